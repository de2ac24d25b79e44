// Printers, printer contexts, printing a printout, the layout window and the preview page.
#include "uiframe/printing.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

#include "uiframe/application.h"

namespace uiframe {

namespace {

// Keeps a printer set-up, prints a printout page by page, arranges child windows by edge
// constraints and previews a page. TPrinter holds the set-up in data_; Setup() and Print() build a
// TPrintDC from it and let a dialog or the installed answerer change it. TPrintDC joins a QPrinter
// to a QPainter that is active between StartDoc() and EndDoc(). TPreviewPage runs the same
// printout through a context that reports the printer's capabilities but paints on an image.
// TLayoutWindow stands apart and recalculates its children's rectangles from stored constraints
// when it is resized.
std::function<bool(TPrintDialog::TData&, bool)>& printAnswerer()
{
    // Allocated once and not deleted, so it can still be used while static objects are being
    // destroyed.
    static auto* answerer = new std::function<bool(TPrintDialog::TData&, bool)>;
    return *answerer;
}

// The device mode of a printer's page layout.
DEVMODE devModeOf(const QPageLayout& layout)
{
    DEVMODE mode;
    QPageSize size = layout.pageSize();
    int id = size.windowsId();
    // 256 marks a size without a Windows paper number; layoutOf() then goes by the width and
    // length instead.
    mode.dmPaperSize = static_cast<short>(id > 0 ? id : 256);
    QSizeF mm = size.size(QPageSize::Millimeter);
    // Stored in tenths of a millimetre: A4, 210 by 297 mm, becomes 2100 by 2970.
    mode.dmPaperWidth = static_cast<short>(std::lround(mm.width() * 10));
    mode.dmPaperLength = static_cast<short>(std::lround(mm.height() * 10));
    mode.dmOrientation = layout.orientation() == QPageLayout::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    mode.dmScale = 100;
    mode.dmFields = DM_PAGELAYOUT;
    return mode;
}

QPageLayout layoutOf(const DEVMODE& mode)
{
    // The reverse of devModeOf(): numbers 1 to 255 name a standard paper, and others use the
    // stored measurements, so 2100 by 2970 gives 210 by 297 mm. An unknown number or an empty size
    // is not valid and ends as A4.
    QPageSize size = mode.dmPaperSize > 0 && mode.dmPaperSize < 256
                         ? QPageSize(QPageSize::id(mode.dmPaperSize))
                         : QPageSize(QSizeF(mode.dmPaperWidth / 10.0, mode.dmPaperLength / 10.0), QPageSize::Millimeter);
    if (!size.isValid())
        size = QPageSize(QPageSize::A4);
    return QPageLayout(size, mode.dmOrientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

// Fills the set-up's names and device mode from a printer.
void readPrinter(const QPrinter& printer, TPrintDialog::TData& data)
{
    data.DeviceName = printer.printerName().toStdString();
    data.DriverName = printer.outputFormat() == QPrinter::PdfFormat ? "PDF" : "CUPS";
    data.OutputName = printer.outputFileName().toStdString();
    data.DevMode = devModeOf(printer.pageLayout());
    // Has to follow the line above, which replaces the whole device mode.
    data.DevMode.dmCopies = static_cast<short>(printer.copyCount());
}

} // namespace

// An installed answerer takes the place of the Qt dialogs. It may edit the data directly, receives
// true from Setup() and false from Print(), and cancels by returning false. An empty function
// brings the dialogs back.
void SetPrintDialogAnswerer(std::function<bool(TPrintDialog::TData&, bool)> answerer)
{
    printAnswerer() = std::move(answerer);
}

// TPrintDC passes docPainter on to PainterDevice, so these parts must be constructed before that
// base.
TPrintDCParts::TPrintDCParts() : printer(std::make_unique<QPrinter>(QPrinter::HighResolution)), docPainter(std::make_unique<QPainter>()) {}

// Painting is ended here while the printer still exists, because an active QPainter must not
// outlive its device.
TPrintDCParts::~TPrintDCParts()
{
    if (docPainter && docPainter->isActive())
        docPainter->end();
}

TPrintDC::TPrintDC(const std::string&, const std::string& device, const std::string& output, const DEVMODE* devMode)
    : gdi::PainterDevice(TPrintDCParts::docPainter.get())
{
    configure(device, output, devMode);
}

TPrintDC::TPrintDC(const TPrintDialog::TData& data) : gdi::PainterDevice(TPrintDCParts::docPainter.get())
{
    configure(data.DeviceName, data.OutputName, &data.DevMode);
}

TPrintDC::~TPrintDC()
{
    EndDoc();
}

void TPrintDC::configure(const std::string& device, const std::string& output, const DEVMODE* devMode)
{
    // An output file, or no printer of that name on this machine: the pages go to a PDF file.
    bool known = !device.empty() && QPrinterInfo::printerInfo(QString::fromStdString(device)).isNull() == false;
    if (!output.empty() || !known) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(output));
    } else {
        printer->setPrinterName(QString::fromStdString(device));
    }
    if (devMode) {
        printer->setPageLayout(layoutOf(*devMode));
        // A mode with 0 copies still prints one.
        printer->setCopyCount(std::max<short>(1, devMode->dmCopies));
    } else {
        printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    }
    // Coordinates and the sizes from caps() then refer to the printable area rather than the whole
    // sheet.
    printer->setFullPage(false);
}

int TPrintDC::caps(int index) const
{
    switch (index) {
    case gdi::HORZRES: return printer->width();
    case gdi::VERTRES: return printer->height();
    case gdi::LOGPIXELSX: return printer->logicalDpiX();
    case gdi::LOGPIXELSY: return printer->logicalDpiY();
    default: return 0;
    }
}

// Refuses to start while a document is open. The title is set before begin(), which starts the
// print job.
bool TPrintDC::StartDoc(const std::string& title)
{
    if (docPainter->isActive())
        return false;
    printer->setDocName(QString::fromStdString(title));
    firstPage_ = true;
    return docPainter->begin(printer.get());
}

bool TPrintDC::StartPage()
{
    if (!docPainter->isActive())
        return false;
    // begin() has already opened the first page, so newPage() is skipped once: three pages take
    // two calls. Calling it for the first page would put a blank sheet in front.
    if (!firstPage_ && !printer->newPage())
        return false;
    firstPage_ = false;
    pageOpen_ = true;
    return true;
}

// The page break itself comes with the next StartPage(), so no empty page follows the last one.
bool TPrintDC::EndPage()
{
    pageOpen_ = false;
    return docPainter->isActive();
}

// Returns false when no document is open, which lets the destructor call it unconditionally.
bool TPrintDC::EndDoc()
{
    if (!docPainter || !docPainter->isActive())
        return false;
    return docPainter->end();
}

TPrinter::TPrinter()
{
    QPrinter printer(QPrinter::HighResolution);
    readPrinter(printer, data_);
}

TPrinter::~TPrinter() = default;

void TPrinter::SetPageLayout(bool landscape, int paperNumber)
{
    data_.DevMode.dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    // Converting to a layout and back fills in the measurements that belong to the paper number.
    // The orientation is read from the old mode before the whole mode is replaced.
    data_.DevMode = devModeOf(layoutOf(DEVMODE{data_.DevMode.dmOrientation, static_cast<short>(paperNumber)}));
}

bool TPrinter::Setup(TWindow* parent)
{
    if (printAnswerer())
        return printAnswerer()(data_, true);
    // A temporary context gives the dialog a QPrinter loaded with the current set-up; data_ is
    // updated only after the dialog is accepted.
    TPrintDC dc(data_);
    QPrintDialog dialog(&dc.Printer(), parent && parent->GetWidget() ? parent->GetWidget()->window() : nullptr);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    readPrinter(dc.Printer(), data_);
    return true;
}

// Returns false both on cancel and on failure; error_ tells them apart, staying 0 on cancel and
// becoming -1 when printing fails.
bool TPrinter::Print(TWindow* parent, TPrintout& printout, bool prompt)
{
    error_ = 0;
    TPrintDC dc(data_);
    TSize pageSize(dc.caps(gdi::HORZRES), dc.caps(gdi::VERTRES));
    // The printout needs a context and page size before it is asked for its page range, as its
    // page count may depend on them.
    printout.SetPrintParams(&dc, pageSize);
    int minPage = 1, maxPage = 1, selFrom = 0, selTo = 0;
    printout.GetDialogInfo(minPage, maxPage, selFrom, selTo);
    data_.MinPage = minPage;
    data_.MaxPage = maxPage;
    // A selection of 0 means none: with pages 1 to 10, a selection of 3 to 5 proposes 3 to 5, and
    // no selection proposes 1 to 10.
    data_.FromPage = selFrom > 0 ? selFrom : minPage;
    data_.ToPage = selTo > 0 ? selTo : maxPage;
    if (prompt) {
        if (printAnswerer()) {
            if (!printAnswerer()(data_, false))
                return false;
        } else {
            QPrintDialog dialog(&dc.Printer(), parent && parent->GetWidget() ? parent->GetWidget()->window() : nullptr);
            dialog.setMinMax(minPage, maxPage);
            dialog.setFromTo(data_.FromPage, data_.ToPage);
            if (dialog.exec() != QDialog::Accepted)
                return false;
            // For the dialog's other choices the range proposed above stays in force.
            if (dialog.printRange() == QAbstractPrintDialog::PageRange) {
                data_.FromPage = dialog.fromPage();
                data_.ToPage = dialog.toPage();
            }
            readPrinter(dc.Printer(), data_);
        }
    }
    // The set-up may have changed in the dialog: print on a context made for it.
    TPrintDC printDC(data_);
    pageSize = TSize(printDC.caps(gdi::HORZRES), printDC.caps(gdi::VERTRES));
    printout.SetPrintParams(&printDC, pageSize);
    // Clamps the request to the existing pages: 2 to 50 of 10 pages prints 2 to 10. If from ends
    // up above to, the document is opened and closed without calling PrintPage().
    int from = std::max(data_.FromPage, minPage), to = std::min(data_.ToPage, maxPage);
    printout.BeginPrinting();
    if (!printDC.StartDoc(printout.GetTitle())) {
        error_ = -1;
        printout.EndPrinting();
        return false;
    }
    printout.BeginDocument(from, to, pfBoth);
    bool ok = true;
    for (int page = from; page <= to && printout.HasPage(page); ++page) {
        if (!printDC.StartPage()) {
            ok = false;
            break;
        }
        TRect band(0, 0, pageSize.cx, pageSize.cy);
        printout.PrintPage(page, band, pfBoth);
        printDC.EndPage();
    }
    printout.EndDocument();
    // EndDoc() stands first so that the document is closed even when a page has failed.
    ok = printDC.EndDoc() && ok;
    printout.EndPrinting();
    // printDC is local to this call, so the printout must give up its pointer before returning.
    printout.SetPrintParams(nullptr, pageSize);
    if (!ok)
        error_ = -1;
    return ok;
}

TLayoutMetrics::TLayoutMetrics()
{
    X.MyEdge = lmLeft;
    Y.MyEdge = lmTop;
    Width.MyEdge = lmWidth;
    Height.MyEdge = lmHeight;
}

TLayoutWindow::TLayoutWindow(TWindow* parent, const std::string& title) : TWindow(parent, title) {}

// Existing constraints are replaced in place, which keeps the child's position in the order that
// Layout() follows.
void TLayoutWindow::SetChildLayoutMetrics(TWindow& child, const TLayoutMetrics& metrics)
{
    for (auto& m : metrics_)
        if (m.first == &child) {
            m.second = metrics;
            return;
        }
    metrics_.push_back({&child, metrics});
}

bool TLayoutWindow::GetChildLayoutMetrics(const TWindow& child, TLayoutMetrics& metrics) const
{
    for (const auto& m : metrics_)
        if (m.first == &child) {
            metrics = m.second;
            return true;
        }
    return false;
}

// Layout() uses the stored pointers, so a child's metrics must be removed before the child is
// destroyed.
bool TLayoutWindow::RemoveChildLayoutMetrics(TWindow& child)
{
    auto it = std::find_if(metrics_.begin(), metrics_.end(), [&child](const auto& m) { return m.first == &child; });
    if (it == metrics_.end())
        return false;
    metrics_.erase(it);
    placed_.erase(std::remove_if(placed_.begin(), placed_.end(), [&child](const auto& p) { return p.first == &child; }),
                  placed_.end());
    return true;
}

// Gives the rectangle from the last Layout(), or an empty one if the child was not placed.
TRect TLayoutWindow::ChildRect(const TWindow& child) const
{
    for (const auto& p : placed_)
        if (p.first == &child)
            return p.second;
    return {};
}

void TLayoutWindow::EvSize(unsigned, const TSize&)
{
    Layout();
}

// Places the children in the order their metrics were first set. A child that refers to a sibling
// gets its new rectangle only if that sibling comes earlier; otherwise rectOf() falls back to the
// sibling's present widget geometry.
void TLayoutWindow::Layout()
{
    TRect client = GetClientRect();
    int unitX = 2, unitY = 2;
    if (GetWidget()) {
        QFontMetrics fm(GetWidget()->font());
        unitX = std::max(1, fm.averageCharWidth());
        unitY = std::max(1, fm.height());
    }
    auto px = [&](const TEdgeConstraint& c, bool horizontal) {
        if (c.Units == lmPixels)
            return c.Value;
        // Layout units are a quarter of the average character width and an eighth of the font
        // height. With a character 8 wide and a font 16 high, a value of 10 is 20 pixels either
        // way; fractions are cut off.
        return horizontal ? c.Value * unitX / 4 : c.Value * unitY / 8;
    };
    auto rectOf = [&](TWindow* w) -> TRect {
        // No reference window, or this window itself, means the client area.
        if (!w || w == this)
            return client;
        for (const auto& p : placed_)
            if (p.first == w)
                return p.second;
        if (w->GetWidget()) {
            QRect g = w->GetWidget()->geometry();
            return {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
        }
        return {};
    };
    auto edgeOf = [](const TRect& r, TEdge e) {
        switch (e) {
        case lmLeft: return r.left;
        case lmTop: return r.top;
        case lmRight: return r.right;
        case lmBottom: return r.bottom;
        case lmCenter: return (r.left + r.right) / 2;
        case lmWidth: return r.Width();
        case lmHeight: return r.Height();
        }
        return 0;
    };
    // Cleared first so that no rectangle from the previous pass is taken for a new one.
    placed_.clear();
    for (auto& [child, m] : metrics_) {
        // Position edges first (left, top), then the sizes, which may refer to the child itself.
        auto position = [&](const TEdgeConstraint& c, bool horizontal) {
            TRect other = rectOf(c.RelWin);
            int base = edgeOf(other, c.OtherEdge);
            int value = px(c, horizontal);
            // With a base edge at 200 and a value of 50, lmAbove gives 150, lmBelow 250 and
            // lmPercentOf 100. The percentage uses the raw value, not the one converted to pixels.
            switch (c.Relationship) {
            case lmAbsolute: return value;
            case lmSameAs: return base;
            case lmAbove: return base - value;
            case lmBelow: return base + value;
            case lmPercentOf: return base * c.Value / 100;
            default: return horizontal ? rectOf(child).left : rectOf(child).top;
            }
        };
        TRect r;
        r.left = position(m.X, true);
        r.top = position(m.Y, false);
        // The position so far is the centre, so half of the child's present width is taken off: a
        // centre of 200 and a width of 80 give a left edge of 160.
        if (m.X.MyEdge == lmCenter)
            r.left -= rectOf(child).Width() / 2;
        // A size given as a right or bottom edge, or as a width or height.
        auto extent = [&](const TEdgeConstraint& c, bool horizontal, const TRect& sofar) {
            // Keeps an aspect ratio: a width of 150 percent with a height of 100 becomes 150. The
            // other dimension must therefore already be in sofar.
            if (c.Relationship == lmPercentOf && c.RelWin == child) {
                int ownOther = horizontal ? sofar.Height() : sofar.Width();
                return ownOther * c.Value / 100;
            }
            int v = position(c, horizontal);
            // Turns an edge into a size: a right edge at 300 with the left at 120 is a width of
            // 180.
            if (c.MyEdge == lmRight)
                return v - r.left;
            if (c.MyEdge == lmBottom)
                return v - r.top;
            return v;
        };
        // The width may refer to the height and the other way round: the one that does not refer to
        // the child itself goes first.
        bool widthFromHeight = m.Width.Relationship == lmPercentOf && m.Width.RelWin == child;
        if (widthFromHeight) {
            int h = extent(m.Height, false, r);
            r.bottom = r.top + h;
            int w = extent(m.Width, true, r);
            r.right = r.left + w;
        } else {
            int w = extent(m.Width, true, r);
            r.right = r.left + w;
            int h = extent(m.Height, false, r);
            r.bottom = r.top + h;
        }
        // Recorded at once, so that the children after this one can refer to it.
        placed_.push_back({child, r});
        if (child->GetWidget())
            child->GetWidget()->setGeometry(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
    }
}

namespace {

// The device context of a preview: draws on an image scaled to the page, and answers the
// capabilities of the printer context, so the printout draws as on paper.
class PreviewDC : public gdi::PainterDevice {
public:
    PreviewDC(QPainter* painter, TPrintDC& printer) : gdi::PainterDevice(painter), printer_(printer) {}
    int caps(int index) const override { return printer_.caps(index); }

private:
    TPrintDC& printer_;
};

} // namespace

// Keeps a reference to printDC, which must outlive the page.
TPreviewPage::TPreviewPage(TWindow* parent, TPrintout& printout, TPrintDC& printDC, TSize printExtent, int pageNum)
    : TWindow(parent), printout_(printout), printDC_(printDC), printExtent_(printExtent), pageNum_(pageNum)
{
}

void TPreviewPage::SetPageNumber(int pageNum)
{
    pageNum_ = pageNum;
    Invalidate();
}

QImage TPreviewPage::RenderPage(TSize size)
{
    // At least one pixel each way, since an image without area is null and cannot be painted on.
    QImage image(std::max(1, size.cx), std::max(1, size.cy), QImage::Format_RGB32);
    image.fill(Qt::white);
    // A page that does not exist, or an empty print extent, gives a blank white image.
    if (!printout_.HasPage(pageNum_) || printExtent_.cx <= 0 || printExtent_.cy <= 0)
        return image;
    QPainter painter(&image);
    // Printer pixels onto the image: the printout's coordinates are those of the page.
    painter.setWindow(0, 0, printExtent_.cx, printExtent_.cy);
    painter.setViewport(0, 0, image.width(), image.height());
    PreviewDC dc(&painter, printDC_);
    printout_.SetPrintParams(&dc, printExtent_);
    printout_.BeginPrinting();
    printout_.BeginDocument(pageNum_, pageNum_, pfBoth);
    TRect band(0, 0, printExtent_.cx, printExtent_.cy);
    printout_.PrintPage(pageNum_, band, pfBoth);
    printout_.EndDocument();
    printout_.EndPrinting();
    // The context and painter are local, so the printout must not keep its pointer to them.
    printout_.SetPrintParams(nullptr, printExtent_);
    return image;
}

void TPreviewPage::Paint(TDC& dc, bool, TRect&)
{
    auto* painterDC = dynamic_cast<gdi::PainterDevice*>(&dc);
    if (!painterDC || !painterDC->painter())
        return;
    TRect client = GetClientRect();
    // The page is rendered anew on each paint at the client size, so it follows resizing without a
    // cache.
    QImage page = RenderPage(client.Size());
    painterDC->painter()->drawImage(0, 0, page);
    painterDC->painter()->setPen(Qt::black);
    painterDC->painter()->setBrush(Qt::NoBrush);
    // Drawn after the page so that the image does not cover it. An outline reaches one pixel past
    // its given width, so a client 200 wide has its right border at x = 199.
    painterDC->painter()->drawRect(0, 0, client.Width() - 1, client.Height() - 1);
}

} // namespace uiframe
