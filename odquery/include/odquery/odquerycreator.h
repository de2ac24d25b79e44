// The query creator: turns the analysed pieces of a query condition into the kernel's generic
// queries, one per iteration variable and select level.
//
// The analyser pushes constant values (PushValue) and compare operators (PushCmpOp) on two
// stacks and records boolean operators (PutBoolOp); each member test of a variable pops the
// pending value and operator into one member record of the variable's query
// (PutMemberCondition). Inner variables' queries hang under their outer variable's query through
// the set member that links them (AttachSubQuery); order clauses become sort members.
//
// Compare codes: 1 equal (also like and full-text equality), 2 less, 3 less or equal, 4 greater,
// 5 greater or equal, 6 not equal, 7 a member test without pending operator; the option bits of
// a comparison are or-ed into the higher bits. Boolean codes: 1 and, 2 or. A count condition
// (match count, compare code) relates the number of matching elements of a set member to a
// number; (1, 5) "at least one" is the default and is consumed by the next set-valued test.
//
// Every look-up only finds elements made at the current SelectLevel. Codes: -3002 illegal type,
// -3009 member not found, -3010 illegal symbol, -3017 no query, -3024 a pending value or
// operator of another select level, -3034 conversion of no value, -3047 a condition for a query
// already used, -3049 a full-text test on a set of basic values under a count other than "at
// least one". Kernel statuses are passed on unchanged.
#pragma once

#include <odquery/odcountcondition.h>
#include <odquery/odquery_export.h>
#include <odquery/oqlvlist.h>

#include <odtypes/odobjid.h>

#include <cstdint>

class OdAllSet;
class OdBase;
class OdBasicContainer;
class OdClassDict;
class OdMetaClass;
class OdMetaType;
class OdObjectSet;
class OdOnDemandSet;
class OdOqlHandle;
class OdOqlType;
class OdGenericQuery;
class OdOqlErrorMgr;
class OdOqlTreeNode;
class OdOqlTypeSys;
class OdQuery;
class OdSymbol;

// A stack: a list whose destructor leaves the elements alone.
class ODQUERY_EXPORT Stack : public VList {
public:
    ~Stack() override;
};

class ODQUERY_EXPORT StackObj : public VListObj {
public:
    void Visit() override;
    ~StackObj() override;
};

class ODQUERY_EXPORT OdQCondValue : public StackObj {
public:
    OdQCondValue(char typeId, const void* data, OdSymbol* symbol, uint16_t level)
        : TypeId(typeId), Data(data), Symbol(symbol), Level(level) {}
    char TypeId;       // 255 without type system
    const void* Data;  // the symbol's constant bytes, or null
    OdSymbol* Symbol;  // not owned
    uint16_t Level;
};

class ODQUERY_EXPORT OdQCondCmpOp : public StackObj {
public:
    OdQCondCmpOp(uint16_t code, uint16_t level) : Code(code), Level(level) {}
    uint16_t Code;
    uint16_t Level;
};

class ODQUERY_EXPORT OdQCondBoolOp : public VListObj {
public:
    OdQCondBoolOp(uint8_t code, uint16_t level, OdSymbol* symbol)
        : Code(code), Level(level), Symbol(symbol) {}
    uint8_t Code;
    uint16_t Level;
    OdSymbol* Symbol;  // the variable whose query the operator belongs to; not owned
};

class ODQUERY_EXPORT OdValueStack : public Stack {};
class ODQUERY_EXPORT OdCmpOpStack : public Stack {};

// An element of the creator's lists of queries and result sets.
class ODQUERY_EXPORT OdQCListObj : public VListObj {
public:
    explicit OdQCListObj(uint16_t level) : Level(level) {}
    virtual OdClassId GetClassId() = 0;
    uint16_t HandedOver = 0;
    uint16_t Level;
};

// The creator's lists of all-sets, result sets and containers; each owns its elements.
class ODQUERY_EXPORT OdQCList : public VList {
public:
    ~OdQCList() override;
    // The first element of level whose class id is classId, or null.
    OdQCListObj* FindByClassId(const OdClassId& classId, uint16_t level);
};

// The set or container of an element is destroyed with it unless HandedOver is set.
class ODQUERY_EXPORT OdAllSetListObj : public OdQCListObj {
public:
    OdAllSetListObj(OdAllSet* set, uint16_t level, uint16_t handedOver);
    ~OdAllSetListObj() override;
    OdClassId GetClassId() override;
    OdAllSet* Set;
};

class ODQUERY_EXPORT OdObjectSetListObj : public OdQCListObj {
public:
    OdObjectSetListObj(OdObjectSet* set, uint16_t level);
    ~OdObjectSetListObj() override;
    OdClassId GetClassId() override;
    OdObjectSet* Set;
};

class ODQUERY_EXPORT OdOnDemandSetListObj : public OdQCListObj {
public:
    OdOnDemandSetListObj(OdOnDemandSet* set, uint16_t level);
    ~OdOnDemandSetListObj() override;
    // The class the set's references refer to.
    OdClassId GetClassId() override;
    OdOnDemandSet* Set;
};

class ODQUERY_EXPORT OdBasicContainerListObj : public OdQCListObj {
public:
    // With a given container the element takes it (handed over); else a new container of desc.
    OdBasicContainerListObj(OdMetaType* desc, OdBase* base, uint16_t level,
                            OdBasicContainer* given);
    ~OdBasicContainerListObj() override;
    OdClassId GetClassId() override { return ElementClassId; }
    OdBasicContainer* Container;
    OdClassId ElementClassId;
};

class ODQUERY_EXPORT OdQueryListObj : public OdQCListObj {
public:
    // A new generic query on the class type's dictionary class.
    OdQueryListObj(int32_t queryType, OdSymbol* symbol, class OdOqlType* classType,
                   uint16_t level);
    ~OdQueryListObj() override;
    OdClassId GetClassId() override;

    OdGenericQuery* Query;  // owned unless detached
    OdSymbol* Symbol;       // not owned
    uint16_t Used = 0;      // taken as a sub-query or as the final query
    OdOqlTreeNode* DeclNode;
};

class ODQUERY_EXPORT OdQueryList : public VList {
public:
    // Destroys every element (and with them their queries).
    ~OdQueryList() override;
    // Does nothing.
    void VisitAll() override;
    // The element of symbol made at level whose declaring node is that of symbol's base; null,
    // with status -3047 when that element was used already.
    OdQueryListObj* FindBySymbol(OdSymbol* symbol, uint16_t level, int& status);
    OdQueryListObj* GetAt16(uint16_t index);
    // The queries leave the list's ownership.
    void DetachQueries();
};

class ODQUERY_EXPORT OdQueryCreator {
public:
    OdQueryCreator(OdBase* base, OdOqlTypeSys* typeSys, OdOqlErrorMgr* errorMgr);
    ~OdQueryCreator();
    OdQueryCreator(const OdQueryCreator&) = delete;
    OdQueryCreator& operator=(const OdQueryCreator&) = delete;

    // Empties the stacks, the query list and the lists of all-sets and result sets (not the
    // containers); forgets the sources and ResultHandle; SelectLevel 0.
    void Reset();

    // The constant of a symbol of basic type as the next value: -3010, -3002.
    int PushValue(OdSymbol* symbol);
    int PushCmpOp(uint16_t code);
    int PutBoolOp(uint8_t code, OdSymbol* symbol);
    // Every pending operator of symbol or of a deeper variable goes into symbol's query.
    int ApplyBoolOps(OdSymbol* symbol);
    int PutMemberCondition(OdSymbol* owner, OdSymbol* member, int fullText);
    // The pending number and operator become the count condition.
    int SetCountCondition();
    int AttachSubQuery(OdSymbol* owner, OdSymbol* member, OdSymbol* inner);
    int AddSortMember(OdSymbol* owner, OdSymbol* member, int descending);
    int CreateQuery(OdSymbol* symbol);
    OdQuery* FindQuery(OdSymbol* symbol, int& status);
    // As FindQuery; a query found is marked used.
    OdQuery* FindSubQuery(OdSymbol* symbol);
    // One numeric value of from's type id in to's: a new[] buffer of length bytes (caller frees
    // it), or nothing for a type id without conversion; -3034 for a null value.
    int ConvertValue(char from, char to, const void* value, char*& result, int32_t& length);
    void DetachQueries() { Queries.DetachQueries(); }

    // ---- result sets and runs ----
    // Delivery kinds of ResultKind.
    static constexpr int32_t kDeliverOnDemandSet = 0;
    static constexpr int32_t kDeliverObjectSet = 1;
    static constexpr int32_t kDeliverContainer = 2;
    static constexpr int32_t kBuildOnly = 3;

    // The caller's extent to search (kept at level 0, never destroyed by the creator).
    void SetReceiverAllSet(OdAllSet* allSet);
    void SetReceiverContainer(OdBasicContainer* container, const OdClassId& classId);
    OdAllSet* GetReceiverAllSet() const { return ReceiverAllSet; }
    OdAllSet* FindAllSet(const OdClassId& classId);
    OdObjectSet* FindObjectSet(const OdClassId& classId);
    OdOnDemandSet* FindOnDemandSet(const OdClassId& classId);
    OdBasicContainer* FindContainer(const OdClassId& classId);
    void MarkAllSetUsed(const OdClassId& classId, int flag);
    void MarkObjectSetUsed(const OdClassId& classId, int flag);
    void MarkOnDemandSetUsed(const OdClassId& classId, int flag);
    void MarkContainerUsed(const OdClassId& classId, int flag);
    // The all-set, else the on-demand set, else the object set of a class.
    OdObjectSet* FindResultSet(const OdClassId& classId);
    OdBasicContainer* FindResultContainer(const OdClassId& classId);
    // The extent of a class type: -3002, -3016 (with an error entry).
    int CreateAllSet(OdOqlType* type);
    // A result set of ResultKind for a class or container name and a new owning ResultHandle
    // over it; the handle it replaces is destroyed. -3015, -2014.
    int CreateResultSet(const OdString& name, int ignored, OdBasicContainer* given);
    int CreateResultSetForType(OdOqlType* type);
    // A select over an earlier result: the creator only refers to the handle's set.
    int SetSourceFromHandle(OdOqlHandle* handle);
    // The one query left unattached at the current level (-3046 when two are), or null.
    OdQuery* GetFinalQuery(OdSymbol* symbol, int& status, uint16_t mark);
    static int IsSameOrSubclass(OdMetaClass* a, OdMetaClass* b);
    int RunQuery(OdSymbol* symbol);

    OdQCList& GetAllSets() { return AllSets; }
    OdQCList& GetObjectSets() { return ObjectSets; }
    OdQCList& GetOnDemandSets() { return OnDemandSets; }
    OdQCList& GetContainers() { return Containers; }
    // The handle of the last result set or run; whoever takes it sets this to null.
    OdOqlHandle* ResultHandle = nullptr;
    int32_t ResultKind = kDeliverOnDemandSet;
    OdBasicContainer* ResultContainer = nullptr;  // the caller's, not owned
    OdObjectSet* SourceObjectSet = nullptr;       // not owned
    OdOnDemandSet* SourceOnDemandSet = nullptr;   // not owned

    OdValueStack& GetValues() { return Values; }
    OdCmpOpStack& GetCmpOps() { return CmpOps; }
    VList& GetBoolOps() { return BoolOps; }
    OdQueryList& GetQueries() { return Queries; }

    uint16_t SelectLevel = 0;
    OdCountCondition CountCond;

private:
    // The class id and index of a member of the owner's element class: -3002, -3009.
    int LocateOwnerMember(OdSymbol* owner, OdSymbol* member, OdClassId& classId,
                          uint16_t& index);
    // -3024 when a pending value or operator belongs to another select level.
    int CheckPendingLevel();
    void ClearStacks();
    // Destroys a result handle nobody took: it keeps its set only when its list element
    // handed the set over; otherwise the element keeps it (and the list destroys it).
    void DiscardResultHandle();
    // The class id of a class type's persistent class: -3002 for no class type.
    static int ClassIdOf(OdOqlType* type, OdClassId& classId);

    OdBase* Base;
    OdOqlTypeSys* TypeSys;
    OdOqlErrorMgr* ErrorMgr;
    OdValueStack Values;
    OdCmpOpStack CmpOps;
    VList BoolOps;
    OdQueryList Queries;
    OdClassDict* Dictionary;
    OdAllSet* ReceiverAllSet = nullptr;
    OdBasicContainer* ReceiverContainer = nullptr;
    OdClassId ReceiverClassId;
    OdQCList AllSets;
    OdQCList ObjectSets;
    OdQCList OnDemandSets;
    OdQCList Containers;
};
