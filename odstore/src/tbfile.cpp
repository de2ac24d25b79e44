// Cluster files: header, direct cluster transfers, growth and the optional write log.

#include <odstore/tbfile.h>

#include <odstore/bks.h>
#include <odstore/ftrans.h>
#include <odstore/vio.h>

#include "odstore_p.h"
#include "tbcache_p.h"

#include <odbasics/oderror.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <thread>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

using namespace odstore;

// The clusters first .. first + count - 1 waiting for one write (TbGatherWrites).
struct TbWriteRun {
    uint32_t limit = 0;  // bytes the run may reach
    uint32_t first = 0;
    uint32_t count = 0;
    std::vector<unsigned char> bytes;
};

namespace {

std::atomic<int32_t> writeLogLevel{0};
std::atomic<int> readOnlySetting{-1};
std::atomic<int> flushSetting{-1};
std::atomic<std::size_t> cacheBoundSetting{0};  // 0: the default bound

constexpr uint32_t HeaderRead = 512;

uint32_t HeaderArea(uint32_t clusterSize) { return std::max<uint32_t>(512, clusterSize); }

bool PowerOfTwo(uint32_t v) { return v >= 2 && (v & (v - 1)) == 0; }

// The spare address space of a released cache (TbKeepSpareMapping, tbcache_p.h).
struct SpareMapping {
    unsigned char* mapping = nullptr;
    std::size_t mapped = 0;
    std::size_t tagBytes = 0;  // where its clusters start: the same layout is asked for
    std::size_t prefaulted = 0;
};
std::mutex spareLock;
SpareMapping spare;

}  // namespace

unsigned char* odstore::TbTakeSpareMapping(std::size_t mapped, std::size_t tagBytes,
                                           std::size_t* prefaulted) {
    const std::lock_guard<std::mutex> lock(spareLock);
    if (!spare.mapping || spare.mapped != mapped || spare.tagBytes != tagBytes) return nullptr;
    unsigned char* m = spare.mapping;
    *prefaulted = spare.prefaulted;
    spare = {};
    return m;
}

void odstore::TbKeepSpareMapping(unsigned char* mapping, std::size_t mapped, std::size_t tagBytes,
                                  std::size_t prefaulted) {
    SpareMapping old;
    {
        const std::lock_guard<std::mutex> lock(spareLock);
        old = spare;
        spare = {mapping, mapped, tagBytes, prefaulted};
    }
    if (old.mapping) ::munmap(old.mapping, old.mapped);
}

namespace {

// The prefaults of every cache of the process (TbPrefault), made by one thread that ends when
// none is left. A piece of PrefaultPiece bytes at a time, so that a cache that goes waits for
// one piece at most. Made once and never destroyed: the thread may still run at exit.
struct Prefaulter {
    static constexpr std::size_t PrefaultPiece = std::size_t{2} << 20;
    struct Request {
        const void* owner;
        unsigned char* from;
        std::size_t bytes;
        bool reading = false;  // a read-only mapping of a file (TbPopulateForReading)
    };
    std::mutex lock;
    std::condition_variable pieceDone;
    std::deque<Request> queue;
    const void* busy = nullptr;  // the owner of the piece being populated
    bool running = false;        // a thread takes the queue
    bool unsupported = false;    // the system refused the call: no more are asked for
    bool readingUnsupported = false;  // the same for the read-only mappings of files
    std::size_t asked = 0;       // bytes asked for so far (TbPrefaultedBytes)

    void Work() {
        std::unique_lock<std::mutex> hold(lock);
        while (!queue.empty()) {
            Request& r = queue.front();
            const bool reading = r.reading;
            if (reading ? readingUnsupported : unsupported) {
                queue.pop_front();
                continue;
            }
            const std::size_t n = std::min(r.bytes, PrefaultPiece);
            unsigned char* from = r.from;
            busy = r.owner;
            r.from += n;
            r.bytes -= n;
            if (r.bytes == 0) queue.pop_front();
            hold.unlock();
            const int advice = reading ? MADV_POPULATE_READ : MADV_POPULATE_WRITE;
            const bool refused = ::madvise(from, n, advice) != 0 && errno == EINVAL;
            hold.lock();
            if (refused) (reading ? readingUnsupported : unsupported) = true;
            busy = nullptr;
            pieceDone.notify_all();
        }
        running = false;
    }
};

Prefaulter& ThePrefaulter() {
    static Prefaulter* p = [] {
        auto* made = new Prefaulter();
        // A child of fork has no prefault thread: it starts with none running or asked for. The
        // lock is held across the fork, so the child's copy is consistent.
        ::pthread_atfork([] { ThePrefaulter().lock.lock(); }, [] { ThePrefaulter().lock.unlock(); },
                         [] {
                             Prefaulter& c = ThePrefaulter();
                             c.queue.clear();
                             c.busy = nullptr;
                             c.running = false;
                             c.lock.unlock();
                         });
        return made;
    }();
    return *p;
}

}  // namespace

void odstore::TbPrefault(const void* owner, unsigned char* from, std::size_t bytes) {
    Prefaulter& p = ThePrefaulter();
    const std::lock_guard<std::mutex> hold(p.lock);
    if (p.unsupported || bytes == 0) return;
    p.queue.push_back({owner, from, bytes});
    p.asked += bytes;
    if (p.running) return;
    try {
        std::thread([&p] { p.Work(); }).detach();
        p.running = true;
    } catch (...) {
        p.queue.clear();  // no thread: the writes touch the pages themselves
    }
}

void odstore::TbPopulateForReading(const void* owner, const unsigned char* from,
                                   std::size_t bytes) {
    Prefaulter& p = ThePrefaulter();
    const std::lock_guard<std::mutex> hold(p.lock);
    if (p.readingUnsupported || bytes == 0) return;
    p.queue.push_back({owner, const_cast<unsigned char*>(from), bytes, true});
    if (p.running) return;
    try {
        std::thread([&p] { p.Work(); }).detach();
        p.running = true;
    } catch (...) {
        p.queue.clear();  // no thread: the scan's reads fault the pages in themselves
    }
}

std::size_t odstore::TbPrefaultedBytes() {
    Prefaulter& p = ThePrefaulter();
    const std::lock_guard<std::mutex> hold(p.lock);
    return p.asked;
}

void odstore::TbStopPrefault(const void* owner) {
    Prefaulter& p = ThePrefaulter();
    std::unique_lock<std::mutex> hold(p.lock);
    p.queue.erase(std::remove_if(p.queue.begin(), p.queue.end(),
                                 [owner](const Prefaulter::Request& r) { return r.owner == owner; }),
                  p.queue.end());
    p.pieceDone.wait(hold, [&] { return p.busy != owner; });
}

namespace {

// The read-ahead thread of the process (TbQueueAheadRead): takes queued reads one after the
// other. The thread waits for work for as long as the process lives; the reader is never
// destroyed. A fork waits for the read being made (whose thread holds the virtual handles' lock
// while it reads) and holds the reader's lock, so that the child's copy is consistent; the child
// has no thread and takes a reader of its own: reads queued in the parent are none of its own
// (their generation is not the child's) and end with nothing read.
struct AheadReader {
    std::mutex lock;
    std::condition_variable work, done;
    std::deque<TbAheadRead*> queue;
    bool running = false;
    bool reading = false;  // a read is being made (outside the lock)
    bool stopped = false;  // the process exits: no more reads on the thread
    uint64_t generation = 1;

    void Work() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            work.wait(hold, [&] { return !queue.empty(); });
            TbAheadRead* read = queue.front();
            queue.pop_front();
            read->state.store(TbAheadRead::Reading, std::memory_order_relaxed);
            reading = true;
            hold.unlock();
            const int32_t n = vioCRead(read->vh, read->fileCluster,
                                       reinterpret_cast<char*>(read->into), read->count);
            hold.lock();
            reading = false;
            read->result = n;
            read->state.store(TbAheadRead::Done, std::memory_order_release);
            done.notify_all();
        }
    }
};

std::atomic<AheadReader*> aheadReader{nullptr};

AheadReader& TheAheadReader() {
    static const bool made = [] {
        aheadReader.store(new AheadReader());
        ::pthread_atfork(
            [] {
                AheadReader& r = TheAheadReader();
                std::unique_lock<std::mutex> hold(r.lock);
                r.done.wait(hold, [&] { return !r.reading; });
                hold.release();  // held across the fork
            },
            [] { TheAheadReader().lock.unlock(); },
            [] {
                // The parent's reader stays as the fork left it (its lock held): a fresh one.
                AheadReader* parent = aheadReader.load();
                auto* child = new AheadReader();
                child->generation = parent->generation + 1;
                aheadReader.store(child);
            });
        // At exit the thread must not be inside the virtual handles' table when it goes (the
        // table was made before this handler was registered, so it is destroyed after it): the
        // read being made ends, the ones queued are left to their handles, which read them
        // themselves if they settle them.
        std::atexit([] {
            AheadReader& r = TheAheadReader();
            std::unique_lock<std::mutex> hold(r.lock);
            r.stopped = true;
            r.queue.clear();
            r.done.wait(hold, [&] { return !r.reading; });
        });
        return true;
    }();
    (void)made;
    return *aheadReader.load();
}

}  // namespace

namespace {
std::atomic<int> aheadMode{TbAheadThread};
std::atomic<uint64_t> aheadQueued{0};
}  // namespace

uint64_t odstore::TbAheadReadsQueued() { return aheadQueued.load(std::memory_order_relaxed); }

void odstore::TbSetAheadMode(TbAheadMode mode) { aheadMode.store(mode); }

bool odstore::TbAheadReadsOn() { return aheadMode.load(std::memory_order_relaxed) != TbAheadNone; }

namespace {
std::atomic<bool> scansInPlace{true};
std::atomic<uint64_t> inPlaceStretches{0};
}  // namespace

void odstore::TbSetScansInPlace(bool on) { scansInPlace.store(on); }

uint64_t odstore::TbInPlaceStretches() { return inPlaceStretches.load(std::memory_order_relaxed); }

bool odstore::TbReachInPlace(tbh_t* file, uint64_t through) {
    TbClusterCache* cache = file->cache;
    if (!scansInPlace.load(std::memory_order_relaxed) ||
        aheadMode.load(std::memory_order_relaxed) == TbAheadNone || file->gathered ||
        cache->inPlaceRefused || (!cache->inPlace && !cache->Scanning()) ||
        through > file->lastCluster)
        return false;
    // The file's size now: a file cut behind the handle's back (which its lock forbids to every
    // writer that keeps to it) is read in place only up to its end, so that no byte past the end
    // is touched; what lies beyond is read as the cache reads it.
    uint64_t size = 0;
    if (VioGetSize(file->vh, &size) != 0) return false;
    if (size > cache->inPlaceMapped) {
        cache->DropInPlace();
        uint64_t mapped = 0;
        cache->inPlace = VioMapForReading(file->vh, &mapped);
        if (!cache->inPlace) {
            cache->inPlaceRefused = true;  // not asked again for this handle: the cache reads
            return false;
        }
        cache->inPlaceMapped = static_cast<std::size_t>(mapped);
    }
    const uint32_t c = file->clusterSize;
    // The pages from the scan's position on, PopulateLead bytes ahead of it, are mapped on the
    // prefault thread (asked for again once the scan is half-way there): the scan then reads
    // them without a fault of its own, and a scan that stops early has nothing more read for it.
    constexpr std::size_t pageMask = ~std::size_t{TbClusterCache::PageBytes - 1};
    const std::size_t at = std::min<std::size_t>(cache->inPlaceMapped,
                                                 ((through + file->extraClusters) * c) & pageMask);
    if (cache->inPlacePopulated < cache->inPlaceMapped &&
        at + TbClusterCache::PopulateLead / 2 >= cache->inPlacePopulated) {
        const std::size_t from = std::max(at, cache->inPlacePopulated);
        const std::size_t to = std::min(cache->inPlaceMapped, from + TbClusterCache::PopulateLead);
        odstore::TbPopulateForReading(cache, cache->inPlace + from, to - from);
        cache->inPlacePopulated = to;
    }
    const uint64_t fileClusters = std::min<uint64_t>(size, cache->inPlaceMapped) / c;
    const uint64_t idEnd =
        fileClusters > file->extraClusters ? fileClusters - file->extraClusters : 0;
    const uint32_t window = std::max<uint32_t>(1, TbClusterCache::AheadBytes / c);
    cache->inPlaceEnd = std::min({idEnd, uint64_t{file->lastCluster} + 1, through + window});
    inPlaceStretches.fetch_add(1, std::memory_order_relaxed);
    return through < cache->inPlaceEnd;
}

bool odstore::TbQueueAheadRead(TbAheadRead* read) {
    const int mode = aheadMode.load(std::memory_order_relaxed);
    if (mode == TbAheadNone) return false;
    AheadReader& r = TheAheadReader();
    const std::lock_guard<std::mutex> hold(r.lock);
    if (r.stopped) return false;
    aheadQueued.fetch_add(1, std::memory_order_relaxed);
    if (mode == TbAheadAtOnce) {
        read->generation = r.generation;
        read->result = vioCRead(read->vh, read->fileCluster, reinterpret_cast<char*>(read->into),
                                read->count);
        read->state.store(TbAheadRead::Done, std::memory_order_release);
        return true;
    }
    if (!r.running) {
        try {
            std::thread([&r] { r.Work(); }).detach();
        } catch (...) {
            return false;
        }
        r.running = true;
    }
    read->generation = r.generation;
    read->result = -1;
    read->state.store(TbAheadRead::Queued, std::memory_order_relaxed);
    r.queue.push_back(read);
    r.work.notify_one();
    return true;
}

int32_t odstore::TbFinishAheadRead(TbAheadRead* read, bool readIfNotBegun) {
    AheadReader& r = TheAheadReader();
    // A read under way is mostly about to end: looked at for a while before sleeping. One not
    // begun is taken at once.
    for (int spin = 0; spin < 4096; ++spin) {
        if (read->state.load(std::memory_order_acquire) != TbAheadRead::Reading) break;
#if defined(__SSE2__)
        _mm_pause();
#endif
    }
    std::unique_lock<std::mutex> hold(r.lock);
    int32_t n = -1;
    if (read->generation != r.generation) {
        // Queued in the parent of this process: nobody reads it here.
    } else if (read->state.load(std::memory_order_relaxed) == TbAheadRead::Queued) {
        // Not begun (the thread had no processor yet): this thread reads it when it is wanted,
        // as it would have without the thread; otherwise nothing is read.
        r.queue.erase(std::remove(r.queue.begin(), r.queue.end(), read), r.queue.end());
        hold.unlock();
        if (readIfNotBegun)
            n = vioCRead(read->vh, read->fileCluster, reinterpret_cast<char*>(read->into),
                         read->count);
    } else {
        r.done.wait(hold, [&] {
            return read->state.load(std::memory_order_acquire) == TbAheadRead::Done;
        });
        n = read->result;
    }
    read->state.store(TbAheadRead::Idle, std::memory_order_relaxed);
    return n;
}

namespace {

// A handle that holds a lock of the file gets a cache: no other writer can change the file
// while it is open. The write lock keeps every other handle out; the read lock of a handle that
// only reads keeps out every handle that opens to write, so such a reader's clusters stay what
// the file holds as well. A handle opened with BKS_SHARE_ALL takes no lock: it gets no cache,
// and it is kept out by neither lock.
void AttachCache(tbh_t* t, uint16_t sharing) {
    if (sharing == BKS_SHARE_ALL) return;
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
    if (t->cache) t->cache->endKnown = true;
    return true;
}

// The file's last cluster for a grow: learnt from the file, or, for a handle with a cache, as
// the handle last learnt or set it. The cache's handle holds the file's lock, which keeps every
// other writer out, and this handle changes the file's size only in _TbGrow, which moves
// lastCluster with it; so the file's size is what lastCluster says once it was learnt, until a
// grow fails (a fill that stopped part way may have changed the size). The seek to the end that
// learning it makes moves the descriptor's position, which no transfer of a cluster file takes
// (they are positioned; the header read seeks first), so nothing depends on its being made.
bool KnowLast(tbh_t* t, int& error) {
    if (t->cache && t->cache->endKnown) return true;
    return RefreshLast(t, error);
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
    delete (*file)->gathered;
    delete (*file)->cache;
    delete *file;
    *file = nullptr;
}

// Writes what waits of a gathering handle, in one call; the run is empty afterwards, also after
// a failure (what a failed write left in the file is unknown: the cache reads it again).
int WriteGathered(tbh_t* file) {
    TbWriteRun* run = file->gathered;
    if (!run || run->count == 0) return 0;
    const uint32_t first = run->first, count = run->count;
    errno = 0;
    const int32_t n = vioCWrite(file->vh, first + file->extraClusters,
                                reinterpret_cast<const char*>(run->bytes.data()), count);
    run->count = 0;
    run->bytes.clear();
    if (n == static_cast<int32_t>(count)) return 0;
    if (file->cache) file->cache->Drop(first, count);
    const int r = n < -1 ? n : LastError(-1);
    if (LogEnabled())
        LogEvent("_Tbwrite ret = " + std::to_string(r) + " ClusterId--AnzRec = " +
                     std::to_string(first) + "--" + std::to_string(count) + "\n",
                 true);
    return r;
}

std::atomic<bool> gatheringAllowed{true};

}  // namespace

void TbAllowGatheredWrites(bool on) { gatheringAllowed.store(on); }

int TbGatherWrites(tbh_t* file, uint32_t limit) {
    if (!file || file->transaction) return -1;
    if (limit == 0) {
        const int r = WriteGathered(file);
        delete file->gathered;
        file->gathered = nullptr;
        return r;
    }
    if (!gatheringAllowed.load()) return 0;
    // Clusters waiting here are not yet in the file: a scan reads none of them in place.
    if (file->cache) file->cache->inPlaceEnd = 0;
    if (!file->gathered) {
        file->gathered = new (std::nothrow) TbWriteRun();
        if (!file->gathered) return TB_ERR_NO_MEMORY;
    }
    file->gathered->limit = limit;
    return 0;
}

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
    if (const int w = WriteGathered(file); w != 0) {
        delete[] buffer;
        return w;
    }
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
    AttachCache(t, sharing);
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
    AttachCache(t, sharing);
    t->logLevel = static_cast<uint16_t>(logLevel);
    if (headerFlags) *headerFlags = static_cast<uint16_t>(h.flags & ~TB_FLAG_CLUSTERFILE);
    if (clusterSize) *clusterSize = h.clusterSize;
    *out = t;
    return 0;
}

int _TbClose(tbh_t** file) {
    if (!file || !*file) return -1;
    if ((*file)->cache) (*file)->cache->Settle();  // no read of the file is left running
    const int w = WriteGathered(*file);
    const int r = vioClose((*file)->vh) != 0 ? BKS_ERR_NOT_FOUND : 0;
    Destroy(file);
    return w != 0 ? w : r;
}

int _TbDelete(tbh_t** file) {
    if (!file || !*file) return -1;
    const std::string path = (*file)->name.substr(0, 259);
    CloseWriteLog(*file);
    if ((*file)->cache) (*file)->cache->Settle();
    WriteGathered(*file);  // the file goes: only the order of its writes is kept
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
    }
    // Anything read from the file (a read ahead among it) finds every write made before.
    if (file->gathered && (r = WriteGathered(file)) != 0) return r;
    if (TbClusterCache* cache = file->cache) {
        if (cache->InAhead(first + count - 1)) {
            // The run reached a window read ahead (a record may begin in the window before):
            // it answers once settled, and the run's next window is queued.
            cache->SettleThrough(first + count - 1);
            if (cache->Get(first, count, out)) {
                cache->FillAhead(file->vh, file->extraClusters, file->lastCluster);
                file->position = first;
                return 0;
            }
        }
        cache->Settle();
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
                    const bool window = cache->InRun(first);
                    cache->Missed(first, count, first + static_cast<uint32_t>(n));
                    std::memcpy(out, into, std::size_t{count} * file->clusterSize);
                    if (window && cache->Scanning() && into != cache->staging.data() &&
                        static_cast<uint32_t>(n) == span)
                        cache->FillAhead(file->vh, file->extraClusters, file->lastCluster);
                    file->position = first;
                    return 0;
                }
            }
        }
        cache->Missed(first, count, first + count);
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

const unsigned char* TbPeek(tbh_t* file, uint32_t first, uint32_t count) {
    return odstore::TbPeekCached(file, first, count);
}

const unsigned char* odstore::TbPeekFurther(tbh_t* file, uint32_t first, uint32_t count) {
    return TbPeekRange(file, first, count);
}

unsigned char* odstore::TbComposeSlots(tbh_t* file, uint32_t first, uint32_t count,
                                       const void* source) {
    if (!file || !file->cache || !(file->mode & (BKS_READ | BKS_WRITE))) return nullptr;
    if (FileTransaction* record = file->transaction) {
        if (!record->Direct() || record->manager->FailedState()) return nullptr;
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
    // The machine's memory is asked once: every commit compares what it holds with the bound.
    static const std::size_t machine = [] {
        constexpr std::size_t least = std::size_t{16} << 20, most = std::size_t{1} << 30;
        const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0) return least;
        const std::size_t share =
            static_cast<std::size_t>(pages) / 16 * static_cast<std::size_t>(pageSize);
        return std::clamp(share, least, most);
    }();
    return machine;
}

void odstore::TbSetCacheBound(std::size_t bytes) { cacheBoundSetting.store(bytes); }

std::size_t odstore::TbCacheBytes(const tbh_t* file) {
    return file && file->cache ? std::size_t{file->cache->mask + 1} * file->cache->clusterSize : 0;
}

const unsigned char* odstore::TbCachedCluster(tbh_t* file, uint32_t id) {
    return file ? TbCachedClusterOf(file, id) : nullptr;
}

int _Tbwrite(tbh_t* file, uint32_t first, uint32_t count, const void* buffer) {
    int r = _TbCheckRange(file, first, count);
    if (r != 0) return r;
    if (TbWriteRun* run = file->gathered) {
        const std::size_t bytes = std::size_t{count} * file->clusterSize;
        if (run->count != 0 &&
            (first != run->first + run->count || run->bytes.size() + bytes > run->limit)) {
            r = WriteGathered(file);
            if (r != 0) return r;
        }
        if (count > 0 && bytes <= run->limit) {
            bool joined = true;
            try {
                const auto* in = static_cast<const unsigned char*>(buffer);
                run->bytes.insert(run->bytes.end(), in, in + bytes);
            } catch (const std::bad_alloc&) {
                joined = false;  // written at once below, after what waits
                r = WriteGathered(file);
                if (r != 0) return r;
            }
            if (joined) {
                WriteLog(file, first, count, buffer);
                ++file->changes;
                if (run->count == 0) run->first = first;
                run->count += count;
                if (file->cache)
                    file->cache->Put(first, count, static_cast<const unsigned char*>(buffer));
                file->position = first;
                return 0;
            }
        }
    }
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
    if (!KnowLast(file, error)) return error;
    if (uint64_t{file->lastCluster} + 1 != *expected) {
        *expected = file->lastCluster + 1;
        return TB_ERR_GROW_AT;
    }
    file->position = 0;
    if (const int w = WriteGathered(file); w != 0) return w;
    errno = 0;
    const uint64_t clusters = uint64_t{file->extraClusters} + file->lastCluster + count + 1;
    int r = clusters > 0xFFFFFFFFu ? BKS_ERR_DISK_FULL
                                   : vioCChSize(file->vh, static_cast<uint32_t>(clusters));
    if (r == 0) {
        file->lastCluster += count;
    } else {
        if (file->cache) file->cache->endKnown = false;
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
    if (const int w = WriteGathered(file); w != 0) return w;
    if (flushSetting.load() < 0) {
        unsigned short flag = 1;
        ConfigFlag("flush", "debug", flag);
        flushSetting.store(flag ? 1 : 0);
    }
    if (flushSetting.load() > 0) return vioFlush(file->vh);
    return 0;
}
