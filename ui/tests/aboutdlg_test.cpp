// The about box: the splash on the virtual clock and under a click, the modal box's versions and
// its hidden click sequence.
#include <ui/aboutdlg.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <functional>

#include "barstest.h"

using namespace uiframe;

namespace {

// A right-button double-click as the platform delivers it: press, release, double-click, release.
void RightDoubleClick(TWindow& window, TPoint point) {
    // The first click is sent in full, so the box handles a plain right press before the
    // double-click arrives; the click sequence tests depend on this order.
    uiframe::testing::MouseDown(window, point, 2);
    uiframe::testing::MouseUp(window, point, 2);
    QWidget* widget = window.GetWidget();
    const QPointF local(point.x, point.y);
    // Qt reports the second press of a double-click as MouseButtonDblClick in place of a press, so
    // the event is built by hand here.
    QMouseEvent event(QEvent::MouseButtonDblClick, local, widget->mapToGlobal(local), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    // sendEvent delivers at once, so the double-click has been handled before the release below.
    QApplication::sendEvent(widget, &event);
    uiframe::testing::MouseUp(window, point, 2);
}

void RightClick(TWindow& window, TPoint point) {
    uiframe::testing::MouseDown(window, point, 2);
    uiframe::testing::MouseUp(window, point, 2);
}

void LeftClick(TWindow& window, TPoint point) {
    uiframe::testing::MouseDown(window, point, 1);
    uiframe::testing::MouseUp(window, point, 1);
}

class About : public BarsTest {};

TEST_F(About, TheSplashShowsFiveSecondsOnTheVirtualClock) {
    AboutDialog splash(nullptr, true);
    ASSERT_TRUE(splash.Create());
    uiframe::testing::Pump();
    QWidget* widget = splash.GetWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(splash.ChildWithId(IDOK)->IsWindowVisible()) << "no OK on the splash";
    EXPECT_TRUE(splash.HasCapture()) << "a click anywhere reaches the box";
    EXPECT_EQ(splash.VersionText(), "Version 2.0.6, May 2002");
    EXPECT_EQ(splash.AcousticsVersionText(), "2.6");
    // The full screen geometry is used, not the available area, so a taskbar does not shift the
    // expected centre.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const TRect box = splash.GetWindowRect();
    // Integer division has to round as the dialog does: a box 401 wide on a screen of 1024 is
    // expected at 623 / 2 = 311.
    EXPECT_EQ(box.left, (screen.width() - box.Width()) / 2);
    EXPECT_EQ(box.top, (screen.height() - box.Height()) / 2);
    Shot(splash, "about_splash");

    // The two steps pin the limit from both sides: still open at 4,999 ms, gone at 5,000.
    uiframe::testing::AdvanceTimers(4999);
    EXPECT_TRUE(splash.IsWindow());
    uiframe::testing::AdvanceTimers(1);
    EXPECT_FALSE(splash.IsWindow()) << "closed at 5,000 ms";
    EXPECT_FALSE(splash.HasCapture());
    // Runs the clock well past the close to show that no timer left behind disturbs the closed
    // splash.
    uiframe::testing::AdvanceTimers(20000);
    EXPECT_FALSE(splash.IsWindow());
}

TEST_F(About, AnyPressEndsTheSplashEarly) {
    // Button 1 is the left one and 2 the right one, as in the click helpers above.
    for (int button : {1, 2}) {
        SCOPED_TRACE(button);
        AboutDialog splash(nullptr, true);
        splash.Create();
        uiframe::testing::AdvanceTimers(1000);
        // Only the press is sent: the splash must close on it without waiting for a release.
        uiframe::testing::MouseDown(splash, TPoint(5, 5), button);
        EXPECT_FALSE(splash.IsWindow());
        // Takes the clock to 6,000 ms, past the normal end, while the splash object still exists,
        // so a timer that outlived the window would fire here.
        uiframe::testing::AdvanceTimers(5000);
    }
}

TEST_F(About, TheModalBoxShowsTheVersionsWithOk) {
    AboutDialog about(nullptr, false);
    // The action has to be queued before Execute, which returns only when the box has closed.
    script->OnNextModal([&](TWindow*) {
        EXPECT_TRUE(about.ChildWithId(IDOK)->IsWindowVisible());
        EXPECT_EQ(about.VersionText(), "Version 2.0.6, May 2002");
        EXPECT_EQ(about.AcousticsVersionText(), "2.6");
        EXPECT_FALSE(about.HasCapture());
        Shot(about, "about_box");
        // Twice the splash's five seconds, so a timer started by mistake would have closed the
        // box.
        uiframe::testing::AdvanceTimers(10000);
        EXPECT_TRUE(about.GetWidget()->isVisible()) << "no timer in the modal box";
        uiframe::testing::ClickId(about, IDOK);
    });
    EXPECT_EQ(about.Execute(), IDOK);
}

TEST_F(About, TheClickSequenceRevealsTheBuildVersion) {
    enum Event { LeftDouble, RightDouble, Right, Left };
    struct Case {
        const char* name;
        std::vector<Event> events;
        // The click state expected after the last event. It is -1 both when the sequence was
        // completed and when it was locked, so revealed is needed to tell the two apart.
        int state;
        bool revealed;
    };
    // State 0 is the start and 3 means that one click is left. Single clicks out of turn may be
    // ignored, but a double-click out of turn locks the box: the correct sequence that follows it
    // no longer reveals anything.
    const Case cases[] = {
        {"the sequence", {LeftDouble, RightDouble, Right, Left}, -1, true},
        {"stopped before the last click", {LeftDouble, RightDouble, Right}, 3, false},
        {"right double-click first locks", {RightDouble, LeftDouble, RightDouble, Right, Left}, -1, false},
        {"a second left double-click locks", {LeftDouble, LeftDouble, RightDouble, Right, Left}, -1, false},
        {"plain clicks change nothing", {Left, Right, Left}, 0, false},
        {"a left click out of turn is ignored", {LeftDouble, Left, RightDouble, Right, Left}, -1, true},
        {"a second right double-click locks", {LeftDouble, RightDouble, RightDouble, Right, Left}, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AboutDialog about(nullptr, false);
        // Capturing c and about by reference works because the action runs inside Execute, within
        // the same pass of the loop.
        script->OnNextModal([&](TWindow*) {
            const TPoint at(20, 20);
            for (Event event : c.events) {
                switch (event) {
                case LeftDouble: uiframe::testing::DoubleClick(about, at); break;
                case RightDouble: RightDoubleClick(about, at); break;
                case Right: RightClick(about, at); break;
                case Left: LeftClick(about, at); break;
                }
            }
            EXPECT_EQ(about.ClickState(), c.state);
            EXPECT_EQ(about.VersionText(), c.revealed ? "Version 2.0, October 2001, [2.0.1031.x]"
                                                      : "Version 2.0.6, May 2002");
            if (c.revealed) Shot(about, "about_box_build_version");
            // Closes the box in every case, also after a failed expectation, so that Execute
            // returns.
            uiframe::testing::ClickId(about, IDOK);
        });
        EXPECT_EQ(about.Execute(), IDOK);
    }
}

TEST_F(About, OpeningTheBoxAgainStartsTheSequenceOver) {
    // The first round leaves its box locked at -1. The second must start at 0 again, which would
    // fail if the state were kept outside the dialog object.
    for (int round = 0; round < 2; ++round) {
        AboutDialog about(nullptr, false);
        script->OnNextModal([&](TWindow*) {
            EXPECT_EQ(about.ClickState(), 0);
            RightDoubleClick(about, TPoint(10, 10));
            EXPECT_EQ(about.ClickState(), -1);
            uiframe::testing::ClickId(about, IDOK);
        });
        about.Execute();
    }
}

}  // namespace
