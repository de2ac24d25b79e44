// Frame windows: menus, accelerators and hints; the decorated frame's edges; the MDI client and
// children.
#include "uiframe/frame.h"

#include <algorithm>

#include <QAction>
#include <QBoxLayout>
#include <QGridLayout>
#include <QIcon>
#include <QPixmap>
#include <QKeySequence>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

#include "uiframe/application.h"
#include "uiframe/gadgets.h"

namespace uiframe {

namespace {

// Builds frame windows on Qt: menus and accelerators that post commands, edges for tool and status
// bars, and an MDI area with its children. Menu and shortcut handlers keep only a command id and
// hand it to the current application, while opening a menu asks the application which commands are
// enabled. Clients and bars may be set before the frame has a widget; they are only recorded then,
// and are put in place once the frame and they have widgets. The holder widget named
// "clientHolder" is where a client goes, and each kind of frame makes its own.
QKeySequence sequenceOf(unsigned flags, unsigned vk)
{
    int key = QtKeyOf(vk);
    // A key without a Qt counterpart gives an empty sequence, which buildMenu skips.
    if (!key)
        return {};
    int mods = 0;
    if (flags & FCONTROL)
        mods |= Qt::ControlModifier;
    if (flags & FSHIFT)
        mods |= Qt::ShiftModifier;
    if (flags & FALT)
        mods |= Qt::AltModifier;
    return QKeySequence(key | mods);
}

// The application is looked up when the command fires, not when the menu is built; without one the
// command is dropped.
void sendCommand(uint32_t id)
{
    if (TApplication* app = TApplication::Current())
        app->PostCommand(id);
}

} // namespace

TFrameWindow::TFrameWindow(TWindow* parent, const std::string& title, TWindow* client)
    : TWindow(parent, title), client_(client)
{
    if (client_)
        client_->SetParent(this);
}

TFrameWindow::~TFrameWindow() = default;

// The previous client is only let go here, not deleted. If the frame already exists the new client
// gets its widget at once, because ArrangeChildren skips a client without one.
void TFrameWindow::SetClientWindow(TWindow* client)
{
    client_ = client;
    if (client_) {
        client_->SetParent(this);
        if (IsWindow() && !client_->IsWindow())
            client_->Create();
        ArrangeChildren();
    }
}

// Null before creation, and also for a TMDIChild, whose widget is a QMdiSubWindow; buildMenu
// therefore does nothing for MDI children.
QMainWindow* TFrameWindow::MainWidget() const
{
    return qobject_cast<QMainWindow*>(GetWidget());
}

QWidget* TFrameWindow::CreateWidget(QWidget* parentWidget)
{
    auto* main = new QMainWindow(parentWidget);
    main->setCentralWidget(MakeCentre(main));
    // 800 by 600 is used unless both a width and a height were asked for.
    if (Attr.W <= 0 || Attr.H <= 0)
        main->resize(800, 600);
    // buildMenu finds the window through GetWidget, so the widget has to be adopted before it
    // runs.
    AdoptWidget(main);
    buildMenu();
    return main;
}

QWidget* TFrameWindow::MakeCentre(QMainWindow* main)
{
    auto* centre = new QWidget(main);
    auto* layout = new QVBoxLayout(centre);
    layout->setContentsMargins(0, 0, 0, 0);
    centre->setObjectName("clientHolder");
    return centre;
}

QWidget* TFrameWindow::ChildContainer() const
{
    QMainWindow* main = MainWidget();
    if (!main)
        return GetWidget();
    // findChild looks below the central widget, not at it. A decorated frame has its holder there;
    // in a plain frame the central widget is itself the holder, and the fallback returns it.
    auto* holder = main->centralWidget()->findChild<QWidget*>("clientHolder");
    return holder ? holder : main->centralWidget();
}

void TFrameWindow::ArrangeChildren()
{
    QWidget* holder = ChildContainer();
    if (!client_ || !client_->GetWidget() || !holder || !holder->layout())
        return;
    client_->GetWidget()->setParent(holder);
    holder->layout()->addWidget(client_->GetWidget());
    // Qt hides a widget when setParent is called, so it has to be shown again.
    client_->GetWidget()->show();
}

// Before the frame has a window the menu is only stored, and CreateWidget builds it later.
void TFrameWindow::AssignMenu(const TMenuDescr& menu)
{
    menu_ = menu;
    if (IsWindow())
        buildMenu();
}

void TFrameWindow::SetAccelerators(const std::vector<TAccelerator>& table)
{
    accelerators_ = table;
    if (IsWindow())
        buildMenu();
}

// Rebuilds everything from menu_ and accelerators_, so it can be called again after either
// changes.
void TFrameWindow::buildMenu()
{
    QMainWindow* main = MainWidget();
    if (!main)
        return;
    // The old actions belong to the old menu bar, which Qt deletes when it is replaced; their
    // pointers must not stay in the list.
    actions_.clear();
    // Old shortcuts would otherwise remain beside the new ones, and Qt does not emit activated for
    // a key sequence that two shortcuts share. Any other QShortcut placed directly on the main
    // window is deleted here as well.
    for (QShortcut* s : main->findChildren<QShortcut*>(QString(), Qt::FindDirectChildrenOnly))
        delete s;
    if (menu_.empty()) {
        main->setMenuBar(nullptr);
    } else {
        auto* bar = new QMenuBar(main);
        for (const TMenuItem& item : menu_) {
            // An entry without a popup becomes a command directly on the menu bar.
            if (item.popup.empty()) {
                QAction* a = bar->addAction(QString::fromStdString(item.text));
                // The id is copied for the lambda, since item refers into menu_, which a later
                // AssignMenu replaces.
                uint32_t id = item.id;
                QObject::connect(a, &QAction::triggered, [id] { sendCommand(id); });
                actions_.push_back({id, a});
                continue;
            }
            QMenu* menu = bar->addMenu(QString::fromStdString(item.text));
            fillMenu(menu, item.popup);
        }
        main->setMenuBar(bar);
    }
    for (const TAccelerator& acc : accelerators_) {
        QKeySequence seq = sequenceOf(acc.flags, acc.key);
        if (seq.isEmpty())
            continue;
        auto* shortcut = new QShortcut(seq, main);
        uint32_t id = acc.id;
        QObject::connect(shortcut, &QShortcut::activated, [id] { sendCommand(id); });
    }
}

// Calls itself for submenus, so nesting may be of any depth. It relies on buildMenu having checked
// that the main window exists.
void TFrameWindow::fillMenu(QMenu* menu, const std::vector<TMenuItem>& items)
{
    QMainWindow* main = MainWidget();
    for (const TMenuItem& item : items) {
        // An item with no text, no id and no popup stands for a separator.
        if (item.text.empty() && item.id == 0 && item.popup.empty()) {
            menu->addSeparator();
            continue;
        }
        if (!item.popup.empty()) {
            fillMenu(menu->addMenu(QString::fromStdString(item.text)), item.popup);
            continue;
        }
        // "text\tshortcut": the shortcut is shown and also works as an accelerator.
        std::string text = item.text;
        std::string shortcutText;
        size_t tab = text.find('\t');
        // "Save\tCtrl+S" is split into the text "Save" and the sequence Ctrl+S. Text after the tab
        // that Qt cannot read as a key gives no shortcut.
        if (tab != std::string::npos) {
            shortcutText = text.substr(tab + 1);
            text = text.substr(0, tab);
        }
        QAction* a = menu->addAction(QString::fromStdString(text));
        uint32_t id = item.id;
        QObject::connect(a, &QAction::triggered, [id] { sendCommand(id); });
        if (!shortcutText.empty()) {
            QKeySequence seq = QKeySequence::fromString(QString::fromStdString(shortcutText), QKeySequence::PortableText);
            if (!seq.isEmpty()) {
                a->setShortcut(seq);
                a->setShortcutContext(Qt::WidgetShortcut); // the frame's own shortcut below runs it
                auto* shortcut = new QShortcut(seq, main);
                QObject::connect(shortcut, &QShortcut::activated, [id] { sendCommand(id); });
            }
        }
        QObject::connect(a, &QAction::hovered, [this, id] {
            // The status bar is looked up on each hover, so one inserted after the menu was built
            // is found too. Without a module the hint is cleared.
            if (TStatusBar* bar = HintBar()) {
                TModule* module = GetModule();
                bar->SetHintText(module ? module->LoadString(static_cast<int>(id)) : std::string());
            }
        });
        actions_.push_back({id, a});
    }
    // Opening any menu refreshes all actions of the frame, not just those in that menu.
    QObject::connect(menu, &QMenu::aboutToShow, [this] { UpdateMenu(); });
}

// Returns the first action with this id. The pointer is good only until the next buildMenu.
QAction* TFrameWindow::MenuAction(uint32_t id) const
{
    for (const auto& a : actions_)
        if (a.first == id)
            return a.second;
    return nullptr;
}

void TFrameWindow::UpdateMenu()
{
    TApplication* app = TApplication::Current();
    if (!app)
        return;
    for (const auto& [id, action] : actions_) {
        TCommandEnabler ce(id);
        bool answered = app->RouteEnable(ce);
        // A command that nobody answers for stays enabled; only an explicit answer can grey it
        // out.
        action->setEnabled(!answered || ce.IsEnabled());
        if (ce.HasText()) {
            QString shown = QString::fromStdString(ce.Text());
            int tab = shown.indexOf('\t');
            // The part after a tab is cut off, so "Undo\tCtrl+Z" shows as "Undo" and the action
            // keeps the shortcut it was built with.
            action->setText(tab >= 0 ? shown.left(tab) : shown);
        }
        if (ce.HasCheck()) {
            // QAction ignores setChecked unless it is checkable, so this comes first. Any state
            // other than Checked shows as unchecked.
            action->setCheckable(true);
            action->setChecked(ce.Check() == TCommandEnabler::Checked);
        }
    }
}

// Only the application's main window puts the question to the application as well; other frames
// ask just themselves and their children through TWindow.
bool TFrameWindow::CanClose()
{
    if (GetParent() == nullptr && TApplication::Current() && TApplication::Current()->GetMainWindow() == this &&
        !TApplication::Current()->CanClose())
        return false;
    return TWindow::CanClose();
}

void TFrameWindow::EvClose()
{
    CloseWindow();
}

// Dropped files climb from parent to parent, and the topmost frame hands them to the application.
void TFrameWindow::EvDropFiles(const std::vector<std::string>& paths)
{
    if (GetParent())
        GetParent()->EvDropFiles(paths);
    else if (TApplication::Current())
        TApplication::Current()->EvDropFiles(paths);
}

TDecoratedFrame::TDecoratedFrame(TWindow* parent, const std::string& title, TWindow* client)
    : TFrameWindow(parent, title, client)
{
}

// Lays out a grid of three rows: the top edge, then left edge, client holder and right edge, then
// the bottom edge. Top and bottom span all three columns.
QWidget* TDecoratedFrame::MakeCentre(QMainWindow* main)
{
    auto* centre = new QWidget(main);
    auto* grid = new QGridLayout(centre);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Top and bottom edges stack their bars downwards, left and right edges set them side by side.
    // Both layouts are QBoxLayouts, which place relies on in its cast.
    auto makeEdge = [centre](bool vertical) {
        auto* edge = new QWidget(centre);
        auto* layout = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(edge))
                                : static_cast<QBoxLayout*>(new QHBoxLayout(edge));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        return edge;
    };
    edges_[Top] = makeEdge(true);
    edges_[Bottom] = makeEdge(true);
    edges_[Left] = makeEdge(false);
    edges_[Right] = makeEdge(false);
    auto* holder = new QWidget(centre);
    holder->setObjectName("clientHolder");
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(edges_[Top], 0, 0, 1, 3);
    grid->addWidget(edges_[Left], 1, 0);
    grid->addWidget(holder, 1, 1);
    grid->addWidget(edges_[Right], 1, 2);
    grid->addWidget(edges_[Bottom], 2, 0, 1, 3);
    // Only the middle cell stretches, so the client takes all the space the bars leave.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    for (auto& bar : bars_)
        if (bar.first->IsWindow())
            place(*bar.first, bar.second);
    return centre;
}

void TDecoratedFrame::place(TWindow& bar, TLocation location)
{
    QWidget* edge = edges_[location];
    if (!edge || !bar.GetWidget())
        return;
    // Gadget bars on the left or right run vertically; the direction is set before the bar is laid
    // out.
    if (auto* gadgets = dynamic_cast<TGadgetWindow*>(&bar))
        gadgets->SetDirection(location == Top || location == Bottom ? TGadgetWindow::Horizontal
                                                                    : TGadgetWindow::Vertical);
    bar.GetWidget()->setParent(edge);
    static_cast<QBoxLayout*>(edge->layout())->addWidget(bar.GetWidget());
    bar.GetWidget()->show();
}

// Inserting a bar a second time changes its recorded location instead of adding another entry.
// Without a window the bar is only recorded and is placed later.
void TDecoratedFrame::Insert(TWindow& bar, TLocation location)
{
    auto it = std::find_if(bars_.begin(), bars_.end(), [&bar](const auto& b) { return b.first == &bar; });
    if (it != bars_.end())
        it->second = location;
    else
        bars_.push_back({&bar, location});
    bar.SetParent(this);
    if (IsWindow()) {
        if (!bar.IsWindow())
            bar.Create();
        place(bar, location);
    }
}

TDecoratedFrame::TLocation TDecoratedFrame::LocationOf(const TWindow& bar) const
{
    for (const auto& b : bars_)
        if (b.first == &bar)
            return b.second;
    // A bar that was never inserted also gives Top, so the result does not tell whether the bar is
    // known.
    return Top;
}

// The first status bar in order of insertion receives the menu hints.
TStatusBar* TDecoratedFrame::HintBar() const
{
    for (const auto& b : bars_)
        if (auto* status = dynamic_cast<TStatusBar*>(b.first))
            return status;
    return nullptr;
}

// Bars are appended to their edge in order of insertion; place skips those that have no widget
// yet.
void TDecoratedFrame::ArrangeChildren()
{
    TFrameWindow::ArrangeChildren();
    for (auto& bar : bars_)
        place(*bar.first, bar.second);
}

TMDIClient::TMDIClient() : TWindow(nullptr) {}

QWidget* TMDIClient::CreateWidget(QWidget* parentWidget)
{
    auto* area = new QMdiArea(parentWidget);
    area->setBackground(QBrush(QColor(128, 128, 128)));
    return area;
}

QMdiArea* TMDIClient::Area() const
{
    return qobject_cast<QMdiArea*>(GetWidget());
}

void TMDIClient::SetBackgroundColor(COLORREF color)
{
    if (QMdiArea* area = Area())
        area->setBackground(QBrush(QColor(gdi::GetRValue(color), gdi::GetGValue(color), gdi::GetBValue(color))));
}

// currentSubWindow is tried first because it still names a child while another window, such as a
// dialog, has the focus.
TMDIChild* TMDIClient::GetActiveMDIChild() const
{
    QMdiArea* area = Area();
    if (!area)
        return nullptr;
    QMdiSubWindow* sub = area->currentSubWindow();
    if (!sub)
        sub = area->activeSubWindow();
    return sub ? dynamic_cast<TMDIChild*>(TWindow::FromWidget(sub)) : nullptr;
}

// Returns a fresh list, so CloseChildren can delete the children while it walks through it.
std::vector<TMDIChild*> TMDIClient::Children() const
{
    std::vector<TMDIChild*> out;
    for (TWindow* w : TWindow::Children())
        if (auto* child = dynamic_cast<TMDIChild*>(w))
            out.push_back(child);
    return out;
}

// All children are asked before any is deleted, so one refusal leaves every window open. Children
// without a window are not asked, but they are deleted too.
bool TMDIClient::CloseChildren()
{
    for (TMDIChild* child : Children())
        if (child->IsWindow() && !child->CanClose())
            return false;
    for (TMDIChild* child : Children())
        delete child;
    return true;
}

void TMDIClient::CascadeChildren()
{
    if (QMdiArea* area = Area())
        area->cascadeSubWindows();
}

void TMDIClient::TileChildren(bool horizontal)
{
    QMdiArea* area = Area();
    if (!area)
        return;
    std::vector<QMdiSubWindow*> shown;
    // Hidden and minimized windows take no share of the area.
    for (QMdiSubWindow* sub : area->subWindowList())
        if (sub->isVisible() && !sub->isMinimized())
            shown.push_back(sub);
    if (shown.empty())
        return;
    QSize size = area->viewport()->size();
    int n = static_cast<int>(shown.size());
    for (int i = 0; i < n; ++i) {
        // A maximized window is restored first, so that the geometry set below applies to its
        // normal state.
        if (shown[i]->isMaximized())
            shown[i]->showNormal();
        if (horizontal) // wide windows one above the other
            shown[i]->setGeometry(0, i * size.height() / n, size.width(), size.height() / n);
        else // tall windows side by side
            shown[i]->setGeometry(i * size.width() / n, 0, size.width() / n, size.height());
    }
}

void TMDIClient::ArrangeIcons()
{
    QMdiArea* area = Area();
    if (!area)
        return;
    // Minimized windows are lined up from the left along the bottom in a single row, without
    // wrapping.
    int x = 0;
    int bottom = area->viewport()->height();
    for (QMdiSubWindow* sub : area->subWindowList())
        if (sub->isMinimized()) {
            sub->move(x, bottom - sub->height());
            x += sub->width();
        }
}

TMDIChild::TMDIChild(TMDIClient& parent, const std::string& title, TWindow* clientWindow, bool shrinkToClient)
    : TFrameWindow(&parent, title, clientWindow), shrinkToClient_(shrinkToClient)
{
}

TMDIChild::~TMDIChild() = default;

// The client's area must already exist, since it is used without a check. The cast holds because
// the constructor accepts only a TMDIClient as parent.
QWidget* TMDIChild::CreateWidget(QWidget* parentWidget)
{
    auto* client = static_cast<TMDIClient*>(GetParent());
    QMdiArea* area = client->Area();
    auto* holder = new QWidget;
    holder->setObjectName("clientHolder");
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    sub_ = area->addSubWindow(holder);
    // Closing the sub-window must not delete it behind the back of this object, which still points
    // to it; CloseWindow arranges the deletion.
    sub_->setAttribute(Qt::WA_DeleteOnClose, false);
    // No icon until the program gives one (SetIcon), rather than the toolkit's own.
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    sub_->setWindowIcon(QIcon(blank));
    if (Attr.W > 0 && Attr.H > 0)
        sub_->resize(Attr.W, Attr.H);
    else
        sub_->resize(std::max(200, area->width() * 2 / 3), std::max(150, area->height() * 2 / 3));
    return sub_;
}

QWidget* TMDIChild::ChildContainer() const
{
    return sub_ ? sub_->widget() : nullptr;
}

bool TMDIChild::Create()
{
    bool made = TWindow::Create();
    if (made && sub_) {
        // Shrinking needs the client's widget, so it waits until TWindow::Create has run, and it
        // comes before the window is shown.
        if (shrinkToClient_ && GetClientWindow() && GetClientWindow()->GetWidget())
            sub_->adjustSize();
        sub_->show();
        static_cast<TMDIClient*>(GetParent())->Area()->setActiveSubWindow(sub_);
    }
    return made;
}

void TMDIChild::Destroy(int retVal)
{
    // Cleared first so that no method reaches the sub-window while it is being torn down.
    sub_ = nullptr;
    TWindow::Destroy(retVal);
}

bool TMDIChild::ShowWindow(int cmdShow)
{
    return TWindow::ShowWindow(cmdShow);
}

void TMDIChild::SetIcon(const QImage& icon)
{
    // A null image is ignored, which keeps the current icon. Before creation there is no
    // sub-window to take one, so call this after Create.
    if (sub_ && !icon.isNull())
        sub_->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}

QMdiSubWindow* TMDIChild::SubWindow() const
{
    return sub_;
}

void TMDIChild::CloseWindow(int)
{
    if (!CanClose())
        return;
    // The child goes with its view; the widget's own event may still be on the stack, so the
    // object goes at the next turn of the loop.
    if (sub_)
        sub_->hide();
    // The guard turns null if the widget is destroyed before the timer fires, and self is then
    // left alone, as it may be gone already.
    QPointer<QObject> guard(GetWidget());
    TMDIChild* self = this;
    QTimer::singleShot(0, [self, guard] {
        if (guard)
            delete self;
    });
}

// The same client is both the frame's client window and client_. The menu is only stored here and
// gets built when the window is created.
TDecoratedMDIFrame::TDecoratedMDIFrame(const std::string& title, const TMenuDescr& menu, TMDIClient& client)
    : TDecoratedFrame(nullptr, title, &client), client_(&client)
{
    AssignMenu(menu);
    Attr.acceptFiles = true;
}

} // namespace uiframe
