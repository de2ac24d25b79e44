// The plain critical section: one lock word with its owner and depth.

#include <odsys/odsynchro.h>

namespace {

// A thread that found the word taken marks it as waited on (2) and sleeps until it changes;
// whoever takes it after a sleep leaves it at 2, so the holder's release wakes the next sleeper
// in turn. Kept out of line, so that the uncontended path saves no registers for it.
[[gnu::noinline]] void AcquireContended(std::atomic<int32_t>& state, int32_t seen)
{
    if (seen != 2)
        seen = state.exchange(2, std::memory_order_acquire);
    while (seen != 0) {
        state.wait(2, std::memory_order_relaxed);
        seen = state.exchange(2, std::memory_order_acquire);
    }
}

// A free word is taken with one exchange.
inline void Acquire(std::atomic<int32_t>& state)
{
    int32_t seen = 0;
    if (!state.compare_exchange_strong(seen, 1, std::memory_order_acquire,
                                       std::memory_order_relaxed))
        AcquireContended(state, seen);
}

[[gnu::noinline]] void WakeOne(std::atomic<int32_t>& state)
{
    state.notify_one();
}

// Only a word marked as waited on costs a wake-up.
inline void Release(std::atomic<int32_t>& state)
{
    if (state.exchange(0, std::memory_order_release) == 2)
        WakeOne(state);
}

}  // namespace

Win32CritSect::Win32CritSect(const char* sectName) : OdCritSect(sectName) {}

Win32CritSect::~Win32CritSect() = default;

// The lock word is taken by the outermost Begin and given back by the matching Exit; nested
// holds of the owner only count. The owner field can equal the calling thread only when that
// thread stored it itself, so the relaxed reads decide correctly.
void Win32CritSect::Begin()
{
    const std::thread::id self = std::this_thread::get_id();
    if (owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return;
    }
    Acquire(state);
    depth = 1;
    owner.store(self, std::memory_order_relaxed);
}

void Win32CritSect::Exit()
{
    // Leaving a section that the calling thread does not hold would corrupt the lock; it is
    // ignored.
    if (owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return;
    if (--depth > 0)
        return;
    owner.store(std::thread::id(), std::memory_order_relaxed);
    Release(state);
}

void Win32CritSect::ForceRelease()
{
    if (owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return;
    depth = 0;
    owner.store(std::thread::id(), std::memory_order_relaxed);
    Release(state);
}

