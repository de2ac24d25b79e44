// What a pumping Step of the windowed progress dialog costs: 10^5 Step(i, 1, false) on a shown
// dialog against the bare loop of QCoreApplication::processEvents that it wraps (without and with
// the dialog on the screen).
#include <ui/gaugedlg.h>
#include <ui/shellservices.h>

#include <benchmark/benchmark.h>

#include <uiframe/application.h>

#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kSteps = 100000;

uiframe::TApplication& Application() {
    static uiframe::TApplication* app = [] {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* made = new uiframe::TApplication("RKV");
        InstallShellServices(*made);
        return made;
    }();
    return *app;
}

void BM_ProcessEventsLoop(benchmark::State& state) {
    Application();
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_ProcessEventsLoop)->Unit(benchmark::kMillisecond);

// The same bare loop while a progress dialog is shown: what the shown window adds to a pump.
void BM_ProcessEventsLoopWithDialogShown(benchmark::State& state) {
    Application();
    FGaugeDialog dialog(nullptr, 0, kSteps, "Benchmark");
    dialog.Create();
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_ProcessEventsLoopWithDialogShown)->Unit(benchmark::kMillisecond);

void BM_GaugeStep(benchmark::State& state) {
    Application();
    FGaugeDialog dialog(nullptr, 0, kSteps, "Benchmark");
    dialog.Create();
    dialog.EnableOk(false);
    int result = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) result |= dialog.Step(i, 1, false);
    }
    benchmark::DoNotOptimize(result);
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_GaugeStep)->Unit(benchmark::kMillisecond);

// A contour grid's progress: a range of 49 points, a Step at each, so that the bar moves (and is
// painted again) every step or two, with the second line changing at each point as the grid
// calculation's does. 10^4 steps, the range run through again and again.
void BM_GaugeStepMovingBar(benchmark::State& state) {
    Application();
    constexpr int kPoints = 49;
    FGaugeDialog dialog(nullptr, 0, kPoints - 1, "Benchmark");
    dialog.Create();
    dialog.EnableOk(false);
    dialog.SetLine1("Calculating the contour grid");
    const char* lines[2] = {"Evaluating receiver", "Summing the roadways"};
    int result = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            dialog.SetLine2(lines[i % 2]);
            result |= dialog.Step(i % kPoints, 1, false);
        }
    }
    benchmark::DoNotOptimize(result);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_GaugeStepMovingBar)->Unit(benchmark::kMillisecond);

}  // namespace
