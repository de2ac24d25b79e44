#pragma once
// The timing rule of the benchmarks whose runs need an untimed set-up each (fresh copies of runs,
// points put out of order again): prepare, then time run, on the steady clock; the median of the
// measured runs after the unmeasured warm-ups. Also the start of a program as a shell would start
// it, waited for.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace benchprepared {

// The median of timings (seconds; 0 when there are none).
inline double MedianOf(std::vector<double> times) {
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    const std::size_t middle = times.size() / 2;
    return times.size() % 2 == 1 ? times[middle] : 0.5 * (times[middle - 1] + times[middle]);
}

// The median (seconds) of runs timings of run, each after an untimed prepare, following warmUps
// unmeasured rounds of both.
inline double Median(int warmUps, int runs, const std::function<void()>& prepare,
                     const std::function<void()>& run) {
    for (int i = 0; i < warmUps; ++i) {
        prepare();
        run();
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return MedianOf(times);
}

// Runs program with arguments, its standard output and error into /dev/null, and waits for it.
// → its exit status (-1: it did not start or did not exit normally).
inline int Spawn(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace benchprepared
