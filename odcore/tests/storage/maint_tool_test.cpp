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

#include "kerneltest.h"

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

class MaintToolTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        UseDatabaseDirectory();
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
