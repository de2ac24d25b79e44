// The parallel-barrier ray analysis: geometry and level terms, edge attenuation, loading of plain
// and stored designs, the trace with its determinism and Cancel, the stored degradations and the
// diagnostics file.
#include <calcsnd/rayverb.h>

#include "runtest.h"

#include <calcsnd/emission.h>

#include <appsvc/dberror.h>
#include <appsvc/gauge.h>
#include <appsvc/settings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// Splitting with getline keeps blank lines as empty strings but adds none for the newline that
// ends the text: "a\n\nb\n" gives "a", "" and "b". The tables compared below rely on that, since
// their empty lines are part of the layout.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares whole lines, so a column that is one space off counts as absent.
int CountOf(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const std::string& line : lines) n += line == text ? 1 : 0;
    return n;
}

// A design as plain input: a surface of points (x, z, absorption), locations and roadways.
struct PlainDesign {
    // The absorption of a point belongs to the segment that starts there. The last point starts
    // none, so its value travels separately in lastEndAbsorption.
    std::vector<std::array<double, 3>> surface;
    std::vector<std::pair<double, double>> receivers;
    std::vector<std::pair<double, double>> roadways;  // first points
    // One level for each of the three sub-sources of a roadway, lowest first. Input() gives the
    // same three to every roadway.
    double levels[3] = {70.0, 65.0, 72.0};

    // Builds the input a stored design would otherwise supply, so geometry and trace can be tested
    // without a database. The surface must hold at least one point, because both edges are taken
    // from its front and back.
    RayVerbInput Input() const {
        RayVerbInput input;
        input.stagesRead = RayVerbInput::kSurfaces;
        input.edgeX[0] = surface.front()[0];
        input.edgeZ[0] = surface.front()[1];
        input.edgeX[1] = surface.back()[0];
        input.edgeZ[1] = surface.back()[1];
        input.receivers = receivers;
        for (const auto& [x, z] : roadways) {
            RayVerbInput::Source source;
            source.x = x;
            source.z = z;
            for (int h = 0; h < 3; ++h) source.levels[h] = levels[h];
            input.sources.push_back(source);
        }
        // Starts at 1 because a segment joins a point to the one before it: n points give n - 1
        // segments. The four points of Box() become wall, ground and wall, each with absorption
        // 0.05.
        for (std::size_t i = 1; i < surface.size(); ++i) {
            input.segments.push_back({surface[i - 1][0], surface[i - 1][1], surface[i][0],
                                      surface[i][1], surface[i - 1][2]});
        }
        input.lastEndAbsorption = surface.back()[2];
        return input;
    }
};

// Two 20-ft walls 60 ft apart on flat ground, a roadway in the middle, a location behind each.
PlainDesign Box() {
    PlainDesign design;
    design.surface = {{0, 20, 0.05}, {0, 0, 0.05}, {60, 0, 0.05}, {60, 20, 0.05}};
    design.receivers = {{-50, 5}, {110, 5}};
    design.roadways = {{30, 0}};
    return design;
}

// ---- ray geometry and level terms ---------------------------------------------------------

TEST(RayVerbGeometry, AnglesDistancesAndLines) {
    RayVerb rv(nullptr);
    // A full turn must come back as exactly 0, because normalized angles run from 0 up to but not
    // including 2 pi.
    EXPECT_EQ(rv.NormalizeAngle(2 * kPi), 0.0);
    EXPECT_NEAR(rv.NormalizeAngle(-0.5), 2 * kPi - 0.5, 1e-12);
    EXPECT_NEAR(rv.NormalizeAngle(5 * kPi), kPi, 1e-12);
    // Two equal points have no direction between them; the agreed answer is 0.
    EXPECT_EQ(rv.Angle(3, 4, 3, 4), 0.0);
    EXPECT_NEAR(rv.Angle(0, 0, 0, -1), 1.5 * kPi, 1e-12);
    // Very short distances collapse to exactly 0: 1e-4 ft does, while 1e-3 ft is still kept.
    // Callers can therefore meet a zero distance for points that are not quite equal.
    EXPECT_EQ(rv.Distance(0, 0, 1e-4, 0), 0.0);
    EXPECT_NEAR(rv.Distance(0, 0, 1e-3, 0), 1e-3, 1e-12);
    EXPECT_EQ(rv.Distance(1, 1, 4, 5), 5.0);

    struct Case {
        double x1, z1, x2, z2, a, b, c;
    } cases[] = {
        {0, 1, 2, 5, -2, 1, -1},
        {5, 0, 5, 10, 1, 0, -5},
        {0, 3, 10, 3, 0, 1, -3},
    };
    // The line is a x + b z + c = 0, scaled so that b is 1, or a is 1 and b is 0 for a vertical
    // one. For (0, 1) to (2, 5) the slope is 2, giving -2x + z - 1 = 0, and both points satisfy
    // it: 0 + 1 - 1 and -4 + 5 - 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x1 << "," << c.z1 << ") (" << c.x2 << ","
                                        << c.z2 << ")");
        // Preset to a value no case expects, so an output that LineCoefficients leaves unset makes
        // the test fail.
        double a = 9, b = 9, cc = 9;
        rv.LineCoefficients(c.x1, c.z1, c.x2, c.z2, a, b, cc);
        EXPECT_DOUBLE_EQ(a, c.a);
        EXPECT_DOUBLE_EQ(b, c.b);
        EXPECT_DOUBLE_EQ(cc + 0.0, c.c);
    }
}

TEST(RayVerbGeometry, PointAlongAndReflect) {
    RayVerb rv(nullptr);
    struct Case {
        double angle, d, x, z;
    } cases[] = {
        {kPi / 2, 3, 0, 3},
        {3 * kPi / 2, 3, 0, -3},
        {kPi, 3, -3, 0},
        {kPi / 3, 3, 1.5, 3 * std::sqrt(3.0) / 2},
        {7 * kPi / 4, std::sqrt(2.0), 1, -1},
        {1e-9, 10, 10, 0},  // nearly horizontal: no NaN from the rounding of d^2 - dx^2
    };
    // Angles run counterclockwise from the positive x axis with z upwards, so 7 pi / 4 over a
    // distance of sqrt(2) lands at (1, -1).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        double x = 0, z = 0;
        rv.PointAlong(0, 0, c.angle, c.d, x, z);
        EXPECT_NEAR(x, c.x, 1e-6);
        EXPECT_NEAR(z, c.z, 1e-6);
    }
    // The first argument is the ray, the second the surface, and the result is twice the surface
    // angle minus the ray angle, normalized. A ray at 0 meeting a vertical wall gives 2 x pi/2 - 0
    // = pi; one at 7 pi / 4 meeting the ground gives -7 pi / 4, which normalizes to pi / 4.
    EXPECT_NEAR(rv.Reflect(0, kPi / 2), kPi, 1e-12);
    EXPECT_NEAR(rv.Reflect(7 * kPi / 4, 0), kPi / 4, 1e-12);
    EXPECT_NEAR(rv.Reflect(kPi / 4, kPi / 4), kPi / 4, 1e-12);  // along the surface: unchanged
}

TEST(RayVerbGeometry, LevelTerms) {
    RayVerb rv(nullptr);
    // The level is given at 50 ft and falls by the distance term times log10(0.02 d): at 500 ft
    // that is 10 x log10(10) = 10 dB, at 50 ft nothing.
    EXPECT_NEAR(rv.LevelAtDistance(70, 10, 500), 60.0, 1e-12);
    EXPECT_NEAR(rv.LevelAtDistance(70, 10, 50), 70.0, 1e-12);
    // Distance 0 is treated as 1 ft, since the logarithm of 0 is not finite; the result is about
    // 86.99 dB.
    EXPECT_NEAR(rv.LevelAtDistance(70, 10, 0), 70.0 - 10 * std::log10(0.02), 1e-12);
    // Ground attenuation is 10 x alpha x log10(d / 29): at 290 ft 10 x 0.5 x 1 = 5 dB. Inside 29
    // ft the formula would turn negative, about -0.81 dB at 20 ft, and so add level; it is held at
    // 0 there.
    EXPECT_NEAR(rv.GroundAtten(0.5, 29, 290), 5.0, 1e-12);
    EXPECT_EQ(rv.GroundAtten(0.5, 29, 20), 0.0);
    EXPECT_NEAR(rv.AtmosphericAtten(250), 0.25, 1e-12);
    EXPECT_EQ(rv.ExcessDivergence(300), 0.0);  // no current sub-source, and distTerm 10 anyway
}

// Reference (by hand): a source of 70 dB and a location 300 ft away on its level:
//   free field 70 - 10 log10(0.02 x 300) - 0.001 x 300      = 61.918487496163564
//   with ground 61.918... - 10 x 0.5 x log10(300 / 29)        = 56.844871212060035
TEST(RayVerbGeometry, DirectTermsOfOneSourceAtOneLocation) {
    PlainDesign design;
    design.surface = {{0, 20, 0}, {0, 0, 0}};
    design.receivers = {{-300, 0}};
    design.roadways = {{0, 0}};
    design.levels[0] = 70.0;
    RayVerb rv(nullptr);
    rv.LoadInput(design.Input());
    rv.ComputeDirectTerms();
    // Result counts locations and sub-sources from 1. Its last index picks the quantity: 4 is the
    // direct level without the ground, 1 the level with ground attenuation taken off.
    EXPECT_NEAR(rv.Result(1, 1, 4), 61.918487496163564, 1e-9);
    EXPECT_NEAR(rv.Result(1, 1, 1), 56.844871212060035, 1e-9);
}

// ---- edges ------------------------------------------------------------------------------------

// The attenuation of one edge placed as the image edge of segment 0 for the path from (-10, 0)
// to (10, 0). References from 5 + 15 log10(x / tanh x) (shadow) and 5 + 15 log10(x / tan x)
// (lit), x = sqrt(2 pi delta), computed by hand; the edge heights give the path differences
// (sqrt(10.5^2 - 100) = 3.2015621187 for delta 1.0, sqrt(10.05^2 - 100) for 0.1, and so on).
TEST(RayVerbEdges, OneEdgeInShadowAndLit) {
    // Role -1 marks an edge the path has to bend over, role 1 an edge that leaves the line of
    // sight free. The height sets the detour: at 3.2015621 ft each half of the path is 10.5 ft, so
    // delta is 21 - 20 = 1.0.
    struct Case {
        const char* what;
        double height;
        int role;
        double dB;
    } cases[] = {
        {"shadow, delta 0", 0.0, -1, 5.0},
        {"shadow, delta 1.0", 3.2015621187164243, -1, 11.07298180463087},
        {"lit, delta 0.1", 1.0012492197250453, 1, 3.3916612806138464},
        {"lit, delta just below 0.23", std::sqrt(10.1149999995 * 10.1149999995 - 100), 1,
         0.003548682665278413},
        {"lit, delta above 0.23", 3.2015621187164243, 1, 0.0},
    };
    RayVerb rv(nullptr);
    // Two cases sit where the formulas turn delicate. At delta 0 the ratio x / tanh x is 0/0 and
    // its limit 1 must be used, which leaves 5 dB. In the lit case the formula has fallen to
    // almost 0 dB at delta 0.23, so cutting it off there leaves no visible step.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RaySegment& segment = rv.Ray(0);
        segment.hitType = 1;
        segment.edgeRole = c.role;
        segment.imageEdgeX = 0.0;
        segment.imageEdgeZ = c.height;
        EXPECT_NEAR(rv.EdgeAtten(-10, 0, 10, 0, 0), c.dB, 1e-6);
        // With a range of one segment there is nothing to combine, so the net attenuation must
        // equal that of the edge alone.
        EXPECT_NEAR(rv.NetBarrierAtten(0, 0, -10, 0, 10, 0, -10, 10, 10000.0, 0), c.dB, 1e-6);
        // With hitType 0 the edge drops out, although its position and role are still filled in
        // from the lines above. A ray buffer that is used again must therefore have this field set
        // anew.
        segment.hitType = 0;
        EXPECT_EQ(rv.NetBarrierAtten(0, 0, -10, 0, 10, 0, -10, 10, 10000.0, 0), 0.0);
    }
}

// Reference: a short independent script of the edge formula, the close-edge correction and the
// recursive selection gives 11.412346371014387 for edges (-3, 2) and (3, 1), both crossed over,
// on the path (-10, 0) -> (10, 0).
TEST(RayVerbEdges, TwoEdgesCombineWithTheCloseEdgeCorrection) {
    RayVerb rv(nullptr);
    const double edges[2][2] = {{-3, 2}, {3, 1}};
    for (int j = 0; j < 2; ++j) {
        rv.Ray(j).hitType = 1;
        rv.Ray(j).edgeRole = -1;
        rv.Ray(j).imageEdgeX = edges[j][0];
        rv.Ray(j).imageEdgeZ = edges[j][1];
    }
    const double both = rv.NetBarrierAtten(0, 1, -10, 0, 10, 0, -10, 10, 10000.0, 0);
    EXPECT_NEAR(both, 11.412346371014387, 1e-9);
    // Edge 0 is the stronger of the two: its detour is 7.280 + 13.153 - 20 = 0.433 ft against
    // 0.110 ft for edge 1, which gives about 8.74 dB. The second edge has to add to that, not
    // replace it.
    const double strongest = rv.EdgeAtten(-10, 0, 10, 0, 0);
    EXPECT_GT(both, strongest);
}

TEST(RayVerbEdges, NeverBelowZeroAndFiniteForAVerticalSpan) {
    RayVerb rv(nullptr);
    // Ends of the enclosing path on one vertical line: the correction's limit, not a division
    // by zero.
    const double limit = rv.EdgeCorrection(5, 5, 0, 3, 10);
    EXPECT_TRUE(std::isfinite(limit));
    EXPECT_NEAR(limit, (1 - std::exp(-5.0)) * -1.3, 1e-12);
    // Here the ends are 1e-8 ft apart, so a check for exact equality would not catch them, while a
    // division by the width could still blow up.
    EXPECT_TRUE(std::isfinite(rv.EdgeCorrection(5, 5 + 1e-8, 0, 3, 10)));

    // Many edges over a short path: whatever the corrections, the total stays at or above 0.
    for (int j = 0; j <= RayVerb::kMaxSegment; ++j) {
        rv.Ray(j).hitType = 1;
        // Alternating shadow and lit roles over edges only 0.1 ft apart makes the close-edge
        // correction act again and again, which is what could push the sum below zero.
        rv.Ray(j).edgeRole = j % 2 == 0 ? -1 : 1;
        rv.Ray(j).imageEdgeX = -1.0 + 0.1 * j;
        rv.Ray(j).imageEdgeZ = 0.01 * (j % 3);
    }
    for (const double p1 : {0.0, -1.0}) {
        const double total = rv.NetBarrierAtten(0, RayVerb::kMaxSegment, -1, 0, 1, 0, p1, 0.0, 0.0,
                                                1);
        EXPECT_GE(total, 0.0);
        EXPECT_TRUE(std::isfinite(total));
    }
}

TEST(RayVerbEdges, UnfoldingOneSegmentCopiesItsStartAndEdge) {
    RayVerb rv(nullptr);
    // Ray returns a reference into the analysis object, so writing through it sets the state
    // UnfoldImages reads, and the results are read back the same way.
    RaySegment& segment = rv.Ray(0);
    segment.x0 = 4;
    segment.z0 = 5;
    segment.edgeX = 6;
    segment.edgeZ = 7;
    segment.angle = 1.0;
    // A path of one segment has no reflection to undo, so the image equals the real point. This is
    // the starting case from which longer paths are unfolded.
    rv.UnfoldImages(0);
    EXPECT_EQ(segment.imageX, 4);
    EXPECT_EQ(segment.imageZ, 5);
    EXPECT_EQ(segment.imageEdgeX, 6);
    EXPECT_EQ(segment.imageEdgeZ, 7);
}

// A path reflected off a vertical wall unfolds into a straight line: the source's image lies
// behind the wall, mirrored.
TEST(RayVerbEdges, UnfoldingMirrorsTheSourceInTheWall) {
    // Going back from the hit point (20, 10) against the direction 3 pi / 4 by the first length,
    // 14.14 ft, leads to (30, 0): the real source at (10, 0) mirrored in the wall x = 20.
    RayVerb rv(nullptr);
    RaySegment& first = rv.Ray(0);
    first.x0 = 10;
    first.z0 = 0;
    first.angle = kPi / 4;  // up and right, hits the wall x = 20 at (20, 10)
    first.length = std::sqrt(200.0);
    // The edge is given as an angle and a distance from the hit point, so it can be turned along
    // with the path. It lies on the mirror itself, so its image stays at (20, 20).
    first.edgeAngle = kPi / 2;  // the wall's top at (20, 20)
    first.edgeDistance = 10;
    RaySegment& second = rv.Ray(1);
    second.x0 = 20;
    second.z0 = 10;
    second.angle = 3 * kPi / 4;
    rv.UnfoldImages(1);
    EXPECT_NEAR(first.imageX, 30, 1e-9);
    EXPECT_NEAR(first.imageZ, 0, 1e-9);
    EXPECT_NEAR(first.imageEdgeX, 20, 1e-9);
    EXPECT_NEAR(first.imageEdgeZ, 20, 1e-9);
}

// ---- loading ----------------------------------------------------------------------------------

TEST(RayVerbLoading, OneSegmentSurfaceIsBarrierTwoWithTwoPhantoms) {
    PlainDesign design;
    // The two absorptions differ so that a mix-up between the ends shows in the phantoms checked
    // below.
    design.surface = {{0, 20, 0.1}, {0, 0, 0.3}};
    design.receivers = {{-10, 10}};
    design.roadways = {{30, 2}};
    RayVerb rv(nullptr);
    // The single segment is first and last at once, and the edge number of the last one wins. With
    // the two phantoms the list has three entries.
    rv.LoadInput(design.Input());
    const auto& s = rv.Surfaces();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(rv.NumSurfaces(), 3);
    EXPECT_EQ(s[0].type, surstruct::kPhantom);
    EXPECT_EQ(s[1].type, surstruct::kBarrier);
    EXPECT_EQ(s[1].edge, 2);
    EXPECT_EQ(s[2].type, surstruct::kPhantom);
    // Each phantom prolongs the segment by 1.0 ft, taking the absorption of its end.
    EXPECT_DOUBLE_EQ(s[0].z1, 21.0);
    EXPECT_DOUBLE_EQ(s[0].z2, 20.0);
    EXPECT_DOUBLE_EQ(s[0].absorption, 0.1);
    EXPECT_DOUBLE_EQ(s[2].z1, 0.0);
    EXPECT_DOUBLE_EQ(s[2].z2, -1.0);
    EXPECT_DOUBLE_EQ(s[2].absorption, 0.3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s[i].index, i + 1);
}

TEST(RayVerbLoading, LocationsTakeTheNearerEdgeAndTiesGoToEdgeTwo) {
    PlainDesign design = Box();
    // The point (30, 40) is 36.06 ft from both edges, a tie. At x = 29.9 the distances are 35.97
    // ft and 36.14 ft, so edge 1 wins by a small margin.
    design.receivers = {{-50, 5}, {110, 5}, {30, 40}, {29.9, 40}};
    RayVerb rv(nullptr);
    rv.LoadInput(design.Input());
    std::vector<int> edges;
    for (const recstruct& r : rv.Receivers()) edges.push_back(r.edge);
    EXPECT_EQ(edges, (std::vector<int>{1, 2, 2, 1}));
    EXPECT_EQ(rv.Receivers()[0].alpha, 0.5);
}

TEST(RayVerbLoading, SegmentsOnTheFirstBarriersLineJoinIt) {
    struct Case {
        const char* what;
        double endX;  // end of the second segment, its start is (0, 10); the first runs (0, 20) to
                      // (0, 10), so the cross product is 10 x endX
        int type;
    } cases[] = {
        {"straight on", 0.0, surstruct::kBarrier},
        {"cross product 0.9 ft2", 0.09, surstruct::kBarrier},
        {"cross product -0.9 ft2", -0.09, surstruct::kBarrier},
        {"cross product 1.0 ft2", 0.1, surstruct::kNoBarrier},
        {"off the line", 5.0, surstruct::kNoBarrier},
    };
    // A segment joins the first barrier while the size of the cross product is below 1.0 ft2,
    // whichever way it bends; the limit itself is already outside, as the case with endX 0.1 shows
    // (10 x 0.1 = 1.0).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlainDesign design;
        design.surface = {{0, 20, 0}, {0, 10, 0}, {c.endX, 0, 0}, {60, 0, 0}, {60, 20, 0}};
        design.roadways = {{30, 0}};
        RayVerb rv(nullptr);
        rv.LoadInput(design.Input());
        const auto& s = rv.Surfaces();
        // Four segments plus a phantom at each end. Index 0 is the leading phantom, so the segment
        // under test is at 2, the ground at 3 and the last wall at 4.
        ASSERT_EQ(s.size(), 6u);
        EXPECT_EQ(s[2].type, c.type);
        EXPECT_EQ(s[2].edge, c.type == surstruct::kBarrier ? 1 : 0);
        EXPECT_EQ(s[3].type, surstruct::kNoBarrier);  // the ground
        EXPECT_EQ(s[4].edge, 2);
    }
}

TEST(RayVerbLoading, EachRoadwayGivesThreeSubSourcesAtItsFirstPoint) {
    PlainDesign design = Box();
    design.roadways = {{20, 1}, {40, 3}};
    RayVerb rv(nullptr);
    rv.LoadInput(design.Input());
    ASSERT_EQ(rv.NumSources(), 6);
    // Each roadway contributes its own height plus 0, 5 and 12 ft, and its three sub-sources stay
    // together: 1, 6, 13, then 3, 8, 15. Sub-source i thus takes level i % 3.
    const double heights[] = {1, 6, 13, 3, 8, 15};
    for (int i = 0; i < 6; ++i) {
        const soustruct& s = rv.Sources()[i];
        EXPECT_EQ(s.index, i + 1);
        EXPECT_EQ(s.z, heights[i]);
        EXPECT_EQ(s.level, design.levels[i % 3]);
        EXPECT_EQ(s.distTerm, 10.0);
        EXPECT_EQ(s.barrTerm, 15.0);
        EXPECT_EQ(s.alphaTerm, 29.0);
    }
    // Factor from the mean road height 2: (1 + exp(4 ((0 - 60) / 20 - 2) - 21.42))^-0.019.
    EXPECT_NEAR(rv.DegradationFactor(), std::pow(1 + std::exp(4.0 * (-3.0 - 2.0) - 21.42), -0.019),
                1e-15);
}

// ---- the trace --------------------------------------------------------------------------------

TEST(RayVerbTrace, TheGeneratorIsTheProgramsOwn) {
    // The first values of seed 0 (by hand: state = state x 214013 + 2531011, bits 16 to 30).
    RayVerbRandom random;
    random.Seed(0);
    // Starting from 0 the first state is 2531011, and its bits from 16 up give 2531011 / 65536 =
    // 38. Taking 15 bits keeps the values between 0 and 32767.
    const int expected[] = {38, 7719, 21238, 2437, 8855};
    for (int value : expected) EXPECT_EQ(random.Next(), value);
}

TEST(RayVerbTrace, TwoRunsOfOneDesignGiveTheSameResults) {
    const RayVerbInput input = Box().Input();
    std::vector<double> first;
    // Each run gets a fresh object with the same input, and the calls follow the order the
    // analysis needs: load, direct terms, trace.
    for (int run = 0; run < 2; ++run) {
        RayVerb rv(nullptr);
        rv.LoadInput(input);
        rv.ComputeDirectTerms();
        ASSERT_TRUE(rv.Trace(nullptr));
        std::vector<double> values;
        for (int r = 1; r <= rv.NumReceivers(); ++r) {
            // Sub-source 0 holds the totals of a location, so it is compared as well. For the box
            // that makes 2 x 4 x 5 = 40 values.
            for (int s = 0; s <= rv.NumSources(); ++s) {
                for (int q = 0; q < 5; ++q) values.push_back(rv.Result(r, s, q));
            }
        }
        if (run == 0) {
            first = values;
        } else {
            // The comparison is exact, without tolerance. It would also fail on a NaN, which never
            // equals itself.
            EXPECT_EQ(values, first);
        }
    }
}

// A ray between two parallel reflecting walls bounces until its 21st segment and stops there.
TEST(RayVerbTrace, ARayEndsAfterTwentyReflections) {
    PlainDesign design;
    // The walls reach 1000 ft up and down. At an angle of 0.05 a ray climbs only about 0.5 ft per
    // 10-ft crossing, some 10 ft over twenty reflections, so it cannot leave through the open
    // ends.
    design.surface = {{0, 1000, 0}, {0, -1000, 0}, {10, -1000, 0}, {10, 1000, 0}};
    design.roadways = {{5, 0}};
    design.receivers = {{-20, 0}};
    RayVerb rv(nullptr);
    rv.LoadInput(design.Input());
    rv.ComputeDirectTerms();
    // Sets up one ray by hand instead of calling Trace, so its direction is known. Source, ray
    // number and previous angle have to be in place before LaunchRay.
    rv.SetCurrentSource(0);
    rv.SetRayNumber(2);
    // LaunchRay turns the stored angle by 0.0001 of a full circle, about 0.000628, so that amount
    // is taken off beforehand.
    rv.Ray(0).angle = 0.05 - 0.0001 * 2 * kPi;  // LaunchRay turns it to 0.05
    rv.LaunchRay();
    rv.TraceRay();
    for (int k = 0; k <= RayVerb::kMaxSegment; ++k) {
        SCOPED_TRACE(k);
        // A segment shorter than kReach with a hit type other than 0 ended on a surface; the loop
        // checks that for the last permitted segment too.
        EXPECT_LT(rv.Ray(k).length, RayVerb::kReach);
        EXPECT_NE(rv.Ray(k).hitType, 0);
    }
}

TEST(RayVerbTrace, AbsorbingSurfacesEndARay) {
    PlainDesign design;
    // Absorption 1.0 leaves nothing to reflect, so the energy carried into the second segment is 0
    // and the trace has no reason to go on. The geometry matches the test above, where the same
    // ray keeps bouncing.
    design.surface = {{0, 1000, 1.0}, {0, -1000, 1.0}, {10, -1000, 1.0}, {10, 1000, 1.0}};
    design.roadways = {{5, 0}};
    RayVerb rv(nullptr);
    rv.LoadInput(design.Input());
    rv.ComputeDirectTerms();
    rv.SetCurrentSource(0);
    rv.SetRayNumber(2);
    rv.Ray(0).angle = 0.05 - 0.0001 * 2 * kPi;
    rv.Ray(2).length = 12345;  // untouched: the ray ends after its first hit
    rv.LaunchRay();
    rv.TraceRay();
    EXPECT_EQ(rv.Ray(1).energy, 0.0);
    EXPECT_EQ(rv.Ray(2).length, 12345);
}

TEST(RayVerbTrace, CancelStopsAtTheNextFiveHundredthRay) {
    FScriptedGaugeUi ui;
    ui.PressAtValue(500);
    // The scripted interface is installed before the dialog is created, so the dialog runs against
    // it and the button press can be timed by gauge value.
    FScopedGaugeUi scoped(ui);
    FGaugeDialog gauge(nullptr, 0, 100, "Parallel Barrier Analysis");
    gauge.Create();
    RayVerb rv(nullptr);
    rv.LoadInput(Box().Input());
    rv.ComputeDirectTerms();
    EXPECT_FALSE(rv.Trace(&gauge));
    // A cancelled trace leaves the totals unsummed, which is how a caller can tell that the
    // results are incomplete.
    EXPECT_FALSE(rv.Summed());
    EXPECT_EQ(gauge.Value(), 500);
    // The dialog was opened with a range of 0 to 100; the trace sets it to the number of rays per
    // sub-source.
    EXPECT_EQ(gauge.RangeMax(), RayVerb::kRaysPerSource);
    ASSERT_EQ(ui.Records().size(), 1u);
    // The text counts sub-sources, not roadways: the box has one roadway and thus three sources.
    EXPECT_EQ(ui.Records()[0]->lines1, (std::vector<std::string>{"Processing source 1 of 3"}));
}

TEST(RayVerbTrace, DegradationIsNeverNegative) {
    RayVerb rv(nullptr);
    rv.LoadInput(Box().Input());  // edges (0, 20) and (60, 20); factor close to 1
    recstruct r;
    r.edge = 1;
    r.x = -50;
    r.z = 5;
    // 0.04 (5 - 20) + difference x factor + 0.072 - 0.003 x 50
    const double base = 0.04 * (5 - 20) + 0.072 - 0.003 * 50;
    struct Case {
        double difference;
        bool positive;
    } cases[] = {{0.0, false}, {-3.0, false}, {2.0, true}, {-base / rv.DegradationFactor() - 1e-3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.difference);
        const double value = rv.Degradation(c.difference, r);
        if (c.positive) {
            EXPECT_NEAR(value, base + c.difference * rv.DegradationFactor(), 1e-12);
        } else {
            EXPECT_EQ(value, 0.0);
        }
    }
}

// ---- the stored design -----------------------------------------------------------------------

class RayVerbRunTest : public RunKernelTest {
protected:
    // Each test gets an open run, a transaction on it and one stored traffic object that its
    // roadways share. The error reporter is swapped for a recording one, so tests can assert which
    // problems were reported.
    void SetUp() override {
        RunKernelTest::SetUp();
        // An ASSERT inside a helper leaves only that helper; this wrapper makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        reporterBefore = SetDbErrorReporter(&reporter);
        traffic = new FTrafficChoice();
        ASSERT_EQ(traffic->Assign(base), 0);
        traffic->theTotalHourlyVolume = 1000;
        auto* flow = new FVehicleFlowStruct();
        ASSERT_EQ(flow->Assign(base), 0);
        flow->theVehicleType = 0;
        flow->theHourlyVolume = 1000;
        flow->theHourlySpeed = 55.0f;
        ASSERT_EQ(traffic->theFlows.Append(flow, 1), 0);
        // The set keeps the flow from here on, so the test gives up its own reference. The same
        // pattern of Append and then Forget recurs for every object added below.
        flow->Forget();
        ASSERT_EQ(traffic->Store(OdDEEP), 0);
    }
    // Undoes the set-up in reverse: the recording reporter is a member of the fixture and has to
    // be taken out before it is destroyed, and the database objects are released before the
    // transaction is committed. The user-defined vehicles are cleared so that they cannot reach
    // the next test.
    void TearDown() override {
        calcsnd::ClearUserDefinedVehicles();
        SetDbErrorReporter(reporterBefore);
        for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Forget();
        if (traffic != nullptr) traffic->Forget();
        if (base != nullptr) base->CommitTransaction();
        RunKernelTest::TearDown();
    }

    // Serves surface points as well as plain points; the absorption is written only for the type
    // that has it. Coordinates are narrowed to float, so tests that compare them exactly need
    // values a float can hold, such as 20 or 110.
    template <class Point, class Set>
    void AddPoint(Set& points, double x, double z, double nrc = 0.0) {
        auto* point = new Point();
        ASSERT_EQ(point->Assign(base), 0);
        point->X() = static_cast<float>(x);
        point->Y() = static_cast<float>(z);
        if constexpr (std::is_same_v<Point, RVSurfacePoint>) point->theNRC = nrc;
        ASSERT_EQ(points.Append(point, 1), 0);
        point->Forget();
    }

    // A stored design of plain; roadwayPoints false leaves every roadway without points.
    RVDesign* StoreDesign(const PlainDesign& plain, bool roadwayPoints = true) {
        auto* design = new RVDesign();
        // Handed to held before anything is checked, so TearDown releases the design even when a
        // later step fails. The caller gets a borrowed pointer and must not call Forget on it.
        held.push_back(design);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void.
        EXPECT_EQ(design->Assign(base), 0);
        auto* surface = new RVSurface();
        EXPECT_EQ(surface->Assign(base), 0);
        for (const auto& p : plain.surface) {
            AddPoint<RVSurfacePoint>(surface->thePoints, p[0], p[1], p[2]);
        }
        EXPECT_EQ(design->theSurfaces.Append(surface, 1), 0);
        surface->Forget();
        for (const auto& [x, z] : plain.receivers) {
            auto* location = new RVReceiver();
            EXPECT_EQ(location->Assign(base), 0);
            AddPoint<FPoint>(location->thePoints, x, z);
            EXPECT_EQ(design->theReceivers.Append(location, 1), 0);
            location->Forget();
        }
        for (const auto& [x, z] : plain.roadways) {
            auto* roadway = new RVSource();
            EXPECT_EQ(roadway->Assign(base), 0);
            // The emission comes from this shared traffic; the levels of the plain design are not
            // stored.
            roadway->theTrafficChoice = traffic;
            if (roadwayPoints) {
                AddPoint<FPoint>(roadway->thePoints, x, z);
                AddPoint<FPoint>(roadway->thePoints, x + 100, z + 100);  // never used
            }
            EXPECT_EQ(design->theSources.Append(roadway, 1), 0);
            roadway->Forget();
        }
        EXPECT_EQ(design->Store(OdDEEP), 0);
        return design;
    }

    // The stored value of each location, in order.
    static std::vector<float> Values(RVDesign* design) {
        std::vector<float> values;
        auto& set = design->theReceivers;
        for (int r = set.Seek(0, OdSTART); r == 0; r = set.Seek(1, OdCURRENT)) {
            RVReceiver* location = nullptr;
            EXPECT_EQ(set.Get(location, 0, OdCURRENT), 0);
            if (location == nullptr) break;
            values.push_back(location->theComputedIncrease);
            set.Unget(location);
        }
        return values;
    }

    // Gives one status per report, in order, so a test can check the number of reports as well as
    // their kind. It also checks that each of them came from the ray analysis.
    std::vector<int> ReportedStatuses() const {
        std::vector<int> statuses;
        for (const auto& entry : reporter.Entries()) {
            EXPECT_EQ(entry.source, "calcsnd/rayverb");
            statuses.push_back(entry.status);
        }
        return statuses;
    }

    // References owned by the fixture, released last to first in TearDown.
    std::vector<OdObject*> held;
    FTrafficChoice* traffic = nullptr;
    FRecordingDbErrorReporter reporter;
    FDbErrorReporter* reporterBefore = nullptr;
};

TEST_F(RayVerbRunTest, LoadingReadsEdgesLocationsRoadwaysAndSurface) {
    PlainDesign plain = Box();
    RVDesign* design = StoreDesign(plain);
    RayVerb rv(nullptr);
    rv.LoadDesign(design);
    EXPECT_TRUE(reporter.Entries().empty());
    EXPECT_EQ(rv.EdgeX(0), 0.0);
    EXPECT_EQ(rv.EdgeZ(0), 20.0);
    EXPECT_EQ(rv.EdgeX(1), 60.0);
    EXPECT_EQ(rv.EdgeZ(1), 20.0);
    ASSERT_EQ(rv.NumReceivers(), 2);
    EXPECT_EQ(rv.Receivers()[1].x, 110.0);
    ASSERT_EQ(rv.NumSources(), 3);
    // The roadway's first point only, at 0, 5 and 12 ft; autos give a lower and an upper level
    // and no heavy-truck level.
    EXPECT_EQ(rv.Sources()[0].x, 30.0);
    EXPECT_EQ(rv.Sources()[2].z, 12.0);
    EXPECT_GT(rv.Sources()[0].level, 0.0);
    EXPECT_GT(rv.Sources()[1].level, 0.0);
    EXPECT_EQ(rv.Sources()[2].level, 0.0);
    ASSERT_EQ(rv.NumSurfaces(), 5);
    std::vector<int> types;
    for (const surstruct& s : rv.Surfaces()) types.push_back(s.type);
    // Leading phantom, wall, ground, wall, trailing phantom: the three stored segments framed by
    // the two added ones.
    EXPECT_EQ(types, (std::vector<int>{-1, 1, 0, 1, -1}));
    EXPECT_DOUBLE_EQ(rv.Surfaces()[2].absorption, 0.05);
}

// A roadway whose traffic is a user-defined vehicle: it emits once the run's emission object
// defines that vehicle, and nothing before.
TEST_F(RayVerbRunTest, RoadwayLevelsUseTheRunsUserDefinedVehicles) {
    // The shared flow is switched to vehicle type 6 and stored before the design is built, so the
    // roadways see the changed traffic. OdFLAT is enough, since only a field of the flow itself
    // changed.
    FVehicleFlowStruct* flow = nullptr;
    ASSERT_EQ(traffic->theFlows.Seek(0, OdSTART), 0);
    ASSERT_EQ(traffic->theFlows.Get(flow, 0, OdCURRENT), 0);
    ASSERT_NE(flow, nullptr);
    flow->theVehicleType = 6;
    ASSERT_EQ(flow->Store(OdFLAT), 0);
    traffic->theFlows.Unget(flow);
    RVDesign* design = StoreDesign(Box());

    RayVerb rv(nullptr);
    rv.LoadDesign(design);
    ASSERT_EQ(rv.NumSources(), 3);
    // No emission object defines type 6 yet, so the roadway is loaded with its sub-sources but
    // stays silent, and no error is reported for it.
    EXPECT_EQ(rv.Sources()[0].level, 0.0);

    auto* emission = new FEmission();
    held.push_back(emission);
    ASSERT_EQ(emission->Assign(base), 0);
    auto* element = new FEmissionElementStruct();
    ASSERT_EQ(element->Assign(base), 0);
    element->theVehicleNumber = 6;
    element->theValues.theBaseType = 0;
    element->theValues.theSlope = 41.74f;
    element->theValues.theReferenceLevel = 1.15f;
    element->theValues.theMinimumLevel = 50.13f;
    ASSERT_EQ(emission->theElements.Append(element, 1), 0);
    element->Forget();
    ASSERT_EQ(emission->Store(OdDEEP), 0);

    // Loading again into the same object replaces what was there: the count stays at 3 instead of
    // growing to 6. It also picks up the emission object stored in the meantime.
    rv.LoadDesign(design);
    ASSERT_EQ(rv.NumSources(), 3);
    EXPECT_GT(rv.Sources()[0].level, 0.0);
    EXPECT_GT(rv.Sources()[1].level, 0.0);
    EXPECT_EQ(rv.Sources()[2].level, 0.0);  // based on autos: no heavy-truck stack
    EXPECT_TRUE(reporter.Entries().empty());
}

// Golden values: the stored degradations of the box design, and of the same design drawn from
// the other side (its factor has the opposite sign in the exponent and is recorded as it is).
TEST_F(RayVerbRunTest, StoredDegradationsAreThoseOfTheAnalysis) {
    PlainDesign forward = Box();
    PlainDesign backward = Box();
    std::reverse(backward.surface.begin(), backward.surface.end());
    RVDesign* first = StoreDesign(forward);
    RVDesign* second = StoreDesign(backward);
    ASSERT_TRUE(RunRayAnalysis(first, nullptr));
    ASSERT_TRUE(RunRayAnalysis(second, nullptr));
    EXPECT_TRUE(reporter.Entries().empty());
    const std::vector<float> a = Values(first);
    const std::vector<float> b = Values(second);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    for (float v : a) EXPECT_GE(v, 0.0f);
    // Forward, the factor is 1. Drawn backward, its exponent is 4 x 60 / 20 - 21.42 = -9.42, which
    // lowers it by about 1.5e-6. On a level difference of about 6.34 dB that is the 0.00001 by
    // which the two pairs of values differ.
    EXPECT_NEAR(a[0], 5.6663132f, 1e-4);
    EXPECT_NEAR(a[1], 5.5938420f, 1e-4);
    EXPECT_NEAR(b[0], 5.6663032f, 1e-4);
    EXPECT_NEAR(b[1], 5.5938320f, 1e-4);
}

// Nine roadways (27 sub-sources) and 25 roadways with 25 locations: every cell has its place (the
// sanitizers watch), every total is finite and every location gets a finite value.
TEST_F(RayVerbRunTest, ManyRoadwaysAndLocationsStayWithinTheResults) {
    for (const int roadways : {9, 25}) {
        SCOPED_TRACE(roadways);
        PlainDesign plain;
        plain.surface = {{0, 20, 0.1}, {0, 0, 0.1}};
        for (int i = 0; i < roadways; ++i) plain.roadways.push_back({5.0 + i, 0.0});
        for (int i = 0; i < 25; ++i) plain.receivers.push_back({-10.0 - 4 * i, 5.0});
        RVDesign* design = StoreDesign(plain);
        RayVerb rv(nullptr);
        // Runs the steps of the analysis one by one instead of through RunRayAnalysis, so the
        // totals can be inspected before they are stored.
        rv.LoadDesign(design);
        rv.ComputeDirectTerms();
        ASSERT_TRUE(rv.Trace(nullptr));
        EXPECT_EQ(rv.NumSources(), 3 * roadways);
        for (int r = 1; r <= 25; ++r) {
            for (int q = 1; q <= 4; ++q) EXPECT_TRUE(std::isfinite(rv.Result(r, 0, q)));
        }
        rv.StoreResults(design);
        const std::vector<float> values = Values(design);
        ASSERT_EQ(values.size(), 25u);
        for (const float value : values) {
            EXPECT_GE(value, 0.0f);
            // Locations start out with this marker, which lies above any value expected here;
            // staying below it shows that a result was stored.
            EXPECT_LT(value, kRayVerbNotCalculated);
        }
    }
    EXPECT_TRUE(reporter.Entries().empty());
}

// A location without points is passed over when loading and when storing: the locations after
// it get their own values, and it keeps "not calculated".
TEST_F(RayVerbRunTest, ALocationWithoutPointsIsPassedOver) {
    RVDesign* plain = StoreDesign(Box());
    PlainDesign box = Box();
    // Copied because box.receivers is emptied next, and the loop below takes pointers to the
    // elements.
    const auto locations = box.receivers;
    box.receivers.clear();
    RVDesign* gapped = StoreDesign(box);
    // The null pointer stands for a location without points, placed between the two real ones so
    // that a shift in the numbering would show.
    for (const auto* at : {&locations[0], static_cast<const std::pair<double, double>*>(nullptr),
                           &locations[1]}) {
        auto* location = new RVReceiver();
        ASSERT_EQ(location->Assign(base), 0);
        if (at != nullptr) AddPoint<FPoint>(location->thePoints, at->first, at->second);
        ASSERT_EQ(gapped->theReceivers.Append(location, 1), 0);
        location->Forget();
    }
    // The locations were appended after StoreDesign had stored the design, so it has to be stored
    // again.
    ASSERT_EQ(gapped->Store(OdDEEP), 0);

    RayVerb rv(nullptr);
    rv.LoadDesign(gapped);
    // Two of the three stored locations are loaded, so positions in Receivers() no longer match
    // positions in the stored set. Storing has to skip the same location, or the second value
    // would land on the empty one.
    ASSERT_EQ(rv.NumReceivers(), 2);
    EXPECT_EQ(rv.Receivers()[1].x, 110.0);
    ASSERT_TRUE(RunRayAnalysis(plain, nullptr));
    ASSERT_TRUE(RunRayAnalysis(gapped, nullptr));
    EXPECT_TRUE(reporter.Entries().empty());
    const std::vector<float> expected = Values(plain);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(Values(gapped), (std::vector<float>{expected[0], kRayVerbNotCalculated, expected[1]}));
}

TEST_F(RayVerbRunTest, CancelLeavesEveryLocationAsItWas) {
    RVDesign* design = StoreDesign(Box());
    FScriptedGaugeUi ui;
    ui.PressAtValue(500);
    FScopedGaugeUi scoped(ui);
    FGaugeDialog gauge(nullptr, 0, 100, "Parallel Barrier Analysis");
    gauge.Create();
    // False means cancelled. The results are stored only after a complete trace, so both locations
    // keep the marker they were created with.
    EXPECT_FALSE(RunRayAnalysis(design, &gauge));
    EXPECT_EQ(Values(design), (std::vector<float>{kRayVerbNotCalculated, kRayVerbNotCalculated}));
}

TEST_F(RayVerbRunTest, RoadwaysWithoutPointsStoreNothingAndReport) {
    RVDesign* design = StoreDesign(Box(), false);
    // The return value stays true, as the run was not cancelled; the missing sources show only in
    // the report.
    EXPECT_TRUE(RunRayAnalysis(design, nullptr));
    EXPECT_EQ(ReportedStatuses(), (std::vector<int>{RAYVERB_ERR_NO_SOURCES}));
    EXPECT_EQ(Values(design), (std::vector<float>{kRayVerbNotCalculated, kRayVerbNotCalculated}));
}

// Edges at heights 5 and -5 over one vertical line: the degradation factor is 0/0, so every
// degradation is NaN; each location reports and keeps "not calculated".
TEST_F(RayVerbRunTest, ANonFiniteDegradationIsReportedAndNotStored) {
    PlainDesign plain;
    plain.surface = {{0, 5, 0.1}, {0, -5, 0.1}};
    plain.receivers = {{-30, 0}, {-60, 0}};
    plain.roadways = {{20, 0}};
    RVDesign* design = StoreDesign(plain);
    EXPECT_TRUE(RunRayAnalysis(design, nullptr));
    // One report per location: a value that cannot be stored does not stop the remaining locations
    // from being handled.
    EXPECT_EQ(ReportedStatuses(), (std::vector<int>{RAYVERB_ERR_NOT_FINITE, RAYVERB_ERR_NOT_FINITE}));
    EXPECT_EQ(Values(design), (std::vector<float>{kRayVerbNotCalculated, kRayVerbNotCalculated}));
}

// ---- the diagnostics file ------------------------------------------------------------------------

TEST(RayVerbDiagnostics, InputTablesOfOneLocationRoadwayAndSegment) {
    PlainDesign design;
    design.surface = {{0, 20, 0.05}, {0, 0, 0.05}};
    design.receivers = {{-50, 5}};
    design.roadways = {{30, 0}};
    std::ostringstream out;
    RayVerb rv(&out);
    rv.LoadInput(design.Input());
    rv.PrintInput();
    const std::vector<std::string> lines = Lines(out.str());
    // Guards the fixed indices and the begin() + 4 below, which need at least four lines.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Hyperbolic Tangent Barrier Attenuation Formula Used");
    EXPECT_EQ(lines[1], "Target Radius =  1.0");
    EXPECT_EQ(lines[2], "Max. Barrier Atten. = 100.0");
    EXPECT_EQ(lines[3], "Random Seed =    0");
    // The location is listed with edge 2, the foot of the wall: it is 50.25 ft from (0, 0) but
    // 52.2 ft from (0, 20). Column widths are part of the check, so a changed format has to be
    // changed here too.
    const std::vector<std::string> expectedTail = {
        "",
        "Receivers",
        "",
        "Rec.    x       z      alpha  edge",
        " 1      -50.0     5.0  0.5    2",
        "",
        "",
        "Sources",
        "",
        "Sou.    x       z       Level  Dist.  Barr.  Alpha",
        "                        @50ft  Term   Term   Term",
        " 1       30.0     0.0   70.0   10.0   15.0   29.0",
        " 2       30.0     5.0   65.0   10.0   15.0   29.0",
        " 3       30.0    12.0   72.0   10.0   15.0   29.0",
        "",
        "",
        "Surfaces",
        "",
        "Sur.    x1      z1      x2      z2     Abs. Co.  Type    Edge",
        "",
        "Edge 1    0.0    20.0",
        "Edge 2    0.0     0.0",
        "",
        " 1        0.0    21.0     0.0    20.0  0.05      Phantom  1",
        " 2        0.0    20.0     0.0     0.0  0.05      Barrier  2",
        " 3        0.0     0.0     0.0    -1.0  0.05      Phantom  2",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), expectedTail);
}

TEST(RayVerbDiagnostics, ReceiverLineAndSurfaceLineLayout) {
    PlainDesign design = Box();
    design.receivers = {{-10, 0}, {-20, 0}, {-50, 5}};
    std::ostringstream out;
    RayVerb rv(&out);
    rv.LoadInput(design.Input());
    rv.PrintInput();
    const std::vector<std::string> lines = Lines(out.str());
    // The third of three locations is checked, so the line number is seen to follow the position
    // in the list.
    EXPECT_EQ(CountOf(lines, " 3      -50.0     5.0  0.5    1"), 1);
    EXPECT_EQ(CountOf(lines, " 2        0.0    20.0     0.0     0.0  0.05      Barrier  1"), 1);
    // A surface that is no barrier belongs to no edge, so its line ends after the type.
    EXPECT_EQ(CountOf(lines, " 3        0.0     0.0    60.0     0.0  0.05      No Barr"), 1);
}

TEST(RayVerbDiagnostics, ClearanceWarningForASourceOnASurface) {
    struct Case {
        const char* what;
        double x, z;
        std::vector<std::string> warnings;
    } cases[] = {
        {"on the ground between the walls", 30, 0,
         {"Warning - source 1 is dangerously close to surface 3"}},
        {"on the first wall, the highest sub-source above it", 0, 10,
         {"Warning - source 1 is dangerously close to surface 2",
          "Warning - source 2 is dangerously close to surface 2"}},
        {"on the leading phantom", 0, 20.5,
         {"Warning - source 1 is dangerously close to surface 1"}},
        {"clear", 30, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlainDesign design = Box();
        design.roadways = {{c.x, c.z}};
        std::ostringstream out;
        RayVerb rv(&out);
        rv.LoadInput(design.Input());
        rv.ComputeDirectTerms();
        std::vector<std::string> warnings;
        for (const std::string& line : Lines(out.str())) {
            // rfind with position 0 can match only at the start of the line, so this is a test for
            // a prefix.
            if (line.rfind("Warning - source", 0) == 0) warnings.push_back(line);
        }
        EXPECT_EQ(warnings, c.warnings);
    }
}

// RunRayAnalysis in a directory of the test's own with a settings file of its own.
class RayVerbFileTest : public RayVerbRunTest {
protected:
    void SetUp() override {
        RayVerbRunTest::SetUp();
        // A failed ASSERT in the inherited SetUp returns only from that function, so the failure
        // has to be checked here before its directory is used.
        if (HasFatalFailure()) return;
        work = dir / "work";
        std::filesystem::create_directories(work);
        savedIni = IniFileName();
        iniPath = (dir / "rkv2.ini").string();
        SetIniFileName(iniPath.c_str());
        savedCwd = std::filesystem::current_path();
        // The diagnostics file is created in the current directory, so the test moves into its own
        // one and goes back in TearDown before the inherited clean-up runs.
        std::filesystem::current_path(work);
    }
    void TearDown() override {
        std::filesystem::current_path(savedCwd);
        SetIniFileName(savedIni.c_str());
        RayVerbRunTest::TearDown();
    }
    void SetParallel(int value) {
        // The temporary stream is destroyed at the end of the statement, which writes and closes
        // the file before the next call reads it. An earlier setting is overwritten.
        std::ofstream(iniPath) << "[Diagnostics]\nparallel=" << value << "\n";
    }

    std::filesystem::path work;
    std::filesystem::path savedCwd;
    std::string savedIni;
    std::string iniPath;
};

TEST_F(RayVerbFileTest, TheFileIsWrittenOnlyWithTheSwitchAndChangesNoResult) {
    RVDesign* without = StoreDesign(Box());
    RVDesign* with = StoreDesign(Box());
    SetParallel(0);
    ASSERT_TRUE(RunRayAnalysis(without, nullptr));
    EXPECT_FALSE(std::filesystem::exists(work / "rayverb.gvs"));
    SetParallel(1);
    ASSERT_TRUE(RunRayAnalysis(with, nullptr));
    ASSERT_TRUE(std::filesystem::exists(work / "rayverb.gvs"));
    // Compared exactly: writing the diagnostics must not disturb the calculation, for example by
    // drawing extra random numbers.
    EXPECT_EQ(Values(with), Values(without));
    struct stat info = {};
    ASSERT_EQ(::stat((work / "rayverb.gvs").c_str(), &info), 0);
    // Only the owner may read or write the file. Created with default permissions under a usual
    // umask, it would be readable by others as well.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Opened in binary so that no line ending is translated before the search for carriage
    // returns.
    std::ifstream in(work / "rayverb.gvs", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("Hyperbolic Tangent Barrier Attenuation Formula Used\nTarget Radius =  1.0\n",
                         0),
              0u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(RayVerbFileTest, ASymbolicLinkIsNotFollowed) {
    const std::filesystem::path target = dir / "elsewhere.txt";
    std::ofstream(target) << "keep\n";
    // The link sits at the name the analysis writes to; following it would overwrite the first
    // line of the target.
    std::filesystem::create_symlink(target, work / "rayverb.gvs");
    SetParallel(1);
    RVDesign* design = StoreDesign(Box());
    ASSERT_TRUE(RunRayAnalysis(design, nullptr));
    std::ifstream in(target);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "keep");
    // The analysis itself went on without its diagnostics.
    EXPECT_GE(Values(design)[0], 0.0f);
    EXPECT_LT(Values(design)[0], kRayVerbNotCalculated);
}

}  // namespace
