// The index update after a dictionary change (OdLocalAdmin::UpdateIndex): the revision and
// update logs the database has not seen yet name the extents and indexes that changed; they are
// dropped from their index services, marked in the buckets of the named classes and their
// derived classes, and rebuilt by writing back every object of an affected class. A revision
// that changed the structure of a class asks for a full reindex instead (-2068).
//
// The database's version words follow the dictionary's when the update succeeds; the
// dictionary's own words are never written here.
#include "odreorg_p.h"

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odclassdict.h>
#include <odcore/oddatafile.h>
#include <odcore/odexcept.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexservice.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odobjmgr.h>
#include <odcore/odrootblock.h>

#include <odbasics/oderror.h>
#include <odstore/dodo.h>

namespace {

constexpr uint16_t kStoreMark = 0x2000;          // the class's newest description was stored anew
// This bit and kSignificantChange are looked for in the attr words of the class versions newer
// than a stored record. Either one makes the walk convert the record image before writing it back.
constexpr uint16_t kLayoutChange = 0x0002;
constexpr uint16_t kSignificantChange = 0x0020;
constexpr uint16_t kDeleteRunningMode = 0x0400;  // the running mode of a plain delete
constexpr uint32_t kRenewExtent = 0x0200;        // write flag: enter the marked extents anew
constexpr int kKeyNotFound = -2026;              // an index holds no such entry
const char* const kDefaultService = "ZIV-Index-Service";

// Gives printf-style notes and MakeIndexName an empty string where an OdString holds a null
// pointer.
const char* Text(const OdString& s) { return s.StrGet() ? s.StrGet() : ""; }

// The OdIndexSpec of the bucket's index id, opened (and made, when the index file lacks it) through
// the class's index path of that id when the bucket has not met the index yet.
int OpenedSpec(OdLocalBucket* bucket, OdMetaPersClass* cls, short id, OdBase* base,
               OdIndexSpec*& spec) {
    // On a return of 0 the spec is present and valid. If opening the path succeeds but the bucket
    // still has no valid spec, the result is OdERR_NO_INDEX.
    spec = bucket->GetIdxSpecs(id, 1);
    if (spec && spec->IsValid()) return 0;
    OdIndexMP* path = nullptr;
    // The extent id never enters this loop, so an extent without a valid spec ends in
    // OdERR_NO_INDEX after the second lookup. For other ids the loop stops at the matching path,
    // or when GetIndexMP runs out of paths.
    for (long i = 0; id != OdEXTENT_INDEX && cls->GetIndexMP(path, i) == 0; ++i) {
        if (!path || path->logicalIndexId != id) continue;
        const int opened = path->OpenIndex(base);
        if (opened < 0) return opened;
        break;
    }
    // Asked again because the first answer was taken before the path was opened.
    spec = bucket->GetIdxSpecs(id, 1);
    return spec && spec->IsValid() ? 0 : OdERR_NO_INDEX;
}

}  // namespace

// Marks one log entry through the class tree by recursion. The index spec is marked just for the
// class whose id the entry carries; derived classes get OdCLASS_UPDATE_MARK alone, which is enough
// for the walk in UpdateIndex to write their objects back. A class reached through two bases is
// marked twice without harm, since marking only sets bits.
int OdLocalAdmin::MarkIndexUpdate(OdMetaPersClass* cls, const OdUpdateLogEntry& entry) {
    if (!cls) return OdERR_ILLEGAL_PARAM;
    OdMaintReport report(base);
    int status = 0;
    if (cls->descid.GetClass() == entry.classId) {
        OdBucket* found = nullptr;
        // A class met first here gets a bucket that makes the indexes it lacks.
        status = objectManager->GetBucket(cls->descid, found, 0);
        if (status != 0 && !IsDictionary()) {
            status = UpdateBucket(cls);
            if (status == 0) status = objectManager->GetBucket(cls->descid, found, 0);
        }
        auto* bucket = status == 0 ? dynamic_cast<OdLocalBucket*>(found) : nullptr;
        if (status == 0 && !bucket) status = OdERR_INVALID_CLASS_ID;
        if (status == 0) {
            // An extent entry keeps this id and needs no lookup by name; other entries have it
            // replaced by the logical id found under the physical index name.
            short id = OdEXTENT_INDEX;
            if (!(entry.actionFlags & OdUPDLOG_EXTENT)) {
                OdString physical;
                MakeIndexName(entry.classId, Text(entry.indexName), IsDictionary() ? 1 : 0,
                              physical);
                status = bucket->GetLogicalIndexId(physical, entry.serviceName, id);
                // An index description without service name is one of the default service.
                if (status == OdERR_NO_INDEX && entry.serviceName == OdString(kDefaultService))
                    status = bucket->GetLogicalIndexId(physical, OdString(), id);
            }
            OdIndexSpec* spec = nullptr;
            if (status == 0) status = OpenedSpec(bucket, cls, id, base, spec);
            if (spec) spec->stateWord |= OdIDX_REBUILD_MARK;
        }
    }
    // Set on the class description even when the bucket or spec above failed. The walk in
    // UpdateIndex reads this bit from the newest description to decide whether an object has to be
    // loaded.
    cls->attr = static_cast<uint16_t>(cls->attr | OdCLASS_UPDATE_MARK);
    if (status != 0)
        report.Note(status, "error %d on index : %s of class %s", status, Text(entry.indexName),
                    Text(cls->GetTypeName()));
    const auto& derived = cls->GetDerived();
    // Runs from the last derived class to the first: with three entries i is 2, 1, 0. A negative
    // status, from this class or from a branch below it, stops the descent, so the remaining
    // classes stay unmarked.
    for (size_t i = derived.size(); status >= 0 && i-- > 0;) {
        OdMetaTypeHandle* handle = derived[i];
        OdMetaPersClass* sub = nullptr;
        if (handle) {
            int err = 0;
            sub = OdPersClassOf(handle->GetClassPtr(err, 1));
        }
        if (sub)
            status = MarkIndexUpdate(sub, entry);
        else
            report.Note(status, "error %d on index : %s of class %s", status,
                        Text(entry.indexName), Text(cls->GetTypeName()));
    }
    return status;
}

// Works in a fixed order: compare version words, read the logs, drop the changed indexes, mark
// what must be rebuilt, then walk the data file and write affected objects back. Returns 0 at once
// when the running mode does not ask for an index update. The version words move only after the
// walk reaches its end, so an update that stops earlier finds the same difference next time.
int OdLocalAdmin::UpdateIndex() {
    const uint16_t running = GetRunningMode();
    if (!(running & OdRUNMODE_INDEX_UPDATE)) return 0;
    if (!rootBlock || !objectManager || !dictionary || !base) return OdERR_NO_DATABASE;
    OdMaintReport report(base);
    OdRecordReader reader;

    // The dictionary's words against the database's.
    OdAdmin* dictAdmin = dictionary->GetAdmin();
    unsigned short dictStructure = 0, dictIndex = 0, dictRevision = 0;
    if (!dictAdmin || dictAdmin->GetVersions(dictStructure, dictIndex, dictRevision) != 0)
        return OdERR_NO_REVISION_LOG;
    // A copy, so the starting revision and the structure version used at the end are both those
    // the database had on entry.
    const OdDictVersInfo mine = rootBlock->dictVersion;
    // Both words must agree. A difference in just one of them still leads to the log analysis.
    if (mine.revision == dictRevision && mine.indexVersion == dictIndex) {
        // Nothing the database has not seen: only the mark of an interrupted update goes. The
        // database takes nothing it could not follow (a structure change stays visible).
        rootBlock->flags = static_cast<uint16_t>(rootBlock->flags & ~OdROOT_UPDATE_OPEN);
        return rootBlock->Save();
    }

    const OdReorgConfig config = OdReorgConfig::Read();
    report.Note(0, "Cache of : %ldKB used", static_cast<long>(config.cacheKilobytes));

    // Every service the dictionary lists is opened; a failure only ends this opening.
    if (auto* dictLocal = dynamic_cast<OdLocalAdmin*>(dictAdmin)) {
        const OdIndexServiceList& listed = dictLocal->GetIndexServices();
        for (uint32_t i = 0; i < listed.GetCount(); ++i) {
            OdString name;
            listed.GetName(i, name);
            OdIndexService* service = nullptr;
            // The failure is not put into a status: a service that an entry really needs is
            // requested again in the drop pass, and counts there.
            if (GetIndexService(name, service) != 0) break;
        }
    }

    report.Note(0, "analyzing changes ...");
    OdRevisionLogs revisions(8);
    OdUpdateLogs updates(8);
    // The first revision the database has not taken over. With 7 in the root block the log is
    // asked from 8.
    const uint16_t from = static_cast<uint16_t>(mine.revision + 1);
    int status = dictAdmin->GetRevision(from, revisions, updates);
    const OdRevisionLog* first = revisions.GetNum() ? revisions.Element(0) : nullptr;
    // The log must begin no later than the revision asked for. If 8 was wanted and the first one
    // held is 9, revision 8 is lost and the changes cannot be followed.
    if (status != 0 || !first || first->revision > from) return OdERR_NO_REVISION_LOG;
    const OdUpdateLogEntry* firstUpdate = updates.GetNum() ? updates.Element(0) : nullptr;
    // With no update entries the limit is 65535, so a revision below it that reports changed
    // indexes is refused for lack of its details.
    const uint16_t firstUpdateRevision = firstUpdate ? firstUpdate->revision : 0xFFFF;
    uint16_t changes = 0;
    for (uint32_t i = 0; i < revisions.GetNum(); ++i) {
        const OdRevisionLog* revision = revisions.Element(i);
        if (!revision) continue;
        // Guards against an update log that starts later than the revision log. If revision 9
        // changed indexes but the first update entry belongs to 10, the indexes changed by 9 are
        // unknown; an entry for 9 itself passes.
        if ((revision->changeFlags & OdREVLOG_INDEXES_CHANGED) &&
            revision->revision < firstUpdateRevision)
            return OdERR_NO_REVISION_LOG;
        changes = static_cast<uint16_t>(changes | revision->changeFlags);
    }
    // The end-of-file status is the one the walk finishes with, so the branch after the walk takes
    // over the new version words although no record was visited. A structure change without an
    // index change also comes this way; OdERR_STRUCTURE_CHANGED needs both flags.
    if (!(changes & OdREVLOG_INDEXES_CHANGED))
        status = OdBLK_END_OF_FILE;  // nothing to rebuild: the update ends at once
    else if (changes & OdREVLOG_STRUCTURE_CHANGED)
        status = OdERR_STRUCTURE_CHANGED;
    updates.DeleteDulicate();
    const int32_t cacheKilobytes = config.cacheKilobytes;
    TransactionManager* files = base->InternalTransaction();

    // Drop pass.
    for (uint32_t i = 0; status >= 0 && i < updates.GetNum(); ++i) {
        OdUpdateLogEntry* entry = updates.Element(i);
        if (!entry) continue;
        OdMetaType* found = nullptr;
        // A failed lookup stays in status and ends the pass if negative. A type that is no
        // persistent class is passed over with status 0.
        status = dictionary->GetNewestDesc(found, entry->classId);
        OdMetaPersClass* cls = status == 0 ? OdPersClassOf(found) : nullptr;
        if (!cls) continue;
        // The defaults are written into the entry itself, because the mark pass reads the same
        // entries and must look for the same service and index name.
        if (entry->serviceName.IsEmpty()) entry->serviceName = OdString(kDefaultService);
        if (entry->indexName.IsEmpty()) entry->indexName = cls->GetTypeName();
        const bool extent = (entry->actionFlags & OdUPDLOG_EXTENT) != 0;
        // OdUPDLOG_NEW wins over OdUPDLOG_UPDATED when both are set; an entry with neither is
        // reported as a removal. This picks the message only, and new indexes go through the
        // deletion below as well.
        const char* what = entry->actionFlags & OdUPDLOG_NEW
                               ? (extent ? "new AllSet : %s" : "new index : %s")
                           : entry->actionFlags & OdUPDLOG_UPDATED
                               ? (extent ? "update AllSet : %s" : "update of : %s")
                               : (extent ? "remove AllSet : %s" : "remove of : %s");
        report.Note(0, what, Text(entry->indexName));
        OdString physical;
        MakeIndexName(entry->classId, Text(entry->indexName), extent ? 1 : 0, physical);
        OdIndexService* service = nullptr;
        status = GetIndexService(entry->serviceName, service);
        if (status == 0 && service) {
            // With a cache size above zero each deletion gets its own transaction, committed
            // further down whether or not the deletion worked.
            if (cacheKilobytes > 0 && files) files->Begin(1);
            // Remembers that the session was not open before, so that only a session this pass
            // asked for is closed again and one already in use stays open.
            const bool opened = IsIndexSessionOpen(entry->serviceName) == 0;
            if (opened) status = OpenIndexSession(entry->serviceName, service, 0);
            if (status == 0) {
                status = service->DeleteIndex(physical,
                                              static_cast<unsigned short>(
                                                  entry->actionFlags & OdUPDLOG_UPDATED));
                // Nothing to drop is no failure: an index that is new to the database normally has
                // no earlier contents.
                if (status == OdERR_NO_INDEX) status = 0;
            }
            if (opened) {
                const int closed = CloseIndexSession(entry->serviceName);
                // An error from closing counts only if the deletion itself went well, so the first
                // cause is the one reported.
                if (status == 0) status = closed;
            }
            if (cacheKilobytes > 0 && files) {
                const int committed = files->Commit(1);
                if (committed < 0 && status >= 0) status = committed;
            }
            if (status != 0)
                report.Note(status, "error %d on deleting index : %s", status,
                            Text(entry->indexName));
        } else if (status == 0) {
            status = OdERR_NO_DATABASE;
        }
        if (status != 0)
            report.Note(status, "error %d on index : %s of class %s", status,
                        Text(entry->indexName), Text(cls->GetTypeName()));
    }
    // Mark pass.
    for (uint32_t i = 0; status >= 0 && i < updates.GetNum(); ++i) {
        // Runs after all drops, because marking can open an index and create it in the index file;
        // a later drop of the same index would take it away again. Entries for removed indexes are
        // skipped, as they have nothing to rebuild.
        const OdUpdateLogEntry* entry = updates.Element(i);
        if (!entry || !(entry->actionFlags & (OdUPDLOG_NEW | OdUPDLOG_UPDATED))) continue;
        OdMetaType* found = nullptr;
        // Kept apart from status: a class that cannot be found here is noted and the remaining
        // entries are still marked.
        int lookup = dictionary->GetNewestDesc(found, entry->classId);
        OdMetaPersClass* cls = lookup == 0 ? OdPersClassOf(found) : nullptr;
        if (cls)
            status = MarkIndexUpdate(cls, *entry);
        else
            report.Note(lookup, "error %d on index : %s", lookup, Text(entry->indexName));
    }

    // The walk over the data file.
    OdReorgTotals totals;
    // Two values can stop the walk: status holds the outcome of stepping and reading, fatal an
    // error on a single object or from the memory check that is too grave to go on with.
    int fatal = 0;
    DODO* file = rootBlock->GetFile();
    if (base->GetExcept()) base->GetExcept()->Reset(0);
    OdReorgBatch batch(files, this, cacheKilobytes, true);
    uint32_t walking = 0;
    // A positive status from the passes above also keeps the walk from starting, since the loop
    // below needs exactly 0.
    if (status == 0) {
        report.Note(0, "starting phase : %d of %d", 1, 1);
        status = OdFirstRecord(file, walking);
        batch.Start();
    }
    const uint32_t used = OdUsedClusters(file);
    uint32_t previous = walking;
    OdLocalBucket* bucket = nullptr;
    uint16_t bucketClass = OdNO_CLASS_NUMBER;
    OdObjMgr* objects = GetLockManager();
    const uint16_t clusterClass = OdCluster::ClassIdentifier.GetLocalClassId().GetClass();
    while (status == 0 && fatal == 0) {
        uint32_t position = 0;
        int r = OdStepRecord(file, walking, position);
        // A position that does not advance is reported but does not stop the walk. The end of the
        // file is exempt, as it yields no new record.
        if (position <= previous && r != OdBLK_END_OF_FILE)
            report.Note(r, "next of : %ld may not %ld", static_cast<long>(previous),
                        static_cast<long>(position));
        previous = position;
        if (r < 0) {
            status = r;
            break;
        }
        if (rootBlock->IsRootRecord(position)) continue;
        // The cast keeps the fraction: position 500 of 2000 gives 0.25, where integer division
        // would give 0. A nonzero answer ends the walk as a user break, leaving the version words
        // as they were.
        if (report.Progress(double(position) / used)) {
            status = OdERR_USER_BREAK;
            break;
        }
        uint32_t total = 0;
        r = reader.Read(file, position, total);
        if (r != 0) {
            report.Note(r, "unable to read record : #%ld", static_cast<long>(position));
            ++totals.deleted;
            status = r;
            break;
        }
        ++totals.objects;
        uint16_t cls = 0, version = 0;
        OdRef ref;
        // Unlike a failed read, an illegal header costs just this record: it is counted as defect
        // and the walk goes on.
        if (!reader.Header(recordHeaderLength, total, cls, version, ref)) {
            ++totals.defect;
            report.Note(OdERR_BUFFER_CORRUPT, "Found illegal record : #%ld",
                        static_cast<long>(position));
            continue;
        }
        OdObjId id = ref.GetObjId();
        // The block number is taken from where the record was found, not from what its header
        // says, so the later read and write address this very record.
        id.SetBlock(position);
        ref = OdRef(id, 0, ref.GetClassId());
        if (cls == clusterClass || cls == OdNO_CLASS_NUMBER) continue;
        OdMetaType* found = nullptr;
        int lookup = dictionary->GetNewestDesc(found, cls);
        OdMetaPersClass* newest = lookup == 0 ? OdPersClassOf(found) : nullptr;
        // Objects of unmarked classes are left here, before their image is loaded. An unknown
        // class falls through to the error branch below instead of being skipped.
        if (newest && !(newest->attr & (OdIDX_REBUILD_MARK | OdCLASS_UPDATE_MARK | kStoreMark)))
            continue;
        OdMetaPersClass* own = nullptr;
        if (newest) {
            // The record was written under its own class version, which may be older than the
            // newest; both descriptions are needed for a conversion.
            lookup = dictionary->GetDescByVersion(found, OdClassId(cls, version));
            own = lookup == 0 ? OdPersClassOf(found) : nullptr;
        }
        if (!newest || !own) {
            // A description that was found but is no persistent class leaves lookup at 0. Without
            // this code status would stay 0 and the break would look like a clean stop.
            if (lookup == 0) lookup = OdERR_INVALID_CLASS_ID;
            report.Note(lookup, "Found illegal classid %d, Version %d\n", cls, version);
            ++totals.defect;
            status = lookup;
            break;
        }
        OdPersClassBuffer buffer(GetObjectManager()->GetBuffers(),
                                 objects ? objects->CurrentTransaction() : 0, base->GetTypeMgr(),
                                 3);
        r = OdReuseClassBucket(objectManager.get(), cls, bucket, bucketClass);
        if (r == 0) {
            r = bucket->Get(&buffer, ref, nullptr, nullptr, 1, 0, nullptr, 0, nullptr, nullptr,
                            nullptr, nullptr, 0);
            // Positive results count as success here and after WriteRecord; only negative ones are
            // treated as errors.
            if (r > 0) r = 0;
        }
        bool deleted = false;
        if (r == 0) {
            uint32_t writeFlags = kRenewExtent;
            if (newest != own) {
                uint16_t changed = 0;
                OdMetaType* step = newest;
                // Collects the change bits of the versions after the record's own. For a record of
                // version 2 and a newest version 5 it visits 5, 4 and 3, not 2. The chain ends
                // early where an older version has no handle or is not loaded.
                while (step && step->descid.GetVersion() > version) {
                    changed = static_cast<uint16_t>(changed | step->attr);
                    OdMetaTypeHandle* older = step->handle ? step->handle->olderVersion : nullptr;
                    step = older ? older->loadedDesc : nullptr;
                }
                if (changed & (kLayoutChange | kSignificantChange)) {
                    // Conversion works on a copy of the reference, so a failed one leaves ref as
                    // it was. The object is then still written back, without OdREBUILD_CONVERTED.
                    OdRef converted = ref;
                    const int conversion =
                        objectManager->ConvertRecordImage(&buffer, converted, own, newest);
                    if (conversion == 0) {
                        ref = converted;
                        ++totals.converted;
                        writeFlags |= OdREBUILD_CONVERTED;
                    } else {
                        report.Note(conversion, "Cannot Convert : %s", report.Print(ref).StrGet());
                    }
                }
            }
            r = batch.BeginRecord();
            if (r == 0) r = bucket->WriteRecord(&buffer, ref, nullptr, writeFlags);
            if (r > 0) r = 0;
            if (r == 0) {
                ++totals.refreshed;
                batch.CommitRecord();
            } else if (r == OdERR_UNIQUE_KEY_STORED) {
                // A new unique index refuses the object: it leaves the database as a plain
                // delete would take it.
                uint16_t& mode = owner->runningMode;
                const uint16_t saved = mode;
                mode = kDeleteRunningMode;
                OdRef doomed = ref;
                int removed = bucket->DeleteRecord(doomed, 0, nullptr, 0);
                mode = saved;
                if (removed == kKeyNotFound) {
                    // The plain delete looks for the object's key in the index that refused
                    // it; under the update's own mode only what the update rebuilds is touched.
                    doomed = ref;
                    removed = bucket->DeleteRecord(doomed, 0, nullptr, 0);
                }
                // Closes the batch record for both deletion attempts. If neither succeeded, r
                // keeps OdERR_UNIQUE_KEY_STORED and the object is counted as defect below.
                batch.CommitRecord();
                if (removed == 0) {
                    ++totals.deleted;
                    deleted = true;
                    report.Note(OdERR_UNIQUE_KEY_STORED, "Found illegal record : %s",
                                report.Print(ref).StrGet());
                    r = 0;
                }
            } else {
                batch.AbortRecord();
            }
            batch.MemoryCheck(fatal);
        }
        // Placed outside the success branch so that buffer and reference are released after a
        // failed load too.
        buffer.Unbind();
        ReallyForget(ref);
        // Other errors cost only the one object: it is counted and reported, and the update can
        // still succeed.
        if (r != 0 && OdReorgIsFatal(r)) fatal = r;
        if (r != 0 && !deleted) {
            ++totals.defect;
            report.Note(r, "Found illegal record : %s", report.Print(ref).StrGet());
        }
    }

    // Reached only after a complete walk or when there was nothing to rebuild. The structure
    // version stays the database's own: database words 3, 7, 12 against dictionary words 4, 7, 15,
    // with no index change logged, become 3, 7, 15.
    if (status == OdBLK_END_OF_FILE && fatal == 0) {
        status = 0;
        rootBlock->flags = static_cast<uint16_t>(rootBlock->flags & ~OdROOT_UPDATE_OPEN);
        status = SetVersions(mine.structureVersion, dictIndex, dictRevision, nullptr, nullptr);
    }
    // Called on every path that gets this far, even if the batch was never started. Its error, and
    // then fatal, replace status only while that is not negative, so the earliest failure is
    // returned.
    const int ended = batch.End();
    if (ended < 0 && status >= 0) status = ended;
    if (status >= 0 && fatal != 0) status = fatal;
    if (status != 0) status = base->MapOperationalErrorCodes(status);
    if (status >= 0) report.Finished();
    report.Totals(totals, status);
    // Tested after the error mapping, so the hint depends on the mapped code still being this one.
    if (status == OdERR_STRUCTURE_CHANGED)
        report.Note(status, "Structure has changed, need to reindex all");
    return status;
}
