// What persistent objects, references and sets need of transactions: the transaction of an
// operation, its resource for one database (queues of objects to store and delete at commit,
// default lock and watch), and the kernel root's registry entry of a resource, through which
// objects hold their resource without owning it. The transaction layer itself implements the
// abstract operations; making a transaction the thread's current one is done here.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odregistry.h>

#include <cstdint>

class OdBase;
class OdObject;
class OdRef;
class OdLockSpec;
struct OdWatchSpec;
class OdTransaction;
class OdTransactionResource;
class OdIndexService;

// Results of the transaction layer used by objects and sets.
inline constexpr int OdERR_NO_TRANS_RESOURCE = -4004;   // "no transaction resource available"
inline constexpr int OdERR_TRANS_NOT_ASSIGNED = -4006;  // "transaction is not assigned"
inline constexpr int OdERR_NOT_CURRENT_TRANS = -4007;   // "the transaction is not the current one"
// "embedding and referenced object use different transactions"
inline constexpr int OdERR_TRANS_MISMATCH = -4008;
// "attempt to use transaction API different to selected transaction behavior"
inline constexpr int OdERR_WRONG_TRANS_API = -4009;
inline constexpr int OdWARN_SHADOW_TRANS = 4001;  // "a shadow txn is been used"
inline constexpr int OdWARN_STORED_FLAT = 9000;   // store queued flat despite its depth
inline constexpr int OdWARN_CHECKPOINT = 9002;    // checkpoint reached and committed
inline constexpr int OdWARN_DELETED_FLAT = 9003;  // delete queued flat despite its depth

// The root's registry entry of one transaction resource: the resource, its transaction and a
// non-owning handle of its database.
struct ODCORE_EXPORT OdTransResEntry {
    OdTransactionResource* resource = nullptr;
    OdTransaction* transaction = nullptr;
    OdBaseHandle base;
};

class ODCORE_EXPORT OdTransaction {
public:
    virtual ~OdTransaction();

    // The transaction's resource for that database, or null when the database takes no part.
    virtual OdTransactionResource* GetResource(const OdBase* base) const = 0;

    // Under transaction behaviour 2: stores the calling thread's current transaction in
    // *previous, makes transaction current and returns 0; the caller puts *previous back with
    // OdRoot::SetCurrentTransaction. Under behaviours 0 and 1 (and without a kernel): -4007,
    // nothing changed.
    static int MakeCurrent(OdTransaction* transaction, OdTransaction** previous);

    // The transaction as the owner of locks and watches: taken from a per-process counter at
    // construction, never 0 (0 stands for work outside any transaction).
    uint32_t GetIdentity() const { return identity; }

private:
    static uint32_t NextIdentity();
    uint32_t identity = NextIdentity();
};

class ODCORE_EXPORT OdTransactionResource {
public:
    virtual ~OdTransactionResource();

    // 0 outside a transaction, the nesting level inside one.
    virtual int GetLevel() const = 0;
    // Non-zero for a shadow resource (which stores at once instead of queueing).
    virtual int IsShadow() const = 0;
    // Non-zero while objects are queued for the commit.
    virtual int HasQueuedObjects() const = 0;
    virtual OdTransaction* GetTransaction() const = 0;
    // The resource's entry in the root's registry, or null when it keeps none.
    virtual OdTransResEntry* GetRegistryEntry() const = 0;

    // Queue the object to be stored at commit (off the deletion list): 0, or 4001 from a shadow
    // resource, which queues nothing.
    virtual int QueueStore(OdObject* object) = 0;
    // Queue the deletion of the object or of a reference (off the store list): 0 or 4001.
    virtual int QueueDelete(OdObject* object) = 0;
    virtual int QueueDelete(const OdRef& ref) = 0;
    // Counts one operation toward the checkpoint: 0, or 9002 after committing there.
    virtual int CountOperation() = 0;
    // Takes the object off the store list at this level and every enclosing one.
    virtual void RemoveObject(OdObject* object) = 0;

    // The stored default requests, or null.
    virtual OdLockSpec* GetLockSpec() const = 0;
    virtual OdWatchSpec* GetWatchSpec() const = 0;

    // Registration of an index service whose transactional state follows this resource: a
    // resource that keeps a list of services adds or removes it there. This base: 0, nothing.
    virtual int AddIndexService(OdIndexService*) { return 0; }
    virtual int RemoveIndexService(OdIndexService*) { return 0; }
};
