// The reorganisation and the reindex of a database (OdLocalAdmin::Reorg): set-up, configuration,
// the copy phase and the end of the run. The rebuild phase is in odreorgrebuild.cpp.
//
// A full run copies the data file into the reorganisation file that the open made, then rebuilds
// every extent and index from the copy; while it runs the administration object works on the
// reorganisation file (buckets and index sessions opened during the run use it), the old data
// file is only read. The caller replaces the data file by the reorganisation file afterwards
// (GetReorgFileNames, OdReplaceByReorgFile). An index-only run (reindex) rebuilds in place.
#include "odreorg_p.h"

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odclassdict.h>
#include <odcore/oddatafile.h>
#include <odcore/odexcept.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odobjmgr.h>
#include <odcore/odrootblock.h>

#include <odbasics/oderror.h>
#include <odstore/bks.h>
#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odstore/tbfile.h>
#include <odsys/odmtobj.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include "odextentcursor_p.h"
#include "odmaintcarry.h"
#include "odmaintwalk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint8_t kUserRecord = 0x04;
constexpr uint32_t kOldestCopiedFormat = 4;   // sources of this format or older: convert first
constexpr uint32_t kRevisionCountsFormat = 11;
constexpr uint32_t kOwnCreationFormat = 9;

// The dictionary's recorded state and its three words; false when the dictionary has no
// administration object to ask (a dictionary built in memory).
bool DictionaryState(OdLocalAdmin* admin, OdDictVersInfo& info) {
    OdClassDict* dict = admin->GetDictionary();
    OdAdmin* dictAdmin = dict ? dict->GetAdmin() : nullptr;
    if (!dictAdmin) return false;
    if (dictAdmin->GetDictVersInfo(info) == 1) return true;
    unsigned short structure = 0, index = 0, revision = 0;
    if (dictAdmin->GetVersions(structure, index, revision) != 0) return false;
    info.structureVersion = structure;
    info.indexVersion = index;
    info.revision = revision;
    return true;
}

// Root-level record slots 1 to 5 of the source as new records of the destination.
int CopyRootRecords(OdReorgRun& run) {
    int status = 0;
    for (uint32_t slot = 1; slot < OdRootBlock::GetNumSlots(); ++slot) {
        const uint32_t position = *run.sourceRoot->GetSlot(slot);
        if (position == 0) continue;
        uint32_t total = 0;
        int r = run.reader.Read(run.source, position, total);
        uint32_t copied = 0;
        if (r == 0) {
            OdAutoSync sync(run.destination->GetMtObj());
            r = BlkMfNew(run.destination->handle, &copied, total, &run.reader.Record(),
                         static_cast<uint8_t>(run.destination->flagByte | kUserRecord));
            if (r > 0) r = 0;
        }
        if (r == 0)
            *run.destinationRoot->GetSlot(slot) = copied;
        else if (status == 0)
            status = r;
    }
    return status;
}

// Step 5 of the set-up: the destination's root block from the source's.
int PrepareDestination(OdReorgRun& run, OdLocalAdmin* admin) {
    OdRootBlock& src = *run.sourceRoot;
    OdRootBlock& dst = *run.destinationRoot;
    dst.dictName = src.dictName;
    dst.dictServer = src.dictServer;
    // A database that keeps users keeps asking for them after the run.
    dst.flags = static_cast<uint16_t>(dst.flags | (src.flags & OdROOT_AUTHORIZATION));
    int status = dst.Save();
    const int copied = CopyRootRecords(run);
    if (status == 0) status = copied;
    if (src.formatVersion <= kOldestCopiedFormat) {
        status = OdERR_OLDER_FORMAT;
    } else {
        dst.creationTime = src.creationTime;
        dst.dictVersion = src.dictVersion;
        dst.parentTime = src.parentTime;
        dst.parentName = src.parentName;
    }
    OdDictVersInfo vi;
    if (status >= 0 && DictionaryState(admin, vi)) {
        if (src.formatVersion < kOwnCreationFormat) {
            if (!admin->IsDictionary()) dst.dictVersion.creation = vi.creation;
            dst.dictVersion.structureVersion = vi.structureVersion;
        }
        if (dst.dictVersion.revision != vi.revision) dst.dictVersion.revisionTime = vi.revisionTime;
        dst.dictVersion.revision = vi.revision;
        if (dst.dictVersion.structureVersion != vi.structureVersion ||
            dst.dictVersion.indexVersion != vi.indexVersion) {
            run.convertCopy = true;
            dst.dictVersion.structureVersion = vi.structureVersion;
        }
        dst.dictVersion.indexVersion = vi.indexVersion;
    }
    const int saved = dst.Save();
    if (status >= 0 && saved < 0) status = saved;
    return status;
}

// The file layer's code of a failed rename or removal (the caller maps it).
int FileLayerCode(int error) {
    switch (error) {
        case ENOENT: return BKS_ERR_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EBUSY: return BKS_ERR_ACCESS;
        case ENOSPC: return BKS_ERR_DISK_FULL;
        default: return BKS_ERR_DEVICE;
    }
}

// The failure of one record in the copy phase: reported, logged with the record, counted.
void CopyFailed(OdReorgRun& run, const OdRef& ref, int status, uint32_t total, uint16_t cls) {
    const OdString printed = run.report->Print(ref);
    run.report->Note(status, "could not copy record : %s", printed.StrGet());
    run.report->Log("\n%s --> %d\n", printed.StrGet(), status);
    run.report->Dump(run.reader.Bytes(total), total, cls);
    run.report->Flush();
    if (OdReorgIsFatal(status)) run.fatal = status;
}

// The held copies of the copy phase written to the new data file; 0 or the write's error. A
// failed write ends the run: records already counted as copied may be missing from the file.
int WriteHeldCopies(OdReorgRun& run) {
    if (!run.holdCopies || run.heldCopies.clusters == 0) return 0;
    OdAutoSync sync(run.destination->GetMtObj());
    const int r = BlkWriteHeld(run.destination->handle, &run.heldCopies);
    if (r < 0 && run.fatal == 0) run.fatal = r;
    return r < 0 ? r : 0;
}

// The copy of a record as it was read into the destination; 0 with newPosition, the error
// otherwise. Gathered copies reach the file in pieces of up to kHeldCopyBytes, the same bytes
// at the same places as one write a record; the file is the run's own until its rename.
constexpr uint32_t kHeldCopyBytes = 1u << 20;
int CopyRecord(OdReorgRun& run, uint32_t total, uint32_t& newPosition) {
    OdAutoSync sync(run.destination->GetMtObj());
    const auto kind = static_cast<uint8_t>(run.destination->flagByte | kUserRecord);
    const int r = run.holdCopies
                      ? BlkMfNewHeld(run.destination->handle, &newPosition, total,
                                     &run.reader.Record(), kind, &run.heldCopies, kHeldCopyBytes)
                      : BlkMfNew(run.destination->handle, &newPosition, total,
                                 &run.reader.Record(), kind);
    return r > 0 ? 0 : r;
}

// A record of a class whose current description differs from the record's and has index paths:
// converted into a buffer of the current layout. 0 with newPosition; the error otherwise.
int CopyConverted(OdReorgRun& run, OdRef& ref, uint32_t position, OdMetaPersClass* current,
                  uint32_t& newPosition) {
    OdObjMgr* objects = run.admin->GetLockManager();
    OdPersClassBuffer buffer(run.manager->GetBuffers(), objects ? objects->CurrentTransaction() : 0,
                             run.base->GetTypeMgr(), 3);
    unsigned short ok = 0, hit = 0;
    OdObjId id = ref.GetObjId();
    int r = buffer.Register(ok, id, hit, 0, OdREG_READ_UPDATE, 1);
    if (r == 0 && (!ok || !buffer.GetEntry())) r = OdERR_OBJECT_DELETED;
    if (r != 0) return r;
    uint32_t total = 0;
    {
        OdAutoSync sync(run.source->GetMtObj());
        r = BlkMfRead(run.source->handle, position, &total, buffer.GetBIData(),
                      static_cast<uint8_t>(run.source->flagByte | kUserRecord));
    }
    if (r < 0 && r != OdBLK_END_OF_FILE) return r;
    buffer.SetDataLen(total);
    buffer.SkipHeader();
    OdMetaType* found = nullptr;
    OdMetaPersClass* old = current;
    if (current->descid.GetVersion() != 0) {
        r = run.dictionary->GetDescByVersion(found, ref.GetClassId());
        if (r == -2001) r = 0;  // an incomplete description still converts
        if (r != 0) return r;
        old = OdPersClassOf(found);
        if (!old) return OdERR_INVALID_CLASS_ID;
    }
    r = run.manager->ConvertRecordImage(&buffer, ref, old, current);
    if (r != 0) return r;
    ++run.totals.converted;
    const uint32_t length = buffer.GetEntry()->prefixLength + buffer.GetDataLength();
    OdAutoSync sync(run.destination->GetMtObj());
    r = BlkMfNew(run.destination->handle, &newPosition, length, buffer.GetBIData(),
                 static_cast<uint8_t>(run.destination->flagByte | kUserRecord));
    return r > 0 ? 0 : r;
}

std::atomic<bool>& HeldCopiesSwitch() {
    static std::atomic<bool> on{true};
    return on;
}

}  // namespace

void OdSetHeldReorgCopies(bool on) { HeldCopiesSwitch().store(on, std::memory_order_relaxed); }

int OdReorgCopyPhase(OdReorgRun& run) {
    run.report->Note(0, "starting phase : %d of %d", run.phase, run.phases);
    if (!run.masterDictionary) {
        const int r = run.manager->GetBucket(OdClassId(0, 0), run.extentBucket, 1);
        if (r != 0) return r;
    }
    uint32_t walking = 0;
    int status = OdFirstRecord(run.source, walking);
    if (status < 0) return status == OdBLK_END_OF_FILE ? 0 : status;
    const uint32_t used = OdUsedClusters(run.source);
    run.batch->Start();
    uint32_t previous = walking;
    while (status >= 0 && run.fatal == 0) {
        uint32_t position = 0;
        uint32_t total = 0;
        int read = 0;
        int r = run.reader.StepAndRead(run.source, walking, position, total, read);
        if (r == 0) r = read;
        if (position <= previous && r != OdBLK_END_OF_FILE)
            run.report->Note(r, "next of : %ld may not %ld", static_cast<long>(previous),
                             static_cast<long>(position));
        previous = position;
        if (r != 0 && r != OdBLK_END_OF_FILE) {
            run.report->Note(r, "unable to read record : #%ld", static_cast<long>(position));
            ++run.totals.deleted;
            run.report->Log("\n%s --> %d", "unable to read record", r);
            run.report->Flush();
            status = r;
            break;
        }
        if (run.report->Progress(double(position) / used)) {
            status = OdERR_USER_BREAK;
            break;
        }
        if (r == OdBLK_END_OF_FILE) {
            status = r;
            break;
        }
        if (run.sourceRoot->IsRootRecord(position)) continue;

        uint16_t cls = 0, version = 0;
        OdRef ref;
        if (!run.reader.Header(run.headerLength, total, cls, version, ref)) {
            // No header: nothing to copy and nothing to enter.
            ++run.totals.deleted;
            run.report->Note(OdERR_BUFFER_CORRUPT, "could not copy record : #%ld",
                             static_cast<long>(position));
            continue;
        }
        OdObjId id = ref.GetObjId();
        id.SetBlock(position);
        ref = OdRef(id, 0, ref.GetClassId());

        int record = run.batch->BeginRecord();
        uint32_t newPosition = 0;
        bool dropped = false;
        if (record == 0 && !run.convertCopy) {
            record = CopyRecord(run, total, newPosition);
        } else if (record == 0) {
            OdMetaType* found = nullptr;
            int lookup = 0;
            if (cls != OdNO_CLASS_NUMBER) lookup = run.dictionary->GetNewestDesc(found, cls);
            OdMetaPersClass* current = lookup == 0 ? OdPersClassOf(found) : nullptr;
            if (!current) {
                OdString identity, object;
                const OdClassId classId = ref.GetClassId();
                const OdObjId objectId = ref.GetObjId();
                OdTypeMgr* types = run.base->GetTypeMgr();
                types->PrintToOdString(OdT_CLASSID, identity, &classId, nullptr, 1);
                types->PrintToOdString(OdT_OBJID, object, &objectId, nullptr, 1);
                const int code = cls == OdNO_CLASS_NUMBER ? 0 : lookup;
                run.report->Note(code, "%s%s no more exists : %s", "class :", identity.StrGet(),
                                 object.StrGet());
                ++run.totals.deleted;
                run.report->Log("\n%s --> %d\n", "class no more exists", code);
                run.report->Dump(run.reader.Bytes(total), total, cls);
                dropped = true;
            } else if (current->descid.GetVersion() != version && current->GetNumIndexMPs() > 0) {
                record = WriteHeldCopies(run);
                if (record == 0) record = CopyConverted(run, ref, position, current, newPosition);
            } else {
                record = CopyRecord(run, total, newPosition);
            }
        }
        if (!dropped) {
            // The object table: the reference now names the copy.
            OdRef copied = ref;
            OdObjId copiedId = copied.GetObjId();
            copiedId.SetBlock(newPosition);
            copied = OdRef(copiedId, 0, copied.GetClassId());
            if (record < 0) {
                ++run.totals.deleted;
            } else if (run.extentBucket) {
                const int entered = run.extentBucket->StoreObjRef(copied, 0);
                if (entered == 0) {
                    if (run.enteredByCopy.size() <= newPosition)
                        run.enteredByCopy.resize(std::size_t{newPosition} * 2 + 1024);
                    run.enteredByCopy[newPosition] = true;
                } else {
                    record = entered;
                    if (!run.indexOnly) {
                        const int written = WriteHeldCopies(run);
                        OdAutoSync sync(run.destination->GetMtObj());
                        if (written == 0) BlkDelet(run.destination->handle, newPosition);
                        ++run.totals.deleted;
                    } else {
                        ++run.totals.defect;
                    }
                }
            }
            if (record < 0) CopyFailed(run, ref, record, total, cls);
        }
        if (record < 0) {
            run.batch->AbortRecord();
        } else {
            run.batch->CommitRecord();
            run.batch->MemoryCheck(run.fatal);
        }
    }
    const int written = WriteHeldCopies(run);
    if (written < 0 && (status >= 0 || status == OdBLK_END_OF_FILE)) status = written;
    const int ended = run.batch->End();
    if (ended < 0 && status >= 0) status = ended;
    if (status == OdBLK_END_OF_FILE) {
        run.report->Progress(1.0);
        status = 0;
    }
    run.phase = 2;
    return status;
}

// The identities the run's read-only look found in the extent, compared with the rebuilt extent.
static void ReportNotCarried(OdReorgRun& run) {
    const std::vector<OdObjId>* before = OdCarriedExtent::Find(*run.base);
    OdBucket* all = nullptr;
    if (!before || run.manager->GetBucket(OdClassId(0, 0), all, 1) != 0 || !all) return;
    const auto refused = [&run](const OdObjId& id) {
        for (const OdObjId& dropped : run.refusedByUniqueIndex)
            if (dropped.GetHigh() == id.GetHigh() && dropped.GetLow() == id.GetLow()) return true;
        return false;
    };
    // The rebuilt extent read in one walk; a walk that fails leaves one look-up per identity.
    std::vector<OdRef> entries;
    const bool walked = OdMaintReadExtent(all, entries);
    // The identities carried, as a sorted list searched by bisection: the walk delivers them in
    // identity order already, so the sort is a pass that finds them in order.
    std::vector<uint64_t> carried;
    carried.reserve(entries.size());
    for (const OdRef& entry : entries)
        carried.push_back(OdIdentityKey(entry.GetObjId().GetHigh(), entry.GetObjId().GetLow()));
    entries = std::vector<OdRef>();
    if (!std::is_sorted(carried.begin(), carried.end())) std::sort(carried.begin(), carried.end());
    // The identities before the run come from the same walk of the look, in identity order as
    // well: then both lists are stepped together instead of a bisection for each.
    const auto keyOf = [](const OdObjId& id) { return OdIdentityKey(id.GetHigh(), id.GetLow()); };
    const bool inOrder = std::is_sorted(before->begin(), before->end(),
                                        [&](const OdObjId& a, const OdObjId& b) {
                                            return keyOf(a) < keyOf(b);
                                        });
    std::size_t next = 0;  // the first carried identity not below the ones stepped past
    for (const OdObjId& id : *before) {
        if (refused(id)) continue;
        if (walked) {
            const uint64_t key = keyOf(id);
            bool found = false;
            if (inOrder) {
                while (next < carried.size() && carried[next] < key) ++next;
                found = next < carried.size() && carried[next] == key;
            } else {
                found = std::binary_search(carried.begin(), carried.end(), key);
            }
            if (found) continue;
        } else {
            OdRef lookup(OdObjId(id.GetHigh(), id.GetLow(), 0), 0, OdClassId(0, 0));
            if (all->RefreshObjRef(lookup, 0) == 0) continue;
        }
        ++run.totals.lost;
        const OdRef printedRef(id, 0, OdClassId(0, 0));
        const OdString printed = run.report->Print(printedRef);
        run.report->Note(OdERR_OBJECTS_NOT_CARRIED, "%s could not be carried over (record #%lu)",
                         printed.StrGet() ? printed.StrGet() : "",
                         static_cast<unsigned long>(id.GetBlock()));
        run.report->Log("%s could not be carried over (record #%lu)\n",
                        printed.StrGet() ? printed.StrGet() : "",
                        static_cast<unsigned long>(id.GetBlock()));
    }
    run.report->Flush();
}

// ---- OdLocalAdmin ----

int OdLocalAdmin::ReIndex() { return Reorg(); }

int OdLocalAdmin::GetReorgFileNames(OdString& dataFile, OdString& reorgFile,
                                    unsigned short& indexesInDataFile) {
    if (!rootBlock || !reorgRootBlock) return OdERR_ILLEGAL_FUNCTION_CALL;
    dataFile = rootBlock->path;
    reorgFile = reorgRootBlock->path;
    indexesInDataFile = static_cast<unsigned short>(flags & OdADMIN_SINGLE_FILE);
    return 0;
}

int OdLocalAdmin::Reorg() {
    const uint16_t running = GetRunningMode();
    if (!(running & OdRUNMODE_REORG_WANTED)) return 0;
    if (running & OdRUNMODE_INDEX_UPDATE) return OdERR_NOT_IN_CONTEXT;
    if (!rootBlock || !objectManager || !dictionary || !base) return OdERR_NO_DATABASE;
    // A conversion that made a new data file reads the old one: that source is opened by the
    // conversion's own open, which this process does not offer.
    if (running & OdRUNMODE_OLD_FILE_SOURCE) return OdERR_NOT_IMPLEMENTED;

    OdMaintReport report(base);
    OdReorgRun run;
    run.admin = this;
    run.base = base;
    run.manager = objectManager.get();
    run.dictionary = dictionary;
    run.report = &report;
    run.indexOnly = (running & OdRUNMODE_INDEX_ONLY) != 0;
    run.masterDictionary = (flags & OdADMIN_MASTER_DICT) != 0;
    run.dictionaryBase = IsDictionary();
    run.headerLength = recordHeaderLength;
    if (!run.indexOnly && !reorgRootBlock) return OdERR_ILLEGAL_FUNCTION_CALL;

    int status = 0;
    OdDictVersInfo vi;
    const bool haveDictionaryState = DictionaryState(this, vi);
    if (run.indexOnly && haveDictionaryState) {
        const OdDictVersInfo& mine = rootBlock->dictVersion;
        run.convertIndex = mine.structureVersion != vi.structureVersion ||
                           (rootBlock->formatVersion < kRevisionCountsFormat &&
                            mine.revision != vi.revision);
    }
    // Source and destination; a full run works on the reorganisation file from here on.
    if (run.indexOnly) {
        run.sourceRoot = run.destinationRoot = rootBlock.get();
    } else {
        // Buckets the open made belong to the old file: they are opened again on the new one.
        status = objectManager->CloseBuckets();
        rootBlock.swap(reorgRootBlock);
        run.sourceRoot = reorgRootBlock.get();
        run.destinationRoot = rootBlock.get();
    }
    run.source = run.sourceRoot->GetFile();
    run.destination = run.destinationRoot->GetFile();
    // The all-objects extent is opened on the destination (and with it the index session, which
    // under this running mode starts from an empty index file).
    if (status == 0 && !run.masterDictionary) {
        OdBucket* all = nullptr;
        if (objectManager->GetBucket(OdClassId(0, 0), all, 1) == 0 && all)
            all->GetNum(OdEXTENT_INDEX);
    }
    if (status == 0 && !run.indexOnly) status = PrepareDestination(run, this);

    if (run.convertIndex || run.convertCopy) report.Note(0, "objects have to be converted");
    if (base->GetExcept()) base->GetExcept()->Reset(0);
    run.phases = run.source == run.destination ? 1 : 2;
    run.phase = 1;

    const OdReorgConfig config = OdReorgConfig::Read();
    report.Note(status, "Cache of : %ldKB used", static_cast<long>(config.cacheKilobytes));
    if (config.clearInvalidRefs) {
        report.Note(status, "invalid references will be cleared");
        run.clearFlag = OdREBUILD_CLEAR_INVALID;
    }
    report.OpenLog(config.logFile);
    OdReorgBatch batch(base->InternalTransaction(), this, config.cacheKilobytes, false);
    // A full run writes only its new files, which stay outside the file transactions unless the
    // target is a single file (its index session shares the target's block file).
    if (!run.indexOnly && run.destination && run.destination->handle &&
        !TbTransactionManager(run.destination->handle->file)) {
        batch.WithoutRecordLevels();
        run.holdCopies = HeldCopiesSwitch().load(std::memory_order_relaxed);
    }
    run.batch = &batch;

    if (status >= 0 && run.source != run.destination) status = OdReorgCopyPhase(run);
    if (status == 0) status = OdReorgRebuildPhase(run);

    // The end of the run.
    if (status == OdBLK_END_OF_FILE) status = 0;
    if (status >= 0 && run.fatal != 0) status = run.fatal;
    SetReorganisationRunning(false);
    if (status != 0) status = base->MapOperationalErrorCodes(status);
    // Every object the extent held before the run must be in the rebuilt one: each that is not
    // (its record could not be read or was dropped) is named and fails the run, which still
    // completes: the database holds everything that could be read.
    if (status == 0) ReportNotCarried(run);
    if (status == 0) {
        if (run.indexOnly) {
            OdDictVersInfo next = haveDictionaryState ? vi : rootBlock->dictVersion;
            if (!run.convertIndex) next.structureVersion = rootBlock->dictVersion.structureVersion;
            rootBlock->dictVersion = next;
            rootBlock->flags = static_cast<uint16_t>(rootBlock->flags & ~OdROOT_REINDEX_OPEN);
            const int saved = rootBlock->Save();
            if (saved < 0) status = saved;
        } else {
            run.destinationRoot->nextObjId = run.sourceRoot->nextObjId;
            const int saved = run.destinationRoot->Save();
            if (saved < 0) status = saved;
        }
    }
    // The administration object names the data file again; the buckets stay on the
    // reorganisation file until the close.
    if (!run.indexOnly) rootBlock.swap(reorgRootBlock);
    // The new files are complete: the source is marked before the caller renames them into
    // place, so that a crash between those renames leaves a database that says so.
    if (status == 0 && !run.indexOnly) {
        rootBlock->flags = static_cast<uint16_t>(rootBlock->flags | OdROOT_REORG_OPEN);
        const int marked = rootBlock->Save();
        if (marked < 0) status = marked;
    }
    if (status == 0 && run.totals.lost > 0) status = OdERR_OBJECTS_NOT_CARRIED;
    if (status >= 0) report.Finished();
    report.Totals(run.totals, status);
    report.CloseLog();
    return status;
}

// ---- replacing the data file ----

int OdReplaceByReorgFile(const OdString& dataFile, const OdString& reorgFile) {
    if (dataFile.IsEmpty() || reorgFile.IsEmpty()) return OdERR_ILLEGAL_PARAM;
    const std::string target = dataFile.StrGet();
    const std::string from = reorgFile.StrGet();
    // The new file was written outside the file transactions: it reaches the disk before it
    // takes the data file's name.
    const int file = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return FileLayerCode(errno);
    const bool synced = ::fsync(file) == 0;
    const int syncError = errno;
    ::close(file);
    if (!synced) return FileLayerCode(syncError);
    // rename replaces the old data file in one step: there is never a moment without one.
    if (std::rename(from.c_str(), target.c_str()) != 0) return FileLayerCode(errno);
    std::filesystem::path directory = std::filesystem::path(target).parent_path();
    if (directory.empty()) directory = ".";
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return 0;
}

int OdDiscardReorgFile(const OdString& reorgFile) {
    if (reorgFile.IsEmpty()) return 0;
    if (std::remove(reorgFile.StrGet()) != 0 && errno != ENOENT) return FileLayerCode(errno);
    return 0;
}

// ---- the staged index file of a full run ----

namespace {

std::mutex stagedIndexSection;
std::map<const OdAdmin*, std::pair<std::string, std::string>>& StagedIndexFiles() {
    static std::map<const OdAdmin*, std::pair<std::string, std::string>> files;
    return files;
}

}  // namespace

void OdNoteReorgIndexFiles(const OdAdmin* admin, const std::string& final,
                           const std::string& staged) {
    const std::lock_guard<std::mutex> hold(stagedIndexSection);
    StagedIndexFiles()[admin] = {final, staged};
}

bool OdTakeReorgIndexFiles(const OdAdmin* admin, std::string& final, std::string& staged) {
    const std::lock_guard<std::mutex> hold(stagedIndexSection);
    auto& files = StagedIndexFiles();
    const auto found = files.find(admin);
    if (found == files.end()) return false;
    final = found->second.first;
    staged = found->second.second;
    files.erase(found);
    return true;
}
