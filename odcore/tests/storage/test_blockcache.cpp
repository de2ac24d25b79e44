// The per-thread caches of freed blocks under the leak checker: a thread's kept blocks are linked
// through their first words, and every one of them must count as reachable while the thread lives.
#include "odblockcache_p.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <future>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using TestCache = OdBlockCache<48, 8>;

// Keeps three blocks in the calling thread's cache. No copy of their addresses outlives the call
// but the cache's own: the thread's first block and the links from each block to the next.
__attribute__((noinline)) void KeepThreeBlocks() {
    void* blocks[3];
    for (void*& block : blocks) block = TestCache::Take();
    for (void* block : blocks) TestCache::Give(block);
    void* volatile* wipe = blocks;
    for (int i = 0; i < 3; ++i) wipe[i] = nullptr;
}

// Overwrites the stack below the caller, where the frame of KeepThreeBlocks lay.
__attribute__((noinline)) void WipeStackBelow() {
    volatile char bytes[16384];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = 0;
}

}  // namespace

// A thread that keeps three blocks and is still alive at a leak check: nothing is reported.
// A kept block is poisoned under AddressSanitizer, and the leak checker follows no pointer that
// lies in poisoned memory, so the link word of each kept block stays readable.
TEST(BlockCache, KeptBlocksOfALiveThreadAreNoLeaks) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the leak checker is not in this build";
#else
    std::promise<void> kept, checked;
    std::thread keeper([&] {
        KeepThreeBlocks();
        WipeStackBelow();
        EXPECT_EQ(TestCache::KeptCount(), 3u);
        kept.set_value();
        checked.get_future().wait();
    });
    kept.get_future().wait();
    const int leaks = __lsan_do_recoverable_leak_check();
    checked.set_value();
    keeper.join();
    EXPECT_EQ(leaks, 0);
#endif
}

// A kept block stays poisoned but for its link word, so that a use after release is reported;
// handed out again, it is whole.
TEST(BlockCache, AKeptBlockIsPoisonedButForItsLink) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address checker is not in this build";
#else
    std::thread keeper([] {
        auto* block = static_cast<char*>(TestCache::Take());
        TestCache::Give(block);
        EXPECT_FALSE(__asan_address_is_poisoned(block));
        EXPECT_FALSE(__asan_address_is_poisoned(block + sizeof(void*) - 1));
        for (size_t at = sizeof(void*); at < 48; ++at)
            EXPECT_TRUE(__asan_address_is_poisoned(block + at)) << at;
        EXPECT_EQ(TestCache::Take(), block);
        EXPECT_EQ(__asan_region_is_poisoned(block, 48), nullptr);
        TestCache::Give(block);
    });
    keeper.join();
#endif
}
