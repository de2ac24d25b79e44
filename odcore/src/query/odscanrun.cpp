// The span of blocks a sequential scan reads at once for its next candidates.
#include <odcore/odscanrun.h>

#include <odtypes/odobjid.h>

#include <algorithm>

namespace {

// Records of one to four clusters stored one after the other, with room for a few gaps: a span
// wider than this is read record by record.
constexpr uint64_t kClustersPerCandidate = 4;
constexpr uint64_t kSpareClusters = 16;

}  // namespace

void OdScanRecordRun::Plan(const OdRef* refs, int32_t count) {
    Drop();
    uint32_t lowest = UINT32_MAX, highest = 0;
    uint64_t candidates = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t block = refs[i].GetObjId().GetBlock();
        if (refs[i].GetDatabase() != 0 || block <= 1) continue;
        lowest = std::min(lowest, block);
        highest = std::max(highest, block);
        ++candidates;
    }
    if (candidates < 2 ||
        uint64_t{highest} - lowest + 1 > candidates * kClustersPerCandidate + kSpareClusters)
        return;
    low = lowest;
    high = highest;
    planned = true;
}
