// The on-demand reference: binding, responsibility, loading and releasing the target, deleting
// it by reference, locks and watches through the reference, and its class descriptions.
#include <odcore/odondemand.h>

#include <odcore/odbase.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odtransaction.h>

#include <odsys/odthreadmgr.h>

#include <atomic>

#include "odloadnote_p.h"
#include "odobjectguards.h"
#include "odobjectlookup.h"
#include "odtxnscope.h"

namespace {

// A reference follows at most this many footprints in one call: damaged footprints that lead
// back to each other end with "database is inconsistent, please reorg" instead of a loop.
constexpr int kMostFootprints = 64;
constexpr int kFootprintCycle = -2039;

// -1 until the first reference made from an object reads "oldOndemandMode".
std::atomic<int> g_oldMode{-1};

bool OldMode() { return g_oldMode.load() == 1; }

void ReadOldMode() {
    if (g_oldMode.load() != -1) return;
    int mode = 0;
    OdRoot* root = *OdRoot::RootCell();
    unsigned short value = 0;
    if (root && root->GetConfig() &&
        root->GetConfig()->Get(OdString("oldOndemandMode"), value) == 0)
        mode = value ? 1 : 0;
    int unread = -1;
    g_oldMode.compare_exchange_strong(unread, mode);
}

OdTransactionResource* ResourceOf(OdTransaction* trans, const OdBase* base) {
    return trans && base ? trans->GetResource(base) : nullptr;
}

// Section 10 around the reference's own fields.
class ReferenceSection : public OdKernelSection {
public:
    ReferenceSection() : OdKernelSection("OdOnDemand::BeginCriticalSection", OdCSOnDemand) {}
};

// The short database id of a reference set to 0 for the storage manager, put back on leaving.
class LocalReference {
public:
    explicit LocalReference(OdRef& ref) : ref(ref), shortId(ref.GetDatabase()) {
        ref = static_cast<uint16_t>(0);
    }
    // A footprint's new reference names its database itself: it is kept.
    ~LocalReference() {
        if (ref.GetDatabase() == 0) ref = shortId;
    }
    uint16_t ShortId() const { return shortId; }

private:
    OdRef& ref;
    uint16_t shortId;
};

}  // namespace

int OdOnDemand::OldOndemandMode() { return g_oldMode.load(); }

// ---- construction ------------------------------------------------------------------------------

OdOnDemand::OdOnDemand() = default;

OdOnDemand::OdOnDemand(OdBase* base) {
    if (base) resource = base->CurrentTransactionResource();
}

OdOnDemand::OdOnDemand(const OdRef& r, OdBase* base) : ref(r) {
    OdTransactionResource* current = base ? base->CurrentTransactionResource() : nullptr;
    if (r.GetDatabase() == 0)
        resource = current;
    else
        parentResource = current;
}

OdOnDemand::OdOnDemand(const OdRef& r, OdBase* base, OdTransaction* trans) : ref(r) {
    OdTransactionResource* own = ResourceOf(trans, base);
    if (r.GetDatabase() == 0)
        resource = own;
    else
        parentResource = own;
}

OdOnDemand::OdOnDemand(const OdRef& r, OdTransactionResource* own, uint32_t reservedId)
    : OdCallback(reservedId), ref(r) {
    if (r.GetDatabase() == 0)
        resource = own;
    else
        parentResource = own;
}

OdOnDemand::OdOnDemand(OdObject* obj, int remember) {
    if (!obj || !obj->IsAssigned() || !obj->IsIdentified()) return;
    ref = OdRef(obj->GetObjId(), 0, obj->GetClassId());
    resource = obj->GetResource();
    pDescHandle = obj->GetMetaTypeHandle();
    ReadOldMode();
    if (remember && !OldMode()) {
        obj->Remember();
        SetResponsible();
    }
}

OdOnDemand::OdOnDemand(const OdOnDemand& other)
    : OdCallback(other),
      parentResource(other.parentResource),
      resource(other.resource),
      ref(other.ref),
      pHandle(other.pHandle),
      pDescHandle(other.pDescHandle) {
    if (other.IsResponsible()) BeResponsible();
}

// The moved reference holds what other held: the link count of a responsible reference passes
// over with the flag, so neither reference takes or gives back one. In old mode nothing is
// counted and the new reference is not responsible, as a copy is not.
OdOnDemand::OdOnDemand(OdOnDemand&& other) noexcept
    : OdCallback(other),
      parentResource(other.parentResource),
      resource(other.resource),
      ref(other.ref),
      pHandle(other.pHandle),
      pDescHandle(other.pDescHandle) {
    if (other.IsResponsible() && !OldMode()) SetResponsible();
    other.LeaveEmpty();
}

void OdOnDemand::LeaveEmpty() {
    parentResource.Bind(nullptr);
    resource.Bind(nullptr);
    ref = OdRef();
    flags = 0;
    pHandle = nullptr;
    pDescHandle = nullptr;
}

OdOnDemand::OdOnDemand(const OdOnDemand& other, OdTransaction* trans)
    : OdCallback(other), ref(other.ref), pHandle(other.pHandle), pDescHandle(other.pDescHandle) {
    if (OdBase* target = other.GetBase())
        resource = ResourceOf(trans, target);
    else if (OdBase* parent = other.parentResource.GetBase())
        parentResource = ResourceOf(trans, parent);
}

OdOnDemand::~OdOnDemand() {
    if (IsValid()) Forget();
    resource.Bind(nullptr);
    parentResource.Bind(nullptr);
}

// ---- identity ----------------------------------------------------------------------------------

const OdClassIdentifier& OdOnDemand::GetClassIdentifier() const { return _OdNoClassIdentifier; }

const OdClassIdentifier& OdOnDemand::GetDescIdentifier() const { return _OdNoClassIdentifier; }

void* OdOnDemand::GetAddressPoint(const OdClassIdentifier&) const {
    return const_cast<OdOnDemand*>(this);
}

void OdOnDemand::BeginCriticalSection() const {
    if (OdThreadMgr* mgr = OdRoot::ThreadMgr())
        mgr->BeginCriticalSection(OdCSOnDemand, "OdOnDemand::BeginCriticalSection");
}

void OdOnDemand::EndCriticalSection() const {
    if (OdThreadMgr* mgr = OdRoot::ThreadMgr())
        mgr->EndCriticalSection(OdCSOnDemand, "OdOnDemand::EndCriticalSection");
}

// ---- binding -----------------------------------------------------------------------------------

void OdOnDemand::Assign(OdBase* base) {
    resource = base ? base->CurrentTransactionResource() : nullptr;
}

void OdOnDemand::AssignParent(OdBase* base) {
    parentResource = base ? base->CurrentTransactionResource() : nullptr;
}

OdTransaction* OdOnDemand::GetTransaction() const {
    OdTransaction* trans = resource.GetTransaction();
    if (trans) return trans;
    OdRoot* root = *OdRoot::RootCell();
    if (root && root->GetTransactionBehavior() != OdHANDLE_TRANSACTIONS)
        return parentResource.GetTransaction();
    return nullptr;
}

void OdOnDemand::SetRef(OdRef& r) {
    bool changed;
    {
        OdDatabaseGuard guard("OdOnDemand::SetRef", 0, GetBase());
        ReferenceSection section;
        changed = (r != ref) != 0;
    }
    if (!changed) return;
    Forget();
    ReferenceSection section;
    ref = r;
}

int OdOnDemand::SetReference(OdObject* obj, int remember) {
    Forget();
    OdObject* remembered = nullptr;
    int rc = 0;
    {
        ReferenceSection section;
        if (obj && obj->IsAssigned() && obj->IsIdentified()) {
            ref = OdRef(obj->GetObjId(), 0, obj->GetClassId());
            parentResource = nullptr;
            resource = obj->GetResource();
            if (remember && !OldMode()) {
                remembered = obj;
                SetResponsible();
            }
        } else {
            ref = OdRef();
            resource = nullptr;
            rc = obj ? OdERR_NOT_ASSIGNED : 0;
        }
    }
    if (remembered) remembered->Remember();
    return rc;
}

OdOnDemand& OdOnDemand::operator=(OdObject* obj) {
    SetReference(obj, 1);
    return *this;
}

OdOnDemand& OdOnDemand::operator=(const OdOnDemand& other) {
    if (&other == this) return *this;
    if (IsValid()) Forget();
    resource = other.resource;
    {
        OdDatabaseGuard guard("OdOnDemand::BeResponsible", 0, GetBase());
        ReferenceSection section;
        parentResource = other.parentResource;
        ref = other.ref;
    }
    if (other.IsResponsible()) BeResponsible();
    return *this;
}

OdOnDemand& OdOnDemand::operator=(OdOnDemand&& other) noexcept {
    if (&other == this) return *this;
    if (IsValid()) Forget();
    const bool responsible = other.IsResponsible() && !OldMode();
    {
        ReferenceSection section;
        resource = other.resource;
        parentResource = other.parentResource;
        ref = other.ref;
        if (responsible) SetResponsible();
    }
    other.LeaveEmpty();
    return *this;
}

bool OdOnDemand::operator==(const OdOnDemand& other) const {
    return &other == this || ref == other.ref;
}

int OdOnDemand::operator!=(const OdOnDemand& other) const {
    return &other == this ? 0 : (ref != other.ref);
}

bool OdOnDemand::operator==(const OdObject* obj) const {
    if (!obj) return false;
    OdRef objectRef;
    obj->GetRef(objectRef);
    return ref == objectRef;
}

int OdOnDemand::operator!=(const OdObject* obj) const {
    if (!obj) return 1;
    OdRef objectRef;
    obj->GetRef(objectRef);
    return ref != objectRef;
}

// ---- responsibility ----------------------------------------------------------------------------

int OdOnDemand::TakeResponsibility(bool again) {
    OdBase* base = GetBase();
    if (!IsValid() || !base) {
        ClearResponsible();
        return 0;
    }
    OdTransactionScope txn(resource.GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    OdObject* target = nullptr;
    {
        OdDatabaseGuard guard(again ? "OdOnDemand::Remember" : "OdOnDemand::BeResponsible", 0,
                              base);
        ReferenceSection section;
        OdMgr* mgr = OdManagerOf(base);
        if (mgr && mgr->IsInMemory(ref.GetObjId(), target, nullptr) && target)
            SetResponsible();
        else {
            target = nullptr;
            ClearResponsible();
        }
    }
    if (target) target->Remember();
    return 0;
}

int OdOnDemand::BeResponsible() {
    if (OldMode()) return 0;
    return TakeResponsibility(false);
}

int OdOnDemand::Remember() {
    if (OldMode() || !IsValid() || !IsResponsible()) return 0;
    return TakeResponsibility(true);
}

int OdOnDemand::Forget() {
    if (OldMode() || !IsValid() || !IsResponsible()) return 0;
    OdBase* base = GetBase();
    if (!base) {
        ClearResponsible();
        return 0;
    }
    OdTransactionScope txn(resource.GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    OdObject* target = nullptr;
    {
        OdDatabaseGuard guard("OdOnDemand::Forget", 0, base);
        ReferenceSection section;
        ClearResponsible();
        OdMgr* mgr = OdManagerOf(base);
        if (!mgr || !mgr->IsInMemory(ref.GetObjId(), target, nullptr)) target = nullptr;
    }
    if (target) target->Forget();
    return 0;
}

// ---- the target --------------------------------------------------------------------------------

int OdOnDemand::ReachTarget() {
    if (!IsValid()) return OdERR_NO_VALID_REFERENCE;
    if (!IsBound()) return OdERR_NOT_ASSIGNED;
    return GetBase() ? 0 : OpenForeignBase();
}

int OdOnDemand::Get(OdObject*& obj, OdLockSpec* lock, OdWatchSpec* watch, unsigned short follow) {
    obj = nullptr;
    if (const int rc = ReachTarget(); rc != 0) return rc;
    OdBase* base = GetBase();
    // Here the reference's transaction is entered also when it has none.
    OdTransactionScope txn(resource.GetTransaction(), base, true);
    if (txn.Result() != 0) return txn.Result();
    OdDatabaseGuard guard("OdOnDemand::Get", 0, base);
    ReferenceSection section;
    OdMgr* mgr = OdManagerOf(base);
    int rc;
    int hops = 0;
    OdObject* earlier = nullptr;  // an object loaded before a workspace step re-bound the reference
    for (;;) {
        base = GetBase();
        mgr = OdManagerOf(base);  // a followed footprint may have led to another database
        if (!mgr || !base) return OdERR_NOT_ASSIGNED;
        uint16_t shortId;
        OdObject* loaded = nullptr;
        OdLoadNote note;
        note.manager = mgr;
        {
            LocalReference local(ref);
            shortId = local.ShortId();
            OdLockSpec* lockRequest = lock ? lock : base->GetDefaultLock();
            if (lockRequest && lockRequest->IsNoLock()) lockRequest = nullptr;
            OdWatchSpec* watchRequest = watch ? watch : base->GetDefaultWatch();
            if (watchRequest && watchRequest->watchMode == 0) watchRequest = nullptr;
            {
                // The manager notes whether the entry of what it hands out is checked out.
                OdLoadNoteWait wait(&note);
                rc = mgr->Get(loaded, ref, base, lockRequest, watchRequest);
            }
            if (rc == 0 && loaded) {
                OdObjId id = ref.GetObjId();
                id.SetBlock(loaded->GetObjId().GetBlock());
                ref = id;
            }
        }
        if (rc == OdERR_OBJECT_MOVED && follow) {
            // The footprint replaced ref by the new reference; bind to its database and retry.
            rc = ++hops > kMostFootprints ? kFootprintCycle : FollowFootPrint(shortId);
            if (rc == 0) continue;
        }
        // A local reference into a workspace may lead on to its parent, and one to an object
        // checked out into an open workspace on to that workspace: the load is repeated there.
        // An object whose entry the manager vouched to be not checked out takes no step: the
        // step's own question (IsCheckedOut) would look that entry up again.
        const bool notedNotCheckedOut =
            rc == 0 && loaded != nullptr && note.object == loaded && !note.checkedOut;
        if (follow && shortId == 0 && rc != OdERR_OBJECT_MOVED && ++hops <= kMostFootprints &&
            !notedNotCheckedOut && WorkspaceStep(rc, loaded, earlier))
            continue;
        if (rc != 0 && earlier) {
            loaded = earlier;
            earlier = nullptr;
            rc = 0;
        }
        if (earlier) earlier->Forget();
        obj = loaded;
        break;
    }
    return rc;
}

int OdOnDemand::Unget(OdObject* obj, OdLockSpec* lock, OdWatchSpec* watch) {
    if (!obj || !IsValid()) return OdERR_NO_VALID_REFERENCE;
    if (!IsBound() && (!obj->IsAssigned() || !obj->IsIdentified())) return OdERR_NOT_ASSIGNED;
    OdBase* base = obj->GetBase();
    if (!base) return OdERR_NOT_ASSIGNED;
    OdTransactionScope txn(obj->GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    // The requests (the transaction's defaults where none is given) are read before any lock is
    // taken: the defaults belong to the transaction resource and have their own section. Only a
    // lock or a watch to give back needs the database's lock and the sections around the
    // reference's fields; a release of the link count alone (a load without either, the common
    // case) takes neither.
    OdLockSpec* lockRequest = lock ? lock : base->GetDefaultLock();
    if (lockRequest && lockRequest->IsNoLock()) lockRequest = nullptr;
    OdWatchSpec* watchRequest = watch ? watch : base->GetDefaultWatch();
    if (watchRequest && watchRequest->watchMode == 0) watchRequest = nullptr;
    int rc = 0;
    if (lockRequest || watchRequest) {
        OdDatabaseGuard guard("OdOnDemand::Unget", 0, base);
        ReferenceSection section;
        LocalReference local(ref);
        OdMgr* mgr = OdManagerOf(base);
        if (mgr && lockRequest) rc = mgr->Unlock(ref, lockRequest);
        if (rc == 0 && mgr && watchRequest) {
            // Get makes a request without watcher key on behalf of the loaded object: registered
            // under the object's callback id, which the release names too (as ReleasePrefetched
            // does). The object manager's watch entry has that key when the target was in
            // memory and key 0 when it was read from the file (made before the object existed);
            // UnsetWatch takes the owner's only entry of the mode and depth when none has the key.
            OdWatchSpec keyed(*watchRequest);
            if (keyed.watcherKey == 0) keyed.watcherKey = obj->GetCallbackId();
            rc = mgr->UnregisterCallback(&keyed);
            if (rc == 0) rc = mgr->UnsetWatch(ref, &keyed);
        }
    }
    if (rc != 0) return rc;
    return obj->Forget();
}

int OdOnDemand::Delete(OdDepthMode depth) {
    if (const int rc = ReachTarget(); rc != 0) return rc;
    OdBase* base = GetBase();
    OdTransactionScope txn(resource.GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    OdTransactionResource* current = base->CurrentTransactionResource();
    const bool queued = current && !current->IsShadow() && current->GetLevel() > 0;
    OdDatabaseGuard guard("OdOnDemand::Delete", 1, base);
    ReferenceSection section;
    int rc = 0;
    int hops = 0;
    for (;;) {
        base = GetBase();
        OdMgr* mgr = OdManagerOf(base);
        uint16_t shortId;
        {
            LocalReference local(ref);
            shortId = local.ShortId();
            if (!queued) rc = mgr ? mgr->Delete(ref, depth, base) : OdERR_NOT_ASSIGNED;
        }
        if (rc == OdERR_OBJECT_MOVED) {
            rc = ++hops > kMostFootprints ? kFootprintCycle : FollowFootPrint(shortId);
            if (rc == 0) continue;
            break;
        }
        if (queued && rc == 0) rc = current->DeleteOnDemand(*this);
        break;
    }
    return rc;
}

int OdOnDemand::IsInMemory() {
    if (!IsValid() || !IsBound()) return 0;
    if (!GetBase()) {
        const int rc = OpenForeignBase();
        if (rc != 0) return rc;
    }
    OdBase* base = GetBase();
    OdTransactionScope txn(resource.GetTransaction(), base);
    if (txn.Result() != 0) return 0;
    OdDatabaseGuard guard("OdOnDemand::IsInMemory", 0, base);
    ReferenceSection section;
    OdMgr* mgr = OdManagerOf(base);
    OdObject* target = nullptr;
    return mgr ? mgr->IsInMemory(ref.GetObjId(), target, nullptr) : 0;
}

void OdOnDemand::ReleasePrefetched(OdLockSpec* lock, OdWatchSpec* watch) {
    OdMgr* mgr = OdManagerOf(GetBase());
    OdObject* target = nullptr;
    {
        ReferenceSection section;
        if (IsPrefetched() && IsValid() && mgr && !mgr->IsInMemory(ref.GetObjId(), target, nullptr))
            target = nullptr;
        if (!IsPrefetched()) target = nullptr;
        flags &= ~OdREF_PREFETCHED;
    }
    if (!target) return;
    if (lock && IsPrefetchLocked()) mgr->Unlock(ref, lock);
    if (watch && IsPrefetchWatched()) {
        OdWatchSpec copy(*watch);
        copy.watcherKey = target->GetCallbackId();
        if (mgr->UnregisterCallback(&copy) == 0) mgr->UnsetWatch(ref, &copy);
    }
    target->Forget();
}

// ---- locks and watches -------------------------------------------------------------------------

int OdOnDemand::LockRequest(const OdLockSpec* spec, bool unlock) {
    if (const int rc = ReachTarget(); rc != 0) return rc;
    OdBase* base = GetBase();
    OdTransactionScope txn(resource.GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    OdDatabaseGuard guard(unlock ? "OdOnDemand::UnLock" : "OdOnDemand::Lock", 0, base);
    ReferenceSection section;
    // The default of the first target database is kept when the target moved.
    OdLockSpec* request = const_cast<OdLockSpec*>(spec ? spec : base->GetDefaultLock());
    if (!request) return OdERR_NO_DEFAULT_REQUEST;
    if (request->IsNoLock()) return 0;
    int rc;
    int hops = 0;
    for (;;) {
        OdMgr* mgr = OdManagerOf(GetBase());
        uint16_t shortId;
        {
            LocalReference local(ref);
            shortId = local.ShortId();
            rc = !mgr     ? OdERR_NOT_ASSIGNED
                 : unlock ? mgr->Unlock(ref, request)
                          : mgr->Lock(ref, request);
        }
        if (rc != OdERR_OBJECT_MOVED) break;
        rc = ++hops > kMostFootprints ? kFootprintCycle : FollowFootPrint(shortId);
        if (rc != 0) break;
    }
    return rc;
}

int OdOnDemand::Lock(const OdLockSpec* spec) { return LockRequest(spec, false); }

int OdOnDemand::Unlock(const OdLockSpec* spec) { return LockRequest(spec, true); }

int OdOnDemand::WatchRequest(const OdWatchSpec* spec, bool unset) {
    if (const int rc = ReachTarget(); rc != 0) return rc;
    OdBase* base = GetBase();
    OdTransactionScope txn(resource.GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    OdDatabaseGuard guard(unset ? "OdOnDemand::UnsetWatch" : "OdOnDemand::Watch", 0, base);
    ReferenceSection section;
    const OdWatchSpec* request = spec ? spec : base->GetDefaultWatch();
    if (!request) return OdERR_NO_DEFAULT_REQUEST;
    if (request->watchMode == 0) return 0;
    OdWatchSpec copy(*request);
    bool onOurBehalf = false;
    if (copy.watcherKey == 0) {
        // Notes about the target reach the reference.
        copy.watcherKey = GetCallbackId();
        if (!copy.method.HasTarget()) copy.method.Set(this, &OdCallback::Notify);
        onOurBehalf = true;
    }
    int rc;
    int hops = 0;
    for (;;) {
        OdMgr* mgr = OdManagerOf(GetBase());
        if (!mgr) return OdERR_NOT_ASSIGNED;
        uint16_t shortId;
        {
            LocalReference local(ref);
            shortId = local.ShortId();
            rc = 0;
            if (onOurBehalf)
                rc = unset ? mgr->UnregisterCallback(&copy) : mgr->RegisterCallback(&copy);
            if (rc == 0) rc = unset ? mgr->UnsetWatch(ref, &copy) : mgr->Watch(ref, &copy);
        }
        if (rc != OdERR_OBJECT_MOVED) break;
        rc = ++hops > kMostFootprints ? kFootprintCycle : FollowFootPrint(shortId);
        if (rc != 0) break;
    }
    return rc;
}

int OdOnDemand::Watch(const OdWatchSpec* spec) { return WatchRequest(spec, false); }

int OdOnDemand::UnsetWatch(const OdWatchSpec* spec) { return WatchRequest(spec, true); }

int OdOnDemand::GetObjectInfo(OdObjectState& state) const {
    OdBase* base = GetBase();
    if (!base) return OdERR_NOT_ASSIGNED;
    MTXChecker lock("OdOnDemand::GetObjectInfo", 0, base);
    OdMgr* mgr = OdManagerOf(base);
    if (!mgr) return OdERR_NOT_ASSIGNED;
    OdRef full(ref);
    return mgr->GetObjectInfo(full, state);
}

// ---- class descriptions ------------------------------------------------------------------------

OdMetaTypeHandle* OdOnDemand::GetMetaTypeHandle() {
    if (!pHandle)
        pHandle = OdLookUpMetaTypeHandle(
            GetBase(), GetClassIdentifier(),
            "0 == (err = pDict->Get ( this->pHandle, this->GetClassIdentifier()))", "src/odondema",
            2166);
    return pHandle;
}

OdMetaTypeHandle* OdOnDemand::GetDescMetaTypeHandle() {
    if (!pDescHandle)
        pDescHandle = OdLookUpMetaTypeHandle(
            GetBase(), GetDescIdentifier(),
            "0 == (err = pDict->Get ( this->pDescHandle, this->GetDescIdentifier() ))",
            "src/odondema", 2225);
    return pDescHandle;
}

const OdClassId& OdOnDemand::GetClassId() { return *GetMetaTypeHandle()->GetDescId(); }

const OdClassId& OdOnDemand::GetDescId() { return *GetDescMetaTypeHandle()->GetDescId(); }

OdMetaOnDemand* OdOnDemand::GetMetaType() { return OdOnDemandDescOfHandle(GetMetaTypeHandle()); }

OdMetaType* OdOnDemand::GetDescClass() {
    if (!GetBase() && IsBound() && OpenForeignBase() != 0)
        return OdDescriptionOfClassId(nullptr, ref.GetClassId());
    return OdDescriptionOfClassId(GetBase(), ref.GetClassId());
}
