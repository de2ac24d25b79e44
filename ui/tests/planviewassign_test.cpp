// The plan view's commands on its selection, on a real run: a new barrier design and its
// refusal (walls or, with bermOrder, berms first), deleting remembered designs, the roadway
// profile and its refusal, the shielding of wall segments (a berm refused), receiver adjustments
// with their factor, the direction of a roadway and its Undo, the default barrier, and opening
// remembered barrier and parallel-barrier designs in new views.
#include "iobjview_fixture.h"

#include <ui/adjfactdlg.h>
#include <ui/arcview.h>
#include <ui/barrview.h>
#include <ui/dialogs/bdopndlg.h>
#include <ui/pbarview.h>
#include <ui/planview.h>
#include <ui/viewtmpl.h>

#include <nobject/dictclasses.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace iobjview_test;
using uiframe::IDNO;
using uiframe::IDOK;
using uiframe::IDYES;

// A null string from StrGet becomes "", because building a std::string from a null pointer is
// undefined. The object itself is dereferenced unchecked, so callers must pass a non-null one. The
// result is a copy and stays usable after the object is released.
std::string NameOf(const FPolylineObject* object) {
    OdString name;
    object->GetName(name);
    return name.StrGet() != nullptr ? name.StrGet() : "";
}

// One selected entity: the object's name and the number of its segment (from 0) among the
// object's entities.
struct Pick {
    // Compared with the stored name through NameOf, so it must match exactly, case included.
    const char* name;
    // Index into the vector EntitiesOf returns. Main has three points and so two entities, 0 and
    // 1; the one-entity objects are picked with 0.
    int segment;
};

// Fixture around one plan view on a run holding five stored objects. A test picks entities by
// object name with Select, queues the answers for the coming boxes or dialogs, dispatches a
// command, then reads the outcome from the recorded boxes, the views now open in the run, or the
// objects fetched again from the base.
class PlanAssignTest : public InputViewTest {
protected:
    void SetUp() override {
        InputViewTest::SetUp();
        // The templates are set up before a test can dispatch a command that opens a barrier
        // elevation or arc view. The parallel-barrier template is bound in the one test that opens
        // such a view.
        RegisterViewTemplates();
        BindBarrierElevationViewTemplate();
        BindArcViewTemplate();
        // Wall W1 and berm B2 (two points each), receiver R1 (existing level 60), roadway Main of
        // three points (two segments) and roadway Side of two.
        OdBase* base = Run()->GetBase();
        // W1 keeps the type StoreBarrier gives it, and the shielding test depends on that being a
        // wall.
        ASSERT_EQ(StoreBarrier(base, "W1", {{-100, -50, 0}, {-100, 50, 0}}, 10.0f), 0);
        ASSERT_EQ(StoreBarrier(base, "B2", {{100, -50, 0}, {100, 50, 0}}, 8.0f), 0);
        ASSERT_EQ(StoreReceiver(base, "R1", {0, 0, 0}, 5.0f), 0);
        ASSERT_EQ(StoreRoadway(base, "Main", {{50, -80, 0}, {50, 0, 0}, {50, 80, 0}}), 0);
        ASSERT_EQ(StoreRoadway(base, "Side", {{-50, -80, 0}, {-50, 80, 0}}), 0);
        FBarrier* berm = Run()->FindBarrierByName("B2");
        ASSERT_NE(berm, nullptr);
        // Type 1 is what makes B2 the berm here. The change is made on the loaded object, so it
        // has to be stored before Forget lets the object go.
        berm->theType = 1;
        ASSERT_GE(berm->Store(OdDEEP), 0);
        berm->Forget();
        FReceiver* receiver = Run()->FindReceiverByName("R1");
        ASSERT_NE(receiver, nullptr);
        // A level that differs from the factor typed later (3.5), so the adjustment test can tell
        // whether setting the factor overwrote it.
        receiver->theExistingLevel = 60.0f;
        ASSERT_GE(receiver->Store(OdDEEP), 0);
        receiver->Forget();

        // The order matters: the factory has to be in place when the run rebuilds its drawing
        // data, and the data has to exist before the plan is built and shown, since EntitiesOf
        // reads its entities from there.
        InstallDrawingDataFactory();
        Run()->RebuildDrawingData();
        plan = std::make_unique<FPlanView>(*Run());
        ShowWindow(*plan);
    }
    void TearDown() override {
        if (FGVSDocument* r = run) {
            // The loop walks a copy of the list, so destroying views inside it cannot disturb the
            // iteration.
            const std::vector<uiframe::TView*> all = r->Views();
            for (uiframe::TView* view : all) {
                // Views opened by commands have no owner in the test and are deleted here. The
                // plan is in the run's list as well but belongs to the unique_ptr, so deleting it
                // here would free it twice.
                if (auto* objectView = dynamic_cast<FObjectView*>(view); objectView != nullptr && objectView != plan.get()) {
                    // Cleared before Destroy so that the view closes with no changes marked as
                    // pending; a new barrier design, for one, is still unsaved at this point.
                    objectView->SetDirty(false);
                    objectView->Destroy();
                    delete view;
                }
            }
        }
        // The plan was built on the run, so it goes before the base class tears its part down.
        if (plan) {
            plan->Destroy();
            plan.reset();
        }
        SetDrawingDataFactory({});
        InputViewTest::TearDown();
    }

    // The plan's entities of the object named name, in drawing order.
    std::vector<FScreenEntity*> EntitiesOf(const std::string& name) {
        // Returns entity pointers owned by the drawing data, not by the caller. Tests look them up
        // again after a command instead of keeping them, because an edit can change what is drawn.
        std::vector<FScreenEntity*> out;
        for (FScreenEntity* entity : *plan->GetDrawingData()->GetEntities()) {
            // Entities without a valid object reference have no name to compare and are passed
            // over.
            if (entity->GetObject() == nullptr || !entity->GetObject()->IsValid()) continue;
            OdObject* loaded = nullptr;
            // A failed Get leaves nothing to give back, so this path skips Unget.
            if (entity->GetObject()->Get(loaded) != 0 || loaded == nullptr) continue;
            if (auto* object = dynamic_cast<FPolylineObject*>(loaded); object != nullptr && NameOf(object) == name)
                out.push_back(entity);
            // Balances the successful Get above, whether or not the name matched. Keeping the
            // entity is fine after this, since the loaded object is what is released.
            entity->GetObject()->Unget(loaded);
        }
        return out;
    }
    // Replaces the selection rather than adding to it, and keeps the order of picks, which the
    // barrier design test relies on. An empty list just clears the selection.
    void Select(const std::vector<Pick>& picks) {
        plan->GetSelection()->Flush();
        for (const Pick& pick : picks) {
            const std::vector<FScreenEntity*> entities = EntitiesOf(pick.name);
            // A gtest ASSERT returns from this helper alone: the test is marked failed but carries
            // on with the picks added so far. The cast turns a negative segment into a huge
            // number, so that fails here too.
            ASSERT_LT(static_cast<std::size_t>(pick.segment), entities.size()) << pick.name;
            plan->GetSelection()->AddAtBack(entities[pick.segment]);
        }
    }

    // Finds open views by their dynamic type, in the order of the run's list. Views from earlier
    // commands stay open until TearDown, so a test that opens several has to compare with what was
    // there before.
    template <class View>
    std::vector<View*> Opened() {
        std::vector<View*> out;
        for (uiframe::TView* view : Run()->Views())
            if (auto* typed = dynamic_cast<View*>(view)) out.push_back(typed);
        return out;
    }

    // The first point of barrier name: its shielding count and its on-structure flag.
    std::pair<long, int> Shielding(const char* name) {
        FBarrier* barrier = Run()->FindBarrierByName(name);
        EXPECT_NE(barrier, nullptr);
        // The pair {-1, -1} means the barrier or its first point could not be read; it cannot be
        // mistaken for {0, 0}, an unshielded point off structure.
        if (barrier == nullptr) return {-1, -1};
        FBarrierPoint* point = nullptr;
        std::pair<long, int> out{-1, -1};
        if (barrier->thePoints.Get(point, 0, OdSTART) == 0 && point != nullptr) {
            // Both values are copied while the point is loaded, since the pointer is not to be
            // used after Unget. W1 shielded from both segments of Main reads {2, 1}.
            out = {static_cast<long>(point->theShieldedPortions.GetNum()), point->theOnStructure};
            barrier->thePoints.Unget(point);
        }
        barrier->Forget();
        return out;
    }

    // Gives "" when the run has no default barrier. The name is copied out before Forget releases
    // the preferences.
    std::string DefaultBarrier() {
        FPreferences* preferences = Run()->GetRunPreferences();
        std::string name = preferences->theDefaultBarrier != nullptr ? NameOf(preferences->theDefaultBarrier) : "";
        preferences->Forget();
        return name;
    }

    std::unique_ptr<FPlanView> plan;
};

}  // namespace

TEST_F(PlanAssignTest, ANewBarrierDesignNeedsAReceiverAndABarrier) {
    // Boxes are modal and come up inside DispatchCommand, so their answers are queued beforehand.
    // The list of recorded boxes keeps growing through a test, which is why later checks count on
    // from earlier ones.
    script->AnswerMessageBoxes({IDOK});
    Select({{"R1", 0}});
    plan->DispatchCommand(kCmNewBarrierDesign);
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].text, "You must select at least 1 Receiver and 1 Barrier.");
    EXPECT_EQ(script->MessageBoxes()[0].caption, kBarrierDesignErrorCaption);
    EXPECT_TRUE(Opened<FBarrierElevationView>().empty());

    // Berm before wall, both segments of Main and the other roadway: the wall's wrapper comes
    // first, each roadway once.
    Select({{"R1", 0}, {"B2", 0}, {"W1", 0}, {"Main", 0}, {"Main", 1}, {"Side", 0}});
    plan->DispatchCommand(kCmNewBarrierDesign);
    // Still the one box from the refusal, so this command ran without a message.
    EXPECT_EQ(script->MessageBoxes().size(), 1u);
    const std::vector<FBarrierElevationView*> views = Opened<FBarrierElevationView>();
    ASSERT_EQ(views.size(), 1u);
    FBarrierDesign* design = views[0]->GetDesign();
    ASSERT_NE(design, nullptr);
    EXPECT_EQ(std::string(design->theName.StrGet()), kUnsavedDesignName);
    EXPECT_EQ(design->theReceivers.GetNum(), 1u);
    // Three roadway picks give two entries: the two segments of Main collapse into one, and Side
    // is the other.
    EXPECT_EQ(design->theRoadways.GetNum(), 2u);
    EXPECT_EQ(design->theBuildings.GetNum(), 0u);
    ASSERT_EQ(design->theBarrierWrappers.GetNum(), 2u);
    FBarrierWrapper* first = nullptr;
    ASSERT_EQ(design->theBarrierWrappers.Get(first, 0, OdSTART), 0);
    OdObject* barrier = nullptr;
    ASSERT_EQ(first->theBarrier.Get(barrier), 0);
    EXPECT_EQ(NameOf(dynamic_cast<FPolylineObject*>(barrier)), "W1");
    // Released from the inside out: the barrier goes back through the reference held in the
    // wrapper, so the wrapper must still be loaded.
    first->theBarrier.Unget(barrier);
    design->theBarrierWrappers.Unget(first);

    // With [Diagnostics] bermOrder set, a berm selected after a wall comes first.
    WriteSettings("[RKV]\nMasterDictionary=DICT/RUN\nTGLINK=" + fs::path(RKV_PROGRAM).parent_path().string() +
                  "\n[Diagnostics]\nbermOrder=1\n");
    // The wall is picked first on purpose. Both selection order and walls-first would put W1 at
    // index 0, so finding B2 there shows that the setting took effect.
    Select({{"R1", 0}, {"W1", 0}, {"B2", 0}});
    plan->DispatchCommand(kCmNewBarrierDesign);
    const std::vector<FBarrierElevationView*> both = Opened<FBarrierElevationView>();
    ASSERT_EQ(both.size(), 2u);
    // The first view is still open, so the new one is whichever pointer differs from it; this
    // avoids depending on the order of the list.
    FBarrierDesign* bermFirst = both[0] == views[0] ? both[1]->GetDesign() : both[0]->GetDesign();
    ASSERT_NE(bermFirst, nullptr);
    ASSERT_EQ(bermFirst->theBarrierWrappers.GetNum(), 2u);
    ASSERT_EQ(bermFirst->theBarrierWrappers.Get(first, 0, OdSTART), 0);
    ASSERT_EQ(first->theBarrier.Get(barrier), 0);
    EXPECT_EQ(NameOf(dynamic_cast<FPolylineObject*>(barrier)), "B2");
    first->theBarrier.Unget(barrier);
    bermFirst->theBarrierWrappers.Unget(first);
}

TEST_F(PlanAssignTest, TheRoadwayProfileTakesPartsOfOneRoadwayOnly) {
    struct Case {
        const char* what;
        std::vector<Pick> picks;
        bool opens;
    };
    const Case cases[] = {
        {"nothing selected", {}, false},
        {"two roadways", {{"Main", 0}, {"Side", 0}}, false},
        {"a roadway and a receiver", {{"R1", 0}, {"Main", 0}}, false},
        {"two segments of one roadway", {{"Main", 0}, {"Main", 1}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Boxes and views pile up over the rows, so each row is judged by the difference from
        // these counts.
        const std::size_t boxes = script->MessageBoxes().size();
        const std::size_t before = Opened<FArcView>().size();
        // Queued for the refusal rows alone; the row that opens a view expects no box and would
        // leave an unused answer behind.
        if (!c.opens) script->AnswerMessageBoxes({IDOK});
        Select(c.picks);
        plan->DispatchCommand(kCmRoadwayProfile);
        if (c.opens) {
            EXPECT_EQ(script->MessageBoxes().size(), boxes);
            const std::vector<FArcView*> views = Opened<FArcView>();
            ASSERT_EQ(views.size(), before + 1);
            // Just one row opens a view, so the last view in the list is the one this command
            // made.
            ASSERT_NE(views.back()->GetRoadway(), nullptr);
            EXPECT_EQ(NameOf(views.back()->GetRoadway()), "Main");
        } else {
            ASSERT_EQ(script->MessageBoxes().size(), boxes + 1);
            EXPECT_EQ(script->MessageBoxes().back().text,
                      "To Create an Arc Length Profile you should select part of only 1 Roadway.");
            EXPECT_EQ(script->MessageBoxes().back().caption, kArcViewErrorCaption);
            EXPECT_EQ(Opened<FArcView>().size(), before);
        }
    }
}

TEST_F(PlanAssignTest, StructureBarriersShieldWallsAndRefuseBerms) {
    RecordingView others(*Run());
    // Roadway segments alone: refused before any question.
    script->AnswerMessageBoxes({IDOK});
    Select({{"Main", 0}});
    plan->DispatchCommand(kCmStructureBarriers);
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].text, "You must first select Roadway and Barrier Segments.");

    // Yes is for the shielding question and OK for the refusal of B2. With the box from the first
    // part that makes three, at indexes 0 to 2.
    script->AnswerMessageBoxes({IDYES, IDOK});
    Select({{"B2", 0}, {"W1", 0}, {"Main", 0}, {"Main", 1}});
    plan->DispatchCommand(kCmStructureBarriers);
    ASSERT_EQ(script->MessageBoxes().size(), 3u);
    EXPECT_EQ(script->MessageBoxes()[1].caption, kShieldingCaption);
    EXPECT_EQ(script->MessageBoxes()[2].text, "Barrier Segment B2::point does not belong to a Wall type Barrier.");
    // Two selected segments of Main give two shielded portions. B2 was picked before W1, so
    // refusing the berm does not stop the wall from being handled.
    EXPECT_EQ(Shielding("W1"), (std::pair<long, int>{2, 1}));
    EXPECT_EQ(Shielding("B2"), (std::pair<long, int>{0, 0}));
    // The recorder has listened since the start of the test, so a count of 1 also shows that the
    // first refused command sent no such notice, and that two roadway segments still lead to a
    // single one.
    EXPECT_EQ(others.Count(vnObjectModified), 1);
    EXPECT_EQ(others.Count(vnRedraw), 1);

    // No at the question changes nothing.
    script->AnswerMessageBoxes({IDNO});
    Select({{"W1", 0}, {"Main", 0}});
    plan->DispatchCommand(kCmStructureBarriers);
    EXPECT_EQ(Shielding("W1"), (std::pair<long, int>{2, 1}));
    // Unchanged from the count above, so answering No causes no redraw.
    EXPECT_EQ(others.Count(vnRedraw), 1);
}

TEST_F(PlanAssignTest, AdjustmentFactorsSetTheFactorAndKeepTheLevel) {
    RecordingView others(*Run());
    // Arms the handler for the next modal dialog, so it has to be called before the dispatch that
    // opens it. The inner lambda runs after this one has returned and therefore takes yes by
    // value.
    auto answer = [this](bool yes) {
        script->OnNextModal([yes](uiframe::TWindow* modal) {
            auto* dialog = dynamic_cast<FSetAdjustmentFactorDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            // Emptied first, so that the typed text is the whole value and is not joined to what
            // the dialog showed.
            dialog->FactorEdit().SetText("");
            uiframe::testing::Type(dialog->FactorEdit(), "3.5");
            uiframe::testing::ClickId(*dialog, yes ? IDYES : IDNO);
        });
    };
    // Answered No: nothing changes and nothing is said.
    answer(false);
    Select({{"R1", 0}, {"Main", 1}});
    plan->DispatchCommand(kCmAdjustmentFactors);
    EXPECT_TRUE(script->MessageBoxes().empty());

    answer(true);
    // Runs on the selection made for the first attempt, which shows that answering No leaves it in
    // place.
    plan->DispatchCommand(kCmAdjustmentFactors);
    EXPECT_TRUE(script->MessageBoxes().empty());
    FReceiver* receiver = Run()->FindReceiverByName("R1");
    ASSERT_NE(receiver, nullptr);
    EXPECT_FLOAT_EQ(receiver->GetAdjustmentFactor(), 3.5f);
    EXPECT_FLOAT_EQ(receiver->theExistingLevel, 60.0f);
    // One selected roadway segment, Main 1, gives one adjustment entry. The factor is then read
    // from that entry as well as through the receiver's getter.
    ASSERT_EQ(receiver->theAdjustments.GetNum(), 1u);
    FRoadAdjustment* adjustment = nullptr;
    ASSERT_EQ(receiver->theAdjustments.Get(adjustment, 0, OdSTART), 0);
    EXPECT_FLOAT_EQ(adjustment->theFactor, 3.5f);
    receiver->theAdjustments.Unget(adjustment);
    receiver->Forget();
    // Covers both dispatches: the one answered No added nothing.
    EXPECT_EQ(others.Count(vnRedraw), 1);

    // Roadway segments without a receiver: the dialog, then the refusal.
    answer(true);
    // Separate from the dialog handler: the dialog is answered Yes by its handler, and this OK
    // goes to the message box that follows.
    script->AnswerMessageBoxes({IDOK});
    Select({{"Main", 0}});
    plan->DispatchCommand(kCmAdjustmentFactors);
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].text, "You must first select Roadway Segments and Receivers.");
    EXPECT_EQ(script->MessageBoxes()[0].caption, kAdjustmentsCaption);
}

TEST_F(PlanAssignTest, ReverseDirectionTurnsOneRoadwayOnly) {
    script->AnswerMessageBoxes({IDOK, IDOK});
    Select({{"W1", 0}});
    plan->DispatchCommand(kCmReverseDirection);
    Select({{"Main", 0}, {"Side", 0}});
    plan->DispatchCommand(kCmReverseDirection);
    ASSERT_EQ(script->MessageBoxes().size(), 2u);
    EXPECT_EQ(script->MessageBoxes()[0].text, "Only Roadways may have their direction reversed.");
    EXPECT_EQ(script->MessageBoxes()[1].text, "You must first select one Roadway.");

    // Created after the two refusals, so the count below belongs to the reversal alone.
    RecordingView others(*Run());
    // Picking one segment is enough to turn the whole roadway: the y values -80, 0, 80 are stored
    // as 80, 0, -80, and the middle point keeps its place.
    Select({{"Main", 1}});
    plan->DispatchCommand(kCmReverseDirection);
    EXPECT_EQ(others.Count(vnObjectModified), 1);
    // The command empties the selection, so a further command on the same roadway needs a new
    // pick.
    EXPECT_TRUE(plan->GetSelection()->IsEmpty());
    const std::vector<Points> roadways = Stored<FRoadwayAllSet>(*Run());
    ASSERT_EQ(roadways.size(), 2u);
    ExpectPoints(roadways[0], {{50, 80, 0}, {50, 0, 0}, {50, -80, 0}});
    ExpectPoints(roadways[1], {{-50, -80, 0}, {-50, 80, 0}});
    EXPECT_EQ(EntitiesOf("Main").size(), 2u);
}

TEST_F(PlanAssignTest, UndoTakesAReversedDirectionBackAndKeepsTheRest) {
    // Asks the view the way a menu would, through a command enabler, so it reads the current state
    // without running Undo.
    auto undoEnabled = [&] {
        uiframe::TCommandEnabler enabler(kCmEditUndo);
        plan->DispatchEnable(enabler);
        return enabler.IsEnabled();
    };
    // The objects SetUp stored directly in the base do not count as something the plan can undo.
    EXPECT_FALSE(undoEnabled());
    Select({{"Main", 0}});
    plan->DispatchCommand(kCmReverseDirection);
    ExpectPoints(Stored<FRoadwayAllSet>(*Run())[0], {{50, 80, 0}, {50, 0, 0}, {50, -80, 0}});
    ASSERT_TRUE(undoEnabled());

    // Made after the reversal, so it hears nothing but the Undo.
    RecordingView others(*Run());
    EXPECT_TRUE(plan->DispatchCommand(kCmEditUndo));
    // Lets queued messages be handled before the enabled state and the notices are read.
    uit::Pump();
    // One edit was made, so one Undo uses up what there was to take back.
    EXPECT_FALSE(undoEnabled());
    EXPECT_EQ(others.Count(vnRunReverted), 1);
    // The roadway is as it was, and what the run held before the edit is all still there.
    const std::vector<Points> roadways = Stored<FRoadwayAllSet>(*Run());
    ASSERT_EQ(roadways.size(), 2u);
    ExpectPoints(roadways[0], {{50, -80, 0}, {50, 0, 0}, {50, 80, 0}});
    ExpectPoints(roadways[1], {{-50, -80, 0}, {-50, 80, 0}});
    EXPECT_EQ(Stored<FBarrierAllSet>(*Run()).size(), 2u);
    EXPECT_EQ(Stored<FReceiverAllSet>(*Run()).size(), 1u);
    // The plan draws the roadway from its first point again.
    Picture(*plan, "");
    const std::vector<FScreenEntity*> main = EntitiesOf("Main");
    ASSERT_EQ(main.size(), 2u);
    std::vector<std::pair<double, double>> starts;
    for (FScreenEntity* entity : main) {
        auto* segment = dynamic_cast<FGVSObjectScreenEntity*>(entity);
        ASSERT_NE(segment, nullptr);
        starts.emplace_back(segment->GetFirstWorldPoint()[0], segment->GetFirstWorldPoint()[1]);
    }
    // Sorted because drawing order is not what is checked. The restored segments start at y -80
    // and 0; drawn from the other end they would start at 80 and 0.
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<std::pair<double, double>>{{50, -80}, {50, 0}}));
}

TEST_F(PlanAssignTest, OpenShowsTheChosenDesignInANewViewOfItsKind) {
    BindParallelBarrierViewTemplate();
    OdBase* base = Run()->GetBase();
    // The barrier designs have a subsource height, so that their view has no warning to give.
    for (const char* name : {"D1", "D2"}) {
        // Both kinds of design are stored under the same two names, so the name alone cannot tell
        // them apart and the view's type must be checked too. Each is assigned to the base before
        // Store, and Forget gives up the pointer without a delete.
        auto* barrierDesign = new FBarrierDesign();
        ASSERT_GE(barrierDesign->Assign(base), 0);
        barrierDesign->theName = name;
        barrierDesign->theSubsourceHeight = 11.48f;
        ASSERT_GE(barrierDesign->Store(OdDEEP), 0);
        barrierDesign->Forget();
        auto* parallelDesign = new RVDesign();
        ASSERT_GE(parallelDesign->Assign(base), 0);
        parallelDesign->theName = name;
        ASSERT_GE(parallelDesign->Store(OdDEEP), 0);
        parallelDesign->Forget();
    }
    struct Case {
        const char* what;
        uint32_t command;
        const char* name;
        bool ok;
    };
    const Case cases[] = {
        {"barrier design", kCmOpenBarrierDesign, "D2", true},
        {"barrier design, cancelled", kCmOpenBarrierDesign, "D1", false},
        {"parallel-barrier design", kCmOpenParallelDesign, "D2", true},
        {"parallel-barrier design, cancelled", kCmOpenParallelDesign, "D1", false},
        {"the same parallel-barrier design again", kCmOpenParallelDesign, "D2", true},
    };
    auto designName = [](uiframe::TView* view) -> std::string {
        // Stays null for a view of another type or one without a design, and the result is then
        // "".
        const OdString* name = nullptr;
        if (auto* barrierView = dynamic_cast<FBarrierElevationView*>(view); barrierView && barrierView->GetDesign())
            name = &barrierView->GetDesign()->theName;
        if (auto* parallelView = dynamic_cast<FParallelBarrierView*>(view); parallelView && parallelView->GetDesign())
            name = &parallelView->GetDesign()->theName;
        return name != nullptr && name->StrGet() != nullptr ? name->StrGet() : "";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, compared by pointer after the command. Views from earlier rows remain open, and
        // the last row expects yet another view for a design that is already shown.
        const std::vector<uiframe::TView*> before = Run()->Views();
        // Capturing c by reference is enough because the dialog runs inside DispatchCommand, while
        // this row is still current.
        script->OnNextModal([&c](uiframe::TWindow* modal) {
            auto* picker = dynamic_cast<uiframe::TDialog*>(modal);
            ASSERT_NE(picker, nullptr);
            // The name is typed in the cancelled rows as well, so it is the Cancel, not an empty
            // field, that keeps a view from opening.
            uiframe::testing::Type(*dynamic_cast<uiframe::TEdit*>(picker->ChildWithId(kDesignNameEdit)), c.name);
            uiframe::testing::ClickId(*picker, c.ok ? IDOK : uiframe::IDCANCEL);
        });
        plan->DispatchCommand(c.command);
        uit::Pump();
        std::vector<uiframe::TView*> added;
        for (uiframe::TView* view : Run()->Views())
            if (std::find(before.begin(), before.end(), view) == before.end()) added.push_back(view);
        if (!c.ok) {
            EXPECT_TRUE(added.empty());
            continue;
        }
        ASSERT_EQ(added.size(), 1u);
        if (c.command == kCmOpenBarrierDesign) {
            EXPECT_NE(dynamic_cast<FBarrierElevationView*>(added[0]), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<FParallelBarrierView*>(added[0]), nullptr);
        }
        EXPECT_EQ(designName(added[0]), c.name);
    }
    // No answers were queued in this test, and a box that did come up is reported with its caption
    // and text.
    for (const auto& box : script->MessageBoxes()) ADD_FAILURE() << "a box: " << box.caption << ": " << box.text;
    // Opening adds no stored copy of a design: two of each kind went in and two remain.
    EXPECT_EQ(FBarrierDesignAllSet(base).GetNum(), 2u);
    EXPECT_EQ(RVDesignAllSet(base).GetNum(), 2u);
}

TEST_F(PlanAssignTest, ASecondDefaultBarrierNamesBothAndNoKeepsTheFirst) {
    // One answer per dispatch: W1 accepted, B2 declined, B2 accepted.
    script->AnswerMessageBoxes({IDYES, IDNO, IDYES});
    Select({{"W1", 0}});
    plan->DispatchCommand(kCmSetDefaultObject);
    EXPECT_EQ(DefaultBarrier(), "W1");
    Select({{"B2", 0}});
    plan->DispatchCommand(kCmSetDefaultObject);
    EXPECT_EQ(DefaultBarrier(), "W1");
    // The same selection again, now answered Yes, so the earlier No did not rule B2 out.
    plan->DispatchCommand(kCmSetDefaultObject);
    EXPECT_EQ(DefaultBarrier(), "B2");
    ASSERT_EQ(script->MessageBoxes().size(), 3u);
    // With no default yet the question names one barrier; once W1 is set, the next one names the
    // old barrier and then the new.
    EXPECT_EQ(script->MessageBoxes()[0].text, "Do you wish to make W1 the Default Barrier for this run?");
    EXPECT_EQ(script->MessageBoxes()[1].text,
              "Do you wish to replace Barrier W1 with Barrier B2 as the Default Barrier for this run?");
    EXPECT_EQ(script->MessageBoxes()[1].caption, kSetDefaultCaption);

    // Segments of two objects: the refusal, the default kept.
    script->AnswerMessageBoxes({IDOK});
    Select({{"W1", 0}, {"B2", 0}});
    plan->DispatchCommand(kCmSetDefaultObject);
    ASSERT_EQ(script->MessageBoxes().size(), 4u);
    EXPECT_EQ(script->MessageBoxes()[3].text, "To Set a Default Object, You must first select one Object.");
    EXPECT_EQ(DefaultBarrier(), "B2");
}

TEST_F(PlanAssignTest, DeletingADesignTellsTheViewsFirstAndAsksPendingDialogs) {
    struct Case {
        const char* what;
        uint32_t command;
        bool pending;
        std::vector<int> events;  // what the other views hear
    };
    // The rows depend on their order. For each kind the pending row comes first and must leave D1
    // stored, because the following row deletes that same design.
    const Case cases[] = {
        {"barrier design, a dialog keeps its changes", kCmDeleteBarrierDesign, true, {}},
        {"barrier design", kCmDeleteBarrierDesign, false, {vnDesignDeleted}},
        {"parallel-barrier design, a dialog keeps its changes", kCmDeleteParallelDesign, true, {}},
        {"parallel-barrier design", kCmDeleteParallelDesign, false, {vnObjectDeleted, vnParallelDesignDeleted}},
    };
    OdBase* base = Run()->GetBase();
    auto* barrierDesign = new FBarrierDesign();
    ASSERT_GE(barrierDesign->Assign(base), 0);
    barrierDesign->theName = "D1";
    ASSERT_GE(barrierDesign->Store(OdDEEP), 0);
    barrierDesign->Forget();
    auto* parallelDesign = new RVDesign();
    ASSERT_GE(parallelDesign->Assign(base), 0);
    parallelDesign->theName = "D1";
    ASSERT_GE(parallelDesign->Store(OdDEEP), 0);
    parallelDesign->Forget();
    // Counts afresh from the base on every call, choosing the kind of design by the delete
    // command.
    auto stored = [&](uint32_t command) {
        if (command == kCmDeleteBarrierDesign) return FBarrierDesignAllSet(base).GetNum();
        return RVDesignAllSet(base).GetNum();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<PendingDialog> dialog;
        // Lives to the end of the row, so it is open during the command and gone before the next
        // row starts.
        if (c.pending) dialog = std::make_unique<PendingDialog>(*Run());
        RecordingView others(*Run());
        script->OnNextModal([](uiframe::TWindow* modal) {
            auto* picker = dynamic_cast<uiframe::TDialog*>(modal);
            ASSERT_NE(picker, nullptr);
            uiframe::testing::Type(*dynamic_cast<uiframe::TEdit*>(picker->ChildWithId(kDesignNameEdit)), "D1");
            uiframe::testing::ClickId(*picker, IDOK);
        });
        plan->DispatchCommand(c.command);
        uit::Pump();
        std::vector<int> heard;
        // Keeps just the three deletion notices, in the order heard. Other notices are ignored,
        // while a wrong order for the parallel design would fail the comparison.
        for (const auto& entry : others.entries)
            if (entry.event == vnDesignDeleted || entry.event == vnObjectDeleted || entry.event == vnParallelDesignDeleted)
                heard.push_back(entry.event);
        EXPECT_EQ(heard, c.events);
        // The count is 1 when the pending dialog held the command back and 0 after a real
        // deletion.
        EXPECT_EQ(stored(c.command), c.pending ? 1u : 0u);
        if (dialog) {
            // The whole list is compared, so the dialog must have been asked exactly once and with
            // this message.
            EXPECT_EQ(dialog->asked, std::vector<int>{kMsgApplyOtherDialogs});
        }
    }
}
