// Pending index changes of shadow transactions and the merged view of their cursors.

#include "transziv_fixture.h"

#include <odcore/odtransres.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>

namespace {

class LevelledBatch : public OdBatchTransaction {
public:
    LevelledBatch() : OdBatchTransaction(nullptr, nullptr) {}
    void SetLevel(int value) { level = value; }
};

std::vector<uint8_t> Key(uint32_t v) {
    // Big-endian so that byte order is numeric order.
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

uint32_t Value(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
}

class TransZivTest : public TransZivFixture {
protected:
    int16_t NewIndex(const char* name, uint8_t flags) {
        return TransZivFixture::NewIndex(name, flags, 4);
    }
    int Put(transaction_cru_t* c, uint32_t key, uint32_t datum) {
        const auto k = Key(key), d = Key(datum);
        return tz.Insert(c, 4, k.data(), 4, d.data());
    }
    // A new index with duplicates holding the committed keys 10, 20 and 30 (each its own datum).
    int16_t CommittedIds() {
        const int16_t slot = NewIndex("ids", IDX_FLAG_DUPLICATES);
        transaction_cru_t* direct = Cursor(slot, nullptr);
        for (uint32_t v : {10u, 20u, 30u}) EXPECT_EQ(Put(direct, v, v), 0);
        return slot;
    }
    // Enters the keys 10, 20, ..., 3000 through the direct cursor (each key its own datum) and
    // into keys.
    void PutCommitted(transaction_cru_t* direct, std::set<uint32_t>& keys) {
        for (uint32_t v = 10; v <= 3000; v += 10) {
            ASSERT_EQ(Put(direct, v, v), 0);
            keys.insert(v);
        }
    }
    // Keys and data of the merged view, walked forward (or backward).
    std::vector<std::pair<uint32_t, uint32_t>> Walk(transaction_cru_t* c, bool backward = false) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        VisitAll(c, backward, 4, [&](const uint8_t* k, const uint8_t* d) {
            out.emplace_back(Value(k), Value(d));
        });
        return out;
    }
};

TEST_F(TransZivTest, PendingInsertSeenOnlyByItsTransaction) {
    const int16_t s = CommittedIds();
    LevelledShadow t, other;
    t.SetLevel(1);
    other.SetLevel(1);
    transaction_cru_t* c = Cursor(s, &t);
    ASSERT_EQ(Put(c, 20, 99), 0);
    ASSERT_EQ(Put(c, 25, 25), 0);
    EXPECT_EQ(tz.NumberOfEntries(s, &t), 5u);
    EXPECT_EQ(tz.Ziv().NumberOfEntries(s), 3u);
    EXPECT_EQ(tz.NumberOfEntries(s, &other), 3u);
    EXPECT_EQ(tz.NumberOfEntries(s, nullptr), 3u);
    // The pending 20 comes before the committed 20 forward, after it backward.
    using V = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(Walk(c), (V{{10, 10}, {20, 99}, {20, 20}, {25, 25}, {30, 30}}));
    EXPECT_EQ(Walk(c, true), (V{{30, 30}, {25, 25}, {20, 20}, {20, 99}, {10, 10}}));
    EXPECT_EQ(Walk(Cursor(s, &other)), (V{{10, 10}, {20, 20}, {30, 30}}));
    // Steps of several entries and by keys.
    uint8_t k[4], d[4];
    int32_t kc = 4, dc = 4, n = 3;
    ASSERT_EQ(tz.First(c, &kc, k, &dc, d), 0);
    ASSERT_EQ(tz.Step(c, 0, &n, &kc, k, &dc, d), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(Value(k), 25u);
    n = 10;
    EXPECT_EQ(tz.Step(c, 0, &n, &kc, k, &dc, d), 1502);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(tz.First(c, &kc, k, &dc, d), 0);
    n = 1;
    ASSERT_EQ(tz.Step(c, 1, &n, &kc, k, &dc, d), 0);
    EXPECT_EQ(Value(k), 20u);
    EXPECT_EQ(Value(d), 99u);
    n = 1;
    ASSERT_EQ(tz.Step(c, 1, &n, &kc, k, &dc, d), 0);
    EXPECT_EQ(Value(k), 25u);
    // Committing the outermost level leaves nothing pending and the trees unchanged.
    t.SetLevel(0);
    EXPECT_EQ(tz.Commit(&t), 0);
    t.SetLevel(1);
    EXPECT_EQ(tz.NumberOfEntries(s, &t), 3u);
    EXPECT_EQ(Walk(c), (V{{10, 10}, {20, 20}, {30, 30}}));
    EXPECT_EQ(tz.DelTransaction(&t), 0);
    EXPECT_EQ(tz.DelTransaction(&t), -1);
}

// Two transactions' entries in turn, then one transaction dropped and served again: it starts
// with nothing pending, and the other keeps its entries.
TEST_F(TransZivTest, ATransactionDroppedAndServedAgainStartsWithNothingPending) {
    const int16_t s = CommittedIds();
    LevelledShadow t, u;
    t.SetLevel(1);
    u.SetLevel(1);
    transaction_cru_t* ct = Cursor(s, &t);
    transaction_cru_t* cu = Cursor(s, &u);
    ASSERT_EQ(Put(ct, 15, 15), 0);
    ASSERT_EQ(Put(cu, 16, 16), 0);
    ASSERT_EQ(Put(ct, 17, 17), 0);
    using V = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(Walk(cu), (V{{10, 10}, {16, 16}, {20, 20}, {30, 30}}));
    EXPECT_EQ(Walk(ct), (V{{10, 10}, {15, 15}, {17, 17}, {20, 20}, {30, 30}}));
    // t was served last: dropped, its entries go with it.
    EXPECT_EQ(tz.DelTransaction(&t), 0);
    transaction_cru_t* again = Cursor(s, &t);
    EXPECT_EQ(tz.NumberOfEntries(s, &t), 3u);
    ASSERT_EQ(Put(again, 18, 18), 0);
    EXPECT_EQ(Walk(cu), (V{{10, 10}, {16, 16}, {20, 20}, {30, 30}}));
    // u dropped, served last: t keeps its entry.
    EXPECT_EQ(tz.DelTransaction(&u), 0);
    EXPECT_EQ(Walk(again), (V{{10, 10}, {18, 18}, {20, 20}, {30, 30}}));
    EXPECT_EQ(tz.NumberOfEntries(s, &u), 3u);
    EXPECT_EQ(tz.DelTransaction(&t), 0);
}

TEST_F(TransZivTest, DeletingCommittedEntryHidesItUntilAbort) {
    const int16_t s = NewIndex("ids", IDX_FLAG_DUPLICATES);
    transaction_cru_t* direct = Cursor(s, nullptr);
    for (uint32_t v : {1u, 2u, 3u}) ASSERT_EQ(Put(direct, v, v), 0);
    LevelledShadow t;
    t.SetLevel(1);
    transaction_cru_t* c = Cursor(s, &t);
    const auto k2 = Key(2);
    ASSERT_EQ(tz._SearchData(c, 4, k2.data(), 0, nullptr, 0), 0);
    EXPECT_EQ(c->side, 0);
    ASSERT_EQ(tz.Delete(c, 0), 0);
    EXPECT_EQ(tz.NumberOfEntries(s, &t), 2u);
    using V = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(Walk(c), (V{{1, 1}, {3, 3}}));
    EXPECT_EQ(Walk(c, true), (V{{3, 3}, {1, 1}}));
    EXPECT_EQ(tz._SearchData(c, 4, k2.data(), 0, nullptr, 0), IDX_ERR_NOT_FOUND);
    // Between keys after the failed search: forward reaches 3, backward 1.
    uint8_t k[4], d[4];
    int32_t kc = 4, dc = 4, n = 1;
    EXPECT_EQ(tz.Step(c, 0, &n, &kc, k, &dc, d), 0);
    EXPECT_EQ(Value(k), 3u);
    t.SetLevel(0);
    EXPECT_EQ(tz.Abort(&t), 0);
    t.SetLevel(1);
    EXPECT_EQ(tz.NumberOfEntries(s, &t), 3u);
    EXPECT_EQ(Walk(c), (V{{1, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(tz.Ziv().NumberOfEntries(s), 3u);
}

TEST_F(TransZivTest, DirectModeWithoutLevelOrInBatch) {
    const int16_t s = NewIndex("ids", IDX_FLAG_DUPLICATES);
    LevelledShadow idle;  // no open level
    LevelledBatch batch;
    batch.SetLevel(1);
    ASSERT_EQ(Put(Cursor(s, &idle), 1, 1), 0);
    ASSERT_EQ(Put(Cursor(s, &batch), 2, 2), 0);
    EXPECT_EQ(tz.Ziv().NumberOfEntries(s), 2u);
}

TEST_F(TransZivTest, DuplicatesAndUniqueKeys) {
    const int16_t dup = NewIndex("dup", IDX_FLAG_DUPLICATES);
    const int16_t unique = NewIndex("unique", 0);
    transaction_cru_t* direct = Cursor(unique, nullptr);
    ASSERT_EQ(Put(direct, 7, 7), 0);
    LevelledShadow t;
    t.SetLevel(1);
    transaction_cru_t* c = Cursor(dup, &t);
    ASSERT_EQ(Put(c, 5, 1), 0);
    EXPECT_EQ(c->ordinal, 0);
    ASSERT_EQ(Put(c, 5, 2), 0);
    EXPECT_EQ(c->ordinal, 1);
    EXPECT_EQ(Put(c, 5, 2), IDX_ERR_DATUM_EXISTS);
    transaction_cru_t* u = Cursor(unique, &t);
    EXPECT_EQ(Put(u, 7, 8), IDX_ERR_KEY_EXISTS);
    EXPECT_EQ(TranslateIndexError(nullptr, IDX_ERR_KEY_EXISTS), -2028);
    const auto k7 = Key(7);
    ASSERT_EQ(tz._SearchData(u, 4, k7.data(), 0, nullptr, 0), 0);
    ASSERT_EQ(tz.Delete(u, 0), 0);
    EXPECT_EQ(Put(u, 7, 8), 0);
    EXPECT_EQ(Put(u, 7, 9), IDX_ERR_KEY_EXISTS);
}

TEST_F(TransZivTest, LevelsCommitAndAbort) {
    const int16_t s = NewIndex("ids", IDX_FLAG_DUPLICATES);
    LevelledShadow t;
    transaction_cru_t* c = Cursor(s, &t);
    const auto key = Key(4);
    const auto datum = Key(40);
    auto live = [&] { return tz.NumberOfEntries(s, &t); };
    struct Case {
        const char* name;
        // made at level, deleted at level (0: not deleted), reinserted at level (0: not)
        int made, deleted, reinserted;
        uint32_t afterAbortOfLevel2;
    } cases[] = {
        {"made 1, deleted 2", 1, 2, 0, 1},
        {"made 2, deleted 2", 2, 2, 0, 0},
        {"made 1, deleted 1, reinserted 2", 1, 1, 2, 0},
        {"made 1, deleted 2, reinserted 2", 1, 2, 2, 1},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        t.SetLevel(cs.made);
        ASSERT_EQ(tz.Insert(c, 4, key.data(), 4, datum.data()), 0);
        t.SetLevel(cs.deleted);
        ASSERT_EQ(tz._SearchData(c, 4, key.data(), 4, datum.data(), 2), 0);
        EXPECT_EQ(live(), 0u);
        if (cs.reinserted) {
            t.SetLevel(cs.reinserted);
            ASSERT_EQ(tz.Insert(c, 4, key.data(), 4, datum.data()), 0);
            EXPECT_EQ(live(), 1u);
        }
        t.SetLevel(2);
        t.SetLevel(1);  // level 2 ends
        ASSERT_EQ(tz.Abort(&t), 0);
        EXPECT_EQ(live(), cs.afterAbortOfLevel2);
        t.SetLevel(0);
        ASSERT_EQ(tz.Commit(&t), 0);
        t.SetLevel(1);
        EXPECT_EQ(live(), 0u);
    }
    // A level committed into its parent keeps its entries until the parent ends.
    t.SetLevel(2);
    ASSERT_EQ(tz.Insert(c, 4, key.data(), 4, datum.data()), 0);
    t.SetLevel(1);
    ASSERT_EQ(tz.Commit(&t), 0);
    EXPECT_EQ(live(), 1u);
    t.SetLevel(2);
    t.SetLevel(1);
    ASSERT_EQ(tz.Abort(&t), 0);
    EXPECT_EQ(live(), 1u);
    t.SetLevel(0);
    ASSERT_EQ(tz.Abort(&t), 0);
    t.SetLevel(1);
    EXPECT_EQ(live(), 0u);
}

// Many nested levels over many keys, some of them committed before the transaction: after
// every commit or abort, at whatever depth, the merged view must equal a model that saves the
// visible entries when a level begins and restores them when it aborts.
TEST_F(TransZivTest, NestedLevelsOverManyKeysMatchAModel) {
    struct Case {
        const char* name;
        uint8_t flags;
        int maxDepth;
        uint32_t keys, data, steps, seed;
    } cases[] = {
        {"duplicates, shallow", IDX_FLAG_DUPLICATES, 4, 120, 3, 1500, 7},
        {"duplicates, deep", IDX_FLAG_DUPLICATES, 24, 100, 2, 1500, 11},
        {"unique keys", 0, 12, 120, 2, 1500, 5},
    };
    using Entries = std::set<std::pair<uint32_t, uint32_t>>;
    using V = std::vector<std::pair<uint32_t, uint32_t>>;
    int slotNumber = 0;
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const std::string name = "ids" + std::to_string(slotNumber++);
        const int16_t s = NewIndex(name.c_str(), cs.flags);
        Entries visible;
        transaction_cru_t* direct = Cursor(s, nullptr);
        for (uint32_t k = 0; k < cs.keys; k += 3) {
            ASSERT_EQ(Put(direct, k, 0), 0);
            visible.emplace(k, 0);
        }
        const Entries committed = visible;
        LevelledShadow t;
        t.SetLevel(1);
        transaction_cru_t* c = Cursor(s, &t);
        std::vector<Entries> saved;  // the view as each open nested level found it
        uint32_t random = cs.seed;
        auto next = [&](uint32_t bound) {
            random = random * 1103515245u + 12345u;
            return (random >> 8) % bound;
        };
        auto check = [&](const char* after) {
            SCOPED_TRACE(std::string(after) + " at depth " + std::to_string(saved.size() + 1));
            // Duplicates of one key may come in any order: committed ones after pending ones.
            V seen = Walk(c);
            std::sort(seen.begin(), seen.end());
            ASSERT_EQ(seen, V(visible.begin(), visible.end()));
            ASSERT_EQ(tz.NumberOfEntries(s, &t), visible.size());
        };
        auto endLevel = [&](bool commit) {
            t.SetLevel(static_cast<int>(saved.size()));
            ASSERT_EQ(commit ? tz.Commit(&t) : tz.Abort(&t), 0);
            if (!commit) visible = saved.back();
            saved.pop_back();
            check(commit ? "commit" : "abort");
        };
        bool ends = false;
        for (uint32_t step = 0; step < cs.steps; ++step) {
            const uint32_t choice = next(100);
            const int depth = static_cast<int>(saved.size()) + 1;
            if (choice < 8 && depth < cs.maxDepth) {
                saved.push_back(visible);
                t.SetLevel(depth + 1);
            } else if (choice < 14 && depth > 1) {
                endLevel(choice < 11);
                ends = true;
            } else {
                const uint32_t k = next(cs.keys), d = next(cs.data);
                const auto key = Key(k), datum = Key(d);
                if (visible.count({k, d})) {
                    ASSERT_EQ(tz._SearchData(c, 4, key.data(), 4, datum.data(), 2), 0);
                    visible.erase({k, d});
                } else {
                    const auto same = visible.lower_bound({k, 0});
                    const bool taken = same != visible.end() && same->first == k;
                    const int expected =
                        taken && !(cs.flags & IDX_FLAG_DUPLICATES) ? IDX_ERR_KEY_EXISTS : 0;
                    ASSERT_EQ(Put(c, k, d), expected);
                    if (expected == 0) visible.emplace(k, d);
                }
            }
            if (HasFatalFailure()) return;
        }
        EXPECT_TRUE(ends);
        while (!saved.empty()) {
            endLevel(true);
            if (HasFatalFailure()) return;
        }
        // The outermost level ends: its pending changes go, the committed entries stay.
        t.SetLevel(0);
        ASSERT_EQ(tz.Abort(&t), 0);
        t.SetLevel(1);
        visible = committed;
        check("abort of the transaction");
        t.SetLevel(0);
    }
}

TEST_F(TransZivTest, CopiedCursorStepsOnFromTheSameDuplicate) {
    const int16_t s = NewIndex("ids", IDX_FLAG_DUPLICATES);
    LevelledShadow t;
    t.SetLevel(1);
    transaction_cru_t* c = Cursor(s, &t);
    for (uint32_t d : {1u, 2u, 3u}) ASSERT_EQ(Put(c, 9, d), 0);
    uint8_t k[4], d[4];
    int32_t kc = 4, dc = 4, n = 1;
    ASSERT_EQ(tz.First(c, &kc, k, &dc, d), 0);
    ASSERT_EQ(tz.Step(c, 0, &n, &kc, k, &dc, d), 0);
    transaction_cru_t* copy = Cursor(s, &t);
    ASSERT_EQ(tz.CruCopy(copy, c), 0);
    n = 1;
    ASSERT_EQ(tz.Step(copy, 0, &n, &kc, k, &dc, d), 0);
    EXPECT_EQ(Value(d), 3u);
}

TEST(PendingBlocks, KeepsGivenBlocksForTheirSizeUpToTheBound) {
    PendingBlocks blocks;
    // The block given back last is the next one of its size; another size takes its own.
    void* a = blocks.Take(48);
    void* b = blocks.Take(48);
    blocks.Give(a, 48);
    blocks.Give(b, 48);
    EXPECT_EQ(blocks.KeptCount(48), 2u);
    EXPECT_EQ(blocks.KeptCount(16), 0u);
    void* other = blocks.Take(16);
    EXPECT_NE(other, b);
    EXPECT_EQ(blocks.Take(48), b);
    EXPECT_EQ(blocks.Take(48), a);
    EXPECT_EQ(blocks.KeptCount(48), 0u);
    void* fresh = blocks.Take(48);  // none kept: one from the heap
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
    for (void* block : {a, b, fresh}) blocks.Give(block, 48);
    blocks.Give(other, 16);
    // Beyond the bound a block goes back to the heap; beyond the sizes kept, every block does.
    std::vector<void*> many;
    for (uint32_t i = 0; i <= PendingBlocks::kKeep; ++i) many.push_back(blocks.Take(32));
    for (void* block : many) blocks.Give(block, 32);
    EXPECT_EQ(blocks.KeptCount(32), PendingBlocks::kKeep);
    for (size_t size = 64; size < 64 + 8 * PendingBlocks::kSizes; size += 8)
        blocks.Give(blocks.Take(size), size);
    EXPECT_EQ(blocks.KeptCount(64), 1u);
    EXPECT_EQ(blocks.KeptCount(64 + 8 * (PendingBlocks::kSizes - 1)), 0u);
}

// Each transaction drops its pending chains at its end and the next one takes their blocks again:
// transactions in a row over unique and duplicate keys (chains of one entry and longer ones,
// deletions, a nested level aborted) show what a model of the merged view holds.
TEST_F(TransZivTest, TransactionsInARowOverReusedPendingBlocksMatchAModel) {
    using V = std::vector<std::pair<uint32_t, uint32_t>>;
    for (const uint8_t flags : {uint8_t{0}, uint8_t{IDX_FLAG_DUPLICATES}}) {
        SCOPED_TRACE(flags ? "duplicates" : "unique keys");
        const int16_t s = NewIndex(flags ? "dups" : "unique", flags);
        transaction_cru_t* direct = Cursor(s, nullptr);
        std::set<std::pair<uint32_t, uint32_t>> committed;
        for (uint32_t k = 0; k < 60; k += 5) {
            ASSERT_EQ(Put(direct, k, 0), 0);
            committed.emplace(k, 0);
        }
        LevelledShadow t;
        for (uint32_t round = 0; round < 4; ++round) {
            SCOPED_TRACE(round);
            t.SetLevel(1);
            transaction_cru_t* c = Cursor(s, &t);
            auto visible = committed;
            for (uint32_t i = 0; i < 40; ++i) {
                const uint32_t k = (i * 7 + round * 3) % 61, d = flags ? 1 + i % 3 : 1;
                const bool taken = visible.lower_bound({k, 0}) != visible.end() &&
                                   visible.lower_bound({k, 0})->first == k;
                if (taken && !flags) continue;
                if (visible.count({k, d})) continue;
                ASSERT_EQ(Put(c, k, d), 0);
                visible.emplace(k, d);
            }
            // A nested level inserts and deletes, then goes: its chains are dropped at once.
            auto before = visible;
            t.SetLevel(2);
            for (uint32_t k = 100 + round; k < 130; k += 4) {
                ASSERT_EQ(Put(c, k, 7), 0);
                visible.emplace(k, 7);
            }
            const auto first = Key(100 + round), seven = Key(7);
            ASSERT_EQ(tz._SearchData(c, 4, first.data(), 4, seven.data(), 2), 0);
            visible.erase({100 + round, 7});
            V seen = Walk(c);
            std::sort(seen.begin(), seen.end());
            ASSERT_EQ(seen, V(visible.begin(), visible.end()));
            t.SetLevel(1);
            ASSERT_EQ(tz.Abort(&t), 0);
            visible = before;
            seen = Walk(c);
            std::sort(seen.begin(), seen.end());
            ASSERT_EQ(seen, V(visible.begin(), visible.end()));
            ASSERT_EQ(tz.NumberOfEntries(s, &t), visible.size());
            // The outermost end drops every pending chain: the committed entries alone stay.
            t.SetLevel(0);
            ASSERT_EQ(round % 2 ? tz.Abort(&t) : tz.Commit(&t), 0);
            t.SetLevel(1);
            seen = Walk(c);
            std::sort(seen.begin(), seen.end());
            ASSERT_EQ(seen, V(committed.begin(), committed.end()));
            t.SetLevel(0);
        }
    }
}

TEST(PendingKeyOrder, ComparatorsAgreeOnComponentsAndPrefixes) {
    OdTypeMgr types;
    membdsc_t d = ByteKey(4);
    SortMembdsc sorter(&types, 1, &d);
    const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5};
    EXPECT_LT(sorter.CompareKeys(4, a, 4, b), 0);
    EXPECT_GT(sorter.CompareKeys(4, b, 4, a), 0);
    EXPECT_EQ(sorter.CompareKeys(0, a, 4, a), 0);  // 0 stands for the whole key
    d.flags = MEMB_DESCENDING;
    SortMembdsc down(&types, 1, &d);
    EXPECT_GT(down.CompareKeys(4, a, 4, b), 0);
}

}  // namespace

namespace {

// A transaction's inserts of keys behind the committed last key (a new object's extent entries)
// skip the committed search while the tree's last leaf is known; each answer is still the one a
// search gives: keys entered directly behind the end, also by splits of the last leaf, refuse the
// transaction's insert, a committed key deleted in the transaction may come back, and the merged
// view holds what a model holds.
TEST_F(TransZivTest, UniqueInsertsBehindTheCommittedLastKeyAnswerAsASearchWould) {
    const int16_t s = NewIndex("ids", 0);
    transaction_cru_t* direct = Cursor(s, nullptr);
    std::set<uint32_t> committed, pending;
    PutCommitted(direct, committed);
    ASSERT_FALSE(HasFatalFailure());
    uint32_t last = 3000;
    LevelledShadow t;
    t.SetLevel(1);
    transaction_cru_t* c = Cursor(s, &t);
    std::set<uint32_t> gone;  // committed keys the transaction deleted
    for (int i = 0; i < 600; ++i) {
        SCOPED_TRACE(i);
        // Probed, then entered behind the last key, as the kernel enters a new object.
        const uint32_t fresh = 1000000 + static_cast<uint32_t>(i) * 10;
        const auto kf = Key(fresh);
        ASSERT_EQ(tz._SearchData(c, 4, kf.data(), 0, nullptr, 0), IDX_ERR_NOT_FOUND);
        ASSERT_EQ(Put(c, fresh, 1), 0);
        pending.insert(fresh);
        ASSERT_EQ(Put(c, fresh, 2), IDX_ERR_KEY_EXISTS);
        // A key entered directly behind the committed end, then by the transaction.
        last += 3;
        ASSERT_EQ(Put(direct, last, last), 0);
        committed.insert(last);
        ASSERT_EQ(Put(c, last, 7), IDX_ERR_KEY_EXISTS);
        ASSERT_EQ(Put(c, last + 1, 7), 0);
        pending.insert(last + 1);
        if (i % 7 == 3) {
            // The transaction deletes a committed key and enters it again.
            const uint32_t v = 10 * (1 + static_cast<uint32_t>(i) % 300);
            if (!gone.count(v)) {
                const auto kv = Key(v);
                ASSERT_EQ(tz._SearchData(c, 4, kv.data(), 0, nullptr, 0), 0);
                ASSERT_EQ(tz.Delete(c, 0), 0);
                gone.insert(v);
                ASSERT_EQ(Put(c, v, 9), 0);
                pending.insert(v);
            }
        }
    }
    std::set<uint32_t> want = pending;
    for (uint32_t v : committed)
        if (!gone.count(v)) want.insert(v);
    std::vector<uint32_t> walked;
    for (const auto& [k, d] : Walk(c)) walked.push_back(k);
    EXPECT_EQ(walked, std::vector<uint32_t>(want.begin(), want.end()));
}

// A unique insert through a cursor whose last merged search missed the same key, with nothing
// changed since, takes that search's answer and place among the pending entries (the kernel
// probes each new object's identity, then enters it). Two indexes get the same operations; the
// second's cursor forgets its search before each insert, so that it searches again. Between the
// probe and the insert: nothing, the key or a key beside it entered through another cursor of
// the transaction, the key entered directly into the committed tree, a deleted committed key
// brought back by the abort of the level that deleted it, a nested level committed, a probe of
// another key, a step; keys deleted in the transaction are probed and entered again. Answers and the merged views agree, for cursors placed before their steps
// and not.
TEST_F(TransZivTest, InsertsAfterAMissedSearchAnswerAsTheirOwnSearch) {
    for (const bool placedBeforeSteps : {true, false}) {
        SCOPED_TRACE(placedBeforeSteps ? "placed" : "kept");
        int16_t slots[2];
        transaction_cru_t *direct[2], *own[2], *other[2];
        LevelledShadow t;
        std::set<uint32_t> committed;
        for (int i = 0; i < 2; ++i) {
            const std::string name = std::string(i == 0 ? "kept" : "fresh") +
                                     (placedBeforeSteps ? "p" : "k");
            slots[i] = NewIndex(name.c_str(), 0);
            direct[i] = Cursor(slots[i], nullptr);
            committed.clear();
            PutCommitted(direct[i], committed);
            ASSERT_FALSE(HasFatalFailure());
            own[i] = Cursor(slots[i], &t);
            own[i]->placedBeforeSteps = placedBeforeSteps;
            other[i] = Cursor(slots[i], &t);
        }
        t.SetLevel(1);
        std::mt19937 rng(placedBeforeSteps ? 5 : 6);
        uint32_t fresh = 3000, datum = 0;
        auto both = [&](const std::function<int(int)>& op) {
            const int a = op(0), b = op(1);
            EXPECT_EQ(a, b);
            return a;
        };
        auto probe = [&](uint32_t v) {
            const auto k = Key(v);
            return both([&](int i) { return tz._SearchData(own[i], 4, k.data(), 0, nullptr, 0); });
        };
        for (int n = 0; n < 3000 && !HasFailure(); ++n) {
            SCOPED_TRACE(n);
            const uint32_t roll = rng() % 100;
            // Mostly a new identity behind the end, else any key of the range, gaps included.
            const uint32_t v = roll < 40 ? (fresh += 1 + rng() % 3) : 5 + rng() % 3200;
            ++datum;
            if (roll >= 90 && roll < 94) {
                // A committed key deleted in a nested level, probed, and back after its abort.
                t.SetLevel(2);
                const auto k = Key(v);
                const int found = both([&](int i) {
                    return tz._SearchData(other[i], 4, k.data(), 0, nullptr, 0);
                });
                if (found == 0) both([&](int i) { return tz.Delete(other[i], 0); });
                probe(v);
                t.SetLevel(1);
                both([&](int i) { return i == 0 ? tz.Abort(&t) : 0; });
            } else {
                if (roll >= 94) {
                    // A key deleted in the transaction (a pending one leaves its chain behind)
                    // and entered again.
                    const auto k = Key(v);
                    const int found = both([&](int i) {
                        return tz._SearchData(other[i], 4, k.data(), 0, nullptr, 0);
                    });
                    if (found == 0) both([&](int i) { return tz.Delete(other[i], 0); });
                }
                probe(v);
                if (roll >= 40 && roll < 50) {
                    both([&](int i) { return Put(other[i], v, datum); });
                } else if (roll >= 50 && roll < 55) {
                    both([&](int i) { return Put(other[i], v + 1, datum); });
                } else if (roll >= 55 && roll < 60) {
                    both([&](int i) { return Put(direct[i], v, datum); });
                } else if (roll >= 60 && roll < 65) {
                    t.SetLevel(2);
                    both([&](int i) { return Put(other[i], v + 2, datum); });
                    t.SetLevel(1);
                    both([&](int i) { return i == 0 ? tz.Commit(&t) : 0; });
                } else if (roll >= 65 && roll < 70) {
                    probe(v + 1 + rng() % 20);
                } else if (roll >= 70 && roll < 75) {
                    both([&](int i) {
                        int32_t one = roll % 2 ? 1 : -1, kc = 4, dc = 4;
                        uint8_t key[4], data[4];
                        return tz.Step(own[i], 0, &one, &kc, key, &dc, data);
                    });
                }
            }
            own[1]->miss.pending = nullptr;
            both([&](int i) { return Put(own[i], v, datum); });
            // A pending index damaged by a wrong insert may not be walked to its end.
            if (HasFailure()) return;
            if (n % 250 == 0) {
                EXPECT_EQ(Walk(own[0]), Walk(own[1]));
            }
        }
        EXPECT_EQ(Walk(own[0]), Walk(own[1]));
        EXPECT_EQ(Walk(own[0], true), Walk(own[1], true));
        t.SetLevel(0);
        EXPECT_EQ(tz.Commit(&t), 0);
    }
}

// A transaction cursor's search for a key behind the committed tree's last key (as the kernel
// probes a new object) leaves the cursor where the merged view's steps go on as a model says:
// forward to the next key, back to the one before, committed or pending; keys at and before the
// committed end, and pending keys behind it, are found. Before each search the cursor stands on
// a committed entry. A cursor whose owner places it before it steps (the service's own cursor of
// an index) answers without the committed side; any other keeps its committed side placed where
// the search ended, so that a step in direct mode, after the level ended, goes on from there.
TEST_F(TransZivTest, CursorSearchesBehindTheCommittedLastKeyStepAsAModelSays) {
    for (const uint8_t flags : {uint8_t{0}, uint8_t{IDX_FLAG_DUPLICATES}}) {
        for (const bool placedBeforeSteps : {true, false}) {
            SCOPED_TRACE(std::to_string(flags) + (placedBeforeSteps ? " placed" : " kept"));
            const std::string name = std::to_string(flags) + (placedBeforeSteps ? "p" : "k");
            const int16_t s = NewIndex(name.c_str(), flags);
            transaction_cru_t* direct = Cursor(s, nullptr);
            std::set<uint32_t> committed;
            PutCommitted(direct, committed);
            ASSERT_FALSE(HasFatalFailure());
            std::set<uint32_t> model = committed;
            LevelledShadow t;
            t.SetLevel(1);
            transaction_cru_t* c = Cursor(s, &t);
            c->placedBeforeSteps = placedBeforeSteps;
            for (uint32_t v = 3020; v <= 3400; v += 20) {
                ASSERT_EQ(Put(c, v, 1), 0);
                model.insert(v);
            }
            auto step = [&](int32_t n) -> int64_t {
                uint8_t k[4], d[4];
                int32_t kc = 4, dc = 4;
                const int r = tz.Step(c, 0, &n, &kc, k, &dc, d);
                return r == 0 ? int64_t{Value(k)} : -int64_t{r};
            };
            auto before = [](const std::set<uint32_t>& keys, uint32_t v) -> int64_t {
                const auto at = keys.lower_bound(v);
                return at == keys.begin() ? -1501 : int64_t{*std::prev(at)};
            };
            for (int round = 0; round < 2; ++round) {
                for (uint32_t probe : {2990u, 3000u, 3001u, 3010u, 3020u, 3025u, 3399u, 3400u,
                                       3401u, 5000u}) {
                    SCOPED_TRACE(probe);
                    const auto placed = Key(1500), k = Key(probe);
                    const auto after = model.upper_bound(probe);
                    const int64_t next = after == model.end() ? -1502 : int64_t{*after};
                    for (int32_t n : {1, -1}) {
                        ASSERT_EQ(tz._SearchData(c, 4, placed.data(), 0, nullptr, 0), 0);
                        EXPECT_EQ(tz._SearchData(c, 4, k.data(), 0, nullptr, 0),
                                  model.count(probe) ? 0 : IDX_ERR_NOT_FOUND);
                        EXPECT_EQ(step(n), n > 0 ? next : before(model, probe));
                    }
                    if (placedBeforeSteps || model.count(probe)) continue;
                    // Outside the level the cursor steps on the committed side from the place
                    // where the search for a key found nowhere left it.
                    ASSERT_EQ(tz._SearchData(c, 4, placed.data(), 0, nullptr, 0), 0);
                    tz._SearchData(c, 4, k.data(), 0, nullptr, 0);
                    t.SetLevel(0);
                    EXPECT_EQ(step(-1), before(committed, probe));
                    t.SetLevel(1);
                }
                // Keys entered behind the committed end move it: the next round searches again.
                for (uint32_t v : {3402u + 4 * round, 3404u + 4 * round}) {
                    ASSERT_EQ(Put(direct, v, v), 0);
                    model.insert(v);
                    committed.insert(v);
                }
            }
        }
    }
}

}  // namespace
