// The Set Adjustment Factors dialog and the float range validator of its field.
#include <ui/adjfactdlg.h>
#include <ui/floatvalidator.h>

#include <functional>

#include "barstest.h"

using namespace uiframe;

namespace {

// Drives the adjustment factor dialog through its modal loop and checks the range validator on its
// own. Run queues an action, executes the dialog and returns its result: 1 after an accepted Yes,
// 2 after No, Cancel or Escape. An action that leaves the dialog open is ended with CmNo, since
// Execute would not return otherwise. Retype empties the field and then types the text, so that
// the field's character filter takes part.
class AdjustmentFactor : public BarsTest {
protected:
    int Run(FSetAdjustmentFactorDialog& dialog, std::function<void(FSetAdjustmentFactorDialog&)> action) {
        script->OnNextModal([&dialog, action](TWindow*) {
            action(dialog);
            // The widget is checked for null first, since the action may already have closed the
            // dialog.
            if (dialog.GetWidget() != nullptr && dialog.GetWidget()->isVisible()) dialog.CmNo();
        });
        return dialog.Execute();
    }
    static void Retype(TEdit& edit, const std::string& text) {
        edit.SetText("");
        uiframe::testing::Type(edit, text);
    }
};

TEST_F(AdjustmentFactor, TheFieldShowsTheFactorGiven) {
    // The field shows one decimal. 12.25 is exact in binary, so it is a true tie and rounds to the
    // even digit, giving "12.2".
    for (auto [factor, shown] : {std::pair{0.0f, "0.0"}, {2.5f, "2.5"}, {-3.0f, "-3.0"}, {12.25f, "12.2"}}) {
        SCOPED_TRACE(shown);
        FSetAdjustmentFactorDialog dialog(nullptr, factor);
        Run(dialog, [&](FSetAdjustmentFactorDialog& d) {
            EXPECT_EQ(d.FactorEdit().GetText(), shown);
            if (factor == 2.5f) Shot(d, "adjustment_factor");
        });
        // Exact comparison is intended: 12.25 is shown as "12.2", so a factor read back from the
        // field would differ.
        EXPECT_EQ(dialog.GetFactor(), factor) << "No keeps the factor";
    }
}

TEST_F(AdjustmentFactor, YesTakesTheTypedFactor) {
    FSetAdjustmentFactorDialog dialog(nullptr, 0.0f);
    const int result = Run(dialog, [](FSetAdjustmentFactorDialog& d) {
        Retype(d.FactorEdit(), "-12.5");
        uiframe::testing::ClickId(d, IDYES);
    });
    // The dialog answers with its own 1 and not with the id of the button.
    EXPECT_EQ(result, 1);
    EXPECT_FLOAT_EQ(dialog.GetFactor(), -12.5f);
}

TEST_F(AdjustmentFactor, AFactorOutsideTheRangeKeepsTheDialogOpen) {
    FSetAdjustmentFactorDialog dialog(nullptr, 0.0f);
    // One answer is enough, as only the first Yes is refused; 99 passes without a message.
    script->AnswerMessageBoxes({IDOK});
    const int result = Run(dialog, [](FSetAdjustmentFactorDialog& d) {
        Retype(d.FactorEdit(), "150");
        uiframe::testing::ClickId(d, IDYES);
        EXPECT_TRUE(d.GetWidget()->isVisible()) << "refused by the validator";
        EXPECT_FLOAT_EQ(d.GetFactor(), 150.0f) << "already read at Yes";
        Retype(d.FactorEdit(), "99");
        uiframe::testing::ClickId(d, IDYES);
    });
    EXPECT_EQ(result, 1);
    EXPECT_FLOAT_EQ(dialog.GetFactor(), 99.0f);
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].text, "Invalid character in input");
}

TEST_F(AdjustmentFactor, NoCancelAndEscapeAllAnswerTwo) {
    // 0 is no button id here; it selects the Escape key.
    for (int button : {IDNO, IDCANCEL, 0}) {
        SCOPED_TRACE(button);
        FSetAdjustmentFactorDialog dialog(nullptr, 4.0f);
        const int result = Run(dialog, [button](FSetAdjustmentFactorDialog& d) {
            // The typed 7 differs from the 4 given, so the check below shows that the edit was
            // dropped.
            Retype(d.FactorEdit(), "7");
            if (button != 0)
                uiframe::testing::ClickId(d, button);
            else
                uiframe::testing::PressKey(d, VK_ESCAPE);
        });
        EXPECT_EQ(result, 2);
        EXPECT_FLOAT_EQ(dialog.GetFactor(), 4.0f);
    }
}

TEST_F(AdjustmentFactor, TheFieldRefusesLettersAsTheyAreTyped) {
    FSetAdjustmentFactorDialog dialog(nullptr, 0.0f);
    Run(dialog, [](FSetAdjustmentFactorDialog& d) {
        Retype(d.FactorEdit(), "1e5x-2");
        // The filter looks at characters and not at their place: e and x are dropped, while the
        // minus stays even in the middle.
        EXPECT_EQ(d.FactorEdit().GetText(), "15-2");
        uiframe::testing::ClickId(d, IDYES);
    });
    EXPECT_FLOAT_EQ(dialog.GetFactor(), 15.0f) << "the leading number of the text";
}

TEST_F(AdjustmentFactor, HelpShowsTheDialogsPageAndClosesItAtTheEnd) {
    FSetAdjustmentFactorDialog dialog(nullptr, 0.0f);
    Run(dialog, [](FSetAdjustmentFactorDialog& d) {
        uiframe::testing::ClickId(d, 998);
        uiframe::testing::ClickId(d, IDNO);
    });
    const auto& help = script->HelpRequests();
    // Stops the test on a wrong count, because both entries are indexed below: one from the Help
    // button, one from closing.
    ASSERT_EQ(help.size(), 2u);
    EXPECT_EQ(help[0].command, HELP_CONTEXT);
    EXPECT_EQ(help[0].data, 25795u);
    EXPECT_EQ(help[0].file, "rkv.hlp");
    EXPECT_EQ(help[1].command, HELP_QUIT);
}

TEST(FloatRangeValidator, CharactersRangeAndTransfer) {
    // The lower limit decides about the minus key: with a minimum of 0 no negative number could be
    // valid.
    FFloat32RangeValidator positive(0.0f, 10.0f, 11);
    std::string minus = "-";
    EXPECT_FALSE(positive.IsValidInput(minus, false)) << "no minus key when the minimum is 0";
    FFloat32RangeValidator signedRange(-10.0f, 10.0f, 11);
    EXPECT_TRUE(signedRange.IsValidInput(minus, false));
    std::string exponent = "1e";
    // Exponents are refused while typing, although the text so far starts with a number.
    EXPECT_FALSE(signedRange.IsValidInput(exponent, false));
    std::string plus = "+5";
    EXPECT_TRUE(signedRange.IsValidInput(plus, false));

    struct Case {
        const char* text;
        bool valid;
    };
    // Validity means permitted characters and a leading number in range. "", "+" and "." count as
    // 0 and "3.5.1" as 3.5, all within -10 to 10. "abc" would also read as 0, so it is the
    // characters that fail it.
    for (const Case& c : {Case{"-10", true}, Case{"10", true}, Case{"10.01", false}, Case{"-10.5", false},
                          Case{"", true}, Case{"+", true}, Case{".", true}, Case{"3.5.1", true},
                          Case{"abc", false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(signedRange.IsValid(c.text), c.valid);
    }
    FFloat32RangeValidator aboveZero(1.0f, 5.0f, 11);
    EXPECT_FALSE(aboveZero.IsValid("")) << "an empty text is 0, outside 1 to 5";

    std::string text;
    float value = 3.14159f;
    // A return of 0 says that nothing was transferred; with voTransfer set, both directions return
    // 4, the size of a float.
    EXPECT_EQ(positive.Transfer(text, &value, tdSetData), 0u) << "without the transfer option";
    positive.SetOption(voTransfer);
    EXPECT_EQ(positive.Transfer(text, &value, tdSetData), 4u);
    // Without a format argument the validator writes two decimals.
    EXPECT_EQ(text, "3.14");
    text = "7.25";
    EXPECT_EQ(positive.Transfer(text, &value, tdGetData), 4u);
    EXPECT_FLOAT_EQ(value, 7.25f);

    // The wide range keeps the limits out of this check. "%.1f" makes "123456.0", eight
    // characters, which must be cut to 5; the text held four before, so a size of 5 also shows
    // that it was rewritten.
    FFloat32RangeValidator narrow(-1e9f, 1e9f, 5, "%.1f");
    narrow.SetOption(voTransfer);
    value = 123456.0f;
    narrow.Transfer(text, &value, tdSetData);
    EXPECT_EQ(text.size(), 5u) << "never past the edit width";
}

}  // namespace
