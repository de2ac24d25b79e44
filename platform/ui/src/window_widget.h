#pragma once
// The widget of a plain TWindow, and the event filter that turns any window widget's events into
// the TWindow's handlers.
#include <QCursor>
#include <QImage>
#include <QObject>
#include <QWidget>

#include <utility>
#include <vector>

#include "uiframe/core.h"

namespace uiframe {

class TWindow;

// Paints through TWindow::Paint into a backing image, so that client device contexts can draw on
// what is shown between paints (rubber bands, marks) without a repaint.
class WindowWidget : public QWidget {
public:
    WindowWidget(TWindow& window, QWidget* parent);
    // The backing image, brought up to date (Paint runs first when the window was invalidated).
    QImage& Backing();
    // The next access paints the backing image again; the inverted lines go with the old picture.
    void MarkDirty()
    {
        dirty_ = true;
        invertedLines_.clear();
    }
    // See uiframe::SetInvertedLines.
    void SetInvertedLines(std::vector<std::pair<TPoint, TPoint>> lines);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void repaintBacking();
    TWindow& window_;
    QImage backing_;
    bool dirty_ = true;
    // Drawn over the backing image at every paint of the widget, never into it.
    std::vector<std::pair<TPoint, TPoint>> invertedLines_;
};

// Installed on the widget of every TWindow.
class WindowEvents : public QObject {
public:
    explicit WindowEvents(TWindow& window) : window_(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TWindow& window_;
};

// The property of a widget that names its TWindow.
constexpr const char* kWindowProperty = "uiframe.window";
// The object name of the event filter of a window's widget.
constexpr const char* kEventsName = "uiframe.events";

class TModule;
// The cursor of a standard id (module null) or of the module's own; *known false for neither.
QCursor CursorOf(TModule* module, int cursorId, bool* known);

// The MK_ flags of the current mouse buttons and keyboard modifiers.
unsigned ModifierFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

} // namespace uiframe
