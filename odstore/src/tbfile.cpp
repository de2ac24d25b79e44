// Cluster files: header, direct cluster transfers, growth and the optional write log.

#include <odstore/tbfile.h>

#include <odstore/bks.h>
#include <odstore/ftrans.h>
#include <odstore/vio.h>

#include "odstore_p.h"

#include <odbasics/oderror.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace odstore;

namespace {

std::atomic<int32_t> writeLogLevel{0};
std::atomic<int> readOnlySetting{-1};
std::atomic<int> flushSetting{-1};
std::atomic<std::size_t> cacheBoundSetting{0};  // 0: the default bound

constexpr uint32_t HeaderRead = 512;

uint32_t HeaderArea(uint32_t clusterSize) { return std::max<uint32_t>(512, clusterSize); }

bool PowerOfTwo(uint32_t v) { return v >= 2 && (v & (v - 1)) == 0; }

// The address space of the cache released last, kept with the pages it had touched for the
// next cache of the same size: a file closed and opened again, or the next file of the same
// cluster size, finds its memory in place. Fresh pages are cleared by the system at their first
// touch, which for a large cache costs more than reading the file into it. One is kept; its tags
// are emptied before it is put here.
struct SpareMapping {
    unsigned char* mapping = nullptr;
    std::size_t mapped = 0;
    std::size_t tagBytes = 0;  // where its clusters start: the same layout is asked for
};
std::mutex spareLock;
SpareMapping spare;

// The spare mapping when it has the size and the tags asked for, else null.
unsigned char* TakeSpare(std::size_t mapped, std::size_t tagBytes) {
    const std::lock_guard<std::mutex> lock(spareLock);
    if (!spare.mapping || spare.mapped != mapped || spare.tagBytes != tagBytes) return nullptr;
    unsigned char* m = spare.mapping;
    spare = {};
    return m;
}

// Keeps mapping (its tags empty) as the spare; the spare it replaces is given back.
void KeepSpare(unsigned char* mapping, std::size_t mapped, std::size_t tagBytes) {
    SpareMapping old;
    {
        const std::lock_guard<std::mutex> lock(spareLock);
        old = spare;
        spare = {mapping, mapped, tagBytes};
    }
    if (old.mapping) ::munmap(old.mapping, old.mapped);
}

}  // namespace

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
        mapping = TakeSpare(mapped, tagBytes);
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
        if (mapping) {
            std::memset(tags, 0, std::size_t{slotsInUse} * sizeof(uint32_t));
            KeepSpare(mapping, mapped, std::size_t{mostSlots} * sizeof(uint32_t));
        }
        mapping = data = nullptr;
        tags = nullptr;
        slotsInUse = 0;
        mapped = 0;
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
        if (std::size_t{slots} * clusterSize > HugeFrom && std::size_t{used} * clusterSize <= HugeFrom)
            ::madvise(data, std::size_t{mostSlots} * clusterSize, MADV_HUGEPAGE);
        slotsInUse = slots;  // the new tags are untouched pages or were emptied: all 0
        const uint32_t grownMask = slots - 1;
        for (uint32_t i = 0; i < used; ++i) {
            const uint32_t id = tags[i];
            if (id == 0 || (id & grownMask) == i) continue;
            tags[id & grownMask] = id;
            tags[i] = 0;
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
        if (count > 0) Fit(first + count - 1);
        // Only the last mask + 1 clusters of a long run can stay.
        for (uint32_t k = count > mask + 1 ? count - (mask + 1) : 0; k < count;) {
            const uint32_t slot = (first + k) & mask;
            const uint32_t n = std::min(count - k, mask + 1 - slot);
            for (uint32_t j = 0; j < n; ++j) tags[slot + j] = first + k + j;
            // Clusters laid out in the slots themselves (TbComposeSlots) are there already.
            unsigned char* to = data + std::size_t{slot} * clusterSize;
            const unsigned char* from = in + std::size_t{k} * clusterSize;
            if (to != from) std::memcpy(to, from, std::size_t{n} * clusterSize);
            k += n;
        }
    }
    void Drop(uint32_t first, uint32_t count) {
        for (uint32_t k = 0; k < count && k <= mask; ++k)
            if (tags[(first + k) & mask] == first + k) tags[(first + k) & mask] = 0;
    }
    // The slots of count clusters from first in one piece, emptied, for a run laid out in place;
    // null when the run wraps or the cache cannot hold it whole.
    unsigned char* Claim(uint32_t first, uint32_t count) {
        if (count == 0) return nullptr;
        Fit(first + count - 1);
        if ((first & mask) + uint64_t{count} - 1 > mask) return nullptr;
        for (uint32_t k = 0; k < count; ++k) tags[(first + k) & mask] = 0;
        return data + std::size_t{first & mask} * clusterSize;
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
        if (Continues(first) && missRun >= RunForWindow) {
            want = window;
        } else {
            const uint64_t pageClusters = std::max<uint32_t>(1, PageBytes / clusterSize);
            const uint64_t last = uint64_t{first} + std::max<uint32_t>(count, 1) - 1;
            want = (last / pageClusters + 1) * pageClusters - first;
        }
        return static_cast<uint32_t>(
            std::min<uint64_t>(std::max<uint64_t>(count, want), uint64_t{mask} + 1));
    }
    // Whether a miss at first goes on forward from the previous one.
    bool Continues(uint32_t first) const {
        const uint32_t window = std::max<uint32_t>(1, AheadBytes / clusterSize);
        return first >= missEnd && first - missEnd <= window;
    }
    // Notes a miss at first whose read ended before end.
    void Missed(uint32_t first, uint32_t end) {
        missRun = Continues(first) ? missRun + 1 : 0;
        missEnd = end;
    }

    static constexpr uint32_t PageBytes = 4096;
    // Misses in a row before this one, each going on from the one before, that make a run worth
    // a window: the third miss of three going forward reads it (a look-up's head and the rest of
    // its record are two).
    static constexpr uint32_t RunForWindow = 1;
    static constexpr uint32_t AheadBytes = 256u << 10;
    uint32_t clusterSize;
    uint32_t mostSlots = 1;
    uint32_t mask = 0;
    uint32_t* tags = nullptr;             // one per slot, at the start of the mapping
    uint32_t slotsInUse = 0;              // mask + 1 once the cache holds anything
    unsigned char* data = nullptr;        // slot 0, on a large-page boundary inside the mapping
    unsigned char* mapping = nullptr;
    std::size_t mapped = 0;
    uint32_t missEnd = 0xFFFFFFFFu;       // first cluster after the last run read on a miss
    uint32_t missRun = 0;                 // misses in a row up to the last going on forward
    std::vector<unsigned char> staging;   // a read-ahead run on its way into the cache
};

namespace {

// A handle that holds the write lock gets a cache: no other writer can change the file.
void AttachCache(tbh_t* t, uint16_t mode, uint16_t sharing) {
    if (!(mode & BKS_WRITE) || sharing == BKS_SHARE_ALL) return;
    auto* cache = new (std::nothrow) TbClusterCache(t->clusterSize, t->lastCluster);
    if (cache && !cache->data) {
        delete cache;
        cache = nullptr;
    }
    t->cache = cache;  // without memory the handle simply reads the file
}

uint16_t SharingOf(uint16_t mode) {
    const uint16_t sharing = mode & BKS_SHARE_MASK;
    if (sharing) return sharing;
    return (mode & TB_EXCLUSIVE) ? BKS_SHARE_NONE : BKS_SHARE_READ;
}

uint8_t ExponentOf(uint32_t clusterSize) {
    return static_cast<uint8_t>(__builtin_ctz(clusterSize));
}

// A header that a cluster file can have: used by the open and the file check.
bool ValidHeader(const TbHeader& h) {
    if ((h.flags & TB_FLAG_MAGIC) && h.magic != TB_MAGIC) return false;
    if (!PowerOfTwo(h.clusterSize)) return false;
    return uint64_t{h.clusterSize} + h.remainder == HeaderArea(h.clusterSize);
}

int LastError(int fallback) {
    const int r = BsErr(nullptr);
    return r ? r : fallback;
}

void TakeHeader(tbh_t* t, const TbHeader& h, const char* path) {
    t->clusterSize = h.clusterSize;
    t->remainder = h.remainder;
    t->position = 0;
    t->name = path;
    t->exponent = ExponentOf(h.clusterSize);
    t->extraClusters = static_cast<uint8_t>(h.remainder >> t->exponent);
    t->lastCluster = 0;
}

// Learns the last cluster id from the file size. false when the size cannot be had.
bool RefreshLast(tbh_t* t, int& error) {
    errno = 0;
    const uint32_t n = vioCFilesize(t->vh);
    if (n == 0) {
        error = LastError(-1);
        return false;
    }
    t->lastCluster = n > t->extraClusters + 1u ? n - t->extraClusters - 1u : 0u;
    return true;
}

void OpenWriteLog(tbh_t* t) {
    t->logTried = true;
    const char* base = nullptr;
    if (t->name.find("objects.dat") != std::string::npos)
        base = "objdat";
    else if (t->name.find("objects.idx") != std::string::npos)
        base = "objidx";
    if (!base) {
        t->logLevel = 0;
        return;
    }
    char drive[BKS_MAX_DRIVE], dir[BKS_MAX_DIR], path[BKS_MAX_PATH];
    bkssplitpath(t->name.c_str(), drive, dir, nullptr, nullptr);
    bksmkpath(path, drive, dir, base, "crc");
    // The log holds database contents: readable and writable by the owner only.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) t->logStream = ::fdopen(fd, "a");
    if (!t->logStream) {
        if (fd >= 0) ::close(fd);
        t->logLevel = 0;
    }
}

void WriteLog(tbh_t* t, uint32_t first, uint32_t count, const void* buffer) {
    if (t->logLevel == 0) return;
    if (!t->logTried) OpenWriteLog(t);
    if (!t->logStream) return;
    const uint16_t level = t->logLevel;
    const bool checksums = level == 1 || level == 3 || level == 5 || level == 7;
    const bool data = level == 2 || level == 4 || level == 6 || level == 8;
    if (!checksums && !data) return;
    FILE* f = t->logStream;
    if (level >= 5) {
        unsigned char head[11];
        PutU16(head, 11);
        PutU32(head + 2, 0);
        head[6] = checksums ? 'x' : 'y';
        PutU32(head + 7, count);
        std::fwrite(head, 1, sizeof head, f);
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* cluster = bytes + uint64_t{i} * t->clusterSize;
        if (checksums) {
            uint32_t h = 0;
            for (uint32_t k = 0; k < t->clusterSize; ++k) h = h * 31 + cluster[k];
            unsigned char rec[10];
            PutU16(rec, 10);
            PutU32(rec + 2, first + i);
            PutU32(rec + 6, h);
            std::fwrite(rec, 1, sizeof rec, f);
        } else {
            unsigned char rec[6];
            PutU16(rec, static_cast<uint16_t>(t->clusterSize + 6));
            PutU32(rec + 2, first + i);
            std::fwrite(rec, 1, sizeof rec, f);
            std::fwrite(cluster, 1, t->clusterSize, f);
        }
        std::fflush(f);
    }
}

void CloseWriteLog(tbh_t* t) {
    if (t->logStream) std::fclose(t->logStream);
    t->logStream = nullptr;
}

void Destroy(tbh_t** file) {
    if (!file || !*file) return;
    CloseWriteLog(*file);
    delete (*file)->cache;
    delete *file;
    *file = nullptr;
}

}  // namespace

int _TbReadHeader(tbh_t* file, TbHeader* header) {
    if (!file || !header) return -1;
    unsigned char* buffer = new (std::nothrow) unsigned char[HeaderRead];
    if (!buffer) {
        OdCallMemoryHandler(HeaderRead);
        return TB_ERR_NO_MEMORY;
    }
    int32_t high = 0;
    int r;
    if (vioXLseek(file->vh, 0, &high, 0) < 0) {
        r = LastError(-1);
    } else {
        errno = 0;
        const int32_t n = vioRead(file->vh, reinterpret_cast<char*>(buffer), HeaderRead);
        if (n == static_cast<int32_t>(HeaderRead)) {
            header->flags = GetU16(buffer);
            header->clusterSize = GetU32(buffer + 2);
            header->remainder = GetU32(buffer + 6);
            header->magic = GetU32(buffer + 10);
            r = 0;
        } else if (n >= 0) {
            r = TB_ERR_EMPTY_HEADER;  // empty or cut-off header area
        } else {
            r = LastError(n);
        }
    }
    delete[] buffer;
    return r;
}

int _TbWriteHeader(tbh_t* file, const TbHeader* header) {
    if (!file || !header) return -1;
    const uint32_t size = HeaderArea(header->clusterSize);
    unsigned char* buffer = new (std::nothrow) unsigned char[size]();
    if (!buffer) {
        OdCallMemoryHandler(size);
        return TB_ERR_NO_MEMORY;
    }
    PutU16(buffer, header->flags);
    PutU32(buffer + 2, header->clusterSize);
    PutU32(buffer + 6, header->remainder);
    PutU32(buffer + 10, header->magic);
    uint32_t low = 0, high = 0;
    const int r = vioXWrite(file->vh, &low, &high, reinterpret_cast<char*>(buffer), size);
    delete[] buffer;
    return r;
}

int _TbCreate(tbh_t** out, const char* path, uint16_t mode, uint32_t clusterSize,
              uint16_t headerFlags) {
    if (!out) return -1;
    *out = nullptr;
    if (!(mode & (BKS_READ | BKS_WRITE))) return BKS_ERR_OPEN_MODE;
    if (!PowerOfTwo(clusterSize)) return BKS_ERR_PARAMETER;
    const uint16_t sharing = SharingOf(mode);
    auto* t = new (std::nothrow) tbh_t;
    if (!t) {
        OdCallMemoryHandler(sizeof(tbh_t));
        return TB_ERR_NO_MEMORY;
    }
    const int vh = vioOpen(path, (mode & 0x7) | sharing | BKS_CREATE);
    if (vh < 0) {
        delete t;
        if (vh == BKS_ERR_LOCK) return BKS_ERR_WRITE_PROTECT;
        if (vh == BKS_ERR_NOT_FOUND) return BKS_ERR_PATH_NOT_FOUND;
        return vh;
    }
    t->vh = vh;
    vioSetClusterSize(vh, clusterSize);
    TbHeader h;
    h.flags = static_cast<uint16_t>(headerFlags | TB_FLAG_CLUSTERFILE);
    h.clusterSize = clusterSize;
    h.remainder = HeaderArea(clusterSize) - clusterSize;
    h.magic = (headerFlags & TB_FLAG_MAGIC) ? TB_MAGIC : 0;
    int r = _TbWriteHeader(t, &h);
    if (r == 0) r = vioSyncBuf(vh);
    if (r == 0) SyncDirectoryOf(path);
    if (r != 0) {
        // No half-made file is left behind: this call created it.
        vioClose(vh);
        bksdelet(path);
        delete t;
        return r;
    }
    vioFlush(vh);
    TakeHeader(t, h, path);
    t->mode = mode & 0xF;
    AttachCache(t, mode, sharing);
    int32_t level = writeLogLevel.load();
    t->logLevel = static_cast<uint16_t>(level);
    *out = t;
    return 0;
}

int _TbOpen(tbh_t** out, const char* path, uint16_t mode, uint32_t* clusterSize,
            uint16_t* headerFlags) {
    if (!out) return -1;
    *out = nullptr;
    if (headerFlags) *headerFlags = 0;
    if (!(mode & (BKS_READ | BKS_WRITE))) return BKS_ERR_OPEN_MODE;

    int32_t init = InitializeFileSetting().load();
    if (init == -1) init = 1;
    ConfigNumber("initializeFile", nullptr, init);
    InitializeFileSetting().store(init);
    int32_t logLevel = 0;
    ConfigNumber("OdTxWriteLogLevel", "debug", logLevel);
    writeLogLevel.store(logLevel);
    if (readOnlySetting.load() < 0) {
        unsigned short flag = 0;
        ConfigFlag("readOnly", "debug", flag);
        readOnlySetting.store(flag ? 1 : 0);
    }
    if (readOnlySetting.load() > 0) mode = static_cast<uint16_t>((mode & ~BKS_WRITE) | BKS_READ);
    const uint16_t sharing = SharingOf(mode);

    auto* t = new (std::nothrow) tbh_t;
    if (!t) {
        OdCallMemoryHandler(sizeof(tbh_t));
        return TB_ERR_NO_MEMORY;
    }
    const int vh = vioOpen(path, (mode & 0xF) | sharing);
    if (vh < 0) {
        delete t;
        return vh;
    }
    t->vh = vh;
    TbHeader h;
    int r = _TbReadHeader(t, &h);
    if (r == 0 && !ValidHeader(h)) r = TB_ERR_NOT_CLUSTER_FILE;
    if (r != 0) {
        vioClose(vh);
        delete t;
        return r;
    }
    TakeHeader(t, h, path);
    t->mode = mode & ~BKS_SHARE_MASK & 0xFFFF;
    vioSetClusterSize(vh, h.clusterSize);
    AttachCache(t, mode, sharing);
    t->logLevel = static_cast<uint16_t>(logLevel);
    if (headerFlags) *headerFlags = static_cast<uint16_t>(h.flags & ~TB_FLAG_CLUSTERFILE);
    if (clusterSize) *clusterSize = h.clusterSize;
    *out = t;
    return 0;
}

int _TbClose(tbh_t** file) {
    if (!file || !*file) return -1;
    const int r = vioClose((*file)->vh) != 0 ? BKS_ERR_NOT_FOUND : 0;
    Destroy(file);
    return r;
}

int _TbDelete(tbh_t** file) {
    if (!file || !*file) return -1;
    const std::string path = (*file)->name.substr(0, 259);
    CloseWriteLog(*file);
    if (vioClose((*file)->vh) != 0) return BKS_ERR_NOT_FOUND;
    const int r = bksdelet(path.c_str());
    Destroy(file);
    return r;
}

int _TbCheckFile(const char* path) {
    const int vh = vioOpen(path, BKS_SHARE_ALL | BKS_READ);
    if (vh < 0) return BKS_ERR_NOT_FOUND;
    tbh_t t;
    t.vh = vh;
    TbHeader h;
    int r = _TbReadHeader(&t, &h);
    if (r == 0 && !ValidHeader(h)) r = TB_ERR_NOT_CLUSTER_FILE;
    vioClose(vh);
    return r;
}

int _TbCheckRange(tbh_t* file, uint32_t first, uint32_t count) {
    if (first == 0) return TB_ERR_CLUSTER_ZERO;
    const uint64_t end = uint64_t{first} + count - 1;
    if (count > 0 && end > file->lastCluster) {
        int error = 0;
        if (!RefreshLast(file, error)) return error;
        if (uint64_t{file->lastCluster} + 1 == first) return TB_ERR_AT_END;
        if (end > file->lastCluster) return TB_ERR_RANGE;
    }
    return 0;
}

int _TbRead(tbh_t* file, uint32_t first, uint32_t count, void* buffer) {
    int r = _TbCheckRange(file, first, count);
    if (r != 0) return r;
    auto* out = static_cast<unsigned char*>(buffer);
    if (TbClusterCache* cache = file->cache) {
        if (cache->Get(first, count, out)) {
            file->position = first;
            return 0;
        }
        cache->Fit(file->lastCluster);  // a read ahead is not cut short by a cache still small
        // Read ahead into the cache; the run stops at the file's last cluster.
        const uint32_t span = std::min<uint64_t>(cache->MissSpan(first, count),
                                                 uint64_t{file->lastCluster} - first + 1);
        if (span > count) {
            // Straight into the slots the run takes when it lies there in one piece (they hold
            // nothing until the read succeeded); a run that wraps round the cache goes through a
            // buffer of its own.
            unsigned char* into = cache->Claim(first, span);
            if (!into) {
                try {
                    cache->staging.resize(std::size_t{span} * file->clusterSize);
                } catch (const std::bad_alloc&) {
                    cache->staging.clear();
                }
                if (!cache->staging.empty()) into = cache->staging.data();
            }
            if (into) {
                errno = 0;
                const int32_t n = vioCRead(file->vh, first + file->extraClusters,
                                           reinterpret_cast<char*>(into), span);
                if (n >= static_cast<int32_t>(count)) {
                    cache->Put(first, static_cast<uint32_t>(n), into);
                    cache->Missed(first, first + static_cast<uint32_t>(n));
                    std::memcpy(out, into, std::size_t{count} * file->clusterSize);
                    file->position = first;
                    return 0;
                }
            }
        }
        cache->Missed(first, first + count);
    }
    errno = 0;
    const int32_t n = vioCRead(file->vh, first + file->extraClusters, static_cast<char*>(buffer), count);
    if (n == static_cast<int32_t>(count)) {
        if (file->cache) file->cache->Put(first, count, out);
        file->position = first;
        return 0;
    }
    return n < -1 ? n : LastError(-1);
}

namespace {

// The cached clusters of a range TbPeek may answer: the range checked as a read checks it (the
// file end learnt again only when the range passes the end known), and the positions moved as a
// read would move them.
const unsigned char* PeekRange(tbh_t* file, uint32_t first, uint32_t count) {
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

}  // namespace

const unsigned char* TbPeek(tbh_t* file, uint32_t first, uint32_t count) {
    if (!file || !file->cache || !(file->mode & (BKS_READ | BKS_WRITE))) return nullptr;
    if (FileTransaction* record = file->transaction) {
        if (record->manager->GetLevel() != 0 || record->manager->FailedState()) return nullptr;
    }
    return PeekRange(file, first, count);
}

const unsigned char* odstore::TbPeekFurther(tbh_t* file, uint32_t first, uint32_t count) {
    return PeekRange(file, first, count);
}

unsigned char* odstore::TbComposeSlots(tbh_t* file, uint32_t first, uint32_t count,
                                       const void* source) {
    if (!file || !file->cache || !(file->mode & (BKS_READ | BKS_WRITE))) return nullptr;
    if (FileTransaction* record = file->transaction) {
        if (record->manager->GetLevel() != 0 || record->manager->FailedState()) return nullptr;
    }
    if (file->cache->Holds(source) || _TbCheckRange(file, first, count) != 0) return nullptr;
    return file->cache->Claim(first, count);
}

bool odstore::TbCachedCopy(tbh_t* file, uint32_t first, uint32_t count, unsigned char* out) {
    return file && file->cache && count > 0 && file->cache->Get(first, count, out);
}

std::size_t odstore::TbCacheBound() {
    if (const std::size_t set = cacheBoundSetting.load()) return set;
    // A sixteenth of the machine's memory, so that a database of some hundred megabytes is
    // answered from memory on a usual machine, as the system's page cache would answer a
    // mapped file; never less than 16 MB, never more than 1 GB for one handle.
    constexpr std::size_t least = std::size_t{16} << 20, most = std::size_t{1} << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return least;
    const std::size_t share = static_cast<std::size_t>(pages) / 16 * static_cast<std::size_t>(pageSize);
    return std::clamp(share, least, most);
}

void odstore::TbSetCacheBound(std::size_t bytes) { cacheBoundSetting.store(bytes); }

std::size_t odstore::TbCacheBytes(const tbh_t* file) {
    return file && file->cache ? std::size_t{file->cache->mask + 1} * file->cache->clusterSize : 0;
}

const unsigned char* odstore::TbCachedCluster(tbh_t* file, uint32_t id) {
    return file && file->cache ? file->cache->Peek(id, 1) : nullptr;
}

int _Tbwrite(tbh_t* file, uint32_t first, uint32_t count, const void* buffer) {
    int r = _TbCheckRange(file, first, count);
    if (r != 0) return r;
    WriteLog(file, first, count, buffer);
    ++file->changes;
    errno = 0;
    const int32_t n = vioCWrite(file->vh, first + file->extraClusters,
                                static_cast<const char*>(buffer), count);
    if (file->cache) {
        // What a failed write left in the file is unknown: those clusters are read again.
        if (n == static_cast<int32_t>(count))
            file->cache->Put(first, count, static_cast<const unsigned char*>(buffer));
        else
            file->cache->Drop(first, count);
    }
    if (n == static_cast<int32_t>(count)) {
        file->position = first;
        return 0;
    }
    r = n < -1 ? n : LastError(-1);
    if (LogEnabled())
        LogEvent("_Tbwrite ret = " + std::to_string(r) + " ClusterId--AnzRec = " +
                     std::to_string(first) + "--" + std::to_string(count) + "\n",
                 true);
    return r;
}

int _TbSeek(tbh_t* file, uint32_t first, uint32_t count) {
    const int r = _TbCheckRange(file, first, count);
    if (r != 0 && r != TB_ERR_AT_END) return r;
    errno = 0;
    if (vioCPos(file->vh, first + file->extraClusters) == 0) return LastError(-1);
    file->position = first;
    return r;
}

int _TbGrow(tbh_t* file, uint32_t* expected, uint32_t count) {
    if (!expected) return -1;
    int error = 0;
    if (!RefreshLast(file, error)) return error;
    if (uint64_t{file->lastCluster} + 1 != *expected) {
        *expected = file->lastCluster + 1;
        return TB_ERR_GROW_AT;
    }
    file->position = 0;
    errno = 0;
    const uint64_t clusters = uint64_t{file->extraClusters} + file->lastCluster + count + 1;
    int r = clusters > 0xFFFFFFFFu ? BKS_ERR_DISK_FULL
                                   : vioCChSize(file->vh, static_cast<uint32_t>(clusters));
    if (r == 0) {
        file->lastCluster += count;
    } else {
        r = LastError(BKS_ERR_DISK_FULL);
        if (LogEnabled())
            LogEvent("_TbGrow ret = " + std::to_string(r) + " AnzRec = " + std::to_string(count) +
                         "\n",
                     true);
    }
    _TbFlush(file);
    return r;
}

int _TbFlush(tbh_t* file) {
    if (!file) return -1;
    if (flushSetting.load() < 0) {
        unsigned short flag = 1;
        ConfigFlag("flush", "debug", flag);
        flushSetting.store(flag ? 1 : 0);
    }
    if (flushSetting.load() > 0) return vioFlush(file->vh);
    return 0;
}
