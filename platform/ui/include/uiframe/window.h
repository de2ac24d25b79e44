#pragma once
// Windows: a TWindow is the program's object for one widget. It keeps its parent and children,
// caption and attributes before the widget exists, makes the widget in Create, and turns the
// widget's events into its virtual handlers (mouse, keys, size, move, focus, timers, paint, close).
// Commands are routed by the application (application.h) along the chain focus window -> parents ->
// application.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "gdi/device.h"
#include "gdi/window.h"
#include "uiframe/core.h"

class QWidget;
class QPainter;

namespace uiframe {

// Modifier flags of mouse messages.
constexpr unsigned MK_LBUTTON = 0x0001;
constexpr unsigned MK_RBUTTON = 0x0002;
constexpr unsigned MK_SHIFT = 0x0004;
constexpr unsigned MK_CONTROL = 0x0008;

// Show states.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// SetWindowPos flags.
constexpr unsigned SWP_NOSIZE = 0x0001;
constexpr unsigned SWP_NOMOVE = 0x0002;
constexpr unsigned SWP_NOZORDER = 0x0004;
constexpr unsigned SWP_NOREDRAW = 0x0008;
constexpr unsigned SWP_NOACTIVATE = 0x0010;
constexpr unsigned SWP_SHOWWINDOW = 0x0040;

// EvSize kinds.
constexpr unsigned SIZE_RESTORED = 0;
constexpr unsigned SIZE_MINIMIZED = 1;
constexpr unsigned SIZE_MAXIMIZED = 2;

// Virtual-key codes.
enum : unsigned {
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
    VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
    VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
    VK_F1 = 0x70, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12,
    VK_ADD = 0x6B, VK_SUBTRACT = 0x6D
};
// Letters and digits are their upper-case character codes ('A', '0').

// The min/max-size record of EvGetMinMaxInfo.
struct MINMAXINFO {
    TPoint ptMaxSize;
    TPoint ptMaxPosition;
    TPoint ptMinTrackSize;
    TPoint ptMaxTrackSize;
};

class TWindow;

// A device context drawing on a window: inside Paint (TPaintDC) or at any other time (TClientDC,
// drawn into the window's backing image and shown at once).
using TDC = gdi::DeviceContext;

class TClientDC : public gdi::PainterDevice {
public:
    explicit TClientDC(TWindow& window);
    ~TClientDC() override;

private:
    TWindow& window_;
};

class TWindow : public virtual TEventHandler, public gdi::Window {
public:
    // parent may be null (a top-level window); the parent owns and deletes its children.
    explicit TWindow(TWindow* parent, const std::string& title = {}, TModule* module = nullptr);
    ~TWindow() override;
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    // Attributes used by Create (and kept in step afterwards).
    struct TAttr {
        int X = 0, Y = 0, W = 0, H = 0;
        bool visible = true;
        bool topmost = false;
        bool acceptFiles = false;
        int id = 0;
    } Attr;

    TWindow* GetParent() const { return parent_; }
    // Moves the window to another parent (which owns it from here on); an existing widget moves too.
    void SetParent(TWindow* parent);
    const std::vector<TWindow*>& Children() const { return children_; }
    TWindow* ChildWithId(int id) const;
    TModule* GetModule() const;
    int GetId() const { return Attr.id; }

    // Makes the widget (and the widgets of the children that are made with their parent), then runs
    // SetupWindow. → false when it exists already.
    virtual bool Create();
    // Whether the parent's Create makes this window too; dialogs are made when they run.
    virtual bool AutoCreate() const { return true; }
    // Closes the widget; the object stays and can be created again.
    virtual void Destroy(int retVal = 0);
    bool IsWindow() const { return widget_ != nullptr; }
    QWidget* GetWidget() const { return widget_; }
    // The TWindow of a widget or of its nearest ancestor that has one; null for none.
    static TWindow* FromWidget(const QWidget* widget);

    void SetCaption(const std::string& title);
    // The caption of a document's window: "name" or, for index > 0, "name:index". A window inside an
    // MDI child gives it to the child.
    virtual bool SetDocTitle(const std::string& docName, int index);
    std::string GetCaption() const { return title_; }
    std::string Title() const { return title_; }

    virtual bool ShowWindow(int cmdShow);
    bool IsIconic() const;
    bool IsWindowVisible() const;
    void BringWindowToTop();
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    // Moves and/or sizes the window (screen coordinates for top-level windows, the parent's client
    // coordinates otherwise). The flags are those of SetWindowPos; z-order, activation and redraw are
    // never changed by this call; SWP_SHOWWINDOW shows the window afterwards.
    bool SetWindowPos(int x, int y, int w, int h, unsigned flags);
    void MoveWindow(int x, int y, int w, int h, bool repaint = true);
    // Centres a top-level window on the desktop; keeps it above other windows when topmost is set.
    void CenterOnDesktop();
    void SetTopmost(bool topmost);

    TRect GetClientRect() const;
    // The window rectangle in screen coordinates.
    TRect GetWindowRect() const;
    void ClientToScreen(TPoint& point) const;
    void ScreenToClient(TPoint& point) const;
    // Converts points from this window's client coordinates to those of to (null: the screen).
    void MapWindowPoints(TWindow* to, TPoint* points, int count) const;

    // Repaint marks; the widget paints at the next event loop turn (or now with UpdateWindow).
    void Invalidate(bool erase = true);
    void InvalidateRect(const TRect& rect, bool erase = true);
    void UpdateWindow();

    void SetFocus();
    bool HasFocus() const;
    void SetCapture();
    void ReleaseCapture();
    bool HasCapture() const;

    // Starts (or restarts) the timer id of this window: EvTimer(id) every milliseconds.
    bool SetTimer(unsigned id, unsigned milliseconds);
    bool KillTimer(unsigned id);

    // Sets the cursor shown over this window: a standard one (IDC_ARROW, IDC_WAIT, IDC_CROSS;
    // module null) or the program's own by resource id. → false for an unknown id.
    bool SetCursor(TModule* module, int cursorId);

    // Window help: a request to the help service (services.h) with this window as owner.
    bool WinHelp(const std::string& file, unsigned command, uintptr_t data);

    // gdi::Window: client rectangle and repaint marks for the drawing calls.
    gdi::RECT clientRect() const override;
    void invalidate(const gdi::RECT* rect, bool erase) override;

    // Asked before the window closes; the default asks every child.
    virtual bool CanClose();
    // Closes the window when CanClose agrees (a top-level window or an MDI child is destroyed).
    virtual void CloseWindow(int retVal = 0);

    // Dialog-style data exchange: the default moves nothing. → the size moved.
    virtual unsigned Transfer(void* buffer, int direction) { return 0; }

    // Handlers; the defaults do nothing (EvClose closes the window when CanClose agrees).
    virtual void SetupWindow() {}
    virtual void CleanupWindow() {}
    virtual void Paint(TDC& dc, bool erase, TRect& rect) {}
    virtual void EvLButtonDown(unsigned modKeys, const TPoint& point) {}
    virtual void EvLButtonUp(unsigned modKeys, const TPoint& point) {}
    virtual void EvLButtonDblClk(unsigned modKeys, const TPoint& point) {}
    virtual void EvRButtonDown(unsigned modKeys, const TPoint& point) {}
    virtual void EvRButtonUp(unsigned modKeys, const TPoint& point) {}
    virtual void EvMouseMove(unsigned modKeys, const TPoint& point) {}
    virtual void EvKeyDown(unsigned key, unsigned repeatCount, unsigned flags) {}
    virtual void EvKeyUp(unsigned key, unsigned repeatCount, unsigned flags) {}
    virtual void EvChar(unsigned key, unsigned repeatCount, unsigned flags) {}
    virtual void EvSize(unsigned sizeType, const TSize& size) {}
    virtual void EvMove(const TPoint& clientOrigin) {}
    virtual void EvSetFocus() {}
    virtual void EvKillFocus() {}
    virtual void EvTimer(unsigned timerId) {}
    virtual void EvClose();
    virtual void EvGetMinMaxInfo(MINMAXINFO& info) {}
    // Files dropped on the window (accepted when Attr.acceptFiles); the default hands them to the
    // parent, a top-level window to the application.
    virtual void EvDropFiles(const std::vector<std::string>& paths);

    // The event handler behind this window in the command chain: the parent, or for a top-level
    // window none (the application comes after the chain).
    virtual TEventHandler* NextInChain() const { return parent_; }

protected:
    // Makes the widget of this kind of window; the default is a plain painted widget. The widget
    // becomes the child of parentWidget.
    virtual QWidget* CreateWidget(QWidget* parentWidget);
    // The widget that children are placed in (the widget itself unless a kind says otherwise).
    virtual QWidget* ChildContainer() const { return widget_; }
    // Called by Create after the children's widgets exist and before SetupWindow.
    virtual void ArrangeChildren() {}
    // Gives the widget back to the object (for kinds whose widget is made elsewhere).
    void AdoptWidget(QWidget* widget);
    void RemoveChild(TWindow* child);

    std::string title_;

private:
    friend class WindowWidget;
    friend class WindowEvents;
    friend class TClientDC;
    void attachEvents();

    TWindow* parent_;
    TModule* module_;
    std::vector<TWindow*> children_;
    QPointer<QWidget> widget_;
    std::unique_ptr<class TTimerSet> timers_;
};

// A printable picture of a window's widget as it looks now (for tests and screenshots).
QImage GrabWindow(TWindow& window);

} // namespace uiframe
