// The edit protocol of the input dialogs on real runs, through the building row and terrain line
// dialogs: one dialog edits at a time (25619 in the other), a transaction begun behind a dialog's
// back (25611), New, Delete (and a delete the database refuses), the name list kept in step with
// the other views, and the layout on resizing.
#include "inputdlg_fixture.h"

#include <ui/dialogs/bldngdlg.h>
#include <ui/dialogs/elevdlg.h>

#include <QTableView>

using namespace inputdlg_test;
namespace st = spread::testing;

namespace {

// A building row dialog whose database delete fails as the engine would for a locked object.
class RefusingBuildingDialog : public FBuildingDialog {
public:
    // TDialog is a virtual base of FBuildingDialog, so the most derived class has to construct it.
    // Without this initializer the dialog would not get its registered templates, because the
    // TDialog initializer inside FBuildingDialog is skipped when that class is only a base.
    explicit RefusingBuildingDialog(FGVSDocument& run)
        : uiframe::TDialog(nullptr, RegisterBuildingDialogTemplates()), FBuildingDialog(run) {}
    // Calls of the override below. It lets a test tell a refused delete from one that was never
    // tried.
    int deletes = 0;

protected:
    // Returns a negative status and leaves the database alone, so the row is still stored when the
    // dialog handles the failure.
    int DeleteFromDatabase(OdObject*) override {
        ++deletes;
        return -2014;
    }
};

// Fixture for dialogs that share one run. The tests read the protocol from two numbers: the run's
// transaction level, which is 1 with no edit open, and a dialog's SavedLevel, which is the level
// its own edit began at, or -1 while it has none.
class EditProtocol : public InputDialogTest {
protected:
    // Makes a run with two building rows of two points each and one terrain line, "Ridge". The
    // first number of each building point is its point number and the rest are its coordinates.
    // Tests about invalidated results pass 2 as resultsState, to see whether it is kept.
    FGVSDocument* RunWithRows(const std::string& name, int resultsState = 0) {
        return MakeRun(name, 0, resultsState, [](FGVSDocument& run) {
            StoreBuilding(run, "Row A", {{1, 0, 0, 0}, {2, 10, 0, 0}})->Forget();
            StoreBuilding(run, "Row B", {{3, 0, 50, 0}, {4, 10, 50, 0}})->Forget();
            auto* line = new FElevationLine();
            line->theName = "Ridge";
            EXPECT_GE(line->Assign(run.GetBase()), 0);
            // Gives Ridge the points 20 at x = 0 and 21 at x = 30. The 30 is what a later test
            // reads back to prove that a discarded edit was not stored.
            for (int i = 0; i < 2; ++i) {
                auto* point = new FNamedPoint();
                EXPECT_GE(point->Assign(run.GetBase()), 0);
                point->theNumber = static_cast<int16_t>(20 + i);
                point->X() = 30.0f * static_cast<float>(i);
                EXPECT_GE(line->thePoints.Append(point, 1), 0);
                point->Forget();
            }
            // The points have no Store call of their own; the deep store of the line takes them
            // along.
            EXPECT_GE(line->Store(OdDEEP), 0);
            line->Forget();
        });
    }
    static std::string Caption(FGVSDocument& run, const char* view) {
        // The qualified call runs the base document's GetTitle without virtual dispatch. The
        // result has the form "Building Row Input : title", as the dialogs show it in their
        // captions and quote it in their questions.
        return std::string(view) + " : " + run.uiframe::TDocument::GetTitle();
    }
};

// The building dialog begins its edit first, so the terrain dialog has to ask before it may begin
// one. Cancel must leave the first edit exactly as it was and the second not begun.
TEST_F(EditProtocol, CancelInTheOtherDialogUndoesTheKeystroke) {
    FGVSDocument* run = RunWithRows("cancel");
    ASSERT_NE(run, nullptr);
    FBuildingDialog* building = Open<FBuildingDialog>(*run);
    FElevationLineDialog* terrain = Open<FElevationLineDialog>(*run);
    ASSERT_NE(terrain->Current(), nullptr);
    st::ScrollToRow(*building->Grid(), 1);
    // Grid row 1 is the first point and column 2 its X: typing "5" here is what other tests read
    // back as X = 5 from the point at index 0.
    ASSERT_TRUE(st::TypeIntoCell(*building->Grid(), 2, 1, "5"));
    ASSERT_TRUE(building->IsEditing());
    // Typing in the terrain dialog asks the building dialog, whose user keeps its changes.
    script->AnswerMessageBoxes({uiframe::IDCANCEL});
    st::ScrollToRow(*terrain->Grid(), 1);
    // The return value is not checked, because this keystroke is meant to be taken back. The cell
    // text below decides: it must read "0.0" again, not "77".
    st::TypeIntoCell(*terrain->Grid(), 3, 1, "77");
    Pump();
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    const uiframe::TMessageBoxRequest& asked = script->MessageBoxes()[0];
    EXPECT_EQ(asked.caption, Caption(*run, "Building Row Input"));
    EXPECT_EQ(asked.text, "You have un-Applied changes in Input Dialog \"" + Caption(*run, "Building Row Input") +
                              "\".  Apply These Changes?");
    // This question has a Cancel button, unlike the one before a unit change, because the new edit
    // can still be called off.
    EXPECT_EQ(asked.type, uiframe::MB_YESNOCANCEL | uiframe::MB_ICONQUESTION);
    EXPECT_TRUE(building->IsEditing()) << "the building dialog keeps its change";
    EXPECT_FALSE(terrain->IsEditing()) << "the keystroke is undone";
    EXPECT_EQ(terrain->SavedLevel(), -1);
    EXPECT_EQ(st::CellText(*terrain->Grid(), 3, 1), "0.0");
    // Still 2, one above the run's level of 1: the refused edit neither ended nor nested into the
    // building dialog's transaction.
    EXPECT_EQ(building->SavedLevel(), 2);
    // Ends the edit that Cancel left open, so that the test does not finish inside a dialog's
    // transaction.
    building->Discard();
}

// Yes commits the building edit and then lets the terrain edit go ahead, so the typed "77" stays.
// The order shows in the levels: the commit takes the run from 2 back to 1, and the new edit
// begins at 2. Had it begun before the commit, its level would be 3.
TEST_F(EditProtocol, YesAppliesTheOtherDialogAndTheNewEditBegins) {
    FGVSDocument* run = RunWithRows("yes");
    ASSERT_NE(run, nullptr);
    FBuildingDialog* building = Open<FBuildingDialog>(*run);
    FElevationLineDialog* terrain = Open<FElevationLineDialog>(*run);
    st::ScrollToRow(*building->Grid(), 1);
    ASSERT_TRUE(st::TypeIntoCell(*building->Grid(), 2, 1, "5"));
    script->AnswerMessageBoxes({uiframe::IDYES});
    st::ScrollToRow(*terrain->Grid(), 1);
    ASSERT_TRUE(st::TypeIntoCell(*terrain->Grid(), 3, 1, "77"));
    Pump();
    EXPECT_FALSE(building->IsEditing());
    EXPECT_EQ(building->SavedLevel(), -1);
    EXPECT_TRUE(terrain->IsEditing());
    EXPECT_EQ(terrain->SavedLevel(), 2) << "its own level, saved after the other's commit";
    ASSERT_TRUE(terrain->Apply(false));
    // Both changes are in the run's editing transaction.
    FBuilding* stored = run->FindBuildingByName("Row A");
    ASSERT_NE(stored, nullptr);
    OdObject* first = nullptr;
    // Reads the point from the stored row and not from the dialog. A Get that succeeds needs its
    // Unget, done here before the row holding the point is forgotten.
    ASSERT_GE(stored->thePoints.Get(first, 0, OdSTART), 0);
    EXPECT_FLOAT_EQ(static_cast<FPoint*>(first)->X().Value(), 5.0f);
    stored->thePoints.Unget(first);
    stored->Forget();
    EXPECT_TRUE(dbErrors.Entries().empty());
}

// A dialog may end its transaction only while the run stands at the level it saved. Here the
// dialog saved 2 and the run is moved to 3, so a commit or abort would hit the stray transaction
// instead of the dialog's own.
TEST_F(EditProtocol, ATransactionBegunBehindTheDialogsBackCommitsNothing) {
    FGVSDocument* run = RunWithRows("nesting");
    ASSERT_NE(run, nullptr);
    FBuildingDialog* building = Open<FBuildingDialog>(*run);
    st::ScrollToRow(*building->Grid(), 1);
    ASSERT_TRUE(st::TypeIntoCell(*building->Grid(), 2, 1, "5"));
    ASSERT_EQ(building->SavedLevel(), 2);
    ASSERT_EQ(run->BeginTransaction(), 3);
    script->AnswerMessageBoxes({uiframe::IDOK});
    EXPECT_FALSE(building->Apply(false));
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].text, ProgramString(kMsgNestingError));
    EXPECT_EQ(script->MessageBoxes()[0].caption, "Error");
    EXPECT_EQ(run->TransactionLevel(), 3) << "nothing committed";
    EXPECT_TRUE(building->IsEditing());
    // Discard meets the same level: it tells the user and aborts nothing either.
    script->AnswerMessageBoxes({uiframe::IDOK});
    // Discard returns true here too, though it aborts nothing, so its result does not show that
    // the edit ended. The level check that follows does.
    EXPECT_TRUE(building->Discard());
    EXPECT_EQ(run->TransactionLevel(), 3);
    // The script keeps earlier boxes when new answers are set: one is from Apply and one from
    // Discard.
    EXPECT_EQ(script->MessageBoxes().size(), 2u);
    // Once the stray transaction is gone, the dialog's own edit can be discarded.
    run->AbortTransaction();
    // The abort above brought the run from 3 to 2, which matches the saved level again, so this
    // Discard takes it from 2 to 1.
    EXPECT_TRUE(building->Discard());
    EXPECT_EQ(run->TransactionLevel(), 1);
    EXPECT_FALSE(building->IsEditing());
}

TEST_F(EditProtocol, DeletingOneOfSeveralSelectsTheFirstAndTellsTheViews) {
    FGVSDocument* run = RunWithRows("delete", 2);
    ASSERT_NE(run, nullptr);
    // Listens from before the dialog opens and is never cleared. The single vnSelect expected at
    // the end therefore also rules out one sent by the opening or by the SelectObjectAt call.
    auto* recorder = new RecordingView(*run);
    FBuildingDialog* building = Open<FBuildingDialog>(*run);
    ASSERT_TRUE(building->SelectObjectAt(1, false));
    ASSERT_STREQ(building->Current()->theName.StrGet(), "Row B");
    // Taken before the delete, since Current() is Row A afterwards and the deletion record has to
    // be compared with Row B.
    OdOnDemand rowB(building->Current(), 0);
    // Yes confirms the delete; OK is ready for a further box. The check below requires only the
    // first one.
    script->AnswerMessageBoxes({uiframe::IDYES, uiframe::IDOK});
    uiframe::testing::ClickId(*building, CM_INPUT_DELETE);
    Pump();
    ASSERT_GE(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].text, "Delete the ENTIRE input object named: Row B ?");
    EXPECT_EQ(script->MessageBoxes()[0].caption, "Delete RKV Input Object");
    EXPECT_EQ(Count<FBuildingAllSet>(*run), 1);
    ASSERT_NE(building->Current(), nullptr);
    EXPECT_STREQ(building->Current()->theName.StrGet(), "Row A");
    EXPECT_EQ(building->GetNameList()->Count(), 1);
    // Requires at least one record, because the loop below would pass without checking anything if
    // there were none.
    ASSERT_GE(recorder->Count(vnObjectDeleted), 1);
    for (const RecordingView::Entry& e : recorder->entries)
        if (e.event == vnObjectDeleted) {
            EXPECT_EQ(e.kind, 3);
            EXPECT_TRUE(e.object == rowB) << "the record names the deleted row";
        }
    EXPECT_EQ(recorder->Count(vnSelect), 1) << "the views are told to select the first";
    EXPECT_EQ(recorder->Count(kNotifyResultsInvalid), 1) << "deleting a building row invalidates results";
}

// The delete must reach the database before the dialog changes its list, tells the views or
// invalidates the results. With a failing status, every one of those later steps has to be left
// out.
TEST_F(EditProtocol, AFailedDeleteLeavesTheObjectListedTheViewsUntoldAndTheRunUnchanged) {
    FGVSDocument* run = RunWithRows("refused", 2);
    ASSERT_NE(run, nullptr);
    auto* recorder = new RecordingView(*run);
    auto* building = Open<RefusingBuildingDialog>(*run);
    FBuilding* current = building->Current();
    ASSERT_NE(current, nullptr);
    // Making the run may already have marked it changed, so the test compares with this value
    // instead of expecting a clean run.
    const bool changedBefore = run->IsDirty();
    script->AnswerMessageBoxes({uiframe::IDYES});
    building->CmDelete();
    EXPECT_EQ(building->deletes, 1);
    ASSERT_EQ(dbErrors.Entries().size(), 1u);
    EXPECT_EQ(dbErrors.Entries()[0].status, -2014);
    EXPECT_EQ(dbErrors.Entries()[0].source, "ui/sgcntdlg");
    EXPECT_EQ(building->Current(), current) << "the object stays current";
    EXPECT_EQ(building->GetNameList()->Count(), 2) << "and listed";
    EXPECT_EQ(recorder->Count(vnObjectDeleted), 0) << "the views are not told of a deletion that did not happen";
    EXPECT_EQ(recorder->Count(kNotifyResultsInvalid), 0);
    EXPECT_EQ(run->IsDirty(), changedBefore);
    FPreferences* preferences = run->GetRunPreferences();
    ASSERT_NE(preferences, nullptr);
    // Still the 2 given to RunWithRows: a refused delete must not invalidate results that match
    // the data.
    EXPECT_EQ(preferences->theResultsState, 2);
    preferences->Forget();
    EXPECT_EQ(Count<FBuildingAllSet>(*run), 2);
}

// With no row left to select, the dialog makes a fresh one so that Current() is not null. The new
// row passes IsInDatabase, yet it is neither in the counted set nor in the name list.
TEST_F(EditProtocol, DeletingTheOnlyObjectLeavesANewOne) {
    FGVSDocument* run = MakeRun("only", 0, 0, [](FGVSDocument& r) { StoreBuilding(r, "Alone", {{1, 0, 0, 0}})->Forget(); });
    ASSERT_NE(run, nullptr);
    FBuildingDialog* building = Open<FBuildingDialog>(*run);
    script->AnswerMessageBoxes({uiframe::IDYES, uiframe::IDOK});
    building->CmDelete();
    Pump();
    EXPECT_EQ(Count<FBuildingAllSet>(*run), 0);
    ASSERT_NE(building->Current(), nullptr);
    EXPECT_STREQ(building->Current()->theName.StrGet(), "Building1");
    EXPECT_TRUE(IsInDatabase(building->Current()));
    EXPECT_EQ(building->GetNameList()->Count(), 0);
}

TEST_F(EditProtocol, NewAsksToApplyFirstAndNoDiscards) {
    FGVSDocument* run = RunWithRows("new");
    ASSERT_NE(run, nullptr);
    FElevationLineDialog* terrain = Open<FElevationLineDialog>(*run);
    st::ScrollToRow(*terrain->Grid(), 1);
    // Row 2, column 2 is the X of Ridge's second point, stored as 30.
    ASSERT_TRUE(st::TypeIntoCell(*terrain->Grid(), 2, 2, "99"));
    struct Case {
        int answer;
        bool madeNew;
    };
    // The order matters: Cancel keeps the edit open, so the second click on New has something to
    // ask about. No then drops the edit and lets the new object be made.
    for (Case c : {Case{uiframe::IDCANCEL, false}, Case{uiframe::IDNO, true}}) {
        SCOPED_TRACE(c.answer);
        script->AnswerMessageBoxes({c.answer});
        uiframe::testing::ClickId(*terrain, CM_INPUT_NEW);
        Pump();
        // Boxes pile up over both rounds, so the last one belongs to this click.
        EXPECT_NE(script->MessageBoxes().back().text.find("before Creating a New Object"), std::string::npos);
        EXPECT_STREQ(terrain->Current()->theName.StrGet(), c.madeNew ? "Terrain Line1" : "Ridge");
        EXPECT_EQ(terrain->IsEditing(), !c.madeNew);
    }
    // The discarded change never reached the database.
    FElevationLine* ridge = run->FindElevationLineByName("Ridge");
    ASSERT_NE(ridge, nullptr);
    OdObject* second = nullptr;
    ASSERT_GE(ridge->thePoints.Get(second, 1, OdSTART), 0);
    // 30 is the value stored when the run was made; 99 here would mean that No had applied the
    // edit.
    EXPECT_FLOAT_EQ(static_cast<FPoint*>(second)->X().Value(), 30.0f);
    ridge->thePoints.Unget(second);
    ridge->Forget();
}

TEST_F(EditProtocol, ANameTypedOnAPageRenamesOnlyWhenItIsNew) {
    FGVSDocument* run = RunWithRows("rename");
    ASSERT_NE(run, nullptr);
    FBuildingDialog* building = Open<FBuildingDialog>(*run);
    auto* page = dynamic_cast<FBuildingGeometricsDialog*>(building->CurrentPage());
    ASSERT_NE(page, nullptr);
    // "row b" is refused because names are compared without regard to case and Row B exists, and
    // an empty name is refused as well. Both leave "Row A". Only "Row C" is new and is taken.
    const std::pair<const char*, const char*> cases[] = {{"row b", "Row A"}, {"", "Row A"}, {"Row C", "Row C"}};
    for (auto [typed, expected] : cases) {
        SCOPED_TRACE(typed);
        page->NameCombo()->SetText(typed);
        // SetText changes only the control; the name is checked and taken over when the page is
        // transferred.
        building->TransferCurrentPage();
        EXPECT_STREQ(building->Current()->theName.StrGet(), expected);
    }
    // Row C stays at index 0, ahead of Row B: the rename replaces the entry in place, and the
    // count below shows that no second one is added.
    EXPECT_EQ(building->GetNameList()->IndexOfName("Row C"), 0) << "the entry takes the new name";
    EXPECT_EQ(building->GetNameList()->Count(), 2);
}

TEST_F(EditProtocol, SelectNotificationsOfOtherKindsChangeNothing) {
    FGVSDocument* run = RunWithRows("select");
    ASSERT_NE(run, nullptr);
    // Serves as the sender of the notification, standing for another view; its records are not
    // read.
    auto* plan = new RecordingView(*run);
    FBuildingDialog* building = Open<FBuildingDialog>(*run);
    FElevationLineDialog* terrain = Open<FElevationLineDialog>(*run);
    FBuilding* rowB = run->FindBuildingByName("Row B");
    ASSERT_NE(rowB, nullptr);
    // Another view selects Row B: the building dialog follows, the terrain dialog does not.
    NotifyObjectChange(plan, rowB, nullptr, vnSelect, 1, false);
    EXPECT_STREQ(building->Current()->theName.StrGet(), "Row B");
    EXPECT_STREQ(terrain->Current()->theName.StrGet(), "Ridge");
    rowB->Forget();
}

// Widths and positions are compared with those before the resize, so the test does not depend on
// the dialog's initial size.
TEST_F(EditProtocol, ResizingMovesTheButtonsAndNeverMakesANegativeWidth) {
    FGVSDocument* run = RunWithRows("resize");
    ASSERT_NE(run, nullptr);
    FBuildingDialog* building = Open<FBuildingDialog>(*run);
    QWidget* window = building->GetWidget();
    const QRect grid0 = building->Grid()->GetWidget()->geometry();
    const QRect close0 = building->CloseButton()->GetWidget()->geometry();
    window->resize(window->width() + 100, window->height() + 40);
    Pump();
    EXPECT_EQ(building->Grid()->GetWidget()->geometry().width(), grid0.width() + 100);
    EXPECT_EQ(building->Grid()->GetWidget()->geometry().height(), grid0.height() + 40);
    // The buttons follow the right edge only: 100 more in width moves them by 100, while 40 more
    // in height leaves their top unchanged.
    EXPECT_EQ(building->CloseButton()->GetWidget()->geometry().left(), close0.left() + 100);
    EXPECT_EQ(building->CloseButton()->GetWidget()->geometry().top(), close0.top());
    Shot(*building, "building_resized");
    // At 60 wide there is no room beside the buttons, so subtracting their share would give a
    // negative width. The layout must stop at 0 for the grid and the tabs and keep the button at a
    // left of 0 or more.
    window->resize(60, window->height());
    Pump();
    EXPECT_EQ(building->Grid()->GetWidget()->geometry().width(), 0);
    EXPECT_EQ(building->Tabs()->GetWidget()->geometry().width(), 0);
    EXPECT_GE(building->CloseButton()->GetWidget()->geometry().left(), 0);
}

TEST_F(EditProtocol, AUnitChangeAsksToApplyFirst) {
    struct Case {
        int answer;
        float storedX;
    };
    // Each answer gets a run of its own, since Yes stores the 5 and would spoil the starting value
    // of 0 for the other case.
    for (Case c : {Case{uiframe::IDYES, 5.0f}, Case{uiframe::IDNO, 0.0f}}) {
        SCOPED_TRACE(c.answer);
        FGVSDocument* run = RunWithRows("units" + std::to_string(c.answer));
        ASSERT_NE(run, nullptr);
        FBuildingDialog* building = Open<FBuildingDialog>(*run);
        st::ScrollToRow(*building->Grid(), 1);
        ASSERT_TRUE(st::TypeIntoCell(*building->Grid(), 2, 1, "5"));
        // The script outlives the round, so the second case starts with the first one's box
        // already counted.
        const size_t boxes = script->MessageBoxes().size();
        script->AnswerMessageBoxes({c.answer});
        // The edit has to end within this notification, before any units change, because the typed
        // text is in the old units.
        run->uiframe::TDocument::NotifyViews(vnUnitsChanging, 0, nullptr);
        ASSERT_EQ(script->MessageBoxes().size(), boxes + 1);
        EXPECT_EQ(script->MessageBoxes().back().text,
                  "Data Has Changed in Input Dialog \"" + Caption(*run, "Building Row Input") +
                      "\".  If you do not Apply changes before changing units, your changes will be lost.  Do you wish to Apply?");
        // There is no Cancel: the dialog can save or lose its change, but it cannot stop the unit
        // change.
        EXPECT_EQ(script->MessageBoxes().back().type, uiframe::MB_YESNO | uiframe::MB_ICONQUESTION);
        EXPECT_FALSE(building->IsEditing());
        run->uiframe::TDocument::NotifyViews(vnUnitsChanged, 0, nullptr);
        OdObject* first = nullptr;
        ASSERT_GE(building->Current()->thePoints.Get(first, 0, OdSTART), 0);
        EXPECT_FLOAT_EQ(static_cast<FPoint*>(first)->X().Value(), c.storedX);
        building->Current()->thePoints.Unget(first);
        // The test sends only the notifications and switches no units itself, so an applied 5 is
        // shown as "5.0" and not converted.
        EXPECT_EQ(st::CellText(*building->Grid(), 2, 1), c.answer == uiframe::IDYES ? "5.0" : "0.0");
    }
}

TEST_F(EditProtocol, HelpOpensTheDialogsPageAndClosingQuitsIt) {
    FGVSDocument* run = RunWithRows("help");
    ASSERT_NE(run, nullptr);
    FElevationLineDialog* terrain = Open<FElevationLineDialog>(*run);
    terrain->DispatchCommand(CM_INPUT_HELPBUTTON);
    ASSERT_EQ(script->HelpRequests().size(), 1u);
    EXPECT_EQ(script->HelpRequests()[0].file, "rkv.hlp");
    EXPECT_EQ(script->HelpRequests()[0].command, uiframe::HELP_CONTEXT);
    EXPECT_EQ(script->HelpRequests()[0].data, 26000u);
    terrain->DispatchCommand(CM_INPUT_CLOSE);
    Pump();
    // The dialog object is still used here: closing ends its window, not the object.
    EXPECT_FALSE(terrain->IsWindow());
    ASSERT_EQ(script->HelpRequests().size(), 2u);
    EXPECT_EQ(script->HelpRequests()[1].command, uiframe::HELP_QUIT);
}

TEST_F(EditProtocol, EnterInAPageDoesNotCloseTheDialog) {
    FGVSDocument* run = RunWithRows("enter");
    ASSERT_NE(run, nullptr);
    FBuildingDialog* building = Open<FBuildingDialog>(*run);
    auto* page = dynamic_cast<FBuildingGeometricsDialog*>(building->CurrentPage());
    ASSERT_NE(page, nullptr);
    // In a Windows dialog Enter stands for OK and Escape for Cancel, and either would normally
    // close it. Pressed in a page's edit field, they must leave the dialog and its current page as
    // they are.
    for (unsigned key : {unsigned(uiframe::VK_RETURN), unsigned(uiframe::VK_ESCAPE)}) {
        SCOPED_TRACE(key);
        uiframe::testing::PressKey(*page->HeightEdit(), key);
        Pump();
        EXPECT_TRUE(building->IsWindow());
        EXPECT_TRUE(building->GetWidget()->isVisible());
        EXPECT_EQ(building->CurrentPage(), page);
    }
}

// Rows 1 and 2 of this three-point row send points 1 and 2. Row 3, the last, sends nothing.
TEST_F(EditProtocol, ChoosingAGridRowShowsItsPointExceptTheLast) {
    FGVSDocument* run = MakeRun("rows", 0, 0, [](FGVSDocument& r) {
        StoreBuilding(r, "Row", {{1, 0, 0, 0}, {2, 10, 0, 0}, {3, 20, 0, 0}})->Forget();
    });
    ASSERT_NE(run, nullptr);
    auto* plan = new RecordingView(*run);
    FBuildingDialog* building = Open<FBuildingDialog>(*run);
    struct Case {
        int row;
        bool sent;
        int number;
    };
    for (Case c : {Case{1, true, 1}, Case{2, true, 2}, Case{3, false, 0}}) {
        SCOPED_TRACE(c.row);
        // Cleared for each case, so that entries[0] below is the record of this call.
        plan->entries.clear();
        building->SelectPointInViews(c.row);
        ASSERT_EQ(plan->Count(vnSelect), c.sent ? 1 : 0);
        // Nothing was sent for this row, so there is no entries[0] to read.
        if (!c.sent) continue;
        EXPECT_EQ(plan->entries[0].kind, 3);
        EXPECT_TRUE(plan->entries[0].object == building->Current());
        OdObject* point = nullptr;
        ASSERT_GE(plan->entries[0].second.Get(point), 0);
        EXPECT_EQ(static_cast<FPoint*>(point)->theNumber, c.number);
        plan->entries[0].second.Unget(point);
    }
}

TEST_F(EditProtocol, PickingANameAsksToApplyFirst) {
    FGVSDocument* run = RunWithRows("pick");
    ASSERT_NE(run, nullptr);
    FBuildingDialog* building = Open<FBuildingDialog>(*run);
    auto* page = dynamic_cast<FBuildingGeometricsDialog*>(building->CurrentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->NameCombo()->GetCount(), 2);
    // Typing in a page's field opens an edit just as typing in the grid does.
    Retype(*page->HeightEdit(), "7");
    ASSERT_TRUE(building->IsEditing());
    // Cancel: the old row stays, with its name shown again.
    script->AnswerMessageBoxes({uiframe::IDCANCEL});
    uiframe::testing::Select(*page->NameCombo(), 1);
    Pump();
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_NE(script->MessageBoxes()[0].text.find("before Selecting Another Object"), std::string::npos);
    EXPECT_STREQ(building->Current()->theName.StrGet(), "Row A");
    // Picking had already moved the combo to index 1, so Cancel must also set it back to the row
    // still being edited.
    EXPECT_EQ(page->NameCombo()->GetSelIndex(), 0);
    EXPECT_TRUE(building->IsEditing());
    // No: the change is dropped and the picked row shown.
    script->AnswerMessageBoxes({uiframe::IDNO});
    uiframe::testing::Select(*page->NameCombo(), 1);
    Pump();
    EXPECT_STREQ(building->Current()->theName.StrGet(), "Row B");
    EXPECT_FALSE(building->IsEditing());
    // Row B's own height; "7.00" would mean that the dropped edit had carried over to the picked
    // row.
    EXPECT_EQ(page->HeightEdit()->GetText(), "0.00");
}

}  // namespace
