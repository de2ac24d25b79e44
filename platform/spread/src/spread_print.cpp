// SSPrint: the grid's rows on printed pages. Pages are laid out on a 96-units-an-inch surface (the
// screen's measure, so column widths in character units print as they show) that is scaled to the
// printer. The caller's page callback measures and draws the page header and footer on a device
// context of that surface. Rows the grid does not hold are asked for from the parent as on screen,
// block by block, and released again once printed, so a long table never sits in memory whole.
#include "spread/spread.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QImage>
#include <QPrinter>
#include <QTableView>

#include <uiframe/messages.h>
#include <uiframe/printing.h>

namespace spread {

namespace {
constexpr double kSurfaceDpi = 96.0;
} // namespace

// One printout over the rows of a request.
class SpreadPrintout : public uiframe::TPrintout {
public:
    SpreadPrintout(TSpread& grid, const std::string& job, const SS_PRINTFORMAT& format, SSPrintCallback callback,
                   intptr_t appData)
        : uiframe::TPrintout(job), grid_(grid), format_(format), callback_(callback), appData_(appData)
    {
        col1_ = format.col1 <= 0 ? 1 : format.col1;
        col2_ = format.col2 == -1 || format.col2 > grid.cols_ ? grid.cols_ : format.col2;
        row1_ = format.row1 <= 0 ? 1 : format.row1;
        row2_ = format.row2 == -1 || format.row2 > grid.rowCount() ? grid.rowCount() : format.row2;
        next_ = row1_;
        // A font sized in pixels of the 96-units-an-inch surface: a point size would be taken at
        // the printer's resolution and then scaled once more.
        if (QTableView* view = grid.View())
            font_ = view->font();
        font_.setPixelSize(12);
        // The rows in view when printing began stay held afterwards.
        if (QTableView* view = grid.View()) {
            viewTop_ = std::max(view->rowAt(0), 0) + 1;
            int bottom = view->rowAt(view->viewport()->height() - 1);
            viewBottom_ = bottom < 0 ? grid.rowCount() : bottom + 1;
        }
    }

    void GetDialogInfo(int& minPage, int& maxPage, int& selFromPage, int& selToPage) override
    {
        minPage = 1;
        maxPage = 32767;
        selFromPage = selToPage = 0;
    }

    // A page follows while rows are left (the first page always prints, also for no rows).
    bool HasPage(int page) override { return page == 1 || next_ <= row2_; }

    void PrintPage(int page, uiframe::TRect& rect, unsigned) override
    {
        auto* device = dynamic_cast<gdi::PainterDevice*>(GetDC());
        QPainter* painter = device ? device->painter() : nullptr;
        if (painter == nullptr)
            return;
        const double dpi = std::max(1, device->caps(gdi::LOGPIXELSX));
        const double scale = dpi / kSurfaceDpi;
        // The page in surface units, inside the margins.
        const double width = rect.Width() / scale, height = rect.Height() / scale;
        const double left = format_.marginLeft * kSurfaceDpi, top = format_.marginTop * kSurfaceDpi;
        const double right = width - format_.marginRight * kSurfaceDpi;
        const double bottom = height - format_.marginBottom * kSurfaceDpi;

        painter->save();
        painter->setWorldTransform(QTransform::fromScale(scale, scale));
        const int headerHeight = Band(SS_PRINT_HEADERHEIGHT, page, nullptr);
        const int footerHeight = Band(SS_PRINT_FOOTERHEIGHT, page, nullptr);
        Band(SS_PRINT_DRAWHEADER, page, painter, left, top);
        Band(SS_PRINT_DRAWFOOTER, page, painter, left, bottom - footerHeight);

        // Columns, shrunk to the page's width when they are wider (smart print).
        QFontMetrics metrics(font_);
        const int unit = metrics.horizontalAdvance(QLatin1Char('0'));
        std::vector<double> widths;
        double total = 0;
        for (int c = col1_; c <= col2_; ++c) {
            double w = grid_.SSGetColWidth(c);
            widths.push_back(w > 0 ? w * unit + 6 : 0);
            total += widths.back();
        }
        double fit = total > right - left && total > 0 ? (right - left) / total : 1.0;
        painter->setWorldTransform(QTransform::fromScale(scale * fit, scale * fit), false);
        const double x0 = left / fit, yLimit = (bottom - footerHeight - 4) / fit;
        double y = (top + headerHeight + 4) / fit;
        const int standard = metrics.height() + 6;

        // Column titles, when the grid has any.
        if (format_.showColHeaders) {
            bool any = false;
            for (int c = col1_; c <= col2_ && !any; ++c)
                any = !grid_.SSGetData(c, SS_HEADER).empty();
            if (any) {
                QFont bold = font_;
                bold.setBold(true);
                painter->setFont(bold);
                double x = x0;
                for (int c = col1_; c <= col2_; ++c) {
                    double w = widths[static_cast<size_t>(c - col1_)];
                    if (w <= 0)
                        continue;
                    QRectF cell(x, y, w, standard);
                    painter->setPen(QPen(Qt::gray, 0));
                    if (format_.showGrid)
                        painter->drawRect(cell);
                    painter->setPen(Qt::black);
                    painter->drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignCenter,
                                      QString::fromStdString(grid_.SSGetData(c, SS_HEADER)));
                    x += w;
                }
                y += standard;
            }
        }

        while (next_ <= row2_) {
            Ensure(next_);
            const int r = next_;
            if (grid_.IsRowHidden(r)) {
                ++next_;
                continue;
            }
            double own = grid_.SSGetRowHeight(r);
            double h = own >= 0 ? own * kSurfaceDpi / 72.0 : standard;
            if (y + h > yLimit && y > (top + headerHeight + 4) / fit + 1)
                break; // the next page
            DrawRow(painter, r, x0, y, h, widths);
            y += h;
            ++next_;
        }
        painter->restore();
        ReleasePrinted();
    }

    void EndPrinting() override
    {
        next_ = row2_ + 1;
        ReleasePrinted();
    }

private:
    // The header and footer are written in a 10-pixel font (7.5 points), so that a footer of a
    // path, page number and date keeps to the page.
    static void SelectBandFont(gdi::DeviceContext& dc)
    {
        gdi::LOGFONT font;
        font.lfHeight = -10;
        gdi::HFONT previous = dc.select(gdi::CreateFontIndirect(font));
        if (previous != nullptr)
            gdi::DeleteObject(previous);
    }

    // Asks the callback for a height (painter null: measured on a 96-dpi image) or to draw its band
    // at (x, y) of the surface. Its context maps one logical unit to a 96th of an inch.
    int Band(int request, int page, QPainter* painter, double x = 0, double y = 0)
    {
        if (callback_ == nullptr)
            return 0;
        if (painter == nullptr) {
            QImage surface(1, 1, QImage::Format_RGB32);
            gdi::PainterDevice dc(&surface);
            SelectBandFont(dc);
            return callback_(&dc, static_cast<int16_t>(request), static_cast<int16_t>(page), appData_);
        }
        auto* device = dynamic_cast<gdi::PainterDevice*>(GetDC());
        const int dpi = device != nullptr ? std::max(1, device->caps(gdi::LOGPIXELSX)) : 96;
        painter->save();
        int answer = 0;
        {
            gdi::PainterDevice dc(painter);
            dc.setMapMode(gdi::MM_ANISOTROPIC);
            dc.setWindowExtent({96, 96});
            dc.setViewportExtent({dpi, dpi});
            dc.setViewportOrigin({static_cast<int32_t>(x * dpi / kSurfaceDpi), static_cast<int32_t>(y * dpi / kSurfaceDpi)});
            dc.setBackgroundMode(gdi::TRANSPARENT);
            SelectBandFont(dc);
            answer = callback_(&dc, static_cast<int16_t>(request), static_cast<int16_t>(page), appData_);
        }
        painter->restore();
        return answer;
    }

    // Row r held: rows not held are asked for in a block, as the view asks for them.
    void Ensure(int r)
    {
        if (grid_.IsRowBuffered(r))
            return;
        int count = 0;
        while (r + count <= row2_ && count < grid_.bufferSize_ && !grid_.IsRowBuffered(r + count))
            ++count;
        for (int i = 0; i < count; ++i)
            loadedHere_.push_back(r + i);
        grid_.request(r, count, r == 1 ? SS_VREQUEST_TOP : SS_VREQUEST_DOWN);
    }

    // Rows this printout asked for and has printed leave the buffer again (the parent is told),
    // except the rows in view.
    void ReleasePrinted()
    {
        std::vector<int> keep;
        std::vector<std::pair<int, int>> runs;
        for (int r : loadedHere_) {
            if (r >= next_) {
                keep.push_back(r);
                continue;
            }
            if (r >= viewTop_ - grid_.bufferSize_ && r <= viewBottom_ + grid_.bufferSize_)
                continue;
            if (!runs.empty() && runs.back().first + runs.back().second == r)
                ++runs.back().second;
            else
                runs.push_back({r, 1});
        }
        loadedHere_ = std::move(keep);
        for (auto [first, count] : runs) {
            SS_VCLEARDATA offer{first, count};
            uiframe::SendMessage(grid_.GetParent(), SSM_VCLEARDATA, static_cast<uintptr_t>(grid_.GetId()),
                                 reinterpret_cast<intptr_t>(&offer));
            for (int r = first; r < first + count; ++r)
                grid_.rows_.erase(r);
        }
        if (!runs.empty())
            grid_.syncRowStates();
    }

    void DrawRow(QPainter* painter, int r, double x0, double y, double h, const std::vector<double>& widths)
    {
        double x = x0;
        for (int c = col1_; c <= col2_; ++c) {
            double w = widths[static_cast<size_t>(c - col1_)];
            if (w <= 0)
                continue;
            QRectF cell(x, y, w, h);
            if (format_.showGrid) {
                painter->setPen(QPen(QColor(200, 200, 200), 0));
                painter->setBrush(Qt::NoBrush);
                painter->drawRect(cell);
            }
            const TSpread::Cell* held = grid_.cellAt(c, r);
            if (held != nullptr) {
                if (format_.drawBorder && held->border != 0) {
                    painter->setPen(QPen(Qt::black, 0));
                    if (held->border & SS_BORDERTYPE_LEFT)
                        painter->drawLine(cell.topLeft(), cell.bottomLeft());
                    if (held->border & SS_BORDERTYPE_RIGHT)
                        painter->drawLine(cell.topRight(), cell.bottomRight());
                    if (held->border & SS_BORDERTYPE_TOP)
                        painter->drawLine(cell.topLeft(), cell.topRight());
                    if (held->border & SS_BORDERTYPE_BOTTOM)
                        painter->drawLine(cell.bottomLeft(), cell.bottomRight());
                }
                if (!held->text.empty()) {
                    QFont font = font_;
                    font.setBold(held->weight >= 700);
                    painter->setFont(font);
                    painter->setPen(Qt::black);
                    SS_CELLTYPE type = grid_.SSGetCellType(c, r);
                    Qt::Alignment align = type.type == SS_TYPE_FLOAT || type.type == SS_TYPE_INTEGER
                                              ? Qt::AlignRight | Qt::AlignVCenter
                                              : Qt::AlignLeft | Qt::AlignVCenter;
                    // Text runs on over empty cells to its right, as it does on screen.
                    QRectF room = cell.adjusted(3, 0, -3, 0);
                    if (!(align & Qt::AlignRight)) {
                        double extra = 0;
                        for (int n = c + 1; n <= col2_; ++n) {
                            const TSpread::Cell* next = grid_.cellAt(n, r);
                            if (next != nullptr && !next->text.empty())
                                break;
                            extra += widths[static_cast<size_t>(n - col1_)];
                        }
                        room.setRight(room.right() + extra);
                    }
                    painter->drawText(room, static_cast<int>(align), QString::fromStdString(held->text));
                }
            }
            x += w;
        }
    }

    TSpread& grid_;
    SS_PRINTFORMAT format_;
    SSPrintCallback callback_;
    intptr_t appData_;
    int col1_, col2_, row1_, row2_, next_;
    int viewTop_ = 1, viewBottom_ = 0;
    QFont font_;
    std::vector<int> loadedHere_;
};

bool TSpread::SSPrint(const std::string& jobName, const SS_PRINTFORMAT& format, SSPrintCallback callback,
                      intptr_t appData, void*, uiframe::TPrinter* printer)
{
    SpreadPrintout printout(*this, jobName, format, callback, appData);
    uiframe::TPrinter fallback;
    uiframe::TPrinter& target = printer != nullptr ? *printer : fallback;
    return target.Print(GetParent(), printout, false);
}

} // namespace spread
