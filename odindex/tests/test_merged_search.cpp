// Searches, deletes and inserts of a shadow transaction that meet committed entries: which
// committed duplicates the transaction deleted, which datum a search asks for, what a refused
// insert leaves behind, and the list of deleted committed entries that decides it.

#include "transziv_fixture.h"

#include <odindex/pseudoindex.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <random>
#include <set>
#include <string>

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// An entry of the deleted list is named by its key's bytes followed by its datum's: a lookup
// with the bytes held apart must answer as a lookup of the joined bytes, at every boundary.
TEST(DeletedCommittedEntries, LookupsByKeyAndDatumMatchTheJoinedBytes) {
    ZivCruList list;
    ASSERT_EQ(list.Add(Bytes("ab"), Bytes("cd"), 1), 0);
    ASSERT_EQ(list.Add(Bytes("b"), Bytes(""), 1), 0);
    ASSERT_EQ(list.Add(Bytes("zz"), Bytes("\xff"), 1), 0);
    ASSERT_EQ(list.Add(Bytes("bb"), Bytes("c"), 1), 0);
    struct Case {
        const char* key;
        const char* datum;
        bool listed;
    } cases[] = {
        {"ab", "cd", true},
        {"a", "bcd", true},   // the same joined bytes
        {"abcd", "", true},
        {"ab", "c", false},   // a prefix of a listed entry
        {"ab", "cde", false}, // a listed entry is its prefix
        {"ab", "ce", false},
        {"b", "", true},
        {"", "b", true},
        {"b", "\x01", false},
        {"bbc", "", true},    // the listed "b" is a prefix of the key
        {"b", "bc", true},
        {"bb", "", false},
        {"zz", "\xff", true},  // bytes compare unsigned
        {"zz", "\x7f", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "|" + c.datum);
        const auto key = Bytes(c.key), datum = Bytes(c.datum);
        const ZivCruList::Identity id{key.data(), key.size(), datum.data(), datum.size()};
        EXPECT_EQ(list.Contains(id), c.listed);
        EXPECT_EQ(list.Contains(key, datum), c.listed);
    }
    // Adding a listed entry again, in either form, changes nothing; a new one is found after.
    const auto a = Bytes("a"), bcd = Bytes("bcd");
    EXPECT_EQ(list.Add(ZivCruList::Identity{a.data(), 1, bcd.data(), 3}, 2), 1);
    EXPECT_EQ(list.Add(Bytes("abc"), Bytes("d"), 2), 1);
    EXPECT_EQ(list.Count(), 4u);
    const auto ab = Bytes("ab"), c = Bytes("c");
    EXPECT_EQ(list.Add(ZivCruList::Identity{ab.data(), 2, c.data(), 1}, 2), 0);
    EXPECT_TRUE(list.Contains(Bytes("abc"), Bytes("")));
    EXPECT_EQ(list.Count(), 5u);
    // The entry added at level 2 goes with that level's abort, the others stay.
    list.AbortLevel(1);
    EXPECT_EQ(list.Count(), 4u);
    EXPECT_FALSE(list.Contains(Bytes("ab"), Bytes("c")));
    EXPECT_TRUE(list.Contains(Bytes("ab"), Bytes("cd")));
}

class MergedSearchTest : public TransZivFixture {
protected:
    int Put(transaction_cru_t* c, uint64_t key, uint64_t datum) {
        const auto k = Key8(key), d = Key8(datum);
        return tz.Insert(c, 8, k.data(), 8, d.data());
    }
    // mode 0: the key's first entry; 1: the entry with the datum; 2: that entry, deleted.
    int Find(transaction_cru_t* c, uint64_t key, uint64_t datum, int mode) {
        const auto k = Key8(key), d = Key8(datum);
        return tz._SearchData(c, 8, k.data(), 8, mode == 0 ? nullptr : d.data(), mode);
    }
    // The datum under the cursor.
    uint64_t Datum(transaction_cru_t* c) {
        uint8_t k[8], d[8];
        int32_t kc = 8, dc = 8, zero = 0;
        EXPECT_EQ(tz.Step(c, 0, &zero, &kc, k, &dc, d), 0);
        uint64_t v = 0;
        for (uint8_t b : d) v = v << 8 | b;
        return v;
    }
};

// Committed duplicates 1..5 of key 7 (and neighbours 6 and 8); the transaction deletes 2 and 4
// of them, then every search is judged against the merged view.
TEST_F(MergedSearchTest, SearchesSkipTheCommittedDuplicatesTheTransactionDeleted) {
    const int16_t s = NewIndex("dup", IDX_FLAG_DUPLICATES, 8);
    transaction_cru_t* direct = Cursor(s, nullptr);
    for (uint64_t d = 1; d <= 5; ++d) ASSERT_EQ(Put(direct, 7, d), 0);
    ASSERT_EQ(Put(direct, 6, 1), 0);
    ASSERT_EQ(Put(direct, 8, 1), 0);
    LevelledShadow t;
    t.SetLevel(1);
    transaction_cru_t* c = Cursor(s, &t);
    ASSERT_EQ(Find(c, 7, 1, 2), 0);
    ASSERT_EQ(Find(c, 7, 3, 2), 0);
    EXPECT_EQ(tz.NumberOfEntries(s, &t), 5u);
    struct Case {
        uint64_t key, datum;
        int mode;
        int result;
        uint64_t delivered;  // when found
    } cases[] = {
        {7, 0, 0, 0, 2},    // the first live duplicate
        {7, 2, 1, 0, 2},
        {7, 5, 1, 0, 5},
        {7, 1, 1, -2099, 0},  // deleted in the transaction: the key is there, not the datum
        {7, 3, 1, -2099, 0},
        {7, 9, 1, -2099, 0},
        {6, 2, 1, -2099, 0},
        {9, 1, 1, IDX_ERR_NOT_FOUND, 0},
        {6, 0, 0, 0, 1},
        {8, 1, 1, 0, 1},
        {1, 0, 0, IDX_ERR_NOT_FOUND, 0},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::to_string(cs.key) + "/" + std::to_string(cs.datum) + " mode " +
                     std::to_string(cs.mode));
        ASSERT_EQ(Find(c, cs.key, cs.datum, cs.mode), cs.result);
        if (cs.result == 0) {
            EXPECT_EQ(c->side, 0);
            EXPECT_EQ(Datum(c), cs.delivered);
        } else {
            EXPECT_EQ(c->state, transaction_cru_t::BETWEEN);
            EXPECT_EQ(c->key, Key8(cs.key));
        }
    }
    // A datum deleted in the transaction may come back (pending); a live one may not.
    EXPECT_EQ(Put(c, 7, 1), 0);
    EXPECT_EQ(c->side, 1);
    EXPECT_EQ(Put(c, 7, 2), IDX_ERR_DATUM_EXISTS);
    EXPECT_EQ(Find(c, 7, 1, 1), 0);
    EXPECT_EQ(c->side, 1);
    // Deleting the last live duplicates leaves the key gone, the pending one first.
    for (uint64_t d : {1u, 2u, 4u, 5u}) ASSERT_EQ(Find(c, 7, d, 2), 0) << d;
    EXPECT_EQ(Find(c, 7, 0, 0), IDX_ERR_NOT_FOUND);
    EXPECT_EQ(Find(c, 7, 2, 2), IDX_ERR_NOT_FOUND);
    EXPECT_EQ(tz.NumberOfEntries(s, &t), 2u);
    // The trees never changed; the transaction's abort brings everything back.
    EXPECT_EQ(tz.Ziv().NumberOfEntries(s), 7u);
    t.SetLevel(0);
    ASSERT_EQ(tz.Abort(&t), 0);
    t.SetLevel(1);
    EXPECT_EQ(tz.NumberOfEntries(s, &t), 7u);
    EXPECT_EQ(Find(c, 7, 3, 1), 0);
}

// An insert the merged view refuses leaves the cursor on the entry it stood on.
TEST_F(MergedSearchTest, RefusedInsertLeavesTheCursorInPlace) {
    const int16_t unique = NewIndex("unique", 0, 8);
    transaction_cru_t* direct = Cursor(unique, nullptr);
    for (uint64_t k : {10u, 20u, 30u}) ASSERT_EQ(Put(direct, k, k + 1), 0);
    LevelledShadow t;
    t.SetLevel(1);
    transaction_cru_t* c = Cursor(unique, &t);
    ASSERT_EQ(Find(c, 20, 0, 0), 0);
    struct Case {
        uint64_t key;
        int result;
    } cases[] = {{10, IDX_ERR_KEY_EXISTS}, {30, IDX_ERR_KEY_EXISTS}, {20, IDX_ERR_KEY_EXISTS}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.key);
        EXPECT_EQ(Put(c, cs.key, 99), cs.result);
        EXPECT_EQ(c->side, 0);
        EXPECT_EQ(c->key, Key8(20));
        EXPECT_EQ(Datum(c), 21u);
        int32_t one = 1, kc = 8, dc = 8;
        uint8_t k[8], d[8];
        transaction_cru_t* copy = Cursor(unique, &t);
        ASSERT_EQ(tz.CruCopy(copy, c), 0);
        ASSERT_EQ(tz.Step(copy, 0, &one, &kc, k, &dc, d), 0);
        EXPECT_EQ(k[7], 30);
    }
    // A committed key the transaction deleted is free for it, once.
    ASSERT_EQ(Find(c, 10, 11, 2), 0);
    EXPECT_EQ(Put(c, 10, 12), 0);
    EXPECT_EQ(Put(c, 10, 13), IDX_ERR_KEY_EXISTS);
    EXPECT_EQ(Find(c, 10, 0, 0), 0);
    EXPECT_EQ(c->side, 1);
    EXPECT_EQ(Datum(c), 12u);
}

// A committed side whose leaf chain is damaged behind the key: the merged search reports the
// damage instead of answering that the key is not there, and an insert of the key is refused.
TEST_F(MergedSearchTest, DamagedCommittedSideIsReportedNotTakenForAbsence) {
    const int16_t s = NewIndex("unique", 0, 8);
    transaction_cru_t* direct = Cursor(s, nullptr);
    for (uint64_t k = 0; k < 3000; ++k) ASSERT_EQ(Put(direct, k, k), 0);
    IM* im = nullptr;
    ASSERT_EQ(tz.Ziv().IndexObject(s, &im), 0);
    auto leafOf = [&](uint64_t k) {
        EXPECT_EQ(Find(direct, k, 0, 0), 0);
        return direct->committed->im.tree.leaf;
    };
    // The last key of a leaf in the middle, whose step forward follows the leaf's next link.
    uint64_t last = 1500;
    while (last < 2999 && leafOf(last) == leafOf(last + 1)) ++last;
    ASSERT_LT(last, 2999u);
    const uint32_t leaf = leafOf(last), early = leafOf(10);
    ASSERT_NE(leaf, early);
    blkh_t* h = tz.Ziv().File()->dodo->handle;
    const uint32_t total = tz.Ziv().File()->recOverhead + im->desc->N;
    std::vector<uint8_t> image(total + 1024);
    uint32_t length = 0;
    ASSERT_EQ(BlkCRead(h, leaf, total, image.data(), &length, 0), 0);
    uint8_t* node = image.data() + tz.Ziv().File()->recOverhead;
    for (int i = 0; i < 4; ++i) node[11 + i] = static_cast<uint8_t>(early >> (8 * i));  // next
    ASSERT_EQ(BlkCUpd(h, leaf, image.data(), total, 0), 0);
    im->desc->reg.generation += 1;  // cached nodes are read again

    LevelledShadow t;
    t.SetLevel(1);
    transaction_cru_t* c = Cursor(s, &t);
    // The key is deleted in the transaction: the search steps past it into the broken link.
    ASSERT_EQ(Find(c, last, last, 2), 0);
    const int searched = Find(c, last, 0, 0);
    EXPECT_LT(searched, 0);
    EXPECT_NE(searched, IDX_ERR_NOT_FOUND);
    EXPECT_NE(searched, -2099);
    EXPECT_EQ(Put(c, last, 1), searched);
    EXPECT_EQ(tz.NumberOfEntries(s, &t), 2999u);
}

// A cursor on a pending entry follows changes other cursors and level ends make to that entry:
// a deletion is seen, an aborted level's entry is gone (never read after it was dropped).
TEST_F(MergedSearchTest, CursorOnAPendingEntrySeesItChangedAndDropped) {
    const int16_t s = NewIndex("dup", IDX_FLAG_DUPLICATES, 8);
    LevelledShadow t;
    t.SetLevel(1);
    transaction_cru_t* c = Cursor(s, &t);
    transaction_cru_t* other = Cursor(s, &t);
    for (uint64_t k : {5u, 6u}) ASSERT_EQ(Put(c, k, k), 0);
    uint8_t k[8], d[8];
    int32_t kc = 8, dc = 8, n = 0;
    auto here = [&] {
        kc = 8;
        dc = 8;
        n = 0;
        return tz.Step(c, 0, &n, &kc, k, &dc, d);
    };
    auto step = [&](int32_t by) {
        kc = 8;
        dc = 8;
        n = by;
        return tz.Step(c, 0, &n, &kc, k, &dc, d);
    };
    ASSERT_EQ(tz.First(c, &kc, k, &dc, d), 0);
    EXPECT_EQ(k[7], 5);
    // Another cursor deletes the entry at an inner level.
    t.SetLevel(2);
    ASSERT_EQ(Find(other, 5, 5, 2), 0);
    EXPECT_EQ(here(), -2017);
    ASSERT_EQ(step(1), 0);
    EXPECT_EQ(k[7], 6);
    ASSERT_EQ(step(-1), 1501);
    // The level's abort brings the entry back.
    t.SetLevel(1);
    ASSERT_EQ(tz.Abort(&t), 0);
    ASSERT_EQ(tz.First(c, &kc, k, &dc, d), 0);
    EXPECT_EQ(k[7], 5);
    // An entry made at an inner level goes with its abort.
    t.SetLevel(2);
    ASSERT_EQ(Put(c, 7, 7), 0);
    ASSERT_EQ(tz.First(c, &kc, k, &dc, d), 0);
    ASSERT_EQ(step(2), 0);
    EXPECT_EQ(k[7], 7);
    t.SetLevel(1);
    ASSERT_EQ(tz.Abort(&t), 0);
    EXPECT_EQ(here(), IDX_ERR_NOT_FOUND);
    ASSERT_EQ(step(-1), 0);
    EXPECT_EQ(k[7], 6);
    EXPECT_EQ(step(1), 1502);
}

// Pending keys inserted in a scattered order among committed ones: the merged view walks them in
// key order both ways, also after an inner level that made and emptied chains is aborted.
TEST_F(MergedSearchTest, ScatteredPendingKeysWalkInOrderBothWays) {
    const int16_t s = NewIndex("unique", 0, 8);
    transaction_cru_t* direct = Cursor(s, nullptr);
    std::set<uint64_t> model;
    for (uint64_t k = 0; k < 300; k += 3) {
        ASSERT_EQ(Put(direct, k, k), 0);
        model.insert(k);
    }
    LevelledShadow t;
    t.SetLevel(1);
    transaction_cru_t* c = Cursor(s, &t);
    auto walk = [&](bool backward) {
        std::vector<uint64_t> out;
        VisitAll(c, backward, 8, [&](const uint8_t* k, const uint8_t*) {
            uint64_t v = 0;
            for (int i = 0; i < 8; ++i) v = v << 8 | k[i];
            out.push_back(v);
        });
        return out;
    };
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(walk(false), std::vector<uint64_t>(model.begin(), model.end()));
        EXPECT_EQ(walk(true), std::vector<uint64_t>(model.rbegin(), model.rend()));
        EXPECT_EQ(tz.NumberOfEntries(s, &t), model.size());
    };
    // Every key not committed, in a scattered order (a multiplier prime to 300).
    for (uint64_t i = 0; i < 300; ++i) {
        const uint64_t k = i * 7 % 300;
        if (k % 3 == 0) continue;
        ASSERT_EQ(Put(c, k, k), 0) << k;
        model.insert(k);
    }
    check("pending among committed");
    // An inner level adds keys beyond and between, deletes some of level 1, then aborts.
    const std::set<uint64_t> before = model;
    t.SetLevel(2);
    for (uint64_t k : {1000u, 301u, 5000u}) {
        ASSERT_EQ(Put(c, k, k), 0);
        model.insert(k);
    }
    for (uint64_t k : {1u, 2u, 299u, 3u}) {
        ASSERT_EQ(Find(c, k, k, 2), 0) << k;
        model.erase(k);
    }
    check("inner level");
    t.SetLevel(1);
    ASSERT_EQ(tz.Abort(&t), 0);
    model = before;
    check("inner level aborted");
}

// Pending keys of 64-bit integer components (the service's number keys) order as the tuples of
// their signed values; a key cut short sorts before the whole keys that begin with it.
TEST(PendingKeyOrder, IntegerComponentsOrderAsSignedTuples) {
    OdTypeMgr types;
    auto number = [&] {
        membdsc_t c{};
        c.type = OdT_INT64;
        c.cmp = types.CmpFuncPtrGet(OdT_INT64);
        c.length = 8;
        c.count = 1;
        return c;
    };
    membdsc_t group{};
    group.type = MEMB_GROUP;
    group.count = 1;
    group.length = 16;
    group.flags = 3;
    const membdsc_t pair[] = {group, number(), number()};
    const membdsc_t single[] = {number()};
    auto key = [](std::initializer_list<int64_t> values) {
        std::vector<uint8_t> k;
        for (int64_t v : values) {
            uint8_t b[8];
            std::memcpy(b, &v, 8);  // host order, as pending keys are kept
            k.insert(k.end(), b, b + 8);
        }
        return k;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> a, b;
        int sign;
    };
    const int64_t big = int64_t{1} << 40;
    const Case pairs[] = {
        {"equal", key({5, -7}), key({5, -7}), 0},
        {"first decides", key({-1, 9}), key({1, -9}), -1},
        {"second decides", key({3, big}), key({3, big + 1}), -1},
        {"high word", key({big, 0}), key({1, 0}), 1},
        {"low word unsigned", key({0xFFFFFFFFll, 0}), key({1, 0}), 1},
        {"extremes", key({INT64_MIN, 0}), key({INT64_MAX, 0}), -1},
        {"cut short", key({3}), key({3, INT64_MIN}), -1},
        {"cut short, first differs", key({4}), key({3, 0}), 1},
    };
    SortMembdsc sorter(&types, 3, pair);
    for (const Case& c : pairs) {
        SCOPED_TRACE(c.name);
        const int ab = sorter.CompareKeys(static_cast<int>(c.a.size()), c.a.data(),
                                          static_cast<int>(c.b.size()), c.b.data());
        const int ba = sorter.CompareKeys(static_cast<int>(c.b.size()), c.b.data(),
                                          static_cast<int>(c.a.size()), c.a.data());
        EXPECT_EQ(ab, c.sign);
        EXPECT_EQ(ba, -c.sign);
    }
    SortMembdsc one(&types, 1, single);
    const auto low = key({-2}), high = key({2});
    EXPECT_EQ(one.CompareKeys(0, low.data(), 8, high.data()), -1);
    EXPECT_EQ(one.CompareKeys(8, high.data(), 0, low.data()), 1);
    EXPECT_EQ(one.CompareKeys(8, high.data(), 8, high.data()), 0);
}

// A pending search answers the chain of the key, else the first chain after it, wherever the key
// falls: before, between, on and behind the chains, whole or cut short.
// Pending entries through nested levels deeper than a chain's levels kept in place, with keys
// and data longer than those kept inside an entry: after every insert, delete and level end
// the live entries are those of a model that keeps a copy of the entries per level.
TEST(PendingLevels, DeepLevelsAndLongKeysEndAsAModelSays) {
    using Live = std::set<std::pair<std::string, std::string>>;
    PseudoIndex pending(nullptr, IDX_FLAG_DUPLICATES, 0, nullptr);
    const std::string keys[] = {"k", std::string(23, 'a'), std::string(24, 'b'),
                                std::string(25, 'c'), std::string(60, 'd') + "x"};
    const std::string data[] = {"", "1", std::string(24, '2'), std::string(40, '3') + "y"};
    std::vector<Live> saved;  // the live entries at each level's start
    Live live;
    auto expectLive = [&] {
        Live seen;
        for (auto at = pending.Begin(); at != pending.End(); ++at)
            for (const auto& e : pending.ChainAt(at))
                if (!e->deleted)
                    seen.insert({std::string(e->key.begin(), e->key.end()),
                                 std::string(e->datum.begin(), e->datum.end())});
        ASSERT_EQ(seen, live);
        ASSERT_EQ(pending.LiveCount(), live.size());
    };
    auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    std::mt19937 rng(17);
    uint16_t level = 1;
    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE(step);
        const int what = static_cast<int>(rng() % 10);
        if (what < 2 && level < 12) {
            saved.push_back(live);
            ++level;
        } else if (what < 4 && level > 1) {
            --level;
            if (what == 2) {
                pending.CommitLevel(level);
            } else {
                pending.AbortLevel(level);
                live = saved.back();
            }
            saved.pop_back();
        } else {
            const std::string& k = keys[rng() % std::size(keys)];
            const std::string& d = data[rng() % std::size(data)];
            const auto kl = static_cast<int>(k.size());
            if (live.count({k, d})) {
                bool found = false;
                const PseudoIndex::Position at = pending.Search(bytes(k), kl, found);
                ASSERT_TRUE(found);
                int16_t ordinal = -1;
                for (const auto& e : pending.ChainAt(at))
                    if (!e->deleted && std::string(e->datum.begin(), e->datum.end()) == d)
                        ordinal = e->ordinal;
                ASSERT_EQ(pending.Delete(bytes(k), kl, ordinal, level), 0);
                live.erase({k, d});
            } else {
                ASSERT_EQ(pending.Insert(bytes(k), kl, bytes(d), static_cast<int>(d.size()), level),
                          0);
                live.insert({k, d});
            }
        }
        ASSERT_NO_FATAL_FAILURE(expectLive());
    }
}

TEST(PendingKeyOrder, SearchAnswersTheChainAWalkInOrderFinds) {
    OdTypeMgr types;
    membdsc_t number{};
    number.type = OdT_INT64;
    number.cmp = types.CmpFuncPtrGet(OdT_INT64);
    number.length = 8;
    number.count = 1;
    membdsc_t group{};
    group.type = MEMB_GROUP;
    group.count = 1;
    group.length = 16;
    group.flags = 3;
    const membdsc_t pair[] = {group, number, number};
    auto key = [](std::initializer_list<int64_t> values) {
        std::vector<uint8_t> k;
        for (int64_t v : values) {
            uint8_t b[8];
            std::memcpy(b, &v, 8);
            k.insert(k.end(), b, b + 8);
        }
        return k;
    };
    PseudoIndex pending(&types, 0, 3, pair);
    const uint8_t datum[4] = {1, 2, 3, 4};
    for (const auto& k : {key({3, 7}), key({9, -1}), key({1, 0}), key({3, 5})})
        ASSERT_EQ(pending.Insert(k.data(), static_cast<int>(k.size()), datum, 4, 1), 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> key;
    };
    const Case cases[] = {
        {"before the first", key({0, 0})},      {"on the first", key({1, 0})},
        {"between", key({2, 0})},               {"on a middle chain", key({3, 5})},
        {"cut short, in the middle", key({3})}, {"on the last", key({9, -1})},
        {"cut short before the last", key({9})}, {"just below the last", key({9, -2})},
        {"behind the last", key({9, 0})},       {"cut short behind the last", key({12})},
    };
    const SortMembdsc& sorter = pending.Sorter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int length = static_cast<int>(c.key.size());
        PseudoIndex::Position walked = pending.Begin();
        while (walked != pending.End() &&
               sorter.CompareKeys(static_cast<int>(walked->first.size()), walked->first.data(),
                                  length, c.key.data()) < 0)
            ++walked;
        const bool walkedFound =
            walked != pending.End() &&
            sorter.CompareKeys(static_cast<int>(walked->first.size()), walked->first.data(),
                               length, c.key.data()) == 0;
        bool found = !walkedFound;
        const PseudoIndex::Position searched = pending.Search(c.key.data(), length, found);
        EXPECT_TRUE(searched == walked);
        EXPECT_EQ(found, walkedFound);
    }
    // The same answers on a single chain.
    PseudoIndex single(&types, 0, 3, pair);
    const auto only = key({4, 4});
    ASSERT_EQ(single.Insert(only.data(), 16, datum, 4, 1), 0);
    bool found = false;
    EXPECT_TRUE(single.Search(only.data(), 16, found) == single.Begin());
    EXPECT_TRUE(found);
    const auto after = key({5, 0}), before = key({4});
    EXPECT_TRUE(single.Search(after.data(), 16, found) == single.End());
    EXPECT_FALSE(found);
    EXPECT_TRUE(single.Search(before.data(), 8, found) == single.Begin());
    EXPECT_FALSE(found);
}

}  // namespace

// A search that delivers the entry it reaches answers exactly as the search followed by a step
// by 0: result, key, datum, their lengths, and the cursor left for the next step, in the
// merged view (pending entries, committed duplicates the transaction deleted, a committed key
// all of whose entries it deleted, a key inserted again) and directly on the trees, with room
// enough for key and datum and with too little.
TEST_F(MergedSearchTest, SearchEntryDeliversAsASearchAndAStepByZero) {
    const int16_t dup = NewIndex("dup", IDX_FLAG_DUPLICATES, 8);
    const int16_t unique = NewIndex("unique", 0, 8);
    for (int16_t s : {dup, unique}) {
        transaction_cru_t* direct = Cursor(s, nullptr);
        for (uint64_t k : {10u, 20u, 30u, 40u}) ASSERT_EQ(Put(direct, k, k + 1), 0);
        if (s == dup) {
            for (uint64_t d : {2u, 3u}) ASSERT_EQ(Put(direct, 20, d), 0);
        }
    }
    LevelledShadow t;
    t.SetLevel(1);
    for (int16_t s : {dup, unique}) {
        transaction_cru_t* c = Cursor(s, &t);
        ASSERT_EQ(Find(c, 20, 21, 2), 0);  // the first committed entry of 20 deleted
        ASSERT_EQ(Find(c, 30, 31, 2), 0);  // 30 gone in the transaction
        ASSERT_EQ(Find(c, 40, 41, 2), 0);
        ASSERT_EQ(Put(c, 40, 7), 0);       // and 40 entered again, pending
        ASSERT_EQ(Put(c, 15, 16), 0);      // a key only pending
        ASSERT_EQ(Put(c, 50, 51), 0);
    }
    LevelledShadow none;  // no open level: the trees directly
    const uint64_t keys[] = {0, 10, 15, 20, 25, 30, 40, 50, 60};
    for (int16_t s : {dup, unique}) {
        for (OdTransactionResource* resource : {static_cast<OdTransactionResource*>(&t),
                                                static_cast<OdTransactionResource*>(&none),
                                                static_cast<OdTransactionResource*>(nullptr)}) {
            transaction_cru_t* road = Cursor(s, resource);
            transaction_cru_t* reference = Cursor(s, resource);
            for (uint64_t key : keys) {
                for (int32_t room : {8, 4}) {
                    SCOPED_TRACE("index " + std::to_string(s) + " key " + std::to_string(key) +
                                 (resource == &t ? " merged" : " direct") + " room " +
                                 std::to_string(room));
                    const auto k = Key8(key);
                    uint8_t rk[8] = {}, rd[8] = {}, wk[8] = {}, wd[8] = {};
                    int32_t rkc = room, rdc = room, wkc = room, wdc = room, zero = 0;
                    const int got = tz.SearchEntry(road, 8, k.data(), &rkc, rk, &rdc, rd);
                    int want = tz._SearchData(reference, 8, k.data(), 0, nullptr, 0);
                    if (want == 0) want = tz.Step(reference, 0, &zero, &wkc, wk, &wdc, wd);
                    ASSERT_EQ(got, want);
                    if (want != 0 && (want != IDX_ERR_BUFFER)) continue;
                    EXPECT_EQ(rkc, wkc);
                    EXPECT_EQ(rdc, wdc);
                    EXPECT_EQ(std::memcmp(rk, wk, sizeof rk), 0);
                    EXPECT_EQ(std::memcmp(rd, wd, sizeof rd), 0);
                    EXPECT_EQ(road->side, reference->side);
                    EXPECT_EQ(road->state, reference->state);
                    // Both cursors step on alike.
                    for (int32_t by : {1, -1}) {
                        int32_t n1 = by, n2 = by;
                        rkc = rdc = wkc = wdc = 8;
                        const int a = tz.Step(road, 0, &n1, &rkc, rk, &rdc, rd);
                        ASSERT_EQ(a, tz.Step(reference, 0, &n2, &wkc, wk, &wdc, wd));
                        if (a != 0) continue;
                        EXPECT_EQ(std::memcmp(rk, wk, sizeof rk), 0);
                        EXPECT_EQ(std::memcmp(rd, wd, sizeof rd), 0);
                    }
                }
            }
        }
    }
}

// What a search with a sink hands out beside its answer: the whole committed leaf the key was
// found in, and only while the view searched is the committed tree alone.
struct HandedLeaf {
    std::vector<std::vector<uint8_t>> keys, data;
    int calls = 0;
    static void Sink(void* context, const uint8_t* entries, int32_t count, int32_t keyLength,
                     int32_t dataLength) {
        auto* leaf = static_cast<HandedLeaf*>(context);
        ++leaf->calls;
        for (int32_t i = 0; i < count; ++i, entries += keyLength + dataLength) {
            leaf->keys.emplace_back(entries, entries + keyLength);
            leaf->data.emplace_back(entries + keyLength, entries + keyLength + dataLength);
        }
    }
};

TEST_F(MergedSearchTest, ASearchHandsOutItsCommittedLeafOnlyWhenNothingIsPending) {
    const int16_t unique = NewIndex("unique", 0, 8);
    const int16_t dup = NewIndex("dup", IDX_FLAG_DUPLICATES, 8);
    // Several leaves of committed entries (keys 10, 20, ..., datum key + 1).
    for (int16_t s : {unique, dup}) {
        transaction_cru_t* direct = Cursor(s, nullptr);
        for (uint64_t k = 10; k <= 1500; k += 10) ASSERT_EQ(Put(direct, k, k + 1), 0);
    }
    std::vector<std::vector<uint8_t>> all;
    VisitAll(Cursor(unique, nullptr), false, 8,
             [&](const uint8_t* k, const uint8_t*) { all.emplace_back(k, k + 8); });
    ASSERT_EQ(all.size(), 150u);

    LevelledShadow idle, open, inserting, deleting;
    idle.SetLevel(0);
    open.SetLevel(1);
    inserting.SetLevel(1);
    deleting.SetLevel(1);
    ASSERT_EQ(Put(Cursor(unique, &inserting), 15, 16), 0);
    ASSERT_EQ(Find(Cursor(unique, &deleting), 700, 701, 2), 0);
    struct View {
        const char* what;
        int16_t slot;
        OdTransactionResource* resource;
        bool handsOut;
    };
    const View views[] = {
        {"direct", unique, nullptr, true},
        {"no open level", unique, &idle, true},
        {"an open level with nothing pending", unique, &open, true},
        {"a pending entry", unique, &inserting, false},
        {"a committed entry deleted", unique, &deleting, false},
        {"an index with duplicates", dup, nullptr, false},
    };
    for (const View& v : views) {
        transaction_cru_t* road = Cursor(v.slot, v.resource);
        transaction_cru_t* reference = Cursor(v.slot, v.resource);
        std::set<size_t> leafStarts;
        size_t covered = 0;
        for (uint64_t key = 0; key <= 1510; key += 5) {
            SCOPED_TRACE(std::string(v.what) + ", key " + std::to_string(key));
            const auto k = Key8(key);
            uint8_t rk[8] = {}, rd[8] = {}, wk[8] = {}, wd[8] = {};
            int32_t rkc = 8, rdc = 8, wkc = 8, wdc = 8;
            HandedLeaf leaf;
            int32_t delivered = -1;
            const int got = tz.SearchEntry(road, 8, k.data(), &rkc, rk, &rdc, rd,
                                           &HandedLeaf::Sink, &leaf, &delivered);
            const int want = tz.SearchEntry(reference, 8, k.data(), &wkc, wk, &wdc, wd);
            ASSERT_EQ(got, want);
            EXPECT_EQ(road->side, reference->side);
            EXPECT_EQ(road->state, reference->state);
            if (got == 0) {
                EXPECT_EQ(std::memcmp(rk, wk, 8), 0);
                EXPECT_EQ(std::memcmp(rd, wd, 8), 0);
            }
            const bool handed = got == 0 && v.handsOut;
            ASSERT_EQ(delivered, handed ? static_cast<int32_t>(leaf.keys.size()) : 0);
            ASSERT_EQ(leaf.calls, handed ? 1 : 0);
            if (!handed) continue;
            // A run of the committed entries in order, the key found among them, each datum its
            // key's.
            const auto first = std::find(all.begin(), all.end(), leaf.keys.front());
            ASSERT_NE(first, all.end());
            const auto start = static_cast<size_t>(first - all.begin());
            ASSERT_LE(start + leaf.keys.size(), all.size());
            for (size_t i = 0; i < leaf.keys.size(); ++i) {
                EXPECT_EQ(leaf.keys[i], all[start + i]);
                std::vector<uint8_t> datum = leaf.keys[i];
                datum[7] = static_cast<uint8_t>(datum[7] + 1);
                EXPECT_EQ(leaf.data[i], datum);
            }
            EXPECT_NE(std::find(leaf.keys.begin(), leaf.keys.end(), k), leaf.keys.end());
            // A whole leaf: the keys of one leaf always come as the same run.
            if (leafStarts.insert(start).second) covered += leaf.keys.size();
        }
        // The runs handed out are the leaves: together every committed entry, none twice.
        if (!v.handsOut) continue;
        EXPECT_GT(leafStarts.size(), 2u) << "the entries span several leaves";
        EXPECT_EQ(covered, all.size());
        // With the leaves after it: the key's leaf and as many leaves after it as asked for (the
        // last leaf has none after it), as one run.
        leafStarts.insert(all.size());
        for (int32_t leaves : {2, 3}) {
            for (uint64_t key = 10; key <= 1500; key += 30) {
                SCOPED_TRACE(std::string(v.what) + ", " + std::to_string(leaves) +
                             " leaves, key " + std::to_string(key));
                const auto k = Key8(key);
                uint8_t rk[8] = {}, rd[8] = {};
                int32_t rkc = 8, rdc = 8;
                HandedLeaf leaf;
                int32_t delivered = -1;
                ASSERT_EQ(tz.SearchEntry(road, 8, k.data(), &rkc, rk, &rdc, rd, &HandedLeaf::Sink,
                                         &leaf, &delivered, leaves),
                          0);
                const auto at = static_cast<size_t>(std::find(all.begin(), all.end(), k) - all.begin());
                auto own = leafStarts.upper_bound(at);
                const size_t start = *std::prev(own);
                size_t end = start;
                int32_t calls = 0;
                for (auto next = own; calls < leaves && next != leafStarts.end(); ++next, ++calls)
                    end = *next;
                ASSERT_EQ(static_cast<size_t>(delivered), end - start);
                ASSERT_EQ(leaf.calls, calls);
                ASSERT_EQ(leaf.keys.size(), end - start);
                for (size_t i = 0; i < leaf.keys.size(); ++i) EXPECT_EQ(leaf.keys[i], all[start + i]);
            }
        }
    }
}
