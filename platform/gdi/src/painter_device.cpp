#include <algorithm>
#include <cmath>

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
    double sx, sy, ox, oy;
    mapping(&sx, &sy, &ox, &oy);
    painter_->setWorldTransform(QTransform(sx, 0, 0, sy, ox, oy));
    // The raster operations work on the pixels of raster surfaces; a PDF or printer draws R2_COPYPEN.
    switch (rop2()) {
    case R2_NOT:
        painter_->setCompositionMode(QPainter::RasterOp_NotDestination);
        break;
    case R2_MASKPEN:
        painter_->setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        break;
    case R2_MERGENOTPEN:
        painter_->setCompositionMode(QPainter::RasterOp_NotSourceOrDestination);
        break;
    default:
        painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
}

void PainterDevice::applyPen()
{
    applyState();
    if (pen().style == PS_NULL) {
        painter_->setPen(Qt::NoPen);
        return;
    }
    // Width 0 and 1 are one device pixel wide (a cosmetic pen); wider pens scale with the target.
    QPen p(toQColor(pen().color));
    p.setWidth(pen().width <= 1 ? 0 : pen().width);
    p.setCosmetic(pen().width <= 1);
    p.setCapStyle(Qt::FlatCap);
    painter_->setPen(p);
}

void PainterDevice::applyBrush()
{
    painter_->setBrush(QBrush(toQColor(brush().color)));
}

void PainterDevice::drawLine(POINT from, POINT to)
{
    if (!isActive())
        return;
    applyPen();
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
