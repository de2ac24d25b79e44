// A calculated run opened through the database server: rkvdemo's run, calculated by rkv --calc,
// is served by odserver from its directory; its receivers and their results read through the
// server equal what a local open reads, and what a second client commits reaches the first's watch
// and its next Get.
#include "demorun.h"
#include "runkernel.h"

#include <nobject/dictclasses.h>
#include <nobject/runobjects.h>
#include <appsvc/format.h>
#include <odcore/odbase.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>
#include <odcore/odnote.h>
#include <odcore/odrootblock.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "../../odremote/tests/noterecorder.h"
#include "../../odremote/tests/serverproc.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Both the calculation child and this process share this environment, which posix_spawn takes as
// an explicit argument.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// One string serves as the name to connect to and as the key under which UseServer stores the
// port, so the two uses have to stay identical.
const char* const kServer = "ODAX$127.0.0.1";

// A file that can't be opened gives an empty string and no error, which is enough here because the
// text just explains a failed assertion.
std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a receiver holds of its calculation, as text: its name, height and the levels of its
// results (or that it has none).
std::string ReceiverText(FReceiver& receiver) {
    std::ostringstream text;
    FormatOdString(text, receiver.theName);
    // The last step of the test cuts the height out between " height " and " invalid", so these
    // words and their order are relied on there.
    text << " height " << receiver.theHeight.Value();
    OdObject* object = nullptr;
    // The tests run left to right: Get is tried on a valid reference, and object is looked at
    // after Get has succeeded.
    if (!receiver.theResults.IsValid() || receiver.theResults.Get(object) != 0 || !object) {
        text << " no results";
        return text.str();
    }
    if (auto* results = dynamic_cast<FReceiverResults*>(object)) {
        text << " invalid " << results->theInvalid << " levels " << results->theNoBarrierEnergy
             << " " << results->theBarrierEnergy << " perturbations "
             << results->thePerturbResults.GetNum();
    } else {
        text << " results of another class";
    }
    // Pairs with the Get above, and is reached for a results object of another class too.
    object->Forget();
    return text.str();
}

// Every receiver of the run, by name.
std::map<std::string, std::string> Receivers(OdBase* base) {
    std::map<std::string, std::string> receivers;
    FReceiverAllSet set(base);
    OdLockSpec lock(OdLOCK_NONE, OdFLAT);
    OdWatchSpec watch(0, OdFLAT);
    // Seek moves the cursor and Get then reads at offset 0 from it, so the step of 1 happens here
    // alone. A nonzero Seek ends the scan.
    for (int r = set.Seek(0, OdSTART); r == 0; r = set.Seek(1, OdCURRENT)) {
        FReceiver* receiver = nullptr;
        if (set.Get(receiver, 0, OdCURRENT, &lock, &watch) != 0 || !receiver) {
            // A failed read leaves this marker, so a scan that broke off does not compare equal to
            // a complete one.
            receivers["unreadable"] = "";
            break;
        }
        std::ostringstream name;
        FormatOdString(name, receiver->theName);
        // Receivers of equal name would share one entry, so the later count of five also proves
        // five distinct names.
        receivers[name.str()] = ReceiverText(*receiver);
        set.Unget(receiver, &lock, &watch);
    }
    return receivers;
}

// The receiver of that name in the database, with one link count for the caller; null if none.
FReceiver* ReceiverNamed(OdBase* base, const std::string& wanted) {
    FReceiverAllSet set(base);
    for (int r = set.Seek(0, OdSTART); r == 0; r = set.Seek(1, OdCURRENT)) {
        FReceiver* receiver = nullptr;
        // A failed read gives the same null as a name that isn't found.
        if (set.Get(receiver, 0, OdCURRENT) != 0 || !receiver) return nullptr;
        std::ostringstream name;
        FormatOdString(name, receiver->theName);
        // Leaving before Unget is what hands the link count to the caller, who ends it with
        // Forget; receivers passed over are released below.
        if (name.str() == wanted) return receiver;
        set.Unget(receiver);
    }
    return nullptr;
}

class ServedRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "rkvserved-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so pattern holds the real directory name
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        run = dir / "demo";
        fs::create_directories(run);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        fs::remove_all(dir, ignored);
    }

    // Runs the program as a child and returns its exit code, or -1 when it could not be spawned or
    // was ended by a signal. The initial status of -1 does not count as a normal exit, so a failed
    // spawn takes the same path.
    int Calculate() {
        const fs::path out = dir / "calc.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // File actions run in the order added: output 1 must already be the file when 2 is
        // duplicated from it, so that errors land in calc.txt as well.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // argv needs writable characters, so the words live in named strings until the spawn is
        // done.
        std::string program = RKV_PROGRAM, calc = "--calc", where = run.string(),
                    quiet = "--quiet";
        char* argv[] = {program.data(), calc.data(), where.data(), quiet.data(), nullptr};
        pid_t child = 0;
        int status = -1;
        if (posix_spawn(&child, RKV_PROGRAM, &actions, nullptr, argv, environ) == 0)
            waitpid(child, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // odserver serving the run's directory, PEER towards loopback; its port, 0 when it failed.
    int StartServer() {
        const fs::path config = dir / "odax.cfg";
        // The temporary stream closes at the end of this statement, so the settings are on disk
        // before the server starts.
        std::ofstream(config) << "enableNativeAuth = 1\n"
                              << "createAllIndexes = 0\n"
                              << "defaultDatabasePath = " << run.string() << "\n";
        fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
        server = std::make_unique<OdServerProcess>();
        return server->Start({"-c", config.string(), "-s", "0"});
    }
    // Has to run before GetBase, which needs the port. The port goes under the full server name,
    // the authentication package under the bare address.
    static void UseServer(OdRoot* root, int port) {
        OdConfigStore* config = root->GetConfig();
        const OdString server[3] = {OdString("servers"), OdString(kServer), OdString()};
        config->Set(OdString("service"), OdString(std::to_string(port).c_str()), server);
        const OdString loopback[3] = {OdString("servers"), OdString("127.0.0.1"), OdString()};
        config->Set(OdString("authPackage"), OdString("PEER"), loopback);
    }

    fs::path dir;
    fs::path run;
    // Null until StartServer; held by the fixture so that the process outlives that call and the
    // test can stop it.
    std::unique_ptr<OdServerProcess> server;
};

TEST_F(ServedRunTest, ACalculatedRunReadsThroughTheServerAsLocally) {
    ASSERT_EQ(WriteDemoRun(run.string()), 0);
    ASSERT_EQ(Calculate(), 0) << ReadWholeFile(dir / "calc.txt");

    // The local reading is finished and its kernel gone before the server opens the same
    // directory.
    std::map<std::string, std::string> local;
    {
        FRunKernel kernel(run);
        ASSERT_TRUE(kernel.Started());
        OdBase* base = nullptr;
        ASSERT_GT(kernel.OpenRun(base), 0);
        local = Receivers(base);
        kernel.Root()->UngetBase(base);
    }
    ASSERT_EQ(local.size(), 5u);
    for (const auto& [name, text] : local) {
        // Without this, both readings could agree merely because neither found results.
        EXPECT_EQ(text.find("no results"), std::string::npos) << text;
    }

    const int port = StartServer();
    ASSERT_GT(port, 0);
    FRunKernel kernel(run);
    ASSERT_TRUE(kernel.Started());
    UseServer(kernel.Root(), port);
    OdBase* first = nullptr;
    ASSERT_GT(kernel.Root()->GetBase(OdString(kServer), OdString(kRunDatabaseName), 1, first, 0,
                                     nullptr),
              0);
    // The kernel sits on the run's own directory, so equal receivers alone would not show that the
    // server was used.
    EXPECT_EQ(first->GetCommMode(), OdCM_CLIENT) << "the run is read through the server";
    EXPECT_EQ(Receivers(first), local);

    // The first client watches R3; a second client of the server raises it and commits.
    FReceiver* watched = ReceiverNamed(first, "R3");
    ASSERT_NE(watched, nullptr);
    NoteRecorder recorder;
    // This one spec registers, watches, unwatches and unregisters, so it must stay alive until the
    // last of these.
    OdWatchSpec spec = recorder.StoreWatch();
    ASSERT_EQ(first->GetMgr()->RegisterCallback(&spec), 0);
    ASSERT_EQ(watched->Watch(&spec), 0);
    {
        OdBase second;
        ASSERT_EQ(second.Connect(OdString(kServer)), 0);
        // The second base borrows the first one's dictionary, so first must stay open throughout
        // this block.
        ASSERT_EQ(second.Open(OdString(kRunDatabaseName), 0, first->GetDictionary(), 0), 0);
        ASSERT_EQ(second.BeginTransaction(), 1);
        FReceiver* receiver = ReceiverNamed(&second, "R3");
        ASSERT_NE(receiver, nullptr);
        receiver->theHeight.Value() = 12.5f;
        EXPECT_EQ(receiver->Store(), 0);
        receiver->Forget();
        EXPECT_EQ(second.CommitTransaction(), 0);
        EXPECT_EQ(second.Close(), 0);
        EXPECT_EQ(second.DisConnect(), 0);
    }
    // Exactly one note of kind 1 is accepted; a repeated or additional note fails as well.
    EXPECT_EQ(recorder.Kinds(), std::vector<int>{1}) << "the second client's store reached the watch";
    // Undone in reverse: the watch goes first, then the object, then the callback it reported to.
    EXPECT_EQ(watched->UnsetWatch(&spec), 0);
    watched->Forget();
    EXPECT_EQ(first->GetMgr()->UnregisterCallback(&spec), 0);
    // The first client's next Get reads it.
    std::map<std::string, std::string> changed = local;
    const std::string before = changed["R3"];
    // The 8 is the length of " height ". In "R3 height 4.92 invalid 0" the marks are at 2 and 14,
    // so 14 - 2 - 8 = 4 characters from position 10 are replaced. 12.5 is exact in a float and
    // prints as just that.
    changed["R3"].replace(before.find(" height ") + 8, before.find(" invalid") - before.find(" height ") - 8,
                          "12.5");
    // Comparing the whole map also shows that R3's stored levels and the other four receivers were
    // left as they were.
    EXPECT_EQ(Receivers(first), changed);
    // The client gives its base back while the server still runs, and the server is stopped after
    // that.
    kernel.Root()->UngetBase(first);
    EXPECT_EQ(server->Stop(), 0);
}

}  // namespace
