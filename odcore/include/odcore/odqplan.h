// Query plans: one node per index search that the bound elements of a query tree need, and the
// combination of their result lists along the boolean elements (OdQTElem::GetResultNode).
// A plan lives for one evaluation of a tree; it owns the tree and its nodes. A node answers one
// element (the element's planNode points back); destroying either clears the other's link.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdBase;
class OdBucket;
class OdIndexMP;
class OdQList;
class OdQSpec;
class OdQTElem;
class OdQPlan;

class ODCORE_EXPORT OdQPNode {
public:
    static constexpr uint16_t LIST_NOT_OWNED = 0x1;

    OdQPNode(OdQTElem* element, OdBucket* bucket, OdIndexMP* path);
    // Clears the element's link, destroys the owned result list and the search spec.
    virtual ~OdQPNode();

    // list becomes the result list; notOwned sets LIST_NOT_OWNED (never cleared here).
    void SetResult(OdQList* list, uint16_t notOwned);
    void SetOuterNode(OdQPNode* node) { outer = node; }
    void SetInnerNode(OdQPNode* node) { inner = node; }
    OdQPNode* GetNext() const { return next; }
    // The plan that holds the node, null for a node outside every plan.
    OdQPlan* GetPlan() const { return plan; }
    uint16_t GetIndexNumber() const;
    // -1 when other's element weighs more, 1 when less, 0 equal or missing.
    int Compare(const OdQPNode* other) const;
    // "QNode: <service> on <index> of <class>" for a node with a member path, then the element.
    void Dump(OdString& out, int level);

    OdQPNode* outer = nullptr;
    OdQPNode* inner = nullptr;
    OdQSpec* spec = nullptr;      // owned
    OdQTElem* element = nullptr;
    OdQList* result = nullptr;    // owned unless LIST_NOT_OWNED
    OdBucket* bucket = nullptr;
    OdIndexMP* memberPath = nullptr;
    uint16_t flags = 0;
    uint16_t weight = 1;          // 0: not valid

    OdQPNode(const OdQPNode&) = delete;
    OdQPNode& operator=(const OdQPNode&) = delete;

private:
    friend class OdQPlan;
    OdQPNode* previous = nullptr;
    OdQPNode* next = nullptr;
    OdQPlan* plan = nullptr;
};

class ODCORE_EXPORT OdQPlan {
public:
    OdQPlan() = default;
    // Destroys the root, then the nodes still in the plan.
    ~OdQPlan();

    OdQPNode* GetFirst() const { return first; }
    // Behind after; at the end when after is null or the last node.
    void InsertAfter(OdQPNode* node, OdQPNode* after);
    // In front of before; first when before is null or the first node.
    void InsertBefore(OdQPNode* node, OdQPNode* before);
    // Unlinks the node without destroying it.
    void Remove(OdQPNode* node);
    uint16_t HasValidNode() const;
    uint16_t CountValidNodes() const;
    // "QPlan: with n nodes, v valid nodes, s sorts\n", the valid nodes (all above trace level 5,
    // weight 0 marked "-"), then "\n".
    void Dump(OdString& out, int level);

    OdQTElem* root = nullptr;  // owned
    uint16_t nodeCount = 0;
    uint16_t sortCount = 0;

    OdQPlan(const OdQPlan&) = delete;
    OdQPlan& operator=(const OdQPlan&) = delete;

private:
    OdQPNode* first = nullptr;
    OdQPNode* last = nullptr;
};

// Makes the plan node of a member element (bucket from the member path when none is given) and
// appends it to the plan; the plan owns the node. Nothing when the bucket look-up fails.
ODCORE_EXPORT void MakePlanNode(OdQTElem* element, OdBase* base, OdQPlan* plan, OdBucket* bucket,
                                unsigned short weight);
