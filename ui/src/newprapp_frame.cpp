// The main window's frame FRKVDecoratedMDIFrame, its MDI client newproMDIClient (Close All, the
// Window commands, the print commands of the active view) and the MDI child newproMDIChild that
// frames every view of a run.
#include <ui/newprapp.h>

#include <ui/commands.h>

#include <gdi/gdi.h>
#include <uiframe/gadgets.h>

#include <QAction>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>

#include <map>

using namespace uiframe;
using namespace rkvcmd;

namespace {

// The one record of printing callbacks, made on first use. Its callbacks are empty until
// SetViewPrinting fills them, which is why the print commands test each callback before calling
// it.
FViewPrinting& InstalledPrinting() {
    static FViewPrinting printing;
    return printing;
}

// The largest size of an MDI child while a view prints, so that the printout can enlarge it to
// the page.
constexpr int kPrintingMaxSize = 32000;

// The MDI client's background: light grey.
constexpr COLORREF kClientBackground = RGB(192, 192, 192);

// The frame's default size before the settings' initial show command applies.
constexpr int kFrameWidth = 1024;
constexpr int kFrameHeight = 720;

// Forwards a command of the MDI client from the frame, for the times the client is not in the
// command chain (the focus in the frame's own bars).
TResponseEntry ClientCommand(uint32_t id) {
    // Gives null when the handler is not this frame or the frame has no client; the command or the
    // enabler request is then dropped.
    auto client = [](TEventHandler* handler) {
        auto* frame = dynamic_cast<FRKVDecoratedMDIFrame*>(handler);
        return frame != nullptr ? frame->GetClient() : nullptr;
    };
    // The entry does no work itself: the client looks the id up in its own response table. An id
    // forwarded here therefore needs a handler in newproMDIClient or its base.
    return {id, 0,
            [id, client](TEventHandler* handler) {
                if (TMDIClient* mdi = client(handler)) mdi->DispatchCommand(id);
            },
            [client](TEventHandler* handler, TCommandEnabler& ce) {
                if (TMDIClient* mdi = client(handler)) mdi->DispatchEnable(ce);
            }};
}

}  // namespace

// Hands back the callbacks that were installed before, so a caller can put them back later by
// passing them in again.
FViewPrinting SetViewPrinting(FViewPrinting printing) {
    FViewPrinting previous = std::move(InstalledPrinting());
    InstalledPrinting() = std::move(printing);
    return previous;
}

// The reference is to the live record and not to a copy, so it shows whatever a later
// SetViewPrinting installs.
const FViewPrinting& ViewPrinting() {
    return InstalledPrinting();
}

// ---- MDI client ----

newproMDIClient::newproMDIClient() {
    SetBackgroundColor(kClientBackground);
    // Files dropped on the client go on to the main window.
    Attr.acceptFiles = true;
}

newproMDIClient::~newproMDIClient() = default;

void newproMDIClient::SetupWindow() {
    TMDIClient::SetupWindow();
    // The colour set before the window existed is given again to the window now made.
    SetBackgroundColor(kClientBackground);
}

// The document manager is asked before any window is touched. If it refuses, the result is false
// and all children stay open, which avoids closing some views of a run and then stopping at
// another.
bool newproMDIClient::CloseChildren() {
    TApplication* app = TApplication::Current();
    TDocManager* manager = app != nullptr ? app->GetDocManager() : nullptr;
    if (manager != nullptr && !manager->CanClose()) return false;
    return TMDIClient::CloseChildren();
}

// Prints the active child in a fixed order: find the printer and the child, have the installed
// callback make the printout, then print with the application's printing flag raised. Any missing
// piece ends the command before the flag is set.
void newproMDIClient::CmFilePrint() {
    newproApp* app = newproApp::Current();
    if (app == nullptr) return;
    TPrinter& printer = app->Printer();
    TMDIChild* child = GetActiveMDIChild();
    const FViewPrinting& printing = ViewPrinting();
    if (child == nullptr || !printing.makePrintout) return;
    TWindow* view = child->GetClientWindow();
    // The title comes from the view if the callback knows one, otherwise from the client's
    // caption; a child without a client window takes the caption too.
    std::string title = view != nullptr && printing.printTitle ? printing.printTitle(*view) : "";
    if (title.empty()) title = GetCaption();
    std::unique_ptr<TPrintout> printout = printing.makePrintout(printer, title, *child);
    if (!printout) return;
    // The flag must be up for the whole of Print: newproMDIChild lifts its size limit and draws
    // pages only while it is set. It must come down afterwards, or ordinary repaints would be
    // taken for printing.
    app->SetPrinting(true);
    printer.Print(view != nullptr ? view : child, *printout, true);
    app->SetPrinting(false);
}

void newproMDIClient::CmFilePrintSetup() {
    if (newproApp* app = newproApp::Current()) app->Printer().Setup(this);
}

// Raises the same printing flag as CmFilePrint, here around the preview callback. The main window
// is tested with the other conditions because it is passed by reference.
void newproMDIClient::CmFilePrintPreview() {
    newproApp* app = newproApp::Current();
    if (app == nullptr) return;
    TPrinter& printer = app->Printer();
    TMDIChild* child = GetActiveMDIChild();
    const FViewPrinting& printing = ViewPrinting();
    if (child == nullptr || !printing.runPreview || app->GetMainWindow() == nullptr) return;
    app->SetPrinting(true);
    printing.runPreview(*app->GetMainWindow(), printer, *child);
    app->SetPrinting(false);
}

// Serves both Print and Printer Setup, so the setup too is greyed while no child is active. The
// child is tested first, as Printer() creates the printer object on its first call and there is no
// need for one before a view is open.
void newproMDIClient::CePrint(TCommandEnabler& ce) {
    if (GetActiveMDIChild() == nullptr) {
        ce.Enable(false);
        return;
    }
    newproApp* app = newproApp::Current();
    if (app == nullptr) {
        ce.Enable(false);
        return;
    }
    // Views print once the printing part of the program has installed their printout.
    ce.Enable(app->Printer().GetError() == 0 && static_cast<bool>(ViewPrinting().makePrintout));
}

void newproMDIClient::CePrintPreview(TCommandEnabler& ce) {
    ce.Enable(false);
}

void newproMDIClient::CmCascadeChildren() {
    CascadeChildren();
}

void newproMDIClient::CmTileChildren() {
    TileChildren(false);
}

void newproMDIClient::CmTileChildrenHoriz() {
    TileChildren(true);
}

void newproMDIClient::CmArrangeIcons() {
    ArrangeIcons();
}

void newproMDIClient::CmCloseChildren() {
    CloseChildren();
}

// The Window commands need only some child, not an active one.
void newproMDIClient::CeChildAction(TCommandEnabler& ce) {
    ce.Enable(!Children().empty());
}

// The frame forwards the print and Window ids of this table through ClientCommand, so a command
// added here that must also work with the focus in the frame's bars needs an entry in the frame's
// table as well.
const TResponseTable* newproMDIClient::GetResponseTable() const {
    static const TResponseTable table(
        TMDIClient::GetResponseTable(),
        {EvCommand(CM_FILEPRINT, &newproMDIClient::CmFilePrint),
         EvCommand(CM_FILEPRINTERSETUP, &newproMDIClient::CmFilePrintSetup),
         EvCommand(CM_FILEPRINTPREVIEW, &newproMDIClient::CmFilePrintPreview),
         EvCommandEnable(CM_FILEPRINT, &newproMDIClient::CePrint),
         EvCommandEnable(CM_FILEPRINTERSETUP, &newproMDIClient::CePrint),
         EvCommandEnable(CM_FILEPRINTPREVIEW, &newproMDIClient::CePrintPreview),
         EvCommand(CM_CASCADECHILDREN, &newproMDIClient::CmCascadeChildren),
         EvCommand(CM_TILECHILDREN, &newproMDIClient::CmTileChildren),
         EvCommand(CM_TILECHILDRENHORIZ, &newproMDIClient::CmTileChildrenHoriz),
         EvCommand(CM_ARRANGEICONS, &newproMDIClient::CmArrangeIcons),
         EvCommand(CM_CLOSECHILDREN, &newproMDIClient::CmCloseChildren),
         EvCommandEnable(CM_CASCADECHILDREN, &newproMDIClient::CeChildAction),
         EvCommandEnable(CM_TILECHILDREN, &newproMDIClient::CeChildAction),
         EvCommandEnable(CM_TILECHILDRENHORIZ, &newproMDIClient::CeChildAction),
         EvCommandEnable(CM_ARRANGEICONS, &newproMDIClient::CeChildAction),
         EvCommandEnable(CM_CLOSECHILDREN, &newproMDIClient::CeChildAction)});
    return &table;
}

// ---- MDI child ----

newproMDIChild::newproMDIChild(TMDIClient& parent, TWindow* viewWindow, bool shrinkToClient)
    : TMDIChild(parent, std::string(), viewWindow, shrinkToClient) {}

newproMDIChild::~newproMDIChild() = default;

// Outside printing the structure is left as it came, so the normal size limits hold. While
// printing, both the maximised size and the tracking size are raised, since either one would
// otherwise cap the enlarged child.
void newproMDIChild::EvGetMinMaxInfo(MINMAXINFO& info) {
    newproApp* app = newproApp::Current();
    if (app == nullptr || !app->IsPrinting()) return;
    info.ptMaxSize = {kPrintingMaxSize, kPrintingMaxSize};
    info.ptMaxTrackSize = {kPrintingMaxSize, kPrintingMaxSize};
}

// Draws the view's pages into dc while a print is under way and does nothing in an ordinary
// repaint. The page list is cleared before any test, so it describes this call alone and is empty
// after an ordinary repaint.
void newproMDIChild::Paint(TDC& dc, bool erase, TRect& rect) {
    paintedPages.clear();
    newproApp* app = newproApp::Current();
    // HasPrinter is asked before Printer() is used, because Printer() would create a printer where
    // none exists.
    if (app == nullptr || !app->IsPrinting() || !app->HasPrinter()) return;
    if (rect.left >= rect.right || rect.top >= rect.bottom) return;
    gdi::LOGFONT font;
    // A negative height asks for a character height of 12 logical units, without the internal
    // leading that a positive value would include.
    font.lfHeight = -12;
    font.lfWeight = gdi::FW_NORMAL;
    font.lfFaceName = "Arial";
    gdi::SelectObject(&dc, gdi::CreateFontIndirect(font));
    const TPrintDialog::TData& setup = app->Printer().GetSetup();
    // A page of -1 means that none was given and becomes page 1, so with both at -1 exactly one
    // page is drawn. A range from 2 to 4 draws pages 2, 3 and 4.
    const int from = setup.FromPage == -1 ? 1 : setup.FromPage;
    const int to = setup.ToPage == -1 ? 1 : setup.ToPage;
    TWindow* view = GetClientWindow();
    const FViewPrinting& printing = ViewPrinting();
    if (view == nullptr || !printing.printPage) return;
    for (int page = from; page <= to; ++page) {
        // The callback ends the run by returning false, and that page is not recorded. With a
        // range of 1 to 5 and false on page 3, paintedPages holds 1 and 2.
        if (!printing.printPage(*view, dc, erase, rect, page)) break;
        paintedPages.push_back(page);
    }
}

// ---- frame ----

FRKVDecoratedMDIFrame::FRKVDecoratedMDIFrame(const std::string& title, newproMDIClient& client)
    : TDecoratedMDIFrame(title, MainMenu(), client) {
    Attr.W = kFrameWidth;
    Attr.H = kFrameHeight;
    // The accelerators the menu's shortcut texts do not already give.
    SetAccelerators(AcceleratorsBeyondMenu(MainMenu(), MainAccelerators()));
}

FRKVDecoratedMDIFrame::~FRKVDecoratedMDIFrame() = default;

// The base class goes first because the icon needs the frame's widget and the hints need its menu
// bar.
bool FRKVDecoratedMDIFrame::Create() {
    if (!TDecoratedMDIFrame::Create()) return false;
    if (TModule* module = GetModule()) {
        const QImage icon = module->LoadBitmap(kMainIconResource);
        // Without an image for the resource the window keeps its default icon, and creation still
        // succeeds.
        if (!icon.isNull()) GetWidget()->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    }
    connectPopupHints();
    return true;
}

// Makes the status bar show a hint while the pointer is on a pop-up's title. A pop-up has no
// command id of its own, so it borrows that of its first item, which EvMenuSelect turns into text.
void FRKVDecoratedMDIFrame::connectPopupHints() {
    QMainWindow* main = MainWidget();
    if (main == nullptr || main->menuBar() == nullptr) return;
    // The menu's actions follow the menu table item by item (separators included), so a walk of
    // both together finds each pop-up's first item and each menu's opening.
    std::map<QAction*, uint32_t> popupHints;
    std::vector<QMenu*> menus;
    // The lambda receives itself as a parameter because it has no name to call itself by when it
    // goes down into nested pop-ups.
    auto walk = [&](auto& self, const QList<QAction*>& actions,
                    const std::vector<uiframe::TMenuItem>& items) -> void {
        // The shorter length is taken so that neither list is read past its end if the two ever
        // differ.
        const int count = std::min<int>(actions.size(), static_cast<int>(items.size()));
        for (int i = 0; i < count; ++i) {
            QMenu* sub = actions[i]->menu();
            // Plain commands and separators are passed over but still use up an index, which keeps
            // the two lists in step.
            if (sub == nullptr || items[i].popup.empty()) continue;
            popupHints[actions[i]] = FirstItemId(items[i].popup);
            menus.push_back(sub);
            self(self, sub->actions(), items[i].popup);
        }
    };
    walk(walk, main->menuBar()->actions(), MainMenu());
    // The map is captured by value since the local one is gone when the signals arrive. Hovering
    // over an action that is not a pop-up finds no entry and leaves the hint alone.
    auto showHint = [this, popupHints](QAction* action) {
        const auto found = popupHints.find(action);
        if (found != popupHints.end()) EvMenuSelect(found->second);
    };
    QObject::connect(main->menuBar(), &QMenuBar::hovered, main, showHint);
    for (QMenu* menu : menus) {
        QObject::connect(menu, &QMenu::hovered, main, showHint);
        // After the framework's enablers: grey what nothing answers.
        QObject::connect(menu, &QMenu::aboutToShow, main, [this] { greyUnanswered(); });
    }
}

// An id of 0 clears the hint. Otherwise the text is the string resource whose number is the id
// itself.
void FRKVDecoratedMDIFrame::EvMenuSelect(uint32_t hintId) {
    TStatusBar* bar = HintBar();
    if (bar == nullptr) return;
    TModule* module = GetModule();
    bar->SetHintText(hintId != 0 && module != nullptr ? module->LoadString(static_cast<int>(hintId))
                                                       : std::string());
}

// Greys each enabled menu item for which no handler in the command chain has an entry. It only
// ever disables, so the enablers must have run before it to turn items on again; items already
// grey are skipped.
void FRKVDecoratedMDIFrame::greyUnanswered() {
    TApplication* app = TApplication::Current();
    if (app == nullptr) return;
    const std::vector<TEventHandler*> chain = app->CommandChain();
    // The chain is fetched once and searched for each id; the first handler that knows the command
    // settles it.
    for (uint32_t id : MenuCommandIds(MainMenu())) {
        QAction* action = MenuAction(id);
        if (action == nullptr || !action->isEnabled()) continue;
        bool answered = false;
        for (TEventHandler* handler : chain) {
            const TResponseTable* table = handler->GetResponseTable();
            if (table != nullptr && table->FindHandler(id) != nullptr) {
                answered = true;
                break;
            }
        }
        if (!answered) action->setEnabled(false);
    }
}

// The order matters: UpdateMenu lets the enablers decide first, and greyUnanswered then takes away
// what nobody handles. InitInstance calls this after showing the window, so the menu is right
// before any pop-up has been opened.
void FRKVDecoratedMDIFrame::UpdateMenuState() {
    UpdateMenu();
    greyUnanswered();
}

// An id without a menu action counts as disabled.
bool FRKVDecoratedMDIFrame::IsMenuItemEnabled(uint32_t id) const {
    QAction* action = MenuAction(id);
    return action != nullptr && action->isEnabled();
}

void FRKVDecoratedMDIFrame::CmExit() {
    CloseWindow();
}

// Besides Exit, the entries are forwards to the client, which also let greyUnanswered find an
// answer for these ids when the frame is in the chain and the client is not.
const TResponseTable* FRKVDecoratedMDIFrame::GetResponseTable() const {
    static const TResponseTable table(
        TDecoratedMDIFrame::GetResponseTable(),
        {EvCommand(CM_EXIT, &FRKVDecoratedMDIFrame::CmExit), ClientCommand(CM_FILEPRINT),
         ClientCommand(CM_FILEPRINTERSETUP), ClientCommand(CM_FILEPRINTPREVIEW),
         ClientCommand(CM_CASCADECHILDREN), ClientCommand(CM_TILECHILDREN),
         ClientCommand(CM_TILECHILDRENHORIZ), ClientCommand(CM_ARRANGEICONS),
         ClientCommand(CM_CLOSECHILDREN)});
    return &table;
}
