// Tablet input of the input view through a scripted tablet (identity registration: tablet units
// are world feet), and the puck elevation dialog.
#include "iobjview_fixture.h"

#include <ui/zpuckdlg.h>
#include <ui/dialogs/editconv.h>

#include <nobject/units.h>

#include <tablet/scripted.h>

#include <gtest/gtest.h>

namespace iobjview_test {
namespace {

// Plays puck packets into an open input view and then checks the mode, the message boxes, the
// beeps and the stored objects. Each packet is followed by uit::Pump(), so the view has handled it
// before the next expectation looks.
class TabletInput : public InputViewTest {
protected:
    void SetUp() override {
        InputViewTest::SetUp();
        tablet = std::make_unique<tablet::testing::ScriptedTablet>();
    }
    // The base closes the views first, while the tablet still exists; only then is the tablet
    // destroyed.
    void TearDown() override {
        InputViewTest::TearDown();
        tablet.reset();
    }
    // A press and release of a puck button at world (x, y).
    bool Press(int button, int32_t x, int32_t y) {
        // The answer is that of the press alone; whether the release was taken is not reported.
        const bool taken = tablet->Press(button, x, y);
        uit::Pump();
        tablet->Release(button, x, y);
        uit::Pump();
        return taken;
    }
    bool Move(int32_t x, int32_t y) {
        const bool taken = tablet->Move(x, y);
        uit::Pump();
        return taken;
    }

    std::unique_ptr<tablet::testing::ScriptedTablet> tablet;
};

TEST_F(TabletInput, AnUnregisteredPlanRefusesThePuck) {
    SetPreferences(0, 0);
    TestInputView* view = OpenView();
    script->AnswerMessageBoxes({uiframe::IDOK});
    ASSERT_TRUE(view->DispatchCommand(179));
    // The refused press still returns true: the packet is taken, and the refusal shows as the
    // message box and in the idle mode.
    EXPECT_TRUE(Press(0, 10, 10));
    EXPECT_EQ(view->InputMode(), kInputIdle);
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].caption, kObjectInputErrorCaption);
    EXPECT_EQ(script->MessageBoxes()[0].text,
              "You must first register the Plan View before creating objects with the digitizer.");
    EXPECT_TRUE(Stored<FBarrierAllSet>(*Run()).empty());
}

TEST_F(TabletInput, ThreePressesAndTheSameSpotAgainMakeABarrier) {
    SetPreferences(1, 0);
    TestInputView* view = OpenView();
    ASSERT_TRUE(view->DispatchCommand(179));
    // The three presses differ in position, so each adds a point. The fourth press below repeats
    // (100, 100) and ends the input without adding one, hence three stored points after four
    // presses.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{100, 0}, std::pair{100, 100}}) EXPECT_TRUE(Press(0, x, y));
    EXPECT_TRUE(view->DigitizerInput());
    EXPECT_EQ(view->InputMode(), kInputPoints);
    EXPECT_TRUE(Press(0, 100, 100));
    EXPECT_EQ(view->InputMode(), kInputIdle);
    // One entry per press, the finishing press included; the log was cleared in the fixture's
    // SetUp.
    EXPECT_EQ(uiframe::BeepLog(), (std::vector<unsigned>{0, 0, 0, 0}));
    const std::vector<Points> stored = Stored<FBarrierAllSet>(*Run());
    ASSERT_EQ(stored.size(), 1u);
    ExpectPoints(stored[0], {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}});
    EXPECT_FALSE(Move(50, 50)) << "an idle view's tablet context takes no packets";
}

TEST_F(TabletInput, AReceiverPressIsCompleteAndBeepsSimply) {
    SetPreferences(1, 0);
    TestInputView* view = OpenView();
    ASSERT_TRUE(view->DispatchCommand(180));
    EXPECT_TRUE(Press(0, 30, 40));
    EXPECT_EQ(uiframe::BeepLog(), std::vector<unsigned>{kBeepSimple});
    EXPECT_EQ(view->InputMode(), kInputStarted) << "the next receiver is under way";
    EXPECT_EQ(Stored<FReceiverAllSet>(*Run()).size(), 1u);
}

// Button 13 takes back the last point, 15 flips the snap tool and 3 finishes the input. The
// position sent with them, (0, 0), does not become a point.
TEST_F(TabletInput, ButtonsThirteenFifteenAndThree) {
    SetPreferences(1, 0);
    TestInputView* view = OpenView();
    ASSERT_TRUE(view->DispatchCommand(181));
    Press(0, 0, 0);
    Press(0, 100, 0);
    Press(0, 200, 50);
    // Three points become two as (200, 50) goes; the second 13 finds nothing more to take back.
    Press(13, 0, 0);
    EXPECT_EQ(view->InputObject()->GetPointSet()->GetNum(), 2u);
    Press(13, 0, 0);
    EXPECT_EQ(view->InputObject()->GetPointSet()->GetNum(), 2u) << "one step only";
    // The state is noted first, so the test checks the flip and the flip back without relying on
    // how the tool starts.
    const bool snap = bar->IsSnapOn();
    Press(15, 0, 0);
    EXPECT_NE(bar->IsSnapOn(), snap);
    Press(15, 0, 0);
    EXPECT_EQ(bar->IsSnapOn(), snap);
    uit::MouseDown(*view, TPoint{20, 20}, 2);
    uit::MouseUp(*view, TPoint{20, 20}, 2);
    EXPECT_EQ(view->InputMode(), kInputPoints) << "the right button leaves a tablet input with points";
    // The answer is queued before the click because the box comes up while the click is being
    // handled.
    script->AnswerMessageBoxes({uiframe::IDOK});
    Click(*view, {30, 30});
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].text, "You are already creating an object using the digitizer.");
    // The finish stores what button 13 left, the points (0, 0) and (100, 0); the refused mouse
    // click added nothing.
    Press(3, 0, 0);
    EXPECT_EQ(view->InputMode(), kInputIdle);
    ExpectPoints(Stored<FRoadwayAllSet>(*Run())[0], {{0, 0, 0}, {100, 0, 0}});
}

TEST_F(TabletInput, ThePuckDuringAMouseInputIsRefused) {
    SetPreferences(1, 0);
    TestInputView* view = OpenView();
    ASSERT_TRUE(view->DispatchCommand(179));
    // The mouse click owns the input with one point, so neither the puck press at (50, 50) nor
    // button 3 may change that count or end it.
    Click(*view, Device(*view, 10, 10));
    script->AnswerMessageBoxes({uiframe::IDOK});
    Press(0, 50, 50);
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].text, "You are already creating an object using the mouse.");
    EXPECT_EQ(view->InputObject()->GetPointSet()->GetNum(), 1u);
    Press(3, 0, 0);
    EXPECT_EQ(view->InputMode(), kInputPoints) << "button 3 ends only a tablet input";
}

// Beyond the right edge the view pans so that the puck's point is in the middle; the rubber line
// starts afresh at the next movement.
TEST_F(TabletInput, LeavingTheViewPansToThePuck) {
    SetPreferences(1, 0);
    TestInputView* view = OpenView();
    ASSERT_TRUE(view->DispatchCommand(179));
    Press(0, 100, 100);
    Move(150, 120);
    EXPECT_FALSE(view->RubberLineHidden());
    // Both values are taken before the movement, since the pan changes the extents they come from.
    const float beyond = view->ExtentsMaximum().GetX() + 50.0f;
    const float width = view->ExtentsMaximum().GetX() - view->ExtentsMinimum().GetX();
    // Tablet units are whole numbers, so the fraction of beyond is cut off here, and the centre is
    // compared with the same cut value.
    Move(static_cast<int32_t>(beyond), 200);
    EXPECT_TRUE(view->RubberLineHidden());
    const float centreX = (view->ExtentsMinimum().GetX() + view->ExtentsMaximum().GetX()) / 2;
    const float centreY = (view->ExtentsMinimum().GetY() + view->ExtentsMaximum().GetY()) / 2;
    EXPECT_NEAR(centreX, static_cast<int32_t>(beyond), 1.0f);
    EXPECT_NEAR(centreY, 200.0f, 1.0f);
    // An unchanged width shows that the view was moved and not zoomed.
    EXPECT_NEAR(view->ExtentsMaximum().GetX() - view->ExtentsMinimum().GetX(), width, 0.5f);
    // The anchor (100, 100) is converted after the pan: the view must have recomputed its last
    // tablet point in pixels for the new extents.
    const auto anchor = Device(*view, 100, 100);
    EXPECT_NEAR(view->LastTabletPoint().x, anchor.first, 1);
    EXPECT_NEAR(view->LastTabletPoint().y, anchor.second, 1);
    // Twenty feet left of the new centre is well inside the view, so this movement only brings the
    // rubber line back.
    Move(static_cast<int32_t>(beyond) - 20, 190);
    EXPECT_FALSE(view->RubberLineHidden());
    Picture(*view, "input-view-tablet-panned");
}

// ---- the puck elevation dialog ----

class PuckDialog : public InputViewTest {
protected:
    void SetUp() override {
        InputViewTest::SetUp();
        tablet = std::make_unique<tablet::testing::ScriptedTablet>();
    }
    // The dialog goes first because it was built on the run and on the address of value; the
    // tablet outlasts both the dialog and the run.
    void TearDown() override {
        dialog.reset();
        InputViewTest::TearDown();
        tablet.reset();
    }
    void SetUnits(int units) {
        FPreferences* preferences = Run()->GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->theUnits = units;
        EXPECT_GE(preferences->Store(OdDEEP), 0);
        preferences->Forget();
    }
    // Shows the dialog without a modal loop, so that a test can send keys and read the field in
    // turn. The fixture keeps ownership; the pointer is good until dialog is reset or replaced.
    FZPuckDialog* Open() {
        dialog = std::make_unique<FZPuckDialog>(nullptr, &value, Run());
        dialog->Create();
        uit::Pump();
        return dialog.get();
    }
    void Key(int button) {
        tablet->Press(button, 0, 0);
        uit::Pump();
        tablet->Release(button, 0, 0);
        uit::Pump();
    }

    Float32MetersFeet value;
    std::unique_ptr<tablet::testing::ScriptedTablet> tablet;
    std::unique_ptr<FZPuckDialog> dialog;
};

// The field acts like a whole number of hundredths. A digit multiplies it by ten and adds itself:
// 1, 2, 3, 4 give 1, 12, 123, 1234, shown as 12.34. Button 11 drops the last digit (1234 to 123),
// 12 clears, and 10, 13 and 15 change nothing.
TEST_F(PuckDialog, DigitsEnterFromTheRight) {
    FZPuckDialog* box = Open();
    EXPECT_EQ(box->FieldText(), "0.00");
    struct Step {
        int button;
        const char* text;
    };
    const Step steps[] = {{1, "0.01"}, {2, "0.12"}, {3, "1.23"}, {4, "12.34"}, {11, "1.23"},
                          {10, "1.23"}, {13, "1.23"}, {15, "1.23"}, {12, "0.00"}, {11, "0.00"},
                          {7, "0.07"}, {5, "0.75"}, {0, "7.50"}, {11, "0.75"}, {11, "0.07"},
                          {11, "0.00"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.button) + " -> " + step.text);
        Key(step.button);
        EXPECT_EQ(box->FieldText(), step.text);
    }
    const QImage picture = uiframe::GrabWindow(*box);
    picture.save(QString::fromStdString((directory / "puck-dialog.png").string()));
    // A second copy of the picture is kept only when the variable names a folder; unset and empty
    // both mean no copy.
    if (const char* keep = std::getenv("RKV_UI_SHOTS"); keep != nullptr && *keep != '\0')
        picture.save(QString::fromStdString((fs::path(keep) / "puck-dialog.png").string()));
}

// In a metric run 3.00 entered with the puck and ended with key E is 9.842520 feet.
TEST_F(PuckDialog, KeyEEndsWithTheValueInFeet) {
    SetUnits(1);
    dialog = std::make_unique<FZPuckDialog>(nullptr, &value, Run());
    // Execute() does not return until the dialog ends, so the keys have to be sent from this
    // callback, set up beforehand.
    script->OnNextModal([&](uiframe::TWindow*) {
        EXPECT_EQ(dialog->Field().UnitsLabel()->GetText(), "Z Coordinate (m):");
        for (int button : {3, 0, 0}) Key(button);
        EXPECT_EQ(dialog->FieldText(), "3.00");
        // Button 14 is key E, as in hexadecimal; it ends the dialog with IDOK. The field's 3.00
        // metres divided by 0.3048 give the 9.842520 feet expected below.
        Key(14);
    });
    EXPECT_EQ(dialog->Execute(), uiframe::IDOK);
    EXPECT_NEAR(value.Value(), 9.842520f, 1e-5f);
}

TEST_F(PuckDialog, CancelKeepsTheValue) {
    SetUnits(0);
    // Set before the dialog is built, which shows it as 4.00. The digit 5 then goes to the field,
    // and cancelling must leave this variable alone.
    value = 4.0;
    dialog = std::make_unique<FZPuckDialog>(nullptr, &value, Run());
    script->OnNextModal([&](uiframe::TWindow*) {
        EXPECT_EQ(dialog->FieldText(), "4.00");
        Key(5);
        uit::ClickId(*dialog, uiframe::IDCANCEL);
    });
    EXPECT_EQ(dialog->Execute(), uiframe::IDCANCEL);
    EXPECT_FLOAT_EQ(value.Value(), 4.0f);
}

TEST_F(PuckDialog, HelpIsClosedWithTheDialog) {
    FZPuckDialog* box = Open();
    // Control 998 asks for help with the dialog's resource number as its topic. CanClose() then
    // adds HELP_QUIT, which is why at least two requests are expected, the quit being the last.
    uit::ClickId(*box, 998);
    EXPECT_TRUE(box->HelpShown());
    EXPECT_TRUE(box->CanClose());
    ASSERT_GE(script->HelpRequests().size(), 2u);
    EXPECT_EQ(script->HelpRequests()[0].data, static_cast<uintptr_t>(kZPuckDialogResource));
    EXPECT_EQ(script->HelpRequests().back().command, uiframe::HELP_QUIT);
}

}  // namespace
}  // namespace iobjview_test
