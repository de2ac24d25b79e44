// Four smaller services of the local bucket: footprints of moved objects, check-out and its
// release, the access-rights records of the clients, and the check whether an index entry is
// served by a usable index service.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odclientrights.h>
#include <odcore/odfootprint.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexservice.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjmgr.h>
#include <odcore/odperslock.h>
#include <odcore/odqtree.h>

#include <odbasics/oderror.h>
#include <odstore/transact.h>

namespace {
constexpr int kEndOfFootPrints = -502;      // the end of a footprint list
}  // namespace

// ---- access-rights records ----

OdClientRightsList::~OdClientRightsList() {
    // The list owns its records. The link is read before the delete because it lies inside the
    // record being destroyed.
    while (first) {
        OdClientClassRight* following = first->next;
        delete first;
        first = following;
    }
}

// The list takes ownership of the record, which must not be on a list yet, since its link is
// cleared here. Client keys are not checked for duplicates.
void OdClientRightsList::Append(OdClientClassRight* record) {
    if (!record) return;
    record->next = nullptr;
    // Walking the links rather than the records makes the empty list an ordinary case: end then
    // still points at first.
    OdClientClassRight** end = &first;
    while (*end) end = &(*end)->next;
    *end = record;
}

// With duplicate keys the record appended earliest answers. It stays owned by the list.
OdClientClassRight* OdClientRightsList::Find(uint32_t clientKey) const {
    for (OdClientClassRight* record = first; record; record = record->next)
        if (record->clientKey == clientKey) return record;
    return nullptr;
}

// Unlinks the first record of the key through the link that leads to it, so the head needs no
// special case. Ownership passes to the caller, and later records with the same key stay.
OdClientClassRight* OdClientRightsList::Take(uint32_t clientKey) {
    for (OdClientClassRight** at = &first; *at; at = &(*at)->next) {
        if ((*at)->clientKey != clientKey) continue;
        OdClientClassRight* record = *at;
        *at = record->next;
        record->next = nullptr;
        return record;
    }
    return nullptr;
}

// Keeps exclusiveRights equal to the number of listed records with a rightsQuery.
// RemoveClientRights tests the same field again, so it must not change while the record is listed.
void OdLocalBucket::AddClientRights(OdClientClassRight* record) {
    if (!record) return;
    clientRights.Append(record);
    if (record->rightsQuery) ++exclusiveRights;
}

// Removes one record per call: a client added twice needs two calls.
void OdLocalBucket::RemoveClientRights(uint32_t clientKey) {
    OdClientClassRight* record = clientRights.Take(clientKey);
    if (!record) return;
    if (record->rightsQuery && exclusiveRights != 0) --exclusiveRights;
    delete record;
}

OdClientClassRight* OdLocalBucket::FindClientRights(uint32_t clientKey) const {
    return clientRights.Find(clientKey);
}

// ---- index-service check ----

int OdLocalBucket::CheckIndexService(OdIdxEntry* entry) {
    // The logical index id of the entry: the class's top-level index path made from it.
    OdMetaType* desc = classHandle ? classHandle->GetClassDesc() : nullptr;
    OdMetaPersClass* cls = desc ? desc->AsMetaPersClass() : nullptr;
    int16_t id = OdIDXMP_NO_INDEX;
    if (entry && cls) {
        OdIndexMP* path = nullptr;
        for (long i = 0; cls->GetIndexMP(path, i) == 0 && path; ++i) {
            // A path that has a parent is part of a longer one, so its id is not taken for the
            // entry.
            if (path->GetIdxEntry() == entry && !path->parent) {
                id = path->logicalIndexId;
                break;
            }
        }
    }
    // The 1 lets GetIdxSpecs open an index that is not open yet, so this check can itself open
    // one.
    OdIndexSpec* spec = id == OdIDXMP_NO_INDEX ? nullptr : GetIdxSpecs(id, 1);
    OdIndexService* service = spec ? spec->service : nullptr;
    if (!service) return OdERR_INDEX_SERVICE_INVALID;
    return service->cast2OdPositionalIndexService() || service->cast2OdStreamIndexService()
               ? 0
               : OdERR_INDEX_SERVICE_LOAD;
}

// ---- footprints ----

int OdLocalBucket::FootPrint(OdFootPrintList& list) {
    // The getter names cross over: GetLockManager yields the OdObjMgr, asked here for the
    // transaction level, and GetObjectManager the OdMgr, which finds the buckets.
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    if (!objects || !manager || !database) return OdERR_NO_DATABASE;
    // Outside a transaction the footprints of one call stand or fall together.
    TransactionManager* files = database->InternalTransaction();
    // Inside a running transaction no level is opened, and after a failure the footprints already
    // applied are left to that transaction.
    const bool ownLevel = files && objects->CurrentLevel() <= 0;
    if (ownLevel) {
        const int begun = files->Begin(0);
        if (begun < 0) return begun;
    }
    const OdClassId* own = classHandle ? classHandle->GetDescId() : nullptr;
    int r = 0;
    // Runs from the last footprint to the first. The unsigned counter stays one above the
    // position: a count of 3 reads 2, 1, 0, and an empty list reads nothing.
    for (uint32_t i = list.GetCount(); i > 0 && r == 0; --i) {
        OdFootPrint footPrint;
        r = list.Get(i - 1, footPrint);
        if (r != 0) break;
        if (own && footPrint.oldRef.GetClassId() == *own) {
            r = ApplyFootPrint(footPrint);
            continue;
        }
        OdBucket* bucket = nullptr;
        r = manager->GetBucket(footPrint.oldRef.GetClassId(), bucket, 1);
        if (r != 0) break;
        // Only a local bucket has ApplyFootPrint. Another kind ends the loop with an error, which
        // also aborts a level opened here.
        auto* local = dynamic_cast<OdLocalBucket*>(bucket);
        r = local ? local->ApplyFootPrint(footPrint) : OdERR_BUCKET_NOT_IMPLEMENTED;
    }
    // Must come before the choice below, or reaching the end of the list would abort the
    // footprints just applied.
    if (r == kEndOfFootPrints) r = 0;
    if (ownLevel) {
        if (r == 0) {
            r = files->Commit(0);
        } else {
            // The result of the abort is dropped so that the caller sees the error that caused it.
            files->Abort(0);
        }
    }
    return r > 0 ? 0 : r;
}

int OdLocalBucket::ApplyFootPrint(OdFootPrint& footPrint) {
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    if (!manager || !database) return OdERR_NO_DATABASE;
    OdRef old = footPrint.oldRef;
    // The old object has to go first, because the footprint is stored under the same identity.
    int r = Delete(old, OdFLAT, 0);
    if (r < 0) return r;
    // The footprint is a new record under the old identity.
    OdObjId id = footPrint.oldRef.GetObjId();
    // The block belongs to the record just deleted. The extent index compares identities without
    // it, so a look-up by the old identity can still find the footprint.
    id.SetBlock(0);
    footPrint.oldRef = id;
    OdPtr2SurrTuple* tuple = nullptr;
    auto* stored = new OdPersistentFootPrint(database, &id, tuple);
    stored->newRef = footPrint.newRef;
    r = manager->Store(stored, OdFLAT);
    stored->Forget();
    // Positive results become 0 because the loop in FootPrint goes on only while the result is
    // exactly 0.
    return r > 0 ? 0 : r;
}

// ---- check-out ----

int OdLocalBucket::CheckOut(OdRef& ref, OdLockSpec* spec, OdCheckOutSpec* checkOut) {
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!objects) return OdERR_NO_DATABASE;
    // The tree lock records the check-out of every object it grants a persistent lock on.
    OdLockDesc lock(spec, objects->CurrentTransaction(), OdCheckOutUserId(database));
    return LockWatchObject(ref, &lock, nullptr, nullptr, 0, nullptr, checkOut);
}

// Releases the listed objects in order and stops at the first negative result. Unlike FootPrint it
// opens no transaction level, so releases already made are not taken back here.
int OdLocalBucket::UnCheck(OdFootPrintList& list, OdLockSpec* spec, OdCheckOutSpec* checkIn) {
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    if (!objects || !manager || !database) return OdERR_NO_DATABASE;
    // Persistent locks belong to no transaction.
    OdLockDesc lock(spec, 0, OdCheckOutUserId(database));
    int r = 0;
    for (uint32_t i = 0; r >= 0; ++i) {
        OdFootPrint footPrint;
        if (list.Get(i, footPrint) != 0) break;
        OdRef old = footPrint.oldRef;
        OdObjDesc* descriptor = nullptr;
        if (objects->SearchInfo(old, descriptor) != 0) {
            // Read the object so that its descriptor exists.
            OdPersClassBuffer buffer(manager->GetBuffers(), objects->CurrentTransaction(),
                                     database->GetTypeMgr(), OdDEEP);
            unsigned short ok = 0, hit = 0;
            OdObjId id = old.GetObjId();
            buffer.Register(ok, id, hit, static_cast<int16_t>(objects->CurrentLevel()),
                            OdREG_READ_UPDATE, 1);
            // Register leaves ok at 0 when it gives no place for the object, which is then
            // reported as deleted without a read.
            r = ok ? ReadRecord(&buffer, old, nullptr, nullptr, 0, hit, nullptr, nullptr, 0)
                   : OdERR_OBJECT_DELETED;
            // The read may still leave no descriptor. The check-in step is then skipped, but the
            // unlock below is tried all the same.
            if (r >= 0 && objects->SearchInfo(old, descriptor) != 0) descriptor = nullptr;
        }
        if (r < 0) break;
        // A check-in takes the stored check-out away first: a user who may not release the
        // lock keeps it whole.
        if (checkIn && descriptor) {
            const int released = ReleasePersistentLock(nullptr, old, database, descriptor);
            if (released < 0) {
                r = released;
                break;
            }
        }
        // Each object gets a fresh copy, so whatever the unlock writes into its descriptor does
        // not reach the next one.
        OdLockDesc release(lock);
        r = objects->UnLockWatchTree(old, &release, nullptr, nullptr, 1);
    }
    return r;
}
