// rkv --calc: the headless sound calculation of one run.
//
// A run's directory holds its database "run" and the run dictionary "dict/run" (under dict/);
// the kernel is started with that directory as its database path.
#include "commandline.h"

#include "runkernel.h"

#include <calcsnd/calculatesound.h>
#include <calcsnd/calcstream.h>

#include <appsvc/batchjob.h>
#include <appsvc/gauge.h>
#include <appsvc/listview.h>
#include <appsvc/rundocument.h>
#include <nobject/runobjects.h>
#include <odcore/odbase.h>
#include <odcore/odinit.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <thread>

namespace {

std::atomic<bool> interrupted{false};

// Ctrl-C answers Cancel at the calculation's next progress step: a thread waits for SIGINT,
// which every other thread keeps blocked.
void StartInterruptThread() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) == 0 && signal == SIGINT) interrupted.store(true);
        }
    }).detach();
}

// Progress on standard error: line 1 of the dialog whenever it changes (it carries the time to
// go); nothing when quiet. Any pump after Ctrl-C cancels.
class FCommandGaugeUi : public FGaugeUi {
public:
    explicit FCommandGaugeUi(bool quiet) : quiet(quiet) {}
    std::unique_ptr<FGaugePresenter> MakePresenter(FWindow*, const std::string&) override {
        return std::make_unique<Presenter>(quiet);
    }

private:
    class Presenter : public FGaugePresenter {
    public:
        explicit Presenter(bool quiet) : quiet(quiet) {}
        void Show(const FGaugeDialog& dialog) override {
            if (quiet || dialog.Line1() == shown) return;
            shown = dialog.Line1();
            if (!shown.empty()) std::cerr << shown << std::endl;
        }
        void Pump(FGaugeDialog& dialog) override {
            if (interrupted.load() && dialog.GetEndCode() == kGaugeRunning) dialog.CmCancel();
        }

    private:
        bool quiet;
        std::string shown;
    };
    bool quiet;
};

}  // namespace

bool ParseCalcCommand(int argc, const char* const* argv, FCalcCommand& command, std::string& error) {
    bool calc = false;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--calc") {
            if (i + 1 >= argc) {
                error = "--calc needs the run's directory";
                return false;
            }
            calc = true;
            command.run = argv[++i];
        } else if (argument == "--active") {
            command.active = true;
        } else if (argument == "--recalculate") {
            command.recalculate = true;
        } else if (argument == "--thirdoct") {
            command.thirdOctave = true;
        } else if (argument == "--quiet") {
            command.quiet = true;
        } else {
            error = "unknown argument '" + argument + "'";
            return false;
        }
    }
    if (!calc) {
        error = "nothing to do";
        return false;
    }
    return true;
}

int RunCalcCommand(const FCalcCommand& command) {
    StartInterruptThread();
    std::error_code ignored;
    const std::filesystem::path run = std::filesystem::absolute(command.run, ignored);
    if (!std::filesystem::is_directory(run, ignored)) {
        std::cerr << "rkv: cannot open run '" << command.run << "': no such directory\n";
        return kCalcFailed;
    }
    FRunKernel kernel(run);
    if (!kernel.Started()) {
        std::cerr << "rkv: cannot open run '" << command.run << "': the database kernel did not start\n";
        return kCalcFailed;
    }
    int result = kCalcFailed;
    OdBase* base = nullptr;
    const int opened = kernel.OpenRun(base);
    if (base == nullptr) {
        std::cerr << "rkv: cannot open run '" << command.run << "' (" << opened << ")\n";
        return kCalcFailed;
    }
    FRunObjects* previousObjects = SetRunObjects(&RunDatabaseObjects());
    {
        FCommandGaugeUi gauge(command.quiet);
        FScopedGaugeUi gaugeScope(gauge);
        FConsoleListView logView(std::cout);
        FHeadlessRunDocument document(base, run.string(), run.filename().string());
        debugstream log(&logView);
        CalcBatchJob job;
        job.recalculate = command.recalculate ? 1 : 0;
        job.log = &log;
        ForceThirdOctaveOutput(command.thirdOctave);
        if (document.BeginEditing() >= 0) {
            result = CalculateSound(nullptr, &document, command.active ? 2 : 0, &job);
            // The calculation runs outside the editing transaction (its stores are commits of
            // their own), so that transaction holds nothing of it. After a failure it is given up
            // rather than committed: a run that failed on a database error is not written again.
            if (result == kCalcFailed)
                base->AbortTransaction();
            else
                document.Commit();
        }
        log << BatchRunLogLine(document.GetTitle(), result) << debugflush;
    }
    SetRunObjects(previousObjects);
    kernel.Root()->UngetBase(base);
    return result;
}
