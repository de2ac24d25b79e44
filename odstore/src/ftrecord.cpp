// Shadow blocks and the transaction levels of one cluster file.

#include <odstore/ftrans.h>

#include "ftrans_hook.h"
#include "odstore_p.h"

#include <odstore/vio.h>

#include <odbasics/oderror.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace odstore;

namespace {
std::string Num(uint64_t v) { return std::to_string(v); }

// One write in place: shadow blocks from index begin up to end (exclusive), with the clusters
// between them, in one run of count clusters from first.
struct InPlaceRun {
    uint32_t first;
    uint32_t count;
    const unsigned char* data;
    uint32_t end;
};

// Shadow blocks a few clusters apart go to the file in one write: the clusters between them are
// taken from the file's cache, which holds what the file holds, so the write puts back exactly
// those bytes. A gap that is not wholly cached, or wider than a page, ends the run: a system
// call per block costs more than the few bytes written twice.
InPlaceRun GatherRun(const tFileBlockList& blocks, uint32_t begin, tbh_t* file) {
    constexpr std::size_t GapBytes = 4096;
    constexpr std::size_t RunBytes = std::size_t{256} << 10;
    static thread_local std::vector<unsigned char> staging;
    const tFileBlock* head = blocks.At(begin);
    InPlaceRun run{head->first, head->count, head->data, begin + 1};
    const uint32_t cs = file->clusterSize;
    const uint32_t gapLimit = static_cast<uint32_t>(GapBytes / cs);
    if (gapLimit == 0 || !file->cache) return run;
    uint64_t bytes = uint64_t{head->count} * cs;
    uint32_t end = begin + 1;
    for (; end < blocks.GetCount(); ++end) {
        const tFileBlock* previous = blocks.At(end - 1);
        const tFileBlock* next = blocks.At(end);
        const uint32_t gap = next->first - previous->End();
        const uint64_t grown = bytes + (uint64_t{gap} + next->count) * cs;
        if (gap > gapLimit || grown > RunBytes) break;
        bytes = grown;
    }
    if (end == begin + 1) return run;
    try {
        if (staging.size() < bytes) staging.resize(bytes);
    } catch (const std::bad_alloc&) {
        return run;
    }
    unsigned char* out = staging.data();
    for (uint32_t k = begin; k < end; ++k) {
        const tFileBlock* block = blocks.At(k);
        if (k > begin) {
            const tFileBlock* previous = blocks.At(k - 1);
            const uint32_t gap = block->first - previous->End();
            if (gap > 0 && !TbCachedCopy(file, previous->End(), gap, out)) {
                end = k;
                break;
            }
            out += std::size_t{gap} * cs;
        }
        std::memcpy(out, block->data, std::size_t{block->count} * cs);
        out += std::size_t{block->count} * cs;
    }
    if (end == begin + 1) return run;
    run.count = blocks.At(end - 1)->End() - head->first;
    run.data = staging.data();
    run.end = end;
    return run;
}

// Copies clusters into a held run with stores that pass by the processor's caches. A held run
// is written at a commit and read again only by a checkpoint or a read of a node that left the
// index's registry; in a large index its memory lies far beyond the caches, and an ordinary copy
// first reads every line it is about to overwrite and pushes lines of the tree out to make room
// for them. Only whole 64-byte lines into 16-byte aligned room go this way, the rest as memcpy.
// Callers end with CopiesPastTheCachesDone before the bytes are read by a write call or another
// thread.
void CopyPastTheCaches(unsigned char* to, const unsigned char* from, std::size_t bytes) {
#if defined(__SSE2__)
    if ((reinterpret_cast<std::uintptr_t>(to) & 15) == 0 && (bytes & 63) == 0) {
        for (std::size_t k = 0; k < bytes; k += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + k), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + k + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + k + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + k + 48), d);
        }
        return;
    }
#endif
    std::memcpy(to, from, bytes);
}

// Orders the copies above before every later store and makes them visible to other threads.
void CopiesPastTheCachesDone() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}
}  // namespace

// ---- tRunArena ---------------------------------------------------------------------------------

// Chunks of memory handed out one piece after the other and taken back all at once. A commit of
// the index file keeps about a thousand node stores as runs of their own for one commit; an
// allocation and a release of each run and its block cost more than copying its bytes.
class tRunArena {
public:
    tRunArena() = default;
    tRunArena(const tRunArena&) = delete;
    tRunArena& operator=(const tRunArena&) = delete;
    ~tRunArena() {
        for (void* chunk : chunks) std::free(chunk);
    }

    // Room of bytes (aligned for any block), or null: for a piece larger than a quarter chunk
    // (the caller allocates it alone) or when no chunk can be had.
    void* Take(std::size_t bytes) {
        bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
        if (bytes > kChunk / 4) return nullptr;
        if (current < chunks.size() && used + bytes > kChunk) {
            ++current;
            used = 0;
        }
        if (current == chunks.size()) {
            void* chunk = std::malloc(kChunk);
            if (!chunk) return nullptr;
            try {
                chunks.push_back(chunk);
            } catch (const std::bad_alloc&) {
                std::free(chunk);
                return nullptr;
            }
            used = 0;
        }
        void* piece = static_cast<unsigned char*>(chunks[current]) + used;
        used += bytes;
        return piece;
    }

    // Takes every piece back: nothing handed out may be used afterwards. A few chunks stay for
    // the next use; a level of a large transaction does not keep its memory for good.
    void Reset() {
        while (chunks.size() > kKept) {
            std::free(chunks.back());
            chunks.pop_back();
        }
        current = 0;
        used = 0;
    }

private:
    static constexpr std::size_t kChunk = std::size_t{1} << 20;
    static constexpr std::size_t kKept = 16;
    static constexpr std::size_t kAlign = 16;
    std::vector<void*> chunks;
    std::size_t current = 0;  // chunk pieces are cut from
    std::size_t used = 0;     // bytes of it handed out
};

// ---- tFileBlock --------------------------------------------------------------------------------

tFileBlock::tFileBlock(uint32_t first_, const void* source, uint32_t count_, uint32_t clusterSize_,
                       uint32_t copyCount)
    : first(first_), count(count_), clusterSize(clusterSize_) {
    const std::size_t bytes = std::size_t{count} * clusterSize;
    data = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
    if (!data) {
        OdCallMemoryHandler(static_cast<unsigned long>(bytes));
        return;
    }
    capacity = count;
    const std::size_t copied = std::size_t{std::min(copyCount, count)} * clusterSize;
    if (source && copied) std::memcpy(data, source, copied);
    if (bytes > copied) std::memset(data + copied, 0, bytes - copied);
}

tFileBlock::~tFileBlock() {
    if (ownsData) std::free(data);
}

int tFileBlock::Append(const void* source, uint32_t more) {
    if (uint64_t{count} + more > 0xFFFFFFFEu) return OdERR_OUT_OF_MEMORY;
    if (count + more > capacity) {
        const uint32_t room = std::max(count + more, capacity > 0x7FFFFFFFu ? count + more : capacity * 2);
        const std::size_t bytes = std::size_t{room} * clusterSize;
        // Data in an arena moves to a heap block of its own.
        auto* grown = static_cast<unsigned char*>(ownsData ? std::realloc(data, bytes) : std::malloc(bytes));
        if (!grown) {
            OdCallMemoryHandler(static_cast<unsigned long>(bytes));
            return OdERR_OUT_OF_MEMORY;
        }
        if (!ownsData) std::memcpy(grown, data, std::size_t{count} * clusterSize);
        ownsData = true;
        lent = false;
        data = grown;
        capacity = room;
    }
    std::memcpy(data + std::size_t{count} * clusterSize, source, std::size_t{more} * clusterSize);
    count += more;
    return 0;
}

int tFileBlock::Own() {
    if (!lent) return 0;
    const std::size_t bytes = std::size_t{count} * clusterSize;
    auto* own = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
    if (!own) {
        OdCallMemoryHandler(static_cast<unsigned long>(bytes));
        return OdERR_OUT_OF_MEMORY;
    }
    std::memcpy(own, data, bytes);
    data = own;
    capacity = count;
    ownsData = true;
    lent = false;
    return 0;
}

// ---- tFileBlockList ----------------------------------------------------------------------------

tFileBlockList::tFileBlockList(uint32_t capacity)
    : SortList(sizeof(tFileBlock*), &tFileBlockList::Compare, capacity) {}

tFileBlockList::~tFileBlockList() = default;

tFileBlock* tFileBlockList::ArenaBlock(uint32_t first, const void* source, uint32_t count,
                                       uint32_t clusterSize, bool lend) {
    const std::size_t bytes = std::size_t{count} * clusterSize;
    constexpr std::size_t head = (sizeof(tFileBlock) + 15) & ~std::size_t{15};
    if (bytes == 0 || !source) return nullptr;
    if (!arena) {
        arena.reset(new (std::nothrow) tRunArena());
        if (!arena) return nullptr;
    }
    auto* room = static_cast<unsigned char*>(arena->Take(lend ? head : head + bytes));
    if (!room) return nullptr;
    auto* block = new (room) tFileBlock();
    block->first = first;
    block->count = count;
    block->clusterSize = clusterSize;
    block->capacity = count;
    block->inArena = true;
    block->ownsData = false;
    if (lend) {
        // Only read until the level ends: the writer keeps these bytes as they are till then.
        block->data = const_cast<unsigned char*>(static_cast<const unsigned char*>(source));
        block->lent = true;
    } else {
        block->data = room + head;
        std::memcpy(block->data, source, bytes);
    }
    return block;
}

int tFileBlockList::Renewed(int result) {
    runs = GetCount() > 0 ? static_cast<const unsigned char*>(OdLList::Element(0)) : nullptr;
    return result;
}

int tFileBlockList::Init(uint16_t elementSize, uint32_t capacity) {
    return Renewed(SortList::Init(elementSize, capacity));
}

int tFileBlockList::SizeSet(uint32_t capacity) { return Renewed(SortList::SizeSet(capacity)); }

int tFileBlockList::Clear() {
    // The blocks are disposed of before their list is cleared: the arena's pieces are free.
    if (arena) arena->Reset();
    return Renewed(SortList::Clear());
}

void* tFileBlockList::PrepareInsert(uint32_t index) {
    void* place = SortList::PrepareInsert(index);
    Renewed(0);
    return place;
}

int tFileBlockList::Insert(uint32_t index, const void* source) {
    return Renewed(SortList::Insert(index, source));
}

int tFileBlockList::Update(uint32_t index, const void* source) {
    return Renewed(SortList::Update(index, source));
}

int tFileBlockList::Delete(uint32_t index, int shrink) {
    return Renewed(SortList::Delete(index, shrink));
}

int tFileBlockList::Copy(const OdVArray* source) { return Renewed(SortList::Copy(source)); }

void tFileBlockList::Dispose(tFileBlock* block) {
    if (block && block->inArena)
        block->~tFileBlock();
    else
        delete block;
}

int tFileBlockList::Compare(const OdVArray*, const void* key, const void* element) {
    const tFileBlock* k;
    const tFileBlock* e;
    std::memcpy(&k, key, sizeof k);
    std::memcpy(&e, element, sizeof e);
    if (k->first < e->first) return -1;
    if (k->first < e->End()) return 0;
    return 1;
}

namespace {
tFileBlock* RunAt(const unsigned char* runs, uint32_t index) {
    tFileBlock* block;
    std::memcpy(&block, runs + std::size_t{index} * sizeof block, sizeof block);
    return block;
}
}  // namespace

tFileBlock* tFileBlockList::Find(uint32_t cluster, uint32_t* index) {
    const uint32_t n = GetCount();
    if (!runs) {
        *index = 0;
        return nullptr;
    }
    // Past the last run: a level written in ascending order (the held nodes of a commit) asks
    // for that place at every write.
    if (RunAt(runs, n - 1)->End() <= cluster) {
        *index = n;
        return nullptr;
    }
    // The previous answer and the two runs after it: a forward walk through a record's
    // clusters, from one record to the next, or on past a run just inserted behind the previous
    // answer (a level written in ascending order between runs it holds already, as the held
    // nodes of a commit are) stays there. Each is checked against the list as it is now, so
    // changes of the list since need no notice here.
    for (uint32_t k = lastFound; k < n && k <= lastFound + 2; ++k) {
        tFileBlock* block = RunAt(runs, k);
        if (cluster < block->first) {
            // The run before ends at or below cluster (checked on the step before): cluster lies
            // in the gap in front of this run, where the binary search would place it too.
            if (k == lastFound) break;
            lastFound = k - 1;
            *index = k;
            return nullptr;
        }
        if (cluster < block->End()) {
            lastFound = k;
            *index = k;
            return block;
        }
    }
    // Binary search: the first run that ends above cluster.
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (RunAt(runs, mid)->End() <= cluster)
            lo = mid + 1;
        else
            hi = mid;
    }
    *index = lo;
    if (lo < n) {
        tFileBlock* block = RunAt(runs, lo);
        if (block->first <= cluster) {
            lastFound = lo;
            return block;
        }
    }
    // A miss: the next look, mostly further on, starts at the run in front of the gap.
    lastFound = lo > 0 ? lo - 1 : 0;
    return nullptr;
}

int tFileBlockList::AddBlocks(uint32_t first, const void* source, uint32_t count,
                              uint32_t clusterSize, uint32_t position, uint32_t* newlyShadowed,
                              bool join, bool lend) {
    lend = lend && !join;
    *newlyShadowed = 0;
    tFileBlock* before = join && position > 0 ? At(position - 1) : nullptr;
    tFileBlock* after = position < GetCount() ? At(position) : nullptr;
    if (before && before->End() == first && (!after || after->first >= uint64_t{first} + count)) {
        // The run before ends where this one starts and nothing is overlapped: it grows.
        const int r = before->Append(source, count);
        if (r != 0) return r;
        *newlyShadowed = count;
        if (after && before->End() == after->first) {
            // The gap is closed: the run after joins too.
            if (before->Append(after->data, after->count) == 0) {
                Delete(position, 0);
                Dispose(after);
            }
        }
        return 0;
    }
    // Room for the new element ahead, doubling: the list would grow by one place per run.
    if (GetCount() >= capacity) SizeSet(std::max<uint32_t>(16, capacity * 2));
    tFileBlock* block = join ? nullptr : ArenaBlock(first, source, count, clusterSize, lend);
    if (!block) block = new (std::nothrow) tFileBlock(first, source, count, clusterSize, count);
    if (!block || !block->data) {
        if (!block) OdCallMemoryHandler(sizeof(tFileBlock));
        Dispose(block);
        return OdERR_OUT_OF_MEMORY;
    }
    int r = Insert(position, &block);
    if (r != 0) {
        Dispose(block);
        LogEvent("ERROR: AddBlocks while inserting, ret = " + std::to_string(r) + "\n");
        return r;
    }
    uint32_t newly = count;
    const uint32_t end = first + count;
    while (position + 1 < GetCount()) {
        tFileBlock* next = At(position + 1);
        if (next->first >= end) break;
        if (next->End() <= end) {
            Delete(position + 1, 0);
            newly -= next->count;
            LogEvent("INFO: AddBlocks, complete overwrite of " + Num(next->first) + "[" +
                     Num(next->count) + "] with " + Num(block->first) + "[" + Num(block->count) +
                     "]\n");
            Dispose(next);
            continue;
        }
        // The old block reaches beyond the new run: one merged block holds the new clusters
        // followed by the old block's clusters past the end.
        const uint32_t overlap = end - next->first;
        const uint32_t mergedCount = block->count + next->count - overlap;
        auto* merged = new (std::nothrow)
            tFileBlock(block->first, block->data, mergedCount, clusterSize, block->count);
        if (!merged || !merged->data) {
            if (!merged) OdCallMemoryHandler(sizeof(tFileBlock));
            delete merged;
            // The new block stays; the overlapped clusters of the old block are shadowed
            // twice, so the old block loses them instead.
            return OdERR_OUT_OF_MEMORY;
        }
        std::memcpy(merged->data + std::size_t{block->count} * clusterSize,
                    next->data + std::size_t{overlap} * clusterSize,
                    std::size_t{next->count - overlap} * clusterSize);
        r = Update(position, &merged);
        if (r != 0) {
            LogEvent("ERROR: AddBlocks while updating, ret = " + std::to_string(r) + "\n");
            delete merged;
            return r;
        }
        Delete(position + 1, 0);
        newly -= overlap;
        LogEvent("INFO: AddBlocks, particular overwrite of " + Num(next->first) + "[" +
                 Num(next->count) + "] with " + Num(block->first) + "[" + Num(block->count) +
                 "], replaced with :" + Num(merged->first) + "[" + Num(merged->count) + "]\n");
        Dispose(next);
        Dispose(block);
        block = merged;
        break;  // the old block reached past the end: nothing further overlaps
    }
    *newlyShadowed = newly;
    return 0;
}

// ---- FileTransaction ---------------------------------------------------------------------------

FileTransaction::FileTransaction(FileTransactionManager* manager_, tbh_t* file_, uint32_t capacity,
                                 FileTransaction* root)
    : topOrRoot(root ? root : this), file(file_), blocks(capacity), manager(manager_),
      isRoot(root == nullptr) {
    sync = manager_ && manager_->SyncRule() ? 1 : 0;
}

FileTransaction::~FileTransaction() {
    if (IsRoot()) {
        // Levels still stacked on the root go with it.
        while (topOrRoot != this) {
            FileTransaction* top = topOrRoot;
            topOrRoot = top->below;
            top->below = nullptr;
            top->callback = nullptr;
            delete top;
        }
        delete held;
        held = nullptr;
        delete callback;
    }
    for (uint32_t i = 0; i < blocks.GetCount(); ++i) tFileBlockList::Dispose(blocks.At(i));
    blocks.Clear();
}

FileTransaction* FileTransaction::Top() { return IsRoot() ? topOrRoot : this; }

const unsigned char* FileTransaction::ShadowedCluster(uint32_t cluster) {
    if (manager->FailedState()) return nullptr;
    FileTransaction* level = manager->GetLevel() == 0 ? (Holding() ? held : nullptr) : Top();
    for (; level; level = level->Beneath()) {
        uint32_t index = 0;
        if (const tFileBlock* block = level->blocks.Find(cluster, &index))
            return block->data + std::size_t{cluster - block->first} * file->clusterSize;
    }
    return nullptr;
}

bool FileTransaction::ToFile() const { return manager->GetLevel() == 0 || below == nullptr; }

FileTransaction* FileTransaction::Beneath() const {
    if (below) return below;
    const FileTransaction* root = isRoot ? this : topOrRoot;
    return root->held != this && root->Holding() ? root->held : nullptr;
}

uint32_t FileTransaction::LastBlockCluster() const {
    const uint32_t n = blocks.GetCount();
    if (n == 0) return 0;
    const tFileBlock* last = blocks.At(n - 1);
    return last->End() - 1;
}

int FileTransaction::LowerNextId(uint32_t* next) {
    uint32_t expected = 0;
    FileTransaction* lower = Beneath();
    const int r = lower ? lower->LevelGrow(&expected, 0) : _TbGrow(file, &expected, 0);
    if (r == TB_ERR_GROW_AT || r == 0) {
        *next = expected;
        return 0;
    }
    return r;
}

int FileTransaction::LevelSeek(uint32_t first, uint32_t count) {
    uint32_t next = 0;
    if (lastCluster == 0 && LowerNextId(&next) == 0 && next > 0) lastCluster = next - 1;
    if (first == 0) return TB_ERR_CLUSTER_ZERO;
    const uint64_t end = uint64_t{first} + count - 1;
    if (first == position && end <= lastCluster) return 0;
    int r = 0;
    if (end > lastCluster) {
        position = 0;
        lastCluster = std::max(lastCluster, LastBlockCluster());
        if (end > lastCluster) {
            int e = LowerNextId(&next);
            if (e != 0) return e;
            if (next > 0) lastCluster = std::max(lastCluster, next - 1);
        }
        if (end > lastCluster) r = TB_ERR_RANGE;
    }
    if (uint64_t{lastCluster} + 1 == first) r = TB_ERR_AT_END;
    if (r == 0 || r == TB_ERR_AT_END) position = first;
    return r;
}

int FileTransaction::LevelGrow(uint32_t* expected, uint32_t count) {
    uint32_t next = 0;
    if (lastCluster == 0 && LowerNextId(&next) == 0 && next > 0) lastCluster = next - 1;
    lastCluster = std::max(lastCluster, LastBlockCluster());
    if (uint64_t{lastCluster} + 1 == *expected) {
        if (uint64_t{lastCluster} + count > 0xFFFFFFFEu) return TB_ERR_RANGE;
        position = 0;
        lastCluster += count;
        grown = 1;
        return 0;
    }
    *expected = lastCluster + 1;
    return TB_ERR_GROW_AT;
}

int FileTransaction::LevelWrite(const void* source, uint32_t first, uint32_t count, bool lend) {
    int r = LevelSeek(first, count);
    if (r < 0) return r;
    const auto* src = static_cast<const unsigned char*>(source);
    const uint32_t cs = file->clusterSize;
    // Asked again only after a run is added: a first run of the held level makes it hold.
    bool compares = ComparesBelow();
    while (count > 0) {
        uint32_t index = 0;
        uint32_t n;
        if (tFileBlock* block = blocks.Find(first, &index)) {
            n = std::min(count, block->End() - first);
            if (n == 0) return OdERR_INTERNAL;  // a run that does not hold first: never loop
            // A lent run is the writer's memory: it is copied before it is written into.
            if (const int o = block->Own()) return o;
            std::memcpy(block->data + std::size_t{first - block->first} * cs, src,
                        std::size_t{n} * cs);
        } else {
            // Up to the next shadow block: clusters that already hold these bytes below need
            // no shadow, the others get one.
            const tFileBlock* next = index < blocks.GetCount() ? blocks.At(index) : nullptr;
            const uint32_t span = next && next->first < uint64_t{first} + count ? next->first - first : count;
            const uint32_t same = compares ? UnchangedBelow(src, first, span, true) : 0;
            if (same > 0) {
                n = same;
            } else {
                const uint32_t tail = compares ? UnchangedBelow(src, first, span, false) : 0;
                n = tail > 0 ? span - tail : count;  // the whole rest: runs after it merge in
                uint32_t newly = 0;
                // A transaction level of a file whose commits go into its held level keeps
                // its runs as written: they last one commit, and growing a run moves it.
                const FileTransaction* root = isRoot ? this : topOrRoot;
                const bool join = !root->operations || root->held == this;
                r = blocks.AddBlocks(first, src, n, cs, index, &newly, join, lend);
                if (r != 0) return r;
                shadowClusters += newly;
                compares = compares && ComparesBelow();
            }
        }
        first += n;
        src += std::size_t{n} * cs;
        count -= n;
    }
    return 0;
}

bool FileTransaction::ComparesBelow() const {
    // Only a level whose view below is the file itself compares (the root, or a level on a root
    // without shadows): the file's cache holds exactly what the file holds (the handle has the
    // write lock), so an equal cluster there is what a read through this level finds without a
    // shadow.
    if (!file->cache || (below && (below->below || below->blocks.GetCount() > 0))) return false;
    // Clusters held back from the file lie between: the cache no longer tells what is below.
    return !(isRoot ? this : topOrRoot)->Holding();
}

uint32_t FileTransaction::UnchangedBelow(const unsigned char* source, uint32_t first, uint32_t count,
                                         bool leading) const {
    if (!ComparesBelow()) return 0;
    const uint32_t cs = file->clusterSize;
    if (leading) {
        uint32_t k = 0;
        for (; k < count; ++k) {
            const unsigned char* held = TbCachedCluster(file, first + k);
            if (!held || std::memcmp(held, source + std::size_t{k} * cs, cs) != 0) break;
        }
        return k;
    }
    // The clusters from the first one that holds these bytes to the end of the span: the
    // changed run stops before it.
    for (uint32_t k = 1; k < count; ++k) {
        const unsigned char* held = TbCachedCluster(file, first + k);
        if (held && std::memcmp(held, source + std::size_t{k} * cs, cs) == 0) return count - k;
    }
    return 0;
}

int FileTransaction::LevelRead(void* buffer, uint32_t first, uint32_t count) {
    int r = LevelSeek(first, count);
    if (r < 0) return r;
    auto* out = static_cast<unsigned char*>(buffer);
    const uint32_t cs = file->clusterSize;
    while (count > 0) {
        uint32_t index = 0;
        uint32_t n;
        if (const tFileBlock* block = blocks.Find(first, &index)) {
            n = std::min(count, block->End() - first);
            if (n == 0) return OdERR_INTERNAL;  // a run that does not hold first: never loop
            if (n < count && first != block->first && LogEnabled())
                LogEvent(std::string("potential read in FileTransaction::_Read(): ") +
                         "runlength error\n" + "BlockId = " + Num(first) +
                         ", correct number of blocks = " + Num(n) + ", would read " +
                         Num(std::min(count, block->count)) + " blocks \n");
            std::memcpy(out, block->data + std::size_t{first - block->first} * cs,
                        std::size_t{n} * cs);
        } else {
            n = count;
            tFileBlock* at = index < blocks.GetCount() ? blocks.At(index) : nullptr;
            if (at && at->first < first) {
                if (LogEnabled())
                    LogEvent(std::string("ERROR: FileTransaction::_Read(): ") +
                             "entry lower than searched\n");
                else
                    ODAX_assert("0", "src/ftrans", 1024);
                return OdERR_INTERNAL;
            }
            if (count > 1 && at && at->first < uint64_t{first} + count) {
                n = at->first - first;
                if (LogEnabled()) {
                    tFileBlock* after = index + 1 < blocks.GetCount() ? blocks.At(index + 1) : nullptr;
                    if (after && after->first < uint64_t{first} + count)
                        LogEvent(std::string("potential read in FileTransaction::_Read(): ") +
                                 "skipping next cache block\n" + "BlockId = " + Num(first) +
                                 ", correct number of blocks = " + Num(n) + ", would read " +
                                 Num(after->first - first) + " blocks \n");
                    LogEvent(std::string("potential read in FileTransaction::_Read(): ") +
                             "skipping last cache block(s)\n" + "BlockId = " + Num(first) +
                             ", correct number of blocks = " + Num(n) + ", would read " +
                             Num(count) + " blocks \n");
                }
            }
            if (FileTransaction* lower = Beneath()) {
                r = lower->LevelRead(out, first, n);
                if (r != 0) return r;
            } else {
                r = _TbRead(file, first, n, out);
                if (r < 0) return r;
            }
        }
        first += n;
        out += std::size_t{n} * cs;
        count -= n;
    }
    return 0;
}

void FileTransaction::LevelDiscard() {
    if (file) ++file->changes;  // reads may see other clusters now
    if (grown) {
        if (ToFile())
            _TbFlush(file);
        else
            below->grown = 1;
        grown = 0;
    }
    for (uint32_t i = 0; i < blocks.GetCount(); ++i) tFileBlockList::Dispose(blocks.At(i));
    blocks.Clear();
    shadowClusters = 0;
}

int FileTransaction::LevelCommit() {
    const bool toFile = ToFile();
    const bool outermost = manager->GetLevel() == 0;
    // A level that wrote and grew nothing leaves nothing to make durable.
    const bool wrote = blocks.GetCount() > 0 || grown;
    // Under a recovery file that carries the commit the sync waits for SettleReset.
    auto syncFile = [&]() {
        if (outermost && sync && wrote && !manager->CarryingCommit()) return vioSyncBuf(file->vh);
        return 0;
    };
    if (blocks.GetCount() > 0) {
        // The last cluster below: the file's own end when the blocks go into the file.
        uint32_t next = 0;
        int r = toFile ? _TbGrow(file, &next, 0) : below->LevelGrow(&next, 0);
        if (r != TB_ERR_GROW_AT && r != 0) {
            LevelDiscard();
            syncFile();
            LogEvent("ERROR: _Commit to level " + std::to_string(manager->GetLevel()) +
                     " aborted while growing, ret = " + std::to_string(r) + "\n");
            return r;
        }
        const uint32_t lastBelow = next - 1;
        lastCluster = std::max({lastCluster, LastBlockCluster(), lastBelow});
        if (lastCluster > lastBelow) {
            const uint32_t g = lastCluster - lastBelow;
            uint32_t at = next;
            r = toFile ? _TbGrow(file, &at, g) : below->LevelGrow(&at, g);
            if (r == 0 && toFile && below) below->lastCluster = lastCluster;
            if (r != 0) {
                LevelDiscard();
                syncFile();
                LogEvent("ERROR: _Commit to level " + std::to_string(manager->GetLevel()) +
                         " aborted while growing, ret = " + std::to_string(r) + "\n");
                return r;
            }
        }
    }
    if (grown) {
        if (toFile)
            _TbFlush(file);
        else
            below->grown = 1;
        grown = 0;
    }
    uint32_t writes = 0;
    for (uint32_t i = 0; i < blocks.GetCount();) {
        tFileBlock* block = blocks.At(i);
        int r = 0;
        uint32_t first = block->first, count = block->count;
        if (toFile) {
            const InPlaceRun run = GatherRun(blocks, i, file);
            first = run.first;
            count = run.count;
            if (outermost) r = FtCallCommitHook(FT_POINT_IN_PLACE_WRITE, writes++);
            if (r == 0) r = _Tbwrite(file, run.first, run.count, run.data);
            i = run.end;
        } else {
            r = below->LevelWrite(block->data, block->first, block->count);
            ++i;
        }
        if (r != 0) {
            syncFile();
            LogEvent("ERROR: _Commit to level " + std::to_string(manager->GetLevel()) +
                     " aborted while writing " + Num(count) + " cluster, starting at " +
                     Num(first) + ", ret = " + std::to_string(r) + "\n");
            LevelDiscard();
            return r;
        }
    }
    const int r = syncFile();
    LevelDiscard();
    return r;
}

// Entry points of the root record.

int FileTransaction::_Write(const void* source, uint32_t first, uint32_t count, bool lend) {
    if (int failed = manager->FailedState()) return failed;
    if (manager->GetLevel() == 0) {
        if (const int r = manager->SettleReset()) return r;
        return _Tbwrite(file, first, count, source);
    }
    // The outermost commit takes the top level's runs in before anything else runs: only then
    // do lent bytes outlast their level unchanged.
    return Top()->LevelWrite(source, first, count, lend && manager->SettlingOutermost());
}

int FileTransaction::_Read(void* buffer, uint32_t first, uint32_t count) {
    if (int failed = manager->FailedState()) return failed;
    if (manager->GetLevel() == 0)
        return Holding() ? held->LevelRead(buffer, first, count) : _TbRead(file, first, count, buffer);
    return Top()->LevelRead(buffer, first, count);
}

int FileTransaction::_Seek(uint32_t first, uint32_t count) {
    if (int failed = manager->FailedState()) return failed;
    if (manager->GetLevel() == 0)
        return Holding() ? held->LevelSeek(first, count) : _TbSeek(file, first, count);
    return Top()->LevelSeek(first, count);
}

int FileTransaction::_Grow(uint32_t* expected, uint32_t count) {
    if (int failed = manager->FailedState()) return failed;
    if (manager->GetLevel() == 0) {
        // The end asked for: held clusters may reach past the file's.
        if (count == 0 && Holding()) return held->LevelGrow(expected, 0);
        if (count > 0)
            if (const int r = manager->SettleReset()) return r;
        return _TbGrow(file, expected, count);
    }
    return Top()->LevelGrow(expected, count);
}

void FileTransaction::AdvancePosition(uint32_t count) { Top()->position += count; }

void FileTransaction::SetPosition(uint32_t cluster) { Top()->position = cluster; }

void FileTransaction::SetCallback(TransactionCallback* cb) {
    FileTransaction* root = IsRoot() ? this : topOrRoot;
    if (root->callback != cb) delete root->callback;
    root->callback = cb;
    for (FileTransaction* level = root->topOrRoot; level != root; level = level->below)
        level->callback = cb;
}

void FileTransaction::_Discard() { Top()->LevelDiscard(); }

int FileTransaction::_Close() {
    if (!file) return 0;
    if (manager->GetLevel() > 0 && manager->backup_state == FileTransactionManager::BACKUP_NONE)
        return 0;
    file->transaction = nullptr;
    const int r = _TbClose(&file);
    file = nullptr;
    return r;
}

int FileTransaction::BeginLevel(int create) {
    if (!create) return 0;
    FileTransaction* top = topOrRoot;
    auto* level = new (std::nothrow) FileTransaction(manager, file, 10, this);
    if (!level) {
        OdCallMemoryHandler(sizeof(FileTransaction));
        return OdERR_OUT_OF_MEMORY;
    }
    level->lastCluster = top->lastCluster;
    level->startLastCluster = top->lastCluster;
    level->position = top->position;
    level->callback = callback;
    level->below = top;
    level->blocks.arena = std::move(spareArena);
    topOrRoot = level;
    return 0;
}

void FileTransaction::RemoveTop(FileTransaction* top) {
    topOrRoot = top->below;
    top->below = nullptr;
    top->callback = nullptr;
    // The level's runs are gone (committed or discarded): its arena is empty.
    if (!spareArena && top->blocks.GetCount() == 0) spareArena = std::move(top->blocks.arena);
    delete top;
}

int FileTransaction::CommitLevel(int remove) {
    FileTransaction* top = topOrRoot;
    const int r = top->LevelCommit();
    if (remove && top != this) RemoveTop(top);
    return r;
}

int FileTransaction::AbortLevel(int remove) {
    FileTransaction* top = topOrRoot;
    top->LevelDiscard();
    // Everything the level changed goes, its growth included.
    top->lastCluster = top->startLastCluster;
    top->position = 0;
    if (remove && top != this) RemoveTop(top);
    return 0;
}

uint32_t FileTransaction::MemoryCount(unsigned short flags) const {
    uint64_t bytes = uint64_t{shadowClusters} * file->clusterSize;
    if (below && below != topOrRoot && (flags & 1)) bytes += below->MemoryCount(flags);
    if (!below && topOrRoot != this) bytes += topOrRoot->MemoryCount(flags);
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
}

int FileTransaction::CommitToHeld(int remove) {
    FileTransaction* top = topOrRoot;
    // The held level takes the top's end first, so that clusters past the file's end fit it.
    held->lastCluster = std::max({held->lastCluster, top->lastCluster, top->LastBlockCluster()});
    if (held->lastCluster == 0) {
        uint32_t next = 0;
        if (LowerNextId(&next) == 0 && next > 0) held->lastCluster = next - 1;
    }
    int r = 0;
    const std::size_t cs = file->clusterSize;
    for (uint32_t i = 0; i < top->blocks.GetCount() && r == 0; ++i) {
        const tFileBlock* block = top->blocks.At(i);
        // A node changed again is mostly held already, in one run: its bytes replace the run's
        // there, as the level's write would after its checks (the held end covers the run).
        uint32_t at = 0;
        tFileBlock* run = held->blocks.Find(block->first, &at);
        if (run && block->End() <= run->End()) {
            CopyPastTheCaches(run->data + (block->first - run->first) * cs, block->data,
                              block->count * cs);
            continue;
        }
        r = held->LevelWrite(block->data, block->first, block->count);
    }
    CopiesPastTheCachesDone();
    if (top->grown || grown) held->grown = 1;
    grown = 0;
    ++file->changes;
    for (uint32_t i = 0; i < top->blocks.GetCount(); ++i) tFileBlockList::Dispose(top->blocks.At(i));
    top->blocks.Clear();
    top->shadowClusters = 0;
    top->grown = 0;
    if (remove && top != this) RemoveTop(top);
    return r;
}

uint64_t FileTransaction::RecoverySize() const {
    uint64_t size = RECOVERY_SECTION_HEAD + BaseNameView(file->name).size();
    for (uint32_t i = 0; i < blocks.GetCount(); ++i) {
        const tFileBlock* block = blocks.At(i);
        size += 8 + uint64_t{block->count} * file->clusterSize;
    }
    return size;
}

FileTransaction* FileTransaction::FirstLevel() {
    if (topOrRoot == this) return this;
    FileTransaction* level = topOrRoot;
    while (level->below && level->below != this) level = level->below;
    return level;
}

// ---- FileTransactionList -----------------------------------------------------------------------

FileTransactionList::FileTransactionList() : OdCList(sizeof(FileTransaction*), 2, nullptr) {}

FileTransactionList::~FileTransactionList() = default;

FileTransaction* FileTransactionList::File(uint32_t index) const {
    FileTransaction* record = nullptr;
    if (Get(index, &record) != 0) return nullptr;
    return record;
}

FileTransaction* FileTransactionList::FirstLevel(uint32_t index) const {
    FileTransaction* record = File(index);
    return record ? record->FirstLevel() : nullptr;
}
