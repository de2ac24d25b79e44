#include "render_test_support.h"
#include "tg/tg_dxf.h"
#include "tg/tg_services.h"

#include <functional>

namespace {

struct RgbCase {
    int16_t color;
    float r, g, b;
};

} // namespace

TEST(RenderColor, HueCircleAndFixedColours)
{
    const RgbCase cases[] = {{0, 0, 0, 0},      {1, 1, 0, 0},    {7, 1, 1, 1},       {10, 1, 0, 0},
                             {30, 1, 0.5f, 0},  {90, 0, 1, 0},   {170, 0, 0, 1},     {11, 1, 0.5125f, 0.5f},
                             {250, 1, 0.5f, 0.35f}, {255, 1, 0.5f, 0.35f}, {5, 0, 0, 1}};
    for (const RgbCase& c : cases) {
        float r = -1, g = -1, b = -1;
        TG_GET_RGB_COLOR(c.color, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-6) << c.color;
        EXPECT_NEAR(g, c.g, 1e-6) << c.color;
        EXPECT_NEAR(b, c.b, 1e-6) << c.color;
    }
    const int16_t dos[][2] = {{1, 4}, {2, 14}, {7, 15}, {15, 7}, {0, 0}, {16, 16}, {200, 200}};
    for (const auto& d : dos)
        EXPECT_EQ(TG_GET_DOS_COLOR(d[0]), d[1]);
}

TEST(RenderColor, InitGraphicsAspectAndTable)
{
    const struct {
        int16_t mode;
        double aspect;
    } modes[] = {{9, 0.75}, {0, 1.0}, {1, 0.4167}, {3, 1.0}, {6, 0.45}, {11, 0.775}, {12, 1.0}, {99, 1.0}};
    for (const auto& m : modes) {
        TG_SCRN_GLB* g = TG_CREATE_SCRN_GLB();
        TG_INIT_GRAPHICS(g, m.mode);
        EXPECT_DOUBLE_EQ(g->aspect, m.aspect) << m.mode;
        EXPECT_EQ(g->pens_on, 1);
        TG_INIT_GRAPHICS(g, 0);   // a second call changes nothing
        EXPECT_DOUBLE_EQ(g->aspect, m.aspect);
        // Entry 30: red 255, green 127, blue 0.
        EXPECT_EQ(g->colors[30], gdi::RGB(255, 127, 0));
        EXPECT_EQ(g->colors[7], gdi::RGB(255, 255, 255));
        TG_PURGE_SCRN_GLB(g);
    }
    // A light background exchanges colours 0 and 7.
    TG_SCRN_GLB* g = TG_CREATE_SCRN_GLB();
    g->background = 7;
    TG_INIT_GRAPHICS(g, 0);
    EXPECT_EQ(g->colors[7], gdi::RGB(0, 0, 0));
    EXPECT_EQ(g->colors[0], gdi::RGB(255, 255, 255));
    TG_PURGE_SCRN_GLB(g);
}

TEST(RenderColor, NewRecordDefaults)
{
    TG_SCRN_GLB* g = TG_CREATE_SCRN_GLB();
    EXPECT_EQ(g->current_color, 7);
    EXPECT_EQ(TG_SET_CONIC_CHORDS(g, 8), 64);
    EXPECT_EQ(g->chords, 8);
    TG_PURGE_SCRN_GLB(g);
}

TEST_F(RenderTest, PurgeSelectsTheReplacedPenBackAndDeletesTheCurrentOne)
{
    const gdi::Pen original = dc_.pen();
    tg_create_pen(g_, 1);
    ASSERT_NE(g_->pen, nullptr);
    ASSERT_NE(dc_.pen(), original);
    dc_.clear();

    // Purging the data area purges its screen globals: the device gets its own pen back.
    TG_PURGE_DATA_AREA(area_);
    area_ = nullptr;
    EXPECT_EQ(dc_.calls(gdi::RecordingDevice::Op::Select).size(), 1u);
    EXPECT_EQ(dc_.pen(), original);
    EXPECT_EQ(TG_PURGE_SCRN_GLB(nullptr), 0);
}

TEST_F(RenderTest, CurrentColourResolution)
{
    TG_LAYER_TBL* red = TG_CREATE_LAYER_TBL();
    TG_SET_LAYER_TBL("RED", 0, 1, "CONTINUOUS", red);
    int16_t slot = TG_UPDATE_LAYER_TABLE(area_, TG_ADD, 0, red);
    TG_SET_CURRENT_LAYER(g_, "RED");
    EXPECT_EQ(g_->current_layer, slot);

    TG_SET_CURRENT_COLOR(g_, 256);   // by layer
    EXPECT_EQ(g_->current_color, 1);
    ASSERT_TRUE(gdi::PenOf(g_->pen).has_value());
    EXPECT_EQ(gdi::PenOf(g_->pen)->color, gdi::RGB(255, 0, 0));
    EXPECT_EQ(dc_.pen().color, gdi::RGB(255, 0, 0));   // selected into the device

    TG_SET_CURRENT_COLOR(g_, 0);   // by block, outside a block
    EXPECT_EQ(g_->current_color, 0);
    EXPECT_EQ(g_->block_color_set, 1);

    TG_SET_CURRENT_COLOR(g_, 3);
    g_->inside_block = 1;
    TG_SET_CURRENT_COLOR(g_, 0);   // inside a block, not nested: unchanged
    EXPECT_EQ(g_->current_color, 3);
    g_->nested_insert = 1;
    g_->block_color = 5;
    TG_SET_CURRENT_COLOR(g_, 0);
    EXPECT_EQ(g_->current_color, 5);
    g_->inside_block = g_->nested_insert = 0;

    g_->color_override = 4;
    TG_SET_CURRENT_COLOR(g_, 1);
    EXPECT_EQ(g_->current_color, 4);
    g_->color_override = 256;

    // A layer switched off carries a negative colour: the pen takes its colour, nothing out of range.
    red->color = -1;
    TG_SET_CURRENT_COLOR(g_, 256);
    EXPECT_EQ(gdi::PenOf(g_->pen)->color, gdi::RGB(255, 0, 0));
}

// A colour set again keeps the pen it has, selected once more, where a new pen would only be made
// in the same colour; whatever happened to the device meanwhile (another pen selected into it,
// another device context, the colour table changed under the number), the device draws in the
// colour asked, and the purge still gives the device back the pen it had first.
TEST_F(RenderTest, AColourSetAgainKeepsItsPenAndTheDeviceDrawsInIt)
{
    const gdi::Pen original = dc_.pen();
    TG_SET_CURRENT_COLOR(g_, 1);
    const TG_HANDLE first = g_->pen;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dc_.pen().color, gdi::RGB(255, 0, 0));
    TG_SET_CURRENT_COLOR(g_, 1);
    EXPECT_EQ(g_->pen, first);
    EXPECT_EQ(dc_.pen().color, gdi::RGB(255, 0, 0));

    // Another pen selected into the device since: the kernel's goes back in.
    gdi::HPEN foreign = gdi::CreatePen(gdi::PS_SOLID, 1, gdi::RGB(1, 2, 3));
    gdi::SelectObject(&dc_, foreign);
    TG_SET_CURRENT_COLOR(g_, 1);
    EXPECT_EQ(dc_.pen().color, gdi::RGB(255, 0, 0));

    // Another device context: it gets the pen too.
    gdi::RecordingDevice other;
    g_->hdc = &other;
    TG_SET_CURRENT_COLOR(g_, 1);
    EXPECT_EQ(other.pen().color, gdi::RGB(255, 0, 0));
    g_->hdc = &dc_;

    // The same number in another colour of the table, and another number: a new pen.
    g_->colors[1] = gdi::RGB(10, 20, 30);
    TG_SET_CURRENT_COLOR(g_, 1);
    EXPECT_EQ(dc_.pen().color, gdi::RGB(10, 20, 30));
    TG_SET_CURRENT_COLOR(g_, 3);
    EXPECT_EQ(dc_.pen().color, gdi::PenOf(g_->pen)->color);
    EXPECT_NE(dc_.pen().color, gdi::RGB(10, 20, 30));

    TG_PURGE_DATA_AREA(area_);
    area_ = nullptr;
    EXPECT_EQ(dc_.pen(), original);
    gdi::DeleteObject(foreign);
}

TEST_F(RenderTest, LinetypePatternsAndNames)
{
    TG_SET_CURRENT_LINESTYLE(g_, "DASHED");
    EXPECT_EQ(g_->current_ltype, 7);
    ASSERT_EQ(g_->pattern_count, 3);
    const double lengths[] = {0.25, 0.25, 0.25};
    const int16_t flags[] = {1, 0, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(g_->element_lengths[i], lengths[i]);
        EXPECT_EQ(g_->pen_flags[i], flags[i]);
    }
    EXPECT_DOUBLE_EQ(g_->pattern_length, 0.75);
    EXPECT_STREQ(TG_SET_CURRENT_LINESTYLE(g_, "DASHED"), "DASHED");
    EXPECT_EQ(g_->current_ltype, 7);

    EXPECT_STREQ(TG_SET_CURRENT_LINESTYLE(g_, "BYBLOCK"), "DASHED");
    EXPECT_EQ(g_->current_ltype, 0);
    TG_SET_CURRENT_LINESTYLE(g_, "BORDER");
    EXPECT_EQ(g_->pattern_count, 7);   // six dashes and the closing half
    EXPECT_DOUBLE_EQ(g_->element_lengths[6], 0.25);
    EXPECT_EQ(TG_SET_CURRENT_LINESTYLE(g_, nullptr), nullptr);
    EXPECT_EQ(g_->current_ltype, 0);
    TG_SET_CURRENT_LINESTYLE(g_, "BYLAYER");   // layer 0: CONTINUOUS
    EXPECT_EQ(g_->current_ltype, 0);
}

TEST_F(RenderTest, TextLengthAndLayerState)
{
    EXPECT_DOUBLE_EQ(TG_TEXT_ULEN(g_, "I."), 0.18);
    EXPECT_DOUBLE_EQ(TG_TEXT_ULEN(g_, ""), 0.0);
    EXPECT_NEAR(TG_TEXT_ULEN(g_, "A W"), (1.0 + 1.45 + 1.3) * 0.18, 1e-12);

    TG_LAYER_TBL* frozen = TG_CREATE_LAYER_TBL();
    TG_SET_LAYER_TBL("FROZEN", 1, 2, "CONTINUOUS", frozen);
    TG_UPDATE_LAYER_TABLE(area_, TG_ADD, 0, frozen);
    TG_ENTITY* a = entity(TG_LINE, TG_CREATE_LINE_ENT(), "FROZEN");
    TG_ENTITY* b = entity(TG_LINE, TG_CREATE_LINE_ENT(), "NOWHERE");
    TG_ENTITY* c = entity(TG_LINE, TG_CREATE_LINE_ENT(), "0");
    EXPECT_EQ(TG_LAYER_THAWED(g_, a), 0);
    EXPECT_EQ(TG_LAYER_THAWED(g_, b), 0);
    EXPECT_EQ(TG_LAYER_THAWED(g_, c), 1);
    TG_PURGE_ENTITY(a);
    TG_PURGE_ENTITY(b);
    TG_PURGE_ENTITY(c);
}

namespace {

// The layer state a walk over the slots below the count gives: -1 not found, else the first slot
// of the name.
int walkedSlot(const TG_SCRN_GLB* g, const char* name)
{
    for (int i = 0; i < g->layer_count && i < TG_MAX_LAYERS; ++i)
        if (g->layers[i] && g->layers[i]->name && std::strcmp(g->layers[i]->name, name) == 0)
            return i;
    return -1;
}

TG_LAYER_TBL* layerRecord(const char* name, int16_t flags)
{
    TG_LAYER_TBL* l = TG_CREATE_LAYER_TBL();
    TG_SET_LAYER_TBL(name, flags, 1, "CONTINUOUS", l);
    return l;
}

} // namespace

// Layers are asked for by name on every entity drawn; the answers must follow the slot table through
// every later change: names added, removed, replaced and renamed, a name twice (the first slot
// decides), and another data area changing its own table in between. An entity keeps the slot it
// was last given: that note must follow its own layer text being replaced (set anew or read from
// a drawing file) and must not answer for another screen record asking about the same entity.
TEST_F(RenderTest, LayerLookUpFollowsTheTableThroughChanges)
{
    TG_DATA_AREA* other = TG_CREATE_DATA_AREA();
    ASSERT_NE(other, nullptr);
    const char* names[] = {"0", "A", "B", "C", "D", "NOWHERE"};
    std::vector<TG_ENTITY*> entities;
    for (const char* name : names)
        entities.push_back(entity(TG_LINE, TG_CREATE_LINE_ENT(), name));
    // Gives entity k the layer name through the entity setter, as a rebuild does.
    auto relayer = [&](std::size_t k, const char* name) {
        TG_SET_ENTITY(TG_LINE, nullptr, name, "BYLAYER", 0.0, 0.0, 256, 0, 0.0, 0.0, 1.0, nullptr, nullptr,
                      entities[k]->data, entities[k]);
        names[k] = name;
    };

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    int16_t secondA = -1;
    const Step steps[] = {
        {"nothing yet", [] {}},
        {"A thawed added", [&] { TG_UPDATE_LAYER_TABLE(area_, TG_ADD, 0, layerRecord("A", 0)); }},
        {"B frozen added", [&] { TG_UPDATE_LAYER_TABLE(area_, TG_ADD, 0, layerRecord("B", 1)); }},
        {"a second A, frozen", [&] { secondA = TG_UPDATE_LAYER_TABLE(area_, TG_ADD, 0, layerRecord("A", 1)); }},
        {"the first A deleted", [&] { TG_UPDATE_LAYER_TABLE(area_, TG_DELETE, 1, nullptr); }},
        {"C into the freed slot", [&] { TG_UPDATE_LAYER_TABLE(area_, TG_ADD, 0, layerRecord("C", 0)); }},
        {"B renamed D in place", [&] { TG_SET_LAYER_TBL("D", 0, 3, "CONTINUOUS", g_->layers[2]); }},
        {"C renamed A, before the second A", [&] { TG_SET_LAYER_TBL("A", 0, 3, "CONTINUOUS", g_->layers[1]); }},
        {"the other area adds and deletes",
         [&] {
             TG_UPDATE_LAYER_TABLE(other, TG_ADD, 0, layerRecord("B", 0));
             TG_UPDATE_LAYER_TABLE(other, TG_DELETE, 1, nullptr);
         }},
        {"the second A replaced by B", [&] { TG_UPDATE_LAYER_TABLE(area_, TG_MODIFY, secondA, layerRecord("B", 0)); }},
        {"layer 0 frozen through its record", [&] { g_->layers[0]->flags = 1; }},
        {"the entity on A moved to the frozen B", [&] { relayer(1, "B"); }},
        {"the entity on NOWHERE moved to D", [&] { relayer(5, "D"); }},
        {"the entity on D reads layer 0 from a drawing file",
         [&] {
             TG_DXFI_GET_B_GROUPS(entities[4], 8, "0");
             names[4] = "0";
         }},
        {"the other area takes a frozen D", [&] { TG_UPDATE_LAYER_TABLE(other, TG_ADD, 0, layerRecord("D", 1)); }},
    };
    for (const Step& step : steps) {
        step.change();
        for (std::size_t k = 0; k < entities.size(); ++k) {
            const int slot = walkedSlot(g_, names[k]);
            const int thawed = slot >= 0 && g_->layers[slot]->flags == 0 ? 1 : 0;
            EXPECT_EQ(TG_LAYER_THAWED(g_, entities[k]), thawed) << step.what << ", layer " << names[k];
            // The same entity asked about by the other screen record, then by this one again.
            const int otherSlot = walkedSlot(other->screen, names[k]);
            const int otherThawed = otherSlot >= 0 && other->screen->layers[otherSlot]->flags == 0 ? 1 : 0;
            EXPECT_EQ(TG_LAYER_THAWED(other->screen, entities[k]), otherThawed)
                << step.what << ", layer " << names[k] << " in the other area";
            EXPECT_EQ(TG_LAYER_THAWED(g_, entities[k]), thawed) << step.what << ", layer " << names[k] << " again";
            g_->current_layer = 99;
            TG_SET_CURRENT_LAYER(g_, names[k]);
            EXPECT_EQ(g_->current_layer, slot >= 0 ? slot : 99) << step.what << ", layer " << names[k];
            // Drawn, a thawed entity leaves its layer current as setting it by name does; a frozen
            // one is passed over and changes nothing.
            g_->current_layer = 99;
            TG_DRAW_ENTITY(g_, entities[k]);
            EXPECT_EQ(g_->current_layer, thawed ? slot : 99) << step.what << ", layer " << names[k] << " drawn";
        }
    }
    g_->current_layer = 0;
    for (TG_ENTITY* e : entities)
        TG_PURGE_ENTITY(e);
    TG_PURGE_DATA_AREA(other);
}

namespace {

// The line calls of the area's entities drawn one at a time, from the head of its list, as a
// drawing pass draws them but without its noted layer linetypes.
std::vector<LineCall> drawnOneByOne(TG_DATA_AREA* area, gdi::RecordingDevice& dc)
{
    dc.clear();
    TG_SET_CURRENT_LINESTYLE(area->screen, nullptr);
    for (LL_ITEM* item = area->entities->head; item; item = item->next)
        TG_DRAW_ENTITY(area->screen, static_cast<TG_ENTITY*>(item->data));
    return drawn(dc);
}

std::vector<LineCall> drawnInOnePass(TG_DATA_AREA* area, gdi::RecordingDevice& dc)
{
    dc.clear();
    TG_SET_CURRENT_LINESTYLE(area->screen, nullptr);
    TG_DRAW_IT(area);
    return drawn(dc);
}

} // namespace

// A drawing pass looks up each layer's BYLAYER linetype once: the lines must be dashed as a
// look-up for every entity dashes them, through layers of patterned, solid and unknown linetypes,
// entities of their own linetype in between (another pattern loaded, then the layer's again), and
// the tables changed between passes (a layer given another linetype, a linetype given other
// dashes, a drawing's own linetype entered over a predefined one of the same name).
TEST_F(RenderTest, APassDashesEveryLayersLinesAsALookUpForEachLineDoes)
{
    struct Layer {
        const char* name;
        const char* ltype;
    };
    const Layer layers[] = {{"DASH", "DASHED"}, {"SOLID", "CONTINUOUS"}, {"BORDERS", "BORDER"}, {"ODD", "NOSUCH"}};
    for (const Layer& l : layers) {
        TG_LAYER_TBL* record = TG_CREATE_LAYER_TBL();
        TG_SET_LAYER_TBL(l.name, 0, 1, l.ltype, record);
        TG_UPDATE_LAYER_TABLE(area_, TG_ADD, 0, record);
    }
    struct Line {
        const char* layer;
        const char* ltype;
    };
    const Line lines[] = {{"DASH", "BYLAYER"},  {"DASH", "BYLAYER"},    {"BORDERS", "BYLAYER"}, {"DASH", "BYLAYER"},
                          {"DASH", "DASHDOT"},  {"DASH", "BYLAYER"},    {"SOLID", "BYLAYER"},   {"DASH", "BYLAYER"},
                          {"ODD", "BYLAYER"},   {"DASH", "BYLAYER"},    {"0", "BYLAYER"},       {"BORDERS", "BYLAYER"},
                          {"DASH", "CENTER"},   {"BORDERS", "BYLAYER"}, {"DASH", nullptr},      {"DASH", "BYLAYER"}};
    double y = 0.5;
    for (const Line& l : lines) {
        auto* d = TG_CREATE_LINE_ENT();
        TG_SET_LINE_ENT(0.5, y, 0, 11.5, y + 0.25, 0, d);
        TG_ENTITY* e = TG_CREATE_ENTITY();
        TG_SET_ENTITY(TG_LINE, nullptr, l.layer, l.ltype, 0.0, 0.0, 256, 0, 0.0, 0.0, 1.0, nullptr, nullptr, d, e);
        add(e);
        y += 0.5;
    }
    auto layerNamed = [&](const char* name) {
        for (int i = 0; i < g_->layer_count; ++i)
            if (g_->layers[i] && std::strcmp(g_->layers[i]->name, name) == 0)
                return g_->layers[i];
        return static_cast<TG_LAYER_TBL*>(nullptr);
    };
    auto dashList = [](double dash, double gap) {
        LL_LIST* dashes = LL_CREATE_LIST();
        for (double v : {dash, gap}) {
            double* d = TG_CREATE_RNUMBER();
            *d = v;
            LL_ADD_LIST_ITEM(dashes, 1, d, TG_TYPE_RNUMBER);
        }
        return dashes;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"as entered", [] {}},
        {"the dashed layer made hidden",
         [&] {
             TG_LAYER_TBL* dash = layerNamed("DASH");
             TG_SET_LAYER_TBL("DASH", 0, 1, "HIDDEN", dash);
         }},
        {"the border linetype given two long dashes",
         [&] {
             for (int i = g_->ltype_count - 1; i >= 0; --i)
                 if (g_->ltypes[i] && std::strcmp(g_->ltypes[i]->name, "BORDER") == 0) {
                     TG_SET_LTYPE_TBL("BORDER", 64, "Border", 65, 2, 1.5, dashList(1.0, -0.5), g_->ltypes[i]);
                     break;
                 }
         }},
        {"a drawing's own HIDDEN entered over the predefined one",
         [&] {
             TG_LTYPE_TBL* own = TG_CREATE_LTYPE_TBL();
             TG_SET_LTYPE_TBL("HIDDEN", 64, "Own hidden", 65, 2, 1.5, dashList(0.75, -0.75), own);
             TG_UPDATE_LTYPE_TABLE(area_, TG_ADD, 0, own);
         }},
    };
    for (const Step& step : steps) {
        step.change();
        const std::vector<LineCall> expected = drawnOneByOne(area_, dc_);
        const std::vector<LineCall> actual = drawnInOnePass(area_, dc_);
        ASSERT_EQ(actual.size(), expected.size()) << step.what;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(actual[i].x1, expected[i].x1) << step.what << ", call " << i;
            EXPECT_EQ(actual[i].y1, expected[i].y1) << step.what << ", call " << i;
            EXPECT_EQ(actual[i].x2, expected[i].x2) << step.what << ", call " << i;
            EXPECT_EQ(actual[i].y2, expected[i].y2) << step.what << ", call " << i;
        }
        // A drawn entity outside a pass looks its layer's linetype up again.
        EXPECT_EQ(g_->bylayer_noting, 0) << step.what;
    }
}
