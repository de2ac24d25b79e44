// The rebuild's road past the buffer cache (OdLocalBucket::RebuildsAsStored, EnterAsStored): a reorganisation or
// reindex reads every record in file order and writes it back through its class's bucket, which
// for most records only enters the object into the extents of its class and bases again. Where
// the read and the write would do nothing else, the walk's own read of the record stands in for
// the bucket's, and the extents are entered as WriteRecord enters them; every other record goes
// the general way (Get, WriteRecord), which gives its case its answer.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjmgr.h>
#include <odcore/odtransres.h>

#include <odstore/dodo.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "odreorg_p.h"

namespace {

constexpr int kKeyStored = -2028;
constexpr uint16_t kNoAccessCheck = OdRUNMODE_NO_ACCESS_CHECK | OdRUNMODE_REWRITE;

// The verdict on a bucket and class version that the class's own checks passed (the running
// mode, the access test, the description, its index paths, the transaction level, the class
// watches): kept under the mark the rebuild set for this thread, so that the records after it of
// the same bucket and class version are spared those checks while the mark stands. The rebuild
// draws a new mark wherever anything else could have run in between (OdKeepRebuildVerdicts).
struct ClassVerdict {
    const OdLocalBucket* bucket = nullptr;
    OdClassId classId;
    uint64_t mark = 0;
    OdMetaPersClass* described = nullptr;
};
// The thread's mark (0: none stands) and the verdict kept under it, side by side so that a
// record's look at them finds the thread's storage once.
struct KeptVerdicts {
    uint64_t mark = 0;
    ClassVerdict verdict;
};
thread_local KeptVerdicts keptVerdicts;
std::atomic<uint64_t> verdictMarks{0};

}  // namespace

void OdKeepRebuildVerdicts(bool keep) {
    keptVerdicts.mark = keep ? verdictMarks.fetch_add(1, std::memory_order_relaxed) + 1 : 0;
}

bool OdLocalBucket::RebuildsAsStored(DODO* file, const OdRef& ref, const OdRecordHeader& stored,
                                     uint32_t flags, OdMetaPersClass*& cls) {
    cls = nullptr;
    const uint32_t block = ref.GetObjId().GetBlock();
    if (!file || file != dataFile || !dataFile->handle || ref.GetDatabase() != 0 || block <= 1)
        return false;
    // Only a write that enters the extents again, and no forced one.
    if (!(flags & OdSTORE_REENTER_EXTENT) || (flags & OdSTORE_FORCE)) return false;
    if (stored.GetProperties() & OdPROP_PERSISTENT_LOCK) return false;
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    OdBufferCollection* cache = manager ? manager->GetBuffers() : nullptr;
    if (!manager || !objects || !cache) return false;
    const uint16_t running = RunningMode();
    // A known object has a descriptor (locks, watches, references read, keys registered) or an
    // image of a transaction: the general way.
    OdObjDesc* known = nullptr;
    if (objects->SearchInfo(ref, known) == 0 || cache->Holds(ref.GetObjId())) return false;
    // The stored object is ref's, of the record's class version.
    const OdRef header = stored.GetRef();
    if (!(header.GetObjId().GetHigh() == ref.GetObjId().GetHigh()) ||
        header.GetObjId().GetLow() != ref.GetObjId().GetLow() ||
        !(header.GetClassId() == ref.GetClassId()))
        return false;
    OdMetaPersClass* described = nullptr;
    KeptVerdicts& keeping = keptVerdicts;
    const uint64_t verdictMark = keeping.mark;
    ClassVerdict& keptVerdict = keeping.verdict;
    const bool kept = verdictMark != 0 && keptVerdict.mark == verdictMark &&
                      keptVerdict.bucket == this && keptVerdict.classId == ref.GetClassId();
    if (kept) {
        described = keptVerdict.described;
    } else {
        // WriteRecord tests the write access unless the running mode spares it; Get tests the
        // read access (for update) in every mode.
        if (!(running & kNoAccessCheck)) return false;
        if (AccessNeedsTest(OdACCESS_READ) &&
            TestAccess(database ? database->CurrentTransaction() : nullptr, OdACCESS_READ,
                       nullptr, nullptr) != 0)
            return false;
        // The record's class version, which the bucket accepts as Get and WriteRecord check
        // it; its index paths would need the record's keys.
        OdRef probe = ref;
        if (CheckClassDesc(probe, described, 0) != 0 ||
            CheckClassDesc(probe, described, 1) != 0 || !described)
            return false;
        if (described->GetNumIndexMPs() > 0) return false;
        // A transaction level that queues stores takes the write (OdUpdateOpList).
        if (database && database->CurrentTransactionResource() && objects->CurrentLevel() > 0)
            return false;
        // The write's note to the watchers: a watch of the class would hear it.
        if (HasClassWatches()) return false;
        if (keeping.mark != 0)
            keptVerdict = ClassVerdict{this, ref.GetClassId(), keeping.mark, described};
    }
    // The record stays as it is: its write is suppressed, or it would put back what is there.
    const bool suppressed = (running & (OdRUNMODE_NO_WRITE | OdRUN_UPDATE)) != 0;
    if (!suppressed) {
        const OdRecordHeader written(ref, stored.GetProperties());
        const bool same = written.objectLow == stored.objectLow &&
                          written.objectHigh == stored.objectHigh &&
                          written.classNumber == stored.classNumber &&
                          written.classVersion == stored.classVersion &&
                          written.properties == stored.properties;
        if (!(flags & OdSTORE_IMAGE_AS_STORED) || !same) return false;
    }
    cls = described;
    return true;
}

int OdLocalBucket::EnterAsStored(OdMetaPersClass* cls, OdRef& ref, uint32_t flags,
                                 const std::vector<OdBucket*>* plan) {
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!manager || !objects || !cls) return OdERR_NO_DATABASE;
    // The note sink the write's notification would install.
    if (!objects->GetNoteSink()) objects->SetNoteSink(manager->NoteDelivery());
    int r = 0;
    if (plan) {
        // The walk's buckets known: each entered in the walk's order, under the same section.
        manager->BeginCriticalSection();
        for (OdBucket* entered : *plan) {
            r = entered->StoreObjRef(ref, 0);
            if (r != 0) break;
        }
        manager->EndCriticalSection();
    } else {
        r = (flags & OdSTORE_ALL_EXTENT_HELD) ? manager->StoreObjRefBesideAll(cls, ref, 0)
                                              : manager->StoreObjRef(cls, ref, 0, nullptr);
    }
    if (r == kKeyStored) r = 0;
    return r;
}
