// Drawings written by another program: Debian's python3-ezdxf writes sample drawings with every
// entity kind the kernel reads, in the R12 and R2000 versions of the format.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dxf_test_support.h"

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

class EzdxfTest : public DxfTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        DxfTest::SetUp();
        if (::access("/usr/bin/python3", X_OK) != 0)
            GTEST_SKIP() << "/usr/bin/python3 is missing: install Debian's python3 and python3-ezdxf";
        if (runPython({"-c", "import ezdxf"}) != 0)
            GTEST_SKIP() << "python3-ezdxf is missing: install Debian's package python3-ezdxf";
        std::string script = std::string(RKV_TEST_DATA) + "/make_drawings.py";
        ASSERT_EQ(runPython({script, data_.dir().string()}), 0);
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

} // namespace
