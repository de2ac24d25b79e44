// The plain critical section: one recursive operating-system lock with its owner and depth.

#include <odsys/odsynchro.h>

Win32CritSect::Win32CritSect(const char* sectName) : OdCritSect(sectName) {}

Win32CritSect::~Win32CritSect() = default;

void Win32CritSect::Begin()
{
    section.lock();
    if (depth++ == 0)
        owner.store(std::this_thread::get_id());
}

void Win32CritSect::Exit()
{
    // Leaving a section that the calling thread does not hold would corrupt the lock; it is
    // ignored.
    if (owner.load() != std::this_thread::get_id())
        return;
    if (--depth == 0)
        owner.store(std::thread::id());
    section.unlock();
}

void Win32CritSect::ForceRelease()
{
    if (owner.load() != std::this_thread::get_id())
        return;
    int32_t holds = depth;
    depth = 0;
    owner.store(std::thread::id());
    while (holds-- > 0)
        section.unlock();
}
