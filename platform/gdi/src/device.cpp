#include "gdi/device.h"

namespace gdi {

DeviceContext::DeviceContext()
    : pen_{PS_SOLID, 1, RGB(0, 0, 0)}, brush_{RGB(255, 255, 255)}, background_(RGB(255, 255, 255)),
      fillMode_(ALTERNATE), position_{0, 0}
{
}

DeviceContext::~DeviceContext() = default;

HGDIOBJ DeviceContext::select(HGDIOBJ object)
{
    if (auto pen = PenOf(object)) {
        HGDIOBJ previous = CreatePen(pen_.style, pen_.width, pen_.color);
        pen_ = *pen;
        return previous;
    }
    if (auto brush = BrushOf(object)) {
        HGDIOBJ previous = CreateSolidBrush(brush_.color);
        brush_ = *brush;
        return previous;
    }
    return nullptr;
}

COLORREF DeviceContext::setBackground(COLORREF color)
{
    COLORREF previous = background_;
    background_ = color & 0xffffffu;
    return previous;
}

int DeviceContext::setFillMode(int mode)
{
    if (mode != ALTERNATE && mode != WINDING)
        return 0;
    int previous = fillMode_;
    fillMode_ = mode;
    return previous;
}

void DeviceContext::moveTo(int x, int y)
{
    position_ = {x, y};
}

void DeviceContext::lineTo(int x, int y)
{
    POINT from = position_;
    position_ = {x, y};
    drawLine(from, position_);
}

void DeviceContext::setPixel(int x, int y, COLORREF color)
{
    drawPixel(x, y, color & 0xffffffu);
}

void DeviceContext::rectangle(const RECT& rect)
{
    drawRectangle(rect);
}

void DeviceContext::polygon(const POINT* points, int count)
{
    if (points && count >= 2)
        drawPolygon(points, count);
}

} // namespace gdi
