// Block-file status, the extended status scan and the I/O callback.

#include "blk_p.h"

#include <odstore/tbfile.h>

#include <algorithm>
#include <new>

using namespace blk;

namespace blk {

// Forwards a percentage when it differs from the last one sent, or on the 32nd call since then if
// it does not, so a long scan at one percentage still gives the callback regular chances to stop
// it. A nonzero result makes BlkStatusExtended return BLK_ERR_STOPPED.
int Progress::Report(int percentage) {
    ++sinceCall;
    if (!h || !h->ioCallback) return 0;
    if (percentage == last && sinceCall < 32) return 0;
    last = percentage;
    sinceCall = 0;
    return h->ioCallback->Progress(percentage);
}

// Bypasses the throttling in Report and ignores the callback's answer, because the scan is already
// complete and can no longer be stopped.
int Progress::Done() {
    if (h && h->ioCallback) h->ioCallback->Progress(100);
    return 0;
}

}  // namespace blk

// Returns the previous callback so that the caller can restore it; a null callback turns reporting
// off. The handle only stores the pointer and deletes nothing here.
OdIOCallback* BlkSetIOCallback(blkh_t* h, OdIOCallback* callback) {
    if (!h) return nullptr;
    OdIOCallback* before = h->ioCallback;
    h->ioCallback = callback;
    return before;
}

// With a null param the call only allocates the structure and returns BLK_WARN_NEWPARAM; a second
// call fills it. The values come from the handle as it stands, without reloading the header as
// BlkStatusExtended does.
int BlkStatus(blkh_t* h, BlkStateParam*& param) {
    if (!param) {
        param = new (std::nothrow) BlkStateParam();
        return param ? BLK_WARN_NEWPARAM : BLK_ERR_NOMEM;
    }
    if (!h) return -1;
    param->version = h->version;
    param->modeFlags = h->mode;
    param->storageFormat = h->storageFormat;
    param->compression = h->compression;
    param->clusterSize = static_cast<uint16_t>(h->clusterSize);
    // The cluster-file header takes max(512, cluster size) bytes.
    param->fileSize = (uint32_t{h->headerClusters} + h->dataClusters) * h->clusterSize + P(h);
    param->highestUsed = h->highestUsed;
    param->growSize = h->growSize;
    param->recHdSize = h->recHdSize;
    param->freeClusters = h->freeClusters;
    param->dataClusters = h->dataClusters;
    return 0;
}

namespace {

int PercentOf(uint32_t id, uint32_t high) {
    // Floating point avoids overflowing id * 100, and the fallback avoids dividing by zero. For id
    // 51 of 200 the unit is 2.0 and 25.5 is cut to 25.
    const double unit = high ? 0.01 * high : 0.01;
    return static_cast<int>(id / unit);
}

// Version 1: free areas and clusters counted over the lists; each list's in-use flag rewritten.
int CountV1Lists(blkh_t* h, uint32_t* areas, uint32_t* clusters) {
    const uint32_t S = h->smallLists;
    bool changed = false;
    // Lists 0 to S - 1 hold areas of list + 1 clusters, so five entries in list 2 add 15; list S
    // holds larger areas, with an explicit size at every second entry.
    for (uint32_t list = 0; list <= S; ++list) {
        const bool large = list == S;
        const uint32_t cap = large ? LargeCapacity(h) : SmallCapacity(h);
        uint32_t cur = V1Head(h, list);
        uint32_t found = 0;
        uint32_t guard = 0;
        // The guard ends a chain that loops back on itself after highestUsed + 1 blocks.
        while (cur != 0 && cur <= h->highestUsed && guard++ <= h->highestUsed) {
            unsigned char* b = nullptr;
            uint32_t count = 0, next = 0;
            const int r = _BlkGetBlock(h, cur, &b, &count, &next);
            if (r != 0) return r;
            if (count > cap) break;
            for (uint32_t i = 0; i < count; ++i) {
                *clusters += large ? Entry(h, b, 2 * i) : list + 1;
                ++*areas;
            }
            found += count;
            cur = next;
        }
        const uint32_t inUse = found > 0 ? 1 : 0;
        if (V1InUse(h, list) != inUse) {
            V1Set(h, list, inUse, V1Head(h, list));
            changed = true;
        }
    }
    // Without write mode the corrected flags stay in memory only.
    if (changed && (h->mode & BLK_WRITE)) return _BlkWriteHeader(h, nullptr, 0);
    return 0;
}

}  // namespace

int BlkStatusExtended(blkh_t* h, BlkStateExtParam*& param) {
    if (!param) {
        param = new (std::nothrow) BlkStateExtParam();
        return param ? BLK_WARN_NEWPARAM : BLK_ERR_NOMEM;
    }
    if (!h) return -1;
    int r = LoadHeader(h);
    if (r != 0) return r;
    // Results gather in a local copy, so an error or a stop leaves the caller's structure
    // untouched. The options are carried over because the whole structure is assigned at the end.
    BlkStateExtParam s;
    s.options = param->options;
    const uint32_t high = h->highestUsed;
    Progress progress{h};
    bool lastWasSplit = false;
    uint32_t lastSplitClusters = 0;
    uint32_t id = 1;
    // Counts a free area as misplaced if the search misses it or finds it in a block other than
    // the one its tail names. It does nothing unless option bit 0 is set and the version is at
    // least 3.
    auto lookup = [&](uint32_t areaId, uint32_t size, uint32_t tagBlock) -> int {
        if (!(s.options & 1u) || h->version < 3) return 0;
        uint16_t found = 0;
        uint32_t block = 0;
        const int f = _BlkFindArea(h, areaId, size, &found, &block, 0);
        if (f != 0) return f;
        if (!found || block != tagBlock) ++s.misplacedFreeAreas;
        return 0;
    };
    // Testing id >= 1 ends the scan if the addition wraps to 0.
    while (id >= 1 && id <= high) {
        if (progress.Report(PercentOf(id, high)) != 0) return BLK_ERR_STOPPED;
        BlkRecHd hd;
        if (_BlkReadRecHd(h, id, &hd) != 0) {
            ++id;
            continue;
        }
        if (hd.kind == BLK_KIND_FREE) {
            // The minimum of 1 keeps the scan advancing when a stored length yields zero clusters.
            auto sizeOf = [&](const BlkRecHd& t) {
                const uint32_t n = h->version >= 3 ? t.length >> h->exponent
                                                   : RecClusters(h, t.kind, t.length);
                return std::max<uint32_t>(n, 1);
            };
            uint32_t size = sizeOf(hd);
            uint32_t run = size;
            ++s.freeAreas;
            s.freeClusters += size;
            r = lookup(id, size, hd.tail);
            if (r != 0) return r;
            id += size;
            while (id <= high) {
                BlkRecHd next;
                if (_BlkReadRecHd(h, id, &next) != 0 || next.kind != BLK_KIND_FREE) break;
                size = sizeOf(next);
                ++s.adjacentFreeAreas;
                ++s.freeAreas;
                s.freeClusters += size;
                run += size;
                r = lookup(id, size, next.tail);
                if (r != 0) return r;
                id += size;
            }
            // A split record counts as movable when the free run after it could hold the whole
            // record: 3 clusters fit a run of 4, even one made of two adjacent areas of 2.
            if (lastWasSplit && run >= lastSplitClusters) ++s.movableSplitRecords;
            lastWasSplit = false;
            continue;
        }
        if (hd.kind == BLK_KIND_BLOCK) {
            // Called only for its result code; a block that cannot be read ends the scan.
            r = _BlkGetBlock(h, id, nullptr, nullptr, nullptr);
            if (r != 0) return r;
            ++s.freeStoreBlocks;
            s.freeStoreClusters += h->blockClusters;
            lastWasSplit = false;
            id += h->blockClusters;
            continue;
        }
        if (hd.kind & BLK_KIND_RECORD) {
            const uint32_t clusters = RecClusters(h, hd.kind, hd.length);
            ++s.records;
            s.recordClusters += clusters;
            if (hd.tail != 0 && clusters > 1) {
                ++s.splitRecords;
                lastWasSplit = true;
                lastSplitClusters = clusters;
                // Only the first cluster of a split record lies here, so the scan resumes at the
                // very next one.
                ++id;
            } else {
                lastWasSplit = false;
                id += clusters;
            }
            continue;
        }
        ++id;
    }
    // The totals from the scan are dropped for the old formats: version 1 takes them from its
    // lists, version 2 reports zero.
    if (h->version == 1) {
        s.freeAreas = s.freeClusters = 0;
        r = CountV1Lists(h, &s.freeAreas, &s.freeClusters);
        if (r != 0) return r;
    } else if (h->version == 2) {
        s.freeAreas = s.freeClusters = 0;
    }
    *param = s;
    progress.Done();
    return 0;
}
