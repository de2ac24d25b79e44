// Cursors of a local bucket: the cursor classes, their creation, copy and release through the
// positional index service of the index they walk, and the positioned reads SeekRead (one
// reference) and SeekGet (references, with the objects read into the buffer cache).
//
// The extent (logical index id -2 or 0) is walked in object-identity order: an entry's key is
// the stored object identity, its data the stored class identity. A member index is walked in
// key order; an entry's data is the object's stored reference.
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odindexstream.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odadmin.h>
#include <odcore/odexcept.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odfilterdata.h>

#include <odbasics/codec.h>
#include <odbasics/oderror.h>
#include <odtypes/odtypemgr.h>

#include <optional>

#include "odextententry_p.h"

namespace {

constexpr char kTypeObjId = 15;
constexpr char kTypeClassId = 16;
constexpr char kTypeRef = 17;
constexpr uint8_t kHostOrder = 1;

bool IsExtentId(short id) { return id < 1; }

// The buffers one positioning step fills, sized for the cursor's order.
struct EntryBuffers {
    unsigned char key[32] = {};
    unsigned char data[32] = {};
    uint32_t keyLength = 0;
    uint32_t dataLength = 0;
};

}  // namespace

// ---- cursor classes ----

OdBucketCru::~OdBucketCru() = default;

OdLocalBucketCru::OdLocalBucketCru(OdBase* database) : OdBucketCru(database) { Register(); }

OdLocalBucketCru::OdLocalBucketCru(const OdLocalBucketCru& source)
    : OdBucketCru(source.GetDatabase()),
      position(source.position),
      entryCount(source.entryCount),
      counterSeen(source.counterSeen),
      logicalIndexId(source.logicalIndexId),
      searched(source.searched),
      positionValid(source.positionValid),
      bucket(source.bucket) {}

OdLocalBucketCru::~OdLocalBucketCru() {
    delete filter;
    filter = nullptr;
    UnRegister();
}

// ---- cursor operations of the bucket ----

OdPositionSpec* OdLocalBucket::CreateCru(short id) {
    // An index that is not open yet is opened on first use.
    OdIndexSpec* spec = GetIdxSpecs(id, 1);
    if (!spec || !spec->IsValid() || !spec->service || !spec->service->IsIndexOpen(spec))
        return nullptr;
    OdPositionalIndexService* positional = spec->service->cast2OdPositionalIndexService();
    if (!positional) return nullptr;
    OdPositionSpec* cursor = nullptr;
    if (positional->CruCreate(id, spec, cursor) != 0 || !cursor) return nullptr;
    if (OdLocalBucketCru* local = cursor->cast2OdLocalBucketCru()) local->bucket = this;
    return cursor;
}

// The OdIndexSpec and positional service of a cursor's index: 0, -5106 or -5103.
static int CursorService(OdLocalBucket* bucket, OdPositionSpec* cursor, OdIndexSpec*& spec,
                         OdPositionalIndexService*& positional) {
    OdLocalBucketCru* local = cursor ? cursor->cast2OdLocalBucketCru() : nullptr;
    if (!local) return OdERR_INDEX_POSITION;
    spec = bucket->GetIdxSpecs(local->logicalIndexId, 1);
    positional = spec && spec->IsValid() && spec->service
                     ? spec->service->cast2OdPositionalIndexService()
                     : nullptr;
    return positional ? 0 : OdERR_INDEX_SPEC;
}

int OdLocalBucket::DeleteCru(OdPositionSpec* cursor) {
    OdIndexSpec* spec = nullptr;
    OdPositionalIndexService* positional = nullptr;
    const int r = CursorService(this, cursor, spec, positional);
    if (r != 0) return r;
    if (!positional->IsIndexOpen(spec)) return OdERR_INDEX_NOT_OPEN;
    cursor->cast2OdLocalBucketCru()->bucket = nullptr;
    return positional->CruDelete(cursor);
}

int OdLocalBucket::CopyCru(OdPositionSpec* target, OdPositionSpec* source) {
    OdIndexSpec* targetSpec = nullptr;
    OdIndexSpec* sourceSpec = nullptr;
    OdPositionalIndexService* targetService = nullptr;
    OdPositionalIndexService* sourceService = nullptr;
    if (!target || !target->cast2OdLocalBucketCru() || !source ||
        !source->cast2OdLocalBucketCru())
        return OdERR_INDEX_POSITION;
    int r = CursorService(this, target, targetSpec, targetService);
    if (r == 0) r = CursorService(this, source, sourceSpec, sourceService);
    if (r != 0) return r;
    if (targetService != sourceService) return OdERR_BUCKET_INTERNAL;
    if (!targetService->IsIndexOpen(targetSpec)) return OdERR_INDEX_NOT_OPEN;
    r = targetService->CruCopy(target, source);
    if (r == 0) target->cast2OdLocalBucketCru()->bucket = source->cast2OdLocalBucketCru()->bucket;
    return r;
}

int32_t OdLocalBucket::GetNum(short id) {
    OdIndexSpec* spec = GetIdxSpecs(id, 1);
    if (!spec || !spec->IsValid() || !spec->service || !spec->service->IsIndexOpen(spec))
        return 0;
    const int32_t n = spec->service->GetNum(spec);
    return n > 0 ? n : 0;
}

int OdLocalBucket::PositionCru(OdPositionSpec* cursor, int32_t offset, short mode,
                               uint32_t* keyLength, void* key, uint32_t* dataLength, void* data,
                               short flag) {
    OdLocalBucketCru* local = cursor ? cursor->cast2OdLocalBucketCru() : nullptr;
    if (!local) return OdERR_BUCKET_INTERNAL;
    OdIndexSpec* spec = GetIdxSpecs(local->logicalIndexId, 1);
    if (!spec) return OdERR_INDEX_SPEC;
    OdPositionalIndexService* positional =
        spec->service ? spec->service->cast2OdPositionalIndexService() : nullptr;
    if (!positional) return OdERR_INDEX_SERVICE_INVALID;
    OdSimpleIndexDataStream keys(0, key, keyLength ? *keyLength : 0);
    OdSimpleIndexDataStream values(0, data, dataLength ? *dataLength : 0);
    const int r = positional->Seek(spec, cursor, offset, mode, &keys, &values,
                                   static_cast<unsigned short>(flag));
    if (r == 0) {
        void* part = nullptr;
        uint32_t length = 0;
        if (keyLength && keys.Get(part, length, 0) == 0) *keyLength = length;
        if (dataLength && values.Get(part, length, 0) == 0) *dataLength = length;
    }
    return r;
}

// One step of a cursor into result (object identity and database number cleared first): the
// extent's identities or the index's reference; with keyLength the index entry's key too.
static int StepInto(OdLocalBucket* bucket, OdLocalBucketCru* cursor, int32_t offset, short mode,
                    OdRef& result, uint32_t* keyLength, void* key, short flag) {
    const OdTypeMgr* types = bucket->GetDatabase() ? bucket->GetDatabase()->GetTypeMgr() : nullptr;
    EntryBuffers entry;
    int r;
    if (IsExtentId(cursor->logicalIndexId)) {
        entry.keyLength = OdStepRoom(types, kTypeObjId);
        entry.dataLength = OdStepRoom(types, kTypeClassId);
        r = bucket->PositionCru(cursor, offset, mode, &entry.keyLength, entry.key,
                                &entry.dataLength, entry.data, flag);
        if (r == 0) result = OdExtentEntryRef(entry.key, entry.data);
        return r;
    }
    entry.dataLength = OdStepRoom(types, kTypeRef);
    r = bucket->PositionCru(cursor, offset, mode, keyLength, key, &entry.dataLength, entry.data,
                            flag);
    if (r >= 0) OdRefLoad(&result, entry.data, kHostOrder, 1);
    return r;
}

static void ClearRef(OdRef& ref) { ref = OdRef(OdObjId(), 0, ref.GetClassId()); }

// For the length of a filtered seek the database's exception manager works with the pending
// rate the filter took when it was set; the rate found is put back, and the exception object
// starts a new count, on every path.
class FilterPendingRate {
public:
    FilterPendingRate(OdBase* base, const OdFilterData* filter)
        : manager(base ? base->GetExcMgr() : nullptr), except(base ? base->GetExcept() : nullptr) {
        if (!manager || !filter) return;
        previous = manager->GetPendingRate();
        manager->SetPendingRate(filter->pendingRate);
        if (except) except->Reset(0);
        switched = true;
    }
    ~FilterPendingRate() {
        if (!switched) return;
        manager->SetPendingRate(previous);
        if (except) except->Reset(0);
    }
    FilterPendingRate(const FilterPendingRate&) = delete;
    FilterPendingRate& operator=(const FilterPendingRate&) = delete;

private:
    OdExcMgr* manager;
    OdExcept* except;
    uint32_t previous = 0;
    bool switched = false;
};

int OdLocalBucket::SeekRead(OdPositionSpec* cursor, int32_t offset, short mode, OdRef& result,
                            uint32_t* keyLength, void* key, short flag) {
    OdLocalBucketCru* local = cursor ? cursor->cast2OdLocalBucketCru() : nullptr;
    if (!local) return OdERR_BUCKET_INTERNAL;
    ClearRef(result);
    if (!local->IsFilter() || keyLength)
        return StepInto(this, local, offset, mode, result, keyLength, key, flag);
    FilterPendingRate rate(GetDatabase(), local->filter);
    return StepFiltered(local, offset, mode, result, nullptr);
}

int OdLocalBucket::SeekGet(OdPositionSpec* cursor, int32_t offset, short mode, short& count,
                           OdRef* references, OdLockSpec* lock, OdWatchSpec* watch,
                           OdPCBufCollection* ship) {
    const short wanted = count;
    count = 0;
    OdLocalBucketCru* local = cursor ? cursor->cast2OdLocalBucketCru() : nullptr;
    if (!local) return OdERR_BUCKET_INTERNAL;
    if (!references || wanted <= 0) return 0;
    for (short i = 0; i < wanted; ++i) ClearRef(references[i]);
    std::optional<FilterPendingRate> rate;
    if (local->IsFilter()) rate.emplace(GetDatabase(), local->filter);

    OdMgr* manager = admin ? admin->GetObjectManager() : nullptr;
    const OdClassId* own = classHandle ? classHandle->GetDescId() : nullptr;
    int r = 0;
    int warning = 0;
    for (short i = 0; i < wanted && r == 0; ++i) {
        OdRef& ref = references[i];
        // A filtered step that found its object delivers it; the warning of a candidate passed
        // on the way is kept for the result.
        r = local->IsFilter() ? StepFiltered(local, offset, mode, ref, nullptr)
                              : StepInto(this, local, offset, mode, ref, nullptr, nullptr, 0);
        if (r < 0) break;
        if (r > 0 && local->IsFilter()) {
            if (warning == 0) warning = r;
            r = 0;
        }
        OdLocalBucket* reader = this;
        if (!own || own->GetClass() != ref.GetClassId().GetClass()) {
            OdBucket* other = nullptr;
            r = manager ? manager->GetBucket(ref.GetClassId(), other, 1) : OdERR_NO_DATABASE;
            reader = r == 0 ? dynamic_cast<OdLocalBucket*>(other) : nullptr;
            if (r == 0 && !reader) r = OdERR_BUCKET_ILLEGAL_CALL;
        }
        if (r == 0)
            r = reader->GetRecords(nullptr, ref, lock, watch, 1, 0, ship, 0, nullptr, nullptr,
                                   nullptr, nullptr, 0, OdREAD_BY_CURSOR);
        if (r == 0) {
            ++count;
            offset = 1;
            mode = 1;
            lock = nullptr;
            watch = nullptr;
        }
    }
    if (r == OdERR_END_OF_SET && count > 0) r = 0;
    return r == 0 ? warning : r;
}
