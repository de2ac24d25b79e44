// Old free store (version 1): one list per small size and one list of large areas, the list table
// in the block-file header (from offset 28: u32 in use, u32 head per list). No pool, no slot
// tables, no free-area tags and no free counters.

#include "blk_p.h"

#include <odstore/bks.h>

#include <odbasics/oderror.h>

#include <algorithm>
#include <cstring>

using namespace blk;

namespace {

// A new list block taken at the end of the file, initialised and written with the given next.
int NewV1Block(blkh_t* h, uint32_t next, uint32_t* id, bool* changed) {
    // The block kind makes _BlkAllocV1 skip the free lists and take the clusters at the end of the
    // file, so no list changes while a caller is busy with one.
    int r = _BlkAllocV1(h, h->blockClusters, id, BLK_KIND_BLOCK, 1);
    if (r < 0) return r;
    if (r == BLK_WARN_HDRCHANGED) *changed = true;
    unsigned char* b = _BlkNewBlockBuffer(h, *id);
    if (!b) return BLK_ERR_NOMEM;
    std::memset(b, 0, P(h));
    BlkRecHd hd;
    hd.id = *id;
    hd.length = h->capacity;
    hd.kind = BLK_KIND_BLOCK;
    _BlkEncodeRecHd(h, hd, b);
    SetBlockCount(h, b, 0);
    // The caller must still make this block the list head with V1Set; until then only the returned
    // id leads to it.
    SetBlockNext(h, b, next);
    r = _BlkPutBlock(h, *id, b);
    return r;
}

}  // namespace

// Looks only at the head block of the first list in use that can hold n clusters. If that yields
// nothing, the area comes from the end of the file. With defer set, callers here take
// BLK_WARN_HDRCHANGED as a header change they still have to pass to FinishCounters.
int _BlkAllocV1(blkh_t* h, uint32_t n, uint32_t* id, uint8_t kind, int defer) {
    if (n == 0) return BLK_ERR_PARAMETER;
    const uint32_t S = h->smallLists;
    bool changed = false, found = false;
    int result = 0;
    if (kind != BLK_KIND_BLOCK) {
        // List k holds areas of exactly k + 1 clusters, and list S every larger one. With S = 8, n
        // = 3 starts at list 2 and n = 20 at list 8.
        uint32_t list = n - 1 < S ? n - 1 : S;
        while (list <= S && V1InUse(h, list) == 0) ++list;
        if (list <= S) {
            const uint32_t head = V1Head(h, list);
            unsigned char* b = nullptr;
            uint32_t count = 0, next = 0;
            int r = _BlkGetBlock(h, head, &b, &count, &next);
            if (r != 0) return MapRecordCodes(r);
            const bool large = list == S;
            // Bounds the stored count, so that the loops and moves below stay within the block's
            // entries.
            count = std::min(count, large ? LargeCapacity(h) : SmallCapacity(h));
            uint32_t restId = 0, restSize = 0;
            if (count == 0 && next != 0 && h->blockClusters == n) {
                // The empty head block itself is handed out.
                V1Set(h, list, 1, next);
                *id = head;
                found = changed = true;
            } else if (count > 0) {
                if (!large) {
                    // All areas in a small list have the same size, so the lowest id is chosen.
                    uint32_t best = 0;
                    for (uint32_t k = 1; k < count; ++k)
                        if (Entry(h, b, k) < Entry(h, b, best)) best = k;
                    *id = Entry(h, b, best);
                    std::memmove(b + h->recHdSize + 8 + 4 * best, b + h->recHdSize + 12 + 4 * best,
                                 std::size_t{4} * (count - best - 1));
                    SetBlockCount(h, b, --count);
                    found = true;
                    // An area from a higher list is too big: n = 3 served from list 4 (5 clusters)
                    // leaves 2 clusters at id + 3.
                    if (list + 1 > n) {
                        restId = *id + n;
                        restSize = list + 1 - n;
                    }
                } else {
                    // Best fit over (size, id) pairs: the smallest size that is at least n, ending
                    // at an exact match. best == count means none fits.
                    uint32_t best = count, bestSize = 0xFFFFFFFFu;
                    for (uint32_t k = 0; k < count; ++k) {
                        const uint32_t s = Entry(h, b, 2 * k);
                        if (s >= n && s <= bestSize) {
                            best = k;
                            bestSize = s;
                            if (s == n) break;
                        }
                    }
                    if (best < count) {
                        found = true;
                        const uint32_t areaId = Entry(h, b, 2 * best + 1);
                        *id = areaId;
                        // A rest that still belongs to the large list stays in its entry. With S =
                        // 8 and n = 5, an area of 20 becomes 15 at areaId + 5, while one of 12
                        // loses its entry and its rest of 7 is freed below.
                        if (bestSize - n > S) {
                            SetEntry(h, b, 2 * best, bestSize - n);
                            SetEntry(h, b, 2 * best + 1, areaId + n);
                        } else {
                            std::memmove(b + h->recHdSize + 8 + 8 * best,
                                         b + h->recHdSize + 16 + 8 * best,
                                         std::size_t{8} * (count - best - 1));
                            SetBlockCount(h, b, --count);
                            if (bestSize > n) {
                                restId = areaId + n;
                                restSize = bestSize - n;
                            }
                        }
                    }
                }
                if (found) {
                    // An emptied head with a successor is unlinked and its own clusters freed.
                    // When it is n clusters long it stays as head, and a later request of that
                    // size can be given the block itself.
                    if (count == 0 && next != 0 && h->blockClusters != n &&
                        h->blockClusters <= S) {
                        V1Set(h, list, 1, next);
                        changed = true;
                        r = _BlkPutBlock(h, head, b);
                        if (r == 0) {
                            r = _BlkFree(h, head, h->blockClusters, 0, 1);
                            if (r == BLK_WARN_HDRCHANGED) r = 0;
                        }
                    } else {
                        // A last block that runs empty keeps its place as head with the in-use
                        // mark cleared: allocation then passes the list by, and _BlkResizeV1 fills
                        // the block again.
                        V1Set(h, list, (count > 0 || next != 0) ? 1 : 0, head);
                        changed = true;
                        r = _BlkPutBlock(h, head, b);
                    }
                    if (r < 0) return MapRecordCodes(r);
                }
            }
            if (found && restSize > 0) {
                // Comes after the head block is written, since b is no longer needed and the list
                // no longer offers the area being split.
                r = _BlkFree(h, restId, restSize, 0, 1);
                if (r < 0) return MapRecordCodes(r);
                if (r == BLK_WARN_HDRCHANGED) changed = true;
            }
        }
    }
    if (!found) {
        // Read before the file grows: with highestUsed 40 the new area starts at 41.
        const uint32_t first = h->highestUsed + 1;
        result = TakeAtEnd(h, n);
        if (result < 0) return result;
        *id = first;
    }
    return Combine(result, FinishCounters(h, changed, defer));
}

// Frees n clusters at id, then allocates m; n = 0 only allocates and m = 0 only frees. The old
// area is listed first, so the new one may be cut from it. No contents are moved.
int _BlkResizeV1(blkh_t* h, uint32_t id, uint32_t n, uint16_t mark, uint32_t m, uint32_t* idOut,
                 int defer) {
    // The last area of the file grows in place: id 95 with n = 6 ends at highestUsed 100, so m =
    // 10 takes 4 more clusters and keeps the id. The 64-bit sum cannot wrap.
    if (n < m && n > 0 && uint64_t{id} + n - 1 == h->highestUsed) {
        const int g = TakeAtEnd(h, m - n);
        if (g < 0) return MapRecordCodes(g);
        *idOut = id;
        return g;
    }
    const uint32_t S = h->smallLists;
    bool changed = false;
    int result = 0;
    if (n > 0) {
        const uint32_t list = n - 1 < S ? n - 1 : S;
        const bool large = list == S;
        const uint32_t cap = large ? LargeCapacity(h) : SmallCapacity(h);
        uint32_t head = V1Head(h, list);
        int r = 0;
        if (head == 0) {
            r = NewV1Block(h, 0, &head, &changed);
            if (r < 0) return MapRecordCodes(r);
            changed = true;
        }
        unsigned char* b = nullptr;
        uint32_t count = 0;
        r = _BlkGetBlock(h, head, &b, &count, nullptr);
        if (r != 0) return MapRecordCodes(r);
        // Entries are added only to the head block, so a full one gets a new block in front of it.
        if (count >= cap) {
            uint32_t fresh = 0;
            r = NewV1Block(h, head, &fresh, &changed);
            if (r < 0) return MapRecordCodes(r);
            head = fresh;
            changed = true;
            r = _BlkGetBlock(h, head, &b, &count, nullptr);
            if (r != 0) return MapRecordCodes(r);
            if (h->blockIdB != head) ODAX_assert("0", "src/_blkver1", 555);
        }
        if (large) {
            SetEntry(h, b, 2 * count, n);
            SetEntry(h, b, 2 * count + 1, id);
        } else {
            SetEntry(h, b, count, id);
        }
        SetBlockCount(h, b, count + 1);
        r = _BlkPutBlock(h, head, b);
        if (r != 0) return MapRecordCodes(r);
        // Also puts a list back in use whose retained head block had run empty.
        V1Set(h, list, 1, head);
        changed = true;
        if (mark) {
            BlkRecHd hd;
            hd.id = id;
            // The smallest length that reaches into the nth cluster: 1025 for n = 3 and clusters
            // of 512 bytes.
            hd.length = (n - 1) * h->clusterSize + 1;
            hd.kind = BLK_KIND_FREE;
            r = _BlkWriteRecHd(h, &hd);
            if (r != 0) return MapRecordCodes(r);
        }
    }
    if (m != 0) {
        int r = _BlkAllocV1(h, m, idOut, BLK_KIND_RECORD, 1);
        if (r < 0) return MapRecordCodes(r);
        if (r == BLK_WARN_HDRCHANGED)
            changed = true;
        else
            result = Combine(result, r);
    }
    const int f = FinishCounters(h, changed, defer);
    if (f < 0) return MapRecordCodes(f);
    return Combine(result, f);
}
