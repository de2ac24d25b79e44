// The object manager's work on whole classes: conversion of records between class versions
// (on the fly and for a class extent), deletion of a class extent, and class-level locks and
// watches over a class and the classes derived from it.
#include <odcore/odmgr.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odclassdict.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odnote.h>
#include <odcore/odtransaction.h>

#include <odstore/ftrans.h>

namespace {

// Bit of the class attributes: the class keeps no extent.
constexpr uint16_t kNoExtent = 0x0004;
// Running mode of a database whose version conversion runs.
constexpr uint16_t kVersionConversionRuns = 0x0080;

// The exception manager's decision on a version note; the default rule without a manager.
int Decide(OdBase* base, OdVersionInfo& note) {
    if (OdExcMgr* manager = base ? base->GetExcMgr() : nullptr)
        return manager->DetermineObjectConversion(note);
    return defaultExceptionCallback::Instance().DetermineObjectConversion(note);
}

// The cursor of a bucket for the length of a scope.
class ExtentCursor {
public:
    explicit ExtentCursor(OdBucket* bucket) : bucket(bucket), cursor(bucket->CreateCru(OdEXTENT_INDEX)) {}
    ~ExtentCursor() {
        if (cursor) bucket->DeleteCru(cursor);
    }
    ExtentCursor(const ExtentCursor&) = delete;
    ExtentCursor& operator=(const ExtentCursor&) = delete;
    OdPositionSpec* Get() const { return cursor; }

private:
    OdBucket* bucket;
    OdPositionSpec* cursor;
};

}  // namespace

// ---- conversion between class versions ---------------------------------------------------------

int OdMgr::ConvertObject(OdObject*, OdRef& ref, OdMetaPersClass* target, OdPersClassBuffer*,
                         unsigned short kind, unsigned short) {
    if (!target) return OdERR_ILLEGAL_PARAM;
    OdBase* base = GetDatabase();
    OdClassDict* dict = admin ? admin->GetDictionary() : nullptr;
    OdMetaType* old = nullptr;
    int d = 0;
    if (dict && dict->GetDescByClassId(old, ref.GetClassId()) == 0 && old &&
        old->Prepare() == 0) {
        OdVersionInfo note;
        note.storedClass = old->handle;
        note.currentClass = target->handle;
        note.conversionContext = kind;
        note.object = ref;
        d = Decide(base, note);
    }
    // Scratch objects and buffers of a conversion run under ids no object has.
    --temporaryId;
    if (d == 6) return 0;  // the record stays as stored
    if (d == 2) return OdERR_USER_BREAK;
    if (d != 0) return d;
    // The record layouts of two versions differ member by member; converting one into the
    // other is the description's work, which the stored dictionary brings. Until then a record
    // of another version cannot be read into the current layout.
    const uint16_t running = base ? base->GetRunningMode() : 0;
    return (running & kVersionConversionRuns) ? OdERR_BUCKET_NOT_IMPLEMENTED
                                              : OdERR_CONVERSION_FAILED;
}

int OdMgr::Convert(OdMetaPersClass* oldClass, OdMetaPersClass* newClass) {
    if (!oldClass || !newClass) return OdERR_ILLEGAL_PARAM;
    if (oldClass->descid.GetClass() != newClass->descid.GetClass()) return OdERR_CONVERSION_FAILED;
    OdBucket* bucket = nullptr;
    if (GetBucket(oldClass->descid, bucket, 1) != 0) return OdERR_BUCKET_NOT_FOUND;
    if ((oldClass->classattr & kNoExtent) || (newClass->classattr & kNoExtent)) return 0;
    OdVersionInfo empty;
    const int d = Decide(GetDatabase(), empty);
    if (d != 0) return d;
    // The note names no handler: the bucket converts its whole extent.
    return bucket->Convert(bucket);
}

// ---- deleting a class extent --------------------------------------------------------------------

int OdMgr::DeleteAllObjects(OdClassId& id) {
    OdBucket* bucket = nullptr;
    if (GetBucket(id, bucket, 1) != 0) return 0;
    OdMetaPersClass* desc = nullptr;
    if (bucket->GetClassDesc(id, desc) != 0 || !desc) return OdERR_BUCKET_NO_CLASSDESC;
    if (desc->classattr & kNoExtent) return 0;
    OdBase* base = GetDatabase();
    ExtentCursor cursor(bucket);
    if (!cursor.Get()) return OdERR_BUCKET_NOT_IMPLEMENTED;
    // One internal file transaction around every deletion: each deletion begins and commits it
    // again inside, and the file transaction counts nested begins, so all of them take effect
    // with the last commit or none does.
    TransactionManager* files = base ? base->InternalTransaction() : nullptr;
    if (files) {
        const int begun = files->Begin(0);
        if (begun < 0) return begun;
    }
    int count = 0;
    int r = 0;
    for (;;) {
        OdRef ref;
        r = bucket->SeekRead(cursor.Get(), 0, 0, ref, nullptr, nullptr, 0);
        if (r != 0) break;
        r = DeleteObject(ref, base, OdFLAT);
        if (r < 0) break;
        if (r == 0) ++count;
    }
    if (r == OdERR_END_OF_SET) r = 0;
    if (files) {
        if (r == 0) {
            const int committed = files->Commit(0);
            if (committed < 0) r = base->MapOperationalErrorCodes(committed);
        } else {
            files->Abort(0);
        }
    }
    return r == 0 ? count : r;
}

// ---- class-level locks and watches ----------------------------------------------------------------

namespace {

// A class-level request or its release on the bucket of a class.
using BucketClassCall = int (OdBucket::*)(OdLockSpec*, OdWatchSpec*);
using ManagerClassCall = int (OdMgr::*)(OdMetaPersClass*, OdLockSpec*, OdWatchSpec*);

// The request (do) on cls's bucket, then on every derived class (through doAll); when a
// derived class refuses, the derived classes done are released again (undoAll) and so is
// cls's own request (undo). The first failure or 0.
int OverClassTree(OdMgr& mgr, OdMetaPersClass* cls, OdLockSpec* lock, OdWatchSpec* watch,
                  BucketClassCall doOne, BucketClassCall undoOne, ManagerClassCall doAll,
                  ManagerClassCall undoAll) {
    if (!cls) return OdERR_ILLEGAL_PARAM;
    OdBucket* bucket = nullptr;
    if (mgr.GetBucket(cls->descid, bucket, 1) != 0) return OdERR_BUCKET_NOT_FOUND;
    int r = (bucket->*doOne)(lock, watch);
    if (r != 0) return r;
    long done = 0;
    for (;; ++done) {
        OdMetaClass* derived = nullptr;
        if (cls->GetDerived(derived, done) != 0 || !derived) break;
        if (OdMetaPersClass* pers = derived->AsMetaPersClass()) {
            r = (mgr.*doAll)(pers, lock, watch);
            if (r != 0) break;
        }
    }
    if (r == 0) return 0;
    while (done-- > 0) {
        OdMetaClass* derived = nullptr;
        if (cls->GetDerived(derived, done) == 0 && derived && derived->AsMetaPersClass())
            (mgr.*undoAll)(derived->AsMetaPersClass(), lock, watch);
    }
    (bucket->*undoOne)(lock, watch);
    return r;
}

}  // namespace

int OdMgr::LockWatchClass(OdMetaPersClass* cls, OdLockSpec* lock, OdWatchSpec* watch) {
    return OverClassTree(*this, cls, lock, watch, &OdBucket::LockWatchClass,
                         &OdBucket::UnLockWatchClass, &OdMgr::LockWatchClass,
                         &OdMgr::UnLockWatchClass);
}

int OdMgr::UnLockWatchClass(OdMetaPersClass* cls, OdLockSpec* lock, OdWatchSpec* watch) {
    return OverClassTree(*this, cls, lock, watch, &OdBucket::UnLockWatchClass,
                         &OdBucket::LockWatchClass, &OdMgr::UnLockWatchClass,
                         &OdMgr::LockWatchClass);
}

int OdMgr::CleanLockWatch(OdMetaPersClass* cls, OdTransaction* transaction) {
    if (!cls) return 0;
    (void)transaction;
    OdBucket* bucket = nullptr;
    // Only open buckets hold class-level entries; their bookkeeping keeps nothing per
    // transaction yet, so an open bucket has nothing to remove.
    GetBucket(cls->descid, bucket, 0);
    int r = 0;
    for (long position = 0; r == 0; ++position) {
        OdMetaTypeHandle* handle = nullptr;
        if (cls->GetDerived(handle, position) != 0 || !handle) break;
        OdMetaType* loaded = handle->loadedDesc;
        if (loaded && loaded->AsMetaPersClass())
            r = CleanLockWatch(loaded->AsMetaPersClass(), transaction);
    }
    return r;
}
