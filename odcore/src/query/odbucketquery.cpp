// The bucket query: OdLocalBucket::Query, the preparation of its classes and tree, and the
// sequential road that judges every object of the class extent against the tree. The index road
// is in odbucketqueryindex.cpp; sorting and delivery of the collected entries in
// odquerysort*.cpp.
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odchecker.h>
#include <odcore/odcompareobj.h>
#include <odcore/odderivedlist.h>
#include <odcore/odexcept.h>
#include <odcore/odindexrun.h>
#include <odcore/odinit.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odqlist.h>
#include <odcore/odqplan.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtopt.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>
#include <odcore/odscanrun.h>
#include <odcore/odtransres.h>

#include <odbasics/codec.h>
#include <odbasics/memfile.h>
#include <odbasics/oderror.h>
#include <odbasics/odvarray.h>

#include <odtypes/odobjid.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "odbucketquery_p.h"
#include "odsubquery_p.h"
#include "qt_storedvalues.h"

namespace {

constexpr int kNoClassDesc = -2003;
constexpr int kEndOfSet = -2005;
constexpr int kUserBreak = -2000;
constexpr uint16_t kNoExtent = 4;  // classattr: the class keeps no extent
// Records a sequential query reads under one reader section.
constexpr uint32_t kRecordsPerReaderSection = 64;

// A result list is a list of OdRef values: any other element size would have the references
// written over the list's bounds.
bool IsReferenceList(const OdVArray& list) { return list.GetElementSize() == sizeof(OdRef); }

constexpr char kTypeObjId = 15;
constexpr char kTypeClassId = 16;
constexpr uint8_t kHostMode = 1;  // codec mode of values as they stand in memory

// Up to count calls of bucket.SeekRead(cursor, 1, 1, ref, nullptr, nullptr, 0) in a row, the
// references reached into refs; delivered counts them. The result is that of the first step that
// reached none, 0 when every step did. An unfiltered extent cursor whose service steps runs
// (OdIndexRunService) takes the steps as one run (OdReadExtentRuns) and reads the same entries as
// SeekRead does; recordsOn is then the database whose last error each step of the run recorded
// (0 for each step that reached an entry, the code of a step that failed otherwise). Any other
// cursor takes one step only, as the loop always took it (recordsOn null).
int SeekReadForward(OdLocalBucket& bucket, OdPositionSpec* cursor, int32_t count, OdRef* refs,
                    int32_t& delivered, OdBase*& recordsOn) {
    delivered = 0;
    recordsOn = nullptr;
    OdIndexSpec* spec = nullptr;
    OdPositionalIndexService* positional = OdExtentRunService(bucket, cursor, spec);
    const OdTypeMgr* types = bucket.GetDatabase() ? bucket.GetDatabase()->GetTypeMgr() : nullptr;
    if (!positional || !types || count < 1) {
        const int r = bucket.SeekRead(cursor, 1, 1, refs[0], nullptr, nullptr, 0);
        if (r == 0) delivered = 1;
        return r;
    }
    recordsOn = positional->GetBase();
    return OdReadExtentRuns(*positional, spec, *types, cursor, count, refs, delivered);
}

}  // namespace

OdPositionalIndexService* OdExtentRunService(OdLocalBucket& bucket, OdPositionSpec* cursor,
                                             OdIndexSpec*& spec) {
    OdLocalBucketCru* local = cursor ? cursor->cast2OdLocalBucketCru() : nullptr;
    spec = local && !local->IsFilter() && local->logicalIndexId < 1
               ? bucket.GetIdxSpecs(local->logicalIndexId, 1)
               : nullptr;
    OdPositionalIndexService* positional =
        spec && spec->service ? spec->service->cast2OdPositionalIndexService() : nullptr;
    return positional && dynamic_cast<OdIndexRunService*>(positional) ? positional : nullptr;
}

int OdReadExtentRuns(OdPositionalIndexService& service, OdIndexSpec* spec, const OdTypeMgr& types,
                     OdPositionSpec* cursor, int32_t count, OdRef* refs, int32_t& delivered) {
    delivered = 0;
    // The room SeekRead gives a step: the stored lengths of an object and a class identity.
    const auto stored = [&types](char type) {
        const int32_t n = types.DiskLenGet(type, nullptr, 1, 1, 8);
        return n > 0 ? static_cast<uint32_t>(n) : 0u;
    };
    const uint32_t keyRoom = stored(kTypeObjId);
    const uint32_t dataRoom = stored(kTypeClassId);
    constexpr int32_t kRun = 64;
    constexpr uint32_t kSlot = 32;
    unsigned char keys[kRun * kSlot];
    unsigned char data[kRun * kSlot];
    uint32_t keyLengths[kRun];
    uint32_t dataLengths[kRun];
    const OdIndexRunSlots slots{keys, kSlot, keyLengths, data, kSlot, dataLengths};
    int r = 0;
    while (r == 0 && delivered < count) {
        const int32_t wanted = std::min(count - delivered, kRun);
        std::fill(keyLengths, keyLengths + wanted, keyRoom);
        std::fill(dataLengths, dataLengths + wanted, dataRoom);
        int32_t reached = 0;
        r = OdSeekForward(service, spec, cursor, wanted, 0, slots, reached);
        // The current stored forms (no older form switched on for the loads) are decoded here
        // as OdObjIdLoad and OdClassIdLoad decode them in mode 1: the 10 bytes of an object id
        // (block, low word, high half), the 4 of a class id (class, version), as they stand.
        const bool currentForms = !Getodloadv2objids() && !Getodloadv2odregs();
        for (int32_t i = 0; i < reached; ++i) {
            const unsigned char* key = keys + static_cast<size_t>(i) * kSlot;
            const unsigned char* datum = data + static_cast<size_t>(i) * kSlot;
            OdObjId id;
            OdClassId classId;
            if (currentForms) {
                id = OdObjId(ShortLoadOne(key + 8, kHostMode), LongLoadOne(key + 4, kHostMode),
                             LongLoadOne(key, kHostMode));
                classId = OdClassId(ShortLoadOne(datum, kHostMode),
                                    ShortLoadOne(datum + 2, kHostMode));
            } else {
                OdObjIdLoad(&id, key, kHostMode, 1);
                OdClassIdLoad(&classId, datum, kHostMode, 1);
            }
            refs[delivered++] = OdRef(id, 0, classId);
        }
    }
    return r;
}

void OdLetScanReadOwnRecords(OdLocalBucket& bucket, OdMgr& manager, const OdLockSpec* lock,
                             const OdWatchSpec* watch, OdQTBufCmpArgs& args, MemFile& image) {
    OdMetaTypeHandle* handle = bucket.GetClassHandle();
    const OdClassId* ownClass = handle ? handle->GetDescId() : nullptr;
    OdBucket* registered = nullptr;
    if (lock || watch || !ownClass || manager.GetBucket(*ownClass, registered, 0) != 0 ||
        registered != &bucket)
        return;
    args.scanBucket = &bucket;
    args.scanClassNumber = ownClass->GetClass();
    args.scanImage = &image;
}

bool OdQueuedChangesConcern(OdBase* base, OdDerivedList& family) {
    OdTransactionResource* resource = base ? base->CurrentTransactionResource() : nullptr;
    OdUpdateOpList* queue =
        resource && resource->GetLevel() > 0 ? resource->GetUpdateOpList() : nullptr;
    if (!queue) return false;
    for (uint32_t i = 0; i < queue->GetCount(); ++i) {
        const OdUpdateOp* operation = queue->At(i);
        if (operation && family.IsDerivedFrom(operation->reference.GetClassId())) return true;
    }
    return false;
}

int OdBucket::Query(OdPositionSpec*, OdClassId&, OdQuery*, OdClassId&, OdLockSpec*, OdWatchSpec*,
                    OdVArray&) {
    return OdERR_BUCKET_NOT_IMPLEMENTED;
}

int OdBucket::SubQuery(OdLList&, OdClassId&, OdQuery*, OdClassId&, OdLockSpec*, OdWatchSpec*,
                       OdVArray&) {
    return OdERR_BUCKET_NOT_IMPLEMENTED;
}

int OdLocalBucket::Query(OdPositionSpec*, OdClassId& cls, OdQuery* query, OdClassId& queryClass,
                         OdLockSpec* lock, OdWatchSpec* watch, OdVArray& result) {
    if (!query || !IsReferenceList(result)) return OdERR_ILLEGAL_PARAM;
    OdBase* base = GetDatabase();
    OdClassId workingClass = cls;
    OdDerivedList derived;
    OdQPlan plan;
    uint16_t restricted = 0;
    int16_t level = 0;
    {
        MTXChecker reader("OdLocalBucket::Query INIT", 0, base);
        level = OdQueryDebugLevel();
        OdMetaClass* classDesc = nullptr;
        int rc = PrepareQueryClasses(cls, queryClass, workingClass, classDesc, derived,
                                     restricted);
        if (rc != 0) return rc;
        rc = PrepareQueryTree(query, classDesc, plan);
        if (rc != 0) return rc;
        if (base && base->GetExcept()) base->GetExcept()->Reset(0);
    }
    int rc = 0;
    if (plan.root && !plan.root->AsFalseElem()) {
        OdDerivedList* family = restricted ? &derived : nullptr;
        rc = plan.HasValidNode() && !OdQueuedChangesConcern(base, derived)
                 ? IndexedQuery(workingClass, plan, lock, watch, family, result)
                 : SequentialQuery(workingClass, plan, lock, watch, family, result);
    }
    if (level > 0) {
        char line[64];
        std::snprintf(line, sizeof line, "Query found %lu results\n",
                      static_cast<unsigned long>(result.GetCount()));
        OdQueryTrace(line);
    }
    return rc;
}

int OdLocalBucket::PrepareQueryClasses(const OdClassId& bucketClass, const OdClassId& queryClass,
                                       OdClassId& workingClass, OdMetaClass*& classDesc,
                                       OdDerivedList& derived, uint16_t& restricted) {
    OdBase* base = GetDatabase();
    restricted = 0;
    classDesc = nullptr;
    workingClass = bucketClass;
    OdMetaType* found = nullptr;
    int rc = OdGetClassDesc(base, workingClass, found, nullptr);
    if (rc != 0) return rc;
    classDesc = found ? found->AsMetaClass() : nullptr;
    if (!classDesc) return kNoClassDesc;
    rc = derived.AddClass(classDesc, 0);
    if (rc != 0) return rc;
    if (!derived.IsDerivedFrom(queryClass)) return rc;

    // The query's class is the bucket's class or derives from it: only its family counts.
    derived.Clear();
    OdMetaClass* bucketDesc = classDesc;
    OdClassId cached = workingClass;
    rc = OdGetClassDesc(base, queryClass, found, &cached);
    OdMetaClass* queryDesc = rc == 0 && found ? found->AsMetaClass() : nullptr;
    if (rc == 0 && queryDesc) {
        restricted = 1;
        workingClass = queryClass;
        rc = derived.AddClass(queryDesc, 0);
        classDesc = queryDesc;
    }
    // A class without extent has no objects of its own to build the tree for: the bucket
    // class's description stays, the family restriction does not.
    if (!queryDesc || (queryDesc->classattr & kNoExtent)) classDesc = bucketDesc;
    if (rc == 0 && !queryDesc) rc = kNoClassDesc;
    return rc;
}

int OdLocalBucket::PrepareQueryTree(OdQuery* query, OdMetaClass* classDesc, OdQPlan& plan) {
    OdBase* base = GetDatabase();
    const int16_t level = OdQueryDebugLevel();
    CSChecker section("OdLocalBucket::Query INIT", OdCSBuildQTree, OdRoot::ThreadMgr());
    uint16_t sortCount = 0;
    OdQTree* tree = nullptr;
    int rc = BuildQueryTree(query, base, classDesc, sortCount, tree);
    if (rc != 0 && rc != OdWARN_SORT_CRITERIA) {
        if (tree) delete tree->GetElem();
        return rc;
    }
    OdQTElem* root = tree ? tree->GetElem() : nullptr;
    if (level > 4) OdQueryTraceTree("QueryTree :\n", root);
    int optimized = 0;
    {
        OdQTreeOptimizer optimizer(base, base ? base->GetTypeMgr() : nullptr);
        optimizer.debugLevel = static_cast<uint16_t>(std::max<int16_t>(level, 0));
        if (rc == OdWARN_SORT_CRITERIA) optimized = optimizer.NumberSorts(root, &sortCount);
        plan.root = root;
        plan.sortCount = sortCount;
        if (optimized == 0) {
            optimized = optimizer.Optimize(&plan);
            // The optimiser leaves the current root in the plan also when it fails; the old
            // root may be parked with it and go when it is destroyed.
            root = plan.root;
            if (optimized >= 0 && level > 0) OdQueryTraceTree("optimized Tree :\n", root);
        }
        plan.root = root;
    }
    if (optimized != 0 || !root || root->weight <= 0.0f || root->AsFalseElem()) {
        plan.root = nullptr;
        delete root;
    }
    return optimized;
}

int OdLocalBucket::ReportQueryProgress(uint32_t total, uint32_t& counter, uint32_t& last,
                                       uint32_t& value) {
    if (total == 0) return 0;
    // In 64 bits: counter * 100 leaves 32 bits from 42,949,673 objects on.
    value = static_cast<uint32_t>((static_cast<uint64_t>(counter) * 100 / total) >> 1);
    ++counter;
    if (value == last) return 0;
    last = value;
    OdExcept* except = GetDatabase() ? GetDatabase()->GetExcept() : nullptr;
    if (except && except->ActionPending(static_cast<short>(value)) != 0) return kUserBreak;
    return 0;
}

int OdLocalBucket::SequentialQuery(const OdClassId& workingClass, OdQPlan& plan,
                                   OdLockSpec* lock, OdWatchSpec* watch, OdDerivedList* derived,
                                   OdVArray& result) {
    OdBase* base = GetDatabase();
    OdMgr* manager = base ? base->GetMgr() : nullptr;
    if (!manager) return OdERR_ILLEGAL_PARAM;
    const int32_t extentSize = GetNum(OdEXTENT_INDEX);
    const uint32_t total = extentSize > 0 ? static_cast<uint32_t>(extentSize) : 0;
    const uint16_t sortCount = plan.sortCount;
    OdQTElem* root = plan.root;
    const auto rootCost = static_cast<uint32_t>(std::max(root->weight, 0.0f));

    // The cost estimates the results; there cannot be more than the extent holds.
    OdQList entries(base->GetTypeMgr(), sortCount > 0 ? std::min(rootCost, total) : 0);
    std::unique_ptr<OdQSortValueDesc[]> descs;
    if (sortCount > 0) {
        descs.reset(new OdQSortValueDesc[sortCount]);
        entries.SetCompareFunction(OdQList::CompareSortValues);
        entries.SetSortDescs(descs.get(), sortCount);
        entries.presentCount = sortCount;
    }
    if (result.GetCount() == 0 && sortCount == 0)
        result.Init(result.GetElementSize(), std::min<uint32_t>(rootCost, 1000));

    OdPositionSpec* cursor = nullptr;
    {
        MTXChecker reader("OdLocalBucket::Query CREATE CRU", 0, base);
        cursor = CreateCru(OdEXTENT_INDEX);
    }
    OdRef ref;
    int status = SeekRead(cursor, 0, 0, ref, nullptr, nullptr, 0);
    int warning = 0;
    uint32_t counter = 0, lastPercent = 0xFFFFFFFF, percent = 0;
    uint64_t nextReport = 0;  // ReportQueryProgress is asked from this counter on
    OdQSortValue* values = nullptr;  // held until a matching object's entry takes it
    const bool matchesAll = root->AsTrueElem() != nullptr;
    OdQTBufCmpArgs args;  // its class description is reused from object to object
    MemFile scanImage(0, OdScanImageSegment);
    OdStoredValueProgram program;
    OdLetScanReadOwnRecords(*this, *manager, lock, watch, args, scanImage);
    // A scan through its own image judges its candidates by the laid-out tree.
    const bool scanRoad = args.scanImage != nullptr && OdStoredValueProgramsOn();
    if (scanRoad) args.storedValuesProgram = &program;
    OdQueryReadRights readRights(*this);
    // Conditions on referenced objects: their matches are looked up once through the referenced
    // class's index instead of reading the referent of every record.
    if (!matchesAll) OdGatherReferentMatches(base, root, total);

    // One reader section covers a batch of records (the read, the comparison and the step to
    // the next): taken once per batch instead of once per record, and left between batches so
    // that a writer of another thread waits for one batch at most. Nothing in the loop enters
    // a writer's section; it would have run under the record's section all the same.
    std::optional<MTXChecker> reader;
    uint32_t inSection = 0;
    // The comparison's section, kept entered by the candidates judged through the scan's image
    // from one to the next within the reader section; released before whatever else of the
    // loop may wait or call out (the progress report, a rights check, the extent's steps) and
    // before the reader section is left.
    OdMgr::ScanSectionHold compareHold;
    // The records of the candidates the extent's steps reach are read at once where they lie
    // one after the other (odscanrun.h); what those reads leave is settled before anything
    // else of the loop may read, and the run is forgotten with the reader section.
    OdScanRecordRun scanRun;
    if (scanRoad) args.scanRun = &scanRun;
    const auto releaseHold = [&] {
        compareHold.Release();
        if (scanRoad) SettleScanRun(scanRun, false);
    };
    // The steps of the cursor a section makes are taken as one run at its first step: the same
    // steps under the same section, without a positioning call per record.
    // A step taken ahead records its database's last error as it is taken; the loop's old
    // single step recorded it after the record before had been compared, which may record one
    // of its own. So the error each step left is recorded again where that step used to be:
    // cleared for each entry taken from the run, the code of a failing step (other than the
    // end) where the run's failure comes to be answered.
    OdRef ahead[kRecordsPerReaderSection];
    int32_t aheadCount = 0, aheadNext = 0;
    int aheadStatus = 0;
    OdBase* aheadRecordsOn = nullptr;
    int aheadFailureRecorded = 0;
    while (status == 0) {
        if (inSection == 0) reader.emplace("OdLocalBucket::SequentialQuery LOOP", 0, base);
        if (counter >= nextReport) {
            releaseHold();
            status = ReportQueryProgress(total, counter, lastPercent, percent);
            if (status != 0) break;
            // It reports counter * 50 / total (rounded down) when that changes: the counter
            // at which it next does.
            if (total > 0) nextReport = ((uint64_t{lastPercent} + 1) * total + 49) / 50;
        } else {
            ++counter;  // as ReportQueryProgress counts a step that reports nothing
        }
        // A class the family does not hold yet is looked up in the dictionary, which may load
        // its description: outside the comparison's section.
        if (derived && ref.GetClassId().GetClass() != workingClass.GetClass() &&
            !derived->HoldsClassNumber(ref.GetClassId().GetClass()))
            releaseHold();
        const bool candidate = !derived || ref.GetClassId().GetClass() == workingClass.GetClass() ||
                               derived->IsDerivedFrom(ref.GetClassId());
        if (candidate) {
            if (sortCount > 0) {
                if (!values) {
                    values = new OdQSortValue[sortCount];
                } else {
                    for (uint16_t i = 0; i < sortCount; ++i)
                        values[i].flags &= static_cast<uint16_t>(~OdQSortValue::COMPLETE);
                }
            }
            short matched = 1;
            if (matchesAll) {
                // Delivered without a read: only with the right to read it.
                releaseHold();
                status = readRights.Check(ref);
                if (status != 0) matched = 0;
            } else {
                args.ref = ref;
                args.sortValues = values;
                args.sortDescs = descs.get();
                matched = scanRoad
                              ? manager->CompareScanCandidate(root, &args, status, &compareHold)
                              : manager->CompareObject(root, &args, lock, watch, status);
                // Reading it for the comparison tests the class's rights; rights that depend
                // on what the object holds are tested before it is delivered.
                // The first match asks the class's access (the access test, the rights
                // source) outside the comparison's section, as every object's own rights.
                if (status >= 0 && matched && !readRights.Asked()) releaseHold();
                if (status >= 0 && matched && !readRights.AllReadable()) {
                    releaseHold();
                    const int readable = readRights.Check(args.ref);
                    if (readable != 0) {
                        matched = 0;
                        status = readable;
                    }
                }
            }
            if (status >= 0 && matched) {
                if (status > 0) warning = status;
                status = 0;
                const OdRef& found = matchesAll ? ref : args.ref;
                if (sortCount > 0) {
                    OdQListEntry entry(found, OdQListEntry::DECIDED);
                    entry.sortValues = values;
                    status = entries.Add(entry);
                    if (status == 0) values = nullptr;
                    entry.sortValues = nullptr;
                } else {
                    status = result.Insert(result.GetCount(), &found);
                }
            }
            // (A status of 0 folds into nothing.)
            if (status != 0) FoldQueryResult(status, warning, nullptr);
        }
        bool steppedNow = false;
        if (status == 0 && aheadNext == aheadCount && aheadStatus == 0) {
            releaseHold();
            aheadStatus = SeekReadForward(
                *this, cursor, static_cast<int32_t>(kRecordsPerReaderSection - inSection), ahead,
                aheadCount, aheadRecordsOn);
            aheadNext = 0;
            steppedNow = true;
            if (scanRoad) scanRun.Plan(ahead, aheadCount);
            if (aheadRecordsOn && aheadStatus != 0 && aheadStatus != kEndOfSet)
                aheadFailureRecorded = aheadRecordsOn->GetLastBaseError();
        }
        if (status == 0) {
            if (aheadNext < aheadCount) {
                ref = ahead[aheadNext++];
                if (aheadRecordsOn) aheadRecordsOn->SetLastBaseError(0);
            } else {
                status = aheadStatus;
                if (!steppedNow && aheadRecordsOn && status != 0 && status != kEndOfSet)
                    aheadRecordsOn->SetLastBaseError(aheadFailureRecorded);
            }
        }
        if (++inSection == kRecordsPerReaderSection) {
            compareHold.Release();
            if (scanRoad) SettleScanRun(scanRun, true);
            reader.reset();
            inSection = 0;
        }
    }
    compareHold.Release();
    if (scanRoad) SettleScanRun(scanRun, true);
    reader.reset();
    if (status == kEndOfSet) status = 0;
    if (cursor) {
        MTXChecker reader("OdLocalBucket::Query DELETE CRU", 0, base);
        DeleteCru(cursor);
    }
    delete[] values;
    OdDropReferentMatches(root);
    if (status == 0 && sortCount > 0)
        status = SortQueryResult(sortCount, 0, workingClass, result, entries);
    // Entries not delivered (after an error) give their sort values back with the list.
    for (uint32_t i = 0; i < entries.GetCount(); ++i) {
        delete[] entries.Entry(i)->sortValues;
        entries.Entry(i)->sortValues = nullptr;
    }
    entries.Clear();
    return status != 0 ? status : warning;
}
