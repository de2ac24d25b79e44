// Records of a local bucket: reading an object's record image into the buffer cache (Get,
// GetRecords, ReadRecord), writing it as a new record or over the stored one (Store,
// WriteRecord), deleting it (Delete, DeleteRecord), and the queued operations of an open
// transaction (OdStoreOp, OdDeleteOp and the update list's AddStore / AddDelete), which reach
// the data file only when the outermost level commits.
//
// Order of a write, so that a failure leaves the object where it was: the record is written
// first, then its extent entry; an update whose extent entry cannot be renewed puts the old
// entry back before it reports the failure. Index entries: see odindexmaint.h.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odperslock.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odclassdict.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>
#include <odcore/odscanrun.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include "odblockcache_p.h"
#include "odextentwalk_p.h"
#include "odindexmaint.h"
#include "odlocalbucketof_p.h"
#include "odrefreshref_p.h"
#include "odtrackedfile_p.h"
#include "odwritingbucket_p.h"

#include <odbasics/memfile.h>
#include <odbasics/oderror.h>
#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odstore/tbfile.h>
#include <odsys/odmtobj.h>

#include <optional>
#include <thread>

namespace {

constexpr int kNoClassDesc = -2003;
constexpr int kDeletedOrNotStored = OdERR_OBJECT_DELETED;
constexpr int kKeyStored = -2028;
constexpr int kNoObjectEntry = -2050;
constexpr int kBlkNoRecordCall = -324;   // a record call found no record ...
constexpr int kBlkNoRecord = -328;       // ... because there is none at the id (BlkErr)
constexpr uint16_t kNoAccessCheck = OdRUNMODE_NO_ACCESS_CHECK | OdRUNMODE_REWRITE;
constexpr uint8_t kRecordKind = 0x04;    // the data file's mode byte for object records
// A read flag of GetRecords to its own ReadRecord, beside the OdREAD_* flags of odbucket.h: the
// access of this read was tested just before (same transaction, same access), so ReadRecord
// does not test it a second time. Taken off whatever a caller passes.
constexpr uint16_t kReadAccessTested = 0x4000;

uint32_t BlockOf(const OdRef& ref) { return ref.GetObjId().GetBlock(); }

void SetBlock(OdRef& ref, uint32_t block) {
    OdObjId id = ref.GetObjId();
    id.SetBlock(block);
    ref = OdRef(id, ref.GetDatabase(), ref.GetClassId());
}

OdMetaPersClass* PersClassOfHandle(OdMetaTypeHandle* handle) {
    if (!handle) return nullptr;
    int err = 0;
    OdMetaType* desc = handle->GetClassPtr(err, 1);
    return desc ? desc->AsMetaPersClass() : nullptr;
}

// Lets other readers of the image go on when this thread was filling it.
void FreeWaitLock(OdBufInfo* entry) {
    if (entry && entry->waitLock.Owner() == std::this_thread::get_id()) entry->waitLock.Exit();
}

OdRef HeaderRef(const OdRecordHeader& header, const OdRef& like) {
    OdObjId id(header.objectHigh, header.objectLow, BlockOf(like));
    return OdRef(id, 0, OdClassId(header.classNumber, header.classVersion));
}

// The descriptor a record write or delete works on: the caller's (a queued operation's), else the
// object manager's for the current transaction, made when missing, taken at the top of its
// nested levels (level: the object manager's current one). registration is RegisterClient's
// answer (0 for a given descriptor). 0, -2050 when there is none, or RegisterClient's refusal.
int RecordDescriptor(OdObjMgr* objects, const OdRef& ref, uint32_t transaction, int16_t level,
                     OdObjDesc* given, uint16_t access, uint16_t loadFlag,
                     OdMetaTypeHandle* classHandle, OdObjDesc*& desc, int& registration) {
    desc = given;
    registration = 0;
    if (!desc) {
        registration = objects->RegisterClient(ref, transaction, desc, nullptr, nullptr, access,
                                               loadFlag, classHandle, nullptr);
        if (registration < 0) return registration;
        if (level > 0 && desc) desc = desc->GetTop();
    }
    return desc ? 0 : kNoObjectEntry;
}

// Collects the record's references into the descriptor. When the object holds requests, they
// are carried over to the references as they are now (the ones added are locked and watched,
// the ones gone released), whatever made the read: requests that went along references the
// descriptor no longer names could never be released.
int ExtractReferencesOnRead(OdLocalBucket* bucket, OdMetaPersClass* cls,
                            OdPersClassBuffer* buffer, OdObjDesc* desc) {
    const uint16_t before = desc->flags;
    desc->flags |= OdDESC_REFS_READ;
    const int r = bucket->FollowWrittenReferences(desc, buffer, cls);
    if (r < 0) {
        if (!(before & OdDESC_REFS_READ)) desc->flags &= static_cast<uint16_t>(~OdDESC_REFS_READ);
        return r;
    }
    desc->flags = static_cast<uint16_t>(desc->flags & ~OdDESC_REFS_CHANGED);
    return 0;
}

// The extraction of a read into the descriptor (index keys, references), as the read flags and
// the process-wide setting ask. A reader of an image filled earlier extracts as its filler:
// it takes the image's wait lock (hit becomes 0, the read frees it), or waits for the thread
// holding it and looks again at what is still wanted. Index keys come only from an image that
// holds the stored record: a transaction level's private copy holds what is about to be
// written, and keys taken from it would hide the change from the index at the commit.
int ExtractOnRead(OdLocalBucket* bucket, OdMetaPersClass* cls, OdPersClassBuffer* buffer,
                  OdBufInfo* image, unsigned short& hit, OdObjDesc* desc,
                  unsigned short flags, uint16_t runningMode) {
    auto wanted = [&] {
        OdReadExtraction what = OdWantedOnRead(desc, flags, runningMode);
        if (image && image->level > 0) what.keys = false;
        return what;
    };
    OdReadExtraction what = wanted();
    if (!what.keys && !what.references) return 0;
    const std::thread::id me = std::this_thread::get_id();
    while (hit && image) {
        const std::thread::id previous = image->SetWaitForOtherThreadsIfAvailable();
        if (previous == std::thread::id()) {
            hit = 0;
            break;
        }
        if (previous == me) break;  // this thread fills it further up
        image->Wait();
        what = wanted();
        if (!what.keys && !what.references) return 0;
    }
    int r = 0;
    if (what.keys) {
        buffer->SkipHeader();
        r = OdExtractIndexKeys(cls, buffer, desc);
    }
    if (r == 0 && what.references) r = ExtractReferencesOnRead(bucket, cls, buffer, desc);
    return r;
}

// Whether two record headers give the same 12 stored bytes.
bool SameStoredHeader(const OdRecordHeader& a, const OdRecordHeader& b) {
    return a.objectLow == b.objectLow && a.objectHigh == b.objectHigh &&
           a.classNumber == b.classNumber && a.classVersion == b.classVersion &&
           a.properties == b.properties;
}

}  // namespace

// ---- shared pieces ----

int OdLocalBucket::ReviseDescriptor(OdObjDesc* desc) {
    if (!desc || !(desc->flags & OdDESC_ABORTED)) return 0;
    OdRef* known = desc->GetRef();
    if (BlockOf(*known) <= 1) {
        desc->flags = static_cast<uint16_t>(desc->flags & ~OdDESC_ABORTED);
        return 0;
    }
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!manager || !objects) return OdERR_NO_DATABASE;
    // Never under the object's own id: that image holds what is about to be written.
    OdPersClassBuffer scratch(manager->GetBuffers(), objects->CurrentTransaction(),
                              database ? database->GetTypeMgr() : nullptr);
    unsigned short ok = 0, hit = 0;
    OdObjId none;
    scratch.Register(ok, none, hit, static_cast<int16_t>(objects->CurrentLevel()), OdREG_READ, 1);
    if (!scratch.GetEntry()) return kDeletedOrNotStored;
    // What went stale with the rollback is extracted again from the stored record.
    unsigned short flags = OdREAD_FOR_DESCRIPTOR;
    if (desc->flags & OdDESC_KEYS_CHANGED) flags |= OdREAD_INDEX_KEYS;
    if (desc->flags & OdDESC_REFS_CHANGED) flags |= OdREAD_REFERENCES;
    const int r = RefreshDescriptor(desc, flags, &scratch, 0);
    if (r != kDeletedOrNotStored && r != OdERR_UNEXPECTED_OBJID) return r;
    // The record went with the rolled-back transaction; its block may hold another object now.
    SetBlock(*known, 0);
    desc->ClearRefs();
    desc->flags = static_cast<uint16_t>(
        desc->flags & ~(OdDESC_ABORTED | OdDESC_REFS_READ | OdDESC_KEYS_REGISTERED |
                        OdDESC_REFS_CHANGED | OdDESC_KEYS_CHANGED));
    return kDeletedOrNotStored;
}

int OdLocalBucket::CheckClassDesc(OdRef& ref, OdMetaPersClass*& cls, unsigned short exact) {
    if (cls && cls->descid == ref.GetClassId()) return 0;
    cls = PersClassOfHandle(classHandle);
    if (cls && cls->descid == ref.GetClassId()) return 0;
    if (cls && exact == 0 && cls->descid.GetClass() == ref.GetClassId().GetClass()) return 0;
    OdClassDict* dictionary = database ? database->GetDictionary() : nullptr;
    if (!dictionary && admin) dictionary = admin->GetDictionary();
    if (!dictionary) return cls ? 0 : kNoClassDesc;
    OdMetaType* found = nullptr;
    const int r = exact ? dictionary->GetDescByVersion(found, ref.GetClassId())
                        : dictionary->GetDescById(found, ref.GetClassId().GetClass());
    if (r != 0) return r;
    cls = found ? found->AsMetaPersClass() : nullptr;
    return cls ? 0 : kNoClassDesc;
}

// ---- reading ----

int OdLocalBucket::Get(OdPersClassBuffer* buffer, OdRef& ref, OdLockSpec* lock,
                       OdWatchSpec* watch, unsigned short forUpdate, unsigned short hit,
                       OdPCBufCollection* ship, unsigned short count, OdRef* more, int* results,
                       OdLockSpec* moreLock, OdWatchSpec* moreWatch, int32_t firstCallback) {
    return GetRecords(buffer, ref, lock, watch, forUpdate, hit, ship, count, more, results,
                      moreLock, moreWatch, firstCallback, 0);
}

int OdLocalBucket::GetRecords(OdPersClassBuffer* buffer, OdRef& ref, OdLockSpec* lock,
                              OdWatchSpec* watch, unsigned short forUpdate, unsigned short hit,
                              OdPCBufCollection* ship, unsigned short count, OdRef* more,
                              int* results, OdLockSpec* moreLock, OdWatchSpec* moreWatch,
                              int32_t firstCallback, unsigned short flags) {
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!manager || !objects) return OdERR_NO_DATABASE;
    int16_t level = 0;
    const uint32_t transaction = objects->CurrentTransactionAndLevel(level);
    // The user goes into the lock requests alone: looked up only when there is one.
    const bool readAhead = more && count > 0;
    const int16_t user =
        lock || (readAhead && moreLock) ? objects->CurrentUser() : int16_t{OdUSER_ANY};
    const unsigned short mode = forUpdate ? OdREG_READ_UPDATE : OdREG_READ;
    flags = static_cast<unsigned short>(flags & ~kReadAccessTested);  // set below, per read

    // The first object's requests, made only when asked for (a plain read asks for none).
    std::optional<OdLockDesc> firstLock;
    if (lock) firstLock.emplace(lock, transaction, user);
    std::optional<OdWatchDesc> firstWatch;
    if (watch) firstWatch.emplace(watch, transaction);
    const unsigned short access = forUpdate ? OdACCESS_READ : 0;
    // The transaction TestAccess would find is the one taken above when the database is the
    // lock manager's own (or none): its identity is passed as it stands.
    int r = 0;
    if (AccessNeedsTest(access))
        r = !database || database == objects->GetBase()
                ? TestAccessOf(transaction, access, nullptr, nullptr)
                : TestAccess(database->CurrentTransaction(), access, nullptr, nullptr);
    if (r != 0) return r;
    OdLockDesc* passLock = lock && firstLock->mode != OdNO_LOCK_MODE ? &*firstLock : nullptr;
    OdWatchDesc* passWatch = watch && firstWatch->mode != 0 ? &*firstWatch : nullptr;

    std::optional<OdPersClassBuffer> temporary;
    if (!buffer) {
        temporary.emplace(manager->GetBuffers(), transaction, database ? database->GetTypeMgr()
                                                                       : nullptr);
        buffer = &*temporary;
    }
    if (!buffer->GetEntry()) {
        unsigned short ok = 0;
        OdObjId id = ref.GetObjId();
        buffer->Register(ok, id, hit, level, mode, 1);
        if (!ok) r = kDeletedOrNotStored;
    }
    // A deep request walks the references through the object-tree lock, which reads what it
    // needs itself.
    bool walkedDeep = false;
    if (r >= 0 && ((passLock && passLock->depth != OdFLAT) ||
                   (passWatch && passWatch->depth != OdFLAT))) {
        walkedDeep = true;
        r = LockWatchObject(ref, passLock, passWatch, nullptr);
        passLock = nullptr;
        passWatch = nullptr;
    }
    if (r < 0) {
        if (!hit) FreeWaitLock(buffer->GetEntry());
    } else {
        // The access was tested above, unless a deep request walked the references meanwhile.
        const uint16_t tested = walkedDeep ? 0 : kReadAccessTested;
        r = ReadRecordAs(transaction, level, buffer, ref, passLock, passWatch, forUpdate, hit,
                         nullptr, ship, static_cast<unsigned short>(flags | tested));
    }

    if (!readAhead) return r;
    // The read-ahead's requests, made only when there is read-ahead.
    OdLockDesc nextLock(moreLock, transaction, user);
    OdWatchDesc nextWatch(moreWatch, transaction);
    const bool numbering = moreWatch && nextWatch.callbackId == 0 && firstCallback != 0;
    OdLocalBucket* current = this;
    for (unsigned short i = 0; i < count; ++i) {
        OdRef& target = more[i];
        OdPersClassBuffer scratch(manager->GetBuffers(), transaction,
                                  database ? database->GetTypeMgr() : nullptr);
        unsigned short ok = 0, scratchHit = 0;
        OdObjId id = target.GetObjId();
        scratch.Register(ok, id, scratchHit, level, mode, 1);
        int one = ok ? 0 : kDeletedOrNotStored;
        if (numbering) nextWatch.callbackId = static_cast<uint32_t>(firstCallback++);
        const OdClassId* own = current->GetClassHandle() ? current->GetClassHandle()->GetDescId()
                                                         : nullptr;
        if (one == 0 && (!own || own->GetClass() != target.GetClassId().GetClass())) {
            OdBucket* other = nullptr;
            one = manager->GetBucket(target.GetClassId(), other, 1);
            auto* local = one == 0 ? dynamic_cast<OdLocalBucket*>(other) : nullptr;
            if (one == 0 && !local) one = OdERR_BUCKET_ILLEGAL_CALL;
            if (local) current = local;
        }
        // A grant names the descriptor (a deep request the object) it was made on as the
        // request's origin when it has none: each element's request starts without one, or it
        // would be placed as made on the element before it (and not be found again by its own
        // release).
        nextLock.origin = nullptr;
        nextWatch.origin = OdRef();
        OdLockDesc* moreL = moreLock && nextLock.mode != OdNO_LOCK_MODE ? &nextLock : nullptr;
        OdWatchDesc* moreW = moreWatch && nextWatch.mode != 0 ? &nextWatch : nullptr;
        if (one == 0 && ((moreL && moreL->depth != OdFLAT) || (moreW && moreW->depth != OdFLAT))) {
            one = current->LockWatchObject(target, moreL, moreW, nullptr);
            moreL = nullptr;
            moreW = nullptr;
        }
        if (one < 0)
            FreeWaitLock(scratch.GetEntry());
        else
            one = current->admin == admin
                      ? current->ReadRecordAs(transaction, level, &scratch, target, moreL, moreW,
                                              forUpdate, scratchHit, nullptr, ship, flags)
                      : current->ReadRecord(&scratch, target, moreL, moreW, forUpdate,
                                            scratchHit, nullptr, ship, flags);
        if (results) results[i] = one;
    }
    return r;
}

int OdLocalBucket::RefreshDescriptor(OdObjDesc* desc, unsigned short flags,
                                     OdPersClassBuffer* buffer, unsigned short hit) {
    if (!desc) return 0;
    const bool revising = (desc->flags & OdDESC_ABORTED) != 0;
    if (!desc->NeedsRead() && !revising) return 0;
    OdRef ref = *desc->GetRef();
    return ReadRecord(buffer, ref, nullptr, nullptr, 0, hit, desc, nullptr, flags);
}

int OdLocalBucket::ReadRecord(OdPersClassBuffer* buffer, OdRef& ref, OdLockDesc* lock,
                              OdWatchDesc* watch, unsigned short forUpdate, unsigned short hit,
                              OdObjDesc* desc, OdPCBufCollection* ship, unsigned short flags) {
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    int16_t level = 0;
    const uint32_t transaction = objects ? objects->CurrentTransactionAndLevel(level) : 0;
    return ReadRecordAs(transaction, level, buffer, ref, lock, watch, forUpdate, hit, desc, ship,
                        flags);
}

int OdLocalBucket::ReadRecordAs(uint32_t transaction, int16_t level, OdPersClassBuffer* buffer,
                                OdRef& ref, OdLockDesc* lock, OdWatchDesc* watch,
                                unsigned short forUpdate, unsigned short hit, OdObjDesc* desc,
                                OdPCBufCollection* ship, unsigned short flags) {
    const bool bound = buffer && buffer->GetEntry();
    if (ref.GetDatabase() != 0) {
        if (bound && !hit) FreeWaitLock(buffer->GetEntry());
        return OdERR_FOREIGN_REFERENCE;
    }
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!manager || !objects || !dataFile || !dataFile->handle) {
        if (bound && !hit) FreeWaitLock(buffer->GetEntry());
        return OdERR_NO_DATABASE;
    }
    const unsigned short access = forUpdate ? OdACCESS_READ : 0;
    const bool accessTested = (flags & kReadAccessTested) != 0;
    flags = static_cast<unsigned short>(flags & ~kReadAccessTested);
    // One running mode for the whole read (it was asked up to four times).
    const uint16_t running = RunningMode();
    int r = 0;
    if (!(running & kNoAccessCheck) && !accessTested && AccessNeedsTest(access))
        r = TestAccess(database ? database->CurrentTransaction() : nullptr, access, nullptr,
                       nullptr);
    OdMetaPersClass* cls = nullptr;
    if (r == 0) r = CheckClassDesc(ref, cls, 0);
    if (r != 0) {
        if (bound && !hit) FreeWaitLock(buffer->GetEntry());
        return r;
    }

    std::optional<OdPersClassBuffer> temporary;
    if (!bound) {
        if (!buffer) {
            temporary.emplace(manager->GetBuffers(), transaction,
                              database ? database->GetTypeMgr() : nullptr);
            buffer = &*temporary;
        }
        unsigned short ok = 0;
        OdObjId id = ref.GetObjId();
        buffer->Register(ok, id, hit, level, forUpdate ? OdREG_READ_UPDATE : OdREG_READ, 1);
        if (!ok || !buffer->GetEntry()) return kDeletedOrNotStored;
    }
    OdBufInfo* image = buffer->GetEntry();

    // The descriptor: given, or the object manager's (registered for this transaction, with
    // the lock and watch placed by the registration).
    int registration = 0;
    OdLockDesc* placedLock = nullptr;
    OdWatchDesc* placedWatch = nullptr;
    // A descriptor registered here is the one the manager's search for ref finds.
    bool registeredHere = false;
    if (!desc) {
        const uint16_t registered = access ? access : uint16_t{OdACCESS_READ};
        registration = objects->RegisterClient(ref, transaction, desc, lock, watch, registered,
                                               forUpdate, classHandle, nullptr);
        registeredHere = registration >= 0 && desc;
        placedLock = lock;
        placedWatch = watch;
    } else if (forUpdate || lock || watch) {
        OdLockDesc* l = lock;
        OdWatchDesc* w = watch;
        registration = desc->LockWatch(&l, &w, nullptr);
        placedLock = lock;
        placedWatch = watch;
    }
    const bool newDescriptor = registration == OdNEW_OBJECT_DESC;
    auto undo = [&](int failure) {
        if (registration >= 0 && desc) {
            if (placedLock && placedLock->mode != OdNO_LOCK_MODE)
                desc->Unlock(placedLock, nullptr, 1);
            if (placedWatch && placedWatch->mode != 0) desc->UnsetWatch(placedWatch, nullptr, 1);
        }
        if (newDescriptor) objects->UnregisterClient(ref, transaction, forUpdate);
        if (!hit) {
            if (failure == kDeletedOrNotStored && image) image->SetDeleted(true);
            FreeWaitLock(image);
        }
        return failure;
    };
    if (registration < 0) {
        if (!hit) FreeWaitLock(image);
        return registration;
    }
    if (!desc) return undo(kNoObjectEntry);
    // What the requests will need of the descriptor: references for deep requests, shipping
    // and delete locks, index keys for update locks.
    flags = OdReadFlagsOfRequests(flags, lock, watch, ship != nullptr);
    if (flags == 0 && (desc->flags & OdDESC_ABORTED)) flags |= OdREAD_FOR_DESCRIPTOR;

    OdRecordHeader header;
    auto classCheck = [&]() -> int {
        const OdRef stored = HeaderRef(header, ref);
        if (header.classNumber == ref.GetClassId().GetClass()) {
            ref = OdRef(ref.GetObjId(), 0, stored.GetClassId());
            return CheckClassDesc(ref, cls, 1);
        }
        // A subclass read through its base's bucket is the subclass from here on.
        OdClassDict* dictionary = database ? database->GetDictionary() : admin->GetDictionary();
        OdMetaType* found = nullptr;
        if (dictionary) dictionary->GetDescByVersion(found, stored.GetClassId());
        if (!found && dictionary) dictionary->GetDescById(found, header.classNumber);
        OdMetaClass* storedClass = found ? found->AsMetaClass() : nullptr;
        OdMetaPersClass* own = PersClassOfHandle(classHandle);
        const bool derived = storedClass && own && storedClass->IsDerivedFrom(own->descid);
        ref = OdRef(ref.GetObjId(), 0, stored.GetClassId());
        if (!derived) return OdERR_OTHER_CLASS;
        OdRef* mine = desc->GetRef();
        *mine = OdRef(mine->GetObjId(), mine->GetDatabase(), stored.GetClassId());
        if (found && found->handle) desc->SetClassHandle(found->handle);
        cls = found->AsMetaPersClass();
        return CheckClassDesc(ref, cls, 1);
    };

    if (hit) {
        buffer->ReadHeader(header);
        if (!(HeaderRef(header, ref).GetObjId() == ref.GetObjId())) {
            ODAX_ASSERT(0 && "buffer has wrong surrogate");
            return undo(kDeletedOrNotStored);
        }
        r = classCheck();
        OdRef* known = desc->GetRef();
        if (BlockOf(ref) <= 1 && BlockOf(*known) > 1)
            SetBlock(ref, BlockOf(*known));
        else if (BlockOf(*known) <= 1)
            SetBlock(*known, BlockOf(ref));
    } else {
        OdRef* known = desc->GetRef();
        // A block from the memo is one this bucket read the record at while the file has not
        // changed since; the header check below still guards it.
        bool fromMemo = false;
        if (BlockOf(ref) <= 1) {
            uint32_t remembered = 0;
            if (BlockOf(*known) <= 1) {
                OdAutoSync sync(dataFile->GetMtObj());
                if (tbh_t* file = OdChangeTrackedFile(dataFile, running))
                    remembered = blockMemo.Find(ref.GetObjId(), file, file->changes);
            }
            if (BlockOf(*known) > 1) {
                ref = OdRef(known->GetObjId(), 0, ref.GetClassId());
            } else if (remembered > 1) {
                SetBlock(ref, remembered);
                fromMemo = true;
            } else if (database &&
                       (registeredHere && database->GetMgr() == manager &&
                                manager->GetAdmin() == admin
                            ? OdRefreshRefKnowing(database, ref, desc, this)
                            : database->RefreshRef(ref)) == 0 &&
                       BlockOf(ref) > 1) {
                SetBlock(*known, BlockOf(ref));
            }
        }
        bool refreshed = false;
        while (true) {
            const uint32_t block = BlockOf(ref);
            bool named = false;  // the record read names the object
            if (block <= 1) {
                r = kDeletedOrNotStored;
            } else {
                OdAutoSync sync(dataFile->GetMtObj());
                uint32_t total = 0;
                r = BlkMfRead(dataFile->handle, block, &total, buffer->GetBIData(),
                              static_cast<uint8_t>(dataFile->flagByte | kRecordKind));
                if (r >= 0) {
                    buffer->SetDataLen(total);
                    buffer->ReadHeader(header);
                    named = HeaderRef(header, ref).GetObjId() == ref.GetObjId();
                }
                // A record that names the object is its record at this block whatever the class
                // check below answers: noted under the read's own hold, with the count seen at
                // the read, so a change since then leaves the entry stale from the start.
                if (named) {
                    if (tbh_t* readOn = OdChangeTrackedFile(dataFile, running))
                        blockMemo.Note(ref.GetObjId(), block, readOn, readOn->changes);
                }
            }
            if (r >= 0) {
                r = 0;
                if (!named) {
                    r = OdERR_UNEXPECTED_OBJID;
                } else {
                    buffer->SkipHeader();
                    r = classCheck();
                    if (r == 0) SetBlock(*known, block);
                    break;
                }
            }
            if (r == OdERR_OTHER_CLASS) break;
            if (fromMemo) {
                OdAutoSync sync(dataFile->GetMtObj());
                blockMemo.Forget(ref.GetObjId());
                fromMemo = false;
            }
            // The record may have moved: find it once more through the extent.
            const uint32_t tried = block;
            SetBlock(*known, 0);
            SetBlock(ref, 0);
            const int found = (database && !refreshed) ? database->RefreshRef(ref) : -1;
            refreshed = true;
            if (found == 0 && BlockOf(ref) != 0 && BlockOf(ref) != tried) {
                SetBlock(*known, BlockOf(ref));
                continue;
            }
            SetBlock(*known, tried);
            SetBlock(ref, tried);
            break;
        }
        if (r < 0 && r != OdERR_UNEXPECTED_OBJID && r != OdERR_OTHER_CLASS &&
            r != kDeletedOrNotStored) {
            const int mapped = MapOperational(r);
            r = mapped == kBlkNoRecordCall ? kDeletedOrNotStored : mapped;
        }
        if (r == 0 && !(desc->properties & OdPROP_PERSISTENT_LOCK)) {
            desc->properties = header.GetProperties();
            if ((header.GetProperties() & OdPROP_PERSISTENT_LOCK) &&
                !(running & OdRUNMODE_REWRITE)) {
                unsigned short granted = 1;
                r = ApplyPersistentLock(ref, buffer, desc->GetObjectDesc(), lock, granted);
                if (r == 0 && !granted) r = -2041;
            }
        }
    }
    if (r == 0 && !cls) r = kNoClassDesc;
    if (r == 0) r = ExtractOnRead(this, cls, buffer, image, hit, desc, flags, running);
    if (r == 0) {
        desc->flags = static_cast<uint16_t>(desc->flags & ~OdDESC_ABORTED);
    } else if (r == kDeletedOrNotStored && (flags & OdREAD_FOR_DESCRIPTOR)) {
        SetBlock(*desc->GetRef(), 0);
        SetBlock(ref, 0);
        desc->ClearRefs();
        desc->flags = static_cast<uint16_t>(
            desc->flags & ~(OdDESC_ABORTED | OdDESC_REFS_READ | OdDESC_KEYS_REGISTERED |
                            OdDESC_REFS_CHANGED | OdDESC_KEYS_CHANGED));
    }
    if (r != 0) return undo(r);
    if (!hit) FreeWaitLock(image);
    if (lock)
        NotifyWatchers(ref, 0x0010, buffer, transaction, desc, 0, 0, lock->depth, lock->mode);
    if (ship) ship->Add(*buffer);
    // A repeated registration of the transaction counts once.
    if (registration == OdLOCK_ALREADY_LOADED)
        objects->UnregisterClient(ref, transaction, forUpdate);
    return 0;
}

void OdLocalBucket::NoteScanRunAnswers(OdScanRecordRun& run) {
    if (run.answeredCount == 0) return;
    for (uint32_t i = 0; i < run.answeredCount; ++i)
        blockMemo.Note(run.answered[i].id, run.answered[i].block, run.file, run.changes);
    BlkSetSeqPos(dataFile->handle, run.answered[run.answeredCount - 1].block);
    run.answeredCount = 0;
}

void OdLocalBucket::SettleScanRun(OdScanRecordRun& run, bool drop) {
    if (run.answeredCount > 0 && dataFile && dataFile->handle) {
        OdAutoSync sync(dataFile->GetMtObj());
        NoteScanRunAnswers(run);
    }
    run.answeredCount = 0;
    if (drop) run.Drop();
}

int OdLocalBucket::ReadForScan(const OdRef& ref, MemFile& image, const unsigned char*& record,
                               uint32_t& length, OdScanRecordRun* run) {
    record = nullptr;
    length = 0;
    const uint32_t block = BlockOf(ref);
    if (ref.GetDatabase() != 0 || block <= 1) return OdSCAN_READ_DECLINED;
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    OdBufferCollection* cache = manager ? manager->GetBuffers() : nullptr;
    if (!cache || !objects || !dataFile || !dataFile->handle) return OdSCAN_READ_DECLINED;
    const uint16_t running = RunningMode();
    if (!(running & kNoAccessCheck) && AccessNeedsTest(0) &&
        TestAccess(database ? database->CurrentTransaction() : nullptr, 0, nullptr, nullptr) != 0)
        return OdSCAN_READ_DECLINED;
    OdObjDesc* known = nullptr;
    if (objects->SearchInfo(ref, known) == 0 || cache->Holds(ref.GetObjId()))
        return OdSCAN_READ_DECLINED;

    uint32_t total = 0;
    const uint32_t prefix = dataFile->handle->recHdSize;
    const auto kind = static_cast<uint8_t>(dataFile->flagByte | kRecordKind);
    const unsigned char* bytes = nullptr;
    const unsigned char* inRun = nullptr;
    // The run's clusters answer without the data file's section while the handle they were
    // read on holds the write lock and has not changed since (nothing else can write the file).
    const tbh_t* current = dataFile->handle->file;
    if (run && run->clusters.count > 0 && run->AnswerRoom() && !(running & OdRUNMODE_REWRITE) &&
        current &&
        current == run->file && current->cache && current->changes == run->changes &&
        BlkRunRecord(dataFile->handle, run->clusters, block, kind, &total, &inRun) == 0) {
        run->Answered(ref.GetObjId(), block);
    } else {
        OdAutoSync sync(dataFile->GetMtObj());
        // The reads the run answered come first, as they came first.
        if (run) NoteScanRunAnswers(*run);
        tbh_t* file = OdChangeTrackedFile(dataFile, running);
        if (run && file && run->PlannedFor(block)) {
            run->Drop();
            if (BlkReadClusterRun(dataFile->handle, run->low, run->high - run->low + 1 +
                                                                 OdScanRecordRun::kTailClusters,
                                  &run->clusters) == 0) {
                run->file = file;
                run->changes = file->changes;
                if (BlkRunRecord(dataFile->handle, run->clusters, block, kind, &total,
                                 &inRun) == 0)
                    run->Answered(ref.GetObjId(), block);
            }
        }
        if (!inRun) {
            if (BlkMfRead(dataFile->handle, block, &total, &image, kind) < 0)
                return OdSCAN_READ_DECLINED;
            if (file) blockMemo.Note(ref.GetObjId(), block, file, file->changes);
        }
    }
    if (total < prefix + OdRECORD_HEADER_SIZE) return OdSCAN_READ_DECLINED;
    if (inRun) {
        bytes = inRun + prefix;
    } else {
        uint32_t window = total - prefix;
        bytes = image.Seek(static_cast<int32_t>(prefix), 0, &window);
        if (!bytes || window < total - prefix) return OdSCAN_READ_DECLINED;
    }
    OdRecordHeader header;
    header.Load(bytes, 1);
    if (!(HeaderRef(header, ref).GetObjId() == ref.GetObjId()) ||
        !(OdClassId(header.classNumber, header.classVersion) == ref.GetClassId()) ||
        (header.GetProperties() & OdPROP_PERSISTENT_LOCK))
        return OdSCAN_READ_DECLINED;
    record = bytes;
    length = total - prefix;
    return 0;
}

// ---- writing ----

constinit thread_local OdLocalBucket* odwritingbucket::current
    __attribute__((tls_model("initial-exec"))) = nullptr;

int OdLocalBucket::Store(OdPersClassBuffer* buffer, OdRef& ref) {
    return WriteRecord(buffer, ref, nullptr, 0);
}

int OdLocalBucket::WriteRecord(OdPersClassBuffer* buffer, OdRef& ref, OdObjDesc* given,
                               uint32_t flags) {
    const OdWritingBucketScope writing(this);
    SetBlock(ref, 0);
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!manager || !objects || !dataFile || !dataFile->handle) return OdERR_NO_DATABASE;
    if (!buffer || !buffer->GetEntry()) return kDeletedOrNotStored;
    OdMetaPersClass* cls = PersClassOfHandle(classHandle);
    if (!cls) return kNoClassDesc;
    OdTransactionResource* resource = database ? database->CurrentTransactionResource() : nullptr;
    const uint32_t transaction = objects->CurrentTransaction();
    int r = 0;
    if (!(RunningMode() & kNoAccessCheck))
        r = TestAccess(database ? database->CurrentTransaction() : nullptr, OdACCESS_WRITE,
                       nullptr, nullptr);
    if (r != 0) return r;

    OdRecordHeader header;
    buffer->ReadHeader(header);
    ref = OdRef(ref.GetObjId(), ref.GetDatabase(),
                OdClassId(ref.GetClassId().GetClass(), header.classVersion));
    r = CheckClassDesc(ref, cls, 1);
    if (r != 0) return r;

    const int16_t level = given ? 0 : static_cast<int16_t>(objects->CurrentLevel());
    OdObjDesc* desc = nullptr;
    int registration = 0;
    r = RecordDescriptor(objects, ref, transaction, level, given, OdACCESS_WRITE, 1, classHandle, desc,
                         registration);
    if (r != 0) return r;
    const bool newDescriptor = registration == OdNEW_OBJECT_DESC;
    auto countOnce = [&] {
        if (registration == OdLOCK_ALREADY_LOADED) objects->UnregisterClient(ref, transaction, 1);
    };
    // An object the object manager did not know must not be stored a second time under a new
    // block id: a stored one is refused.
    if (newDescriptor) {
        OdRef probe = ref;
        SetBlock(probe, 0);
        if (OdRefreshObjRefHeld(manager, this, cls, probe) == 0 && BlockOf(probe) > 1) {
            objects->UnregisterClient(ref, transaction, 1);
            return kNoObjectEntry;
        }
    }
    // A descriptor whose last write was rolled back may name a record that is gone, or a block
    // another object took since: it is read again, and written as new when it is gone.
    r = ReviseDescriptor(desc);
    if (r != 0 && r != kDeletedOrNotStored) {
        countOnce();
        return r;
    }
    r = 0;
    OdRef* known = desc->GetRef();
    const bool update = BlockOf(*known) > 1 && !(desc->flags & OdDESC_DELETED);
    if (update) SetBlock(ref, BlockOf(*known));
    const uint16_t storedVersion = known->GetClassId().GetVersion();

    const OdRecordHeader written(ref, desc->properties);
    // Whether the record in the file already holds the image this write would put there.
    const uint8_t* status = buffer->GetStatus();
    const bool asStored = (flags & OdSTORE_REENTER_EXTENT) && (flags & OdSTORE_IMAGE_AS_STORED) &&
                          !(status && (status[0] & OdBUF_STATUS_MODIFIED)) &&
                          SameStoredHeader(header, written);
    buffer->WriteHeader(written);

    // In an open transaction the store waits for the outermost commit; a new object is in the
    // extent at once.
    OdUpdateOpList* queue = resource && level > 0 ? resource->GetUpdateOpList() : nullptr;
    OdIndexStep keysStep;
    if (queue) {
        OdObjDesc* atLevel = desc->GetTop();
        if (atLevel->GetLevel() < level) atLevel = atLevel->PushLevel(static_cast<uint16_t>(level));
        r = atLevel->CheckAccess(transaction, OdACCESS_WRITE);
        if (r >= 0) r = queue->AddStore(level, this, buffer, ref, atLevel);
        if (r >= 0 && !update) {
            r = OdStoreObjRefHeld(manager, this, cls, ref, desc->properties);
            if (r == kKeyStored) r = 0;
        }
        if (r < 0) {
            countOnce();
            return r;
        }
        r = 0;
    } else {
        const uint32_t total = buffer->GetEntry()->prefixLength + buffer->GetDataLength();
        MemFile* image = buffer->GetBIData();
        const auto kind = static_cast<uint8_t>(dataFile->flagByte | kRecordKind);
        const bool suppressed = (RunningMode() & (OdRUNMODE_NO_WRITE | OdRUN_UPDATE)) &&
                                !(flags & OdSTORE_FORCE);
        // Index entries before the record: a refused key leaves the stored object as it was.
        if (update) r = keysStep.Store(this, cls, buffer, desc, true, RunningMode());
        if (r != 0) {
            countOnce();
            return r;
        }
        if (update) {
            buffer->GetEntry()->objectEntry = desc;
            if (!suppressed && !asStored) {
                OdAutoSync sync(dataFile->GetMtObj());
                r = BlkMfUpd(dataFile->handle, BlockOf(ref), total, image, kind);
                image->SizeSet(static_cast<int32_t>(total));
            }
            if (r >= 0) {
                r = 0;
                const bool versionChanged = storedVersion != ref.GetClassId().GetVersion();
                const bool renew = versionChanged || (flags & OdSTORE_FORCE);
                if (!(flags & OdSTORE_REENTER_EXTENT) && renew) {
                    // The entry carries the class version: renew it, and put the old one back
                    // when the new one cannot be entered.
                    OdRef old = ref;
                    old = OdClassId(ref.GetClassId().GetClass(), storedVersion);
                    r = manager->DeleteObjRef(cls, old, nullptr);
                    if (r == 0) {
                        r = manager->StoreObjRef(cls, ref, static_cast<int>(flags & 0xFFFF),
                                                 nullptr);
                        if (r != 0) manager->StoreObjRef(cls, old, 0, nullptr);
                    }
                } else if ((flags & OdSTORE_REENTER_EXTENT) && (flags & OdSTORE_ALL_EXTENT_HELD)) {
                    r = manager->StoreObjRefBesideAll(cls, ref, 0);
                    if (r == kKeyStored) r = 0;
                } else if (flags & (OdSTORE_REENTER_EXTENT | OdSTORE_RENEW_EXTENT)) {
                    r = manager->StoreObjRef(cls, ref, 0, nullptr);
                    if (r == kKeyStored) r = 0;
                }
            } else {
                r = MapOperational(r);
            }
        } else {
            uint32_t block = 0;
            if (!suppressed) {
                OdAutoSync sync(dataFile->GetMtObj());
                r = BlkMfNew(dataFile->handle, &block, total, image, kind);
                image->SizeSet(static_cast<int32_t>(total));
            }
            if (r >= 0) {
                SetBlock(ref, block);
                SetBlock(*known, block);
                buffer->GetEntry()->objectEntry = desc;
                r = OdStoreObjRefHeld(manager, this, cls, ref, desc->properties);
                if (r == kKeyStored && given) {
                    // Entered when the store was queued, before the record had a block id.
                    r = manager->DeleteObjRef(cls, ref, nullptr);
                    if (r == 0) r = OdStoreObjRefHeld(manager, this, cls, ref, desc->properties);
                }
                if (r == 0) {
                    desc->flags = static_cast<uint16_t>(
                        desc->flags & ~(OdDESC_REFS_READ | OdDESC_KEYS_REGISTERED));
                    // Its entries name the new block id; a refused key takes the record back.
                    r = keysStep.Store(this, cls, buffer, desc, false, RunningMode());
                    if (r != 0) manager->DeleteObjRef(cls, ref, nullptr);
                }
                if (r != 0) {
                    // Without its extent entry the record could never be found: take it back.
                    OdAutoSync sync(dataFile->GetMtObj());
                    BlkDelet(dataFile->handle, block);
                    SetBlock(ref, 0);
                    SetBlock(*known, 0);
                }
            } else {
                r = MapOperational(r);
            }
        }
        if (r == 0) *known = OdRef(known->GetObjId(), known->GetDatabase(), ref.GetClassId());
        if (r != 0) keysStep.Undo();
    }
    if (r != 0) {
        countOnce();
        return r;
    }
    desc->generation = objects->GetGeneration();
    desc->flags = static_cast<uint16_t>(desc->flags & ~(OdDESC_REFS_CHANGED | OdDESC_KEYS_CHANGED |
                                                        OdDESC_DELETED));
    if (keysStep.ChangedKeys()) desc->flags |= OdDESC_KEYS_CHANGED;
    buffer->SkipHeader();
    // Tree locks and watches follow the references as written.
    const int adjusted = FollowWrittenReferences(desc, buffer, cls);
    // Rights that depend on what an object holds are evaluated again after it changed.
    int evaluated = 0;
    if (!queue && update && GetExclusiveRights() != 0 && !(RunningMode() & kNoAccessCheck))
        evaluated = EvalRights(ref, desc);
    NotifyWatchers(ref, 0x0001, buffer, level > 0 ? transaction : 0, desc,
                   given ? transaction : 0, update ? 0 : 1, OdFLAT, 0);
    countOnce();
    return adjusted != 0 ? adjusted : (evaluated < 0 ? evaluated : 0);
}

// ---- deleting ----

int OdLocalBucket::Delete(OdRef& ref, unsigned short depth, unsigned short deletedProperty) {
    return DeleteRecord(ref, depth, nullptr, deletedProperty);
}

// Whether a deep delete of that depth goes on along a reference with those flags.
static bool DeletesAlong(unsigned short depth, uint32_t refFlags) {
    if (depth == 1) return (refFlags & 0x08) != 0;
    if (depth == 2) return (refFlags & OdREF_ON_DEMAND) == 0;
    return true;
}

int OdLocalBucket::DeleteRecord(OdRef& ref, unsigned short depth, OdObjDesc* given,
                                unsigned short deletedProperty) {
    const OdWritingBucketScope writing(this);
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!manager || !objects || !dataFile || !dataFile->handle) return OdERR_NO_DATABASE;
    SetBlock(ref, 0);
    if (ref.GetClassId().GetClass() == 0 && database) {
        OdRef found = ref;
        if (database->RefreshRef(found) == 0 && found.GetClassId().GetClass() != 0) {
            OdBucket* owner = nullptr;
            int r = manager->GetBucket(found.GetClassId(), owner, 1);
            if (r == 0 && owner != this) return owner->Delete(found, depth, 0);
            if (r != 0) return r;
            ref = found;
            SetBlock(ref, 0);
        }
    }
    OdMetaPersClass* cls = PersClassOfHandle(classHandle);
    if (!cls) return kNoClassDesc;
    const uint32_t transaction = objects->CurrentTransaction();
    OdTransactionResource* resource = database ? database->CurrentTransactionResource() : nullptr;
    int r = 0;
    if (!(RunningMode() & kNoAccessCheck))
        r = TestAccess(database ? database->CurrentTransaction() : nullptr, OdACCESS_DELETE,
                       nullptr, nullptr);
    if (r == 0) r = CheckClassDesc(ref, cls, 0);
    if (r != 0) return r;

    const int16_t level = given ? 0 : static_cast<int16_t>(objects->CurrentLevel());
    OdObjDesc* desc = nullptr;
    int registration = 0;
    r = RecordDescriptor(objects, ref, transaction, level, given, OdACCESS_DELETE, 0, classHandle, desc,
                         registration);
    if (r != 0) return r;
    const bool newDescriptor = registration == OdNEW_OBJECT_DESC;
    auto finish = [&](int result) {
        if (newDescriptor || registration == OdLOCK_ALREADY_LOADED)
            objects->UnregisterClient(ref, transaction, 0);
        return result;
    };
    // The queued delete carried out at the outermost commit comes with the descriptor its
    // queuing marked deleted: only a direct call meets an object deleted already.
    if ((desc->flags & OdDESC_DELETED) && !given) return finish(kDeletedOrNotStored);
    // Under revision the record is read again first: a block it no longer holds is never deleted.
    // A record that went with the rolled-back transaction counts as deleted.
    if (const int revised = ReviseDescriptor(desc); revised != 0) {
        if (revised != kDeletedOrNotStored) return finish(revised);
        if (!(resource && level > 0)) {
            desc->flags |= OdDESC_DELETED;
            return finish(0);
        }
    }

    desc->generation = objects->GetGeneration();
    OdRef* known = desc->GetRef();
    if (BlockOf(*known) > 1) {
        ref = OdRef(known->GetObjId(), ref.GetDatabase(), ref.GetClassId());
    } else if (!given && database) {
        OdRef found = ref;
        if (database->RefreshRef(found) == 0 && BlockOf(found) > 1) {
            SetBlock(ref, BlockOf(found));
            SetBlock(*known, BlockOf(found));
        }
    }

    OdUpdateOpList* queue = resource && level > 0 ? resource->GetUpdateOpList() : nullptr;
    OdObjDesc* atLevel = desc;
    if (queue) {
        atLevel = desc->GetTop();
        if (atLevel->GetLevel() < level) atLevel = atLevel->PushLevel(static_cast<uint16_t>(level));
        r = atLevel->CheckAccess(transaction, OdACCESS_DELETE);
        if (r < 0) return finish(r);
        r = 0;
    }

    // Deep delete: along the references the descriptor holds, while this object counts as
    // deleted so that a cycle ends here.
    if (depth != 0 && !given) {
        const uint16_t before = desc->flags;
        desc->flags |= OdDESC_DELETED;
        OdRef target;
        uint32_t refFlags = 0;
        for (int i = 0; r == 0 && desc->RefAt(i, target, refFlags) == 0; ++i) {
            const OdObjId& id = target.GetObjId();
            if ((id.GetLow() == 0 && id.GetHigh() == 0) || target.GetClassId().GetClass() == 0)
                continue;
            if (!DeletesAlong(depth, refFlags)) continue;
            if (target.GetDatabase() != 0) {
                r = OdERR_FOREIGN_REFERENCE;
                break;
            }
            OdBucket* other = nullptr;
            r = manager->GetBucket(target.GetClassId(), other, 1);
            if (r == 0) r = other->Delete(target, depth, 0);
            if (r == kDeletedOrNotStored || r == OdERR_BUCKET_NOT_FOUND) r = 0;
        }
        if (!(before & OdDESC_DELETED))
            desc->flags = static_cast<uint16_t>(desc->flags & ~OdDESC_DELETED);
        if (r != 0) return finish(r);
    }

    // A caller's descriptor of an object that never reached the data file: nothing to delete.
    if (given && BlockOf(*known) <= 1) {
        desc->flags |= OdDESC_DELETED;
        return finish(0);
    }

    // At the data file the index entries go first; they come back when the record stays.
    OdIndexStep keysStep;
    if (!queue) {
        r = keysStep.Delete(this, cls, desc);
        if (r != 0) return finish(r);
    }
    if (!(cls->classattr & OdCLASSATTR_NO_EXTENT) || cls->GetNumInherit() > 0) {
        r = manager->DeleteObjRef(cls, ref, nullptr);
        // A queued delete that is carried out finds the entry gone already.
        if (r == kDeletedOrNotStored && (given || queue)) r = 0;
        if (r == kDeletedOrNotStored && BlockOf(*known) > 1) r = 0;
    }
    if (r != 0) {
        keysStep.Undo();
        return finish(r);
    }

    if (queue) {
        OdPersClassBuffer copy(manager->GetBuffers(), transaction,
                               database ? database->GetTypeMgr() : nullptr);
        unsigned short ok = 0, hit = 0;
        OdObjId id = ref.GetObjId();
        copy.Register(ok, id, hit, level, OdREG_WRITE_COPY, 1);
        r = queue->AddDelete(level, this, ok ? &copy : nullptr, ref, atLevel);
        if (r != 0) return finish(MapOperational(r));
    } else if (BlockOf(ref) > 1) {
        OdAutoSync sync(dataFile->GetMtObj());
        r = BlkDelet(dataFile->handle, BlockOf(ref));
        if (r < 0) {
            if (r == kBlkNoRecordCall && BlkErr(dataFile->handle) == kBlkNoRecord)
                r = (desc->flags & OdDESC_ABORTED) ? 0 : kDeletedOrNotStored;
            else
                r = MapOperational(r);
        } else {
            r = 0;
        }
        if (r != 0) {
            // The record stays: so do its extent entry and its index entries.
            manager->StoreObjRef(cls, ref, desc->properties, nullptr);
            keysStep.Undo();
            return finish(r);
        }
    } else {
        return finish(kDeletedOrNotStored);
    }

    desc->flags |= OdDESC_DELETED;
    if (!queue) SetBlock(*known, 0);
    NotifyWatchers(ref, 0x0004, nullptr, level > 0 ? transaction : 0, desc,
                   given ? transaction : 0, 0, OdFLAT, 0);
    return finish(0);
}

int OdLocalBucket::RewriteRecord(OdPersClassBuffer* buffer, OdRef& ref, short level,
                                 OdObjDesc* desc) {
    const uint16_t properties = desc ? desc->properties : 0;
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    if (!manager) return OdERR_NO_DATABASE;
    std::optional<OdPersClassBuffer> temporary;
    int r = 0;
    if (!buffer) {
        temporary.emplace(manager->GetBuffers(), 0, database ? database->GetTypeMgr() : nullptr);
        buffer = &*temporary;
        unsigned short ok = 0, hit = 0;
        OdObjId id = ref.GetObjId();
        buffer->Register(ok, id, hit, level, OdREG_READ_UPDATE, 1);
        if (!ok) return kDeletedOrNotStored;
        r = ReadRecord(buffer, ref, nullptr, nullptr, 0, hit, nullptr, nullptr, 0);
    }
    if (desc) desc->properties = properties;
    return r == 0 ? Store(buffer, ref) : r;
}

// ---- queued operations ----

void* OdStoreOp::operator new(size_t size) { return OdTakeBlockFor<OdStoreOp>(size); }

void OdStoreOp::operator delete(void* block, size_t size) { OdGiveBlockOf<OdStoreOp>(block, size); }

OdStoreOp::OdStoreOp(Kind kind, OdBucket* bucket, const OdRef& reference,
                     OdPersClassBuffer* buffer, int32_t level, OdObjDesc* descriptor)
    : OdUpdateOp(kind, reference, level), objectDescriptor(descriptor) {
    this->bucket = bucket;
    this->descriptor = descriptor ? descriptor->GetObjectDesc() : nullptr;
    if (buffer && buffer->GetEntry()) {
        this->buffer = new OdPersClassBuffer(*buffer);
        this->buffer->GetEntry()->objectEntry = descriptor;
    }
    Hold();
}

// The operation keeps the object's descriptor (and the level descriptors on it) until the
// outermost commit or abort. The object in memory may be forgotten before then, also by work of
// the commit itself (the rights of the current user are read through the users' objects), and
// with its last client the object manager frees the descriptor: the operation holds a pin of its
// own on the descriptor, so that it never points at a freed descriptor.
void OdStoreOp::Hold() {
    auto* local = OdLocalBucketOf(bucket);
    OdObjMgr* objects = local && local->GetAdmin() ? local->GetAdmin()->GetLockManager() : nullptr;
    if (!objects || !descriptor) return;
    objects->Pin(descriptor);
    pinnedBy = objects;
}

void OdStoreOp::Release() {
    if (!pinnedBy) return;
    OdObjMgr* objects = pinnedBy;
    pinnedBy = nullptr;
    objects->Unpin(descriptor);
}

OdStoreOp::OdStoreOp(OdBucket* bucket, const OdRef& reference, OdPersClassBuffer* buffer,
                     int32_t level, OdObjDesc* descriptor)
    : OdStoreOp(Store, bucket, reference, buffer, level, descriptor) {}

OdStoreOp::~OdStoreOp() {
    // A superseded or aborted operation gives its pin back here; a performed one did already.
    Release();
    delete buffer;
    buffer = nullptr;
}

int OdStoreOp::FoldInto(int32_t toLevel) {
    int warning = 0;
    OdObjDesc* lower = objectDescriptor ? objectDescriptor->GetLower() : nullptr;
    if (toLevel > 0 && lower && lower->GetLevel() == toLevel) warning = OdWARN_VERSION_AT_LEVEL;
    auto* local = OdLocalBucketOf(bucket);
    const OdWritingBucketScope writing(local);  // the level's lock is released below
    OdMgr* manager = local && local->GetAdmin() ? local->GetAdmin()->GetObjectManager() : nullptr;
    if (buffer && buffer->GetEntry() && manager)
        manager->DownLevelBuffer(buffer->GetEntry(), static_cast<short>(toLevel));
    if (objectDescriptor) {
        objectDescriptor = objectDescriptor->EndLevel(static_cast<uint16_t>(toLevel), 1);
        level = objectDescriptor->GetLevel();
        if (buffer && buffer->GetEntry()) buffer->GetEntry()->objectEntry = objectDescriptor;
    } else {
        level = toLevel;
    }
    return warning;
}

void OdStoreOp::DropRegistration() {
    auto* local = OdLocalBucketOf(bucket);
    OdObjMgr* objects = local && local->GetAdmin() ? local->GetAdmin()->GetLockManager() : nullptr;
    if (objects) objects->UnregisterClient(reference, objects->CurrentTransaction(), 0);
}

// DropRegistration and then Release; where the manager that holds the pin drops the
// registration too, both under one hold.
void OdStoreOp::DropRegistrationAndRelease() {
    auto* local = OdLocalBucketOf(bucket);
    OdObjMgr* objects = local && local->GetAdmin() ? local->GetAdmin()->GetLockManager() : nullptr;
    if (!objects || objects != pinnedBy) {
        DropRegistration();
        Release();
        return;
    }
    pinnedBy = nullptr;
    objects->UnregisterAndUnpin(reference, objects->CurrentTransaction(), 0, descriptor);
}

int OdStoreOp::Perform(int32_t toLevel) {
    const int warning = FoldInto(toLevel);
    if (level != 0) return warning;
    auto* local = OdLocalBucketOf(bucket);
    int r = local ? local->WriteRecord(buffer, reference, objectDescriptor, 0)
                  : OdERR_BUCKET_ILLEGAL_CALL;
    DropRegistrationAndRelease();
    return r != 0 ? r : warning;
}

void OdStoreOp::Abort(int32_t toLevel) {
    while (objectDescriptor && objectDescriptor->GetLevel() > toLevel) {
        OdObjDesc* next = objectDescriptor->EndLevel(static_cast<uint16_t>(toLevel), 0);
        if (next == objectDescriptor) break;
        objectDescriptor = next;
        if (buffer && buffer->GetEntry()) buffer->GetEntry()->objectEntry = objectDescriptor;
    }
    if (objectDescriptor && objectDescriptor->GetLevel() == 0) DropRegistration();
}

OdDeleteOp::OdDeleteOp(OdBucket* bucket, const OdRef& reference, OdPersClassBuffer* buffer,
                       int32_t level, OdObjDesc* descriptor)
    : OdStoreOp(Delete, bucket, reference, buffer, level, descriptor) {}

int OdDeleteOp::Perform(int32_t toLevel) {
    const int warning = FoldInto(toLevel);
    if (level != 0) return warning;
    auto* local = OdLocalBucketOf(bucket);
    int r = local ? local->DeleteRecord(reference, 0, objectDescriptor, 0)
                  : OdERR_BUCKET_ILLEGAL_CALL;
    if (r == kDeletedOrNotStored) r = 0;
    DropRegistrationAndRelease();
    return r != 0 ? r : warning;
}

// Queues the operation and marks the buffer's image as the operation leaves the object.
static int Queue(OdUpdateOpList& list, OdUpdateOp* operation, OdPersClassBuffer* buffer,
                 bool deleted) {
    const int r = list.Append(operation);
    if (r != 0) {
        delete operation;
        return r;
    }
    if (buffer && buffer->GetEntry()) buffer->GetEntry()->SetDeleted(deleted);
    return 0;
}

int OdUpdateOpList::AddStore(int32_t level, OdBucket* bucket, OdPersClassBuffer* buffer,
                             const OdRef& reference, OdObjDesc* descriptor) {
    return Queue(*this, new OdStoreOp(bucket, reference, buffer, level, descriptor), buffer,
                 false);
}

int OdUpdateOpList::AddDelete(int32_t level, OdBucket* bucket, OdPersClassBuffer* buffer,
                              const OdRef& reference, OdObjDesc* descriptor) {
    return Queue(*this, new OdDeleteOp(bucket, reference, buffer, level, descriptor), buffer,
                 true);
}
