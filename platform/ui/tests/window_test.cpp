// Windows: mouse and key handlers with their flags, timers on the virtual clock, geometry and point
// mapping, the min/max-size hook, client device contexts, cursors; the module's strings; message
// boxes, file and directory dialogs, clipboard and help.
#include <cstring>
#include <fstream>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include "uiframe/commdlg.h"
#include "uiframe/invertedlines.h"
#include "uiframe/services.h"
#include "ui_test_support.h"

using namespace uiframe;
using uiframe_test::TempDir;
using uiframe_test::UiTest;

namespace {

// Turns each event it handles into a line of text, so a test can compare a whole sequence at once.
// Sizes and paints are kept apart from the log, so they do not disturb that comparison.
class Recorder : public TWindow {
public:
    Recorder() : TWindow(nullptr, "Recorder") {}
    void EvLButtonDown(unsigned flags, const TPoint& p) override { log.push_back("ldown " + describe(flags, p)); }
    void EvLButtonUp(unsigned flags, const TPoint& p) override { log.push_back("lup " + describe(flags, p)); }
    void EvRButtonDown(unsigned flags, const TPoint& p) override { log.push_back("rdown " + describe(flags, p)); }
    void EvLButtonDblClk(unsigned flags, const TPoint& p) override { log.push_back("dbl " + describe(flags, p)); }
    void EvMouseMove(unsigned flags, const TPoint& p) override { log.push_back("move " + describe(flags, p)); }
    void EvKeyDown(unsigned key, unsigned, unsigned) override
    {
        // The control state comes from the application, not from the handler's arguments; a
        // negative value means that the key is down.
        bool ctrl = TApplication::GetKeyState(VK_CONTROL) < 0;
        log.push_back("key " + std::to_string(key) + (ctrl ? " ctrl" : ""));
    }
    void EvTimer(unsigned id) override { log.push_back("timer " + std::to_string(id)); }
    void EvSize(unsigned, const TSize& s) override { sizes.push_back(s); }
    // Raises the limits only when a test asks for it; otherwise info keeps the defaults it came
    // with.
    void EvGetMinMaxInfo(MINMAXINFO& info) override
    {
        if (bigPages) {
            info.ptMaxSize = {32000, 32000};
            info.ptMaxTrackSize = {32000, 32000};
        }
    }
    // Paints white over 200 by 200, which covers the fixture's window of 200 by 150, so grabbed
    // pictures start from a known background.
    void Paint(TDC& dc, bool, TRect&) override
    {
        ++paints;
        if (marksWhilePainting) {
            // As the drawing kernel does whenever it makes its viewport current.
            const gdi::RECT part{0, 0, 100, 100};
            // Marks a part and then the whole window, from within the paint that is under way.
            gdi::InvalidateRect(this, &part, false);
            gdi::InvalidateRect(this, nullptr, false);
        }
        gdi::SelectObject(&dc, gdi::CreateSolidBrush(RGB(255, 255, 255)));
        gdi::SelectObject(&dc, gdi::CreatePen(gdi::PS_NULL, 0, 0));
        gdi::Rectangle(&dc, 0, 0, 200, 200);
    }
    // Writes the flags in a fixed order, whatever was pressed first: 11,21 with the left button
    // and control gives "11,21 ctrl lbutton". Other flags are left out.
    static std::string describe(unsigned flags, const TPoint& p)
    {
        std::string s = std::to_string(p.x) + "," + std::to_string(p.y);
        if (flags & MK_SHIFT)
            s += " shift";
        if (flags & MK_CONTROL)
            s += " ctrl";
        if (flags & MK_LBUTTON)
            s += " lbutton";
        return s;
    }
    std::vector<std::string> log;
    std::vector<TSize> sizes;
    bool bigPages = false;
    bool marksWhilePainting = false;
    int paints = 0;
};

class Windows : public UiTest {
protected:
    // The application object has to exist before the window is created, so the base class goes
    // first. Pump delivers the events of the creation, and clearing the log afterwards lets each
    // test start with an empty one; sizes and paints keep their entries.
    void SetUp() override
    {
        UiTest::SetUp();
        window.Attr.X = 50;
        window.Attr.Y = 60;
        window.Attr.W = 200;
        window.Attr.H = 150;
        window.Create();
        uiframe::testing::Pump();
        window.log.clear();
    }
    // As a member it is constructed before SetUp and destroyed after TearDown, so the window
    // object outlives the application object of the test.
    Recorder window;
};

} // namespace

TEST_F(Windows, MouseMessagesCarryTheirPointAndKeyFlags)
{
    // Button 1 is the left one and 2 the right one. Only MK_SHIFT is passed, yet the log also
    // shows lbutton, because the pressed button is part of the flags.
    uiframe::testing::MouseDown(window, {10, 20}, 1, MK_SHIFT);
    uiframe::testing::MouseMove(window, {11, 21}, MK_LBUTTON | MK_CONTROL);
    // On release the button is no longer down, so its flag is missing from the log line.
    uiframe::testing::MouseUp(window, {12, 22});
    uiframe::testing::MouseDown(window, {5, 6}, 2);
    uiframe::testing::DoubleClick(window, {7, 8});
    ASSERT_GE(window.log.size(), 5u);
    EXPECT_EQ(window.log[0], "ldown 10,20 shift lbutton");
    EXPECT_EQ(window.log[1], "move 11,21 ctrl lbutton");
    EXPECT_EQ(window.log[2], "lup 12,22");
    EXPECT_EQ(window.log[3], "rdown 5,6");
    // Searched for rather than indexed, because a double click may log other mouse events before
    // it.
    EXPECT_NE(std::find(window.log.begin(), window.log.end(), "dbl 7,8 lbutton"), window.log.end());
}

TEST_F(Windows, KeysArriveAsVirtualKeysWithTheControlState)
{
    window.SetFocus();
    uiframe::testing::PressKey(window, VK_DELETE);
    // Control is sent as a real Qt event, since the state kept by the application follows the
    // key's own press and release.
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QApplication::sendEvent(window.GetWidget(), &ctrl);
    uiframe::testing::PressKey(window, 'C', MK_CONTROL);
    // Without this release F5 would be logged with ctrl. The release leaves no line of its own, as
    // Recorder has no handler for it.
    QKeyEvent ctrlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(window.GetWidget(), &ctrlUp);
    uiframe::testing::PressKey(window, VK_F5);
    // The numbers are the virtual key codes: 46 is Delete, 17 Control, 67 the letter C and 116 F5.
    EXPECT_EQ(window.log, (std::vector<std::string>{"key 46", "key 17 ctrl", "key 67 ctrl", "key 116"}));
}

TEST_F(Windows, TimersFireOnTheVirtualClockByIdUntilKilled)
{
    window.SetTimer(1, 100);
    window.SetTimer(2, 250);
    // One step short of the first timer's interval, so nothing may fire yet.
    uiframe::testing::AdvanceTimers(99);
    EXPECT_TRUE(window.log.empty());
    // Brings the clock to 500. Timer 1 is due at 100, 200, 300, 400 and 500, timer 2 at 250 and
    // 500.
    uiframe::testing::AdvanceTimers(401);
    // Timers due at the same moment fire in the order they were started.
    EXPECT_EQ(window.log, (std::vector<std::string>{"timer 1", "timer 1", "timer 2", "timer 1", "timer 1",
                                                    "timer 1", "timer 2"}));
    EXPECT_TRUE(window.KillTimer(1));
    // The timer is already gone, so killing it again reports false.
    EXPECT_FALSE(window.KillTimer(1));
    window.log.clear();
    // From 500 to 1000 timer 2 is due at 750 and 1000. It keeps its rhythm, and the killed timer
    // stays silent.
    uiframe::testing::AdvanceTimers(500);
    EXPECT_EQ(window.log, (std::vector<std::string>{"timer 2", "timer 2"}));
}

TEST_F(Windows, SetWindowPosSizesWithinTheMinMaxHookAndMapsPoints)
{
    // SWP_NOMOVE makes the call ignore the two zeros, so only the size changes. The call succeeds
    // even though the width is cut down to the limit.
    EXPECT_TRUE(window.SetWindowPos(0, 0, 20000, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW));
    EXPECT_LT(window.GetClientRect().Width(), 20000) << "the default limit is about the desktop";
    // From here the hook allows 32000 in each direction, so the same request for 20000 goes
    // through uncut.
    window.bigPages = true;
    window.SetWindowPos(0, 0, 20000, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    EXPECT_EQ(window.GetClientRect(), TRect(0, 0, 20000, 300));
    EXPECT_EQ(window.sizes.back(), TSize(20000, 300));
    // Back to a small window, so that the child below sits in one of ordinary size.
    window.SetWindowPos(0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);

    auto* child = new TWindow(&window);
    child->Attr.X = 30;
    child->Attr.Y = 40;
    child->Attr.W = 50;
    child->Attr.H = 50;
    child->Create();
    TPoint p[2] = {{1, 2}, {0, 0}};
    // Converts both points in place from the child's coordinates to the window's by adding the
    // child's position 30,40: 1,2 becomes 31,42.
    child->MapWindowPoints(&window, p, 2);
    EXPECT_EQ(p[0], TPoint(31, 42));
    EXPECT_EQ(p[1], TPoint(30, 40));
    TPoint screen(0, 0);
    // There and back must give the same point, wherever the window stands on the screen.
    child->ClientToScreen(screen);
    child->ScreenToClient(screen);
    EXPECT_EQ(screen, TPoint(0, 0));
    child->ShowWindow(SW_HIDE);
    EXPECT_FALSE(child->IsWindowVisible());
    child->ShowWindow(SW_SHOW);
    EXPECT_TRUE(child->IsWindowVisible());
    child->EnableWindow(false);
    EXPECT_FALSE(child->IsWindowEnabled());
    window.ShowWindow(SW_SHOWMINIMIZED);
    EXPECT_TRUE(window.IsIconic());
    window.ShowWindow(SW_SHOWNORMAL);
    EXPECT_FALSE(window.IsIconic());
}

TEST_F(Windows, AClientContextDrawsNotTwiceToLeaveThePictureAsItWas)
{
    uiframe::testing::Pump();
    QImage before = GrabWindow(window);
    int paints = window.paints;
    // R2_NOT inverts the pixels under the line, so the first pass must change the picture and the
    // second, along the same line, must restore it exactly.
    for (int pass = 0; pass < 2; ++pass) {
        TClientDC dc(window);
        ASSERT_TRUE(dc.isActive());
        gdi::SetROP2(&dc, gdi::R2_NOT);
        gdi::MoveToEx(&dc, 10, 10, nullptr);
        gdi::LineTo(&dc, 150, 100);
        // The context lives until the end of the pass, so its painter is ended by hand before the
        // picture is grabbed within the same pass.
        dc.painter()->end();
        if (pass == 0) {
            uiframe::testing::Pump();
            EXPECT_NE(GrabWindow(window), before);
        }
    }
    uiframe::testing::Pump();
    EXPECT_EQ(GrabWindow(window), before);
    EXPECT_EQ(window.paints, paints) << "drawing with a client context does not repaint";
    window.Invalidate();
    // Paints at once, without a Pump: the count has already risen in the next line.
    window.UpdateWindow();
    EXPECT_GT(window.paints, paints);
}

namespace {

// picture with each line drawn over it inverted, as a client context draws one.
QImage WithInvertedLines(QImage picture, const std::vector<std::pair<TPoint, TPoint>>& lines)
{
    // Shown converts to the same format, so comparing two pictures does not depend on how each was
    // stored. The picture is a copy, so the caller's stays unchanged.
    picture = picture.convertToFormat(QImage::Format_RGB32);
    gdi::PainterDevice dc(&picture);
    gdi::SetROP2(&dc, gdi::R2_NOT);
    for (const auto& [from, to] : lines) {
        gdi::MoveToEx(&dc, from.x, from.y, nullptr);
        gdi::LineTo(&dc, to.x, to.y);
    }
    return picture;
}

// Lets a pending repaint happen first, so the picture is the one a user would see.
QImage Shown(TWindow& window)
{
    uiframe::testing::Pump();
    return GrabWindow(window).convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST_F(Windows, InvertedLinesLieOverThePictureUntilReplacedOrInvalidated)
{
    const QImage plain = Shown(window);
    const std::vector<std::pair<TPoint, TPoint>> band{{{10, 10}, {150, 100}}};
    // Shares only the starting point with band, so a remnant of the old line would show up in the
    // comparison.
    const std::vector<std::pair<TPoint, TPoint>> moved{{{10, 10}, {20, 140}}, {{5, 120}, {190, 120}}};

    // Set on an invalidated window, they do not paint it: the picture is brought up to date when
    // it is shown, with the lines over it.
    window.Invalidate();
    // Read after the invalidation, to show that setting the lines paints nothing by itself and
    // that showing the window then paints once.
    const int paints = window.paints;
    SetInvertedLines(window, band);
    EXPECT_EQ(window.paints, paints);
    EXPECT_EQ(Shown(window), WithInvertedLines(plain, band));
    EXPECT_EQ(window.paints, paints + 1);

    // Replaced, the old lines leave nothing behind; what a client context draws meanwhile lies
    // beneath them, and a client context finds the picture without them.
    SetInvertedLines(window, moved);
    EXPECT_EQ(Shown(window), WithInvertedLines(plain, moved));
    // The diagonal is inverted twice. The passes cancel out only if both find the same picture
    // beneath the lines, so the result has to equal the one before.
    for (int pass = 0; pass < 2; ++pass) {
        TClientDC dc(window);
        gdi::SetROP2(&dc, gdi::R2_NOT);
        gdi::MoveToEx(&dc, 0, 0, nullptr);
        gdi::LineTo(&dc, 199, 149);
    }
    EXPECT_EQ(Shown(window), WithInvertedLines(plain, moved));
    EXPECT_EQ(window.paints, paints + 1) << "the lines never make the window paint again";

    // An empty list takes them away, and so does an invalidation.
    SetInvertedLines(window, {});
    EXPECT_EQ(Shown(window), plain);
    SetInvertedLines(window, band);
    // The lines belong to the picture that was just declared out of date, so the caller has to set
    // them again after an invalidation.
    window.Invalidate();
    EXPECT_EQ(Shown(window), plain);
}

TEST_F(Windows, MarksMadeByItsOwnPaintLeaveNoRepaintBehind)
{
    window.marksWhilePainting = true;
    // A client context opened on an invalidated window has it painted first, so the marks in Paint
    // are made while the context on the next line is being set up.
    window.Invalidate();
    { TClientDC dc(window); }
    uiframe::testing::Pump();
    const int paints = window.paints;
    EXPECT_GT(paints, 0);
    // Each pass gives a leftover mark two chances to cause a paint: when the context is opened and
    // when events are pumped. If Paint's own marks stayed pending, every repaint would ask for
    // another.
    for (int pass = 0; pass < 2; ++pass) {
        TClientDC dc(window);
        uiframe::testing::Pump();
    }
    EXPECT_EQ(window.paints, paints) << "the marks of the paint itself are covered by it";
    // Marks made outside a paint still count, whole or in part.
    const gdi::RECT part{10, 10, 20, 20};
    // The null pointer stands for the whole window.
    const gdi::RECT* marks[] = {&part, nullptr};
    int expected = paints;
    for (const gdi::RECT* mark : marks) {
        gdi::InvalidateRect(&window, mark, false);
        { TClientDC dc(window); }
        // Exactly one more paint for each mark. It happens while the context is opened, as nothing
        // is pumped here, and Paint still makes its own marks during it.
        EXPECT_EQ(window.paints, ++expected);
    }
}

TEST_F(Windows, CursorsStandardAndThoseOfTheProgram)
{
    // Without a module the id means one of the standard cursors; with one it is looked up among
    // the cursors registered there.
    EXPECT_TRUE(window.SetCursor(nullptr, IDC_CROSS));
    EXPECT_EQ(window.GetWidget()->cursor().shape(), Qt::CrossCursor);
    EXPECT_FALSE(window.SetCursor(&app(), 4711)) << "no such cursor";
    QImage arrow(16, 16, QImage::Format_ARGB32);
    arrow.fill(Qt::black);
    // Registers the picture together with its hot spot, after which the id that failed above is
    // found.
    app().SetCursor(4711, arrow, {3, 4});
    EXPECT_TRUE(window.SetCursor(&app(), 4711));
    EXPECT_EQ(window.GetWidget()->cursor().hotSpot(), QPoint(3, 4));
    // A cursor set again shows the same picture; one whose image was replaced shows the new one.
    EXPECT_TRUE(window.SetCursor(&app(), 4711));
    EXPECT_EQ(window.GetWidget()->cursor().hotSpot(), QPoint(3, 4));
    EXPECT_EQ(window.GetWidget()->cursor().pixmap().toImage().pixelColor(8, 8), QColor(Qt::black));
    QImage white(16, 16, QImage::Format_ARGB32);
    white.fill(Qt::white);
    // Replaces the picture under an id already in use. The checks below would fail if a cursor
    // built from the black one were handed out again.
    app().SetCursor(4711, white, {5, 6});
    EXPECT_TRUE(window.SetCursor(&app(), 4711));
    EXPECT_EQ(window.GetWidget()->cursor().hotSpot(), QPoint(5, 6));
    EXPECT_EQ(window.GetWidget()->cursor().pixmap().toImage().pixelColor(8, 8), QColor(Qt::white));
    // The old cursor is returned so that the caller can put it back with RestoreAppCursor.
    int previous = SetAppCursor(nullptr, IDC_WAIT);
    EXPECT_EQ(previous, IDC_ARROW);
    EXPECT_EQ(CurrentAppCursor(), IDC_WAIT);
    // Asserted, because the next line reads through the pointer.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    RestoreAppCursor(previous);
    // Going back to the arrow removes Qt's override altogether, so windows show their own cursors
    // again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(CurrentAppCursor(), IDC_ARROW);
    // Empties the log first, so that only the beep below is in it.
    ClearBeepLog();
    MessageBeep(0x30);
    EXPECT_EQ(BeepLog(), (std::vector<unsigned>{0x30}));
}

TEST_F(Windows, TheStringTableFillsFixedBuffers)
{
    app().SetString(25611, "Transaction nesting error");
    char buffer[200];
    // The result is the number of characters without the terminating null, 25 for this text.
    EXPECT_EQ(app().LoadString(25611, buffer, sizeof buffer), 25);
    EXPECT_STREQ(buffer, "Transaction nesting error");
    app().SetString(1, std::string(300, 'x'));
    // 300 characters do not fit into 200 bytes: 199 are copied and the last byte holds the null.
    EXPECT_EQ(app().LoadString(1, buffer, sizeof buffer), 199);
    EXPECT_EQ(std::strlen(buffer), 199u);
    // An unknown id gives 0 and also empties the buffer, which still held the text of the call
    // before.
    EXPECT_EQ(app().LoadString(424242, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    // This text was not set by the test: the framework brings its own strings for such ids.
    EXPECT_EQ(app().LoadString(IDS_VALINVALIDCHAR), "Invalid character in input");
    std::string dir = GetProgramDirectory();
    ASSERT_FALSE(dir.empty());
    // The closing slash lets callers append a file name directly, as the next line does.
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(dir + "uiframe_tests"));
}

TEST_F(Windows, FileDialogsCompleteAndCheckTheNameAsTheirFlagsSay)
{
    TempDir dir;
    std::string existing = (dir.path() / "run.dat").string();
    { std::ofstream(existing) << "x"; }
    // Each row gives the name typed and the boxes expected. An existing file opens, while a
    // missing one is reported and cancels. "new" gets the default extension and becomes new.dat.
    // An existing file is saved over only after Yes. other.txt keeps its own extension, which the
    // flag then reports, and a missing folder cancels.
    struct Case {
        bool save;
        unsigned long flags;
        std::string answer;
        std::vector<int> boxes; // answers of the boxes the check asks
        int result;
        std::string name;
        bool extensionDiffers;
    } cases[] = {
        {false, OFN_FILEMUSTEXIST, existing, {}, IDOK, existing, false},
        {false, OFN_FILEMUSTEXIST, (dir.path() / "none.dat").string(), {IDOK}, IDCANCEL, "", false},
        {true, OFN_OVERWRITEPROMPT, (dir.path() / "new").string(), {}, IDOK, (dir.path() / "new.dat").string(), false},
        {true, OFN_OVERWRITEPROMPT, existing, {IDNO}, IDCANCEL, "", false},
        {true, OFN_OVERWRITEPROMPT, existing, {IDYES}, IDOK, existing, false},
        {true, 0, (dir.path() / "other.txt").string(), {}, IDOK, (dir.path() / "other.txt").string(), true},
        {true, OFN_PATHMUSTEXIST, (dir.path() / "no" / "x.dat").string(), {IDOK}, IDCANCEL, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Made anew for each row, because the dialog writes the chosen name and the changed flags
        // back into it. The filter lists pairs of description and pattern, separated by bars.
        TOpenSaveDialog::TData data(c.flags, "Data files|*.dat|All|*.*|", dir.path().string(), "dat");
        // The last value is the state in which the user leaves the extra check box.
        script().AnswerFileDialogs({{IDOK, c.answer, true}});
        script().AnswerMessageBoxes(c.boxes);
        // The script keeps the boxes of all rows, so the count before is subtracted to get those
        // of this row.
        size_t boxes = script().MessageBoxes().size();
        int result;
        bool check = false;
        if (c.save) {
            TFileSaveDialog dialog(nullptr, data);
            dialog.AddCheckBox(1039, "Convert", false);
            result = dialog.Execute();
            // Read after Execute, when the dialog has taken over the user's choice.
            check = dialog.CheckBoxState();
        } else {
            TFileOpenDialog dialog(nullptr, data);
            result = dialog.Execute();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(script().MessageBoxes().size() - boxes, c.boxes.size());
        if (result == IDOK) {
            EXPECT_EQ(data.FileName, c.name);
            EXPECT_EQ((data.Flags & OFN_EXTENSIONDIFFERENT) != 0, c.extensionDiffers);
            if (c.save) {
                EXPECT_TRUE(check) << "the extra check box's state comes back";
            }
        }
    }
}

TEST_F(Windows, DirectoryChoosersAcceptOnlyWhatTheyPromise)
{
    TempDir dir;
    std::string path;
    // One answer for each of the three calls below: a directory that exists, one that does not,
    // and an empty text for a cancelled dialog. Only the second brings up a message box, hence the
    // single answer after it.
    script().AnswerDirectories({dir.path().string(), (dir.path() / "missing").string(), ""});
    script().AnswerMessageBoxes({IDOK});
    EXPECT_TRUE(ChooseExistingDirectory(nullptr, "Open Run", path));
    EXPECT_EQ(path, dir.path().string());
    EXPECT_FALSE(ChooseExistingDirectory(nullptr, "Open Run", path));
    EXPECT_FALSE(ChooseExistingDirectory(nullptr, "Open Run", path)) << "cancelled";
    // The two failed calls left the path of the first one alone.
    EXPECT_EQ(path, dir.path().string());

    // Here the rule is reversed: a path that does not exist is accepted, and an existing directory
    // is refused with a message box.
    script().AnswerDirectories({(dir.path() / "newrun").string(), dir.path().string()});
    script().AnswerMessageBoxes({IDOK});
    EXPECT_TRUE(ChooseNewDirectory(nullptr, "New Run", path));
    EXPECT_EQ(path, (dir.path() / "newrun").string());
    EXPECT_FALSE(std::filesystem::exists(path)) << "choosing makes nothing";
    EXPECT_FALSE(ChooseNewDirectory(nullptr, "New Run", path)) << "exists already";
}

TEST_F(Windows, ClipboardTextAndHelpRequests)
{
    EXPECT_TRUE(TClipboard::SetText("12.5\t13.0"));
    EXPECT_EQ(TClipboard::GetText(), "12.5\t13.0");
    EXPECT_TRUE(TClipboard::HasText());

    EXPECT_TRUE(window.WinHelp("rkv.hlp", HELP_CONTEXT, 26800));
    // The free function takes the owner as its first argument, which may be null; the request is
    // recorded next to the window's own.
    EXPECT_TRUE(WinHelp(nullptr, "kvra.hlp", HELP_QUIT, 0));
    ASSERT_EQ(script().HelpRequests().size(), 2u);
    EXPECT_EQ(script().HelpRequests()[0].owner, &window);
    EXPECT_EQ(script().HelpRequests()[0].data, 26800u);
    EXPECT_EQ(script().HelpRequests()[1].command, HELP_QUIT);
    std::string dir = GetProgramDirectory();
    // The page is found by the help file's name without its extension and by the context number.
    EXPECT_EQ(HelpPagePath("rkv.hlp", HELP_CONTEXT, 998), dir + "help/rkv/998.html");
    // Only the last part of the name counts, with either kind of slash as separator, so the page
    // stays below the program's help directory wherever the name points.
    EXPECT_EQ(HelpPagePath("C:\\x\\..\\..\\rkv.hlp", HELP_CONTENTS, 0), dir + "help/rkv/index.html");
    EXPECT_EQ(HelpPagePath("../../etc/passwd", HELP_CONTENTS, 0), dir + "help/passwd/index.html");
    // Closing help shows no page, so there is no path for it.
    EXPECT_EQ(HelpPagePath("rkv.hlp", HELP_QUIT, 0), "");
}

TEST_F(Windows, CaptureTopmostAndCentredOnTheDesktop)
{
    window.SetCapture();
    EXPECT_TRUE(window.HasCapture());
    window.ReleaseCapture();
    EXPECT_FALSE(window.HasCapture());

    window.SetTopmost(true);
    EXPECT_TRUE(window.GetWidget()->windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt hides a window when its flags are changed, so SetTopmost has to show it again.
    EXPECT_TRUE(window.IsWindowVisible()) << "still shown after the flag changed";
    window.CenterOnDesktop();
    // The area without panels and task bars, which is the one the window is centred in.
    QRect area = window.GetWidget()->screen()->availableGeometry();
    TRect r = window.GetWindowRect();
    // Halving whole numbers rounds on both sides, so two pixels of difference are allowed.
    EXPECT_NEAR((r.left + r.right) / 2, area.center().x(), 2);
    EXPECT_NEAR((r.top + r.bottom) / 2, area.center().y(), 2);
    window.BringWindowToTop();
    window.SetCaption("Caption");
    EXPECT_EQ(window.GetWidget()->windowTitle().toStdString(), "Caption");
}
