// The plan view on a real run: what it is made with, the Contours menu's enabling, texts and
// commands, the keys in every input mode, the selection it follows (40) and relays (45), the
// removal of parallel-barrier designs, the revert, puck key A and its template. Pictures
// "plan-view.png" and "plan-view-selected.png" are kept in $RKV_UI_SHOTS.
#include "drawing_fixture.h"

#include <ui/planview.h>
#include <ui/viewtmpl.h>

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>

#include <calcsnd/functionlock.h>

#include <uiframe/application.h>
#include <uiframe/controls.h>
#include <uiframe/dialog.h>

#include <tablet/scripted.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace drawing_test;
namespace uit = uiframe::testing;
using uiframe::TPoint;

// A window on the run that records the relayed selections (41 to 43) and the object
// notifications it is sent.
class RecordingView : public FGVSView {
public:
    explicit RecordingView(uiframe::TDocument& run) : FGVSView(run) {}
    const char* GetViewName() const override { return "Barrier Input"; }
    const char* GetViewType() const override { return "Input Dialog"; }
    bool VnIsDirty() override { return false; }
    bool VnRevert(bool) override { return true; }
    bool VnCommit(bool) override { return true; }
    bool VnObjectAdded(ViewNotificationStruct* record) override {
        added.push_back({record->kind, record->object});
        return true;
    }
    bool VnObjectModified(ViewNotificationStruct* record) override {
        modified.push_back({record->kind, record->flag});
        return true;
    }
    bool Notify(int event, intptr_t item) override {
        if (event >= vnBarrierSelection && event <= vnTrafficSelection) {
            auto* record = reinterpret_cast<RelayedSelectionNotificationStruct*>(item);
            Relay seen{event, record->flag, record->request, {}};
            for (FScreenEntity* entity : *record->list) seen.entities.push_back(entity);
            relays.push_back(seen);
            return true;
        }
        return FGVSView::Notify(event, item);
    }

    struct Relay {
        int event;
        int flag;
        SelectionRequestStruct* request;
        std::vector<FScreenEntity*> entities;
    };
    std::vector<Relay> relays;
    std::vector<std::pair<int, int>> modified;
    std::vector<std::pair<int, OdOnDemand>> added;
};

class PlanViewTest : public DrawingTest {
protected:
    // The run: barrier B1 through (-100, 0), (100, 0), (100, 200), receiver R1 at (-50, 150),
    // roadway Main along y = -100; a plan view over the document's shared drawing data.
    FPlanView* Open(bool store = true) {
        InstallDrawingDataFactory();
        if (store && !stored) {
            OdBase* base = Run()->GetBase();
            EXPECT_EQ(StoreBarrier(base, "B1", {{-100, 0, 0}, {100, 0, 0}, {100, 200, 0}}, 10.0f), 0);
            EXPECT_EQ(StoreReceiver(base, "R1", {-50, 150, 0}, 5.0f), 0);
            EXPECT_EQ(StoreRoadway(base, "Main", {{-150, -100, 0}, {150, -100, 0}}), 0);
            stored = true;
        }
        Run()->RebuildDrawingData();
        view = std::make_unique<FPlanView>(*Run());
        ShowWindow(*view);
        EXPECT_TRUE(view->IsBound());
        return view.get();
    }

    void TearDown() override {
        CalculationLock().Unlock();
        if (view) {
            view->Destroy();
            view.reset();
        }
        // What the tests entered is kept, so that closing the run asks nothing.
        if (run != nullptr) {
            EXPECT_TRUE(run->Commit(true));
        }
        SetDrawingDataFactory({});
        DrawingTest::TearDown();
    }

    // The view's twist in degrees, in -180..180.
    static double Turn(FPlanView& v) { return std::remainder(v.GetTwistAngle(), 360.0); }

    static void Click(FTGCADWindow& window, std::pair<int, int> at, unsigned modifiers = 0) {
        const TPoint p{at.first, at.second};
        uit::MouseDown(window, p, 1, modifiers);
        uit::MouseUp(window, p, 1, modifiers);
        uit::AdvanceTimers(kDoubleClickMs);
    }

    // The enabling (and text) of a command in the view.
    struct Enabling {
        bool enabled;
        std::string text;
    };
    static Enabling EnablingOf(FPlanView& v, uint32_t id) {
        uiframe::TCommandEnabler enabler(id);
        EXPECT_TRUE(v.DispatchEnable(enabler)) << id;
        return {enabler.IsEnabled(), enabler.HasText() ? enabler.Text() : std::string()};
    }

    // The entities of the run's shared drawing data whose object is named name.
    std::vector<FScreenEntity*> EntitiesOf(FTGData* data, int kind) {
        std::vector<FScreenEntity*> out;
        for (FScreenEntity* entity : *data->GetEntities())
            if (entity->GetEntityType() == kind) out.push_back(entity);
        return out;
    }

    std::unique_ptr<FPlanView> view;
    bool stored = false;
};

}  // namespace

TEST_F(PlanViewTest, IsMadeLookingDownOverTheSharedDrawingWithItsFiltersAndTracker) {
    FPlanView* v = Open();
    EXPECT_STREQ(v->GetViewName(), "Plan View");
    EXPECT_EQ(v->GetHelpContext(), 60);
    EXPECT_STREQ(v->GetViewType(), "Input Object View");
    ASSERT_NE(v->GetParasite(), nullptr);
    EXPECT_EQ(v->GetDrawingData(), v->GetParasite());
    EXPECT_EQ(v->GetParasite()->GetHost(), Run()->GetDrawingData());
    EXPECT_DOUBLE_EQ(v->Viewport()->lens, 100000.0);
    EXPECT_DOUBLE_EQ(v->Viewport()->view_direction.x, 0.0);
    EXPECT_DOUBLE_EQ(v->Viewport()->view_direction.y, 0.0);
    EXPECT_GT(v->Viewport()->view_direction.z, 0.0);
    ASSERT_NE(v->Tracker(), nullptr);
    EXPECT_EQ(v->Tracker()->View(), static_cast<FContourPlanView*>(v));
    EXPECT_FALSE(v->Tracker()->HasContours());
    EXPECT_EQ(v->InputMode(), kInputIdle);

    // The eight object kinds, no names or numbers; the available filter offers DXF objects, the
    // imported contour lines and the DXF background besides.
    for (int flag = 0; flag < FViewFilter::kFlagCount; ++flag) {
        SCOPED_TRACE(flag);
        const bool kind = flag < FViewFilter::kObjectKinds;
        EXPECT_EQ(v->GetViewFilter().Flag(flag), kind);
        EXPECT_EQ(v->GetAvailableFilter().Flag(flag),
                  kind || flag == FViewFilter::kDXFObjects || flag == FViewFilter::kContourDXF ||
                      flag == FViewFilter::kDXFBackground);
    }
    EXPECT_EQ(&v->Filter(), &v->GetViewFilter());
    EXPECT_EQ(v->ViewDrawing(), v->GetParasite()->GetDataArea());
    EXPECT_EQ(v->DocumentDrawing(), dynamic_cast<FTGData*>(Run()->GetDrawingData())->GetDataArea());
    EXPECT_NE(v->ViewDrawing(), v->DocumentDrawing()) << "a zoom of its own";
    EXPECT_EQ(v->GetRunDocument(), Run());
    EXPECT_EQ(v->LastSelected(), nullptr);

    const QImage picture = Picture(*v, "plan-view");
    EXPECT_TRUE(Near(picture, Device(*v, 0, 0), qRgb(255, 0, 0), 2)) << "the red wall";
    EXPECT_TRUE(Near(picture, Device(*v, 0, -100), qRgb(0, 0, 0), 2)) << "the roadway";
}

TEST_F(PlanViewTest, TheTemplateMakesPlanViews) {
    InstallDrawingDataFactory();
    Run()->RebuildDrawingData();
    BindPlanViewTemplate();
    ASSERT_TRUE(PlanViewTemplate().IsBound());
    uiframe::TView* made = PlanViewTemplate().ConstructView(*Run());
    auto* plan = dynamic_cast<FPlanView*>(made);
    ASSERT_NE(plan, nullptr);
    EXPECT_NE(PlanViewTemplate().CastResult(made), nullptr);
    delete plan;
    PlanViewTemplate().Unbind();
}

// ---- Contours menu ------------------------------------------------------------------------------

TEST_F(PlanViewTest, ContoursMenuEnablingFollowsTheTrackerAndTheCalculationLock) {
    FPlanView* v = Open();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool calculate, recalc, saveGrid, saveSet;
        const char* recalcText;
    };
    const Case cases[] = {
        {"new view", [] {}, true, false, false, false, "Recalculate Contours..."},
        {"contours shown without a grid file", [&] { v->Tracker()->SetContours(kContourSoundLevel); },
         true, false, false, true, "Recalculate Contours..."},
        {"temp.grd attached",
         [&] {
             v->Tracker()->ClearContours();
             v->Tracker()->AttachGrid((directory / "temp.grd").string());
         },
         true, true, true, false, "Recalculate Contours from TEMP.GRD..."},
        {"the grid saved (flag cleared, file kept)", [&] { v->Tracker()->ClearGridFlag(); }, true, true,
         false, false, "Recalculate Contours from TEMP.GRD..."},
        {"a sound calculation holds the lock",
         [&] {
             v->Tracker()->DetachGrid();
             CalculationLock().Lock();
         },
         false, false, false, false, "Recalculate Contours..."},
        {"no tracker",
         [&] {
             CalculationLock().Unlock();
             v->DropTracker();
         },
         true, true, false, false, "Recalculate Contours from ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        for (uint32_t id : {234u, 235u, 236u}) EXPECT_EQ(EnablingOf(*v, id).enabled, c.calculate) << id;
        const Enabling recalc = EnablingOf(*v, 109);
        EXPECT_EQ(recalc.enabled, c.recalc);
        EXPECT_EQ(recalc.text, c.recalcText);
        EXPECT_EQ(EnablingOf(*v, 115).enabled, c.saveGrid);
        EXPECT_EQ(EnablingOf(*v, 266).enabled, c.saveSet);
        // The file entries stay enabled whatever the state.
        for (uint32_t id : {110u, 111u, 232u, 233u, 245u, 243u}) {
            const Enabling always = EnablingOf(*v, id);
            EXPECT_TRUE(always.enabled) << id;
            EXPECT_TRUE(always.text.empty()) << id;
        }
    }
}

TEST_F(PlanViewTest, WithoutATrackerTheContourCommandsSayApplicationError) {
    FPlanView* v = Open();
    v->DropTracker();
    struct Case {
        uint32_t id;
        const char* text;
    };
    const Case cases[] = {
        {110, "Can't attach grid file.\nInternal Error"}, {115, "Can't save grid file.\nInternal Error"},
        {111, "Can't delete grid.\nInternal Error"},      {232, "Can't load contour set.\nInternal Error"},
        {266, "Can't save contour set.\nInternal Error"}, {233, "Can't delete set.\nInternal Error"},
        {109, "Can't recalculate.\nInternal Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        FScriptedMessageBox box;
        FScopedMessageBox installed(box);
        box.Expect(c.text, kAnswerOk, "Application Error");
        EXPECT_TRUE(v->DispatchCommand(c.id));
        ASSERT_EQ(box.Asked().size(), 1u);
        EXPECT_EQ(box.Asked()[0].text, c.text);
        EXPECT_EQ(box.Asked()[0].owner, v->Window());
        EXPECT_TRUE(box.Failures().empty());
    }
}

TEST_F(PlanViewTest, TheFileCommandsReachTheViewsTracker) {
    FPlanView* v = Open();
    FScriptedFileDialogUi files;
    FFileDialogUi* previous = SetFileDialogUi(&files);
    FScriptedMessageBox box;
    FScopedMessageBox installed(box);
    const fs::path grid = directory / "temp.grd";
    const fs::path set = directory / "old.slc";
    std::ofstream(grid) << "grid";
    std::ofstream(set) << "  0\nEOF\n";
    v->Tracker()->AttachGrid(grid.string());

    // Delete Grid File on the attached grid deletes it and detaches it; Delete Contour Set deletes
    // the chosen set; the load commands ask for a file (none chosen: nothing changes).
    files.Choose(grid.string()).Choose(set.string()).Choose("").Choose("");
    for (uint32_t id : {111u, 233u, 110u, 232u}) EXPECT_TRUE(v->DispatchCommand(id)) << id;
    EXPECT_FALSE(fs::exists(grid));
    EXPECT_TRUE(v->Tracker()->NoGridFile());
    EXPECT_FALSE(fs::exists(set));
    ASSERT_EQ(files.Requests().size(), 4u);
    EXPECT_EQ(files.Requests()[0].title, "Delete Grid File");
    EXPECT_EQ(files.Requests()[1].title, "Delete Contour Set");
    EXPECT_EQ(EnablingOf(*v, 109).text, "Recalculate Contours...");
    EXPECT_TRUE(box.Asked().empty());
    EXPECT_TRUE(box.Failures().empty());
    SetFileDialogUi(previous);
}

TEST_F(PlanViewTest, CalculateCommandsPassTheirKindAndRespectTheLock) {
    FPlanView* v = Open();
    // Nothing selected: each kind asks for a contour zone (the calculation's own first question),
    // so the handlers reach CalculateContours with this view.
    for (uint32_t id : {234u, 235u, 236u}) {
        SCOPED_TRACE(id);
        FScriptedMessageBox box;
        FScopedMessageBox installed(box);
        box.Expect("contour zone", kAnswerOk);
        EXPECT_TRUE(v->DispatchCommand(id));
        EXPECT_EQ(box.Asked().size(), 1u);
        EXPECT_TRUE(box.Failures().empty());
    }
    // While a sound calculation holds the lock a command that still arrives does nothing.
    CalculationLock().Lock();
    FScriptedMessageBox quiet;
    FScopedMessageBox installed(quiet);
    EXPECT_TRUE(v->DispatchCommand(234));
    EXPECT_TRUE(quiet.Asked().empty());
}

// ---- keys ---------------------------------------------------------------------------------------

TEST_F(PlanViewTest, CtrlArrowsRotateAndTheOtherKeysPanAndZoomInEveryInputMode) {
    FPlanView* v = Open();
    // Ctrl+Left turns clockwise (-15), Ctrl+Right back; the commands 245 and 243 do the same.
    uit::PressKey(*v, uiframe::VK_LEFT, uiframe::MK_CONTROL);
    EXPECT_NEAR(Turn(*v), -15.0, 1e-6);
    uit::PressKey(*v, uiframe::VK_RIGHT, uiframe::MK_CONTROL);
    EXPECT_NEAR(Turn(*v), 0.0, 1e-6);
    EXPECT_TRUE(v->DispatchCommand(245));
    EXPECT_NEAR(Turn(*v), -15.0, 1e-6);
    EXPECT_TRUE(v->DispatchCommand(243));
    EXPECT_NEAR(Turn(*v), 0.0, 1e-6);

    // A barrier input with two points: the arrows still pan, PgUp still zooms, Ctrl+Left rotates
    // without taking a point back, and Escape takes back the last point.
    ASSERT_TRUE(v->DispatchCommand(kCmBarrierTool));
    ASSERT_EQ(v->InputMode(), kInputStarted);
    Click(*v, Device(*v, -50, 50));
    Click(*v, Device(*v, 50, 50));
    ASSERT_EQ(v->InputMode(), kInputPoints);
    ASSERT_EQ(v->PointsEntered(), 2);
    const uint32_t points = v->InputObject()->GetPointSet()->GetNum();

    const float left = v->ExtentsMinimum().GetX();
    uit::PressKey(*v, uiframe::VK_RIGHT);
    EXPECT_NE(v->ExtentsMinimum().GetX(), left) << "the arrow panned";
    const float width = v->ExtentsMaximum().GetX() - v->ExtentsMinimum().GetX();
    uit::PressKey(*v, uiframe::VK_PRIOR);
    EXPECT_LT(v->ExtentsMaximum().GetX() - v->ExtentsMinimum().GetX(), width) << "PgUp zoomed in";
    uit::PressKey(*v, uiframe::VK_LEFT, uiframe::MK_CONTROL);
    EXPECT_NEAR(Turn(*v), -15.0, 1e-6);
    EXPECT_EQ(v->InputObject()->GetPointSet()->GetNum(), points);
    EXPECT_EQ(v->InputMode(), kInputPoints);

    uit::PressKey(*v, uiframe::VK_ESCAPE);
    EXPECT_EQ(v->InputObject()->GetPointSet()->GetNum(), points - 1);

    // Idle, Escape is only the drawing window's: nothing changes.
    ASSERT_TRUE(v->DispatchCommand(kCmBarrierTool));
    ASSERT_EQ(v->InputMode(), kInputIdle);
    const float before = v->ExtentsMinimum().GetX();
    uit::PressKey(*v, uiframe::VK_ESCAPE);
    EXPECT_EQ(v->ExtentsMinimum().GetX(), before);
    EXPECT_EQ(v->InputMode(), kInputIdle);
}

// ---- object input ----------------------------------------------------------------------------------

// Each creation tool in the plan: three clicks and a fourth on the same spot store an object of the
// tool's kind with the three points clicked (a receiver is done with its one click), announced to
// the other views with 23.
TEST_F(PlanViewTest, EachCreationToolStoresTheClickedPoints) {
    FPlanView* v = Open();
    struct Case {
        int tool;
        int kind;
        int clicks;
    };
    const Case cases[] = {{179, kEntityBarrier, 3},     {181, kEntityRoadway, 3},
                          {178, 3, 3},                  {175, 6, 3},
                          {176, 5, 3},                  {177, 4, 3},
                          {237, 7, 3},                  {180, kEntityReceiver, 1}};
    const std::pair<float, float> at[] = {{-80, 40}, {0, 120}, {60, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        RecordingView other(*Run());
        ASSERT_TRUE(v->DispatchCommand(c.tool));
        ASSERT_EQ(v->InputMode(), kInputStarted);
        for (int i = 0; i < c.clicks; ++i) Click(*v, Device(*v, at[i].first, at[i].second));
        if (c.clicks > 1) Click(*v, Device(*v, at[c.clicks - 1].first, at[c.clicks - 1].second));
        ASSERT_EQ(other.added.size(), 1u);
        EXPECT_EQ(other.added[0].first, c.kind);
        OdObject* loaded = nullptr;
        ASSERT_EQ(other.added[0].second.Get(loaded), 0);
        auto* object = dynamic_cast<FPolylineObject*>(loaded);
        ASSERT_NE(object, nullptr);
        FPointOnDemandLSet* points = object->GetPointSet();
        ASSERT_EQ(points->GetNum(), static_cast<uint32_t>(c.clicks));
        int i = 0;
        for (int r = points->Seek(0, OdSTART); r == 0; r = points->Seek(1, OdCURRENT), ++i) {
            OdObject* p = nullptr;
            ASSERT_EQ(points->Get(p, 0, OdCURRENT), 0);
            auto* point = dynamic_cast<FPoint*>(p);
            EXPECT_NEAR(point->GetX(), at[i].first, 1.0);
            EXPECT_NEAR(point->GetY(), at[i].second, 1.0);
            points->Unget(p);
        }
        other.added[0].second.Unget(loaded);
        // Stop a receiver tool, which starts the next receiver at once.
        if (v->InputMode() != kInputIdle) v->DispatchCommand(c.tool);
        EXPECT_EQ(v->InputMode(), kInputIdle);
    }
}

// ---- selection of other windows -------------------------------------------------------------------

TEST_F(PlanViewTest, FollowsTheSelectionOtherWindowsAskFor) {
    FPlanView* v = Open();
    // The entities of an input dialog are its own: a drawing data of their own over the same run.
    FTGData own(Run(), nullptr);
    own.CreateDefaultLayers();
    FPoint low(0, 0, 0, 0), high(0, 0, 0, 0);
    own.BuildAllEntities(low, high);
    const std::vector<FScreenEntity*> barrier = EntitiesOf(&own, kEntityBarrier);
    ASSERT_EQ(barrier.size(), 2u);

    auto send = [&](FScreenEntityList* list, uint8_t flag) {
        SelectionNotificationStruct record{list, flag};
        return static_cast<uiframe::TDocument*>(Run())->NotifyViews(vnSelectObjects, reinterpret_cast<intptr_t>(&record));
    };
    FScreenEntityList list;
    list.AddAtBack(barrier[1]);
    list.AddAtBack(barrier[0]);
    EXPECT_TRUE(send(&list, 1));
    ASSERT_EQ(v->GetSelection()->Count(), 2u);
    // The plan's own entities of the same segments, in the record's order.
    for (FScreenEntity* entity : *v->GetSelection())
        EXPECT_TRUE(v->GetParasite()->GetEntities()->Contains(entity));
    EXPECT_TRUE(v->GetSelection()->Back()->IsSameSegment(*barrier[0]));
    EXPECT_EQ(v->LastSelected(), static_cast<FViewEntity*>(v->GetSelection()->Back()));
    const QImage marked = Picture(*v, "plan-view-selected");
    EXPECT_TRUE(Near(marked, Device(*v, 0, 0), qRgb(116, 114, 40), 2)) << "the marks";

    // An empty list or none at all leaves the selection.
    FScreenEntityList empty;
    EXPECT_TRUE(send(&empty, 1));
    EXPECT_TRUE(send(nullptr, 1));
    EXPECT_EQ(v->GetSelection()->Count(), 2u);

    // Entities of an object the plan does not draw empty the selection, nothing else.
    auto* shared = dynamic_cast<FTGData*>(Run()->GetDrawingData());
    FScreenEntityList gone;
    shared->FindEntitiesOfObject(&gone, *barrier[0]->GetObject());
    FPolylineObject* b1 = nullptr;
    {
        OdObject* loaded = nullptr;
        ASSERT_EQ(barrier[0]->GetObject()->Get(loaded), 0);
        b1 = dynamic_cast<FPolylineObject*>(loaded);
        ASSERT_NE(b1, nullptr);
        shared->AddObjectEntities(b1, kEntitiesRemove, true, false);
        barrier[0]->GetObject()->Unget(loaded);
    }
    EXPECT_TRUE(send(&list, 1));
    EXPECT_TRUE(v->GetSelection()->IsEmpty());
}

TEST_F(PlanViewTest, RelaysItsSelectionToTheWindowThatAsks) {
    FPlanView* v = Open();
    RecordingView dialog(*Run());
    RecordingView other(*Run());
    // Nothing selected: the requested notification comes with an empty list.
    SelectionRequestStruct request{vnReceiverSelection, 7};
    static_cast<uiframe::TDocument*>(Run())->NotifyViews(vnRequestSelection, reinterpret_cast<intptr_t>(&request), &dialog);
    ASSERT_EQ(dialog.relays.size(), 1u);
    EXPECT_EQ(dialog.relays[0].event, vnReceiverSelection);
    EXPECT_EQ(dialog.relays[0].flag, 1);
    EXPECT_EQ(dialog.relays[0].request, &request);
    EXPECT_TRUE(dialog.relays[0].entities.empty());

    // Two selected segments, relayed as each request asks; the plan keeps its selection.
    Click(*v, Device(*v, 0, 0));
    Click(*v, Device(*v, 100, 100), uiframe::MK_SHIFT);
    ASSERT_EQ(v->GetSelection()->Count(), 2u);
    for (int16_t id : {vnBarrierSelection, vnReceiverSelection, vnTrafficSelection}) {
        SCOPED_TRACE(id);
        dialog.relays.clear();
        SelectionRequestStruct asked{id, 0};
        static_cast<uiframe::TDocument*>(Run())->NotifyViews(vnRequestSelection, reinterpret_cast<intptr_t>(&asked), &dialog);
        ASSERT_EQ(dialog.relays.size(), 1u);
        EXPECT_EQ(dialog.relays[0].event, id);
        const std::vector<FScreenEntity*> selected(v->GetSelection()->begin(), v->GetSelection()->end());
        EXPECT_EQ(dialog.relays[0].entities, selected);
        EXPECT_EQ(v->GetSelection()->Count(), 2u);
    }
    EXPECT_EQ(other.relays.size(), 4u) << "every other window hears each request";
}

// ---- designs, revert ------------------------------------------------------------------------------

TEST_F(PlanViewTest, ADeletedParallelBarrierDesignLeavesTheDrawing) {
    InstallDrawingDataFactory();
    OdBase* base = Run()->GetBase();
    auto* design = new RVDesign();
    ASSERT_GE(design->Assign(base), 0);
    for (const XYZ& at : {XYZ{0, 0, 0}, XYZ{50, 0, 0}, XYZ{50, 40, 0}}) {
        auto* point = new FPoint();
        ASSERT_GE(point->Assign(base), 0);
        point->X() = at.x;
        point->Y() = at.y;
        point->Z() = at.z;
        ASSERT_GE(design->thePoints.Append(point, 1), 0);
        point->Forget();
    }
    ASSERT_EQ(design->Store(OdDEEP), 0);
    FPlanView* v = Open();
    FTGData* data = v->GetDrawingData();
    ASSERT_EQ(EntitiesOf(data, kEntityParallelDesign).size(), 2u);
    const std::size_t others = data->EntityCount() - 2;
    Click(*v, Device(*v, 0, 0));
    ASSERT_FALSE(v->GetSelection()->IsEmpty());

    RecordingView sender(*Run());
    EXPECT_TRUE(NotifyObjectChange(&sender, design, nullptr, vnObjectDeleted, 1, false));
    EXPECT_TRUE(EntitiesOf(data, kEntityParallelDesign).empty());
    EXPECT_EQ(data->EntityCount(), others);
    EXPECT_TRUE(v->GetSelection()->IsEmpty());
    EXPECT_TRUE(v->StatusText().empty());
    design->Forget();
}

TEST_F(PlanViewTest, ARevertMakesANewParasiteAndKeepsTheZoomAndTheInput) {
    FPlanView* v = Open();
    uit::PressKey(*v, uiframe::VK_PRIOR);
    const float left = v->ExtentsMinimum().GetX(), right = v->ExtentsMaximum().GetX();
    ASSERT_TRUE(v->DispatchCommand(kCmRoadwayTool));
    ASSERT_EQ(v->InputMode(), kInputStarted);
    Click(*v, Device(*v, 0, 0));
    ASSERT_EQ(v->InputMode(), kInputPoints);

    EXPECT_TRUE(v->VnRunReverted(nullptr));
    EXPECT_EQ(v->GetParasite(), nullptr) << "the parasite goes before the document's data";
    Run()->RebuildDrawingData();
    EXPECT_TRUE(v->VnRevert(false));
    ASSERT_NE(v->GetParasite(), nullptr);
    EXPECT_EQ(v->GetParasite()->GetHost(), Run()->GetDrawingData());
    EXPECT_TRUE(v->GetSelection()->IsEmpty());
    EXPECT_FALSE(v->IsViewDirty());
    EXPECT_EQ(v->InputMode(), kInputPoints) << "the input itself stays";
    const QImage picture = Picture(*v, "");
    EXPECT_TRUE(v->IsBound());
    EXPECT_FLOAT_EQ(v->ExtentsMinimum().GetX(), left);
    EXPECT_FLOAT_EQ(v->ExtentsMaximum().GetX(), right);
    EXPECT_TRUE(Near(picture, Device(*v, -50, 0), qRgb(255, 0, 0), 2)) << "drawn again";
}

// ---- puck key A -----------------------------------------------------------------------------------

class PlanViewPuckTest : public PlanViewTest {
protected:
    void SetUp() override {
        PlanViewTest::SetUp();
        tablet = std::make_unique<tablet::testing::ScriptedTablet>();
    }
    void TearDown() override {
        PlanViewTest::TearDown();
        tablet.reset();
    }
    // A puck key pressed and released (the dialog on top takes it).
    void Key(int button) {
        tablet->Press(button, 0, 0);
        uit::Pump();
        tablet->Release(button, 0, 0);
        uit::Pump();
    }
    // The Z of the input object's last point.
    static float LastZ(FPlanView& v) {
        FPointOnDemandLSet* points = v.InputObject()->GetPointSet();
        OdObject* loaded = nullptr;
        EXPECT_EQ(points->Seek(0, OdEND), 0);
        EXPECT_EQ(points->Get(loaded, 0, OdCURRENT), 0);
        const float z = dynamic_cast<FPoint*>(loaded)->GetZ();
        points->Unget(loaded);
        return z;
    }

    std::unique_ptr<tablet::testing::ScriptedTablet> tablet;
};

TEST_F(PlanViewPuckTest, KeyAStoresTheTypedZOfTheLastPointAndTellsTheOtherViews) {
    FPlanView* v = Open();
    RecordingView other(*Run());
    int dialogs = 0;
    script->OnNextModal([&](uiframe::TWindow*) {
        ++dialogs;
        EXPECT_FALSE(v->IsTabletEnabled()) << "the puck keys go to the dialog";
        for (int button : {1, 2, 3}) Key(button);
        Key(14);  // E: OK
    });
    // An input without a point yet: nothing.
    ASSERT_TRUE(v->DispatchCommand(kCmRoadwayTool));
    ASSERT_EQ(v->InputMode(), kInputStarted);
    v->PuckButton10(0, 0);
    EXPECT_EQ(dialogs, 0);

    // Two points: the Z goes into the second, the entities are rebuilt, 25 goes out.
    Click(*v, Device(*v, -50, 50));
    Click(*v, Device(*v, 50, 50));
    ASSERT_EQ(v->InputMode(), kInputPoints);
    other.modified.clear();
    const std::size_t entities = v->GetDrawingData()->EntityCount();
    v->PuckButton10(0, 0);
    EXPECT_EQ(dialogs, 1);
    // The test run shows metres: 1.23 m is stored in feet.
    EXPECT_NEAR(LastZ(*v), 1.23 / 0.3048, 1e-4);
    EXPECT_EQ(other.modified, (std::vector<std::pair<int, int>>{{kEntityRoadway, 1}}));
    EXPECT_EQ(v->GetDrawingData()->EntityCount(), entities);
    EXPECT_TRUE(v->IsTabletEnabled());
    EXPECT_TRUE(v->RubberLineHidden());
    EXPECT_TRUE(dbErrors.Entries().empty());
}

// A point that cannot be found any more is reported; the dialog still goes and the tablet comes
// back, and nobody is told of a change.
TEST_F(PlanViewPuckTest, AFailedStoreStillEnablesTheTablet) {
    FPlanView* v = Open();
    RecordingView other(*Run());
    ASSERT_TRUE(v->DispatchCommand(kCmBarrierTool));
    Click(*v, Device(*v, -50, 50));
    Click(*v, Device(*v, 50, 50));
    ASSERT_EQ(v->InputMode(), kInputPoints);
    ASSERT_EQ(v->InputObject()->GetPointSet()->Clear(), 0);
    other.modified.clear();
    script->OnNextModal([&](uiframe::TWindow*) {
        Key(5);
        Key(14);
    });
    v->PuckButton10(0, 0);
    ASSERT_EQ(dbErrors.Entries().size(), 1u);
    EXPECT_EQ(dbErrors.Entries()[0].source, "ui/planview");
    EXPECT_TRUE(v->IsTabletEnabled());
    EXPECT_TRUE(other.modified.empty());
    dbErrors.Clear();
}
