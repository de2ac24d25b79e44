// The index-service interface: the kernel keeps no persistent index of its own; every index of a
// database lives in an index service, an object that a loadable library hands out (odmodule.h,
// OdIndexServiceModule) and that the kernel uses only through the virtual operations below, in
// this slot order. Keys and data cross the interface as index data streams (odindexstream.h); an
// index the kernel has opened is an OdIndexSpec made by the service. Also here: the argument
// records the kernel builds for a service, the status records a service hands out, and the
// service's error codes.
//
// Order in which the kernel uses a service:
//   1. the administration loads it by name (first use) and sets its database;
//   2. before first use IsSessionOpen, else OpenSession, then the service is registered with the
//      current transaction resource;
//   3. buckets open each index (OpenIndex, CreateIndex on -2020) and keep the specs;
//   4. stores, deletes and queries use the data and search operations;
//   5. session transactions visit services whose HasTransactions is true (-2999 counts as 0);
//   6. buckets CloseIndex; the administration CloseSession(null), deregisters the service and
//      gives it back to its library.
#pragma once

#include <odcore/odcomreg.h>
#include <odcore/odcore_export.h>
#include <odcore/odtransres.h>

#include <odbasics/odvarray.h>
#include <odtypes/odstring.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

class DODO;
class OdBase;
class OdIndexDataStream;
class OdIndexMP;
class OdIndexService;
class OdIdxBounds;
class OdIndexSearchSpec;
class OdParameterSet;
class OdPositionalIndexService;
class OdQSpec;
class OdRef;
class OdStreamIndexService;
class OdTransactionResource;

// ---- result codes of index services ------------------------------------------------------------
inline constexpr int OdERR_INDEX_SESSION_CLOSED = -5101;     // "index session is closed"
inline constexpr int OdERR_INDEX_SESSION_CONTEXT = -5102;    // "index session context is invalid"
inline constexpr int OdERR_INDEX_SPEC = -5103;               // "index specification is invalid"
inline constexpr int OdERR_INDEX_DATA = -5104;               // "index data is invalid"
inline constexpr int OdERR_INDEX_NOT_OPEN = -5105;           // "index is not opened"
inline constexpr int OdERR_INDEX_POSITION = -5106;  // "index position specification is invalid"
inline constexpr int OdERR_INDEX_SEARCH_SPEC = -5107;  // "index search specification is invalid"
inline constexpr int OdERR_INDEX_SERVICE_LISTED = -5108;     // "index service already in list"
inline constexpr int OdERR_INDEX_SERVICE_LOAD = -5109;   // "index service could not be loaded"
inline constexpr int OdERR_INDEX_SERVICE_UNLOAD = -5110;  // "index service could not be unloaded"
inline constexpr int OdERR_INDEX_SERVICE_CLOSE = -5111;   // "index service could not be closed"
inline constexpr int OdERR_INDEX_OPEN_CONTEXT = -5112;       // "index open context is invalid"
inline constexpr int OdERR_INDEX_EVAL_SPEC = -5113;          // "index eval spec is invalid"
inline constexpr int OdERR_INDEX_STATUS_KIND = -5114;        // "index status type is invalid"
inline constexpr int OdERR_INDEX_SERVICE_INVALID = -5115;    // "index service is invalid"
inline constexpr int OdERR_INDEX_UPDATE_CONTEXT = -5116;     // "index update context is invalid"
// Kernel codes that services answer besides those of odbasics and odobject.h.
inline constexpr int OdERR_NO_INDEX = -2020;         // "there is no index for this member"
inline constexpr int OdERR_KEY_IN_UNIQUE = -2028;    // "key is already stored within a unique index"

// The longest key part a service stores; longer parts are cut to it.
inline constexpr uint16_t OdINDEX_MAX_KEY_LENGTH = 254;

// Tag of the index spec of a bucket's extent index (key: stored object identity, data: stored
// class identity). A service treats a tag that is negative as a signed 16-bit value so.
inline constexpr uint16_t OdINDEX_TAG_EXTENT = 0xFFFE;
// State-word bit set on the specs of indexes being rebuilt.
inline constexpr uint16_t OdINDEX_STATE_REBUILD = 0x0200;

// ---- the kernel's handle of an open index ------------------------------------------------------

// Made by a service's OpenIndex or CreateIndex and destroyed only by its CloseIndex or
// DeleteIndex. Each service derives its own class with the state of an open index.
class ODCORE_EXPORT OdIndexSpec {
public:
    OdIndexSpec(OdIndexService* service, uint16_t stateWord)
        : service(service), stateWord(stateWord) {}
    OdIndexSpec(const OdIndexSpec& other) = default;
    OdIndexSpec& operator=(const OdIndexSpec&) = delete;
    virtual ~OdIndexSpec();
    // This base: false.
    virtual int16_t IsValid() const;

    // True when the tag marks the extent index.
    bool IsExtentIndex() const { return static_cast<int16_t>(tag) < 0; }

    OdIndexService* service;
    uint16_t stateWord;
    uint16_t tag = 0;
};

// A list of spec pointers. It destroys what it holds when an element is replaced
// (Set), deleted by position or cleared, never when the list itself is destroyed: whoever fills
// it empties it first.
class ODCORE_EXPORT OdIndexSpecList : public OdCList {
public:
    OdIndexSpecList();
    // Releases the list's storage only.
    ~OdIndexSpecList() override;

    // Destroys every non-null spec, then empties the list. 0.
    int Clear() override;
    // Destroys the index spec at the position (when there is one), then removes the element.
    // The status of reading the element: -502 past the end.
    int Delete(uint32_t index, int shrink) override;
    // Removes, without destroying it, the first element equal to the pointer; -502 when absent.
    int Delete(const OdIndexSpec* spec);
    // At an existing position: destroys the old spec and stores the new one. Beyond the
    // last element: appends (the position is then ignored).
    int Set(uint32_t index, OdIndexSpec* spec);
    // The index spec at the position, or null. In line: a bucket reads its extent's spec
    // before every extent entry it makes.
    OdIndexSpec* At(uint32_t index) const {
        if (index >= GetCount()) return nullptr;
        OdIndexSpec* spec = nullptr;
        std::memcpy(&spec, buffer + std::size_t{index} * sizeof spec, sizeof spec);
        return spec;
    }
};

// ---- argument records the kernel builds ------------------------------------------------------

struct ODCORE_EXPORT OdIndexSessionContext {
    OdParameterSet* parameters = nullptr;  // may be null
    OdBase* database = nullptr;
    DODO* blockFile = nullptr;  // the data file's, when the database keeps its indexes inside it
    uint16_t createFlag = 0;    // non-zero: create the service's storage instead of opening it
    // The first value of the name among the session's parameters: 0, -2026 without parameters,
    // else the parameter set's answer.
    int FindParameter(const OdString& name, const OdString*& value) const;
};

struct ODCORE_EXPORT OdIndexOpenContext {
    OdIndexMP* memberPath = nullptr;  // the index definition and the key it describes
    uint16_t dataLength = 0;  // stored length of the data kept with every key (0: only opening)
    uint16_t cacheCount = 0;  // 10 for member indexes, 20 for the extent index
    // The first value of the name among the index's parameters (its member path's): 0, -2026
    // without path or parameters, else the parameter set's answer.
    int FindParameter(const OdString& name, const OdString*& value) const;
};

struct ODCORE_EXPORT OdIndexUpdateContext {
    OdIndexMP* memberPath = nullptr;
    uint16_t indexNumber = 0;  // number of the stored index to compare against
    // As OdIndexOpenContext::FindParameter.
    int FindParameter(const OdString& name, const OdString*& value) const;
};

// The kernel's own context for index services: it offers no parameters (-2999).
struct ODCORE_EXPORT OdCoreContext {
    int FindParameter(const OdString& name, const OdString*& value) const;
};

// Operands of one comparison whose selectivity a service estimates. Plain values on the
// caller's stack.
struct ODCORE_EXPORT OdEvalIndexSpec {};

struct ODCORE_EXPORT OdZIVEvalIndexSpec : OdEvalIndexSpec {
    uint8_t typeId = 0;          // the value's type-manager type id
    uint16_t compareFlags = 0;   // in and out: the estimate may update it
    void* value = nullptr;
    uint8_t valueLength = 0;
    int32_t count = 0;
    OdIdxBounds* bounds = nullptr;
};

class OdBucketCru;
class OdLocalBucketCru;
class OdRemoteBucketCru;

// A cursor position over an index, made by a positional service (CruCreate); served to remote
// clients like every kernel object handed out by a server. Callers tell the cursor kinds apart
// by the casts (never by a language cast); each cursor class answers itself in its own.
class ODCORE_EXPORT OdPositionSpec : public OdComReg {
public:
    explicit OdPositionSpec(OdBase* database = nullptr, uint16_t kind = OdSERVICE_BUCKET_CRU)
        : OdComReg(database, kind) {}
    ~OdPositionSpec() override;
    virtual OdBucketCru* cast2OdBucketCru() const { return nullptr; }
    virtual OdLocalBucketCru* cast2OdLocalBucketCru() const { return nullptr; }
    virtual OdRemoteBucketCru* cast2OdRemoteBucketCru() const { return nullptr; }
};

// ---- status records ------------------------------------------------------------------------

// Records handed out by GetStatus; the caller destroys them.
class ODCORE_EXPORT OdIndexStatus {
public:
    explicit OdIndexStatus(uint32_t kind) : kind(kind) {}
    virtual ~OdIndexStatus();
    uint32_t kind;
};

inline constexpr uint32_t OdINDEX_STATUS_FILTER = 0;
inline constexpr uint32_t OdINDEX_STATUS_INDEX = 2;
inline constexpr uint32_t OdINDEX_STATUS_SERVICE = 3;
inline constexpr uint32_t OdINDEX_STATUS_STORAGE = 4;

// How a service describes the key of one index (kind 2), or itself (kind 3: zero but for the
// first component's value type, 100, and the maximum key length).
class ODCORE_EXPORT OdIndexInformation : public OdIndexStatus {
public:
    OdIndexInformation() : OdIndexStatus(OdINDEX_STATUS_INDEX) {}
    // Frees the component lengths.
    ~OdIndexInformation() override;
    OdIndexInformation(const OdIndexInformation&) = delete;
    OdIndexInformation& operator=(const OdIndexInformation&) = delete;

    // Takes the array (allocated with new[]), freeing the one held.
    void SetComponentLengths(uint16_t* lengths, uint16_t count);

    uint16_t keyLength = 0;             // the whole key in bytes
    uint16_t firstLength = 0;           // the first component's length (the key for a simple key)
    uint16_t firstLengthParameter = 0;  // the first component's descriptor element count
    uint8_t firstType = 0;              // the first component's value type
    uint16_t maxKeyLength = 0;
    uint16_t* componentLengths = nullptr;  // owned; null: every width counts as 0
    uint16_t componentCount = 0;
};

// What a filtered cursor keeps of its index (kind 0). Filters use it; nothing here fills it.
class ODCORE_EXPORT OdIndexFilterData : public OdIndexStatus {
public:
    OdIndexFilterData() : OdIndexStatus(OdINDEX_STATUS_FILTER) {}
    ~OdIndexFilterData() override;

    int32_t treeNumber = 0;
    int32_t boundNumber = 0;
    OdIndexInformation information;
};

// ---- keyed searches through a positional cursor -----------------------------------------------
// What a bucket hands a positional service to search a key (SeekSearch). A request carries either
// the raw key (index key form) or typed values (memory form, one per key component, in the
// order of the index's components); an empty request has neither. Plain records: the caller
// owns everything they point to.
struct OdIndexSearchValue {
    uint8_t type = 0;             // type manager type id
    const void* value = nullptr;  // memory form
    uint32_t size = 0;            // items of the type at value (0: the component's count)
};

class OdIndexSearchSpec {
public:
    uint32_t rawLength = 0;
    const uint8_t* rawKey = nullptr;
    const OdIndexSearchValue* values = nullptr;
    uint16_t valueCount = 0;
    uint16_t flags = 0;         // 4 raw key; typed: the caller's flags and 0x20, or 0x40 when
                                // the index compares strings by their code set
    uint16_t parameter = 0;     // compare operation: 0 or 1 =, 2 <, 4 >, 3 <=, 5 >=; a raw key
                                // 65535
    int32_t entryCount = 0;        // the index's entries, copied into the cursor
};

// ---- the service ---------------------------------------------------------------------------

// Results are int statuses (0, negative error, positive warning) unless noted; "truth" results
// are 0 or non-zero. Every operation's contract is that of the service that implements it;
// the codes here are the ones the kernel relies on.
class ODCORE_EXPORT OdIndexService : public OdTransactionalService {
public:
    OdIndexService();
    // 0: a service closes its session when destroyed. The index spec list is destroyed with
    // the service (it destroys none of the specs).
    virtual ~OdIndexService();

    // 1: opens (create flag 0) or creates the storage for the context's database and remembers
    // the database. -5102 without a context or database.
    virtual int OpenSession(OdIndexSessionContext* context) = 0;
    // 2: closes the storage and forgets the database (the kernel passes null). -5101 without one.
    virtual int CloseSession(OdIndexSessionContext* context) = 0;
    // 3: creates and opens the named index; a new spec on success. -5112 without a
    // context or member path; -5101 without a session.
    virtual int CreateIndex(const OdString& name, OdIndexOpenContext* context,
                            OdIndexSpec*& spec) = 0;
    // 4: closes and deletes the open index, destroys the index spec and nulls it. -5103 null.
    virtual int DeleteIndex(OdIndexSpec*& spec) = 0;
    // 5: deletes the named index from the storage; forUpdate set inside an index update.
    virtual int DeleteIndex(const OdString& name, unsigned short forUpdate) = 0;
    // 6: opens an existing index; a new spec on success. -2020 when there is none of
    // that name; -5112, -5101 as CreateIndex.
    virtual int OpenIndex(const OdString& name, OdIndexOpenContext* context,
                          OdIndexSpec*& spec) = 0;
    // 7: releases the index, destroys the index spec and nulls it. -5103 null; -5101.
    virtual int CloseIndex(OdIndexSpec*& spec) = 0;
    // 8: sets changed to 1 when the stored index no longer matches the context's member path
    // (the caller sets 0 beforehand). -5116 without a context or member path; -5101.
    virtual int IsIndexChanged(const OdString& name, OdIndexUpdateContext* context,
                               unsigned short& changed) = 0;
    // 9: truth: a session is open.
    virtual int IsSessionOpen() = 0;
    // 10: truth: the index spec is non-null and refers to an open index.
    virtual int IsIndexOpen(const OdIndexSpec* spec) = 0;
    // 11: the number of entries, or -5103, -5101, -5105.
    virtual int32_t GetNum(const OdIndexSpec* spec) = 0;
    // 12: reserved; its arguments are read by no service.
    virtual int SetStatus() = 0;
    // 13: a new status record of the kind for the caller to destroy: 0 OdIndexFilterData, 2 the
    // index's OdIndexInformation, 3 the service's (spec not read), 4 the storage's service
    // information. -5114 for another kind.
    virtual int GetStatus(const OdIndexSpec* spec, short kind, OdIndexStatus*& status,
                          const void* parameter) = 0;
    // 14: one entry per key part. -5103, -5104 (a stream missing), -5101, -5105; -2099 when the
    // part counts do not fit; -2028 for a second key in a unique index.
    virtual int InsertData(OdIndexSpec* spec, OdIndexDataStream* key, OdIndexDataStream* data) = 0;
    // 15: with data the exact entries (-2026 when absent), without data one entry per key part
    // (-2017 when a key is absent).
    virtual int DeleteData(OdIndexSpec* spec, OdIndexDataStream* key, OdIndexDataStream* data) = 0;
    // 16: the data of the first key part into result. -2026 absent; -5104.
    virtual int SearchKey(OdIndexSpec* spec, OdIndexDataStream* key, OdRef& result) = 0;
    // 17: 0 when the entry (first key part, data) exists, else -2026.
    virtual int SearchData(OdIndexSpec* spec, OdIndexDataStream* key, const OdRef& data) = 0;
    // 18: compares the first parts of two keys in the index's order: negative, 0, positive.
    virtual int CompareKeys(OdIndexSpec* spec, OdIndexDataStream* a, OdIndexDataStream* b) = 0;
    // 19: estimated number of entries the comparison selects. -5113 for a null spec.
    virtual int EvaluateIndex(OdIndexSpec* spec, OdEvalIndexSpec* eval, float& estimate) = 0;
    // 20: writes pending changes. -5101 without a session.
    virtual int Flush() = 0;
    // 21: evaluates the query spec through the index.
    virtual int Query(OdIndexSpec* spec, OdQSpec* query) = 0;
    // 22-26: transactional state of a resource; a null resource stands for the administration's
    // collect (Begin starts, Commit ends, Abort cancels it).
    virtual int BeginTransaction(OdTransactionResource* resource) = 0;
    virtual int PrepareTransaction(OdTransactionResource* resource) = 0;
    virtual int CommitTransaction(OdTransactionResource* resource) = 0;
    virtual int AbortTransaction(OdTransactionResource* resource) = 0;
    virtual int DeleteTransaction(OdTransactionResource* resource) = 0;
    // 27-30: truths: keeps transactional state; nested levels; transaction commit; takes part in
    // collects.
    virtual int HasTransactions() = 0;
    virtual int HasNestedTransaction() = 0;
    virtual int HasTransactionCommit() = 0;
    virtual int CanCollect() = 0;
    // 31: the positional interface, null when the service is not positional.
    virtual OdPositionalIndexService* cast2OdPositionalIndexService() const = 0;
    // 32: null in every service of the system.
    virtual OdStreamIndexService* cast2OdStreamIndexService() const = 0;

    // Records code as the database's last error when the service has a database.
    void SetLastErrorOnBase(int code) const;

    OdBase* GetBase() const { return database; }
    void SetBase(OdBase* base) { database = base; }
    OdIndexSpecList& GetSpecList() { return specList; }

    OdIndexService(const OdIndexService&) = delete;
    OdIndexService& operator=(const OdIndexService&) = delete;

protected:
    OdBase* database = nullptr;
    OdIndexSpecList specList;
};

// A service that also positions cursors over its entries. Positional operations answer -5106
// when the position carries no index position.
class ODCORE_EXPORT OdPositionalIndexService : public OdIndexService {
public:
    OdPositionalIndexService();
    ~OdPositionalIndexService() override;

    OdPositionalIndexService* cast2OdPositionalIndexService() const override;

    // 33: moves the position; mode 0 from the first entry, 1 from the current one, 2 from the
    // last (offset 0 or negative). The first part of each stream names a caller's buffer (its
    // capacity as length, at most 255) that receives the reached entry's key and data, the
    // length set to the bytes written. -2005 when the index is empty or the position leaves it
    // (the position stays); -5104; -2998 for a filtered cursor.
    virtual int Seek(OdIndexSpec* spec, OdPositionSpec* position, int32_t offset, short mode,
                     OdIndexDataStream* key, OdIndexDataStream* data, unsigned short flag) = 0;
    // 34: positions on the first entry with the key, its data into result. -2026; -5104.
    virtual int SeekKey(OdIndexSpec* spec, OdPositionSpec* position, OdIndexDataStream* key,
                        OdRef& result) = 0;
    // 35: positions on the exact entry (the key alone for an extent index). -2026; -5104.
    virtual int SeekData(OdIndexSpec* spec, OdPositionSpec* position, OdIndexDataStream* key,
                         const OdRef& data) = 0;
    // 36: positions on the first entry that satisfies the search. -5107 for null.
    virtual int SeekSearch(OdIndexSpec* spec, OdPositionSpec* position, OdIndexSearchSpec* search,
                           OdRef& result) = 0;
    // 37: a cursor over the index carrying the logical index id, on no entry.
    virtual int CruCreate(short logicalIndexId, OdIndexSpec* spec, OdPositionSpec*& position) = 0;
    // 38: releases the cursor, destroys the position and nulls it. -5106.
    virtual int CruDelete(OdPositionSpec*& position) = 0;
    // 39: the target stands where the source stands. -5106; -5101.
    virtual int CruCopy(OdPositionSpec*& target, OdPositionSpec* source) = 0;
};
