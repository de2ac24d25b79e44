// The persistent object: link counting, assignment to a database, storing, deleting, refreshing,
// locks, watches, object information and the class description handle.
#include <odcore/odobject.h>

#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odtransaction.h>

#include <odbasics/oderror.h>
#include <odsys/odthreadmgr.h>
#include <odtypes/odstring.h>

#include <cstdio>

#include "odobjectguards.h"
#include "odobjectlookup.h"
#include "odtxnscope.h"

// Implements the persistent object: its link count, its binding to a database through a
// transaction resource, and the requests it sends to that database's object manager. Most
// operations find the database, make the object's own transaction current through a scope guard,
// take the database lock and then call the manager with either the object or a reference built by
// GetRef. When the current resource has a level above zero, Store and Delete go to that resource
// first and reach the manager only if it answers OdWARN_SHADOW_TRANS. The class description handle
// is looked up on first need and cached, so assigning and unassigning clear it.
const OdClassIdentifier OdObject::ClassIdentifier(0, 0, nullptr);

namespace {

// Whether the call breaks the process's transaction behaviour.
bool ViolatesBehavior(const OdTransaction* trans) {
    // Each behaviour accepts exactly one combination: explicit transactions need trans and no
    // current transaction, thread transactions need a current one and no trans, and handle
    // transactions need neither. For example, passing trans under thread behaviour already fails
    // at the second test. Without a root the process counts as using handle transactions with
    // nothing current, so only a call without trans passes.
    OdRoot* root = *OdRoot::RootCell();
    const OdTransactionBehavior behavior =
        root ? root->GetTransactionBehavior() : OdHANDLE_TRANSACTIONS;
    const OdTransaction* current = root ? root->CurrentTransaction() : nullptr;
    if (!trans && behavior == OdEXPLICIT_TRANSACTIONS) return true;
    if (trans && behavior != OdEXPLICIT_TRANSACTIONS) return true;
    if (!current && behavior == OdTHREAD_TRANSACTIONS) return true;
    if (current && behavior != OdTHREAD_TRANSACTIONS) return true;
    return false;
}

}  // namespace

int OdCheckTransactionBehavior(const OdClassIdentifier& identity, const OdTransaction* trans) {
    if (!ViolatesBehavior(trans)) return 0;
    // The kernel's own classes may be assigned whatever the behaviour.
    return IsSystemClassId(&identity.GetLocalClassId()) ? 0 : OdERR_WRONG_TRANS_API;
}

// ---- construction ------------------------------------------------------------------------------

OdObject::OdObject() = default;

OdObject::OdObject(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple) {
    // The resource is set before the manager assigns the identity, so the object already belongs
    // to the current transaction when the manager sees it. A null base leaves it unassigned.
    if (base) resource = base->CurrentTransactionResource();
    if (id) objId = *id;
    if (OdMgr* mgr = OdManagerOf(base)) mgr->AssignObjId(this, tuple);
}

// The copy shares the class description handle but takes neither the resource nor the identity, so
// it is a new object that still has to be assigned.
OdObject::OdObject(const OdObject& other) : OdCallback(other), pHandle(other.pHandle) {}

OdObject::~OdObject() {
    OdBase* base = GetBase();
    // An object whose transaction cannot be made current still leaves its resource's queues and
    // its database's map; both structures take their own locks.
    OdTransactionScope txn(resource.GetTransaction(), base);
    OdTransactionResource* res = resource.GetTransactionResource();
    // The object leaves the resource's queues and the manager's map before its memory goes, as
    // either would otherwise keep a pointer to a destroyed object. Databases that are not open are
    // skipped for the map.
    if (res && res->HasQueuedObjects()) res->RemoveObject(this);
    // Drop takes the manager's section itself.
    if (base && base->GetState() == OdOPENED) {
        if (OdMgr* mgr = OdManagerOf(base)) mgr->Drop(this);
    }
    // The previous transaction is put back while the object still holds its resource; only then is
    // the resource released.
    txn.Restore();
    resource = nullptr;
}

const OdClassIdentifier& OdObject::GetClassIdentifier() const { return ClassIdentifier; }

// ---- link counting -----------------------------------------------------------------------------

int OdObject::Remember() {
    OdKernelSection section("OdObject::Remember", OdCSOdObject);
    // Incrementing and reading back happen in one section, so the result is the count this call
    // produced even when other threads link the same object.
    SetLinkCount(static_cast<uint16_t>(GetLinkCount() + 1));
    return GetLinkCount();
}

int OdObject::Forget() {
    OdBase* base = GetBase();
    OdTransactionScope txn(resource.GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    {
        // A link that is not the last changes the count alone, under the section Remember takes:
        // nothing is destroyed, so neither the database's lock nor its manager's map is needed.
        OdKernelSection section("OdObject::Forget", OdCSOdObject);
        // With a count of 2 this stores 1, returns 1 and never touches the database lock. A count
        // of 1 or 0 falls through to the slower path below.
        const int count = GetLinkCount();
        if (count > 1) {
            SetLinkCount(static_cast<uint16_t>(count - 1));
            return count - 1;
        }
    }
    // Perhaps the last link: taken again under the lock and the manager's section, as the count
    // may have changed between the two sections.
    MTXChecker lock("OdObject::Forget", 0, base);
    OdManagerSection managerSection(OdManagerOf(base));
    int count;
    bool destroy = false;
    {
        OdKernelSection section("OdObject::Forget", OdCSOdObject);
        count = GetLinkCount();
        // A count that is already 0 stays 0 and destroys nothing; only the step from 1 to 0 sets
        // destroy. After the deletion only locals are used, so nothing below that point may touch
        // a member.
        if (count != 0) {
            --count;
            SetLinkCount(static_cast<uint16_t>(count));
            destroy = count == 0;
        }
    }
    // Still under the lock and the manager's section, so nobody fetches it from the map meanwhile.
    if (destroy) delete this;
    return count;
}

// ---- assignment --------------------------------------------------------------------------------

int OdObject::Activate() { return 0; }

int OdObject::Assign(OdBase* base, OdTransaction* trans) {
    // Only the public entry checks the transaction behaviour; _Assign does not, so code that calls
    // it directly takes that duty over.
    const int rc = OdCheckTransactionBehavior(GetClassIdentifier(), trans);
    return rc != 0 ? rc : _Assign(base, trans);
}

int OdObject::_Assign(OdBase* base, OdTransaction* trans) {
    // A null database never succeeds here: the answer only tells whether the object already has an
    // assignment.
    if (!base) return IsAssigned() ? OdERR_ALREADY_ASSIGNED : OdERR_NOT_ASSIGNED;
    MTXChecker lock("OdObject::Assign", 0, base);
    OdMgr* mgr = OdManagerOf(base);
    OdManagerSection managerSection(mgr);
    OdKernelSection section("OdObject::Assign", OdCSOdObject);
    // Tested under the lock and both sections, so two threads assigning the same object cannot
    // both get past it.
    if (IsAssigned()) return OdERR_ALREADY_ASSIGNED;
    // A cached handle, including the sentinel of a failed look-up, says nothing about the new
    // database; clearing it makes GetMetaTypeHandle ask that database's dictionary.
    pHandle = nullptr;
    OdTransactionScope txn(trans, base);
    if (txn.Result() != 0) return txn.Result();
    resource = base->CurrentTransactionResource();
    if (resource.IsEmpty()) return OdERR_TRANS_NOT_ASSIGNED;
    // This result stands when the database has no object manager, since nobody could then give the
    // object an identity.
    int rc = OdERR_NOT_ASSIGNED;
    if (mgr) {
        OdPtr2SurrTuple* tuple = nullptr;
        rc = mgr->AssignObjId(this, tuple);
        // Success reported by the manager counts only if the object really has an identity
        // afterwards.
        if (rc == 0 && !IsIdentified()) rc = OdERR_NOT_ASSIGNED;
    }
    // A negative result undoes the binding made above, so the object can be assigned again; a
    // positive result is passed on with the binding kept.
    if (rc < 0) resource = nullptr;
    return rc;
}

int OdObject::UnAssign() {
    OdBase* base = GetBase();
    if (!base) return 0;
    OdTransactionScope txn(resource.GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    MTXChecker lock("OdObject::UnAssign", 0, base);
    OdMgr* mgr = OdManagerOf(base);
    OdManagerSection managerSection(mgr);
    OdKernelSection section("OdObject::UnAssign", OdCSOdObject);
    // The manager drops the object while its identity and resource are still in place; the fields
    // are cleared only afterwards. All of it happens in the section Remember and Forget use.
    if (mgr) mgr->Drop(this);
    resource = nullptr;
    objId = OdObjId();
    pHandle = nullptr;
    return 0;
}

int OdObject::ReAssign(OdBase* target) {
    OdRoot* root = *OdRoot::RootCell();
    OdTransaction* trans = resource.GetTransaction();
    // Unless transactions are chosen by handle, the object's own transaction must already have a
    // resource for the target, otherwise nothing is changed.
    if (root && root->GetTransactionBehavior() != OdHANDLE_TRANSACTIONS &&
        (!trans || !trans->GetResource(target)))
        return OdERR_NO_TRANS_RESOURCE;
    OdBase* base = GetBase();
    OdTransactionScope txn(trans, base);
    if (txn.Result() != 0) return txn.Result();
    // If either database is missing the call does nothing and still returns 0, so a zero result
    // alone does not prove that the object moved.
    if (base && target) {
        if (OdMgr* mgr = OdManagerOf(base)) mgr->Drop(this);
        resource = target->CurrentTransactionResource();
        // Only the block part of the identity is reset, as Delete also does; the high and low
        // parts stay and are what the target's manager finds when it assigns the object.
        objId.SetBlock(0);
        if (OdMgr* mgr = OdManagerOf(target)) {
            OdPtr2SurrTuple* tuple = nullptr;
            mgr->AssignObjId(this, tuple);
        }
    }
    return 0;
}

// ---- storing, deleting, refreshing -------------------------------------------------------------

int OdObject::MarkModified() {
    // Hands the object to its own transaction resource instead of the manager. Store relies on the
    // result to choose between the two paths.
    OdTransactionResource* res = resource.GetTransactionResource();
    return res ? res->StoreObject(this) : OdERR_NO_TRANS_RESOURCE;
}

int OdObject::Store(OdDepthMode depth) {
    OdBase* base = GetBase();
    if (!base) return OdERR_NOT_ASSIGNED;
    OdTransactionScope txn(resource.GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    MTXChecker lock("OdObject::Store", 1, base);
    OdTransactionResource* current = base->CurrentTransactionResource();
    // Above level 0 the transaction resource takes the object. It takes just this one object, so a
    // request for any other depth succeeds with the warning OdWARN_STORED_FLAT rather than 0. A
    // nonzero result of CountStore replaces both.
    if (current && current->GetLevel() > 0) {
        const int rc = MarkModified();
        if (rc == 0) {
            const int counted = current->CountStore();
            if (counted != 0) return counted;
            return depth != OdFLAT ? OdWARN_STORED_FLAT : 0;
        }
        // This one warning means going on to the manager; any other nonzero result ends the call.
        if (rc != OdWARN_SHADOW_TRANS) return rc;
    }
    OdMgr* mgr = OdManagerOf(base);
    return mgr ? mgr->Store(this, depth) : OdERR_NOT_ASSIGNED;
}

int OdObject::Delete(OdDepthMode depth) {
    OdBase* base = GetBase();
    // An object without an identity has nothing in the database to delete, so it is refused like
    // an unassigned one.
    if (!base || !IsIdentified()) return OdERR_NOT_ASSIGNED;
    MTXChecker lock("OdObject::Delete", 1, base);
    OdTransactionScope txn(resource.GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    OdTransactionResource* current = base->CurrentTransactionResource();
    // The same split as in Store: above level 0 the resource records the deletion of this object
    // alone, and a deeper request is answered with OdWARN_DELETED_FLAT.
    if (current && current->GetLevel() > 0) {
        const int rc = current->DeleteObject(this);
        if (rc == 0) return depth != OdFLAT ? OdWARN_DELETED_FLAT : 0;
        if (rc != OdWARN_SHADOW_TRANS) return rc;
    }
    OdMgr* mgr = OdManagerOf(base);
    if (!mgr) return OdERR_NOT_ASSIGNED;
    const int rc = mgr->Delete(this, depth);
    // The block is cleared only when the manager itself deleted the object successfully; on the
    // transaction path above it stays as it was.
    if (rc == 0) objId.SetBlock(0);
    return rc;
}

int OdObject::Refresh() {
    OdBase* base = GetBase();
    if (!base) return OdERR_NOT_ASSIGNED;
    OdTransactionScope txn(resource.GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    MTXChecker lock("OdObject::Refresh", 0, base);
    OdRef ref;
    GetRef(ref);
    OdMgr* mgr = OdManagerOf(base);
    // Unlike Store and Delete, a database without a manager is no error here and gives 0.
    return mgr ? mgr->Refresh(ref) : 0;
}

int OdObject::IsStored() const {
    OdMgr* mgr = OdManagerOf(GetBase());
    // A result of 0 also covers an object without a database or manager.
    if (!mgr) return 0;
    OdRef ref;
    GetRef(ref);
    return mgr->IsStored(ref);
}

OdRef& OdObject::GetRef(OdRef& ref) const {
    ref = objId;
    // The two assignments fill different parts of the reference, first the identity and then the
    // class id. The cast is needed because GetClassId may look up and cache the description
    // handle, so even this const method can change pHandle.
    ref = const_cast<OdObject*>(this)->GetClassId();
    return ref;
}

// ---- locks, watches and information ------------------------------------------------------------

int OdObject::LockRequest(const OdLockSpec* spec, bool unlock) {
    OdBase* base = GetBase();
    if (!base) return OdERR_NOT_ASSIGNED;
    MTXChecker lock(unlock ? "OdObject::Unlock" : "OdObject::Lock", 0, base);
    OdTransactionScope txn(resource.GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    OdRef ref;
    GetRef(ref);
    // The request given wins over the database's default; having neither is an error, not a
    // request for no lock.
    OdLockSpec* request = const_cast<OdLockSpec*>(spec ? spec : base->GetDefaultLock());
    if (!request) return OdERR_NO_DEFAULT_REQUEST;
    // An explicit no-lock request succeeds without reaching the manager, for locking and unlocking
    // alike.
    if (request->IsNoLock()) return 0;
    OdMgr* mgr = OdManagerOf(base);
    if (!mgr) return OdERR_NOT_ASSIGNED;
    return unlock ? mgr->Unlock(ref, request) : mgr->Lock(ref, request);
}

int OdObject::Lock(const OdLockSpec* spec) { return LockRequest(spec, false); }

int OdObject::Unlock(const OdLockSpec* spec) { return LockRequest(spec, true); }

int OdObject::WatchRequest(const OdWatchSpec* spec, bool unset) {
    OdBase* base = GetBase();
    if (!base) return OdERR_NOT_ASSIGNED;
    MTXChecker lock(unset ? "OdObject::UnsetWatch" : "OdObject::Watch", 0, base);
    // Watch enters the object's transaction before its request is examined, UnsetWatch after.
    OdTransactionScope watchTxn(unset ? nullptr : resource.GetTransaction(), base);
    if (watchTxn.Result() != 0) return watchTxn.Result();
    OdRef ref;
    GetRef(ref);
    const OdWatchSpec* request = spec ? spec : base->GetDefaultWatch();
    if (!request) return OdERR_NO_DEFAULT_REQUEST;
    // Watch mode 0 asks for nothing and succeeds. For UnsetWatch this comes before the object's
    // transaction is entered.
    if (request->watchMode == 0) return 0;
    OdTransactionScope unsetTxn(unset ? resource.GetTransaction() : nullptr, base);
    if (unsetTxn.Result() != 0) return unsetTxn.Result();
    OdMgr* mgr = OdManagerOf(base);
    if (!mgr) return OdERR_NOT_ASSIGNED;
    // The key and method are filled in on a copy, so neither the caller's request nor the
    // database's shared default changes.
    OdWatchSpec copy(*request);
    int rc = 0;
    if (copy.watcherKey == 0) {
        // On behalf of this object: notes reach its Notify unless a method was chosen.
        copy.watcherKey = GetCallbackId();
        if (!copy.method.HasTarget()) copy.method.Set(this, &OdCallback::Notify);
        // Registration comes before the watch itself, and a nonzero result stops the call before
        // the manager sets or removes the watch. A request that brings its own watcherKey skips
        // this step.
        rc = unset ? mgr->UnregisterCallback(&copy) : mgr->RegisterCallback(&copy);
    }
    if (rc != 0) return rc;
    return unset ? mgr->UnsetWatch(ref, &copy) : mgr->Watch(ref, &copy);
}

int OdObject::Watch(const OdWatchSpec* spec) { return WatchRequest(spec, false); }

int OdObject::UnsetWatch(const OdWatchSpec* spec) { return WatchRequest(spec, true); }

void OdObject::GetInfo(OdString* text) const {
    if (!text) return;
    char buffer[80];
    {
        OdKernelSection section("OdObject::GetInfo", OdCSOdObject);
        // High 0, low 42 and block 7 give "(0/42#7)". The section keeps the three parts from one
        // identity; the string is assigned after it ends to keep the section short.
        std::snprintf(buffer, sizeof buffer, "(%u/%u#%u)", static_cast<unsigned>(objId.GetHigh()),
                      static_cast<unsigned>(objId.GetLow()),
                      static_cast<unsigned>(objId.GetBlock()));
    }
    *text = buffer;
}

int OdObject::GetObjectInfo(OdObjectState& state) const {
    OdBase* base = GetBase();
    if (!base) return OdERR_NOT_ASSIGNED;
    MTXChecker lock("OdObject::GetObjectInfo", 0, base);
    OdMgr* mgr = OdManagerOf(base);
    if (!mgr) return OdERR_NOT_ASSIGNED;
    OdRef ref;
    GetRef(ref);
    return mgr->GetObjectInfo(ref, state);
}

// The database argument is ignored: this is the process-wide section that Remember and Forget use,
// so holding it delays link counting of all objects. Each call needs a matching
// EndCriticalSection; without a thread manager both do nothing.
void OdObject::BeginCriticalSection(const OdBase*) const {
    if (OdThreadMgr* mgr = OdRoot::ThreadMgr())
        mgr->BeginCriticalSection(OdCSOdObject, "OdObject::BeginCriticalSection");
}

void OdObject::EndCriticalSection(const OdBase*) const {
    if (OdThreadMgr* mgr = OdRoot::ThreadMgr())
        mgr->EndCriticalSection(OdCSOdObject, "OdObject::EndCriticalSection");
}

// ---- class identity and descriptions -----------------------------------------------------------

void* OdObject::GetAddressPoint(const OdClassIdentifier& identity) const {
    // The object's own class matches in any version. For another identity, a user class gives
    // null, while one of the kernel's classes is answered with the object itself.
    if (identity.EqualWithoutVersion(GetClassIdentifier())) return const_cast<OdObject*>(this);
    return IsUserClassId(identity.GetLocalClassId().GetClass()) ? nullptr
                                                                : const_cast<OdObject*>(this);
}

OdMetaTypeHandle* OdObject::GetMetaTypeHandle() {
    // A handle that names another class (set by hand or copied from another object) is
    // dropped; the sentinel stays: it records that the look-up failed.
    if (pHandle && pHandle != &_OdNoMetaTypeHandle &&
        !(OdIdentityOfHandle(pHandle) == GetClassIdentifier()))
        pHandle = nullptr;
    // The result is cached even when it is the sentinel, so a failed look-up is reported once and
    // not repeated until _Assign or UnAssign clears the handle.
    if (!pHandle)
        pHandle = OdLookUpMetaTypeHandle(
            GetBase(), GetClassIdentifier(),
            "0 == (err = pDict->Get ( this->pHandle, this->GetClassIdentifier()))", "src/odobject",
            210);
    return pHandle;
}

// The handle is never null, as a failed look-up gives the sentinel; the caller then receives the
// sentinel's class id.
const OdClassId& OdObject::GetClassId() { return *GetMetaTypeHandle()->GetDescId(); }

OdMetaPersClass* OdObject::GetMetaType() { return OdPersClassOfHandle(GetMetaTypeHandle()); }

int OdObject::IndexMember(const OdString& member, OdParameterList* params) {
    OdMetaPersClass* description = GetMetaType();
    // Null covers the sentinel, a description that could not be loaded and a class of another
    // kind, so indexing stops before the lock is taken.
    if (!description) return OdERR_INTERNAL_DETAILS;
    MTXChecker lock("OdObject::IndexMember", 1, GetBase());
    return OdIndexObjectMember(description, this, member, params, false);
}

int OdObject::UnIndexMember(const OdString& member, OdParameterList* params) {
    OdMetaPersClass* description = GetMetaType();
    if (!description) return OdERR_INTERNAL_DETAILS;
    MTXChecker lock("OdObject::UnIndexMember", 1, GetBase());
    return OdIndexObjectMember(description, this, member, params, true);
}
