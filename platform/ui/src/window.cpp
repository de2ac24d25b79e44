// TWindow: the widget's life, geometry, repaint marks, focus, capture, timers and cursors, and the
// translation of widget events into the window's handlers.
#include "uiframe/window.h"

#include <algorithm>
#include <map>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include "gdi/gdi.h"
#include "uiframe/application.h"
#include "uiframe/invertedlines.h"
#include "uiframe/services.h"
#include "window_widget.h"

namespace uiframe {

// Ties a TWindow to a Qt widget in both directions: the window's methods act on the widget while
// there is one, and an event filter on the widget turns Qt events into calls of the window's Ev
// handlers. Create makes and adopts the widget, then its children, and shows it last; Destroy
// gives the widget up but leaves the TWindow object alive. A plain window's Paint draws into a
// backing image, which paintEvent copies to the screen and TClientDC draws on directly.
// Invalidating marks that image dirty, and the next access to it runs Paint again.
unsigned ModifierFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    unsigned flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (modifiers & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= MK_CONTROL;
    return flags;
}

WindowWidget::WindowWidget(TWindow& window, QWidget* parent) : QWidget(parent), window_(window)
{
    // paintEvent covers the exposed area from the backing image, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves only while a button is held, and EvMouseMove would miss
    // plain hovering.
    setMouseTracking(true);
}

namespace {

// The window whose widget is painting it into its backing image (widgets live on the GUI thread
// only); null when none is.
TWindow* windowPaintingItsBacking = nullptr;

} // namespace

void WindowWidget::repaintBacking()
{
    // A painter cannot open an image without pixels, so a widget of 0 x 40 gets an image of 1 x
    // 40. Backing compares against the same widened size; otherwise an empty widget would be
    // painted again at every access.
    QSize size = this->size().expandedTo(QSize(1, 1));
    if (backing_.size() != size)
        backing_ = QImage(size, QImage::Format_RGB32);
    // New image memory is undefined and a reused image holds the old picture, so the ground is
    // laid before Paint draws.
    backing_.fill(palette().color(QPalette::Base));
    QPainter painter(&backing_);
    gdi::PainterDevice dc(&painter);
    TRect rect(0, 0, width(), height());
    // Saved and put back rather than set to null, because Paint may cause another window's backing
    // image to be painted before this one is finished.
    TWindow* const outer = windowPaintingItsBacking;
    windowPaintingItsBacking = &window_;
    window_.Paint(dc, true, rect);
    windowPaintingItsBacking = outer;
    // Cleared after Paint, so a mark made while Paint was running does not cause another round.
    dirty_ = false;
}

QImage& WindowWidget::Backing()
{
    // The size check catches a widget whose size changed without a dirty mark.
    if (dirty_ || backing_.size() != size().expandedTo(QSize(1, 1)))
        repaintBacking();
    return backing_;
}

void WindowWidget::paintEvent(QPaintEvent* event)
{
    // Fetched before a painter is opened on the widget, because this may run the window's Paint.
    QImage& image = Backing();
    QPainter painter(this);
    painter.drawImage(event->rect(), image, event->rect());
    if (invertedLines_.empty())
        return;
    // The same calls a client context makes for an inverted line, so the pixels are those a line
    // drawn into the backing image would turn.
    gdi::PainterDevice dc(&painter);
    // R2_NOT inverts the pixels already there, so the lines must come after the image has been
    // copied.
    gdi::SetROP2(&dc, gdi::R2_NOT);
    for (const auto& [from, to] : invertedLines_) {
        gdi::MoveToEx(&dc, from.x, from.y, nullptr);
        gdi::LineTo(&dc, to.x, to.y);
    }
}

void WindowWidget::SetInvertedLines(std::vector<std::pair<TPoint, TPoint>> lines)
{
    // With no lines before or after there is nothing to draw or take away, so no paint is
    // requested.
    if (lines.empty() && invertedLines_.empty())
        return;
    invertedLines_ = std::move(lines);
    // Only a paint is requested, without a dirty mark: the picture stays as it is and Paint does
    // not run.
    update();
}

namespace {

TPoint pointOf(const QMouseEvent* e)
{
    // The position is fractional and relative to the widget; toPoint rounds it, so 10.6 becomes
    // 11.
    QPoint p = e->position().toPoint();
    return {p.x(), p.y()};
}

} // namespace

// Returning false lets the widget handle the event as well; true ends it here, as for closing and
// for accepted file drags.
bool WindowEvents::eventFilter(QObject* watched, QEvent* event)
{
    // Also turns events away once the window has let go of its widget, when GetWidget is null.
    if (watched != window_.GetWidget())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        // On a release, buttons() no longer holds the button let go: releasing left with Shift
        // down gives MK_SHIFT alone.
        unsigned flags = ModifierFlags(e->buttons(), e->modifiers());
        bool down = event->type() == QEvent::MouseButtonPress;
        if (e->button() == Qt::LeftButton)
            down ? window_.EvLButtonDown(flags, pointOf(e)) : window_.EvLButtonUp(flags, pointOf(e));
        else if (e->button() == Qt::RightButton)
            down ? window_.EvRButtonDown(flags, pointOf(e)) : window_.EvRButtonUp(flags, pointOf(e));
        break;
    }
    // Qt sends this in place of the second press, so a left double click arrives as down, up,
    // double click, up.
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton)
            window_.EvLButtonDblClk(ModifierFlags(e->buttons(), e->modifiers()), pointOf(e));
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        window_.EvMouseMove(ModifierFlags(e->buttons(), e->modifiers()), pointOf(e));
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* e = static_cast<QKeyEvent*>(event);
        unsigned vk = VirtualKeyOf(e->key());
        if (vk) {
            // While a key is held Qt sends repeated press and release pairs. The repeated presses
            // are passed on with 0x4000 and the repeated releases dropped, so the window sees
            // several downs and one up.
            if (event->type() == QEvent::KeyPress)
                window_.EvKeyDown(vk, 1, e->isAutoRepeat() ? 0x4000 : 0);
            else if (!e->isAutoRepeat())
                window_.EvKeyUp(vk, 1, 0);
        }
        // Comes after EvKeyDown for the same press. Control characters such as Return or Backspace
        // are not printable and reach the window as keys alone.
        if (event->type() == QEvent::KeyPress && !e->text().isEmpty() && e->text().at(0).isPrint())
            window_.EvChar(e->text().at(0).unicode(), 1, 0);
        break;
    }
    case QEvent::Resize: {
        auto* w = window_.GetWidget();
        // A widget of another class has no backing image to mark.
        if (auto* ww = dynamic_cast<WindowWidget*>(w))
            ww->MarkDirty();
        unsigned kind = w->isMinimized() ? SIZE_MINIMIZED : w->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
        window_.EvSize(kind, TSize(w->width(), w->height()));
        break;
    }
    case QEvent::Move: {
        auto* w = window_.GetWidget();
        window_.EvMove(TPoint(w->x(), w->y()));
        break;
    }
    case QEvent::FocusIn:
        window_.EvSetFocus();
        break;
    case QEvent::FocusOut:
        window_.EvKillFocus();
        break;
    case QEvent::Close:
        if (window_.GetWidget()->isWindow() || window_.GetWidget()->inherits("QMdiSubWindow")) {
            // Ignoring the event keeps Qt from closing the widget by itself; EvClose decides, and
            // may refuse.
            event->ignore();
            // Closing may run Destroy, which deletes this very filter, so no member may be touched
            // after this call.
            window_.EvClose();
            return true;
        }
        break;
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        if (window_.Attr.acceptFiles && e->mimeData()->hasUrls()) {
            // Qt delivers a drop only where the drag was accepted on entering.
            e->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (window_.Attr.acceptFiles && e->mimeData()->hasUrls()) {
            std::vector<std::string> paths;
            // Web addresses are skipped. When no local file is among the URLs, EvDropFiles still
            // runs, with an empty list.
            for (const QUrl& url : e->mimeData()->urls())
                if (url.isLocalFile())
                    paths.push_back(url.toLocalFile().toStdString());
            e->acceptProposedAction();
            window_.EvDropFiles(paths);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

// Backing runs a pending Paint first, so the drawing lands on the current picture. Without a
// widget, or with one of another class, the device gets no image.
TClientDC::TClientDC(TWindow& window)
    : gdi::PainterDevice(dynamic_cast<WindowWidget*>(window.GetWidget())
                             ? &static_cast<WindowWidget*>(window.GetWidget())->Backing()
                             : nullptr),
      window_(window)
{
}

TClientDC::~TClientDC()
{
    // The painter has to let go of the image before the widget is asked to show it.
    if (painter() && painter()->isActive())
        painter()->end();
    // update, not Invalidate: a dirty mark would run Paint and wipe out what was just drawn.
    if (window_.GetWidget())
        window_.GetWidget()->update();
}

TWindow::TWindow(TWindow* parent, const std::string& title, TModule* module)
    : title_(title), parent_(parent), module_(module)
{
    // From here on the parent owns this window: its destructor deletes every child still listed,
    // so a window with a parent must be allocated with new.
    if (parent_)
        parent_->children_.push_back(this);
}

TWindow::~TWindow()
{
    // The timer callbacks hold this pointer, so they end before anything else is taken apart.
    timers_.reset();
    // Children go first: each takes its widget with it.
    while (!children_.empty()) {
        // The child is unlinked on both sides before it is deleted, so its destructor does not
        // reach back into this list.
        TWindow* child = children_.back();
        children_.pop_back();
        child->parent_ = nullptr;
        delete child;
    }
    if (parent_)
        parent_->RemoveChild(this);
    if (widget_) {
        QWidget* w = widget_;
        // Cleared before the delete, so events sent while the widget goes find no widget in the
        // filter and are passed over.
        widget_ = nullptr;
        w->setProperty(kWindowProperty, QVariant());
        delete w;
    }
}

// Only unlinks: the child is neither deleted nor told, so the caller has to set its parent_. A
// child not in the list changes nothing.
void TWindow::RemoveChild(TWindow* child)
{
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

void TWindow::SetParent(TWindow* parent)
{
    if (parent == parent_)
        return;
    if (parent_)
        parent_->RemoveChild(this);
    parent_ = parent;
    if (parent_)
        parent_->children_.push_back(this);
    // A top-level widget stays where it is. Qt hides a widget whose parent changes, so a moved one
    // is out of sight until shown again.
    if (widget_ && !widget_->isWindow() && parent_ && parent_->ChildContainer())
        widget_->setParent(parent_->ChildContainer());
}

// Looks at direct children only; if two share an id, the one added first is returned.
TWindow* TWindow::ChildWithId(int id) const
{
    for (TWindow* c : children_)
        if (c->Attr.id == id)
            return c;
    return nullptr;
}

// The window's own module wins, then that of the nearest ancestor having one, then the
// application.
TModule* TWindow::GetModule() const
{
    if (module_)
        return module_;
    if (parent_)
        return parent_->GetModule();
    return TApplication::Current();
}

QWidget* TWindow::CreateWidget(QWidget* parentWidget)
{
    return new WindowWidget(*this, parentWidget);
}

void TWindow::AdoptWidget(QWidget* widget)
{
    widget_ = widget;
    attachEvents();
}

void TWindow::attachEvents()
{
    // Stored as a TWindow pointer turned into void*, because FromWidget casts it back to exactly
    // that type.
    widget_->setProperty(kWindowProperty, QVariant::fromValue(static_cast<void*>(this)));
    // The filter belongs to the widget; Destroy removes it before the widget's deferred deletion.
    auto* events = new WindowEvents(*this);
    // Destroy finds the filter by this name.
    events->setObjectName(kEventsName);
    events->setParent(widget_);
    widget_->installEventFilter(events);
    // Read here only, so Attr.acceptFiles has to be set before the widget is adopted.
    if (Attr.acceptFiles)
        widget_->setAcceptDrops(true);
}

TWindow* TWindow::FromWidget(const QWidget* widget)
{
    // Climbs the widget parents, so an inner widget without the property answers with the window
    // around it.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        QVariant v = w->property(kWindowProperty);
        if (v.isValid() && v.value<void*>())
            return static_cast<TWindow*>(v.value<void*>());
    }
    return nullptr;
}

bool TWindow::Create()
{
    if (widget_)
        return false;
    // Without a parent, or when the parent offers no container, the widget gets no parent and
    // becomes a top-level window.
    QWidget* parentWidget = parent_ ? parent_->ChildContainer() : nullptr;
    QWidget* w = CreateWidget(parentWidget);
    if (!w)
        return false;
    // CreateWidget may have adopted a widget itself; adopting again would install a second filter
    // and handle each event twice.
    if (!widget_)
        AdoptWidget(w);
    if (!title_.empty())
        widget_->setWindowTitle(QString::fromStdString(title_));
    // A width or height of 0 or less leaves the whole geometry to Qt, so X and Y are not used
    // either.
    if (Attr.W > 0 && Attr.H > 0)
        widget_->setGeometry(Attr.X, Attr.Y, Attr.W, Attr.H);
    if (Attr.topmost)
        widget_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Walks a copy, since a child's Create may change the list.
    for (TWindow* child : std::vector<TWindow*>(children_))
        if (!child->widget_ && child->AutoCreate())
            child->Create();
    ArrangeChildren();
    SetupWindow();
    // Shown last, when children, layout and setup are in place. SetupWindow may have destroyed the
    // window, hence the second look at widget_.
    if (Attr.visible && widget_)
        widget_->show();
    return true;
}

void TWindow::Destroy(int)
{
    if (!widget_)
        return;
    // Runs while the widget still exists, so the cleanup can read from it.
    CleanupWindow();
    // The children lose their widgets but stay in the list as objects.
    for (TWindow* child : children_)
        child->Destroy();
    QWidget* w = widget_;
    widget_ = nullptr;
    w->setProperty(kWindowProperty, QVariant());
    // The widget lives on until the event loop deletes it, and this TWindow may be gone by then,
    // so the filter must not stay behind with a reference to it.
    for (QObject* events : w->findChildren<QObject*>(kEventsName, Qt::FindDirectChildrenOnly))
        delete events;
    w->hide();
    // Deferred because Destroy is often called from inside one of this widget's own events, such
    // as Close.
    w->deleteLater();
}

void TWindow::SetCaption(const std::string& title)
{
    title_ = title;
    if (widget_)
        widget_->setWindowTitle(QString::fromStdString(title));
}

bool TWindow::SetDocTitle(const std::string& docName, int index)
{
    // The second view of "a.run" is titled "a.run:2"; with index 0 the name stands alone.
    std::string caption = index > 0 ? docName + ":" + std::to_string(index) : docName;
    // Inside an MDI child the title belongs to the subwindow. The bare name and the index are
    // handed on, so the number is appended once.
    if (parent_ && parent_->GetWidget() && parent_->GetWidget()->inherits("QMdiSubWindow"))
        return parent_->SetDocTitle(docName, index);
    SetCaption(caption);
    return true;
}

// Returns whether the window was visible before the call, not whether the call worked: showing a
// hidden window gives false.
bool TWindow::ShowWindow(int cmdShow)
{
    if (!widget_)
        return false;
    bool wasVisible = widget_->isVisible();
    switch (cmdShow) {
    case SW_HIDE:
        widget_->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        widget_->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        widget_->showMaximized();
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        widget_->showNormal();
        break;
    default:
        widget_->show();
        break;
    }
    return wasVisible;
}

bool TWindow::IsIconic() const
{
    return widget_ && widget_->isMinimized();
}

bool TWindow::IsWindowVisible() const
{
    return widget_ && widget_->isVisible();
}

void TWindow::BringWindowToTop()
{
    if (!widget_)
        return;
    widget_->raise();
    if (widget_->isWindow())
        widget_->activateWindow();
}

void TWindow::EnableWindow(bool enable)
{
    if (widget_)
        widget_->setEnabled(enable);
}

bool TWindow::IsWindowEnabled() const
{
    return widget_ && widget_->isEnabled();
}

// Of the flags, SWP_NOSIZE, SWP_NOMOVE, SWP_NOREDRAW and SWP_SHOWWINDOW are acted on here;
// stacking order and activation are left alone.
bool TWindow::SetWindowPos(int x, int y, int w, int h, unsigned flags)
{
    if (!widget_)
        return false;
    QWidget* target = widget_;
    if (!(flags & SWP_NOSIZE)) {
        MINMAXINFO info{};
        QScreen* screen = QGuiApplication::primaryScreen();
        QSize desktop = screen ? screen->availableVirtualGeometry().size() : QSize(1920, 1080);
        info.ptMaxSize = {desktop.width(), desktop.height()};
        info.ptMaxTrackSize = {desktop.width() + 12, desktop.height() + 12};
        // The handler may narrow or widen the limits prepared above before they are applied.
        EvGetMinMaxInfo(info);
        // With a desktop of 1920 and untouched limits, a width of 3000 becomes 1932 and -5 becomes
        // 0. std::clamp needs its lower bound no greater than its upper, so a handler raising the
        // minimum must keep the maximum at least as large.
        w = std::clamp(w, std::max(0, info.ptMinTrackSize.x), std::max(1, info.ptMaxTrackSize.x));
        h = std::clamp(h, std::max(0, info.ptMinTrackSize.y), std::max(1, info.ptMaxTrackSize.y));
        // Qt would cut the resize down to the widget's own maximum, so that is raised first.
        if (target->maximumWidth() < w || target->maximumHeight() < h)
            target->setMaximumSize(std::max(w, target->maximumWidth()), std::max(h, target->maximumHeight()));
        if (flags & SWP_NOREDRAW)
            target->setUpdatesEnabled(false);
        target->resize(w, h);
        if (flags & SWP_NOREDRAW)
            target->setUpdatesEnabled(true);
    }
    if (!(flags & SWP_NOMOVE))
        target->move(x, y);
    if (flags & SWP_SHOWWINDOW)
        target->show();
    return true;
}

void TWindow::MoveWindow(int x, int y, int w, int h, bool repaint)
{
    SetWindowPos(x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

void TWindow::CenterOnDesktop()
{
    if (!widget_)
        return;
    QScreen* screen = widget_->screen() ? widget_->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect area = screen->availableGeometry();
    QSize size = widget_->frameGeometry().size();
    // Uses the frame's size, title bar included: 800 x 600 in an area of 1920 x 1040 at the origin
    // goes to (560, 220).
    widget_->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void TWindow::SetTopmost(bool topmost)
{
    Attr.topmost = topmost;
    if (!widget_)
        return;
    // Changing a window flag hides the widget in Qt, so one that was visible is shown again and a
    // hidden one stays hidden.
    bool visible = widget_->isVisible();
    widget_->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    if (visible)
        widget_->show();
}

TRect TWindow::GetClientRect() const
{
    if (!widget_)
        return {};
    return {0, 0, widget_->width(), widget_->height()};
}

TRect TWindow::GetWindowRect() const
{
    if (!widget_)
        return {};
    QWidget* w = widget_;
    if (w->isWindow()) {
        QRect r = w->frameGeometry();
        // Right and bottom are exclusive, so they are summed from the size; QRect::right() would
        // give one less.
        return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
    }
    QPoint origin = w->mapToGlobal(QPoint(0, 0));
    return {origin.x(), origin.y(), origin.x() + w->width(), origin.y() + w->height()};
}

void TWindow::ClientToScreen(TPoint& point) const
{
    if (!widget_)
        return;
    QPoint p = widget_->mapToGlobal(QPoint(point.x, point.y));
    point = {p.x(), p.y()};
}

void TWindow::ScreenToClient(TPoint& point) const
{
    if (!widget_)
        return;
    QPoint p = widget_->mapFromGlobal(QPoint(point.x, point.y));
    point = {p.x(), p.y()};
}

// Converts the points in place by way of the screen; a null target leaves them in screen
// coordinates.
void TWindow::MapWindowPoints(TWindow* to, TPoint* points, int count) const
{
    for (int i = 0; i < count; ++i) {
        ClientToScreen(points[i]);
        if (to)
            to->ScreenToClient(points[i]);
    }
}

void TWindow::Invalidate(bool erase)
{
    if (!widget_)
        return;
    if (auto* ww = dynamic_cast<WindowWidget*>(widget_.data()))
        ww->MarkDirty();
    widget_->update();
}

void TWindow::InvalidateRect(const TRect& rect, bool erase)
{
    if (!widget_)
        return;
    // The dirty mark covers the whole image, so Paint redraws all of it even though only the
    // rectangle is shown anew.
    if (auto* ww = dynamic_cast<WindowWidget*>(widget_.data()))
        ww->MarkDirty();
    widget_->update(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
}

void SetInvertedLines(TWindow& window, std::vector<std::pair<TPoint, TPoint>> lines)
{
    if (auto* ww = dynamic_cast<WindowWidget*>(window.GetWidget()))
        ww->SetInvertedLines(std::move(lines));
}

void TWindow::UpdateWindow()
{
    // repaint paints at once, whereas update would wait for the event loop.
    if (widget_)
        widget_->repaint();
}

gdi::RECT TWindow::clientRect() const
{
    return GetClientRect();
}

void TWindow::invalidate(const gdi::RECT* rect, bool erase)
{
    // Marks made by the drawing of the window's own paint (the drawing kernel marks its viewport
    // whenever it makes it current) would make it paint again; the backing image being painted
    // is brought up to date by that very paint.
    if (windowPaintingItsBacking == this || (widget_ && widget_->paintingActive()))
        return;
    // A null rectangle stands for the whole client area.
    if (rect)
        InvalidateRect(TRect(rect->left, rect->top, rect->right, rect->bottom), erase);
    else
        Invalidate(erase);
}

void TWindow::SetFocus()
{
    if (widget_)
        widget_->setFocus(Qt::OtherFocusReason);
}

bool TWindow::HasFocus() const
{
    // Focus in a child's widget does not count as this window's.
    return widget_ && QApplication::focusWidget() == widget_;
}

void TWindow::SetCapture()
{
    if (widget_)
        widget_->grabMouse();
}

void TWindow::ReleaseCapture()
{
    // Checked so that another widget's grab is not ended by mistake.
    if (widget_ && QWidget::mouseGrabber() == widget_)
        widget_->releaseMouse();
}

bool TWindow::HasCapture() const
{
    return widget_ && QWidget::mouseGrabber() == widget_;
}

bool TWindow::SetTimer(unsigned id, unsigned milliseconds)
{
    if (!timers_)
        timers_ = std::make_unique<TTimerSet>();
    // The callback captures this window, so the timer set must not outlive it; the destructor sees
    // to that.
    timers_->Set(id, milliseconds, [this](unsigned timerId) { EvTimer(timerId); });
    return true;
}

bool TWindow::KillTimer(unsigned id)
{
    return timers_ && timers_->Kill(id);
}

namespace {

// The cursor made from a module's cursor image, kept for the next use: making it converts the image
// to a pixmap, and a command sets its cursor again at every start. One cursor is kept for each
// module and id, told apart from an image set since by the image's cache key. Never released: a
// cursor outlives no application when the program ends.
QCursor ImageCursor(const TModule* module, int cursorId, const TModule::CursorImage& image)
{
    struct Made {
        qint64 imageKey;
        TPoint hotSpot;
        QCursor cursor;
    };
    static auto* made = new std::map<std::pair<const TModule*, int>, Made>;
    const qint64 imageKey = image.image.cacheKey();
    auto it = made->find({module, cursorId});
    // The hot spot is not part of the image, so the cache key alone would miss a change to it.
    if (it != made->end() && it->second.imageKey == imageKey && it->second.hotSpot.x == image.hotSpot.x &&
        it->second.hotSpot.y == image.hotSpot.y)
        return it->second.cursor;
    QCursor cursor(QPixmap::fromImage(image.image), image.hotSpot.x, image.hotSpot.y);
    (*made)[{module, cursorId}] = Made{imageKey, image.hotSpot, cursor};
    return cursor;
}

} // namespace

// The standard ids are looked up only without a module; a module that lacks the id does not fall
// back to them. An unknown id yields the arrow with *known false.
QCursor CursorOf(TModule* module, int cursorId, bool* known)
{
    *known = true;
    if (!module) {
        switch (cursorId) {
        case IDC_ARROW:
            return QCursor(Qt::ArrowCursor);
        case IDC_WAIT:
            return QCursor(Qt::WaitCursor);
        case IDC_CROSS:
            return QCursor(Qt::CrossCursor);
        default:
            break;
        }
    } else if (const TModule::CursorImage* c = module->FindCursor(cursorId)) {
        return ImageCursor(module, cursorId, *c);
    }
    *known = false;
    return QCursor(Qt::ArrowCursor);
}

bool TWindow::SetCursor(TModule* module, int cursorId)
{
    bool known;
    QCursor cursor = CursorOf(module, cursorId, &known);
    if (!known)
        return false;
    // Without a widget the call still returns true for a known cursor, but nothing is stored for a
    // widget made later.
    if (widget_)
        widget_->setCursor(cursor);
    return true;
}

bool TWindow::WinHelp(const std::string& file, unsigned command, uintptr_t data)
{
    return uiframe::WinHelp(this, file, command, data);
}

bool TWindow::CanClose()
{
    // Children without a widget are not asked, and the first refusal ends the round.
    for (TWindow* child : children_)
        if (child->IsWindow() && !child->CanClose())
            return false;
    return true;
}

void TWindow::CloseWindow(int retVal)
{
    if (CanClose())
        Destroy(retVal);
}

void TWindow::EvClose()
{
    CloseWindow();
}

// Climbs from parent to parent until an override takes the files; the topmost window hands them to
// the application.
void TWindow::EvDropFiles(const std::vector<std::string>& paths)
{
    if (parent_)
        parent_->EvDropFiles(paths);
    else if (TApplication::Current())
        TApplication::Current()->EvDropFiles(paths);
}

QImage GrabWindow(TWindow& window)
{
    if (!window.GetWidget())
        return {};
    // Renders the widget together with its child widgets, so it does not depend on what covers it
    // on the screen.
    return window.GetWidget()->grab().toImage();
}

} // namespace uiframe
