/*
 * Checks the lists OdCList and OdLList through their common base OdVArray, and SortList, which
 * gets its compare function when it is built. Behaviour shared by the first two is written once as
 * typed tests on a fixture that makes a fresh list of int32_t. Plain tests then cover what
 * differs, above all how the capacity grows and shrinks. Elements go in and out as raw bytes, and
 * their order comes from the compare function, which must be set before sorting or searching.
 * Longer tests apply the same edits to a vector or a second list and compare the contents.
 */
#include <odbasics/memfile.h>
#include <odbasics/odvarray.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Copies both values out of untyped memory, so neither address needs to be aligned. The values are
// compared and not subtracted, because a difference such as INT32_MIN - 1 would overflow. Just the
// first four bytes are read, which lets the same function order Tagged elements.
int CompareInt(const OdVArray*, const void* key, const void* element) {
    int32_t a, b;
    std::memcpy(&a, key, sizeof a);
    std::memcpy(&b, element, sizeof b);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Elements whose key is the first word and whose second word tells equal keys apart.
struct Tagged {
    // Must stay the first member, since CompareInt reads the key from the start of the element.
    int32_t key;
    int32_t tag;
};

int32_t At(OdVArray& list, uint32_t i) {
    // If Get fails and leaves v alone, -999 shows up in the compared contents beside the reported
    // index.
    int32_t v = -999;
    EXPECT_EQ(list.Get(i, &v), 0) << "index " << i;
    return v;
}

std::vector<int32_t> Contents(OdVArray& list) {
    std::vector<int32_t> v;
    for (uint32_t i = 0; i < list.GetCount(); ++i) v.push_back(At(list, i));
    return v;
}

// Inserting at index GetCount() appends. A failed ASSERT here leaves this helper but not the
// calling test, which goes on with a shorter list.
void Append(OdVArray& list, std::initializer_list<int32_t> values) {
    for (int32_t v : values) ASSERT_EQ(list.Insert(list.GetCount(), &v), 0);
}

// The shared behaviour runs on both kinds of list.
template <typename List>
std::unique_ptr<OdVArray> MakeIntList() {
    // Starts at 1 so that the check below proves that the constructor stored 0.
    int error = 1;
    auto list = std::make_unique<List>(sizeof(int32_t), 0, &error);
    EXPECT_EQ(error, 0);
    list->SetCompareFunction(&CompareInt);
    return list;
}

// The list is a member with an initializer, so each test starts with an empty list of its own.
template <typename List>
class VArrayCommon : public ::testing::Test {
protected:
    std::unique_ptr<OdVArray> list = MakeIntList<List>();
};

using ListKinds = ::testing::Types<OdCList, OdLList>;
TYPED_TEST_SUITE(VArrayCommon, ListKinds);

}  // namespace

TYPED_TEST(VArrayCommon, InsertAtIndexCountAppendsAndBeyondFails) {
    OdVArray& l = *this->list;
    Append(l, {1, 2});
    int32_t v = 9;
    // With two elements, index 2 is the append position and 3 is the first index refused.
    EXPECT_EQ(l.Insert(3, &v), ODVA_ERR_INDEX);
    EXPECT_EQ(l.Insert(2, &v), 0);
    EXPECT_EQ(l.Insert(0, &v), 0);
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{9, 1, 2, 9}));
}

// An element of the list itself inserted elsewhere: growing may free it, shifting moves it.
TYPED_TEST(VArrayCommon, InsertingAnElementOfTheListItselfCopiesIt) {
    // The element at index from is inserted at index at. Both index the list as it is before the
    // insertion.
    struct Case {
        const char* name;
        uint32_t at;
        uint32_t from;
    } const cases[] = {{"at the front, growing", 0, 2}, {"in the middle, growing", 1, 1},
                       {"at the front, with room", 0, 0}, {"before its source", 1, 3}};
    for (const Case& c : cases) {
        for (bool grow : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (grow ? " (full)" : " (room reserved)"));
            OdVArray& l = *this->list;
            // Clear also gives up the capacity, so room reserved in one round does not carry over
            // to the next.
            ASSERT_EQ(l.Clear(), 0);
            if (!grow) {
                ASSERT_EQ(l.SizeSet(64), 0);
            }
            // After SizeSet(64) these four elements leave plenty of room. In the other variant the
            // loop below pads with 99 until count and capacity are equal, so the tested insertion
            // has to grow the list.
            Append(l, {10, 11, 12, 13});
            while (grow && l.GetCount() < l.GetCurMaxCount()) Append(l, {99});
            std::vector<int32_t> expected = Contents(l);
            // For at 1 and from 3, the values 10, 11, 12, 13 become 10, 13, 11, 12, 13. The source
            // itself moves from index 3 to 4 during the insertion, so its bytes must be saved
            // before the shift.
            expected.insert(expected.begin() + c.at, expected[c.from]);
            ASSERT_EQ(l.Insert(c.at, l.Element(c.from)), 0);
            EXPECT_EQ(Contents(l), expected);
        }
    }
}

TYPED_TEST(VArrayCommon, IndexErrorsChangeNothing) {
    OdVArray& l = *this->list;
    Append(l, {4, 5});
    int32_t v = 77;
    // The count is 2, so index 2 is the first invalid one. The output value must keep its 77.
    EXPECT_EQ(l.Get(2, &v), ODVA_ERR_INDEX);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(l.Update(2, &v), ODVA_ERR_INDEX);
    EXPECT_EQ(l.Delete(2, 0), ODVA_ERR_INDEX);
    EXPECT_EQ(l.Element(2), nullptr);
    EXPECT_EQ(l.SearchAt(2, &v, nullptr), ODVA_ERR_INDEX);
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{4, 5}));
}

TYPED_TEST(VArrayCommon, UpdateDeleteAndPrepareInsert) {
    OdVArray& l = *this->list;
    Append(l, {1, 2, 3, 4});
    int32_t v = 20;
    EXPECT_EQ(l.Update(1, &v), 0);
    EXPECT_EQ(l.Delete(0, 0), 0);
    // Indexes refer to the list as it stands after the previous call: 1, 20, 3, 4 has become 20,
    // 3, 4, so index 2 removes the 4.
    EXPECT_EQ(l.Delete(2, 1), 0);
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{20, 3}));
    // PrepareInsert makes the gap, counts it as an element and returns its address. The caller
    // fills it before the next change to the list, because growing or shifting can make the
    // address stale.
    void* gap = l.PrepareInsert(1);
    ASSERT_NE(gap, nullptr);
    const int32_t filled = 15;
    std::memcpy(gap, &filled, sizeof filled);
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{20, 15, 3}));
    EXPECT_EQ(l.PrepareInsert(5), nullptr);
    EXPECT_EQ(l.Clear(), 0);
    EXPECT_EQ(l.GetCount(), 0u);
    EXPECT_EQ(l.GetCurMaxCount(), 0u);
}

TYPED_TEST(VArrayCommon, SearchGivesPositionOrInsertionPoint) {
    OdVArray& l = *this->list;
    uint32_t index = 99;
    int32_t key = 1;
    // Even on an empty list the index is set, to the insertion point 0.
    EXPECT_EQ(l.Search(&key, &index, nullptr), ODVA_ERR_INDEX);  // empty
    EXPECT_EQ(index, 0u);

    Append(l, {1, 3, 5});
    // For a missing key the index tells where it would have to go: 4 belongs between 3 and 5, at
    // index 2, and 6 goes behind the last element, at index 3.
    const struct {
        int32_t key;
        int result;
        uint32_t index;
    } cases[] = {{4, ODVA_ERR_INDEX, 2}, {0, ODVA_ERR_INDEX, 0}, {6, ODVA_ERR_INDEX, 3},
                 {3, 0, 1},              {1, 0, 0},              {5, 0, 2},
                 {2, ODVA_ERR_INDEX, 1}, {INT32_MIN, ODVA_ERR_INDEX, 0}};
    for (const auto& c : cases) {
        // A miss must leave this at -1, since the element is copied out on a hit alone.
        int32_t found = -1;
        index = 99;
        EXPECT_EQ(l.Search(&c.key, &index, &found), c.result) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
        EXPECT_EQ(found, c.result == 0 ? c.key : -1) << c.key;
    }
    // Both outputs are optional.
    EXPECT_EQ(l.Search(&key, nullptr, nullptr), 0);

    int32_t copy = 0;
    key = 3;
    EXPECT_EQ(l.SearchAt(1, &key, &copy), 0);
    EXPECT_EQ(copy, 3);
    // The sign is that of the key against the element: 3 against the 5 at index 2 is negative, 3
    // against the 1 at index 0 is positive.
    EXPECT_LT(l.SearchAt(2, &key, nullptr), 0);
    EXPECT_GT(l.SearchAt(0, &key, nullptr), 0);
}

TYPED_TEST(VArrayCommon, SearchBelowTheFirstOfOneElementDoesNotWrap) {
    OdVArray& l = *this->list;
    Append(l, {10});
    uint32_t index = 99;
    const int32_t key = 5;
    // Indexes are unsigned. A binary search that lowers its upper bound below index 0 would wrap
    // to a huge number, so the smallest list with a key below its first element is tried.
    EXPECT_EQ(l.Search(&key, &index, nullptr), ODVA_ERR_INDEX);
    EXPECT_EQ(index, 0u);
}

TYPED_TEST(VArrayCommon, SortedInsertKeepsOrderAndRefusesDuplicates) {
    OdVArray& l = *this->list;
    // The third argument permits equal keys, and the fourth says whether the element is copied in
    // or just a gap is opened.
    for (int32_t v : {5, 1, 9, 3, 7}) ASSERT_EQ(l.SortedInsert(&v, nullptr, 0, 1), 0);
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{1, 3, 5, 7, 9}));

    const int32_t dup = 7;
    uint32_t index = 99;
    EXPECT_EQ(l.SortedInsert(&dup, &index, 0, 1), ODVA_ERR_DUPLICATE);
    EXPECT_EQ(l.GetCount(), 5u);

    EXPECT_EQ(l.SortedInsert(&dup, &index, 1, 1), 0);
    // The existing 7 is at index 3, so the new one goes to 4.
    EXPECT_EQ(index, 4u);  // right after the found element
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{1, 3, 5, 7, 7, 9}));

    const int32_t gapKey = 4;
    EXPECT_EQ(l.SortedInsert(&gapKey, &index, 0, 0), 0);  // a gap at the insertion point
    EXPECT_EQ(index, 2u);
    // The gap has not been filled, so its position and the count are checked, but not the
    // contents.
    EXPECT_EQ(l.GetCount(), 7u);
}

TYPED_TEST(VArrayCommon, SortOrdersElements) {
    OdVArray& l = *this->list;
    Append(l, {3, 1, 2});
    EXPECT_EQ(l.Sort(0), 0);
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{1, 2, 3}));

    l.Clear();
    std::vector<int32_t> expected;
    // A fixed start value gives the same sequence on every run. The unsigned arithmetic wraps by
    // definition, and the shift drops the low bits, which repeat after short periods in this kind
    // of generator. With 500 values below 50, equal elements are certain.
    uint32_t x = 7;
    for (int i = 0; i < 500; ++i) {
        x = x * 1664525u + 1013904223u;
        const auto v = static_cast<int32_t>((x >> 8) % 50);  // many equal values
        expected.push_back(v);
        ASSERT_EQ(l.Insert(l.GetCount(), &v), 0);
    }
    EXPECT_EQ(l.Sort(0), 0);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Contents(l), expected);
}

TYPED_TEST(VArrayCommon, MissingCompareFunctionAndUnsupportedMerge) {
    OdVArray& l = *this->list;
    Append(l, {2, 1});
    l.SetCompareFunction(nullptr);
    EXPECT_EQ(l.Sort(0), ODVA_ERR_NOCOMPARE);
    const int32_t key = 1;
    EXPECT_EQ(l.Search(&key, nullptr, nullptr), ODVA_ERR_NOCOMPARE);
    EXPECT_EQ(l.Merge(&l, 0), ODVA_ERR_UNSUPPORTED);
    // The refused calls must leave the unsorted order as it was.
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{2, 1}));
}

TEST(VArrayCopy, CopyFromTheOtherKindIsRefused) {
    int error = 0;
    // Both lists use 4-byte elements, so the kind of list is the one difference that can cause the
    // refusal.
    OdCList c(4, 4, &error);
    OdLList l(4, 4, &error);
    Append(c, {1});
    Append(l, {2});
    EXPECT_EQ(c.Copy(&l), ODVA_ERR_KIND);
    EXPECT_EQ(l.Copy(&c), ODVA_ERR_KIND);
    EXPECT_EQ(Contents(c), (std::vector<int32_t>{1}));
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{2}));
}

TEST(OdCList, MaximumCountByElementSize) {
    const struct {
        uint16_t size;
        uint32_t max;
    } cases[] = {{1, 32767}, {2, 65535}, {3, 21845}, {4, 65535}, {6, 43690}, {8, 0xFFFF}};
    for (const auto& c : cases) {
        int error = 1;
        OdCList l(c.size, 0, &error);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(l.GetMaxCount(), c.max) << c.size;
    }
    int error = 0;
    // A wish of 40000 is cut to the maximum of 32767 without an error.
    OdCList big(1, 40000, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(big.GetCurMaxCount(), 32767u);
}

TEST(OdCList, ElementSizeZeroIsRefused) {
    int error = 0;
    // The constructor cannot return a failure, so it reports it through error. The object must
    // still accept calls, and with a maximum count of 0 it refuses every insertion tried here.
    OdCList l(0, 10, &error);
    EXPECT_EQ(error, ODVA_ERR_ELEMSIZE);
    EXPECT_EQ(l.GetMaxCount(), 0u);
    char c = 1;
    EXPECT_EQ(l.Insert(0, &c), ODVA_ERR_INDEX);
    EXPECT_EQ(l.PrepareInsert(0), nullptr);
}

TEST(OdCList, CapacityDoublesAndHalves) {
    int error = 0;
    OdCList l(4, 0, &error);
    std::vector<uint32_t> capacities;
    for (int32_t v = 0; v < 8; ++v) {
        ASSERT_EQ(l.Insert(l.GetCount(), &v), 0);
        capacities.push_back(l.GetCurMaxCount());
    }
    // The capacity doubles when an insertion finds the list full: the fifth element takes it from
    // 4 to 8, which then lasts up to the eighth.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8, 8, 8, 8}));

    // The second argument 1 lets Delete reduce the capacity. Five elements do not fit into half of
    // 8, so it stays; the next deletion leaves four, which do.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(l.Delete(0, 1), 0);
    EXPECT_EQ(l.GetCurMaxCount(), 8u);  // count 5
    ASSERT_EQ(l.Delete(0, 1), 0);
    EXPECT_EQ(l.GetCurMaxCount(), 4u);  // count 4: half the capacity
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{4, 5, 6, 7}));

    // The capacity is 4 at this point, and neither 4 nor 0 is accepted as a new size.
    EXPECT_EQ(l.SizeSet(4), ODVA_ERR_INDEX);
    EXPECT_EQ(l.SizeSet(0), ODVA_ERR_INDEX);
    EXPECT_EQ(l.SizeSet(10), 0);
    EXPECT_EQ(l.GetCurMaxCount(), 10u);
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{4, 5, 6, 7}));
}

TEST(OdCList, GrowthStopsAtMaximumCount) {
    int error = 0;
    OdCList l(1, 0, &error);
    // A null source is accepted, which is enough here because just the count matters.
    for (int i = 0; i < 32767; ++i) ASSERT_EQ(l.Insert(l.GetCount(), nullptr), 0) << i;
    EXPECT_EQ(l.GetCurMaxCount(), 32767u);
    char c = 'x';
    // Two limits meet in the full list. Appending would use index 32767, which fails the index
    // check, while index 0 is valid and fails later for want of room.
    EXPECT_EQ(l.Insert(l.GetCount(), &c), ODVA_ERR_INDEX);
    EXPECT_EQ(l.Insert(0, &c), ODVA_ERR_NOMEM);
    EXPECT_EQ(l.GetCount(), 32767u);
}

TEST(OdCList, CopyConstructorTakesEverything) {
    int error = 0;
    OdCList src(4, 5, &error);
    Append(src, {3, 1, 2});
    OdCList copy(src);
    // The copy takes over the capacity of 5 and not merely the 3 elements in use.
    EXPECT_EQ(copy.GetCurMaxCount(), 5u);
    EXPECT_EQ(Contents(copy), (std::vector<int32_t>{3, 1, 2}));
    Append(src, {4});
    // Appending to the source must not show in the copy, so the two do not share storage.
    EXPECT_EQ(copy.GetCount(), 3u);
}

TEST(OdLList, GrowsOneElementAtATimeAndShrinksByTen) {
    int error = 1;
    OdLList l(4, 0, &error);
    EXPECT_EQ(error, 0);
    for (int32_t v = 0; v < 25; ++v) ASSERT_EQ(l.Insert(l.GetCount(), &v), 0);
    EXPECT_EQ(l.GetCurMaxCount(), 25u);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(l.Delete(0, 0), 0);
    ASSERT_EQ(l.GetCount(), 15u);
    ASSERT_EQ(l.Delete(0, 1), 0);  // count 14: the capacity drops by 10
    // 25 less 10 is 15, enough for 14 elements. Another step would give 5, too few for 13, so the
    // capacity stays.
    EXPECT_EQ(l.GetCurMaxCount(), 15u);
    ASSERT_EQ(l.Delete(0, 1), 0);  // count 13: 5 would be too small
    EXPECT_EQ(l.GetCurMaxCount(), 15u);
    // Twelve elements were removed from the front, 10 without shrinking and 2 with it, so the
    // first value left is 12.
    EXPECT_EQ(At(l, 0), 12);
}

TEST(OdLList, CopyPlacesElementsFromIndexZero) {
    int error = 0;
    OdLList src(4, 2, &error);
    Append(src, {7, 8, 9});
    OdLList dst(4, 10, &error);
    // The target holds more elements than the source, so leftovers would show if Copy did not
    // replace the whole list.
    Append(dst, {1, 2, 3, 4, 5, 6});
    ASSERT_NE(dst.Element(5), nullptr);  // moves the MemFile position
    EXPECT_EQ(dst.Copy(&src), 0);
    EXPECT_EQ(Contents(dst), (std::vector<int32_t>{7, 8, 9}));
    // The target's larger capacity gives way to that of the source.
    EXPECT_EQ(dst.GetCurMaxCount(), src.GetCurMaxCount());

    OdLList copy(src);
    EXPECT_EQ(Contents(copy), (std::vector<int32_t>{7, 8, 9}));
}

TEST(OdLList, ImportAppendsFromSourcePosition) {
    MemFile source(0, 0);
    const int32_t values[] = {10, 20, 30, 40};
    source.Put(reinterpret_cast<const unsigned char*>(values), 0, sizeof values);
    // Four bytes skip the first value, so the import starts at 20.
    source.Seek(4, 0, nullptr);

    int error = 0;
    OdLList l(4, 0, &error);
    Append(l, {1});
    EXPECT_EQ(l.Import(3, &source), 0);
    // Import reads from the current position but leaves it where it was, so the next call starts
    // at the same element.
    EXPECT_EQ(source.Position(), 4);
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{1, 20, 30, 40}));
    EXPECT_EQ(l.GetCurMaxCount(), 5u);  // grown by count plus n

    // 12 bytes follow position 4, enough for 3 elements. A request for 4 is refused as a whole,
    // with no partial import.
    EXPECT_EQ(l.Import(4, &source), ODVA_ERR_NOMEM);  // only 3 elements from the position
    EXPECT_EQ(l.GetCount(), 4u);
}

// A block appended in one step leaves what as many insertions at the end leave: the same
// elements in order and the same capacity, also behind free places in front (deletions at the
// front) and with room reserved ahead. An element of the list itself inserted at the end of a
// full list is copied before the list grows and moves it.
TEST(OdLList, AppendOfABlockEqualsInsertionsAtTheEnd) {
    // Both lists are built with the reserved capacity, get the initial elements and lose
    // frontDeletions of them at the front. Then one takes the appended elements as a block and the
    // other takes them one by one.
    struct Case {
        const char* name;
        uint32_t reserved;
        int32_t initial;
        int frontDeletions;
        int32_t appended;
    };
    const Case cases[] = {
        {"empty list", 0, 0, 0, 5},
        {"full list", 0, 7, 0, 3},
        {"room reserved ahead", 40, 4, 0, 6},
        {"more than the room reserved", 8, 4, 0, 30},
        {"free places in front", 0, 40, 12, 9},
        {"one element", 0, 3, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int error = 0;
        OdLList block(4, c.reserved, &error);
        OdLList single(4, c.reserved, &error);
        for (int32_t v = 0; v < c.initial; ++v) {
            ASSERT_EQ(block.Insert(block.GetCount(), &v), 0);
            ASSERT_EQ(single.Insert(single.GetCount(), &v), 0);
        }
        for (int i = 0; i < c.frontDeletions; ++i) {
            ASSERT_EQ(block.Delete(0, 0), 0);
            ASSERT_EQ(single.Delete(0, 0), 0);
        }
        std::vector<int32_t> more;
        // Values from 1000 up cannot be mistaken for the initial ones, which stay below 40.
        for (int32_t v = 0; v < c.appended; ++v) more.push_back(1000 + v);
        ASSERT_EQ(block.Append(static_cast<uint32_t>(more.size()), more.data()), 0);
        for (int32_t v : more) ASSERT_EQ(single.Insert(single.GetCount(), &v), 0);
        EXPECT_EQ(Contents(block), Contents(single));
        // Equal contents are not enough: the block must also leave the capacity that step-by-step
        // growth reaches.
        EXPECT_EQ(block.GetCurMaxCount(), single.GetCurMaxCount());
    }

    int error = 0;
    OdLList l(4, 0, &error);
    Append(l, {1, 2, 3});
    // A null block is an error when elements are asked for, but fine with a count of 0.
    EXPECT_EQ(l.Append(2, nullptr), ODVA_ERR_INDEX);
    EXPECT_EQ(l.Append(0, nullptr), 0);
    EXPECT_EQ(Contents(l), (std::vector<int32_t>{1, 2, 3}));
    // The source pointer lies inside the list that is about to grow, so copying from it after the
    // move would read freed or shifted memory. The result must repeat 1, 2, 3 throughout.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(l.Insert(l.GetCount(), l.Element(i % 3)), 0);
    ASSERT_EQ(l.GetCount(), 203u);
    for (uint32_t i = 3; i < l.GetCount(); ++i) ASSERT_EQ(At(l, i), At(l, (i - 3) % 3)) << i;
}

// Edit patterns run against a vector: the list must hold the same elements in the same order,
// contiguous from Element(0), after deletions and insertions at the front, the back and between.
TEST(OdLList, EditsAtEitherEndAndBetweenKeepOrderAndContiguity) {
    enum Where { kFront, kBack, kMiddle, kQuarter, kThreeQuarters };
    struct Step {
        // Each step repeats one insertion or deletion the given number of times. The position is
        // worked out anew from the current length each time.
        bool insert;
        Where where;
        int times;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Some cases cross a boundary on the way. In the third, 15 deletions at the front are followed
    // by 30 insertions there, more than the freed places can take. In the sixth the list becomes
    // empty before it is filled again.
    const std::vector<Case> cases = {
        {"appends then deletions from the front", {{true, kBack, 300}, {false, kFront, 290}}},
        {"deletions from the front, then appends", {{true, kBack, 50}, {false, kFront, 20},
                                                    {true, kBack, 70}, {false, kFront, 99}}},
        {"front insertions into free places", {{true, kBack, 40}, {false, kFront, 15},
                                               {true, kFront, 30}, {true, kQuarter, 5}}},
        {"a queue: append one, take one", {{true, kBack, 10}, {false, kFront, 1},
                                           {true, kBack, 1}, {false, kFront, 1},
                                           {true, kBack, 1}, {false, kFront, 9}}},
        {"deletions in the first and the last quarter",
         {{true, kBack, 200}, {false, kQuarter, 60}, {false, kThreeQuarters, 60},
          {true, kMiddle, 30}, {false, kBack, 20}}},
        {"everything deleted, then filled again", {{true, kBack, 30}, {false, kFront, 30},
                                                   {true, kFront, 12}, {true, kMiddle, 7}}},
        {"front insertions into a long list without free places",
         {{true, kBack, 40}, {true, kFront, 150}, {true, kQuarter, 40}, {false, kThreeQuarters, 30},
          {false, kFront, 100}, {true, kFront, 60}, {false, kBack, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int error = 1;
        OdLList list(sizeof(int32_t), 0, &error);
        ASSERT_EQ(error, 0);
        std::vector<int32_t> model;
        int32_t next = 0;
        for (const Step& step : c.steps) {
            for (int k = 0; k < step.times; ++k) {
                const auto n = static_cast<uint32_t>(model.size());
                uint32_t at = 0;
                switch (step.where) {
                    case kFront: at = 0; break;
                    // An insertion at the back uses index n, one past the last element, while a
                    // deletion needs n - 1. The test for n > 0 keeps the unsigned subtraction from
                    // wrapping.
                    case kBack: at = step.insert ? n : (n > 0 ? n - 1 : 0); break;
                    case kMiddle: at = n / 2; break;
                    case kQuarter: at = n / 4; break;
                    case kThreeQuarters: at = n * 3 / 4; break;
                }
                if (step.insert) {
                    ASSERT_EQ(list.Insert(at, &next), 0);
                    // The number goes up after each insertion, so all elements differ and any
                    // exchange of two of them is noticed.
                    model.insert(model.begin() + at, next++);
                } else {
                    ASSERT_EQ(list.Delete(at, 0), 0);
                    model.erase(model.begin() + at);
                }
            }
            ASSERT_EQ(Contents(list), model);
            ASSERT_GE(list.GetCurMaxCount(), list.GetCount());
            if (!model.empty()) {
                // The start address is taken anew after each step, because edits can move the
                // first element within the block or the whole block. From there the elements must
                // lie side by side without a hole.
                auto* first = static_cast<unsigned char*>(list.Element(0));
                for (uint32_t i = 0; i < model.size(); ++i)
                    ASSERT_EQ(list.Element(i), first + i * sizeof(int32_t)) << "index " << i;
            }
        }
        // A copy, an import and a shrink see the list as it stands.
        OdLList copy(list);
        EXPECT_EQ(Contents(copy), model);
        MemFile more(0, 0);
        const int32_t extra[] = {-1, -2};
        more.Put(reinterpret_cast<const unsigned char*>(extra), 0, sizeof extra);
        ASSERT_EQ(list.Import(2, &more), 0);
        // The model follows the import, which must append at the end even if earlier deletions
        // left free places in front.
        model.push_back(-1);
        model.push_back(-2);
        EXPECT_EQ(Contents(list), model);
        if (!model.empty()) {
            ASSERT_EQ(list.Delete(0, 1), 0);
            model.erase(model.begin());
        }
        EXPECT_EQ(Contents(list), model);
    }
}

// Taking elements from the front of a long list moves no more than the list it leaves: the
// elements are moved back to the start once, when the free places in front outnumber them.
TEST(OdLList, DeletionsFromTheFrontOfALongListStayCheap) {
    int error = 1;
    OdLList list(sizeof(int32_t), 0, &error);
    // Moving all remaining elements on every deletion would cost about 200,000 squared over 2, or
    // 20 billion element moves. No time is measured, so a loss of speed shows just as a very long
    // run.
    const int32_t n = 200000;
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(list.Insert(list.GetCount(), &i), 0);
    for (int32_t i = 0; i < n - 1; ++i) {
        ASSERT_EQ(list.Delete(0, 0), 0);
        // The front is sampled at 0, 50,000, 100,000 and 150,000. After deletion i the first
        // element left is i + 1.
        if (i % 50000 == 0) {
            ASSERT_EQ(At(list, 0), i + 1);
        }
    }
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(At(list, 0), n - 1);
}

// Keys arriving in falling order go to the front of a sorted list each time; the list opens
// free places in front instead of moving every element for each one, and the search finds
// every key at its place afterwards.
TEST(SortList, FallingKeysGoToTheFrontCheaplyAndAreFound) {
    SortList list(sizeof(int32_t), &CompareInt, 0);
    const int32_t n = 200000;
    // The decrement follows the comparison, so the body sees the keys n - 1 down to 0.
    for (int32_t key = n; key-- > 0;) {
        uint32_t at = 99;
        ASSERT_EQ(list.SortedInsert(&key, &at, 0, 1), 0);
        // Every new key is smaller than all before it, so its place must be the front.
        ASSERT_EQ(at, 0u);
    }
    ASSERT_EQ(list.GetCount(), static_cast<uint32_t>(n));
    for (int32_t key = 0; key < n; ++key) {
        uint32_t at = 0;
        int32_t found = -1;
        ASSERT_EQ(list.Search(&key, &at, &found), 0) << key;
        // The keys 0 to n - 1 are complete and sorted, so each key equals its own index.
        ASSERT_EQ(at, static_cast<uint32_t>(key));
        ASSERT_EQ(found, key);
    }
    // Pairs of an absent key and its insertion point: -5 goes before everything, at 0, and n + 3
    // behind everything, at n.
    const int32_t missing[][2] = {{-5, 0}, {n + 3, n}};
    for (const auto& m : missing) {
        uint32_t at = 99;
        EXPECT_EQ(list.Search(&m[0], &at, nullptr), ODVA_ERR_INDEX);
        EXPECT_EQ(at, static_cast<uint32_t>(m[1]));
    }
}

TEST(SortList, BuiltWithCompareFunction) {
    SortList l(sizeof(Tagged), &CompareInt, 3);
    EXPECT_EQ(l.GetType(), 2);
    EXPECT_EQ(l.GetCurMaxCount(), 3u);
    EXPECT_EQ(l.GetMaxCount(), 0xFFFFFFFFu);
    for (int32_t tag = 0; tag < 4; ++tag) {
        // The keys run 0, 1, 0, 1. Equal keys are permitted by the third argument below, so the
        // sorted list holds 0, 0, 1, 1. The order of the tags within a key is not checked.
        const Tagged t{tag % 2, tag};
        ASSERT_EQ(l.SortedInsert(&t, nullptr, 1, 1), 0);
    }
    Tagged first{};
    ASSERT_EQ(l.Get(0, &first), 0);
    EXPECT_EQ(first.key, 0);
    Tagged last{};
    ASSERT_EQ(l.Get(3, &last), 0);
    EXPECT_EQ(last.key, 1);

    SortList copy(l);
    // The copy can be searched and extended at once, because the compare function comes along with
    // the elements.
    EXPECT_EQ(copy.GetCompareFunction(), &CompareInt);
    EXPECT_EQ(copy.GetCount(), 4u);
}

TEST(SortList, SortsOrderedAndReversedInputQuickly) {
    // Ordered input is the worst case of a first-element pivot; it must stay fast.
    for (const bool reversed : {false, true}) {
        SortList l(sizeof(int32_t), &CompareInt, 0);
        // With a pivot that splits off one element at a time, sorting would take about 5 billion
        // comparisons for this length.
        const int32_t n = 100000;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t v = reversed ? n - 1 - i : i;
            ASSERT_EQ(l.Insert(l.GetCount(), &v), 0);
        }
        EXPECT_EQ(l.Sort(0), 0);
        for (int32_t i = 1; i < n; ++i)
            ASSERT_LE(At(l, static_cast<uint32_t>(i - 1)), At(l, static_cast<uint32_t>(i)));
        // Neighbours in order could still hide a lost or repeated value, so the smallest and the
        // largest are checked at the two ends as well.
        EXPECT_EQ(At(l, 0), 0);
        EXPECT_EQ(At(l, n - 1), n - 1);
    }
}
