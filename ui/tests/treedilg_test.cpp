// The tree zone and terrain line input dialogs on real runs: new objects with the program's
// defaults, the height field's range and characters, the Notes tab, the unit system, the name's
// length, and select notifications of other kinds.
#include "inputdlg_fixture.h"

#include <ui/dialogs/dialogbinding.h>
#include <ui/dialogs/elevdlg.h>
#include <ui/dialogs/treedilg.h>
#include <ui/viewtmpl.h>

#include <QComboBox>
#include <QLineEdit>

using namespace inputdlg_test;
namespace st = spread::testing;

namespace {

class TreeZoneDialog : public InputDialogTest {
protected:
    // The cast gives null while another page, such as Notes, is current, so the general tab must
    // be showing before the result is used.
    FTreeGeometricsDialog* General(FTreeDialog& dialog) {
        return dynamic_cast<FTreeGeometricsDialog*>(dialog.CurrentPage());
    }
};

// The run holds no tree zone, so what Current() returns here was made by the dialog itself: a
// numbered name, empty notes, no points and a height of 0.00.
TEST_F(TreeZoneDialog, ARunWithoutZonesOpensOnANewZoneWithTheDefaults) {
    FGVSDocument* run = MakeRun("trees", 0);
    ASSERT_NE(run, nullptr);
    FTreeDialog* dialog = Open<FTreeDialog>(*run);
    FTreeZone* zone = dialog->Current();
    ASSERT_NE(zone, nullptr);
    EXPECT_STREQ(zone->theName.StrGet(), "Tree Zone1");
    EXPECT_STREQ(zone->theNotes.StrGet(), "");
    EXPECT_EQ(zone->thePoints.GetNum(), 0u);
    EXPECT_EQ(General(*dialog)->HeightEdit()->GetText(), "0.00");
    EXPECT_EQ(General(*dialog)->HeightLabel()->GetText(), "Avg. Height (ft):");
    // A column's header is read as its SS_HEADER row, and the unit in brackets follows the run's
    // unit system.
    EXPECT_EQ(dialog->Grid()->SSGetData(4, spread::SS_HEADER), "Z(ground) (ft)");
    EXPECT_EQ(dialog->GetGridTitle(), "Tree Zone: <name>   ");
    Shot(*dialog, "tree_zone_general");
}

// One dialog serves all the cases, and two checks are at work. Refused characters are dropped
// while typing, but the range is checked when the page is left, so 1000000 stands in the field and
// still keeps the dialog on the general tab.
TEST_F(TreeZoneDialog, TheHeightFieldTakesZeroToNineHundredNinetyNineThousand) {
    FGVSDocument* run = MakeRun("heights", 0);
    ASSERT_NE(run, nullptr);
    FTreeDialog* dialog = Open<FTreeDialog>(*run);
    struct Case {
        const char* typed;
        const char* shown;  // what the field holds after typing (refused characters never get in)
        bool leaves;
    };
    // 999999 is the largest height taken and 1000000 the first whole number past it. "-5" loses
    // its minus and passes as 5, and "12.5ft" loses its letters and passes as 12.5.
    const Case cases[] = {{"1000000", "1000000", false}, {"999999", "999999", true}, {"-5", "5", true},
                          {"12.5ft", "12.5", true}, {"0", "0", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // An accepted value leaves the dialog on Notes, where General() would give null, so every
        // pass goes back first.
        dialog->ShowPage(kGeneralTab, false);
        FTreeGeometricsDialog* general = General(*dialog);
        ASSERT_NE(general, nullptr);
        Retype(*general->HeightEdit(), c.typed);
        EXPECT_EQ(general->HeightEdit()->GetText(), c.shown);
        // Clicking the tab with a refused value raises a message box, so the answer has to be
        // queued before the click.
        if (!c.leaves) script->AnswerMessageBoxes({uiframe::IDOK});
        uiframe::testing::ClickTab(*dialog->Tabs(), kNotesTab);
        Pump();
        EXPECT_EQ(dialog->CurrentIndex(), c.leaves ? kNotesTab : kGeneralTab);
        // Leaving the page moves the number into the zone, where it can be compared. After a
        // refusal a valid 1 replaces the rejected text, so that the next pass starts from a field
        // that can be left.
        if (c.leaves) EXPECT_FLOAT_EQ(dialog->Current()->theAverageHeight.Value(), std::strtof(c.shown, nullptr));
        else Retype(*general->HeightEdit(), "1");
    }
    // The heights reached the zone but were never applied, so the dialog still counts as editing.
    // Discard then drops them.
    EXPECT_TRUE(dialog->IsEditing());
    EXPECT_FALSE(dialog->ResultsUntouched()) << "the height is geometry";
    dialog->Discard();
}

// A stored zone is shown in metres while its values stay in feet. Its notes are then edited and
// applied, which must disturb neither the results state nor the height.
TEST_F(TreeZoneDialog, TheNotesTabCollapsesTheGridAndNotesAreNoGeometry) {
    FGVSDocument* run = MakeRun("tree-notes", 1, 2, [](FGVSDocument& r) {
        auto* zone = new FTreeZone();
        zone->theName = "Grove";
        zone->theAverageHeight = 32.808399f;  // 10 m
        EXPECT_GE(zone->Assign(r.GetBase()), 0);
        for (int i = 0; i < 3; ++i) {
            auto* point = new FNamedPoint();
            EXPECT_GE(point->Assign(r.GetBase()), 0);
            point->theNumber = static_cast<int16_t>(i + 1);
            // The points lie at X 0, 100 and 200 ft with Y 0, 50 and 0 ft.
            point->X() = 100.0f * static_cast<float>(i);
            point->Y() = 50.0f * static_cast<float>(i % 2);
            EXPECT_GE(zone->thePoints.Append(point, 1), 0);
            // The zone's list has the point by now, so the reference held here is given back.
            point->Forget();
        }
        // The store comes after the appends, so that the deep store takes the points along with
        // the zone.
        EXPECT_GE(zone->Store(OdDEEP), 0);
        zone->Forget();
    });
    ASSERT_NE(run, nullptr);
    FTreeDialog* dialog = Open<FTreeDialog>(*run);
    ASSERT_STREQ(dialog->Current()->theName.StrGet(), "Grove");
    // Metric: headers and the field in metres, the stored values in feet.
    EXPECT_EQ(dialog->Grid()->SSGetData(2, spread::SS_HEADER), "X (m)");
    EXPECT_EQ(General(*dialog)->HeightEdit()->GetText(), "10.00");
    // Row 2 is the second point: its X of 100 ft is 30.48 m, shown with one decimal as 30.5.
    st::ScrollToRow(*dialog->Grid(), 2);
    EXPECT_EQ(st::CellText(*dialog->Grid(), 2, 2), "30.5");
    uiframe::testing::ClickTab(*dialog->Tabs(), kNotesTab);
    Pump();
    // The grid stays in place on the Notes tab with columns 0 to 4 at width 0; going back to the
    // general tab widens them again.
    for (int column = 0; column <= 4; ++column) EXPECT_EQ(dialog->Grid()->SSGetColWidth(column), 0.0) << column;
    auto* notes = dynamic_cast<FTreeNotesDialog*>(dialog->CurrentPage());
    ASSERT_NE(notes, nullptr);
    EXPECT_FALSE(dialog->IsEditing());
    uiframe::testing::Type(*notes->Notes(), "oaks");
    EXPECT_TRUE(dialog->IsEditing());
    EXPECT_TRUE(dialog->ResultsUntouched());
    ASSERT_TRUE(dialog->Apply(false));
    FPreferences* preferences = run->GetRunPreferences();
    ASSERT_NE(preferences, nullptr);
    // The state reads 2 after Apply, the same number that MakeRun was given above.
    EXPECT_EQ(preferences->theResultsState, 2);
    preferences->Forget();
    EXPECT_FLOAT_EQ(dialog->Current()->theAverageHeight.Value(), 32.808399f) << "untouched height kept";
    Shot(*dialog, "tree_zone_notes");
    uiframe::testing::ClickTab(*dialog->Tabs(), kGeneralTab);
    Pump();
    EXPECT_EQ(dialog->Grid()->SSGetColWidth(4), 16.0);
}

// A select notice can carry an object of any kind. The dialog must follow a tree zone and ignore a
// building, whose pointer it could not use as a zone.
TEST_F(TreeZoneDialog, ASelectNotificationOfAnotherKindChangesNothing) {
    FGVSDocument* run = MakeRun("kinds", 0, 0, [](FGVSDocument& r) {
        StoreBuilding(r, "Row", {{1, 0, 0, 0}})->Forget();
        for (const char* name : {"First", "Second"}) {
            auto* zone = new FTreeZone();
            zone->theName = name;
            EXPECT_GE(zone->Assign(r.GetBase()), 0);
            EXPECT_GE(zone->Store(OdDEEP), 0);
            zone->Forget();
        }
    });
    ASSERT_NE(run, nullptr);
    auto* plan = new RecordingView(*run);
    FTreeDialog* dialog = Open<FTreeDialog>(*run);
    ASSERT_STREQ(dialog->Current()->theName.StrGet(), "First");
    FBuilding* row = run->FindBuildingByName("Row");
    ASSERT_NE(row, nullptr);
    NotifyObjectChange(plan, row, nullptr, vnSelect, 1, false);
    EXPECT_STREQ(dialog->Current()->theName.StrGet(), "First");
    // The finder hands out a reference, which is kept until the notice has been handled.
    row->Forget();
    FTreeZone* second = run->FindTreeZoneByName("Second");
    ASSERT_NE(second, nullptr);
    NotifyObjectChange(plan, second, nullptr, vnSelect, 1, false);
    EXPECT_STREQ(dialog->Current()->theName.StrGet(), "Second");
    second->Forget();
}

class TerrainLineDialog : public InputDialogTest {};

TEST_F(TerrainLineDialog, TheGeneralPageHoldsOnlyANameOfNineteenCharacters) {
    FGVSDocument* run = MakeRun("terrain", 0);
    ASSERT_NE(run, nullptr);
    FElevationLineDialog* dialog = Open<FElevationLineDialog>(*run);
    ASSERT_NE(dialog->Current(), nullptr);
    EXPECT_STREQ(dialog->Current()->theName.StrGet(), "Terrain Line1");
    const char* titles[] = {"Pnt. #", "X (ft)", "Y (ft)", "Z (ft)"};
    for (int column = 1; column <= 4; ++column)
        EXPECT_EQ(dialog->Grid()->SSGetData(column, spread::SS_HEADER), titles[column - 1]);
    EXPECT_EQ(dialog->Grid()->SSGetColWidth(4), 10.0);
    auto* general = dynamic_cast<FElevationLineGeometricsDialog*>(dialog->CurrentPage());
    ASSERT_NE(general, nullptr);
    int edits = 0;
    // The name's combo box does not add to this count, so zero means that the page has no further
    // edit field.
    for (uiframe::TWindow* child : general->Children()) edits += dynamic_cast<uiframe::TEdit*>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(edits, 0) << "no field but the name";
    // The length limit sits on the line edit inside the Qt combo box, so the framework's control
    // is unwrapped to reach it.
    auto* box = qobject_cast<QComboBox*>(general->NameCombo()->GetWidget());
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->lineEdit(), nullptr);
    EXPECT_EQ(box->lineEdit()->maxLength(), 19);
    Shot(*dialog, "terrain_line_general");
}

class DialogOpeners : public InputDialogTest {};

// Every opener is called twice on the same run, and the second call must return the pointer that
// the first one gave.
TEST_F(DialogOpeners, EachOpenerMakesItsDialogOnceAndFindsItAgain) {
    BindPointListDialogTemplates();
    FGVSDocument* run = MakeRun("openers", 0);
    ASSERT_NE(run, nullptr);
    struct Case {
        FInputDialog* (*open)(uiframe::TDocument*);
        const char* viewName;
    };
    const Case cases[] = {{&OpenBuildingDialogView, "Building Row Input"},
                          {&OpenElevationLineDialogView, "Terrain Line Input"},
                          {&OpenTreeZoneDialogView, "Tree Zone Input"},
                          {&OpenGroundZoneDialogView, "Ground Zone Input"},
                          {&OpenContourZoneDialogView, "Contour Zone Input"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewName);
        FInputDialog* first = c.open(run);
        ASSERT_NE(first, nullptr);
        EXPECT_STREQ(first->GetViewName(), c.viewName);
        EXPECT_EQ(&first->GetGVSDocument()->uiframe::TDocument::GetDocManager(), manager);
        EXPECT_EQ(c.open(run), first) << "one dialog of a kind per run";
        // The application's frame makes the window of a new view; this test's plain one does not.
        if (!first->IsWindow()) first->Create();
        // Pending events run first, so that the window and its current page are there to be
        // checked.
        Pump();
        EXPECT_TRUE(first->IsWindow());
        EXPECT_NE(first->CurrentPage(), nullptr);
    }
}

}  // namespace
