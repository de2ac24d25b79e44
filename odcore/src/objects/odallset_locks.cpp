// Class-wide locks and watches of an extent: the requests held are kept as lock and watch codes;
// the bucket places them on the class and every class derived from it.
#include <odcore/odallset.h>

#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odcallback.h>
#include <odcore/odchecker.h>
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>

#include <mutex>

namespace {

constexpr int kNoDefault = -2060;
constexpr int kNotOpened = -2008;
constexpr int kCannotUnlock = -2045;
constexpr int kCannotUnsetWatch = -2046;

// Whether every bit of part is in whole.
bool Holds(uint32_t whole, uint32_t part) { return (whole & part) == part; }

// The watch asked for, else the database's default (null when neither).
OdWatchSpec* WatchRequest(OdBase* base, OdWatchSpec* watch) {
    return watch ? watch : (base ? base->GetDefaultWatch() : nullptr);
}

// The request addressed to the extent: its callback key, and its Notify unless the request names
// a method of its own. Placing and withdrawing a watch must address it alike.
OdWatchSpec AddressedWatch(OdAllSet& set, const OdWatchSpec& request) {
    OdWatchSpec addressed(request);
    addressed.watcherKey = set.GetCallbackId();
    if (!addressed.method.HasTarget()) addressed.method.Set(&set, &OdCallback::Notify);
    return addressed;
}

}  // namespace

int OdAllSet::Lock(OdLockSpec* lock) {
    OdTransaction* restore = nullptr;
    bool switched = false;
    int rc = Bind(restore, switched);
    OdLockSpec* request = lock ? lock : GetDefaultLock();
    if (rc == 0 && !request) rc = kNoDefault;
    if (rc == 0 && !request->IsNoLock()) {
        MTXChecker writer("OdAllSet::Lock", 1, GetBase());
        std::lock_guard<std::recursive_mutex> guard(section);
        uint32_t code = lockCode;
        rc = request->Encode(code);
        if (rc == 0) rc = bucket->LockWatchClass(request, nullptr);
        if (rc == 0) lockCode = code;
    }
    Restore(restore, switched);
    return rc;
}

int OdAllSet::Unlock(OdLockSpec* lock) {
    OdTransaction* restore = nullptr;
    bool switched = false;
    int rc = Bind(restore, switched);
    OdLockSpec* request = lock ? lock : GetDefaultLock();
    if (rc == 0 && !request) rc = kNoDefault;
    if (rc == 0 && !request->IsNoLock()) {
        uint32_t own = 0;
        if (request->Encode(own) != 0 || !Holds(lockCode, own)) {
            rc = kCannotUnlock;
        } else {
            MTXChecker writer("OdAllSet::Unlock", 1, GetBase());
            std::lock_guard<std::recursive_mutex> guard(section);
            rc = bucket->UnLockWatchClass(request, nullptr);
            if (rc == 0) lockCode &= ~own;
        }
    }
    Restore(restore, switched);
    return rc;
}

int OdAllSet::Watch(OdWatchSpec* watch) {
    OdTransaction* restore = nullptr;
    bool switched = false;
    int rc = Bind(restore, switched);
    OdBase* base = GetBase();
    OdWatchSpec* request = WatchRequest(base, watch);
    if (rc == 0 && !request) rc = kNoDefault;
    if (rc == 0 && request->watchMode != 0) {
        MTXChecker writer("OdAllSet::Watch", 1, base);
        std::lock_guard<std::recursive_mutex> guard(section);
        OdWatchSpec addressed = AddressedWatch(*this, *request);
        uint32_t code = watchCode;
        rc = addressed.Encode(code);
        OdMgr* mgr = base->GetMgr();
        bool registered = false;
        if (rc == 0) {
            rc = mgr ? mgr->RegisterCallback(&addressed) : kNotOpened;
            registered = rc == 0;
        }
        if (rc == 0) rc = bucket->LockWatchClass(nullptr, &addressed);
        if (rc == 0) {
            watchCode = code;
        } else if (registered) {
            // A watch the bucket refused must not stay in the registry.
            mgr->UnregisterCallback(&addressed);
        }
    }
    Restore(restore, switched);
    return rc;
}

int OdAllSet::UnsetWatch(OdWatchSpec* watch) {
    OdTransaction* restore = nullptr;
    bool switched = false;
    int rc = Bind(restore, switched);
    OdBase* base = GetBase();
    OdWatchSpec* request = WatchRequest(base, watch);
    if (rc == 0 && !request) rc = kNoDefault;
    if (rc == 0 && request->watchMode != 0) {
        OdWatchSpec addressed = AddressedWatch(*this, *request);
        uint32_t own = 0;
        if (addressed.Encode(own) != 0 || !Holds(watchCode, own)) {
            rc = kCannotUnsetWatch;
        } else {
            MTXChecker writer("OdAllSet::UnsetWatch", 1, base);
            std::lock_guard<std::recursive_mutex> guard(section);
            OdMgr* mgr = base->GetMgr();
            if (mgr) rc = mgr->UnregisterCallback(&addressed);
            if (rc == 0) rc = bucket->UnLockWatchClass(nullptr, &addressed);
            if (rc == 0) watchCode &= ~own;
        }
    }
    Restore(restore, switched);
    return rc;
}
