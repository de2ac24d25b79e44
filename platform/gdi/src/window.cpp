/*
 * Handles repaint requests: SizedWindow counts validations and stores invalidated rectangles,
 * while WidgetWindow turns invalidations into updates of a Qt widget.
 */
#include <QRect>
#include <QWidget>

#include "gdi/window.h"

namespace gdi {

Window::~Window() = default;

void SizedWindow::validate(const RECT* rect)
{
    ++validations_;
}

void SizedWindow::invalidate(const RECT* rect, bool erase)
{
    invalidated_.push_back(rect ? *rect : clientRect());
}

RECT WidgetWindow::clientRect() const
{
    if (!widget_)
        return {0, 0, 0, 0};
    return {0, 0, widget_->width(), widget_->height()};
}

void WidgetWindow::invalidate(const RECT* rect, bool erase)
{
    // Requests without a widget, or made while it is being painted, are dropped.
    if (!widget_ || widget_->paintingActive())
        return;
    if (rect)
        widget_->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    else
        widget_->update();
}

} // namespace gdi
