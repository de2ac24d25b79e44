// Writing a workspace back into its parent: the transfer bracket (one level on both databases,
// committed or rolled back together), the write-back of every deletion and every object of the
// workspace (TransferAll) or of one object (TransferObject), checking the written objects out
// again, the update of the source and the final check-in that discards the workspace.
//
// Every write-back runs under the identity of the caller in both databases: the parent's rights
// decide what may be written, made and deleted there. Only objects whose check-out in the parent
// names this workspace and the caller are written over or deleted in the parent.
#include <odcore/odworkspace.h>

#include <odcore/odadmin.h>
#include <odcore/odallset.h>
#include <odcore/odchecker.h>
#include <odcore/odinit.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>
#include <odcore/odondemand.h>
#include <odcore/odproperties.h>
#include <odcore/odtransaction.h>

#include <odstore/transact.h>

#include "odstorednames.h"
#include "odworkspace_p.h"

#include <optional>

namespace {

constexpr int kNoResource = -4004;
constexpr int kNotFound = -2017;      // "object already deleted or not stored"
constexpr int kEndOfSet = -2005;
constexpr int kLevelZero = -4011;     // "attempt to commit/abort a transaction that is already at level 0"
constexpr int kObjectMoved = -2204;
constexpr int kNoRight = -2310;
constexpr int kNoAccess = -2040;
constexpr int kLockRefused = -2041;
constexpr int kClassLocked = -2042;
constexpr int kIllegalParam = -2002;
// Write-back (and check-in) transfer words: keep the identity, keep lazy references, check-in
// skip rule, a copy that returns to the workspace. Bit 0x0004 is left out: this transfer writer
// stores initial member values under it.
constexpr unsigned short kWriteBackFlags = 0x00A3;
constexpr unsigned short kCheckInFlags = 0x0023;
constexpr unsigned short kCheckOutFlags = 0x001B;
constexpr unsigned short kCheckInLockMode = 0x2004;
// With the flags above: an object of the parent keeps its identity when written back (the
// parent's own ids lie below no first user id of its own).
constexpr unsigned short kSameIdentity = 0x0100;

OdTransactionBehavior Behavior() {
    OdRoot* root = OdBase::ODAX() ? *OdBase::ODAX() : nullptr;
    return root ? root->GetTransactionBehavior() : OdHANDLE_TRANSACTIONS;
}

// Errors after which the walk over the workspace's objects goes on with the next object.
bool Tolerated(int r) {
    return r == kObjectMoved || r == kNoRight || r == kNoAccess || r == kLockRefused ||
           r == kClassLocked;
}

bool IsKernelClass(uint16_t classNumber) {
    return classNumber <= OdPersistentFootPrint::ClassIdentifier.GetLocalClassId().GetClass();
}

// The three ways a transfer's level is opened on the two databases.
enum class LevelKind { Database, Object, Local };

LevelKind KindOf(OdBase* workspace, OdBase* parent) {
    const bool remote = workspace->GetCommMode() == OdCM_CLIENT || parent->GetCommMode() == OdCM_CLIENT;
    if (!remote) return LevelKind::Local;
    return Behavior() == OdHANDLE_TRANSACTIONS ? LevelKind::Database : LevelKind::Object;
}

}  // namespace

// ---- the bracket -------------------------------------------------------------------------------

int OdWorkspace::SwitchUsers() {
    // The transfer keeps the caller's identity in both databases (no user of its own with
    // unchecked rights): the users are only remembered, so that RestoreUsers finds them as
    // they were whatever the transfer's steps do.
    OdBase* own = GetParent();
    savedParentUserId = NO_SAVED_USER;
    savedUserId = NO_SAVED_USER;
    savedParentUser = OdString();
    savedUser = OdString();
    if (own && own->GetAdmin() && own->AuthorizationEnabled() == 1)
        own->GetCurrentUser(savedParentUser, savedParentUserId);
    if (GetAdmin() && AuthorizationEnabled() == 1) GetCurrentUser(savedUser, savedUserId);
    return 0;
}

int OdWorkspace::RestoreUsers() {
    OdBase* own = GetParent();
    if (own && own->GetAdmin() && savedParentUserId != NO_SAVED_USER)
        own->GetAdmin()->SetCurrentUser(savedParentUser, savedParentUserId);
    if (GetAdmin() && savedUserId != NO_SAVED_USER)
        GetAdmin()->SetCurrentUser(savedUser, savedUserId);
    return 0;
}

int OdWorkspace::BeginTransfer() {
    if (flags & CHECKOUT_RUNNING) return OdERR_CHECKOUT_RUNNING;
    OdBase* own = GetParent();
    if (!own) return OdERR_WS_NO_PARENT;
    SwitchUsers();
    int r = 0;
    switch (KindOf(this, own)) {
    case LevelKind::Database:
        r = BeginTransaction(nullptr);
        if (r >= 0) {
            const int parentLevel = own->BeginTransaction(nullptr);
            if (parentLevel < 0) {
                AbortTransaction();
                r = parentLevel;
            }
        }
        break;
    case LevelKind::Object: {
        OdTransaction* transaction = CurrentTransaction();
        if (!transaction || !transaction->GetResource(own)) {
            r = kNoResource;
            break;
        }
        transaction->Begin();
        break;
    }
    case LevelKind::Local: {
        TransactionManager* mine = InternalTransaction();
        TransactionManager* theirs = own->InternalTransaction();
        if (!mine || !theirs) {
            r = OdERR_NOT_OPENED;
            break;
        }
        r = mine->Begin(0);
        if (r >= 0) {
            const int parentLevel = theirs->Begin(0);
            if (parentLevel < 0) {
                mine->Abort(0);
                r = parentLevel;
            }
        }
        break;
    }
    }
    if (r < 0) {
        RestoreUsers();
        return r;
    }
    return 0;
}

int OdWorkspace::CommitTransfer() {
    OdBase* own = GetParent();
    int r = 0;
    if (!own) {
        r = OdERR_WS_NO_PARENT;
    } else {
        switch (KindOf(this, own)) {
        case LevelKind::Database:
            r = own->CommitTransaction();
            if (r >= 0 || r == kLevelZero)
                r = CommitTransaction();
            else
                AbortTransaction();
            break;
        case LevelKind::Object:
            r = CurrentTransaction() ? CurrentTransaction()->Commit() : kNoResource;
            break;
        case LevelKind::Local: {
            TransactionManager* mine = InternalTransaction();
            TransactionManager* theirs = own->InternalTransaction();
            r = theirs ? theirs->Commit(0) : OdERR_NOT_OPENED;
            if (r >= 0 || r == kLevelZero)
                r = mine ? mine->Commit(0) : OdERR_NOT_OPENED;
            else if (mine)
                mine->Abort(0);
            break;
        }
        }
    }
    if (r == kLevelZero) r = 0;
    RestoreUsers();
    return r > 0 ? 0 : r;
}

int OdWorkspace::AbortTransfer() {
    if (OdBase* own = GetParent()) {
        switch (KindOf(this, own)) {
        case LevelKind::Database:
            own->AbortTransaction();
            AbortTransaction();
            break;
        case LevelKind::Object:
            if (CurrentTransaction()) CurrentTransaction()->Abort();
            break;
        case LevelKind::Local:
            if (TransactionManager* theirs = own->InternalTransaction()) theirs->Abort(0);
            if (TransactionManager* mine = InternalTransaction()) mine->Abort(0);
            break;
        }
    }
    RestoreUsers();
    return 0;
}

// ---- what the parent allows to be written back ------------------------------------------------

int OdWorkspace::MayWriteBack(const OdRef& object) {
    OdAdmin* admin = GetAdmin();
    OdBase* own = GetParent();
    if (!admin || !own) return OdERR_NOT_OPENED;
    // A new object of the workspace is created in the parent under the caller's rights there.
    if (!admin->IsBelowFirstUserSurr(object.GetObjId())) return 0;
    OdDateTime created;
    if (const int r = admin->GetCreationTime(created); r != 0) return r;
    OdString user;
    int16_t userId = 0;
    own->GetCurrentUser(user, userId);
    if (!OdIsCheckedOutTo(own, object, created, user)) return kNoRight;
    // The object is written over with its identity: the parent reads it first, so that the
    // write finds the record in its cache (a process that never read it has none).
    OdObject* stored = nullptr;
    OdRef where(object.GetObjId(), 0, object.GetClassId());
    OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
    OdWatchSpec noWatch;
    if (OdMgr* parentMgr = own->GetMgr();
        parentMgr && parentMgr->Get(stored, where, own, &noLock, &noWatch) == 0 && stored)
        stored->Forget();
    return 0;
}

// Deletes the parent's object of a deleted mark of this workspace once the parent's check-out of
// it is confirmed to be this workspace's: the check-out is released, the object deleted and the
// check-out property removed. 0 (also when the object was gone already) or the failure.
int OdWorkspace::DeleteInParent(const OdRef& object) {
    OdBase* own = GetParent();
    OdMgr* parentMgr = own ? own->GetMgr() : nullptr;
    if (!parentMgr) return OdERR_NOT_OPENED;
    // A mark names its object in the workspace's own terms; any other database number is a
    // damaged record and reaches no other database.
    if (object.GetDatabase() != 0) return kIllegalParam;
    if (const int allowed = MayWriteBack(object); allowed != 0) return allowed;
    // The persistent lock goes first: a lock left on the object would write the record again
    // when it is released.
    OdFootPrintList released;
    released.Append(OdFootPrint(object, object));
    OdCheckOutSpec owner;
    if (OdAdmin* admin = GetAdmin()) admin->GetCreationTime(owner.workspaceId);
    int r = parentMgr->UnCheck(&released, OdFLAT, kCheckInLockMode, &owner);
    if (r < 0 && r != kNotFound) return r;
    OdOnDemand inParent(object, own);
    r = inParent.Delete(OdFLAT);
    if (r == kNotFound) r = 0;
    // The object is gone: so is its check-out, with the persistent lock that goes with it.
    OdObjectSet checkOuts(OdINDIRECT, OdCSET, own);
    if (r == 0) r = OdQueryCheckOuts(own, object, checkOuts);
    const uint32_t found = r == 0 ? checkOuts.GetNum() : 0;
    for (uint32_t i = 0; r == 0 && i < found; ++i) {
        OdObject* property = nullptr;
        if (checkOuts.Get(property, static_cast<long>(i), OdSTART) != 0 || !property) break;
        r = property->Delete(OdDEEP);
        checkOuts.Unget(property);
    }
    checkOuts.Clear();
    return r;
}

// ---- writing back ----------------------------------------------------------------------------------

int OdWorkspace::TransferAll(unsigned short lockMode) {
    OdBase* own = GetParent();
    OdMgr* parentMgr = own ? own->GetMgr() : nullptr;
    OdMgr* mine = GetMgr();
    if (!parentMgr || !mine) return OdERR_NOT_OPENED;
    const unsigned short transferFlags = (flags & CHECKIN_RUNNING) ? kCheckInFlags : kWriteBackFlags;
    int collected = 0;
    OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
    OdWatchSpec noWatch;

    // Deletions: the first mark again and again, until none is left. A mark whose deletion
    // fails stays, and the failure ends the write-back (the mark would be found once more).
    {
        OdDeletedPropertyAllSet marks(this);
        for (;;) {
            OdDeletedProperty* mark = nullptr;
            int r = marks.Get(mark, 0, OdSTART, &noLock, &noWatch);
            if (r != 0) {
                if (r != kEndOfSet) return r;
                break;
            }
            r = DeleteInParent(mark->GetObjRef());
            if (r == 0) r = mark->Delete(OdFLAT);
            marks.Unget(mark, &noLock, &noWatch);
            if (r < 0) return r;
        }
    }

    // Changed and new objects, in two walks: first the objects that came from the parent, which
    // keep their identity there (with what they reach), then the objects made here, which get
    // new ids in the parent (what they reach of the first walk is found in the footprints).
    checkOutFootPrints.Clear();
    OdAdmin* admin = GetAdmin();
    for (const bool fromParent : {true, false}) {
        OdAllSet everything(this, nullptr);
        OdObject* object = nullptr;
        for (int r = everything.Get(object, 0, OdSTART, &noLock, &noWatch); r != kEndOfSet;
             r = everything.Get(object, 1, OdCURRENT, &noLock, &noWatch)) {
            // An object that cannot be had (moved, locked, no right) is passed over.
            if (r < 0 && !Tolerated(r)) return r;
            if (r < 0 || !object) continue;
            int written = 0;
            OdRef ref;
            object->GetRef(ref);
            const bool parents = admin && admin->IsBelowFirstUserSurr(ref.GetObjId());
            if (parents == fromParent && !IsKernelClass(object->GetClassId().GetClass()) &&
                !mine->IsCheckedOut(object) && checkOutFootPrints.Find(ref, nullptr) != 0) {
                written = MayWriteBack(ref);
                if (written == 0)
                    written = parentMgr->Transfer(
                        object, OdDEEP, &checkOutFootPrints,
                        static_cast<unsigned short>(transferFlags | (parents ? kSameIdentity : 0)),
                        nullptr, nullptr);
                if (written != 0 && written != OdWARN_ALREADY_EXISTS) collected = written;
            }
            everything.Unget(object, &noLock, &noWatch);
            object = nullptr;
            if (written < 0 && !Tolerated(written)) return written;
        }
    }

    if (collected != 0 || (flags & CHECKIN_RUNNING)) return collected;
    OdCheckOutSpec owner;
    if (const int r = MakeCheckOutSpec(GetClientName(), owner); r != 0) return r;
    return CheckOutAgain(lockMode, &owner);
}

int OdWorkspace::CheckOutAgain(unsigned short lockMode, OdCheckOutSpec* owner) {
    OdBase* own = GetParent();
    OdMgr* mine = GetMgr();
    OdAdmin* admin = GetAdmin();
    if (!own || !mine || !admin) return OdERR_NOT_OPENED;
    // Objects the workspace made got their place in the parent under new ids: the workspace
    // keeps a footprint of each. Objects that came from the parent kept their ids.
    updateFootPrints.Clear();
    for (uint32_t i = 0; i < checkOutFootPrints.GetCount(); ++i) {
        OdFootPrint written;
        if (checkOutFootPrints.Get(i, written) != 0) break;
        if (admin->IsBelowFirstUserSurr(written.oldRef.GetObjId())) continue;
        if (written.oldRef.GetObjId() == written.newRef.GetObjId()) continue;
        written.newRef = OdRef(written.newRef.GetObjId(), written.oldRef.GetDatabase(),
                               written.newRef.GetClassId());
        updateFootPrints.Append(written);
        newObjectFootPrints.Append(written);
    }
    int r = 0;
    const bool remote = GetCommMode() == OdCM_CLIENT;
    if (remote) {
        r = CommitTransaction();
        if (r < 0) {
            own->AbortTransaction();
            return r;
        }
    }
    if (updateFootPrints.GetCount() > 0 && !(flags & CHECKIN_RUNNING))
        r = mine->FootPrint(&updateFootPrints);
    if (remote) {
        if (r >= 0) r = BeginTransaction(nullptr);
        if (r < 0) {
            own->AbortTransaction();
            return r;
        }
    }
    if (r > 0) r = 0;
    if (flags & CHECKIN_OBJECT_RUNNING) return r;
    OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
    OdWatchSpec noWatch;
    for (uint32_t i = 0; r == 0 && i < updateFootPrints.GetCount(); ++i) {
        OdFootPrint written;
        if (updateFootPrints.Get(i, written) != 0) break;
        OdOnDemand inParent(written.newRef, own);
        OdObject* object = nullptr;
        r = inParent.Get(object, &noLock, &noWatch, 1);
        if (r != 0) break;
        OdFootPrintList fresh;
        unsigned short mode = lockMode;
        r = mine->Transfer(object, OdFLAT, &fresh, kCheckOutFlags, &mode, owner);
        if (r == OdWARN_ALREADY_EXISTS) r = 0;
        inParent.Unget(object, &noLock, &noWatch);
    }
    return r;
}

int OdWorkspace::TransferObject(OdObject* object, OdDepthMode depth, unsigned short lockMode) {
    OdBase* own = GetParent();
    OdMgr* parentMgr = own ? own->GetMgr() : nullptr;
    if (!object || !parentMgr) return OdERR_NOT_OPENED;
    const unsigned short transferFlags =
        (flags & CHECKIN_OBJECT_RUNNING) ? kCheckInFlags : kWriteBackFlags;
    OdRef ref;
    object->GetRef(ref);

    // An object deleted here is deleted in the parent, and its mark goes.
    {
        OdObjectSet marks(OdINDIRECT, OdCSET, this);
        int r = OdQueryDeletedMarks(this, ref, marks);
        if (r == 0 && marks.GetNum() == 1) {
            OdObject* element = nullptr;
            r = marks.Get(element, 0, OdSTART);
            if (r == 0 && element) {
                r = DeleteInParent(ref);
                if (r == 0) r = element->Delete(OdFLAT);
                marks.Unget(element);
            }
            marks.Clear();
            return r;
        }
        marks.Clear();
        if (r != 0) return r;
    }

    checkOutFootPrints.Clear();
    OdAdmin* admin = GetAdmin();
    const bool parents = admin && admin->IsBelowFirstUserSurr(ref.GetObjId());
    int r = MayWriteBack(ref);
    if (r == 0)
        r = parentMgr->Transfer(
            object, depth, &checkOutFootPrints,
            static_cast<unsigned short>(transferFlags | (parents ? kSameIdentity : 0)), nullptr,
            nullptr);
    if (r == OdWARN_ALREADY_EXISTS) r = 0;
    if (r != 0) return r;
    OdCheckOutSpec owner;
    if (const int made = MakeCheckOutSpec(GetClientName(), owner); made != 0) return made;
    return CheckOutAgain(lockMode, &owner);
}

// ---- update of the source and check-in --------------------------------------------------------

int OdWorkspace::WriteBackRefusal() {
    OdBase* own = GetParent();
    if (GetState() != OdOPENED) return OdERR_WS_NOT_OPEN;
    if (flags & CHECKOUT_RUNNING) return OdERR_CHECKOUT_RUNNING;
    if (!own) return OdERR_WS_NO_PARENT;
    if (own->_TransactionLevel() > 0 || _TransactionLevel() > 0) return OdERR_IN_TRANSACTION;
    return 0;
}

int OdWorkspace::UpdateSource(unsigned short lockMode) {
    MTXChecker workspaceLock("OdWorkspace::UpdateSourceS", 1, this);
    OdBase* own = GetParent();
    std::optional<MTXChecker> parentLock;
    if (own) parentLock.emplace("OdWorkspace::UpdateSourceD", 1, own);
    int r = WriteBackRefusal();
    if (r == 0) r = BeginTransfer();
    if (r != 0) return r;
    const int written = TransferAll(lockMode);
    int ended = written >= 0 ? CommitTransfer() : AbortTransfer();
    if (ended == kLevelZero) ended = 0;
    updateFootPrints.Clear();
    if (!(flags & CHECKIN_OBJECT_RUNNING)) newObjectFootPrints.Clear();
    return written < 0 ? written : ended;
}

int OdWorkspace::CheckIn() {
    MTXChecker workspaceLock("OdWorkspace::CheckInS", 1, this);
    OdBase* own = GetParent();
    std::optional<MTXChecker> parentLock;
    if (own) parentLock.emplace("OdWorkspace::CheckInD", 1, own);
    int r = WriteBackRefusal();
    if (r != 0) return r;

    // The record of this workspace in the parent, by name: exactly one, on a server this
    // process trusts and that can be reached.
    const OdString name = GetLogicalName();
    {
        OdPersistentWorkspaceAllSet list(own);
        OdClassId recordClass = OdPersistentWorkspace::ClassIdentifier.GetLocalClassId();
        OdPersistentWorkspaceQuery query(own, &recordClass, OdQUERY_PREFIX);
        OdObjectSet found(OdINDIRECT, OdCSET, own);
        r = query.SetworkspaceName(name, 1);
        if (r == 0) r = list.Query(&query, &found, nullptr, nullptr);
        if (r == 0 && found.GetNum() == 0) r = OdERR_WS_NAME_NOT_FOUND;
        if (r == 0 && found.GetNum() > 1) r = OdERR_WS_NAME_NOT_UNIQUE;
        OdString server;
        if (r == 0) {
            OdObject* element = nullptr;
            r = found.Get(element, 0, OdSTART);
            if (r == 0 && element) {
                auto* record = static_cast<OdPersistentWorkspace*>(
                    element->GetAddressPoint(OdPersistentWorkspace::ClassIdentifier));
                if (record) server = record->workspaceServer;
                found.Unget(element);
            }
        }
        found.Clear();
        if (r == 0 && !IsTrustedServer(server, *own)) r = kIllegalParam;
        if (r == 0) {
            OdBase probe;
            r = probe.Connect(server);
            if (r >= 0) probe.DisConnect();
        }
    }
    if (r == 0 && (flags & CHECKIN_RUNNING)) r = OdERR_CHECKIN_RUNNING;
    if (r != 0) return r;

    flags |= CHECKIN_RUNNING;
    {
        OdCheckOutPropertyAllSet furtherOut(this);
        OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
        OdWatchSpec noWatch;
        OdCheckOutProperty* property = nullptr;
        const int first = furtherOut.Get(property, 0, OdSTART, &noLock, &noWatch);
        if (first == 0) {
            furtherOut.Unget(property, &noLock, &noWatch);
            r = OdERR_CHECKOUT_RUNNING;
        } else if (first != kEndOfSet) {
            r = first;
        }
    }
    if (r == 0) r = UpdateSource(kCheckInLockMode);
    if (r > 0) r = 0;
    if (r == 0) {
        r = DisConnect();
        if (r == 0) r = own->DiscardWorkspace(name);
    }
    flags &= static_cast<uint16_t>(~CHECKIN_RUNNING);
    return r;
}
