// Per-thread caches of freed blocks for the small records the per-object lock tables make and
// drop on every grant and release (object descriptors, lock entries, client infos). A block of
// the cached size that a thread frees is kept, up to a bound, and handed out again by that
// thread's next allocation of the size instead of going through the heap. Blocks come from and
// go back to the global operator new and delete, so a block may be freed by another thread
// than the one that took it. A thread's kept blocks are freed when the thread ends; a block
// freed after that goes straight back to the heap.
//
// Under AddressSanitizer a kept block is poisoned until it is handed out again, so a use after
// release is still reported, all but its first word: the link to the next kept block. The leak
// checker follows no pointer that lies in poisoned memory, and would report every kept block
// behind a thread's first as lost while the thread lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define OD_POISON_BLOCK(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define OD_UNPOISON_BLOCK(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define OD_POISON_BLOCK(block, size) ((void)(block), (void)(size))
#define OD_UNPOISON_BLOCK(block, size) ((void)(block), (void)(size))
#endif

// Size is the block size (at least a pointer); Keep the most blocks one thread keeps; Tag keeps
// the blocks of two records of one size apart, so that each has its own bound.
template <size_t Size, uint32_t Keep, class Tag = void>
class OdBlockCache {
    static_assert(Size >= sizeof(void*), "a kept block links to the next one");

public:
    // A block of Size bytes; throws std::bad_alloc as operator new does.
    static void* Take() {
        Kept& kept = blocks;
        if (void* block = kept.first) {
            OD_UNPOISON_BLOCK(block, Size);
            kept.first = *static_cast<void**>(block);
            --kept.count;
            return block;
        }
        return ::operator new(Size);
    }

    // Gives back a block that Take (or operator new of Size bytes) handed out.
    static void Give(void* block) {
        Kept& kept = blocks;
        if (kept.count >= kept.bound && !(kept.state == kUnopened && Open(kept))) {
            ::operator delete(block);
            return;
        }
        *static_cast<void**>(block) = kept.first;
        OD_POISON_BLOCK(static_cast<char*>(block) + sizeof(void*), Size - sizeof(void*));
        kept.first = block;
        ++kept.count;
    }

    // The blocks the calling thread keeps.
    static uint32_t KeptCount() { return blocks.count; }

private:
    enum : uint8_t { kUnopened, kOpen, kClosed };
    // Plain data, zero at the start of a thread, so that a look at it is one load from the
    // thread's own block of static storage: no initialisation check, no call. The bound stays
    // 0 until the first block is given back, which arranges the clean-up at the thread's end.
    struct Kept {
        void* first;
        uint32_t count;
        uint32_t bound;
        uint8_t state;
    };
    // Frees the calling thread's kept blocks when the thread ends; later blocks go to the heap.
    struct Closer {
        ~Closer() {
            Kept& kept = blocks;
            kept.bound = 0;
            kept.state = kClosed;
            while (void* block = kept.first) {
                OD_UNPOISON_BLOCK(block, Size);
                kept.first = *static_cast<void**>(block);
                ::operator delete(block);
            }
            kept.count = 0;
        }
    };
    // Opens the calling thread's cache: true when it now takes blocks.
    static bool Open(Kept& kept) {
        static thread_local Closer closer;
        (void)closer;
        kept.state = kOpen;
        kept.bound = Keep;
        return kept.count < kept.bound;
    }

    static thread_local Kept blocks __attribute__((tls_model("initial-exec")));
};

template <size_t Size, uint32_t Keep, class Tag>
thread_local typename OdBlockCache<Size, Keep, Tag>::Kept OdBlockCache<Size, Keep, Tag>::blocks
    __attribute__((tls_model("initial-exec")));

// A transaction's stores keep about a thousand descriptors, level descriptors, lock entries,
// queued operations and their buffers alive until its commit frees them all at once: the bound
// lets the next transaction's thousand come back from the cache.
inline constexpr uint32_t kOdKeptBlocks = 1024;

// The class-specific operator new and delete of a record T, cached per thread in a cache of T's
// own: a block of another size (a derived class) goes to the heap.

template <class T>
void* OdTakeBlockFor(size_t size) {
    return size == sizeof(T) ? OdBlockCache<sizeof(T), kOdKeptBlocks, T>::Take()
                             : ::operator new(size);
}

template <class T>
void OdGiveBlockOf(void* block, size_t size) {
    if (!block) return;
    if (size == sizeof(T))
        OdBlockCache<sizeof(T), kOdKeptBlocks, T>::Give(block);
    else
        ::operator delete(block);
}

#undef OD_POISON_BLOCK
#undef OD_UNPOISON_BLOCK
