// The barrier design view on real runs: a design shown and fitted, its name, the perturbation
// steps by keys and commands (stored, announced, read back after Save and reopen), walking the
// segments, the lines of sight, Remember / Remember As / Open, the close question with a failing
// store, and the table commands. Pictures "barrier-view.png" and "barrier-view-line-of-sight.png"
// are kept in $RKV_UI_SHOTS.
#include "drawing_fixture.h"

#include <ui/barrtables.h>
#include <ui/barrview.h>
#include <ui/dialogs/bdopndlg.h>
#include <ui/ftgdatas.h>
#include <ui/shellservices.h>
#include <ui/viewtmpl.h>

#include <scrnenty/bdenty.h>

#include <uiframe/application.h>
#include <uiframe/controls.h>
#include <uiframe/dialog.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace drawing_test;
namespace uit = uiframe::testing;

// A view that records the design notifications (28, 29, 61, 62) of the run.
class DesignRecorder : public FGVSView {
public:
    // The base class gets the run, so the run's notifications can reach this view; for that reason
    // the fixture destroys it before the run goes down.
    explicit DesignRecorder(uiframe::TDocument& run) : FGVSView(run) {}
    const char* GetViewName() const override { return "Recorder"; }
    const char* GetViewType() const override { return "Recorder"; }
    // Reports clean, because the run's dirty state also counts its dirty views and a recorder must
    // not tip that.
    bool VnIsDirty() override { return false; }
    bool VnRevert(bool) override { return true; }
    bool VnCommit(bool) override { return true; }
    // Notes the event first and then hands it to the base class, whose answer is returned, so
    // recording does not alter how the view replies. The item is a bare integer that holds a
    // pointer to a different struct for each event, so it is cast only after the event is known.
    bool Notify(int event, intptr_t item) override {
        if (event == vnPerturb) {
            auto* record = reinterpret_cast<PerturbNotificationStruct*>(item);
            perturbed.push_back(record->step);
        } else if (event == vnPerturbation) {
            ++perturbations;
        } else if (event == vnDesignReplaced) {
            auto* record = reinterpret_cast<DesignReplacedNotificationStruct*>(item);
            replaced.push_back({record->oldDesign, record->newDesign});
        }
        return FGVSView::Notify(event, item);
    }
    std::vector<int> perturbed;  // the old step of each 28
    int perturbations = 0;       // how many 29
    // Old and new design of each replacement. No reference is taken, so use the pointers for
    // identity checks, not to reach into the objects.
    std::vector<std::pair<OdObject*, OdObject*>> replaced;
};

// An input dialog holding unapplied changes that it keeps: it answers query 37.
class PendingDialog : public FGVSView {
public:
    explicit PendingDialog(uiframe::TDocument& run) : FGVSView(run) {}
    const char* GetViewName() const override { return "Barrier Input"; }
    const char* GetViewType() const override { return "Input Dialog"; }
    bool VnIsDirty() override { return true; }
    bool VnRevert(bool) override { return true; }
    bool VnCommit(bool) override { return true; }
    bool Notify(int event, intptr_t item) override {
        // This answer alone makes Remember and Remember As stop. Other events go to the base
        // class, so the dialog otherwise behaves like a plain view.
        if (event == kQueryEditingViews) return true;
        return FGVSView::Notify(event, item);
    }
};

// The view of the template, whose stores can be made to fail.
class FailingStoreView : public FBarrierElevationView {
public:
    explicit FailingStoreView(FGVSDocument& run) : FBarrierElevationView(run) {}
    // A negative result means failure in these calls, as the >= 0 checks throughout the tests
    // show. With the switch on, the base class is not reached and nothing is written.
    int StoreObject(OdObject& object, OdDepthMode depth) override {
        return failStores ? -2012 : FBarrierElevationView::StoreObject(object, depth);
    }
    // Off at first, so that a test can open the view and perturb normally and then make just the
    // following stores fail.
    bool failStores = false;
};

// Points of the test barrier: x = 0, 100, 200, 300 along y = 0, 10 ft high; each may go 2 steps up
// and 1 down by 2 ft (so the baseline is step 2 and the largest step 4).
constexpr float kBarrierX[] = {0.0f, 100.0f, 200.0f, 300.0f};

class BarrierViewTest : public DrawingTest {
protected:
    void SetUp() override {
        // Has to come first: app is dereferenced on the next line. The beep log is emptied last,
        // so a test that expects no beep need not clear it itself.
        DrawingTest::SetUp();
        InstallShellServices(*app);
        RegisterViewTemplates();
        BindBarrierElevationViewTemplate();
        uiframe::ClearBeepLog();
    }
    void TearDown() override {
        // Empty openers replace the lambdas a test installed; those capture a local vector by
        // reference and must not outlive the test body. Binding the template again likewise undoes
        // the test that substitutes FailingStoreView.
        for (int t = 0; t < 6; ++t) SetBarrierDesignTableOpener(static_cast<FBarrierDesignTableKind>(t), {});
        BindBarrierElevationViewTemplate();
        // Both helper views are attached to the run, so they go before the base class takes the
        // run down.
        recorder.reset();
        pending.reset();
        if (run != nullptr) run->SetDirty(false);
        RemoveShellServices();
        DrawingTest::TearDown();
    }

    // Stores the barrier, a receiver, a roadway and a design of them named name (steps at
    // baseline); the run's subsource height 11.48 ft and distance limit 1,000 ft.
    FBarrierDesign* StoreDesign(const char* name) {
        // The parts are stored before the design that refers to them, and each local reference is
        // given up with Forget once its object is in a set. The design itself is returned with its
        // reference still held, so the caller has to call Forget on it.
        OdBase* base = Run()->GetBase();
        FPreferences* preferences = Run()->GetRunPreferences();
        preferences->theSubsourceHeight = 11.48f;
        preferences->theDistanceLimit = 1000.0f;
        EXPECT_GE(preferences->Store(OdDEEP), 0);
        preferences->Forget();

        auto* barrier = new FBarrier();
        EXPECT_GE(barrier->Assign(base), 0);
        barrier->theName = "B1";
        // Numbers run from 1 to 4. A segment is known in these tests by the number of its first
        // point, so segments 1, 2 and 3 exist and point 4 starts none.
        int16_t number = 1;
        for (float x : kBarrierX) {
            auto* point = new FBarrierPoint();
            EXPECT_GE(point->Assign(base), 0);
            point->X() = x;
            point->theNumber = number++;
            point->theHeight = 10.0f;
            point->thePerturbationsUp = 2;
            point->thePerturbationsDown = 1;
            point->thePerturbationIncrement = 2.0f;
            EXPECT_GE(barrier->thePoints.Append(point, 1), 0);
            point->Forget();
        }
        EXPECT_GE(barrier->Store(OdDEEP), 0);
        EXPECT_EQ(StoreReceiver(base, "R1", {150, 120, 0}, 5.0f), 0);
        EXPECT_EQ(StoreRoadway(base, "Main", {{-50, -100, 0}, {350, -100, 0}}), 0);

        auto* design = new FBarrierDesign();
        EXPECT_GE(design->Assign(base), 0);
        design->theName = name;
        design->theSubsourceHeight = 11.48f;
        // No perturbation is added by hand, yet Steps reads three of them at step 2 afterwards:
        // one for each segment between the four points, not one for each point.
        auto* wrapper = new FBarrierWrapper(barrier);
        EXPECT_GE(wrapper->Assign(base), 0);
        EXPECT_GE(wrapper->Store(OdDEEP), 0);
        EXPECT_GE(design->theBarrierWrappers.Append(wrapper, 0), 0);
        wrapper->Forget();
        barrier->Forget();
        // The lookup hands out a reference, which is why Forget follows the Append, just as for
        // objects made with new.
        FReceiver* receiver = Run()->FindReceiverByName("R1");
        EXPECT_GE(design->theReceivers.Append(receiver, 0), 0);
        receiver->Forget();
        FRoadway* roadway = Run()->FindRoadwayByName("Main");
        EXPECT_GE(design->theRoadways.Append(roadway, 0), 0);
        roadway->Forget();
        EXPECT_GE(design->Store(OdDEEP), 0);
        return design;
    }

    // A barrier design view made through its template (in an MDI child of the frame), showing
    // design, painted once in a 640 x 480 client area.
    FBarrierElevationView* Open(FBarrierDesign* design) {
        // Goes through the template rather than calling a constructor, so whichever view class is
        // bound at the moment is made. The cast also accepts a class derived from
        // FBarrierElevationView.
        auto* view = dynamic_cast<FBarrierElevationView*>(OpenBarrierElevationView(Run()));
        EXPECT_NE(view, nullptr);
        if (view == nullptr) return nullptr;
        // The design is set before the painting below, because the fit is left pending until the
        // view paints. Null leaves the view without a design.
        if (design != nullptr) view->SetDesign(design);
        if (auto* child = dynamic_cast<uiframe::TMDIChild*>(view->GetParent())) {
            // The frame is made larger than the view, 660 x 520 around 640 x 480, so that the view
            // is not cut off.
            child->MoveWindow(0, 0, 660, 520, true);
            child->BringWindowToTop();
        }
        view->MoveWindow(0, 0, 640, 480, true);
        // Painting carries out the pending fit, so tests that walk, zoom or check for a later
        // refit start from a settled viewport.
        Picture(*view, "");
        return view;
    }
    void Record() {
        recorder = std::make_unique<DesignRecorder>(*Run());
    }

    // The barrier-segment entity of the view starting at point number.
    static FScreenEntity* Segment(FBarrierElevationView& view, int number) {
        // Looks the entity up in the current drawing data. The data can be rebuilt, after which
        // old entity pointers are no good, so look a segment up again rather than keep it. The
        // number is copied before Unget, while the point is still held.
        for (FScreenEntity* entity : *view.GetDesignData()->GetEntities()) {
            if (entity->GetEntityType() != kEntityBarrier) continue;
            FPoint* point = nullptr;
            if (entity->GetFirstPoint()->Get(point) != 0) continue;
            const int found = point->theNumber;
            entity->GetFirstPoint()->Unget(point);
            if (found == number) return entity;
        }
        // No segment starts at that number, as with 4 here. Select does not check for this, so
        // pass it 1, 2 or 3.
        return nullptr;
    }
    static void Select(FBarrierElevationView& view, std::vector<int> numbers) {
        // Replaces the selection instead of adding to it; the segments then stand in the order
        // given.
        view.GetSelection()->Flush();
        for (int number : numbers) view.GetSelection()->AddAtBack(Segment(view, number));
    }
    // The point numbers starting the selected barrier segments.
    static std::vector<int> Selected(FBarrierElevationView& view) {
        // The entity type is not looked at, so use this where the selection holds just segments;
        // entities without a first point are skipped.
        std::vector<int> numbers;
        for (FScreenEntity* entity : *view.GetSelection()) {
            FPoint* point = nullptr;
            if (entity->GetFirstPoint() == nullptr || entity->GetFirstPoint()->Get(point) != 0) continue;
            numbers.push_back(point->theNumber);
            entity->GetFirstPoint()->Unget(point);
        }
        return numbers;
    }
    // The steps of the design's perturbations, in set order.
    static std::vector<int> Steps(FBarrierDesign* design) {
        // Reads the first barrier of the design, the one StoreDesign puts there. Index 0 is the
        // segment starting at point 1, so raising segment 3 from the baseline gives 2, 2, 3. Both
        // levels of Get are paired with an Unget, and a design without barriers gives an empty
        // list.
        std::vector<int> steps;
        FBarrierWrapper* wrapper = nullptr;
        if (design->theBarrierWrappers.Get(wrapper, 0, OdSTART) != 0) return steps;
        const long n = static_cast<long>(wrapper->thePerturbations.GetNum());
        for (long i = 0; i < n; ++i) {
            FPerturb* perturb = nullptr;
            if (wrapper->thePerturbations.Get(perturb, i, OdSTART) != 0) continue;
            steps.push_back(perturb->theStep);
            wrapper->thePerturbations.Unget(perturb);
        }
        design->theBarrierWrappers.Unget(wrapper);
        return steps;
    }
    // The index counts from 0, so index 1 is the segment starting at point 2. The step is written
    // straight to the perturbation with no limit check, which lets a test set values the commands
    // would not produce. Call it before the view is opened, so the view is built from the new
    // step.
    static void SetStep(FBarrierDesign* design, int index, int step) {
        FBarrierWrapper* wrapper = nullptr;
        ASSERT_EQ(design->theBarrierWrappers.Get(wrapper, 0, OdSTART), 0);
        FPerturb* perturb = nullptr;
        ASSERT_EQ(wrapper->thePerturbations.Get(perturb, index, OdSTART), 0);
        perturb->theStep = step;
        EXPECT_GE(perturb->Store(OdDEEP), 0);
        wrapper->thePerturbations.Unget(perturb);
        design->theBarrierWrappers.Unget(wrapper);
    }
    // The names of the stored designs in extent order.
    std::vector<std::string> DesignNames() {
        // Walks the set of all designs in the database, not those on show, so it tells a rename
        // (still one name) from a copy (two names). A null name becomes an empty string, since
        // std::string cannot be built from null.
        std::vector<std::string> names;
        FBarrierDesignAllSet designs(Run()->GetBase());
        const long n = static_cast<long>(designs.GetNum());
        for (long i = 0; i < n; ++i) {
            FBarrierDesign* design = nullptr;
            if (designs.Get(design, i, OdSTART) != 0) continue;
            names.push_back(design->theName.StrGet() != nullptr ? design->theName.StrGet() : "");
            designs.Unget(design);
        }
        return names;
    }
    std::string LastBox() const {
        return script->MessageBoxes().empty() ? std::string() : script->MessageBoxes().back().text;
    }
    static bool Enabled(FBarrierElevationView& view, uint32_t id) {
        // Asks the enabling handler only; the command itself does not run.
        uiframe::TCommandEnabler enabler(id);
        view.DispatchEnable(enabler);
        return enabler.IsEnabled();
    }
    // Runs the next modal dialog with act inside; a dialog left open is cancelled.
    void OnDialog(std::function<void(uiframe::TDialog&)> act) {
        // Call this before the command that opens the dialog, since the command does not return
        // until the dialog is closed. The action is captured by value because it runs after this
        // function has returned.
        script->OnNextModal([act](uiframe::TWindow* modal) {
            auto* dialog = dynamic_cast<uiframe::TDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            // Events are pumped before the action so the dialog is fully up, and after it so a
            // click can take effect before the check for a dialog still open. Without the cancel
            // at the end such a dialog would keep the command, and the test, waiting.
            uit::Pump();
            act(*dialog);
            uit::Pump();
            if (dialog->GetWidget() != nullptr && dialog->GetWidget()->isVisible()) dialog->CmCancel();
        });
    }
    static void TypeName(uiframe::TDialog& dialog, const char* name) {
        // Remember As and Open use the same id for their name field, so this serves both dialogs.
        auto* edit = dynamic_cast<uiframe::TEdit*>(dialog.ChildWithId(kDesignNameEdit));
        ASSERT_NE(edit, nullptr);
        edit->SetText(name);
        uit::ClickId(dialog, uiframe::IDOK);
    }

    // Held by pointer so a test can attach and detach them at a chosen moment; TearDown drops
    // whatever is left.
    std::unique_ptr<DesignRecorder> recorder;
    std::unique_ptr<PendingDialog> pending;
};

}  // namespace

TEST_F(BarrierViewTest, ShowsItsDesignFittedUnderItsName) {
    FBarrierDesign* design = StoreDesign("North");
    // Opened directly, not through Open, so that the state before a design is set and before the
    // first painting can be checked.
    auto* view = dynamic_cast<FBarrierElevationView*>(OpenBarrierElevationView(Run()));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->GetViewName(), "Barrier View");
    EXPECT_EQ(view->GetDesign(), nullptr);
    EXPECT_TRUE(view->RefitPending());
    EXPECT_EQ(view->GetHelpContext(), 61);
    EXPECT_EQ(view->GetClosePromptId(), 25675);
    // Barriers, roadways, building rows, receivers and the attitude indicator, and no more.
    for (int flag = 0; flag < FViewFilter::kFlagCount; ++flag) {
        SCOPED_TRACE(flag);
        const bool shown = flag == FViewFilter::kBarriers || flag == FViewFilter::kRoadways ||
                           flag == FViewFilter::kBuildings || flag == FViewFilter::kReceivers ||
                           flag == FViewFilter::kAttitude;
        EXPECT_EQ(view->GetViewFilter().Flag(flag), shown);
        EXPECT_EQ(view->GetAvailableFilter().Flag(flag), shown);
    }

    view->SetDesign(design);
    EXPECT_STREQ(view->GetViewName(), "Barrier View-North");
    // The caption of the view's frame follows the design.
    ASSERT_NE(view->GetParent(), nullptr);
    // A search from the end limited to position 0 is a prefix test. What follows the colon in the
    // caption is left open.
    EXPECT_EQ(view->GetParent()->GetCaption().rfind("Barrier View-North : ", 0), 0u)
        << view->GetParent()->GetCaption();
    view->MoveWindow(0, 0, 640, 480, true);
    // The fit happens in this painting, so the viewport checks below have to come after it.
    const QImage picture = Picture(*view, "barrier-view");
    EXPECT_FALSE(view->RefitPending());
    ASSERT_TRUE(view->IsBound());
    // Fitted exactly to what was built: both ends of the barrier lie inside the window, near its
    // sides (no 5 % margin).
    EXPECT_DOUBLE_EQ(view->Viewport()->view_target.z,
                     (view->ExtentsMinimum().GetZ() + view->ExtentsMaximum().GetZ()) * 0.5);
    // The first and last points of the barrier at ground level. Valid pixels run from 0 to 639 and
    // from 0 to 479, hence the strict upper bounds.
    const auto left = Device(*view, 0, 0, 0), right = Device(*view, 300, 0, 0);
    for (auto p : {left, right}) {
        EXPECT_GE(p.first, 0);
        EXPECT_LT(p.first, 640);
        EXPECT_GE(p.second, 0);
        EXPECT_LT(p.second, 480);
    }
    // The point halfway along the barrier, at x = 150. A distance of 4 pixels is allowed, as the
    // projected point need not fall on a painted pixel.
    EXPECT_TRUE(Near(picture, Device(*view, 150, 0, 0), qRgb(255, 0, 0), 4)) << "the red wall";
    // Three segments, a receiver and a roadway segment.
    int segments = 0;
    for (FScreenEntity* entity : *view->GetDesignData()->GetEntities())
        segments += entity->GetEntityType() == kEntityBarrier;
    EXPECT_EQ(segments, 3);
    design->Forget();
}

TEST_F(BarrierViewTest, PerturbingStepsBetweenTheLimitsAndBeepsAtThem) {
    FBarrierDesign* design = StoreDesign("North");
    FBarrierElevationView* view = Open(design);
    ASSERT_NE(view, nullptr);
    Record();
    // Just the first segment is selected, so the other two must stay at 2 throughout.
    Select(*view, {1});
    EXPECT_EQ(Steps(design), (std::vector<int>{2, 2, 2}));
    struct Case {
        const char* what;
        bool down;
        bool key;  // Shift+arrow, else the command
        int step;  // of the first segment afterwards
        bool beep;
    };
    // The rows build on each other and cannot be reordered: the step goes 2, 3, 4, stays 4, then
    // 3, 2, 1, 0 and stays 0. In heights, step 4 is 10 + 2 x 2 = 14 ft and step 1 is 10 - 2 = 8
    // ft, while step 0 is no barrier at all. Keys and commands are mixed, so both routes are tried
    // in both directions.
    const Case cases[] = {
        {"up from baseline", false, true, 3, false},
        {"up again", false, false, 4, false},
        {"up at the top beeps", false, true, 4, true},
        {"down from the top", true, true, 3, false},
        {"down", true, false, 2, false},
        {"down", true, true, 1, false},
        {"down to no barrier", true, false, 0, false},
        {"down at nothing beeps", true, true, 0, true},
    };
    int notified = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uiframe::ClearBeepLog();
        // Read before the action, as the notification is expected to carry the step that is being
        // left.
        const int before = Steps(design)[0];
        if (c.key)
            uit::PressKey(*view, c.down ? uiframe::VK_DOWN : uiframe::VK_UP, uiframe::MK_SHIFT);
        else
            EXPECT_TRUE(view->DispatchCommand(c.down ? kCmPerturbDown : kCmPerturbUp));
        EXPECT_EQ(Steps(design), (std::vector<int>{c.step, 2, 2}));
        // A refused step logs exactly one beep, recorded as 0, and an accepted one logs none.
        EXPECT_EQ(uiframe::BeepLog(), c.beep ? std::vector<unsigned>{0u} : std::vector<unsigned>{});
        if (!c.beep) {
            ++notified;
            ASSERT_EQ(recorder->perturbed.size(), static_cast<std::size_t>(notified));
            EXPECT_EQ(recorder->perturbed.back(), before) << "28 carries the old step";
        }
        // Outside the condition on purpose: a refused step must leave the count where it was, so a
        // beep goes without a notification.
        EXPECT_EQ(recorder->perturbations, notified);
        EXPECT_EQ(Selected(*view), std::vector<int>{1}) << "the selection stays";
    }
    // The steps are already stored, yet the view is dirty: dirty here means that the design has
    // not been remembered since.
    EXPECT_TRUE(view->VnIsDirty());
    EXPECT_TRUE(Enabled(*view, kCmRememberDesign));
    design->Forget();
}

TEST_F(BarrierViewTest, ThreeSegmentsWithOneAtItsLimitStoreAndAnnounceTwo) {
    FBarrierDesign* design = StoreDesign("North");
    // Puts the second segment at the top step, so it cannot rise, while the first can.
    SetStep(design, 1, 4);
    // A step above the largest one (the counts were lowered later) counts as a change.
    SetStep(design, 2, 9);
    FBarrierElevationView* view = Open(design);
    ASSERT_NE(view, nullptr);
    Record();
    Select(*view, {1, 2, 3});
    view->PerturbUp();
    // The first goes from 2 to 3, the second stays at 4, and the third is brought from 9 down to
    // the top step 4 even though the command was up.
    EXPECT_EQ(Steps(design), (std::vector<int>{3, 4, 4}));
    // One 28 for each segment that changed, in selection order and with its old step, but a single
    // 29 for the whole command. One moved segment is enough to keep the command from beeping.
    EXPECT_EQ(recorder->perturbed, (std::vector<int>{2, 9}));
    EXPECT_EQ(recorder->perturbations, 1);
    EXPECT_TRUE(uiframe::BeepLog().empty());
    design->Forget();
}

TEST_F(BarrierViewTest, SegmentCommandsWithoutTheirSelectionSayWhatIsMissing) {
    FBarrierDesign* design = StoreDesign("North");
    FBarrierElevationView* view = Open(design);
    ASSERT_NE(view, nullptr);
    // Any receiver will do; it stands for a selected object that is not a barrier segment.
    FScreenEntity* receiver = nullptr;
    for (FScreenEntity* entity : *view->GetDesignData()->GetEntities())
        if (entity->GetEntityType() == kEntityReceiver) receiver = entity;
    ASSERT_NE(receiver, nullptr);
    Record();
    struct Case {
        const char* what;
        std::function<void()> select;
        uint32_t command;
        const char* text;
    };
    // The selections are made by functions, so each is set up when its row runs and not while the
    // table is built. Perturbing accepts one or more segments, while walking needs exactly one,
    // hence the two texts.
    const Case cases[] = {
        {"perturb with nothing selected", [&] { view->GetSelection()->Flush(); }, kCmPerturbUp,
         "You must select at least one Barrier Segment."},
        {"perturb a receiver only",
         [&] {
             view->GetSelection()->Flush();
             view->GetSelection()->AddAtBack(receiver);
         },
         kCmPerturbDown, "You must select at least one Barrier Segment."},
        {"next with two segments", [&] { Select(*view, {1, 2}); }, kCmNextSegment,
         "You must select a single Barrier Segment."},
        {"previous with a receiver",
         [&] {
             view->GetSelection()->Flush();
             view->GetSelection()->AddAtBack(receiver);
         },
         kCmPreviousSegment, "You must select a single Barrier Segment."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.select();
        // The answer is queued first because the box opens inside the command. The command still
        // counts as handled, so it returns true although nothing was changed.
        script->AnswerMessageBoxes({uiframe::IDOK});
        const std::size_t boxes = script->MessageBoxes().size();
        EXPECT_TRUE(view->DispatchCommand(c.command));
        ASSERT_EQ(script->MessageBoxes().size(), boxes + 1);
        EXPECT_EQ(LastBox(), c.text);
        EXPECT_EQ(script->MessageBoxes().back().caption, "Barrier View Error");
    }
    // A receiver beside a segment: only the segment moves.
    Select(*view, {2});
    // Perturbing skips what is not a segment, so a mixed selection works: the second step goes
    // from 2 to 1 and one notification is sent.
    view->GetSelection()->AddAtBack(receiver);
    view->PerturbDown();
    EXPECT_EQ(Steps(design), (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(recorder->perturbed.size(), 1u);
    EXPECT_EQ(Steps(design), (std::vector<int>{2, 1, 2}));

    // Shift with any key while no design is shown.
    auto* empty = dynamic_cast<FBarrierElevationView*>(OpenBarrierElevationView(Run()));
    ASSERT_NE(empty, nullptr);
    script->AnswerMessageBoxes({uiframe::IDOK});
    uit::PressKey(*empty, 'A', uiframe::MK_SHIFT);
    EXPECT_EQ(LastBox(), "You must select a single Barrier Segment.");
    design->Forget();
}

TEST_F(BarrierViewTest, NextAndPreviousWalkTheBarrierAndStopSilentlyAtItsEnds) {
    FBarrierDesign* design = StoreDesign("North");
    FBarrierElevationView* view = Open(design);
    ASSERT_NE(view, nullptr);
    Select(*view, {1});
    struct Case {
        bool next;
        bool key;
        int selected;
    };
    // Starting at segment 1 the selection goes 2, 3, 3 and back 2, 1, 1; each row depends on the
    // one before.
    const Case cases[] = {{true, true, 2}, {true, false, 3}, {true, true, 3},    // the last: stays
                          {false, true, 2}, {false, false, 1}, {false, true, 1}};  // the first: stays
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.next ? "next" : "previous") + " to " + std::to_string(c.selected));
        if (c.key)
            uit::PressKey(*view, c.next ? uiframe::VK_RIGHT : uiframe::VK_LEFT, uiframe::MK_SHIFT);
        else
            view->DispatchCommand(c.next ? kCmNextSegment : kCmPreviousSegment);
        EXPECT_EQ(Selected(*view), std::vector<int>{c.selected});
    }
    // Reaching an end is not an error: the message box is kept for a selection that is not a
    // single segment.
    EXPECT_TRUE(script->MessageBoxes().empty());

    // Zoomed in on the first segment, the next one lies outside: the view pans to it.
    Select(*view, {1});
    // The window spans x from -10 to 90 with its middle at 40, while the second segment begins at
    // 100. A middle beyond 100 afterwards can therefore come only from panning.
    const FPoint low(-10, -40, 0, 0), high(90, 40, 0, 0);
    view->ZoomToWindow(&low, &high);
    view->NextSegment();
    EXPECT_EQ(Selected(*view), std::vector<int>{2});
    const double middle = (view->ExtentsMinimum().GetX() + view->ExtentsMaximum().GetX()) * 0.5;
    EXPECT_GT(middle, 100.0) << "panned towards the segment from 100 to 200";
    design->Forget();
}

TEST_F(BarrierViewTest, StepsAreStoredAtOnceAndReadBackAfterSaveAndReopen) {
    FBarrierDesign* design = StoreDesign("North");
    FBarrierElevationView* view = Open(design);
    ASSERT_NE(view, nullptr);
    // Segment 3 goes from 2 to 3 and segment 1 from 2 to 0 in two steps, which gives the 0, 2, 3
    // expected at the end. Remember is not used at all.
    Select(*view, {3});
    view->PerturbUp();
    Select(*view, {1});
    view->PerturbDown();
    view->PerturbDown();
    // Given up before the run closes, so the test holds no object of a database that is going
    // away.
    design->Forget();
    ASSERT_TRUE(run->Commit(false));
    // Remember is what the view's close question offers; the run's save question follows.
    script->AnswerMessageBoxes({uiframe::IDNO, uiframe::IDNO});
    ASSERT_TRUE(run->Close());
    manager->CloseDoc(*run);
    // The old pointer is not used again after CloseDoc. The member has to be set to the reopened
    // run, because TearDown works on it.
    run = OpenRun("plan");
    ASSERT_NE(run, nullptr);
    FBarrierDesignAllSet designs(run->GetBase());
    ASSERT_EQ(designs.GetNum(), 1u);
    FBarrierDesign* again = nullptr;
    ASSERT_EQ(designs.Get(again, 0, OdSTART), 0);
    // Saving the run was enough to keep the steps, although the view's question was answered with
    // No.
    EXPECT_EQ(Steps(again), (std::vector<int>{0, 2, 3}));
    designs.Unget(again);
}

TEST_F(BarrierViewTest, LinesOfSightAreDrawnAndFollowAStep) {
    FBarrierDesign* design = StoreDesign("North");
    FBarrierElevationView* view = Open(design);
    ASSERT_NE(view, nullptr);
    // A design without lines: a perturbation leaves the line step out.
    Select(*view, {2});
    view->PerturbUp();
    EXPECT_EQ(design->theLosLines.GetNum(), 0u);

    // Calculates the lines and puts them in the design. From here on a perturbation has lines to
    // evaluate again.
    view->CmLineOfSight();
    ASSERT_GT(design->theLosLines.GetNum(), 0u);
    EXPECT_TRUE(view->GetSelection()->IsEmpty());
    EXPECT_TRUE(view->VnIsDirty());
    // Reads the statuses afresh at each call, so the lists taken before and after the steps can be
    // compared.
    auto statuses = [&] {
        std::vector<int> out;
        for (long i = 0; i < static_cast<long>(design->theLosLines.GetNum()); ++i) {
            FLosLine* line = nullptr;
            if (design->theLosLines.Get(line, i, OdSTART) != 0) continue;
            out.push_back(line->theStatus);
            design->theLosLines.Unget(line);
        }
        return out;
    };
    int crosses = 0, roadways = 0;
    for (FScreenEntity* entity : *view->GetDesignData()->GetEntities()) {
        crosses += entity->GetEntityType() == kEntityLineOfSight;
        roadways += entity->GetEntityType() == kEntityRoadway;
    }
    // One cross is drawn for each stored line.
    EXPECT_EQ(crosses, static_cast<int>(design->theLosLines.GetNum()));
    EXPECT_EQ(roadways, 1);
    const std::vector<int> raised = statuses();
    const QImage picture = Picture(*view, "barrier-view-line-of-sight");

    // Every segment down to no barrier: the stored lines are evaluated again and drawn anew.
    Select(*view, {1, 2, 3});
    // The steps start at 2, 3, 2, so three rounds bring them all to 0. The fourth finds nothing
    // left to lower and changes no step.
    for (int i = 0; i < 4; ++i) view->PerturbDown();
    EXPECT_EQ(Steps(design), (std::vector<int>{0, 0, 0}));
    const std::vector<int> removed = statuses();
    // The same number of lines means that they were evaluated again in place, neither added to nor
    // dropped.
    ASSERT_EQ(removed.size(), raised.size());
    EXPECT_NE(removed, raised);
    for (int status : removed) EXPECT_EQ(status, 1) << "nothing blocks a line over no barrier";
    const QImage after = Picture(*view, "barrier-view-line-of-sight-removed");
    EXPECT_NE(picture, after);
    // The crosses the steps rebuilt draw what lines calculated and drawn anew draw (the
    // calculation empties the selection).
    view->GetSelection()->Flush();
    const QImage stepped = Picture(*view, "");
    // A full calculation must agree with the stepwise update, in the statuses and in the picture
    // alike.
    view->CmLineOfSight();
    EXPECT_EQ(statuses(), removed);
    EXPECT_EQ(Picture(*view, ""), stepped);
    design->Forget();
}

TEST_F(BarrierViewTest, RememberAsRenamesAnUnsavedDesignAndCopiesARememberedOne) {
    FBarrierDesign* design = StoreDesign("unsaved");
    FBarrierElevationView* view = Open(design);
    ASSERT_NE(view, nullptr);
    Record();

    // A pending input dialog stops it before anything is stored.
    pending = std::make_unique<PendingDialog>(*Run());
    view->CmRememberAs();
    EXPECT_EQ(DesignNames(), std::vector<std::string>{"unsaved"});
    pending.reset();

    OnDialog([](uiframe::TDialog& dialog) { TypeName(dialog, "First"); });
    view->CmRememberAs();
    // The same object stays on show, so there is no replacement to announce and the database still
    // holds one design.
    EXPECT_EQ(view->GetDesign(), design) << "renamed in place";
    EXPECT_EQ(DesignNames(), std::vector<std::string>{"First"});
    EXPECT_STREQ(view->GetViewName(), "Barrier View-First");
    EXPECT_TRUE(recorder->replaced.empty());
    EXPECT_FALSE(view->VnIsDirty());

    // A remembered design: a perturbation not remembered, then Remember As "Second".
    Select(*view, {1});
    view->PerturbUp();
    // Changed in memory but not stored. If the old design were not read back from the database,
    // this name would still be on it after the copy is made.
    design->theName = "Changed in memory";
    OnDialog([](uiframe::TDialog& dialog) { TypeName(dialog, "Second"); });
    view->CmRememberAs();
    // Borrowed from the view, so unlike the design from StoreDesign it gets no Forget.
    FBarrierDesign* copy = view->GetDesign();
    ASSERT_NE(copy, design);
    EXPECT_EQ(DesignNames(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_STREQ(design->theName.StrGet(), "First") << "the old design reloaded";
    ASSERT_EQ(recorder->replaced.size(), 1u);
    EXPECT_EQ(recorder->replaced[0].first, design);
    EXPECT_EQ(recorder->replaced[0].second, copy);
    EXPECT_STREQ(view->GetViewName(), "Barrier View-Second");
    EXPECT_EQ(Steps(copy), (std::vector<int>{3, 2, 2})) << "the copy takes the steps";
    // The view now shows another object, which has to be fitted at the next painting.
    EXPECT_TRUE(view->RefitPending());
    EXPECT_FALSE(view->VnIsDirty());
    design->Forget();
}

TEST_F(BarrierViewTest, ACommitWhoseStoreFailsKeepsTheViewOpenAndDirty) {
    FBarrierDesign* design = StoreDesign("North");
    // Must be bound before Open, which makes its view through the template. TearDown binds the
    // usual class again.
    BindViewTemplate<FObjectView, FailingStoreView>(
        BarrierElevationViewTemplate(), [](FGVSDocument& r) { return new FailingStoreView(r); });
    auto* view = dynamic_cast<FailingStoreView*>(Open(design));
    ASSERT_NE(view, nullptr);
    Select(*view, {1});
    view->PerturbUp();
    ASSERT_TRUE(view->VnIsDirty());
    EXPECT_TRUE(Enabled(*view, kCmRememberDesign));

    // Switched on after the perturbation, so that step was stored normally and the failure
    // concerns the remembering alone.
    view->failStores = true;
    // The run's own mark and the error log are cleared here, so whatever is found below comes from
    // the failed store.
    run->SetDirty(false);
    dbErrors.Clear();
    script->AnswerMessageBoxes({uiframe::IDYES});
    EXPECT_FALSE(view->CanClose()) << "Yes with a failed store keeps the view";
    ASSERT_FALSE(script->MessageBoxes().empty());
    EXPECT_EQ(LastBox(), "Barrier Design Has Changed.  Do You Wish To Remember It?");
    EXPECT_EQ(script->MessageBoxes().back().caption, "Barrier View-North:" + run->GetTitle());
    ASSERT_EQ(dbErrors.Entries().size(), 1u);
    EXPECT_EQ(dbErrors.Entries()[0].source, "ui\\barrview");
    EXPECT_TRUE(view->VnIsDirty());
    // The run itself is not marked changed (its dirty state counts the dirty views too).
    view->SetDirty(false);
    EXPECT_FALSE(run->IsDirty()) << "the run is not marked changed";
    view->SetDirty(true);

    // A pending input dialog: Remember stores nothing and keeps the view dirty.
    view->failStores = false;
    pending = std::make_unique<PendingDialog>(*Run());
    view->CmRemember();
    EXPECT_TRUE(view->VnIsDirty());
    pending.reset();

    view->CmRemember();
    EXPECT_FALSE(view->VnIsDirty());
    // A remembered design does mark the run as changed, in contrast to the failed attempt above.
    EXPECT_TRUE(run->IsDirty());
    EXPECT_FALSE(Enabled(*view, kCmRememberDesign));
    design->Forget();
}

TEST_F(BarrierViewTest, ClosingWithNoReloadsARememberedDesignOnly) {
    FBarrierDesign* remembered = StoreDesign("North");
    FBarrierElevationView* view = Open(remembered);
    ASSERT_NE(view, nullptr);
    Select(*view, {1});
    view->PerturbUp();
    // A change in memory only, which shows whether No reads the design back: the stored name is
    // still "North".
    remembered->theName = "Renamed in memory";
    script->AnswerMessageBoxes({uiframe::IDNO});
    EXPECT_TRUE(view->CanClose());
    EXPECT_STREQ(remembered->theName.StrGet(), "North");
    EXPECT_FALSE(view->VnIsDirty());
    EXPECT_TRUE(view->RefitPending());

    // A design never stored keeps its state.
    auto* fresh = new FBarrierDesign();
    fresh->theName = "unsaved";
    fresh->theSubsourceHeight = 11.48f;
    FBarrierElevationView* second = Open(fresh);
    ASSERT_NE(second, nullptr);
    // Set by hand, since a design without barriers has no segment to perturb and the close
    // question needs a dirty view.
    second->SetDirty(true);
    fresh->theName = "kept";
    script->AnswerMessageBoxes({uiframe::IDNO});
    EXPECT_TRUE(second->CanClose());
    EXPECT_STREQ(fresh->theName.StrGet(), "kept");
    EXPECT_EQ(second->GetDesign(), fresh);
    fresh->Forget();
    remembered->Forget();
}

TEST_F(BarrierViewTest, OpenShowsTheChosenDesignInASecondView) {
    FBarrierDesign* north = StoreDesign("North");
    // Has no barriers, receivers or roadways; it only needs to be in the database so that its name
    // can be chosen.
    auto* south = new FBarrierDesign();
    ASSERT_GE(south->Assign(Run()->GetBase()), 0);
    south->theName = "South";
    south->theSubsourceHeight = 11.48f;
    ASSERT_GE(south->Store(OdDEEP), 0);
    FBarrierElevationView* view = Open(north);
    ASSERT_NE(view, nullptr);
    // Counts the views, so the test sees exactly one more after choosing a design and no more
    // after Cancel.
    const std::size_t before = Run()->Views().size();
    OnDialog([](uiframe::TDialog& dialog) { TypeName(dialog, "South"); });
    view->CmOpen();
    ASSERT_EQ(Run()->Views().size(), before + 1);
    auto* opened = dynamic_cast<FBarrierElevationView*>(Run()->Views().back());
    ASSERT_NE(opened, nullptr);
    // The very object made above, not a second copy of it read from the database.
    EXPECT_EQ(opened->GetDesign(), south);
    EXPECT_EQ(view->GetDesign(), north) << "the first view keeps its design";
    // Cancel opens nothing.
    OnDialog([](uiframe::TDialog& dialog) { dialog.CmCancel(); });
    view->CmOpen();
    EXPECT_EQ(Run()->Views().size(), before + 1);
    south->Forget();
    north->Forget();
}

TEST_F(BarrierViewTest, TableCommandsOpenTheirTablesWithTheDesign) {
    FBarrierDesign* design = StoreDesign("North");
    FBarrierElevationView* view = Open(design);
    ASSERT_NE(view, nullptr);
    std::vector<std::pair<int, FBarrierDesign*>> opened;
    // Each opener notes its own table number and the design it was given instead of opening a
    // window. The number is captured by value, as the loop variable changes.
    for (int t = 0; t < 6; ++t)
        SetBarrierDesignTableOpener(static_cast<FBarrierDesignTableKind>(t), [&opened, t](FGVSDocument* r, FBarrierDesign* d) {
            EXPECT_NE(r, nullptr);
            opened.push_back({t, d});
            return true;
        });
    struct Case {
        uint32_t command;
        FBarrierDesignTableKind table;
        bool needsResults;
    };
    // The last column marks the tables that show calculated results; those commands are disabled
    // while the results state is 0 and enabled for 1 and 2.
    const Case cases[] = {
        {131, FBarrierDesignTableKind::SoundLevels, true},
        {274, FBarrierDesignTableKind::DiagnosisBySegment, true},
        {275, FBarrierDesignTableKind::DiagnosisByVehicle, true},
        {304, FBarrierDesignTableKind::BarrierDesign, false},
        {134, FBarrierDesignTableKind::BarrierDetails, false},
        {128, FBarrierDesignTableKind::BarrierSegmentDetails, false},
    };
    for (int state : {0, 1, 2}) {
        FPreferences* preferences = Run()->GetRunPreferences();
        // Changed and stored while the view is open: the enabling must follow the current state,
        // not the one at opening.
        preferences->theResultsState = state;
        ASSERT_GE(preferences->Store(OdDEEP), 0);
        preferences->Forget();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.command) + " state " + std::to_string(state));
            if (c.command != 304) {
                EXPECT_EQ(Enabled(*view, c.command), !c.needsResults || state != 0);
            }
            opened.clear();
            // Dispatching reaches the opener in state 0 too: the results state governs the
            // enabling of the command, not what the command does once sent.
            EXPECT_TRUE(view->DispatchCommand(c.command));
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].first, static_cast<int>(c.table));
            EXPECT_EQ(opened[0].second, design);
        }
    }
    design->Forget();
}

TEST_F(BarrierViewTest, ChangesOfObjectsOutsideTheDesignChangeNothing) {
    FBarrierDesign* design = StoreDesign("North");
    // Stored in the run but not added to the design, and done before the view opens, so its
    // creation does not disturb the checks.
    ASSERT_EQ(StoreReceiver(Run()->GetBase(), "Elsewhere", {900, 900, 0}), 0);
    FBarrierElevationView* view = Open(design);
    ASSERT_NE(view, nullptr);
    FTGDataBarrierDesign* data = view->GetDesignData();
    // A rebuild is told by a mark on the drawing data's extents point, not by the data's address:
    // the allocator may give the rebuilt data the freed one's address.
    const int16_t kMark = -4321;
    data->ExtentsMinimum()->theNumber = kMark;
    // Goes through the view each time and not through the pointer taken above, which may be
    // dangling after a rebuild.
    auto marked = [&] { return view->GetDesignData()->ExtentsMinimum()->theNumber == kMark; };
    Select(*view, {2});
    FReceiver* elsewhere = Run()->FindReceiverByName("Elsewhere");
    FReceiver* member = Run()->FindReceiverByName("R1");
    ViewNotificationStruct record;
    record.kind = 0;
    record.object.SetReference(elsewhere, 0);
    record.flag = 1;
    // Returns true although nothing is done: the notification was understood and simply does not
    // concern this design.
    EXPECT_TRUE(view->VnObjectModified(&record));
    EXPECT_TRUE(marked()) << "not rebuilt";
    EXPECT_EQ(Selected(*view), std::vector<int>{2});
    EXPECT_FALSE(view->RefitPending());

    ViewNotificationStruct memberRecord;
    memberRecord.kind = 0;
    memberRecord.object.SetReference(member, 0);
    memberRecord.flag = 1;
    // The receiver is still in the database; the notification alone makes the view rebuild. The
    // selection is emptied along with that, since it pointed at entities of the old drawing data.
    EXPECT_TRUE(view->VnObjectDeleted(&memberRecord));
    EXPECT_FALSE(marked()) << "rebuilt";
    EXPECT_TRUE(view->GetSelection()->IsEmpty());
    EXPECT_TRUE(view->RefitPending());

    ViewNotificationStruct empty;
    // A record that names no object is refused with false, unlike one that names an object outside
    // the design.
    EXPECT_FALSE(view->VnObjectDeleted(&empty));
    elsewhere->Forget();
    member->Forget();
    design->Forget();
}

TEST_F(BarrierViewTest, ADesignDeletedMeanwhileIsNoLongerShown) {
    FBarrierDesign* design = StoreDesign("North");
    FBarrierElevationView* first = Open(design);
    // Two views on one design, so the two ways of finding it gone can be tried separately.
    FBarrierElevationView* second = Open(design);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Record();
    std::vector<int> deleted;
    // The list is declared before the recorder and so outlives it; the recorder itself leaves
    // scope before TearDown takes down the run.
    struct DeletionRecorder : FGVSView {
        explicit DeletionRecorder(uiframe::TDocument& run, std::vector<int>& out) : FGVSView(run), out(out) {}
        const char* GetViewName() const override { return "Deletions"; }
        const char* GetViewType() const override { return "Recorder"; }
        bool VnIsDirty() override { return false; }
        bool VnRevert(bool) override { return true; }
        bool VnCommit(bool) override { return true; }
        bool Notify(int event, intptr_t item) override {
            if (event == vnDesignDeleted) out.push_back(event);
            return FGVSView::Notify(event, item);
        }
        std::vector<int>& out;
    } deletions(*Run(), deleted);
    // Removes the design from the database, while the reference held here keeps the object in
    // memory until Forget at the end. The views still point at it until they are told to look.
    ASSERT_GE(design->Delete(OdSHALLOW), 0);

    // The run reverted (31): the view finds the design gone, tells the others (61), shows none.
    EXPECT_TRUE(first->Notify(vnRunReverted, 0));
    EXPECT_EQ(deleted, std::vector<int>{vnDesignDeleted});
    EXPECT_EQ(first->GetDesign(), nullptr);
    EXPECT_STREQ(first->GetViewName(), "Barrier View");
    // A revert (6, No at the close question) does the same without telling anyone.
    second->SetDirty(true);
    EXPECT_TRUE(second->VnRevert(false));
    EXPECT_EQ(second->GetDesign(), nullptr);
    EXPECT_FALSE(second->VnIsDirty());
    EXPECT_EQ(deleted.size(), 1u);
    // Finding the design gone is an expected outcome, so neither view may report it as a database
    // error.
    EXPECT_TRUE(dbErrors.Entries().empty());
    // Without a design the segment commands say what is missing and the view paints.
    script->AnswerMessageBoxes({uiframe::IDOK});
    EXPECT_TRUE(second->DispatchCommand(kCmPerturbUp));
    EXPECT_EQ(LastBox(), "You must select at least one Barrier Segment.");
    Picture(*second, "");
    design->Forget();
}
