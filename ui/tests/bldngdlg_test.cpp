// The building row input dialog on real runs: a new building row on an empty run, Apply and its
// notification, the row text of a point, the unit system in titles, labels and stored values, the
// validators of the General page, the Notes tab, and a picture of a marked cell.
#include "inputdlg_fixture.h"

#include <ui/dialogs/bldngdlg.h>

#include <QColor>
#include <QHeaderView>
#include <QTableView>

#include <cstring>

using namespace inputdlg_test;
namespace st = spread::testing;

namespace {

class BuildingDialog : public InputDialogTest {
protected:
    FBuildingGeometricsDialog* General(FBuildingDialog& dialog) {
        return dynamic_cast<FBuildingGeometricsDialog*>(dialog.CurrentPage());
    }
    static std::string Header(FBuildingDialog& dialog, int column) {
        // SS_HEADER in place of a row number asks for the column's title.
        return dialog.Grid()->SSGetData(column, spread::SS_HEADER);
    }
    // A run with one building row "Row A" of three points (7 at 100, 200, 10.5 ft first).
    FGVSDocument* RunWithBuilding(const std::string& name, int units, int resultsState = 0) {
        return MakeRun(name, units, resultsState, [](FGVSDocument& run) {
            FBuilding* building = StoreBuilding(run, "Row A", {{7, 100, 200, 10.5f}, {8, 150, 200, 11}, {9, 200, 250, 12}}, 20.0f);
            // Gives up the reference StoreBuilding returned; the building is in the run's database
            // by then, and the dialog gets it from there.
            building->Forget();
        });
    }
};

TEST_F(BuildingDialog, AnEmptyRunShowsANewBuildingRowAssignedButNotStored) {
    FGVSDocument* run = MakeRun("empty", 0);
    ASSERT_NE(run, nullptr);
    // Made before the dialog, so that it is there for the notifications that Apply sends.
    auto* recorder = new RecordingView(*run);
    FBuildingDialog* dialog = Open<FBuildingDialog>(*run);
    FBuilding* building = dialog->Current();
    ASSERT_NE(building, nullptr);
    EXPECT_STREQ(building->theName.StrGet(), "Building1");
    EXPECT_TRUE(IsInDatabase(building)) << "assigned to the run at once";
    // The new building belongs to the run's database from the start, but the extent counts stored
    // objects, so it is still empty until Apply.
    EXPECT_EQ(Count<FBuildingAllSet>(*run), 0) << "stored only by Apply";
    FBuildingGeometricsDialog* general = General(*dialog);
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->PercentageEdit()->GetText(), "20");
    EXPECT_EQ(general->HeightEdit()->GetText(), "0.00");
    EXPECT_EQ(general->HeightLabel()->GetText(), "Avg. Height (ft):");
    EXPECT_EQ(general->NameCombo()->GetText(), "Building1");
    EXPECT_FALSE(dialog->ApplyButton()->IsWindowEnabled());
    EXPECT_FALSE(dialog->IsEditing()) << "filling the page is not a change";
    // The qualified call takes TDocument's own title even if the run's class overrides GetTitle.
    EXPECT_EQ(dialog->GetWindow()->GetCaption(), "Building Row Input : " + run->uiframe::TDocument::GetTitle());

    // A change enables Apply; Apply stores the new row and tells the others it changed (25), not
    // that one was added (23).
    Retype(*general->HeightEdit(), "12.5");
    EXPECT_TRUE(dialog->IsEditing());
    EXPECT_TRUE(dialog->ApplyButton()->IsWindowEnabled());
    EXPECT_EQ(dialog->SavedLevel(), 2) << "a transaction nested in the run's editing transaction";
    uiframe::testing::ClickId(*dialog, CM_INPUT_APPLY);
    EXPECT_FALSE(dialog->IsEditing());
    // The level is -1 again when no edit is under way: Apply has finished the nested transaction
    // that the first change began.
    EXPECT_EQ(dialog->SavedLevel(), -1);
    EXPECT_EQ(Count<FBuildingAllSet>(*run), 1);
    EXPECT_EQ(recorder->Count(vnObjectModified), 1);
    EXPECT_EQ(recorder->Count(vnObjectAdded), 0);
    ASSERT_FALSE(recorder->entries.empty());
    EXPECT_EQ(recorder->entries.back().kind, 3);
    // Apply stores the object the dialog has shown all along and not a copy, so pointers to it
    // taken before Apply still match.
    EXPECT_TRUE(recorder->entries.back().object == building);
    EXPECT_FLOAT_EQ(building->theAverageHeight.Value(), 12.5f);
    EXPECT_TRUE(dbErrors.Entries().empty());
}

TEST_F(BuildingDialog, RowTextsAndTitlesFollowTheRunsUnits) {
    struct Case {
        int units;
        const char* row;
        const char* x;
        const char* z;
        const char* label;
    };
    // The points are stored in feet in both cases. In metres 100 becomes 100 x 0.3048 = 30.48 and
    // 10.5 becomes 3.2004; 200 gives 60.96, which single precision prints as 60.959999. Fields are
    // parted by tabs and the row ends with a carriage return.
    const Case cases[] = {
        {0, "7\t100.000000\t200.000000\t10.500000\r", "X (ft)", "Z(ground) (ft)", "Avg. Height (ft):"},
        {1, "7\t30.480000\t60.959999\t3.200400\r", "X (m)", "Z(ground) (m)", "Avg. Height (m):"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        FGVSDocument* run = RunWithBuilding("units" + std::to_string(c.units), c.units);
        ASSERT_NE(run, nullptr);
        FBuildingDialog* dialog = Open<FBuildingDialog>(*run);
        ASSERT_NE(dialog->Current(), nullptr);
        EXPECT_STREQ(dialog->Current()->theName.StrGet(), "Row A");
        OdObject* first = nullptr;
        ASSERT_GE(dialog->Current()->thePoints.Get(first, 0, OdSTART), 0);
        EXPECT_EQ(dialog->GetRowText(first, 1), c.row);
        // Pairs with the Get above; the row text has been taken by then.
        dialog->Current()->thePoints.Unget(first);
        EXPECT_EQ(Header(*dialog, 1), "Pnt. #");
        EXPECT_EQ(Header(*dialog, 2), c.x);
        EXPECT_EQ(Header(*dialog, 4), c.z);
        EXPECT_EQ(General(*dialog)->HeightLabel()->GetText(), c.label);
        // The grid shows the row (one decimal) and locks the point number.
        st::ScrollToRow(*dialog->Grid(), 1);
        EXPECT_EQ(st::CellText(*dialog->Grid(), 1, 1), "7");
        EXPECT_FALSE(st::TypeIntoCell(*dialog->Grid(), 1, 1, "9")) << "the point number cannot be edited";
        EXPECT_TRUE(dialog->Grid()->SSGetLock(1, 1));
        EXPECT_EQ(st::CellTextColor(*dialog->Grid(), 1, 1), uiframe::TColor::Gray);
        // The run is closed inside the loop, so each unit system is tried with only its own run
        // open.
        ASSERT_TRUE(run->Close());
        manager->CloseDoc(*run);
    }
}

TEST_F(BuildingDialog, AHeightTypedInMetresIsStoredInFeet) {
    FGVSDocument* run = RunWithBuilding("metric", 1);
    ASSERT_NE(run, nullptr);
    FBuildingDialog* dialog = Open<FBuildingDialog>(*run);
    Retype(*General(*dialog)->HeightEdit(), "1.50");
    ASSERT_TRUE(dialog->Apply(false));
    // The database holds feet whatever the run's units: 1.50 / 0.3048 = 4.92126. The edit further
    // down shows 1.50 again, as the value is turned back into metres for display.
    EXPECT_NEAR(dialog->Current()->theAverageHeight.Value(), 4.9212598f, 1e-5f);
    // Read back from the database by a fresh handle of the same run.
    FBuilding* stored = run->FindBuildingByName("Row A");
    ASSERT_NE(stored, nullptr);
    EXPECT_NEAR(stored->theAverageHeight.Value(), 4.9212598f, 1e-5f);
    // FindBuildingByName hands out a reference of its own, separate from the dialog's, and it is
    // given up here.
    stored->Forget();
    EXPECT_EQ(General(*dialog)->HeightEdit()->GetText(), "1.50");
}

TEST_F(BuildingDialog, ThePercentageAcceptsTwentyToEighty) {
    FGVSDocument* run = RunWithBuilding("percent", 0);
    ASSERT_NE(run, nullptr);
    FBuildingDialog* dialog = Open<FBuildingDialog>(*run);
    // The limits themselves pass and their neighbours fail. 65557 is 65536 + 21, so a number cut
    // to 16 bits before the check would read as 21 and be accepted.
    const std::pair<const char*, bool> cases[] = {{"20", true}, {"80", true}, {"19", false}, {"81", false},
                                                  {"65557", false}};
    for (auto [typed, accepted] : cases) {
        SCOPED_TRACE(typed);
        // An accepted value left the dialog on the Notes tab, so each case goes back to General
        // and fetches the page again before typing.
        dialog->ShowPage(kGeneralTab, false);
        FBuildingGeometricsDialog* general = General(*dialog);
        ASSERT_NE(general, nullptr);
        Retype(*general->PercentageEdit(), typed);
        const size_t boxes = script->MessageBoxes().size();
        // The check runs when the page is left, inside the click on the tab, so the answer to its
        // message is queued beforehand.
        if (!accepted) script->AnswerMessageBoxes({uiframe::IDOK});
        uiframe::testing::ClickTab(*dialog->Tabs(), kNotesTab);
        Pump();
        EXPECT_EQ(dialog->CurrentIndex(), accepted ? kNotesTab : kGeneralTab);
        EXPECT_EQ(script->MessageBoxes().size(), boxes + (accepted ? 0 : 1));
        if (accepted) {
            // Leaving the page has already moved the value into the building, without Apply.
            EXPECT_EQ(dialog->Current()->theBuildingPercentage, std::atoi(typed));
        } else {
            EXPECT_EQ(general->PercentageEdit()->GetText(), typed) << "the typed text stays";
            // Puts an acceptable value in place of the refused one, so that the next case does not
            // start on a page that cannot be left.
            Retype(*general->PercentageEdit(), "50");
        }
    }
    // The percentages were never applied; this ends the open edit before the test does.
    dialog->Discard();
}

TEST_F(BuildingDialog, TheNotesTabCollapsesTheGridAndGeneralGivesItBack) {
    FGVSDocument* run = RunWithBuilding("notes", 0);
    ASSERT_NE(run, nullptr);
    FBuildingDialog* dialog = Open<FBuildingDialog>(*run);
    QTableView* view = dialog->Grid()->View();
    uiframe::testing::ClickTab(*dialog->Tabs(), kNotesTab);
    Pump();
    ASSERT_NE(dynamic_cast<FBuildingNotesDialog*>(dialog->CurrentPage()), nullptr);
    for (int column = 1; column <= 4; ++column) EXPECT_EQ(dialog->Grid()->SSGetColWidth(column), 0.0) << column;
    EXPECT_EQ(dialog->Grid()->SSGetColWidth(0), 0.0) << "the row headers go too";
    EXPECT_FALSE(dialog->IsEditing()) << "showing the notes is not a change";
    Shot(*dialog, "building_notes");
    uiframe::testing::ClickTab(*dialog->Tabs(), kGeneralTab);
    Pump();
    // The widths of columns 1 to 4, in the grid's own units. They have to come back exactly,
    // whereas the row header, measured in pixels, is only checked for being visible again.
    const double widths[] = {8, 10, 10, 16};
    for (int column = 1; column <= 4; ++column) EXPECT_EQ(dialog->Grid()->SSGetColWidth(column), widths[column - 1]);
    EXPECT_GT(view->verticalHeader()->width(), 0);
}

TEST_F(BuildingDialog, TypingInTheNotesChangesWithoutTouchingResults) {
    FGVSDocument* run = RunWithBuilding("notes-only", 0, 2);
    ASSERT_NE(run, nullptr);
    auto* recorder = new RecordingView(*run);
    FBuildingDialog* dialog = Open<FBuildingDialog>(*run);
    uiframe::testing::ClickTab(*dialog->Tabs(), kNotesTab);
    Pump();
    auto* notes = dynamic_cast<FBuildingNotesDialog*>(dialog->CurrentPage());
    ASSERT_NE(notes, nullptr);
    // Empties the field without keystrokes, so the typed text is all that is in it when the notes
    // are compared.
    notes->Notes()->SetText("");
    uiframe::testing::Type(*notes->Notes(), "by the school");
    EXPECT_TRUE(dialog->IsEditing());
    // A change of the notes counts as an edit but not as one that affects results; Apply therefore
    // leaves the results state at 2 and sends no warning.
    EXPECT_TRUE(dialog->ResultsUntouched());
    ASSERT_TRUE(dialog->Apply(false));
    EXPECT_STREQ(dialog->Current()->theNotes.StrGet(), "by the school");
    FPreferences* preferences = run->GetRunPreferences();
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(preferences->theResultsState, 2) << "notes leave the results valid";
    preferences->Forget();
    EXPECT_EQ(recorder->Count(kNotifyResultsInvalid), 0);
    EXPECT_TRUE(script->MessageBoxes().empty());
}

TEST_F(BuildingDialog, AMovedPointInvalidatesTheResultsOnce) {
    FGVSDocument* run = RunWithBuilding("moved", 0, 2);
    ASSERT_NE(run, nullptr);
    auto* recorder = new RecordingView(*run);
    FBuildingDialog* dialog = Open<FBuildingDialog>(*run);
    st::ScrollToRow(*dialog->Grid(), 1);
    // The comma is a thousands separator: the text is read as 1250.5 and not refused or cut at the
    // comma.
    ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), 2, 1, "1,250.5"));
    Pump();
    EXPECT_EQ(st::CellTextColor(*dialog->Grid(), 2, 1), uiframe::TColor::LtRed);
    EXPECT_EQ(st::CellTextColor(*dialog->Grid(), 3, 1), uiframe::TColor::Black);
    EXPECT_TRUE(dialog->IsEditing());
    EXPECT_FALSE(dialog->ResultsUntouched());
    // Taken before Apply, which turns the marked cell black again.
    QImage picture = Shot(*dialog, "building_marked_cell");
    // The run was made with results, so this first change of geometry brings up one warning during
    // Apply.
    script->AnswerMessageBoxes({uiframe::IDOK});
    uiframe::testing::ClickId(*dialog, CM_INPUT_APPLY);
    Pump();
    // The first point moved; its y and z kept their stored floats.
    OdObject* first = nullptr;
    ASSERT_GE(dialog->Current()->thePoints.Get(first, 0, OdSTART), 0);
    auto* point = static_cast<FPoint*>(first);
    EXPECT_FLOAT_EQ(point->X().Value(), 1250.5f);
    EXPECT_FLOAT_EQ(point->Y().Value(), 200.0f);
    EXPECT_FLOAT_EQ(point->Z().Value(), 10.5f);
    dialog->Current()->thePoints.Unget(first);
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].text, ProgramString(kMsgGeometryChanged));
    EXPECT_EQ(recorder->Count(kNotifyResultsInvalid), 1);
    EXPECT_EQ(st::CellTextColor(*dialog->Grid(), 2, 1), uiframe::TColor::Black) << "Apply clears the marks";
    // A second geometric change warns no more: the results are invalid already.
    ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), 3, 1, "210"));
    ASSERT_TRUE(dialog->Apply(false));
    // Still the single box of the first Apply, and likewise a single notification: the warning
    // depends on the results having been valid before the change.
    EXPECT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(recorder->Count(kNotifyResultsInvalid), 1);
    EXPECT_FALSE(picture.isNull());
}

TEST_F(BuildingDialog, AMarkedCellIsDrawnLightRed) {
    FGVSDocument* run = RunWithBuilding("picture", 0);
    ASSERT_NE(run, nullptr);
    FBuildingDialog* dialog = Open<FBuildingDialog>(*run);
    st::ScrollToRow(*dialog->Grid(), 1);
    ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), 3, 2, "333"));
    Pump();
    QImage picture = Shot(*dialog, "building_red_cell");
    // The cell's rectangle in the dialog's picture holds light-red text pixels; its neighbour none.
    QTableView* view = dialog->Grid()->View();
    auto redPixels = [&](int column, int row) {
        // The grid counts rows and columns from 1, Qt's model from 0.
        QRect cell = view->visualRect(view->model()->index(row - 1, column - 1));
        // The cell's rectangle is relative to the viewport, but the picture shows the whole
        // dialog, so its corner is moved into the dialog's coordinates and the size kept. This
        // takes one pixel of the image for one of the widget.
        const QPoint origin = view->viewport()->mapTo(dialog->GetWidget(), cell.topLeft());
        cell.moveTopLeft(origin);
        int red = 0;
        // QRect's bottom and right still belong to the rectangle, hence the <= in both loops.
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                // The limits leave room for the softened edges of letters. A white background
                // (255, 255, 255) fails on green and blue, black text fails on red, so neither is
                // counted.
                red += c.red() > 180 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
            }
        return red;
    };
    // A few pixels are enough, which keeps the check free of the font in use; the cell to the left
    // in the same row must have none.
    EXPECT_GT(redPixels(3, 2), 3);
    EXPECT_EQ(redPixels(2, 2), 0);
    dialog->Discard();
}

}  // namespace
