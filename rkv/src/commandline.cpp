// rkv --calc: the headless sound calculation of one run.
//
// A run's directory holds its database "run" and the run dictionary "dict/run" (under dict/);
// the kernel is started with that directory as its database path.
#include "commandline.h"

#include <calcsnd/calculatesound.h>
#include <calcsnd/calcstream.h>

#include <appsvc/batchjob.h>
#include <appsvc/gauge.h>
#include <appsvc/listview.h>
#include <appsvc/rundocument.h>
#include <nobject/runobjects.h>
#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kRunDatabase = "run";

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

// The kernel's configuration for the run: a private file, removed when the command ends.
class FRunConfig {
public:
    explicit FRunConfig(const std::filesystem::path& runDirectory) {
        std::string pattern = (std::filesystem::temp_directory_path() / "rkv-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0) return;
        close(fd);
        path = pattern;
        std::ofstream(path) << "createAllIndexes = 0\n"
                            << "defaultDatabasePath = " << runDirectory.string() << "\n";
    }
    ~FRunConfig() {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
    const std::string& Path() const { return path; }

private:
    std::string path;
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
    FRunConfig config(run);
    if (config.Path().empty()) {
        std::cerr << "rkv: cannot open run '" << command.run << "': no configuration file\n";
        return kCalcFailed;
    }
    OdParameterList params;
    params.Append(OdString("ConfigFile"), OdString(config.Path().c_str()), 0);
    if (InitODAX(OdHANDLE_TRANSACTIONS, params, 1) != 1) {
        std::cerr << "rkv: cannot open run '" << command.run << "': the database kernel did not start\n";
        return kCalcFailed;
    }
    int result = kCalcFailed;
    OdRoot* root = *OdRoot::RootCell();
    OdBase* base = nullptr;
    const int opened = root ? root->GetBase(OdString(""), OdString(kRunDatabase), 1, base, 0, nullptr) : -1;
    if (opened <= 0 || base == nullptr) {
        delete base;
        std::cerr << "rkv: cannot open run '" << command.run << "' (" << opened << ")\n";
    } else {
        FRunObjects* previousObjects = SetRunObjects(&RunDatabaseObjects());
        FCommandGaugeUi gauge(command.quiet);
        FScopedGaugeUi gaugeScope(gauge);
        FConsoleListView logView(std::cout);
        {
            FHeadlessRunDocument document(base, run.string(), run.filename().string());
            debugstream log(&logView);
            CalcBatchJob job;
            job.recalculate = command.recalculate ? 1 : 0;
            job.log = &log;
            ForceThirdOctaveOutput(command.thirdOctave);
            if (document.BeginEditing() >= 0) {
                result = CalculateSound(nullptr, &document, command.active ? 2 : 0, &job);
                document.Commit();
            }
            log << BatchRunLogLine(document.GetTitle(), result) << debugflush;
        }
        SetRunObjects(previousObjects);
        root->UngetBase(base);
    }
    while (DeinitODAX() > 0) {
    }
    return result;
}
