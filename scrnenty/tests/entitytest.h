// Screen entities over a real run: a kernel with a run database of its own (nobject's RunKernelTest),
// a drawing-kernel data area with the layers and line types the entities name, drawn on a recording
// device through an 800 x 600 window, and a test window (FTestEntityWindow) that maps world points to
// pixels either as the drawing does or one to one. Database reports are recorded, not shown.
#pragma once

#include "scrnenty/entitywindow.h"
#include "scrnenty/scrnenty.h"

#include "../../nobject/tests/runtest.h"

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>
#include <nobject/dictclasses.h>

#include "gdi/device.h"
#include "gdi/window.h"
#include "tg/tg_color.h"
#include "tg/tg_database.h"
#include "tg/tg_draw.h"
#include "tg/tg_ini.h"
#include "tg/tg_list.h"
#include "tg/tg_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A window of the entities for tests: a recording client DC, the drawing area, and one of three
// mappings of world points to pixels.
class FTestEntityWindow : public FEntityWindow
{
public:
    enum class Mapping {
        kUnbound,    // no screen globals bound: WorldPointToDevice answers false
        kIdentity,   // device (x, y) = world (x, y), rounded
        kDrawing,    // through the drawing's current viewport, as the kernel draws
    };

    FWindow* MessageWindow() override { return messageWindow; }
    gdi::HDC GetClientDC() override
    {
        ++clientDCs;
        return drawable ? &dc : nullptr;
    }
    void ReleaseClientDC(gdi::HDC) override { ++releasedDCs; }
    TG_DATA_AREA* DrawingArea() override { return area; }
    bool WorldPointToDevice(const double world[3], int32_t& x, int32_t& y) override
    {
        switch (mapping) {
        case Mapping::kUnbound:
            return false;
        case Mapping::kIdentity:
            x = static_cast<int32_t>(std::lround(world[0]));
            y = static_cast<int32_t>(std::lround(world[1]));
            return true;
        case Mapping::kDrawing: {
            if (area == nullptr || area->screen == nullptr)
                return false;
            TG_SCRN_GLB* g = area->screen;
            const TG_VPORT_TBL* vport = g->vports[g->current_vport];
            const TG_LINE_3D segment{{world[0], world[1], world[2]}, {world[0], world[1], world[2]}};
            int16_t rect[4] = {0, 0, 0, 0};
            TG_GET_DEVICE_WINDOW(g, vport, &segment, rect);
            x = rect[0];
            y = rect[1];
            return true;
        }
        }
        return false;
    }

    Mapping mapping = Mapping::kIdentity;
    TG_DATA_AREA* area = nullptr;
    FWindow* messageWindow = nullptr;
    bool drawable = true;
    gdi::RecordingDevice dc;
    int clientDCs = 0;
    int releasedDCs = 0;
};

// The layers the plan entities draw on, all thawed, colour 7.
inline const std::vector<std::string>& PlanLayers()
{
    static const std::vector<std::string> layers = [] {
        std::vector<std::string> names;
        for (const char* kind : {"Brrr", "Bldng", "EL", "GZ", "TZ", "Road", "Recv", "Contr", "DXF"}) {
            names.emplace_back(kind);
            names.emplace_back(std::string(kind) + " T");
            names.emplace_back(std::string(kind) + " N");
        }
        return names;
    }();
    return layers;
}

// One kernel entity of the list as the tests read it back.
struct KernelEntity {
    int16_t type;
    std::string layer;
    std::string ltype;
    int16_t color;
    TG_ENTITY* entity;
};

class EntityTest : public RunKernelTest
{
protected:
    void SetUp() override
    {
        RunKernelTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);

        // The kernel's data directory: its message file and logs stay in the test's directory.
        std::filesystem::create_directories(dir / "MSG");
        std::filesystem::copy_file(TG_MESSAGE_FILE, dir / "MSG" / "TGMSG.DAT");
        tgSettings = (dir / "tg.ini").string();
        std::ofstream(tgSettings) << "[RKV]\nTGLINK=" << dir.string() << "\n";
        IniSetTGSettingsFile(tgSettings.c_str());

        area = TG_CREATE_DATA_AREA();
        ASSERT_NE(area, nullptr);
        area->screen->hdc = &paintDC;
        area->screen->hwnd = &client;
        TG_INIT_GRAPHICS(area->screen, 0);
        ASSERT_EQ(TG_SET_UP_SCREEN(area), 1);
        // The world (0, 0)-(400, 300) fills the 800 x 600 window: two pixels a foot.
        const TG_RECT_2D world{0.0, 0.0, 400.0, 300.0};
        TG_ZOOM_VPORT(area->screen, 0, &world);
        tg_refresh_vport_view(area->screen, 0);
        for (const std::string& name : PlanLayers()) {
            TG_LAYER_TBL* layer = TG_CREATE_LAYER_TBL();
            TG_SET_LAYER_TBL(name.c_str(), 0, 7, "CONTINUOUS", layer);
            ASSERT_GE(TG_UPDATE_LAYER_TABLE(area, TG_ADD, 0, layer), 0);
        }
        AddDashType("RKVDASH", 7.0, -3.0);
        window.area = area;
        previousReporter = SetDbErrorReporter(&reports);
    }

    void TearDown() override
    {
        SetDbErrorReporter(previousReporter);
        if (area != nullptr)
            TG_PURGE_DATA_AREA(area);
        ForgetMade();
        RunKernelTest::TearDown();
    }

    void AddDashType(const char* name, double dash, double gap)
    {
        LL_LIST* dashes = LL_CREATE_LIST();
        for (double length : {dash, gap}) {
            auto* value = static_cast<double*>(std::malloc(sizeof(double)));
            *value = length;
            LL_ADD_LIST_ITEM(dashes, 1, value, TG_TYPE_RNUMBER);
        }
        TG_LTYPE_TBL* ltype = TG_CREATE_LTYPE_TBL();
        TG_SET_LTYPE_TBL(name, 0, "", 65, 2, dash - gap, dashes, ltype);
        ASSERT_GE(TG_UPDATE_LTYPE_TABLE(area, TG_ADD, 0, ltype), 0);
    }

    // ---- run objects ----
    template <class T>
    T* NewPoint(float x, float y, float z, int16_t number, const char* name = nullptr)
    {
        T* point = Made(new T());
        point->X() = x;
        point->Y() = y;
        point->Z() = z;
        point->theNumber = number;
        if constexpr (std::is_base_of_v<FNamedPoint, T>) {
            if (name != nullptr)
                point->theName = OdString(name);
        }
        return point;
    }
    // Stores everything made so far (deep) and commits, so that entities load through references.
    void StoreAll()
    {
        for (OdObject* object : made)
            ASSERT_EQ(object->Store(OdDEEP), 0);
        ASSERT_EQ(base->CommitTransaction(), 0);
        ASSERT_EQ(base->BeginTransaction(), 1);
    }
    FPointOnDemand Ref(FPoint* point)
    {
        FPointOnDemand ref(base);
        ref = point;
        return ref;
    }

    // ---- the drawing ----
    std::vector<KernelEntity> Entities() const
    {
        std::vector<KernelEntity> out;
        if (area->entities == nullptr)
            return out;
        for (LL_ITEM* item = area->entities->head; item != nullptr; item = item->next) {
            auto* e = static_cast<TG_ENTITY*>(item->data);
            out.push_back({e->type, e->layer ? e->layer : "", e->ltype ? e->ltype : "", e->color, e});
        }
        return out;
    }
    int EntityCount() const { return area->entities != nullptr ? area->entities->count : 0; }

    static const TG_LINE_ENT& Line(const TG_ENTITY* e) { return *static_cast<const TG_LINE_ENT*>(e->data); }
    static const TG_TEXT_ENT& Text(const TG_ENTITY* e) { return *static_cast<const TG_TEXT_ENT*>(e->data); }
    static const TG_SOLID_ENT& Solid(const TG_ENTITY* e) { return *static_cast<const TG_SOLID_ENT*>(e->data); }

    // The pen colours of the lines, polygons and pixels the client DC received.
    std::vector<gdi::COLORREF> DrawnColours() const
    {
        using Op = gdi::RecordingDevice::Op;
        std::vector<gdi::COLORREF> colours;
        for (const auto& call : window.dc.calls()) {
            if (call.op == Op::LineTo || call.op == Op::Polygon)
                colours.push_back(call.pen.color);
            else if (call.op == Op::SetPixel)
                colours.push_back(call.color);
        }
        return colours;
    }
    gdi::COLORREF Colour(int index) const { return area->screen->colors[index]; }
    // The drawing paints on dc from now on (the paint of a window would bind its paint DC so).
    void BindPaintDCForTest(gdi::HDC dc) { area->screen->hdc = dc; }

    std::string tgSettings;
    TG_DATA_AREA* area = nullptr;
    gdi::RecordingDevice paintDC;
    gdi::SizedWindow client{800, 600};
    FTestEntityWindow window;
    FRecordingDbErrorReporter reports;
    FDbErrorReporter* previousReporter = nullptr;
};

// A line drawn on the recording device from (x1, y1) to (x2, y2), either way, within a pixel.
inline bool DrewLine(const gdi::RecordingDevice& dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    using Op = gdi::RecordingDevice::Op;
    const auto& calls = dc.calls();
    auto near = [](const gdi::POINT& p, int32_t x, int32_t y) { return std::abs(p.x - x) <= 1 && std::abs(p.y - y) <= 1; };
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        if (calls[i].op != Op::MoveTo || calls[i + 1].op != Op::LineTo)
            continue;
        const gdi::POINT& a = calls[i].points[0];
        const gdi::POINT& b = calls[i + 1].points[0];
        if ((near(a, x1, y1) && near(b, x2, y2)) || (near(a, x2, y2) && near(b, x1, y1)))
            return true;
    }
    return false;
}
