#pragma once
// The database's calendar values: a day of the proleptic Gregorian calendar (counted by Julian
// day numbers: 1 January 2000 is 2451545), a time of day to the second, and the pair of both.
// Plain values without owned memory. A date field of -1 is a wildcard that the three-way
// comparison skips. Stored forms: OdDate 4 bytes (year by the mode's byte order, month, day),
// OdTime 3 bytes (hour, minute, second), OdDateTime 7 bytes (the two one after the other).
#include <cstdint>

#include <odtypes/odtypes_export.h>

class OdString;

class ODTYPES_EXPORT OdDate {
 public:
  // Today's local date.
  OdDate();
  // The date of a Julian day number.
  explicit OdDate(int32_t dayNumber);
  OdDate(int16_t year, int8_t month, int8_t day) : year(year), month(month), day(day) {}
  OdDate(const OdDate& other) = default;

  OdDate& Today();
  // The Julian day number.
  int32_t dayabs() const;
  operator int32_t() const { return dayabs(); }
  // Sets year, month and day from a Julian day number.
  OdDate& dateabs(int32_t dayNumber);
  // Days from this date to the first day of the following month (1 on the last day of a month).
  int32_t daynxtmonth() const;
  // 1 when the day exists in its month (any year passes), else 0.
  int IsDate() const;
  int IsLastDayOfTheMonth() const { return daynxtmonth() == 1 ? 1 : 0; }
  // 0 Monday ... 6 Sunday.
  unsigned DayOfTheDate() const;
  // "Monday" ... "Sunday".
  OdString PrintDayOfTheDate() const;

  OdDate operator+(int32_t days) const { return OdDate(dayabs() + days); }
  OdDate operator-(int32_t days) const { return OdDate(dayabs() - days); }
  // Difference of the day numbers (this minus other).
  int32_t operator-(const OdDate& other) const { return dayabs() - other.dayabs(); }
  OdDate& operator+=(int32_t days) { return dateabs(dayabs() + days); }
  OdDate& operator-=(int32_t days) { return dateabs(dayabs() - days); }
  OdDate& operator++() { return *this += 1; }
  OdDate& operator--() { return *this -= 1; }

  OdDate& operator=(const OdDate& other) = default;
  // All three fields equal, wildcards taken literally.
  int operator==(const OdDate& other) const {
    return year == other.year && month == other.month && day == other.day ? 1 : 0;
  }
  // Three-way comparison with wildcards: 0 when equal, else the first non-zero field difference
  // (this minus other) among the fields that neither side holds as -1.
  int operator!=(const OdDate& other) const;
  int operator<(const OdDate& other) const { return (*this != other) < 0 ? 1 : 0; }
  int operator>(const OdDate& other) const { return (*this != other) > 0 ? 1 : 0; }

  // Quotient truncated toward zero; |a| mod |b|, negated when exactly one of a and b is negative.
  static int32_t divide(int32_t a, int32_t b) { return a / b; }
  static int32_t modulo(int32_t a, int32_t b);

  int16_t year = 0;
  int8_t month = 0;
  int8_t day = 0;
};

class ODTYPES_EXPORT OdTime {
 public:
  // The current local time.
  OdTime();
  // hour = seconds / 3600, minute and second from the rest; nothing is reduced modulo one day.
  explicit OdTime(int32_t seconds);
  OdTime(int8_t hour, int8_t minute, int8_t second) : hour(hour), minute(minute), second(second) {}
  OdTime(const OdTime& other) = default;

  OdTime& Now();
  operator int32_t() const { return hour * 3600 + minute * 60 + second; }

  // One carry (or borrow) per field; an hour wraps modulo one day.
  OdTime operator+(int32_t seconds) const;
  OdTime operator-(int32_t seconds) const;
  // Field differences with the same borrows: a time, not a number of seconds.
  OdTime operator-(const OdTime& other) const;
  OdTime& operator+=(int32_t seconds) { return *this = *this + seconds; }
  OdTime& operator-=(int32_t seconds) { return *this = *this - seconds; }
  OdTime& operator++() { return *this += 1; }
  OdTime& operator--() { return *this -= 1; }

  OdTime& operator=(const OdTime& other) = default;
  int operator==(const OdTime& other) const {
    return hour == other.hour && minute == other.minute && second == other.second ? 1 : 0;
  }
  // -1, 0 or 1 by hour, minute, second (signed bytes).
  int operator!=(const OdTime& other) const;
  int operator<(const OdTime& other) const { return (*this != other) < 0 ? 1 : 0; }
  int operator>(const OdTime& other) const { return (*this != other) > 0 ? 1 : 0; }

  int IsTime() const;

  int8_t hour = 0;
  int8_t minute = 0;
  int8_t second = 0;
};

class ODTYPES_EXPORT OdDateTime {
 public:
  // Today and now.
  OdDateTime() = default;
  OdDateTime(const OdDate& date, const OdTime& time) : date(date), time(time) {}
  // That date and the current time.
  explicit OdDateTime(const OdDate& date) : date(date) {}
  // Today and that time.
  explicit OdDateTime(const OdTime& time) : time(time) {}
  OdDateTime(const OdDateTime& other) = default;

  // Reads the clock for the time first and for the date second.
  OdDateTime& Now();
  int IsDaTime() const { return date.IsDate() && time.IsTime() ? 1 : 0; }

  // Replaces only the time part.
  OdDateTime& operator=(const OdTime& other) {
    time = other;
    return *this;
  }
  OdDateTime& operator=(const OdDateTime& other) = default;
  int operator==(const OdDateTime& other) const {
    return (date == other.date) && (time == other.time) ? 1 : 0;
  }
  // The date part's three-way comparison; when that is 0, the time part's.
  int operator!=(const OdDateTime& other) const;

  OdDate date;
  OdTime time;
};

// Stored forms: count values one after another; each returns the bytes written or read.
ODTYPES_EXPORT int32_t OdDateStore(void* destination, const OdDate* source, uint8_t mode,
                                   uint32_t count);
ODTYPES_EXPORT int32_t OdDateLoad(OdDate* destination, const void* source, uint8_t mode,
                                  uint32_t count);
ODTYPES_EXPORT int32_t OdTimeStore(void* destination, const OdTime* source, uint8_t mode,
                                   uint32_t count);
ODTYPES_EXPORT int32_t OdTimeLoad(OdTime* destination, const void* source, uint8_t mode,
                                  uint32_t count);
ODTYPES_EXPORT int32_t OdDateTimeStore(void* destination, const OdDateTime* source, uint8_t mode,
                                       uint32_t count);
ODTYPES_EXPORT int32_t OdDateTimeLoad(OdDateTime* destination, const void* source, uint8_t mode,
                                      uint32_t count);
