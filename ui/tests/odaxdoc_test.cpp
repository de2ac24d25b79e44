// The document manager and the database run document on real runs: New through the directory
// chooser (the run reopened by another process and calculated by `rkv --calc`), Open, Save, Save
// As, the flush of a changed run, the disk watch with an injected free space, the missing master
// dictionary, the path cut and the warning report.
#include "odaxdoc_fixture.h"

#include <nobject/runobjects.h>

#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>
#include <odstore/ftrans.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>
#include <vector>

// The run tests queue the user's answers in the script first, then drive the document manager as a
// user would and check the result in its document list, on disk, in the recorded message boxes and
// in the recorded database errors. Objects are stored straight through a run's database handle, so
// a test has to mark the document changed itself before saving, flushing or closing means
// anything. The recorded boxes add up over a whole test, which is why later checks count from an
// earlier size or use a running index. One test starts this same program again as a second
// process, and environ supplies the environment passed on to it.
extern char** environ;

using namespace rundoc_test;

namespace {

using RunManager = RunDocumentTest;

// A file that cannot be opened gives an empty string instead of an error, so a missing output file
// shows up as a failed text search in the caller.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs program with arguments and extra environment entries ("NAME=value"), standard output into
// out; the exit code, or -1 when it could not run.
int Spawn(const std::string& program, const std::vector<std::string>& arguments,
          const std::vector<std::string>& environment, const fs::path& out) {
    // The child inherits the whole environment of the test, including the XDG_DATA_HOME that SetUp
    // pointed into the temporary directory, so it works on the same data directory. The extra
    // entries are appended and do not replace an entry of the same name.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    // The pointers are taken only once env is complete. Adding a string later could move the
    // others and leave these pointers dangling. The null pointer marks the end of the array for
    // posix_spawn.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // By convention the first argument is the program itself; the caller's arguments follow it.
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 1 is redirected, so the child's error output still goes where the test's own
    // goes. An output file from an earlier call is cut to nothing first.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program has to be a path. It returns the error number
    // itself, so anything but 0 means no child was started.
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A child ended by a signal has no exit code and gives -1, so a crash cannot be taken for the
    // 0 of a success.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// On Linux this link names the running executable whatever the working directory or the way it was
// started.
std::string SelfProgram() { return fs::read_symlink("/proc/self/exe").string(); }

}  // namespace

// The second process of NewRunReopensElsewhereAndCalculates: opens the run the way the headless
// calculation does (the run's own directory as the database path, its dictionary copy) and
// writes what it finds. Skipped unless the parent test names the run.
TEST(RunReopenedByAnotherProcess, CountsTheSingletons) {
    const char* runPath = std::getenv("RKV_TEST_REOPEN_RUN");
    // A skipped test still lets the program exit with 0, so the parent test cannot rely on the
    // exit code alone and also looks for the printed text.
    if (runPath == nullptr) GTEST_SKIP() << "runs only as the second process of a run test";
    // The configuration lies beside the run, in the parent test's temporary directory, and is
    // removed with it.
    const fs::path config = fs::path(runPath).parent_path() / "reopen.cfg";
    // The unnamed stream is closed at the end of this statement, so the setting is on disk before
    // InitODAX is given the file's name.
    std::ofstream(config) << "defaultDatabasePath = " << runPath << "\n";
    OdParameterList parameters;
    parameters.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
    ASSERT_GT(InitODAX(OdHANDLE_TRANSACTIONS, parameters, 1), 0);
    OdRoot* root = *OdRoot::RootCell();
    ASSERT_NE(root, nullptr);
    OdBase* base = nullptr;
    const int opened = root->GetBase(OdString(""), OdString("run"), 1, base, 0, nullptr);
    ASSERT_GT(opened, 0) << opened;
    {
        // Both sets work on base, so they live in an inner block and are gone before base is given
        // back below.
        FPreferencesAllSet preferences(base);
        FEmissionAllSet emissions(base);
        std::cout << "preferences=" << preferences.GetNum() << " emissions=" << emissions.GetNum();
        FEmission* emission = nullptr;
        // Status 0 means an object was delivered. Each object got this way is given back with
        // Unget once it has been read.
        if (emissions.Get(emission, 0, OdSTART) == 0 && emission != nullptr) {
            std::cout << " elements=" << emission->theElements.GetNum() << " kinds=";
            FEmissionElementStruct* element = nullptr;
            // The first Get takes the element at the start, the later ones step one on from the
            // current element, and the first status other than 0 ends the loop.
            for (int status = emission->theElements.Get(element, 0, OdSTART); status == 0;
                 status = emission->theElements.Get(element, 1, OdCURRENT)) {
                std::cout << element->theVehicleNumber << ",";
                emission->theElements.Unget(element);
            }
            emissions.Unget(emission);
        }
        std::cout << std::endl;
    }
    // The base goes back to the root before the engine is shut down, as the root belongs to the
    // engine.
    root->UngetBase(base);
    // Shutting down is repeated until the result is no longer positive, so it does not depend on
    // how many times the engine was started.
    while (DeinitODAX() > 0) {
    }
}

// Follows one run through three processes: it is made, filled and closed here, read by this
// program started again, calculated by the real program, and at last opened here once more.
TEST_F(RunManager, NewRunReopensElsewhereAndCalculates) {
    FGVSDocument* run = NewRun("new-run");
    ASSERT_NE(run, nullptr);
    const fs::path path = directory / "new-run";
    EXPECT_EQ(run->GetTitle(), "new-run");
    EXPECT_TRUE(fs::exists(path / "run"));
    EXPECT_TRUE(fs::exists(path / "dict" / "run"));
    // The master was made in the data directory, the owner's alone.
    EXPECT_EQ(fs::status(directory / "data" / "rkv").permissions() & fs::perms::all,
              fs::perms::owner_all);
    ASSERT_EQ(run->Views().size(), 1u);
    EXPECT_STREQ(run->Views()[0]->GetViewName(), "Plan View");
    EXPECT_EQ(manager->GetCurrentDoc(), run);
    // New must ask with the directory chooser, never with a file dialog.
    ASSERT_EQ(script->FileDialogTitles().size(), 0u);
    // Runs are opened with the recovery file, as rkv --calc opens them.
    auto* files = dynamic_cast<FileTransactionManager*>(run->GetBase()->InternalTransaction());
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->GetRecoveryMode(), 1);

    // A roadway and a receiver, saved through File Save.
    ASSERT_EQ(StoreRoadwayAndReceiver(run->GetBase()), 0);
    // The helper wrote through the database and the document knows nothing of it, so it is told
    // here that it has changed.
    run->SetModified(true, true);
    manager->CmFileSave();
    EXPECT_FALSE(run->IsDirty());
    // The run is closed before the other processes start, so that they find it committed and not
    // held open by this one.
    manager->CmFileClose();
    EXPECT_TRUE(manager->Documents().empty());
    EXPECT_TRUE(dbErrors.Entries().empty());

    const fs::path found = directory / "reopen.txt";
    ASSERT_EQ(Spawn(SelfProgram(),
                    {"--gtest_filter=RunReopenedByAnotherProcess.CountsTheSingletons"},
                    {"RKV_TEST_REOPEN_RUN=" + path.string()}, found),
              0);
    // Exactly one preferences object and one emission object are expected, the latter with four
    // elements whose vehicle numbers are 5, 6, 7 and 8 in that order. The final comma is part of
    // the match.
    EXPECT_NE(ReadFile(found).find("preferences=1 emissions=1 elements=4 kinds=5,6,7,8,"),
              std::string::npos)
        << ReadFile(found);

    const fs::path log = directory / "calc.txt";
    // The program's standard output is kept in a file only to be shown when the calculation fails.
    EXPECT_EQ(Spawn(RKV_PROGRAM, {"--calc", path.string(), "--quiet"}, {}, log), 0)
        << ReadFile(log);

    // The program opens the calculated run again and finds the results it wrote.
    run = OpenRun("new-run");
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->IsCurrentResultsVersion());
}

TEST_F(RunManager, MissingMasterDictionaryEntryStopsNewAndOpen) {
    // This run has to be made while the settings still name the master dictionary; the next line
    // replaces the whole settings file.
    MakeSavedRun("existing");
    WriteSettings("[RKV]\nDiskSpaceCheck=no\n");
    // One answer for each refusal to come: New, Open, and the second Open with an unknown
    // dictionary name.
    script->AnswerMessageBoxes({uiframe::IDOK, uiframe::IDOK, uiframe::IDOK});
    script->AnswerDirectories({(directory / "fresh").string()});
    manager->CmFileNew();
    EXPECT_TRUE(manager->Documents().empty());
    // New gives up before it makes a database in the chosen directory.
    EXPECT_FALSE(fs::exists(directory / "fresh" / "run"));
    EXPECT_EQ(OpenRun("existing"), nullptr);
    EXPECT_TRUE(manager->Documents().empty());
    ASSERT_EQ(script->MessageBoxes().size(), 2u);
    for (const auto& box : script->MessageBoxes()) {
        EXPECT_EQ(box.text, "Unable to locate MasterDictionary entry in rkv.ini.");
        EXPECT_EQ(box.caption, "Create Error");
        EXPECT_EQ(box.type, uiframe::MB_OK | uiframe::MB_ICONSTOP);
    }
    // A name of no dictionary: the engine's error, then 25607.
    WriteSettings("[RKV]\nMasterDictionary=dict/none\n");
    EXPECT_EQ(OpenRun("existing"), nullptr);
    ASSERT_EQ(script->MessageBoxes().size(), 3u);
    EXPECT_EQ(script->MessageBoxes()[2].text, "Unable to locate master dictionary for database.");
    // Only the unknown name reaches the engine, so the two earlier refusals left no entry with the
    // error reporter.
    EXPECT_EQ(dbErrors.Entries().size(), 1u);
}

TEST_F(RunManager, OpenFailsOnADirectoryWithoutRunAndTheCancelledChooser) {
    fs::create_directories(directory / "empty");
    EXPECT_EQ(OpenRun("empty"), nullptr);
    EXPECT_TRUE(manager->Documents().empty());
    script->AnswerDirectories({""});
    manager->CmFileOpen();
    script->AnswerDirectories({""});
    manager->CmFileNew();
    EXPECT_TRUE(manager->Documents().empty());
    // Neither the directory without a run nor the cancelled choosers bring up a message box.
    EXPECT_TRUE(script->MessageBoxes().empty());
}

// The cases share one run and build on each other. Each stores one more receiver named "flushed"
// without committing it, so in the third case there are three, and the revert must drop them all
// for the search to find none.
TEST_F(RunManager, FlushOfAChangedRun) {
    FGVSDocument* run = NewRun("flush");
    ASSERT_NE(run, nullptr);
    struct Case {
        const char* what;
        // Answers in the order of the questions; their number is also the number of boxes
        // expected.
        std::vector<int> answers;
        bool result;
        // Stands for two things that must agree: whether the run is still marked changed and
        // whether the stored receiver can still be found.
        bool changedAfter;
    } cases[] = {
        {"No, then No again: the changes stay", {uiframe::IDNO, uiframe::IDNO}, false, true},
        {"Cancel: the changes stay", {uiframe::IDCANCEL}, false, true},
        {"No, then Yes: the run is reverted", {uiframe::IDNO, uiframe::IDYES}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* receiver = new FReceiver();
        ASSERT_EQ(receiver->Assign(run->GetBase()), 0);
        receiver->theName = "flushed";
        ASSERT_GE(receiver->Store(OdDEEP), 0);
        receiver->Forget();
        run->SetModified(false, true);
        // Index of this case's first box. The cases show 2, 1 and 2 boxes, so it is 0, then 2,
        // then 3.
        const std::size_t before = script->MessageBoxes().size();
        script->AnswerMessageBoxes(c.answers);
        EXPECT_EQ(manager->FlushDoc(*run), c.result);
        EXPECT_EQ(run->IsDirty(), c.changedAfter);
        ASSERT_EQ(script->MessageBoxes().size(), before + c.answers.size());
        EXPECT_EQ(script->MessageBoxes()[before].text,
                  "The run has been changed.\n\nDo you want to save the changes?");
        EXPECT_EQ(script->MessageBoxes()[before].type, uiframe::MB_YESNOCANCEL);
        // Only a No brings the second question; Cancel ends the flush at once.
        if (c.answers.size() > 1) {
            EXPECT_EQ(script->MessageBoxes()[before + 1].text,
                      "All changes will be LOST. Are you sure you want to discard all changes?");
        }
        FReceiver* found = run->FindReceiverByName("flushed");
        EXPECT_EQ(found != nullptr, c.changedAfter);
        // The search hands out a reference that the caller has to release.
        if (found != nullptr) found->Forget();
    }
    // Yes saves; an unchanged run is not asked at all.
    run->SetModified(false, true);
    script->AnswerMessageBoxes({uiframe::IDYES});
    EXPECT_TRUE(manager->FlushDoc(*run));
    EXPECT_FALSE(run->IsDirty());
    // Counted again after the Yes, so that one more box for the unchanged run would show.
    const std::size_t before = script->MessageBoxes().size();
    EXPECT_TRUE(manager->FlushDoc(*run));
    EXPECT_EQ(script->MessageBoxes().size(), before);
}

TEST_F(RunManager, DiskWatchWarnsBelowTenMegabytes) {
    // The query below reads this variable by reference, so changing it later changes the free
    // space the running watch sees.
    uint64_t freeBytes = FOdaxDocManager::kDiskSpaceNeeded;
    std::vector<std::string> asked;
    FOdaxDocManager::SetFreeSpaceQuery(
        [&](const std::string& dir, uint64_t& bytes, std::string& mount) {
            asked.push_back(dir);
            bytes = freeBytes;
            mount = "/srv/runs";
            return true;
        });
    FGVSDocument* run = NewRun("watched");
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(asked.size(), 1u);  // the check after New
    EXPECT_EQ(asked[0], (directory / "watched").string());
    EXPECT_TRUE(script->MessageBoxes().empty());  // exactly 10,240,000 bytes: enough
    EXPECT_TRUE(manager->TimerArmed());
    EXPECT_EQ(manager->TimerId(), FOdaxDocManager::kDiskTimerId);

    // One byte under the limit is enough for a warning, while the limit itself was not.
    freeBytes = FOdaxDocManager::kDiskSpaceNeeded - 1;
    // The watch checks every 60,000 milliseconds: after 59,999 nothing has been asked, and the one
    // millisecond added below brings the second check.
    uiframe::testing::AdvanceTimers(59999);
    EXPECT_EQ(asked.size(), 1u);
    script->AnswerMessageBoxes({uiframe::IDOK});
    uiframe::testing::AdvanceTimers(1);
    ASSERT_EQ(asked.size(), 2u);
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    const auto& box = script->MessageBoxes()[0];
    EXPECT_EQ(box.caption, "Disk Space Low");
    EXPECT_EQ(box.type, uiframe::MB_OK | uiframe::MB_ICONSTOP);
    EXPECT_NE(box.text.find("less than 10 MBytes left on the Drive /srv/runs."),
              std::string::npos)
        << box.text;
    // A warning does not end the watch.
    EXPECT_TRUE(manager->TimerArmed());

    // A timer message of another id is no check; with no run the watch sleeps.
    manager->CheckDiskSpace(77);
    EXPECT_EQ(asked.size(), 2u);
    // Without a run the next tick asks for no free space and leaves the timer off.
    manager->CmFileClose();
    uiframe::testing::AdvanceTimers(60000);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_FALSE(manager->TimerArmed());
    EXPECT_EQ(manager->TimerId(), FOdaxDocManager::kDiskTimerId);  // the last id is kept

    // Switched off in the settings: Open starts no watch.
    WriteSettings("[RKV]\nMasterDictionary=dict/run\nDiskSpaceCheck=No\n");
    ASSERT_NE(OpenRun("watched"), nullptr);
    EXPECT_FALSE(manager->TimerArmed());
    // With the check switched off, even the one made when a run is opened is left out.
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(RunManager, FreeSpaceOfARealFileSystem) {
    fs::create_directories(directory / "somewhere");
    uint64_t freeBytes = 0;
    std::string mount;
    ASSERT_TRUE(FOdaxDocManager::QueryFreeSpace((directory / "somewhere").string(), freeBytes,
                                                mount));
    EXPECT_GT(freeBytes, 0u);
    EXPECT_FALSE(mount.empty());
    // rfind from position 0 can match only at the start, so 0 means that the directory's path
    // begins with the mount point.
    EXPECT_EQ((directory / "somewhere").string().rfind(mount, 0), 0u);  // an ancestor
    EXPECT_FALSE(FOdaxDocManager::QueryFreeSpace((directory / "missing").string(), freeBytes,
                                                 mount));
    // A failed query sets the count to 0 and does not leave the earlier figure standing.
    EXPECT_EQ(freeBytes, 0u);
}

TEST_F(RunManager, SaveAsCopiesTheRunAndOpensTheCopy) {
    FGVSDocument* run = NewRun("original");
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(StoreRoadwayAndReceiver(run->GetBase()), 0);
    run->SetModified(true, true);

    // No and Cancel to the save question end the command with nothing copied.
    for (int answer : {uiframe::IDNO, uiframe::IDCANCEL}) {
        // No directory is queued here, so the command has to stop before it reaches the chooser.
        script->AnswerMessageBoxes({answer});
        manager->CmFileSaveAs();
        EXPECT_FALSE(fs::exists(directory / "copy"));
        EXPECT_TRUE(run->IsDirty());
    }
    ASSERT_EQ(script->MessageBoxes().size(), 2u);
    EXPECT_EQ(script->MessageBoxes()[0].caption, "Save Changes");
    EXPECT_EQ(script->MessageBoxes()[0].type, uiframe::MB_YESNOCANCEL | uiframe::MB_ICONQUESTION);

    // Yes saves, the copy is made and opened, the original closed.
    script->AnswerMessageBoxes({uiframe::IDYES});
    script->AnswerDirectories({(directory / "copy").string()});
    manager->CmFileSaveAs();
    EXPECT_TRUE(dbErrors.Entries().empty());
    // The copy has taken the original's place in the list.
    ASSERT_EQ(manager->Documents().size(), 1u);
    FGVSDocument* copy = FindRun((directory / "copy").string());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(fs::exists(directory / "copy" / "dict" / "run"));
    // Finding the roadway in the copy shows that the objects were committed before the files were
    // copied.
    FRoadway* roadway = copy->FindRoadwayByName("Main");
    ASSERT_NE(roadway, nullptr);
    roadway->Forget();

    // The original kept its saved objects.
    FGVSDocument* again = OpenRun("original");
    ASSERT_NE(again, nullptr);
    // Opening the original does not close the copy; both runs stay open side by side.
    EXPECT_EQ(manager->Documents().size(), 2u);
    FReceiver* receiver = again->FindReceiverByName("R1");
    ASSERT_NE(receiver, nullptr);
    receiver->Forget();

    // Opening a run that is open already shows it.
    EXPECT_EQ(OpenRun("original"), again);
    EXPECT_EQ(manager->Documents().size(), 2u);
}

TEST_F(RunManager, SaveAsOntoACopyThatCannotBeMadeKeepsTheRun) {
    FGVSDocument* run = NewRun("source");
    ASSERT_NE(run, nullptr);
    // A new name that is a dangling link: the engine cannot make the copy's directory there.
    fs::create_directory_symlink(directory / "nowhere" / "at-all", directory / "dangling");
    // The run is unchanged, so Save As goes straight to the chooser and no box needs an answer.
    script->AnswerDirectories({(directory / "dangling").string()});
    manager->CmFileSaveAs();
    ASSERT_EQ(dbErrors.Entries().size(), 1u);
    EXPECT_LT(dbErrors.Entries()[0].status, 0);
    EXPECT_EQ(manager->Documents().size(), 1u);
    EXPECT_TRUE(run->IsOpen());
    // The run is still inside its one open transaction, so work on it can go on after the failure.
    EXPECT_EQ(run->TransactionLevel(), 1);
}

TEST_F(RunManager, SaveAsksTheViewsFirst) {
    FGVSDocument* run = NewRun("views");
    ASSERT_NE(run, nullptr);
    // A view that refuses to close until agree is set, and counts how often it is asked.
    struct Refusing : uiframe::TWindowView {
        explicit Refusing(uiframe::TDocument& doc) : uiframe::TWindowView(doc) {}
        bool CanClose() override {
            ++asked;
            return agree;
        }
        int asked = 0;
        bool agree = false;
    };
    // Constructing the view on the document is enough for the save to find and ask it.
    auto* view = new Refusing(*run);
    run->SetModified(false, true);
    uiframe::TCommandEnabler enabler(uiframe::CM_FILESAVE);
    // Save is offered only while the run has changes; the second enabler at the end shows it
    // disabled after saving.
    manager->CeFileSave(enabler);
    EXPECT_TRUE(enabler.IsEnabled());
    manager->CmFileSave();
    EXPECT_EQ(view->asked, 1);
    EXPECT_TRUE(run->IsDirty());  // refused: nothing saved
    view->agree = true;
    manager->CmFileSave();
    EXPECT_FALSE(run->IsDirty());
    // The save commits and a new transaction is open at once, so the level is 1 again and not 0.
    EXPECT_EQ(run->TransactionLevel(), 1);
    EXPECT_TRUE(script->MessageBoxes().empty());  // the views, not the save question
    uiframe::TCommandEnabler after(uiframe::CM_FILESAVE);
    manager->CeFileSave(after);
    EXPECT_FALSE(after.IsEnabled());
}

TEST_F(RunManager, ClosingAChangedRunAsksWithItsTitle) {
    FGVSDocument* run = NewRun("asked");
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(StoreRoadwayAndReceiver(run->GetBase()), 0);
    run->SetModified(false, true);
    script->AnswerMessageBoxes({uiframe::IDNO});
    // The qualified name calls the base class's Close directly and passes over any override in the
    // run document. This is the close that asks with Yes and No only, so it cannot be cancelled.
    EXPECT_TRUE(run->FOdaxDocument::Close());
    ASSERT_EQ(script->MessageBoxes().size(), 1u);
    EXPECT_EQ(script->MessageBoxes()[0].caption, "asked");
    EXPECT_EQ(script->MessageBoxes()[0].type, uiframe::MB_YESNO | uiframe::MB_ICONQUESTION);
    EXPECT_FALSE(run->IsOpen());
    // Close shut the database, but the document is still the manager's until it is closed there
    // too.
    manager->CloseDoc(*run);
    // No: nothing was saved.
    FGVSDocument* again = OpenRun("asked");
    ASSERT_NE(again, nullptr);
    // The stored roadway was never committed, so it is not there when the run is opened again.
    EXPECT_EQ(again->FindRoadwayByName("Main"), nullptr);
}

// Both choices answer with a place in the list counted from 1, or 0 for none. SelectDocType passes
// over the plain template: alone it gives 0, and with the run template second the result is 2.
// SelectDocPath accepts the plain template when it is the only one and gives 1.
TEST_F(RunManager, TemplateAndDirectoryChoice) {
    uiframe::TDocTemplate plain("Plain", "*.*", "", "", 0, nullptr, nullptr);
    FRunDocTemplate* plan = MakeProvisionalPlanViewTemplate();
    std::string path = "untouched";
    EXPECT_EQ(manager->SelectDocType({&plain}), 0);
    EXPECT_EQ(manager->SelectDocType({&plain, plan}), 2);
    script->AnswerDirectories({(directory / "chosen").string()});
    EXPECT_EQ(manager->SelectDocPath({&plain}, path, true), 1);
    EXPECT_EQ(path, (directory / "chosen").string());
    script->AnswerDirectories({""});
    path = "untouched";
    EXPECT_EQ(manager->SelectDocPath({&plain, plan}, path, true), 0);
    // A cancelled chooser leaves the caller's path as it was.
    EXPECT_EQ(path, "untouched");
    fs::create_directories(directory / "runs" / "r1");
    script->AnswerDirectories({(directory / "runs" / "r1").string() + "/"});
    EXPECT_EQ(manager->SelectDocPath({&plain, plan}, path, false), 2);
    // The slash at the end of the chosen directory is dropped.
    EXPECT_EQ(path, (directory / "runs" / "r1").string());
    // This template was not registered with the manager, so the test deletes it itself.
    delete plan;
}

// The cut falls at the last slash, backslash or drive colon. A slash or backslash goes with the
// name but a colon stays, so "D:\\objects.dat" and "D:objects.dat" both give "D:". A name directly
// under the root, or without a directory, leaves nothing.
TEST(PathCut, CutsTheFileNameOff) {
    const struct {
        const char* path;
        const char* cut;
    } cases[] = {
        {"/runs/r1/objects.dat", "/runs/r1"},
        {"runs/objects.dat", "runs"},
        {"D:\\RUNS\\R1\\objects.dat", "D:\\RUNS\\R1"},
        {"D:\\objects.dat", "D:"},
        {"D:objects.dat", "D:"},
        {"objects.dat", ""},
        {"/objects.dat", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CutFileName(c.path), c.cut);
    }
}

TEST(DbWarning, TextWithAndWithoutTheMessage) {
    EXPECT_EQ(FormatDbWarning(true, 25622, 2, "ui/gvsdoc", 120),
              "RKV DB Warning (25622, 2) at line: 120 of ui/gvsdoc.\n An object has been "
              "deleted, but its link count is not zero.");
    EXPECT_EQ(FormatDbWarning(false, 25622, 2, "ui/gvsdoc", 120),
              "RKV DB Warning (25622, 2) at line: 120 of ui/gvsdoc.\n");
    const std::string longSource(400, 's');
    // The text is cut to a fixed length: a source name of 400 characters still gives 251 in all.
    EXPECT_EQ(FormatDbWarning(true, 25622, 2, longSource.c_str(), 1).size(), 251u);
    // The arguments fill the places of the text in order, first "10", then "/home". The first 52
    // characters end just after the second one.
    EXPECT_EQ(FormatProgramString(25610, {"10", "/home"}).substr(0, 52),
              "You have less than 10 MBytes left on the Drive /home");
    // A place without an argument becomes empty, which leaves the blank before the full stop.
    EXPECT_EQ(FormatProgramString(25608, {}), "Unable to create new database .");
}

// The box carries the explaining message only when there is a window to own it; without one it has
// just the number and place of the warning.
TEST_F(RunManager, WarningBoxOnAWindowOrAlone) {
    script->AnswerMessageBoxes({uiframe::IDOK, uiframe::IDOK});
    EXPECT_EQ(ReportDbWarning(frame, 25622, 3, "here", 7), uiframe::IDOK);
    EXPECT_EQ(ReportDbWarning(nullptr, 25622, 3, "here", 7), uiframe::IDOK);
    ASSERT_EQ(script->MessageBoxes().size(), 2u);
    EXPECT_EQ(script->MessageBoxes()[0].owner, frame);
    EXPECT_EQ(script->MessageBoxes()[0].caption, "RKV DB Warning");
    EXPECT_NE(script->MessageBoxes()[0].text.find("link count"), std::string::npos);
    EXPECT_EQ(script->MessageBoxes()[1].owner, nullptr);
    EXPECT_EQ(script->MessageBoxes()[1].text.find("link count"), std::string::npos);
    EXPECT_EQ(script->MessageBoxes()[1].type, uiframe::MB_OK | uiframe::MB_ICONSTOP);
}

// The window a user sees after Open: the provisional plan view lists the run's objects, captioned
// with the run's name. The picture is kept in RKV_TEST_PICTURES when that names a directory.
TEST_F(RunManager, OpenShowsTheRunsObjectsInAWindow) {
    MakeSavedRun("shown");
    FGVSDocument* run = OpenRun("shown");
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->Views().size(), 1u);
    auto* list = dynamic_cast<uiframe::TListView*>(run->Views()[0]);
    ASSERT_NE(list, nullptr);
    // The helper stored one receiver and one roadway, so there are two rows. The receiver comes
    // first although the count of points and the names would not order them so.
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetString(0), "Receiver  R1  1 point");
    EXPECT_EQ(list->GetString(1), "Roadway  Main  2 points");
    ASSERT_NE(list->GetParent(), nullptr);
    EXPECT_EQ(list->GetParent()->GetCaption(), "shown");

    frame->MoveWindow(0, 0, 640, 400);
    frame->ShowWindow(uiframe::SW_SHOWNORMAL);
    // Handles the pending resize and paint events, so that the picture shows the window as laid
    // out.
    uiframe::testing::Pump();
    const QImage picture = uiframe::GrabWindow(*frame);
    ASSERT_FALSE(picture.isNull());
    if (const char* keep = std::getenv("RKV_TEST_PICTURES"))
        picture.save(QString::fromStdString((fs::path(keep) / "provisional-plan-view.png").string()));
    // The list draws dark text on a light ground inside the child window.
    const QImage grabbed = uiframe::GrabWindow(*list);
    // Counts pixels with a grey value under 100 of 255. More than 50 of them means that text was
    // drawn and not just an empty ground.
    int dark = 0;
    for (int y = 0; y < grabbed.height(); ++y)
        for (int x = 0; x < grabbed.width(); ++x)
            if (qGray(grabbed.pixel(x, y)) < 100) ++dark;
    EXPECT_GT(dark, 50);

    // After a revert the list is read again.
    ASSERT_EQ(StoreRoadwayAndReceiver(run->GetBase()), 0);
    run->SetModified(false, true);
    manager->CmFileSave();
    // The second call added another receiver and roadway with the same names. Equal names are not
    // merged, so the two rows become four once the save has gone through.
    EXPECT_EQ(list->GetCount(), 4);
}
