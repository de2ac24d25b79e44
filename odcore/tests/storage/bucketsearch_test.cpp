// Keyed searches of a local bucket: typed and raw keys through the positional service, the
// caller's cursor left on the object found inside its own index, multiple look-ups, the key of a
// stored object, and what an empty index, a missing key and a value of the wrong type answer.
#include <odcore/odbucket.h>
#include <odcore/odsrchspec.h>
#include <odcore/odindexmp.h>

#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../query/bucketquerytest.h"

namespace {

class BucketSearchTest : public BucketQueryTest {
protected:
    void SetUp() override {
        BucketQueryTest::SetUp();
        Open();
        if (HasFatalFailure()) return;
        // Identity order: 30 "c", 10 "a", 20 "b", 40 "d" (probe).
        Store(30, "c", 0);
        Store(10, "a", 0);
        Store(20, "b", 0);
        Store(40, "d", 0, true);
        bucket = BucketOf(200);
        ASSERT_NE(bucket, nullptr);
        byNumber = IndexId("byNumber");
        byName = IndexId("byName");
        ASSERT_GT(byNumber, 0);
        ASSERT_GT(byName, 0);
    }
    void TearDown() override {
        for (OdPositionSpec* c : cursors) bucket->DeleteCru(c);
        BucketQueryTest::TearDown();
    }

    OdPositionSpec* Cursor(short id) {
        OdPositionSpec* c = bucket->CreateCru(id);
        EXPECT_NE(c, nullptr);
        if (c) cursors.push_back(c);
        return c;
    }
    // The number of the stored object a reference names (-1 when none).
    int32_t NumberOf(const OdRef& ref) const {
        for (const samples::Stored& s : stored)
            if (s.ref.GetObjId() == ref.GetObjId()) return s.number;
        return -1;
    }
    int SearchNumber(OdPositionSpec* c, short id, int32_t number, OdRef& found,
                     uint16_t& count) {
        OdSrchSpec value{OdT_LONG, &number, 1};
        return bucket->SearchGet(c, id, &value, 1, count, 8, 1, &found, nullptr, nullptr,
                                 nullptr);
    }
    // The number of the object the cursor reaches by a relative move.
    int32_t Step(OdPositionSpec* c, int32_t offset) {
        OdRef ref;
        const int rc = bucket->SeekRead(c, offset, 1, ref, nullptr, nullptr, 0);
        return rc == 0 ? NumberOf(ref) : rc;
    }

    OdLocalBucket* bucket = nullptr;
    short byNumber = -1;
    short byName = -1;
    std::vector<OdPositionSpec*> cursors;
};

TEST_F(BucketSearchTest, TypedSearchPositionsTheCursorOnTheObjectFound) {
    OdPositionSpec* c = Cursor(byNumber);
    OdRef found;
    uint16_t count = 5;  // at most one reference is ever searched
    ASSERT_EQ(SearchNumber(c, byNumber, 20, found, count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(NumberOf(found), 20);
    EXPECT_EQ(Step(c, 1), 30);  // the walk goes on in key order from the object found
    EXPECT_EQ(Step(c, -1), 20);
}

TEST_F(BucketSearchTest, AfterASearchRelativeMovesReachEveryEntryUpToEitherEnd) {
    // Number order 10, 20, 30, 40. A search leaves the cursor at position 0 without knowing
    // the entry's ordinal: moves back further than the steps made since are still inside.
    struct Case {
        int32_t searched;
        int32_t offset;
        int32_t expected;  // the number reached, or the move's result
    };
    const Case cases[] = {{30, -2, 10}, {40, -3, 10}, {30, -1, 20}, {10, 3, 40},
                          {30, -3, -2005}, {20, 3, -2005}, {40, 1, -2005}};
    for (const Case& k : cases) {
        SCOPED_TRACE("search " + std::to_string(k.searched) + ", move " +
                     std::to_string(k.offset));
        OdPositionSpec* c = Cursor(byNumber);
        OdRef found;
        uint16_t count = 1;
        ASSERT_EQ(SearchNumber(c, byNumber, k.searched, found, count), 0);
        EXPECT_EQ(Step(c, k.offset), k.expected);
        // A move past an end leaves the cursor where it stood.
        EXPECT_EQ(Step(c, 0), k.expected < 0 ? k.searched : k.expected);
    }
    // Moves that follow keep counting from the search.
    OdPositionSpec* c = Cursor(byNumber);
    OdRef found;
    uint16_t count = 1;
    ASSERT_EQ(SearchNumber(c, byNumber, 40, found, count), 0);
    EXPECT_EQ(Step(c, -1), 30);
    EXPECT_EQ(Step(c, -1), 20);
    EXPECT_EQ(Step(c, -1), 10);
    EXPECT_EQ(Step(c, -1), -2005);
    EXPECT_EQ(Step(c, 2), 30);
}

TEST_F(BucketSearchTest, SearchOnAnotherIndexPlacesTheCursorInItsOwnOrder) {
    struct Case {
        const char* what;
        short cursorIndex;
        bool byNameSearch;
        int32_t next;  // the number after the object found in the cursor's order
    };
    // Identity order 30, 10, 20, 40; name order a(10) b(20) c(30) d(40).
    const Case cases[] = {{"extent cursor, name search", OdEXTENT_INDEX, true, 20},
                          {"number cursor, name search", 0, true, 20},
                          {"name cursor, number search", 1, false, 20}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const short cursorIndex = k.cursorIndex == 0   ? byNumber
                                  : k.cursorIndex == 1 ? byName
                                                       : OdEXTENT_INDEX;
        OdPositionSpec* c = Cursor(cursorIndex);
        OdRef found;
        uint16_t count = 1;
        if (k.byNameSearch) {
            OdString name("a");
            OdSrchSpec value{OdT_STRING, &name, 1};
            ASSERT_EQ(bucket->SearchGet(c, byName, &value, 1, count, 8, 1, &found, nullptr,
                                        nullptr, nullptr),
                      0);
        } else {
            ASSERT_EQ(SearchNumber(c, byNumber, 10, found, count), 0);
        }
        EXPECT_EQ(NumberOf(found), 10);
        EXPECT_EQ(Step(c, 0), 10);
        EXPECT_EQ(Step(c, 1), k.next);
    }
}

TEST_F(BucketSearchTest, RawKeySearchOfTheExtentFindsTheObjectIdentity) {
    const OdRef wanted = stored[2].ref;
    const OdObjId id = wanted.GetObjId();
    unsigned char key[32] = {};
    const int32_t length = base.GetTypeMgr()->Store(OdT_OBJID, key, &id, 1, 1);
    ASSERT_GT(length, 0);
    OdPositionSpec* c = Cursor(OdEXTENT_INDEX);
    OdRef found;
    ASSERT_EQ(bucket->SearchIndex(c, OdEXTENT_INDEX, static_cast<uint32_t>(length), key, found),
              0);
    EXPECT_EQ(found.GetObjId(), id);
    EXPECT_EQ(found.GetClassId().GetClass(), 200);
    EXPECT_EQ(Step(c, 1), 40);  // identity order goes on after 20

    // The key of an identity never stored: nothing found, and the reference comes back null.
    const OdObjId ghost(0x7777, 0x10);
    ASSERT_EQ(base.GetTypeMgr()->Store(OdT_OBJID, key, &ghost, 1, 1), length);
    EXPECT_EQ(bucket->SearchIndex(c, OdEXTENT_INDEX, static_cast<uint32_t>(length), key, found),
              -2026);
    EXPECT_EQ(found.GetObjId(), OdObjId());
}

TEST_F(BucketSearchTest, MissingKeysAndWrongTypes) {
    OdPositionSpec* c = Cursor(byNumber);
    OdRef found;
    uint16_t count = 1;
    EXPECT_EQ(SearchNumber(c, byNumber, 25, found, count), -2026);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(found.GetObjId(), OdObjId());

    // A string where the index keeps numbers is the caller's mistake, told as such.
    OdString text("20");
    OdSrchSpec wrong{OdT_STRING, &text, 1};
    count = 1;
    EXPECT_EQ(bucket->SearchGet(c, byNumber, &wrong, 1, count, 8, 1, &found, nullptr, nullptr,
                                nullptr),
              -2037);
}

TEST_F(BucketSearchTest, LookupAnswersEveryKeyInItsPlace) {
    OdPositionSpec* c = Cursor(byNumber);
    struct Case {
        const char* what;
        std::vector<int32_t> keys;
        int result;
        std::vector<int32_t> numbers;  // -1 for a null reference
    };
    const Case cases[] = {{"all found", {40, 10, 30}, 0, {40, 10, 30}},
                          {"second missing", {10, 15, 20}, 2026, {10, -1, 20}},
                          {"all missing", {11, 12, 13}, -2026, {-1, -1, -1}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<int32_t> keys = k.keys;
        std::vector<OdSrchSpec> specs(keys.size());
        std::vector<OdSearchCriteria> criteria(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            specs[i] = {OdT_LONG, &keys[i], 1};
            criteria[i] = {&specs[i], 1, 1};
        }
        std::vector<OdRef> refs(keys.size());
        EXPECT_EQ(bucket->Lookup(c->cast2OdBucketCru(), byNumber, criteria.data(),
                                 static_cast<uint32_t>(keys.size()), 8, refs.data()),
                  k.result);
        for (size_t i = 0; i < refs.size(); ++i) EXPECT_EQ(NumberOf(refs[i]), k.numbers[i]);
    }
}

TEST_F(BucketSearchTest, EmptyIndexAnswersEndOfSetWithoutSearching) {
    OdLocalBucket* stray = BucketOf(202);
    ASSERT_NE(stray, nullptr);
    OdPositionSpec* c = stray->CreateCru(OdEXTENT_INDEX);
    ASSERT_NE(c, nullptr);
    OdRef found;
    unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(stray->SearchIndex(c, OdEXTENT_INDEX, sizeof key, key, found), -2005);
    stray->DeleteCru(c);
}

TEST_F(BucketSearchTest, IndexKeyOfAStoredObject) {
    const OdRef ref = stored[0].ref;  // number 30, name "c"
    OdPositionSpec* byNumberCursor = Cursor(byNumber);
    unsigned char key[256] = {};
    uint32_t length = sizeof key;
    ASSERT_EQ(bucket->GetIndexKey(byNumberCursor, ref, length, key), 0);
    ASSERT_GT(length, 0u);
    // The key found again through a raw search of that index names the same object.
    OdRef found;
    ASSERT_EQ(bucket->SearchIndex(byNumberCursor, byNumber, length, key, found), 0);
    EXPECT_EQ(found.GetObjId(), ref.GetObjId());

    OdPositionSpec* extentCursor = Cursor(OdEXTENT_INDEX);
    length = sizeof key;
    ASSERT_EQ(bucket->GetIndexKey(extentCursor, ref, length, key), 0);
    OdObjId loaded;
    base.GetTypeMgr()->Load(OdT_OBJID, &loaded, key, 1, 1);
    EXPECT_EQ(loaded, ref.GetObjId());

    // A key that does not fit, and an object that was never stored.
    length = 2;
    EXPECT_EQ(bucket->GetIndexKey(extentCursor, ref, length, key), -2016);
    OdRef ghost(OdObjId(0x7777, 0x10), 0, OdClassId(200, 1));
    length = sizeof key;
    EXPECT_LT(bucket->GetIndexKey(byNumberCursor, ghost, length, key), 0);
    EXPECT_EQ(length, 0u);
}

}  // namespace
