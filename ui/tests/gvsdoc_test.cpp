// The run document on real runs: the editing transaction through Save, Revert, nested edits of the
// views and suspensions; the changed mark with its results warning; the DXF purge; the
// singletons and the lookups by name.
#include "odaxdoc_fixture.h"

#include <nobject/runobjects.h>

#include <odcore/odallset.h>

#include <uiframe/controls.h>

#include <algorithm>
#include <vector>

using namespace rundoc_test;

namespace {

// A view of a run as an input dialog or a graphic view is one: it keeps the notifications it is
// sent, answers query 37 when it holds unapplied changes, and may refuse to close.
class RecordingView : public uiframe::TWindowView {
public:
    // Constructing the view with a document is enough for it to receive that document's
    // notifications: the tests make one with new and register it nowhere else.
    explicit RecordingView(uiframe::TDocument& doc) : uiframe::TWindowView(doc) {}
    // The event is recorded before it is looked at, so queries appear in events as well as
    // notifications. Only query 37 can be answered with true, and only while unapplied is set.
    bool Notify(int event, intptr_t item) override {
        events.push_back(event);
        if (event == kQueryEditingViews) {
            // The record arrives as a pointer carried in an integer. It is copied into queries, so
            // a test can read its fields after the call that sent it has returned.
            const auto* query = reinterpret_cast<const ObjectEditQueryStruct*>(item);
            queries.push_back(*query);
            return unapplied;
        }
        return false;
    }
    bool CanClose() override { return !refuseClose; }
    int Count(int event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }

    std::vector<int> events;
    std::vector<ObjectEditQueryStruct> queries;
    bool unapplied = false;
    bool refuseClose = false;
};

// A run document whose engine fails where a test says, and that counts the transaction calls.
class FaultyRun : public FGVSDocument {
public:
    explicit FaultyRun(uiframe::TDocument* parent) : FGVSDocument(parent) {}
    // Counted before the base call, so an attempt that fails counts too. Tests compare against a
    // value taken at their start, because opening the run has already begun a transaction.
    int BeginTransaction() override {
        ++begins;
        return FGVSDocument::BeginTransaction();
    }
    int AbortTransaction() override {
        ++aborts;
        return FGVSDocument::AbortTransaction();
    }
    // The level is tested so that only the outermost commit fails; a commit of a nested edit at
    // level 2 still goes to the base class. The early return leaves the level at 1 and the stored
    // objects in place.
    int CommitTransaction() override {
        // A failure of the editing transaction's commit, with nothing written.
        if (failCommit && TransactionLevel() == 1) return -4001;
        return FGVSDocument::CommitTransaction();
    }
    // The injected status comes back before the base class is called, so nothing is stored.
    // FReceiver::Store in StoreReceiver is called on the object itself and does not pass this
    // override.
    int StoreRunObject(OdObject* object) override {
        if (failStore) return -2001;
        return FGVSDocument::StoreRunObject(object);
    }
    int begins = 0;
    int aborts = 0;
    bool failCommit = false;
    bool failStore = false;
};

class RunDocument : public RunDocumentTest {
protected:
    // Opens the saved run name as a FaultyRun through a template of its own.
    FaultyRun* OpenFaulty(const std::string& name) {
        // The template is made on the first call and reused by the later ones of the same test, as
        // the rules table opens one run per case. GoogleTest builds a new fixture for each test,
        // so the pointer starts null there.
        if (faulty == nullptr) {
            faulty = new uiframe::TDocTemplate(
                "Faulty", "*.*", "", "", uiframe::dtNoAutoView,
                [](uiframe::TDocument* parent) { return new FaultyRun(parent); },
                [](uiframe::TDocument&) { return nullptr; });
            manager->RegisterTemplate(faulty);
        }
        // The cast gives null both when no document was made and when it is of another class, so
        // callers have one check to do.
        return dynamic_cast<FaultyRun*>(
            manager->CreateDoc(faulty, (directory / name).string(), nullptr, 0));
    }
    // The message boxes of the current case whose text holds fragment.
    int Boxes(const char* fragment) const {
        int boxes = 0;
        const auto& all = script->MessageBoxes();
        // The script's list can hold boxes from earlier cases. Starting at firstBox leaves them
        // out: with 3 boxes shown before the case and 5 now, only indexes 3 and 4 are searched.
        for (std::size_t i = firstBox; i < all.size(); ++i)
            if (all[i].text.find(fragment) != std::string::npos) ++boxes;
        return boxes;
    }
    int NestingBoxes() const { return Boxes("Transaction Nesting Error"); }
    // Writes the state straight into the stored preferences, without SetModified, so the run is
    // not marked changed. The ASSERT macros need a void function and leave only this helper, not
    // the calling test.
    void SetResultsState(FGVSDocument& run, int32_t state) {
        FPreferences* preferences = run.GetRunPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->theResultsState = state;
        ASSERT_GE(preferences->Store(OdDEEP), 0);
        preferences->Forget();
    }
    bool HasReceiver(FGVSDocument& run, const char* name) {
        // A lookup that succeeds hands over a reference, which has to be given back with Forget. A
        // null result carries none.
        FReceiver* found = run.FindReceiverByName(name);
        if (found == nullptr) return false;
        found->Forget();
        return true;
    }
    // A new receiver stored in the run's current transaction.
    void StoreReceiver(FGVSDocument& run, const char* name) {
        auto* receiver = new FReceiver();
        // Assign ties the new object to the run's database and has to come before Store. The
        // Forget at the end drops the helper's reference; the tests find the object again by name.
        ASSERT_EQ(receiver->Assign(run.GetBase()), 0);
        receiver->theName = name;
        ASSERT_GE(receiver->Store(OdDEEP), 0);
        receiver->Forget();
    }
    void Reopen(FGVSDocument*& run) {
        const std::string path = run->GetDocPath();
        ASSERT_TRUE(run->Close());
        manager->CloseDoc(*run);
        script->AnswerDirectories({path});
        manager->CmFileOpen();
        run = FindRun(path);
        ASSERT_NE(run, nullptr);
    }

    uiframe::TDocTemplate* faulty = nullptr;
    std::size_t firstBox = 0;
};

}  // namespace

TEST_F(RunDocument, OpenSetsUpTheEditingTransactionAndTheExtents) {
    FGVSDocument* run = NewRun("r1");
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->IsOpen());
    // Level 1 is the resting state of an open run: one editing transaction is already running, and
    // the edits of views nest above it at level 2.
    EXPECT_EQ(run->TransactionLevel(), 1);
    EXPECT_FALSE(run->IsDirty());
    EXPECT_EQ(run->SuspensionCount(), 0);
    EXPECT_EQ(run->TransactionOwner(), nullptr);
    EXPECT_EQ(run->GetBase()->BeTypeSafe(), 0);
    EXPECT_EQ(run->GetUnits(), 1);  // a new run's preferences are metric
    // The extents are of different types, so they are cast to void pointers to share one list.
    // Each has to exist even though the new run holds no objects for most of them.
    for (void* extent :
         {static_cast<void*>(run->TrafficChoices()), static_cast<void*>(run->Emissions()),
          static_cast<void*>(run->Roadways()), static_cast<void*>(run->Barriers()),
          static_cast<void*>(run->Buildings()), static_cast<void*>(run->TerrainLines()),
          static_cast<void*>(run->GroundZones()), static_cast<void*>(run->TreeZones()),
          static_cast<void*>(run->ContourZones()), static_cast<void*>(run->PreferencesExtent()),
          static_cast<void*>(run->ResultsVersions()), static_cast<void*>(run->Receivers()),
          static_cast<void*>(run->DXFPolylines()), static_cast<void*>(run->Attenuators()),
          static_cast<void*>(run->ParallelDesigns())})
        EXPECT_NE(extent, nullptr);
    EXPECT_EQ(run->GetDrawingData(), nullptr);  // no drawing layer installed
    EXPECT_TRUE(dbErrors.Entries().empty());
}

// The table of the editing transaction's rules, each case on a run of its own.
TEST_F(RunDocument, EditingTransactionRules) {
    // Saved once and used as a pattern. The loop at the end copies it for each case, so what one
    // case commits cannot reach another.
    MakeSavedRun("base");
    struct Case {
        const char* what;
        // The two views are handed to each case because several rules depend on which view owns
        // the edit and on what a view that is not involved is told.
        std::function<void(FaultyRun& run, RecordingView& view, RecordingView& other)> act;
    };
    const Case cases[] = {
        {"Save without changes aborts the empty transaction and leaves level 1",
         [this](FaultyRun& run, RecordingView&, RecordingView&) {
             StoreReceiver(run, "unsaved");  // stored but never marked: nothing to save
             // Taken after the run is open, so only the abort done by Commit is counted. Commit
             // succeeds although it writes nothing, and the receiver is gone because it was
             // discarded with the transaction.
             const int aborts = run.aborts;
             EXPECT_TRUE(run.Commit(false));
             EXPECT_EQ(run.aborts, aborts + 1);
             EXPECT_EQ(run.TransactionLevel(), 1);
             EXPECT_FALSE(run.IsDirty());
             EXPECT_FALSE(HasReceiver(run, "unsaved"));
         }},
        {"Save commits an edit a view owns",
         [this](FaultyRun& run, RecordingView& view, RecordingView&) {
             // Raises the level from 1 to 2 and records the view as owner. Commit below has to
             // close both levels and clear the owner, and still end at level 1 with a fresh
             // editing transaction.
             run.BeginEditTransaction(&view);
             EXPECT_EQ(run.TransactionLevel(), 2);
             EXPECT_EQ(run.TransactionOwner(), &view);
             StoreReceiver(run, "edited");
             run.SetModified(false, true);
             EXPECT_TRUE(run.Commit(false));
             EXPECT_EQ(run.TransactionLevel(), 1);
             EXPECT_EQ(run.TransactionOwner(), nullptr);
             EXPECT_FALSE(run.IsDirty());
             EXPECT_EQ(NestingBoxes(), 0);
             // Discards only what came after the commit. That the receiver survives shows it was
             // written, not merely still pending in the transaction.
             run.Revert(true);  // nothing left to discard
             EXPECT_TRUE(HasReceiver(run, "edited"));
         }},
        {"Revert discards an owned edit and the changes, and tells the views 31 once",
         [this](FaultyRun& run, RecordingView& view, RecordingView& other) {
             // One receiver is stored at level 1 and one at level 2. Both have to vanish, which
             // shows that Revert discards the editing transaction along with the nested edit.
             StoreReceiver(run, "before");
             run.SetModified(false, true);
             run.BeginEditTransaction(&view);
             StoreReceiver(run, "during");
             EXPECT_TRUE(run.Revert(true));
             // Ending two levels must not send the notification twice. The view that owned the
             // edit and the other one are each told once.
             EXPECT_EQ(view.Count(kNotifyRunReverted), 1);
             EXPECT_EQ(other.Count(kNotifyRunReverted), 1);
             EXPECT_EQ(run.TransactionLevel(), 1);
             EXPECT_EQ(run.TransactionOwner(), nullptr);
             EXPECT_FALSE(run.IsDirty());
             EXPECT_FALSE(HasReceiver(run, "before"));
             EXPECT_FALSE(HasReceiver(run, "during"));
             EXPECT_EQ(NestingBoxes(), 0);
         }},
        {"The undo of a graphic edit keeps the editing transaction and the changed flag",
         [this](FaultyRun& run, RecordingView& view, RecordingView&) {
             StoreReceiver(run, "kept");
             run.SetModified(false, true);
             run.BeginEditTransaction(&view);
             StoreReceiver(run, "undone");
             // The abort comes first and takes the level from 2 to 1, dropping only "undone".
             // RevertView then tells the views and leaves the transaction alone, so "kept" stays
             // and the run is still changed.
             run.AbortEditTransaction(&view);
             EXPECT_TRUE(run.RevertView(true));
             EXPECT_EQ(view.Count(kNotifyRunReverted), 1);
             EXPECT_EQ(run.TransactionLevel(), 1);
             EXPECT_TRUE(run.IsDirty());
             EXPECT_TRUE(HasReceiver(run, "kept"));
             EXPECT_FALSE(HasReceiver(run, "undone"));
         }},
        {"Two suspensions abort once and begin again after the second resume",
         [](FaultyRun& run, RecordingView&, RecordingView&) {
             // Differences are checked rather than totals, because opening the run already went
             // through these counters.
             const int aborts = run.aborts, begins = run.begins;
             ASSERT_TRUE(run.SuspendEditing(25655, 25651));
             ASSERT_TRUE(run.SuspendEditing(25655, 25651));
             // Only the first suspension aborts, taking the level from 1 to 0. The second just
             // raises the count to 2, since no transaction is left to end.
             EXPECT_EQ(run.aborts, aborts + 1);
             EXPECT_EQ(run.TransactionLevel(), 0);
             EXPECT_EQ(run.SuspensionCount(), 2);
             // The count falls from 2 to 1, so somebody still needs the run without a transaction
             // and none is begun. The next call brings it to 0 and begins exactly one.
             run.ResumeEditing();
             EXPECT_EQ(run.begins, begins);
             EXPECT_EQ(run.TransactionLevel(), 0);
             run.ResumeEditing();
             EXPECT_EQ(run.begins, begins + 1);
             EXPECT_EQ(run.TransactionLevel(), 1);
             run.ResumeEditing();  // without a suspension: nothing
             EXPECT_EQ(run.SuspensionCount(), 0);
             EXPECT_EQ(run.begins, begins + 1);
             EXPECT_EQ(run.TransactionLevel(), 1);
         }},
        {"Transactor suspends for its scope and resumes at its end",
         [](FaultyRun& run, RecordingView& view, RecordingView&) {
             {
                 // The inner braces set the lifetime of the guard: its destructor resumes the
                 // editing, and the checks after the closing brace see the result.
                 Transactor guard(&run, 25655, 25651);
                 EXPECT_TRUE(guard.IsSuspended());
                 EXPECT_EQ(run.TransactionLevel(), 0);
             }
             EXPECT_EQ(run.TransactionLevel(), 1);
             EXPECT_EQ(run.SuspensionCount(), 0);
             view.unapplied = true;
             {
                 // A refused guard has suspended nothing, so its destructor has nothing to undo.
                 // The level stays at 1 inside the scope and after it.
                 Transactor refused(&run, 25655, 25651);
                 EXPECT_FALSE(refused.IsSuspended());
                 EXPECT_EQ(run.TransactionLevel(), 1);
             }
             EXPECT_EQ(run.TransactionLevel(), 1);
         }},
        {"A view with unapplied changes refuses the suspension",
         [](FaultyRun& run, RecordingView& view, RecordingView&) {
             view.unapplied = true;
             EXPECT_FALSE(run.SuspendEditing(25655, 25651));
             // The view was asked once. The first argument of SuspendEditing reaches it as
             // messageId, and the ask flag is set, which lets a dialog put the question to the
             // user.
             ASSERT_EQ(view.queries.size(), 1u);
             EXPECT_EQ(view.queries[0].messageId, 25655);
             EXPECT_EQ(view.queries[0].ask, 1);
             EXPECT_EQ(run.SuspensionCount(), 0);
             EXPECT_EQ(run.TransactionLevel(), 1);
         }},
        {"A changed run is saved before the suspension, or the suspension is refused",
         [this](FaultyRun& run, RecordingView&, RecordingView&) {
             StoreReceiver(run, "saved first");
             run.SetModified(false, true);
             // Two answers for two attempts. Cancel refuses the suspension and leaves the run
             // changed; OK saves it, after which the suspension goes ahead.
             script->AnswerMessageBoxes({uiframe::IDCANCEL, uiframe::IDOK});
             EXPECT_FALSE(run.SuspendEditing(25655, 25651));
             EXPECT_TRUE(run.IsDirty());
             EXPECT_TRUE(run.SuspendEditing(25655, 25651));
             // These positions count from the start of the script's list, not from firstBox, so
             // they depend on the earlier cases of the table showing no message box.
             ASSERT_EQ(script->MessageBoxes().size(), 2u);
             EXPECT_NE(script->MessageBoxes()[1].text.find("before Calculating Sound Results"),
                       std::string::npos);
             // The low four bits of a message box type select its buttons; the mask removes the
             // icon and other flags before the comparison.
             EXPECT_EQ(script->MessageBoxes()[1].type & 0xF, uiframe::MB_OKCANCEL);
             EXPECT_FALSE(run.IsDirty());
             // Balances the one suspension that succeeded, so the run is closed from level 1
             // again. The refused attempt needs no resume.
             run.ResumeEditing();
             EXPECT_EQ(manager->SavePromptMessage(), 32508u);  // the prompt is the default again
         }},
        {"An abort by a view that does not own the edit shows 25611 and still aborts",
         [this](FaultyRun& run, RecordingView& view, RecordingView& other) {
             run.BeginEditTransaction(&view);
             StoreReceiver(run, "aborted");
             script->AnswerMessageBoxes({uiframe::IDOK});
             // The caller is not the owner. The mismatch is reported in one box, but the nested
             // transaction is ended all the same, so the level does not stay at 2 with an owner
             // that is gone.
             run.AbortEditTransaction(&other);
             EXPECT_EQ(NestingBoxes(), 1);
             EXPECT_EQ(run.TransactionLevel(), 1);
             EXPECT_EQ(run.TransactionOwner(), nullptr);
             EXPECT_FALSE(HasReceiver(run, "aborted"));
         }},
        {"A failing commit is reported and keeps the run changed",
         [this](FaultyRun& run, RecordingView&, RecordingView&) {
             StoreReceiver(run, "not saved");
             run.SetModified(false, true);
             run.failCommit = true;
             EXPECT_FALSE(run.Commit(false));
             // The failure is recorded once with the status of the engine. The run stays changed
             // at level 1, so the user's work is still there for another attempt.
             ASSERT_EQ(dbErrors.Entries().size(), 1u);
             EXPECT_EQ(dbErrors.Entries()[0].status, -4001);
             EXPECT_TRUE(run.IsDirty());
             EXPECT_EQ(run.TransactionLevel(), 1);
             // Closing with Yes to the save question: the save fails again, the run stays open.
             script->AnswerMessageBoxes({uiframe::IDYES});
             // The failed save has to stop the close before anything is torn down. The checks that
             // follow use the extents and find the receiver, which would not work on a half-closed
             // run.
             EXPECT_FALSE(run.Close());
             EXPECT_TRUE(run.IsOpen());
             EXPECT_NE(run.Receivers(), nullptr);
             EXPECT_TRUE(HasReceiver(run, "not saved"));
             // With the fault removed, the same pending changes can be committed. This also leaves
             // the run unchanged, so the loop can close it without a question.
             run.failCommit = false;
             EXPECT_TRUE(run.Commit(false));
             EXPECT_FALSE(run.IsDirty());
         }},
        {"Geometry changed on a run with results warns 25616 once and tells the views 30",
         [this](FaultyRun& run, RecordingView& view, RecordingView&) {
             // A state other than 0 stands for results that a change can invalidate. The first
             // SetModified warns and stores 0; the second finds 0 and is silent, so one scripted
             // answer is enough.
             SetResultsState(run, 2);
             script->AnswerMessageBoxes({uiframe::IDOK});
             run.SetModified(true, true);
             run.SetModified(true, true);
             EXPECT_EQ(Boxes("sound level results to be invalid"), 1);
             EXPECT_EQ(script->MessageBoxes().back().caption, run.GetTitle());
             EXPECT_EQ(view.Count(kNotifyResultsInvalid), 1);
             FPreferences* preferences = run.GetRunPreferences();
             ASSERT_NE(preferences, nullptr);
             EXPECT_EQ(preferences->theResultsState, 0);
             preferences->Forget();
         }},
        {"A failed store of the preferences is reported and gives them back",
         [this](FaultyRun& run, RecordingView& view, RecordingView&) {
             SetResultsState(run, 1);
             FPreferences* held = run.GetRunPreferences();
             ASSERT_NE(held, nullptr);
             // Taken while the test holds its own reference. If SetModified kept one of its own on
             // the failure path, the later count would be higher than this one.
             const int uses = held->GetLinkCount();
             run.failStore = true;
             script->AnswerMessageBoxes({uiframe::IDOK});
             run.SetModified(true, false);
             EXPECT_EQ(held->GetLinkCount(), uses);
             ASSERT_EQ(dbErrors.Entries().size(), 1u);
             EXPECT_EQ(dbErrors.Entries()[0].status, -2001);
             // The views are told only after the new state has been stored; with the store failing
             // they hear nothing.
             EXPECT_EQ(view.Count(kNotifyResultsInvalid), 0);
             held->Forget();
         }},
        {"Marking a run changed inside a nested edit without owner is a nesting error",
         [this](FaultyRun& run, RecordingView&, RecordingView&) {
             // Calling BeginTransaction directly raises the level to 2 without recording an owner,
             // unlike BeginEditTransaction. The return value is the new level.
             ASSERT_EQ(run.BeginTransaction(), 2);  // an input dialog's own edit
             script->AnswerMessageBoxes({uiframe::IDOK});
             run.SetModified(false, true);
             EXPECT_EQ(NestingBoxes(), 1);
             EXPECT_TRUE(run.IsDirty());
             // Ends the nested level by hand, because no view owns it. The run is left at level 1
             // and still changed, and the loop reverts it.
             run.AbortTransaction();
         }},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "case" + std::to_string(number++);
        // A run is a directory, so the copy has to be recursive. It is made before the run is
        // opened, under the names case0, case1 and so on.
        fs::copy(directory / "base", directory / name, fs::copy_options::recursive);
        FaultyRun* run = OpenFaulty(name);
        ASSERT_NE(run, nullptr);
        auto* view = new RecordingView(*run);
        auto* other = new RecordingView(*run);
        // Set after opening, so a box shown while the run opens does not count for the case.
        firstBox = script->MessageBoxes().size();
        c.act(*run, *view, *other);
        // A changed run would ask about saving when closed, and the case has no answer left for
        // that box. Reverting first keeps the close silent.
        if (run->IsDirty()) run->Revert(true);
        EXPECT_TRUE(run->Close());
        manager->CloseDoc(*run);
        // Cases check for exactly one recorded error, so entries must not carry over to the next
        // one.
        dbErrors.Clear();
    }
}

TEST_F(RunDocument, DxfPolylinesArePurgedAtOpen) {
    MakeSavedRun("dxf");
    // The seven polylines are written while no document has the run open, so the purge at the next
    // open finds them already in the database.
    ASSERT_EQ(WithRunHandle("dxf", [](OdBase* base) { return StoreDxfPolylines(base, 7); }), 0);
    FGVSDocument* run = OpenRun("dxf");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->DXFPolylines()->GetNum(), 0u);
    EXPECT_EQ(run->TransactionLevel(), 1);
    EXPECT_EQ(run->SuspensionCount(), 0);
    EXPECT_FALSE(run->IsDirty());
    EXPECT_TRUE(script->MessageBoxes().empty());  // an unchanged run is not asked
    EXPECT_TRUE(dbErrors.Entries().empty());
    // The purge took effect at once, outside the editing transaction: the other objects stay.
    EXPECT_TRUE(HasReceiver(*run, "R1"));
    ASSERT_TRUE(run->Close());
    manager->CloseDoc(*run);
    // 99 is a value the purge cannot produce. If the function below were not run, the last check
    // would fail instead of passing on a zero that nobody counted.
    uint32_t left = 99;
    // Counts through a handle of its own after the document is closed, so the result is what the
    // database holds and not what the document has in memory.
    ASSERT_EQ(WithRunHandle("dxf",
                            [&left](OdBase* base) {
                                FDXFPolylineAllSet polylines(base);
                                left = polylines.GetNum();
                                return 0;
                            }),
              0);
    EXPECT_EQ(left, 0u);
}

TEST_F(RunDocument, ClosingARunWithDxfPolylinesAsksFirst) {
    FGVSDocument* run = NewRun("dxfclose");
    ASSERT_NE(run, nullptr);
    // Brings the level to 0, so the two polylines are written at once and are not pending changes.
    // The run stays unchanged, and the only question CanClose puts is the one about DXF objects.
    ASSERT_TRUE(run->SuspendEditing(25655, 25651));
    ASSERT_EQ(StoreDxfPolylines(run->GetBase(), 2), 0);  // no transaction: stored at once
    run->ResumeEditing();
    ASSERT_EQ(run->DXFPolylines()->GetNum(), 2u);
    script->AnswerMessageBoxes({uiframe::IDNO});
    EXPECT_FALSE(run->CanClose());
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_NE(script->MessageBoxes()[0].text.find("unconverted DXF objects"), std::string::npos);
    EXPECT_EQ(script->MessageBoxes()[0].caption, "dxfclose");
    // The question is put again on each call of CanClose. No keeps the run open with its
    // polylines; Yes only permits the close, and the deletion itself is left to Close.
    script->AnswerMessageBoxes({uiframe::IDYES});
    EXPECT_TRUE(run->CanClose());
    ASSERT_TRUE(run->Close());  // the close purges them
    manager->CloseDoc(*run);
    uint32_t left = 99;
    WithRunHandle("dxfclose", [&left](OdBase* base) {
        FDXFPolylineAllSet polylines(base);
        left = polylines.GetNum();
        return 0;
    });
    EXPECT_EQ(left, 0u);
}

TEST_F(RunDocument, SingletonsAndLookupsByName) {
    MakeSavedRun("lookups");
    FGVSDocument* run = OpenRun("lookups");
    ASSERT_NE(run, nullptr);
    // Exactly one preferences object and one emission object of four elements, 5 to 8.
    EXPECT_EQ(run->PreferencesExtent()->GetNum(), 1u);
    EXPECT_EQ(run->Emissions()->GetNum(), 1u);
    FEmission* emission = run->GetRunEmission();
    ASSERT_NE(emission, nullptr);
    EXPECT_EQ(emission->theElements.GetNum(), 4u);
    emission->Forget();

    FRoadway* roadway = run->FindRoadwayByName("Main");
    ASSERT_NE(roadway, nullptr);
    EXPECT_STREQ(roadway->theName.StrGet(), "Main");
    roadway->Forget();
    EXPECT_EQ(run->FindRoadwayByName("Nowhere"), nullptr);
    EXPECT_EQ(run->FindReceiverByName("Main"), nullptr);  // names are looked up per kind
    FReceiver* receiver = run->FindReceiverByName("R1");
    ASSERT_NE(receiver, nullptr);
    receiver->Forget();
    EXPECT_EQ(run->FindBarrierByName("R1"), nullptr);
    EXPECT_EQ(run->FindTrafficChoiceByName("nothing"), nullptr);
    EXPECT_TRUE(dbErrors.Entries().empty());  // not found is no error

    // The object comes with a reference to give back. An extent without objects and a null extent
    // both give null, so a caller needs no check of its own first.
    OdObject* first = run->FirstObject(run->Receivers());
    ASSERT_NE(first, nullptr);
    first->Forget();
    EXPECT_EQ(run->FirstObject(run->Barriers()), nullptr);
    EXPECT_EQ(run->FirstObject(nullptr), nullptr);

    auto* list_ = new uiframe::TListBox(frame, 500);
    list_->Create();
    uiframe::TListBox& list = *list_;
    // Shows that FillNameList empties the list before it adds: one roadway has to give a count of
    // 1, not 2. Filling from the empty barrier extent then leaves 0.
    list.AddString("stale");
    run->FillNameList(run->Roadways(), list);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetString(0), "Main");
    run->FillNameList(run->Barriers(), list);
    EXPECT_EQ(list.GetCount(), 0);

    char text[32];
    // A run without a version object still gets a text, while GetResultsVersion gives null. After
    // MarkResultsVersion the same call gives the current version.
    run->ResultsVersionText(text, sizeof text);
    EXPECT_STREQ(text, "RKV 1.0e or earlier");
    EXPECT_FALSE(run->IsCurrentResultsVersion());
    EXPECT_EQ(run->GetResultsVersion(), nullptr);
    run->MarkResultsVersion();
    run->ResultsVersionText(text, sizeof text);
    EXPECT_STREQ(text, "RKV 2.0");
    EXPECT_TRUE(run->IsCurrentResultsVersion());
    // The size includes the terminating NUL: with 4 bytes, three characters and the NUL fit, and
    // the rest is cut.
    run->ResultsVersionText(text, 4);
    EXPECT_STREQ(text, "RKV");
    EXPECT_TRUE(IsCurrentResultsVersionText("RKV 2.0"));
    // The comparison is by exact case, and a null text counts as not current.
    EXPECT_FALSE(IsCurrentResultsVersionText("rkv 2.0"));
    EXPECT_FALSE(IsCurrentResultsVersionText(nullptr));
    run->Revert(true);
}

TEST_F(RunDocument, PurgeWithARefusedSuspensionDeletesInsideTheEditingTransaction) {
    FGVSDocument* run = NewRun("refused");
    ASSERT_NE(run, nullptr);
    // The polylines are stored before the view exists. Once the view holds unapplied changes, this
    // suspension would be refused as well.
    ASSERT_TRUE(run->SuspendEditing(25655, 25651));
    ASSERT_EQ(StoreDxfPolylines(run->GetBase(), 6), 0);
    run->ResumeEditing();
    auto* view = new RecordingView(*run);
    view->unapplied = true;  // an input dialog keeps its changes: the suspension is refused
    run->PurgeDXFObjects();
    // One query went out, under the purge's own message number and not the 25655 used above. After
    // the refusal the level and the suspension count are as before, and no error is recorded.
    ASSERT_EQ(view->queries.size(), 1u);
    EXPECT_EQ(view->queries[0].messageId, 25625);
    EXPECT_EQ(run->TransactionLevel(), 1);
    EXPECT_EQ(run->SuspensionCount(), 0);
    EXPECT_TRUE(dbErrors.Entries().empty());
    // The deletions are changes of the editing transaction: saved with the next Save.
    run->SetModified(false, false);
    // Commit discards the transaction of a run that is not marked changed, so without the mark set
    // just before, the six deletions would be undone here.
    ASSERT_TRUE(run->Commit(false));
    EXPECT_EQ(run->DXFPolylines()->GetNum(), 0u);
    view->unapplied = false;
}

namespace {

// A drawing layer that records what the run document asks of it.
struct RecordedDrawing : FRunDrawingData {
    // Construction and destruction are logged too, so the tests can check the order of replacing
    // one drawing by another and not only the calls on it.
    explicit RecordedDrawing(std::vector<std::string>& log) : log(log) { log.push_back("made"); }
    ~RecordedDrawing() override { log.push_back("deleted"); }
    void UpdateLayerTable() override { log.push_back("layers"); }
    void BuildAllEntities(double minimum[3], double maximum[3]) override {
        // The bounds start as 9e9 for the minimum and 0 for the maximum. Only the elements 0 and 2
        // are compared; any other start value in them is logged as a different entry.
        log.push_back(minimum[0] == 9e9 && minimum[2] == 9e9 && maximum[0] == 0 && maximum[2] == 0
                          ? "build 9e9..0"
                          : "build other");
    }
    // A reference to the test's own vector, so the vector has to outlive every drawing. The test
    // closes its run before it ends, and "deleted" is logged while the vector still exists.
    std::vector<std::string>& log;
};

}  // namespace

TEST_F(RunDocument, DrawingDataIsBuiltAtOpenRebuiltAtRevertAndDeletedAtClose) {
    std::vector<std::string> log;
    FGVSDocument* seen = nullptr;
    // The factory is installed globally and refers to local variables of the test. A destructor
    // removes it even when an ASSERT leaves the test early, and it runs before log and seen go, as
    // locals are destroyed in reverse order.
    struct Uninstall {
        ~Uninstall() { SetDrawingDataFactory(nullptr); }
    } uninstall;
    SetDrawingDataFactory([&](FGVSDocument& doc, uiframe::TWindow* main) -> FRunDrawingData* {
        seen = &doc;
        EXPECT_EQ(main, frame);
        return new RecordedDrawing(log);
    });
    FGVSDocument* run = NewRun("drawn");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(seen, run);
    // The layer table is updated before the entities are built, and all of it has happened by the
    // time the new run is handed out.
    EXPECT_EQ(log, (std::vector<std::string>{"made", "layers", "build 9e9..0"}));
    ASSERT_NE(run->GetDrawingData(), nullptr);
    log.clear();
    run->Revert(true);
    // Revert replaces the drawing instead of updating it: the old one is deleted before the new
    // one is made, so two never exist together.
    EXPECT_EQ(log, (std::vector<std::string>{"deleted", "made", "layers", "build 9e9..0"}));
    log.clear();
    ASSERT_TRUE(run->Close());
    // Close deletes the drawing without building another, and the document then answers null
    // instead of keeping a dangling pointer.
    EXPECT_EQ(log, (std::vector<std::string>{"deleted"}));
    EXPECT_EQ(run->GetDrawingData(), nullptr);
}
