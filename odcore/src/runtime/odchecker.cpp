/*
 * Scope guards that enter a thread manager's reader, writer or critical section when constructed
 * and leave it when destroyed. Each keeps the manager, the trace name and the mode or section
 * number, so that the leaving call matches the entering one. With no thread manager to be had, a
 * guard does nothing.
 */
#include <odcore/odchecker.h>

#include <odcore/odbase.h>

#include <odsys/odthreadmgr.h>
#include <odsys/odtls.h>

#include <atomic>

OdThreadMgr* OdBaseThreadMgr(const OdBase* database) {
    return database ? database->GetThreadMgr() : nullptr;
}

MTXChecker::MTXChecker(const char* traceName, int mode, const OdBase* database)
    : traceName(traceName), mode(mode), threadMgr(database ? OdBaseThreadMgr(database) : nullptr) {
    Begin();
}

MTXChecker::MTXChecker(const char* traceName, int mode, const OdThreadMgr* threadMgr)
    : traceName(traceName), mode(mode), threadMgr(const_cast<OdThreadMgr*>(threadMgr)) {
    Begin();
}

void MTXChecker::Begin() {
    if (!threadMgr) return;
    if (mode == 0)
        threadMgr->BeginReader(traceName);
    else
        status = threadMgr->BeginWriter(traceName);
}

MTXChecker::~MTXChecker() {
    // A nonzero status means the writer was not entered, so there is nothing to end.
    if (!threadMgr || status != 0) return;
    if (mode == 0)
        threadMgr->EndReader(traceName);
    else
        threadMgr->EndWriter(traceName);
}

CSChecker::CSChecker(const char* traceName, uint32_t section, const OdBase* database)
    : traceName(traceName), threadMgr(database ? OdBaseThreadMgr(database) : nullptr),
      section(section) {
    if (threadMgr) threadMgr->BeginCriticalSection(section, traceName);
}

CSChecker::CSChecker(const char* traceName, uint32_t section, const OdThreadMgr* threadMgr)
    : traceName(traceName), threadMgr(const_cast<OdThreadMgr*>(threadMgr)), section(section) {
    // The parameter hides the member of the same name, hence this->.
    if (this->threadMgr) this->threadMgr->BeginCriticalSection(section, traceName);
}

CSChecker::~CSChecker() {
    if (threadMgr) threadMgr->EndCriticalSection(section, traceName);
}

namespace {
std::atomic<uint32_t> g_useCS{0};
}

// Returns the previous value, swapped in one atomic step, so a caller can restore it later.
uint32_t UseCS(uint32_t value) { return g_useCS.exchange(value); }

int32_t* GetThreadLocalCurrentProcess() {
    OdTLS* record = OdTLS::GetThreadLocalStorage();
    return record ? &record->currentProcess : nullptr;
}
