#pragma once
// The program's application object and main window: newproApp (start-up, closing with the help
// program's quit, F1 help, new views in MDI child frames, dropped files, the application's menu
// commands and their enablers), the MDI frame FRKVDecoratedMDIFrame (menu and accelerators 100,
// icon 1008, pop-up hints, tool bar and status bar), the MDI client newproMDIClient (Close All,
// the Window commands and the print commands of the active view) and the MDI child newproMDIChild
// (unbounded size and page painting while a view prints). OwlMain is the program's entry for the
// window; the command line around it is rkv's.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <uiframe/application.h>
#include <uiframe/docview.h>
#include <uiframe/frame.h>
#include <uiframe/printing.h>

class FGVSDocument;
class FGVSStatusBar;
class FGVSControlBar;
class FRKVDecoratedMDIFrame;

// Resource ids of the main window.
inline constexpr int kMainIconResource = 1008;
// View properties the application asks of a new view: the child frame's shrink-to-client flag
// (one byte) and the icon resource of its child frame (32-bit).
inline constexpr int kViewPropertyShrinkToClient = 4;
inline constexpr int kViewPropertyIcon = 5;
// The platform's show command "minimized without activation", kept when the program starts so.
inline constexpr int kShowMinNoActive = 7;

// The help files of the program (uiframe's HTML pages "help/rkv/", "help/kvra/").
inline constexpr const char* kAppHelpFile = "rkv.hlp";
inline constexpr const char* kPolicyHelpFile = "kvra.hlp";

// Message 25687 of Multiple Runs while a run is open, and its caption.
inline constexpr int kMsgCloseRunsBeforeBatch = 25687;
inline constexpr const char* kBatchErrorCaption = "Batch Calculation Error";
// The view name of the log that a batch calculation leaves open.
inline constexpr const char* kCalculationOutputViewName = "Calculation Output View";

// Scans the program's arguments argv[1] .. argv[argc - 1] for the settings file: the first whose
// first two characters are "-i" (lower-case i) is taken and the rest of it (possibly empty) is
// stored in name; later "-i" arguments and all others are ignored. → true when one was found.
bool FindIniArgument(int argc, const char* const* argv, std::string& name);
// The scan above handed to SetIniFileName (which keeps "rkv2.ini" for an empty name and cuts a long
// one to 260 characters).
void ApplyIniArgument(int argc, const char* const* argv);

// The part of path up to and including its last '\\', '/' or ':'; empty when it has none.
std::string ProgramDirectoryOf(const char* path);

// How the views print: installed by the printing part of the program. Until then Print and Print
// Setup stay greyed and the MDI child paints no pages.
struct FViewPrinting {
    // The printout of the active MDI child (the scale flag set) under title.
    std::function<std::unique_ptr<uiframe::TPrintout>(uiframe::TPrinter& printer,
                                                      const std::string& title,
                                                      uiframe::TMDIChild& child)>
        makePrintout;
    // The print title of a view window; empty when the window is no graphic view.
    std::function<std::string(uiframe::TWindow& viewWindow)> printTitle;
    // Draws page of a graphic view into dc (false: the window is no graphic view).
    std::function<bool(uiframe::TWindow& viewWindow, uiframe::TDC& dc, bool erase,
                       uiframe::TRect& rect, int page)>
        printPage;
    // Runs the preview of the active MDI child under the main frame until it ends.
    std::function<void(uiframe::TWindow& mainFrame, uiframe::TPrinter& printer,
                       uiframe::TMDIChild& child)>
        runPreview;
};
// Installs the view printing (an empty record: none); returns the previous one.
FViewPrinting SetViewPrinting(FViewPrinting printing);
const FViewPrinting& ViewPrinting();

// The MDI client: light grey, accepts dropped files (handed to the main window), closes all
// children only when every run may close, and carries the Window and print commands.
class newproMDIClient : public uiframe::TMDIClient {
public:
    newproMDIClient();
    ~newproMDIClient() override;

    // Asks the document manager whether every run may close (each asks about saving); false, with
    // nothing closed, when one refuses; else closes every child.
    bool CloseChildren() override;
    void SetupWindow() override;

    // Print (24337): the printout of the active child with the view's print title (the client's
    // own title for a window that is no graphic view), printed with the print dialog.
    void CmFilePrint();
    // Print Setup (24338): the printer's set-up dialog.
    void CmFilePrintSetup();
    // Print Preview (24340): the preview of the active child, with the printing flag set.
    void CmFilePrintPreview();
    // 24337 and 24338: greyed without an active child; else enabled exactly when the printer's
    // set-up reports no error (and the views can print).
    void CePrint(uiframe::TCommandEnabler& ce);
    // 24340: greyed (a graphic view enables it itself).
    void CePrintPreview(uiframe::TCommandEnabler& ce);

    // The Window commands.
    void CmCascadeChildren();
    void CmTileChildren();
    void CmTileChildrenHoriz();
    void CmArrangeIcons();
    void CmCloseChildren();
    // Greyed while there is no child.
    void CeChildAction(uiframe::TCommandEnabler& ce);

    const uiframe::TResponseTable* GetResponseTable() const override;
};

// The frame of one view of a run.
class newproMDIChild : public uiframe::TMDIChild {
public:
    // The child owns viewWindow; shrinkToClient sizes the child to its view's window.
    newproMDIChild(uiframe::TMDIClient& parent, uiframe::TWindow* viewWindow, bool shrinkToClient);
    ~newproMDIChild() override;

    // While the application prints: 32000 by 32000 as the largest size and tracking size.
    void EvGetMinMaxInfo(uiframe::MINMAXINFO& info) override;
    // While the application prints (and has a printer) and rect is not empty: the pages from the
    // set-up's from-page to its to-page (-1 counts as 1) of the view, each drawn by the view.
    void Paint(uiframe::TDC& dc, bool erase, uiframe::TRect& rect) override;
    // The pages the last Paint drew (for tests).
    const std::vector<int>& PaintedPages() const { return paintedPages; }

private:
    std::vector<int> paintedPages;
};

// The main window: an MDI frame with menu 100, accelerators 100, icon 1008, the tool bar and the
// status bar, the hint of a highlighted pop-up, and Exit.
class FRKVDecoratedMDIFrame : public uiframe::TDecoratedMDIFrame {
public:
    FRKVDecoratedMDIFrame(const std::string& title, newproMDIClient& client);
    ~FRKVDecoratedMDIFrame() override;

    bool Create() override;
    // The menu-selection hint: a highlighted pop-up shows the hint of its first item; a command
    // shows its own (the framework's).
    void EvMenuSelect(uint32_t hintId);
    // Runs every menu item's enabler and greys the items that no window, the application or the
    // document manager answers (as opening each menu does).
    void UpdateMenuState();
    // True when the menu item of id is enabled after UpdateMenuState; false for no such item.
    bool IsMenuItemEnabled(uint32_t id) const;

    void CmExit();
    const uiframe::TResponseTable* GetResponseTable() const override;

private:
    void connectPopupHints();
    void greyUnanswered();
};

class newproApp : public uiframe::TApplication {
public:
    // Locations of the tool bar by toolBarLocation.
    static constexpr uiframe::TDecoratedFrame::TLocation kToolBarLocations[3] = {
        uiframe::TDecoratedFrame::Top, uiframe::TDecoratedFrame::Left,
        uiframe::TDecoratedFrame::Right};

    // The application named "KVRA " and the results-format text; starts the database engine
    // through its document manager; installs the windowed message boxes, progress dialogs and the
    // program's strings. argc/argv go to the toolkit.
    newproApp(int argc = 0, char** argv = nullptr);
    ~newproApp() override;

    // The running application object when it is a newproApp; null otherwise.
    static newproApp* Current();

    // The framework's answer; when it agrees, the help program is told to quit for each help
    // file a Help command opened.
    bool CanClose() override;
    // F1 rules: a command while F1 is held opens the help topic of the command (which does not
    // run); F1 pressed opens the help contents; both are swallowed.
    bool ProcessAppMsg(uiframe::MSG& message) override;
    // Registers the document templates of the run's views (Run calls it before InitInstance).
    void InitApplication() override;
    // Makes and shows the main window with the start show command, lets it accept dropped files
    // and opens the runs given at start (as dropped files).
    void InitInstance() override;
    void InitMainWindow() override;

    // A new view of a run gets a newproMDIChild with the view's properties 4 and 5.
    void EvNewView(uiframe::TView& view) override;
    void EvCloseView(uiframe::TView& view) override {}
    void EvDropFiles(const std::vector<std::string>& paths) override;
    // Opens each path through the document template that matches it; others are skipped.
    void AddFiles(const std::vector<std::string>& paths);

    // programDirectory: the part of path up to its last separator; unchanged when it has none.
    // The calculation's program directory follows it.
    void SetProgramDirectory(const char* path);
    const std::string& GetProgramDirectory() const { return programDirectory; }

    // The runs opened once the main window exists.
    void SetStartFiles(std::vector<std::string> paths) { startFiles = std::move(paths); }
    // The show command the program was started with (SW_SHOWNORMAL unless the platform said
    // otherwise); 7 is kept, any other becomes the settings' initial size.
    void SetStartShowCommand(int command) { startShowCommand = command; }
    // The show command InitInstance gave the main window.
    int MainShowCommand() const { return mainShowCommand; }

    // Tool bar at frame's Top (location 0).
    void CreateToolBar(FRKVDecoratedMDIFrame& frame);
    int ToolBarLocation() const { return toolBarLocation; }
    FRKVDecoratedMDIFrame* Frame() const { return frame; }
    newproMDIClient* MDIClient() const;

    // The document manager's current document when it is a run; null otherwise.
    FGVSDocument* CurrentRun() const;

    // The printer of every view print (made on first use) and the printing flag.
    uiframe::TPrinter& Printer();
    bool HasPrinter() const { return printer != nullptr; }
    bool IsPrinting() const { return printing; }
    void SetPrinting(bool on) { printing = on; }

    bool AppHelpShown() const { return appHelpShown; }
    bool PolicyHelpShown() const { return policyHelpShown; }

    // Commands.
    void CmHelpContents();
    void CmHelpUsing();
    void CmHelpPolicy();
    void CmHelpKeyboard();
    void CmHelpMenuItems();
    void CmHelpIntroducing();
    void CmHelpAbout();
    void CmMoveToolBar();
    void CmCalculateAll();
    void CmCalculateActive();
    void CmMultipleRuns();
    void CmTrafficTable();
    void CmUserTrafficTable();
    void CmFileClose();
    // Input > Re-number RKV points (286): after the question 25094, the points of every input
    // object of the current run get new numbers 1, 2, ... per kind in extent and point order, the
    // preferences' point counters the last numbers; a kind of more than 32767 points is refused
    // before anything changes. Ends with message 25095 and stores the preferences.
    void CmRenumberPoints();
    // File > Cleanup Run... (53): after the warning, the directory chosen, a run not open in the
    // program is opened outside the document framework (access mode 2), closed and reorganized;
    // one result text is shown ("Run Cleaned" or the first failing step's), all under the
    // hourglass. A run open in the program is refused ("Close the run before cleaning it.").
    void CmCleanupRun();
    void CmNothing() {}
    // Runs the registered opener of command id on the current run (or without one).
    void RunOpener(uint32_t id, bool needsRun);

    // Enablers.
    void CeRunOpen(uiframe::TCommandEnabler& ce);
    void CeCalculate(uiframe::TCommandEnabler& ce);
    void CeResults(uiframe::TCommandEnabler& ce);
    void CeAlways(uiframe::TCommandEnabler& ce);
    void CeTrafficTable(uiframe::TCommandEnabler& ce);
    void CeFileClose(uiframe::TCommandEnabler& ce);
    // Enabled when the opener of the command exists, there is a run (when needsRun) and the
    // opener's own enabler agrees.
    void CeOpener(uiframe::TCommandEnabler& ce, bool needsRun, bool needsResults);

    const uiframe::TResponseTable* GetResponseTable() const override;

private:
    bool HelpRequest(const char* file, unsigned command, uintptr_t data);
    void OpenTrafficTable(bool userDefined);
    bool RunHasResults(FGVSDocument& run) const;

    bool appHelpShown = false;
    bool policyHelpShown = false;
    int toolBarLocation = 0;
    FGVSStatusBar* statusBar = nullptr;
    FRKVDecoratedMDIFrame* frame = nullptr;
    std::string programDirectory;
    std::unique_ptr<uiframe::TPrinter> printer;
    bool printing = false;
    std::vector<std::string> startFiles;
    int startShowCommand = 1;
    int mainShowCommand = 0;
};


// The program's window: the application object, the settings file of the first "-i" argument,
// the program directory of argv[0], the runs given (opened as dropped files once the window
// exists), then the message loop until the main window closes. → the loop's result. before, when
// given, runs on the application object before the loop (the screenshot aid of rkv).
int OwlMain(int argc, char** argv, const std::vector<std::string>& runs = {},
            const std::function<void(newproApp&)>& before = nullptr);
