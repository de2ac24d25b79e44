// The sub-query of a bucket over candidate references on a real data file: matches in candidate
// order or in sort order (ties by reference), a derived query class whose other candidates are
// never read, null and deleted candidates, a false tree, a user break, refused lists and traces.

#include <odcore/odcallback.h>
#include <odcore/odcompareobj.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odlockspec.h>
#include <odcore/odtransaction.h>

#include "bucketquerytest.h"

namespace {

// Records the progress reports and may ask to stop.
class Progress : public OdActionCallback {
public:
    // The value returned is read from cancel at the moment of the report, so a run that is to stop
    // still records the report at which it was asked to.
    int ActionPending(int value) override {
        reports.push_back(value);
        return cancel ? 1 : 0;
    }
    bool cancel = false;
    std::vector<int> reports;
};

// The three classes play fixed parts below: kSample owns the bucket in each run, kProbe is the
// derived class that narrows a query, and kStray lies outside that family.
const OdClassId kSample(200, 1);
const OdClassId kProbe(201, 1);
const OdClassId kStray(202, 1);

// Samples without indexes: the sub-query uses none.
class SubQueryTest : public BucketQueryTest {
protected:
    void SetUp() override {
        BucketQueryTest::SetUp();
        Open(false);
    }

    OdRef StoreSample(int32_t number, const char* name = "") { return Store(number, name, 0); }
    OdRef StoreProbe(int32_t number) { return Store(number, "", 0, true); }
    // The manager works on a copy, so the caller's reference stays as it was and can still be
    // handed in as a candidate for the deleted object.
    void Delete(const OdRef& ref) {
        OdRef copy(ref);
        ASSERT_EQ(base.GetMgr()->Delete(copy, OdFLAT, &base), 0);
    }
    // Inserting at the current count appends, so the list keeps the order of refs. The order tests
    // depend on that. The element size must be that of a reference, since SubQuery refuses other
    // lists.
    static OdLList Candidates(const std::vector<OdRef>& refs) {
        OdLList list(static_cast<uint16_t>(sizeof(OdRef)), 0, nullptr);
        for (const OdRef& r : refs) EXPECT_EQ(list.Insert(list.GetCount(), &r), 0);
        return list;
    }
    // Copies the result out in its own order, so one comparison of vectors checks the count, the
    // order and any duplicates together.
    static std::vector<OdRef> Refs(OdVArray& result) {
        std::vector<OdRef> refs;
        for (uint32_t i = 0; i < result.GetCount(); ++i) {
            OdRef ref;
            EXPECT_EQ(result.Get(i, &ref), 0);
            refs.push_back(ref);
        }
        return refs;
    }
    // "number > value".
    static void NumberAbove(OdQuery& q, int32_t value) { Long(q, 0, value, OdCMPOP_GREATER); }
    // The sub-query of the bucket of bucketClass for queryClass.
    int Run(const OdClassId& bucketClass, const OdClassId& queryClass, OdQuery& query,
            const std::vector<OdRef>& candidates, OdVArray& result) {
        // Without a bucket the answer is -1, which no test expects as a status, so a bad setup
        // shows up as a failed comparison. The query runs without a lock request; the lock test
        // calls SubQuery itself to pass one.
        OdLocalBucket* bucket = BucketOf(bucketClass.GetClass());
        if (!bucket) return -1;
        OdLList list = Candidates(candidates);
        OdClassId cls = bucketClass;
        OdClassId queried = queryClass;
        return bucket->SubQuery(list, cls, &query, queried, nullptr, nullptr, result);
    }

    // SubQuery appends to this list and does not empty it, so a test that runs more than one query
    // calls Clear between the runs unless the appending itself is under test.
    OdLList result{static_cast<uint16_t>(sizeof(OdRef)), 0, nullptr};
};

// Of 12, 3, 9 and 1 only 12 and 9 are above 5. The candidate c comes before b although it was
// stored later, so {c, b} can't be mistaken for reference order.
TEST_F(SubQueryTest, MatchesAreAppendedInCandidateOrderWithoutSortMembers) {
    const OdRef a = StoreSample(3), b = StoreSample(9), c = StoreSample(12), d = StoreSample(1);
    OdQuery q = NewQuery();
    NumberAbove(q, 5);
    EXPECT_EQ(Run(kSample, kSample, q, {c, a, b, d}, result), 0);
    EXPECT_EQ(Refs(result), (std::vector<OdRef>{c, b}));

    // A result list that holds references keeps them.
    EXPECT_EQ(Run(kSample, kSample, q, {b}, result), 0);
    // The second run adds b again behind the first two, so matches already in the list are not
    // looked up to avoid duplicates.
    EXPECT_EQ(Refs(result), (std::vector<OdRef>{c, b, b}));
}

TEST_F(SubQueryTest, SortMembersOrderTheMatchesAndTiesFollowTheReferences) {
    // Stored in this order, so the references ascend with it.
    const OdRef r1 = StoreSample(5, "b"), r2 = StoreSample(7, "a"), r3 = StoreSample(5, "c"),
                r4 = StoreSample(2, "a"), r5 = StoreSample(7, "B");
    struct Case {
        const char* name;
        uint16_t position;  // 0 number, 1 name
        char type;
        OdSortOp order;
        uint16_t flags;
        std::vector<OdRef> expected;
    };
    // The numbers are r1 5, r2 7, r3 5, r4 2, r5 7. Descending order turns the groups round to 7,
    // 5, 2, but inside a group the lower reference still comes first: r2 before r5, r1 before r3.
    // By character code "B" sorts ahead of both "a", hence r5 at the front of the name case.
    const Case cases[] = {
        {"number ascending", 0, OdT_LONG, 0, 0, {r4, r1, r3, r2, r5}},
        {"number descending", 0, OdT_LONG, 1, 0, {r2, r5, r1, r3, r4}},
        {"name by code", 1, OdT_STRING, 0, 0, {r5, r2, r4, r1, r3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdQuery q = NewQuery();
        // The query has a sort member and no condition, so all five candidates match and only
        // their order is judged.
        ASSERT_EQ(q.PutSortMember(kSample, c.position, c.type, 1, c.order, -1, -1, c.flags), 0);
        result.Clear();
        // Candidates from the last reference to the first: arrival order is never the answer.
        EXPECT_EQ(Run(kSample, kSample, q, {r5, r4, r3, r2, r1}, result), 0);
        EXPECT_EQ(Refs(result), c.expected);
    }

    // Under collation "B" sorts with "b", after both "a".
    OdQuery q = NewQuery();
    // The last argument is the flag that turns collation on; the cases above pass 0 there.
    ASSERT_EQ(q.PutSortMember(kSample, 1, OdT_STRING, 1, 0, -1, -1, 1), 0);
    result.Clear();
    EXPECT_EQ(Run(kSample, kSample, q, {r5, r4, r3, r2, r1}, result), 0);
    const std::vector<OdRef> got = Refs(result);
    // The size has to hold before got is indexed. Places 2 and 3 belong to "b" and "B", whose
    // order is left open here, so only the two "a" and the final "c" are pinned down.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ((std::vector<OdRef>{got[0], got[1]}), (std::vector<OdRef>{r2, r4}))
        << "the two \"a\" first, in reference order";
    EXPECT_EQ(got[4], r3);
}

// Five of the six candidates must drop out, for different reasons: plain (8) and pole (50) satisfy
// the condition but are no probes, gone and phantom can't be read, and dim is a probe but only 2.
// The status 0 is the proof that neither gone nor phantom was touched.
TEST_F(SubQueryTest, ADerivedQueryClassPassesOverOtherCandidatesWithoutReadingThem) {
    const OdRef plain = StoreSample(8), lit = StoreProbe(9), dim = StoreProbe(2);
    const OdRef pole = StoreStray(50);
    const OdRef gone = StoreSample(10);
    Delete(gone);
    // Never stored: reading it would give the warning 2017.
    const OdRef phantom(OdObjId(0, 999999), 0, kStray);
    OdQuery q = NewQuery();
    NumberAbove(q, 5);
    EXPECT_EQ(Run(kSample, kProbe, q, {plain, gone, lit, phantom, pole, dim}, result), 0)
        << "nothing outside the family of the query class was read";
    EXPECT_EQ(Refs(result), (std::vector<OdRef>{lit}));

    // A query class that is not derived from the bucket's class restricts nothing: every
    // candidate is read, the deleted one gives its warning.
    result.Clear();
    // With kStray as the query class plain is now a match as well, because 8 is above 5 and no
    // candidate is passed over for its class.
    OdQuery q2 = NewQuery();
    NumberAbove(q2, 5);
    EXPECT_EQ(Run(kSample, kStray, q2, {plain, gone, lit}, result), 2017);
    EXPECT_EQ(Refs(result), (std::vector<OdRef>{plain, lit}));
}

TEST_F(SubQueryTest, NullAndDeletedCandidatesGiveTheWarningAndTheOthersAreStillJudged) {
    const OdRef a = StoreSample(7), b = StoreSample(8), gone = StoreSample(9);
    Delete(gone);
    struct Case {
        const char* name;
        std::vector<OdRef> candidates;
        int status;
        std::vector<OdRef> expected;
    };
    // Both a (7) and b (8) satisfy the condition, so a candidate lacking from the result was lost
    // in reading and not in judging. The null class case uses the object id of a, which is stored:
    // the id alone is not enough to reach the object.
    const Case cases[] = {
        {"empty list", {}, 0, {}},
        {"null reference", {a, OdRef(), b}, 2017, {a, b}},
        {"null class", {OdRef(a.GetObjId(), 0, OdClassId(0, 0)), b}, 2017, {b}},
        {"deleted", {gone, a}, 2017, {a}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdQuery q = NewQuery();
        NumberAbove(q, 5);
        result.Clear();
        EXPECT_EQ(Run(kSample, kSample, q, c.candidates, result), c.status);
        EXPECT_EQ(Refs(result), c.expected);
    }
}

// Candidates are read under the caller's lock request: one locked by another transaction is
// left out with the warning 2041, and the candidates after it are still judged.
TEST_F(SubQueryTest, ACandidateLockedByAnotherTransactionIsLeftOutAsLocked) {
    const OdRef a = StoreSample(7), held = StoreSample(8), b = StoreSample(9);
    OdTransaction other;
    ASSERT_EQ(other.RegisterResource(&base, nullptr), 0);
    OdObject* object = nullptr;
    // The write lock must belong to the other transaction, so that one is made current just for
    // the Get. The previous transaction is kept and put back before the query runs, or the query
    // would meet its own lock.
    OdTransaction* own = base.SetOwnTransaction(&other);
    {
        OdLockSpec write(OdLOCK_WRITE, OdFLAT);
        OdRef copy(held);
        ASSERT_EQ(base.GetMgr()->Get(object, copy, &base, &write, nullptr), 0);
    }
    base.SetOwnTransaction(own);

    OdLocalBucket* bucket = BucketOf(kSample.GetClass());
    ASSERT_NE(bucket, nullptr);
    struct Case {
        const char* name;
        bool sorted;
    };
    // The sorted and the unsorted query must both leave out the locked candidate, so each is run
    // with the same three candidates.
    for (const Case& c : {Case{"unsorted", false}, Case{"sorted", true}}) {
        SCOPED_TRACE(c.name);
        OdQuery q = NewQuery();
        if (c.sorted) {
            // The condition and the sort member are two parts of one query here, so they are
            // joined with AND before either is put in.
            ASSERT_EQ(q.SetBoolOp(OdBOOL_AND), 0);
            NumberAbove(q, 5);
            SortBy(q, 0, OdT_LONG, 1);
        } else {
            NumberAbove(q, 5);
        }
        // The locked candidate stands in the middle and its 8 would match. Finding b in the result
        // shows that the run went on after the warning; in the sorted case 9 comes before 7, as
        // the order is descending.
        OdLList candidates = Candidates({a, held, b});
        OdClassId cls = kSample, queried = kSample;
        OdLockSpec read(OdLOCK_READ, OdFLAT);
        result.Clear();
        EXPECT_EQ(bucket->SubQuery(candidates, cls, &q, queried, &read, nullptr, result),
                  OdWARN_LOCKED_OBJECTS);
        EXPECT_EQ(Refs(result), c.sorted ? (std::vector<OdRef>{b, a}) : (std::vector<OdRef>{a, b}));
    }

    // The object was read under the other transaction, so it is released with that one current
    // again, and only then is the database deregistered from it.
    own = base.SetOwnTransaction(&other);
    object->Forget();
    base.SetOwnTransaction(own);
    other.DeregisterResource(&base);
}

// Reading either of the two references to the deleted object would turn the status into 2017, so 0
// together with an empty result means the constant settled the query.
TEST_F(SubQueryTest, AFalseTreeReadsNothing) {
    const OdRef gone = StoreSample(9);
    Delete(gone);
    OdQuery q = NewQuery();
    ASSERT_EQ(q.SetConstant(0), 0);
    EXPECT_EQ(Run(kSample, kSample, q, {gone, gone}, result), 0) << "the deleted object was not read";
    EXPECT_EQ(result.GetCount(), 0u);
}

TEST_F(SubQueryTest, ABreakAtTheFirstReportEndsTheQueryWithNothingDelivered) {
    const OdRef a = StoreSample(7), b = StoreSample(8);
    Progress progress;
    // The callback is a local object registered with the database's exception manager. It has to
    // be taken out again at the end of the test, before progress goes out of scope.
    base.GetExcMgr()->SetActionCallback(&progress);
    struct Case {
        const char* name;
        bool sorted;
    };
    for (const Case& c : {Case{"unsorted", false}, Case{"sorted", true}}) {
        SCOPED_TRACE(c.name);
        OdQuery q = NewQuery();
        if (c.sorted)
            ASSERT_EQ(q.PutSortMember(kSample, 0, OdT_LONG, 1, 0, -1, -1, 0), 0);
        else
            NumberAbove(q, 5);
        // Both candidates would match in either form, so the empty result comes from the break
        // alone. The single report of 0 shows that nothing went on after the request to stop.
        progress.cancel = true;
        progress.reports.clear();
        result.Clear();
        EXPECT_EQ(Run(kSample, kSample, q, {a, b}, result), OdERR_USER_BREAK);
        EXPECT_EQ(result.GetCount(), 0u);
        EXPECT_EQ(progress.reports, (std::vector<int>{0}));
    }
    // Without a break the reports run through the first half: 0 and 25 for two candidates.
    progress.cancel = false;
    // The recorder still holds the 0 of the cancelled run and must be emptied before the next list
    // of reports is compared.
    progress.reports.clear();
    OdQuery q = NewQuery();
    NumberAbove(q, 5);
    result.Clear();
    EXPECT_EQ(Run(kSample, kSample, q, {a, b}, result), 0);
    EXPECT_EQ(progress.reports, (std::vector<int>{0, 25}));
    base.GetExcMgr()->SetActionCallback(nullptr);
}

TEST_F(SubQueryTest, ListsThatDoNotHoldReferencesAndAMissingQueryAreRefused) {
    const OdRef a = StoreSample(7);
    OdLocalBucket* bucket = BucketOf(kSample.GetClass());
    ASSERT_NE(bucket, nullptr);
    OdClassId cls = kSample, queried = kSample;
    OdQuery q = NewQuery();
    NumberAbove(q, 5);
    OdLList candidates = Candidates({a});
    // A list of two-byte numbers has the wrong element size for references. It is offered first as
    // the candidates and then as the result, and its count of 1 afterwards shows that the refused
    // call added nothing to it.
    OdLList shorts(static_cast<uint16_t>(sizeof(int16_t)), 0, nullptr);
    const int16_t seven = 7;
    ASSERT_EQ(shorts.Insert(0, &seven), 0);
    EXPECT_EQ(bucket->SubQuery(shorts, cls, &q, queried, nullptr, nullptr, result),
              OdERR_ILLEGAL_PARAM);
    EXPECT_EQ(bucket->SubQuery(candidates, cls, &q, queried, nullptr, nullptr, shorts),
              OdERR_ILLEGAL_PARAM);
    EXPECT_EQ(shorts.GetCount(), 1u);
    EXPECT_EQ(bucket->SubQuery(candidates, cls, nullptr, queried, nullptr, nullptr, result),
              OdERR_ILLEGAL_PARAM);
    EXPECT_EQ(result.GetCount(), 0u);
}

TEST_F(SubQueryTest, TheTreesAreTracedAtTheirLevels) {
    const OdRef a = StoreSample(7);
    struct Case {
        const char* level;
        bool before;
        bool optimised;
    };
    // Level 0 prints neither tree, level 1 only the optimised one, and level 2 also the tree as it
    // was before that step.
    const Case cases[] = {{"0", false, false}, {"1", false, true}, {"2", true, true}};
    Capture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        SetDebugLevel(c.level);
        OdQuery q = NewQuery();
        NumberAbove(q, 5);
        result.Clear();
        // The captured output grows from run to run, so it is emptied; otherwise the text of an
        // earlier level could satisfy the search for this one.
        sink.out.clear();
        EXPECT_EQ(Run(kSample, kSample, q, {a}, result), 0);
        EXPECT_EQ(sink.out.find("QueryTree :\n") != std::string::npos, c.before) << sink.out;
        EXPECT_EQ(sink.out.find("optimized Tree :\n") != std::string::npos, c.optimised);
    }
}

}  // namespace
