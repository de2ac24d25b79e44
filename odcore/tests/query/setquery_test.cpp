// Queries over object sets of stored panels and routes held in memory: filtering in place and
// into result sets, sort members, the checks at the start, the trace, sub-queries over lazy
// references decided in the buckets, and the run-time-typed object set.

#include <odcore/odexceptmgr.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>
#include <odcore/odlockspec.h>
#include <odcore/odqlist.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>

#include <odsys/smp_io.h>

#include "../storage/objectstoretest.h"
#include "indextest.h"
#include "setquerytest.h"

#include <memory>
#include <string>
#include <vector>

namespace {

const OdClassId kPanel(160, 1);
const OdClassId kRoute(162, 1);
constexpr uint16_t kHeight = 0;
constexpr uint16_t kAnchor = 1;

// Answers the database's action events as told and counts them.
class Interrupter : public OdCallback {
public:
    // Counts the call even when the answer breaks the query off; a non-zero answer does so.
    int Starting() {
        ++starts;
        return startAnswer;
    }
    int Terminated() {
        ++terminations;
        return terminateAnswer;
    }
    int startAnswer = 0;
    int terminateAnswer = 0;
    int starts = 0;
    int terminations = 0;
};

class SetQueryTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
    }
    // The held panels and routes are released before the database goes away. The trace level
    // belongs to the process and not to the fixture, so -1 resets it for the next test.
    void TearDown() override {
        for (OdObject* object : held) object->Forget();
        held.clear();
        OdSetQueryTraceLevel(-1);
        ObjectStoreTest::TearDown();
    }
    // A stored panel, held by the test.
    Panel* StoredPanel(int32_t height) {
        held.push_back(setquerytest::StorePanel(base, height));
        return static_cast<Panel*>(held.back());
    }
    // Stores a new panel for each height and appends it in the given order. These panels are then
    // the last entries of held, which the lock test uses to find them.
    std::unique_ptr<OdGenObjectSet> PanelSet(const std::vector<int32_t>& heights) {
        auto set = std::make_unique<OdGenObjectSet>(&kPanel, &kPanel, OdINDIRECT, OdLSET, &base, 0);
        for (int32_t h : heights) EXPECT_EQ(set->Append(StoredPanel(h)), 0);
        return set;
    }
    static std::vector<int32_t> Heights(OdObjectSet& set) {
        return setquerytest::MemberValues(set, &Panel::height);
    }
    // Adds one comparison at the current place of the prefix query, so its order among the calls
    // matters once an operator has been set. It returns void because ASSERT needs that.
    static void Height(OdQuery& q, int32_t value, uint16_t op) {
        ASSERT_EQ(q.PutMember(kPanel, kHeight, OdT_LONG, 1, &value, op, 1, 0), 0);
    }

    std::vector<OdObject*> held;
};

TEST_F(SetQueryTest, TheMatchesReplaceTheSetOrJoinTheResultSet) {
    struct Case {
        const char* what;
        bool withResult;
        std::vector<int32_t> resultBefore;  // members the result set holds already
        std::vector<int32_t> expectedReceiver;
    };
    // The limit is 4, so 3 drops out and 7, 12, 5 keep their order. The 1 already in the result
    // set stays although it would not match: the query adds to that set and does not filter it.
    const Case cases[] = {
        {"no result set: reduced in place", false, {}, {7, 12, 5}},
        {"an empty result set is filled", true, {}, {7, 12, 5}},
        {"a result set with members gets the matches after them", true, {1}, {1, 7, 12, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto set = PanelSet({3, 7, 12, 5});
        auto result = PanelSet(c.resultBefore);
        OdQuery q(&base, OdQUERY_PREFIX);
        Height(q, 4, OdCMPOP_GREATER);
        EXPECT_EQ(set->Query(&q, c.withResult ? result.get() : nullptr, nullptr, nullptr), 0);
        if (c.withResult) {
            EXPECT_EQ(Heights(*result), c.expectedReceiver);
            EXPECT_EQ(Heights(*set), (std::vector<int32_t>{3, 7, 12, 5})) << "the source stays";
        } else {
            EXPECT_EQ(Heights(*set), c.expectedReceiver);
        }
    }
}

TEST_F(SetQueryTest, SortMembersOrderTheMatches) {
    struct Case {
        const char* what;
        OdSortOp order;
        bool withResult;
        std::vector<int32_t> expected;
    };
    // From 12, 3, 40, 5 and 7 the limit of 4 removes 3. An order of 0 sorts ascending and 1
    // descending, whether the matches stay in the set or go to a result set.
    const Case cases[] = {
        {"ascending in place", 0, false, {5, 7, 12, 40}},
        {"descending in place", 1, false, {40, 12, 7, 5}},
        {"descending into a result set", 1, true, {40, 12, 7, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto set = PanelSet({12, 3, 40, 5, 7});
        auto result = PanelSet({});
        OdQuery q(&base, OdQUERY_PREFIX);
        ASSERT_EQ(q.SetBoolOp(OdBOOL_AND), 0);
        ASSERT_EQ(q.PutSortMember(kPanel, kHeight, OdT_LONG, 1, c.order, -1, -1, 0), 0);
        Height(q, 4, OdCMPOP_GREATER);
        OdObjectSet* receiver = c.withResult ? result.get() : set.get();
        EXPECT_EQ(set->Query(&q, c.withResult ? result.get() : nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(Heights(*receiver), c.expected);
    }
}

TEST_F(SetQueryTest, AHashedSetKeepsEveryMatchWhenSorted) {
    auto set = std::make_unique<OdGenObjectSet>(&kPanel, &kPanel, OdINDIRECT, OdHSET, &base, 0);
    for (int32_t h : {9, 2, 6}) ASSERT_EQ(set->Append(StoredPanel(h)), 0);
    OdQuery q(&base, OdQUERY_PREFIX);
    // A sort member without any comparison rejects nothing, so all three panels must come back.
    // Only their number is checked, because a hashed set does not promise an order.
    ASSERT_EQ(q.PutSortMember(kPanel, kHeight, OdT_LONG, 1, 0, -1, -1, 0), 0);
    EXPECT_EQ(set->Query(&q, nullptr, nullptr, nullptr), 0);
    std::vector<int32_t> heights = Heights(*set);
    EXPECT_EQ(heights.size(), 3u) << "no member may be lost while the set is rebuilt";
}

TEST_F(SetQueryTest, SortMembersInOneBranchOfAnOrLeaveEverythingAsItWas) {
    auto set = PanelSet({3, 7, 12});
    auto result = PanelSet({1});
    OdQuery q(&base, OdQUERY_PREFIX);
    // The calls build OR(AND(sort, height > 10), height < 5), so the sort member applies to one
    // branch only. Such a query is refused with -2104. Had it run, 12 and 3 would have matched, so
    // an unchanged set of three shows that nothing was done.
    ASSERT_EQ(q.SetBoolOp(OdBOOL_OR), 0);
    ASSERT_EQ(q.SetBoolOp(OdBOOL_AND), 0);
    ASSERT_EQ(q.PutSortMember(kPanel, kHeight, OdT_LONG, 1, 0, -1, -1, 0), 0);
    Height(q, 10, OdCMPOP_GREATER);
    Height(q, 5, OdCMPOP_LESS);
    // The cast gives both entries of the list the same type, which the loop needs to deduce it.
    for (OdGenObjectSet* receiver : {static_cast<OdGenObjectSet*>(nullptr), result.get()}) {
        SCOPED_TRACE(receiver ? "with result set" : "in place");
        EXPECT_EQ(set->Query(&q, receiver, nullptr, nullptr), -2104);
        EXPECT_EQ(Heights(*set), (std::vector<int32_t>{3, 7, 12}));
        EXPECT_EQ(Heights(*result), (std::vector<int32_t>{1})) << "no unfiltered copy";
    }
}

TEST_F(SetQueryTest, TheChecksAtTheStart) {
    OdQuery q(&base, OdQUERY_PREFIX);
    Height(q, 0, OdCMPOP_GREATER);

    // An empty set: 0, and a result set without database is only assigned.
    auto empty = PanelSet({});
    OdGenObjectSet unassigned(&kPanel, &kPanel, OdINDIRECT, OdLSET, nullptr, 0);
    // Even with nothing to test, the result set takes over the database of the queried set.
    EXPECT_EQ(empty->Query(&q, &unassigned, nullptr, nullptr), 0);
    EXPECT_EQ(unassigned.GetBase(), &base);
    EXPECT_EQ(unassigned.GetNum(), 0u);

    // No database.
    OdGenObjectSet loose(&kPanel, &kPanel, OdINDIRECT, OdLSET, nullptr, 0);
    // The set is empty as well, so the error shows that the missing database is found before the
    // emptiness.
    EXPECT_EQ(loose.Query(&q, nullptr, nullptr, nullptr), OdERR_NOT_ASSIGNED);

    // A result set of another transaction.
    auto set = PanelSet({3, 7});
    OdTransaction other;
    ASSERT_EQ(other.RegisterResource(&base, nullptr), 0);
    OdGenObjectSet foreign(&kPanel, &kPanel, OdINDIRECT, OdLSET, nullptr, 0);
    // The result set has the same database as the queried one, so the transaction is the only
    // difference and the reason for -4008. The refusal leaves both sets as they were.
    ASSERT_EQ(foreign._Assign(&base, &other), 0);
    EXPECT_EQ(set->Query(&q, &foreign, nullptr, nullptr), -4008);
    EXPECT_EQ(Heights(*set), (std::vector<int32_t>{3, 7}));
    EXPECT_EQ(foreign.GetNum(), 0u);
}

TEST_F(SetQueryTest, TheMatchesAreLockedAndTheNoLockModeCountsAsNoLock) {
    // The lock modes the object manager holds on a panel.
    auto locksOn = [&](OdObject* panel) {
        std::vector<uint16_t> modes;
        OdRef ref;
        panel->GetRef(ref);
        OdObjDesc* found = nullptr;
        // A failed search means that the lock manager knows nothing of the panel, which counts as
        // no locks. Otherwise the entries are read until LockAt returns null.
        if (base.GetAdmin()->GetLockManager()->SearchInfo(ref, found) != 0) return modes;
        OdObjectDesc* object = found->GetObjectDesc();
        for (int n = 0; OdLockListEntry* e = object->LockAt(n); ++n) modes.push_back(e->mode);
        return modes;
    };
    OdLockSpec write(OdLOCK_WRITE, OdFLAT);
    OdLockSpec noLock(OdLOCK_NONE, OdFLAT);
    OdWatchSpec noWatch;
    struct Case {
        const char* what;
        OdLockSpec* lock;
        OdWatchSpec* watch;
        bool locked;
    };
    // Specifications that ask for no lock and no watch must act like null pointers, so the first
    // two cases expect the same outcome.
    const Case cases[] = {
        {"no requests", nullptr, nullptr, false},
        {"mode 0x03F7 and watch mode 0", &noLock, &noWatch, false},
        {"a write lock", &write, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto set = PanelSet({3, 7, 12});
        // PanelSet has just added 3, 7 and 12 to the end of held: the third from the end is the
        // rejected 3, and the last two are the matches examined below.
        OdObject* rejected = held[held.size() - 3];
        OdQuery q(&base, OdQUERY_PREFIX);
        Height(q, 5, OdCMPOP_GREATER);
        EXPECT_EQ(set->Query(&q, nullptr, c.lock, c.watch), 0);
        EXPECT_EQ(Heights(*set), (std::vector<int32_t>{7, 12}));
        for (size_t i = held.size() - 2; i < held.size(); ++i) {
            const std::vector<uint16_t> modes = locksOn(held[i]);
            EXPECT_EQ(!modes.empty() && modes.front() == OdLOCK_WRITE, c.locked);
            if (c.locked) {
                // The write lock is given back here, so none is left on these panels when the next
                // case runs or the fixture tears down.
                EXPECT_EQ(held[i]->Unlock(&write), 0);
            }
        }
        EXPECT_TRUE(locksOn(rejected).empty()) << "a rejected member is not locked";
    }
}

TEST_F(SetQueryTest, ABreakAtTheStartOrEndIsAUserBreak) {
    OdExcMgr* manager = base.GetExcMgr();
    ASSERT_NE(manager, nullptr);
    struct Case {
        const char* what;
        int startAnswer;
        int terminateAnswer;
        std::vector<int32_t> expected;  // the set afterwards
    };
    // Both breaks return the same error, so the set tells them apart: a break at the start leaves
    // 3, 7, 12, while one at the end comes after the set was reduced to 7, 12.
    const Case cases[] = {
        {"ActionStarting breaks off: nothing happens", 1, 0, {3, 7, 12}},
        {"ActionTerminated breaks off: the work is done", 0, 1, {7, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Interrupter interrupter;
        interrupter.startAnswer = c.startAnswer;
        interrupter.terminateAnswer = c.terminateAnswer;
        manager->SetActionStarting(&interrupter,
                                   static_cast<OdCallbackPlainMember>(&Interrupter::Starting));
        manager->SetActionTerminated(
            &interrupter, static_cast<OdCallbackPlainMember>(&Interrupter::Terminated));
        auto set = PanelSet({3, 7, 12});
        OdQuery q(&base, OdQUERY_PREFIX);
        Height(q, 5, OdCMPOP_GREATER);
        EXPECT_EQ(set->Query(&q, nullptr, nullptr, nullptr), OdERR_USER_BREAK);
        EXPECT_EQ(Heights(*set), c.expected);
        EXPECT_EQ(interrupter.starts, 1);
        // The interrupter lives for one pass of the loop, so its callbacks are removed before it
        // is destroyed.
        manager->SetActionStarting(nullptr, static_cast<OdCallbackPlainMember>(nullptr));
        manager->SetActionTerminated(nullptr, static_cast<OdCallbackPlainMember>(nullptr));
    }
}

TEST_F(SetQueryTest, TheTraceCountsTheReceivingSet) {
    smp_io* console = GetConsole();
    ASSERT_NE(console, nullptr);
    struct Case {
        int16_t level;
        bool withResult;
        const char* line;  // expected in the trace, null: no count line
    };
    // Two of the three panels are above 5. In place the trace says 2; with a result set that
    // already held one member it says 3, because the whole receiving set is counted and not just
    // the new matches.
    const Case cases[] = {
        {0, false, nullptr},
        {1, false, "ObjectSet Query reduced to 2 results\n"},
        {1, true, "ObjectSet Query found 3 results\n"},
        {6, true, "ObjectSet Query append results ...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + (c.withResult ? " into a result set" : ""));
        auto set = PanelSet({3, 7, 12});
        auto result = PanelSet({1});
        OdQuery q(&base, OdQUERY_PREFIX);
        Height(q, 5, OdCMPOP_GREATER);
        OdSetQueryTraceLevel(c.level);
        CaptureSink sink;
        // The sink is in place only around the query, so it holds nothing but the query's output.
        // The return code is kept in a variable so that the console is restored before any check
        // can fail.
        _smp_io* previous = console->SetImplementation(&sink);
        const int rc = set->Query(&q, c.withResult ? result.get() : nullptr, nullptr, nullptr);
        console->SetImplementation(previous);
        EXPECT_EQ(rc, 0);
        if (c.line) {
            EXPECT_NE(sink.out.find(c.line), std::string::npos) << sink.out;
            EXPECT_NE(sink.out.find("optimized Tree :\n"), std::string::npos);
        } else {
            EXPECT_EQ(sink.out, "");
        }
    }
}

TEST_F(SetQueryTest, TheLevelIsReadOnceFromTheConfiguration) {
    Set("query", "3", {"debug"});
    // A level of -1 makes the next OdQueryTraceLevel read the configuration. The 3 found there is
    // then kept, so the later change to 0 has no effect until the level is reset to -1 again.
    OdSetQueryTraceLevel(-1);
    EXPECT_EQ(OdQueryTraceLevel(), 3);
    Set("query", "0", {"debug"});
    EXPECT_EQ(OdQueryTraceLevel(), 3) << "kept for the life of the process";
}

// Routes in memory whose anchors are lazy references to stored panels: the sub-query on the
// anchor's height is decided in the panels' bucket.
class SetSubQueryTest : public SetQueryTest {
protected:
    // The route is created but not stored; only its anchor is in the database. A null anchor
    // leaves the lazy reference unset.
    Route* RouteTo(int32_t number, Panel* anchor) {
        Route* r = New<Route>();
        r->number = number;
        if (anchor) r->anchor = anchor;
        held.push_back(r);
        return r;
    }
    // Routes whose anchor is higher than the height; with a minimum, the sub-query (evaluated
    // first) is combined with "number above minimum" by NXOR, which keeps its operands' order.
    void AnchorHigherThan(OdQuery& q, OdQuery& sub, int32_t height, const int32_t* minimum) {
        Height(sub, height, OdCMPOP_GREATER);
        if (minimum) {
            // The operator has to be put before the sub-query and the comparison, since the query
            // is in prefix form.
            ASSERT_EQ(q.SetBoolOp(OdBOOL_NXOR), 0);
        }
        ASSERT_EQ(q.PutSubQuery(kRoute, kAnchor, &sub, 1, 0, &kPanel), 0);
        if (minimum) {
            ASSERT_EQ(q.PutMember(kRoute, 0, OdT_LONG, 1, minimum, OdCMPOP_GREATER, 1, 0), 0);
        }
    }
    static std::vector<int32_t> Numbers(OdObjectSet& set) {
        return setquerytest::MemberValues(set, &Route::number);
    }
};

TEST_F(SetSubQueryTest, LazyReferencesAreDecidedInTheBucket) {
    OdGenObjectSet routes(&kRoute, &kRoute, OdINDIRECT, OdLSET, &base, 0);
    Panel* low = StoredPanel(2);
    Panel* high = StoredPanel(9);
    // Anchors of 9 pass the limit of 5 and the one of 2 fails. Route 3 has no anchor: it does not
    // match, but causes no warning either.
    for (auto [number, anchor] : std::vector<std::pair<int32_t, Panel*>>{
             {1, high}, {2, low}, {3, nullptr}, {4, high}})
        ASSERT_EQ(routes.Append(RouteTo(number, anchor)), 0);
    OdQuery q(&base, OdQUERY_PREFIX);
    OdQuery sub(&base, OdQUERY_PREFIX);
    AnchorHigherThan(q, sub, 5, nullptr);
    EXPECT_EQ(routes.Query(&q, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Numbers(routes), (std::vector<int32_t>{1, 4}));
}

TEST_F(SetSubQueryTest, ARejectedObjectsReferencesDoNotCountForItsSuccessor) {
    // Route 0 is rejected by its number after its anchor (high) was listed; route 5, which
    // takes its position, has a low anchor and must not match on route 0's reference. (The
    // merge pass takes comparisons of members as true: NXOR then answers the sub-query.)
    OdGenObjectSet routes(&kRoute, &kRoute, OdINDIRECT, OdLSET, &base, 0);
    Panel* low = StoredPanel(2);
    Panel* high = StoredPanel(9);
    ASSERT_EQ(routes.Append(RouteTo(0, high)), 0);
    ASSERT_EQ(routes.Append(RouteTo(5, low)), 0);
    ASSERT_EQ(routes.Append(RouteTo(6, high)), 0);
    OdQuery q(&base, OdQUERY_PREFIX);
    OdQuery sub(&base, OdQUERY_PREFIX);
    const int32_t minimum = 1;
    // With a minimum of 1, route 0 gives NXOR(true, false) and route 5 NXOR(false, true), so both
    // are rejected; route 6 gives NXOR(true, true) and stays. If route 0's reference still counted
    // at its position, route 5 would seem to have a high anchor and the result would be {5, 6}.
    AnchorHigherThan(q, sub, 5, &minimum);
    EXPECT_EQ(routes.Query(&q, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Numbers(routes), (std::vector<int32_t>{6}));
}

TEST_F(SetSubQueryTest, AnAnchorDeletedMeanwhileIsLeftOutWithAWarning) {
    OdGenObjectSet routes(&kRoute, &kRoute, OdINDIRECT, OdLSET, &base, 0);
    Panel* high = StoredPanel(9);
    // Both anchors have the height 9, so the deletion alone decides that route 2 is left out. Its
    // lazy reference still names the deleted panel, which leads to the warning 2017.
    Panel* gone = StoredPanel(9);
    ASSERT_EQ(routes.Append(RouteTo(1, high)), 0);
    ASSERT_EQ(routes.Append(RouteTo(2, gone)), 0);
    OdRef deleted = RefOf(gone);
    ASSERT_EQ(Mgr()->Delete(deleted, OdFLAT, &base), 0);
    OdQuery q(&base, OdQUERY_PREFIX);
    OdQuery sub(&base, OdQUERY_PREFIX);
    AnchorHigherThan(q, sub, 5, nullptr);
    EXPECT_EQ(routes.Query(&q, nullptr, nullptr, nullptr), 2017);
    EXPECT_EQ(Numbers(routes), (std::vector<int32_t>{1}));
}

TEST(GenObjectSetTest, TheClassIdsAreCopiedAndHandedOut) {
    const OdClassId classId(160, 1);
    const OdClassId descId(161, 2);
    // The two ids differ, so an exchange of class id and description id would be noticed. No
    // database is needed, because only the stored values are read back.
    OdGenObjectSet set(&classId, &descId, OdINDIRECT, OdLSET, nullptr, 4);
    EXPECT_EQ(*set.ClassIdPtr(), classId);
    EXPECT_EQ(*set.DescIdPtr(), descId);
    EXPECT_EQ(set.GetAccMethod(), OdINDIRECT);
    EXPECT_EQ(set.GetSetType(), OdLSET);
    // Null pointers are accepted for both ids; the class id then reads as the invalid one.
    OdGenObjectSet none(nullptr, nullptr, OdDIRECT, OdCSET, nullptr, 0);
    EXPECT_EQ(*none.ClassIdPtr(), *OdInvalidClassId());
}

}  // namespace
