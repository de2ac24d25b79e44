// Contours of analytic fields whose iso-lines are known: planes, cones, a saddle, holes without values,
// subgrids that refine a line, and levels that hit grid values exactly.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "contour_support.h"

namespace
{
using namespace contour_test;

const double NO_VALUE = std::numeric_limits<double>::quiet_NaN();

// Every segment of every polyline (closing one included), as rounded end-point pairs.
std::multiset<std::pair<std::pair<long, long>, std::pair<long, long>>> Segments(const std::vector<ContourPolyline>& lines)
{
    std::multiset<std::pair<std::pair<long, long>, std::pair<long, long>>> out;
    auto key = [](double x, double y) { return std::make_pair(std::lround(x * 1e6), std::lround(y * 1e6)); };
    for (const ContourPolyline& l : lines) {
        const size_t n = l.x.size();
        for (size_t k = 0; k + 1 < n + (l.closed ? 1 : 0); ++k) {
            auto a = key(l.x[k], l.y[k]), b = key(l.x[(k + 1) % n], l.y[(k + 1) % n]);
            out.insert(std::minmax(a, b));
        }
    }
    return out;
}

// No zero-length and no repeated segment.
void ExpectNoDegenerateOrDuplicateSegments(const std::vector<ContourPolyline>& lines)
{
    auto segments = Segments(lines);
    for (const auto& s : segments) {
        EXPECT_NE(s.first, s.second) << "zero-length segment";
        EXPECT_EQ(segments.count(s), 1u) << "segment traced twice";
    }
}

TEST_F(ContourTest, PlaneGivesStraightLinesAtTheirLevel)
{
    const std::string grid = PathOf("plane.grd");
    ASSERT_TRUE(WriteFieldGrid(grid, [](double x, double) { return x; }, 100, 200, 2, 11, 6));
    const std::vector<double> levels{102.5, 117.25, 100.1, 119.9};
    auto lines = Trace(grid, levels);
    ASSERT_EQ(lines.size(), levels.size());
    for (size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(levels[k]);
        const ContourPolyline& l = lines[k];
        EXPECT_EQ(l.level, levels[k]);   // in the order given
        EXPECT_FALSE(l.closed);
        ASSERT_EQ(l.x.size(), 6u);   // one crossing per row of points
        for (size_t v = 0; v < l.x.size(); ++v)
            EXPECT_NEAR(l.x[v], levels[k], 1e-4);
        auto [low, high] = std::minmax_element(l.y.begin(), l.y.end());
        EXPECT_DOUBLE_EQ(*low, 200.0);
        EXPECT_DOUBLE_EQ(*high, 210.0);
    }
}

TEST_F(ContourTest, LevelsOutsideTheValuesGiveNothingAndRepeatedLevelsOnce)
{
    const std::string grid = PathOf("plane.grd");
    ASSERT_TRUE(WriteFieldGrid(grid, [](double x, double) { return x; }, 0, 0, 1, 5, 5));
    EXPECT_EQ(Trace(grid, {-1, 3.5, 100}).size(), 1u);
    EXPECT_EQ(Trace(grid, {-1, 100, 0}).size(), 0u);   // 0 is the lowest value: nothing lies below it
    EXPECT_EQ(Trace(grid, {2.5, 2.5, 2.5}).size(), 1u);
    EXPECT_EQ(Trace(grid, {}).size(), 0u);
}

TEST_F(ContourTest, ConeGivesClosedCirclesOfTheRightRadius)
{
    const std::string grid = PathOf("cone.grd");
    ASSERT_TRUE(WriteFieldGrid(grid, [](double x, double y) { return 100 - std::hypot(x - 10.3, y - 9.6); }, 0, 0,
                               1, 21, 21));
    for (double radius : {2.0, 5.0, 8.5}) {
        SCOPED_TRACE(radius);
        auto lines = Trace(grid, {100 - radius});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].closed);
        EXPECT_GT(lines[0].x.size(), size_t(4 * radius));
        for (size_t v = 0; v < lines[0].x.size(); ++v)
            EXPECT_NEAR(std::hypot(lines[0].x[v] - 10.3, lines[0].y[v] - 9.6), radius, 0.05);
        ExpectNoDegenerateOrDuplicateSegments(lines);
    }
}

TEST_F(ContourTest, SaddleSeparatesItsBranches)
{
    // z = (x - 5.5)(y - 5.5) is linear along every grid edge: the crossings lie exactly on the hyperbola.
    const std::string grid = PathOf("saddle.grd");
    ASSERT_TRUE(WriteFieldGrid(grid, [](double x, double y) { return (x - 5.5) * (y - 5.5); }, 0, 0, 1, 11, 11));
    for (double level : {1.0, -1.0, 0.1, -0.1, 6.0}) {
        SCOPED_TRACE(level);
        auto lines = Trace(grid, {level});
        ASSERT_EQ(lines.size(), 2u);   // one branch in each of two opposite quadrants
        for (const ContourPolyline& l : lines) {
            EXPECT_FALSE(l.closed);
            const double side = (l.x[0] - 5.5) * (level > 0 ? 1 : -1);
            for (size_t v = 0; v < l.x.size(); ++v) {
                EXPECT_NEAR((l.x[v] - 5.5) * (l.y[v] - 5.5), level, 1e-5);
                EXPECT_GT((l.x[v] - 5.5) * (level > 0 ? 1 : -1) * side, 0) << "branch crosses into another quadrant";
            }
        }
        ExpectNoDegenerateOrDuplicateSegments(lines);
    }
}

TEST_F(ContourTest, NoValueHoleLeavesAGapThatNoLineCrosses)
{
    // z = x, with the points (5, 2) and (5, 3) without value: the cells around them are not contoured.
    const std::string grid = PathOf("hole.grd");
    ASSERT_TRUE(WriteFieldGrid(grid, [](double x, double y) {
        return (x == 5 && (y == 2 || y == 3)) ? NO_VALUE : x;
    }, 0, 0, 1, 11, 6));
    auto lines = Trace(grid, {5.5, 4.5, 7.5});
    int atHole = 0;
    for (const ContourPolyline& l : lines) {
        if (l.level == 7.5) {
            EXPECT_EQ(l.x.size(), 6u);   // away from the hole: unbroken
            continue;
        }
        ++atHole;
        EXPECT_FALSE(l.closed);
        for (size_t v = 0; v < l.x.size(); ++v)
            EXPECT_FALSE(l.y[v] > 1 && l.y[v] < 4) << "a line crosses the hole at y = " << l.y[v];
    }
    EXPECT_EQ(atHole, 4);   // 5.5 and 4.5 each broken in two
}

// Subgrids of a paraboloid around a circle of radius 3: the refined line lies closer to the true circle
// and stays one closed polyline across every boundary between coarse and fine cells.
TEST_F(ContourTest, SubgridRefinesTheLineWhereItLies)
{
    auto field = [](double x, double y) { return 100 - ((x - 8) * (x - 8) + (y - 8) * (y - 8)) / 2; };
    const double radius = 3.0, level = 100 - radius * radius / 2;
    // Main grid spacing 2 over 0..16; subgrids on the cells right of x = 8 only, so that the line passes
    // from coarse cells into fine ones and back.
    std::vector<SubgridSpec> subgrids;
    int counter = 0;
    auto name = [&counter] {
        char text[16];
        std::snprintf(text, sizeof text, "%04d", counter++);
        return std::string(text);
    };
    for (int i0 = 4; i0 <= 5; i0 += 2)
        for (int j0 = 2; j0 <= 4; j0 += 2) {
            std::string parent = name();
            subgrids.push_back({parent, "GRID", i0, j0});
            // One more level on the first child of every subgrid.
            subgrids.push_back({name(), parent, 0, 0});
        }
    const std::string coarse = PathOf("coarse.grd"), fine = PathOf("fine.grd");
    ASSERT_TRUE(WriteFieldGrid(coarse, field, 0, 0, 2, 9, 9));
    ASSERT_TRUE(WriteFieldGrid(fine, field, 0, 0, 2, 9, 9, subgrids));
    auto worst = [&](const std::vector<ContourPolyline>& lines, bool rightHalfOnly) {
        double error = 0;
        for (const ContourPolyline& l : lines)
            for (size_t v = 0; v < l.x.size(); ++v)
                if (!rightHalfOnly || l.x[v] > 8.5)
                    error = std::max(error, std::abs(std::hypot(l.x[v] - 8, l.y[v] - 8) - radius));
        return error;
    };
    auto coarseLines = Trace(coarse, {level});
    auto fineLines = Trace(fine, {level});
    ASSERT_EQ(coarseLines.size(), 1u);
    ASSERT_EQ(fineLines.size(), 1u);
    EXPECT_TRUE(coarseLines[0].closed);
    EXPECT_TRUE(fineLines[0].closed);
    EXPECT_GT(fineLines[0].x.size(), coarseLines[0].x.size());
    EXPECT_LT(worst(fineLines, true), worst(coarseLines, true) / 2);
    // Where nothing was refined, the line is the coarse one.
    EXPECT_NEAR(worst(fineLines, false), worst(coarseLines, false), 1e-9);
    ExpectNoDegenerateOrDuplicateSegments(fineLines);
}

TEST_F(ContourTest, SubgridPointWithoutValueStopsTheLinesAroundIt)
{
    // A plane with one added subgrid point (odd index) without value, on the line x = 5.
    auto field = [](double x, double y) { return (x == 5 && y == 3) ? NO_VALUE : x; };
    const std::string grid = PathOf("subhole.grd");
    ASSERT_TRUE(WriteFieldGrid(grid, field, 0, 0, 2, 6, 6, {{"0000", "GRID", 2, 0}}));
    auto lines = Trace(grid, {5.2});
    ASSERT_FALSE(lines.empty());
    for (const ContourPolyline& l : lines)
        for (size_t v = 0; v < l.x.size(); ++v)
            EXPECT_FALSE(l.y[v] > 2 && l.y[v] < 4) << "a line crosses the cells around the point without value";
}

TEST_F(ContourTest, LevelsOnGridValuesGiveNoDegenerateOrDuplicateSegments)
{
    struct Case
    {
        const char* name;
        Field field;
        double level;
        size_t lines;
        size_t vertices;   // of all lines
    };
    const Case cases[] = {
        // The level runs along a column of points: one line, not one per side.
        {"plane", [](double x, double) { return x; }, 3, 1, 6},
        // A ridge exactly at the level: both sides would trace it.
        {"ridge", [](double x, double) { return 5 - std::abs(x - 5); }, 5, 1, 6},
        // A single peak point at the level: nothing of length.
        {"peak point", [](double x, double y) { return (x == 4 && y == 2) ? 7 : 1; }, 7, 0, 0},
        // A plateau at the level inside lower ground: its outline once.
        {"plateau", [](double x, double y) { return (x >= 3 && x <= 6 && y >= 1 && y <= 3) ? 7 : 1; }, 7, 1, 10},
        // A diagonal saddle of points at the level.
        {"checker", [](double x, double y) { return (int(x + y) % 2 == 0) ? 7 : 1; }, 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string grid = PathOf("exact.grd");
        ASSERT_TRUE(WriteFieldGrid(grid, c.field, 0, 0, 1, 11, 6));
        auto lines = Trace(grid, {c.level});
        ExpectNoDegenerateOrDuplicateSegments(lines);
        size_t vertices = 0;
        for (const ContourPolyline& l : lines) {
            vertices += l.x.size();
            EXPECT_GE(l.x.size(), 2u);
        }
        EXPECT_EQ(lines.size(), c.lines);
        EXPECT_EQ(vertices, c.vertices);
    }
}

// A grid without subgrids is traced through per-row slots, a grid with subgrids through a map of
// crossing identities. A rough field (values and levels on a coarse step, so that many crossings lie
// on grid points, with holes without value) gives exactly the same polylines both ways when the one
// subgrid lies in a corner that no level reaches.
TEST_F(ContourTest, GridsWithAndWithoutSubgridsJoinTheSameLines)
{
    constexpr int NI = 24, NJ = 19;
    std::vector<double> table(size_t(NI) * NJ);
    uint32_t seed = 12345;
    for (double& v : table) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t r = seed >> 8;
        v = (r % 23 == 0) ? NO_VALUE : 0.5 * double(r % 21);
    }
    const Field field = [&](double x, double y) {
        if (x <= 3 && y <= 3)
            return -100.0;
        return table[size_t(std::lround(x)) * NJ + size_t(std::lround(y))];
    };
    const std::string plain = PathOf("plain.grd"), refined = PathOf("refined.grd");
    ASSERT_TRUE(WriteFieldGrid(plain, field, 0, 0, 1, NI, NJ));
    ASSERT_TRUE(WriteFieldGrid(refined, field, 0, 0, 1, NI, NJ, {{"0000", "GRID", 0, 0}}));
    const std::vector<double> levels{5.0, 0.5, 3.25, 7.5, 9.99, 2.0};
    const auto a = Trace(plain, levels), b = Trace(refined, levels);
    ASSERT_EQ(a.size(), b.size());
    size_t closed = 0, onPoints = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(a[k].level, b[k].level);
        EXPECT_EQ(a[k].closed, b[k].closed);
        EXPECT_EQ(a[k].x, b[k].x);
        EXPECT_EQ(a[k].y, b[k].y);
        closed += a[k].closed;
        for (size_t v = 0; v < a[k].x.size(); ++v)
            onPoints += a[k].x[v] == std::round(a[k].x[v]) && a[k].y[v] == std::round(a[k].y[v]);
    }
    ExpectNoDegenerateOrDuplicateSegments(a);
    // The field exercises what it is meant to: closed and open lines, crossings at grid points.
    EXPECT_GT(closed, 0u);
    EXPECT_LT(closed, a.size());
    EXPECT_GT(onPoints, 0u);
}

// A rough field with subgrids side by side, apart and nested: every crossing on a boundary between
// coarse and fine cells is found by both sides, so lines only end where the grid ends.
TEST_F(ContourTest, LinesThroughSubgridsEndOnlyAtTheGridsOutline)
{
    constexpr int NI = 20, NJ = 17;
    auto rough = [](double x, double y) {
        uint32_t h = uint32_t(std::lround(x * 4)) * 2654435761u ^ uint32_t(std::lround(y * 4)) * 40503u;
        h ^= h >> 13;
        h *= 2246822519u;
        h ^= h >> 16;
        return 0.5 * double(h % 21);
    };
    const std::vector<SubgridSpec> subgrids{
        {"0000", "GRID", 4, 4}, {"0001", "GRID", 6, 4}, {"0002", "GRID", 4, 6},   // side by side
        {"0003", "GRID", 11, 9}, {"0004", "0003", 1, 1}, {"0005", "0004", 0, 2},   // nested
        {"0006", "GRID", 15, 2},
        {"0007", "0001", 0, 0},   // finer again along its neighbour 0000
    };
    const std::string path = PathOf("rough.grd");
    ASSERT_TRUE(WriteFieldGrid(path, rough, 0, 0, 1, NI, NJ, subgrids));
    // Levels between the values: no crossing lies on a point.
    auto lines = Trace(path, {0.25, 2.75, 5.25, 7.75, 9.25});
    ASSERT_FALSE(lines.empty());
    auto onOutline = [&](double x, double y) { return x == 0 || y == 0 || x == NI - 1 || y == NJ - 1; };
    size_t open = 0;
    for (const ContourPolyline& l : lines) {
        if (l.closed)
            continue;
        ++open;
        EXPECT_TRUE(onOutline(l.x.front(), l.y.front())) << l.level << ": a line ends at " << l.x.front() << ", "
                                                         << l.y.front();
        EXPECT_TRUE(onOutline(l.x.back(), l.y.back())) << l.level << ": a line ends at " << l.x.back() << ", "
                                                       << l.y.back();
    }
    EXPECT_GT(open, 0u);
    ExpectNoDegenerateOrDuplicateSegments(lines);
}

// Single-precision values are kept as floats, others as doubles: a crossing lies where the values
// the file holds put it, to the last bit, whatever the format.
TEST_F(ContourTest, CrossingsFollowTheFileValuesInEveryFormat)
{
    struct Case
    {
        const char* name;
        int32_t kind;        // 0 integers, otherwise floating values
        int32_t precision;   // 2 with floating values: doubles
        double scale;
    };
    const Case cases[] = {
        {"single", 1, 1, 1.0},
        {"double", 1, 2, 1.0},
        {"integer hundredths", 0, 2, 100.0},
    };
    // z rises along x in steps of hundredths that a float does not hold exactly.
    auto written = [](int i) { return float((37 * i + 11 + 0.5) / 100.0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = [&](int i) {
            return c.kind == 0 ? double(int32_t(std::trunc(double(written(i)) * c.scale))) / 100.0 : double(written(i));
        };
        const std::string path = PathOf("format.grd");
        {
            FGridWriter writer(path);
            writer.SetFormat(c.kind, c.precision, c.scale);
            writer.WriteVersion();
            writer.WriteCase("RKV 2.0");
            writer.WriteFormat();
            writer.WriteSpacing(1, 1);
            writer.WriteCounts(8, 2);
            writer.WriteReferenceIndex(1, 1);
            writer.WriteReferencePoint(0, 0);
            writer.WriteGridHeader(8, 2);
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 2; ++j)
                    writer.WriteGridValue(written(i));
            writer.WriteEnd();
            writer.Close();
            ASSERT_TRUE(writer.Good());
        }
        const double level = 1.234567;
        auto lines = Trace(path, {level});
        ASSERT_EQ(lines.size(), 1u);
        int i = 0;
        while (read(i + 1) < level)
            ++i;
        const double t = (level - read(i)) / (read(i + 1) - read(i));
        const double x = double(i) + t * double(1);
        ASSERT_EQ(lines[0].x.size(), 2u);
        EXPECT_EQ(lines[0].x[0], x);
        EXPECT_EQ(lines[0].x[1], x);
        if (c.kind == 0) {
            // The same position from float values would differ: the test tells the storage apart.
            const double tf = (level - double(float(read(i)))) / (double(float(read(i + 1))) - double(float(read(i))));
            EXPECT_NE(double(i) + tf, x);
        }
    }
}

TEST_F(ContourTest, OverlappingSubgridsAndDeepNestingAreRefused)
{
    const std::string grid = PathOf("overlap.grd");
    auto plane = [](double x, double) { return x; };
    ASSERT_TRUE(WriteFieldGrid(grid, plane, 0, 0, 1, 6, 6, {{"0000", "GRID", 0, 0}, {"0001", "GRID", 1, 1}}));
    ContourGrid loaded;
    std::string error;
    EXPECT_FALSE(loaded.Load(grid, error));
    EXPECT_NE(error.find("overlaps"), std::string::npos) << error;

    std::vector<SubgridSpec> chain{{"0000", "GRID", 0, 0}};
    for (int k = 1; k <= CONTOUR_MAX_DEPTH; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d", k);
        chain.push_back({name, chain.back().name, 0, 0});
    }
    ASSERT_TRUE(WriteFieldGrid(grid, plane, 0, 0, 1, 3, 3, chain));
    EXPECT_FALSE(loaded.Load(grid, error));
    EXPECT_NE(error.find("deeper"), std::string::npos) << error;
    chain.pop_back();
    ASSERT_TRUE(WriteFieldGrid(grid, plane, 0, 0, 1, 3, 3, chain));
    EXPECT_TRUE(loaded.Load(grid, error)) << error;
    EXPECT_EQ(loaded.MaxDepth(), CONTOUR_MAX_DEPTH);
    auto lines = TraceContours(loaded, {0.3});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].x[0], 0.3, 1e-6);
}

} // namespace
