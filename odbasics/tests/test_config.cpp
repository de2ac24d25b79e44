// The configuration pointer, the in-memory configuration of the tests and the memory-check hook.
#include <odbasics/odconfig.h>

#include "memconfig.h"
#include "odconfig_p.h"
#include "odstream_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(DefaultConfigTest, NullUntilInstalledAndQueryDoesNotChangeIt) {
    // This needs a process in which no configuration is still installed, so a test that installs
    // one must remove it again.
    ASSERT_EQ(DefaultConfig(), nullptr);
    OdMemConfig config;
    // A call with an argument returns the pointer just installed, not the one it replaced.
    EXPECT_EQ(DefaultConfig(&config), &config);
    EXPECT_EQ(DefaultConfig(), &config);
    EXPECT_EQ(DefaultConfig(), &config);
    EXPECT_EQ(DefaultConfig(nullptr), nullptr);  // null is a value like any other
    EXPECT_EQ(DefaultConfig(), nullptr);
    {
        OdMemConfigInstall installed(config);
        EXPECT_EQ(DefaultConfig(), &config);
    }
    EXPECT_EQ(DefaultConfig(), nullptr);
}

// Section paths end with a null entry. OdMemConfig joins the parts with '/', so kMemory and the
// key "library" look up "debug/memory/library"; kTop has no parts and leaves the key alone.
const char* kDebug[] = {"debug", nullptr};
const char* kMemory[] = {"debug", "memory", nullptr};
const char* kTop[] = {nullptr};

TEST(MemConfigTest, FlagReads) {
    struct Case {
        const char* text;
        int result;
        unsigned short value;
    };
    // The result -2752 means the text has the wrong type, and -2751 below means no such name. The
    // 77 is a marker that a failed read must leave in place. Case is ignored but blanks are not
    // trimmed, so " 1" is refused.
    const Case cases[] = {
        {"0", 0, 0},       {"1", 0, 1},      {"false", 0, 0},     {"true", 0, 1},
        {"TRUE", 0, 1},    {"2", -2752, 77}, {"yes", -2752, 77},  {"", -2752, 77},
        {" 1", -2752, 77},
    };
    OdMemConfig config;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        config.Set("debug/loadModule", c.text);
        unsigned short value = 77;
        EXPECT_EQ(config.Get("loadModule", value, kDebug), c.result);
        EXPECT_EQ(value, c.value);
    }
    unsigned short value = 77;
    EXPECT_EQ(config.Get("loadModule", value, kTop), -2751);  // other section
    EXPECT_EQ(config.Get("missing", value, kDebug), -2751);
    EXPECT_EQ(value, 77);
}

TEST(MemConfigTest, NumberReads) {
    struct Case {
        const char* text;
        int result;
        int32_t value;
    };
    // The number base follows the prefix, so 0x10 reads as 16. 2147483648 parses as a wider
    // integer but is one above INT32_MAX, and 12abc fails because the whole text must be used.
    const Case cases[] = {
        {"7", 0, 7},          {"-5", 0, -5},          {"0x10", 0, 16},
        {"2147483647", 0, INT32_MAX},                 {"2147483648", -2752, 99},
        {"abc", -2752, 99},   {"12abc", -2752, 99},   {"", -2752, 99},
    };
    OdMemConfig config;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        config.Set("initializeFile", c.text);
        int32_t value = 99;
        EXPECT_EQ(config.Get("initializeFile", value, nullptr), c.result);  // null path: top
        EXPECT_EQ(value, c.value);
    }
    int32_t value = 99;
    EXPECT_EQ(config.Get("assertMode", value, kDebug), -2751);
    EXPECT_EQ(value, 99);
}

TEST(MemConfigTest, TextReads) {
    OdMemConfig config;
    config.Set("debug/memory/library", "libcheck");
    config.Set("defaultModulePath", std::string(3000, 'd'));
    char buffer[OdCONFIG_TEXT_SIZE];
    std::strcpy(buffer, "default");
    // Get takes the pointer by reference, which an array cannot bind to, so a separate pointer
    // variable is needed.
    char* p = buffer;
    EXPECT_EQ(config.Get("function", p, kMemory), -2751);
    EXPECT_STREQ(buffer, "default");
    EXPECT_EQ(config.Get("library", p, kMemory), 0);
    EXPECT_STREQ(buffer, "libcheck");
    // The 3000-character value exceeds the limit. Get copies at most OdCONFIG_TEXT_MAX characters
    // and then writes the terminator, so the buffer must hold one more than that.
    EXPECT_EQ(config.Get("defaultModulePath", p, kTop), 0);
    EXPECT_EQ(std::strlen(buffer), OdCONFIG_TEXT_MAX);  // cut to 1,024 characters
}

// ---- Memory-check hook -----------------------------------------------------------------------

int g_checkArgument = 0;
int Check(int argument) {
    g_checkArgument = argument;
    // Doubling makes the result differ from the argument, so a test can tell that the hook
    // returned this function's answer.
    return argument * 2;
}

class MemoryCheckTest : public ::testing::Test {
protected:
    // The hook keeps state between calls, as the once-only messages below show. Resetting it
    // before and after each test, and clearing the installed function, keeps the tests independent
    // of their order.
    void SetUp() override {
        OdResetMemoryCheckHook();
        m_previous = OdSetMemoryCheckFunction(nullptr);
    }
    void TearDown() override {
        OdSetMemoryCheckFunction(m_previous);
        OdResetMemoryCheckHook();
    }
    OdMemoryCheckFunction m_previous = nullptr;
};

TEST_F(MemoryCheckTest, WithoutConfigurationNothingIsLookedUp) {
    DebugCapture capture;
    EXPECT_EQ(OdaxCheckMemory(1), -1);
    EXPECT_EQ(OdaxCheckMemory(1), -1);
    EXPECT_TRUE(capture.Writes().empty());
}

TEST_F(MemoryCheckTest, FlagOffLeavesTheHookAlone) {
    OdMemConfig config;
    // The name "debug/memory" serves as a flag here and as a section in the next test. Both can
    // coexist because the store is a flat map of joined names.
    config.Set("debug/memory", "0");
    OdMemConfigInstall installed(config);
    DebugCapture capture;
    EXPECT_EQ(OdaxCheckMemory(1), -1);
    EXPECT_TRUE(capture.Writes().empty());
}

// A configured library is never loaded: the hook reports that once and stays empty.
TEST_F(MemoryCheckTest, ConfiguredLibraryIsNotLoadedAndReportedOnce) {
    OdMemConfig config;
    config.Set("debug/memory", "1");
    config.Set("debug/memory/library", "/tmp/libanything.so");
    config.Set("debug/memory/function", "Check");
    OdMemConfigInstall installed(config);
    DebugCapture capture;
    // The name given is not expected to exist as a file; the three calls matter because only the
    // first may write the message.
    EXPECT_EQ(OdaxCheckMemory(1), -1);
    EXPECT_EQ(OdaxCheckMemory(2), -1);
    EXPECT_EQ(OdaxCheckMemory(3), -1);
    ASSERT_EQ(capture.Writes().size(), 1u);
    EXPECT_EQ(capture.Writes()[0], "unable to load the memory checking dll\n");
}

TEST_F(MemoryCheckTest, InstalledFunctionIsCalledEveryTime) {
    OdMemConfig config;
    config.Set("debug/memory", "true");
    OdMemConfigInstall installed(config);
    // The setter returns the function it replaces, which is null because SetUp cleared it.
    EXPECT_EQ(OdSetMemoryCheckFunction(&Check), nullptr);
    DebugCapture capture;
    EXPECT_EQ(OdaxCheckMemory(21), 42);
    EXPECT_EQ(g_checkArgument, 21);
    EXPECT_EQ(OdaxCheckMemory(5), 10);
    // Two calls reach Check, but the notice that checking is enabled is written once.
    ASSERT_EQ(capture.Writes().size(), 1u);
    EXPECT_EQ(capture.Writes()[0], "memory checking enabled\n");
}

}  // namespace
