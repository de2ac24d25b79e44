// Locks and watches placed on whole object sets: the set codes that record them, the walks that
// place and withdraw them on every element with roll-back, and their carrying over to single
// elements that join or leave the set.
#include <odcore/odobjset.h>

#include <odcore/odbase.h>
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>
#include <odcore/odondemand.h>

#include <odbasics/oderror.h>

#include "odobjectguards.h"

namespace {

// Places (unlock false) or withdraws every lock request of a set code on one element.
template <typename Target>
int CarryLocks(Target& target, uint32_t code, bool unlock) {
    int rc = 0;
    while (rc == 0 && code != 0) {
        OdLockSpec request;
        request.Decode(code);
        if (request.IsNoLock()) break;  // bits no request stands for
        rc = unlock ? target.Unlock(&request) : target.Lock(&request);
        if (rc < 0) break;
        rc = 0;
        uint32_t bits = 0;
        request.Encode(bits);
        code &= ~bits;
    }
    return rc;
}

template <typename Target>
int CarryWatches(Target& target, uint32_t code, const OdWatchSpec& model, bool unset) {
    int rc = 0;
    while (rc == 0 && code != 0) {
        OdWatchSpec request(model);
        request.Decode(code);
        if (request.watchMode == 0) break;
        rc = unset ? target.UnsetWatch(&request) : target.Watch(&request);
        if (rc < 0) break;
        rc = 0;
        uint32_t bits = 0;
        request.Encode(bits);
        code &= ~bits;
    }
    return rc;
}

}  // namespace

OdWatchSpec OdObjectSet::SetWatchRequest(const OdWatchSpec& spec, bool withTarget) {
    OdWatchSpec copy(spec);
    copy.watcherKey = GetCallbackId();
    if (withTarget && !copy.method.HasTarget())
        copy.method.Set(this, static_cast<OdCallbackNoteMember>(&OdCallback::Notify));
    return copy;
}

// ---- one element -------------------------------------------------------------------------------

namespace {

// Carries the set's recorded requests to one element (remove false) or takes them off.
template <typename Target>
int CarrySetRequests(Target& target, uint32_t lockCode, uint32_t watchCode,
                     const OdWatchSpec& model, bool remove) {
    int rc = CarryLocks(target, lockCode, remove);
    if (rc == 0) rc = CarryWatches(target, watchCode, model, remove);
    return rc;
}

}  // namespace

int OdObjectSet::ApplySetLocks(OdObject* obj) {
    if (lockCode == 0 && watchCode == 0) return 0;
    if (!obj) return OdERR_NO_VALID_REFERENCE;
    if (!HasRep(2080)) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    return CarrySetRequests(*obj, lockCode, watchCode, SetWatchRequest(OdWatchSpec(), true), false);
}

int OdObjectSet::RemoveSetLocks(OdObject* obj) {
    if (lockCode == 0 && watchCode == 0) return 0;
    if (!obj) return OdERR_NO_VALID_REFERENCE;
    if (!HasRep(2080)) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    return CarrySetRequests(*obj, lockCode, watchCode, SetWatchRequest(OdWatchSpec(), false), true);
}

int OdObjectSet::ApplySetLocks(OdOnDemand& ref) {
    if (lockCode == 0 && watchCode == 0) return 0;
    if (!HasRep(2080)) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    return CarrySetRequests(ref, lockCode, watchCode, SetWatchRequest(OdWatchSpec(), true), false);
}

int OdObjectSet::RemoveSetLocks(OdOnDemand& ref) {
    if (lockCode == 0 && watchCode == 0) return 0;
    if (!HasRep(2080)) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    return CarrySetRequests(ref, lockCode, watchCode, SetWatchRequest(OdWatchSpec(), false), true);
}

// ---- the whole set: locks ----------------------------------------------------------------------

int OdObjectSet::SetLockRequest(OdLockSpec* spec, OdLockSpec*& request) const {
    if (!GetBase()) return OdERR_NOT_ASSIGNED;
    request = spec ? spec : GetDefaultLock();
    if (!request) return OdERR_NO_DEFAULT_REQUEST;
    return request->IsNoLock() ? 1 : 0;
}

int OdObjectSet::Lock(OdLockSpec* spec) {
    OdLockSpec* request = nullptr;
    int rc = SetLockRequest(spec, request);
    if (rc != 0) return rc > 0 ? 0 : rc;
    uint32_t code = lockCode;
    if ((rc = request->Encode(code)) != 0) return rc;
    if (Rep) {
        // References are locked by the sets made of them.
        if (Rep->GetAccMethod() == OdDIRECT) return OdERR_INTERNAL;
        OdSetSection section(Rep);
        const uint32_t count = Rep->GetNum();
        uint32_t i = 0;
        for (; i < count; ++i) {
            OdObject* obj = ObjectAt(i);
            if (!obj) continue;
            rc = obj->Lock(request);
            if (rc < 0) break;
            rc = 0;
        }
        if (rc < 0) {
            while (i-- > 0)
                if (OdObject* obj = ObjectAt(i)) obj->Unlock(request);
            return rc;
        }
    }
    lockCode = code;
    return 0;
}

int OdObjectSet::Unlock(OdLockSpec* spec) {
    OdLockSpec* request = nullptr;
    int rc = SetLockRequest(spec, request);
    if (rc != 0) return rc > 0 ? 0 : rc;
    uint32_t bits = 0;
    if (request->Encode(bits) != 0 || (lockCode & bits) != bits) return OdERR_UNLOCK_FAILED;
    if (Rep) {
        if (Rep->GetAccMethod() == OdDIRECT) return OdERR_INTERNAL;
        OdSetSection section(Rep);
        const uint32_t count = Rep->GetNum();
        uint32_t i = 0;
        for (; i < count; ++i) {
            OdObject* obj = ObjectAt(i);
            if (!obj) continue;
            rc = obj->Unlock(request);
            // An element that no longer holds the lock is passed over.
            if (rc < 0 && rc != OdERR_UNLOCK_FAILED) break;
            rc = 0;
        }
        if (rc < 0) {
            while (i-- > 0)
                if (OdObject* obj = ObjectAt(i)) obj->Lock(request);
            return rc;
        }
    }
    lockCode &= ~bits;
    return 0;
}

// ---- the whole set: watches --------------------------------------------------------------------

namespace {

int WatchRequestOf(OdObjectSet& set, OdWatchSpec* spec, OdWatchSpec*& request) {
    if (!set.GetBase()) return OdERR_NOT_ASSIGNED;
    request = spec ? spec : set.GetDefaultWatch();
    if (!request) return OdERR_NO_DEFAULT_REQUEST;
    return request->watchMode == 0 ? 1 : 0;
}

// The set's own default watch is detached for a walk, so that the walk's fetches do not place
// it, and put back when the walk ends.
class DetachedDefaultWatch {
public:
    DetachedDefaultWatch(OdObjectSet& set, OdWatchSpec*& slot) : slot(slot), kept(slot) {
        (void)set;
        slot = nullptr;
    }
    ~DetachedDefaultWatch() { slot = kept; }
    DetachedDefaultWatch(const DetachedDefaultWatch&) = delete;
    DetachedDefaultWatch& operator=(const DetachedDefaultWatch&) = delete;

private:
    OdWatchSpec*& slot;
    OdWatchSpec* kept;
};

}  // namespace

// Watches (unset false) or unsets the watch on every element, fetched through the set's own
// fetch operations; a failure rolls the earlier elements back.
int OdObjectSet::WalkWatch(const OdWatchSpec& request, bool unset) {
    if (!Rep) return 0;
    OdSetSection section(Rep);
    DetachedDefaultWatch detached(*this, defaultWatch);
    auto apply = [&](long pos, bool undo) {
        OdOnDemand ref;
        int rc = odGet(ref, pos, OdSTART, nullptr, nullptr);
        if (rc != 0) return rc;
        OdWatchSpec copy(request);
        rc = (unset != undo) ? ref.UnsetWatch(&copy) : ref.Watch(&copy);
        Unget(ref, nullptr, nullptr);
        return rc;
    };
    long pos = 0;
    int rc = 0;
    for (;; ++pos) {
        rc = apply(pos, false);
        if (rc == OdERR_END_OF_SET) return 0;
        if (rc < 0) break;
    }
    for (long back = pos - 1; back >= 0; --back) apply(back, true);
    return rc;
}

int OdObjectSet::Watch(OdWatchSpec* spec) {
    OdWatchSpec* request = nullptr;
    int rc = WatchRequestOf(*this, spec, request);
    if (rc != 0) return rc > 0 ? 0 : rc;
    OdWatchSpec copy = SetWatchRequest(*request, true);
    uint32_t code = watchCode;
    if ((rc = copy.Encode(code)) != 0) return rc;
    OdMgr* mgr = OdManagerOf(GetBase());
    // A request the registry refuses is placed on no element.
    if (mgr && (rc = mgr->RegisterCallback(&copy)) != 0) return rc;
    rc = WalkWatch(copy, false);
    if (rc < 0) {
        // The roll-back withdraws the registration too: nothing of the failed request remains.
        if (mgr) mgr->UnregisterCallback(&copy);
        return rc;
    }
    watchCode = code;
    return 0;
}

int OdObjectSet::UnsetWatch(OdWatchSpec* spec) {
    OdWatchSpec* request = nullptr;
    int rc = WatchRequestOf(*this, spec, request);
    if (rc != 0) return rc > 0 ? 0 : rc;
    OdWatchSpec copy = SetWatchRequest(*request, false);
    uint32_t bits = 0;
    if (copy.Encode(bits) != 0 || (watchCode & bits) != bits) return OdERR_UNWATCH_FAILED;
    if (OdMgr* mgr = OdManagerOf(GetBase())) {
        if ((rc = mgr->UnregisterCallback(&copy)) != 0) return rc;
    }
    if ((rc = WalkWatch(copy, true)) < 0) return rc;
    watchCode &= ~bits;
    return 0;
}
