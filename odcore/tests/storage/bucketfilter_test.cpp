// Filtered cursors of a bucket: building the filter from a query, the seeks through it on the
// cursor's own index and along the plan of an index, the walk state between relative seeks,
// warnings of candidates on the way, and the pending rate a filtered seek works with.
#include <odcore/odexcept.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odfilterdata.h>
#include <odcore/odindexmp.h>
#include <odcore/odsrchspec.h>

#include <odtypes/odtypemgr.h>

#include <cstring>
#include <map>
#include <span>

#include "../query/bucketquerytest.h"

namespace {

using samples::kFree;
using samples::kNumber;
using samples::kNumberCopy;

constexpr int kEnd = -2005;

// Stores the numbers out of order, so that identity order (the order stored) and the order of
// the index byNumber differ.
const std::vector<int32_t> kNumbers = {7, 3, 9, 0, 5, 1, 8, 2, 6, 4};

class BucketFilterTest : public BucketQueryTest {
protected:
    void SetUp() override {
        BucketQueryTest::SetUp();
        Open();
        for (int32_t n : kNumbers) numberOf[Key(Store(n, "s" + std::to_string(n), n % 3))] = n;
        bucket = BucketOf(200);
        ASSERT_NE(bucket, nullptr);
        cursor = bucket->CreateCru(OdEXTENT_INDEX);
        ASSERT_NE(cursor, nullptr);
    }
    void TearDown() override {
        if (cursor && bucket) bucket->DeleteCru(cursor);
        BucketQueryTest::TearDown();
    }
    static std::pair<uint32_t, uint32_t> Key(const OdRef& ref) {
        return {ref.GetObjId().GetHigh(), ref.GetObjId().GetLow()};
    }
    int Filter(OdQuery* q, uint16_t flags = 0, uint16_t queryClass = 200) {
        unsigned short sorts = 0;
        return bucket->SetFilter(cursor, OdClassId(200, 1), q, OdClassId(queryClass, 1), sorts,
                                 flags);
    }
    // The number of the object a seek lands on, or the seek's result when it is not 0.
    int Seek(int32_t count, short mode) {
        OdRef ref;
        const int rc = bucket->SeekRead(cursor, count, mode, ref, nullptr, nullptr, 0);
        if (rc != 0) return rc < 0 ? rc : -rc;
        auto found = numberOf.find(Key(ref));
        return found == numberOf.end() ? -1 : found->second;
    }
    // Every match from the first (or last) on by relative seeks.
    std::vector<int> Walk(bool backward = false) {
        std::vector<int> seen;
        for (int n = Seek(0, backward ? 2 : 0); n >= 0 && seen.size() < 50;
             n = Seek(backward ? -1 : 1, 1))
            seen.push_back(n);
        return seen;
    }
    // "number >= 3" on the index byNumber, or the same on the unindexed copy.
    static void AtLeast3(OdQuery& q, bool indexed) {
        Long(q, indexed ? kNumber : kNumberCopy, 3, OdCMPOP_GREATER_EQUAL);
    }
    // "number <= 1 OR name >= "s8"": the branches use different indexes, so the plan walks two
    // trees, byNumber (0, 1) and then byName (8, 9).
    static void TwoTrees(OdQuery& q) {
        q.SetBoolOp(OdBOOL_OR);
        Long(q, kNumber, 1, OdCMPOP_LESS_EQUAL);
        Text(q, samples::kName, "s8", OdCMPOP_GREATER_EQUAL);
    }
    // An object in both trees of TwoTrees (number 1, name "s90"), known as 90: last in byNumber
    // behind 1 and last in byName behind 9, visited in the first tree only. Walk order then:
    // 0, 1, 90 along byNumber, 8, 9 along byName.
    void StoreInBothTrees() { numberOf[Key(Store(1, "s90", 0))] = 90; }
    // A raw search of the extent through the cursor for the object that carries the number.
    int SearchByIdentity(int32_t searched, OdRef& found) {
        OdObjId id;
        for (const auto& [key, number] : numberOf)
            if (number == searched) id = OdObjId(key.first, key.second);
        unsigned char raw[32] = {};
        const int32_t length = base.GetTypeMgr()->Store(OdT_OBJID, raw, &id, 1, 1);
        EXPECT_GT(length, 0);
        if (length <= 0) return length;
        return bucket->SearchIndex(cursor, OdEXTENT_INDEX, static_cast<uint32_t>(length), raw,
                                   found);
    }
    OdFilterData* FilterOf() { return cursor->cast2OdLocalBucketCru()->filter; }

    std::map<std::pair<uint32_t, uint32_t>, int32_t> numberOf;
    OdLocalBucket* bucket = nullptr;
    OdPositionSpec* cursor = nullptr;
};

TEST_F(BucketFilterTest, SeeksCountMatchesFromEitherEnd) {
    struct Case {
        const char* what;
        int32_t count;
        short mode;
        int identityOrder;  // through the cursor's own index, every object tested
        int indexOrder;     // along the plan over byNumber
    };
    const Case cases[] = {
        {"first match", 0, 0, 7, 3},
        {"third match", 2, 0, 9, 5},
        {"last match", 0, 2, 4, 9},
        {"second to last", -1, 2, 6, 8},
        {"past the last", 1, 2, kEnd, kEnd},
        {"before the first", -1, 0, kEnd, kEnd},
        {"beyond the matches", 7, 0, kEnd, kEnd},
    };
    for (bool indexed : {false, true}) {
        OdQuery q = NewQuery();
        AtLeast3(q, indexed);
        ASSERT_EQ(Filter(&q), 0);
        EXPECT_EQ(FilterOf()->GetNumTrees(), indexed ? 1u : 0u);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (indexed ? " along the index" : " in identity order"));
            EXPECT_EQ(Seek(c.count, c.mode), indexed ? c.indexOrder : c.identityOrder);
        }
    }
}

TEST_F(BucketFilterTest, RelativeSeeksVisitEveryMatchOnceAndKeepTheLast) {
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "along the index" : "in identity order");
        OdQuery q = NewQuery();
        AtLeast3(q, indexed);
        ASSERT_EQ(Filter(&q), 0);
        const std::vector<int> forward =
            indexed ? std::vector<int>{3, 4, 5, 6, 7, 8, 9} : std::vector<int>{7, 3, 9, 5, 8, 6, 4};
        EXPECT_EQ(Walk(), forward);
        // Past the last match: -2005, and the cursor still stands on the last one.
        EXPECT_EQ(Seek(1, 1), kEnd);
        EXPECT_EQ(Seek(0, 1), forward.back());
        EXPECT_EQ(Seek(-1, 1), forward[forward.size() - 2]);
        EXPECT_EQ(Walk(true), std::vector<int>(forward.rbegin(), forward.rend()));
    }
}

TEST_F(BucketFilterTest, BoundsWithoutEqualityExcludeTheirKeysDuplicatesIncluded) {
    Store(4, "again", 0);
    numberOf[Key(stored.back().ref)] = 4;
    Store(6, "again", 0);
    numberOf[Key(stored.back().ref)] = 6;
    OdQuery q = NewQuery();
    q.SetBoolOp(OdBOOL_AND);
    Long(q, kNumber, 4, OdCMPOP_GREATER);
    Long(q, kNumber, 6, OdCMPOP_LESS);
    ASSERT_EQ(Filter(&q), 0);
    EXPECT_EQ(Walk(), (std::vector<int>{5}));
    EXPECT_EQ(Walk(true), (std::vector<int>{5}));

    OdQuery inclusive = NewQuery();
    inclusive.SetBoolOp(OdBOOL_AND);
    Long(inclusive, kNumber, 4, OdCMPOP_GREATER_EQUAL);
    Long(inclusive, kNumber, 6, OdCMPOP_LESS_EQUAL);
    ASSERT_EQ(Filter(&inclusive), 0);
    EXPECT_EQ(Walk(), (std::vector<int>{4, 4, 5, 6, 6}));
    EXPECT_EQ(Walk(true), (std::vector<int>{6, 6, 5, 4, 4}));
}

TEST_F(BucketFilterTest, AnOrWalksItsBoundsOneAfterTheOther) {
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "along the index" : "in identity order");
        OdQuery q = NewQuery();
        q.SetBoolOp(OdBOOL_OR);
        Long(q, indexed ? kNumber : kNumberCopy, 7, OdCMPOP_EQUAL);
        Long(q, indexed ? kNumber : kNumberCopy, 2, OdCMPOP_EQUAL);
        ASSERT_EQ(Filter(&q), 0);
        // Along the index the bounds come in the order of the query; 7 is also stored first.
        EXPECT_EQ(Walk(), (std::vector<int>{7, 2}));
        EXPECT_EQ(Walk(true), (std::vector<int>{2, 7}));
        EXPECT_EQ(Seek(1, 0), 2);
    }
}

TEST_F(BucketFilterTest, AConditionTheKeyCannotDecideIsJudgedOnTheObject) {
    // number >= 3 along the index, free == 1 on each object: 7 and 4 of 3..9.
    OdQuery q = NewQuery();
    q.SetBoolOp(OdBOOL_AND);
    Long(q, kNumber, 3, OdCMPOP_GREATER_EQUAL);
    Long(q, kFree, 1, OdCMPOP_EQUAL);
    ASSERT_EQ(Filter(&q), 0);
    EXPECT_EQ(Walk(), (std::vector<int>{4, 7}));
}

TEST_F(BucketFilterTest, ANullQueryRemovesTheFilter) {
    OdQuery q = NewQuery();
    AtLeast3(q, true);
    ASSERT_EQ(Filter(&q), 0);
    ASSERT_EQ(Seek(0, 0), 3);
    ASSERT_EQ(Filter(nullptr), 0);
    EXPECT_EQ(cursor->cast2OdBucketCru()->IsFilter(), 0);
    EXPECT_EQ(cursor->cast2OdLocalBucketCru()->entryCount, 10);
    EXPECT_EQ(Walk(), kNumbers);
}

TEST_F(BucketFilterTest, SortMembersNeedTheFlagAndSortValues) {
    OdQuery q = NewQuery();
    q.SetBoolOp(OdBOOL_AND);
    AtLeast3(q, false);
    SortBy(q, kNumber, OdT_LONG);
    unsigned short sorts = 7;
    EXPECT_EQ(bucket->SetFilter(cursor, OdClassId(200, 1), &q, OdClassId(200, 1), sorts, 0),
              -2002);
    EXPECT_EQ(sorts, 0);
    EXPECT_EQ(cursor->cast2OdBucketCru()->IsFilter(), 0);

    ASSERT_EQ(bucket->SetFilter(cursor, OdClassId(200, 1), &q, OdClassId(200, 1), sorts,
                                OdFILTER_ALLOW_SORT),
              0);
    EXPECT_EQ(sorts, 1);
    // The seeks hand no sort values to the walk.
    EXPECT_EQ(Seek(0, 0), -2002);
}

TEST_F(BucketFilterTest, AQueryOfADerivedClassNarrowsTheWalkToItsFamily) {
    for (int32_t n : {20, 21}) numberOf[Key(Store(n, "probe", 0, true))] = n;
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "along the index" : "in identity order");
        OdQuery q = NewQuery();
        AtLeast3(q, indexed);
        ASSERT_EQ(Filter(&q, 0, 201), 0);
        EXPECT_EQ(Walk(), (std::vector<int>{20, 21}));
    }
    // A from-key that no object carries: the walk starts at the next greater key.
    OdQuery above = NewQuery();
    Long(above, kNumber, 15, OdCMPOP_GREATER_EQUAL);
    ASSERT_EQ(Filter(&above), 0);
    EXPECT_EQ(Walk(), (std::vector<int>{20, 21}));
    EXPECT_EQ(Walk(true), (std::vector<int>{21, 20}));
}

TEST_F(BucketFilterTest, OwnOrderKeepsOnlyAPlanOfOneBoundOnTheCursorsIndex) {
    OdQuery q = NewQuery();
    AtLeast3(q, true);
    ASSERT_EQ(Filter(&q, OdFILTER_OWN_ORDER), 0);
    // The cursor walks the extent, the plan another index: identity order, every object tested.
    EXPECT_EQ(FilterOf()->GetNumTrees(), 0u);
    EXPECT_EQ(Walk(), (std::vector<int>{7, 3, 9, 5, 8, 6, 4}));
}

TEST_F(BucketFilterTest, AFalseTreeMatchesNothing) {
    OdQuery q = NewQuery();
    q.SetBoolOp(OdBOOL_AND);
    Long(q, kNumber, 3, OdCMPOP_GREATER_EQUAL);
    Long(q, kNumber, 2, OdCMPOP_LESS);
    ASSERT_EQ(Filter(&q), 0);
    EXPECT_EQ(Seek(0, 0), kEnd);
    EXPECT_EQ(Seek(0, 2), kEnd);
}

TEST_F(BucketFilterTest, ACandidateThatCannotBeReadIsReportedWithTheObjectFound) {
    // An extent entry whose object was never stored, behind every stored object.
    OdRef last = stored.back().ref;
    OdRef ghost(OdObjId(last.GetObjId().GetHigh(), last.GetObjId().GetLow() + 1000), 0,
                OdClassId(200, 1));
    ASSERT_EQ(bucket->StoreObjRef(ghost, 0), 0);
    OdQuery q = NewQuery();
    AtLeast3(q, false);
    ASSERT_EQ(Filter(&q), 0);
    OdRef ref;
    EXPECT_EQ(bucket->SeekRead(cursor, 0, 2, ref, nullptr, nullptr, 0), 2017);
    EXPECT_EQ(numberOf[Key(ref)], 4);
    // The walk went on from the object found.
    EXPECT_EQ(Seek(-1, 1), 6);

    short count = 1;
    OdRef read[1];
    EXPECT_EQ(bucket->SeekGet(cursor, 0, 2, count, read, nullptr, nullptr, nullptr), 2017);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(numberOf[Key(read[0])], 4);
    EXPECT_EQ(bucket->DeleteObjRef(ghost), 0);
}

// Counts the pending events that reach the program.
class PendingCounter : public OdCallback {
public:
    int Pending(int) {
        ++calls;
        return 0;
    }
    int calls = 0;
};

TEST_F(BucketFilterTest, ASeekWorksWithTheFiltersPendingRateAndPutsTheDatabasesBack) {
    OdExcMgr* manager = base.GetExcMgr();
    ASSERT_NE(manager, nullptr);
    PendingCounter counter;
    manager->SetActionPending(&counter, static_cast<OdCallbackValueMember>(&PendingCounter::Pending));
    manager->SetPendingRate(1);
    // The only match is the last object: the walk passes every other one.
    OdQuery q = NewQuery();
    Long(q, kNumberCopy, 4, OdCMPOP_EQUAL);
    ASSERT_EQ(Filter(&q), 0);
    EXPECT_EQ(FilterOf()->pendingRate, 1u);

    manager->SetPendingRate(0);
    EXPECT_EQ(Seek(0, 0), 4);
    EXPECT_GT(counter.calls, 0);
    EXPECT_EQ(manager->GetPendingRate(), 0u);
    manager->SetActionPending(nullptr, static_cast<OdCallbackValueMember>(nullptr));
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(BucketFilterTest, TracesShowTheBoundsAndOnlyTheValueLogSeesTheCandidates) {
    struct Case {
        const char* level;
        bool valueLog;
        size_t boundLines;  // "start bound : <nil>" on the console
        size_t compares;    // "Compare : " lines in the value log
    };
    // number <= 5 along the index: no lower key; candidates 0..5 and the first one above.
    const Case cases[] = {
        {"0", true, 0, 0}, {"4", true, 1, 0}, {"50", true, 1, 6}, {"50", false, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("level ") + c.level + (c.valueLog ? ", value log" : ""));
        SetDebugLevel(c.level);
        OdQuery q = NewQuery();
        Long(q, kNumber, 5, OdCMPOP_LESS_EQUAL);
        ASSERT_EQ(Filter(&q), 0);
        CaptureSink logged, console;
        smp_io valueLog;
        _smp_io* ownSink = valueLog.SetImplementation(&logged);
        smp_io* previousLog = OdSetQueryValueLog(c.valueLog ? &valueLog : nullptr);
        _smp_io* consoleSink = GetConsole()->SetImplementation(&console);
        const std::vector<int> seen = Walk();
        GetConsole()->SetImplementation(consoleSink);
        OdSetQueryValueLog(previousLog);
        valueLog.SetImplementation(ownSink);
        EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(Occurrences(console.out, "start bound : <nil>\n"), c.boundLines);
        EXPECT_EQ(Occurrences(console.out, "end bound   : <= 5\n"), c.boundLines);
        EXPECT_EQ(Occurrences(console.out, "Compare : "), 0u) << "no reference on the console";
        EXPECT_EQ(Occurrences(logged.out, "; -> match with 0\n"), c.compares);
    }
}

TEST_F(BucketFilterTest, ASearchThroughAFilteredCursorFindsOnlyMatchesAndTheWalkGoesOnFromThere) {
    struct Case {
        const char* what;
        int32_t searched;
        bool byIdentity;  // a raw search of the extent instead of a typed one of byNumber
        int result;
        int next;      // the match a relative seek of +1 reaches afterwards
        int previous;  // and of -1 after that
    };
    // Walk orders: along byNumber 3..9; in identity order 7, 3, 9, 5, 8, 6, 4.
    const Case alongTheIndex[] = {
        {"a match by key", 5, false, 0, 6, 5},
        {"a match by identity", 8, true, 0, 9, 8},
        {"the last match", 9, false, 0, kEnd, 8},
        {"the first match by identity", 3, true, 0, 4, 3},
        {"no match by key", 1, false, -2026, 0, 0},
        {"no match by identity", 2, true, -2026, 0, 0},
    };
    const Case inIdentityOrder[] = {
        {"a match by key", 9, false, 0, 5, 9},
        {"a match by identity", 8, true, 0, 6, 8},
        {"the last match", 4, true, 0, kEnd, 6},
        {"no match by key", 0, false, -2026, 0, 0},
        {"no match by identity", 2, true, -2026, 0, 0},
    };
    for (bool indexed : {true, false}) {
        OdQuery q = NewQuery();
        AtLeast3(q, indexed);
        ASSERT_EQ(Filter(&q), 0);
        EXPECT_EQ(FilterOf()->GetNumTrees(), indexed ? 1u : 0u);
        for (const Case& c : indexed ? std::span<const Case>(alongTheIndex)
                                     : std::span<const Case>(inIdentityOrder)) {
            SCOPED_TRACE(std::string(c.what) + (indexed ? " along the index" : " in identity order"));
            OdRef found;
            int rc = 0;
            if (c.byIdentity) {
                rc = SearchByIdentity(c.searched, found);
            } else {
                int32_t number = c.searched;
                OdSrchSpec value{OdT_LONG, &number, 1};
                uint16_t count = 1;
                rc = bucket->SearchGet(cursor, IndexId("byNumber"), &value, 1, count, 8, 1, &found,
                                       nullptr, nullptr, nullptr);
                EXPECT_EQ(count, rc == 0 ? 1 : 0);
            }
            EXPECT_EQ(rc, c.result);
            if (rc != 0) {
                EXPECT_EQ(found.GetObjId(), OdObjId());
                // A rejected search leaves a filter that walks from the first match again.
                EXPECT_EQ(Seek(0, 0), indexed ? 3 : 7);
                continue;
            }
            EXPECT_EQ(numberOf[Key(found)], c.searched);
            EXPECT_EQ(Seek(0, 1), c.searched);
            EXPECT_EQ(Seek(1, 1), c.next);
            EXPECT_EQ(Seek(-1, 1), c.previous);
        }
    }
}

TEST_F(BucketFilterTest, AnObjectFoundInTheSecondBoundOfAnOrWalksOnFromThatBound) {
    // Along the index the bounds come in the order of the query: 7 first, then 2.
    OdQuery q = NewQuery();
    q.SetBoolOp(OdBOOL_OR);
    Long(q, kNumber, 7, OdCMPOP_EQUAL);
    Long(q, kNumber, 2, OdCMPOP_EQUAL);
    ASSERT_EQ(Filter(&q), 0);
    ASSERT_EQ(Walk(), (std::vector<int>{7, 2}));
    int32_t number = 2;
    OdSrchSpec value{OdT_LONG, &number, 1};
    uint16_t count = 1;
    OdRef found;
    ASSERT_EQ(bucket->SearchGet(cursor, IndexId("byNumber"), &value, 1, count, 8, 1, &found,
                                nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(numberOf[Key(found)], 2);
    EXPECT_EQ(Seek(1, 1), kEnd);  // 2 is the last match of the walk
    EXPECT_EQ(Seek(-1, 1), 7);
}

TEST_F(BucketFilterTest, APlanOfTwoTreesIsWalkedTreeAfterTreeVisitingEachMatchOnce) {
    StoreInBothTrees();
    OdQuery q = NewQuery();
    TwoTrees(q);
    ASSERT_EQ(Filter(&q), 0);
    ASSERT_EQ(FilterOf()->GetNumTrees(), 2u);
    EXPECT_EQ(Walk(), (std::vector<int>{0, 1, 90, 8, 9}));
    EXPECT_EQ(Walk(true), (std::vector<int>{9, 8, 90, 1, 0}));
    struct Case {
        const char* what;
        int32_t count;
        short mode;
        int number;
    };
    const Case cases[] = {
        {"third match, the object of both trees", 2, 0, 90},
        {"fourth match, in the second tree", 3, 0, 8},
        {"fifth match", 4, 0, 9},
        {"past the matches of both trees", 5, 0, kEnd},
        {"second to last, in the second tree", -1, 2, 8},
        {"third to last, in the first tree", -2, 2, 90},
        {"before the first", -5, 2, kEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Seek(c.count, c.mode), c.number);
    }
    // Relative seeks over the border between the trees, both ways, and a step that skips it.
    ASSERT_EQ(Seek(2, 0), 90);
    EXPECT_EQ(Seek(1, 1), 8);
    EXPECT_EQ(Seek(-1, 1), 90);
    EXPECT_EQ(Seek(2, 1), 9);
    EXPECT_EQ(Seek(-4, 1), 0);
    EXPECT_EQ(Seek(-1, 1), kEnd);
    EXPECT_EQ(Seek(0, 1), 0) << "a failed seek keeps the cursor";
}

TEST_F(BucketFilterTest, ASearchAcceptsAnObjectThatMatchesThroughAnyTreeOfThePlan) {
    enum How { kIdentity, kByNumber, kByName };
    struct Case {
        const char* what;
        int32_t before;  // a seek from the first match before the search (-1: none)
        How how;
        int32_t searched;
        int result;
        int next;      // the match a relative seek of +1 reaches afterwards
        int previous;  // and of -1 after that
    };
    // Walk order: 0, 1, 90 along byNumber, then 8, 9 along byName (StoreInBothTrees).
    StoreInBothTrees();
    const Case cases[] = {
        {"the first tree's match by its own index", -1, kByNumber, 0, 0, 1, 0},
        {"the second tree's match by the first tree's index", -1, kByNumber, 9, 0, kEnd, 8},
        {"the second tree's match by its own index", -1, kByName, 8, 0, 9, 8},
        {"the second tree's match by identity", -1, kIdentity, 8, 0, 9, 8},
        {"the first tree's match by identity", -1, kIdentity, 0, 0, 1, 0},
        {"the first tree's match from the second tree", 3, kByNumber, 0, 0, 1, 0},
        {"the first tree's match by identity from the second tree", 4, kIdentity, 0, 0, 1, 0},
        {"the second tree's match by its own index from there", 3, kByName, 9, 0, kEnd, 8},
        {"both trees' match by the second tree's index", -1, kByName, 90, 0, 8, 90},
        {"both trees' match by identity from the second tree", 3, kIdentity, 90, 0, 8, 90},
        {"both trees' match by name from the second tree", 3, kByName, 90, 0, 8, 90},
        {"no match by key", -1, kByNumber, 5, -2026, 0, 0},
        {"no match by name from the second tree", 3, kByName, 4, -2026, 0, 0},
        {"no match by identity", -1, kIdentity, 2, -2026, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdQuery q = NewQuery();
        TwoTrees(q);
        ASSERT_EQ(Filter(&q), 0);
        if (c.before >= 0) {
            ASSERT_GE(Seek(c.before, 0), 0);
        }
        OdRef found;
        int rc = 0;
        if (c.how == kIdentity) {
            rc = SearchByIdentity(c.searched, found);
        } else {
            int32_t number = c.searched;
            OdString name(("s" + std::to_string(c.searched)).c_str());
            OdSrchSpec value = c.how == kByNumber ? OdSrchSpec{OdT_LONG, &number, 1}
                                                  : OdSrchSpec{OdT_STRING, &name, 1};
            uint16_t count = 1;
            rc = bucket->SearchGet(cursor, IndexId(c.how == kByNumber ? "byNumber" : "byName"),
                                   &value, 1, count, 8, 1, &found, nullptr, nullptr, nullptr);
        }
        EXPECT_EQ(rc, c.result);
        if (rc != 0) {
            EXPECT_EQ(found.GetObjId(), OdObjId());
            EXPECT_EQ(Walk(), (std::vector<int>{0, 1, 90, 8, 9}));
            continue;
        }
        EXPECT_EQ(numberOf[Key(found)], c.searched);
        EXPECT_EQ(Seek(0, 1), c.searched);
        EXPECT_EQ(Seek(1, 1), c.next);
        EXPECT_EQ(Seek(-1, 1), c.previous);
    }
}

TEST_F(BucketFilterTest, FilterWithoutQueryOrCursorIsRefused) {
    OdRef ref;
    unsigned short sorts = 0;
    OdQuery q = NewQuery();
    AtLeast3(q, true);
    EXPECT_EQ(bucket->SetFilter(nullptr, OdClassId(200, 1), &q, OdClassId(200, 1), sorts, 0),
              OdERR_BUCKET_INTERNAL);
    EXPECT_EQ(bucket->StepFiltered(cursor, 0, 0, ref, nullptr), OdERR_BUCKET_ILLEGAL_CALL);
}

}  // namespace
