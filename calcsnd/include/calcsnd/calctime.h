#pragma once
// CalcTime: the time-to-go estimate that a calculation shows in its progress dialog, and the start
// and end times it reports. Durations (the calibration, the rate, the elapsed seconds) come from a
// monotonic clock, so a change of the wall clock does not disturb them; the start and end times
// shown are local time records. The seconds between two local time records count whole dates,
// so a span across a month's end or midnight comes out right.
//
// The estimate: a machine's speed is calibrated by a fixed workload, once per process.
// Before the first UpdateRate it is (total - done) x 3.0 x calibration seconds; from the first
// update on (total - done) x the measured seconds per unit.
#include <cstddef>
#include <cstdint>

// A local time as the clock shows it.
struct FLocalTimeRecord {
    uint16_t year = 0;
    uint16_t month = 0;      // 1..12
    uint16_t dayOfWeek = 0;  // 0 Sunday .. 6 Saturday
    uint16_t day = 0;        // 1..31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t millisecond = 0;
};

// Where CalcTime reads its times; tests give a clock of their own.
class FCalcClock {
public:
    virtual ~FCalcClock();
    // Seconds of a monotonic clock from an arbitrary origin.
    virtual double MonotonicSeconds() const = 0;
    // The machine's local time now.
    virtual FLocalTimeRecord LocalTime() const = 0;
};

// The machine's clocks (steady clock, local time zone). A process-wide object.
const FCalcClock& SystemCalcClock();

class CalcTime {
public:
    // Seconds per unit before the first update, in units of the calibration.
    static constexpr double kInitialRate = 3.0;

    // Calibrates on the system clock: the seconds that 7,000,000 rounds of a fixed multiply and
    // divide take, measured once per process by the first timer made this way and taken as it
    // is by every later one. total and done 0.
    CalcTime();
    // With clock and a known calibration (seconds); no workload is run.
    CalcTime(const FCalcClock& clock, double calibrationSeconds);
    virtual ~CalcTime();

    void SetTotal(int units) { total = units; }
    // Remembers now as the start (local time and monotonic).
    void Start();
    void IncrementDone() { ++done; }
    // rate = monotonic seconds since Start / done; nothing while done is 0 or below.
    void UpdateRate();

    // Writes into buffer (size characters, terminator included; cut when short) the estimate:
    // s = the seconds to go truncated toward zero; s > 3600: "%2.1f hours to go." with s / 3600;
    // s > 60: "%d min. to go." with s / 60 truncated; else "%d sec. to go." with s.
    void FormatTimeToGo(char* buffer, std::size_t size) const;
    // The same for a number of seconds.
    static void FormatSecondsToGo(int seconds, char* buffer, std::size_t size);

    // Remembers now as the end; the whole monotonic seconds since Start, truncated toward zero.
    int ElapsedSeconds();

    // The start or end time as text: "hh:mm:ss AM   " (12-hour clock, the locale's AM/PM
    // designator, three blanks), then the date "Saturday, December 12, 2026" (weekday and month
    // named in the locale), the whole cut to size characters with the terminator. The date is
    // never cut on its own: "Wednesday, September 30, 2026" fits the 48 characters callers pass.
    void FormatStart(char* buffer, std::size_t size) const;
    void FormatEnd(char* buffer, std::size_t size) const;
    // The same for any record.
    static void FormatLocalTime(const FLocalTimeRecord& time, char* buffer, std::size_t size);

    // The seconds from a to b with their whole dates: days between the two dates (any months and
    // years), hours, minutes, seconds and milliseconds.
    static double SecondsBetween(const FLocalTimeRecord& a, const FLocalTimeRecord& b);

    int Total() const { return total; }
    int Done() const { return done; }
    double Calibration() const { return calibration; }
    double Rate() const { return rate; }
    bool Updated() const { return updated; }
    const FLocalTimeRecord& StartTime() const { return start; }
    const FLocalTimeRecord& EndTime() const { return end; }

private:
    const FCalcClock* clock;
    int32_t total = 0;
    int32_t done = 0;
    FLocalTimeRecord start;
    FLocalTimeRecord end;
    double calibration = 0.0;
    double rate = kInitialRate;
    bool updated = false;
    double startSeconds = 0.0;  // monotonic seconds at Start
};
