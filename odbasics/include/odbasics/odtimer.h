// Elapsed-time timers over the millisecond tick count.
#pragma once

#include <odbasics/odbasics_export.h>

#include <cstdint>

// Milliseconds of the monotonic clock, truncated to 32 bits (wraps after about 49 days).
ODBASICS_EXPORT uint32_t OdGetTickCount();

// A timer. The base operations do nothing and return 0. Slot order: Start, Stop, Reset,
// IsTimeOver, Seconds, TicksPerSecond, destructor.
class ODBASICS_EXPORT Timer {
public:
    virtual void Start() {}
    virtual uint32_t Stop() { return 0; }
    virtual void Reset() {}
    virtual int IsTimeOver(uint32_t seconds, int restart) { (void)seconds; (void)restart; return 0; }
    virtual double Seconds() { return 0; }
    virtual int32_t TicksPerSecond() { return 0; }
    virtual ~Timer();

    // A new WindowsTimer, owned by the caller.
    static Timer* MakeTimer();
};

// Timer over OdGetTickCount (or another millisecond tick source given to the constructor).
class ODBASICS_EXPORT WindowsTimer : public Timer {
public:
    using TickSource = uint32_t (*)();
    explicit WindowsTimer(TickSource ticks = &OdGetTickCount) : m_ticks(ticks) {}

    void Start() override;                                   // start tick := now
    uint32_t Stop() override;                                // adds now - start, returns it
    void Reset() override;                                   // start and total := 0
    int IsTimeOver(uint32_t seconds, int restart) override;  // now - start >= seconds * 1000
    double Seconds() override;                               // total * 0.001
    int32_t TicksPerSecond() override { return 1000; }

    uint32_t StartTick() const { return m_start; }
    uint32_t Milliseconds() const { return m_total; }

private:
    TickSource m_ticks;
    uint32_t m_start = 0;
    uint32_t m_total = 0;
};
