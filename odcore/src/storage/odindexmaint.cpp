// Key building and index maintenance of stored objects: the keys of the member paths (type,
// reference, class and compound paths) computed from record images, the key registration an
// object's descriptor keeps, the per-path insert, update and delete of index entries that touch
// only keys that changed, the per-class entry points of the bucket's read, write and delete,
// the key of one index for cursor positioning, and the journaled index step of a record write.
#include "odindexmaint.h"

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odmgr.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexstream.h>
#include <odcore/odmeta.h>
#include <odcore/odmember.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobjmgr.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>

#include "oddatafile_p.h"
#include "../schema/oddictelement_p.h"
#include "odloaddesc.h"

#include <odbasics/memfile.h>
#include <odbasics/oderror.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace {

// Computes index keys from record images and brings an object's index entries in line with them.
// The per-class entry points walk the class's paths in order; new keys are appended to one key
// file while the old ones are read from the registration, so each path must leave both positions
// behind its own part. Member paths change the index themselves, class paths hand the work to a
// sub-path, and compound paths run their components in check mode and write one joined key. An
// index step journals the changes of such a walk, so that a failure can be taken back.
constexpr int kSetFull = -2016;          // "set is full"
constexpr int kNotStored = -2017;        // "object already deleted or not stored"
constexpr int kNoIndex = -2020;          // "there is no index for this member"
constexpr int kInternal = -2099;         // "internal error; use OdBase::GetLastBaseError() ..."
constexpr int kIllegalCall = -2998;      // "internal error (illegal function call)"
// Positive, so the loops that stop on negative results run on past it; a caller that wants to know
// of a change has to look for it in its own callback.
constexpr int kChanged = 12345;          // a key changed (check mode)
constexpr char kRefType = 17;
constexpr uint8_t kHostOrder = 1;
constexpr uint8_t kKeyMode = 0xA1;
constexpr uint8_t kCodesetKeyMode = 0xC1;
// One of these bits is enough to make OdIndexStep::Store insert all keys without comparing, and to
// make OdWantedOnRead ask for nothing.
constexpr uint16_t kNoExtraction = 0x0002 | 0x0080 | 0x0200;  // running modes
// Lock modes from which a read extracts references (0x2004: delete locks and above) and index
// keys (0x1014: update locks and above): the write or delete such a lock prepares needs them.
constexpr uint16_t kReferencesFromLock = 0x2004;
constexpr uint16_t kKeysFromLock = 0x1014;
// Limits the scratch area for the value of a missing member to 65536 bytes; a longer one yields no
// key.
constexpr uint32_t kLargestDefault = 1u << 16;

// In the static block, read without a call to find the thread's copy: a write runs a step for
// each record.
thread_local OdIndexStep* runningStep __attribute__((tls_model("initial-exec"))) = nullptr;
// Null while no step runs on the thread, and then OdJournalIndexChange records nothing.
thread_local std::vector<OdIndexStep::Change>* runningJournal
    __attribute__((tls_model("initial-exec"))) = nullptr;
// The storage of a finished step's journal, emptied, for the next step on the thread: a store
// runs a step an object, and each step made and freed a journal of its own. A journal that
// grew beyond kSpareJournal changes is freed with its step.
constexpr size_t kSpareJournal = 16;
thread_local std::vector<OdIndexStep::Change> spareJournal
    __attribute__((tls_model("initial-exec")));

bool IsContainer(const OdIndexMemberMP* path) {
    return (path->memberFlags & OdIDXMP_CONTAINER_MEMBER) != 0;
}

// A path that reports no array items still describes one value, so zero becomes one.
uint32_t ItemsOf(OdIndexMP* path) {
    const unsigned long items = path->GetNumArrayItems();
    return items ? static_cast<uint32_t>(items) : 1u;
}

// The class description behind a path's class handle.
OdMetaClass* ClassOfPath(OdIndexMP* path) {
    OdMetaType* desc = path ? OdLoadedDesc(path->classHandle) : nullptr;
    return desc ? desc->AsMetaClass() : nullptr;
}

// The bucket keeping the path's index, opened; rc < 0 or no bucket is a failure.
OdBucket* BucketFor(OdIndexMP* path, OdBase* db, int& rc) {
    rc = 0;
    OdBucket* bucket = path->GetBucket(db, rc, 1);
    // A null bucket leaves here with a negative rc, so callers can return rc as it is. A positive
    // code is cleared below, because callers go on to test rc for being non-zero.
    if (rc >= 0 && !bucket) rc = kNoIndex;
    if (rc > 0) rc = 0;
    return rc < 0 ? nullptr : bucket;
}

int InsertKey(OdBucket* bucket, int16_t id, const unsigned char* key, uint32_t keyLength,
              void* data, uint32_t dataLength) {
    OdSimpleIndexDataStream keys(0, const_cast<unsigned char*>(key), keyLength);
    OdSimpleIndexDataStream values(0, data, dataLength);
    const int rc = OdIndexInsert(bucket, id, keys, values);
    // Journaled after the index accepted the entry, so taking a step back does not remove an entry
    // that was not made by it.
    if (rc >= 0) OdJournalIndexChange(bucket, id, true, key, keyLength, data, dataLength);
    return rc < 0 ? rc : 0;
}

int DeleteKey(OdBucket* bucket, int16_t id, const unsigned char* key, uint32_t keyLength,
              void* data, uint32_t dataLength) {
    OdSimpleIndexDataStream keys(0, const_cast<unsigned char*>(key), keyLength);
    OdSimpleIndexDataStream values(0, data, dataLength);
    const int rc = OdIndexDelete(bucket, id, &keys, values);
    // As with an insert, a refused delete leaves no record; otherwise taking the step back would
    // add an entry that had not been removed.
    if (rc >= 0) OdJournalIndexChange(bucket, id, false, key, keyLength, data, dataLength);
    return rc < 0 ? rc : 0;
}

// The old entry goes, the new one comes; when the new one is refused (a unique index already
// holds its key) the old one is put back, so that the object stays under its old key.
int ReplaceKey(OdBucket* bucket, int16_t id, const std::string& oldKey, const std::string& newKey,
               void* data, uint32_t dataLength) {
    const auto* oldBytes = reinterpret_cast<const unsigned char*>(oldKey.data());
    const auto* newBytes = reinterpret_cast<const unsigned char*>(newKey.data());
    OdSimpleIndexDataStream values(0, data, dataLength);
    OdSimpleIndexDataStream oldKeys(0, const_cast<unsigned char*>(oldBytes),
                                    static_cast<uint32_t>(oldKey.size()));
    int rc = OdIndexDelete(bucket, id, &oldKeys, values);
    if (rc < 0) return rc;
    OdSimpleIndexDataStream newKeys(0, const_cast<unsigned char*>(newBytes),
                                    static_cast<uint32_t>(newKey.size()));
    rc = OdIndexInsert(bucket, id, newKeys, values);
    if (rc < 0) {
        OdSimpleIndexDataStream again(0, const_cast<unsigned char*>(oldBytes),
                                      static_cast<uint32_t>(oldKey.size()));
        OdIndexInsert(bucket, id, again, values);
        return rc;
    }
    // Both halves are journaled once the new key is in; a refused replacement, which put its old
    // key back, leaves no record. The delete comes first in the journal, so the reverse walk of
    // TakeBack removes the new key before it restores the old one.
    OdJournalIndexChange(bucket, id, false, oldBytes, static_cast<uint32_t>(oldKey.size()), data,
                         dataLength);
    OdJournalIndexChange(bucket, id, true, newBytes, static_cast<uint32_t>(newKey.size()), data,
                         dataLength);
    return 0;
}

void MarkChanged(OdObjDesc* desc) {
    if (desc) desc->flags |= OdDESC_KEYS_CHANGED;
}

std::string Bytes(const unsigned char* at, uint32_t n) {
    return std::string(reinterpret_cast<const char*>(at), n);
}

// The bytes of keys from start to its position, the position left at that end.
std::string RangeOf(MemFile* keys, int32_t start) {
    const int32_t end = keys->Position();
    if (end <= start) return std::string();
    uint32_t length = static_cast<uint32_t>(end - start);
    unsigned char* at = keys->Seek(start, 0, &length);
    std::string range = at ? Bytes(at, length) : std::string();
    keys->Seek(end, 0, nullptr);
    return range;
}

// A container's element count at the buffer, appended to keys as stored (4 bytes); 1 for a
// single value. Moves keys and the buffer past the count.
int NewCount(OdIndexMemberMP* path, OdClassBuffer* buffer, MemFile* keys, uint32_t& count) {
    count = 1;
    if (!IsContainer(path)) return 0;
    unsigned char* at = nullptr;
    // The count is copied raw, so that OldCount can read it back from the registration with a
    // plain copy. The append leaves the position of keys at the start of the new bytes, which is
    // why both sides are moved by 4 afterwards.
    if (OdAppendMemberKey(path, keys, buffer, at, 4, nullptr, true) != 4) return kSetFull;
    std::memcpy(&count, at, 4);
    OdRegMove(keys, 4);
    OdBufferAdvance(buffer, 4);
    return 0;
}

// A container's registered element count (moving old past it); 1 for a single value.
int OldCount(OdIndexMemberMP* path, MemFile* old, uint32_t& count) {
    count = 1;
    if (!IsContainer(path)) return 0;
    const unsigned char* at = OdRegBytes(old, 4);
    if (!at) return kSetFull;
    std::memcpy(&count, at, 4);
    OdRegMove(old, 4);
    return 0;
}

// Positions the buffer at the path's part and reads both element counts.
int BothCounts(OdIndexMemberMP* path, OdClassBuffer* buffer, MemFile* newKeys, MemFile* oldKeys,
               uint32_t& newCount, uint32_t& oldCount) {
    // Both counts are consumed before any element, which leaves the buffer and the two key files
    // at their first element.
    int rc = buffer->SeekPartRead(path->partNumber);
    if (rc == 0) rc = NewCount(path, buffer, newKeys, newCount);
    if (rc == 0) rc = OldCount(path, oldKeys, oldCount);
    return rc;
}

// The embedded class a class path's sub-path reads.
OdMetaClass* EmbeddedClass(OdIndexClassMP* path) { return ClassOfPath(path->subPath); }

// The record of the object behind a descriptor, as key data: its reference stored in host order.
uint32_t RefData(const OdTypeMgr& types, OdObjDesc* desc, unsigned char (&data)[32]) {
    // Zero stands for a missing reference or a failed store; the entry points turn it into
    // kInternal, since an index entry without its reference could not lead back to the object.
    OdRef* ref = desc ? desc->GetRef() : nullptr;
    if (!ref) return 0;
    const int32_t n = types.Store(kRefType, data, ref, kHostOrder, 1);
    return n > 0 && n <= 32 ? static_cast<uint32_t>(n) : 0;
}

// The database of the descriptor's manager comes first; the buffer's is the fallback when there is
// no descriptor, no manager or no database behind it.
OdBase* DatabaseOf(OdObjDesc* desc, OdBuffer* buffer) {
    OdObjMgr* manager = desc ? desc->GetManager() : nullptr;
    if (manager && manager->GetBase()) return manager->GetBase();
    return buffer ? buffer->GetBase() : nullptr;
}

// The paths of the class that maintenance visits, in order.
template <class Visit>
int EachMaintainedPath(OdMetaPersClass* cls, Visit visit) {
    // By position, the set's cursor untouched (as GetIndexMP from the start gives them).
    int rc = 0;
    // The callback returns true to go on. Paths skipped here put nothing into the registration, so
    // GetIndexKey has to skip the same full-text paths when it walks the registration, or it would
    // read the keys of one path as those of another.
    oddictelement::EachElement<OdIndexMP>(cls->indexMPs, [&](OdIndexMP* path) {
        if (!path) return true;
        if (OdIndexFulltextMP* text = path->AsFulltextMP())
            if (text->fulltextFlags & OdIDXMP_EXPLICIT) return true;
        // A positive result does not end the walk; the first negative one does and becomes the
        // answer.
        const int r = visit(path);
        if (r < 0) rc = r;
        return r >= 0;
    });
    return rc;
}

// desc's registration := keys, at position 0; previous one dropped. The keys' contents are
// handed over whole and keys is left empty: both are key files made alike, grown only, so the
// new file holds what a copy into a fresh key file would (bytes, size, segments) without the
// copy and its block.
void InstallRegistration(OdObjDesc* desc, OdKeyReg* keys) {
    OdKeyRegs none;
    desc->keys = none;
    // A file is provided even when there are no keys, so an object without keys has an empty
    // registration rather than none. Pointers taken from the earlier registration should not be
    // used after this.
    OdKeyReg* file = desc->keys.Provide();
    if (keys && keys->Size() > 0) file->Exchange(keys);
    file->Seek(0, 0, nullptr);
}

}  // namespace

// ---- shared pieces ---------------------------------------------------------------------------

int OdIndexInsert(OdBucket* bucket, int16_t id, OdIndexDataStream& keys, OdIndexDataStream& data) {
    // An installed access table takes precedence over the bucket's own method and is handed the
    // bucket as it is. The null test applies to the direct call, where a missing bucket gives
    // kNoIndex.
    const OdIndexBucketAccess* access = OdGetIndexBucketAccess();
    if (access && access->insertIndex) return access->insertIndex(bucket, id, keys, data);
    return bucket ? bucket->InsertIndex(id, keys, data) : kNoIndex;
}

int OdIndexDelete(OdBucket* bucket, int16_t id, OdIndexDataStream* keys, OdIndexDataStream& data) {
    const OdIndexBucketAccess* access = OdGetIndexBucketAccess();
    if (access && access->deleteIndex) return access->deleteIndex(bucket, id, keys, data);
    return bucket ? bucket->DeleteIndex(id, keys, data) : kNoIndex;
}

// Gives a pointer into the key file, not a copy, and leaves moving on to the caller. Null is
// returned for zero bytes and for a range that passes the end or is not available in one piece:
// with a size of 10 and a position of 8, asking for 4 bytes fails because 12 exceeds 10. The sum
// is taken in 64 bits so that it cannot wrap.
unsigned char* OdRegBytes(MemFile* keys, uint32_t n) {
    if (!keys) return nullptr;
    const int32_t at = keys->Position();
    if (n == 0 || int64_t{at} + n > keys->Size()) return nullptr;
    uint32_t length = n;
    unsigned char* bytes = keys->Seek(at, 0, &length);
    return bytes && length == n ? bytes : nullptr;
}

void OdRegMove(MemFile* keys, int32_t n) {
    if (keys) keys->Seek(keys->Position() + n, 0, nullptr);
}

// Makes room for n bytes at the position and returns them without moving past them. The file grows
// only if the range passes its end: at position 6 of a 6-byte file, n of 4 sets the size to 10 and
// yields bytes 6 to 9. An end beyond INT32_MAX is refused before it is narrowed to the file's
// signed size.
unsigned char* OdRegGrow(MemFile* keys, uint32_t n) {
    if (!keys) return nullptr;
    const int64_t end = int64_t{keys->Position()} + n;
    if (end > INT32_MAX) return nullptr;
    if (end > keys->Size() && keys->SizeSet(static_cast<int32_t>(end)) != 0) return nullptr;
    return OdRegBytes(keys, n);
}

void OdBufferAdvance(OdBuffer* buffer, uint32_t n) {
    // Seek is given a distance from the origin, so the origin is taken off the current position
    // first: origin 20, position 28 and n of 4 give Seek(12).
    if (buffer) buffer->Seek(buffer->GetPosition() - buffer->GetOrigin() + n);
}

MemFile* OdBufferImage(OdBuffer* buffer, int32_t& offset) {
    OdPersClassBuffer* record = buffer ? buffer->GetPersBuffer() : nullptr;
    OdBufInfo* entry = record ? record->GetEntry() : nullptr;
    if (!entry) return nullptr;
    // The image starts with a prefix that the record's position does not count, so its length is
    // added: a prefix of 16 and a position of 40 give offset 56. When null is returned, offset is
    // left unset.
    offset = static_cast<int32_t>(entry->prefixLength + record->GetPosition());
    return &entry->image;
}

// Builds one key at the position of keys from the value at the buffer's position. An explicit
// length copies that many bytes; otherwise the path's type decides, and the value is translated
// into key form unless raw is set. The answer is the key's length, or 0 on failure. Neither keys
// nor the buffer is moved past the value, so the caller advances keys by the answer and the buffer
// by sourceLength, two lengths that may differ.
uint32_t OdAppendMemberKey(OdIndexMemberMP* path, MemFile* keys, OdClassBuffer* buffer,
                           unsigned char*& at, uint32_t explicitLength, uint32_t* sourceLength,
                           bool raw) {
    at = nullptr;
    int32_t from = 0;
    MemFile* image = OdBufferImage(buffer, from);
    if (!path || !keys || !image) return 0;
    const OdTypeMgr& types = buffer->TypeMgr();
    const char typeId = path->GetTypeCode();
    const uint32_t items = ItemsOf(path);
    const bool missing = (path->memberFlags & OdIDXMP_MEMBER_MISSING) != 0;
    uint8_t targetMode = path->UsesCodeset() ? kCodesetKeyMode : kKeyMode;
    if (raw) targetMode = kHostOrder;

    // The default value of a missing member is stored into a scratch area of its own size.
    std::vector<unsigned char> scratch;
    bool fromScratch = false;
    uint32_t source = 0;
    uint32_t keyLength = 0;
    if (explicitLength == 0) {
        if (!OdTypeMgr::IsValidType(typeId)) return 0;
        source = path->fixedLength;
        keyLength = path->keyLength;
        // Without a fixed length the stored size depends on the value, so it is measured in the
        // image at the place where the value starts.
        if (source == 0 && !missing) {
            image->Seek(from, 0, nullptr);
            const int32_t measured = types.DiskLenGetFromMemFile(typeId, image, kHostOrder, items);
            source = measured > 0 ? static_cast<uint32_t>(measured) : 0u;
        } else if (source == 0) {
            // A missing member has no bytes to measure, so a value is created by its type and
            // stored in the same host form a record would hold; the translation further down then
            // treats it like a stored value.
            void* value = types.Create(typeId, items);
            if (!value) return 0;
            const int32_t length = types.DiskLenGet(typeId, value, kHostOrder, items, 0);
            if (length > 0 && static_cast<uint32_t>(length) <= kLargestDefault) {
                scratch.assign(static_cast<size_t>(length) + 16, 0);
                const int32_t stored = types.Store(typeId, scratch.data(), value, kHostOrder, items);
                source = stored > 0 ? static_cast<uint32_t>(stored) : 0u;
                fromScratch = source > 0 && source <= scratch.size();
            }
            // The created value is released before the failure test, so that both ways out give it
            // back.
            types.Delete(typeId, value, items);
            if (!fromScratch) return 0;
        }
    } else {
        source = keyLength = explicitLength;
    }
    if (sourceLength) *sourceLength = source;
    if (missing && !fromScratch) {
        // A fixed length (or explicit bytes) of a missing member reads zero bytes.
        if (source > kLargestDefault) return 0;
        scratch.assign(source, 0);
        fromScratch = true;
    }
    if (keyLength == 0 || source == 0) return 0;

    unsigned char* target = OdRegGrow(keys, keyLength);
    if (!target) return 0;
    const unsigned char* bytes = nullptr;
    if (fromScratch) {
        bytes = scratch.data();
    } else {
        // Seek reports back how many bytes it can give at that place; fewer than the value needs
        // means that the image ends too early or is not in one piece there.
        uint32_t available = source;
        bytes = image->Seek(from, 0, &available);
        if (!bytes || available < source) return 0;
    }
    if (explicitLength != 0) {
        std::memcpy(target, bytes, keyLength);
    } else if (raw) {
        std::memcpy(target, bytes, std::min(keyLength, source));
    } else {
        // Key bytes that the translation does not write stay zero, so equal values give equal
        // keys; UpdateEntries relies on that when it compares keys byte by byte.
        std::memset(target, 0, keyLength);
        if (types.Translate(typeId, target, targetMode, static_cast<int32_t>(keyLength), bytes,
                            kHostOrder, static_cast<int32_t>(source), items) < 0)
            return 0;
    }
    at = target;
    return keyLength;
}

// ---- base path ---------------------------------------------------------------------------------

int OdIndexMP::GetSearchKey(OdBase*, short, unsigned long&, char*&, OdClassBuffer*, OdKeyReg*) {
    // The base path has no keys of its own. Its operations answer kIllegalCall, so a kind of path
    // that takes part in maintenance has to override them.
    return kIllegalCall;
}
int OdIndexMP::RegisterKeys(OdClassBuffer*, OdKeyReg*) { return kIllegalCall; }
int OdIndexMP::InsertEntries(OdClassBuffer*, OdKeyReg*, unsigned long, void*, unsigned short) {
    return kIllegalCall;
}
int OdIndexMP::UpdateEntries(OdClassBuffer*, OdKeyReg*, OdKeyReg*, unsigned long, void*,
                             OdObjDesc*, unsigned short) {
    return kIllegalCall;
}
int OdIndexMP::DeleteEntries(OdBase*, OdKeyReg*, unsigned long, void*, unsigned short) {
    return kIllegalCall;
}

uint32_t OdIndexMP::RegisteredKeyLength() const {
    const OdIndexMemberMP* member = const_cast<OdIndexMP*>(this)->AsMemberMP();
    const uint32_t fixed = member ? member->fixedLength : 0;
    return fixed != 0 && fixed < keyLength ? fixed : keyLength;
}

// A path without an index entry counts as not using a codeset.
bool OdIndexMP::UsesCodeset() const {
    return idxEntry && (idxEntry->significance & OdIDX_COLLATE) != 0;
}

// ---- type and reference paths ------------------------------------------------------------------

namespace {

// Registers the path's keys from the buffer; with a bucket each key is inserted right after it
// was appended (the first refusal ends the walk, the key still registered).
int AppendAll(OdIndexMemberMP* path, OdClassBuffer* buffer, MemFile* keys, bool insert,
              uint32_t dataLength, void* data) {
    int rc = buffer->SeekPartRead(path->partNumber);
    if (rc != 0) return rc;
    uint32_t count = 1;
    rc = NewCount(path, buffer, keys, count);
    if (rc != 0) return rc;
    OdBucket* bucket = nullptr;
    // An empty container has nothing to insert, so its index is not opened and cannot make the
    // call fail.
    if (insert && count != 0) {
        bucket = BucketFor(path, buffer->GetBase(), rc);
        if (!bucket) return rc;
    }
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char* at = nullptr;
        uint32_t source = 0;
        const uint32_t n = OdAppendMemberKey(path, keys, buffer, at, 0, &source, false);
        if (n == 0) return kSetFull;
        // The insert reads the key through a pointer into keys, so it comes before the moves
        // below. Its result is tested after them, which leaves a refused key registered and the
        // buffer behind its value.
        if (bucket) rc = InsertKey(bucket, path->logicalIndexId, at, n, data, dataLength);
        OdRegMove(keys, static_cast<int32_t>(n));
        OdBufferAdvance(buffer, source);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

// The walk of an insert without a bucket: keys are appended and the index is not touched.
int OdIndexMemberMP::RegisterKeys(OdClassBuffer* buffer, OdKeyReg* newKeys) {
    if (!buffer || !newKeys) return kIllegalCall;
    return AppendAll(this, buffer, newKeys, false, 0, nullptr);
}

int OdIndexMemberMP::InsertEntries(OdClassBuffer* buffer, OdKeyReg* newKeys,
                                   unsigned long dataLength, void* data, unsigned short check) {
    if (!buffer || !newKeys) return kIllegalCall;
    // A check value other than 0 turns the insert into plain registration, which is how a compound
    // path collects the parts of its key.
    return AppendAll(this, buffer, newKeys, check == 0, static_cast<uint32_t>(dataLength), data);
}

// Compares the elements position by position as long as they agree, and falls back to matching
// them as a set after a difference that is not at the last common position. All new keys are
// appended to newKeys in every mode, because that file becomes the object's next registration.
// With check set the index is left alone and a difference is reported as kChanged; otherwise
// differences are written and marked on the descriptor.
int OdIndexMemberMP::UpdateEntries(OdClassBuffer* buffer, OdKeyReg* oldKeys, OdKeyReg* newKeys,
                                   unsigned long dataLength, void* data, OdObjDesc* desc,
                                   unsigned short check) {
    if (!buffer || !oldKeys || !newKeys) return kIllegalCall;
    const auto length = static_cast<uint32_t>(dataLength);
    uint32_t newCount = 1, oldCount = 1;
    int rc = BothCounts(this, buffer, newKeys, oldKeys, newCount, oldCount);
    if (rc != 0) return rc;
    // Positions below this exist on both sides; what lies beyond belongs to one side and is purely
    // added or purely removed.
    const uint32_t common = std::min(newCount, oldCount);
    const uint32_t oldLength = RegisteredKeyLength();
    // Check mode writes nothing and needs no index (components have none of their own).
    OdBucket* bucket = nullptr;
    if (check == 0) {
        bucket = BucketFor(this, buffer->GetBase(), rc);
        if (!bucket) return rc;
    }
    const int16_t id = logicalIndexId;
    bool changed = false;

    // Set mode: once two keys differ with elements after them, the new keys are collected and
    // matched against the remaining old ones, so that an element that only moved keeps its entry.
    bool setMode = false;
    // Counts the old keys already settled, so that the set match starts at the first open one. Old
    // keys A, B, C against new A, C, D: A agrees and oldTaken becomes 1, B against C starts set
    // mode, and C and D are collected. Of the open old keys, B is deleted and C finds its match,
    // which leaves D to insert: two index calls in place of two replacements.
    uint32_t oldTaken = 0;
    std::vector<std::string> collected;
    auto appendNew = [&](std::string& key) -> int {
        unsigned char* at = nullptr;
        uint32_t source = 0;
        const uint32_t n = OdAppendMemberKey(this, newKeys, buffer, at, 0, &source, false);
        if (n == 0) return kSetFull;
        // Taken as a copy, so that the key can be collected and compared while newKeys goes on
        // growing.
        key = Bytes(at, n);
        OdRegMove(newKeys, static_cast<int32_t>(n));
        OdBufferAdvance(buffer, source);
        return 0;
    };

    for (uint32_t i = 0; i < common; ++i) {
        std::string fresh;
        rc = appendNew(fresh);
        if (rc != 0) return rc;
        if (setMode) {
            collected.push_back(fresh);
            continue;
        }
        const unsigned char* registered = OdRegBytes(oldKeys, oldLength);
        if (!registered) return kSetFull;
        const std::string stale = Bytes(registered, oldLength);
        if (stale == fresh) {
            OdRegMove(oldKeys, static_cast<int32_t>(oldLength));
            ++oldTaken;
            continue;
        }
        // At the last common position there is nothing common left that could have moved, so the
        // entry is replaced directly. With old keys A, B and new key C, A is replaced by C here
        // and the loop over the old tail deletes B.
        if (i + 1 == common) {
            changed = true;
            if (check == 0) {
                rc = ReplaceKey(bucket, id, stale, fresh, data, length);
                if (rc != 0) return rc;
                MarkChanged(desc);
            }
            OdRegMove(oldKeys, static_cast<int32_t>(oldLength));
            ++oldTaken;
            continue;
        }
        // The old key is not moved past and not counted as taken: it has to be the first one the
        // set match looks at.
        setMode = true;
        collected.push_back(fresh);
    }

    // All common positions are settled here, and since common is the smaller count, at most one of
    // the two loops below has work.
    if (!setMode) {
        for (uint32_t i = common; i < oldCount; ++i) {
            const unsigned char* registered = OdRegBytes(oldKeys, oldLength);
            if (!registered) return kSetFull;
            changed = true;
            if (check == 0) {
                // The key is still a pointer into oldKeys, so the position moves on only after the
                // delete.
                rc = DeleteKey(bucket, id, registered, oldLength, data, length);
                if (rc != 0) return rc;
                MarkChanged(desc);
            }
            OdRegMove(oldKeys, static_cast<int32_t>(oldLength));
        }
        for (uint32_t i = common; i < newCount; ++i) {
            std::string fresh;
            rc = appendNew(fresh);
            if (rc != 0) return rc;
            changed = true;
            if (check == 0) {
                rc = InsertKey(bucket, id, reinterpret_cast<const unsigned char*>(fresh.data()),
                               static_cast<uint32_t>(fresh.size()), data, length);
                if (rc != 0) return rc;
                MarkChanged(desc);
            }
        }
        // Outside check mode the caller learns of a change from the descriptor's flag, and the
        // result stays 0.
        return check != 0 && changed ? kChanged : 0;
    }

    // The remaining new elements join the set before any matching, so an old key can also find its
    // match beyond the common positions.
    for (uint32_t i = common; i < newCount; ++i) {
        std::string fresh;
        rc = appendNew(fresh);
        if (rc != 0) return rc;
        collected.push_back(fresh);
    }
    for (uint32_t i = oldTaken; i < oldCount; ++i) {
        const unsigned char* registered = OdRegBytes(oldKeys, oldLength);
        if (!registered) return kSetFull;
        const std::string stale = Bytes(registered, oldLength);
        // Moved before the match is judged, so that oldKeys ends behind this path's last key on
        // every successful way through.
        OdRegMove(oldKeys, static_cast<int32_t>(oldLength));
        auto match = std::find(collected.begin(), collected.end(), stale);
        if (match != collected.end()) {
            // One match uses up one collected key, so duplicates are counted: two equal old keys
            // need two equal new ones to keep both entries. A mere swap from A, B to B, A matches
            // completely and changes nothing.
            collected.erase(match);
            continue;
        }
        changed = true;
        if (check == 0) {
            rc = DeleteKey(bucket, id, reinterpret_cast<const unsigned char*>(stale.data()),
                           oldLength, data, length);
            if (rc != 0) return rc;
            MarkChanged(desc);
        }
    }
    // What is still collected had no old entry. In check mode the loop just notes the change.
    for (const std::string& fresh : collected) {
        changed = true;
        if (check != 0) continue;
        rc = InsertKey(bucket, id, reinterpret_cast<const unsigned char*>(fresh.data()),
                       static_cast<uint32_t>(fresh.size()), data, length);
        if (rc != 0) return rc;
        MarkChanged(desc);
    }
    return check != 0 && changed ? kChanged : 0;
}

// Works from the registered keys alone, without the record. With check set it deletes nothing and
// only moves oldKeys past its keys, which a compound path uses to find the extent of its own key.
int OdIndexMemberMP::DeleteEntries(OdBase* db, OdKeyReg* oldKeys, unsigned long dataLength,
                                   void* data, unsigned short check) {
    if (!oldKeys) return kIllegalCall;
    uint32_t count = 1;
    int rc = OldCount(this, oldKeys, count);
    if (rc != 0) return rc;
    const uint32_t keyLength = RegisteredKeyLength();
    OdBucket* bucket = nullptr;
    // The index is opened only if there is an entry to delete, so an empty container succeeds
    // without it.
    if (check == 0 && count != 0) {
        bucket = BucketFor(this, db, rc);
        if (!bucket) return rc;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* key = OdRegBytes(oldKeys, keyLength);
        if (!key) return kSetFull;
        if (bucket) {
            rc = DeleteKey(bucket, logicalIndexId, key, keyLength, data,
                           static_cast<uint32_t>(dataLength));
            if (rc != 0) return rc;
        }
        OdRegMove(oldKeys, static_cast<int32_t>(keyLength));
    }
    return 0;
}

// Writes the search key of this path at key and moves key and room on by its length. The source is
// the record in buffer, or the registration when there is no buffer. From a registration an
// unwanted path still walks its keys, because the next path's keys start right behind them; from a
// record it can return at once.
int OdIndexMemberMP::GetSearchKey(OdBase*, short indexId, unsigned long& room, char*& key,
                                  OdClassBuffer* buffer, OdKeyReg* oldKeys) {
    const bool wanted = indexId == logicalIndexId && indexId != OdIDXMP_NO_INDEX;
    const uint32_t keyBytes = RegisteredKeyLength();
    if (buffer) {
        if (memberFlags & OdIDXMP_MEMBER_MISSING) return kIllegalCall;
        if (!wanted) return 0;
        int rc = buffer->SeekPartRead(partNumber);
        if (rc != 0) return rc;
        uint32_t count = 1;
        // The count is read directly from the image, because NewCount would append it to a key
        // file and it is no part of a search key.
        if (IsContainer(this)) {
            int32_t offset = 0;
            MemFile* image = OdBufferImage(buffer, offset);
            uint32_t available = 4;
            const unsigned char* at = image ? image->Seek(offset, 0, &available) : nullptr;
            if (!at || available < 4) return kSetFull;
            std::memcpy(&count, at, 4);
            OdBufferAdvance(buffer, 4);
        }
        // A search key is taken from the first element, and an empty container has none.
        if (count == 0) return kSetFull;
        // Tested before the key is built: the append below returns exactly keyLength on success,
        // so the copy stays within room.
        if (keyLength > room) return kSetFull;
        // The key is built in scratch registration memory and copied to the caller.
        OdKeyReg scratch;
        unsigned char* at = nullptr;
        const uint32_t n = OdAppendMemberKey(this, &scratch, buffer, at, 0, nullptr, false);
        if (n == 0) return kSetFull;
        std::memcpy(key, at, n);
        // Moving the caller's pointer and room lets the next component of a compound path write
        // directly behind this part.
        key += n;
        room -= n;
        return 0;
    }
    if (!oldKeys) return kIllegalCall;
    // A registration: a container's count, then that many keys; all of them are walked.
    uint32_t count = 1;
    int rc = OldCount(this, oldKeys, count);
    if (rc != 0) return rc;
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* registered = OdRegBytes(oldKeys, keyBytes);
        if (!registered) return kSetFull;
        // The first key is copied, while the loop runs over all of them to leave oldKeys at the
        // next path's part.
        if (wanted && i == 0) {
            if (keyBytes > room) return kSetFull;
            std::memcpy(key, registered, keyBytes);
            key += keyBytes;
            room -= keyBytes;
        }
        OdRegMove(oldKeys, static_cast<int32_t>(keyBytes));
    }
    return wanted && count == 0 ? kSetFull : 0;
}

// ---- class paths -------------------------------------------------------------------------------

namespace {

// Runs op on a class buffer over each embedded value of a class path (count of them, starting at
// the buffer's position); the outer buffer ends behind the last one.
template <class Op>
int EachEmbedded(OdIndexClassMP* path, OdClassBuffer* buffer, uint32_t count, Op op) {
    OdMetaClass* inner = EmbeddedClass(path);
    // Tested before the loop, so a path without a loaded class description fails even when count
    // is 0.
    if (!inner) return kIllegalCall;
    for (uint32_t i = 0; i < count; ++i) {
        OdClassBuffer parts(*buffer, inner->numVarMembers, inner->fixedDiskSize);
        const int rc = op(&parts);
        // Only negative results stop the walk and a positive one is dropped, so a caller
        // interested in kChanged notes it inside op.
        if (rc < 0) return rc;
    }
    return 0;
}

}  // namespace

// A container's element count goes into the registration ahead of the keys of its embedded values.
// Two values whose sub-path yields one 4-byte key each take 4 + 2 * 4 = 12 bytes. The delete and
// the update read the registration back in this same layout.
int OdIndexClassMP::RegisterKeys(OdClassBuffer* buffer, OdKeyReg* newKeys) {
    if (!subPath) return 0;
    if (!buffer || !newKeys) return kIllegalCall;
    int rc = buffer->SeekPartRead(partNumber);
    if (rc != 0) return rc;
    uint32_t count = 1;
    rc = NewCount(this, buffer, newKeys, count);
    if (rc != 0) return rc;
    return EachEmbedded(this, buffer, count,
                        [&](OdClassBuffer* parts) { return subPath->RegisterKeys(parts, newKeys); });
}

int OdIndexClassMP::InsertEntries(OdClassBuffer* buffer, OdKeyReg* newKeys,
                                  unsigned long dataLength, void* data, unsigned short check) {
    if (!subPath) return 0;
    if (!buffer || !newKeys) return kIllegalCall;
    int rc = buffer->SeekPartRead(partNumber);
    if (rc != 0) return rc;
    uint32_t count = 1;
    rc = NewCount(this, buffer, newKeys, count);
    if (rc != 0) return rc;
    return EachEmbedded(this, buffer, count, [&](OdClassBuffer* parts) {
        return subPath->InsertEntries(parts, newKeys, dataLength, data, check);
    });
}

// Embedded values are compared by position, not as a set: a value that moved is updated at both
// places. A difference inside one value is left to the sub-path, which returns kChanged in check
// mode.
int OdIndexClassMP::UpdateEntries(OdClassBuffer* buffer, OdKeyReg* oldKeys, OdKeyReg* newKeys,
                                  unsigned long dataLength, void* data, OdObjDesc* desc,
                                  unsigned short check) {
    if (!subPath) return 0;
    if (!buffer || !oldKeys || !newKeys) return kIllegalCall;
    uint32_t newCount = 1, oldCount = 1;
    int rc = BothCounts(this, buffer, newKeys, oldKeys, newCount, oldCount);
    if (rc != 0) return rc;
    const uint32_t common = std::min(newCount, oldCount);
    bool changed = false;
    // Common elements, then the added ones, then the removed ones.
    rc = EachEmbedded(this, buffer, common, [&](OdClassBuffer* parts) {
        const int r = subPath->UpdateEntries(parts, oldKeys, newKeys, dataLength, data, desc, check);
        if (r == kChanged) changed = true;
        return r;
    });
    if (rc != 0) return rc;
    // The first pass left the buffer behind the common values and oldKeys at the first removed
    // one. The added values are therefore next in the record, and the removed ones next in the
    // registration.
    rc = EachEmbedded(this, buffer, newCount - common, [&](OdClassBuffer* parts) {
        const int r = subPath->InsertEntries(parts, newKeys, dataLength, data, check);
        changed = true;
        if (check == 0) MarkChanged(desc);
        return r;
    });
    if (rc != 0) return rc;
    OdBase* db = buffer->GetBase();
    // Removed values are no longer in the record, so their keys come from the registration.
    for (uint32_t i = common; i < oldCount; ++i) {
        rc = subPath->DeleteEntries(db, oldKeys, dataLength, data, check);
        if (rc < 0) return rc;
        changed = true;
        if (check == 0) MarkChanged(desc);
    }
    return check != 0 && changed ? kChanged : 0;
}

// The sub-path is called once for each registered value and moves oldKeys past that value's keys;
// with check set this movement is all that happens.
int OdIndexClassMP::DeleteEntries(OdBase* db, OdKeyReg* oldKeys, unsigned long dataLength,
                                  void* data, unsigned short check) {
    if (!subPath) return 0;
    if (!oldKeys) return kIllegalCall;
    uint32_t count = 1;
    int rc = OldCount(this, oldKeys, count);
    if (rc != 0) return rc;
    for (uint32_t i = 0; i < count; ++i) {
        rc = subPath->DeleteEntries(db, oldKeys, dataLength, data, check);
        if (rc < 0) return rc;
    }
    return 0;
}

int OdIndexClassMP::GetSearchKey(OdBase* db, short indexId, unsigned long& room, char*& key,
                                 OdClassBuffer* buffer, OdKeyReg* oldKeys) {
    if (!subPath) return kIllegalCall;
    if (buffer) {
        if (indexId != logicalIndexId || indexId == OdIDXMP_NO_INDEX) return 0;
        int rc = buffer->SeekPartRead(partNumber);
        if (rc != 0) return rc;
        if (IsContainer(this)) OdBufferAdvance(buffer, 4);
        // The sub-path compares the asked id with its own, so it is given this path's id first;
        // otherwise it would regard the request as meant for another index and write nothing.
        subPath->logicalIndexId = logicalIndexId;
        return EachEmbedded(this, buffer, 1, [&](OdClassBuffer* parts) {
            return subPath->GetSearchKey(db, indexId, room, key, parts, nullptr);
        });
    }
    if (!oldKeys) return kIllegalCall;
    uint32_t count = 1;
    int rc = OldCount(this, oldKeys, count);
    if (rc != 0) return rc;
    const bool wanted = indexId == logicalIndexId && indexId != OdIDXMP_NO_INDEX;
    for (uint32_t i = 0; i < count; ++i) {
        if (wanted) subPath->logicalIndexId = logicalIndexId;
        // The first embedded value supplies the key. The later ones are asked for no index, which
        // makes the sub-path walk its registered keys without copying them.
        const short asked = wanted && i == 0 ? indexId : OdIDXMP_NO_INDEX;
        rc = subPath->GetSearchKey(db, asked, room, key, nullptr, oldKeys);
        if (rc < 0) return rc;
    }
    return 0;
}

// ---- compound paths ----------------------------------------------------------------------------

namespace {

// Visits the components by position until the set reports its end, which counts as success;
// another non-zero code is handed to the caller. A positive result of op neither stops the walk
// nor reaches the caller.
template <class Op>
int EachComponent(OdIndexCompoundMP* path, Op op) {
    OdIndexMP* component = nullptr;
    int rc = 0;
    for (long pos = 0; (rc = path->GetComponent(component, pos)) == 0; ++pos) {
        if (!component) continue;
        const int r = op(component);
        if (r < 0) return r;
    }
    return rc == OdERR_END_OF_SET ? 0 : rc;
}

}  // namespace

int OdIndexCompoundMP::RegisterKeys(OdClassBuffer* buffer, OdKeyReg* newKeys) {
    return EachComponent(this, [&](OdIndexMP* c) { return c->RegisterKeys(buffer, newKeys); });
}

// The components append their parts in check mode, so none of them touches an index. The compound
// key is then the range from start to the new position: parts of 4 and 8 bytes appended at
// position 20 give one 12-byte key from bytes 20 to 31.
int OdIndexCompoundMP::InsertEntries(OdClassBuffer* buffer, OdKeyReg* newKeys,
                                     unsigned long dataLength, void* data, unsigned short check) {
    if (!buffer || !newKeys) return kIllegalCall;
    const int32_t start = newKeys->Position();
    int rc = EachComponent(
        this, [&](OdIndexMP* c) { return c->InsertEntries(buffer, newKeys, dataLength, data, 1); });
    // With check set the caller needs the appended parts alone, so no bucket is opened.
    if (rc != 0 || check != 0) return rc;
    OdBucket* bucket = BucketFor(this, buffer->GetBase(), rc);
    if (!bucket) return rc;
    const std::string key = RangeOf(newKeys, start);
    return InsertKey(bucket, logicalIndexId, reinterpret_cast<const unsigned char*>(key.data()),
                     static_cast<uint32_t>(key.size()), data, static_cast<uint32_t>(dataLength));
}

// Lets the components compare their parts in check mode, which also moves both key files past
// them. If one part differs, the whole joined key is replaced, since the index holds a single
// entry for all parts.
int OdIndexCompoundMP::UpdateEntries(OdClassBuffer* buffer, OdKeyReg* oldKeys, OdKeyReg* newKeys,
                                     unsigned long dataLength, void* data, OdObjDesc* desc,
                                     unsigned short check) {
    if (!buffer || !oldKeys || !newKeys) return kIllegalCall;
    const int32_t oldStart = oldKeys->Position();
    const int32_t newStart = newKeys->Position();
    bool changed = false;
    int rc = EachComponent(this, [&](OdIndexMP* c) {
        const int r = c->UpdateEntries(buffer, oldKeys, newKeys, dataLength, data, desc, 1);
        // Noted here because EachComponent drops positive results.
        if (r > 0) changed = true;
        return r;
    });
    if (rc != 0 || !changed || check != 0) return rc;
    OdBucket* bucket = BucketFor(this, buffer->GetBase(), rc);
    if (!bucket) return rc;
    // Both ranges end at the current positions, so they can be taken only after all components
    // have run.
    rc = ReplaceKey(bucket, logicalIndexId, RangeOf(oldKeys, oldStart), RangeOf(newKeys, newStart),
                    data, static_cast<uint32_t>(dataLength));
    if (rc == 0) MarkChanged(desc);
    return rc;
}

// The components delete nothing themselves: in check mode they move oldKeys past their parts, and
// the range they covered is the key of the single entry to delete.
int OdIndexCompoundMP::DeleteEntries(OdBase* db, OdKeyReg* oldKeys, unsigned long dataLength,
                                     void* data, unsigned short check) {
    if (!oldKeys) return kIllegalCall;
    const int32_t start = oldKeys->Position();
    int rc = EachComponent(
        this, [&](OdIndexMP* c) { return c->DeleteEntries(db, oldKeys, dataLength, data, 1); });
    if (rc != 0 || check != 0) return rc;
    OdBucket* bucket = BucketFor(this, db, rc);
    if (!bucket) return rc;
    const std::string key = RangeOf(oldKeys, start);
    return DeleteKey(bucket, logicalIndexId, reinterpret_cast<const unsigned char*>(key.data()),
                     static_cast<uint32_t>(key.size()), data, static_cast<uint32_t>(dataLength));
}

int OdIndexCompoundMP::GetSearchKey(OdBase* db, short indexId, unsigned long& room, char*& key,
                                    OdClassBuffer* buffer, OdKeyReg* oldKeys) {
    const bool wanted = indexId == logicalIndexId && indexId != OdIDXMP_NO_INDEX;
    // A record is positioned anew for each path, so an unwanted compound has nothing to do. A
    // registration is read in sequence, so there its components must still be walked.
    if (!oldKeys && !wanted) return 0;
    // Components share the compound's id: each writes its part of the key.
    return EachComponent(this, [&](OdIndexMP* c) {
        if (wanted) c->logicalIndexId = logicalIndexId;
        return c->GetSearchKey(db, wanted ? indexId : OdIDXMP_NO_INDEX, room, key, buffer,
                               oldKeys);
    });
}

// ---- per-class entry points --------------------------------------------------------------------

int OdMetaPersClass::RegisterIndexKeys(OdPersClassBuffer* buffer, OdObjDesc* desc) {
    if (!buffer || !desc) return kIllegalCall;
    // The keys are built aside, so a failure leaves the descriptor's registration and flags as
    // they were.
    OdKeyReg fresh;
    buffer->SkipHeader();
    int rc = 0;
    {
        OdClassBuffer parts(*buffer, numVarMembers, fixedDiskSize);
        parts.SetBase(DatabaseOf(desc, buffer));
        rc = EachMaintainedPath(this, [&](OdIndexMP* p) { return p->RegisterKeys(&parts, &fresh); });
    }
    if (rc < 0) return rc;
    InstallRegistration(desc, &fresh);
    // The registration now agrees with the record just read, so the mark of a change is cleared
    // together with setting the registered one.
    desc->flags = static_cast<uint16_t>((desc->flags & ~OdDESC_KEYS_CHANGED) |
                                        OdDESC_KEYS_REGISTERED);
    return 0;
}

// Writes the index entries for the new image. With an old registration the paths compare and touch
// what differs; without one they insert everything. Success replaces the registration by the new
// keys, while a failure keeps the old one. Entries changed before a failure are not taken back
// here but by the index step around the call.
int OdMetaPersClass::StoreIndexEntries(OdPersClassBuffer* buffer, OdObjDesc* desc) {
    if (!buffer || !desc) return kIllegalCall;
    OdKeyReg* old = desc->keys.Rewind();
    OdKeyReg fresh;
    unsigned char data[32];
    const uint32_t dataLength = RefData(buffer->TypeMgr(), desc, data);
    if (dataLength == 0) return kInternal;
    buffer->SkipHeader();
    int rc = 0;
    {
        OdClassBuffer parts(*buffer, numVarMembers, fixedDiskSize);
        parts.SetBase(DatabaseOf(desc, buffer));
        rc = EachMaintainedPath(this, [&](OdIndexMP* p) {
            if (!old) {
                // With no old keys to compare, the object counts as changed from the first path
                // on.
                desc->flags |= OdDESC_KEYS_CHANGED;
                return p->InsertEntries(&parts, &fresh, dataLength, data, 0);
            }
            return p->UpdateEntries(&parts, old, &fresh, dataLength, data, desc, 0);
        });
    }
    if (rc < 0) {
        // The failed walk left the position somewhere inside the file; the next reader expects the
        // first path's keys at the start.
        if (old) old->Seek(0, 0, nullptr);
        return rc;
    }
    InstallRegistration(desc, &fresh);
    desc->flags |= OdDESC_KEYS_REGISTERED;
    return 0;
}

int OdMetaPersClass::DeleteIndexEntries(OdObjDesc* desc) {
    OdKeyReg* old = desc ? desc->keys.Rewind() : nullptr;
    // The entries to delete are known solely from the registration, so without one there is
    // nothing to go by. OdIndexStep::Delete therefore provides it before the call.
    if (!old) return kNotStored;
    OdBase* db = DatabaseOf(desc, nullptr);
    unsigned char data[32];
    const OdTypeMgr* types = db ? db->GetTypeMgr() : nullptr;
    const uint32_t dataLength = RefData(types ? *types : OdStorageTypeMgr(), desc, data);
    if (dataLength == 0) return kInternal;
    const int rc = EachMaintainedPath(
        this, [&](OdIndexMP* p) { return p->DeleteEntries(db, old, dataLength, data, 0); });
    if (rc < 0) {
        old->Seek(0, 0, nullptr);
        return rc;
    }
    desc->flags |= OdDESC_KEYS_CHANGED;
    OdKeyRegs none;
    desc->keys = none;
    // The keys were dropped just above, so the registered mark must go too, or a later write would
    // take them as still known.
    desc->flags = static_cast<uint16_t>(desc->flags & ~OdDESC_KEYS_REGISTERED);
    return 0;
}

// On entry length is the room at key, on return the number of bytes written. It is 0 with a result
// of 0 when no path fits or when there is neither buffer nor descriptor, so callers must look at
// length as well as at the result.
int OdMetaPersClass::GetIndexKey(OdBase* db, unsigned short classNo, unsigned short indexId,
                                 unsigned long& length, void* key, OdPersClassBuffer* buffer,
                                 OdObjDesc* desc) {
    const unsigned long room = length;
    length = 0;
    OdKeyReg* old = nullptr;
    if (!buffer) {
        if (!desc) return 0;
        old = desc->keys.Rewind();
        if (!old) return kInternal;
    }
    // The wanted path: the last of the set with that id whose owner has that class number.
    const auto id = static_cast<short>(indexId);
    long wanted = -1;
    for (long i = static_cast<long>(GetNumIndexMPs()) - 1; i >= 0 && wanted < 0; --i) {
        OdIndexMP* path = nullptr;
        if (GetIndexMP(path, i) != 0 || !path || path->logicalIndexId != id) continue;
        OdMetaType* owner = OdLoadedDesc(path->ownerHandle);
        const OdClassId* ownerId = owner && owner->handle ? owner->handle->GetDescId() : nullptr;
        // The id alone does not decide, because paths of other owner classes in the set may carry
        // the same one; the class number of the owner must agree too.
        if (ownerId && ownerId->GetClass() == classNo) wanted = i;
    }
    if (wanted < 0) return 0;
    unsigned long left = room;
    char* at = static_cast<char*>(key);
    int rc = 0;
    if (buffer) {
        OdIndexMP* path = nullptr;
        GetIndexMP(path, wanted);
        buffer->SkipHeader();
        OdClassBuffer parts(*buffer, numVarMembers, fixedDiskSize);
        parts.SetBase(db);
        rc = path->GetSearchKey(db, id, left, at, &parts, nullptr);
    } else {
        // Every earlier path moves the registration past its entry.
        for (long i = 0; i <= wanted && rc >= 0; ++i) {
            OdIndexMP* path = nullptr;
            if (GetIndexMP(path, i) != 0 || !path) continue;
            if (OdIndexFulltextMP* text = path->AsFulltextMP())
                if (text->fulltextFlags & OdIDXMP_EXPLICIT) continue;
            // The paths before the wanted one are asked for no index, so they move the
            // registration on and write nothing.
            rc = path->GetSearchKey(db, i == wanted ? id : OdIDXMP_NO_INDEX, left, at, nullptr,
                                    old);
        }
        old->Seek(0, 0, nullptr);
    }
    if (rc < 0) return rc;
    // Each part lowered left by its own size: a room of 32 with 20 left means a key of 12 bytes.
    length = room - left;
    return 0;
}

// ---- the journaled index step of the bucket ----------------------------------------------------

void OdJournalIndexChange(OdBucket* bucket, int16_t id, bool inserted, const void* key,
                          uint32_t keyLength, const void* data, uint32_t dataLength) {
    if (!runningJournal) return;
    // Key and data are copied, since the callers' bytes often lie in key files that change or go
    // away before the step is taken back. The bucket is kept as a pointer and has to outlive the
    // step's journal.
    runningJournal->push_back(
        {bucket, id, inserted, std::string(static_cast<const char*>(key), keyLength),
         std::string(static_cast<const char*>(data), dataLength)});
}

OdIndexStep::~OdIndexStep() {
    // A step that ends while still journaling must not leave the thread pointing at its journal; a
    // different running step is left alone.
    if (runningStep == this) {
        runningStep = nullptr;
        runningJournal = nullptr;
    }
    // The storage is kept only if it holds between 1 and 16 changes and the thread has no spare
    // yet. Clearing before the swap keeps the capacity and drops the contents.
    if (changes.capacity() != 0 && changes.capacity() <= kSpareJournal &&
        spareJournal.capacity() == 0) {
        changes.clear();
        changes.swap(spareJournal);
    }
}

// Saves the flags and the registration for Undo, then directs the thread's journal to this step.
// It has to run before either is changed, or Undo would bring back the changed state.
void OdIndexStep::Begin(OdObjDesc* desc) {
    descriptor = desc;
    previousFlags = desc->flags;
    OdKeyRegs none;
    previous = none;
    if (desc->keys.GetFile()) {
        previous = desc->keys;
        // The store or delete that follows reads the old keys from the first path on.
        desc->keys.Rewind();
    }
    if (changes.capacity() == 0) changes.swap(spareJournal);
    changes.clear();
    runningStep = this;
    runningJournal = &changes;
    journaling = true;
}

void OdIndexStep::TakeBack() {
    // Last change first: a replacement journaled as delete old, insert new is undone as delete
    // new, insert old, so a unique index does not meet both at once. The index calls are made
    // directly and not through InsertKey or DeleteKey, so they add nothing to a journal.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        auto* key = reinterpret_cast<unsigned char*>(change->key.data());
        OdSimpleIndexDataStream keys(0, key, static_cast<uint32_t>(change->key.size()));
        OdSimpleIndexDataStream values(0, change->data.data(),
                                       static_cast<uint32_t>(change->data.size()));
        if (change->inserted)
            OdIndexDelete(change->bucket, change->id, &keys, values);
        else
            OdIndexInsert(change->bucket, change->id, keys, values);
    }
    // Emptied, so that a second Undo does not repeat the index calls.
    changes.clear();
}

namespace {

// The stored record's keys for a descriptor that has none registered: the record is read once
// more into a scratch image (never under the object's own id, which holds the new image).
int RegisterStoredKeys(OdLocalBucket* bucket, OdMetaPersClass* cls, OdObjDesc* desc) {
    // Existing keys are used as they are unless the object was aborted after its keys had changed;
    // those belong to the abandoned state, so the stored record is read again.
    if ((desc->flags & OdDESC_KEYS_REGISTERED) && desc->keys.GetFile() &&
        !((desc->flags & OdDESC_ABORTED) && (desc->flags & OdDESC_KEYS_CHANGED)))
        return 0;
    OdAdmin* admin = bucket ? bucket->GetAdmin() : nullptr;
    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    OdObjMgr* objects = admin ? admin->GetLockManager() : nullptr;
    if (!manager || !objects) return OdERR_NO_DATABASE;
    OdBase* db = objects->GetBase();
    OdPersClassBuffer scratch(manager->GetBuffers(), objects->CurrentTransaction(),
                              db ? db->GetTypeMgr() : nullptr);
    unsigned short ok = 0, hit = 0;
    OdObjId none;
    scratch.Register(ok, none, hit, static_cast<int16_t>(objects->CurrentLevel()), OdREG_READ, 1);
    if (!scratch.GetEntry()) return kNotStored;
    OdRef ref = *desc->GetRef();
    const uint16_t flags = desc->flags;
    // OdWantedOnRead asks for keys when they are not registered yet, so the mark is taken off
    // before the read. If the read still registers nothing, the keys are built from the scratch
    // image below, and on failure the saved flags come back.
    desc->flags = static_cast<uint16_t>(desc->flags & ~OdDESC_KEYS_REGISTERED);
    int rc = bucket->ReadRecord(&scratch, ref, nullptr, nullptr, 0, 0, desc, nullptr,
                                OdREAD_INDEX_KEYS);
    if (rc == 0 && !(desc->flags & OdDESC_KEYS_REGISTERED))
        rc = cls->RegisterIndexKeys(&scratch, desc);
    if (rc != 0) desc->flags = flags;
    return rc;
}

}  // namespace

// Brings the index in line with a record about to be written, as one step that either succeeds or
// is undone. A class without paths needs no step. For an update the old keys are made available
// first, so that only differences reach the index.
int OdIndexStep::Store(OdLocalBucket* bucket, OdMetaPersClass* cls, OdPersClassBuffer* buffer,
                       OdObjDesc* desc, bool update, uint16_t runningMode) {
    applied = false;
    if (!cls || !desc || cls->GetNumIndexMPs() == 0) return 0;
    bool insertAll = !update || (runningMode & kNoExtraction) != 0;
    if (!insertAll) {
        const int rc = RegisterStoredKeys(bucket, cls, desc);
        // With no stored record there are no old entries to compare with, so the update is treated
        // as a first store; other errors end the step before anything is journaled.
        if (rc == kNotStored) insertAll = true;
        else if (rc != 0) return rc;
    }
    Begin(desc);
    if (insertAll) {
        OdKeyRegs none;
        // Done after Begin, which has saved the registration for Undo. StoreIndexEntries then
        // finds no old keys and takes its insert branch.
        desc->keys = none;
    }
    // Cleared so that the mark, read back below, tells about this step alone. It is read before
    // Finish, because an Undo there restores the earlier flags.
    desc->flags = static_cast<uint16_t>(desc->flags & ~OdDESC_KEYS_CHANGED);
    const int rc = cls->StoreIndexEntries(buffer, desc);
    changedKeys = (desc->flags & OdDESC_KEYS_CHANGED) != 0;
    return Finish(rc);
}

int OdIndexStep::Delete(OdLocalBucket* bucket, OdMetaPersClass* cls, OdObjDesc* desc) {
    applied = false;
    if (!cls || !desc || cls->GetNumIndexMPs() == 0) return 0;
    int rc = RegisterStoredKeys(bucket, cls, desc);
    // An object without a stored record has no entries, so the delete is already done.
    if (rc == kNotStored) return 0;
    if (rc != 0) return rc;
    Begin(desc);
    return Finish(cls->DeleteIndexEntries(desc));
}

// Ends the journaling first, so that index work done afterwards on this thread is not recorded for
// this step. A failed step is undone at once; a successful one keeps its changes, so that a later
// Undo can still take it back.
int OdIndexStep::Finish(int rc) {
    runningStep = nullptr;
    runningJournal = nullptr;
    journaling = false;
    if (rc < 0) {
        Undo();
        return rc;
    }
    applied = true;
    return 0;
}

void OdIndexStep::Undo() {
    // No descriptor means that Begin has not run, so there is nothing to restore.
    if (!descriptor) return;
    // The index entries go back first, then the registration and the flags that describe them, so
    // the three agree again at the end.
    TakeBack();
    OdKeyRegs none;
    descriptor->keys = none;
    if (previous.GetFile()) {
        descriptor->keys = previous;
        descriptor->keys.Rewind();
    }
    descriptor->flags = previousFlags;
    applied = false;
}

namespace {

// "extractBehavior" of the process configuration: -1 until the first read that needs it.
std::atomic<int> extractBehavior{-1};

}  // namespace

bool OdExtractBehavior() {
    // The setting is looked up once and then served from the cache. A missing root, configuration
    // or entry counts as off and is cached as well, until OdResetExtractBehavior.
    int value = extractBehavior.load();
    if (value != -1) return value == 1;
    value = 0;
    OdRoot* root = *OdRoot::RootCell();
    unsigned short setting = 0;
    if (root && root->GetConfig() &&
        root->GetConfig()->Get(OdString("extractBehavior"), setting) == 0)
        value = setting ? 1 : 0;
    // Two first readers read the same value; either store is right.
    extractBehavior.store(value);
    return value == 1;
}

void OdResetExtractBehavior() { extractBehavior.store(-1); }

// Adds to the read flags what the lock, the watch or shipping will need, and takes none away. A
// flat lock of mode 0x1014 without watch or shipping adds the index keys but not the references,
// whose threshold is 0x2004. The no-lock mode is excluded by name, so that its value does not
// count as a strong lock in the comparisons.
uint16_t OdReadFlagsOfRequests(uint16_t readFlags, const OdLockDesc* lock,
                               const OdWatchDesc* watch, bool shipping) {
    const uint16_t lockMode = lock ? lock->mode : OdNO_LOCK_MODE;
    if (!(readFlags & OdREAD_REFERENCES) &&
        (shipping || (lock && lock->depth != OdFLAT) ||
         (lock && lockMode != OdNO_LOCK_MODE && lockMode >= kReferencesFromLock) ||
         (watch && watch->depth != OdFLAT)))
        readFlags |= OdREAD_REFERENCES;
    if (!(readFlags & OdREAD_INDEX_KEYS) && lock && lockMode != OdNO_LOCK_MODE &&
        lockMode >= kKeysFromLock)
        readFlags |= OdREAD_INDEX_KEYS;
    return readFlags;
}

OdReadExtraction OdWantedOnRead(const OdObjDesc* desc, uint16_t readFlags, uint16_t runningMode) {
    OdReadExtraction wanted;
    if (!desc || (readFlags & OdREAD_NO_EXTRACT) || (runningMode & kNoExtraction)) return wanted;
    // With this setting both are extracted on each read that allows it, even if the descriptor has
    // them already.
    if (OdExtractBehavior()) {
        wanted.keys = wanted.references = true;
        return wanted;
    }
    // For an aborted object, keys or references marked as changed stem from the abandoned state,
    // so being registered is not enough and they are extracted again.
    const bool revising = (desc->flags & OdDESC_ABORTED) != 0;
    wanted.keys = (readFlags & OdREAD_INDEX_KEYS) &&
                  (!(desc->flags & OdDESC_KEYS_REGISTERED) ||
                   (revising && (desc->flags & OdDESC_KEYS_CHANGED)));
    wanted.references = (readFlags & OdREAD_REFERENCES) &&
                        (!(desc->flags & OdDESC_REFS_READ) ||
                         (revising && (desc->flags & OdDESC_REFS_CHANGED)));
    return wanted;
}

int OdExtractIndexKeys(OdMetaPersClass* cls, OdPersClassBuffer* buffer, OdObjDesc* desc) {
    if (!cls || !buffer || !desc) return 0;
    if (cls->GetNumIndexMPs() == 0) {
        // A class without paths has no keys to build, but the object is still marked as
        // registered, so that later reads do not ask for them again.
        desc->flags = static_cast<uint16_t>((desc->flags & ~OdDESC_KEYS_CHANGED) |
                                            OdDESC_KEYS_REGISTERED);
        return 0;
    }
    const int rc = cls->RegisterIndexKeys(buffer, desc);
    // Building the keys moved the buffer; it is put back behind the header for whoever reads the
    // record next, also after a failure.
    buffer->SkipHeader();
    return rc;
}
