// The buffer cache.
#include <odcore/odcache.h>

#include "odvalueload_p.h"

#include <odbasics/codec.h>

#include <odsys/odthreadmgr.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kSectionBufferColl = 8;
// The bounds of the spare entries kept beyond the cache's spare count (see
// OdBufferCollection::Recycle): their number, and the image memory of each.
constexpr size_t kSpareEntries = 1024;
constexpr int64_t kSpareImageBytes = 1024;
// The emptied groups kept beyond the spare count are bounded alike (see DropGroup): as many as
// the spare entries, each with room for at most this many entries.
constexpr size_t kSpareGroupRoom = 4;

}  // namespace

// ---- wait lock ----

OdBusyWaitCS::OdBusyWaitCS() : OdCritSect("OdBufInfo") {}
OdBusyWaitCS::~OdBusyWaitCS() = default;

void OdBusyWaitCS::Begin() {
    const std::thread::id me = std::this_thread::get_id();
    std::thread::id seen{};
    if (owner.compare_exchange_strong(seen, me) || seen == me) return;
    std::unique_lock<std::mutex> lock(mutex);
    waiters.fetch_add(1);
    changed.notify_all();  // for WaitForWaiters
    changed.wait(lock, [&] {
        std::thread::id free{};
        return owner.compare_exchange_strong(free, me) || free == me;
    });
    waiters.fetch_sub(1);
}

void OdBusyWaitCS::Exit() {
    owner.store(std::thread::id());
    if (waiters.load() == 0) return;
    // A waiter holds the mutex from its count to its sleep: taking it here means the waiter is
    // asleep (or has not tested yet and will see the lock free).
    { std::lock_guard<std::mutex> lock(mutex); }
    changed.notify_all();
}

std::thread::id OdBusyWaitCS::TryOwn() {
    std::thread::id previous{};
    owner.compare_exchange_strong(previous, std::this_thread::get_id());
    return previous;
}

std::thread::id OdBusyWaitCS::Owner() { return owner.load(); }

int OdBusyWaitCS::Waiters() { return waiters.load(); }

bool OdBusyWaitCS::WaitForWaiters(int count, uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [&] { return waiters >= count; });
}

// ---- entry ----

OdBufInfo::OdBufInfo(uint32_t growth, uint16_t prefix, uint32_t initialSize)
    : image(static_cast<int32_t>(prefix + initialSize), static_cast<int32_t>(growth)),
      prefixLength(prefix) {
    Reset();
}

OdBufInfo::~OdBufInfo() = default;

void OdBufInfo::Reset() {
    objectId = OdObjId();
    owner = 0;
    objectEntry = nullptr;
    dataLength = 0;
    linkCount = 0;
    level = 0;
    status[0] = status[1] = 0;
    if (prefixLength) {
        if (image.Size() < prefixLength) image.SizeSet(prefixLength);
        uint32_t length = prefixLength;
        if (unsigned char* p = image.Seek(0, 0, &length)) std::memset(p, 0, length);
    }
}

bool OdBufInfo::Grow(uint32_t len) {
    if (len <= dataLength) return true;
    const int64_t total = int64_t{prefixLength} + len;
    if (total > 0x7FFFFFFF) return false;
    if (image.Size() < total && image.SizeSet(static_cast<int32_t>(total)) != 0) return false;
    // Bytes the data now takes in without a value written (room reserved for set elements, a
    // fixed member skipped) are zero, never what the memory held before: they reach the file.
    uint32_t window = len - dataLength;
    const int32_t from = static_cast<int32_t>(prefixLength + dataLength);
    if (unsigned char* fresh = image.Seek(from, 0, &window)) std::memset(fresh, 0, window);
    dataLength = len;
    return true;
}

void OdBufInfo::SetDataLen(uint32_t total) {
    dataLength = total > prefixLength ? total - prefixLength : 0;
    if (image.Size() < static_cast<int64_t>(prefixLength) + dataLength &&
        image.SizeSet(static_cast<int32_t>(prefixLength + dataLength)) != 0)
        dataLength = image.Size() > prefixLength ? static_cast<uint32_t>(image.Size()) - prefixLength : 0;
}

uint32_t OdBufInfo::StoreValue(uint32_t offset, const void* value, uint8_t type, const OdTypeMgr& tm,
                               uint32_t count) {
    if (!OdTypeMgr::IsValidType(static_cast<char>(type))) return 0;
    const int32_t n = tm.DiskLenGet(static_cast<char>(type), value, 1, count, 8);
    if (n <= 0) return 0;
    if (offset + static_cast<uint32_t>(n) >= dataLength && !Grow(offset + static_cast<uint32_t>(n)))
        return 0;
    uint32_t window = static_cast<uint32_t>(n);
    unsigned char* p = image.Seek(static_cast<int32_t>(prefixLength + offset), 0, &window);
    if (!p || window < static_cast<uint32_t>(n)) return 0;
    if (tm.Store(static_cast<char>(type), p, value, 1, count) != n) return 0;
    return static_cast<uint32_t>(n);
}

uint32_t OdLoadVariableValueFromBytes(const unsigned char* p, uint32_t avail, void* value,
                                      uint8_t type, const OdTypeMgr& tm, uint32_t count) {
    const char id = static_cast<char>(type);
    // The stored length is computed on a zero-padded copy of the bytes that remain, so a length
    // that runs past the image never reads past it; such a value loads nothing.
    auto lengthAt = [&](uint32_t at, uint32_t elements, uint32_t window) -> int64_t {
        if (id == OdT_STRING) {
            // A string's size is its u16 prefix + 2; the type's size routine also looks at the
            // byte before the end, so the prefix is checked against the data first.
            if (avail - at < 2) return 0;
            const uint32_t stored = uint32_t{p[at]} | uint32_t{p[at + 1]} << 8;
            if (stored + 2 > avail - at) return 0;
            return tm.DiskLenGet(id, p + at, 1, elements, 1);
        }
        const uint32_t take = std::min(window, avail - at);
        // A fixed value's copy fits on the stack; only a long variable one needs the heap.
        unsigned char local[64];
        std::vector<unsigned char> heap;
        unsigned char* probe = local;
        if (size_t{take} + 8 > sizeof local) {
            heap.assign(size_t{take} + 8, 0);
            probe = heap.data();
        } else {
            std::memset(local, 0, size_t{take} + 8);
        }
        std::memcpy(probe, p + at, take);
        return tm.DiskLenGet(id, probe, 1, elements, 1);
    };
    int64_t n = 0;
    if (tm.IsFixed(id) || id == OdT_BLOB) {
        n = lengthAt(0, count, 8);  // the size needs the count, or the blob's 4-byte total
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            if (n >= avail) return 0;
            const int64_t one = lengthAt(static_cast<uint32_t>(n), 1, 0x20000);
            if (one <= 0) return 0;
            n += one;
        }
    }
    if (n <= 0 || n > avail) return 0;
    if (tm.Load(id, value, p, 1, count) != n) return 0;
    return static_cast<uint32_t>(n);
}

uint32_t OdBufInfo::LoadValue(uint32_t offset, void* value, uint8_t type, const OdTypeMgr& tm,
                              uint32_t count) {
    if (!OdTypeMgr::IsValidType(static_cast<char>(type)) || offset >= dataLength) return 0;
    uint32_t window = dataLength - offset;
    const unsigned char* p = image.Seek(static_cast<int32_t>(prefixLength + offset), 0, &window);
    if (!p) return 0;
    return OdLoadValueFromBytes(p, std::min(window, dataLength - offset), value, type, tm, count);
}

uint32_t OdBufInfo::Reserve(uint32_t offset, uint32_t n) {
    if (offset + n >= dataLength && !Grow(offset + n)) return 0;
    return n;
}

uint32_t OdBufInfo::WriteHeader(const OdRecordHeader& header) {
    if (!Grow(OdRECORD_HEADER_SIZE)) return 0;
    uint32_t window = OdRECORD_HEADER_SIZE;
    unsigned char* p = image.Seek(prefixLength, 0, &window);
    if (!p || window < OdRECORD_HEADER_SIZE) return 0;
    header.Store(p, 1);
    return OdRECORD_HEADER_SIZE;
}

uint32_t OdBufInfo::ReadHeader(OdRecordHeader& header) {
    if (dataLength < OdRECORD_HEADER_SIZE) return 0;
    uint32_t window = OdRECORD_HEADER_SIZE;
    const unsigned char* p = image.Seek(prefixLength, 0, &window);
    if (!p || window < OdRECORD_HEADER_SIZE) return 0;
    header.Load(p, 1);
    uint32_t block = objectId.GetBlock();
    if (block == 0 && prefixLength >= 4) {
        uint32_t w = 4;
        if (const unsigned char* q = image.Seek(0, 0, &w); q && w >= 4) std::memcpy(&block, q, 4);
    }
    header.blockId = block;
    return OdRECORD_HEADER_SIZE;
}

// The link count and the hold flag share one atomic word; each change is one compare-exchange
// of the whole word, so concurrent changes of one entry neither lose a step nor see a half-made
// word.
uint16_t OdBufInfo::IncrementLinkCount() {
    uint16_t seen = linkCount.load();
    uint16_t count;
    do {
        count = static_cast<uint16_t>((seen & 0x7FFF) + 1);
    } while (!linkCount.compare_exchange_weak(seen, static_cast<uint16_t>((seen & 0x8000) | count)));
    return count;
}

uint16_t OdBufInfo::DecrementLinkCount() {
    uint16_t seen = linkCount.load();
    uint16_t result;
    uint16_t next;
    do {
        const bool held = (seen & 0x8000) != 0;
        uint16_t count = seen & 0x7FFF;
        if (count == 0) {
            result = 0;
            next = 0;
        } else {
            --count;
            result = count;
            if (held && count > 0) --count;
            next = count;
        }
    } while (!linkCount.compare_exchange_weak(seen, next));
    return result;
}

void OdBufInfo::Hold() {
    uint16_t seen = linkCount.load();
    while (!linkCount.compare_exchange_weak(
        seen, static_cast<uint16_t>(0x8000 | ((seen & 0x7FFF) + 1)))) {
    }
}

std::thread::id OdBufInfo::SetWaitForOtherThreadsIfAvailable() {
    // One exchange on the wait lock's owner: nothing under the entries' guard reads it.
    return waitLock.TryOwn();
}

void OdBufInfo::Wait() {
    waitLock.Begin();
    waitLock.Exit();
}

// ---- cache ----

namespace {

// Object id (high, then low, unsigned); then, for a left entry above level 0, the owner; then
// the level.
int Compare(const OdBufInfo& a, const OdBufInfo& b) {
    if (a.objectId.GetHigh() != b.objectId.GetHigh())
        return a.objectId.GetHigh() < b.objectId.GetHigh() ? -1 : 1;
    if (a.objectId.GetLow() != b.objectId.GetLow())
        return a.objectId.GetLow() < b.objectId.GetLow() ? -1 : 1;
    if (a.level > 0 && a.owner != b.owner) return a.owner < b.owner ? -1 : 1;
    if (a.level != b.level) return a.level < b.level ? -1 : 1;
    return 0;
}

}  // namespace

OdBufferCollection::OdBufferCollection(OdThreadMgr* manager, uint16_t limit)
    : spareLimit(limit), threadMgr(manager) {
    spare.reserve(limit);
    // Room for every group DropGroup may keep: keeping one never allocates.
    spareGroups.reserve(std::max<size_t>(limit, kSpareEntries));
}

OdBufferCollection::~OdBufferCollection() {
    for (auto& [key, group] : active)
        for (OdBufInfo* e : group) delete e;
    active.clear();
    activeCount.store(0, std::memory_order_relaxed);
    for (OdBufInfo* e : spare) delete e;
    spare.clear();
}

void OdBufferCollection::Lock() {
    if (threadMgr && !threadMgr->HasNoneCS())
        threadMgr->BeginCriticalSection(kSectionBufferColl, "OdBufferCollection");
    else
        own.lock();
}

void OdBufferCollection::Unlock() {
    if (threadMgr && !threadMgr->HasNoneCS())
        threadMgr->EndCriticalSection(kSectionBufferColl, "OdBufferCollection");
    else
        own.unlock();
}

void OdBufferCollection::Init(uint32_t growthStep, uint16_t prefix, uint32_t initialSize) {
    Lock();
    growth = std::max<uint32_t>(growthStep, 512);
    prefixLength = prefix;
    for (uint16_t i = 0; i < spareLimit; ++i) {
        auto* e = new (std::nothrow) OdBufInfo(growth, prefixLength, initialSize);
        if (!e) break;
        spare.push_back(e);
    }
    Unlock();
}

// Orders as Compare does on the object id: the high word, then the low word, both unsigned.
uint64_t OdBufferCollection::KeyOf(const OdObjId& id) {
    return (static_cast<uint64_t>(id.GetHigh()) << 32) | id.GetLow();
}

OdBufferCollection::Found OdBufferCollection::Find(const OdBufInfo& probe, uint16_t mode) {
    Found f;
    const auto it = active.find(KeyOf(probe.objectId));
    if (it == active.end()) return f;
    Group& group = it->second;
    f.group = &group;
    f.node = it;
    size_t lo = 0, hi = group.size();
    bool exact = false;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int c = Compare(probe, *group[mid]);
        if (c == 0) {
            exact = true;
            lo = mid;
            break;
        }
        if (c < 0) hi = mid;
        else lo = mid + 1;
    }
    f.insert = lo;
    if (exact) {
        f.entry = group[lo];
        f.index = lo;
    } else if (mode != OdREG_WRITE_NEW && !group.empty()) {
        // The nearest entry before the position visible to the probe's owner.
        for (size_t i = lo > 0 ? lo : 1; i-- > 0;) {
            OdBufInfo* e = group[i];
            if (e->owner == 0 || e->owner == probe.owner) {
                f.entry = e;
                f.index = i;
                break;
            }
        }
    }
    if (!f.entry) return f;
    f.code = 0;
    if (!f.entry->IsDeleted()) {
        if (mode == OdREG_WRITE_COPY && f.entry->level < probe.level) f.code = -2005;
    } else if (mode == OdREG_WRITE_NEW && f.entry->level == probe.level) {
        f.entry->SetDeleted(false);
    } else if (mode == OdREG_WRITE_COPY || mode == OdREG_READ_UPDATE) {
        f.code = OdERR_OBJECT_DELETED;
    }
    return f;
}

size_t OdBufferCollection::InsertPosition(const Group& group, const OdBufInfo& probe) {
    size_t lo = 0, hi = group.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (Compare(probe, *group[mid]) < 0) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// The group's node comes from the caller's search, so that an emptied group is dropped without
// searching the map again.
void OdBufferCollection::Remove(GroupMap::iterator node, size_t index) {
    Group& group = node->second;
    group.erase(group.begin() + static_cast<std::ptrdiff_t>(index));
    CountActive(-1);
    if (group.empty()) DropGroup(node);
}

OdBufferCollection::Group& OdBufferCollection::NewGroup(uint64_t key) {
    if (spareGroups.empty()) return active[key];
    auto node = std::move(spareGroups.back());
    spareGroups.pop_back();
    node.key() = key;
    return active.insert(std::move(node)).position->second;
}

std::map<uint64_t, OdBufferCollection::Group>::iterator OdBufferCollection::DropGroup(
    std::map<uint64_t, Group>::iterator group) {
    const auto next = std::next(group);
    // As with the entries (Recycle), a transaction's stores keep each object's group until the
    // commit empties them all, and the next transaction makes as many again: emptied groups are
    // kept up to the spare count whatever their room, beyond it up to kSpareEntries small ones.
    const bool room = spareGroups.size() < spareLimit ||
                      (spareGroups.size() < kSpareEntries &&
                       group->second.capacity() <= kSpareGroupRoom);
    if (!room) {
        active.erase(group);
        return next;
    }
    auto node = active.extract(group);
    node.mapped().clear();
    spareGroups.push_back(std::move(node));
    return next;
}

// A released entry is kept for a later registration however many entries are active: a large
// transaction keeps the image of each object it stores active until its commit releases them
// all, and the next transaction registers as many again; without spares it would make and free
// an entry (its wait lock and its image) for every object. The spares stay bounded: up to
// spareLimit entries of any image size (as when few are active), beyond them up to
// kSpareEntries entries whose image memory is at most kSpareImageBytes each (1 MB together);
// an entry past these bounds, or whose wait lock is still taken, is freed.
void OdBufferCollection::Recycle(OdBufInfo* e) {
    const int64_t bytes = int64_t{e->image.SegmentCount()} * e->image.SegmentSize();
    const bool room = spare.size() < spareLimit ||
                      (spare.size() < kSpareEntries && bytes <= kSpareImageBytes);
    if (room && e->waitLock.Owner() == std::thread::id()) {
        e->Reset();
        spare.push_back(e);
    } else {
        delete e;
    }
}

OdBufInfo* OdBufferCollection::Register(OdObjId& id, uint32_t owner, int16_t level, uint16_t& hit,
                                        uint32_t initialSize, uint16_t, uint16_t mode) {
    hit = 0;
    OdBufInfo* result = nullptr;
    Lock();
    OdBufInfo* probe = nullptr;
    bool fresh = false;
    if (!spare.empty()) {
        // A spare entry is reset: Recycle reset it, or it was made fresh (Init); a probe put
        // back below changed only the three fields set here.
        probe = spare.back();
        spare.pop_back();
    } else {
        probe = new (std::nothrow) OdBufInfo(growth, prefixLength, initialSize);
        fresh = true;
    }
    if (!probe) {
        Unlock();
        return nullptr;
    }
    probe->objectId = id;
    probe->owner = owner;
    probe->level = level;
    const Found f = Find(*probe, mode);
    auto dispose = [&] {
        if (fresh) {
            delete probe;
            return;
        }
        probe->objectId = OdObjId();
        probe->owner = 0;
        probe->level = 0;
        spare.push_back(probe);
    };
    if (f.code == 0) {
        f.entry->IncrementLinkCount();
        hit = 1;
        dispose();
        result = f.entry;
    } else if (f.code == OdERR_OBJECT_DELETED) {
        dispose();
    } else {
        probe->linkCount = 1;
        if (mode == OdREG_WRITE_COPY || mode == OdREG_WRITE_NEW) {
            OdBufInfo* visible = f.code == -2005 ? f.entry : nullptr;
            if (!visible && f.group && f.insert > 0) {
                OdBufInfo* before = (*f.group)[f.insert - 1];
                if (before->owner == owner || before->level == 0) visible = before;
            }
            if (visible) {
                probe->objectEntry = visible->objectEntry;
                if (mode == OdREG_WRITE_COPY) {
                    const int32_t size = visible->image.Size();
                    if (probe->image.SizeSet(size) == 0 && size > 0) {
                        uint32_t a = static_cast<uint32_t>(size), b = static_cast<uint32_t>(size);
                        unsigned char* to = probe->image.Seek(0, 0, &a);
                        const unsigned char* from = visible->image.Seek(0, 0, &b);
                        if (to && from) std::memcpy(to, from, std::min(a, b));
                        probe->dataLength = visible->dataLength;
                        hit = 1;
                    }
                }
            }
        } else {
            probe->level = 0;
            probe->owner = 0;
        }
        Group& group = f.group ? *f.group : NewGroup(KeyOf(id));
        group.insert(group.begin() + static_cast<std::ptrdiff_t>(InsertPosition(group, *probe)),
                     probe);
        CountActive(1);
        result = probe;
    }
    const bool reading = mode == OdREG_READ || mode == OdREG_READ_UPDATE;
    if (result && hit == 0 && reading) result->SetWaitForOtherThreadsIfAvailable();
    Unlock();
    if (result && reading && hit == 1) {
        // Another thread may still fill the image: wait until it lets go. When it gave up, the
        // first thread to take the lock reads the record itself; the others wait for it.
        const std::thread::id me = std::this_thread::get_id();
        while (true) {
            result->Wait();
            if (result->dataLength != 0) break;
            const std::thread::id previous = result->SetWaitForOtherThreadsIfAvailable();
            if (previous == std::thread::id() || previous == me) {
                hit = 0;
                break;
            }
        }
    }
    return result;
}

bool OdBufferCollection::Holds(const OdObjId& id) {
    // Nothing active as the last change left the cache: nothing held, answered without the
    // lock (a scan asks for every record it reads).
    if (activeCount.load(std::memory_order_acquire) == 0) return false;
    Lock();
    const auto group = active.find(KeyOf(id));
    const bool held = group != active.end() && !group->second.empty();
    Unlock();
    return held;
}

void OdBufferCollection::Release(OdBufInfo* entry) {
    if (!entry) return;
    Lock();
    const Found f = Find(*entry, OdREG_READ);
    if (!f.entry) {
        Unlock();
        return;
    }
    if (f.entry->waitLock.Owner() == std::this_thread::get_id()) f.entry->waitLock.Exit();
    if (entry != f.entry && entry->waitLock.Owner() == std::this_thread::get_id())
        entry->waitLock.Exit();
    if (entry->DecrementLinkCount() == 0) {
        Group& group = *f.group;
        // Mostly the entry the search found; else looked for in its group.
        auto it = f.entry == entry ? group.begin() + static_cast<std::ptrdiff_t>(f.index)
                                   : std::find(group.begin(), group.end(), entry);
        if (it != group.end()) {
            Remove(f.node, static_cast<size_t>(it - group.begin()));
            Recycle(entry);
        }
    }
    Unlock();
}

int OdBufferCollection::DownLevel(OdBufInfo* entry, int16_t newLevel) {
    Lock();
    const Found f = Find(*entry, OdREG_READ);
    int start = -1;
    if (f.entry) {
        const Group& group = *f.group;
        size_t i = f.index;
        while (i > 0) {
            OdBufInfo* e = group[i - 1];
            if (e->owner != f.entry->owner || e->level < newLevel) break;
            --i;
        }
        start = static_cast<int>(i);
        f.entry->level = newLevel;
    }
    Unlock();
    return start;
}

void OdBufferCollection::Commit(int16_t newLevel) {
    Lock();
    for (auto& [key, group] : active) {
        for (size_t i = group.size(); i-- > 0;) {
            if (i >= group.size()) continue;
            if (group[i]->level > newLevel) {
                const int start = DownLevel(group[i], newLevel);
                if (start >= 0 && static_cast<size_t>(start) < i) i = static_cast<size_t>(start);
            }
        }
    }
    Unlock();
}

void OdBufferCollection::Abort(int16_t newLevel) {
    Lock();
    for (auto it = active.begin(); it != active.end();) {
        Group& group = it->second;
        for (size_t i = group.size(); i-- > 0;) {
            OdBufInfo* e = group[i];
            if (e->level > newLevel && e->DecrementLinkCount() == 0) {
                group.erase(group.begin() + static_cast<std::ptrdiff_t>(i));
                CountActive(-1);
                Recycle(e);
            }
        }
        it = group.empty() ? DropGroup(it) : std::next(it);
    }
    Unlock();
}

uint32_t OdBufferCollection::ActiveCount() {
    Lock();
    const uint32_t n = static_cast<uint32_t>(activeCount.load(std::memory_order_relaxed));
    Unlock();
    return n;
}

uint32_t OdBufferCollection::SpareCount() {
    Lock();
    const uint32_t n = static_cast<uint32_t>(spare.size());
    Unlock();
    return n;
}

OdBufInfo* OdBufferCollection::ActiveAt(uint32_t index) {
    Lock();
    OdBufInfo* found = nullptr;
    for (const auto& [key, group] : active) {
        if (index < group.size()) {
            found = group[index];
            break;
        }
        index -= static_cast<uint32_t>(group.size());
    }
    Unlock();
    return found;
}

// ---- shipped images ----

OdPCBufCollection::OdPCBufCollection(short n) { entries.reserve(n > 0 ? static_cast<size_t>(n) : 0); }

OdPCBufCollection::~OdPCBufCollection() = default;

int OdPCBufCollection::Add(OdPersClassBuffer& buffer) {
    OdBufInfo* e = buffer.GetEntry();
    if (!e) return -2005;
    e->IncrementLinkCount();
    buffer.Seek(buffer.GetDataLength());
    entries.push_back(e);
    return 0;
}

int OdPCBufCollection::Get_Del(OdPersClassBuffer& buffer) {
    if (entries.empty()) return -2005;
    buffer.Bind(entries.front());  // the link Add took passes to the buffer
    buffer.dataLength = buffer.GetPosition();
    entries.erase(entries.begin());
    return 0;
}

int OdPCBufCollection::Get(long index, OdPersClassBuffer& buffer) {
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) return -2005;
    OdBufInfo* e = entries[static_cast<size_t>(index)];
    e->IncrementLinkCount();
    buffer.Bind(e);
    buffer.dataLength = buffer.GetPosition();
    return 0;
}

void OdPCBufCollection::Clear(OdBufferCollection* cache) {
    while (!entries.empty()) {
        OdBufInfo* e = entries.back();
        entries.pop_back();
        if (cache) cache->Release(e);
    }
}
