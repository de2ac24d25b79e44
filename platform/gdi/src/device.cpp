/*
 * Keeps the state that drawing works on and hands figures to the virtual draw hooks, which do
 * nothing in the base class. Setters check or mask their input and return the value they replaced,
 * so a caller can restore it later. The mapping state meets in one place, mapping(), and both
 * coordinate conversions are derived from it. Text is measured through Qt font metrics when an
 * application object exists, and by plain arithmetic on the font height otherwise.
 */
#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "gdi/device.h"
#include "text_font.h"

namespace gdi {

// Dereferencing FontOf is valid here because GetDefaultFont has just put its description in the
// font table, and entries are not removed.
DeviceContext::DeviceContext()
    : pen_{PS_SOLID, 1, RGB(0, 0, 0)}, brush_{RGB(255, 255, 255)}, background_(RGB(255, 255, 255)),
      fillMode_(ALTERNATE), position_{0, 0}, font_(*FontOf(GetDefaultFont())), textColor_(RGB(0, 0, 0)),
      backgroundMode_(OPAQUE), rop2_(R2_COPYPEN), mapMode_(MM_TEXT), windowExtent_{1, 1}, viewportExtent_{1, 1},
      windowOrigin_{0, 0}, viewportOrigin_{0, 0}
{
}

DeviceContext::~DeviceContext() = default;

// The context stores descriptions, not handles, so the previous handle is rebuilt from the old
// description before it is overwritten. Passing that handle back to select restores the old
// object. A handle has one kind, so at most one branch matches.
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
    if (auto font = FontOf(object)) {
        HGDIOBJ previous = CreateFontIndirect(font_);
        font_ = *font;
        return previous;
    }
    return nullptr;
}

COLORREF DeviceContext::setBackground(COLORREF color)
{
    COLORREF previous = background_;
    // Dropping the top byte keeps a stored colour from ever equalling CLR_INVALID, which callers
    // read as failure.
    background_ = color & 0xffffffu;
    return previous;
}

int DeviceContext::setFillMode(int mode)
{
    // 0 is not a fill mode, so returning it marks a refusal, and the current mode stays.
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
    // The position moves before drawLine runs, because the hooks expect the state to be up to
    // date; the old point survives in from.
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

void DeviceContext::ellipse(const RECT& rect)
{
    drawEllipse(rect);
}

void DeviceContext::textOut(int x, int y, const std::string& text)
{
    drawText(x, y, text);
}

int DeviceContext::setRop2(int mode)
{
    if (mode != R2_NOT && mode != R2_MASKPEN && mode != R2_MERGENOTPEN && mode != R2_COPYPEN)
        return 0;
    int previous = rop2_;
    rop2_ = mode;
    return previous;
}

COLORREF DeviceContext::setTextColor(COLORREF color)
{
    COLORREF previous = textColor_;
    textColor_ = color & 0xffffffu;
    return previous;
}

int DeviceContext::setBackgroundMode(int mode)
{
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    int previous = backgroundMode_;
    backgroundMode_ = mode;
    return previous;
}

int DeviceContext::setMapMode(int mode)
{
    if (mode != MM_TEXT && mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC)
        return 0;
    int previous = mapMode_;
    mapMode_ = mode;
    return previous;
}

bool DeviceContext::setWindowExtent(SIZE extent)
{
    if (extent.cx == 0 || extent.cy == 0)
        return false;
    windowExtent_ = extent;
    return true;
}

bool DeviceContext::setViewportExtent(SIZE extent)
{
    if (extent.cx == 0 || extent.cy == 0)
        return false;
    viewportExtent_ = extent;
    return true;
}

void DeviceContext::setWindowOrigin(POINT origin)
{
    windowOrigin_ = origin;
}

void DeviceContext::setViewportOrigin(POINT origin)
{
    viewportOrigin_ = origin;
}

// Example for MM_ISOTROPIC: window extent (100, 100) and viewport extent (200, -50) give scales 2
// and -0.5. The smaller magnitude, 0.5, serves both, so the result is 0.5 and -0.5 and y stays
// flipped.
void DeviceContext::mapping(double* scaleX, double* scaleY, double* offsetX, double* offsetY) const
{
    double sx = 1.0, sy = 1.0;
    if (mapMode_ == MM_ANISOTROPIC || mapMode_ == MM_ISOTROPIC) {
        sx = static_cast<double>(viewportExtent_.cx) / windowExtent_.cx;
        sy = static_cast<double>(viewportExtent_.cy) / windowExtent_.cy;
        if (mapMode_ == MM_ISOTROPIC) {
            // The smaller scale serves both axes; each keeps its own direction.
            double s = std::min(std::fabs(sx), std::fabs(sy));
            sx = sx < 0 ? -s : s;
            sy = sy < 0 ? -s : s;
        }
    }
    // Origins count in MM_TEXT too, where the scale is 1: window origin 10 and viewport origin 30
    // move logical 0 to device 20.
    double ox = viewportOrigin_.x - windowOrigin_.x * sx;
    double oy = viewportOrigin_.y - windowOrigin_.y * sy;
    if (mapMode_ == MM_TEXT) {
        ox = viewportOrigin_.x - windowOrigin_.x;
        oy = viewportOrigin_.y - windowOrigin_.y;
    }
    *scaleX = sx;
    *scaleY = sy;
    *offsetX = ox;
    *offsetY = oy;
}

POINT DeviceContext::toDevice(POINT logical) const
{
    double sx, sy, ox, oy;
    mapping(&sx, &sy, &ox, &oy);
    return {static_cast<int32_t>(std::lround(logical.x * sx + ox)),
            static_cast<int32_t>(std::lround(logical.y * sy + oy))};
}

// The division needs nonzero scales, which holds because the extent setters refuse 0. Rounding
// makes a round trip inexact: at scale 0.5, logical 3 becomes device 2, which comes back as 4.
POINT DeviceContext::toLogical(POINT device) const
{
    double sx, sy, ox, oy;
    mapping(&sx, &sy, &ox, &oy);
    return {static_cast<int32_t>(std::lround((device.x - ox) / sx)),
            static_cast<int32_t>(std::lround((device.y - oy) / sy))};
}

namespace {

// Without a Qt GUI application there are no fonts to ask: a cell of the font's height and half
// as wide per byte stands in.
int fallbackHeight(const LOGFONT& font)
{
    // Follows the same sign and default rule as ToQFont, so a font has one nominal height with or
    // without an application.
    int height = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
    return height == 0 ? 16 : height;
}

} // namespace

SIZE DeviceContext::textExtent(const std::string& text) const
{
    if (!QGuiApplication::instance()) {
        int height = fallbackHeight(font_);
        // Counts bytes, not characters: "abc" at height 13 measures 3 * 6 = 18 by 13.
        return {static_cast<int32_t>(text.size()) * (height / 2), height};
    }
    static const QImage reference(1, 1, QImage::Format_RGB32);
    QFontMetrics metrics(ToQFont(font_), &reference);
    return {metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))),
            metrics.height()};
}

TEXTMETRIC DeviceContext::textMetrics() const
{
    if (!QGuiApplication::instance()) {
        int height = fallbackHeight(font_);
        // Descent is the remainder after ascent, so the two add up to the height despite integer
        // division: 13 splits into 10 and 3.
        return {height, height * 4 / 5, height - height * 4 / 5, 0, height / 2, height, font_.lfWeight};
    }
    static const QImage reference(1, 1, QImage::Format_RGB32);
    return MetricsOf(QFontMetrics(ToQFont(font_), &reference), font_);
}

int ScreenDevice::caps(int index) const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen each capability reads as 0.
    if (!screen)
        return 0;
    switch (index) {
    case HORZRES:
        return screen->geometry().width();
    case VERTRES:
        return screen->geometry().height();
    case LOGPIXELSX:
        return static_cast<int>(std::lround(screen->logicalDotsPerInchX()));
    case LOGPIXELSY:
        return static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
    default:
        return 0;
    }
}

} // namespace gdi
