/*
 * Exercises the 2D arc routines on shapes whose results can be worked out by hand. Arcs are built
 * from three points, from a chord and bulge, or tangent to a line, and are then measured, sampled
 * into point lists, boxed and cut with segments. The unit field decides how angles are read, 0 for
 * radians and 1 for degrees. An arc runs counter-clockwise from start to end, so an end below the
 * start passes through angle 0. Sampled points belong to their list, which has to be purged
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "tg/tg_arc2d.h"
#include "tg/tg_list.h"
#include "tg/tg_services.h"
#include "tg_internal.h"
#include "tg_test_support.h"

namespace {

// Returns copies, so the vector stays valid when the list later grows or is purged. A wrong item
// type is reported but does not stop the walk.
std::vector<TG_POLY_2D> points(LL_LIST* list)
{
    std::vector<TG_POLY_2D> out;
    for (LL_ITEM* it = list->head; it; it = it->next) {
        EXPECT_EQ(it->type, 62);
        out.push_back(*static_cast<TG_POLY_2D*>(it->data));
    }
    return out;
}

TEST(Arc, ThroughThreePoints)
{
    struct Case {
        TG_PNT_2D p, q, r;
    } cases[] = {
        {{1, 0}, {0, 1}, {-1, 0}},
        {{-1, 0}, {0, 1}, {1, 0}},   // always stored counter-clockwise
    };
    for (const Case& c : cases) {
        TG_ARC_2D arc{};
        ASSERT_EQ(TG_ARC_3PNTS(&c.p, &c.q, &c.r, &arc), 0);
        EXPECT_NEAR(arc.xc, 0, 1e-12);
        EXPECT_NEAR(arc.yc, 0, 1e-12);
        EXPECT_NEAR(arc.radius, 1, 1e-12);
        EXPECT_EQ(arc.unit, 0);
        // The angles are compared exactly: pi is the ten-decimal constant here, and M_PI would
        // fail the check.
        EXPECT_EQ(arc.start, 0.0);
        EXPECT_EQ(arc.end, 3.1415926536);
    }
    // Through the bottom: from (1,0) via (0,-1) to (-1,0) runs from pi to 0 round 3pi/2.
    TG_PNT_2D p{1, 0}, q{0, -1}, r{-1, 0};
    TG_ARC_2D arc{};
    ASSERT_EQ(TG_ARC_3PNTS(&p, &q, &r, &arc), 0);
    EXPECT_EQ(arc.start, 3.1415926536);
    EXPECT_EQ(arc.end, 0.0);
    // Collinear points have no circle through them; the call returns 5 and the radius already in
    // the arc must survive.
    TG_PNT_2D a{0, 0}, b{1, 1}, c{2, 2};
    TG_ARC_2D untouched{1, 2, 3, 1, 4, 5};
    EXPECT_EQ(TG_ARC_3PNTS(&a, &b, &c, &untouched), 5);
    EXPECT_EQ(untouched.radius, 3);
}

TEST(Arc, FromStartEndAndBulge)
{
    // The bulge is the tangent of a quarter of the swept angle, positive for counter-clockwise.
    // For tan(pi/8) the sweep is 90 degrees, so the chord of 2 gives radius 1/sin(45) = sqrt(2)
    // and centre (1,1), from which (0,0) lies at 225 and (2,0) at 315 degrees.
    struct Case {
        double bulge;
        double xc, yc, r, start, end;
    } cases[] = {
        {1.0, 1, 0, 1, 180, 0},
        {-1.0, 1, 0, 1, 0, 180},
        {std::tan(M_PI / 8), 1, 1, std::sqrt(2.0), 225, 315},     // quarter circle, centre on the left
        {-std::tan(M_PI / 8), 1, -1, std::sqrt(2.0), 45, 135},    // clockwise: angles exchanged
        {std::tan(3 * M_PI / 8), 1, -1, std::sqrt(2.0), 135, 45}, // three quarters
    };
    TG_PNT_2D s{0, 0}, e{2, 0};
    for (const Case& c : cases) {
        TG_ARC_2D arc{};
        TG_ARC_SEB(&s, &e, c.bulge, &arc);
        EXPECT_NEAR(arc.xc, c.xc, 1e-9) << c.bulge;
        EXPECT_NEAR(arc.yc, c.yc, 1e-9) << c.bulge;
        EXPECT_NEAR(arc.radius, c.r, 1e-9) << c.bulge;
        EXPECT_NEAR(arc.start, c.start, 1e-7) << c.bulge;
        EXPECT_NEAR(arc.end, c.end, 1e-7) << c.bulge;
        EXPECT_EQ(arc.unit, 1);
    }
    TG_ARC_2D half{};
    TG_ARC_SEB(&s, &e, 1.0, &half);
    EXPECT_EQ(half.start, 180.0);
    EXPECT_EQ(half.end, 0.0);
}

TEST(Arc, TangentToALine)
{
    // Line along +x ending at the origin; a counter-clockwise half circle to (0,2) is tangent to it.
    TG_LINE_2D line{{-2, 0}, {0, 0}};
    TG_PNT_2D s{0, 0}, e{0, 2};
    TG_ARC_2D arc{};
    TG_ARC_LSEB(&line, &s, &e, 1.0, &arc);
    EXPECT_NEAR(arc.xc, 0, 1e-9);
    EXPECT_NEAR(arc.yc, 1, 1e-9);
    EXPECT_NEAR(arc.radius, 1, 1e-9);
    EXPECT_EQ(arc.unit, 1);
    // A bulge that disagrees with the tangent arc falls back to the plain construction.
    TG_ARC_2D plain{}, fallback{};
    // Bulge 0.2 on a chord of 2 gives radius 2.6 and centre (-2.4,1), far from the tangent centre
    // (0,1), so the two constructions cannot be confused.
    TG_ARC_SEB(&s, &e, 0.2, &plain);
    TG_ARC_LSEB(&line, &s, &e, 0.2, &fallback);
    EXPECT_DOUBLE_EQ(fallback.xc, plain.xc);
    EXPECT_DOUBLE_EQ(fallback.yc, plain.yc);
}

TEST(Arc, EndPointsAndLength)
{
    TG_ARC_2D deg{1, 1, 2, 1, 0, 90};
    TG_PNT_2D s, e;
    TG_ARC_END_PNTS(&deg, &s, &e);
    // Exact equality needs the cosine of 90 degrees to be a true 0. The library value of about
    // 6.1e-17, doubled and added to 1, would round to the next double above 1.
    EXPECT_EQ(s.x, 3);
    EXPECT_EQ(s.y, 1);
    EXPECT_EQ(e.x, 1);
    EXPECT_EQ(e.y, 3);
    // From 350 to 10 the sweep is 20 degrees, not -340; the end has to be lifted by a full turn
    // first.
    TG_ARC_2D wrap{0, 0, 1, 1, 350, 10};
    EXPECT_NEAR(TG_ARCLENGTH(&wrap), 20 * M_PI / 180, 1e-9);
    // Any length computed from angles would be non-zero here, so the 0 comes from unit 2 alone.
    TG_ARC_2D pseudo{0, 0, 1, 2, 0, 1};
    EXPECT_EQ(TG_ARCLENGTH(&pseudo), 0.0);
    TG_ARC_2D rad{0, 0, 2, 0, 0, 3.1415926536};
    EXPECT_NEAR(TG_ARCLENGTH(&rad), 2 * M_PI, 1e-9);
}

class ArcPolygonTest : public ::testing::Test {
protected:
    void SetUp() override { list_ = LL_CREATE_LIST(); }
    // Runs even when an ASSERT leaves the test early, so the list and its points are still
    // released.
    void TearDown() override { EXPECT_EQ(TG_PURGE_POLYGON(list_), 0); }
    LL_LIST* list_ = nullptr;
};

TEST_F(ArcPolygonTest, ArcPointsExactOnTheAxes)
{
    TG_ARC_2D arc{1, 1, 2, 1, 0, 90};
    int16_t count = -1;
    TG_ARCPNTS(&arc, 4, list_, &count);
    EXPECT_EQ(count, 5);
    auto pts = points(list_);
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_EQ(pts.front().x, 3);
    EXPECT_EQ(pts.front().y, 1);
    EXPECT_EQ(pts.back().x, 1);
    EXPECT_EQ(pts.back().y, 3);
    for (size_t i = 0; i < pts.size(); ++i) {
        EXPECT_EQ(pts[i].vertex, static_cast<int16_t>(i));
        EXPECT_NEAR(std::hypot(pts[i].x - 1, pts[i].y - 1), 2, 1e-9);
    }
    // Only the counts matter for this 10 degree arc: 5 points are already in the list and 2 are
    // added. With a null list the count is reset to 0 rather than left at 7.
    TG_ARC_2D full{0, 0, 1, 1, 10, 20};
    TG_ARCPNTS(&full, 0, list_, &count);   // n = 0 makes 2 points, the count includes earlier ones
    EXPECT_EQ(count, 7);
    TG_ARCPNTS(&full, 3, nullptr, &count);
    EXPECT_EQ(count, 0);
}

TEST_F(ArcPolygonTest, EllipticArc)
{
    TG_RECT_2D flat{0, 0, 4, 0};
    int16_t n = 4;
    EXPECT_EQ(TG_ELLIPTIC_ARC2D(&flat, &n, 0, 1, list_), 75);
    EXPECT_EQ(LL_GET_LIST_COUNT(list_), 0);
    TG_RECT_2D box{0, 0, 4, 2};
    // A segment count of 0 is raised to 1 and written back, which adds two points at x = 4 and x =
    // 0. The next call adds five, hence seven in all.
    n = 0;
    EXPECT_EQ(TG_ELLIPTIC_ARC2D(&box, &n, 0, 3.1415926536, list_), 0);
    EXPECT_EQ(n, 1);
    n = 4;
    EXPECT_EQ(TG_ELLIPTIC_ARC2D(&box, &n, 6.0, 0.5, list_), 0);   // through parameter 0
    auto pts = points(list_);
    ASSERT_EQ(pts.size(), 7u);
    EXPECT_NEAR(pts[0].x, 4, 1e-12);
    EXPECT_NEAR(pts[1].x, 0, 1e-9);
    for (const auto& p : pts) {
        // Elliptic points all carry vertex 1, unlike those of TG_ARCPNTS, which are numbered from
        // 0.
        EXPECT_EQ(p.vertex, 1);
        EXPECT_NEAR((p.x - 2) * (p.x - 2) / 4 + (p.y - 1) * (p.y - 1), 1.0, 1e-9);
    }
    EXPECT_NEAR(pts.back().x, 2 + 2 * std::cos(0.5), 1e-12);
}

class ArcMemoryTest : public TgLogTest {};

TEST_F(ArcMemoryTest, EllipticArcOutOfMemoryKeepsThePointsMade)
{
    // The list is created before the failure is armed, so its own allocation does not use up one
    // of the four that succeed.
    LL_LIST* list = LL_CREATE_LIST();
    TG_RECT_2D box{0, 0, 4, 2};
    int16_t n = 4;
    tg_test_fail_allocation_after(4);   // two points (record and item each), then the third fails
    EXPECT_EQ(TG_ELLIPTIC_ARC2D(&box, &n, 0, 1, list), 80);
    EXPECT_EQ(LL_GET_LIST_COUNT(list), 2);
    EXPECT_EQ(data_.memoryLog(), "Memory Error: tg_create_poly_2d");
    EXPECT_EQ(TG_PURGE_POLYGON(list), 0);
}

TEST(ArcRectangle, QuadrantsPassed)
{
    // The boxes follow from the end points passed in, not from the 270 and 90 stored here. From
    // -45 to 135 degrees the arc crosses +x and +y, so both maxima become 1 while the minima stay
    // at -sqrt(.5).
    TG_ARC_2D unit{0, 0, 1, 1, 270, 90};
    struct Case {
        TG_PNT_2D s, e;
        TG_RECT_2D r;
    } cases[] = {
        {{0, -1}, {0, 1}, {0, -1, 1, 1}},                       // 4 -> 1 passes +x
        {{std::sqrt(.5), -std::sqrt(.5)}, {-std::sqrt(.5), std::sqrt(.5)},
         {-std::sqrt(.5), -std::sqrt(.5), 1, 1}},                // 4 -> 2 passes +x and +y
        {{1, 0}, {0, 1}, {0, 0, 1, 1}},                         // within quadrant 1
        {{0, 1}, {1, 0}, {-1, -1, 1, 1}},                       // all the way round
        {{-1, -1e-3}, {-1e-3, -1}, {-1, -1, -1e-3, -1e-3}},     // within quadrant 3
    };
    for (const Case& c : cases) {
        TG_RECT_2D r;
        TG_ARCRECTANGLE(&unit, &c.s, &c.e, &r);
        EXPECT_NEAR(r.xmin, c.r.xmin, 1e-12);
        EXPECT_NEAR(r.ymin, c.r.ymin, 1e-12);
        EXPECT_NEAR(r.xmax, c.r.xmax, 1e-12);
        EXPECT_NEAR(r.ymax, c.r.ymax, 1e-12);
        TG_RECT_2D r2;
        TG_ARC_RECT(&unit, &c.s, &c.e, &r2);
        EXPECT_EQ(r2.xmax, r.xmax);
    }
}

TEST(ArcIntersection, CircleAndSegment)
{
    TG_CIRCLE_2D c{0, 0, 1};
    struct Case {
        TG_LINE_2D s;
        int16_t count;
        TG_PNT_2D p1;
    } cases[] = {
        {{{-2, 1}, {2, 1}}, 1, {0, 1}},     // tangent
        {{{-2, 0}, {0, 0}}, 1, {-1, 0}},
        {{{0, 0}, {2, 0}}, 1, {1, 0}},      // only the second counts: copied to point 1
        {{{-2, 0}, {2, 0}}, 2, {-1, 0}},
        {{{-2, 3}, {2, 3}}, 0, {}},
        {{{1, 1}, {1, 1}}, 0, {}},
    };
    for (const Case& k : cases) {
        TG_PNT_2D p1{}, p2{};
        // Starting at -1 shows that the count is written even when nothing is hit.
        int16_t n = -1;
        EXPECT_EQ(TG_INTCIRCLELN_LS(&c, &k.s, &p1, &p2, &n), k.count > 0);
        EXPECT_EQ(n, k.count);
        if (k.count > 0) {
            EXPECT_NEAR(p1.x, k.p1.x, 1e-9);
            EXPECT_NEAR(p1.y, k.p1.y, 1e-9);
        }
    }
}

TEST(ArcIntersection, ArcAndSegment)
{
    TG_ARC_2D upper{0, 0, 1, 1, 0, 180};
    TG_LINE_2D across{{-2, 0.5}, {2, 0.5}};
    TG_PNT_2D p1, p2;
    int16_t n = 0;
    EXPECT_EQ(TG_INTARCLINE_LS(&upper, &across, &p1, &p2, &n), 1);
    EXPECT_EQ(n, 2);
    EXPECT_NEAR(p1.x, -std::sqrt(0.75), 1e-9);
    EXPECT_NEAR(p2.x, std::sqrt(0.75), 1e-9);

    // The line does cut the full circle, but at 210 and 330 degrees, outside the arc's 0 to 180.
    TG_LINE_2D below{{-2, -0.5}, {2, -0.5}};
    EXPECT_EQ(TG_INTARCLINE_LS(&upper, &below, &p1, &p2, &n), 0);
    EXPECT_EQ(n, 0);

    TG_ARC_2D wrap{0, 0, 1, 1, 270, 90};   // the right half, through angle 0
    // The circle is met at 180 degrees first and then at 0. The first is off the arc, so the
    // second must be delivered in p1.
    TG_LINE_2D horizontal{{-2, 0}, {2, 0}};
    EXPECT_EQ(TG_INTARCLINE_LS(&wrap, &horizontal, &p1, &p2, &n), 1);
    EXPECT_EQ(n, 1);
    EXPECT_NEAR(p1.x, 1, 1e-9);
    EXPECT_NEAR(p1.y, 0, 1e-9);

    TG_ARC_2D radians{0, 0, 1, 0, 0, 3.1415926536};
    // The hits lie at 60 and -60 degrees; reading the end angle as 3.14 degrees would lose both.
    TG_LINE_2D vertical{{0.5, -2}, {0.5, 2}};
    EXPECT_EQ(TG_INTARCLINE_LS(&radians, &vertical, &p1, &p2, &n), 1);
    EXPECT_EQ(n, 1);
    EXPECT_NEAR(p1.y, std::sqrt(0.75), 1e-9);
}

} // namespace
