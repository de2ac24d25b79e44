// The application object: message loop and hook, idle time, modal loops, command routing, the
// timer service, key states, cursors and beeps.
#include "uiframe/application.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QTimer>

#include "uiframe/docview.h"
#include "uiframe/frame.h"
#include "uiframe/gadgets.h"
#include "window_widget.h"

namespace uiframe {

namespace {

// Runs the program on top of Qt: TApplication installs an event filter that records pressed keys
// and offers key and mouse-button messages to ProcessAppMsg before the widgets see them. Run makes
// and shows the main window, then loops until its widget is destroyed; BeginModal nests further
// loops, which EndModal ends from the innermost outwards. PostCommand sends a command along
// CommandChain until a handler takes it. The timer service fires from Qt timers or from Advance,
// and TTimerSet maps a window's timer ids to its handles. The variables below are shared by the
// whole process and have no locking.
TApplication* current = nullptr;
std::set<unsigned> keysDown;
std::vector<unsigned> beeps;
std::vector<std::pair<int, TModule*>> cursorStack;
int qtArgc = 1;
char qtName[] = "rkv";
char* qtArgv[] = {qtName, nullptr};

} // namespace

// Sees every event of the Qt application: keeps the key states and gives key and mouse-button
// messages of the program's windows to the pre-dispatch hook.
class ApplicationFilter : public QObject {
public:
    explicit ApplicationFilter(TApplication& app) : app_(app) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* e = static_cast<QKeyEvent*>(event);
            unsigned vk = VirtualKeyOf(e->key());
            if (!vk || !watched->isWidgetType())
                return false;
            bool press = event->type() == QEvent::KeyPress;
            if (passedOn(watched, event))
                return false;
            // The key state changes before the hook runs, so GetKeyState called from the hook
            // already counts this key. A key that the hook swallows is recorded all the same.
            if (press)
                keysDown.insert(vk);
            else
                keysDown.erase(vk);
            MSG msg{TWindow::FromWidget(static_cast<QWidget*>(watched)), press ? WM_KEYDOWN : WM_KEYUP, vk, 0};
            return app_.ProcessAppMsg(msg);
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            if (!watched->isWidgetType() || passedOn(watched, event))
                return false;
            auto* e = static_cast<QMouseEvent*>(event);
            bool left = e->button() == Qt::LeftButton;
            unsigned kind = event->type() == QEvent::MouseButtonPress    ? (left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN)
                            : event->type() == QEvent::MouseButtonRelease ? (left ? WM_LBUTTONUP : WM_RBUTTONUP)
                                                                          : WM_LBUTTONDBLCLK;
            // The position is packed with x in the low 16 bits and y in the next 16: (10, 5)
            // becomes 0x0005000A. The mask keeps a negative x from spilling into the y half.
            QPoint p = e->position().toPoint();
            MSG msg{TWindow::FromWidget(static_cast<QWidget*>(watched)), kind,
                    ModifierFlags(e->buttons(), e->modifiers()),
                    static_cast<intptr_t>((p.x() & 0xffff) | (p.y() & 0xffff) << 16)};
            return app_.ProcessAppMsg(msg);
        }
        default:
            return false;
        }
    }

private:
    // An input event that a widget ignores goes on to its parents, and the application's filter sees
    // it again for each: the hook takes it once, at the first widget. Events may reuse an address,
    // so a sighting counts as passed on only when it comes to an ancestor of the first widget.
    bool passedOn(QObject* watched, QEvent* event)
    {
        auto* widget = static_cast<QWidget*>(watched);
        // With a button inside a panel inside a frame, the button is recorded first; panel and
        // frame then count as passed on, both being its ancestors. Returning before the update
        // keeps the record at the button meanwhile.
        if (event == seen_ && seenWidget_ && seenWidget_ != widget && widget->isAncestorOf(seenWidget_))
            return true;
        seen_ = event;
        seenWidget_ = widget;
        return false;
    }

    TApplication& app_;
    QEvent* seen_ = nullptr;
    QPointer<QWidget> seenWidget_;
};

TApplication::TApplication(const std::string& name, int argc, char** argv) : TModule(name)
{
    // An existing QApplication is used but not owned. A new one gets argc_ or the static fallback
    // instead of the parameter, because Qt keeps a reference to the count for its whole life.
    if (!QApplication::instance()) {
        argc_ = argc;
        if (argc > 0 && argv)
            ownedQt_ = std::make_unique<QApplication>(argc_, argv);
        else
            ownedQt_ = std::make_unique<QApplication>(qtArgc, qtArgv);
    }
    current = this;
    filter_ = std::make_unique<ApplicationFilter>(*this);
    qApp->installEventFilter(filter_.get());
    // Idle time: whenever the loop is about to wait for events.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, filter_.get(), [this] {
            // The filter is the context object of this connection, so resetting filter_ also ends
            // the idle calls. The test keeps an application that is no longer the current one from
            // doing idle work.
            if (current == this)
                IdleAction(idleCount_++);
        });
}

TApplication::~TApplication()
{
    // The filter is removed first, so that events sent while the windows are torn down do not
    // reach the hook. The main window is deleted before the document manager.
    qApp->removeEventFilter(filter_.get());
    delete mainWindow_;
    mainWindow_ = nullptr;
    delete docManager_;
    docManager_ = nullptr;
    if (current == this)
        current = nullptr;
    filter_.reset();
    keysDown.clear();
}

TApplication* TApplication::Current()
{
    return current;
}

void TApplication::SetMainWindow(TFrameWindow* window)
{
    if (mainWindow_ && mainWindow_ != window)
        delete mainWindow_;
    mainWindow_ = window;
}

void TApplication::SetDocManager(TDocManager* manager)
{
    if (docManager_ && docManager_ != manager)
        delete docManager_;
    docManager_ = manager;
}

void TApplication::InitInstance()
{
    InitMainWindow();
    if (mainWindow_) {
        mainWindow_->Create();
        mainWindow_->ShowWindow(SW_SHOW);
    }
}

int TApplication::Run()
{
    InitApplication();
    InitInstance();
    int status = 0;
    if (mainWindow_ && mainWindow_->IsWindow()) {
        QEventLoop loop;
        // The loop ends when the widget is destroyed; a main window that is merely hidden keeps
        // the program running.
        QObject::connect(mainWindow_->GetWidget(), &QObject::destroyed, &loop, &QEventLoop::quit);
        status = loop.exec();
    }
    return TermInstance(status);
}

bool TApplication::CanClose()
{
    if (docManager_ && !docManager_->CanClose())
        return false;
    return true;
}

// Walks the window tree from the main window with an explicit stack and lets each gadget window do
// its idle work.
bool TApplication::IdleAction(long)
{
    if (!mainWindow_ || !mainWindow_->IsWindow())
        return false;
    std::vector<TWindow*> pending{mainWindow_};
    while (!pending.empty()) {
        TWindow* w = pending.back();
        pending.pop_back();
        if (auto* bar = dynamic_cast<TGadgetWindow*>(w))
            bar->IdleAction();
        for (TWindow* c : w->Children())
            pending.push_back(c);
    }
    return false;
}

void TApplication::PumpWaitingMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents leaves deferred deletions pending, so they are delivered separately here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int TApplication::BeginModal(TWindow* window, int)
{
    // The other top-level windows stay disabled while the modal loop runs.
    std::vector<QWidget*> disabled;
    // Only widgets disabled here are remembered, so a window that an outer modal loop had already
    // disabled stays disabled when this loop ends.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isEnabled() && (!window || w != window->GetWidget())) {
            w->setEnabled(false);
            disabled.push_back(w);
        }
    if (window && window->GetWidget())
        window->GetWidget()->setEnabled(true);
    QEventLoop loop;
    // IDCANCEL stands if the loop ends without EndModal. The entry pushed below points at these
    // two locals, so it must be popped before the function returns.
    int result = IDCANCEL;
    modalLoops_.push_back({&loop, &result});
    loop.exec();
    modalLoops_.pop_back();
    for (QWidget* w : disabled)
        w->setEnabled(true);
    return result;
}

// Ends the innermost loop and does nothing when there is none. The result is stored before exit;
// BeginModal removes the entry once its loop has returned, so ModalDepth still counts it until
// then.
void TApplication::EndModal(int result)
{
    if (modalLoops_.empty())
        return;
    *modalLoops_.back().second = result;
    modalLoops_.back().first->exit(0);
}

int TApplication::ModalDepth() const
{
    return static_cast<int>(modalLoops_.size());
}

std::vector<TEventHandler*> TApplication::CommandChain() const
{
    std::vector<TEventHandler*> chain;
    TWindow* start = TWindow::FromWidget(QApplication::focusWidget());
    if (!start && mainWindow_) {
        // The focus is outside the program's windows: start at the active view's window.
        TWindow* client = mainWindow_->GetClientWindow();
        // An MDI frame starts at the client window of the active child, at the child itself when
        // it has none, and at the MDI client when no child is active.
        if (auto* mdi = dynamic_cast<TMDIClient*>(client)) {
            if (TMDIChild* child = mdi->GetActiveMDIChild())
                start = child->GetClientWindow() ? child->GetClientWindow() : child;
            else
                start = mdi;
        } else {
            start = client ? client : mainWindow_;
        }
    }
    for (TWindow* w = start; w; w = w->GetParent())
        chain.push_back(w);
    chain.push_back(const_cast<TApplication*>(this));
    if (docManager_)
        chain.push_back(docManager_);
    return chain;
}

bool TApplication::RouteEnable(TCommandEnabler& enabler) const
{
    for (TEventHandler* h : CommandChain())
        if (h->DispatchEnable(enabler))
            return true;
    return false;
}

// Runs the command before returning instead of queueing it. True means that a handler took it;
// false covers a message consumed by the hook, a disabled command and one that no handler wanted.
bool TApplication::PostCommand(uint32_t id)
{
    MSG msg{nullptr, WM_COMMAND, id, 0};
    if (ProcessAppMsg(msg))
        return false;
    TCommandEnabler enabler(id);
    // The command is dropped here only if a handler answered and left it disabled; one without an
    // answer still goes on to DispatchCommand.
    if (RouteEnable(enabler) && !enabler.IsEnabled())
        return false;
    for (TEventHandler* h : CommandChain())
        if (h->DispatchCommand(id))
            return true;
    return false;
}

// Wraps the view's window in a new MDI child titled after the document. The child's widget is made
// at once only when the MDI client already has its own.
void TApplication::EvNewView(TView& view)
{
    TWindow* window = view.GetWindow();
    if (!window || !mainWindow_)
        return;
    auto* client = dynamic_cast<TMDIClient*>(mainWindow_->GetClientWindow());
    if (!client)
        return;
    auto* child = new TMDIChild(*client, view.GetDocument().GetTitle(), window);
    if (client->IsWindow())
        child->Create();
}

// A pressed key sets the top bit, which makes the short negative (-32768); otherwise the result is
// 0.
short TApplication::GetKeyState(unsigned virtualKey)
{
    if (keysDown.count(virtualKey))
        return static_cast<short>(0x8000);
    // The set knows only keys whose events reached a widget of the program, so Shift and Control
    // are also asked of the system.
    Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    if ((virtualKey == VK_SHIFT && (mods & Qt::ShiftModifier)) ||
        (virtualKey == VK_CONTROL && (mods & Qt::ControlModifier)))
        return static_cast<short>(0x8000);
    return 0;
}

// Qt numbers letters, digits and function keys consecutively, so these map by offset: Key_F5 is
// Key_F1 + 4 and gives 0x74. A result of 0 means no code, and the filter then skips the key.
unsigned VirtualKeyOf(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<unsigned>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<unsigned>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VK_F1 + static_cast<unsigned>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Plus: return VK_ADD;
    case Qt::Key_Minus: return VK_SUBTRACT;
    default: return 0;
    }
}

int QtKeyOf(unsigned vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + static_cast<int>(vk - 'A');
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + static_cast<int>(vk - '0');
    if (vk >= VK_F1 && vk <= VK_F12)
        return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
    // The remaining keys are found by trying VirtualKeyOf, so a new case there needs an entry here
    // too. Key_Enter shares VK_RETURN with Key_Return, and the latter is the answer.
    for (int key : {Qt::Key_Backspace, Qt::Key_Tab, Qt::Key_Return, Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt,
                    Qt::Key_Escape, Qt::Key_Space, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home,
                    Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_Insert, Qt::Key_Delete,
                    Qt::Key_Plus, Qt::Key_Minus})
        if (VirtualKeyOf(key) == vk)
            return key;
    return 0;
}

struct TTimerService::Timer {
    int handle;
    unsigned interval;
    Callback callback;
    uint64_t due;
    QTimer* real = nullptr;
};

// The instance is made on first use and not deleted, so Stop still works from destructors that run
// at program exit.
TTimerService& TTimerService::Instance()
{
    static TTimerService* service = new TTimerService;
    return *service;
}

int TTimerService::Start(unsigned intervalMs, Callback callback)
{
    auto timer = std::make_shared<Timer>();
    timer->handle = nextHandle_++;
    // The interval is at least 1 ms: with 0, due would not move in Advance and its loop would not
    // end.
    timer->interval = std::max(1u, intervalMs);
    timer->callback = std::move(callback);
    timer->due = now_ + timer->interval;
    if (!virtual_ && QCoreApplication::instance()) {
        timer->real = new QTimer;
        timer->real->setInterval(static_cast<int>(timer->interval));
        // Through the weak pointer a timeout after Stop finds no record and does nothing. Once
        // locked, the record stays alive even if the callback stops its own timer.
        std::weak_ptr<Timer> weak = timer;
        QObject::connect(timer->real, &QTimer::timeout, [weak] {
            if (auto t = weak.lock()) {
                Callback copy = t->callback;
                copy();
            }
        });
        timer->real->start();
    }
    timers_.push_back(timer);
    return timer->handle;
}

void TTimerService::Stop(int handle)
{
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if ((*it)->handle == handle) {
            // Stop may be called from this timer's own timeout, so the QTimer is deleted only
            // after control is back in the event loop.
            if ((*it)->real) {
                (*it)->real->stop();
                (*it)->real->deleteLater();
            }
            timers_.erase(it);
            return;
        }
}

bool TTimerService::IsRunning(int handle) const
{
    return std::any_of(timers_.begin(), timers_.end(), [handle](const auto& t) { return t->handle == handle; });
}

// Turning the virtual clock on pauses the Qt timers, turning it off restarts them. Each due time
// is counted afresh from now_, so time already waited is lost.
void TTimerService::UseVirtualClock(bool on)
{
    virtual_ = on;
    for (auto& t : timers_) {
        if (on && t->real) {
            t->real->stop();
        } else if (!on && t->real) {
            t->real->start();
        }
        t->due = now_ + t->interval;
    }
}

// Fires what falls due, in order of time. With timers of 10 and 25 ms started at 0, Advance(30)
// fires at 10, 20, 25 and 30. Equal times go in start order, because the comparison is strict.
void TTimerService::Advance(unsigned milliseconds)
{
    uint64_t end = now_ + milliseconds;
    while (true) {
        // The earliest due timer within the step; a callback may stop or start timers.
        std::shared_ptr<Timer> next;
        for (auto& t : timers_)
            if (t->due <= end && (!next || t->due < next->due))
                next = t;
        if (!next)
            break;
        // Clock and next due time are set before the callback, which may stop this timer or start
        // others. A timer started there counts from this firing time and can still fire within the
        // same step.
        now_ = next->due;
        next->due += next->interval;
        Callback copy = next->callback;
        copy();
    }
    now_ = end;
}

TTimerSet::~TTimerSet()
{
    for (auto& h : handles_)
        TTimerService::Instance().Stop(h.second);
}

void TTimerSet::Set(unsigned id, unsigned milliseconds, std::function<void(unsigned)> callback)
{
    // The old timer must be stopped first; overwriting its handle would leave it running with no
    // way to stop it by id.
    Kill(id);
    handles_[id] = TTimerService::Instance().Start(milliseconds, [callback, id] { callback(id); });
}

bool TTimerSet::Kill(unsigned id)
{
    auto it = handles_.find(id);
    if (it == handles_.end())
        return false;
    TTimerService::Instance().Stop(it->second);
    handles_.erase(it);
    return true;
}

int SetAppCursor(TModule* module, int cursorId)
{
    int previous = CurrentAppCursor();
    bool known;
    QCursor cursor = CursorOf(module, cursorId, &known);
    if (!known)
        return previous;
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(cursor);
    else
        QGuiApplication::setOverrideCursor(cursor);
    cursorStack.push_back({cursorId, module});
    return previous;
}

// Forgets the whole record, not just the last entry. The standard arrow removes the override, so
// windows show their own cursors again; another cursor becomes the new override.
void RestoreAppCursor(int previousId, TModule* module)
{
    cursorStack.clear();
    if (previousId == IDC_ARROW && !module) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        return;
    }
    SetAppCursor(module, previousId);
}

int CurrentAppCursor()
{
    return cursorStack.empty() ? IDC_ARROW : cursorStack.back().first;
}

bool GetCursorPos(TPoint& point)
{
    QPoint p = QCursor::pos();
    point = {p.x(), p.y()};
    return true;
}

bool SetCursorPos(int x, int y)
{
    QCursor::setPos(x, y);
    return true;
}

void MessageBeep(unsigned type)
{
    beeps.push_back(type);
    std::fprintf(stderr, "beep %u\n", type);
    if (QApplication::instance())
        QApplication::beep();
}

const std::vector<unsigned>& BeepLog()
{
    return beeps;
}

void ClearBeepLog()
{
    beeps.clear();
}

} // namespace uiframe
