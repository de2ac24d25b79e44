// The polygon of a closed outline: the kernel list it builds, containment against the outline, the
// edge crossing with the closing edge, the vertex lookup, the corners, the distance to the outline and
// the plane functions on vertex records.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calcsnd/polywrap.h"

namespace
{

TG_PNT_2D Pnt(double x, double y)
{
    return {x, y};
}

// The default number 77 is no vertex index of the outlines used here, so it cannot pass for a real
// one.
TG_POLY_3D Vtx(double x, double y, double z = 0.0, int16_t number = 77)
{
    return {number, x, y, z};
}

// The triangle (0,0) (4,0) (0,4), heights 10, 20, 30.
const PlanPoint kTriangle[] = {{0, 0, 10}, {4, 0, 20}, {0, 4, 30}};

TEST(PolyWrapLL, BuildsTheKernelListInPointOrder)
{
    // The kernel list is linked both ways, and the checks walk it forwards while testing each back
    // link. The closing edge from the last point to the first is not stored as an extra vertex:
    // three points give three items.
    PolyWrapLL polygon(kTriangle, 3);
    ASSERT_FALSE(polygon.IsEmpty());
    LL_LIST* list = polygon.List();
    ASSERT_EQ(list->count, 3);
    EXPECT_EQ(list->curr, list->head);
    EXPECT_EQ(list->head->prev, nullptr);
    EXPECT_EQ(list->tail->next, nullptr);
    int16_t i = 0;
    for (LL_ITEM* item = list->head; item; item = item->next, ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(item->type, 63);
        const auto* vertex = static_cast<const TG_POLY_3D*>(item->data);
        // Vertices are numbered from 0 in point order, whatever the coordinates are.
        EXPECT_EQ(vertex->vertex, i);
        EXPECT_EQ(vertex->x, kTriangle[i].x);
        EXPECT_EQ(vertex->y, kTriangle[i].y);
        EXPECT_EQ(vertex->z, kTriangle[i].z);
        if (item->next) {
            EXPECT_EQ(item->next->prev, item);
        }
    }
    EXPECT_EQ(i, 3);
    EXPECT_EQ(list->tail, list->head->next->next);
}

TEST(PolyWrapLL, ArraysOfFewerThanThreePointsGiveAnEmptyPolygon)
{
    const float x[] = {0, 4, 0}, y[] = {0, 0, 4};
    PolyWrapLL two(2, x, y);
    EXPECT_TRUE(two.IsEmpty());
    // Count still reports the number passed in, although no polygon was built. IsEmpty is the test
    // for a usable outline.
    EXPECT_EQ(two.Count(), 2);
    // A missing coordinate array gives an empty polygon as well, even with a sufficient count.
    PolyWrapLL none(3, nullptr, y);
    EXPECT_TRUE(none.IsEmpty());
    PolyWrapLL noPoints(nullptr, 3);
    EXPECT_TRUE(noPoints.IsEmpty());

    PolyWrapLL triangle(3, x, y);
    ASSERT_FALSE(triangle.IsEmpty());
    float z = -1;
    EXPECT_TRUE(triangle.FindVertexZ({4, 0, 0}, z));
    EXPECT_EQ(z, 0.0f) << "points from arrays have z = 0";
}

TEST(PolyWrapLL, EveryTestOnAnEmptyPolygonAnswersFalse)
{
    const float x[] = {0, 4}, y[] = {0, 0};
    PolyWrapLL empty(2, x, y);
    EXPECT_FALSE(empty.Contains(PlanPoint{1, 1, 0}));
    EXPECT_FALSE(empty.Contains(Vtx(1, 1)));
    EXPECT_FALSE(empty.Contains(Pnt(1, 1)));
    EXPECT_FALSE(empty.IsOnBoundary(PlanPoint{0, 0, 0}));
    EXPECT_FALSE(empty.Crosses(Pnt(-1, -1), Pnt(5, 5)));
    // On failure the output keeps its old value, and so do the corners below. A caller that
    // ignores IsEmpty would go on with its own starting values.
    float z = 42;
    EXPECT_FALSE(empty.FindVertexZ(PlanPoint{0, 0, 0}, z));
    EXPECT_EQ(z, 42.0f);
    PlanPoint corner{7, 8, 9};
    empty.GetMinCorner(corner);
    empty.GetMaxCorner(corner);
    EXPECT_EQ(corner.x, 7.0f);
    EXPECT_EQ(corner.z, 9.0f);
    // 0 is also the distance of a point on the outline, so the result alone does not tell an empty
    // polygon from contact.
    EXPECT_EQ(empty.DistanceToBoundary(Vtx(100, 100)), 0.0);
}

// No point is both inside and on the outline, and a point that is neither is outside. The slanted
// edge is x + y = 4: (2,2) lies on it and (3,3) is beyond it.
TEST(PolyWrapLL, ContainsIsStrictAndTheOutlineIsItsOwn)
{
    PolyWrapLL triangle(kTriangle, 3);
    struct Case
    {
        const char* what;
        PlanPoint point;
        bool inside, onOutline;
    } cases[] = {
        {"inside", {1, 1, 0}, true, false},
        {"on an edge", {2, 0, 0}, false, true},
        {"on the closing edge", {0, 2, 0}, false, true},
        {"on the slanted edge", {2, 2, 0}, false, true},
        {"at a corner", {4, 0, 0}, false, true},
        {"outside", {3, 3, 0}, false, false},
        {"far outside", {-5, 1, 0}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(triangle.Contains(c.point), c.inside);
        // The same position is asked through each of the three point types, so the overloads
        // cannot drift apart.
        EXPECT_EQ(triangle.Contains(Vtx(c.point.x, c.point.y)), c.inside);
        EXPECT_EQ(triangle.Contains(Pnt(c.point.x, c.point.y)), c.inside);
        EXPECT_EQ(triangle.IsOnBoundary(c.point), c.onOutline);
    }
}

// The tolerance is on the parameter along the segment. From y = -1 to -1e-7 the edge y = 0 is
// reached at about 1 + 1e-7, which still counts; stopping at -1e-3 puts it at about 1.001, which
// does not. A segment lying along an edge is parallel to it and gives no crossing there.
TEST(PolyWrapLL, CrossesTestsEveryEdgeTheClosingOneIncluded)
{
    PolyWrapLL triangle(kTriangle, 3);
    struct Case
    {
        const char* what;
        TG_PNT_2D a, b;
        bool crosses;
    } cases[] = {
        {"crosses only the closing edge (last vertex to first)", {-1, 2}, {1, 2}, true},
        {"crosses the first edge", {2, -1}, {2, 1}, true},
        {"wholly inside", {0.5, 0.5}, {1, 1}, false},
        {"wholly outside", {5, 5}, {6, 6}, false},
        {"collinear with an edge", {1, 0}, {3, 0}, false},
        {"ends on an edge", {2, -1}, {2, 0}, true},
        {"ends 1e-7 short of an edge (within the tolerance)", {2, -1}, {2, -1e-7}, true},
        {"ends well short of an edge", {2, -1}, {2, -1e-3}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(triangle.Crosses(c.a, c.b), c.crosses);
        // The cursor belongs to the list and outlives the call, so a walk that stopped at the
        // crossed edge would leave it in the middle for the next user.
        EXPECT_EQ(triangle.List()->curr, triangle.List()->head) << "the list is left on its head";
    }
}

TEST(PolyWrapLL, CrossesWithASinglePointOutline)
{
    const PlanPoint one[] = {{1, 1, 0}};
    // The minimum of three points applies to the constructor with separate arrays. This one
    // accepts a single point, whose closing edge runs from the point to itself.
    PolyWrapLL point(one, 1);
    ASSERT_FALSE(point.IsEmpty());
    EXPECT_FALSE(point.Crosses(Pnt(0, 0), Pnt(2, 2))) << "its one edge has no length";
    EXPECT_DOUBLE_EQ(point.DistanceToBoundary(Vtx(4, 5)), 5.0);
}

// The tolerance grows with the coordinate: at x = 4 it is 4 * 1e-7 + 1e-7 = 5e-7. Floats near 4
// are about 4.8e-7 apart, so 4 + 4e-7 is stored one step up and still matches. At the origin only
// the fixed 1e-7 is left, which is why 1e-8 is accepted there. Each corner has its own height, so
// z shows which vertex was found.
TEST(PolyWrapLL, FindVertexZWithinTheRelativeTolerance)
{
    PolyWrapLL triangle(kTriangle, 3);
    struct Case
    {
        const char* what;
        PlanPoint point;
        bool found;
        float z;
    } cases[] = {
        {"exactly a corner", {4, 0, 0}, true, 20},
        {"4.8e-7 off x = 4 (within 4 * 1e-7 + 1e-7), 1e-8 off y", {float(4 + 4e-7), 1e-8f, 0}, true, 20},
        {"1e-8 off the origin", {1e-8f, -1e-8f, 0}, true, 10},
        {"1e-5 off a corner", {0, float(4 + 1e-5), 0}, false, -1},
        {"not a vertex", {2, 0, 0}, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float z = -1;
        EXPECT_EQ(triangle.FindVertexZ(c.point, z), c.found);
        EXPECT_EQ(z, c.z);
    }
}

TEST(PolyWrapLL, CornersAndDistanceToTheOutline)
{
    // The lowest x and the lowest y come from different vertices, as do the highest, so each
    // coordinate has to be searched on its own. The height 5 is not carried over: z is set to 0.
    const PlanPoint outline[] = {{2, -1, 5}, {6, 3, 5}, {1.5f, 7, 5}, {-3, 2.25f, 5}};
    PolyWrapLL polygon(outline, 4);
    PlanPoint low{9, 9, 9}, high{9, 9, 9};
    polygon.GetMinCorner(low);
    polygon.GetMaxCorner(high);
    EXPECT_EQ(low.x, -3.0f);
    EXPECT_EQ(low.y, -1.0f);
    EXPECT_EQ(low.z, 0.0f);
    EXPECT_EQ(high.x, 6.0f);
    EXPECT_EQ(high.y, 7.0f);
    EXPECT_EQ(high.z, 0.0f);

    // The distance has no sign: (0.5,2) is inside and gives 0.5. From (7,-4) the line of the first
    // edge is only 4 away, but the foot of the perpendicular at x = 7 is past the edge's end, so
    // the corner (4,0) counts: offsets 3 and 4 give 5.
    PolyWrapLL triangle(kTriangle, 3);
    struct Case
    {
        const char* what;
        TG_POLY_3D p;
        double distance;
    } cases[] = {
        {"a vertex", Vtx(4, 0), 0.0},
        {"inside, nearest the closing edge", Vtx(0.5, 2), 0.5},
        {"below the first edge", Vtx(2, -3), 3.0},
        {"beyond the end of the nearest edge", Vtx(7, -4), 5.0},
        {"outside the slanted edge", Vtx(3, 3), std::sqrt(2.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(triangle.DistanceToBoundary(c.p), c.distance, 1e-12);
    }
}

// A line too short to have a usable slope is not divided by: the point keeps its own position if
// the line slopes, or takes only y from a if it is flat. If both ends are equal the result is a.
TEST(PlaneVertices, ProjectPointOnLine)
{
    struct Case
    {
        const char* what;
        TG_POLY_3D p, a, b;
        double x, y;
    } cases[] = {
        {"onto a vertical line: exactly a.x", Vtx(7.3, 3), Vtx(0.1, 0), Vtx(0.1, 5), 0.1, 3},
        {"onto a horizontal line: exactly a.y", Vtx(1, 3.7), Vtx(0, 0.3), Vtx(4, 0.3), 1, 0.3},
        {"onto a slanted line", Vtx(2, 0), Vtx(0, 0), Vtx(2, 2), 1, 1},
        {"onto a short sloping line: p itself", Vtx(5, 6), Vtx(0, 0), Vtx(1e-4, 1e-4), 5, 6},
        {"onto a short flat line: y from a", Vtx(5, 6), Vtx(0, 1), Vtx(1e-4, 1), 5, 1},
        {"onto a point: a", Vtx(5, 6), Vtx(1, 2), Vtx(1, 2), 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TG_POLY_3D out = Vtx(-1, -1, -1, 9);
        // The input has number 3 and the output starts with 9, so a number copied by mistake would
        // show. The height is taken from p, not from the line.
        const TG_POLY_3D p{3, c.p.x, c.p.y, 12.5};
        ProjectPointOnLine(out, p, c.a, c.b);
        EXPECT_EQ(out.vertex, 9) << "the vertex number is not touched";
        EXPECT_EQ(out.z, 12.5);
        // Upright and level lines must give the line's coordinate exactly, not just closely.
        // IsPointWithinSegment has no tolerance, so a foot that is one rounding step off would
        // fall outside such a segment.
        if (c.a.x == c.b.x) {
            EXPECT_EQ(out.x, c.a.x);
        } else {
            EXPECT_NEAR(out.x, c.x, 1e-12);
        }
        if (c.a.y == c.b.y) {
            EXPECT_EQ(out.y, c.a.y);
        } else {
            EXPECT_NEAR(out.y, c.y, 1e-12);
        }
    }
}

TEST(PlaneVertices, WithinSegmentAndDistance)
{
    const TG_POLY_3D a = Vtx(1, 1), b = Vtx(3, 4);
    EXPECT_TRUE(IsPointWithinSegment(a, a, b));
    EXPECT_TRUE(IsPointWithinSegment(b, a, b));
    // This is a test against the box around the two ends, in either order, not against the line:
    // at x = 2 the segment is at y = 2.5, yet (2,2) passes. It says something about the segment
    // itself only for a point already known to be on its line.
    EXPECT_TRUE(IsPointWithinSegment(Vtx(2, 2), b, a));
    EXPECT_FALSE(IsPointWithinSegment(Vtx(3.0000001, 2), a, b)) << "no tolerance";
    EXPECT_FALSE(IsPointWithinSegment(Vtx(2, 0.9999999), a, b));
    // The heights 100 and -7 are left out; the plan offsets 3 and 4 give 5.
    EXPECT_DOUBLE_EQ(PointDistance2D(Vtx(1, 1, 100), Vtx(4, 5, -7)), 5.0);
}

} // namespace
