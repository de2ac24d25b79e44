// Drawings that would stall or mislead a paint: blocks that insert themselves, deep and wide insert
// trees, dashed lines far longer than the window, a drawing's own linetypes, coordinates far out.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render_test_support.h"
#include "tg/tg_services.h"

namespace {

class RenderLimitsTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        data_.writeMessages(TgDataDir::read(TG_MESSAGE_FILE));
    }

    // A block of the given name at base (0, 0, 0), entered into the data area.
    TG_BLOCK* block(const std::string& name)
    {
        TG_BLOCK* b = TG_CREATE_BLOCK_ENT();
        TG_PNT_3D base{0, 0, 0};
        TG_SET_BLOCK_ENT(nullptr, name.c_str(), nullptr, nullptr, 0, &base, nullptr, b);
        b->entities = LL_CREATE_LIST();
        TG_UPDATE_BLOCK_LIST(area_, TG_ADD, 0, b);
        return b;
    }
    TG_ENTITY* insertEntity(const std::string& name, double x, double y, const char* layer = "0")
    {
        auto* ins = TG_CREATE_INSERT_ENT();
        TG_PNT_3D at{x, y, 0};
        TG_SET_INSERT_ENT(0, 1, 1, name.c_str(), &at, 1, 1, 1, 0, 0, 0, nullptr, ins);
        return entity(TG_INSERT, ins, layer);
    }
    void putInsert(TG_BLOCK* b, const std::string& name, double x = 0, double y = 0)
    {
        LL_ADD_LIST_ITEM(b->entities, 1, insertEntity(name, x, y), TG_INSERT);
    }
    void putLine(TG_BLOCK* b, double x1, double y1, double x2, double y2, const char* layer = "0")
    {
        auto* d = TG_CREATE_LINE_ENT();
        TG_SET_LINE_ENT(x1, y1, 0, x2, y2, 0, d);
        LL_ADD_LIST_ITEM(b->entities, 1, entity(TG_LINE, d, layer), TG_LINE);
    }
    static void setLinetype(TG_ENTITY* e, const char* name)
    {
        std::free(e->ltype);
        e->ltype = strdup(name);
    }
    // Draws one insert of the drawing; → the lines it drew.
    std::vector<LineCall> drawInsert(const std::string& name, double x = 0, double y = 0)
    {
        dc_.clear();
        TG_ENTITY* e = add(insertEntity(name, x, y));
        EXPECT_EQ(TG_DRAW_BLOCK_ENTITY(area_, e), 0);
        EXPECT_EQ(g_->inside_block, 0);
        EXPECT_EQ(g_->nested_insert, 0);
        return drawn(dc_);
    }
};

TEST_F(RenderLimitsTest, BlockThatInsertsItselfIsDrawnOncePerInsertPath)
{
    // A inserts itself and B; B inserts A again.
    TG_BLOCK* a = block("A");
    TG_BLOCK* b = block("B");
    putLine(a, 1, 1, 2, 1);
    putInsert(a, "A", 0.5, 0.5);
    putInsert(a, "B", 0, 2);
    putLine(b, 1, 1, 1, 2);
    putInsert(b, "A", 3, 0);
    // Paths from an insert of A: A, A>B. From an insert of B: B, B>A.
    EXPECT_EQ(drawInsert("A").size(), 2u);
    auto lines = drawInsert("B");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].x1, devX(1));   // B's own vertical line
    EXPECT_EQ(lines[0].x2, devX(1));
    EXPECT_EQ(lines[1].x1, devX(4));   // A's line through B's insert at (3, 0)
    EXPECT_EQ(lines[1].x2, devX(5));

    // A block inserted twice by another is drawn twice: those are two paths.
    TG_BLOCK* twice = block("TWICE");
    putInsert(twice, "LEAF", 0, 0);
    putInsert(twice, "LEAF", 0, 3);
    putLine(block("LEAF"), 1, 1, 3, 1);
    EXPECT_EQ(drawInsert("TWICE").size(), 2u);
    EXPECT_EQ(data_.errorLog().find("INSERTLIMIT"), std::string::npos);
}

TEST_F(RenderLimitsTest, ChainOfFortyBlocksIsDrawnToItsEnd)
{
    constexpr int kDepth = 40;
    for (int i = 0; i < kDepth; ++i) {
        TG_BLOCK* b = block("LEVEL" + std::to_string(i));
        putLine(b, 1, 1, 1, 2);
        if (i + 1 < kDepth)
            putInsert(b, "LEVEL" + std::to_string(i + 1), 0.2, 0.1);
    }
    auto lines = drawInsert("LEVEL0");
    ASSERT_EQ(lines.size(), static_cast<size_t>(kDepth));
    // Each level moves its line by (0.2, 0.1) more: the deepest by 39 steps.
    EXPECT_NEAR(lines.back().x1, devX(1 + 0.2 * (kDepth - 1)), 1);
    EXPECT_NEAR(lines.back().y1, devY(1 + 0.1 * (kDepth - 1)), 1);
    EXPECT_EQ(data_.errorLog().find("INSERTLIMIT"), std::string::npos);
}

TEST_F(RenderLimitsTest, InsertsPastTheLimitsAreReportedNotDrawnSilently)
{
    // Nesting deeper than the limit: drawn down to the limit, then reported once.
    const int depth = TG_MAX_INSERT_DEPTH + 10;
    for (int i = 0; i < depth; ++i) {
        TG_BLOCK* b = block("DEEP" + std::to_string(i));
        putLine(b, 1, 1, 2, 2);
        if (i + 1 < depth)
            putInsert(b, "DEEP" + std::to_string(i + 1));
    }
    EXPECT_EQ(drawInsert("DEEP0").size(), static_cast<size_t>(TG_MAX_INSERT_DEPTH));
    std::string log = data_.errorLog();
    size_t at = log.find("INSERTLIMIT");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(log.find("INSERTLIMIT", at + 1), std::string::npos);
}

TEST_F(RenderLimitsTest, InsertsFanningOutStopAtTheEntityLimit)
{
    // Inserts fanning out in 30 levels (2^29 paths) stop at the entity limit instead of stalling; the
    // leaves lie on a layer that is not shown, so that the walk itself is what is measured.
    for (int i = 0; i < 30; ++i) {
        TG_BLOCK* b = block("FAN" + std::to_string(i));
        if (i + 1 < 30) {
            putInsert(b, "FAN" + std::to_string(i + 1));
            putInsert(b, "FAN" + std::to_string(i + 1));
        } else {
            putLine(b, 1, 1, 2, 2, "NOT_SHOWN");
        }
    }
    EXPECT_TRUE(drawInsert("FAN0").empty());
    EXPECT_NE(data_.errorLog().find("INSERTLIMIT"), std::string::npos);
}

TEST_F(RenderLimitsTest, DashesAreLaidOutOnlyWhereTheLineCrossesTheViewport)
{
    // 20 dashed lines of 555,000 units across a window 12 units wide.
    const double start = 6.0 - 277500.0;
    for (int i = 0; i < 20; ++i) {
        TG_ENTITY* e = line(start, 0.2 + 0.4 * i, start + 555000.0, 0.2 + 0.4 * i);
        setLinetype(e, "DASHED");
    }
    // And one far away that the window never shows.
    setLinetype(line(1000, 1000, 556000, 1000), "DASHED");
    ASSERT_EQ(TG_DRAW_IT(area_), 0);
    auto lines = drawn(dc_);
    // DASHED repeats every 0.75 units with two strokes (the half dashes at either end of a repetition):
    // the window holds 16 repetitions; a few more are taken at its edges.
    const double repetitionsInWindow = 12.0 / 0.75;
    EXPECT_LE(lines.size(), static_cast<size_t>(20 * 2 * (repetitionsInWindow + 4)));
    EXPECT_GE(lines.size(), static_cast<size_t>(20 * 2 * repetitionsInWindow));
    // The dashes that are drawn lie where the whole pattern puts them: at multiples of a quarter unit
    // from the line's start, and the window is covered from edge to edge.
    int32_t left = INT32_MAX, right = INT32_MIN;
    for (const LineCall& c : lines) {
        double x = c.x1 * 12.0 / 800.0 - start;
        double quarters = x / 0.25;
        EXPECT_NEAR(quarters, std::round(quarters), 0.1) << c.x1;
        left = std::min(left, std::min(c.x1, c.x2));
        right = std::max(right, std::max(c.x1, c.x2));
    }
    EXPECT_LE(left, 0);
    EXPECT_GE(right, 800);
}

TEST_F(RenderLimitsTest, DashesFinerThanThePixelsAreDrawnSolid)
{
    // The whole of 20 lines of 555,000 units in view: a repetition of 0.75 units is far below a pixel.
    for (int i = 0; i < 20; ++i)
        setLinetype(line(0, 1000.0 * i, 555000, 1000.0 * i), "DASHED");
    g_->vports[0]->view_height = 600000;
    g_->vports[0]->view_centre = {277500, 10000};
    tg_refresh_vport_view(g_, 0);
    ASSERT_EQ(TG_DRAW_IT(area_), 0);
    auto lines = drawn(dc_);
    ASSERT_EQ(lines.size(), 20u);
    for (const LineCall& l : lines)
        EXPECT_GT(std::abs(l.x2 - l.x1), 500);
}

TEST_F(RenderLimitsTest, DrawingsOwnLinetypeWinsOverThePredefinedOne)
{
    TG_LTYPE_TBL* own = TG_CREATE_LTYPE_TBL();
    LL_LIST* dashes = LL_CREATE_LIST();
    for (double d : {2.0, -1.0}) {
        double* n = TG_CREATE_RNUMBER();
        *n = d;
        LL_ADD_LIST_ITEM(dashes, 1, n, TG_TYPE_RNUMBER);
    }
    TG_SET_LTYPE_TBL("DASHED", 0, "drawing's dashes", 65, 2, 3.0, dashes, own);
    ASSERT_GT(TG_UPDATE_LTYPE_TABLE(area_, TG_ADD, 0, own), 0);
    TG_SET_CURRENT_LINESTYLE(g_, "DASHED");
    EXPECT_EQ(g_->ltypes[g_->current_ltype], own);
    EXPECT_DOUBLE_EQ(g_->pattern_length, 3.0);
    EXPECT_DOUBLE_EQ(g_->element_lengths[0], 1.0);   // half of the first dash
    // A predefined linetype that the drawing does not define stays as it is.
    TG_SET_CURRENT_LINESTYLE(g_, "HIDDEN");
    EXPECT_DOUBLE_EQ(g_->pattern_length, 0.375);
}

TEST_F(RenderLimitsTest, HugeCoordinatesAreCutAsSegmentsKeepingTheLine)
{
    // Lines through the window's centre (6, 4.5) with slope 1/2, their ends far out.
    struct Case {
        const char* name;
        double reach1, reach2;
    } cases[] = {
        {"both ends far out", -1e12, 1e12},
        {"one end far out", 0.0, 3e13},
        {"beyond the 32-bit range of pixels", -4e8, 5e9},
    };
    const double cx = devX(6), cy = devY(4.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TG_PURGE_DATA_AREA(area_);
        area_ = TG_CREATE_DATA_AREA();
        g_ = area_->screen;
        g_->hdc = &dc_;
        g_->hwnd = &window_;
        TG_INIT_GRAPHICS(g_, 0);
        ASSERT_EQ(TG_SET_UP_SCREEN(area_), 1);
        dc_.clear();
        line(6 + c.reach1, 4.5 + c.reach1 / 2, 6 + c.reach2, 4.5 + c.reach2 / 2);
        ASSERT_EQ(TG_DRAW_IT(area_), 0);
        auto lines = drawn(dc_);
        ASSERT_EQ(lines.size(), 1u);
        const LineCall& l = lines[0];
        // Both device ends lie on the line (device y runs downward), and the segment crosses the window.
        EXPECT_NEAR(l.y1 - cy, -(l.x1 - cx) / 2, 2.0);
        EXPECT_NEAR(l.y2 - cy, -(l.x2 - cx) / 2, 2.0);
        EXPECT_GT(std::max(l.x1, l.x2), 800);
        EXPECT_LE(std::min(l.x1, l.x2), c.reach1 == 0.0 ? cx + 1 : 0);
    }
}


TEST_F(RenderLimitsTest, FarOutFilledSolidIsCutAsAPolygon)
{
    // A filled triangle (SOLID with its last corner twice) far larger than the window, covering it.
    TG_PNT_3D c[4] = {{-1e12, -1e12, 0}, {1e12, -1e12, 0}, {6, 1e12, 0}, {6, 1e12, 0}};
    auto* s = TG_CREATE_SOLID_ENT();
    TG_SET_SOLID_ENT(&c[0], &c[1], &c[2], &c[3], s);
    add(entity(TG_SOLID, s));
    g_->fill_mode = 1;
    ASSERT_EQ(TG_DRAW_IT(area_), 0);
    const gdi::RecordingDevice::Call* polygon = nullptr;
    for (const auto& call : dc_.calls())
        if (call.op == gdi::RecordingDevice::Op::Polygon)
            polygon = &call;
    ASSERT_NE(polygon, nullptr);
    // The corners stay within the device's reach, and the polygon still holds the window's centre
    // (even-odd test along a horizontal ray).
    const double cx = devX(6), cy = devY(4.5);
    int crossings = 0;
    const auto& p = polygon->points;
    ASSERT_GE(p.size(), 3u);
    for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_LT(std::abs(static_cast<int64_t>(p[i].x)), int64_t{1} << 23);
        EXPECT_LT(std::abs(static_cast<int64_t>(p[i].y)), int64_t{1} << 23);
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        if ((a.y > cy) != (b.y > cy)) {
            double x = a.x + (cy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y);
            if (x > cx)
                ++crossings;
        }
    }
    EXPECT_EQ(crossings % 2, 1);
}

} // namespace
