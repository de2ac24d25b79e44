// The user-defined vehicle dialog on real runs: the four rows of a new run, an Apply without a
// change, a similar type applied and announced with 46 (which the roadway dialog's vehicle list
// follows), the row reading, and the commands that would change the set of elements.
#include "inputdlg_fixture.h"

#include <ui/dialogs/emisdlg.h>
#include <ui/dialogs/rodwydlg.h>
#include <ui/viewtmpl.h>

using namespace inputdlg_test;
namespace st = spread::testing;
namespace ut = uiframe::testing;

namespace {

// Opens the user-defined vehicle dialog on new runs and follows an edit from the grid to the
// stored element and to the views of the run. OpenOn makes the run's emission object and then
// opens the dialog. The tests type into grid cells, press Apply, and look at the element, at the
// number of notifications a RecordingView received, and at the vehicle list of an open roadway
// dialog. The last test needs no dialog: it parses and formats the tab-separated text of a single
// row.
class EmissionDialog : public InputDialogTest {
protected:
    // The dialog as the opener makes it: the run's emission object exists first.
    FEmissionDialog* OpenOn(FGVSDocument& run) {
        FEmission* emission = run.GetRunEmission();
        // EXPECT with a separate null test, since ASSERT macros compile only in functions
        // returning void. The pointer itself is not needed, so it is given back with Forget at
        // once.
        EXPECT_NE(emission, nullptr);
        if (emission != nullptr) emission->Forget();
        return Open<FEmissionDialog>(run);
    }
};

TEST_F(EmissionDialog, ANewRunShowsTheFourUserVehiclesAsUnknown) {
    FGVSDocument* run = MakeRun("vehicles", 0);
    ASSERT_NE(run, nullptr);
    FEmissionDialog* dialog = OpenOn(*run);
    ASSERT_NE(dialog->Current(), nullptr);
    // The qualified call takes the title from the base class even if the document's class
    // overrides GetTitle.
    EXPECT_EQ(dialog->GetWindow()->GetCaption(), "User-defined Vehicles : " + run->uiframe::TDocument::GetTitle());
    ASSERT_EQ(dialog->Grid()->SSVGetMax(), 4);
    st::ScrollToRow(*dialog->Grid(), 1);
    for (int row = 1; row <= 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(st::CellText(*dialog->Grid(), 1, row), "User" + std::to_string(row));
        EXPECT_EQ(st::CellText(*dialog->Grid(), 2, row), "Unknown");
        for (int column = 3; column <= 5; ++column) EXPECT_EQ(st::CellText(*dialog->Grid(), column, row), "0.0");
        EXPECT_EQ(st::CellTextColor(*dialog->Grid(), 1, row), uiframe::TColor::Gray);
    }
    EXPECT_FALSE(dialog->NewButton()->IsWindowEnabled());
    EXPECT_FALSE(dialog->DeleteButton()->IsWindowEnabled());
    auto* page = dynamic_cast<FEmissionNotesDialog*>(dialog->CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->NameCombo()->IsWindowVisible()) << "a run has one emission object";
    // The commands that would change the set of elements do nothing.
    st::SelectBlock(*dialog->Grid(), 1, 2, 1, 2);
    // The methods are called directly because the buttons are disabled: each must refuse by
    // itself, even with a row selected for DeleteRow to act on.
    dialog->InsertRow();
    dialog->AppendRow();
    dialog->DeleteRow();
    EXPECT_EQ(dialog->Current()->theElements.GetNum(), 4);
    EXPECT_FALSE(dialog->IsEditing());
    Shot(*dialog, "emission");
}

TEST_F(EmissionDialog, ApplyWithoutAChangeStoresNothingAndTellsNobody) {
    FGVSDocument* run = MakeRun("nochange", 0);
    ASSERT_NE(run, nullptr);
    FEmissionDialog* dialog = OpenOn(*run);
    // Attached after the dialog is open, so it counts only what Apply sends.
    auto* recorder = new RecordingView(*run);
    ASSERT_TRUE(dialog->Apply(false));
    // Apply is tried as a direct call and through its button, since both ways must leave the run
    // unmodified.
    ut::ClickId(*dialog, CM_INPUT_APPLY);
    EXPECT_EQ(recorder->Count(vnVehiclesChanged), 0);
    EXPECT_FALSE(run->IsDirty());
}

TEST_F(EmissionDialog, ASimilarTypeAppliedReachesTheRoadwayVehicleList) {
    FGVSDocument* run = MakeRun("similar", 0);
    ASSERT_NE(run, nullptr);
    FEmissionDialog* dialog = OpenOn(*run);
    FRoadwayDialog* roadways = Open<FRoadwayDialog>(*run);
    auto* recorder = new RecordingView(*run);
    // Reads the cell type anew on every call, so the same lambda shows the list before and after
    // the Apply.
    auto vehicleList = [&] { return roadways->TrafficGrid()->SSGetCellType(1, 1).items; };
    EXPECT_EQ(vehicleList().size(), 6u);
    st::ScrollToRow(*dialog->Grid(), 1);
    ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), 2, 1, "Auto"));
    ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), 4, 1, "71.5"));
    Pump();
    ASSERT_TRUE(dialog->IsEditing());
    ut::ClickId(*dialog, CM_INPUT_APPLY);
    EXPECT_FALSE(dialog->IsEditing());
    // Two cells were edited, but one Apply sends one notification.
    EXPECT_EQ(recorder->Count(vnVehiclesChanged), 1);
    // The list grows from six entries to seven: User1 joins it, placed before Unknown, once it has
    // a similar type.
    EXPECT_EQ(vehicleList(), (std::vector<std::string>{"Auto", "Medium Truck", "Heavy Truck", "Buses", "Motorcycle",
                                                       "User1", "Unknown"}));
    FEmissionElementStruct* first = nullptr;
    ASSERT_EQ(dialog->Current()->theElements.Get(first, 0, OdSTART), 0);
    // The element holds numbers, not names: 5 stands for User1 and 0 for Auto.
    EXPECT_EQ(first->theVehicleNumber, 5);
    EXPECT_EQ(first->theValues.theBaseType, 0);
    EXPECT_FLOAT_EQ(first->theValues.theReferenceLevel, 71.5f);
    // Gives back the element obtained with Get; first must not be used after this.
    dialog->Current()->theElements.Unget(first);
    // Closed while the run is open: the roadway it made and never stored goes with it.
    delete roadways;
    Pump();
    EXPECT_TRUE(dbErrors.Entries().empty());
}

TEST(EmissionRow, ReadsNamesAndKeepsFieldsTheRowDoesNotReach) {
    struct Case {
        const char* text;
        int vehicle, similar;
        float minimum, reference, slope;
    };
    // User1 to User4 are read as 5 to 8. "Truck" matches no vehicle name and becomes 9, the number
    // that "Unknown" gives too. A row may end early, with or without the carriage return:
    // "User4\tMotorcycle\t4\r" sets the minimum to 4 and leaves 8 and 9 in the two fields after
    // it.
    const Case cases[] = {
        {"User2\tBuses\t1.5\t70\t-2.25\r", 6, 3, 1.5f, 70.0f, -2.25f},
        {"Truck\tUnknown\t1\t2\t3\r", 9, 9, 1.0f, 2.0f, 3.0f},
        {"User3\tHeavy Truck\r", 7, 1, 7.0f, 8.0f, 9.0f},
        {"User4\tMotorcycle\t4\r", 8, 4, 4.0f, 8.0f, 9.0f},
        {"User1", 5, 1, 7.0f, 8.0f, 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FEmissionElementStruct element;
        // Each field starts with a value of its own, so one that the row does not reach can be
        // told from one that was written. No case expects vehicle 0, so the name must be read
        // every time.
        element.theVehicleNumber = 0;
        element.theValues.theBaseType = 1;
        element.theValues.theMinimumLevel = 7.0f;
        element.theValues.theReferenceLevel = 8.0f;
        element.theValues.theSlope = 9.0f;
        ParseEmissionRow(c.text, element);
        EXPECT_EQ(element.theVehicleNumber, c.vehicle);
        EXPECT_EQ(element.theValues.theBaseType, c.similar);
        EXPECT_FLOAT_EQ(element.theValues.theMinimumLevel, c.minimum);
        EXPECT_FLOAT_EQ(element.theValues.theReferenceLevel, c.reference);
        EXPECT_FLOAT_EQ(element.theValues.theSlope, c.slope);
    }
    FEmissionElementStruct element;
    element.theVehicleNumber = 5;
    element.theValues.theBaseType = 9;
    // The levels were never set here, so a new element has to start them at zero. The row text
    // carries six decimals, while the grid shows the same zeros as "0.0".
    EXPECT_EQ(FormatEmissionRow(element), "User1\tUnknown\t0.000000\t0.000000\t0.000000\r");
}

}  // namespace
