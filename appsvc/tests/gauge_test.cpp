// Progress dialogs: Step, the resource lines, the buttons, the timer polling, and the console and
// scripted user interfaces.
#include <appsvc/gauge.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

class GaugeTest : public ::testing::Test {
protected:
    FScriptedGaugeUi ui;
    // Declared after the interface it installs, so it is destroyed first and no gauge is left
    // pointing at a dead interface.
    FScopedGaugeUi scope{ui};
};

TEST_F(GaugeTest, StepPumpsOnlyOnMultiplesOfEvery) {
    FGaugeDialog gauge(nullptr, 0, 100, "Line of Sight");
    gauge.Create();
    const auto& record = *ui.Records().at(0);
    // Zero as the interval pumps at any value, as the step at 13 shows. A value of -5 is a
    // multiple of 5 and pumps too, although the gauge itself stays at 0.
    struct Case {
        int value;
        int every;
        int pumpsAfter;
    } cases[] = {{7, 5, 0}, {10, 5, 1}, {11, 1, 2}, {12, 1, 3}, {13, 0, 4}, {-5, 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " every " + std::to_string(c.every));
        EXPECT_EQ(gauge.Step(c.value, c.every, false), kGaugeRunning);
        EXPECT_EQ(record.pumps, c.pumpsAfter);
    }
    EXPECT_EQ(gauge.Value(), 0);  // -5 kept within the range
}

TEST_F(GaugeTest, SteppingTheGaugeNeverPumps) {
    // A press waits at the first pump. If stepping the gauge pumped even once, the end code would
    // no longer be the running one.
    ui.PressAtPump(1);
    FGaugeDialog gauge(nullptr, 0, 100, "Purging DXF");
    gauge.Create();
    EXPECT_EQ(gauge.Step(20, 5, true), 0);
    EXPECT_EQ(gauge.Value(), 20 + kGaugeStepSize);
    EXPECT_EQ(gauge.Step(21, 5, true), 0);  // not a multiple: just set
    EXPECT_EQ(gauge.Value(), 21);
    EXPECT_EQ(gauge.Step(95, 5, true), 0);
    EXPECT_EQ(gauge.Value(), 100);  // at most the upper end
    EXPECT_EQ(ui.Records()[0]->pumps, 0);
    EXPECT_EQ(gauge.GetEndCode(), kGaugeRunning);
}

TEST_F(GaugeTest, CancelAtAChosenStepEndsTheLoopAndStays) {
    ui.PressAtValue(30);
    FGaugeDialog gauge(nullptr, 0, 100, "Calculate Sound");
    gauge.Create();
    int reached = -1;
    for (int i = 0; i <= 100; ++i) {
        // Both 10 and 20 pump before this without a press, so the loop has to stop at exactly 30.
        if (gauge.Step(i, 10, false) == kGaugeCancelled) {
            reached = i;
            break;
        }
    }
    EXPECT_EQ(reached, 30);
    EXPECT_EQ(gauge.GetEndCode(), kGaugeCancelled);
    EXPECT_FALSE(gauge.IsOpen());
    EXPECT_EQ(gauge.Step(40, 10, false), kGaugeCancelled);  // every later pump: still 2
    EXPECT_TRUE(ui.Records()[0]->closed);
    EXPECT_EQ(ui.Records()[0]->endCode, kGaugeCancelled);
}

TEST_F(GaugeTest, OkEndsWithCodeOne) {
    // The press comes at the second pump, so the first Step still reports a running dialog.
    ui.PressAtPump(2, kGaugeOk);
    FGaugeDialog gauge(nullptr, 0, 10, "Re-numbering Points");
    gauge.Create();
    EXPECT_EQ(gauge.Step(1, 1, false), kGaugeRunning);
    EXPECT_EQ(gauge.Step(2, 1, false), kGaugeOk);
    gauge.CmCancel();  // a later button changes the code, never back to 0
    EXPECT_EQ(gauge.GetEndCode(), kGaugeCancelled);
}

TEST_F(GaugeTest, ResourceLinesShowAtMost49Characters) {
    FStringTable table;
    const std::string sixty(60, 'x');
    table.Set(500, sixty);
    FGaugeDialog gauge(nullptr, 0, 100, "Contour Calculation", kGaugeDialogResource, &table);
    gauge.Create();
    // The cut to 49 applies to texts from the table; the same 60 characters set directly stay
    // whole.
    gauge.SetLine1Resource(500);
    EXPECT_EQ(gauge.Line1(), std::string(49, 'x'));
    gauge.SetLine1(sixty);
    EXPECT_EQ(gauge.Line1(), sixty);
    gauge.SetLine2Resource(501);  // missing: an empty line
    EXPECT_EQ(gauge.Line2(), "");
    gauge.SetLine2("second");
    gauge.ClearLine2();
    EXPECT_EQ(gauge.Line2(), "");
    const auto& record = *ui.Records()[0];
    // Empty texts leave no trace in the record: neither the missing resource nor the cleared line
    // appears beside "second".
    EXPECT_EQ(record.lines1, (std::vector<std::string>{std::string(49, 'x'), sixty}));
    EXPECT_EQ(record.lines2, (std::vector<std::string>{"second"}));
}

TEST_F(GaugeTest, ProgramTextsAreTheDefaultModule) {
    FGaugeDialog gauge(nullptr, 0, 100, "Calculate Sound");
    gauge.Create();
    // No table was passed to this gauge, so the text comes from the program's own strings.
    gauge.SetLine1Resource(26003);
    EXPECT_EQ(gauge.Line1(), "calculating at receivers...");
}

TEST_F(GaugeTest, CreateResetsTheDialog) {
    FGaugeDialog gauge(nullptr, 5, 50, "Caption");
    gauge.SetLine1("early");
    // Set before Create to show what survives it: the range stays, the early line is lost, and the
    // value goes to the lower end, 10.
    gauge.SetRange(10, 20);
    gauge.Create();
    EXPECT_TRUE(gauge.IsOpen());
    EXPECT_EQ(gauge.Line1(), "");
    EXPECT_EQ(gauge.RangeMin(), 10);
    EXPECT_EQ(gauge.RangeMax(), 20);
    EXPECT_EQ(gauge.Value(), 10);
    gauge.EnableOk(false);
    gauge.EnableCancel(true);
    EXPECT_FALSE(gauge.OkEnabled());
    EXPECT_TRUE(gauge.CancelEnabled());
}

class CountingCondition : public FTimerCondition {
public:
    explicit CountingCondition(int doneAtCall) : doneAtCall(doneAtCall) {}
    // The call is counted before the comparison, so doneAtCall 3 gives false, false, true, and
    // stays true if asked again.
    bool IsDone() override { return ++calls >= doneAtCall; }
    int calls = 0;
    int doneAtCall;
};

// The callers' waiting loop, without the wait between polls.
int WaitLoop(FTimerGaugeDialog& gauge, int limit) {
    int rounds = 0;
    while (gauge.IsPolling() && rounds < limit) {
        ++rounds;
        if (gauge.Step(0, 10, false) != kGaugeRunning) break;
    }
    return rounds;
}

TEST_F(GaugeTest, TimerGaugePollsUntilTheConditionIsDone) {
    FTimerGaugeDialog gauge(nullptr, 0, 100, "Contour Calculation");
    gauge.Create();
    CountingCondition condition(3);
    gauge.SetCondition(&condition);
    EXPECT_FALSE(gauge.IsPolling());
    gauge.StartPolling();
    // One pump delivers one timer message, and one message asks the condition once, so rounds,
    // calls and messages all come to 3.
    EXPECT_EQ(WaitLoop(gauge, 50), 3);
    EXPECT_TRUE(gauge.IsDone());
    EXPECT_TRUE(gauge.IsFinished());
    EXPECT_FALSE(gauge.IsPolling());
    EXPECT_EQ(condition.calls, 3);
    EXPECT_EQ(ui.Records()[0]->timerMessages, 3);
    // The timer was killed: further pumps deliver nothing.
    gauge.Step(0, 10, false);
    EXPECT_EQ(ui.Records()[0]->timerMessages, 3);
    // A new condition clears the done flag.
    CountingCondition another(1);
    gauge.SetCondition(&another);
    EXPECT_FALSE(gauge.IsDone());
}

TEST_F(GaugeTest, TimerGaugeCancelledWhileWaitingIsNotDone) {
    for (int button : {kGaugeCancelled, kGaugeOk}) {
        SCOPED_TRACE(button);
        // The press counts the pumps of the current dialog, so the second run also ends at its
        // fourth although both share one interface.
        ui.PressAtPump(4, button);
        FTimerGaugeDialog gauge(nullptr, 0, 100, "Contour Calculation");
        gauge.Create();
        CountingCondition never(1000000);
        gauge.SetCondition(&never);
        gauge.StartPolling();
        EXPECT_EQ(WaitLoop(gauge, 50), 4);
        EXPECT_EQ(gauge.GetEndCode(), button);
        EXPECT_FALSE(gauge.IsDone());
        EXPECT_FALSE(gauge.IsPolling());
        // Four calls for four pumps: the pump that carries the button still delivers its timer
        // message.
        EXPECT_EQ(never.calls, 4);
    }
}

TEST_F(GaugeTest, TimerMessagesWithoutConditionOrPollingDoNothing) {
    FTimerGaugeDialog gauge(nullptr, 0, 100, "Contour Calculation");
    gauge.Create();
    gauge.OnTimer(kGaugeTimerId);  // no condition, not polling
    gauge.StartPolling();
    gauge.OnTimer(kGaugeTimerId);  // polling, still no condition
    EXPECT_TRUE(gauge.IsPolling());
    EXPECT_FALSE(gauge.IsDone());
    CountingCondition done(1);
    gauge.SetCondition(&done);
    gauge.OnTimer(kGaugeTimerId);
    EXPECT_TRUE(gauge.IsDone());
    gauge.OnTimer(kGaugeTimerId);  // no longer polling: not asked again
    EXPECT_EQ(done.calls, 1);
}

TEST_F(GaugeTest, DestroyingAnOpenDialogClosesItsWindow) {
    {
        FGaugeDialog gauge(nullptr, 0, 100, "Saving Contour");
        gauge.Create();
    }
    {
        FGaugeDialog never(nullptr, 0, 100, "Never Shown");
    }
    // A record exists from construction on, so the gauge that was not created has one too, but it
    // does not count as closed.
    ASSERT_EQ(ui.Records().size(), 2u);
    EXPECT_TRUE(ui.Records()[0]->closed);
    // Closing by the destructor is not a button press and leaves the running code in place.
    EXPECT_EQ(ui.Records()[0]->endCode, kGaugeRunning);
    EXPECT_FALSE(ui.Records()[1]->closed);
}

TEST(ConsoleGauge, WritesLineChangesAndFiresTimersAtThePump) {
    std::ostringstream out;
    // The output goes to a string stream, so the written text can be compared exactly.
    FConsoleGaugeUi ui(out);
    FScopedGaugeUi scope(ui);
    FTimerGaugeDialog gauge(nullptr, 0, 100, "Contour Calculation");
    gauge.Create();
    gauge.SetLine1("Calculating Contours using NMPlot.");
    gauge.SetLine2("zone 1");
    gauge.SetValue(50);  // no text change: nothing written
    CountingCondition condition(2);
    gauge.SetCondition(&condition);
    gauge.StartPolling();
    // No button can end this loop, so it is the timer message fired at the pump that finishes it,
    // at the second call of the condition.
    EXPECT_EQ(WaitLoop(gauge, 10), 2);
    EXPECT_TRUE(gauge.IsDone());
    EXPECT_EQ(out.str(),
              "Contour Calculation: Calculating Contours using NMPlot.\n"
              "Contour Calculation: Calculating Contours using NMPlot. / zone 1\n");
    // Nobody presses Cancel on a console.
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(gauge.Step(i, 1, false), kGaugeRunning);
}

}  // namespace
