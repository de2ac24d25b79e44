// The drawing kernel's one allocator: zeroed blocks, a cache of the small blocks the kernel gave
// back, and a failure that tests can call for.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TG_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TG_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TG_POISON(p, n) ((void)(p), (void)(n))
#define TG_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#include "tg_internal.h"

namespace {
std::atomic<int> failAfter{-1};

// The thread's blocks given back through tg_release, by size class: class k holds blocks of at
// least 16 k usable bytes (k = 1 .. kClasses), each a block of the C library's heap, linked
// through its first word. A drawing makes and frees its records, texts and list items by the
// ten thousand; given back to the heap, the blocks past the heap's own small per-size cache piled
// up in its bins, and the next large request (any kind, anywhere) merged and sorted them all. Here
// they wait for the kernel's next records instead. Each class keeps at most kMostBlocks and all
// together at most kMostBytes; beyond that a block goes back to the heap. The blocks go back to
// the heap when the thread ends.
constexpr size_t kGrain = 16;
constexpr size_t kClasses = 32;  // up to 512 bytes
constexpr size_t kMostBlocks = 1u << 15;
constexpr size_t kMostBytes = size_t{16} << 20;

struct FreeBlock {
    FreeBlock* next;
};

struct BlockCache {
    FreeBlock* heads[kClasses + 1] = {};
    size_t counts[kClasses + 1] = {};
    size_t bytes = 0;
    ~BlockCache();
};

// 0 before the thread's cache is made, 1 while it lives, 2 once the thread's end took it down: a
// block given back after that goes straight to the heap, and a new one comes from there.
thread_local int cacheState = 0;

BlockCache* Cache()
{
    if (cacheState == 2)
        return nullptr;
    thread_local BlockCache cache;
    cacheState = 1;
    return &cache;
}

BlockCache::~BlockCache()
{
    cacheState = 2;
    for (size_t k = 1; k <= kClasses; ++k) {
        while (FreeBlock* block = heads[k]) {
            TG_UNPOISON(block, k * kGrain);
            heads[k] = block->next;
            std::free(block);
        }
    }
}

// The class of a request of size bytes (0 for one too large for the cache).
size_t RequestClass(size_t size)
{
    const size_t k = (size + kGrain - 1) / kGrain;
    return k == 0 ? 1 : (k <= kClasses ? k : 0);
}

// A block of the class, from the cache or else fresh from the heap (16 k bytes, so that it goes
// back into the same class).
void* TakeBlock(size_t k)
{
    BlockCache* cache = Cache();
    if (FreeBlock* block = cache ? cache->heads[k] : nullptr) {
        TG_UNPOISON(block, k * kGrain);
        cache->heads[k] = block->next;
        --cache->counts[k];
        cache->bytes -= k * kGrain;
        return block;
    }
    return std::malloc(k * kGrain);
}
}  // namespace

void tg_test_fail_allocation_after(int count)
{
    failAfter.store(count);
}

void* tg_alloc(size_t size, const char* location)
{
    int left = failAfter.load();
    void* p = nullptr;
    const size_t bytes = size == 0 ? 1 : size;
    if (left == 0) {
        failAfter.store(-1);
    } else {
        if (left > 0)
            failAfter.store(left - 1);
        // malloc and a clear rather than calloc: glibc's calloc never takes a block from the
        // thread's cache of freed ones. The empty statement between the two keeps the compiler
        // from folding them back into calloc.
        const size_t k = RequestClass(bytes);
        p = k != 0 ? TakeBlock(k) : std::malloc(bytes);
        if (p) {
            asm volatile("" : : "r"(p) : "memory");
            std::memset(p, 0, bytes);
        }
    }
    if (!p)
        tg_report_memory_error(location);
    return p;
}

void tg_release(void* block)
{
    if (!block)
        return;
    // The class the block's usable size fills (a block from anywhere on the heap may come here).
    const size_t k = malloc_usable_size(block) / kGrain;
    BlockCache* cache = k != 0 && k <= kClasses ? Cache() : nullptr;
    if (!cache || cache->counts[k] >= kMostBlocks || cache->bytes + k * kGrain > kMostBytes) {
        std::free(block);
        return;
    }
    auto* given = static_cast<FreeBlock*>(block);
    given->next = cache->heads[k];
    cache->heads[k] = given;
    ++cache->counts[k];
    cache->bytes += k * kGrain;
    TG_POISON(block, k * kGrain);
}
