// The time-to-go estimate of a calculation (see calcsnd/calctime.h).
#include <calcsnd/calctime.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <locale.h>

namespace {

// Rounds of the calibration workload.
constexpr int kCalibrationRounds = 7000000;

class SystemClock : public FCalcClock {
public:
    double MonotonicSeconds() const override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration<double>(now).count();
    }
    FLocalTimeRecord LocalTime() const override {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        const auto sinceSecond = now - std::chrono::system_clock::from_time_t(seconds);
        long milliseconds =
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond)
                                  .count());
        if (milliseconds < 0 || milliseconds > 999) milliseconds = 0;
        std::tm local{};
        localtime_r(&seconds, &local);
        FLocalTimeRecord record;
        record.year = static_cast<uint16_t>(local.tm_year + 1900);
        record.month = static_cast<uint16_t>(local.tm_mon + 1);
        record.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
        record.day = static_cast<uint16_t>(local.tm_mday);
        record.hour = static_cast<uint16_t>(local.tm_hour);
        record.minute = static_cast<uint16_t>(local.tm_min);
        record.second = static_cast<uint16_t>(local.tm_sec);
        record.millisecond = static_cast<uint16_t>(milliseconds);
        return record;
    }
};

// Days from 1970-01-01 to the date, for any year, month and day (a month or day outside its
// range counts on into the next ones, as the proleptic Gregorian calendar does).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Months outside 1..12 move the year.
    year += (month - 1 >= 0 ? (month - 1) / 12 : (month - 12) / 12);
    month = ((month - 1) % 12 + 12) % 12 + 1;
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Copies text into buffer from used on, as far as size leaves room for the terminator; the new
// length.
std::size_t AppendCut(char* buffer, std::size_t size, std::size_t used, const char* text) {
    while (*text != '\0' && used + 1 < size) buffer[used++] = *text++;
    buffer[used] = '\0';
    return used;
}

// The seconds the calibration workload takes on this machine. The machine does not change while
// the process runs, so the workload runs once, for the first timer (thread-safe).
double ProcessCalibration(const FCalcClock& clock) {
    static const double seconds = [&clock] {
        const double t0 = clock.MonotonicSeconds();
        // The workload's values go through a volatile so that the optimiser must run every round.
        volatile double a = 0.0;
        for (int round = 0; round < kCalibrationRounds; ++round) {
            a = 0.000001 * 1000000.0;
            a = a / 1000000.0;
        }
        return clock.MonotonicSeconds() - t0;
    }();
    return seconds;
}

}  // namespace

FCalcClock::~FCalcClock() = default;

const FCalcClock& SystemCalcClock() {
    static const SystemClock clock;
    return clock;
}

CalcTime::CalcTime() : clock(&SystemCalcClock()), calibration(ProcessCalibration(*clock)) {}

CalcTime::CalcTime(const FCalcClock& givenClock, double calibrationSeconds)
    : clock(&givenClock), calibration(calibrationSeconds) {}

CalcTime::~CalcTime() = default;

void CalcTime::Start() {
    start = clock->LocalTime();
    startSeconds = clock->MonotonicSeconds();
}

void CalcTime::UpdateRate() {
    if (done <= 0) return;
    rate = (clock->MonotonicSeconds() - startSeconds) / done;
    updated = true;
}

void CalcTime::FormatTimeToGo(char* buffer, std::size_t size) const {
    const double remaining = static_cast<double>(total) - static_cast<double>(done);
    const double seconds = updated ? remaining * rate : remaining * kInitialRate * calibration;
    // Truncated toward zero; kept within an int for absurd totals.
    int whole = 0;
    if (seconds >= 2147483647.0)
        whole = 2147483647;
    else if (seconds > -2147483648.0)
        whole = static_cast<int>(seconds);
    else
        whole = -2147483647 - 1;
    FormatSecondsToGo(whole, buffer, size);
}

void CalcTime::FormatSecondsToGo(int seconds, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return;
    if (seconds > 3600)
        std::snprintf(buffer, size, "%2.1f hours to go.", seconds / 3600.0);
    else if (seconds > 60)
        std::snprintf(buffer, size, "%d min. to go.", seconds / 60);
    else
        std::snprintf(buffer, size, "%d sec. to go.", seconds);
}

int CalcTime::ElapsedSeconds() {
    end = clock->LocalTime();
    const double elapsed = clock->MonotonicSeconds() - startSeconds;
    return static_cast<int>(elapsed);
}

void CalcTime::FormatStart(char* buffer, std::size_t size) const {
    FormatLocalTime(start, buffer, size);
}

void CalcTime::FormatEnd(char* buffer, std::size_t size) const { FormatLocalTime(end, buffer, size); }

void CalcTime::FormatLocalTime(const FLocalTimeRecord& time, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return;
    std::tm fields{};
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_wday = time.dayOfWeek;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    // The names and the AM/PM designator of the system's default locale; the C locale's when
    // the environment names none that is installed.
    locale_t names = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (names == static_cast<locale_t>(nullptr))
        names = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    char timeText[64] = "";
    char dateText[128] = "";
    if (names != static_cast<locale_t>(nullptr)) {
        strftime_l(timeText, sizeof timeText, "%I:%M:%S %p   ", &fields, names);
        strftime_l(dateText, sizeof dateText, "%A, %B %d, %Y", &fields, names);
        freelocale(names);
    }
    std::size_t used = AppendCut(buffer, size, 0, timeText);
    AppendCut(buffer, size, used, dateText);
}

double CalcTime::SecondsBetween(const FLocalTimeRecord& a, const FLocalTimeRecord& b) {
    const int64_t days = DaysFromCivil(b.year, b.month, b.day) - DaysFromCivil(a.year, a.month, a.day);
    const double wholeSeconds =
        ((static_cast<double>(days) * 24.0 + (b.hour - a.hour)) * 60.0 + (b.minute - a.minute)) *
            60.0 +
        (b.second - a.second);
    return wholeSeconds + (b.millisecond - a.millisecond) * 0.001;
}
