// Transactions over one or more open databases. Each database takes part through one transaction
// resource (odtransres.h) that the transaction owns; the transaction keeps the nesting level and
// drives Begin, Prepare, Commit, Abort and CheckPoint over its resources in registration order,
// reporting a resource that drifts from its level. The same class serves client programs
// (transaction behaviours 1 and 2), every database handle (its own unnamed transaction) and the
// server side (one transaction per client).
//
// Also here: the kernel root's registry of transaction resources (OdTransResList), through whose
// items objects, references and sets hold their resource without owning it.
//
// Locks: each transaction has its own critical section (OdMTObj), always taken before the lock of
// a database: the level operations take the section and each resource takes its database's
// writer lock inside; DeregisterResource and the removal of a resource take the section and the
// database's reader lock inside. Code that holds a database's lock therefore never enters a
// transaction's section (OdBase::Close deregisters after leaving its lock). The root's registry
// is changed only inside critical section 0 of the root.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odobject.h>
#include <odcore/odregistry.h>
#include <odcore/odsortedlist.h>

#include <odbasics/odlinkedlist.h>
#include <odsys/odmtobj.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdBase;
class OdClient;
class OdObject;
class OdOnDemand;
class OdPtr2Surr;
class OdUpdateOpList;
class OdTransIndexServiceList;
class OdTransactionalService;
class OdResourceStorage;
class OdObjectSpace;
class OdRef;
class OdLockSpec;
struct OdWatchSpec;
class OdTransaction;
class OdTransactionResource;
class OdIndexService;

// Results of the transaction layer.
inline constexpr int OdERR_TRANS_LEVEL_OPEN = -4001;     // a setting changed while a level is open
inline constexpr int OdERR_TRANS_REGISTERED = -4003;     // database or resource registered already
inline constexpr int OdERR_NO_TRANS_RESOURCE = -4004;   // "no transaction resource available"
inline constexpr int OdERR_TRANS_LEVEL_DRIFT = -4005;    // a resource reports another level
inline constexpr int OdERR_TRANS_NOT_ASSIGNED = -4006;  // "transaction is not assigned"
inline constexpr int OdERR_NOT_CURRENT_TRANS = -4007;   // "the transaction is not the current one"
// "embedding and referenced object use different transactions"
inline constexpr int OdERR_TRANS_MISMATCH = -4008;
// "attempt to use transaction API different to selected transaction behavior"
inline constexpr int OdERR_WRONG_TRANS_API = -4009;
inline constexpr int OdERR_NO_TRANS_LEVEL = -4011;       // Commit, Abort or CheckPoint at level 0
inline constexpr int OdERR_BATCH_NOT_NESTED = -4013;     // a second level of batch resources
inline constexpr int OdERR_BASE_GONE = -2031;            // the database is null, not open or gone
inline constexpr int OdWARN_SHADOW_TRANS = 4001;  // "a shadow txn is been used": store at once
inline constexpr int OdWARN_STORED_FLAT = 9000;   // store queued flat despite its depth
inline constexpr int OdWARN_CHECKPOINT = 9002;    // checkpoint reached and committed
inline constexpr int OdWARN_DELETED_FLAT = 9003;  // delete queued flat despite its depth

// ---- the root's registry of transaction resources ---------------------------------------------

// One registered resource: the resource, its transaction and a non-owning handle of its
// database. A detached item keeps its place with all three cleared, so that holders that still
// point at it find nothing.
class ODCORE_EXPORT OdTransResListItem : public OdLinkedListItem {
public:
    OdTransResListItem() = default;
    // Takes the resource, its transaction and its database.
    explicit OdTransResListItem(OdTransactionResource* resource);
    ~OdTransResListItem() override;

    // Makes the item refer to another resource (its transaction and database too); null clears.
    void Rebind(OdTransactionResource* resource);

    OdTransactionResource* resource = nullptr;
    OdTransaction* transaction = nullptr;
    OdBaseHandle base;
};

// The process's registered resources (one list, held by the kernel root). Callers hold critical
// section 0 of the root's thread manager.
class ODCORE_EXPORT OdTransResList {
public:
    OdTransResList() = default;
    ~OdTransResList();  // deletes every item

    // 0 after appending an item for the resource; -2052 when it has one; -502 for null.
    int Add(OdTransactionResource* resource);
    // Deletes the resource's item: 0, or -502 for null or a resource without item.
    int Remove(OdTransactionResource* resource);
    // Clears the item's resource, transaction and database, keeping the item: 0 or -502.
    int Detach(OdTransactionResource* resource);
    // The first item whose resource is the given one, or null.
    OdTransResListItem* Find(const OdTransactionResource* resource) const;
    // Number of items, detached ones included.
    uint32_t Count() const;

    OdTransResList(const OdTransResList&) = delete;
    OdTransResList& operator=(const OdTransResList&) = delete;

private:
    OdLinkedList items;
};

// ---- transactions ------------------------------------------------------------------------------

class ODCORE_EXPORT OdTransaction : public OdMTObj {
public:
    // Empty resource list, level 0, shadow resources, no refresh on abort, no checkpoint, no
    // lock or watch spec; the name is copied (null: empty).
    explicit OdTransaction(const char* name = nullptr);
    // The same for the server side's transaction of a client, with an empty name.
    explicit OdTransaction(const OdClient* client);
    // Frees the specs, destroys the resources from the last to the first (each leaves
    // its database and the root's registry), clears the calling thread's current transaction when
    // it is this one; level -1.
    ~OdTransaction() override;

    // The binding layer's transaction that wraps this one: none here.
    virtual OdTransaction* Cast2d_Transaction() { return nullptr; }

    // The new level; -4013 for a second level with batch resources; -4007 when the transaction
    // is not current and the behaviour is not 2; -4004 without resources; a resource's error
    // (the resources that had begun are aborted, last first, and the level is unchanged) or
    // -4005 when a resource reports another level (that resource is aborted too).
    int Begin();
    // The vote: 2 without resources; otherwise the first vote other than 2, 1 ending the scan
    // (both resource kinds vote 0).
    int Prepare();
    // The level left open (0 after the outermost); -4011 at level 0; -4004 without resources;
    // -4007 as Begin. The level goes down first; every resource is called, also after a
    // failure; the last error wins; -4005 for a resource at another level. A failed commit
    // that leaves a resource's level open leaves the transaction's level open too.
    int Commit();
    int Abort();
    // Commits and reopens the current level on every resource: the level, or the last error.
    int CheckPoint();

    // The resource of that database, or null. Takes no lock.
    virtual OdTransactionResource* GetResource(const OdBase* base) const;
    // Makes the database take part: 0; -4003 when it has a resource here; -2031 for a database
    // that is null or not open; -4004 when no resource can be made; the server's answer for a
    // database reached through a server. objectSpace null lets the resource make its own.
    int RegisterResource(OdBase* base, OdObjectSpace* objectSpace);
    // Removes and destroys the database's resource: 0; -4004 when it has none here; -2031 when
    // the resource's database is gone; a server's refusal (the resource stays).
    int DeregisterResource(OdBase* base);

    // -4001 while a level is open, else 0. SetUseShadowIndexes replaces every resource by one of
    // the new kind (from the last to the first; the registry items follow); SetRefreshOnAbort and
    // SetCheckPoint pass the value to every resource (SetCheckPoint also when it is unchanged).
    int SetUseShadowIndexes(unsigned short value);
    int SetRefreshOnAbort(unsigned short value);
    int SetCheckPoint(unsigned short value);
    // Store a copy of the request (null clears) and hand it to every resource; 0 at any
    // level.
    int SetLockSpec(const OdLockSpec* spec);
    int SetWatchSpec(const OdWatchSpec* spec);

    // Takes a resource out of this transaction: its own list, its database's list and the root's
    // registry (the server is told when deleting and the resource's clean-up flag is set).
    // Called by DeregisterResource with deleting 1 and by a resource's destructor with 0. 0;
    // -2031 when the resource has no database; a server's refusal.
    int RemoveResource(OdTransactionResource* resource, int deleting);

    int GetLevel() const { return level; }
    unsigned short GetUseShadowIndexes() const { return useShadowIndexes; }
    unsigned short GetRefreshOnAbort() const { return refreshOnAbort; }
    unsigned short GetCheckPoint() const { return checkPoint; }
    const OdLockSpec* GetLockSpec() const { return lockSpec; }
    const OdWatchSpec* GetWatchSpec() const { return watchSpec; }
    const OdString& GetName() const { return name; }
    const OdClient* GetClient() const { return client; }
    const OdTransactionResourceList& GetResources() const { return resources; }

    // Under transaction behaviour 2: stores the calling thread's current transaction in
    // *previous, makes transaction current and returns 0; the caller puts *previous back with
    // OdRoot::SetCurrentTransaction. Under behaviours 0 and 1 (and without a kernel): -4007,
    // nothing changed.
    static int MakeCurrent(OdTransaction* transaction, OdTransaction** previous);
    // The transaction the calling thread is taking a resource out of, or null.
    static OdTransaction* WorkingTransaction();
    // The resource the calling thread's working transaction is taking out, or null.
    static const OdTransactionResource* ResourceBeingRemoved();

    // The transaction as the owner of locks and watches: taken from a per-process counter at
    // construction, never 0 (0 stands for work outside any transaction).
    uint32_t GetIdentity() const { return identity; }

    OdTransaction(const OdTransaction&) = delete;
    OdTransaction& operator=(const OdTransaction&) = delete;

protected:
    // Makes a resource of the configured kind (useShadowIndexes) for the database with the
    // transaction's settings, or null.
    virtual OdTransactionResource* MakeResource(OdBase* base, OdObjectSpace* objectSpace) const;

private:
    // Adds a made resource (inside the section): 0, -4004, -4003 or -2031 as RegisterResource.
    int AddResource(OdTransactionResource* resource);
    // Commit, Abort and CheckPoint share one shape; which says the resource operation.
    enum class LevelStep { Commit, Abort, CheckPoint };
    int EndLevel(LevelStep which);

    static uint32_t NextIdentity();

    const OdClient* client = nullptr;
    OdTransactionResourceList resources;
    int32_t level = 0;
    uint16_t useShadowIndexes = 1;
    uint16_t refreshOnAbort = 0;
    uint16_t checkPoint = 0;
    OdLockSpec* lockSpec = nullptr;
    OdWatchSpec* watchSpec = nullptr;
    OdString name;
    uint32_t identity = NextIdentity();
};

// ---- transaction resources ---------------------------------------------------------------------

// What the properties of a nested resource say: kind (0 batch, else shadow), refresh on abort and
// checkpoint.
struct OdTransProps {
    unsigned short useShadowIndexes = 1;
    unsigned short refreshOnAbort = 0;
    unsigned short checkPoint = 0;
};

// The part one database plays in one transaction: the levels open on it, the objects queued for
// storing (or, with refresh on abort, touched) and the references queued for deletion, the
// transaction's lock and watch specs, and a chain of nested resources for the inner
// levels. The kinds (odtransres.h) say what a level does: a batch resource queues and writes at
// the outermost commit, a shadow resource lets every change go to the database at once.
//
// Queuing runs under the callers' locks (the object interface holds the database's writer lock);
// the level operations Begin..CheckPoint take the writer lock themselves.
class ODCORE_EXPORT OdTransactionResource {
public:
    // Level 0, clean-up on, empty lists, no specs; the resource takes one count on the
    // object space, making one when none is given.
    OdTransactionResource(OdBase* base, OdObjectSpace* objectSpace);
    // Frees the nested chain and the specs, leaves its transaction (without deletion),
    // releases the object space, level -1; the objects list forgets what it still holds.
    virtual ~OdTransactionResource();

    // ---- queuing (always on the innermost resource of the chain) ----
    // Queue the object for storing (off the deletion queue): 0; a shadow resource answers 4001
    // and the caller stores at once.
    virtual int StoreObject(OdObject* object);
    // Queue the deletion of the object (off the store queue): 0 or 4001.
    virtual int DeleteObject(OdObject* object);
    // Queue the deletion of the object a reference names (off the store queue): 0 or 4001.
    virtual int DeleteOnDemand(const OdOnDemand& reference);
    // Takes the object off the store queue; with flag non-zero also queues its deletion under the
    // class id its object-space entry names (-2050 when it has no entry or no class, nothing
    // changed then).
    virtual int DeleteODMGObject(OdObject* object, int flag);
    // Refreshes and drops every queued object of this resource (last first, stopping at the first
    // failure); refresh on abort is off meanwhile and on afterwards.
    virtual int RefreshObjects();
    // Counts one queued store: 0, or 9002 after the automatic checkpoint it ran.
    virtual int CountStore();
    // Ends the resource's part in the database's storage (called by the kinds' destructors).
    virtual int Clean() = 0;
    virtual OdUpdateOpList* GetUpdateOpList() { return nullptr; }
    virtual OdTransIndexServiceList* GetTransIndexServiceList() { return nullptr; }
    // A shadow resource lists the index service for its transaction; a batch resource ignores it.
    virtual int AddIndexService(OdTransactionalService*) { return 0; }
    virtual int RemoveIndexService(OdTransactionalService*) { return 0; }
    // The kinds' level steps: the level reached, or for PrepareLevel the vote.
    virtual int BeginLevel() = 0;
    virtual int PrepareLevel() { return 0; }
    virtual int CommitLevel() = 0;
    virtual int AbortLevel() = 0;
    // CommitLevel, then BeginLevel when the commit did not fail.
    virtual int CheckPointLevel();

    // Non-zero while objects or deletions are queued here or in a nested resource.
    virtual int HasQueuedObjects() const;
    // Takes the object off the store queue of this resource and every nested one (one Forget
    // each): 0, or the first failure.
    virtual int RemoveObject(OdObject* object);

    // ---- the level operations the transaction calls (under the database's writer lock) ----
    int Begin();
    int Prepare();
    // Retried commits over several databases: a resource whose outermost level committed while
    // another database's commit failed (that resource's level stays open, and so does the
    // transaction) answers the retry's Commit, or the Abort instead, with 0: it has nothing left
    // to do until its next Begin. Without such a sibling a commit at level 0 stays -4011.
    int Commit();
    int Abort();
    int CheckPoint();
    // Begin, Commit and Abort for a caller that holds the writer lock of database (taken, not
    // refused): the same steps and answers without taking the lock once more. Where database
    // is null or not this resource's database (GetBase), they take the resource's lock as
    // Begin, Commit and Abort do.
    int BeginHeld(const OdBase* database);
    int CommitHeld(const OdBase* database);
    int AbortHeld(const OdBase* database);

    // -4001 while a level is open, else 0.
    int SetRefreshOnAbort(unsigned short value);
    int SetCheckPoint(unsigned short value);
    // Store a copy (null clears), free the old one: 0 at any level.
    int SetLockSpec(const OdLockSpec* spec);
    int SetWatchSpec(const OdWatchSpec* spec);

    int GetLevel() const { return level; }
    int IsShadow() const { return shadow; }
    unsigned short GetRefreshOnAbort() const { return refreshOnAbort; }
    unsigned short GetCheckPoint() const { return checkPoint; }
    unsigned short GetCleanUp() const { return cleanUp; }
    void SetCleanUp(unsigned short value) { cleanUp = value; }
    // The store count of an open level (1 = outermost), 0 when none is kept.
    int32_t GetStoreCount(int levelNumber) const;
    OdLockSpec* GetLockSpec() const { return lockSpec; }
    OdWatchSpec* GetWatchSpec() const { return watchSpec; }
    OdObjectSpace* GetObjectSpace() const { return objectSpace; }
    // The pointer/object-id map of the object space.
    OdPtr2Surr* GetSurrs() const;
    // The database while it is open, or null.
    OdBase* GetBase() const { return database.GetBase(); }
    OdTransaction* GetTransaction() const { return transaction; }
    void SetTransaction(OdTransaction* owner) { transaction = owner; }
    // The transaction whose locks and objects this resource's end cleans: its own, or, while the
    // transaction is taking it out and destroying it (the back pointer already cleared), that one.
    OdTransaction* EndingTransaction() const;
    uint32_t GetUserWord() const { return userWord; }
    void SetUserWord(uint32_t word) { userWord = word; }
    // The resource's own registry item.
    OdTransactionResourceHandle& GetHandle() { return handle; }
    const OdTransactionResourceHandle& GetHandle() const { return handle; }
    OdTransactionResource* GetNested() const { return nested; }
    // The resource at the end of the nested chain (this one without nesting).
    OdTransactionResource* Innermost();
    OdObjectSortList& GetObjects() { return objects; }
    OdRefSortList& GetRefs() { return refs; }

    // Where this resource's work meets the database's storage; null (the default) is the
    // database's own (odtransres.h). Not owned: it must outlive the resource, whose end still
    // writes through it.
    void SetStorage(OdResourceStorage* storage) { this->storage = storage; }
    OdResourceStorage* GetStorage() const { return storage; }

    // A batch resource for kind 0, else a shadow one, with the properties' refresh and checkpoint
    // and the database's default lock and watch specs; null when none can be made.
    static OdTransactionResource* MakeFromProps(OdBase* base, const OdTransProps& props,
                                                OdObjectSpace* objectSpace);

    OdTransactionResource(const OdTransactionResource&) = delete;
    OdTransactionResource& operator=(const OdTransactionResource&) = delete;

protected:
    // Nesting of both kinds: open one more nested resource at the end of the chain; merge the
    // innermost into its parent (objects, then deletions) and destroy it; drop the innermost.
    int OpenNested();
    int MergeInnermost();
    void DropInnermost();
    // The steps of Begin, Commit and Abort inside the database's writer lock.
    int BeginUnderLock();
    int CommitUnderLock();
    int AbortUnderLock();
    // Empties the queued objects (forgetting each) or refreshes them, by refresh on abort.
    int ReleaseOrRefresh();
    // The database handle: the base while open, else null.
    OdBase* Database() const { return database.GetBase(); }

    int32_t level = 0;
    uint16_t shadow = 0;
    uint16_t refreshOnAbort = 0;
    uint16_t cleanUp = 1;
    uint16_t checkPoint = 0;
    int32_t* storeCounts = nullptr;
    int32_t storeCountSize = 0;
    OdLockSpec* lockSpec = nullptr;
    OdWatchSpec* watchSpec = nullptr;
    OdObjectSortList objects;
    OdRefSortList refs;
    OdObjectSpace* objectSpace = nullptr;
    OdBaseHandle database;
    OdTransactionResource* nested = nullptr;
    OdTransaction* transaction = nullptr;
    uint32_t userWord = 0;
    OdTransactionResourceHandle handle;
    OdResourceStorage* storage = nullptr;
    // Retried commits over several databases: the outermost level committed, no level begun
    // since; whether another resource of the transaction still has a level open.
    bool committedOutermost = false;
    bool SiblingLevelOpen() const;
};
