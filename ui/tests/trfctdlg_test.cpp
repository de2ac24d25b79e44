// The traffic definition dialog on real runs: the named definitions it lists, the grid and tabs,
// assigning the current definition to the segments a (fake) plan view has selected, the question
// that another dialog's pending changes raise, the notifications after Apply, and the parallel
// source mode.
#include "inputdlg_fixture.h"

#include <ui/dialogs/rodwydlg.h>
#include <ui/dialogs/trfctdlg.h>
#include <ui/scrnlist.h>

#include <scrnenty/roadenty.h>

#include <memory>

using namespace inputdlg_test;
namespace st = spread::testing;
namespace ut = uiframe::testing;

namespace {

// A plan view that answers a selection request (45) with its selected entities under the reply id.
class FakePlanView : public RecordingView {
public:
    explicit FakePlanView(uiframe::TDocument& document) : RecordingView(document) {}
    const char* GetViewName() const override { return "Plan View"; }
    // The item is a pointer to the request carried as an integer, so a zero item is not treated as
    // a request. The reply goes out before this call returns, and other events fall through to the
    // recording base class.
    bool Notify(int event, intptr_t item) override {
        if (event == vnRequestSelection && item != 0) {
            auto* request = reinterpret_cast<SelectionRequestStruct*>(item);
            ++requests;
            // The answer lives on the stack and points at this view's own list, so a receiver has
            // to use it during the notification and must not keep its address.
            RelayedSelectionNotificationStruct answer;
            answer.list = &selection;
            answer.flag = 1;
            answer.request = request;
            // The request names the event id under which its sender expects the reply. Passing
            // this view as the last argument keeps the reply from coming back to it.
            GetDocument().NotifyViews(request->id, reinterpret_cast<intptr_t>(&answer), this);
            return true;
        }
        return RecordingView::Notify(event, item);
    }
    // Entities made by SelectSegment belong to this view, and owned is the list they are freed
    // from.
    ~FakePlanView() override {
        for (FScreenEntity* entity : owned) delete entity;
    }
    // Selects the segment of roadway that starts at point index.
    void SelectSegment(FRoadway& roadway, int index) {
        // Both index and index + 1 must be points of the roadway, so three points allow the
        // segments 0 and 1. A failed assertion leaves this helper but not the test that called it.
        FRoadPoint* first = nullptr;
        FRoadPoint* second = nullptr;
        ASSERT_EQ(roadway.thePoints.Get(first, index, OdSTART), 0);
        ASSERT_EQ(roadway.thePoints.Get(second, index + 1, OdSTART), 0);
        FPointOnDemand a, b;
        // The references are set while both points are still held; the Unget calls come after the
        // entity has been built from them.
        a.SetReference(first, 0);
        b.SetReference(second, 0);
        // The last argument is true just for the segment that starts at the roadway's first point.
        auto* entity = new FRoadwayScreenEntity(a, b, &roadway, index == 0);
        roadway.thePoints.Unget(first);
        roadway.thePoints.Unget(second);
        owned.push_back(entity);
        selection.AddAtBack(entity);
    }
    FScreenEntityList selection;
    std::vector<FScreenEntity*> owned;
    int requests = 0;
};

class TrafficDialog : public InputDialogTest {
protected:
    // A run with "Road A" of three points and, when named, the named definitions "Rush", "Night".
    FGVSDocument* RunWithRoadway(const std::string& name, bool named) {
        return MakeRun(name, 0, 0, [named](FGVSDocument& run) {
            // The preferences act as the factory for the roadway, its points and the definitions,
            // so they are held until all of these are made.
            FPreferences* preferences = run.GetRunPreferences();
            FRoadway* roadway = preferences->NewRoadway(nullptr);
            roadway->theName = "Road A";
            ASSERT_GE(roadway->Assign(run.GetBase()), 0);
            for (int i = 0; i < 3; ++i) {
                auto* point = static_cast<FRoadPoint*>(roadway->NewPoint(preferences, nullptr));
                ASSERT_GE(point->Assign(run.GetBase()), 0);
                point->X().Value() = 100.0f * static_cast<float>(i);
                // A point is assigned and stored before it joins the roadway, and the roadway is
                // stored after its last point, so that the stored list holds all three.
                ASSERT_GE(point->Store(OdDEEP), 0);
                ASSERT_GE(roadway->thePoints.Append(point, 1), 0);
                point->Forget();
            }
            ASSERT_GE(roadway->Store(OdDEEP), 0);
            roadway->Forget();
            if (named) {
                for (const char* definition : {"Rush", "Night"}) {
                    FTrafficChoice* choice = preferences->NewTrafficChoice(nullptr);
                    ASSERT_NE(choice, nullptr);
                    choice->theName = definition;
                    // Zero marks a definition as one the dialog lists; the copies made for
                    // segments are private and stay out of the list.
                    choice->thePrivate = 0;
                    // A new definition may already be in the database, and Assign is called just
                    // for one that is not.
                    if (!IsInDatabase(choice)) {
                        ASSERT_GE(choice->Assign(run.GetBase()), 0);
                    }
                    ASSERT_GE(choice->Store(OdDEEP), 0);
                    choice->Forget();
                }
            }
            preferences->Forget();
        });
    }

    // The roadway comes back with a reference that the caller gives up with Forget.
    static FRoadway* FirstRoadway(FGVSDocument& run) {
        FRoadwayAllSet set(run.GetBase());
        return static_cast<FRoadway*>(run.FirstObject(&set));
    }

    // The private definitions of the run named name.
    static int CountNamed(FGVSDocument& run, const std::string& name) {
        // The match is on the name alone and thePrivate is not looked at, so a named definition
        // such as "Rush" is counted too.
        FTrafficChoiceAllSet all(run.GetBase());
        int count = 0;
        // The walk starts at the first element and then steps one on from the current position; a
        // result other than 0 ends it.
        for (int walk = all.Seek(0, OdSTART); walk == 0; walk = all.Seek(1, OdCURRENT)) {
            OdObject* element = nullptr;
            all.Get(element, 0, OdCURRENT);
            if (element == nullptr) continue;
            // StrGet is compared with a std::string, so the characters are compared and not the
            // addresses. This has to happen before Unget gives the element back.
            if (auto* choice = dynamic_cast<FTrafficChoice*>(element); choice && choice->theName.StrGet() == name) ++count;
            all.Unget(element);
        }
        return count;
    }

    // A segment's traffic hangs on the point where it starts, so index serves as the segment
    // number too. A point without a definition gives an empty string.
    static std::string PointTrafficName(FRoadway& roadway, int index) {
        FRoadPoint* point = nullptr;
        EXPECT_EQ(roadway.thePoints.Get(point, index, OdSTART), 0);
        if (point == nullptr) return {};
        FTrafficChoice* choice = nullptr;
        point->theTraffic.Get(choice);
        // The name is copied into a string of its own, because the definition it comes from is
        // given back on the next line.
        std::string name = choice != nullptr ? choice->theName.StrGet() : "";
        if (choice != nullptr) point->theTraffic.Unget(choice);
        roadway.thePoints.Unget(point);
        return name;
    }
};

// Without named definitions the list is empty, yet the dialog still has a current definition, and
// that one is not private.
TEST_F(TrafficDialog, ListsOnlyNamedDefinitionsAndOpensOnTheFirst) {
    struct Case {
        bool named;
        int listed;
        const char* shown;
    };
    const Case cases[] = {{true, 2, "Rush"}, {false, 0, nullptr}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        // The counter gives the two runs different names, list0 and list1.
        FGVSDocument* run = RunWithRoadway("list" + std::to_string(n++), c.named);
        ASSERT_NE(run, nullptr);
        FTrafficDialog* dialog = Open<FTrafficDialog>(*run);
        ASSERT_NE(dialog->Current(), nullptr);
        EXPECT_EQ(dialog->GetNameList()->Count(), c.listed) << "segment copies are never listed";
        if (c.shown != nullptr) {
            EXPECT_STREQ(dialog->Current()->theName.StrGet(), c.shown);
        }
        EXPECT_EQ(dialog->Current()->thePrivate, 0);
        EXPECT_EQ(dialog->GetTitle(), "Traffic: <name>   ");
        char caption[40] = {};
        dialog->GetTabCaption(5, caption, sizeof caption);
        EXPECT_STREQ(caption, "Defaults");
        // The hourly tab shows the vehicle, volume and speed columns.
        for (int column = 1; column <= 12; ++column)
            EXPECT_EQ(dialog->Grid()->SSGetColWidth(column) > 0, column <= 3) << column;
        // The row is brought into view before its cell is read.
        st::ScrollToRow(*dialog->Grid(), 1);
        EXPECT_EQ(st::CellText(*dialog->Grid(), 1, 1), "Auto");
        EXPECT_EQ(dialog->Grid()->SSGetData(3, spread::SS_HEADER), "Speed (mph)");
        if (c.named) Shot(*dialog, "traffic-dialog");
        // The dialog goes first, then its pending events, then the run, so that no view is left on
        // a document that is being closed.
        delete dialog;
        Pump();
        ASSERT_TRUE(run->Close());
        manager->CloseDoc(*run);
    }
}

// Both segments are selected and the assignment is made twice. The first round creates the private
// copies; the second must replace them, or two definitions of the same name would be left behind.
TEST_F(TrafficDialog, AssigningGivesEachSelectedSegmentOnePrivateCopy) {
    FGVSDocument* run = RunWithRoadway("assign", true);
    ASSERT_NE(run, nullptr);
    auto* plan = new FakePlanView(*run);
    FRoadway* roadway = FirstRoadway(*run);
    ASSERT_NE(roadway, nullptr);
    plan->SelectSegment(*roadway, 0);
    plan->SelectSegment(*roadway, 1);
    FTrafficDialog* dialog = Open<FTrafficDialog>(*run);
    ut::ClickTab(*dialog->Tabs(), kTrafficDefaultsTab);
    Pump();
    auto* defaults = dynamic_cast<FTrafficDefaultsDialog*>(dialog->CurrentPage());
    ASSERT_NE(defaults, nullptr);
    ASSERT_TRUE(defaults->TrafficButton()->IsWindowEnabled());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The confirmation appears during the click, so its answer has to be waiting.
        script->AnswerMessageBoxes({uiframe::IDYES});
        ut::Click(*defaults->TrafficButton());
        Pump();
        // One click sends one selection request, so the count after a round is the round number
        // plus one.
        EXPECT_EQ(plan->requests, round + 1);
        EXPECT_EQ(script->MessageBoxes().back().caption, "Assign Traffic Choice");
        for (int index : {0, 1}) {
            FRoadPoint* point = nullptr;
            ASSERT_EQ(roadway->thePoints.Get(point, index, OdSTART), 0);
            // The copy is named after the roadway and the number of the segment's first point;
            // number 2 would give "Road A::2".
            const std::string expected = "Road A::" + std::to_string(point->theNumber);
            roadway->thePoints.Unget(point);
            EXPECT_EQ(PointTrafficName(*roadway, index), expected);
            EXPECT_EQ(CountNamed(*run, expected), 1) << "a second assignment replaces the copy";
        }
    }
    EXPECT_EQ(CountNamed(*run, "Rush"), 1) << "the named definition stays";
    // No: nothing is assigned.
    script->AnswerMessageBoxes({uiframe::IDNO});
    ut::Click(*defaults->TrafficButton());
    // Two rounds made two requests and this click the third: the selection is asked for even when
    // the answer is No.
    EXPECT_EQ(plan->requests, 3);
    roadway->Forget();
    EXPECT_TRUE(dbErrors.Entries().empty());
}

// The roadway dialog is put into the editing state by hand. Assigning must then ask about its
// changes first, and Cancel must leave both the segment's traffic and those changes as they were.
TEST_F(TrafficDialog, AnotherDialogsPendingChangesBlockTheAssignment) {
    FGVSDocument* run = RunWithRoadway("blocked", true);
    ASSERT_NE(run, nullptr);
    auto* plan = new FakePlanView(*run);
    FRoadway* roadway = FirstRoadway(*run);
    plan->SelectSegment(*roadway, 0);
    // The name is taken before anything is clicked, to be compared after the cancelled assignment.
    const std::string before = PointTrafficName(*roadway, 0);
    FRoadwayDialog* roadways = Open<FRoadwayDialog>(*run);
    roadways->SetEditing(true, true);
    ASSERT_TRUE(roadways->IsEditing());
    FTrafficDialog* dialog = Open<FTrafficDialog>(*run);
    ut::ClickTab(*dialog->Tabs(), kTrafficDefaultsTab);
    Pump();
    // Yes to the assignment, Cancel to the roadway dialog's question: nothing is assigned.
    script->AnswerMessageBoxes({uiframe::IDYES, uiframe::IDCANCEL});
    ut::Click(*dynamic_cast<FTrafficDefaultsDialog*>(dialog->CurrentPage())->TrafficButton());
    Pump();
    // Exactly two boxes must appear, the assignment question and then the one that names the
    // dialog with pending changes.
    ASSERT_EQ(script->MessageBoxes().size(), 2u);
    EXPECT_NE(script->MessageBoxes()[1].text.find("Roadway Input"), std::string::npos);
    EXPECT_EQ(PointTrafficName(*roadway, 0), before);
    EXPECT_TRUE(roadways->IsEditing());
    roadway->Forget();
}

// One dialog is used in both modes. The recorder's counts run on through the test, so each Apply
// must raise one of them and leave the other alone.
TEST_F(TrafficDialog, ApplySendsFortySevenAndInTheParallelModeFortyEight) {
    FGVSDocument* run = RunWithRoadway("notify", true);
    ASSERT_NE(run, nullptr);
    auto* recorder = new RecordingView(*run);
    FTrafficDialog* dialog = Open<FTrafficDialog>(*run);
    st::ScrollToRow(*dialog->Grid(), 1);
    // Column 2 is the volume; changing it gives Apply something to send.
    ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), 2, 1, "120"));
    Pump();
    ut::ClickId(*dialog, CM_INPUT_APPLY);
    EXPECT_EQ(recorder->Count(vnTrafficChoiceChanged), 1);
    EXPECT_EQ(recorder->Count(vnParallelTrafficChoiceChanged), 0);

    // A source's own definition on one tab, captioned with the design.
    FPreferences* preferences = run->GetRunPreferences();
    RVDesign* design = new RVDesign();
    design->theName = "PB Design2";
    // The design is assigned and stored before a source is made for it.
    ASSERT_GE(design->Assign(run->GetBase()), 0);
    ASSERT_GE(design->Store(OdDEEP), 0);
    RVSource* source = preferences->NewRVSource(design, nullptr);
    preferences->Forget();
    ASSERT_NE(source, nullptr);
    FTrafficChoice* own = nullptr;
    ASSERT_EQ(source->theTrafficChoice.Get(own), 0);
    // The definition is held across this call, and the Unget after it gives back just the
    // reference taken by Get above.
    ASSERT_TRUE(dialog->OpenForParallelSource(own, design, source));
    source->theTrafficChoice.Unget(own);
    // A source has a single definition of its own, so the other tabs go and the New and Delete
    // buttons are disabled.
    EXPECT_EQ(dialog->Tabs()->TabGetTabCount(), 1);
    EXPECT_EQ(dialog->GetWindow()->GetCaption(),
              "Parallel Barrier Traffic Input-PB Design2 : " + run->uiframe::TDocument::GetTitle());
    EXPECT_FALSE(dialog->NewButton()->IsWindowEnabled());
    EXPECT_FALSE(dialog->DeleteButton()->IsWindowEnabled());
    st::ScrollToRow(*dialog->Grid(), 1);
    ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), 2, 1, "80"));
    Pump();
    ut::ClickId(*dialog, CM_INPUT_APPLY);
    EXPECT_EQ(recorder->Count(vnParallelTrafficChoiceChanged), 1);
    // Still 1 from the first Apply: the parallel mode sends its own notification in place of the
    // ordinary one.
    EXPECT_EQ(recorder->Count(vnTrafficChoiceChanged), 1);
    // The source may be in the database already, in which case it needs storing but no second
    // Assign.
    if (!IsInDatabase(source)) {
        ASSERT_GE(source->Assign(run->GetBase()), 0);
    }
    ASSERT_GE(source->Store(OdDEEP), 0);
    source->Forget();
    design->Forget();
    // Closed while the run is open: what it made and never stored goes with it.
    delete dialog;
    Pump();
    EXPECT_TRUE(dbErrors.Entries().empty());
}

}  // namespace
