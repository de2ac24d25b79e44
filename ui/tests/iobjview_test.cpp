// Object input in the input view: the creation tools, clicks, finishing, Escape, snapping, the
// pending-dialog stop, the three-point pick and the command availability, on real runs offscreen.
#include "iobjview_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace iobjview_test {
namespace {

using PointsReader = std::function<std::vector<Points>(FGVSDocument&)>;

// One creation tool and what it should produce. The kind is checked against both the notifications
// and the type of the selected entities. The reader takes the run as an argument because the
// objects are read from a different document after the run is reopened.
struct ToolRow {
    uint32_t command;
    int kind;
    const char* name;
    PointsReader read;
};

class ObjectInput : public InputViewTest {};

// The eight tools: each row clicks its points (one for a receiver, three otherwise), ends the
// input by clicking the last spot again, and finds the clicked points stored after Save and a
// fresh open of the run; a second view learns of the object with 23 and then 25s.
TEST_F(ObjectInput, CreationToolsStoreTheClickedPoints) {
    const std::vector<ToolRow> rows = {
        {179, 2, "barrier", Stored<FBarrierAllSet>},
        {180, 0, "receiver", Stored<FReceiverAllSet>},
        {178, 3, "building row", Stored<FBuildingAllSet>},
        {175, 6, "tree zone", Stored<FTreeZoneAllSet>},
        {176, 5, "ground zone", Stored<FGroundZoneAllSet>},
        {177, 4, "terrain line", Stored<FElevationLineAllSet>},
        {181, 1, "roadway", Stored<FRoadwayAllSet>},
        {237, 7, "contour zone", Stored<FContourZoneAllSet>},
    };
    TestInputView* view = OpenView();
    // Held by pointer so that this view can be dropped before the run is closed, in the middle of
    // the test.
    auto recorder = std::make_unique<RecordingView>(*Run());
    std::vector<Points> expected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ToolRow& row = rows[i];
        SCOPED_TRACE(row.name);
        // Each tool gets a line of its own, 40 feet above the previous one: row 0 lies at y = 0
        // and row 7 at y = 280.
        const float y = 40.0f * static_cast<float>(i);
        const std::vector<std::pair<int, int>> clicks =
            row.kind == 0 ? std::vector<std::pair<int, int>>{Device(*view, 20, y)}
                          : std::vector<std::pair<int, int>>{Device(*view, 20, y), Device(*view, 200, y),
                                                             Device(*view, 300, y + 30)};
        // Forgets the previous row's notifications, so that the events below belong to this tool
        // alone.
        recorder->entries.clear();
        ASSERT_TRUE(view->DispatchCommand(row.command));
        EXPECT_EQ(view->InputMode(), kInputStarted);
        Points points;
        for (const auto& at : clicks) {
            Click(*view, at);
            // The expected point is read back from the pixel, not taken from the feet asked for: a
            // click lands on a whole pixel, which may be a little off (20, y).
            points.push_back(WorldAt(*view, at));
        }
        EXPECT_EQ(view->InputMode(), row.kind == 0 ? kInputStarted : kInputPoints)
            << "a full receiver starts the next one at once";
        // For a receiver this ends the next one, already under way, without storing it; for the
        // other kinds it finishes the object with its three points.
        Click(*view, clicks.back());
        EXPECT_EQ(view->InputMode(), kInputIdle);
        EXPECT_EQ(view->InputObject(), nullptr);
        expected.push_back(points);

        std::vector<int> events, kinds;
        for (const auto& entry : recorder->entries)
            if (entry.event >= 21 && entry.event <= 31) {  // notifications, not queries
                events.push_back(entry.event);
                kinds.push_back(entry.kind);
            }
        // Three clicks give 23, 25, 25, 25. A receiver's single click gives 23, 25, because it
        // finishes at once, and the click that ends the tool adds no notification.
        std::vector<int> expectedEvents(clicks.size() + 1, 25);
        expectedEvents[0] = 23;
        EXPECT_EQ(events, expectedEvents) << "23, one 25 per further point and one at the finish";
        EXPECT_EQ(kinds, std::vector<int>(events.size(), row.kind));
        // The finished object is selected.
        ASSERT_FALSE(view->GetSelection()->IsEmpty());
        for (FScreenEntity* entity : *view->GetSelection()) EXPECT_EQ(entity->GetEntityType(), row.kind);
    }
    EXPECT_FALSE(bar->IsSnapOn());
    Picture(*view, "input-view-created");
    EXPECT_TRUE(script->MessageBoxes().empty());

    // Save, close and open the run again: the objects are what was clicked.
    CloseViews();
    // The recorder is a view of the run, so it has to go before the run is closed.
    recorder.reset();
    FGVSDocument* run = Run();
    ASSERT_TRUE(run->Commit(false));
    const std::string path = run->GetDocPath();
    ASSERT_TRUE(run->Close());
    manager->CloseDoc(*run);
    // The fixture's member still points to the closed document and is cleared so that nothing uses
    // it again; the local variable of the same name makes this-> necessary.
    this->run = nullptr;
    FGVSDocument* reopened = OpenRun("plan");
    ASSERT_NE(reopened, nullptr);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const std::vector<Points> stored = rows[i].read(*reopened);
        // Exactly one object of each kind also shows that the second receiver, begun
        // automatically, left nothing in the database.
        ASSERT_EQ(stored.size(), 1u);
        ExpectPoints(stored[0], expected[i]);
    }
}

// The second press of the same tool acts as a cancel: the object begun by the first is dropped
// before it has a point, so nothing reaches the database.
TEST_F(ObjectInput, ToolPressedTwiceStoresNothing) {
    TestInputView* view = OpenView();
    ASSERT_TRUE(view->DispatchCommand(179));
    ASSERT_NE(view->InputObject(), nullptr);
    ASSERT_TRUE(view->DispatchCommand(179));
    EXPECT_EQ(view->InputMode(), kInputIdle);
    EXPECT_EQ(view->InputObject(), nullptr);
    EXPECT_TRUE(script->MessageBoxes().empty()) << "no use-count warning";
    EXPECT_TRUE(Stored<FBarrierAllSet>(*Run()).empty());
}

TEST_F(ObjectInput, EveryReceiverClickStoresOneReceiver) {
    TestInputView* view = OpenView();
    ASSERT_TRUE(view->DispatchCommand(180));
    for (int i = 0; i < 3; ++i) {
        // The clicks fall at x = 50, 110 and 170. The fourth click, after the loop, repeats 170
        // and so ends the tool instead of storing a fourth receiver.
        Click(*view, Device(*view, 50.0f + 60 * i, 100));
        EXPECT_EQ(view->InputMode(), kInputStarted) << "the receiver tool stays on";
        EXPECT_FALSE(bar->IsSnapOn());
    }
    Click(*view, Device(*view, 170, 100));
    EXPECT_EQ(view->InputMode(), kInputIdle);
    EXPECT_EQ(Stored<FReceiverAllSet>(*Run()).size(), 3u);
    EXPECT_TRUE(script->MessageBoxes().empty());
}

// A contour zone leaves valid sound results valid; any other kind invalidates them (25616, 30).
TEST_F(ObjectInput, OnlyContourZonesKeepResultsValid) {
    struct Row {
        uint32_t command;
        bool keepsResults;
    };
    for (const Row& row : {Row{237, true}, Row{179, false}}) {
        SCOPED_TRACE(row.command);
        // Set anew for each row, with 1 for valid results, before the view opens; the barrier row
        // has to start from valid results to show that they are lost.
        SetPreferences(0, 1);
        TestInputView* view = OpenView();
        RecordingView recorder(*Run());
        // An answer is queued only for the row that should raise a box, so none is left over from
        // the contour zone.
        if (!row.keepsResults) script->AnswerMessageBoxes({uiframe::IDOK});
        // The script's list of boxes grows over both rows, so the check counts from here.
        const std::size_t boxesBefore = script->MessageBoxes().size();
        ASSERT_TRUE(view->DispatchCommand(row.command));
        Click(*view, Device(*view, 10, 10));
        Click(*view, Device(*view, 100, 10));
        // The repeated spot finishes an object of two points. Results are invalidated once for the
        // whole input, not once per point, as the count of one below shows.
        Click(*view, Device(*view, 100, 10));
        FPreferences* preferences = Run()->GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        EXPECT_EQ(preferences->theResultsState, row.keepsResults ? 1 : 0);
        preferences->Forget();
        EXPECT_EQ(recorder.Count(kNotifyResultsInvalid), row.keepsResults ? 0 : 1);
        ASSERT_EQ(script->MessageBoxes().size(), boxesBefore + (row.keepsResults ? 0 : 1));
        if (!row.keepsResults) {
            EXPECT_NE(script->MessageBoxes().back().text.find("sound level results"), std::string::npos);
        }
        // Each row opens a view of its own, so this one is closed before the next row starts.
        CloseViews();
    }
}

TEST_F(ObjectInput, EscapeTakesBackTheLastPointOnce) {
    TestInputView* view = OpenView();
    ASSERT_TRUE(view->DispatchCommand(179));
    const auto a = Device(*view, 0, 0), b = Device(*view, 100, 0), c = Device(*view, 100, 100),
               d = Device(*view, 200, 100);
    for (const auto& at : {a, b, c}) Click(*view, at);
    uit::PressKey(*view, uiframe::VK_ESCAPE);
    // Borrowed from the object being entered. It is read only while the input runs, since the view
    // lets go of that object at the finish.
    FPointOnDemandLSet* set = view->InputObject()->GetPointSet();
    EXPECT_EQ(set->GetNum(), 2u);
    uit::PressKey(*view, uiframe::VK_ESCAPE);
    EXPECT_EQ(set->GetNum(), 2u) << "only one step can be taken back";
    // The last mouse point has gone back to b together with the point taken away, and the second
    // Escape has not moved it on to a.
    EXPECT_EQ(view->LastMousePoint().x, b.first);
    Click(*view, d);
    // The repeated d finishes the barrier; d has taken the place of c, so a, b, d are stored.
    Click(*view, d);
    const std::vector<Points> stored = Stored<FBarrierAllSet>(*Run());
    ASSERT_EQ(stored.size(), 1u);
    ExpectPoints(stored[0], {WorldAt(*view, a), WorldAt(*view, b), WorldAt(*view, d)});
}

// Escape on the only point returns to mode 1; ending the input then leaves no empty object in the
// run (it had been stored with its first point).
TEST_F(ObjectInput, EscapeOnTheOnlyPointLeavesNoEmptyObject) {
    TestInputView* view = OpenView();
    RecordingView recorder(*Run());
    ASSERT_TRUE(view->DispatchCommand(179));
    Click(*view, Device(*view, 10, 10));
    // The object is in the database from its first point on, so ending the input without points
    // has to remove it again.
    ASSERT_EQ(Stored<FBarrierAllSet>(*Run()).size(), 1u);
    uit::PressKey(*view, uiframe::VK_ESCAPE);
    EXPECT_EQ(view->InputMode(), kInputStarted);
    EXPECT_EQ(view->PointsEntered(), 0);
    // With no point entered the right button cancels the input; its position plays no part.
    uit::MouseDown(*view, TPoint{50, 50}, 2);
    uit::MouseUp(*view, TPoint{50, 50}, 2);
    EXPECT_EQ(view->InputMode(), kInputIdle);
    EXPECT_TRUE(Stored<FBarrierAllSet>(*Run()).empty());
    EXPECT_EQ(recorder.Count(24), 1) << "the views drop the object they were told of";
    EXPECT_TRUE(script->MessageBoxes().empty());
}

TEST_F(ObjectInput, RightClickWithoutPointCancels) {
    TestInputView* view = OpenView();
    ASSERT_TRUE(view->DispatchCommand(181));
    // Only the press is sent: the input is cancelled when the button goes down, without waiting
    // for the release.
    uit::MouseDown(*view, TPoint{50, 50}, 2);
    EXPECT_EQ(view->InputMode(), kInputIdle);
    EXPECT_TRUE(Stored<FRoadwayAllSet>(*Run()).empty());
}

// With the snap tool down a click far from everything takes the nearest end point of the nearest
// entity; a tie goes to the second point; with the tool up nothing snaps.
TEST_F(ObjectInput, SnappingTakesTheNearestEndPoint) {
    // Stored before the view opens, so that the barrier is among the entities the view can snap
    // to.
    ASSERT_EQ(StoreBarrier(Run()->GetBase(), "B1", {{-100, 0, 3}, {100, 0, 7}}, 10.0f), 0);
    TestInputView* view = OpenView();
    // The tie: a device point at the same pixel distance from both ends.
    const auto first = Device(*view, -100, 0, 3), second = Device(*view, 100, 0, 7);
    ASSERT_EQ(first.second, second.second);
    // The midpoint is exact only if the two pixel columns add up to an even number, which is
    // asserted next. Ends at 100 and 300 give 200, 100 pixels from both; 100 and 301 would also
    // give 200, but at 100 and 101 pixels, and no tie. Lying 40 pixels above both ends keeps the
    // distances equal because the ends share a row.
    const std::pair<int, int> tie{(first.first + second.first) / 2, first.second - 40};
    ASSERT_EQ((first.first + second.first) % 2, 0) << "the fixture's window puts both ends symmetric";
    struct Row {
        const char* name;
        std::pair<int, int> click;
        bool snapOn;
        bool snaps;
        std::array<float, 3> world;
    };
    // The second row shows that snapping has no distance limit: (200, 150) is about 180 feet from
    // (100, 0) and about 335 from (-100, 0), and it still takes the nearer end.
    const Row rows[] = {
        {"near the first", Device(*view, -90, 5), true, true, {-100, 0, 3}},
        {"far, nearer the second", Device(*view, 200, 150), true, true, {100, 0, 7}},
        {"tie", tie, true, true, {100, 0, 7}},
        {"snap tool up", Device(*view, -90, 5), false, false, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row sets the tool itself, as its state carries over from the row before.
        row.snapOn ? bar->PressSnap() : bar->ReleaseSnap();
        TPoint device{row.click.first, row.click.second};
        FPoint world(0, 0, 0, 0);
        // Both arguments are changed on success: world receives the end point with its height, and
        // device moves to the pixel of that point, so the two stay in step.
        ASSERT_EQ(view->SnapToEntityPoint(&device, &world), row.snaps);
        if (!row.snaps) continue;
        EXPECT_FLOAT_EQ(world.GetX(), row.world[0]);
        EXPECT_FLOAT_EQ(world.GetY(), row.world[1]);
        EXPECT_FLOAT_EQ(world.GetZ(), row.world[2]);
        const auto expected = Device(*view, row.world[0], row.world[1], row.world[2]);
        EXPECT_EQ(device.x, expected.first);
        EXPECT_EQ(device.y, expected.second);
    }
}

TEST_F(ObjectInput, ASnappedClickStoresTheEntityPoint) {
    ASSERT_EQ(StoreBarrier(Run()->GetBase(), "B1", {{-100, 0, 3}, {100, 0, 7}}, 10.0f), 0);
    TestInputView* view = OpenView();
    ASSERT_TRUE(view->DispatchCommand(181));
    bar->PressSnap();
    Click(*view, Device(*view, -95, 4));
    // Pressed again before the second click, so the test does not depend on the tool staying down
    // after the first.
    bar->PressSnap();
    Click(*view, Device(*view, 96, -3));
    // The spot to repeat is the pixel of the end point at height 7, where the click was moved to,
    // not the pixel at (96, -3) that was clicked.
    Click(*view, Device(*view, 100, 0, 7));  // the snapped spot again ends the input
    EXPECT_FALSE(bar->IsSnapOn()) << "the finish puts the snap tool up";
    const std::vector<Points> stored = Stored<FRoadwayAllSet>(*Run());
    ASSERT_EQ(stored.size(), 1u);
    ExpectPoints(stored[0], {{-100, 0, 3}, {100, 0, 7}});
}

TEST_F(ObjectInput, AnInputDialogKeepingItsChangesEndsTheInput) {
    TestInputView* view = OpenView();
    ASSERT_TRUE(view->DispatchCommand(179));
    // Opened after the tool was started, so the question recorded below can only come from the
    // click. The dialog answers that it keeps its changes, and the input ends before the first
    // point is stored.
    PendingDialog dialog(*Run());
    Click(*view, Device(*view, 10, 10));
    EXPECT_EQ(view->InputMode(), kInputIdle);
    ASSERT_EQ(dialog.asked.size(), 1u);
    EXPECT_EQ(dialog.asked[0], kMsgApplyBeforeModify);
    EXPECT_TRUE(Stored<FBarrierAllSet>(*Run()).empty());
    EXPECT_TRUE(script->MessageBoxes().empty()) << "the dialog asks its user itself";
}

TEST_F(ObjectInput, RefusalNamesTheDialog) {
    TestInputView* view = OpenView();
    {
        // The return value reads against the method's name: true means that the caller may go on,
        // false that it was refused.
        EXPECT_TRUE(view->RefuseIfDialogHasChanges(kMsgApplyBeforeMove)) << "no dialog: go on";
    }
    PendingDialog dialog(*Run());
    script->AnswerMessageBoxes({uiframe::IDOK});
    EXPECT_FALSE(view->RefuseIfDialogHasChanges(kMsgApplyBeforeMove));
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    const auto& box = script->MessageBoxes()[0];
    const std::string caption = "Barrier Input : " + Run()->GetTitle();
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.text, "You must First Apply Changes in Input Dialog \"" + caption +
                            "\" before Moving a Point or Object(s).");
    // The mask keeps the icon bits of the box type and leaves out the buttons.
    EXPECT_EQ(box.type & 0xF0u, static_cast<unsigned>(OdMB_ICONERROR));
    // The dialog is asked with kMsgApplyOtherDialogs, not with the id passed to the view; the
    // passed id shows in the wording of the box, here about moving.
    EXPECT_EQ(dialog.asked, std::vector<int>{kMsgApplyOtherDialogs});
}

// Three clicks of a pick reach EvaluatePickedPoints; "again" restarts it with help 184, "accepted"
// loads the registration and ends the pick.
TEST_F(ObjectInput, ThreePointPick) {
    TestInputView* view = OpenView();
    // Opening the view has already loaded the registration once, so the pick's own load is counted
    // from here.
    const int loadedAtSetup = view->registrationsLoaded;
    EXPECT_EQ(loadedAtSetup, 1);
    // Used up from the front: the first round is told to pick again, the second is accepted.
    view->pickAnswers = {kPickAgain, kPickAccepted};
    view->StartPointPick(2, 100);
    EXPECT_EQ(view->PickMode(), 2);
    // Six clicks without a new StartPointPick: the "again" answer must leave the pick running for
    // the second round.
    for (int round = 0; round < 2; ++round)
        for (float x : {0.0f, 100.0f, 200.0f}) Click(*view, Device(*view, x, 50));
    ASSERT_EQ(view->picks.size(), 2u);
    // The third x of the second round; the tolerance allows for the click being placed on a whole
    // pixel.
    EXPECT_NEAR(view->picks[1][2], 200.0f, 1.5f);
    EXPECT_EQ(view->PickMode(), kPickNone);
    EXPECT_EQ(view->registrationsLoaded, loadedAtSetup + 1);
    std::vector<uintptr_t> topics;
    for (const auto& request : script->HelpRequests())
        if (request.command == kHelpContextPopup) topics.push_back(request.data);
    EXPECT_EQ(topics, (std::vector<uintptr_t>{100, 184}));
}

TEST_F(ObjectInput, CommandsAvailableOnlyWhileIdle) {
    TestInputView* view = OpenView();
    // A new enabler for each question, so that no answer carries over from the command asked
    // before.
    auto enabled = [&](uint32_t id) {
        uiframe::TCommandEnabler enabler(id);
        view->DispatchEnable(enabler);
        return enabler.IsEnabled();
    };
    const uint32_t editing[] = {209, 210, 211, 294, 295, 296, 24325};
    for (uint32_t id : editing) EXPECT_TRUE(enabled(id)) << id;
    EXPECT_TRUE(enabled(179));
    ASSERT_TRUE(view->DispatchCommand(179));
    for (uint32_t id : editing) EXPECT_FALSE(enabled(id)) << id;
    for (uint32_t id : {51u, 52u, 74u}) EXPECT_TRUE(enabled(id)) << id;
    // The barrier input is still running here. Command 180 stays enabled, which shows that the
    // filter and not the running input turns 179 off.
    view->viewFilter.SetShowBarriers(false);
    EXPECT_FALSE(enabled(179)) << "the filter hides barriers";
    EXPECT_TRUE(enabled(180));
}

TEST_F(ObjectInput, OlderInputFilesGoThroughTheImportTable) {
    TestInputView* view = OpenView();
    EXPECT_TRUE(view->DispatchCommand(kCmImportBrisa)) << "an empty entry does nothing";
    FInputObjectView* called = nullptr;
    InputImportFunctions().importBrisaFile = [&](FInputObjectView* v) { called = v; };
    EXPECT_TRUE(view->DispatchCommand(kCmImportBrisa));
    // The table outlives the test and the function refers to a local variable, so the entry is
    // emptied before the test returns.
    InputImportFunctions().importBrisaFile = nullptr;
    EXPECT_EQ(called, view);
}

}  // namespace
}  // namespace iobjview_test
