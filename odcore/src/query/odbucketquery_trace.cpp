// The query debug level and the trace outputs every query of the kernel shares (see
// odbucketquery_p.h).
#include <odcore/odqplan.h>
#include <odcore/odquery.h>
#include <odcore/odqtree.h>

#include <odsys/smp_io.h>
#include <odtypes/odstring.h>

#include <atomic>
#include <cstring>

#include "odbucketquery_p.h"
#include "odschemaconfig.h"

namespace {

std::atomic<smp_io*> queryValueLog{nullptr};

void Write(smp_io* out, const char* text) {
    if (text && *text) out->Print(text, static_cast<int>(std::strlen(text)));
}

}  // namespace

// One level for the whole process, shared with the set queries: [debug] "query", read once.
int16_t OdQueryDebugLevel() { return OdQueryTraceLevel(); }

void OdResetQueryDebugLevel() { OdSetQueryTraceLevel(-1); }

void OdQueryTrace(const char* text) {
    smp_io* console = GetConsole();
    if (!console) return;
    Write(console, text);
    console->flush();
}

void OdQueryTraceTree(const char* caption, OdQTElem* root) {
    smp_io* console = GetConsole();
    if (!console) return;
    OdString printed;
    if (root) root->Dump(printed, 0);
    Write(console, caption);
    Write(console, printed.StrGet());
    Write(console, "\n");
    console->flush();
}

void OdQueryTracePlan(const char* caption, OdQPlan& plan, int level) {
    smp_io* console = GetConsole();
    if (!console) return;
    OdString printed;
    plan.Dump(printed, level * 256);
    Write(console, caption);
    Write(console, printed.StrGet());
    Write(console, "\n");
    console->flush();
}

smp_io* OdSetQueryValueLog(smp_io* log) { return queryValueLog.exchange(log); }

smp_io* OdQueryValueLog() { return queryValueLog.load(); }
