// Free-store maintenance: conversion to version 3, merging of adjacent free areas and compaction
// of the list blocks, each resumable through its state object and run in file transactions.

#include "blk_p.h"

#include <odstore/bks.h>
#include <odstore/ftrans.h>
#include <odstore/tbfile.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

using namespace blk;

namespace blk {

// Every area of the version-2/3 lists: (id, size) with the block that lists it.
int GatherFreeAreas(blkh_t* h, std::vector<std::pair<uint32_t, uint32_t>>* areas,
                    std::vector<uint32_t>* blocks) {
    // Small lists store bare ids, so the caller passes their common size in listSize. Large lists
    // store (size, id) pairs and ignore it.
    auto walk = [&](uint32_t head, bool small, uint32_t listSize) -> int {
        uint32_t guard = 0;
        // The guard allows at most highestUsed + 1 blocks, so a chain that loops back on itself
        // still ends.
        for (uint32_t cur = head; cur != 0 && guard++ <= h->highestUsed;) {
            unsigned char* b = nullptr;
            uint32_t count = 0, next = 0;
            const int r = _BlkGetBlock(h, cur, &b, &count, &next);
            if (r != 0) return r;
            // The stored count is cut to what one block can hold, which keeps the entry reads
            // below inside the block.
            count = std::min(count, small ? SmallCapacity(h) : LargeCapacity(h));
            for (uint32_t i = 0; i < count; ++i) {
                if (small)
                    areas->push_back({Entry(h, b, i), listSize});
                else
                    areas->push_back({Entry(h, b, 2 * i + 1), Entry(h, b, 2 * i)});
                // One push per area keeps blocks parallel to areas: blocks[i] is the list block
                // that names areas[i]. BlkConvert relies on this when it writes the tags.
                blocks->push_back(cur);
            }
            cur = next;
        }
        return 0;
    };
    // The list number is also the area size: list 5 holds areas of 5 clusters.
    for (uint32_t i = 1; i <= BLK_SMALL_LISTS; ++i) {
        const int r = walk(Head(h, i), true, i);
        if (r != 0) return r;
    }
    // Larger areas have one more level: each class head points to a table block whose slots are
    // the heads of separate chains. A zero head or slot means there is nothing to walk.
    for (uint32_t k = 0; k < 6; ++k) {
        const uint32_t table = Head(h, BLK_CLASS_HEAD + k);
        if (table == 0) continue;
        for (uint32_t s = 0; s < SlotCount(k); ++s) {
            unsigned char* b = nullptr;
            // The table is fetched again for each slot because walk() fetches other blocks in
            // between, so a pointer from the previous round is not relied on.
            int r = _BlkGetBlock(h, table, &b, nullptr, nullptr);
            if (r != 0) return r;
            const uint32_t chain = Entry(h, b, s);
            if (chain == 0) continue;
            r = walk(chain, false, 0);
            if (r != 0) return r;
        }
    }
    return 0;
}

}  // namespace blk

namespace {

// Rebuilds both counters from the lists themselves. If the lists cannot be read, the counters keep
// their old values.
int Recount(blkh_t* h) {
    std::vector<std::pair<uint32_t, uint32_t>> areas;
    std::vector<uint32_t> blocks;
    const int r = GatherFreeAreas(h, &areas, &blocks);
    if (r != 0) return r;
    h->freeAreas = static_cast<uint32_t>(areas.size());
    h->freeClusters = 0;
    for (const auto& a : areas) h->freeClusters += a.second;
    return 0;
}

// Writes all header fields from the handle. With mergeFromCounters the three merge fields record
// the counters as they stand after a finished merge pass; otherwise they are filled with
// 0xFFFFFFFF.
int WriteWholeHeader(blkh_t* h, bool mergeFromCounters) {
    BlkHeader hd;
    hd.format = h->storageFormat;
    hd.dirty = 0;
    hd.growSize = h->growSize;
    hd.version = h->version;
    hd.magic = BLK_MAGIC;
    hd.dataClusters = h->dataClusters;
    hd.highestUsed = h->highestUsed;
    hd.freeClusters = h->freeClusters;
    hd.capacity = h->capacity;
    hd.freeAreas = h->freeAreas;
    if (mergeFromCounters) {
        hd.merge[0] = h->highestUsed;
        hd.merge[1] = h->freeClusters;
        hd.merge[2] = h->freeAreas;
    } else {
        hd.merge[0] = hd.merge[1] = hd.merge[2] = 0xFFFFFFFFu;
    }
    const int r = _BlkWriteHeader(h, &hd, 0);
    // The header just written has dirty = 0, so the handle's dirty bit may be cleared, but only
    // once the write has succeeded.
    if (r == 0) h->mode &= static_cast<uint16_t>(~BLK_DIRTYSET);
    return r;
}

void Message(blkh_t* h, const char* text) {
    if (h->ioCallback) h->ioCallback->Message(0, text, nullptr);
}

// A transaction of the file's manager (none when the file has no manager).
struct Tx {
    // With a null manager Begin() succeeds without opening anything, and Commit() and Abort() then
    // do nothing, so callers need no separate path. There is no destructor: an open transaction
    // must be ended explicitly.
    TransactionManager* tm;
    int nested;
    bool open = false;
    // Calling it again while open does nothing, which lets BlkMerge call it for every neighbour it
    // absorbs.
    int Begin() {
        if (!tm || open) return 0;
        const int r = tm->Begin(nested);
        if (r < 0) return r;
        open = true;
        return 0;
    }
    int Commit() {
        if (!open) return 0;
        // Cleared before the commit, so an Abort() after a failed commit does nothing.
        open = false;
        const int r = tm->Commit(nested);
        return r < 0 ? r : 0;
    }
    void Abort() {
        if (!open) return;
        open = false;
        tm->Abort(nested);
    }
};

// Works in two stages: first the old chains are either taken over as new lists or only collected,
// then the collected areas and list blocks are freed into the new layout. Freeing waits until no
// old chain remains to be read.
int ConvertV1(blkh_t* h) {
    const uint32_t S = h->smallLists;
    // Entry i describes areas of i + 1 clusters, and the extra entry S is the chain of larger
    // areas. The copy must be taken before the header bytes are cleared below.
    std::vector<std::pair<uint32_t, uint32_t>> old(S + 1);
    for (uint32_t i = 0; i <= S; ++i) old[i] = {V1InUse(h, i), V1Head(h, i)};
    Message(h, "Converting old free store management");
    // The old table shares its bytes with the new counters and heads: clear them first.
    std::memset(h->header + 28, 0, P(h) - 28);
    // From here on the handle describes the new layout, which SetHead and _BlkFree have to work
    // with; S still holds the old list count.
    h->version = 2;
    h->smallLists = BLK_SMALL_LISTS;
    h->freeClusters = 0;
    h->freeAreas = 0;
    std::vector<uint32_t> releaseBlocks;
    std::vector<std::pair<uint32_t, uint32_t>> releaseAreas;  // (id, size)
    auto drainChain = [&](uint32_t head, bool large, uint32_t size) -> int {
        uint32_t guard = 0;
        // Besides the loop guard, a block number above highestUsed also ends the chain.
        for (uint32_t cur = head; cur != 0 && cur <= h->highestUsed && guard++ <= h->highestUsed;) {
            Message(h, ".");
            unsigned char* b = nullptr;
            uint32_t count = 0, next = 0;
            const int r = _BlkGetBlock(h, cur, &b, &count, &next);
            if (r != 0) return r;
            count = std::min(count, large ? LargeCapacity(h) : SmallCapacity(h));
            for (uint32_t i = 0; i < count; ++i) {
                if (large)
                    releaseAreas.push_back({Entry(h, b, 2 * i + 1), Entry(h, b, 2 * i)});
                else
                    releaseAreas.push_back({Entry(h, b, i), size});
            }
            releaseBlocks.push_back(cur);
            cur = next;
        }
        return 0;
    };
    for (uint32_t i = 0; i < S; ++i) {
        const uint32_t head = old[i].second;
        if (head == 0) continue;
        Message(h, ".");
        // The new layout has no small list for this size, so the areas are collected one by one
        // with size i + 1 and freed again below.
        if (i + 1 > BLK_SMALL_LISTS) {
            const int r = drainChain(head, false, i + 1);
            if (r != 0) return r;
            continue;
        }
        // Only the count and the successor are needed to decide whether the chain can be taken
        // over as it stands.
        uint32_t count = 0, next = 0;
        const int r = _BlkGetBlock(h, head, nullptr, &count, &next);
        if (r != 0) return r;
        if (count == 0 && next == 0) {
            releaseBlocks.push_back(head);
            continue;
        }
        if (count == 0) {
            // An empty first block leaves the chain; the rest becomes the new list.
            releaseBlocks.push_back(head);
            SetHead(h, i + 1, next);
        } else {
            SetHead(h, i + 1, head);
        }
    }
    // Chains of large areas are never taken over, since the new layout spreads such areas over
    // class tables and slots.
    int r = drainChain(old[S].second, true, 0);
    if (r != 0) return r;
    for (const auto& a : releaseAreas) {
        r = _BlkFree(h, a.first, a.second, 0, 1);
        if (r < 0) return r;
    }
    // The old list blocks are themselves free space now, each blockClusters long.
    for (uint32_t b : releaseBlocks) {
        r = _BlkFree(h, b, h->blockClusters, 0, 1);
        if (r < 0) return r;
    }
    // Chains that were taken over never passed through _BlkFree, so the totals have to be counted
    // from the finished lists.
    r = Recount(h);
    if (r != 0) return r;
    return WriteWholeHeader(h, false);
}

}  // namespace

// The first call, with a null state, only allocates it and returns BLK_WARN_NEWPARAM, so that the
// caller can set parameters before calling again. The real run goes from version 1 to 2 if needed,
// then tags every free area and writes version 3.
int BlkConvert(blkh_t* h, BlkConvertState*& state) {
    if (!state) {
        state = new (std::nothrow) BlkConvertState();
        return state ? BLK_WARN_NEWPARAM : BLK_ERR_NOMEM;
    }
    if (!h) return -1;
    if (!(h->mode & BLK_WRITE) || (h->mode & BLK_OLDFORMAT)) return Fail(h, BLK_ERR_VERSION);
    h->cacheFlags &= static_cast<uint16_t>(~0x1u);
    BlkHeader hd;
    int r = _BlkReadHeader(h, &hd, 0);
    if (r != 0) return Fail(h, r);
    if (hd.version >= 3) return 0;
    TransactionManager* tm = TbTransactionManager(h->file);
    if (hd.version == 1) {
        // This step commits on its own. If tagging fails later, the file is left at version 2 and
        // the next call starts there.
        Tx tx{tm, 0};
        r = tx.Begin();
        if (r == 0) r = ConvertV1(h);
        if (r < 0) {
            tx.Abort();
            DropCaches(h);
            return Fail(h, r);
        }
        r = tx.Commit();
        if (r < 0) return Fail(h, r);
    }
    h->version = 2;
    h->smallLists = BLK_SMALL_LISTS;
    h->mode &= static_cast<uint16_t>(~BLK_DIRTYSET);
    Tx tx{tm, 0};
    // With transactionSize 0 the transaction is never opened, and the Commit() or Abort() at the
    // end has no effect.
    if (state->transactionSize > 0) {
        r = tx.Begin();
        if (r != 0) return Fail(h, r);
    }
    Message(h, "Tagging free areas");
    std::vector<std::pair<uint32_t, uint32_t>> areas;
    std::vector<uint32_t> blocks;
    r = GatherFreeAreas(h, &areas, &blocks);
    if (r == 0) {
        // Indices are sorted rather than the areas, so that areas and blocks stay parallel. Ids
        // 50, 7, 20 give the order 1, 2, 0, and the tags are written in ascending file position.
        std::vector<uint32_t> order(areas.size());
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b) { return areas[a].first < areas[b].first; });
        for (uint32_t i : order) {
            r = WriteFreeTag(h, areas[i].first, areas[i].second, blocks[i]);
            if (r != 0) break;
        }
    }
    if (r == 0) {
        // The version is raised only after every tag has been written, because version 3
        // operations such as BlkMerge look for these tags.
        h->version = 3;
        h->freeAreas = static_cast<uint32_t>(areas.size());
        h->freeClusters = 0;
        for (const auto& a : areas) h->freeClusters += a.second;
        r = WriteWholeHeader(h, false);
    }
    if (r < 0) {
        tx.Abort();
        DropCaches(h);
        // The version may already have been set to 3 above when the header write failed.
        h->version = 2;
        return Fail(h, r);
    }
    r = tx.Commit();
    return r < 0 ? Fail(h, r) : 0;
}

// Walks the file from state->start, record by record, and joins each listed free area with the
// free areas directly behind it. The cursor and totals in state let later calls continue.
int BlkMerge(blkh_t* h, BlkMergeState*& state) {
    if (!state) {
        state = new (std::nothrow) BlkMergeState();
        return state ? BLK_WARN_NEWPARAM : BLK_ERR_NOMEM;
    }
    if (!h) return -1;
    // A finished pass leaves start above highestUsed, so a further call with the same state
    // normally ends here.
    if (state->start >= h->highestUsed) {
        h->lastError = BLK_ERR_BEYOND_END;
        return BLK_ERR_BEYOND_END;
    }
    if (h->version != 3) return Fail(h, BLK_ERR_VERSION);
    if (!(h->mode & BLK_WRITE)) return Fail(h, BKS_ERR_ACCESS);
    int r = LoadHeader(h);
    if (r != 0) return Fail(h, r);
    TransactionManager* tm = TbTransactionManager(h->file);
    const bool outerOn = state->transactionSize > 0;
    Tx outer{tm, 1};
    // A group runs inside the outer transaction if there is one, otherwise as a transaction of its
    // own.
    const int groupNested = outerOn ? 1 : 0;
    if (outerOn) {
        r = outer.Begin();
        if (r != 0) return Fail(h, r);
    }
    const uint32_t high = h->highestUsed;
    uint32_t id = std::max<uint32_t>(state->start, 1);
    uint64_t examined = 0;
    uint32_t former = 0, current = 0;
    // For example, high = 5000 gives 50, so id 2500 is reported as 50 percent.
    const double divisor = (high / 100) ? static_cast<double>(high / 100) : 0.01;
    Progress progress{h};
    // The scan length counts clusters, not records, and the last step may overshoot it.
    while (r == 0 && id <= high && examined < state->scanLength) {
        if (progress.Report(static_cast<int>(id / divisor)) != 0) {
            r = BLK_ERR_STOPPED;
            break;
        }
        BlkRecHd hd;
        // Where no record header can be read or the kind is not handled, the scan moves on by a
        // single cluster.
        uint32_t stepBy = 1;
        if (_BlkReadRecHd(h, id, &hd) == 0) {
            if (hd.kind == BLK_KIND_FREE) {
                const uint32_t size = hd.length >> h->exponent;
                uint16_t found = 0;
                uint32_t block = 0;
                // A free tag alone proves nothing, as the bytes may be left over. Only an area
                // that is also found in the lists is merged.
                if (size > 0) r = _BlkFindArea(h, id, size, &found, &block, hd.tail);
                if (r == 0 && found) {
                    Tx group{tm, groupNested};
                    uint32_t total = size, areas = 1;
                    // Example: id 10 with 3 clusters, free areas at 13 (2 clusters) and 15 (4
                    // clusters), a record at 19. The loop ends with total = 9 and areas = 3.
                    while (uint64_t{id} + total <= high) {
                        BlkRecHd next;
                        if (_BlkReadRecHd(h, id + total, &next) != 0 || next.kind != BLK_KIND_FREE)
                            break;
                        const uint32_t nsize = next.length >> h->exponent;
                        if (nsize == 0) break;
                        // Opened only when a neighbour turns up, so an area standing alone costs
                        // no transaction.
                        r = group.Begin();
                        if (r != 0) break;
                        uint16_t removed = 0;
                        r = _BlkRemoveArea(h, id + total, nsize, next.tail, &removed);
                        // A neighbour that carries a tag but is not listed ends the run without an
                        // error; what was absorbed before it is still merged.
                        if (r != 0 || !removed) break;
                        total += nsize;
                        ++areas;
                    }
                    if (r == 0 && areas > 1) {
                        uint16_t removed = 0;
                        r = _BlkRemoveArea(h, id, size, block, &removed);
                        // The area was found in the lists just before, so its absence now is an
                        // error and undoes the whole group.
                        if (r == 0 && !removed) r = BLK_ERR_NORECORD;
                        if (r == 0) {
                            r = _BlkFree(h, id, total, 0, 0);
                            if (r > 0) r = 0;
                        }
                        if (r == 0) r = _BlkUpdateHeader(h);
                    }
                    if (r == 0) {
                        r = group.Commit();
                    } else {
                        group.Abort();
                        // Cached blocks may still hold the changes that were just rolled back.
                        DropCaches(h);
                    }
                    if (r == 0) {
                        // Three joined areas add 3 to former and 1 to current; an area without
                        // free neighbours adds 1 to both.
                        former += areas;
                        ++current;
                        stepBy = total;
                    }
                }
                // transactionSize is in KiB. The check sits between groups, so a commit never
                // splits a merge.
                if (r == 0 && outerOn && tm &&
                    tm->MemoryInUse(1, 0) > uint64_t{state->transactionSize} * 1024) {
                    r = outer.Commit();
                    if (r == 0) r = outer.Begin();
                }
            } else if (hd.kind == BLK_KIND_BLOCK) {
                stepBy = h->blockClusters;
            } else if ((hd.kind & BLK_KIND_RECORD) && hd.tail == 0) {
                stepBy = RecClusters(h, hd.kind, hd.length);
            }
        }
        // Leaves id at the failing position, which becomes the start of the next call.
        if (r != 0) break;
        id += stepBy;
        examined += stepBy;
    }
    const int stopped = r;
    // A stop requested through the progress callback is not a failure: the merges done so far are
    // kept and the header is written.
    if (stopped == 0 || stopped == BLK_ERR_STOPPED) {
        int w;
        // The pass is incomplete, so only the dirty flag and counters are filled in; the merge
        // fields are set once the scan has gone past the last cluster.
        if (id <= high) {
            BlkHeader hd;
            hd.dirty = 0;
            hd.dataClusters = h->dataClusters;
            hd.highestUsed = h->highestUsed;
            hd.freeClusters = h->freeClusters;
            hd.freeAreas = h->freeAreas;
            w = _BlkWriteHeader(h, &hd, 1);
            if (w == 0) h->mode &= static_cast<uint16_t>(~BLK_DIRTYSET);
        } else {
            BlkHeader cur;
            w = _BlkReadHeader(h, &cur, 0);
            if (w == 0) w = WriteWholeHeader(h, true);
        }
        if (r == 0) r = w;
    }
    if (r == 0 || r == BLK_ERR_STOPPED) {
        const int c = outer.Commit();
        if (r == 0) r = c;
    } else {
        outer.Abort();
        DropCaches(h);
    }
    state->start = id;
    state->formerAreas += former;
    state->currentAreas += current;
    if (r == 0) progress.Done();
    return r < 0 ? Fail(h, r) : r;
}

// Packs the list blocks in two phases, bit 0x1 for the small lists and bit 0x2 for the class
// chains. A call that runs out of budget returns 0 with the phase bit still set, so phases, not
// the result, tells whether work remains.
int BlkCompress(blkh_t* h, BlkCompressState*& state) {
    if (!state) {
        state = new (std::nothrow) BlkCompressState();
        return state ? BLK_WARN_NEWPARAM : BLK_ERR_NOMEM;
    }
    if (!h) return -1;
    if (h->version < 3) return Fail(h, BLK_ERR_VERSION);
    if (!(h->mode & BLK_WRITE)) return Fail(h, BKS_ERR_ACCESS);
    int r = LoadHeader(h);
    if (r != 0) return Fail(h, r);
    // Step is kept within 1 to 1024 and budget above step: a step of 2000 with a budget of 500
    // becomes 1024 and 2048.
    if (state->step == 0) state->step = 1;
    if (state->step > 1024) state->step = 1024;
    if (state->budget <= state->step) state->budget = 2u * state->step;
    int64_t budget = state->budget;
    TransactionManager* tm = TbTransactionManager(h->file);
    const bool outerOn = state->transactionSize > 0;
    Tx outer{tm, 1};
    const int nested = outerOn ? 1 : 0;
    if (outerOn) {
        r = outer.Begin();
        if (r != 0) return Fail(h, r);
    }
    Progress progress{h};
    const int divisor = std::max(1, (int{h->smallLists} + 384) / 100);
    // Compacts one chain from its end towards its start. Returns 0 when the chain is done, 1 when
    // the budget ran out within it, otherwise an error code; state->position is where to resume.
    auto runChain = [&](uint16_t small, uint32_t list, uint32_t cls, int done) -> int {
        // 0xFFFF stands for the end of the chain, and a position of 0 is read the same way.
        int pos = state->position < 1 ? 0xFFFF : static_cast<int>(state->position);
        while (true) {
            if (progress.Report(done / divisor) != 0) {
                state->position = static_cast<uint32_t>(pos);
                return BLK_ERR_STOPPED;
            }
            const int lower = std::max(pos - static_cast<int>(state->step), 0);
            int rr = _BlkCompactStep(h, &pos, lower, small, list, cls, nested);
            if (rr != 0) {
                state->position = static_cast<uint32_t>(std::max(pos, 0));
                return rr;
            }
            // Each step is charged in full, however few blocks it covered.
            budget -= state->step;
            if (outerOn && tm && tm->MemoryInUse(1, 0) > uint64_t{state->transactionSize} * 1024) {
                rr = outer.Commit();
                if (rr == 0) rr = outer.Begin();
                if (rr != 0) return rr;
            }
            // Tested before the budget, so a chain finished by the last step returns 0 and the
            // caller moves on to the next list.
            if (pos <= 0) {
                state->position = 0xFFFF;
                return 0;
            }
            if (budget <= 0) {
                state->position = static_cast<uint32_t>(pos);
                return 1;  // budget used up, resume here
            }
        }
    };
    // Set when the call has to end before the current phase is complete.
    bool out = false;
    if (state->phases & 0x1) {
        for (uint32_t list = state->list ? state->list : 1; list <= BLK_SMALL_LISTS; ++list) {
            state->list = list;
            const int rr = runChain(1, list, 0, static_cast<int>(list));
            if (rr < 0) {
                r = rr;
                out = true;
                break;
            }
            // Either the chain was cut short and is resumed as it is, or it finished with the
            // budget spent and the next list is noted. After the last list, out is cleared again
            // so that the phase is closed below.
            if (rr == 1 || budget <= 0) {
                out = true;
                if (rr != 1) {
                    state->list = list + 1;
                    if (state->list > BLK_SMALL_LISTS) out = false;
                }
                break;
            }
        }
        if (!out) {
            // The second phase uses the same fields with another meaning, list as the class and
            // subList as the slot, so they must start afresh.
            state->position = 0xFFFF;
            state->list = 0;
            state->subList = 0;
            state->phases = static_cast<uint16_t>(state->phases & ~0x1u);
        }
    }
    if (!out && r == 0 && (state->phases & 0x2)) {
        for (uint32_t cls = state->list; cls < 6 && !out; ++cls) {
            for (uint32_t sub = state->subList; sub < SlotCount(cls); ++sub) {
                state->list = cls;
                state->subList = sub;
                const int rr =
                    runChain(0, sub, cls, static_cast<int>(48 * cls + sub + BLK_SMALL_LISTS));
                if (rr < 0) {
                    r = rr;
                    out = true;
                    break;
                }
                if (rr == 1 || budget <= 0) {
                    out = true;
                    if (rr != 1) {
                        // The resume point is the next slot, or slot 0 of the next class after the
                        // last slot. After class 5 nothing is left, and clearing out lets the
                        // phase bit be removed.
                        if (sub + 1 < SlotCount(cls)) {
                            state->subList = sub + 1;
                        } else {
                            state->list = cls + 1;
                            state->subList = 0;
                            if (cls + 1 >= 6) out = false;
                        }
                    }
                    break;
                }
            }
            // A saved slot applies only to the class it was saved for; later classes start at slot
            // 0.
            if (!out) state->subList = 0;
        }
        if (!out && r == 0) {
            state->position = 0xFFFF;
            state->list = 0;
            state->subList = 0;
            state->phases = static_cast<uint16_t>(state->phases & ~0x2u);
        }
    }
    // As in BlkMerge, a requested stop commits the steps already done, while other errors roll
    // back the open transaction.
    if (r == 0 || r == BLK_ERR_STOPPED) {
        const int c = outer.Commit();
        if (r == 0) r = c;
    } else {
        outer.Abort();
        DropCaches(h);
    }
    if (r == 0) progress.Done();
    return r < 0 ? Fail(h, r) : r;
}
