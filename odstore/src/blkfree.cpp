// Free store of block files, versions 2 and 3: a pool of empty free-store blocks, 63 small lists
// of areas of 1 to 63 clusters and six large classes of slot chains, with best fit, take-over of a
// following free area, growth at the end and the compaction step.

#include "blk_p.h"

#include <odstore/bks.h>
#include <odstore/tbfile.h>
#include <odstore/transact.h>
#include <odstore/ftrans.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace blk;

namespace blk {

// Makes room for n clusters behind the highest used one, growing in whole steps. With a step of 8,
// highestUsed 100, dataClusters 103 and n 12, 9 clusters are missing and the file grows by 16.
// highestUsed itself is left to TakeAtEnd.
int GrowFile(blkh_t* h, uint32_t n) {
    const uint32_t step = std::max<uint32_t>(1, (uint32_t{h->growSize} * 512) / h->clusterSize);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint64_t want = uint64_t{h->highestUsed} + n;
        // Tested again in each attempt: after another handle's growth is taken over, the space may
        // already be enough.
        if (want <= h->dataClusters) return 0;
        const uint64_t need = want - h->dataClusters;
        const uint64_t amount64 = (need + step - 1) / step * step;
        // Cluster numbers have 32 bits, so growth that would reach their end is reported as a full
        // disk before the file is touched.
        if (amount64 + h->dataClusters + h->headerClusters >= 0xFFFFFFFFu) return BKS_ERR_DISK_FULL;
        const uint32_t amount = static_cast<uint32_t>(amount64);
        uint32_t next = h->headerClusters + h->dataClusters + 1;
        int r = TbGrow(h->file, &next, amount);
        if (r == 0) {
            h->dataClusters += amount;
            return 0;
        }
        if (r == TB_ERR_GROW_AT) {
            // Another handle grew the file: take its real end and ask again.
            h->dataClusters = next - 1 - h->headerClusters;
            continue;
        }
        if (r == BKS_ERR_DISK_FULL) {
            // A call with amount 0 only asks for the real end of the file. TakeAtEnd needs the
            // corrected dataClusters to decide whether the request fits in spite of the full disk.
            uint32_t probe = 0;
            if (TbGrow(h->file, &probe, 0) == TB_ERR_GROW_AT && probe > h->headerClusters)
                h->dataClusters = probe - 1 - h->headerClusters;
        }
        return r;
    }
    return BKS_ERR_DISK_FULL;
}

// Hands out the n clusters behind highestUsed. The caller must note highestUsed + 1 beforehand, as
// that is where the run starts. On an error highestUsed is unchanged; a disk-full warning means
// the clusters were taken.
int TakeAtEnd(blkh_t* h, uint32_t n) {
    int g = 0;
    if (uint64_t{h->highestUsed} + n > h->dataClusters) {
        g = GrowFile(h, n);
        if (g == BKS_ERR_DISK_FULL && uint64_t{h->highestUsed} + n <= h->dataClusters)
            g = BLK_WARN_DISKFULL;
        if (g < 0) return g;
    }
    h->highestUsed += n;
    return g;
}

}  // namespace blk

namespace {

// Returns a block to the pool: count 0, next the pool head, written, new pool head.
int ReturnToPool(blkh_t* h, uint32_t id, unsigned char* buffer, bool* changed) {
    SetBlockCount(h, buffer, 0);
    SetBlockNext(h, buffer, Head(h, BLK_POOL));
    // The head moves only after the block is written, so that a failed write leaves the pool chain
    // as it was. The old next link is overwritten here: callers that still need it must read it
    // first.
    const int r = _BlkPutBlock(h, id, buffer);
    if (r != 0) return r;
    SetHead(h, BLK_POOL, id);
    *changed = true;
    return 0;
}

// The block carries its own id and the block kind in its record header. _BlkFindArea and
// _BlkRemoveArea compare both before they believe that a number leads to a free-store block.
void InitBlockImage(blkh_t* h, unsigned char* b, uint32_t id) {
    std::memset(b, 0, P(h));
    BlkRecHd hd;
    hd.id = id;
    hd.length = h->capacity;
    hd.kind = BLK_KIND_BLOCK;
    _BlkEncodeRecHd(h, hd, b);
}

// Takes a free-store block for a list: from the pool, or ten new blocks at the end of the file.
// The block's image (count 0, next 0) is in *buffer, not yet written. A refill that met a full
// disk but still fitted (+313) pools its blocks like any other and reports +313.
int NewBlock(blkh_t* h, uint32_t* id, unsigned char** buffer, bool* changed) {
    uint32_t pool = Head(h, BLK_POOL);
    int result = 0;
    if (pool == 0) {
        uint32_t first = 0;
        const uint32_t bc = h->blockClusters;
        // The block kind makes _BlkAlloc skip the search of the free store. Without that, a refill
        // could split an area, list its rest and ask for a new block again in the middle of this
        // call.
        int r = h->version == 1 ? _BlkAllocV1(h, 10 * bc, &first, BLK_KIND_BLOCK, 1)
                                : _BlkAlloc(h, 10 * bc, &first, BLK_KIND_BLOCK, 1);
        if (r < 0) return r;
        if (r == BLK_WARN_DISKFULL) result = r;
        std::vector<unsigned char> image(P(h));
        // Counting down leaves the lowest block at the pool head. With 2 clusters a block and
        // first 101, blocks 119 down to 103 are pooled, 103 becomes the head and 101 goes to the
        // caller.
        for (uint32_t k = 9; k >= 1; --k) {
            const uint32_t bid = first + k * bc;
            InitBlockImage(h, image.data(), bid);
            r = ReturnToPool(h, bid, image.data(), changed);
            if (r != 0) return r;
        }
        unsigned char* b = _BlkNewBlockBuffer(h, first);
        if (!b) return BLK_ERR_NOMEM;
        InitBlockImage(h, b, first);
        *id = first;
        *buffer = b;
        *changed = true;
        return result;
    }
    unsigned char* b = nullptr;
    uint32_t next = 0;
    int r = _BlkGetBlock(h, pool, &b, nullptr, &next);
    if (r != 0) return r;
    // The block has left the pool in the header but its cleared image is only in the buffer. The
    // caller must fill it, write it and link it.
    SetHead(h, BLK_POOL, next);
    SetBlockCount(h, b, 0);
    SetBlockNext(h, b, 0);
    *id = pool;
    *buffer = b;
    *changed = true;
    return 0;
}

// Closes the hole by moving the later entries down, which keeps their order. Width is 1 for bare
// ids and 2 for pairs of size and id: removing index 1 of 5 pairs moves 3 pairs, 24 bytes. Only
// the buffer changes; the caller writes the block.
void RemoveEntryAt(blkh_t* h, unsigned char* b, uint32_t index, uint32_t width) {
    // The stored count may be damaged: never move more entries than the block can hold.
    const uint32_t count = std::min(BlockCount(h, b), width == 1 ? SmallCapacity(h) : LargeCapacity(h));
    // Also keeps count - index - 1 below from wrapping around.
    if (index >= count) return;
    unsigned char* base = b + h->recHdSize + 8;
    std::memmove(base + 4 * width * index, base + 4 * width * (index + 1),
                 std::size_t{4} * width * (count - index - 1));
    SetBlockCount(h, b, count - 1);
}

// Slot table of a large class: sets the chain head of a slot, making or dropping the table.
int UpdateSlot(blkh_t* h, uint32_t cls, uint32_t slot, uint32_t newHead, bool* changed) {
    if (cls > 5 || slot >= SlotCount(cls)) return -1;
    uint32_t table = Head(h, BLK_CLASS_HEAD + cls);
    unsigned char* b = nullptr;
    if (table == 0) {
        if (newHead == 0) return 0;
        int r = NewBlock(h, &table, &b, changed);
        if (r < 0) return r;
        // A pooled block keeps its old entries, as only count and next are reset. In a slot table
        // they would be taken for chain heads, so the whole entry space is cleared.
        std::memset(b + h->recHdSize + 8, 0, P(h) - h->recHdSize - 8);
        SetHead(h, BLK_CLASS_HEAD + cls, table);
    } else {
        int r = _BlkGetBlock(h, table, &b, nullptr, nullptr);
        if (r != 0) return r;
    }
    const uint32_t old = Entry(h, b, slot);
    uint32_t count = BlockCount(h, b);
    // In a slot table the count is the number of slots in use, not a fill level. Replacing one
    // chain head by another leaves it alone.
    if (old == 0 && newHead != 0) ++count;
    if (old != 0 && newHead == 0 && count > 0) --count;
    SetBlockCount(h, b, count);
    SetEntry(h, b, slot, newHead);
    // A table without a used slot is given up, so a class head of 0 means that the class is empty.
    // SearchFree skips such classes without reading a block.
    if (count == 0) {
        SetHead(h, BLK_CLASS_HEAD + cls, 0);
        *changed = true;
        return ReturnToPool(h, table, b, changed);
    }
    return _BlkPutBlock(h, table, b);
}

// A result of 0 stands for a missing table, an empty slot or a failed read; only *error tells the
// last one apart, so callers check it before they use the result.
uint32_t SlotHead(blkh_t* h, uint32_t cls, uint32_t slot, int* error) {
    *error = 0;
    const uint32_t table = Head(h, BLK_CLASS_HEAD + cls);
    if (table == 0) return 0;
    unsigned char* b = nullptr;
    *error = _BlkGetBlock(h, table, &b, nullptr, nullptr);
    if (*error != 0) return 0;
    return Entry(h, b, slot);
}

// Lists the area (id, n) in its list and writes its tag.
int ListArea(blkh_t* h, uint32_t id, uint32_t n, bool* changed) {
    // Small areas have one list per size with its head in the file header; larger ones are found
    // through class, slot table and chain.
    const bool small = n <= BLK_SMALL_LISTS;
    const uint32_t cls = small ? 0 : ClassOf(n);
    const uint32_t slot = small ? 0 : SlotOf(n, cls);
    int r = 0;
    uint32_t head = small ? Head(h, n) : SlotHead(h, cls, slot, &r);
    if (r != 0) return r;
    const uint32_t cap = small ? SmallCapacity(h) : LargeCapacity(h);
    unsigned char* b = nullptr;
    uint32_t block = head;
    int result = 0;
    if (head != 0) {
        r = _BlkGetBlock(h, head, &b, nullptr, nullptr);
        if (r != 0) return r;
    }
    // Only the first block of a chain is tried. When it is full, a new one goes in front of it, so
    // an insertion does not depend on the length of the chain.
    if (head == 0 || BlockCount(h, b) >= cap) {
        r = NewBlock(h, &block, &b, changed);
        if (r < 0) return r;
        result = r;
        SetBlockNext(h, b, head);
    }
    const uint32_t count = BlockCount(h, b);
    if (small) {
        SetEntry(h, b, count, id);
    } else {
        SetEntry(h, b, 2 * count, n);
        SetEntry(h, b, 2 * count + 1, id);
    }
    SetBlockCount(h, b, count + 1);
    // The block is written before a list head or slot refers to it.
    r = _BlkPutBlock(h, block, b);
    if (r != 0) return r;
    AddCounters(h, n);
    if (block != head) {
        if (small) {
            SetHead(h, n, block);
            *changed = true;
        } else {
            r = UpdateSlot(h, cls, slot, block, changed);
            if (r != 0) return r;
        }
    }
    if (h->version >= 2) {
        // The tag names the block that holds the entry. _BlkResize later reads it from the area
        // itself and can remove the entry without searching the chain.
        r = WriteFreeTag(h, id, n, block);
        if (r != 0) return r;
    }
    return result;
}

// Best fit in a chain of large-entry blocks.
int BestFit(blkh_t* h, uint32_t* head, uint32_t n, bool* found, uint32_t* size, uint32_t* id,
            bool* changed) {
    *found = false;
    // The search is bounded: it stops at an exact fit, after three blocks with entries, or once 50
    // or more entries were examined. The result is therefore the best of the part examined, not of
    // the whole chain.
    uint32_t prev = 0, cur = *head, withEntries = 0, examined = 0;
    uint32_t bestBlock = 0, bestIndex = 0, bestSize = 0xFFFFFFFFu, bestId = 0;
    bool exact = false;
    while (cur != 0 && withEntries < 3 && examined <= 49 && !exact) {
        unsigned char* b = nullptr;
        uint32_t count = 0, next = 0;
        int r = _BlkGetBlock(h, cur, &b, &count, &next);
        if (r != 0) return r;
        if (count == 0) {
            // Empty blocks met on the way are unlinked. The next link was read above, because
            // ReturnToPool points the block into the pool.
            r = ReturnToPool(h, cur, b, changed);
            if (r != 0) return r;
            if (prev == 0) {
                *head = next;
            } else {
                unsigned char* pb = nullptr;
                // The buffer of the previous block is fetched again, as other blocks have been
                // read since.
                r = _BlkGetBlock(h, prev, &pb, nullptr, nullptr);
                if (r != 0) return r;
                SetBlockNext(h, pb, next);
                r = _BlkPutBlock(h, prev, pb);
                if (r != 0) return r;
            }
            cur = next;
            continue;
        }
        count = std::min(count, LargeCapacity(h));
        ++withEntries;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t s = Entry(h, b, 2 * i);
            // Among equal sizes the later entry wins: for n 65 and sizes 90, 70, 80, 70 the last
            // one is taken. For n 70 the scan ends at the first 70, which is exact.
            if (s >= n && s <= bestSize) {
                bestSize = s;
                bestId = Entry(h, b, 2 * i + 1);
                bestBlock = cur;
                bestIndex = i;
                if (s == n) {
                    exact = true;
                    break;
                }
            }
        }
        examined += count;
        prev = cur;
        cur = next;
    }
    // Even without a hit *head may have moved past empty blocks, so the caller must compare it
    // with the old value.
    if (bestBlock == 0) return 0;
    unsigned char* b = nullptr;
    uint32_t next = 0;
    int r = _BlkGetBlock(h, bestBlock, &b, nullptr, &next);
    if (r != 0) return r;
    RemoveEntryAt(h, b, bestIndex, 2);
    // An emptied block is unlinked at once only at the head, where no predecessor has to be
    // rewritten. Elsewhere it stays with count 0 until a later walk meets it.
    if (BlockCount(h, b) == 0 && bestBlock == *head) {
        *head = next;
        r = ReturnToPool(h, bestBlock, b, changed);
    } else {
        r = _BlkPutBlock(h, bestBlock, b);
    }
    if (r != 0) return r;
    *found = true;
    *size = bestSize;
    *id = bestId;
    return 0;
}

// The first small list from `from` on whose head is not 0, or BLK_SMALL_LISTS + 1 when all are
// empty. A zero head reads the same in either byte order, so the heads are tested as stored,
// 64 bytes (16 heads) at a time: an allocation from an empty store passes all of them in four
// rounds. The last round takes the 64 bytes before the end, which may reach back over heads
// tested already or below `from`: a head there that is not 0 only sends the search on to the
// heads one by one from where it stands, which finds the same answer.
uint32_t FirstSmallListInUse(const blkh_t* h, uint32_t from) {
    const unsigned char* heads = h->header + BLK_HEADS_OFFSET;
    const unsigned char* end = heads + 4 * (BLK_SMALL_LISTS + 1);
    // A start beyond the last list is clamped to the end, so that both loops are skipped and
    // BLK_SMALL_LISTS + 1 comes back.
    const unsigned char* p = heads + 4 * std::min<uint32_t>(from, BLK_SMALL_LISTS + 1);
    static_assert(4 * (BLK_SMALL_LISTS + 1) >= 64, "the heads fill one round at least");
    while (p < end) {
        // From list 60, p is at byte 240 and the round covers bytes 192 to 255, heads 48 to 63. A
        // used head 50 ends this loop, and the next one still starts at 60.
        const unsigned char* round = std::min(p, end - 64);
        uint64_t any = 0;
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            uint64_t word;
            std::memcpy(&word, round + 8 * k, 8);
            any |= word;
        }
        if (any != 0) break;
        p = round + 64;
    }
    for (uint32_t head; p < end; p += 4) {
        std::memcpy(&head, p, 4);
        if (head != 0) break;
    }
    return static_cast<uint32_t>((p - heads) / 4);
}

// Searches the free store for n clusters; a larger area's rest is released again.
int SearchFree(blkh_t* h, uint32_t n, uint32_t* id, bool* found, bool* changed) {
    *found = false;
    uint32_t areaId = 0, areaSize = 0;
    // Starts with the list of exactly n clusters and goes up, so the first hit is the smallest
    // small area that fits. For n above 63 the loop does not run.
    for (uint32_t i = FirstSmallListInUse(h, std::max<uint32_t>(n, 1));
         i <= BLK_SMALL_LISTS && !*found; i = FirstSmallListInUse(h, i + 1)) {
        uint32_t head = Head(h, i);
        while (head != 0) {
            unsigned char* b = nullptr;
            uint32_t count = 0, next = 0;
            int r = _BlkGetBlock(h, head, &b, &count, &next);
            if (r != 0) return r;
            count = std::min(count, SmallCapacity(h));
            if (count > 0) {
                // The lowest id in the block is taken, which draws allocations towards the start
                // of the file.
                uint32_t best = 0;
                for (uint32_t k = 1; k < count; ++k)
                    if (Entry(h, b, k) < Entry(h, b, best)) best = k;
                areaId = Entry(h, b, best);
                areaSize = i;
                RemoveEntryAt(h, b, best, 1);
                *found = true;
            }
            // True for a block just emptied as well as for one found empty. In the second case the
            // loop goes on with the next block of the same list.
            if (BlockCount(h, b) == 0) {
                r = ReturnToPool(h, head, b, changed);
                if (r != 0) return r;
                SetHead(h, i, next);
                head = next;
            } else {
                r = _BlkPutBlock(h, head, b);
                if (r != 0) return r;
            }
            if (*found) break;
        }
    }
    for (uint32_t k = ClassOf(n); k < 6 && !*found; ++k) {
        if (Head(h, BLK_CLASS_HEAD + k) == 0) continue;
        // Only the class of n itself starts at the slot of n; in higher classes each slot can hold
        // a fitting area. BestFit still compares the sizes.
        const uint32_t firstSlot = (k == ClassOf(n)) ? SlotOf(n, k) : 0;
        for (uint32_t s = firstSlot; s < SlotCount(k) && !*found; ++s) {
            int r = 0;
            uint32_t chain = SlotHead(h, k, s, &r);
            if (r != 0) return r;
            if (chain == 0) continue;
            const uint32_t old = chain;
            r = BestFit(h, &chain, n, found, &areaSize, &areaId, changed);
            if (r != 0) return r;
            // The chain head may have changed without a hit, so this does not depend on *found.
            if (chain != old) {
                r = UpdateSlot(h, k, s, chain, changed);
                if (r != 0) return r;
            }
            // UpdateSlot may have dropped the table with its last chain; the remaining slots are
            // then empty.
            if (Head(h, BLK_CLASS_HEAD + k) == 0) break;
        }
    }
    if (!*found) return 0;
    // The area leaves the free store; a rest returns to it as an area of its own.
    RemoveCounters(h, areaSize);
    *id = areaId;
    // The front part is used and the rest is freed: for n 10, an area at 200 with 14 clusters
    // gives id 200 and frees 4 clusters from 210. Deferring leaves the header to the caller, which
    // is told through *changed.
    if (areaSize > n) {
        int r = _BlkFree(h, areaId + n, areaSize - n, 0, 1);
        if (r < 0) return r;
        if (r == BLK_WARN_HDRCHANGED) *changed = true;
        // This is a warning, not a failure: *id and *found are already set and the allocation
        // stands.
        if (r == BLK_WARN_DISKFULL) return r;
    }
    return 0;
}

}  // namespace

// Takes clusters from the free store first and from the end of the file when nothing fits.
// Free-store blocks go straight to the end. *id is valid for results of 0 and above.
int _BlkAlloc(blkh_t* h, uint32_t n, uint32_t* id, uint8_t kind, int defer) {
    if (h->version == 1) return _BlkAllocV1(h, n, id, kind, defer);
    if (n == 0) return BLK_ERR_PARAMETER;
    bool changed = false, found = false;
    int search = 0;
    if (kind != BLK_KIND_BLOCK) {
        search = SearchFree(h, n, id, &found, &changed);
        if (search < 0) return MapRecordCodes(search);
    }
    int result = search;
    if (!found) {
        // Noted before TakeAtEnd moves highestUsed.
        const uint32_t first = h->highestUsed + 1;
        const int g = TakeAtEnd(h, n);
        if (g < 0) return g;
        *id = first;
        if (g != 0 && result == 0) result = g;
    }
    const int f = FinishCounters(h, changed, defer);
    return Combine(result, f);
}

// Looks up an area without changing anything. With a startBlock only that block is read; otherwise
// the chain for the size is walked. "Not there" is a result of 0 with *found 0; other values are
// read errors.
int _BlkFindArea(blkh_t* h, uint32_t id, uint32_t size, uint16_t* found, uint32_t* block,
                 uint32_t startBlock) {
    *found = 0;
    const bool small = size <= BLK_SMALL_LISTS;
    auto scan = [&](uint32_t bid, uint32_t* next, bool check) -> int {
        unsigned char* b = nullptr;
        uint32_t count = 0;
        // An impossible block number counts as no match. *next stays 0, which also ends the chain
        // walk.
        if (bid == 0 || bid > h->highestUsed) return 0;
        int r = _BlkGetBlock(h, bid, &b, &count, next);
        if (r != 0) return r;
        // A block number given by the caller may be out of date, so the block must prove by id,
        // kind and count that it holds entries. Blocks reached through a chain are not tested this
        // way.
        if (check) {
            BlkRecHd hd;
            _BlkDecodeRecHd(h, b, &hd);
            const uint32_t cap = small ? SmallCapacity(h) : LargeCapacity(h);
            if (hd.id != bid || hd.kind != BLK_KIND_BLOCK || count < 1 || count > cap) return 0;
        }
        count = std::min(count, small ? SmallCapacity(h) : LargeCapacity(h));
        for (uint32_t i = 0; i < count; ++i) {
            const bool match = small ? Entry(h, b, i) == id
                                     : Entry(h, b, 2 * i) == size && Entry(h, b, 2 * i + 1) == id;
            if (match) {
                *found = 1;
                *block = bid;
                return 0;
            }
        }
        return 0;
    };
    if (startBlock != 0) {
        uint32_t next = 0;
        return scan(startBlock, &next, true);
    }
    uint32_t cur = 0;
    if (small) {
        cur = Head(h, size);
    } else {
        int r = 0;
        cur = SlotHead(h, ClassOf(size), SlotOf(size, ClassOf(size)), &r);
        if (r != 0) return r;
    }
    uint32_t guard = 0;
    // The guard stops a chain that runs in a circle.
    while (cur != 0 && !*found && guard++ <= h->highestUsed) {
        uint32_t next = 0;
        int r = scan(cur, &next, false);
        if (r != 0) return r;
        cur = next;
    }
    return 0;
}

// Treats the block number as a hint: when block or entry do not match, it returns 0 with *found 0
// and changes nothing. The caller then goes on without joining the areas.
int _BlkRemoveArea(blkh_t* h, uint32_t id, uint32_t size, uint32_t block, uint16_t* found) {
    *found = 0;
    if (block == 0 || uint64_t{block} + h->blockClusters - 1 > h->highestUsed) return 0;
    const bool small = size <= BLK_SMALL_LISTS;
    unsigned char* b = nullptr;
    uint32_t count = 0;
    int r = _BlkGetBlock(h, block, &b, &count, nullptr);
    if (r != 0) return r;
    BlkRecHd hd;
    _BlkDecodeRecHd(h, b, &hd);
    const uint32_t cap = small ? SmallCapacity(h) : LargeCapacity(h);
    if (hd.id != block || hd.kind != BLK_KIND_BLOCK || count < 1 || count > cap) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const bool match = small ? Entry(h, b, i) == id
                                 : Entry(h, b, 2 * i) == size && Entry(h, b, 2 * i + 1) == id;
        if (!match) continue;
        RemoveEntryAt(h, b, i, small ? 1 : 2);
        // The block may be empty now and stays in its chain, since its predecessor is not known
        // here. SearchFree, BestFit or the compaction step returns it to the pool later.
        r = _BlkPutBlock(h, block, b);
        if (r != 0) return r;
        RemoveCounters(h, size);
        *found = 1;
        return 0;
    }
    return 0;
}

// Freeing is a resize to 0 clusters: no new run is allocated, so the output id is not set. A free
// area behind the run is joined in the same way as on a resize.
int _BlkFree(blkh_t* h, uint32_t id, uint32_t size, uint16_t mark, int defer) {
    uint32_t unused = 0;
    return _BlkResize(h, id, size, mark, 0, &unused, defer);
}

// Gives up a run of n clusters and provides one of m. It grows in place at the end of the file or
// into the following free area; otherwise the old run is listed and m clusters are allocated.
// *idOut may differ from id, also when the run shrinks.
int _BlkResize(blkh_t* h, uint32_t id, uint32_t n, uint16_t mark, uint32_t m, uint32_t* idOut,
               int defer) {
    if (h->version == 1) return _BlkResizeV1(h, id, n, mark, m, idOut, defer);
    bool changed = false;
    int result = 0;
    // Growth of a run that ends at the highest used cluster.
    if (n < m && n > 0 && uint64_t{id} + n - 1 == h->highestUsed) {
        result = TakeAtEnd(h, m - n);
        if (result < 0) return MapRecordCodes(result);
        *idOut = id;
        return result;
    }
    uint32_t relId = id, relSize = n;
    bool grownInPlace = false;
    // Take-over of the free area that follows the run.
    if (n > 0 && uint64_t{id} + n <= h->highestUsed && !(h->options & 1u)) {
        BlkRecHd hd;
        if (_BlkReadRecHd(h, id + n, &hd) == 0 && hd.kind == BLK_KIND_FREE) {
            // The tag stores the length in bytes; with exponent 12, 20480 bytes are 5 clusters.
            const uint32_t size = hd.length >> h->exponent;
            // When the run must grow, the free area is only worth taking if it covers the missing
            // clusters. When the run is given up, any size is joined.
            if (size > 0 && (m <= n || size >= m - n)) {
                uint16_t found = 0;
                int r = _BlkRemoveArea(h, id + n, size, hd.tail, &found);
                if (r < 0) return MapRecordCodes(r);
                if (found) {
                    if (m > n) {
                        grownInPlace = true;
                        *idOut = id;
                        // A run at 100 grows from 4 to 6 clusters into a free area at 104 with 5:
                        // the run becomes 100 to 105, and 5 + 4 - 6 = 3 clusters from 106 are
                        // listed again.
                        relId = id + m;
                        relSize = size + n - m;
                    } else {
                        relSize = n + size;
                    }
                }
            }
        }
    }
    // The old run is listed before the new one is allocated, so the search below may hand out the
    // same clusters again. An area used up completely leaves nothing to list.
    if (relSize > 0) {
        int r = ListArea(h, relId, relSize, &changed);
        if (r < 0) return MapRecordCodes(r);
        result = Combine(result, r);
    }
    if (m != 0 && !grownInPlace) {
        // Deferred, so that the header is finished once for both halves at the end.
        int r = _BlkAlloc(h, m, idOut, BLK_KIND_RECORD, 1);
        if (r < 0) return MapRecordCodes(r);
        if (r == BLK_WARN_HDRCHANGED)
            changed = true;
        else
            result = Combine(result, r);
    }
    const int f = FinishHeader(h, changed, defer);
    if (f < 0) return MapRecordCodes(f);
    return Combine(result, f);
}

// Packs the blocks of one chain. Entries move from a block into its successor, from *position back
// towards lowerBound, and blocks that run empty return to the pool. At most 500 blocks from the
// chain's start are considered in one call.
int _BlkCompactStep(blkh_t* h, int* position, int lowerBound, uint16_t small, uint32_t list,
                    uint32_t cls, int nested) {
    if (*position < 0 || *position < lowerBound || lowerBound < 0) return -1;
    if (!small && (cls > 5 || list >= SlotCount(cls))) return -1;
    if (small && (list < 1 || list > BLK_SMALL_LISTS)) return -1;
    int r = 0;
    uint32_t head = small ? Head(h, list) : SlotHead(h, cls, list, &r);
    if (r != 0) return r;
    std::vector<uint32_t> ids;
    const uint32_t limit = std::min<uint32_t>(500, static_cast<uint32_t>(*position) + 1);
    for (uint32_t cur = head; cur != 0 && ids.size() < limit;) {
        uint32_t next = 0;
        r = _BlkGetBlock(h, cur, nullptr, nullptr, &next);
        if (r != 0) return r;
        ids.push_back(cur);
        cur = next;
    }
    if (ids.empty()) {
        *position = 0;
        return 0;
    }
    // The target is edited in a copy of its own, because reading the source may reuse the buffer
    // it came from.
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(P(h)));
    if (!copy) return BLK_ERR_NOMEM;
    TransactionManager* tm = TbTransactionManager(h->file);
    bool begun = false;
    bool changed = false;
    // The transaction starts with the first change, so a step that finds nothing to move opens
    // none. Repeated calls do nothing.
    auto begin = [&]() -> int {
        if (begun || !tm) return 0;
        const int b = tm->Begin(nested);
        if (b < 0) return b;
        begun = true;
        return 0;
    };
    const uint32_t width = small ? 1 : 2;
    const uint32_t cap = small ? SmallCapacity(h) : LargeCapacity(h);
    // Throughout the loop the target is the direct successor of the source.
    int target = static_cast<int>(ids.size()) - 1;
    int source = target - 1;
    int lb = std::max(lowerBound, 0);
    while (r == 0 && source >= lb) {
        unsigned char* tb = nullptr;
        uint32_t tcount = 0;
        r = _BlkGetBlock(h, ids[target], &tb, &tcount, nullptr);
        if (r != 0) break;
        tcount = std::min(tcount, cap);
        std::memcpy(copy, tb, P(h));
        unsigned char* sb = nullptr;
        uint32_t scount = 0, snext = 0;
        r = _BlkGetBlock(h, ids[source], &sb, &scount, &snext);
        if (r != 0) break;
        scount = std::min(scount, cap);
        const uint32_t moves = std::min(cap - tcount, scount);
        if (moves > 0) {
            r = begin();
            if (r != 0) break;
        }
        std::vector<uint32_t> moved;
        for (uint32_t k = 0; k < moves; ++k) {
            // Entries are taken from the end of the source, so a smaller count is enough to remove
            // them. With capacity 100, 70 in the target and 50 in the source, entries 49 down to
            // 20 fill places 70 to 99 and 20 remain.
            const uint32_t from = scount - 1 - k;
            for (uint32_t w = 0; w < width; ++w)
                SetEntry(h, copy, (tcount + k) * width + w, Entry(h, sb, from * width + w));
            moved.push_back(from);
        }
        const uint32_t left = scount - moves;
        if (left == 0) {
            // Needed again here: a source that was already empty moves nothing but still leaves
            // the chain.
            r = begin();
            if (r != 0) break;
            // The source leaves the chain and returns to the pool.
            if (source == 0) {
                if (small) {
                    SetHead(h, list, ids[target]);
                    changed = true;
                } else {
                    r = UpdateSlot(h, cls, list, ids[target], &changed);
                }
            } else {
                unsigned char* pb = nullptr;
                r = _BlkGetBlock(h, ids[source - 1], &pb, nullptr, nullptr);
                if (r == 0) {
                    SetBlockNext(h, pb, ids[target]);
                    r = _BlkPutBlock(h, ids[source - 1], pb);
                }
            }
            // Read again, since relinking the chain has used other blocks in the meantime.
            if (r == 0) r = _BlkGetBlock(h, ids[source], &sb, nullptr, nullptr);
            if (r == 0) r = ReturnToPool(h, ids[source], sb, &changed);
        } else if (moves > 0) {
            SetBlockCount(h, sb, left);
            r = _BlkPutBlock(h, ids[source], sb);
        }
        if (r != 0) break;
        if (moves > 0) {
            SetBlockCount(h, copy, tcount + moves);
            r = _BlkPutBlock(h, ids[target], copy);
            for (uint32_t k = 0; k < moves && r == 0; ++k) {
                const uint32_t at = tcount + k;
                const uint32_t areaId = small ? Entry(h, copy, at) : Entry(h, copy, 2 * at + 1);
                const uint32_t size = small ? list : Entry(h, copy, 2 * at);
                // In version 3 the tag must follow the entry to its new block, or a later
                // take-over would look in the old one and not join the area.
                if (h->version >= 3) r = WriteFreeTag(h, areaId, size, ids[target]);
            }
            if (r != 0) break;
        }
        if (left == 0) {
            // The target stays the same block and keeps filling, but its index drops by one: of A,
            // B, C with B emptied, A and C remain and A is the next source.
            ids.erase(ids.begin() + source);
            --target;
            --source;
        } else if (tcount + moves >= cap) {
            target = source;
            --source;
        } else {
            // The source still has entries and the target has room: nothing more fits from it.
            target = source;
            --source;
        }
    }
    if (r == 0) {
        *position = std::max(source + 1, 0);
        // Without an error the loop ends only when the source has passed the lower bound, so that
        // bound is what the caller gets back.
        if (source < lb) *position = lb <= 0 ? 0 : lb;
        if (*position == 0) {
            // The loop needs two blocks, so a chain whose only block is empty is not caught by it.
            // That block is unlinked here.
            const uint32_t hd = small ? Head(h, list) : SlotHead(h, cls, list, &r);
            if (r == 0 && hd != 0) {
                unsigned char* b = nullptr;
                uint32_t count = 0, next = 0;
                r = _BlkGetBlock(h, hd, &b, &count, &next);
                if (r == 0 && count == 0) {
                    r = begin();
                    if (r == 0) {
                        if (small) {
                            SetHead(h, list, next);
                            changed = true;
                        } else {
                            r = UpdateSlot(h, cls, list, next, &changed);
                        }
                    }
                    if (r == 0) r = _BlkGetBlock(h, hd, &b, nullptr, nullptr);
                    if (r == 0) r = ReturnToPool(h, hd, b, &changed);
                }
            }
        }
    }
    // Written before the commit, so that the new list heads belong to the same transaction as the
    // moved blocks.
    if (r == 0 && changed) r = _BlkWriteHeader(h, nullptr, 0);
    std::free(copy);
    if (begun) {
        if (r < 0) {
            tm->Abort(nested);
            // The cached blocks and header still hold the changes that were rolled back.
            DropCaches(h);
        } else {
            const int c = tm->Commit(nested);
            if (c < 0) r = c;
        }
    }
    return r;
}
