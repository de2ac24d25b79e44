// Time to go of a calculation: the text of a number of seconds, the estimate before and after the
// first measured rate, elapsed seconds from the monotonic clock, the seconds between two local
// times with their whole dates, and the start and end texts.
#include <calcsnd/calctime.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A clock the test sets by hand.
class HandClock : public FCalcClock {
public:
    double MonotonicSeconds() const override { return monotonic; }
    FLocalTimeRecord LocalTime() const override { return local; }

    double monotonic = 0.0;
    FLocalTimeRecord local;
};

FLocalTimeRecord At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                    uint16_t second, uint16_t millisecond = 0, uint16_t dayOfWeek = 0) {
    FLocalTimeRecord record;
    record.year = year;
    record.month = month;
    record.day = day;
    record.dayOfWeek = dayOfWeek;
    record.hour = hour;
    record.minute = minute;
    record.second = second;
    record.millisecond = millisecond;
    return record;
}

std::string SecondsText(int seconds) {
    char buffer[48];
    CalcTime::FormatSecondsToGo(seconds, buffer, sizeof buffer);
    return buffer;
}

TEST(CalcTimeText, SecondsMinutesAndHoursAtTheirBounds) {
    struct Case {
        int seconds;
        const char* text;
    } cases[] = {
        {0, "0 sec. to go."},          {60, "60 sec. to go."},     {61, "1 min. to go."},
        {119, "1 min. to go."},        {120, "2 min. to go."},     {3600, "60 min. to go."},
        {3601, "1.0 hours to go."},    {5400, "1.5 hours to go."}, {36000, "10.0 hours to go."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(SecondsText(c.seconds), c.text);
    }
    char small[6];
    CalcTime::FormatSecondsToGo(3601, small, sizeof small);
    EXPECT_STREQ(small, "1.0 h");  // cut, and terminated inside the buffer
}

TEST(CalcTimeEstimate, CalibrationBeforeTheFirstUpdateMeasuredRateAfterIt) {
    HandClock clock;
    clock.monotonic = 100.0;
    CalcTime time(clock, 0.5);
    time.SetTotal(10);
    time.Start();
    char text[48];
    // 10 units x 3.0 x 0.5 s.
    time.FormatTimeToGo(text, sizeof text);
    EXPECT_STREQ(text, "15 sec. to go.");
    // An update before any unit is done measures nothing (and divides by nothing).
    clock.monotonic = 104.0;
    time.UpdateRate();
    EXPECT_FALSE(time.Updated());
    time.FormatTimeToGo(text, sizeof text);
    EXPECT_STREQ(text, "15 sec. to go.");

    for (int unit = 0; unit < 4; ++unit) time.IncrementDone();
    clock.monotonic = 112.0;  // 12 s for 4 units
    time.UpdateRate();
    EXPECT_DOUBLE_EQ(time.Rate(), 3.0);
    // 6 units left x 3 s each; the calibration no longer enters.
    time.FormatTimeToGo(text, sizeof text);
    EXPECT_STREQ(text, "18 sec. to go.");

    for (int unit = 4; unit < 10; ++unit) time.IncrementDone();
    clock.monotonic = 130.0;
    time.UpdateRate();
    time.FormatTimeToGo(text, sizeof text);
    EXPECT_STREQ(text, "0 sec. to go.");
}

TEST(CalcTimeEstimate, ElapsedSecondsComeFromTheMonotonicClock) {
    HandClock clock;
    clock.monotonic = 50.0;
    clock.local = At(2026, 12, 14, 20, 0, 0);
    CalcTime time(clock, 0.1);
    time.Start();
    // The wall clock is set back an hour while the calculation runs.
    clock.local = At(2026, 12, 14, 19, 1, 15, 900);
    clock.monotonic = 125.9;
    EXPECT_EQ(time.ElapsedSeconds(), 75);
    EXPECT_EQ(time.EndTime().minute, 1);
    EXPECT_EQ(time.StartTime().hour, 20);
}

TEST(CalcTimeEstimate, TheDefaultConstructorRunsTheCalibration) {
    const CalcTime time;
    EXPECT_GT(time.Calibration(), 0.0);
    EXPECT_EQ(time.Total(), 0);
    EXPECT_EQ(time.Done(), 0);
    EXPECT_EQ(time.Rate(), 3.0);
}

// The machine does not change while the process runs: the workload runs for the first timer
// only, and every later timer takes its calibration as it is.
TEST(CalcTimeEstimate, TheCalibrationRunsOncePerProcess) {
    const CalcTime first;
    for (int i = 0; i < 3; ++i) {
        const CalcTime later;
        EXPECT_EQ(later.Calibration(), first.Calibration());
    }
}

TEST(CalcTimeSpan, SecondsBetweenLocalTimesCountWholeDates) {
    struct Case {
        const char* what;
        FLocalTimeRecord from;
        FLocalTimeRecord to;
        double seconds;
    } cases[] = {
        {"across midnight", At(2026, 12, 14, 23, 59, 59, 500), At(2026, 12, 15, 0, 0, 0, 250), 0.75},
        {"across a month's end", At(2026, 1, 31, 23, 59, 59), At(2026, 2, 1, 0, 0, 1), 2.0},
        {"across a year's end", At(2026, 12, 31, 23, 0, 0), At(2027, 1, 1, 1, 0, 0), 7200.0},
        {"over a leap day", At(2028, 2, 28, 12, 0, 0), At(2028, 3, 1, 12, 0, 0), 172800.0},
        {"same day", At(2026, 6, 1, 8, 30, 0, 0), At(2026, 6, 1, 9, 45, 30, 125), 4530.125},
        {"backwards", At(2026, 3, 1, 0, 0, 0), At(2026, 2, 28, 23, 59, 0), -60.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(CalcTime::SecondsBetween(c.from, c.to), c.seconds, 1e-9);
    }
}

// Formats with the C locale's names, whatever the machine's default is.
class CLocaleTimeText : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* value = std::getenv("LC_ALL")) {
            hadValue = true;
            saved = value;
        }
        setenv("LC_ALL", "C", 1);
    }
    void TearDown() override {
        if (hadValue)
            setenv("LC_ALL", saved.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    bool hadValue = false;
    std::string saved;
};

TEST_F(CLocaleTimeText, TwelveHourTimeThreeBlanksAndTheLongDate) {
    struct Case {
        FLocalTimeRecord time;
        const char* text;
    } cases[] = {
        {At(2026, 12, 12, 19, 45, 3, 0, 6), "07:45:03 PM   Saturday, December 12, 2026"},
        {At(2026, 9, 30, 0, 5, 9, 0, 3), "12:05:09 AM   Wednesday, September 30, 2026"},
        {At(2027, 1, 4, 12, 0, 0, 0, 1), "12:00:00 PM   Monday, January 04, 2027"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[48];
        CalcTime::FormatLocalTime(c.time, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text);
    }
    HandClock clock;
    clock.local = cases[0].time;
    CalcTime time(clock, 1.0);
    time.Start();
    clock.local = cases[1].time;
    time.ElapsedSeconds();
    char start[48];
    char end[48];
    time.FormatStart(start, sizeof start);
    time.FormatEnd(end, sizeof end);
    EXPECT_STREQ(start, cases[0].text);
    EXPECT_STREQ(end, cases[1].text);
    char small[12];
    time.FormatStart(small, sizeof small);
    EXPECT_STREQ(small, "07:45:03 PM");
}

}  // namespace
