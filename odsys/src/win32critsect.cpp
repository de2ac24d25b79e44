// The plain critical section: one operating-system lock with its owner and depth.

#include <odsys/odsynchro.h>

Win32CritSect::Win32CritSect(const char* sectName) : OdCritSect(sectName) {}

Win32CritSect::~Win32CritSect() = default;

// The operating-system lock is taken once by the outermost Begin and given back by the
// matching Exit; nested holds of the owner only count. The owner field can equal the calling
// thread only when that thread stored it itself, so the relaxed reads decide correctly.
void Win32CritSect::Begin()
{
    const std::thread::id self = std::this_thread::get_id();
    if (owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return;
    }
    section.lock();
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
    section.unlock();
}

void Win32CritSect::ForceRelease()
{
    if (owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return;
    depth = 0;
    owner.store(std::thread::id(), std::memory_order_relaxed);
    section.unlock();
}
