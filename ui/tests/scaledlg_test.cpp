// The "Set Print Scale" dialog on real runs: what it shows in each unit system, what OK stores in
// the run and writes to the settings file, a refused field that stores nothing, Cancel, help, and
// the graphic views' command 297 that runs it.
#include <ui/scaledlg.h>

#include <ui/aprintout.h>
#include <ui/dialogs/editconv.h>
#include <ui/fobjview.h>
#include <ui/newprapp.h>

#include <appsvc/settings.h>

#include <nobject/dictclasses.h>

#include <uiframe/services.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "dialogtest.h"
#include "gvsview_fixture.h"
#include "odaxdoc_fixture.h"

using namespace uiframe;

namespace {

// Each test makes a run, sets its stored preferences or the settings file, and works the dialog
// through Run. It then checks both places where OK leaves its results: Stored reads the run's
// preferences and Settings reads the file with the margins. The recording view on the same run
// lets a test act as a view with unapplied input.
class PrintScaleDialog : public rundoc_test::RunDocumentTest {
protected:
    void SetUp() override {
        RunDocumentTest::SetUp();
        run = NewRun("scale");
        ASSERT_NE(run, nullptr);
        view = new gvsview_test::RecordingView(*run, "Plan View");
    }

    // Runs the dialog modally with action inside; a dialog still open afterwards is ended.
    int Run(FSetPrintScaleDialog& dialog, const std::function<void(FSetPrintScaleDialog&)>& action) {
        // The action has to be registered before Execute, which does not return until the dialog
        // has ended. The dialog is captured by reference and outlives the call, while the action
        // is copied.
        script->OnNextModal([&dialog, action](TWindow*) {
            action(dialog);
            // A failed check or a refused OK can leave the dialog up, and Execute would then wait
            // forever. The widget may already be gone, hence the null test.
            if (dialog.GetWidget() != nullptr && dialog.GetWidget()->isVisible())
                dialog.EndDialog(IDCANCEL);
        });
        return dialog.Execute();
    }
    // Changes the stored preferences as another path would.
    void Change(const std::function<void(FPreferences&)>& edit) { ChangePreferences(*run, edit); }
    // The stored preferences, read again from the database.
    FPreferences* Stored() { return StoredPreferences(*run); }
    // Reads the file anew on each call, so it shows what has been written up to that moment. A
    // file that cannot be opened gives an empty text.
    std::string Settings() const {
        std::ifstream in(iniPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The old text is cleared first, so that the typed characters make up the whole value and pass
    // through the field's input handling.
    static void Retype(TEdit& edit, const std::string& text) {
        edit.SetText("");
        uiframe::testing::Type(edit, text);
    }

    FGVSDocument* run = nullptr;
    gvsview_test::RecordingView* view = nullptr;
};

TEST_F(PrintScaleDialog, ShowsTheStoredChoiceInTheRunsUnits) {
    // Margins are kept in inches whatever units the run uses, so one file serves both cases below.
    WriteSettings("[RKV]\nMasterDictionary=DICT/RUN\nHMARGIN=0.5\nVMARGIN=abc\n");
    struct Case {
        const char* what;
        int units;
        int16_t fit;
        const char* radio;
        const char* scale;    // 100 ft
        const char* hMargin;  // 0.5 in
        const char* scaleLabel;
    };
    // The same stored values appear converted: 100 ft x 0.3048 is 30.48 m, and 0.5 in x 2.54 is
    // 1.27 cm.
    const Case cases[] = {
        {"English, fitted", 0, 1, "1 inch = ", "100.00", "0.50", " (ft):"},
        {"metric, fixed", 1, 0, "1 cm = ", "30.48", "1.27", " (m):"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The preferences are changed before the dialog is built, so that it finds the units and
        // the choice it should show.
        Change([&c](FPreferences& p) {
            p.theUnits = c.units;
            p.theFitToPage = c.fit;
        });
        FSetPrintScaleDialog dialog(nullptr, run);
        Run(dialog, [&](FSetPrintScaleDialog& d) {
            EXPECT_EQ(d.ScaleRadio().GetCaption(), c.radio);
            EXPECT_EQ(d.FitRadio().GetCheck() == BF_CHECKED, c.fit != 0);
            EXPECT_EQ(d.ScaleRadio().GetCheck() == BF_CHECKED, c.fit == 0);
            EXPECT_EQ(d.ScaleEdit().IsWindowEnabled(), c.fit == 0);
            EXPECT_EQ(d.ScaleEdit().GetText(), c.scale);
            EXPECT_EQ(d.ScaleEdit().UnitsLabel()->GetText(), c.scaleLabel);
            EXPECT_EQ(d.HMarginEdit().GetText(), c.hMargin);
            EXPECT_EQ(d.VMarginEdit().GetText(), "0.00") << "a key without a number reads as 0";
            SaveDialogShot(d, directory, c.units == 0 ? "print-scale" : "print-scale-metric");
            // The radios switch the scale field.
            uiframe::testing::ClickId(d, kPrintScaleFixedRadio);
            EXPECT_TRUE(d.ScaleEdit().IsWindowEnabled());
            uiframe::testing::ClickId(d, kPrintScaleFitRadio);
            EXPECT_FALSE(d.ScaleEdit().IsWindowEnabled());
            d.CmCancel();
        });
    }
}

TEST_F(PrintScaleDialog, OkStoresTheScaleInFeetAndWritesTheMarginsInInches) {
    struct Case {
        const char* what;
        int units;
        const char* scale;
        const char* hMargin;
        const char* vMargin;
        float feet;
        float paperUnit;
        const char* hLine;
        const char* vLine;
    };
    // The metric row traces the conversions back: 10 m / 0.3048 is 32.8084 ft, one centimetre of
    // paper is 1 / 2.54 = 0.3937008 in, and margins of 2.54 and 1.27 cm are written as 1 and 0.5
    // in.
    const Case cases[] = {
        {"metric", 1, "10", "2.54", "1.27", 32.8084f, 0.3937008f, "HMARGIN=1.000000", "VMARGIN=0.500000"},
        {"English", 0, "250", "0.5", "0", 250.0f, 1.0f, "HMARGIN=0.500000", "VMARGIN=0.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Change([&c](FPreferences& p) {
            p.theUnits = c.units;
            // Starting from fit to page makes the stored 0 below the work of OK.
            p.theFitToPage = 1;
        });
        // Cleared after Change, so that the dirty mark checked later comes from the dialog.
        run->SetDirty(false);
        FSetPrintScaleDialog dialog(nullptr, run);
        const int result = Run(dialog, [&](FSetPrintScaleDialog& d) {
            // The scale field is disabled while fit to page is chosen, so the radio comes before
            // the typing.
            uiframe::testing::ClickId(d, kPrintScaleFixedRadio);
            Retype(d.ScaleEdit(), c.scale);
            Retype(d.HMarginEdit(), c.hMargin);
            Retype(d.VMarginEdit(), c.vMargin);
            uiframe::testing::ClickId(d, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        FPreferences* p = Stored();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->theFitToPage, 0);
        EXPECT_NEAR(p->thePrintScaleLength.Value(), c.feet, 1e-3f);
        EXPECT_FLOAT_EQ(p->thePaperUnit, c.paperUnit);
        p->Forget();
        EXPECT_TRUE(run->IsDirty());
        const std::string settings = Settings();
        EXPECT_NE(settings.find(c.hLine), std::string::npos) << settings;
        EXPECT_NE(settings.find(c.vLine), std::string::npos) << settings;
        EXPECT_NE(settings.find("MasterDictionary=DICT/RUN"), std::string::npos) << "other keys stay";
    }
}

TEST_F(PrintScaleDialog, ARefusedFieldStoresNothingAndCancelKeepsTheStoredValues) {
    // The stored margin differs from those typed in the cases, so finding it again shows that
    // nothing was written.
    WriteSettings("[RKV]\nMasterDictionary=DICT/RUN\nHMARGIN=0.250000\n");
    struct Case {
        const char* what;
        const char* scale;
        const char* hMargin;
        bool ok;  // OK pressed (and refused) before Cancel
    };
    const Case cases[] = {
        {"scale of 100000", "100000", "1", true},
        {"margin of 100000", "20", "100000", true},
        {"Cancel after moving the radios", "20", "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script->AnswerMessageBoxes({IDOK});
        // The script's list of boxes grows over the cases, so each one counts from where it began.
        const size_t boxes = script->MessageBoxes().size();
        run->SetDirty(false);
        FSetPrintScaleDialog dialog(nullptr, run);
        const int result = Run(dialog, [&](FSetPrintScaleDialog& d) {
            uiframe::testing::ClickId(d, kPrintScaleFixedRadio);
            Retype(d.ScaleEdit(), c.scale);
            Retype(d.HMarginEdit(), c.hMargin);
            if (c.ok) {
                uiframe::testing::ClickId(d, IDOK);
                EXPECT_TRUE(d.GetWidget()->isVisible()) << "refused";
                EXPECT_EQ(d.Preferences()->theFitToPage, 1) << "nothing taken from the fields";
                // Cancel checks the fields as well: a valid value lets it close.
                Retype(c.scale[0] == '1' ? d.ScaleEdit() : d.HMarginEdit(), "5");
            }
            uiframe::testing::ClickId(d, IDCANCEL);
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(script->MessageBoxes().size(), boxes + (c.ok ? 1u : 0u)) << "the validator's message";
        // The case without OK shows no box, so its queued answer is taken back before it can serve
        // a later one.
        if (!c.ok) script->AnswerMessageBoxes({});
        FPreferences* p = Stored();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->theFitToPage, 1);
        EXPECT_FLOAT_EQ(p->thePrintScaleLength.Value(), 100.0f);
        p->Forget();
        EXPECT_FALSE(run->IsDirty());
        EXPECT_NE(Settings().find("HMARGIN=0.250000"), std::string::npos) << Settings();
    }
}

TEST_F(PrintScaleDialog, UnappliedInputChangesKeepTheDialogOpenWithNothingStored) {
    // The view now reports unapplied input, and OK has to ask it before storing. The first OK
    // therefore leaves the dialog, the run and the file as they were; the second, with the view's
    // input settled, stores and closes.
    view->holdsUnapplied = true;
    FSetPrintScaleDialog dialog(nullptr, run);
    Run(dialog, [&](FSetPrintScaleDialog& d) {
        uiframe::testing::ClickId(d, kPrintScaleFixedRadio);
        uiframe::testing::ClickId(d, IDOK);
        EXPECT_TRUE(d.GetWidget()->isVisible());
        // One OK asks the view exactly once.
        EXPECT_EQ(view->asked, 1);
        FPreferences* p = Stored();
        EXPECT_EQ(p->theFitToPage, 1);
        p->Forget();
        EXPECT_EQ(Settings().find("HMARGIN"), std::string::npos);
        view->holdsUnapplied = false;
        uiframe::testing::ClickId(d, IDOK);
        // A closed dialog may have no widget at all or just a hidden one, and both count as
        // closed.
        EXPECT_FALSE(d.GetWidget() != nullptr && d.GetWidget()->isVisible());
    });
    FPreferences* p = Stored();
    EXPECT_EQ(p->theFitToPage, 0);
    p->Forget();
    // The margins were never typed, yet OK writes them: a margin missing from the file is saved as
    // 0.
    EXPECT_NE(Settings().find("HMARGIN=0.000000"), std::string::npos);
}

TEST_F(PrintScaleDialog, HelpOpensItsPageAndClosingQuitsIt) {
    FSetPrintScaleDialog dialog(nullptr, run);
    Run(dialog, [](FSetPrintScaleDialog& d) {
        uiframe::testing::ClickId(d, kPrintScaleHelpButton);
        uiframe::testing::ClickId(d, IDCANCEL);
    });
    const auto& help = script->HelpRequests();
    // Two requests are expected, one from the button and one from closing the dialog; the fatal
    // check protects the indexing below.
    ASSERT_EQ(help.size(), 2u);
    EXPECT_EQ(help[0].file, "rkv.hlp");
    EXPECT_EQ(help[0].command, HELP_CONTEXT);
    EXPECT_EQ(help[0].data, static_cast<uintptr_t>(kPrintScaleDialogResource));
    EXPECT_EQ(help[1].command, HELP_QUIT);
}

// With a null run the dialog falls back to the English caption, and OK still returns IDOK but
// leaves the margins out of the settings file.
TEST_F(PrintScaleDialog, WithoutARunOkOnlyCloses) {
    FSetPrintScaleDialog dialog(nullptr, nullptr);
    const int result = Run(dialog, [](FSetPrintScaleDialog& d) {
        EXPECT_EQ(d.ScaleRadio().GetCaption(), "1 inch = ");
        uiframe::testing::ClickId(d, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Settings().find("HMARGIN"), std::string::npos);
}

}  // namespace
