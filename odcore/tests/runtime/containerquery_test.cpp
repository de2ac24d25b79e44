// Queries over a basic container of lazy references to stored objects: the matches are appended
// as lazy references to a second container, with the database action's events and progress.

#include <odcore/odbsarray.h>
#include <odcore/odbslist.h>
#include <odcore/odcallback.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odquery.h>

#include <odtypes/odidxbounds.h>

#include <odbasics/odmempool.h>

#include "../query/setquerytest.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Runs queries from a list of lazy references into an array and checks which references arrive,
// what code comes back and what the database reports meanwhile. SetUp creates the database and
// hangs the log on its exception manager; Fill stores panels, adds references to them and assigns
// the database to the source, without which a query is refused. Heights then resolves the
// references in the result. Elements are built in place, so the fixture also destroys them, before
// the database goes.
const OdClassId kPanel(160, 1);
const OdClassId kPanelOnDemand(163, 1);
constexpr uint16_t kHeight = 0;

// Records the action events and the progress of the filling half (50 and above; the bucket
// reports the first half); answers nonzero to a report above stopAbove.
class ActionLog : public OdActionCallback {
public:
    int ActionStarting() override {
        events.push_back("starting");
        return 0;
    }
    int ActionPending(int value) override {
        if (value >= 50) pending.push_back(value);
        return stopAbove >= 0 && value > stopAbove ? 1 : 0;
    }
    int ActionTerminated() override {
        events.push_back("terminated");
        return 0;
    }
    // A negative limit lets all reports pass.
    int stopAbove = -1;
    std::vector<std::string> events;
    std::vector<int> pending;
};

class BasicContainerQueryTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        // The query finds the callback through the database, so it must be set before a query
        // runs, and is taken away in TearDown because the log dies with the fixture.
        base.GetExcMgr()->SetActionCallback(&log);
        base.GetExcMgr()->SetPendingRate(1);
    }
    void TearDown() override {
        // The references were made with a pointer to the database, so they go before the base
        // fixture takes it down.
        DestroyElements(source);
        DestroyElements(result);
        base.GetExcMgr()->SetActionCallback(nullptr);
        ObjectStoreTest::TearDown();
    }
    // The owner of a container destroys its elements.
    static void DestroyElements(OdBasicContainer& container) {
        OdBasicIterator* it = container.Begin();
        // The elements were made by placement new, so their destructors are called by hand before
        // Clear gives up the nodes.
        for (; it && it->NotDone(); it->Next()) static_cast<OdOnDemand*>(it->Current())->~OdOnDemand();
        delete it;
        container.Clear();
    }
    static void Add(OdBasicContainer& container, const OdRef& ref, OdBase* base) {
        void* element = nullptr;
        OdBasicNode* node = nullptr;
        // An insertion has three steps: obtain raw storage and a node, construct the element in
        // it, then link the node and count it. ASSERT stops here on failure, since there would be
        // no storage to construct in.
        ASSERT_EQ(container.PrepareInsert(element, node, static_cast<OdBasicNode*>(nullptr)), 0);
        new (element) OdOnDemand(ref, base);
        container.PostInsert(node);
        container.IncrLength(1);
    }
    OdRef StoredPanel(int32_t height) { return setquerytest::StoredPanelRef(base, height); }
    OdRef StoredPost(int32_t tag) {
        Post* post = New<Post>();
        post->tag = tag;
        EXPECT_EQ(post->Store(), 0);
        // The reference is taken before Forget, after which the pointer must not be used.
        OdRef ref = RefOf(post);
        post->Forget();
        return ref;
    }
    std::unique_ptr<OdQuery> Higher(int32_t value) {
        auto q = std::make_unique<OdQuery>(&base, OdQUERY_PREFIX);
        // The comparison is strict: with the value 10, a panel of height 10 does not match.
        EXPECT_EQ(q->PutMember(kPanel, kHeight, OdT_LONG, 1, &value, OdCMPOP_GREATER, 1, 0), 0);
        return q;
    }
    // The heights of the panels the container's references lead to, in container order.
    std::vector<int32_t> Heights(OdBasicContainer& container) {
        std::vector<int32_t> out;
        OdBasicIterator* it = container.Begin();
        for (; it && it->NotDone(); it->Next()) {
            // A copy is resolved, so the element in the container stays as the query left it.
            OdOnDemand work(*static_cast<OdOnDemand*>(it->Current()));
            work.ClearResponsible();
            OdObject* object = nullptr;
            EXPECT_EQ(work.Get(object), 0);
            // A reference that leads to no object shows up as -1, a height that no test stores.
            out.push_back(object ? static_cast<Panel*>(object)->height : -1);
            if (object) object->Forget();
        }
        delete it;
        return out;
    }
    void Fill(const std::vector<int32_t>& heights) {
        for (int32_t h : heights) Add(source, StoredPanel(h), &base);
        source.Assign(&base);
    }

    ActionLog log;
    // The pool is declared before the list that takes its nodes from it, so it is destroyed after
    // the list. Its block size is that of a node holding one lazy reference.
    OdMemPool pool{OdBasicList::NodeSize(sizeof(OdOnDemand))};
    OdBasicList source{&pool};
    OdBasicArray result{sizeof(OdOnDemand), 1};
};

TEST_F(BasicContainerQueryTest, MatchesArriveAsReferencesWithProgress) {
    Fill({5, 15, 25, 35, 45});
    Add(source, StoredPost(7), &base);  // of a class outside the family: never tested
    auto q = Higher(10);
    const int rc = source.Query(nullptr, q.get(), &result, kPanel);
    EXPECT_GE(rc, 0);
    EXPECT_EQ(result.GetBase(), &base) << "the result takes the source's database";
    EXPECT_EQ(Heights(result), (std::vector<int32_t>{15, 25, 35, 45}));
    // The second half of the progress is divided among the matches: with four, steps of 12.5 from
    // 50, cut to whole numbers, give 62, 75, 87 and 100.
    EXPECT_EQ(log.pending, (std::vector<int>{50, 62, 75, 87, 100}));
    EXPECT_EQ(log.events, (std::vector<std::string>{"starting", "terminated"}));
}

TEST_F(BasicContainerQueryTest, NothingMatchingLeavesTheResultEmpty) {
    struct Case {
        const char* name;
        bool postsOnly;
        int32_t above;
    } cases[] = {{"only objects of another class", true, 0}, {"no panel high enough", false, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DestroyElements(source);
        // Assigning resets the log in place, so the pointer held by the exception manager stays
        // valid.
        log = ActionLog();
        if (c.postsOnly) {
            Add(source, StoredPost(1), &base);
            Add(source, StoredPost(2), &base);
            source.Assign(&base);
        } else {
            Fill({5, 15});
        }
        auto q = Higher(c.above);
        EXPECT_EQ(source.Query(nullptr, q.get(), &result, kPanel), 0);
        EXPECT_EQ(result.GetNum(), 0u);
        // Without matches there is nothing to fill in, and the second half is a single report of
        // 100.
        EXPECT_EQ(log.pending, std::vector<int>{100});
        EXPECT_EQ(log.events, (std::vector<std::string>{"starting", "terminated"}));
    }
}

TEST_F(BasicContainerQueryTest, RefusalsBeforeAnyEvent) {
    auto q = Higher(0);
    {
        SCOPED_TRACE("empty source");
        // The source has no database yet, and the answer is still 0: an empty source is settled
        // before the other checks.
        EXPECT_EQ(source.Query(nullptr, q.get(), &result, kPanel), 0);
    }
    Add(source, StoredPanel(3), &base);
    {
        SCOPED_TRACE("no result container");
        // The missing result is reported although the database is missing too, which fixes the
        // order of these two checks.
        EXPECT_EQ(source.Query(nullptr, q.get(), nullptr, kPanel), -2140);
    }
    {
        SCOPED_TRACE("source without database");
        EXPECT_EQ(source.Query(&base, q.get(), &result, kPanel), -2012)
            << "the database argument does not stand in for the source's";
    }
    EXPECT_TRUE(log.events.empty());
    EXPECT_TRUE(log.pending.empty());
    EXPECT_EQ(result.GetNum(), 0u);

    source.Assign(&base);
    struct Case {
        const char* name;
        OdClassId cls;
    } cases[] = {{"a lazy-reference type", kPanelOnDemand}, {"an unknown class", OdClassId(900, 1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log = ActionLog();
        // The class is examined after the action has started, so unlike the refusals above this
        // one leaves a "starting" in the log.
        EXPECT_EQ(source.Query(nullptr, q.get(), &result, c.cls), -2999);
        EXPECT_EQ(log.events, std::vector<std::string>{"starting"}) << "ends without Terminated";
        EXPECT_EQ(result.GetNum(), 0u);
    }
}

TEST_F(BasicContainerQueryTest, ABreakWhileFillingStillEndsTheAction) {
    Fill({15, 25, 35});
    // Three matches give steps of 50 / 3, so the second report is 66, above the limit.
    log.stopAbove = 50;  // the first match goes in at 50, the second report (66) stops
    auto q = Higher(10);
    EXPECT_EQ(source.Query(nullptr, q.get(), &result, kPanel), -2000);
    EXPECT_EQ(Heights(result), std::vector<int32_t>{15}) << "matches inserted before stay";
    // The closing report of 100 and the end event come even after a break.
    EXPECT_EQ(log.pending.back(), 100);
    EXPECT_EQ(log.events, (std::vector<std::string>{"starting", "terminated"}));
}

TEST_F(BasicContainerQueryTest, AResultWithItsOwnDatabaseKeepsIt) {
    Fill({20});
    OdBase other;
    // The result takes over the source's database when it has none; one assigned beforehand must
    // survive the query.
    result.Assign(&other);
    auto q = Higher(10);
    EXPECT_GE(source.Query(nullptr, q.get(), &result, kPanel), 0);
    EXPECT_EQ(result.GetBase(), &other);
    EXPECT_EQ(result.GetNum(), 1u);
}

}  // namespace
