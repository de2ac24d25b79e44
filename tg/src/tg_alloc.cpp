// The drawing kernel's one allocator: zeroed blocks, and a failure that tests can call for.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "tg_internal.h"

namespace {
std::atomic<int> failAfter{-1};
}

void tg_test_fail_allocation_after(int count)
{
    failAfter.store(count);
}

void* tg_alloc(size_t size, const char* location)
{
    int left = failAfter.load();
    void* p = nullptr;
    if (left == 0) {
        failAfter.store(-1);
    } else {
        if (left > 0)
            failAfter.store(left - 1);
        // malloc and a clear rather than calloc: glibc's calloc never takes a block from the
        // thread's cache of freed ones, so every kernel record (a drawing makes and frees them by
        // the thousand) went to the arena, and the blocks freed past the cache piled up there
        // for the next large request to consolidate. The empty statement between the two keeps
        // the compiler from folding them back into calloc.
        const size_t bytes = size == 0 ? 1 : size;
        p = std::malloc(bytes);
        if (p) {
            asm volatile("" : : "r"(p) : "memory");
            std::memset(p, 0, bytes);
        }
    }
    if (!p)
        tg_report_memory_error(location);
    return p;
}
