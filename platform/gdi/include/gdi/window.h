#pragma once
// Windows as the drawing calls see them: a client rectangle and repaint marks.
#include <vector>

#include "gdi/gdi.h"

class QWidget;

namespace gdi {

class Window {
public:
    virtual ~Window();
    virtual RECT clientRect() const = 0;
    // rect null: the whole client area.
    virtual void validate(const RECT* rect) {}
    virtual void invalidate(const RECT* rect, bool erase) {}
};

// A window of a fixed client size, for drawing on an image, a PDF page or a printer page; it keeps
// the repaint marks it was given.
class SizedWindow : public Window {
public:
    SizedWindow(int width, int height) : width_(width), height_(height) {}
    RECT clientRect() const override { return {0, 0, width_, height_}; }
    void resize(int width, int height)
    {
        width_ = width;
        height_ = height;
    }
    void validate(const RECT* rect) override;
    void invalidate(const RECT* rect, bool erase) override;

    int validations() const { return validations_; }
    const std::vector<RECT>& invalidated() const { return invalidated_; }

private:
    int width_;
    int height_;
    int validations_ = 0;
    std::vector<RECT> invalidated_;
};

// A widget as the window: its size is the client area; a repaint mark asks the widget to update
// that rectangle, except while it is painting (marks made by drawing in its own paint event would
// make it paint again without end).
class WidgetWindow : public Window {
public:
    explicit WidgetWindow(QWidget* widget) : widget_(widget) {}
    RECT clientRect() const override;
    void invalidate(const RECT* rect, bool erase) override;

private:
    QWidget* widget_;
};

} // namespace gdi
