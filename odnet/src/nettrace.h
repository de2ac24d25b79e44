// Private helpers of odnet: the trace stream of a topic bit and a scope guard for the engine's
// critical sections.
#pragma once

#include <odnet/netdefs.h>

#include <odsys/odsynchro.h>
#include <odsys/smp_io.h>

// The debugger stream when the topic's bit is set in its level word, else null.
inline smp_debug* NetTrace(int32_t bit = OdNET_TRACE_TRANSPORT)
{
    smp_debug* debugger = GetDebugger();
    return (debugger && (debugger->level & bit) != 0) ? debugger : nullptr;
}

// Holds an OdCritSect for a scope (a null section is no lock).
class SectionGuard {
public:
    explicit SectionGuard(OdCritSect* s) : section(s) { if (section) section->Begin(); }
    ~SectionGuard() { if (section) section->Exit(); }
    SectionGuard(const SectionGuard&) = delete;
    SectionGuard& operator=(const SectionGuard&) = delete;

private:
    OdCritSect* section;
};
