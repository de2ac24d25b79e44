// The run document: forwarding to the run objects, the Transactor, and the headless document's
// suspension of the editing transaction.
#include <appsvc/dberror.h>
#include <appsvc/rundocument.h>
#include <appsvc/testsupport.h>

#include <odbasics/oderror.h>
#include <odcore/odbase.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A database handle that only records the transaction calls made on it.
class TransactionLog : public OdBase {
public:
    int BeginTransaction(const OdTransProps* = nullptr) override { return Record("begin"); }
    int CommitTransaction() override { return Record("commit"); }
    int AbortTransaction() override { return Record("abort"); }

    // The call is logged before the failure is decided, so a failed call appears in the list too.
    // An empty failOn equals none of the three names, and then each call succeeds with 0.
    int Record(const char* call) {
        calls.push_back(call);
        // failOn is a std::string, so this compares the characters and not the addresses.
        if (failOn == call) return -4001;
        return 0;
    }
    std::vector<std::string> calls;
    std::string failOn;
};

using Calls = std::vector<std::string>;

// The constructor asks the document to suspend editing, and the destructor resumes it only if that
// was granted. The inner blocks exist to make the destructor run before the counts are checked.
TEST(Transactor, ResumesExactlyWhenItSuspended) {
    FTestRunDocument document;
    {
        Transactor transactor(&document, kMsgApplyBeforeCalculating, kMsgSaveBeforeCalculating);
        EXPECT_TRUE(transactor.IsSuspended());
        EXPECT_EQ(document.suspensions, 1);
    }
    EXPECT_EQ(document.resumes, 1);
    EXPECT_EQ(document.suspensions, 0);
    // The message numbers reach the document in the order apply, then save. The buttons are OK and
    // Cancel although the caller named none.
    ASSERT_EQ(document.suspendCalls.size(), 1u);
    EXPECT_EQ(document.suspendCalls[0].applyMessageId, 25655);
    EXPECT_EQ(document.suspendCalls[0].saveMessageId, 25651);
    EXPECT_EQ(document.suspendCalls[0].buttons, static_cast<unsigned>(OdMB_OKCANCEL));

    // From here on the document refuses. The Transactor must remember that, since resuming without
    // a suspension would upset the document's count.
    document.SetSuspendAnswer(false);
    {
        Transactor refused(&document, 25654, 25650);
        EXPECT_FALSE(refused.IsSuspended());
    }
    EXPECT_EQ(document.resumes, 1);  // nothing to resume

    // A null document is accepted: nothing is suspended, and the destructor has nothing to resume.
    Transactor withoutDocument(nullptr, 1, 2);
    EXPECT_FALSE(withoutDocument.IsSuspended());
}

class FakeRunObjects : public FRunObjects {
public:
    // Remembers which document was passed, so the test can check that the document hands over
    // itself.
    FPreferences* GetRunPreferences(FRunDocument& document) override {
        asked = &document;
        // The address serves only as a recognizable value to compare. No FPreferences object lives
        // there, so it must not be dereferenced.
        return reinterpret_cast<FPreferences*>(&preferencesToken);
    }
    FEmission* GetRunEmission(FRunDocument&) override { return nullptr; }
    bool IsCurrentResultsVersion(FRunDocument&) override { return true; }
    int WriteCurrentResultsVersion(FRunDocument&) override { return 0; }

    FRunDocument* asked = nullptr;
    int preferencesToken = 0;
};

TEST(RunDocument, DatabaseSideGoesToTheInstalledRunObjects) {
    FTestRunDocument document(nullptr, "/runs/r1", "r1", 1);
    // Installing null removes the run objects. The document must then cope alone: null pointers,
    // an outdated results version, and an error code from the write.
    FRunObjects* before = SetRunObjects(nullptr);
    EXPECT_EQ(document.GetRunPreferences(), nullptr);
    EXPECT_EQ(document.GetRunEmission(), nullptr);
    EXPECT_FALSE(document.IsCurrentResultsVersion());
    EXPECT_EQ(document.WriteCurrentResultsVersion(), OdERR_NOT_IMPLEMENTED);

    FakeRunObjects objects;
    SetRunObjects(&objects);
    EXPECT_EQ(document.GetRunPreferences(),
              reinterpret_cast<FPreferences*>(&objects.preferencesToken));
    EXPECT_EQ(objects.asked, &document);
    EXPECT_TRUE(document.IsCurrentResultsVersion());
    EXPECT_EQ(document.WriteCurrentResultsVersion(), 0);
    // The earlier objects go back before the local ones are destroyed. The return value confirms
    // that the local ones were installed until now.
    EXPECT_EQ(SetRunObjects(before), &objects);
}

TEST(RunDocument, NotificationsAndListWindows) {
    FTestRunDocument document;
    document.NotifyViews(kNotifyNewResults);
    // The braces make a vector with one element of value 70, not one of 70 elements.
    EXPECT_EQ(document.notifications, std::vector<int>{70});
    FListView* view = document.OpenListView();
    view->SetTextAndTitle("Input Check", document.GetTitle());
    view->AddLine("Receiver too close: ...");
    ASSERT_EQ(document.listViews.size(), 1u);
    // The recorded title joins both arguments with the second one first: the document's title,
    // then the text.
    EXPECT_EQ(document.listViews[0]->title, "Test Run - Input Check");
    EXPECT_EQ(document.listViews[0]->lines, std::vector<std::string>{"Receiver too close: ..."});
}

TEST(HeadlessRunDocument, SuspensionEndsAndResumesTheEditingTransaction) {
    TransactionLog base;
    FHeadlessRunDocument document(&base, "/runs/r1", "r1");
    FScriptedMessageBox box(GTestFailureSink());  // an unchanged run asks nothing
    FScopedMessageBox scope(box);
    // Opens the transaction that the suspension will abort; it is the first "begin" in the
    // recorded calls.
    ASSERT_EQ(document.BeginEditing(), 0);
    {
        // The run is unchanged, so no question is asked and nothing is committed; the open
        // transaction is simply aborted.
        Transactor outer(&document, 25655, 25651);
        ASSERT_TRUE(outer.IsSuspended());
        Transactor inner(&document, 25654, 25650);  // nested: no second abort
        ASSERT_TRUE(inner.IsSuspended());
        EXPECT_EQ(document.SuspensionCount(), 2);
        EXPECT_EQ(base.calls, (Calls{"begin", "abort"}));
    }
    // The inner Transactor is destroyed first and takes the count from 2 to 1, which begins
    // nothing. The outer one takes it to 0, and only then does a new transaction begin.
    EXPECT_EQ(base.calls, (Calls{"begin", "abort", "begin"}));
    EXPECT_EQ(document.SuspensionCount(), 0);
    document.ResumeEditing();  // unmatched: the count stays 0, nothing begins
    EXPECT_EQ(document.SuspensionCount(), 0);
    EXPECT_EQ(base.calls.size(), 3u);
}

TEST(HeadlessRunDocument, ChangedRunIsSavedFirstOrTheSuspensionIsRefused) {
    struct Case {
        int answer;
        bool suspended;
        // On OK the save commits and begins a new transaction, and the suspension then aborts that
        // new one. Any other answer leaves the database alone.
        Calls calls;
    } cases[] = {
        {kAnswerCancel, false, {}},
        {kAnswerNo, false, {}},
        {kAnswerOk, true, {"commit", "begin", "abort"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TransactionLog base;
        FHeadlessRunDocument document(&base, "/runs/r2", "r2");
        document.SetChanged(true);
        FScriptedMessageBox box(GTestFailureSink());
        // The expected caption is the document's title, and the text is the beginning of message
        // 25651, the second number passed to SuspendEditing.
        box.Expect("You must save the changes to this run before Calculating Sound Results.",
                   c.answer, "r2");
        FScopedMessageBox scope(box);
        EXPECT_EQ(document.SuspendEditing(25655, 25651), c.suspended);
        EXPECT_EQ(base.calls, c.calls);
        // The changed mark is cleared by the save, so it survives exactly when the suspension is
        // refused.
        EXPECT_EQ(document.IsChanged(), !c.suspended);
        EXPECT_EQ(document.SuspensionCount(), c.suspended ? 1 : 0);
        // at() throws if no question was asked, where the index operator would read past the end.
        EXPECT_EQ(box.Asked().at(0).style, static_cast<unsigned>(OdMB_OKCANCEL | OdMB_ICONQUESTION));
    }
}

TEST(HeadlessRunDocument, FailedSaveIsReportedAndRefusesTheSuspension) {
    TransactionLog base;
    // The user agrees to save, but the commit returns -4001. The failure must end the attempt with
    // the changes still marked as unsaved.
    base.failOn = "commit";
    FHeadlessRunDocument document(&base, "/runs/r3", "r3");
    document.SetChanged(true);
    FScriptedMessageBox box(GTestFailureSink());
    box.Expect("Save the changes?", kAnswerOk);
    FScopedMessageBox scope(box);
    FRecordingDbErrorReporter reporter;
    // Installed for this scope only, so the error is recorded here where the test can inspect it.
    FScopedDbErrorReporter reporterScope(reporter);
    EXPECT_FALSE(document.SuspendEditing(25655, 25651));
    EXPECT_TRUE(document.IsChanged());
    EXPECT_EQ(document.SuspensionCount(), 0);
    ASSERT_EQ(reporter.Entries().size(), 1u);
    EXPECT_EQ(reporter.Entries()[0].status, -4001);
    // After the failed commit there is neither a new begin nor an abort: the suspension stops
    // before it touches the transaction.
    EXPECT_EQ(base.calls, (Calls{"commit"}));
}

}  // namespace
