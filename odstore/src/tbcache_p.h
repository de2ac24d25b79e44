// The cluster cache of a handle that holds a file's write lock (TbClusterCache), and the peek
// into it that record reads and steps make for every record: inline here, so that a scan
// answered from the cache pays no call for it. The cluster-file layer (tbfile.cpp) fills and
// keeps the cache; nothing else changes it.
#pragma once

#include <odstore/bks.h>
#include <odstore/ftrans.h>
#include <odstore/tbfile.h>

#include "odstore_p.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace odstore {

// The address space of the cache released last, kept with the pages it had touched for the
// next cache of the same size: a file closed and opened again, or the next file of the same
// cluster size, finds its memory in place. Fresh pages are cleared by the system at their first
// touch, which for a large cache costs more than reading the file into it. One is kept; its tags
// are emptied before it is kept.
//
// The spare mapping when it has the size and the tags asked for, else null; *prefaulted takes
// the bytes of its clusters whose pages were asked for (TbPrefault) while it served.
unsigned char* TbTakeSpareMapping(std::size_t mapped, std::size_t tagBytes,
                                  std::size_t* prefaulted);
// Keeps mapping (its tags empty) as the spare; the spare it replaces is given back.
void TbKeepSpareMapping(unsigned char* mapping, std::size_t mapped, std::size_t tagBytes,
                        std::size_t prefaulted);

// Has the system commit the pages of bytes from `from` (MADV_POPULATE_WRITE) on a thread of its
// own, for owner: the clearing of fresh pages, which a write into a cache that grows with its
// file otherwise pays at its first touch, is made ahead of the writer. Nothing of the bytes
// changes (a populated page keeps what it holds; a fresh one reads as zero either way). Best
// effort: without the thread or the call nothing is done.
void TbPrefault(const void* owner, unsigned char* from, std::size_t bytes);
// Has the same thread map the pages of a read-only mapping of a file (MADV_POPULATE_READ) ahead
// of a scan that reads it in place, so that the scan's own reads seldom fault. Best effort, as
// TbPrefault; TbStopPrefault(owner) ends it before the mapping goes.
void TbPopulateForReading(const void* owner, const unsigned char* from, std::size_t bytes);
// Drops owner's prefaults not begun and waits for the one running, so that its mapping may go.
void TbStopPrefault(const void* owner);

// A read of clusters into a cache's slots made on the read-ahead thread (TbQueueAheadRead),
// while the handle's own thread goes on with the clusters before them. Owned by the cache; the
// reader's lock guards the fields while it is queued or read; Done is stored (release) after
// the clusters are in the slots.
struct TbAheadRead {
    int vh = -1;                 // the file's virtual handle
    uint32_t fileCluster = 0;    // first cluster of the file (its header clusters counted)
    unsigned char* into = nullptr;
    uint32_t count = 0;
    int32_t result = -1;         // clusters read, or below 0 for none
    std::atomic<int> state{0};   // Idle, Queued, Reading, Done
    uint64_t generation = 0;     // of the process that queued it (a child of fork has another)
    static constexpr int Idle = 0, Queued = 1, Reading = 2, Done = 3;
};
// Queues read for the read-ahead thread; false when there is no thread (nothing is read then).
bool TbQueueAheadRead(TbAheadRead* read);
// Whether windows are read ahead at all (TbSetAheadMode, odstore_p.h).
bool TbAheadReadsOn();
// Ends read: one not begun is taken off the queue and read on the calling thread (with
// readIfNotBegun; dropped unread without), one begun is waited for. The clusters read from its
// start (0 and more), or below 0 when nothing was read (a read queued in the parent of a forked
// process is not read); read is Idle after.
int32_t TbFinishAheadRead(TbAheadRead* read, bool readIfNotBegun);

// Whether cluster `through` (and every cluster id from 1 to it) may be read in place, from the
// cache's mapping of the file: after the file's size was looked at again, `through` lies below
// cache->inPlaceEnd. The mapping is made (or made again, for a file grown past it) once the
// handle's run of misses is a scan's. false while writes wait to be gathered
// (tbh_t::gathered), with the road switched off (TbSetScansInPlace) or without a mapping; the
// cache reads the clusters then. For a handle with a cache.
bool TbReachInPlace(tbh_t* file, uint64_t through);

}  // namespace odstore

// Direct-mapped copies of file clusters: slot = cluster id & mask, the tag 0 marks an empty slot.
// Clusters are taken in on every read and write of the handle. The cache starts with room for the
// file as it is and doubles as the file grows, up to the bound (TbCacheBound); a small file costs
// a small cache, and a file within the bound is answered from memory once its clusters passed
// through the handle.
// The address space of the largest cache (its tags and its clusters) is reserved when the cache
// is made and filled only as slots come into use, so that a doubling moves just the clusters whose
// slot changes, in place: copying the whole cache into a fresh allocation at every doubling, page
// fault by page fault, cost more than all the inserts that made a file grow. Past HugeFrom bytes
// the kernel is asked for large pages, which take a fault per 2 MB instead of per 4 KB.
struct TbClusterCache {
    static constexpr std::size_t HugeFrom = std::size_t{2} << 20;
    static constexpr uint32_t FewestSlots = 64;

    TbClusterCache(uint32_t clusterSize, uint32_t lastCluster) : clusterSize(clusterSize) {
        const std::size_t bound = odstore::TbCacheBound();
        while (mostSlots < (1u << 31) && std::size_t{mostSlots} * 2 * clusterSize <= bound)
            mostSlots *= 2;
        if (!Reserve()) return;
        Resize(SlotsFor(lastCluster));
        if (slotsInUse == 0) Release();
    }
    ~TbClusterCache() { Release(); }
    TbClusterCache(const TbClusterCache&) = delete;
    TbClusterCache& operator=(const TbClusterCache&) = delete;

    // Maps the address space for the tags and the clusters of mostSlots slots (no memory is
    // committed before it is touched; untouched pages read as zero, the empty tag). false when
    // the address space cannot be had; data stays null then.
    bool Reserve() {
        // The tags first, then one extra large page of address space, so that the clusters
        // start on a large-page boundary.
        const std::size_t tagBytes = std::size_t{mostSlots} * sizeof(uint32_t);
        mapped = tagBytes + std::size_t{mostSlots} * clusterSize + HugeFrom;
        mapping = odstore::TbTakeSpareMapping(mapped, tagBytes, &prefaulted);
        if (!mapping) {
            void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (base == MAP_FAILED) {
                mapped = 0;
                return false;
            }
            mapping = static_cast<unsigned char*>(base);
        }
        tags = reinterpret_cast<uint32_t*>(mapping);
        const auto at = reinterpret_cast<std::uintptr_t>(mapping + tagBytes);
        data = mapping + tagBytes + ((HugeFrom - at % HugeFrom) % HugeFrom);
        return true;
    }
    // Gives the address space up as the spare, with every tag emptied (the tags beyond the
    // slots in use were never written).
    void Release() {
        Settle();
        if (prefaulted) odstore::TbStopPrefault(this);
        if (mapping) {
            std::memset(tags, 0, std::size_t{std::min(slotsInUse, tagsClearFrom)} * sizeof(uint32_t));
            odstore::TbKeepSpareMapping(mapping, mapped, std::size_t{mostSlots} * sizeof(uint32_t),
                                        prefaulted);
        }
        DropInPlace();
        prefaulted = prefaultAt = 0;
        mapping = data = nullptr;
        tags = nullptr;
        slotsInUse = 0;
        tagsClearFrom = 0;
        mapped = 0;
    }

    // Gives the mapping of the file up (TbReachInPlace).
    void DropInPlace() {
        if (!inPlace) return;
        odstore::TbStopPrefault(this);
        ::munmap(const_cast<unsigned char*>(inPlace), inPlaceMapped);
        inPlace = nullptr;
        inPlaceMapped = 0;
        inPlaceEnd = 0;
        inPlacePopulated = 0;
    }

    uint32_t SlotsFor(uint32_t lastCluster) const {
        uint32_t slots = std::min(FewestSlots, mostSlots);
        while (slots < mostSlots && slots <= lastCluster) slots *= 2;
        return slots;
    }
    // Makes room for clusters up to lastCluster as far as the bound allows; without memory the
    // cache stays as it is.
    void Fit(uint32_t lastCluster) {
        if (lastCluster > mask && mask + 1 < mostSlots) Resize(SlotsFor(lastCluster));
    }
    // Widens the slots in use to slots (never narrows them). A cluster in slot i moves to
    // id & the wider mask, which is i or a slot of the new part: distinct ids in distinct slots
    // land in distinct slots, and the new part starts empty.
    void Resize(uint32_t slots) {
        const uint32_t used = slotsInUse;
        if (!data || slots <= used || slots > mostSlots) return;
        Settle();
        if (std::size_t{slots} * clusterSize > HugeFrom && std::size_t{used} * clusterSize <= HugeFrom)
            ::madvise(data, std::size_t{mostSlots} * clusterSize, MADV_HUGEPAGE);
        slotsInUse = slots;  // the new tags are untouched pages or were emptied: all 0
        prefaultAt = 0;      // the next write looks whether the wider slots want pages
        const uint32_t grownMask = slots - 1;
        for (uint32_t i = 0; i < used; ++i) {
            const uint32_t id = tags[i];
            if (id == 0 || (id & grownMask) == i) continue;
            tags[id & grownMask] = id;
            tags[i] = 0;
            tagsClearFrom = std::max(tagsClearFrom, (id & grownMask) + 1);
            std::memcpy(data + std::size_t{id & grownMask} * clusterSize,
                        data + std::size_t{i} * clusterSize, clusterSize);
        }
        mask = grownMask;
    }

    // Copies count clusters from first when all are present.
    // The slots of a run lie side by side up to the end of the cache, where the run wraps to
    // slot 0: each piece is copied in one go.
    bool Get(uint32_t first, uint32_t count, unsigned char* out) {
        if (count == 1) {  // the common case: one record header or free-store cluster
            if (tags[first & mask] != first) return false;
            std::memcpy(out, data + std::size_t{first & mask} * clusterSize, clusterSize);
            return true;
        }
        for (uint32_t k = 0; k < count; ++k)
            if (tags[(first + k) & mask] != first + k) return false;
        for (uint32_t k = 0; k < count;) {
            const uint32_t slot = (first + k) & mask;
            const uint32_t n = std::min(count - k, mask + 1 - slot);
            std::memcpy(out + std::size_t{k} * clusterSize, data + std::size_t{slot} * clusterSize,
                        std::size_t{n} * clusterSize);
            k += n;
        }
        return true;
    }
    void Put(uint32_t first, uint32_t count, const unsigned char* in) {
        Settle();
        if (count > 0) {
            Fit(first + count - 1);
            Ahead(first + count - 1);
        }
        // Only the last mask + 1 clusters of a long run can stay.
        for (uint32_t k = count > mask + 1 ? count - (mask + 1) : 0; k < count;) {
            const uint32_t slot = (first + k) & mask;
            const uint32_t n = std::min(count - k, mask + 1 - slot);
            TagRun(tags + slot, first + k, n);
            tagsClearFrom = std::max(tagsClearFrom, slot + n);
            // Clusters laid out in the slots themselves (TbComposeSlots) are there already.
            unsigned char* to = data + std::size_t{slot} * clusterSize;
            const unsigned char* from = in + std::size_t{k} * clusterSize;
            if (to != from) std::memcpy(to, from, std::size_t{n} * clusterSize);
            k += n;
        }
    }
    // Tags n slots from to with the ids from id on, four in one vector store a round where the
    // processor has them (a read-ahead window tags thousands of slots).
    static void TagRun(uint32_t* to, uint32_t id, uint32_t n) {
        uint32_t j = 0;
#if defined(__SSE2__)
        __m128i ids =
            _mm_add_epi32(_mm_set1_epi32(static_cast<int>(id)), _mm_setr_epi32(0, 1, 2, 3));
        const __m128i four = _mm_set1_epi32(4);
        for (; j + 4 <= n; j += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + j), ids);
            ids = _mm_add_epi32(ids, four);
        }
#endif
        for (; j < n; ++j) to[j] = id + j;
    }
    void Drop(uint32_t first, uint32_t count) {
        Settle();
        for (uint32_t k = 0; k < count && k <= mask; ++k)
            if (tags[(first + k) & mask] == first + k) tags[(first + k) & mask] = 0;
    }
    // The slots of count clusters from first in one piece, emptied, for a run laid out in place;
    // null when the run wraps or the cache cannot hold it whole.
    unsigned char* Claim(uint32_t first, uint32_t count) {
        if (count == 0) return nullptr;
        Settle();
        return ClaimSlots(first, count);
    }
    // Claim, with the windows queued ahead left as they are (FillAhead).
    unsigned char* ClaimSlots(uint32_t first, uint32_t count) {
        Fit(first + count - 1);
        Ahead(first + count - 1);
        const uint32_t slot = first & mask;
        if (slot + uint64_t{count} - 1 > mask) return nullptr;
        // Only the slots below tagsClearFrom may hold a tag (a cache just opened has none).
        if (slot < tagsClearFrom)
            std::memset(tags + slot, 0, std::size_t{std::min(count, tagsClearFrom - slot)} * sizeof(uint32_t));
        return data + std::size_t{slot} * clusterSize;
    }
    // Keeps the pages PrefaultLead bytes and more beyond the slot of cluster last asked for
    // (TbPrefault), once the slots in use pass PrefaultFrom bytes: a file that grows writes its
    // new clusters into slots whose pages were never touched, and the system's clearing of
    // each at its first write cost about half of the inserts of 1 KB records. A slot within
    // PrefaultLead of the end of the pages asked for asks for the pages up to 2 x PrefaultLead
    // beyond it (within the slots in use). The lead is wide because a fresh page may cost as
    // much to clear as the writer takes to fill it (16 MB left a third of the clearing to the
    // writer, 64 MB a sixth).
    void Ahead(uint32_t last) {
        const std::size_t end = (std::size_t{last & mask} + 1) * clusterSize;
        if (end > prefaultAt) [[unlikely]]
            PrefaultAhead(end);
    }
    void PrefaultAhead(std::size_t end) {
        const std::size_t inUse = std::size_t{slotsInUse} * clusterSize;
        if (!data || inUse < PrefaultFrom) {
            prefaultAt = SIZE_MAX;  // until the slots widen
            return;
        }
        const std::size_t to = std::min(inUse, end + 2 * PrefaultLead);
        if (to > prefaulted) {
            odstore::TbPrefault(this, data + prefaulted, to - prefaulted);
            prefaulted = to;
        }
        prefaultAt = prefaulted >= inUse ? SIZE_MAX
                                         : (prefaulted > PrefaultLead ? prefaulted - PrefaultLead : 0);
    }
    bool Holds(const void* p) const {
        const auto* b = static_cast<const unsigned char*>(p);
        return mapping && b >= mapping && b < mapping + mapped;
    }
    // The clusters in one piece of the cache, or null when one is missing or the run wraps.
    const unsigned char* Peek(uint32_t first, uint32_t count) const {
        if (count == 0 || (first & mask) + uint64_t{count} - 1 > mask) return nullptr;
        for (uint32_t k = 0; k < count; ++k)
            if (tags[(first + k) & mask] != first + k) return nullptr;
        return data + std::size_t{first & mask} * clusterSize;
    }
    // Clusters to read on a miss at first. A miss alone reads on to the end of the page that
    // holds its last cluster (a small record's clusters after its head come with it, in the
    // same system call); a run of misses that keep going forward through the file (a scan,
    // ascending look-ups) reads a window ahead. A look-up of its own never reads the window:
    // once the file outgrows the cache every look-up misses, and a window each would be read
    // and copied for a cluster or two.
    uint32_t MissSpan(uint32_t first, uint32_t count) const {
        const uint32_t window = std::max<uint32_t>(1, AheadBytes / clusterSize);
        uint64_t want;
        if (InRun(first)) {
            want = window;
        } else {
            const uint64_t pageClusters = std::max<uint32_t>(1, PageBytes / clusterSize);
            const uint64_t last = uint64_t{first} + std::max<uint32_t>(count, 1) - 1;
            want = (last / pageClusters + 1) * pageClusters - first;
        }
        return static_cast<uint32_t>(
            std::min<uint64_t>(std::max<uint64_t>(count, want), uint64_t{mask} + 1));
    }
    // Whether a miss at first reads a window: it goes on a run of misses forward.
    bool InRun(uint32_t first) const { return Continues(first) && missRun >= RunForWindow; }
    // Whether a miss at first goes on forward from the previous one.
    bool Continues(uint32_t first) const {
        const uint32_t window = std::max<uint32_t>(1, AheadBytes / clusterSize);
        return first >= missEnd && first - missEnd <= window;
    }
    // Notes a miss of count clusters at first whose read ended before end.
    void Missed(uint32_t first, uint32_t count, uint32_t end) {
        missRun = Continues(first) ? missRun + 1 : 0;
        // A scan's next miss takes up at the end of what was read (a record that began before it
        // reaches over it); look-ups forward through a file leave gaps.
        const bool dense = first <= missEnd && uint64_t{first} + count > missEnd;
        denseRun = dense ? denseRun + 1 : 0;
        missEnd = end;
    }
    // Whether the run of misses is a scan's: windows are queued ahead of it only then.
    bool Scanning() const { return denseRun >= DenseRunForAhead; }

    // The windows after a run's window, read on the read-ahead thread while this thread takes
    // the clusters before them: the copy out of the system's page cache, as much as half of a
    // scan of a file just opened, is made beside the scan. AheadDepth windows are kept queued,
    // so that the thread goes on to the next while this one takes the one before. A window's
    // slots are emptied when it is queued and tagged only once it is settled, so until then
    // every look at them misses, and a miss (_TbRead) settles it. Every change of slots or tags
    // settles them all first (Put, Drop, Claim, Resize, Release), and so does the handle's
    // close; a write of the file between the queueing and the settling is put into its slots
    // after the settling (Put, Drop), as it would be into clusters read before it.
    //
    // Queues windows behind the run (behind the last window queued, or the last read) while
    // fewer than AheadDepth are queued and each fits the slots in one piece, apart from the
    // ones queued and the window the caller reads (all of them within the slots in use).
    void FillAhead(int vh, uint32_t extraClusters, uint32_t lastCluster) {
        const uint32_t window = AheadBytes / clusterSize;
        if (window < 2 || uint64_t{window} * (AheadDepth + 1) > uint64_t{mask} + 1 ||
            !odstore::TbAheadReadsOn())
            return;
        while (aheadCount < AheadDepth) {
            const uint32_t newest = (aheadOldest + aheadCount + AheadDepth - 1) % AheadDepth;
            const uint32_t from =
                aheadCount ? aheadFirst[newest] + ahead[newest].count : missEnd;
            if (from == 0 || from > lastCluster) return;
            const uint32_t count = std::min<uint32_t>(window, lastCluster - from + 1);
            if ((from & mask) + uint64_t{count} - 1 > mask) return;  // read when missed
            const uint32_t at = (aheadOldest + aheadCount) % AheadDepth;
            unsigned char* into = ClaimSlots(from, count);
            if (!into) return;
            odstore::TbAheadRead& read = ahead[at];
            read.vh = vh;
            read.fileCluster = from + extraClusters;
            read.into = into;
            read.count = count;
            aheadFirst[at] = from;
            if (!odstore::TbQueueAheadRead(&read)) return;
            ++aheadCount;
        }
    }
    // Whether cluster id lies in a window queued ahead.
    bool InAhead(uint32_t id) const {
        for (uint32_t k = 0; k < aheadCount; ++k) {
            const uint32_t i = (aheadOldest + k) % AheadDepth;
            if (id >= aheadFirst[i] && id - aheadFirst[i] < ahead[i].count) return true;
        }
        return false;
    }
    // Settles every window queued, for a change of the cache or a miss elsewhere: one not begun
    // is dropped unread (its slots stay empty and are read when missed), one being read is
    // waited for.
    void Settle() {
        while (aheadCount > 0) [[unlikely]]
            SettleOldest(false);
    }
    // Settles the windows queued up to the one that holds cluster id.
    void SettleThrough(uint32_t id) {
        while (aheadCount > 0) {
            const uint32_t i = aheadOldest;
            const bool holds = id >= aheadFirst[i] && id - aheadFirst[i] < ahead[i].count;
            SettleOldest(true);
            if (holds) return;
        }
    }
    // Ends the oldest window queued (read on this thread when not begun, with readIfNotBegun)
    // and tags the clusters it read; the slots of the rest stay empty. The run of misses goes on
    // behind what it read.
    void SettleOldest(bool readIfNotBegun) {
        const uint32_t i = aheadOldest;
        aheadOldest = (aheadOldest + 1) % AheadDepth;
        --aheadCount;
        const int32_t n = odstore::TbFinishAheadRead(&ahead[i], readIfNotBegun);
        if (n <= 0) return;
        const uint32_t slot = aheadFirst[i] & mask;
        TagRun(tags + slot, aheadFirst[i], static_cast<uint32_t>(n));
        tagsClearFrom = std::max(tagsClearFrom, slot + static_cast<uint32_t>(n));
        missEnd = aheadFirst[i] + static_cast<uint32_t>(n);
    }

    static constexpr uint32_t PageBytes = 4096;
    // Misses in a row before this one, each going on from the one before, that make a run worth
    // a window: the third miss of three going forward reads it (a look-up's head and the rest of
    // its record are two).
    static constexpr uint32_t RunForWindow = 1;
    static constexpr uint32_t AheadBytes = 256u << 10;
    static constexpr std::size_t PrefaultFrom = std::size_t{8} << 20;
    static constexpr std::size_t PrefaultLead = std::size_t{64} << 20;
    uint32_t clusterSize;
    uint32_t mostSlots = 1;
    uint32_t mask = 0;
    uint32_t* tags = nullptr;             // one per slot, at the start of the mapping
    uint32_t slotsInUse = 0;              // mask + 1 once the cache holds anything
    uint32_t tagsClearFrom = 0;           // every tag from this slot on is 0 (empty)
    unsigned char* data = nullptr;        // slot 0, on a large-page boundary inside the mapping
    unsigned char* mapping = nullptr;
    std::size_t mapped = 0;
    std::size_t prefaulted = 0;           // bytes of data from slot 0 whose pages were asked for
    std::size_t prefaultAt = 0;           // a run ending beyond this byte of data asks for more
    uint32_t missEnd = 0xFFFFFFFFu;       // first cluster after the last run read on a miss
    uint32_t missRun = 0;                 // misses in a row up to the last going on forward
    uint32_t denseRun = 0;                // of those, each taking up where the one before ended
    // Whether the handle's lastCluster is the file's as it stands (learnt from the file, then
    // moved by every grow), so that a grow need not ask the file (_TbGrow).
    bool endKnown = false;
    // A scan of a file just opened reads the clusters the cache lacks in place (BlkNext,
    // TbReachInPlace) instead of copying them out of the system's page cache into the slots: the
    // file mapped read-only and shared, from byte 0 (cluster id n at (n + extra clusters) x the
    // cluster size), which shows every write of the process as the file takes it. Cluster ids
    // below inPlaceEnd lie within the file as its size was last looked at, and within the
    // mapping; the size is looked at again a window of clusters at a time.
    const unsigned char* inPlace = nullptr;
    std::size_t inPlaceMapped = 0;
    uint64_t inPlaceEnd = 0;
    std::size_t inPlacePopulated = 0;  // bytes of the mapping whose pages were asked for
    bool inPlaceRefused = false;       // the system would not map the file
    static constexpr std::size_t PopulateLead = std::size_t{16} << 20;
    std::vector<unsigned char> staging;   // a read-ahead run on its way into the cache
    static constexpr uint32_t AheadDepth = 2;
    // Misses in a row, each taking up where the one before ended, before windows are queued
    // ahead: a scan's, not the short forward run of an open or of look-ups going forward.
    static constexpr uint32_t DenseRunForAhead = 3;
    odstore::TbAheadRead ahead[AheadDepth];  // the windows queued ahead (FillAhead), a ring
    uint32_t aheadFirst[AheadDepth] = {};    // their first cluster ids
    uint32_t aheadOldest = 0;                // the ring's oldest window queued
    uint32_t aheadCount = 0;                 // windows queued and not settled
};

namespace odstore {

// The cached clusters of a range TbPeek may answer: the range checked as a read checks it (the
// file end learnt again only when the range passes the end known), and the positions moved as a
// read would move them. For a handle TbPeekCached just answered.
inline const unsigned char* TbPeekRange(tbh_t* file, uint32_t first, uint32_t count) {
    if (first == 0 || uint64_t{first} + count - 1 > file->lastCluster) [[unlikely]] {
        if (_TbCheckRange(file, first, count) != 0) return nullptr;
    }
    const unsigned char* clusters = file->cache->Peek(first, count);
    if (!clusters) return nullptr;
    // FileTransaction::AdvancePosition, inline: the top level's position moves (the root's own
    // without levels).
    if (FileTransaction* root = file->transaction)
        (root->IsRoot() ? root->topOrRoot : root)->position += count;
    file->position = first + count;
    return clusters;
}

// TbPeek, inline.
inline const unsigned char* TbPeekCached(tbh_t* file, uint32_t first, uint32_t count) {
    if (!file || !file->cache || !(file->mode & (BKS_READ | BKS_WRITE))) return nullptr;
    if (FileTransaction* record = file->transaction) {
        if (!record->Direct() || record->manager->FailedState()) return nullptr;
    }
    return TbPeekRange(file, first, count);
}

// The cached copy of cluster id without a check of the handle's state (TbCachedCluster, inline).
inline const unsigned char* TbCachedClusterOf(const tbh_t* file, uint32_t id) {
    return file->cache ? file->cache->Peek(id, 1) : nullptr;
}

}  // namespace odstore
