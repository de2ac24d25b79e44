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

class OdBase;
class OdClassDict;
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

    // Empties the stacks and the query list; SelectLevel 0.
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

    OdBase* Base;
    OdOqlTypeSys* TypeSys;
    OdOqlErrorMgr* ErrorMgr;
    OdValueStack Values;
    OdCmpOpStack CmpOps;
    VList BoolOps;
    OdQueryList Queries;
    OdClassDict* Dictionary;
};
