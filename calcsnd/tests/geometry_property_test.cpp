// Plan geometry checked against independent forms on many seeded random cases (a concave outline
// against a winding count, the edge crossing against brute force, the two forms of a ray hit against
// each other, segment intersection in both orders), and hostile coordinates (NaN, infinity) that must
// give an answer without a crash or a hang.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "calcsnd/planegeometry.h"
#include "calcsnd/polywrap.h"

namespace
{

// A concave comb: its teeth make rays from most points cross the outline several times.
const std::vector<PlanPoint> kComb = {{0, 0, 1}, {10, 0, 2}, {10, 6, 3}, {8, 6, 4}, {8, 2, 5},
                                      {6, 2, 6}, {6, 6, 7}, {4, 6, 8}, {4, 2, 9}, {2, 2, 10},
                                      {2, 6, 11}, {0, 6, 12}};

// Winding number of the outline around p (p not on the outline).
int Winding(const std::vector<PlanPoint>& outline, double x, double y)
{
    int winding = 0;
    for (size_t i = 0; i < outline.size(); ++i) {
        const PlanPoint& a = outline[i];
        const PlanPoint& b = outline[(i + 1) % outline.size()];
        const double side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
        if (a.y <= y && b.y > y && side > 0)
            ++winding;
        else if (a.y > y && b.y <= y && side < 0)
            --winding;
    }
    return winding;
}

// Plain segment-segment test in exact terms for segments in general position.
bool Meets(double ax, double ay, double bx, double by, const PlanPoint& c, const PlanPoint& d)
{
    auto orient = [](double px, double py, double qx, double qy, double rx, double ry) {
        const double v = (qx - px) * (ry - py) - (qy - py) * (rx - px);
        return (v > 0) - (v < 0);
    };
    return orient(ax, ay, bx, by, c.x, c.y) * orient(ax, ay, bx, by, d.x, d.y) < 0
           && orient(c.x, c.y, d.x, d.y, ax, ay) * orient(c.x, c.y, d.x, d.y, bx, by) < 0;
}

TEST(GeometryProperties, ConcaveOutlineAgreesWithTheWindingCount)
{
    PolyWrapLL comb(kComb.data(), int16_t(kComb.size()));
    std::mt19937 random(20261213);
    // Points on a 0.37 lattice offset by 0.013 never land on the outline (whole and even coordinates).
    std::uniform_int_distribution<int> step(-5, 35);
    int inside = 0;
    for (int i = 0; i < 2000; ++i) {
        const double x = step(random) * 0.37 + 0.013, y = step(random) * 0.37 + 0.013;
        SCOPED_TRACE(::testing::Message() << x << ", " << y);
        const bool expected = Winding(kComb, x, y) != 0;
        ASSERT_EQ(comb.Contains(TG_PNT_2D{x, y}), expected);
        ASSERT_FALSE(comb.IsOnBoundary(PlanPoint{float(x), float(y), 0}));
        inside += expected;
    }
    EXPECT_GT(inside, 100) << "the sample reaches the inside";
}

TEST(GeometryProperties, CrossesAgreesWithBruteForceOverAllEdges)
{
    PolyWrapLL comb(kComb.data(), int16_t(kComb.size()));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-3.0, 13.0);
    int crossing = 0;
    for (int i = 0; i < 2000; ++i) {
        const double ax = coordinate(random), ay = coordinate(random);
        const double bx = coordinate(random), by = coordinate(random);
        bool expected = false;
        for (size_t e = 0; e < kComb.size(); ++e)
            expected = expected || Meets(ax, ay, bx, by, kComb[e], kComb[(e + 1) % kComb.size()]);
        SCOPED_TRACE(::testing::Message() << ax << "," << ay << " - " << bx << "," << by);
        ASSERT_EQ(comb.Crosses(TG_PNT_2D{ax, ay}, TG_PNT_2D{bx, by}), expected);
        crossing += expected;
    }
    EXPECT_GT(crossing, 200);
    EXPECT_LT(crossing, 1900);
}

TEST(GeometryProperties, RayHitAndCrossingRecordAgreeAndIntersectionIsSymmetric)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    auto point = [&] { return PlanPoint{coordinate(random), coordinate(random), 0}; };
    for (int i = 0; i < 5000; ++i) {
        const PlanSegment segment{point(), point()};
        const PlanPoint through = point(), origin = point();
        RayHit hit;
        SegmentCrossing record;
        IntersectRay(hit, through, origin, segment);
        CrossSegmentWithRay(record, through, origin, segment);
        ASSERT_EQ(hit.status, record.classWord);
        ASSERT_EQ(hit.t, record.s);
        ASSERT_EQ(hit.r, record.t);

        const PlanSegment other{through, origin};
        float tA = -1, uB = -1, uA = -1, tB = -1;
        const bool forward = SegmentsIntersect(segment, other, tA, uB);
        const bool backward = SegmentsIntersect(other, segment, uA, tB);
        ASSERT_EQ(forward, backward);
        if (forward) {
            ASSERT_NEAR(tA, tB, 1e-4);
            ASSERT_NEAR(uB, uA, 1e-4);
            // A crossing of the two segments is a hit of the ray within the segment and between
            // origin and through point (or at either).
            ASSERT_TRUE((hit.status & CROSS_POSITION_MASK) >= 4 || (hit.status & CROSS_AT_THROUGH_POINT) != 0
                        || (hit.status & 0xC0) == 0x40 || (hit.status & 0x300) == 0x100)
                << std::hex << hit.status;
        }
    }
}

TEST(GeometryProperties, HostileCoordinatesGiveAnAnswer)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const PlanPoint hostile[] = {{0, 0, 0}, {nan, 1, 0}, {inf, -inf, nan}, {4, 4, 0}};
    PolyWrapLL polygon(hostile, 4);
    ASSERT_FALSE(polygon.IsEmpty());
    EXPECT_FALSE(polygon.Contains(PlanPoint{nan, nan, 0}));
    polygon.Contains(PlanPoint{1, 1, 0});
    polygon.IsOnBoundary(PlanPoint{1, 1, 0});
    polygon.Crosses(TG_PNT_2D{-1, -1}, TG_PNT_2D{5, 5});
    polygon.DistanceToBoundary(TG_POLY_3D{0, 2, 2, 0});
    float z = 3;
    polygon.FindVertexZ(PlanPoint{nan, 0, 0}, z);
    PlanPoint corner;
    polygon.GetMinCorner(corner);
    polygon.GetMaxCorner(corner);

    const PlanSegment bad{{nan, 0, 0}, {1, inf, 0}};
    const PlanSegment good{{0, 0, 0}, {1, 1, 0}};
    RayHit hit;
    IntersectRay(hit, PlanPoint{nan, 1, 0}, PlanPoint{}, good);
    IntersectRay(hit, PlanPoint{0, 1, 0}, PlanPoint{}, bad);
    float t = 0, u = 0;
    SegmentsIntersect(bad, good, t, u);
    SegmentsIntersect(good, bad, t, u);
    ParamRange front, back;
    ShadowRanges(PlanPoint{}, bad, good, front, back);
    ShadowRanges(PlanPoint{}, good, bad, front, back);
    ParamRange range;
    EXPECT_FALSE(ClipSegmentToCircle(PlanPoint{}, nan, good, range));
    ClipSegmentToCircle(PlanPoint{}, inf, bad, range);
    PlanPoint p{1, 1, 1};
    RotatePoint(p, PlanPoint{}, inf);
    MirrorPoint(p, PlanPoint{1, 2, 3}, bad);
    SideOfSegment(good, PlanPoint{nan, nan, 0});
}

} // namespace
