// Duplicate data of keys: inline data and chains, refusal of the same datum, removal by datum,
// stepping through data, and the abort of a transaction that created an index.

#include "idxtest.h"

#include <odstore/ftrans.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A 12-byte datum whose duplicate order (bytes 9 down to 4) follows v.
std::vector<uint8_t> Datum(uint32_t v, uint8_t low = 0) {
    std::vector<uint8_t> d(12, 0);
    d[0] = low;
    d[9] = static_cast<uint8_t>(v >> 16);
    d[8] = static_cast<uint8_t>(v >> 8);
    d[7] = static_cast<uint8_t>(v);
    return d;
}

uint32_t DatumValue(const uint8_t* d) { return uint32_t{d[9]} << 16 | uint32_t{d[8]} << 8 | d[7]; }

class DupTest : public ZivTest {
protected:
    void Open(uint8_t flags) {
        ASSERT_EQ(CreateFile(), 0);
        membdsc_t d = ByteKey(4);
        ASSERT_EQ(ziv.ImCreate("dups", 498, 498, flags, 12, 1, &d, &slot, 50), 0);
        ASSERT_EQ(ziv.IndexObject(slot, &im), 0);
        ASSERT_EQ(ziv.CruCreate(&c, slot), 0);
    }
    void TearDown() override {
        if (c) ziv.CruDelete(&c);
    }
    int Add(uint32_t key, const std::vector<uint8_t>& datum) {
        uint8_t k[4] = {static_cast<uint8_t>(key >> 24), static_cast<uint8_t>(key >> 16),
                        static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)};
        return ziv.Insert(slot, c, 4, k, 12, datum.data());
    }
    int Find(uint32_t key, const std::vector<uint8_t>& datum, int mode) {
        uint8_t k[4] = {static_cast<uint8_t>(key >> 24), static_cast<uint8_t>(key >> 16),
                        static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)};
        return ziv.Search(slot, c, 4, k, datum.data(), mode);
    }
    // Every key and datum of index s (4 key bytes, then the 12 datum bytes), stepping with mode 0.
    std::vector<std::vector<uint8_t>> Rows(int16_t s, mimcru_t* cursor) {
        return KeyDatumRows(ziv, s, cursor);
    }
    // Every datum of every key in order, as its value.
    std::vector<uint32_t> All() {
        std::vector<uint32_t> out;
        for (const auto& row : Rows(slot, c)) out.push_back(DatumValue(row.data() + 4));
        return out;
    }

    int16_t slot = -1;
    IM* im = nullptr;
    mimcru_t* c = nullptr;
};

}  // namespace

TEST_F(DupTest, SameDatumTwiceIsRefusedWithoutFlag) {
    Open(IDX_FLAG_DUPLICATES);
    ASSERT_EQ(Add(7, Datum(1)), 0);
    EXPECT_EQ(Add(7, Datum(1)), -1512);
    EXPECT_EQ(TranslateIndexError(nullptr, -1512), -2028);
    ASSERT_EQ(Add(7, Datum(2)), 0);
    EXPECT_EQ(Add(7, Datum(2)), -1512);
    EXPECT_EQ(ziv.NumberOfEntries(slot), 2u);
    EXPECT_EQ(All(), (std::vector<uint32_t>{1, 2}));
}

TEST_F(DupTest, SameDatumTwiceIsKeptWithFlag) {
    Open(IDX_FLAG_DUPLICATES | IDX_FLAG_SAME_DATUM);
    ASSERT_EQ(Add(7, Datum(1)), 0);
    ASSERT_EQ(Add(7, Datum(1)), 0);
    ASSERT_EQ(Add(7, Datum(1)), 0);
    EXPECT_EQ(ziv.NumberOfEntries(slot), 3u);
    EXPECT_EQ(All(), (std::vector<uint32_t>{1, 1, 1}));
}

TEST_F(DupTest, WithoutDuplicatesASecondDatumIsRefused) {
    Open(0);
    ASSERT_EQ(Add(7, Datum(1)), 0);
    EXPECT_EQ(Add(7, Datum(2)), -1502);
}

TEST_F(DupTest, InlineDeleteByDatumComparesTheDatum) {
    Open(IDX_FLAG_DUPLICATES);
    ASSERT_EQ(Add(3, Datum(10)), 0);
    // Another object's datum: nothing is removed.
    EXPECT_EQ(Find(3, Datum(11), 2), -1501);
    EXPECT_EQ(ziv.NumberOfEntries(slot), 1u);
    EXPECT_EQ(Find(3, Datum(10), 1), 0);
    EXPECT_EQ(Find(3, Datum(10), 2), 0);
    EXPECT_EQ(ziv.NumberOfEntries(slot), 0u);
    EXPECT_EQ(Find(3, Datum(10), 0), -1501);
    // The same holds in an index without duplicates.
    int16_t plain = -1;
    membdsc_t d = ByteKey(4);
    ASSERT_EQ(ziv.ImCreate("plain", 498, 498, 0, 12, 1, &d, &plain, 10), 0);
    uint8_t k[4] = {0, 0, 0, 9};
    ASSERT_EQ(ziv.Insert(plain, c, 4, k, 12, Datum(5).data()), 0);
    EXPECT_EQ(ziv.Search(plain, c, 4, k, Datum(6).data(), 2), -1501);
    EXPECT_EQ(ziv.Search(plain, c, 4, k, Datum(5).data(), 2), 0);
}

TEST_F(DupTest, ChainsGrowSplitAndShrinkBackInline) {
    Open(IDX_FLAG_DUPLICATES);
    ASSERT_EQ(im->desc->dupCapacity, (im->desc->M - 13) / 12);
    blkh_t* h = ziv.File()->dodo->handle;
    // Two data: a chain of one node holding both in order.
    ASSERT_EQ(Add(1, Datum(500)), 0);
    ASSERT_EQ(Add(1, Datum(100)), 0);
    KeyItem entry;
    ASSERT_EQ(im->TM::Search(&c->im.tree, 4, std::vector<uint8_t>{0, 0, 0, 1}.data(), &entry), 0);
    EXPECT_EQ(entry.Data()[0], 1);  // chain reference
    uint32_t first = 0;
    std::memcpy(&first, entry.Data() + 1, 4);
    // Removing one goes back inline and deletes the chain's record.
    ASSERT_EQ(Find(1, Datum(500), 2), 0);
    ASSERT_EQ(im->TM::Search(&c->im.tree, 4, std::vector<uint8_t>{0, 0, 0, 1}.data(), &entry), 0);
    EXPECT_EQ(entry.Data()[0], 0);
    EXPECT_EQ(DatumValue(entry.Data() + 1), 100u);
    uint8_t probe[16];
    uint32_t len = 0;
    EXPECT_LT(BlkRead(h, first, sizeof probe, probe, &len, 0), 0);

    // Many data in random order: several nodes, split in the middle; all in order.
    std::vector<uint32_t> values;
    for (uint32_t v = 1; v <= 300; ++v) values.push_back(v * 3);
    std::vector<uint32_t> shuffled = values;
    std::reverse(shuffled.begin() + 100, shuffled.end());
    std::rotate(shuffled.begin(), shuffled.begin() + 37, shuffled.end());
    for (uint32_t v : shuffled) ASSERT_EQ(Add(2, Datum(v)), 0) << v;
    ASSERT_EQ(Add(4, Datum(1)), 0);
    std::vector<uint32_t> expected{100};
    expected.insert(expected.end(), values.begin(), values.end());
    expected.push_back(1);
    EXPECT_EQ(All(), expected);
    EXPECT_EQ(ziv.NumberOfEntries(slot), 302u);
    // Data that differ only in bytes 0 to 3 are equal in the duplicate order.
    EXPECT_EQ(Add(2, Datum(9, 0x55)), -1512);
    // Removing every datum of key 2 in another order keeps the chain's first record id.
    ASSERT_EQ(im->TM::Search(&c->im.tree, 4, std::vector<uint8_t>{0, 0, 0, 2}.data(), &entry), 0);
    std::memcpy(&first, entry.Data() + 1, 4);
    for (size_t i = 0; i < 298; ++i) {
        ASSERT_EQ(Find(2, Datum(values[i]), 2), 0) << i;
        ASSERT_EQ(im->TM::Search(&c->im.tree, 4, std::vector<uint8_t>{0, 0, 0, 2}.data(), &entry), 0);
        uint32_t now = 0;
        std::memcpy(&now, entry.Data() + 1, 4);
        ASSERT_EQ(now, first) << i;
    }
    ASSERT_EQ(Find(2, Datum(values[298]), 2), 0);
    EXPECT_EQ(All(), (std::vector<uint32_t>{100, values[299], 1}));
    IM* check = nullptr;
    ASSERT_EQ(ziv.IndexObject(slot, &check), 0);
    ASSERT_EQ(check->Recount(), 0);
    EXPECT_EQ(check->entries, 3u);
}

// Appends to a chain read only its last node, kept from the insert before. Two indexes take the
// same inserts and removals in the same order; before each operation the second has a datum of
// another key removed in vain, which changes nothing but makes it forget every kept chain end and
// seek from the first node. The data of both, every byte and in order, and each result agree.
TEST_F(DupTest, AppendsThroughAKeptChainEndMatchSeeksFromTheFirstNode) {
    for (const uint8_t flags : {uint8_t{IDX_FLAG_DUPLICATES},
                                uint8_t{IDX_FLAG_DUPLICATES | IDX_FLAG_SAME_DATUM}}) {
        SCOPED_TRACE(int{flags});
        path = dir.File("appends" + std::to_string(flags) + ".idx");
        ASSERT_EQ(CreateFile(), 0);
        membdsc_t d = ByteKey(4);
        int16_t kept = -1, fresh = -1;
        // Small duplicate nodes: many nodes made and deleted, their record ids used again.
        ASSERT_EQ(ziv.ImCreate("kept", 498, 110, flags, 12, 1, &d, &kept, 50), 0);
        ASSERT_EQ(ziv.ImCreate("fresh", 498, 110, flags, 12, 1, &d, &fresh, 50), 0);
        mimcru_t* cur = nullptr;
        ASSERT_EQ(ziv.CruCreate(&cur, kept), 0);
        auto keyOf = [](uint32_t key) {
            return std::vector<uint8_t>{static_cast<uint8_t>(key >> 24),
                                        static_cast<uint8_t>(key >> 16),
                                        static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)};
        };
        const std::vector<uint8_t> aside = keyOf(0xFFFF);
        ASSERT_EQ(ziv.Insert(fresh, cur, 4, aside.data(), 12, Datum(1).data()), 0);
        auto forget = [&]() {
            ASSERT_EQ(ziv.Search(fresh, cur, 4, aside.data(), Datum(2).data(), 2), -1501);
        };
        auto dump = [&](int16_t slot) { return Rows(slot, cur); };
        std::vector<uint32_t> next(9, 1000);
        std::vector<std::vector<uint32_t>> stored(30);
        auto apply = [&](uint32_t key, const std::vector<uint8_t>& datum, int mode, int op) {
            const std::vector<uint8_t> k = keyOf(key);
            int a, b;
            if (mode == 0) {
                a = ziv.Insert(kept, cur, 4, k.data(), 12, datum.data());
                forget();
                b = ziv.Insert(fresh, cur, 4, k.data(), 12, datum.data());
            } else {
                a = ziv.Search(kept, cur, 4, k.data(), datum.data(), 2);
                forget();
                b = ziv.Search(fresh, cur, 4, k.data(), datum.data(), 2);
            }
            ASSERT_EQ(a, b) << "operation " << op;
            const uint32_t v = DatumValue(datum.data());
            auto& s = stored[key];
            if (mode == 0 && a == 0) {
                s.insert(std::upper_bound(s.begin(), s.end(), v), v);
            } else if (mode == 2 && a == 0) {
                s.erase(std::find(s.begin(), s.end(), v));
            }
        };
        auto same = [&](int op) {
            auto keptRows = dump(kept);
            auto freshRows = dump(fresh);
            freshRows.pop_back();  // the key aside
            ASSERT_EQ(keptRows, freshRows) << "operation " << op;
        };
        // A chain's last node deleted, its record id used again by another chain, then an
        // append to the first chain.
        IM* object = nullptr;
        ASSERT_EQ(ziv.IndexObject(kept, &object), 0);
        const uint32_t capacity = object->desc->dupCapacity;
        for (uint32_t v = 1; v <= capacity + 1; ++v) apply(20, Datum(v), 0, -1);
        apply(20, Datum(capacity + 1), 2, -1);
        for (uint32_t v = 100; v < 100 + capacity / 2; ++v) apply(21, Datum(v), 0, -1);
        apply(20, Datum(200), 0, -1);
        same(-1);
        std::mt19937 random(20261219u + flags);
        for (int op = 0; op < 6000; ++op) {
            const uint32_t key = random() % 9;
            const uint32_t roll = random() % 100;
            std::vector<uint8_t> datum;
            int mode = 0;  // 0 insert, 2 remove
            if (roll < 70 || stored[key].empty()) {
                next[key] += 1 + random() % 3;  // the usual case: behind the chain's end
                datum = Datum(next[key], static_cast<uint8_t>(random()));
            } else if (roll < 80) {
                datum = Datum(1000 + random() % (next[key] - 999), static_cast<uint8_t>(random()));
            } else if (roll < 86) {
                // Equal in the duplicate order to the last or another stored datum.
                const uint32_t v = roll < 83 ? stored[key].back()
                                             : stored[key][random() % stored[key].size()];
                datum = Datum(v, static_cast<uint8_t>(random()));
            } else {
                // Removals, most at the end of the chain, so nodes go and come again.
                mode = 2;
                const size_t at = roll < 93 ? stored[key].size() - 1
                                            : random() % stored[key].size();
                datum = Datum(stored[key][at]);
            }
            apply(key, datum, mode, op);
            if (HasFatalFailure()) return;
            if (op % 500 == 499) same(op);
        }
        size_t total = 0;
        for (const auto& s : stored) total += s.size();
        EXPECT_GT(total, 2000u);  // chains of many nodes
        EXPECT_EQ(ziv.NumberOfEntries(kept), total);
        same(6000);
        ziv.CruDelete(&cur);
        ziv.Close();
    }
}

TEST_F(DupTest, StepModesOverKeysAndData) {
    Open(IDX_FLAG_DUPLICATES);
    for (uint32_t v : {1u, 2u, 3u}) ASSERT_EQ(Add(10, Datum(v)), 0);
    ASSERT_EQ(Add(20, Datum(9)), 0);
    EXPECT_EQ(All().size(), 4u);
    // Mode 1 visits keys.
    int32_t kc = 4, dc = 12;
    uint8_t key[4], data[12];
    ASSERT_EQ(ziv.First(slot, c, &kc, key, &dc, data), 0);
    int keys = 1;
    int32_t one = 1;
    while (ziv.Step(c, 1, &one, &kc, key, &dc, data) == 0) {
        ++keys;
        one = 1;
    }
    EXPECT_EQ(keys, 2);
    // Mode 2 stays within one key's data.
    ASSERT_EQ(ziv.First(slot, c, &kc, key, &dc, data), 0);
    int32_t five = 5;
    EXPECT_EQ(ziv.Step(c, 2, &five, &kc, key, &dc, data), 1402);
    EXPECT_EQ(five, 2);
    // Backward over both keys from the last datum.
    ASSERT_EQ(ziv.Last(slot, c, &kc, key, &dc, data), 0);
    EXPECT_EQ(DatumValue(data), 9u);
    int32_t back = -3;
    ASSERT_EQ(ziv.Step(c, 0, &back, &kc, key, &dc, data), 0);
    EXPECT_EQ(back, -3);
    EXPECT_EQ(DatumValue(data), 1u);
    // Deleting at the cursor removes that datum only.
    ASSERT_EQ(ziv.Delete(c, 0), 0);
    EXPECT_EQ(All(), (std::vector<uint32_t>{2, 3, 9}));
    // Mode 3 drops all data of the key.
    ASSERT_EQ(Find(10, Datum(2), 1), 0);
    ASSERT_EQ(ziv.Delete(c, 3), 0);
    EXPECT_EQ(All(), (std::vector<uint32_t>{9}));
    EXPECT_EQ(ziv.NumberOfEntries(slot), 1u);
}

// A scanning cursor keeps a use of the duplicate node it stands in between steps. Whatever
// another cursor changes in the meantime (the datum under the scan, its neighbours, the node's
// split, the chain going back inline, the key itself), the scan's next step lands on the first
// datum after the one it stood on, as a fresh search would; and once both cursors are gone the
// registry holds no use of any duplicate node.
TEST_F(DupTest, AScanInAChainFollowsChangesMadeThroughAnotherCursor) {
    struct Case {
        const char* what;
        uint32_t at;                        // the scan stands on this datum of key 5
        std::vector<uint32_t> removed;      // then the other cursor removes these of key 5
        std::vector<uint32_t> added;        // and adds these to key 5
        bool dropKey;                       // or drops every datum of key 5
    };
    std::vector<uint32_t> many, allButOne;
    for (uint32_t v = 2; v <= 240; v += 2) many.push_back(v);
    for (uint32_t v : many)
        if (v != 60) allButOne.push_back(v);
    const std::vector<Case> cases = {
        {"nothing changed", 60, {}, {}, false},
        {"the datum under the scan removed", 60, {60}, {}, false},
        {"the next datum removed", 60, {62}, {}, false},
        {"a datum added right behind", 60, {}, {61}, false},
        {"the node split by additions", 60, {}, {59, 57, 55, 53, 51, 49, 47, 45, 43, 41, 39, 37},
         false},
        {"the last datum of a node removed", 80, {82, 84, 86, 88, 90}, {}, false},
        {"all but the scan's datum removed (inline again)", 60, allButOne, {}, false},
        {"every datum removed and others added", 60, many, {1, 61, 300}, false},
        {"the key dropped", 60, {}, {}, true},
    };
    Open(IDX_FLAG_DUPLICATES);
    mimcru_t* other = nullptr;
    ASSERT_EQ(ziv.CruCreate(&other, slot), 0);
    const uint8_t five[4] = {0, 0, 0, 5};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        // Key 5 with the data of many, key 9 with one datum behind it.
        ASSERT_EQ(ziv.Search(slot, other, 4, five, nullptr, 0) == 0 ? ziv.Delete(other, 3) : 0, 0);
        for (uint32_t v : many) ASSERT_EQ(Add(5, Datum(v)), 0);
        if (Find(9, Datum(1000), 1) != 0) {
            ASSERT_EQ(Add(9, Datum(1000)), 0);
        }
        ASSERT_EQ(Find(5, Datum(tc.at), 1), 0);
        // A few steps back and forth so that the scan stands on tc.at from a step.
        uint8_t key[4], data[12];
        int32_t kc = 4, dc = 12;
        int32_t back = -1, ahead = 1;
        ASSERT_EQ(ziv.Step(c, 0, &back, &kc, key, &dc, data), 0);
        ASSERT_EQ(ziv.Step(c, 0, &ahead, &kc, key, &dc, data), 0);
        ASSERT_EQ(DatumValue(data), tc.at);

        std::set<uint32_t> left(many.begin(), many.end());
        for (uint32_t v : tc.removed) {
            ASSERT_EQ(ziv.Search(slot, other, 4, five, Datum(v).data(), 2), 0) << v;
            left.erase(v);
        }
        for (uint32_t v : tc.added) {
            ASSERT_EQ(ziv.Insert(slot, other, 4, five, 12, Datum(v).data()), 0) << v;
            left.insert(v);
        }
        if (tc.dropKey) {
            ASSERT_EQ(ziv.Search(slot, other, 4, five, nullptr, 0), 0);
            ASSERT_EQ(ziv.Delete(other, 3), 0);
            left.clear();
        }
        // The rest of the scan: the data of key 5 after tc.at, then key 9's.
        std::vector<uint32_t> expected(left.upper_bound(tc.at), left.end());
        expected.push_back(1000);
        std::vector<uint32_t> seen;
        int r = 0;
        for (size_t guard = 0; guard < 400; ++guard) {
            int32_t one = 1;
            kc = 4;
            dc = 12;
            r = ziv.Step(c, 0, &one, &kc, key, &dc, data);
            if (r != 0) break;
            seen.push_back(DatumValue(data));
        }
        EXPECT_EQ(r, 1502);
        EXPECT_EQ(seen, expected);
    }
    // Both cursors end standing in nodes of a chain, and no use of a duplicate node outlives
    // them: with no cache only the tree's root (a leaf here, in use by the tree) stays
    // registered.
    for (uint32_t v : many) ASSERT_EQ(Add(5, Datum(v)), 0);
    uint8_t key[4], data[12];
    for (auto [cursor, at] : {std::pair{c, 100u}, std::pair{other, 200u}}) {
        ASSERT_EQ(ziv.Search(slot, cursor, 4, five, Datum(at).data(), 1), 0);
        int32_t kc = 4, dc = 12, one = 1;
        ASSERT_EQ(ziv.Step(cursor, 0, &one, &kc, key, &dc, data), 0);
        EXPECT_EQ(DatumValue(data), at + 2);
    }
    ziv.CruDelete(&other);
    ziv.CruDelete(&c);
    ASSERT_EQ(im->SetCacheSize(0), 0);
    EXPECT_EQ(im->desc->reg.Count(), 1u);
}

// An index with duplicates (4-byte keys, 12-byte data) under a transaction manager, with two
// cursors: records change hands inside levels that abort.
class AbortedLevelRecords : public ZivTest {
protected:
    // A new file with the index, under a new manager.
    void Open(int16_t cache) {
        Close();
        std::filesystem::remove(path);
        tm.emplace();
        ASSERT_EQ(CreateFile(512, &*tm), 0);
        ASSERT_EQ(ziv.SetCallback(nullptr), 0);
        membdsc_t d = ByteKey(4);
        ASSERT_EQ(ziv.ImCreate("dups", 498, 498, IDX_FLAG_DUPLICATES, 12, 1, &d, &slot, cache),
                  0);
        ASSERT_EQ(ziv.IndexObject(slot, &im), 0);
        ASSERT_EQ(ziv.CruCreate(&a, slot), 0);
        ASSERT_EQ(ziv.CruCreate(&b, slot), 0);
    }
    void TearDown() override { Close(); }
    void Close() {
        for (mimcru_t** c : {&a, &b})
            if (*c) ziv.CruDelete(c);
        ziv.Close();  // before the manager that holds its callback goes
        tm.reset();
    }
    static std::array<uint8_t, 4> Key(uint32_t v) {
        return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    }
    int Add(uint32_t key, uint32_t datum) {
        return ziv.Insert(slot, a, 4, Key(key).data(), 12, Datum(datum).data());
    }
    int Search(mimcru_t* c, uint32_t key) {
        return ziv.Search(slot, c, 4, Key(key).data(), nullptr, 0);
    }
    // The key goes with all its data.
    int Remove(uint32_t key) {
        const int r = Search(a, key);
        return r != 0 ? r : ziv.Delete(a, 3);
    }
    int StepData(mimcru_t* c) {
        uint8_t key[4], data[12];
        int32_t kc = 4, dc = 12, one = 1;
        return ziv.Step(c, 0, &one, &kc, key, &dc, data);
    }

    // Once b has registered record anew, the object of a's use (registered under oldSerial) is
    // one the registry replaced while in use, and a's end gives that use back: the object goes.
    // The index then holds rows entries.
    void ReleaseTheReplacedObject(uint32_t record, uint32_t oldSerial, size_t rows) {
        EXPECT_NE(im->desc->reg.SerialOf(record), oldSerial) << "the record is registered anew";
        EXPECT_EQ(im->desc->reg.Replaced(), 1u);
        ASSERT_EQ(ziv.CruDelete(&a), 0);
        EXPECT_EQ(im->desc->reg.Replaced(), 0u);
        EXPECT_EQ(KeyDatumRows(ziv, slot, b).size(), rows);
    }

    std::optional<FileTransactionManager> tm;
    int16_t slot = -1;
    IM* im = nullptr;
    mimcru_t* a = nullptr;
    mimcru_t* b = nullptr;
};

// A leaf freed inside an aborted level whose record a new chain node took over is a leaf again
// once the level is gone. A cursor that stood in that chain node across the abort still holds a
// use of it when another cursor's search reads the leaf anew and registers it in its place: the
// chain node goes when that use comes back, once (the leak checker and the address checker of
// the test build watch over both), with a node cache and without.
TEST_F(AbortedLevelRecords, AChainNodeReplacedByALeafGoesWithItsLastUse) {
    for (const int16_t cache : {int16_t{0}, int16_t{50}}) {
        SCOPED_TRACE("cache " + std::to_string(cache));
        Open(cache);
        ASSERT_FALSE(HasFatalFailure());
        for (uint32_t v = 0; v < 400; ++v) ASSERT_EQ(Add(v, v), 0);
        std::map<uint32_t, uint32_t> keyInLeaf;  // a key of each leaf of the first 200 keys
        for (uint32_t v = 0; v < 200; ++v) {
            ASSERT_EQ(Search(a, v), 0);
            keyInLeaf.emplace(a->im.tree.leaf, v);
        }
        ASSERT_GT(keyInLeaf.size(), 2u);
        ASSERT_EQ(tm->Begin(0), 1);
        for (uint32_t v = 0; v < 200; ++v) ASSERT_EQ(Remove(v), 0) << v;
        for (uint32_t v = 1; v <= 300; ++v) ASSERT_EQ(Add(1000, v), 0) << v;
        // The cursor walks the new chain until it stands in a node on a former leaf's record.
        ASSERT_EQ(Search(a, 1000), 0);
        uint32_t taken = 0;
        for (int i = 0; i < 300 && !taken; ++i) {
            if (keyInLeaf.count(a->im.dup.heldId)) {
                taken = a->im.dup.heldId;
            } else {
                ASSERT_EQ(StepData(a), 0) << i;
            }
        }
        ASSERT_NE(taken, 0u) << "no chain node took a freed leaf's record";
        const uint32_t chainSerial = a->im.dup.heldSerial;
        tm->Abort(0);
        ASSERT_EQ(Search(b, keyInLeaf[taken]), 0);
        ReleaseTheReplacedObject(taken, chainSerial, 400);
    }
}

// The other way round: a chain node freed inside an aborted level (its key removed with all its
// data) whose record a new leaf took over is the chain's again once the level is gone. A cursor
// that stood in that leaf across the abort still holds a use of it when another cursor's step
// through the chain reads the chain node anew and registers it in its place: the leaf goes when
// that use comes back, once.
TEST_F(AbortedLevelRecords, ALeafReplacedByAChainNodeGoesWithItsLastUse) {
    for (const int16_t cache : {int16_t{0}, int16_t{50}}) {
        SCOPED_TRACE("cache " + std::to_string(cache));
        Open(cache);
        ASSERT_FALSE(HasFatalFailure());
        for (uint32_t v = 1; v <= 300; ++v) ASSERT_EQ(Add(1000, v), 0) << v;
        for (uint32_t v = 0; v < 20; ++v) ASSERT_EQ(Add(v, v), 0);
        std::set<uint32_t> chainNodes;
        ASSERT_EQ(Search(a, 1000), 0);
        for (int i = 0; i < 300; ++i) {
            chainNodes.insert(a->im.dup.heldId);
            if (i + 1 < 300) {
                ASSERT_EQ(StepData(a), 0) << i;
            }
        }
        chainNodes.erase(0);
        ASSERT_GT(chainNodes.size(), 2u);
        ASSERT_EQ(tm->Begin(0), 1);
        ASSERT_EQ(Remove(1000), 0);
        for (uint32_t v = 2000; v < 2600; ++v) ASSERT_EQ(Add(v, v), 0) << v;
        // The cursor stands in a new leaf on a former chain node's record.
        uint32_t taken = 0;
        for (uint32_t v = 2000; v < 2600 && !taken; ++v) {
            ASSERT_EQ(Search(a, v), 0) << v;
            if (chainNodes.count(a->im.tree.leaf)) taken = a->im.tree.leaf;
        }
        ASSERT_NE(taken, 0u) << "no leaf took a freed chain node's record";
        const uint32_t leafSerial = a->im.tree.serial;
        tm->Abort(0);
        ASSERT_EQ(Search(b, 1000), 0);
        for (int i = 1; i < 300; ++i) ASSERT_EQ(StepData(b), 0) << i;
        ReleaseTheReplacedObject(taken, leafSerial, 320);
    }
}

TEST_F(ZivTest, AbortedIndexCreationRecreatesTheWholeKeyDescription) {
    FileTransactionManager tm;
    ASSERT_EQ(CreateFile(512, &tm), 0);
    ASSERT_EQ(ziv.SetCallback(nullptr), 0);
    int16_t kept = -1;
    ASSERT_EQ(NewIndex("kept", 8, 0, 4, &kept), 0);
    mimcru_t* c = nullptr;
    ASSERT_EQ(ziv.CruCreate(&c, kept), 0);
    uint8_t k1[8] = {1};
    ASSERT_EQ(ziv.Insert(kept, c, 8, k1, 0, nullptr), 0);

    ASSERT_EQ(tm.Begin(0), 1);
    // 60 descriptors: a group header spanning 60, then 59 one-byte components.
    std::vector<membdsc_t> d(60);
    d[0].type = static_cast<uint8_t>(MEMB_GROUP | 10);
    d[0].length = 59;
    d[0].flags = 60;
    for (int i = 1; i < 60; ++i) d[i] = ByteKey(1);
    int16_t wide = -1;
    ASSERT_EQ(ziv.ImCreate("wide", 498, 498, 0, 4, 60, d.data(), &wide, 10), 0);
    const uint16_t number = ziv.Slot(wide)->number;
    uint8_t key[59] = {5};
    mimcru_t* w = nullptr;
    ASSERT_EQ(ziv.CruCreate(&w, wide), 0);
    ASSERT_EQ(ziv.Insert(wide, w, 59, key, 0, nullptr), 0);
    uint8_t k2[8] = {2};
    ASSERT_EQ(ziv.Insert(kept, c, 8, k2, 0, nullptr), 0);
    EXPECT_EQ(ziv.NumberOfEntries(kept), 2u);
    ziv.CruDelete(&w);
    tm.Abort(0);

    // The created index is there again, empty, under its number and slot, with 60 descriptors.
    ASSERT_NE(ziv.Slot(wide), nullptr);
    EXPECT_EQ(ziv.Slot(wide)->number, number);
    EXPECT_EQ(ziv.NumberOfEntries(wide), 0u);
    uint16_t k = 100;
    std::vector<membdsc_t> out(100);
    im_stat_t st;
    EXPECT_EQ(ziv.ImStatus(wide, nullptr, nullptr, &st, &k, out.data()), 0);
    EXPECT_EQ(k, 60);
    ASSERT_EQ(ziv.CruCreate(&w, wide), 0);
    EXPECT_EQ(ziv.First(wide, w, nullptr, nullptr, nullptr, nullptr), 1502);
    ASSERT_EQ(ziv.Insert(wide, w, 59, key, 0, nullptr), 0);
    ziv.CruDelete(&w);
    // The older index is back to its count and contents.
    EXPECT_EQ(ziv.NumberOfEntries(kept), 1u);
    EXPECT_EQ(ziv.Search(kept, c, 8, k2, nullptr, 0), -1501);
    EXPECT_EQ(ziv.Search(kept, c, 8, k1, nullptr, 0), 0);
    ziv.CruDelete(&c);
    ASSERT_EQ(ziv.Close(), 0);
    uint16_t n = 0;
    ASSERT_EQ(OpenFile(&n, &tm), 0);
    EXPECT_EQ(n, 2);
}

TEST_F(ZivTest, OuterAbortAfterNestedLevelRestoresTheCountOfTheOuterStart) {
    FileTransactionManager tm;
    ASSERT_EQ(CreateFile(512, &tm), 0);
    ASSERT_EQ(ziv.SetCallback(nullptr), 0);
    int16_t slot = -1;
    ASSERT_EQ(NewIndex("counted", 8, 0, 4, &slot), 0);
    mimcru_t* c = nullptr;
    ASSERT_EQ(ziv.CruCreate(&c, slot), 0);
    uint8_t key[8] = {1};
    ASSERT_EQ(ziv.Insert(slot, c, 8, key, 0, nullptr), 0);

    ASSERT_EQ(tm.Begin(0), 1);
    key[0] = 2;
    ASSERT_EQ(ziv.Insert(slot, c, 8, key, 0, nullptr), 0);
    ASSERT_EQ(tm.Begin(1), 2);
    key[0] = 3;
    ASSERT_EQ(ziv.Insert(slot, c, 8, key, 0, nullptr), 0);
    ASSERT_EQ(tm.Commit(1), 1);
    EXPECT_EQ(ziv.NumberOfEntries(slot), 3u);
    tm.Abort(0);
    EXPECT_EQ(ziv.NumberOfEntries(slot), 1u);
    ziv.CruDelete(&c);

    const uint16_t number = ziv.Slot(slot) ? ziv.Slot(slot)->number : 1;
    ASSERT_EQ(ziv.Close(), 0);
    int16_t opened = -1;
    ASSERT_EQ(OpenIndexUnder(&tm, number, &opened), 0);
    EXPECT_EQ(ziv.NumberOfEntries(opened), 1u);
    ASSERT_EQ(ziv.Close(), 0);  // before the manager that holds its callback goes
}

TEST_F(ZivTest, IndexWorkUnderAManagerWaitsForTheCallback) {
    FileTransactionManager tm;
    ASSERT_EQ(CreateFile(512, &tm), 0);
    int16_t slot = -1;
    EXPECT_EQ(NewIndex("early", 8, 0, 4, &slot), IDX_ERR_NO_CALLBACK);
    ASSERT_EQ(ziv.SetCallback(nullptr), 0);
    ASSERT_EQ(NewIndex("indexed", 8, 0, 4, &slot), 0);
    const uint16_t number = ziv.Slot(slot)->number;
    ASSERT_EQ(ziv.Close(), 0);

    ASSERT_EQ(OpenFile(nullptr, &tm), 0);
    uint16_t k = 1;
    membdsc_t d;
    int16_t opened = -1;
    EXPECT_EQ(ziv.ImOpen(number, nullptr, &k, &d, &opened, 10), IDX_ERR_NO_CALLBACK);
    ASSERT_EQ(ziv.SetCallback(nullptr), 0);
    ASSERT_EQ(ziv.ImOpen(number, nullptr, &k, &d, &opened, 10), 0);
    mimcru_t* c = nullptr;
    ASSERT_EQ(ziv.CruCreate(&c, opened), 0);
    uint8_t key[8] = {7};
    EXPECT_EQ(ziv.Insert(opened, c, 8, key, 0, nullptr), 0);
    ziv.CruDelete(&c);
    // Without a manager nothing waits.
    ASSERT_EQ(ziv.Close(), 0);
    ASSERT_EQ(OpenFile(nullptr, nullptr), 0);
    EXPECT_EQ(ziv.ImOpen(number, nullptr, &k, &d, &opened, 10), 0);
}

TEST_F(ZivTest, IndexNumbersNeverWrapToZero) {
    ASSERT_EQ(CreateFile(), 0);
    int16_t slot = -1;
    ASSERT_EQ(NewIndex("first", 8, 0, 4, &slot), 0);
    const uint32_t dirId = ziv.DirectoryId();
    ASSERT_EQ(ziv.Close(), 0);
    // The directory's next number (u16 at offset 2) set to the last one there is.
    BlkOpenParam* p = new BlkOpenParam();
    p->modeFlags = 0x3;
    blkh_t* h = nullptr;
    ASSERT_EQ(BlkOpen(&h, path.c_str(), p, nullptr), 0);
    BlkFreeParam(nullptr, p);
    std::vector<uint8_t> dir(4096);
    uint32_t len = 0;
    ASSERT_GE(BlkRead(h, dirId, static_cast<uint32_t>(dir.size()), dir.data(), &len, 0), 0);
    dir[2] = dir[3] = 0xFF;
    ASSERT_EQ(BlkWrite(h, dirId, dir.data(), len, 0), 0);
    ASSERT_EQ(BlkClose(h), 0);

    ASSERT_EQ(OpenFile(), 0);
    int16_t last = -1;
    ASSERT_EQ(NewIndex("last", 8, 0, 4, &last), 0);
    EXPECT_EQ(ziv.Slot(last)->number, 0xFFFF);
    slot = -1;
    EXPECT_EQ(NewIndex("wrapped", 8, 0, 4, &slot), IDX_ERR_NUMBERS_USED);
    EXPECT_EQ(slot, -1);
}

TEST_F(DupTest, AFailedReReadOfADuplicateNodeLeavesItStale) {
    Open(IDX_FLAG_DUPLICATES);
    for (uint32_t v = 1; v <= 30; ++v) ASSERT_EQ(Add(7, Datum(v)), 0);
    ASSERT_EQ(All().size(), 30u);  // the chain's nodes are cached now
    // The duplicate node record: the one whose image carries the 0xFF marker.
    blkh_t* h = ziv.File()->dodo->handle;
    uint32_t dupId = 0, len = 0, pos = 0;
    uint8_t kind = 0;
    std::vector<uint8_t> node(1024);
    int r = BlkFirst(h, 1024, node.data(), &len, &kind, &pos);
    for (; r >= 0; r = BlkNext(h, 1024, node.data(), &len, &kind, &pos)) {
        if (len == 498 && node[2] == 0xFF) {
            dupId = pos;
            break;
        }
        kind = 0;
    }
    ASSERT_NE(dupId, 0u);
    node.resize(len);
    auto broken = node;
    broken[2] = 0x00;
    ASSERT_EQ(BlkWrite(h, dupId, broken.data(), len, kind), 0);
    im->desc->reg.generation += 1;  // every cached node must be read again
    uint8_t key[4], data[12];
    int32_t kc = 4, dc = 12;
    r = ziv.First(slot, c, &kc, key, &dc, data);
    for (int steps = 0; r == 0 && steps < 40; ++steps) {
        int32_t one = 1;
        r = ziv.Step(c, 0, &one, &kc, key, &dc, data);
    }
    EXPECT_LT(r, 0);  // the damaged node is refused
    // Once the record is whole again, the node is read again, not taken as current.
    ASSERT_EQ(BlkWrite(h, dupId, node.data(), len, kind), 0);
    EXPECT_EQ(All().size(), 30u);
}

// The counts of index work inside a transaction reach the file with its commit, at the levels
// that made them: a process that ends right after the commit, without closing, leaves them there.
TEST_F(ZivTest, CountsOfATransactionReachTheFileWithItsCommit) {
    struct Case {
        const char* name;
        bool abortNested;
        uint32_t count;
    };
    const Case cases[] = {{"nested level committed", false, 4}, {"nested level aborted", true, 3}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::filesystem::remove(path);
        {
            FileTransactionManager tm;
            ASSERT_EQ(CreateFile(512, &tm), 0);
            ASSERT_EQ(ziv.SetCallback(nullptr), 0);
            int16_t slot = -1;
            ASSERT_EQ(NewIndex("counted", 8, 0, 4, &slot), 0);
            ASSERT_EQ(ziv.Close(), 0);
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            FileTransactionManager tm;
            int16_t slot = -1;
            mimcru_t* c = nullptr;
            bool ok = OpenIndexUnder(&tm, 1, &slot) == 0 && ziv.CruCreate(&c, slot) == 0;
            uint8_t key[8] = {1};
            ok = ok && ziv.Insert(slot, c, 8, key, 0, nullptr) == 0 && tm.Begin(0) == 1;
            key[0] = 2;
            ok = ok && ziv.Insert(slot, c, 8, key, 0, nullptr) == 0 && tm.Begin(1) == 2;
            key[0] = 3;
            ok = ok && ziv.Insert(slot, c, 8, key, 0, nullptr) == 0;
            if (cs.abortNested)
                tm.Abort(1);
            else
                ok = ok && tm.Commit(1) == 1;
            key[0] = 4;
            ok = ok && ziv.Insert(slot, c, 8, key, 0, nullptr) == 0 && tm.Commit(0) == 0;
            std::_Exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        FileTransactionManager tm;
        int16_t opened = -1;
        ASSERT_EQ(OpenIndexUnder(&tm, 1, &opened), 0);
        EXPECT_EQ(ziv.NumberOfEntries(opened), cs.count);
        ASSERT_EQ(ziv.Close(), 0);
    }
}

// A node's seek of a datum: behind the last datum it answers the end of the node with one
// comparison; everywhere else the binary search. Both must give the place of the datum in the
// duplicate order (the count of data below it) or an equal datum, in nodes with repeated data.
TEST_F(DupTest, ANodesSeekFindsThePlaceOfEveryDatumInTheDuplicateOrder) {
    Open(IDX_FLAG_DUPLICATES | IDX_FLAG_SAME_DATUM);
    const int capacity = im->desc->dupCapacity;
    ASSERT_GE(capacity, 8);
    for (const std::vector<uint32_t>& values :
         {std::vector<uint32_t>{}, {40}, {40, 40}, {10, 20, 30}, {10, 20, 20, 20, 30, 30},
          {5, 5, 5, 5, 5, 5, 5, 5}}) {
        DupNode node(im->desc);
        for (uint32_t v : values) ASSERT_EQ(node.Insert(node.count, Datum(v, 9).data()), 0);
        SCOPED_TRACE(::testing::PrintToString(values));
        for (uint32_t probe = 0; probe <= 45; ++probe) {
            SCOPED_TRACE(probe);
            int position = -1;
            const int r = node.Seek(Datum(probe).data(), &position);
            const auto below = std::lower_bound(values.begin(), values.end(), probe);
            if (below != values.end() && *below == probe) {
                EXPECT_EQ(r, 0);
                ASSERT_GE(position, 0);
                ASSERT_LT(position, static_cast<int>(values.size()));
                EXPECT_EQ(values[static_cast<size_t>(position)], probe);
            } else {
                EXPECT_EQ(r, IDX_ERR_NOT_FOUND);
                EXPECT_EQ(position, below - values.begin());
            }
        }
    }
}
