// The Show/Hide dialog: boxes enabled by the allowed filter, receivers against "Contour ", the
// column buttons, OK and Cancel, and help.
#include <ui/filterdlg.h>

#include <functional>

#include "barstest.h"

using namespace uiframe;

namespace {

// Control ids of the boxes used below.
constexpr int kReceiversBox = 223;
constexpr int kReceiverNamesBox = 206;
constexpr int kReceiverNumbersBox = 212;
constexpr int kContourBox = 237;
constexpr int kDxfBackgroundBox = 234;
constexpr int kBarrierNamesBox = 208;
constexpr int kDxfNamesBox = 235;

// Builds a filter from flag numbers, relying on a new filter having every other flag off. Flag
// numbers are not control ids: roadways are flag 1 but box 224.
FViewFilter Filter(std::initializer_list<int> flags) {
    FViewFilter filter;
    for (int flag : flags) filter.SetFlag(flag, true);
    return filter;
}

// What a plan view allows: the eight kinds, DXF objects, contour lines and the DXF background.
FViewFilter PlanAllowed() {
    return Filter({0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11});
}

// Holds the two filters that a dialog works on. A test sets working and allowed first, then calls
// Run, whose action clicks boxes while the dialog is up; afterwards working shows whether the
// clicks were stored. Each Run builds a new dialog, so a test can call it again after changing a
// filter.
class FilterDialog : public BarsTest {
protected:
    // Runs the dialog modally; while it runs, action gets it.
    int Run(std::function<void(FFilterDialog&)> action) {
        // The dialog gets the addresses of the fixture's filters, so OK writes straight into
        // working.
        FFilterDialog dialog(nullptr, &working, &allowed);
        // Capturing by reference is enough, because Execute returns before dialog and action go
        // out of scope. An action that leaves the dialog open ends in CmCancel, which keeps
        // working as it was.
        script->OnNextModal([&](TWindow*) {
            action(dialog);
            if (dialog.GetWidget() != nullptr && dialog.GetWidget()->isVisible()) dialog.CmCancel();
        });
        return dialog.Execute();
    }
    static bool Enabled(FFilterDialog& d, int id) { return d.BoxWithId(id)->IsWindowEnabled(); }
    static bool Checked(FFilterDialog& d, int id) { return d.BoxWithId(id)->GetCheck() == BF_CHECKED; }

    FViewFilter working;
    FViewFilter allowed = PlanAllowed();
};

TEST_F(FilterDialog, BoxesShowTheWorkingFilterAndOkWritesThemBack) {
    working = Filter({0, 2, 12, 23, 9});
    working.SetParallelDesign(true);  // an assignment leaves the view's own mode
    const int result = Run([this](FFilterDialog& d) {
        // Flag 9 has no box, so boxes after it sit one lower than their flags: flag 12 is box 11
        // and flag 23 is box 22.
        for (int i = 0; i < FFilterDialog::kFilterBoxCount; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(d.FilterBox(i)->GetCheck() == BF_CHECKED, i == 0 || i == 2 || i == 11 || i == 22);
        }
        Shot(d, "filter_dialog");
        uiframe::testing::ClickId(d, 224);  // roadways on
        uiframe::testing::ClickId(d, 200);  // barriers off
        uiframe::testing::ClickId(d, IDOK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(working.ShowRoadways());
    EXPECT_FALSE(working.ShowBarriers());
    EXPECT_TRUE(working.ShowReceivers());
    EXPECT_TRUE(working.Flag(12));
    EXPECT_TRUE(working.Flag(9)) << "the attitude flag is never touched";
    EXPECT_TRUE(working.IsParallelDesign()) << "nor the parallel flag";
}

TEST_F(FilterDialog, CancelLeavesTheFilterEvenAfterSetAll) {
    working = Filter({1});
    // A copy is needed, since the dialog holds a pointer to working itself.
    const FViewFilter before = working;
    const int result = Run([](FFilterDialog& d) {
        uiframe::testing::ClickId(d, 229);
        uiframe::testing::ClickId(d, 225);
        uiframe::testing::ClickId(d, 227);
        // Shows that the buttons did change the boxes, so the equal flags at the end are due to
        // Cancel.
        EXPECT_TRUE(Checked(d, 200));
        uiframe::testing::ClickId(d, IDCANCEL);
    });
    EXPECT_EQ(result, 2);
    for (int flag = 0; flag < FViewFilter::kFlagCount; ++flag) EXPECT_EQ(working.Flag(flag), before.Flag(flag)) << flag;
}

TEST_F(FilterDialog, TheAllowedFilterEnablesTheBoxesOfEachKind) {
    // A profile-like view kind: roadways and terrain lines only.
    allowed = Filter({1, 3, 12, 13, 14, 21, 22, 23});
    Run([](FFilterDialog& d) {
        for (int id : {224, 221, 207, 205, 213, 211}) EXPECT_TRUE(Enabled(d, id)) << id;
        for (int id : {200, 223, 222, 203, 201, 202, 233, 234, 237, 208, 206, 235, 214, 212, 236})
            EXPECT_FALSE(Enabled(d, id)) << id << ": names and numbers follow the object flags only";
    });
}

TEST_F(FilterDialog, AGreyDxfBackgroundKeepsItsFlagThroughOk) {
    // Flag 11 is not allowed but is set in working. OK must not take a disabled box for an
    // unchecked one, or the background would be lost just by opening the dialog and confirming it.
    allowed = Filter({0, 1, 2, 3, 4, 5, 6, 7, 8, 10});
    working = Filter({11});
    Run([](FFilterDialog& d) {
        EXPECT_FALSE(Enabled(d, kDxfBackgroundBox));
        EXPECT_TRUE(Checked(d, kDxfBackgroundBox)) << "grey, still showing the flag";
        uiframe::testing::ClickId(d, IDOK);
    });
    EXPECT_TRUE(working.ShowDXFBackground());
}

TEST_F(FilterDialog, ReceiversAndContourLinesExcludeEachOther) {
    struct Case {
        const char* name;
        FViewFilter working;
        bool contourEnabled;
        bool receiversEnabled;
    };
    // Set-up looks at the receivers flag alone, so checked receiver names do not grey Contour
    // here. A click on any of the three receiver boxes does look at them all, as the next test
    // shows.
    const Case cases[] = {
        {"receivers shown", Filter({2}), false, true},
        {"contour lines shown", Filter({10}), true, false},
        {"receiver names only: contour lines stay enabled at set-up", Filter({14}), true, true},
        {"neither", Filter({}), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        working = c.working;
        Run([&](FFilterDialog& d) {
            EXPECT_EQ(Enabled(d, kContourBox), c.contourEnabled);
            for (int id : {kReceiversBox, kReceiverNamesBox, kReceiverNumbersBox})
                EXPECT_EQ(Enabled(d, id), c.receiversEnabled) << id;
        });
    }
}

TEST_F(FilterDialog, ClicksMoveTheExclusion) {
    working = Filter({});
    Run([this](FFilterDialog& d) {
        uiframe::testing::ClickId(d, kContourBox);
        EXPECT_TRUE(Checked(d, kContourBox));
        for (int id : {kReceiversBox, kReceiverNamesBox, kReceiverNumbersBox}) EXPECT_FALSE(Enabled(d, id));
        Shot(d, "filter_dialog_contours");
        // The receiver boxes come back because the plan view's allowed filter includes receivers.
        uiframe::testing::ClickId(d, kContourBox);
        for (int id : {kReceiversBox, kReceiverNamesBox, kReceiverNumbersBox}) EXPECT_TRUE(Enabled(d, id));

        uiframe::testing::ClickId(d, kReceiverNumbersBox);
        EXPECT_FALSE(Enabled(d, kContourBox)) << "a checked receiver box greys Contour";
        // Names is checked before numbers is unchecked, so one receiver box stays on throughout
        // and Contour must not be released in between.
        uiframe::testing::ClickId(d, kReceiverNamesBox);
        uiframe::testing::ClickId(d, kReceiverNumbersBox);
        EXPECT_FALSE(Enabled(d, kContourBox)) << "the names box is still checked";
        uiframe::testing::ClickId(d, kReceiverNamesBox);
        EXPECT_TRUE(Enabled(d, kContourBox)) << "none checked: enabled again";
    });
}

TEST_F(FilterDialog, UncheckingContourEnablesReceiversOnlyWhereAllowed) {
    // Receivers are not allowed here, so unchecking Contour has to return their boxes to the
    // allowed state and not simply enable them.
    allowed = Filter({0, 1, 10});
    working = Filter({10});
    Run([](FFilterDialog& d) {
        uiframe::testing::ClickId(d, kContourBox);
        EXPECT_FALSE(Checked(d, kContourBox));
        for (int id : {kReceiversBox, kReceiverNamesBox, kReceiverNumbersBox}) EXPECT_FALSE(Enabled(d, id));
    });
}

TEST_F(FilterDialog, SetAllObjectsChecksReceiversOrContourLines) {
    working = Filter({});
    Run([](FFilterDialog& d) {
        // 229 checks the whole objects column and 230 clears it. Receivers and Contour cannot both
        // be on, so 229 takes receivers unless Contour is already checked.
        uiframe::testing::ClickId(d, 229);
        for (int id : {200, 224, 223, 221, 222, 203, 201, 202, 233, 234}) EXPECT_TRUE(Checked(d, id)) << id;
        EXPECT_FALSE(Checked(d, kContourBox)) << "receivers were checked";
        EXPECT_FALSE(Checked(d, 229));
        EXPECT_FALSE(Checked(d, 230)) << "the column's buttons end up";
        // This differs from a click on the receivers box, which would grey Contour.
        EXPECT_TRUE(Enabled(d, kContourBox)) << "the objects buttons leave the enabled states";
        uiframe::testing::ClickId(d, 230);
        for (int id : {200, 224, 223, 221, 222, 203, 201, 202, 233, 234, kContourBox})
            EXPECT_FALSE(Checked(d, id)) << id;
    });
    // With Contour already on, the same button must leave receivers off and still check the other
    // objects.
    working = Filter({10});
    Run([](FFilterDialog& d) {
        uiframe::testing::ClickId(d, 229);
        EXPECT_FALSE(Checked(d, kReceiversBox)) << "Contour is checked";
        EXPECT_TRUE(Checked(d, kContourBox));
        EXPECT_TRUE(Checked(d, 200));
    });
}

TEST_F(FilterDialog, SetAllTextSkipsTheReceiversUnderContourLines) {
    working = Filter({10});
    Run([](FFilterDialog& d) {
        // 225 and 226 set and clear the names column, 227 and 228 the numbers column.
        uiframe::testing::ClickId(d, 225);
        EXPECT_TRUE(Checked(d, kBarrierNamesBox));
        EXPECT_TRUE(Checked(d, kDxfNamesBox));
        EXPECT_FALSE(Checked(d, kReceiverNamesBox));
        EXPECT_FALSE(Checked(d, 225));
        // No receiver text was checked, so nothing greys Contour.
        EXPECT_TRUE(Enabled(d, kContourBox));
        uiframe::testing::ClickId(d, 227);
        EXPECT_TRUE(Checked(d, 214));
        EXPECT_FALSE(Checked(d, kReceiverNumbersBox));
        EXPECT_FALSE(Checked(d, 227));
    });
    working = Filter({});
    Run([](FFilterDialog& d) {
        uiframe::testing::ClickId(d, 225);
        EXPECT_TRUE(Checked(d, kReceiverNamesBox));
        EXPECT_FALSE(Enabled(d, kContourBox)) << "the receivers' names grey Contour";
        // Clearing the names also drops the receiver names, the only receiver box that was on, so
        // Contour is enabled again. Unlike the objects buttons, the text buttons do update that
        // state.
        uiframe::testing::ClickId(d, 226);
        for (int id : {208, 207, 206, 205, 204, 209, 219, 218, 235}) EXPECT_FALSE(Checked(d, id)) << id;
        EXPECT_TRUE(Enabled(d, kContourBox));
        EXPECT_FALSE(Checked(d, 226));
        uiframe::testing::ClickId(d, 227);
        uiframe::testing::ClickId(d, 228);
        for (int id : {214, 213, 212, 211, 210, 215, 217, 216, 236}) EXPECT_FALSE(Checked(d, id)) << id;
    });
}

TEST_F(FilterDialog, HelpOpensTheDialogsPageAndClosesItWithTheDialog) {
    Run([](FFilterDialog& d) {
        uiframe::testing::ClickId(d, kHelpButtonId);
        uiframe::testing::ClickId(d, IDOK);
    });
    // Read after Run, because the closing HELP_QUIT is sent only when the dialog goes away.
    const auto& help = script->HelpRequests();
    ASSERT_EQ(help.size(), 2u);
    EXPECT_EQ(help[0].file, "rkv.hlp");
    EXPECT_EQ(help[0].command, HELP_CONTEXT);
    EXPECT_EQ(help[0].data, 26800u);
    EXPECT_EQ(help[1].command, HELP_QUIT);
}

}  // namespace
