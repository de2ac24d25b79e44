// Calculate Contour from end to end: a stored run with one roadway and a contour zone around it,
// the real level calculator, the grid file, the build's contouring program and the reading back.
// Each contour line must lie where the calculation gives its level.
#include "contourcmd_fixture.h"

#include <calcsnd/contourcalc.h>

#include <algorithm>
#include <cmath>

namespace {

class ContourEndToEndTest : public ContourCommandTest {};

TEST_F(ContourEndToEndTest, ContourLinesAroundARoadwayLieOnTheirLevels) {
    FTrafficChoice* traffic = MakeTraffic({{0, 2000, 55.0f}});
    MakeRoadway("Main", {{-150.0f, 0.0f, 0.0f}, {150.0f, 0.0f, 0.0f}}, traffic);
    // 100 ft on each side of the roadway, which runs along the middle row of the grid (its points
    // are on the roadway): a 7 x 7 grid of spacing 33 1/3 ft, not refined (minimum spacing 40 ft).
    FContourZone* zone =
        MakeZone({{-100, -100}, {100, -100}, {100, 100}, {-100, 100}}, 1, 40.0f, 5.0f);
    Select(kContourZoneEntityKind, zone);
    // The levels between the outer two rows of the grid (33 ft apart), where the levels of a grid
    // this coarse are close enough to linear.
    float inner = 0.0f;
    float outer = 0.0f;
    {
        FPreferences* preferences = runDocument->GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        {
            SoundLevelCalculator calculator(runDocument.get(), 5.0f, nullptr, nullptr, preferences);
            FContourPointRecord near{0.0, 200.0 / 3.0, 0.0};
            FContourPointRecord far{0.0, 100.0, 0.0};
            inner = calculator.CalculatePoint(near, nullptr);
            outer = calculator.CalculatePoint(far, nullptr);
        }
        preferences->theAbsoluteContourLevels =
            FRangeStruct{std::ceil(outer), std::floor(inner), 1.0f};
        ASSERT_EQ(preferences->Store(OdFLAT), 0);
        preferences->Forget();
    }
    launch.Answer(kAnswerOk, {nullptr});

    CalculateContours(*view, kContourSoundLevel, &seams);

    EXPECT_TRUE(box.Asked().empty());
    ASSERT_TRUE(view->tracker.HasContours());
    const std::vector<ContourLine> lines = ContourLines(view->DocumentDrawing(), kContourLayer);
    ASSERT_FALSE(lines.empty());

    // The level at vertices of every line, calculated afresh at the grid's height above the
    // ground the mesh gives there.
    FSurfaceMesh mesh(zone);
    ASSERT_TRUE(mesh.IsValid());
    mesh.Build(base);
    const FMeshContourSurface surface(mesh);
    FPreferences* preferences = runDocument->GetRunPreferences();
    ASSERT_NE(preferences, nullptr);
    std::vector<double> levels;
    {
        SoundLevelCalculator calculator(runDocument.get(), 5.0f, nullptr, nullptr, preferences);
        for (const ContourLine& line : lines) {
            levels.push_back(line.level);
            // Both ends (on the zone's outline) and the middle: the lines bend smoothly.
            for (size_t k : {size_t{0}, line.vertices.size() / 2, line.vertices.size() - 1}) {
                const TG_PNT_3D& vertex = line.vertices[k];
                FContourPointRecord point{vertex.x, vertex.y,
                                          surface.Elevation(vertex.x, vertex.y)};
                const float level = calculator.CalculatePoint(point, nullptr);
                EXPECT_NEAR(level, line.level, 0.5)
                    << "at (" << vertex.x << ", " << vertex.y << ")";
            }
        }
    }
    preferences->Forget();
    // Lines of several levels on both sides of the roadway.
    std::sort(levels.begin(), levels.end());
    EXPECT_GE(std::unique(levels.begin(), levels.end()) - levels.begin(), 3);
    bool north = false;
    bool south = false;
    for (const ContourLine& line : lines) {
        north = north || line.vertices.front().y > 5.0;
        south = south || line.vertices.front().y < 5.0;
    }
    EXPECT_TRUE(north && south);
    EXPECT_FALSE(CalculationLock().IsLocked());
}

}  // namespace
