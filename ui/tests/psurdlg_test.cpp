// The parallel-barrier surface dialog on real runs: a surface's NRC given to its new points, the
// columns of each page, and coordinates that are read back only when edited.
#include "inputdlg_fixture.h"

#include <ui/dialogs/psurdlg.h>

using namespace inputdlg_test;
namespace st = spread::testing;
namespace ut = uiframe::testing;

namespace {

class ParallelSurfaceDialog : public InputDialogTest {};

TEST_F(ParallelSurfaceDialog, NewPointsTakeTheSurfacesNrcAndUneditedCoordinatesStayExact) {
    FGVSDocument* run = MakeRun("surfaces", 0);
    ASSERT_NE(run, nullptr);
    auto* design = new RVDesign();
    design->theName = "PB Design1";
    ASSERT_GE(design->Assign(run->GetBase()), 0);
    ASSERT_GE(design->Store(OdDEEP), 0);
    FParallelSurfaceDialog* dialog = Open<FParallelSurfaceDialog>(*run);
    ASSERT_TRUE(dialog->SetDesign(design));
    EXPECT_STREQ(dialog->GetViewName(), "Parallel Cross Section Input-PB Design1");
    RVSurface* surface = dialog->Current();
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->theDesign == design);
    auto* general = dynamic_cast<FParallelSurfaceGeometricsDialog*>(dialog->CurrentPage());
    ASSERT_NE(general, nullptr);
    // The NRC is typed but not applied before the row is appended, so the new point has to get the
    // value still pending on the page.
    Retype(*general->NrcEdit(), "0.35");
    dialog->AppendRow();
    Pump();
    ASSERT_EQ(dialog->GetPointCount(), 1);
    st::ScrollToRow(*dialog->Grid(), 1);
    EXPECT_EQ(st::CellText(*dialog->Grid(), 4, 1), "0.35");
    // Column 1 is locked and gray: it can be read but not typed into.
    EXPECT_TRUE(dialog->Grid()->SSGetLock(1, 1));
    EXPECT_EQ(st::CellTextColor(*dialog->Grid(), 1, 1), uiframe::TColor::Gray);
    EXPECT_EQ(dialog->Grid()->SSGetData(2, spread::SS_HEADER), "Horiz (ft)");
    // Columns by page.
    for (int column = 1; column <= 5; ++column) EXPECT_EQ(dialog->Grid()->SSGetColWidth(column) > 0, column != 5);
    // The first page shows columns 1 to 4 and hides 5; this second page keeps only 1 and 5.
    ut::ClickTab(*dialog->Tabs(), 1);
    Pump();
    ASSERT_EQ(dialog->CurrentIndex(), 1);
    for (int column = 1; column <= 5; ++column)
        EXPECT_EQ(dialog->Grid()->SSGetColWidth(column) > 0, column == 1 || column == 5) << column;
    // Column 3, which is typed into below, has width only on the first page, so the test goes back
    // there.
    ut::ClickTab(*dialog->Tabs(), 0);
    Pump();

    // An x with more decimals than the grid shows stays as stored when only Z is edited.
    RVSurfacePoint* point = nullptr;
    ASSERT_EQ(surface->thePoints.Get(point, 0, OdSTART), 0);
    // theNRC is compared with 0.35f, not 0.35: widened to double, the float nearest 0.35 differs
    // from the double nearest 0.35.
    EXPECT_DOUBLE_EQ(point->theNRC, 0.35f);
    // The value is written to the point behind the dialog's back, so RefreshGrid has to reload the
    // grid before the edit. Reading the shown text back would lose the last digits.
    point->X().Value() = 12.345678f;
    ASSERT_GE(point->Store(OdDEEP), 0);
    surface->thePoints.Unget(point);
    dialog->RefreshGrid(nullptr, uiframe::tdSetData);
    st::ScrollToRow(*dialog->Grid(), 1);
    ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), 3, 1, "7.5"));
    Pump();
    ASSERT_TRUE(dialog->Apply(false));
    ASSERT_EQ(surface->thePoints.Get(point, 0, OdSTART), 0);
    EXPECT_FLOAT_EQ(point->X().Value(), 12.345678f);
    // The grid's third column, the Z of the cross section, is stored in the point's Y.
    EXPECT_FLOAT_EQ(point->Y().Value(), 7.5f);
    surface->thePoints.Unget(point);
    EXPECT_FALSE(run->IsDirty());
    design->Forget();
    delete dialog;
    Pump();
    EXPECT_TRUE(dbErrors.Entries().empty());
}

}  // namespace
