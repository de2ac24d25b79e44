// Index bounds of queries: collecting and merging the bounds of comparisons per index.
#include <odcore/odqtbounds.h>

#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Comparisons whose key buffers the test owns, as the comparison elements own them.
class IndexBounds : public ::testing::Test {
protected:
    // The bounds hold plain pointers into these buffers. The fixture is destroyed after the locals
    // of the test body, so the keys outlive every OdIdxTrees that refers to them.
    ~IndexBounds() override {
        for (uint8_t* key : keys) delete[] key;
    }
    // Gives a new buffer on each call, even for equal values, so the lower and upper key of a
    // range such as 1..1 never share memory.
    uint8_t* Key(int32_t value) {
        auto* key = new uint8_t[4];
        std::memcpy(key, &value, 4);  // the stored form of a long, little-endian
        keys.push_back(key);
        return key;
    }
    // x >= lo (lower only), x <= hi (upper only), or both.
    OdTreeBounds Bounds(const int32_t* lo, const int32_t* hi) {
        // A side whose argument is null keeps its default, a null key, which stands for an open
        // end.
        OdTreeBounds b;
        if (lo) {
            b.lower = Key(*lo);
            b.lowerLen = 4;
        }
        if (hi) {
            b.upper = Key(*hi);
            b.upperLen = 4;
        }
        return b;
    }
    // The key must not be null; tests check a side that may be open before they read it.
    static int32_t Value(const uint8_t* key) {
        int32_t v = 0;
        std::memcpy(&v, key, 4);
        return v;
    }

    OdTypeMgr typeMgr{5};
    std::vector<uint8_t*> keys;
};

// With merging, x >= 5 and x <= 9 become the single range 5..9. Without it the second call still
// returns 0 but changes nothing, leaving 5 and upwards: a wider range that still covers every
// match.
TEST_F(IndexBounds, AndedRangesMergeIntoOneTree) {
    const int32_t five = 5, nine = 9;
    OdTreeBounds atLeast5 = Bounds(&five, nullptr), atMost9 = Bounds(nullptr, &nine);
    for (int16_t merge : {1, 0}) {
        SCOPED_TRACE(merge);
        OdIdxTrees trees(&typeMgr);
        ASSERT_EQ(trees.AddBounds(OdClassId(120, 1), 1, OdT_LONG, 1, OdQT_AND, &atLeast5, 0, merge), 0);
        ASSERT_EQ(trees.AddBounds(OdClassId(120, 1), 1, OdT_LONG, 1, OdQT_AND, &atMost9, 0, merge), 0);
        EXPECT_EQ(trees.indexNo, 1);
        EXPECT_EQ(trees.op, OdQT_AND);
        ASSERT_EQ(trees.GetCount(), 1u);
        OdIdxTreeArgs* walk = trees.Find(1);
        ASSERT_NE(walk, nullptr);
        EXPECT_EQ(walk->bucket, nullptr);
        ASSERT_EQ(walk->GetCount(), 1u);
        OdTreeBounds tree;
        ASSERT_EQ(walk->Get(0, tree), 0);
        ASSERT_NE(tree.lower, nullptr);
        EXPECT_EQ(Value(tree.lower), 5);
        if (merge) {
            ASSERT_NE(tree.upper, nullptr);
            EXPECT_EQ(Value(tree.upper), 9);
        } else {
            EXPECT_EQ(tree.upper, nullptr);  // only the first comparison's bounds
        }
        EXPECT_EQ(walk->Get(1, tree), ODVA_ERR_INDEX);
    }
}

// Of 3..20 and 7..10 the larger lower key, 7, and the smaller upper key, 10, remain. The second
// range arrives as OdQT_COMPOUND, which merges here just as AND does.
TEST_F(IndexBounds, MergingKeepsTheNarrowerSide) {
    const int32_t three = 3, seven = 7, twenty = 20, ten = 10;
    OdTreeBounds wide = Bounds(&three, &twenty), narrow = Bounds(&seven, &ten);
    // Set to a value other than the default so that the test can see the operation move along with
    // the key 10.
    narrow.upperOp = 1;
    OdIdxTrees trees(&typeMgr);
    ASSERT_EQ(trees.AddBounds(OdClassId(), 2, OdT_LONG, 1, OdQT_AND, &wide, 0, 1), 0);
    ASSERT_EQ(trees.AddBounds(OdClassId(), 2, OdT_LONG, 1, OdQT_COMPOUND, &narrow, 0, 1), 0);
    OdTreeBounds tree;
    ASSERT_EQ(trees.Get(0)->Get(0, tree), 0);
    EXPECT_EQ(Value(tree.lower), 7);
    EXPECT_EQ(Value(tree.upper), 10);
    EXPECT_EQ(tree.upperOp, 1);  // the operation comes with its key
    EXPECT_EQ(tree.lowerOp, 5);
}

// Asks for merging in each call, yet 1..1 and 2..2 stay apart, since joining them as AND does
// would leave an empty range. On one index they become two trees of one entry; on two indexes, two
// entries.
TEST_F(IndexBounds, OredComparisonsGiveTreesOfTheirOwn) {
    const int32_t one = 1, two = 2;
    OdTreeBounds a = Bounds(&one, &one), b = Bounds(&two, &two);
    OdIdxTrees sameIndex(&typeMgr);
    ASSERT_EQ(sameIndex.AddBounds(OdClassId(), 1, OdT_LONG, 1, OdQT_OR, &a, 0, 1), 0);
    ASSERT_EQ(sameIndex.AddBounds(OdClassId(), 1, OdT_LONG, 1, OdQT_OR, &b, 0, 1), 0);
    ASSERT_EQ(sameIndex.Get(0)->GetCount(), 2u);
    OdTreeBounds second;
    ASSERT_EQ(sameIndex.Get(0)->Get(1, second), 0);
    EXPECT_EQ(Value(second.lower), 2);

    OdIdxTrees twoIndexes(&typeMgr);
    ASSERT_EQ(twoIndexes.AddBounds(OdClassId(), 1, OdT_LONG, 1, OdQT_OR, &a, 0, 1), 0);
    ASSERT_EQ(twoIndexes.AddBounds(OdClassId(), 2, OdT_LONG, 1, OdQT_OR, &b, 1, 1), 0);
    // Once two indexes are involved there is no single number or operation to report, so both
    // fields change to their mixed values.
    EXPECT_EQ(twoIndexes.indexNo, -2);
    EXPECT_EQ(twoIndexes.op, OdQT_MIXED);
    ASSERT_EQ(twoIndexes.GetCount(), 2u);
    // Only the second call passed 1 for the container argument, so only index 2 carries the flag.
    EXPECT_EQ(twoIndexes.Find(2)->flags, OdIdxTreeArgs::CONTAINER);
    EXPECT_EQ(twoIndexes.Find(1)->flags, 0);
    // Get counts positions from 0 and Find takes an index number; both answer null when there is
    // nothing.
    EXPECT_EQ(twoIndexes.Get(2), nullptr);
    EXPECT_EQ(twoIndexes.Find(3), nullptr);
}

// Dropped bounds are not reported: all three calls return 0. The third names index 1 again, but
// its range 3..3 must not touch the recorded 1..1, so the lower key stays 1.
TEST_F(IndexBounds, UnderAndOnlyTheFirstIndexIsRecorded) {
    const int32_t one = 1, two = 2, three = 3;
    OdTreeBounds a = Bounds(&one, &one), b = Bounds(&two, &two), c = Bounds(&three, &three);
    OdIdxTrees trees(&typeMgr);
    ASSERT_EQ(trees.AddBounds(OdClassId(), 1, OdT_LONG, 1, OdQT_AND, &a, 0, 1), 0);
    ASSERT_EQ(trees.AddBounds(OdClassId(), 2, OdT_LONG, 1, OdQT_AND, &b, 0, 1), 0);
    // The mixed state is kept even though the second index was not recorded and the count stays at
    // 1.
    EXPECT_EQ(trees.indexNo, -2);
    EXPECT_EQ(trees.op, OdQT_MIXED);
    ASSERT_EQ(trees.AddBounds(OdClassId(), 1, OdT_LONG, 1, OdQT_AND, &c, 0, 1), 0);
    ASSERT_EQ(trees.GetCount(), 1u);  // the second index was dropped, and so is every later AND
    OdTreeBounds tree;
    ASSERT_EQ(trees.Get(0)->Get(0, tree), 0);
    EXPECT_EQ(Value(tree.lower), 1);
    EXPECT_EQ(trees.Get(0)->GetCount(), 1u);
}

// With a long key the lower side would move from 1 to 2, as in the narrowing test. For type 0xFF
// the key that came first stays, and only an open side takes a later key.
TEST_F(IndexBounds, FullTextKeysAreNotComparedWhenMerged) {
    const int32_t one = 1, two = 2;
    OdTreeBounds a = Bounds(&one, nullptr), b = Bounds(&two, &two);
    OdIdxTrees trees(&typeMgr);
    ASSERT_EQ(trees.AddBounds(OdClassId(), 4, 0xFF, 1, OdQT_AND, &a, 0, 1), 0);
    ASSERT_EQ(trees.AddBounds(OdClassId(), 4, 0xFF, 1, OdQT_AND, &b, 0, 1), 0);
    OdTreeBounds tree;
    ASSERT_EQ(trees.Get(0)->Get(0, tree), 0);
    EXPECT_EQ(Value(tree.lower), 1);  // kept: the keys cannot be ordered
    EXPECT_EQ(Value(tree.upper), 2);  // filled where it was open
}

}  // namespace
