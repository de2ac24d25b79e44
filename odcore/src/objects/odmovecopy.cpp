// Objects leaving their database for another open one (move with footprints, copy), and the
// reference side of databases: opening the database a foreign reference names, following a
// footprint to the object's new database, re-binding to another database.
#include <odcore/odobject.h>
#include <odcore/odondemand.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odfootprint.h>
#include <odcore/odinit.h>
#include <odcore/odmgr.h>
#include <odcore/odptr2surr.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include <odstore/transact.h>

#include "odtransferframe.h"
#include "odtxnscope.h"

namespace {

constexpr int kIllegalParam = -2002;        // "a parameter has an illegal value"
constexpr int kDatabaseNotFound = -2031;    // "the database was not found"
constexpr int kNoResource = -4004;          // "no transaction resource available"
constexpr unsigned short kMoveFlags = 0x0000;
constexpr unsigned short kCopyFlags = 0x018A;
constexpr unsigned short kCopyKeepingIds = 0x018B;
// What the repair-link function answers for a database that is not there, or that is gone for
// good (the reference is cleared).
constexpr int kRepairNotFound = 2;
constexpr int kRepairInvalidate = 4;

OdTransactionBehavior Behavior() {
    OdRoot* root = OdBase::ODAX() ? *OdBase::ODAX() : nullptr;
    return root ? root->GetTransactionBehavior() : OdHANDLE_TRANSACTIONS;
}

bool MovesReferencedObjects(OdDepthMode depth) { return depth == OdNO_ONDEMAND || depth == OdDEEP; }

// The footprints to leave at the source, each new reference with the record address its object
// got in the target (known once the object was written there), so that an old reference still
// finds the object after it moved on again and its record there became a footprint too.
void WithRecordAddresses(const OdFootPrintList& transferred, OdMgr& target,
                         OdFootPrintList& recorded) {
    for (uint32_t i = 0; i < transferred.GetCount(); ++i) {
        OdFootPrint footprint;
        if (transferred.Get(i, footprint) != 0) break;
        OdObject* moved = nullptr;
        if (footprint.newRef.GetObjId().GetBlock() == 0 &&
            target.IsInMemory(footprint.newRef.GetObjId(), moved, nullptr) && moved) {
            OdObjId id = footprint.newRef.GetObjId();
            id.SetBlock(moved->GetObjId().GetBlock());
            footprint.newRef = id;
        }
        recorded.Append(footprint);
    }
}

}  // namespace

// ---- moving and copying --------------------------------------------------------------------------

int OdObject::Move(OdBase* target, OdDepthMode depth) {
    OdFootPrintList footprints;
    OdBase* source = GetBase();
    if (!source || !target) return OdERR_NOT_ASSIGNED;
    if (!MovesReferencedObjects(depth)) return kIllegalParam;
    if (target == source) return 0;
    if (Behavior() != OdHANDLE_TRANSACTIONS &&
        (!GetTransaction() || !GetTransaction()->GetResource(target)))
        return kNoResource;
    OdMgr* targetMgr = target->GetMgr();
    if (!targetMgr) return OdERR_NOT_ASSIGNED;

    OdTransactionScope txn(GetTransaction(), source);
    if (txn.Result() != 0) return txn.Result();
    MTXChecker lock("OdObject::Move", 1, source);
    TransferFrame frame(source, target);
    if (const int r = frame.Begin(); r < 0) return r;
    const int r = targetMgr->Transfer(this, depth, &footprints, kMoveFlags, nullptr, nullptr);
    if (OdAdmin* admin = source->GetAdmin()) admin->Sync();
    int failed = frame.CommitRemoteTarget(r);
    if (r >= 0 && failed >= 0) {
        // Old references to the objects now lead to their new place.
        OdMgr* sourceMgr = source->GetMgr();
        OdFootPrintList recorded;
        WithRecordAddresses(footprints, *targetMgr, recorded);
        failed = sourceMgr ? sourceMgr->FootPrint(&recorded) : OdERR_NOT_ASSIGNED;
    }
    return frame.End(r, failed);
}

int OdObject::Copy(OdBase* target, OdDepthMode depth, int idMode) {
    if (!MovesReferencedObjects(depth)) return kIllegalParam;
    const bool keepIds = idMode == -1 || idMode == -2;
    if (idMode == -2) depth = OdFLAT;
    OdBase* source = GetBase();
    if (!source || !target) return OdERR_NOT_ASSIGNED;
    if (target == source) return 0;
    OdMgr* targetMgr = target->GetMgr();
    if (!targetMgr) return OdERR_INTERNAL_DETAILS;
    // The copy enters the target under the target's current transaction: objects of the target
    // already in memory there could be confused with the copies.
    OdPtr2Surr* inMemory = targetMgr->Surrs();
    if (!inMemory) return kNoResource;
    if (inMemory->GetCount() > 0) return OdERR_INTERNAL_DETAILS;
    if (!GetTransaction() || !GetTransaction()->GetResource(target)) return kNoResource;

    OdTransactionScope txn(GetTransaction(), source);
    if (txn.Result() != 0) return txn.Result();
    MTXChecker lock("OdObject::Copy", 1, source);
    TransferFrame frame(source, target);
    if (const int r = frame.Begin(); r < 0) return r;
    OdFootPrintList footprints;
    const int r = targetMgr->Transfer(this, depth, &footprints,
                                      keepIds ? kCopyKeepingIds : kCopyFlags, nullptr, nullptr);
    if (OdAdmin* admin = source->GetAdmin()) admin->Sync();
    const int failed = frame.CommitRemoteTarget(r);
    return frame.End(r, failed);
}

// ---- references into other databases ---------------------------------------------------------

int OdOnDemand::OpenForeignBase() {
    OdBase* holder = parentResource.GetBase();
    if (!holder) return OdERR_FOREIGN_UNRESOLVED;
    int status = 0;
    OdBase* child = holder->OpenChildById(static_cast<int16_t>(ref.GetDatabase()), status);
    if (!child) {
        if (status == kRepairNotFound) return kDatabaseNotFound;
        if (status == kRepairInvalidate) {
            // The database is gone for good: the reference no longer names anything.
            ref = OdObjId();
            ref = static_cast<uint16_t>(0);
        }
        return OdERR_FOREIGN_UNRESOLVED;
    }
    OdTransaction* transaction = nullptr;
    if (Behavior() == OdHANDLE_TRANSACTIONS) {
        transaction = child->OwnTransaction();
    } else {
        transaction = parentResource.GetTransaction();
        // A child met again is already a resource of the transaction.
        if (transaction && !transaction->GetResource(child))
            transaction->RegisterResource(child, nullptr);
    }
    OdTransactionResource* bound = transaction ? transaction->GetResource(child) : nullptr;
    if (!bound) return OdERR_FOREIGN_UNRESOLVED;
    resource = bound;
    return 0;
}

int OdOnDemand::FollowFootPrint(uint16_t shortDatabaseId) {
    // A foreign reference follows only while the database holding it is known.
    if (shortDatabaseId != 0 && parentResource.IsEmpty()) return OdERR_OBJECT_MOVED;
    // The footprint's new short id was given by the database that holds the footprint: that
    // database resolves it (an object moved twice is found through both databases' directories).
    parentResource = resource;
    if (ref.GetDatabase() == 0) return 0;
    resource.Bind(nullptr);
    return OpenForeignBase();
}

int OdOnDemand::Rebind(OdBase* other) {
    OdTransaction* transaction = resource.GetTransaction();
    if (Behavior() != OdHANDLE_TRANSACTIONS && transaction && !transaction->GetResource(other))
        transaction->RegisterResource(other, nullptr);
    OdTransactionResource* bound = transaction ? transaction->GetResource(other) : nullptr;
    // Under handle transactions each database has its own: the other's current one.
    if (!bound && other) bound = other->CurrentTransactionResource();
    resource = bound;
    return 0;
}

OdString OdOnDemand::GetServerName() const {
    OdBase* base = GetBase();
    return base ? base->GetServer() : OdString();
}

OdString OdOnDemand::GetDatabaseName() const {
    OdBase* base = GetBase();
    return base ? base->GetLogicalName() : OdString();
}
