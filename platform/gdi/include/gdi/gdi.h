#pragma once
// The drawing calls of the platform that the drawing kernel and the program's windows use: pens,
// brushes and fonts, the current position, lines, pixels, rectangles, ellipses, polygons with their
// fill mode, raster operations of the pen, text with its metrics, mapping modes with window and
// viewport extents, device capabilities, the background colour, and the client rectangle and repaint
// marks of a window.
//
// Pens and brushes are cheap values: a handle carries the object's whole description (kind, style,
// width, colour) in its bits, so creating one allocates nothing and deleting one releases nothing.
// A font handle is an index into a process-wide table of the distinct font descriptions made so far
// (guarded by a lock); equal descriptions share one handle, and a handle stays valid for the life of
// the process.
// Device contexts and windows are objects of the caller (device.h, window.h); HDC and HWND point at
// them. Every call accepts null handles and then reports failure.
#include <cstdint>
#include <optional>
#include <string>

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
using HFONT = HGDIOBJ;

struct SIZE {
    int32_t cx, cy;
};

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

// Raster operations of the pen and brush (SetROP2): how the drawn colour P meets the colour D
// already on the surface. Only these four are offered.
constexpr int R2_NOT = 6;          // NOT D: drawing the same figure twice restores the surface
constexpr int R2_MASKPEN = 9;      // P AND D
constexpr int R2_MERGENOTPEN = 12; // (NOT P) OR D
constexpr int R2_COPYPEN = 13;     // P (the default)

// Mapping modes (SetMapMode). MM_TEXT: one logical unit is one device pixel. MM_ISOTROPIC and
// MM_ANISOTROPIC: device = (logical - window origin) * viewport extent / window extent + viewport
// origin, per axis; MM_ISOTROPIC shrinks the viewport extent of one axis so that both axes keep the
// same scale. Origins and extents are kept in every mode and used only by the last two.
constexpr int MM_TEXT = 1;
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;

// Background modes (SetBkMode): whether text cells are filled with the background colour first.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Device capabilities (GetDeviceCaps).
constexpr int HORZRES = 8;     // drawable width in device pixels
constexpr int VERTRES = 10;    // drawable height in device pixels
constexpr int LOGPIXELSX = 88; // device pixels per logical inch across
constexpr int LOGPIXELSY = 90; // device pixels per logical inch down

// Font weights.
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// A font description. Height in logical units: negative gives the character height, positive the
// cell height (both are taken as the pixel size of the font), 0 a default of 16. Face "" is the
// platform's default sans-serif face.
struct LOGFONT {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;  // tenths of a degree, counter-clockwise
    int32_t lfWeight = FW_NORMAL;
    bool lfItalic = false;
    bool lfUnderline = false;
    std::string lfFaceName;
    bool operator==(const LOGFONT&) const = default;
};

// Metrics of the selected font, in logical units.
struct TEXTMETRIC {
    int32_t tmHeight;          // ascent + descent
    int32_t tmAscent;
    int32_t tmDescent;
    int32_t tmExternalLeading;
    int32_t tmAveCharWidth;
    int32_t tmMaxCharWidth;
    int32_t tmWeight;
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

HFONT CreateFontIndirect(const LOGFONT& font);
// The description behind a font handle, or nothing for any other handle.
std::optional<LOGFONT> FontOf(HGDIOBJ object);
// The font a new device context holds.
HFONT GetDefaultFont();

// → the previous raster operation, 0 for a null context or a mode that is not offered (the mode
// then stays as it was).
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);

// The ellipse inside the rectangle, filled with the selected brush and outlined with the pen.
bool Ellipse(HDC dc, int left, int top, int right, int bottom);

// → the previous text colour, CLR_INVALID for a null context.
COLORREF SetTextColor(HDC dc, COLORREF color);
// → the previous mode, 0 for a null context or a mode other than TRANSPARENT and OPAQUE.
int SetBkMode(HDC dc, int mode);
// The text (count bytes of UTF-8, -1: up to the terminating zero) in the selected font and text
// colour with its cell's top left corner at (x, y).
bool TextOut(HDC dc, int x, int y, const char* text, int count);
// As TextOut, with tab characters advanced to the next of the tab stops (logical positions relative
// to origin; past the last stop, or with none, every 8 average character widths). → the extent of
// the drawn text (width in the low 16 bits, height in the high 16), 0 on failure.
int32_t TabbedTextOut(HDC dc, int x, int y, const char* text, int count, int stopCount, const int* stops,
                      int origin);
// The width and height of the text in the selected font, in logical units.
bool GetTextExtentPoint32(HDC dc, const char* text, int count, SIZE* size);
bool GetTextMetrics(HDC dc, TEXTMETRIC* metrics);

// → the previous mode, 0 for a null context or an unknown mode.
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
// Each sets one origin or extent and hands the previous one to *previous when that is not null.
// Extents of 0 are refused (false).
bool SetWindowExtEx(HDC dc, int cx, int cy, SIZE* previous);
bool SetViewportExtEx(HDC dc, int cx, int cy, SIZE* previous);
bool SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
bool SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
bool GetWindowExtEx(HDC dc, SIZE* extent);
bool GetViewportExtEx(HDC dc, SIZE* extent);
// Convert count points in place between device and logical coordinates, rounding to the nearest.
bool DPtoLP(HDC dc, POINT* points, int count);
bool LPtoDP(HDC dc, POINT* points, int count);

// One of the capabilities above; 0 for a null context or another index.
int GetDeviceCaps(HDC dc, int index);

// The client area of the window: (0, 0, width, height).
bool GetClientRect(HWND window, RECT* rect);
// Marks the rectangle (null: the whole client area) as painted, or as needing a repaint.
bool ValidateRect(HWND window, const RECT* rect);
bool InvalidateRect(HWND window, const RECT* rect, bool erase);

} // namespace gdi
