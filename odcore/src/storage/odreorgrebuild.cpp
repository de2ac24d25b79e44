// The rebuild phase of a reorganisation or reindex: every object record of the destination is
// checked against the dictionary, converted where its class changed significantly, and written
// back through the bucket of its class, which enters it into the extents of its class and bases
// and into the class's indexes (in a full run the record is rewritten and its references
// checked). Objects that cannot be described, read or written are reported and, in a full run,
// deleted from the destination.
#include "odreorg_p.h"

#include "odvalueload_p.h"

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odclassdict.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjmgr.h>
#include <odcore/odrootblock.h>

#include <odbasics/oderror.h>
#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odsys/odmtobj.h>

#include <atomic>
#include <optional>
#include <vector>

namespace {

constexpr uint16_t kSignificantChange = 0x0020;
constexpr uint32_t kConversionRoom = 64;
// Records written in one inner level of the internal transaction before it is committed. Each
// commit of a level settles every file of the transaction (the index service writes its held
// nodes), which cost more than the record's own write when every record had a level.
constexpr uint32_t kRecordsPerLevel = 256;

// The records of the walk that share one inner level. The level holds only records that went
// the plain way (read, described, written, no note): a record with anything to report, drop or
// mend in the file first commits the records before it. When a write in the level fails, the
// level is rolled back and the walk goes back to the level's first record, and from there to
// the failing one every record is done in a level of its own, as without grouping, so that
// only the failing record is dropped and every note is given once.
struct RecordGroup {
    uint32_t written = 0;       // records written in the open level
    uint32_t stepped = 0;       // records the walk stepped since the level's first one
    uint32_t alone = 0;         // records still to do one level each after a rollback
    uint32_t startWalk = 0;     // the walk's state before the level's first record
    uint32_t startPrevious = 0;
    OdReorgTotals startTotals;

    // The walk stepped to a record from walk (previous the position before it).
    void Stepped(uint32_t walk, uint32_t previous, const OdReorgTotals& totals) {
        if (written == 0) {
            startWalk = walk;
            startPrevious = previous;
            startTotals = totals;
            stepped = 0;
        }
        ++stepped;
    }
    // Commits the open level; the records after it start a new one.
    void Close(OdReorgRun& run) {
        if (written == 0) return;
        written = 0;
        run.batch->CommitRecord();
        run.batch->MemoryCheck(run.fatal);
    }
    // Rolls the level back (when it was opened) and puts the walk at its first record.
    void RollBack(OdReorgRun& run, bool levelOpen, uint32_t& walking, uint32_t& previous) {
        if (levelOpen) run.batch->AbortRecord();
        written = 0;
        alone = stepped;
        walking = startWalk;
        previous = startPrevious;
        run.totals = startTotals;
    }
};

// The record's place in the destination is freed (full run) or the record is left as a defect.
void DropRecord(OdReorgRun& run, uint32_t position) {
    if (run.indexOnly) {
        ++run.totals.defect;
        return;
    }
    OdAutoSync sync(run.destination->GetMtObj());
    BlkDelet(run.destination->handle, position);
    ++run.totals.deleted;
}

void LogRecord(OdReorgRun& run, const char* text, int status, uint32_t total, uint16_t cls) {
    run.report->Log("\n%s --> %d\n", text, status);
    run.report->Dump(run.reader.Bytes(total), total, cls);
    run.report->Flush();
}

// Walks the member-part table from its end entry down to entry 0. A wrong end entry (it points
// past the data) is put right (mended): the end of the data, behind the record header. 0, or the
// first failing entry's code.
int CheckPartTable(OdPersClassBuffer& buffer, OdMetaPersClass* cls, bool& mended) {
    buffer.SkipHeader();
    const uint32_t parts = cls->numVarMembers;
    OdClassBuffer table(buffer, parts, cls->fixedDiskSize);
    for (uint32_t entry = parts + 1; entry-- > 0;) {
        const int r = table.SeekPartRead(4 * entry);
        if (r == 0) continue;
        if (entry == parts && r == OdERR_BUFFER_CORRUPT) {
            table.Seek(4 * entry);
            const uint32_t end = buffer.GetDataLength() - OdRECORD_HEADER_SIZE;
            table.Store(&end, 6, 1);
            mended = true;
            continue;
        }
        return r;
    }
    return 0;
}

std::atomic<bool>& PartTablesInPlaceSwitch() {
    static std::atomic<bool> on{true};
    return on;
}

// Whether CheckPartTable on a buffer bound to the record as read (total bytes, the image's data
// behind the first headerLength) answers 0 without a mend, decided on the bytes themselves: the
// table and the fixed part lie inside the data (so the class buffer grows nothing), and each
// entry from the end entry down to entry 0 loads as a 32-bit value naming a position inside the
// data, where the class buffer's seek takes it (behind the object record header, in 32-bit
// arithmetic). False where that does not hold or is not decided here (a table the class buffer's
// 16-bit size could not hold): the caller walks the table through a class buffer then, which
// gives that record its answer.
bool PartTableHoldsInPlace(const unsigned char* record, uint32_t total, uint16_t headerLength,
                           const OdMetaPersClass* cls, const OdTypeMgr& types) {
    if (!record || !cls || total <= headerLength) return false;
    const uint32_t dataLength = total - headerLength;
    const uint32_t parts = cls->numVarMembers;
    const uint64_t tableSize = 4 * (uint64_t{parts} + 1);
    if (tableSize > 0xFFFF) return false;
    if (OdRECORD_HEADER_SIZE + tableSize + cls->fixedDiskSize > dataLength) return false;
    // Each entry loads into a 32-bit cursor: only a row whose size routine measures a 32-bit
    // number without looking at it (the type table's own) is taken at its word here.
    const OdTypeEntry& row = types.Entry(static_cast<char>(OdT_DWORD));
    OdValueRowVerdict verdict{};
    verdict.Of(row, 1);
    if (!verdict.countOnly || verdict.width != sizeof(uint32_t)) return false;
    const unsigned char* data = record + headerLength;
    for (uint32_t entry = parts + 1; entry-- > 0;) {
        const uint32_t offset = OdRECORD_HEADER_SIZE + 4 * entry;
        uint32_t cursor = 0;
        if (OdLoadValueFromBytesJudged(data + offset, dataLength - offset, &cursor, OdT_DWORD,
                                       types, 1, row, verdict) != 4)
            return false;
        if (static_cast<uint32_t>(OdRECORD_HEADER_SIZE + cursor) > dataLength) return false;
    }
    return true;
}

// Whether an object of remembered's version is to be converted to newest: always when the
// newest description has index paths, else when a version between them changed significantly.
bool WantsConversion(OdMetaPersClass* newest, OdMetaPersClass* remembered) {
    if (newest->GetNumIndexMPs() > 0) return true;
    uint16_t changes = 0;
    OdMetaType* version = newest;
    while (version && version != remembered) {
        changes = static_cast<uint16_t>(changes | version->attr);
        OdMetaTypeHandle* older = version->handle ? version->handle->olderVersion : nullptr;
        version = older ? older->loadedDesc : nullptr;
    }
    return (changes & kSignificantChange) != 0;
}

std::atomic<bool>& RebuildAsStoredSwitch() {
    static std::atomic<bool> on{true};
    return on;
}

// The flags of a record's write back: enter its extents and indexes; a record read and left as
// it is needs no write in a copy the run made itself; an object the copy phase entered into the
// all-objects extent already would only be refused there as a duplicate key.
uint32_t WriteFlags(const OdReorgRun& run, uint32_t position, bool mended) {
    uint32_t flags = OdREBUILD_ENTER | run.clearFlag;
    if (!mended && run.source != run.destination) flags |= OdSTORE_IMAGE_AS_STORED;
    if (position < run.enteredByCopy.size() && run.enteredByCopy[position])
        flags |= OdSTORE_ALL_EXTENT_HELD;
    return flags;
}

std::atomic<bool>& KeptVerdictsSwitch() {
    static std::atomic<bool> on{true};
    return on;
}

// The marks of the class verdicts the road's checks keep (OdKeepRebuildVerdicts): a new one
// for a record after one that went the general way or after a call of the application, none
// once the phase ends.
class VerdictMarks {
public:
    explicit VerdictMarks(const OdMaintReport& report)
        : report(report), on(KeptVerdictsSwitch().load(std::memory_order_relaxed)) {}
    ~VerdictMarks() { OdKeepRebuildVerdicts(false); }
    VerdictMarks(const VerdictMarks&) = delete;
    VerdictMarks& operator=(const VerdictMarks&) = delete;
    // Before a record's checks.
    void Before() {
        if (!on || (standing && callbacks == report.Callbacks())) return;
        OdKeepRebuildVerdicts(true);
        standing = true;
        callbacks = report.Callbacks();
    }
    // After a record: whether it went the road past the buffer cache and nothing else.
    void After(bool direct) {
        if (!direct) standing = false;
    }

private:
    const OdMaintReport& report;
    const bool on;
    bool standing = false;
    uint32_t callbacks = 0;
};

std::atomic<bool>& PlannedExtentsSwitch() {
    static std::atomic<bool> on{true};
    return on;
}

// The extents an object on the road past the buffer cache is entered into, kept for each class
// version and kind of entry (with or beside the all-objects extent) of the phase: the first such
// object of its kind is entered through the walk over its class and bases (EnterAsStored), which
// opens the buckets it needs; the walk then lists its buckets (OdPlanExtents), and the objects
// after it are entered into those buckets in the same order, as the walk enters them. A kind
// whose walk would open a bucket keeps the walk for every object. Nothing in the rebuild closes
// a bucket, and a class's bases do not change while it runs; the plans are made again after
// every call of the application (a note, a progress report), which could do either.
class ExtentPlans {
public:
    int Enter(OdReorgRun& run, OdLocalBucket& bucket, OdMetaPersClass* cls, OdRef& ref,
              uint32_t flags) {
        const bool besideAll = (flags & OdSTORE_ALL_EXTENT_HELD) != 0;
        if (!cls || !PlannedExtentsSwitch().load(std::memory_order_relaxed))
            return bucket.EnterAsStored(cls, ref, flags);
        if (run.report->Callbacks() != callbacks) {
            plans.clear();
            callbacks = run.report->Callbacks();
        }
        Plan* plan = Find(cls, besideAll);
        if (!plan) {
            const int r = bucket.EnterAsStored(cls, ref, flags);
            plans.push_back(Plan{cls, besideAll, false, {}});
            plans.back().usable =
                OdPlanExtents(run.manager, cls, besideAll, plans.back().buckets) == 0;
            return r;
        }
        return bucket.EnterAsStored(cls, ref, flags, plan->usable ? &plan->buckets : nullptr);
    }

private:
    struct Plan {
        OdMetaPersClass* cls;
        bool besideAll;
        bool usable;
        std::vector<OdBucket*> buckets;
    };
    Plan* Find(OdMetaPersClass* cls, bool besideAll) {
        for (Plan& plan : plans)
            if (plan.cls == cls && plan.besideAll == besideAll) return &plan;
        return nullptr;
    }
    std::vector<Plan> plans;
    uint32_t callbacks = 0;  // the report's calls of the application when the plans were made
};

}  // namespace

void OdSetRebuildAsStored(bool on) { RebuildAsStoredSwitch().store(on); }
void OdSetPlannedExtents(bool on) { PlannedExtentsSwitch().store(on); }
void OdSetKeptRebuildVerdicts(bool on) { KeptVerdictsSwitch().store(on); }
void OdSetPartTablesReadInPlace(bool on) { PartTablesInPlaceSwitch().store(on); }

int OdReorgRebuildPhase(OdReorgRun& run) {
    run.report->Note(0, "starting phase : %d of %d", run.phase, run.phases);
    uint32_t walking = 0;
    int status = OdFirstRecord(run.destination, walking);
    if (status < 0) return status == OdBLK_END_OF_FILE ? 0 : status;
    OdMetaPersClass* remembered = nullptr;
    OdLocalBucket* bucket = nullptr;
    uint16_t bucketClass = OdNO_CLASS_NUMBER;
    // A dictionary copied whole: its class table names the descriptions' new records. The
    // administration object works on the copy already (see Reorg).
    if (run.dictionaryBase && !run.masterDictionary && !run.indexOnly)
        run.dictionary->RefreshStub();
    // While the phase runs, an object the copy phase entered already counts as entered.
    run.admin->SetReorganisationRunning(run.extentBucket != nullptr);
    const uint32_t used = OdUsedClusters(run.destination);
    OdObjMgr* objects = run.admin->GetLockManager();
    const uint16_t clusterClass = OdCluster::ClassIdentifier.GetLocalClassId().GetClass();
    run.batch->Start();
    uint32_t previous = walking;
    RecordGroup group;
    ExtentPlans plans;
    VerdictMarks marks(*run.report);
    const bool inPlace = PartTablesInPlaceSwitch().load(std::memory_order_relaxed);
    // The record read by the walk, in an image of the buffer cache's form that no cache lists:
    // the part table of a record on the road past the buffer cache is walked there.
    OdBufInfo image(512, run.headerLength, 1024);

    while (status >= 0 && run.fatal == 0) {
        uint32_t position = 0;
        group.Stepped(walking, previous, run.totals);
        // A record done again after a rollback was reported the first time.
        const bool again = group.alone > 0;
        if (again) --group.alone;
        // Grouping needs an abort that takes back the records' writes: in a full run the new
        // data file and the staged index file are written outside the file transactions.
        bool alone = again || !run.indexOnly || !run.batch->Groups();
        uint32_t total = 0;
        int read = 0;
        int r = run.reader.StepAndRead(run.destination, walking, position, total, read);
        if (position <= previous && r != OdBLK_END_OF_FILE) {
            group.Close(run);
            alone = true;
            run.report->Note(r, "next of : %ld may not %ld", static_cast<long>(previous),
                             static_cast<long>(position));
        }
        previous = position;
        if (r < 0) {
            status = r;
            break;
        }
        if (run.destinationRoot->IsRootRecord(position)) continue;
        if (!again && run.report->Progress(double(position) / used)) {
            status = OdERR_USER_BREAK;
            break;
        }
        r = read;
        if (r != 0) {
            run.report->Note(r, "unable to read record : #%ld", static_cast<long>(position));
            ++run.totals.deleted;
            run.report->Log("\n%s --> %d", "unable to read record", r);
            run.report->Flush();
            status = r;
            break;
        }
        OdRecordHeader stored;
        if (!run.reader.Header(run.headerLength, total, stored)) {
            group.Close(run);
            run.report->Note(OdERR_BUFFER_CORRUPT, "Found illegal record : #%ld",
                             static_cast<long>(position));
            DropRecord(run, position);
            continue;
        }
        const uint16_t cls = stored.classNumber, version = stored.classVersion;
        OdRef ref = stored.GetRef();
        OdObjId id = ref.GetObjId();
        id.SetBlock(position);
        ref = OdRef(id, 0, ref.GetClassId());
        const OdClassId identity(cls, version);

        // The description of the record's version (and, for a conversion, the newest one).
        OdMetaPersClass* newest = nullptr;
        if (run.convertIndex && cls != OdNO_CLASS_NUMBER) {
            OdMetaType* found = nullptr;
            if (run.dictionary->GetNewestDesc(found, cls) == 0) newest = OdPersClassOf(found);
            if (newest && newest->descid == identity) remembered = newest;
        }
        int lookup = 0;
        if (!remembered || !(remembered->descid == identity)) {
            OdMetaType* found = nullptr;
            lookup = run.dictionary->GetDescByVersion(found, identity);
            remembered = lookup == 0 ? OdPersClassOf(found) : nullptr;
            if (lookup == 0 && !remembered) lookup = OdERR_INVALID_CLASS_ID;
        }
        ++run.totals.objects;
        if (lookup != 0) {
            group.Close(run);
            if (run.extentBucket) lookup = run.extentBucket->DeleteObjRef(ref);
            if (lookup == 0) lookup = OdERR_INVALID_CLASS_ID;
            const OdString printed = run.report->Print(ref);
            run.report->Note(lookup, "%s, %s %s (v%d)", printed.StrGet(),
                             newest ? "no version :" : "no class",
                             newest ? newest->GetTypeName().StrGet() : "", version);
            LogRecord(run, printed.StrGet(), lookup, total, cls);
            DropRecord(run, position);
            continue;
        }
        // Clusters keep their place in a copy: their records stay as they are.
        if (run.source != run.destination && cls == clusterClass) continue;

        bool partWalkFailed = false;
        r = OdReuseClassBucket(run.manager, cls, bucket, bucketClass);
        const bool converts = newest && newest != remembered && WantsConversion(newest, remembered);
        // The road past the buffer cache: the part table walked in the image read above, and the
        // object entered as the bucket's read and write would enter it (RebuildsAsStored).
        bool direct = false;
        bool mended = false;
        OdMetaPersClass* entering = nullptr;
        if (r == 0) marks.Before();
        // The write's flags for the record as read (a mend below asks again).
        const uint32_t asRead = WriteFlags(run, position, false);
        if (r == 0 && !run.dictionaryBase && !converts && RebuildAsStoredSwitch().load() &&
            bucket->RebuildsAsStored(run.destination, ref, stored, asRead, entering)) {
            // The table read in place where the walk's read left the record; else walked in
            // the image of the buffer cache's form.
            const OdTypeMgr* types = run.base->GetTypeMgr();
            if (inPlace && types &&
                PartTableHoldsInPlace(run.reader.Bytes(total), total, run.headerLength, remembered,
                                      *types)) {
                direct = true;
            } else {
                run.reader.Record().Exchange(&image.image);
                OdPersClassBuffer walked(nullptr, objects ? objects->CurrentTransaction() : 0,
                                         types, 3);
                walked.Bind(&image);
                walked.SetDataLen(total);
                const int walk = CheckPartTable(walked, remembered, mended);
                walked.Unbind();
                run.reader.Record().Exchange(&image.image);
                direct = walk == 0 && !mended;
                // A mend changed the bytes read: the general way reads and mends them again,
                // and a report dumps them as stored.
                if (mended) run.reader.Read(run.destination, position, total);
                mended = false;
            }
        }
        // The class buffer of the general way (read through the bucket, converted, written),
        // made when a record goes that way: the road past the buffer cache needs none.
        std::optional<OdPersClassBuffer> general;
        if (!direct)
            general.emplace(run.manager->GetBuffers(), objects ? objects->CurrentTransaction() : 0,
                            run.base->GetTypeMgr(), 3);
        OdPersClassBuffer* const buffer = direct ? nullptr : &*general;
        if (r == 0 && !direct) {
            if (run.dictionaryBase) run.admin->ReallyForget(ref);
            r = bucket->Get(buffer, ref, nullptr, nullptr, 1, 0, nullptr, 0, nullptr, nullptr,
                            nullptr, nullptr, 0);
            if (r > 0) r = 0;
            if (r == 0) {
                r = CheckPartTable(*buffer, remembered, mended);
                partWalkFailed = r != 0;
            }
        }
        uint32_t writeFlags = mended ? WriteFlags(run, position, true) : asRead;
        if (r == 0 && converts) {
            OdRef converted = ref;
            const int conversion =
                run.manager->ConvertRecordImage(buffer, converted, remembered, newest);
            if (conversion == 0) {
                ref = converted;
                ++run.totals.converted;
                writeFlags = (writeFlags | OdREBUILD_CONVERTED) & ~OdSTORE_IMAGE_AS_STORED;
            } else {
                group.Close(run);
                alone = true;
                run.report->Note(conversion, "Cannot Convert : %s",
                                 run.report->Print(ref).StrGet());
            }
        }
        // The write back: through the bucket, or on the road past the buffer cache.
        auto writeBack = [&]() -> int {
            if (direct) return plans.Enter(run, *bucket, entering, ref, writeFlags);
            return bucket->WriteRecord(buffer, ref, nullptr, writeFlags);
        };
        // What the general way leaves: the image in the buffer cache and the descriptor.
        auto release = [&] {
            if (direct) return;
            buffer->Unbind();
            run.admin->ReallyForget(ref);
        };
        if (r == 0 && !alone) {
            if (group.written == 0) r = run.batch->BeginRecord();
            const bool levelOpen = r == 0;
            if (r == 0) r = writeBack();
            if (r > 0) r = 0;
            if (r != 0) {
                // The level's records are done again, one level each up to this one.
                release();
                marks.After(false);
                group.RollBack(run, levelOpen, walking, previous);
                continue;
            }
            ++run.totals.refreshed;
            if (++group.written >= kRecordsPerLevel) group.Close(run);
        } else if (r == 0) {
            group.Close(run);
            r = run.batch->BeginRecord();
            if (r == 0) r = writeBack();
            if (r > 0) r = 0;
            if (r != 0) {
                run.batch->AbortRecord();
            } else {
                ++run.totals.refreshed;
                run.batch->CommitRecord();
                run.batch->MemoryCheck(run.fatal);
            }
        }
        marks.After(direct && r == 0);
        release();
        if (r != 0 && OdReorgIsFatal(r)) run.fatal = r;
        if (r != 0) {
            group.Close(run);
            const char* label =
                partWalkFailed ? "Found illegal record(vartab) :" : "Found illegal record :";
            if (run.extentBucket) run.extentBucket->DeleteObjRef(ref);
            DropRecord(run, position);
            if (r == OdERR_UNIQUE_KEY_STORED) run.refusedByUniqueIndex.push_back(ref.GetObjId());
            OdString className;
            if (remembered && remembered->descid.GetClass() == cls) {
                className = remembered->GetTypeName();
            } else {
                OdMetaType* current = nullptr;
                if (run.dictionary->GetNewestDesc(current, cls) == 0 && OdPersClassOf(current)) {
                    remembered = OdPersClassOf(current);
                    className = remembered->GetTypeName();
                }
            }
            const OdString printed = run.report->Print(ref);
            run.report->Note(r, "%s %s\nof class : %s (Version:%d)", label, printed.StrGet(),
                             className.StrGet() ? className.StrGet() : "", version);
            LogRecord(run, printed.StrGet(), r, total, cls);
        }
    }
    group.Close(run);
    const int ended = run.batch->End();
    if (status == OdBLK_END_OF_FILE) status = 0;
    if (ended < 0 && status >= 0) status = ended;
    return status;
}
