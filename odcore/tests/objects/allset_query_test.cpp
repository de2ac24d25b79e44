// Queries over the extent of Panel: what is delivered into sets of loaded objects, of lazy
// references and into containers, the progress the transfer reports, breaks, and the checks
// at the start.
#include <odcore/odbasiccontainer.h>
#include <odcore/odbslist.h>
#include <odcore/odbucket.h>
#include <odcore/odlockspec.h>
#include <odcore/odondset.h>
#include <odcore/odondemand.h>
#include <odcore/odquery.h>

#include <odbasics/odmempool.h>
#include <odtypes/odidxbounds.h>

#include <algorithm>
#include <memory>
#include <set>

#include "../query/setquerytest.h"
#include "allsettest.h"

namespace {

using allsettest::ActionRecorder;
using allsettest::AllSetTest;
using allsettest::PanelAllSet;

// Runs queries over stored panels and checks three things together: what arrives in the target,
// which code comes back, and which action events a recorder sees. Panels get the heights 0, 1, 2
// and so on, a query asks for heights below a limit, and the target is a set of loaded objects, a
// set of lazy references or a plain container. Delivery is reported as the values 50 to 100, so
// the expected lists follow from the number of hits. The last tests put a rights source in place
// and switch authorization on, to see which objects are left out.
const OdClassId kPanel(160, 1);

// A result set whose set-wide lock and watch codes the test can set and read.
class CodedSet : public OdGenObjectSet {
public:
    // The codes live in the base class and are handed out by reference below, so a test can plant
    // a value before the query and compare it afterwards.
    explicit CodedSet(OdBase* base)
        : OdGenObjectSet(&kPanel, &kPanel, OdINDIRECT, OdLSET, base, 0) {}
    uint32_t& Locks() { return lockCode; }
    uint32_t& Watches() { return watchCode; }
};

class AllSetQueryTest : public AllSetTest {
protected:
    // Heights 0 .. count-1.
    void StoreHeights(int count) {
        std::vector<int32_t> heights;
        // Since heights run from 0 without gaps, a query for heights below n finds exactly n
        // panels as long as n is not above the count; a larger limit such as 1000 finds them all.
        for (int h = 0; h < count; ++h) heights.push_back(h);
        StorePanels(heights);
    }
    // The assertion needs a function returning void, and on failure it leaves only this helper,
    // not the test that called it.
    static void HeightBelow(OdQuery& q, int32_t value) {
        ASSERT_EQ(q.PutMember(kPanel, 0, OdT_LONG, 1, &value, OdCMPOP_LESS, 1, 0), 0);
    }
    std::unique_ptr<OdGenObjectSet> ResultSet(OdAccessMethod method) {
        return std::make_unique<OdGenObjectSet>(&kPanel, &kPanel, method, OdLSET, &base, 0);
    }
    // The lazy references a container query built are the caller's to destroy.
    static void DestroyReferences(OdBasicList& list) {
        std::unique_ptr<OdBasicIterator> it(list.Begin());
        // The references sit in the list's own nodes, so the destructor is called directly instead
        // of delete. It has to run before Clear, because afterwards the list no longer leads to
        // them.
        for (; it->NotDone(); it->Next()) static_cast<OdOnDemand*>(it->Current())->~OdOnDemand();
        list.Clear();
    }
    // Takes its argument by value, so the caller's vector keeps its order. Comparing sorted
    // heights leaves the tests independent of the order of delivery.
    static std::vector<int32_t> Sorted(std::vector<int32_t> values) {
        std::sort(values.begin(), values.end());
        return values;
    }
};

TEST_F(AllSetQueryTest, TheObjectsFoundJoinTheResultSet) {
    StoreHeights(8);
    PanelAllSet extent(&base);
    auto result = ResultSet(OdINDIRECT);
    OdQuery q(&base, OdQUERY_PREFIX);
    HeightBelow(q, 3);
    EXPECT_EQ(extent.Query(&q, result.get(), nullptr, nullptr), 0);
    EXPECT_EQ(Sorted(setquerytest::MemberValues(*result, &Panel::height)),
              (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(AllSetQueryTest, NothingFoundStillReportsTheWholeAction) {
    StoreHeights(3);
    ActionRecorder recorder;
    Record(recorder);
    PanelAllSet extent(&base);
    auto result = ResultSet(OdINDIRECT);
    OdQuery q(&base, OdQUERY_PREFIX);
    // No panel has a negative height, so nothing is transferred. The second half then shrinks to
    // its final 100, without the 50 that opens a transfer with hits.
    HeightBelow(q, -5);
    EXPECT_EQ(extent.Query(&q, result.get(), nullptr, nullptr), 0);
    EXPECT_EQ(result->GetNum(), 0u);
    ASSERT_GE(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events.front(), ActionRecorder::kStart);
    EXPECT_EQ(recorder.events.back(), ActionRecorder::kEnd);
    EXPECT_EQ(recorder.SecondHalf(), (std::vector<int>{100}));
}

TEST_F(AllSetQueryTest, TheTransferReportsEachValueOfTheSecondHalfOnce) {
    StoreHeights(100);
    std::vector<int> everyValue;
    // With 100 hits the value before reference i is 50 + i * 50 / 100 in whole numbers: references
    // 0 and 1 both give 50, 2 and 3 give 51. Each value comes up twice but may be reported only
    // once.
    for (int v = 50; v <= 100; ++v) everyValue.push_back(v);
    enum class Into { Container, Objects, References };
    struct Case {
        const char* what;
        Into into;
        // The reported value at which the recorder asks for a break; -1 never occurs as a value,
        // so those cases run to the end.
        int breakAt;
        std::vector<int> expected;
        // Checked in the broken case too: what joined before the break stays in the target.
        uint32_t delivered;
        int rc;
    };
    // The first 11 values are 50 to 60. The 100 is added because the closing report comes even
    // after a break, with the values between left out.
    std::vector<int> upTo60(everyValue.begin(), everyValue.begin() + 11);
    upTo60.push_back(100);
    const Case cases[] = {
        {"per reference into a container", Into::Container, -1, everyValue, 100, 0},
        // Loaded in batches of 20: once per batch.
        {"per batch into a set of objects", Into::Objects, -1, {50, 60, 70, 80, 90, 100}, 100, 0},
        // Lazy references join in runs, but the report still comes at every value.
        {"per reference into a set of lazy references", Into::References, -1, everyValue, 100, 0},
        // 60 is reached at the 21st reference: the 20 before it are in.
        {"a break among lazy references", Into::References, 60, upTo60, 20, -2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActionRecorder recorder;
        recorder.breakAt = c.breakAt;
        Record(recorder);
        PanelAllSet extent(&base);
        OdQuery q(&base, OdQUERY_PREFIX);
        HeightBelow(q, 1000);
        if (c.into == Into::Container) {
            // The pool's node size must fit an OdOnDemand, since the container form stores the
            // references themselves. The pool is declared before the list so that it is destroyed
            // after it.
            OdMemPool pool(OdBasicList::NodeSize(sizeof(OdOnDemand)));
            OdBasicList list(&pool);
            EXPECT_EQ(extent.Query(&q, static_cast<OdBasicContainer*>(&list), nullptr, nullptr), c.rc);
            EXPECT_EQ(list.GetNum(), c.delivered);
            DestroyReferences(list);
        } else if (c.into == Into::Objects) {
            auto result = ResultSet(OdINDIRECT);
            EXPECT_EQ(extent.Query(&q, result.get(), nullptr, nullptr), c.rc);
            EXPECT_EQ(result->GetNum(), c.delivered);
        } else {
            OdOnDemandSet result(OdLSET, &base, 0);
            EXPECT_EQ(extent.Query(&q, &result, nullptr, nullptr), c.rc);
            ASSERT_EQ(result.GetNum(), c.delivered);
            // Every one a different panel.
            std::set<int32_t> heights;
            for (uint32_t i = 0; i < result.GetNum(); ++i) {
                OdObject* obj = nullptr;
                ASSERT_EQ(result.Get(obj, static_cast<long>(i), OdSTART), 0);
                heights.insert(static_cast<Panel*>(obj)->height);
                // Each Get is paired with an Unget, whose result may be positive; only a negative
                // code counts as a failure.
                EXPECT_GE(result.Unget(obj), 0);
            }
            EXPECT_EQ(heights.size(), c.delivered);
        }
        EXPECT_EQ(recorder.SecondHalf(), c.expected);
        EXPECT_EQ(recorder.events.back(), ActionRecorder::kEnd);
    }
}

TEST_F(AllSetQueryTest, LoadedObjectsComeInBatchesOfTwenty) {
    StoreHeights(45);
    ActionRecorder recorder;
    Record(recorder);
    PanelAllSet extent(&base);
    auto result = ResultSet(OdINDIRECT);
    OdQuery q(&base, OdQUERY_PREFIX);
    HeightBelow(q, 1000);
    EXPECT_EQ(extent.Query(&q, result.get(), nullptr, nullptr), 0);
    EXPECT_EQ(result->GetNum(), 45u);
    // Batches start at 0, 20 and 40 of 45.
    EXPECT_EQ(recorder.SecondHalf(), (std::vector<int>{50, 72, 94, 100}));
}

TEST_F(AllSetQueryTest, ABreakEndsTheTransferButTheActionIsClosed) {
    StoreHeights(5);
    ActionRecorder recorder;
    // 50 is the first value of the transfer and is reported before the first batch joins, so the
    // result set must stay empty although all five panels match.
    recorder.breakAt = 50;
    Record(recorder);
    PanelAllSet extent(&base);
    auto result = ResultSet(OdINDIRECT);
    OdQuery q(&base, OdQUERY_PREFIX);
    HeightBelow(q, 1000);
    EXPECT_EQ(extent.Query(&q, result.get(), nullptr, nullptr), -2000);
    EXPECT_EQ(result->GetNum(), 0u);
    EXPECT_EQ(recorder.SecondHalf(), (std::vector<int>{50, 100}));
    EXPECT_EQ(recorder.Count(ActionRecorder::kEnd), 1);
}

TEST_F(AllSetQueryTest, AFailedStartOrBindingReportsNoAction) {
    StoreHeights(2);
    OdQuery q(&base, OdQUERY_PREFIX);
    HeightBelow(q, 1000);
    auto result = ResultSet(OdINDIRECT);

    // An extent without a database fails before any action could start, which gives a code of its
    // own, -2012, in contrast to the -2000 of a refused start below.
    PanelAllSet loose(nullptr);
    EXPECT_EQ(loose.Query(&q, result.get(), nullptr, nullptr), -2012);

    ActionRecorder recorder;
    // A refused start and a later break both return -2000. The difference is in the events: an
    // action that never opened must not report an end, while a broken one must.
    recorder.startAnswer = 1;
    Record(recorder);
    PanelAllSet extent(&base);
    EXPECT_EQ(extent.Query(&q, result.get(), nullptr, nullptr), -2000);
    EXPECT_EQ(recorder.Count(ActionRecorder::kEnd), 0);
    EXPECT_EQ(result->GetNum(), 0u);
}

TEST_F(AllSetQueryTest, AFailingQueryStillEndsTheAction) {
    StoreHeights(2);
    ActionRecorder recorder;
    Record(recorder);
    PanelAllSet extent(&base);
    auto result = ResultSet(OdINDIRECT);
    // The cast picks the overload, as a bare nullptr has no type to choose by. The missing query
    // is noticed only after the start was reported, so the end has to follow even on this error
    // path.
    EXPECT_EQ(extent.Query(static_cast<OdBasicQuery*>(nullptr), result.get(), nullptr, nullptr),
              -2002);
    EXPECT_EQ(recorder.Count(ActionRecorder::kStart), 1);
    EXPECT_EQ(recorder.Count(ActionRecorder::kEnd), 1);
}

TEST_F(AllSetQueryTest, TheQueryLeavesTheResultSetsCodesAsTheyWere) {
    StoreHeights(4);
    PanelAllSet extent(&base);
    OdQuery q(&base, OdQUERY_PREFIX);
    HeightBelow(q, 2);
    OdLockSpec read(OdLOCK_READ, OdFLAT);
    OdWatchSpec watch(1, OdFLAT);
    uint32_t readCode = 0;
    uint32_t watchCode = 0;
    // Encoding gives the numeric form a set keeps. The third case plants these codes in the set
    // beforehand, so a query that simply cleared the codes after its work would fail there, while
    // the first two cases would not notice.
    ASSERT_EQ(read.Encode(readCode), 0);
    ASSERT_EQ(watch.Encode(watchCode), 0);
    struct Case {
        const char* what;
        OdLockSpec lock;
        OdWatchSpec watch;
        uint32_t locks;    // the set's codes before and after
        uint32_t watches;
    };
    const Case cases[] = {
        {"no lock (0x3F7) and no watch (mode 0)", OdLockSpec(), OdWatchSpec(), 0, 0},
        {"a read lock and a watch", read, watch, 0, 0},
        {"the set holds the same lock and watch", read, watch, readCode, watchCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CodedSet result(&base);
        result.Locks() = c.locks;
        result.Watches() = c.watches;
        // Each round passes its own copies, so nothing the query does to a specification can reach
        // the table or a later case.
        OdLockSpec lock = c.lock;
        OdWatchSpec asked = c.watch;
        EXPECT_EQ(extent.Query(&q, &result, &lock, &asked), 0);
        EXPECT_EQ(result.GetNum(), 2u);
        EXPECT_EQ(result.Locks(), c.locks);
        EXPECT_EQ(result.Watches(), c.watches);
    }
}

TEST_F(AllSetQueryTest, AResultSetOfAnotherTransactionIsAcceptedWithTransactionsOnTheHandle) {
    // Transactions on the database handle: no current transaction per thread to mix up.
    ASSERT_EQ(Behaviour(), OdHANDLE_TRANSACTIONS);
    StoreHeights(2);
    OdTransaction other;
    ASSERT_EQ(other.RegisterResource(&base, nullptr), 0);
    // Built without a database and then bound by _Assign to the same base but to the other
    // transaction, so the transaction is the only thing that sets it apart from the extent.
    OdGenObjectSet foreign(&kPanel, &kPanel, OdINDIRECT, OdLSET, nullptr, 0);
    ASSERT_EQ(foreign._Assign(&base, &other), 0);
    PanelAllSet extent(&base);
    OdQuery q(&base, OdQUERY_PREFIX);
    HeightBelow(q, 1000);
    EXPECT_EQ(extent.Query(&q, &foreign, nullptr, nullptr), 0);
    EXPECT_EQ(foreign.GetNum(), 2u);
}

TEST_F(AllSetQueryTest, TheContainerFormAppendsLazyReferences) {
    StoreHeights(6);
    ActionRecorder recorder;
    Record(recorder);
    OdMemPool pool(OdBasicList::NodeSize(sizeof(OdOnDemand)));
    OdBasicList list(&pool);
    PanelAllSet extent(&base);
    OdQuery q(&base, OdQUERY_PREFIX);
    HeightBelow(q, 4);
    // The cast selects the container form of Query.
    EXPECT_EQ(extent.Query(&q, static_cast<OdBasicContainer*>(&list), nullptr, nullptr), 0);
    ASSERT_EQ(list.GetNum(), 4u);
    std::vector<int32_t> heights;
    std::unique_ptr<OdBasicIterator> it(list.Begin());
    for (; it->NotDone(); it->Next()) {
        auto* reference = static_cast<OdOnDemand*>(it->Current());
        OdObject* object = nullptr;
        ASSERT_EQ(reference->Get(object), 0);
        heights.push_back(static_cast<Panel*>(object)->height);
        object->Forget();
    }
    DestroyReferences(list);
    EXPECT_EQ(Sorted(heights), (std::vector<int32_t>{0, 1, 2, 3}));
    // Four hits give 50 + i * 50 / 4: 50, 62, 75 and 87 with the fractions dropped, then the
    // closing 100.
    EXPECT_EQ(recorder.SecondHalf(), (std::vector<int>{50, 62, 75, 87, 100}));
    EXPECT_EQ(recorder.events.back(), ActionRecorder::kEnd);
}

}  // namespace

// The rights of the user on every class: with or without the right to read.
class ClassRights : public OdClassRightsSource {
public:
    // Answers alike for every class. The null query says that no condition on single objects
    // applies, so the class right alone decides here.
    int Find(OdLocalBucket&, uint32_t, unsigned short& rights, void*& query) override {
        rights = OdRIGHT_WRITE | OdRIGHT_DELETE;
        if (readable) rights |= OdRIGHT_READ;
        query = nullptr;
        return 0;
    }
    int Compute(OdLocalBucket&, uint32_t) override { return 0; }
    int Evaluate(OdLocalBucket&, void*, const OdRef&, unsigned short&) override { return 0; }
    bool readable = true;
};

TEST_F(AllSetQueryTest, EveryFormDeliversObjectsOnlyWithTheRightToReadTheirClass) {
    ClassRights rights;
    // The source is installed by a free function and not on this database, so the previous one is
    // kept and put back at the end.
    OdClassRightsSource* previous = OdSetClassRightsSource(&rights);
    StoreHeights(6);
    ASSERT_EQ(base.GetAdmin()->SetAuthorizationEnabled(), 0);
    struct Case {
        const char* what;
        bool readable;
        int32_t below;  // the query: height below this (100: every object)
        std::vector<int32_t> delivered;
    };
    const Case cases[] = {{"readable, every object", true, 100, {0, 1, 2, 3, 4, 5}},
                          {"readable, a part", true, 3, {0, 1, 2}},
                          {"unreadable, every object", false, 100, {}},
                          {"unreadable, a part", false, 3, {}}};
    for (const Case& c : cases) {
        rights.readable = c.readable;
        PanelAllSet extent(&base);
        OdQuery q(&base, OdQUERY_PREFIX);
        HeightBelow(q, c.below);
        {
            SCOPED_TRACE(std::string(c.what) + ", loaded objects");
            auto result = ResultSet(OdINDIRECT);
            // Missing rights may show as a positive code but not as an error, so the result is
            // only required not to be negative. What was left out is seen from the heights.
            EXPECT_GE(extent.Query(&q, result.get(), nullptr, nullptr), 0);
            EXPECT_EQ(Sorted(setquerytest::MemberValues(*result, &Panel::height)), c.delivered);
        }
        // Lazy references are read back with the right to read.
        auto heightsOf = [&](auto&& each) {
            // The case's own setting is saved and restored, because the following query must run
            // under it again. With reading allowed in between, a reference that should not have
            // been delivered still loads and shows up as an extra height.
            const bool was = rights.readable;
            rights.readable = true;
            std::vector<int32_t> heights;
            // The caller's walk hands each reference to this visitor, so the set and the container
            // share the loading and releasing. A failed assertion leaves only the visitor; the
            // walk goes on.
            each([&](OdOnDemand& reference) {
                OdObject* object = nullptr;
                ASSERT_EQ(reference.Get(object), 0);
                heights.push_back(static_cast<Panel*>(object)->height);
                object->Forget();
            });
            rights.readable = was;
            return Sorted(heights);
        };
        {
            SCOPED_TRACE(std::string(c.what) + ", lazy references");
            OdOnDemandSet result(OdLSET, &base, 0);
            EXPECT_GE(extent.Query(&q, &result, nullptr, nullptr), 0);
            EXPECT_EQ(heightsOf([&](auto&& visit) {
                          for (uint32_t i = 0; i < result.GetNum(); ++i) {
                              OdOnDemand reference;
                              ASSERT_EQ(result.odGet(reference, static_cast<long>(i), OdSTART,
                                                     nullptr, nullptr),
                                        0);
                              visit(reference);
                          }
                      }),
                      c.delivered);
        }
        {
            SCOPED_TRACE(std::string(c.what) + ", container");
            OdMemPool pool(OdBasicList::NodeSize(sizeof(OdOnDemand)));
            OdBasicList list(&pool);
            EXPECT_GE(extent.Query(&q, static_cast<OdBasicContainer*>(&list), nullptr, nullptr),
                      0);
            EXPECT_EQ(heightsOf([&](auto&& visit) {
                          std::unique_ptr<OdBasicIterator> it(list.Begin());
                          for (; it->NotDone(); it->Next())
                              visit(*static_cast<OdOnDemand*>(it->Current()));
                      }),
                      c.delivered);
            // The references are destroyed only after heightsOf has loaded objects through them.
            DestroyReferences(list);
        }
    }
    OdSetClassRightsSource(previous);
}

// Read rights that depend on the object: the class grants reading, and a condition on the object
// takes it back for the hidden ones.
class ObjectRights : public OdClassRightsSource {
public:
    int Find(OdLocalBucket&, uint32_t, unsigned short& rights, void*& query) override {
        rights = OdRIGHT_READ | OdRIGHT_WRITE | OdRIGHT_DELETE;
        // A non-null query marks the class right as conditional; the test below confirms that
        // Evaluate is then called for objects.
        query = this;
        return 0;
    }
    int Compute(OdLocalBucket&, uint32_t) override { return 0; }
    // Takes away only the read bit and leaves the others as they came. The cast is needed because
    // the bit operation yields an int.
    int Evaluate(OdLocalBucket&, void*, const OdRef& object, unsigned short& rights) override {
        ++evaluated;
        for (const OdObjId& id : hidden)
            if (id == object.GetObjId()) rights = static_cast<unsigned short>(rights & ~OdRIGHT_READ);
        return 0;
    }
    std::vector<OdObjId> hidden;
    int evaluated = 0;
};

TEST_F(AllSetQueryTest, ObjectsTheUserMayNotReadAreLeftOutWhateverTheQuery) {
    ObjectRights rights;
    OdClassRightsSource* previous = OdSetClassRightsSource(&rights);
    StoreHeights(6);
    {
        PanelAllSet extent(&base);
        for (long i = 0; i < 6; ++i) {
            OdObject* object = nullptr;
            ASSERT_EQ(extent.Get(object, i, OdSTART), 0);
            // Heights 1, 3 and 5 become the hidden ones. Their identifiers are gathered by loading
            // all the panels, so this is done before authorization is switched on.
            if (static_cast<Panel*>(object)->height % 2 == 1) rights.hidden.push_back(object->GetObjId());
            object->Forget();
        }
    }
    ASSERT_EQ(rights.hidden.size(), 3u);
    ASSERT_EQ(base.GetAdmin()->SetAuthorizationEnabled(), 0);
    for (const int32_t below : {100, 4}) {  // every object (no comparison), and a condition
        SCOPED_TRACE("height below " + std::to_string(below));
        PanelAllSet extent(&base);
        OdQuery q(&base, OdQUERY_PREFIX);
        HeightBelow(q, below);
        OdOnDemandSet result(OdLSET, &base, 0);
        // Reset for each limit, so the check below shows that this very query asked the condition,
        // not an earlier one.
        rights.evaluated = 0;
        EXPECT_GE(extent.Query(&q, &result, nullptr, nullptr), 0);
        EXPECT_GT(rights.evaluated, 0);
        std::vector<OdObjId> delivered;
        for (uint32_t i = 0; i < result.GetNum(); ++i) {
            OdOnDemand reference;
            ASSERT_EQ(result.odGet(reference, static_cast<long>(i), OdSTART, nullptr, nullptr), 0);
            // Only the identifier is taken from the reference, so the check loads no object.
            delivered.push_back(reference.GetRef().GetObjId());
        }
        // Of the even heights 0, 2 and 4, all three lie below 100 but only 0 and 2 lie below 4.
        EXPECT_EQ(delivered.size(), below == 100 ? 3u : 2u);
        for (const OdObjId& id : delivered)
            for (const OdObjId& hidden : rights.hidden) EXPECT_FALSE(id == hidden);
    }
    OdSetClassRightsSource(previous);
}

TEST_F(AllSetQueryTest, AThousandHitsReportEveryPercentOnceWithoutAConfiguredRate) {
    StoreHeights(1000);
    ActionRecorder recorder;
    // No configured rate: installing the pending hook lets every event through.
    OdExcMgr* manager = base.GetExcMgr();
    ASSERT_NE(manager, nullptr);
    manager->SetPendingRate(0);
    // The recorder and its member function are registered as a pair, with the member cast to the
    // general callback type. The recorder must therefore stay alive while queries run, which is
    // why one serves both rounds.
    manager->SetActionStarting(&recorder,
                               static_cast<OdCallbackPlainMember>(&ActionRecorder::Starting));
    manager->SetActionPending(&recorder,
                              static_cast<OdCallbackValueMember>(&ActionRecorder::Pending));
    manager->SetActionTerminated(&recorder,
                                 static_cast<OdCallbackPlainMember>(&ActionRecorder::Terminated));
    recording = true;
    std::vector<int> expected;
    for (int v = 50; v <= 100; ++v) expected.push_back(v);
    for (bool intoContainer : {true, false}) {
        SCOPED_TRACE(intoContainer ? "into a container" : "into a set of objects");
        // The hooks stay installed across both rounds, so the events of the first would otherwise
        // be counted in the second.
        recorder.events.clear();
        PanelAllSet extent(&base);
        OdQuery q(&base, OdQUERY_PREFIX);
        HeightBelow(q, 5000);
        if (intoContainer) {
            OdMemPool pool(OdBasicList::NodeSize(sizeof(OdOnDemand)));
            OdBasicList list(&pool);
            EXPECT_EQ(extent.Query(&q, static_cast<OdBasicContainer*>(&list), nullptr, nullptr), 0);
            // With 1000 hits, 20 references in a row share one value: 0 to 19 give 50, 20 to 39
            // give 51. Each must still be reported once.
            EXPECT_EQ(list.GetNum(), 1000u);
            DestroyReferences(list);
        } else {
            // Batches of 20 of 1,000 move by one percent each.
            auto result = ResultSet(OdINDIRECT);
            EXPECT_EQ(extent.Query(&q, result.get(), nullptr, nullptr), 0);
            EXPECT_EQ(result->GetNum(), 1000u);
        }
        EXPECT_EQ(recorder.SecondHalf(), expected);
        EXPECT_EQ(recorder.Count(ActionRecorder::kStart), 1);
        EXPECT_EQ(recorder.events.back(), ActionRecorder::kEnd);
    }
}
