/*
 * Passes the events of a database action on to the database's OdExcMgr and hands the callback's
 * answer back to the running action. ActionStarting resets the state and fetches the pending rate,
 * ActionPending then uses both to thin out progress events, and ActionTerminated closes the
 * action. With events disabled, or without a manager, the action methods answer 0 and work goes
 * on.
 */
#include <odcore/odexcept.h>

#include <odcore/odbase.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odmgr.h>
#include <odcore/odinit.h>

#include <odsys/condition.h>

OdExcept::OdExcept(OdBase* database) : OdComReg(database, OdSERVICE_EXCEPT) {}

OdExcept::~OdExcept() {
    delete resourceWatcher;
    resourceWatcher = nullptr;
}

void OdExcept::GetName1(OdString&) {}
void OdExcept::GetName2(OdString&) {}

// The rate is copied once per action, so a change in the manager takes effect at the next Reset.
void OdExcept::Reset(int kind) {
    lastPendingResult = 0;
    actionKind = kind;
    pendingCounter = 0;
    OdExcMgr* manager = database ? database->GetExcMgr() : nullptr;
    pendingRate = manager ? manager->GetPendingRate() : 0;
}

// Rate 0 drops all events and rate 1 passes all. Otherwise the first of every pendingRate calls
// passes: with rate 3, calls 1, 4 and 7.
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

// Takes ownership of the watcher. Setting the same one again must return early, or the delete
// would free the object being kept.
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
    // An answer of 4 sticks until the next Reset, and the callback is not asked again. Other
    // answers are replaced by the next call.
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

// Delivered even when action events are disabled.
int OdLocalExcept::Information(OdInformation& info) {
    OdExcMgr* manager = ManagerOf(database);
    return manager ? manager->Information(info) : 0;
}

int OdLocalExcept::Watch(const OdTransaction* transaction, OdObjectNote* note, OdWatchSpec* spec,
                         OdPersClassBuffer*) {
    // The object manager of the open database calls the callbacks registered for the watch, in
    // the watcher's transaction (where transactions can be switched); a database without one
    // delivers nothing. The note arrives from a write or a lock, whose caller holds the
    // database's lock already.
    OdMgr* manager = database ? database->GetMgr() : nullptr;
    if (!manager || !note || !spec) return 0;
    OdRoot* root = *OdBase::ODAX();
    // A null previous can also mean that nothing was switched, so the restore below repeats the
    // condition instead of testing the pointer.
    const OdTransaction* previous =
        root && transaction ? root->SetCurrentTransaction(transaction) : nullptr;
    const int result = manager->NotifyWatchers(note, spec);
    if (root && transaction) root->SetCurrentTransaction(previous);
    return result;
}
