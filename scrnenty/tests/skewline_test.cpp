// The skew cut line in the plan view: dashed line, arrowhead barbs, removal with and without the
// erasing draw, its plain selection mark, and a failed point fetch.
#include "entitytest.h"

#include "scrnenty/skewenty.h"

#include <cmath>

namespace {
// Radians in one degree: multiply to get radians, divide to get degrees.
constexpr double kDeg = 3.14159265358979323846 / 180.0;
}

// Fixture for one cut at a time. SetUp makes the cut line object, Make stores two end points and
// builds the entity on references to them, and TearDown drops the entity before the base class
// closes down.
class SkewLineTest : public EntityTest
{
protected:
    void SetUp() override
    {
        EntityTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it must be checked
        // here before anything is made in the run.
        if (HasFatalFailure())
            return;
        cutLine = Made(new FElevationLine());
    }
    void TearDown() override
    {
        // The entity's references go before the kernel does.
        entity.reset();
        EntityTest::TearDown();
    }
    // Stores the points before the entity takes references to them. A further call replaces the
    // entity, so a pointer returned earlier is no longer valid.
    FSkewViewScreenEntity* Make(TG_PNT_3D s, TG_PNT_3D e)
    {
        start = NewPoint<FPoint>(s.x, s.y, s.z, 1);
        end = NewPoint<FPoint>(e.x, e.y, e.z, 2);
        StoreAll();
        entity = std::make_unique<FSkewViewScreenEntity>(Ref(start), Ref(end), cutLine);
        return entity.get();
    }

    FElevationLine* cutLine = nullptr;
    FPoint* start = nullptr;
    FPoint* end = nullptr;
    std::unique_ptr<FSkewViewScreenEntity> entity;
};

TEST_F(SkewLineTest, DashedLineWithAnArrowheadAtItsEnd)
{
    struct Case {
        const char* what;
        TG_PNT_3D s, e;
        double barbZ;
    };
    // The barbs' outer height follows the cut: over a plan length of 40 rising from 0 to 8, the
    // point 5 before the end is at 8 * 35 / 40 = 7. The second cut is only 4 long and has no such
    // point, so the start height 3 is used.
    const Case cases[] = {
        {"5.0 or longer: the height 5.0 before the end", {0, 0, 0}, {0, 40, 8}, 7.0},
        {"shorter: the start height", {0, 0, 3}, {4, 0, 9}, 3.0},
        {"no plan length: direction 0", {10, 10, 2}, {10, 10, 6}, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FSkewViewScreenEntity* cut = Make(c.s, c.e);
        EXPECT_EQ(cut->GetEntityType(), kEntitySkewLine);
        cut->BuildEntities(&window, area, TG_ADD, false);
        const auto list = Entities();
        // The order is fixed: the cut line first, then the barb at -30 degrees and the one at +30.
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].entity, cut->GetCutLine());
        EXPECT_EQ(list[0].ltype, "RKVDASH");
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].layer, "EL");
            EXPECT_EQ(list[i].color, 0);
            if (i > 0) {
                EXPECT_EQ(list[i].ltype, "BYLAYER");
            }
        }
        const double d = std::hypot(c.e.x - c.s.x, c.e.y - c.s.y);
        // Direction from the end back to the start, in plan. For the first case it is -90, so the
        // barbs point to -120 and -60 degrees.
        const double back = d > 0 ? std::atan2(c.s.y - c.e.y, c.s.x - c.e.x) / kDeg : 0.0;
        for (int side : {0, 1}) {
            const auto& barb = Line(list[1 + side].entity);
            const double angle = (back + (side == 0 ? -30.0 : 30.0)) * kDeg;
            EXPECT_NEAR(barb.start.x, c.e.x + 5.0 * std::cos(angle), 1e-6);
            EXPECT_NEAR(barb.start.y, c.e.y + 5.0 * std::sin(angle), 1e-6);
            EXPECT_NEAR(barb.start.z, c.barbZ, 1e-6);
            EXPECT_NEAR(barb.end.x, c.e.x, 1e-6);
            EXPECT_NEAR(barb.end.z, c.e.z, 1e-6);
        }
        // The world points are the cut's ends, and the line is picked like any segment.
        EXPECT_EQ(cut->GetFirstWorldPoint()[2], c.s.z);
        EXPECT_EQ(cut->GetSecondWorldPoint()[1], c.e.y);
        cut->BuildEntities(&window, area, TG_DELETE, false);
        EXPECT_EQ(EntityCount(), 0);
        // Removal also clears the stored entity pointers, which would otherwise name entities that
        // are gone.
        EXPECT_EQ(cut->GetCutLine(), nullptr);
        EXPECT_EQ(cut->GetSecondBarb(), nullptr);
    }
}

TEST_F(SkewLineTest, RemovalErasesOnlyWhenAskedTo)
{
    window.mapping = FTestEntityWindow::Mapping::kDrawing;
    FSkewViewScreenEntity* cut = Make({20, 20, 0}, {120, 20, 0});
    cut->BuildEntities(&window, area, TG_ADD, true);
    const auto added = DrawnColours();
    ASSERT_FALSE(added.empty());

    window.dc.clear();
    // The entities leave the drawing but nothing is painted, so the picture on the device stays as
    // it was.
    cut->BuildEntities(&window, area, TG_DELETE, false);
    EXPECT_TRUE(window.dc.calls().empty());
    EXPECT_EQ(EntityCount(), 0);

    cut->BuildEntities(&window, area, TG_ADD, false);
    window.dc.clear();
    cut->BuildEntities(&window, area, TG_DELETE, true);
    const auto erased = DrawnColours();
    // Erasing repeats the strokes of the adding draw, here in colour 7.
    EXPECT_EQ(erased.size(), added.size());
    for (gdi::COLORREF c : erased)
        EXPECT_EQ(c, Colour(7));
    EXPECT_EQ(EntityCount(), 0);
}

TEST_F(SkewLineTest, SelectionIsThePlainLineAndErasingRedrawsOnlyTheLine)
{
    FSkewViewScreenEntity* cut = Make({10, 10, 0}, {50, 70, 0});
    cut->BuildEntities(&window, area, TG_ADD, false);
    gdi::RecordingDevice lineDC, markDC;
    cut->DrawSelection(&window, &lineDC, &markDC);
    // A move to the first end and a line to the second. The window still has its default mapping,
    // where these device coordinates equal the world ones.
    ASSERT_EQ(lineDC.calls().size(), 2u);
    EXPECT_EQ(lineDC.calls()[0].points[0].x, 10);
    EXPECT_EQ(lineDC.calls()[1].points[0].y, 70);
    EXPECT_TRUE(markDC.calls().empty());

    window.mapping = FTestEntityWindow::Mapping::kDrawing;
    window.dc.clear();
    cut->EraseSelection(&window, &lineDC, &markDC);
    EXPECT_TRUE(markDC.calls().empty());
    int32_t x1, y1, x2, y2;
    // Mapped only after the switch to kDrawing, so that the coordinates match those the kernel has
    // just drawn with.
    window.WorldPointToDevice(cut->GetFirstWorldPoint(), x1, y1);
    window.WorldPointToDevice(cut->GetSecondWorldPoint(), x2, y2);
    // The dashed line is drawn in pieces along the cut; the barbs are not redrawn.
    const auto drawn = DrawnColours();
    ASSERT_FALSE(drawn.empty());
    const TG_LINE_ENT& barb = Line(cut->GetFirstBarb());
    int32_t bx, by;
    // A barb starts at its outer tip and ends at the cut's end, so a redrawn barb would show as a
    // line between these two points.
    const double barbEnd[3] = {barb.start.x, barb.start.y, barb.start.z};
    window.WorldPointToDevice(barbEnd, bx, by);
    EXPECT_FALSE(DrewLine(window.dc, bx, by, x2, y2));
    cut->BuildEntities(&window, area, TG_DELETE, false);
}

TEST_F(SkewLineTest, FailedPointFetchIsReportedAndRemovalIsHarmless)
{
    FPoint* a = NewPoint<FPoint>(0, 0, 0, 1);
    ASSERT_NO_FATAL_FAILURE(StoreAll());
    // The second reference is given the base but no point, so fetching it fails while the first
    // would succeed.
    FSkewViewScreenEntity cut(Ref(a), FPointOnDemand(base), cutLine);
    cut.BuildEntities(&window, area, TG_ADD, true);
    ASSERT_EQ(reports.Entries().size(), 1u);
    EXPECT_EQ(reports.Entries()[0].source, "scrnenty/skewenty");
    // The failure leaves no partial drawing behind, so the removal below meets an entity that was
    // never built.
    EXPECT_EQ(EntityCount(), 0);
    cut.BuildEntities(&window, area, TG_DELETE, true);
    EXPECT_EQ(EntityCount(), 0);
    // The kernel runs a thread of its own: the child re-runs the test from the start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only adding and removing are accepted. The modify flag ends the process, so the call runs in
    // a child and this test goes on.
    EXPECT_DEATH(cut.BuildEntities(&window, area, TG_MODIFY, false), "uflag != TG_MODIFY");
}
