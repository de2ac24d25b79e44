// The print preview frame: one or two pages of the active MDI child's printout, a bar of page
// buttons and a page counter, run modally over the main window.
#include <ui/preview.h>

#include <ui/aprintout.h>

#include <uiframe/application.h>

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <QToolButton>
#include <QWidget>

#include <cstdio>

using namespace uiframe;

namespace {

// Layout units between the pages and the frame's edges, and between two pages.
constexpr int kPageMargin = 15;
constexpr int kPageGap = 30;
// The share of the page's height its width takes in portrait (a little narrower than the paper,
// so that the frame's edge shows beside it).
constexpr int kPortraitPercent = 95;
constexpr int kCounterChars = 15;
constexpr int kBarFontPoints = 10;
// The workspace grey behind the pages.
const QColor kWorkspace(171, 171, 171);

// The glyphs of the page buttons, drawn once into the application's bitmaps.
QImage PageGlyph(int id) {
    QImage image(16, 15, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    auto sheet = [&p](int x) {
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        // With a one pixel pen the outline takes 7 columns, so the two sheets at 0 and 8 cover
        // columns 0 to 6 and 8 to 14 with one clear column between them.
        p.drawRect(x, 1, 6, 12);
        p.drawLine(x + 2, 4, x + 4, 4);
        p.drawLine(x + 2, 7, x + 4, 7);
    };
    switch (id) {
    case kPreviewPreviousPage:
    case kPreviewNextPage: {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const bool left = id == kPreviewPreviousPage;
        QPolygon arrow;
        if (left)
            arrow << QPoint(3, 7) << QPoint(10, 1) << QPoint(10, 13);
        else
            arrow << QPoint(12, 7) << QPoint(5, 1) << QPoint(5, 13);
        p.drawPolygon(arrow);
        break;
    }
    case kPreviewOnePage:
        sheet(4);
        break;
    case kPreviewTwoPages:
        sheet(0);
        sheet(8);
        break;
    default:
        break;
    }
    return image;
}

// Fills in a glyph just where the application has no bitmap for the id, so a picture set earlier
// stays. Has to run before the buttons build their widgets, which load these bitmaps. Without an
// application there is nowhere to store them.
void RegisterPageGlyphs() {
    TApplication* app = TApplication::Current();
    if (app == nullptr) return;
    for (int id : {kPreviewPreviousPage, kPreviewNextPage, kPreviewOnePage, kPreviewTwoPages})
        if (app->LoadBitmap(id).isNull()) app->SetBitmap(id, PageGlyph(id));
}

// printf ignores surplus arguments, so a format with one or two numbers can leave the remaining
// ones at 0.
std::string Format(const char* format, int a, int b, int c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// A page button of the preview: its command goes straight to the preview frame, whichever
// window holds the focus (the command chain starts at the focus, which a new frame may not have
// been given yet).
class PreviewButton : public TButtonGadget {
public:
    // frame is held by reference and has to outlive the button; the id is both the command sent on
    // a click and the key of the bitmap.
    PreviewButton(TWindow& frame, int id, TType type, TState state)
        : TButtonGadget(id, id, type, true, state), frame(frame) {}

protected:
    // Lets the base class build the button, then replaces its disabled icon and its click handler.
    // A widget that is not a QToolButton is handed back unchanged.
    QWidget* MakeWidget(QWidget* parent) override {
        QWidget* widget = TButtonGadget::MakeWidget(parent);
        auto* button = qobject_cast<QToolButton*>(widget);
        if (button == nullptr) return widget;
        // A greyed face of its own when disabled, plainly lighter than the black glyph.
        if (TApplication* app = TApplication::Current()) {
            QImage grey = app->LoadBitmap(GetId()).convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < grey.height(); ++y)
                for (int x = 0; x < grey.width(); ++x) {
                    const QColor c = grey.pixelColor(x, y);
                    // Black has grey value 0 and becomes 150, white paper at 255 stays, and
                    // transparent pixels are passed over. Keeping the alpha leaves soft edges as
                    // they were.
                    if (c.alpha() > 0 && qGray(c.rgb()) < 128)
                        grey.setPixelColor(x, y, QColor(150, 150, 150, c.alpha()));
                }
            QIcon icon = button->icon();
            icon.addPixmap(QPixmap::fromImage(grey), QIcon::Disabled);
            button->setIcon(icon);
        }
        // Removes the connections made to the clicked signal so far, so that the base class does
        // not act on the click as well. It has to precede the connect below, which it would
        // otherwise undo.
        QObject::disconnect(button, &QToolButton::clicked, nullptr, nullptr);
        QObject::connect(button, &QToolButton::clicked, [this] {
            // The widget's own toggle is undone: the gadget keeps its state.
            SetButtonState(GetButtonType() == Exclusive ? Down : GetButtonState());
            if (GetEnabled()) frame.DispatchCommand(static_cast<uint32_t>(GetId()));
        });
        return widget;
    }

private:
    TWindow& frame;
};

}  // namespace

// printer is used at once and must not be null. Glyphs are registered before the buttons are
// inserted. Printout and printer context are built here, but the first page waits for SetupWindow.
PreviewWindow::PreviewWindow(TWindow* parent, TPrinter* printer, TWindow* shownWindow,
                             const std::string& title, TLayoutWindow* pageLayout)
    : TDecoratedFrame(parent, title, pageLayout),
      shownWindow(shownWindow),
      printer(printer),
      pageLayout(pageLayout) {
    RegisterPageGlyphs();
    const TPrintDialog::TData& setup = printer->GetSetup();
    printDC = std::make_unique<TPrintDC>(setup.GetDriverName(), setup.GetDeviceName(),
                                         setup.GetOutputName(), setup.GetDevMode());
    // The printable area in printer pixels; its proportions decide between landscape and portrait
    // in SetupWindow.
    pageExtent = std::make_unique<TSize>(printDC->caps(gdi::HORZRES), printDC->caps(gdi::VERTRES));
    printout = std::make_unique<APXPrintOut>(printer, "Print Preview", shownWindow, true);

    pageBar = new TControlBar(this, TGadgetWindow::Horizontal);
    TGadgetWindowFont font;
    font.pointSize = kBarFontPoints;
    pageBar->SetFont(font);
    pageBar->Insert(*new PreviewButton(*this, kPreviewPreviousPage, TButtonGadget::Command,
                                       TButtonGadget::Up));
    pageBar->Insert(*new PreviewButton(*this, kPreviewNextPage, TButtonGadget::Command,
                                       TButtonGadget::Up));
    pageBar->Insert(*new TSeparatorGadget(6));
    // Starts pressed because SetupWindow opens with a single page.
    pageBar->Insert(*new PreviewButton(*this, kPreviewOnePage, TButtonGadget::Exclusive,
                                       TButtonGadget::Down));
    pageBar->Insert(*new PreviewButton(*this, kPreviewTwoPages, TButtonGadget::Exclusive,
                                       TButtonGadget::Up));
    pageBar->Insert(*new TSeparatorGadget(12));
    pageBar->Insert(*new TTextGadget(kPreviewPageCounter, TGadget::Recessed, TTextGadget::Left,
                                     kCounterChars,
                                     Format("Page 1 of %d", printer->GetSetup().MaxPage, 0)));
    Insert(*pageBar, Top);

    // Over the parent's whole client area, one pixel beyond it on every side.
    if (parent != nullptr && parent->IsWindow()) {
        const TRect client = parent->GetClientRect();
        // For a client area of 800 by 600 at screen position (100, 50) this gives (99, 49) and a
        // size of 802 by 602.
        TPoint origin(-1, -1);
        parent->ClientToScreen(origin);
        Attr.X = origin.x;
        Attr.Y = origin.y;
        Attr.W = client.Width() + 2;
        Attr.H = client.Height() + 2;
    }
}

PreviewWindow::~PreviewWindow() {
    // The pages draw through the printout and the printer context: they go first.
    if (secondPage != nullptr) pageLayout->RemoveChildLayoutMetrics(*secondPage);
    // The second page's metrics refer to the first page, so they are taken out of the layout
    // first.
    if (firstPage != nullptr) pageLayout->RemoveChildLayoutMetrics(*firstPage);
    delete secondPage;
    delete firstPage;
    secondPage = firstPage = nullptr;
}

QWidget* PreviewWindow::CreateWidget(QWidget* parentWidget) {
    QWidget* widget = TDecoratedFrame::CreateWidget(parentWidget);
    // A popup with caption and system menu that can be neither resized, minimised nor maximised.
    widget->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The size is fixed here and the position remembered for EvMove, which holds the frame there
    // once placed is set.
    if (Attr.W > 0 && Attr.H > 0) {
        widget->setFixedSize(Attr.W, Attr.H);
        widget->move(Attr.X, Attr.Y);
        placement = TRect(Attr.X, Attr.Y, Attr.X + Attr.W, Attr.Y + Attr.H);
        placed = true;
    }
    return widget;
}

// Returns the printer's own data, not a copy: the page range changed by the preview's commands is
// written into it.
TPrintDialog::TData& PreviewWindow::Setup() const { return printer->GetSetup(); }

void PreviewWindow::SetupWindow() {
    TDecoratedFrame::SetupWindow();
    if (QWidget* layoutWidget = pageLayout->GetWidget()) {
        QPalette palette = layoutWidget->palette();
        palette.setColor(QPalette::Window, kWorkspace);
        palette.setColor(QPalette::Base, kWorkspace);
        layoutWidget->setPalette(palette);
        layoutWidget->setAutoFillBackground(true);
    }
    firstPage = new TPreviewPage(pageLayout, *printout, *printDC, *pageExtent, 1);
    firstPage->SetPageNumber(1);
    // FromPage and ToPage hold the state of the preview: equal with one page shown, one apart when
    // a second page shows its successor. The commands change them and UpdatePageBar reads them.
    Setup().FromPage = 1;
    Setup().ToPage = 1;

    TLayoutMetrics metrics;
    metrics.X.Set(lmLeft, lmRightOf, lmParent, lmLeft, kPageMargin);
    metrics.Y.Set(lmTop, lmBelow, lmParent, lmTop, kPageMargin);
    const TSize extent = *pageExtent;
    if (extent.cx > extent.cy) {
        // Landscape: the page fills the width; two pages are never shown side by side.
        metrics.Width.Set(lmRight, lmLeftOf, lmParent, lmRight, kPageMargin);
        metrics.Height.MyEdge = lmHeight;
        // Integer percent of the page's own width: a printable area of 3000 by 2000 gives 2000 *
        // 100 / 3000 = 66.
        metrics.Height.PercentOf(firstPage, lmWidth, extent.cy * 100 / extent.cx);
        SetButtonEnabled(kPreviewTwoPages, false);
    } else {
        metrics.Height.Set(lmBottom, lmAbove, lmParent, lmBottom, kPageMargin);
        metrics.Width.MyEdge = lmWidth;
        // For 2000 by 3000 this is 2000 * 95 / 3000 = 63 percent of the height. A square area also
        // takes this branch.
        metrics.Width.PercentOf(firstPage, lmHeight,
                                extent.cy > 0 ? extent.cx * kPortraitPercent / extent.cy : 0);
    }
    SetButtonEnabled(kPreviewPreviousPage, false);
    firstPage->Create();
    pageLayout->SetChildLayoutMetrics(*firstPage, metrics);
    pageLayout->Layout();
}

bool PreviewWindow::Create() {
    const bool made = TDecoratedFrame::Create();
    // Activation needs a created widget, so it follows the base call; it asks for the keyboard
    // focus as soon as the preview exists.
    if (QWidget* widget = GetWidget(); made && widget != nullptr) {
        widget->activateWindow();
        widget->setFocus();
    }
    return made;
}

void PreviewWindow::SetButtonEnabled(int id, bool enabled) {
    if (TGadget* gadget = pageBar->GadgetWithId(id)) gadget->SetEnabled(enabled);
}

std::string PreviewWindow::PageCounterText() const {
    const auto* counter = dynamic_cast<const TTextGadget*>(pageBar->GadgetWithId(kPreviewPageCounter));
    return counter != nullptr ? counter->GetText() : std::string();
}

// Works everything out from the setup, so the commands call it last, after changing the range, and
// also when they changed nothing.
void PreviewWindow::UpdatePageBar() {
    const TPrintDialog::TData& setup = Setup();
    SetButtonEnabled(kPreviewPreviousPage, setup.FromPage != 1);
    SetButtonEnabled(kPreviewNextPage, setup.ToPage != setup.MaxPage);
    std::string text;
    // A blank second page leaves the range equal, so the counter keeps the single form, "Page 1 of
    // 1", with two pages on view.
    if (secondPage == nullptr || setup.FromPage == setup.ToPage)
        text = Format("Page %d of %d", setup.FromPage, setup.MaxPage);
    else
        text = Format("Page %d - %d of %d", setup.FromPage, setup.ToPage, setup.MaxPage);
    if (auto* counter = dynamic_cast<TTextGadget*>(pageBar->GadgetWithId(kPreviewPageCounter)))
        counter->SetText(text);
}

void PreviewWindow::CmPreviousPage() {
    TPrintDialog::TData& setup = Setup();
    // Both numbers move together, one page at a time, so a pair 4 - 5 becomes 3 - 4. At the first
    // page nothing moves.
    if (setup.MinPage < setup.FromPage) {
        --setup.FromPage;
        --setup.ToPage;
        firstPage->SetPageNumber(setup.FromPage);
        if (secondPage != nullptr) secondPage->SetPageNumber(setup.ToPage);
    }
    UpdatePageBar();
}

void PreviewWindow::CmNextPage() {
    TPrintDialog::TData& setup = Setup();
    // Tests ToPage, so a pair stops once its right page is the last: 8 - 9 of 9 stays.
    if (setup.ToPage < setup.MaxPage) {
        ++setup.FromPage;
        ++setup.ToPage;
        firstPage->SetPageNumber(setup.FromPage);
        if (secondPage != nullptr) secondPage->SetPageNumber(setup.ToPage);
    }
    UpdatePageBar();
}

void PreviewWindow::CmOnePage() {
    if (secondPage != nullptr) {
        // The metrics go while the page still exists; then the pointer is cleared, which is how
        // the other methods tell one page from two.
        pageLayout->RemoveChildLayoutMetrics(*secondPage);
        delete secondPage;
        secondPage = nullptr;
        pageLayout->Layout();
        // Keeps the left page: a pair 4 - 5 becomes 4.
        Setup().ToPage = Setup().FromPage;
    }
    UpdatePageBar();
}

void PreviewWindow::CmTwoPages() {
    if (secondPage == nullptr) {
        secondPage = new TPreviewPage(pageLayout, *printout, *printDC, *pageExtent, 0);
        secondPage->Create();
        TLayoutMetrics metrics;
        metrics.X.Set(lmLeft, lmRightOf, firstPage, lmRight, kPageGap);
        // Top, width and bottom follow the first page, so the two keep the same size when the
        // layout is redone.
        metrics.Y.SameAs(firstPage, lmTop);
        metrics.Y.MyEdge = lmTop;
        metrics.Width.SameAs(firstPage, lmWidth);
        metrics.Width.MyEdge = lmWidth;
        metrics.Height.SameAs(firstPage, lmBottom);
        metrics.Height.MyEdge = lmBottom;
        pageLayout->SetChildLayoutMetrics(*secondPage, metrics);
        pageLayout->Layout();
        TPrintDialog::TData& setup = Setup();
        if (setup.FromPage == setup.MaxPage) {
            if (setup.FromPage < 2) {
                // A one-page printout: the second page shows a page it does not have (blank).
                secondPage->SetPageNumber(0);
            } else {
                // On the last page the pair steps back to stay within the printout: page 9 of 9
                // becomes 8 - 9.
                --setup.FromPage;
                setup.ToPage = setup.FromPage + 1;
                firstPage->SetPageNumber(setup.FromPage);
                secondPage->SetPageNumber(setup.ToPage);
            }
        } else {
            setup.ToPage = setup.FromPage + 1;
            secondPage->SetPageNumber(setup.ToPage);
        }
    }
    UpdatePageBar();
}

void PreviewWindow::EvClose() {
    // Ends the modal run and deletes nothing; RunPrintPreview destroys the frame after BeginModal
    // returns.
    if (TApplication* app = TApplication::Current()) app->EndModal(IDCANCEL);
}

void PreviewWindow::EvNCLButtonDown(unsigned hitTest, const TPoint&) {
    // The caption cannot be dragged; the frame has no other non-client part that acts on a press.
    if (hitTest == kHitCaption) return;
}

void PreviewWindow::EvMove(const TPoint&) {
    QWidget* widget = GetWidget();
    if (!placed || widget == nullptr) return;
    // The move back raises another move event, which finds the position equal and stops there.
    if (widget->x() != placement.left || widget->y() != placement.top)
        widget->move(placement.left, placement.top);
}

// Runs until EvClose ends the modal state, then takes the frame down. Printer and child stay with
// the caller, and the page range last shown remains in the printer's setup.
void RunPrintPreview(TWindow& mainFrame, TPrinter& printer, TWindow& child) {
    TApplication* app = TApplication::Current();
    if (app == nullptr) return;
    auto* preview = new PreviewWindow(&mainFrame, &printer, &child, "Print Preview",
                                      new TLayoutWindow(nullptr));
    preview->Create();
    app->BeginModal(preview);
    preview->Destroy();
    delete preview;
}
