/*
 * Draws dimension entities and checks the plain lines they break down into: extension lines,
 * dimension line, arrow barbs and the landing of a radius leader. A test fills in the definition
 * points, adds the entity, draws it with TG_DRAW_DIM_ENTITY and searches the recorded lines with
 * hasLine(). The search goes by position, so neither the drawing order nor additional lines matter
 * unless a test rules them out. The arrow and text box calculations are also checked directly,
 * without a device.
 */
#include "render_test_support.h"

#include "tg_text.h"

namespace {

// Matches a segment in either direction, with one pixel of slack on every coordinate to absorb
// rounding.
bool hasLine(const std::vector<LineCall>& lines, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    for (const LineCall& l : lines)
        if ((std::abs(l.x1 - x1) <= 1 && std::abs(l.y1 - y1) <= 1 && std::abs(l.x2 - x2) <= 1 && std::abs(l.y2 - y2) <= 1) ||
            (std::abs(l.x1 - x2) <= 1 && std::abs(l.y1 - y2) <= 1 && std::abs(l.x2 - x1) <= 1 && std::abs(l.y2 - y1) <= 1))
            return true;
    return false;
}

} // namespace

class RenderDimTest : public RenderTest {
protected:
    // p13 and p14 are the measured points and p10 fixes the height of the dimension line. Without
    // a text argument the entity's text stays as it was created.
    TG_ENTITY* linear(TG_PNT_3D p13, TG_PNT_3D p14, TG_PNT_3D p10, const char* text = nullptr)
    {
        auto* d = TG_CREATE_DIM_ENT();
        d->def[0] = p13;
        d->def[1] = p14;
        d->defpoint = p10;
        d->textmid = {(p13.x + p14.x) / 2, p10.y + 1.0, 0};   // clear of the dimension line
        d->dimtype = 0;
        if (text)
            d->text = tg_copy_text(text);
        return add(entity(TG_DIMENSION, d));
    }
};

TEST_F(RenderDimTest, HorizontalLinearDimension)
{
    TG_ENTITY* e = linear({1, 1, 0}, {11, 1, 0}, {11, 6, 0});
    ASSERT_EQ(TG_DRAW_DIM_ENTITY(g_, e), 0);
    auto lines = drawn(dc_);
    // Extension lines start eo beyond the measured point and run ex past the dimension line: here
    // from y = 1.0625 to y = 6.18.
    double eo = 0.0625, ex = 0.18;
    EXPECT_TRUE(hasLine(lines, devX(11), devY(1 + eo), devX(11), devY(6 + ex)));   // second extension line
    EXPECT_TRUE(hasLine(lines, devX(1), devY(1 + eo), devX(1), devY(6 + ex)));     // first extension line
    EXPECT_TRUE(hasLine(lines, devX(1), devY(6), devX(11), devY(6)));              // dimension line
    // Arrowheads pointing outwards: barbs 0.18 inside each end.
    EXPECT_TRUE(hasLine(lines, devX(11), devY(6), devX(11 - 0.18), devY(6 + 0.18 * 0.17633)));
    EXPECT_TRUE(hasLine(lines, devX(1), devY(6), devX(1 + 0.18), devY(6 + 0.18 * 0.17633)));
}

TEST_F(RenderDimTest, FirstPointOnTheFarSideKeepsItsSide)
{
    // P13 beyond P14: the dimension line runs from P10 to the right, not mirrored to the left.
    TG_ENTITY* e = linear({11, 1, 0}, {3, 1, 0}, {3, 6, 0});
    ASSERT_EQ(TG_DRAW_DIM_ENTITY(g_, e), 0);
    auto lines = drawn(dc_);
    EXPECT_TRUE(hasLine(lines, devX(3), devY(6), devX(11), devY(6)));
    // Mirroring the 8 units about P10 would end the line at 3 - 8 = -5.
    EXPECT_FALSE(hasLine(lines, devX(3), devY(6), devX(-5), devY(6)));
}

TEST_F(RenderDimTest, DimensionLineBreaksAroundTheText)
{
    // Marked as not loaded so that drawing has to load the font file copied on the next line; the
    // flag is checked again at the end.
    g_->font_loaded = 0;
    std::filesystem::copy_file(TG_FONT_FILE, data_.dir() / "txt.dsc");
    TG_ENTITY* e = linear({1, 1, 0}, {11, 1, 0}, {11, 6, 0}, "10");
    auto* d = static_cast<TG_DIM_ENT*>(e->data);
    // Only 0.05 below the dimension line at y = 6, so the text sits on the line and a gap is
    // needed when dimtad is 0.
    d->textmid = {6, 5.95, 0};
    const struct {
        int16_t tad;
        bool whole;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        dc_.clear();
        area_->header->dimtad = c.tad;
        ASSERT_EQ(TG_DRAW_DIM_ENTITY(g_, e), 0);
        auto lines = drawn(dc_);
        EXPECT_EQ(hasLine(lines, devX(1), devY(6), devX(11), devY(6)), c.whole) << c.tad;
        if (!c.whole) {
            // The gap reaches half the text length plus 0.09 to either side of the text's middle
            // at x = 6.
            double half = TG_TEXT_ULEN(g_, "10") / 2 + 0.09;
            EXPECT_TRUE(hasLine(lines, devX(11), devY(6), devX(6 + half), devY(6)));
            EXPECT_TRUE(hasLine(lines, devX(1), devY(6), devX(6 - half), devY(6)));
        }
    }
    EXPECT_EQ(g_->font_loaded, 1);   // the text went through the stroke font
    EXPECT_STREQ(d->text, "10");      // and the dimension keeps its text
}

TEST(RenderDimArrow, BarbsOfASizeOneArrow)
{
    TG_PNT_3D tip{2, 3, 4}, l, r;
    // At angle 0 the barbs lie one size behind the tip, at x = 2 - 1, and 0.17633 above and below
    // y = 3; z is taken from the tip.
    TG_GET_ARROW_HEAD(0.0, 1.0, &tip, &l, &r);
    EXPECT_NEAR(l.x, 1.0, 1e-12);
    EXPECT_NEAR(l.y, 3.17633, 1e-12);
    EXPECT_NEAR(r.y, 2.82367, 1e-12);
    EXPECT_DOUBLE_EQ(l.z, 4.0);
    TG_PNT_2D box[5];
    TG_BOX_TEXT(2.0, 0.5, 1.0, box);
    // The left side is -(2.0 / 2 + 0.5). The fifth point is not a repeat of the first corner: its
    // x is -2.0 / 2, without the 0.5.
    EXPECT_DOUBLE_EQ(box[0].x, -1.5);
    EXPECT_DOUBLE_EQ(box[2].y, 1.5);
    EXPECT_DOUBLE_EQ(box[4].x, -1.0);
}

TEST_F(RenderDimTest, RadiusLanding)
{
    const struct {
        double angle;
        double landing;
    } cases[] = {{45, 0.18}, {90, 0.0}, {135, -0.18}};
    for (const auto& c : cases) {
        dc_.clear();
        auto* d = TG_CREATE_DIM_ENT();
        d->defpoint = {6, 4.5, 0};
        double a = c.angle * TG_DEG_TO_RAD;
        d->def[2] = {6 + 2 * std::cos(a), 4.5 + 2 * std::sin(a), 0};
        d->leader = 0.5;
        d->dimtype = 4;
        TG_ENTITY* e = add(entity(TG_DIMENSION, d));
        TG_DRAW_DIM_ENTITY(g_, e);
        auto lines = drawn(dc_);
        // End of the leader, 0.5 up and 0.5 to the side the radius points to. The cosine of 90
        // degrees comes out as a tiny nonzero number, hence the 1e-7 band that counts as vertical.
        TG_PNT_3D k{d->def[2].x + (std::cos(a) > 1e-7 ? 0.5 : std::cos(a) < -1e-7 ? -0.5 : 0),
                    d->def[2].y + 0.5, 0};
        bool landed = hasLine(lines, devX(k.x), devY(k.y), devX(k.x + c.landing), devY(k.y));
        // At 90 degrees the search is for a line of no length at k, so the test also fails if an
        // empty landing is drawn there.
        EXPECT_EQ(landed, c.landing != 0.0) << c.angle;
        EXPECT_TRUE(hasLine(lines, devX(6), devY(4.5), devX(d->def[2].x), devY(d->def[2].y)));
    }
}
