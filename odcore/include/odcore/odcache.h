// The buffer cache of a database: record images keyed by object id, owning transaction and
// nesting level. An image is filled once from the data file and shared by every object buffer
// bound to it (link counts); a writer inside a transaction gets a private copy at its level.
// A reader that finds an image another thread is still filling waits on the entry's wait lock
// (a condition, woken when the filler lets go) and then uses the filled image.
//
// Owners are opaque 32-bit transaction identities supplied by the caller (0: none, shared image).
#pragma once

#include <odcore/odbuffer.h>
#include <odcore/odcore_export.h>

#include <odbasics/memfile.h>
#include <odsys/odsynchro.h>
#include <odtypes/odobjid.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class OdThreadMgr;
class OdTypeMgr;

// Registration modes.
enum : uint16_t {
    OdREG_READ = 0,          // shared image; a version marked deleted is returned (flag visible)
    OdREG_WRITE_COPY = 1,    // private version initialised from the visible version
    OdREG_WRITE_NEW = 2,     // private version, not initialised; a deleted one is revived
    OdREG_READ_UPDATE = 4,   // as read, but a deleted version is refused
};

// The wait lock of a cache entry: held by the thread that fills the image. Waiters block on a
// condition until the owner lets go.
class ODCORE_EXPORT OdBusyWaitCS : public OdCritSect {
public:
    OdBusyWaitCS();
    ~OdBusyWaitCS() override;
    void Begin() override;
    void Exit() override;
    // Takes the lock when free; returns the previous owner (a default id when the caller got it).
    std::thread::id TryOwn();
    std::thread::id Owner();
    // Threads blocked in Begin.
    int Waiters();
    // Blocks until at least count threads wait or the bound (milliseconds) passes; true when
    // reached. For observation.
    bool WaitForWaiters(int count, uint32_t milliseconds);

private:
    // The owner is read and taken without the mutex (an image filled by the only thread that
    // asks for it never waits); the mutex and the condition serve the threads that wait.
    // waiters is raised under the mutex before a waiter tests the owner, and Exit reads it after
    // it cleared the owner: either the waiter sees the lock free or Exit wakes it.
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<std::thread::id> owner{};
    std::atomic<int> waiters{0};
};

class ODCORE_EXPORT OdBufInfo {
public:
    OdBufInfo(uint32_t growth, uint16_t prefix, uint32_t initialSize);
    ~OdBufInfo();

    void Reset();
    // Data length := len when larger; the memory grows to P + len. False when it cannot grow.
    bool Grow(uint32_t len);
    void SetDataLen(uint32_t total);
    uint32_t StoreValue(uint32_t offset, const void* value, uint8_t type, const OdTypeMgr& tm,
                        uint32_t count);
    uint32_t LoadValue(uint32_t offset, void* value, uint8_t type, const OdTypeMgr& tm,
                       uint32_t count);
    uint32_t Reserve(uint32_t offset, uint32_t n);
    uint32_t WriteHeader(const OdRecordHeader& header);
    uint32_t ReadHeader(OdRecordHeader& header);

    uint16_t IncrementLinkCount();
    uint16_t DecrementLinkCount();
    void Hold();
    std::thread::id SetWaitForOtherThreadsIfAvailable();
    void Wait();

    bool IsDeleted() const { return (status[1] & 1) != 0; }
    void SetDeleted(bool on) { status[1] = on ? (status[1] | 1) : (status[1] & ~1); }
    uint16_t LinkCount() const { return linkCount; }

    OdObjId objectId;
    uint32_t owner = 0;
    void* objectEntry = nullptr;  // the object manager's in-memory entry (not stored)
    MemFile image;
    uint32_t dataLength = 0;
    std::atomic<uint16_t> linkCount{0};  // bit 15: hold flag; changed by compare-exchange
    int16_t level = 0;
    uint16_t prefixLength = 0;
    uint8_t status[2] = {0, 0};
    OdBusyWaitCS waitLock;

    OdBufInfo(const OdBufInfo&) = delete;
    OdBufInfo& operator=(const OdBufInfo&) = delete;
};

class ODCORE_EXPORT OdBufferCollection {
public:
    // threadMgr: whose critical section 8 guards the lists (null: a section of its own).
    OdBufferCollection(OdThreadMgr* threadMgr, uint16_t spareLimit);
    ~OdBufferCollection();

    void Init(uint32_t growth, uint16_t prefix, uint32_t initialSize);
    OdBufInfo* Register(OdObjId& id, uint32_t owner, int16_t level, uint16_t& hit,
                        uint32_t initialSize, uint16_t unused, uint16_t mode);
    void Release(OdBufInfo* entry);
    int DownLevel(OdBufInfo* entry, int16_t level);
    void Abort(int16_t level);
    void Commit(int16_t level);

    // Whether any entry (of any owner and level) holds an image of the object now.
    bool Holds(const OdObjId& id);

    // Observation.
    uint32_t ActiveCount();
    uint32_t SpareCount();
    OdBufInfo* ActiveAt(uint32_t index);
    uint16_t PrefixLength() const { return prefixLength; }

    OdBufferCollection(const OdBufferCollection&) = delete;
    OdBufferCollection& operator=(const OdBufferCollection&) = delete;

private:
    // The entries of one object id, in the order of the cache's comparison (owner, level).
    using Group = std::vector<OdBufInfo*>;
    using GroupMap = std::map<uint64_t, Group>;
    // index and insert are positions in the group of the probe's object id (null: none yet);
    // node is that group's place in the map, valid while group is not null.
    struct Found {
        int code = -502;
        OdBufInfo* entry = nullptr;
        Group* group = nullptr;
        GroupMap::iterator node{};
        size_t index = 0;
        size_t insert = 0;
    };
    static uint64_t KeyOf(const OdObjId& id);
    Found Find(const OdBufInfo& probe, uint16_t mode);
    static size_t InsertPosition(const Group& group, const OdBufInfo& probe);
    // Takes entry index out of the group at node (and the group out of the map when it
    // empties); the entry itself is the caller's.
    void Remove(GroupMap::iterator node, size_t index);
    // The group of a new object id, made from a kept node when one is left; a group that
    // empties gives its node back (DropGroup), so that an image registered and released in
    // turn, as a walk over objects does, allocates nothing for its group.
    Group& NewGroup(uint64_t key);
    std::map<uint64_t, std::vector<OdBufInfo*>>::iterator DropGroup(
        std::map<uint64_t, std::vector<OdBufInfo*>>::iterator group);
    void Recycle(OdBufInfo* entry);
    void Lock();
    void Unlock();

    uint32_t growth = 512;
    uint16_t prefixLength = 0;
    uint16_t spareLimit;
    // The active entries grouped by object id (high word, then low word), so that registering
    // and releasing an image costs the same however many images are active.
    std::map<uint64_t, Group> active;
    // The entries of active; changed under the lock (CountActive), read without it by Holds.
    std::atomic<size_t> activeCount{0};
    void CountActive(int delta) {
        activeCount.store(activeCount.load(std::memory_order_relaxed) + static_cast<size_t>(delta),
                          std::memory_order_release);
    }
    // Emptied groups with their map nodes and vector storage (bounded as DropGroup says).
    std::vector<std::map<uint64_t, Group>::node_type> spareGroups;
    std::vector<OdBufInfo*> spare;
    OdThreadMgr* threadMgr;
    std::recursive_mutex own;
};

// Images shipped together (read-ahead, client/server transfer).
class ODCORE_EXPORT OdPCBufCollection {
public:
    explicit OdPCBufCollection(short n);
    ~OdPCBufCollection();  // drops the list without releasing links

    int Add(OdPersClassBuffer& buffer);
    // -2005 when empty / past the end.
    int Get_Del(OdPersClassBuffer& buffer);
    int Get(long index, OdPersClassBuffer& buffer);
    void Clear(OdBufferCollection* cache);
    size_t Count() const { return entries.size(); }

private:
    std::vector<OdBufInfo*> entries;
};
