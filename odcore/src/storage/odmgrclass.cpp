// The object manager's work on whole classes: conversion of records between class versions
// (on the fly and for a class extent), deletion of a class extent, and class-level locks and
// watches over a class and the classes derived from it.
#include <odcore/odmgr.h>

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odclassdict.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odnote.h>
#include <odcore/odtransaction.h>
#include <odcore/odexcept.h>
#include <odcore/odlockspec.h>

#include <odbasics/memfile.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include "odextentcursor_p.h"
#include "odmgrstoreform.h"
#include "odobjectguards.h"

#include <odstore/ftrans.h>

#include <memory>
#include <vector>

namespace {

// Bit of the class attributes: the class keeps no extent.
// Running mode of a database whose version conversion runs.
constexpr uint16_t kVersionConversionRuns = 0x0080;

// The exception manager's decision on a version note; the default rule without a manager.
int Decide(OdBase* base, OdVersionInfo& note) {
    if (OdExcMgr* manager = base ? base->GetExcMgr() : nullptr)
        return manager->DetermineObjectConversion(note);
    return defaultExceptionCallback::Instance().DetermineObjectConversion(note);
}

// ---- conversion between class versions ---------------------------------------------------------

// The description of exactly that class id, prepared, as a persistent class; null otherwise.
OdMetaPersClass* PreparedVersion(OdClassDict* dict, const OdClassId& id) {
    OdMetaType* found = nullptr;
    if (!dict || dict->GetDescByVersion(found, id) != 0 || !found || found->Prepare() != 0)
        return nullptr;
    return found->AsMetaPersClass();
}

// Replaces the record image of buffer by the one of scratch (record header and class buffer;
// the data file's prefix of buffer stays) and rewinds buffer.
void TakeImage(OdPersClassBuffer* buffer, OdPersClassBuffer& scratch) {
    MemFile* from = scratch.GetBIData();
    MemFile* to = buffer->GetBIData();
    if (!from || !to) return;
    const uint32_t length = scratch.GetDataLength();
    const uint16_t fromPrefix = scratch.GetEntry()->prefixLength;
    const uint16_t toPrefix = buffer->GetEntry()->prefixLength;
    std::vector<unsigned char> bytes(length);
    from->Get(bytes.data(), fromPrefix, static_cast<int32_t>(length));
    to->Put(bytes.data(), toPrefix, static_cast<int32_t>(length));
    buffer->SetDataLen(toPrefix + length);
    buffer->Seek(0);
}

// A scratch object of a description, made without a database (nothing registers it) under id;
// its memory is given back with Release.
class ScratchObject {
public:
    ScratchObject(OdMetaPersClass* desc, OdObjId id) : desc(desc) {
        OdPtr2SurrTuple* tuple = nullptr;
        memory = desc->MakeObject(nullptr, &id, tuple, nullptr);
        object = memory ? desc->GetObject(memory) : nullptr;
    }
    ~ScratchObject() {
        if (memory) desc->DestroyObject(memory);
    }
    ScratchObject(const ScratchObject&) = delete;
    ScratchObject& operator=(const ScratchObject&) = delete;
    OdObject* Get() const { return object; }

private:
    OdMetaPersClass* desc;
    void* memory = nullptr;
    OdObject* object = nullptr;
};

}  // namespace

int OdMgr::ConvertRecordImage(OdPersClassBuffer* buffer, OdRef& ref, OdMetaPersClass* old,
                              OdMetaPersClass* target) {
    if (!buffer || !old || !target || !buffer->GetEntry()) return OdERR_ILLEGAL_PARAM;
    // The scratch image runs under an id no object has.
    OdObjId scratchId;
    {
        OdManagerSection section(this);
        --temporaryId;
        scratchId = temporaryId;
    }
    unsigned short hit = 0;
    OdPersClassBuffer scratch(buffers.get(), 0, buffer->GetEntry()->level, scratchId,
                              target->numVarMembers, target->fixedDiskSize, hit, buffer->typeMgr,
                              OdDEEP);
    OdBase* base = GetDatabase();
    scratch.SetBase(base);
    OdRecordHeader header;
    buffer->ReadHeader(header);
    buffer->SetBase(base);
    const int r = target->ConvertRecord(buffer, &scratch, old);
    if (r != 0) return r;
    ref = OdClassId(ref.GetClassId().GetClass(), target->descid.GetVersion());
    scratch.WriteHeader(OdRecordHeader(ref, header.GetProperties()));
    TakeImage(buffer, scratch);
    return 0;
}

int OdMgr::ConvertObject(OdObject* object, OdRef& ref, OdMetaPersClass* target,
                         OdPersClassBuffer* buffer, unsigned short kind, unsigned short refresh) {
    if (!target || !buffer) return OdERR_ILLEGAL_PARAM;
    OdBase* base = GetDatabase();
    OdClassDict* dict = admin ? admin->GetDictionary() : nullptr;
    OdMetaPersClass* old = PreparedVersion(dict, ref.GetClassId());
    OdVersionInfo note;
    int d = 0;
    if (old) {
        note.storedClass = old->handle;
        note.currentClass = target->handle;
        note.conversionContext = kind;
        note.object = ref;
        d = Decide(base, note);
    }
    if (d == 2) return OdERR_USER_BREAK;
    if (d != 0 && d != 6) return d;
    OdObjId scratchId;
    {
        OdManagerSection section(this);
        --temporaryId;
        scratchId = temporaryId;
    }

    // An application handler gets the object as it is stored: read before the record changes.
    std::unique_ptr<ScratchObject> oldObject;
    if (note.handler) {
        oldObject = std::make_unique<ScratchObject>(old, scratchId);
        if (!oldObject->Get()) return OdERR_OBJECT_NOT_CREATED;
        buffer->Seek(OdRECORD_HEADER_SIZE);
        const int loaded = OdLoadObjectFromRecord(old, oldObject->Get(), buffer, base, 1);
        if (loaded != 0) return loaded;
        oldObject->Get()->objId = ref.GetObjId();
    }
    int r = 0;
    if (d == 0) {
        r = old ? ConvertRecordImage(buffer, ref, old, target) : OdERR_CONVERSION_FAILED;
        // While the database's version conversion runs, the description's own code tells what
        // went wrong; otherwise the caller learns that the conversion failed.
        const uint16_t running = base ? base->GetRunningMode() : 0;
        if (r != 0 && !(running & kVersionConversionRuns)) r = OdERR_CONVERSION_FAILED;
    }
    if (r != 0 || !note.handler) {
        if (oldObject) oldObject->Get()->objId = scratchId;
        return r;
    }

    std::unique_ptr<ScratchObject> made;
    OdObject* newObject = object;
    if (!newObject) {
        made = std::make_unique<ScratchObject>(target, OdObjId());
        newObject = made->Get();
    }
    if (!newObject) r = OdERR_OBJECT_NOT_CREATED;
    if (r == 0 && d == 0) {
        buffer->Seek(OdRECORD_HEADER_SIZE);
        r = OdLoadObjectFromRecord(target, newObject, buffer, base, object ? refresh : 0);
    }
    note.oldObject = oldObject->Get();
    note.newObject = newObject;
    if (r == 0) r = note.handler->HandleObjectConversion(note);
    if (r == 0 && !object) {
        // The handler's work goes into the record, without storing what it reaches.
        const uint32_t depth = buffer->depthMode;
        buffer->depthMode = OdFLAT;
        buffer->Seek(OdRECORD_HEADER_SIZE);
        r = OdStoreObjectToRecord(target, newObject, buffer);
        buffer->depthMode = depth;
    }
    oldObject->Get()->objId = scratchId;
    if (r != 0) return r;
    ref = OdClassId(ref.GetClassId().GetClass(), target->descid.GetVersion());
    return object ? OdWARN_CONVERTED_IN_OBJECT : 0;
}

int OdMgr::Convert(OdMetaPersClass* oldClass, OdMetaPersClass* newClass) {
    if (!oldClass || !newClass) return OdERR_ILLEGAL_PARAM;
    if (oldClass->descid.GetClass() != newClass->descid.GetClass()) return OdERR_CONVERSION_FAILED;
    OdBucket* bucket = nullptr;
    if (GetBucket(oldClass->descid, bucket, 1) != 0) return OdERR_BUCKET_NOT_FOUND;
    if ((oldClass->classattr & OdCLASSATTR_NO_EXTENT) || (newClass->classattr & OdCLASSATTR_NO_EXTENT))
        return 0;
    OdVersionInfo empty;
    const int d = Decide(GetDatabase(), empty);
    if (d != 0) return d;
    // The note names no handler: the bucket converts its whole extent.
    if (!empty.handler) return bucket->Convert(bucket);
    return ConvertEachObject(bucket, oldClass, newClass);
}

int OdMgr::ConvertEachObject(OdBucket* bucket, OdMetaPersClass* oldClass,
                             OdMetaPersClass* newClass) {
    OdBase* base = GetDatabase();
    OdExcept* except = base ? base->GetExcept() : nullptr;
    OdClassDict* dict = admin ? admin->GetDictionary() : nullptr;
    if (except) except->Reset(0);
    const int32_t total = bucket->GetNum(OdEXTENT_INDEX);
    if (total <= 0) return 0;
    OdExtentCursor cursor(bucket);
    if (!cursor.Get()) return OdERR_BUCKET_NOT_IMPLEMENTED;
    // The newest and the stored description of the class met last.
    OdMetaType* newest = nullptr;
    OdMetaType* stored = nullptr;
    int r = 0;
    for (uint32_t n = 0;; ++n) {
        OdRef ref;
        r = bucket->SeekRead(cursor.Get(), n == 0 ? 0 : 1, n == 0 ? 0 : 1, ref, nullptr, nullptr,
                             0);
        if (r != 0) break;
        const short progress = static_cast<short>(uint64_t{n} * 100 / static_cast<uint32_t>(total));
        if (except && except->ActionPending(progress) != 0) {
            r = OdERR_USER_BREAK;
            break;
        }
        const OdClassId& id = ref.GetClassId();
        bool convert = false;
        if (id == oldClass->descid) {
            convert = !(id == newClass->descid);
        } else if (dict) {
            if (!newest || newest->descid.GetClass() != id.GetClass())
                if (dict->GetNewestDesc(newest, id.GetClass()) != 0) newest = nullptr;
            if (!stored || !(stored->descid == id))
                if (dict->GetDescByVersion(stored, id) != 0) stored = nullptr;
            convert = newest && stored && newest != stored;
        }
        if (!convert) continue;
        int one = 0;
        OdObject* object = nullptr;
        OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
        one = Get(object, ref, base, &noLock, nullptr);
        if (one == 0 && object) {
            one = Store(object, OdFLAT);
            object->Forget();
        }
        if (one < 0) {
            // The object stays as it is stored; the walk goes on.
            OdInformation info;
            OdString printed;
            if (base) base->GetTypeMgr()->PrintToOdString(OdT_REF, printed, &ref, nullptr, 1);
            info.text = OdString("could not convert object : ");
            info.text += printed;
            info.value = one;
            if (except) except->Information(info);
        }
    }
    if (r == OdERR_END_OF_SET) r = 0;
    if (r == 0 && except) except->ActionPending(100);
    return r;
}

// ---- deleting a class extent --------------------------------------------------------------------

int OdMgr::DeleteAllObjects(OdClassId& id) {
    OdBucket* bucket = nullptr;
    if (GetBucket(id, bucket, 1) != 0) return 0;
    OdMetaPersClass* desc = nullptr;
    if (bucket->GetClassDesc(id, desc) != 0 || !desc) return OdERR_BUCKET_NO_CLASSDESC;
    if (desc->classattr & OdCLASSATTR_NO_EXTENT) return 0;
    OdBase* base = GetDatabase();
    OdExtentCursor cursor(bucket);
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

// The bucket of the class locks or watches the class and every class derived from it, and
// takes back what it did when one of them refuses.
int OdMgr::LockWatchClass(OdMetaPersClass* cls, OdLockSpec* lock, OdWatchSpec* watch) {
    if (!cls) return OdERR_ILLEGAL_PARAM;
    OdBucket* bucket = nullptr;
    if (GetBucket(cls->descid, bucket, 1) != 0) return OdERR_BUCKET_NOT_FOUND;
    return bucket->LockWatchClass(lock, watch);
}

int OdMgr::UnLockWatchClass(OdMetaPersClass* cls, OdLockSpec* lock, OdWatchSpec* watch) {
    if (!cls) return OdERR_ILLEGAL_PARAM;
    OdBucket* bucket = nullptr;
    if (GetBucket(cls->descid, bucket, 1) != 0) return OdERR_BUCKET_NOT_FOUND;
    return bucket->UnLockWatchClass(lock, watch);
}

int OdMgr::CleanLockWatch(OdMetaPersClass* cls, OdTransaction* transaction) {
    if (!cls) return 0;
    OdBucket* bucket = nullptr;
    // Only open buckets hold class-level entries.
    if (GetBucket(cls->descid, bucket, 0) == 0)
        if (auto* local = dynamic_cast<OdLocalBucket*>(bucket))
            local->CleanLockWatch(transaction ? transaction->GetIdentity() : 0u);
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
