// The ui benchmarks' main: the benchmarks, then the teardown of the places they shared, while the
// application objects and Qt still stand (the exit handlers would run them after Qt's own).
#include "benchplace.h"

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

namespace {

std::vector<std::function<void()>>& Teardowns() {
    static std::vector<std::function<void()>> teardowns;
    return teardowns;
}

}  // namespace

void AtBenchEnd(std::function<void()> teardown) { Teardowns().push_back(std::move(teardown)); }

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::vector<std::function<void()>>& teardowns = Teardowns();
    while (!teardowns.empty()) {
        std::function<void()> teardown = std::move(teardowns.back());
        teardowns.pop_back();
        teardown();
    }
    benchmark::Shutdown();
    return 0;
}
