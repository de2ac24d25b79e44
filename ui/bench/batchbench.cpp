// A batch of 10 copies of the demonstration run calculated through Calculate > Multiple Runs (the
// Calculation Manager's Start: each run opened without views, calculated with the batch job, the
// log window and "batchCalc.out" written, closed) against 10 `rkv --calc RUN --active --quiet`
// started one after the other. Both sides get fresh copies of the same run, written once by
// rkvdemo, before each timed round (untimed); the program's progress dialogs are the real ones,
// offscreen. Median of 5 rounds after 1 warm-up; the ratio is printed (below 1.1 is the target).
#include <ui/batchcalc.h>
#include <ui/commands.h>
#include <ui/newprapp.h>

#include <appsvc/settings.h>

#include <uiframe/testing.h>

#include <benchmark/benchmark.h>

#include "benchprepared.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace uit = uiframe::testing;

constexpr int kRuns = 10;
constexpr int kWarmUps = 1;
constexpr int kRounds = 5;

struct BatchPlace {
    fs::path directory;
    fs::path demo;
    std::unique_ptr<uit::Script> script;
    std::unique_ptr<newproApp> app;

    BatchPlace() {
        std::string pattern = (fs::temp_directory_path() / "ui-batchbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        directory = pattern;
        demo = directory / "demo";
        fs::create_directories(demo);
        if (benchprepared::Spawn(RKV_DEMO_PROGRAM, {demo.string()}) != 0) std::abort();
        ::setenv("XDG_DATA_HOME", (directory / "data").c_str(), 1);
        std::ofstream(directory / "rkv2.ini") << "[RKV]\nMasterDictionary=dict/run\nDiskSpaceCheck=no\n";
        SetIniFileName((directory / "rkv2.ini").c_str());
        uit::EnsureQt();
        rkvcmd::FCommandTable::Program().Clear();
        script = std::make_unique<uit::Script>();
        app = std::make_unique<newproApp>();
        app->InitApplication();
        app->InitInstance();
        uit::Pump();
    }
    ~BatchPlace() {
        app.reset();
        script.reset();
        rkvcmd::FCommandTable::Program().Clear();
        SetIniFileName("rkv2.ini");
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    BatchPlace(const BatchPlace&) = delete;
    BatchPlace& operator=(const BatchPlace&) = delete;

    // Fresh copies "<side>1".."<side>10" of the demonstration run.
    std::vector<fs::path> Copies(const std::string& side) {
        std::vector<fs::path> copies;
        for (int i = 1; i <= kRuns; ++i) {
            const fs::path copy = directory / (side + std::to_string(i));
            fs::remove_all(copy);
            fs::copy(demo, copy, fs::copy_options::recursive);
            copies.push_back(copy);
        }
        return copies;
    }
};

void BM_BatchOfTenAgainstTenCalcCalls(benchmark::State& state) {
    BatchPlace place;
    std::vector<fs::path> runs;
    double batch = 0, calls = 0;
    int completed = 0, failedCalls = 0;
    for (auto _ : state) {
        // Multiple Runs with the copies added through Add Runs (untimed); only Start is timed.
        std::vector<double> starts;
        for (int round = 0; round < kWarmUps + kRounds; ++round) {
            runs = place.Copies("B");
            place.script->OnNextModal([&](uiframe::TWindow* modal) {
                auto* dialog = dynamic_cast<FCalcSelectRunsDialog*>(modal);
                if (dialog == nullptr) std::abort();
                for (const fs::path& run : runs) {
                    place.script->AnswerDirectories({run.string()});
                    uit::ClickId(*dialog, kBatchAddRunsId);
                }
                const auto start = std::chrono::steady_clock::now();
                uit::ClickId(*dialog, kBatchStartId);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (round >= kWarmUps) starts.push_back(seconds);
                completed = 0;
                for (int line = 0; line < kRuns; ++line)
                    if (dialog->GetRunStatus(line) == kRunComplete) ++completed;
            });
            if (!uit::ChooseMenu(*place.app->Frame(), rkvcmd::CM_MULTIPLERUNS)) std::abort();
            uit::Pump();
        }
        batch = benchprepared::MedianOf(starts);
        calls = benchprepared::Median(
            kWarmUps, kRounds, [&] { runs = place.Copies("C"); },
            [&] {
                failedCalls = 0;
                for (const fs::path& run : runs)
                    if (benchprepared::Spawn(RKV_PROGRAM, {"--calc", run.string(), "--active", "--quiet"}) != 0)
                        ++failedCalls;
            });
        if (completed != kRuns) state.SkipWithError("a run of the batch did not complete");
        if (failedCalls != 0) state.SkipWithError("an rkv --calc call failed");
    }
    state.counters["batch_s"] = batch;
    state.counters["calc_calls_s"] = calls;
    state.counters["ratio"] = calls > 0 ? batch / calls : 0;
    std::printf("batch of %d runs (Multiple Runs, Start): %.3f s   %d rkv --calc calls: %.3f s   "
                "ratio %.3f (target below 1.1)\n",
                kRuns, batch, kRuns, calls, calls > 0 ? batch / calls : 0.0);
}

}  // namespace

BENCHMARK(BM_BatchOfTenAgainstTenCalcCalls)->Iterations(1)->Unit(benchmark::kSecond);
