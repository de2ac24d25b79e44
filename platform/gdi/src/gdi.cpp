#include "gdi/gdi.h"

#include "gdi/device.h"
#include "gdi/window.h"

namespace gdi {

namespace {

// Handle bits: kind in 56..57 (1 pen, 2 brush), pen style in 48..55, pen width in 32..47, colour in
// 0..23. A valid handle is never null because its kind is not 0.
constexpr uint64_t kKindShift = 56;
constexpr uint64_t kStyleShift = 48;
constexpr uint64_t kWidthShift = 32;
constexpr uint64_t kKindPen = 1;
constexpr uint64_t kKindBrush = 2;

uint64_t bits(HGDIOBJ object)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
}

HGDIOBJ handle(uint64_t value)
{
    return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(value));
}

uint64_t kindOf(HGDIOBJ object)
{
    return (bits(object) >> kKindShift) & 0xff;
}

} // namespace

HPEN CreatePen(int style, int width, COLORREF color)
{
    uint64_t s = static_cast<uint64_t>(style < 0 ? 0 : style > 255 ? 255 : style);
    uint64_t w = static_cast<uint64_t>(width < 0 ? 0 : width > 0xffff ? 0xffff : width);
    return handle(kKindPen << kKindShift | s << kStyleShift | w << kWidthShift | (color & 0xffffffu));
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    return handle(kKindBrush << kKindShift | (color & 0xffffffu));
}

std::optional<Pen> PenOf(HGDIOBJ object)
{
    if (kindOf(object) != kKindPen)
        return std::nullopt;
    uint64_t b = bits(object);
    return Pen{static_cast<int>((b >> kStyleShift) & 0xff), static_cast<int>((b >> kWidthShift) & 0xffff),
               static_cast<COLORREF>(b & 0xffffffu)};
}

std::optional<Brush> BrushOf(HGDIOBJ object)
{
    if (kindOf(object) != kKindBrush)
        return std::nullopt;
    return Brush{static_cast<COLORREF>(bits(object) & 0xffffffu)};
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    return dc ? dc->select(object) : nullptr;
}

bool DeleteObject(HGDIOBJ object)
{
    return PenOf(object).has_value() || BrushOf(object).has_value();
}

COLORREF SetBkColor(HDC dc, COLORREF color)
{
    return dc ? dc->setBackground(color) : CLR_INVALID;
}

int SetPolyFillMode(HDC dc, int mode)
{
    return dc ? dc->setFillMode(mode) : 0;
}

bool MoveToEx(HDC dc, int x, int y, POINT* previous)
{
    if (!dc)
        return false;
    if (previous)
        *previous = dc->position();
    dc->moveTo(x, y);
    return true;
}

bool LineTo(HDC dc, int x, int y)
{
    if (!dc)
        return false;
    dc->lineTo(x, y);
    return true;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color)
{
    if (!dc)
        return CLR_INVALID;
    dc->setPixel(x, y, color);
    return color & 0xffffffu;
}

bool Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    if (!dc)
        return false;
    dc->rectangle({left, top, right, bottom});
    return true;
}

bool Polygon(HDC dc, const POINT* points, int count)
{
    if (!dc || !points || count < 2)
        return false;
    dc->polygon(points, count);
    return true;
}

bool GetClientRect(HWND window, RECT* rect)
{
    if (!window || !rect)
        return false;
    *rect = window->clientRect();
    return true;
}

bool ValidateRect(HWND window, const RECT* rect)
{
    if (!window)
        return false;
    window->validate(rect);
    return true;
}

bool InvalidateRect(HWND window, const RECT* rect, bool erase)
{
    if (!window)
        return false;
    window->invalidate(rect, erase);
    return true;
}

} // namespace gdi
