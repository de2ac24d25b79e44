// The drawing data of the skew section, the roadway profile, the barrier design and the
// parallel-barrier cross section, built from runs made through the kernel; the kernel entities
// they make are read back from their data areas.
#include "../../scrnenty/tests/drawingrun.h"

#include <ui/ftgdatap.h>
#include <ui/ftgdatas.h>

#include <scrnenty/bdenty.h>
#include <scrnenty/eleventy.h>
#include <scrnenty/grndenty.h>
#include <scrnenty/losenty.h>

#include <nobject/barrierdesign.h>

#include <algorithm>

namespace {

// Fixture for tests that make kernel objects with Made, write them with Store, build a drawing
// data over them, and then check both the data's own entity count and the kernel entities found in
// its data area. The helpers add what the fixture's own reading cannot do: read another area, set
// up skew crossings, and remove an object in the middle of a test.
class DrawingDataTest : public DrawingRunTest {
protected:
    // The kernel entities of a drawing data's area, read as the fixture reads its own.
    template <class Data>
    std::vector<DrawnEntity> DrawnIn(Data& data, int16_t type, const std::string& layer) {
        // DrawnOfType reads through the fixture's area member, so that member points at the
        // drawing data's area for the length of the call. It must be put back before returning, or
        // later reads by the fixture would go to the drawing data's area.
        TG_DATA_AREA* own = area;
        area = data.GetDataArea();
        auto drawn = DrawnOfType(type, layer);
        area = own;
        return drawn;
    }
    // A terrain line across the x axis at x, elevation z.
    FElevationLine* TerrainAt(float x, float z) {
        // The two points lie at y -5 and 5, so the line meets the x axis at (x, 0), the very point
        // at which Crossing places its record.
        auto* line = Made(new FElevationLine());
        AddPoint<FNamedPoint>(line->thePoints, x, -5, z);
        AddPoint<FNamedPoint>(line->thePoints, x, 5, z);
        Store(line);
        return line;
    }
    // The crossing record of the first segment of object at (x, 0), cut through the plan entity
    // of its kind (a ground zone's, else a terrain line's).
    FSkewSelectObject* Crossing(FPolylineObject* object, float x) {
        // GetFirstPoint has to come first, because GetNextPoint continues the walk it starts.
        // second takes over the reference for the next step while first keeps the first point. The
        // object therefore needs at least two points.
        FPointOnDemand first, second;
        object->GetFirstPoint(first);
        second = first;
        object->GetNextPoint(second);
        if (object->GetObjectType() == FObjectTypeGroundZone) {
            // The plan entity is a local that ends with this function, while the record made from
            // it lives on in the caller's list. The tests hand the record to FSkewList::AddAtHead
            // and do not delete it themselves.
            FGroundZoneScreenEntity plan(first, second, object);
            return new FSkewSelectObject(plan, FPoint(x, 0, 0, 0));
        }
        FElevationLineScreenEntity plan(first, second, object);
        return new FSkewSelectObject(plan, FPoint(x, 0, 0, 0));
    }
    // Deletes object from the run and drops the test's hold, so that it is no longer in memory.
    void Gone(OdObject* object) {
        ASSERT_GE(object->Delete(OdSHALLOW), 0);
        // object must be in held: for one that is not, std::find returns end(), and erasing end()
        // is undefined. The entry goes before Forget, so held no longer lists an object whose hold
        // has been given up.
        held.erase(std::find(held.begin(), held.end(), object));
        object->Forget();
    }
    // Compares x and y to an absolute 1e-4 and leaves z out, so a check of extents with this
    // helper says nothing about their z.
    static bool Near(const FPoint& p, double x, double y) {
        return std::fabs(p.GetX() - x) <= 1e-4 && std::fabs(p.GetY() - y) <= 1e-4;
    }
};

// ---- skew section ---------------------------------------------------------------------------------

TEST_F(DrawingDataTest, TwoTerrainLinesGiveOneGroundLineBetweenThem) {
    FSkewList crossings;
    // Adding at the head puts the record at x 60 in front of the one at x 40. The ground line is
    // still expected between the two positions, whatever the list order.
    crossings.AddAtHead(Crossing(TerrainAt(40, 5), 40));
    crossings.AddAtHead(Crossing(TerrainAt(60, 7), 60));
    FTGDataSkew data(nullptr, nullptr, &crossings, FPoint(0, 0, 0, 0), FPoint(100, 0, 0, 0));
    // Starting values that appear in none of the expected results, so that extents left untouched
    // by the build would fail the checks below.
    FPoint low(1, 1, 1, 0), high(2, 2, 2, 0);
    data.BuildAllEntities(low, high);
    EXPECT_EQ(data.EntityCount(), 2u);
    // Layer EL also carries the level and upright strokes of the ticks. Keeping only lines that
    // change in both x and y leaves the ground line, which goes 20 along and 2 up.
    std::vector<DrawnEntity> ground;
    for (const DrawnEntity& d : DrawnIn(data, TG_LINE, "EL"))
        if (std::fabs(d.a.y - d.b.y) > 1e-9 && std::fabs(d.a.x - d.b.x) > 1e-9) ground.push_back(d);
    ASSERT_EQ(ground.size(), 1u);
    EXPECT_TRUE(SameLine(ground[0], 40, 5, 60, 7));
    EXPECT_EQ(ground[0].colour, 3);
    // The ticks reach 2..10; padded by a tenth of that at each end.
    EXPECT_NEAR(low.GetY(), 1.2, 1e-5);
    // The tick range is 10 - 2 = 8, so the pad is 0.8 at each end: 2 - 0.8 = 1.2 and 10 + 0.8 =
    // 10.8.
    EXPECT_NEAR(high.GetY(), 10.8, 1e-5);
    // The pad applies to the height alone: in x the extents end exactly at the outermost
    // crossings, which is why these two are compared without a tolerance.
    EXPECT_EQ(low.GetX(), 40.0f);
    EXPECT_EQ(high.GetX(), 60.0f);
}

TEST_F(DrawingDataTest, AGroundZoneSpansThePaddedSectionHeight) {
    // The zone's points have elevation 0, below the padded bottom of 1.2 that the terrain gives.
    // The mark is expected to start at 1.2, so the zone's own elevation must not widen the
    // section.
    auto* zone = Made(new FGroundZone());
    AddPoint<FNamedPoint>(zone->thePoints, 50, -5, 0);
    AddPoint<FNamedPoint>(zone->thePoints, 50, 5, 0);
    Store(zone);
    FSkewList crossings;
    crossings.AddAtHead(Crossing(TerrainAt(40, 5), 40));
    crossings.AddAtHead(Crossing(zone, 50));
    // The same two terrain lines as in the test before, hence the same height range of 1.2 to
    // 10.8, now with the zone's crossing between them.
    crossings.AddAtHead(Crossing(TerrainAt(60, 7), 60));
    FTGDataSkew data(nullptr, nullptr, &crossings, FPoint(0, 0, 0, 0), FPoint(100, 0, 0, 0));
    FPoint low, high;
    data.BuildAllEntities(low, high);
    const auto marks = DrawnIn(data, TG_LINE, "GZ");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_TRUE(SameLine(marks[0], 50, 1.2, 50, 10.8));
}

TEST_F(DrawingDataTest, ASectionWithoutCrossingsLeavesTheCallersExtents) {
    FSkewList crossings;
    FTGDataSkew data(nullptr, nullptr, &crossings, FPoint(0, 0, 0, 0), FPoint(100, 0, 0, 0));
    // With an empty crossing list the build returns without writing the extents. This differs from
    // a list whose objects have all been deleted, which gives the default 640 by 480 extents in
    // the next test.
    FPoint low(1, 2, 3, 0), high(4, 5, 6, 0);
    data.BuildAllEntities(low, high);
    EXPECT_TRUE(Near(low, 1, 2));
    EXPECT_TRUE(Near(high, 4, 5));
    EXPECT_EQ(data.EntityCount(), 0u);
}

TEST_F(DrawingDataTest, ASectionOfDeletedObjectsIsEmptyWithoutAMessage) {
    FElevationLine* line = TerrainAt(40, 5);
    FSkewList crossings;
    // The crossing is taken while the line still exists, because Crossing walks its points.
    // Deleting the line afterwards leaves a record in the list whose object can no longer be
    // reached.
    crossings.AddAtHead(Crossing(line, 40));
    Gone(line);
    FTGDataSkew data(nullptr, nullptr, &crossings, FPoint(0, 0, 0, 0), FPoint(100, 0, 0, 0));
    FPoint low, high;
    data.BuildAllEntities(low, high);
    // A vanished object is a normal case for a section: it is passed over without a report, and
    // the extents fall back to (0, 0) and (640, 480).
    EXPECT_TRUE(reports.Entries().empty());
    EXPECT_EQ(data.EntityCount(), 0u);
    EXPECT_TRUE(Near(low, 0, 0));
    EXPECT_TRUE(Near(high, 640, 480));
}

// ---- roadway profile ------------------------------------------------------------------------------

TEST_F(DrawingDataTest, AProfileIsFittedToItsOwnExtents) {
    // The profile's x is the distance run in plan, counted on from the first point's x, and its y
    // is the elevation. In the first case the steps are 50 (30 and 40) and 30, so x goes 100, 150,
    // 180 while y spans 4 to 6. A flat profile gets a height of 10 instead of none, here 2 to 12.
    // n points give n - 1 segments, so a single point draws nothing and yields the default
    // extents.
    struct Case {
        const char* name;
        std::vector<std::array<float, 3>> points;
        double lowX, lowY, highX, highY;
        size_t entities;
    } cases[] = {
        {"three points", {{100, 0, 5}, {130, 40, 6}, {130, 70, 4}}, 100, 4, 180, 6, 2},
        // Entirely below zero: the extents do not reach up to 0.
        {"below zero", {{0, 0, -5}, {30, 40, -3}}, 0, -5, 50, -3, 1},
        {"flat", {{0, 0, 2}, {10, 0, 2}}, 0, 2, 10, 12, 1},
        {"one point", {{5, 5, 5}}, 0, 0, 640, 480, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* roadway = Made(new FRoadway());
        for (const auto& p : c.points) AddPoint<FRoadPoint>(roadway->thePoints, p[0], p[1], p[2]);
        Store(roadway);
        FTGDataArcView data(nullptr, nullptr, roadway);
        FPoint low, high;
        data.BuildAllEntities(low, high);
        EXPECT_EQ(data.EntityCount(), c.entities);
        EXPECT_TRUE(Near(low, c.lowX, c.lowY)) << low.GetX() << " " << low.GetY();
        EXPECT_TRUE(Near(high, c.highX, c.highY)) << high.GetX() << " " << high.GetY();
    }
    // A null roadway is accepted as well: the build ends with the same default extents as a
    // profile of one point.
    FTGDataArcView empty(nullptr, nullptr, nullptr);
    FPoint low, high;
    empty.BuildAllEntities(low, high);
    EXPECT_TRUE(Near(high, 640, 480));
}

TEST_F(DrawingDataTest, ReplacingAProfileRebuildsItsSegmentsAndIgnoresOtherObjects) {
    auto* roadway = Made(new FRoadway());
    AddPoint<FRoadPoint>(roadway->thePoints, 0, 0, 1);
    FRoadPoint* last = AddPoint<FRoadPoint>(roadway->thePoints, 30, 40, 2);
    Store(roadway);
    FTGDataArcView data(nullptr, nullptr, roadway);
    FPoint low, high;
    data.BuildAllEntities(low, high);
    ASSERT_EQ(data.EntityCount(), 1u);
    // The new elevation is set in memory and not stored, so the line expected to end at 9 needs
    // the replace to read the live point rather than the stored one.
    last->theZ = 9.0f;
    data.AddObjectEntities(roadway, kEntitiesReplace, true, false);
    ASSERT_EQ(data.EntityCount(), 1u);
    const auto lines = DrawnIn(data, TG_LINE, "Road");
    ASSERT_EQ(lines.size(), 3u);  // the segment and its barbs, once
    // The plan step of 30 and 40 is 50 long, so the segment runs from (0, 1) to (50, 9). Taking
    // lines[0] relies on the segment being drawn ahead of its barbs.
    EXPECT_TRUE(SameLine(lines[0], 0, 1, 50, 9));
    // A terrain line is no part of a roadway profile, so adding one must leave the count at the
    // single segment.
    data.AddObjectEntities(TerrainAt(3, 3), kEntitiesAdd, true, false);
    EXPECT_EQ(data.EntityCount(), 1u);
    data.AddObjectEntities(roadway, kEntitiesRemove, true, false);
    EXPECT_EQ(data.EntityCount(), 0u);
    // Removing has to clear the kernel entities out of the data area too; an empty entity list
    // alone would leave the old lines drawn.
    EXPECT_TRUE(DrawnIn(data, TG_LINE, "Road").empty());
}

// ---- barrier design -----------------------------------------------------------------------------------

class DesignDataTest : public DrawingDataTest {
protected:
    FBarrier* MakeBarrier(std::vector<float> xs) {
        // The points lie on the x axis, so n of them give n - 1 segments and the barrier has no
        // extent in y. The points are complete before the barrier is stored, and so before Wrap
        // builds a wrapper from it.
        auto* barrier = Made(new FBarrier());
        for (float x : xs) {
            auto* point = AddPoint<FBarrierPoint>(barrier->thePoints, x, 0, 1);
            point->theHeight = 10.0f;
            point->thePerturbationsDown = 1;
            point->thePerturbationsUp = 1;
            point->thePerturbationIncrement = 2.0f;
        }
        Store(barrier);
        return barrier;
    }
    FBarrierDesign* MakeDesign(float sourceHeight) {
        auto* design = Made(new FBarrierDesign());
        // A height of 0 brings up the subsource warning at each build, so the tests about other
        // messages pass a nonzero height to keep that box away.
        design->theSubsourceHeight = sourceHeight;
        Store(design);
        return design;
    }
    FBarrierWrapper* Wrap(FBarrierDesign* design, FBarrier* barrier) {
        // The wrapper sizes its perturbation set from the points the barrier has now, one entry
        // for a segment. Points added later leave it behind, which is the state the repair test
        // sets up.
        auto* wrapper = Made(new FBarrierWrapper(barrier));
        Store(wrapper);
        // The 0 makes the set's reference not responsible, so the design does not hold the
        // wrapper. The design is stored again afterwards, because its set has changed since
        // MakeDesign stored it.
        EXPECT_EQ(design->theBarrierWrappers.Append(wrapper, 0), 0);
        Store(design);
        return wrapper;
    }
    FReceiver* AddReceiver(FBarrierDesign* design, float x) {
        auto* receiver = Made(new FReceiver());
        AddPoint<FPoint>(receiver->thePoint, x, 50, 0);
        Store(receiver);
        EXPECT_EQ(design->theReceivers.Append(receiver, 0), 0);
        Store(design);
        return receiver;
    }
    // Entities of the drawing data by entity type.
    static int CountOfType(FTGData& data, int type) {
        // Counts the drawing data's own entities, not the kernel entities they draw: a single
        // segment can leave several lines in the data area.
        int n = 0;
        for (FScreenEntity* entity : *data.GetEntities()) n += entity->GetEntityType() == type;
        return n;
    }
};

TEST_F(DesignDataTest, AZeroSubsourceHeightWarnsAtEveryBuildAndStillDraws) {
    FBarrierDesign* design = MakeDesign(0.0f);
    Wrap(design, MakeBarrier({0, 20, 40}));
    for (int build = 0; build < 2; ++build) {
        SCOPED_TRACE(build);
        // The answer is queued before the build that needs it, and Pending() at 0 afterwards
        // proves that the box came up. Queuing it anew in each round means that a warning shown at
        // the first build alone would fail the second.
        box.Expect("Subsource Height Preference is Zero", kAnswerOk, "Warning");
        FTGDataBarrierDesign data(nullptr, nullptr, design);
        FPoint low, high;
        data.BuildAllEntities(low, high);
        EXPECT_EQ(box.Pending(), 0u);
        // The points at 0, 20 and 40 make two segments, which must be drawn in spite of the
        // warning.
        EXPECT_EQ(CountOfType(data, kEntityBarrier), 2);
        EXPECT_TRUE(Near(low, 0, 0));
        EXPECT_TRUE(Near(high, 40, 10));  // a line along x: 10 units high
    }
}

TEST_F(DesignDataTest, DeletedReceiversAreSkippedWithOneWarningPerBuild) {
    FBarrierDesign* design = MakeDesign(11.48f);
    Wrap(design, MakeBarrier({0, 20}));
    AddReceiver(design, 5);
    FReceiver* gone1 = AddReceiver(design, 10);
    FReceiver* gone2 = AddReceiver(design, 15);
    Gone(gone1);
    Gone(gone2);
    // One drawing data serves both builds here. The receiver count must stay at 1, so a rebuild
    // may not add to what the first one left.
    FTGDataBarrierDesign data(nullptr, nullptr, design);
    for (int build = 0; build < 2; ++build) {
        SCOPED_TRACE(build);
        // Two receivers are gone but one answer is queued, so the build has to gather them into a
        // single message. The second round expects it again: building does not take the dead
        // members out of the design.
        box.Expect("One or more objects in this Barrier Design have been deleted.", kAnswerOk,
                   "Warning");
        FPoint low, high;
        data.BuildAllEntities(low, high);
        EXPECT_EQ(box.Pending(), 0u);
        EXPECT_EQ(CountOfType(data, kEntityReceiver), 1);
        EXPECT_TRUE(reports.Entries().empty());
    }
}

TEST_F(DesignDataTest, ABarrierThatGainedAPointIsRepairedOnceAndStored) {
    FBarrierDesign* design = MakeDesign(11.48f);
    FBarrier* barrier = MakeBarrier({0, 20});
    FBarrierWrapper* wrapper = Wrap(design, barrier);
    ASSERT_EQ(wrapper->thePerturbations.GetNum(), 1u);
    // The barrier now has three points and two segments while its wrapper still has one
    // perturbation entry. That mismatch is what the build must detect.
    auto* added = AddPoint<FBarrierPoint>(barrier->thePoints, 40, 0, 1);
    added->theHeight = 10.0f;
    Store(barrier);
    box.Expect("Barriers in this Barrier Design have been modified.", kAnswerOk, "Error");
    {
        // The block ends this drawing data before the second one is made, so the later build can
        // find the repair only in the wrapper, not in anything the first drawing kept.
        FTGDataBarrierDesign data(nullptr, nullptr, design);
        FPoint low, high;
        data.BuildAllEntities(low, high);
        EXPECT_EQ(box.Pending(), 0u);
        EXPECT_EQ(CountOfType(data, kEntityBarrier), 2);
    }
    // The repair is made on the design's own wrapper: two entries for the segments 0 to 20 and 20
    // to 40.
    EXPECT_EQ(wrapper->thePerturbations.GetNum(), 2u);
    // The next build finds the set in step: no message.
    FTGDataBarrierDesign again(nullptr, nullptr, design);
    FPoint low, high;
    again.BuildAllEntities(low, high);
    EXPECT_EQ(CountOfType(again, kEntityBarrier), 2);
    EXPECT_TRUE(reports.Entries().empty());
}

TEST_F(DesignDataTest, LinesOfSightAddCrossesButNoExtentsAndNoDuplicates) {
    FBarrierDesign* design = MakeDesign(11.48f);
    Wrap(design, MakeBarrier({0, 20}));
    FPoint crossing(10, 0, 10, 0), source(10, -100, 2, 0);
    auto* line = Made(new FLosLine(crossing, source, nullptr, nullptr, nullptr, nullptr, nullptr));
    line->theStatus = 1;
    Store(line);
    ASSERT_EQ(design->theLosLines.Append(line, 0), 0);
    Store(design);
    FTGDataBarrierDesign data(nullptr, nullptr, design);
    FPoint low, high;
    data.BuildAllEntities(low, high);
    EXPECT_EQ(CountOfType(data, kEntityLineOfSight), 0);  // not part of a build
    // ExtentsMaximum returns a pointer, so the values are copied into a point of the test's own.
    // Keeping the pointer would compare the extents with themselves after the sight lines are
    // added.
    const FPoint before(data.ExtentsMaximum()->GetX(), data.ExtentsMaximum()->GetY(),
                        data.ExtentsMaximum()->GetZ(), 0);
    // The second call repeats the first on purpose: a line of sight that is already drawn must not
    // get a second entity.
    data.AddLineOfSightLines();
    data.AddLineOfSightLines();
    EXPECT_EQ(CountOfType(data, kEntityLineOfSight), 1);
    EXPECT_EQ(data.ExtentsMaximum()->GetZ(), before.GetZ());
    // Looks for the upright stroke of the cross at the crossing point, which runs from z 55 to 45,
    // that is 5 to either side of 50. It may stand there without moving the z extents checked
    // above.
    bool cross = false;
    for (const DrawnEntity& d : DrawnIn(data, TG_LINE, "Brrr"))
        cross = cross || (d.colour == 1 && std::fabs(d.a.z - 55) < 1e-9 && std::fabs(d.b.z - 45) < 1e-9);
    EXPECT_TRUE(cross);
    // Changing the units rebuilds the barrier segments in place.
    data.AddBarriers(kEntitiesReplace);
    EXPECT_EQ(CountOfType(data, kEntityBarrier), 1);
}

// ---- parallel-barrier cross section -------------------------------------------------------------------

TEST_F(DrawingDataTest, AddingMakesMembersAndRemovingANonMemberChangesNoSet) {
    auto* design = Made(new RVDesign());
    Store(design);
    FTGDataParallelDesign data(nullptr, nullptr, design);
    FPoint low, high;
    // A design with empty sets has nothing to fit, so the build gives the default extents.
    data.BuildAllEntities(low, high);
    EXPECT_TRUE(Near(low, 0, 0));
    EXPECT_TRUE(Near(high, 640, 480));

    auto* location = Made(new RVReceiver());
    AddPoint<FPoint>(location->thePoints, 30, 5, 0);
    Store(location);
    // Adding does two things: it puts the receiver into the design's set and makes its entity. The
    // replace that follows must find it a member already and leave both counts at 1.
    data.AddObjectEntities(location, kEntitiesAdd, true, false);
    EXPECT_EQ(design->theReceivers.GetNum(), 1u);
    EXPECT_EQ(data.EntityCount(), 1u);
    data.AddObjectEntities(location, kEntitiesReplace, true, false);
    EXPECT_EQ(design->theReceivers.GetNum(), 1u);
    EXPECT_EQ(data.EntityCount(), 1u);

    auto* stranger = Made(new RVReceiver());
    AddPoint<FPoint>(stranger->thePoints, 60, 5, 0);
    Store(stranger);
    // The stranger was never added, so removing it must touch neither the set nor the entity of
    // the receiver that is a member.
    data.AddObjectEntities(stranger, kEntitiesRemove, true, false);
    EXPECT_EQ(design->theReceivers.GetNum(), 1u);
    EXPECT_EQ(data.EntityCount(), 1u);

    auto* surface = Made(new RVSurface());
    AddPoint<RVSurfacePoint>(surface->thePoints, 0, 0, 0);
    AddPoint<RVSurfacePoint>(surface->thePoints, 20, 0, 0);
    AddPoint<RVSurfacePoint>(surface->thePoints, 20, 8, 0);
    Store(surface);
    data.AddObjectEntities(surface, kEntitiesAdd, true, false);
    EXPECT_EQ(design->theSurfaces.GetNum(), 1u);
    // Three surface points make two segments, which with the one receiver gives 3 entities.
    EXPECT_EQ(data.EntityCount(), 3u);

    // Removing undoes both halves of adding: the receiver leaves the design's set, and its entity
    // goes, so the count falls from 3 to the surface's 2.
    data.AddObjectEntities(location, kEntitiesRemove, true, false);
    EXPECT_EQ(design->theReceivers.GetNum(), 0u);
    EXPECT_EQ(data.EntityCount(), 2u);
    EXPECT_TRUE(reports.Entries().empty());

    // A fresh drawing data of the same design builds what the sets hold, without duplicates.
    FTGDataParallelDesign again(nullptr, nullptr, design);
    again.BuildAllEntities(low, high);
    // The second build must start over rather than add to the first, which would give 4 entities.
    // The extents now come from the surface alone, 0 to 20 in x and 0 to 8 in y.
    again.BuildAllEntities(low, high);
    EXPECT_EQ(again.EntityCount(), 2u);
    EXPECT_TRUE(Near(low, 0, 0));
    EXPECT_TRUE(Near(high, 20, 8));
}


// Walking a surface hands each segment's entity its own two points: every segment's line runs
// from its first point to its second, in the face style of its first point, with that point's
// number (a cross-section point has no name to show).
TEST_F(DrawingDataTest, EachSurfaceSegmentIsDrawnFromItsOwnTwoPoints) {
    auto* design = Made(new RVDesign());
    Store(design);
    auto* surface = Made(new RVSurface());
    // The x values rise strictly, so sorting by start x later gives one definite order, and index
    // i stands for the segment that starts at point i.
    const float xs[] = {0, 10, 25, 30, 50}, ys[] = {0, 8, 8, 2, 0};
    std::vector<RVSurfacePoint*> points;
    for (int i = 0; i < 5; ++i)
        points.push_back(AddPoint<RVSurfacePoint>(surface->thePoints, xs[i], ys[i], 0, static_cast<int16_t>(i + 1)));
    // Gives the second point alone an absorbing value. The segment that starts there, index 1,
    // must be dashed, while the one that ends there, index 0, keeps the layer's line type.
    points[1]->theNRC = 0.5;
    Store(surface);
    FTGDataParallelDesign data(nullptr, nullptr, design);
    data.AddObjectEntities(surface, kEntitiesAdd, true, false);
    EXPECT_TRUE(reports.Entries().empty());
    ASSERT_EQ(data.EntityCount(), 4u);
    auto lines = DrawnIn(data, TG_LINE, "Brrr");
    ASSERT_EQ(lines.size(), 4u);
    // Sorted so that the checks do not depend on the order in which the kernel entities were made.
    std::sort(lines.begin(), lines.end(), [](const DrawnEntity& a, const DrawnEntity& b) { return a.a.x < b.a.x; });
    auto numbers = DrawnIn(data, TG_TEXT, "Brrr N");
    ASSERT_EQ(numbers.size(), 4u);
    std::sort(numbers.begin(), numbers.end(), [](const DrawnEntity& a, const DrawnEntity& b) { return a.a.x < b.a.x; });
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(lines[i].a.x, xs[i]);
        EXPECT_DOUBLE_EQ(lines[i].a.y, ys[i]);
        EXPECT_DOUBLE_EQ(lines[i].b.x, xs[i + 1]);
        EXPECT_DOUBLE_EQ(lines[i].b.y, ys[i + 1]);
        EXPECT_EQ(lines[i].ltype, i == 1 ? "ABSDASH" : "BYLAYER");
        EXPECT_EQ(numbers[i].text, std::to_string(i + 1));
        // The number stands 1.0 to the right of the segment's first point. Point 5 starts no
        // segment, so its number is not drawn and there are 4 texts for 5 points.
        EXPECT_DOUBLE_EQ(numbers[i].a.x, xs[i] + 1.0);
    }
    EXPECT_TRUE(DrawnIn(data, TG_TEXT, "Brrr T").empty());
}

// A surface's walk after its first point reads the point set's references in place instead of
// copying each as GetNextPoint does. Each segment's entity holds what it held from the copies:
// the same targets, bindings and responsibility, with the points' link counts raised by the
// entities' own holds alone; the set stands where GetNextPoint's walk left it. Both for a set that
// holds its points (responsible elements) and for one that does not.
TEST_F(DrawingDataTest, ASurfaceWalkedInPlaceGivesItsSegmentsTheReferencesOfTheCopiedWalk) {
    for (const int holds : {1, 0}) {
        SCOPED_TRACE(holds);
        auto* design = Made(new RVDesign());
        Store(design);
        auto* surface = Made(new RVSurface());
        std::vector<RVSurfacePoint*> points;
        for (int i = 0; i < 5; ++i) {
            // The points are appended by hand because the second argument of Append decides
            // whether the set holds them, and both settings are under test.
            auto* point = Made(new RVSurfacePoint());
            point->theX = static_cast<float>(10 * i);
            point->theY = static_cast<float>(i % 2);
            point->theNumber = static_cast<int16_t>(i + 1);
            ASSERT_EQ(surface->thePoints.Append(point, holds), 0);
            points.push_back(point);
        }
        Store(surface);
        // The copied walk, as GetNextPoint hands the references out.
        struct Seen {
            OdRef ref;
            bool responsible;
            OdBase* base;
            OdTransaction* transaction;
        };
        std::vector<Seen> copied;
        FPointOnDemand reference;
        for (int status = surface->GetFirstPoint(reference); status == 0; status = surface->GetNextPoint(reference))
            copied.push_back({reference.GetRef(), reference.IsResponsible(), reference.GetBase(),
                              reference.GetResource().GetTransaction()});
        ASSERT_EQ(copied.size(), points.size());
        // The position where the set stands once GetNextPoint has run past the last point. The
        // walk in place must leave the set at this same position.
        const long endPosition = surface->thePoints.GetCurrentPos();
        // The reference is cleared before the link counts are taken, since one that still held a
        // point would raise the starting count and spoil the comparison.
        reference = FPointOnDemand();
        std::vector<int> before;
        for (RVSurfacePoint* point : points) before.push_back(point->GetLinkCount());

        {
            // The block limits the life of the drawing data, so that the check after it sees the
            // link counts once the entities and their holds are gone.
            FTGDataParallelDesign data(nullptr, nullptr, design);
            data.AddObjectEntities(surface, kEntitiesAdd, true, false);
            EXPECT_TRUE(reports.Entries().empty());
            EXPECT_EQ(surface->thePoints.GetCurrentPos(), endPosition);
            std::vector<FScreenEntity*> segments(data.GetEntities()->begin(), data.GetEntities()->end());
            ASSERT_EQ(segments.size(), points.size() - 1);
            // In the order of their first points along the surface.
            auto place = [&](FScreenEntity* segment) {
                // Finds a segment's place by the target of its first point. One that matches no
                // point gets copied.size(), sorts to the end, and then fails the comparison below.
                for (std::size_t j = 0; j < copied.size(); ++j)
                    if (segment->GetFirstPoint()->GetRef() == copied[j].ref) return j;
                return copied.size();
            };
            std::sort(segments.begin(), segments.end(),
                      [&](FScreenEntity* a, FScreenEntity* b) { return place(a) < place(b); });
            for (std::size_t i = 0; i < segments.size(); ++i) {
                SCOPED_TRACE(i);
                // Segment i joins points i and i + 1, so an inner point is checked twice: as the
                // end of one segment and as the start of the next.
                const std::pair<FPointOnDemand*, const Seen*> ends[] = {{segments[i]->GetFirstPoint(), &copied[i]},
                                                                       {segments[i]->GetSecondPoint(), &copied[i + 1]}};
                for (const auto& [mine, theirs] : ends) {
                    EXPECT_TRUE(mine->GetRef() == theirs->ref);
                    EXPECT_EQ(mine->IsResponsible(), theirs->responsible);
                    EXPECT_EQ(mine->GetBase(), theirs->base);
                    EXPECT_EQ(mine->GetResource().GetTransaction(), theirs->transaction);
                }
            }
            // Each entity's responsible reference holds its point once; nothing else stays held.
            for (std::size_t i = 0; i < points.size(); ++i) {
                SCOPED_TRACE(i);
                // In a set that holds its points, an inner point is held by the two segments that
                // meet there and an end point by one: for five points the counts rise by 1, 2, 2,
                // 2, 1. In a set that does not hold them, nothing rises.
                const int entityHolds = copied[i].responsible ? (i == 0 || i + 1 == points.size() ? 1 : 2) : 0;
                EXPECT_EQ(points[i]->GetLinkCount(), before[i] + entityHolds);
            }
        }
        for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i]->GetLinkCount(), before[i]);
    }
}

// Every segment of a surface refers to the surface as a reference made from the object itself
// would: the same target and class, the same bindings, not responsible (the drawing holds no
// link count of the surface), and each segment a reference of its own.
TEST_F(DrawingDataTest, EverySurfaceSegmentRefersToTheSurfaceAsAReferenceMadeFromIt) {
    auto* design = Made(new RVDesign());
    Store(design);
    auto* surface = Made(new RVSurface());
    for (int i = 0; i < 4; ++i) AddPoint<RVSurfacePoint>(surface->thePoints, static_cast<float>(10 * i), 0, 0);
    Store(surface);
    FPolylineObjectOnDemand made;
    // The model to compare with, made with 0 and so not responsible. The surface's link count is
    // read after this, so that the model cannot account for a difference.
    ASSERT_EQ(made.SetReference(surface, 0), 0);
    const int before = surface->GetLinkCount();
    FTGDataParallelDesign data(nullptr, nullptr, design);
    data.AddObjectEntities(surface, kEntitiesAdd, true, false);
    EXPECT_TRUE(reports.Entries().empty());
    ASSERT_EQ(data.EntityCount(), 3u);
    std::vector<const OdOnDemand*> seen;
    for (FScreenEntity* segment : *data.GetEntities()) {
        const FPolylineObjectOnDemand* mine = segment->GetObject();
        ASSERT_NE(mine, nullptr);
        EXPECT_TRUE(mine->GetRef() == made.GetRef());
        EXPECT_TRUE(mine->GetCurrentDescId() == made.GetCurrentDescId());
        EXPECT_FALSE(mine->IsResponsible());
        EXPECT_EQ(mine->GetBase(), made.GetBase());
        EXPECT_EQ(mine->GetResource().GetTransaction(), made.GetResource().GetTransaction());
        EXPECT_EQ(mine->GetParentResource().GetBase(), made.GetParentResource().GetBase());
        // The addresses must differ: segments sharing one reference object would pass the
        // comparisons above and fail here.
        EXPECT_EQ(std::find(seen.begin(), seen.end(), mine), seen.end());
        seen.push_back(mine);
    }
    EXPECT_EQ(surface->GetLinkCount(), before);
}

}  // namespace
