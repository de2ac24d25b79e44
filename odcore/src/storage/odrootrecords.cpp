// Root-level records of a data file, the version words and the revision and update logs, and the
// comparison of a database's recorded dictionary state with the dictionary's revision log.
#include <odcore/odrootrecords.h>

#include <odcore/odrootblock.h>

#include "oddatafile_p.h"

#include <odbasics/codec.h>
#include <odbasics/memfile.h>
#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odstore/transact.h>
#include <odsys/odmtobj.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <cstring>

namespace {

// The slot constants index the root's recordSlot table. A slot that holds 0 means that its record
// has not been created yet.
constexpr unsigned short kBaseDirectorySlot = 1;
constexpr unsigned kRevisionLogSlot = 2;
constexpr unsigned kUpdateLogSlot = 4;
// This code also stands for a file without a handle and for a memory file that could not be grown.
// It is returned as it is, without MapOperationalErrorCodes.
constexpr int kDamagedRecord = -2099;
// The format from which on slot 5 exists.
constexpr uint32_t kFirstFormatWithClassMapping = 15;

bool IsZero(const OdDateTime& time) { return time == OdZeroDateTime(); }

// Get and Put call the same store routine with the buffer on opposite sides, so whatever
// conversion it makes must undo itself. Going through a local also spares the record fields any
// alignment.
uint32_t Get32(const unsigned char* p) {
    uint32_t v = 0;
    LongStore(&v, p, 1, 1);
    return v;
}
uint16_t Get16(const unsigned char* p) {
    uint16_t v = 0;
    ShortStore(&v, p, 1, 1);
    return v;
}
void Put32(unsigned char* p, uint32_t v) { LongStore(p, &v, 1, 1); }
void Put16(unsigned char* p, uint16_t v) { ShortStore(p, &v, 1, 1); }

// Bytes [offset, offset + n) of the memory file, growing it when needed; null without memory.
unsigned char* Window(MemFile& mf, uint32_t offset, uint32_t n) {
    // Growing comes before the seek, so a pointer is handed out only once the range exists.
    // Callers take a new pointer after each step that may grow the file instead of keeping an old
    // one.
    if (static_cast<uint32_t>(mf.Size()) < offset + n &&
        mf.SizeSet(static_cast<int32_t>(offset + n)) != 0)
        return nullptr;
    uint32_t length = n;
    return mf.Seek(static_cast<int32_t>(offset), 0, &length);
}

// One update-log entry in its stored form.
bool EncodeUpdate(MemFile& mf, uint32_t& at, const OdUpdateLogEntry& entry, uint16_t revision) {
    // An entry is six fixed bytes followed by two strings without a gap. If the strings take 10
    // and 8 bytes, the size is 24 and the second string starts at p + 16. No entry length is
    // stored, so a reader must decode both strings to find the next entry. The position moves on
    // only after success.
    const OdTypeMgr& tm = OdStorageTypeMgr();
    int32_t service = tm.DiskLenGet(OdT_STRING, &entry.serviceName, 1, 1, 8);
    int32_t index = tm.DiskLenGet(OdT_STRING, &entry.indexName, 1, 1, 8);
    if (service <= 0 || index <= 0) return false;
    uint32_t size = 6 + static_cast<uint32_t>(service) + static_cast<uint32_t>(index);
    unsigned char* p = Window(mf, at, size);
    if (!p) return false;
    // An unnumbered entry takes the revision that is being set, so the placeholder never reaches
    // the file.
    Put16(p, entry.revision == OdUNNUMBERED_REVISION ? revision : entry.revision);
    Put16(p + 2, entry.actionFlags);
    Put16(p + 4, entry.classId);
    tm.Store(OdT_STRING, p + 6, &entry.serviceName, 1, 1);
    tm.Store(OdT_STRING, p + 6 + service, &entry.indexName, 1, 1);
    at += size;
    return true;
}

// Decodes one stored string at p with at most available bytes; its size, or -1 when damaged.
int32_t DecodeString(const unsigned char* p, uint32_t available, OdString& out) {
    const OdTypeMgr& tm = OdStorageTypeMgr();
    if (available < 6) return -1;
    // The size routine looks at the byte after the text: a damaged length must not send it
    // past the record.
    uint16_t textLength = 0;
    ShortStore(&textLength, p, 1, 1);
    if (static_cast<uint32_t>(textLength) + 2 > available) return -1;
    int32_t n = tm.DiskLenGet(OdT_STRING, p, 1, 1, 1);
    if (n < 6 || static_cast<uint32_t>(n) > available) return -1;
    // Load must consume exactly the bytes that were measured. Otherwise the caller, which advances
    // by this size, would read the next field from the wrong place.
    if (tm.Load(OdT_STRING, &out, p, 1, 1) != n) return -1;
    return n;
}

}  // namespace

OdRootRecords::OdRootRecords(OdRootBlock* root) : root(root) {}

bool OdRootRecords::IsDictionary() const {
    return (root->flags & OdROOT_FLAG_DICTIONARY) != 0;
}

// Zero means not yet known: the length is asked for once and kept, and a failed query is repeated
// at the next call. Both logs place their fields behind this many bytes.
uint16_t OdRootRecords::HeaderLength() {
    if (headerLength == 0) {
        uint32_t cluster = 0;
        uint16_t header = 0;
        if (root->GetFileInfo(cluster, header) == 0) headerLength = header;
    }
    return headerLength;
}

// Reads the whole record of a slot. The slot must not be 0, which every caller checks first,
// because an unused slot has a different meaning for each of them.
int OdRootRecords::ReadSlot(unsigned slot, MemFile& mf, uint32_t& total) {
    DODO* file = root->GetFile();
    if (!file || !file->handle) return kDamagedRecord;
    // The file's mutex object stays held until the function returns, so the read and its error
    // mapping run under one hold.
    OdAutoSync sync(file->GetMtObj());
    int r = BlkMfRead(file->handle, root->recordSlot[slot], &total, &mf,
                      static_cast<uint8_t>(file->flagByte | 0x04));
    if (r < 0) return root->base->MapOperationalErrorCodes(r);
    // The size is set to the record's exact length, as StoreSlot later takes a memory file's size
    // as the length to write.
    mf.SizeSet(static_cast<int32_t>(total));
    return 0;
}

// newId is non-zero only when a record was created. The caller must then enter it in recordSlot
// and save the root, or nothing refers to the new record. An update keeps the old id.
int OdRootRecords::WriteSlot(unsigned slot, MemFile& mf, uint32_t total, uint32_t& newId) {
    DODO* file = root->GetFile();
    if (!file || !file->handle) return kDamagedRecord;
    OdAutoSync sync(file->GetMtObj());
    const uint8_t kind = static_cast<uint8_t>(file->flagByte | 0x04);
    int r;
    newId = 0;
    if (root->recordSlot[slot] == 0)
        r = BlkMfNew(file->handle, &newId, total, &mf, kind);
    else
        r = BlkMfUpd(file->handle, root->recordSlot[slot], total, &mf, kind);
    mf.SizeSet(static_cast<int32_t>(total));
    return r < 0 ? root->base->MapOperationalErrorCodes(r) : 0;
}

int OdRootRecords::CheckRawSlot(unsigned short slot) const {
    // Only the dictionary's schema record and the class mapping are raw records: the root record
    // and the logs belong to their own writers.
    if (slot != 3 && slot != 5) return OdERR_ILLEGAL_PARAMETER;
    // Slot 3 passes in every format. Slot 5 in a file of format 14 is refused as too old, while
    // format 15 is accepted.
    if (slot != 3 && root->formatVersion < kFirstFormatWithClassMapping)
        return OdERR_DB_OLDER_VERSION;
    return 0;
}

int OdRootRecords::StoreRawMemFile(MemFile* mf, unsigned short slot) {
    const int r = CheckRawSlot(slot);
    if (r != 0) return r;
    return StoreSlot(mf, slot);
}

int OdRootRecords::LoadRawMemFile(MemFile* mf, unsigned short slot) {
    const int r = CheckRawSlot(slot);
    if (r != 0) return r;
    return LoadSlot(mf, slot);
}

int OdRootRecords::StoreDirectoryRecord(MemFile* mf) { return StoreSlot(mf, kBaseDirectorySlot); }

int OdRootRecords::LoadDirectoryRecord(MemFile* mf) { return LoadSlot(mf, kBaseDirectorySlot); }

// Writes the memory file as the slot's record. Only a first write changes the root, because later
// ones update the record under the id the root already names.
int OdRootRecords::StoreSlot(MemFile* mf, unsigned short slot) {
    if (!mf) return OdERR_ILLEGAL_PARAMETER;
    int r = 0;
    // The record and the root record that names a new one change together or not at all: both
    // are written inside the database's internal transaction.
    TransactionManager* internal = root->base ? root->base->internalTransaction : nullptr;
    if (internal) {
        // When Begin fails nothing has been written, so the function leaves without an Abort.
        // Without a transaction manager the same writes simply run outside a transaction.
        const int begun = internal->Begin(0);
        if (begun < 0) return root->base->MapOperationalErrorCodes(begun);
    }
    uint32_t newId = 0;
    r = WriteSlot(slot, *mf, static_cast<uint32_t>(mf->Size()), newId);
    if (r == 0 && newId != 0) {
        root->recordSlot[slot] = newId;
        r = root->Save();
        // Zero is the slot's previous value, since a new id is only given out for an empty slot.
        if (r != 0) root->recordSlot[slot] = 0;
    }
    if (internal) {
        if (r != 0) {
            internal->Abort(0);
        } else {
            const int committed = internal->Commit(0);  // a positive answer is a warning
            if (committed < 0) r = root->base->MapOperationalErrorCodes(committed);
        }
    }
    return r;
}

int OdRootRecords::LoadSlot(MemFile* mf, unsigned short slot) {
    if (!mf) return OdERR_ILLEGAL_PARAMETER;
    // An empty slot is no error: the answer is 0 and the memory file stays untouched, so the
    // caller has to look at its contents to tell the cases apart.
    if (root->recordSlot[slot] == 0) return 0;
    uint32_t total = 0;
    return ReadSlot(slot, *mf, total);
}

// Behind the header come a 4-byte count and entries of fixed size, each with the revision at 0,
// the change flags at 2 and the time at 4. A missing record is reported through present, with
// result 0 and the entries left alone.
int OdRootRecords::ReadRevisions(std::vector<OdRevisionLog>& entries, bool& present) {
    present = root->recordSlot[kRevisionLogSlot] != 0;
    if (!present) return 0;
    MemFile mf;
    uint32_t total = 0;
    int r = ReadSlot(kRevisionLogSlot, mf, total);
    if (r != 0) return r;
    const uint32_t h = HeaderLength();
    // This check must come first: the unsigned subtraction below would wrap for a shorter record.
    if (total < h + 4) return kDamagedRecord;
    uint32_t length = total;
    const unsigned char* b = mf.Seek(0, 0, &length);
    const uint32_t count = Get32(b + h);
    // Dividing the space avoids the overflow that multiplying a damaged count could cause. With
    // room for three entries, 3 passes and 4 is refused. Spare room behind the last entry is
    // normal.
    if (count > (total - h - 4) / OdREVLOG_ENTRY_SIZE) return kDamagedRecord;
    entries.clear();
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = b + h + 4 + OdREVLOG_ENTRY_SIZE * i;
        OdDateTime time;
        OdDateTimeLoad(&time, e + 4, 1, 1);
        entries.emplace_back(Get16(e), Get16(e + 2), time);
    }
    return 0;
}

// Works in three phases: build both logs in memory, write them, then save the root with the new
// versions and record ids. A null rev or upd leaves that log alone, and without rev the old
// revision time stays.
int OdRootRecords::SetVersions(uint16_t structure, uint16_t index, uint16_t revision,
                               const OdRevisionLog* rev, const OdUpdateLogs* upd,
                               const OdDictVersInfo* dictionaryState) {
    OdDictVersInfo next = root->dictVersion;
    next.structureVersion = structure;
    next.indexVersion = index;
    next.revision = revision;
    const uint32_t h = HeaderLength();

    // Both records are read and built before anything is written, so that a read error leaves
    // the file as it was.
    MemFile revisions;
    uint32_t revisionTotal = 0;
    if (rev) {
        next.revisionTime = rev->time;
        uint32_t count = 0;
        if (root->recordSlot[kRevisionLogSlot] != 0) {
            int r = ReadSlot(kRevisionLogSlot, revisions, revisionTotal);
            if (r != 0) return r;
            if (revisionTotal < h + 4) return kDamagedRecord;
            uint32_t length = 4;
            count = Get32(revisions.Seek(static_cast<int32_t>(h), 0, &length));
            if (count > (revisionTotal - h - 4) / OdREVLOG_ENTRY_SIZE) return kDamagedRecord;
        } else {
            // A new record starts at a fixed larger size, so that later entries can fill the spare
            // room before the record has to grow.
            revisionTotal = OdREVLOG_NEW_RECORD_SIZE;
            if (!Window(revisions, 0, revisionTotal)) return kDamagedRecord;
            std::memset(revisions.Seek(0, 0, nullptr), 0, h);
        }
        ++count;
        // While spare room remains the length stays the same; once it is used up, the record grows
        // by exactly one entry.
        revisionTotal = std::max(revisionTotal, h + 4 + OdREVLOG_ENTRY_SIZE * count);
        unsigned char* b = Window(revisions, 0, revisionTotal);
        if (!b) return kDamagedRecord;
        Put32(b + h, count);
        // The count already includes the new entry, so a third entry goes to index 2, right behind
        // the two existing ones.
        unsigned char* e = b + h + 4 + OdREVLOG_ENTRY_SIZE * (count - 1);
        Put16(e, rev->revision == OdUNNUMBERED_REVISION ? revision : rev->revision);
        Put16(e + 2, rev->changeFlags);
        OdDateTimeStore(e + 4, &rev->time, 1, 1);
        // Whatever room is left behind the new entry is filled with 0xFF. In a record that is
        // exactly full the length is 0 and nothing is written.
        std::memset(e + OdREVLOG_ENTRY_SIZE, 0xFF,
                    revisionTotal - (h + 4 + OdREVLOG_ENTRY_SIZE * count));
    }

    MemFile updates;
    uint32_t updateTotal = 0;
    if (upd) {
        uint32_t first = 0;
        uint32_t count = 0;
        if (root->recordSlot[kUpdateLogSlot] != 0) {
            int r = ReadSlot(kUpdateLogSlot, updates, updateTotal);
            if (r != 0) return r;
            if (updateTotal < h + 8) return kDamagedRecord;
            uint32_t length = 8;
            const unsigned char* b = updates.Seek(static_cast<int32_t>(h), 0, &length);
            // The first word is carried over unchanged, or is 0 in a new record. GetRevision hands
            // it out as word1.
            first = Get32(b);
            count = Get32(b + 4);
        } else {
            updateTotal = h + 8;
            unsigned char* b = Window(updates, 0, updateTotal);
            if (!b) return kDamagedRecord;
            std::memset(b, 0, updateTotal);
        }
        // Unlike the revision log, this one has no spare room: the record's end is where the next
        // entry goes, and each successful call moves updateTotal forward.
        for (uint32_t i = 0; i < upd->GetNum(); ++i) {
            if (!EncodeUpdate(updates, updateTotal, *upd->Element(i), revision))
                return kDamagedRecord;
        }
        // The window is taken again because appending may have grown the memory file. The count
        // goes in last, once all entries are encoded.
        unsigned char* b = Window(updates, h, 8);
        if (!b) return kDamagedRecord;
        Put32(b, first);
        Put32(b + 4, count + upd->GetNum());
    }

    // The ids stay in locals until both logs are written, so the root in memory does not name a
    // half-finished change.
    uint32_t revisionId = root->recordSlot[kRevisionLogSlot];
    uint32_t updateId = root->recordSlot[kUpdateLogSlot];
    if (rev) {
        uint32_t newId = 0;
        int r = WriteSlot(kRevisionLogSlot, revisions, revisionTotal, newId);
        if (r != 0) return r;
        if (newId) revisionId = newId;
    }
    if (upd) {
        uint32_t newId = 0;
        int r = WriteSlot(kUpdateLogSlot, updates, updateTotal, newId);
        if (r != 0) {
            // The revision record may be new: keep it reachable, nothing else changes.
            if (revisionId != root->recordSlot[kRevisionLogSlot]) {
                root->recordSlot[kRevisionLogSlot] = revisionId;
                root->Save();
            }
            return r;
        }
        if (newId) updateId = newId;
    }

    if (!IsDictionary()) {
        // A database records the dictionary's state as a whole, so the version arguments set above
        // are replaced. Without a given state they stand.
        if (dictionaryState) next = *dictionaryState;
    } else if (IsZero(next.creation)) {
        // A dictionary without a recorded creation time takes the root's, the same fallback that
        // GetDictVersInfo uses.
        next.creation = root->creationTime;
    }
    const OdDictVersInfo before = root->dictVersion;
    const uint32_t revisionBefore = root->recordSlot[kRevisionLogSlot];
    const uint32_t updateBefore = root->recordSlot[kUpdateLogSlot];
    root->dictVersion = next;
    root->recordSlot[kRevisionLogSlot] = revisionId;
    root->recordSlot[kUpdateLogSlot] = updateId;
    int r = root->Save();
    if (r != 0) {
        // If the root could not be saved, its fields in memory go back to their former values.
        root->dictVersion = before;
        root->recordSlot[kRevisionLogSlot] = revisionBefore;
        root->recordSlot[kUpdateLogSlot] = updateBefore;
    }
    return r;
}

// Collects the entries of both logs from fromRevision on. If a log has no record, its output
// object is not touched. Entries appended before an error remain in the outputs.
int OdRootRecords::GetRevision(uint16_t fromRevision, OdRevisionLogs& revs, OdUpdateLogs& upds) {
    int status = 0;
    std::vector<OdRevisionLog> entries;
    bool present = false;
    status = ReadRevisions(entries, present);
    if (status != 0) return status;
    if (present) {
        revs.word1 = 0;
        // word2 is the count of the whole log, not of the selection: with revisions 1, 2 and 3 and
        // fromRevision 2 it is 3, although two entries are appended.
        revs.word2 = static_cast<int32_t>(entries.size());
        for (const OdRevisionLog& entry : entries) {
            if (entry.revision < fromRevision) continue;
            status = revs.Append(entry);
            if (status != 0) return status;
        }
    }
    if (root->recordSlot[kUpdateLogSlot] == 0) return status;
    MemFile mf;
    uint32_t total = 0;
    status = ReadSlot(kUpdateLogSlot, mf, total);
    if (status != 0) return status;
    const uint32_t h = HeaderLength();
    if (total < h + 8) return kDamagedRecord;
    uint32_t length = total;
    const unsigned char* b = mf.Seek(0, 0, &length);
    const uint32_t count = Get32(b + h + 4);
    upds.word1 = static_cast<int32_t>(Get32(b + h));
    upds.word2 = static_cast<int32_t>(count);
    uint32_t at = h + 8;
    for (uint32_t i = 0; i < count; ++i) {
        // The subtraction cannot wrap: the position starts inside the record, and each step
        // forward has been checked against the bytes that remain.
        if (total - at < 6) return kDamagedRecord;
        OdUpdateLogEntry entry;
        entry.revision = Get16(b + at);
        entry.actionFlags = Get16(b + at + 2);
        entry.classId = Get16(b + at + 4);
        at += 6;
        int32_t n = DecodeString(b + at, total - at, entry.serviceName);
        if (n < 0) return kDamagedRecord;
        at += static_cast<uint32_t>(n);
        n = DecodeString(b + at, total - at, entry.indexName);
        if (n < 0) return kDamagedRecord;
        at += static_cast<uint32_t>(n);
        // The filter comes after decoding because an entry's length is known only from its
        // strings. Skipping earlier would lose the start of the next one.
        if (entry.revision < fromRevision) continue;
        status = upds.Append(entry);
        if (status != 0) return status;
    }
    return status;
}

// Success is 1 here, not 0, so the result must not be tested like those of the other methods.
int OdRootRecords::GetDictVersInfo(OdDictVersInfo& info) const {
    info = root->dictVersion;
    if (IsDictionary() && IsZero(info.creation)) info.creation = root->creationTime;
    return 1;
}

// The database recorded `want`; this dictionary is at `mine`. Equal revisions with equal times
// fit at once; otherwise the log tells whether the database's revision belongs to this
// dictionary's history (older: evolved, newer: older dictionary) or to another branch.
int OdRootRecords::ExamineRevLog(const OdDictVersInfo& want) {
    if (!IsDictionary()) return 0;
    OdDictVersInfo mine;
    GetDictVersInfo(mine);
    // The creation time identifies the dictionary. If it differs, comparing revision numbers would
    // mean nothing.
    if (!(mine.creation == want.creation)) return OdERR_DICT_DATE_MISMATCH;
    const bool wantHasTime = !IsZero(want.revisionTime);
    // Equal numbers alone do not settle it, as two branches can reach the same revision. Without a
    // recorded time the log is consulted too.
    if (want.revision == mine.revision && wantHasTime && mine.revisionTime == want.revisionTime)
        return 0;
    std::vector<OdRevisionLog> entries;
    bool present = false;
    int r = ReadRevisions(entries, present);
    if (r != 0) return r;
    if (entries.empty()) {
        // With no history to search, only the times can show a change. Recorded 0 against 5 with
        // different times gives evolved; recorded 3 against 0 gives the older-revision warning
        // below.
        if (want.revision == 0 || mine.revision != 0)
            return wantHasTime && !(want.revisionTime == mine.revisionTime) ? OdERR_DICT_EVOLVED
                                                                             : 0;
        return OdWARN_DICT_OLDER_REVISION;
    }
    // SetVersions appends at the end, so the front entry is the earliest one logged. Revisions up
    // to it are not judged by the log.
    const uint16_t first = entries.front().revision;
    const OdRevisionLog* stop = nullptr;
    for (const OdRevisionLog& entry : entries) {
        if (entry.revision == want.revision) {
            stop = &entry;
            break;
        }
    }
    if (!stop) {
        // The log covers this range but lacks the revision. With 2, 3 and 5 logged, a recorded 4
        // is a wrong branch, while a recorded 1 goes on to the plain comparison.
        if (want.revision != 0 && first < want.revision) return OdERR_DICT_WRONG_BRANCH;
    } else if (wantHasTime && !(stop->time == want.revisionTime) && first < want.revision) {
        // The number is known here but was given at another time, so it names a different change.
        // The earliest logged revision is exempt from this comparison.
        return OdERR_DICT_WRONG_BRANCH;
    }
    // The branch checks must come before this, since a smaller number proves an older state only
    // within the same history.
    if (want.revision < mine.revision) return OdERR_DICT_EVOLVED;
    if (mine.revision < want.revision) return OdWARN_DICT_OLDER_REVISION;
    return 0;
}

// Translates the result of a failed attempt to open the dictionary. Zero is not among the cases
// and would become -2071, so success must not be passed in.
int OdRootRecords::MapOpenDictionaryErrorCodes(int code) {
    switch (code) {
    case -2032:
        return -2072;  // another client has the dictionary open exclusively
    case -2038:
        return -2078;  // the dictionary is older: convert
    case -2039:
        return -2079;  // the dictionary is inconsistent: reorganise
    case 2210:
        return 0;  // no factory table
    // These codes already say enough to the caller and pass through unchanged.
    case -2705:
    case -2073:
    case -5109:
    case -2004:
    case -2074:
    case -7002:
    case -7003:
    case 7000:
    case 2074:
    case -2801:
    case -2807:
    case -2814:
        return code;
    default:
        return -2071;  // dictionary not found
    }
}
