// The debug sink, the server console, the abstract output stream, the debug-sink stream and the
// message-box hook.
#include <odbasics/odmsgbox.h>
#include <odbasics/odstream.h>

#include "odstream_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---- Debug sink ------------------------------------------------------------------------------

class DebugFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's directory.
        m_dir = fs::temp_directory_path() /
                ("odbasics_stream_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        // The sink setting outlives the fixture, so the file is dropped before its directory is
        // deleted. DefaultIsStderr also relies on no file being set.
        OdSetDebugFile(nullptr);
        fs::remove_all(m_dir);
    }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path m_dir;
};

TEST_F(DebugFileTest, FileSinkAppendsOwnerOnly) {
    fs::path file = m_dir / "debug.log";
    ASSERT_EQ(OdSetDebugFile(file.c_str()), 0);
    OdDebugOutput("first ");
    // A null text adds nothing, as the text read back below shows.
    OdDebugOutput(nullptr);
    wdbostream() << "second " << 2;
    // The file is read while it is still the sink, so the text has to arrive with each call and
    // not at a later close.
    EXPECT_EQ(Read(file), "first second 2");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An installed function takes precedence over the file.
    {
        // The capture holds the sink for this block. After it ends, output goes to the file again,
        // where "captured" must not appear.
        DebugCapture capture;
        OdDebugOutput("captured");
        EXPECT_EQ(capture.Text(), "captured");
    }
    OdDebugOutput(" third");
    EXPECT_EQ(Read(file), "first second 2 third");

    EXPECT_EQ(OdSetDebugFile((m_dir / "missing" / "x.log").c_str()), -1);
    OdDebugOutput("!");  // the failed switch kept the old file
    EXPECT_EQ(Read(file), "first second 2 third!");
}

TEST(DebugSinkTest, DefaultIsStderr) {
    ::testing::internal::CaptureStderr();
    OdDebugOutput("to stderr\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr\n");
}

// ---- Server console --------------------------------------------------------------------------

class RecordingSink : public _OdServCons {
public:
    // Each call is stored as its own string, so a test can check how the output is split into
    // writes and not just the joined text.
    void write(const char* text) override { writes.emplace_back(text); }
    void flush() override { ++flushes; }
    std::vector<std::string> writes;
    int flushes = 0;
};

TEST(OdServConsTest, WithoutSinkEveryOperationIsIgnored) {
    // With no sink set, nothing may fall through to the debug sink either.
    DebugCapture capture;
    OdServCons console;
    console << "text" << 5L << endl;
    console.printf("%d", 1);
    console.terminateLine();
    console.flush();
    EXPECT_TRUE(capture.Writes().empty());
}

TEST(OdServConsTest, PassesEverythingToTheSink) {
    RecordingSink sink;
    OdServCons console(&sink);
    // The null text causes no write at all. The console's endl becomes one "\r\n" write followed
    // by one flush.
    console << "value " << -42L << static_cast<const char*>(nullptr) << endl;
    console.printf("%s=%d", "n", 7);
    EXPECT_EQ(sink.writes, (std::vector<std::string>{"value ", "-42", "\r\n", "n=7"}));
    EXPECT_EQ(sink.flushes, 1);

    RecordingSink other;
    // The call returns the sink it replaces. Both sinks are locals of this test, so the console
    // borrows them and must not delete them.
    EXPECT_EQ(console.setImplementation(&other), &sink);
    console << "x";
    EXPECT_EQ(other.writes, std::vector<std::string>{"x"});
    EXPECT_EQ(console.setImplementation(nullptr), &other);
    console << "ignored";
    EXPECT_EQ(other.writes.size(), 1u);
}

TEST(OdServConsTest, PrintfCutsAt255Characters) {
    RecordingSink sink;
    OdServCons console;
    EXPECT_EQ(console.setImplementation(&sink), nullptr);
    // The limit applies to the formatted result: 1000 characters come out as a single write of
    // 255, with no second write for the rest.
    console.printf("%s", std::string(1000, 'c').c_str());
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0], std::string(255, 'c'));
}

TEST(OdServConsTest, BaseSinkWritesToTheDebugSink) {
    DebugCapture capture;
    // The base class works as a sink itself and passes each text on to the debug sink. A null text
    // gives no write.
    _OdServCons sink;
    OdServCons console(&sink);
    console << "line" << endl;
    sink.write(nullptr);
    EXPECT_EQ(capture.Writes(), (std::vector<std::string>{"line", "\r\n"}));
}

// ---- Abstract output stream ------------------------------------------------------------------

TEST(OdOutStreamImplTest, ForwardsToTheStandardStream) {
    std::ostringstream out;
    OdOutStreamImpl impl(out);
    // The operators are called through the abstract type, so each one has to reach the
    // implementation by a virtual call.
    OdOutStreamStub& stream = impl;
    stream << "abc";
    EXPECT_EQ(out.str(), "abc");
    // A char is written as a character and not as the number 65.
    stream << 'A';
    EXPECT_EQ(out.str(), "abcA");
    // The casts and suffixes select a separate overload for each type. Here endl gives a plain
    // "\n", unlike the "\r\n" of the server console.
    stream << ' ' << -1 << ' ' << static_cast<short>(-2) << ' ' << -3L << ' ' << 4u << ' '
           << static_cast<unsigned short>(5) << ' ' << 6ul << ' ' << 1.5f << ' ' << 2.25 << endl;
    EXPECT_EQ(out.str(), "abcA -1 -2 -3 4 5 6 1.5 2.25\n");
    stream << static_cast<const char*>(nullptr) << flush;
    EXPECT_EQ(out.str(), "abcA -1 -2 -3 4 5 6 1.5 2.25\n");

    // How a pointer is printed is up to the standard library, so the expected text comes from an
    // ordinary stream instead of a literal.
    std::ostringstream pointer;
    int x = 0;
    pointer << static_cast<void*>(&x);
    stream << static_cast<void*>(&x);
    EXPECT_NE(out.str().find(pointer.str()), std::string::npos);
}

// ---- Debug-sink stream -----------------------------------------------------------------------

TEST(WdbostreamTest, FormatsEachValue) {
    DebugCapture capture;
    wdbostream stream;
    // Every value becomes a write of its own. Floating-point values carry six decimals, so 1.5f
    // gives "1.500000", where the standard stream gives "1.5".
    stream << "s" << -1 << 2u << static_cast<short>(-3) << static_cast<unsigned short>(4) << -5L
           << 6ul << 1.5f << 2.5 << 'c' << reinterpret_cast<void*>(0xbeef);
    // Neither form of flush adds a write.
    stream.flush();
    stream.flush(stream);
    EXPECT_EQ(capture.Writes(),
              (std::vector<std::string>{"s", "-1", "2", "-3", "4", "-5", "6", "1.500000",
                                        "2.500000", "c", "0xbeef"}));
}

TEST(WdbostreamTest, CutsAt99Characters) {
    DebugCapture capture;
    wdbostream() << std::string(500, 'w').c_str();
    ASSERT_EQ(capture.Writes().size(), 1u);
    EXPECT_EQ(capture.Writes()[0], std::string(99, 'w'));
}

// ---- Message boxes ---------------------------------------------------------------------------

TEST(MessageBoxTest, DefaultWritesToStderrAndAnswersAtOnce) {
    struct Case {
        unsigned int style;
        int configured;
        int answer;
    };
    // Without a configured answer (0) the box answers with Cancel, Ignore or No where it has one,
    // and with OK where that is the one button. The icon flag in the third row does not change the
    // answer.
    const Case cases[] = {
        {OdMB_OK, 0, OdIDOK},
        {OdMB_OKCANCEL, 0, OdIDCANCEL},
        {OdMB_ABORTRETRYIGNORE | OdMB_ICONERROR, 0, OdIDIGNORE},
        {OdMB_YESNOCANCEL, 0, OdIDCANCEL},
        {OdMB_YESNO, 0, OdIDNO},
        {OdMB_RETRYCANCEL, 0, OdIDCANCEL},
        {OdMB_YESNO, OdIDYES, OdIDYES},
        {OdMB_ABORTRETRYIGNORE, OdIDRETRY, OdIDRETRY},
        {OdMB_OK, OdIDYES, OdIDOK},  // a configured answer the box lacks is not given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // The answer is a global setting, so it is put back in each round. The value returned then
        // also shows that the configured one was stored as given, even when the box could not use
        // it.
        int previous = OdSetMessageBoxAnswer(c.configured);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(OdMessageBox("the text", "the caption", c.style), c.answer);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "the caption: the text\n");
        EXPECT_EQ(OdSetMessageBoxAnswer(previous), c.configured);
    }
}

int g_hookCalls = 0;
int CountingHook(const char*, const char*, unsigned int) {
    ++g_hookCalls;
    return OdIDYES;
}

TEST(MessageBoxTest, InstalledHookReplacesTheDefault) {
    OdMessageBoxHook previous = OdSetMessageBoxHook(&CountingHook);
    // This holds as long as no earlier test leaves a hook installed.
    EXPECT_EQ(previous, &OdDefaultMessageBox);
    EXPECT_EQ(OdMessageBox("t", "c", OdMB_YESNO), OdIDYES);
    EXPECT_EQ(g_hookCalls, 1);
    EXPECT_EQ(OdSetMessageBoxHook(nullptr), &CountingHook);  // null restores the default
    EXPECT_EQ(OdSetMessageBoxHook(previous), &OdDefaultMessageBox);
}

}  // namespace
