// Elapsed-time timers over the millisecond tick count.
#include <odbasics/odtimer.h>

#include <ctime>

uint32_t OdGetTickCount() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);  // wraps like a 32-bit tick count
}

Timer::~Timer() = default;

Timer* Timer::MakeTimer() { return new WindowsTimer(); }

void WindowsTimer::Start() { m_start = m_ticks(); }

uint32_t WindowsTimer::Stop() {
    uint32_t elapsed = m_ticks() - m_start;  // unsigned: a wrapped tick count still subtracts
    m_total += elapsed;
    return elapsed;
}

void WindowsTimer::Reset() {
    m_start = 0;
    m_total = 0;
}

int WindowsTimer::IsTimeOver(uint32_t seconds, int restart) {
    uint32_t now = m_ticks();
    // 64-bit product: seconds * 1000 must not wrap for long intervals.
    bool over = static_cast<uint64_t>(now - m_start) >= static_cast<uint64_t>(seconds) * 1000u;
    if (over && restart) m_start = now;
    return over ? 1 : 0;
}

double WindowsTimer::Seconds() { return m_total * 0.001; }
