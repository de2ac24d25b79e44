// The walks over the polyline objects of a run: segments of one object, of an extent, of a member
// set and of the barriers of a design; points of an extent and of a member set; first points of
// a member set. Each walk is read as the list of steps it stands on, and must give back every
// hold it took.
#include "runobjects_fixture.h"

#include <calcsnd/iterators.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Steps = std::vector<WalkStep>;

// Reads a walk into a list of steps so that a whole traversal is compared at once. A step holds
// the object index, start point index, end point index and new-object flag, with -1 where there is
// no point; {0, 2, 0, 0} is the closing segment of object 0, from point 2 back to point 0. The
// helpers do not call First, so they read from wherever the iterator stands, which the MoveTo
// tests depend on.
class IteratorsTest : public RunObjectsTest {
protected:
    // Every step of a segment walk whose current object comes from object(iter).
    template <class Iter, class ObjectOf>
    Steps Walk(Iter& iter, ObjectOf object) {
        // The object comes through a callable because the accessor differs by iterator:
        // GetAttenuator, GetTreeZone or GetBarrier, while the one-object walk gets its object from
        // the test itself.
        Steps steps;
        for (; iter.More(); iter.Next()) {
            steps.push_back(StepOf(iter, object(iter)));
            // The step is added before the check, so a runaway walk returns 101 steps and fails
            // the comparison instead of hanging the run.
            if (steps.size() > 100) break;  // a walk that does not end
        }
        return steps;
    }
    template <class Iter>
    Steps WalkObjects(Iter& iter) {
        return Walk(iter, [](const Iter& it) { return it.GetObject(); });
    }
    // Every (object, point) of a point walk.
    template <class Iter>
    Steps WalkPoints(Iter& iter) {
        Steps steps;
        for (; iter.More(); iter.Next()) {
            // A point walk has no segment end, so the third number is fixed at -1 and expected
            // lists must carry it too.
            steps.push_back(WalkStep{ObjectIndex(iter.GetObject()), PointIndex(iter.GetPoint()), -1,
                                     iter.IsNewObject()});
            if (steps.size() > 100) break;
        }
        return steps;
    }
};

// ---- one object ---------------------------------------------------------------------------------

TEST_F(IteratorsTest, OneObjectYieldsItsSegmentsWithTheClosingOneOnce) {
    // With n points an open object gives n - 1 segments and a closed one gives n. The edge is a
    // closed object of one point, which still gives one segment from point 0 to itself, while no
    // points give none in either form.
    struct Case {
        const char* name;
        bool closed;
        std::vector<float> xs;
        Steps steps;
    } cases[] = {
        {"open of three", false, {1, 2, 3}, {{0, 0, 1, 1}, {0, 1, 2, 0}}},
        {"closed of three", true, {1, 2, 3}, {{0, 0, 1, 1}, {0, 1, 2, 0}, {0, 2, 0, 0}}},
        {"closed of one", true, {1}, {{0, 0, 0, 1}}},
        {"open of two", false, {1, 2}, {{0, 0, 1, 1}}},
        {"open of one", false, {1}, {}},
        {"open without points", false, {}, {}},
        {"closed without points", true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the list gives each case's object index 0 again, which is the index all the
        // expected steps use.
        objects.clear();
        // Both branches are cast to the common base because the conditional operator cannot
        // combine two unrelated pointer types. The ground zone serves as the closed object, the
        // elevation line as the open one.
        FPolylineObject* object = c.closed
            ? static_cast<FPolylineObject*>(Make<FGroundZone, FNamedPoint>(c.xs))
            : static_cast<FPolylineObject*>(Make<FElevationLine, FNamedPoint>(c.xs));
        // Counted after the object exists but before an iterator does. The comparison after the
        // inner block therefore also covers what the iterator's destructor gives back.
        const std::vector<int> before = LinkCounts();
        {
            FPolylineSetSegIter segments(object);
            EXPECT_EQ(Walk(segments, [&](const FPolylineSetSegIter&) { return object; }), c.steps);
            EXPECT_FALSE(segments.Failed());
            EXPECT_EQ(segments.Status(), kIterEndOfSet);
            // The flag reads 1 once the walk is over, even where the last step had 0, as in the
            // open object of three points.
            EXPECT_EQ(segments.IsNewObject(), 1);
            // An exhausted walk stays exhausted.
            segments.Next();
            EXPECT_EQ(segments.Status(), kIterEndOfSet);
            // Reaching the end does not drop the polyline: the iterator still names the object it
            // was given.
            EXPECT_EQ(segments.GetPolyline(), object);
        }
        EXPECT_EQ(LinkCounts(), before);
    }
}

// A null object is treated as an empty set, not as an error: the status is the ordinary end of set
// from the start, and Next leaves it there.
TEST_F(IteratorsTest, NullObjectIsAnEmptyWalk) {
    FPolylineSetSegIter segments(nullptr);
    EXPECT_FALSE(segments.More());
    EXPECT_FALSE(segments.Failed());
    EXPECT_EQ(segments.Status(), kIterEndOfSet);
    segments.Next();
    EXPECT_EQ(segments.Status(), kIterEndOfSet);
}

TEST_F(IteratorsTest, FirstRestartsTheWalk) {
    FGroundZone* zone = Make<FGroundZone, FNamedPoint>({1, 2, 3});
    const std::vector<int> before = LinkCounts();
    {
        FPolylineSetSegIter segments(zone);
        // Two steps on, the walk stands on the closing segment, 2 to 0. First has to undo that
        // state as well as the position, or the second pass would lose its closing segment or the
        // new-object flag of its first step.
        segments.Next();
        segments.Next();
        segments.First();
        EXPECT_EQ(Walk(segments, [&](const FPolylineSetSegIter&) { return zone; }),
                  (Steps{{0, 0, 1, 1}, {0, 1, 2, 0}, {0, 2, 0, 0}}));
    }
    EXPECT_EQ(LinkCounts(), before);
}

// The inner walk runs to its end at each outer step. If the position were kept in the shared
// object, the inner walk would move the outer one, and the outer list would come out short or
// never end.
TEST_F(IteratorsTest, NestedWalksOverOneObjectEachSeeAllSegments) {
    FGroundZone* zone = Make<FGroundZone, FNamedPoint>({1, 2, 3, 4});
    const Steps all{{0, 0, 1, 1}, {0, 1, 2, 0}, {0, 2, 3, 0}, {0, 3, 0, 0}};
    const std::vector<int> before = LinkCounts();
    {
        auto objectOf = [&](const FPolylineSetSegIter&) { return zone; };
        Steps outerSteps;
        FPolylineSetSegIter outer(zone);
        for (; outer.More(); outer.Next()) {
            outerSteps.push_back(StepOf(outer, zone));
            FPolylineSetSegIter inner(zone);
            EXPECT_EQ(Walk(inner, objectOf), all);
            // Stops the test if the outer walk is restarted by the inner one, which would
            // otherwise loop for ever.
            ASSERT_LE(outerSteps.size(), all.size());
        }
        EXPECT_EQ(outerSteps, all);
    }
    EXPECT_EQ(LinkCounts(), before);
}

// ---- extents ------------------------------------------------------------------------------------

TEST_F(IteratorsTest, ExtentWalkPassesShortObjectsWithSkipShort) {
    // With skipShort set, objects 1, 2 and 3 give no step at all. That includes the closed object
    // of one point, although a walk over that object alone yields the segment 0 to 0.
    Make<FElevationLine, FNamedPoint>({1, 2, 3});  // 0
    Make<FGroundZone, FNamedPoint>({4});           // 1: closed, one point
    Make<FElevationLine, FNamedPoint>({5});        // 2: open, one point
    Make<FElevationLine, FNamedPoint>({});         // 3: no points
    Make<FGroundZone, FNamedPoint>({6, 7, 8});     // 4
    ASSERT_NO_FATAL_FAILURE(Commit());
    const std::vector<int> before = LinkCounts();
    {
        FAttenuatorAllSetSegIter segments(base, true);
        // The attenuator extent takes in elevation lines and ground zones alike, so one walk
        // returns open object 0 and closed object 4 in the order they were made.
        auto attenuator = [](const FAttenuatorAllSetSegIter& it) { return it.GetAttenuator(); };
        EXPECT_EQ(Walk(segments, attenuator),
                  (Steps{{0, 0, 1, 1}, {0, 1, 2, 0}, {4, 0, 1, 1}, {4, 1, 2, 0}, {4, 2, 0, 0}}));
        EXPECT_FALSE(segments.Failed());
    }
    EXPECT_EQ(LinkCounts(), before);
}

// An object placed first in the extent, with the step and count expected there. The count is
// worked out from the points: n - 1 for open and n for closed, so an open object without points
// gives -1 and a closed one gives 0.
struct ShortFirstObject {
    const char* name;
    std::vector<float> points;
    bool closed;
    WalkStep firstStep;
    int firstCount;
};

class ShortObjectsTest : public IteratorsTest,
                         public ::testing::WithParamInterface<ShortFirstObject> {};

// A short object is treated differently by position. As the first object, an open one of one point
// shows its start, {0, 0, -1, 1}; reached later, the same kind of object shows no point, {2, -1,
// -1, 1}. Code using such a walk has to check both points before it uses a segment.
TEST_P(ShortObjectsTest, ExtentWalkStandsOnShortObjectsWithoutSkipShort) {
    const ShortFirstObject& c = GetParam();
    if (c.closed) {
        Make<FGroundZone, FNamedPoint>(c.points);
    } else {
        Make<FElevationLine, FNamedPoint>(c.points);
    }
    Make<FElevationLine, FNamedPoint>({});      // 1: reached later, no points
    Make<FElevationLine, FNamedPoint>({5});     // 2: reached later, one point
    Make<FElevationLine, FNamedPoint>({6, 7});  // 3
    Make<FGroundZone, FNamedPoint>({9});        // 4: reached later, closed, one point
    ASSERT_NO_FATAL_FAILURE(Commit());
    const std::vector<int> before = LinkCounts();
    {
        FAttenuatorAllSetSegIter segments(base, false);
        ASSERT_TRUE(segments.More());
        // The first object is stood on with whatever could be loaded.
        EXPECT_EQ(StepOf(segments, segments.GetAttenuator()), c.firstStep);
        EXPECT_EQ(segments.SegmentCount(), c.firstCount);
        std::vector<int> counts;
        Steps steps;
        // Begins with Next because the first object was already checked against the parameter.
        for (segments.Next(); segments.More(); segments.Next()) {
            steps.push_back(StepOf(segments, segments.GetAttenuator()));
            counts.push_back(segments.SegmentCount());
            ASSERT_LE(steps.size(), 10u);
        }
        // Later short objects are stood on without points.
        EXPECT_EQ(steps, (Steps{{1, -1, -1, 1}, {2, -1, -1, 1}, {3, 0, 1, 1}, {4, -1, -1, 1}}));
        // The count alone does not show that a segment is loaded: objects 3 and 4 both give 1, yet
        // the closed object 4 of one point is stood on without points.
        EXPECT_EQ(counts, (std::vector<int>{-1, 0, 1, 1}));
        EXPECT_FALSE(segments.Failed());
    }
    EXPECT_EQ(LinkCounts(), before);
}

// The names become part of the test names, where only letters, digits and underscores are
// accepted, hence no spaces as in the case names of the one-object test.
INSTANTIATE_TEST_SUITE_P(
    FirstObjects, ShortObjectsTest,
    ::testing::Values(ShortFirstObject{"OpenWithoutPoints", {}, false, {0, -1, -1, 1}, -1},
                      ShortFirstObject{"ClosedWithoutPoints", {}, true, {0, -1, -1, 1}, 0},
                      ShortFirstObject{"OpenOfOnePoint", {1}, false, {0, 0, -1, 1}, 0},
                      ShortFirstObject{"ClosedOfOnePoint", {1}, true, {0, 0, 0, 1}, 1}),
    [](const ::testing::TestParamInfo<ShortFirstObject>& info) { return info.param.name; });

// One ground zone is stored, so the roadway and tree extents exist but are empty. More is false
// both at the end and after an error, so Failed is checked too.
TEST_F(IteratorsTest, EmptyExtentEndsAtOnceWithoutFailure) {
    Make<FGroundZone, FNamedPoint>({1, 2, 3});
    ASSERT_NO_FATAL_FAILURE(Commit());
    FRoadwayAllSetSegIter roadways(base, true);
    EXPECT_FALSE(roadways.More());
    EXPECT_FALSE(roadways.Failed());
    EXPECT_EQ(roadways.Status(), kIterEndOfSet);
    FTreeZoneAllSetSegIter trees(base, false);
    EXPECT_FALSE(trees.More());
    EXPECT_FALSE(trees.Failed());
    // A null base gives the same empty, unfailed walk as an empty extent.
    FGroundZoneAllSetSegIter grounds(nullptr, false);
    EXPECT_FALSE(grounds.More());
    EXPECT_FALSE(grounds.Failed());
}

TEST_F(IteratorsTest, ClassExtentsWalkTheirOwnClassOnly) {
    Make<FElevationLine, FNamedPoint>({1, 2});   // 0
    Make<FTreeZone, FNamedPoint>({3, 4, 5});     // 1
    Make<FGroundZone, FNamedPoint>({6, 7, 8});   // 2
    ASSERT_NO_FATAL_FAILURE(Commit());
    FTreeZoneAllSetSegIter trees(base, true);
    // The steps carry index 1, and the ground zone walk below carries index 2, so an object of
    // another class in either extent would show up as a wrong index.
    EXPECT_EQ(Walk(trees, [](const FTreeZoneAllSetSegIter& it) { return it.GetTreeZone(); }),
              (Steps{{1, 0, 1, 1}, {1, 1, 2, 0}, {1, 2, 0, 0}}));
    FGroundZoneAllSetSegIter grounds(base, true);
    EXPECT_EQ(Walk(grounds, [](const FGroundZoneAllSetSegIter& it) { return it.GetGroundZone(); }),
              (Steps{{2, 0, 1, 1}, {2, 1, 2, 0}, {2, 2, 0, 0}}));
}

// A segment walk over an extent the test hands in.
class ExtentSegIter : public GASSegIter {
public:
    // The base constructor takes just the skip flag, so the set is assigned here and First follows
    // it; called earlier, First would have no extent to start from.
    ExtentSegIter(FPolylineObjectAllSet* extent, bool skipShort) : GASSegIter(skipShort) {
        set = extent;
        First();
    }
};

TEST_F(IteratorsTest, SetErrorStopsTheWalkAsFailure) {
    Make<FElevationLine, FNamedPoint>({1, 2});  // 0
    Make<FElevationLine, FNamedPoint>({3, 4});  // 1
    Make<FElevationLine, FNamedPoint>({5, 6});  // 2
    ASSERT_NO_FATAL_FAILURE(Commit());
    const std::vector<int> before = LinkCounts();
    {
        // The second forward seek of the extent fails: after object 1.
        FailingPolylineExtent extent(base, 2, OdERR_NOT_ASSIGNED);
        ExtentSegIter segments(&extent, true);
        // Object 0 comes from the start position, object 1 from the first forward seek, and the
        // failing second seek would have led to object 2, which therefore has no step.
        EXPECT_EQ(WalkObjects(segments), (Steps{{0, 0, 1, 1}, {1, 0, 1, 1}}));
        EXPECT_TRUE(segments.Failed());
        EXPECT_EQ(segments.Status(), OdERR_NOT_ASSIGNED);
        // A failed walk does not go on.
        segments.Next();
        // The error must outlast another Next. Were it replaced by the end of set, a caller
        // checking after its loop would take a partial walk for a complete one.
        EXPECT_EQ(segments.Status(), OdERR_NOT_ASSIGNED);
        segments.Release();
    }
    EXPECT_EQ(LinkCounts(), before);
}

// Inner and outer are separate iterators on one base, and each has to keep its own place in the
// extent as well as in the object. The second zone shows a closed object of two points: 0 to 1,
// then 1 back to 0.
TEST_F(IteratorsTest, NestedExtentWalksEachSeeAllSegments) {
    Make<FGroundZone, FNamedPoint>({1, 2, 3});  // 0
    Make<FGroundZone, FNamedPoint>({4, 5});     // 1
    ASSERT_NO_FATAL_FAILURE(Commit());
    const Steps all{{0, 0, 1, 1}, {0, 1, 2, 0}, {0, 2, 0, 0}, {1, 0, 1, 1}, {1, 1, 0, 0}};
    const std::vector<int> before = LinkCounts();
    {
        Steps outerSteps;
        FGroundZoneAllSetSegIter outer(base, true);
        for (; outer.More(); outer.Next()) {
            outerSteps.push_back(StepOf(outer, outer.GetObject()));
            FGroundZoneAllSetSegIter inner(base, true);
            EXPECT_EQ(WalkObjects(inner), all);
            ASSERT_LE(outerSteps.size(), all.size());
        }
        EXPECT_EQ(outerSteps, all);
    }
    EXPECT_EQ(LinkCounts(), before);
}

TEST_F(IteratorsTest, MoveToStandsWhereTheOtherStandsAndBothAdvanceAlone) {
    Make<FGroundZone, FNamedPoint>({1, 2, 3});  // 0
    Make<FGroundZone, FNamedPoint>({4, 5, 6});  // 1
    ASSERT_NO_FATAL_FAILURE(Commit());
    const std::vector<int> before = LinkCounts();
    {
        FGroundZoneAllSetSegIter leader(base, true);
        // The walk already stands on its first step, so four moves pass the three segments of
        // object 0 and the first of object 1.
        for (int i = 0; i < 4; ++i) leader.Next();  // object 1, second segment
        ASSERT_EQ(StepOf(leader, leader.GetObject()), (WalkStep{1, 1, 2, 0}));

        FGroundZoneAllSetSegIter follower(base, true);
        follower.MoveTo(leader);
        EXPECT_EQ(follower.Status(), 0);
        // The new-object flag is 0 because the follower arrives in the middle of object 1; MoveTo
        // does not begin the object again.
        EXPECT_EQ(StepOf(follower, follower.GetObject()), (WalkStep{1, 1, 2, 0}));
        EXPECT_EQ(follower.SegmentCount(), leader.SegmentCount());

        // The follower ends its walk; the leader still stands where it stood.
        EXPECT_EQ(WalkObjects(follower), (Steps{{1, 1, 2, 0}, {1, 2, 0, 0}}));
        EXPECT_EQ(StepOf(leader, leader.GetObject()), (WalkStep{1, 1, 2, 0}));
        leader.Next();
        EXPECT_EQ(StepOf(leader, leader.GetObject()), (WalkStep{1, 2, 0, 0}));
        leader.Next();
        EXPECT_FALSE(leader.More());
        EXPECT_FALSE(leader.Failed());
    }
    EXPECT_EQ(LinkCounts(), before);
}

// Moving an iterator onto itself is the case where giving back its own holds before taking the
// other's would lose the object it stands on.
TEST_F(IteratorsTest, MoveToOntoItselfChangesNothing) {
    Make<FGroundZone, FNamedPoint>({1, 2, 3});
    ASSERT_NO_FATAL_FAILURE(Commit());
    const std::vector<int> before = LinkCounts();
    {
        FGroundZoneAllSetSegIter segments(base, true);
        segments.Next();
        const WalkStep step = StepOf(segments, segments.GetObject());
        // Taken while the iterator holds its step, unlike the counts before it. Equal counts after
        // MoveTo show that no hold was taken twice or dropped.
        const std::vector<int> standing = LinkCounts();
        segments.MoveTo(segments);
        EXPECT_EQ(StepOf(segments, segments.GetObject()), step);
        EXPECT_EQ(segments.Status(), 0);
        EXPECT_EQ(LinkCounts(), standing);
        EXPECT_EQ(WalkObjects(segments), (Steps{{0, 1, 2, 0}, {0, 2, 0, 0}}));
    }
    EXPECT_EQ(LinkCounts(), before);
}

// ---- member sets --------------------------------------------------------------------------------

TEST_F(IteratorsTest, SurfaceWalkYieldsEverySurfaceOfTwoPointsOrMore) {
    RVSurfaceOnDemandLSet surfaces(base, 0);
    // The first element spells out its type because the element type of a braced list in a
    // range-for is deduced from it; bare inner braces deduce nothing.
    for (const std::vector<float>& xs : {std::vector<float>{1}, {2, 3, 4}, {}, {5, 6}}) {
        ASSERT_EQ(surfaces.Append(Make<RVSurface, RVSurfacePoint>(xs), 0), 0);
    }
    const std::vector<int> before = LinkCounts();
    {
        RVSurfaceSegmentSetIter segments(&surfaces);
        // Surfaces are open, so three points give two segments and no closing one. The surfaces of
        // one point and of none are passed over, which leaves indexes 1 and 3.
        EXPECT_EQ(WalkObjects(segments), (Steps{{1, 0, 1, 1}, {1, 1, 2, 0}, {3, 0, 1, 1}}));
        EXPECT_FALSE(segments.Failed());
    }
    EXPECT_EQ(LinkCounts(), before);
    RVSurfaceOnDemandLSet none(base, 0);
    RVSurfaceSegmentSetIter empty(&none);
    EXPECT_FALSE(empty.More());
    EXPECT_FALSE(empty.Failed());
}

// Here both walks share one set object, and a set has a current position that Seek moves. The
// outer walk therefore has to find its own place again after each inner walk.
TEST_F(IteratorsTest, NestedMemberSetWalksEachSeeAllSegments) {
    RVSurfaceOnDemandLSet surfaces(base, 0);
    for (const std::vector<float>& xs : {std::vector<float>{1, 2, 3}, {4, 5}}) {
        ASSERT_EQ(surfaces.Append(Make<RVSurface, RVSurfacePoint>(xs), 0), 0);
    }
    const Steps all{{0, 0, 1, 1}, {0, 1, 2, 0}, {1, 0, 1, 1}};
    Steps outerSteps;
    RVSurfaceSegmentSetIter outer(&surfaces);
    for (; outer.More(); outer.Next()) {
        outerSteps.push_back(StepOf(outer, outer.GetObject()));
        RVSurfaceSegmentSetIter inner(&surfaces);
        EXPECT_EQ(WalkObjects(inner), all);
        ASSERT_LE(outerSteps.size(), all.size());
    }
    EXPECT_EQ(outerSteps, all);
}

// A member set whose forward seeks fail from the failAt-th on.
class FailingSurfaceSet : public RVSurfaceOnDemandLSet {
public:
    FailingSurfaceSet(OdBase* base, int failAt) : RVSurfaceOnDemandLSet(base, 0), failAt(failAt) {}
    int Seek(long pos, OdSeekMode mode) override {
        // A seek with position 0 is passed on uncounted, so going to the start still works. From
        // failAt on each further move fails, so trying again does not get past the error.
        if (pos != 0 && ++forwardSeeks >= failAt) return OdERR_NOT_ASSIGNED;
        return RVSurfaceOnDemandLSet::Seek(pos, mode);
    }

private:
    int failAt;
    int forwardSeeks = 0;
};

TEST_F(IteratorsTest, MemberSetErrorStopsTheWalkAsFailure) {
    // With failAt at 1 the very first move fails: surface 0 is walked in full, surface 1 is never
    // reached, and the walk ends as a failure.
    FailingSurfaceSet surfaces(base, 1);
    for (const std::vector<float>& xs : {std::vector<float>{1, 2}, {3, 4}}) {
        ASSERT_EQ(surfaces.Append(Make<RVSurface, RVSurfacePoint>(xs), 0), 0);
    }
    const std::vector<int> before = LinkCounts();
    {
        RVSurfaceSegmentSetIter segments(&surfaces);
        EXPECT_EQ(WalkObjects(segments), (Steps{{0, 0, 1, 1}}));
        EXPECT_TRUE(segments.Failed());
        EXPECT_EQ(segments.Status(), OdERR_NOT_ASSIGNED);
    }
    EXPECT_EQ(LinkCounts(), before);
}

TEST_F(IteratorsTest, FirstPointWalkGivesOnePointPerObjectWithPoints) {
    RVSourceOnDemandLSet sources(base, 0);
    for (const std::vector<float>& xs : {std::vector<float>{}, {1, 2}, {}, {3}}) {
        ASSERT_EQ(sources.Append(Make<RVSource, FPoint>(xs), 0), 0);
    }
    const std::vector<int> before = LinkCounts();
    {
        RVSourcePointSetIter firstPoints(&sources);
        // Sources without points are passed over wherever they stand, the first one included. Each
        // remaining source gives just its first point, so the flag is 1 at every step.
        EXPECT_EQ(WalkPoints(firstPoints), (Steps{{1, 0, -1, 1}, {3, 0, -1, 1}}));
        EXPECT_FALSE(firstPoints.Failed());
    }
    EXPECT_EQ(LinkCounts(), before);

    RVReceiverOnDemandLSet locations(base, 0);
    ASSERT_EQ(locations.Append(Make<RVReceiver, FPoint>({7, 8}), 0), 0);
    RVReceiverPointSetIter receivers(&locations);
    // The receiver has index 4 because the four sources made earlier in this test hold indexes 0
    // to 3.
    EXPECT_EQ(WalkPoints(receivers), (Steps{{4, 0, -1, 1}}));
}

// ---- point walks --------------------------------------------------------------------------------

// The points of the objects of a member set the test hands in.
class MemberPointIter : public GMSPntIter {
public:
    explicit MemberPointIter(FPolylineObjectOnDemandLSet* set) : GMSPntIter(set) { First(); }
};

TEST_F(IteratorsTest, PointWalkOfAClosedObjectGivesTheFirstPointTwice) {
    // This local set hides the fixture's member of the same name; the indexes in the expected
    // steps still follow the order in which the objects were made.
    FPolylineObjectOnDemandLSet objects(base, 0);
    ASSERT_EQ(objects.Append(Make<FGroundZone, FNamedPoint>({1, 2, 3}), 0), 0);
    ASSERT_EQ(objects.Append(Make<FElevationLine, FNamedPoint>({}), 0), 0);
    ASSERT_EQ(objects.Append(Make<FElevationLine, FNamedPoint>({4, 5}), 0), 0);
    const std::vector<int> before = LinkCounts();
    {
        MemberPointIter points(&objects);
        // After the first object, objects without points are passed over.
        EXPECT_EQ(WalkPoints(points), (Steps{{0, 0, -1, 1},
                                             {0, 1, -1, 0},
                                             {0, 2, -1, 0},
                                             {0, 0, -1, 0},
                                             {2, 0, -1, 1},
                                             {2, 1, -1, 0}}));
        EXPECT_FALSE(points.Failed());
    }
    EXPECT_EQ(LinkCounts(), before);
}

// The position of an empty object matters: the same object is passed over when it comes later, but
// as the first one it ends the walk, and the points 4 and 5 behind it are not visited. This counts
// as a normal end, not a failure.
TEST_F(IteratorsTest, MemberPointWalkEndsAtAFirstObjectWithoutPoints) {
    FPolylineObjectOnDemandLSet objects(base, 0);
    ASSERT_EQ(objects.Append(Make<FElevationLine, FNamedPoint>({}), 0), 0);
    ASSERT_EQ(objects.Append(Make<FElevationLine, FNamedPoint>({4, 5}), 0), 0);
    MemberPointIter points(&objects);
    EXPECT_FALSE(points.More());
    EXPECT_FALSE(points.Failed());
}

// ---- barriers of a design -----------------------------------------------------------------------

TEST_F(IteratorsTest, BarrierWalkPassesShortBarriersAndCarriesTheSegment) {
    FBarrierWrapperOnDemandLSet wrappers(base, 0);
    // The barriers have 1, 4, 0, 2 and 1 points. Those at index 1 and 3 have a segment, giving 3 +
    // 1 = 4 steps.
    for (const std::vector<float>& xs :
         {std::vector<float>{1}, {2, 3, 4, 5}, {}, {6, 7}, {8}}) {
        FBarrier* barrier = Make<FBarrier, FBarrierPoint>(xs);
        auto* wrapper = Hold(new FBarrierWrapper(barrier));
        ASSERT_EQ(wrapper->Assign(base), 0);
        ASSERT_EQ(wrapper->Store(OdDEEP), 0);
        ASSERT_EQ(wrappers.Append(wrapper, 0), 0);
    }
    const std::vector<int> before = LinkCounts();
    {
        FBarrierWrapSetSegIter segments(&wrappers);
        Steps steps;
        for (; segments.More(); segments.Next()) {
            steps.push_back(StepOf(segments, segments.GetBarrier()));
            // The iterator carries one segment whose ends must follow the walk at each step. Its
            // owner stays null, so the barrier has to be asked from the iterator, not from the
            // segment.
            EXPECT_EQ(segments.GetSegment()->theStart, segments.StartPoint());
            EXPECT_EQ(segments.GetSegment()->theEnd, segments.EndPoint());
            EXPECT_EQ(segments.GetSegment()->theOwner, nullptr);
            EXPECT_NE(segments.GetWrapper(), nullptr);
            ASSERT_LE(steps.size(), 10u);
        }
        EXPECT_EQ(steps, (Steps{{1, 0, 1, 1}, {1, 1, 2, 0}, {1, 2, 3, 0}, {3, 0, 1, 1}}));
        EXPECT_FALSE(segments.Failed());

        // First works again after the walk has ended, and it passes the one-point barrier at index
        // 0 as the first pass did.
        segments.First();
        EXPECT_EQ(StepOf(segments, segments.GetBarrier()), (WalkStep{1, 0, 1, 1}));
        segments.Release();
        // After Release the segment itself can still be read, but its ends and the barrier are
        // null, so pointers needed later have to be taken before it.
        EXPECT_EQ(segments.GetSegment()->theStart, nullptr);
        EXPECT_EQ(segments.GetSegment()->theEnd, nullptr);
        EXPECT_EQ(segments.GetBarrier(), nullptr);
    }
    EXPECT_EQ(LinkCounts(), before);

    // A null set of wrappers is an empty walk without failure, as a null object or a null base is
    // for the other iterators.
    FBarrierWrapSetSegIter none(nullptr);
    EXPECT_FALSE(none.More());
    EXPECT_FALSE(none.Failed());
}

}  // namespace
