#include "render_test_support.h"

#include <map>

#include "tg_text.h"

namespace {

// A font whose shape n strokes up by (n mod 127) + 1 units and back, then moves one unit right with
// the pen up: the height of its stroke tells which shape drew it.
void markerFont(const std::filesystem::path& p, int above)
{
    FontWriter f;
    f.shape(0, "MARKERS", above);
    const int shapes[] = {37, 48, 50, 52, 53, 65, 80, 92, 200, 256, 257, 258};
    for (int n : shapes) {
        f.shape(n, "M", above);
        int h = n % 127 + 1;
        f.command(5, {0});
        f.command(8, {0, 0});
        f.command(5, {1});
        f.command(8, {0, h});
        f.command(8, {0, 256 - h});
        f.command(5, {0});
        f.command(8, {1, 0});
    }
    f.save(p);
}

} // namespace

class RenderTextTest : public RenderTest {
protected:
    TG_ENTITY* text(const char* s, double height = 1.0, double x = 1.0, double y = 1.0)
    {
        auto* t = tg_create_text();
        TG_PNT_3D at{x, y, 0.0};
        TG_SET_TEXT_ENT(&at, height, s, 0.0, 1.0, 0.0, "STANDARD", 0, 0, 0, &at, t);
        return add(entity(TG_TEXT, t));
    }
    // The shapes drawn, read back from the heights of the up strokes (1 font unit = 1 world unit).
    std::vector<int> shapesDrawn()
    {
        std::vector<int> out;
        for (const LineCall& c : drawn(dc_))
            if (c.y2 < c.y1)
                out.push_back(static_cast<int>(std::lround((c.y1 - c.y2) * 9.0 / 600.0)));
        return out;
    }
};

TEST_F(RenderTextTest, LoadsRecordsIntoShapeLists)
{
    FontWriter f;
    f.command(2, {0, 4});   // before any shape: ignored
    f.shape(65, "A", 20);
    f.command(2, {0, 4});
    f.command(5, {1});
    f.shape(66, "lower b", 20);
    f.command(7, {});       // not stored
    f.command(12, {});
    f.shape(300, "BIG", 20);   // out of range: skipped with its commands
    f.command(5, {1});
    f.shape(67, "C", 20);
    f.command(5, {1});
    f.shape(67, "C2", 20);   // the second list replaces the first
    f.command(2, {1, 1});
    f.command(2, {2, 1});
    auto path = data_.dir() / "font.dsc";
    f.save(path, 30);
    LL_LIST* shapes[TG_MAX_SHAPES] = {};
    char* names[TG_MAX_SHAPES] = {};
    ASSERT_EQ(tg_load_shape_file(path.string().c_str(), shapes, names, 1), 0);
    ASSERT_NE(shapes[65], nullptr);
    EXPECT_EQ(shapes[65]->count, 3);
    EXPECT_EQ(shapes[65]->head->type, 0);
    EXPECT_EQ(static_cast<TG_SHAPE_HEADER*>(shapes[65]->head->data)->above, 20);
    EXPECT_EQ(shapes[65]->head->next->type, 2);
    EXPECT_STREQ(names[65], "A");
    EXPECT_EQ(names[66], nullptr);   // a lower-case letter: no name
    EXPECT_EQ(shapes[66]->count, 2);
    EXPECT_EQ(shapes[67]->count, 3);
    EXPECT_STREQ(names[67], "C2");
    EXPECT_EQ(shapes[0], nullptr);
    tg_free_shape_tables(shapes, names);
    EXPECT_EQ(tg_load_shape_file((data_.dir() / "missing.dsc").string().c_str(), shapes, names, 1), 1);
}

TEST_F(RenderTextTest, StrokeCommands)
{
    // Every command from the pen at (0, 0) with k = 0.5 (drawn through a font with shape 0 loaded).
    FontWriter f;
    f.shape(0, "F", 10);
    f.shape(1, "SUB", 10);
    f.command(8, {4, 2});
    f.save(data_.dir() / "txt.dsc");
    ASSERT_EQ(tg_load_text_font("txt.dsc", g_), 1);
    tg_init_text_font(g_);
    EXPECT_EQ(g_->font_above, 10);
    g_->size_scale = 0.5;
    g_->scale_factor = 1.0;
    g_->pen_state = 0;
    TG_PNT_3D pen{0, 0, 0};
    const uint8_t vec[] = {6, 2};
    tg_do_shape_command(g_, g_->shapes, &pen, 2, vec);
    EXPECT_DOUBLE_EQ(pen.x, -1.0);
    EXPECT_DOUBLE_EQ(pen.y, 1.0);

    const uint8_t push[] = {5}, pop[] = {6};
    pen = {1, 1, 0};
    tg_do_shape_command(g_, g_->shapes, &pen, 4, push);
    pen = {2, 2, 0};
    tg_do_shape_command(g_, g_->shapes, &pen, 4, push);
    pen = {7, 7, 0};
    tg_do_shape_command(g_, g_->shapes, &pen, 4, pop);
    EXPECT_DOUBLE_EQ(pen.x, 2.0);
    tg_do_shape_command(g_, g_->shapes, &pen, 4, pop);
    EXPECT_DOUBLE_EQ(pen.x, 1.0);

    tg_do_shape_command(g_, g_->shapes, &pen, 15, nullptr);   // skip the next command
    pen = {0, 0, 0};
    tg_do_shape_command(g_, g_->shapes, &pen, 2, vec);
    EXPECT_DOUBLE_EQ(pen.x, 0.0);

    const uint8_t times[] = {4, 3}, divide[] = {3, 3};
    tg_do_shape_command(g_, g_->shapes, &pen, 6, times);
    EXPECT_DOUBLE_EQ(g_->scale_factor, 3.0);
    tg_do_shape_command(g_, g_->shapes, &pen, 6, divide);
    EXPECT_DOUBLE_EQ(g_->scale_factor, 1.0);

    const uint8_t sub[] = {1};
    tg_do_shape_command(g_, g_->shapes, &pen, 11, sub);
    EXPECT_DOUBLE_EQ(pen.x, 2.0);
    EXPECT_DOUBLE_EQ(pen.y, 1.0);

    // An octant arc: radius 4 units (2 drawing units) from octant 0 through two octants
    // counter-clockwise ends a quarter circle on: from (0, 0) to (-2, 2).
    pen = {0, 0, 0};
    const uint8_t octant[] = {4, 0, 2, 0};
    g_->pen_state = 1;
    dc_.clear();
    tg_do_shape_command(g_, g_->shapes, &pen, 1, octant);
    EXPECT_NEAR(pen.x, -2.0, 1e-9);
    EXPECT_NEAR(pen.y, 2.0, 1e-9);
    EXPECT_EQ(dc_.calls(gdi::RecordingDevice::Op::LineTo).size(), 8u);

    // A bulge arc of a half circle: from (0, 0) to (4, 0) by offsets of 8 units, bulge 4 units.
    pen = {0, 0, 0};
    const uint8_t bulge[] = {8, 0, 4};
    tg_do_shape_command(g_, g_->shapes, &pen, 9, bulge);
    EXPECT_DOUBLE_EQ(pen.x, 4.0);
}

TEST_F(RenderTextTest, GlyphScaleAndSpecialSequences)
{
    markerFont(data_.dir() / "txt.dsc", 20);
    TG_ENTITY* t = text("45%%d", 2.5);
    EXPECT_EQ(tg_draw_text(g_, t), 0);
    EXPECT_DOUBLE_EQ(g_->size_scale, 0.125);
    auto* d = static_cast<TG_TEXT_ENT*>(t->data);
    d->width = 2.0;
    tg_draw_text(g_, t);
    EXPECT_DOUBLE_EQ(g_->size_scale * g_->scale_factor, 0.25);

    // Marker font at one unit per text height unit: heights name the shapes.
    markerFont(data_.dir() / "txt.dsc", 1);
    g_->font_loaded = 0;
    const struct {
        const char* text;
        std::vector<int> shapes;
    } cases[] = {
        {"45%%d", {53, 54, 3}},            // 52, 53, 256
        {"50%%", {54, 49, 38, 38}},        // 53, 48, 37, 37
        {"%%p%%c", {4, 5}},                // 257, 258
        {"\xc8", {74}},                    // byte 200 selects shape 200
        {"A\\P", {66, 93, 81}},            // no wrap width: drawn as characters
    };
    for (const auto& c : cases) {
        dc_.clear();
        d->width = 1.0;
        d->height = 1.0;
        tg_replace_text(&d->text, c.text);
        ASSERT_EQ(tg_draw_text(g_, t), 0);
        EXPECT_EQ(shapesDrawn(), c.shapes) << c.text;
    }
}

TEST_F(RenderTextTest, WrapStartsNewLines)
{
    markerFont(data_.dir() / "txt.dsc", 1);
    TG_ENTITY* t = text("A\\PA", 1.0, 1.0, 8.0);
    static_cast<TG_TEXT_ENT*>(t->data)->box_width = 10.0;
    ASSERT_EQ(tg_draw_text(g_, t), 0);
    auto strokes = drawn(dc_);
    ASSERT_EQ(strokes.size(), 4u);   // up and down for each A
    EXPECT_EQ(strokes[0].x1, strokes[2].x1);   // both lines start at the same x
    EXPECT_NEAR(strokes[2].y1 - strokes[0].y1, 1.25 * 600.0 / 9.0, 1.0);
}

TEST_F(RenderTextTest, MissingFontIsRetried)
{
    TG_ENTITY* t = text("A");
    EXPECT_EQ(tg_draw_text(g_, t), 4);
    EXPECT_EQ(g_->font_loaded, 0);
    // A font without shape 0 does not count as loaded either.
    FontWriter f;
    f.shape(65, "A", 10);
    f.save(data_.dir() / "txt.dsc");
    EXPECT_EQ(tg_draw_text(g_, t), 4);
    std::filesystem::copy_file(TG_FONT_FILE, data_.dir() / "txt.dsc",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(tg_draw_text(g_, t), 0);
    EXPECT_EQ(g_->font_loaded, 1);
    EXPECT_EQ(g_->font_above, 21);
    EXPECT_FALSE(drawn(dc_).empty());

    // A frozen layer: 0 and no load.
    TG_DATA_AREA* other = TG_CREATE_DATA_AREA();
    TG_LAYER_TBL* layer0 = other->screen->layers[0];
    layer0->flags = 1;
    auto* d = tg_create_text();
    TG_ENTITY* e = entity(TG_TEXT, d);
    EXPECT_EQ(tg_draw_text(other->screen, e), 0);
    EXPECT_EQ(other->screen->font_loaded, 0);
    TG_PURGE_ENTITY(e);
    TG_PURGE_DATA_AREA(other);
}

TEST_F(RenderTextTest, RotationObliqueAndMirrors)
{
    markerFont(data_.dir() / "txt.dsc", 1);
    TG_ENTITY* t = text("A", 1.0, 6.0, 4.0);
    auto* d = static_cast<TG_TEXT_ENT*>(t->data);
    // The up stroke of A (66 units) turned by the rotation; negative angles turn too.
    const struct {
        double rotation, oblique;
        int16_t generation;
        double dx, dy;   // direction of the up stroke on the screen (y upward)
    } cases[] = {
        {0, 0, 0, 0, 1},
        {90, 0, 0, -1, 0},
        {-90, 0, 0, 1, 0},
        {0, 0, 4, 0, -1},                                 // upside down
        {0, 45, 0, 1, 1},                                 // shear tan 45
        {0, -45, 0, -1, 1},                               // and its negative
    };
    for (const auto& c : cases) {
        dc_.clear();
        d->rotation = c.rotation;
        d->oblique = c.oblique;
        d->generation = c.generation;
        ASSERT_EQ(tg_draw_text(g_, t), 0);
        auto s = drawn(dc_);
        ASSERT_FALSE(s.empty());
        double len = std::hypot(c.dx, c.dy);
        double ex = c.dx / len, ey = c.dy / len;
        double sx = s[0].x2 - s[0].x1, sy = -(s[0].y2 - s[0].y1);
        double sl = std::hypot(sx, sy);
        EXPECT_NEAR(sx / sl, ex, 0.02) << c.rotation << " " << c.oblique;
        EXPECT_NEAR(sy / sl, ey, 0.02) << c.rotation << " " << c.oblique;
        EXPECT_EQ(g_->text_matrix_on, 0);
    }
}

TEST_F(RenderTextTest, CentredTextAndShapes)
{
    markerFont(data_.dir() / "txt.dsc", 1);
    TG_ENTITY* t = text("AA", 1.0, 6.0, 4.0);
    auto* d = static_cast<TG_TEXT_ENT*>(t->data);
    d->hjust = 1;
    ASSERT_EQ(tg_draw_text(g_, t), 0);
    auto s = drawn(dc_);
    ASSERT_FALSE(s.empty());
    // Starts L / 2 left of the insertion point (L = 2 × $DIMTXT).
    EXPECT_NEAR(s[0].x1, devX(6.0 - 0.18), 1);

    auto* shape = TG_CREATE_SHAPE_ENT();
    shape->insert = {2, 2, 0};
    shape->size = 0.01;
    shape->name = tg_copy_text("M");
    TG_ENTITY* se = add(entity(TG_SHAPE, shape));
    dc_.clear();
    EXPECT_EQ(TG_DRAW_SHAPE_ENTITY(g_, se), 0);
    EXPECT_FALSE(drawn(dc_).empty());
    tg_replace_text(&shape->name, "NONE");
    EXPECT_EQ(TG_DRAW_SHAPE_ENTITY(g_, se), 5);
    EXPECT_EQ(TG_DRAW_SHAPE_ENTITY(nullptr, se), 3);
    EXPECT_EQ(TG_DRAW_SHAPE_ENTITY(g_, nullptr), 2);
}
