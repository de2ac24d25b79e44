// rkv --calc end to end: a test writes the demonstration run, the program calculates it in a
// process of its own, and the test reopens the run and reads the stored results. Also the command
// line's arguments.
#include "commandline.h"
#include "demorun.h"
#include "runkernel.h"

#include <nobject/dictclasses.h>
#include <nobject/runobjects.h>
#include <appsvc/format.h>
#include <odcore/odbase.h>
#include <odcore/odlockspec.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CalcCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "rkvcalc-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        run = dir / "demo";
        std::filesystem::create_directories(run);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Runs the program with arguments; its output goes to files of the test.
    Outcome Rkv(const std::vector<std::string>& arguments) {
        const std::filesystem::path out = dir / "out.txt", err = dir / "err.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> words{RKV_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        Outcome outcome;
        if (posix_spawn(&child, RKV_PROGRAM, &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            if (waitpid(child, &status, 0) == child && WIFEXITED(status))
                outcome.exitCode = WEXITSTATUS(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        outcome.out = ReadFile(out);
        outcome.err = ReadFile(err);
        return outcome;
    }

    struct Stored {
        std::string name;
        bool results = false;
        int32_t invalid = -1;
        float noBarrier = 0.0f;
        float barrier = 0.0f;
        uint32_t perturbResults = 0;
        uint32_t firstElements = 0;  // elements of the first perturbation result
    };
    // Reopens the run and reads every receiver's results.
    std::vector<Stored> ReadResults() {
        std::vector<Stored> stored;
        FRunKernel kernel(run);
        EXPECT_TRUE(kernel.Started());
        OdBase* base = nullptr;
        const int opened = kernel.OpenRun(base);
        EXPECT_GT(opened, 0);
        if (opened > 0) {
            FReceiverAllSet receivers(base);
            OdLockSpec lock(OdLOCK_NONE, OdFLAT);
            OdWatchSpec watch(0, OdFLAT);
            for (int r = receivers.Seek(0, OdSTART); r == 0; r = receivers.Seek(1, OdCURRENT)) {
                FReceiver* receiver = nullptr;
                if (receivers.Get(receiver, 0, OdCURRENT, &lock, &watch) != 0) break;
                Stored entry;
                std::ostringstream name;
                FormatOdString(name, receiver->theName);
                entry.name = name.str();
                OdObject* object = nullptr;
                if (receiver->theResults.IsValid() && receiver->theResults.Get(object) == 0) {
                    auto* results = dynamic_cast<FReceiverResults*>(object);
                    entry.results = results != nullptr;
                    if (results) {
                        entry.invalid = results->theInvalid;
                        entry.noBarrier = results->theNoBarrierEnergy;
                        entry.barrier = results->theBarrierEnergy;
                        entry.perturbResults = results->thePerturbResults.GetNum();
                        FPerturbVectorResult* first = nullptr;
                        if (entry.perturbResults > 0 &&
                            results->thePerturbResults.Get(first, 0, OdSTART) == 0 && first) {
                            entry.firstElements = first->theEnergies.GetNum();
                            results->thePerturbResults.Unget(first);
                        }
                    }
                    object->Forget();
                }
                stored.push_back(entry);
                receivers.Unget(receiver, &lock, &watch);
            }
            kernel.Root()->UngetBase(base);
        }
        return stored;
    }

    std::filesystem::path dir;
    std::filesystem::path run;
};

TEST_F(CalcCommandTest, CalculatesEveryReceiverAndSkipsThemTheNextTime) {
    ASSERT_EQ(WriteDemoRun(run.string()), 0);

    const Outcome first = Rkv({"--calc", run.string(), "--thirdoct", "--quiet"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("Calculation Started at "), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("Elapsed time = "), std::string::npos);
    EXPECT_NE(first.out.find("Run demo complete.\n"), std::string::npos);
    EXPECT_EQ(first.err.find("Calculating "), std::string::npos) << "quiet shows no progress";

    const std::vector<Stored> stored = ReadResults();
    ASSERT_EQ(stored.size(), 5u);
    for (const Stored& entry : stored) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(entry.results);
        EXPECT_EQ(entry.invalid, 0);
        EXPECT_GT(entry.noBarrier, 0.0f);
        if (entry.name == "R5") {
            // On the road's side: the wall does not shield it.
            EXPECT_EQ(entry.noBarrier, entry.barrier);
            EXPECT_EQ(entry.perturbResults, 0u);
        } else {
            // Behind the wall: a positive insertion loss, and one result over the wall's 2 + 3 + 2
            // heights.
            EXPECT_GT(entry.noBarrier, entry.barrier);
            EXPECT_EQ(entry.perturbResults, 1u);
            EXPECT_EQ(entry.firstElements, 7u);
        }
    }
    std::istringstream csv(ReadFile(run / "thirdoct.csv"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(csv, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1].rfind("\"R1\", , ", 0), 0u);

    const Outcome second = Rkv({"--calc", run.string()});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("Receivers with existing results will be skipped."), std::string::npos)
        << second.out;
    // Every receiver has results: nothing is calculated.
    EXPECT_EQ(second.err.find("Calculating "), std::string::npos) << second.err;
    EXPECT_NE(second.out.find("Run demo complete.\n"), std::string::npos);
    EXPECT_EQ(ReadResults().size(), 5u);
}

TEST_F(CalcCommandTest, RunThatCannotBeOpenedFailsWithOneLine) {
    const Outcome missing = Rkv({"--calc", (dir / "none").string()});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
    // A directory without a run.
    const Outcome empty = Rkv({"--calc", run.string()});
    EXPECT_EQ(empty.exitCode, 3);
    EXPECT_EQ(std::count(empty.err.begin(), empty.err.end(), '\n'), 1) << empty.err;
}

TEST(CalcCommandLine, Arguments) {
    struct Case {
        std::vector<const char*> argv;
        bool ok;
        bool active, recalculate, thirdOctave, quiet;
    };
    const Case cases[] = {
        {{"--calc", "r"}, true, false, false, false, false},
        {{"--calc", "r", "--active", "--recalculate", "--thirdoct", "--quiet"}, true, true, true, true, true},
        {{"--active", "--calc", "r"}, true, true, false, false, false},
        {{"--calc"}, false, false, false, false, false},
        {{"--active"}, false, false, false, false, false},
        {{"--calc", "r", "--fast"}, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        FCalcCommand command;
        std::string error;
        EXPECT_EQ(ParseCalcCommand(static_cast<int>(c.argv.size()), c.argv.data(), command, error), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(command.run, "r");
        EXPECT_EQ(command.active, c.active);
        EXPECT_EQ(command.recalculate, c.recalculate);
        EXPECT_EQ(command.thirdOctave, c.thirdOctave);
        EXPECT_EQ(command.quiet, c.quiet);
    }
}

}  // namespace
