// The maintenance program run as a process on a small database of the test's directory: what it
// says for a missing or damaged database, a check's report, progress lines of a reorganisation.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <odcore/odbase.h>
#include <odcore/odobject.h>

#include "../schema/storeddicttest.h"
#include "filesnapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRunBoundMs = 60000;

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

}  // namespace

class MaintToolTest : public StoredDictTest {
protected:
    void SetUp() override {
        StoredDictTest::SetUp();
        config = Write("tool.cfg", "createAllIndexes = 0\ndefaultDatabasePath = " +
                                        Path("dbs") + "\n");
    }

    // Runs odmaint with the test's configuration; bounded, killed when it does not end.
    ToolRun Run(const std::vector<std::string>& args) {
        const std::string tool = ODCORE_ODMAINT;
        std::vector<std::string> all = {tool, "-c", config};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string outPath = Path("tool.out"), errPath = Path("tool.err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ToolRun result;
        EXPECT_EQ(spawned, 0);
        if (spawned != 0) return result;
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        bool ended = true;
        if (pidfd >= 0) {
            pollfd wait{pidfd, POLLIN, 0};
            ended = poll(&wait, 1, kRunBoundMs) == 1;
            close(pidfd);
        }
        if (!ended) kill(pid, SIGKILL);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(ended);
        if (ended && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        result.out = Read(outPath);
        result.err = Read(errPath);
        return result;
    }

    // A database made the way the system makes one: by a stored dictionary, which the
    // database names and the tool opens by that name. count walls are stored in it.
    void MakeWalls(int count) {
        OdClassDict* dict = DictWithWallAndGate();
        ASSERT_EQ(dict->CreateDatabase(OdString("walls"), OdCREATE_LOCAL, nullptr), 0);
        OdBase base;
        ASSERT_EQ(base.Connect(OdString("")), 0);
        ASSERT_EQ(base.Open(OdString("walls"), 0, dict, 0), 0);
        for (int i = 0; i < count; ++i) {
            OdObject* wall = OdObject::Make(&base, OdString("Wall"));
            ASSERT_NE(wall, nullptr);
            ASSERT_EQ(wall->Store(), 0);
            wall->Forget();
        }
        ASSERT_EQ(base.Close(), 0);
        ASSERT_EQ(dict->Close(), 0);
    }
    std::string DataFile() { return Path("dbs") + "/walls/objects.dat"; }
    // The percentages of plain progress lines ("N%"); false for any other line.
    static bool Percentages(const std::string& text, std::vector<int>& values) {
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            if (end == std::string::npos) return false;
            const std::string line = text.substr(start, end - start);
            if (line.size() < 2 || line.back() != '%') return false;
            values.push_back(std::stoi(line.substr(0, line.size() - 1)));
            start = end + 1;
        }
        return true;
    }

    std::string config;
};

TEST_F(MaintToolTest, MissingDatabaseGivesOneLineWithCodeAndText) {
    const ToolRun run = Run({"check", "absent"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.err, "odmaint check: database absent: -2031 the database was not found\n");
}

TEST_F(MaintToolTest, UsageErrorsAndNoPasswordOption) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check"}, {"frobnicate", "runs"}, {"check", "runs", "xyz"}}) {
        const ToolRun run = Run(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("usage: odmaint"), std::string::npos);
        EXPECT_EQ(run.err.find("password"), std::string::npos);
    }
}



TEST_F(MaintToolTest, ChecksAndReorganisesADatabaseOfAStoredDictionary) {
    constexpr int kWalls = 400;
    MakeWalls(kWalls);
    const struct {
        const char* command;
        std::vector<std::string> lines;
    } cases[] = {
        {"check", {"type legend :", "Number of total Objects : " + std::to_string(kWalls),
                   "total number of conflicts         : 0"}},
        {"reorg", {"starting phase : 1 of 2", "starting phase : 2 of 2",
                   "Number of refreshed Objects : " + std::to_string(kWalls)}},
        {"reindex", {"starting phase : 1 of 1", "Number of refreshed Objects : " + std::to_string(kWalls)}},
        {"check", {"Number of total Objects : " + std::to_string(kWalls)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun run = Run({c.command, "walls"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        for (const std::string& line : c.lines)
            EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << run.out;
        EXPECT_NE(run.out.find(std::string("odmaint ") + c.command + ": database walls: done (0)"),
                  std::string::npos);
        // Not on a terminal: one plain percentage a line, never beyond 100, ending at 100.
        std::vector<int> percent;
        ASSERT_TRUE(Percentages(run.err, percent)) << run.err;
        ASSERT_FALSE(percent.empty());
        EXPECT_EQ(percent.back(), 100);
        for (int value : percent) {
            EXPECT_GE(value, 0);
            EXPECT_LE(value, 100);
        }
    }
}

TEST_F(MaintToolTest, ADamagedRootRecordIsNamedWithTheCheckToRun) {
    MakeWalls(3);
    ASSERT_TRUE(FlipRootRecordChecksum(DataFile()));
    const struct {
        const char* command;
        const char* advice;
    } cases[] = {
        {"fileinfo", "run \"odmaint check walls\" to examine it"},
        {"defragment", "run \"odmaint check walls\" to examine it"},
        {"check", "run \"odmaint reorg walls\" to rebuild it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const ToolRun damaged = Run({c.command, "walls"});
        EXPECT_EQ(damaged.exitCode, 1);
        EXPECT_EQ(damaged.err, std::string("odmaint ") + c.command +
                                   ": database walls: -2602 database header has an invalid "
                                   "check sum; " + c.advice + "\n");
    }
    // The advice holds: a reorganisation rewrites the header and the check reads it again.
    EXPECT_EQ(Run({"reorg", "walls"}).exitCode, 0);
    const ToolRun checked = Run({"check", "walls"});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_NE(checked.out.find("Number of total Objects : 3\n"), std::string::npos);
}
