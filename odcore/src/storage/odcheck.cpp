// The database check: every object record of the data file is read, its class and class
// version looked up in the dictionary, its member-part table walked and its entry in the
// all-objects extent compared with its position; then every entry of the extent is compared
// with the records from its side (an entry whose record is missing, cut off or another object's
// is damage too). Findings and totals go to the report channel and the maintenance log; any
// damage found ends the run with -2057. With the repair flag the records judged fixable are
// deleted.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odclassdict.h>
#include <odcore/odexcept.h>
#include <odcore/odmaint.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odobjmgr.h>
#include <odcore/odrootblock.h>

#include "odbasenames.h"

#include <odbasics/memfile.h>
#include <odbasics/oderror.h>
#include <odstore/blkanalyse.h>
#include <odstore/dodo.h>
#include <odstore/transact.h>
#include <odsys/odmtobj.h>
#include <odtypes/odtypemgr.h>

#include "odextentcursor_p.h"
#include "odmaintwalk.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int kNotFound = -2017;          // object not stored or deleted
constexpr int kNoPermission = OdERR_NO_RIGHT;
constexpr uint32_t kMaxAreas = 0x4FFF;    // initial capacity of the area list; it grows past it
constexpr uint32_t kAlwaysListed = 0x8F400000u;  // C, V, D, X, W and bit 0x08000000
constexpr uint8_t kUserRecord = 0x04;
constexpr char kRefType = 17;

// The counters of one run, in the order of the closing report.
struct CheckTotals {
    long total = 0, defect = 0, corrupt = 0, corruptConflict = 0, noClass = 0,
         noClassConflict = 0, noVersion = 0, noVersionConflict = 0, validNotInExtent = 0,
         corruptNotInExtent = 0, corruptInExtent = 0, fixable = 0, probablyGood = 0,
         unreadable = 0, extentEntries = 0, extentWithoutRecord = 0, extentWalkFailed = 0;

    // Every kind of damage found; 0 for a sound database.
    long Damage(const BlkAnalyseObj& areas) const {
        return defect + validNotInExtent + corruptNotInExtent + extentWithoutRecord +
               extentWalkFailed + static_cast<long>(areas.overlaps);
    }
};

// The identity a record's header names, kept per record position for the extent's side.
struct RecordIdentity {
    uint32_t high = 0, low = 0;
};

// The positions of the object records met, with the identity each names. The records come in
// file order, so the positions are appended in ascending order and searched by bisection; a
// position met out of order (or again) has the list put in order once, before the first search,
// where the last identity noted for a position is the one found.
class RecordPositions {
public:
    void Reserve(size_t count) { entries.reserve(count); }
    void Note(uint32_t position, RecordIdentity identity) {
        if (!entries.empty() && entries.back().first >= position) ordered = false;
        entries.emplace_back(position, identity);
    }
    // The identity noted last for position, or null.
    const RecordIdentity* Find(uint32_t position) {
        if (!ordered) {
            std::stable_sort(entries.begin(), entries.end(),
                             [](const Entry& a, const Entry& b) { return a.first < b.first; });
            ordered = true;
        }
        auto after = std::upper_bound(
            entries.begin(), entries.end(), position,
            [](uint32_t wanted, const Entry& entry) { return wanted < entry.first; });
        if (after == entries.begin() || (after - 1)->first != position) return nullptr;
        return &(after - 1)->second;
    }

private:
    using Entry = std::pair<uint32_t, RecordIdentity>;
    std::vector<Entry> entries;
    bool ordered = true;
};

// Records of users, groups and rights hold password verifiers and access data: their bytes
// never go into a log.
bool IsProtectedClass(uint16_t classNumber) {
    static constexpr uint16_t kProtected[] = {89, 86, 85, 79, 75, 73};
    for (uint16_t number : kProtected)
        if (number == classNumber) return true;
    return false;
}

// Whether ReadRecord of ref through bucket (no lock, no watch, not for update, no extraction)
// would read the record the check has just read at ref's block from file, whose header carries
// headerProperties, and take it as stored: the bucket reads the same data file; neither the
// buffer cache nor the object manager knows the object (so no image or descriptor of a
// transaction stands in for the record); the bucket accepts the class by number and then in
// its exact version; the record holds no persistent lock; the class access passes as
// ReadRecord tests it. Changes nothing; when false the record is read through ReadRecord,
// which gives that case its answer.
bool ReadsAsStored(OdLocalBucket& bucket, DODO* file, const OdRef& ref, uint16_t headerProperties) {
    constexpr uint16_t kNoAccessCheck = OdRUNMODE_NO_ACCESS_CHECK | OdRUNMODE_REWRITE;
    if (bucket.GetDataFile() != file || ref.GetDatabase() != 0 || ref.GetObjId().GetBlock() <= 1)
        return false;
    if (headerProperties & OdPROP_PERSISTENT_LOCK) return false;
    OdAdmin* admin = bucket.GetAdmin();
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    OdBufferCollection* cache = manager ? manager->GetBuffers() : nullptr;
    if (!cache || !objects) return false;
    OdBase* database = bucket.GetDatabase();
    if (!(admin->GetRunningMode() & kNoAccessCheck) &&
        bucket.TestAccess(database ? database->CurrentTransaction() : nullptr, 0, nullptr,
                          nullptr) != 0)
        return false;
    OdRef probe = ref;
    OdMetaPersClass* cls = nullptr;
    if (bucket.CheckClassDesc(probe, cls, 0) != 0 || bucket.CheckClassDesc(probe, cls, 1) != 0)
        return false;
    OdObjDesc* known = nullptr;
    return objects->SearchInfo(ref, known) != 0 && !cache->Holds(ref.GetObjId());
}

bool IsRootSlot(OdRootBlock& root, uint32_t position) {
    for (uint32_t i = 0; i < OdRootBlock::GetNumSlots(); ++i)
        if (const uint32_t* slot = root.GetSlot(i); slot && *slot == position) return true;
    return false;
}

// Deletes a record inside one level of the database's file transaction when it has one.
int DeleteRecord(OdBase* base, DODO& file, uint32_t position, bool tagOnly) {
    TransactionManager* files = base ? base->InternalTransaction() : nullptr;
    if (files) {
        const int level = files->Begin(0);
        if (level < 0) return level;
    }
    int r;
    {
        OdAutoSync sync(file.GetMtObj());
        r = tagOnly ? BlkTagDelet(file.handle, position) : BlkDelet(file.handle, position);
    }
    if (files) {
        if (r < 0) {
            files->Abort(0);
        } else {
            const int committed = files->Commit(0);
            if (committed < 0) r = committed;
        }
    }
    return r;
}

}  // namespace

int OdLocalAdmin::DatabaseCheck(unsigned long flags, OdCheckIOCallback*) {
    DODO* file = rootBlock ? rootBlock->GetFile() : nullptr;
    if (!file || !file->handle || !base) return OdERR_NO_DATABASE;
    // The record read in file order, in an image of the buffer cache's form that no cache
    // lists: the member-part walk below reads it where the bucket would give it unchanged.
    OdBufInfo image(512, recordHeaderLength, 1024);
    MemFile& record = image.image;
    std::vector<unsigned char> bytes;  // the record's bytes, reused from record to record
    const OdTypeMgr* types = base->GetTypeMgr();
    CheckTotals totals;

    const bool dump = (flags & OdCHECK_DUMP) != 0;
    const bool notInExtent = (flags & OdCHECK_NOT_IN_EXTENT) != 0;
    const bool repair = (flags & OdCHECK_REPAIR) != 0;
    unsigned long selectMask = 0;
    if (flags & OdCHECK_NOT_IN_EXTENT) selectMask |= OdAREA_NOT_IN_EXTENT;
    if (flags & OdCHECK_LEAKS) selectMask |= OdAREA_LEAK;

    BlkStateParam* fileStatus = nullptr;
    file->Status(fileStatus);
    if (fileStatus) file->Status(fileStatus);
    OdExcept* except = base->GetExcept();
    if (except) except->Reset(0);
    constexpr int kPhases = 2;

    OdMaintLog log;
    std::string logName;
    if (log.OpenConfigured(logName)) {
        const std::string text = "Logfile : " + logName + " used";
        ReportInfo(text.c_str(), 0);
    }
    auto finish = [&](int result) {
        if (fileStatus) file->FreeParam(fileStatus);
        log.Close();
        return result;
    };

    OdBucket* extentBucket = nullptr;
    int status = objectManager ? objectManager->GetBucket(OdClassId(0, 0), extentBucket, 1)
                               : OdERR_NO_DATABASE;
    if (status != 0 || !extentBucket) return finish(status != 0 ? status : OdERR_NO_DATABASE);
    selectMask |= kAlwaysListed;

    uint32_t used = fileStatus ? fileStatus->highestUsed : 0;
    uint32_t capacity = used >> 4;
    if (capacity > kMaxAreas) capacity = kMaxAreas;
    auto areas = std::make_unique<BlkAnalyseObj>(static_cast<int32_t>(capacity));
    char text[600];
    std::snprintf(text, sizeof text, "starting phase : %d of %d", 1, kPhases);
    ReportInfo(text, 0);
    status = BlkAnalyse(file->handle, areas.get(), 0xFFFFFFFFu);
    if (status != 0) return finish(status);
    // Positions of the object records found, with the identity each names.
    RecordPositions records;
    records.Reserve(areas->GetNum());
    // A check that repairs nothing leaves the extent as it is: its entries are read in one walk
    // instead of one look-up per record. A walk that does not reach the end leaves the look-ups.
    // The same walk keeps the entries in order for the extent's side at the end, which then
    // needs no second walk.
    std::unordered_map<uint64_t, uint32_t> extentBlocks;
    std::vector<OdRef> extentEntries;
    const bool extentRead = !repair && OdMaintReadExtent(extentBucket, extentEntries);
    if (extentRead)
        OdMaintExtentBlocks(extentEntries, extentBlocks);
    else
        extentEntries = std::vector<OdRef>();

    std::snprintf(text, sizeof text, "starting phase : %d of %d", 2, kPhases);
    ReportInfo(text, 0);

    OdObjMgr* objects = GetLockManager();
    const uint32_t transaction = objects ? objects->CurrentTransaction() : 0;
    const auto level = static_cast<int16_t>(objects ? objects->CurrentLevel() : 0);
    const uint8_t recordKind = static_cast<uint8_t>(file->flagByte | kUserRecord);
    OdMetaPersClass* lastClass = nullptr;
    OdBucket* lastBucket = nullptr;
    OdLocalBucket* lastLocal = nullptr;  // lastBucket as a local bucket, or null
    uint16_t lastBucketClass = 0;
    int repairFailure = 0;
    OdMaintProgress progress(except);
    const uint32_t count = areas->GetNum();
    bool cancelled = false;

    for (uint32_t index = 0; index < count; ++index) {
        const int percent = static_cast<int>(static_cast<double>(index) / count * 100.0);
        if (!progress.Step(percent, status)) {
            cancelled = true;
            break;
        }
        BlkAnalyseItem* area = nullptr;
        if (areas->Get(&area, index) != 0 || !area) continue;
        if (!(area->flags & OdAREA_USER_HEAD) || IsRootSlot(*rootBlock, area->firstId)) continue;
        const uint32_t position = area->firstId;
        const bool conflicts = (area->flags & OdAREA_CONFLICTS) != 0;
        bool corrupt = false;
        bool inExtent = false;
        int readError = 0;
        uint32_t otherPosition = 0;

        uint32_t length = 0;
        int read;
        image.Reset();
        {
            OdAutoSync sync(file->GetMtObj());
            read = BlkMfRead(file->handle, position, &length, &record, recordKind);
        }
        if (read < 0 && read != BLK_ERR_BEYOND_END) {
            std::snprintf(text, sizeof text, "unable to read record : #%ld",
                          static_cast<long>(position));
            ReportInfo(text, read);
            ++totals.defect;
            ++totals.unreadable;
            log.Printf("\n%s --> %d", text, read);
            log.Flush();
            continue;
        }
        bytes.assign(length, 0);
        if (length) record.Get(bytes.data(), 0, static_cast<int32_t>(length));
        OdRecordHeader header;
        if (length >= recordHeaderLength + OdRECORD_HEADER_SIZE)
            header.Load(bytes.data() + recordHeaderLength, 1);
        records.Note(position, RecordIdentity{header.objectHigh, header.objectLow});
        OdObjId id(header.objectHigh, header.objectLow, position);
        const OdClassId classId(header.classNumber, header.classVersion);
        OdRef ref(id, 0, classId);

        // The extent entry of the object, looked up without a position.
        uint32_t extentPosition = 0;
        bool listed = false;
        if (extentRead) {
            const auto entry =
                extentBlocks.find(OdIdentityKey(header.objectHigh, header.objectLow));
            listed = entry != extentBlocks.end();
            if (listed) extentPosition = entry->second;
        } else {
            OdRef lookup(OdObjId(header.objectHigh, header.objectLow, 0), 0, classId);
            listed = extentBucket->RefreshObjRef(lookup, 0) == 0;
            extentPosition = lookup.GetObjId().GetBlock();
        }
        if (listed) {
            if (extentPosition == position) {
                area->flags |= OdAREA_IN_EXTENT;
                inExtent = true;
            } else {
                area->flags |= OdAREA_OTHER_POSITION;
                otherPosition = extentPosition;
            }
        } else {
            area->flags |= OdAREA_NOT_IN_EXTENT;
        }

        // The exact class version; the last one is used again for consecutive records.
        status = 0;
        bool versionFound = true;
        if (!(lastClass && lastClass->descid == classId)) {
            OdMetaType* found = nullptr;
            status = dictionary ? dictionary->GetDescByVersion(found, classId) : OdERR_NO_DATABASE;
            OdMetaPersClass* cls = found ? found->AsMetaPersClass() : nullptr;
            if (status == 0 && !cls) status = -2003;
            if (status == 0) lastClass = cls;
        }
        ++totals.total;
        // The class named in the report; its name is made only for a record reported.
        OdMetaType* namedClass = nullptr;
        if (status != 0) {
            versionFound = false;
            OdMetaType* current = nullptr;
            const bool knownNumber =
                (lastClass && lastClass->descid.GetClass() == classId.GetClass()) ||
                (dictionary && dictionary->GetDescById(current, classId.GetClass()) == 0 &&
                 current);
            if (knownNumber) {
                area->flags |= OdAREA_NO_VERSION;
                ++totals.noVersion;
                if (conflicts) ++totals.noVersionConflict;
                if (lastClass && lastClass->descid.GetClass() == classId.GetClass())
                    namedClass = lastClass;
                else if (current)
                    namedClass = current;
            } else {
                area->flags |= OdAREA_NO_CLASS;
                ++totals.noClass;
                if (conflicts) ++totals.noClassConflict;
            }
            ++totals.defect;
        } else {
            namedClass = lastClass;
            OdLocalBucket* local = lastLocal;
            int bucketError = 0;
            if (!lastBucket || lastBucketClass != classId.GetClass()) {
                OdBucket* bucket = nullptr;
                const int r = objectManager->GetBucket(classId, bucket, 1);
                if (r != 0 || !bucket) {
                    bucketError = r != 0 ? r : OdERR_NO_DATABASE;
                    local = nullptr;
                } else {
                    lastBucket = bucket;
                    lastLocal = local = dynamic_cast<OdLocalBucket*>(bucket);
                    lastBucketClass = classId.GetClass();
                }
            }
            // Where the bucket would read this very record and take it as stored, the parts
            // are walked in the image read above instead of reading the record a second time
            // through the buffer cache and a descriptor.
            const bool asStored =
                read >= 0 && local && ReadsAsStored(*local, file, ref, header.properties);
            OdPersClassBuffer buffer(asStored ? nullptr : objectManager->GetBuffers(),
                                     transaction, types, 3);
            if (asStored) {
                buffer.Bind(&image);
                buffer.SetDataLen(length);
            } else {
                unsigned short ok = 0, hit = 0;
                OdObjId registered = ref.GetObjId();
                buffer.Register(ok, registered, hit, level, OdREG_READ, 1);
                if (!ok || !buffer.GetEntry()) {
                    readError = kNotFound;
                } else if (bucketError != 0) {
                    readError = bucketError;
                } else if (local) {
                    OdRef readRef = ref;
                    readError = local->ReadRecord(&buffer, readRef, nullptr, nullptr, 0, hit,
                                                  nullptr, nullptr, OdREAD_NO_EXTRACT);
                } else {
                    readError = OdERR_NOT_IMPLEMENTED;
                }
            }
            if (readError == 0) {
                buffer.Seek(OdRECORD_HEADER_SIZE);
                OdClassBuffer members(buffer, lastClass->numVarMembers, lastClass->fixedDiskSize);
                for (int part = lastClass->numVarMembers; part >= 0; --part) {
                    if (members.SeekPartRead(static_cast<uint32_t>(part) * 4) != 0) {
                        area->flags |= OdAREA_CORRUPT;
                        corrupt = true;
                        break;
                    }
                }
            }
            if (asStored) buffer.Unbind();
            else if (objects) objects->UnregisterClient(ref, transaction, 0);
        }
        if (status == kNoPermission) status = 0;
        if (status != 0 && versionFound) {
            ++totals.corrupt;
            if (conflicts) ++totals.corruptConflict;
            ++totals.defect;
            status = 0;
        }
        if (corrupt) {
            ++totals.corrupt;
            if (conflicts) ++totals.corruptConflict;
            ++totals.defect;
        }
        const uint32_t marks = area->flags;
        const bool badObject = (marks & (OdAREA_CORRUPT | OdAREA_NO_CLASS)) != 0;
        if (marks & OdAREA_IN_EXTENT) {
            if (badObject) ++totals.corruptInExtent;
        } else if (marks & (OdAREA_NOT_IN_EXTENT | OdAREA_OTHER_POSITION)) {
            if (badObject) ++totals.corruptNotInExtent;
            else ++totals.validNotInExtent;
        }
        if (readError == kNoPermission) readError = 0;

        const bool report = status < 0 || conflicts || corrupt || readError != 0 ||
                            !versionFound || (notInExtent && !inExtent);
        if (!report) continue;

        OdString printed;
        if (types) types->PrintToOdString(kRefType, printed, &ref, nullptr, 1);
        const std::string className = namedClass ? OdNameText(namedClass->GetTypeName()) : "";
        const char* kind = !versionFound ? ((marks & OdAREA_NO_VERSION) ? "no version :" : "no class")
                                         : "class :";
        std::snprintf(text, sizeof text, "%s, %s %s (v%d)", OdNameText(printed).c_str(), kind,
                      (marks & OdAREA_NO_CLASS) ? "" : className.c_str(),
                      static_cast<int>(classId.GetVersion()));
        ReportInfo(text, status);
        log.Printf("%s\n", text);

        std::string detail;
        auto add = [&detail](const std::string& part) {
            if (!detail.empty()) detail += ", ";
            detail += part;
        };
        bool fixable = false;
        bool tagOnly = false;
        if (conflicts && !inExtent) {
            fixable = true;
            tagOnly = true;
        } else if (conflicts && inExtent && !corrupt) {
            ++totals.probablyGood;
        } else if (!conflicts && corrupt && !inExtent) {
            fixable = true;
        }
        if (conflicts) add("has conflicts");
        if (corrupt) add("is corrupt");
        if (!inExtent) {
            if (marks & OdAREA_OTHER_POSITION)
                add("is in AllSet but with secid : " + std::to_string(otherPosition));
            else
                add("is NOT in AllSet");
        } else {
            add("is in AllSet");
        }
        int lineCode = readError;
        if (fixable) {
            ++totals.fixable;
            if (repair) {
                const int deleted = DeleteRecord(base, *file, position, tagOnly);
                if (deleted < 0) {
                    // A deletion that failed is said so, and fails the run.
                    add("could NOT be cleaned");
                    lineCode = deleted;
                    if (repairFailure == 0) repairFailure = deleted;
                } else {
                    add("is cleaned");
                }
            } else {
                add("could be cleaned");
            }
        }
        std::string line = "    " + detail;
        if (lineCode != 0) line += " --> " + std::to_string(lineCode);
        ReportInfo(line.c_str(), status);
        log.Printf("    %s\n", line.c_str());
        if (dump && log.file() && !IsProtectedClass(classId.GetClass()))
            DumpRecordBytes(log.file(), bytes.data(), length);
        log.Flush();
    }

    // The extent's side: every entry must name an object record at its position. An entry
    // whose record is gone (a cut file, overwritten clusters) is found only here.
    if (!cancelled) {
        auto compare = [&](const OdRef& entry) {
            ++totals.extentEntries;
            const OdObjId& entryId = entry.GetObjId();
            const RecordIdentity* found = records.Find(entryId.GetBlock());
            if (!found || found->high != entryId.GetHigh() || found->low != entryId.GetLow()) {
                ++totals.extentWithoutRecord;
                OdString printed;
                if (types) types->PrintToOdString(kRefType, printed, &entry, nullptr, 1);
                std::snprintf(text, sizeof text, "%s is in AllSet, but %s at #%lu",
                              OdNameText(printed).c_str(),
                              !found ? "no readable record is" : "another object's record is",
                              static_cast<unsigned long>(entryId.GetBlock()));
                ReportInfo(text, OdERR_CHECK_FOUND_DAMAGE);
                log.Printf("%s\n", text);
            }
        };
        int step = OdERR_END_OF_SET;
        if (extentRead) {
            for (const OdRef& entry : extentEntries) compare(entry);
        } else {
            OdExtentCursor cursor(extentBucket);
            OdRef entry;
            step = cursor.Get() ? extentBucket->SeekRead(cursor.Get(), 0, 0, entry, nullptr,
                                                         nullptr, 0)
                                : OdERR_NO_DATABASE;
            while (step >= 0) {
                compare(entry);
                step = extentBucket->SeekRead(cursor.Get(), 1, 1, entry, nullptr, nullptr, 0);
            }
        }
        if (step != OdERR_END_OF_SET) {
            ++totals.extentWalkFailed;
            std::snprintf(text, sizeof text,
                          "the AllSet could not be read to its end after %ld entries",
                          totals.extentEntries);
            ReportInfo(text, step);
            log.Printf("%s --> %d\n", text, step);
        }
    }
    if (!cancelled) progress.Finish(status);

    ReportAnalysis(areas.get(), selectMask, log.file());
    log.Printf("\n");
    const long damage = cancelled ? 0 : totals.Damage(*areas);
    const struct {
        const char* format;
        long value;
    } lines[] = {
        {"Number of total Objects : %ld", totals.total},
        {"... defect Objects : %ld", totals.defect},
        {"... unreadable Objects : %ld", totals.unreadable},
        {"... corrupt Objects : %ld", totals.corrupt},
        {"... ... with conflict : %ld", totals.corruptConflict},
        {"... Objects without class : %ld", totals.noClass},
        {"... ... with conflict : %ld", totals.noClassConflict},
        {"... Objects without version : %ld", totals.noVersion},
        {"... ... with conflict : %ld", totals.noVersionConflict},
        {"... valid Objects not in AllSet: %ld", totals.validNotInExtent},
        {"... corrupt Objects not in AllSet: %ld", totals.corruptNotInExtent},
        {"... corrupt Objects in AllSet: %ld", totals.corruptInExtent},
        {"total number of record conflicts: %ld",
         static_cast<long>(areas->recordOverlaps) + static_cast<long>(areas->mixedOverlaps)},
        {"... possible fixable: %ld", totals.fixable},
        {"... probably good: %ld", totals.probablyGood},
        {"Number of entries in AllSet : %ld", totals.extentEntries},
        {"... entries without their record : %ld", totals.extentWithoutRecord},
        {"... AllSet unreadable : %ld", totals.extentWalkFailed},
        {"Number of damages found : %ld", damage},
    };
    if (status == 0 && repairFailure != 0) status = repairFailure;
    // A run that found damage fails, whatever the last record's own code was: the caller (and
    // odmaint's exit code) must never take a damaged database for a sound one.
    if (status == 0 && damage != 0) status = OdERR_CHECK_FOUND_DAMAGE;
    for (const auto& total : lines) {
        // The totals of the objects and the extent and the damage count always stand in the
        // report; the finer counts only when they are not 0.
        const bool always = total.format[0] == 'N';
        if (total.value == 0 && !always) continue;
        std::snprintf(text, sizeof text, total.format, total.value);
        ReportInfo(text, status);
        log.Printf("%s --> %d\n", text, status);
    }
    return finish(status);
}
