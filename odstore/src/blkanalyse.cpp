// Block-file analysis.

#include <odstore/blkanalyse.h>

#include "blk_p.h"

#include <algorithm>
#include <new>

using namespace blk;

namespace {

// The list stores pointers, so key and element are both addresses of a pointer. The ids are
// widened to 64 bits before the subtraction: for 1 and 4294967295 a 32-bit difference would wrap
// and give the wrong order.
int CompareItems(const OdVArray*, const void* key, const void* element) {
    const auto* a = *static_cast<BlkAnalyseItem* const*>(key);
    const auto* b = *static_cast<BlkAnalyseItem* const*>(element);
    const int64_t d = int64_t{a->firstId} - int64_t{b->firstId};
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// The low 28 bits name the kind. CheckPass tests items again after it has set marks in the same
// word, so the top four bits stay out of the comparison.
bool IsFree(uint32_t flags) {
    const uint32_t f = flags & 0x0FFFFFFF;
    return f == BLKANA_SMALLFREE || f == BLKANA_LARGEFREE;
}
bool IsRecordPart(uint32_t flags) {
    const uint32_t f = flags & 0x0FFFFFFF;
    return f == BLKANA_RECORD || f == BLKANA_HEAD || f == BLKANA_TAIL;
}
bool IsListBlock(uint32_t flags) { return (flags & 0x0FFFFFFF) == BLKANA_LISTBLOCK; }
bool IsLarge(uint32_t flags) { return (flags & 0x0FFFFFFF) == BLKANA_LARGEFREE; }

}  // namespace

BlkAnaList::BlkAnaList(uint32_t capacity)
    : SortList(sizeof(BlkAnalyseItem*), &CompareItems, capacity),
      key(new (std::nothrow) BlkAnalyseItem()) {}

// The list owns its items, so they are deleted while the pointers can still be read, before Clear
// drops them.
BlkAnaList::~BlkAnaList() {
    for (uint32_t i = 0; i < GetCount(); ++i) delete At(i);
    Clear();
    delete key;
}

BlkAnalyseItem* BlkAnaList::At(uint32_t index) {
    BlkAnalyseItem* item = nullptr;
    if (Get(index, &item) != 0) return nullptr;
    return item;
}

// When the list cannot be allocated the object still exists with a null list: GetNum then gives 0,
// Get an index error, SortInsert an out-of-memory error, and BlkAnalyse returns -1.
BlkAnalyseObj::BlkAnalyseObj(int32_t capacity)
    : list(new (std::nothrow) BlkAnaList(capacity > 0 ? static_cast<uint32_t>(capacity) : 0)) {}

BlkAnalyseObj::~BlkAnalyseObj() { delete list; }

uint32_t BlkAnalyseObj::GetNum() const { return list ? list->GetCount() : 0; }

int BlkAnalyseObj::Get(BlkAnalyseItem** item, uint32_t index) const {
    if (!list) return ODVA_ERR_INDEX;
    return list->Get(index, item);
}

// Lower-bound search: it ends at the first item whose id is not below firstId, so *position is the
// insertion point even when -1 is returned. With ids 5, 9, 9, 12 a search for 9 ends at index 1,
// the first of the equals.
int BlkAnalyseObj::Search(uint32_t firstId, BlkAnalyseItem** item, uint32_t* position) const {
    uint32_t lo = 0, hi = GetNum();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (list->At(mid)->firstId < firstId)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (position) *position = lo;
    if (lo < GetNum() && list->At(lo)->firstId == firstId) {
        if (item) *item = list->At(lo);
        return 0;
    }
    return -1;
}

// Takes ownership of the item: each error path deletes it, so a caller must not touch it after a
// failure.
int BlkAnalyseObj::SortInsert(BlkAnalyseItem* item, uint32_t* position, int unique) {
    if (!list || !item) {
        delete item;
        return ODVA_ERR_NOMEM;
    }
    // The record pass meets the records in file order: an item behind the last one goes to the
    // end without a search.
    uint32_t at = GetNum();
    int found = -1;
    // An id equal to the last one is searched too; otherwise the unique check would miss that
    // duplicate.
    if (at > 0 && list->At(at - 1)->firstId >= item->firstId)
        found = Search(item->firstId, nullptr, &at);
    if (found == 0 && unique) {
        delete item;
        return -506;
    }
    const int r = list->Insert(at, &item);
    if (r != 0) {
        delete item;
        return r;
    }
    if (position) *position = at;
    return 0;
}

namespace {

// Duplicates are let in on purpose: two areas with the same first id must both be listed for
// CheckPass to see the overlap.
int AddItem(BlkAnalyseObj* a, uint32_t first, uint32_t clusters, uint32_t flags, uint32_t bytes,
            uint32_t rel1, uint32_t rel2) {
    auto* item = new (std::nothrow) BlkAnalyseItem{first, clusters, flags, bytes, rel1, rel2};
    if (!item) return BLK_ERR_NOMEM;
    return a->SortInsert(item, nullptr, 0);
}

int FreeStorePass(blkh_t* h, BlkAnalyseObj* a) {
    if (h->version != 1) return BLK_ERR_VERSION;
    const uint32_t S = h->smallLists;
    for (uint32_t list = 0; list <= S; ++list) {
        const bool large = list == S;
        const uint32_t cap = large ? LargeCapacity(h) : SmallCapacity(h);
        uint32_t prev = 0, guard = 0;
        bool firstBlock = true;
        // The guard ends the walk when a damaged chain runs in a circle, since a chain cannot have
        // more blocks than the file has used clusters.
        for (uint32_t cur = V1Head(h, list); cur != 0 && guard++ <= h->highestUsed;) {
            unsigned char* b = nullptr;
            uint32_t count = 0, next = 0;
            int r = _BlkGetBlock(h, cur, &b, &count, &next);
            if (r != 0) return r;
            // A count above the capacity would read past the entries. The rest of this chain is
            // skipped and the next list goes on.
            if (count > cap) break;
            r = AddItem(a, cur, h->blockClusters, BLKANA_LISTBLOCK, P(h), prev, next);
            if (r != 0) return r;
            ++a->listBlocks;
            a->listedEntries += count;
            if (large) {
                ++a->largeListBlocks;
                a->largeEntries += count;
            }
            for (uint32_t i = 0; i < count; ++i) {
                // The block buffer may move while items are inserted: read the entry again.
                r = _BlkGetBlock(h, cur, &b, nullptr, nullptr);
                if (r != 0) return r;
                // Small lists store bare ids, and the size follows from the list number: list 4
                // holds areas of 5 clusters. The large list stores pairs of size and id.
                const uint32_t size = large ? Entry(h, b, 2 * i) : list + 1;
                const uint32_t id = large ? Entry(h, b, 2 * i + 1) : Entry(h, b, i);
                r = AddItem(a, id, size, large ? BLKANA_LARGEFREE : BLKANA_SMALLFREE,
                            size * h->clusterSize, cur, 0);
                if (r != 0) return r;
                a->listedClusters += size;
                if (large && !firstBlock) a->continuedClusters += size;
            }
            firstBlock = false;
            prev = cur;
            cur = next;
        }
    }
    return 0;
}

int RecordPass(blkh_t* h, BlkAnalyseObj* a) {
    const uint32_t high = h->highestUsed;
    Progress progress{h};
    for (uint32_t id = 1; id <= high; ++id) {
        const double unit = high ? 0.01 * high : 0.01;
        if (progress.Report(static_cast<int>(id / unit)) != 0) return BLK_ERR_STOPPED;
        BlkRecHd hd;
        // Each cluster number is tried as a record start; one without a readable record header is
        // passed over and is no error.
        if (_BlkReadRecHd(h, id, &hd) != 0 || !(hd.kind & BLK_KIND_RECORD)) continue;
        const uint32_t clusters = RecClusters(h, hd.kind, hd.length);
        int r;
        if (hd.tail == 0 || clusters == 1) {
            r = AddItem(a, id, clusters, BLKANA_RECORD, hd.length, 0, 0);
        } else {
            // A split record gives two items that refer to each other. With id 10, 7 clusters and
            // tail 40, the head covers cluster 10 and the tail clusters 40 to 45.
            r = AddItem(a, id, 1, BLKANA_HEAD, hd.length, 0, hd.tail);
            if (r == 0) r = AddItem(a, hd.tail, clusters - 1, BLKANA_TAIL, hd.length, id, 0);
        }
        if (r != 0) return r;
    }
    progress.Done();
    return 0;
}

int CheckPass(BlkAnalyseObj* a, bool addGaps) {
    // The unit is still 0 when neither the caller nor the free-store pass set it; the ratio is
    // then 1 instead of a division by zero.
    const uint32_t ratio = a->unit ? std::max<uint32_t>(a->doubleUnit / a->unit, 1) : 1;
    BlkAnalyseItem* prev = nullptr;
    bool inRun = false, runHasLarge = false;
    for (uint32_t i = 0; i < a->GetNum(); ++i) {
        BlkAnalyseItem* cur = nullptr;
        a->Get(&cur, i);
        if (prev) {
            const uint64_t prevEnd = uint64_t{prev->firstId} + prev->clusters;
            if (cur->firstId < prevEnd) {
                cur->flags |= BLKANA_STARTS_INSIDE;
                prev->flags |= BLKANA_OVERLAPPED;
                if ((IsFree(cur->flags) && IsFree(prev->flags)) ||
                    (IsListBlock(cur->flags) && IsListBlock(prev->flags)))
                    ++a->freeOverlaps;
                else if (IsRecordPart(cur->flags) && IsRecordPart(prev->flags))
                    ++a->recordOverlaps;
                else
                    ++a->mixedOverlaps;
                ++a->overlaps;
            } else if (addGaps && cur->firstId > prevEnd) {
                const uint32_t first = static_cast<uint32_t>(prevEnd);
                // With the previous item at 10 for 3 clusters and the current one at 20, the gap
                // starts at 13 and has 7 clusters.
                const uint32_t n = cur->firstId - first;
                const int r = AddItem(a, first, n, BLKANA_GAP, 0, 0, 0);
                if (r != 0) return r;
                ++a->gaps;
                a->gapClusters += n;
                // The gap stands at index i now; the current item follows it.
                a->Get(&prev, i);
                // The next round meets the same current item again, now directly behind the gap.
                // Leaving before the sums below keeps it from being counted twice.
                inRun = false;
                continue;
            }
        }
        if (IsLarge(cur->flags)) {
            a->largeFreeClusters += cur->clusters;
            // With a ratio of 2 and a limit of 10, an area of 21 clusters still passes (21 / 2 =
            // 10) and one of 22 is oversized.
            if (cur->clusters / ratio > a->smallLimit) a->oversizedFreeClusters += cur->clusters;
        }
        if (prev && IsFree(cur->flags) && IsFree(prev->flags) &&
            cur->firstId == uint64_t{prev->firstId} + prev->clusters) {
            cur->flags |= BLKANA_ADJACENT_FREE;
            // The first pair of a run counts both items, each later neighbour one more: three free
            // areas in a row give 3 items and 1 run.
            if (!inRun) {
                a->adjacentFreeItems += 2;
                ++a->adjacentRuns;
                inRun = true;
                runHasLarge = false;
                if (IsLarge(prev->flags)) {
                    ++a->adjacentLargeItems;
                    runHasLarge = true;
                    ++a->adjacentLargeRuns;
                }
            } else {
                ++a->adjacentFreeItems;
            }
            if (IsLarge(cur->flags)) {
                ++a->adjacentLargeItems;
                if (!runHasLarge) {
                    runHasLarge = true;
                    ++a->adjacentLargeRuns;
                }
            }
        } else {
            inRun = false;
        }
        prev = cur;
    }
    return 0;
}

}  // namespace

int BlkAnalyse(blkh_t* h, BlkAnalyseObj* a, uint32_t options) {
    if (!h || !a || !a->list) return -1;
    if (options == 0)
        options = BLKANA_FREESTORE_PASS | BLKANA_RECORD_PASS | BLKANA_CHECK_PASS | BLKANA_ADD_GAPS;
    int result = 0;
    int r = LoadHeader(h);
    if (r != 0) return Fail(h, r);
    if (options & BLKANA_FREESTORE_PASS) {
        if (h->mode & (BLK_RAW | BLK_OLDFORMAT)) return 0;
        if (!a->unit) a->unit = h->clusterSize;
        if (!a->doubleUnit) a->doubleUnit = 2 * a->unit;
        if (!a->smallLimit) a->smallLimit = h->smallLists;
        result = FreeStorePass(h, a);
        // A version error is not final here. The record pass replaces it with its own result;
        // without that pass it skips the check and is returned at the end.
        if (result < 0 && result != BLK_ERR_VERSION) return Fail(h, result);
    }
    if (options & BLKANA_RECORD_PASS) {
        result = RecordPass(h, a);
        if (result < 0) return Fail(h, result);
    }
    if ((options & BLKANA_CHECK_PASS) && result >= 0 && a->GetNum() > 0) {
        r = CheckPass(a, (options & BLKANA_ADD_GAPS) != 0);
        if (r < 0) return Fail(h, r);
    }
    return result < 0 ? Fail(h, result) : result;
}
