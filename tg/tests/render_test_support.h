/*
 * Gives tests a scene to draw and a readable record of what was drawn. The fixture creates a data
 * area, points its screen at a recording device and a window of fixed size, and sets up the view
 * before the test adds entities. Whatever is then drawn collects in the device, where the free
 * functions turn raw pen moves into segments that can be compared with computed device positions.
 * A separate writer builds stroke-font files record by record for the text tests.
 */
#pragma once
// A data area drawn on a recording device through an 800 × 600 window, and helpers that read the
// recorded calls back as the kernel's line calls and build entities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gdi/device.h"
#include "gdi/window.h"
#include "tg/tg_color.h"
#include "tg/tg_database.h"
#include "tg/tg_draw.h"
#include "tg/tg_entity.h"
#include "tg/tg_font.h"
#include "tg/tg_geom3d.h"
#include "tg/tg_list.h"
#include "tg/tg_view.h"
#include "tg_draw_internal.h"
#include "tg_test_support.h"

// One call of TG_DRAW_LINE as the device saw it: mode 1 a move and a line, mode 0 a move alone.
struct LineCall {
    int mode;
    // For mode 0 only x2, y2 count; x1, y1 are 0.
    int32_t x1, y1, x2, y2;
    uint32_t color;
};

inline std::vector<LineCall> lineCalls(const gdi::RecordingDevice& dc)
{
    using Op = gdi::RecordingDevice::Op;
    // Filtering first makes a move and its line neighbours even when other device calls were
    // recorded between them.
    std::vector<const gdi::RecordingDevice::Call*> moves;
    for (const auto& c : dc.calls())
        if (c.op == Op::MoveTo || c.op == Op::LineTo)
            moves.push_back(&c);
    std::vector<LineCall> out;
    for (size_t i = 0; i < moves.size(); ++i) {
        const auto* c = moves[i];
        // A move directly followed by a line becomes one segment: move (0, 0), line (5, 0), line
        // (5, 5) gives (0, 0)-(5, 0), then (5, 0)-(5, 5) through the last branch.
        if (c->op == Op::MoveTo && i + 1 < moves.size() && moves[i + 1]->op == Op::LineTo) {
            const auto* l = moves[i + 1];
            out.push_back({1, c->points[0].x, c->points[0].y, l->points[0].x, l->points[0].y, l->pen.color});
            // The line is used up here; without this step it would be reported a second time.
            ++i;
        } else if (c->op == Op::MoveTo) {
            out.push_back({0, 0, 0, c->points[0].x, c->points[0].y, c->pen.color});
        } else {
            // A line from the current position (stroked text): from the previous end.
            int32_t x0 = out.empty() ? 0 : out.back().x2, y0 = out.empty() ? 0 : out.back().y2;
            out.push_back({1, x0, y0, c->points[0].x, c->points[0].y, c->pen.color});
        }
    }
    return out;
}

inline std::vector<LineCall> drawn(const gdi::RecordingDevice& dc)
{
    std::vector<LineCall> out;
    for (const LineCall& c : lineCalls(dc))
        if (c.mode == 1)
            out.push_back(c);
    return out;
}

class RenderTest : public TgLogTest {
protected:
    void SetUp() override
    {
        area_ = TG_CREATE_DATA_AREA();
        ASSERT_NE(area_, nullptr);
        g_ = area_->screen;
        g_->hdc = &dc_;
        g_->hwnd = &window_;
        TG_INIT_GRAPHICS(g_, 0);
        // The drawing limits (0, 0) to (12, 9) fill the window: 800 / 12 pixels per unit.
        ASSERT_EQ(TG_SET_UP_SCREEN(area_), 1);
        // Drops the calls recorded during set-up, so a test sees only its own drawing.
        dc_.clear();
    }
    void TearDown() override
    {
        TG_PURGE_DATA_AREA(area_);
        TgLogTest::TearDown();
    }

    // Device position of a world point of the plan view.
    static int32_t devX(double x) { return static_cast<int32_t>(std::lround(x * 800.0 / 12.0)); }
    // Device y runs downward: world 0 gives 600, 4.5 gives 300 and 9 gives 0.
    static int32_t devY(double y) { return static_cast<int32_t>(std::lround(600.0 - y * 600.0 / 9.0)); }

    // The entity is not yet in the drawing; add() puts it in the area's list.
    TG_ENTITY* entity(int16_t type, void* data, const char* layer = "0", int16_t color = 256)
    {
        TG_ENTITY* e = TG_CREATE_ENTITY();
        TG_SET_ENTITY(type, nullptr, layer, "BYLAYER", 0.0, 0.0, color, 0, 0.0, 0.0, 1.0, nullptr, nullptr, data, e);
        return e;
    }
    TG_ENTITY* add(TG_ENTITY* e)
    {
        TG_UPDATE_ENTITY_LIST(area_, TG_ADD, 0, e);
        return e;
    }
    TG_ENTITY* line(double x1, double y1, double x2, double y2)
    {
        auto* d = TG_CREATE_LINE_ENT();
        TG_SET_LINE_ENT(x1, y1, 0, x2, y2, 0, d);
        return add(entity(TG_LINE, d));
    }
    TG_ENTITY* vertex(double x, double y, double bulge = 0.0, double sw = 0.0, double ew = 0.0, int16_t flags = 0)
    {
        auto* v = TG_CREATE_VERTEX_ENT();
        v->point = {x, y, 0.0};
        v->bulge = bulge;
        v->start_width = sw;
        v->end_width = ew;
        v->flags = flags;
        return entity(TG_VERTEX, v);
    }
    // The vertices go only into the polyline's own list, so the area gains a single entity.
    TG_ENTITY* polyline(int16_t flags, const std::vector<TG_ENTITY*>& vertices)
    {
        auto* p = TG_CREATE_POLYLINE_ENT();
        p->flags = flags;
        p->vertices = LL_CREATE_LIST();
        for (TG_ENTITY* v : vertices)
            LL_ADD_LIST_ITEM(p->vertices, 1, v, TG_VERTEX);
        return add(entity(TG_POLYLINE, p));
    }

    TG_DATA_AREA* area_ = nullptr;
    TG_SCRN_GLB* g_ = nullptr;
    // The screen keeps the addresses of these two members, which outlive the purge in TearDown.
    gdi::RecordingDevice dc_;
    gdi::SizedWindow window_{800, 600};
};

// Writes a stroke-font file of 71-byte records.
class FontWriter {
public:
    void shape(int number, const char* name, int above, int below = 0, int modes = 0)
    {
        Rec r{};
        put(r, 0, 0);
        put(r, 2, number);
        // Copies at most 60 bytes, so byte 64 stays zero and ends even a longer name.
        std::strncpy(reinterpret_cast<char*>(r.b + 4), name, 60);
        put(r, 65, above);
        put(r, 67, below);
        put(r, 69, modes);
        recs_.push_back(r);
    }
    // Arguments take one byte each from byte 2 on, so at most 69 fit; a negative one wraps, -1
    // being stored as 255.
    void command(int code, std::vector<int> args)
    {
        Rec r{};
        put(r, 0, code);
        for (size_t i = 0; i < args.size(); ++i)
            r.b[2 + i] = static_cast<uint8_t>(args[i]);
        recs_.push_back(r);
    }
    // Replaces an existing file; binary mode keeps bytes of value 10 unchanged on Windows.
    void save(const std::filesystem::path& p, size_t extra = 0) const
    {
        std::ofstream out(p, std::ios::binary);
        for (const Rec& r : recs_)
            out.write(reinterpret_cast<const char*>(r.b), sizeof r.b);
        std::string tail(extra, '\x01');   // an incomplete record
        out << tail;
    }

private:
    struct Rec {
        uint8_t b[TG_SHAPE_RECORD_SIZE];
    };
    // Low byte first: 300 is stored as 44, 1.
    static void put(Rec& r, int at, int v)
    {
        r.b[at] = static_cast<uint8_t>(v & 0xff);
        r.b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
    }
    // Kept in call order, so commands follow the shape they belong to.
    std::vector<Rec> recs_;
};
