// Printing of an object view by pages: the layout of its zoom rectangle on the printer's paper,
// one page (zoom to the page, the view's paint, the plot sheet over it), the tick spacing of a
// page and the return to the screen zoom.
#include <ui/fobjview.h>

#include <ui/ftgdata.h>
#include <ui/shellservices.h>

#include <nobject/dictclasses.h>

#include <odcore/odobject.h>

#include <gdi/gdi.h>

namespace {

// The character height of the plot sheet's texts, in logical units of the page.
constexpr int kPlotSheetFontHeight = 11;

// Releases the run preferences the document handed out.
struct PreferencesHold {
    FPreferences* preferences;
    explicit PreferencesHold(FGVSDocument* run)
        : preferences(run != nullptr ? run->GetRunPreferences() : nullptr) {}
    ~PreferencesHold() {
        if (preferences != nullptr) preferences->Forget();
    }
    PreferencesHold(const PreferencesHold&) = delete;
    PreferencesHold& operator=(const PreferencesHold&) = delete;
};

void CopyCorner(FPoint& to, const FPoint& from) {
    to.X() = from.GetX();
    to.Y() = from.GetY();
    to.Z() = from.GetZ();
    to.theNumber = from.theNumber;
}

}  // namespace

int FObjectView::LayoutPrintPages(const uiframe::DEVMODE* mode) {
    CopyCorner(*savedPrintMinimum, *extentsMinimum);
    CopyCorner(*savedPrintMaximum, *extentsMaximum);
    PreferencesHold hold(GetRunDocument());
    const FPrintSettings settings = ReadPrintSettings(hold.preferences);
    return LayoutPageList(*extentsMinimum, *extentsMaximum, settings, mode, AsFWindow(this), pages);
}

void FObjectView::PrintPreviewPage(uiframe::TDC& dc, bool erase, uiframe::TRect& rect, int page) {
    if (drawingData == nullptr || pages == nullptr || page < 1 || page > pages->Count()) return;
    FPageLocator* locator = pages->At(page - 1);
    if (locator == nullptr) return;
    ZoomToWindow(locator->pageMinimum.get(), locator->pageMaximum.get());
    printing = true;
    FTGCADWindow::Paint(dc, erase, rect);
    printing = false;
    PreferencesHold hold(GetRunDocument());
    if (hold.preferences == nullptr) return;
    FPoint lowerLeft(0.0f, 0.0f, 0.0f, 0), upperRight(0.0f, 0.0f, 0.0f, 0);
    DeviceToWorld(static_cast<int16_t>(rect.left), static_cast<int16_t>(rect.bottom), &lowerLeft);
    DeviceToWorld(static_cast<int16_t>(rect.right), static_cast<int16_t>(rect.top), &upperRight);
    // The title block holds its rows only in a small font: a line of at most 14 units.
    gdi::LOGFONT small;
    small.lfHeight = -kPlotSheetFontHeight;
    gdi::HFONT font = gdi::CreateFontIndirect(small);
    gdi::HGDIOBJ previousFont = gdi::SelectObject(&dc, font);
    DrawPlotSheet(*drawingData, PlotSheetView(), dc, rect, lowerLeft, upperRight, hold.preferences,
                  *locator);
    gdi::SelectObject(&dc, previousFont);
    gdi::DeleteObject(font);
}

void FObjectView::EndPrint() {
    if (drawingData == nullptr) return;
    PreparePrintPage(*drawingData);
    CopyCorner(*extentsMinimum, *savedPrintMinimum);
    CopyCorner(*extentsMaximum, *savedPrintMaximum);
    const FPoint minimum(*savedPrintMinimum), maximum(*savedPrintMaximum);
    ZoomToWindow(&minimum, &maximum);
    pages.reset();
    Invalidate(true);
}

void FObjectView::ComputePrintScale(FPageLocator& locator, const FPoint& cornerA,
                                    const FPoint& cornerB, int units) {
    ComputeTickSpacing(locator, cornerA, cornerB, units);
}

double FObjectView::GetTwistAngle() const {
    return viewport != nullptr ? viewport->view_twist : 0.0;
}
