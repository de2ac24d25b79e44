#pragma once
// Printing of the graphic view that an MDI child window shows (APXPrintOut): the page range comes
// from the view's page layout when the printout is made; each page temporarily resizes the printed
// window to the printer page (in screen pixels), maps that area onto the whole page and lets the
// window paint exactly that page.
//
// InstallViewPrinting installs this printout, the preview frame (preview.h) and the print-scale
// dialog (scaledlg.h) into the application's print commands and the graphic views' command 297.
#include <uiframe/printing.h>

#include <string>

class FObjectView;

class APXPrintOut : public uiframe::TPrintout {
public:
    // printedWindow: the MDI child frame printed (its client window is the view). Sets the
    // printer set-up's min-page to 1 and max-page to the number of pages of the view's page
    // layout (0 when the client window is no graphic view). scale: each page is drawn with a
    // scaled device context, so that the page looks like the window enlarged to it.
    APXPrintOut(uiframe::TPrinter* printer, const std::string& title,
                uiframe::TWindow* printedWindow, bool scale = true);
    // Ends the view's printing (its zoom before the layout, its pages dropped).
    ~APXPrintOut() override;

    // min/max from the set-up, no selection; the set-up's from/to become min/max.
    void GetDialogInfo(int& minPage, int& maxPage, int& selFromPage, int& selToPage) override;
    // Page set-up and restore once, so the window and the context are left as they were.
    void BeginPrinting() override;
    bool HasPage(int page) override;
    // Page set-up, the window painted with from/to narrowed to page, page restore.
    void PrintPage(int page, uiframe::TRect& band, unsigned flags) override;

    // The graphic view the printed window shows; null for any other window.
    FObjectView* PrintedView() const;
    uiframe::TWindow* PrintedWindow() const { return window; }

protected:
    // Fills r with the printed window's client area at the printer page's size in screen pixels
    // (with scale) and resizes the window to it; the context maps r onto the page.
    void PreparePage(uiframe::TRect& r);
    // The window's size, redrawing and the context's mapping as they were before PreparePage.
    void RestorePage();

private:
    uiframe::TWindow* window;
    bool scale;
    uiframe::TPrinter* printer;
    int scaledMapMode;
    int savedMapMode = 0;
    gdi::SIZE savedViewportExtent{0, 0};
    gdi::SIZE savedWindowExtent{0, 0};
    uiframe::TRect savedWindowRect;
};

// Installs the view printing of the program (see above).
void InstallViewPrinting();
