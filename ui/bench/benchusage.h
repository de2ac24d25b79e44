#pragma once
// What a timed part costs beside its wall time: user and system processor time, page faults and
// context switches of the calling thread (getrusage), summed over the parts measured. Processor
// time alone hides where it went: the kernel's share (page faults of fresh memory, waits that
// switch the thread out) is not seen by an instruction count of the program.
#include <sys/resource.h>

#include <ctime>

#include <cstdio>
#include <string>

namespace benchusage {

struct Usage {
    double thread = 0;   // seconds of this thread on a processor (exact)
    double process = 0;  // the same of every thread of the process
    double user = 0;     // this thread's, split by the kernel's tick samples
    double system = 0;
    long minorFaults = 0;
    long majorFaults = 0;
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;

    static Usage Now() {
        rusage r{};
        getrusage(RUSAGE_THREAD, &r);
        Usage u;
        u.thread = Seconds(CLOCK_THREAD_CPUTIME_ID);
        u.process = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        u.user = static_cast<double>(r.ru_utime.tv_sec) + static_cast<double>(r.ru_utime.tv_usec) * 1e-6;
        u.system = static_cast<double>(r.ru_stime.tv_sec) + static_cast<double>(r.ru_stime.tv_usec) * 1e-6;
        u.minorFaults = r.ru_minflt;
        u.majorFaults = r.ru_majflt;
        u.voluntarySwitches = r.ru_nvcsw;
        u.involuntarySwitches = r.ru_nivcsw;
        return u;
    }
    static double Seconds(clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    Usage& operator+=(const Usage& o) {
        thread += o.thread;
        process += o.process;
        user += o.user;
        system += o.system;
        minorFaults += o.minorFaults;
        majorFaults += o.majorFaults;
        voluntarySwitches += o.voluntarySwitches;
        involuntarySwitches += o.involuntarySwitches;
        return *this;
    }
    Usage operator-(const Usage& o) const {
        Usage d = *this;
        d.thread -= o.thread;
        d.process -= o.process;
        d.user -= o.user;
        d.system -= o.system;
        d.minorFaults -= o.minorFaults;
        d.majorFaults -= o.majorFaults;
        d.voluntarySwitches -= o.voluntarySwitches;
        d.involuntarySwitches -= o.involuntarySwitches;
        return d;
    }
};

// Sums the usage of the parts it measures: Start before a part, Stop after it.
class Meter {
public:
    void Start() { started = Usage::Now(); }
    void Stop() {
        total += Usage::Now() - started;
        ++parts;
    }
    const Usage& Total() const { return total; }
    int Parts() const { return parts; }
    // One line: per part, user and system milliseconds, minor faults and switches.
    std::string Line() const {
        const double n = parts > 0 ? parts : 1;
        char text[200];
        std::snprintf(text, sizeof text, "user %.2f ms, system %.2f ms, %.0f page faults, %.1f+%.1f switches a part",
                      total.user * 1e3 / n, total.system * 1e3 / n, static_cast<double>(total.minorFaults) / n,
                      static_cast<double>(total.voluntarySwitches) / n,
                      static_cast<double>(total.involuntarySwitches) / n);
        return text;
    }

private:
    Usage started;
    Usage total;
    int parts = 0;
};

}  // namespace benchusage
