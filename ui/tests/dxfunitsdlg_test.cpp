// The DXF Length Units dialog and the import's factors.
#include <ui/dxfunitsdlg.h>

#include <functional>

#include "barstest.h"

using namespace uiframe;

namespace {

// Runs the DXF units dialog under a script and checks what it writes back, then checks the static
// unit factors without any window. Run hands a test's action to the script, which calls it while
// the dialog is modal. The action selects rows and presses buttons, and after Run returns the test
// looks at the index that the dialog was given by pointer. Execute gives the same result however
// the dialog was closed, so that index is the only sign of what was chosen.
class DxfUnits : public BarsTest {
protected:
    // The callback has to be queued before Execute, which does not return until the dialog closes.
    // If the action leaves the dialog visible, as when an ASSERT returns from it early, CmCancel
    // closes it so that the test cannot hang.
    int Run(DxfUnitsDlg& dialog, std::function<void(DxfUnitsDlg&)> action) {
        script->OnNextModal([&dialog, action](TWindow*) {
            action(dialog);
            if (dialog.GetWidget() != nullptr && dialog.GetWidget()->isVisible()) dialog.CmCancel();
        });
        return dialog.Execute();
    }
};

TEST_F(DxfUnits, ShowsThePromptsAndTheSevenUnitsWithFeetSelected) {
    // 42 is no row of the list, so the 0 found at the end must have been written by OK.
    int32_t index = 42;
    DxfUnitsDlg dialog(nullptr, &index);
    const int result = Run(dialog, [this](DxfUnitsDlg& d) {
        EXPECT_EQ(d.PromptText(),
                  "Select the intended length units for coordinates and distances in this file from "
                  "the list below.");
        EXPECT_EQ(d.WarningText(),
                  "Length, coordinate and distance values will be converted from the selected units "
                  "to feet upon input.");
        ASSERT_EQ(d.UnitsList().GetCount(), 7);
        const char* names[] = {"Feet", "Inches", "Yards", "Miles", "Centimeters", "Meters", "Kilometers"};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(d.UnitsList().GetString(i), names[i]);
        EXPECT_EQ(d.UnitsList().GetSelIndex(), 0);
        Shot(d, "dxf_units");
        uiframe::testing::ClickId(d, IDOK);
    });
    EXPECT_EQ(result, 2) << "the dialog's own result is always 2";
    EXPECT_EQ(index, 0) << "OK without a change answers feet";
}

TEST_F(DxfUnits, OkWritesTheChosenIndex) {
    int32_t index = 0;
    DxfUnitsDlg dialog(nullptr, &index);
    Run(dialog, [](DxfUnitsDlg& d) {
        uiframe::testing::Select(d.UnitsList(), 5);
        uiframe::testing::ClickId(d, IDOK);
    });
    EXPECT_EQ(index, 5);
    EXPECT_EQ(CurrentAppCursor(), IDC_ARROW) << "the hourglass is gone";
}

TEST_F(DxfUnits, EscapeAndHelpLeaveTheIndex) {
    int32_t index = 3;
    DxfUnitsDlg dialog(nullptr, &index);
    const int result = Run(dialog, [](DxfUnitsDlg& d) {
        // Another row is selected first, so the unchanged 3 shows that a selection alone writes
        // nothing.
        uiframe::testing::Select(d.UnitsList(), 6);
        uiframe::testing::ClickId(d, 998);
        EXPECT_TRUE(d.GetWidget()->isVisible()) << "Help does nothing";
        uiframe::testing::PressKey(d, VK_ESCAPE);
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(index, 3);
    EXPECT_TRUE(script->HelpRequests().empty());
}

TEST(DxfUnitFactors, FactorsToFeet) {
    const double expected[] = {1.0, 1.0 / 12.0, 3.0, 5280.0, 0.03280839895, 3.280839895, 3280.839895};
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(DxfUnitsDlg::FactorToFeet(i), expected[i]) << i;
    // -1 and 7 lie just outside the rows 0 to 6. Such an index gives the factor 0.0, which would
    // turn any length multiplied by it into 0, so callers need a valid index.
    for (int other : {-1, 7, 1000}) {
        EXPECT_EQ(DxfUnitsDlg::FactorToFeet(other), 0.0) << other;
        EXPECT_STREQ(DxfUnitsDlg::UnitText(other), "");
    }
    EXPECT_STREQ(DxfUnitsDlg::UnitText(5), "Meters");
}

}  // namespace
