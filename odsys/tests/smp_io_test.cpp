// The console and debugger streams: console mode from the configuration, formats, per-thread
// buffers, the debugger echo, the debugger level and the replaceable sink.

#include <gtest/gtest.h>

#include <odsys/smp_io.h>

#include <string>

#include "../../odbasics/tests/memconfig.h"
#include "odsystestutil.h"

using namespace odsystest;

namespace {

// odsys set up with a configuration installed before the streams write anything.
class ConsoleTest : public ::testing::Test {
protected:
    // The context is not part of the fixture: each test creates its own after it has set the keys
    // it needs, because the streams read their modes after set-up.
    ConsoleTest() : installed(config) {}

    OdMemConfig config;
    OdMemConfigInstall installed;
};

TEST_F(ConsoleTest, WithoutConfigurationNothingIsWritten) {
    // Takes away the configuration that the fixture installed, before odsys is set up.
    DefaultConfig(nullptr);
    SysContext context;
    DebugCapture debug;
    StdoutCapture out;
    *GetConsole() << "lost" << 5 << endl;
    GetConsole()->Print("lost too", -1);
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(debug.Joined(), "");
}

TEST_F(ConsoleTest, EveryValueIsWrittenInItsFormat) {
    SysContext context;  // debug/ODAXConsole missing: standard output only
    // Each writer is a lambda without captures, so it fits a function pointer. The numeric texts
    // are limited to 19 characters: 1e20 would need 21 digits before its decimal point and keeps
    // 19 of them, and the largest unsigned long loses its last digit.
    struct Case {
        const char* what;
        void (*write)(smp_io&);
        const char* expected;
    } cases[] = {
        {"text", [](smp_io& s) { s << "abc"; }, "abc"},
        {"int", [](smp_io& s) { s << -42; }, "-42"},
        {"unsigned int", [](smp_io& s) { s << 4000000000u; }, "4000000000"},
        {"short", [](smp_io& s) { s << static_cast<short>(-7); }, "-7"},
        {"unsigned short", [](smp_io& s) { s << static_cast<unsigned short>(65535); }, "65535"},
        {"long", [](smp_io& s) { s << -1234567890123L; }, "-1234567890123"},
        {"unsigned long", [](smp_io& s) { s << 18446744073709551615UL; }, "1844674407370955161"},
        {"float", [](smp_io& s) { s << 1.5f; }, "1.500000"},
        {"double", [](smp_io& s) { s << 2.25; }, "2.250000"},
        {"double cut to 19 characters", [](smp_io& s) { s << 1e20; }, "1000000000000000000"},
        {"char", [](smp_io& s) { s << 'A'; }, "A"},
        {"pointer", [](smp_io& s) { s << reinterpret_cast<void*>(0x1f); }, "0x1f"},
        {"arrow", [](smp_io& s) { s << ARROW; }, " --> "},
        {"unknown error", [](smp_io& s) { s << UNKNOWN_ERROR; }, "unknown error"},
        {"line end", [](smp_io& s) { s << endl; }, "\n"},
        {"empty and null texts", [](smp_io& s) { s << "" << static_cast<const char*>(nullptr); }, ""},
    };
    for (const Case& c : cases) {
        // A new capture for each case starts with an empty file, so the text read below belongs to
        // this case alone.
        StdoutCapture out;
        c.write(*GetConsole());
        GetConsole()->flush();
        EXPECT_EQ(out.Text(), c.expected) << c.what;
    }
}

TEST_F(ConsoleTest, PrintWritesTheGivenLength) {
    SysContext context;
    StdoutCapture out;
    // The return value is the number of characters written. A length of -1 means up to the
    // terminator, and a null text writes nothing and yields 0.
    EXPECT_EQ(GetConsole()->Print("abcdef", 2), 2);
    EXPECT_EQ(GetConsole()->Print("xyz", -1), 3);
    EXPECT_EQ(GetConsole()->Print(nullptr, -1), 0);
    EXPECT_EQ(out.Text(), "abxyz");
}

TEST_F(ConsoleTest, ConsoleModeChoosesStandardOutputAndDebugEcho) {
    // The mode acts as two switches: 1 is standard output, 2 is the debugger echo, 3 is both and 0
    // neither.
    struct Case {
        const char* mode;
        const char* toStdout;
        const char* toDebug;
    } cases[] = {
        {"0", "", ""},
        {"1", "ab12\n", ""},
        {"2", "", "ab12\n"},
        {"3", "ab12\n", "ab12\n"},
    };
    for (const Case& c : cases) {
        // Must come before the context, or the pass would still run with the mode of the one
        // before.
        config.Set("debug/ODAXConsole", c.mode);
        SysContext context;  // a fresh set-up reads the mode again
        DebugCapture debug;
        StdoutCapture out;
        *GetConsole() << "ab" << 12 << endl;
        EXPECT_EQ(out.Text(), c.toStdout) << "mode " << c.mode;
        EXPECT_EQ(debug.Joined(), c.toDebug) << "mode " << c.mode;
    }
}

TEST_F(ConsoleTest, DebugEchoSendsOnlyTheBytesWritten) {
    config.Set("debug/ODAXConsole", "2");
    SysContext context;
    DebugCapture debug;
    // The text goes on after the three bytes asked for, while the debug sink takes terminated
    // strings. The echo therefore has to pass on a piece that ends after "abc", and in a single
    // call.
    GetConsole()->Print("abcdef", 3);
    EXPECT_EQ(debug.Texts(), std::vector<std::string>{"abc"});
}

TEST_F(ConsoleTest, ThreadBufferCollectsUntilFlush) {
    SysContext context;
    StdoutCapture out;
    GetConsole()->flush();  // the first flush reads the mode and makes the buffer slot
    Worker thread;
    // Gives the worker's thread a buffer of its own. The attaching must run on that thread, hence
    // as a task.
    ASSERT_TRUE(thread.RunAndWait([] { _smp_io::AttachThread(); }));

    ASSERT_TRUE(thread.RunAndWait([] { *GetConsole() << "first " << 1; }));
    // The task has finished, so the empty output shows that the text is held in the buffer and not
    // merely late.
    EXPECT_EQ(out.Text(), "");
    // The line end also flushes, which brings out the earlier text together with the new-line.
    ASSERT_TRUE(thread.RunAndWait([] { *GetConsole() << endl; }));
    EXPECT_EQ(out.Text(), "first 1\n");

    // The loading thread has no buffer: its output goes out at once.
    *GetConsole() << "direct";
    EXPECT_EQ(out.Text(), "first 1\ndirect");

    // Another stream's flush empties the calling thread's buffer as well.
    ASSERT_TRUE(thread.RunAndWait([] {
        *GetConsole() << "x";
        // Debugger(nullptr) only returns the current debugger and replaces nothing.
        GetConsole()->flush(*Debugger(nullptr));
    }));
    EXPECT_EQ(out.Text(), "first 1\ndirectx");
    ASSERT_TRUE(thread.RunAndWait([] { _smp_io::DetachThread(); }));
}

TEST_F(ConsoleTest, ThreadBufferLosesNothingBeyondItsSize) {
    SysContext context;
    StdoutCapture out;
    // As in the test above, the first flush has to come before the thread is attached.
    GetConsole()->flush();
    Worker thread;
    ASSERT_TRUE(thread.RunAndWait([] { _smp_io::AttachThread(); }));

    // 1,500 bytes in pieces of 100: the buffer is written out when the next piece does not fit.
    std::string expected;
    // Every piece has its own letter, 'a' to 'o', so a lost, doubled or misplaced piece shows in
    // the comparison.
    for (int i = 0; i < 15; ++i)
        expected += std::string(100, static_cast<char>('a' + i));
    ASSERT_TRUE(thread.RunAndWait([&] {
        for (int i = 0; i < 15; ++i)
            GetConsole()->Print(expected.c_str() + i * 100, 100);
    }));
    // Ten pieces fit and the eleventh does not, so the first 1000 bytes are written out to make
    // room. The last five pieces, 500 bytes, wait in the buffer for the flush below.
    EXPECT_EQ(out.Text(), expected.substr(0, 1000));
    ASSERT_TRUE(thread.RunAndWait([] { GetConsole()->flush(); }));
    EXPECT_EQ(out.Text(), expected);

    // One text larger than the whole buffer goes out directly.
    std::string big(1500, 'z');
    // The buffer was emptied just before, so the direct output cannot overtake anything older.
    ASSERT_TRUE(thread.RunAndWait([&] { *GetConsole() << big.c_str(); }));
    EXPECT_EQ(out.Text(), expected + big);
    ASSERT_TRUE(thread.RunAndWait([] { _smp_io::DetachThread(); }));
}

TEST_F(ConsoleTest, ThreadEndWritesOutWhatItsBufferHolds) {
    SysContext context;
    StdoutCapture out;
    GetConsole()->flush();
    // A plain thread and not a Worker, because the end of the thread is what is tested. It neither
    // flushes nor detaches, so only its ending can bring the text out.
    std::thread thread([] {
        _smp_io::AttachThread();
        *GetConsole() << "last words";
    });
    thread.join();
    EXPECT_EQ(out.Text(), "last words");
}

// A sink that stands in for the console's own for a while, as the deadlock report does.
class RecordingSink : public _smp_io {
public:
    // The previous sink is borrowed: it is used for forwarding and never deleted here, so it must
    // outlive this one.
    explicit RecordingSink(_smp_io* previous) : previous_(previous) {}
    void writeOutput(const char* text, int length) override {
        // A negative length stands for a terminated text. Otherwise exactly that many bytes count
        // and no terminator may be assumed.
        recorded += length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
        // Passing the text on keeps the normal output going while the recording is in place.
        previous_->writeOutput(text, length);
    }
    void flush() override {
        ++flushes;
        previous_->flush();
    }
    std::string recorded;
    int flushes = 0;

private:
    _smp_io* previous_;
};

TEST_F(ConsoleTest, SinkCanBeReplacedAndGivenBack) {
    SysContext context;
    StdoutCapture out;
    smp_io* console = GetConsole();
    _smp_io* own = console->GetImplementation();
    RecordingSink recording(own);
    EXPECT_EQ(console->SetImplementation(&recording), own);
    *console << "to both" << endl;
    // The console's own sink goes back before the recording, a local of this test, is destroyed.
    EXPECT_EQ(console->SetImplementation(own), &recording);
    *console << "own";
    EXPECT_EQ(recording.recorded, "to both\n");
    // The single flush comes from endl. "own" was written after the exchange, so it appears in the
    // output but not in the recording.
    EXPECT_EQ(recording.flushes, 1);
    EXPECT_EQ(out.Text(), "to both\nown");
}

TEST_F(ConsoleTest, ConsoleAndDebuggerCanBeReplaced) {
    SysContext context;
    smp_io* own = GetConsole();
    smp_io other;
    // Null asks for the current console without replacing it, so the next call still finds the
    // original one.
    EXPECT_EQ(Console(nullptr), own);
    EXPECT_EQ(Console(&other), own);
    EXPECT_EQ(GetConsole(), &other);
    // The original must be put back before other goes out of scope, because the console pointer is
    // shared by the whole process.
    EXPECT_EQ(Console(own), &other);

    smp_debug* ownDebugger = Debugger(nullptr);
    smp_debug otherDebugger(9);
    EXPECT_EQ(Debugger(&otherDebugger), ownDebugger);
    EXPECT_EQ(Debugger(ownDebugger), &otherDebugger);
}

TEST(SmpDebugTest, LevelMinusOneMeansZeroAndDisableEnableRestores) {
    smp_debug unset(-1);
    EXPECT_EQ(unset.GetLevel(), 0);

    smp_debug debug(0x00800100);
    // Disabling hides the level but remembers it, so that Enable can bring back the same value.
    debug.Disable();
    EXPECT_EQ(debug.GetLevel(), 0);
    debug.Enable();
    EXPECT_EQ(debug.GetLevel(), 0x00800100);
}

TEST_F(ConsoleTest, DebuggerReadsItsLevelOnceAndAnnouncesIt) {
    config.Set("debug/mode", "3");
    SysContext context;
    StdoutCapture out;
    smp_debug* debugger = GetDebugger();
    ASSERT_NE(debugger, nullptr);
    EXPECT_EQ(debugger->GetLevel(), 3);
    // The level is announced in hexadecimal when the debugger is first fetched.
    EXPECT_EQ(out.Text(), "DEBUG LEVEL --> 0x3\n");

    // A later change of the key has no effect: the level stays 3 and no second announcement is
    // printed.
    config.Set("debug/mode", "5");
    EXPECT_EQ(GetDebugger(), debugger);
    EXPECT_EQ(debugger->GetLevel(), 3);
    EXPECT_EQ(out.Text(), "DEBUG LEVEL --> 0x3\n");

    debugger->Disable();
    // A level of 0 caused by Disable must not make GetDebugger read the configuration again, which
    // would now give 5.
    EXPECT_EQ(GetDebugger()->GetLevel(), 0);
    debugger->Enable();
    EXPECT_EQ(GetDebugger()->GetLevel(), 3);
}

TEST_F(ConsoleTest, DebuggerWithoutLevelStaysQuiet) {
    struct Case {
        const char* value;  // null: key missing
    } cases[] = {{nullptr}, {"0"}, {"not a number"}};
    for (const Case& c : cases) {
        if (c.value)
            config.Set("debug/mode", c.value);
        else
            config.Remove("debug/mode");
        // A fresh context for each value, since a level is read only once per set-up.
        SysContext context;
        StdoutCapture out;
        ASSERT_NE(GetDebugger(), nullptr);
        EXPECT_EQ(GetDebugger()->GetLevel(), 0);
        // A missing, zero or unreadable level gives 0, and then nothing is announced.
        EXPECT_EQ(out.Text(), "");
    }
}

TEST_F(ConsoleTest, DebuggerWaitsForAConfiguration) {
    DefaultConfig(nullptr);
    SysContext context;
    StdoutCapture out;
    // A 0 found without a configuration is not final. The level is still open and is read once a
    // configuration is there.
    EXPECT_EQ(GetDebugger()->GetLevel(), 0);
    config.Set("debug/mode", "0x800000");
    DefaultConfig(&config);
    // The key's text is hexadecimal with its prefix, so the reader must accept that form as well
    // as the decimal one.
    EXPECT_EQ(GetDebugger()->GetLevel(), 0x800000);
    EXPECT_EQ(out.Text(), "DEBUG LEVEL --> 0x800000\n");
}

}  // namespace
