// A fault that no calculation can recover from (a write through a null pointer, an illegal
// instruction, an integer division by zero) ends the process under the guards, after one line on
// stderr and in the exceptions log.
#include <calcsnd/guards.h>

#include <appsvc/settings.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The directory of the settings file and the log. The death test's child re-runs this test in a
// new process; it finds the parent's directory through the environment, so both see one log.
constexpr const char* kDirectoryVariable = "CALCSND_GUARDS_DEATH_DIR";

__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteThroughNull() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

__attribute__((noinline)) void ExecuteIllegalInstruction() { __builtin_trap(); }

__attribute__((noinline, no_sanitize("undefined"))) void DivideIntegerByZero() {
    // Both operands opaque: a constant numerator lets the compiler drop the division.
    volatile int numerator = 7;
    volatile int zero = 0;
    volatile int quotient = numerator / zero;
    (void)quotient;
}

// Installs both guards as a calculation does, then faults.
void FaultUnderTheGuards(void (*fault)()) {
    FFloatExceptionHandler floatingPoint;
    floatingPoint.Install();
    FSystemExceptionHandler system;
    system.Install();
    fault();
}

TEST(GuardsDeathTest, AnUnrecoverableFaultEndsTheProcessWithOneLogLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::path directory;
    const bool parent = std::getenv(kDirectoryVariable) == nullptr;
    if (parent) {
        std::string pattern = (fs::temp_directory_path() / "calcguard-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        setenv(kDirectoryVariable, pattern.c_str(), 1);
    } else {
        directory = std::getenv(kDirectoryVariable);
    }
    const std::string iniPath = (directory / "rkv2.ini").string();
    const fs::path logPath = directory / "exceptions.txt";
    const std::string savedIni = IniFileName();
    SetIniFileName(iniPath.c_str());
    if (parent) std::ofstream(iniPath) << "[Diagnostics]\nExceptionsFile=" << logPath.string() << "\n";

    struct Case {
        const char* what;
        void (*fault)();
        const char* line;
    } cases[] = {
        {"null-pointer write", WriteThroughNull, "  Exception: Segmentation Violation"},
        {"illegal instruction", ExecuteIllegalInstruction, "  Exception: Illegal Operation"},
        {"integer division by zero", DivideIntegerByZero, "  Exception: Integer divide by zero"},
    };
    std::string expectedLog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(FaultUnderTheGuards(c.fault), c.line);
        expectedLog += std::string(c.line) + "\n";
    }

    SetIniFileName(savedIni.c_str());
    if (parent) {
        std::ifstream log(logPath);
        const std::string written((std::istreambuf_iterator<char>(log)),
                                  std::istreambuf_iterator<char>());
        EXPECT_EQ(written, expectedLog);
        unsetenv(kDirectoryVariable);
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
}

}  // namespace
