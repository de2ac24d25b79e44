// The batch calculation through Calculate > Multiple Runs on copies of the demonstration run: the
// Calculation Manager driven as a user would (directory chooser, buttons, the Continue question),
// the calculation's progress dialogs through a gauge that cancels where the test says, the log
// file "batchCalc.out" read back, and the stored results against those of rkv --calc.
#include "demorun.h"
#include "runkernel.h"

#include <ui/batchcalc.h>
#include <ui/commands.h>
#include <ui/newprapp.h>

#include <appsvc/gauge.h>
#include <appsvc/settings.h>
#include <nobject/dictclasses.h>
#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <uiframe/testing.h>

#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace uiframe;
using namespace rkvcmd;
namespace uit = uiframe::testing;
namespace fs = std::filesystem;

namespace {

// The calculation's progress dialogs press Cancel at their first pump once `cancelFrom` dialogs
// have been made before them (-1: never); every dialog made is counted.
class CancellingGaugeUi : public FGaugeUi {
public:
    static constexpr const char* kCalculation = "Calculate Sound Levels";
    int made = 0;
    int cancelFrom = -1;

    std::unique_ptr<FGaugePresenter> MakePresenter(FWindow*, const std::string& caption) override {
        const bool cancels = cancelFrom >= 0 && made >= cancelFrom && caption == kCalculation;
        ++made;
        return std::make_unique<Presenter>(cancels);
    }

private:
    class Presenter : public FGaugePresenter {
    public:
        explicit Presenter(bool cancels) : cancels(cancels) {}
        void Pump(FGaugeDialog& dialog) override {
            if (cancels && dialog.GetEndCode() == kGaugeRunning) dialog.CmCancel();
        }

    private:
        bool cancels;
    };
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int Spawn(const std::string& program, const std::vector<std::string>& arguments,
          const fs::path& out) {
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Each receiver's name and stored unshielded energy ("" results: none), read by the kernel alone.
std::vector<std::pair<std::string, float>> StoredResults(const fs::path& run) {
    std::vector<std::pair<std::string, float>> stored;
    FRunKernel kernel(run);
    OdBase* base = nullptr;
    if (!kernel.Started() || kernel.OpenRun(base) <= 0) return stored;
    {
        FReceiverAllSet receivers(base);
        for (int r = receivers.Seek(0, OdSTART); r == 0; r = receivers.Seek(1, OdCURRENT)) {
            FReceiver* receiver = nullptr;
            if (receivers.Get(receiver, 0, OdCURRENT) != 0 || receiver == nullptr) break;
            float energy = -1.0f;
            OdObject* object = nullptr;
            if (receiver->theResults.IsValid() && receiver->theResults.Get(object) == 0) {
                if (auto* results = dynamic_cast<FReceiverResults*>(object))
                    energy = results->theNoBarrierEnergy;
                object->Forget();
            }
            stored.emplace_back(receiver->theName.StrGet(), energy);
            receivers.Unget(receiver);
        }
    }
    kernel.Root()->UngetBase(base);
    return stored;
}

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("batch-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        std::ofstream(dir / "rkv2.ini") << "[RKV]\nMasterDictionary=dict/run\nDiskSpaceCheck=no\n";
        SetIniFileName((dir / "rkv2.ini").c_str());
        FCommandTable::Program().Clear();
    }
    // The program's window (its engine running): after the runs are written, since the demo run
    // is written by a kernel of its own.
    void StartProgram() {
        app = std::make_unique<newproApp>();
        app->InitApplication();
        app->InitInstance();
        uit::Pump();
        gaugeScope = std::make_unique<FScopedGaugeUi>(gauge);
    }
    void TearDown() override {
        gaugeScope.reset();
        app.reset();
        FCommandTable::Program().Clear();
        SetIniFileName("rkv2.ini");
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    fs::path DemoRun(const std::string& name) {
        const fs::path run = dir / name;
        fs::create_directories(run);
        EXPECT_EQ(WriteDemoRun(run.string()), 0);
        return run;
    }
    fs::path LogFile() const { return dir / "data" / "rkv" / kBatchLogFileName; }

    // Multiple Runs with the runs added through Add Runs; then inside runs with the dialog.
    // → the dialog's end (true: it closed).
    void Batch(const std::vector<fs::path>& runs,
               const std::function<void(FCalcSelectRunsDialog&)>& inside) {
        bool reached = false;
        script.OnNextModal([&](TWindow* modal) {
            auto* dialog = dynamic_cast<FCalcSelectRunsDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            reached = true;
            for (const fs::path& run : runs) {
                script.AnswerDirectories({run.string()});
                uit::ClickId(*dialog, kBatchAddRunsId);
            }
            inside(*dialog);
        });
        ASSERT_TRUE(uit::ChooseMenu(*app->Frame(), CM_MULTIPLERUNS));
        uit::Pump();
        EXPECT_TRUE(reached);
    }

    uit::Script script;
    fs::path dir;
    std::unique_ptr<newproApp> app;
    CancellingGaugeUi gauge;
    std::unique_ptr<FScopedGaugeUi> gaugeScope;
};

TEST_F(BatchTest, SecondRunCancelledThenContinuedWithNoAndYes) {
    const fs::path p1 = DemoRun("P1");
    const fs::path p2 = DemoRun("P2");
    fs::copy(p1, dir / "C1", fs::copy_options::recursive);
    fs::copy(p2, dir / "C2", fs::copy_options::recursive);
    // How many progress dialogs one run's calculation makes: a batch of a third copy alone.
    const fs::path probe = DemoRun("probe");
    StartProgram();
    Batch({probe}, [](FCalcSelectRunsDialog& dialog) { uit::ClickId(dialog, kBatchStartId); });
    const int perRun = gauge.made;
    ASSERT_GT(perRun, 0);
    gauge.made = 0;

    gauge.cancelFrom = perRun;  // the calculation of the second run cancels
    Batch({p1, p2}, [&](FCalcSelectRunsDialog& dialog) {
        uit::ClickId(dialog, kBatchStartId);
        EXPECT_EQ(dialog.StartText(), "Continue");
        EXPECT_EQ(dialog.GetRunStatus(0), kRunComplete);
        EXPECT_EQ(dialog.GetRunStatus(1), kRunCancelled);
        const std::vector<std::string> lines = Lines(ReadFile(LogFile()));
        ASSERT_GE(lines.size(), 6u) << ReadFile(LogFile());
        EXPECT_EQ(lines[0], "Starting run " + p1.string());
        // The calculation's own lines, then the run's end.
        const auto end = std::find(lines.begin(), lines.end(), "Run " + p1.string() + " complete.");
        ASSERT_NE(end, lines.end()) << ReadFile(LogFile());
        ASSERT_LT(end - lines.begin() + 2, static_cast<long>(lines.size()));
        EXPECT_EQ(*(end + 1), "");
        EXPECT_EQ(*(end + 2), "Starting run " + p2.string());
        EXPECT_EQ(lines[lines.size() - 2], "Run " + p2.string() + " cancelled.");
        EXPECT_EQ(lines.back(), "");

        // Continue, Cancel: nothing happens.
        gauge.cancelFrom = -1;
        script.AnswerMessageBoxes({IDCANCEL, IDNO});
        uit::ClickId(dialog, kBatchStartId);
        EXPECT_EQ(dialog.StartText(), "Continue");
        EXPECT_EQ(dialog.GetRunStatus(1), kRunCancelled);
        // Continue, No: the cancelled run is skipped and the batch ends.
        uit::ClickId(dialog, kBatchStartId);
    });
    ASSERT_GE(script.MessageBoxes().size(), 2u);
    EXPECT_EQ(script.MessageBoxes()[0].caption, "Continue Calculations");
    EXPECT_EQ(script.MessageBoxes()[0].text,
              "Continue calculations?\n   YES = Resume calculations,\n   NO = Skip to next run,\n"
              "   CANCEL = Cancel continue\n");
    EXPECT_EQ(script.MessageBoxes()[0].type, MB_YESNOCANCEL | MB_ICONQUESTION);
    std::string log = ReadFile(LogFile());
    EXPECT_NE(log.find("\n\nRestarting cancelled batch\nSkipping Cancelled run " + p2.string() +
                       "\n\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Starting run " + p1.string()), 0u) << "the whole batch's log";

    // The log window stays as "Calculation Output View"; Multiple Runs closes it, and Yes
    // calculates a cancelled run again.
    gauge.made = 0;
    gauge.cancelFrom = 0;
    Batch({p2}, [&](FCalcSelectRunsDialog& dialog) {
        uit::ClickId(dialog, kBatchStartId);
        EXPECT_EQ(dialog.GetRunStatus(0), kRunCancelled);
        gauge.cancelFrom = -1;
        script.AnswerMessageBoxes({IDYES});
        uit::ClickId(dialog, kBatchStartId);
    });
    log = ReadFile(LogFile());
    EXPECT_NE(log.find("Restarting Cancelled run " + p2.string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Run " + p2.string() + " complete.\n\n"), std::string::npos) << log;

    app.reset();
    // The same runs calculated headless (active receivers, as the batch's default).
    for (const char* copy : {"C1", "C2"}) {
        const fs::path out = dir / (std::string(copy) + ".txt");
        ASSERT_EQ(Spawn(RKV_PROGRAM, {"--calc", (dir / copy).string(), "--active", "--quiet"}, out),
                  0)
            << ReadFile(out);
    }
    for (const auto& [batch, headless] : {std::pair{p1, dir / "C1"}, std::pair{p2, dir / "C2"}}) {
        SCOPED_TRACE(batch.string());
        const auto stored = StoredResults(batch);
        ASSERT_EQ(stored.size(), 5u);
        EXPECT_EQ(stored, StoredResults(headless));
        for (const auto& [name, energy] : stored) EXPECT_GT(energy, 0.0f) << name;
    }
}

TEST_F(BatchTest, EmptyListWritesAnEmptyLogAndCloses) {
    fs::create_directories(LogFile().parent_path());
    std::ofstream(LogFile()) << "an older batch\n";
    StartProgram();
    Batch({}, [](FCalcSelectRunsDialog& dialog) { uit::ClickId(dialog, kBatchStartId); });
    EXPECT_TRUE(fs::exists(LogFile()));
    EXPECT_EQ(ReadFile(LogFile()), "");
    // The log window is left open under its name; Multiple Runs closes it before the next batch.
    TDocument* current = app->GetDocManager()->GetCurrentDoc();
    ASSERT_NE(current, nullptr);
    ASSERT_NE(current->GetViewList(), nullptr);
    EXPECT_STREQ(current->GetViewList()->GetViewName(), kCalculationOutputViewName);
    Batch({}, [](FCalcSelectRunsDialog& dialog) { uit::ClickId(dialog, IDCANCEL); });
    EXPECT_TRUE(script.MessageBoxes().empty());
}

TEST_F(BatchTest, ARunThatCannotOpenFailsAndTheNextRunsAndASecondBatchSkipsResults) {
    const fs::path p1 = DemoRun("P1");
    fs::create_directories(dir / "norun");
    StartProgram();
    Batch({dir / "norun", p1}, [](FCalcSelectRunsDialog& dialog) {
        uit::ClickId(dialog, kBatchStartId);
        EXPECT_EQ(dialog.GetRunStatus(0), kRunFailed);
        EXPECT_EQ(dialog.GetRunStatus(1), kRunComplete);
    });
    const std::vector<std::string> lines = Lines(ReadFile(LogFile()));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Starting run " + (dir / "norun").string());
    EXPECT_EQ(lines[1], "Run " + (dir / "norun").string() + " failed to complete.");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Starting run " + p1.string());

    // The run has results now: the second batch skips its receivers and says so.
    Batch({p1}, [](FCalcSelectRunsDialog& dialog) { uit::ClickId(dialog, kBatchStartId); });
    const std::string log = ReadFile(LogFile());
    EXPECT_NE(log.find("One or more receivers have results.  Receivers with existing results will "
                       "be skipped.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(script.UnexpectedRequests(), 0);
}

TEST_F(BatchTest, ListButtonsAndReceiverModes) {
    const fs::path a = dir / "A";
    const fs::path b = dir / "B";
    fs::create_directories(a);
    fs::create_directories(b);
    StartProgram();
    Batch({a, b}, [&](FCalcSelectRunsDialog& dialog) {
        ASSERT_EQ(dialog.RunList().GetItemCount(), 2);
        EXPECT_EQ(dialog.RunList().GetItemText(1, 0), b.string());
        EXPECT_EQ(dialog.ReceiverMode(), 2) << "Active at set-up";
        EXPECT_EQ(dialog.StartText(), "Start");
        // A cancelled directory choice adds nothing.
        script.AnswerDirectories({""});
        uit::ClickId(dialog, kBatchAddRunsId);
        EXPECT_EQ(dialog.RunList().GetItemCount(), 2);
        // All receivers keeps the batch; Active resets it.
        dialog.SetRunStatus(0, kRunCancelled);
        dialog.ShowContinue();
        uit::ClickId(dialog, kBatchAllId);
        EXPECT_EQ(dialog.ReceiverMode(), 0);
        EXPECT_EQ(dialog.GetRunStatus(0), kRunCancelled);
        EXPECT_EQ(dialog.StartText(), "Continue");
        uit::ClickId(dialog, kBatchActiveId);
        EXPECT_EQ(dialog.ReceiverMode(), 2);
        EXPECT_EQ(dialog.GetRunStatus(0), kRunWaiting);
        EXPECT_EQ(dialog.StartText(), "Start");
        // Remove Run takes the selected line only; Remove All the rest.
        uit::ClickId(dialog, kBatchRemoveRunId);
        EXPECT_EQ(dialog.RunList().GetItemCount(), 2) << "nothing selected";
        dialog.RunList().SetSelIndex(0);
        uit::ClickId(dialog, kBatchRemoveRunId);
        ASSERT_EQ(dialog.RunList().GetItemCount(), 1);
        EXPECT_EQ(dialog.RunList().GetItemText(0, 0), b.string());
        if (const char* shots = std::getenv("RKV_UI_SHOTS")) {
            dialog.SetRunStatus(0, kRunCompletedWithErrors);
            dialog.GetWidget()->grab().save(
                QString::fromStdString((fs::path(shots) / "calculation-manager.png").string()));
        }
        uit::ClickId(dialog, kBatchRemoveAllId);
        EXPECT_EQ(dialog.RunList().GetItemCount(), 0);
        uit::ClickId(dialog, IDCANCEL);
    });
    EXPECT_FALSE(fs::exists(LogFile())) << "no Start, no log";
}

}  // namespace
