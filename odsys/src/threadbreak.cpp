// Debug break only under a debugger.

#include "threadbreak.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool DebuggerAttached()
{
    // Without a readable status file the answer is no, so no break is raised.
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (!f)
        return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            // The field holds the tracing process's id, 0 when there is none; strtol skips the
            // blanks before it.
            attached = std::strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(f);
    return attached;
}

}  // namespace

void OdBreakIntoDebugger()
{
    if (DebuggerAttached())
        std::raise(SIGTRAP);
}
