// The preference dialogs on real runs: OK's order of notifications, storing and the run's state,
// Cancel, the unit conversions of the General dialog, the identification texts, the defaults of
// new input objects and the commands that open them.
#include <ui/dialogs/prefbase.h>

#include <ui/dialogs/contlevdlg.h>

#include <ui/commands.h>
#include <ui/dialogs/editconv.h>
#include <ui/gvsview.h>
#include <ui/odaxdoc.h>

#include <nobject/dictclasses.h>

#include <odcore/odcallback.h>

#include <uiframe/services.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogtest.h"
#include "gvsview_fixture.h"
#include "odaxdoc_fixture.h"

using namespace uiframe;

namespace {

// A view that also records the run's unit system at each notification.
class UnitsView : public gvsview_test::RecordingView {
public:
    // The base view gets the run and a window title, and the run is kept here as well so that
    // Notify can ask it for its units. The run must outlive the view, because only a reference is
    // held.
    UnitsView(FGVSDocument& run) : RecordingView(run, "Plan View"), run(run) {}
    // The units are read at the moment the notification arrives, so a recorded pair shows whether
    // the new preferences were already in force at that point. The event is then handed on to
    // RecordingView, whose own counting, used through Count, goes on working.
    bool Notify(int event, intptr_t item) override {
        // Other events, such as kNotifyResultsInvalid, are left out of seen, so a test can compare
        // the whole vector without listing notifications it does not care about.
        if (event == vnUnitsChanging || event == vnUnitsChanged || event == vnPreferencesChanged)
            seen.push_back({event, run.GetUnits()});
        return RecordingView::Notify(event, item);
    }
    // One recorded notification: the event code and the run's unit system while it was being
    // delivered, 0 for English and 1 for metric.
    struct Event {
        int event;
        int units;
        // The defaulted comparison lets EXPECT_EQ compare whole vectors of events, order and
        // length included.
        bool operator==(const Event&) const = default;
    };
    FGVSDocument& run;
    std::vector<Event> seen;
};

// Gives each test a fresh run with a recording view on it. A test acts on a dialog through Run,
// then checks two sides: what was stored, through Stored, and what was announced, through
// view->seen.
class PreferenceDialogs : public rundoc_test::RunDocumentTest {
protected:
    // The base SetUp must come first, as NewRun is part of what it prepares. If the run cannot be
    // made, the assertion leaves view null, and GoogleTest skips the test body after a fatal
    // failure in SetUp.
    void SetUp() override {
        RunDocumentTest::SetUp();
        run = NewRun("prefs");
        ASSERT_NE(run, nullptr);
        view = new UnitsView(*run);
    }

    // Runs dialog modally with action inside; a dialog still open afterwards is ended.
    template <class Dialog>
    int Run(Dialog& dialog, const std::function<void(Dialog&)>& action) {
        // The action has to be queued before Execute, which does not return until the modal loop
        // ends. Ending a dialog that is still visible matters when OK was refused or when an
        // ASSERT left the action early: without it the loop would go on and the test would hang.
        script->OnNextModal([&dialog, action](TWindow*) {
            action(dialog);
            if (dialog.GetWidget() != nullptr && dialog.GetWidget()->isVisible()) dialog.EndDialog(IDCANCEL);
        });
        // This is the code the dialog was ended with. It is IDCANCEL both for a real cancel and
        // for a dialog that had to be ended by the step above.
        return dialog.Execute();
    }

    // The stored preferences, read again from the database.
    FPreferences* Stored() { return StoredPreferences(*run); }
    // Changes the stored preferences as another path would.
    void Change(const std::function<void(FPreferences&)>& edit) { ChangePreferences(*run, edit); }
    // The field is emptied first, so that the typed text replaces the shown value and is not mixed
    // with it.
    static void Retype(TEdit& edit, const std::string& text) {
        edit.SetText("");
        uiframe::testing::Type(edit, text);
    }
    void Shot(TWindow& window, const std::string& name) { SaveDialogShot(window, directory, name); }

    // Both pointers are set in SetUp and are null until then.
    FGVSDocument* run = nullptr;
    UnitsView* view = nullptr;
};

// The listeners need the first notification while the old units still hold and the second once the
// new ones do, so the test records the units seen at each step.
TEST_F(PreferenceDialogs, NewUnitsAreAnnouncedBeforeAndAfterTheyAreStored) {
    // A new run here starts in metric units (1), so it is set to English first. Otherwise choosing
    // entry 1 below would be no change and the two units notifications would not come.
    SetRunUnits(*run, 0);
    FGeneralPreferencesDialog dialog(nullptr, run);
    const int result = Run<FGeneralPreferencesDialog>(dialog, [&](FGeneralPreferencesDialog& d) {
        EXPECT_EQ(d.UnitsList().GetText(), "English");
        Shot(d, "preferences-general");
        // The index in the list is the stored unit value: entry 0 is English and entry 1 is
        // metric.
        uiframe::testing::Select(d.UnitsList(), 1);
        uiframe::testing::ClickId(d, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    // The units column is the point of the check: 0 at the first event shows that nothing is
    // stored yet, 1 at the second shows that the store is done. The general notification comes
    // last.
    const std::vector<UnitsView::Event> expected = {
        {vnUnitsChanging, 0}, {vnUnitsChanged, 1}, {vnPreferencesChanged, 1}};
    EXPECT_EQ(view->seen, expected) << "52 while the run is still English, then 51 and 50";
    FPreferences* p = Stored();
    EXPECT_EQ(p->theUnits, 1);
    // The object from Stored must be released with Forget, and its values must be read before
    // that. The other tests follow the same pattern.
    p->Forget();
    EXPECT_EQ(run->GetUnits(), 1);
    EXPECT_TRUE(run->IsDirty());
}

TEST_F(PreferenceDialogs, OkWithoutChangeOnlyAnnouncesAndKeepsTheResults) {
    // A state other than 0 is needed here, because losing the results would set it to 0 and could
    // not be seen from a run that starts there.
    Change([](FPreferences& p) { p.theResultsState = 1; });
    FGeneralPreferencesDialog dialog(nullptr, run);
    Run<FGeneralPreferencesDialog>(dialog, [](FGeneralPreferencesDialog& d) { uiframe::testing::ClickId(d, IDOK); });
    // The units notifications are missing because the units stayed at 1, the value of a new run.
    // The general notification comes even though no value changed.
    const std::vector<UnitsView::Event> expected = {{vnPreferencesChanged, 1}};
    EXPECT_EQ(view->seen, expected);
    EXPECT_EQ(view->Count(kNotifyResultsInvalid), 0);
    EXPECT_TRUE(script->MessageBoxes().empty());
    FPreferences* p = Stored();
    EXPECT_EQ(p->theResultsState, 1);
    p->Forget();
}

// The counterpart of the test above: one changed value that the results depend on drops them, with
// a message to the user and a notification to the views.
TEST_F(PreferenceDialogs, ANewDefaultGroundTypeInvalidatesTheResults) {
    Change([](FPreferences& p) { p.theResultsState = 2; });
    // The answer is queued before the dialog runs, since the box appears in the middle of OK's
    // work and waits for a reply.
    script->AnswerMessageBoxes({IDOK});
    FGeneralPreferencesDialog dialog(nullptr, run);
    Run<FGeneralPreferencesDialog>(dialog, [](FGeneralPreferencesDialog& d) {
        EXPECT_EQ(d.GroundTypeList().GetText(), "Lawn");
        ASSERT_EQ(d.GroundTypeList().GetCount(), 8);
        EXPECT_EQ(d.GroundTypeList().GetString(7), "Powder Snow");
        // The list index is stored as the ground type, so entry 1 comes back below as
        // theDefaultGroundType 1. The run starts at entry 0, Lawn.
        uiframe::testing::Select(d.GroundTypeList(), 1);
        uiframe::testing::ClickId(d, IDOK);
    });
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].text, ProgramString(kMsgGeometryChanged));
    // The results state falls from 2 to 0 and the views hear of it exactly once.
    EXPECT_EQ(view->Count(kNotifyResultsInvalid), 1);
    FPreferences* p = Stored();
    EXPECT_EQ(p->theResultsState, 0);
    EXPECT_EQ(p->theDefaultGroundType, 1);
    p->Forget();
}

TEST_F(PreferenceDialogs, ValuesAreShownAndStoredInTheChosenUnits) {
    struct Case {
        const char* what;
        int units;
        int edit;  // 0 temperature, 1 distance limit, 2 subsource height
        const char* typed;
        float storedEnglish;
    };
    // The stored values are English whatever units were typed: 20 deg C is 20 * 9 / 5 + 32 = 68
    // deg F, 150 m is 150 / 0.3048 = 492.126 ft, and 3.5 m is 11.4829 ft. The two English cases
    // must pass through unchanged.
    const Case cases[] = {
        {"20 deg C", 1, 0, "20", 68.0f},
        {"50 deg F", 0, 0, "50", 50.0f},
        {"150 m", 1, 1, "150", 492.126f},
        {"300 ft", 0, 1, "300", 300.0f},
        {"3.5 m subsource", 1, 2, "3.5", 11.4829f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The units are set before the dialog is built, so that the fields open in them and the
        // typed text is read in them.
        SetRunUnits(*run, c.units);
        {
            // The inner block destroys this dialog before the stored values are read and before a
            // second one is opened on the same run.
            FGeneralPreferencesDialog dialog(nullptr, run);
            Run<FGeneralPreferencesDialog>(dialog, [&c](FGeneralPreferencesDialog& d) {
                TEdit* edits[] = {&d.TemperatureEdit(), &d.DistanceLimitEdit(), &d.SubsourceHeightEdit()};
                Retype(*edits[c.edit], c.typed);
                uiframe::testing::ClickId(d, IDOK);
            });
        }
        FPreferences* p = Stored();
        // The three values are put in the order of Case::edit, so one index picks both the edit
        // field and its stored value. The cast brings the temperature to float, as the braces of a
        // float array do not accept a narrowing conversion.
        const float stored[] = {static_cast<float>(p->theTemperature.GetValue(0)), p->theDistanceLimit.GetValue(0),
                                p->theSubsourceHeight.GetValue(0)};
        EXPECT_NEAR(stored[c.edit], c.storedEnglish, 0.01f);
        p->Forget();
        // Shown again as typed when the dialog opens in the same units.
        FGeneralPreferencesDialog again(nullptr, run);
        Run<FGeneralPreferencesDialog>(again, [&c](FGeneralPreferencesDialog& d) {
            TEdit* edits[] = {&d.TemperatureEdit(), &d.DistanceLimitEdit(), &d.SubsourceHeightEdit()};
            // Numbers are compared and not texts, because a value that went to feet and back may
            // be shown with other digits: 150 m is stored as 492.126 ft and only comes near 150
            // again.
            EXPECT_NEAR(std::stod(edits[c.edit]->GetText()), std::stod(c.typed), 0.01);
            d.CmCancel();
        });
    }
}

// Switching the list converts only what the fields show. The stored preferences and the views must
// not notice it until OK, and here OK never comes.
TEST_F(PreferenceDialogs, SwitchingTheUnitsConvertsTheShownValuesAndCancelKeepsTheStoredOnes) {
    SetRunUnits(*run, 0);
    FGeneralPreferencesDialog dialog(nullptr, run);
    const int result = Run<FGeneralPreferencesDialog>(dialog, [&](FGeneralPreferencesDialog& d) {
        // The default distance limit is 492.13 ft, which is 150.001 m. This is why the metric
        // checks below allow 0.01 and do not ask for exactly 150.
        EXPECT_NEAR(std::stod(d.DistanceLimitEdit().GetText()), 492.13, 0.01);
        EXPECT_EQ(d.TemperatureEdit().GetText(), "68");
        EXPECT_EQ(d.DistanceLimitEdit().UnitsLabel()->GetText(), "Distance Limit (ft):");
        EXPECT_EQ(d.TemperatureEdit().UnitsLabel()->GetText(), "Temp. (deg F)");
        // An edit that has not been stored, with two jobs: it must survive the unit switch
        // unconverted, and after the cancel the stored humidity must still be 50.
        d.HumidityEdit().SetText("40");
        uiframe::testing::Select(d.UnitsList(), 1);
        EXPECT_EQ(d.ShownUnits(), 1);
        EXPECT_NEAR(std::stod(d.DistanceLimitEdit().GetText()), 150.0, 0.01);
        EXPECT_NEAR(std::stod(d.SubsourceHeightEdit().GetText()), 3.5, 0.01);
        EXPECT_EQ(d.TemperatureEdit().GetText(), "20");
        EXPECT_EQ(d.HumidityEdit().GetText(), "40") << "humidity has no units";
        EXPECT_EQ(d.DistanceLimitEdit().UnitsLabel()->GetText(), "Distance Limit (m):");
        Shot(d, "preferences-general-metric");
        // And back: the values round the trip.
        uiframe::testing::Select(d.UnitsList(), 0);
        EXPECT_NEAR(std::stod(d.DistanceLimitEdit().GetText()), 492.13, 0.01);
        EXPECT_EQ(d.TemperatureEdit().GetText(), "68");
        // Metric is chosen again before the cancel, so that the stored units of 0 checked below
        // prove that the choice was dropped. Leaving the list on English would prove nothing.
        uiframe::testing::Select(d.UnitsList(), 1);
        uiframe::testing::ClickId(d, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    FPreferences* p = Stored();
    EXPECT_NEAR(p->theDistanceLimit.GetValue(0), 492.13f, 0.001f);
    EXPECT_NEAR(p->theSubsourceHeight.GetValue(0), 11.48f, 0.001f);
    EXPECT_EQ(p->theUnits, 0);
    EXPECT_EQ(p->theRelativeHumidity, 50);
    p->Forget();
    // Not even vnUnitsChanging was sent, though the list changed three times.
    EXPECT_TRUE(view->seen.empty());
}

// OK checks the fields before it stores or announces anything, so one bad value holds back the
// valid changes made along with it.
TEST_F(PreferenceDialogs, ARefusedFieldStoresNothing) {
    struct Case {
        const char* what;
        int edit;  // 0 humidity, 1 temperature, 2 distance limit
        const char* typed;
    };
    const Case cases[] = {{"humidity 10000", 0, "10000"}, {"temperature 1000", 1, "1000"}, {"distance 100000", 2, "100000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The view and the script live through all the cases, so the events are cleared and the
        // message boxes are counted from the number already there.
        view->seen.clear();
        script->AnswerMessageBoxes({IDOK});
        const size_t boxes = script->MessageBoxes().size();
        FGeneralPreferencesDialog dialog(nullptr, run);
        Run<FGeneralPreferencesDialog>(dialog, [&c](FGeneralPreferencesDialog& d) {
            // A valid change beside the refused one: the run is metric, so a partial store would
            // leave units 0, which the check for theUnits 1 would catch.
            uiframe::testing::Select(d.UnitsList(), 0);
            TEdit* edits[] = {&d.HumidityEdit(), &d.TemperatureEdit(), &d.DistanceLimitEdit()};
            Retype(*edits[c.edit], c.typed);
            uiframe::testing::ClickId(d, IDOK);
            EXPECT_TRUE(d.GetWidget()->isVisible()) << "refused";
            // The unit switch happens while the refused text is still in the field, and it must
            // cope with that without a message of its own. The count of exactly one new box after
            // the dialog covers this step too.
            uiframe::testing::Select(d.UnitsList(), 1);
            Retype(*edits[c.edit], "10");
            d.CmCancel();
        });
        EXPECT_EQ(script->MessageBoxes().size(), boxes + 1) << "the validator's message";
        EXPECT_TRUE(view->seen.empty());
        // A refused OK followed by a cancel leaves the run without anything to save.
        EXPECT_FALSE(run->IsDirty());
        FPreferences* p = Stored();
        EXPECT_EQ(p->theRelativeHumidity, 50);
        EXPECT_EQ(p->theTemperature.GetValue(0), 68);
        EXPECT_NEAR(p->theDistanceLimit.GetValue(0), 492.13f, 0.001f);
        EXPECT_EQ(p->theUnits, 1);
        p->Forget();
    }
}

TEST_F(PreferenceDialogs, UnappliedInputChangesKeepTheDialogOpen) {
    // The view now answers that it holds input changes not yet applied. OK has to ask the views
    // about this before it goes on.
    view->holdsUnapplied = true;
    FGeneralPreferencesDialog dialog(nullptr, run);
    Run<FGeneralPreferencesDialog>(dialog, [&](FGeneralPreferencesDialog& d) {
        uiframe::testing::Select(d.UnitsList(), 0);
        uiframe::testing::ClickId(d, IDOK);
        EXPECT_TRUE(d.GetWidget()->isVisible());
        // One question for one OK. The dialog stays open, so the user can apply the changes and
        // press OK again, as the next two lines do.
        EXPECT_EQ(view->asked, 1);
        view->holdsUnapplied = false;
        uiframe::testing::ClickId(d, IDOK);
    });
    // The sequence appears once, although OK was pressed twice: the refused attempt announced
    // nothing. The run goes from metric, 1, to English, 0.
    const std::vector<UnitsView::Event> expected = {
        {vnUnitsChanging, 1}, {vnUnitsChanged, 0}, {vnPreferencesChanged, 0}};
    EXPECT_EQ(view->seen, expected);
}

// The dialogs share their help handling through FPreferencesBaseDialog, so one check is run
// against each of the three.
TEST_F(PreferenceDialogs, HelpOpensTheDialogsPageAndClosingQuitsIt) {
    const int ids[] = {kGeneralPreferencesResource, kUserPreferencesResource, kInputDefaultsResource};
    for (int id : ids) {
        SCOPED_TRACE(id);
        const size_t before = script->HelpRequests().size();
        // Taking the base class lets the same lambda serve the three Run calls, each of which
        // expects a function on its own dialog type.
        auto check = [&](FPreferencesBaseDialog& d) {
            uiframe::testing::ClickId(d, kPreferencesHelpButton);
            uiframe::testing::ClickId(d, IDCANCEL);
        };
        if (id == kGeneralPreferencesResource) {
            FGeneralPreferencesDialog d(nullptr, run);
            Run<FGeneralPreferencesDialog>(d, check);
        } else if (id == kUserPreferencesResource) {
            FUserPreferencesDialog d(nullptr, run);
            Run<FUserPreferencesDialog>(d, check);
        } else {
            FInputDefaultsDialog d(nullptr, run);
            Run<FInputDefaultsDialog>(d, check);
        }
        const auto& help = script->HelpRequests();
        // The requests add up over the loop, so the two new ones are found from before: the page
        // that was opened, then the quit sent when the dialog closes.
        ASSERT_EQ(help.size(), before + 2);
        EXPECT_EQ(help[before].file, "rkv.hlp");
        EXPECT_EQ(help[before].command, HELP_CONTEXT);
        // The resource number of the dialog is also the context number of its help page.
        EXPECT_EQ(help[before].data, static_cast<uintptr_t>(id));
        EXPECT_EQ(help[before + 1].command, HELP_QUIT);
    }
}

TEST_F(PreferenceDialogs, IdentificationTextsAreCutTo199CharactersAndStored) {
    // 250 characters are well over the 199 the field takes. The long title is written straight
    // into the preferences, past the dialog, to see what opening the dialog makes of it.
    const std::string longTitle(250, 'T');
    Change([&](FPreferences& p) {
        p.theRunTitle = OdString(longTitle.c_str());
        p.theOrganization = OdString("Acoustics Office");
        p.thePopupHelp = 1;
    });
    FUserPreferencesDialog dialog(nullptr, run);
    Run<FUserPreferencesDialog>(dialog, [&](FUserPreferencesDialog& d) {
        EXPECT_EQ(d.RunTitleEdit().GetText(), longTitle.substr(0, 199));
        EXPECT_EQ(d.OrganizationEdit().GetText(), "Acoustics Office");
        EXPECT_EQ(d.PopupHelpBox().GetCheck(), BF_CHECKED);
        Shot(d, "preferences-identification");
        Retype(d.ProjectEdit(), "Contract 7");
        Retype(d.AnalysisByEdit(), "Analyst");
        d.PopupHelpBox().Uncheck();
        uiframe::testing::ClickId(d, IDOK);
    });
    FPreferences* p = Stored();
    // The title was not touched in the dialog, yet the stored one is shorter now: OK writes back
    // what the fields hold, and the field held only the first 199 characters.
    EXPECT_EQ(std::string(p->theRunTitle.StrGet()), longTitle.substr(0, 199));
    EXPECT_EQ(std::string(p->theOrganization.StrGet()), "Acoustics Office");
    EXPECT_EQ(std::string(p->theProject.StrGet()), "Contract 7");
    EXPECT_EQ(std::string(p->theAnalysisBy.StrGet()), "Analyst");
    EXPECT_EQ(p->thePopupHelp, 0);
    p->Forget();
    // Identification texts touch neither units nor results, so only the general notification is
    // sent.
    const std::vector<UnitsView::Event> expected = {{vnPreferencesChanged, 1}};
    EXPECT_EQ(view->seen, expected);
}

// ---- defaults of new input objects --------------------------------------------------------------

class InputDefaults : public PreferenceDialogs {
protected:
    // Puts a named object of type T into the run's database. The order matters: Assign ties the
    // object to the database before Store writes it, and Forget gives up the reference last. The
    // function returns void because the ASSERT macros need that.
    template <class T>
    void StoreNamed(const char* name) {
        auto* object = new T();
        ASSERT_GE(object->Assign(run->GetBase()), 0);
        object->theName = name;
        ASSERT_GE(object->Store(OdDEEP), 0);
        object->Forget();
    }
    // Reads the default barrier from the stored preferences, with "(none)" standing for a null
    // reference. The name is copied into a std::string before Forget, so it does not depend on the
    // released object.
    std::string DefaultBarrierName() {
        FPreferences* p = Stored();
        std::string name = "(none)";
        if (p->theDefaultBarrier != nullptr) {
            OdString text;
            p->theDefaultBarrier->GetInfo(&text);
            name = text.StrGet();
        }
        p->Forget();
        return name;
    }
    // Opens the dialog, lets choose act, presses OK.
    void ChooseAndOk(const std::function<void(FInputDefaultsDialog&)>& act) {
        // A new dialog is built on each call, so its lists are filled from what the previous OK
        // stored and not from leftovers of an earlier dialog. If act leaves early through an
        // ASSERT, OK is still pressed.
        FInputDefaultsDialog dialog(nullptr, run);
        Run<FInputDefaultsDialog>(dialog, [&](FInputDefaultsDialog& d) {
            act(d);
            uiframe::testing::ClickId(d, IDOK);
        });
    }
};

TEST_F(InputDefaults, AnEmptyRunListsOnlyTheProgramDefaults) {
    FInputDefaultsDialog dialog(nullptr, run);
    Run<FInputDefaultsDialog>(dialog, [&](FInputDefaultsDialog& d) {
        // Eight lists, one for each kind of input object. Their single entry is the one that
        // stands for no chosen object, and it must also be the selected one.
        for (TComboBox* list : {&d.BarrierList(), &d.BuildingList(), &d.ContourZoneList(), &d.GroundZoneList(),
                                &d.TerrainLineList(), &d.ReceiverList(), &d.RoadwayList(), &d.TreeZoneList()}) {
            EXPECT_EQ(list->GetCount(), 1);
            EXPECT_EQ(list->GetText(), kProgramDefaultsEntry);
        }
        d.CmCancel();
    });
}

TEST_F(InputDefaults, AChosenBarrierIsTheDefaultAndTheProgramDefaultsReleaseIt) {
    StoreNamed<FBarrier>("B1");
    StoreNamed<FBarrier>("B2");
    // The tree zone must stay out of the barrier list: the count of 3 below is the program
    // defaults entry plus B1 and B2.
    StoreNamed<FTreeZone>("T1");
    ChooseAndOk([this](FInputDefaultsDialog& d) {
        ASSERT_EQ(d.BarrierList().GetCount(), 3);
        EXPECT_EQ(d.BarrierList().GetString(0), kProgramDefaultsEntry);
        Shot(d, "preferences-defaults");
        // The order of the names in the list is not taken for granted: B2 is looked for at index 1
        // and otherwise must be at 2.
        uiframe::testing::Select(d.BarrierList(), d.BarrierList().GetString(1) == "B2" ? 1 : 2);
    });
    EXPECT_EQ(DefaultBarrierName(), "B2");
    // Reopened: the list shows it; OK keeps it.
    ChooseAndOk([](FInputDefaultsDialog& d) {
        EXPECT_EQ(d.BarrierList().GetText(), "B2");
        // T1 exists but was not chosen, so its list stays on the program defaults. An OK for the
        // barrier must not pick a default for the other kinds.
        EXPECT_EQ(d.TreeZoneList().GetText(), kProgramDefaultsEntry);
    });
    EXPECT_EQ(DefaultBarrierName(), "B2");
    // Choosing entry 0 has to clear the stored reference, not merely leave it alone.
    ChooseAndOk([](FInputDefaultsDialog& d) { uiframe::testing::Select(d.BarrierList(), 0); });
    EXPECT_EQ(DefaultBarrierName(), "(none)");
}

TEST_F(InputDefaults, CancelKeepsTheStoredDefault) {
    StoreNamed<FBarrier>("B1");
    FInputDefaultsDialog dialog(nullptr, run);
    Run<FInputDefaultsDialog>(dialog, [](FInputDefaultsDialog& d) {
        // Entry 0 is the program defaults, so index 1 is B1, the only barrier. The cancel must
        // drop this choice.
        uiframe::testing::Select(d.BarrierList(), 1);
        uiframe::testing::ClickId(d, IDCANCEL);
    });
    EXPECT_EQ(DefaultBarrierName(), "(none)");
    EXPECT_TRUE(view->seen.empty());
}

// Barriers are kept as a reference, but receiver defaults are kept as copied values, so the dialog
// cannot tell later which receiver they came from. OK may therefore act only on a choice made in
// this session.
TEST_F(InputDefaults, ReceiverDefaultsChangeOnlyByAChoiceInTheReceiverList) {
    // A receiver R1 of height 20 ft; the preferences copied its values earlier.
    auto* receiver = new FReceiver();
    ASSERT_GE(receiver->Assign(run->GetBase()), 0);
    receiver->theName = "R1";
    receiver->theHeight = 20.0f;
    ASSERT_GE(receiver->Store(OdDEEP), 0);
    // The copy is made while the receiver is still held. It is released only afterwards.
    Change([&](FPreferences& p) { p.SetReceiverDefaults(receiver); });
    receiver->Forget();
    // Reads the stored height anew for each case and releases the preferences before returning the
    // number.
    auto height = [this] {
        FPreferences* p = Stored();
        const float h = p->theReceiverHeight.GetValue(0);
        p->Forget();
        return h;
    };
    struct Case {
        const char* what;
        int choose;  // -1 none, else the index chosen in the receiver list
        float height;
    };
    // The cases depend on their order, as each starts from what the last one stored: 20 ft stays
    // 20, then falls to 4.92, then returns to 20. The last case would show nothing if the second
    // had not changed the height first.
    const Case cases[] = {
        {"OK alone keeps the copied values", -1, 20.0f},
        {"the program defaults restore 4.92 ft", 0, 4.92f},
        {"R1 copies its values again", 1, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChooseAndOk([&c](FInputDefaultsDialog& d) {
            // The list opens on the program defaults even when the stored values came from R1. If
            // OK took the shown entry at its word, the first case would end at 4.92 ft.
            EXPECT_EQ(d.ReceiverList().GetText(), kProgramDefaultsEntry);
            // In the second case entry 0 is already the one shown. Selecting it still has to count
            // as a choice.
            if (c.choose >= 0) uiframe::testing::Select(d.ReceiverList(), c.choose);
        });
        EXPECT_NEAR(height(), c.height, 0.001f);
    }
}

// ---- commands ----------------------------------------------------------------------------------

TEST_F(PreferenceDialogs, CommandsOpenTheirDialogsOnTheCurrentRun) {
    // The command table is shared by the whole program, so it is emptied before the commands are
    // registered. What Find returns below then comes from RegisterPreferenceCommands.
    rkvcmd::FCommandTable::Program().Clear();
    RegisterPreferenceCommands();
    struct Case {
        uint32_t command;
        const char* caption;
    };
    const Case cases[] = {{rkvcmd::CM_GENERALPREFERENCES, "General"},
                          {rkvcmd::CM_RUNIDENTIFICATION, "Run Identification"},
                          {rkvcmd::CM_INPUTDEFAULTS, "Default Input Objects"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const rkvcmd::FCommandOpener* opener = rkvcmd::FCommandTable::Program().Find(c.command);
        ASSERT_NE(opener, nullptr);
        std::string caption;
        bool preference = false;
        script->OnNextModal([&](TWindow* modal) {
            auto* dialog = dynamic_cast<FPreferencesBaseDialog*>(modal);
            // The dialog must be a preference dialog and must work on the run that was passed to
            // the opener. The result is kept in a variable, because the dialog is gone when open
            // returns.
            preference = dialog != nullptr && dialog->Document() == run;
            caption = modal->GetWidget()->windowTitle().toStdString();
            if (dialog != nullptr) dialog->CmCancel();
        });
        opener->open(run);
        EXPECT_TRUE(preference);
        EXPECT_EQ(caption, c.caption);
        opener->open(nullptr);  // no run: nothing opens (a modal loop would wait for the script)
    }
    // Leaves no preference commands behind for tests that run later in the same process.
    rkvcmd::FCommandTable::Program().Clear();
}

// The six fields are two triples of minimum, maximum and step: 0 to 2 for the absolute levels and
// 3 to 5 for the relative ones. Each triple is put in order by itself.
TEST_F(PreferenceDialogs, ContourLevelsReversedRangesAreStoredSwapped) {
    FContourLevelsDialog dialog(nullptr, run);
    std::vector<std::string> shown;
    const int result = Run<FContourLevelsDialog>(dialog, [&](FContourLevelsDialog& d) {
        Shot(d, "contour-levels");
        Retype(d.LevelEdit(0), "80");
        Retype(d.LevelEdit(1), "50");
        Retype(d.LevelEdit(3), "10");
        Retype(d.LevelEdit(4), "-20");
        uiframe::testing::ClickId(d, IDOK);
        // The texts are read after OK, while the dialog object still exists, to see that the swap
        // is also written back into the fields: 80 and 50 come back as 50 and 80.
        for (int i = 0; i < 6; ++i) shown.push_back(d.LevelEdit(i).GetText());
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(std::stof(shown[0]), 50.0f);
    EXPECT_EQ(std::stof(shown[1]), 80.0f);
    FPreferences* p = Stored();
    EXPECT_EQ(p->theAbsoluteContourLevels.theMinimum, 50.0f);
    EXPECT_EQ(p->theAbsoluteContourLevels.theMaximum, 80.0f);
    // Only minimum and maximum trade places. The step was not typed and keeps its default of 5.
    EXPECT_EQ(p->theAbsoluteContourLevels.theStep, 5.0f);
    EXPECT_EQ(p->theRelativeContourLevels.theMinimum, -20.0f);
    EXPECT_EQ(p->theRelativeContourLevels.theMaximum, 10.0f);
    p->Forget();
    EXPECT_EQ(view->seen.back().event, vnPreferencesChanged);
}

TEST_F(PreferenceDialogs, ContourLevelsOutsideTheCheckOpenAsDefaultsAndCancelKeepsThem) {
    Change([](FPreferences& p) {
        // Both ranges are written past the dialog, with values that its own fields would not all
        // accept.
        p.theAbsoluteContourLevels = FRangeStruct{10.0f, 1000.0f, 2.0f};
        p.theRelativeContourLevels = FRangeStruct{-5.0f, 5.0f, 0.5f};
    });
    FContourLevelsDialog dialog(nullptr, run);
    std::vector<float> shown;
    Run<FContourLevelsDialog>(dialog, [&](FContourLevelsDialog& d) {
        for (int i = 0; i < 6; ++i) shown.push_back(std::stof(d.LevelEdit(i).GetText()));
        d.CmCancel();
    });
    // A range that fails the check is replaced as a whole. The absolute minimum of 10 and step of
    // 2 do not survive beside the maximum of 1000: the triple opens as 0, 150, 5.
    EXPECT_EQ(shown, (std::vector<float>{0, 150, 5, -30, 30, 1}));
    FPreferences* p = Stored();
    // The defaults were only shown. After the cancel the stored ranges are still the unusual ones.
    EXPECT_EQ(p->theAbsoluteContourLevels.theMaximum, 1000.0f);
    EXPECT_EQ(p->theRelativeContourLevels.theStep, 0.5f);
    p->Forget();
}

TEST_F(PreferenceDialogs, ContourLevelsRefusedValueStoresNothing) {
    // One refused value each for the absolute minimum, the absolute step and the relative minimum.
    // Index 1 is left out because the test uses that field for its valid change.
    const struct {
        int edit;
        const char* typed;
    } cases[] = {{0, "-1"}, {2, "1000"}, {3, "-1000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        script->AnswerMessageBoxes({IDOK});
        const std::size_t boxes = script->MessageBoxes().size();
        FContourLevelsDialog dialog(nullptr, run);
        Run<FContourLevelsDialog>(dialog, [&](FContourLevelsDialog& d) {
            // A valid change made next to the refused one. The stored maximum must still be 150
            // afterwards, or OK stored part of the fields.
            d.LevelEdit(1).SetText("60");
            d.LevelEdit(c.edit).SetText(c.typed);
            uiframe::testing::ClickId(d, IDOK);
            EXPECT_TRUE(d.GetWidget()->isVisible());
            // With null preferences the call still answers 24, even while a refused text stands in
            // a field. The dialog without a run at the end of the test answers 0.
            EXPECT_EQ(d.TransferPrefs(nullptr, tdSetData), 24);
            d.CmCancel();
        });
        EXPECT_EQ(script->MessageBoxes().size(), boxes + 1);
        FPreferences* p = Stored();
        EXPECT_EQ(p->theAbsoluteContourLevels.theMaximum, 150.0f);
        p->Forget();
    }
    // This dialog is never executed, so the call has to work without a run and without an open
    // window.
    FContourLevelsDialog none(nullptr, nullptr);
    EXPECT_EQ(none.TransferPrefs(nullptr, tdGetData), 0);
}

}  // namespace
