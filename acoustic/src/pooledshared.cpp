#include "pooledshared.h"

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace pooledshared {

namespace {

// A kept block is poisoned for the address sanitizer past its link, so that a use of an object after
// its end is still found.
#if defined(__SANITIZE_ADDRESS__)
void Poison(void* block, std::size_t size)
{
    __asan_poison_memory_region(static_cast<char*>(block) + sizeof(void*), size - sizeof(void*));
}
void Unpoison(void* block, std::size_t size)
{
    __asan_unpoison_memory_region(block, size);
}
#else
void Poison(void*, std::size_t) {}
void Unpoison(void*, std::size_t) {}
#endif

constexpr std::size_t kStep = 16;
constexpr std::size_t kClasses = 256;  // blocks up to 4 KB (a cross-section point takes about 1 KB)
constexpr uint32_t kKeptPerClass = 128;

struct Block {
    Block* next;
};

// Plain data, so that it has no end of its own: blocks given back after the thread's guard has
// ended (by objects that end later) go to the heap.
struct FreeLists {
    Block* heads[kClasses];
    uint32_t counts[kClasses];
    bool guarded;
    bool ended;
};

thread_local FreeLists lists{};

// Gives the kept blocks back to the heap when the thread ends.
struct Guard {
    ~Guard()
    {
        for (std::size_t c = 0; c < kClasses; ++c) {
            while (Block* block = lists.heads[c]) {
                Unpoison(block, (c + 1) * kStep);
                lists.heads[c] = block->next;
                ::operator delete(block);
            }
            lists.counts[c] = 0;
        }
        lists.ended = true;
    }
};

std::size_t ClassOf(std::size_t size)
{
    return (size + kStep - 1) / kStep - 1;
}

}  // namespace

void* TakeBlock(std::size_t size)
{
    const std::size_t c = ClassOf(size);
    if (c >= kClasses)
        return ::operator new(size);
    if (Block* block = lists.heads[c]) {
        Unpoison(block, (c + 1) * kStep);
        lists.heads[c] = block->next;
        --lists.counts[c];
        return block;
    }
    if (!lists.guarded && !lists.ended) {
        thread_local Guard guard;
        lists.guarded = true;
    }
    return ::operator new((c + 1) * kStep);
}

void GiveBlock(void* block, std::size_t size) noexcept
{
    const std::size_t c = ClassOf(size);
    if (c >= kClasses || lists.ended || !lists.guarded || lists.counts[c] >= kKeptPerClass) {
        ::operator delete(block);
        return;
    }
    Block* kept = static_cast<Block*>(block);
    kept->next = lists.heads[c];
    lists.heads[c] = kept;
    ++lists.counts[c];
    Poison(kept, (c + 1) * kStep);
}

}  // namespace pooledshared
