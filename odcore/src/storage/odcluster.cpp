// Clusters of byte streams: the cluster object (stores itself only when changed), the lazy
// reference to a cluster and the cluster list of a stream, whose element storage holds whole
// references that keep no link count of their clusters (the stream's caches do), with the
// read-ahead of following clusters.
#include <odcore/odkernelclasses.h>
#include <odcore/odlockspec.h>
#include <odcore/odset.h>
#include <odcore/odstorage.h>

#include <odbasics/oderror.h>

#include <new>

#include "odobjectguards.h"

const OdClassIdentifier OdClusterOnDemand::ClassIdentifier(0, 97, nullptr);
const OdClassIdentifier OdClusterOnDemandLSet::ClassIdentifier(0, 96, nullptr);

// ---- the cluster ---------------------------------------------------------------------------------

OdCluster::OdCluster(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)
    : OdObject(base, id, tuple) {}
OdCluster::~OdCluster() = default;

int OdCluster::Activate() { return 0; }

// A clean cluster returns 0 without reaching the base class. The dirty bit is cleared before the
// base store runs, not after it, so a change marked while the store is under way keeps its bit and
// goes out with the next one.
int OdCluster::Store(OdDepthMode depth) {
    if (!(flags & IS_DIRTY)) return 0;
    flags = static_cast<uint16_t>(flags & ~IS_DIRTY);
    const int rc = OdObject::Store(depth);
    // A store that did not happen leaves the changes to be stored again.
    if (rc < 0) flags |= IS_DIRTY;
    return rc;
}

// Answers for the cluster's own class in whatever version, and for class number 0, which matches
// every cluster. Other identities get null, which the callers here turn into OdERR_NOT_DERIVED.
void* OdCluster::GetAddressPoint(const OdClassIdentifier& identity) const {
    if (identity.EqualWithoutVersion(ClassIdentifier) ||
        identity.GetLocalClassId().GetClass() == 0)
        return const_cast<OdCluster*>(this);
    return nullptr;
}

// ---- the lazy reference --------------------------------------------------------------------------

OdClusterOnDemand::~OdClusterOnDemand() = default;

const OdClassIdentifier& OdClusterOnDemand::GetDescIdentifier() const {
    return OdCluster::ClassIdentifier;
}

// Loads through the untyped base call, then narrows the result by its address point. An object of
// another class is given back with the same lock and watch before the error returns, so the caller
// then has nothing to release and cluster stays null.
int OdClusterOnDemand::Get(OdCluster*& cluster, OdLockSpec* lock, OdWatchSpec* watch) {
    cluster = nullptr;
    OdObject* loaded = nullptr;
    const int rc = OdOnDemand::Get(loaded, lock, watch, 1);
    if (loaded) cluster = static_cast<OdCluster*>(loaded->GetAddressPoint(OdCluster::ClassIdentifier));
    if (loaded && !cluster) {
        OdOnDemand::Unget(loaded, lock, watch);
        return OdERR_NOT_DERIVED;
    }
    return rc;
}

// ---- the cluster list ----------------------------------------------------------------------------

namespace {

// Requests that ask for nothing, so that neither the set's nor the database's defaults apply.
OdLockSpec NoLock() { return OdLockSpec(OdNO_LOCK_MODE, OdFLAT); }

}  // namespace

OdClusterOnDemandLSet::OdClusterOnDemandLSet(OdBase* base, int capacity)
    : OdOnDemandSet(OdLSET, base, capacity) {}

// Link counts taken by read-ahead belong to the elements until a Get hands the cluster out. Those
// still unclaimed are released here, while the element storage can still be reached.
OdClusterOnDemandLSet::~OdClusterOnDemandLSet() {
    if (OdSet* store = GetRep())
        for (uint32_t i = 0; i < store->GetNum(); ++i)
            if (OdOnDemand* ref = ReferenceAt(i); ref && ref->IsPrefetched())
                ref->ReleasePrefetched(nullptr, nullptr);
}

// The elements are references, so the list names the reference class; that class in turn names the
// cluster class as its target.
const OdClassIdentifier& OdClusterOnDemandLSet::GetDescIdentifier() const {
    return OdClusterOnDemand::ClassIdentifier;
}

// Gives a pointer into the element storage, not a copy, or null without a store or with an access
// method other than OdDIRECT. The cast relies on Append having built an OdOnDemand in the slot.
OdOnDemand* OdClusterOnDemandLSet::ReferenceAt(uint32_t index) const {
    OdSet* store = GetRep();
    if (!store || store->GetAccMethod() != OdDIRECT) return nullptr;
    return static_cast<OdOnDemand*>(store->Element(index));
}

// Copies the reference out without loading its cluster. Only the seek and the copy run inside the
// set's section; lock and watch are then requested through the caller's copy. If the watch fails,
// the lock just taken is undone, so an error leaves neither behind.
int OdClusterOnDemandLSet::odGet(OdOnDemand& ref, long pos, OdSeekMode mode, OdLockSpec* lock,
                                 OdWatchSpec* watch) {
    // Rep is used below without a null test, so this check has to come first.
    if (!HasRep(2080)) return OdERR_INTERNAL;
    OdOnDemand* element = nullptr;
    {
        OdSetSection section(Rep);
        // Position 0 with OdCURRENT means the element the set already stands on, so no seek is
        // made.
        if (pos != 0 || mode != OdCURRENT) {
            const int rc = Rep->Seek(pos, mode);
            if (rc != 0) return rc;
        }
        element = ReferenceAt(Rep->GetCurrentPos());
        if (!element) return OdERR_END_OF_SET;
        ref = *element;
        // The copy holds no link count, whatever the element does.
        ref.ClearResponsible();
    }
    OdLockSpec* lockRequest = lock && !lock->IsNoLock() ? lock : nullptr;
    int rc = lockRequest ? ref.Lock(lockRequest) : 0;
    if (rc == 0 && watch && watch->watchMode != 0) {
        OdWatchSpec copy(*watch);
        rc = ref.Watch(&copy);
        if (rc != 0 && lockRequest) ref.Unlock(lockRequest);
    }
    return rc;
}

// Null requests fall back to the set's defaults. The watch is removed only if unlocking succeeded,
// but the reference is forgotten in either case and the first error is returned.
int OdClusterOnDemandLSet::Unget(OdOnDemand& ref, OdLockSpec* lock, OdWatchSpec* watch) {
    OdLockSpec* lockRequest = lock ? lock : GetDefaultLock();
    int rc = 0;
    if (lockRequest && !lockRequest->IsNoLock()) rc = ref.Unlock(lockRequest);
    OdWatchSpec* watchRequest = watch ? watch : (GetRep() ? GetDefaultWatch() : nullptr);
    if (rc == 0 && watchRequest && watchRequest->watchMode != 0) {
        OdWatchSpec copy(*watchRequest);
        rc = ref.UnsetWatch(&copy);
    }
    ref.Forget();
    return rc;
}

int OdClusterOnDemandLSet::baseGet(OdObject** obj, long pos, OdSeekMode mode, OdLockSpec* lock,
                                   OdWatchSpec* watch) {
    if (!obj) return OdERR_ILLEGAL_PARAM;
    *obj = nullptr;
    OdCluster* cluster = nullptr;
    const int rc = Get(cluster, pos, mode, lock, watch);
    *obj = cluster;
    return rc;
}

int OdClusterOnDemandLSet::Get(OdCluster*& cluster, long pos, OdSeekMode mode, OdLockSpec* lock,
                               OdWatchSpec* watch) {
    cluster = nullptr;
    if (!HasRep(2080)) return OdERR_INTERNAL;
    uint32_t index = 0;
    OdOnDemand* element = nullptr;
    {
        OdSetSection section(Rep);
        if (pos != 0 || mode != OdCURRENT) {
            const int rc = Rep->Seek(pos, mode);
            if (rc != 0) return rc;
        }
        index = Rep->GetCurrentPos();
        element = ReferenceAt(index);
    }
    if (!element) return OdERR_END_OF_SET;
    if (!element->IsValid()) return OdERR_NO_VALID_REFERENCE;
    // Both states must be sampled before the element is loaded: afterwards the cluster is in
    // memory and would no longer show that it had to be fetched.
    const bool prefetched = element->IsPrefetched();
    const bool readsAhead = !prefetched && readAhead > 1 && !element->IsInMemory();
    OdObject* loaded = nullptr;
    int rc = element->Get(loaded, lock, watch, 1);
    if (rc != 0 || !loaded) return rc != 0 ? rc : OdERR_NO_VALID_REFERENCE;
    cluster = static_cast<OdCluster*>(loaded->GetAddressPoint(OdCluster::ClassIdentifier));
    if (!cluster) {
        element->Unget(loaded, lock, watch);
        return OdERR_NOT_DERIVED;
    }
    // The caller's link count replaces the one read-ahead held.
    if (prefetched) element->ReleasePrefetched(nullptr, nullptr);
    if (readsAhead) ReadAheadFrom(index);
    return 0;
}

// Loads the clusters after index and leaves each one's link count with its element, marked as
// prefetched, until Get, Delete or the list's destructor releases it. Clusters already in memory
// are passed over and take no count.
void OdClusterOnDemandLSet::ReadAheadFrom(uint32_t index) {
    OdLockSpec none = NoLock();
    OdWatchSpec noWatch;
    noWatch.watchMode = 0;
    // The window includes the cluster just read: with readAhead 4 and index 10, elements 11, 12
    // and 13 are tried, or only 11 in a list of 12. Gets of prefetched elements start no new
    // read-ahead, so reading in sequence triggers the next batch at 14.
    for (uint32_t i = index + 1; i < index + readAhead && i < GetNum(); ++i) {
        OdOnDemand* ref = ReferenceAt(i);
        if (!ref || !ref->IsValid() || ref->IsPrefetched() || ref->IsInMemory()) continue;
        OdObject* loaded = nullptr;
        // A cluster that cannot be read ahead is read when it is asked for.
        if (ref->Get(loaded, &none, &noWatch, 1) == 0 && loaded) ref->SetPrefetched();
    }
}

int OdClusterOnDemandLSet::Append(OdObject* obj, int) {
    if (!HasRep(2080)) return OdERR_INTERNAL;
    if (!obj || !obj->IsAssigned() || !obj->IsIdentified()) return OdERR_NO_VALID_REFERENCE;
    if (!obj->GetAddressPoint(OdCluster::ClassIdentifier)) return OdERR_NOT_DERIVED;
    // A list with no resource yet takes the database and transaction of the object being appended.
    if (GetResource().IsEmpty()) {
        const int rc = _Assign(obj->GetBase(), obj->GetTransaction());
        if (rc < 0) return rc;
    }
    OdSetSection section(Rep);
    void* slot = Rep->AppendElement();
    if (!slot) return OdERR_INTERNAL;
    // The slot is raw storage, so the reference is constructed in place rather than assigned.
    // Delete runs the matching destructor by hand.
    new (slot) OdOnDemand(obj, 0);
    return 0;
}

// Removes the current reference from the list, not the cluster it names. The order matters: the
// read-ahead count is released through the element, then the element is destroyed, and only then
// does the set drop its slot.
int OdClusterOnDemandLSet::Delete() {
    if (!HasRep(2080)) return OdERR_INTERNAL;
    OdSetSection section(Rep);
    OdOnDemand* element = ReferenceAt(Rep->GetCurrentPos());
    if (!element) return OdERR_END_OF_SET;
    if (element->IsPrefetched()) element->ReleasePrefetched(nullptr, nullptr);
    element->~OdOnDemand();
    return Rep->Delete();
}

// Both 0 and 1 switch read-ahead off, since the count includes the requested cluster. Clusters
// already prefetched keep their counts.
int OdClusterOnDemandLSet::SetReadAhead(unsigned short count) {
    readAhead = count;
    return 0;
}

// ---- the extent of compound-document streams ----------------------------------------------------

const OdClassIdentifier OdOLEStorageAllSet::ClassIdentifier(0, 94, nullptr);

OdOLEStorageAllSet::~OdOLEStorageAllSet() = default;

const OdClassIdentifier& OdOLEStorageAllSet::GetDescIdentifier() const {
    return OdOLEStorage::ClassIdentifier;
}

// An object that is not an OdOLEStorage is handed back with the same lock and watch before the
// error returns, so storage is null and nothing remains to be released.
int OdOLEStorageAllSet::Get(OdOLEStorage*& storage, long pos, OdSeekMode mode, OdLockSpec* lock,
                            OdWatchSpec* watch) {
    storage = nullptr;
    OdObject* obj = nullptr;
    const int rc = OdObjectSet::Get(obj, pos, mode, lock, watch);
    if (obj) {
        storage = dynamic_cast<OdOLEStorage*>(obj);
        if (!storage) {
            Unget(obj, lock, watch);
            return OdERR_NOT_DERIVED;
        }
    }
    return rc;
}
