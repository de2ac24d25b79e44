#pragma once
// Device contexts: the state that the drawing calls of gdi.h work on (current position, selected pen
// and brush, background colour, polygon fill mode) and the surface they draw on.
#include <string>
#include <vector>

#include "gdi/gdi.h"

class QPaintDevice;
class QPainter;

namespace gdi {

// The state of a device context; a derived class draws. A new context holds a black solid pen of
// width 1, a white brush, a white background, the fill mode ALTERNATE and the position (0, 0).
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

    // The calls of gdi.h, in the context's terms.
    virtual HGDIOBJ select(HGDIOBJ object);
    virtual COLORREF setBackground(COLORREF color);
    virtual int setFillMode(int mode);
    virtual void moveTo(int x, int y);
    virtual void lineTo(int x, int y);
    virtual void setPixel(int x, int y, COLORREF color);
    virtual void rectangle(const RECT& rect);
    virtual void polygon(const POINT* points, int count);

protected:
    // What a surface draws; the state is already up to date when these are called.
    virtual void drawLine(POINT from, POINT to) {}
    virtual void drawPixel(int x, int y, COLORREF color) {}
    virtual void drawRectangle(const RECT& rect) {}
    virtual void drawPolygon(const POINT* points, int count) {}

private:
    Pen pen_;
    Brush brush_;
    COLORREF background_;
    int fillMode_;
    POINT position_;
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

protected:
    void drawLine(POINT from, POINT to) override;
    void drawPixel(int x, int y, COLORREF color) override;
    void drawRectangle(const RECT& rect) override;
    void drawPolygon(const POINT* points, int count) override;

private:
    void applyPen();
    void applyBrush();

    QPainter* painter_;
    bool owned_;
};

// Keeps every call, with the state it met, for tests; draws nothing.
class RecordingDevice : public DeviceContext {
public:
    enum class Op { Select, SetBkColor, SetPolyFillMode, MoveTo, LineTo, SetPixel, Rectangle, Polygon };

    struct Call {
        Op op;
        std::vector<POINT> points;   // MoveTo, LineTo, SetPixel: one; Rectangle: two corners; Polygon
        COLORREF color;              // SetPixel, SetBkColor: the colour given
        Pen pen;                     // the pen selected at the call
        Brush brush;                 // the brush selected at the call
        int fillMode;                // the fill mode at the call (SetPolyFillMode: the new mode)
    };

    HGDIOBJ select(HGDIOBJ object) override;
    COLORREF setBackground(COLORREF color) override;
    int setFillMode(int mode) override;
    void moveTo(int x, int y) override;
    void lineTo(int x, int y) override;
    void setPixel(int x, int y, COLORREF color) override;
    void rectangle(const RECT& rect) override;
    void polygon(const POINT* points, int count) override;

    const std::vector<Call>& calls() const { return calls_; }
    void clear() { calls_.clear(); }
    // The calls of one kind.
    std::vector<Call> calls(Op op) const;

private:
    void record(Op op, std::vector<POINT> points, COLORREF color = 0);

    std::vector<Call> calls_;
};

} // namespace gdi
