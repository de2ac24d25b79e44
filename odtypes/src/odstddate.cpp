// The standard date, interval, time and time-stamp values, their stored forms and their compare
// functions.
#include <odtypes/odstddate.h>

#include <cmath>
#include <cstring>

#include <odbasics/codec.h>
#include <odbasics/odclock.h>
#include <odtypes/oddate.h>
#include <odtypes/odtypcmp.h>

#include "oddatestore.h"

namespace {

// The default time zone of every time made without one (a zone hour).
int g_defaultZone = 0;

// Keeps the low 8 bits of the zone, so a default of -5 becomes 251 and then -5 again as a signed
// byte.
int8_t ZoneByte() { return static_cast<int8_t>(g_defaultZone & 0xFF); }

// Truncation toward zero that never leaves the range of an int32 (NaN gives 0).
int64_t Trunc(double v) {
  // NaN is the one value unequal to itself, so it is caught here before the range tests, which it
  // would pass.
  if (!(v == v)) return 0;
  // Converting a double that does not fit the integer type is undefined in C++, so both ends are
  // clamped before the cast.
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483648.0) return -2147483648LL;
  return static_cast<int64_t>(v);
}

// The overlap rule: order the first pair by cmpFirst, then test the second pair against it
// with cmp (cmp(x, y) < 0: x before y).
template <typename A, typename B, typename OrderA, typename Cmp>
int Overlap(const A& s1, const A& e1, const B& s2, const B& e2, OrderA orderA, Cmp cmp) {
  // The first pair may arrive in either order. With 5..3 against 1..9, lo is 3 and hi is 5;
  // neither 1 nor 9 lies within, but the enclosing test below still finds the overlap.
  const A& lo = orderA(s1, e1) <= 0 ? s1 : e1;
  const A& hi = orderA(s1, e1) <= 0 ? e1 : s1;
  // Both ends are inclusive, so ranges that merely touch count as overlapping.
  auto within = [&](const B& x) { return cmp(x, lo) >= 0 && cmp(x, hi) <= 0; };
  if (within(s2) || within(e2)) return 1;
  // The second pair may enclose the first without either of its ends lying inside it. It is not
  // sorted beforehand, so the test is made for both orders.
  if (cmp(s2, lo) <= 0 && cmp(e2, hi) >= 0) return 1;
  if (cmp(e2, lo) <= 0 && cmp(s2, hi) >= 0) return 1;
  return 0;
}

// For these types operator!= yields a signed difference, not a bool, which is why it can serve as
// an ordering.
int DateOrder(const d_Date& a, const d_Date& b) { return a != b; }
int TimeOrder(const d_Time& a, const d_Time& b) { return a != b; }
int StampOrder(const d_Timestamp& a, const d_Timestamp& b) { return a.Order(b); }

}  // namespace

// ---- d_Interval --------------------------------------------------------------------------------

d_Interval::d_Interval(int day, int hour, int minute, float second) {
  // The parts are summed as magnitudes and a single negative part negates the whole: day -1 with
  // hour 2 gives -(86400 + 7200) = -93600 seconds, not -79200.
  float v = std::fabs(second);
  v = v + static_cast<float>(std::abs(minute)) * 60.0f;
  v = v + static_cast<float>(std::abs(hour)) * 3600.0f;
  v = v + static_cast<float>(std::abs(day)) * 86400.0f;
  if (day < 0 || hour < 0 || minute < 0 || !(second >= 0.0f)) v = -v;
  value = v;
}

// ---- d_Date ------------------------------------------------------------------------------------

d_Date::d_Date() {
  // Default construction reads the clock, and current() depends on that.
  bdate today{};
  bksgetdate(&today);
  year = static_cast<int16_t>(today.year);
  month = static_cast<int8_t>(today.month);
  day = static_cast<int8_t>(today.day);
}

// Starts from 1 January and lets setAbsDate carry over month ends: day 32 becomes 1 February, and
// day 0 becomes 31 December of the year before.
d_Date::d_Date(int16_t y, uint16_t dayOfYear) : year(y), month(1), day(1) {
  setAbsDate(getAbsDate() + static_cast<int32_t>(dayOfYear) - 1);
}

d_Date::d_Date(const d_Timestamp& other) : d_Date(other.date) {}
d_Date::d_Date(const OdDate& other) : year(other.year), month(other.month), day(other.day) {}
d_Date::d_Date(const OdDateTime& other) : d_Date(other.date) {}

d_Date& d_Date::operator=(const d_Timestamp& other) { return *this = other.date; }
d_Date& d_Date::operator=(const OdDate& other) {
  year = other.year;
  month = other.month;
  day = other.day;
  return *this;
}
d_Date& d_Date::operator=(const OdDateTime& other) { return *this = other.date; }

d_Date d_Date::current() { return d_Date(); }

// Gives a continuous day number, one below the astronomical Julian day number. For 1 January 2000,
// y is 1999 and m is 14, so n = 730134 + 428 + 1 + 1720994 = 2451557; the century correction adds
// 2 - 19 + 4 and leaves 2451544.
int32_t d_Date::getAbsDate() const {
  double m = 0, y = 0;
  // January and February count as months 14 and 15 of the previous year, which puts the leap day
  // at the end of the counting year, where it shifts no later month.
  if (month > 2) {
    m = month + 1;
    y = year;
  } else {
    m = month + 13;
    y = year - 1;
  }
  // The factor 30.6001 instead of 30.6 keeps the products for m of 5, 10 and 15 just above a whole
  // number; a rounding error below it would lose a day in the truncation.
  int64_t n = Trunc(y * 365.25) + Trunc(m * 30.6001) + day + 1720994;
  // 2299170 is the uncorrected number of 15 October 1582, the first Gregorian day. The correction
  // turns it into 2299160, directly after 4 October 1582 with 2299159, so day arithmetic crosses
  // the calendar change without a gap.
  if (n >= 2299170) {
    const int64_t a = Trunc(y / 100.0);
    n = n + 2 - a + Trunc(static_cast<double>(a) / 4.0);
  }
  return static_cast<int32_t>(n);
}

// The inverse of getAbsDate; both must keep the same offset and the same calendar change. For
// 2451544, j is 2451545 and becomes 2451558 after the correction, then c = 6715, d = 2452653 and e
// = 14, which gives day 1, month 1, year 2000.
d_Date& d_Date::setAbsDate(int32_t dayNumber) {
  double j = static_cast<double>(dayNumber) + 1.0;
  // Because of the 1 added above, this first holds for day number 2299160, which is 15 October
  // 1582.
  if (j > 2299160.0) {
    const double a = static_cast<double>(Trunc((j - 1867216.25) / 36524.25));
    j = j + 1 + a - static_cast<double>(Trunc(a / 4.0));
  }
  const double b = j + 1524;
  const double c = static_cast<double>(Trunc((b - 122.1) / 365.25));
  const double d = static_cast<double>(Trunc(365.25 * c));
  const double e = static_cast<double>(Trunc((b - d) / 30.6001));
  day = static_cast<int8_t>(Trunc(b - d - static_cast<double>(Trunc(30.6001 * e))));
  // Undoes the month shift of getAbsDate: e of 14 and 15 are January and February, and their year
  // is one more than the counting year.
  const int64_t m = e < 14 ? Trunc(e - 1) : Trunc(e - 13);
  month = static_cast<int8_t>(m);
  year = static_cast<int16_t>(Trunc(c - 4716) + (m < 3 ? 1 : 0));
  return *this;
}

uint16_t d_Date::day_of_year() const {
  const d_Date first(year, static_cast<uint16_t>(1), static_cast<uint16_t>(1));
  return static_cast<uint16_t>(getAbsDate() - first.getAbsDate() + 1);
}

d_Date::Weekday d_Date::day_of_week() const {
  // The offset 2 makes Sunday 0: 1 January 2000 has number 2451544, and 2451546 % 7 is 6, a
  // Saturday.
  int32_t w = (getAbsDate() + 2) % 7;
  // The remainder takes the sign of the dividend, so negative day numbers need a shift back into
  // 0..6.
  if (w < 0) w += 7;
  return static_cast<Weekday>(w);
}

d_Date& d_Date::next(Weekday weekday) {
  int32_t k = static_cast<int32_t>(weekday) - static_cast<int32_t>(day_of_week());
  // Keeps the step within 1..7, so the result is strictly later and asking for the current weekday
  // moves a full week. From Saturday (6) to Sunday (0), k is -6 and becomes 1.
  if (k <= 0) k += 7;
  return setAbsDate(getAbsDate() + k);
}

d_Date& d_Date::previous(Weekday weekday) {
  int32_t k = static_cast<int32_t>(day_of_week()) - static_cast<int32_t>(weekday);
  // Mirrors next(): the step back is 1..7 days and never 0.
  if (k <= 0) k += 7;
  return setAbsDate(getAbsDate() - k);
}

uint16_t d_Date::days_in_month(int16_t y, uint16_t m) {
  // A month outside 1..12 yields 0 rather than an error, so callers can use the result as a
  // validity test.
  if (m == 0 || m > 12) return 0;
  if (m == 2) {
    // Century years before 1600 stay leap years, in step with the Julian part of getAbsDate: 1500
    // has 29 days in February, 1900 has 28 and 2000 has 29.
    const bool leap = y % 4 == 0 && !(y >= 1600 && y % 100 == 0 && y % 400 != 0);
    return leap ? 29 : 28;
  }
  return m == 4 || m == 6 || m == 9 || m == 11 ? 30 : 31;
}

d_Date& d_Date::operator+=(const d_Interval& iv) {
  // Only whole days count, truncated toward zero: 36 hours move the date by one day, and 23 hours
  // leave it unchanged.
  return setAbsDate(getAbsDate() + static_cast<int32_t>(Trunc(iv.value / 86400.0f)));
}
d_Date& d_Date::operator-=(const d_Interval& iv) {
  return setAbsDate(getAbsDate() - static_cast<int32_t>(Trunc(iv.value / 86400.0f)));
}
d_Date d_Date::operator++(int) {
  const d_Date old(*this);
  setAbsDate(getAbsDate() + 1);
  return old;
}
d_Date d_Date::operator--(int) {
  const d_Date old(*this);
  setAbsDate(getAbsDate() - 1);
  return old;
}

d_Date operator+(const d_Date& date, const d_Interval& iv) {
  d_Date d(date);
  return d += iv;
}
d_Date operator+(const d_Interval& iv, const d_Date& date) { return date + iv; }
d_Date operator-(const d_Date& date, const d_Interval& iv) {
  d_Date d(date);
  return d -= iv;
}

// ---- d_Time ------------------------------------------------------------------------------------

void d_Time::set_default_Time_Zone(Time_Zone zone) { g_defaultZone = zone; }

void d_Time::set_default_Time_Zone_to_local() {
  btime now{};
  bksgettime(&now);
  // The division drops part hours, so an offset of 19800 seconds gives zone 5. An offset of 0
  // leaves the current default in place.
  if (now.timezone != 0) g_defaultZone = now.timezone / 3600;
}

int d_Time::default_Time_Zone() { return g_defaultZone; }

d_Time::d_Time() {
  btime now{};
  bksgettime(&now);
  zoneHour = ZoneByte();
  // The stored hour includes the zone and is not wrapped at 24. Code that compares or moves times
  // subtracts zoneHour again, so every way of setting the hour must add it.
  hour = static_cast<int8_t>(zoneHour + now.hour);
  minute = static_cast<int8_t>(now.minute);
  second = static_cast<int8_t>(now.second);
}

d_Time::d_Time(uint16_t h, uint16_t m, float s)
    : d_Time(h, m, s, static_cast<int16_t>(ZoneByte()), 0) {}

// Takes hour and minute without the zone and adds it: 10:30 with zone hour 2 is stored as hour 12.
// A second of 5.25 is split into second 5 and hundredths 25.
d_Time::d_Time(uint16_t h, uint16_t m, float s, int16_t zh, int16_t zm)
    : zoneHour(static_cast<int8_t>(zh)),
      zoneMinute(static_cast<int8_t>(zm)),
      hour(static_cast<int8_t>(h + zh)),
      minute(static_cast<int8_t>(m + zm)) {
  const int64_t whole = Trunc(s);
  second = static_cast<int8_t>(whole);
  hundredths = static_cast<int8_t>(Trunc((static_cast<double>(s) - static_cast<double>(whole)) * 100.0));
}

d_Time::d_Time(int32_t seconds) : zoneHour(ZoneByte()) {
  int64_t s = seconds;
  // Wraps negative seconds into the day: -1 becomes 86399, which is 23:59:59. The inner test keeps
  // exact multiples such as -86400 at 0 instead of 86400.
  if (s < 0) s = s % 86400 + (s % 86400 ? 86400 : 0);
  hour = static_cast<int8_t>(s / 3600 + g_defaultZone);
  minute = static_cast<int8_t>((s % 3600) / 60);
  second = static_cast<int8_t>(s % 60);
}

d_Time::d_Time(const OdTime& time) { *this = time; }
d_Time::d_Time(const OdDateTime& dateTime) { *this = dateTime.time; }
d_Time::d_Time(const d_Timestamp& stamp) : d_Time(stamp.time) {}

d_Time& d_Time::operator=(const d_Timestamp& stamp) { return *this = stamp.time; }
d_Time& d_Time::operator=(const OdTime& time) {
  zoneHour = ZoneByte();
  zoneMinute = 0;
  // The source carries no zone, so the default one is assumed and added to its hour.
  hour = static_cast<int8_t>(time.hour + g_defaultZone);
  minute = time.minute;
  second = time.second;
  hundredths = 0;
  return *this;
}
d_Time& d_Time::operator=(const OdDateTime& dateTime) { return *this = dateTime.time; }

d_Time d_Time::current() {
  btime now{};
  bksgettime(&now);
  // The clock's hour goes in unshifted because the constructor adds the default zone.
  return d_Time(now.hour, now.minute, static_cast<float>(now.second));
}

namespace {
// Sets hour, minute, second and hundredths from seconds t of the day (the zone stays).
void SetFromSeconds(d_Time& time, float t) {
  // A NaN or infinite sum leaves the time as it was.
  if (!std::isfinite(t)) return;
  t = std::fmod(t, 86400.0f);
  // fmod keeps the sign, so -3600 becomes 82800, which is 23:00.
  if (t < 0) t += 86400.0f;
  const int64_t s = Trunc(t);
  // The remainder matters although t was reduced: a tiny negative t plus 86400 can round to
  // exactly 86400.0f, which must give hour 0 and not 24.
  time.hour = static_cast<int8_t>((s % 86400) / 3600);
  time.minute = static_cast<int8_t>((s % 3600) / 60);
  const float x = (t - static_cast<float>(s)) + static_cast<float>(s % 60);
  const int64_t whole = Trunc(x);
  time.second = static_cast<int8_t>(whole);
  // Above 65536 seconds (18:12:16) a float moves in steps of 1/128 second, so late in the day the
  // hundredths are approximate.
  time.hundredths = static_cast<int8_t>(Trunc((x - static_cast<float>(whole)) * 100.0f));
}

float StoredSeconds(const d_Time& time) {
  return d_Interval(0, time.hour, time.minute,
                    static_cast<float>(time.second) + static_cast<float>(time.hundredths) * 0.01f)
      .value;
}
}  // namespace

// Wraps at midnight without any carry to a date: 23:00 plus two hours is 90000 seconds, reduced to
// 3600, or 01:00. The stored hour is used with its zone, so the zone fields need no change.
d_Time& d_Time::operator+=(const d_Interval& iv) {
  SetFromSeconds(*this, StoredSeconds(*this) + iv.value);
  return *this;
}

d_Time& d_Time::operator-=(const d_Interval& iv) {
  SetFromSeconds(*this, StoredSeconds(*this) - iv.value);
  return *this;
}

// The sign gives the order. Zones are taken off first, so 10:00 stored with zone 2 equals 08:00
// with zone 0.
int d_Time::operator!=(const d_Time& other) const {
  int d = static_cast<int>(static_cast<uint16_t>(hour - zoneHour)) -
          static_cast<int>(static_cast<uint16_t>(other.hour - other.zoneHour));
  if (d) return d;
  d = static_cast<int>(static_cast<uint16_t>(minute - zoneMinute)) -
      static_cast<int>(static_cast<uint16_t>(other.minute - other.zoneMinute));
  if (d) return d;
  const float a = static_cast<float>(second) + static_cast<float>(hundredths) * 0.01f;
  const float b = static_cast<float>(other.second) + static_cast<float>(other.hundredths) * 0.01f;
  // The truncation makes times less than a second apart compare as equal here: 5.75 against 5.25
  // gives 0.
  return static_cast<int>(Trunc(a - b));
}

// Stricter than operator!= giving 0: the zone and the hundredths must match too.
bool d_Time::SameBytes(const d_Time& o) const {
  return zoneHour == o.zoneHour && zoneMinute == o.zoneMinute && hour == o.hour &&
         minute == o.minute && second == o.second && hundredths == o.hundredths;
}

d_Time operator+(const d_Time& time, const d_Interval& iv) {
  d_Time t(time);
  return t += iv;
}
d_Time operator+(const d_Interval& iv, const d_Time& time) { return time + iv; }
d_Time operator-(const d_Time& time, const d_Interval& iv) {
  d_Time t(time);
  return t -= iv;
}
d_Interval operator-(const d_Time& a, const d_Time& b) {
  return d_Interval(0, a.hour, a.minute, a.second) - d_Interval(0, b.hour, b.minute, b.second);
}

// ---- d_Timestamp -------------------------------------------------------------------------------

d_Timestamp& d_Timestamp::operator=(const d_Date& other) {
  // Only the date is replaced; the time of day stays.
  date = other;
  return *this;
}

d_Timestamp& d_Timestamp::operator=(const OdDateTime& other) {
  date = other.date;
  time = other.time;
  return *this;
}

d_Timestamp d_Timestamp::current() { return d_Timestamp(d_Date::current(), d_Time::current()); }

namespace {
// Counts seconds from the day before the first of the month, zone removed, and splits the moved
// sum into days and time. For 31 January 10:00 plus one day, t = 2714400 + 86400 = 2800800 and k =
// 32, so the date moves by 32 - 31 to 1 February and 36000 seconds remain, again 10:00.
void MoveStamp(d_Timestamp& ts, float delta) {
  const int day = ts.date.day;
  const int h = static_cast<uint16_t>(ts.time.hour - ts.time.zoneHour);
  const int m = static_cast<uint16_t>(ts.time.minute - ts.time.zoneMinute);
  // Counting within the month keeps the float usable: 31 days are 2678400 seconds, held to a
  // quarter second. Seconds built from the absolute day number would move in steps of 16384.
  float t = d_Interval(day, h, m,
                       static_cast<float>(ts.time.second) +
                           static_cast<float>(ts.time.hundredths) * 0.01f)
                .value;
  t = t + delta;
  if (!std::isfinite(t)) return;
  const double k = std::floor(static_cast<double>(t) / 86400.0);
  // A negative t must be brought into the day before the remainders below, which would otherwise
  // be negative. A positive t needs nothing, since s % 86400 drops its whole days.
  if (t < 0) t = static_cast<float>(static_cast<double>(t) - k * 86400.0);
  ts.date.setAbsDate(static_cast<int32_t>(ts.date.getAbsDate() - day + Trunc(k)));
  const double tt = static_cast<double>(t);
  const int64_t s = Trunc(tt);
  // The constructor adds the zone passed to it, which restores the stored form after it was
  // removed above.
  ts.time = d_Time(static_cast<uint16_t>((s % 86400) / 3600), static_cast<uint16_t>((s % 3600) / 60),
                   static_cast<float>((tt - static_cast<double>(s)) + static_cast<double>(s % 60)),
                   ts.time.zoneHour, ts.time.zoneMinute);
}
}  // namespace

d_Timestamp& d_Timestamp::operator+=(const d_Interval& iv) {
  MoveStamp(*this, iv.value);
  return *this;
}
d_Timestamp& d_Timestamp::operator-=(const d_Interval& iv) {
  MoveStamp(*this, -iv.value);
  return *this;
}

int d_Timestamp::operator!=(const d_Timestamp& other) const {
  const int d = date != other.date;
  return d ? d : (time != other.time);
}

int d_Timestamp::Order(const d_Timestamp& other) const {
  const bool sameDate = date.SameFields(other.date);
  if ((date != other.date) < 0 || (sameDate && (time != other.time) < 0)) return -1;
  // 0 is kept for stamps whose date fields and time bytes all agree; the same moment written in
  // two zones does not give 0.
  if (sameDate && time.SameBytes(other.time)) return 0;
  return 1;
}

d_Timestamp operator+(const d_Timestamp& stamp, const d_Interval& iv) {
  d_Timestamp t(stamp);
  return t += iv;
}
d_Timestamp operator+(const d_Interval& iv, const d_Timestamp& stamp) { return stamp + iv; }
d_Timestamp operator-(const d_Timestamp& stamp, const d_Interval& iv) {
  d_Timestamp t(stamp);
  return t -= iv;
}

// ---- overlaps ----------------------------------------------------------------------------------

int overlaps(const d_Date& s1, const d_Date& e1, const d_Date& s2, const d_Date& e2) {
  return Overlap(s1, e1, s2, e2, DateOrder, DateOrder);
}
int overlaps(const d_Time& s1, const d_Time& e1, const d_Time& s2, const d_Time& e2) {
  return Overlap(s1, e1, s2, e2, TimeOrder, TimeOrder);
}
int overlaps(const d_Timestamp& s1, const d_Timestamp& e1, const d_Timestamp& s2,
             const d_Timestamp& e2) {
  return Overlap(s1, e1, s2, e2, StampOrder, StampOrder);
}
int overlaps(const d_Timestamp& s1, const d_Timestamp& e1, const d_Date& s2, const d_Date& e2) {
  return Overlap(s1, e1, s2, e2, StampOrder,
                 [](const d_Date& x, const d_Timestamp& y) { return x != y.date; });
}
int overlaps(const d_Date& s1, const d_Date& e1, const d_Timestamp& s2, const d_Timestamp& e2) {
  return Overlap(s1, e1, s2, e2, DateOrder,
                 [](const d_Timestamp& x, const d_Date& y) { return x.date != y; });
}
int overlaps(const d_Timestamp& s1, const d_Timestamp& e1, const d_Time& s2, const d_Time& e2) {
  // Only the time of day is compared here, while the stamps themselves are still ordered by date
  // and time.
  return Overlap(s1, e1, s2, e2, StampOrder,
                 [](const d_Time& x, const d_Timestamp& y) { return x != y.time; });
}
int overlaps(const d_Time& s1, const d_Time& e1, const d_Timestamp& s2, const d_Timestamp& e2) {
  return Overlap(s1, e1, s2, e2, TimeOrder,
                 [](const d_Timestamp& x, const d_Time& y) { return x.time != y; });
}

// ---- stored forms ------------------------------------------------------------------------------

int32_t d_DateStore(void* destination, const d_Date* source, uint8_t mode, uint32_t count) {
  return odtypes_detail::StoreDates(destination, source, mode, count);
}

int32_t d_DateLoad(d_Date* destination, const void* source, uint8_t mode, uint32_t count) {
  return odtypes_detail::LoadDates(destination, source, mode, count);
}

int32_t d_TimeStore(void* destination, const d_Time* source, uint8_t mode, uint32_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  for (uint32_t i = 0; i < count; ++i, out += 6) {
    const d_Time& t = source[i];
    // This byte order is the stored format. d_TimeLoad reads it back by position and
    // StoredTimePair compares in the same order, so the three must change together.
    const int8_t bytes[6] = {t.zoneHour, t.zoneMinute, t.hour, t.minute, t.second, t.hundredths};
    CharStore(out, bytes, mode, 6);
  }
  return static_cast<int32_t>(6 * count);
}

int32_t d_TimeLoad(d_Time* destination, const void* source, uint8_t mode, uint32_t count) {
  const auto* in = static_cast<const unsigned char*>(source);
  for (uint32_t i = 0; i < count; ++i, in += 6) {
    int8_t b[6] = {};
    CharStore(b, in, mode, 6);
    d_Time& t = destination[i];
    t.zoneHour = b[0];
    t.zoneMinute = b[1];
    t.hour = b[2];
    t.minute = b[3];
    t.second = b[4];
    t.hundredths = b[5];
  }
  return static_cast<int32_t>(6 * count);
}

int32_t d_TimestampStore(void* destination, const d_Timestamp* source, uint8_t mode,
                         uint32_t count) {
  // The 6 is the stored size of a time; with the 4 bytes of a date it makes the 10 bytes per
  // element that d_TimestampCompare steps by.
  return odtypes_detail::StoreDateTimes<6>(destination, source, mode, count, d_DateStore,
                                           d_TimeStore);
}

int32_t d_TimestampLoad(d_Timestamp* destination, const void* source, uint8_t mode,
                        uint32_t count) {
  return odtypes_detail::LoadDateTimes<6>(destination, source, mode, count, d_DateLoad,
                                          d_TimeLoad);
}

// ---- compare functions -------------------------------------------------------------------------

namespace {

constexpr int kUncomparable = 2101;

// count elements of memSize (mode 8) or storedSize bytes; a buffer that ends before count
// elements were compared sets 2101 and nothing past it is read.
template <typename Element>
int Loop(uint8_t mode, int32_t length1, const void* v1, int32_t length2, const void* v2,
         uint32_t count, int& status, int64_t memSize, int64_t storedSize, Element element) {
  status = 0;
  // Comes before the pointer tests, so comparing zero elements is equal and no error even with
  // null buffers.
  if (count == 0) return 0;
  if (!v1 || !v2 || length1 < 0 || length2 < 0) {
    status = kUncomparable;
    return 0;
  }
  const int64_t size = mode == 8 ? memSize : storedSize;
  // A length of 0 means the buffer is taken to hold all count elements.
  const int64_t end1 = length1 ? length1 : size * count;
  const int64_t end2 = length2 ? length2 : size * count;
  const auto* p1 = static_cast<const unsigned char*>(v1);
  const auto* p2 = static_cast<const unsigned char*>(v2);
  int result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t offset = size * i;
    // Checked before the element is read. With stored times, count 2 and a length of 10, the first
    // element is compared, the second would end at 12, and the call returns 0 with status 2101.
    // Callers must therefore look at status before trusting a 0.
    if (offset + size > end1 || offset + size > end2) {
      status = kUncomparable;
      break;
    }
    result = element(p1 + offset, p2 + offset);
    if (result != 0 || status != 0) break;
  }
  return result;
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// One stored date pair (4 bytes each).
int StoredDatePair(const unsigned char* a, const unsigned char* b, uint8_t mode, uint16_t flags) {
  uint16_t y1 = 0, y2 = 0;
  ShortStore(&y1, a, mode, 1);
  ShortStore(&y2, b, mode, 1);
  // Without flag 0x10, a year of 0xFFFF and a month or day of -1 in the second value match
  // anything; in the first value they are ordinary numbers. A second value of year 0xFFFF, month
  // 12, day 25 equals 25 December of every year.
  const bool exact = flags & 0x10;
  if (y1 != y2) {
    if (exact || y2 != 0xFFFF) return y1 < y2 ? -1 : 1;
  }
  const auto m1 = static_cast<int8_t>(a[2]), m2 = static_cast<int8_t>(b[2]);
  const auto d1 = static_cast<int8_t>(a[3]), d2 = static_cast<int8_t>(b[3]);
  if (!exact) {
    if (m2 == -1) return d2 == -1 ? 0 : Sign(d1 - d2);
    if (d2 == -1) return Sign(m1 - m2);
  }
  if (m1 != m2) return m1 < m2 ? -1 : 1;
  if (d1 != d2) return d1 < d2 ? -1 : 1;
  return 0;
}

// Compares signed bytes in stored order, zone hour first. Unlike operator!=, it therefore treats
// 10:00 with zone 2 and 08:00 with zone 0 as different.
int StoredTimePair(const unsigned char* a, const unsigned char* b) {
  for (int i = 0; i < 6; ++i) {
    const auto x = static_cast<int8_t>(a[i]), y = static_cast<int8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

int d_DateCompare(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                  const void* value2, uint16_t flags, uint32_t count, int& status) {
  return Loop(mode, length1, value1, length2, value2, count, status, sizeof(d_Date), 4,
              [&](const unsigned char* a, const unsigned char* b) {
                // In mode 8 the buffers must hold real, aligned d_Date objects, because they are
                // read in place.
                if (mode == 8)
                  return *reinterpret_cast<const d_Date*>(a) != *reinterpret_cast<const d_Date*>(b);
                return StoredDatePair(a, b, mode, flags);
              });
}

int d_TimeCompare(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                  const void* value2, uint16_t, uint32_t count, int& status) {
  return Loop(mode, length1, value1, length2, value2, count, status, sizeof(d_Time), 6,
              [&](const unsigned char* a, const unsigned char* b) {
                if (mode == 8)
                  return *reinterpret_cast<const d_Time*>(a) != *reinterpret_cast<const d_Time*>(b);
                return StoredTimePair(a, b);
              });
}

int d_TimestampCompare(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                       const void* value2, uint16_t flags, uint32_t count, int& status) {
  return Loop(mode, length1, value1, length2, value2, count, status, sizeof(d_Timestamp), 10,
              [&](const unsigned char* a, const unsigned char* b) {
                if (mode == 8)
                  return *reinterpret_cast<const d_Timestamp*>(a) !=
                         *reinterpret_cast<const d_Timestamp*>(b);
                const int d = StoredDatePair(a, b, mode, flags);
                // The time bytes follow the 4 date bytes and decide only when the dates match,
                // which includes a match through wildcards.
                return d ? d : StoredTimePair(a + 4, b + 4);
              });
}
