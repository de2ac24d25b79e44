// Drawings written by another program: Debian's python3-ezdxf writes sample drawings with every
// entity kind the kernel reads, in the R12 and R2000 versions of the format, and drawings shaped like
// those from the field (long texts and binary data, awkward names, recursive and deep blocks, long
// dashed lines) in R12, R2000 and R2018.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <map>
#include <string>
#include <vector>

#include "dxf_test_support.h"
#include "render_test_support.h"

extern char** environ;

namespace {

// Runs /usr/bin/python3 with the arguments; → its exit status, or -1 when it cannot be started.
int runPython(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string python = "/usr/bin/python3";
    argv.push_back(python.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Drawings that a script of tests/data writes into the test's directory with python3-ezdxf.
class EzdxfDrawings : public DxfTest, public ::testing::WithParamInterface<const char*> {
protected:
    void write(const char* script)
    {
        if (::access("/usr/bin/python3", X_OK) != 0)
            GTEST_SKIP() << "/usr/bin/python3 is missing: install Debian's python3 and python3-ezdxf";
        if (runPython({"-c", "import ezdxf"}) != 0)
            GTEST_SKIP() << "python3-ezdxf is missing: install Debian's package python3-ezdxf";
        ASSERT_EQ(runPython({std::string(RKV_TEST_DATA) + "/" + script, data_.dir().string()}), 0);
    }

    // Reads the file as the importer does: HEADER, TABLES, ENTITIES, BLOCKS.
    void import(const char* name)
    {
        std::string path = (data_.dir() / name).string();
        stream_ = TG_DXF_OPEN(path.c_str(), 0);
        ASSERT_NE(stream_, nullptr);
        EXPECT_GT(TG_DXFI_GET_HEADER(stream_, area_->header), 0);
        EXPECT_EQ(tg_dxfi_read_tables_section(stream_, area_), 0);
        tg_dxfi_read_entities_section(stream_, area_);
        tg_dxfi_read_blocks_section(stream_, area_);
    }

    std::vector<TG_ENTITY*> ofType(int16_t type)
    {
        std::vector<TG_ENTITY*> out;
        for (TG_ENTITY* e : entities())
            if (e->type == type)
                out.push_back(e);
        return out;
    }
};

class EzdxfTest : public EzdxfDrawings {
protected:
    void SetUp() override
    {
        DxfTest::SetUp();
        write("make_drawings.py");
    }
};

TEST_P(EzdxfTest, DrawingReadsCompletely)
{
    import(GetParam());
    bool r2000 = std::string(GetParam()) == "r2000.dxf";
    TG_HEADER* h = area_->header;
    ASSERT_NE(h->acadver, nullptr);
    EXPECT_STREQ(h->acadver, r2000 ? "AC1015" : "AC1009");

    // Entities of every kind, HATCH skipped.
    std::map<int16_t, int> count;
    for (TG_ENTITY* e : entities())
        ++count[e->type];
    EXPECT_EQ(count[TG_LINE], 2);
    EXPECT_EQ(count[TG_CIRCLE], 1);
    EXPECT_EQ(count[TG_ARC], 1);
    EXPECT_EQ(count[TG_POINT], 1);
    EXPECT_EQ(count[TG_SOLID], 1);
    EXPECT_EQ(count[TG_TRACE], 1);
    EXPECT_EQ(count[TG_3DFACE], 1);
    EXPECT_EQ(count[TG_INSERT], 1);
    EXPECT_EQ(count[TG_TEXT], r2000 ? 2 : 1);       // TEXT and MTEXT
    EXPECT_EQ(count[TG_POLYLINE], r2000 ? 2 : 1);   // POLYLINE and LWPOLYLINE
    EXPECT_EQ(count[TG_ELLIPSE], r2000 ? 1 : 0);
    EXPECT_EQ(count[TG_SPLINE], r2000 ? 1 : 0);
    EXPECT_EQ(count[TG_VERTEX], 0);
    EXPECT_EQ(data_.errorLog().find("UNKENTITY"), std::string::npos);

    auto* line = static_cast<TG_LINE_ENT*>(ofType(TG_LINE)[0]->data);
    EXPECT_DOUBLE_EQ(line->end.x, 10.0);
    EXPECT_DOUBLE_EQ(line->end.y, 5.0);
    EXPECT_STREQ(ofType(TG_LINE)[0]->layer, "WALLS");
    EXPECT_EQ(ofType(TG_CIRCLE)[0]->color, 1);
    auto* arc = static_cast<TG_ARC_ENT*>(ofType(TG_ARC)[0]->data);
    EXPECT_DOUBLE_EQ(arc->end, 80.0);

    // The drawing extents: the POINT at (-4, 7) and the last LINE reach furthest.
    const double* box = area_->screen->extents;
    EXPECT_DOUBLE_EQ(box[0], -4.0);
    EXPECT_DOUBLE_EQ(box[1], -51.0);
    EXPECT_DOUBLE_EQ(box[3], 101.0);

    auto* poly = static_cast<TG_POLYLINE_ENT*>(ofType(TG_POLYLINE)[0]->data);
    EXPECT_EQ(poly->flags & 1, 1);
    ASSERT_EQ(LL_GET_LIST_COUNT(poly->vertices), 3);
    auto* v0 = static_cast<TG_VERTEX_ENT*>(static_cast<TG_ENTITY*>(poly->vertices->head->data)->data);
    EXPECT_DOUBLE_EQ(v0->start_width, 0.25);
    EXPECT_DOUBLE_EQ(v0->end_width, 0.25);

    auto* ins = static_cast<TG_INSERT_ENT*>(ofType(TG_INSERT)[0]->data);
    EXPECT_STREQ(ins->block, "ARROW");
    EXPECT_DOUBLE_EQ(ins->xscale, 2.0);
    ASSERT_EQ(LL_GET_LIST_COUNT(ins->attribs), 1);
    auto* att = static_cast<TG_ATTRIB_ENT*>(static_cast<TG_ENTITY*>(ins->attribs->head->data)->data);
    EXPECT_STREQ(att->value, "42");
    EXPECT_STREQ(att->tag, "TAG");

    auto* text = static_cast<TG_TEXT_ENT*>(ofType(TG_TEXT)[0]->data);
    EXPECT_STREQ(text->text, "Hello");
    EXPECT_DOUBLE_EQ(text->rotation, 15.0);

    // Tables: the file's layers after the data area's own, linetypes with their dashes.
    std::vector<std::string> layers;
    for (void* d : listData(area_->layers))
        layers.push_back(static_cast<TG_LAYER_TBL*>(d)->name ? static_cast<TG_LAYER_TBL*>(d)->name : "");
    EXPECT_NE(std::find(layers.begin(), layers.end(), "WALLS"), layers.end());
    EXPECT_NE(std::find(layers.begin(), layers.end(), "ROADS"), layers.end());
    for (void* d : listData(area_->layers)) {
        auto* l = static_cast<TG_LAYER_TBL*>(d);
        if (l->name && std::string(l->name) == "WALLS") {
            EXPECT_EQ(l->color, 3);
            EXPECT_STREQ(l->ltype, "DASHED");
        }
    }
    EXPECT_GT(area_->ltypes->count, 15);

    // Blocks: ARROW with its three entities.
    bool arrow = false;
    for (void* d : listData(area_->blocks)) {
        auto* b = static_cast<TG_BLOCK*>(d);
        if (b->name && std::string(b->name) == "ARROW") {
            arrow = true;
            EXPECT_DOUBLE_EQ(b->base.y, 2.0);
            EXPECT_EQ(listTypes(b->entities), (std::vector<int16_t>{TG_LINE, TG_CIRCLE, TG_ATTDEF}));
        }
    }
    EXPECT_TRUE(arrow);

    if (!r2000)
        return;
    // The newer kinds.
    TG_ENTITY* lw = ofType(TG_POLYLINE)[1];
    auto* lwp = static_cast<TG_POLYLINE_ENT*>(lw->data);
    EXPECT_EQ(lwp->flags & 1, 1);
    ASSERT_EQ(LL_GET_LIST_COUNT(lwp->vertices), 4);
    for (void* d : listData(lwp->vertices)) {
        auto* v = static_cast<TG_VERTEX_ENT*>(static_cast<TG_ENTITY*>(d)->data);
        EXPECT_DOUBLE_EQ(v->start_width, 0.5);
        EXPECT_DOUBLE_EQ(v->end_width, 0.5);
    }
    auto* mtext = static_cast<TG_TEXT_ENT*>(ofType(TG_TEXT)[1]->data);
    EXPECT_STREQ(mtext->text, "Line\\Pwith %%d degree");
    EXPECT_NEAR(mtext->rotation, 90.0, 1e-6);
    EXPECT_DOUBLE_EQ(mtext->insert.x, 30.0);
    EXPECT_DOUBLE_EQ(mtext->height, 0.3);
    auto* ellipse = static_cast<TG_ELLIPSE_ENT*>(ofType(TG_ELLIPSE)[0]->data);
    EXPECT_DOUBLE_EQ(ellipse->major.x, 2.0);
    EXPECT_DOUBLE_EQ(ellipse->ratio, 0.5);
    auto* spline = static_cast<TG_SPLINE_ENT*>(ofType(TG_SPLINE)[0]->data);
    EXPECT_EQ(spline->degree, 3);
    EXPECT_GT(LL_GET_LIST_COUNT(spline->fit) + LL_GET_LIST_COUNT(spline->control), 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, EzdxfTest, ::testing::Values("r12.dxf", "r2000.dxf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

// ---- Drawings from the field ---------------------------------------------------------------------

class FieldDrawingTest : public EzdxfDrawings {
protected:
    void SetUp() override
    {
        DxfTest::SetUp();
        write("make_field_drawings.py");
        if (IsSkipped() || HasFatalFailure())
            return;
        import((std::string(GetParam()) + ".dxf").c_str());
    }

    struct Expected {
        std::string kind, layer;
        int color;
    };
    // The script's list of the model space's entities.
    std::vector<Expected> expected()
    {
        std::ifstream in(data_.dir() / (std::string(GetParam()) + ".expect"));
        std::vector<Expected> out;
        Expected e;
        while (in >> e.kind >> e.layer >> e.color)
            out.push_back(e);
        return out;
    }

    // The named block of the drawing, or null.
    TG_BLOCK* block(const char* name)
    {
        for (void* d : listData(area_->blocks))
            if (auto* b = static_cast<TG_BLOCK*>(d); b->name && std::string(b->name) == name)
                return b;
        return nullptr;
    }

    // Gives the drawing's layers and linetypes screen slots, as the application does before drawing a
    // drawing it has read: each record moves from its list into a slot (and so to the list's end).
    void enterTables()
    {
        std::vector<TG_LAYER_TBL*> layers;
        for (void* d : listData(area_->layers))
            layers.push_back(static_cast<TG_LAYER_TBL*>(d));
        for (size_t i = 1; i < layers.size(); ++i) {   // the first is the data area's own layer 0
            unlink(area_->layers, layers[i]);
            ASSERT_GE(TG_UPDATE_LAYER_TABLE(area_, TG_ADD, 0, layers[i]), 0);
        }
        std::vector<TG_LTYPE_TBL*> ltypes;
        for (void* d : listData(area_->ltypes))
            ltypes.push_back(static_cast<TG_LTYPE_TBL*>(d));
        for (size_t i = static_cast<size_t>(area_->screen->ltype_count); i < ltypes.size(); ++i) {
            unlink(area_->ltypes, ltypes[i]);
            ASSERT_GT(TG_UPDATE_LTYPE_TABLE(area_, TG_ADD, 0, ltypes[i]), 0);
        }
    }
    static void unlink(LL_LIST* list, void* record)
    {
        for (LL_ITEM* it = list->head; it; it = it->next)
            if (it->data == record) {
                list->curr = it;
                LL_DELETE_LIST_ITEM(list, 4, 2);
                return;
            }
    }

    gdi::RecordingDevice dc_;
    gdi::SizedWindow window_{800, 600};
};

int16_t kindType(const std::string& kind)
{
    static const std::map<std::string, int16_t> types = {
        {"LINE", TG_LINE},         {"TEXT", TG_TEXT},         {"MTEXT", TG_TEXT},  {"LWPOLYLINE", TG_POLYLINE},
        {"POLYLINE", TG_POLYLINE}, {"INSERT", TG_INSERT},     {"CIRCLE", TG_CIRCLE}};
    auto it = types.find(kind);
    return it == types.end() ? -1 : it->second;
}

TEST_P(FieldDrawingTest, EveryEntityIsReadWithItsLayerAndColour)
{
    std::vector<Expected> want = expected();
    ASSERT_GT(want.size(), 25u);
    auto got = entities();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + want[i].kind);
        EXPECT_EQ(got[i]->type, kindType(want[i].kind));
        EXPECT_STREQ(got[i]->layer, want[i].layer.c_str());
        EXPECT_EQ(got[i]->color, want[i].color);
    }
    EXPECT_EQ(data_.errorLog().find("UNKENTITY"), std::string::npos);

    // The long TEXT keeps what fits of its line; the LINE after the extended data is whole.
    auto* text = static_cast<TG_TEXT_ENT*>(ofType(TG_TEXT)[0]->data);
    ASSERT_NE(text->text, nullptr);
    EXPECT_EQ(std::string(text->text).substr(0, 4), "Stra");
    EXPECT_LE(std::strlen(text->text), 255u);
    for (TG_ENTITY* e : ofType(TG_LINE))
        if (std::string(e->layer) == "BLOCKS") {
            auto* l = static_cast<TG_LINE_ENT*>(e->data);
            EXPECT_DOUBLE_EQ(l->start.y, 9.0);
            EXPECT_DOUBLE_EQ(l->end.x, 12.0);
        }
    // The contour lines keep their vertices.
    for (TG_ENTITY* e : ofType(TG_POLYLINE))
        EXPECT_EQ(LL_GET_LIST_COUNT(static_cast<TG_POLYLINE_ENT*>(e->data)->vertices), 4);

    // Layers named like sections are layers; the blocks are all there and only they.
    std::vector<std::string> layers;
    for (void* d : listData(area_->layers))
        layers.push_back(static_cast<TG_LAYER_TBL*>(d)->name);
    for (const char* name : {"BLOCKS", "ENTITIES_OLD", "CONTOUR_10", "CONTOUR_20", "DASHES"})
        EXPECT_NE(std::find(layers.begin(), layers.end(), name), layers.end()) << name;
    ASSERT_NE(block("SELF"), nullptr);
    EXPECT_EQ(listTypes(block("SELF")->entities), (std::vector<int16_t>{TG_LINE, TG_INSERT, TG_INSERT}));
    ASSERT_NE(block("OTHER"), nullptr);
    EXPECT_EQ(listTypes(block("OTHER")->entities), (std::vector<int16_t>{TG_LINE, TG_INSERT}));
    for (int i = 0; i < 40; ++i)
        EXPECT_NE(block(("CHAIN" + std::to_string(i)).c_str()), nullptr) << i;
    for (void* d : listData(area_->blocks)) {
        const char* name = static_cast<TG_BLOCK*>(d)->name;
        ASSERT_NE(name, nullptr);
        EXPECT_NE(std::string(name), "BLOCK_RECORD");
    }
}

TEST_P(FieldDrawingTest, IsDrawnOncePerInsertPathWithTheDrawingsOwnDashes)
{
    TG_SCRN_GLB* g = area_->screen;
    g->hdc = &dc_;
    g->hwnd = &window_;
    TG_INIT_GRAPHICS(g, 0);
    enterTables();
    ASSERT_EQ(TG_SET_UP_SCREEN(area_), 1);

    std::map<std::string, TG_ENTITY*> inserts;
    for (TG_ENTITY* e : ofType(TG_INSERT))
        inserts[static_cast<TG_INSERT_ENT*>(e->data)->block] = e;
    ASSERT_EQ(inserts.size(), 3u);
    // SELF: its line, and OTHER's through it; OTHER: its line, and SELF's through it. The inserts
    // that would enter a block again are passed over.
    for (const char* name : {"SELF", "OTHER"}) {
        SCOPED_TRACE(name);
        dc_.clear();
        EXPECT_EQ(TG_DRAW_BLOCK_ENTITY(area_, inserts[name]), 0);
        EXPECT_EQ(drawn(dc_).size(), 2u);
    }
    dc_.clear();
    EXPECT_EQ(TG_DRAW_BLOCK_ENTITY(area_, inserts["CHAIN0"]), 0);
    EXPECT_EQ(drawn(dc_).size(), 40u);

    // A dashed line of 555,000 units: the drawing's DASHED (a gap of 1, a dash of 2) lays out no more
    // dashes than the viewport's length holds.
    TG_ENTITY* dashed = nullptr;
    for (TG_ENTITY* e : ofType(TG_LINE))
        if (std::string(e->layer) == "DASHES")
            dashed = e;
    ASSERT_NE(dashed, nullptr);
    dc_.clear();
    EXPECT_EQ(TG_DRAW_ENTITY(g, dashed), 0);
    EXPECT_DOUBLE_EQ(g->pattern_length, 3.0);
    TG_VPORT_TBL* v = g->vports[0];
    TG_PNT_3D origin{0, 0, 0}, unit{1, 0, 0};
    TG_PNT_2D a, b;
    tg_project(g, v, &origin, &a);
    tg_project(g, v, &unit, &b);
    double viewportLength = (v->dev_rect[2] - v->dev_rect[0]) / std::fabs(b.x - a.x);
    size_t dashes = drawn(dc_).size();
    EXPECT_GE(dashes, 1u);
    EXPECT_LE(static_cast<double>(dashes), viewportLength / 2.0 + 2.0) << viewportLength;

    // The whole drawing draws, and nothing was cut short.
    dc_.clear();
    EXPECT_EQ(TG_DRAW_IT(area_), 0);
    EXPECT_GT(drawn(dc_).size(), 40u);
    EXPECT_EQ(data_.errorLog().find("INSERTLIMIT"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Versions, FieldDrawingTest, ::testing::Values("field_r12", "field_r2000", "field_r2018"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
