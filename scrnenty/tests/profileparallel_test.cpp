// The roadway profile entity (stations, picking by device x, interpolation in plan) and the
// parallel-barrier entities (cross sections, parallel roadways, analysis locations, designs), in
// runs built through the kernel.
#include "drawingrun.h"

#include "scrnenty/arcenty.h"
#include "scrnenty/pbarenty.h"

#include <string>
#include <utility>

namespace {

// Fixture that lays a three-point roadway out as a profile, where X is the station and Y the
// elevation. One running point passes by reference through the segments in roadway order, and each
// segment starts where the one before it ended, so the build order fixes the stations the tests
// rely on.
class ProfileTest : public DrawingRunTest {
protected:
    // The roadway (100, 0, 5), (130, 40, 6), (130, 70, 4) and its two profile entities.
    void BuildProfile() {
        roadway = Made(new FRoadway());
        points.push_back(AddPoint<FRoadPoint>(roadway->thePoints, 100, 0, 5, 1));
        points.push_back(AddPoint<FRoadPoint>(roadway->thePoints, 130, 40, 6, 2));
        points.push_back(AddPoint<FRoadPoint>(roadway->thePoints, 130, 70, 4, 3));
        Store(roadway);
        // The profile's start: station 100 and elevation 5, the first roadway point's Z. Its plan
        // Y of 0 plays no part here.
        FPoint running(100, 5, 0, 0);
        for (int i = 0; i < 2; ++i) {
            segments.push_back(std::make_unique<FArcViewRoadwayScreenEntity>(
                RefTo(points[i]), RefTo(points[i + 1]), roadway, i == 0));
            // The call moves the running point to the segment's end, so skipping or swapping
            // segments would shift the later stations.
            segments.back()->BuildProfileEntities(&window, area, running, TG_ADD, false);
        }
        // Plan lengths add up without the height: 30 by 40 gives 50, then 0 by 30 gives 30, so 100
        // + 50 + 30 = 180. The elevation left in Y is the last point's Z, 4.
        EXPECT_EQ(running.GetX(), 180.0f);
        EXPECT_EQ(running.GetY(), 4.0f);
    }
    FRoadway* roadway = nullptr;
    // In roadway order; segment i runs from points[i] to points[i + 1], so the middle point is
    // shared by both segments.
    std::vector<FRoadPoint*> points;
    std::vector<std::unique_ptr<FArcViewRoadwayScreenEntity>> segments;
};

TEST_F(ProfileTest, StationsGrowByThePlanLengthsOfTheSegments) {
    BuildProfile();
    ASSERT_TRUE(reports.Entries().empty());
    EXPECT_EQ(segments[0]->ProfileStart().GetX(), 100.0f);
    EXPECT_EQ(segments[0]->ProfileStart().GetY(), 5.0f);
    EXPECT_EQ(segments[0]->ProfileEnd().GetX(), 150.0f);
    EXPECT_EQ(segments[1]->ProfileStart().GetX(), 150.0f);
    EXPECT_EQ(segments[1]->ProfileEnd().GetX(), 180.0f);
    EXPECT_EQ(segments[1]->ProfileEnd().GetY(), 4.0f);
    const auto lines = DrawnOfType(TG_LINE, "Road");
    ASSERT_EQ(lines.size(), 6u);  // per segment: its line and two barbs
    EXPECT_TRUE(SameLine(lines[0], 100, 5, 150, 6));
    FPoint low, high;
    // InitExtents comes first because low and high hold no useful values yet; ExtendExtents then
    // only widens them. The lowest elevation, 4, comes from the second segment and the highest, 6,
    // from the shared point.
    segments[0]->InitExtents(&low, &high);
    segments[1]->ExtendExtents(&low, &high);
    EXPECT_EQ(low.GetX(), 100.0f);
    EXPECT_EQ(low.GetY(), 4.0f);
    EXPECT_EQ(high.GetX(), 180.0f);
    EXPECT_EQ(high.GetY(), 6.0f);
    // The plan world points stay the roadway's own.
    EXPECT_EQ(segments[1]->GetSecondWorldPoint()[0], 180.0);
    float mx = 0, my = 0;
    segments[0]->GetMidPoint(&window, mx, my);
    // Halfway between stations 100 and 150. The plan X halfway along would be 115, so this shows
    // that the midpoint is taken in the profile.
    EXPECT_EQ(mx, 125.0f);
}

TEST_F(ProfileTest, PicksEndsWithinFivePixelsAndSpansHalfOpen) {
    BuildProfile();
    FArcViewRoadwayScreenEntity& s = *segments[0];
    // The segment covers device x 100 to 150. An end is near when it is less than 5 pixels away:
    // 104 is 4 from the first end and picks it, 105 is 5 away and picks nothing. The span includes
    // 100 but not 150, so 150 picks the second point without being spanned, and 96 picks the first
    // from outside.
    struct Case {
        int32_t x;
        int near;  // 0 none, 1 first, 2 second
        bool spans;
    } cases[] = {{96, 1, false}, {104, 1, true}, {105, 0, true}, {100, 1, true},
                 {146, 2, true}, {150, 2, false}, {155, 0, false}, {125, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        FPointOnDemand* near = s.PointNearDeviceX(&window, c.x);
        EXPECT_EQ(near, c.near == 0 ? nullptr : c.near == 1 ? s.GetFirstPoint() : s.GetSecondPoint());
        EXPECT_EQ(s.SpansDeviceX(&window, c.x), c.spans);
    }
    // Both ends within 5 pixels: the first wins.
    window.scale = 0.05;  // 100 and 150 map to 5 and 8
    // Device x 7 is 2 pixels from the first end and 1 from the second, so the order of testing
    // decides, not the smaller distance.
    EXPECT_EQ(s.PointNearDeviceX(&window, 7), s.GetFirstPoint());
}

TEST_F(ProfileTest, InterpolatesThePlanPositionOfAStationOnTheSegment) {
    BuildProfile();
    // The starting values tell written fields from untouched ones: X and Y must change, while Z
    // must keep its 42.
    FPoint out(-1, -1, 42, 0);
    // Station 125 is half of the way from 100 to 150, so the plan point is (100 + 0.5 * 30, 0 +
    // 0.5 * 40) = (115, 20).
    segments[0]->InterpolatePlanPoint(&window, 125.0f, out);
    EXPECT_NEAR(out.GetX(), 115.0, 1e-4);
    EXPECT_NEAR(out.GetY(), 20.0, 1e-4);
    EXPECT_EQ(out.GetZ(), 42.0f);
    segments[0]->InterpolatePlanPoint(&window, 100.0f, out);
    EXPECT_NEAR(out.GetX(), 100.0, 1e-6);
    EXPECT_NEAR(out.GetY(), 0.0, 1e-6);
    // The end's station lies outside the half-open segment.
    box.Expect("Error Interpolating Arc View Point from existing data.", kAnswerOk,
               "Arc View Error");
    segments[0]->InterpolatePlanPoint(&window, 150.0f, out);
    // Nothing pending means that the message box announced above was really shown.
    EXPECT_EQ(box.Pending(), 0u);
    // The refused station leaves the X of the previous call, 100, in place; the segment's end
    // would have given 130.
    EXPECT_NEAR(out.GetX(), 100.0, 1e-6);
}

TEST_F(ProfileTest, RemovalTakesEveryKernelEntityAndAddOnlyBuildsThroughTheProfile) {
    BuildProfile();
    // The plain BuildEntities also takes away what BuildProfileEntities added; the flag 2 removes,
    // as the count of 0 below confirms.
    segments[0]->BuildEntities(&window, area, 2, true);
    // The running point is taken by reference, and dereferencing the unique_ptr gives an object
    // that can be bound to it and lives until the call returns. Removal does not depend on its
    // value, so a default point will do.
    segments[1]->BuildProfileEntities(&window, area, *std::make_unique<FPoint>(), 2, false);
    EXPECT_EQ(EntityCount(), 0);
}

TEST_F(ProfileTest, SelectionMarksAnEnteredElevationInLightRed) {
    BuildProfile();
    // points[1] is the second end of segment 0, so one selection shows both kinds of mark: a plain
    // first end and an entered second one.
    points[1]->theFirstWord = 1;
    gdi::RecordingDevice lines, marks;
    // Drops what was recorded earlier, so the counts below belong to the selection alone.
    window.device.clear();
    segments[0]->DrawSelection(&window, &lines, &marks);
    // The first point's square on the mark context, the second's in light red on the client DC.
    EXPECT_EQ(marks.calls(gdi::RecordingDevice::Op::LineTo).size(), 4u);
    const auto red = window.device.calls(gdi::RecordingDevice::Op::LineTo);
    // Four strokes make one square: only the entered point is marked on the window's own device.
    ASSERT_EQ(red.size(), 4u);
    EXPECT_EQ(red[0].pen.color, gdi::RGB(255, 0, 0));
    EXPECT_EQ(lines.calls(gdi::RecordingDevice::Op::LineTo).size(), 1u);
    window.device.clear();
    segments[0]->EraseSelection(&window, &lines, &marks);
    const auto white = window.device.calls(gdi::RecordingDevice::Op::LineTo);
    // Two squares of four sides each at the least, as erasing covers the marks of both ends on
    // this device.
    ASSERT_GE(white.size(), 8u);
    EXPECT_EQ(white[0].pen.color, gdi::RGB(255, 255, 255));
    // R2_COPYPEN writes the pen's colour whatever lies beneath, so the marks turn white whether
    // they were red or not.
    EXPECT_EQ(white[0].rop2, gdi::R2_COPYPEN);
}

// ---- parallel barriers ------------------------------------------------------------------------------

class ParallelEntityTest : public DrawingRunTest {};

TEST_F(ParallelEntityTest, ACrossSectionIsDashedWhenItsFirstPointAbsorbs) {
    struct Case {
        double nrc;
        const char* ltype;
    } cases[] = {{1e-7, "BYLAYER"}, {2e-7, "ABSDASH"}, {0.0, "BYLAYER"}, {0.8, "ABSDASH"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nrc);
        auto* surface = Made(new RVSurface());
        auto* a = AddPoint<RVSurfacePoint>(surface->thePoints, 0, 0, 0, 1);
        auto* b = AddPoint<RVSurfacePoint>(surface->thePoints, 20, 5, 0, 2);
        a->theNRC = c.nrc;
        b->theNRC = 0.9;  // the second point plays no part
        Store(surface);
        FPBSurfaceScreenEntity entity(RefTo(a), RefTo(b), surface);
        entity.BuildEntities(&window, area, TG_ADD, false);
        const auto lines = DrawnOfType(TG_LINE, "Brrr");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].ltype, c.ltype);
        EXPECT_EQ(lines[0].colour, 1);
        // Cross-section points have no name: only the number label.
        EXPECT_TRUE(DrawnOfType(TG_TEXT, "Brrr T").empty());
        EXPECT_EQ(DrawnOfType(TG_TEXT, "Brrr N").size(), 1u);
        // Each pass must leave the drawing empty, or the next one would count this pass's line and
        // label too.
        entity.BuildEntities(&window, area, 2, false);
        EXPECT_EQ(EntityCount(), 0);
    }
}

// The number label of a cross-section segment reads its first point's number in decimal, sign and
// extremes of the 16-bit number included, 12 below and 1 right of the point, whether the segment
// loads its parts or is given them held.
TEST_F(ParallelEntityTest, ACrossSectionSegmentIsLabelledWithItsFirstPointsNumber) {
    // The last value is the delicate one: 32768 does not fit in 16 bits, so the sign cannot be
    // dropped within the number's own type.
    const int16_t numbers[] = {1, 0, 9, 10, -7, 1234, 32767, -32768};
    for (const int16_t number : numbers) {
        for (const bool given : {false, true}) {
            SCOPED_TRACE(testing::Message() << number << (given ? " given" : " loaded"));
            auto* surface = Made(new RVSurface());
            auto* a = AddPoint<RVSurfacePoint>(surface->thePoints, 3, 4, 0, number);
            auto* b = AddPoint<RVSurfacePoint>(surface->thePoints, 20, 5, 0, 2);
            Store(surface);
            FPBSurfaceScreenEntity entity(RefTo(a), RefTo(b), surface);
            // Both paths must give the same label: one gets the points and the surface from the
            // caller, the other fetches them through its references.
            if (given)
                entity.AddEntitiesHeld(&window, area, false, a, b, surface);
            else
                entity.BuildEntities(&window, area, TG_ADD, false);
            EXPECT_TRUE(DrawnOfType(TG_TEXT, "Brrr T").empty());
            const auto labels = DrawnOfType(TG_TEXT, "Brrr N");
            ASSERT_EQ(labels.size(), 1u);
            EXPECT_EQ(labels[0].text, std::to_string(number));
            EXPECT_EQ(labels[0].colour, 1);
            EXPECT_EQ(labels[0].ltype, "BYLAYER");
            // The point is (3, 4), so the label stands at (3 + 1, 4 - 12) = (4, -8).
            EXPECT_DOUBLE_EQ(labels[0].a.x, 4.0);
            EXPECT_DOUBLE_EQ(labels[0].a.y, -8.0);
            entity.BuildEntities(&window, area, 2, false);
            EXPECT_EQ(EntityCount(), 0);
        }
    }
}

// A segment made from the points its caller holds takes the same references, bindings and
// responsibilities as one made by copying, holds its points in memory as long, and lets them go
// with it; a point held that is not the reference's target, or a reference not responsible,
// takes the copy's path.
TEST_F(ParallelEntityTest, ASegmentFromHeldPointsHoldsItsPointsAsACopiedOneDoes) {
    auto* surface = Made(new RVSurface());
    auto* a = AddPoint<RVSurfacePoint>(surface->thePoints, 0, 0, 0, 1);
    auto* b = AddPoint<RVSurfacePoint>(surface->thePoints, 20, 5, 0, 2);
    Store(surface);
    // kSwapped hands each end the other end's point, so the held pointer does not match the
    // reference's target.
    enum Held { kNone, kOwn, kSwapped };
    struct Case {
        const char* name;
        bool responsible;
        Held held;
    } cases[] = {{"responsible, own points held", true, kOwn},
                 {"responsible, nothing held", true, kNone},
                 {"responsible, each other's point held", true, kSwapped},
                 {"not responsible, own points held", false, kOwn}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FPointOnDemand first, second;
        first.SetReference(a, c.responsible ? 1 : 0);
        second.SetReference(b, c.responsible ? 1 : 0);
        FPoint* heldFirst = c.held == kNone ? nullptr : c.held == kOwn ? a : b;
        FPoint* heldSecond = c.held == kNone ? nullptr : c.held == kOwn ? b : a;
        // Taken after the two references are set, so whatever links they hold are in the baseline
        // and only the entities' own links are counted.
        const int beforeA = a->GetLinkCount(), beforeB = b->GetLinkCount();
        {
            FPBSurfaceScreenEntity copied(first, second, surface);
            // The copied segment sets the measure: one link per point when responsible, none
            // otherwise. The held segment is compared with it below.
            const int copiedA = a->GetLinkCount() - beforeA, copiedB = b->GetLinkCount() - beforeB;
            EXPECT_EQ(copiedA, c.responsible ? 1 : 0);
            {
                FPBSurfaceScreenEntity held(first, heldFirst, second, heldSecond, surface);
                // Both segments are alive here, so the held one must have added exactly as many
                // links as the copied one.
                EXPECT_EQ(a->GetLinkCount() - beforeA, 2 * copiedA);
                EXPECT_EQ(b->GetLinkCount() - beforeB, 2 * copiedB);
                EXPECT_TRUE(held.IsSameSegment(copied));
                const std::pair<FPointOnDemand*, FPointOnDemand*> ends[] = {
                    {held.GetFirstPoint(), copied.GetFirstPoint()},
                    {held.GetSecondPoint(), copied.GetSecondPoint()}};
                for (const auto& [mine, theirs] : ends) {
                    EXPECT_TRUE(mine->GetRef() == theirs->GetRef());
                    EXPECT_EQ(mine->IsResponsible(), theirs->IsResponsible());
                    EXPECT_EQ(mine->GetBase(), theirs->GetBase());
                    EXPECT_EQ(mine->GetResource().GetTransaction(), theirs->GetResource().GetTransaction());
                    EXPECT_EQ(mine->GetParentResource().IsEmpty(), theirs->GetParentResource().IsEmpty());
                }
            }
            // The held segment has gone out of scope and must have given back its own links,
            // leaving those of the copied one.
            EXPECT_EQ(a->GetLinkCount() - beforeA, copiedA);
            EXPECT_EQ(b->GetLinkCount() - beforeB, copiedB);
        }
        EXPECT_EQ(a->GetLinkCount(), beforeA);
        EXPECT_EQ(b->GetLinkCount(), beforeB);
    }
}

TEST_F(ParallelEntityTest, HeightUnderAClickInterpolatesOverTheHalfOpenRange) {
    auto* surface = Made(new RVSurface());
    auto* a = AddPoint<RVSurfacePoint>(surface->thePoints, 10, 2, 0);
    auto* b = AddPoint<RVSurfacePoint>(surface->thePoints, 30, 6, 0);
    auto* c = AddPoint<RVSurfacePoint>(surface->thePoints, 30, 9, 0);
    Store(surface);
    FPBSurfaceScreenEntity slope(RefTo(a), RefTo(b), surface);
    slope.BuildEntities(&window, area, TG_ADD, false);
    // The wall starts at the slope's last point and goes straight up, so its range in x has no
    // width.
    FPBSurfaceScreenEntity wall(RefTo(b), RefTo(c), surface);
    wall.BuildEntities(&window, area, TG_ADD, false);
    struct Case {
        FPBSurfaceScreenEntity* entity;
        float x;
        float expected;
    } cases[] = {{&slope, 20, 4}, {&slope, 10, 2}, {&slope, 30, -1}, {&slope, 5, -1},
                 {&wall, 30, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x);
        // Reset for each case: -1 still there after the call means that no height was written.
        float height = -1;
        k.entity->HeightAtX(&window, k.x, height);
        EXPECT_NEAR(height, k.expected, 1e-5);
    }
    // The same rule as for the profile: 14 is 4 pixels from the point at 10 and picks it, 15 is 5
    // away and does not.
    EXPECT_EQ(slope.PointNearDeviceX(&window, 14), slope.GetFirstPoint());
    EXPECT_EQ(slope.PointNearDeviceX(&window, 15), nullptr);
    EXPECT_TRUE(slope.SpansDeviceX(&window, 10));
    EXPECT_FALSE(slope.SpansDeviceX(&window, 30));
}

TEST_F(ParallelEntityTest, ARoadwayShowsItsSubSourcesAndAnAnalysisLocationItsNumber) {
    auto* roadway = Made(new RVSource());
    auto* p = AddPoint<FPoint>(roadway->thePoints, 40, 3, 0);
    Store(roadway);
    // One point is enough for this entity; its second end is derived, 12 above the first.
    FPBSourceScreenEntity source(RefTo(p), roadway);
    source.BuildEntities(&window, area, TG_ADD, false);
    const auto circles = DrawnOfType(TG_CIRCLE, "Road");
    ASSERT_EQ(circles.size(), 3u);
    // The circles stand 0, 5 and 12 above the point at y = 3, and the line joins the lowest to the
    // highest.
    EXPECT_EQ(circles[0].a.y, 3.0);
    EXPECT_EQ(circles[1].a.y, 8.0);
    EXPECT_EQ(circles[2].a.y, 15.0);
    const auto lines = DrawnOfType(TG_LINE, "Road");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(SameLine(lines[0], 40, 3, 40, 15));
    EXPECT_EQ(source.GetSecondWorldPoint()[1], 15.0);
    // Picked along the vertical up to y + 12.
    EXPECT_NEAR(source.DistanceToSegment(&window, 40, -12), 0.0, 1e-9);

    auto* location = Made(new RVReceiver());
    // The label's 31 is the location's own number, since the point is added without one.
    location->theNumber = 31;
    auto* q = AddPoint<FPoint>(location->thePoints, 60, 5, 0);
    Store(location);
    FPBReceiverScreenEntity receiver(location, RefTo(q));
    receiver.BuildEntities(&window, area, TG_ADD, false);
    const auto squares = DrawnOfType(TG_SOLID, "Recv");
    ASSERT_EQ(squares.size(), 1u);
    // The square reaches 1 to each side of (60, 5), so it starts at x = 59 and its top is at y =
    // 6. The number stands 2 to the right and 11 below, at (62, -6).
    EXPECT_EQ(squares[0].a.x, 59.0);
    EXPECT_EQ(squares[0].b.y, 6.0);
    const auto numbers = DrawnOfType(TG_TEXT, "Recv N");
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0].text, "31");
    EXPECT_EQ(numbers[0].a.x, 62.0);
    EXPECT_EQ(numbers[0].a.y, -6.0);
    EXPECT_TRUE(DrawnOfType(TG_TEXT, "Recv T").empty());
}

TEST_F(ParallelEntityTest, ADesignOfThreePointsShowsTwoPairsOfLinesOneUnitApart) {
    auto* design = Made(new RVDesign());
    std::vector<FPoint*> pts = {AddPoint<FPoint>(design->thePoints, 0, 0, 0),
                                AddPoint<FPoint>(design->thePoints, 50, 0, 0),
                                AddPoint<FPoint>(design->thePoints, 50, 40, 0)};
    Store(design);
    std::vector<std::unique_ptr<FPBDesignScreenEntity>> entities;
    for (int i = 0; i < 2; ++i) {
        entities.push_back(
            std::make_unique<FPBDesignScreenEntity>(RefTo(pts[i]), RefTo(pts[i + 1]), design));
        entities.back()->BuildEntities(&window, area, TG_ADD, false);
    }
    const auto lines = DrawnOfType(TG_LINE, "Brrr");
    // Each segment adds its own line and then a copy moved by (1, 1), so lines[3] is the copy of
    // the second segment: (50, 0) to (50, 40) becomes (51, 1) to (51, 41).
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(SameLine(lines[0], 0, 0, 50, 0));
    EXPECT_TRUE(SameLine(lines[1], 1, 1, 51, 1));
    EXPECT_TRUE(SameLine(lines[3], 51, 1, 51, 41));
    gdi::RecordingDevice lineDC;
    // No mark context is given: selecting a design segment has to work with the line context
    // alone, one stroke for each line of the pair.
    entities[0]->DrawSelection(&window, &lineDC, nullptr);
    EXPECT_EQ(lineDC.calls(gdi::RecordingDevice::Op::LineTo).size(), 2u);
}

}  // namespace
