// The event log: enabling, the default and configured file, time lines per flushed group, formats
// and a file that cannot be opened.

#include <gtest/gtest.h>

#include <odsys/odlog.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "../../odbasics/tests/memconfig.h"
#include "odsystestutil.h"

using namespace odsystest;

namespace {

// True for a time line in the ctime form without its new-line: weekday, month, day, time, year.
bool IsTimeLine(const std::string& line) {
    char weekday[4], month[4];
    int day, hour, minute, second, year;
    char rest;
    // A full line such as "Thu Jan  1 00:00:00 1970" is 24 characters. The scan must fill exactly
    // seven fields: a count of 8 would mean that the final %c found something after the year, and
    // a lower count that a field is missing. The widths of 3 keep weekday and month within their
    // four-byte buffers.
    return line.size() == 24 &&
           std::sscanf(line.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%c", weekday, month, &day, &hour,
                       &minute, &second, &year, &rest) == 7 &&
           std::strlen(weekday) == 3 && std::strlen(month) == 3;
}

// The log text must be, for each group in order, a time line followed by the group's text.
::testing::AssertionResult LogIs(const std::string& text, const std::vector<std::string>& groups) {
    // At the top of each pass pos stands where the next group's time line must begin. It then
    // moves past that line's new-line and past the group's text.
    size_t pos = 0;
    for (const std::string& group : groups) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos || !IsTimeLine(text.substr(pos, end - pos)))
            return ::testing::AssertionFailure() << "no time line at " << pos << " in \"" << text
                                                 << "\"";
        pos = end + 1;
        // The position is at most the size of the text, so compare does not throw. A text that
        // ends too early simply compares unequal.
        if (text.compare(pos, group.size(), group) != 0)
            return ::testing::AssertionFailure() << "\"" << group << "\" missing at " << pos
                                                 << " in \"" << text << "\"";
        pos += group.size();
    }
    // Surplus text is an error too. An extra time line after the last group fails here even though
    // every group was found.
    if (pos != text.size())
        return ::testing::AssertionFailure() << "unexpected rest in \"" << text << "\"";
    return ::testing::AssertionSuccess();
}

// Fixture for logs with logging switched on. The members depend on their order: config exists
// before it is installed, and the directory before it is made current. In destruction the old
// current directory comes back first, then the temporary one is removed.
class OdLogTest : public ::testing::Test {
protected:
    OdLogTest() : installed(config), cwd(dir.path()) {
        config.Set("debug/enableLogFile", "1");
    }
    // The tests install logs that live on their own stack, so the global pointer must not outlive
    // the test body and reach the next test.
    ~OdLogTest() override { OdLog::SetLog(nullptr); }

    OdMemConfig config;
    OdMemConfigInstall installed;
    TempDir dir;
    CurrentDir cwd;
};

// The fixture has set the enabling key to "1", so the 0 expected here comes from the absence of a
// log and not from the configuration.
TEST_F(OdLogTest, WithoutInstalledLogLoggingIsOff) {
    OdLog::SetLog(nullptr);
    EXPECT_EQ(OdLog::GetLog(), nullptr);
    EXPECT_EQ(OdLog::LoggingEnabled(), 0);
}

TEST_F(OdLogTest, EnabledFlagComesFromTheConfiguration) {
    struct Case {
        const char* value;  // null: key missing
        int enabled;
    } cases[] = {{nullptr, 0}, {"0", 0}, {"1", 1}, {"true", 1}, {"maybe", 0}};
    for (const Case& c : cases) {
        // The key is changed before the log is constructed, so each pass tests a fresh log against
        // one value.
        if (c.value)
            config.Set("debug/enableLogFile", c.value);
        else
            config.Remove("debug/enableLogFile");
        OdLog log;
        // SetLog hands back the log installed before. It is null here because the previous pass
        // ended by uninstalling its own log, which is about to go out of scope.
        EXPECT_EQ(OdLog::SetLog(&log), nullptr);
        EXPECT_EQ(OdLog::GetLog(), &log);
        EXPECT_EQ(OdLog::LoggingEnabled(), c.enabled) << (c.value ? c.value : "missing");
        EXPECT_EQ(OdLog::SetLog(nullptr), &log);
    }
}

TEST_F(OdLogTest, WriteCreatesTheDefaultFileBehindATimeLine) {
    OdLog log;
    OdLog::SetLog(&log);
    ASSERT_EQ(OdLog::LoggingEnabled(), 1);
    log << "_Tbwrite ret = " << -313 << " ClusterId--AnzRec = " << 7L << "--" << 2u << "\n";
    log.flush();

    // No debug/logFile is set, so the default name is taken relative to the current directory,
    // which the fixture has moved into the temporary one.
    std::filesystem::path file = dir.path() / "odevent.log";
    ASSERT_TRUE(std::filesystem::exists(file));
    std::string text = ReadFile(file);
    EXPECT_TRUE(LogIs(text, {"_Tbwrite ret = -313 ClusterId--AnzRec = 7--2\n"}));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits and leaves the permissions: reading and writing
    // for the owner, nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(OdLogTest, EveryFlushedGroupGetsItsOwnTimeLine) {
    // This log is never installed with SetLog. Writing through the object itself works without
    // that.
    OdLog log;
    log << "ERROR: Commit aborted, ret = " << -4001 << "\n";
    log.flush();
    // Two writes with no flush between them form one group, so the file gets two time lines for
    // three writes.
    log << "first part ";
    log << "second part\n";
    log.flush();
    EXPECT_TRUE(LogIs(ReadFile(dir.path() / "odevent.log"),
                      {"ERROR: Commit aborted, ret = -4001\n", "first part second part\n"}));
}

TEST_F(OdLogTest, ValuesAreWrittenInTheirFormats) {
    config.Set("debug/logFile", (dir.path() / "values.log").string());
    OdLog log;
    // The largest unsigned long has 20 digits, and the expected text holds the first 19 of them.
    // Floating-point values come out with six decimals, so 0.5f reads 0.500000.
    log << static_cast<short>(-3) << "|" << static_cast<unsigned short>(65535) << "|"
        << 18446744073709551615UL << "|" << 0.5f << "|" << 1.25 << "|" << 'c' << "|"
        << reinterpret_cast<void*>(0xabc) << "|";
    // A length of 3 writes "abc" out of "abcdef". A negative length means up to the terminator, so
    // "xy" counts as 2. The return value is the number of characters written.
    EXPECT_EQ(log.write("abcdef", 3), 3);
    EXPECT_EQ(log.write("xy", -1), 2);
    OdLog other;
    log.flush(other);  // the other log's file is flushed, not this one's
    log.flush();
    std::string text = ReadFile(dir.path() / "values.log");
    // Cuts off the time line, whose content changes with every run. Without a new-line, npos + 1
    // wraps to 0 and the whole text would be compared.
    std::string body = text.substr(text.find('\n') + 1);
    EXPECT_EQ(body, "-3|65535|1844674407370955161|0.500000|1.250000|c|0xabc|abcxy");
}

TEST_F(OdLogTest, LogFileThatCannotBeOpenedIsIgnored) {
    config.Set("debug/logFile", (dir.path() / "missing" / "odevent.log").string());
    OdLog log;
    OdLog::SetLog(&log);
    // Enabling depends on the configuration alone. A path that cannot be opened does not switch
    // logging off.
    EXPECT_EQ(OdLog::LoggingEnabled(), 1);
    log << "lost" << 1 << "\n";
    log.flush();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));

    // The next write tries again and succeeds once the directory is there.
    std::filesystem::create_directory(dir.path() / "missing");
    log << "kept\n";
    log.flush();
    // Only "kept" is in the file: text written while the file could not be opened is dropped, not
    // held back for the later attempt.
    EXPECT_TRUE(LogIs(ReadFile(dir.path() / "missing" / "odevent.log"), {"kept\n"}));
}

TEST_F(OdLogTest, FlushWithoutWritesCreatesNoFile) {
    OdLog log;
    // Neither constructing a log nor flushing it may touch the disk. It takes a write to bring the
    // file into being.
    log.flush();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "odevent.log"));
}

TEST_F(OdLogTest, CallDestructorDestroysTheLog) {
    // A log that counts its destructions.
    struct CountedLog : OdLog {
        explicit CountedLog(int& count) : count(count) {}
        ~CountedLog() override { ++count; }
        // A reference to a counter in the test, because the count is read after the log itself is
        // gone.
        int& count;
    };
    int selfDestroyed = 0;
    OdLog* self = new CountedLog(selfDestroyed);
    *self << "x";
    // With null the log destroys itself, so it must come from new and self must not be used after
    // this call.
    self->CallDestructor(nullptr);
    EXPECT_EQ(selfDestroyed, 1);

    int holderDestroyed = 0;
    int targetDestroyed = 0;
    OdLog* holder = new CountedLog(holderDestroyed);
    OdLog* target = new CountedLog(targetDestroyed);
    // With an argument it is the target that is destroyed, and the log the call is made on
    // remains.
    holder->CallDestructor(target);
    EXPECT_EQ(targetDestroyed, 1);
    EXPECT_EQ(holderDestroyed, 0);  // the caller stays
    // The test still owns the holder, since the call above destroyed only the target.
    delete holder;
    EXPECT_EQ(holderDestroyed, 1);
}

// The event log never follows a link planted under its name.
TEST_F(OdLogTest, PlantedLinkInPlaceOfTheLogIsNotWrittenThrough) {
    const auto victim = dir.path() / "victim";
    {
        std::ofstream out(victim, std::ios::binary);
        out << "precious";
    }
    // The link takes the default log name before the first write, so the log meets it when it
    // opens its file.
    std::filesystem::create_symlink(victim, dir.path() / "odevent.log");
    OdLog log;
    OdLog::SetLog(&log);
    log << "text\n";
    log.flush();
    // Only the target's content is checked. The test leaves open what becomes of the link and of
    // the logged text.
    EXPECT_EQ(ReadFile(victim), "precious");
}

}  // namespace
