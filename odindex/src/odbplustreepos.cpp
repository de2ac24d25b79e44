// The B+-tree index service: key searches, the key comparison, positional cursors and the
// library's entries.
#include <odindex/odbplustree.h>

#include <odcore/odbase.h>
#include <odcore/odindexstream.h>

#include <odtypes/odobjid.h>
#include <odtypes/odtypemgr.h>

#include "keylength_p.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int kErrIllegalCall = -2998;
// Goes to the caller as it stands: Seek and SeekSearch return this code without passing it through
// Translate.
constexpr int kErrEndOfSet = -2005;
constexpr int kErrWrongType = -2037;
constexpr char kTypeObjId = 15;
constexpr char kTypeClassId = 16;
constexpr char kTypeRef = 17;
constexpr uint8_t kHostMode = 1;
constexpr uint8_t kMemoryForm = 0x08;  // mode bit of a value in memory form
// The longest distance asked of one Step call. Longer ways are cut into pieces: 70000 goes as
// 32767, 32767 and 4466.
constexpr int32_t kMaxStep = 32767;
// StepRunOnKnownOrdinal: the step is left to Seek (no code of a step takes this value).
constexpr int kTakeSeek = INT_MIN;

// The key and datum of the entry a seek reaches, as a step delivers them, and their copy into
// the caller's streams (each cut to the stream's room and to 255 bytes).
struct SeekEntry {
    uint8_t key[256];
    uint8_t data[256];
    int32_t keyLength = sizeof key;
    int32_t dataLength = sizeof data;

    void PutInto(OdIndexDataStream* keyStream, OdIndexDataStream* dataStream) const {
        Put(keyStream, key, keyLength);
        Put(dataStream, data, dataLength);
    }
    static void Put(OdIndexDataStream* stream, const uint8_t* bytes, int32_t length) {
        void* out = nullptr;
        uint32_t capacity = 0;
        if (!stream || stream->GetCount() == 0 || stream->Get(out, capacity, 0) != 0 || !out ||
            capacity == 0)
            return;
        // With room for 4 bytes an 8-byte key is cut to 4, with room for 100 all 8 go over, and a
        // 256-byte entry is cut to 255. SetLength then tells the caller how many bytes count.
        const auto copied = std::min<uint32_t>({capacity, 255u, static_cast<uint32_t>(length)});
        std::memcpy(out, bytes, copied);
        stream->SetLength(copied, 0);
    }
};

// Puts a cursor on the entry of the given ordinal again: from the first entry, step by step.
int ReturnToOrdinal(TransactionZIV* manager, transaction_cru_t* c, int stepMode, int64_t ordinal) {
    // Ordinals count from 0, so ordinal 0 needs First alone, and 40000 needs steps of 32767 and
    // 7233. A nonzero status ends the walk, and the cursor then does not stand on the wanted
    // entry.
    int r = manager->First(c, nullptr, nullptr, nullptr, nullptr);
    while (r == 0 && ordinal > 0) {
        const auto chunk = static_cast<int32_t>(std::min<int64_t>(ordinal, kMaxStep));
        int32_t k = chunk;
        r = manager->Step(c, stepMode, &k, nullptr, nullptr, nullptr, nullptr);
        ordinal -= chunk;
    }
    return r;
}

// bytes points into the stream's own buffer and may be used only while the stream keeps it.
// Lengths above OdINDEX_MAX_KEY_LENGTH are cut to it, and on an error both outputs stay as the
// caller set them.
int KeyPart(OdIndexDataStream* stream, const uint8_t*& bytes, int& length) {
    void* data = nullptr;
    uint32_t len = 0;
    const int r = stream->Get(data, len, 0);
    if (r != 0) return r;
    bytes = static_cast<const uint8_t*>(data);
    length = static_cast<int>(std::min<uint32_t>(len, OdINDEX_MAX_KEY_LENGTH));
    return 0;
}

}  // namespace

// ---- references ----

int OdBPlusTreeIndexService::LoadRef(OdZIVIndexSpec* spec, const uint8_t* key,
                                     const uint8_t* datum, OdRef& result) {
    OdTypeMgr* types = database->GetTypeMgr();
    // An extent index holds the object identity as its key and the class as its datum, so the
    // reference is put together from both. In other indexes the datum is a whole reference and the
    // key is not read.
    if (spec->IsExtentIndex()) {
        OdObjId id;
        OdClassId cls;
        types->Load(kTypeObjId, &id, key, kHostMode, 1);
        types->Load(kTypeClassId, &cls, datum, kHostMode, 1);
        result = id;
        result = cls;
        return 0;
    }
    types->Load(kTypeRef, &result, datum, kHostMode, 1);
    return 0;
}

int OdBPlusTreeIndexService::StoreRef(const OdRef& ref, uint8_t* out) {
    return database->GetTypeMgr()->Store(kTypeRef, out, &ref, kHostMode, 1);
}

// ---- key searches ----

inline int OdBPlusTreeIndexService::SearchKeyHanding(OdIndexSpec* spec, OdIndexDataStream* key,
                                                     OdRef& result, int32_t nodes,
                                                     OdIndexLeafSink sink, void* context,
                                                     int32_t& delivered) {
    delivered = 0;
    if (!key) return OdERR_INDEX_DATA;
    const int check = CheckSpec(spec);
    if (check != 0) return check;
    OdZIVIndexSpec* s = Spec(spec);
    // One cursor belongs to the index description and serves search after search, so the resource
    // current at this call is written into it each time.
    s->cursor->resource = CurrentResource();
    const uint8_t* k = nullptr;
    int kl = 0;
    int r = KeyPart(key, k, kl);
    if (r != 0) return r;
    uint8_t kb[256], db[IDX_MAX_DATA];
    int32_t kc = sizeof kb, dc = sizeof db;
    // Only an extent's leaf is handed out (its keys are object identities).
    r = manager->SearchEntry(s->cursor, kl, k, &kc, kb, &dc, db,
                             s->IsExtentIndex() ? sink : nullptr, context, &delivered, nodes);
    if (r == 0) LoadRef(s, kb, db, result);
    return Translate(r);
}

int OdBPlusTreeIndexService::SearchKey(OdIndexSpec* spec, OdIndexDataStream* key, OdRef& result) {
    int32_t delivered = 0;
    return SearchKeyHanding(spec, key, result, 0, nullptr, nullptr, delivered);
}

// For an index that is not an extent the sink is replaced by null on the way to SearchEntry, so a
// caller must look at delivered and not count on being handed a leaf.
int OdBPlusTreeIndexService::SearchKeyInLeaf(OdIndexSpec* spec, OdIndexDataStream* key,
                                             OdRef& result, int32_t nodes, OdIndexLeafSink sink,
                                             void* context, int32_t& delivered) {
    return SearchKeyHanding(spec, key, result, nodes, sink, context, delivered);
}

int OdBPlusTreeIndexService::SearchData(OdIndexSpec* spec, OdIndexDataStream* key,
                                        const OdRef& data) {
    if (!key) return OdERR_INDEX_DATA;
    const int check = CheckSpec(spec);
    if (check != 0) return check;
    OdZIVIndexSpec* s = Spec(spec);
    // In an extent the key alone decides: the reference passed in is not compared with the one
    // stored, and the one found is thrown away.
    if (s->IsExtentIndex()) {
        OdRef scratch;
        return SearchKey(spec, key, scratch);
    }
    s->cursor->resource = CurrentResource();
    const uint8_t* k = nullptr;
    int kl = 0;
    int r = KeyPart(key, k, kl);
    if (r != 0) return r;
    uint8_t stored[IDX_MAX_DATA] = {};
    const int dl = StoreRef(data, stored);
    r = manager->_SearchData(s->cursor, kl, k, dl, stored, 1);
    // The search with a datum can end with -2099. It becomes the ordinary not-found status before
    // Translate, so callers need to know one code only.
    if (r == -2099) r = IDX_ERR_NOT_FOUND;
    return Translate(r);
}

// ---- key comparison ----

int OdBPlusTreeIndexService::CompareKey(OdTypeMgr* types, uint16_t count, const membdsc_t* desc,
                                        int length1, const uint8_t* key1, int length2,
                                        const uint8_t* key2, uint8_t storeMode,
                                        uint16_t compareMode) {
    // Without a description the keys count as equal. SortMembdsc::CompareKeys differs here and
    // falls back to comparing bytes.
    if (!desc || count == 0) return 0;
    const membdsc_t* d = desc;
    int n = 1;
    // A leading group entry describes the whole key, and its flags hold the number of entries in
    // the group, itself included. With count 3 and flags 3 the components are desc[1] and desc[2],
    // so n is 2; flags above count are held down to count.
    if (count > 1 && (desc[0].type & MEMB_GROUP)) {
        d = desc + 1;
        n = std::min<int>(std::max<int>(desc[0].flags, 1), count) - 1;
    }
    int r = 0;
    // The walk ends as soon as either key is used up, so a partial key equals a longer one with
    // the same start: 4 bytes against 12, with components of 4 and 8 bytes, compares the first
    // component only.
    for (int i = 0; r == 0 && i < n && length1 > 0 && length2 > 0; ++i) {
        const membdsc_t& c = d[i];
        int l1 = c.length, l2 = c.length;
        if ((c.flags & MEMB_VARIABLE) && types) {
            l1 = odindex::VariableComponentLength(*types, c, key1, length1, storeMode);
            l2 = odindex::VariableComponentLength(*types, c, key2, length2, storeMode);
        }
        l1 = std::min(l1, length1);
        l2 = std::min(l2, length2);
        if (l1 == 0 || l2 == 0) {
            r = l1 > l2 ? 1 : -1;
        } else if (c.type == static_cast<uint8_t>(kTypeRef) && types) {
            // A reference orders by the object it names.
            int status = 0;
            r = types->Cmp(kTypeObjId, l1, key1, l2, key2, compareMode, c.count, storeMode, status);
        } else if (c.cmp) {
            int status = 0;
            r = c.cmp(storeMode, l1, key1, l2, key2, compareMode, c.count, status);
        } else {
            r = std::memcmp(key1, key2, static_cast<size_t>(std::min(l1, l2)));
        }
        if (r != 0 && (c.flags & MEMB_DESCENDING)) r = -r;
        // The next component lies at its declared offset however short the value in this one was,
        // so the advance uses c.length and not l1 or l2.
        key1 += c.length;
        key2 += c.length;
        length1 -= c.length;
        length2 -= c.length;
    }
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// The return value carries either an error code or the order -1, 0 or 1, so callers must tell the
// two apart by value.
int OdBPlusTreeIndexService::CompareKeys(OdIndexSpec* spec, OdIndexDataStream* a,
                                         OdIndexDataStream* b) {
    if (!a || !b) return OdERR_INDEX_DATA;
    const int check = CheckSpec(spec);
    if (check != 0) return check;
    const uint8_t *k1 = nullptr, *k2 = nullptr;
    int l1 = 0, l2 = 0;
    int r = KeyPart(a, k1, l1);
    if (r == 0) r = KeyPart(b, k2, l2);
    if (r != 0) return r;
    uint16_t count = 0;
    membdsc_t* desc = nullptr;
    // The array belongs to this method after the call. The delete[] below runs on failure too and
    // does nothing while desc is still null.
    r = GetKeyDescription(spec, count, desc);
    if (r == 0) {
        OdTypeMgr* types = database->GetTypeMgr();
        // The same choice as in SortMembdsc::CompareMembers, and 0x81 is the same mode as its
        // kMode. They have to change together, or pending keys and index keys would be ordered by
        // different rules.
        const uint16_t op = types && types->GetFactory() > 4 ? 0x10 : 0x100;
        r = CompareKey(types, count, desc, l1, k1, l2, k2, 0x81, op);
    }
    delete[] desc;
    return r;
}

// ---- positional cursors ----

OdLocalBucketCru* OdBPlusTreeIndexService::Cursor(OdPositionSpec* position) const {
    return position ? position->cast2OdLocalBucketCru() : nullptr;
}

int OdBPlusTreeIndexService::CruCreate(short logicalIndexId, OdIndexSpec* spec,
                                       OdPositionSpec*& position) {
    const int check = CheckSpec(spec);
    if (check != 0) return check;
    auto* cursor = new (std::nothrow) OdLocalBucketCru(database);
    if (!cursor) return -2030;
    // If the manager cannot open its cursor, the new object is deleted and position becomes null;
    // after a failed CheckSpec or allocation position is left untouched. On success the caller
    // holds the object until it gives it back through CruDelete.
    const int r = manager->CruCreate(&cursor->serviceCursor, Spec(spec)->slot, CurrentResource());
    if (r != 0) {
        delete cursor;
        position = nullptr;
        return Translate(r);
    }
    cursor->logicalIndexId = logicalIndexId;
    position = cursor;
    return 0;
}

int OdBPlusTreeIndexService::CruDelete(OdPositionSpec*& position) {
    OdLocalBucketCru* cursor = Cursor(position);
    if (!cursor) return OdERR_INDEX_POSITION;
    if (cursor->serviceCursor && manager) manager->CruDelete(&cursor->serviceCursor);
    delete cursor;
    position = nullptr;
    return 0;
}

int OdBPlusTreeIndexService::CruCopy(OdPositionSpec*& target, OdPositionSpec* source) {
    OdLocalBucketCru* to = Cursor(target);
    OdLocalBucketCru* from = Cursor(source);
    if (!to || !from) return OdERR_INDEX_POSITION;
    if (!IsSessionOpen()) return OdERR_INDEX_SESSION_CLOSED;
    if (from->serviceCursor) {
        if (!to->serviceCursor) {
            const int r = manager->CruCreate(&to->serviceCursor, -1, from->serviceCursor->resource);
            if (r != 0) return Translate(r);
        }
        manager->CruCopy(to->serviceCursor, from->serviceCursor);
    }
    // These fields go along with the place in the index, because Seek judges by them whether the
    // ordinal still holds. logicalIndexId is not copied, so the target keeps its own step mode.
    to->position = from->position;
    to->entryCount = from->entryCount;
    to->counterSeen = from->counterSeen;
    to->searched = from->searched;
    to->positionValid = from->positionValid;
    return 0;
}

int OdBPlusTreeIndexService::DeliverSeek(transaction_cru_t* c, int mode, int32_t n,
                                         OdIndexDataStream* key, OdIndexDataStream* data) {
    (void)n;
    SeekEntry entry;
    int32_t zero = 0;
    const int r = manager->Step(c, mode, &zero, &entry.keyLength, entry.key, &entry.dataLength,
                                entry.data);
    if (r != 0) return r;
    entry.PutInto(key, data);
    return 0;
}

int OdBPlusTreeIndexService::Seek(OdIndexSpec* spec, OdPositionSpec* position, int32_t p,
                                  short mode, OdIndexDataStream* key, OdIndexDataStream* data,
                                  unsigned short byKey) {
    OdLocalBucketCru* cursor = Cursor(position);
    if (!cursor) return OdERR_INDEX_POSITION;
    const int check = CheckSpec(spec);
    if (check != 0) return check;
    if (!key || !data) return OdERR_INDEX_DATA;
    if (cursor->IsFilter()) return kErrIllegalCall;
    OdZIVIndexSpec* s = Spec(spec);
    if (!cursor->serviceCursor) {
        const int r = manager->CruCreate(&cursor->serviceCursor, s->slot, CurrentResource());
        if (r != 0) return Translate(r);
    }
    transaction_cru_t* c = cursor->serviceCursor;
    // An index id below 1 or a nonzero byKey selects step mode 1, everything else mode 0.
    // StepRunOnKnownOrdinal must use the same rule, or a run could deliver other entries than
    // single seeks.
    const int stepMode = cursor->logicalIndexId < 1 || byKey ? 1 : 0;
    const auto n = static_cast<int32_t>(manager->NumberOfEntries(s->slot, c->resource));
    if (n == 0) return kErrEndOfSet;
    // A relative seek on a cursor that stands nowhere is turned into one from the start. Offset 1
    // then means the first entry (p becomes 0), offset 3 the third (p becomes 2), and offset 0
    // also the first. Offset -1 becomes -2 and ends below with kErrEndOfSet.
    if (mode == 1 && !cursor->searched) {
        mode = 0;
        if (p != 0) p -= 1;
    }
    // The stored ordinal holds only while the index is unchanged. The count alone would miss an
    // insert paired with a delete, so the change counter is compared too.
    if (n != cursor->entryCount || s->changeCounter != cursor->counterSeen)
        cursor->positionValid = 0;
    // An absolute seek needs the distance from the current entry, which is unknown without a valid
    // ordinal; clearing searched makes it start from an end. A relative seek needs only its offset
    // and can go on from where it stands.
    if (!cursor->positionValid && mode != 1) cursor->searched = 0;
    // Mode 0 counts from the first entry, mode 2 from the last, mode 1 from the current one. With
    // n 10, mode 0 and p 3 give 3, mode 2 and p -2 give 7, and mode 1 and p 2 at position 4 give
    // 6. The sum is made in 64 bits so that it cannot overflow.
    int64_t target = mode == 0 ? p : (mode == 2 ? static_cast<int64_t>(p) + n - 1
                                                 : static_cast<int64_t>(cursor->position) + p);
    // After a search the cursor counts from 0 without knowing its ordinal: a relative target
    // outside 0..n-1 may still be an entry, and only the steps find the end of the index.
    const bool ordinalKnown = mode != 1 || cursor->positionValid;
    if (ordinalKnown && (target < 0 || target >= n)) return kErrEndOfSet;  // the cursor stays

    // Steps that run off an end put the cursor back where it was. A cursor whose ordinal is
    // known is found again by it (its steps stay inside the index, so that is rare); any other
    // is copied before it moves.
    const bool backByOrdinal = cursor->searched && cursor->positionValid;
    transaction_cru_t* saved = nullptr;
    int r = 0;
    if (!backByOrdinal) {
        // The copy must exist before First, Last or Step moves the cursor, and each way out from
        // here has to delete it.
        r = manager->CruCreate(&saved, s->slot, c->resource);
        if (r == 0) r = manager->CruCopy(saved, c);
        if (r != 0) {
            manager->CruDelete(&saved);
            return Translate(r);
        }
    }
    // Start from the nearer end, or from the current entry when its position is known.
    int64_t steps = 0;
    int start = 0;  // 0 current, 1 first, 2 last
    const int64_t fromEnd = (n - 1) - target;
    if (!cursor->searched) {
        // Of 100 entries, target 90 is reached by Last and -9 steps, target 5 by First and 5
        // steps. When both ways are equally long, First is taken.
        start = fromEnd < target ? 2 : 1;
        steps = start == 2 ? -fromEnd : target;
    } else {
        // With the ordinal known, the shortest of three ways is taken. For n 100: from 10 to 90 by
        // Last and -9, from 80 to 5 by First and 5, from 80 to 60 by -20 from where it stands.
        // With the ordinal unknown only the current entry can be the start, and target - q is then
        // simply p.
        const int64_t q = cursor->position;
        if (target > q) {
            if (!cursor->positionValid || target - q <= fromEnd) {
                steps = target - q;
            } else {
                start = 2;
                steps = -fromEnd;
            }
        } else if (!cursor->positionValid || q - target <= target) {
            steps = target - q;
        } else {
            start = 1;
            steps = target;
        }
    }
    if (start == 1) r = manager->First(c, nullptr, nullptr, nullptr, nullptr);
    if (start == 2) r = manager->Last(c, nullptr, nullptr, nullptr, nullptr);
    cursor->stepsMade = 0;
    // Starting from the current entry calls for one Step even at distance 0, because that call
    // reads the entry. After First or Last with no steps to make, the loop is skipped and
    // DeliverSeek reads it.
    bool due = start == 0;
    // The last step delivers the entry reached; without a step it is read in place.
    SeekEntry reached;
    bool delivered = false;
    while (r == 0 && (steps != 0 || due)) {
        const auto chunk = static_cast<int32_t>(std::clamp<int64_t>(steps, -kMaxStep, kMaxStep));
        int32_t k = chunk;
        reached.keyLength = sizeof reached.key;
        reached.dataLength = sizeof reached.data;
        r = manager->Step(c, stepMode, &k, &reached.keyLength, reached.key, &reached.dataLength,
                          reached.data);
        cursor->stepsMade += std::abs(k);
        steps -= chunk;
        due = false;
        delivered = true;
    }
    // When the way back succeeds, position and the flags still fit the cursor, so the next seek
    // can start from the same entry as this one did.
    if (r == IDX_BEFORE_FIRST || r == IDX_AFTER_LAST) {
        if (saved) {
            manager->CruCopy(c, saved);
        } else if (ReturnToOrdinal(manager, c, stepMode, cursor->position) != 0) {
            // Not found again: the next seek starts from an end.
            cursor->searched = 0;
            cursor->positionValid = 0;
        }
        r = kErrEndOfSet;
    }
    if (r == 0) {
        if (delivered) {
            reached.PutInto(key, data);
        } else {
            r = DeliverSeek(c, stepMode, n, key, data);
        }
    }
    // The bookkeeping changes only after the entry was read. A relative seek leaves positionValid
    // as it was, so an unknown ordinal stays unknown even though position goes on counting.
    if (r == 0) {
        cursor->position = static_cast<int32_t>(target);
        cursor->entryCount = n;
        cursor->searched = 1;
        cursor->counterSeen = s->changeCounter;
        if (mode != 1) cursor->positionValid = 1;
    }
    if (saved) manager->CruDelete(&saved);
    return r == kErrEndOfSet ? r : Translate(r);
}

namespace {

// Where the entries of a run go: the caller's slots, each cut as Seek's streams cut them (to
// the room given and to 255 bytes; no room, no copy), and the cursor's ordinal with each.
struct RunSink {
    const OdIndexRunSlots& slots;
    OdLocalBucketCru* cursor;

    // room is read as the size of the slot and written as the number of bytes copied, so a slot
    // must get its size again before it is filled a second time.
    static void Put(uint8_t* out, uint32_t& room, const uint8_t* bytes, int32_t length) {
        if (room == 0) return;
        const auto copied = std::min<uint32_t>({room, 255u, static_cast<uint32_t>(length)});
        std::memcpy(out, bytes, copied);
        room = copied;
    }
    static void Take(void* context, int32_t i, const uint8_t* key, int32_t keyLength,
                     const uint8_t* data, int32_t dataLength) {
        auto* sink = static_cast<RunSink*>(context);
        const OdIndexRunSlots& s = sink->slots;
        const auto at = static_cast<size_t>(i);
        Put(s.keys + at * s.keyStride, s.keyLengths[at], key, keyLength);
        Put(s.data + at * s.dataStride, s.dataLengths[at], data, dataLength);
        // Moved on with each entry and not at the end of the run: if the run breaks off, position
        // already names the last entry delivered, which ReturnToOrdinal needs.
        ++sink->cursor->position;
    }
};

// The slots from the i-th on.
OdIndexRunSlots From(const OdIndexRunSlots& s, int32_t i) {
    const auto at = static_cast<size_t>(i);
    return {s.keys + at * s.keyStride, s.keyStride, s.keyLengths + at,
            s.data + at * s.dataStride, s.dataStride, s.dataLengths + at};
}

}  // namespace

int OdBPlusTreeIndexService::StepRunOnKnownOrdinal(OdZIVIndexSpec* s, OdLocalBucketCru* cursor,
                                                   int32_t count, unsigned short byKey,
                                                   const OdIndexRunSlots& slots, int32_t& made) {
    // Seeks with offset 1 from the current entry, for a cursor that stands on an entry by a
    // seek with its ordinal valid and counted in the index as it is now: no saved copy (it is
    // found again by its ordinal), one step from where it stands. The last entry is reached
    // from the end by Seek; that and every other case go its general road. Nothing between the
    // steps of a run changes the index: its count is asked once.
    made = 0;
    transaction_cru_t* c = cursor->serviceCursor;
    if (!c || cursor->IsFilter() || !cursor->searched || !cursor->positionValid) return kTakeSeek;
    const auto n = static_cast<int32_t>(manager->NumberOfEntries(s->slot, c->resource));
    if (n == 0 || n != cursor->entryCount || s->changeCounter != cursor->counterSeen)
        return kTakeSeek;
    // With n 10, position 4 and count 20, first is 5 and run is 4, giving ordinals 5 to 8. For
    // ordinal 9 run is 0 and Seek takes over; after it first is 10 and the set has ended.
    const int64_t first = static_cast<int64_t>(cursor->position) + 1;
    if (first >= n) return kErrEndOfSet;  // the cursor stays
    // Targets up to n - 2 are reached by one step from the entry before.
    const auto run = static_cast<int32_t>(std::min<int64_t>(count, (n - 1) - first));
    if (run <= 0) return kTakeSeek;
    const int stepMode = cursor->logicalIndexId < 1 || byKey ? 1 : 0;
    RunSink sink{slots, cursor};
    int32_t lastStep = 0;
    const int r = manager->StepRun(c, stepMode, run, &RunSink::Take, &sink, made, lastStep);
    cursor->stepsMade = std::abs(lastStep);
    if (made > 0) Translate(0);  // as Seek: the database's last error is cleared
    if (r == IDX_BEFORE_FIRST || r == IDX_AFTER_LAST) {
        if (ReturnToOrdinal(manager, c, stepMode, cursor->position) != 0) {
            cursor->searched = 0;
            cursor->positionValid = 0;
        }
        return kErrEndOfSet;
    }
    // entryCount, counterSeen and the flags need no update, because the test before the run found
    // them in step with the index.
    return r != 0 ? Translate(r) : 0;
}

int OdBPlusTreeIndexService::SeekForward(OdIndexSpec* spec, OdPositionSpec* position,
                                         int32_t count, unsigned short flag,
                                         const OdIndexRunSlots& slots, int32_t& delivered) {
    delivered = 0;
    OdLocalBucketCru* cursor = Cursor(position);
    // Nothing between the steps of a run changes the index description or the session: both are
    // checked once.
    if (!cursor || count <= 0 || CheckSpec(spec) != 0)
        return OdSeekForwardBySeeks(*this, spec, position, count, flag, slots, delivered);
    OdZIVIndexSpec* s = Spec(spec);
    // Each round brings a run or, where only Seek will do, a single entry. From position 4 in 10
    // entries with count 20 the rounds bring 4 entries and then 1, and the third ends with
    // kErrEndOfSet and delivered at 5. So delivered counts even when the status is an error.
    while (delivered < count) {
        const OdIndexRunSlots rest = From(slots, delivered);
        int32_t made = 0;
        int r = StepRunOnKnownOrdinal(s, cursor, count - delivered, flag, rest, made);
        if (r == kTakeSeek) r = OdSeekForwardBySeeks(*this, spec, position, 1, flag, rest, made);
        delivered += made;
        if (r != 0) return r;
    }
    return 0;
}

bool OdBPlusTreeIndexService::MarkRun(OdIndexSpec* spec, OdPositionSpec* position,
                                      OdIndexRunMark& mark) {
    // The conditions of StepRunOnKnownOrdinal, and a view of the committed tree alone: its stamp
    // and registry count change with every change of a node, the counts with every change the
    // service makes.
    OdLocalBucketCru* cursor = Cursor(position);
    if (!cursor || cursor->IsFilter() || CheckSpec(spec) != 0) return false;
    transaction_cru_t* c = cursor->serviceCursor;
    if (!c || !cursor->searched || !cursor->positionValid) return false;
    OdZIVIndexSpec* s = Spec(spec);
    const auto n = static_cast<int32_t>(manager->NumberOfEntries(s->slot, c->resource));
    if (n == 0 || n != cursor->entryCount || s->changeCounter != cursor->counterSeen) return false;
    if (manager->CommittedMark(c, mark.tree, mark.stamp, mark.registry, mark.counter,
                               mark.keyLength, mark.datumLength) != 0)
        return false;
    // StandOnRunEntry writes these two back into the cursor. If the index has changed by then, the
    // next Seek sees other numbers and no longer relies on the ordinal.
    mark.entries = n;
    mark.changes = s->changeCounter;
    return true;
}

int OdBPlusTreeIndexService::StandOnRunEntry(OdIndexSpec* spec, OdPositionSpec* position,
                                             const uint8_t* key, int32_t keyLength,
                                             const uint8_t* datum, int32_t datumLength,
                                             int32_t ordinal, const OdIndexRunMark& mark) {
    (void)spec;
    OdLocalBucketCru* cursor = Cursor(position);
    if (!cursor || !cursor->serviceCursor) return OdERR_INDEX_POSITION;
    // The ordinal is not checked against the key here: key, datum, ordinal and mark must belong to
    // the same run.
    const int r =
        manager->StandOnCommitted(cursor->serviceCursor, keyLength, key, datumLength, datum,
                                  mark.counter);
    if (r != 0) {
        cursor->searched = 0;
        cursor->positionValid = 0;
        return Translate(r);
    }
    // As Seek leaves a cursor after one step forward with its ordinal known.
    cursor->position = ordinal;
    cursor->entryCount = mark.entries;
    cursor->counterSeen = mark.changes;
    cursor->searched = 1;
    cursor->positionValid = 1;
    cursor->stepsMade = 1;
    return 0;
}

int OdBPlusTreeIndexService::SeekKey(OdIndexSpec* spec, OdPositionSpec* position,
                                     OdIndexDataStream* key, OdRef& result) {
    OdLocalBucketCru* cursor = Cursor(position);
    if (!cursor) return OdERR_INDEX_POSITION;
    if (!key) return OdERR_INDEX_DATA;
    const int check = CheckSpec(spec);
    if (check != 0) return check;
    OdZIVIndexSpec* s = Spec(spec);
    if (!cursor->serviceCursor) {
        const int r = manager->CruCreate(&cursor->serviceCursor, s->slot, CurrentResource());
        if (r != 0) return Translate(r);
    }
    const uint8_t* k = nullptr;
    int kl = 0;
    int r = KeyPart(key, k, kl);
    if (r != 0) return r;
    r = manager->_SearchData(cursor->serviceCursor, kl, k, 0, nullptr, 0);
    if (r == 0) {
        uint8_t kb[256], db[IDX_MAX_DATA];
        int32_t kc = sizeof kb, dc = sizeof db, zero = 0;
        r = manager->Step(cursor->serviceCursor, 0, &zero, &kc, kb, &dc, db);
        if (r == 0) LoadRef(s, kb, db, result);
        cursor->searched = 1;
        // A search finds the entry but not its ordinal. Relative seeks can step on from here,
        // whereas an absolute one starts again from an end of the index.
        cursor->positionValid = 0;
    }
    return Translate(r);
}

int OdBPlusTreeIndexService::SeekData(OdIndexSpec* spec, OdPositionSpec* position,
                                      OdIndexDataStream* key, const OdRef& data) {
    OdLocalBucketCru* cursor = Cursor(position);
    if (!cursor) return OdERR_INDEX_POSITION;
    if (!key) return OdERR_INDEX_DATA;
    const int check = CheckSpec(spec);
    if (check != 0) return check;
    OdZIVIndexSpec* s = Spec(spec);
    // As in SearchData, an extent is searched by its key alone and data is not compared.
    if (s->IsExtentIndex()) {
        OdRef scratch;
        return SeekKey(spec, position, key, scratch);
    }
    if (!cursor->serviceCursor) {
        const int r = manager->CruCreate(&cursor->serviceCursor, s->slot, CurrentResource());
        if (r != 0) return Translate(r);
    }
    const uint8_t* k = nullptr;
    int kl = 0;
    int r = KeyPart(key, k, kl);
    if (r != 0) return r;
    uint8_t stored[IDX_MAX_DATA] = {};
    const int dl = StoreRef(data, stored);
    r = manager->_SearchData(cursor->serviceCursor, kl, k, dl, stored, 1);
    if (r == -2099) r = IDX_ERR_NOT_FOUND;
    if (r == 0) {
        cursor->searched = 1;
        cursor->positionValid = 0;
    }
    return Translate(r);
}

int OdBPlusTreeIndexService::SeekSearch(OdIndexSpec* spec, OdPositionSpec* position,
                                        OdIndexSearchSpec* search, OdRef& result) {
    OdLocalBucketCru* cursor = Cursor(position);
    if (!cursor) return OdERR_INDEX_POSITION;
    if (!search) return OdERR_INDEX_SEARCH_SPEC;
    const int check = CheckSpec(spec);
    if (check != 0) return check;
    OdZIVIndexSpec* s = Spec(spec);
    uint16_t count = static_cast<uint16_t>(search->valueCount + 1);
    // Filled by the call below and owned here: each return after it has to delete[] the array.
    membdsc_t* desc = nullptr;
    int r = GetKeyDescription(spec, count, desc);
    if (r != 0) {
        delete[] desc;
        return r;
    }
    // The key: raw bytes, or typed values stored one behind the other in the key's components.
    uint8_t built[256] = {};
    const uint8_t* key = search->rawKey;
    int keyLength = search->rawLength;
    if (!key && search->values) {
        OdTypeMgr* types = database->GetTypeMgr();
        const membdsc_t* component = count > 1 ? desc + 1 : desc;
        const int components = count > 1 ? count - 1 : 1;
        int offset = 0;
        for (int i = 0; i < search->valueCount && i < components; ++i) {
            const OdIndexSearchValue& v = search->values[i];
            if (v.type != component[i].type) {
                delete[] desc;
                return kErrWrongType;
            }
            // The key ends with the last component that fits whole: at offset 250 a component of 8
            // bytes would reach 258, so the search goes on with the first 250 bytes.
            if (offset + component[i].length > 255) break;
            // The stored value may be longer than its component (a long string, more items):
            // it is stored aside and only the component's bytes go into the key.
            const char type = static_cast<char>(v.type);
            const uint32_t items = v.size ? v.size : component[i].count;
            const int32_t need = types->DiskLenGet(type, v.value, kHostMode, items,
                                                   kHostMode | kMemoryForm);
            std::vector<uint8_t> stored(need > 0 ? static_cast<size_t>(need) : 0);
            const int32_t made =
                need < 0 ? need : types->Store(type, stored.data(), v.value, kHostMode, items);
            if (made < 0) {
                delete[] desc;
                return made;
            }
            std::memcpy(built + offset, stored.data(),
                        std::min<size_t>({static_cast<size_t>(made), stored.size(),
                                          component[i].length}));
            // The next value starts at its component's offset whatever was copied: 5 stored bytes
            // in a component of 20 are followed by 15 zeros from the cleared buffer, and 40 stored
            // bytes are cut to 20.
            offset += component[i].length;
        }
        key = built;
        keyLength = offset;
    }
    keyLength = std::min<int>(keyLength, desc[0].length);
    if (!cursor->serviceCursor) {
        r = manager->CruCreate(&cursor->serviceCursor, s->slot, CurrentResource());
        if (r != 0) {
            delete[] desc;
            return Translate(r);
        }
    }
    transaction_cru_t* c = cursor->serviceCursor;
    cursor->entryCount = search->entryCount;
    // The low three bits choose the relation: 0 and 1 equal, 2 less, 3 less or equal, 4 greater, 5
    // greater or equal. With keys 10, 20 and 30, a search for 20 gives 10 for 2, 20 for 3 and 5,
    // and 30 for 4; a search for 25 gives 20 for 2 and 3, and 30 for 4 and 5. The steps rely on a
    // missed search leaving the cursor at the gap.
    const uint16_t op = search->parameter & 0x07;
    r = manager->_SearchData(c, keyLength, key, 0, nullptr, 0);
    const bool found = r == 0;
    if (r == 0 || r == IDX_ERR_NOT_FOUND) {
        // Greater moves past the key, less before it; with "or equal" a found key stays.
        int32_t one = 0;
        if (op == 4 || (op == 5 && !found))
            one = 1;
        else if (op == 2 || (op == 3 && !found))
            one = -1;
        if (op == 1 || op == 0) r = found ? 0 : IDX_ERR_NOT_FOUND;
        else if ((op == 5 || op == 3) && found) r = 0;
        else if (one != 0) {
            r = manager->Step(c, 1, &one, nullptr, nullptr, nullptr, nullptr);
            if (r == IDX_BEFORE_FIRST || r == IDX_AFTER_LAST) r = kErrEndOfSet;
        }
    }
    if (r >= 0 && r != kErrEndOfSet) {
        uint8_t kb[256], db[IDX_MAX_DATA];
        int32_t kc = sizeof kb, dc = sizeof db, zero = 0;
        r = manager->Step(c, 0, &zero, &kc, kb, &dc, db);
        if (r == 0) LoadRef(s, kb, db, result);
        cursor->searched = 1;
        cursor->positionValid = 0;
    }
    delete[] desc;
    return r == kErrEndOfSet ? r : Translate(r);
}

// ---- library entries ----

#define ODINDEX_ENTRY extern "C"

// The caller owns the service and hands it back through _UngetService; null means that there was
// no memory. The argument is not used.
ODINDEX_ENTRY OdIndexService* _GetService(void*) {
    return new (std::nothrow) OdBPlusTreeIndexService();
}

ODINDEX_ENTRY void _UngetService(OdIndexService* service) { delete service; }

// A null pointer means that the caller does not want that item. The texts are static and shared by
// all calls, so the caller must not free them.
ODINDEX_ENTRY void _GetOdZIVIndexServiceInfo(char** compiler, int* version, char** description,
                                             char** buildDate, char** moduleName) {
    static char compilerText[] = "g++ (C++20)";
    static char descriptionText[64];
    static char date[] = "Aug 12 1999";
    static char module[] = "odindex";
    if (compiler) *compiler = compilerText;
    if (version) *version = 0x540;
    if (description) {
        std::snprintf(descriptionText, sizeof descriptionText, "%s %s",
                      "ODAX ZIV Index Service DLL", "5.1.9.49 ");
        *description = descriptionText;
    }
    if (buildDate) *buildDate = date;
    if (moduleName) *moduleName = module;
}

ODINDEX_ENTRY int _OdInitDll(int, int) { return 0; }

ODINDEX_ENTRY int ___OdZIVIndexContext(int) { return 0; }
