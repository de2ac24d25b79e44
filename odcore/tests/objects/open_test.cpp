// Opening, creating and closing databases through the handle: settings, the shared handles of
// the root, failures after the files were opened, the log-in loop and crash recovery.
#include <odcore/odadmin.h>
#include <odcore/odrootblock.h>
#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odindexservice.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmgr.h>
#include <odcore/odtransaction.h>

#include <odstore/ftrans.h>
#include <odstore/vio.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "kerneltest.h"
#include "odbasenames.h"

// The storage layer's commit hook (its tests' crash points): 2 is the point where the complete
// recovery file is on disk and nothing has been written in place.
using FtCommitHook = int (*)(int point, uint32_t index);
FtCommitHook FtSetCommitHook(FtCommitHook hook);

namespace {

// A handle whose steps after the worker can be made to fail and whose log-in answers from a
// script.
class ScriptedHandle : public OdBase {
public:
    // Runs as a step of Open and Create. It notes whether a callback for starting actions is in
    // place at that moment, then answers from indexAnswer or passes the call on to the base class.
    int OpenIndexes(const char* name, unsigned short create) override {
        if (OdExcMgr* manager = GetExcMgr()) {
            OdMethodRef none;
            // The callback can be read only by exchanging it: an empty one goes in, the current
            // one comes out, and the second call puts it back so that Open finds it unchanged.
            OdMethodRef seen = manager->ChangeActionStarting(none);
            callbackSeenDuringOpen = seen.HasTarget();
            manager->ChangeActionStarting(seen);
        }
        // Any value but 0 ends the step here without reaching the base class, which is how a test
        // makes Open fail late.
        if (indexAnswer != 0) return indexAnswer;
        const int r = OdBase::OpenIndexes(name, create);
        // The buckets are made; their index files are not written by this storage manager yet.
        return r == OdERR_NOT_IMPLEMENTED ? 0 : r;
    }
    // Each attempt is recorded before it is answered. Only one password is accepted; the -2301
    // given for others is the value the log-in loop later hands to the user-name function.
    int LogIn(const OdString& user, const OdString& password) override {
        logIns.push_back(OdNameText(user) + "/" + OdNameText(password));
        return password == OdString("secret") ? 0 : -2301;
    }
    int RunLogIn(int serverAsked) { return LogInLoop(serverAsked); }
    void SetCommMode(int mode) { commMode = mode; }

    int indexAnswer = 0;
    bool callbackSeenDuringOpen = false;
    std::vector<std::string> logIns;
};

// Gives each test a database directory and a class dictionary that is passed to Open. The
// databases are made by MakeDatabase, and tests that need plain handles from the root ask
// SkipWithoutIndexFiles first.
class OpenTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        UseDatabaseDirectory();
        // The kernel's end destroys the listed dictionary.
        dict = new OdClassDict();
        ASSERT_EQ(OdBuildMemoryDictionary(*dict), 0);
    }
    void TearDown() override {
        // The pause function is static in OdBase and would outlive the test that set it, so it is
        // reset for the tests that follow.
        OdBase::SetLogInBackOff(nullptr);
        KernelTest::TearDown();
    }
    // Creates the database "name" and closes it again.
    void MakeDatabase(const char* name) {
        // A scripted handle is needed here: its OpenIndexes turns OdERR_NOT_IMPLEMENTED into
        // success, where a plain OdBase would pass the code on.
        ScriptedHandle creator;
        ASSERT_EQ(creator.Connect(OdString("")), 0);
        ASSERT_EQ(creator.Create(OdString(name), 0, 0, nullptr), 0);
        ASSERT_EQ(creator.Close(), 0);
    }
    // The root opens plain handles, which need the index files of the root class.
    void SkipWithoutIndexFiles() {
        // The database "runs" must exist before this is called. The probe is a plain handle like
        // those the root opens, so it meets the same answer they would.
        OdBase probe;
        ASSERT_EQ(probe.Connect(OdString("")), 0);
        const int r = probe.Open(OdString("runs"), 0, dict, 0);
        if (r == 0) probe.Close();
        // GTEST_SKIP leaves only this helper, so the caller has to ask IsSkipped() and return
        // itself. Other errors do not skip; they show up in the test's own checks.
        if (r == OdERR_NOT_IMPLEMENTED) GTEST_SKIP() << "buckets keep no index files yet";
    }
    bool Listed(OdBase* handle) {
        for (OdBaseListItem* item = root->GetBaseList()->Head(); item; item = OdBaseList::Next(item))
            if (item->handle == handle) return true;
        return false;
    }

    OdClassDict* dict = nullptr;
};

TEST_F(OpenTest, CreatedDatabaseIsOpenedByNameThroughTheRoot) {
    {
        // The creator lives in a block of its own, so it is closed and gone before the root opens
        // its handle on the same database.
        ScriptedHandle creator;
        ASSERT_EQ(creator.Connect(OdString("")), 0);
        ASSERT_EQ(creator.Create(OdString("runs"), 0, 0, nullptr), 0);
        EXPECT_EQ(creator.GetState(), OdOPENED);
        ASSERT_NE(creator.GetMgr(), nullptr);
        // The storage of the root class is made with the database.
        OdBucket* bucket = nullptr;
        EXPECT_EQ(creator.GetMgr()->GetBucket(OdClassId(0, 0), bucket, 0), 0);
        EXPECT_EQ(creator.Close(), 0);
        EXPECT_EQ(creator.GetState(), OdCONNECTED);
        EXPECT_EQ(creator.GetMgr(), nullptr);
    }
    OdBase* first = nullptr;
    // Placed after the checks on the creating handle, so those still run where the rest of the
    // test is skipped.
    SkipWithoutIndexFiles();
    if (IsSkipped()) return;
    // GetBase answers with the number of users of the shared handle, here 1, then 2 and 3 for the
    // next two requests. UngetBase answers with the users left, 2, 1 and 0, and at 0 the database
    // is closed.
    ASSERT_EQ(root->GetBase(OdString(""), OdString("runs"), first, 0, dict), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetState(), OdOPENED);
    EXPECT_EQ(first->GetDictionary(), dict);
    EXPECT_EQ(first->TransactionLevel(), 0);
    OdBase* second = nullptr;
    EXPECT_EQ(root->GetBase(OdString(""), OdString("runs"), second, 0, dict), 2);
    EXPECT_EQ(second, first);
    OdBase* local = nullptr;
    // Naming the server LOCAL leads to the same list entry, so no second handle is opened on the
    // files.
    EXPECT_EQ(root->GetBase(OdString("LOCAL"), OdString("runs"), local, 0, dict), 3);
    EXPECT_EQ(local, first);
    EXPECT_EQ(root->UngetBase(local), 2);
    EXPECT_EQ(root->UngetBase(second), 1);
    EXPECT_EQ(root->UngetBase(first), 0);
    EXPECT_FALSE(root->IsOpen(OdString("runs"), nullptr));
}

TEST_F(OpenTest, ALogicalNameMappedOntoAnOpenDatabaseGivesTheOpenHandle) {
    MakeDatabase("runs");
    // The section of "alias" names "runs" as its database. The root must look past the logical
    // name, or it would open the same files a second time.
    Set("name", "runs", {"databases", "alias"});
    OdBase* open = nullptr;
    SkipWithoutIndexFiles();
    if (IsSkipped()) return;
    ASSERT_EQ(root->GetBase(OdString(""), OdString("runs"), open, 0, dict), 1);
    OdBase* mapped = nullptr;
    // An answer of 2 means that the handle already open was counted once more; a handle of its own
    // would have given 1.
    EXPECT_EQ(root->GetBase(OdString(""), OdString("alias"), mapped, 0, dict), 2);
    EXPECT_EQ(mapped, open);
    EXPECT_EQ(root->UngetBase(mapped), 1);
    EXPECT_EQ(root->UngetBase(open), 0);
}

TEST_F(OpenTest, HandleStatesAreChecked) {
    ScriptedHandle handle;
    EXPECT_EQ(handle.Open(OdString("runs"), 0, dict, 0), OdERR_NOT_CONNECTED);
    EXPECT_EQ(handle.Create(OdString("runs"), 0, 0, nullptr), OdERR_NOT_CONNECTED);
    ASSERT_EQ(handle.Connect(OdString("")), 0);
    // A refused Close must not lower the state: the handle stays connected, and the Create below
    // relies on that.
    EXPECT_EQ(handle.Close(), OdERR_NOT_OPENED);
    EXPECT_EQ(handle.GetState(), OdCONNECTED);
    ASSERT_EQ(handle.Create(OdString("runs"), 0, 0, nullptr), 0);
    EXPECT_EQ(handle.Open(OdString("runs"), 0, dict, 0), OdERR_ALREADY_OPENED);
    EXPECT_EQ(handle.Create(OdString("runs"), 0, 0, nullptr), OdERR_ALREADY_OPENED);
    EXPECT_EQ(handle.Close(), 0);
    EXPECT_EQ(handle.Close(), OdERR_NOT_OPENED);
}

TEST_F(OpenTest, AMissingDatabaseLeavesTheHandleConnectedAndUnlisted) {
    OdBase handle;
    ASSERT_EQ(handle.Connect(OdString("")), 0);
    // The error must leave nothing half built: no admin, no transaction on the files and no entry
    // in the root's list.
    EXPECT_LT(handle.Open(OdString("nothing"), 0, dict, 0), 0);
    EXPECT_EQ(handle.GetState(), OdCONNECTED);
    EXPECT_EQ(handle.GetAdmin(), nullptr);
    EXPECT_EQ(handle.InternalTransaction(), nullptr);
    EXPECT_FALSE(Listed(&handle));
}

TEST_F(OpenTest, SettingsOfTheDatabaseSectionWinOverTheRoot) {
    for (const char* name : {"plain", "marked", "unmarked"}) MakeDatabase(name);
    Set("beTypeSafe", "1", {"databases", "marked"});
    Set("beTypeSafe", "0", {"databases", "unmarked"});
    struct Case {
        const char* name;
        uint16_t typeSafe;
    };
    // Opens each database with a new handle and compares its type-safe setting. It is called
    // before and after the root's setting changes, on the same three databases.
    auto check = [&](std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ScriptedHandle handle;
            ASSERT_EQ(handle.Connect(OdString("")), 0);
            ASSERT_EQ(handle.Open(OdString(c.name), 0, dict, 0), 0);
            EXPECT_EQ(handle.BeTypeSafe(), c.typeSafe);
            EXPECT_EQ(handle.Close(), 0);
        }
    };
    check({{"plain", 0}, {"marked", 1}, {"unmarked", 0}});
    // Now the root says 1. Only "plain", which has no entry of its own, follows it; "unmarked"
    // keeps 0, so a 0 in the database's section counts as a setting and not as a missing one.
    Set("beTypeSafe", "1");
    check({{"plain", 1}, {"marked", 1}, {"unmarked", 0}});
}

TEST_F(OpenTest, TheCapOnOpenFilesIsSetAtEveryOpen) {
    MakeDatabase("runs");
    // 17 is neither the default nor the value configured below, so finding 255 after the open
    // shows that Open set the cap itself.
    vioSetMaxOpenFiles(17);
    ScriptedHandle handle;
    ASSERT_EQ(handle.Connect(OdString("")), 0);
    ASSERT_EQ(handle.Open(OdString("runs"), 0, dict, 0), 0);
    // The function returns the cap it replaces, so setting it is also the way to read it.
    EXPECT_EQ(vioSetMaxOpenFiles(255), 255);  // absent: 255
    ASSERT_EQ(handle.Close(), 0);
    Set("maxOpenFiles", "40");
    ASSERT_EQ(handle.Open(OdString("runs"), 0, dict, 0), 0);
    // Reads the 40 that the second open took from the settings, and leaves the default in place
    // for later tests.
    EXPECT_EQ(vioSetMaxOpenFiles(255), 40);
    ASSERT_EQ(handle.Close(), 0);
}

TEST_F(OpenTest, TheQuestionPartNamesTheEntryButNotTheFile) {
    MakeDatabase("runs");
    ScriptedHandle handle;
    ASSERT_EQ(handle.Connect(OdString("")), 0);
    ASSERT_EQ(handle.Open(OdString("runs?../../etc"), 0, dict, 0), 0);
    // The logical name keeps the whole text, and the root's list is searched by it. The file name
    // ends before the question mark, so the dots behind it never become part of a path.
    EXPECT_EQ(OdNameText(handle.GetLogicalName()), "runs?../../etc");
    // Compared as paths and not as text, so that a doubled separator makes no difference.
    EXPECT_EQ(std::filesystem::path(OdNameText(handle.GetDbName())),
              std::filesystem::path(Path("dbs/runs")));
    EXPECT_TRUE(root->IsOpen(OdString("runs?../../etc"), nullptr));
    EXPECT_EQ(handle.Close(), 0);
}

TEST_F(OpenTest, AMappedNameOutsideTheDatabaseRootIsRefused) {
    MakeDatabase("runs");
    // Three ways out of the root: climbing at once, an absolute path, and a path that starts with
    // a directory name but climbs one level more than it went down.
    for (const char* target : {"../runs", "/etc", "dbs/../../x"}) {
        SCOPED_TRACE(target);
        Set("name", target, {"databases", "evil"});
        OdBase handle;
        ASSERT_EQ(handle.Connect(OdString("")), 0);
        EXPECT_EQ(handle.Open(OdString("evil"), 0, dict, 0), OdERR_ILLEGAL_PARAM);
        EXPECT_EQ(handle.GetState(), OdCONNECTED);
    }
}

TEST_F(OpenTest, OpenMakesAFreshOwnTransactionAndRestoresTheCallbacks) {
    MakeDatabase("runs");
    ScriptedHandle handle;
    ASSERT_EQ(handle.Connect(OdString("")), 0);
    struct Target : OdCallback {
        int Started() { return 0; }
    } target;
    // The cast to the plain member type is needed because Started belongs to the derived Target,
    // while the manager stores members of OdCallback.
    handle.GetExcMgr()->SetActionStarting(&target, static_cast<OdCallbackPlainMember>(&Target::Started));
    ASSERT_EQ(handle.Open(OdString("runs"), 0, dict, 0), 0);
    // Recorded by OpenIndexes: the callback is set aside while the database is being opened. The
    // exchange below shows that it is back afterwards.
    EXPECT_FALSE(handle.callbackSeenDuringOpen);
    OdMethodRef none;
    // This exchange also leaves the manager without the callback, so the BeginTransaction below
    // does not call into target.
    OdMethodRef after = handle.GetExcMgr()->ChangeActionStarting(none);
    EXPECT_TRUE(after.HasTarget());

    ASSERT_EQ(handle.BeginTransaction(), 1);
    OdTransaction* first = handle.GetOwnTransaction();
    ASSERT_EQ(handle.Close(), 0);
    EXPECT_EQ(handle.GetOwnTransaction(), first);  // kept until the next open
    OdTransactionResource* resource = nullptr;
    // Close keeps the transaction object but not its use: a closed handle gives out no transaction
    // resource.
    EXPECT_NE(handle.GetTransactionResource(resource, 0), 0);
    ASSERT_EQ(handle.Open(OdString("runs"), 0, dict, 0), 0);
    EXPECT_NE(handle.GetOwnTransaction(), nullptr);
    // The first transaction was closed at level 1. A level of 0 after the second open shows that
    // it was replaced and not carried over.
    EXPECT_EQ(handle.TransactionLevel(), 0);
    EXPECT_EQ(handle.Close(), 0);
}

TEST_F(OpenTest, AFailureAfterTheWorkerClosesAndUnlists) {
    MakeDatabase("runs");
    ScriptedHandle handle;
    ASSERT_EQ(handle.Connect(OdString("")), 0);
    // OpenIndexes runs after the files are open, so this failure makes Open undo finished work.
    // The code itself has to reach the caller unchanged.
    handle.indexAnswer = -2001;
    EXPECT_EQ(handle.Open(OdString("runs"), 0, dict, 0), -2001);
    EXPECT_EQ(handle.GetState(), OdCONNECTED);
    EXPECT_EQ(handle.GetAdmin(), nullptr);
    EXPECT_FALSE(Listed(&handle));
    EXPECT_FALSE(root->IsOpen(OdString("runs"), nullptr));
    // The files were let go: the next open succeeds.
    handle.indexAnswer = 0;
    EXPECT_EQ(handle.Open(OdString("runs"), 0, dict, 0), 0);
    EXPECT_TRUE(Listed(&handle));
    EXPECT_EQ(handle.Close(), 0);
}

// The user-name function of the log-in tests: a script of (answer, password) pairs.
struct LogInScript {
    // Each step is the function's answer and the password it fills in. The answers used here are 0
    // and 1, which both lead to a log-in attempt, and 2, with which the user gives up.
    std::vector<std::pair<int, const char*>> steps;
    std::vector<int> previousResults;
    size_t next = 0;
};
// The user-name function is a plain function and can carry no state, so it finds its script here.
// A test must point this at a living script before it runs the log-in loop.
LogInScript* script = nullptr;
int ScriptedUser(OdString& user, OdString& password, int previous) {
    script->previousResults.push_back(previous);
    // Past the end of the script it answers 1 and leaves user and password untouched. The case
    // "wrong every time" has no steps and lives on this alone.
    if (script->next >= script->steps.size()) return 1;
    const auto& step = script->steps[script->next++];
    user = OdString("anna");
    password = OdString(step.second);
    return step.first;
}
std::vector<int> backOffs;
void RecordBackOff(int attempt) { backOffs.push_back(attempt); }

TEST_F(OpenTest, TheLogInLoopEndsAtSuccessRefusalOrTheAttemptLimit) {
    MakeDatabase("runs");
    root->SetUserNameFunction(&ScriptedUser);
    OdBase::SetLogInBackOff(&RecordBackOff);
    // Pauses lie between attempts. In "wrong, then right" the first password fails, one pause
    // follows and the second succeeds: two log-ins, one pause. In "wrong, then gives up" the pause
    // comes before the user is asked again, so there is one of each. At the limit no pause follows
    // the last attempt, hence one pause fewer than log-ins.
    struct Case {
        const char* what;
        std::vector<std::pair<int, const char*>> steps;
        int result;
        size_t logIns;
        size_t pauses;
    } cases[] = {
        {"right at once", {{0, "secret"}}, 0, 1, 0},
        {"wrong, then right", {{1, "guess"}, {1, "secret"}}, 0, 2, 1},
        {"wrong, then gives up", {{1, "guess"}, {2, ""}}, OdERR_LOGIN_FAILED, 1, 1},
        {"wrong every time", {}, OdERR_LOGIN_FAILED, OdLOGIN_ATTEMPTS, OdLOGIN_ATTEMPTS - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogInScript s{c.steps, {}};
        // Points into this round of the loop; it is set anew each time and cleared after the loop.
        script = &s;
        backOffs.clear();
        ScriptedHandle handle;
        ASSERT_EQ(handle.Connect(OdString("")), 0);
        ASSERT_EQ(handle.Open(OdString("runs"), 0, dict, 0), 0);
        EXPECT_EQ(handle.RunLogIn(1), c.result);
        EXPECT_EQ(handle.logIns.size(), c.logIns);
        EXPECT_EQ(backOffs.size(), c.pauses);
        ASSERT_FALSE(s.previousResults.empty());
        // The first question carries 0, as nothing has failed yet. A later one carries the result
        // of the attempt before it, so the function can tell the user why it asks again.
        EXPECT_EQ(s.previousResults.front(), 0);
        if (s.previousResults.size() > 1) {
            EXPECT_EQ(s.previousResults[1], -2301);
        }
        EXPECT_EQ(handle.Close(), 0);
    }
    script = nullptr;
}

// A served database never asks its own user: the client is told that a log-in is required.
TEST_F(OpenTest, AServedHandleIsToldThatALogInIsRequiredWithoutAsking) {
    MakeDatabase("runs");
    root->SetUserNameFunction(&ScriptedUser);
    LogInScript s{{{0, "secret"}}, {}};
    script = &s;
    ScriptedHandle handle;
    ASSERT_EQ(handle.Connect(OdString("")), 0);
    ASSERT_EQ(handle.Open(OdString("runs"), 0, dict, 0), 0);
    // Switched only after the open, so that the database itself is opened as a local one, and set
    // back before Close for the same reason.
    handle.SetCommMode(OdCM_SERVER);
    EXPECT_EQ(handle.RunLogIn(1), OdWARN_LOGIN_REQUIRED);
    EXPECT_TRUE(s.previousResults.empty()) << "nobody was asked";
    EXPECT_TRUE(handle.logIns.empty());
    handle.SetCommMode(0);
    EXPECT_EQ(handle.Close(), 0);
    script = nullptr;
}

int GivesUp(OdString&, OdString&, int) { return 2; }

TEST_F(OpenTest, AUserWhoGivesUpIsNeverLoggedIn) {
    MakeDatabase("runs");
    root->SetUserNameFunction(&GivesUp);
    ScriptedHandle handle;
    ASSERT_EQ(handle.Connect(OdString("")), 0);
    ASSERT_EQ(handle.Open(OdString("runs"), 0, dict, 0), 0);
    EXPECT_EQ(handle.RunLogIn(1), OdERR_LOGIN_FAILED);
    EXPECT_TRUE(handle.logIns.empty());
    EXPECT_EQ(handle.RunLogIn(0), 0);  // nobody asked, authorization off
    EXPECT_EQ(handle.Close(), 0);
}

// SIGKILL cannot be caught, so no destructor or rollback runs and the files stay just as they are
// at point 2. At other points the hook answers 0 and the commit goes on.
int DieAtTheCommitPoint(int point, uint32_t) {
    if (point == 2) ::kill(::getpid(), SIGKILL);
    return 0;
}

TEST_F(OpenTest, AWriteInterruptedInAnotherProcessIsReplayedByTheNextOpen) {
    MakeDatabase("runs");
    Set("recoveryFile", "1", {"databases", "runs"});
    // The child is to die in its commit, so it works in a process of its own. It inherits the
    // settings and the dictionary made above.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ScriptedHandle writer;
        // The child leaves through _Exit, which skips exit handlers and destructors, so it never
        // runs the test's teardown on the shared directory. The codes 2, 3 and 4 tell the parent
        // how far it came.
        if (writer.Connect(OdString("")) != 0 || writer.Open(OdString("runs"), 0, dict, 0) != 0)
            std::_Exit(2);
        auto* local = dynamic_cast<OdLocalAdmin*>(writer.GetAdmin());
        TransactionManager* files = writer.InternalTransaction();
        if (!local || !files) std::_Exit(3);
        // Set in the child only. The parent's memory is separate, so the reader's own commits are
        // not cut short.
        FtSetCommitHook(&DieAtTheCommitPoint);
        files->Begin(0);
        local->GetRootBlock()->SetDictionary(OdString("moved"), OdString());
        local->GetRootBlock()->Save();
        files->Commit(0);
        std::_Exit(4);  // the hook ends the process before this
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Ending by a signal proves that the commit reached the hook. An ordinary exit means that the
    // child failed earlier or ran past it, and the message gives its code.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);

    ScriptedHandle reader;
    ASSERT_EQ(reader.Connect(OdString("")), 0);
    ASSERT_EQ(reader.Open(OdString("runs"), 0, dict, 0), 0);
    auto* local = dynamic_cast<OdLocalAdmin*>(reader.GetAdmin());
    ASSERT_NE(local, nullptr);
    OdString name;
    OdString server;
    local->GetRootBlock()->GetDictionary(name, server);
    // The writer died before anything was written in place, so this name can only have come from
    // the recovery file, replayed while the reader opened.
    EXPECT_EQ(OdNameText(name), "moved");
    EXPECT_EQ(reader.Close(), 0);
}

TEST_F(OpenTest, AccessorsOfANewAndOfAnOpenHandle) {
    OdBase fresh;
    // A new handle starts with one link count, so the first increment answers 2.
    EXPECT_EQ(fresh.IncrementLinkCount(), 2);
    // The setting is kept as a flag: any value but 0, such as this 7, reads back as 1.
    fresh.SetBeTypeSafe(7);
    EXPECT_EQ(fresh.BeTypeSafe(), 1);
    OdString type;
    fresh.GetStorageType(type);
    EXPECT_EQ(OdNameText(type), "ODAX");
    EXPECT_EQ(fresh.GetDictionary(), nullptr);
    OdObjId next;
    EXPECT_EQ(fresh.GetNextSurr(next), OdERR_NOT_OPENED);
    EXPECT_EQ(fresh.SetNextSurr(&next), OdERR_NOT_OPENED);
    EXPECT_EQ(fresh.CheckIndexServiceAvailability(OdString("")), OdERR_NOT_OPENED);

    MakeDatabase("runs");
    ScriptedHandle handle;
    ASSERT_EQ(handle.Connect(OdString("")), 0);
    ASSERT_EQ(handle.Open(OdString("runs"), 0, dict, 0), 0);
    OdObjId first;
    OdObjId second;
    ASSERT_EQ(handle.GetNextSurr(first), 0);
    ASSERT_EQ(handle.GetNextSurr(second), 0);
    // A real number was given out and not just the default id that first started with.
    EXPECT_FALSE(first == OdObjId());
    EXPECT_TRUE(first == second);  // nothing was stored in between
    EXPECT_EQ(handle.CheckIndexServiceAvailability(OdString("")), OdERR_INDEX_SERVICE_INVALID);
    EXPECT_NE(handle.CheckIndexServiceAvailability(OdString("no such service")), 0);
    EXPECT_EQ(handle.Close(), 0);
}

}  // namespace

namespace {

TEST_F(OpenTest, ADatabaseWithARecoveryFileIsCreatedAndReopened) {
    // Set before Create, unlike in the test of the interrupted write, so the recovery file is
    // already in use while the database is being made.
    Set("recoveryFile", "1", {"databases", "runs"});
    ScriptedHandle creator;
    ASSERT_EQ(creator.Connect(OdString("")), 0);
    ASSERT_EQ(creator.Create(OdString("runs"), 0, 0, nullptr), 0);
    ASSERT_EQ(creator.Close(), 0);
    ScriptedHandle reader;
    ASSERT_EQ(reader.Connect(OdString("")), 0);
    ASSERT_EQ(reader.Open(OdString("runs"), 0, dict, 0), 0);
    EXPECT_EQ(reader.Close(), 0);
}

// Another process holds the database open; a second opener is told the database is in use,
// whether or not the database keeps a recovery file, and the holder's files are left alone.
TEST_F(OpenTest, ADatabaseOpenInAnotherProcessIsInUse) {
    const struct {
        const char* name;
        const char* recovery;
    } cases[] = {{"plain", "0"}, {"kept", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("recoveryFile ") + c.recovery);
        Set("recoveryFile", c.recovery, {"databases", c.name});
        MakeDatabase(c.name);
        // Two pipes order the processes. Over the first the holder reports that it has the
        // database open; the second keeps it waiting until the parent has tried its own open.
        int opened[2];
        int release[2];
        ASSERT_EQ(::pipe(opened), 0);
        ASSERT_EQ(::pipe(release), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child closes the ends it does not use. If it kept its copy of the write end of
        // release, its read below would never see the pipe closed and it would wait forever.
        if (pid == 0) {
            ::close(opened[0]);
            ::close(release[1]);
            // The holder commits once, so a recovery file is written and kept open.
            ScriptedHandle holder;
            bool ready = holder.Connect(OdString("")) == 0 &&
                         holder.Open(OdString(c.name), 0, dict, 0) == 0;
            auto* local = ready ? dynamic_cast<OdLocalAdmin*>(holder.GetAdmin()) : nullptr;
            TransactionManager* files = ready ? holder.InternalTransaction() : nullptr;
            // Begin counts as failed only when negative. Clearing ready instead of leaving at once
            // lets the child still report 'n' to the parent.
            if (ready && (!local || !files || files->Begin(0) < 0)) ready = false;
            if (ready) {
                local->GetRootBlock()->SetDictionary(OdString("held"), OdString());
                ready = local->GetRootBlock()->Save() == 0 && files->Commit(0) == 0;
            }
            const char answer = ready ? 'y' : 'n';
            if (::write(opened[1], &answer, 1) != 1) std::_Exit(2);
            char done = 0;
            (void)::read(release[0], &done, 1);  // returns when the parent closes its end
            std::_Exit(holder.Close() == 0 ? 0 : 3);
        }
        ::close(opened[1]);
        ::close(release[0]);
        char answer = 0;
        // Blocks until the holder has committed, so the open below cannot come too early. The
        // parent has closed its own write end, so a child that dies first gives 0 bytes here and
        // not a hang.
        EXPECT_EQ(::read(opened[0], &answer, 1), 1);
        EXPECT_EQ(answer, 'y');
        ScriptedHandle second;
        ASSERT_EQ(second.Connect(OdString("")), 0);
        EXPECT_EQ(second.Open(OdString(c.name), 0, dict, 0), -2032);
        ::close(release[1]);
        ::close(opened[0]);
        int status = 0;
        // Waits for the holder to be gone before the database is opened again; otherwise that open
        // could still find it in use.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Exit code 0 means that the holder's Close succeeded, so the refused open did not disturb
        // its files.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ScriptedHandle after;
        ASSERT_EQ(after.Connect(OdString("")), 0);
        EXPECT_EQ(after.Open(OdString(c.name), 0, dict, 0), 0);
        EXPECT_EQ(after.Close(), 0);
    }
}

}  // namespace
