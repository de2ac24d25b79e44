#pragma once
// The timing rule of the view benchmarks: the median of 20 measured runs after 3 unmeasured
// warm-up runs, on the steady clock.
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

}  // namespace viewbench
