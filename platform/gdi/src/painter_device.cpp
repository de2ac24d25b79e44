#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QRect>

#include "gdi/device.h"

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

void PainterDevice::applyPen()
{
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

} // namespace gdi
