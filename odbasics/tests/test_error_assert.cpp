// The assertion routine and the out-of-memory handling.
#include <odbasics/odmsgbox.h>
#include <odbasics/oderror.h>

#include "memconfig.h"
#include "odstream_capture.h"
#include "oderror_p.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// A failed allocation must reach the code under test instead of stopping the sanitizer. Weak, so
// that another test file of this executable may give options of its own.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((weak, visibility("default"))) const char* __asan_default_options() {
    // The address sanitizer asks for these options at startup. The failed-resize test below looks
    // for this exact setting and skips itself when another definition has taken its place.
    return "allocator_may_return_null=1";
}
#endif

namespace {

// Installs a configuration with debug/assertMode (or none) and makes the next assertion read it.
class AssertTest : public ::testing::Test {
protected:
    // The mode is kept after the first assertion. Resetting on both sides lets the test read its
    // own setting and keeps that setting from reaching the next test.
    void SetUp() override { OdResetAssertMode(); }
    void TearDown() override { OdResetAssertMode(); }
    // Only stores the value; each test then installs m_config before its first assertion.
    void UseMode(const char* mode) { m_config.Set("debug/assertMode", mode); }
    OdMemConfig m_config;
};

TEST_F(AssertTest, ModeOneDoesNothing) {
    UseMode("1");
    OdMemConfigInstall installed(m_config);
    DebugCapture capture;
    EXPECT_EQ(ODAX_assert("x > 0", "memfile.cpp", 42), 0);
    EXPECT_TRUE(capture.Writes().empty());
}

// Mode 7 has no reaction of its own and ends up at the debug sink: the title is one write, the
// message a second. The call then returns 0, so the program carries on.
TEST_F(AssertTest, UnknownModeWritesTwoLinesToTheDebugSink) {
    UseMode("7");
    OdMemConfigInstall installed(m_config);
    DebugCapture capture;
    EXPECT_EQ(ODAX_assert("x > 0", "memfile.cpp", 42), 0);
    ASSERT_EQ(capture.Writes().size(), 2u);
    EXPECT_EQ(capture.Writes()[0], "ODAX Runtime Debugging\n");
    EXPECT_EQ(capture.Writes()[1], "Assertion 'x > 0' failed.\nFile 'memfile.cpp' \nLine 42 \n");
}

// The first assertion fixes the mode at 1. Had the later 7 been read, the second assertion would
// have written two lines.
TEST_F(AssertTest, ModeIsReadOncePerProcess) {
    UseMode("1");
    OdMemConfigInstall installed(m_config);
    EXPECT_EQ(ODAX_assert("a", "f.cpp", 1), 0);
    m_config.Set("debug/assertMode", "7");  // later changes do not count
    DebugCapture capture;
    EXPECT_EQ(ODAX_assert("a", "f.cpp", 1), 0);
    EXPECT_TRUE(capture.Writes().empty());
}

TEST_F(AssertTest, MacroPassesConditionFileAndLine) {
    UseMode("9");
    OdMemConfigInstall installed(m_config);
    DebugCapture capture;
    int value = 3;
    ODAX_ASSERT(value == 3);  // holds: no call
    EXPECT_TRUE(capture.Writes().empty());
    // The failing assertion has to stay on the very next line, or the expected number no longer
    // matches.
    const int line = __LINE__ + 1;
    ODAX_ASSERT(value == 4);
    ASSERT_EQ(capture.Writes().size(), 2u);
    EXPECT_NE(capture.Writes()[1].find("Assertion 'value == 4' failed."), std::string::npos);
    EXPECT_NE(capture.Writes()[1].find(__FILE__), std::string::npos);
    EXPECT_NE(capture.Writes()[1].find("Line " + std::to_string(line) + " \n"), std::string::npos);
}

// Mode 6 asks through the message-box hook.
struct BoxRecord {
    std::string text, caption;
    unsigned int style = 0;
    // Set by the test before the call; RecordBox hands it back as the button pressed.
    int answer = 0;
    int calls = 0;
};
// Global because RecordBox has no parameter through which a test could pass its own record. Tests
// assign a fresh BoxRecord before use.
BoxRecord g_box;

// Copies the strings, so the record stays readable after the caller's message is gone.
int RecordBox(const char* text, const char* caption, unsigned int style) {
    g_box.text = text;
    g_box.caption = caption;
    g_box.style = style;
    ++g_box.calls;
    return g_box.answer;
}

// Keeps a hook installed for the lifetime of the object and puts the previous one back, even when
// a test returns early.
class HookGuard {
public:
    explicit HookGuard(OdMessageBoxHook hook) : m_previous(OdSetMessageBoxHook(hook)) {}
    ~HookGuard() { OdSetMessageBoxHook(m_previous); }

private:
    OdMessageBoxHook m_previous;
};

TEST_F(AssertTest, ModeSixAsksTheMessageBoxAndIgnoreReturns) {
    UseMode("6");
    OdMemConfigInstall installed(m_config);
    g_box = BoxRecord{};
    g_box.answer = OdIDIGNORE;
    HookGuard hook(&RecordBox);
    EXPECT_EQ(ODAX_assert("p != 0", "odvarray.cpp", 7), 0);
    EXPECT_EQ(g_box.calls, 1);
    EXPECT_EQ(g_box.caption, "ODAX Runtime Debugging");
    EXPECT_EQ(g_box.text,
              "Assertion 'p != 0' failed.\nFile 'odvarray.cpp' \nLine 7 \nPress retry TO DEBUG.");
    // The buttons are one value within the mask and are compared as a whole, while the icon is
    // tested as a flag.
    EXPECT_EQ(g_box.style & OdMB_BUTTONMASK, static_cast<unsigned>(OdMB_ABORTRETRYIGNORE));
    EXPECT_TRUE(g_box.style & OdMB_ICONERROR);
}

// Installs no hook of its own, so the default one runs: it writes caption and text to stderr and
// answers without waiting for anyone.
TEST_F(AssertTest, ModeSixWithTheDefaultHookNeverBlocks) {
    UseMode("6");
    OdMemConfigInstall installed(m_config);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ODAX_assert("q", "f.cpp", 3), 0);  // the default answer is Ignore
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ODAX Runtime Debugging: Assertion 'q' failed."), std::string::npos);
}

// Reactions that end the process, each in a death test of its own.
TEST(AssertDeathTest, ModesThatEndTheProcess) {
    // This style runs the test binary anew for the child process instead of continuing from a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* mode;
        const char* pattern;
    };
    // The pattern is searched for in the child's stderr. An empty one matches any output, so modes
    // 2 to 5 only have to end the process with a failure.
    const Case cases[] = {
        {"0", "x > 0"},  // the C library's own report names the expression
        {"2", ""},
        {"3", ""},
        {"4", ""},
        {"5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The statement runs in the child, so the configuration it sets does not reach the parent.
        EXPECT_DEATH(
            {
                OdResetAssertMode();
                OdMemConfig config;
                config.Set("debug/assertMode", c.mode);
                DefaultConfig(&config);
                ODAX_assert("x > 0", "memfile.cpp", 1);
            },
            c.pattern);
    }
}

// Without a configuration there is no mode to read, and the reaction is the one of mode 0.
TEST(AssertDeathTest, NoConfigurationMeansTheRuntimeAssertion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            OdResetAssertMode();
            DefaultConfig(nullptr);
            ODAX_assert("y < 1", "memfile.cpp", 2);
        },
        "y < 1");
}

// Changes the answer of the default hook from Ignore to Abort, which turns the returning case of
// mode 6 into one that ends the process.
TEST(AssertDeathTest, ModeSixAbortAnswerAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            OdResetAssertMode();
            OdMemConfig config;
            config.Set("debug/assertMode", "6");
            DefaultConfig(&config);
            OdSetMessageBoxAnswer(OdIDABORT);
            ODAX_assert("z", "f.cpp", 3);
        },
        "");
}

// ---- Out of memory ---------------------------------------------------------------------------

struct HandlerRecord {
    int calls = 0;
    unsigned long size = 0;
};
HandlerRecord g_handler;

// The return value 7 is there to be recognised: OdCallMemoryHandler must pass it on unchanged.
int RecordHandler(unsigned long size) {
    ++g_handler.calls;
    g_handler.size = size;
    return 7;
}

class MemoryHandlerTest : public ::testing::Test {
protected:
    // Clears the record first, so the counts in each test start at zero, and saves the handler
    // that TearDown restores.
    void SetUp() override {
        g_handler = HandlerRecord{};
        m_previous = mmOdSetHandler(&RecordHandler);
    }
    void TearDown() override { mmOdSetHandler(m_previous); }
    OdMemoryHandler m_previous = nullptr;
};

// SetUp has already installed RecordHandler, so installing it again must return that same
// function.
TEST_F(MemoryHandlerTest, SetHandlerReturnsThePreviousAndCallPassesTheSize) {
    EXPECT_EQ(mmOdSetHandler(&RecordHandler), &RecordHandler);
    EXPECT_EQ(OdCallMemoryHandler(4096), 7);
    EXPECT_EQ(g_handler.calls, 1);
    EXPECT_EQ(g_handler.size, 4096u);
}

// One call covers allocating, resizing and freeing through the caller's pointer. Size 0 frees the
// block and sets the pointer to null, and none of the successful steps calls the handler.
TEST_F(MemoryHandlerTest, ResizeAllocatesGrowsAndFrees) {
    void* block = nullptr;
    EXPECT_EQ(_mmResize(&block, 0), 0);  // size 0 on null: stays null
    EXPECT_EQ(block, nullptr);

    ASSERT_EQ(_mmResize(&block, 16), 0);
    ASSERT_NE(block, nullptr);
    // The 15 characters and their terminator fill the block exactly, so the string comparison
    // after growing also covers the last byte.
    std::memcpy(block, "0123456789abcde", 16);
    ASSERT_EQ(_mmFarResize(&block, 1 << 20), 0);  // grown: the content moves along
    EXPECT_STREQ(static_cast<char*>(block), "0123456789abcde");
    ASSERT_EQ(_mmResize(&block, 8), 0);
    // Shrinking to 8 bytes cuts off the terminator, so the bytes are compared by count and not as
    // a string.
    EXPECT_EQ(std::memcmp(block, "01234567", 8), 0);
    EXPECT_EQ(_mmResize(&block, 0), 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(g_handler.calls, 0);
    EXPECT_EQ(_mmResize(nullptr, 8), -1);
}

// After a failure the caller still owns the old block, with its address and content unchanged, and
// has to free it.
TEST_F(MemoryHandlerTest, FailedResizeCallsTheHandlerAndKeepsTheBlock) {
#if defined(__SANITIZE_ADDRESS__)
    if (!std::strstr(__asan_default_options(), "allocator_may_return_null=1"))
        GTEST_SKIP() << "the address sanitizer would stop on a failed allocation";
#endif
    void* block = nullptr;
    ASSERT_EQ(_mmResize(&block, 8), 0);
    std::memcpy(block, "keepme!", 8);
    void* before = block;
    // Half of the range of size_t, a request that no allocation can meet.
    const std::size_t huge = SIZE_MAX / 2;
    EXPECT_EQ(_mmResize(&block, huge), -1);
    EXPECT_EQ(block, before);
    EXPECT_STREQ(static_cast<char*>(block), "keepme!");
    EXPECT_EQ(g_handler.calls, 1);
    EXPECT_EQ(g_handler.size, huge);

    void* fresh = nullptr;
    EXPECT_EQ(_mmResize(&fresh, huge), -1);  // a failed first allocation leaves null
    EXPECT_EQ(fresh, nullptr);
    EXPECT_EQ(g_handler.calls, 2);
    _mmResize(&block, 0);
}

// The built-in handler reports through the message-box hook, so RecordBox can stand in for the
// dialog. The handler saved at the start is put back afterwards.
TEST(MemoryHandlerDefaultTest, InitialHandlerShowsThePanicBoxAndReturnsZero) {
    OdMemoryHandler previous = mmOdSetHandler(nullptr);  // null restores the panic box
    g_box = BoxRecord{};
    g_box.answer = OdIDOK;
    {
        HookGuard hook(&RecordBox);
        EXPECT_EQ(OdCallMemoryHandler(100), 0);
    }
    mmOdSetHandler(previous);
    EXPECT_EQ(g_box.calls, 1);
    EXPECT_EQ(g_box.text, "PANIC:out of memory");
    EXPECT_EQ(g_box.caption, "ODAX");
    EXPECT_TRUE(g_box.style & OdMB_TASKMODAL);
}

}  // namespace
