// Transfer of objects between databases (move, copy, check-out, check-in), the footprints a
// move leaves in its source, and the persistent check-out locks of the source (odmgr.h).
//
// A transfer is a store pass of the target database's object manager: the first transfer of an
// operation owns storePass and empties it at its end; the transfers the description's transfer
// writer starts for referenced objects (with the same footprint list) find the objects already
// written there. The footprint list pairs every transferred object's old reference with its new
// one; the writer rewrites references to objects already transferred from it.
//
// Ids below the target's first user object id (its administration object keeps it) were taken
// over from elsewhere: such an object keeps its identity under 0x0001 alone, and a check-in
// skips it unless the target holds its check-out.
#include <odcore/odmgr.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odclassdict.h>
#include <odcore/odfootprint.h>
#include <odcore/odlockspec.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobject.h>
#include <odcore/odperslock.h>
#include <odcore/odrootrecords.h>
#include <odcore/odptr2surr.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include <algorithm>
#include <cstddef>

#include "odmgrframe.h"
#include "odmgrstoreform.h"
#include "odobjectguards.h"

namespace {

constexpr unsigned short kKeepIdentity = 0x0001;
constexpr unsigned short kSkipExisting = 0x0008;
constexpr unsigned short kCheckOut = 0x0010;
constexpr unsigned short kCheckIn = 0x0020;
constexpr unsigned short kKeepDatabaseNumber = 0x0040;
constexpr unsigned short kCopy = 0x0080;
constexpr unsigned short kForceIdentity = 0x0100;

constexpr int kSkipped = 2401;  // "object or subobject was not copied, because it already
                                // exists in the destination database"

bool SameIdentity(const OdObjId& a, const OdObjId& b) {
    return a.GetLow() == b.GetLow() && a.GetHigh() == b.GetHigh();
}

// Whether an id lies below the first object id handed to a user object of the database.
bool BelowFirstUserId(OdAdmin* admin, const OdObjId& id) {
    return admin && admin->IsBelowFirstUserSurr(id);
}

uint32_t TransactionIdentity(const OdBase* base) {
    const OdTransaction* t = base ? base->CurrentTransaction() : nullptr;
    return t ? t->GetIdentity() : 0;
}

// A checked-in object that keeps its identity overwrites its record in the target: when the
// target's cache holds an image of that record, the record is read into it again, so that image
// and the object's descriptor there are those of the stored record. 0 or the read's failure
// (-2017, a record that is gone, counts as nothing to read).
int RereadCachedRecord(OdBucket* bucket, OdBase* target, const OdRef& ref) {
    OdMgr* manager = target ? target->GetMgr() : nullptr;
    if (!manager) return OdERR_NO_DATABASE;
    OdTransactionResource* resource = target->CurrentTransactionResource();
    OdPersClassBuffer cached(manager->GetBuffers(), TransactionIdentity(target),
                             target->GetTypeMgr());
    unsigned short ok = 0, hit = 0;
    OdObjId id = ref.GetObjId();
    cached.Register(ok, id, hit, static_cast<int16_t>(resource ? resource->GetLevel() : 0),
                    OdREG_READ, 1);
    if (!ok || !hit) return 0;
    OdRef stored(ref);
    stored = static_cast<uint16_t>(0);
    // hit 0: the image is filled from the data file again.
    const int r = bucket->Get(&cached, stored, nullptr, nullptr, 0, 0, nullptr, 0, nullptr,
                              nullptr, nullptr, nullptr, 0);
    return r == OdERR_OBJECT_DELETED ? 0 : r;
}

}  // namespace

// ---- footprints and check-out in the source ------------------------------------------------------

int OdMgr::FootPrint(OdFootPrintList* footprints) {
    if (!footprints) return OdERR_ILLEGAL_PARAMETER;
    // Nothing moved: nothing to leave behind (the bucket answers the same).
    if (footprints->GetCount() == 0) return 0;
    OdManagerSection section(this);
    OdFootPrint first;
    if (const int r = footprints->Get(0u, first); r != 0) return r;
    OdBucket* bucket = nullptr;
    if (const int r = GetBucket(first.oldRef.GetClassId(), bucket, 1); r != 0) return r;
    return bucket->FootPrint(*footprints);
}

int OdMgr::CheckOut(OdRef& ref, OdDepthMode depth, unsigned short lockMode,
                    OdCheckOutSpec* checkOut) {
    OdManagerSection section(this);
    OdBucket* bucket = nullptr;
    if (const int r = GetBucket(ref.GetClassId(), bucket, 1); r != 0) return r;
    OdLockSpec request(lockMode, depth, 1);
    return bucket->CheckOut(ref, &request, checkOut);
}

int OdMgr::UnCheck(OdFootPrintList* footprints, OdDepthMode depth, unsigned short lockMode,
                   OdCheckOutSpec* checkOut) {
    if (!footprints || footprints->GetCount() == 0) return 0;
    OdManagerSection section(this);
    OdFootPrint first;
    if (const int r = footprints->Get(0u, first); r != 0) return r;
    OdBucket* bucket = nullptr;
    if (const int r = GetBucket(first.oldRef.GetClassId(), bucket, 1); r != 0) return r;
    OdLockSpec request(lockMode, depth, 1);
    return bucket->UnCheck(*footprints, &request, checkOut);
}

// ---- transfer ------------------------------------------------------------------------------------

int OdMgr::Transfer(OdObject* object, OdDepthMode depth, OdFootPrintList* footprints,
                    unsigned short flags, unsigned short* lockMode, OdCheckOutSpec* checkOut) {
    if (!object) return OdERR_ILLEGAL_PARAMETER;
    OdBase* target = GetDatabase();
    OdBase* source = object->GetBase();
    if (source == target) return 0;
    if (!target || !target->GetDictionary()) return OdERR_NO_DATABASE;
    // Being transferred further up in this operation.
    if (object->isVisited()) return 0;
    OdFootPrintList ownList;
    if (!footprints) footprints = &ownList;

    object->setVisitedFlag();
    const OdObjId oldId = object->GetObjId();
    OdRef oldRef;
    object->GetRef(oldRef);
    OdMgr* sourceMgr = source ? source->GetMgr() : nullptr;
    const bool keepIdentity = (flags & kKeepIdentity) != 0 &&
                              ((flags & kForceIdentity) != 0 || BelowFirstUserId(admin, oldId));
    int r = 0;
    bool transferredBefore = false;

    // Transferred earlier in this operation: a moved object stands for the one made then. A
    // copy stays with its source in any case (identity kept or not): the copy made then is
    // the one the target keeps.
    if (uint32_t position = 0; footprints->Find(oldRef, &position) == 0) {
        transferredBefore = true;
        OdFootPrint earlier;
        footprints->Get(position, earlier);
        if ((flags & kCopy) == 0) {
            OdObject* present = nullptr;
            if (!IsInMemory(earlier.newRef.GetObjId(), present, nullptr)) {
                if (sourceMgr) {
                    OdManagerSection sourceSection(sourceMgr);
                    sourceMgr->Drop(object);
                }
                object->resource = target->CurrentTransactionResource();
                object->objId = earlier.newRef.GetObjId();
                object->pHandle = nullptr;
                OdPtr2SurrTuple* tuple = nullptr;
                AssignObjId(object, tuple);
            }
        }
        r = kSkipped;
    }
    if (r == 0 && (flags & kSkipExisting) != 0 && (flags & kKeepIdentity) != 0 &&
        IsStored(oldRef))
        r = kSkipped;
    if (r == 0 && (flags & kCheckIn) != 0 && BelowFirstUserId(admin, oldId) &&
        !OdHoldsCheckOutProperty(target, oldRef))
        r = kSkipped;
    bool checkedOut = false;
    if (r == 0 && (flags & kCheckOut) != 0) {
        if (!lockMode || !checkOut)
            r = OdERR_BUCKET_ILLEGAL_CALL;
        else
            r = sourceMgr ? sourceMgr->CheckOut(oldRef, OdFLAT, *lockMode, checkOut)
                          : OdERR_NO_DATABASE;
        checkedOut = r >= 0;
    }

    // Into the target. A copy (0x0080) stays in the source's map meanwhile and goes back to its
    // source afterwards, whatever happens; in the target it has its own id or a new one.
    OdRef newRef;
    OdTransactionResourceHandle sourceResource = object->GetResource();
    const bool copy = (flags & kCopy) != 0;
    bool returnToSource = false;
    if (r == 0) {
        returnToSource = copy;
        if (!copy && !keepIdentity) {
            object->UnAssign();
            r = object->_Assign(target, nullptr);
        } else if (!copy) {
            r = object->ReAssign(target);
        } else {
            if (keepIdentity)
                object->objId.SetBlock(0);
            else
                object->objId = OdObjId();
            object->resource = target->CurrentTransactionResource();
            OdPtr2SurrTuple* tuple = nullptr;
            r = object->resource.IsEmpty() ? OdERR_NO_TRANS_RESOURCE
                                           : AssignObjId(object, tuple);
            if (r >= 0 && !object->IsIdentified()) r = OdERR_OBJECT_NOT_ASSIGNED;
        }
        if (r >= 0) {
            r = 0;
            object->pHandle = nullptr;
            object->GetRef(newRef);
        }
        if (r == 0 && keepIdentity && (flags & kCheckIn) != 0) {
            OdBucket* bucket = nullptr;
            OdMetaPersClass* desc = nullptr;
            if (GetBucket(oldRef.GetClassId(), bucket, 1) != 0)
                r = OdERR_BUCKET_NOT_FOUND;
            else if (bucket->GetClassDesc(oldRef.GetClassId(), desc) != 0 || !desc)
                r = OdERR_BUCKET_NO_CLASSDESC;
            if (r == 0) r = RereadCachedRecord(bucket, target, newRef);
        }
    }

    // Write it.
    if (r == 0) {
        OdManagerSection section(this);
        const bool firstOfPass = storePass.empty();
        const bool written =
            std::any_of(storePass.begin(), storePass.end(), [&](OdPtr2SurrTuple* e) {
                return SameIdentity(e->id, newRef.GetObjId());
            });
        if (written) {
            r = kSkipped;
        } else {
            OdObject* inMemory = nullptr;
            OdPtr2SurrTuple* entry = nullptr;
            IsInMemory(newRef.GetObjId(), inMemory, &entry);
            if (!entry || inMemory != object) {
                r = OdERR_OBJECT_NOT_ASSIGNED;
            } else {
                storePass.push_back(entry);
                storePassBlocks.push_back(object->GetObjId().GetBlock());
                OdMetaType* desc = nullptr;
                OdClassDict* dict = target->GetDictionary();
                if (dict->GetDescByVersion(desc, newRef.GetClassId()) != 0 || !desc ||
                    desc->linkState != 2) {
                    r = OdERR_DESC_INCOMPLETE;
                } else {
                    entry->classHandle = desc->handle;
                }
                if (r == 0 && (flags & (kCheckOut | kCheckIn | kKeepDatabaseNumber)) == 0 &&
                    source) {
                    int16_t shortId = -1;
                    source->GetDatabaseId(target, shortId, 1);
                    if (shortId > 0) newRef = static_cast<uint16_t>(shortId);
                }
                if (r == 0) r = footprints->Append(OdFootPrint(oldRef, newRef));
                if (r == 0) {
                    entry->inWork = 1;
                    r = StoreTransferred(object, entry, depth, footprints, flags, lockMode,
                                         checkOut);
                    entry->inWork = 0;
                }
            }
        }
        if (firstOfPass) {
            storePass.clear();
            storePassBlocks.clear();
        }
    }

    if (returnToSource) {
        {
            OdManagerSection section(this);
            // The pass of an enclosing transfer must not keep the entry that Drop frees.
            OdObject* inMap = nullptr;
            OdPtr2SurrTuple* entry = nullptr;
            if (IsInMemory(object->GetObjId(), inMap, &entry) && inMap == object && entry) {
                for (size_t i = storePass.size(); i-- > 0;) {
                    if (storePass[i] != entry) continue;
                    storePass.erase(storePass.begin() + static_cast<std::ptrdiff_t>(i));
                    if (i < storePassBlocks.size())
                        storePassBlocks.erase(storePassBlocks.begin() +
                                              static_cast<std::ptrdiff_t>(i));
                }
            }
            Drop(object);
        }
        object->resource = sourceResource;
        object->objId = oldId;
        object->pHandle = nullptr;
    }
    // Whatever failed after the check-out (entering the target included) gives it up again.
    if (r < 0 && checkedOut && sourceMgr) {
        OdFootPrintList one;
        one.Append(OdFootPrint(oldRef, OdRef()));
        sourceMgr->UnCheck(&one, OdFLAT, *lockMode, checkOut);
    }
    object->clearVisitedFlag();
    if (transferredBefore && r == kSkipped) return 0;
    return r;
}

int OdMgr::StoreTransferred(OdObject* object, OdPtr2SurrTuple* entry, OdDepthMode depth,
                            OdFootPrintList* footprints, unsigned short flags,
                            unsigned short* lockMode, OdCheckOutSpec* checkOut) {
    OdBase* base = object->GetBase();
    OdRef ref;
    object->GetRef(ref);
    OdBucket* bucket = nullptr;
    if (GetBucket(ref.GetClassId(), bucket, 1) != 0) return OdERR_BUCKET_NOT_FOUND;
    OdMetaPersClass* desc = nullptr;
    if (bucket->GetClassDesc(ref.GetClassId(), desc) != 0 || !desc)
        return OdERR_BUCKET_NO_CLASSDESC;
    if (OdMetaPersClass* own = object->GetMetaType(); own && own->descid == ref.GetClassId())
        desc = own;
    if (desc->linkState != 2) return OdERR_DESC_INCOMPLETE;
    const bool outermost = storePass.size() == 1;
    const size_t passIndex = storePass.size() - 1;
    WorkerFrame frame;
    if (const int r = BeginFrame(frame, base, true, outermost); r != 0) return r;

    OdObjId id = ref.GetObjId();
    unsigned short hit = 0;
    OdPersClassBuffer buffer(buffers.get(), TransactionIdentity(base),
                             static_cast<int16_t>(frame.resource ? frame.resource->GetLevel() : 0),
                             id, desc->numVarMembers, desc->fixedDiskSize, hit, base->GetTypeMgr(),
                             static_cast<uint32_t>(depth));
    buffer.SetBase(base);
    int r = desc->TransferValue(desc->GetMemberBase(object), &buffer, OdSTORED_OBJECT_MODIFIER,
                                footprints, flags, lockMode, checkOut);
    const int warning = r > 0 ? r : 0;
    if (r >= 0) {
        r = 0;
        ref = OdClassId(ref.GetClassId().GetClass(), desc->descid.GetVersion());
        buffer.WriteHeader(OdRecordHeader(ref, entry->properties));
        if (entry->storedVersion != OdNOT_STORED_VERSION &&
            entry->storedVersion != desc->descid.GetVersion()) {
            // Written back in its stored version when the exception manager says so; the
            // record is written in any case.
            OdMetaType* stored = nullptr;
            const OdClassId storedId(ref.GetClassId().GetClass(), entry->storedVersion);
            OdClassDict* dict = base->GetDictionary();
            if (dict && dict->GetDescByVersion(stored, storedId) == 0 && stored &&
                stored->AsMetaPersClass()) {
                OdRef storedRef(ref);
                if (ConvertObject(nullptr, storedRef, stored->AsMetaPersClass(), &buffer, 2, 0) ==
                    0)
                    ref = storedRef.GetClassId();
            }
            entry->storedVersion = desc->descid.GetVersion();
        }
        r = bucket->Store(&buffer, ref);
        if (r == 0) TakeStoredAddress(object, entry, ref);
    }
    r = EndStoreFrame(frame, base, r, passIndex);
    return r == 0 ? warning : r;
}
