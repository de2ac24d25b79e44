// Result lists and their merging, sort values, reference lists, query specs and the
// progress of index passes.
#include <odcore/odexcept.h>
#include <odcore/odqlist.h>

#include <odbasics/codec.h>
#include <odbasics/oderror.h>
#include <odtypes/odtypcmp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

OdRef Ref(uint32_t n, uint16_t database = 0) { return OdRef(OdObjId(0, n), database, OdClassId(120, 1)); }

// Byte order of the sort values, over the lengths the list hands over.
int CompareBytes(uint8_t, int32_t la, const void* a, int32_t lb, const void* b, uint16_t, uint32_t,
                 int& status) {
    status = 0;
    // Only the shorter length is compared; on a tie the shorter value comes first. "ab" against
    // "abc" finds 2 equal bytes and then gives -1, and an empty value comes before any longer one.
    const int c = std::memcmp(a, b, static_cast<size_t>(std::min(la, lb)));
    return c ? c : (la < lb ? -1 : (la > lb ? 1 : 0));
}

// The references of a list, as "1 2 3".
std::string Refs(OdQList& list) {
    std::string out;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        out += (out.empty() ? "" : " ") + std::to_string(list.Entry(i)->ref.GetObjId().GetLow());
    return out;
}

// The compare function is set before the first entry, so each Add places its entry by reference:
// {4, 1, 9} ends up as 1 4 9. In a list without one, entries stay in arrival order.
void Fill(OdQList& list, std::initializer_list<uint32_t> refs, uint16_t flags = 1) {
    list.SetCompareFunction(&OdQList::CompareRefs);
    for (uint32_t r : refs) ASSERT_EQ(list.Add(OdQListEntry(Ref(r), flags)), 0);
}

// Merges {1, 2, 3} with {2, 3, 4}. 0x8001 keeps what both hold, 0x8002 what either holds, 0x8004
// what exactly one holds. The other two modes give an error and leave the target empty.
TEST(ResultList, MergesUnderAndOrAndExclusiveOr) {
    OdQList a(nullptr, 0), b(nullptr, 0);
    Fill(a, {1, 2, 3});
    Fill(b, {2, 3, 4});
    struct Case {
        uint16_t mode;
        int result;
        const char* refs;
    } cases[] = {{0x8001, 0, "2 3"}, {0x8002, 0, "1 2 3 4"}, {0x8004, 0, "1 4"},
                 {0x8014, OdERR_NOT_IMPLEMENTED, ""}, {0x0001, OdERR_NOT_IMPLEMENTED, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        OdQList out(nullptr, 0);
        EXPECT_EQ(out.AddFrom(&a, &b, c.mode), c.result);
        EXPECT_EQ(Refs(out), c.refs);
        if (c.result == 0) {
            EXPECT_EQ(out.GetCompareFunction(), &OdQList::CompareRefs);
        }
    }
    // Both inputs must be ordered by the same compare function. Different functions are refused,
    // and so are two lists without any.
    OdQList other(nullptr, 0);
    other.SetCompareFunction(&OdQList::CompareSortValues);
    OdQList out(nullptr, 0);
    EXPECT_EQ(out.AddFrom(&a, &other, 0x8001), OdERR_INTERNAL);
    OdQList unordered(nullptr, 0);
    EXPECT_EQ(out.AddFrom(&unordered, &unordered, 0x8001), OdERR_INTERNAL);
}

// Reference 5 is decided in a and not in b. Under AND a hit is certain only when both sides are,
// so the bit goes and undecided becomes 1; under OR one certain side is enough, so the bit stays
// and undecided is 0.
TEST(ResultList, DecidedBitsMergeByTheOperator) {
    OdQList a(nullptr, 0), b(nullptr, 0);
    Fill(a, {5}, OdQListEntry::DECIDED);
    Fill(b, {5}, 0);
    OdQList both(nullptr, 0), either(nullptr, 0);
    ASSERT_EQ(both.AddFrom(&a, &b, 0x8001), 0);
    ASSERT_EQ(either.AddFrom(&a, &b, 0x8002), 0);
    ASSERT_EQ(both.GetCount(), 1u);
    ASSERT_EQ(either.GetCount(), 1u);
    EXPECT_EQ(both.Entry(0)->flags & OdQListEntry::DECIDED, 0);
    EXPECT_EQ(both.undecided, 1u);
    EXPECT_EQ(either.Entry(0)->flags & OdQListEntry::DECIDED, OdQListEntry::DECIDED);
    EXPECT_EQ(either.undecided, 0u);
}

// A list sorted by one or two byte-string sort values.
class SortedList : public ::testing::Test {
protected:
    void SetUp() override {
        for (OdQSortValueDesc& d : descs) {
            d.compare = &CompareBytes;
            d.elementCount = 1;
        }
        list.SetSortDescs(descs, 1);
        list.SetCompareFunction(&OdQList::CompareSortValues);
    }
    void Add(uint32_t ref, const char* value, const char* second = nullptr) {
        OdQListEntry e(Ref(ref), 1);
        // The array has a slot for every sort value the list expects, so leaving out second gives
        // an entry whose second value was never set. Once Add succeeds, the list owns the array.
        e.sortValues = new OdQSortValue[list.sortCount];
        e.sortValues[0].Set(value, static_cast<uint16_t>(std::strlen(value)), 0);
        if (second) e.sortValues[1].Set(second, static_cast<uint16_t>(std::strlen(second)), 0);
        ASSERT_EQ(list.Add(e), 0);
    }
    // The list works on this array itself: tests change descs[0] after SetUp and expect the change
    // to count. It is declared before the list so that it is destroyed after it.
    OdQSortValueDesc descs[2];
    OdQList list{nullptr, 0};
};

TEST_F(SortedList, EqualValuesOrderByReference) {
    Add(9, "b");
    Add(3, "b");
    Add(5, "a");
    EXPECT_EQ(Refs(list), "5 3 9");
}

// The direction reverses only the comparison of values. Both c entries come first, but 4 still
// precedes 9; then b and a follow.
TEST_F(SortedList, DescendingPutsLargerFirstAndTiesStillAscend) {
    descs[0].direction = 1;
    Add(1, "a");
    Add(9, "c");
    Add(4, "c");
    Add(2, "b");
    EXPECT_EQ(Refs(list), "4 9 2 1");
}

TEST_F(SortedList, AMaximumCompareLengthIgnoresLaterBytes) {
    descs[0].maxLength = 4;
    Add(8, "abcdZ");
    Add(2, "abcdA");
    EXPECT_EQ(Refs(list), "2 8");  // equal over 4 bytes: the references decide
}

TEST_F(SortedList, AnEmptyValueSortsFirst) {
    Add(1, "a");
    Add(2, "");
    Add(3, "b");
    EXPECT_EQ(Refs(list), "2 1 3");
}

// The list expects two values and its first entry brings one. It then drops its compare function,
// so the later complete entries are appended as they come, "a" after "z", and presentCount is the
// one value the first entry had.
TEST_F(SortedList, AFirstEntryWithoutAllValuesKeepsArrivalOrder) {
    list.SetSortDescs(descs, 2);
    Add(1, "z");         // no second value
    Add(2, "a", "a");
    Add(3, "m", "m");
    EXPECT_EQ(Refs(list), "1 2 3");
    EXPECT_EQ(list.GetCompareFunction(), nullptr);
    EXPECT_EQ(list.presentCount, 1);
}

TEST_F(SortedList, MergingCopiesTheSortValues) {
    OdQList other(nullptr, 0);
    other.SetSortDescs(descs, 1);
    other.SetCompareFunction(&OdQList::CompareSortValues);
    Add(1, "a");
    Add(2, "b");
    OdQListEntry e(Ref(2), 1);
    e.sortValues = new OdQSortValue[1];
    e.sortValues[0].Set("b", 1, 0);
    ASSERT_EQ(other.Add(e), 0);
    OdQList merged(nullptr, 0);
    ASSERT_EQ(merged.AddFrom(&list, &other, 0x8002), 0);
    ASSERT_EQ(Refs(merged), "1 2");
    // A list owns the arrays of its entries, so an array shared between two lists would have two
    // owners.
    ASSERT_NE(merged.Entry(1)->sortValues, other.Entry(0)->sortValues);  // its own array
    EXPECT_EQ(std::memcmp(merged.Entry(1)->sortValues[0].data, "b", 1), 0);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A list sorted by float or double sort values in their stored form, compared by the type
// table's compares as the sort elements install them.
class FloatSortedList : public ::testing::Test {
protected:
    // One or two sort values of that type; the second, when there is one, runs the other way.
    void Describe(OdQList& list, bool asDouble, uint32_t direction, uint16_t count = 1) {
        // Store reads this flag to choose between 4 and 8 bytes, so Describe has to run before
        // Make fills an entry.
        this->asDouble = asDouble;
        for (uint16_t i = 0; i < count; ++i) {
            descs[i].compare = asDouble ? &DoubleCompare : &FloatCompare;
            descs[i].typeId = asDouble ? OdT_DOUBLE : OdT_FLOAT;
            descs[i].elementCount = 1;
            // With direction 0 the second value gets 1, and the other way round, so one call
            // covers a mixed order. Only 0 and 1 fit here: 1 - direction would wrap for anything
            // larger.
            descs[i].direction = i == 0 ? direction : 1 - direction;
        }
        list.SetSortDescs(descs, count);
        list.SetCompareFunction(&OdQList::CompareSortValues);
    }
    // The stored form (mode 0x81) of a number as a float or a double.
    void Store(OdQSortValue& value, double number) const {
        unsigned char bytes[8];
        if (asDouble) {
            DoubleStore(bytes, &number, 0x81, 1);
            value.Set(bytes, 8, 0);
        } else {
            const auto single = static_cast<float>(number);
            FloatStore(bytes, &single, 0x81, 1);
            value.Set(bytes, 4, 0);
        }
    }
    // An entry of object id with sort values of these numbers; the caller owns its array.
    OdQListEntry Make(uint32_t id, std::initializer_list<double> numbers) const {
        OdQListEntry e(Ref(id), 1);
        // There are two slots even for a list with one sort value, so both numbers of an item can
        // be stored whatever count was described.
        e.sortValues = new OdQSortValue[2];
        uint16_t i = 0;
        for (double number : numbers) Store(e.sortValues[i++], number);
        return e;
    }
    // Adds the entry; its array is freed when the list refuses it.
    static int Add(OdQList& list, OdQListEntry e) {
        // The list takes the array over only when it accepts the entry. For an entry without sort
        // values, delete[] on the null pointer does nothing.
        const int r = list.Add(e);
        if (r != 0) delete[] e.sortValues;
        return r;
    }
    OdQSortValueDesc descs[2];
    bool asDouble = false;
};

TEST_F(FloatSortedList, NumbersSortByValueWhateverTheirArrivalOrder) {
    struct Case {
        const char* name;
        bool asDouble;
        uint32_t direction;
        std::vector<double> values;  // of the objects 1, 2, ...
        const char* order;           // the objects in list order
    };
    const Case cases[] = {
        {"float: -0.0 ties with 0.0, both before 1.0", false, 0, {1.0, -0.0, 0.0, -1.0, 0.5},
         "4 2 3 5 1"},
        {"double: -0.0 ties with 0.0, both before 1.0", true, 0, {1.0, -0.0, 0.0, -1.0, 0.5},
         "4 2 3 5 1"},
        {"float descending: ties still ascend by reference", false, 1, {1.0, -0.0, 0.0, -1.0, 0.5},
         "1 5 2 3 4"},
        {"double negatives", true, 0, {-3.5, -10.0, 2.0, -0.25, -1e300}, "5 2 1 4 3"},
        {"float ties", false, 0, {2.0, 2.0, 1.0, 2.0, -0.0}, "5 3 1 2 4"},
        {"float: NaN after every number", false, 0, {kNaN, 1.0, kNaN, -kInf, kInf}, "4 2 5 1 3"},
        {"double: NaN after every number", true, 0, {0.0, kNaN, -2.0, kNaN, -0.0}, "3 1 5 2 4"},
        {"double descending: NaN first", true, 1, {kNaN, 1.0, kNaN, -kInf, kInf}, "1 3 5 2 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> arrival(c.values.size());
        // next_permutation runs through every order only when it starts from the sorted one, so
        // the ids begin as 1, 2, 3 and so on.
        std::iota(arrival.begin(), arrival.end(), 1u);
        do {
            OdQList list(nullptr, 0);
            Describe(list, c.asDouble, c.direction);
            for (uint32_t id : arrival) ASSERT_EQ(Add(list, Make(id, {c.values[id - 1]})), 0);
            std::string arrived;
            for (uint32_t id : arrival) arrived += std::to_string(id) + " ";
            ASSERT_EQ(Refs(list), c.order) << "arriving as " << arrived;
        } while (std::next_permutation(arrival.begin(), arrival.end()));
    }
}

// Irreflexive, antisymmetric and transitive, with equality transitive too, over every triple of a
// mixed set: the property a sorted insert relies on. The set holds entries without a sort-value
// array, empty values, NaNs of both signs, both zeros, infinities and ties.
TEST_F(FloatSortedList, TheOrderIsAStrictWeakOrderOverEveryKindOfValue) {
    struct Item {
        uint32_t id;
        int kind;  // 0 a number, 1 an empty value, 2 no sort values at all
        double first, second;
    };
    // Object 6 is listed twice with the same values. As ties fall back to the reference, this
    // gives the compare two separate entries that are fully equal. Objects 1 and 12 share their
    // values and differ only in the reference.
    const Item items[] = {
        {7, 2, 0, 0},       {2, 2, 0, 0},     {5, 1, 0, 0},        {3, 0, kNaN, 1.0},
        {9, 0, -kNaN, 0.0}, {4, 0, -0.0, kNaN}, {1, 0, 0.0, 1.0},  {6, 0, 1.0, -0.0},
        {6, 0, 1.0, -0.0},  {8, 0, -1.0, kInf}, {10, 0, kInf, 2.0}, {11, 0, -kInf, kNaN},
        {12, 0, 0.0, 1.0},
    };
    for (bool asDouble : {false, true}) {
        for (uint32_t direction : {0u, 1u}) {
            for (uint16_t count : {1, 2}) {
                SCOPED_TRACE(std::string(asDouble ? "double" : "float") +
                             (direction ? " descending, " : " ascending, ") +
                             std::to_string(count) + " sort value(s)");
                // This list stays empty; it only carries the sort descriptions that
                // CompareSortValues reads.
                OdQList list(nullptr, 0);
                Describe(list, asDouble, direction, count);
                std::vector<OdQListEntry> entries;
                std::vector<std::unique_ptr<OdQSortValue[]>> arrays;
                for (const Item& item : items) {
                    entries.push_back(item.kind == 2 ? OdQListEntry(Ref(item.id), 1)
                                                     : Make(item.id, {item.first, item.second}));
                    // The entries never enter a list, so these pointers own the arrays.
                    arrays.emplace_back(entries.back().sortValues);
                    if (item.kind == 1) entries.back().sortValues[0].Set(nullptr, 0, 0);
                }
                auto cmp = [&](size_t x, size_t y) {
                    // Reduced to -1, 0 or 1, because only the sign of the result counts and the
                    // check below sets cmp(x, y) against -cmp(y, x).
                    const int r = OdQList::CompareSortValues(&list, &entries[x], &entries[y]);
                    return r < 0 ? -1 : (r > 0 ? 1 : 0);
                };
                // Items by position and object, e.g. "#3 (object 3)".
                auto name = [&](size_t x) {
                    return "#" + std::to_string(x) + " (object " + std::to_string(items[x].id) + ")";
                };
                const size_t n = entries.size();
                for (size_t x = 0; x < n; ++x) {
                    EXPECT_EQ(cmp(x, x), 0) << name(x);
                    for (size_t y = 0; y < n; ++y) {
                        ASSERT_EQ(cmp(x, y), -cmp(y, x)) << name(x) << " against " << name(y);
                        for (size_t z = 0; z < n; ++z) {
                            // If a NaN tied with every number, the references would decide and
                            // this would fail: with one ascending value, object 6 (1.0) before 9
                            // (NaN) before 12 (0.0), yet 12 before 6 by value. With such a cycle
                            // the place of an inserted entry would depend on the arrival order.
                            if (cmp(x, y) < 0 && cmp(y, z) < 0) {
                                ASSERT_LT(cmp(x, z), 0)
                                    << name(x) << " < " << name(y) << " < " << name(z);
                            }
                            if (cmp(x, y) == 0 && cmp(y, z) == 0) {
                                ASSERT_EQ(cmp(x, z), 0)
                                    << name(x) << " = " << name(y) << " = " << name(z);
                            }
                        }
                    }
                }
            }
        }
    }
}

// Thousands of entries over a handful of values, NaNs and entries without sort values among them,
// inserted in a shuffled order: the list ends up in exactly the order of (kind, value, reference).
TEST_F(FloatSortedList, ALargeSetOfTiesStaysInOrder) {
    OdQList list(nullptr, 0);
    Describe(list, true, 0);
    const double pool[] = {kNaN, 0.0, -0.0, 1.0, -1.0};
    constexpr uint32_t n = 3000;
    // The expected order is built from the same draws as the list, so it holds for whatever
    // shuffle the library produces.
    std::mt19937 random(1214);
    std::vector<uint32_t> arrival(n);
    std::iota(arrival.begin(), arrival.end(), 1u);
    std::shuffle(arrival.begin(), arrival.end(), random);
    // Kind 0 no sort values (sorts as empty, first), 1 a number, 2 a NaN (last).
    std::vector<std::tuple<int, double, uint32_t>> expected;
    for (uint32_t id : arrival) {
        const double value = pool[random() % 5];
        // The first entry has its values, or the list would keep arrival order.
        const bool none = id % 7 == 0 && !expected.empty();
        ASSERT_EQ(Add(list, none ? OdQListEntry(Ref(id), 1) : Make(id, {value})), 0);
        const int kind = none ? 0 : (std::isnan(value) ? 2 : 1);
        // A NaN is entered as 0.0 because tuple comparison could not order it; kind 2 already puts
        // it last. 0.0 and -0.0 compare equal in the tuple, so the id decides between them, as the
        // reference does in the list.
        expected.emplace_back(kind, kind == 1 ? value : 0.0, id);
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(list.GetCount(), n);
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(list.Entry(i)->ref.GetObjId().GetLow(), std::get<2>(expected[i])) << "at " << i;
    }
}

TEST(ResultList, FindAndUniqueness) {
    OdQList unsorted(nullptr, 0);
    ASSERT_EQ(unsorted.Add(OdQListEntry(Ref(7), 0)), 0);
    ASSERT_EQ(unsorted.Add(OdQListEntry(Ref(3), 0)), 0);
    ASSERT_EQ(unsorted.Add(OdQListEntry(Ref(7), 1)), 0);
    uint32_t position = 99;
    const OdQListEntry* found = unsorted.Find(Ref(7), &position);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(position, 2u);  // the last occurrence
    EXPECT_EQ(unsorted.Find(Ref(8)), nullptr);

    OdQList byRef(nullptr, 0);
    byRef.flags = OdQList::UNIQUE;
    Fill(byRef, {4, 1, 9});
    EXPECT_EQ(Refs(byRef), "1 4 9");
    // The refused entry carries other flags than the stored one: the reference alone makes it a
    // duplicate.
    EXPECT_EQ(byRef.Add(OdQListEntry(Ref(4), 0)), ODVA_ERR_DUPLICATE);
    ASSERT_NE(byRef.Find(Ref(9), &position), nullptr);
    EXPECT_EQ(position, 2u);
}

// Target is object 5 with block 1, source is object 6 with block 44. A target that has a reference
// keeps its object number and takes only the block. A value marked COMPLETE is not overwritten.
// DECIDED stays because both have it, while CONFIRMED is only in the source and is not added.
TEST(ResultList, AssignKeepsAReferenceAndFixedValues) {
    OdQListEntry target(OdRef(OdObjId(0, 5, 1), 0, OdClassId(120, 1)), OdQListEntry::DECIDED);
    OdQListEntry source(OdRef(OdObjId(0, 6, 44), 0, OdClassId(121, 1)),
                        OdQListEntry::DECIDED | OdQListEntry::CONFIRMED);
    source.sortValues = new OdQSortValue[1];
    source.sortValues[0].Set("new", 3, 0);
    target.sortValues = new OdQSortValue[1];
    target.sortValues[0].Set("old", 3, OdQSortValue::COMPLETE);
    ASSERT_EQ(target.Assign(source, 1), 0);
    EXPECT_EQ(target.ref.GetObjId().GetLow(), 5u);    // its own reference stays
    EXPECT_EQ(target.ref.GetObjId().GetBlock(), 44u);  // the position word is taken
    EXPECT_EQ(std::memcmp(target.sortValues[0].data, "old", 3), 0);  // fixed
    EXPECT_EQ(target.flags, OdQListEntry::DECIDED);  // CONFIRMED needs it on both
    delete[] source.sortValues;
    delete[] target.sortValues;

    // A target without a reference takes over the reference and the flags of the source.
    OdQListEntry empty;
    ASSERT_EQ(empty.Assign(OdQListEntry(Ref(3), OdQListEntry::DECIDED), 1), 0);
    EXPECT_EQ(empty.ref.GetObjId().GetLow(), 3u);
    EXPECT_EQ(empty.flags, OdQListEntry::DECIDED);
    delete[] empty.sortValues;
}

TEST(ResultList, SpecificationCountsUndecidedEntries) {
    OdQList results(nullptr, 0);
    OdQSpec spec(nullptr, 0, nullptr, OdClassId(120, 1));
    spec.results = &results;
    OdQListEntry e(Ref(1), OdQListEntry::DECIDED);
    // The call changes the caller's entry too: the DECIDED bit is gone from e afterwards, and the
    // result list counts one undecided entry.
    EXPECT_EQ(spec.Add(e, 1), 0);
    EXPECT_EQ(e.flags & OdQListEntry::DECIDED, 0);
    EXPECT_EQ(results.undecided, 1u);
    EXPECT_EQ(spec.SetProgress(10, 0, 5), 0);  // no receiver
}

TEST(RefList, PositionsMarksAndForeignReferences) {
    OdQRefList list(4);
    OdQRef r;
    EXPECT_EQ(list.Get(r, 0, OdSTART), OdERR_END_OF_SET);
    EXPECT_EQ(list.Get(r, 0, OdEND), OdERR_END_OF_SET);
    for (uint32_t i = 1; i <= 3; ++i) {
        OdQRef q;
        q.ref = Ref(i);
        ASSERT_EQ(list.Append(q), 0);
    }
    EXPECT_EQ(list.flags, 0);
    // Appending leaves the position at 0, so the current entry is the first one.
    ASSERT_EQ(list.Get(r, 0, OdCURRENT), 0);
    EXPECT_EQ(r.ref.GetObjId().GetLow(), 1u);
    EXPECT_EQ(list.Get(r, -1, OdCURRENT), OdERR_END_OF_SET);
    EXPECT_EQ(list.position, 0u);
    ASSERT_EQ(list.Get(r, 0, OdEND), 0);
    EXPECT_EQ(r.ref.GetObjId().GetLow(), 3u);
    ASSERT_EQ(list.Delete(), 0);  // at the last position
    // Two entries are left and the position is 2, one past the last. Delete and Put both need an
    // entry there and report the end of the set.
    EXPECT_EQ(list.position, list.GetCount());
    EXPECT_EQ(list.Delete(), OdERR_END_OF_SET);
    EXPECT_EQ(list.Put(r), OdERR_END_OF_SET);

    OdQRef foreign;
    // The reference lies in database 2, while those before it have 0; one such entry is enough to
    // set FOREIGN, and Clear resets it.
    foreign.ref = Ref(8, 2);
    ASSERT_EQ(list.Append(foreign), 0);
    EXPECT_EQ(list.flags, OdQRefList::FOREIGN);
    list.Clear();
    EXPECT_EQ(list.flags, 0);
    EXPECT_EQ(list.GetCount(), 0u);
}

// References 1 to 5 stand at 0 to 4, the mark is 1 and the position 3. The entries after the mark
// up to the position go, which are 3 and 4; 5 lies beyond the position and moves to index 2. The
// position returns to the mark.
TEST(RefList, TrimToMarkRemovesWhatFollowsTheMark) {
    OdQRefList list;
    for (uint32_t i = 0; i < 5; ++i) {
        OdQRef q;
        q.ref = Ref(i + 1);
        ASSERT_EQ(list.Append(q), 0);
    }
    list.mark = 1;
    ASSERT_EQ(list.Seek(3, OdSTART), 0);
    list.TrimToMark();
    EXPECT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.position, 1u);
    OdQRef r;
    ASSERT_EQ(list.Get(r, 2, OdSTART), 0);
    EXPECT_EQ(r.ref.GetObjId().GetLow(), 5u);
}

// An exception object that records the values it is asked with and may ask to stop.
class RecordingExcept : public OdLocalExcept {
public:
    RecordingExcept() : OdLocalExcept(nullptr) {}
    int ActionPending(short value) override {
        values.push_back(value);
        // With the initial stopAt of -1 the answer is 0 for any value; a nonzero answer asks the
        // caller to stop.
        return stopAt >= 0 && value >= stopAt;
    }
    std::vector<short> values;
    int stopAt = -1;
};

TEST(IdxProgress, ReportsEachHalfPercentOnce) {
    RecordingExcept except;
    OdIdxProgress progress(&except);
    EXPECT_EQ(progress.Progress(0, 0, 0), 0);
    EXPECT_TRUE(except.values.empty());  // a total of 0 asks nobody
    const uint32_t total = 1000;
    // The 1001 calls lead to only 51 questions, the values 0 to 50 once each, so one value covers
    // 20 steps of this total and is passed on only when it changes.
    for (uint32_t p = 0; p <= total; ++p) ASSERT_EQ(progress.Progress(total, 0, p), 0);
    ASSERT_EQ(except.values.size(), 51u);
    for (short v = 0; v <= 50; ++v) EXPECT_EQ(except.values[static_cast<size_t>(v)], v);
}

TEST(IdxProgress, AStopAnswerEndsWithAUserBreak) {
    RecordingExcept except;
    except.stopAt = 10;
    OdIdxProgress progress(&except);
    EXPECT_EQ(progress.Progress(100, 0, 0), 0);
    // Position 20 of 100 is 10 on the scale of 0 to 50, which reaches stopAt; position 0 gave 0
    // and went through.
    EXPECT_EQ(progress.Progress(100, 0, 20), OdERR_USER_BREAK);
    // Through a spec.
    OdQSpec spec(nullptr, 0, nullptr, OdClassId());
    spec.progress = &progress;
    EXPECT_EQ(spec.SetProgress(100, 0, 40), OdERR_USER_BREAK);
}

TEST(IdxProgress, LargeTotalsStillRise) {
    RecordingExcept except;
    OdIdxProgress progress(&except);
    // Position times 50 reaches 5000000000 at this total, more than 32 bits hold, so a 32-bit
    // product would wrap and the values would fall back. A step of a twentieth is 2.5 on the
    // scale, so whole values rise by 2 or 3 over the 21 calls.
    const uint32_t total = 100000000;
    for (uint32_t p = 0; p <= total; p += total / 20) ASSERT_EQ(progress.Progress(total, 0, p), 0);
    ASSERT_EQ(except.values.size(), 21u);
    for (size_t i = 1; i < except.values.size(); ++i) EXPECT_GT(except.values[i], except.values[i - 1]);
    EXPECT_EQ(except.values.back(), 50);
}

}  // namespace
