// The two kinds of transaction resource and what they keep per level: a batch resource queues
// stores and deletions in memory and writes them all at the outermost commit inside one internal
// file transaction of the database; a shadow resource lets every store and deletion go to the
// database at once while the buffer cache, the update-operation list and the index services keep
// each level's changes apart until they are committed or aborted. Also here: the storage seam
// through which both reach the database (OdResourceStorage), the list of index services of a
// shadow resource, the update-operation list, and the class check of references read from
// buffers (OdCheckRefClass).
//
// The base resource, the nesting of resources and the queues are in odtransaction.h.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odsortedlist.h>
#include <odcore/odtransaction.h>

#include <odbasics/odvarray.h>
#include <odtypes/odobjid.h>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class OdBase;
class OdBucket;
class OdClassDict;
class OdMetaClass;
class OdObjDesc;
class OdObject;
class OdObjectDesc;
class OdPersClassBuffer;

// The transaction calls of an index service that takes part in transactions. The index-service
// interface provides them; -2999 ("not implemented") from a service counts as success.
class ODCORE_EXPORT OdTransactionalService {
public:
    virtual ~OdTransactionalService();
    // Non-zero when the service keeps transactional state and must be told of transactions.
    virtual int HasTransactions() = 0;
    // Make permanent, drop, or forget the resource's pending index changes: 0 or an error.
    virtual int CommitTransaction(OdTransactionResource* resource) = 0;
    virtual int AbortTransaction(OdTransactionResource* resource) = 0;
    virtual int DeleteTransaction(OdTransactionResource* resource) = 0;
};

// Where a resource's work meets its database's storage. The database's own storage (used when a
// resource is given none) goes through the handle: its internal file transaction and its object
// manager's Store and Delete at flat depth. The administration's collection of one commit into a
// storage session and the buffer cache's levels are the storage manager's: a storage that has
// none of them does nothing there and answers 0.
class ODCORE_EXPORT OdResourceStorage {
public:
    virtual ~OdResourceStorage();
    // Begin the internal file transaction, then the session collection: 0 or the error of the
    // step that failed (nothing is left begun then).
    virtual int BeginSession() = 0;
    // Commit the internal file transaction; when that fails cancel the collection and answer the
    // failure, else end the collection (its failure is the answer).
    virtual int CommitSession() = 0;
    // Abort the internal file transaction and cancel the collection.
    virtual void AbortSession() = 0;
    // Write or delete one object at flat depth: 0 or the storage manager's error.
    virtual int Store(OdObject* object) = 0;
    virtual int Delete(OdRef& ref) = 0;
    // Keep or drop the buffer cache's versions above a level.
    virtual int CommitBuffers(int level) = 0;
    virtual int AbortBuffers(int level) = 0;
    // Tell the administration that a batch resource's session transaction ends.
    virtual int DeleteSessionTransaction(OdTransactionResource* resource) = 0;
    // Drop the lock and watch entries the transaction holds in the object manager.
    virtual int CleanObjects(OdTransaction* transaction) = 0;
    // Rolled-back sessions: gives a stored object back the record address it had before the
    // session whose records were taken back wrote it. Nothing by default.
    virtual void RestoreRecordAddress(OdObject* object, uint32_t block);
};

// The database's own storage, which a resource uses when it is given none: the handle's internal
// file transaction with the administration's session collection around it, its object manager
// (-2012 from Store and Delete without one; its buffer cache keeps the levels) and the
// administration's session transactions and lock manager (whose Clean drops what a transaction
// holds). A part the database lacks answers 0.
class ODCORE_EXPORT OdDatabaseStorage : public OdResourceStorage {
public:
    explicit OdDatabaseStorage(OdBase* base);
    int BeginSession() override;
    int CommitSession() override;
    void AbortSession() override;
    int Store(OdObject* object) override;
    int Delete(OdRef& ref) override;
    int CommitBuffers(int level) override;
    int AbortBuffers(int level) override;
    int DeleteSessionTransaction(OdTransactionResource* resource) override;
    int CleanObjects(OdTransaction* transaction) override;
    void RestoreRecordAddress(OdObject* object, uint32_t block) override;

private:
    OdBase* base;
};

// ---- index services of a shadow resource -----------------------------------------------------

// Pointers to the services that take part in a transaction, in address order (the order in
// which they are told to commit, abort or forget it). Owns none of them.
class ODCORE_EXPORT OdTransIndexServiceList : public SortList {
public:
    explicit OdTransIndexServiceList(uint32_t capacity);
    ~OdTransIndexServiceList() override;

    // Only for a service with transactions: inserts it unless listed. The insert's result or 0.
    int Add(OdTransactionalService* service);
    // Only for a service with transactions: removes it when listed. 0 or the delete's result.
    int Remove(OdTransactionalService* service);
    // Every service in list order, also after a failure: the first non-zero answer, -2999
    // counting as success; 0 when all succeed.
    int CommitTransaction(OdTransactionResource* resource);
    int AbortTransaction(OdTransactionResource* resource);
    int DeleteTransaction(OdTransactionResource* resource);
    bool Contains(OdTransactionalService* service);
    OdTransactionalService* At(uint32_t position) const;

private:
    enum class Call { Commit, Abort, Delete };
    int CallAll(Call call, OdTransactionResource* resource);
};

// ---- update operations of a shadow resource --------------------------------------------------

// One store or delete queued by a bucket inside a shadow transaction: the object's reference, the
// object manager's descriptor at the operation's level, the bucket, kind and level, and a copy of
// the object's buffer (owned; null for a delete without one). The kinds carry out (Perform) or
// roll back (Abort) the operation into a level; the storage manager supplies them.
class ODCORE_EXPORT OdUpdateOp {
public:
    enum Kind : int32_t { Store = 0, Delete = 1 };
    OdUpdateOp(Kind kind, const OdRef& reference, int32_t level) :
        reference(reference), kind(kind), level(level) {}
    virtual ~OdUpdateOp();
    // Roll the operation back to the level.
    virtual void Abort(int32_t toLevel) = 0;
    // Commit the operation into the level (0 writes it to the database): 0, the warning 2052
    // when the object also has a version at that level, or an error.
    virtual int Perform(int32_t toLevel) = 0;

    OdRef reference;
    OdObjectDesc* descriptor = nullptr;
    OdBucket* bucket = nullptr;
    Kind kind;
    int32_t level;
    OdPersClassBuffer* buffer = nullptr;
};

inline constexpr int OdWARN_VERSION_AT_LEVEL = 2052;  // the object has a version at the level

// The operations in the order queued; the list owns them. Commit and Abort walk it from the
// newest back and keep or carry out only each object's newest operation.
class ODCORE_EXPORT OdUpdateOpList : public OdLList {
public:
    explicit OdUpdateOpList(uint32_t capacity);
    // Destroys the list's storage, not the operations (the outermost commit or abort has emptied
    // it).
    ~OdUpdateOpList() override;

    // Queues an operation at the end: 0 or the list's error (the operation is not taken then).
    int Append(OdUpdateOp* operation);
    // Queue a store / a delete of the object (OdStoreOp, OdDeleteOp of odbucket.h) with a copy
    // of the buffer (none for a delete without one). A queued store clears the deleted flag of
    // the buffer's cache entry, a queued delete with a buffer sets it. 0 or the list's error.
    int AddStore(int32_t level, OdBucket* bucket, OdPersClassBuffer* buffer,
                 const OdRef& reference, OdObjDesc* descriptor);
    int AddDelete(int32_t level, OdBucket* bucket, OdPersClassBuffer* buffer,
                  const OdRef& reference, OdObjDesc* descriptor);
    OdUpdateOp* At(uint32_t position) const;
    // Commit of the level above `level` (0: the outermost). Nested: each object's newest
    // operation above the level is performed into it and older ones on the same object are
    // destroyed; the warning 2052 once widens the walk to the operations of the level itself.
    // Outermost: the newest operation of each object is performed in queue order until one
    // answers non-zero; every operation is destroyed and the list emptied. The last non-zero
    // status met, 0 when none.
    int Commit(int32_t toLevel);
    // Rolls back and destroys the operations above the level (the newest of each object is
    // aborted); at level 0 the list is emptied.
    void Abort(int32_t toLevel);

private:
    void DestroyAt(uint32_t position);
    // At, read in place from the list's storage.
    OdUpdateOp* StoredAt(uint32_t position) const;
    // Takes the superseded operations (positions ascending) out of the list, destroying them in
    // that order.
    void RemoveSuperseded();
    // Indexes the operations from `start` to the end as the run at `level`; none when one of
    // them stands at another level.
    void IndexRun(uint32_t start, uint32_t from, int32_t level);
    void DropRun();
    void ReleaseLargeSet();

    SurrogateList handled;
    // The run of operations at positions [runStart, runEnd): all at runLevel and each on another
    // object, with the position of each object's operation. A commit into runLevel whose walk is
    // widened finds the run's operations that newer ones supersede through runIndex instead of
    // walking the run: at a long outer level every widened commit walked all of it. runLevel 0:
    // no run.
    std::unordered_map<uint64_t, uint32_t> runIndex;
    uint32_t runStart = 0;
    uint32_t runEnd = 0;
    int32_t runLevel = 0;
    // The objects met and the superseded positions of one pass, kept for the next pass.
    std::unordered_set<uint64_t> met;
    std::vector<uint32_t> superseded;
    // The outermost commit's walked operations as (object, position), kept for the next
    // outermost commit up to a bound (see ReleaseLargeSet).
    std::vector<std::pair<uint64_t, uint32_t>> walked;
};

// ---- the kinds --------------------------------------------------------------------------------

class ODCORE_EXPORT OdBatchTransaction : public OdTransactionResource {
public:
    // Reads "reverseStoreOrder" under [databases/<logical name>], then at the top level: true
    // stores the queued objects in ascending identity order at the commit.
    OdBatchTransaction(OdBase* base, OdObjectSpace* objectSpace);
    // Clean, then the base.
    ~OdBatchTransaction() override;

    int Clean() override;
    // Level + 1; a level above 1 opens a nested resource.
    int BeginLevel() override;
    // -4011 at level 0, -2031 without database. Inner levels merge into the parent; the
    // outermost writes the queued deletions, then the objects, inside one session. A failed
    // write keeps every queued object and deletion and level 1 open, so the commit can be
    // retried or aborted.
    int CommitLevel() override;
    // -4011 at level 0. Drops (or, with refresh on abort, refreshes) the innermost queues.
    int AbortLevel() override;
};

class ODCORE_EXPORT OdShadowTransaction : public OdTransactionResource {
public:
    // With a local database: an update-operation list and an index-service list of 100 each.
    OdShadowTransaction(OdBase* base, OdObjectSpace* objectSpace);
    // Clean, frees both lists, then the base.
    ~OdShadowTransaction() override;

    // 4001: the caller stores or deletes at once. With refresh on abort StoreObject still
    // records the object, to refresh it on abort.
    int StoreObject(OdObject* object) override;
    int DeleteObject(OdObject* object) override;
    int DeleteOnDemand(const OdOnDemand& reference) override;
    int Clean() override;
    OdUpdateOpList* GetUpdateOpList() override { return updateOps; }
    OdTransIndexServiceList* GetTransIndexServiceList() override { return indexServices; }
    int AddIndexService(OdTransactionalService* service) override;
    int RemoveIndexService(OdTransactionalService* service) override;
    int BeginLevel() override;
    int CommitLevel() override;
    int AbortLevel() override;

private:
    OdUpdateOpList* updateOps = nullptr;
    OdTransIndexServiceList* indexServices = nullptr;
};

// ---- references read from buffers --------------------------------------------------------------

// Whether a reference may stand in a member whose declared class is `expected`: 0 for an empty
// reference or class number 0, for the expected class itself, for an expected class that is not
// a user class (no look-up then), and for a class derived from it; -2037 for another class; the
// dictionary's error when the reference's class is unknown.
ODCORE_EXPORT int OdCheckRefClass(OdClassDict* dictionary, const OdRef& reference,
                                  OdMetaClass* expected);
