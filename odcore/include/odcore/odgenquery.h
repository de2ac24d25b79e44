// The generic query: a query whose class is known only at run time (given as a class description,
// a class handle, a class id or a class name) and whose conditions name members by their names.
// Programs use it directly; it is the base of the companion query class of every persistent
// class, the receiving query of the prefix conversion, and the form in which a server rebuilds a
// query received from a client. Everything is written into the operation queue of OdQuery
// (odquery.h); this class adds the member look-up by name and the checks that a value or an
// operation fits the member.
//
// A generic query is used by one thread at a time; the class descriptions it reads belong to the
// dictionary and are read without locks of their own.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odquery.h>

#include <odtypes/odobjid.h>

#include <cstdint>

class OdMember;
class OdMetaClass;

// Codes of the generic query.
inline constexpr int OdERR_GQ_NO_MEMBER = -2121;       // "generic query did not found member"
inline constexpr int OdERR_GQ_NO_DESCRIPTION = -2122;  // "generic query did not found description"
inline constexpr int OdERR_GQ_WRONG_VALUE = -2123;     // "generic query found wrong dim. of a
                                                       // vector or wrong type"
inline constexpr int OdERR_GQ_WRONG_OPERATION = -2124; // "generic query used a wrong set
                                                       // operation"

class ODCORE_EXPORT OdGenericQuery : public OdQuery {
public:
    // Every constructor leaves the query without current member. The query type and identifier
    // are those of OdQuery; a given database binds the query.
    // The class of the description (its handle); null: no class. No database.
    explicit OdGenericQuery(OdMetaClass* cls, OdQueryType type = OdQUERY_INFIX,
                            uint32_t queryId = 0);
    // The class of that name in the database's dictionary; no class without a database or when
    // the dictionary has no class of the name.
    OdGenericQuery(OdBase* database, const OdString& className, OdQueryType type = OdQUERY_INFIX,
                   uint32_t queryId = 0);
    // That class handle; no database.
    explicit OdGenericQuery(OdMetaTypeHandle* handle, OdQueryType type = OdQUERY_INFIX,
                            uint32_t queryId = 0);
    OdGenericQuery(OdBase* database, OdMetaTypeHandle* handle, OdQueryType type = OdQUERY_INFIX,
                   uint32_t queryId = 0);
    // The class of that id in the database's dictionary (that version, else the class number's
    // current one) when both are given; else no class.
    OdGenericQuery(OdBase* database, const OdClassId* classId, OdQueryType type = OdQUERY_INFIX,
                   uint32_t queryId = 0);
    ~OdGenericQuery() override;

    // ---- class of the query: always 0 ----
    // That handle (null: no class).
    int SetClassDesc(OdMetaTypeHandle* handle);
    // The class of that id / name in the database's dictionary; the class stays as it is without
    // a database or when the dictionary does not know the class. The query is not bound to the
    // database by this.
    int SetClassDesc(OdBase* database, const OdClassId& classId);
    int SetClassDesc(OdBase* database, const OdString& className);

    // Makes the named member current: the query's class is searched first, then the class of its
    // first base relation, and so on up the chain (other bases are not searched); within a class
    // the first member of the name wins. Names are compared whole: "a.b" is no path. -2122 when
    // the query's class has no description (also without class), -2121 when no class of the
    // chain has the member (a base that cannot be had ends the chain). Either error leaves no
    // current member.
    int SetMember(const OdString& memberName);

    // Appends a member comparison of the current member (OdQuery::PutMember with the declaring
    // class's id and the member's position). -2123 when the value does not fit the member
    // (CheckValueType, also without current member), -2124 when the operation words do not
    // (CheckOperation of a member comparison); errors of the queue pass through.
    virtual int SetValue(char type, uint16_t count, const void* value, uint16_t operation,
                         uint32_t elementCount, uint16_t countRelation);

    // The named member equals the object identity of the reference / of the object (all zeros
    // for null): SetMember, then SetValue with value type 15 (OdObjId), count 1 and comparison
    // operation 1.
    int Set(const OdString& memberName, const OdOnDemand& reference, uint32_t elementCount,
            uint16_t countRelation);
    int Set(const OdString& memberName, OdObject* object, uint32_t elementCount,
            uint16_t countRelation);
    // A sub-query on the named member: the member must take object identities (-2123 otherwise)
    // and a sub-query must fit it with the count relation (-2124 otherwise); then
    // OdQuery::PutSubQuery with the declaring class, the position, the sub-query (linked into the
    // chain, still owned by its creator), the counts and no class id of its own.
    int Set(const OdString& memberName, OdQuery* subQuery, uint32_t elementCount,
            uint16_t countRelation);
    // A named argument on the named member (OdQuery::PutArgument).
    int SetArgument(const OdString& memberName, const OdString& argumentName,
                    const OdParameterList* parameters);
    // Sorts by the named member, which must be of a basic type (-2124 otherwise): a sort member
    // with the member's type id and its dimension as value count.
    int SortBy(const OdString& memberName, OdSortOp order, int16_t sortLength,
               int16_t maxCompareLength, uint16_t sortFlags);
    // A condition on the number of elements of a collection member: for a set of a basic type a
    // member comparison with the element's type id, count 1, no value and comparison operation 7;
    // for any other set an empty sub-query; -2124 for every other member.
    int Count(const OdString& memberName, uint32_t elementCount, uint16_t countRelation);

    // Whether a value of that type and count fits the current member: never without one; a count
    // above 1 needs a vector of that dimension; type 15 (OdObjId) fits a pointer to a persistent
    // class with access method 2 and members whose type is a lazy reference, a persistent or
    // non-persistent class, a set of persistent objects or a set of lazy references; other types
    // fit a basic member of that type id or a set of that basic type.
    bool CheckValueType(char type, uint16_t count);
    // Whether the operation words fit the current member for kind OdOP_MEMBER (member
    // comparison), OdOP_SORT_MEMBER (always) or OdOP_SUB_QUERY; false without current member and
    // for any other kind.
    bool CheckOperation(OdOpId kind, uint16_t operation, uint16_t countRelation);

    // Replaces the queue by the bytes of a query received from a peer, with the legacy flag of
    // the peer's protocol, and checks every record before the query is used: lengths as the
    // reading calls check them (-2101, -2102), and, when the query has a dictionary, every class
    // id (-2003 for a class the dictionary does not know or that is no class description) and
    // member position (-2121 for a position beyond the class's members). Sub-query identifiers
    // are not resolved here: the chain is bound after every query of it has arrived. On failure
    // the queue is left empty. The reading starts afresh in either case.
    int SetPeerBytes(const void* bytes, uint32_t length, bool legacy);

private:
    // The class of the query: the class handle of OdQuery.
    void SetClass(OdMetaTypeHandle* handle);
    void ForgetMember();
    int CheckPeerClass(const OdClassId& classId, const uint16_t* position);
    int CheckPeerRecords();

    OdMetaTypeHandle* declaringClass = nullptr;  // not owned
    OdMember* member = nullptr;                  // not owned
    uint16_t position = 0;
};
