#pragma once
// What the tests of the object view share: a graphic view of the tests (every kind shown, names
// and numbers), an input dialog that records what it is shown, and a fixture that opens views over
// drawing data of their own on a run with a barrier, a receiver and a roadway, clicks them on the
// virtual clock and reads their pictures and selections.
#include "drawing_fixture.h"

#include <ui/fobjview.h>

#include <appsvc/messagebox.h>

#include <algorithm>

namespace objview_test {

using namespace drawing_test;
namespace uit = uiframe::testing;
using uiframe::TPoint;

constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kMark = qRgb(116, 114, 40);  // the mark's pen over the white ground

// A graphic view of the tests: every kind shown with names and numbers (imported contour lines
// and the DXF background hidden).
class TestView : public FObjectView {
public:
    explicit TestView(FGVSDocument& run) : FObjectView(run, nullptr, 0.0, 0.0, 1.0, kPlanLens) {
        for (int flag = 0; flag < FViewFilter::kParallelDesign; ++flag) {
            viewFilter.SetFlag(flag, flag != FViewFilter::kDXFBackground &&
                                         flag != FViewFilter::kContourDXF);
            availableFilter.SetFlag(flag, true);
        }
    }
    const char* GetViewName() const override { return "Test View"; }
    int GetHelpContext() const override { return 4711; }
    using FObjectView::viewFilter;

    // What the notification handlers were given.
    bool VnSelect(ViewNotificationStruct* record) override {
        ++selects;
        return FObjectView::VnSelect(record);
    }
    int selects = 0;
};

// An input dialog as the object view sees it: a view of the run that records the objects it is
// asked to show.
class RecordingDialog : public FGVSView {
public:
    explicit RecordingDialog(uiframe::TDocument& run) : FGVSView(run) {}
    const char* GetViewName() const override { return "Barrier Input"; }
    const char* GetViewType() const override { return "Input Dialog"; }
    bool VnIsDirty() override { return false; }
    bool VnRevert(bool) override { return true; }
    bool VnCommit(bool) override { return true; }
    bool VnSelect(ViewNotificationStruct* record) override {
        kinds.push_back(record->kind);
        flags.push_back(record->flag);
        seconds.push_back(record->second.IsValid());
        objects.push_back(record->object);
        return true;
    }
    std::vector<int> kinds, flags;
    std::vector<bool> seconds;
    std::vector<OdOnDemand> objects;
};

class ObjectViewTest : public DrawingTest {
protected:
    // The run of the tests: barrier B1 through (-100, 0), (100, 0), (100, 200), receiver R1 at
    // (-50, 150), roadway Main along y = -100.
    static int StoreRun(OdBase* base) {
        int r = StoreBarrier(base, "B1", {{-100, 0, 0}, {100, 0, 0}, {100, 200, 0}}, 10.0f);
        if (r == 0) r = StoreReceiver(base, "R1", {-50, 150, 0}, 5.0f);
        if (r == 0) r = StoreRoadway(base, "Main", {{-150, -100, 0}, {150, -100, 0}});
        return r;
    }

    // A view of the run over drawing data of its own, shown and painted once.
    TestView* OpenView(bool store = true, int width = 640, int height = 480) {
        if (store && !stored) {
            EXPECT_EQ(StoreRun(Run()->GetBase()), 0);
            stored = true;
        }
        auto* view = new TestView(*Run());
        data.push_back(std::make_unique<FTGData>(Run(), view));
        view->SetDrawingData(data.back().get());
        views.push_back(view);
        ShowWindow(*view, width, height);
        EXPECT_TRUE(view->IsBound());
        return view;
    }

    void TearDown() override {
        SetInputDialogOpener(nullptr);
        SetPrintScaleDialogRunner(nullptr);
        for (TestView* view : views) {
            view->Destroy();
            delete view;
        }
        views.clear();
        data.clear();
        DrawingTest::TearDown();
    }

    // A single click at a device point: released, then the 300 ms without a second one.
    static void Click(FObjectView& view, std::pair<int, int> at, unsigned modifiers = 0) {
        const TPoint p{at.first, at.second};
        uit::MouseDown(view, p, 1, modifiers);
        uit::MouseUp(view, p, 1, modifiers);
        uit::AdvanceTimers(kDoubleClickMs);
    }
    static void DoubleClick(FObjectView& view, std::pair<int, int> at) {
        const TPoint p{at.first, at.second};
        uit::MouseDown(view, p);
        uit::MouseUp(view, p);
        uit::AdvanceTimers(100);
        uit::MouseDown(view, p);
        uit::MouseUp(view, p);
        uit::AdvanceTimers(1000);
    }
    // The window as it stands, without painting it again.
    static QImage Grab(FObjectView& view) {
        uit::Pump();
        return uiframe::GrabWindow(view).convertToFormat(QImage::Format_RGB32);
    }
    // Mark-coloured pixels within r of a point.
    static bool Marked(const QImage& image, std::pair<int, int> at, int r = 3) {
        return Near(image, at, kMark, r);
    }
    // The kinds and first-point numbers of the selection, sorted.
    static std::vector<std::pair<int, int>> Selected(FObjectView& view) {
        std::vector<std::pair<int, int>> out;
        for (FScreenEntity* entity : *view.GetSelection()) {
            FPoint* point = nullptr;
            int number = -1;
            if (entity->GetFirstPoint() != nullptr && entity->GetFirstPoint()->Get(point) == 0) {
                number = point->theNumber;
                entity->GetFirstPoint()->Unget(point);
            }
            out.push_back({entity->GetEntityType(), number});
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static bool Dispatch(FObjectView& view, uint32_t id) { return view.DispatchCommand(id); }

    std::vector<TestView*> views;
    std::vector<std::unique_ptr<FTGData>> data;
    bool stored = false;
};

using Pick = std::vector<std::pair<int, int>>;

}  // namespace objview_test
