#pragma once
// The timing rule of the view benchmarks: the median of 20 measured runs (or as many as a
// benchmark asks for) after 3 unmeasured warm-up runs, on the steady clock.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace viewbench {

inline constexpr int kWarmUps = 3;
inline constexpr int kRuns = 20;

// The median of kRuns timings (seconds) of run after kWarmUps unmeasured ones.
inline double Median(const std::function<void()>& run) {
    for (int i = 0; i < kWarmUps; ++i) run();
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return 0.5 * (times[kRuns / 2 - 1] + times[kRuns / 2]);
}

// The median in milliseconds of runs timings of frame after kWarmUps unmeasured ones; each run
// (the warm-ups too) comes after its untimed arrange, when there is one.
inline double MedianMs(const std::function<void()>& frame, const std::function<void()>& arrange = {},
                       int runs = kRuns) {
    for (int i = 0; i < kWarmUps; ++i) {
        if (arrange) arrange();
        frame();
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (arrange) arrange();
        const auto start = std::chrono::steady_clock::now();
        frame();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return runs % 2 == 0 ? 0.5 * (times[runs / 2 - 1] + times[runs / 2]) : times[runs / 2];
}

}  // namespace viewbench
