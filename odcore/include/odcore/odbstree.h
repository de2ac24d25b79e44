// The basic tree: a red-black tree that keeps its elements in insertion order (every element is
// appended as the new last node). Nodes come from a node pool that the creator owns; a pool node
// holds the node record followed by the element storage.
#pragma once

#include <odcore/odbasiccontainer.h>
#include <odcore/odcore_export.h>

#include <cstddef>

class OdMemPool;

class ODCORE_EXPORT OdBTNode : public OdBasicNode {
public:
    OdBTNode() = default;  // black, null links and element
    ~OdBTNode() override;

    int32_t colour = 1;  // 0 red, 1 black
    OdBTNode* parent = nullptr;
    OdBTNode* left = nullptr;
    OdBTNode* right = nullptr;
    void* element = nullptr;
};

class ODCORE_EXPORT OdBasicTree : public OdBasicContainer {
public:
    // Bytes of a pool node taken by the record; the rest is element storage. A pool for elements
    // of n bytes is made with node size RecordSize + n.
    static constexpr std::size_t RecordSize = (sizeof(OdBTNode) + 15) / 16 * 16;
    // Node size of a pool for elements of that many bytes, a multiple of 16 so that every pool
    // node is aligned for its record (a pool of unaligned nodes gives no nodes).
    static constexpr std::size_t NodeSize(std::size_t elementSize) {
        return RecordSize + (elementSize + 15) / 16 * 16;
    }

    explicit OdBasicTree(OdMemPool* pool);
    ~OdBasicTree() override;  // Cleanup(0)

    void Init(OdMemPool* pool);
    // Returns the header to the pool; with all also the sentinel, and forgets the pool.
    void Cleanup(int all);

    // The position is not used: the element goes after the last one. -1 when the pool is empty.
    int PrepareInsert(void*& element, OdBasicNode*& node, OdBasicNode* position) override;
    using OdBasicContainer::PrepareInsert;
    int PostInsert(OdBasicNode* node) override;
    // Returns a node (already unlinked with AdjustDelete) to the pool; -1 for a null node.
    int Delete(OdBasicNode* node) override;
    using OdBasicContainer::Delete;
    // Not supported: reported through the engine's assertion routine; returns the node.
    void* Get(OdBasicNode* node) const override;
    using OdBasicContainer::Get;
    uint32_t GetNum() const override { return count; }
    int Clear() override;
    OdBasicIterator* Begin() const override;
    OdBasicIterator* End() const override;

    OdBTNode* AdjustInsert(OdBTNode* x, OdBTNode* y, OdBTNode* z, int left);
    OdBTNode* AdjustDelete(OdBTNode* z);
    void RotateLeft(OdBTNode* node);
    void RotateRight(OdBTNode* node);
    static OdBTNode* minimum(OdBTNode* node, const OdBasicTree* tree);
    static OdBTNode* maximum(OdBTNode* node, const OdBasicTree* tree);
    void Swap(OdBasicTree& other);
    static void SwapColors(OdBTNode*& a, OdBTNode*& b);
    static void SwapNodes(OdBTNode*& a, OdBTNode*& b);

    OdBTNode* GetHeader() const { return header; }
    OdBTNode* GetSentinel() const { return sentinel; }
    OdBTNode* GetRoot() const { return header ? header->parent : nullptr; }
    OdMemPool* GetPool() const { return pool; }

protected:
    OdBasicIterator* IteratorAt(OdBasicNode* node) const override;

private:
    OdBTNode* NewRecord();

    OdBTNode* sentinel = nullptr;
    OdBTNode* header = nullptr;
    uint32_t nodeSize = 0;
    uint32_t count = 0;
    OdBTNode* pendingParent = nullptr;
    OdBTNode* pendingSentinel = nullptr;
    int pendingInsert = 0;
    OdMemPool* pool = nullptr;
};

class ODCORE_EXPORT OdBTIterator : public OdBasicIterator {
public:
    OdBTIterator(const OdBasicTree* tree, OdBTNode* node) : tree(tree), node(node) {}
    int Next() override;
    int Prev() override;
    int Reset() override;  // to the end position (the header)
    void* Current() const override;
    bool NotDone() const override;
    int Advance(long n) override;  // up to n steps, stopping at the first failure; always 0
    uint32_t Difference(OdBasicIterator* a, OdBasicIterator* b) override;  // not supported: 0
    OdBasicIterator* Clone() const override;
    OdBasicNode* CurrentNode() const override { return node; }
    OdBasicContainer* AssociatedContainer() const override;

private:
    const OdBasicTree* tree;
    OdBTNode* node;
};
