// The object spy over the objects a database holds in memory: positions, fetches, look-ups and
// the refused set operations.

#include <odcore/odlockspec.h>
#include <odcore/odobjspy.h>
#include <odcore/odquery.h>

#include "../query/setquerytest.h"

#include <functional>
#include <set>
#include <vector>

namespace {

// The test holds a link count on each of the three stored panels, so they stay in memory and the
// spy has exactly three objects to show until a test releases one.
class ObjectSpyTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        for (int32_t h : {10, 20, 30}) panels.push_back(setquerytest::StorePanel(base, h));
    }
    // The panels are released first, while the database they belong to is still there.
    void TearDown() override {
        for (Panel* p : panels) p->Forget();
        ObjectStoreTest::TearDown();
    }
    // The objects the spy hands out, in map order.
    static std::vector<OdObject*> Walk(OdObjectSpy& spy) {
        std::vector<OdObject*> out;
        // The loop has no upper bound of its own. It ends at the first position the spy refuses,
        // which is the one past the last object.
        for (long i = 0;; ++i) {
            OdObject* object = nullptr;
            if (spy.Get(object, i, OdSTART) != 0) break;
            out.push_back(object);
            // The fetched object is given back at once. The pointer in the list stays good only
            // because the test still holds the panel.
            EXPECT_GT(spy.Unget(object), 0) << "the panels stay held by the test";
        }
        return out;
    }
    std::vector<Panel*> panels;
};

TEST_F(ObjectSpyTest, TheMapHoldsTheObjectsInMemory) {
    OdObjectSpy spy(&base);
    EXPECT_TRUE(spy.IsAssigned());
    const std::vector<OdObject*> seen = Walk(spy);
    EXPECT_EQ(seen.size(), spy.GetNum());
    // The comparison goes through sets because the map's order need not be the order in which the
    // panels were made.
    EXPECT_EQ(std::set<OdObject*>(seen.begin(), seen.end()),
              (std::set<OdObject*>{panels[0], panels[1], panels[2]}));

    // A released object leaves the map.
    panels.back()->Forget();
    // The entry must go from the list too, or TearDown would forget the released panel a second
    // time.
    panels.pop_back();
    // The same spy now counts 2, so it reads the map as it is at the moment and not a picture
    // taken when it was made.
    EXPECT_EQ(spy.GetNum(), 2u);
}

TEST_F(ObjectSpyTest, SeekCountsFromEitherEnd) {
    OdObjectSpy spy(&base);
    ASSERT_EQ(spy.GetNum(), 3u);
    // From OdEND the offset counts backwards with positive numbers: with three objects, 2 gives 2
    // - 2 = 0, the first, and -1 is refused. OdObjectSet expects negative offsets there. A refused
    // seek, also one with an unknown mode, leaves the position at 1.
    struct Case {
        long pos;
        OdSeekMode mode;
        int rc;
        long position;  // after the call, starting from position 1
    } cases[] = {
        {0, OdEND, 0, 2},        {1, OdEND, 0, 1},         {2, OdEND, 0, 0},
        {3, OdEND, -2005, 1},    {-1, OdEND, -2005, 1},    {0, OdSTART, 0, 0},
        {3, OdSTART, -2005, 1},  {-1, OdSTART, -2005, 1},  {1, OdCURRENT, 0, 2},
        {-1, OdCURRENT, 0, 0},   {2, OdCURRENT, -2005, 1}, {0, static_cast<OdSeekMode>(7), -2005, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos << " mode " << c.mode);
        // Each case starts again from position 1, so the rows do not depend on their order.
        ASSERT_EQ(spy.Seek(1, OdSTART), 0);
        EXPECT_EQ(spy.Seek(c.pos, c.mode), c.rc);
        EXPECT_EQ(spy.GetCurrentPos(), c.position);
    }
}

TEST_F(ObjectSpyTest, FetchesAndFindsAgreeOnPositions) {
    OdObjectSpy spy(&base);
    for (Panel* panel : panels) {
        SCOPED_TRACE(panel->height);
        OdRef ref = RefOf(panel);
        ASSERT_EQ(spy.baseFind(ref), 0);
        // The position that baseFind reached is kept, so the fetches through a pointer and through
        // a reference can be checked against the same place.
        const long at = spy.GetCurrentPos();
        OdObject* object = nullptr;
        ASSERT_EQ(spy.Get(object, 0, OdCURRENT), 0);
        EXPECT_EQ(object, panel);
        EXPECT_EQ(spy.GetCurrentPos(), at);
        spy.Unget(object);

        OdOnDemand lazy;
        ASSERT_EQ(spy.Get(lazy, at, OdSTART), 0);
        EXPECT_TRUE(lazy == panel);
        EXPECT_EQ(spy.Unget(lazy), 0);
    }
    // The pointer starts at a real panel so that the null below shows the failed fetch cleared it.
    OdObject* object = panels[0];
    EXPECT_EQ(spy.Get(object, 5, OdSTART), -2005);
    EXPECT_EQ(object, nullptr) << "a failed fetch hands out nothing";

    OdRef never = setquerytest::StoredPanelRef(base, 99);  // stored, then released
    // The position is set to a known place first, to show that the failed lookup does not move it.
    spy.Seek(0, OdSTART);
    EXPECT_EQ(spy.baseFind(never), -2005);
    EXPECT_EQ(spy.GetCurrentPos(), 0);
}

TEST_F(ObjectSpyTest, WithoutDatabaseEveryMapAccessIsRefused) {
    OdObjectSpy spy(nullptr);
    EXPECT_FALSE(spy.IsAssigned());
    // The count answers 0 without a database, while the calls that need a position or an object
    // report -2012.
    EXPECT_EQ(spy.GetNum(), 0u);
    EXPECT_EQ(spy.Seek(0, OdSTART), -2012);
    OdObject* object = panels[0];
    EXPECT_EQ(spy.Get(object, 0, OdSTART), -2012);
    EXPECT_EQ(object, nullptr);
    OdOnDemand lazy;
    EXPECT_EQ(spy.Get(lazy, 0, OdSTART), -2012);
    OdRef ref = RefOf(panels[0]);
    EXPECT_EQ(spy.baseFind(ref), -2012);
}

TEST_F(ObjectSpyTest, ChangingOperationsAreRefused) {
    OdObjectSpy spy(&base);
    OdLockSpec lock;
    OdWatchSpec watch;
    OdOnDemand lazy(RefOf(panels[0]), &base);
    OdQuery query(&base, OdQUERY_PREFIX);
    // The calls are wrapped so that one loop can check them all. The arguments are real objects,
    // requests and references where the call takes one, apart from the nulls for CheckOut and
    // Query.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"Lock", [&] { return spy.Lock(&lock); }},
        {"Unlock", [&] { return spy.Unlock(&lock); }},
        {"Watch", [&] { return spy.Watch(&watch); }},
        {"UnsetWatch", [&] { return spy.UnsetWatch(&watch); }},
        {"Delete", [&] { return spy.Delete(); }},
        {"Clear", [&] { return spy.Clear(); }},
        {"SetReadAhead", [&] { return spy.SetReadAhead(4); }},
        {"Insert lazy", [&] { return spy.Insert(lazy); }},
        {"Append lazy", [&] { return spy.Append(lazy); }},
        {"Put lazy", [&] { return spy.Put(lazy); }},
        {"Insert object", [&] { return spy.Insert(static_cast<OdObject*>(panels[0]), 0); }},
        {"Append object", [&] { return spy.Append(static_cast<OdObject*>(panels[0]), 0); }},
        {"CheckOut", [&] { return spy.CheckOut(nullptr, OdDepthMode{}, 0); }},
        {"UpdateSource", [&] { return spy.UpdateSource(OdDepthMode{}, 0); }},
        {"CheckIn", [&] { return spy.CheckIn(OdDepthMode{}); }},
        {"Query", [&] { return spy.Query(&query, nullptr, nullptr, nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), -2998);
        // The count is checked after each call, so a refused operation that still changed the map
        // is reported under its own name.
        EXPECT_EQ(spy.GetNum(), 3u);
    }
}

}  // namespace
