// Check-out, update of the source and check-in on the object side: a persistent object checked
// out of its database into a workspace, written back from a workspace to its parent, checked in;
// the same through a lazy reference and over every element of a set; and the two workspace
// steps of OdOnDemand::Get (to the parent for an object the workspace never held, to the
// workspace an object of the parent is checked out into).
//
// The workspace keeps the bookkeeping (its flags and footprint lists, the transfer bracket and
// the writing of one object, src/objects/odworkspace_transfer.cpp); the object manager of the
// receiving database does the copying (OdMgr::Transfer).
#include <odcore/odobject.h>
#include <odcore/odondemand.h>
#include <odcore/odobjset.h>

#include <odcore/odadmin.h>
#include <odcore/odbucket.h>
#include <odcore/odlockspec.h>
#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odchecker.h>
#include <odcore/odfootprint.h>
#include <odcore/odinit.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odmgr.h>
#include <odcore/odperslock.h>
#include <odcore/odptr2surr.h>
#include <odcore/odtransaction.h>
#include <odcore/odworkspace.h>

#include "odobjectguards.h"
#include "odstorednames.h"
#include "odtransferframe.h"
#include "odtxnscope.h"
#include "odworkspace_p.h"

#include <optional>

namespace {

constexpr int kIllegalParam = -2002;   // "a parameter has an illegal value"
constexpr int kNoResource = -4004;     // "no transaction resource available"
constexpr int kNotFound = -2017;       // "object already deleted or not stored"
constexpr int kEndOfSet = -2005;
constexpr unsigned short kCheckOutFlags = 0x001B;
constexpr unsigned short kCheckInLockMode = 0x2004;

OdTransactionBehavior Behavior() {
    OdRoot* root = OdBase::ODAX() ? *OdBase::ODAX() : nullptr;
    return root ? root->GetTransactionBehavior() : OdHANDLE_TRANSACTIONS;
}

bool WithResourceFor(OdTransaction* transaction, OdBase* other) {
    return Behavior() == OdHANDLE_TRANSACTIONS || (transaction && transaction->GetResource(other));
}

bool ChecksOutReferences(OdDepthMode depth) { return depth == OdNO_ONDEMAND || depth == OdDEEP; }

// The writer locks of a workspace and its parent (the parent only when there is one).
class BothDatabasesLocked {
public:
    BothDatabasesLocked(const char* workspaceTrace, OdBase* workspace, const char* parentTrace,
                        OdBase* parent)
        : workspaceLock(workspaceTrace, 1, workspace) {
        if (parent) parentLock.emplace(parentTrace, 1, parent);
    }

private:
    MTXChecker workspaceLock;
    std::optional<MTXChecker> parentLock;
};

// A kernel object (footprints, properties, byte streams) never leaves its database.
bool IsKernelClass(uint16_t classNumber) {
    return classNumber <= OdPersistentFootPrint::ClassIdentifier.GetLocalClassId().GetClass();
}

OdRoot* Root() { return OdBase::ODAX() ? *OdBase::ODAX() : nullptr; }

}  // namespace

// ---- objects ---------------------------------------------------------------------------------

int OdObject::CheckOut(OdWorkspace* workspace, OdDepthMode depth, unsigned short lockMode) {
    OdBase* source = GetBase();
    if (!source || !workspace) return OdERR_NOT_ASSIGNED;
    if (!ChecksOutReferences(depth)) return kIllegalParam;
    if (workspace == source) return kIllegalParam;
    if (workspace->GetParent() != source) return OdERR_WS_PARENT_MISMATCH;
    if (!(workspace->GetFlags() & OdWorkspace::CHECKOUT_RUNNING)) return OdERR_CHECKOUT_NOT_RUNNING;
    if (!WithResourceFor(GetTransaction(), workspace)) return kNoResource;
    OdMgr* workspaceMgr = workspace->GetMgr();
    if (!workspaceMgr) return OdERR_NOT_OPENED;

    OdTransactionScope txn(GetTransaction(), source);
    if (txn.Result() != 0) return txn.Result();
    MTXChecker lock("OdObject::CheckOut", 1, source);
    TransferFrame frame(source, workspace);
    if (const int r = frame.Begin(); r < 0) return r;
    OdCheckOutSpec owner;
    int r = workspace->MakeCheckOutSpec(source->GetClientName(), owner);
    if (r == 0)
        r = workspaceMgr->Transfer(this, depth, &workspace->GetCheckOutFootPrints(),
                                   kCheckOutFlags, &lockMode, &owner);
    return frame.End(r, 0);
}

int OdObject::UpdateSource(OdDepthMode depth, unsigned short lockMode) {
    OdBase* base = GetBase();
    if (!base) return OdERR_NOT_ASSIGNED;
    OdWorkspace* workspace = base->cast2OdWorkspace();
    if (!workspace) return OdERR_NOT_IN_WORKSPACE;
    // A closed workspace cannot tell its parent: that it is closed is the answer.
    int failure = 0;
    if (workspace->GetState() != OdOPENED)
        failure = OdERR_WS_NOT_OPEN;
    else if (!workspace->ParentIsValid())
        failure = OdERR_WS_PARENT_MISMATCH;
    if (!WithResourceFor(GetTransaction(), workspace)) return kNoResource;

    OdTransactionScope txn(GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    OdBase* parent = workspace->GetParent();
    BothDatabasesLocked locks("OdObject::UpdateSourceS", workspace, "OdObject::UpdateSourceD",
                              parent);
    if (failure == 0 && (parent->_TransactionLevel() > 0 || workspace->_TransactionLevel() > 0))
        failure = OdERR_IN_TRANSACTION;
    if (failure == 0 && IsKernelClass(GetClassIdentifier().GetLocalClassId().GetClass()))
        failure = OdERR_NOT_USER_CLASS;
    if (failure == 0 && workspace->GetMgr() && workspace->GetMgr()->IsCheckedOut(this))
        failure = OdERR_OBJECT_CHECKED_OUT;
    if (failure == 0 && !ChecksOutReferences(depth)) failure = kIllegalParam;
    if (failure == 0) failure = workspace->BeginTransfer();
    if (failure != 0) return failure;

    workspace->SetFlags(OdWorkspace::UPDATE_OBJECT_RUNNING);
    int r = workspace->TransferObject(this, depth, lockMode);
    if (r < 0)
        workspace->AbortTransfer();
    else if (const int committed = workspace->CommitTransfer(); committed != 0)
        r = committed;
    workspace->ClearFlags(OdWorkspace::UPDATE_OBJECT_RUNNING);
    if (!(workspace->GetFlags() & OdWorkspace::CHECKIN_OBJECT_RUNNING))
        workspace->GetNewObjectFootPrints().Clear();
    return r;
}

int OdObject::CheckIn(OdDepthMode depth) {
    OdBase* base = GetBase();
    if (!base) return OdERR_NOT_ASSIGNED;
    OdWorkspace* workspace = base->cast2OdWorkspace();
    if (!workspace) return OdERR_NOT_IN_WORKSPACE;
    OdBase* parent = workspace->GetParent();
    if (parent && !WithResourceFor(GetTransaction(), parent)) return kNoResource;

    OdTransactionScope txn(GetTransaction(), base);
    if (txn.Result() != 0) return txn.Result();
    BothDatabasesLocked locks("OdObject::CheckInS", workspace, "OdObject::CheckInD", parent);
    workspace->SetFlags(OdWorkspace::CHECKIN_OBJECT_RUNNING);
    int r = UpdateSource(depth, kCheckInLockMode);
    // A warning of the write-back is a success: the copies are still given up.
    if (r > 0) r = 0;
    OdFootPrintList& transferred = workspace->GetCheckOutFootPrints();
    if (r == 0) {
        // Objects new in the workspace stay there, as footprints of their place in the parent.
        OdFootPrintList& created = workspace->GetNewObjectFootPrints();
        for (uint32_t i = 0; i < created.GetCount(); ++i) {
            OdFootPrint made;
            uint32_t position = 0;
            if (created.Get(i, made) == 0 && transferred.Find(made.oldRef, &position) == 0)
                transferred.Delete(position, 0);
        }
    }
    OdMgr* workspaceMgr = workspace->GetMgr();
    for (uint32_t i = 0; r == 0 && workspaceMgr && i < transferred.GetCount(); ++i) {
        OdFootPrint copy;
        if (transferred.Get(i, copy) != 0) break;
        OdRef own = copy.oldRef;
        const int deleted = workspaceMgr->Delete(own, OdFLAT, workspace);
        if (deleted < 0 && deleted != kNotFound) r = deleted;
    }
    if (r == 0 && parent && parent->GetMgr() && transferred.GetCount() > 0) {
        OdCheckOutSpec released;
        if (OdAdmin* admin = workspace->GetAdmin())
            admin->GetCreationTime(released.workspaceId);
        r = parent->GetMgr()->UnCheck(&transferred, OdFLAT, kCheckInLockMode, &released);
        if (r > 0) r = 0;
    }
    workspace->ClearFlags(OdWorkspace::CHECKIN_OBJECT_RUNNING);
    workspace->GetNewObjectFootPrints().Clear();
    transferred.Clear();
    return r;
}

// ---- references --------------------------------------------------------------------------------

int OdOnDemand::CheckOut(OdWorkspace* workspace, OdDepthMode depth, unsigned short lockMode) {
    if (!workspace) return OdERR_NOT_ASSIGNED;
    if (const int r = ReachTarget(); r != 0) return r;
    BothDatabasesLocked locks("OdOnDemand::CheckOutD", workspace, "OdOnDemand::CheckOutS",
                              GetBase());
    if (!(workspace->GetFlags() & OdWorkspace::CHECKOUT_RUNNING)) return OdERR_CHECKOUT_NOT_RUNNING;
    OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
    OdWatchSpec noWatch;
    OdObject* target = nullptr;
    int r = Get(target, &noLock, &noWatch, 0);
    if (r != 0) return r;
    r = target->CheckOut(workspace, depth, lockMode);
    Unget(target, &noLock, &noWatch);
    return r;
}

// The reference side of CheckIn and UpdateSource: the target is loaded without lock, watch or
// following, the object's operation runs, the target is given back.
template <class Operation>
static int OnTarget(OdOnDemand& reference, Operation operation) {
    OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
    OdWatchSpec noWatch;
    OdObject* target = nullptr;
    int r = reference.Get(target, &noLock, &noWatch, 0);
    if (r != 0) return r;
    r = operation(target);
    reference.Unget(target, &noLock, &noWatch);
    return r;
}

int OdOnDemand::CheckIn(OdDepthMode depth) {
    return OnTarget(*this, [depth](OdObject* target) { return target->CheckIn(depth); });
}

int OdOnDemand::UpdateSource(OdDepthMode depth, unsigned short lockMode) {
    return OnTarget(*this, [depth, lockMode](OdObject* target) {
        return target->UpdateSource(depth, lockMode);
    });
}

// ---- the workspace steps of Get --------------------------------------------------------------

int OdOnDemand::IsWSDeleted(int& queryResult) {
    queryResult = 0;
    OdBase* base = GetBase();
    if (!base) return 0;
    MTXChecker lock("OdOnDemand::IsWSDeleted", 0, base);
    OdObjectSet marks(OdINDIRECT, OdCSET, base);
    queryResult = OdQueryDeletedMarks(base, ref, marks);
    const int deleted = queryResult == 0 && marks.GetNum() > 0 ? 1 : 0;
    marks.Clear();
    return deleted;
}

// The check-out bit is a property of the target's entry in the identity map: the entry the look-up
// finds is the one OdMgr::IsCheckedOut would find again by the target's own id, so it is read from
// that one look-up (every load through a reference asks).
int OdOnDemand::IsCheckedOut() {
    OdBase* base = GetBase();
    OdMgr* mgr = OdManagerOf(base);
    if (!mgr) return 0;
    MTXChecker lock("OdOnDemand::IsCheckedOut", 0, base);
    OdObject* target = nullptr;
    OdPtr2SurrTuple* entry = nullptr;
    if (!mgr->IsInMemory(ref.GetObjId(), target, &entry) || !target || !entry) return 0;
    return (entry->properties & OdPROP_CHECKED_OUT) != 0 ? 1 : 0;
}

int OdOnDemand::ReadFromParent(int& result) {
    result = 0;
    OdBase* workspace = GetBase();
    OdAdmin* admin = workspace ? workspace->GetAdmin() : nullptr;
    OdRoot* root = Root();
    if (!admin || !root) return 0;
    OdString parentName;
    OdDateTime parentCreated;
    result = admin->GetParentBase(parentName, parentCreated);
    if (result != 0) return 0;
    // The parent's name comes out of the workspace's data file: it must name a database under
    // the database root, and the database found must be the one the workspace was made from.
    if (!IsConfinedName(parentName)) {
        result = kIllegalParam;
        return 0;
    }
    OdBase* parent = nullptr;
    if (!root->IsOpen(parentName, &parent) || parent == workspace) {
        parent = workspace->GetBase1(workspace->GetServer(), parentName, result);
        if (!parent) return 0;
    }
    OdDateTime created;
    if (parent->GetCreationTime(created) != 0 || !(created == parentCreated)) {
        result = OdERR_WS_PARENT_MISMATCH;
        return 0;
    }
    result = Rebind(parent);
    return result == 0 ? 1 : 0;
}

int OdOnDemand::FollowCheckOut(int& result) {
    result = 0;
    OdBase* base = GetBase();
    OdRoot* root = Root();
    if (!base || !root) return 0;
    OdDateTime workspaceId;
    {
        OdObjectSet found(OdINDIRECT, OdCSET, base);
        result = OdQueryCheckOuts(base, ref, found);
        OdObject* element = nullptr;
        if (result == 0 && found.GetNum() == 1 && found.Get(element, 0, OdSTART) == 0 && element) {
            auto* property = static_cast<OdCheckOutProperty*>(
                element->GetAddressPoint(OdCheckOutProperty::ClassIdentifier));
            if (property) workspaceId = property->workspaceId;
            found.Unget(element);
        } else if (result == 0) {
            result = kNotFound;
        }
        found.Clear();
        if (result != 0) return 0;
    }
    OdBase* workspace = nullptr;
    if (!root->IsOpen(workspaceId, &workspace) || !workspace || workspace == base) return 0;
    // Only a workspace made from this database receives the reference.
    OdWorkspace* candidate = workspace->cast2OdWorkspace();
    if (!candidate || candidate->GetParent() != base) return 0;
    result = Rebind(workspace);
    return result == 0 ? 1 : 0;
}

int OdOnDemand::WorkspaceStep(int& rc, OdObject*& loaded, OdObject*& earlier) {
    OdBase* base = GetBase();
    if (!base) return 0;
    int result = 0;
    if (rc == kNotFound && base->IsWorkspace()) {
        int queried = 0;
        if (IsWSDeleted(queried) || !ReadFromParent(result)) return 0;
    } else if (rc == 0 && loaded && IsCheckedOut()) {
        if (!FollowCheckOut(result)) return 0;
        // The object of the first database stands in when the load in the other one fails.
        if (earlier) earlier->Forget();
        earlier = loaded;
        loaded = nullptr;
    } else {
        return 0;
    }
    return 1;
}

// ---- whole sets ----------------------------------------------------------------------------------

// Runs operation on every element, inside the set's critical section; accepted counts as a
// success besides 0.
template <class Operation>
static int OnEveryElement(OdObjectSet& set, Operation operation, int accepted) {
    set.BeginCriticalSection();
    OdObject* element = nullptr;
    int r = set.Get(element, 0, OdSTART, nullptr, nullptr);
    while (r == 0) {
        r = operation(element);
        if (r == accepted) r = 0;
        set.Unget(element, nullptr, nullptr);
        if (r == 0) r = set.Get(element, 1, OdCURRENT, nullptr, nullptr);
    }
    set.EndCriticalSection();
    return r == kEndOfSet ? 0 : r;
}

int OdObjectSet::CheckOut(OdWorkspace* workspace, OdDepthMode depth, unsigned short lockMode) {
    return OnEveryElement(
        *this,
        [&](OdObject* element) { return element->CheckOut(workspace, depth, lockMode); },
        OdWARN_ALREADY_EXISTS);
}

int OdObjectSet::CheckIn(OdDepthMode depth) {
    return OnEveryElement(*this, [&](OdObject* element) { return element->CheckIn(depth); }, 0);
}

int OdObjectSet::UpdateSource(OdDepthMode depth, unsigned short lockMode) {
    return OnEveryElement(
        *this, [&](OdObject* element) { return element->UpdateSource(depth, lockMode); }, 0);
}
