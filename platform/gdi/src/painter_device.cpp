#include <algorithm>
#include <cmath>
#include <memory>

#include <QBrush>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QTransform>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QRect>

#include "gdi/device.h"
#include "text_font.h"

namespace gdi {

namespace {

QColor toQColor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

} // namespace

PainterDevice::PainterDevice(QPaintDevice* target) : painter_(new QPainter), owned_(true)
{
    if (target)
        painter_->begin(target);
}

PainterDevice::PainterDevice(QPainter* painter) : painter_(painter), owned_(false) {}

PainterDevice::~PainterDevice()
{
    if (owned_) {
        if (painter_->isActive())
            painter_->end();
        delete painter_;
    }
}

bool PainterDevice::isActive() const
{
    return painter_ && painter_->isActive();
}

void PainterDevice::applyState()
{
    // Only what differs from the painter's present state is set: every change makes the paint
    // engine rebuild its state, which costs more than a short line (several devices may share one
    // painter, so the painter, not this device, holds what was set last).
    double sx, sy, ox, oy;
    mapping(&sx, &sy, &ox, &oy);
    const QTransform transform(sx, 0, 0, sy, ox, oy);
    if (painter_->worldTransform() != transform)
        painter_->setWorldTransform(transform);
    // The raster operations work on the pixels of raster surfaces; a PDF or printer draws R2_COPYPEN.
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (rop2()) {
    case R2_NOT:
        mode = QPainter::RasterOp_NotDestination;
        break;
    case R2_MASKPEN:
        mode = QPainter::RasterOp_SourceAndDestination;
        break;
    case R2_MERGENOTPEN:
        mode = QPainter::RasterOp_NotSourceOrDestination;
        break;
    default:
        break;
    }
    if (painter_->compositionMode() != mode)
        painter_->setCompositionMode(mode);
}

void PainterDevice::applyPen()
{
    applyState();
    if (pen().style == PS_NULL) {
        if (painter_->pen().style() != Qt::NoPen)
            painter_->setPen(Qt::NoPen);
        return;
    }
    // Width 0 and 1 are one device pixel wide (a cosmetic pen); wider pens scale with the target.
    // The QPen is built again only when the selected pen changed; the painter's own pen is still
    // compared every time (another device or the caller may have set a different one).
    if (!builtPen_ || !(builtFrom_ == pen())) {
        QPen p(toQColor(pen().color));
        p.setWidth(pen().width <= 1 ? 0 : pen().width);
        p.setCosmetic(pen().width <= 1);
        p.setCapStyle(Qt::FlatCap);
        if (builtPen_)
            *builtPen_ = std::move(p);
        else
            builtPen_ = std::make_unique<QPen>(std::move(p));
        builtFrom_ = pen();
    }
    if (painter_->pen() != *builtPen_)
        painter_->setPen(*builtPen_);
}

void PainterDevice::applyBrush()
{
    const QBrush brush(toQColor(this->brush().color));
    if (painter_->brush() != brush)
        painter_->setBrush(brush);
}

void PainterDevice::drawLine(POINT from, POINT to)
{
    if (!isActive())
        return;
    applyPen();
    const int width = pen().width;
    double sx, sy, ox, oy;
    mapping(&sx, &sy, &ox, &oy);
    if (width > 1 && pen().style != PS_NULL && rop2() != R2_COPYPEN && sx == 1.0 && sy == 1.0) {
        // A wide pen under a raster operation on a pixel surface: one-pixel lines side by side
        // across the line's minor axis cover the same pixels once each, where the general stroke
        // would build and fill an outline for every line (many times slower; the selection
        // marks draw thousands of such lines).
        QPen thin = painter_->pen();
        thin.setWidth(0);
        thin.setCosmetic(true);
        painter_->setPen(thin);
        const bool steep = std::abs(to.y - from.y) > std::abs(to.x - from.x);
        const int first = -(width - 1) / 2;
        for (int k = first; k < first + width; ++k) {
            if (steep)
                painter_->drawLine(from.x + k, from.y, to.x + k, to.y);
            else
                painter_->drawLine(from.x, from.y + k, to.x, to.y + k);
        }
        return;
    }
    painter_->drawLine(from.x, from.y, to.x, to.y);
}

void PainterDevice::drawPixel(int x, int y, COLORREF color)
{
    if (!isActive())
        return;
    applyState();
    QPen p(toQColor(color));
    p.setCosmetic(true);
    p.setWidth(0);
    painter_->setPen(p);
    painter_->drawPoint(x, y);
}

void PainterDevice::drawRectangle(const RECT& rect)
{
    if (!isActive())
        return;
    applyPen();
    applyBrush();
    // The right and bottom edges are outside the rectangle.
    int left = rect.left < rect.right ? rect.left : rect.right;
    int top = rect.top < rect.bottom ? rect.top : rect.bottom;
    int width = rect.right > rect.left ? rect.right - rect.left : rect.left - rect.right;
    int height = rect.bottom > rect.top ? rect.bottom - rect.top : rect.top - rect.bottom;
    if (width <= 0 || height <= 0)
        return;
    painter_->drawRect(QRect(left, top, width - 1, height - 1));
}

void PainterDevice::drawPolygon(const POINT* points, int count)
{
    if (!isActive())
        return;
    applyPen();
    applyBrush();
    QPolygon polygon;
    polygon.reserve(count);
    for (int i = 0; i < count; ++i)
        polygon << QPoint(points[i].x, points[i].y);
    painter_->drawPolygon(polygon, fillMode() == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
}

void PainterDevice::drawEllipse(const RECT& rect)
{
    if (!isActive())
        return;
    applyPen();
    applyBrush();
    int left = std::min(rect.left, rect.right), right = std::max(rect.left, rect.right);
    int top = std::min(rect.top, rect.bottom), bottom = std::max(rect.top, rect.bottom);
    if (right - left <= 0 || bottom - top <= 0)
        return;
    painter_->drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

void PainterDevice::drawText(int x, int y, const std::string& text)
{
    if (!isActive())
        return;
    applyState();
    QFont font = ToQFont(this->font());
    painter_->setFont(font);
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QFontMetrics metrics(font, painter_->device());
    if (backgroundMode() == OPAQUE)
        painter_->fillRect(QRect(x, y, metrics.horizontalAdvance(s), metrics.height()), toQColor(background()));
    painter_->setPen(QPen(toQColor(textColor())));
    // (x, y) is the top left corner of the text cell; Qt places the base line.
    painter_->drawText(QPoint(x, y + metrics.ascent()), s);
}

SIZE PainterDevice::textExtent(const std::string& text) const
{
    if (!painter_ || !painter_->device())
        return DeviceContext::textExtent(text);
    QFontMetrics metrics(ToQFont(font()), painter_->device());
    return {metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))),
            metrics.height()};
}

TEXTMETRIC PainterDevice::textMetrics() const
{
    if (!painter_ || !painter_->device())
        return DeviceContext::textMetrics();
    return MetricsOf(QFontMetrics(ToQFont(font()), painter_->device()), font());
}

int PainterDevice::caps(int index) const
{
    QPaintDevice* device = painter_ ? painter_->device() : nullptr;
    if (!device)
        return 0;
    switch (index) {
    case HORZRES:
        return device->width();
    case VERTRES:
        return device->height();
    case LOGPIXELSX:
        return device->logicalDpiX();
    case LOGPIXELSY:
        return device->logicalDpiY();
    default:
        return 0;
    }
}

} // namespace gdi
