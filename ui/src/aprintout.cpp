// The printout of an MDI child's graphic view and the installation of view printing.
#include <ui/aprintout.h>

#include <ui/fobjview.h>
#include <ui/newprapp.h>
#include <ui/preview.h>
#include <ui/scaledlg.h>

#include <gdi/gdi.h>

#include <uiframe/frame.h>

#include <QWidget>

#include <cstdint>
#include <memory>

using namespace uiframe;

namespace {

// a x b / c rounded to the nearest, 0 for c == 0.
int MulDiv(int a, int b, int c) {
    if (c == 0) return 0;
    // The product is formed in 64 bits because two large int values would overflow 32.
    const int64_t product = static_cast<int64_t>(a) * b;
    // Integer division cuts towards zero, so the half carries the sign of the quotient: -5 x 1 / 2
    // becomes (-5 - 1) / 2 = -3, and 5 x 1 / 2 becomes 3.
    const int64_t half = (product < 0) != (c < 0) ? -(c / 2) : c / 2;
    return static_cast<int>((product + half) / c);
}

// The view is the client window of a frame. Null comes back for a null window, for one that is no
// frame, and for a frame with another kind of client.
FObjectView* ObjectViewOf(TWindow* window) {
    auto* frame = dynamic_cast<TFrameWindow*>(window);
    return frame != nullptr ? dynamic_cast<FObjectView*>(frame->GetClientWindow()) : nullptr;
}

// With these flags SetWindowPos changes the size alone and ignores the position it is given.
constexpr unsigned kResizeFlags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE;

}  // namespace

// The pages are laid out here because HasPage and GetDialogInfo depend on MaxPage. Without a view
// the range is 1 to 0, so HasPage refuses every page.
APXPrintOut::APXPrintOut(TPrinter* printer, const std::string& title, TWindow* printedWindow,
                         bool scale)
    : TPrintout(title),
      window(printedWindow),
      scale(scale),
      printer(printer),
      scaledMapMode(gdi::MM_ANISOTROPIC) {
    TPrintDialog::TData& setup = printer->GetSetup();
    setup.MinPage = 1;
    FObjectView* view = PrintedView();
    setup.MaxPage = view != nullptr ? view->LayoutPrintPages(setup.GetDevMode()) : 0;
}

// Ends what LayoutPrintPages began. The view is looked up again through the window, which must
// therefore still exist.
APXPrintOut::~APXPrintOut() {
    if (FObjectView* view = PrintedView()) view->EndPrint();
}

FObjectView* APXPrintOut::PrintedView() const { return ObjectViewOf(window); }

// Presets the whole document as the range to print, and reports no selection.
void APXPrintOut::GetDialogInfo(int& minPage, int& maxPage, int& selFromPage, int& selToPage) {
    TPrintDialog::TData& setup = printer->GetSetup();
    minPage = setup.MinPage;
    maxPage = setup.MaxPage;
    selFromPage = selToPage = 0;
    setup.FromPage = minPage;
    setup.ToPage = maxPage;
}

void APXPrintOut::BeginPrinting() {
    TRect r;
    PreparePage(r);
    RestorePage();
    TPrintout::BeginPrinting();
}

bool APXPrintOut::HasPage(int page) {
    const TPrintDialog::TData& setup = printer->GetSetup();
    return setup.MinPage <= page && page <= setup.MaxPage;
}

// Gives the window the size of the page and, when scaling, maps screen pixels to printer pixels.
// RestorePage must follow before the next call, since there is one set of saved values.
void APXPrintOut::PreparePage(TRect& r) {
    TDC* dc = GetDC();
    gdi::ScreenDevice screen;
    const int screenX = screen.caps(gdi::LOGPIXELSX), screenY = screen.caps(gdi::LOGPIXELSY);
    const int printerX = gdi::GetDeviceCaps(dc, gdi::LOGPIXELSX);
    const int printerY = gdi::GetDeviceCaps(dc, gdi::LOGPIXELSY);
    r = window->GetClientRect();
    savedWindowRect = window->GetWindowRect();
    // The difference between window and client area is added to the new size below, so that the
    // client area itself matches the page.
    const int borderX = savedWindowRect.Width() - r.Width();
    const int borderY = savedWindowRect.Height() - r.Height();
    if (scale && dc != nullptr) {
        r = window->GetClientRect();
        // The mode comes first because GDI ignores extents set under a fixed mapping mode such as
        // MM_TEXT.
        savedMapMode = gdi::SetMapMode(dc, scaledMapMode);
        const TSize page = GetPageSize();
        gdi::SetViewportExtEx(dc, page.cx, page.cy, &savedViewportExtent);
        // The page in screen pixels: a printer without a resolution counts as the screen's.
        r.right = r.left + MulDiv(page.cx, screenX, printerX > 0 ? printerX : screenX);
        r.bottom = r.top + MulDiv(page.cy, screenY, printerY > 0 ? printerY : screenY);
        // The same page now measures r in logical units and GetPageSize in device units. A page
        // 4800 wide at 600 dpi is 768 units on a 96 dpi screen, so one unit covers 6.25 printer
        // pixels.
        gdi::SetWindowExtEx(dc, r.Width(), r.Height(), &savedWindowExtent);
    }
    window->SetWindowPos(0, 0, r.Width() + borderX, r.Height() + borderY, kResizeFlags);
    // No repaint of the window on the screen while it has the page's size.
    if (QWidget* widget = window->GetWidget()) widget->setUpdatesEnabled(false);
}

// Undoes PreparePage. The extents go back before the mapping mode, while they can still be set.
void APXPrintOut::RestorePage() {
    window->SetWindowPos(0, 0, savedWindowRect.Width(), savedWindowRect.Height(), kResizeFlags);
    if (QWidget* widget = window->GetWidget()) widget->setUpdatesEnabled(true);
    TDC* dc = GetDC();
    if (scale && dc != nullptr) {
        gdi::SetWindowExtEx(dc, savedWindowExtent.cx, savedWindowExtent.cy, nullptr);
        gdi::SetViewportExtEx(dc, savedViewportExtent.cx, savedViewportExtent.cy, nullptr);
        gdi::SetMapMode(dc, savedMapMode);
    }
}

void APXPrintOut::PrintPage(int page, TRect& band, unsigned) {
    TDC* dc = GetDC();
    if (dc == nullptr) return;
    TRect r;
    PreparePage(r);
    // The band arrives in device units, but Paint draws in logical ones, so it is converted under
    // the mapping that PreparePage has just set.
    gdi::POINT corners[2] = {{band.left, band.top}, {band.right, band.bottom}};
    if (scale) {
        gdi::DPtoLP(dc, corners, 2);
        band = TRect(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    }
    TPrintDialog::TData& setup = printer->GetSetup();
    const int from = setup.FromPage, to = setup.ToPage;
    // Paint takes no page number, so the range is narrowed to this page while it runs. The chosen
    // range is put back afterwards.
    setup.FromPage = setup.ToPage = page;
    window->Paint(*dc, false, band);
    setup.FromPage = from;
    setup.ToPage = to;
    // The caller gets its band back in device units. This has to precede RestorePage, which
    // removes the mapping.
    if (scale) {
        corners[0] = {band.left, band.top};
        corners[1] = {band.right, band.bottom};
        gdi::LPtoDP(dc, corners, 2);
        band = TRect(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    }
    RestorePage();
}

// Hands the printing code a set of callbacks, so that it can print views through windows and
// frames without knowing FObjectView. Each callback that receives a view window checks its type
// first.
void InstallViewPrinting() {
    FViewPrinting printing;
    printing.makePrintout = [](TPrinter& printer, const std::string& title, TMDIChild& child) {
        return std::make_unique<APXPrintOut>(&printer, title, &child, true);
    };
    printing.printTitle = [](TWindow& viewWindow) -> std::string {
        auto* view = dynamic_cast<FObjectView*>(&viewWindow);
        return view != nullptr ? view->GetViewName() : std::string();
    };
    printing.printPage = [](TWindow& viewWindow, TDC& dc, bool erase, TRect& rect, int page) {
        auto* view = dynamic_cast<FObjectView*>(&viewWindow);
        // False tells the caller that the window is no object view and that nothing was drawn.
        if (view == nullptr) return false;
        view->PrintPreviewPage(dc, erase, rect, page);
        return true;
    };
    printing.runPreview = [](TWindow& mainFrame, TPrinter& printer, TMDIChild& child) {
        RunPrintPreview(mainFrame, printer, child);
    };
    SetViewPrinting(std::move(printing));
    InstallPrintScaleDialog();
}
