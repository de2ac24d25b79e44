/*
 * Implements the free drawing functions as thin calls on the device context or window behind the
 * handle, reporting failure for null handles before anything is touched. Pens and brushes are
 * packed into the handle's bits and unpacked on demand, while fonts live in a locked table that
 * handles index. The Qt conversions for fonts sit here too, so that surfaces and measuring code
 * share them. Only tabbed text has real logic of its own: it splits the string and places each
 * piece.
 */
#include "gdi/gdi.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "gdi/device.h"
#include "gdi/window.h"
#include "text_font.h"

namespace gdi {

namespace {

// Handle bits: kind in 56..57 (1 pen, 2 brush), pen style in 48..55, pen width in 32..47, colour in
// 0..23. A valid handle is never null because its kind is not 0.
constexpr uint64_t kKindShift = 56;
constexpr uint64_t kStyleShift = 48;
constexpr uint64_t kWidthShift = 32;
constexpr uint64_t kKindPen = 1;
constexpr uint64_t kKindBrush = 2;
// A font handle keeps its table index in the low 32 bits, where a pen or brush has its colour.
constexpr uint64_t kKindFont = 3;

// The font descriptions made so far; a font handle carries its index.
struct FontTable {
    // Must be held for any access to fonts. It is not recursive, so code holding it must not call
    // CreateFontIndirect or FontOf.
    std::mutex lock;
    std::vector<LOGFONT> fonts;
};

// The table is allocated once and never deleted, so font handles still resolve while static
// objects are being destroyed at exit.
FontTable& fontTable()
{
    static FontTable* table = new FontTable;
    return *table;
}

// A negative count reads up to the terminating zero. Otherwise exactly count bytes are copied,
// zeros included, so the caller must supply that many.
std::string textOf(const char* text, int count)
{
    if (!text)
        return {};
    return count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
}

// The pointer is only a carrier for the number and is never dereferenced. The kind sits from bit
// 56 up, so the scheme needs 64-bit pointers.
uint64_t bits(HGDIOBJ object)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
}

HGDIOBJ handle(uint64_t value)
{
    return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(value));
}

// Null gives kind 0, which matches no object, so the three lookups below need no null check of
// their own.
uint64_t kindOf(HGDIOBJ object)
{
    return (bits(object) >> kKindShift) & 0xff;
}

} // namespace

// Clamping keeps a value from spilling into the neighbouring field: width 70000 becomes 65535 and
// style -1 becomes 0. A solid pen of width 1 in RGB(255, 0, 0) packs to 0x01000001000000ff.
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
    // Shifts and masks mirror CreatePen; change the layout in both together.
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

// Search and insertion happen under one lock, so two threads with equal descriptions cannot add it
// twice. Entries are only appended, which keeps earlier indexes valid. The search is linear in the
// number of distinct fonts.
HFONT CreateFontIndirect(const LOGFONT& font)
{
    FontTable& table = fontTable();
    std::lock_guard<std::mutex> guard(table.lock);
    size_t index = 0;
    while (index < table.fonts.size() && !(table.fonts[index] == font))
        ++index;
    if (index == table.fonts.size())
        table.fonts.push_back(font);
    return handle(kKindFont << kKindShift | index);
}

std::optional<LOGFONT> FontOf(HGDIOBJ object)
{
    if (kindOf(object) != kKindFont)
        return std::nullopt;
    uint64_t index = bits(object) & 0xffffffffu;
    FontTable& table = fontTable();
    std::lock_guard<std::mutex> guard(table.lock);
    if (index >= table.fonts.size())
        return std::nullopt;
    // Returns a copy made under the lock, since a later push_back may move the entries.
    return table.fonts[index];
}

HFONT GetDefaultFont()
{
    static const HFONT font = [] {
        LOGFONT description;
        description.lfHeight = -13;
        return CreateFontIndirect(description);
    }();
    return font;
}

// Qt needs a pixel size above 0, hence the sign is dropped and 0 becomes 16. Weight collapses to
// two steps: 600 gives Normal, 700 gives Bold. lfWidth and lfEscapement are not carried into the
// QFont.
QFont ToQFont(const LOGFONT& font)
{
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    if (!font.lfFaceName.empty())
        f.setFamily(QString::fromStdString(font.lfFaceName));
    int height = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
    f.setPixelSize(height == 0 ? 16 : height);
    f.setWeight(font.lfWeight >= FW_BOLD ? QFont::Bold : QFont::Normal);
    f.setItalic(font.lfItalic);
    f.setUnderline(font.lfUnderline);
    return f;
}

// Height is summed from ascent and descent to keep the relation TEXTMETRIC promises, and a
// negative leading is reported as 0. The weight is the one requested, not the one Qt matched.
TEXTMETRIC MetricsOf(const QFontMetrics& metrics, const LOGFONT& font)
{
    TEXTMETRIC m;
    m.tmAscent = metrics.ascent();
    m.tmDescent = metrics.descent();
    m.tmHeight = m.tmAscent + m.tmDescent;
    m.tmExternalLeading = metrics.leading() > 0 ? metrics.leading() : 0;
    m.tmAveCharWidth = metrics.averageCharWidth();
    m.tmMaxCharWidth = metrics.maxWidth();
    m.tmWeight = font.lfWeight;
    return m;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    return dc ? dc->select(object) : nullptr;
}

// Only checks that the handle decodes. Nothing is freed, so other copies of it keep working, as
// does a context that has it selected.
bool DeleteObject(HGDIOBJ object)
{
    return PenOf(object).has_value() || BrushOf(object).has_value() || FontOf(object).has_value();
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
    // Must come before moveTo, which overwrites the position.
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
    // The masked colour cannot equal CLR_INVALID, so success and failure stay distinct even when
    // the caller passes 0xffffffff.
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

int SetROP2(HDC dc, int mode)
{
    return dc ? dc->setRop2(mode) : 0;
}

int GetROP2(HDC dc)
{
    return dc ? dc->rop2() : 0;
}

bool Ellipse(HDC dc, int left, int top, int right, int bottom)
{
    if (!dc)
        return false;
    dc->ellipse({left, top, right, bottom});
    return true;
}

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    return dc ? dc->setTextColor(color) : CLR_INVALID;
}

int SetBkMode(HDC dc, int mode)
{
    return dc ? dc->setBackgroundMode(mode) : 0;
}

bool TextOut(HDC dc, int x, int y, const char* text, int count)
{
    if (!dc || !text)
        return false;
    dc->textOut(x, y, textOf(text, count));
    return true;
}

// Draws the text piece by piece between tabs, moving the position by each piece's measured width
// and then to the next stop. The loop ends at the piece that has no tab after it.
int32_t TabbedTextOut(HDC dc, int x, int y, const char* text, int count, int stopCount, const int* stops,
                      int origin)
{
    if (!dc || !text)
        return 0;
    std::string all = textOf(text, count);
    int defaultStep = 8 * dc->textMetrics().tmAveCharWidth;
    // Keeps the division by defaultStep below from dividing by zero when the font reports no
    // average width.
    if (defaultStep <= 0)
        defaultStep = 1;
    int position = x;
    // Taken from a fixed character, so text made only of tabs still reports a line height.
    int height = dc->textExtent("0").cy;
    size_t start = 0;
    while (true) {
        size_t tab = all.find('\t', start);
        std::string piece = all.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        // Consecutive tabs, or one at either end, leave empty pieces that need no drawing.
        if (!piece.empty()) {
            dc->textOut(position, y, piece);
            position += dc->textExtent(piece).cx;
        }
        if (tab == std::string::npos)
            break;
        // The next stop to the right of the pen position, relative to the tab origin.
        int relative = position - origin;
        int next = -1;
        // Takes the first stop beyond the position, so stops should be in ascending order. A stop
        // exactly at the position is passed over, and the tab moves on.
        for (int i = 0; stops && i < stopCount; ++i)
            if (stops[i] > relative) {
                next = stops[i];
                break;
            }
        // Past the last stop, positions go to the next multiple of the default step: with step 56,
        // relative 60 goes to 112, and so does exactly 56.
        if (next < 0)
            next = (relative / defaultStep + 1) * defaultStep;
        position = origin + next;
        start = tab + 1;
    }
    // A trailing tab counts towards the width. Height 16 and width 120 pack to 16 * 65536 + 120 =
    // 1048696; each part keeps only its low 16 bits.
    int width = position - x;
    return static_cast<int32_t>((static_cast<uint32_t>(height) & 0xffffu) << 16 | (static_cast<uint32_t>(width) & 0xffffu));
}

bool GetTextExtentPoint32(HDC dc, const char* text, int count, SIZE* size)
{
    if (!dc || !text || !size)
        return false;
    *size = dc->textExtent(textOf(text, count));
    return true;
}

bool GetTextMetrics(HDC dc, TEXTMETRIC* metrics)
{
    if (!dc || !metrics)
        return false;
    *metrics = dc->textMetrics();
    return true;
}

int SetMapMode(HDC dc, int mode)
{
    return dc ? dc->setMapMode(mode) : 0;
}

int GetMapMode(HDC dc)
{
    return dc ? dc->mapMode() : 0;
}

bool SetWindowExtEx(HDC dc, int cx, int cy, SIZE* previous)
{
    if (!dc)
        return false;
    // Read before the setter but handed out only once it succeeds, so a refused extent leaves
    // *previous untouched.
    SIZE old = dc->windowExtent();
    if (!dc->setWindowExtent({cx, cy}))
        return false;
    if (previous)
        *previous = old;
    return true;
}

bool SetViewportExtEx(HDC dc, int cx, int cy, SIZE* previous)
{
    if (!dc)
        return false;
    SIZE old = dc->viewportExtent();
    if (!dc->setViewportExtent({cx, cy}))
        return false;
    if (previous)
        *previous = old;
    return true;
}

bool SetWindowOrgEx(HDC dc, int x, int y, POINT* previous)
{
    if (!dc)
        return false;
    // Any origin is accepted, so the old one can be written out before the change.
    if (previous)
        *previous = dc->windowOrigin();
    dc->setWindowOrigin({x, y});
    return true;
}

bool SetViewportOrgEx(HDC dc, int x, int y, POINT* previous)
{
    if (!dc)
        return false;
    if (previous)
        *previous = dc->viewportOrigin();
    dc->setViewportOrigin({x, y});
    return true;
}

bool GetWindowExtEx(HDC dc, SIZE* extent)
{
    if (!dc || !extent)
        return false;
    *extent = dc->windowExtent();
    return true;
}

bool GetViewportExtEx(HDC dc, SIZE* extent)
{
    if (!dc || !extent)
        return false;
    *extent = dc->viewportExtent();
    return true;
}

bool DPtoLP(HDC dc, POINT* points, int count)
{
    // A count of 0 succeeds and converts nothing.
    if (!dc || !points || count < 0)
        return false;
    for (int i = 0; i < count; ++i)
        points[i] = dc->toLogical(points[i]);
    return true;
}

bool LPtoDP(HDC dc, POINT* points, int count)
{
    if (!dc || !points || count < 0)
        return false;
    // Uses the mapping in force now; points converted earlier do not follow a later change of
    // mode, extent or origin.
    for (int i = 0; i < count; ++i)
        points[i] = dc->toDevice(points[i]);
    return true;
}

int GetDeviceCaps(HDC dc, int index)
{
    return dc ? dc->caps(index) : 0;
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
    // A null rect is passed on as it is, and the window takes it as the whole client area.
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
