// The parallel roadway dialog on real runs: a new roadway of a design without roadways, its five
// traffic rows once stored, the traffic page and columns of the run's method with its total, and an
// Apply that leaves the run as it was.
#include "inputdlg_fixture.h"

#include <ui/dialogs/psourdlg.h>

using namespace inputdlg_test;
namespace st = spread::testing;
namespace ut = uiframe::testing;

namespace {

// The fixture class adds nothing of its own; it gives the tests a suite name, and run building,
// dialog opening and the error record come from InputDialogTest.
class ParallelSourceDialog : public InputDialogTest {};

TEST_F(ParallelSourceDialog, ANewRoadwayShowsItsOwnTrafficInTheMethodsColumns) {
    // The entry type is stored while the run is being made, before the dialog opens, because the
    // Lden caption and the five column titles checked below are those of type 3.
    FGVSDocument* run = MakeRun("sources", 0, 0, [](FGVSDocument& run) {
        FPreferences* preferences = run.GetRunPreferences();
        preferences->theTrafficEntryType = 3;
        EXPECT_GE(preferences->Store(OdDEEP), 0);
        preferences->Forget();
    });
    ASSERT_NE(run, nullptr);
    // Made before the dialog, so the single vnObjectModified counted later covers opening the
    // dialog and SetDesign as well as Apply.
    auto* recorder = new RecordingView(*run);
    auto* design = new RVDesign();
    design->theName = "PB Design2";
    ASSERT_GE(design->Assign(run->GetBase()), 0);
    ASSERT_GE(design->Store(OdDEEP), 0);
    FParallelSourceDialog* dialog = Open<FParallelSourceDialog>(*run);
    // The design has no roadway yet, so the one Current returns next must have been made by the
    // dialog itself.
    ASSERT_TRUE(dialog->SetDesign(design));
    EXPECT_STREQ(dialog->GetViewName(), "Parallel Roadways Input-PB Design2");
    RVSource* source = dialog->Current();
    ASSERT_NE(source, nullptr);
    // rfind with position 0 finds a match at the start only, so the name must begin with "Source"
    // and whatever follows is left open.
    EXPECT_EQ(std::string(source->theName.StrGet()).rfind("Source", 0), 0u);
    EXPECT_TRUE(source->theDesign == design);
    EXPECT_FALSE(dialog->Grid()->IsWindowVisible());
    EXPECT_FALSE(dialog->TrafficGrid()->IsWindowVisible());
    auto* general = dynamic_cast<FParallelSourceGeometricsDialog*>(dialog->CurrentPage());
    ASSERT_NE(general, nullptr);
    EXPECT_FALSE(general->SequenceEdit()->IsWindowEnabled());
    Retype(*general->HorizEdit(), "25");
    ASSERT_TRUE(dialog->IsEditing());
    ut::ClickId(*dialog, CM_INPUT_APPLY);
    EXPECT_FALSE(run->IsDirty()) << "a parallel-barrier Apply leaves the run unmodified";
    EXPECT_EQ(recorder->Count(vnObjectModified), 1);

    ut::ClickTab(*dialog->Tabs(), kRoadwayTrafficTab);
    Pump();
    ASSERT_EQ(dialog->CurrentIndex(), kRoadwayTrafficTab);
    char caption[40] = {};
    dialog->GetTabCaption(kRoadwayTrafficTab, caption, sizeof caption);
    EXPECT_STREQ(caption, "Lden");
    std::vector<std::string> titles;
    // A hidden column has width 0. Scanning twelve columns, more than the five expected, makes an
    // extra visible one fail the comparison.
    for (int c = 1; c <= 12; ++c)
        if (dialog->TrafficGrid()->SSGetColWidth(c) > 0) titles.push_back(dialog->TrafficGrid()->SSGetData(c, spread::SS_HEADER));
    EXPECT_EQ(titles, (std::vector<std::string>{"Vehicle Type", "% Day", "% Evening", "% Night", "Speed (mph)"}));
    ASSERT_EQ(dialog->TrafficGrid()->SSVGetMax(), 5);
    st::ScrollToRow(*dialog->TrafficGrid(), 1);
    EXPECT_EQ(st::CellText(*dialog->TrafficGrid(), 1, 1), "Auto");
    EXPECT_EQ(st::CellText(*dialog->TrafficGrid(), 1, 5), "Motorcycle");
    auto* traffic = dynamic_cast<FParallelSourceTrafficChildTabDialog*>(dialog->CurrentPage());
    ASSERT_NE(traffic, nullptr);
    ASSERT_NE(traffic->TotalEdit(), nullptr);
    // The total takes 0..999,999.
    ASSERT_NE(traffic->TotalEdit()->GetValidator(), nullptr);
    // The two values sit on either side of the upper limit, so a limit that is off by one fails
    // one of them.
    EXPECT_FALSE(traffic->TotalEdit()->GetValidator()->IsValid("1000000"));
    EXPECT_TRUE(traffic->TotalEdit()->GetValidator()->IsValid("999999"));
    Retype(*traffic->TotalEdit(), "12000");
    ASSERT_TRUE(dialog->Apply(false));
    // The traffic choice is on loan: GiveBackTraffic returns it below, and own must not be read
    // after that.
    FTrafficChoice* own = dialog->SelectedTraffic();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->theLdenDailyTraffic, 12000);
    EXPECT_EQ(own->thePrivate, 1);
    FTrafficGridDialog::GiveBackTraffic(own);
    Shot(*dialog, "parallel-source-traffic");
    design->Forget();
    // Pump after the delete handles what is still queued, so the final error check covers closing
    // the dialog too.
    delete dialog;
    Pump();
    EXPECT_TRUE(dbErrors.Entries().empty());
}

}  // namespace
