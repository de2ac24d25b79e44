// The workspace handle: attached to its parent at construction, checked against the parent when
// it opens, and the check-out bracket that keeps the file transactions of both databases in step.
#include <odcore/odworkspace.h>

#include <odcore/odadmin.h>
#include <odcore/odchecker.h>
#include <odcore/odmgr.h>

#include <odstore/transact.h>

#include "odbasenames.h"
#include "odworkspacerecords.h"

namespace {

// The creation time of an open database: 0, or -2008.
int CreationTime(OdBase* database, OdDateTime& time) {
    OdAdmin* admin = database ? database->GetAdmin() : nullptr;
    return admin ? admin->GetCreationTime(time) : OdERR_NOT_OPENED;
}

}  // namespace

OdWorkspace::OdWorkspace(OdBase* parentBase) { parent = parentBase; }

OdWorkspace::~OdWorkspace() {
    // A bracket left open would keep a file-transaction level of the parent begun.
    if (flags & CHECKOUT_RUNNING) AbortCheckOut();
    checkOutFootPrints.Clear();
    updateFootPrints.Clear();
    parent = nullptr;
}

int OdWorkspace::Open(const OdString& name, unsigned short mode, OdClassDict* dictionary,
                      unsigned short factories) {
    if (!parent.GetBase()) return OdERR_WS_NO_PARENT;
    MTXChecker lock("OdWorkspace::Open", 1, this);
    const int r = OdBase::Open(name, mode, dictionary, factories);
    if (r < 0) return r;
    if (!ParentIsValid(nullptr)) {
        OdBase::Close();
        return OdERR_WS_PARENT_MISMATCH;
    }
    return r;
}

int OdWorkspace::Close() {
    MTXChecker lock("OdWorkspace::Close", 1, this);
    if (flags & CHECKOUT_RUNNING) return OdERR_CHECKOUT_RUNNING;
    return OdBase::Close();
}

int OdWorkspace::ParentIsValid(OdBase* given) {
    MTXChecker lock("OdWorkspace::ParentIsValid_WS", 0, this);
    return CheckParent(given);
}

int OdWorkspace::CheckParent(OdBase* given) {
    OdBase* own = parent.GetBase();
    OdBase* candidate = given ? given : own;
    if (!given && own) {
        // Only to wait for a change of the parent that is running now.
        MTXChecker parentLock("OdWorkspace::ParentIsValid_DB", 0, own);
    }
    if (!candidate || candidate->GetState() != OdOPENED) return 0;
    // A handle attached to another parent does not belong to the one given.
    if (given && own && given != own) return 0;
    OdAdmin* admin = GetAdmin();
    if (!admin || GetState() != OdOPENED) return 0;
    OdString recordedName;
    OdDateTime recordedTime;
    if (admin->GetParentBase(recordedName, recordedTime) != 0) return 0;
    OdDateTime parentTime;
    if (CreationTime(candidate, parentTime) != 0) return 0;
    if (!(recordedTime == parentTime)) return 0;
    if (!OdSameName(recordedName, candidate->GetLogicalName())) return 0;
    OdDateTime ownTime;
    if (CreationTime(this, ownTime) != 0) return 0;
    uint32_t records = 0;
    return CountWorkspaceRecords(candidate, ownTime, records) == 0 && records > 0 ? 1 : 0;
}

int OdWorkspace::BeginCheckOut() {
    OdBase* source = parent.GetBase();
    MTXChecker workspaceLock("OdWorkspace::BeginCheckOutD", 1, this);
    MTXChecker parentLock("OdWorkspace::BeginCheckOutS", 1, source);
    int r = 0;
    if (flags & CHECKOUT_RUNNING) r = OdERR_CHECKOUT_RUNNING;
    if ((source && source->_TransactionLevel() > 0) || _TransactionLevel() > 0)
        r = OdERR_IN_TRANSACTION;
    if (r != 0) return r;
    if (!source || source->GetState() != OdOPENED || GetState() != OdOPENED)
        return OdERR_NOT_OPENED;
    TransactionManager* own = InternalTransaction();
    TransactionManager* theirs = source->InternalTransaction();
    if (!own || !theirs) return OdERR_NOT_OPENED;
    r = own->Begin(0);
    if (r < 0) return r;
    r = theirs->Begin(0);
    if (r < 0) {
        // Only the level begun here goes.
        own->Abort(0);
        return r;
    }
    SetFlags(CHECKOUT_RUNNING);
    return 0;
}

int OdWorkspace::CommitCheckOut() {
    OdBase* source = parent.GetBase();
    MTXChecker workspaceLock("OdWorkspace::CommitCheckOutD", 1, this);
    MTXChecker parentLock("OdWorkspace::CommitCheckOutS", 1, source);
    if (!(flags & CHECKOUT_RUNNING)) return OdERR_CHECKOUT_NOT_RUNNING;
    TransactionManager* own = InternalTransaction();
    TransactionManager* theirs = source ? source->InternalTransaction() : nullptr;
    const int32_t parentLevel = theirs ? theirs->GetLevel() : 0;
    int r = theirs ? theirs->Commit(0) : OdERR_NOT_OPENED;
    if (r < 0) {
        // A failed commit may have rolled its level back already; never one below it.
        if (theirs && theirs->GetLevel() == parentLevel) theirs->Abort(0);
        // The copies made in the workspace must not outlive the check-out marks the parent
        // threw away.
        if (own) own->Abort(0);
    } else if (own) {
        r = own->Commit(0);
    }
    checkOutFootPrints.Clear();
    ClearFlags(CHECKOUT_RUNNING);
    return r > 0 ? 0 : r;
}

int OdWorkspace::AbortCheckOut() {
    OdBase* source = parent.GetBase();
    MTXChecker workspaceLock("OdWorkspace::AbortCheckOutD", 1, this);
    MTXChecker parentLock("OdWorkspace::AbortCheckOutS", 1, source);
    if (!(flags & CHECKOUT_RUNNING)) return OdERR_CHECKOUT_NOT_RUNNING;
    int r = 0;
    if (checkOutFootPrints.GetCount() > 0) {
        OdCheckOutSpec owner;
        r = MakeCheckOutSpec(OdString(), owner);
        OdMgr* mgr = source ? source->GetMgr() : nullptr;
        if (r == 0) r = mgr ? mgr->UnCheck(&checkOutFootPrints, OdFLAT, OdWORKSPACE_LIST_LOCK, &owner)
                            : OdERR_NOT_OPENED;
        checkOutFootPrints.Clear();
    }
    if (TransactionManager* theirs = source ? source->InternalTransaction() : nullptr)
        theirs->Abort(0);
    if (TransactionManager* own = InternalTransaction()) own->Abort(0);
    ClearFlags(CHECKOUT_RUNNING);
    return r > 0 ? 0 : r;
}

int OdWorkspace::MakeCheckOutSpec(const OdString& clientName, OdCheckOutSpec& spec) {
    OdBase* source = parent.GetBase();
    if (!source) return OdERR_NOT_OPENED;
    OdDateTime created;
    if (const int r = CreationTime(this, created); r != 0) return r;
    OdString user;
    int16_t userId = 0;
    // Nobody logged in: the check-out names no user.
    if (source->GetCurrentUser(user, userId) < 0) user = OdString();
    spec = OdCheckOutSpec(created, clientName, user);
    return 0;
}
