// A run database of a running kernel (nobject's test kernel) for drawing tests, with a drawing-kernel data area and a test
// window: objects are made, stored and kept in memory for the test; the kernel entities the screen
// entities add are read back from the data area by layer. Database reports are recorded, message
// boxes answered by a scripted box that fails the test on an unexpected question.
#pragma once

#include "../../nobject/tests/runtest.h"

#include "scrnenty/entitywindow.h"
#include "scrnenty/scrnenty.h"

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>
#include <nobject/dictclasses.h>

#include <gdi/device.h>

#include "tg/tg_database.h"
#include "tg/tg_entity.h"
#include "tg/tg_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// The window of a drawing test: no message owner, a recording client DC, the test's data area and
// a plain mapping: device x = round(world x x scale), device y = round(-world y x scale).
class TestEntityWindow : public FEntityWindow {
public:
    FWindow* MessageWindow() override { return nullptr; }
    gdi::HDC GetClientDC() override { return &device; }
    void ReleaseClientDC(gdi::HDC) override {}
    TG_DATA_AREA* DrawingArea() override { return area; }
    bool WorldPointToDevice(const double world[3], int32_t& x, int32_t& y) override {
        x = static_cast<int32_t>(std::lround(world[0] * scale));
        y = static_cast<int32_t>(std::lround(-world[1] * scale));
        return true;
    }
    TG_DATA_AREA* area = nullptr;
    double scale = 1.0;
    gdi::RecordingDevice device;
};

// One kernel entity of the data area, read back.
struct DrawnEntity {
    int16_t type = 0;
    std::string layer;
    std::string ltype;
    int16_t colour = 0;
    TG_PNT_3D a{};       // line start, text insertion point, circle centre, solid corner 1
    TG_PNT_3D b{};       // line end, solid corner 4
    double radius = 0;   // circles
    std::string text;    // texts
};

class DrawingRunTest : public RunKernelTest {
protected:
    void SetUp() override {
        RunKernelTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(OpenNewRun());
        ASSERT_EQ(base->BeginTransaction(), 1);
        reporterBefore = SetDbErrorReporter(&reports);
        boxBefore = SetMessageBox(&box);
        area = TG_CREATE_DATA_AREA();
        ASSERT_NE(area, nullptr);
        window.area = area;
    }
    void TearDown() override {
        if (area != nullptr) TG_PURGE_DATA_AREA(area);
        SetMessageBox(boxBefore);
        SetDbErrorReporter(reporterBefore);
        for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Forget();
        held.clear();
        if (base != nullptr) base->CommitTransaction();
        RunKernelTest::TearDown();
    }

    // Assigns object to the run and keeps it in memory until the test ends.
    template <class T>
    T* Made(T* object) {
        EXPECT_EQ(object->Assign(base), 0);
        held.push_back(object);
        return object;
    }
    // Appends a new point of class P at (x, y, z) to set.
    template <class P, class Set>
    P* AddPoint(Set& set, float x, float y, float z, int16_t number = 1) {
        auto* point = Made(new P());
        point->theX = x;
        point->theY = y;
        point->theZ = z;
        point->theNumber = number;
        EXPECT_EQ(set.Append(point, 0), 0);
        return point;
    }
    // Stores object with everything it refers to.
    void Store(OdObject* object) { EXPECT_EQ(object->Store(OdDEEP), 0); }

    static FPointOnDemand RefTo(FPoint* point) {
        FPointOnDemand reference;
        reference.SetReference(point, 0);
        return reference;
    }

    // The kernel entities of the data area, in list order, optionally only those of one layer.
    std::vector<DrawnEntity> Drawn(const std::string& layer = {}) const {
        std::vector<DrawnEntity> out;
        if (area == nullptr || area->entities == nullptr) return out;
        for (LL_ITEM* item = area->entities->head; item != nullptr; item = item->next) {
            auto* entity = static_cast<TG_ENTITY*>(item->data);
            if (!layer.empty() && layer != entity->layer) continue;
            DrawnEntity d;
            d.type = entity->type;
            d.layer = entity->layer;
            d.ltype = entity->ltype;
            d.colour = entity->color;
            switch (entity->type) {
            case TG_LINE: {
                auto* line = static_cast<TG_LINE_ENT*>(entity->data);
                d.a = line->start;
                d.b = line->end;
                break;
            }
            case TG_TEXT: {
                auto* text = static_cast<TG_TEXT_ENT*>(entity->data);
                d.a = text->insert;
                d.text = text->text != nullptr ? text->text : "";
                break;
            }
            case TG_CIRCLE: {
                auto* circle = static_cast<TG_CIRCLE_ENT*>(entity->data);
                d.a = circle->centre;
                d.radius = circle->radius;
                break;
            }
            case TG_SOLID: {
                auto* solid = static_cast<TG_SOLID_ENT*>(entity->data);
                d.a = solid->corner[0];
                d.b = solid->corner[3];
                break;
            }
            default: break;
            }
            out.push_back(d);
        }
        return out;
    }
    std::vector<DrawnEntity> DrawnOfType(int16_t type, const std::string& layer = {}) const {
        std::vector<DrawnEntity> out;
        for (const DrawnEntity& d : Drawn(layer))
            if (d.type == type) out.push_back(d);
        return out;
    }
    int EntityCount() const { return area != nullptr ? LL_GET_LIST_COUNT(area->entities) : 0; }

    std::vector<OdObject*> held;
    FRecordingDbErrorReporter reports;
    FDbErrorReporter* reporterBefore = nullptr;
    FScriptedMessageBox box{[](const std::string& what) { ADD_FAILURE() << what; }};
    FMessageBox* boxBefore = nullptr;
    TG_DATA_AREA* area = nullptr;
    TestEntityWindow window;
};

// Expects a line from (x1, y1) to (x2, y2) (either direction), within 1e-3.
inline bool SameLine(const DrawnEntity& d, double x1, double y1, double x2, double y2) {
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-3; };
    return (near(d.a.x, x1) && near(d.a.y, y1) && near(d.b.x, x2) && near(d.b.y, y2)) ||
           (near(d.a.x, x2) && near(d.a.y, y2) && near(d.b.x, x1) && near(d.b.y, y1));
}
