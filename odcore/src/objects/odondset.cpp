// The on-demand set's shape and membership: whole references constructed in place in the element
// storage, added, replaced and removed with the set's locks and watches carried over, and the
// locks placed on the whole set through the references.
#include <odcore/odondset.h>

#include <odcore/odbase.h>
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>
#include <odcore/odondemand.h>
#include <odcore/odset.h>
#include <odcore/odtransaction.h>

#include <odbasics/oderror.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <new>

#include "odobjectguards.h"
#include "odtxnscope.h"

namespace {

// Raw room for a reference taken out of (or about to go into) the element storage, which moves
// elements byte for byte.
struct ReferenceRoom {
    alignas(OdOnDemand) unsigned char bytes[sizeof(OdOnDemand)];
    OdOnDemand* Get() { return std::launder(reinterpret_cast<OdOnDemand*>(bytes)); }
};
// An array of rooms is a block of elements as the set's storage lays them out.
static_assert(sizeof(ReferenceRoom) == sizeof(OdOnDemand));

}  // namespace

OdOnDemandSet::OdOnDemandSet(OdSetType type, OdBase* base, int capacity)
    : OdObjectSet(OdDIRECT, type, base, capacity) {}

OdOnDemandSet::~OdOnDemandSet() {
    if (OdSet* store = GetRep()) {
        OdOnDemandSet::Clear();
        // A set whose database closed keeps its elements through Clear; they go with the set.
        for (uint32_t i = 0; i < store->GetNum(); ++i)
            if (auto* ref = static_cast<OdOnDemand*>(store->Element(i))) ref->~OdOnDemand();
        store->Clear();
    }
}

// ---- adding ------------------------------------------------------------------------------------

int OdOnDemandSet::AddObjectReference(OdObject* obj, int remember, int how) {
    if (!HasRep(400)) return OdERR_INTERNAL;
    if (obj) {
        if (!obj->IsAssigned() || !obj->IsIdentified()) return OdERR_NOT_ASSIGNED;
        if (const int rc = CheckTransaction(obj->GetResource(), obj->GetTransaction()); rc != 0)
            return rc;
    }
    OdOnDemand ref(obj, remember);
    // The reference made here is moved into the set, its link count with it, instead of copied
    // (a look-up of the object in the identity map and a count taken) and then destroyed (the
    // temporary's count given back): the element is the copy that the reference would give.
    switch (how) {
        case 0:
            return AddReferenceCopy(ref, true, true);
        case 1:
            return AddReferenceCopy(ref, false, true);
        default:
            return Put(ref);
    }
}

int OdOnDemandSet::Append(OdObject* obj, int remember) { return AddObjectReference(obj, remember, 0); }

int OdOnDemandSet::Insert(OdObject* obj, int remember) { return AddObjectReference(obj, remember, 1); }

int OdOnDemandSet::Put(OdObject* obj, int remember) { return AddObjectReference(obj, remember, 2); }

int OdOnDemandSet::AddReferenceCopy(OdOnDemand& ref, bool atEnd, bool takeOver) {
    if (!ref.GetResource().IsEmpty()) {
        const int rc = CheckTransaction(ref.GetResource(), ref.GetResource().GetTransaction());
        if (rc != 0) return rc;
    }
    int rc = CheckElementClass(ref.GetCurrentDescId());
    if (rc != 0) return rc;
    // Without storage nothing can join; the caller learns it.
    if (!HasRep(500)) return OdERR_INTERNAL;
    OdDatabaseGuard guard(atEnd ? "OdOnDemandSet::Append" : "OdOnDemandSet::Insert", 0, GetBase());
    OdSetSection section(Rep);
    if ((lockCode != 0 || watchCode != 0) && (rc = ApplySetLocks(ref)) != 0) return rc;
    ReferenceRoom room;
    // The copy owns its own link count when the reference is responsible; taken over, the
    // element owns the one ref held, and ref is left empty.
    OdOnDemand* stored = takeOver ? new (room.bytes) OdOnDemand(std::move(ref))
                                  : new (room.bytes) OdOnDemand(ref);
    const long pos = static_cast<long>(Rep->GetCurrentPos());
    const bool widens = !atEnd && InWindow(pos);
    if (widens) {
        ++prefetchCount;
        // The read-ahead owns one more link count of a responsible element that joins the window.
        if (stored->IsResponsible()) {
            stored->Remember();
            if (stored->IsResponsible()) stored->SetPrefetched();
        }
    }
    rc = atEnd ? Rep->baseAppend(room.bytes) : Rep->baseInsert(room.bytes);
    if (rc < 0) {
        if (widens) --prefetchCount;
        if (stored->IsPrefetched()) stored->ReleasePrefetched(nullptr, nullptr);
        stored->~OdOnDemand();
    }
    return rc;
}

int OdOnDemandSet::Append(OdOnDemand& ref) { return AddReferenceCopy(ref, true); }

int OdOnDemandSet::AppendReferences(const OdRef* refs, uint32_t count, OdBase* base,
                                    uint32_t& appended) {
    // Set-wide requests go through each reference as it joins, and a set without storage
    // answers as a single append does: one at a time.
    if (lockCode != 0 || watchCode != 0 || !Rep)
        return OdObjectSet::AppendReferences(refs, count, base, appended);
    appended = 0;
    // Append's checks in its order, each made once where it answers alike for many references:
    // every reference of this database is bound to the current transaction's resource, a foreign
    // one to none; the element class is checked anew only when the class changes.
    OdTransaction* current = base ? base->CurrentTransaction() : nullptr;
    // Every reference is bound to the same resource: looked up once.
    OdTransactionResource* own = current && base ? current->GetResource(base) : nullptr;
    bool localChecked = false;
    int localCheck = 0;
    bool classPassed = false;
    OdClassId passedClass;
    constexpr uint32_t kRun = 64;
    ReferenceRoom rooms[kRun];
    for (uint32_t first = 0; first < count; first += kRun) {
        const uint32_t n = std::min(kRun, count - first);
        // The ids of a run are taken in one step; those of references that do not pass stay
        // unused.
        const uint32_t firstId = OdCallback::GetIDs(static_cast<int32_t>(n));
        // The references that pass are made where they are going to lie.
        int rc = 0;
        uint32_t admitted = 0;
        for (; admitted < n; ++admitted) {
            const OdRef& r = refs[first + admitted];
            OdOnDemand* ref = new (rooms[admitted].bytes) OdOnDemand(r, own, firstId + admitted);
            if (!ref->GetResource().IsEmpty()) {
                if (!localChecked) {
                    localCheck =
                        CheckTransaction(ref->GetResource(), ref->GetResource().GetTransaction());
                    localChecked = true;
                }
                rc = localCheck;
            }
            if (rc == 0 && !(classPassed && r.GetClassId() == passedClass)) {
                rc = CheckElementClass(r.GetClassId());
                classPassed = rc == 0;
                if (classPassed) passedClass = r.GetClassId();
            }
            if (rc != 0) {
                ref->~OdOnDemand();
                break;
            }
        }
        uint32_t joined = 0;
        int stop = 0;
        if (admitted > 0) {
            OdDatabaseGuard guard("OdOnDemandSet::Append", 0, GetBase());
            OdSetSection section(Rep);
            // The storage takes the bytes over; the rooms are free again.
            stop = Rep->AppendBlock(rooms, admitted, joined);
        }
        for (uint32_t k = joined; k < admitted; ++k) rooms[k].Get()->~OdOnDemand();
        appended += joined;
        if (stop != 0) return stop;
        if (rc != 0) return rc;
    }
    return 0;
}

int OdOnDemandSet::Insert(OdOnDemand& ref) { return AddReferenceCopy(ref, false); }

int OdOnDemandSet::Put(OdOnDemand& ref) {
    int rc = CheckElementClass(ref.GetCurrentDescId());
    if (rc != 0) return rc;
    if (!HasRep(600)) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    rc = Delete();
    return rc == 0 ? Insert(ref) : rc;
}

// ---- removing ----------------------------------------------------------------------------------

int OdOnDemandSet::Delete() {
    if (!Rep) return 0;
    ReferenceRoom room;
    OdOnDemand* removed = nullptr;
    int rc = 0;
    {
        OdDatabaseGuard guard("OdOnDemandSet::Delete", 0, GetBase());
        OdSetSection section(Rep);
        OdOnDemand* element = ElementAt(Rep->GetCurrentPos());
        if (!element) return OdERR_END_OF_SET;
        if ((lockCode != 0 || watchCode != 0) && element->IsAssigned())
            rc = RemoveSetLocks(*element);
        if (rc != 0) return rc;
        if (element->IsPrefetched()) {
            OdTransactionScope txn(GetTransaction(), GetBase());
            if (txn.Result() != 0) return txn.Result();
            if (prefetchCount > 0) --prefetchCount;
            element->ReleasePrefetched(GetDefaultLock(), GetDefaultWatch());
            element->ClearPrefetchLocked();
            element->ClearPrefetchWatched();
        }
        std::memcpy(room.bytes, static_cast<void*>(element), sizeof(OdOnDemand));
        rc = Rep->Delete();
        if (rc == 0) removed = room.Get();
    }
    // The removed element gives back the link count it owns after the guards are left.
    if (removed) {
        removed->Forget();
        removed->~OdOnDemand();
    }
    return rc;
}

int OdOnDemandSet::Clear() {
    if (!Rep) return 0;
    OdBase* base = GetBase();
    // A set whose database is closed keeps its elements.
    if (!resource.IsEmpty() && (!base || base->GetState() != OdOPENED)) return 0;
    OdDatabaseGuard guard("OdOnDemandSet::Clear", 0, base);
    OdSetSection section(Rep);
    OdMgr* mgr = OdManagerOf(base);
    const bool collect = mgr && (Rep->GetNum() > 1 || lockCode != 0 || watchCode != 0);
    if (collect) mgr->Collect(7, 3);
    OdLockSpec* lock = GetDefaultLock();
    OdWatchSpec* watch = GetDefaultWatch();
    for (uint32_t i = 0; i < Rep->GetNum(); ++i) {
        OdOnDemand* element = ElementAt(i);
        if (!element) continue;
        if ((lockCode != 0 || watchCode != 0) && element->IsAssigned())
            RemoveSetLocks(*element);  // errors ignored: the element goes anyway
        if (element->IsPrefetched()) {
            if (prefetchCount > 0) --prefetchCount;
            element->ReleasePrefetched(lock, watch);
        }
        // The destructor forgets a valid element (gives back the link count it owns).
        element->~OdOnDemand();
    }
    if (collect) mgr->Collect(7, -3);
    Rep->Clear();
    return 0;
}

int OdOnDemandSet::Forget() {
    if (!Rep) return 0;
    OdSetSection section(Rep);
    OdOnDemand* element = ElementAt(Rep->GetCurrentPos());
    if (!element) return OdERR_END_OF_SET;
    element->Forget();
    return 0;
}

// ---- locks on the whole set --------------------------------------------------------------------

int OdOnDemandSet::WalkLocks(OdLockSpec* request, bool unlock) {
    if (!Rep) return 0;
    OdDatabaseGuard guard(unlock ? "OdOnDemandSet::Unlock" : "OdOnDemandSet::Lock", 0, GetBase());
    OdSetSection section(Rep);
    const uint32_t count = Rep->GetNum();
    uint32_t i = 0;
    int rc = 0;
    for (; i < count; ++i) {
        OdOnDemand* element = ElementAt(i);
        if (!element || !element->IsAssigned()) continue;
        rc = unlock ? element->Unlock(request) : element->Lock(request);
        if (rc < 0) break;
        rc = 0;
    }
    if (rc >= 0) return 0;
    // Roll back: a failed lock unlocks every earlier element, a failed unlock locks the earlier
    // assigned elements again.
    while (i-- > 0) {
        OdOnDemand* element = ElementAt(i);
        if (!element) continue;
        if (unlock) {
            if (element->IsAssigned()) element->Lock(request);
        } else {
            element->Unlock(request);
        }
    }
    return rc;
}

int OdOnDemandSet::Lock(OdLockSpec* spec) {
    OdLockSpec* request = nullptr;
    int rc = SetLockRequest(spec, request);
    if (rc != 0) return rc > 0 ? 0 : rc;
    uint32_t code = lockCode;
    if ((rc = request->Encode(code)) != 0) return rc;
    if ((rc = WalkLocks(request, false)) != 0) return rc;
    lockCode = code;
    return 0;
}

int OdOnDemandSet::Unlock(OdLockSpec* spec) {
    OdLockSpec* request = nullptr;
    int rc = SetLockRequest(spec, request);
    if (rc != 0) return rc > 0 ? 0 : rc;
    uint32_t bits = 0;
    if (request->Encode(bits) != 0 || (lockCode & bits) != bits) return OdERR_UNLOCK_FAILED;
    if ((rc = WalkLocks(request, true)) != 0) return rc;
    lockCode &= ~bits;
    return 0;
}
