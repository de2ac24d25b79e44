#include <atomic>
#include <cstdlib>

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
        p = std::calloc(1, size == 0 ? 1 : size);
    }
    if (!p)
        tg_report_memory_error(location);
    return p;
}
