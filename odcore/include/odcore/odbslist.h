// The basic list: a circular doubly linked list behind a header node; nodes come from a node pool
// that the creator owns.
#pragma once

#include <odcore/odbasiccontainer.h>
#include <odcore/odcore_export.h>

#include <cstddef>

class OdMemPool;

class ODCORE_EXPORT OdBLNode : public OdBasicNode {
public:
    OdBLNode() = default;
    ~OdBLNode() override;

    OdBLNode* next = nullptr;
    OdBLNode* previous = nullptr;
    void* element = nullptr;
};

class ODCORE_EXPORT OdBasicList : public OdBasicContainer {
public:
    // Bytes of a pool node taken by the record; a pool for n-byte elements has node size
    // RecordSize + n.
    static constexpr std::size_t RecordSize = (sizeof(OdBLNode) + 15) / 16 * 16;
    // Node size of a pool for elements of that many bytes, a multiple of 16 so that every pool
    // node is aligned for its record (a pool of unaligned nodes gives no nodes).
    static constexpr std::size_t NodeSize(std::size_t elementSize) {
        return RecordSize + (elementSize + 15) / 16 * 16;
    }

    explicit OdBasicList(OdMemPool* pool);
    ~OdBasicList() override;  // Cleanup

    void Init(OdMemPool* pool);
    void Cleanup();

    // Links a new node before position (at the end when null). -1 when the pool is empty.
    int PrepareInsert(void*& element, OdBasicNode*& node, OdBasicNode* position) override;
    using OdBasicContainer::PrepareInsert;
    // A null node means the first one; -1 on an empty list.
    int Delete(OdBasicNode* node) override;
    using OdBasicContainer::Delete;
    void* Get(OdBasicNode* node) const override;
    using OdBasicContainer::Get;
    uint32_t GetNum() const override { return count; }
    int Clear() override;
    OdBasicIterator* Begin() const override;
    OdBasicIterator* End() const override;

    void Swap(OdBasicList& other);
    // Moves the nodes from first up to (not including) last in front of position.
    void Transfer(OdBasicNode* position, OdBasicNode* first, OdBasicNode* last);

    OdBLNode* GetHeader() const { return header; }
    OdMemPool* GetPool() const { return pool; }

protected:
    OdBasicIterator* IteratorAt(OdBasicNode* node) const override;

private:
    OdBLNode* header = nullptr;
    uint32_t nodeSize = 0;
    uint32_t count = 0;
    OdMemPool* pool = nullptr;
};

class ODCORE_EXPORT OdBLIterator : public OdBasicIterator {
public:
    OdBLIterator(const OdBasicList* list, OdBLNode* node) : list(list), node(node) {}
    int Next() override;
    int Prev() override;
    int Reset() override;
    void* Current() const override;
    bool NotDone() const override;
    // Moves n nodes; when an end is reached first the old position is restored and 1 returned.
    int Advance(long n) override;
    uint32_t Difference(OdBasicIterator* a, OdBasicIterator* b) override;  // not supported: 0
    OdBasicIterator* Clone() const override;
    OdBasicNode* CurrentNode() const override { return node; }
    OdBasicContainer* AssociatedContainer() const override;

private:
    const OdBasicList* list;
    OdBLNode* node;
};
