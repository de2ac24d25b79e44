// The administration object of a database: id batches and collect phases (OdAdmin), and the
// local object's open and close of the data file with its kind and maintenance checks, its
// buckets, the lock and watch requests by reference and the removal of a lock file left behind.
#include <odcore/odadmin.h>

#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odclassdict.h>
#include <odcore/oddatafile.h>
#include <odcore/oddblocation.h>
#include <odcore/odlockfile.h>
#include <odcore/odlockspec.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjmgr.h>
#include <odcore/odobjdesc.h>
#include <odcore/odreorg.h>
#include <odcore/odrootblock.h>

#include <odsys/odthreadmgr.h>

#include <cstdio>
#include <string>

#include "odmaintcarry.h"

namespace {

// Critical section of the administration object's id batch.
constexpr uint32_t OdCSAdmin = 13;

bool IsNull(const OdObjId& id) { return id.GetLow() == 0 && id.GetHigh() == 0; }

// High word of the ids made in a workspace: bit 15 marks them, bits 8 to 14 count its level.
constexpr uint16_t kWorkspaceMark = 0x8000;
// Both parts of the mark together: 0x8000 for the workspace bit and 0x7F00 for the level bits.
constexpr uint16_t kLevelMarks = 0xFF00;

}  // namespace

// ---- OdAdmin ----

OdAdmin::OdAdmin(OdBase* handle, unsigned short bufferCacheCount)
    : base(handle), objectManager(std::make_unique<OdMgr>(this, bufferCacheCount)) {}

// The object manager was given a pointer to this object, so it is destroyed here while the other
// members still exist.
OdAdmin::~OdAdmin() { objectManager.reset(); }

// Does nothing without a base or a thread manager, as for the local object CreateDatabase makes
// with a null handle. EndSection makes the same test, so the two must see the same thread manager
// to stay paired.
void OdAdmin::BeginSection(const char* caller) const {
    if (base && base->GetThreadMgr()) base->GetThreadMgr()->BeginCriticalSection(OdCSAdmin, caller);
}

void OdAdmin::EndSection(const char* caller) const {
    if (base && base->GetThreadMgr()) base->GetThreadMgr()->EndCriticalSection(OdCSAdmin, caller);
}

// Hands out one id from the current batch. A positive remaining counts the ids left, 0 means that
// a new batch must be fetched, and -1 hands out ids without a count. When the fetch fails, the
// caller gets a default-constructed id and remaining stays 0, so the next call tries again.
OdObjId OdAdmin::GetNextSurr() {
    BeginSection("OdAdmin::GetNextSurr");
    OdObjId result;
    bool failed = false;
    if (remaining == 0) {
        if (FetchSurrs(nextObjId, static_cast<short>(batchSize)) == 0)
            remaining = static_cast<short>(batchSize);
        else
            failed = true;
    } else if (remaining == -1 && IsNull(nextObjId)) {
        ++nextObjId;  // never hand out the null id
    }
    if (!failed && remaining != 0) {
        // With a fetched batch of 10 starting at low word 100, the first call returns 100 and
        // leaves nextObjId at 101 and remaining at 9. A remaining of -1 is not counted down.
        result = nextObjId;
        ++nextObjId;
        if (remaining > 0) --remaining;
    }
    EndSection("OdAdmin::GetNextSurr");
    return result;
}

int OdAdmin::SetFirstUserSurr(OdObjId& id) {
    BeginSection("OdAdmin::SetFirstUserSurr");
    // Drops what is left of the current batch, so the next GetNextSurr fetches a new one instead
    // of going on from the old ids.
    remaining = 0;
    nextObjId = id;
    firstUserSurr = OdObjId(id.GetHigh(), id.GetLow());
    EndSection("OdAdmin::SetFirstUserSurr");
    return 0;
}

OdObjId OdAdmin::GetFirstUserSurr() const {
    BeginSection("OdAdmin::GetFirstUserSurr");
    const OdObjId first = firstUserSurr;
    EndSection("OdAdmin::GetFirstUserSurr");
    return first;
}

// The high word decides and the low word counts only when the high words are equal: high 0, low 9
// is below high 1, low 5. The first id is copied once under the section, so both comparisons use
// the same value.
bool OdAdmin::IsBelowFirstUserSurr(const OdObjId& id) const {
    const OdObjId first = GetFirstUserSurr();
    if (id.GetHigh() != first.GetHigh()) return id.GetHigh() < first.GetHigh();
    return id.GetLow() < first.GetLow();
}

// A positive count opens that many collect phases; zero or a negative count closes phases, and
// closing the last one ends in Sync. After Collect(1, 1) and Collect(2, 1) the count is 2; a first
// Collect(1, -1) leaves 1 and returns 0, a second reaches 0 and syncs.
int OdAdmin::Collect(unsigned short modes, short count) {
    if (count >= 1) {
        collectModes |= modes;
        collectCount = static_cast<short>(collectCount + count);
        return 0;
    }
    // A close without an open phase, or with modes that share no bit with the collected ones, is
    // ignored and does not sync.
    if (collectCount == 0 || (collectModes & modes) == 0) return 0;
    collectCount = static_cast<short>(collectCount + count);
    if (collectCount > 0) return 0;
    // Only the three lowest mode bits end with the last phase; higher bits stay set. The state is
    // reset before Sync, so it is clean of phases even when Sync returns an error.
    collectModes &= 0xFFF8;
    collectCount = 0;
    return Sync();
}

// Finds the newest description of a class number, first among the application classes, then among
// the system classes. A result of 0 comes only with a non-null desc; after an error the handle may
// already be set, so callers must go by the result.
int OdAdmin::NewestClassDesc(uint16_t classNumber, OdMetaType*& desc,
                             OdMetaTypeHandle*& handle) const {
    desc = nullptr;
    handle = nullptr;
    if (!dictionary) return OdERR_NO_DATABASE;
    if (dictionary->GetAppClasses().GetNewestHandle(handle, classNumber) != 0 &&
        dictionary->GetSystemClasses().GetNewestHandle(handle, classNumber) != 0)
        return OdERR_INVALID_CLASS_ID;
    int error = 0;
    desc = handle->GetClassPtr(error, 3);
    if (error != 0) return error;
    return desc ? 0 : OdERR_INVALID_CLASS_ID;
}

// Class 42 gives "00042.idx" in a database and "_00042.idx" in a dictionary.
// ClassNumberFromServedName reads the number back from either form.
void OdAdmin::GenIXFileName(const OdClassId& id, OdString& out) const {
    char text[32];
    std::snprintf(text, sizeof text, IsDictionary() ? "_%05d.%s" : "%05d.%s",
                  static_cast<int>(id.GetClass()), "idx");
    out = OdString(text);
}

// ---- OdLocalAdmin ----

OdLocalAdmin::OdLocalAdmin(OdDataFileOwner* owner, OdBase* handle,
                           unsigned short bufferCacheCount)
    : OdAdmin(handle, bufferCacheCount), owner(owner) {
    lockManager = std::make_unique<OdObjMgr>(handle);
    // The lock manager gets a plain pointer; the object manager stays owned by the base class,
    // whose constructor has already made it.
    lockManager->SetObjectManager(objectManager.get());
    // Object locks are counted by the bucket of their class, against its class locks.
    lockManager->SetClassLocks(OdBucketClassLockRegistry());
}

// The buckets go first: they hold the data file of the root block.
OdLocalAdmin::~OdLocalAdmin() { objectManager->CloseBuckets(); }

bool OdLocalAdmin::IsDictionary() const { return owner && owner->isDictionary; }

uint16_t OdLocalAdmin::GetRunningMode() const { return owner ? owner->runningMode : 0; }

// Takes over what the root block says about the file; the root block must be opened or created
// first. Everything later in the open, such as CheckKind and the authorization tests, works on the
// values set here.
int OdLocalAdmin::Init() {
    flags = rootBlock->flags;
    formatVersion = rootBlock->formatVersion;
    records = std::make_unique<OdRootRecords>(rootBlock.get());
    // Fills both sizes before the object manager is initialised with them in the next step.
    rootBlock->GetFileInfo(clusterSize, recordHeaderLength);
    objectManager->Init(clusterSize, recordHeaderLength);
    lockManager->SetAuthorizationEnabled(AuthorizationEnabled());
    // No ids of an earlier batch survive an open; the first request fetches from this root block.
    remaining = 0;
    // A workspace's ids carry its level marks from its first one on.
    const uint16_t high = rootBlock->nextObjId.GetHigh();
    // Set directly under the section of SetFirstUserSurr, because calling that method would also
    // change nextObjId and the root block. A high word of 0x8312 gives a first user id with high
    // word 0x8300 and low word 0; a high word without bit 15 leaves a default id.
    BeginSection("OdAdmin::SetFirstUserSurr");
    firstUserSurr = (high & kWorkspaceMark) ? OdObjId(static_cast<uint16_t>(high & kLevelMarks), 0)
                                            : OdObjId();
    EndSection("OdAdmin::SetFirstUserSurr");
    return 0;
}

// Compares the kind stored in the file with the kind the owner wants to open. The error names what
// the file is, so opening a plain database as a dictionary gives OdERR_OPENS_AS_PLAIN. The flags
// member must have been set by Init.
int OdLocalAdmin::CheckKind() const {
    const bool fileMaster = (flags & OdADMIN_MASTER_DICT) != 0;
    // The master flag wins when both flags are set, so a master dictionary does not pass as an
    // ordinary one.
    const bool fileDictionary = !fileMaster && (flags & OdADMIN_DICTIONARY) != 0;
    if (owner->isMasterDictionary) {
        if (fileMaster) return 0;
        return fileDictionary ? OdERR_OPENS_AS_DICTIONARY : OdERR_OPENS_AS_PLAIN;
    }
    if (owner->isDictionary) {
        if (fileMaster) return OdERR_OPENS_AS_MASTER;
        return fileDictionary ? 0 : OdERR_OPENS_AS_PLAIN;
    }
    if (fileMaster) return OdERR_OPENS_AS_MASTER;
    return fileDictionary ? OdERR_OPENS_AS_DICTIONARY : 0;
}

// Looks for marks that a maintenance run left in the root block. The order matters when several
// are set: reorganisation is reported before reindex, and reindex before update. OpenFile leaves
// this check out for rewrite and reindex runs, which would otherwise be refused by the marks.
int OdLocalAdmin::CheckInterruptedMaintenance(uint16_t running) {
    uint16_t& rootFlags = rootBlock->flags;
    if (rootFlags & OdROOT_REORG_OPEN) {
        if (rootFlags & OdROOT_SINGLEFILE) {
            // For a single file the mark is taken off and the root block saved before the open is
            // refused, so a further open is not stopped by it again.
            rootFlags = static_cast<uint16_t>(rootFlags & ~OdROOT_REORG_OPEN);
            rootBlock->Save();
            return OdERR_REORG_BROKEN_RETRY;
        }
        return OdERR_REORG_BROKEN;
    }
    if (rootFlags & OdROOT_REINDEX_OPEN) return OdERR_REINDEX_BROKEN;
    // A new update run may go past the mark of an earlier one; every other open that gets here is
    // refused.
    if ((rootFlags & OdROOT_UPDATE_OPEN) && !(running & OdRUN_UPDATE)) return OdERR_UPDATE_BROKEN;
    return 0;
}

// Prepares the root block for a rewriting run. A reindex works on the existing files and only
// marks them, while a reorganisation gets a second root block in the alternate store, made with
// the current one as its source. A positive result of Create counts as success and becomes 0.
int OdLocalAdmin::PrepareRewrite(uint16_t location, uint32_t newFormat,
                                 uint16_t newTypeMgrVersion) {
    uint16_t& rootFlags = rootBlock->flags;
    if (owner->runningMode & OdRUN_REINDEX) {
        if (flags & OdADMIN_SINGLE_FILE) return OdERR_ROOT_REINDEX;
        // Replaces the marks of an open update or reorganisation by the reindex mark, so a run
        // killed after the save is later reported as a broken reindex.
        rootFlags = static_cast<uint16_t>((rootFlags & ~(OdROOT_UPDATE_OPEN | OdROOT_REORG_OPEN)) |
                                          OdROOT_REINDEX_OPEN);
        return rootBlock->Save();
    }
    reorgRootBlock = std::make_unique<OdRootBlock>(owner);
    int r = reorgRootBlock->Create(newFormat, newTypeMgrVersion,
                                   static_cast<uint16_t>(location | OdBaseLocation::AlternateStore),
                                   rootBlock.get());
    if (r < 0) {
        // Dropped at once, so that Close does not try to close a root block whose creation failed.
        reorgRootBlock.reset();
        return r;
    }
    reorgRootBlock->SetTransactionCallback(nullptr);
    // The source stays as it is until the new files are complete (Reorg marks it then): a run
    // that fails or is killed leaves the database whole.
    return 0;
}

int OdLocalAdmin::OpenDataFile(unsigned short create, uint16_t location, uint32_t newFormat,
                               uint16_t newTypeMgrVersion) {
    return OpenFile(create, location, newFormat, newTypeMgrVersion, false, nullptr);
}

// Takes the format and type manager version for a new file from the dictionary, so that both fit
// together. Without a dictionary, or when this object is the dictionary's own administration
// object, the defaults 0 and 5 are passed on.
int OdLocalAdmin::Open(OdClassDict* dict, unsigned short create, OdBaseLocation location) {
    uint32_t newFormat = 0;
    uint16_t newTypeMgrVersion = 5;
    OdAdmin* dictAdmin = dict ? dict->GetAdmin() : nullptr;
    if (dictAdmin && dictAdmin != this) {
        newFormat = dictAdmin->GetFormatVersion();
        newTypeMgrVersion = dictAdmin->GetTypeMgrVersion();
    }
    return OpenFile(create, location.GetFlags(), newFormat, newTypeMgrVersion, true, dict);
}

// Opens or creates the data file in stages: root block, kind, dictionary, interrupted maintenance,
// log-in and maintenance marks. A negative r is an error and a positive one a warning that does
// not stop the later stages. On an error everything taken so far is released and OdRUN_OPENFAILED
// is left in the owner's running mode.
int OdLocalAdmin::OpenFile(unsigned short create, uint16_t location, uint32_t newFormat,
                           uint16_t newTypeMgrVersion, bool withDictionary, OdClassDict* dict) {
    int r = 0;
    if (owner->runningMode & OdRUN_OLDFORMAT) {
        // A separate root block looks at the format first and is closed again before the real
        // open. An old format turns the open into the creation of a new file.
        OdRootBlock probe(owner);
        r = probe.Open(location);
        if (r == OdWARN_ROOT_OLDFORMAT) {
            create = 1;
            r = 0;
            owner->runningMode |= OdRUN_FORMAT_CONVERTED;
        }
        probe.Close();
    }
    if (r == 0) {
        rootBlock = std::make_unique<OdRootBlock>(owner);
        uint16_t openFlags = location;
        // A converted database is built in the alternate store, apart from the file that is being
        // converted.
        if (owner->runningMode & OdRUN_FORMAT_CONVERTED) openFlags |= OdBaseLocation::AlternateStore;
        // Only the value 1 creates; any other value opens the existing file.
        r = create == 1 ? rootBlock->Create(newFormat, newTypeMgrVersion, openFlags, nullptr)
                        : rootBlock->Open(openFlags);
        if (r >= 0)
            rootBlock->SetTransactionCallback(
                OdObjMgr::CreateTransactionCallback(lockManager.get(), nullptr));
    }
    // Init returns 0, which replaces a positive result of the root block, so the kind check below
    // runs after every successful Init.
    if (r >= 0) r = Init();
    if (r == 0) r = CheckKind();
    if (r >= 0 && withDictionary) {
        const int opened = OpenDictionary(dict);
        // Only a result other than 0 is taken over, so a warning from the dictionary reaches the
        // caller unless a later stage fails.
        if (opened != 0) r = opened;
    }
    if (r < 0) owner->runningMode |= OdRUN_OPENFAILED;
    const uint16_t running = owner->runningMode;
    if (r >= 0 && !(running & (OdRUN_REWRITE | OdRUN_REINDEX))) {
        int marked = CheckInterruptedMaintenance(running);
        if (marked != 0) r = marked;
    }
    if (r >= 0 && base && (running & (OdRUN_REWRITE | OdRUN_UPDATE)) && AuthorizationEnabled() &&
        !OdCarriedUser::Find(*base)) {
        // Under authorization a maintenance run marks the data file only for the administrator
        // it checked before this open. The open logs its user in only after the mark (and a
        // rewrite cannot look users up at all), so a log-in that failed there would leave the
        // file marked by somebody who had no right to touch it.
        r = OdERR_LOGIN_FAILED;
    }
    if (r >= 0 && (owner->runningMode & OdRUN_REWRITE)) {
        int prepared = PrepareRewrite(location, newFormat, newTypeMgrVersion);
        if (prepared != 0) r = prepared;
    }
    if (r >= 0 && (running & OdRUN_UPDATE)) {
        // The mark is on file before the update does any work. If the run is killed, a later open
        // without OdRUN_UPDATE finds it and gets OdERR_UPDATE_BROKEN.
        rootBlock->flags |= OdROOT_UPDATE_OPEN;
        int saved = rootBlock->Save();
        if (saved != 0) r = saved;
    }
    if (r >= 0) {
        // CreateDatabase takes this value as the sign of an open object.
        state = 2;
        return r;
    }
    owner->runningMode |= OdRUN_OPENFAILED;
    state = 0;
    // Close copes with a missing root block: it then skips the return of unused ids and the
    // closing of the root block.
    if (owner->runningMode & OdRUN_OLDFORMAT) rootBlock.reset();
    // -2701: another process holds the database; nothing of ours to release beyond the object.
    if (r == -2701)
        rootBlock.reset();
    else
        Close();
    return r;
}

// Gives unused ids of the batch back to the root block. A remaining of 0 or -1 returns nothing,
// since there is no counted batch.
int OdLocalAdmin::Deinit(OdObjId& next, short unused) {
    if (unused > 0 && rootBlock) rootBlock->ReturnSurrs(next, unused);
    return 0;
}

int OdLocalAdmin::FetchSurrs(OdObjId& first, short count) {
    if (!rootBlock) return OdERR_ROOT_INTERNAL;
    return rootBlock->FetchSurrs(first, count);
}

// The base part drops the batch and notes the new first id in memory; the root block is told
// afterwards, and only its result is returned.
int OdLocalAdmin::SetFirstUserSurr(OdObjId& id) {
    OdAdmin::SetFirstUserSurr(id);
    return rootBlock ? rootBlock->SetFirstUserSurr(id) : 0;
}

// Runs every step even after an error and returns the first error met. The ids go back while the
// root block is still there, and the buckets close before the root block because they were made
// with its file. A second call finds the members reset and the id batch empty.
int OdLocalAdmin::Close() {
    int result = Deinit(nextObjId, remaining);
    // Without this a repeated Close would give the same ids back twice.
    if (remaining > 0) remaining = 0;
    const int dictionaryClosed = CloseDictionary();
    if (result == 0) result = dictionaryClosed;
    const int closed = objectManager->CloseBuckets();
    if (result == 0) result = closed;
    const int services = CloseIndexServices();
    if (result == 0) result = services;
    // The records object holds a plain pointer to the root block and must go before it.
    records.reset();
    if (rootBlock) {
        int r = rootBlock->Close();
        if (result == 0) result = r;
        rootBlock.reset();
    }
    if (reorgRootBlock) {
        int r = reorgRootBlock->Close();
        if (result == 0) result = r;
        reorgRootBlock.reset();
    }
    // A staged index file that no maintenance entry took belongs to a run that never ended.
    std::string finalIndex, stagedIndex;
    if (OdTakeReorgIndexFiles(this, finalIndex, stagedIndex))
        OdDiscardReorgFile(OdString(stagedIndex.c_str()));
    return result;
}

// Makes the bucket of a class and registers it with the object manager. Index files are created
// when asked for and opened during a rewrite run; otherwise this method opens none of them.
int OdLocalAdmin::OpenBucket(OdMetaPersClass* cls, unsigned short create) {
    if (!rootBlock || !cls) return OdERR_NO_DATABASE;
    auto bucket = std::make_unique<OdLocalBucket>(cls, base, this, rootBlock->GetFile(), 0);
    int r = 0;
    if (create != 0)
        r = bucket->OpenIndexesCreate();
    else if (owner->runningMode & OdRUN_REWRITE)
        r = bucket->OpenIndexes();  // a reorganisation or reindex works on every index now
    if (r != 0) return r;
    return RegisterOwnedBucket(cls, std::move(bucket));
}

int OdLocalAdmin::UpdateBucket(OdMetaPersClass* cls) {
    ODAX_ASSERT(!IsDictionary());
    if (!rootBlock || !cls) return OdERR_NO_DATABASE;
    auto bucket = std::make_unique<OdLocalBucket>(cls, base, this, rootBlock->GetFile(), 0);
    int r = 0;
    // A class without an extent and without index descriptions needs no index file, so its bucket
    // is registered at once.
    if (!((cls->classattr & OdCLASSATTR_NO_EXTENT) && cls->GetNumIdxDescs() == 0)) {
        r = bucket->OpenIndexFile(0);
        // Three results of the plain open lead to a second try with 1 in place of 0; any other
        // error is returned as it is.
        if (r == -2039 || r == -2031 || r == -2020) r = bucket->OpenIndexFile(1);
    }
    if (r != 0) return r;
    return RegisterOwnedBucket(cls, std::move(bucket));
}

// Hands the bucket to the object manager. Until registration succeeds the unique_ptr stays the
// owner, so a refused bucket is destroyed on return and must not be used by the caller afterwards.
int OdLocalAdmin::RegisterOwnedBucket(OdMetaPersClass* cls, std::unique_ptr<OdLocalBucket> bucket) {
    // The id of the class's handle goes first; the id in the description itself serves only when
    // there is no handle.
    const OdClassId* id = cls->handle ? cls->handle->GetDescId() : &cls->descid;
    // Noted before the map takes it (the map's section hands the note to every thread that finds
    // the bucket there); a bucket the map refuses is destroyed below.
    bucket->NoteMapEntry(objectManager.get(), id->GetClass());
    const int r = objectManager->RegisterBucket(*id, bucket.get());
    if (r == 0) {
        bucket.release();  // the object manager owns it now
        return 0;
    }
    // Another thread registered the class first: its bucket stays, this one goes.
    return r == OdERR_ENTRY_EXISTS ? 0 : r;
}

// Finds the bucket for an index file name: "00042.idx" gives class number 42, then its newest
// description, then the bucket of that description's id. The bucket stays null on every error.
int OdLocalAdmin::GetServedBucket(const OdString& name, OdBucket*& bucket) {
    bucket = nullptr;
    if (!dictionary) return OdERR_NO_DATABASE;
    unsigned long number = 0;
    ClassNumberFromServedName(name, number);
    // Tested before the cast to 16 bits, which would turn 65536 into class 0.
    if (number > 0xFFFF) return OdERR_ILLEGAL_PARAMETER;
    OdMetaTypeHandle* handle = nullptr;
    OdMetaType* desc = nullptr;
    const int r0 = NewestClassDesc(static_cast<uint16_t>(number), desc, handle);
    if (r0 != 0) return r0;
    OdMetaPersClass* cls = desc ? desc->AsMetaPersClass() : nullptr;
    if (!cls) return OdERR_INVALID_CLASS_ID;
    OdBucket* found = nullptr;
    int r = objectManager->GetBucket(*handle->GetDescId(), found, 1);
    if (r == 0) bucket = found;
    return r;
}

namespace {
// The local bucket of ref's class, opened when needed: 0 or the look-up's error.
int LocalBucketOf(OdMgr& manager, const OdRef& ref, OdLocalBucket*& bucket) {
    OdBucket* found = nullptr;
    bucket = nullptr;
    int r = manager.GetBucket(ref.GetClassId(), found, 1);
    if (r != 0) return r;
    // The object manager hands out the general bucket type; a bucket of another kind gives null
    // here and is refused.
    bucket = dynamic_cast<OdLocalBucket*>(found);
    return bucket ? 0 : OdERR_BUCKET_ILLEGAL_CALL;
}
}  // namespace

int OdLocalAdmin::Lock(OdRef& ref, OdLockSpec* spec) {
    OdLockDesc entry(spec, lockManager->CurrentTransaction(), lockManager->CurrentUser());
    OdLocalBucket* bucket = nullptr;
    int r = LocalBucketOf(*objectManager, ref, bucket);
    if (r != 0) return r;
    // No specification, or the mode for no lock, still reaches the bucket, but with a null lock
    // entry.
    const bool none = !spec || spec->mode == OdNO_LOCK_MODE;
    return bucket->LockWatchObject(ref, none ? nullptr : &entry, nullptr, nullptr);
}

int OdLocalAdmin::Watch(OdRef& ref, OdWatchSpec* spec) {
    OdWatchDesc entry(spec, lockManager->CurrentTransaction());
    OdLocalBucket* bucket = nullptr;
    int r = LocalBucketOf(*objectManager, ref, bucket);
    if (r != 0) return r;
    // As in Lock, a missing specification or a watch mode of 0 passes a null entry on.
    const bool none = !spec || spec->watchMode == 0;
    return bucket->LockWatchObject(ref, nullptr, none ? nullptr : &entry, nullptr);
}

int OdLocalAdmin::Unlock(const OdRef& ref, const OdLockSpec* spec) {
    return lockManager->UnLockWatch(ref, spec, nullptr);
}

int OdLocalAdmin::GetObjectInfo(OdRef& ref, OdObjectState* state) {
    return lockManager->GetObjectInfo(ref, state, nullptr);
}

// Reports on the n-th registered object. Without a transaction n is the index in the lock
// manager's table; with one it counts only the objects that transaction has an entry for. If it
// has entries at indexes 1 and 3, n = 1 gives the object at index 3. A negative n, or one past the
// last match, gives OdERR_END_OF_SET.
int OdLocalAdmin::GetObjectInfo(OdObjectState* state, long n, const OdClientId* client) {
    constexpr uint32_t kDescriptorSection = 9;
    // Held from the search until the information is filled in, so that the descriptor found and
    // the one reported belong together.
    lockManager->BeginSection(kDescriptorSection, "OdLocalAdmin::GetObjectInfo");
    const uint32_t transaction = client ? client->GetTransaction() : 0;
    OdObjDesc* found = nullptr;
    int r = OdERR_END_OF_SET;
    if (n >= 0 && transaction == 0) {
        if (lockManager->GetDescAt(static_cast<uint32_t>(n), found) == 0) r = 0;
    } else if (n >= 0) {
        long seen = 0;
        OdObjDesc* descriptor = nullptr;
        for (uint32_t i = 0; lockManager->GetDescAt(i, descriptor) == 0; ++i) {
            OdObjectDesc* object = descriptor->GetObjectDesc();
            if (!object || !object->FindClientInfo(transaction)) continue;
            if (seen++ == n) {
                found = descriptor;
                r = 0;
                break;
            }
        }
    }
    if (r == 0) {
        const OdRef ref = *found->GetRef();
        r = lockManager->GetObjectInfo(ref, state, client);
    }
    lockManager->EndSection(kDescriptorSection, "OdLocalAdmin::GetObjectInfo");
    return r;
}

int OdLocalAdmin::UnsetWatch(const OdRef& ref, const OdWatchSpec* spec) {
    return lockManager->UnLockWatch(ref, nullptr, spec);
}

int OdLocalAdmin::ReallyForget(const OdRef& ref) {
    return lockManager->UnregisterClient(ref, lockManager->CurrentTransaction(), 1);
}

// Class 42 and the name "byName" give "00042_byName", or "_00042_byName" for a dictionary. A null
// name leaves only the prefix.
void OdLocalAdmin::MakeIndexName(unsigned short classNumber, const char* name, int dictionary,
                                 OdString& out) {
    std::string text(16, '\0');
    std::snprintf(text.data(), text.size(), dictionary ? "_%05d_" : "%05d_",
                  static_cast<int>(classNumber));
    // Cuts the zeros behind the prefix; otherwise the name would be appended after them and lost
    // when the text is read as a C string.
    text.resize(std::char_traits<char>::length(text.c_str()));
    out = OdString((text + (name ? name : "")).c_str());
}

// Skips one leading underscore and reads digits up to the first other character, so "_00042.idx"
// and "00042_byName" both give 42. A name without digits there gives 0.
void OdLocalAdmin::ClassNumberFromServedName(const OdString& name, unsigned long& number) {
    const std::string text = name.StrGet();
    size_t at = !text.empty() && text[0] == '_' ? 1 : 0;
    number = 0;
    for (; at < text.size() && text[at] != '.'; ++at) {
        if (text[at] < '0' || text[at] > '9') break;
        number = number * 10 + static_cast<unsigned long>(text[at] - '0');
    }
}

// ---- lock file of a handle's database ----

int OdAdmin::DataFileOf(OdBase* handle, OdString& dataFile) {
    if (!handle) return OdERR_DATABASE_NOT_FOUND;
    uint16_t flags = handle->IsDictionary() ? OdBaseLocation::ExpectedDictionary : 0;
    return OdBaseLocation::MakeDataFileName(flags, dataFile, handle->GetLogicalName(),
                                            handle->GetPhysicalName());
}

int OdAdmin::GetLockFileInfo(OdBase* handle, OdLockFileInfo*& info) {
    info = nullptr;
    OdString dataFile;
    int r = DataFileOf(handle, dataFile);
    return r != 0 ? r : GetDatabaseLockFileInfo(dataFile, info);
}

int OdAdmin::RemoveDatabaseLockFile(OdBase* handle) {
    OdString dataFile;
    int r = DataFileOf(handle, dataFile);
    return r != 0 ? r : OdRemoveLockFileOfEndedHolders(dataFile);
}
