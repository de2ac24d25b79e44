// The local date and time.
#include <odbasics/odclock.h>

#include <ctime>

namespace {
bool LocalNow(std::tm& tm) {
    ::tzset();  // localtime_r need not read the zone itself; timezone below depends on it
    std::time_t now = std::time(nullptr);
    return ::localtime_r(&now, &tm) != nullptr;
}
}  // namespace

void bksgetdate(bdate* date) {
    std::tm tm{};
    if (!date || !LocalNow(tm)) return;
    date->year = static_cast<int16_t>(tm.tm_year + 1900);
    date->month = static_cast<uint8_t>(tm.tm_mon + 1);
    date->day = static_cast<uint8_t>(tm.tm_mday);
}

void bksgettime(btime* time) {
    std::tm tm{};
    if (!time || !LocalNow(tm)) return;
    time->hour = static_cast<uint8_t>(tm.tm_hour);
    time->minute = static_cast<uint8_t>(tm.tm_min);
    time->second = static_cast<uint8_t>(tm.tm_sec);
    time->timezone = static_cast<int32_t>(::timezone);
}
