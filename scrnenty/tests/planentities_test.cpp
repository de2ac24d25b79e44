// Plan entities built from objects stored in a run: which kernel entities each kind adds, in which
// order, on which layers, in which colours and at which positions; direction and flow-control marks;
// removal with its erasing draw; failed loads.
#include "entitytest.h"

#include "scrnenty/barrenty.h"
#include "scrnenty/bldgenty.h"
#include "scrnenty/eleventy.h"
#include "scrnenty/grndenty.h"
#include "scrnenty/recventy.h"
#include "scrnenty/roadenty.h"
#include "scrnenty/treeenty.h"

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Radians per degree: multiplying turns degrees into radians, dividing turns the result of atan2
// back into degrees.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// The point at distance from (x, y) in direction degrees.
TG_PNT_3D Toward(double x, double y, double z, double degrees, double distance)
{
    // Degrees count from the positive x axis towards positive y, so 90 degrees and distance 2 from
    // (0, 0) gives (0, 2). The height is passed through unchanged.
    return {x + distance * std::cos(degrees * kDeg), y + distance * std::sin(degrees * kDeg), z};
}

// The tolerance absorbs the rounding of the sine and cosine in positions worked out from angles.
void ExpectPoint(const TG_PNT_3D& actual, const TG_PNT_3D& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4);
    EXPECT_NEAR(actual.y, expected.y, 1e-4);
    EXPECT_NEAR(actual.z, expected.z, 1e-4);
}

// A line from a to b, in either direction.
void ExpectLine(const TG_ENTITY* e, const TG_PNT_3D& a, const TG_PNT_3D& b)
{
    // The type is checked before the cast, because the data pointer is untyped. A failure leaves
    // only this helper, and the calling test goes on.
    ASSERT_EQ(e->type, TG_LINE);
    const auto& line = *static_cast<const TG_LINE_ENT*>(e->data);
    // The direction is chosen by x and y alone. For a vertical line both ends match in plan, so it
    // always counts as forward and must really run from a to b: a height line expected from 0 to 8
    // fails if it is drawn downwards.
    const bool forward = std::fabs(line.start.x - a.x) < 1e-4 && std::fabs(line.start.y - a.y) < 1e-4;
    ExpectPoint(forward ? line.start : line.end, a);
    ExpectPoint(forward ? line.end : line.start, b);
}

// A null text becomes an empty string, since a std::string must not be built from null. The type
// is not checked, so pass text entities only.
std::string TextOf(const TG_ENTITY* e)
{
    const char* text = static_cast<const TG_TEXT_ENT*>(e->data)->text;
    return text != nullptr ? text : "";
}

} // namespace

class PlanEntityTest : public EntityTest
{
protected:
    // A barrier of two points, stored.
    FBarrier* MakeBarrier(FBarrierPoint*& a, FBarrierPoint*& b, TG_PNT_3D pa, TG_PNT_3D pb, float ha, float hb,
                          const char* name = "B1")
    {
        // The points are handed back through a and b so that the test can refer to them. The
        // caller must still run StoreAll before building an entity from them.
        FBarrier* barrier = Made(new FBarrier());
        a = NewPoint<FBarrierPoint>(pa.x, pa.y, pa.z, 1, name);
        b = NewPoint<FBarrierPoint>(pb.x, pb.y, pb.z, 2, "B2");
        a->theHeight = ha;
        b->theHeight = hb;
        EXPECT_EQ(barrier->thePoints.Append(a, 1), 0);
        EXPECT_EQ(barrier->thePoints.Append(b, 1), 0);
        return barrier;
    }
    // Makes one road point for each position, numbered from 1, and adds them to the end of points.
    // Pass an empty vector if the indexes are to match the positions. As with the barrier, storing
    // is left to the caller.
    FRoadway* MakeRoadway(int32_t flowControl, std::vector<FRoadPoint*>& points, std::vector<TG_PNT_3D> at)
    {
        FRoadway* roadway = Made(new FRoadway());
        roadway->theFlowControlDevice = flowControl;
        int16_t number = 1;
        for (const TG_PNT_3D& p : at) {
            points.push_back(NewPoint<FRoadPoint>(p.x, p.y, p.z, number++, "R"));
            EXPECT_EQ(roadway->thePoints.Append(points.back(), 1), 0);
        }
        return roadway;
    }
};

// A barrier segment is nine kernel entities: segment line, name, number, a vertical at each end,
// top edge, two direction barbs and a start tick. The order matters here, because the checks below
// reach each one by its index in the list.
TEST_F(PlanEntityTest, BarrierSegmentAddsItsKernelEntitiesInOrder)
{
    FBarrierPoint *a, *b;
    FBarrier* barrier = MakeBarrier(a, b, {10, 20, 0}, {40, 60, 10}, 8.0f, 12.0f);
    // A fatal failure inside StoreAll would only leave StoreAll; the wrapper makes it stop this
    // test as well.
    ASSERT_NO_FATAL_FAILURE(StoreAll());
    FBarrierScreenEntity entity(Ref(a), Ref(b), barrier);
    EXPECT_EQ(entity.GetEntityType(), kEntityBarrier);
    entity.BuildEntities(&window, area, TG_ADD, false);
    EXPECT_TRUE(reports.Entries().empty());

    const auto list = Entities();
    // Must be fatal: the lines below index the list up to 8.
    ASSERT_EQ(list.size(), 9u);
    const std::vector<std::pair<int16_t, std::string>> expected = {
        {TG_LINE, "Brrr"}, {TG_TEXT, "Brrr T"}, {TG_TEXT, "Brrr N"}, {TG_LINE, "Brrr"}, {TG_LINE, "Brrr"},
        {TG_LINE, "Brrr"}, {TG_LINE, "Brrr"},   {TG_LINE, "Brrr"},   {TG_LINE, "Brrr"}};
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].type, expected[i].first);
        EXPECT_EQ(list[i].layer, expected[i].second);
        EXPECT_EQ(list[i].color, 1);
        EXPECT_EQ(list[i].ltype, "BYLAYER");
    }
    ExpectLine(list[0].entity, {10, 20, 0}, {40, 60, 10});
    EXPECT_EQ(TextOf(list[1].entity), "B1");
    // The name stands 1 right of and 2 above the first point (10, 20). The number stands 1 right
    // of and 12 below it, at y = 8, clear of the name text, which is 10 high.
    ExpectPoint(Text(list[1].entity).insert, {11, 22, 0});
    EXPECT_DOUBLE_EQ(Text(list[1].entity).height, 10.0);
    EXPECT_STREQ(Text(list[1].entity).style, "STANDARD");
    EXPECT_EQ(TextOf(list[2].entity), "1");
    ExpectPoint(Text(list[2].entity).insert, {11, 8, 0});
    // Each vertical rises from its point's height by that point's own barrier height: 0 + 8 = 8 at
    // the first end and 10 + 12 = 22 at the second. The top edge joins the two upper ends.
    ExpectLine(list[3].entity, {10, 20, 0}, {10, 20, 8});
    ExpectLine(list[4].entity, {40, 60, 10}, {40, 60, 22});
    ExpectLine(list[5].entity, {10, 20, 8}, {40, 60, 22});
    // Barbs: 5.0 back from the end, 30 degrees either side, at the height 5.0 before the end (the
    // segment is 50 long and rises 10: 9.0).
    const double back = std::atan2(20.0 - 60.0, 10.0 - 40.0) / kDeg;
    ExpectLine(list[6].entity, Toward(40, 60, 9.0, back - 30.0, 5.0), {40, 60, 10});
    ExpectLine(list[7].entity, Toward(40, 60, 9.0, back + 30.0, 5.0), {40, 60, 10});
    // The start tick: 2.5 either side of the first point, at its height, from the +90 side.
    const double forward = std::atan2(40.0, 30.0) / kDeg;
    // The tick is read directly and not through ExpectLine, because its direction matters here: it
    // must start on the +90 degree side.
    const auto& tick = Line(list[8].entity);
    ExpectPoint(tick.start, Toward(10, 20, 0, forward + 90.0, 2.5));
    ExpectPoint(tick.end, Toward(10, 20, 0, forward - 90.0, 2.5));

    // The kernel entities the entity keeps are those of the list.
    EXPECT_EQ(entity.GetSegmentLine(), list[0].entity);
    EXPECT_EQ(entity.GetNameText(), list[1].entity);
    EXPECT_EQ(entity.GetTopEdge(), list[5].entity);
    EXPECT_EQ(entity.GetTick(), list[8].entity);
    entity.BuildEntities(&window, area, TG_DELETE, false);
    EXPECT_EQ(EntityCount(), 0);
}

// The barbs start at the height the segment has 5 before its end, but only if it is longer than 5
// in plan; otherwise the first point's height is used. From (0, 0, 0) to (20, 0, 8) that height is
// 8 * 15 / 20 = 6.
TEST_F(PlanEntityTest, BarbHeightFollowsTheSegmentLength)
{
    struct Case {
        const char* what;
        TG_PNT_3D a, b;
        double barbZ;
    };
    const Case cases[] = {
        {"shorter than 5: the first point's height", {0, 0, 2}, {3, 0, 7}, 2.0},
        {"exactly 5: the first point's height", {0, 0, 2}, {5, 0, 7}, 2.0},
        {"longer: the height 5 back from the end", {0, 0, 0}, {20, 0, 8}, 6.0},
        {"no plan length: direction 0, first height", {5, 5, 1}, {5, 5, 4}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FBarrierPoint *a, *b;
        FBarrier* barrier = MakeBarrier(a, b, c.a, c.b, 0.0f, 0.0f);
        ASSERT_NO_FATAL_FAILURE(StoreAll());
        FBarrierScreenEntity entity(Ref(a), Ref(b), barrier);
        entity.BuildEntities(&window, area, TG_ADD, false);
        ASSERT_NE(entity.GetFirstBarb(), nullptr);
        const double d = std::hypot(c.b.x - c.a.x, c.b.y - c.a.y);
        // The direction from the second point back to the first. If both coincide in plan there is
        // no direction, and 0 is expected, which puts the barbs at -30 and +30 degrees.
        const double back = d > 0 ? std::atan2(c.a.y - c.b.y, c.a.x - c.b.x) / kDeg : 0.0;
        // For the segment 20 long the way back is 180 degrees, so the first barb's outer end lies
        // at 150 degrees from (20, 0), about (15.67, 2.5), at height 6.
        ExpectLine(entity.GetFirstBarb(), Toward(c.b.x, c.b.y, c.barbZ, back - 30.0, 5.0), c.b);
        ExpectLine(entity.GetSecondBarb(), Toward(c.b.x, c.b.y, c.barbZ, back + 30.0, 5.0), c.b);
        entity.BuildEntities(&window, area, TG_DELETE, false);
        EXPECT_EQ(EntityCount(), 0);
    }
}

// Erasing repeats the drawing of the add step in colour 7 before the kernel entities go. The test
// draws once each way and compares the number of strokes, the colours and the position of the
// segment line.
TEST_F(PlanEntityTest, RemovalWithRedrawDrawsEveryKernelEntityInColourSevenFirst)
{
    window.mapping = FTestEntityWindow::Mapping::kDrawing;
    FBarrierPoint *a, *b;
    FBarrier* barrier = MakeBarrier(a, b, {100, 100, 0}, {200, 150, 0}, 10.0f, 10.0f);
    ASSERT_NO_FATAL_FAILURE(StoreAll());
    FBarrierScreenEntity entity(Ref(a), Ref(b), barrier);

    entity.BuildEntities(&window, area, TG_ADD, true);
    const auto added = DrawnColours();
    // Without this the colour loop would pass on an empty list, that is, if nothing had been drawn
    // at all.
    ASSERT_FALSE(added.empty());
    for (gdi::COLORREF c : added)
        EXPECT_EQ(c, Colour(1));
    // The device positions are worked out once while the entity is built, and used again after
    // removal to show that the erasing draw covers the same line.
    int32_t x1, y1, x2, y2;
    ASSERT_TRUE(window.WorldPointToDevice(entity.GetFirstWorldPoint(), x1, y1));
    ASSERT_TRUE(window.WorldPointToDevice(entity.GetSecondWorldPoint(), x2, y2));
    EXPECT_EQ(x1, 200);
    EXPECT_EQ(y1, 400);
    EXPECT_TRUE(DrewLine(window.dc, x1, y1, x2, y2));
    EXPECT_EQ(window.clientDCs, window.releasedDCs);

    // Cleared so that the next list of colours holds only what the removal draws.
    window.dc.clear();
    const int before = EntityCount();
    EXPECT_EQ(before, 9);
    entity.BuildEntities(&window, area, TG_DELETE, true);
    const auto erased = DrawnColours();
    // Everything drawn on adding is drawn again, each time in colour 7.
    EXPECT_EQ(erased.size(), added.size());
    for (gdi::COLORREF c : erased)
        EXPECT_EQ(c, Colour(7));
    EXPECT_TRUE(DrewLine(window.dc, x1, y1, x2, y2));
    EXPECT_EQ(EntityCount(), 0);
    // The entity lets go of its pointers on removal, so that none is left pointing at a freed
    // kernel entity.
    EXPECT_EQ(entity.GetSegmentLine(), nullptr);
    EXPECT_EQ(entity.GetFirstBarb(), nullptr);
    EXPECT_EQ(window.clientDCs, window.releasedDCs);
    // The paint DC is the drawing's again.
    EXPECT_EQ(area->screen->hdc, &paintDC);
}

// A roadway segment without a mark is five kernel entities: line, name, number and two barbs. The
// mark is a sixth, added only if the entity was made as the first segment and the code is a known
// one. Codes 7 and -1 add nothing and stop nothing.
TEST_F(PlanEntityTest, RoadwayFlowControlMarkOnTheFirstSegmentOnly)
{
    struct Case {
        const char* what;
        int32_t code;
        int16_t type;   // 0: no mark
        int16_t colour;
    };
    const Case cases[] = {
        {"none", kFlowNone, 0, 0},      {"stop", kFlowStop, TG_LINE, 1},     {"signal", kFlowSignal, TG_LINE, 3},
        {"toll", kFlowToll, TG_TEXT, 0}, {"on-ramp", kFlowOnRamp, TG_LINE, 0}, {"unknown code", 7, 0, 0},
        {"minus one", -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FRoadPoint*> points;
        FRoadway* roadway = MakeRoadway(c.code, points, {{50, 50, 4}, {90, 50, 4}, {90, 90, 4}});
        ASSERT_NO_FATAL_FAILURE(StoreAll());
        // The last argument says whether this is the roadway's first segment. Both entities share
        // the roadway and its code, so only this flag can account for the missing mark on the
        // second.
        FRoadwayScreenEntity first(Ref(points[0]), Ref(points[1]), roadway, true);
        FRoadwayScreenEntity second(Ref(points[1]), Ref(points[2]), roadway, false);
        first.BuildEntities(&window, area, TG_ADD, false);
        ASSERT_EQ(EntityCount(), c.type != 0 ? 6 : 5);
        const auto list = Entities();
        EXPECT_EQ(list[0].layer, "Road");
        EXPECT_EQ(list[0].color, 0);
        EXPECT_EQ(list[3].entity, first.GetFirstBarb());
        EXPECT_EQ(list[4].entity, first.GetSecondBarb());
        if (c.type != 0) {
            const TG_ENTITY* mark = first.GetFlowMark();
            ASSERT_EQ(mark, list[5].entity);
            EXPECT_EQ(mark->type, c.type);
            EXPECT_EQ(mark->color, c.colour);
            EXPECT_STREQ(mark->layer, "Road");
            if (c.type == TG_TEXT) {
                EXPECT_EQ(TextOf(mark), "$");
                // The toll sign is a text placed 5 left of and 5 below the first point (50, 50).
                ExpectPoint(Text(mark).insert, {45, 45, 4});
                EXPECT_DOUBLE_EQ(Text(mark).height, 10.0);
            } else {
                // Across the first point, 5.0 either side of the way forward (east): from north to south.
                ExpectPoint(Line(mark).start, {50, 55, 4});
                ExpectPoint(Line(mark).end, {50, 45, 4});
            }
        } else {
            EXPECT_EQ(first.GetFlowMark(), nullptr);
        }
        second.BuildEntities(&window, area, TG_ADD, false);
        EXPECT_EQ(second.GetFlowMark(), nullptr);
        // The first segment is still in the list, so the second adds its own five to the five or
        // six already there.
        EXPECT_EQ(EntityCount(), (c.type != 0 ? 6 : 5) + 5);
        first.BuildEntities(&window, area, TG_DELETE, true);
        second.BuildEntities(&window, area, TG_DELETE, true);
        EXPECT_EQ(EntityCount(), 0);
    }
}

// The points load and the roadway does not. The segment line, name and number are already in the
// list by then and stay; barbs and mark are left out, and the failure is reported once. Removal
// must cope with such a half-built entity.
TEST_F(PlanEntityTest, RoadwayWhoseObjectFailsKeepsItsSegmentButAddsNoMarks)
{
    std::vector<FRoadPoint*> points;
    // The returned roadway is not needed: only its stored points are used.
    MakeRoadway(kFlowStop, points, {{0, 0, 0}, {30, 0, 0}});
    ASSERT_NO_FATAL_FAILURE(StoreAll());
    // The entity names no roadway: its object cannot be loaded for the flow-control mark.
    FRoadwayScreenEntity entity(Ref(points[0]), Ref(points[1]), nullptr, true);
    entity.BuildEntities(&window, area, TG_ADD, true);
    ASSERT_EQ(reports.Entries().size(), 1u);
    EXPECT_EQ(reports.Entries()[0].source, "scrnenty/roadenty");
    EXPECT_EQ(EntityCount(), 3);
    EXPECT_EQ(entity.GetFirstBarb(), nullptr);
    EXPECT_EQ(entity.GetFlowMark(), nullptr);
    entity.BuildEntities(&window, area, TG_DELETE, true);
    EXPECT_EQ(EntityCount(), 0);
}

// A receiver is four kernel entities: a filled square, name, number and a height line. All but the
// foot of the height line stand at the point's height plus the receiver's own, 3 + 5 = 8.
TEST_F(PlanEntityTest, ReceiverSquareHeightLineAndLabels)
{
    struct Case {
        const char* name;
        bool drawn;
    };
    // An empty name still gets its text entity, so the list has four entries in both cases; a
    // wall's first point without a name gets none. The second case also runs the drawing path when
    // adding.
    for (const Case& c : {Case{"R1", false}, Case{"", true}}) {
        SCOPED_TRACE(std::string("name '") + c.name + "'");
        FReceiver* receiver = Made(new FReceiver());
        receiver->theName = OdString(c.name);
        receiver->theNumber = 42;
        receiver->theHeight = 5.0f;
        FPoint* point = NewPoint<FPoint>(100, 200, 3, 7);
        ASSERT_EQ(receiver->thePoint.Append(point, 1), 0);
        ASSERT_NO_FATAL_FAILURE(StoreAll());
        FReceiverScreenEntity entity(receiver, Ref(point));
        EXPECT_EQ(entity.GetEntityType(), kEntityReceiver);
        window.mapping = FTestEntityWindow::Mapping::kDrawing;
        entity.BuildEntities(&window, area, TG_ADD, c.drawn);
        ASSERT_TRUE(reports.Entries().empty());
        const auto list = Entities();
        ASSERT_EQ(list.size(), 4u);
        EXPECT_EQ(list[0].type, TG_SOLID);
        EXPECT_EQ(list[0].layer, "Recv");
        const auto& square = Solid(list[0].entity);
        // The square reaches 2 either side of the point (100, 200), with the corners in row order
        // and not round the outline.
        ExpectPoint(square.corner[0], {98, 198, 8});
        ExpectPoint(square.corner[1], {102, 198, 8});
        ExpectPoint(square.corner[2], {98, 202, 8});
        ExpectPoint(square.corner[3], {102, 202, 8});
        EXPECT_EQ(list[1].type, TG_TEXT);
        EXPECT_EQ(list[1].layer, "Recv T");
        EXPECT_EQ(TextOf(list[1].entity), c.name);
        ExpectPoint(Text(list[1].entity).insert, {103, 204, 8});
        EXPECT_EQ(list[2].layer, "Recv N");
        // The label shows the receiver's number, 42, and not the number of its point, which is 7.
        EXPECT_EQ(TextOf(list[2].entity), "42");
        ExpectPoint(Text(list[2].entity).insert, {103, 190, 8});
        EXPECT_EQ(list[3].layer, "Recv");
        ExpectLine(list[3].entity, {100, 200, 3}, {100, 200, 8});
        for (const auto& k : list)
            EXPECT_EQ(k.color, 0);
        // Both world points are the receiver's point.
        EXPECT_EQ(entity.GetFirstWorldPoint()[0], 100.0);
        EXPECT_EQ(entity.GetSecondWorldPoint()[1], 200.0);
        entity.BuildEntities(&window, area, TG_DELETE, true);
        EXPECT_EQ(EntityCount(), 0);
        // Checked after removal: the entity no longer holds its height line.
        EXPECT_EQ(entity.GetHeightLine(), nullptr);
    }
}

// Buildings and tree zones take one height from the object for both ends, where a barrier has a
// height for each point. It is added to each point's own height, so the top follows the ground: 5
// + 25 = 30 and 6 + 25 = 31 for the building row.
TEST_F(PlanEntityTest, WallsOfBuildingRowsAndTreeZonesStandAtTheObjectsHeight)
{
    struct Case {
        const char* what;
        bool tree;
        float height;
    };
    // Height 0 is a case of its own: the verticals then have no length and the top edge lies on
    // the segment line, yet all five entities are still added.
    const Case cases[] = {{"building row", false, 25.0f}, {"tree zone", true, 40.0f}, {"building of height 0", false, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set in either branch below. The two kinds share a base class, which is all the entity
        // constructors need.
        FPolylineObject* object;
        // The empty name makes the builder leave out the name text, which moves the number up to
        // index 1.
        FNamedPoint* a = NewPoint<FNamedPoint>(0, 0, 5, 3, "");
        FNamedPoint* b = NewPoint<FNamedPoint>(0, 100, 6, 4, "N4");
        if (c.tree) {
            auto* zone = Made(new FTreeZone());
            zone->theAverageHeight = c.height;
            EXPECT_EQ(zone->thePoints.Append(a, 1), 0);
            EXPECT_EQ(zone->thePoints.Append(b, 1), 0);
            object = zone;
        } else {
            auto* row = Made(new FBuilding());
            row->theAverageHeight = c.height;
            EXPECT_EQ(row->thePoints.Append(a, 1), 0);
            EXPECT_EQ(row->thePoints.Append(b, 1), 0);
            object = row;
        }
        ASSERT_NO_FATAL_FAILURE(StoreAll());
        std::unique_ptr<FWallScreenEntity> entity;
        if (c.tree)
            entity = std::make_unique<FTreeZoneScreenEntity>(Ref(a), Ref(b), object);
        else
            entity = std::make_unique<FBuildingScreenEntity>(Ref(a), Ref(b), object);
        entity->BuildEntities(&window, area, TG_ADD, false);
        // No name for the first point: segment line, number, two verticals, top edge.
        const auto list = Entities();
        ASSERT_EQ(list.size(), 5u);
        EXPECT_EQ(entity->GetNameText(), nullptr);
        const std::string layer = c.tree ? "TZ" : "Bldng";
        for (const auto& k : list) {
            EXPECT_EQ(k.ltype, "RKVDASH");
            EXPECT_EQ(k.color, c.tree ? 3 : 1);
        }
        EXPECT_EQ(list[1].layer, layer + " N");
        EXPECT_EQ(TextOf(list[1].entity), "3");
        ExpectLine(list[2].entity, {0, 0, 5}, {0, 0, 5 + c.height});
        ExpectLine(list[3].entity, {0, 100, 6}, {0, 100, 6 + c.height});
        ExpectLine(list[4].entity, {0, 0, 5 + c.height}, {0, 100, 6 + c.height});
        EXPECT_EQ(entity->GetFirstTop().GetZ(), 5 + c.height);
        // The top point keeps the number of the point below it, 4, along with the raised height.
        EXPECT_EQ(entity->GetSecondTop().theNumber, 4);
        entity->BuildEntities(&window, area, TG_DELETE, true);
        EXPECT_EQ(EntityCount(), 0);
    }
}

// These four kinds draw only line, name and number. They differ in layer, colour and reported
// type, so one loop covers them, with a pair of functions in each case to make the stored object
// and the entity over it.
TEST_F(PlanEntityTest, SegmentOnlyKindsUseTheirLayersColoursAndLineTypes)
{
    struct Case {
        const char* layer;
        int16_t colour;
        int32_t type;
        std::function<FGVSObjectScreenEntity*(const FPointOnDemand&, const FPointOnDemand&, FPolylineObject*)> make;
        // Called inside the loop, so an object is made only when its case runs. The lambdas
        // capture this because Made belongs to the fixture.
        std::function<FPolylineObject*()> object;
    };
    const Case cases[] = {
        {"EL", 3, kEntityTerrainLine,
         [](auto& a, auto& b, auto* o) { return new FElevationLineScreenEntity(a, b, o); },
         [this] { return Made(new FElevationLine()); }},
        {"GZ", 0, kEntityGroundZone, [](auto& a, auto& b, auto* o) { return new FGroundZoneScreenEntity(a, b, o); },
         [this] { return Made(new FGroundZone()); }},
        {"Contr", 6, kEntityContourZone,
         [](auto& a, auto& b, auto* o) { return new FContourZoneScreenEntity(a, b, o); },
         [this] { return Made(new FContourZone()); }},
        {"DXF", 0, kEntityDXF, [](auto& a, auto& b, auto* o) { return new FDXFScreenEntity(a, b, o); },
         [this] { return Made(new FDXFPolyline()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        FPolylineObject* object = c.object();
        // The points are stored but never added to the object. The entity works from the two
        // references it is given and does not need to find them in the object's list.
        FNamedPoint* a = NewPoint<FNamedPoint>(1, 2, 3, 11, "P");
        FNamedPoint* b = NewPoint<FNamedPoint>(4, 5, 6, 12, "Q");
        ASSERT_NO_FATAL_FAILURE(StoreAll());
        // The factory returns a raw pointer, and the unique_ptr takes ownership at once.
        std::unique_ptr<FGVSObjectScreenEntity> entity(c.make(Ref(a), Ref(b), object));
        EXPECT_EQ(entity->GetEntityType(), c.type);
        entity->BuildEntities(&window, area, TG_ADD, true);
        const auto list = Entities();
        ASSERT_EQ(list.size(), 3u);
        const std::string layer = c.layer;
        EXPECT_EQ(list[0].layer, layer);
        EXPECT_EQ(list[1].layer, layer + " T");
        EXPECT_EQ(list[2].layer, layer + " N");
        for (const auto& k : list) {
            EXPECT_EQ(k.color, c.colour);
            EXPECT_EQ(k.ltype, "BYLAYER");
        }
        // Only the first point is labelled.
        EXPECT_EQ(TextOf(list[1].entity), "P");
        EXPECT_EQ(TextOf(list[2].entity), "11");
        entity->BuildEntities(&window, area, TG_DELETE, true);
        EXPECT_EQ(EntityCount(), 0);
    }
}

// If a point cannot be loaded, the build must report it once, under the name of the code that
// noticed it, and add nothing. The roadway reports as scrnenty/scrnenty because its points fail in
// the common segment code, before its own part begins.
TEST_F(PlanEntityTest, PointThatFailsToLoadIsReportedAndLeavesNoKernelEntities)
{
    struct Case {
        const char* source;
        std::function<FGVSObjectScreenEntity*(const FPointOnDemand&, const FPointOnDemand&, FPolylineObject*)> make;
    };
    const Case cases[] = {
        {"scrnenty/scrnenty", [](auto& a, auto& b, auto* o) { return new FElevationLineScreenEntity(a, b, o); }},
        {"scrnenty/scrnenty", [](auto& a, auto& b, auto* o) { return new FRoadwayScreenEntity(a, b, o, true); }},
        {"scrnenty/barrenty", [](auto& a, auto& b, auto* o) { return new FBarrierScreenEntity(a, b, o); }},
        {"scrnenty/bldgenty", [](auto& a, auto& b, auto* o) { return new FBuildingScreenEntity(a, b, o); }},
        {"scrnenty/treeenty", [](auto& a, auto& b, auto* o) { return new FTreeZoneScreenEntity(a, b, o); }},
        {"scrnenty/recventy", [](auto& a, auto&, auto* o) { return new FReceiverScreenEntity(o, a); }},
    };
    FNamedPoint* good = NewPoint<FNamedPoint>(1, 2, 3, 1, "G");
    FElevationLine* line = Made(new FElevationLine());
    ASSERT_NO_FATAL_FAILURE(StoreAll());
    const FPointOnDemand nothing(base);   // names no point
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Reports gather across cases, so they are cleared to make the count of one apply to this
        // case alone.
        reports.Clear();
        // The first point fails for the receiver (its one point), the second for the others.
        std::unique_ptr<FGVSObjectScreenEntity> entity(c.make(nothing, nothing, line));
        // Compared as std::string, because two char pointers would be compared by address. The
        // entity replaced here was never built, so dropping it leaves nothing in the list.
        if (std::string(c.source) != "scrnenty/recventy")
            entity.reset(c.make(Ref(good), nothing, line));
        entity->BuildEntities(&window, area, TG_ADD, true);
        ASSERT_EQ(reports.Entries().size(), 1u);
        EXPECT_EQ(reports.Entries()[0].source, c.source);
        EXPECT_LT(reports.Entries()[0].status, 0);
        // For the segment kinds the first point did load, yet nothing may be left behind for it.
        EXPECT_EQ(EntityCount(), 0);
        // Removing an entity that built nothing is harmless.
        entity->BuildEntities(&window, area, TG_DELETE, true);
        EXPECT_EQ(EntityCount(), 0);
    }
}

// Only adding and removing are supported; TG_MODIFY ends the process. The expected text is the
// checked condition itself, so renaming the parameter or rewording the check means changing this
// pattern too.
TEST_F(PlanEntityTest, ModifyFlagIsACallersError)
{
    FNamedPoint* a = NewPoint<FNamedPoint>(0, 0, 0, 1, "A");
    FElevationLine* line = Made(new FElevationLine());
    ASSERT_NO_FATAL_FAILURE(StoreAll());
    FElevationLineScreenEntity entity(Ref(a), Ref(a), line);
    EXPECT_DEATH(entity.BuildEntities(&window, area, TG_MODIFY, false), "uflag != TG_MODIFY");
}

// The entity keeps a pointer only if the list accepted the kernel entity. One that is refused must
// be freed and its member left null, or removal would later work on something the list never held.
TEST_F(PlanEntityTest, KernelEntitiesAListDoesNotTakeAreFreedNotKept)
{
    FBarrierPoint *a, *b;
    FBarrier* barrier = MakeBarrier(a, b, {0, 0, 0}, {30, 0, 0}, 5.0f, 5.0f);
    ASSERT_NO_FATAL_FAILURE(StoreAll());

    // No data area at all.
    FBarrierScreenEntity loose(Ref(a), Ref(b), barrier);
    // With no data area nothing can be accepted, so each member stays null and the removal that
    // follows has nothing to do.
    loose.BuildEntities(&window, nullptr, TG_ADD, true);
    EXPECT_EQ(loose.GetSegmentLine(), nullptr);
    EXPECT_EQ(loose.GetTick(), nullptr);
    loose.BuildEntities(&window, nullptr, TG_DELETE, true);

    // A list two places short of full: the segment line and name go in, the rest is refused.
    while (EntityCount() < 32765) {
        TG_ENTITY* filler = TG_CREATE_ENTITY();
        // Fatal on purpose: if an insertion failed, the count would stop growing and the loop
        // would never end.
        ASSERT_GT(TG_UPDATE_ENTITY_LIST(area, TG_ADD, 0, filler), 0);
    }
    FBarrierScreenEntity entity(Ref(a), Ref(b), barrier);
    entity.BuildEntities(&window, area, TG_ADD, true);
    EXPECT_EQ(EntityCount(), 32767);
    EXPECT_NE(entity.GetSegmentLine(), nullptr);
    EXPECT_NE(entity.GetNameText(), nullptr);
    // The number is the third entity and the first to be refused; the top edge and barbs after it
    // meet the same full list.
    EXPECT_EQ(entity.GetNumberText(), nullptr);
    EXPECT_EQ(entity.GetTopEdge(), nullptr);
    EXPECT_EQ(entity.GetFirstBarb(), nullptr);
    entity.BuildEntities(&window, area, TG_DELETE, true);
    // Removal takes out only the two entities that were accepted and leaves the 32765 fillers
    // alone.
    EXPECT_EQ(EntityCount(), 32765);
}
