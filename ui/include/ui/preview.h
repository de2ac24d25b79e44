#pragma once
// The print preview (PreviewWindow): a modal frame over the main window's client area that shows
// one or two pages of the active MDI child's printout side by side, with a bar of page buttons:
// 24500 previous, 24501 next, 24502 one page, 24503 two pages (greyed for landscape pages), and
// the counter 24504 ("Page %d of %d", "Page %d - %d of %d"). The frame cannot be moved or
// resized; closing it (its system menu, Alt+F4) ends the application's modal loop.
#include <uiframe/frame.h>
#include <uiframe/gadgets.h>
#include <uiframe/printing.h>

#include <memory>
#include <string>

class APXPrintOut;

inline constexpr int kPreviewPreviousPage = 24500;
inline constexpr int kPreviewNextPage = 24501;
inline constexpr int kPreviewOnePage = 24502;
inline constexpr int kPreviewTwoPages = 24503;
inline constexpr int kPreviewPageCounter = 24504;
// The hit code of a press on a window's caption.
inline constexpr unsigned kHitCaption = 2;

class PreviewWindow : public uiframe::TDecoratedFrame {
public:
    // Made over parent's client area (one pixel beyond it on every side) with the page layout as
    // its client (owned from here on); opens a printer context on the printer's set-up and a
    // printout "Print Preview" of shownWindow (which sets the set-up's min-page and max-page).
    PreviewWindow(uiframe::TWindow* parent, uiframe::TPrinter* printer, uiframe::TWindow* shownWindow,
                  const std::string& title, uiframe::TLayoutWindow* pageLayout);
    ~PreviewWindow() override;

    // The first page (page 1), laid out for the page's orientation; Previous greyed.
    void SetupWindow() override;
    // Shown, active and with the focus, so that the page buttons' commands reach the frame.
    bool Create() override;

    void CmPreviousPage();
    void CmNextPage();
    void CmOnePage();
    void CmTwoPages();
    // Previous, Next and the counter after a page command.
    void UpdatePageBar();
    // Ends the application's modal loop with IDCANCEL.
    void EvClose() override;
    // A press on the caption (hit code 2) is ignored; other non-client presses do nothing here.
    void EvNCLButtonDown(unsigned hitTest, const uiframe::TPoint& point);
    // The frame stays where it was put: a move (a drag of its caption) is undone.
    void EvMove(const uiframe::TPoint& clientOrigin) override;

    uiframe::TControlBar& PageBar() const { return *pageBar; }
    uiframe::TPreviewPage* FirstPage() const { return firstPage; }
    uiframe::TPreviewPage* SecondPage() const { return secondPage; }
    uiframe::TLayoutWindow& PageLayout() const { return *pageLayout; }
    uiframe::TSize PageExtent() const { return *pageExtent; }
    APXPrintOut& Printout() const { return *printout; }
    // The counter's text.
    std::string PageCounterText() const;

    UI_RESPONSE_TABLE(PreviewWindow, TDecoratedFrame,
                      uiframe::EvCommand(kPreviewPreviousPage, &PreviewWindow::CmPreviousPage),
                      uiframe::EvCommand(kPreviewNextPage, &PreviewWindow::CmNextPage),
                      uiframe::EvCommand(kPreviewOnePage, &PreviewWindow::CmOnePage),
                      uiframe::EvCommand(kPreviewTwoPages, &PreviewWindow::CmTwoPages))

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    void SetButtonEnabled(int id, bool enabled);
    uiframe::TPrintDialog::TData& Setup() const;

    uiframe::TWindow* shownWindow;
    uiframe::TControlBar* pageBar;
    uiframe::TPreviewPage* firstPage = nullptr;
    uiframe::TPreviewPage* secondPage = nullptr;
    uiframe::TPrinter* printer;
    std::unique_ptr<uiframe::TPrintDC> printDC;
    std::unique_ptr<uiframe::TSize> pageExtent;
    std::unique_ptr<APXPrintOut> printout;
    uiframe::TLayoutWindow* pageLayout;
    uiframe::TRect placement;
    bool placed = false;
};

// The preview of child under mainFrame, run modally until it is closed (the caller sets and
// clears the application's printing flag).
void RunPrintPreview(uiframe::TWindow& mainFrame, uiframe::TPrinter& printer, uiframe::TWindow& child);
