// The parallel-barrier view on real runs: its name and command enabling, remembering (and a store
// that fails), Remember As, the calculation's refusals and outcome (with a stand-in, and with the
// ray analysis itself, its results saved and read back), the points placed on the cross
// section, the notifications of other designs, the tables and dialogs it opens, and a generated
// design that is never remembered. Picture "parallel-barrier-view.png" in $RKV_UI_SHOTS.
#include "iobjview_fixture.h"

#include <ui/dialogs/bdopndlg.h>
#include <ui/dialogs/dialogbinding.h>
#include <ui/dialogs/inpdlg.h>
#include <ui/pbarview.h>
#include <ui/viewtmpl.h>

#include <appsvc/gauge.h>
#include <appsvc/messagebox.h>

#include <uiframe/controls.h>
#include <uiframe/dialog.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace iobjview_test;
using uiframe::IDNO;
using uiframe::IDOK;
using uiframe::IDYES;

// What a design of the tests is made of (section coordinates: x across, y up).
struct DesignShape {
    // The points are joined in this order into one surface, so a shape gives exactly one cross
    // section.
    std::vector<std::pair<float, float>> surface;
    // Every pair becomes a location of its own holding a single point, not a vertex of a shared
    // line.
    std::vector<std::pair<float, float>> locations;
    // As with the locations, every pair becomes a separate one-point roadway.
    std::vector<std::pair<float, float>> roadways;
};

// Walls 20 high stand at x 0 and x 100 with a flat floor between them. The location at x 120 is
// behind the second wall, and both roadways lie 0.1 above the floor. Tests rely on the counts: 1
// surface + 1 location + 2 roadways = 4 members.
const DesignShape kTwoWalls{{{0, 20}, {0, 0}, {100, 0}, {100, 20}}, {{120, 5}}, {{30, 0.1f}, {70, 0.1f}}};

// The fixture owns the views it opens and takes them down before the run they were built on.
// Designs are handed out with a hold that the test must give back with Forget.
class ParallelBarrierViewTest : public InputViewTest {
protected:
    // The openers are state shared between tests, so they are emptied here as well as in TearDown.
    // A test that needs them fills them itself.
    void SetUp() override {
        InputViewTest::SetUp();
        BindParallelBarrierViewTemplate();
        RegisterViewTemplates();
        ParallelTableOpeners() = {};
    }
    void TearDown() override {
        SetParallelAnalysis({});
        ParallelTableOpeners() = {};
        for (auto& view : pviews) {
            view->SetDirty(false);
            view->Destroy();
        }
        pviews.clear();
        InputViewTest::TearDown();
    }

    // A design of the run named name with the shape's objects, each member stored; the design is
    // stored too unless storeDesign is false (as one made from a section line). The caller's hold.
    RVDesign* MakeDesign(const char* name, const DesignShape& shape, bool storeDesign = true) {
        // Everything made below is assigned to this base before it is stored; a design that was
        // never assigned is refused by the store, as the remembering test shows.
        OdBase* base = Run()->GetBase();
        FPreferences* preferences = Run()->GetRunPreferences();
        EXPECT_NE(preferences, nullptr);
        RVDesign* design = preferences->NewRVDesign(nullptr, nullptr, nullptr);
        EXPECT_GE(design->Assign(base), 0);
        design->theName = name;
        // Builds one point and hands it to the object's point set. The order is assign, store,
        // append, and then Forget gives back the hold from NewPoint, so the set's own hold is what
        // remains.
        auto addPoint = [&](FPolylineObject* object, float x, float y) {
            FPoint* point = object->NewPoint(preferences, nullptr);
            point->X() = x;
            point->Y() = y;
            EXPECT_GE(point->Assign(base), 0);
            EXPECT_GE(point->Store(OdDEEP), 0);
            EXPECT_GE(object->GetPointSet()->Append(point, 1), 0);
            point->Forget();
        };
        // The surface gets its points before it is stored, so that the deep store has the complete
        // line to write. The same order is used for the locations and roadways below.
        RVSurface* surface = preferences->NewRVSurface(design, nullptr);
        EXPECT_GE(surface->Assign(base), 0);
        for (auto [x, y] : shape.surface) addPoint(surface, x, y);
        EXPECT_GE(design->theSurfaces.Append(surface, 1), 0);
        EXPECT_GE(surface->Store(OdDEEP), 0);
        surface->Forget();
        // An empty list makes no object at all, which is how a test gets a design without
        // locations or roadways.
        for (auto [x, y] : shape.locations) {
            RVReceiver* location = preferences->NewRVReceiver(design, nullptr);
            EXPECT_GE(location->Assign(base), 0);
            addPoint(location, x, y);
            EXPECT_GE(design->theReceivers.Append(location, 1), 0);
            EXPECT_GE(location->Store(OdDEEP), 0);
            location->Forget();
        }
        for (auto [x, y] : shape.roadways) {
            RVSource* roadway = preferences->NewRVSource(design, nullptr);
            EXPECT_NE(roadway, nullptr);
            EXPECT_GE(roadway->Assign(base), 0);
            addPoint(roadway, x, y);
            EXPECT_GE(design->theSources.Append(roadway, 1), 0);
            EXPECT_GE(roadway->Store(OdDEEP), 0);
            roadway->Forget();
        }
        // The hold on the preferences is needed until the last New call above has been made.
        preferences->Forget();
        // Skipping this store leaves the members in the database without a stored design that
        // refers to them, which is the situation of a generated design.
        if (storeDesign) {
            EXPECT_GE(design->Store(OdDEEP), 0);
        }
        return design;
    }

    // Makes a view on the run, gives it the design before it is shown, and keeps ownership in
    // pviews. The returned pointer is therefore borrowed. A null design is allowed and gives an
    // empty view.
    FParallelBarrierView* OpenView(RVDesign* design) {
        pviews.push_back(std::make_unique<FParallelBarrierView>(*Run()));
        FParallelBarrierView* view = pviews.back().get();
        view->SetDesign(design);
        ShowWindow(*view);
        return view;
    }

    // Asks the view through the enabling dispatch instead of calling a handler, so the command
    // table is tested along with the condition behind it.
    static bool Enabled(FParallelBarrierView& view, uint32_t id) {
        uiframe::TCommandEnabler enabler(id);
        view.DispatchEnable(enabler);
        return enabler.IsEnabled();
    }
    static void Command(FParallelBarrierView& view, uint32_t id) { view.DispatchCommand(id); }

    // A test that closes the run itself must destroy these views and clear the list first, or
    // TearDown would work on views whose run is gone.
    std::vector<std::unique_ptr<FParallelBarrierView>> pviews;
};

// Commands that need nothing but a design. Calculate and Remember are left out because they ask
// for more: Calculate is off for a design with a bare surface, and Remember also needs the dirty
// flag.
const uint32_t kDesignCommands[] = {kCmParallelRememberAs,        kCmParallelOpen,           kCmParallelRoadwayTable,
                                    kCmParallelUserRoadwayTable,  kCmParallelCrossSectionTable,
                                    kCmParallelLocationTable,     kCmParallelRoadwayDialog,  kCmParallelSurfaceDialog,
                                    kCmParallelLocationDialog};

}  // namespace

TEST_F(ParallelBarrierViewTest, NameAndCommandsFollowTheDesignAndTheDirtyFlag) {
    // Without a design the name has no suffix, and even the commands that open tables or dialogs
    // are off.
    FParallelBarrierView* empty = OpenView(nullptr);
    EXPECT_STREQ(empty->GetViewName(), "Parallel Barrier View");
    EXPECT_EQ(empty->GetHelpContext(), 305);
    for (uint32_t id : kDesignCommands) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(Enabled(*empty, id));
    }
    EXPECT_FALSE(Enabled(*empty, kCmParallelCalculate));
    EXPECT_FALSE(Enabled(*empty, kCmParallelRemember));
    // The creation tools follow the filter; the plan's barrier, receiver and roadway tools never.
    for (uint32_t id : {301u, 302u, 303u}) EXPECT_TRUE(Enabled(*empty, id)) << id;
    for (uint32_t id : {179u, 180u, 181u}) EXPECT_FALSE(Enabled(*empty, id)) << id;

    // The name is longer than the view title takes. Of the 70 letters 54 are kept, which with the
    // 22 characters of "Parallel Barrier View-" makes a title of 76.
    const std::string longName(70, 'L');
    RVDesign* design = MakeDesign(longName.c_str(), kTwoWalls);
    FParallelBarrierView* view = OpenView(design);
    EXPECT_EQ(std::string(view->GetViewName()), "Parallel Barrier View-" + longName.substr(0, 54));
    for (uint32_t id : kDesignCommands) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(Enabled(*view, id));
    }
    EXPECT_TRUE(Enabled(*view, kCmParallelCalculate));
    // A view that has just been opened is clean, so there is nothing to remember although it has a
    // design.
    EXPECT_FALSE(Enabled(*view, kCmParallelRemember));
    // Building the design may have touched the run's flag. It is cleared here so that the check
    // below sees just what the view's own SetDirty does.
    Run()->SetDirty(false);
    view->SetDirty(true, true);
    EXPECT_TRUE(Enabled(*view, kCmParallelRemember));
    // Only the view is dirty, never the run.
    view->SetDirty(false);
    EXPECT_FALSE(Run()->IsDirty());
    view->SetDirty(true);

    // This design has a surface but neither location nor roadway, so there is nothing to analyse
    // and Calculate stays off.
    RVDesign* bare = MakeDesign("Bare", {{{0, 0}, {10, 0}}, {}, {}});
    FParallelBarrierView* bareView = OpenView(bare);
    EXPECT_FALSE(Enabled(*bareView, kCmParallelCalculate));
    design->Forget();
    bare->Forget();
}

// Covers the three ways a commit can end: stored, held back by a pending dialog, and refused by
// the store. The last two must answer false and keep the dirty flag, since otherwise the changes
// could be lost on closing.
TEST_F(ParallelBarrierViewTest, RememberStoresTheDesignAndAFailedStoreKeepsTheViewDirty) {
    RVDesign* design = MakeDesign("Walls", kTwoWalls);
    FParallelBarrierView* view = OpenView(design);
    view->SetDirty(true);
    // Starting from 0 makes the change to 1 by the commit visible.
    design->theModified = 0;
    EXPECT_TRUE(view->VnCommit(false));
    EXPECT_FALSE(view->VnIsDirty());
    EXPECT_EQ(design->theModified, 1);
    EXPECT_TRUE(Run()->IsDirty());

    // A pending input dialog that keeps its changes: nothing stored, the answer false.
    {
        // The block ends the pending dialog before the next part. Were it still there, the later
        // commit would fail because of the dialog and not because of the store.
        PendingDialog pending(*Run());
        view->SetDirty(true);
        EXPECT_FALSE(view->VnCommit(false));
        EXPECT_TRUE(view->VnIsDirty());
    }

    // A design the store refuses (never assigned): reported, the answer false, still dirty, so
    // that the closing question's Yes keeps the view open.
    auto* transient = new RVDesign();
    transient->theName = "Transient";
    FParallelBarrierView* failing = OpenView(transient);
    failing->SetDirty(true);
    // The count is taken first, so that the check is for exactly one new entry whatever was
    // reported earlier.
    const std::size_t reported = dbErrors.Entries().size();
    EXPECT_FALSE(failing->VnCommit(false));
    EXPECT_TRUE(failing->VnIsDirty());
    ASSERT_EQ(dbErrors.Entries().size(), reported + 1);
    EXPECT_EQ(dbErrors.Entries().back().source, std::string(kParallelBarrierViewSource));
    script->AnswerMessageBoxes({IDYES});
    EXPECT_FALSE(failing->CanClose());
    // This gives back the test's hold while the failing view is still open; the view keeps its own
    // hold until TearDown destroys it.
    transient->Forget();
    design->Forget();
}

// Walks one design through refusal, success, a declined recalculation and an aborted one. The
// steps build on each other: every commit in between is needed because a calculation on a dirty
// view is refused.
TEST_F(ParallelBarrierViewTest, CalculateRefusesUnrememberedDataAndRecordsTheOutcome) {
    RVDesign* design = MakeDesign("Walls", kTwoWalls);
    FParallelBarrierView* view = OpenView(design);
    // A second view on the run that counts the notifications sent around, so the test can tell
    // which outcomes are announced.
    RecordingView others(*Run());
    int runs = 0;
    bool complete = true;
    SetParallelAnalysis([&](RVDesign* analysed, FGaugeDialog* gauge) {
        ++runs;
        EXPECT_EQ(analysed, design);
        EXPECT_EQ(gauge->Caption(), kParallelGaugeTitle);
        EXPECT_EQ(gauge->Line1(), kParallelGaugeLine);
        EXPECT_FALSE(gauge->OkEnabled());
        EXPECT_FALSE(gauge->CancelEnabled());
        // The state is already "started" when the analysis begins. An analysis that does not
        // finish thus leaves the design marked as without valid results.
        EXPECT_EQ(analysed->theCalcState, kParallelCalculationStarted);
        return complete;
    });

    view->SetDirty(true);
    // One answer is enough, because the refusal comes before the question about saving the run.
    script->AnswerMessageBoxes({IDOK});
    Command(*view, kCmParallelCalculate);
    EXPECT_EQ(runs, 0);
    ASSERT_FALSE(script->MessageBoxes().empty());
    EXPECT_EQ(script->MessageBoxes().back().text, kParallelNotRemembered);
    EXPECT_EQ(script->MessageBoxes().back().caption, kParallelDesignCaption);

    ASSERT_TRUE(view->VnCommit(false));
    // The boxes are counted from here, so the refusal shown above does not enter the sum.
    const std::size_t boxes = script->MessageBoxes().size();
    // Yes is for saving the run, OK for the outcome box. No question about old results comes
    // between them, because the design has none yet.
    script->AnswerMessageBoxes({IDYES, IDOK});
    Command(*view, kCmParallelCalculate);
    // The run was saved for the input check, which found nothing.
    ASSERT_EQ(script->MessageBoxes().size(), boxes + 2);
    ASSERT_EQ(runs, 1);
    EXPECT_EQ(design->theCalcState, kParallelResultsValid);
    // A remembering raises theModified, and a completed calculation puts it back to 0.
    EXPECT_EQ(design->theModified, 0);
    EXPECT_STREQ(design->theVersionText.StrGet(), "RKV 2.0");
    EXPECT_EQ(script->MessageBoxes().back().text, kParallelCompleted);
    EXPECT_EQ(others.Count(vnParallelResultsChanged), 1);
    // The results are new data of the design, so the view has to be remembered again before the
    // next calculation is accepted.
    EXPECT_TRUE(view->VnIsDirty());

    // Valid results and No to recalculating: nothing runs.
    ASSERT_TRUE(view->VnCommit(false));
    // Yes saves the run, No keeps the old results. The question about discarding is then the last
    // box, as no outcome follows it.
    script->AnswerMessageBoxes({IDYES, IDNO});
    Command(*view, kCmParallelCalculate);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(script->MessageBoxes().back().text, kParallelDiscardResults);

    // An aborted trace leaves state 2 and says so.
    complete = false;
    // Three boxes this time: save the run, discard the valid results, and the message about the
    // abort.
    script->AnswerMessageBoxes({IDYES, IDYES, IDOK});
    Command(*view, kCmParallelCalculate);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(design->theCalcState, kParallelCalculationStarted);
    EXPECT_EQ(script->MessageBoxes().back().text, kParallelAborted);
    // One from the completed calculation and one from the aborted one. The declined recalculation
    // in between sent none, and the abort is announced because it too has made the old results
    // invalid.
    EXPECT_EQ(others.Count(vnParallelResultsChanged), 2);
    design->Forget();
}

// Gives the roadways traffic, calculates, saves, closes and reopens the run, and compares the
// stored result with the computed one.
TEST_F(ParallelBarrierViewTest, CalculateRunsTheRayAnalysisWhoseResultsAreSavedWithTheRun) {
    RVDesign* design = MakeDesign("Walls", kTwoWalls);
    // Each roadway's own traffic: 1,000 autos an hour at 55 mph.
    for (long i = 0; i < static_cast<long>(design->theSources.GetNum()); ++i) {
        // Every Get in this loop has its Unget further down, and the traffic is released before
        // the roadway it belongs to.
        RVSource* roadway = nullptr;
        ASSERT_EQ(design->theSources.Get(roadway, i, OdSTART), 0);
        FTrafficChoice* traffic = nullptr;
        ASSERT_EQ(roadway->theTrafficChoice.Get(traffic), 0);
        // The autos' flow of the new traffic, made when the traffic has none.
        FVehicleFlowStruct* autos = nullptr;
        // The search ends at the first flow whose vehicle type is 0.
        for (long f = 0; f < static_cast<long>(traffic->theFlows.GetNum()) && autos == nullptr; ++f) {
            FVehicleFlowStruct* flow = nullptr;
            ASSERT_EQ(traffic->theFlows.Get(flow, f, OdSTART), 0);
            if (flow->theVehicleType == 0) {
                autos = flow;
                // An extra hold, so that the flow stays usable after the Unget that ends this
                // pass.
                autos->Remember();
            }
            traffic->theFlows.Unget(flow);
        }
        if (autos == nullptr) {
            // A new flow starts with the test's hold. Both ways of getting the flow therefore end
            // with one hold, which the single Forget below gives back.
            autos = new FVehicleFlowStruct();
            ASSERT_GE(autos->Assign(Run()->GetBase()), 0);
            autos->theVehicleType = 0;
            ASSERT_GE(traffic->theFlows.Append(autos, 1), 0);
        }
        autos->theHourlyVolume = 1000;
        autos->theHourlySpeed = 55.0f;
        ASSERT_GE(autos->Store(OdDEEP), 0);
        autos->Forget();
        // The total is a field of its own, so it is set by hand to the same 1000 as the autos'
        // volume. The traffic is stored after the flow that it contains.
        traffic->theTotalHourlyVolume = 1000;
        ASSERT_GE(traffic->Store(OdDEEP), 0);
        roadway->theTrafficChoice.Unget(traffic);
        design->theSources.Unget(roadway);
    }
    // Reads the result of the first location. If the location cannot be had it returns -1, which
    // fails the check for a positive increase without using a null pointer.
    auto increase = [](RVDesign* of) {
        RVReceiver* location = nullptr;
        EXPECT_EQ(of->theReceivers.Get(location, 0, OdSTART), 0);
        if (location == nullptr) return -1.0f;
        const float value = location->theComputedIncrease;
        of->theReceivers.Unget(location);
        return value;
    };
    FParallelBarrierView* view = OpenView(design);
    // Calculate refuses a view that is not remembered, so the commit comes first.
    ASSERT_TRUE(view->VnCommit(false));
    // The calcsnd analysis itself, no stand-in: the input check's save, then the outcome.
    script->AnswerMessageBoxes({IDYES, IDOK});
    Command(*view, kCmParallelCalculate);
    ASSERT_FALSE(script->MessageBoxes().empty());
    EXPECT_EQ(script->MessageBoxes().back().text, kParallelCompleted);
    EXPECT_EQ(design->theCalcState, kParallelResultsValid);
    EXPECT_STREQ(design->theVersionText.StrGet(), "RKV 2.0");
    // The location behind the second wall hears the reflections between the walls.
    const float computed = increase(design);
    // The result is held to a range instead of an exact figure. The exact comparison comes after
    // the reopening, between two readings of the same value.
    EXPECT_GT(computed, 0.0f);
    EXPECT_LT(computed, 20.0f);

    ASSERT_TRUE(view->VnCommit(false));
    // Taken after the commit, because the commit itself changes theModified.
    const int32_t remembered = design->theModified;
    ASSERT_TRUE(Run()->Commit(true));
    // The order matters: the test's hold goes first, then the views, and then the run is closed
    // and its document dropped. From here on design and view must not be used.
    design->Forget();
    view->Destroy();
    pviews.clear();
    CloseViews();
    ASSERT_TRUE(run->Close());
    manager->CloseDoc(*run);
    run = OpenRun("plan");
    ASSERT_NE(run, nullptr);
    RVDesignAllSet designs(run->GetBase());
    // The design must be found exactly once; a second one would mean that remembering had stored a
    // copy.
    ASSERT_EQ(designs.GetNum(), 1u);
    RVDesign* again = nullptr;
    ASSERT_EQ(designs.Get(again, 0, OdSTART), 0);
    EXPECT_EQ(again->theCalcState, kParallelResultsValid);
    EXPECT_EQ(again->theModified, remembered);
    // The two floats are compared for equality, since storing and reading back must not alter the
    // value.
    EXPECT_EQ(increase(again), computed);
    designs.Unget(again);
}

TEST_F(ParallelBarrierViewTest, TableCommandsHandTheDesignToTheirOpeners) {
    RVDesign* design = MakeDesign("Walls", kTwoWalls);
    FParallelBarrierView* view = OpenView(design);
    // Collects which opener was called and with which design, in order of the calls.
    std::vector<std::pair<int, RVDesign*>> calls;
    // The id is captured by value because the inner function lives on after recorder has returned;
    // the list is shared by reference.
    auto recorder = [&calls](int id) {
        return [&calls, id](FGVSDocument*, RVDesign* d) { calls.push_back({id, d}); };
    };
    // The order of this list is the order of the openers' members, and the commands below are sent
    // in the same order. A mix-up of two openers shows as a wrong id at that position.
    ParallelTableOpeners() = {recorder(282), recorder(306), recorder(272), recorder(273)};
    for (uint32_t id : {282u, 306u, 272u, 273u}) Command(*view, id);
    ASSERT_EQ(calls.size(), 4u);
    const int ids[] = {282, 306, 272, 273};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[i].first, ids[i]);
        EXPECT_EQ(calls[i].second, design);
    }
    design->Forget();
}

// The design named "unsaved" is renamed in place, while one that already has a name of its own is
// left alone and copied.
TEST_F(ParallelBarrierViewTest, RememberAsRenamesTheWorkingDesignAndCopiesANamedOne) {
    // The design as a view gets it from the design list: read back, its members not in memory.
    MakeDesign("unsaved", kTwoWalls)->Forget();
    // The hold that Get gives here is kept for the whole test and given back by the Forget at the
    // end.
    RVDesignAllSet designs(Run()->GetBase());
    OdObject* loaded = nullptr;
    ASSERT_EQ(designs.Get(loaded, 0, OdSTART), 0);
    auto* working = static_cast<RVDesign*>(loaded);
    FParallelBarrierView* view = OpenView(working);
    // Queues what is to be done with the name dialog. It must be called before the command, which
    // does not return until the dialog is closed, and it captures the name by value because it
    // runs later.
    auto answer = [this](const std::string& name) {
        script->OnNextModal([name](uiframe::TWindow* window) {
            auto* dialog = dynamic_cast<uiframe::TDialog*>(window);
            ASSERT_NE(dialog, nullptr);
            uiframe::testing::Pump();
            auto* edit = dynamic_cast<uiframe::TEdit*>(dialog->ChildWithId(kDesignNameEdit));
            ASSERT_NE(edit, nullptr);
            // The edit is emptied first, since typing would otherwise add to a name already shown
            // there.
            edit->SetText("");
            uiframe::testing::Type(*edit, name);
            uiframe::testing::ClickId(*dialog, uiframe::IDOK);
            uiframe::testing::Pump();
        });
    };
    answer("First");
    Command(*view, kCmParallelRememberAs);
    // The view still shows the same object, so this was a renaming and no copy.
    EXPECT_EQ(view->GetDesign(), working);
    EXPECT_STREQ(working->theName.StrGet(), "First");
    EXPECT_FALSE(view->VnIsDirty());

    RecordingView others(*Run());
    int replaced = 0;
    answer("Second");
    // The design is now called "First", so the same command takes the other way and the view
    // changes over to the copy.
    Command(*view, kCmParallelRememberAs);
    RVDesign* copy = view->GetDesign();
    ASSERT_NE(copy, working);
    EXPECT_STREQ(copy->theName.StrGet(), "Second");
    EXPECT_STREQ(working->theName.StrGet(), "First");
    // The counts match the shape, 1 location and 2 roadways. The copy must therefore have fetched
    // the members from the database, as they were not in memory.
    EXPECT_EQ(copy->theReceivers.GetNum(), 1u);
    EXPECT_EQ(copy->theSources.GetNum(), 2u);
    EXPECT_EQ(others.Count(vnParallelDesignReplaced), 1);
    EXPECT_EQ(std::string(view->GetViewName()), "Parallel Barrier View-Second");
    (void)replaced;
    // The view let go of this design when it took the copy, but the test's hold from the Get above
    // was still open.
    working->Forget();
}

TEST_F(ParallelBarrierViewTest, RoadwayPointsGoOntoTheCrossSection) {
    // The floor rises from (0, 0) to (100, 10), so the height placed depends on x. There are no
    // locations or roadways, so the counts at the end are just those made by clicks.
    RVDesign* design = MakeDesign("Walls", {{{0, 20}, {0, 0}, {100, 10}, {100, 30}}, {}, {}});
    FParallelBarrierView* view = OpenView(design);
    Picture(*view, "parallel-barrier-view");
    struct Case {
        const char* what;
        float clickX, clickY;
        // The height after placing; for the click beyond the surface it is only nominal, and the
        // check uses the height really clicked.
        float expectedY;
    };
    // At x 100 the floor is at 10, and 10 + 0.1 gives 10.1. At x 50 the slope gives 50 * 10 / 100
    // = 5. At x 150 there is no surface below, so the clicked height stays.
    const Case cases[] = {
        {"near the end point at x 100", 100.0f, 50.0f, 10.1f},
        {"over the middle of the sloping surface", 50.0f, 40.0f, 5.0f},
        {"beyond the surface", 150.0f, 40.0f, 40.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tool is taken up anew in every pass and put down at its end, so each case starts
        // with a fresh roadway.
        view->CmInputParallelRoadway();
        ASSERT_NE(view->InputObject(), nullptr);
        FPoint world(c.clickX, c.clickY, 0, 0);
        // The point goes through the device: take the world x back from the pixel.
        auto device = Device(*view, c.clickX, c.clickY);
        FPoint clicked(0, 0, 0, 0);
        // Pixels are whole numbers, so the world point read back differs a little from the one in
        // the table. Using it gives the view the coordinates a real click would have.
        view->DeviceToWorld(static_cast<int16_t>(device.first), static_cast<int16_t>(device.second), &clicked);
        world.X() = clicked.GetX();
        world.Y() = clicked.GetY();
        const float x = world.GetX();
        // The call changes the point passed in, which is why its x was copied before.
        view->AddInputPoint(&world);
        EXPECT_FLOAT_EQ(world.GetX(), x);
        // The free point must keep its height to within 0.001. The placed ones get 0.2, which
        // covers the small lift above the surface and the slope's effect of the rounded x.
        if (std::string(c.what).rfind("beyond", 0) == 0)
            EXPECT_NEAR(world.GetY(), clicked.GetY(), 1e-3);
        else
            EXPECT_NEAR(world.GetY(), c.expectedY, 0.2);
        view->StartObjectInput(nullptr, kInputIdle);
    }
    // The shape had no roadway, so these are the three passes, including the one beyond the
    // surface.
    EXPECT_EQ(design->theSources.GetNum(), 3u);

    // Analysis locations: every click places another one while the tool is down.
    view->CmInputLocation();
    for (float x : {20.0f, 40.0f, 60.0f}) {
        FPoint world(x, 12.0f, 0, 0);
        view->AddInputPoint(&world);
    }
    view->StartObjectInput(nullptr, kInputIdle);
    EXPECT_EQ(design->theReceivers.GetNum(), 3u);
    design->Forget();
}

TEST_F(ParallelBarrierViewTest, NotificationsOfAnotherDesignChangeNothing) {
    RVDesign* shown = MakeDesign("Shown", kTwoWalls);
    // Both designs have the same shape, so the view can tell their objects apart by identity alone
    // and not by position.
    RVDesign* other = MakeDesign("Other", kTwoWalls);
    FParallelBarrierView* view = OpenView(shown);
    // The number of drawn entities shows whether the view has redrawn or added anything.
    const std::size_t entities = view->GetDrawingData()->EntityCount();
    OdObject* location = nullptr;
    ASSERT_EQ(other->theReceivers.Get(location, 0, OdSTART), 0);
    // The notification is sent in the name of another view, so the one tested receives it as news
    // from outside.
    RecordingView sender(*Run());
    // The set hands out a plain OdObject, and the cast goes by way of RVReceiver, which is both
    // that and an FObject.
    EXPECT_TRUE(NotifyObjectChange(&sender, static_cast<FObject*>(static_cast<RVReceiver*>(location)), nullptr,
                                   vnObjectModified, 1, false));
    EXPECT_FALSE(view->VnIsDirty());
    EXPECT_EQ(view->GetDrawingData()->EntityCount(), entities);
    other->theReceivers.Unget(location);

    // One of its own: the view becomes dirty.
    ASSERT_EQ(shown->theReceivers.Get(location, 0, OdSTART), 0);
    EXPECT_TRUE(NotifyObjectChange(&sender, static_cast<FObject*>(static_cast<RVReceiver*>(location)), nullptr,
                                   vnObjectModified, 1, false));
    // This second half shows that the same notification does arrive, so the silence above was a
    // choice and not a missed message.
    EXPECT_TRUE(view->VnIsDirty());
    shown->theReceivers.Unget(location);
    shown->Forget();
    other->Forget();
}

TEST_F(ParallelBarrierViewTest, AnUnrememberedGeneratedDesignLeavesNothingInTheSavedRun) {
    // The members are stored here but the design is not, so without a clean-up they would stay in
    // the database with nothing referring to them.
    RVDesign* design = MakeDesign("Generated", kTwoWalls, false);
    // The stored members, to look for after the run was saved and opened again.
    std::vector<OdRef> members;
    // The three member sets are handled through their common base, since nothing but the
    // references is wanted from them.
    for (OdObjectSet* set : {static_cast<OdObjectSet*>(&design->theReceivers),
                             static_cast<OdObjectSet*>(&design->theSources),
                             static_cast<OdObjectSet*>(&design->theSurfaces)}) {
        for (long i = 0; i < static_cast<long>(set->GetNum()); ++i) {
            OdObject* member = nullptr;
            ASSERT_EQ(set->Get(member, i, OdSTART), 0);
            OdRef ref;
            // References are kept instead of pointers, because the objects do not survive the
            // closing of the run.
            members.push_back(member->GetRef(ref));
            set->Unget(member);
        }
    }
    // 1 location, 2 roadways and 1 surface. This also makes sure that the loop at the end of the
    // test has something to check.
    ASSERT_EQ(members.size(), 4u);
    FParallelBarrierView* view = OpenView(design);
    // Tells the view that its design is not in the database, so that a No to the closing question
    // removes the design and its members.
    view->MarkDesignUnstored();
    view->SetDirty(true);
    // The test's hold goes before the question is asked, leaving the view's; the pointer must not
    // be used after this.
    design->Forget();
    {
        // The block ends the recording view before the run is closed below.
        RecordingView others(*Run());
        script->AnswerMessageBoxes({IDNO});
        EXPECT_TRUE(view->CanClose());
        // The view has let go of the design before it is destroyed, so nothing is left to hold it.
        EXPECT_EQ(view->GetDesign(), nullptr);
        EXPECT_EQ(others.Count(vnParallelDesignDeleted), 1);
    }
    // The run is saved on purpose after the No. Without it the members might be missing merely
    // because nothing had been written.
    ASSERT_TRUE(Run()->Commit(true));
    view->Destroy();
    pviews.clear();
    CloseViews();
    ASSERT_TRUE(run->Close());
    manager->CloseDoc(*run);
    run = OpenRun("plan");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(RVDesignAllSet(run->GetBase()).GetNum(), 0u);
    for (const OdRef& ref : members) {
        OdOnDemand reference(ref, run->GetBase());
        OdObject* loaded = nullptr;
        // Get answers 0 when it succeeds, so any other value means that the member is really gone.
        EXPECT_NE(reference.Get(loaded), 0);
        // Should a member be found after all, its hold is given back so that the failing test can
        // still close the run.
        if (loaded != nullptr) reference.Unget(loaded);
    }
}

TEST_F(ParallelBarrierViewTest, OpenShowsTheChosenDesignInAnotherView) {
    RVDesign* first = MakeDesign("First", kTwoWalls);
    RVDesign* second = MakeDesign("Second", kTwoWalls);
    FParallelBarrierView* view = OpenView(first);
    // Queued before the command, because the command waits in the dialog until it is closed.
    script->OnNextModal([](uiframe::TWindow* window) {
        auto* dialog = dynamic_cast<uiframe::TDialog*>(window);
        ASSERT_NE(dialog, nullptr);
        uiframe::testing::Pump();
        auto* edit = dynamic_cast<uiframe::TEdit*>(dialog->ChildWithId(kDesignNameEdit));
        ASSERT_NE(edit, nullptr);
        edit->SetText("");
        uiframe::testing::Type(*edit, "Second");
        uiframe::testing::ClickId(*dialog, uiframe::IDOK);
        uiframe::testing::Pump();
    });
    Command(*view, kCmParallelOpen);
    FParallelBarrierView* opened = nullptr;
    // The new view is made by the command and not by OpenView, so it has to be looked up among the
    // run's views, leaving out the first one.
    for (uiframe::TView* v : Run()->Views())
        if (auto* p = dynamic_cast<FParallelBarrierView*>(v); p != nullptr && p != view) opened = p;
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetDesign(), second);
    // Opening another design does not exchange the one in the view the command came from.
    EXPECT_EQ(view->GetDesign(), first);
    EXPECT_EQ(std::string(opened->GetViewName()), "Parallel Barrier View-Second");
    // The dialog's hold was given back: the views' and the test's remain.
    EXPECT_EQ(second->GetLinkCount(), 3);
    // This view is not in pviews, so TearDown would not find it; the test destroys and deletes it
    // itself.
    opened->Destroy();
    delete opened;
    first->Forget();
    second->Forget();
}

TEST_F(ParallelBarrierViewTest, DialogCommandsGiveTheDesignToTheirDialogs) {
    // SetUp registers the view templates but not those of the input dialogs, which these commands
    // need.
    RegisterInputDialogTemplates();
    BindPointListDialogTemplates();
    RVDesign* design = MakeDesign("Walls", kTwoWalls);
    FParallelBarrierView* view = OpenView(design);
    struct Case {
        uint32_t command;
        const char* name;
    };
    // The three titles differ in their first part and end with the name of the design, which shows
    // that the dialog got it.
    for (const Case& c : {Case{kCmParallelLocationDialog, "Parallel Analysis Location Input-Walls"},
                          Case{kCmParallelRoadwayDialog, "Parallel Roadways Input-Walls"},
                          Case{kCmParallelSurfaceDialog, "Parallel Cross Section Input-Walls"}}) {
        SCOPED_TRACE(c.name);
        Command(*view, c.command);
        bool found = false;
        // The dialogs of earlier passes stay open among the run's views, so the search goes by
        // title and not by the last view.
        for (uiframe::TView* v : Run()->Views())
            if (auto* dialog = dynamic_cast<FInputDialog*>(v); dialog != nullptr && c.name == std::string(dialog->GetViewName()))
                found = true;
        EXPECT_TRUE(found);
    }
    design->Forget();
}
