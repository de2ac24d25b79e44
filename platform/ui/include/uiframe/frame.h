#pragma once
// Frame windows: menus and accelerators from declarative tables, the frame with a client window,
// the decorated frame with bars at its edges, and the MDI frame, client and children (on
// QMdiArea).
#include <string>
#include <vector>

#include "uiframe/window.h"

class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMenuBar;
class QAction;

namespace uiframe {

class TStatusBar;
class TGadgetWindow;

// A menu as a table: an item with a popup is a submenu, an item with id 0 and no text a separator.
// Texts carry "&" mnemonics and, after a tab, the shortcut shown ("&Open...\tCtrl+O"); the
// shortcut text also becomes the item's accelerator.
struct TMenuItem {
    std::string text;
    uint32_t id = 0;
    std::vector<TMenuItem> popup = {};
};
using TMenuDescr = std::vector<TMenuItem>;

// Accelerator flags.
constexpr unsigned FVIRTKEY = 0x01;
constexpr unsigned FSHIFT = 0x04;
constexpr unsigned FCONTROL = 0x08;
constexpr unsigned FALT = 0x10;

struct TAccelerator {
    unsigned flags;
    unsigned key; // a virtual key
    uint32_t id;
};

// A top-level window with an optional client window and menu. Menu items run their commands
// through the application's command chain; the enablers run when a menu opens and the item is
// greyed, renamed or checked as they say; a highlighted item shows its hint (the string of its
// command id) in the status bar.
class TFrameWindow : public TWindow {
public:
    TFrameWindow(TWindow* parent, const std::string& title, TWindow* client = nullptr);
    ~TFrameWindow() override;

    TWindow* GetClientWindow() const { return client_; }
    void SetClientWindow(TWindow* client);

    void AssignMenu(const TMenuDescr& menu);
    void SetAccelerators(const std::vector<TAccelerator>& table);
    // The menu action of command id, null when the menu has none (for tests and enablers).
    QAction* MenuAction(uint32_t id) const;
    // Runs the enablers of every item of the menu (as opening the menus would).
    void UpdateMenu();

    // The status bar that shows menu hints; null when none.
    virtual TStatusBar* HintBar() const { return nullptr; }

    bool CanClose() override;
    void EvClose() override;
    void EvDropFiles(const std::vector<std::string>& paths) override;
    TEventHandler* NextInChain() const override { return GetParent(); }

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
    QWidget* ChildContainer() const override;
    QMainWindow* MainWidget() const;
    void ArrangeChildren() override;
    // The widget that holds the client (the decorated frame puts bars around it).
    virtual QWidget* MakeCentre(QMainWindow* main);
    void buildMenu();

private:
    void fillMenu(QMenu* menu, const std::vector<TMenuItem>& items);
    TWindow* client_;
    TMenuDescr menu_;
    std::vector<TAccelerator> accelerators_;
    std::vector<std::pair<uint32_t, QAction*>> actions_;
};

// A frame with bars (tool bars, status bars) at its edges around the client.
class TDecoratedFrame : public TFrameWindow {
public:
    enum TLocation { Top, Left, Right, Bottom };
    TDecoratedFrame(TWindow* parent, const std::string& title, TWindow* client = nullptr);

    // Puts the bar at location; a bar inserted before moves there. The frame owns the bar.
    void Insert(TWindow& bar, TLocation location);
    TLocation LocationOf(const TWindow& bar) const;
    TStatusBar* HintBar() const override;

protected:
    QWidget* MakeCentre(QMainWindow* main) override;
    void ArrangeChildren() override;

private:
    void place(TWindow& bar, TLocation location);
    std::vector<std::pair<TWindow*, TLocation>> bars_;
    QWidget* edges_[4] = {nullptr, nullptr, nullptr, nullptr};
};

class TMDIChild;

// The client area of an MDI frame: holds the MDI children.
class TMDIClient : public TWindow {
public:
    TMDIClient();

    void SetBackgroundColor(COLORREF color);
    TMDIChild* GetActiveMDIChild() const;
    std::vector<TMDIChild*> Children() const;
    // Asks every child CanClose and closes them all when all agree. → true when all closed.
    virtual bool CloseChildren();
    virtual void CascadeChildren();
    // Tiles side by side (vertical false) or one above the other.
    virtual void TileChildren(bool horizontal = true);
    virtual void ArrangeIcons();

    QMdiArea* Area() const;

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
};

// A child window of the MDI client with a client window (a view's window).
class TMDIChild : public TFrameWindow {
public:
    // Made in the client; the child owns clientWindow.
    TMDIChild(TMDIClient& parent, const std::string& title, TWindow* clientWindow, bool shrinkToClient = false);
    ~TMDIChild() override;

    bool Create() override;
    void Destroy(int retVal = 0) override;
    bool ShowWindow(int cmdShow) override;
    void SetIcon(const QImage& icon);
    QMdiSubWindow* SubWindow() const;
    void CloseWindow(int retVal = 0) override;

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
    QWidget* ChildContainer() const override;

private:
    bool shrinkToClient_;
    QMdiSubWindow* sub_ = nullptr;
};

// The program's main window: a decorated frame whose client is an MDI client.
class TDecoratedMDIFrame : public TDecoratedFrame {
public:
    TDecoratedMDIFrame(const std::string& title, const TMenuDescr& menu, TMDIClient& client);
    TMDIClient* GetClient() const { return client_; }

private:
    TMDIClient* client_;
};

} // namespace uiframe
