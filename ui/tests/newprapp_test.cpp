// The application object and its main window, offscreen: the settings-file argument and the
// program directory, the main window's parts, the commands enabled without a run, Move Tool Bar,
// F1 help and the help program's quit, pop-up hints, new views in MDI children, dropped files,
// Close All, the print commands and the MDI child while printing.
#include <ui/newprapp.h>

#include <ui/commands.h>
#include <ui/ctrlbar.h>
#include <ui/statbar.h>

#include <appsvc/settings.h>
#include <uiframe/gadgets.h>
#include <uiframe/testing.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>

using namespace uiframe;
using namespace rkvcmd;
namespace uit = uiframe::testing;

// The system's font configuration keeps what it parsed at start-up past the end of the process
// when the main window's fonts are first looked up; that is none of this program's memory.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    // The leak checker calls this hook by name, which is why it has C linkage and default
    // visibility. The pattern covers leaks with that library in their call stack; others are still
    // reported.
    return "leak:libfontconfig.so\n";
}

namespace {

// ---- the arguments ----

TEST(IniArgument, FirstLowerCaseDashIWins) {
    // 300 characters in all, more than the 260 that the stored name may have. FindIniArgument
    // returns the name whole; it is cut only when it is applied. The table below keeps pointers
    // into both strings, so they must outlive it.
    const std::string longPath = "/" + std::string(299, 'p');
    const std::string dashLongPath = "-i" + longPath;
    struct Case {
        std::vector<const char*> argv;  // after the program's name
        bool found;
        std::string name;
        std::string fileAfter;  // IniFileName() after ApplyIniArgument
    };
    const Case cases[] = {
        {{}, false, "", "rkv2.ini"},
        {{"-ifirst.ini", "-isecond.ini"}, true, "first.ini", "first.ini"},
        {{"run1", "-ifirst.ini"}, true, "first.ini", "first.ini"},
        {{"-Ione.ini"}, false, "", "rkv2.ini"},
        {{"-Ione.ini", "-itwo.ini"}, true, "two.ini", "two.ini"},
        // A lone "-i" keeps the default and makes the later ones ineffective.
        {{"-i", "-isecond.ini"}, true, "", "rkv2.ini"},
        {{"--i.ini", "i.ini"}, false, "", "rkv2.ini"},
        {{longPath.c_str()}, false, "", "rkv2.ini"},
        {{dashLongPath.c_str()}, true, longPath, longPath.substr(0, 260)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.empty() ? "(none)" : c.argv[0]);
        std::vector<const char*> argv{"rkv"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        // A failed search must leave the caller's string alone, which an empty start value could
        // not show.
        std::string name = "unchanged";
        EXPECT_EQ(FindIniArgument(static_cast<int>(argv.size()), argv.data(), name), c.found);
        EXPECT_EQ(name, c.found ? c.name : "unchanged");
        // The name is shared by the whole process. Without this reset the "-Ione.ini" case would
        // still find "first.ini" from the case before it and fail.
        SetIniFileName("rkv2.ini");
        ApplyIniArgument(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(std::string(IniFileName()), c.fileAfter);
        EXPECT_LE(std::string(IniFileName()).size(), 260u);
    }
    // The last case leaves a 260-character name behind, which later tests must not inherit.
    SetIniFileName("rkv2.ini");
}

TEST(ProgramDirectory, PartUpToTheLastSeparator) {
    struct Case {
        const char* path;
        const char* directory;
    };
    // Backslash, slash and colon all count as separators, and the last one in the path decides,
    // whichever kind it is: "bin/sub\rkv" gives "bin/sub\". The separator stays in the result; a
    // path without one, an empty path and null give an empty string.
    const Case cases[] = {
        {"C:\\prog\\rkv.exe", "C:\\prog\\"},
        {"/usr/local/bin/rkv", "/usr/local/bin/"},
        {"D:rkv.exe", "D:"},
        {"bin/sub\\rkv", "bin/sub\\"},
        {"rkv", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        EXPECT_EQ(ProgramDirectoryOf(c.path), c.directory);
    }
}

// ---- the application ----

// A document and a view of the tests, with the view properties 4 and 5.
class NoteDoc : public TDocument {
public:
    explicit NoteDoc(TDocument* parent) : TDocument(parent) {}
    // Lets a test make the document refuse to close without any message box having to be answered.
    bool refuseClose = false;
    bool CanClose() override { return !refuseClose && TDocument::CanClose(); }
};

class NoteView : public TWindowView {
public:
    explicit NoteView(TDocument& doc) : TWindowView(doc) {}
    const char* GetViewName() const override { return "Note View"; }
    int GetProperty(int index, void* dest, int size) override {
        if (index == kViewPropertyShrinkToClient && size == 0) {  // asked as data
            *static_cast<uint8_t*>(dest) = 1;
            return 1;
        }
        // The value is written to dest and its size in bytes is returned, here 4. It is copied
        // bytewise because dest is untyped and need not be aligned for an int32_t. 777 is the id
        // under which a test registers the bitmap.
        if (index == kViewPropertyIcon && size == 0) {
            const int32_t icon = 777;
            std::memcpy(dest, &icon, sizeof icon);
            return 4;
        }
        // Zero bytes written: the view does not have this property.
        return 0;
    }
};

class ApplicationTest : public ::testing::Test {
protected:
    // The order matters: the settings file has to be written and named before the application is
    // made and initialised, and the frame is fetched only after InitInstance.
    void SetUp() override {
        uit::EnsureQt();
        // The process id and the test's name keep tests that run at the same time out of each
        // other's directories.
        dir = std::filesystem::temp_directory_path() /
              ("newprapp-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // Points the user's data directory at the test's own, so that anything stored there goes
        // away with it.
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the application starts.
        std::ofstream(dir / "rkv2.ini") << "[RKV]\nMasterDictionary=dict/run\n";
        SetIniFileName((dir / "rkv2.ini").c_str());
        app = std::make_unique<newproApp>();
        app->InitInstance();
        frame = app->Frame();
        ASSERT_NE(frame, nullptr);
        // The command table belongs to the process, not to the application object. It is cleared
        // here and in TearDown so that openers registered by one test do not reach the next.
        FCommandTable::Program().Clear();
    }
    void TearDown() override {
        FCommandTable::Program().Clear();
        // The callbacks of a test may hold references to its local variables, which are gone by
        // now, so they are dropped before the application is taken down.
        SetViewPrinting({});
        app.reset();
        SetIniFileName("rkv2.ini");
        // This overload of remove_all reports through the error code instead of throwing, so a
        // directory that cannot be removed does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Registers the test template of files "*.<extension>".
    void RegisterNotes(const std::string& extension) {
        // The new template goes to the end of the list, where the tests pick it up with
        // Templates().back(); they do so before registering another.
        app->GetDocManager()->RegisterTemplate(new TDocTemplate(
            "Notes " + extension, "*." + extension, "", extension, 0,
            [](TDocument* parent) { return new NoteDoc(parent); },
            [](TDocument& doc) { return new NoteView(doc); }));
    }

    std::set<uint32_t> EnabledMenuItems() {
        // The menu's state is brought up to date first; otherwise the answers could date from
        // before the test's last change.
        frame->UpdateMenuState();
        std::set<uint32_t> enabled;
        for (uint32_t id : MenuCommandIds(MainMenu()))
            if (frame->IsMenuItemEnabled(id)) enabled.insert(id);
        return enabled;
    }

    // True also when RouteEnable reports that nobody answered for the command. False therefore
    // means that a handler was reached and greyed it.
    bool Enabled(uint32_t id) {
        TCommandEnabler ce(id);
        return !app->RouteEnable(ce) || ce.IsEnabled();
    }

    // Declared before app, so it exists before the application starts and is destroyed after it.
    // Help requests and message boxes are recorded here for the tests to read.
    uit::Script script;
    std::filesystem::path dir;
    std::unique_ptr<newproApp> app;
    // Points at the application's main window and must not be used once TearDown has reset app.
    FRKVDecoratedMDIFrame* frame = nullptr;
};

TEST_F(ApplicationTest, MainWindowHasItsCaptionMenuAndBars) {
    EXPECT_EQ(frame->GetCaption(), "KVRA RKV 2.0");
    EXPECT_EQ(app->GetName(), "KVRA RKV 2.0");
    EXPECT_EQ(app->GetMainWindow(), frame);
    ASSERT_NE(theControlBar, nullptr);
    ASSERT_NE(theStatusBar, nullptr);
    EXPECT_EQ(frame->LocationOf(*theControlBar), TDecoratedFrame::Top);
    EXPECT_EQ(frame->LocationOf(*theStatusBar), TDecoratedFrame::Bottom);
    // Location 0 is the top; 1 is the left side and 2 the right.
    EXPECT_EQ(app->ToolBarLocation(), 0);
    ASSERT_NE(app->MDIClient(), nullptr);
    EXPECT_EQ(app->MDIClient()->Area()->background().color(), QColor(192, 192, 192));
    EXPECT_FALSE(app->LoadBitmap(kMainIconResource).isNull());
    EXPECT_FALSE(frame->GetWidget()->windowIcon().isNull());
    // The hints come from the program's strings.
    EXPECT_EQ(app->LoadString(CM_MOVETOOLBAR), "Move Tool Bar to next position");
    EXPECT_TRUE(frame->GetWidget()->acceptDrops() || frame->Attr.acceptFiles);
}

TEST_F(ApplicationTest, WithoutRunOnlyTheStatedCommandsAreEnabled) {
    // With the runs' document template, as the program runs: New and Open are there.
    app->InitApplication();
    // The whole set is compared, so a command enabled by mistake fails the test just as a missing
    // one does.
    const std::set<uint32_t> expected{CM_HELPCONTENTS, CM_HELPUSING,  CM_HELPPOLICY,
                                      CM_HELPKEYBOARD, CM_HELPMENUITEMS, CM_HELPINTRODUCING,
                                      CM_HELPABOUT,    CM_MULTIPLERUNS, CM_MOVETOOLBAR,
                                      CM_CLEANUPRUN,   rkvcmd::CM_FILENEW, rkvcmd::CM_FILEOPEN,
                                      CM_EXIT};
    EXPECT_EQ(EnabledMenuItems(), expected);
    // The tool bar's Help button follows the run.
    EXPECT_FALSE(Enabled(CM_HELPTOOLBUTTON));

    // Openers registered by later parts: the run's commands stay greyed.
    for (uint32_t id : {CM_PLANVIEW, CM_ROADWAYTABLE, CM_SOUNDLEVELS, CM_INPUTDEFAULTS})
        FCommandTable::Program().Register(id, {[](FGVSDocument*) {}, nullptr});
    // This opener is registered under a table title instead of a command id. The null second
    // member means that it brings no enabling rule of its own, and without a run the command must
    // stay greyed even so.
    FCommandTable::Program().RegisterTable(TrafficTableTitle(0, false), {[](FGVSDocument*) {}, nullptr});
    EXPECT_EQ(EnabledMenuItems(), expected);
    // Cleanup Run is the application's own command: an opener of the table does not grey it.
    FCommandTable::Program().Register(CM_CLEANUPRUN, {[](FGVSDocument*) {}, [](FGVSDocument*) { return false; }});
    EXPECT_EQ(EnabledMenuItems(), expected);
}

TEST_F(ApplicationTest, MoveToolBarThriceReturnsToTop) {
    struct Step {
        TDecoratedFrame::TLocation location;
        TGadgetWindow::TTileDirection direction;
    };
    // The bar's tiling has to turn with its place: vertical at the sides, horizontal at the top.
    const Step steps[] = {{TDecoratedFrame::Left, TGadgetWindow::Vertical},
                          {TDecoratedFrame::Right, TGadgetWindow::Vertical},
                          {TDecoratedFrame::Top, TGadgetWindow::Horizontal}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(uit::ChooseMenu(*frame, CM_MOVETOOLBAR));
        // The number wraps around: after the three moves it is 1, 2 and then 0 again.
        EXPECT_EQ(app->ToolBarLocation(), (i + 1) % 3);
        EXPECT_EQ(frame->LocationOf(*theControlBar), steps[i].location);
        EXPECT_EQ(theControlBar->GetDirection(), steps[i].direction);
    }
    // The bar is laid out at the top again: wider than high, above the MDI client.
    uit::Pump();
    const QRect bar = theControlBar->GetWidget()->geometry();
    EXPECT_GT(bar.width(), bar.height());
}

TEST_F(ApplicationTest, F1OpensContentsAndHeldF1GivesTheCommandsTopic) {
    // A complete key stroke, pressed and released, which asks for the contents page.
    uit::PressKey(*frame, VK_F1);
    ASSERT_EQ(script.HelpRequests().size(), 1u);
    EXPECT_EQ(script.HelpRequests()[0].file, kAppHelpFile);
    EXPECT_EQ(script.HelpRequests()[0].command, HELP_CONTENTS);

    // F1 held while choosing Move Tool Bar: its topic, and the command does not run.
    QWidget* target = frame->GetWidget();
    // Press and release are sent as separate events, so that F1 counts as held while the menu
    // command is chosen in between.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // A negative key state means that the key is down.
    EXPECT_LT(TApplication::GetKeyState(VK_F1), 0);
    // Counted after the press, so a request that the press itself may cause is not taken for the
    // command's.
    const std::size_t before = script.HelpRequests().size();
    uit::ChooseMenu(*frame, CM_MOVETOOLBAR);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    ASSERT_EQ(script.HelpRequests().size(), before + 1);
    EXPECT_EQ(script.HelpRequests().back().command, HELP_CONTEXT);
    // The topic's number is the id of the command that was chosen.
    EXPECT_EQ(script.HelpRequests().back().data, CM_MOVETOOLBAR);
    EXPECT_EQ(app->ToolBarLocation(), 0);
    // Released: the command runs again.
    EXPECT_TRUE(uit::ChooseMenu(*frame, CM_MOVETOOLBAR));
    EXPECT_EQ(app->ToolBarLocation(), 1);

    // Context help alone marks no help file: closing sends no quit.
    EXPECT_FALSE(app->AppHelpShown());
    const std::size_t beforeClose = script.HelpRequests().size();
    EXPECT_TRUE(app->CanClose());
    EXPECT_EQ(script.HelpRequests().size(), beforeClose);
}

TEST_F(ApplicationTest, ClosingQuitsTheHelpFilesTheHelpMenuOpened) {
    struct Case {
        uint32_t id;
        const char* file;
        unsigned command;
        uintptr_t data;
    };
    // The rows with HELP_CONTEXT carry a topic number as data, the others 0. Only the policy item
    // names the second help file.
    const Case cases[] = {
        {CM_HELPCONTENTS, kAppHelpFile, HELP_CONTENTS, 0},
        {CM_HELPUSING, kAppHelpFile, 0x0004, 0},
        {CM_HELPKEYBOARD, kAppHelpFile, HELP_CONTEXT, 24385},
        {CM_HELPMENUITEMS, kAppHelpFile, HELP_CONTEXT, 24384},
        {CM_HELPINTRODUCING, kAppHelpFile, HELP_CONTEXT, 24383},
        {CM_HELPPOLICY, kPolicyHelpFile, HELP_CONTENTS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(uit::ChooseMenu(*frame, c.id));
        const THelpRequest& request = script.HelpRequests().back();
        EXPECT_EQ(request.file, c.file);
        EXPECT_EQ(request.command, c.command);
        EXPECT_EQ(request.data, c.data);
        EXPECT_EQ(request.owner, frame);
    }
    EXPECT_TRUE(app->AppHelpShown());
    EXPECT_TRUE(app->PolicyHelpShown());
    const std::size_t before = script.HelpRequests().size();
    EXPECT_TRUE(app->CanClose());
    // One quit for each help file, not for each request: five items opened the application's file,
    // yet it gets a single quit, ahead of the policy file's.
    ASSERT_EQ(script.HelpRequests().size(), before + 2);
    EXPECT_EQ(script.HelpRequests()[before].file, kAppHelpFile);
    EXPECT_EQ(script.HelpRequests()[before].command, HELP_QUIT);
    EXPECT_EQ(script.HelpRequests()[before + 1].file, kPolicyHelpFile);
    EXPECT_EQ(script.HelpRequests()[before + 1].command, HELP_QUIT);
}

TEST_F(ApplicationTest, HighlightedPopupShowsItsFirstItemsHint) {
    auto* main = dynamic_cast<QMainWindow*>(frame->GetWidget());
    ASSERT_NE(main, nullptr);
    QMenuBar* bar = main->menuBar();
    // Menus are found by their position, counted from 0, so a menu added in front of these shifts
    // the numbers used in this test.
    QAction* help = bar->actions().at(11);
    ASSERT_NE(help->menu(), nullptr);
    // Raising the signal directly has the effect of pointing at the menu title, without any mouse
    // movement.
    emit bar->hovered(help);
    EXPECT_EQ(theStatusBar->GetHintText(), "Help table of contents");
    // Tables > Sound-level Input: the hint of its first item, Roadways.
    QMenu* tables = bar->actions().at(9)->menu();
    QAction* input = tables->actions().at(0);
    ASSERT_NE(input->menu(), nullptr);
    emit tables->hovered(input);
    EXPECT_EQ(theStatusBar->GetHintText(), "Display Sound Level Roadway Input Table");
    // Calculate > Current Run has a pop-up first: no hint.
    emit bar->hovered(bar->actions().at(5));
    // The roadway hint from the step before has to be cleared, not just left standing.
    EXPECT_EQ(theStatusBar->GetHintText(), "");
}

TEST_F(ApplicationTest, NewViewGetsAChildFrameWithTheViewsProperties) {
    RegisterNotes("note");
    // The bitmap must be known before the document is made, because the child frame takes its icon
    // from the view's property, which answers 777.
    app->SetBitmap(777, app->LoadBitmap(kMainIconResource));
    TDocument* doc = app->GetDocManager()->CreateDoc(app->GetDocManager()->Templates().back(), {}, nullptr, dtNewDoc);
    ASSERT_NE(doc, nullptr);
    std::vector<TMDIChild*> children = app->MDIClient()->Children();
    ASSERT_EQ(children.size(), 1u);
    auto* child = dynamic_cast<newproMDIChild*>(children[0]);
    ASSERT_NE(child, nullptr);
    // The child frame wraps the view's own window, so both ways lead to the same object.
    EXPECT_EQ(child->GetClientWindow(), doc->GetViewList()->GetWindow());
    EXPECT_FALSE(child->SubWindow()->windowIcon().isNull());
    // With a child open the Window commands are there; printing waits for the views' printout.
    EXPECT_TRUE(Enabled(CM_CASCADECHILDREN));
    EXPECT_TRUE(Enabled(CM_CLOSECHILDREN));
    EXPECT_FALSE(Enabled(CM_FILEPRINT));
    EXPECT_FALSE(Enabled(CM_FILEPRINTERSETUP));
    EXPECT_FALSE(Enabled(CM_FILEPRINTPREVIEW));
    // Only makePrintout is set. That is enough for printing and printer setup, while the preview
    // stays greyed.
    FViewPrinting printing;
    printing.makePrintout = [](TPrinter&, const std::string& title, TMDIChild&) {
        return std::make_unique<TPrintout>(title);
    };
    SetViewPrinting(printing);
    EXPECT_TRUE(Enabled(CM_FILEPRINT));
    EXPECT_TRUE(Enabled(CM_FILEPRINTERSETUP));
    EXPECT_FALSE(Enabled(CM_FILEPRINTPREVIEW));
}

TEST_F(ApplicationTest, WithoutChildWindowAndPrintCommandsAreGreyed) {
    // Enabled() is true for a command that nobody answers, so this also shows that each of these
    // has a handler even with no child window open.
    for (uint32_t id : {CM_FILEPRINT, CM_FILEPRINTERSETUP, CM_FILEPRINTPREVIEW, CM_CASCADECHILDREN,
                        CM_TILECHILDREN, CM_TILECHILDRENHORIZ, CM_ARRANGEICONS, CM_CLOSECHILDREN})
        EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(ApplicationTest, DroppedFilesOpenThroughTheirTemplatesInDropOrder) {
    RegisterNotes("aaa");
    RegisterNotes("bbb");
    const std::string a = (dir / "one.aaa").string(), b = (dir / "two.bbb").string();
    // No template matches "three.ccc". It is passed over without a message and does not stop the
    // file after it, so two documents open, in the order b, a.
    frame->EvDropFiles({b, (dir / "three.ccc").string(), a});
    const std::vector<TDocument*>& docs = app->GetDocManager()->Documents();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0]->GetDocPath(), b);
    EXPECT_EQ(docs[1]->GetDocPath(), a);
    EXPECT_TRUE(script.MessageBoxes().empty());
    // The MDI client hands what is dropped on it to the main window.
    app->MDIClient()->EvDropFiles({(dir / "four.aaa").string()});
    // The two documents opened above plus the one just dropped.
    EXPECT_EQ(app->GetDocManager()->Documents().size(), 3u);
}

TEST_F(ApplicationTest, CloseAllClosesNothingWhenARunRefuses) {
    RegisterNotes("note");
    TDocTemplate* tpl = app->GetDocManager()->Templates().back();
    auto* first = dynamic_cast<NoteDoc*>(app->GetDocManager()->CreateDoc(tpl, {}, nullptr, dtNewDoc));
    auto* second = dynamic_cast<NoteDoc*>(app->GetDocManager()->CreateDoc(tpl, {}, nullptr, dtNewDoc));
    ASSERT_TRUE(first && second);
    second->refuseClose = true;
    // The first document would agree to close but stays open as well, so every document must be
    // asked before any is closed.
    EXPECT_FALSE(app->MDIClient()->CloseChildren());
    EXPECT_EQ(app->MDIClient()->Children().size(), 2u);
    second->refuseClose = false;
    EXPECT_TRUE(app->MDIClient()->CloseChildren());
    // Closed windows may be deleted only when the event loop runs, so it gets a turn before the
    // children are counted.
    uit::Pump();
    EXPECT_TRUE(app->MDIClient()->Children().empty());
}

TEST_F(ApplicationTest, ChildHasNoSizeLimitAndPaintsPagesOnlyWhilePrinting) {
    RegisterNotes("note");
    app->GetDocManager()->CreateDoc(app->GetDocManager()->Templates().back(), {}, nullptr, dtNewDoc);
    auto* child = dynamic_cast<newproMDIChild*>(app->MDIClient()->Children().at(0));
    ASSERT_NE(child, nullptr);

    MINMAXINFO info{};
    // Outside printing the given limit of 800 has to come through unchanged; while printing, the
    // maximum size and the maximum track size both become 32000.
    info.ptMaxTrackSize = {800, 600};
    child->EvGetMinMaxInfo(info);
    EXPECT_EQ(info.ptMaxTrackSize.x, 800);
    app->SetPrinting(true);
    child->EvGetMinMaxInfo(info);
    EXPECT_EQ(info.ptMaxSize.x, 32000);
    EXPECT_EQ(info.ptMaxSize.y, 32000);
    EXPECT_EQ(info.ptMaxTrackSize.x, 32000);
    EXPECT_EQ(info.ptMaxTrackSize.y, 32000);
    app->SetPrinting(false);

    std::vector<int> drawn;
    FViewPrinting printing;
    // Draws nothing and only notes the page number, so drawn shows which pages were asked for and
    // in what order.
    printing.printPage = [&](TWindow&, TDC&, bool, TRect&, int page) {
        drawn.push_back(page);
        return true;
    };
    SetViewPrinting(printing);
    // The device paints into this image, so the image is declared first and destroyed last.
    QImage image(100, 100, QImage::Format_ARGB32);
    gdi::PainterDevice dc(&image);
    TRect rect(0, 0, 100, 100);
    struct Case {
        bool printing;
        bool printer;
        TRect rect;
        int from, to;
        std::vector<int> pages;
    };
    // Pages are painted only while printing, with a printer and into a rectangle that has an area:
    // the third case is 0 wide and the fourth has its bottom at 40 above its top at 50. The page
    // range includes both ends, so 2 to 4 gives three pages. A start of -1 counts as page 1, and
    // -1 for both ends gives page 1 alone.
    const Case cases[] = {
        {true, false, rect, 1, 2, {}},
        {false, true, rect, 1, 2, {}},
        {true, true, TRect(10, 0, 10, 100), 1, 2, {}},
        {true, true, TRect(0, 50, 100, 40), 1, 2, {}},
        {true, true, rect, 2, 4, {2, 3, 4}},
        {true, true, rect, -1, -1, {1}},
        {true, true, rect, -1, 2, {1, 2}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index++);
        if (c.printer) {
            app->Printer().GetSetup().FromPage = c.from;
            app->Printer().GetSetup().ToPage = c.to;
        }
        app->SetPrinting(c.printing);
        drawn.clear();
        TRect r = c.rect;
        // The case without a printer therefore has to stay first in the table; placed after a case
        // that uses Printer(), it would be skipped.
        if (!c.printer && app->HasPrinter()) continue;  // the printer stays once made
        child->Paint(dc, true, r);
        EXPECT_EQ(drawn, c.pages);
        // The child's own list must start afresh with each Paint, otherwise it would still hold
        // the pages of the cases before.
        EXPECT_EQ(child->PaintedPages(), c.pages);
    }
    app->SetPrinting(false);
}

TEST_F(ApplicationTest, EmptyAcceleratorCommandsDoNothing) {
    // These commands have to be accepted as handled and yet leave no trace: no message box, and
    // the tool bar still at its first place.
    for (uint32_t id : {CM_ACCELERATOR309, CM_ACCELERATOR310, CM_ACCELERATOR311}) {
        EXPECT_TRUE(Enabled(id));
        EXPECT_TRUE(app->PostCommand(id)) << id;
    }
    EXPECT_TRUE(script.MessageBoxes().empty());
    EXPECT_EQ(app->ToolBarLocation(), 0);
}

}  // namespace
