#include <odcore/odexcept.h>

#include <odcore/odbase.h>
#include <odcore/odexceptmgr.h>

#include <odsys/condition.h>

OdExcept::OdExcept(OdBase* database) : OdComReg(database, OdSERVICE_EXCEPT) {}

OdExcept::~OdExcept() {
    delete resourceWatcher;
    resourceWatcher = nullptr;
}

void OdExcept::GetName1(OdString&) {}
void OdExcept::GetName2(OdString&) {}

void OdExcept::Reset(int kind) {
    lastPendingResult = 0;
    actionKind = kind;
    pendingCounter = 0;
    OdExcMgr* manager = database ? database->GetExcMgr() : nullptr;
    pendingRate = manager ? manager->GetPendingRate() : 0;
}

int16_t OdExcept::TestIfPending() {
    if (pendingRate == 0) return 0;
    if (pendingRate == 1) return 1;
    const bool pass = pendingCounter % pendingRate == 0;
    ++pendingCounter;
    return pass ? 1 : 0;
}

int OdExcept::DisableFurtherEvents() {
    if (!resourceWatcher) return 0;
    return resourceWatcher->WaitForZero();
}

int OdExcept::EnableFurtherEvents() {
    if (!resourceWatcher) return 0;
    return resourceWatcher->Reset();
}

void OdExcept::SetResourceWatcher(OdLockableResourceWatcher* watcher) {
    if (watcher == resourceWatcher) return;
    delete resourceWatcher;
    resourceWatcher = watcher;
}

// ---- OdLocalExcept -----------------------------------------------------------------------------

OdLocalExcept::OdLocalExcept(OdBase* database) : OdExcept(database) {}

namespace {
OdExcMgr* ManagerOf(OdBase* database) { return database ? database->GetExcMgr() : nullptr; }
}  // namespace

int OdLocalExcept::ActionStarting() {
    if (!(flags & EVENTS_ENABLED)) return 0;
    Reset(0);
    OdExcMgr* manager = ManagerOf(database);
    return manager ? manager->ActionStarting() : 0;
}

int OdLocalExcept::ActionPending(short value) {
    if (!(flags & EVENTS_ENABLED)) return 0;
    if (lastPendingResult == 4) return 4;
    if (TestIfPending()) {
        OdExcMgr* manager = ManagerOf(database);
        lastPendingResult = manager ? manager->ActionPending(static_cast<int>(value)) : 0;
    } else {
        lastPendingResult = 0;
    }
    return lastPendingResult;
}

int OdLocalExcept::ActionTerminated() {
    if (!(flags & EVENTS_ENABLED)) return 0;
    OdExcMgr* manager = ManagerOf(database);
    return manager ? manager->ActionTerminated() : 0;
}

int OdLocalExcept::Information(OdInformation& info) {
    OdExcMgr* manager = ManagerOf(database);
    return manager ? manager->Information(info) : 0;
}

int OdLocalExcept::Watch(const OdTransaction*, OdObjectNote*, OdWatchSpec*, OdPersClassBuffer*) {
    // Watch events are dispatched through the object manager of the open database, which comes
    // with the storage manager; a database without one delivers nothing.
    return 0;
}
