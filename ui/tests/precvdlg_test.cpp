// The parallel-barrier analysis-location dialog on real runs: the design binding (view name, the
// question before a rebinding, a new location that gets its design), the point a location without
// one gets, the unit system of Horiz and Z, and an Apply that leaves the run as it was.
#include "inputdlg_fixture.h"

#include <ui/dialogs/precvdlg.h>

using namespace inputdlg_test;
namespace ut = uiframe::testing;

namespace {

class ParallelReceiverDialog : public InputDialogTest {
protected:
    // A stored design named name.
    static RVDesign* StoreDesign(FGVSDocument& run, const char* name) {
        auto* design = new RVDesign();
        design->theName = name;
        EXPECT_GE(design->Assign(run.GetBase()), 0);
        EXPECT_GE(design->Store(OdDEEP), 0);
        return design;
    }
    static FParallelReceiverGeometricsDialog* General(FParallelReceiverDialog& dialog) {
        return dynamic_cast<FParallelReceiverGeometricsDialog*>(dialog.CurrentPage());
    }
};

TEST_F(ParallelReceiverDialog, ANewLocationGetsTheDesignAPointAndStoresInFeet) {
    FGVSDocument* run = MakeRun("locations", 1);
    ASSERT_NE(run, nullptr);
    auto* recorder = new RecordingView(*run);
    RVDesign* design = StoreDesign(*run, "PB Design2");
    FParallelReceiverDialog* dialog = Open<FParallelReceiverDialog>(*run);
    RVReceiver* made = dialog->Current();
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->theDesign.IsAssigned()) << "made before the dialog knew its design";
    ASSERT_TRUE(dialog->SetDesign(design));
    EXPECT_STREQ(dialog->GetViewName(), "Parallel Analysis Location Input-PB Design2");
    EXPECT_TRUE(dialog->VnQueryViewName("Parallel Analysis Location Input"));
    ASSERT_EQ(dialog->Current(), made) << "a design without locations keeps the new one";
    EXPECT_TRUE(made->theDesign == design) << "the design is given to the new location";
    EXPECT_FALSE(dialog->Grid()->IsWindowVisible());

    // Showing the page gave the location its point at (0, 0).
    FParallelReceiverGeometricsDialog* general = General(*dialog);
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(made->thePoints.GetNum(), 1);
    EXPECT_EQ(general->HorizEdit()->GetText(), "0.00");
    EXPECT_EQ(general->HorizEdit()->UnitsLabel()->GetText(), "Horiz (m):");
    EXPECT_FALSE(general->SequenceEdit()->IsWindowEnabled());
    Retype(*general->HorizEdit(), "10");
    ASSERT_TRUE(dialog->IsEditing());
    ut::ClickId(*dialog, CM_INPUT_APPLY);
    EXPECT_FALSE(dialog->IsEditing());
    FPoint* point = nullptr;
    ASSERT_EQ(made->thePoints.Get(point, 0, OdSTART), 0);
    EXPECT_NEAR(point->X().Value(), 32.808f, 1e-3f);
    made->thePoints.Unget(point);
    dialog->Transfer(nullptr, uiframe::tdSetData);
    EXPECT_EQ(general->HorizEdit()->GetText(), "10.00");
    // A parallel-barrier edit leaves the run unmodified and tells the views with 25.
    EXPECT_FALSE(run->IsDirty());
    EXPECT_EQ(recorder->Count(vnObjectModified), 1);
    EXPECT_EQ(recorder->Count(vnRunModified), 0);
    for (const RecordingView::Entry& entry : recorder->entries) {
        if (entry.event == vnObjectModified) {
            EXPECT_EQ(entry.kind, 10);
        }
    }
    design->Forget();
    delete dialog;
    Pump();
    EXPECT_TRUE(dbErrors.Entries().empty());
}

TEST_F(ParallelReceiverDialog, CancelToTheQuestionKeepsTheDesignAndThePendingChange) {
    FGVSDocument* run = MakeRun("rebind", 0);
    ASSERT_NE(run, nullptr);
    RVDesign* first = StoreDesign(*run, "PB Design1");
    RVDesign* second = StoreDesign(*run, "PB Design2");
    FParallelReceiverDialog* dialog = Open<FParallelReceiverDialog>(*run);
    ASSERT_TRUE(dialog->SetDesign(first));
    Retype(*General(*dialog)->ZEdit(), "5");
    ASSERT_TRUE(dialog->IsEditing());
    script->AnswerMessageBoxes({uiframe::IDCANCEL});
    EXPECT_FALSE(dialog->SetDesign(second));
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_NE(script->MessageBoxes()[0].text.find("Do You Wish To Apply It?"), std::string::npos);
    EXPECT_STREQ(dialog->GetViewName(), "Parallel Analysis Location Input-PB Design1");
    EXPECT_TRUE(dialog->IsEditing());
    EXPECT_EQ(General(*dialog)->ZEdit()->GetText(), "5");
    // Yes applies the change first, then binds the other design.
    script->AnswerMessageBoxes({uiframe::IDYES});
    EXPECT_TRUE(dialog->SetDesign(second));
    EXPECT_STREQ(dialog->GetViewName(), "Parallel Analysis Location Input-PB Design2");
    EXPECT_FALSE(dialog->IsEditing());
    first->Forget();
    second->Forget();
    delete dialog;
    Pump();
}

}  // namespace
