// The tablet registration dialogs on a real run: the computation (scale, rotation, the third
// point's deviation, coincident points refused), puck capture through a scripted tablet, typed
// values, OK, Cancel, Retry, the close question and what reaches the stored preferences.
// Pictures "register-typed.png" and "register-profile.png" are kept in $RKV_UI_SHOTS.
#include "dialogtest.h"
#include "iobjview_fixture.h"

#include <ui/rgstrdlg.h>

#include <tg/tg_geom3d.h>

#include <tablet/scripted.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace iobjview_test;

// Checks how two pairs of points become a scaled, rotated and shifted registration, with a third
// pair only measuring the error, and how the dialogs collect those points and store the result. A
// dialog test builds its dialog on the fixture's run, hands Execute a lambda that types and
// presses the puck, then reads the preferences back and maps a point through the stored matrix.
// Most tests use sources (0, 0), (0, 500), (0, 250) and targets (1000, 1000), (1000, 2000), (1000,
// 1500), which give scale 2. The run and the script's logs last for a whole test, so looped cases
// depend on their order or count from a starting size.
FPoint At(float x, float y) { return FPoint(x, y, 0, 0); }

// Where the stored matrix puts (x, y).
std::pair<double, double> Mapped(const double* stored, double x, double y) {
    // Goes through the stored array, not the matrix the dialog computed, so a mistake in the
    // conversion to or from storage shows up as a wrong point. Plan points have z 0 and the
    // resulting z is dropped.
    TG_MATRIX_3D matrix;
    MatrixFromStored(stored, matrix);
    const TG_PNT_3D from{x, y, 0.0};
    TG_PNT_3D out{0, 0, 0};
    TG_TRANSFORMPNT3D(&matrix, &from, &out);
    return {out.x, out.y};
}

// In a 4x4 matrix laid out flat the diagonal sits at indexes 0, 5, 10 and 15, hence i % 5. The
// identity reads the same by rows or by columns. The comparison is exact, because an untouched
// registration has had no arithmetic done on it.
bool IsIdentity(const double* stored) {
    for (int i = 0; i < 16; ++i)
        if (stored[i] != (i % 5 == 0 ? 1.0 : 0.0)) return false;
    return true;
}

// Works without a dialog or a run. Scale is target length over source length, rotation is target
// direction minus source direction in degrees, and deviation is the third point's miss as a
// percentage.
TEST(RegistrationMatrix, ScaleRotationAndTheThirdPoint) {
    struct Case {
        const char* name;
        FPoint t1, t2, t3, s1, s2, s3;
        double scale, rotation, deviation;
    };
    // Directions: (cos 10, sin 10) and (cos 350, sin 350) scaled by 100.
    const float c10 = 98.4807753f, s10 = 17.3648178f;
    // First row: 1000 / 500 gives scale 2. The two rotation rows cross zero degrees: 10 - 350 =
    // -340 becomes 20, and 350 - 10 stays 340, so the result is kept from 0 up to 360. In the last
    // row the third source lands on (1000, 1500), 10 away from its target; 10 over the 1000
    // between the first two targets is 1 percent.
    const Case cases[] = {
        {"typed against digitized", At(1000, 1000), At(1000, 2000), At(1000, 1500), At(0, 0), At(0, 500),
         At(0, 250), 2.0, 0.0, 0.0},
        {"source 350, target 10", At(0, 0), At(c10, s10), At(0, 0), At(0, 0), At(c10, -s10), At(0, 0), 1.0,
         20.0, 0.0},
        {"source 10, target 350", At(0, 0), At(c10, -s10), At(0, 0), At(0, 0), At(c10, s10), At(0, 0), 1.0,
         340.0, 0.0},
        {"third point 10 off of 1000", At(1000, 1000), At(1000, 2000), At(1010, 1500), At(0, 0),
         At(0, 500), At(0, 250), 2.0, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FRegistration out;
        int which = -1;
        ASSERT_TRUE(ComputeRegistrationMatrix(c.t1, c.t2, c.t3, c.s1, c.s2, c.s3, out, &which));
        EXPECT_NEAR(out.scale, c.scale, 1e-6);
        EXPECT_NEAR(out.rotation, c.rotation, 1e-4);
        EXPECT_NEAR(out.deviation, c.deviation, 1e-4);
        // The first two source points land on the first two targets.
        for (const auto& [s, t] : {std::pair{&c.s1, &c.t1}, std::pair{&c.s2, &c.t2}}) {
            // Two point pairs fix scale, rotation and shift completely, so these must match
            // whatever the third pair says, even in the row with a deviation.
            const TG_PNT_3D from{s->GetX(), s->GetY(), 0};
            TG_PNT_3D to{0, 0, 0};
            TG_TRANSFORMPNT3D(&out.matrix, &from, &to);
            EXPECT_NEAR(to.x, t->GetX(), 1e-3);
            EXPECT_NEAR(to.y, t->GetY(), 1e-3);
        }
    }
    // Third source point of the first row: 250 * 2 + 1000 = 1500 in y, and x goes from 0 to 1000.
    // The call below also shows that the last argument may be null when the caller does not need
    // to know which pair coincided.
    const TG_PNT_3D digitized{0, 250, 0};
    TG_PNT_3D world{0, 0, 0};
    FRegistration first;
    ASSERT_TRUE(ComputeRegistrationMatrix(cases[0].t1, cases[0].t2, cases[0].t3, cases[0].s1, cases[0].s2,
                                          cases[0].s3, first, nullptr));
    TG_TRANSFORMPNT3D(&first.matrix, &digitized, &world);
    EXPECT_NEAR(world.x, 1000.0, 1e-9);
    EXPECT_NEAR(world.y, 1500.0, 1e-9);
}

TEST(RegistrationMatrix, CoincidentFirstPointsAreRefused) {
    // Two equal points give no length or direction to compute from. The index tells the caller
    // which side to name: 0 for the first three arguments, the targets, and 1 for the sources.
    // Only the first two points of a side count here.
    FRegistration out;
    int which = -1;
    EXPECT_FALSE(ComputeRegistrationMatrix(At(5, 5), At(5, 5), At(0, 0), At(0, 0), At(0, 1), At(0, 0), out, &which));
    EXPECT_EQ(which, 0);
    EXPECT_FALSE(ComputeRegistrationMatrix(At(5, 5), At(5, 9), At(0, 0), At(3, 3), At(3, 3), At(0, 0), out, &which));
    EXPECT_EQ(which, 1);
}

// ---- the dialogs on a run ----

class RegisterDialogs : public InputViewTest {
protected:
    // A result that Execute supplies itself, so a test can tell a dialog that refused to close
    // from one that ended through OK, Cancel or Retry.
    static constexpr int kStillOpen = 99;

    void SetUp() override {
        // The base must come first, since it provides the run whose units are changed below. The
        // tablet exists before any test builds a dialog.
        InputViewTest::SetUp();
        tablet = std::make_unique<tablet::testing::ScriptedTablet>();
        // A new run is metric; the typed values of these tests are feet.
        SetRunUnits(*Run(), 0);
    }
    void TearDown() override {
        InputViewTest::TearDown();
        tablet.reset();
    }

    // Runs the dialog modally with action inside it; a dialog still open afterwards ends with 99.
    int Execute(FRegisterBaseDialog& dialog, const std::function<void()>& action) {
        // The action has to be queued before Execute, which does not return until the dialog ends.
        // Ending a dialog that is still visible keeps a refused OK from blocking the test forever.
        // Capturing by reference works because both locals outlive the modal call.
        script->OnNextModal([&](uiframe::TWindow*) {
            action();
            if (dialog.IsWindowVisible()) dialog.EndDialog(kStillOpen);
        });
        return dialog.Execute();
    }
    // One complete button press at raw tablet coordinates. Pumping after each half lets the dialog
    // handle the event before the test reads a field or presses again.
    void Puck(int32_t x, int32_t y) {
        tablet->Press(0, x, y);
        uit::Pump();
        tablet->Release(0, x, y);
        uit::Pump();
    }
    static void TypeInto(FRegisterBaseDialog& dialog, int id, const std::string& text) {
        // Fields start out showing text such as 0.00, so the old content is cleared first;
        // otherwise the typed characters would join it.
        dialog.Field(id).SetText("");
        uit::Type(dialog.Field(id), text);
        uit::Pump();
    }
    // The six typed values of (1000, 1000), (1000, 2000) and the third point.
    static void TypeTargets(FRegisterBaseDialog& dialog, const char* thirdX = "1000") {
        // Field numbers step by 3 from the left column to the right and by 6 from point to point:
        // 203 and 204 are the first point's right-hand x and y, 209 and 210 the second's, 215 and
        // 216 the third's.
        TypeInto(dialog, 203, "1000");
        TypeInto(dialog, 204, "1000");
        TypeInto(dialog, 209, "1000");
        TypeInto(dialog, 210, "2000");
        TypeInto(dialog, 215, thirdX);
        TypeInto(dialog, 216, "1500");
    }
    // Against the typed targets these give scale 2 and no rotation, and the third point at y 250
    // lands exactly on 1500. The order matters, as each press fills the next point.
    void DigitizeSources() {
        Puck(0, 0);
        Puck(0, 500);
        Puck(0, 250);
    }
    static bool OkEnabled(FRegisterBaseDialog& dialog) { return dialog.OkButton().IsWindowEnabled(); }
    static void Ok(FRegisterBaseDialog& dialog) { uit::ClickId(dialog, uiframe::IDOK); }

    // The preferences as stored (a fresh read); released by the holder.
    struct Stored {
        // Reads again on construction, so create it after the dialog has ended; one made earlier
        // could not be relied on to show what OK wrote.
        explicit Stored(FGVSDocument& run) : p(StoredPreferences(run)) {}
        ~Stored() {
            if (p != nullptr) p->Forget();
        }
        FPreferences* operator->() const { return p; }
        FPreferences* p;
    };

    std::unique_ptr<tablet::testing::ScriptedTablet> tablet;
};

// OK and Compute come on with the last of the six typed values and three puck points, in either
// order; OK stores the plan matrix and flag, and the rotation and scale.
TEST_F(RegisterDialogs, TypedPlanInEitherOrderEnablesOkAtTheLastEntry) {
    // Both passes share one run, so the second opens on a plan that is already registered. OK must
    // still start disabled there, because it depends on this dialog's entries and not on what is
    // stored.
    for (bool typeFirst : {true, false}) {
        SCOPED_TRACE(typeFirst ? "typed first" : "digitized first");
        FRegisterPlanTypedDialog dialog(nullptr, Run());
        const int result = Execute(dialog, [&] {
            EXPECT_EQ(dialog.CaptureIndex(), 0);
            EXPECT_FALSE(OkEnabled(dialog));
            if (typeFirst) {
                TypeTargets(dialog);
                EXPECT_FALSE(OkEnabled(dialog));
                Puck(0, 0);
                Puck(0, 500);
                EXPECT_FALSE(OkEnabled(dialog));
                Puck(0, 250);
            } else {
                DigitizeSources();
                // Digitizing all three points is not enough: the typed fields show numbers from
                // the start, but a value counts only once someone has entered it.
                EXPECT_FALSE(OkEnabled(dialog)) << "the typed values are still missing";
                TypeInto(dialog, 203, "1000");
                TypeInto(dialog, 204, "1000");
                TypeInto(dialog, 209, "1000");
                TypeInto(dialog, 210, "2000");
                TypeInto(dialog, 215, "1000");
                EXPECT_FALSE(OkEnabled(dialog));
                TypeInto(dialog, 216, "1500");
            }
            EXPECT_TRUE(OkEnabled(dialog));
            EXPECT_TRUE(dialog.ComputeButton().IsWindowEnabled());
            EXPECT_EQ(dialog.Field(200).GetText(), "0.00");
            EXPECT_EQ(dialog.Field(207).GetText(), "500.00");
            if (typeFirst) {
                uit::ClickId(dialog, kRegisterComputeId);
                // The computed fields show the third digitized point after mapping, (0, 250) to
                // (1000, 1500), for comparison with the typed third point.
                EXPECT_EQ(dialog.Field(kFieldComputed).GetText(), "1000.00");
                EXPECT_EQ(dialog.Field(kFieldComputed + 1).GetText(), "1500.00");
                SaveDialogShot(dialog, directory, "register-typed");
            }
            Ok(dialog);
        });
        EXPECT_EQ(result, uiframe::IDOK);
        EXPECT_TRUE(script->MessageBoxes().empty()) << "a deviation of 0 warns nothing";
        Stored stored(*Run());
        EXPECT_EQ(stored->thePlanRegistered, 1);
        const auto world = Mapped(stored->thePlanRegistration, 0, 250);
        EXPECT_NEAR(world.first, 1000.0, 1e-6);
        EXPECT_NEAR(world.second, 1500.0, 1e-6);
        EXPECT_FLOAT_EQ(stored->theDXFRegistrationScale, 2.0f);
        EXPECT_FLOAT_EQ(stored->theDXFRegistrationAngle, 0.0f);
        // The beep log is not cleared between passes: 3 presses after the first, 6 after the
        // second. Releases add nothing.
        EXPECT_EQ(uiframe::BeepLog().size(), 3u * (typeFirst ? 1u : 2u)) << "each press beeps";
    }
}

TEST_F(RegisterDialogs, TheThirdPointWarnsOnlyAboveFiveHundredthsOfAPercent) {
    struct Case {
        const char* thirdX;
        bool warned;
        const char* text;
    };
    // The targets lie 1000 apart, so 1000.5 misses by 0.05 percent, exactly the limit, and stays
    // silent, while 1001 misses by 0.10 percent and warns.
    const Case cases[] = {{"1000", false, ""},
                          {"1000.5", false, ""},
                          {"1001", true, "Third registration point is off by 0.10%"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thirdX);
        // The message log grows across the cases, so each one counts from here. The answer is
        // queued before the dialog runs because the box comes up inside OK.
        const std::size_t before = script->MessageBoxes().size();
        if (c.warned) script->AnswerMessageBoxes({uiframe::IDOK});
        FRegisterPlanTypedDialog dialog(nullptr, Run());
        const int result = Execute(dialog, [&] {
            TypeTargets(dialog, c.thirdX);
            DigitizeSources();
            Ok(dialog);
        });
        EXPECT_EQ(result, uiframe::IDOK) << "a warning only";
        ASSERT_EQ(script->MessageBoxes().size() - before, c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(script->MessageBoxes().back().caption, kRegistrationWarningCaption);
            EXPECT_EQ(script->MessageBoxes().back().text, c.text);
        }
        Stored stored(*Run());
        EXPECT_EQ(stored->thePlanRegistered, 1);
    }
}

TEST_F(RegisterDialogs, CancelAfterComputeStoresNothingAndAsksNothing) {
    FRegisterPlanTypedDialog dialog(nullptr, Run());
    const int result = Execute(dialog, [&] {
        TypeTargets(dialog);
        DigitizeSources();
        // Compute only shows the result; storing is left to OK. Cancel also skips the save
        // question that the close box asks in the same state.
        uit::ClickId(dialog, kRegisterComputeId);
        uit::ClickId(dialog, uiframe::IDCANCEL);
    });
    EXPECT_EQ(result, uiframe::IDCANCEL);
    EXPECT_TRUE(script->MessageBoxes().empty());
    Stored stored(*Run());
    EXPECT_EQ(stored->thePlanRegistered, 0);
    EXPECT_TRUE(IsIdentity(stored->thePlanRegistration));
}

// The close box asks 25044: Cancel stays, No closes without storing, Yes stores as OK does.
TEST_F(RegisterDialogs, TheCloseBoxAsksWhetherToSave) {
    struct Case {
        std::vector<int> answers;
        int result;
        int registered;
    };
    // The case that stores nothing has to run first: both use the same run, and after Yes the plan
    // flag would already be 1. Choosing No ends the dialog with IDCANCEL, so callers see it as an
    // ordinary cancel.
    const Case cases[] = {{{uiframe::IDCANCEL, uiframe::IDNO}, uiframe::IDCANCEL, 0},
                          {{uiframe::IDYES}, uiframe::IDOK, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.size());
        const std::size_t before = script->MessageBoxes().size();
        script->AnswerMessageBoxes(c.answers);
        FRegisterPlanTypedDialog dialog(nullptr, Run());
        const int result = Execute(dialog, [&] {
            TypeTargets(dialog);
            DigitizeSources();
            // One close per queued answer. After Cancel the dialog must still be visible, and the
            // next close must ask again.
            for (std::size_t i = 0; i < c.answers.size(); ++i) {
                dialog.GetWidget()->close();
                uit::Pump();
                if (c.answers[i] == uiframe::IDCANCEL) {
                    EXPECT_TRUE(dialog.IsWindowVisible());
                }
            }
        });
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(script->MessageBoxes().size() - before, c.answers.size());
        EXPECT_EQ(script->MessageBoxes().back().caption, kSaveChangesCaption);
        EXPECT_EQ(script->MessageBoxes().back().text,
                  "The Coordinate Registration for this view has changed.  Do You Wish To Save?");
        Stored stored(*Run());
        EXPECT_EQ(stored->thePlanRegistered, c.registered);
    }
}

TEST_F(RegisterDialogs, CoincidentPointsAreRefusedAndNothingIsStored) {
    script->AnswerMessageBoxes({uiframe::IDOK});
    FRegisterPlanTypedDialog dialog(nullptr, Run());
    const int result = Execute(dialog, [&] {
        // First and second typed points are both (1000, 1000). All six values are still entered,
        // so OK is enabled and the refusal comes from the computation behind it, not from a
        // disabled button.
        TypeInto(dialog, 203, "1000");
        TypeInto(dialog, 204, "1000");
        TypeInto(dialog, 209, "1000");
        TypeInto(dialog, 210, "1000");
        TypeInto(dialog, 215, "5");
        TypeInto(dialog, 216, "5");
        DigitizeSources();
        Ok(dialog);
    });
    // The dialog stays open after the warning so the points can be corrected. The message names
    // the typed column, as the digitized points are distinct.
    EXPECT_EQ(result, kStillOpen);
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].caption, kRegistrationWarningCaption);
    EXPECT_NE(script->MessageBoxes()[0].text.find("Typed"), std::string::npos);
    Stored stored(*Run());
    EXPECT_EQ(stored->thePlanRegistered, 0);
    EXPECT_TRUE(IsIdentity(stored->thePlanRegistration));
    EXPECT_FLOAT_EQ(stored->theDXFRegistrationScale, 1.0f);
}

// OK does nothing while nothing changed; Retry starts the capture again with every field cleared.
TEST_F(RegisterDialogs, OkWithoutAChangeAndRetry) {
    FRegisterPlanTypedDialog dialog(nullptr, Run());
    const int result = Execute(dialog, [&] {
        // Called directly because the OK button is disabled at this point and a click would not
        // reach the handler.
        dialog.CmOk();
        EXPECT_TRUE(dialog.IsWindowVisible());
        TypeTargets(dialog);
        DigitizeSources();
        EXPECT_TRUE(OkEnabled(dialog));
        uit::ClickId(dialog, kRegisterRetryId);
        EXPECT_FALSE(OkEnabled(dialog));
        EXPECT_EQ(dialog.CaptureIndex(), 0);
        EXPECT_EQ(dialog.Field(203).GetText(), "0.00");
        EXPECT_EQ(dialog.Field(207).GetText(), "0.00");
        // Retry resets the record of what was typed as well as the text. Without that, the three
        // presses below would enable OK with targets of 0.
        EXPECT_FALSE(dialog.Typed(0));
        DigitizeSources();
        EXPECT_FALSE(OkEnabled(dialog)) << "the typed values are asked for again";
    });
    EXPECT_EQ(result, kStillOpen);
    Stored stored(*Run());
    EXPECT_EQ(stored->thePlanRegistered, 0);
}

// Metric runs show and read the typed column in metres; the matrix stays in feet.
TEST_F(RegisterDialogs, TypedValuesFollowTheRunsUnits) {
    SetRunUnits(*Run(), 1);
    FRegisterPlanTypedDialog dialog(nullptr, Run());
    const int result = Execute(dialog, [&] {
        EXPECT_EQ(dialog.ChildWithId(kHeadingFirstTyped) != nullptr, true);
        // 304.8 m is 1000 ft, 609.6 m is 2000 ft and 457.2 m is 1500 ft, so this is the usual plan
        // typed in metres. Puck coordinates are not converted, hence the same (0, 250) below.
        TypeInto(dialog, 203, "304.8");
        TypeInto(dialog, 204, "304.8");
        TypeInto(dialog, 209, "304.8");
        TypeInto(dialog, 210, "609.6");
        TypeInto(dialog, 215, "304.8");
        TypeInto(dialog, 216, "457.2");
        DigitizeSources();
        Ok(dialog);
    });
    EXPECT_EQ(result, uiframe::IDOK);
    Stored stored(*Run());
    const auto world = Mapped(stored->thePlanRegistration, 0, 250);
    EXPECT_NEAR(world.first, 1000.0, 0.01);
    EXPECT_NEAR(world.second, 1500.0, 0.01);
}

// The DXF dialog works without the puck and leaves the plan registered flag alone.
TEST_F(RegisterDialogs, DXFTypedStoresTheDXFMatrixOnly) {
    // The source points come in through the constructor, so the left column is complete at once:
    // capture starts at index 3 and the tablet stays off. Typing the targets is all that remains
    // before OK.
    FRegisterDXFTypedDialog dialog(nullptr, Run(), At(0, 0), At(0, 500), At(0, 250));
    const int result = Execute(dialog, [&] {
        EXPECT_EQ(dialog.CaptureIndex(), 3);
        EXPECT_FALSE(dialog.IsTabletEnabled());
        EXPECT_EQ(dialog.Field(207).GetText(), "500.00");
        TypeTargets(dialog);
        EXPECT_TRUE(OkEnabled(dialog));
        Ok(dialog);
    });
    EXPECT_EQ(result, uiframe::IDOK);
    Stored stored(*Run());
    // The plan flag and matrix must keep their defaults, while the scale goes into the same DXF
    // field that the plan dialog also writes.
    EXPECT_EQ(stored->thePlanRegistered, 0);
    EXPECT_TRUE(IsIdentity(stored->thePlanRegistration));
    const auto world = Mapped(stored->theDXFRegistration, 0, 250);
    EXPECT_NEAR(world.first, 1000.0, 1e-6);
    EXPECT_NEAR(world.second, 1500.0, 1e-6);
    EXPECT_FLOAT_EQ(stored->theDXFRegistrationScale, 2.0f);

    // Retry cannot clear points this dialog did not capture, so it ends with its own id and leaves
    // the caller to obtain new ones.
    FRegisterDXFTypedDialog again(nullptr, Run(), At(0, 0), At(0, 500), At(0, 250));
    EXPECT_EQ(Execute(again, [&] { uit::ClickId(again, kRegisterRetryId); }), kRegisterRetryId);
}

// Existing input: the picked world points on the left, the puck's on the right; plan and profile
// store their own matrix and flag; Retry hands the picks back.
TEST_F(RegisterDialogs, ExistingInputForPlanAndProfile) {
    // Plan runs first so that the profile flag can be checked as still 0; with the order reversed
    // it would already be set.
    for (bool profile : {false, true}) {
        SCOPED_TRACE(profile ? "profile" : "plan");
        std::unique_ptr<FRegisterExistingDialog> dialog;
        if (profile)
            dialog = std::make_unique<FRegisterProfileExistingDialog>(nullptr, Run(), At(1000, 1000),
                                                                      At(1000, 2000), At(1000, 1500));
        else
            dialog = std::make_unique<FRegisterPlanExistingDialog>(nullptr, Run(), At(1000, 1000),
                                                                   At(1000, 2000), At(1000, 1500));
        const int result = Execute(*dialog, [&] {
            // The index counts the left column first, so 3 means the picked points are in and the
            // puck goes on with the right column. Unlike in the typed DXF dialog, the tablet is
            // on, and it goes off after the third press.
            EXPECT_EQ(dialog->CaptureIndex(), 3);
            EXPECT_TRUE(dialog->IsTabletEnabled());
            DigitizeSources();
            EXPECT_FALSE(dialog->IsTabletEnabled());
            EXPECT_TRUE(OkEnabled(*dialog));
            // The columns are swapped compared with the typed dialog: world targets on the left in
            // 213, puck sources on the right in 216. Mixing them up would store the inverse
            // mapping.
            EXPECT_EQ(dialog->Field(213).GetText(), "1500.00");
            EXPECT_EQ(dialog->Field(216).GetText(), "250.00");
            if (profile) {
                EXPECT_EQ(dialog->Label(kLabelFirstX).GetText(), "Horiz:");
                EXPECT_EQ(dialog->Label(kLabelFirstY + 3).GetText(), "Z:");
                EXPECT_EQ(dialog->GetCaption(), "Register Profile using Existing Input");
                SaveDialogShot(*dialog, directory, "register-profile");
            }
            Ok(*dialog);
        });
        EXPECT_EQ(result, uiframe::IDOK);
        Stored stored(*Run());
        EXPECT_EQ(stored->theProfileRegistered, profile ? 1 : 0);
        const auto world = Mapped(profile ? stored->theProfileRegistration : stored->thePlanRegistration, 0, 250);
        EXPECT_NEAR(world.first, 1000.0, 1e-6);
        EXPECT_NEAR(world.second, 1500.0, 1e-6);
    }
    FRegisterPlanExistingDialog retry(nullptr, Run(), At(1, 1), At(2, 2), At(3, 3));
    EXPECT_EQ(Execute(retry, [&] { uit::ClickId(retry, kRegisterRetryId); }), kRegisterRetryId);
}

// The match line: the old registration gives the world positions of the line's points before the
// sheet moved; the new matrix maps their new puck positions onto the same world points.
TEST_F(RegisterDialogs, MatchLineFollowsAMovedSheet) {
    // Stores the usual scale 2 registration before the dialog opens, since matching needs an old
    // matrix to turn the first three presses into world points. Popup help is switched on so that
    // the requests can be counted at the end.
    ChangePreferences(*Run(), [](FPreferences& p) {
        FRegistration first;
        ASSERT_TRUE(ComputeRegistrationMatrix(At(1000, 1000), At(1000, 2000), At(1000, 1500), At(0, 0),
                                              At(0, 500), At(0, 250), first, nullptr));
        MatrixToStored(first.matrix, p.thePlanRegistration);
        p.thePopupHelp = 1;
    });
    FRegisterPlanMatchDialog dialog(nullptr, Run());
    const int result = Execute(dialog, [&] {
        EXPECT_TRUE(dialog.FirstColumnPending());
        // Two presses and a Retry: the half-filled first column is dropped and capture returns to
        // index 0, so the stray (7, 7) has no part in the result.
        Puck(0, 0);
        Puck(7, 7);
        uit::ClickId(dialog, kRegisterRetryId);
        EXPECT_EQ(dialog.CaptureIndex(), 0);
        EXPECT_EQ(dialog.Field(206).GetText(), "0.00");
        DigitizeSources();
        EXPECT_FALSE(dialog.FirstColumnPending());
        EXPECT_FALSE(OkEnabled(dialog));
        // The same three points after the sheet moved by (100, 50). Both columns need the puck
        // here, so OK waits for the sixth press.
        Puck(100, 50);
        Puck(100, 550);
        Puck(100, 300);
        EXPECT_TRUE(OkEnabled(dialog));
        Ok(dialog);
    });
    EXPECT_EQ(result, uiframe::IDOK);
    Stored stored(*Run());
    EXPECT_EQ(stored->thePlanRegistered, 1);
    // (100, 300) is the old (0, 250) after the move, and the old matrix put that at (1000, 1500),
    // so the new one must do the same.
    const auto world = Mapped(stored->thePlanRegistration, 100, 300);
    EXPECT_NEAR(world.first, 1000.0, 1e-3);
    EXPECT_NEAR(world.second, 1500.0, 1e-3);
    // Exactly two popups are expected, one for the first column and one for the new positions. The
    // Retry in between must not bring the first one up again.
    std::vector<uintptr_t> popups;
    for (const auto& request : script->HelpRequests())
        if (request.command == 8) popups.push_back(request.data);
    EXPECT_EQ(popups, (std::vector<uintptr_t>{kHelpRegisterMatch, kHelpRegisterMatchNew}));
}

}  // namespace
