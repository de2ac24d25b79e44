// The first application run as separate processes (tests/app/apptool.cpp): one process defines
// the classes in a stored dictionary, the next stores linked objects in a database of it, and two
// more read them back at the same time, with the compiled classes and generically by member
// name; after a schema change both read them again. Each run is a process of its own; the test
// checks exit codes and what each run printed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testutil.h"

extern char** environ;

namespace {

// How long one run may take before the test gives up on it and kills it.
constexpr int kRunBoundMs = 60000;

struct RunResult {
    int exitCode = -1;  // -1 when the run did not end by itself
    std::string out;
    std::string err;
};

// What the reading runs find: the values the store run wrote.
const char* const kFindings =
    "route 42 links 1\n"
    "lengths 3 1 4 1 5\n"
    "chain 30:3.25 20:2.25 10:1.25 0:0.25\n"
    "anchor 0:0.25\n"
    "panels 0:0.25 10:1.25 20:2.25 30:3.25\n"
    "extent 4 0:0.25 10:1.25 20:2.25 30:3.25\n"
    "unget 0\n";

class AppToolTest : public TempDirTest {
protected:
    // A run of the tool on the test's work directory, started and not yet awaited.
    struct Started {
        std::string run;
        pid_t pid = -1;
    };

    // Starts the tool with the run name; standard output and error go to files of the directory.
    Started Start(const std::string& run) {
        Started started{run};
        const std::string outPath = Path(run + ".out");
        const std::string errPath = Path(run + ".err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string tool = ODCORE_APPTOOL;
        const std::string work = dir.string();
        std::vector<char*> argv = {const_cast<char*>(tool.c_str()), const_cast<char*>(run.c_str()),
                                   const_cast<char*>(work.c_str()), nullptr};
        const int spawned =
            posix_spawn(&started.pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << tool;
        if (spawned != 0) started.pid = -1;
        return started;
    }

    // Waits for the end of a started run (bounded: a run that does not end is killed) and
    // collects its exit code and output.
    RunResult Wait(const Started& started) {
        RunResult result;
        if (started.pid < 0) return result;
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, started.pid, 0));
        bool ended = true;
        if (pidfd >= 0) {
            pollfd wait{pidfd, POLLIN, 0};
            ended = poll(&wait, 1, kRunBoundMs) == 1;
            close(pidfd);
        }
        if (!ended) kill(started.pid, SIGKILL);
        int status = 0;
        EXPECT_EQ(waitpid(started.pid, &status, 0), started.pid);
        EXPECT_TRUE(ended) << started.run << " did not end within the bound";
        if (ended && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        result.out = Read(Path(started.run + ".out"));
        result.err = Read(Path(started.run + ".err"));
        return result;
    }

    RunResult Run(const std::string& run) { return Wait(Start(run)); }

    static void ExpectSucceeded(const RunResult& result, const std::string& run) {
        EXPECT_EQ(result.exitCode, 0) << run << ": " << result.err;
        EXPECT_EQ(result.err, "") << run;
    }

    // Runs one step that must succeed; its output.
    std::string Succeed(const std::string& run) {
        const RunResult result = Run(run);
        ExpectSucceeded(result, run);
        return result.out;
    }

    // Both readers at once, each a process of its own on the database, find what the store
    // run wrote.
    void ExpectBothReadersFindTheStoredValues() {
        const Started read = Start("read");
        const Started generic = Start("generic");
        const RunResult compiledFindings = Wait(read);
        const RunResult genericFindings = Wait(generic);
        ExpectSucceeded(compiledFindings, "read");
        ExpectSucceeded(genericFindings, "generic");
        EXPECT_EQ(compiledFindings.out, kFindings);
        EXPECT_EQ(genericFindings.out, kFindings);
    }

    // The line of the output that starts with the key (without the key and its blank).
    static std::string Line(const std::string& text, const std::string& key) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
        return "<no " + key + " line>";
    }
};

TEST_F(AppToolTest, ClassesDefinedStoredAndReadBackInSeparateProcesses) {
    // Out of order, a run names what is missing.
    RunResult early = Run("store");
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_EQ(early.err, "apptool store: no build time (run schema first): -1\n");

    const std::string schema = Succeed("schema");
    // Classes added without ids get the application ids from 100 on, at version 0.
    EXPECT_EQ(schema.substr(0, schema.find("created")),
              "class Panel 100.0\n"
              "class PanelOnDemand 101.0\n"
              "class PanelIndirectCSet 102.0\n"
              "class LongCSet 103.0\n"
              "class Route 104.0\n");
    const std::string created = Line(schema, "created");
    ASSERT_EQ(created.size(), 19u) << schema;

    early = Run("read");
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_EQ(early.err, "apptool read: no stored reference (run store first): -1\n");

    const std::string store = Succeed("store");
    // The database records the dictionary's name, an empty server and its creation time.
    EXPECT_EQ(Line(store, "recorded"), "app/schema '' " + created);
    EXPECT_EQ(Line(store, "stored"), "route 104 panels 4");

    ExpectBothReadersFindTheStoredValues();

    // The schema changes (Panel gains a member before width: a new version of its class, a
    // layout change only) and the database is converted. The compiled classes still read their
    // objects as version 0, the generic run reads them converted to version 1.
    const std::string evolve = Succeed("evolve");
    EXPECT_EQ(Line(evolve, "evolved"), "Panel 100.1 2020 0x2");
    EXPECT_EQ(Line(evolve, "converted"), "0");
    ExpectBothReadersFindTheStoredValues();
}

// Refused runs on a stored application end with a clear message and a non-zero code, and lose
// nothing: afterwards the objects read back as stored.
TEST_F(AppToolTest, RefusedRunsLeaveTheStoredObjectsReadable) {
    Succeed("schema");
    Succeed("store");
    const std::string buildTime = Read(Path("app.build"));
    const std::string routeRef = Read(Path("route.ref"));
    struct Case {
        const char* name;
        // A file of the work directory replaced before the run (none when null).
        const char* file;
        const char* content;
        const char* run;
        const char* message;  // what standard error starts with
    };
    const Case cases[] = {
        {"the dictionary made again", nullptr, nullptr, "schema", "apptool schema: Create: -"},
        {"the database made again", nullptr, nullptr, "store", "apptool store: CreateDatabase: -"},
        {"factories of another build (store)", "app.build", "2001-02-03 04:05:06\n", "store",
         "apptool store: GetDictionary: -2073"},
        {"factories of another build (read)", "app.build", "2001-02-03 04:05:06\n", "read",
         "apptool read: GetBase: -2073"},
        {"a reference to no object", "route.ref", "0 0 999 0 104 0\n", "read",
         "apptool read: Get through the lazy reference: -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file) Write(c.file, c.content);
        const RunResult result = Run(c.run);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
        Write("app.build", buildTime);
        Write("route.ref", routeRef);
    }
    EXPECT_EQ(Succeed("read"), kFindings);
}

}  // namespace
