// The surface mesh of a contour zone: its frame, the sectors and weights of an elevation query, the
// samples taken along the attenuators cut to the frame, and the zone tests.
#include "runobjects_fixture.h"

#include <calcsnd/contourmesh.h>

#include <gtest/gtest.h>

#include <tuple>
#include <type_traits>
#include <vector>

namespace {

struct Corner3 {
    float x, y, z;
    int16_t onStructure = 0;
};

class ContourMeshTest : public RunObjectsTest {
protected:
    // A stored object of class Object through the points (x, y, z), with on-structure flags where
    // the point class carries them.
    template <class Object, class Point>
    Object* MakeWith(const std::vector<Corner3>& corners) {
        auto* object = Hold(new Object());
        EXPECT_EQ(object->Assign(base), 0);
        for (const Corner3& c : corners) {
            auto* point = Hold(new Point());
            EXPECT_EQ(point->Assign(base), 0);
            point->theX = c.x;
            point->theY = c.y;
            point->theZ = c.z;
            if constexpr (std::is_base_of_v<FStructurePoint, Point>) point->theOnStructure = c.onStructure;
            EXPECT_EQ(object->GetPointSet()->Append(point, 0), 0);
        }
        EXPECT_EQ(object->Store(OdDEEP), 0);
        return object;
    }
    FContourZone* Rectangle(float x0, float y0, float w, float h) {
        return MakeWith<FContourZone, FPoint>({{x0, y0, 0}, {x0 + w, y0, 0}, {x0 + w, y0 + h, 0}, {x0, y0 + h, 0}});
    }
    static TG_POLY_3D At(double x, double y) { return TG_POLY_3D{0, x, y, -1.0}; }
};

TEST_F(ContourMeshTest, FrameIsCentredWithOddCountsAndSpacingOfASixthOfTheShorterSide) {
    struct Case {
        float x0, y0, w, h;
        float spacing;
        int columns, rows;
        float lowerX, upperX, lowerY, upperY;
        double margin;
    };
    const Case cases[] = {
        {0, 0, 600, 300, 50, 13, 7, 0, 600, 0, 300, 65},
        {1000, 2000, 610, 300, 50, 13, 7, 1005, 1605, 2000, 2300, 65},
    };
    for (const Case& c : cases) {
        FSurfaceMesh mesh(Rectangle(c.x0, c.y0, c.w, c.h));
        ASSERT_TRUE(mesh.IsValid());
        EXPECT_FLOAT_EQ(mesh.Spacing(), c.spacing);
        EXPECT_EQ(mesh.ColumnCount(), c.columns);
        EXPECT_EQ(mesh.RowCount(), c.rows);
        EXPECT_FLOAT_EQ(mesh.LowerCorner().x, c.lowerX);
        EXPECT_FLOAT_EQ(mesh.UpperCorner().x, c.upperX);
        EXPECT_FLOAT_EQ(mesh.LowerCorner().y, c.lowerY);
        EXPECT_FLOAT_EQ(mesh.UpperCorner().y, c.upperY);
        EXPECT_NEAR(mesh.Margin(), c.margin, 1e-4);
    }
    // 700 x 600: spacing 100; 7 cells along x become 8 (frame 800 wide, 50 beyond each side).
    FSurfaceMesh odd(Rectangle(0, 0, 700, 600));
    ASSERT_TRUE(odd.IsValid());
    EXPECT_EQ(odd.ColumnCount(), 9);
    EXPECT_EQ(odd.RowCount(), 7);
    EXPECT_FLOAT_EQ(odd.LowerCorner().x, -50.0f);
    EXPECT_FLOAT_EQ(odd.UpperCorner().x, 750.0f);
}

TEST_F(ContourMeshTest, ZoneWithoutExtentOrWithoutZoneIsInvalid) {
    FSurfaceMesh none(nullptr);
    EXPECT_FALSE(none.IsValid());
    FSurfaceMesh flat(MakeWith<FContourZone, FPoint>({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}));
    EXPECT_FALSE(flat.IsValid());
    TG_POLY_3D q = At(10, 0);
    flat.Elevation(q);
    EXPECT_EQ(q.z, -1.0);  // untouched
}

TEST(MeshSectorTest, DirectionsFallIntoTheirSectors) {
    const std::tuple<double, double, int> cases[] = {
        {1, 0, 1},   {0, 1, 2},   {-1, 0, 4},  {0, -1, 7},              // due east, north, west, south
        {1, 1, 1},   {-1, 1, 3},  {-1, -1, 5}, {1, -1, 7},              // the diagonals
        {1, 0.5, 1}, {0.5, 1, 2}, {-0.5, 1, 3}, {-1, 0.5, 4},           // inside each sector
        {-1, -0.5, 5}, {-0.5, -1, 6}, {0.5, -1, 7}, {1, -0.5, 8},
        {0, 0, 1},
    };
    for (const auto& [dx, dy, sector] : cases) EXPECT_EQ(MeshSector(dx, dy), sector) << dx << "," << dy;
}

TEST(PointAlongSegmentTest, SamplesEverySpacingUntilTheEnd) {
    const PlanSegment segment{{0, 0, 10}, {15, 20, 20}};  // 25 long
    std::vector<float> along;
    PlanPoint p;
    for (int k = 0; PointAlongSegment(segment, k * 10.0, p); ++k) along.push_back(p.z);
    EXPECT_EQ(along, (std::vector<float>{10.0f, 14.0f, 18.0f}));
    // Beyond the end: written, but not on the segment.
    EXPECT_FALSE(PointAlongSegment(segment, 50.0, p));
    EXPECT_FLOAT_EQ(p.x, 30.0f);
    // No plan length: nothing written.
    PlanPoint untouched{7, 7, 7};
    EXPECT_FALSE(PointAlongSegment(PlanSegment{{1, 1, 0}, {1, 1, 9}}, 0.0, untouched));
    EXPECT_EQ(untouched.x, 7.0f);
}

TEST(ClipSegmentToWindowTest, CutsToTheWindowAndInterpolatesZ) {
    const PlanPoint lower{0, 0, 0};
    const PlanPoint upper{100, 100, 0};
    PlanPoint a, b;
    ASSERT_TRUE(ClipSegmentToWindow(lower, upper, PlanSegment{{-100, 50, 0}, {100, 50, 20}}, a, b));
    EXPECT_FLOAT_EQ(a.x, 0.0f);
    EXPECT_FLOAT_EQ(a.z, 10.0f);
    EXPECT_FLOAT_EQ(b.x, 100.0f);
    EXPECT_FLOAT_EQ(b.z, 20.0f);
    EXPECT_FALSE(ClipSegmentToWindow(lower, upper, PlanSegment{{-100, 150, 0}, {100, 150, 0}}, a, b));
}

TEST_F(ContourMeshTest, ElevationWeightsTheNearestOfEachSectorAndHitsExactly) {
    FSurfaceMesh mesh(Rectangle(0, 0, 600, 600));
    ASSERT_TRUE(mesh.IsValid());
    TG_POLY_3D q = At(300, 300);
    mesh.Elevation(q);
    EXPECT_EQ(q.z, 0.0) << "no samples: 0";

    mesh.AddSample(310, 300, 20);  // east, 10 away
    mesh.AddSample(300, 310, 40);  // north, 10 away
    q = At(300, 300);
    mesh.Elevation(q);
    EXPECT_NEAR(q.z, 30.0, 1e-9);

    q = At(310.01, 300);
    mesh.Elevation(q);
    EXPECT_EQ(q.z, 20.0) << "0.01 ft away is an exact hit";
    q = At(310, 300);
    mesh.Elevation(q);
    EXPECT_EQ(q.z, 20.0);

    // Only the three nearest of one sector count: a fourth, far one with a wild z changes nothing.
    FSurfaceMesh one(Rectangle(0, 0, 600, 600));
    for (double d : {10.0, 20.0, 30.0}) one.AddSample(300 + d, 300, 10);
    one.AddSample(340, 300, 1000);
    q = At(300, 300);
    one.Elevation(q);
    EXPECT_NEAR(q.z, 10.0, 1e-9);
    EXPECT_NEAR(one.MeanElevation(), 257.5, 1e-9);
}

TEST_F(ContourMeshTest, SamplesOutsideTheBandAreRefused) {
    FSurfaceMesh mesh(Rectangle(0, 0, 600, 300));  // spacing 50: band [-50, 650)
    mesh.AddSample(-49, 10, 1);
    mesh.AddSample(649, 10, 1);
    mesh.AddSample(650, 10, 1);
    mesh.AddSample(-51, 10, 1);
    EXPECT_EQ(mesh.SampleCount(), 2);
}

TEST_F(ContourMeshTest, BuildSamplesReceiversAndGroundSegmentsInTheFrame) {
    // Frame 0..600 x 0..300, spacing 50.
    FContourZone* zone = Rectangle(0, 0, 600, 300);
    MakeWith<FReceiver, FPoint>({{100, 100, 7}});
    MakeWith<FReceiver, FPoint>({{900, 100, 99}});  // outside the frame
    // A barrier: its first segment starts on a structure (no samples), the second on the ground.
    MakeWith<FBarrier, FBarrierPoint>({{0, 200, 30, 1}, {120, 200, 30, 0}, {240, 200, 30, 0}});
    // A ground zone gives none.
    MakeWith<FGroundZone, FNamedPoint>({{10, 10, 5}, {50, 10, 5}, {50, 50, 5}});
    // A terrain line reaching beyond the frame: cut at x = 600, samples at 500 and 550 and 600.
    MakeWith<FElevationLine, FNamedPoint>({{500, 250, 2}, {700, 250, 2}});
    Commit();

    FSurfaceMesh mesh(zone);
    ASSERT_TRUE(mesh.IsValid());
    mesh.Build(base);
    // 1 receiver + 3 along the barrier's second segment (120, 170, 220) + 3 on the terrain line.
    EXPECT_EQ(mesh.SampleCount(), 7);
    TG_POLY_3D q = At(100, 100);
    mesh.Elevation(q);
    EXPECT_EQ(q.z, 7.0);
    q = At(170, 200);
    mesh.Elevation(q);
    EXPECT_EQ(q.z, 30.0);
    q = At(60, 200);
    mesh.Elevation(q);
    EXPECT_GT(q.z, 7.0);
    EXPECT_LT(q.z, 30.0);
}

TEST_F(ContourMeshTest, ClipIteratorPassesOverSegmentsOutsideTheWindow) {
    MakeWith<FElevationLine, FNamedPoint>({{-500, -500, 1}, {-400, -500, 1}, {-400, -400, 1}});  // outside
    MakeWith<FElevationLine, FNamedPoint>({{-100, 50, 0}, {100, 50, 20}, {300, 50, 20}});        // crosses in
    MakeWith<FElevationLine, FNamedPoint>({{900, 900, 1}, {950, 900, 1}});                        // outside
    Commit();
    const PlanPoint lower{0, 0, 0};
    const PlanPoint upper{200, 100, 0};
    std::vector<std::tuple<float, float, float, float>> cut;
    for (FAttenuatorAllSetClipIter it(base, &lower, &upper); it.More(); it.Next()) {
        const PlanSegment& s = it.ClippedSegment();
        cut.emplace_back(s.start.x, s.start.z, s.end.x, s.end.z);
    }
    const std::vector<std::tuple<float, float, float, float>> expected{{0, 10, 100, 20}, {100, 20, 200, 20}};
    EXPECT_EQ(cut, expected);
}

TEST_F(ContourMeshTest, ContainsAndIsNear) {
    FSurfaceMesh mesh(Rectangle(0, 0, 600, 300));  // margin 65
    const std::tuple<double, double, bool, bool> cases[] = {
        {300, 150, true, true},
        {0, 150, false, true},      // on the outline
        {-60, 150, false, true},
        {-70, 150, false, false},
        {300, 370, false, false},
    };
    for (const auto& [x, y, inside, near] : cases) {
        EXPECT_EQ(mesh.Contains(At(x, y)), inside) << x << "," << y;
        EXPECT_EQ(mesh.IsNear(At(x, y)), near) << x << "," << y;
    }
}

}  // namespace
