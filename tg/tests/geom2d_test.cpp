/*
 * Exercises the plane geometry routines: angles from and to points, quadrants, line equations,
 * distances, intersections, segment positions and angle sweeps. Each test calls the routines
 * directly on local structs and compares return codes and output arguments, with no state shared
 * between tests. Exact comparison is used where a routine must hit a round value or a fixed
 * constant, and a tolerance where roots or trigonometry enter. Several tests preload an output to
 * see whether a refused call leaves it alone. Gaps of 5e-8 recur because they must count as zero.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tg/tg_geom2d.h"
#include "tg/tg_services.h"

namespace {

TEST(ArcAngle, PseudoAnglesOnTheAxesAreExact)
{
    // Mode 0 returns the pseudo-angle, which counts quadrants from 0 up to 4, and mode 1 returns
    // degrees. The second row repeats the four directions at other lengths, since distance must
    // not change the angle.
    TG_PNT_2D o{0, 0};
    struct Case {
        TG_PNT_2D p;
        double pseudo;
        double degrees;
    } cases[] = {
        {{1, 0}, 0.0, 0.0},   {{0, 1}, 1.0, 90.0},   {{-1, 0}, 2.0, 180.0},   {{0, -1}, 3.0, 270.0},
        {{5, 0}, 0.0, 0.0},   {{0, 7}, 1.0, 90.0},   {{-3, 0}, 2.0, 180.0},   {{0, -2}, 3.0, 270.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TG_ARCANGLE(0, &o, &c.p), c.pseudo) << c.p.x << "," << c.p.y;
        EXPECT_EQ(TG_ARCANGLE(1, &o, &c.p), c.degrees) << c.p.x << "," << c.p.y;
    }
    TG_PNT_2D d{1, 1};
    // Inside a quadrant the pseudo-angle is the tangent of half the angle: 45 degrees gives
    // tan(22.5) = sqrt(2) - 1, about 0.4142. It is therefore not proportional to the angle, though
    // it grows with it.
    EXPECT_NEAR(TG_ARCANGLE(0, &o, &d), std::sqrt(2.0) - 1.0, 1e-12);
    EXPECT_NEAR(TG_ARCANGLE(1, &o, &d), 45.0, 1e-9);
    EXPECT_NEAR(TG_ARCANGLE(2, &o, &d), M_PI / 4, 1e-9);
    TG_PNT_2D q3{-1, -1}, q4{1, -1};
    EXPECT_NEAR(TG_ARCANGLE(1, &o, &q3), 225.0, 1e-9);
    EXPECT_NEAR(TG_ARCANGLE(1, &o, &q4), 315.0, 1e-9);
    // A direction from a point to itself yields 0, and so does a mode number outside the three
    // used above.
    EXPECT_EQ(TG_ARCANGLE(1, &o, &o), 0.0);
    EXPECT_EQ(TG_ARCANGLE(7, &o, &d), 0.0);
}

TEST(ArcAngle, PseudoAngleConversion)
{
    // Here mode 0 means degrees and mode 1 radians, unlike TG_ARCANGLE. The radian result must
    // equal the ten-decimal constant exactly; M_PI / 2 differs from it by about 5e-12 and would
    // fail.
    EXPECT_EQ(TG_ANGLEPARMTAN(0, 1.0), 90.0);
    EXPECT_EQ(TG_ANGLEPARMTAN(1, 1.0), 1.5707963268);
    EXPECT_EQ(TG_ANGLEPARMTAN(0, 3.0), 270.0);
    // Negative input gives 0 instead of wrapping. From 4.0 upward whole turns are removed, so 5.0
    // becomes 1.0 and then 90 degrees, while 3.99999999 is close enough to a full turn to snap to
    // 0.
    EXPECT_EQ(TG_ANGLEPARMTAN(0, -0.5), 0.0);
    EXPECT_EQ(TG_ANGLEPARMTAN(0, 4.0), 0.0);
    EXPECT_EQ(TG_ANGLEPARMTAN(0, 5.0), 90.0);
    EXPECT_EQ(TG_ANGLEPARMTAN(0, 3.99999999), 0.0);
    // The whole part 2 contributes 180 degrees and the remainder 0.4142 contributes 2 *
    // atan(0.4142) = 45, together 225.
    EXPECT_NEAR(TG_ANGLEPARMTAN(0, 2.0 + (std::sqrt(2.0) - 1.0)), 225.0, 1e-9);
    EXPECT_NEAR(TG_ANGLEPARMTAN(0, 1e12 + 0.5), TG_ANGLEPARMTAN(0, 0.5), 1e-3);   // ends
}

TEST(PointAngleDistance, ExactAxisPointsAndSigns)
{
    TG_PNT_2D o{1, 1};
    // Unit 0 is degrees, 1 radians and 2 pseudo-angles. A negative distance steps the opposite way
    // in degrees, so -2 at angle 0 from (1, 1) lands on (-1, 1). A pseudo-angle of -1 does wrap
    // here, to 3, giving the point straight below.
    struct Case {
        int16_t unit;
        double distance, angle;
        TG_PNT_2D expected;
    } cases[] = {
        {0, 2, 90, {1, 3}},
        {0, 2, -90, {1, -1}},
        {0, -2, 0, {-1, 1}},
        {0, 2, 180, {-1, 1}},
        {0, 2, 450, {1, 3}},
        {1, 2, 1.5707963268, {1, 3}},
        {2, 2, 1.0, {1, 3}},
        {2, -2, 1.0, {1, 3}},   // the sign is ignored for pseudo-angles
        {2, 2, 3.0, {1, -1}},
        {2, 2, -1.0, {1, -1}},
        {0, 1, 0, {2, 1}},
    };
    for (const Case& c : cases) {
        TG_PNT_2D p;
        TG_PNTANGLEDIST(c.unit, &o, c.distance, c.angle, &p);
        EXPECT_EQ(p.x, c.expected.x) << c.unit << " " << c.distance << " " << c.angle;
        EXPECT_EQ(p.y, c.expected.y) << c.unit << " " << c.distance << " " << c.angle;
    }
    TG_PNT_2D p;
    TG_PNTANGLEDIST(0, &o, 2, 45, &p);
    EXPECT_NEAR(p.x, 1 + std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(p.y, 1 + std::sqrt(2.0), 1e-9);
    TG_PNTANGLEDIST(2, &o, 2, 2.0 + (std::sqrt(2.0) - 1.0), &p);   // 225 degrees
    EXPECT_NEAR(p.x, 1 - std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(p.y, 1 - std::sqrt(2.0), 1e-9);
    TG_PNT_2D zero{0, 0};
    // Nothing is asserted about p after these two calls; they pass by returning, which a reduction
    // that subtracts one turn at a time would not do.
    TG_PNTANGLEDIST(0, &zero, 1, 1e300, &p);   // ends for a huge angle
    TG_PNTANGLEDIST(0, &zero, 1, INFINITY, &p);
}

TEST(Quadrants, BoundariesBelongToTheQuadrantTheyEnd)
{
    // A boundary angle goes to the lower quadrant, so 90 gives 1 and 270 gives 3. Whole turns are
    // removed first: 360 counts as 0 and gives 1, 725 becomes 5, and -10 becomes 350.
    struct Deg {
        double a;
        int16_t q;
    } degs[] = {{90, 1}, {90.5, 2}, {360, 1}, {-10, 4}, {0, 1}, {180, 2}, {270, 3}, {271, 4}, {725, 1}};
    for (const Deg& d : degs)
        EXPECT_EQ(TG_QUADRANT_DEG(d.a), d.q) << d.a;
    EXPECT_EQ(TG_QUADRANT_RAD(3.1415926536), 2);
    EXPECT_EQ(TG_QUADRANT_RAD(-0.1), 4);
    // The point form decides the negative y axis differently from the degree form: (0, -1) gives
    // 4, although 270 degrees gives 3. Coordinates of -1e-8 count as zero, which puts that point
    // in quadrant 1.
    struct Pnt {
        TG_PNT_2D v;
        int16_t q;
    } pnts[] = {{{0, 0}, 1}, {{-1, 0}, 2}, {{0, -1}, 4}, {{-1, -1}, 3}, {{1, 1}, 1}, {{-1e-8, -1e-8}, 1}};
    for (const Pnt& p : pnts)
        EXPECT_EQ(TG_QUADRANT_PNT(&p.v), p.q) << p.v.x << "," << p.v.y;
    // The first argument selects the input: 0 the point, 1 a pseudo-angle, 2 degrees, 3 radians.
    // Pseudo-angle 2.0 is 180 degrees but gives quadrant 3, whereas TG_QUADRANT_DEG(180) gives 2,
    // so the forms are not interchangeable on boundaries.
    TG_PNT_2D v{-1, 0};
    EXPECT_EQ(TG_QUADRANT(0, 0, &v), 2);
    EXPECT_EQ(TG_QUADRANT(2, 95, &v), 2);
    EXPECT_EQ(TG_QUADRANT(3, 4.0, &v), 3);
    EXPECT_EQ(TG_QUADRANT(1, 0.0, &v), 1);
    EXPECT_EQ(TG_QUADRANT(1, 2.0, &v), 3);
    EXPECT_EQ(TG_QUADRANT(1, 3.5, &v), 4);
}

TEST(Lines, EquationsAndNormalForms)
{
    // a and b are 5e-8 apart and count as one point, so no line exists and status 2 comes back.
    // The preset 7 and 9 show that the equation is not written in that case.
    TG_PNT_2D a{0, 0}, b{5e-8, 0}, c{2, 2};
    TG_ILE ile{7, 8, 9};
    EXPECT_EQ(TG_LINEEQ_ILE(&a, &b, &ile), 2);
    EXPECT_EQ(ile.a, 7);
    EXPECT_EQ(ile.c, 9);
    TG_PLE ple;
    EXPECT_EQ(TG_LINEEQ_PLE(&a, &b, &ple), 2);
    EXPECT_EQ(TG_LINEEQ_PLE(&a, &c, &ple), 0);
    EXPECT_EQ(TG_NORMAL_PLE(&ple), 0);
    EXPECT_NEAR(ple.dx, std::sqrt(0.5), 1e-12);

    // The normal form has a unit normal and c <= 0. For the line y = 1 that means 0x + 1y - 1 = 0,
    // whichever sign the raw equation had.
    TG_PNT_2D p1{0, 1}, p2{2, 1};
    ASSERT_EQ(TG_LINEEQ_ILE(&p1, &p2, &ile), 0);
    ASSERT_EQ(TG_NORMAL_ILE(&ile), 0);
    EXPECT_LE(ile.c, 0.0);
    EXPECT_NEAR(ile.a * ile.a + ile.b * ile.b, 1.0, 1e-12);
    TG_ILE through{0, -2, 0};
    ASSERT_EQ(TG_NORMAL_ILE(&through), 0);
    EXPECT_EQ(through.b, 1.0);   // lines through the origin get b >= 0
    // Each form has its own code for a missing direction: 3 for the implicit equation, 4 for the
    // parametric one. A direction of length 1e-4 is already refused, far above the 5e-8 gap used
    // for coincident points.
    TG_ILE flat{0, 0, 1};
    EXPECT_EQ(TG_NORMAL_ILE(&flat), 3);
    TG_PLE still{0, 0, 1e-4, 0};
    EXPECT_EQ(TG_NORMAL_PLE(&still), 4);

    TG_ILE bis;
    EXPECT_EQ(TG_LINEBISECTOR(&a, &a, &bis), 2);
    ASSERT_EQ(TG_LINEBISECTOR(&a, &c, &bis), 0);
    TG_PNT_2D mid{1, 1};
    EXPECT_NEAR(bis.a * mid.x + bis.b * mid.y + bis.c, 0.0, 1e-12);
}

TEST(Lines, Distances)
{
    TG_LINE_2D s{{0, 0}, {4, 0}};
    TG_PNT_2D up{2, 3}, down{2, -3};
    // The segment form returns a signed distance. Only the opposite signs on the two sides are
    // fixed here, not which side is positive.
    double du = TG_DISTPNTLN_LS(&up, &s), dd = TG_DISTPNTLN_LS(&down, &s);
    EXPECT_NEAR(std::fabs(du), 3.0, 1e-12);
    EXPECT_NEAR(du, -dd, 1e-12);
    // A segment of zero length falls back to the point distance: from (2, 3) to (1, 1) it is
    // sqrt(1 + 4).
    TG_LINE_2D dot{{1, 1}, {1, 1}};
    EXPECT_NEAR(TG_DISTPNTLN_LS(&up, &dot), std::sqrt(1 + 4), 1e-12);
    // The parametric form is unsigned, and its direction need not be a unit vector: dx = 4 still
    // gives 3. Without a direction it returns 0.
    TG_PLE ple{0, 0, 4, 0};
    EXPECT_NEAR(TG_DISTPNTLN_PLE(&up, &ple), 3.0, 1e-12);
    EXPECT_NEAR(TG_DISTPNTLN_PLE(&down, &ple), 3.0, 1e-12);
    TG_PLE none{0, 0, 0, 0};
    EXPECT_EQ(TG_DISTPNTLN_PLE(&up, &none), 0.0);
    TG_ILE h{0, 1, 0}, v{1, 0, 0}, diag{1, -1, 0};
    EXPECT_EQ(TG_ANGLE_LINES_RAD(&h, &v), 1.5707963268);
    EXPECT_NEAR(TG_ANGLE_LINES_RAD(&h, &diag), M_PI / 4, 1e-12);
}

TEST(Lines, Intersections)
{
    TG_ILE x1{1, 0, -1}, y2{0, 1, -2};
    TG_PNT_2D p{9, 9};
    EXPECT_EQ(TG_INTERSECT_ILE(&x1, &y2, &p), 1);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 2);
    // A line against itself has no single meeting point, so the call returns 0 and p keeps its 9.
    p = {9, 9};
    EXPECT_EQ(TG_INTERSECT_ILE(&x1, &x1, &p), 0);
    EXPECT_EQ(p.x, 9);

    TG_PLE f{0, 0, 1, 0}, s{1, -1, 0, 1};
    EXPECT_EQ(TG_INTERSECT_PLE(&f, &s, &p), 1);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 0);

    struct Case {
        TG_LINE_2D f, s;
        uint8_t status;
        TG_PNT_2D point;
    } cases[] = {
        {{{0, 0}, {2, 0}}, {{1, -1}, {1, 1}}, 0, {1, 0}},
        {{{0, 0}, {2, 0}}, {{1, 0}, {3, 0}}, 1, {}},     // collinear overlapping: parallel
        {{{0, 0}, {2, 0}}, {{3, -1}, {3, 1}}, 2, {}},    // meet outside the first segment
        {{{0, 0}, {2, 2}}, {{2, 2}, {4, 0}}, 0, {2, 2}}, // at an end point
    };
    for (const Case& c : cases) {
        // The preset 9 is not a value expected from the table, so a status left unwritten would
        // show up. Both routines must agree on whether the segments meet; the point checked below
        // is the one the second call leaves in q.
        uint8_t status = 9;
        TG_PNT_2D q{};
        EXPECT_EQ(TG_INTERSECTLS(&c.f, &c.s, &q, &status), c.status == 0);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(TG_INTERSECT_LS(&c.f, &c.s, &q), c.status == 0);
        if (c.status == 0) {
            EXPECT_NEAR(q.x, c.point.x, 1e-12);
            EXPECT_NEAR(q.y, c.point.y, 1e-12);
        }
    }

    // The implicit line is unbounded but the segment is not: y = 0 cuts the one from -1 to 1 and
    // misses the one from 1 to 2.
    TG_LINE_2D seg{{0, -1}, {0, 1}};
    TG_ILE horizontal{0, 1, 0};
    EXPECT_EQ(TG_INTERSECT_ILS(&horizontal, &seg, &p), 1);
    EXPECT_NEAR(p.x, 0, 1e-12);
    TG_LINE_2D shortSeg{{0, 1}, {0, 2}};
    EXPECT_EQ(TG_INTERSECT_ILS(&horizontal, &shortSeg, &p), 0);
}

TEST(Lines, PointOnSegment)
{
    struct Case {
        TG_LINE_2D s;
        TG_PNT_2D p;
        uint8_t on;
    } cases[] = {
        {{{1, 0}, {1, 4}}, {1, 2}, 1},               // vertical, midpoint
        {{{1, 4}, {1, 0}}, {1, 2}, 1},               // either order
        {{{0, 0}, {1, 0}}, {0.5, 1e-6}, 0},          // 1e-6 beside, near 0
        {{{0, 0}, {1, 1}}, {0.5, 0.5 + 1e-6}, 0},
        {{{0, 0}, {1, 1}}, {0.5, 0.5}, 1},
        {{{0, 0}, {1, 1}}, {2, 2}, 0},               // on the extension
        {{{0, 0}, {4, 0}}, {5, 0}, 0},
        {{{0, 0}, {1, 2}}, {1, 2}, 1},               // an end
        {{{2, 2}, {2, 2}}, {2, 2}, 1},               // a point segment
    };
    for (const Case& c : cases)
        EXPECT_EQ(TG_POINTONLINE(&c.s, &c.p), c.on) << c.p.x << "," << c.p.y;
    // The point (1, 0.5) is within the segment's x range, but its y range is just 0, so it is not
    // in between.
    TG_LINE_2D s{{0, 0}, {2, 0}};
    TG_PNT_2D in{1, 0.5}, out{3, 0};
    EXPECT_EQ(TG_INBETWEEN(&s, &in), 0);
    TG_PNT_2D mid{1, 0};
    EXPECT_EQ(TG_INBETWEEN(&s, &mid), 1);
    EXPECT_EQ(TG_INBETWEEN(&s, &out), 0);
    // Edges and corners belong to the rectangle. One shrunk to a point still accepts a point 5e-8
    // beyond it.
    TG_RECT_2D r{0, 0, 1, 1}, dot{1, 1, 1, 1};
    TG_PNT_2D corner{1, 1}, near{1 + 5e-8, 1};
    EXPECT_EQ(TG_IN_RECTANGLE(&r, &corner), 1);
    EXPECT_EQ(TG_IN_RECTANGLE(&dot, &near), 1);
    EXPECT_EQ(TG_IN_RECTANGLE(&dot, &in), 0);
}

TEST(Lines, SegmentPosition)
{
    TG_LINE_2D s2{{0, 0}, {4, 0}};
    struct Case {
        TG_LINE_2D s1;
        int16_t code;
    } cases[] = {
        {{{1, 1}, {2, 2}}, 2},        // one side
        {{{1, -1}, {2, 1}}, 1},       // crossing
        {{{1, 0}, {2, 0}}, 3},        // on it
        {{{1, 0}, {5, 0}}, 4},        // start on it
        {{{5, 0}, {2, 0}}, 5},        // end on it
        {{{-1, 0}, {5, 0}}, 6},       // covers it
        {{{0, 0}, {0, 3}}, 4},
        {{{6, 0}, {7, 0}}, 0},        // beyond, on its line
        {{{-2, 0}, {2, 0}}, 5},
        {{{-1, 0}, {-1, 5}}, 7},      // starts on the line of S2, beside S2
        {{{-1, 5}, {-1, 0}}, 10},     // ends there
    };
    for (const Case& c : cases)
        EXPECT_EQ(TG_LINELOC(&c.s1, &s2), c.code) << c.s1.start.x << "," << c.s1.start.y;
    // The code describes the first segment relative to the second, so swapping arguments changes
    // it. The end x = 8 lies within 2..12, giving 5; swapped, the start x = 2 lies within 0..8,
    // giving 4.
    TG_LINE_2D longer{{0, 0}, {8, 0}};
    TG_LINE_2D crossing{{2, 0}, {12, 0}};
    EXPECT_EQ(TG_LINELOC(&longer, &crossing), 5);
    EXPECT_EQ(TG_LINELOC(&crossing, &longer), 4);
}

TEST(Angles, CounterClockwiseSweep)
{
    // The sweep runs from the first angle to the second, so passing 360 adds a turn: 10 - 350 +
    // 360 = 20.
    EXPECT_EQ(TG_ANGLE_DIFF(350, 10), 20);
    EXPECT_EQ(TG_ANGLE_DIFF(10, 350), 340);
    EXPECT_EQ(TG_ANGLE_DIFF(10, 10), 0);
    // The argument is the tangent of the full angle: 1 means 45 degrees and yields tan(22.5). For
    // 5e-8 the result must be exactly 0, not the tiny quotient of about 2.5e-8.
    double m = 1.0, z = 5e-8;
    EXPECT_NEAR(TG_TANHALFANGLE(&m), std::sqrt(2.0) - 1.0, 1e-15);
    EXPECT_EQ(TG_TANHALFANGLE(&z), 0.0);
}

} // namespace
