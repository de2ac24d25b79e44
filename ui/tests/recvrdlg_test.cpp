// The receiver input dialog on real runs: the grid of all receivers (units, marked coordinates,
// commas, truncated criteria, results left valid by notes), deleting a receiver (the selection it
// needs, the row selected after it, a delete the database refuses), adjustment factors from a
// (fake) plan view's selection and from the list dialog, and the defaults pages.
#include "dialogtest.h"
#include "inputdlg_fixture.h"

#include <ui/dialogs/recvrdlg.h>
#include <ui/scrnlist.h>

#include <scrnenty/recventy.h>
#include <scrnenty/roadenty.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace inputdlg_test;
namespace st = spread::testing;

namespace {

using D = FReceiverDialog;

// A plan view that answers a selection request (45) with the segments chosen by the test.
class SelectingPlanView : public RecordingView {
public:
    explicit SelectingPlanView(uiframe::TDocument& document) : RecordingView(document) {}
    // The list holds entities made with new, by Select or by a test, and the view owns them, so
    // they are freed with it.
    ~SelectingPlanView() override { selection.FlushAndDelete(); }
    const char* GetViewName() const override { return "Plan View"; }
    bool Notify(int event, intptr_t item) override {
        // The item is a pointer to the request. A request without one is not answered or counted
        // and goes on to the base class.
        if (event == vnRequestSelection && item != 0) {
            ++requests;
            RelayedSelectionNotificationStruct answer;
            // The answer lends the view's own list, not a copy, and lives on the stack, so the
            // requester must be done with it when NotifyViews returns. It is sent under the id the
            // request carries, which is how the asking dialog recognises it.
            answer.list = &selection;
            answer.flag = 1;
            answer.request = reinterpret_cast<SelectionRequestStruct*>(item);
            GetDocument().NotifyViews(answer.request->id, reinterpret_cast<intptr_t>(&answer), this);
            return true;
        }
        // shown keeps the types of the latest selection only. The event then falls through to the
        // base class, so it is passed on like the others.
        if (event == vnSelectObjects && item != 0) {
            shown.clear();
            for (FScreenEntity* entity : *reinterpret_cast<SelectionNotificationStruct*>(item)->list)
                shown.push_back(entity->GetEntityType());
        }
        return RecordingView::Notify(event, item);
    }
    // The selection becomes the segments of roadway that start at the given point positions.
    void Select(FRoadway& roadway, const std::vector<int>& starts) {
        // The former entities are freed first, so each call replaces the selection. Anything a
        // test adds by hand has to be added after Select.
        selection.FlushAndDelete();
        for (int index : starts) {
            FRoadPoint* first = nullptr;
            // A failed ASSERT leaves this function only, not the test that called it; the test
            // goes on with the segments added so far.
            ASSERT_EQ(roadway.thePoints.Get(first, index, OdSTART), 0);
            FPointOnDemand start;
            start.SetReference(first, 0);
            // The end point is left as an empty reference. The last argument is true only for the
            // segment that starts at the roadway's first point.
            selection.AddAtBack(new FRoadwayScreenEntity(start, FPointOnDemand(), &roadway, index == 0));
            roadway.thePoints.Unget(first);
        }
    }
    // Open to the tests, which add entities of other kinds to it or pass its address on directly.
    FScreenEntityList selection;
    std::vector<int> shown;
    // Counts the requests answered, so a test can prove that a button asked for nothing.
    int requests = 0;
};

// Replaces just the database step of a delete with a failure. The selection check, the question
// and the error handling that run are those of the real dialog.
class RefusingReceiverDialog : public FReceiverDialog {
public:
    // TDialog is a virtual base, so the most derived class has to construct it; the initializer
    // FReceiverDialog has for it is not used here.
    explicit RefusingReceiverDialog(FGVSDocument& run)
        : uiframe::TDialog(nullptr, RegisterReceiverDialogTemplates()), FReceiverDialog(run) {}

protected:
    int DeleteFromDatabase(OdObject*) override { return -2014; }
};

class ReceiverDialogTest : public InputDialogTest {
protected:
    // The runner is static and would outlive the test that set it, so it is cleared after each
    // test, whether or not that test used it.
    void TearDown() override {
        FReceiverDialog::SetAdjustmentListRunner(nullptr);
        InputDialogTest::TearDown();
    }

    // x is in feet whatever the run's units: 100 shows as 30.48 in a metric run. The defaults let
    // a test name only the values it is about.
    struct Spec {
        const char* name;
        float x;
        float criterion = 66.0f;
        bool active = true;
    };

    // A run of the given unit system and results state with the receivers of specs (made as New
    // makes them, then given each entry's values) and, with roadway, "Road A" of four points.
    // With adjusted, the first receiver has adjustments of 1.5 dB for the first two segments.
    FGVSDocument* ReceiverRun(const std::string& name, int units, const std::vector<Spec>& specs, bool roadway = false,
                              int resultsState = 0, bool adjusted = false) {
        // specs is captured by reference, so the callback may run only while this call lasts. It
        // must not be kept for later.
        return MakeRun(name, units, resultsState, [&specs, roadway, adjusted](FGVSDocument& run) {
            FPreferences* preferences = run.GetRunPreferences();
            for (const Spec& spec : specs) {
                FReceiver* receiver = preferences->NewReceiver(nullptr);
                FPoint* point = receiver->NewPoint(preferences, nullptr);
                // Each point is assigned and stored before the receiver's set takes it in, and the
                // receiver is stored last, with its point and values in place. Forget then gives
                // up the hold from making the object.
                ASSERT_GE(point->Assign(run.GetBase()), 0);
                point->X().Value() = spec.x;
                ASSERT_GE(point->Store(OdDEEP), 0);
                ASSERT_GE(receiver->thePoint.Append(point, 1), 0);
                point->Forget();
                receiver->theName = spec.name;
                receiver->theImpactCriteria = spec.criterion;
                receiver->SetActive(spec.active ? 1 : 0);
                ASSERT_GE(receiver->Assign(run.GetBase()), 0);
                ASSERT_GE(receiver->Store(OdDEEP), 0);
                receiver->Forget();
            }
            if (roadway) {
                FRoadway* road = preferences->NewRoadway(nullptr);
                road->theName = "Road A";
                ASSERT_GE(road->Assign(run.GetBase()), 0);
                for (int i = 0; i < 4; ++i) {
                    auto* point = static_cast<FRoadPoint*>(road->NewPoint(preferences, nullptr));
                    ASSERT_GE(point->Assign(run.GetBase()), 0);
                    // The points lie at x = 0, 100, 200 and 300, which gives three segments. Only
                    // 0, 1 and 2 are therefore valid starts for Select, and point 3 only ends the
                    // last segment.
                    point->X().Value() = 100.0f * static_cast<float>(i);
                    ASSERT_GE(point->Store(OdDEEP), 0);
                    ASSERT_GE(road->thePoints.Append(point, 1), 0);
                    point->Forget();
                }
                ASSERT_GE(road->Store(OdDEEP), 0);
                // Nested inside the roadway branch: adjusted has no effect unless roadway is true
                // as well.
                if (adjusted) {
                    FReceiverAllSet receivers(run.GetBase());
                    // The result is used without a null check, so adjusted needs at least one
                    // entry in specs.
                    auto* first = static_cast<FReceiver*>(run.FirstObject(&receivers));
                    for (int i = 0; i < 2; ++i) {
                        FRoadPoint* start = nullptr;
                        ASSERT_EQ(road->thePoints.Get(start, i, OdSTART), 0);
                        // An adjustment is identified by its roadway and the start point of the
                        // segment. The point is fetched for this alone and given back at the end
                        // of each turn.
                        auto* adjustment = new FRoadAdjustment(road, start, 0);
                        adjustment->SetFactor(1.5f);
                        ASSERT_GE(adjustment->Assign(run.GetBase()), 0);
                        ASSERT_GE(adjustment->Store(OdDEEP), 0);
                        ASSERT_GE(first->theAdjustments.Append(adjustment, 1), 0);
                        adjustment->Forget();
                        road->thePoints.Unget(start);
                    }
                    // The receiver is stored once, after both adjustments are in its set.
                    ASSERT_GE(first->Store(OdDEEP), 0);
                    first->Forget();
                }
                road->Forget();
            }
            preferences->Forget();
        });
    }

    // The receiver named name (held; the caller forgets it), null when none.
    static FReceiver* ReceiverNamed(FGVSDocument& run, const std::string& name) {
        FReceiverAllSet set(run.GetBase());
        // Seek returns 0 while it stands on an element. An empty set thus ends the walk at once
        // and the result is null.
        for (int walk = set.Seek(0, OdSTART); walk == 0; walk = set.Seek(1, OdCURRENT)) {
            OdObject* element = nullptr;
            if (set.Get(element, 0, OdCURRENT) != 0 || element == nullptr) break;
            auto* receiver = dynamic_cast<FReceiver*>(element);
            // The first match wins, so a test needs distinct names in its run. The walk also
            // compares the name as it is now, which is how a renamed receiver is found.
            if (receiver != nullptr && receiver->theName.StrGet() == name) {
                // The caller's own hold has to be taken before Unget gives back the set's, since
                // the receiver is still used after the set is gone.
                receiver->Remember();
                set.Unget(element);
                return receiver;
            }
            set.Unget(element);
        }
        return nullptr;
    }

    // Returns the first roadway, which is enough because ReceiverRun makes at most one. As with
    // ReceiverNamed, the caller forgets it.
    static FRoadway* Road(FGVSDocument& run) {
        FRoadwayAllSet set(run.GetBase());
        return static_cast<FRoadway*>(run.FirstObject(&set));
    }

    // The factors of the receiver's adjustments, in set order.
    static std::vector<float> Factors(FReceiver& receiver) {
        // The factors are copied out and each adjustment is given back at once, so nothing stays
        // held. A Get that fails ends the walk early, and the short list then fails the caller's
        // comparison.
        std::vector<float> factors;
        for (int walk = receiver.theAdjustments.Seek(0, OdSTART); walk == 0; walk = receiver.theAdjustments.Seek(1, OdCURRENT)) {
            FRoadAdjustment* adjustment = nullptr;
            if (receiver.theAdjustments.Get(adjustment, 0, OdCURRENT) != 0 || adjustment == nullptr) break;
            factors.push_back(adjustment->GetFactor());
            receiver.theAdjustments.Unget(adjustment);
        }
        return factors;
    }

    static FReceiverDialog* ShowTab(FReceiverDialog* dialog, int tab) {
        // The page is switched first, since the tabs show different columns. Row 1 is then
        // scrolled to and the messages are handled, so a test can read or type right away. The
        // dialog is returned so that the call can wrap Open.
        dialog->ShowPage(tab, false);
        st::ScrollToRow(*dialog->Grid(), 1);
        Pump();
        return dialog;
    }
};

// ---- the grid ----

TEST_F(ReceiverDialogTest, MetricGridShowsConvertedCoordinatesAndKeepsUntouchedOnesExactly) {
    // The values make conversion and truncation visible: 100 ft is 100 × 0.3048 = 30.48 m, and
    // 66.9 is to be shown as 66, where rounding would give 67.
    FGVSDocument* run = ReceiverRun("grid", 1, {{"R1", 100.0f, 66.9f}});
    ASSERT_NE(run, nullptr);
    auto* dialog = ShowTab(Open<FReceiverDialog>(*run), D::kGeneral);
    spread::TSpread& grid = *dialog->Grid();
    EXPECT_EQ(grid.SSGetData(D::kX, 0), "X (m)");
    EXPECT_EQ(grid.SSGetData(D::kHeight, 0), "Height (m)");
    EXPECT_EQ(st::CellText(grid, D::kX, 1), "30.48");
    EXPECT_EQ(grid.SSGetColWidth(D::kNotes), 0) << "the Notes column belongs to another tab";
    Shot(*dialog, "receiver-general");
    ShowTab(dialog, D::kLevels);
    EXPECT_EQ(st::CellText(grid, D::kCriterion, 1), "66");
    // A name typed with a comma; X untouched.
    ASSERT_TRUE(st::TypeIntoCell(grid, D::kName, 1, "A,B"));
    EXPECT_TRUE(dialog->IsEditing());
    // Only the name was typed, yet the criterion is expected to change from 66.9 to the 66 shown
    // while X stays as it was. Exactness is thus kept for coordinates and not for every column.
    dialog->CmApply();
    // The deleter gives back the hold ReceiverNamed took, also when an ASSERT leaves the test
    // early. The same pattern is used throughout the tests below.
    std::unique_ptr<FReceiver, void (*)(FReceiver*)> stored(ReceiverNamed(*run, "AB"), [](FReceiver* r) { if (r) r->Forget(); });
    ASSERT_NE(stored, nullptr) << "the comma is gone";
    EXPECT_EQ(stored->theImpactCriteria, 66.0f) << "the criterion is stored as the grid shows it";
    FPoint* point = nullptr;
    ASSERT_EQ(stored->thePoint.Get(point, 0, OdSTART), 0);
    EXPECT_EQ(point->X().Value(), 100.0f) << "an untouched coordinate keeps its stored value exactly";
    stored->thePoint.Unget(point);
    EXPECT_FALSE(dialog->IsEditing());
    EXPECT_EQ(dialog->SavedLevel(), -1);
}

// A coordinate typed into a row reaches the receiver's point in the run's units; every other
// coordinate, of that row and of the other rows the grid holds, keeps its stored value exactly
// (100.1 ft is not a two-decimal number of metres). A row edited elsewhere leaves its point alone.
TEST_F(ReceiverDialogTest, TypedCoordinatesReachThePointAndTheOthersStayExact) {
    // The feet are the typed metres divided by 0.3048: 10 becomes 32.8084 and -2.5 becomes
    // -8.2021. The last case types into a column that is no coordinate, so its 0 is never
    // compared.
    struct Case {
        int column;
        const char* typed;
        float feet;  // what the typed metres become
    } cases[] = {{D::kX, "10", 32.8084f}, {D::kY, "-2.5", -8.2021f}, {D::kZ, "3", 9.8425f}, {D::kDwelling, "2", 0.0f}};
    // Reads the point afresh from the run, not from the dialog. An empty vector means the receiver
    // or its point was not found, which is why the size is checked before an element is used.
    auto coordinates = [](FGVSDocument& run, const std::string& name) {
        std::vector<float> xyz;
        std::unique_ptr<FReceiver, void (*)(FReceiver*)> receiver(ReceiverNamed(run, name),
                                                                   [](FReceiver* r) { if (r) r->Forget(); });
        FPoint* point = nullptr;
        if (receiver == nullptr || receiver->thePoint.Get(point, 0, OdSTART) != 0 || point == nullptr) return xyz;
        xyz = {point->X().Value(), point->Y().Value(), point->Z().Value()};
        receiver->thePoint.Unget(point);
        return xyz;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // 100.1 ft is 30.51048 m and shows as 30.51. Reading that text back would give about
        // 100.098 ft, so a coordinate wrongly rewritten from the grid cannot pass the exact
        // comparison.
        FGVSDocument* run = ReceiverRun("coordinates" + std::to_string(c.column), 1, {{"R1", 100.1f}, {"R2", 100.1f}});
        ASSERT_NE(run, nullptr);
        std::vector<float> first = coordinates(*run, "R1");
        const std::vector<float> second = coordinates(*run, "R2");
        ASSERT_EQ(first.size(), 3u);
        auto* dialog = ShowTab(Open<FReceiverDialog>(*run), D::kGeneral);
        ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), c.column, 1, c.typed));
        dialog->CmApply();
        const std::vector<float> applied = coordinates(*run, "R1");
        ASSERT_EQ(applied.size(), 3u);
        if (c.column >= D::kX && c.column <= D::kZ) {
            // Turns the column into an index, 0 for X to 2 for Z. This relies on the three columns
            // being numbered one after another in that order.
            const size_t typed = static_cast<size_t>(c.column - D::kX);
            EXPECT_NEAR(applied[typed], c.feet, 1e-3);
            // Once the typed value has passed its tolerance check it is copied into the
            // expectation, so the exact comparison below tests just the coordinates that were not
            // typed.
            first[typed] = applied[typed];
        }
        EXPECT_EQ(applied, first) << "the coordinates not typed are kept exactly";
        EXPECT_EQ(coordinates(*run, "R2"), second) << "the row not edited keeps its point";
    }
}

TEST_F(ReceiverDialogTest, OnlyANotesChangeLeavesTheResultsValid) {
    struct Case {
        int column;
        const char* typed;
        bool resultsKept;
    } cases[] = {{D::kNotes, "quiet", true}, {D::kName, "Renamed", false}, {D::kDwelling, "3", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // Results state 2 gives the run results that an edit can invalidate. With the default of 0
        // the cases could not be told apart.
        FGVSDocument* run = ReceiverRun("results" + std::to_string(c.column), 0, {{"R1", 10.0f}}, false, 2);
        ASSERT_NE(run, nullptr);
        auto* recorder = new RecordingView(*run);
        auto* dialog = ShowTab(Open<FReceiverDialog>(*run), c.column == D::kNotes ? D::kNotesPage : D::kGeneral);
        ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), c.column, 1, c.typed));
        // An answer is queued only where a box is expected. Otherwise it would be left over for a
        // later case.
        if (!c.resultsKept) script->AnswerMessageBoxes({uiframe::IDOK});
        // The script is shared by all cases and its list keeps growing, so each case counts the
        // boxes added since this point.
        const size_t boxes = script->MessageBoxes().size();
        dialog->CmApply();
        EXPECT_EQ(script->MessageBoxes().size() - boxes, c.resultsKept ? 0u : 1u) << "25616 only when results go";
        EXPECT_EQ(recorder->Count(kNotifyResultsInvalid) == 0, c.resultsKept);
        EXPECT_EQ(recorder->Count(vnObjectModified), 1) << "the other views hear of the changed receiver";
        EXPECT_TRUE(run->IsDirty());
        delete dialog;
        Pump();
    }
}

// Apply announces the receivers of the edited rows, and only those, round after round: the
// receivers it read back are the ones announced, and none is kept for the next Apply.
TEST_F(ReceiverDialogTest, ApplyAnnouncesTheReceiversOfTheEditedRowsEachRound) {
    FGVSDocument* run = ReceiverRun("announce", 0, {{"R1", 1.0f}, {"R2", 2.0f}, {"R3", 3.0f}});
    ASSERT_NE(run, nullptr);
    auto* recorder = new RecordingView(*run);
    auto* dialog = ShowTab(Open<FReceiverDialog>(*run), D::kGeneral);
    struct Round {
        // The dwelling value differs in each round, so a receiver left over from an earlier Apply
        // shows up as a wrong name or a wrong number. The last round edits rows 1 and 3 again, in
        // the opposite order.
        std::vector<int> rows;
        const char* dwelling;
        std::vector<std::string> announced;
    } rounds[] = {{{1, 3}, "4", {"R1", "R3"}}, {{2}, "7", {"R2"}}, {{3, 1}, "9", {"R1", "R3"}}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.dwelling);
        for (int row : round.rows) ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), D::kDwelling, row, round.dwelling));
        // Cleared after the typing and just before Apply, so the entries checked are the ones
        // Apply causes.
        recorder->entries.clear();
        dialog->CmApply();
        std::vector<std::string> announced;
        for (RecordingView::Entry& entry : recorder->entries) {
            if (entry.event != vnObjectModified) continue;
            OdObject* object = nullptr;
            // The entry holds a reference; Get turns it into a held object, which is forgotten at
            // the end of the turn.
            ASSERT_EQ(entry.object.Get(object), 0);
            auto* receiver = dynamic_cast<FReceiver*>(object);
            ASSERT_NE(receiver, nullptr);
            announced.emplace_back(receiver->theName.StrGet());
            EXPECT_EQ(receiver->theDwellingUnits, std::atoi(round.dwelling)) << announced.back();
            object->Forget();
        }
        // The names are sorted because the order of the announcements is not part of what is
        // tested.
        std::sort(announced.begin(), announced.end());
        EXPECT_EQ(announced, round.announced);
        for (const std::string& name : round.announced) {
            std::unique_ptr<FReceiver, void (*)(FReceiver*)> stored(ReceiverNamed(*run, name),
                                                                     [](FReceiver* r) { if (r) r->Forget(); });
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(stored->theDwellingUnits, std::atoi(round.dwelling)) << name << " is stored as typed";
        }
        EXPECT_FALSE(dialog->IsEditing());
    }
    delete dialog;
    Pump();
}

// A receiver deleted elsewhere (the database delete, then 24 as the other views send it): the
// rows below move up, and Apply stores each row into the receiver the row shows, whether the
// dwelling units were typed before the delete (the edit moves up with its row) or after it. The
// dialog has read every row back once before, so each row knew the receiver it was filled from.
TEST_F(ReceiverDialogTest, RowsMovedUpByADeleteElsewhereAreStoredIntoTheReceiversTheyShow) {
    // Take the last case: R2 got 4 in the first Apply, then 9 is typed into row 4, which is R4.
    // Deleting R2 leaves R1, R3 and R4, and 9 typed into row 1 goes to R1. Apply must store 9, 1
    // and 9; an edit still tied to row number 4 would miss R4.
    struct Case {
        const char* deleted;
        int typedBefore;  // row typed into before the delete (0: none)
        int typedAfter;   // row typed into after it (0: none)
        std::vector<std::string> rows;  // the names the rows show after the delete
        std::vector<std::pair<std::string, int>> stored;  // dwelling units of each receiver left (1 untouched)
    } cases[] = {
        {"R1", 0, 2, {"R2", "R3", "R4"}, {{"R2", 4}, {"R3", 9}, {"R4", 1}}},
        {"R2", 0, 2, {"R1", "R3", "R4"}, {{"R1", 1}, {"R3", 9}, {"R4", 1}}},
        {"R1", 3, 0, {"R2", "R3", "R4"}, {{"R2", 4}, {"R3", 9}, {"R4", 1}}},
        {"R2", 4, 1, {"R1", "R3", "R4"}, {{"R1", 9}, {"R3", 1}, {"R4", 9}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << index);
        FGVSDocument* run = ReceiverRun("moved" + std::to_string(index++), 0,
                                        {{"R1", 1.0f}, {"R2", 2.0f}, {"R3", 3.0f}, {"R4", 4.0f}});
        ASSERT_NE(run, nullptr);
        auto* dialog = ShowTab(Open<FReceiverDialog>(*run), D::kGeneral);
        // One Apply first (R2 gets 4 dwelling units), so that every row was read back once.
        ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), D::kDwelling, 2, "4"));
        dialog->CmApply();
        if (c.typedBefore > 0) { ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), D::kDwelling, c.typedBefore, "9")); }
        {
            // The extra block ends the test's hold on the deleted receiver before the messages are
            // handled and Apply runs.
            std::unique_ptr<FReceiver, void (*)(FReceiver*)> gone(ReceiverNamed(*run, c.deleted),
                                                                 [](FReceiver* r) { if (r) r->Forget(); });
            ASSERT_NE(gone, nullptr);
            ViewNotificationStruct deleted;
            deleted.kind = 0;
            deleted.flag = 1;
            // The reference is taken while the receiver still exists, because the notification
            // goes out after the delete and has to say which object went.
            deleted.object.SetReference(gone.get(), 0);
            ASSERT_GE(gone->Delete(OdSHALLOW), 0);
            // The qualified name calls the base class function directly, so an override in the
            // run's own class is bypassed. The null last argument names no view as the sender.
            run->uiframe::TDocument::NotifyViews(vnObjectDeleted, reinterpret_cast<intptr_t>(&deleted), nullptr);
        }
        Pump();
        ASSERT_EQ(dialog->Grid()->SSVGetMax(), 3);
        for (size_t row = 0; row < c.rows.size(); ++row)
            EXPECT_EQ(st::CellText(*dialog->Grid(), D::kName, static_cast<int>(row) + 1), c.rows[row]) << "row " << row + 1;
        if (c.typedAfter > 0) { ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), D::kDwelling, c.typedAfter, "9")); }
        dialog->CmApply();
        // Apply must neither bring the deleted receiver back nor add one for the row that is gone.
        EXPECT_EQ(Count<FReceiverAllSet>(*run), 3);
        for (const auto& [name, dwelling] : c.stored) {
            std::unique_ptr<FReceiver, void (*)(FReceiver*)> stored(ReceiverNamed(*run, name),
                                                                     [](FReceiver* r) { if (r) r->Forget(); });
            // A row stored into the wrong receiver would overwrite its name as well, so one of the
            // expected names would then be missing.
            ASSERT_NE(stored, nullptr) << name << " keeps its name";
            EXPECT_EQ(stored->theDwellingUnits, dwelling) << name;
        }
        EXPECT_FALSE(dialog->IsEditing());
        // Saved, so that closing the run at the end asks nothing.
        EXPECT_TRUE(run->Commit(true));
        delete dialog;
        Pump();
    }
}

TEST_F(ReceiverDialogTest, NewAddsAReceiverWithTheDefaultsAsTheLastRow) {
    FGVSDocument* run = ReceiverRun("new", 0, {{"R1", 1.0f}});
    ASSERT_NE(run, nullptr);
    // Changed before the dialog opens, and to 4 because an untouched receiver has 1, so the value
    // shown must come from the preferences.
    ChangePreferences(*run, [](FPreferences& p) { p.theReceiverDwellingUnits = 4; });
    auto* recorder = new RecordingView(*run);
    auto* dialog = ShowTab(Open<FReceiverDialog>(*run), D::kGeneral);
    dialog->CmNew();
    Pump();
    // New stores the receiver at once; it is in the database and announced before Apply. What is
    // still open is the dialog's edit, which Apply closes.
    EXPECT_EQ(Count<FReceiverAllSet>(*run), 2);
    EXPECT_EQ(recorder->Count(vnObjectAdded), 1);
    ASSERT_EQ(dialog->Grid()->SSVGetMax(), 2);
    st::ScrollToRow(*dialog->Grid(), 1);
    EXPECT_EQ(st::CellText(*dialog->Grid(), D::kDwelling, 2), "4");
    EXPECT_TRUE(dialog->IsEditing()) << "Apply is to mark the run changed";
    dialog->CmApply();
    EXPECT_TRUE(run->IsDirty());
    EXPECT_TRUE(dialog->DeleteButton()->IsWindowEnabled());
}

// ---- deleting ----

TEST_F(ReceiverDialogTest, DeleteNeedsOneWholeRow) {
    FGVSDocument* run = ReceiverRun("single", 0, {{"R1", 1.0f}, {"R2", 2.0f}});
    ASSERT_NE(run, nullptr);
    auto* dialog = ShowTab(Open<FReceiverDialog>(*run), D::kGeneral);
    // Selects a single cell. It lies in one row, but that is not enough, since a whole row is
    // selected with column -1 at both ends.
    st::SelectBlock(*dialog->Grid(), D::kX, 1, D::kX, 1);
    script->AnswerMessageBoxes({uiframe::IDOK});
    dialog->CmDelete();
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].caption, "Delete RKV Input Object");
    EXPECT_EQ(script->MessageBoxes()[0].text,
              "Please select a single receiver only.\nUse the buttons on the left side of the spreadsheet.");
    EXPECT_EQ(Count<FReceiverAllSet>(*run), 2);
}

TEST_F(ReceiverDialogTest, DeletingARowSelectsTheReceiverThatTakesItsPlaceOrTheOneAbove) {
    // Deleting row 2 of three moves R3 up, so row 2 stays selected and shows R3. Deleting row 3
    // leaves nothing below, so the selection goes to row 2, which is R2.
    struct Case {
        int row;
        const char* deleted;
        int selectedRow;
        const char* selected;
    } cases[] = {{3, "R3", 2, "R2"}, {2, "R2", 2, "R3"}, {1, "R1", 1, "R2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleted);
        FGVSDocument* run = ReceiverRun(std::string("delete") + c.deleted, 0, {{"R1", 1.0f}, {"R2", 2.0f}, {"R3", 3.0f}});
        ASSERT_NE(run, nullptr);
        auto* recorder = new RecordingView(*run);
        auto* dialog = ShowTab(Open<FReceiverDialog>(*run), D::kGeneral);
        dialog->Grid()->SSSetSelectBlock(-1, c.row, -1, c.row);
        script->AnswerMessageBoxes({uiframe::IDYES});
        dialog->CmDelete();
        ASSERT_EQ(script->MessageBoxes().size(), 1u);
        EXPECT_EQ(script->MessageBoxes()[0].text, std::string("Delete the ENTIRE input object named: ") + c.deleted + " ?");
        EXPECT_EQ(Count<FReceiverAllSet>(*run), 2);
        EXPECT_EQ(ReceiverNamed(*run, c.deleted), nullptr);
        // The complete list in order: the deletion is announced before the new selection, and
        // nothing else is sent.
        EXPECT_EQ(recorder->Events(), (std::vector<int>{vnObjectDeleted, vnSelect}));
        std::unique_ptr<FReceiver, void (*)(FReceiver*)> next(ReceiverNamed(*run, c.selected), [](FReceiver* r) { if (r) r->Forget(); });
        ASSERT_NE(next, nullptr);
        ASSERT_FALSE(recorder->entries.empty());
        EXPECT_TRUE(recorder->entries.back().object == next.get()) << "21 names the receiver selected";
        int col1 = 0, row1 = 0, col2 = 0, row2 = 0;
        dialog->Grid()->SSGetSelectBlock(&col1, &row1, &col2, &row2);
        EXPECT_EQ(row1, c.selectedRow);
        EXPECT_EQ(st::CellText(*dialog->Grid(), D::kName, c.selectedRow), c.selected);
        EXPECT_EQ(dialog->Grid()->SSVGetMax(), 2);
        // The old script is destroyed before the new one is made; a plain assignment would have
        // both alive for a moment. The new one starts with an empty list, so each turn can expect
        // exactly one box.
        script.reset();
        script = std::make_unique<uiframe::testing::Script>();
        delete dialog;
        Pump();
    }
}

TEST_F(ReceiverDialogTest, ARefusedDeleteLeavesTheViewsUntoldAndTheRunUnchanged) {
    // Results state 2 matters here: without results to lose, the check that no invalidation was
    // sent would prove nothing.
    FGVSDocument* run = ReceiverRun("refused", 0, {{"R1", 1.0f}, {"R2", 2.0f}}, false, 2);
    ASSERT_NE(run, nullptr);
    auto* recorder = new RecordingView(*run);
    auto* dialog = ShowTab(Open<RefusingReceiverDialog>(*run), D::kGeneral);
    dialog->Grid()->SSSetSelectBlock(-1, 2, -1, 2);
    // The flag is compared with its value before the delete, so the test does not depend on how a
    // new run starts out.
    const bool changedBefore = run->IsDirty();
    // Yes to the question is needed to get as far as the database step that refuses.
    script->AnswerMessageBoxes({uiframe::IDYES});
    dialog->CmDelete();
    ASSERT_EQ(dbErrors.Entries().size(), 1u);
    EXPECT_EQ(dbErrors.Entries()[0].status, -2014);
    EXPECT_EQ(dbErrors.Entries()[0].source, "ui/recvrdlg");
    EXPECT_EQ(recorder->Count(vnObjectDeleted), 0);
    EXPECT_EQ(recorder->Count(kNotifyResultsInvalid), 0);
    EXPECT_EQ(run->IsDirty(), changedBefore);
    // The row must still be there with its name: the grid may drop it only after the database has
    // accepted the delete.
    EXPECT_EQ(dialog->Grid()->SSVGetMax(), 2);
    EXPECT_EQ(st::CellText(*dialog->Grid(), D::kName, 2), "R2");
}

// ---- adjustment factors ----

TEST_F(ReceiverDialogTest, SelectMakesTheAdjustmentsOfTheSelectedSegmentsOnly) {
    FGVSDocument* run = ReceiverRun("adjust", 0, {{"R1", 1.0f}}, true);
    ASSERT_NE(run, nullptr);
    auto* plan = new SelectingPlanView(*run);
    std::unique_ptr<FRoadway, void (*)(FRoadway*)> road(Road(*run), [](FRoadway* r) { if (r) r->Forget(); });
    ASSERT_NE(road, nullptr);
    std::unique_ptr<FReceiver, void (*)(FReceiver*)> receiver(ReceiverNamed(*run, "R1"), [](FReceiver* r) { if (r) r->Forget(); });
    ASSERT_NE(receiver, nullptr);
    // Set on the held object and not stored. The steps below count on the dialog working with this
    // same object.
    receiver->SetAdjustmentFactor(2.5f);
    auto* dialog = Open<FReceiverDialog>(*run);
    // The buttons do nothing on another tab.
    ShowTab(dialog, D::kGeneral);
    // The handler is called directly with the Select cell active, so it is the handler itself that
    // has to ignore the button on this tab.
    dialog->Grid()->SSSetActiveCell(D::kSelect, 1);
    dialog->OnGridButton();
    EXPECT_EQ(plan->requests, 0);
    ShowTab(dialog, D::kFactors);
    spread::TSpread& grid = *dialog->Grid();
    EXPECT_TRUE(grid.SSGetLock(D::kShow, 1)) << "Show is disabled without adjustments";
    // The first step makes three adjustments of 2.5. The second selects segments 0 and 2 with 7.0
    // set: segment 1 loses its adjustment, and the two that exist keep 2.5 since the factor is for
    // new ones only. The third selects no segment and all of them go.
    struct Step {
        std::vector<int> segments;
        float assigned;
        std::vector<float> factors;
    } steps[] = {{{0, 1, 2}, 2.5f, {2.5f, 2.5f, 2.5f}}, {{0, 2}, 7.0f, {2.5f, 2.5f}}, {{}, 7.0f, {}}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.segments.size());
        plan->Select(*road, step.segments);
        // A receiver in the selection is passed over.
        FPointOnDemand at;
        // Added after Select, which would have freed it. In the last step it is the only entity,
        // so a selection without any segment must still empty the set.
        plan->selection.AddAtBack(new FReceiverScreenEntity(receiver.get(), at));
        receiver->SetAdjustmentFactor(step.assigned);
        st::ClickCell(grid, D::kSelect, 1);
        Pump();
        EXPECT_EQ(Factors(*receiver), step.factors);
        EXPECT_EQ(grid.SSGetLock(D::kShow, 1), step.factors.empty());
        EXPECT_TRUE(dialog->IsEditing());
    }
    // One request per click on Select; the call made on the other tab added none.
    EXPECT_EQ(plan->requests, 3);
    EXPECT_TRUE(dbErrors.Entries().empty());
    // Ends the edit that the clicks opened, since nothing here is applied.
    dialog->Discard();
}

TEST_F(ReceiverDialogTest, DiscardTakesBackSelectedAdjustmentsAndShowSelectsThem) {
    // The last argument gives R1 two stored adjustments of 1.5, which Show can select and Discard
    // can bring back.
    FGVSDocument* run = ReceiverRun("adjustdiscard", 0, {{"R1", 1.0f}}, true, 0, true);
    ASSERT_NE(run, nullptr);
    auto* plan = new SelectingPlanView(*run);
    std::unique_ptr<FReceiver, void (*)(FReceiver*)> receiver(ReceiverNamed(*run, "R1"), [](FReceiver* r) { if (r) r->Forget(); });
    auto* dialog = ShowTab(Open<FReceiverDialog>(*run), D::kFactors);
    Shot(*dialog, "receiver-adjustments");
    st::ClickCell(*dialog->Grid(), D::kShow, 1);
    Pump();
    // One roadway entity for each of the two adjustments, then the receiver itself. The order is
    // part of the check.
    EXPECT_EQ(plan->shown, (std::vector<int>{kEntityRoadway, kEntityRoadway, kEntityReceiver}));
    // Nothing selected in the plan view: "Select" deletes both adjustments, inside the dialog's edit.
    st::ClickCell(*dialog->Grid(), D::kSelect, 1);
    Pump();
    // The receiver held by the test already shows the empty set, although nothing has been
    // applied.
    EXPECT_TRUE(Factors(*receiver).empty());
    EXPECT_TRUE(dialog->Grid()->SSGetLock(D::kShow, 1));
    dialog->Discard();
    // Both adjustments must return with their factors, and on the receiver the test has held all
    // along.
    EXPECT_EQ(Factors(*receiver), (std::vector<float>{1.5f, 1.5f}));
    EXPECT_FALSE(dialog->IsEditing());
    EXPECT_FALSE(dialog->Grid()->SSGetLock(D::kShow, 1));
}

// The list dialog of a test: takes the first adjustment out of the set, deletes it and ends with OK
// when the title names R1.
int DropFirstAdjustment(uiframe::TWindow*, FGVSDocument*, FRoadAdjustmentOnDemandLSet& set, float,
                        const std::string& title) {
    // Get leaves the set standing on its first element, and that is the one Delete takes out. The
    // adjustment itself is deleted separately, through the hold from Get, which is given back
    // last.
    OdObject* first = nullptr;
    EXPECT_EQ(set.Get(first, 0, OdSTART), 0);
    EXPECT_GE(set.Delete(), 0);
    EXPECT_GE(first->Delete(OdSHALLOW), 0);
    first->Forget();
    // Any other title returns 2, so a wrong title does not count as OK.
    return title == "Adjustment List for R1" ? 1 : 2;
}

TEST_F(ReceiverDialogTest, EditOnACleanDialogKeepsTheListChangesInsideTheDialogsEdit) {
    FGVSDocument* run = ReceiverRun("edit", 0, {{"R1", 1.0f}}, true, 0, true);
    ASSERT_NE(run, nullptr);
    std::unique_ptr<FReceiver, void (*)(FReceiver*)> receiver(ReceiverNamed(*run, "R1"), [](FReceiver* r) { if (r) r->Forget(); });
    // Replaces the modal list, so a click on Edit runs the function at once and no window has to
    // be answered.
    FReceiverDialog::SetAdjustmentListRunner(DropFirstAdjustment);
    auto* dialog = ShowTab(Open<FReceiverDialog>(*run), D::kFactors);
    // The starting point of the test: no edit is open, so Edit has to open the dialog's own before
    // the list changes anything. Otherwise Discard would have nothing to take back.
    ASSERT_FALSE(dialog->IsEditing());
    st::ClickCell(*dialog->Grid(), D::kEdit, 1);
    Pump();
    EXPECT_EQ(Factors(*receiver), (std::vector<float>{1.5f})) << "OK: the list's change is there";
    EXPECT_TRUE(dialog->IsEditing());
    dialog->Discard();
    EXPECT_EQ(Factors(*receiver), (std::vector<float>{1.5f, 1.5f})) << "Discard takes the list's change back";
}

TEST_F(ReceiverDialogTest, EditOpensTheAdjustmentListTitledWithTheReceiver) {
    FGVSDocument* run = ReceiverRun("editlist", 0, {{"R1", 1.0f}}, true);
    ASSERT_NE(run, nullptr);
    auto* dialog = ShowTab(Open<FReceiverDialog>(*run), D::kFactors);
    std::string caption;
    // Set up before the click, because the list is modal and has to be closed from inside. The
    // caption is copied while the window still exists.
    script->OnNextModal([&caption](uiframe::TWindow* modal) {
        caption = modal->GetCaption();
        modal->CloseWindow(uiframe::IDCANCEL);
    });
    st::ClickCell(*dialog->Grid(), D::kEdit, 1);
    Pump();
    EXPECT_EQ(caption, "Adjustment List for R1");
    dialog->Discard();
}

TEST_F(ReceiverDialogTest, AssignWithoutSelectionEmptiesTheSet) {
    FGVSDocument* run = ReceiverRun("assign", 0, {{"R1", 1.0f}}, true);
    ASSERT_NE(run, nullptr);
    std::unique_ptr<FRoadway, void (*)(FRoadway*)> road(Road(*run), [](FRoadway* r) { if (r) r->Forget(); });
    std::unique_ptr<FReceiver, void (*)(FReceiver*)> receiver(ReceiverNamed(*run, "R1"), [](FReceiver* r) { if (r) r->Forget(); });
    // No dialog is opened here; the function is called directly with a null parent window. The
    // view is declared after the roadway and the receiver, so it and its entities are destroyed
    // while both are still held.
    SelectingPlanView plan(*run);
    plan.Select(*road, {0, 1});
    EXPECT_TRUE(AssignReceiverAdjustments(nullptr, receiver->theAdjustments, 4.0f, &plan.selection, run));
    EXPECT_EQ(Factors(*receiver), (std::vector<float>{4.0f, 4.0f}));
    // A null list counts as an empty selection, so the two adjustments just made are deleted.
    EXPECT_TRUE(AssignReceiverAdjustments(nullptr, receiver->theAdjustments, 4.0f, nullptr, run));
    EXPECT_TRUE(Factors(*receiver).empty());
}

// ---- pages ----

TEST_F(ReceiverDialogTest, GeneralPageShowsTheDefaultHeightInTheRunsUnits) {
    // Units 1 and no receivers: the page shows the run's defaults, so it must be filled even when
    // the grid has no rows.
    FGVSDocument* run = ReceiverRun("height", 1, {});
    ASSERT_NE(run, nullptr);
    auto* dialog = Open<FReceiverDialog>(*run);
    auto* page = dynamic_cast<FReceiverGeometricsDialog*>(dialog->CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->HeightEdit()->GetText(), "1.50");
    EXPECT_EQ(page->HeightEdit()->UnitsLabel()->GetText(), "Height Above Ground (m):");
    EXPECT_FALSE(dialog->IsEditing()) << "filling the page is no change";
    EXPECT_FALSE(dialog->DeleteButton()->IsWindowEnabled()) << "a run without receivers has nothing to delete";
    Shot(*dialog, "receiver-defaults-metric");
}

TEST_F(ReceiverDialogTest, AssignedFactorTakesMinus99To99WithOneDecimal) {
    FGVSDocument* run = ReceiverRun("factor", 0, {});
    ASSERT_NE(run, nullptr);
    auto* dialog = ShowTab(Open<FReceiverDialog>(*run), D::kFactors);
    auto* page = dynamic_cast<FReceiverFactorsDialog*>(dialog->CurrentPage());
    ASSERT_NE(page, nullptr);
    uiframe::TValidator* validator = page->FactorEdit()->GetValidator();
    ASSERT_NE(validator, nullptr);
    // 2.25 is exact in binary and lies midway between 2.2 and 2.3. The expected text goes to the
    // even digit, 2.2. The other two cases are the ends of the range.
    struct Case {
        float stored;
        const char* shown;
    } shownCases[] = {{-99.0f, "-99.0"}, {99.0f, "99.0"}, {2.25f, "2.2"}};
    for (const Case& c : shownCases) {
        SCOPED_TRACE(c.shown);
        ChangePreferences(*run, [&c](FPreferences& p) { p.theReceiverAdjustmentFactor = c.stored; });
        // The dialog is already open when the preferences change, so the page has to be refilled
        // by hand.
        page->TransferPage(nullptr, uiframe::tdSetData);
        EXPECT_EQ(page->FactorEdit()->GetText(), c.shown);
        // What the field shows must also pass its own validator, or an untouched page could be
        // refused.
        EXPECT_TRUE(validator->IsValid(c.shown));
    }
    // -99.5 and 99.1 lie just outside the two ends of the range.
    for (const char* refused : {"-99.5", "99.1", "150"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(validator->IsValid(refused));
    }
}

TEST_F(ReceiverDialogTest, ActivateAllIsPartOfTheDialogsEdit) {
    // R2 starts inactive and the others active, so both directions change at least one receiver.
    // The first case discards and must get the mixed state back; the other two apply and end with
    // all three alike.
    struct Case {
        bool activate;
        bool apply;
        std::vector<bool> after;
    } cases[] = {{true, false, {true, false, true}}, {true, true, {true, true, true}}, {false, true, {false, false, false}}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "activate " << c.activate << " apply " << c.apply);
        FGVSDocument* run = ReceiverRun("activate" + std::to_string(index++), 0,
                                        {{"R1", 1.0f, 66.0f, true}, {"R2", 2.0f, 66.0f, false}, {"R3", 3.0f, 66.0f, true}});
        ASSERT_NE(run, nullptr);
        auto* dialog = ShowTab(Open<FReceiverDialog>(*run), D::kNotesPage);
        auto* page = dynamic_cast<FReceiverNotesDialog*>(dialog->CurrentPage());
        ASSERT_NE(page, nullptr);
        // Called on the page directly instead of through its buttons.
        page->SetAllActive(c.activate);
        EXPECT_TRUE(dialog->IsEditing()) << "the buttons open the dialog's edit";
        // The grid has to show the new state at once, before it is applied or discarded.
        for (int row = 1; row <= 3; ++row)
            EXPECT_EQ(st::CellText(*dialog->Grid(), D::kActive, row), c.activate ? "1" : "0") << "row " << row;
        if (c.apply)
            dialog->CmApply();
        else
            dialog->Discard();
        for (int i = 0; i < 3; ++i) {
            std::unique_ptr<FReceiver, void (*)(FReceiver*)> r(ReceiverNamed(*run, "R" + std::to_string(i + 1)),
                                                                [](FReceiver* x) { if (x) x->Forget(); });
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->IsActive(), c.after[static_cast<size_t>(i)]) << "R" << i + 1;
        }
        EXPECT_EQ(run->IsDirty(), c.apply) << "an applied activation marks the run changed";
        // An applied case leaves the run changed, so it is saved here before the next case makes
        // its own run.
        if (run->IsDirty()) {
            EXPECT_TRUE(run->Commit(true));
        }
        delete dialog;
        Pump();
    }
}

TEST_F(ReceiverDialogTest, AnsweringTheApplyQuestionClearsTheMarksEvenWhenApplyFails) {
    FGVSDocument* run = ReceiverRun("marks", 0, {{"R1", 1.0f}});
    ASSERT_NE(run, nullptr);
    auto* dialog = ShowTab(Open<FReceiverDialog>(*run), D::kGeneral);
    ASSERT_TRUE(st::TypeIntoCell(*dialog->Grid(), D::kName, 1, "X1"));
    ASSERT_TRUE(dialog->RowHasMark(1));
    // A transaction begun behind the dialog's back: its Apply fails with the nesting error.
    ASSERT_GE(run->GetBase()->BeginTransaction(), 0);
    // Yes answers the question whether to apply, and OK closes the error box that follows when
    // Apply fails.
    script->AnswerMessageBoxes({uiframe::IDYES, uiframe::IDOK});
    // False although the answer was Yes: the caller must not go on when the changes could not be
    // stored.
    EXPECT_FALSE(dialog->QueryApply(kMsgApplyBeforeClose));
    ASSERT_EQ(script->MessageBoxes().size(), 2u);
    EXPECT_EQ(script->MessageBoxes()[1].caption, "Error");
    EXPECT_FALSE(dialog->RowHasMark(1));
    // Only the row marks are gone. The edit stays open after the failure, so the user can still
    // discard it.
    EXPECT_TRUE(dialog->IsEditing());
    // The test's own transaction is ended before the dialog discards its edit, so the two do not
    // overlap.
    run->GetBase()->AbortTransaction();
    dialog->Discard();
    EXPECT_FALSE(dialog->IsEditing());
}

} // namespace
