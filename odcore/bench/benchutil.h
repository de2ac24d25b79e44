// Small helpers the odcore benchmarks share: a clock, failing loudly, and a private directory.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <system_error>

namespace odbench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A benchmark that cannot do what it measures stops with the call and its code.
[[noreturn]] inline void Fail(const char* what, int code) {
    std::fprintf(stderr, "%s failed: %d\n", what, code);
    std::exit(1);
}

inline void Check(const char* what, int code, int expected = 0) {
    if (code != expected) Fail(what, code);
}

// A private directory under the temporary directory ("<prefix>-XXXXXX"), removed at the end.
class ScratchDir {
public:
    explicit ScratchDir(const char* prefix) {
        std::string templ =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!mkdtemp(templ.data())) Fail("mkdtemp", -1);
        path = templ;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string File(const char* name) const { return (std::filesystem::path(path) / name); }
    std::string path;
};

}  // namespace odbench
