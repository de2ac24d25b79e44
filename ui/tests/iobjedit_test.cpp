// The input view's editing commands on real runs, offscreen: the points they leave in the run,
// the messages they show (captions and texts), the notifications the other views get, refusals
// that change nothing, and Undo taking an edit back.
#include "iobjedit_fixture.h"

#include <ui/dialogs/editconv.h>
#include <ui/dialogs/subdivdlg.h>

#include <functional>

using namespace iobjedit_test;

namespace {

using PlaceList = std::vector<std::array<float, 3>>;
using Strings = std::vector<std::string>;

// Runs the subdivide dialog's answer: a number of segments, or (number < 0) a length.
std::function<void(uiframe::TWindow*)> Subdivide(int number, const char* length) {
    // The callback runs later, when the command opens its dialog, so number and length are
    // captured by value. Of length just the pointer is copied; the string literals passed by the
    // cases outlive the call.
    return [number, length](uiframe::TWindow* modal) {
        auto* dialog = dynamic_cast<FSubDivideSegmentDialog*>(modal);
        // A failed ASSERT returns from this callback, not from the test that queued it.
        ASSERT_NE(dialog, nullptr);
        if (number >= 0) {
            dialog->NumberEdit().SetText(std::to_string(number));
        } else {
            // The length entry needs its radio button picked first. The branch above clicks no
            // radio button, so it relies on the dialog opening set to a number of segments.
            uit::ClickId(*dialog, kSubdivideLengthRadio);
            dialog->LengthEdit().SetText(length);
        }
        uit::ClickId(*dialog, uiframe::IDOK);
    };
}

// Accepts the next dialog as it comes up, with nothing typed, so a combined object gets the name
// the command gives it, such as R1-R2.
std::function<void(uiframe::TWindow*)> PressOk() {
    return [](uiframe::TWindow* modal) { uit::ClickId(*modal, uiframe::IDOK); };
}

// The new point is the mean of the segment's ends: (0, 0, 0) and (10, 20, 4) give (5, 10, 2). The
// test then checks that Undo belongs to the view that made the edit, and that it brings back both
// the stored points and the picture.
TEST_F(EditTest, AddPointInsertsTheMidPointAndUndoTakesItBack) {
    // Stored before the view is opened, because OpenView paints once and Segment finds just the
    // entities drawn by then.
    ASSERT_EQ(StoreBarrier(Base(), "B1", {{0, 0, 0}, {10, 20, 4}}, 8.0f), 0);
    EditView* view = OpenView();
    EditView* other = OpenView();
    // Taken before anything is selected. The selection is empty again after the edit and after
    // Undo, so the two pictures can be compared whole.
    const QImage before = Picture(*view, "edit-before-add-point");
    EXPECT_FALSE(Enabled(*view, kCmEditUndo));

    Select(*view, {Segment(*view, "B1", 1)});
    EXPECT_TRUE(view->DispatchCommand(kCmAddPointInSegment));
    const auto points = Barrier("B1");
    // Exact comparison of floats holds here, since 5, 10 and 2 are halves without rounding.
    EXPECT_EQ(Places(points), (PlaceList{{0, 0, 0}, {5, 10, 2}, {10, 20, 4}}));
    EXPECT_TRUE(view->GetSelection()->IsEmpty());
    EXPECT_EQ(recorder->Count(vnObjectModified), 1);
    // Flag 1 comes with a point added to or deleted from an object; the object shortened by a
    // divide is notified with 0.
    EXPECT_EQ(recorder->Last(vnObjectModified)->flag, 1);
    EXPECT_TRUE(script->MessageBoxes().empty());

    // Undo: this view only, and it restores the run.
    EXPECT_TRUE(Enabled(*view, kCmEditUndo));
    // The second view shows the same run and has seen the edit, yet has nothing of its own to
    // undo.
    EXPECT_FALSE(Enabled(*other, kCmEditUndo));
    // Undo reverts the run, and EditView::VnRevert answers by setting new, still empty drawing
    // data. Entities found before this belong to the old data and must be looked up again after a
    // paint.
    EXPECT_TRUE(view->DispatchCommand(kCmEditUndo));
    EXPECT_EQ(Places(Barrier("B1")), (PlaceList{{0, 0, 0}, {10, 20, 4}}));
    EXPECT_EQ(recorder->Count(vnRunReverted), 1);
    EXPECT_FALSE(Enabled(*view, kCmEditUndo));
    // Picture paints the view, which builds the new drawing data. Equality of the images also
    // shows that the zoom was kept.
    const QImage after = Picture(*view, "edit-after-undo");
    EXPECT_EQ(after, before) << "the view looks as before the edit";
}

// Each case subdivides a barrier starting at x = 0 and lists the x of the points that must appear
// between its ends. A number of -1 makes the dialog answer with the length instead.
TEST_F(EditTest, SubdivideByCountOrLength) {
    struct Case {
        const char* what;
        XYZ end;
        int number;
        const char* length;
        std::vector<float> inserted;  // x of the new points
    };
    // By 30, the last step at 90 is 10 short of the end and stays. By 25 on 100.5, the step at 100
    // is 0.5 from the end and is dropped. That rule belongs to lengths: 3 ft in 4 keeps the point
    // at 2.25, though it is just 0.75 from the end.
    const Case cases[] = {
        {"100 ft in 4", {100, 0, 0}, 4, nullptr, {25, 50, 75}},
        {"100 ft by 30", {100, 0, 0}, -1, "30.00", {30, 60, 90}},
        {"100 ft by 25: the point on the end is dropped", {100, 0, 0}, -1, "25.00", {25, 50, 75}},
        {"100.5 ft by 25: within 1.0 of the end, dropped", {100.5f, 0, 0}, -1, "25.00", {25, 50, 75}},
        {"in 1: nothing", {100, 0, 0}, 1, nullptr, {}},
        {"3 ft in 4: every point kept", {3, 0, 0}, 4, nullptr, {0.75f, 1.5f, 2.25f}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Barriers of earlier cases stay in the run, so each case needs a name of its own, S1, S2
        // and so on. The new view per case starts without an edit, which the Undo check at the end
        // of the loop depends on.
        const std::string name = "S" + std::to_string(++index);
        ASSERT_EQ(StoreBarrier(Base(), name.c_str(), {{0, 0, 0}, c.end}, 8.0f), 0);
        EditView* view = OpenView();
        Select(*view, {Segment(*view, name, 1)});
        // Queued before the command, because the dialog is modal and DispatchCommand returns after
        // it has been answered.
        script->OnNextModal(Subdivide(c.number, c.length));
        EXPECT_TRUE(view->DispatchCommand(kCmSubdivideSegment));
        const auto points = Barrier(name);
        std::vector<float> xs;
        // Takes the inner points: index 0 and the last index are the barrier's original ends.
        for (std::size_t i = 1; i + 1 < points.size(); ++i) xs.push_back(points[i].x);
        ASSERT_EQ(xs.size(), c.inserted.size());
        // The inserted places are computed, so they get a tolerance; the end point must not be
        // moved at all and is compared exactly below.
        for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], c.inserted[i], 1e-4);
        EXPECT_EQ(points.back().x, c.end.x) << "the end point stays last";
        // Subdividing in 1 inserts nothing, and such a command must not leave an Undo behind.
        EXPECT_EQ(Enabled(*view, kCmEditUndo), !c.inserted.empty());
    }
}

TEST_F(EditTest, CancellingSubdivideKeepsTheSelectionAndTheRun) {
    ASSERT_EQ(StoreBarrier(Base(), "B1", {{0, 0, 0}, {100, 0, 0}}, 8.0f), 0);
    EditView* view = OpenView();
    Select(*view, {Segment(*view, "B1", 1)});
    script->OnNextModal([](uiframe::TWindow* modal) { uit::ClickId(*modal, uiframe::IDCANCEL); });
    // True means that the command was handled, not that it changed something; a cancelled dialog
    // and a refusal return it as well.
    EXPECT_TRUE(view->DispatchCommand(kCmSubdivideSegment));
    EXPECT_EQ(view->GetSelection()->Count(), 1u);
    EXPECT_EQ(Barrier("B1").size(), 2u);
    EXPECT_FALSE(Enabled(*view, kCmEditUndo));
}

// One view runs through a table of selections that a command must refuse. The objects are shaped
// for the cases: B1 has two segments that are both end segments, B2 has too few points to divide,
// and B3 has a true middle segment.
TEST_F(EditTest, RefusalsShowTheirMessageAndChangeNothing) {
    ASSERT_EQ(StoreBarrier(Base(), "B1", {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}}, 8.0f), 0);
    ASSERT_EQ(StoreBarrier(Base(), "B2", {{0, 50, 0}, {50, 50, 0}}, 8.0f), 0);
    ASSERT_EQ(StoreReceiver(Base(), "R1", {-50, 150, 0}), 0);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    ASSERT_EQ((StorePolyline<FGroundZone, FNamedPoint>(Base(), "G1", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}})), 0);
    ASSERT_EQ((StorePolyline<FGroundZone, FNamedPoint>(Base(), "G2", {{20, 0, 0}, {30, 0, 0}, {30, 10, 0}})), 0);
    ASSERT_EQ(StoreRoadway(Base(), "Main", {{-150, -100, 0}, {150, -100, 0}}), 0);
    ASSERT_EQ(StoreBarrier(Base(), "B3", {{0, 200, 0}, {10, 200, 0}, {20, 200, 0}, {30, 200, 0}}, 8.0f), 0);
    // The segments are given by object name and first point number. The receiver uses -1, with
    // which Segment returns the object's first entity without reading a point.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> segments;
        uint32_t command;
        std::string caption;
        int message;
    };
    // Some cases also fix the order of the checks. The one segment of B2 is a first segment too,
    // yet the message must be the one about too few points. Segments 1 and 2 of B1 are both end
    // segments, so what is refused there is that they belong to one object.
    const Case cases[] = {
        {"add point, nothing selected", {}, kCmAddPointInSegment, kCaptionSegmentAddPoint, kMsgSelectOneSegment},
        {"add point, two segments", {{"B1", 1}, {"B1", 2}}, kCmAddPointInSegment, kCaptionSegmentAddPoint,
         kMsgSelectOneSegment},
        {"add point to a receiver", {{"R1", -1}}, kCmAddPointInSegment, kCaptionAddPoint, kMsgCannotAddPoint},
        {"subdivide, nothing selected", {}, kCmSubdivideSegment, kCaptionSegmentSubdivide, kMsgSelectOneSegment},
        {"subdivide a receiver", {{"R1", -1}}, kCmSubdivideSegment, kCaptionAddPoint, kMsgCannotAddPoint},
        {"divide a ground zone", {{"G1", 1}}, kCmDivideObject, kCaptionDivideObject, kMsgCannotDivideKind},
        {"divide at the first segment", {{"B1", 1}}, kCmDivideObject, kCaptionDivideObject, kMsgDivideAtFirstSegment},
        {"divide two points", {{"B2", 1}}, kCmDivideObject, kCaptionDivideObject, kMsgDivideTooFewPoints},
        {"combine one segment", {{"B1", 1}}, kCmCombineObjects, kCaptionObjectCombine, kMsgSelectEndSegments},
        {"combine ground zones", {{"G1", 1}, {"G2", 1}}, kCmCombineObjects, kCaptionCombineObjects,
         kMsgCannotCombineKind},
        {"combine a barrier and a roadway", {{"B1", 1}, {"Main", 1}}, kCmCombineObjects, kCaptionCombineObjects,
         kMsgCombineOtherType},
        {"combine a middle segment", {{"B3", 2}, {"B2", 1}}, kCmCombineObjects, kCaptionObjectCombine,
         kMsgSelectEndSegments},
        {"combine two segments of one object", {{"B1", 1}, {"B1", 2}}, kCmCombineObjects, kCaptionObjectCombine,
         kMsgSelectEndSegments},
        {"delete objects, nothing selected", {}, kCmDeleteObjects, kCaptionObjectDelete, kMsgSelectSomeObjects},
        {"delete a point, two segments", {{"B1", 1}, {"B1", 2}}, kCmDeleteStartPoint, kCaptionPointDelete,
         kMsgSelectOneSegment},
    };
    EditView* view = OpenView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Most refusals keep the selection, so it must be emptied here or it would add to the next
        // case's segments.
        view->GetSelection()->Flush();
        for (const auto& [name, number] : c.segments) Select(*view, {Segment(*view, name, number)});
        const std::size_t selected = view->GetSelection()->Count();
        // The script collects the boxes of the whole test, so each case counts from where the
        // previous one stopped.
        const std::size_t before = script->MessageBoxes().size();
        script->AnswerMessageBoxes({uiframe::IDOK});
        EXPECT_TRUE(view->DispatchCommand(c.command));
        // Stops the test when no box came up, since back() below needs one and would otherwise
        // read the box of an earlier case.
        ASSERT_EQ(script->MessageBoxes().size(), before + 1);
        const auto& box = script->MessageBoxes().back();
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.text, ProgramString(c.message));
        // Just the low byte is compared; flags above it may differ.
        EXPECT_EQ(box.type & 0xFFu, 0u) << "OK, no icon";
        EXPECT_FALSE(box.text.empty());
        // Divide at the first segment has cleared the selection by then; the others keep it.
        if (c.message != kMsgDivideAtFirstSegment) {
            EXPECT_EQ(view->GetSelection()->Count(), selected);
        }
    }
    EXPECT_EQ(Barrier("B1").size(), 3u);
    EXPECT_EQ(Barrier("B2").size(), 2u);
    EXPECT_EQ(Barrier("B3").size(), 4u);
    // Still the three barriers stored at the start: no divide has added a tail and no combine has
    // replaced a pair.
    EXPECT_EQ(CountOf(Run()->Barriers()), 3);
    EXPECT_FALSE(Enabled(*view, kCmEditUndo)) << "no edit was begun";
}

TEST_F(EditTest, AnInputDialogWithUnappliedChangesStopsEveryEdit) {
    ASSERT_EQ(StoreBarrier(Base(), "B1", {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}, 8.0f), 0);
    EditView* view = OpenView();
    // The recorder is a second view of the same run. From here on it answers query 37 by saying
    // that it holds unapplied changes, which must stop edits made in the other view.
    recorder->holdsUnapplied = true;
    struct Case {
        uint32_t command;
        int message;
    };
    // Commands that change an object and commands that delete have different messages.
    for (const Case& c : {Case{kCmAddPointInSegment, kMsgApplyBeforeModify}, Case{kCmSubdivideSegment, kMsgApplyBeforeModify},
                          Case{kCmDivideObject, kMsgApplyBeforeModify}, Case{kCmDeleteObjects, kMsgApplyBeforeDeleting},
                          Case{kCmDeleteEndPoint, kMsgApplyBeforeDeleting}}) {
        SCOPED_TRACE(c.command);
        view->GetSelection()->Flush();
        // Segment 2 of a barrier with four points suits each of these commands, divide included,
        // so a refusal can come just from the unapplied changes.
        Select(*view, {Segment(*view, "B1", 2)});
        script->AnswerMessageBoxes({uiframe::IDOK});
        EXPECT_TRUE(view->DispatchCommand(c.command));
        ASSERT_FALSE(script->MessageBoxes().empty());
        // The message names the view that holds the changes, by its view name and the run's title.
        EXPECT_EQ(script->MessageBoxes().back().text,
                  FormatProgramString(c.message, {"Recorder : " + Run()->GetTitle()}));
        // The selection survives, so the command can be repeated once the changes are applied.
        EXPECT_EQ(view->GetSelection()->Count(), 1u);
    }
    EXPECT_EQ(Barrier("B1").size(), 4u);
}

// The cut falls on the selected segment's first point. Segment 2 cuts at point 2: B1 keeps points
// 1 and 2, and B1-2 gets a copy of point 2 followed by points 3 and 4, so four points become five.
TEST_F(EditTest, DivideLeavesTheHeadAndMakesATailWithACopyOfTheCutPoint) {
    ASSERT_EQ(StoreBarrier(Base(), "B1", {{0, 0, 0}, {10, 0, 1}, {20, 0, 2}, {30, 0, 3}}, 8.0f), 0);
    EditView* view = OpenView();
    Select(*view, {Segment(*view, "B1", 2)});
    EXPECT_TRUE(view->DispatchCommand(kCmDivideObject));
    EXPECT_EQ(Numbers(Barrier("B1")), (std::vector<int>{1, 2}));
    const auto tail = Barrier("B1-2");
    ASSERT_EQ(tail.size(), 3u);
    EXPECT_EQ(Places(tail), (PlaceList{{10, 0, 1}, {20, 0, 2}, {30, 0, 3}}));
    // Number 2 stays with the head. Points 3 and 4 move to the tail with their numbers unchanged.
    EXPECT_NE(tail[0].number, 2) << "a copy of point 2 with a number of its own";
    EXPECT_EQ(tail[1].number, 3);
    EXPECT_EQ(tail[2].number, 4);
    EXPECT_EQ(recorder->Count(vnObjectAdded), 1);
    EXPECT_EQ(recorder->Last(vnObjectModified)->flag, 0) << "the shortened object";

    // A single Undo takes back both halves of the edit, the shortened head and the added tail.
    EXPECT_TRUE(view->DispatchCommand(kCmEditUndo));
    EXPECT_EQ(Numbers(Barrier("B1")), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(Barrier("B1-2").empty());
}

TEST_F(EditTest, CombineJoinsEndToStartAndMergesCloseJoints) {
    struct Case {
        const char* what;
        float gap;  // x distance between R1's last point and R2's first
        PlaceList expected;
    };
    // Three points and two points make five when the joint is wide. When it is close, 20 and 20.2
    // become one point: R1's last is dropped and R2's first stays, leaving four.
    const Case cases[] = {
        {"0.2 apart: the first joint point goes", 0.2f, {{0, 0, 0}, {10, 0, 0}, {20.2f, 0, 0}, {30, 0, 0}}},
        {"3 ft apart: both stay", 3.0f, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {23, 0, 0}, {30, 0, 0}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index goes up twice per case, giving R1 and R2, then R3 and R4, so roadways left by
        // the first case cannot be mistaken for those of the second.
        const std::string first = "R" + std::to_string(++index), second = "R" + std::to_string(++index);
        ASSERT_EQ(StoreRoadway(Base(), first.c_str(), {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}), 0);
        ASSERT_EQ(StoreRoadway(Base(), second.c_str(), {{20 + c.gap, 0, 0}, {30, 0, 0}}), 0);
        EditView* view = OpenView();
        // The recorder lives for the whole test; clearing it makes the counts below those of this
        // case alone.
        recorder->received.clear();
        // The last segment of the first roadway and the first segment of the second, so an end
        // meets a start. The combined name follows the same order.
        Select(*view, {Segment(*view, first, 2), Segment(*view, second, 1)});
        script->OnNextModal(PressOk());
        EXPECT_TRUE(view->DispatchCommand(kCmCombineObjects));
        const auto combined = Roadway(first + "-" + second);
        const PlaceList places = Places(combined);
        ASSERT_EQ(places.size(), c.expected.size());
        for (std::size_t i = 0; i < places.size(); ++i)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(places[i][k], c.expected[i][k], 1e-4);
        EXPECT_TRUE(Roadway(first).empty());
        EXPECT_TRUE(Roadway(second).empty());
        // Combining replaces both roadways by a new object, so the other views get two deletions
        // and one addition.
        EXPECT_EQ(recorder->Count(vnObjectDeleted), 2);
        EXPECT_EQ(recorder->Count(vnObjectAdded), 1);
    }
}

// R1 and R2 are both selected at their starting segments, with the starts 1 ft apart, so no end
// meets a start. H1 ends at (20, 50, 0) and H2 starts at (20, 50, 2): the same place in plan, but
// with different z.
TEST_F(EditTest, CombineRefusesStartToStartAndAsksAboutDifferentHeights) {
    ASSERT_EQ(StoreRoadway(Base(), "R1", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}), 0);
    ASSERT_EQ(StoreRoadway(Base(), "R2", {{0, 1, 0}, {-10, 1, 0}}), 0);
    ASSERT_EQ(StoreBuilding(Base(), "H1", {{0, 50, 0}, {10, 50, 0}, {20, 50, 0}}), 0);
    ASSERT_EQ(StoreBuilding(Base(), "H2", {{20, 50, 2}, {30, 50, 0}}), 0);
    EditView* view = OpenView();
    Select(*view, {Segment(*view, "R1", 1), Segment(*view, "R2", 1)});
    script->AnswerMessageBoxes({uiframe::IDOK});
    EXPECT_TRUE(view->DispatchCommand(kCmCombineObjects));
    // The whole list is compared, which also proves that no second box followed the refusal.
    EXPECT_EQ(Boxes(), (Strings{std::string(kCaptionObjectCombine) + "|" + ProgramString(kMsgCombineEndToStart)}));
    EXPECT_EQ(Roadway("R1").size(), 3u);

    // Same x and y, z 2 ft apart: the warning; No keeps both rows.
    view->GetSelection()->Flush();
    Select(*view, {Segment(*view, "H1", 2), Segment(*view, "H2", 1)});
    script->AnswerMessageBoxes({uiframe::IDNO});
    EXPECT_TRUE(view->DispatchCommand(kCmCombineObjects));
    // The earlier refusal and this warning make two.
    ASSERT_EQ(script->MessageBoxes().size(), 2u);
    EXPECT_EQ(script->MessageBoxes().back().caption, kCaptionWarning);
    EXPECT_EQ(script->MessageBoxes().back().text, ProgramString(kMsgCombineZDiffers));
    EXPECT_EQ(script->MessageBoxes().back().type, 0x23u);
    EXPECT_EQ(Building("H1").size(), 3u);
    // Yes goes on: the joint points lie within 0.5 in x and y only, so both stay.
    script->AnswerMessageBoxes({uiframe::IDYES});
    // Nothing is selected anew for this second try: it works because answering No has kept the
    // selection.
    script->OnNextModal(PressOk());
    EXPECT_TRUE(view->DispatchCommand(kCmCombineObjects));
    EXPECT_EQ(Places(Building("H1-H2")),
              (PlaceList{{0, 50, 0}, {10, 50, 0}, {20, 50, 0}, {20, 50, 2}, {30, 50, 0}}));
}

// The questions go by object, not by segment, in the order of the selection. Yes deletes and goes
// on; Cancel ends the command but does not bring back what was deleted before it.
TEST_F(EditTest, DeleteObjectsAsksOncePerObjectAndCancelStops) {
    ASSERT_EQ(StoreBarrier(Base(), "B1", {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}, 8.0f), 0);
    ASSERT_EQ(StoreReceiver(Base(), "R1", {-50, 150, 0}), 0);
    ASSERT_EQ(StoreBarrier(Base(), "B2", {{0, 50, 0}, {50, 50, 0}}, 8.0f), 0);
    EditView* view = OpenView();

    // Three segments of B1 and the receiver: two questions.
    Select(*view, {Segment(*view, "B1", 1), Segment(*view, "B1", 2), Segment(*view, "B1", 3),
                   Segment(*view, "R1", -1)});
    script->AnswerMessageBoxes({uiframe::IDYES, uiframe::IDYES});
    EXPECT_TRUE(view->DispatchCommand(kCmDeleteObjects));
    EXPECT_EQ(Boxes(), (Strings{"Delete RKV Object|Delete the ENTIRE input object named: B1 ?",
                                "Delete RKV Object|Delete the ENTIRE input object named: R1 ?"}));
    EXPECT_EQ(script->MessageBoxes().front().type, 0x23u);
    EXPECT_TRUE(Barrier("B1").empty());
    EXPECT_EQ(CountOf(Run()->Receivers()), 0);
    EXPECT_EQ(recorder->Count(vnObjectDeleted), 2);
    // One redraw for the whole command, although two objects were deleted.
    EXPECT_EQ(recorder->Count(vnRedraw), 1);
    EXPECT_TRUE(Enabled(*view, kCmEditUndo));

    // Undo brings both back; then Cancel at the second of two keeps the first deleted, no redraw.
    EXPECT_TRUE(view->DispatchCommand(kCmEditUndo));
    EXPECT_EQ(Barrier("B1").size(), 4u);
    EXPECT_EQ(CountOf(Run()->Receivers()), 1);
    // This paint is needed: Undo has set new drawing data that is filled at the next paint, and
    // until then Segment would find nothing to select below.
    Picture(*view, "edit-after-undo-of-delete");
    recorder->received.clear();
    // B2 is selected first, so Yes falls on B2 and Cancel on B1.
    Select(*view, {Segment(*view, "B2", 1), Segment(*view, "B1", 1)});
    script->AnswerMessageBoxes({uiframe::IDYES, uiframe::IDCANCEL});
    EXPECT_TRUE(view->DispatchCommand(kCmDeleteObjects));
    EXPECT_TRUE(Barrier("B2").empty());
    EXPECT_EQ(Barrier("B1").size(), 4u);
    // Cancel clears the selection too, unlike the refusals, which come before any question.
    EXPECT_TRUE(view->GetSelection()->IsEmpty());
    EXPECT_EQ(recorder->Count(vnRedraw), 0);
}

// Segment 2 of B1 runs from point 2 to point 3, so deleting its start point asks about B1::2 and
// deleting its end point about B1::3.
TEST_F(EditTest, DeleteStartOrEndPointAsksWithTheObjectAndPointNumber) {
    ASSERT_EQ(StoreBarrier(Base(), "B1", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}, 8.0f), 0);
    ASSERT_EQ(StoreBarrier(Base(), "B2", {{0, 50, 0}, {50, 50, 0}}, 8.0f), 0);
    EditView* view = OpenView();
    Select(*view, {Segment(*view, "B1", 2)});
    script->AnswerMessageBoxes({uiframe::IDNO});
    EXPECT_TRUE(view->DispatchCommand(kCmDeleteStartPoint));
    EXPECT_EQ(Boxes(), (Strings{"Delete Point|Delete the Point: B1::2 ?"}));
    EXPECT_EQ(Barrier("B1").size(), 4u);
    EXPECT_TRUE(view->GetSelection()->IsEmpty()) << "cleared, whatever the answer";

    // Selected again, because the previous command cleared the selection even though the answer
    // was No.
    Select(*view, {Segment(*view, "B1", 2)});
    script->AnswerMessageBoxes({uiframe::IDYES});
    EXPECT_TRUE(view->DispatchCommand(kCmDeleteEndPoint));
    EXPECT_EQ(script->MessageBoxes().back().text, "Delete the Point: B1::3 ?");
    // The points that remain keep their numbers; point 4 does not become 3.
    EXPECT_EQ(Numbers(Barrier("B1")), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(recorder->Last(vnObjectModified)->flag, 1);

    // A barrier of two points goes whole, after the whole-object question.
    Select(*view, {Segment(*view, "B2", 1)});
    script->AnswerMessageBoxes({uiframe::IDYES});
    // Taking a point from B2 would leave just one, so the command asks about the whole object
    // instead.
    EXPECT_TRUE(view->DispatchCommand(kCmDeleteStartPoint));
    EXPECT_EQ(script->MessageBoxes().back().text, "Delete the ENTIRE input object named: B2 ?");
    EXPECT_TRUE(Barrier("B2").empty());
}

TEST_F(EditTest, EditingCommandsAreGreyedWhileAnObjectIsBeingCreated) {
    ASSERT_EQ(StoreBarrier(Base(), "B1", {{0, 0, 0}, {10, 0, 0}}, 8.0f), 0);
    EditView* view = OpenView();
    const uint32_t commands[] = {kCmAddPointInSegment, kCmSubdivideSegment, kCmDivideObject, kCmCombineObjects,
                                 kCmDeleteObjects,     kCmDeleteStartPoint, kCmDeleteEndPoint, kCmZoomIn,
                                 kCmZoomOut,           kCmPanLeft};
    // Nothing is selected here, so being enabled does not depend on the selection; a missing
    // selection is refused with a message when the command runs.
    for (uint32_t id : commands) EXPECT_TRUE(Enabled(*view, id)) << id;
    EXPECT_TRUE(view->DispatchCommand(kCmBarrierTool));
    // Without this check, a tool that failed to start would make the greyed checks below fail for
    // the wrong reason.
    ASSERT_NE(view->InputMode(), kInputIdle);
    for (uint32_t id : commands) EXPECT_FALSE(Enabled(*view, id)) << id;
    // Snap stays available while an object is being created, so the greying goes by command and
    // not by view.
    EXPECT_TRUE(Enabled(*view, kCmSnap));
    // The same tool command a second time ends the input mode, and the commands come back.
    EXPECT_TRUE(view->DispatchCommand(kCmBarrierTool));
    for (uint32_t id : commands) EXPECT_TRUE(Enabled(*view, id)) << id;
}

}  // namespace

namespace {

TEST_F(EditTest, SaveKeepsTheEditAndEndsItsUndo) {
    ASSERT_EQ(StoreBarrier(Base(), "B1", {{0, 0, 0}, {10, 20, 4}}, 8.0f), 0);
    EditView* view = OpenView();
    Select(*view, {Segment(*view, "B1", 1)});
    EXPECT_TRUE(view->DispatchCommand(kCmAddPointInSegment));
    ASSERT_TRUE(Enabled(*view, kCmEditUndo));
    ASSERT_TRUE(Run()->Commit(false));
    EXPECT_FALSE(Enabled(*view, kCmEditUndo)) << "the saved edit is no longer the view's";
    // The disabled command is still handled when dispatched directly, but it must leave the saved
    // points alone.
    EXPECT_TRUE(view->DispatchCommand(kCmEditUndo));
    EXPECT_EQ(Places(Barrier("B1")), (PlaceList{{0, 0, 0}, {5, 10, 2}, {10, 20, 4}}));
}

}  // namespace

namespace {

// Adding a point to the contour zone leaves the stored results state at 2 with no message, while
// the same edit on a barrier sets it to 0, shows one box and notifies the other views.
TEST_F(EditTest, AContourZoneEditLeavesSoundResultsValidOtherKindsInvalidateThem) {
    ASSERT_EQ((StorePolyline<FContourZone, FPoint>(Base(), "C1", {{0, 0, 0}, {50, 0, 0}, {50, 50, 0}})), 0);
    ASSERT_EQ(StoreBarrier(Base(), "B1", {{0, 100, 0}, {50, 100, 0}}, 8.0f), 0);
    struct Case {
        const char* name;
        bool invalidates;
    };
    for (const Case& c : {Case{"C1", false}, Case{"B1", true}}) {
        SCOPED_TRACE(c.name);
        FPreferences* preferences = Run()->GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->theResultsState = 2;
        // Stored before the edit, so that the command finds this state in the run. The second case
        // sets it anew and does not depend on what the first left.
        ASSERT_GE(preferences->Store(OdDEEP), 0);
        // Each GetRunPreferences here is paired with a Forget. The preferences are fetched again
        // after the edit to read what the command stored.
        preferences->Forget();
        EditView* view = OpenView();
        recorder->received.clear();
        const std::size_t boxes = script->MessageBoxes().size();
        // An answer is queued just for the case that shows a box.
        if (c.invalidates) script->AnswerMessageBoxes({uiframe::IDOK});
        Select(*view, {Segment(*view, c.name, 1)});
        EXPECT_TRUE(view->DispatchCommand(kCmAddPointInSegment));
        EXPECT_EQ(recorder->Count(kNotifyResultsInvalid), c.invalidates ? 1 : 0);
        EXPECT_EQ(script->MessageBoxes().size(), boxes + (c.invalidates ? 1 : 0));
        preferences = Run()->GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        EXPECT_EQ(preferences->theResultsState, c.invalidates ? 0 : 2);
        preferences->Forget();
        // The run counts as changed in both cases; keeping the results valid does not hide the
        // edit.
        EXPECT_TRUE(Run()->IsDirty());
    }
}

}  // namespace
