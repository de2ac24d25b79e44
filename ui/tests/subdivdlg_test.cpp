// The subdivide-segment and combine-objects dialogs run modally on a real run, answered as a user
// would: the outputs after OK and Cancel, the unit of the length option, the refusal of values out
// of range, help.
#include "dialogtest.h"
#include "odaxdoc_fixture.h"

#include <ui/dialogs/editconv.h>
#include <ui/dialogs/subdivdlg.h>

#include <uiframe/services.h>

#include <functional>

using namespace rundoc_test;

namespace {

namespace ut = uiframe::testing;

// Runs two small modal dialogs on a real run document and checks what they leave in the caller's
// variables. The dialogs take references to their outputs, reset them in the constructor and fill
// them when OK closes the dialog, so a test keeps the variables alive around the dialog and reads
// them after Run. Run gives the script a function that plays the user while the dialog is modal;
// it has to end with a click that closes the dialog, or Execute would not return.
class SmallDialogs : public RunDocumentTest {
protected:
    void SetUp() override {
        RunDocumentTest::SetUp();
        run = NewRun("small");
        ASSERT_NE(run, nullptr);
        SetUnits(0);
        first = MakeZone("Zone A");
        second = MakeZone("Zone B");
        // The last argument is the point's number, which the dialog shows behind the zone's name
        // as "Zone A::7".
        point = new FPoint(0, 0, 0, 7);
    }
    void TearDown() override {
        // These objects are made with new and let go through Forget instead of delete, before the
        // base class tears down.
        point->Forget();
        first->Forget();
        second->Forget();
        RunDocumentTest::TearDown();
    }
    FContourZone* MakeZone(const char* name) {
        auto* zone = new FContourZone();
        zone->theName = name;
        return zone;
    }
    void SetUnits(int units) { SetRunUnits(*run, units); }
    // Runs dialog modally with what the user does once it shows. → its end code.
    int Run(uiframe::TDialog& dialog, std::function<void(uiframe::TDialog&)> user) {
        // Registered before Execute, which does not return until the dialog has ended. The user
        // function is copied into the callback; the dialog can be held by reference because it
        // outlives the call.
        script->OnNextModal([&dialog, user](uiframe::TWindow*) { user(dialog); });
        return dialog.Execute();
    }
    void Shot(uiframe::TWindow& window, const std::string& name) { SaveDialogShot(window, directory, name); }
    // An id without a control, or with one that is not a TStatic, gives an empty text, so a wrong
    // id fails as a comparison and not as a crash.
    std::string Text(uiframe::TDialog& dialog, int id) {
        auto* control = dynamic_cast<uiframe::TStatic*>(dialog.ChildWithId(id));
        return control ? control->GetText() : "";
    }

    FGVSDocument* run = nullptr;
    FContourZone* first = nullptr;
    FContourZone* second = nullptr;
    FPoint* point = nullptr;
};

TEST_F(SmallDialogs, SubdivideOutputs) {
    struct Case {
        const char* what;
        int units;
        std::function<void(FSubDivideSegmentDialog&)> user;  // before OK or Cancel
        int button;
        int result;
        // In number and length -1 means that this option was not the one chosen; after Cancel both
        // are -1.
        int16_t number;
        float length;
    };
    // The segment is 100 ft long, so the values offered are 2 parts or half the length, 50 ft.
    const Case cases[] = {
        {"OK unchanged", 0, [](FSubDivideSegmentDialog&) {}, uiframe::IDOK, uiframe::IDOK, 2, -1.0f},
        {"a number typed", 0, [](FSubDivideSegmentDialog& d) { d.NumberEdit().SetText("12"); }, uiframe::IDOK,
         uiframe::IDOK, 12, -1.0f},
        {"the length option, english", 0,
         [](FSubDivideSegmentDialog& d) { ut::ClickId(d, kSubdivideLengthRadio); }, uiframe::IDOK, uiframe::IDOK, -1,
         50.0f},
        {"the length option, metric: feet come back", 1,
         [](FSubDivideSegmentDialog& d) {
             ut::ClickId(d, kSubdivideLengthRadio);
             // Typed in metres, since the run is metric here, but handed back in feet: 10 / 0.3048
             // is about 32.81.
             d.LengthEdit().SetText("10.00");
         },
         uiframe::IDOK, uiframe::IDOK, -1, static_cast<float>(10.0L / 0.3048L)},
        {"Cancel", 0, [](FSubDivideSegmentDialog& d) { d.NumberEdit().SetText("5"); }, uiframe::IDCANCEL,
         uiframe::IDCANCEL, -1, -1.0f},
        {"an out-of-range number in the disabled field does not count", 0,
         [](FSubDivideSegmentDialog& d) {
             // Typed while the number option is still active. The click on the length option then
             // disables this field, so OK is not held up by the 500 and the offered length of 50
             // comes back.
             d.NumberEdit().SetText("500");
             ut::ClickId(d, kSubdivideLengthRadio);
         },
         uiframe::IDOK, uiframe::IDOK, -1, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUnits(c.units);
        // 99 is a value no case expects, so the -1 found right after construction must have been
        // written by the dialog.
        int16_t number = 99;
        float length = 99.0f;
        FSubDivideSegmentDialog dialog(nullptr, run, first, point, 100.0f, number, length);
        EXPECT_EQ(number, -1);
        EXPECT_EQ(length, -1.0f);
        int result = Run(dialog, [&](uiframe::TDialog&) {
            c.user(dialog);
            ut::ClickId(dialog, c.button);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(number, c.number);
        // The metric case goes through unit conversions, so the length is compared with the float
        // tolerance and not exactly.
        EXPECT_FLOAT_EQ(length, c.length);
    }
}

TEST_F(SmallDialogs, SubdivideShowsTheSegmentInTheRunsUnit) {
    struct Case {
        int units;
        const char* label;
        const char* current;
        const char* half;
    };
    // The same 100 ft segment in both units: 100 × 0.3048 = 30.48 m, and half of that is 15.24 m.
    const Case cases[] = {{0, "Length  (ft):", "100.00", "50.00"}, {1, "Length  (m):", "30.48", "15.24"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The unit belongs to the run and not to the dialog's arguments, so it is set before the
        // dialog is built.
        SetUnits(c.units);
        // Both may stay without a value here, because the constructor sets them before they are
        // read.
        int16_t number;
        float length;
        FSubDivideSegmentDialog dialog(nullptr, run, first, point, 100.0f, number, length);
        Run(dialog, [&](uiframe::TDialog&) {
            EXPECT_EQ(Text(dialog, kSubdivideName), "Zone A::7");
            EXPECT_EQ(Text(dialog, kSubdivideLengthLabel), c.label);
            EXPECT_EQ(Text(dialog, kSubdivideCurrentLength), c.current);
            EXPECT_EQ(dialog.LengthEdit().GetText(), c.half);
            EXPECT_EQ(dialog.NumberEdit().GetText(), "2");
            // The number option is active at the start, so only its field can be edited, although
            // both fields already show a value.
            EXPECT_TRUE(dialog.NumberEdit().IsWindowEnabled());
            EXPECT_FALSE(dialog.LengthEdit().IsWindowEnabled());
            // This is a second label beside the one with kSubdivideLengthLabel, and its text has
            // one blank before the bracket instead of two.
            EXPECT_EQ(dialog.LengthEdit().UnitsLabel()->GetText(),
                      std::string("Length (") + (c.units ? "m" : "ft") + "):");
            if (c.units == 1) Shot(dialog, "subdivide-metric");
            ut::ClickId(dialog, uiframe::IDCANCEL);
        });
    }
}

TEST_F(SmallDialogs, OutOfRangeValuesKeepTheDialogOpenOnOkAndCancel) {
    struct Case {
        const char* what;
        bool lengthOption;
        const char* text;
        int button;
    };
    // Cancel is in the table as well as OK: the field in use is checked on either button, so a
    // value out of range keeps the dialog open even when the user wants to leave it.
    const Case cases[] = {
        {"number 100, OK", false, "100", uiframe::IDOK},
        {"number 100, Cancel", false, "100", uiframe::IDCANCEL},
        {"length 99999.01, OK", true, "99999.01", uiframe::IDOK},
        {"length 100000, Cancel", true, "100000", uiframe::IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int16_t number;
        float length;
        FSubDivideSegmentDialog dialog(nullptr, run, first, point, 100.0f, number, length);
        // One answer is queued for the single box that the refused click brings up; the second
        // click meets a valid value.
        script->AnswerMessageBoxes({uiframe::IDOK});
        int result = Run(dialog, [&](uiframe::TDialog&) {
            if (c.lengthOption) {
                // The option is chosen first because the length field is disabled until then.
                ut::ClickId(dialog, kSubdivideLengthRadio);
                dialog.LengthEdit().SetText(c.text);
            } else {
                dialog.NumberEdit().SetText(c.text);
            }
            // Counted just before the click, so the difference of one belongs to this click alone.
            const std::size_t boxes = script->MessageBoxes().size();
            ut::ClickId(dialog, c.button);
            EXPECT_EQ(script->MessageBoxes().size(), boxes + 1);  // the field's report
            EXPECT_TRUE(dialog.IsWindowVisible());
            // Put right, the dialog closes.
            if (c.lengthOption)
                dialog.LengthEdit().SetText("20");
            else
                dialog.NumberEdit().SetText("3");
            ut::ClickId(dialog, c.button);
        });
        EXPECT_EQ(result, c.button);
        // The corrected 3 or 20 comes out only after OK and only for the option in use. Cancel
        // leaves both at -1, although the field was valid by then. The run is in feet, so 20 needs
        // no conversion and can be compared exactly.
        EXPECT_EQ(number, c.button == uiframe::IDOK && !c.lengthOption ? 3 : -1);
        EXPECT_EQ(length, c.button == uiframe::IDOK && c.lengthOption ? 20.0f : -1.0f);
    }
}

TEST_F(SmallDialogs, CombineOutputs) {
    FContourZone* longer = MakeZone("A zone with a rather long name");
    struct Case {
        const char* what;
        FContourZone* secondObject;
        std::function<void(FCombineObjectsDialog&)> user;
        int button;
        int result;
        // The object picked with the radio buttons, the first one unless the user changes it; null
        // after Cancel.
        FContourZone* defaults;
        std::string name;
    };
    // The offered name joins the two objects' names with a hyphen. A typed name of 60 characters
    // comes back with its first 48.
    const Case cases[] = {
        {"OK unchanged", second, [](FCombineObjectsDialog&) {}, uiframe::IDOK, uiframe::IDOK, first, "Zone A-Zone B"},
        {"defaults from the second, a name typed", second,
         [](FCombineObjectsDialog& d) {
             ut::ClickId(d, kCombineSecondRadio);
             d.NameEdit().SetText("Joined");
         },
         uiframe::IDOK, uiframe::IDOK, second, "Joined"},
        {"a long name is cut to 48", longer, [](FCombineObjectsDialog&) {}, uiframe::IDOK, uiframe::IDOK, first,
         std::string("Zone A-A zone with a rather long name").substr(0, 48)},
        {"a 60-character name typed", second,
         [](FCombineObjectsDialog& d) { d.NameEdit().SetText(std::string(60, 'n')); }, uiframe::IDOK, uiframe::IDOK,
         first, std::string(48, 'n')},
        {"Cancel", second, [](FCombineObjectsDialog& d) { ut::ClickId(d, kCombineSecondRadio); }, uiframe::IDCANCEL,
         uiframe::IDCANCEL, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both outputs start with something in them, so the null and the empty text below show
        // that the constructor reset them.
        FPolylineObject* defaults = second;
        std::string name = "old";
        FCombineObjectsDialog dialog(nullptr, first, c.secondObject, defaults, name);
        EXPECT_EQ(defaults, nullptr);
        EXPECT_EQ(name, "");
        int result = Run(dialog, [&](uiframe::TDialog&) {
            // The radio button carries the object's own name as its caption, which tells the user
            // whose defaults are being picked.
            EXPECT_EQ(dynamic_cast<uiframe::TButton*>(dialog.ChildWithId(kCombineFirstRadio))->GetCaption(), "Zone A");
            c.user(dialog);
            ut::ClickId(dialog, c.button);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(defaults, c.defaults);
        EXPECT_EQ(name, c.name);
    }
    // Made by this test and unknown to TearDown, so it is released here, after the last dialog
    // that was given it.
    longer->Forget();
}

TEST_F(SmallDialogs, HelpOpensTheTemplatesPageAndClosesWithTheDialog) {
    FPolylineObject* defaults;
    std::string name;
    FCombineObjectsDialog dialog(nullptr, first, second, defaults, name);
    Run(dialog, [&](uiframe::TDialog&) {
        // The help button leaves the dialog open, so the picture and the click on OK can follow.
        ut::ClickId(dialog, kDialogHelpButton);
        Shot(dialog, "combine");
        ut::ClickId(dialog, uiframe::IDOK);
    });
    // Read after Run, because the second request is sent only when the dialog closes: first the
    // page whose context number is the dialog's resource id, then the quit.
    const auto& help = script->HelpRequests();
    ASSERT_EQ(help.size(), 2u);
    EXPECT_EQ(help[0].file, "rkv.hlp");
    EXPECT_EQ(help[0].command, uiframe::HELP_CONTEXT);
    EXPECT_EQ(help[0].data, static_cast<uintptr_t>(kCombineDialogResource));
    EXPECT_EQ(help[1].command, uiframe::HELP_QUIT);
}

}  // namespace
