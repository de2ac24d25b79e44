// The ground zone and contour zone input dialogs on real runs: new zones with the program's
// defaults, the ground kinds and their flow resistivity, the page that cannot be left with an
// out-of-range value, stored zones shown as stored, the three-column grid that never touches z, the
// Notes tab, lengths in the run's units, and contour-zone changes that keep the run's results.
#include "inputdlg_fixture.h"

#include <ui/dialogs/contdlg.h>
#include <ui/dialogs/editconv.h>
#include <ui/dialogs/grndzdlg.h>

#include <cstring>

using namespace inputdlg_test;
namespace st = spread::testing;
namespace ut = uiframe::testing;

namespace {

// Stores a zone with the given points, each written as number, x, y and z. The zone is returned
// with a reference that the caller has to give back with Forget.
template <class Zone>
Zone* StoreZone(FGVSDocument& run, const char* name, const std::vector<std::array<float, 4>>& points) {
    auto* zone = new Zone();
    zone->theName = name;
    // The zone, and later each point, is assigned to the run's database before it is stored.
    EXPECT_GE(zone->Assign(run.GetBase()), 0);
    for (const auto& p : points) {
        // Contour zones take plain points and ground zones named ones. The choice follows from the
        // template argument, so a further kind of zone would get named points.
        FPoint* point = std::is_same_v<Zone, FContourZone> ? new FPoint() : new FNamedPoint();
        EXPECT_GE(point->Assign(run.GetBase()), 0);
        // The number travels as a float beside the coordinates and is cut back to a 16-bit
        // integer, so 7.0 becomes point 7.
        point->theNumber = static_cast<int16_t>(p[0]);
        point->X().Value() = p[1];
        point->Y().Value() = p[2];
        point->Z().Value() = p[3];
        EXPECT_GE(zone->thePoints.Append(point, 1), 0);
        // Gives back this function's own reference; the point goes on living in the zone's list.
        point->Forget();
    }
    EXPECT_GE(zone->Store(OdDEEP), 0);
    return zone;
}

class ZoneDialogs : public InputDialogTest {
protected:
    static std::string Header(FSpreadDialog& dialog, int column) { return dialog.Grid()->SSGetData(column, spread::SS_HEADER); }
    // Null while another tab, such as Notes, is the current page. A pointer from here belongs to
    // the page shown now, so ask again after changing tabs.
    FGroundZoneGeometricsDialog* General(FGroundZoneDialog& dialog) {
        return dynamic_cast<FGroundZoneGeometricsDialog*>(dialog.CurrentPage());
    }
    FContourZoneGeometricsDialog* General(FContourZoneDialog& dialog) {
        return dynamic_cast<FContourZoneGeometricsDialog*>(dialog.CurrentPage());
    }
    int ResultsState(FGVSDocument& run) {
        FPreferences* preferences = run.GetRunPreferences();
        // -99 marks a run without preferences, so that a missing object cannot be taken for the
        // state a test expects.
        int state = preferences != nullptr ? preferences->theResultsState : -99;
        // The reference is given back after the state has been copied out.
        if (preferences != nullptr) preferences->Forget();
        return state;
    }
};

TEST_F(ZoneDialogs, ANewGroundZoneShowsPavementWithItsResistivityDisabled) {
    FGVSDocument* run = MakeRun("ground-new", 0);
    ASSERT_NE(run, nullptr);
    FGroundZoneDialog* dialog = Open<FGroundZoneDialog>(*run);
    ASSERT_NE(dialog->Current(), nullptr);
    // rfind with start 0 can match at the very beginning alone, so this tests the prefix and
    // leaves open what follows it in the name.
    EXPECT_EQ(std::string(dialog->Current()->theName.StrGet()).rfind("Ground Zone", 0), 0u);
    FGroundZoneGeometricsDialog* general = General(*dialog);
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->TypeList()->GetSelIndex(), 0);
    EXPECT_EQ(general->TypeList()->GetCount(), kGroundTypeCount);
    EXPECT_EQ(general->ResistivityEdit()->GetText(), "20000");
    EXPECT_FALSE(general->ResistivityEdit()->IsWindowEnabled());
    EXPECT_EQ(dialog->Grid()->SSGetMaxCols(), 3);
    EXPECT_EQ(Header(*dialog, 1), "Pnt. #");
    EXPECT_EQ(Header(*dialog, 2), "X (ft)");
    EXPECT_EQ(Header(*dialog, 3), "Y (ft)");
    EXPECT_EQ(dialog->GetWindow()->GetCaption(), "Ground Zone Input : " + run->uiframe::TDocument::GetTitle());
    // Filling in the defaults must not count as an edit made by the user.
    EXPECT_FALSE(dialog->IsEditing());
    Shot(*dialog, "ground-zone-new");
}

TEST_F(ZoneDialogs, GroundKindsPutTheirResistivity) {
    FGVSDocument* run = MakeRun("ground-kinds", 0);
    ASSERT_NE(run, nullptr);
    FGroundZoneDialog* dialog = Open<FGroundZoneDialog>(*run);
    FGroundZoneGeometricsDialog* general = General(*dialog);
    ASSERT_NE(general, nullptr);
    // The first turn picks kind 0, which a new zone shows already. The selection is still expected
    // to count as an edit.
    for (int type = 0; type < kGroundTypeCount; ++type) {
        SCOPED_TRACE(GroundTypeNames[type]);
        ut::Select(*general->TypeList(), type);
        Pump();
        EXPECT_EQ(general->ResistivityEdit()->GetText(), std::to_string(GroundTypeFlowResistivity[type]));
        EXPECT_EQ(dialog->Current()->theFlowResistivity, GroundTypeFlowResistivity[type]);
        // The field opens for the custom kind alone; with the other kinds the value comes from the
        // table.
        EXPECT_EQ(general->ResistivityEdit()->IsWindowEnabled(), type == kCustomGroundType);
        EXPECT_TRUE(dialog->IsEditing());
    }
    // The loop compares the dialog with the same tables it is filled from, so a changed table
    // would go unseen. These two lines hold one row to fixed values.
    EXPECT_EQ(std::string(GroundTypeNames[4]), "Lawn");
    EXPECT_EQ(GroundTypeFlowResistivity[4], 300);
}

TEST_F(ZoneDialogs, CustomKeepsThePageUntilAValidResistivityIsTyped) {
    FGVSDocument* run = MakeRun("ground-custom", 0);
    ASSERT_NE(run, nullptr);
    FGroundZoneDialog* dialog = Open<FGroundZoneDialog>(*run);
    FGroundZoneGeometricsDialog* general = General(*dialog);
    ASSERT_NE(general, nullptr);
    ut::Select(*general->TypeList(), kCustomGroundType);
    Pump();
    EXPECT_EQ(general->ResistivityEdit()->GetText(), "0");
    EXPECT_TRUE(general->ResistivityEdit()->IsWindowEnabled());

    struct Case {
        const char* typed;
        bool leaves;
    };
    // 20 is accepted and 19, one below it, is refused, as are 30001 and an empty field. The
    // accepted value has to come last, because it leaves the General page on which the others are
    // typed.
    const Case cases[] = {{"", false}, {"19", false}, {"30001", false}, {"20", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Retype(*general->ResistivityEdit(), c.typed);
        // The answer is queued before the click, as the message box comes up while the click is
        // being handled.
        if (!c.leaves) script->AnswerMessageBoxes({uiframe::IDOK});
        const std::size_t boxes = script->MessageBoxes().size();
        ut::ClickTab(*dialog->Tabs(), kNotesTab);
        Pump();
        EXPECT_EQ(dialog->CurrentIndex(), c.leaves ? kNotesTab : kGeneralTab);
        // Each refusal adds exactly one message box to the count taken before the click, and the
        // accepted value adds none.
        EXPECT_EQ(script->MessageBoxes().size(), boxes + (c.leaves ? 0 : 1));
        if (!c.leaves) { EXPECT_EQ(general->ResistivityEdit()->GetText(), c.typed) << "the typed text stays"; }
    }
    // Back on General, the typed value is the zone's, kind 8, and Apply stores it.
    ut::ClickTab(*dialog->Tabs(), kGeneralTab);
    Pump();
    // Fetched again after the trip to Notes and back, so that the page now shown is the one used.
    general = General(*dialog);
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->TypeList()->GetSelIndex(), kCustomGroundType);
    Retype(*general->ResistivityEdit(), "250");
    ut::ClickId(*dialog, CM_INPUT_APPLY);
    EXPECT_EQ(dialog->Current()->theGroundType, kCustomGroundType);
    EXPECT_EQ(dialog->Current()->theFlowResistivity, 250);
    // The new zone is in the run's database once, and storing it has raised no database error.
    EXPECT_EQ(Count<FGroundZoneAllSet>(*run), 1);
    EXPECT_TRUE(dbErrors.Entries().empty());
}

TEST_F(ZoneDialogs, StoredGroundZonesShowWhatIsStored) {
    struct Case {
        int type;
        int32_t resistivity;
        int shownType;
        const char* shown;
        bool enabled;
    };
    const Case cases[] = {
        {8, 12345, 8, "12345", true},
        {3, 777, 3, "777", false},  // a resistivity that is not the kind's own stays until the kind changes
        {42, 900, -1, "900", false},  // a kind the list does not have: no entry, and it is kept
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.type);
        // The callback fills the run before the dialog is opened, so the dialog meets the zone as
        // stored data and not as a new one.
        FGVSDocument* run = MakeRun("ground-stored-" + std::to_string(index++), 0, 0, [&](FGVSDocument& r) {
            FGroundZone* zone = StoreZone<FGroundZone>(r, "Lawn A", {{1, 0, 0, 0}});
            zone->theGroundType = c.type;
            zone->theFlowResistivity = c.resistivity;
            // StoreZone has already stored the zone with its own defaults. It is stored again so
            // that the values under test reach the database.
            EXPECT_GE(zone->Store(OdDEEP), 0);
            zone->Forget();
        });
        ASSERT_NE(run, nullptr);
        FGroundZoneDialog* dialog = Open<FGroundZoneDialog>(*run);
        FGroundZoneGeometricsDialog* general = General(*dialog);
        ASSERT_NE(general, nullptr);
        EXPECT_EQ(general->TypeList()->GetSelIndex(), c.shownType);
        EXPECT_EQ(general->ResistivityEdit()->GetText(), c.shown);
        EXPECT_EQ(general->ResistivityEdit()->IsWindowEnabled(), c.enabled);
        // Copies the page back into the zone with nothing changed by the user. For kind 42 the
        // list has no selection, and that must not overwrite the kind or mark the zone as edited.
        dialog->TransferCurrentPage();
        EXPECT_EQ(dialog->Current()->theGroundType, c.type);
        EXPECT_FALSE(dialog->IsEditing());
        dialog->CloseWindow();
        Pump();
    }
}

TEST_F(ZoneDialogs, ZoneGridsShowThreeColumnsAndNeverTouchZ) {
    struct Case {
        const char* what;
        bool contour;
        int units;
        const char* row;
    };
    // Lengths are stored in feet and shown in the run's units with one decimal: 100 ft is 30.48 m
    // and shows as 30.5, and 200 ft is 60.96 m and shows as 61.0.
    const Case cases[] = {
        {"ground zone, english", false, 0, "7\t100.0\t200.0\r\n"},
        {"contour zone, metric", true, 1, "7\t30.5\t61.0\r\n"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FGVSDocument* run = MakeRun("zone-grid-" + std::to_string(index++), c.units, 0, [&](FGVSDocument& r) {
            if (c.contour)
                StoreZone<FContourZone>(r, "Zone A", {{7, 100, 200, 10.5f}, {8, 150, 200, 11}})->Forget();
            else
                StoreZone<FGroundZone>(r, "Zone A", {{7, 100, 200, 10.5f}, {8, 150, 200, 11}})->Forget();
        });
        ASSERT_NE(run, nullptr);
        // The two dialogs are different classes; their common base carries the grid and the point
        // access that the rest of the loop uses.
        FSegContDialog* dialog = c.contour ? static_cast<FSegContDialog*>(Open<FContourZoneDialog>(*run))
                                           : static_cast<FSegContDialog*>(Open<FGroundZoneDialog>(*run));
        spread::TSpread& grid = *dialog->Grid();
        EXPECT_EQ(grid.SSGetMaxCols(), 3);
        EXPECT_EQ(grid.SSClipOut(1, 1, 3, 1), c.row);
        EXPECT_EQ(Header(*dialog, 3), c.units ? "Y (m)" : "Y (ft)");
        // Column 2 is x, as column 1 holds the point number.
        ASSERT_TRUE(st::TypeIntoCell(grid, 2, 1, "55"));
        EXPECT_TRUE(dialog->IsEditing());
        ut::ClickId(*dialog, CM_INPUT_APPLY);
        OdObjectSmartPtr element;
        dialog->GetPointAt(1, element);
        auto* point = dynamic_cast<FPoint*>(element.Get());
        ASSERT_NE(point, nullptr);
        // The typed 55 is in the run's units, so it is read back through the same units. In the
        // metric run the stored figure is about 180.4 ft.
        EXPECT_FLOAT_EQ(point->X().GetValue(c.units), 55.0f);
        EXPECT_EQ(point->Z().Value(), 10.5f) << "z is neither shown nor changed";
        // Compared exactly, to catch a cell that is read back from its rounded text: the 61.0 m on
        // show would come back as about 200.13 ft.
        EXPECT_EQ(point->Y().Value(), 200.0f) << "an untouched cell keeps its coordinate";
        // The contour zone's row: number, x and y only.
        if (c.contour) { EXPECT_EQ(dialog->GetRowText(point, 1), "7\t55.000000\t60.959999\r"); }
        // The point is let go before the dialog that supplied it is closed.
        element.Release();
        dialog->CloseWindow();
        Pump();
    }
}

TEST_F(ZoneDialogs, TheNotesTabHidesEveryGridColumn) {
    FGVSDocument* run = MakeRun("notes-tab", 0, 0, [](FGVSDocument& r) {
        StoreZone<FGroundZone>(r, "Zone A", {{1, 0, 0, 0}})->Forget();
    });
    ASSERT_NE(run, nullptr);
    FGroundZoneDialog* dialog = Open<FGroundZoneDialog>(*run);
    ut::ClickTab(*dialog->Tabs(), kNotesTab);
    Pump();
    ASSERT_EQ(dialog->CurrentIndex(), kNotesTab);
    // Starts at column 0, so the row headers have to disappear as well as the three data columns.
    for (int c = 0; c <= 3; ++c) EXPECT_EQ(dialog->Grid()->SSGetColWidth(c), 0) << "column " << c;
    ut::ClickTab(*dialog->Tabs(), kGeneralTab);
    Pump();
    // The widths must come back when the tab changes back; the dialog is not opened again in
    // between.
    EXPECT_EQ(dialog->Grid()->SSGetColWidth(1), 8);
    EXPECT_EQ(dialog->Grid()->SSGetColWidth(3), 10);
}

TEST_F(ZoneDialogs, ANewContourZoneInEachUnitSystem) {
    struct Case {
        int units;
        const char* spacing;
        const char* height;
        const char* spacingLabel;
        const char* heightLabel;
    };
    // Both cases hold the same defaults of 200 ft and 5 ft. In metres these are 60.96 and 1.524,
    // and the second shows as 1.52 with two decimals. The tolerance is the same in both because it
    // carries no unit.
    const Case cases[] = {
        {0, "200.00", "5.00", "Minimum Grid Spacing (ft):", "Grid Height (ft):"},
        {1, "60.96", "1.52", "Minimum Grid Spacing (m):", "Grid Height (m):"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        FGVSDocument* run = MakeRun("contour-new-" + std::to_string(c.units), c.units);
        ASSERT_NE(run, nullptr);
        FContourZoneDialog* dialog = Open<FContourZoneDialog>(*run);
        FContourZoneGeometricsDialog* general = General(*dialog);
        ASSERT_NE(general, nullptr);
        EXPECT_EQ(std::string(dialog->Current()->theName.StrGet()).rfind("Contour Zone", 0), 0u);
        EXPECT_EQ(general->ToleranceEdit()->GetText(), "1");
        EXPECT_EQ(general->SpacingEdit()->GetText(), c.spacing);
        EXPECT_EQ(general->HeightEdit()->GetText(), c.height);
        EXPECT_EQ(general->SpacingEdit()->UnitsLabel()->GetText(), c.spacingLabel);
        EXPECT_EQ(general->HeightEdit()->UnitsLabel()->GetText(), c.heightLabel);
        EXPECT_EQ(general->NameCombo()->GetText(), dialog->Current()->theName.StrGet());
        EXPECT_FALSE(dialog->IsEditing());
        if (c.units == 1) Shot(*dialog, "contour-zone-metric");
        dialog->CloseWindow();
        Pump();
    }
}

TEST_F(ZoneDialogs, ContourZoneChangesKeepTheRunsResults) {
    struct Case {
        const char* what;
        std::function<void(FContourZoneDialog&)> change;
    };
    // One change of each kind the dialog offers: a field of the page, a cell of the grid, and the
    // zone's name.
    const Case cases[] = {
        {"tolerance", [](FContourZoneDialog& d) {
             Retype(*dynamic_cast<FContourZoneGeometricsDialog*>(d.CurrentPage())->ToleranceEdit(), "3");
         }},
        {"a point", [](FContourZoneDialog& d) { ASSERT_TRUE(st::TypeIntoCell(*d.Grid(), 2, 1, "12")); }},
        {"the name", [](FContourZoneDialog& d) {
             auto* page = dynamic_cast<FContourZoneGeometricsDialog*>(d.CurrentPage());
             page->NameCombo()->SetText("Renamed");
             // Setting the text is followed by the notification that an edit in the box sends,
             // which is what the dialog reacts to.
             page->NameCombo()->Notify(uiframe::CBN_EDITCHANGE);
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The run is made with a results state of 2, the value that must still be there after
        // Apply. A point is stored at row 1 for the case that types into the grid.
        FGVSDocument* run = MakeRun("contour-results-" + std::to_string(index++), 0, 2, [](FGVSDocument& r) {
            StoreZone<FContourZone>(r, "Zone A", {{1, 0, 0, 0}, {2, 10, 0, 0}})->Forget();
        });
        ASSERT_NE(run, nullptr);
        // Attached to the run before the dialog is opened, so it hears every notification that the
        // change and Apply send out.
        auto* recorder = new RecordingView(*run);
        FContourZoneDialog* dialog = Open<FContourZoneDialog>(*run);
        c.change(*dialog);
        Pump();
        EXPECT_TRUE(dialog->IsEditing());
        // Asked before Apply, while the edit is still pending: this is what the dialog has decided
        // about the results.
        EXPECT_TRUE(dialog->ResultsUntouched());
        ut::ClickId(*dialog, CM_INPUT_APPLY);
        EXPECT_FALSE(dialog->IsEditing());
        EXPECT_EQ(ResultsState(*run), 2) << "results stay valid";
        EXPECT_EQ(recorder->Count(kNotifyResultsInvalid), 0);
        // Other views are told once that the object has changed, and the check above makes sure
        // they are not told that the results are invalid.
        EXPECT_EQ(recorder->Count(vnObjectModified), 1);
        EXPECT_TRUE(script->MessageBoxes().empty()) << "no 25616";
        EXPECT_TRUE(dbErrors.Entries().empty());
        dialog->CloseWindow();
        Pump();
    }
}

}  // namespace
