// Extents: choosing the walking index and direction, positioning by identity and by key,
// compound-key searches and looking many keys up into lazy references.
#include <odcore/odallset.h>
#include <odcore/odondemand.h>
#include <odcore/odondset.h>
#include <odcore/odquery.h>
#include <odcore/odsrchspec.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../query/bucketquerytest.h"

namespace {

// The class identifier returned by the override decides which stored objects the extent walks, so
// each object it hands out may be cast to Sample.
class SampleAllSet : public OdAllSet {
public:
    explicit SampleAllSet(OdBase* base) : OdAllSet(base, nullptr) {}
    const OdClassIdentifier& GetDescIdentifier() const override { return Sample::ClassIdentifier; }
};

// No test here stores a Stray, so this extent is open and assigned but has nothing to walk.
class StrayAllSet : public OdAllSet {
public:
    explicit StrayAllSet(OdBase* base) : OdAllSet(base, nullptr) {}
    const OdClassIdentifier& GetDescIdentifier() const override { return Stray::ClassIdentifier; }
};

class AllSetSearchTest : public BucketQueryTest {
protected:
    void SetUp() override {
        BucketQueryTest::SetUp();
        Open();
        // A fatal assertion inside Open only leaves Open itself. Without this check SetUp would go
        // on to store into a database that did not open.
        if (HasFatalFailure()) return;
        // Identity order: 30 "c", 10 "a", 20 "b", 40 "d".
        for (auto [number, name] : std::vector<std::pair<int32_t, const char*>>{
                 {30, "c"}, {10, "a"}, {20, "b"}, {40, "d"}})
            Store(number, name, 0);
    }

    // The numbers of a whole walk from the start.
    static std::vector<int32_t> Walk(OdAllSet& extent) {
        // The first pass reads position 0 from OdSTART, and the later ones move by 1 from
        // OdCURRENT. Any nonzero code ends the walk, so an error halfway looks like a shorter
        // extent and an empty result can mean either. Because it restarts from OdSTART, the
        // position left by earlier calls does not matter.
        std::vector<int32_t> numbers;
        for (long step = 0;; step = 1) {
            int32_t n = 0;
            if (NumberAt(extent, step, step == 0 ? OdSTART : OdCURRENT, n) != 0) break;
            numbers.push_back(n);
        }
        return numbers;
    }
    // Returns the code of Get and leaves number untouched on failure, so callers must check the
    // result before reading it. The cast holds only for extents of Sample.
    static int NumberAt(OdAllSet& extent, long pos, OdSeekMode mode, int32_t& number) {
        OdObject* object = nullptr;
        const int rc = extent.Get(object, pos, mode);
        if (rc != 0) return rc;
        number = static_cast<Sample*>(object)->number;
        // Gives back the object Get handed out. The number has to be copied before this call, as
        // the object may not be used after it.
        object->Forget();
        return 0;
    }
    // Compares object identities against the fixture's list of stored objects, so the referenced
    // object need not be loaded. A null or unknown reference gives -1, which no stored number
    // uses.
    int32_t NumberOf(const OdRef& ref) const {
        for (const samples::Stored& s : stored)
            if (s.ref.GetObjId() == ref.GetObjId()) return s.number;
        return -1;
    }
    // Filters the extent to the numbers below 35 (10, 20 and 30); q must outlive the filter.
    static void FilterNumbersBelow35(OdAllSet& extent, OdQuery& q) {
        const int32_t limit = 35;
        // Member 0 is the number and member 1 the name, the same numbering that the two-index
        // filter below uses.
        ASSERT_EQ(q.PutMember(OdClassId(200, 1), 0, OdT_LONG, 1, &limit, OdCMPOP_LESS, 1, 0), 0);
        ASSERT_EQ(extent.SetFilter(&q), 0);
    }
    // Filters the extent to "number < 15 OR name >= "d"" (10 and 40): the branches use two
    // indexes, so the filter walks byNumber for 10, then byName for 40.
    static void FilterThroughTwoIndexes(OdAllSet& extent, OdQuery& q) {
        const int32_t limit = 15;
        const OdString name("d");
        // The queries are created with OdQUERY_PREFIX, so the operator has to come before the two
        // terms it joins. Of the stored objects, 10 "a" passes the first term and 40 "d" the
        // second, while 20 "b" and 30 "c" pass neither.
        ASSERT_EQ(q.SetBoolOp(OdBOOL_OR), 0);
        ASSERT_EQ(q.PutMember(OdClassId(200, 1), 0, OdT_LONG, 1, &limit, OdCMPOP_LESS, 1, 0), 0);
        ASSERT_EQ(q.PutMember(OdClassId(200, 1), 1, OdT_STRING, 1, &name, OdCMPOP_GREATER_EQUAL,
                              1, 0),
                  0);
        ASSERT_EQ(extent.SetFilter(&q), 0);
    }
    // The extent walks byNumber under the filter that the function sets with q.
    static void AlongNumbersFiltered(OdAllSet& extent, OdQuery& q,
                                     void (*filter)(OdAllSet&, OdQuery&)) {
        // The index has to be chosen before the filter is set: once a filter is in place, a change
        // to another index is refused with -2998.
        ASSERT_EQ(extent.SortByIndex(OdString("byNumber"), 0), 0);
        filter(extent, q);
    }
};

// The look-up keys of numbers, one single-value key each.
struct NumberKeys {
    // Builds a chain of pointers: each criterion points into specs, and each spec points into the
    // caller's vector. The numbers must therefore outlive this object and must not be resized.
    // Both vectors get their full size up front, so the element addresses taken in the loop stay
    // valid. A copy of this object would still point into the specs of the one it was copied from.
    explicit NumberKeys(std::vector<int32_t>& numbers)
        : specs(numbers.size()), criteria(numbers.size()) {
        for (size_t i = 0; i < numbers.size(); ++i) {
            specs[i] = {OdT_LONG, &numbers[i], 1};
            criteria[i] = {&specs[i], 1, 1};
        }
    }
    std::vector<OdSrchSpec> specs;
    std::vector<OdSearchCriteria> criteria;
};

using Numbers = std::vector<int32_t>;

TEST_F(AllSetSearchTest, SortChoosesTheIndexAndTheDirection) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        int (*sort)(OdAllSet&);
        int result;
        Numbers walk;
    };
    // The names a to d run in step with the numbers 10 to 40, so both indexes give the same
    // ascending walk, and descending by name gives 40, 30, 20, 10. Identity order is the order of
    // storing, 30, 10, 20, 40. The two refused sorts return -2020 and must leave that default
    // order in force.
    const Case cases[] = {
        {"identity order", [](OdAllSet& e) { return e.SortByIndex(OdString(""), 0); }, 0,
         {30, 10, 20, 40}},
        {"index by name", [](OdAllSet& e) { return e.SortByIndex(OdString("byNumber"), 0); }, 0,
         {10, 20, 30, 40}},
        {"index by path, descending",
         [](OdAllSet& e) { return e.SortBy(OdString("name"), 1); }, 0, {40, 30, 20, 10}},
        {"identity order descending", [](OdAllSet& e) { return e.SortBy(1); }, 0,
         {40, 20, 10, 30}},
        {"unknown index name", [](OdAllSet& e) { return e.SortByIndex(OdString("byNothing"), 0); },
         -2020, {30, 10, 20, 40}},
        {"a path without index", [](OdAllSet& e) { return e.SortBy(OdString("free"), 0); },
         -2020, {30, 10, 20, 40}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Sorting before the first walk binds the extent on the chosen index directly.
        SampleAllSet fresh(&base);
        EXPECT_EQ(k.sort(fresh), k.result);
        EXPECT_EQ(Walk(fresh), k.walk);
        // Sorting a bound extent changes its cursor.
        SampleAllSet bound(&base);
        // The Seek binds the extent on the identity order first, so the sort that follows has an
        // existing cursor to replace.
        ASSERT_EQ(bound.Seek(0, OdSTART), 0);
        EXPECT_EQ(k.sort(bound), k.result);
        EXPECT_EQ(Walk(bound), k.walk);
    }
}

TEST_F(AllSetSearchTest, FailedChangeKeepsIndexAndPosition) {
    SampleAllSet extent(&base);
    ASSERT_EQ(extent.SortByIndex(OdString("byName"), 0), 0);
    // Kept to show that neither the refused sort nor the later change of direction moves the
    // extent to another index.
    const short id = extent.GetIndexId();
    int32_t n = 0;
    ASSERT_EQ(NumberAt(extent, 1, OdSTART, n), 0);
    EXPECT_EQ(n, 20);
    // Asks for an unknown index and the descending operator together. Neither part may take
    // effect: the index and operator are compared next, and the following move of 1 still goes
    // forward from 20 to 30.
    EXPECT_EQ(extent.SortByIndex(OdString("missing"), 1), -2020);
    EXPECT_EQ(extent.GetIndexId(), id);
    EXPECT_EQ(extent.GetSortOp(), 0);
    ASSERT_EQ(NumberAt(extent, 1, OdCURRENT, n), 0);
    EXPECT_EQ(n, 30);
    // The same index again only turns the direction; the position stays.
    ASSERT_EQ(extent.SortBy(OdString("name"), 1), 0);
    EXPECT_EQ(extent.GetIndexId(), id);
    // The position was 30 when the direction turned, so a move of 1 now goes down the names from
    // "c" to "b", which is 20.
    ASSERT_EQ(NumberAt(extent, 1, OdCURRENT, n), 0);
    EXPECT_EQ(n, 20);
}

TEST_F(AllSetSearchTest, FindPositionsByIdentityWhicheverIndexIsWalked) {
    SampleAllSet extent(&base);
    ASSERT_EQ(extent.SortByIndex(OdString("byNumber"), 0), 0);
    OdRef wanted = stored[2].ref;  // 20
    ASSERT_EQ(extent.baseFind(wanted), 0);
    EXPECT_EQ(NumberOf(extent.GetCurrentRef()), 20);
    int32_t n = 0;
    // The next object tells the two orders apart: after 20 the identity order would give 40, while
    // the number index gives 30.
    ASSERT_EQ(NumberAt(extent, 1, OdCURRENT, n), 0);
    EXPECT_EQ(n, 30);  // the walk goes on along the number index

    // An identity that none of the stored objects carries, though its class is that of the
    // samples. The search answers -2026, not found.
    OdRef ghost(OdObjId(0x7777, 0x10), 0, OdClassId(200, 1));
    EXPECT_EQ(extent.baseFind(ghost), -2026);
}

TEST_F(AllSetSearchTest, FindKeyPositionsOnTheKeyOfTheCurrentIndex) {
    SampleAllSet extent(&base);
    ASSERT_EQ(extent.SortByIndex(OdString("byName"), 0), 0);
    OdString name("b");
    // The key's type has to fit the index being walked, here a string for byName. The find also
    // sets the position, so the next move of 1 continues from "b" to "c".
    ASSERT_EQ(extent.FindKey(OdT_STRING, &name, 1), 0);
    EXPECT_EQ(NumberOf(extent.GetCurrentRef()), 20);
    int32_t n = 0;
    ASSERT_EQ(NumberAt(extent, 1, OdCURRENT, n), 0);
    EXPECT_EQ(n, 30);

    // A key over 256 bytes in index form is refused before any search; the extent stays.
    OdString longName(std::string(300, 'x').c_str());
    EXPECT_EQ(extent.FindKey(OdT_STRING, &longName, 1), -2016);
    // Still 30, the object reached by the last move, so the refused key has not disturbed the
    // position.
    EXPECT_EQ(NumberOf(extent.GetCurrentRef()), 30);

    // "zz" sorts after every stored name. An absent key is reported as not found, with no fallback
    // to a neighbour.
    OdString missing("zz");
    EXPECT_EQ(extent.FindKey(OdT_STRING, &missing, 1), -2026);
}

TEST_F(AllSetSearchTest, TheIndexStaysWhileAFilterIsSet) {
    SampleAllSet extent(&base);
    OdQuery q(&base, OdQUERY_PREFIX);
    const int32_t limit = 35;
    ASSERT_EQ(q.PutMember(OdClassId(200, 1), 0, OdT_LONG, 1, &limit, OdCMPOP_LESS, 1, 0), 0);
    ASSERT_EQ(extent.SetFilter(&q), 0);
    // Naming another index under a filter is refused with -2998, and the extent keeps the identity
    // index it had.
    EXPECT_EQ(extent.SortByIndex(OdString("byNumber"), 0), -2998);
    EXPECT_EQ(extent.GetIndexId(), OdEXTENT_INDEX);
    Numbers matches = Walk(extent);
    // Sorted before comparing, because the order in which the filter yields its matches is not
    // what this test checks.
    std::sort(matches.begin(), matches.end());
    EXPECT_EQ(matches, (Numbers{10, 20, 30}));
    // The operator alone may change: the index is the same.
    EXPECT_EQ(extent.SortBy(0), 0);

    // With the filter gone, the same sort that was refused above succeeds, and 40 shows up in the
    // walk again.
    ASSERT_EQ(extent.UnsetFilter(), 0);
    EXPECT_EQ(extent.SortByIndex(OdString("byNumber"), 0), 0);
    EXPECT_EQ(Walk(extent), (Numbers{10, 20, 30, 40}));
}

TEST_F(AllSetSearchTest, SearchesOfAFilteredExtentFindOnlyMatchingObjects) {
    // number < 35 matches 10, 20 and 30; 40 is stored but filtered out. Through two indexes 10
    // and 40 match, walked in that order.
    struct Case {
        const char* what;
        void (*filter)(OdAllSet&, OdQuery&);
        int32_t searched;
        // The extent, the number searched and the reference of the object that carries it.
        int (*search)(OdAllSet&, int32_t, OdRef);
        int result;
        int32_t next;  // the number a move of +1 reaches afterwards, or its result
    };
    // The three searches share one signature so that they fit the same table, and each ignores the
    // argument it does not need. The address of n stays valid during the call because n is the
    // lambda's own copy.
    auto findKey = [](OdAllSet& e, int32_t n, OdRef) { return e.FindKey(OdT_LONG, &n, 1); };
    auto find = [](OdAllSet& e, int32_t, OdRef ref) { return e.baseFind(ref); };
    auto search = [](OdAllSet& e, int32_t n, OdRef) {
        OdSrchSpec key{OdT_LONG, &n, 1};
        OdObject* object = nullptr;
        const int rc = e.baseSearch(&object, &key, 1, 1, nullptr, nullptr);
        // The object is set only when the search found something. It has to be given back here,
        // since only the result code leaves the lambda.
        if (object) {
            EXPECT_EQ(static_cast<Sample*>(object)->number, n);
            object->Forget();
        }
        return rc;
    };
    // The next column follows from the filter. Below 35, a move from 20 reaches 30, and a move
    // from 30 ends with -2005 because 40 is filtered out. Through two indexes the matches are 10
    // then 40, so a move from 10 crosses from the first index to the second. The 0 in the refused
    // rows is never compared.
    const Case cases[] = {
        {"FindKey of a match", FilterNumbersBelow35, 20, findKey, 0, 30},
        {"FindKey of the last match", FilterNumbersBelow35, 30, findKey, 0, -2005},
        {"FindKey filtered out", FilterNumbersBelow35, 40, findKey, -2026, 0},
        {"baseFind of a match", FilterNumbersBelow35, 10, find, 0, 20},
        {"baseFind filtered out", FilterNumbersBelow35, 40, find, -2026, 0},
        {"baseSearch of a match", FilterNumbersBelow35, 20, search, 0, 30},
        {"baseSearch filtered out", FilterNumbersBelow35, 40, search, -2026, 0},
        {"two indexes: FindKey of the first", FilterThroughTwoIndexes, 10, findKey, 0, 40},
        {"two indexes: FindKey of the second", FilterThroughTwoIndexes, 40, findKey, 0, -2005},
        {"two indexes: baseFind of the second", FilterThroughTwoIndexes, 40, find, 0, -2005},
        {"two indexes: baseSearch of the second", FilterThroughTwoIndexes, 40, search, 0, -2005},
        {"two indexes: FindKey filtered out", FilterThroughTwoIndexes, 30, findKey, -2026, 0},
        {"two indexes: baseFind filtered out", FilterThroughTwoIndexes, 20, find, -2026, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SampleAllSet extent(&base);
        OdQuery q(&base, OdQUERY_PREFIX);
        AlongNumbersFiltered(extent, q, k.filter);
        // The reference is looked up by number because baseFind takes an identity, not a key.
        // Filtered-out numbers have one too, so those searches fail because of the filter and not
        // for lack of an object.
        OdRef carrier;
        for (const samples::Stored& entry : stored)
            if (entry.number == k.searched) carrier = entry.ref;
        EXPECT_EQ(k.search(extent, k.searched, carrier), k.result);
        if (k.result != 0) continue;
        EXPECT_EQ(NumberOf(extent.GetCurrentRef()), k.searched);
        int32_t n = 0;
        const int moved = NumberAt(extent, 1, OdCURRENT, n);
        // Folds the two outcomes into one value for the table. They cannot be confused, as the
        // stored numbers are positive and the codes negative.
        EXPECT_EQ(moved == 0 ? n : moved, k.next);
    }
}

TEST_F(AllSetSearchTest, ALookupThroughAFilterLeavesOutWhatTheFilterRejects) {
    struct Case {
        const char* what;
        void (*filter)(OdAllSet&, OdQuery&);
        Numbers found;  // by key 10, 40, 30 (all stored); -1 where the filter rejects
    };
    const Case cases[] = {
        {"numbers below 35", FilterNumbersBelow35, {10, -1, 30}},
        {"through two indexes", FilterThroughTwoIndexes, {10, 40, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SampleAllSet extent(&base);
        OdQuery q(&base, OdQUERY_PREFIX);
        AlongNumbersFiltered(extent, q, c.filter);
        // Deliberately not in ascending order, so the comparison also shows that the results
        // follow the order of the keys and not that of the index.
        Numbers keys = {10, 40, 30};
        NumberKeys lookup(keys);
        OdOnDemandSet result(OdLSET, &base, 0);
        // The positive 2026 marks a partial success: some keys were found and at least one was
        // not. The negative -2026 is kept for a look-up that finds none.
        EXPECT_EQ(OdLookup(&extent, static_cast<uint32_t>(keys.size()), lookup.criteria.data(),
                           &result),
                  2026);
        // A rejected key still takes up an entry, so the set has one per key. Below 35, the keys
        // 10, 40, 30 give 10, a null reference and 30.
        ASSERT_EQ(result.GetNum(), keys.size());
        Numbers found;
        for (size_t i = 0; i < keys.size(); ++i) {
            OdOnDemand ref;
            result.odGet(ref, static_cast<long>(i), OdSTART, nullptr, nullptr);
            found.push_back(NumberOf(ref.GetRef()));
        }
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(AllSetSearchTest, SearchPositionsAndHandsOutOnlyWhenAsked) {
    SampleAllSet extent(&base);
    ASSERT_EQ(extent.SortByIndex(OdString("byNumber"), 0), 0);
    int32_t number = 30;
    OdSrchSpec key{OdT_LONG, &number, 1};
    // Starts as a non-null dummy so that the check below proves the search itself clears the
    // pointer when no object is asked for.
    OdObject* object = reinterpret_cast<OdObject*>(1);
    ASSERT_EQ(extent.baseSearch(&object, &key, 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(NumberOf(extent.GetCurrentRef()), 30);

    // The key holds the address of number, so assigning a new value changes what the next search
    // looks for.
    number = 10;
    ASSERT_EQ(extent.baseSearch(&object, &key, 1, 1, nullptr, nullptr), 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<Sample*>(object)->number, 10);
    object->Forget();

    // 11 lies between the stored 10 and 20. The search must match exactly, and it must also clear
    // the pointer left over from the previous hit.
    number = 11;
    EXPECT_EQ(extent.baseSearch(&object, &key, 1, 1, nullptr, nullptr), -2026);
    EXPECT_EQ(object, nullptr);
}

TEST_F(AllSetSearchTest, SearchOfAnEmptyExtentEndsAtOnce) {
    StrayAllSet extent(&base);
    OdRef anything = stored[0].ref;
    // An extent without objects answers -2005, the end of the walk, and not the -2026 of an
    // identity that is missing among existing objects.
    EXPECT_EQ(extent.baseFind(anything), -2005);
}

TEST_F(AllSetSearchTest, LookupFillsOneLazyReferencePerKey) {
    SampleAllSet extent(&base);
    ASSERT_EQ(extent.SortByIndex(OdString("byNumber"), 0), 0);
    struct Case {
        const char* what;
        Numbers keys;
        int result;
        Numbers found;  // -1 for a null reference; empty: the set is left as it was
    };
    const Case cases[] = {{"second missing", {40, 15, 10}, 2026, {40, -1, 10}},
                          {"all found", {20, 30}, 0, {20, 30}},
                          {"all missing", {1, 2, 3}, -2026, {}}};
    // One set serves all the cases, so each look-up meets the entries of the one before it. Going
    // from three entries to two shows that a successful look-up replaces them instead of
    // appending.
    OdOnDemandSet result(OdLSET, &base, 0);
    Numbers previous;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A modifiable copy, because NumberKeys takes a non-const reference and the table is
        // const. It lives until the end of the pass, which covers the look-up that reads through
        // it.
        Numbers keys = k.keys;
        NumberKeys lookup(keys);
        EXPECT_EQ(OdLookup(&extent, static_cast<uint32_t>(keys.size()), lookup.criteria.data(),
                           &result),
                  k.result);
        // For the last case this is {20, 30}: none of 1, 2 and 3 exists, so the set must still
        // hold the result of the case before.
        const Numbers expected = k.found.empty() ? previous : k.found;
        ASSERT_EQ(result.GetNum(), expected.size());
        Numbers got;
        for (size_t i = 0; i < expected.size(); ++i) {
            OdOnDemand ref;
            result.odGet(ref, static_cast<long>(i), OdSTART, nullptr, nullptr);
            got.push_back(NumberOf(ref.GetRef()));
        }
        EXPECT_EQ(got, expected);
        previous = expected;
    }
}

}  // namespace
