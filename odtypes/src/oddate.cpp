/*
 * Calendar dates, times of day and the pair of both, with conversion, arithmetic, comparison and
 * stored forms. Date arithmetic goes through an absolute day number, which dayabs makes and
 * dateabs turns back into fields. Times are worked field by field, carrying or borrowing from
 * seconds up to hours and wrapping at midnight. The comparisons are spelled operator!= but give a
 * signed order, with 0 for equal.
 */
#include <odtypes/oddate.h>

#include <cstring>

#include <odbasics/codec.h>
#include <odbasics/odclock.h>
#include <odtypes/odstring.h>

#include "oddatestore.h"

// ---- OdDate ------------------------------------------------------------------------------------

OdDate::OdDate() { Today(); }

OdDate::OdDate(int32_t dayNumber) { dateabs(dayNumber); }

OdDate& OdDate::Today() {
  bdate today{};
  bksgetdate(&today);
  year = today.year;
  month = static_cast<int8_t>(today.month);
  day = static_cast<int8_t>(today.day);
  return *this;
}

// The formula counts years from March, which puts the leap day last: c has to come out as -1 for
// January and February and 0 for the other months. 2000-01-01 gives 2451545.
int32_t OdDate::dayabs() const {
  const int32_t y = year, m = month, d = day;
  const int32_t c = divide(m - 14, 12);
  return d - 32075 + divide(1461 * (y + 4800 + c), 4) + divide(367 * (m - 2 - 12 * c), 12) -
         divide(3 * divide(y + 4900 + c, 100), 4);
}

// The inverse of dayabs: takes off centuries (n), years (i) and months from March (j) in turn,
// leaving the remaining days in l. Day number 2451545 gives n 68, i 99, j 11 and k 1, which is
// 2000-01-01.
OdDate& OdDate::dateabs(int32_t dayNumber) {
  // 64-bit for the first steps: 4 * l passes int32 for day numbers beyond about 536 million.
  const int64_t l64 = int64_t{dayNumber} + 68569;
  const int64_t n64 = 4 * l64 / 146097;
  int32_t l = static_cast<int32_t>(l64 - (146097 * n64 + 3) / 4);
  const int32_t n = static_cast<int32_t>(n64);
  const int32_t i = divide(4000 * (l + 1), 1461001);
  l = l - divide(1461 * i, 4) + 31;
  const int32_t j = divide(80 * l, 2447);
  day = static_cast<int8_t>(l - divide(2447 * j, 80));
  const int32_t k = divide(j, 11);
  month = static_cast<int8_t>(j + 2 - 12 * k);
  year = static_cast<int16_t>(100 * (n - 49) + i + k);
  return *this;
}

int32_t OdDate::daynxtmonth() const {
  // A month of 13 is January of the next year.
  const OdDate first(year, static_cast<int8_t>(month + 1), 1);
  return first.dayabs() - dayabs();
}

// The last test catches days beyond the end of the month: 30 February has a day number on or after
// 1 March, so its distance to the next month is zero or less.
int OdDate::IsDate() const {
  return day >= 1 && day <= 31 && month >= 1 && month <= 12 && daynxtmonth() > 0 ? 1 : 0;
}

// Months count from March as 1, so January and February are 11 and 12 of the year before. For
// 2000-01-01 s is 195, w is 6 and the result 5, Saturday; Monday is 0.
unsigned OdDate::DayOfTheDate() const {
  const int32_t y = year + divide(month - 14, 12);
  const int32_t m = (month + 10) - 12 * divide(month + 10, 13);
  const int32_t s = day + divide(13 * m - 1, 5) + divide(5 * (y - 100 * divide(y, 100)), 4) +
                    divide(y, 400) + 77 - 2 * divide(y, 100);
  int32_t w = s % 7;
  if (w < 0) w += 7;
  return w == 0 ? 6u : static_cast<unsigned>(w - 1);
}

OdString OdDate::PrintDayOfTheDate() const {
  static const char* const kNames[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                        "Friday", "Saturday", "Sunday"};
  const unsigned d = DayOfTheDate();
  return OdString(d < 7 ? kNames[d] : "no day");
}

// Negative when this date is earlier. A field of -1 on either side matches anything and leaves the
// decision to the next field, so a result of 0 need not mean identical dates.
int OdDate::operator!=(const OdDate& other) const {
  int result = 0;
  if (year != -1 && other.year != -1) {
    result = year - other.year;
    if (result) return result;
  }
  if (month != -1 && other.month != -1) {
    result = month - other.month;
    if (result) return result;
  }
  if (day != -1 && other.day != -1) result = day - other.day;
  return result;
}

// A nonzero result is negative when the signs of a and b differ: modulo(7, -3) is -1, where %
// gives 1. b must not be zero.
int32_t OdDate::modulo(int32_t a, int32_t b) {
  const int32_t r = (a < 0 ? -a : a) % (b < 0 ? -b : b);
  return (a < 0) != (b < 0) ? -r : r;
}

// ---- OdTime ------------------------------------------------------------------------------------

OdTime::OdTime() { Now(); }

// Splits seconds since midnight: 3661 gives 01:01:01. Nothing is reduced to one day, so 86400
// gives hour 24, which IsTime rejects.
OdTime::OdTime(int32_t seconds)
    : hour(static_cast<int8_t>(seconds / 3600)),
      minute(static_cast<int8_t>((seconds % 3600) / 60)),
      second(static_cast<int8_t>((seconds % 3600) % 60)) {}

OdTime& OdTime::Now() {
  btime now{};
  bksgettime(&now);
  hour = static_cast<int8_t>(now.hour);
  minute = static_cast<int8_t>(now.minute);
  second = static_cast<int8_t>(now.second);
  return *this;
}

// 23:59:30 plus 45 turns 75 seconds into 15 and a carry, 60 minutes into 0 and a carry, and hour
// 24 into 0.
OdTime OdTime::operator+(int32_t s) const {
  OdTime t(*this);
  t.hour = static_cast<int8_t>(t.hour + s / 3600);
  t.minute = static_cast<int8_t>(t.minute + (s / 60) - 60 * (s / 3600));
  t.second = static_cast<int8_t>(t.second + s % 60);
  if (t.second >= 60) {
    t.second = static_cast<int8_t>(t.second - 60);
    ++t.minute;
  }
  if (t.minute >= 60) {
    t.minute = static_cast<int8_t>(t.minute - 60);
    ++t.hour;
  }
  if (t.hour >= 24) t.hour = static_cast<int8_t>(t.hour % 24);
  return t;
}

namespace {
// Seconds must be settled before minutes and minutes before hours, since each borrow can push the
// next field below zero. For two valid times one addition per field is enough.
void Borrow(OdTime& t) {
  if (t.second < 0) {
    t.second = static_cast<int8_t>(t.second + 60);
    --t.minute;
  }
  if (t.minute < 0) {
    t.minute = static_cast<int8_t>(t.minute + 60);
    --t.hour;
  }
  if (t.hour < 0) t.hour = static_cast<int8_t>(t.hour + 24);
}
}  // namespace

OdTime OdTime::operator-(int32_t s) const {
  OdTime t(*this);
  t.hour = static_cast<int8_t>(t.hour - s / 3600);
  t.minute = static_cast<int8_t>(t.minute - (s % 3600) / 60);
  t.second = static_cast<int8_t>(t.second - s % 60);
  Borrow(t);
  return t;
}

// The distance from other forward to this time, across midnight if needed: 01:00:00 minus 23:30:00
// is 01:30:00.
OdTime OdTime::operator-(const OdTime& other) const {
  OdTime t(*this);
  t.hour = static_cast<int8_t>(t.hour - other.hour);
  t.minute = static_cast<int8_t>(t.minute - other.minute);
  t.second = static_cast<int8_t>(t.second - other.second);
  Borrow(t);
  return t;
}

int OdTime::operator!=(const OdTime& other) const {
  if (hour != other.hour) return hour < other.hour ? -1 : 1;
  if (minute != other.minute) return minute < other.minute ? -1 : 1;
  if (second != other.second) return second < other.second ? -1 : 1;
  return 0;
}

int OdTime::IsTime() const {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59
             ? 1
             : 0;
}

// ---- OdDateTime --------------------------------------------------------------------------------

OdDateTime& OdDateTime::Now() {
  time.Now();
  date.Today();
  return *this;
}

// The time counts only when the dates compare as 0, which includes dates matched through -1
// fields.
int OdDateTime::operator!=(const OdDateTime& other) const {
  const int d = date != other.date;
  return d ? d : (time != other.time);
}

// ---- stored forms ------------------------------------------------------------------------------

int32_t OdDateStore(void* destination, const OdDate* source, uint8_t mode, uint32_t count) {
  return odtypes_detail::StoreDates(destination, source, mode, count);
}

int32_t OdDateLoad(OdDate* destination, const void* source, uint8_t mode, uint32_t count) {
  return odtypes_detail::LoadDates(destination, source, mode, count);
}

int32_t OdTimeStore(void* destination, const OdTime* source, uint8_t mode, uint32_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  for (uint32_t i = 0; i < count; ++i, out += 3) {
    CharStore(out, &source[i].hour, mode, 1);
    CharStore(out + 1, &source[i].minute, mode, 1);
    CharStore(out + 2, &source[i].second, mode, 1);
  }
  return static_cast<int32_t>(3 * count);
}

int32_t OdTimeLoad(OdTime* destination, const void* source, uint8_t mode, uint32_t count) {
  const auto* in = static_cast<const unsigned char*>(source);
  for (uint32_t i = 0; i < count; ++i, in += 3) {
    CharStore(&destination[i].hour, in, mode, 1);
    CharStore(&destination[i].minute, in + 1, mode, 1);
    CharStore(&destination[i].second, in + 2, mode, 1);
  }
  return static_cast<int32_t>(3 * count);
}

int32_t OdDateTimeStore(void* destination, const OdDateTime* source, uint8_t mode,
                        uint32_t count) {
  // 3 is the number of bytes OdTimeStore writes per time, giving records of 7 bytes with the date;
  // the two must change together.
  return odtypes_detail::StoreDateTimes<3>(destination, source, mode, count, OdDateStore,
                                           OdTimeStore);
}

int32_t OdDateTimeLoad(OdDateTime* destination, const void* source, uint8_t mode,
                       uint32_t count) {
  return odtypes_detail::LoadDateTimes<3>(destination, source, mode, count, OdDateLoad,
                                          OdTimeLoad);
}
