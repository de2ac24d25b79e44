// The barrier input dialog on real runs: the tabs by barrier type, the pages' fields, units and
// ranges, the point grid's rows, and the segment buttons of the Structure and Reflections tabs with
// a fake plan view that answers the selection request and records what it is asked to select.
#include "inputdlg_fixture.h"

#include <ui/dialogs/barrrdlg.h>
#include <ui/dialogs/rodsgdlg.h>
#include <ui/scrnlist.h>

#include <scrnenty/roadenty.h>

#include <memory>
#include <vector>

using namespace inputdlg_test;
namespace st = spread::testing;
namespace ut = uiframe::testing;

namespace {

// A plan view that answers a selection request (45) with the segments chosen by the test under the
// reply id, and keeps the kinds of the entities it is asked to select (40).
class FakePlanView : public RecordingView {
public:
    explicit FakePlanView(uiframe::TDocument& document) : RecordingView(document) {}
    // SelectSegment fills the list with entities made by new, so the view has to delete them here
    // as well as empty the list.
    ~FakePlanView() override { selection.FlushAndDelete(); }
    const char* GetViewName() const override { return "Plan View"; }
    // Both events carry a pointer in item, so a null item falls through to RecordingView. An
    // answered request ends here with true, while a selection to show is noted and then still
    // passed on to the base class.
    bool Notify(int event, intptr_t item) override {
        if (event == vnRequestSelection && item != 0) {
            auto* request = reinterpret_cast<SelectionRequestStruct*>(item);
            replyIds.push_back(request->id);
            // The answer is a local that points to this view's own list, so a receiver may use it
            // only while NotifyViews runs and must not delete the entities in it.
            RelayedSelectionNotificationStruct answer;
            answer.list = &selection;
            answer.flag = 1;
            answer.request = request;
            GetDocument().NotifyViews(request->id, reinterpret_cast<intptr_t>(&answer), this);
            return true;
        }
        if (event == vnSelectObjects && item != 0) {
            auto* record = reinterpret_cast<SelectionNotificationStruct*>(item);
            // Kinds are copied out as numbers because the list belongs to the sender and may be
            // gone by the time the test looks at the record.
            std::vector<int> kinds;
            for (FScreenEntity* entity : *record->list) kinds.push_back(entity->GetObjectType());
            selected.push_back(kinds);
            repaint.push_back(record->flag);
        }
        return RecordingView::Notify(event, item);
    }
    // Adds the plan entity of the segment of roadway that starts at point index to the selection.
    void SelectSegment(FRoadway& roadway, int index) {
        // The segment needs the point after index too, so the highest usable index is the point
        // count less two: 0 to 2 on the four-point "Road A". Each point taken with Get is given
        // back with Unget once the entity is built.
        FRoadPoint* first = nullptr;
        FRoadPoint* second = nullptr;
        ASSERT_EQ(roadway.thePoints.Get(first, index, OdSTART), 0);
        ASSERT_EQ(roadway.thePoints.Get(second, index + 1, OdSTART), 0);
        FPointOnDemand a, b;
        a.SetReference(first, 0);
        b.SetReference(second, 0);
        selection.AddAtBack(new FRoadwayScreenEntity(a, b, &roadway, index == 0));
        roadway.thePoints.Unget(first);
        roadway.thePoints.Unget(second);
    }
    FScreenEntityList selection;
    std::vector<int> replyIds;
    std::vector<std::vector<int>> selected;
    std::vector<int> repaint;
};

// One barrier point of a test run: on-structure flag, reflections flag, height in feet.
struct PointSpec {
    int16_t onStructure;
    int16_t reflections;
    float height;
};

// Fixture that builds the runs and drives the dialog as a user would. Helpers named Hold return an
// object with a reference that the caller must drop with Forget. The helpers that use ASSERT end
// only themselves on a failure, so the test body goes on after them with the failure recorded.
class BarrierDialogTest : public InputDialogTest {
protected:
    // A run of the given unit system and results state with a wall "Wall" (points as given), a berm
    // "Mound" of two points and a roadway "Road A" of four points.
    FGVSDocument* Run(const std::string& name, int units, int resultsState, const std::vector<PointSpec>& points) {
        // In these tests units 1 is the metric run, and the results state is either 0 or 2, where
        // 2 is the value the tests watch to see whether results stay valid.
        return MakeRun(name, units, resultsState, [&points](FGVSDocument& run) {
            FPreferences* preferences = run.GetRunPreferences();
            auto barrier = [&](const char* barrierName, int type, const std::vector<PointSpec>& specs) {
                FBarrier* made = preferences->NewBarrier(nullptr);
                made->theName = barrierName;
                made->theType = type;
                // The barrier is assigned before any point is made for it, and stored with OdDEEP
                // only after the last Append, so the store runs with the full point list.
                ASSERT_GE(made->Assign(run.GetBase()), 0);
                int i = 0;
                for (const PointSpec& spec : specs) {
                    auto* point = static_cast<FBarrierPoint*>(made->NewPoint(preferences, nullptr));
                    ASSERT_GE(point->Assign(run.GetBase()), 0);
                    // Points lie 100 apart along X, so four specs give X values of 0, 100, 200 and
                    // 300. An empty spec list skips the loop and leaves a barrier without points.
                    point->X().Value() = 100.0f * static_cast<float>(i++);
                    point->theOnStructure = spec.onStructure;
                    point->theImportantReflections = spec.reflections;
                    point->theHeight.Value() = spec.height;
                    ASSERT_GE(point->Store(OdDEEP), 0);
                    ASSERT_GE(made->thePoints.Append(point, 1), 0);
                    // Drops the reference this function got from NewPoint, once the point is
                    // stored and in the barrier's set.
                    point->Forget();
                }
                ASSERT_GE(made->Store(OdDEEP), 0);
                made->Forget();
            };
            // "Wall" has to be made before "Mound": the tests expect the dialog to open on it and
            // take it as the first object of the barrier set.
            barrier("Wall", 0, points);
            barrier("Mound", 1, {{0, 0, 6.0f}, {0, 0, 6.0f}});
            FRoadway* roadway = preferences->NewRoadway(nullptr);
            roadway->theName = "Road A";
            ASSERT_GE(roadway->Assign(run.GetBase()), 0);
            // Four points at Y 200, 300, 400 and 500 make three segments, which lets the tests
            // pick two that do not touch (0 and 2) and still have one left over (1).
            for (int i = 0; i < 4; ++i) {
                auto* point = static_cast<FRoadPoint*>(roadway->NewPoint(preferences, nullptr));
                ASSERT_GE(point->Assign(run.GetBase()), 0);
                point->Y().Value() = 200.0f + 100.0f * static_cast<float>(i);
                ASSERT_GE(point->Store(OdDEEP), 0);
                ASSERT_GE(roadway->thePoints.Append(point, 1), 0);
                point->Forget();
            }
            ASSERT_GE(roadway->Store(OdDEEP), 0);
            roadway->Forget();
            preferences->Forget();
        });
    }

    static std::vector<std::string> Captions(FBarrierDialog& dialog) {
        std::vector<std::string> captions;
        // Captions are collected from left to right, so comparing the result with a list checks
        // the order of the tabs as well as which ones exist.
        for (int i = 0; i < dialog.Tabs()->TabGetTabCount(); ++i) captions.push_back(dialog.TabCaption(i));
        return captions;
    }

    // Makes the barrier of the name current through the name list.
    static void Choose(FBarrierDialog& dialog, const std::string& name) {
        FObjectSelectNameListComboData* names = dialog.GetNameList();
        const int index = names->IndexOfName(name.c_str());
        // A name missing from the list is reported here by name, before its negative index could
        // reach SelectObjectAt.
        ASSERT_GE(index, 0) << name;
        ASSERT_TRUE(dialog.SelectObjectAt(index, true));
        Pump();
    }

    static void ShowTab(FBarrierDialog& dialog, const std::string& caption) {
        // A caption that is not in the strip clicks nothing. That case, and a page that refuses to
        // be left, both show up in the check of the shown caption below.
        for (int i = 0; i < dialog.Tabs()->TabGetTabCount(); ++i)
            if (dialog.TabCaption(i) == caption) ut::ClickTab(*dialog.Tabs(), i);
        Pump();
        ASSERT_EQ(dialog.ShownCaption(), caption);
    }

    // The point of grid row of the dialog's barrier, held for the caller (Forget).
    static FBarrierPoint* HoldPoint(FBarrierDialog& dialog, int row) {
        FBarrierPoint* point = nullptr;
        // Grid rows count from 1 and the point set from 0, so row 1 reads index 0.
        dialog.Current()->thePoints.Get(point, row - 1, OdSTART);
        if (point == nullptr) return nullptr;
        // Remember comes before Unget so that the point is held without a gap; the other order
        // could let it go before the caller has it.
        point->Remember();
        dialog.Current()->thePoints.Unget(point);
        return point;
    }

    static size_t ShieldedCount(FBarrierDialog& dialog, int row) {
        FBarrierPoint* point = HoldPoint(dialog, row);
        // 999 stands for a missing point. No test expects that count, so a missing point cannot
        // pass for an empty set.
        if (point == nullptr) return 999;
        const size_t count = point->theShieldedPortions.GetNum();
        point->Forget();
        return count;
    }

    // Run makes a single roadway, so the first object of the set is "Road A". The caller must
    // Forget it.
    static FRoadway* HoldRoadway(FGVSDocument& run) {
        FRoadwayAllSet roadways(run.GetBase());
        return static_cast<FRoadway*>(run.FirstObject(&roadways));
    }

    // Reads the state from the run's preferences rather than from the dialog, so it shows what the
    // run itself holds.
    static int ResultsState(FGVSDocument& run) {
        FPreferences* preferences = run.GetRunPreferences();
        const int state = preferences->theResultsState;
        preferences->Forget();
        return state;
    }
};

// ---- tabs and pages ----

TEST_F(BarrierDialogTest, TheTabsFollowTheBarrierTypeAtOnce) {
    FGVSDocument* run = Run("tabs", 0, 0, {{0, 0, 10.0f}, {0, 0, 10.0f}});
    ASSERT_NE(run, nullptr);
    FBarrierDialog* dialog = Open<FBarrierDialog>(*run);
    const std::vector<std::string> wall{"General", "More", "Structure", "Reflections", "Notes"};
    const std::vector<std::string> berm{"General", "More", "Notes"};
    ASSERT_STREQ(dialog->Current()->theName.StrGet(), "Wall");
    EXPECT_EQ(Captions(*dialog), wall);
    auto* general = dynamic_cast<FBarrierGeometricsDialog*>(dialog->CurrentPage());
    ASSERT_NE(general, nullptr);
    // The combo index equals the stored type: 0 for a wall, 1 for a berm. The selection of index 1
    // below relies on this.
    EXPECT_EQ(general->TypeCombo()->GetSelIndex(), 0);
    EXPECT_FALSE(general->TypeLine()->GetWidget()->isVisible()) << "General shows the type in its combo box";

    // Choosing "Berm" changes the barrier and the strip at once; the General page stays.
    ut::Select(*general->TypeCombo(), 1);
    Pump();
    EXPECT_EQ(Captions(*dialog), berm);
    // The pointers are compared, so this checks that the page object itself survived the change of
    // tabs and was not built anew.
    EXPECT_EQ(dialog->CurrentPage(), general);
    EXPECT_EQ(dialog->Current()->theType, 1);
    EXPECT_TRUE(dialog->IsEditing());
    EXPECT_FALSE(dialog->ResultsUntouched());
    ShowTab(*dialog, "More");
    // Walls and berms both have a tab called "More", so the caption cannot tell the pages apart;
    // the class of the page can.
    EXPECT_NE(dynamic_cast<FBarrierBermPropertiesDialog*>(dialog->CurrentPage()), nullptr);
    Shot(*dialog, "barrier-berm-more");

    // Discard brings the wall back, with its own More page.
    ASSERT_TRUE(dialog->Discard());
    Pump();
    EXPECT_EQ(dialog->Current()->theType, 0);
    EXPECT_EQ(Captions(*dialog), wall);
    EXPECT_NE(dynamic_cast<FBarrierPropertiesDialog*>(dialog->CurrentPage()), nullptr);

    // A wall shown on "Structure" followed by a berm: the tab index is shown again, now "Notes".
    ShowTab(*dialog, "Structure");
    Choose(*dialog, "Mound");
    EXPECT_EQ(Captions(*dialog), berm);
    // "Structure" is index 2 of the wall's tabs. The berm has General 0, More 1 and Notes 2, so
    // keeping index 2 lands on "Notes".
    EXPECT_EQ(dialog->ShownCaption(), "Notes");
    EXPECT_NE(dynamic_cast<FBarrierNotesDialog*>(dialog->CurrentPage()), nullptr);
    EXPECT_TRUE(dbErrors.Entries().empty());
}

// A cost of a wall is no input of the sound calculation; a berm's cost and shape are.
TEST_F(BarrierDialogTest, AWallsCostKeepsResultsValidABermsDoesNot) {
    struct Case {
        const char* barrier;
        bool valid;
    };
    const Case cases[] = {{"Wall", true}, {"Mound", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.barrier);
        // The counter gives each pass its own run name, "cost0" then "cost1". Both start with
        // results state 2, so a loss of the results can be seen.
        FGVSDocument* run = Run("cost" + std::to_string(n++), 0, 2, {{0, 0, 10.0f}, {0, 0, 10.0f}});
        ASSERT_NE(run, nullptr);
        FBarrierDialog* dialog = Open<FBarrierDialog>(*run);
        Choose(*dialog, c.barrier);
        ShowTab(*dialog, "More");
        // The two "More" pages have different classes but share this base and the id of the cost
        // field, so one lookup serves both cases.
        auto* page = dynamic_cast<FBarrierTabDialog*>(dialog->CurrentPage());
        ASSERT_NE(page, nullptr);
        auto* cost = dynamic_cast<uiframe::TEdit*>(page->ChildWithId(kBarrierCostEdit));
        ASSERT_NE(cost, nullptr);
        Retype(*cost, "125");
        EXPECT_TRUE(dialog->IsEditing());
        // Applying the berm's cost is expected to raise a message box. The answer must be queued
        // first because the box comes up inside Apply.
        if (!c.valid) script->AnswerMessageBoxes({uiframe::IDOK});
        ASSERT_TRUE(dialog->Apply(false));
        // The same field on the page feeds two members: cost per area for a wall, cost per volume
        // for a berm.
        const float stored = c.valid ? dialog->Current()->theCostPerArea.Value() : dialog->Current()->theCostPerVolume.Value();
        EXPECT_FLOAT_EQ(stored, 125.0f);
        EXPECT_EQ(ResultsState(*run) == 2, c.valid);
    }
}

// Checks both sides of each upper limit. What a field shows after typing and whether it is valid
// are tested apart, because a minus sign is dropped while typing and a number that is too large
// stays visible but is invalid.
TEST_F(BarrierDialogTest, PageFieldsRefuseValuesOutsideTheirRanges) {
    FGVSDocument* run = Run("ranges", 0, 0, {{0, 0, 10.0f}, {0, 0, 10.0f}});
    ASSERT_NE(run, nullptr);
    FBarrierDialog* dialog = Open<FBarrierDialog>(*run);
    struct Case {
        const char* tab;
        int edit;
        const char* typed;
        const char* shown;  // what the field holds after the key presses
        bool valid;
    };
    // The cases share one dialog and run in order, so a case must not leave an invalid value
    // behind. The limits seen here are 30000 for perturbations, 99999 for the height and 1 for the
    // NRC; "-0.5" passes because it arrives as "0.5".
    const Case cases[] = {
        {"General", kBarrierPertUpEdit, "-5", "5", true},     // no minus sign
        {"General", kBarrierPertUpEdit, "30000", "30000", true},
        {"General", kBarrierPertUpEdit, "30001", "30001", false},
        {"General", kBarrierPertDownEdit, "30001", "30001", false},
        {"General", kBarrierHeightEdit, "99999", "99999", true},
        {"General", kBarrierHeightEdit, "100000", "100000", false},
        {"Reflections", kBarrierNrcLeftEdit, "1.01", "1.01", false},
        {"Reflections", kBarrierNrcLeftEdit, "1", "1", true},
        {"Reflections", kBarrierNrcRightEdit, "-0.5", "0.5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tab) + " " + std::to_string(c.edit) + " " + c.typed);
        ShowTab(*dialog, c.tab);
        auto* edit = dynamic_cast<uiframe::TEdit*>(dialog->CurrentPage()->ChildWithId(c.edit));
        ASSERT_NE(edit, nullptr);
        Retype(*edit, c.typed);
        EXPECT_EQ(edit->GetText(), c.shown);
        EXPECT_EQ(edit->IsValid(false), c.valid);
        if (!c.valid) {
            // The page refuses to be left while it holds the value.
            script->AnswerMessageBoxes({uiframe::IDOK});
            // Index 4 is "Notes" on a wall, a tab that no case uses, so the click always asks to
            // leave the page. ShowTab would not do here, since it fails when the page stays.
            ut::ClickTab(*dialog->Tabs(), 4);
            Pump();
            EXPECT_EQ(dialog->ShownCaption(), c.tab);
            // Puts a value in range back. Otherwise the next case could not leave the page, as
            // when "100000" in the height is followed by a case on "Reflections".
            Retype(*edit, "0");
        }
    }
    ASSERT_TRUE(dialog->Discard());
}

// Storage stays in feet whatever the run's units are. The test follows values from feet to the
// shown metres, one typed value back to feet, and makes sure that fields nobody typed in are not
// converted back from their rounded text.
TEST_F(BarrierDialogTest, AMetricRunShowsMetresAndDollarsPerSquareMetre) {
    FGVSDocument* run = Run("metric", 1, 0, {{0, 0, 10.0f}, {0, 0, 10.0f}});
    ASSERT_NE(run, nullptr);
    {
        // The wall's default height 10 ft and cost 10 $/sq ft.
        FBarrierAllSet barriers(run->GetBase());
        auto* wall = static_cast<FBarrier*>(run->FirstObject(&barriers));
        wall->theHeight.Value() = 10.0f;
        wall->theCostPerArea.Value() = 10.0f;
        // Stored before the dialog is opened, so that the dialog reads these values when it loads
        // the wall.
        ASSERT_GE(wall->Store(OdDEEP), 0);
        wall->Forget();
    }
    FBarrierDialog* dialog = Open<FBarrierDialog>(*run);
    auto* general = dynamic_cast<FBarrierGeometricsDialog*>(dialog->CurrentPage());
    ASSERT_NE(general, nullptr);
    // 10 ft times 0.3048 is 3.048 m, shown with two decimals as 3.05.
    EXPECT_EQ(general->HeightEdit()->GetText(), "3.05");
    EXPECT_EQ(general->HeightEdit()->UnitsLabel()->GetText(), "Height (m):");
    EXPECT_EQ(general->MaxHeightEdit()->GetText(), "30.48") << "99.99 ft";
    EXPECT_EQ(dialog->Grid()->SSGetData(6, spread::SS_HEADER), "Height (m)");
    EXPECT_EQ(dialog->Grid()->SSGetData(3, spread::SS_HEADER), "X (m)");
    Shot(*dialog, "barrier-general-metric");
    ShowTab(*dialog, "More");
    auto* more = dynamic_cast<FBarrierPropertiesDialog*>(dialog->CurrentPage());
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->CostEdit()->UnitsLabel()->GetText(), "Cost ($/sq m):");
    // A square metre is about 10.7639 square feet, so $10 per square foot becomes 107.64.
    EXPECT_EQ(more->CostEdit()->GetText(), "107.64");
    // A height typed in metres is stored in feet.
    ShowTab(*dialog, "General");
    // The page is fetched again because the tabs were changed since the first lookup and the old
    // pointer may no longer be the shown page.
    general = dynamic_cast<FBarrierGeometricsDialog*>(dialog->CurrentPage());
    Retype(*general->HeightEdit(), "3");
    script->AnswerMessageBoxes({});
    ASSERT_TRUE(dialog->Apply(false));
    // 3 m divided by 0.3048 is 9.84252 ft. The conversion is in floating point, hence the
    // tolerance.
    EXPECT_NEAR(dialog->Current()->theHeight.Value(), 9.84252f, 1e-4);
    // Fields shown rounded and not typed in keep the stored values exactly.
    EXPECT_EQ(dialog->Current()->theCostPerArea.Value(), 10.0f) << "the cost page was not typed in";
    // An exact comparison is the point here. The field shows 30.48 m, which converts back to 100
    // ft, so writing back the shown text would have changed the stored 99.99.
    EXPECT_EQ(dialog->Current()->theMaximumHeight.Value(), 99.99f);
}

// ---- the grid ----

TEST_F(BarrierDialogTest, ARowShowsSeventeenCellsAndKeepsWhatWasNotTyped) {
    FGVSDocument* run = Run("rows", 1, 0, {{1, 1, 10.123f}, {0, 0, 7.0f}});
    ASSERT_NE(run, nullptr);
    FBarrierDialog* dialog = Open<FBarrierDialog>(*run);
    FBarrierPoint* point = HoldPoint(*dialog, 1);
    ASSERT_NE(point, nullptr);
    // These changes are not stored yet. GetRowText is given the point itself, so the row text has
    // to show them all the same.
    point->theLeftNRC = 0.123f;
    point->theNotes = "near the school";
    point->thePerturbationsUp = 3;
    const std::string text = dialog->GetRowText(point, 1);
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', start)) {
        cells.push_back(text.substr(start, tab - start));
        start = tab + 1;
    }
    // The loop takes only cells that end in a tab. The last cell has none after it, so it is added
    // here; 17 cells mean 16 tabs. It still carries the row's closing carriage return, which the
    // check of cell 16 includes.
    cells.push_back(text.substr(start));
    ASSERT_EQ(cells.size(), 17u);
    EXPECT_EQ(cells[0], point->theName.StrGet());
    EXPECT_EQ(cells[1], std::to_string(point->theNumber));
    EXPECT_EQ(cells[5], "3.085490") << "10.123 ft in metres, six decimals";
    // Cell indexes count from 0 and grid columns from 1, so the upward perturbations in cell 7 are
    // column 8 and the notes in cell 16 are column 17, the two columns typed into below.
    EXPECT_EQ(cells[7], "3");
    EXPECT_EQ(cells[9], "1");
    EXPECT_EQ(cells[10], "1") << "the stored reflections flag";
    EXPECT_EQ((std::vector<std::string>{cells[11], cells[12], cells[13]}),
              (std::vector<std::string>{"Show", "Select", "Edit"}));
    EXPECT_EQ(cells[14], "0.123000");
    EXPECT_EQ(cells[16], "near the school\r");
    // The point is stored before the dialog's Discard, so the state that Discard goes back to
    // already holds the new NRC, notes and perturbations.
    ASSERT_GE(point->Store(OdDEEP), 0);
    point->Forget();

    // The grid shows the height rounded ("3.09"); an Apply after a notes edit keeps the stored one.
    ASSERT_TRUE(dialog->Discard());
    Pump();
    st::ScrollToRow(*dialog->Grid(), 1);
    ShowTab(*dialog, "Notes");
    ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), 17, 1, "by the gym"));
    // This has to be checked before the perturbations are typed in, while the notes are still the
    // sole change.
    EXPECT_TRUE(dialog->ResultsUntouched()) << "notes alone";
    ShowTab(*dialog, "General");
    ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), 8, 1, "4"));
    ASSERT_TRUE(dialog->Apply(false));
    point = HoldPoint(*dialog, 1);
    ASSERT_NE(point, nullptr);
    // Refresh reads the point again, so the checks below are about what Apply stored and not about
    // values left in memory.
    ASSERT_GE(point->Refresh(), 0);
    // The rounded 3.09 m would come back as about 10.138 ft, so an exact 10.123 shows that the
    // grid text was not written over the stored height.
    EXPECT_EQ(point->theHeight.Value(), 10.123f);
    EXPECT_EQ(point->thePerturbationsUp, 4);
    EXPECT_STREQ(point->theNotes.StrGet(), "by the gym");
    EXPECT_EQ(point->theImportantReflections, 1);
    point->Forget();
    EXPECT_TRUE(dbErrors.Entries().empty());
}

// ---- the segment buttons ----

TEST_F(BarrierDialogTest, TheSegmentButtonsFollowTheFlagsAndTheSets) {
    // The four rows cover each mix of the two flags: none, structure alone, both, reflections
    // alone.
    FGVSDocument* run = Run("buttons", 0, 0, {{0, 0, 10.0f}, {1, 0, 10.0f}, {1, 1, 10.0f}, {0, 1, 10.0f}});
    ASSERT_NE(run, nullptr);
    {
        // Row 3 shields one segment already.
        FBarrierAllSet barriers(run->GetBase());
        auto* wall = static_cast<FBarrier*>(run->FirstObject(&barriers));
        FBarrierPoint* point = nullptr;
        // Index 2 is grid row 3, the row with both flags set.
        ASSERT_EQ(wall->thePoints.Get(point, 2, OdSTART), 0);
        FRoadway* roadway = HoldRoadway(*run);
        FRoadPoint* start = nullptr;
        ASSERT_EQ(roadway->thePoints.Get(start, 0, OdSTART), 0);
        // The portion is built from the roadway and its start point, so both are held until the
        // portion and the barrier point are stored. The portion is stored before it is appended,
        // and the point after, so that the stored point includes it.
        auto* portion = new FRoadPortion(roadway, start);
        ASSERT_GE(portion->Assign(run->GetBase()), 0);
        ASSERT_GE(portion->Store(OdDEEP), 0);
        ASSERT_GE(point->theShieldedPortions.Append(portion, 0), 0);
        portion->Forget();
        ASSERT_GE(point->Store(OdDEEP), 0);
        roadway->thePoints.Unget(start);
        roadway->Forget();
        wall->thePoints.Unget(point);
        wall->Forget();
    }
    FBarrierDialog* dialog = Open<FBarrierDialog>(*run);
    struct Case {
        const char* tab;
        int row;
        bool show, select;
    };
    // Select and Edit depend on the flag of the shown tab, Show on that tab's own set. Row 3
    // proves the sets are separate: its one shielded segment enables Show on "Structure" but not
    // on "Reflections".
    const Case cases[] = {
        {"Structure", 1, false, false},   // not on a structure
        {"Structure", 2, false, true},    // on a structure, nothing shielded yet
        {"Structure", 3, true, true},     // on a structure, one segment shielded
        {"Reflections", 1, false, false},
        {"Reflections", 3, false, true},  // reflects, nothing in its reflected list
        {"Reflections", 4, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tab) + " row " + std::to_string(c.row));
        ShowTab(*dialog, c.tab);
        spread::TSpread& grid = *dialog->Grid();
        // A locked cell is a disabled button, so the lock is the opposite of the expected state.
        // Edit is checked against the same expectation as Select.
        EXPECT_EQ(grid.SSGetLock(kBarrierShowColumn, c.row), !c.show);
        EXPECT_EQ(grid.SSGetLock(kBarrierSelectColumn, c.row), !c.select);
        EXPECT_EQ(grid.SSGetLock(kBarrierEditColumn, c.row), !c.select);
        EXPECT_EQ(st::CellTextColor(grid, kBarrierSelectColumn, c.row),
                  c.select ? uiframe::TColor::Black : uiframe::TColor::Gray);
        EXPECT_EQ(st::CellText(grid, kBarrierEditColumn, c.row), "Edit");
    }
    ShowTab(*dialog, "Reflections");
    Shot(*dialog, "barrier-reflections-buttons");
    ShowTab(*dialog, "Structure");
    Shot(*dialog, "barrier-structure-buttons");
    // "Select" with no plan view to answer changes nothing.
    st::ClickCell(*dialog->Grid(), kBarrierSelectColumn, 2);
    Pump();
    // A request that nobody answers must not open an edit either, or the dialog would count as
    // changed after a click without effect.
    EXPECT_FALSE(dialog->IsEditing());
    EXPECT_EQ(ShieldedCount(*dialog, 2), 0u);
    // Ticking "On Struct?" of row 1 enables its Select and Edit and marks the dialog changed.
    st::ClickCell(*dialog->Grid(), kBarrierOnStructureColumn, 1);
    Pump();
    EXPECT_EQ(st::CellText(*dialog->Grid(), kBarrierOnStructureColumn, 1), "1");
    EXPECT_FALSE(dialog->Grid()->SSGetLock(kBarrierSelectColumn, 1));
    // Show stays locked because the flag alone is not enough; row 1 has no shielded segment yet.
    EXPECT_TRUE(dialog->Grid()->SSGetLock(kBarrierShowColumn, 1));
    EXPECT_TRUE(dialog->IsEditing());
    ASSERT_TRUE(dialog->Discard());
    EXPECT_TRUE(dbErrors.Entries().empty());
}

// Follows a selection through the dialog and the fake view: ask, store the answer, show it, ignore
// answers that do not fit, and undo it all with Discard.
TEST_F(BarrierDialogTest, SelectTakesThePlanViewsSegmentsAndDiscardTakesThemBack) {
    FGVSDocument* run = Run("select", 0, 2, {{1, 1, 10.0f}, {1, 1, 10.0f}});
    ASSERT_NE(run, nullptr);
    auto* plan = new FakePlanView(*run);
    FRoadway* roadway = HoldRoadway(*run);
    ASSERT_NE(roadway, nullptr);
    plan->SelectSegment(*roadway, 0);
    plan->SelectSegment(*roadway, 2);
    FBarrierDialog* dialog = Open<FBarrierDialog>(*run);
    ShowTab(*dialog, "Structure");
    // The click sends a selection request. The fake view answers it under the id given in the
    // request, vnBarrierSelection, and the dialog turns the two selected entities into two
    // shielded portions of row 1.
    st::ClickCell(*dialog->Grid(), kBarrierSelectColumn, 1);
    Pump();
    EXPECT_EQ(plan->replyIds, std::vector<int>{vnBarrierSelection});
    EXPECT_EQ(ShieldedCount(*dialog, 1), 2u);
    EXPECT_TRUE(dialog->IsEditing());
    EXPECT_FALSE(dialog->ResultsUntouched());
    EXPECT_FALSE(dialog->Grid()->SSGetLock(kBarrierShowColumn, 1)) << "Show is enabled by the new set";
    {
        // Stored inside the dialog's edit: a fresh read of the point sees the two portions.
        FBarrierPoint* point = HoldPoint(*dialog, 1);
        ASSERT_GE(point->Refresh(), 0);
        EXPECT_EQ(point->theShieldedPortions.GetNum(), 2u);
        point->Forget();
    }
    // "Show" sends the two roadway segments and the barrier segment to be selected.
    st::ClickCell(*dialog->Grid(), kBarrierShowColumn, 1);
    Pump();
    ASSERT_EQ(plan->selected.size(), 1u);
    EXPECT_EQ(plan->selected[0], (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(plan->repaint, std::vector<int>{1});

    // The answer is ignored on another column or another tab.
    struct Ignored {
        const char* tab;
        int column;
    };
    // Each case gets one condition wrong: the right tab with the Show column, then the Select
    // column on the wrong tab. Row 2 is made active because its set is still empty, so an answer
    // taken by mistake would be seen in the count.
    for (const Ignored& c : {Ignored{"Structure", kBarrierShowColumn}, Ignored{"General", kBarrierSelectColumn}}) {
        SCOPED_TRACE(c.tab);
        ShowTab(*dialog, c.tab);
        dialog->Grid()->SSSetActiveCell(c.column, 2);
        RelayedSelectionNotificationStruct answer;
        answer.list = &plan->selection;
        answer.flag = 1;
        // The handler is called directly, without a request from the dialog, and must report the
        // answer as not taken.
        EXPECT_FALSE(dialog->VnSelectionReply(&answer));
        EXPECT_EQ(ShieldedCount(*dialog, 2), 0u);
    }

    ASSERT_TRUE(dialog->Discard());
    Pump();
    EXPECT_EQ(ShieldedCount(*dialog, 1), 0u) << "Discard brings the old set back";
    // The edit marked the results as touched, but the run's own state is still 2 after Discard, as
    // nothing was applied.
    EXPECT_EQ(ResultsState(*run), 2);
    EXPECT_TRUE(dbErrors.Entries().empty());
    // Released last because the entities in the fake view's selection were built with a pointer to
    // this roadway.
    roadway->Forget();
}

// Differs from the test before in that the first selection is applied, so Discard must restore a
// filled set whose portions the second selection had replaced.
TEST_F(BarrierDialogTest, ASecondSelectionReplacesTheAppliedOneAndDiscardPutsItBack) {
    FGVSDocument* run = Run("reselect", 0, 0, {{1, 1, 10.0f}, {1, 1, 10.0f}});
    ASSERT_NE(run, nullptr);
    auto* plan = new FakePlanView(*run);
    FRoadway* roadway = HoldRoadway(*run);
    ASSERT_NE(roadway, nullptr);
    plan->SelectSegment(*roadway, 0);
    plan->SelectSegment(*roadway, 2);
    FBarrierDialog* dialog = Open<FBarrierDialog>(*run);
    ShowTab(*dialog, "Structure");
    // Describes each shielded portion of row 1 by its GetInfo text. Text can be compared across
    // Discard, where object pointers may differ. A portion that cannot be loaded leaves a marker
    // instead of being skipped, so it spoils the comparison.
    auto texts = [&] {
        std::vector<std::string> all;
        FBarrierPoint* point = HoldPoint(*dialog, 1);
        for (long i = 0; i < static_cast<long>(point->theShieldedPortions.GetNum()); ++i) {
            OdObject* element = nullptr;
            if (point->theShieldedPortions.Get(element, i, OdSTART) < 0 || element == nullptr) {
                all.push_back("<unreadable>");
                continue;
            }
            OdString text;
            element->GetInfo(&text);
            all.push_back(text.StrGet());
            point->theShieldedPortions.Unget(element);
        }
        point->Forget();
        return all;
    };
    st::ClickCell(*dialog->Grid(), kBarrierSelectColumn, 1);
    Pump();
    // Apply makes the two portions the state that a later Discard must return to.
    ASSERT_TRUE(dialog->Apply(false));
    const std::vector<std::string> applied = texts();
    ASSERT_EQ(applied.size(), 2u);
    // Another selection replaces the applied portions (deleting them raises no warning) ...
    plan->selection.FlushAndDelete();
    // Segment 1 is not among the applied ones, and one entity gives a set of size 1, so the new
    // set cannot be mistaken for the old one of size 2.
    plan->SelectSegment(*roadway, 1);
    st::ClickCell(*dialog->Grid(), kBarrierSelectColumn, 1);
    Pump();
    EXPECT_EQ(texts().size(), 1u);
    EXPECT_TRUE(script->MessageBoxes().empty());
    // ... and Discard brings them back, loadable.
    ASSERT_TRUE(dialog->Discard());
    Pump();
    // Compares the texts in order, so the same portions must be back in the same places and not
    // merely the same number of them.
    EXPECT_EQ(texts(), applied);
    EXPECT_FALSE(dialog->Grid()->SSGetLock(kBarrierShowColumn, 1));
    EXPECT_TRUE(dbErrors.Entries().empty());
    roadway->Forget();
}

// The Edit button opens a second, modal dialog. Pressing OK there must only change the set within
// the barrier dialog's own edit, so that Discard or Apply in the barrier dialog still decides its
// fate.
TEST_F(BarrierDialogTest, EditOnACleanDialogRunsInsideTheDialogsEdit) {
    FGVSDocument* run = Run("edit", 0, 0, {{1, 1, 10.0f}, {1, 1, 10.0f}});
    ASSERT_NE(run, nullptr);
    FBarrierDialog* dialog = Open<FBarrierDialog>(*run);
    struct Case {
        const char* tab;
        const char* title;
        bool discard;
    };
    // The order matters: both discarded cases leave their set empty, so the last "Structure" case
    // starts from nothing again and still ends up with one segment.
    const Case cases[] = {{"Structure", "Shielded List", true},
                          {"Reflections", "Reflection List", true},
                          {"Structure", "Shielded List", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tab) + (c.discard ? " discarded" : " applied"));
        ShowTab(*dialog, c.tab);
        ASSERT_FALSE(dialog->IsEditing());
        std::string title;
        // Queued before the click because the modal dialog runs inside it. The title is copied out
        // because the list window is not used after the callback returns.
        script->OnNextModal([&title](uiframe::TWindow* modal) {
            auto* list = dynamic_cast<FRoadwaySegmentDialog*>(modal);
            ASSERT_NE(list, nullptr);
            title = list->GetWidget()->windowTitle().toStdString();
            // Picks one segment, adds it and confirms, which is why the set holds exactly one
            // portion afterwards.
            ut::Select(list->SegmentList(), 1);
            ut::ClickId(*list, kAddSegmentsId);
            ut::ClickId(*list, uiframe::IDOK);
        });
        st::ClickCell(*dialog->Grid(), kBarrierEditColumn, 2);
        Pump();
        EXPECT_EQ(title, c.title);
        EXPECT_TRUE(dialog->IsEditing());
        FBarrierPoint* point = HoldPoint(*dialog, 2);
        // A reference into the point, so it may be used only until the Forget below. The set is
        // looked up anew after Discard or Apply.
        FRoadPortionOnDemandLSet& set =
            std::string(c.tab) == "Structure" ? point->theShieldedPortions : point->theReflectedPortions;
        EXPECT_EQ(set.GetNum(), 1u);
        EXPECT_FALSE(dialog->Grid()->SSGetLock(kBarrierShowColumn, 2));
        point->Forget();
        if (c.discard) {
            ASSERT_TRUE(dialog->Discard());
        } else {
            ASSERT_TRUE(dialog->Apply(false));
        }
        Pump();
        point = HoldPoint(*dialog, 2);
        // Reads the stored point again: no portion is left after Discard, one after Apply.
        ASSERT_GE(point->Refresh(), 0);
        FRoadPortionOnDemandLSet& after =
            std::string(c.tab) == "Structure" ? point->theShieldedPortions : point->theReflectedPortions;
        EXPECT_EQ(after.GetNum(), c.discard ? 0u : 1u);
        point->Forget();
    }
    EXPECT_TRUE(dbErrors.Entries().empty());
}

// With no points, grid row 1 has no barrier point behind it, and the click handlers must cope with
// that.
TEST_F(BarrierDialogTest, ABarrierWithoutPointsIgnoresClicks) {
    FGVSDocument* run = Run("no-points", 0, 0, {});
    ASSERT_NE(run, nullptr);
    auto* plan = new FakePlanView(*run);
    FBarrierDialog* dialog = Open<FBarrierDialog>(*run);
    ShowTab(*dialog, "Structure");
    dialog->Grid()->SSSetActiveCell(kBarrierSelectColumn, 1);
    // The handlers are called directly with the active cell set on a button column, first Select
    // and then Edit. Neither may ask the plan view for a selection or start an edit.
    dialog->OnButtonClick();
    dialog->Grid()->SSSetActiveCell(kBarrierEditColumn, 1);
    dialog->OnCheckBoxClick();
    EXPECT_TRUE(plan->replyIds.empty());
    EXPECT_FALSE(dialog->IsEditing());
}

}  // namespace
