/*
 * Draws lines, points, moves and filled polygons into a recording device context and compares the
 * recorded calls with expected pixels. The tests share the fixture's graphics state g_: they set a
 * line style, scale, viewport or text matrix on it, draw, then read the calls back from dc_.
 * lineCalls() includes the gaps of a pattern, while drawn() leaves them out. Calls pile up in dc_,
 * so a test that draws again clears it first, or the counts would add up.
 */
#include "render_test_support.h"

namespace {

// The patterned segment from (1, 1) along x of the given length, in world units per call.
struct PatternCase {
    double length;
    double ltscale;
    // Gaps count too: a patterned line gives three calls per repetition, a solid one a single
    // call.
    int calls;
};

} // namespace

TEST_F(RenderTest, DashedSegmentOfLengthThree)
{
    TG_SET_CURRENT_LINESTYLE(g_, "DASHED");
    TG_PNT_3D a{1.0, 1.0, 0.0}, b{4.0, 1.0, 0.0};
    TG_DRAW_LINE_PAT(g_, &a, &b);
    std::vector<LineCall> calls = lineCalls(dc_);
    // One repetition of 0.75 is half dash, gap, half dash, so 3 / 0.75 = 4 repetitions make 12
    // calls, and the middle call of each three is the gap with mode 0.
    ASSERT_EQ(calls.size(), 12u);
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].mode, i % 3 == 1 ? 0 : 1) << i;
    // A half dash at each end; the last element ends at B.
    EXPECT_EQ(calls[0].x1, devX(1.0));
    EXPECT_EQ(calls[0].x2, devX(1.25));
    EXPECT_EQ(calls[11].x2, devX(4.0));
    EXPECT_EQ(calls[1].x2, devX(1.5));   // the gap
}

TEST_F(RenderTest, PatternRepetitionsFitTheSegment)
{
    TG_SET_CURRENT_LINESTYLE(g_, "DASHED");
    // 3.6 holds four patterns and 0.6 more, so it gets five of 0.72; 3.3 leaves 0.3 and gets four
    // of 0.825.
    const PatternCase cases[] = {
        {3.6, 1.0, 15},   // remainder 0.6: one repetition more, compressed
        {3.3, 1.0, 12},   // remainder 0.3: four repetitions stretched
        {0.5, 1.0, 1},    // shorter than one pattern: solid
        {3.0, 0.0, 12},   // no scale counts as 1
        {3.0, -2.0, 12},
        {3.0, 2.0, 6},    // dashes and gaps doubled
    };
    for (const PatternCase& c : cases) {
        dc_.clear();
        area_->header->ltscale = c.ltscale;
        TG_PNT_3D a{1.0, 1.0, 0.0}, b{1.0 + c.length, 1.0, 0.0};
        TG_DRAW_LINE_PAT(g_, &a, &b);
        auto calls = lineCalls(dc_);
        EXPECT_EQ(calls.size(), static_cast<size_t>(c.calls)) << c.length << " " << c.ltscale;
        if (!calls.empty()) {
            EXPECT_NEAR(calls.back().x2, devX(1.0 + c.length), 1) << c.length;
        }
    }
}

TEST_F(RenderTest, DegeneratePatternsDrawSolid)
{
    TG_SET_CURRENT_LINESTYLE(g_, "DASHED");
    const double lengths[] = {0.0, 1e-9, -0.75};
    for (double p : lengths) {
        dc_.clear();
        // Overwritten after the style is set, because choosing a style sets the pattern length
        // itself. Laid out literally, 1e-9 would mean 8e9 repetitions on this line of 8 units.
        g_->pattern_length = p;
        TG_PNT_3D a{1.0, 1.0, 0.0}, b{9.0, 1.0, 0.0};
        TG_DRAW_LINE_PAT(g_, &a, &b);
        EXPECT_EQ(drawn(dc_).size(), 1u) << p;
    }
}

TEST_F(RenderTest, SingleViewportSelectorAndStatus)
{
    // Three viewports side by side.
    for (int i = 1; i < 3; ++i) {
        TG_VPORT_TBL* v = TG_CREATE_VPORT_TBL();
        v->status = 1;
        ASSERT_GE(TG_UPDATE_VPORT_TABLE(area_, TG_ADD, 0, v), 0);
    }
    ASSERT_EQ(g_->vport_count, 3);
    for (int i = 0; i < 3; ++i) {
        TG_SET_VPORT_BDRY(i / 3.0, 0, (i + 1) / 3.0, 1, g_->vports[i]);
        tg_refresh_vport_view(g_, static_cast<int16_t>(i));
    }
    TG_PNT_3D a{1.0, 1.0, 0.0}, b{2.0, 2.0, 0.0};
    TG_DRAW_LINE_SOLID(g_, &a, &b);
    EXPECT_EQ(drawn(dc_).size(), 3u);
    dc_.clear();
    // The value is an index: 1 picks vports[1], whose middle third of 800 pixels runs from about
    // 266.7 to 533.3.
    g_->single_vport = 1;
    TG_DRAW_LINE_SOLID(g_, &a, &b);
    auto one = drawn(dc_);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_GE(one[0].x1, 266);
    EXPECT_LE(one[0].x2, 534);
    dc_.clear();
    // A selected viewport still has to be switched on; with status 0 nothing is drawn, and no
    // other viewport steps in.
    g_->vports[1]->status = 0;
    TG_DRAW_LINE_SOLID(g_, &a, &b);
    EXPECT_TRUE(drawn(dc_).empty());
}

TEST_F(RenderTest, TextMatrixAppliesToStrokesNotToFills)
{
    // Starting from the identity leaves the shift of 100 as the matrix's whole effect, so x = 10
    // becomes 110.
    TG_GETIDMATRIX2D(&g_->text_matrix);
    TG_TRANSLATEMATRIX2D(100.0, 0.0, &g_->text_matrix);
    g_->text_matrix_on = 1;
    TG_MOVE_TO(g_, 10.0, 10.0);
    TG_DRAW_PNT(g_, 10.0, 10.0, 1);
    TG_PNT_2D square[4] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    TG_FILL_POLY(g_, square, 4, 1);
    g_->text_matrix_on = 0;

    auto moves = dc_.calls(gdi::RecordingDevice::Op::MoveTo);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].points[0].x, 110);
    auto pixels = dc_.calls(gdi::RecordingDevice::Op::SetPixel);
    ASSERT_EQ(pixels.size(), 1u);
    EXPECT_EQ(pixels[0].points[0].x, 110);
    EXPECT_EQ(pixels[0].color, gdi::RGB(255, 0, 0));
    auto polys = dc_.calls(gdi::RecordingDevice::Op::Polygon);
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys[0].points[0].x, 10);
    EXPECT_EQ(polys[0].fillMode, gdi::ALTERNATE);
    EXPECT_EQ(polys[0].brush.color, g_->colors[g_->current_color]);
    EXPECT_EQ(dc_.brush().color, gdi::RGB(255, 255, 255));   // the previous brush is back
}
