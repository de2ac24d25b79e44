// Building an index in key order (the file's inKeyOrder switch of a rebuild session): an insert
// beside the cursor's entry skips the descent and must leave exactly the tree the general path
// builds, in every order of keys, with searches and deletes moving the cursor in between.

#include "idxtest.h"

#include <odindex/im.h>

#include <algorithm>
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
        ziv.File()->inKeyOrder = false;
        for (mimcru_t*& cursor : cursors)
            if (cursor) ziv.CruDelete(&cursor);
    }
    // The answer of both indexes, which must agree.
    int Insert(uint64_t v) {
        const auto k = Key8(v);
        const uint32_t d = static_cast<uint32_t>(v * 7);
        int answers[2];
        for (int i = 0; i < 2; ++i) {
            ziv.File()->inKeyOrder = i == 0;
            answers[i] = ziv.Insert(slots[i], cursors[i], 8, k.data(), 4,
                                    reinterpret_cast<const uint8_t*>(&d));
        }
        ziv.File()->inKeyOrder = false;
        EXPECT_EQ(answers[0], answers[1]) << v;
        return answers[0];
    }
    void Remove(uint64_t v) {
        const auto k = Key8(v);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(ziv.Search(slots[i], cursors[i], 8, k.data(), nullptr, 0), 0) << v;
            ASSERT_EQ(ziv.Delete(cursors[i], 0), 0) << v;
        }
    }
    void Search(uint64_t v) {
        const auto k = Key8(v);
        for (int i = 0; i < 2; ++i) ziv.Search(slots[i], cursors[i], 8, k.data(), nullptr, 0);
    }
    // Both trees keep every invariant, and their leaves hold the same entries in the same
    // places: the same chain of leaves, each with the same count and bytes.
    void ExpectSameTrees() {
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
        int32_t none = 0;
        for (int i = 0; i < 2; ++i)
            ASSERT_GE(ziv.First(slots[i], cursors[i], &none, nullptr, &none, nullptr), 0);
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
            if (leaves[0]->used == leaves[1]->used && leaves[0]->count > 0)
                EXPECT_EQ(std::memcmp(IO::Locate(leaves[0], 0), IO::Locate(leaves[1], 0),
                                      leaves[0]->used - leaves[0]->HeaderSize()),
                          0);
            for (int i = 0; i < 2; ++i) {
                ids[i] = leaves[i]->next;
                IO::Destruct(indexes[i]->desc, leaves[i]);
            }
        }
    }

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
