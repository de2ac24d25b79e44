// The bucket query over stored objects, index road: results equal to a brute-force filter and to
// the sequential road over many objects, the sibling rule, trees answered by one index, OR with
// an unindexed branch, empty indexes, a walk that meets objects twice, locks of results decided
// without reading, and objects that leave the extent while the query runs.
#include <odcore/odadmin.h>
#include <odcore/odexcept.h>
#include <odcore/odderivedlist.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odindexmp.h>
#include <odcore/odlockspec.h>
#include <odcore/odqplan.h>
#include <odcore/odtransaction.h>

#include <cstdio>

#include "bucketquerytest.h"

namespace {

using samples::kFree;
using samples::kName;
using samples::kNameCopy;
using samples::kNumber;
using samples::kNumberCopy;
using samples::Stored;

// Pads to four digits, so string order equals numeric order: "k0990" < "k0991" just as 990 < 991.
// The string ranges below rely on this for numbers up to 9999.
std::string NameOf(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "k%04d", i);
    return text;
}

// A condition asked once through the indexed members and once through their unindexed copies.
struct Condition {
    const char* name;
    // Called once with indexed true and once with false on a fresh query; it must put the same
    // condition to either member.
    std::function<void(OdQuery&, bool indexed)> write;
    // The same condition in plain C++ over the stored values. The two must agree exactly, bounds
    // included, since the expected result is computed from this one alone.
    std::function<bool(const Stored&)> accept;
    uint16_t sortPosition = 0xFFFF;  // a sort member: position in Sample, ascending
};

// Many objects: stores cost about half a millisecond each under the sanitizers, so the test keeps
// to a few thousand; the query benchmark runs the same kinds of queries over 10^5 objects.
class ManyObjectsTest : public BucketQueryTest {
protected:
    // Two full rounds of modulo 1000. As 7 and 13 share no factor with 1000, each number and each
    // name occurs exactly twice: number 417 comes from i = 631 and i = 1631. Objects i and i +
    // 1000 agree in every member, so sorted results always contain ties.
    static constexpr int kObjects = 2000;
    void SetUp() override {
        BucketQueryTest::SetUp();
        Open();
        // Numbers 0..999 (20 objects each), names of 1000 kinds in another order, free 0..99;
        // every tenth object a probe.
        for (int i = 0; i < kObjects; ++i)
            Store((i * 7) % 1000, NameOf((i * 13) % 1000), i % 100, i % 10 == 3);
    }
    static uint16_t Num(bool indexed) { return indexed ? kNumber : kNumberCopy; }
    static uint16_t Nam(bool indexed) { return indexed ? kName : kNameCopy; }

    // Filters the stored values by hand, then runs the query on both roads and compares each
    // result with that filter. Class 200 counts every object; any other class counts the probes
    // only, so the accept function of a condition need not know about classes. Without a sort
    // member only the identities matter; with one, the order is checked too.
    void Check(const Condition& c, uint16_t queryClass = 200) {
        std::vector<OdRef> expected = Expected([&](const Stored& s) {
            return c.accept(s) && (queryClass == 200 || s.probe);
        });
        for (bool indexed : {true, false}) {
            SCOPED_TRACE(indexed ? "index road" : "sequential road");
            OdQuery q = NewQuery();
            c.write(q, indexed);
            std::vector<OdRef> found;
            // A failed assertion leaves Check only: the sequential pass of this condition is
            // skipped, but the caller's loop goes on with the next condition.
            ASSERT_EQ(Run(q, found, queryClass), 0);
            if (c.sortPosition == 0xFFFF) {
                EXPECT_EQ(Ids(found), Ids(expected));
                continue;
            }
            // Must come before the loop below, which uses one index for both vectors.
            ASSERT_EQ(found.size(), expected.size());
            std::vector<Stored> sorted;
            for (const Stored& s : stored)
                if (c.accept(s) && (queryClass == 200 || s.probe)) sorted.push_back(s);
            // Builds the wanted order from the values themselves. Any sort position that is not
            // one of the two number members is taken as a sort by name.
            std::stable_sort(sorted.begin(), sorted.end(), [&](const Stored& a, const Stored& b) {
                return c.sortPosition == kNumberCopy || c.sortPosition == kNumber
                           ? a.number < b.number
                           : a.name < b.name;
            });
            for (size_t i = 0; i < found.size(); ++i) {
                const Stored& want = sorted[i];
                // The result holds references only, so the object's values are looked up by its
                // identity in the list of what was stored.
                const auto at = std::find_if(stored.begin(), stored.end(), [&](const Stored& s) {
                    return s.ref.GetObjId() == found[i].GetObjId();
                });
                ASSERT_NE(at, stored.end());
                if (c.sortPosition == kNumberCopy || c.sortPosition == kNumber) {
                    // Compares the values and not the identities: two objects share each number,
                    // and which of them comes first is left open here.
                    ASSERT_EQ(at->number, want.number) << i;
                } else {
                    ASSERT_EQ(at->name, want.name) << i;
                }
            }
        }
    }
};

// Each condition stands twice, as a query and as a plain filter, and Check compares the two on
// both roads. Only members written through Num or Nam change between the roads; a condition on
// kFree is the same on both.
TEST_F(ManyObjectsTest, BothRoadsReturnExactlyTheBruteForceMatches) {
    const Condition conditions[] = {
        {"equal int", [](OdQuery& q, bool x) { Long(q, Num(x), 417, OdCMPOP_EQUAL); },
         [](const Stored& s) { return s.number == 417; }},
        {"int range",
         [](OdQuery& q, bool x) {
             q.SetBoolOp(OdBOOL_AND);
             // The lower bound is included and the upper one is not: numbers 100 to 129, 60
             // objects.
             Long(q, Num(x), 100, OdCMPOP_GREATER | OdCMPOP_EQUAL);
             Long(q, Num(x), 130, OdCMPOP_LESS);
         },
         [](const Stored& s) { return s.number >= 100 && s.number < 130; }},
        {"equal string", [](OdQuery& q, bool x) { Text(q, Nam(x), "k0512", OdCMPOP_EQUAL); },
         [](const Stored& s) { return s.name == "k0512"; }},
        {"string range", [](OdQuery& q, bool x) { Text(q, Nam(x), "k0990", OdCMPOP_GREATER); },
         [](const Stored& s) { return s.name > "k0990"; }},
        {"and of two indexes",
         [](OdQuery& q, bool x) {
             q.SetBoolOp(OdBOOL_AND);
             Long(q, Num(x), 500, OdCMPOP_LESS);
             Text(q, Nam(x), "k0900", OdCMPOP_GREATER);
         },
         [](const Stored& s) { return s.number < 500 && s.name > "k0900"; }},
        {"and with an unindexed member",
         [](OdQuery& q, bool x) {
             q.SetBoolOp(OdBOOL_AND);
             Long(q, Num(x), 20, OdCMPOP_LESS);
             // The index can narrow only the number; free has to be judged on the candidates.
             // Number 1 (i = 143) has free 43 and stays, number 2 (i = 286) has free 86 and goes;
             // 24 of the 40 candidates remain.
             Long(q, kFree, 50, OdCMPOP_LESS);
         },
         [](const Stored& s) { return s.number < 20 && s.free < 50; }},
        {"or of two indexes",
         [](OdQuery& q, bool x) {
             q.SetBoolOp(OdBOOL_OR);
             Long(q, Num(x), 7, OdCMPOP_EQUAL);
             // The branches meet different objects: number 7 at i = 1 and 1001, name "k0003" at i
             // = 231 and 1231. The result needs the union of the two, four objects.
             Text(q, Nam(x), "k0003", OdCMPOP_EQUAL);
         },
         [](const Stored& s) { return s.number == 7 || s.name == "k0003"; }},
        {"or with an unindexed branch",
         [](OdQuery& q, bool x) {
             q.SetBoolOp(OdBOOL_OR);
             Long(q, Num(x), 7, OdCMPOP_EQUAL);
             Long(q, kFree, 99, OdCMPOP_EQUAL);
         },
         [](const Stored& s) { return s.number == 7 || s.free == 99; }},
        {"overlapping ranges of one index",
         [](OdQuery& q, bool x) {
             q.SetBoolOp(OdBOOL_OR);
             Long(q, Num(x), 12, OdCMPOP_LESS);
             // Numbers 0 to 5 satisfy both branches, so their objects qualify twice, yet the
             // result must equal the plain filter number < 12, which is 24 objects.
             Long(q, Num(x), 5, OdCMPOP_LESS | OdCMPOP_EQUAL);
         },
         [](const Stored& s) { return s.number < 12; }},
        {"sorted by number",
         [](OdQuery& q, bool x) {
             q.SetBoolOp(OdBOOL_AND);
             Text(q, Nam(x), "k0980", OdCMPOP_GREATER);
             // The sort member is the unindexed copy on both roads; only the filter switches. The
             // sort position at the end of the entry makes Check compare the order as well.
             SortBy(q, kNumberCopy, OdT_LONG);
         },
         [](const Stored& s) { return s.name > "k0980"; }, kNumberCopy},
        {"sorted by name",
         [](OdQuery& q, bool x) {
             q.SetBoolOp(OdBOOL_AND);
             Long(q, Num(x), 30, OdCMPOP_LESS);
             SortBy(q, kNameCopy, OdT_STRING);
         },
         [](const Stored& s) { return s.number < 30; }, kNameCopy},
    };
    for (const Condition& c : conditions) {
        SCOPED_TRACE(c.name);
        Check(c);
    }
    SCOPED_TRACE("a derived-class restriction");
    // Picks the "int range" entry by its place in the array, so a condition inserted before it
    // changes what is tested. Of the numbers 100 to 129 only 101, 111 and 121 belong to probes,
    // which leaves 6 objects.
    Check(conditions[1], 201);
}

// Samples with the indexes of the fixture and a handful of objects, and a second transaction
// that can hold locks on them.
class IndexRoadTest : public BucketQueryTest {
protected:
    void SetUp() override {
        BucketQueryTest::SetUp();
        Open();
        ASSERT_EQ(other.RegisterResource(&base, nullptr), 0);
    }
    // Undoes SetUp in reverse: the other transaction must let go of its objects while the database
    // is still registered with it, and the fixture comes down last.
    void TearDown() override {
        Release();
        other.DeregisterResource(&base);
        BucketQueryTest::TearDown();
    }
    // The other transaction takes a write lock on the objects.
    void LockByOther(const std::vector<OdRef>& refs) {
        // The database works for one transaction at a time, so the other one is put in its place
        // for these reads and the previous one is put back at the end.
        OdTransaction* own = base.SetOwnTransaction(&other);
        for (const OdRef& r : refs) {
            OdLockSpec write(OdLOCK_WRITE, OdFLAT);
            OdRef ref(r);
            OdObject* object = nullptr;
            ASSERT_EQ(base.GetMgr()->Get(object, ref, &base, &write, nullptr), 0);
            held.push_back(object);
        }
        base.SetOwnTransaction(own);
    }
    // Forgets the objects under the transaction that fetched them. The list is emptied, so the
    // call from TearDown does nothing more after an earlier one.
    void Release() {
        OdTransaction* own = base.SetOwnTransaction(&other);
        for (OdObject* object : held) object->Forget();
        held.clear();
        base.SetOwnTransaction(own);
    }
    // Whether the other transaction can take a read lock on the object now.
    bool OtherCanLock(const OdRef& r) {
        OdTransaction* own = base.SetOwnTransaction(&other);
        OdLockSpec read(OdLOCK_READ, OdFLAT);
        OdRef ref(r);
        OdObject* object = nullptr;
        const int rc = base.GetMgr()->Get(object, ref, &base, &read, nullptr);
        // Only an object that was really delivered is unlocked and forgotten. Giving the lock back
        // at once keeps this check from changing the answer of a later one.
        if (object) {
            base.GetMgr()->Unlock(ref, &read);
            object->Forget();
        }
        base.SetOwnTransaction(own);
        return rc == 0;
    }
    // Runs the index road on the prepared plan of the query after giving the nodes the
    // optimiser dropped the weight 10 it keeps a node with, as it does for a full-text node.
    int RunKeepingNodes(OdQuery& q, std::vector<OdRef>& found, uint16_t queryClass = 200) {
        OdLocalBucket* bucket = BucketOf(200);
        if (!bucket) return -1;
        OdClassId working;
        OdMetaClass* classDesc = nullptr;
        OdDerivedList derived;
        uint16_t restricted = 0;
        int rc = bucket->PrepareQueryClasses(OdClassId(200, 1), OdClassId(queryClass, 1), working,
                                             classDesc, derived, restricted);
        if (rc != 0) return rc;
        OdQPlan plan;
        rc = bucket->PrepareQueryTree(&q, classDesc, plan);
        if (rc != 0 || !plan.root) return rc != 0 ? rc : -1;
        for (OdQPNode* node = plan.GetFirst(); node; node = node->GetNext())
            if (node->element && node->weight == 0) node->weight = 10;
        base.GetExcept()->Reset(0);  // a new action, as the query starts one
        int error = 0;
        OdLList list(sizeof(OdRef), 20, &error);
        // The derived classes are handed over only when the preparation reported a restriction;
        // otherwise the null pointer lets every class of the bucket count.
        rc = bucket->IndexedQuery(working, plan, nullptr, nullptr, restricted ? &derived : nullptr,
                                  list);
        found.clear();
        // The references are copied out whatever the walk returned, so a caller can look at the
        // result together with a warning.
        for (uint32_t i = 0; i < list.GetCount(); ++i) {
            OdRef ref;
            list.Get(i, &ref);
            found.push_back(ref);
        }
        return rc;
    }
    std::vector<OdRef> AllRefs() const {
        std::vector<OdRef> refs;
        for (const Stored& s : stored) refs.push_back(s.ref);
        return refs;
    }

    OdTransaction other;
    std::vector<OdObject*> held;
};

// The cheap condition leaves three candidates, and the name condition is then judged on their
// records instead of collecting 300 references from the second index. The trace proves it: one
// node is reported as ignored and three compares are counted.
TEST_F(IndexRoadTest, TheSiblingRuleChecksTheFewCandidatesInsteadOfWalkingADearIndex) {
    // number == 3 names 3 objects; name >= "a" names all 300.
    for (int i = 0; i < 300; ++i) Store(i < 3 ? 3 : 100 + i, "b" + std::to_string(i), i);
    Capture();
    SetDebugLevel("4");
    OdQuery q = NewQuery();
    q.SetBoolOp(OdBOOL_AND);
    Long(q, kNumber, 3, OdCMPOP_EQUAL);
    Text(q, kName, "a", OdCMPOP_GREATER | OdCMPOP_EQUAL);
    std::vector<OdRef> found;
    ASSERT_EQ(Run(q, found), 0);
    EXPECT_EQ(Ids(found), Ids(Expected([](const Stored& s) { return s.number == 3; })));
    EXPECT_NE(sink.out.find("ignored:"), std::string::npos) << sink.out;
    EXPECT_NE(sink.out.find("Query statistic : err = 0\n    compares    : 3 of 3\n"),
              std::string::npos)
        << sink.out;

    SetDebugLevel("1");
    // Without this the lines of the first run would still be in the sink and both checks below
    // would fail.
    sink.out.clear();
    ASSERT_EQ(Run(q, found), 0);
    EXPECT_EQ(sink.out.find("ignored:"), std::string::npos) << "traced above level 1 only";
    EXPECT_EQ(sink.out.find("Query statistic"), std::string::npos) << "traced above level 3 only";
}

// Number 4 belongs to i = 4, 14 and 24. The index alone decides these three, hence "0 of 3"
// compares, but the lock asked for must still be taken on each of them.
TEST_F(IndexRoadTest, ATreeOneIndexAnswersReadsNothingButLocksEveryResult) {
    for (int i = 0; i < 30; ++i) Store(i % 10, "c" + std::to_string(i), i);
    Capture();
    SetDebugLevel("4");
    OdLockSpec write(OdLOCK_WRITE, OdFLAT);
    OdQuery q = NewQuery();
    Long(q, kNumber, 4, OdCMPOP_EQUAL);
    std::vector<OdRef> found;
    ASSERT_EQ(Run(q, found, 200, 200, &write), 0);
    EXPECT_EQ(Ids(found), Ids(Expected([](const Stored& s) { return s.number == 4; })));
    EXPECT_NE(sink.out.find("compares    : 0 of 3\n"), std::string::npos) << sink.out;
    for (const Stored& s : stored) {
        SCOPED_TRACE(s.number);
        // The query's write lock shuts out a read lock of the other transaction on the three
        // results. The other 27 objects must stay free, so a query that locked more than its
        // results fails here too.
        EXPECT_EQ(OtherCanLock(s.ref), s.number != 4);
    }
}

TEST_F(IndexRoadTest, EmptyIndexesAnswerNothingWithoutReadingTheExtent) {
    // The objects are stored while the key maintenance drops every entry.
    OdIndexBucketAccess dropping = *OdBucketIndexAccess();
    // Reports success but adds no entry, so the objects are stored as usual while their indexes
    // stay empty.
    dropping.insertIndex = [](OdBucket*, int16_t, OdIndexDataStream&, OdIndexDataStream&) {
        return 0;
    };
    OdSetIndexBucketAccess(&dropping);
    for (int i = 0; i < 10; ++i) Store(i, "d" + std::to_string(i), i);
    // The standard access is back before the queries run; only the storing above was meant to lose
    // its entries.
    OdSetIndexBucketAccess(OdBucketIndexAccess());
    // Every object is write-locked elsewhere, so a result of 0 below shows that no record was read
    // under the read lock. The records would have matched: object 4 in the first case, objects 5
    // to 9 in the second.
    LockByOther(AllRefs());
    OdLockSpec read(OdLOCK_READ, OdFLAT);
    struct Case {
        const char* name;
        std::function<void(OdQuery&)> write;
    };
    const Case cases[] = {
        {"one index", [](OdQuery& q) { Long(q, kNumber, 4, OdCMPOP_EQUAL); }},
        {"two indexes",
         [](OdQuery& q) {
             q.SetBoolOp(OdBOOL_AND);
             Long(q, kNumber, 4, OdCMPOP_GREATER);
             Text(q, kName, "d", OdCMPOP_GREATER);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdQuery q = NewQuery();
        c.write(q);
        std::vector<OdRef> found;
        EXPECT_EQ(Run(q, found, 200, 200, &read), 0) << "a read would have met the locks (2041)";
        EXPECT_TRUE(found.empty());
    }
}

TEST_F(IndexRoadTest, AnEmptyIndexUnderAnOrLeavesTheOtherBranchItsObjects) {
    OdIndexBucketAccess dropping = *OdBucketIndexAccess();
    dropping.insertIndex = [](OdBucket*, int16_t, OdIndexDataStream&, OdIndexDataStream&) {
        return 0;
    };
    OdSetIndexBucketAccess(&dropping);
    for (int i = 0; i < 10; ++i) Store(i, "j" + std::to_string(i), i);
    OdSetIndexBucketAccess(OdBucketIndexAccess());
    OdQuery q = NewQuery();
    q.SetBoolOp(OdBOOL_OR);
    Long(q, kNumber, 4, OdCMPOP_EQUAL);
    Long(q, kFree, 6, OdCMPOP_GREATER);
    std::vector<OdRef> found;
    // Going through the prepared plan keeps the index node under the OR. The index yields nothing,
    // and the expected objects are 4, by its number, and 7, 8 and 9, by free.
    ASSERT_EQ(RunKeepingNodes(q, found), 0);
    // The scan judges the whole tree: the object the index misses is found by its record.
    EXPECT_EQ(Ids(found),
              Ids(Expected([](const Stored& s) { return s.number == 4 || s.free > 6; })));
}

TEST_F(IndexRoadTest, AnOrWithAnUnindexedBranchScansAndSaysSo) {
    for (int i = 0; i < 40; ++i) Store(i % 8, "e" + std::to_string(i), i);
    Capture();
    SetDebugLevel("2");
    OdQuery q = NewQuery();
    q.SetBoolOp(OdBOOL_OR);
    Long(q, kNumber, 2, OdCMPOP_EQUAL);
    Long(q, kFree, 30, OdCMPOP_GREATER);
    // One expectation for both roads: five objects have number 2, nine have free above 30, and
    // object 34 is in both groups, so 13 are expected.
    const auto expected =
        Ids(Expected([](const Stored& s) { return s.number == 2 || s.free > 30; }));
    std::vector<OdRef> found;
    // The optimiser drops the node of a B+-tree index under such an OR: the sequential road.
    ASSERT_EQ(Run(q, found), 0);
    EXPECT_EQ(Ids(found), expected);
    EXPECT_EQ(sink.out.find("sequential loop\n"), std::string::npos) << sink.out;
    // A node kept under it: the index result is combined with a scan of the extent.
    sink.out.clear();
    // Same query, but with the index node kept in the plan. The objects must be the same as
    // before; only the trace line tells that the other road was taken.
    ASSERT_EQ(RunKeepingNodes(q, found), 0);
    EXPECT_EQ(Ids(found), expected);
    EXPECT_NE(sink.out.find("sequential loop\n"), std::string::npos) << sink.out;
}

TEST_F(IndexRoadTest, AScanForADerivedClassKeepsToItsFamily) {
    for (int i = 0; i < 40; ++i) Store(i % 8, "h" + std::to_string(i), i, i % 3 == 0);
    OdQuery q = NewQuery();
    q.SetBoolOp(OdBOOL_OR);
    Long(q, kNumber, 2, OdCMPOP_EQUAL);
    Long(q, kFree, 30, OdCMPOP_GREATER);
    std::vector<OdRef> found;
    // Class 201 brings in the derived list, so the scan has to drop matches that are not probes:
    // of the 13 objects that satisfy the OR only 18, 33, 36 and 39 remain.
    ASSERT_EQ(RunKeepingNodes(q, found, 201), 0);
    EXPECT_EQ(Ids(found), Ids(Expected([](const Stored& s) {
                  return (s.number == 2 || s.free > 30) && s.probe;
              })));
}

TEST_F(IndexRoadTest, ADerivedClassQueryKeepsToItsFamilyOnTheIndexRoad) {
    for (int i = 0; i < 40; ++i) Store(i % 4, "f" + std::to_string(i), i, i % 3 == 0);
    OdQuery q = NewQuery();
    Long(q, kNumber, 1, OdCMPOP_EQUAL);
    std::vector<OdRef> found;
    // Ten objects have number 1, and 9, 21 and 33 of them are probes. The same query object then
    // runs for class 200 and must find all ten, so the restriction may not stick to it.
    ASSERT_EQ(Run(q, found, 201), 0);
    EXPECT_EQ(Ids(found), Ids(Expected([](const Stored& s) { return s.number == 1 && s.probe; })));
    ASSERT_EQ(Run(q, found, 200), 0);
    EXPECT_EQ(Ids(found), Ids(Expected([](const Stored& s) { return s.number == 1; })));
}

TEST_F(IndexRoadTest, ObjectsLeavingTheExtentWhileAScanRunsEndItNormally) {
    for (int i = 0; i < 30; ++i) Store(i % 5, "g" + std::to_string(i), i);
    // When the reports start again from below (the scan after the index walk), the last five
    // objects leave the extent.
    struct Remover : OdActionCallback {
        int ActionStarting() override { return 0; }
        int ActionPending(int value) override {
            // Within one pass the reports do not fall, so a smaller value marks the start of the
            // next pass. As last begins at -1, the first report is not taken for a restart.
            const bool restarted = value < last;
            last = value;
            if (restarted && !done && bucket) {
                // Needs at least five references, or the unsigned subtraction wraps; the test
                // stores 30.
                for (size_t i = refs.size() - 5; i < refs.size(); ++i) {
                    OdRef ref = refs[i];
                    // Takes the reference out of the extent only; the index entries stay, and the
                    // expected result below depends on that.
                    bucket->DeleteObjRef(ref);
                }
                done = true;
            }
            return 0;
        }
        int ActionTerminated() override { return 0; }
        OdBucket* bucket = nullptr;
        std::vector<OdRef> refs;
        int last = -1;
        bool done = false;
    } remover;
    // The bucket and the references are set before the callback is registered, as the callback
    // uses both.
    remover.bucket = BucketOf(200);
    remover.refs = AllRefs();
    base.GetExcMgr()->SetActionCallback(&remover);
    base.GetExcMgr()->SetPendingRate(1);
    OdQuery q = NewQuery();
    q.SetBoolOp(OdBOOL_OR);
    Long(q, kNumber, 1, OdCMPOP_EQUAL);
    Long(q, kFree, 20, OdCMPOP_GREATER);
    std::vector<OdRef> found;
    const int rc = RunKeepingNodes(q, found);
    // The callback is a local object, so it is taken out before it goes out of scope.
    base.GetExcMgr()->SetActionCallback(nullptr);
    // Makes sure the objects really left during the query; without a restarted report nothing
    // would have been tested.
    EXPECT_TRUE(remover.done);
    EXPECT_EQ(rc, 0);
    // The index still names the objects that left the extent; the scan no longer meets them.
    EXPECT_EQ(Ids(found), Ids(Expected([](const Stored& s) {
                  // Objects 25 to 29 left. Of these only 26 is still found, since its number 1 is
                  // in the index; 25, 27, 28 and 29 matched by free alone and are gone. Nine
                  // objects remain: 1, 6, 11, 16, 21, 22, 23, 24 and 26.
                  return s.number == 1 || (s.free > 20 && s.free < 25);
              })));
}

}  // namespace

namespace {

// The rights of every client on every class: a fixed word.
class FixedRights : public OdClassRightsSource {
public:
    explicit FixedRights(unsigned short rights) : rights(rights) {}
    // Gives the same word for whatever bucket and number it is asked about. The null query means
    // there is no condition to evaluate object by object.
    int Find(OdLocalBucket&, uint32_t, unsigned short& found, void*& query) override {
        found = rights;
        query = nullptr;
        return 0;
    }
    int Compute(OdLocalBucket&, uint32_t) override { return 0; }
    int Evaluate(OdLocalBucket&, void*, const OdRef&, unsigned short&) override { return 0; }
    unsigned short rights;
};

// With authorization on, an index answers only a user who may read the class.
TEST_F(IndexRoadTest, AnIndexAnswersNothingToAUserWithoutTheReadRight) {
    for (int i = 0; i < 30; ++i) Store(i % 10, "r" + std::to_string(i), i);
    // Switched on after the objects are stored, so the rights matter only to the queries below.
    ASSERT_EQ(base.GetAdmin()->SetAuthorizationEnabled(), 0);
    struct Case {
        const char* what;
        unsigned short rights;
        int result;
        size_t found;
    };
    // Number 4 names three objects. Without the read right the answer is empty and carries the
    // warning, although the index could name the objects without reading one.
    const Case cases[] = {
        {"read", OdRIGHT_READ, 0, 3},
        {"write and delete, no read", OdRIGHT_WRITE | OdRIGHT_DELETE, OdWARN_QUERY_INACCESSIBLE, 0},
        {"nothing", 0, OdWARN_QUERY_INACCESSIBLE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedRights rights(c.rights);
        // The source is a local of this round, so the previous one is put back before the round
        // ends. The checks in between are EXPECTs, which let the code reach that line even when
        // they fail.
        OdClassRightsSource* previous = OdSetClassRightsSource(&rights);
        OdQuery q = NewQuery();
        Long(q, kNumber, 4, OdCMPOP_EQUAL);
        std::vector<OdRef> found;
        EXPECT_EQ(Run(q, found), c.result);
        EXPECT_EQ(found.size(), c.found);
        OdSetClassRightsSource(previous);
    }
}

}  // namespace
