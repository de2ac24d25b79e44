/*
 * Checks the plane geometry under the acoustic profile: points, infinite lines, and segments that
 * carry such a line. Several tests walk a table of cases, with SCOPED_TRACE naming the failing
 * row. The unset marker at 1e-30 runs through them: it is the default point, the answer when two
 * lines have no single crossing, and the filler for the slope and intercept of a vertical line.
 * Intersecting also writes the parallel and coincident flags into the object it is called on.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "acoustic/complexconstants.h"
#include "acoustic/hpoint.h"
#include "acoustic/hsegment.h"

namespace {

std::string Printed(const HPoint& p)
{
    std::ostringstream out;
    out << p;
    return out.str();
}

std::string Printed(const HSegment& s)
{
    std::ostringstream out;
    out << s;
    return out.str();
}

// A derived point prints in its own format through the base stream operator.
class TaggedPoint : public HPoint {
public:
    using HPoint::HPoint;
    void Print(std::ostream& out) const override { out << "T" << x; }
};

TEST(AcousticPoint, DefaultIsTheUnsetPointNotTheOrigin)
{
    const HPoint p;
    EXPECT_EQ(p, unsetPoint);
    // The marker is tiny but not 0, and equality has no tolerance, so an unset point stays
    // distinct from a real point at the origin.
    EXPECT_NE(p, HPoint(0.0f, 0.0f));
    EXPECT_EQ(Printed(p), "(1e-30,1e-30)");
    EXPECT_EQ(Printed(HPoint(12.5f, 3.25f)), "(12.5,3.25)");
    EXPECT_EQ(complexZero, HComplex(0.0, 0.0));
    EXPECT_EQ(complexOne, HComplex(1.0, 0.0));
}

TEST(AcousticPoint, PrintIsVirtual)
{
    const TaggedPoint tagged(2.0f, 3.0f);
    const HPoint& base = tagged;
    EXPECT_EQ(Printed(base), "T2");
}

TEST(AcousticPoint, ComparisonsAreExactAndLexicographic)
{
    struct Case {
        HPoint a, b;
        bool eq, lt, gt, le, ge;
    };
    // 1.0000001f rounds to the next float above 1, so the last row shows that even the smallest
    // step in x counts as a difference.
    const Case cases[] = {
        {{1, 2}, {1, 2}, true, false, false, true, true},
        {{1, 2}, {1, 3}, false, true, false, true, false},   // equal x: ordered by y
        {{1, 3}, {1, 2}, false, false, true, false, true},
        {{0, 9}, {1, 0}, false, true, false, true, false},   // x decides first
        {{1, 2}, {1.0000001f, 2}, false, true, false, true, false},  // no tolerance
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printed(c.a) + " vs " + Printed(c.b));
        EXPECT_EQ(c.a == c.b, c.eq);
        EXPECT_EQ(c.a != c.b, !c.eq);
        EXPECT_EQ(c.a < c.b, c.lt);
        EXPECT_EQ(c.a > c.b, c.gt);
        EXPECT_EQ(c.a <= c.b, c.le);
        EXPECT_EQ(c.a >= c.b, c.ge);
    }
    const HPoint p(4, 5);
    EXPECT_FALSE(p < p);
}

TEST(AcousticLineEquation, ThroughTwoPoints)
{
    const HLineEquation line(HPoint(0, 1), HPoint(2, 5));
    EXPECT_EQ(line.vertical, 0);
    EXPECT_EQ(line.slope, 2.0L);
    EXPECT_EQ(line.intercept, 1.0L);

    // The x values differ by about 9e-6, under the 1e-5 limit for a vertical line, so the rise of
    // 100 gives no slope. The line then keeps the x of the second point, and slope and intercept
    // hold the unset marker.
    const HLineEquation steep(HPoint(3, 0), HPoint(3.000009f, 100));
    EXPECT_EQ(steep.vertical, 1);
    EXPECT_EQ(steep.xVertical, static_cast<long double>(3.000009f));
    EXPECT_EQ(static_cast<float>(steep.slope), 1e-30f);
    EXPECT_EQ(static_cast<float>(steep.intercept), 1e-30f);
}

TEST(AcousticLineEquation, IntersectionCasesAndFlags)
{
    struct Case {
        const char* name;
        HPoint a0, a1, b0, b1;
        HPoint expected;
        int parallel, coincident;
    };
    // Parallel and coincident exclude each other in these rows, and two vertical lines at the same
    // x count as parallel. With one vertical line, its x goes into the other equation: 0.5 * 4 + 1
    // = 3, whichever line makes the call.
    const Case cases[] = {
        {"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, {5, 5}, 0, 0},
        {"coincident", {0, 0}, {1, 1}, {2, 2}, {3, 3}, unsetPoint, 0, 1},
        {"parallel", {0, 0}, {1, 1}, {0, 1}, {1, 2}, unsetPoint, 1, 0},
        {"both vertical, same x", {2, 0}, {2, 5}, {2, 1}, {2, 7}, unsetPoint, 1, 0},
        {"first vertical", {4, -5}, {4, 5}, {0, 1}, {2, 2}, {4, 3}, 0, 0},
        {"second vertical", {0, 1}, {2, 2}, {4, -5}, {4, 5}, {4, 3}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HLineEquation a(c.a0, c.a1);
        a.parallel = 7;  // stale flags are cleared first
        a.coincident = 7;
        const HLineEquation b(c.b0, c.b1);
        const HPoint r = a.Intersect(b);
        EXPECT_EQ(r, c.expected) << Printed(r);
        EXPECT_EQ(a.parallel, c.parallel);
        EXPECT_EQ(a.coincident, c.coincident);
    }
}

TEST(AcousticSegment, DefaultSegmentIsVerticalAtTheMarker)
{
    const HSegment s;
    EXPECT_EQ(s.Start(), unsetPoint);
    EXPECT_EQ(s.End(), unsetPoint);
    EXPECT_TRUE(s.IsVertical());
    EXPECT_EQ(static_cast<float>(s.Line().xVertical), 1e-30f);
    EXPECT_EQ(s.Slope(), 0.0L);  // degenerate
}

TEST(AcousticSegment, SlopeOfVerticalAndDegenerateSegments)
{
    struct Case {
        HPoint a, b;
        bool vertical;
        long double slope;
    };
    // A vertical segment has no finite slope, so the result is 1e30 with its sign taken from the
    // direction. Equal end points take precedence over that rule and give 0.
    const Case cases[] = {
        {{1, 0}, {1.000009f, 50}, true, 1e30L},    // |dx| < 1e-5 going up
        {{1, 50}, {1.000009f, 0}, true, -1e30L},   // going down
        {{1, 3}, {1.000001f, 3}, true, -1e30L},    // level counts as not going up
        {{1, 3}, {1, 3}, true, 0.0L},              // equal end points
        {{0, 0}, {4, 2}, false, 0.5L},
    };
    for (const Case& c : cases) {
        const HSegment s(c.a, c.b);
        SCOPED_TRACE(Printed(s));
        EXPECT_EQ(s.IsVertical(), c.vertical);
        EXPECT_EQ(s.Slope(), c.slope);
    }
}

TEST(AcousticSegment, LengthAndPrint)
{
    const HSegment s(HPoint(0, 0), HPoint(10, 2));
    EXPECT_FLOAT_EQ(s.Length(), std::sqrt(104.0f));
    EXPECT_EQ(Printed(s), "(0,0)->(10,2)");
}

TEST(AcousticSegment, SignedDistanceSideConvention)
{
    struct Case {
        const char* name;
        HSegment s;
        HPoint p;
        float expected;
    };
    const float root2 = std::sqrt(2.0f);
    // Turning the row y = 3 round changes 2 to -2 for the same point, so callers must keep the end
    // points in order. The degenerate row gives 4 - 1 = 3, as a level line would, not the straight
    // distance of about 5.83.
    const Case cases[] = {
        // A segment running towards larger x: above is positive, wherever the line meets the y axis.
        {"through origin, above", {{0, 0}, {1, 1}}, {0, 2}, root2},
        {"through origin, below", {{0, 0}, {1, 1}}, {2, 0}, -root2},
        {"positive intercept, above", {{0, 2}, {1, 3}}, {0, 4}, root2},
        {"positive intercept, below", {{0, 2}, {1, 3}}, {0, 0}, -root2},
        {"negative intercept, below", {{0, -2}, {1, -1}}, {0, -4}, -root2},
        {"negative intercept, above", {{0, -2}, {1, -1}}, {0, 0}, root2},
        {"intercept just below the origin", {{0, -0.001f}, {10, -0.001f}}, {5, 0.999f}, 1.0f},
        {"horizontal y = 3", {{0, 3}, {5, 3}}, {1, 5}, 2.0f},
        // The other direction swaps the sides; a vertical segment has them left and right.
        {"reversed", {{5, 3}, {0, 3}}, {1, 5}, -2.0f},
        {"vertical up, left side", {{2, 0}, {2, 4}}, {1, 1}, 1.0f},
        {"degenerate", {{2, 1}, {2, 1}}, {7, 4}, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.s.SignedDistance(c.p), c.expected, 1e-6f);
    }
}

TEST(AcousticSegment, SignedDistanceIgnoresTheDatum)
{
    // The same chord and point at any common elevation: the distance is the same.
    for (float datum : {0.0f, -0.001f, 0.001f, 10.0f, -10.0f, 250.0f, -250.0f}) {
        SCOPED_TRACE(datum);
        const HSegment chord({10, datum + 0.5f}, {40, datum - 0.5f});
        // The chord passes through y = datum at x = 25, so a point 1 above it is 1 * 30 /
        // sqrt(901), about 0.9994, from the line. The tolerance is 2e-5 because floats near 250
        // lie about 1.5e-5 apart.
        EXPECT_NEAR(chord.SignedDistance({25, datum + 1.0f}), 1.0f * 30.0f / std::sqrt(901.0f), 2e-5f);
        EXPECT_NEAR(chord.SignedDistance({25, datum - 0.3f}), -0.3f * 30.0f / std::sqrt(901.0f), 2e-5f);
    }
}

TEST(AcousticSegment, IntersectionRules)
{
    struct Case {
        const char* name;
        HSegment s, t;
        int met;
        HPoint expected;
    };
    // Shared end points take precedence over the line crossing, so collinear segments that touch
    // at an end do meet, and identical segments report the end, not the start. When the result is
    // 0, r may still hold a point, such as the crossing of the extended lines at (5,5), so the
    // return value has to be checked before r is used.
    const Case cases[] = {
        {"crossing", {{0, 0}, {10, 10}}, {{0, 10}, {10, 0}}, 1, {5, 5}},
        {"shared end, collinear", {{0, 0}, {5, 5}}, {{5, 5}, {10, 10}}, 1, {5, 5}},
        {"shared start", {{2, 2}, {5, 0}}, {{0, 0}, {2, 2}}, 1, {2, 2}},
        {"end before start", {{0, 0}, {5, 5}}, {{0, 0}, {5, 5}}, 1, {5, 5}},
        {"overlapping collinear", {{0, 0}, {6, 6}}, {{2, 2}, {8, 8}}, 0, {6, 6}},
        {"parallel", {{0, 0}, {4, 4}}, {{0, 1}, {4, 5}}, 0, unsetPoint},
        {"T-junction at interior point", {{0, 0}, {10, 0}}, {{4, 0}, {4, 6}}, 1, {4, 0}},
        {"lines meet outside both", {{0, 0}, {1, 1}}, {{0, 10}, {1, 9}}, 0, {5, 5}},
        {"outside the second only", {{0, 0}, {10, 10}}, {{0, 10}, {4, 6}}, 0, {5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HSegment s = c.s;
        // Starts at a value that no row expects, so a call that left r alone would fail the
        // comparison.
        HPoint r(-1, -1);
        EXPECT_EQ(s.Intersect(c.t, r), c.met);
        EXPECT_EQ(r, c.expected) << Printed(r);
    }
}

TEST(AcousticSegment, CopyRecomputesFlagsAssignmentKeepsThem)
{
    HSegment s(HPoint(0, 0), HPoint(4, 4));
    HPoint r;
    ASSERT_EQ(s.Intersect(HSegment(HPoint(0, 1), HPoint(4, 5)), r), 0);
    ASSERT_EQ(s.Line().parallel, 1);

    // The copy builds its line again from the end points, which clears the flag left by Intersect,
    // while assignment carries the line over as it stands. Equality ignores the flags.
    const HSegment copy(s);
    EXPECT_EQ(copy.Line().parallel, 0);
    EXPECT_EQ(copy, s);

    HSegment assigned;
    assigned = s;
    EXPECT_EQ(assigned.Line().parallel, 1);
    EXPECT_EQ(assigned.Line().slope, 1.0L);
}

TEST(AcousticSegment, SetRecomputesTheLineAndOrderFollowsTheStart)
{
    HSegment s(HPoint(0, 0), HPoint(0, 5));
    ASSERT_TRUE(s.IsVertical());
    s.Set(HPoint(0, 0), HPoint(2, 6));
    EXPECT_FALSE(s.IsVertical());
    EXPECT_EQ(s.Slope(), 3.0L);

    // Start points decide the order: (0,9) comes before (1,0) on x, although it lies higher.
    // Equality also looks at the end point.
    EXPECT_TRUE(HSegment(HPoint(0, 9), HPoint(9, 9)) < HSegment(HPoint(1, 0), HPoint(2, 0)));
    EXPECT_FALSE(HSegment(HPoint(0, 0), HPoint(1, 1)) == HSegment(HPoint(0, 0), HPoint(1, 2)));
}

}  // namespace
