#pragma once
// Device contexts: the state that the drawing calls of gdi.h work on (current position, selected pen,
// brush and font, colours, polygon fill mode, raster operation, mapping) and the surface they draw on.
#include <memory>
#include <string>
#include <vector>

#include "gdi/gdi.h"

class QPaintDevice;
class QPainter;
class QPen;

namespace gdi {

// The state of a device context; a derived class draws. A new context holds a black solid pen of
// width 1, a white brush, the default font, a white background drawn OPAQUE behind text, black text,
// the fill mode ALTERNATE, the raster operation R2_COPYPEN, the mapping mode MM_TEXT with origins
// (0, 0) and extents (1, 1), and the position (0, 0). Coordinates given to the drawing calls are
// logical; the surfaces map them to device pixels.
class DeviceContext {
public:
    DeviceContext();
    virtual ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    const Pen& pen() const { return pen_; }
    const Brush& brush() const { return brush_; }
    COLORREF background() const { return background_; }
    int fillMode() const { return fillMode_; }
    POINT position() const { return position_; }
    const LOGFONT& font() const { return font_; }
    COLORREF textColor() const { return textColor_; }
    int backgroundMode() const { return backgroundMode_; }
    int rop2() const { return rop2_; }
    int mapMode() const { return mapMode_; }
    SIZE windowExtent() const { return windowExtent_; }
    SIZE viewportExtent() const { return viewportExtent_; }
    POINT windowOrigin() const { return windowOrigin_; }
    POINT viewportOrigin() const { return viewportOrigin_; }

    // The calls of gdi.h, in the context's terms.
    virtual HGDIOBJ select(HGDIOBJ object);
    virtual COLORREF setBackground(COLORREF color);
    virtual int setFillMode(int mode);
    virtual void moveTo(int x, int y);
    virtual void lineTo(int x, int y);
    virtual void setPixel(int x, int y, COLORREF color);
    virtual void rectangle(const RECT& rect);
    virtual void polygon(const POINT* points, int count);
    virtual void ellipse(const RECT& rect);
    virtual void textOut(int x, int y, const std::string& text);
    virtual int setRop2(int mode);
    COLORREF setTextColor(COLORREF color);
    int setBackgroundMode(int mode);
    int setMapMode(int mode);
    bool setWindowExtent(SIZE extent);
    bool setViewportExtent(SIZE extent);
    void setWindowOrigin(POINT origin);
    void setViewportOrigin(POINT origin);

    // Logical to device and back, as the mapping mode says (rounded to the nearest).
    POINT toDevice(POINT logical) const;
    POINT toLogical(POINT device) const;
    // The scale factors and offsets of toDevice: device = logical * scale + offset.
    void mapping(double* scaleX, double* scaleY, double* offsetX, double* offsetY) const;

    // The extent and metrics of text in the selected font, in device pixels; a surface measures
    // with its own resolution, this base with a 96-dpi image's.
    virtual SIZE textExtent(const std::string& text) const;
    virtual TEXTMETRIC textMetrics() const;
    // One of HORZRES, VERTRES, LOGPIXELSX, LOGPIXELSY; 0 where the surface has none.
    virtual int caps(int index) const { return 0; }

protected:
    // What a surface draws; the state is already up to date when these are called.
    virtual void drawLine(POINT from, POINT to) {}
    virtual void drawPixel(int x, int y, COLORREF color) {}
    virtual void drawRectangle(const RECT& rect) {}
    virtual void drawPolygon(const POINT* points, int count) {}
    virtual void drawEllipse(const RECT& rect) {}
    virtual void drawText(int x, int y, const std::string& text) {}

private:
    Pen pen_;
    Brush brush_;
    COLORREF background_;
    int fillMode_;
    POINT position_;
    LOGFONT font_;
    COLORREF textColor_;
    int backgroundMode_;
    int rop2_;
    int mapMode_;
    SIZE windowExtent_;
    SIZE viewportExtent_;
    POINT windowOrigin_;
    POINT viewportOrigin_;
};

// Draws with a QPainter on any paint device: an image, a widget inside its paint event, a PDF
// writer or a printer. Cosmetic pens keep their width in device pixels whatever the target's
// resolution.
class PainterDevice : public DeviceContext {
public:
    // Begins a painter of its own on target (which must outlive the device); ends it on destruction.
    explicit PainterDevice(QPaintDevice* target);
    // Draws with the caller's painter, which stays the caller's.
    explicit PainterDevice(QPainter* painter);
    ~PainterDevice() override;

    // True when the painter is active (beginning it on the target succeeded).
    bool isActive() const;
    QPainter* painter() const { return painter_; }

    SIZE textExtent(const std::string& text) const override;
    TEXTMETRIC textMetrics() const override;
    // From the painter's device: its size in pixels and its logical resolution.
    int caps(int index) const override;

protected:
    void drawLine(POINT from, POINT to) override;
    void drawPixel(int x, int y, COLORREF color) override;
    void drawRectangle(const RECT& rect) override;
    void drawPolygon(const POINT* points, int count) override;
    void drawEllipse(const RECT& rect) override;
    void drawText(int x, int y, const std::string& text) override;

private:
    // Sets the painter's transform and composition mode from the context before each figure.
    void applyState();
    void applyPen();
    void applyBrush();

    QPainter* painter_;
    bool owned_;
    // The QPen last built for the selected pen and the pen it was built from: while the selection
    // stays the same the painter is given this same QPen, whose data it then shares, so that
    // telling it is already set is one comparison of pointers.
    std::unique_ptr<QPen> builtPen_;
    Pen builtFrom_{};
};

// The screen as a device: its capabilities are those of the primary screen (needs a Qt GUI
// application); it has no surface, so drawing on it leaves no trace.
class ScreenDevice : public DeviceContext {
public:
    int caps(int index) const override;
};

// Keeps every call, with the state it met, for tests; draws nothing.
class RecordingDevice : public DeviceContext {
public:
    enum class Op { Select, SetBkColor, SetPolyFillMode, MoveTo, LineTo, SetPixel, Rectangle, Polygon, Ellipse,
                    TextOut, SetROP2 };

    struct Call {
        Op op;
        std::vector<POINT> points;   // MoveTo, LineTo, SetPixel, TextOut: one; Rectangle, Ellipse: two
                                     // corners; Polygon: its points
        COLORREF color;              // SetPixel, SetBkColor: the colour given; TextOut: the text colour
        Pen pen;                     // the pen selected at the call
        Brush brush;                 // the brush selected at the call
        int fillMode;                // the fill mode at the call (SetPolyFillMode: the new mode)
        int rop2 = R2_COPYPEN;       // the raster operation at the call (SetROP2: the new one)
        std::string text = {};       // TextOut: the text
    };

    HGDIOBJ select(HGDIOBJ object) override;
    COLORREF setBackground(COLORREF color) override;
    int setFillMode(int mode) override;
    void moveTo(int x, int y) override;
    void lineTo(int x, int y) override;
    void setPixel(int x, int y, COLORREF color) override;
    void rectangle(const RECT& rect) override;
    void polygon(const POINT* points, int count) override;
    void ellipse(const RECT& rect) override;
    void textOut(int x, int y, const std::string& text) override;
    int setRop2(int mode) override;

    const std::vector<Call>& calls() const { return calls_; }
    void clear() { calls_.clear(); }
    // The calls of one kind.
    std::vector<Call> calls(Op op) const;

private:
    void record(Op op, std::vector<POINT> points, COLORREF color = 0, std::string text = {});

    std::vector<Call> calls_;
};

} // namespace gdi
