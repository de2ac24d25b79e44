/*
 * Delivers events of one database to the callbacks the application registered. For the action
 * events and for errors, a method reference set for that event wins over the callback object;
 * without either, actions answer 0 and errors go to the default callback. The Change functions
 * swap a receiver inside the OdCSCallbackMgr critical section and return the previous one so that
 * it can be restored, while the Set functions just assign. Callback objects are not deleted here,
 * so they must outlive their registration.
 */
#include <odcore/odexceptmgr.h>

#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>

#include <odsys/odthreadmgr.h>

namespace {
// The thread manager is asked for only when a root exists; before that the critical section
// checkers get null.
const OdThreadMgr* KernelThreadMgr() { return *OdRoot::RootCell() ? OdRoot::ThreadMgr() : nullptr; }
}  // namespace

OdExcMgr::OdExcMgr(OdBase* database) : database(database) {
    OdRoot* root = *OdRoot::RootCell();
    if (database && root && root->GetConfig()) {
        int32_t rate = 0;
        // Read once, at construction. If the setting cannot be read, pendingRate keeps its initial
        // value.
        if (root->GetConfig()->Get(OdString("actionPendingRate"), rate) == 0)
            pendingRate = static_cast<uint32_t>(rate);
    }
}

OdExcMgr::~OdExcMgr() = default;

int OdExcMgr::ActionStarting() {
    if (actionStarting.HasTarget()) return actionStarting.Call();
    if (actionCallback) return actionCallback->ActionStarting();
    return 0;
}

// OdLocalExcept calls this only for the events its rate lets through, and passes the answer back
// to the action.
int OdExcMgr::ActionPending(int value) {
    if (actionPending.HasTarget()) return actionPending.Call(value);
    if (actionCallback) return actionCallback->ActionPending(value);
    return 0;
}

int OdExcMgr::ActionTerminated() {
    if (actionTerminated.HasTarget()) return actionTerminated.Call();
    if (actionCallback) return actionCallback->ActionTerminated();
    return 0;
}

// Unlike the action events, an error without a receiver is still answered, by the shared default
// callback.
int OdExcMgr::Error(int code) {
    if (error.HasTarget()) return error.Call(code);
    if (exceptionCallback) return exceptionCallback->Error(code);
    return defaultExceptionCallback::Instance().Error(code);
}

// No method reference exists for this event, so one set with SetError does not receive it.
int OdExcMgr::Information(OdInformation& info) {
    if (exceptionCallback) return exceptionCallback->Information(info);
    return defaultExceptionCallback::Instance().Information(info);
}

// Without a callback object the library's default conversion decides.
int OdExcMgr::DetermineObjectConversion(OdVersionInfo& info) {
    if (exceptionCallback) return exceptionCallback->DetermineObjectConversion(info);
    return OdDefaultObjectConversion(info);
}

int OdExcMgr::StartProfiling(OdProfileInfo& info) {
    return profilingCallback ? profilingCallback->Started(info) : 0;
}

int OdExcMgr::EndProfiling(OdProfileInfo& info) {
    return profilingCallback ? profilingCallback->Terminated(info) : 0;
}

OdActionCallback* OdExcMgr::ChangeActionCallback(OdActionCallback* callback) {
    CSChecker guard("OdExcMgr::ChangeActionCallback", OdCSCallbackMgr, KernelThreadMgr());
    OdActionCallback* previous = actionCallback;
    actionCallback = callback;
    // Follows each change of a receiver of pending events. Starting and terminated events are not
    // thinned out by the rate, so their setters leave it alone.
    RaiseRate();
    return previous;
}

void OdExcMgr::SetActionCallback(OdActionCallback* callback) {
    actionCallback = callback;
    RaiseRate();
}

// The old reference is copied before it is overwritten, and returned by value, so the caller can
// put it back later.
OdMethodRef OdExcMgr::ChangeActionStarting(OdMethodRef& method) {
    CSChecker guard("OdExcMgr::ChangeActionStarting", OdCSCallbackMgr, KernelThreadMgr());
    OdMethodRef previous = actionStarting;
    actionStarting = method;
    return previous;
}

void OdExcMgr::SetActionStarting(OdCallback* target, OdCallbackPlainMember member) {
    actionStarting.Set(target, member);
}

OdMethodRef OdExcMgr::ChangeActionPending(OdMethodRef& method) {
    CSChecker guard("OdExcMgr::ChangeActionPending", OdCSCallbackMgr, KernelThreadMgr());
    OdMethodRef previous = actionPending;
    actionPending = method;
    RaiseRate();
    return previous;
}

void OdExcMgr::SetActionPending(OdCallback* target, OdCallbackValueMember member) {
    actionPending.Set(target, member);
    RaiseRate();
}

OdMethodRef OdExcMgr::ChangeActionTerminated(OdMethodRef& method) {
    CSChecker guard("OdExcMgr::ChangeActionTerminated", OdCSCallbackMgr, KernelThreadMgr());
    OdMethodRef previous = actionTerminated;
    actionTerminated = method;
    return previous;
}

void OdExcMgr::SetActionTerminated(OdCallback* target, OdCallbackPlainMember member) {
    actionTerminated.Set(target, member);
}

// Passing null brings back the default callback for errors and information.
OdExceptionCallback* OdExcMgr::ChangeExceptionCallback(OdExceptionCallback* callback) {
    CSChecker guard("OdExcMgr::ChangeExceptionCallback", OdCSCallbackMgr, KernelThreadMgr());
    OdExceptionCallback* previous = exceptionCallback;
    exceptionCallback = callback;
    return previous;
}

void OdExcMgr::SetExceptionCallback(OdExceptionCallback* callback) { exceptionCallback = callback; }

// With null, profiling events are no longer delivered and both profiling methods answer 0.
OdProfilingCallback* OdExcMgr::ChangeProfilingCallback(OdProfilingCallback* callback) {
    CSChecker guard("OdExcMgr::ChangeProfilingCallback", OdCSCallbackMgr, KernelThreadMgr());
    OdProfilingCallback* previous = profilingCallback;
    profilingCallback = callback;
    return previous;
}

void OdExcMgr::SetProfilingCallback(OdProfilingCallback* callback) { profilingCallback = callback; }

// Takes over errors only; Information and DetermineObjectConversion keep going to the exception
// callback object.
OdMethodRef OdExcMgr::ChangeError(OdMethodRef& method) {
    CSChecker guard("OdExcMgr::ChangeError", OdCSCallbackMgr, KernelThreadMgr());
    OdMethodRef previous = error;
    error = method;
    return previous;
}

void OdExcMgr::SetError(OdCallback* target, OdCallbackValueMember member) { error.Set(target, member); }
