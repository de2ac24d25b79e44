// Query trees: the binary tree of elements a prefix-ordered query is built into. Boolean elements
// own their two operands, sub-query elements their sub-tree, compound elements their components;
// destroying the root destroys the tree. A tree belongs to one evaluation on one thread; it is
// built under critical section 4 of the kernel (the caller holds it).
//
// Element codes (16 bits; the high byte names the family, bit 15 marks full text):
//   0x0101 AND, 0x0102 OR, 0x0104 XOR, 0x0108 NXOR          boolean elements
//   0x0201 comparison, 0x0202 sub-query, 0x0204 sort member,
//   0x0208 compound, 0x0210 leak                             member elements
//   0x0401 FALSE, 0x0402 TRUE                                constants
//   0x8200 full-text condition
// Flag bits of an element: 0x1 index-usable, 0x2 resolved (answers true on object buffers),
// 0x4 key step, 0x8 owns its plan node.
//
// Building negates at the leaves: NOT (a AND b) becomes (NOT a) OR (NOT b), NOT (a XOR b) becomes
// a NXOR b, a negated comparison without count condition inverts its operator, a negated constant
// becomes the opposite constant. Weights estimate costs (lower is cheaper): an AND puts its
// cheaper operand left, an OR its dearer one, a sort member always goes right; an OR weighs
// left + 0.75 * right.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odderivedlist.h>
#include <odcore/odqtbounds.h>

#include <odbasics/oderror.h>
#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <memory>
#include <vector>

class OdBase;
class OdBucket;
class OdIndexMP;
class OdMember;
class OdMemberParam;
class OdMetaClass;
class OdMetaTypeHandle;
class OdParameterList;
class OdQPNode;
class OdQPlan;
class OdQTBufCmpArgs;
class OdQTCmpArg;
class OdQTree;
class OdQuery;
class OdTypeMgr;

class OdQTElem;
class OdMemberElem;
class OdTypeElem;
class OdSortElem;
class OdFullTextElem;
class OdSubClassElem;
class OdCompoundElem;
class OdLeakElem;
class OdBoolOpElem;
class OdTrueElem;
class OdFalseElem;
class OdAndElem;
class OdOrElem;
class OdXorElem;
class OdNXorElem;

inline constexpr uint16_t OdQE_AND = 0x0101;
inline constexpr uint16_t OdQE_OR = 0x0102;
inline constexpr uint16_t OdQE_XOR = 0x0104;
inline constexpr uint16_t OdQE_NXOR = 0x0108;
inline constexpr uint16_t OdQE_TYPE = 0x0201;
inline constexpr uint16_t OdQE_SUBCLASS = 0x0202;
inline constexpr uint16_t OdQE_SORT = 0x0204;
inline constexpr uint16_t OdQE_COMPOUND = 0x0208;
inline constexpr uint16_t OdQE_LEAK = 0x0210;
inline constexpr uint16_t OdQE_FALSE = 0x0401;
inline constexpr uint16_t OdQE_TRUE = 0x0402;
inline constexpr uint16_t OdQE_FULLTEXT = 0x8200;

inline constexpr uint32_t OdQE_INDEX_USABLE = 0x1;
inline constexpr uint32_t OdQE_RESOLVED = 0x2;
inline constexpr uint32_t OdQE_KEY_STEP = 0x4;
inline constexpr uint32_t OdQE_OWNS_NODE = 0x8;

// Codes of tree building and evaluation.
inline constexpr int OdWARN_SORT_CRITERIA = 2104;     // "sort criterias in sub queries should be equal"
inline constexpr int OdWARN_NOT_READY = 2102;         // "object was not compared or query was not running"
inline constexpr int OdWARN_NEEDS_SEARCH = 2103;      // a node was made that still needs a search
inline constexpr int OdWARN_UNDECIDED_KEY = 2101;     // undecided on the key
inline constexpr int OdWARN_OR_BOUNDS = 2000;         // bounds of an OR were added
inline constexpr int OdERR_MEMBER_RANGE = -2105;      // member position outside the class
inline constexpr int OdERR_MEMBER_TYPE = -2107;       // "the type of the queried member does not match the type in the query (wrong version ?)"

// What a tree is built for: the database and the class the query searches.
struct OdQTContext {
    OdBase* base = nullptr;
    OdMetaClass* cls = nullptr;
};

// The deepest query tree built: operators, negations and sub-queries (whose trees count below
// their leaf) nested more deeply than this are refused with OdERR_QUERY_SYNTAX, because every
// pass over a tree (building, weighing, evaluating, printing, destroying) recurses once per level.
// It also ends a sub-query that names its own query or an enclosing one.
inline constexpr int OdQTREE_MAX_DEPTH = 2000;

// Builds the next element of a prefix-ordered query into out (null when the operation builds none:
// end of queue or a bracket). A negative result destroys what was built (out := null); otherwise
// the element's parent := parent. sortCounter counts sort members across the whole tree. Nesting
// beyond OdQTREE_MAX_DEPTH: OdERR_QUERY_SYNTAX.
ODCORE_EXPORT int BuildElem(const OdQTContext& context, OdQuery* query, uint16_t negate,
                            uint16_t* sortCounter, OdQTElem*& out, OdQTElem* parent);
// Rewinds the query, then BuildElem: the root of a query or the sub-tree of a sub-query.
ODCORE_EXPORT int BuildSubTree(const OdQTContext& context, OdQuery* query, uint16_t negate,
                               uint16_t* sortCounter, OdQTElem*& out, OdQTElem* parent);

inline constexpr int OdERR_QUERY_NO_BASE = -2810;     // "The query was not associated with a particular base"
inline constexpr int OdERR_QUERY_OTHER_BASE = -2811;  // "The query works on a different database then the set is assigned to"

// The tree of a query for the class searched in a database: an infix query is converted to prefix
// form first (into a generic query of the query's class; its sub-query targets are generic queries
// too, all destroyed again at the end), then the tree is built without negation; sortCount
// receives the number of sort members. Under a master dictionary the query must be bound to this
// database (-2810 unbound, -2811 another one). A failed conversion other than a syntax error
// gives -2101. Holds critical section 4 for the whole call. On failure tree is null.
ODCORE_EXPORT int BuildQueryTree(OdQuery* query, OdBase* base, OdMetaClass* cls,
                                 uint16_t& sortCount, OdQTree*& tree);

// What code outside the element family sees of a tree.
class ODCORE_EXPORT OdQTree {
public:
    virtual ~OdQTree() = default;
    // Tests what the arguments describe; errors and warnings in error (a non-zero status given is
    // kept when the element produces none).
    virtual int16_t Evaluate(OdQTCmpArg* args, int& error) = 0;
    // Appends the printed form: level's low byte is the indentation depth (four spaces a step),
    // bit 0x4000 prints the element's own line without indentation; a negative level prints
    // member names only.
    virtual void Dump(OdString& out, int level) = 0;
    // Appends the element and its sub-tree to the query in prefix order.
    virtual int PutQuery(OdQuery* query) = 0;
    virtual OdQTElem* GetElem() = 0;
    virtual void SetResolved(uint16_t on) = 0;
};

class ODCORE_EXPORT OdQTElem : public OdQTree {
public:
    // Clears the parent link and the plan node's element link (destroying the node when this
    // element owns it).
    ~OdQTElem() override;

    void Dump(OdString& out, int level) override;
    // Elements that cannot be written back: a consistency report, then 0.
    int PutQuery(OdQuery* query) override;
    OdQTElem* GetElem() override { return this; }
    void SetResolved(uint16_t on) override { SetFlags(on, OdQE_RESOLVED); }

    // The plan node whose result list answers this element (see odqplan.h): 0 with the node,
    // 2102 not ready, 2103 a node was made that needs a search.
    virtual int GetResultNode(uint16_t mode, OdQPNode*& node) = 0;
    // A new element of the same kind with cloned operands whose parent links point at the clone.
    virtual OdQTElem* Clone(int& error, uint16_t flag) = 0;
    virtual void SetKeyStep(uint16_t on) { SetFlags(on, OdQE_KEY_STEP); }
    virtual int AddIndexBounds(uint16_t op, OdIdxTrees* trees, uint16_t flag) { return 0; }
    virtual int Bind(OdBase* base, OdQPlan* plan, uint16_t memoryOnly, OdIndexMP* candidate,
                     unsigned short* counter) {
        return 0;
    }
    virtual OdMemberElem* AsMemberElem() { return nullptr; }
    virtual OdTypeElem* AsTypeElem() { return nullptr; }
    virtual OdSortElem* AsSortElem() { return nullptr; }
    virtual OdFullTextElem* AsFullTextElem() { return nullptr; }
    virtual OdSubClassElem* AsSubClassElem() { return nullptr; }
    virtual OdCompoundElem* AsCompoundElem() { return nullptr; }
    virtual OdLeakElem* AsLeakElem() { return nullptr; }
    virtual OdBoolOpElem* AsBoolOpElem() { return nullptr; }
    virtual OdTrueElem* AsTrueElem() { return nullptr; }
    virtual OdFalseElem* AsFalseElem() { return nullptr; }

    void SetFlags(uint32_t on, uint32_t mask) { flags = on ? (flags | mask) : (flags & ~mask); }
    bool IsIndexUsable() const { return flags & OdQE_INDEX_USABLE; }

    OdQTElem* parent = nullptr;
    OdQPNode* planNode = nullptr;  // owned only under OdQE_OWNS_NODE
    const void* memberId = nullptr;
    float weight = 0.0f;
    uint32_t flags = 0;
    int16_t component = -1;
    uint16_t code = 0;

protected:
    OdQTElem() = default;
    OdQTElem(const OdQTElem& other);  // no parent, no plan node
    OdQTElem& operator=(const OdQTElem&) = delete;
    // "(I:w)" or "[c] (I:w)" with the indentation unless bit 0x4000.
    void DumpSummary(OdString& out) const;
};

class ODCORE_EXPORT OdTrueElem : public OdQTElem {
public:
    OdTrueElem();
    int16_t Evaluate(OdQTCmpArg* args, int& error) override { return 1; }
    void Dump(OdString& out, int level) override;
    int PutQuery(OdQuery* query) override;
    int GetResultNode(uint16_t mode, OdQPNode*& node) override { return 0; }
    OdQTElem* Clone(int& error, uint16_t flag) override;
    OdTrueElem* AsTrueElem() override { return this; }
};

class ODCORE_EXPORT OdFalseElem : public OdQTElem {
public:
    OdFalseElem();
    int16_t Evaluate(OdQTCmpArg* args, int& error) override { return 0; }
    void Dump(OdString& out, int level) override;
    int PutQuery(OdQuery* query) override;
    int GetResultNode(uint16_t mode, OdQPNode*& node) override { return 0; }
    OdQTElem* Clone(int& error, uint16_t flag) override;
    OdFalseElem* AsFalseElem() override { return this; }
};

class ODCORE_EXPORT OdBoolOpElem : public OdQTElem {
public:
    // Builds both operands from the query (negate passed on to both). result: the right
    // operand's result, -2104 when an operand is missing or sort members stand under XOR/NXOR or
    // unequally under OR, 2104 when both OR operands hold sort members in equal numbers.
    OdBoolOpElem(uint16_t code, const OdQTContext& context, OdQuery* query, uint16_t negate,
                 uint16_t* sortCounter, int& result);
    // Destroys the right operand, then the left one.
    ~OdBoolOpElem() override;

    int16_t Evaluate(OdQTCmpArg* args, int& error) override;
    void Dump(OdString& out, int level) override;
    int PutQuery(OdQuery* query) override;
    int GetResultNode(uint16_t mode, OdQPNode*& node) override;
    OdQTElem* Clone(int& error, uint16_t flag) override;
    void SetKeyStep(uint16_t on) override;
    int AddIndexBounds(uint16_t op, OdIdxTrees* trees, uint16_t flag) override;
    int Bind(OdBase* base, OdQPlan* plan, uint16_t memoryOnly, OdIndexMP* candidate,
             unsigned short* counter) override;
    OdBoolOpElem* AsBoolOpElem() override { return this; }
    virtual OdAndElem* AsAndElem() { return nullptr; }
    virtual OdOrElem* AsOrElem() { return nullptr; }
    virtual OdXorElem* AsXorElem() { return nullptr; }
    virtual OdNXorElem* AsNXorElem() { return nullptr; }

    // Replaces oldChild when it is the left operand, else the right one; returns the replaced
    // operand (not destroyed). The new operand's parent := this.
    OdQTElem* ReplaceChild(OdQTElem* newChild, OdQTElem* oldChild);
    // Replaces the operand that is not refChild.
    OdQTElem* ReplaceSibling(OdQTElem* newChild, OdQTElem* refChild);
    // Orders the operands and computes weight and index-usable flag; nothing for a component.
    void Reweigh(uint16_t deep);
    // The queue operator of this element: 0x01, 0x02, 0x04 or 0x14.
    uint8_t QueryOperator() const;

    OdQTElem* left = nullptr;
    OdQTElem* right = nullptr;

protected:
    explicit OdBoolOpElem(uint16_t elementCode);  // no operands
    OdBoolOpElem(const OdBoolOpElem& other);      // no operands
    virtual OdBoolOpElem* MakeCopy() const = 0;
};

class ODCORE_EXPORT OdAndElem : public OdBoolOpElem {
public:
    OdAndElem(const OdQTContext& context, OdQuery* query, uint16_t negate, uint16_t* sortCounter,
              int& result)
        : OdBoolOpElem(OdQE_AND, context, query, negate, sortCounter, result) {}
    // An element for the optimiser: both operands given (parents set), weighed.
    OdAndElem(OdQTElem* l, OdQTElem* r);
    OdAndElem* AsAndElem() override { return this; }

protected:
    OdAndElem(const OdAndElem& other) = default;
    OdBoolOpElem* MakeCopy() const override { return new OdAndElem(*this); }
};

class ODCORE_EXPORT OdOrElem : public OdBoolOpElem {
public:
    OdOrElem(const OdQTContext& context, OdQuery* query, uint16_t negate, uint16_t* sortCounter,
             int& result)
        : OdBoolOpElem(OdQE_OR, context, query, negate, sortCounter, result) {}
    OdOrElem(OdQTElem* l, OdQTElem* r);
    OdOrElem* AsOrElem() override { return this; }

protected:
    OdOrElem(const OdOrElem& other) = default;
    OdBoolOpElem* MakeCopy() const override { return new OdOrElem(*this); }
};

class ODCORE_EXPORT OdXorElem : public OdBoolOpElem {
public:
    OdXorElem(const OdQTContext& context, OdQuery* query, uint16_t negate, uint16_t* sortCounter,
              int& result)
        : OdBoolOpElem(OdQE_XOR, context, query, negate, sortCounter, result) {}
    OdXorElem* AsXorElem() override { return this; }

protected:
    OdXorElem(const OdXorElem& other) = default;
    OdBoolOpElem* MakeCopy() const override { return new OdXorElem(*this); }
};

class ODCORE_EXPORT OdNXorElem : public OdBoolOpElem {
public:
    OdNXorElem(const OdQTContext& context, OdQuery* query, uint16_t negate,
               uint16_t* sortCounter, int& result)
        : OdBoolOpElem(OdQE_NXOR, context, query, negate, sortCounter, result) {}
    OdNXorElem* AsNXorElem() override { return this; }

protected:
    OdNXorElem(const OdNXorElem& other) = default;
    OdBoolOpElem* MakeCopy() const override { return new OdNXorElem(*this); }
};

// Base of the leaves: a condition or sort order on one member of the searched class.
class ODCORE_EXPORT OdMemberElem : public OdQTElem {
public:
    OdMemberElem* AsMemberElem() override { return this; }
    // Node of a finished search (2102 while there is none).
    int GetResultNode(uint16_t mode, OdQPNode*& node) override;
    // The member of cls that answers to this element's member: by member id, else through the
    // first-base chain to the class the query names, by position or name. -2105 when none is
    // found, -2107 when its type differs from the query's member.
    int ResolveMember(OdBase* base, OdMetaClass* cls, OdMemberParam*& out);
    // The count condition holds for that many matching items out of all.
    bool TestCount(uint32_t matching) const;

    OdBase* base = nullptr;
    OdMetaTypeHandle* classHandle = nullptr;
    OdTypeMgr* typeMgr = nullptr;
    OdIndexMP* memberPath = nullptr;
    OdMemberParam* memberEntry = nullptr;  // layout entry of the member in the class searched
    // The class of the records memberEntry was found for: the next record of that class uses it
    // as it is (null: found for an object in memory, or not yet).
    OdMetaClass* memberClass = nullptr;
    uint32_t countValue = 1;
    OdClassId classId;
    uint16_t position = 0xFFFF;
    uint16_t negated = 0;
    uint16_t countOp = 0;

protected:
    explicit OdMemberElem(const OdQTContext& context);
    OdMemberElem(const OdMemberElem& other) = default;
    // "NOT ", the summary, "{op n}"; with a negative level the member's name only.
    void DumpMember(OdString& out, int level);
    // The name of the member the element names, "???" when none is found.
    OdString MemberName();
};

class ODCORE_EXPORT OdTypeElem : public OdMemberElem {
public:
    // From a member comparison (operation 2). -2003 when the dictionary holds no such class
    // version, -2105 when the position is outside the class.
    OdTypeElem(const OdQTContext& context, OdQuery* query, uint16_t negate, int& result);
    ~OdTypeElem() override;

    int16_t Evaluate(OdQTCmpArg* args, int& error) override;
    void Dump(OdString& out, int level) override;
    int PutQuery(OdQuery* query) override;
    OdQTElem* Clone(int& error, uint16_t flag) override;
    OdTypeElem* AsTypeElem() override { return this; }
    // Compares the member's values (argument's value or buffer position) with the element's value.
    virtual int16_t CompareValues(OdQTCmpArg* args, uint16_t isSet, uint32_t count, int& status);
    // CompareValues for the values read from the record's bytes (buf->record, at
    // buf->recordPosition): count values, or one of a dimension above 1.
    int16_t CompareRecordValues(OdQTBufCmpArgs* buf, uint32_t count, int& status);
    // Whether one compare result (negative, 0, positive) satisfies operator and count.
    bool TestResult(int cmp) const {
        return ((op & 0x1) && cmp == 0) || ((op & 0x2) && cmp < 0) || ((op & 0x4) && cmp > 0);
    }
    // The memory value, made from the stored value on first need; null without value.
    void* MemoryValue();

    // ---- index binding (qt_bind.cpp) ----
    // Chooses the index member path that answers the element (the class's path for the member
    // on the built-in service, else a matching candidate), makes the key value, estimates the
    // weight through the bucket and makes the element's plan node. Not-equal comparisons,
    // count conditions over all items and negated comparisons never adopt a path. Memory-only
    // binding only makes the memory value; without plan the weight is the class's object count.
    // 0; -2003 without persistent class; -2020 for an index that is not open; errors of the
    // bucket and the dictionary pass through.
    int Bind(OdBase* base, OdQPlan* plan, uint16_t memoryOnly, OdIndexMP* candidate,
             unsigned short* counter) override;
    // Adds the element's bounds to trees under op, for an index-usable element only.
    int AddIndexBounds(uint16_t op, OdIdxTrees* trees, uint16_t flag) override;

    uint8_t keyFormat = 0xA1;  // format flags of keyValue: 0xA1, 0xC1 with code-set collation

    unsigned char* storedValue = nullptr;  // new[]
    unsigned char* keyValue = nullptr;     // malloc
    void* memoryValue = nullptr;           // type manager
    OdTreeBounds bounds;                   // keys new[], released with the element
    uint16_t dimension = 1;
    uint8_t typeId = 100;
    uint16_t op = 0;       // & 0x800F
    uint16_t opFlags = 0;  // & 0x7FF0
    // The value read from a record's bytes, made once and loaded anew for every record
    // (type manager; never copied to a clone), and the stored length of one fixed-size value
    // (0: not known yet or not fixed).
    void* recordMemo = nullptr;
    int32_t recordValueLength = 0;
    // The layout entry (of memberClass) for which the comparison was found to read its value
    // from a record's bytes: while memberEntry is that entry, a record of memberClass is
    // compared without the member look-up and the dispatch by member kind (never copied to a
    // clone).
    OdMemberParam* recordEntry = nullptr;
    // How a value read from a record's bytes is compared, chosen with recordEntry for the
    // type's entry of the type manager (qt_storedvalues.h): 0 through the value holder and the
    // type manager's compare, else straight from the bytes (never copied to a clone).
    uint8_t recordCompare = 0;

protected:
    explicit OdTypeElem(const OdQTContext& context);
    // Copies the description of the comparison. The value is copied too, so that a clone
    // compares and writes back like its original; key value and bounds start empty.
    OdTypeElem(const OdTypeElem& other);
    void CopyValueFrom(const OdTypeElem& other);
    // -2002 for a value type the type manager does not know or a value longer than its bytes.
    int CheckValue(uint16_t valueBytes);
};

class ODCORE_EXPORT OdSortElem : public OdTypeElem {
public:
    // From a sort member (operation 4); sortNumber := *sortCounter (the caller counts on).
    OdSortElem(const OdQTContext& context, OdQuery* query, uint16_t sortNumber, int& result);

    int16_t Evaluate(OdQTCmpArg* args, int& error) override;
    void Dump(OdString& out, int level) override;
    int PutQuery(OdQuery* query) override;
    OdQTElem* Clone(int& error, uint16_t flag) override;
    OdSortElem* AsSortElem() override { return this; }
    // Captures the member's value as the object's sort value (true always).
    int16_t CompareValues(OdQTCmpArg* args, uint16_t isSet, uint32_t count,
                          int& status) override;
    // As a comparison, but the weight is the number of entries of the bound index (or the
    // class's object count) doubled; sort flag bit 0 follows the index's code-set collation.
    int Bind(OdBase* base, OdQPlan* plan, uint16_t memoryOnly, OdIndexMP* candidate,
             unsigned short* counter) override;

    uint16_t sortNumber = 0;
    uint16_t sortFlags = 0;
    int32_t sortOrder = 0;
    int16_t sortLength = -1;
    int16_t maxCompareLength = -1;

protected:
    OdSortElem(const OdSortElem& other) = default;
};

class ODCORE_EXPORT OdFullTextElem : public OdMemberElem {
public:
    OdFullTextElem(const OdQTContext& context, OdQuery* query, uint16_t negate, int& result);
    ~OdFullTextElem() override;

    int16_t Evaluate(OdQTCmpArg* args, int& error) override;
    void Dump(OdString& out, int level) override;
    int PutQuery(OdQuery* query) override;
    OdQTElem* Clone(int& error, uint16_t flag) override;
    OdFullTextElem* AsFullTextElem() override { return this; }
    // Binds to the class's full-text path of the member on the service "verity": weight 1 and
    // a plan node of weight 10. 0 without plan; -2003 without persistent class; -2998 in
    // memory-only mode; -2020 when the member has no full-text path.
    int Bind(OdBase* base, OdQPlan* plan, uint16_t memoryOnly, OdIndexMP* candidate,
             unsigned short* counter) override;
    // Adds the bounds with key type 0xFF and dimension 1, for an index-usable element only.
    int AddIndexBounds(uint16_t op, OdIdxTrees* trees, uint16_t flag) override;

    OdString text;
    OdParameterList* parameters = nullptr;  // owned
    OdTreeBounds bounds;

protected:
    // Copies the text and a deep copy of the parameter list.
    OdFullTextElem(const OdFullTextElem& other);
};

class ODCORE_EXPORT OdSubClassElem : public OdMemberElem {
public:
    static constexpr uint16_t CLASS_MEMBER = 0x1;
    static constexpr uint16_t LAZY_REFERENCE = 0x2;
    static constexpr uint16_t CONTAINER = 0x4;

    OdSubClassElem(const OdQTContext& context, OdQuery* query, uint16_t negate,
                   uint16_t* sortCounter, int& result);
    ~OdSubClassElem() override;

    int16_t Evaluate(OdQTCmpArg* args, int& error) override;
    void Dump(OdString& out, int level) override;
    int PutQuery(OdQuery* query) override;
    OdQTElem* Clone(int& error, uint16_t flag) override;
    void SetKeyStep(uint16_t on) override;
    // In memory-only mode numbers the reference lists of lazy-reference sub-queries through
    // counter (a sub-query's own sub-tree reuses the numbers after it) and takes the sub-tree's
    // weight. Otherwise binds the sub-tree, for an embedded class member through the inner
    // path of the class's path of the member; an element left unbound weighs 10 times the
    // class's object count and answers 0 (qt_bind.cpp).
    int Bind(OdBase* base, OdQPlan* plan, uint16_t memoryOnly, OdIndexMP* candidate,
             unsigned short* counter) override;
    // The sub-tree's bounds; an entry of a container member's index is flagged as such.
    int AddIndexBounds(uint16_t op, OdIdxTrees* trees, uint16_t flag) override;
    OdSubClassElem* AsSubClassElem() override { return this; }

    OdQTElem* subTree = nullptr;  // owned
    OdClassId subClass;
    OdDerivedList derived;
    // The identities (high part << 32 | low part, ascending) of the sub-query class's objects
    // known to match the sub-tree, found through the class's indexes before a pass over a whole
    // extent (odsubquery_refs.cpp); null: every referent is read and judged. Never copied.
    std::shared_ptr<const std::vector<uint64_t>> knownMatches;
    uint16_t subListNo = 0xFFFF;
    uint16_t memberKind = 0;

protected:
    OdSubClassElem(const OdSubClassElem& other);
};

class ODCORE_EXPORT OdCompoundElem : public OdMemberElem {
public:
    OdCompoundElem(const OdQTContext& context, OdIndexMP* path, int& result);
    ~OdCompoundElem() override;

    int16_t Evaluate(OdQTCmpArg* args, int& error) override;
    void Dump(OdString& out, int level) override;
    int PutQuery(OdQuery* query) override;
    OdQTElem* Clone(int& error, uint16_t flag) override;
    OdCompoundElem* AsCompoundElem() override { return this; }
    // Binds each component through the compound path's component of its number; the element
    // takes the first component's weight and index flag and gets a plan node (qt_bind.cpp).
    int Bind(OdBase* base, OdQPlan* plan, uint16_t memoryOnly, OdIndexMP* candidate,
             unsigned short* counter) override;
    // The bounds of the components numbered 0 (a sort element only as the first component)
    // under op, or under the element's own code when op is 0; the first non-zero result.
    int AddIndexBounds(uint16_t op, OdIdxTrees* trees, uint16_t flag) override;

    // 0, or -2005 past the last component.
    int GetComponent(uint32_t index, OdQTElem*& out) const;
    uint32_t GetNumComponents() const { return static_cast<uint32_t>(components.size()); }
    // Inserts in ascending component number, a sort element behind equal numbers; the parent
    // link stays as it is.
    int AddComponent(OdQTElem* element);
    void RemoveComponent(uint32_t index);

    std::vector<OdQTElem*> components;  // owned

protected:
    OdCompoundElem(const OdCompoundElem& other);
};

class ODCORE_EXPORT OdLeakElem : public OdMemberElem {
public:
    OdLeakElem(const OdQTContext& context, OdIndexMP* path, int& result);

    int16_t Evaluate(OdQTCmpArg* args, int& error) override { return 1; }
    void Dump(OdString& out, int level) override;
    int GetResultNode(uint16_t mode, OdQPNode*& node) override { return 0; }
    OdQTElem* Clone(int& error, uint16_t flag) override;
    OdLeakElem* AsLeakElem() override { return this; }

    uint16_t itemCount = 0;
    uint8_t itemType = 0;

protected:
    OdLeakElem(const OdLeakElem& other) = default;
};
