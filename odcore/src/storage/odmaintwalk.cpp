// The maintenance runs' walk of the all-objects extent (odmaintwalk.h). A step of an extent
// cursor is one positional seek of the extent's index service (OdLocalBucket::SeekRead); a
// service that steps runs (OdIndexRunService) reaches the same entries a run at a time, without
// the set-up of a seek for each.
#include "odmaintwalk.h"

#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odindexrun.h>
#include <odcore/odindexservice.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <cstdint>

#include "odextentcursor_p.h"

namespace {

constexpr char kTypeObjId = 15;
constexpr char kTypeClassId = 16;
constexpr uint8_t kHostOrder = 1;
// Entries a run asks for, and the room of one entry's key or data (a stored identity or class
// identity is far shorter).
constexpr int32_t kRunLength = 128;
constexpr uint32_t kEntryRoom = 32;

// The positional service of the extent behind the cursor when it steps runs; null otherwise.
OdPositionalIndexService* RunService(OdLocalBucket* bucket, OdPositionSpec* cursor,
                                     OdIndexSpec*& spec) {
    spec = nullptr;
    OdLocalBucketCru* local = cursor ? cursor->cast2OdLocalBucketCru() : nullptr;
    if (!bucket || !local || local->IsFilter() || local->logicalIndexId >= 1) return nullptr;
    spec = bucket->GetIdxSpecs(local->logicalIndexId, 1);
    OdPositionalIndexService* positional =
        spec && spec->service ? spec->service->cast2OdPositionalIndexService() : nullptr;
    return positional && dynamic_cast<OdIndexRunService*>(positional) ? positional : nullptr;
}

uint32_t StoredLength(const OdTypeMgr* types, char type) {
    const int32_t n = types->DiskLenGet(type, nullptr, kHostOrder, 1, 8);
    return n > 0 ? static_cast<uint32_t>(n) : 0u;
}

}  // namespace

bool OdMaintReadExtent(OdBucket* extentBucket, std::vector<OdRef>& entries) {
    if (!extentBucket) return false;
    OdExtentCursor cursor(extentBucket);
    if (!cursor.Get()) return false;
    OdRef entry;
    int step = extentBucket->SeekRead(cursor.Get(), 0, 0, entry, nullptr, nullptr, 0);
    if (step < 0) return step == OdERR_END_OF_SET;
    entries.push_back(entry);

    auto* local = dynamic_cast<OdLocalBucket*>(extentBucket);
    OdBase* base = local ? local->GetDatabase() : nullptr;
    const OdTypeMgr* types = base ? base->GetTypeMgr() : nullptr;
    OdIndexSpec* spec = nullptr;
    OdPositionalIndexService* runs = types ? RunService(local, cursor.Get(), spec) : nullptr;
    if (!runs) {
        while ((step = extentBucket->SeekRead(cursor.Get(), 1, 1, entry, nullptr, nullptr, 0)) >=
               0)
            entries.push_back(entry);
        return step == OdERR_END_OF_SET;
    }
    // The room a step of SeekRead gives the key and the data of an extent entry.
    const uint32_t keyRoom = StoredLength(types, kTypeObjId);
    const uint32_t dataRoom = StoredLength(types, kTypeClassId);
    std::vector<unsigned char> keys(std::size_t{kRunLength} * kEntryRoom);
    std::vector<unsigned char> data(std::size_t{kRunLength} * kEntryRoom);
    uint32_t keyLengths[kRunLength];
    uint32_t dataLengths[kRunLength];
    const OdIndexRunSlots slots{keys.data(), kEntryRoom, keyLengths,
                                data.data(), kEntryRoom, dataLengths};
    do {
        std::fill(std::begin(keyLengths), std::end(keyLengths), keyRoom);
        std::fill(std::begin(dataLengths), std::end(dataLengths), dataRoom);
        int32_t reached = 0;
        step = OdSeekForward(*runs, spec, cursor.Get(), kRunLength, 0, slots, reached);
        for (int32_t i = 0; i < reached; ++i) {
            OdObjId id;
            OdClassId classId;
            OdObjIdLoad(&id, keys.data() + std::size_t(i) * kEntryRoom, kHostOrder, 1);
            OdClassIdLoad(&classId, data.data() + std::size_t(i) * kEntryRoom, kHostOrder, 1);
            entries.emplace_back(id, 0, classId);
        }
    } while (step == 0);
    return step == OdERR_END_OF_SET;
}

void OdMaintExtentBlocks(const std::vector<OdRef>& entries,
                         std::unordered_map<uint64_t, uint32_t>& blocks) {
    blocks.reserve(blocks.size() + entries.size());
    for (const OdRef& entry : entries) {
        const OdObjId& id = entry.GetObjId();
        blocks.try_emplace(OdIdentityKey(id.GetHigh(), id.GetLow()), id.GetBlock());
    }
}
