#pragma once
// The drawing calls of the platform that the drawing kernel uses: pens and brushes, the current
// position, lines, pixels, rectangles, polygons with their fill mode, the background colour, and the
// client rectangle and repaint marks of a window.
//
// Pens and brushes are cheap values: a handle carries the object's whole description (kind, style,
// width, colour) in its bits, so creating one allocates nothing and deleting one releases nothing.
// Device contexts and windows are objects of the caller (device.h, window.h); HDC and HWND point at
// them. Every call accepts null handles and then reports failure.
#include <cstdint>
#include <optional>

namespace gdi {

// Red in the low byte, then green, then blue.
using COLORREF = uint32_t;

constexpr COLORREF RGB(uint8_t red, uint8_t green, uint8_t blue)
{
    return static_cast<COLORREF>(red) | static_cast<COLORREF>(green) << 8 | static_cast<COLORREF>(blue) << 16;
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xff); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xff); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xff); }

struct POINT {
    int32_t x, y;
};

// Right and bottom edges are outside the rectangle.
struct RECT {
    int32_t left, top, right, bottom;
};

class DeviceContext;
class Window;
using HDC = DeviceContext*;
using HWND = Window*;

// A pen or brush handle (see above); null is no object.
using HGDIOBJ = void*;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;

// Pen styles.
constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;
// Polygon fill modes.
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;
// Returned by SetPixel and SetBkColor on failure.
constexpr COLORREF CLR_INVALID = 0xffffffffu;

struct Pen {
    int style;
    int width;
    COLORREF color;
    bool operator==(const Pen&) const = default;
};

struct Brush {
    COLORREF color;
    bool operator==(const Brush&) const = default;
};

HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
// The description behind a handle, or nothing for null or for a handle of the other kind.
std::optional<Pen> PenOf(HGDIOBJ object);
std::optional<Brush> BrushOf(HGDIOBJ object);

// Selects a pen or brush into the device context. → the object of the same kind that was selected
// before, or null when the context or the object is not valid.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// → true for a valid pen or brush.
bool DeleteObject(HGDIOBJ object);

// → the previous background colour, CLR_INVALID for a null context.
COLORREF SetBkColor(HDC dc, COLORREF color);
// → the previous mode, 0 for a null context or a mode other than ALTERNATE and WINDING.
int SetPolyFillMode(HDC dc, int mode);

// The current position becomes (x, y); the previous one goes to *previous when that is not null.
bool MoveToEx(HDC dc, int x, int y, POINT* previous);
// A line in the selected pen from the current position to (x, y), which becomes current.
bool LineTo(HDC dc, int x, int y);
// → the colour set, CLR_INVALID for a null context.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
// The rectangle filled with the selected brush and bordered with the selected pen.
bool Rectangle(HDC dc, int left, int top, int right, int bottom);
// The polygon (closed implicitly) filled with the selected brush in the current fill mode and
// outlined with the selected pen. At least two points.
bool Polygon(HDC dc, const POINT* points, int count);

// The client area of the window: (0, 0, width, height).
bool GetClientRect(HWND window, RECT* rect);
// Marks the rectangle (null: the whole client area) as painted, or as needing a repaint.
bool ValidateRect(HWND window, const RECT* rect);
bool InvalidateRect(HWND window, const RECT* rect, bool erase);

} // namespace gdi
