// The client object manager of one open local database: the object descriptors of odobjdesc.h in
// a list sorted by object reference, made when a transaction first registers an object and
// deleted when the last transaction has left it; the release of lock and watch requests along
// the references of an object (the tree release); dropping everything a transaction holds when it
// ends (Clean); and the generation of file transactions, so that descriptors whose writes were
// rolled back are read again.
//
// Sections of the database's thread manager: 9 guards the list and all descriptors, 11 is the
// object manager's; RegisterClient and UnLockWatchTree enter 11 before 9, the others only 9.
// Without a database (benchmarks, tests of the tables) no section is taken, the current
// transaction is 0 and the current user -3.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odobjdesc.h>

#include <odstore/transact.h>

#include <atomic>
#include <cstdint>
#include <vector>

class OdBase;
class OdMgr;
class OdObjectState;
class OdStateClientDirectory;
class OdClientId;
class OdTransaction;

// Critical sections of a database's thread manager used here.
inline constexpr uint32_t OdCSObjMgr = 9;
inline constexpr uint32_t OdCSOdMgr = 11;

// A new descriptor was made (a success).
inline constexpr int OdNEW_OBJECT_DESC = 2701;

// The class-level lock counters of the object manager: every lock entry a descriptor adds is
// registered with its class, and released when the entry goes. A refusal (-2042) stops the grant.
class ODCORE_EXPORT OdClassLockRegistry {
public:
    virtual ~OdClassLockRegistry();
    virtual int RegisterObjectLock(OdObjectDesc& descriptor, const OdLockDesc& lock) = 0;
    virtual int UnRegisterObjectLock(OdObjectDesc& descriptor, const OdLockDesc& lock) = 0;
};

// Where watch notes go: the pending-exception object of the database hands them to the
// watcher's callbacks. kind is the event, or 3 for a store note that carries the object data.
class ODCORE_EXPORT OdWatchNoteSink {
public:
    virtual ~OdWatchNoteSink();
    virtual int Watch(uint32_t owner, const OdRef& object, const OdRef& origin, uint16_t kind,
                      OdDepthMode depth, uint16_t lockMode, const OdWatchSpec& spec,
                      const void* objectData) = 0;
};

// The descriptors sorted by reference (three-way comparison of OdRef); owns them. Each place
// holds a descriptor with its reference packed into one 64-bit key (high word, low word,
// database number: the order of OrderOfRefs), so a search compares keys in one array and never
// reads the descriptors. A descriptor's identity never changes while it is listed (its block
// and class may). The places lie in one array with free places in front and behind: an
// insertion or removal moves the shorter side, and insertions in the front half of a list of 16
// or more open free places in front of half its count when there are none (descending ids at
// the front then cost no more than ascending ones at the back).
class ODCORE_EXPORT OdObjDescList {
public:
    explicit OdObjDescList(uint32_t capacity = 100);
    OdObjDescList(const OdObjDescList&) = delete;
    OdObjDescList& operator=(const OdObjDescList&) = delete;
    ~OdObjDescList();

    // Deletes every descriptor, then empties the list. 0.
    int Clear();
    uint32_t GetCount() const { return count; }
    // 0 with the descriptor at i; non-zero past the end.
    int GetDesc(uint32_t i, OdObjectDesc*& out) const;
    // 0; -502 past the end (i above the count), -501 without memory (nothing changes).
    int InsertDesc(uint32_t i, OdObjectDesc* descriptor);
    // -2005 when there is no element at i; the element is deleted when it is the descriptor
    // given (a different one raises the assertion and is left alone), then removed. 0.
    int RemoveDesc(uint32_t i, OdObjectDesc* descriptor);
    // 0 with the descriptor and its position, or -2050 with the insertion position.
    int SearchDesc(const OdRef& reference, OdObjectDesc*& out, uint32_t* position);
    // The count as the last change left it, for a reader outside the manager's section (the
    // list changes under it): a look-up that reads 0 finds nothing without searching.
    uint32_t CountSeen() const { return seen.load(std::memory_order_acquire); }

private:
    struct Place {
        uint64_t key;
        OdObjectDesc* descriptor;
    };
    static constexpr uint32_t kMinFrontRoom = 16;
    Place* First() { return places.data() + head; }
    const Place* First() const { return places.data() + head; }
    // Moves the descriptors back by half their count; false without the memory.
    bool OpenFrontRoom();

    void Publish() { seen.store(count, std::memory_order_release); }

    std::vector<Place> places;  // head free places, count descriptors, free room
    uint32_t head = 0;
    uint32_t count = 0;
    std::atomic<uint32_t> seen{0};  // count, as CountSeen reads it
};

class ODCORE_EXPORT OdObjMgr {
public:
    explicit OdObjMgr(OdBase* base);
    OdObjMgr(const OdObjMgr&) = delete;
    OdObjMgr& operator=(const OdObjMgr&) = delete;
    // Deletes all descriptors.
    ~OdObjMgr();

    // 0 and the descriptor, or -2050 (section 9).
    int SearchInfo(const OdRef& reference, OdObjDesc*& out);
    // The i-th descriptor in reference order; the caller holds section 9. Non-zero past the end.
    int GetDescAt(uint32_t i, OdObjDesc*& out) const;
    uint32_t GetDescCount() const { return descriptors.GetCount(); }

    // Registers transaction t on the object, making its descriptor when it has none, with an
    // optional lock and watch. 2701 for a new descriptor, else 0 or 2; a failure leaves no new
    // descriptor behind (descriptor and *info null then).
    int RegisterClient(const OdRef& reference, uint32_t t, OdObjDesc*& descriptor,
                       OdLockDesc* lock, OdWatchDesc* watch, uint16_t access, uint16_t loadFlag,
                       OdMetaTypeHandle* classHandle, OdClientInfo** info);
    // -2050 without descriptor; else Unregister's result; an emptied descriptor is deleted.
    int UnregisterClient(const OdRef& reference, uint32_t t, uint16_t loadFlag);
    // Releases requests of the current transaction with force 1. -2045 (lock given) or -2046
    // (only a watch given) for an object without descriptor.
    int UnLockWatch(const OdRef& reference, const OdLockSpec* lock, const OdWatchSpec* watch);
    // Releases the lock and/or watch on the object and, by their depth, along its references.
    // Force 0 when a parent stopped referring to the object. A descriptor left without clients
    // is deleted. The lock result when negative, else the watch result when negative, else 0.
    int UnLockWatchTree(const OdRef& reference, OdLockDesc* lock, OdWatchDesc* watch,
                        OdObjDesc* parent, uint16_t force);
    // Fills the state record from the object's descriptor (section 9); client, when given, is
    // the asking client. -2002 for an entry record (kinds 2 and 4) or no record, nothing filled;
    // -2050 when the object has no descriptor.
    int GetObjectInfo(const OdRef& reference, OdObjectState* state, const OdClientId* client);
    // Drops everything transaction t holds; descriptors left without clients are deleted. 0.
    int Clean(uint32_t t);
    int Clean(const OdTransaction* transaction);

    // File-transaction events: a start raises the generation (skipping 0); an abort marks the
    // descriptors written in this generation.
    void StartedTransaction();
    void CommittedTransaction() {}
    void AbortedTransaction();
    uint16_t GetGeneration() const { return generation; }
    // A callback for the storage layer's chain that reports to this manager, then to next.
    static TransactionCallback* CreateTransactionCallback(OdObjMgr* manager,
                                                          TransactionCallback* next);

    // What descriptors ask of the database. Without a database the current transaction is the
    // one set here (a server acting for one client at a time, the benchmark); 0 at first.
    OdBase* GetBase() const { return base; }
    void SetCurrentTransaction(uint32_t t) { ownTransaction = t; }
    uint32_t CurrentTransaction() const;
    int16_t CurrentUser() const;
    // ---- log-in (odlogin.cpp) ----
    // The user of this process's log-in, which CurrentUser answers for a transaction of no
    // connected client (a served client's transaction answers its client's user).
    void SetLoggedInUser(int16_t user) { loggedInUser = user; }
    int CurrentLevel() const;
    // CurrentTransaction and CurrentLevel from one look-up of the database's current transaction
    // (a record read asks for both).
    uint32_t CurrentTransactionAndLevel(int16_t& level) const;
    bool IsAuthorizationEnabled() const { return authorization; }
    void SetAuthorizationEnabled(bool enabled) { authorization = enabled; }
    OdClassLockRegistry* GetClassLocks() const { return classLocks; }
    void SetClassLocks(OdClassLockRegistry* registry) { classLocks = registry; }
    OdWatchNoteSink* GetNoteSink() const { return noteSink; }
    void SetNoteSink(OdWatchNoteSink* sink) { noteSink = sink; }
    // The object manager of the same database (not owned): an unlock tells the watchers through
    // the bucket of the object's class when the bucket is open. Null: descriptors tell their own
    // watches only.
    OdMgr* GetObjectManager() const { return objectManager; }
    void SetObjectManager(OdMgr* manager) { objectManager = manager; }

    // Object-state records: the connected clients of the database (not owned; null in a
    // database used only in this process, where no transaction belongs to a connected client).
    const OdStateClientDirectory* GetClientDirectory() const { return clientDirectory; }
    void SetClientDirectory(const OdStateClientDirectory* directory) {
        clientDirectory = directory;
    }

    void BeginSection(uint32_t section, const char* caller) const;
    void EndSection(uint32_t section, const char* caller) const;

    // A queued update operation pins the descriptor it keeps (it is never removed while pinned)
    // and unpins it when performed or destroyed: the descriptor is removed then when nothing
    // else uses it.
    void Pin(OdObjectDesc* descriptor);
    void Unpin(OdObjectDesc* descriptor);
    // UnregisterClient(reference, t, loadFlag) and then Unpin(pinned) (null: none), under one
    // hold of both sections and with one search of the list where the reference names the
    // pinned descriptor: a performed operation's last steps. UnregisterClient's result.
    int UnregisterAndUnpin(const OdRef& reference, uint32_t t, uint16_t loadFlag,
                           OdObjectDesc* pinned);

private:
    int RemoveIfUnused(OdObjectDesc* descriptor, bool searchAgain, uint32_t position);

    OdBase* base;
    OdObjDescList descriptors;
    uint16_t generation = 1;
    uint32_t ownTransaction = 0;
    bool authorization = false;
    std::atomic<int16_t> loggedInUser{-3};  // OdUSER_ANY: nobody logged in
    OdClassLockRegistry* classLocks = nullptr;
    OdWatchNoteSink* noteSink = nullptr;
    OdMgr* objectManager = nullptr;
    const OdStateClientDirectory* clientDirectory = nullptr;  // object-state records
};
