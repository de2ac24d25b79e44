// Event-log helper of odstore and the commit test hook.

#include "ftrans_hook.h"
#include "odstore_p.h"

#include <odsys/odlog.h>

#include <atomic>

namespace {
// Writes log text only when logging is enabled and a log exists, and holds one process-wide commit
// hook in an atomic pointer.
std::atomic<FtCommitHook> commitHook{nullptr};
}

namespace odstore {

bool LogEnabled() { return OdLog::LoggingEnabled() != 0; }

void LogEvent(const std::string& text, bool flush) {
    if (!OdLog::LoggingEnabled()) return;
    OdLog* log = OdLog::GetLog();
    if (!log) return;
    log->write(text.c_str(), static_cast<int>(text.size()));
    if (flush) log->flush();
}

}  // namespace odstore

FtCommitHook FtSetCommitHook(FtCommitHook hook) { return commitHook.exchange(hook); }

int FtCallCommitHook(int point, uint32_t index) {
    // A single load keeps the pointer tested and the pointer called the same if another thread
    // swaps the hook.
    FtCommitHook hook = commitHook.load();
    return hook ? hook(point, index) : 0;
}
