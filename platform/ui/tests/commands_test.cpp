// Command routing along the chain, enablers of menus and tool buttons, the pre-dispatch hook,
// menus from tables and the bars of the decorated MDI frame.
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QMdiSubWindow>
#include <QShortcut>
#include <QToolButton>

#include "uiframe/docview.h"
#include "uiframe/frame.h"
#include "uiframe/gadgets.h"
#include "ui_test_support.h"

using namespace uiframe;
using uiframe_test::UiTest;

namespace {

// Sends commands through a complete MDI program, with an application, frame, client, document and
// view, and checks who answers. The view, frame and application each append a line to one shared
// log, so its contents and order show which handler ran. The fixture builds the program anew for
// each test, opens one document and gives its view the focus, which is where the command chain
// starts. Further tests work the bars, gadgets, MDI client and accelerators of that same program.
constexpr uint32_t CM_SHARED = 500;  // answered by the view and by the frame
constexpr uint32_t CM_FRAMEONLY = 501;
constexpr uint32_t CM_LOCKED = 502;  // disabled by the view's enabler
constexpr uint32_t CM_APPONLY = 503;

// Shared by the whole test program, so SetUp empties it before each test.
std::vector<std::string> handled;

class Doc : public TDocument {};

class View : public TWindowView {
public:
    explicit View(TDocument& doc) : TWindowView(doc) {}
    void CmShared() { handled.push_back("view shared"); }
    void CmLocked() { handled.push_back("view locked"); }
    void CeLocked(TCommandEnabler& ce) { ce.Enable(false); }
    // CM_LOCKED has a working handler too, so a missing "view locked" in the log proves that the
    // enabler held the command back.
    UI_RESPONSE_TABLE(View, TWindowView, EvCommand(CM_SHARED, &View::CmShared), EvCommand(CM_LOCKED, &View::CmLocked),
                      EvCommandEnable(CM_LOCKED, &View::CeLocked))
};

class Frame : public TDecoratedMDIFrame {
public:
    Frame(const TMenuDescr& menu, TMDIClient& client) : TDecoratedMDIFrame("Frame", menu, client) {}
    void CmShared() { handled.push_back("frame shared"); }
    void CmFrameOnly() { handled.push_back("frame only"); }
    // CM_SHARED is answered here as well as in the view; the differing log texts tell which of
    // them was reached.
    UI_RESPONSE_TABLE(Frame, TDecoratedMDIFrame, EvCommand(CM_SHARED, &Frame::CmShared),
                      EvCommand(CM_FRAMEONLY, &Frame::CmFrameOnly))
};

class App : public TApplication {
public:
    App() : TApplication("Commands") {}
    void CmAppOnly() { handled.push_back("app only"); }
    bool ProcessAppMsg(MSG& msg) override
    {
        // Records each message before deciding, so swallowed ones are counted too.
        seen.push_back(msg.message);
        // A command while F1 is held asks for help instead of running.
        if (msg.message == WM_COMMAND && GetKeyState(VK_F1) < 0) {
            helpFor = static_cast<uint32_t>(msg.wParam);
            return true;
        }
        return false;
    }
    std::vector<unsigned> seen;
    uint32_t helpFor = 0;
    UI_RESPONSE_TABLE(App, TApplication, EvCommand(CM_APPONLY, &App::CmAppOnly))
};

// The part of an item's text after the tab is its shortcut: "&Shared" is displayed and Ctrl+S
// triggers it.
const TMenuDescr kMenu = {
    {"&Edit", 0, {{"&Shared\tCtrl+S", CM_SHARED}, {"&Frame only", CM_FRAMEONLY}, {}, {"&Locked", CM_LOCKED}}},
    {"&Window", 0, {{"&Cascade", 24361}}}};

// The raw pointers only observe: TearDown frees just the script and the application, and tests
// must not delete the windows, the document or the view.
class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        handled.clear();
        app_ = std::make_unique<App>();
        script_ = std::make_unique<uiframe::testing::Script>();
        client_ = new TMDIClient;
        frame_ = new Frame(kMenu, *client_);
        bar_ = new TControlBar(frame_);
        // The separator between the two buttons also splits exclusive groups, which matters to the
        // gadget test.
        bar_->Insert(*new TButtonGadget(0, CM_SHARED));
        bar_->Insert(*new TSeparatorGadget);
        bar_->Insert(*new TButtonGadget(0, CM_LOCKED));
        status_ = new TStatusBar(frame_);
        frame_->Insert(*bar_, TDecoratedFrame::Top);
        frame_->Insert(*status_, TDecoratedFrame::Bottom);
        // The frame is handed over before it is created, so the application already knows its main
        // window when the widgets appear.
        app_->SetMainWindow(frame_);
        app_->SetDocManager(new TDocManager);
        app_->GetDocManager()->RegisterTemplate(new TDocTemplate(
            "Doc", "*.doc", "", "doc", 0, [](TDocument*) { return new Doc; },
            [](TDocument& d) { return new View(d); }));
        frame_->Create();
        frame_->ShowWindow(SW_SHOW);
        // Creating the document also opens its view; the first entry of the view list is the one
        // the tests use.
        doc_ = app_->GetDocManager()->CreateDoc(app_->GetDocManager()->Templates()[0], {}, nullptr, dtNewDoc);
        ASSERT_NE(doc_, nullptr);
        view_ = dynamic_cast<View*>(doc_->GetViewList());
        ASSERT_NE(view_, nullptr);
        // Focus goes only to a widget in the active window, so the frame is activated first, and
        // pumping lets the pending events arrive.
        frame_->GetWidget()->activateWindow();
        view_->SetFocus();
        uiframe::testing::Pump();
    }
    void TearDown() override
    {
        script_.reset();
        app_.reset();
        // Destroyed windows leave their widgets to deferred deletion; pumping gets rid of them
        // before the next test starts.
        uiframe::testing::Pump();
    }

    std::unique_ptr<App> app_;
    std::unique_ptr<uiframe::testing::Script> script_;
    TMDIClient* client_;
    Frame* frame_;
    TControlBar* bar_;
    TStatusBar* status_;
    TDocument* doc_;
    View* view_;
};

} // namespace

TEST_F(Commands, TheFocusedViewAnswersBeforeTheFrameAndTheFrameWhenTheViewHasNone)
{
    ASSERT_EQ(QApplication::focusWidget(), view_->GetWidget());
    auto chain = app_->CommandChain();
    // Stops the test here if the chain is too short for the indexing below.
    ASSERT_GE(chain.size(), 5u);
    EXPECT_EQ(chain[0], static_cast<TEventHandler*>(view_));
    EXPECT_EQ(chain[1], static_cast<TEventHandler*>(view_->GetParent())) << "the MDI child";
    EXPECT_EQ(chain[2], static_cast<TEventHandler*>(client_));
    EXPECT_EQ(chain[3], static_cast<TEventHandler*>(frame_));
    EXPECT_EQ(chain[4], static_cast<TEventHandler*>(app_.get()));

    // The result tells whether someone answered. Each command stops at its first handler, so the
    // shared one is logged once, by the view.
    EXPECT_TRUE(app_->PostCommand(CM_SHARED));
    EXPECT_TRUE(app_->PostCommand(CM_FRAMEONLY));
    EXPECT_TRUE(app_->PostCommand(CM_APPONLY));
    EXPECT_FALSE(app_->PostCommand(9999)) << "nobody answers";
    EXPECT_EQ(handled, (std::vector<std::string>{"view shared", "frame only", "app only"}));

    // Without the focus in a program window, the chain starts at the active view.
    view_->GetWidget()->clearFocus();
    handled.clear();
    EXPECT_TRUE(app_->PostCommand(CM_SHARED));
    EXPECT_EQ(handled, (std::vector<std::string>{"view shared"}));
}

TEST_F(Commands, ADisablingEnablerGreysTheMenuItemAndToolButtonAndTheCommandIsNotSent)
{
    // Runs the enablers for the menu at once; the tool buttons get theirs at idle time, hence
    // RunIdle further down.
    frame_->UpdateMenu();
    ASSERT_NE(frame_->MenuAction(CM_LOCKED), nullptr);
    EXPECT_FALSE(frame_->MenuAction(CM_LOCKED)->isEnabled());
    EXPECT_TRUE(frame_->MenuAction(CM_SHARED)->isEnabled());
    // The shortcut has been split off the text at the tab.
    EXPECT_EQ(frame_->MenuAction(CM_SHARED)->text().toStdString(), "&Shared");
    EXPECT_EQ(frame_->MenuAction(CM_SHARED)->shortcut().toString().toStdString(), "Ctrl+S");

    uiframe::testing::RunIdle();
    auto* locked = qobject_cast<QToolButton*>(bar_->GadgetWithId(CM_LOCKED)->Widget());
    ASSERT_NE(locked, nullptr);
    EXPECT_FALSE(locked->isEnabled());
    EXPECT_TRUE(bar_->GadgetWithId(CM_SHARED)->Widget()->isEnabled());

    // Menu, tool button and direct posting must each refuse a disabled command, not merely show it
    // grey.
    EXPECT_FALSE(uiframe::testing::ChooseMenu(*frame_, CM_LOCKED));
    EXPECT_FALSE(uiframe::testing::PressGadget(*bar_, CM_LOCKED));
    EXPECT_FALSE(app_->PostCommand(CM_LOCKED));
    EXPECT_TRUE(handled.empty());

    EXPECT_TRUE(uiframe::testing::ChooseMenu(*frame_, CM_SHARED));
    EXPECT_TRUE(uiframe::testing::PressGadget(*bar_, CM_SHARED));
    EXPECT_EQ(handled, (std::vector<std::string>{"view shared", "view shared"}));
}

TEST_F(Commands, ThePreDispatchHookSeesCommandsAndKeysAndCanSwallowThem)
{
    // The view ignores the key, so it travels up to the frame: the hook still sees it once, and a
    // second press once more.
    uiframe::testing::PressKey(*view_, 'A');
    EXPECT_EQ(std::count(app_->seen.begin(), app_->seen.end(), WM_KEYDOWN), 1);
    uiframe::testing::PressKey(*view_, 'A');
    EXPECT_EQ(std::count(app_->seen.begin(), app_->seen.end(), WM_KEYDOWN), 2);

    // F1 held: the command is swallowed.
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // Sent as an ordinary Qt event, because the key state follows the key events that pass through
    // the application.
    QApplication::sendEvent(view_->GetWidget(), &f1);
    EXPECT_LT(TApplication::GetKeyState(VK_F1), 0);
    // A swallowed command counts as not handled, although the hook has taken note of it.
    EXPECT_FALSE(app_->PostCommand(CM_SHARED));
    EXPECT_EQ(app_->helpFor, CM_SHARED);
    EXPECT_TRUE(handled.empty());
    // Without the release F1 would still count as held, and the last command would be swallowed as
    // well.
    QKeyEvent f1up(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(view_->GetWidget(), &f1up);
    EXPECT_EQ(TApplication::GetKeyState(VK_F1), 0);
    EXPECT_TRUE(app_->PostCommand(CM_SHARED));
}

TEST_F(Commands, MenuHintsAndGadgetHintsShowInTheStatusBar)
{
    app_->SetString(CM_FRAMEONLY, "Runs the frame's command");
    // Emitting the signal stands in for the mouse resting on the item.
    emit frame_->MenuAction(CM_FRAMEONLY)->hovered();
    EXPECT_EQ(status_->GetHintText(), "Runs the frame's command");
    app_->SetString(CM_SHARED, "Shared hint");
    bar_->ShowHint(CM_SHARED);
    EXPECT_EQ(status_->GetHintText(), "Shared hint");
}

TEST_F(Commands, BarsSitAtTheirEdgesAndMoveWhenInsertedAgain)
{
    QWidget* barWidget = bar_->GetWidget();
    QWidget* clientWidget = client_->GetWidget();
    uiframe::testing::Pump();
    // Positions are compared in the frame's coordinates, since widgets with different parents
    // cannot be compared by their own y.
    EXPECT_LT(barWidget->mapTo(frame_->GetWidget(), QPoint(0, 0)).y(),
              clientWidget->mapTo(frame_->GetWidget(), QPoint(0, 0)).y());
    EXPECT_GT(status_->GetWidget()->mapTo(frame_->GetWidget(), QPoint(0, 0)).y(),
              clientWidget->mapTo(frame_->GetWidget(), QPoint(0, 0)).y());
    // Inserting a bar that is already in the frame moves it, and its direction turns to suit the
    // new edge.
    frame_->Insert(*bar_, TDecoratedFrame::Left);
    uiframe::testing::Pump();
    EXPECT_EQ(frame_->LocationOf(*bar_), TDecoratedFrame::Left);
    EXPECT_EQ(bar_->GetDirection(), TGadgetWindow::Vertical);
    EXPECT_LT(barWidget->mapTo(frame_->GetWidget(), QPoint(0, 0)).x(),
              clientWidget->mapTo(frame_->GetWidget(), QPoint(0, 0)).x());
}

TEST_F(Commands, GadgetsInsertRemoveAndKeepExclusiveGroups)
{
    // The gadgets one and two stand side by side and form a group; other comes after a separator
    // and begins a new one.
    auto* one = new TButtonGadget(0, 601, TButtonGadget::Exclusive, true, TButtonGadget::Down);
    auto* two = new TButtonGadget(0, 602, TButtonGadget::Exclusive);
    auto* other = new TButtonGadget(0, 603, TButtonGadget::Exclusive, true, TButtonGadget::Down);
    auto* text = new TTextGadget(604, TGadget::Recessed, TTextGadget::Left, 15, "Page 1 of 2");
    bar_->Insert(*new TSeparatorGadget(12));
    bar_->Insert(*one);
    bar_->Insert(*two);
    bar_->Insert(*new TSeparatorGadget(6));
    bar_->Insert(*other);
    // Goes before the current first gadget, so it becomes the front one.
    bar_->Insert(*text, TGadgetWindow::Before, bar_->Gadgets().front());
    EXPECT_EQ(bar_->Gadgets().front(), text);
    // The text has 11 characters, but the gadget was asked for 15, so the width follows the
    // request and not the text.
    EXPECT_GE(text->Widget()->width(), 15 * QFontMetrics(text->Widget()->font()).averageCharWidth());

    two->Click();
    EXPECT_EQ(two->GetButtonState(), TButtonGadget::Down);
    EXPECT_EQ(one->GetButtonState(), TButtonGadget::Up) << "same group";
    EXPECT_EQ(other->GetButtonState(), TButtonGadget::Down) << "another group, behind a separator";

    auto* toggle = new TButtonGadget(0, 605, TButtonGadget::NonExclusive);
    bar_->Insert(*toggle);
    // A non-exclusive button switches by itself: one click puts it down and the next brings it up.
    toggle->Click();
    EXPECT_EQ(toggle->GetButtonState(), TButtonGadget::Down);
    toggle->Click();
    EXPECT_EQ(toggle->GetButtonState(), TButtonGadget::Up);
    toggle->SetButtonState(TButtonGadget::Indeterminate);
    EXPECT_EQ(toggle->GetButtonState(), TButtonGadget::Indeterminate);

    int count = bar_->GadgetCount();
    // Removing hands the gadget back to the caller, hence the delete at the end. A second removal
    // finds nothing and returns null.
    EXPECT_EQ(bar_->Remove(*text), text);
    EXPECT_EQ(bar_->GadgetCount(), count - 1);
    EXPECT_EQ(bar_->Remove(*text), nullptr);
    delete text;
}

TEST_F(Commands, MdiClientArrangesAndClosesItsChildren)
{
    // Together with the document from SetUp this makes two children, the fewest that can show how
    // tiling places them.
    TDocument* second = app_->GetDocManager()->CreateDoc(app_->GetDocManager()->Templates()[0], {}, nullptr, dtNewDoc);
    ASSERT_NE(second, nullptr);
    uiframe::testing::Pump();
    ASSERT_EQ(client_->Children().size(), 2u);
    EXPECT_EQ(app_->GetDocManager()->GetCurrentDoc(), second) << "the active view's document";
    // True stacks the children, giving equal widths and different tops; false sets them side by
    // side.
    client_->TileChildren(true);
    auto kids = client_->Children();
    QRect a = kids[0]->SubWindow()->geometry(), b = kids[1]->SubWindow()->geometry();
    EXPECT_EQ(a.width(), b.width());
    EXPECT_NE(a.y(), b.y()) << "one above the other";
    client_->TileChildren(false);
    a = kids[0]->SubWindow()->geometry();
    b = kids[1]->SubWindow()->geometry();
    EXPECT_NE(a.x(), b.x()) << "side by side";
    client_->CascadeChildren();
    client_->SetBackgroundColor(RGB(10, 20, 30));
    EXPECT_EQ(client_->Area()->background().color(), QColor(10, 20, 30));
    EXPECT_TRUE(client_->CloseChildren());
    // The closed windows are deleted later, so the lists are read after the pending events have
    // run.
    uiframe::testing::Pump();
    EXPECT_TRUE(client_->Children().empty());
    EXPECT_TRUE(app_->GetDocManager()->Documents().empty()) << "documents go with their last view";
}

TEST_F(Commands, AcceleratorsAndMenuShortcutsSendTheirCommandsThroughTheChain)
{
    frame_->SetAccelerators({{FVIRTKEY | FCONTROL, 'K', CM_FRAMEONLY}, {FVIRTKEY | FSHIFT, VK_F2, CM_LOCKED}});
    // Finds a shortcut by its keys, whether it came from the accelerator table or from a menu
    // text; null if there is none.
    auto shortcutFor = [this](const char* keys) -> QShortcut* {
        for (QShortcut* s : frame_->GetWidget()->findChildren<QShortcut*>())
            if (s->key() == QKeySequence(QString::fromLatin1(keys)))
                return s;
        return nullptr;
    };
    QShortcut* ctrlK = shortcutFor("Ctrl+K");
    QShortcut* ctrlS = shortcutFor("Ctrl+S");
    QShortcut* shiftF2 = shortcutFor("Shift+F2");
    ASSERT_NE(ctrlK, nullptr);
    ASSERT_NE(ctrlS, nullptr) << "the shortcut text of a menu item works as an accelerator";
    ASSERT_NE(shiftF2, nullptr);
    // The signal is emitted directly, so the test does not depend on how the platform delivers key
    // presses.
    emit ctrlK->activated();
    emit ctrlS->activated();
    emit shiftF2->activated(); // disabled by the view's enabler
    EXPECT_EQ(handled, (std::vector<std::string>{"frame only", "view shared"}));
}

TEST_F(Commands, TheGadgetWindowFontSetsTheWidthsOfTextGadgets)
{
    // Both gadgets have the same text and ask for 15 characters, so a difference in width can come
    // only from the font.
    auto* small = new TTextGadget(701, TGadget::Recessed, TTextGadget::Left, 15, "Page 1 of 9");
    status_->Insert(*small);
    auto* page = new TControlBar(frame_);
    // Set before the gadget is inserted, so that its width is worked out from this font.
    page->SetFont({20, false, false});
    auto* large = new TTextGadget(702, TGadget::Recessed, TTextGadget::Left, 15, "Page 1 of 9");
    page->Insert(*large);
    frame_->Insert(*page, TDecoratedFrame::Top);
    EXPECT_EQ(large->Widget()->font().pointSize(), 20);
    EXPECT_GT(large->Widget()->width(), small->Widget()->width());
    small->SetText("Page 2 of 9");
    EXPECT_EQ(small->GetText(), "Page 2 of 9");
}

TEST_F(Commands, BitmapGadgetsShowOneImageOfTheirStrip)
{
    QImage strip(30, 10, QImage::Format_RGB32);
    strip.fill(Qt::white);
    // The strip holds three images of 10 x 10, the middle one red at x 10 to 19. The painter is a
    // temporary and has ended before the strip is handed over.
    QPainter(&strip).fillRect(10, 0, 10, 10, Qt::red);
    app_->SetBitmap(179, strip);
    auto* picture = new TBitmapGadget(179, 0, TGadget::None, 3, 0);
    status_->Insert(*picture);
    auto* label = qobject_cast<QLabel*>(picture->Widget());
    ASSERT_NE(label, nullptr);
    // Point (5, 5) is the middle of a single image, so its colour tells which one is shown: white
    // for the first and red for the second.
    EXPECT_EQ(label->pixmap().toImage().pixel(5, 5), qRgb(255, 255, 255));
    picture->SelectImage(1);
    EXPECT_EQ(label->pixmap().toImage().pixel(5, 5), qRgb(255, 0, 0));
    // With three images the last index is 2, so 7 is drawn back to 2.
    picture->SelectImage(7);
    EXPECT_EQ(picture->SelectedImage(), 2) << "kept inside the strip";
    // Out of the bar and back, as the program moves its pictures.
    EXPECT_EQ(status_->Remove(*picture), picture);
    status_->Insert(*picture);
    // The widget is asked for again, since the label fetched earlier need not be the one in use
    // after the move.
    EXPECT_NE(picture->Widget(), nullptr);
}
