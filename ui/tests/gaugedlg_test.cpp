// The windowed progress dialog: what it shows, Step's pumping, OK and Cancel, and timer 2 of the
// polling dialog on the virtual clock.
#include <ui/gaugedlg.h>

#include <QCoreApplication>
#include <QProgressBar>
#include <QTimer>

#include "barstest.h"

using namespace uiframe;

namespace {

// Fixture for the progress dialog in a real window. SetUp installs ui through a scoped object, so
// a dialog created in a test opens a window that ui.LastWindow() reaches, and makes an owner
// window for it. The tests call the dialog's methods, then read the window's controls; queued
// actions and the virtual clock stand in for the user and for time.
class GaugeWindow : public BarsTest {
protected:
    void SetUp() override {
        BarsTest::SetUp();
        installed = std::make_unique<FScopedGaugeUi>(ui);
        owner = std::make_unique<TWindow>(nullptr, "Owner");
        owner->Attr.W = 400;
        owner->Attr.H = 300;
        owner->Create();
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp: the owner window first, then the installed
        // gauge, and the base fixture that both were built on last.
        owner.reset();
        installed.reset();
        BarsTest::TearDown();
    }
    // Runs action at the next turn of the event loop: only a pump gets it there.
    static void Queue(std::function<void()> action) {
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(action));
    }
    int GaugePosition() {
        // LastWindow() must not be null here, so this is for use after Create and before the
        // window closes. The -1 for a widget of another kind lies outside the ranges the tests use
        // and cannot pass for a position.
        auto* bar = qobject_cast<QProgressBar*>(ui.LastWindow()->Gauge().GetWidget());
        return bar != nullptr ? bar->value() : -1;
    }

    // Declared before installed, which is built from it: members are destroyed in reverse order,
    // so ui outlives the scoped object.
    FWindowGaugeUi ui;
    std::unique_ptr<FScopedGaugeUi> installed;
    std::unique_ptr<TWindow> owner;
};

// A condition that completes at its n-th check.
class CountingCondition : public FTimerCondition {
public:
    explicit CountingCondition(int completeAt) : completeAt(completeAt) {}
    // Counts the call before comparing, so completeAt 3 answers false, false, true, and goes on
    // answering true after that.
    bool IsDone() override { return ++checks >= completeAt; }
    int checks = 0;
    int completeAt;
};

TEST_F(GaugeWindow, ShowsTheTemplateWithCaptionLinesAndButtons) {
    FGaugeDialog dialog(AsFWindow(owner.get()), 0, 100, "Line of Sight");
    dialog.Create();
    FGaugeWindow* window = ui.LastWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetResId(), kGaugeDialogResource);
    EXPECT_EQ(window->GetWidget()->windowTitle().toStdString(), "Line of Sight");
    EXPECT_EQ(window->Line1().GetText(), "") << "both lines empty after set-up";
    EXPECT_EQ(window->Line2().GetText(), "");

    dialog.SetLine1("Calculating LOS points");
    dialog.SetLine2("Receiver 12 of 40");
    dialog.EnableOk(false);
    dialog.EnableCancel(true);
    dialog.SetValue(30);
    EXPECT_EQ(window->Line1().GetText(), "Calculating LOS points");
    EXPECT_EQ(window->Line2().GetText(), "Receiver 12 of 40");
    EXPECT_FALSE(window->OkButton().IsWindowEnabled());
    EXPECT_TRUE(window->CancelButton().IsWindowEnabled());
    EXPECT_EQ(GaugePosition(), 30);
    const QImage shot = Shot(*window, "gauge_dialog");
    EXPECT_GT(shot.width(), 250);
}

TEST_F(GaugeWindow, ResourceLinesShowFortyNineCharactersAndPlainLinesShowAll) {
    // Longer than the 49 characters a resource line shows, so the cut is visible. Number 9002 is
    // left out of the table on purpose, for the missing text.
    const std::string sixty(60, 'x');
    FStringTable texts;
    texts.Set(9001, sixty);
    FGaugeDialog dialog(AsFWindow(owner.get()), 0, 100, "Re-numbering Points", kGaugeDialogResource,
                        &texts);
    dialog.Create();
    dialog.SetLine1Resource(9001);
    EXPECT_EQ(ui.LastWindow()->Line1().GetText(), sixty.substr(0, 49));
    dialog.SetLine1(sixty);
    EXPECT_EQ(ui.LastWindow()->Line1().GetText(), sixty);
    dialog.SetLine2Resource(9002);
    EXPECT_EQ(ui.LastWindow()->Line2().GetText(), "") << "a missing text gives an empty line";
}

TEST_F(GaugeWindow, StepPumpsOnlyOnMultiplesOfEvery) {
    FGaugeDialog dialog(AsFWindow(owner.get()), 0, 100, "Contour Calculation");
    dialog.Create();
    bool delivered = false;
    // The flag works as a probe: it turns true only if something runs the event loop, which shows
    // whether a Step pumped.
    Queue([&] { delivered = true; });
    EXPECT_EQ(dialog.Step(7, 5, false), 0);
    EXPECT_FALSE(delivered) << "7 is no multiple of 5: nothing pumped";
    EXPECT_EQ(GaugePosition(), 7);
    EXPECT_EQ(dialog.Step(10, 5, false), 0);
    EXPECT_TRUE(delivered) << "10 is: the waiting messages were handled";

    int pumped = 0;
    // One action is queued before each Step, so the total of 4 needs every one of the four calls
    // to pump.
    for (int i = 11; i <= 14; ++i) {
        Queue([&] { ++pumped; });
        EXPECT_EQ(dialog.Step(i, 1, false), 0);
    }
    EXPECT_EQ(pumped, 4) << "every 1 pumps at every call";
}

TEST_F(GaugeWindow, StepGaugeAdvancesOneStepWithoutPumping) {
    FGaugeDialog dialog(AsFWindow(owner.get()), 0, 100, "Printing");
    dialog.Create();
    bool delivered = false;
    Queue([&] { delivered = true; });
    EXPECT_EQ(dialog.Step(20, 5, true), 0);
    EXPECT_FALSE(delivered);
    EXPECT_EQ(GaugePosition(), 20 + kGaugeStepSize);
    // 95 plus one gauge step is cut at the dialog's upper limit of 100.
    EXPECT_EQ(dialog.Step(95, 5, true), 0);
    EXPECT_EQ(GaugePosition(), 100) << "never past the upper end";
    EXPECT_EQ(dialog.Step(33, 5, true), 0);
    EXPECT_EQ(GaugePosition(), 33) << "off the multiple: only the position";
    Queue([&] {});
    // The action queued at the start is still waiting, since none of these steps pumped, and it
    // refers to the local delivered. It has to run here, before that variable goes out of scope.
    uiframe::testing::Pump();
}

// Every new position reaches the screen within its Step: painted at once on a turn that lets no
// input through, and by the pump on one that does (not left for a later pump).
TEST_F(GaugeWindow, EveryStepPaintsTheBarsNewPosition) {
    FGaugeDialog dialog(AsFWindow(owner.get()), 0, 100, "Contour Calculation");
    dialog.Create();
    // Handles the paints of the opening window first, so that they are not counted for the first
    // turn.
    uiframe::testing::Pump();
    auto* bar = qobject_cast<QProgressBar*>(ui.LastWindow()->Gauge().GetWidget());
    ASSERT_NE(bar, nullptr);
    struct PaintCounter : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            // Returning false passes the event on, so the bar still paints itself while being
            // counted.
            return false;
        }
        int paints = 0;
    } counter;
    bar->installEventFilter(&counter);
    struct Turn {
        int value;
        int every;
        bool stepGauge;
        int shown;
    } turns[] = {{7, 5, false, 7}, {10, 5, false, 10}, {20, 5, true, 20 + kGaugeStepSize}, {41, 1, false, 41}};
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.value);
        // Taken anew for each turn, so a paint from an earlier turn cannot satisfy the check.
        const int before = counter.paints;
        dialog.Step(turn.value, turn.every, turn.stepGauge);
        EXPECT_EQ(GaugePosition(), turn.shown);
        EXPECT_GT(counter.paints, before);
        // The bar must not be left with its updates switched off after a Step, or later positions
        // would stay invisible.
        EXPECT_TRUE(bar->updatesEnabled());
    }
    // counter is declared after dialog and so is destroyed before it; the filter is taken off
    // while both still exist.
    bar->removeEventFilter(&counter);
}

TEST_F(GaugeWindow, CancelPressedWhileTheLoopPumpsEndsTheLoop) {
    FGaugeDialog dialog(AsFWindow(owner.get()), 0, 100, "Importing");
    dialog.Create();
    dialog.EnableOk(false);
    FGaugeWindow* window = ui.LastWindow();
    ASSERT_NE(window, nullptr);
    int steps = 0;
    int result = 0;
    for (int i = 0; i < 100 && result != kGaugeCancelled; ++i) {
        // Queued just before the step with i = 3, the fourth, whose pump delivers the click. The
        // limit of 100 ends the loop if the cancel never arrives.
        if (i == 3) Queue([window] { uiframe::testing::Click(window->CancelButton()); });
        result = dialog.Step(i, 1, false);
        ++steps;
    }
    EXPECT_EQ(result, kGaugeCancelled);
    EXPECT_EQ(steps, 4) << "the click came with the pump of the fourth step";
    EXPECT_EQ(dialog.GetEndCode(), kGaugeCancelled);
    EXPECT_EQ(dialog.Step(5, 1, false), kGaugeCancelled) << "every later pumping step answers 2";
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_EQ(ui.LastWindow(), nullptr) << "the window closed";
}

TEST_F(GaugeWindow, OkEndsWithOneAndAGreyedButtonDoesNothing) {
    FGaugeDialog dialog(AsFWindow(owner.get()), 0, 10, "Input Check");
    dialog.Create();
    FGaugeWindow* window = ui.LastWindow();
    dialog.EnableCancel(false);
    // Calls the handler directly, since a click on a disabled button would not reach it. The
    // handler itself must therefore respect the greyed state.
    window->CmCancel();
    EXPECT_EQ(dialog.Step(1, 1, false), kGaugeRunning) << "Cancel is greyed";
    Queue([window] { uiframe::testing::Click(window->OkButton()); });
    EXPECT_EQ(dialog.Step(2, 1, false), kGaugeOk);
}

TEST_F(GaugeWindow, DestroyingTheDialogObjectClosesTheWindow) {
    auto dialog = std::make_unique<FGaugeDialog>(AsFWindow(owner.get()), 0, 10, "Purging");
    dialog->Create();
    // A QPointer turns null when its widget is deleted, so it can be asked after the dialog is
    // gone. The pump below gives a deferred deletion its turn.
    QPointer<QWidget> widget = ui.LastWindow()->GetWidget();
    ASSERT_TRUE(widget);
    dialog.reset();
    uiframe::testing::Pump();
    EXPECT_FALSE(widget) << "the window went with the dialog object";
}

TEST_F(GaugeWindow, PollingChecksTheConditionEveryTwoSecondsOnTheVirtualClock) {
    FTimerGaugeDialog dialog(AsFWindow(owner.get()), 0, 10, "Contour Calculation");
    dialog.Create();
    CountingCondition condition(3);
    dialog.SetCondition(&condition);
    dialog.StartPolling();
    EXPECT_TRUE(dialog.IsPolling());
    // 1,999 ms and then 1 more put the first check exactly at 2,000 ms, neither earlier nor later.
    uiframe::testing::AdvanceTimers(1999);
    EXPECT_EQ(condition.checks, 0);
    uiframe::testing::AdvanceTimers(1);
    EXPECT_EQ(condition.checks, 1) << "timer 2 after 2,000 ms";
    uiframe::testing::AdvanceTimers(2000);
    EXPECT_EQ(condition.checks, 2);
    EXPECT_TRUE(dialog.IsPolling());
    uiframe::testing::AdvanceTimers(2000);
    EXPECT_EQ(condition.checks, 3);
    EXPECT_TRUE(dialog.IsFinished());
    EXPECT_FALSE(dialog.IsPolling());
    uiframe::testing::AdvanceTimers(10000);
    EXPECT_EQ(condition.checks, 3) << "the timer was killed at completion";
    // Completion ends the polling but not the dialog: no button was pressed, so Step still answers
    // that it is running.
    EXPECT_EQ(dialog.Step(0, 10, false), kGaugeRunning);
}

TEST_F(GaugeWindow, CancelWhilePollingStopsTheTimerUnfinished) {
    FTimerGaugeDialog dialog(AsFWindow(owner.get()), 0, 10, "Contour Calculation");
    dialog.Create();
    CountingCondition never(1 << 30);
    dialog.SetCondition(&never);
    dialog.StartPolling();
    FGaugeWindow* window = ui.LastWindow();
    // The callers' loop: wait, then Step(0, 10, false), until polling ends.
    int rounds = 0;
    while (dialog.IsPolling() && rounds < 10) {
        uiframe::testing::AdvanceTimers(kGaugeTimerMilliseconds);
        // The timer has already fired for this round, so the fourth check is made before the click
        // arrives. Step pumps in each round, because 0 is a multiple of 10, and in the fourth it
        // delivers the cancel.
        if (++rounds == 4) Queue([window] { uiframe::testing::Click(window->CancelButton()); });
        dialog.Step(0, 10, false);
    }
    EXPECT_EQ(rounds, 4);
    EXPECT_EQ(never.checks, 4);
    EXPECT_FALSE(dialog.IsPolling());
    EXPECT_FALSE(dialog.IsFinished());
    EXPECT_EQ(dialog.GetEndCode(), kGaugeCancelled);
    // Three more intervals pass without a check, which shows that cancelling stopped the timer and
    // did not merely mark the dialog as ended.
    uiframe::testing::AdvanceTimers(6000);
    EXPECT_EQ(never.checks, 4);
}

TEST_F(GaugeWindow, ATimerBeforeAConditionDoesNothing) {
    FTimerGaugeDialog dialog(AsFWindow(owner.get()), 0, 10, "Contour Calculation");
    dialog.Create();
    dialog.StartPolling();
    // Two intervals go by with no condition set: the timer finds nothing to ask, so polling goes
    // on and the dialog does not count as finished.
    uiframe::testing::AdvanceTimers(4000);
    EXPECT_TRUE(dialog.IsPolling());
    EXPECT_FALSE(dialog.IsFinished());
}

}  // namespace
