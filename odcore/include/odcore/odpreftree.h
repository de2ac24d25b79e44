// Prefix trees: what the query parser builds while it converts an infix query into prefix form.
// Inner nodes carry a boolean operator, leaves a copy of one operand operation (OdPrefContent);
// a finished tree is written operator first, then its left and right subtree, into the query
// that receives the prefix form, and is consumed while it is written.
//
// The parser's level stack is process-wide: every function here runs under critical section 4
// (OdCSBuildQTree) of the kernel's thread manager, which the conversion holds.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odquery.h>

#include <odtypes/odobjid.h>

#include <cstdint>

// The operand of a leaf.
class ODCORE_EXPORT OdPrefContent {
public:
    virtual ~OdPrefContent();
    // Appends the content's operation to the query: 0 or the query's error.
    virtual int PutQuery(OdQuery* query) = 0;

    OdClassId classId;
    uint16_t position = 0;
    uint16_t countOperator = 0;
};

// A constant (operation 9).
class ODCORE_EXPORT OdPrefConst : public OdPrefContent {
public:
    int PutQuery(OdQuery* query) override;
    uint16_t value = 1;
};

// A member comparison (operation 2), kept as the stored record GetRawMember read.
class ODCORE_EXPORT OdPrefMemb : public OdPrefContent {
public:
    ~OdPrefMemb() override;  // frees the record
    int PutQuery(OdQuery* query) override;
    unsigned char* data = nullptr;  // owned (new[])
    uint16_t length = 0;
};

// A sort member (operation 4), taken apart by GetSortMember.
class ODCORE_EXPORT OdPrefSortMemb : public OdPrefContent {
public:
    int PutQuery(OdQuery* query) override;
    char type = 100;
    uint16_t dimension = 1;
    OdSortOp order = 0;
    int16_t sortLength = 1;
    int16_t maxCompareLength = 1;
    uint16_t sortFlags = 0;
};

// A sub-query (operation 5). The receiving query of its condition belongs to the conversion's
// bookkeeping (ClearQueryQueueStack), not to the content.
class ODCORE_EXPORT OdPrefSubQuery : public OdPrefContent {
public:
    int PutQuery(OdQuery* query) override;
    OdQuery* query = nullptr;
    uint32_t countValue = 0;
    OdClassId subClass;
};

// A node: operator 0 for a leaf, else a boolean operator code (0x10 NOT has only a left operand).
class ODCORE_EXPORT OdPrefTree {
public:
    OdPrefTree() = default;
    // Destroys the content only; the operands are not destroyed.
    ~OdPrefTree();
    bool IsLeaf() const { return !left && !right; }

    uint8_t op = 0;
    OdPrefContent* content = nullptr;  // owned
    OdPrefTree* left = nullptr;
    OdPrefTree* right = nullptr;

    OdPrefTree(const OdPrefTree&) = delete;
    OdPrefTree& operator=(const OdPrefTree&) = delete;
};

// Node makers; null when memory runs out (the operands then stay the caller's).
ODCORE_EXPORT OdPrefTree* MakePrefNode(uint8_t op, OdPrefTree* left, OdPrefTree* right);
ODCORE_EXPORT OdPrefTree* MakePrefNotNode(OdPrefTree* child);
// A leaf that takes over the content.
ODCORE_EXPORT OdPrefTree* MakePrefLeaf(OdPrefContent* content);

// The leaf of a sub-query with a condition: writes the condition into the query at the top of the
// level stack (EmitPrefTree), then the leaf takes the top level's sub-query content and the level
// is popped. When the writing fails the leaf has no content, the level stays pushed and the nodes
// not written stay in condition. Null when memory runs out or no level is pushed.
ODCORE_EXPORT OdPrefTree* MakePrefSubQueryLeaf(OdPrefTree*& condition);
// The leaf of a sub-query without condition: it takes the top level's content and the level is
// popped. Null when memory runs out (the level stays) or no level is pushed.
ODCORE_EXPORT OdPrefTree* MakePrefEmptySubQueryLeaf();

// Writes the tree in prefix order into the query, destroying every node once written; on
// success tree is null. The first error of an operator or a leaf is returned (for example -2103
// for a full queue); the nodes not yet written then stay in tree (free them with FreePrefTree).
ODCORE_EXPORT int PutPrefTree(OdPrefTree*& tree, OdQuery* query);
// PutPrefTree into the query that receives the prefix form at the top of the parser's level stack;
// -2998 when no level is pushed.
ODCORE_EXPORT int EmitPrefTree(OdPrefTree*& tree);
// Destroys a whole tree with its contents; tree becomes null.
ODCORE_EXPORT void FreePrefTree(OdPrefTree*& tree);
