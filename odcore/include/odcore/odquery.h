// A kernel query as a queue of typed operation records: member comparisons, named arguments, sort
// members, sub-queries, boolean operators, brackets and constants. Programs write it in infix
// form (the queue inserts implicit ANDs and checks brackets); the parser converts it to prefix
// form (odqparser.h) before a query tree is built. The queue's bytes are also what travels
// between client and server, so the record layouts below are a wire format.
//
// Queue format (every number little-endian, byte-order mode 1 of the type manager). Each
// operation starts with its 4-byte code (OdOpId); the record that follows:
//
//   code 2, member comparison: fixed part, then the value
//     offset  size  field
//          0     4  record length (length of the fixed part, this field included; 21 as written)
//          4     4  class id (class number, version; 2 bytes each)
//          8     2  member position
//         10     1  value type (type id)
//         11     2  value count (0 = no value)
//         13     2  comparison operation (bit 0 equal, 1 less, 2 greater; bits 4-14 compare mode)
//         15     4  element count (1 for plain members)
//         19     2  count relation (0 for plain members)
//         21     2  value length (at most 65,535; 0 without value)
//         23     n  the values in stored form
//   code 3, named argument (the record length covers the whole record; at most 1,024 bytes):
//     record length (4), class id (4), member position (2), argument name (stored OdString),
//     parameter count n (4), then n pairs of name and value (stored OdStrings)
//   code 4, sort member: record length (4; 23 as written), class id (4), member position (2),
//     value type (1), value count (2), sort order (4), two signed length limits (2 each; -1 none),
//     sort flag word (2; bit 0 selects compare mode 0xC1 instead of 0x81)
//   code 5, sub-query: record length (4; 24 as written), sub-query class id (4), declaring class
//     id (4), member position (2), sub-query identifier (4; 0 = none), element count (4),
//     count relation (2)
//   code 6, boolean operator: one byte (OdBoolOp); code 9, constant: one byte (1 true, 0 false);
//   codes 7 and 8, brackets: no record.
// A fixed part is at most 100 bytes; a reader takes the whole fixed part by its record length, so
// fields a newer writer adds at the end are skipped.
//
// Legacy records (flag OdQUERY_LEGACY, set by the communication layer for peers of protocol
// version below 1282): a sort member's last three fields read as -1, -1 and 0; an object-identity
// value (type 15) comes back with each 10-byte identity copied to the front of a zero-filled
// 14-byte reference slot, the value type staying 15.
//
// A query is used by one thread at a time. Reading a queue that came from a peer checks every
// length before anything is copied: a fixed part above 100 bytes or shorter than its fields, an
// argument above 1,024 bytes or a legacy value length that is no multiple of 10 answers -2101, a
// record longer than the bytes left -2102.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>

#include <cstdint>

class MemQueue;
class OdBase;
class OdObject;
class OdOnDemand;
class OdString;
class OdParameterList;
class OdClassIdentifier;
class OdMetaTypeHandle;
class OdMetaType;
class OdQuery;

// Operation codes of the queue.
using OdOpId = int32_t;
inline constexpr OdOpId OdOP_END = 0;          // never written: the queue is exhausted
inline constexpr OdOpId OdOP_MEMBER = 2;       // member comparison
inline constexpr OdOpId OdOP_ARGUMENT = 3;     // named (full-text) argument
inline constexpr OdOpId OdOP_SORT_MEMBER = 4;  // sort member
inline constexpr OdOpId OdOP_SUB_QUERY = 5;    // sub-query
inline constexpr OdOpId OdOP_BOOL_OP = 6;      // boolean operator
inline constexpr OdOpId OdOP_OPEN = 7;         // open bracket
inline constexpr OdOpId OdOP_CLOSE = 8;        // close bracket
inline constexpr OdOpId OdOP_CONSTANT = 9;     // constant

// Boolean operator codes (one byte).
inline constexpr uint8_t OdBOOL_AND = 0x01;
inline constexpr uint8_t OdBOOL_OR = 0x02;
inline constexpr uint8_t OdBOOL_XOR = 0x04;
inline constexpr uint8_t OdBOOL_NOT = 0x10;
inline constexpr uint8_t OdBOOL_NAND = 0x11;
inline constexpr uint8_t OdBOOL_NOR = 0x12;
inline constexpr uint8_t OdBOOL_NXOR = 0x14;

// 1 selects the prefix form; every other value the infix form.
using OdQueryType = int32_t;
inline constexpr OdQueryType OdQUERY_INFIX = 0;
inline constexpr OdQueryType OdQUERY_PREFIX = 1;

// Sort order of a sort member: 1 descending, every other value ascending.
using OdSortOp = int32_t;

// Flag bits of a query.
inline constexpr uint32_t OdQUERY_PREFIX_FORM = 0x1;
inline constexpr uint32_t OdQUERY_LEGACY = 0x2;

// Codes of the queue.
inline constexpr int OdERR_QUEUE_IO = -2101;           // "error reading/writing from/to query-queue"
inline constexpr int OdERR_QUEUE_EMPTY = -2102;        // "query queue is empty"
inline constexpr int OdERR_QUEUE_FULL = -2103;         // "query queue is full"
inline constexpr int OdERR_QUERY_SYNTAX = -2104;       // "query syntax-error"
inline constexpr int OdERR_SUBQUERY_UNKNOWN = -2099;   // a sub-query identifier in no chained query
inline constexpr int OdERR_NO_CLASS_DESC = -2003;      // no description of the class

// Limits of the records.
inline constexpr uint32_t OdQUERY_MAX_FIXED_PART = 100;
inline constexpr uint32_t OdQUERY_MAX_ARGUMENT = 1024;
inline constexpr uint32_t OdQUERY_MEMBER_RECORD = 21;
inline constexpr uint32_t OdQUERY_SORT_RECORD = 23;
inline constexpr uint32_t OdQUERY_SUBQUERY_RECORD = 24;

// Destroys every query that conversions made for sub-queries, last first, and empties the
// parser's level stack. Holds critical section 4.
ODCORE_EXPORT void ClearQueryQueueStack();

// Common base of every query object: a database link and a separately built query.
class ODCORE_EXPORT OdBasicQuery {
public:
    OdBasicQuery() = default;
    // Destroys the built query and its chain (DestroyQuery).
    virtual ~OdBasicQuery();
    // Hands out the query this object stands for (see OdQuery::GetQuery).
    virtual int GetQuery(OdQuery*& out, OdBase* base, const OdClassId& classId) = 0;

    // Binds the query to a database: 0 (also for the same database again), -2013 when it is bound
    // to another one, which stays.
    int SetBase(OdBase* database);
    OdBase* GetBase() const { return base; }
    // Builds the query when none is built yet (GetQuery's error is returned), then hands the built
    // query over to the caller, who owns it; null for a plain OdQuery, which is its own query.
    int GiveQuery(OdQuery*& out, OdBase* database, const OdClassId& classId);
    // Destroys the built query and every query chained behind it.
    void DestroyQuery();

    OdBasicQuery(const OdBasicQuery&) = delete;
    OdBasicQuery& operator=(const OdBasicQuery&) = delete;

protected:
    OdQuery* builtQuery = nullptr;  // owned
    OdBase* base = nullptr;         // not owned
};

class ODCORE_EXPORT OdQuery : public OdBasicQuery {
public:
    // An empty queue of the given form. The identifier names the query in sub-query records; 0
    // takes the next number of a per-process counter (never 0).
    explicit OdQuery(OdQueryType type = OdQUERY_INFIX, uint32_t queryId = 0);
    OdQuery(OdBase* database, OdQueryType type, uint32_t queryId = 0);
    // Frees the queue and the scratch buffer; chained sub-queries are not destroyed.
    ~OdQuery() override;

    // This query itself; binds it to the database when it has none and names no class identity;
    // clears the built query. Always 0.
    int GetQuery(OdQuery*& out, OdBase* database, const OdClassId& classId) override;
    // OdNoClassIdentifier here; the companion query class of a persistent class answers its own.
    virtual const OdClassIdentifier& GetClassIdentifier() const;

    // ---- writing: each appends one operation with its record in one piece, or nothing; 0, -2103
    // (the queue cannot grow), -2101 (short write), -2104 (infix: a sort member next to a boolean
    // operator) ----
    // The values are converted from memory form into stored form through the scratch buffer:
    // -2030 when it cannot grow to their stored length, -2002 for an unknown value type or a
    // stored length above 65,535.
    int PutMember(const OdClassId& classId, uint16_t position, char type, uint16_t count,
                  const void* value, uint16_t operation, uint32_t elementCount,
                  uint16_t countRelation);
    int PutMember(const OdClassIdentifier& identity, uint16_t position, char type, uint16_t count,
                  const void* value, uint16_t operation, uint32_t elementCount,
                  uint16_t countRelation);
    // Equality with the object's reference (value type 17; all zeros for a null object). A count
    // of 2 or more: -2999.
    int PutObjId(const OdClassId& classId, uint16_t position, uint16_t count, OdObject* object,
                 uint32_t elementCount, uint16_t countRelation);
    int PutObjId(const OdClassId& classId, uint16_t position, uint16_t count,
                 const OdOnDemand& reference, uint32_t elementCount, uint16_t countRelation);
    int PutObjId(const OdClassIdentifier& identity, uint16_t position, uint16_t count,
                 OdObject* object, uint32_t elementCount, uint16_t countRelation);
    int PutObjId(const OdClassIdentifier& identity, uint16_t position, uint16_t count,
                 const OdOnDemand& reference, uint32_t elementCount, uint16_t countRelation);
    // A named argument with the parameters of the list copied now (none for null). -2101 when
    // the record would exceed 1,024 bytes (nothing is written).
    int PutArgument(const OdClassId& classId, uint16_t position, const OdString& name,
                    const OdParameterList* parameters);
    int PutArgument(const OdClassIdentifier& identity, uint16_t position, const OdString& name,
                    const OdParameterList* parameters);
    int PutSortMember(const OdClassId& classId, uint16_t position, char type, uint16_t count,
                      OdSortOp order, int16_t sortLength, int16_t maxCompareLength,
                      uint16_t sortFlags);
    int PutSortMember(const OdClassIdentifier& identity, uint16_t position, char type,
                      uint16_t count, OdSortOp order, int16_t sortLength,
                      int16_t maxCompareLength, uint16_t sortFlags);
    // The sub-query's class id is *subClass when given, else the sub-query's GetClassId, else
    // OdNoClassId. A given sub-query is linked into this query's chain (SetNext); it stays owned
    // by its creator or by whoever calls FreeSubQueries.
    int PutSubQuery(const OdClassId& classId, uint16_t position, OdQuery* subQuery,
                    uint32_t elementCount, uint16_t countRelation, const OdClassId* subClass);
    int PutSubQuery(const OdClassIdentifier& identity, uint16_t position, OdQuery* subQuery,
                    uint32_t elementCount, uint16_t countRelation, const OdClassId* subClass);
    int SetBoolOp(uint8_t op);
    // Writes 1 for any non-zero value, else 0.
    int SetConstant(uint16_t value);
    // Infix form only (the prefix form writes nothing and answers 0). CloseBracket without an
    // open bracket: -2998.
    int OpenBracket();
    int CloseBracket();
    // Appends code 2 and a whole member-comparison record as GetRawMember read it (fixed part,
    // value length and value). -2101 when the bytes are no well-formed record.
    int PutRawMember(const void* record, uint16_t length);

    // ---- chain of sub-queries ----
    // Null unlinks the chain; a query with no next takes the pointer; otherwise the given query
    // and its whole chain go between this query and its former next.
    void SetNext(OdQuery* query);
    OdQuery* GetNext() const { return next; }
    // Destroys every query of the chain behind this one.
    void FreeSubQueries();
    // The query of the chain (this one included) with that identifier, or null.
    OdQuery* FindSubQuery(uint32_t queryId);

    // Empties the queue: last operation 0, reading state 1, open brackets 0.
    void Clear();

    // ---- reading ----
    // Back to the first operation; the records and the reading state stay.
    void Rewind();
    // The next code: 0 (end; 9 when nothing has been read from an empty queue), 2 to 9 or an
    // unknown code as the queue holds it (which no reading call accepts). The reading state must
    // be 0 or 1, else -2998; -2102 when fewer than 4 bytes are left.
    int NextOperation(OdOpId& code);
    // Each needs the reading state to be its code, else -2998; a failure leaves the state and
    // the read position. The value is a heap block (new[]) that the caller owns, null without.
    int GetMember(OdClassId& classId, uint16_t& position, char& type, uint16_t& count,
                  void*& value, uint16_t& operation, uint32_t& elementCount,
                  uint16_t& countRelation);
    // The same, with the number of bytes of the value (0 without value).
    int GetMember(OdClassId& classId, uint16_t& position, char& type, uint16_t& count,
                  void*& value, uint16_t& operation, uint32_t& elementCount,
                  uint16_t& countRelation, uint16_t& valueBytes);
    // The pairs are appended to the list (Append(name, value, 1)); with a null list and at least
    // one pair a new list is made for the caller, who owns it.
    int GetArgument(OdClassId& classId, uint16_t& position, OdString& name,
                    OdParameterList*& parameters);
    int GetSortMember(OdClassId& classId, uint16_t& position, char& type, uint16_t& count,
                      OdSortOp& order, int16_t& sortLength, int16_t& maxCompareLength,
                      uint16_t& sortFlags);
    // A non-zero identifier in no query of the chain: -2099 with a null sub-query.
    int GetSubQuery(OdClassId& subClass, OdClassId& classId, uint16_t& position,
                    OdQuery*& subQuery, uint32_t& elementCount, uint16_t& countRelation);
    int GetBoolOp(uint8_t& op);
    int GetConstant(uint16_t& value);
    // The whole member record as a heap block (new[]) the caller owns, and its length (0 on
    // failure). An older peer's identities are widened as GetMember does, so that the copy reads
    // the same in a query without the legacy flag.
    int GetRawMember(void*& record, uint16_t& length);

    // ---- conversion to prefix form (odqparser.cpp) ----
    // Converts this infix query into target, an empty query in prefix form made with new. The
    // target and the queries made here for the sub-queries' conditions (linked into target's
    // chain) belong to the conversion's bookkeeping until ClearQueryQueueStack destroys them all.
    // Holds critical section 4 of the kernel's thread manager; a caller that reads the result
    // holds it across the conversion, the reading and ClearQueryQueueStack.
    // 0; -2104 on a syntax error (also when the parser would need more than 150 states, or the
    // writing of the prefix form fails); -2030 out of memory; -2998 when this query is in prefix
    // form or target is null or in infix form.
    int Convert2Prefix(OdQuery* target);

    // ---- the queue as bytes, for shipping between client and server ----
    // The bytes written so far (valid until the next write) and their number.
    const unsigned char* QueueBytes(uint32_t& length) const;
    // Replaces the queue by a peer's bytes; the records are checked as they are read. 0, or -2103
    // when the queue cannot hold them.
    int SetQueueBytes(const void* bytes, uint32_t length);

    // ---- form and class ----
    uint32_t GetFlags() const { return flags; }
    bool IsPrefix() const { return flags & OdQUERY_PREFIX_FORM; }
    bool IsLegacy() const { return flags & OdQUERY_LEGACY; }
    void SetLegacy(bool legacy);
    uint32_t GetQueryId() const { return queryId; }
    // The class handle, looked up once in the database's dictionary; _OdNoMetaTypeHandle
    // without a database or when the look-up fails.
    OdMetaTypeHandle* GetMetaTypeHandle();
    // The class id of the class handle: the one looked up with a database, or the one a generic
    // query was given; without either, the local class id of GetClassIdentifier.
    OdClassId GetClassId();
    // The class description of the handle, or null.
    OdMetaType* GetMetaType();

protected:
    // The local class id of an identity: with a database through its dictionary (-2003 when it
    // has no description of the identity), without one the identity's own.
    int ResolveClassIdentifier(const OdClassIdentifier& identity, OdClassId& classId);
    // Sets the class handle (null: looked up again by GetMetaTypeHandle).
    void SetClassHandle(OdMetaTypeHandle* handle) { classHandle = handle; }
    // Reads the pending sub-query record as GetSubQuery does, but hands out the identifier it
    // holds instead of looking it up in the chain.
    int GetSubQueryRecord(OdClassId& subClass, OdClassId& classId, uint16_t& position,
                          uint32_t& subQueryId, uint32_t& elementCount, uint16_t& countRelation);
    // Back to the first operation with the reading state of a query nothing was read from.
    void RestartReading();

private:
    int PutOpId(OdOpId code);
    int Write(OdOpId code, const void* record, uint32_t length);
    int WriteMember(const OdClassId& classId, uint16_t position, char type, uint16_t count,
                    const void* value, uint16_t operation, uint32_t elementCount,
                    uint16_t countRelation);
    int ReadFixedPart(uint32_t minimum, unsigned char* fixed, uint32_t& length) const;
    int ReadMember(unsigned char* fixed, uint32_t& fixedLength, uint16_t& valueLength,
                   uint32_t& total) const;
    int ConvertLegacyIds(unsigned char*& value, uint16_t& valueLength) const;
    int ReadSubQuery(OdClassId& subClass, OdClassId& classId, uint16_t& position,
                     OdQuery** subQuery, uint32_t* subQueryId, uint32_t& elementCount,
                     uint16_t& countRelation);
    int BeginRead(OdOpId code) const;
    void EndRead(uint32_t consumed);

    MemQueue* queue = nullptr;            // owned, non-compacting
    uint32_t flags = 0;
    OdOpId lastOp = 0;                    // last operation written (infix form)
    OdOpId previousState = 0;             // reading state before the pending code
    OdOpId readState = 1;                 // 1 nothing read, 0 ready, else the pending code
    uint16_t openBrackets = 0;
    uint16_t scratchSize = 256;           // 0 when the first allocation failed
    unsigned char* scratch = nullptr;     // owned; values converted to their stored form
    uint32_t queryId = 0;
    OdQuery* next = nullptr;              // not owned by the destructor
    OdMetaTypeHandle* classHandle = nullptr;
    bool emptyConstant = false;           // the pending constant is the one of an empty queue
};

// ---- the query trace level of set, reference-list and bucket queries ----
// The long value "query" in section "debug" of the root's configuration (absent: 0), read by the
// first query of the process that asks and kept from then on (a negative value is read again). Above 0 a query writes its
// optimised tree and its count line to the console, above 1 the tree before optimisation, above
// 5 the phases of set queries.
ODCORE_EXPORT int16_t OdQueryTraceLevel();
// Sets the level; a negative level makes the next query read the configuration again.
ODCORE_EXPORT void OdSetQueryTraceLevel(int16_t level);
