#pragma once
// What the input view tests share: an input view of the tests (every kind shown) over drawing data
// of its own on a real run, the tool bar (for the snap tool and the creation tools), a view that
// records the run's notifications, clicks and keys on the virtual clock, and the stored objects
// read back from the database.
#include "drawing_fixture.h"
#include "inputdlg_fixture.h"

#include <ui/ctrlbar.h>
#include <ui/iobjview.h>
#include <ui/shellservices.h>

#include <uiframe/application.h>

#include <array>
#include <memory>
#include <vector>

namespace iobjview_test {

using namespace drawing_test;
using inputdlg_test::RecordingView;
namespace uit = uiframe::testing;
using uiframe::TPoint;
using Points = std::vector<std::array<float, 3>>;

// An input view of the tests: every kind shown (imported contour lines and the DXF background
// hidden); it records the three-point picks it is asked to judge.
class TestInputView : public FInputObjectView {
public:
    explicit TestInputView(FGVSDocument& run) : FInputObjectView(run, nullptr, 0.0, 0.0, 1.0, kPlanLens) {
        for (int flag = 0; flag < FViewFilter::kParallelDesign; ++flag) {
            viewFilter.SetFlag(flag, flag != FViewFilter::kDXFBackground &&
                                         flag != FViewFilter::kContourDXF);
            availableFilter.SetFlag(flag, true);
        }
    }
    const char* GetViewName() const override { return "Test Input View"; }
    int GetHelpContext() const override { return 4712; }
    int EvaluatePickedPoints(FPoint* a, FPoint* b, FPoint* c) override {
        picks.push_back({a->GetX(), b->GetX(), c->GetX()});
        const int answer = pickAnswers.empty() ? kPickAccepted : pickAnswers.front();
        if (!pickAnswers.empty()) pickAnswers.erase(pickAnswers.begin());
        return answer;
    }
    void LoadRegistration() override { ++registrationsLoaded; }
    using FInputObjectView::viewFilter;

    std::vector<std::array<float, 3>> picks;
    std::vector<int> pickAnswers;
    int registrationsLoaded = 0;
};

// An input dialog holding unapplied changes: it answers query 37 (and records the question).
class PendingDialog : public FGVSView {
public:
    explicit PendingDialog(uiframe::TDocument& run) : FGVSView(run) {}
    const char* GetViewName() const override { return "Barrier Input"; }
    const char* GetViewType() const override { return "Input Dialog"; }
    bool VnIsDirty() override { return true; }
    bool VnRevert(bool) override { return true; }
    bool VnCommit(bool) override { return true; }
    bool Notify(int event, intptr_t item) override {
        if (event == kQueryEditingViews) {
            asked.push_back(reinterpret_cast<ObjectEditQueryStruct*>(item)->messageId);
            return true;
        }
        return FGVSView::Notify(event, item);
    }
    std::vector<int> asked;
};

class InputViewTest : public DrawingTest {
protected:
    void SetUp() override {
        DrawingTest::SetUp();
        // The program's message boxes, answered by the script.
        InstallShellServices(*app);
        barOwner = std::make_unique<uiframe::TWindow>(nullptr, "Bar");
        barOwner->Attr.W = 900;
        barOwner->Attr.H = 60;
        bar = new FGVSControlBar(barOwner.get());
        theControlBar = bar;
        barOwner->Create();
        uiframe::ClearBeepLog();
    }
    void TearDown() override {
        CloseViews();
        // The tests' changes are not saved: no save question when the run closes.
        if (run != nullptr) run->SetDirty(false);
        barOwner.reset();
        RemoveShellServices();
        DrawingTest::TearDown();
    }

    // A view of the run over drawing data of its own, shown and painted once.
    TestInputView* OpenView(int width = 640, int height = 480) {
        auto* view = new TestInputView(*Run());
        data.push_back(std::make_unique<FTGData>(Run(), view));
        view->SetDrawingData(data.back().get());
        views.push_back(view);
        ShowWindow(*view, width, height);
        EXPECT_TRUE(view->IsBound());
        return view;
    }
    void CloseViews() {
        for (TestInputView* view : views) {
            view->Destroy();
            delete view;
        }
        views.clear();
        data.clear();
    }

    // A click of the left button (with modifiers) at a device point.
    static void Click(FInputObjectView& view, std::pair<int, int> at, unsigned modifiers = 0) {
        const TPoint p{at.first, at.second};
        uit::MouseDown(view, p, 1, modifiers);
        uit::MouseUp(view, p, 1, modifiers);
    }
    // The world point the view makes of a device point (what a click stores).
    static std::array<float, 3> WorldAt(FInputObjectView& view, std::pair<int, int> at) {
        FPoint world(0, 0, 0, 0);
        view.DeviceToWorld(static_cast<int16_t>(at.first), static_cast<int16_t>(at.second), &world);
        return {world.GetX(), world.GetY(), world.GetZ()};
    }

    // The points of every object of the extent, in set order (a fresh read of the database).
    template <class AllSet>
    static std::vector<Points> Stored(FGVSDocument& run) {
        std::vector<Points> out;
        AllSet set(run.GetBase());
        const long n = static_cast<long>(set.GetNum());
        for (long i = 0; i < n; ++i) {
            OdObject* element = nullptr;
            if (set.Get(element, i, OdSTART) != 0 || element == nullptr) continue;
            Points points;
            if (auto* object = dynamic_cast<FPolylineObject*>(element)) {
                FPointOnDemandLSet* pointSet = object->GetPointSet();
                const long m = pointSet != nullptr ? static_cast<long>(pointSet->GetNum()) : 0;
                for (long j = 0; j < m; ++j) {
                    FPoint* point = nullptr;
                    if (pointSet->Get(point, j, OdSTART) != 0 || point == nullptr) continue;
                    points.push_back({point->GetX(), point->GetY(), point->GetZ()});
                    pointSet->Unget(point);
                }
            }
            out.push_back(points);
            set.Unget(element);
        }
        return out;
    }

    static void ExpectPoints(const Points& actual, const Points& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            SCOPED_TRACE("point " + std::to_string(i));
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[i][c], expected[i][c], 1e-3);
        }
    }

    // Sets the run's plan-registered flag and results state (stored).
    void SetPreferences(int planRegistered, int resultsState) {
        FPreferences* preferences = Run()->GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->thePlanRegistered = static_cast<int16_t>(planRegistered);
        preferences->theResultsState = resultsState;
        EXPECT_GE(preferences->Store(OdDEEP), 0);
        preferences->Forget();
    }

    // The message ids of the boxes shown so far, found by their texts.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : script->MessageBoxes()) texts.push_back(box.text);
        return texts;
    }

    std::unique_ptr<uiframe::TWindow> barOwner;
    FGVSControlBar* bar = nullptr;
    std::vector<TestInputView*> views;
    std::vector<std::unique_ptr<FTGData>> data;
};

}  // namespace iobjview_test
