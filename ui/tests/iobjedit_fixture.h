#pragma once
// What the tests of the input view's editing, DXF and Undo commands share: an input view of the
// tests (every kind shown) over drawing data of its own on a new run, a second view that records
// the notifications and can hold unapplied changes (query 37), segments chosen by object name and
// first point number, message boxes answered by the script, and the stored points of an object
// read back from the run.
#include "dialogtest.h"
#include "drawing_fixture.h"
#include "gvsview_fixture.h"

#include <ui/iobjedit.h>
#include <ui/iobjview.h>
#include <ui/shellservices.h>

#include <nobject/dictclasses.h>

#include <odcore/odallset.h>

#include <uiframe/testing.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace iobjedit_test {

using namespace drawing_test;
using gvsview_test::RecordingView;
namespace uit = uiframe::testing;

// A stored point as the tests compare it: x, y, z and its number.
struct StoredPoint {
    float x, y, z;
    int number;
};

class EditView : public FInputObjectView {
public:
    explicit EditView(FGVSDocument& run) : FInputObjectView(run, nullptr, 0.0, 0.0, 1.0, kPlanLens) {
        for (int flag = 0; flag < FViewFilter::kParallelDesign; ++flag) {
            viewFilter.SetFlag(flag, flag != FViewFilter::kDXFBackground && flag != FViewFilter::kContourDXF);
            availableFilter.SetFlag(flag, true);
        }
    }
    const char* GetViewName() const override { return "Edit View"; }
    int GetHelpContext() const override { return 4713; }
    // As the plan view does on 31 (run reverted, Undo): new drawing data, built at the next paint
    // with the zoom kept. The fixture keeps the data.
    bool VnRevert(bool clear) override {
        EmptySelection();
        if (keep != nullptr) {
            keep->push_back(std::make_unique<FTGData>(GetRunDocument(), this));
            SetDrawingData(keep->back().get());
            Unbind(true);
            Invalidate(true);
        }
        return FInputObjectView::VnRevert(clear);
    }
    using FInputObjectView::viewFilter;
    std::vector<std::unique_ptr<FTGData>>* keep = nullptr;
};

inline int StoreBuilding(OdBase* base, const char* name, const std::vector<XYZ>& points) {
    return StorePolyline<FBuilding, FNamedPoint>(base, name, points, 20.0f);
}

// Stores a DXF polyline whose points are numbered from firstNumber.
inline int StoreDxfPolyline(OdBase* base, const std::vector<XYZ>& points, int16_t firstNumber) {
    auto* polyline = new FDXFPolyline();
    int r = polyline->Assign(base);
    int16_t number = firstNumber;
    for (const XYZ& at : points) {
        auto* point = new FPoint(at.x, at.y, at.z, number++);
        if (r >= 0) r = point->Assign(base);
        if (r >= 0) r = polyline->thePoints.Append(point, 1);
        point->Forget();
    }
    if (r >= 0) r = polyline->Store(OdDEEP);
    polyline->Forget();
    return r;
}
inline int StoreDxfSegment(OdBase* base, XYZ a, XYZ b, int16_t firstNumber) {
    return StoreDxfPolyline(base, {a, b}, firstNumber);
}

class EditTest : public DrawingTest {
protected:
    void SetUp() override {
        DrawingTest::SetUp();
        InstallShellServices(*app);
        ASSERT_NE(Run(), nullptr);
        SetRunUnits(*Run(), 0);  // lengths typed in feet
        recorder = new RecordingView(*Run(), "Recorder");
    }
    void TearDown() override {
        InputImportFunctions() = FInputImportFunctions{};
        for (EditView* view : views) {
            view->Destroy();
            delete view;
        }
        views.clear();
        data.clear();
        RemoveShellServices();
        DrawingTest::TearDown();
    }

    // An input view of the run over drawing data of its own, shown and painted once (the objects
    // stored by then are drawn).
    EditView* OpenView(int width = 640, int height = 480) {
        auto* view = new EditView(*Run());
        data.push_back(std::make_unique<FTGData>(Run(), view));
        view->SetDrawingData(data.back().get());
        view->keep = &data;
        views.push_back(view);
        ShowWindow(*view, width, height);
        return view;
    }

    OdBase* Base() { return Run()->GetBase(); }

    // The entity of the segment of the named object whose first point has the number (any
    // segment with -1).
    static FScreenEntity* Segment(EditView& view, const std::string& name, int firstNumber) {
        for (FScreenEntity* entity : *view.GetDrawingData()->GetEntities()) {
            if (entity->GetObject() == nullptr || !entity->GetObject()->IsValid()) continue;
            FPolylineObject* object = nullptr;
            if (entity->GetObject()->Get(object) != 0) continue;
            OdString text;
            object->GetName(text);
            auto* dxf = dynamic_cast<FDXFPolyline*>(object);
            const std::string objectName = dxf != nullptr ? "DXF"
                                           : text.StrGet() != nullptr ? text.StrGet()
                                                                      : "";
            entity->GetObject()->Unget(object);
            if (objectName != name) continue;
            if (firstNumber < 0) return entity;
            FPoint* point = nullptr;
            if (entity->GetFirstPoint() == nullptr || entity->GetFirstPoint()->Get(point) != 0) continue;
            const int number = point->theNumber;
            entity->GetFirstPoint()->Unget(point);
            if (number == firstNumber) return entity;
        }
        return nullptr;
    }
    // Puts the segments at the back of the view's selection, in order.
    static void Select(EditView& view, std::initializer_list<FScreenEntity*> entities) {
        for (FScreenEntity* entity : entities) {
            ASSERT_NE(entity, nullptr);
            view.GetSelection()->AddAtBack(entity);
        }
    }

    // The stored points of the object named, in order; empty when there is none.
    template <class AllSet, class Object>
    std::vector<StoredPoint> PointsIn(AllSet* extent, const std::string& name) {
        std::vector<StoredPoint> points;
        for (long i = 0;; ++i) {
            Object* object = nullptr;
            if (extent->Get(object, i, OdSTART, nullptr, nullptr) != 0 || object == nullptr) break;
            OdString text;
            object->GetName(text);
            const bool match = text.StrGet() != nullptr && name == text.StrGet();
            if (match) points = PointsOf(object);
            extent->Unget(object);
            if (match) break;
        }
        return points;
    }
    static std::vector<StoredPoint> PointsOf(FPolylineObject* object) {
        std::vector<StoredPoint> points;
        FPointOnDemandLSet* set = object->GetPointSet();
        for (long i = 0; set != nullptr && i < static_cast<long>(set->GetNum()); ++i) {
            FPoint* point = nullptr;
            if (set->Get(point, i, OdSTART) != 0 || point == nullptr) break;
            points.push_back({point->GetX(), point->GetY(), point->GetZ(), point->theNumber});
            set->Unget(point);
        }
        return points;
    }
    std::vector<StoredPoint> Barrier(const std::string& name) {
        return PointsIn<FBarrierAllSet, FBarrier>(Run()->Barriers(), name);
    }
    std::vector<StoredPoint> Roadway(const std::string& name) {
        return PointsIn<FRoadwayAllSet, FRoadway>(Run()->Roadways(), name);
    }
    std::vector<StoredPoint> Building(const std::string& name) {
        return PointsIn<FBuildingAllSet, FBuilding>(Run()->Buildings(), name);
    }
    // Every object of an extent, counted.
    template <class AllSet>
    static int CountOf(AllSet* extent) {
        int n = 0;
        for (long i = 0;; ++i) {
            OdObject* object = nullptr;
            if (extent->Get(object, i, OdSTART, nullptr, nullptr) != 0 || object == nullptr) break;
            extent->Unget(object);
            ++n;
        }
        return n;
    }
    // The x, y, z of points, for comparisons.
    static std::vector<std::array<float, 3>> Places(const std::vector<StoredPoint>& points) {
        std::vector<std::array<float, 3>> places;
        for (const StoredPoint& p : points) places.push_back({p.x, p.y, p.z});
        return places;
    }
    static std::vector<int> Numbers(const std::vector<StoredPoint>& points) {
        std::vector<int> numbers;
        for (const StoredPoint& p : points) numbers.push_back(p.number);
        return numbers;
    }

    // The message boxes shown so far, as "caption|text".
    std::vector<std::string> Boxes() const {
        std::vector<std::string> boxes;
        for (const auto& box : script->MessageBoxes()) boxes.push_back(box.caption + "|" + box.text);
        return boxes;
    }

    static bool Enabled(EditView& view, uint32_t id) {
        uiframe::TCommandEnabler enabler(id);
        view.DispatchEnable(enabler);
        return enabler.IsEnabled();
    }

    std::vector<EditView*> views;
    std::vector<std::unique_ptr<FTGData>> data;
    RecordingView* recorder = nullptr;
};

}  // namespace iobjedit_test
