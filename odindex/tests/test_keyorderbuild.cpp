// Inserting beside the cursor's entry (the file's inKeyOrder switch, on unless a test turns it
// off): the insert skips the descent and must leave exactly the tree the general path builds, in
// every order of keys, with searches and deletes moving the cursor in between, inside levels
// that commit and abort.

#include "idxtest.h"
#include "keyorder_p.h"

#include <odindex/im.h>
#include <odstore/ftrans.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>

namespace {

// Two indexes of one file, one filled with the switch on, the other with it off; every change
// goes to both.
class KeyOrderBuildTest : public ZivTest {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateFile(), 0);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(NewIndex(i == 0 ? "inorder" : "general", 8, 0, 4, &slots[i], 8000), 0);
            ASSERT_EQ(ziv.IndexObject(slots[i], &indexes[i]), 0);
            ASSERT_EQ(ziv.CruCreate(&cursors[i], slots[i]), 0);
        }
    }
    void TearDown() override {
        if (ziv.File()) ziv.File()->inKeyOrder = false;
        Close();
    }
    void Close() {
        for (mimcru_t*& cursor : cursors)
            if (cursor) ziv.CruDelete(&cursor);
        ziv.Close();
    }
    struct ClosingScope {
        KeyOrderBuildTest* test;
        ~ClosingScope() { test->Close(); }
    };
    // Both indexes made anew in a new file, under tm when given (its levels then hold the
    // changed nodes until they end), with the index flags, the data length (4 or 12: a 12-byte
    // datum orders its duplicates by bytes 4 to 9) and the node cache given; with ids, of keys
    // of one stored object identity (the extents'), else of 8 plain bytes.
    void Remake(TransactionManager* tm, uint8_t flags, uint8_t length, int16_t cache,
                bool ids = false) {
        Close();
        std::filesystem::remove(path);
        dataLength = length;
        identities = ids;
        ASSERT_EQ(CreateFile(512, tm), 0);
        if (tm) {
            ASSERT_EQ(ziv.SetCallback(nullptr), 0);
        }
        for (int i = 0; i < 2; ++i) {
            const char* name = i == 0 ? "inorder" : "general";
            if (identities) {
                membdsc_t d = ObjIdKeyDesc();
                ASSERT_EQ(ziv.ImCreate(name, 498, 498, flags, length, 1, &d, &slots[i], cache), 0);
            } else {
                ASSERT_EQ(NewIndex(name, 8, flags, length, &slots[i], cache), 0);
            }
            ASSERT_EQ(ziv.IndexObject(slots[i], &indexes[i]), 0);
            ASSERT_EQ(ziv.CruCreate(&cursors[i], slots[i]), 0);
        }
    }
    // The answer of both indexes, which must agree. The datum holds d in its bytes 0 to 3 and,
    // when it is longer, again in bytes 4 to 7 (d * 7 by default).
    // The key of v: 8 bytes, most significant first, or an identity of the low word v and the
    // high word v >> 32, whose block word varies with v and never counts in the order.
    std::vector<uint8_t> KeyOf(uint64_t v) const {
        if (!identities) return Key8(v);
        std::vector<uint8_t> k(odindex::kObjIdKeyLength);
        const auto block = static_cast<uint32_t>(v * 2654435761u), low = static_cast<uint32_t>(v);
        const auto high = static_cast<uint16_t>(v >> 32);
        std::memcpy(k.data(), &block, 4);
        std::memcpy(k.data() + 4, &low, 4);
        std::memcpy(k.data() + 8, &high, 2);
        return k;
    }
    int KeyLength() const { return identities ? odindex::kObjIdKeyLength : 8; }
    int Insert(uint64_t v, uint32_t d) {
        const auto k = KeyOf(v);
        uint8_t datum[12] = {};
        std::memcpy(datum, &d, 4);
        std::memcpy(datum + 4, &d, 4);
        int answers[2];
        for (int i = 0; i < 2; ++i) {
            ziv.File()->inKeyOrder = i == 0;
            Forget(i);
            answers[i] = ziv.Insert(slots[i], cursors[i], KeyLength(), k.data(), dataLength, datum);
        }
        ziv.File()->inKeyOrder = false;
        EXPECT_EQ(answers[0], answers[1]) << v;
        return answers[0];
    }
    int Insert(uint64_t v) { return Insert(v, static_cast<uint32_t>(v * 7)); }
    // Every key with its data in order, as the index's cursor steps over them.
    std::vector<std::vector<uint8_t>> Rows(int i) {
        std::vector<std::vector<uint8_t>> rows;
        uint8_t key[16], data[12];
        int32_t kc = KeyLength(), dc = dataLength;
        int r = ziv.First(slots[i], cursors[i], &kc, key, &dc, data);
        while (r == 0) {
            std::vector<uint8_t> row(key, key + KeyLength());
            row.insert(row.end(), data, data + dataLength);
            rows.push_back(row);
            int32_t one = 1;
            kc = KeyLength();
            dc = dataLength;
            r = ziv.Step(cursors[i], 0, &one, &kc, key, &dc, data);
        }
        EXPECT_EQ(r, IDX_AFTER_LAST);
        return rows;
    }
    void Remove(uint64_t v) {
        const auto k = KeyOf(v);
        for (int i = 0; i < 2; ++i) {
            Forget(i);
            ASSERT_EQ(ziv.Search(slots[i], cursors[i], KeyLength(), k.data(), nullptr, 0), 0) << v;
            ASSERT_EQ(ziv.Delete(cursors[i], 0), 0) << v;
        }
    }
    void Search(uint64_t v) {
        const auto k = KeyOf(v);
        for (int i = 0; i < 2; ++i) {
            Forget(i);
            ziv.Search(slots[i], cursors[i], KeyLength(), k.data(), nullptr, 0);
        }
    }
    // With forgetSecond the second index's cursor forgets that it knows its leaf (its position
    // and use stay): its next search, insert or step takes the general path.
    void Forget(int i) {
        if (i == 1 && forgetSecond) cursors[1]->im.tree.node = nullptr;
    }
    // Both trees keep every invariant, and their leaves hold the same entries in the same
    // places: the same chain of leaves, each with the same count and bytes (or, without
    // sameBytes, the same count and length: a key's chain of duplicate data lies in records of
    // its own index).
    void ExpectSameTrees(bool sameBytes = true) {
        TreeReport reports[2];
        for (int i = 0; i < 2; ++i) {
            CheckTree(indexes[i]->desc, &reports[i], true);
            ASSERT_FALSE(HasFatalFailure());
        }
        EXPECT_EQ(reports[0].all, reports[1].all);
        EXPECT_EQ(reports[0].leaves, reports[1].leaves);
        EXPECT_EQ(reports[0].inner, reports[1].inner);
        EXPECT_EQ(reports[0].rootLevel, reports[1].rootLevel);
        EXPECT_EQ(reports[0].leafBytes, reports[1].leafBytes);
        for (int i = 0; i < 2; ++i) {
            uint8_t key[16], data[12];
            int32_t keyCap = KeyLength(), dataCap = dataLength;
            ASSERT_GE(ziv.First(slots[i], cursors[i], &keyCap, key, &dataCap, data), 0);
        }
        uint32_t ids[2] = {cursors[0]->im.tree.leaf, cursors[1]->im.tree.leaf};
        while (ids[0] != 0 || ids[1] != 0) {
            ASSERT_TRUE(ids[0] != 0 && ids[1] != 0);
            IndObj* leaves[2] = {};
            int r = 0, level = 0;
            for (int i = 0; i < 2; ++i) {
                leaves[i] = IO::Load(indexes[i]->desc, ids[i], &level, &r);
                ASSERT_NE(leaves[i], nullptr) << r;
            }
            EXPECT_EQ(leaves[0]->count, leaves[1]->count);
            EXPECT_EQ(leaves[0]->used, leaves[1]->used);
            if (sameBytes && leaves[0]->used == leaves[1]->used && leaves[0]->count > 0) {
                EXPECT_EQ(std::memcmp(IO::Locate(leaves[0], 0), IO::Locate(leaves[1], 0),
                                      leaves[0]->used - leaves[0]->HeaderSize()),
                          0);
            }
            for (int i = 0; i < 2; ++i) {
                ids[i] = leaves[i]->next;
                IO::Destruct(indexes[i]->desc, leaves[i]);
            }
        }
    }

    // Builds both trees in five orders of keys, with searches, inserts into gaps and deletes
    // between, each time comparing them, down to no key.
    void BuildInEveryOrder();

    uint8_t dataLength = 4;
    bool identities = false;
    bool forgetSecond = false;
    int16_t slots[2] = {-1, -1};
    IM* indexes[2] = {};
    mimcru_t* cursors[2] = {};
};

std::vector<uint64_t> KeysIn(const std::string& how, uint64_t count) {
    std::vector<uint64_t> v(count);
    for (uint64_t i = 0; i < count; ++i) v[i] = 10 * (i + 1);
    if (how == "descending") std::reverse(v.begin(), v.end());
    if (how == "both ends") {
        std::vector<uint64_t> w;
        for (uint64_t i = 0, j = count - 1; i <= j && j < count; ++i, --j) {
            w.push_back(v[i]);
            if (i != j) w.push_back(v[j]);
        }
        v = w;
    }
    if (how == "runs") {
        // Rising runs of 50 keys, each run starting anywhere.
        std::vector<std::vector<uint64_t>> runs;
        for (uint64_t i = 0; i < count; i += 50)
            runs.emplace_back(v.begin() + i, v.begin() + std::min(count, i + 50));
        std::shuffle(runs.begin(), runs.end(), std::mt19937_64(7));
        v.clear();
        for (const auto& run : runs) v.insert(v.end(), run.begin(), run.end());
    }
    if (how == "random") std::shuffle(v.begin(), v.end(), std::mt19937_64(11));
    return v;
}

}  // namespace

TEST_F(KeyOrderBuildTest, EveryOrderOfKeysBuildsTheTreeOfTheGeneralPath) {
    BuildInEveryOrder();
}

// The same for keys of one stored object identity (the extents' keys, compared as one number
// beside the cursor), with a node cache and without one, and keys whose high words differ.
TEST_F(KeyOrderBuildTest, EveryOrderOfIdentityKeysBuildsTheTreeOfTheGeneralPath) {
    for (const int16_t cache : {int16_t{0}, int16_t{8000}}) {
        SCOPED_TRACE("cache " + std::to_string(cache));
        Remake(nullptr, 0, 4, cache, true);
        ASSERT_FALSE(HasFatalFailure());
        BuildInEveryOrder();
        ASSERT_FALSE(HasFatalFailure());
        // Keys across a change of the high word: rising, then falling, into one tree.
        std::vector<uint64_t> keys;
        for (uint64_t v = 0; v < 600; ++v) keys.push_back((uint64_t{1} << 32) - 300 + v);
        for (uint64_t v = 0; v < 600; ++v) keys.push_back((uint64_t{3} << 32) + 3000 - 10 * v);
        for (uint64_t v : keys) ASSERT_EQ(Insert(v), 0) << v;
        // With the cursor on a key of the high word 3 in a leaf with room (a key before it
        // removed), keys whose low words fall between it and the next key, but of the high
        // words 2 and 4: their place is elsewhere.
        std::set<uint64_t> present(keys.begin(), keys.end());
        for (uint64_t low = 20; low < 3000; low += 370) {
            const uint64_t at = (uint64_t{3} << 32) + low;
            for (uint64_t high : {2ull, 4ull}) {
                Remove(*std::prev(present.find(at)));
                present.erase(std::prev(present.find(at)));
                Search(at);
                const uint64_t v = (high << 32) + low + 5;
                ASSERT_EQ(Insert(v), 0) << v;
                present.insert(v);
            }
        }
        ExpectSameTrees();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(Rows(0), Rows(1));
        for (uint64_t v : present) Remove(v);
        ExpectSameTrees();
    }
}

void KeyOrderBuildTest::BuildInEveryOrder() {
    for (const char* how : {"ascending", "descending", "both ends", "runs", "random"}) {
        SCOPED_TRACE(how);
        std::set<uint64_t> model;
        for (uint64_t v : KeysIn(how, 4000)) {
            ASSERT_EQ(Insert(v), 0);
            model.insert(v);
        }
        ExpectSameTrees();
        ASSERT_FALSE(HasFatalFailure());
        // Keys into the gaps behind and before other keys, after searches that put the
        // cursors elsewhere; keys that are there already are refused by both.
        for (uint64_t v : {15ull, 25ull, 35ull, 45ull, 39995ull, 40005ull, 5ull, 3ull}) {
            Search(20000);
            ASSERT_EQ(Insert(v), 0);
            model.insert(v);
            ASSERT_EQ(Insert(v + 1), 0);
            model.insert(v + 1);
            EXPECT_EQ(Insert(v), IDX_ERR_KEY_EXISTS);
            EXPECT_EQ(Insert(20), IDX_ERR_KEY_EXISTS);
        }
        // Deletes in between leave the cursors where the next inserts find them.
        for (uint64_t v = 100; v < 2000; v += 30) {
            if (!model.count(v)) continue;
            Remove(v);
            model.erase(v);
            ASSERT_EQ(Insert(v + 3), 0);
            model.insert(v + 3);
        }
        ExpectSameTrees();
        ASSERT_FALSE(HasFatalFailure());
        for (uint64_t v : model) Remove(v);
        ExpectSameTrees();
        ASSERT_FALSE(HasFatalFailure());
    }
}

// Inside a transaction's levels, nested, committed and aborted, with a node cache and without
// one, for keys of bytes and of stored object identities: the inserts beside the cursor (rising
// runs behind the end, into the gaps just behind the cursor, a leaf filled to its last place and
// split, keys there already, keys falling, a cursor left on a leaf an abort put back) build the
// tree the general path builds, also for an index with duplicate data, whose second datum of a
// key goes into the key's chain.
TEST_F(KeyOrderBuildTest, InsertsInsideLevelsAndAbortsBuildTheTreeOfTheGeneralPath) {
    for (const bool ids : {false, true}) {
        for (const uint8_t flags : {uint8_t{0}, uint8_t{IDX_FLAG_DUPLICATES}}) {
            for (const int16_t cache : {int16_t{0}, int16_t{8000}}) {
                SCOPED_TRACE("flags " + std::to_string(flags) + ", cache " + std::to_string(cache) +
                             (ids ? ", identities" : ""));
                FileTransactionManager tm;
                const ClosingScope closing{this};  // the file closes before the manager goes
                Remake(&tm, flags, flags ? 12 : 4, cache, ids);
                ASSERT_FALSE(HasFatalFailure());
                const bool dups = flags & IDX_FLAG_DUPLICATES;
                std::vector<std::vector<uint8_t>> rows[2];
                auto expectSame = [&] {
                    ExpectSameTrees(!dups);
                    ASSERT_FALSE(HasFatalFailure());
                    for (int i = 0; i < 2; ++i) rows[i] = Rows(i);
                    EXPECT_EQ(rows[0], rows[1]);
                };
                ASSERT_EQ(tm.Begin(0), 1);
                for (uint64_t v = 10; v <= 3000; v += 10) ASSERT_EQ(Insert(v), 0) << v;
                ASSERT_EQ(tm.Commit(0), 0);
                expectSame();
                ASSERT_FALSE(HasFatalFailure());
                const size_t committed = rows[0].size();

                // An aborted level: the cursors stand on leaves the abort puts back.
                ASSERT_EQ(tm.Begin(0), 1);
                for (uint64_t v = 3010; v <= 4500; v += 10) ASSERT_EQ(Insert(v), 0) << v;
                for (uint64_t v = 1005; v <= 1405; v += 10) ASSERT_EQ(Insert(v), 0) << v;
                tm.Abort(0);
                expectSame();
                ASSERT_FALSE(HasFatalFailure());
                EXPECT_EQ(rows[0].size(), committed);

                ASSERT_EQ(tm.Begin(0), 1);
                // Beside the entry the cursor stood on before the abort, which is gone.
                for (uint64_t v = 1406; v <= 1409; ++v) ASSERT_EQ(Insert(v), 0) << v;
                for (uint64_t v = 3010; v <= 3500; v += 10) ASSERT_EQ(Insert(v), 0) << v;
                ASSERT_EQ(tm.Begin(1), 2);
                // Just behind the cursor's entry, into the gap before the next one, until the leaf
                // is full and splits; then falling keys, and keys there already.
                for (uint64_t v = 2001; v <= 2009; ++v) ASSERT_EQ(Insert(v), 0) << v;
                for (uint64_t v = 1999; v >= 1991; --v) ASSERT_EQ(Insert(v), 0) << v;
                for (uint64_t v : {2005ull, 3500ull, 10ull, 1991ull})
                    EXPECT_EQ(Insert(v), dups ? IDX_ERR_DATUM_EXISTS : IDX_ERR_KEY_EXISTS) << v;
                for (uint64_t v : {2005ull, 3500ull}) {
                    Search(v);
                    EXPECT_EQ(Insert(v, 1), dups ? 0 : IDX_ERR_KEY_EXISTS) << v;
                }
                ASSERT_EQ(tm.Commit(1), 1);
                ASSERT_EQ(tm.Begin(1), 2);
                for (uint64_t v = 5000; v <= 5600; v += 2) ASSERT_EQ(Insert(v), 0) << v;
                tm.Abort(1);
                for (uint64_t v = 3505; v <= 3995; v += 10) ASSERT_EQ(Insert(v), 0) << v;
                ASSERT_EQ(tm.Commit(0), 0);
                expectSame();
                ASSERT_FALSE(HasFatalFailure());
                EXPECT_EQ(rows[0].size(), committed + 4 + 50 + 18 + 50 + (dups ? 2 : 0));
            }
        }
    }
}

// A member index's inserts under keys there already (the kernel's code key: a few keys, many
// data each) and searches of whole keys find the key, or its place between two entries, in the
// leaf the cursor stands in, without a descent. The second index's cursor forgets its leaf
// before each of its operations and descends every time: answers, the entries a step from the
// search reaches, the trees and the data agree, for keys that fill one leaf and keys over
// several levels, unique keys and keys with duplicate data, a node cache and none, outside a
// transaction and in its levels, committed and aborted.
TEST_F(KeyOrderBuildTest, SearchesInTheCursorsLeafFindWhatADescentFinds) {
    for (const uint8_t flags : {uint8_t{0}, uint8_t{IDX_FLAG_DUPLICATES}})
    for (const uint64_t keyCount : {6ull, 900ull})
    for (const int16_t cache : {int16_t{0}, int16_t{8000}}) {
        SCOPED_TRACE("flags " + std::to_string(flags) + ", keys " + std::to_string(keyCount) +
                     ", cache " + std::to_string(cache));
        FileTransactionManager tm;
        const ClosingScope closing{this};  // the file closes before the manager goes
        const bool dups = flags & IDX_FLAG_DUPLICATES;
        Remake(&tm, flags, dups ? 12 : 4, cache);
        ASSERT_FALSE(HasFatalFailure());
        forgetSecond = true;
        const uint64_t end = 10 * (keyCount + 1);
        for (uint64_t v = 10; v < end; v += 10) ASSERT_EQ(Insert(v), 0) << v;
        std::set<uint64_t> keys;
        for (uint64_t v = 10; v < end; v += 10) keys.insert(v);
        // The search's answer in both, then a step from where it left each cursor.
        auto searchAndStep = [&](uint64_t v, int32_t step) {
            const auto k = KeyOf(v);
            int answers[2], steps[2];
            std::vector<uint8_t> reached[2];
            for (int i = 0; i < 2; ++i) {
                Forget(i);
                answers[i] = ziv.Search(slots[i], cursors[i], KeyLength(), k.data(), nullptr, 0);
                uint8_t key[8] = {}, data[12] = {};
                int32_t n = step, kc = KeyLength(), dc = dataLength;
                Forget(i);
                steps[i] = ziv.Step(cursors[i], 1, &n, &kc, key, &dc, data);
                reached[i].assign(key, key + 8);
                reached[i].insert(reached[i].end(), data, data + 12);
            }
            EXPECT_EQ(answers[0], answers[1]) << v;
            EXPECT_EQ(answers[0], keys.count(v) ? 0 : IDX_ERR_NOT_FOUND) << v;
            EXPECT_EQ(steps[0], steps[1]) << v << " step " << step;
            EXPECT_EQ(reached[0], reached[1]) << v << " step " << step;
        };
        auto expectSame = [&] {
            ExpectSameTrees(!dups);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(Rows(0), Rows(1));
        };
        std::mt19937 rng(static_cast<uint32_t>(keyCount + cache + flags));
        uint32_t datum = 100000;
        // Operations around v: data under stored keys, new keys in the gaps and at both ends,
        // searches of stored keys, of gaps and of the ends, keys removed with all their data
        // (in an aborted level the records of their chains go to tree nodes, and come back).
        auto operate = [&](int count) {
            for (int op = 0; op < count && !HasFatalFailure(); ++op) {
                const uint32_t roll = rng() % 100;
                const uint64_t v = rng() % (end + 40);
                if (roll < 45 && dups && !keys.empty()) {
                    const uint64_t at = *std::next(keys.begin(), rng() % keys.size());
                    ASSERT_EQ(Insert(at, ++datum), 0) << at;
                } else if (roll < 55) {
                    const int answer = Insert(v, ++datum);
                    ASSERT_EQ(answer, keys.count(v) && !dups ? IDX_ERR_KEY_EXISTS : 0) << v;
                    keys.insert(v);
                } else if (roll < 92) {
                    searchAndStep(v, roll % 2 ? 1 : -1);
                    if (!keys.empty()) {
                        const uint64_t at = *std::next(keys.begin(), rng() % keys.size());
                        searchAndStep(at, roll % 3 ? 1 : -1);
                    }
                } else if (!keys.empty()) {
                    // The key goes with all its data.
                    const uint64_t at = *std::next(keys.begin(), rng() % keys.size());
                    const auto k = KeyOf(at);
                    for (int i = 0; i < 2; ++i) {
                        Forget(i);
                        ASSERT_EQ(ziv.Search(slots[i], cursors[i], KeyLength(), k.data(),
                                             nullptr, 0),
                                  0) << at;
                        ASSERT_EQ(ziv.Delete(cursors[i], dups ? 3 : 0), 0) << at;
                    }
                    keys.erase(at);
                }
            }
        };
        operate(1500);
        ASSERT_FALSE(HasFatalFailure());
        expectSame();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(tm.Begin(0), 1);
        operate(600);
        ASSERT_EQ(tm.Begin(1), 2);
        const std::set<uint64_t> outer = keys;
        operate(300);
        tm.Abort(1);
        keys = outer;
        ASSERT_FALSE(HasFatalFailure());
        operate(300);
        ASSERT_EQ(tm.Begin(1), 2);
        operate(300);
        ASSERT_EQ(tm.Commit(1), 1);
        ASSERT_EQ(tm.Commit(0), 0);
        ASSERT_FALSE(HasFatalFailure());
        expectSame();
        ASSERT_FALSE(HasFatalFailure());
        forgetSecond = false;
    }
}

// Keys in order past the tree's edge (rising behind the end, falling before the start) fill the
// edge leaf and split it, again and again; the next key goes beside the cursor the split's insert
// left on the new entry. Inside a transaction with a nested level aborted halfway, for keys of
// bytes and of identities, with duplicate data and without, a node cache and none: after every
// insert a cursor that knows its leaf stands on its own key there, and a step into the tree, the
// step back and a step by 0 reach the same entries in both indexes; so after an edge key
// entered again, which both refuse (with duplicate data, a second datum).
TEST_F(KeyOrderBuildTest, SplitsAtTheEdgesLeaveTheCursorOnTheNewEntry) {
    struct Case {
        bool ids;
        uint8_t flags;
        int16_t cache;
        const char* how;
    };
    const Case cases[] = {
        {false, 0, 0, "rising"},        {false, 0, 8000, "falling"},
        {true, 0, 8000, "rising"},      {true, 0, 0, "falling"},
        {false, IDX_FLAG_DUPLICATES, 8000, "rising"},
        {true, IDX_FLAG_DUPLICATES, 0, "falling"},
        {false, 0, 8000, "both ends"},  {true, 0, 0, "both ends"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.how) + ", flags " + std::to_string(t.flags) + ", cache " +
                     std::to_string(t.cache) + (t.ids ? ", identities" : ""));
        FileTransactionManager tm;
        const ClosingScope closing{this};  // the file closes before the manager goes
        const bool dups = t.flags & IDX_FLAG_DUPLICATES;
        Remake(&tm, t.flags, dups ? 12 : 4, t.cache, t.ids);
        ASSERT_FALSE(HasFatalFailure());
        const uint64_t middle = uint64_t{1} << 31;
        // The entry a step of each cursor reaches, with the step's answer.
        auto expectSameSteps = [&](uint64_t v, int32_t step) {
            std::vector<uint8_t> under[2];
            int answers[2];
            for (int i = 0; i < 2; ++i) {
                uint8_t key[16] = {}, data[12] = {};
                int32_t n = step, kc = KeyLength(), dc = dataLength;
                answers[i] = ziv.Step(cursors[i], 1, &n, &kc, key, &dc, data);
                under[i].assign(key, key + KeyLength());
                under[i].insert(under[i].end(), data, data + dataLength);
            }
            EXPECT_EQ(answers[0], answers[1]) << v << " step " << step;
            EXPECT_EQ(under[0], under[1]) << v << " step " << step;
        };
        // With around, the entry's neighbour inside the tree and the entry again (the cursor
        // stays on it); then the entry under each cursor.
        auto expectSameCursors = [&](uint64_t v, bool around = false) {
            // A cursor that knows its leaf stands on its own key there.
            for (int i = 0; i < 2; ++i) {
                const TMCRU& c = cursors[i]->im.tree;
                if (!c.node) continue;
                ASSERT_EQ(c.state, 0) << v;
                ASSERT_TRUE(c.pos >= 0 && c.pos < c.node->count) << v;
                EXPECT_EQ(std::memcmp(IO::Locate(c.node, c.pos), c.key, KeyLength()), 0) << v;
            }
            if (around) {
                const int32_t inwards = v >= middle ? -1 : 1;
                expectSameSteps(v, inwards);
                expectSameSteps(v, -inwards);
            }
            expectSameSteps(v, 0);
        };
        std::vector<uint64_t> keys;
        for (uint64_t i = 0; i < 2400; ++i) {
            const uint64_t up = middle + 10 * i, down = middle - 10 * (i + 1);
            if (std::string(t.how) == "rising") keys.push_back(up);
            if (std::string(t.how) == "falling") keys.push_back(down);
            if (std::string(t.how) == "both ends") keys.push_back(i % 2 ? down : up);
        }
        std::set<uint64_t> entered;
        std::set<uint64_t> committed;
        size_t seconds = 0, secondsCommitted = 0;  // second data of edge keys
        ASSERT_EQ(tm.Begin(0), 1);
        for (size_t i = 0; i < keys.size() && !HasFatalFailure(); ++i) {
            if (i == keys.size() / 2) {
                ASSERT_EQ(tm.Begin(1), 2);
                committed = entered;
                secondsCommitted = seconds;
            }
            if (i == keys.size() / 2 + 300) {
                // The level's keys go; the cursors stand where the abort left them.
                tm.Abort(1);
                entered = committed;
                seconds = secondsCommitted;
                for (uint64_t j = keys.size() / 2; j < i; ++j) ASSERT_EQ(Insert(keys[j]), 0);
                for (uint64_t j = keys.size() / 2; j < i; ++j) entered.insert(keys[j]);
            }
            ASSERT_EQ(Insert(keys[i]), 0) << keys[i];
            entered.insert(keys[i]);
            expectSameCursors(keys[i], true);
            if (i % 37 == 36) {
                // The edge key again: refused by both (a second datum with duplicates), the
                // cursors left alike.
                const uint64_t edge = keys[i] >= middle ? *entered.rbegin() : *entered.begin();
                EXPECT_EQ(Insert(edge), dups ? IDX_ERR_DATUM_EXISTS : IDX_ERR_KEY_EXISTS) << edge;
                expectSameCursors(edge);
                if (dups) {
                    ASSERT_EQ(Insert(edge, 1), 0) << edge;
                    ++seconds;
                    expectSameCursors(edge);
                }
            }
        }
        ASSERT_EQ(tm.Commit(0), 0);
        ASSERT_FALSE(HasFatalFailure());
        ExpectSameTrees(!dups);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(Rows(0), Rows(1));
        EXPECT_EQ(Rows(0).size(), entered.size() + seconds);
    }
}
