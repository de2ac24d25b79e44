// The maintenance runs' walk of the all-objects extent (odmaintwalk.h). A step of an extent
// cursor is one positional seek of the extent's index service (OdLocalBucket::SeekRead); a
// service that steps runs (OdIndexRunService) reaches the same entries a run at a time, without
// the set-up of a seek for each.
#include "odmaintwalk.h"

#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odindexservice.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypemgr.h>

#include <cstdint>

#include "odbucketquery_p.h"
#include "odextentcursor_p.h"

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
    OdPositionalIndexService* runs =
        types ? OdExtentRunService(*local, cursor.Get(), spec) : nullptr;
    if (!runs) {
        while ((step = extentBucket->SeekRead(cursor.Get(), 1, 1, entry, nullptr, nullptr, 0)) >=
               0)
            entries.push_back(entry);
        return step == OdERR_END_OF_SET;
    }
    constexpr int32_t kRunLength = 128;
    OdRef run[kRunLength];
    do {
        int32_t reached = 0;
        step = OdReadExtentRuns(*runs, spec, *types, cursor.Get(), kRunLength, run, reached);
        entries.insert(entries.end(), run, run + reached);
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
