// Object descriptors: the lock table of one object that some transaction of a database has in
// use. The level-0 descriptor (OdObjectDesc) records which transactions have the object
// registered (OdClientInfo, with counters and cached rights), the granted locks and watches with
// reference counts and the deep requests that reached them, and the strongest lock held; it
// grants or refuses at once (a conflict is an error code, nothing waits), checks accesses against
// the locks of others and selects the watches an event goes to. Nested transaction levels put an
// OdTransObjDesc on top of it, which records the accesses its level was granted and places the
// implicit locks 0x101C / 0x200C on the level-0 descriptor.
//
// Descriptors have no lock of their own: the client object manager (odobjmgr.h) changes them
// under critical section 9 of the database's thread manager, the object manager under 11.
//
// Results used between the operations: 2001 the entry existed and its count changed, 2000 it
// existed and only its parents changed (or it stays for other parents), 2 the transaction had the
// object loaded already.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odlockspec.h>

#include <odbasics/memfile.h>
#include <odtypes/odobjid.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class OdBase;
class OdObjMgr;
class OdObjectDesc;
class OdMetaTypeHandle;

// Flags of a descriptor.
inline constexpr uint16_t OdDESC_DELETE_GRANTED = 0x0001;  // at this transaction level
inline constexpr uint16_t OdDESC_WRITE_GRANTED = 0x0002;
inline constexpr uint16_t OdDESC_READ_GRANTED = 0x0004;
inline constexpr uint16_t OdDESC_DELETED = 0x0008;         // the object was deleted
inline constexpr uint16_t OdDESC_TRANS_LEVEL = 0x0010;     // belongs to a nested level
inline constexpr uint16_t OdDESC_MARKED = 0x0020;          // visit mark of reference walks
inline constexpr uint16_t OdDESC_ABORTED = 0x0080;         // last write rolled back
inline constexpr uint16_t OdDESC_REFS_READ = 0x0100;
inline constexpr uint16_t OdDESC_KEYS_REGISTERED = 0x0200;
inline constexpr uint16_t OdDESC_REFS_CHANGED = 0x1000;
inline constexpr uint16_t OdDESC_KEYS_CHANGED = 0x2000;

// Reference flags the deep walks follow.
inline constexpr uint32_t OdREF_FOLLOW_SHALLOW = 0x0008;  // followed by shallow walks
inline constexpr uint32_t OdREF_ON_DEMAND = 0x0200;       // an on-demand (lazy) reference

// One transaction that has the object registered; an item of the descriptor's client list.
class ODCORE_EXPORT OdClientInfo {
public:
    explicit OdClientInfo(uint32_t transaction) : transaction(transaction) {}
    // Blocks of this size come from a per-thread cache of freed ones, since a grant makes one
    // and its release drops it (src/storage/odblockcache_p.h).
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    static constexpr uint16_t RightsSet = 0x4000;

    // Sets the rights bits (OdRights) and marks them set.
    void SetRights(uint16_t rightsBits) {
        rights = static_cast<uint16_t>(RightsSet | (rightsBits & 0x7));
    }
    void ClearRights() { rights = static_cast<uint16_t>(rights & ~(RightsSet | 0x7)); }
    bool HasRights() const { return (rights & RightsSet) != 0; }
    // Registrations count; a load registration also counts a load (saturating at 0xFE).
    void AddRegistration(uint16_t loadFlag);
    void DropRegistration(uint16_t loadFlag);
    // Decrement unless 0; the new count.
    uint16_t DecLocks() { return locks ? --locks : 0; }
    uint16_t DecWatches() { return watches ? --watches : 0; }
    // Loads, locks and watches all 0 (registrations play no part).
    bool IsEmpty() const { return loads == 0 && locks == 0 && watches == 0; }

    OdClientInfo* next = nullptr;
    uint32_t transaction = 0;
    uint16_t rights = 0;
    uint16_t registrations = 0;
    uint16_t watches = 0;
    uint16_t locks = 0;
    uint8_t loads = 0;
};

// The index keys registered for an object: a memory file with 64-byte segments that the index
// code writes and reads.
class ODCORE_EXPORT OdKeyReg : public MemFile {
public:
    OdKeyReg() : MemFile(0, 64) {}
};

// Holder of at most one key file. Assigning a holder without a file deletes this one's file;
// assigning one with a file copies its whole contents to this file's current position (0 for a
// new file).
class ODCORE_EXPORT OdKeyRegs {
public:
    OdKeyRegs() = default;
    OdKeyRegs(const OdKeyRegs&) = delete;
    ~OdKeyRegs() { delete file; }
    OdKeyRegs& operator=(const OdKeyRegs& other);

    // The file at position 0, or null.
    OdKeyReg* Rewind();
    OdKeyReg* GetFile() const { return file; }
    // Makes the file when there is none.
    OdKeyReg* Provide();

private:
    OdKeyReg* file = nullptr;
};

// A reference the object holds as last read, with its reference flags.
struct OdDescRef {
    OdRef ref;
    uint32_t flags = 0;
};

// The strongest lock held on an object. Reset: owner 0, no lock, user 0, flag 0xFD (anything but
// 1 means not persistent).
struct OdMaxLock {
    void Reset() {
        owner = 0;
        mode = OdNO_LOCK_MODE;
        user = 0;
        persistent = 0xFD;
    }
    void Take(const OdLockEntry& entry) {
        owner = entry.owner;
        mode = entry.mode;
        user = entry.user;
        persistent = entry.persistent;
    }
    // The record as a held entry for the rules of odlockspec.h.
    OdLockEntry AsEntry() const {
        OdLockEntry entry(mode, owner);
        entry.user = user;
        entry.persistent = persistent;
        return entry;
    }

    uint32_t owner = 0;
    uint16_t mode = OdNO_LOCK_MODE;
    int16_t user = 0;
    uint8_t persistent = 0xFD;
};

class ODCORE_EXPORT OdObjDesc {
public:
    OdObjDesc() = default;
    OdObjDesc(const OdObjDesc&) = delete;
    OdObjDesc& operator=(const OdObjDesc&) = delete;
    // Sets the flags to 0xFFFF before the members go.
    virtual ~OdObjDesc();

    virtual OdObjectDesc* GetObjectDesc() = 0;
    virtual OdObjDesc* GetLower() = 0;
    virtual OdMetaTypeHandle* GetClassHandle() = 0;
    virtual void SetClassHandle(OdMetaTypeHandle* handle) = 0;
    virtual OdRef* GetRef() = 0;
    // At least n client infos.
    virtual bool HasClients(int n) = 0;
    virtual bool HasLocks() = 0;
    virtual bool HasWatches() = 0;
    virtual uint16_t GetLevel() const = 0;
    virtual void Mark() { flags |= OdDESC_MARKED; }
    virtual void Unmark() { flags = static_cast<uint16_t>(flags & ~OdDESC_MARKED); }
    virtual bool IsMarked() { return (flags & OdDESC_MARKED) != 0; }

    // Registers transaction t, with a lock and/or a watch (null, or a lock of mode 0x03F7 or a
    // watch of mode 0, count as absent) after an access check. 0, 2 when t had the object loaded,
    // or -2017, -2040, -2041, -2042, -2310; a refused grant changes nothing. *lock / *watch is
    // set to null when the object already held that request (a deep walk stops there).
    virtual int Register(uint32_t t, OdLockDesc** lock, OdWatchDesc** watch, uint16_t access,
                         uint16_t loadFlag, OdObjDesc* parent, OdClientInfo** info) = 0;
    // Drops one registration of t: 0, or -2051 when t has none.
    virtual int Unregister(uint32_t t, uint16_t loadFlag) = 0;
    // Drops t with everything it holds on the object: 0, or -2051.
    virtual int RemoveClient(uint32_t t) = 0;
    // Access word of odlockspec.h against the locks of others: 0, -2017, -2040.
    virtual int CheckAccess(uint32_t t, uint16_t access) = 0;
    // 0 when the lock would be granted, -2040 or -2041.
    virtual int TestLock(const OdLockDesc* lock) = 0;
    // Grants without a new registration; results as Register.
    virtual int LockWatch(OdLockDesc** lock, OdWatchDesc** watch, OdObjDesc* parent) = 0;
    // Releases a lock: 2000 when the entry stays for other parents, else the count the entry
    // still stands for (0 when it was removed); -2045 when there is no such entry.
    virtual int Unlock(OdLockDesc* lock, OdObjDesc* parent, uint16_t force) = 0;
    // Releases a watch: 2000, 2001, 0; -2046.
    virtual int UnsetWatch(OdWatchDesc* watch, OdObjDesc* parent, uint16_t force) = 0;
    // Sends an event to the matching watches (odobjmgr.h: the manager's note sink); the result of
    // the last note sent, 0 when none.
    virtual int NotifyWatchers(uint16_t event, const void* objectData, uint32_t ownerFilter,
                               uint32_t ownerExcluded, OdDepthMode depth, uint16_t lockMode) = 0;
    // The descriptor for a nested level (odobjdesc.cpp).
    virtual OdObjDesc* PushLevel(uint16_t level) = 0;
    // Ends this descriptor's level into newLevel; the descriptor that stands for the object
    // afterwards (the caller replaces its pointer).
    virtual OdObjDesc* EndLevel(uint16_t newLevel, uint16_t commit) = 0;
    virtual OdObjMgr* GetManager() = 0;

    // The i-th reference as last read: 0, non-zero past the end.
    int RefAt(int i, OdRef& out, uint32_t& refFlags) const;
    void AddRef(const OdRef& ref, uint32_t refFlags) { references.push_back({ref, refFlags}); }
    void ClearRefs() { references.clear(); }
    // The highest descriptor of the chain.
    OdObjDesc* GetTop();
    void SetGeneration(uint16_t value) { generation = value; }
    void MarkAborted(uint16_t currentGeneration) {
        if (generation == currentGeneration) flags |= OdDESC_ABORTED;
    }
    // False only when references were read and keys registered and not rolled back since.
    bool NeedsRead() const;

    std::vector<OdDescRef> references;
    OdKeyRegs keys;
    uint16_t flags = 0;
    uint16_t generation = 0;
    OdObjDesc* upper = nullptr;
    uint16_t properties = 0;
};

// The level-0 descriptor: one per object and database, kept by the client object manager.
class ODCORE_EXPORT OdObjectDesc final : public OdObjDesc {
public:
    OdObjectDesc(const OdRef& reference, OdMetaTypeHandle* classHandle, OdObjMgr* manager);
    // Deletes client infos, watches and locks (in this order).
    ~OdObjectDesc() override;
    // Blocks of this size come from a per-thread cache of freed ones, since a grant makes one
    // and its release drops it (src/storage/odblockcache_p.h).
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    OdObjectDesc* GetObjectDesc() override { return this; }
    // Pins held by queued update operations (OdStoreOp): a pinned descriptor stays in the
    // object manager's list without clients, since an operation keeps pointers to it.
    void Pin() { ++pins; }
    void Unpin() {
        if (pins) --pins;
    }
    bool Pinned() const { return pins != 0; }
    OdObjDesc* GetLower() override { return nullptr; }
    OdMetaTypeHandle* GetClassHandle() override { return classHandle; }
    void SetClassHandle(OdMetaTypeHandle* handle) override { classHandle = handle; }
    OdRef* GetRef() override { return &reference; }
    bool HasClients(int n) override;
    bool HasLocks() override { return locks != nullptr; }
    bool HasWatches() override { return watches != nullptr; }
    uint16_t GetLevel() const override { return 0; }

    int Register(uint32_t t, OdLockDesc** lock, OdWatchDesc** watch, uint16_t access,
                 uint16_t loadFlag, OdObjDesc* parent, OdClientInfo** info) override;
    int Unregister(uint32_t t, uint16_t loadFlag) override;
    int RemoveClient(uint32_t t) override;
    int CheckAccess(uint32_t t, uint16_t access) override;
    int TestLock(const OdLockDesc* lock) override;
    int LockWatch(OdLockDesc** lock, OdWatchDesc** watch, OdObjDesc* parent) override;
    int Unlock(OdLockDesc* lock, OdObjDesc* parent, uint16_t force) override;
    int UnsetWatch(OdWatchDesc* watch, OdObjDesc* parent, uint16_t force) override;
    int NotifyWatchers(uint16_t event, const void* objectData, uint32_t ownerFilter,
                       uint32_t ownerExcluded, OdDepthMode depth, uint16_t lockMode) override;
    // Level 0 gives this descriptor; a higher level a new descriptor on top.
    OdObjDesc* PushLevel(uint16_t level) override;
    OdObjDesc* EndLevel(uint16_t, uint16_t) override { return this; }
    OdObjMgr* GetManager() override { return manager; }

    const OdMaxLock& GetMaxLock() const { return maxLock; }
    uint32_t GetMaxLockOwner() const { return maxLock.owner; }
    // The first client info of t and its position (the list length when absent).
    OdClientInfo* FindClientInfo(uint32_t t, int* position = nullptr) const;
    OdClientInfo* ClientInfoAt(int n) const;
    OdLockListEntry* LockAt(int n) const;
    OdWatchListEntry* WatchAt(int n) const;
    int AddClientInfo(OdClientInfo* info);
    int RemoveClientInfo(OdClientInfo* info);

    // The table operations under the slots; request already carries owner, mode, depth, flag,
    // user and origin. AddLock: 0, 2000, 2001, -2041 or the class-level refusal.
    int AddLock(OdLockListEntry& request, OdObjDesc* parent);
    // 0 (removed), 2000 (stays), 2001 (count lowered), -2045.
    int RemoveLock(OdLockListEntry& request, OdObjDesc* parent, uint16_t force);
    int AddWatch(OdWatchListEntry& request, OdObjDesc* parent);
    int RemoveWatch(OdWatchListEntry& request, OdObjDesc* parent, uint16_t force);
    void RecomputeMaxLock();
    // Rights of t for an access kind (OdAccess): 0, -2017 on a deleted object, -2310.
    int CheckRights(uint32_t t, uint16_t access);

private:
    int GrantSteps(uint32_t t, OdLockDesc** lock, OdWatchDesc** watch, OdObjDesc* parent,
                   bool registration, uint16_t loadFlag, OdClientInfo** info);
    bool IsSole(uint32_t t) const;
    int16_t CurrentUser() const;
    // Tells the watchers of the object (through its class's open bucket) that a lock went.
    void TellUnlocked(const OdLockDesc& lock);

    OdMaxLock maxLock;
    OdRef reference;
    OdMetaTypeHandle* classHandle = nullptr;
    OdLockListEntry* locks = nullptr;
    OdWatchListEntry* watches = nullptr;
    OdClientInfo* clients = nullptr;
    OdObjMgr* manager = nullptr;
    uint32_t pins = 0;
};

// The descriptor of one nested transaction level on top of an object's chain. It answers most
// questions by asking the descriptor below; it keeps its level's access flags and its own copies
// of references, key registrations and properties.
class ODCORE_EXPORT OdTransObjDesc : public OdObjDesc {
public:
    OdTransObjDesc(uint16_t level, OdObjDesc* lower);
    // The links are not followed.
    ~OdTransObjDesc() override = default;
    // From the per-thread cache of freed blocks, as the level-0 descriptor: every store in a
    // transaction pushes one, and the outermost commit drops them.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    OdObjectDesc* GetObjectDesc() override;
    OdObjDesc* GetLower() override { return lower; }
    OdMetaTypeHandle* GetClassHandle() override { return lower->GetClassHandle(); }
    void SetClassHandle(OdMetaTypeHandle* handle) override { lower->SetClassHandle(handle); }
    OdRef* GetRef() override { return lower->GetRef(); }
    bool HasClients(int n) override { return lower->HasClients(n); }
    bool HasLocks() override { return lower->HasLocks(); }
    bool HasWatches() override { return lower->HasWatches(); }
    uint16_t GetLevel() const override { return level; }
    void Mark() override { lower->Mark(); }
    void Unmark() override { lower->Unmark(); }
    bool IsMarked() override { return lower->IsMarked(); }

    int Register(uint32_t t, OdLockDesc** lock, OdWatchDesc** watch, uint16_t access,
                 uint16_t loadFlag, OdObjDesc* parent, OdClientInfo** info) override {
        return lower->Register(t, lock, watch, access, loadFlag, parent, info);
    }
    int Unregister(uint32_t t, uint16_t loadFlag) override {
        return lower->Unregister(t, loadFlag);
    }
    int RemoveClient(uint32_t t) override { return lower->RemoveClient(t); }
    // Grants the access at this level: already granted 0; otherwise the lower descriptor's check,
    // and for write or delete an implicit lock on the level-0 descriptor (-2040, -2041, -2042).
    int CheckAccess(uint32_t t, uint16_t access) override;
    int TestLock(const OdLockDesc* lock) override { return lower->TestLock(lock); }
    int LockWatch(OdLockDesc** lock, OdWatchDesc** watch, OdObjDesc* parent) override {
        return lower->LockWatch(lock, watch, parent);
    }
    int Unlock(OdLockDesc* lock, OdObjDesc* parent, uint16_t force) override {
        return lower->Unlock(lock, parent, force);
    }
    int UnsetWatch(OdWatchDesc* watch, OdObjDesc* parent, uint16_t force) override {
        return lower->UnsetWatch(watch, parent, force);
    }
    int NotifyWatchers(uint16_t event, const void* objectData, uint32_t ownerFilter,
                       uint32_t ownerExcluded, OdDepthMode depth, uint16_t lockMode) override {
        return lower->NotifyWatchers(event, objectData, ownerFilter, ownerExcluded, depth,
                                     lockMode);
    }
    OdObjDesc* PushLevel(uint16_t newLevel) override;
    // Commit merges the level into the next existing level below (or relabels it); ending into
    // level 0, or an abort, of the descriptor right above level 0 releases the implicit locks
    // (placed for owner = the manager's current transaction) and folds the descriptor away.
    OdObjDesc* EndLevel(uint16_t newLevel, uint16_t commit) override;
    OdObjMgr* GetManager() override { return lower->GetManager(); }

private:
    uint16_t level;
    OdObjDesc* lower;
};
