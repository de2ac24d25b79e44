// The plain critical section: one lock word with its owner and depth.

#include <odsys/odsynchro.h>

__thread pthread_t odThreadSelf __attribute__((tls_model("initial-exec"))) = 0;

namespace {

// The child of a fork runs on the forking thread alone; it asks the system again rather than
// trust the copy the parent's thread kept.
void ForgetThreadSelfInChild()
{
    odThreadSelf = 0;
}

[[maybe_unused]] const int forkHandlerRegistered =
    pthread_atfork(nullptr, nullptr, &ForgetThreadSelfInChild);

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

// An outermost Begin that found the word taken: waits for the word, then owns the section. Out
// of line and called last, so that the free and the nested Begin keep no registers for it.
[[gnu::noinline]] void AcquireContendedAndOwn(std::atomic<int32_t>& state, int32_t seen,
                                              int32_t& depth,
                                              std::atomic<std::thread::id>& owner,
                                              std::thread::id self)
{
    AcquireContended(state, seen);
    depth = 1;
    owner.store(self, std::memory_order_relaxed);
}

// A thread's first Begin (of any section): asks for the thread's identity, then begins.
[[gnu::noinline]] void AskThenBegin(Win32CritSect& section)
{
    OdAskThreadSelf();
    section.Win32CritSect::Begin();
}

// The same for an Exit.
[[gnu::noinline]] void AskThenExit(Win32CritSect& section)
{
    OdAskThreadSelf();
    section.Win32CritSect::Exit();
}

}  // namespace

pthread_t OdAskThreadSelf()
{
    const pthread_t self = pthread_self();
    odThreadSelf = self;
    return self;
}

Win32CritSect::Win32CritSect(const char* sectName) : OdCritSect(sectName) {}

Win32CritSect::~Win32CritSect() = default;

// The lock word is taken by the outermost Begin and given back by the matching Exit; nested
// holds of the owner only count. The owner field can equal the calling thread only when that
// thread stored it itself, so the relaxed reads decide correctly.
void Win32CritSect::Begin()
{
    const pthread_t kept = odThreadSelf;
    if (kept == 0)
        return AskThenBegin(*this);
    const std::thread::id self(kept);
    if (owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return;
    }
    int32_t seen = 0;
    if (!state.compare_exchange_strong(seen, 1, std::memory_order_acquire,
                                       std::memory_order_relaxed))
        return AcquireContendedAndOwn(state, seen, depth, owner, self);
    depth = 1;
    owner.store(self, std::memory_order_relaxed);
}

void Win32CritSect::Exit()
{
    // A thread that has not asked for its identity yet may still hold sections: the child of a
    // fork holds what the forking thread held.
    const pthread_t kept = odThreadSelf;
    if (kept == 0)
        return AskThenExit(*this);
    // Leaving a section that the calling thread does not hold would corrupt the lock; it is
    // ignored.
    if (owner.load(std::memory_order_relaxed) != std::thread::id(kept))
        return;
    if (--depth > 0)
        return;
    owner.store(std::thread::id(), std::memory_order_relaxed);
    Release(state);
}

void Win32CritSect::ForceRelease()
{
    if (owner.load(std::memory_order_relaxed) != OdCurrentThreadId())
        return;
    depth = 0;
    owner.store(std::thread::id(), std::memory_order_relaxed);
    Release(state);
}

