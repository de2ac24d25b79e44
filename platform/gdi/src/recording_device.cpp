/*
 * Logs the drawing and state calls made on a device context. Each override first lets
 * DeviceContext do its work and then appends an entry through record, so the entry shows the state
 * in force after the call. The log keeps call order, and calls picks out the entries of one
 * operation.
 */
#include "gdi/device.h"

namespace gdi {

void RecordingDevice::record(Op op, std::vector<POINT> points, COLORREF color, std::string text)
{
    // Pen, brush, fill mode and raster operation are read here, so a caller must change the state
    // first: the entry of setRop2 carries the new mode.
    calls_.push_back(Call{op, std::move(points), color, pen(), brush(), fillMode(), rop2(), std::move(text)});
}

void RecordingDevice::ellipse(const RECT& rect)
{
    DeviceContext::ellipse(rect);
    record(Op::Ellipse, {{rect.left, rect.top}, {rect.right, rect.bottom}});
}

void RecordingDevice::textOut(int x, int y, const std::string& text)
{
    DeviceContext::textOut(x, y, text);
    record(Op::TextOut, {{x, y}}, textColor(), text);
}

int RecordingDevice::setRop2(int mode)
{
    // A result of 0 means the mode was refused, so no entry is made.
    int previous = DeviceContext::setRop2(mode);
    if (previous)
        record(Op::SetROP2, {});
    return previous;
}

HGDIOBJ RecordingDevice::select(HGDIOBJ object)
{
    HGDIOBJ previous = DeviceContext::select(object);
    if (previous)
        record(Op::Select, {});
    return previous;
}

COLORREF RecordingDevice::setBackground(COLORREF color)
{
    COLORREF previous = DeviceContext::setBackground(color);
    // The mask drops the top byte: 0x12345678 is logged as 0x345678.
    record(Op::SetBkColor, {}, color & 0xffffffu);
    return previous;
}

int RecordingDevice::setFillMode(int mode)
{
    int previous = DeviceContext::setFillMode(mode);
    record(Op::SetPolyFillMode, {});
    return previous;
}

void RecordingDevice::moveTo(int x, int y)
{
    DeviceContext::moveTo(x, y);
    record(Op::MoveTo, {{x, y}});
}

void RecordingDevice::lineTo(int x, int y)
{
    DeviceContext::lineTo(x, y);
    record(Op::LineTo, {{x, y}});
}

void RecordingDevice::setPixel(int x, int y, COLORREF color)
{
    DeviceContext::setPixel(x, y, color);
    record(Op::SetPixel, {{x, y}}, color & 0xffffffu);
}

void RecordingDevice::rectangle(const RECT& rect)
{
    DeviceContext::rectangle(rect);
    record(Op::Rectangle, {{rect.left, rect.top}, {rect.right, rect.bottom}});
}

void RecordingDevice::polygon(const POINT* points, int count)
{
    DeviceContext::polygon(points, count);
    // Without this check a null pointer or negative count would give the vector an invalid range.
    if (points && count >= 2)
        record(Op::Polygon, std::vector<POINT>(points, points + count));
}

std::vector<RecordingDevice::Call> RecordingDevice::calls(Op op) const
{
    std::vector<Call> out;
    for (const Call& c : calls_)
        if (c.op == op)
            out.push_back(c);
    return out;
}

} // namespace gdi
