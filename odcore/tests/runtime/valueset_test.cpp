// Value sets: positions, sorting, searching, sorted insertion and string sets.
#include <odcore/odset.h>

#include <odtypes/odstring.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Compares instead of subtracting: x - y would overflow for values far apart, such as the smallest
// int32_t and 1.
int CompareInt(void* a, void* b) {
    const int32_t x = *static_cast<int32_t*>(a);
    const int32_t y = *static_cast<int32_t*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Elements keep the given order; Make does not sort, so a test that searches must pass sorted
// values. The appends use EXPECT because a fatal ASSERT cannot stand in a function that returns a
// value.
template <class Set>
std::unique_ptr<Set> Make(std::vector<int32_t> values) {
    auto set = std::make_unique<Set>(sizeof(int32_t), OdDIRECT, nullptr, 0);
    for (int32_t v : values) EXPECT_EQ(set->baseAppend(&v), 0);
    return set;
}

// Reads by index and leaves the current position alone: SortedInsert below still finds position 2
// after this has walked over four elements.
std::vector<int32_t> Values(OdSet& set) {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < set.GetNum(); ++i) out.push_back(*static_cast<int32_t*>(set.Element(i)));
    return out;
}

template <class T>
class ValueSetTest : public ::testing::Test {};
using SetTypes = ::testing::Types<OdCSet, OdLSet>;
// Each typed test runs once for OdCSet and once for OdLSet, so both must give the same results,
// positions and error codes.
TYPED_TEST_SUITE(ValueSetTest, SetTypes);

TYPED_TEST(ValueSetTest, Seek) {
    auto set = Make<TypeParam>({1, 2, 3});
    // Offset 0 from the end is the last element, index 2 of three, not the place behind it.
    EXPECT_EQ(set->Seek(0, OdEND), 0);
    EXPECT_EQ(set->GetCurrentPos(), 2u);
    // A seek outside the set, here one past the last element and below one before the first, is
    // refused and leaves the position where it was.
    EXPECT_EQ(set->Seek(1, OdEND), -2005);
    EXPECT_EQ(set->GetCurrentPos(), 2u);
    EXPECT_EQ(set->Seek(0, OdSTART), 0);
    EXPECT_EQ(set->Seek(-1, OdCURRENT), -2005);
    EXPECT_EQ(set->GetCurrentPos(), 0u);
}

TYPED_TEST(ValueSetTest, SortAndSearch) {
    auto set = Make<TypeParam>({3, 1, 2});
    EXPECT_EQ(set->Sort(CompareInt), 0);
    EXPECT_EQ(Values(*set), (std::vector<int32_t>{1, 2, 3}));
    auto empty = Make<TypeParam>({});
    EXPECT_EQ(empty->Sort(CompareInt), 0);

    auto sorted = Make<TypeParam>({1, 3, 7});
    struct Case {
        int32_t key;
        int result;
        // The position is the index of the match, or the place where the key would have to go. In
        // {1, 3, 7} the key 5 gives 2, between 3 and 7, and 9 gives 3, the number of elements.
        uint32_t pos;
    } cases[] = {{5, -2026, 2}, {0, -2026, 0}, {9, -2026, 3}, {3, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Starts at a value no case expects, so a Search that does not set the position is
        // noticed.
        uint32_t pos = 99;
        int32_t key = c.key;
        EXPECT_EQ(sorted->Search(&key, pos, CompareInt), c.result);
        EXPECT_EQ(pos, c.pos);
    }
    uint32_t pos = 0;
    EXPECT_EQ(sorted->Search(nullptr, pos, CompareInt), -2002);
    int32_t key = 1;
    // The set was built for plain integers without a compare function, so leaving out the argument
    // gives -2106.
    EXPECT_EQ(sorted->Search(&key, pos), -2106);  // no compare function
}

TYPED_TEST(ValueSetTest, SortedInsert) {
    auto set = Make<TypeParam>({1, 3, 7});
    int32_t three = 3;
    // With 0 as second argument a key already present is refused with -2028 and the set stays as
    // it was; with 1 it is inserted beside its equal.
    EXPECT_EQ(set->SortedInsert(&three, 0, CompareInt), -2028);
    EXPECT_EQ(Values(*set), (std::vector<int32_t>{1, 3, 7}));
    // Puts the position on 7. After the insertion it is still 2, where a 3 now stands.
    ASSERT_EQ(set->Seek(2, OdSTART), 0);
    EXPECT_EQ(set->SortedInsert(&three, 1, CompareInt), 0);
    EXPECT_EQ(Values(*set), (std::vector<int32_t>{1, 3, 3, 7}));
    EXPECT_EQ(set->GetCurrentPos(), 2u);
    int32_t nine = 9;
    EXPECT_EQ(set->SortedInsert(&nine, 0, CompareInt), 0);
    EXPECT_EQ(Values(*set), (std::vector<int32_t>{1, 3, 3, 7, 9}));

    // An empty set has nothing to compare with; the element simply becomes the first.
    auto empty = Make<TypeParam>({});
    EXPECT_EQ(empty->SortedInsert(&nine, 0, CompareInt), 0);
    EXPECT_EQ(Values(*empty), (std::vector<int32_t>{9}));
}

TYPED_TEST(ValueSetTest, DeleteGetPutAndIterators) {
    auto set = Make<TypeParam>({1, 2, 3});
    ASSERT_EQ(set->Seek(0, OdEND), 0);
    // Deletes the element at the current position, here the last one. No element is current
    // afterwards, so baseGet fails until the next Seek.
    EXPECT_EQ(set->Delete(), 0);
    int32_t out = 0;
    EXPECT_EQ(set->baseGet(&out), -2005);
    ASSERT_EQ(set->Seek(0, OdSTART), 0);
    int32_t ten = 10;
    EXPECT_EQ(set->basePut(&ten), 0);
    EXPECT_EQ(set->baseGet(&out), 0);
    EXPECT_EQ(out, 10);
    // Begin and End return iterators that the caller must delete.
    std::unique_ptr<OdBasicIterator> begin(set->Begin()), end(set->End());
    EXPECT_TRUE(begin->NotDone());
    EXPECT_FALSE(end->NotDone());
    // Two elements are left after the Delete, so the end lies two steps from the begin.
    EXPECT_EQ(begin->Difference(begin.get(), end.get()), 2u);
    // This step reaches the second and last element; the next one leaves the set and reports
    // -2005.
    EXPECT_EQ(begin->Next(), 0);
    EXPECT_EQ(begin->Next(), -2005);
}

TEST(StringSets, CopiesOwnTheirStrings) {
    OdStringLSet a;
    for (const char* s : {"one", "two", "three"}) {
        OdString v(s);
        ASSERT_EQ(a.Append(v), 0);
    }
    OdStringLSet b(a);
    // Clearing the source must not touch the copy: "three" is read from b after a has given up its
    // strings.
    a.Clear();
    EXPECT_EQ(a.GetNum(), 0u);
    ASSERT_EQ(b.GetNum(), 3u);
    EXPECT_STREQ(static_cast<OdString*>(b.Element(2))->StrGet(), "three");
    OdStringCSet c;
    OdString v("x");
    c.Append(v);
    // Assigning an empty set drops the element held so far.
    c = OdStringCSet();
    EXPECT_EQ(c.GetNum(), 0u);
}

TEST(StringSets, SortAndSearchWithTheStringCompareOfTheTypeManager) {
    OdStringLSet set;
    for (const char* s : {"pear", "apple", "fig"}) {
        OdString v(s);
        ASSERT_EQ(set.Append(v), 0);
    }
    // No compare function is passed: a string set brings its own, unlike the integer sets above.
    // The order becomes apple, fig, pear, so "fig" is found at 1.
    ASSERT_EQ(set.Sort(), 0);
    EXPECT_STREQ(static_cast<OdString*>(set.Element(0))->StrGet(), "apple");
    EXPECT_STREQ(static_cast<OdString*>(set.Element(2))->StrGet(), "pear");
    OdString key("fig");
    uint32_t pos = 99;
    EXPECT_EQ(set.Search(&key, pos), 0);
    EXPECT_EQ(pos, 1u);
    OdString missing("kiwi");
    EXPECT_NE(set.Search(&missing, pos), 0);
}

TEST(StringSets, ObjectIdsKeepNoCompareFunction) {
    OdCSet set(12, OdDIRECT, nullptr, 0);
    // The type is accepted with 0, but it brings no compare function, so Sort has nothing to order
    // by. An unknown type is answered with 1, not with a negative code.
    EXPECT_EQ(set.SetupForType(15), 0);
    EXPECT_EQ(set.Sort(), -2106);
    EXPECT_EQ(set.SetupForType(static_cast<char>(99)), 1);
}

}  // namespace

// A block of elements joins a list set as one append each would: in order, counted, each copied
// through the set's copy function where it has one (strings then own their copies).
TEST(ListSets, AppendBlockJoinsInOrder) {
    OdLSet plain(sizeof(int32_t), OdDIRECT, nullptr, 0);
    const int32_t first[] = {5, 6};
    const int32_t values[] = {7, 8, 9};
    uint32_t appended = 99;
    ASSERT_EQ(plain.AppendBlock(first, 2, appended), 0);
    EXPECT_EQ(appended, 2u);
    // The count given back is that of this call, 3, not the 5 elements now in the set.
    ASSERT_EQ(plain.AppendBlock(values, 3, appended), 0);
    EXPECT_EQ(appended, 3u);
    ASSERT_EQ(plain.GetNum(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(*static_cast<int32_t*>(plain.Element(i)), static_cast<int32_t>(5 + i));
    // An empty block is no error; the count is set to 0 rather than left at 3.
    EXPECT_EQ(plain.AppendBlock(values, 0, appended), 0);
    EXPECT_EQ(appended, 0u);
    EXPECT_EQ(plain.GetNum(), 5u);

    OdStringLSet strings;
    {
        // The block is destroyed at the closing brace, so the strings read after it must be the
        // set's own copies.
        OdString block[] = {OdString("a"), OdString("bb"), OdString("ccc")};
        ASSERT_EQ(strings.AppendBlock(block, 3, appended), 0);
        EXPECT_EQ(appended, 3u);
    }
    ASSERT_EQ(strings.GetNum(), 3u);
    EXPECT_STREQ(static_cast<OdString*>(strings.Element(0))->StrGet(), "a");
    EXPECT_STREQ(static_cast<OdString*>(strings.Element(2))->StrGet(), "ccc");

    // The contiguous set takes a block through the same call and gives the same count.
    OdCSet contiguous(sizeof(int32_t), OdDIRECT, nullptr, 0);
    ASSERT_EQ(contiguous.AppendBlock(values, 3, appended), 0);
    EXPECT_EQ(appended, 3u);
    ASSERT_EQ(contiguous.GetNum(), 3u);
    EXPECT_EQ(*static_cast<int32_t*>(contiguous.Element(2)), 9);
}

// Room made ahead in a list set: elements appended up to that number stay where they are, and
// the expected number (which the stored form reserves) is not touched. A number the memory
// cannot hold, or one below the count, leaves the set as it was.
TEST(ListSets, ReserveMakesRoomAhead) {
    constexpr uint32_t kReserved = 200000;
    OdLSet set(sizeof(int32_t), OdDIRECT, nullptr, 0);
    set.Reserve(kReserved);
    EXPECT_EQ(set.GetExpectedNum(), 0u);
    EXPECT_EQ(set.GetNum(), 0u);
    int32_t first = 0;
    ASSERT_EQ(set.baseAppend(&first), 0);
    // Address of the first element after the reservation. If a later append moved the storage, the
    // comparison after the loop would fail.
    const void* placed = set.Element(0);
    for (int32_t v = 1; v < static_cast<int32_t>(kReserved); ++v) {
        ASSERT_EQ(set.baseAppend(&v), 0);
    }
    EXPECT_EQ(set.Element(0), placed);
    ASSERT_EQ(set.GetNum(), kReserved);
    EXPECT_EQ(*static_cast<int32_t*>(set.Element(kReserved - 1)),
              static_cast<int32_t>(kReserved - 1));

    auto small = Make<OdLSet>({4, 5});
    // About 16 GiB for four-byte elements. Reserve gives no result to check here, so the append
    // that follows shows that the set still works and kept 4 and 5.
    small->Reserve(0xFFFFFFFFu);
    int32_t six = 6;
    EXPECT_EQ(small->baseAppend(&six), 0);
    EXPECT_EQ(Values(*small), (std::vector<int32_t>{4, 5, 6}));
    // Below the three elements present: asking for less room must not cut any off.
    small->Reserve(1);
    EXPECT_EQ(Values(*small), (std::vector<int32_t>{4, 5, 6}));
}
