#pragma once
// Deadlock detection. While the process-wide switch is on, the factory wraps each new plain
// section in an OdDLDCritSect. Before a thread waits for such a section it follows the chain from
// the section to its owner, to the section that owner waits for, to that section's owner, and so
// on; when the chain leads back to the waiting thread the deadlock is reported in "deadlock.txt"
// (current directory, created owner-readable only), on the console, to the debug sink and in a
// message box ("ODAX Critical Section"). Detection reports; it does not resolve: the thread then
// waits like any other.

#include <atomic>
#include <cstdio>

#include <odsys/odsynchro.h>
#include <odsys/odsys_export.h>
#include <odsys/smp_io.h>

class OdTLS;

class ODSYS_EXPORT OdDLDCritSect : public OdCritSect {
public:
    // Wraps the plain section, which it owns. The first deadlock-detecting section of the process
    // reads the sleep time (debug/csSleepTime, milliseconds, missing: 0).
    OdDLDCritSect(const char* name, OdCritSect* inner);
    ~OdDLDCritSect() override;

    void ForceRelease() override;
    void Begin() override;
    void Exit() override;
    void GetInfo(char* buffer, int size) override;

    // Observation: the holding thread's record (null when free), the nested holds and the
    // number of threads waiting to enter.
    OdTLS* GetOwner() const { return owner.load(); }
    int32_t GetOwningCount() const;
    int32_t GetWaitCount() const;
    OdCritSect* GetInner() const { return inner; }

private:
    // True when following owners and waited-for sections from this section leads back to me.
    // Every thread is visited at most once, so the walk ends on any loop.
    bool DetectCycle(OdTLS* me) const;
    void Report(OdTLS* me);
    void WriteWaitChain(smp_io& out, OdTLS* me);
    void WriteStackTraces(smp_io& out, OdTLS* me);

    OdCritSect* inner;
    std::atomic<OdTLS*> owner{nullptr};
};

// The console sink that writes the deadlock report to "deadlock.txt" and passes every text on to
// the sink that was in effect before it.
class ODSYS_EXPORT deadlock_io : public _smp_io {
public:
    // Opens "deadlock.txt" for appending and writes the banner and the local time; when the file
    // cannot be opened, writes "unable to open deadlock.txt for writing" to the previous sink.
    explicit deadlock_io(_smp_io* previous);
    ~deadlock_io() override;  // closes the file

    void writeOutput(const char* text, int length) override;
    void flush() override;

    bool IsOpen() const { return file != nullptr; }

private:
    _smp_io* previous;
    std::FILE* file = nullptr;
};

// The stack-trace step of the report: the preparation writes whether the system allows stack
// walks; the traces themselves write nothing.
ODSYS_EXPORT void OdTLSPrepareStackTrace(smp_io& console);
ODSYS_EXPORT void OdTLSStackTrace(OdTLS* record, smp_io& console);
ODSYS_EXPORT void OdTLSTerminateStackTrace();
