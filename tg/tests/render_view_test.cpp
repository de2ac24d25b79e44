#include "render_test_support.h"

TEST_F(RenderTest, ViewportFractionsGiveTheDeviceRectangle)
{
    TG_VPORT_TBL* v = g_->vports[0];
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->dev_rect[0], 0);
    EXPECT_EQ(v->dev_rect[1], 0);
    EXPECT_EQ(v->dev_rect[2], 800);
    EXPECT_EQ(v->dev_rect[3], 600);

    TG_SET_VPORT_BDRY(0, 0, 1, 0.5, v);
    tg_refresh_vport_view(g_, 0);
    EXPECT_EQ(v->dev_rect[0], 0);
    EXPECT_EQ(v->dev_rect[1], 300);
    EXPECT_EQ(v->dev_rect[2], 800);
    EXPECT_EQ(v->dev_rect[3], 600);
    EXPECT_EQ(TG_GET_VPORT_Y(g_, 0.0), 600);
    EXPECT_EQ(TG_GET_VPORT_Y(g_, 300.0), 300);
}

TEST_F(RenderTest, DeviceRounding)
{
    const struct {
        double u;
        int32_t x;
    } cases[] = {{10.5, 10}, {10.5000001, 10}, {10.5001, 11}, {10.6, 11}, {-2.7, -2}, {2.5, 2}, {1e300, INT32_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(TG_GET_VPORT_X(g_, c.u), c.x) << c.u;
    EXPECT_EQ(TG_GET_SCREEN_X(g_, 10.9), 10);
    g_->aspect = 0.75;
    EXPECT_EQ(TG_GET_VPORT_Y(g_, 200.0), 300);   // device y 400 becomes 300
    EXPECT_EQ(TG_GET_VPORT_X(nullptr, 3.0), 0);
}

TEST_F(RenderTest, PlanViewScaleAndWorldRoundTrip)
{
    TG_VPORT_TBL* v = g_->vports[0];
    // The limits window 12 × 9 centred at (6, 4.5): 12 world units on 800 pixels.
    EXPECT_NEAR(v->scale * 12.0 / 1000000.0, 800.0, 1e-3);
    TG_PNT_3D centre{6.0, 4.5, 0.0};
    TG_PNT_2D q;
    tg_project(g_, v, &centre, &q);
    EXPECT_NEAR(q.x, 400.0, 1e-6);
    EXPECT_NEAR(q.y, 300.0, 1e-6);

    const TG_PNT_3D points[] = {{1.0, 2.0, 0.0}, {11.5, 8.25, 0.0}, {6.0, 4.5, 0.0}};
    for (const TG_PNT_3D& p : points) {
        tg_project(g_, v, &p, &q);
        int16_t x = static_cast<int16_t>(TG_GET_VPORT_X(g_, q.x));
        int16_t y = static_cast<int16_t>(TG_GET_VPORT_Y(g_, q.y));
        double wx = 0, wy = 0;
        ASSERT_EQ(TG_GET_WORLD_PNT(g_, x, y, &wx, &wy), 0);
        EXPECT_NEAR(wx, p.x, 12.0 / 800.0);
        EXPECT_NEAR(wy, p.y, 9.0 / 600.0);
    }
    EXPECT_EQ(TG_GET_WORLD_PNT(nullptr, 0, 0, nullptr, nullptr), 1);
}

TEST_F(RenderTest, ZoomAndTwist)
{
    TG_RECT_2D r{2.0, 2.0, 4.0, 3.5};
    EXPECT_EQ(TG_ZOOM_VPORT(g_, 5, &r), 0);   // empty slot
    EXPECT_EQ(TG_ZOOM_VPORT(g_, 0, &r), 0);
    tg_refresh_vport_view(g_, 0);
    TG_VPORT_TBL* v = g_->vports[0];
    // The zoom window 2 × 1.5 fills the 800 × 600 viewport.
    TG_PNT_3D a{2.0, 2.0, 0.0}, b{4.0, 3.5, 0.0};
    TG_PNT_2D qa, qb;
    tg_project(g_, v, &a, &qa);
    tg_project(g_, v, &b, &qb);
    EXPECT_NEAR(qa.x, 0.0, 1e-6);
    EXPECT_NEAR(qb.x, 800.0, 1e-6);
    EXPECT_NEAR(qb.y, 600.0, 1e-6);

    TG_VIEW_SAVE saved = tg_save_vport_view(v);
    v->view_twist = 90.0;
    tg_refresh_vport_view(g_, 0);
    EXPECT_DOUBLE_EQ(v->scale, saved.scale);   // the scale comes from the untwisted box
    TG_PNT_3D c{3.0, 2.75, 0.0}, right{3.5, 2.75, 0.0};
    TG_PNT_2D qc, qr;
    tg_project(g_, v, &c, &qc);
    tg_project(g_, v, &right, &qr);
    EXPECT_NEAR(qr.x, qc.x, 1e-6);   // turned by 90 degrees
    EXPECT_GT(std::fabs(qr.y - qc.y), 100.0);
    tg_restore_vport_view(&saved, v);
    EXPECT_DOUBLE_EQ(v->xoffset, saved.xoffset);
    EXPECT_EQ(TG_SET_VPORT_STATUS(1, nullptr), -1);
}

TEST_F(RenderTest, SetUpActivatesAtMostSixteenViewports)
{
    TG_DATA_AREA* area = TG_CREATE_DATA_AREA();
    ASSERT_NE(area, nullptr);
    area->screen->hdc = &dc_;
    area->screen->hwnd = &window_;
    TG_INIT_GRAPHICS(area->screen, 0);
    // The default record and 19 more, all of status 1, and one of status 3.
    for (int i = 0; i < 19; ++i) {
        TG_VPORT_TBL* v = TG_CREATE_VPORT_TBL();
        v->status = 1;
        LL_ADD_LIST_ITEM(area->vports, 1, v, TG_TBL_VPORT);
    }
    TG_VPORT_TBL* off = TG_CREATE_VPORT_TBL();
    off->status = 3;
    LL_ADD_LIST_ITEM(area->vports, 1, off, TG_TBL_VPORT);
    EXPECT_EQ(TG_SET_UP_SCREEN(area), 1);
    EXPECT_EQ(area->screen->vport_count, 16);
    EXPECT_EQ(off->status, 3);   // met after the sixteenth: left as it is
    TG_VPORT_TBL* sixteenth = area->screen->vports[15];
    EXPECT_EQ(TG_SET_UP_SCREEN(area), 1);
    EXPECT_EQ(area->screen->vports[15], sixteenth);
    TG_PURGE_DATA_AREA(area);
}

TEST_F(RenderTest, SettingTheViewportMarksItsRectangle)
{
    TG_SET_VPORT_BDRY(0.5, 0, 1, 1, g_->vports[0]);
    TG_SET_VIEWPORT(g_, 0);
    ASSERT_FALSE(window_.invalidated().empty());
    EXPECT_EQ(window_.invalidated().back().left, 400);
    EXPECT_GT(window_.validations(), 0);
    TG_SET_VIEWPORT(g_, 3);   // empty slot: nothing
    EXPECT_EQ(g_->current_vport, 0);
}

TEST_F(RenderTest, EmptyExtentsLeaveTheViewBoxFlat)
{
    // A DXF drawing without 3-D entities leaves the extents' z range empty.
    g_->extents[2] = 1.7e200;
    g_->extents[5] = -1.7e200;
    tg_refresh_vport_view(g_, 0);
    TG_VPORT_TBL* v = g_->vports[0];
    EXPECT_TRUE(std::isfinite(v->scale));
    EXPECT_NEAR(v->scale * 12.0 / 1000000.0, 800.0, 1e-3);
}

namespace {

bool SameRect(const gdi::RECT& a, const gdi::RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The repaint marks left in the window since mark, a mark equal to the one before it dropped.
std::vector<gdi::RECT> marksSince(const gdi::SizedWindow& window, std::size_t mark)
{
    std::vector<gdi::RECT> marks;
    for (std::size_t i = mark; i < window.invalidated().size(); ++i)
        if (marks.empty() || !SameRect(marks.back(), window.invalidated()[i]))
            marks.push_back(window.invalidated()[i]);
    return marks;
}

} // namespace

// A drawing pass makes the viewport's repaint marks once where drawing the entities one at a time
// makes them again for every entity: the window must be left marked as that leaves it, mark by
// mark (a repeat dropped), with one viewport, two drawn in turn, lines and a text, two passes in a
// row (the second marks again) and a boundary moved between passes.
TEST_F(RenderTest, APassMarksTheWindowAsDrawingEachEntityDoes)
{
    struct Case {
        const char* what;
        double firstRight;   // the first viewport's right edge (fraction of the window)
        bool second;         // a second viewport over the rest of the window
    };
    const Case cases[] = {{"one viewport", 1.0, false}, {"one viewport, left half", 0.5, false},
                          {"two viewports", 0.5, true}, {"two viewports, unequal", 0.25, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TG_DATA_AREA* area = TG_CREATE_DATA_AREA();
        ASSERT_NE(area, nullptr);
        gdi::RecordingDevice dc;
        gdi::SizedWindow window{800, 600};
        area->screen->hdc = &dc;
        area->screen->hwnd = &window;
        TG_INIT_GRAPHICS(area->screen, 0);
        if (c.second) {
            TG_VPORT_TBL* v = TG_CREATE_VPORT_TBL();
            v->status = 1;
            TG_SET_VPORT_BDRY(c.firstRight, 0, 1, 1, v);
            LL_ADD_LIST_ITEM(area->vports, 1, v, TG_TBL_VPORT);
        }
        auto put = [&](TG_ENTITY* e) { TG_UPDATE_ENTITY_LIST(area, TG_ADD, 0, e); };
        auto lineOf = [&](double x1, double y1, double x2, double y2) {
            auto* d = TG_CREATE_LINE_ENT();
            TG_SET_LINE_ENT(x1, y1, 0, x2, y2, 0, d);
            put(entity(TG_LINE, d));
        };
        lineOf(1, 1, 5, 5);
        lineOf(2, 7, 9, 1);
        auto* t = tg_create_text();
        const TG_PNT_3D at{3.0, 3.0, 0.0};
        TG_SET_TEXT_ENT(&at, 0.5, "AB", 0.0, 1.0, 0.0, "STANDARD", 0, 0, 0, &at, t);
        put(entity(TG_TEXT, t));
        lineOf(4, 4, 11, 8);
        ASSERT_EQ(TG_SET_UP_SCREEN(area), 1);
        TG_SET_VPORT_BDRY(0, 0, c.firstRight, 1, area->screen->vports[0]);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first round" : "after the boundary moved");
            if (round == 1)
                TG_SET_VPORT_BDRY(0, 0.25, c.firstRight, 1, area->screen->vports[0]);
            std::size_t mark = window.invalidated().size();
            for (LL_ITEM* item = area->entities->head; item; item = item->next)
                TG_DRAW_ENTITY(area->screen, static_cast<TG_ENTITY*>(item->data));
            const std::vector<gdi::RECT> oneByOne = marksSince(window, mark);
            ASSERT_FALSE(oneByOne.empty());
            for (int pass = 0; pass < 2; ++pass) {
                SCOPED_TRACE(pass == 0 ? "pass" : "the pass after it");
                mark = window.invalidated().size();
                TG_DRAW_IT(area);
                const std::vector<gdi::RECT> inAPass = marksSince(window, mark);
                ASSERT_EQ(inAPass.size(), oneByOne.size());
                for (std::size_t i = 0; i < inAPass.size(); ++i)
                    EXPECT_TRUE(SameRect(inAPass[i], oneByOne[i])) << "mark " << i;
            }
        }
        // Outside a pass every viewport set-up marks its rectangle again.
        const std::size_t before = window.invalidated().size();
        TG_SET_VIEWPORT(area->screen, 0);
        TG_SET_VIEWPORT(area->screen, 0);
        EXPECT_EQ(window.invalidated().size(), before + 2);
        TG_PURGE_DATA_AREA(area);
    }
}
