#pragma once
// The standard date, interval, time and time-stamp values (d_Date, d_Interval, d_Time,
// d_Timestamp) that client programs use as member types; type ids 22 to 25 of the type table.
// Plain values without virtual functions or owned memory.
//
// d_Date counts days by the Julian day number minus one and reads dates before 15 October 1582
// in the Julian calendar; it converts to and from OdDate by copying year, month and day.
// d_Time keeps its zone: the stored hour and minute are the local reading plus the zone hour
// and zone minute. A module-wide default zone gives the zone of every time made without one.
#include <cstdint>

#include <odtypes/odtypes_export.h>

class OdDate;
class OdTime;
class OdDateTime;
class d_Timestamp;

// A signed number of seconds in single precision; one day is 86400.
class ODTYPES_EXPORT d_Interval {
 public:
  // |second| + |minute| x 60 + |hour| x 3600 + |day| x 86400 (each partial sum a float, added
  // in this order), negated when day, hour or minute is negative or second is not at least 0.
  d_Interval(int day = 0, int hour = 0, int minute = 0, float second = 0.0f);
  d_Interval(const d_Interval& other) = default;
  d_Interval& operator=(const d_Interval& other) = default;

  static d_Interval Seconds(float seconds) {
    d_Interval iv;
    iv.value = seconds;
    return iv;
  }
  d_Interval operator-() const { return Seconds(-value); }
  d_Interval operator+(const d_Interval& other) const { return Seconds(value + other.value); }
  d_Interval operator-(const d_Interval& other) const { return Seconds(value - other.value); }
  d_Interval operator*(int n) const { return Seconds(value * static_cast<float>(n)); }
  // The value unchanged when n is 0.
  d_Interval operator/(int n) const { return n ? Seconds(value / static_cast<float>(n)) : *this; }

  float value = 0.0f;
};

inline d_Interval operator*(int n, const d_Interval& iv) { return iv * n; }

class ODTYPES_EXPORT d_Date {
 public:
  enum Weekday { Sunday = 0, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

  // Today's local date.
  d_Date();
  // 1 January of the year moved by dayOfYear - 1 days.
  d_Date(int16_t year, uint16_t dayOfYear);
  // The three fields as given, unchecked.
  d_Date(int16_t year, uint16_t month, uint16_t day)
      : year(year), month(static_cast<int8_t>(month)), day(static_cast<int8_t>(day)) {}
  d_Date(const d_Date& other) = default;
  explicit d_Date(const d_Timestamp& other);
  explicit d_Date(const OdDate& other);
  explicit d_Date(const OdDateTime& other);

  d_Date& operator=(const d_Date& other) = default;
  d_Date& operator=(const d_Timestamp& other);
  d_Date& operator=(const OdDate& other);
  d_Date& operator=(const OdDateTime& other);

  static d_Date current();

  // The Julian day number minus one (1 January 2000 is 2451544).
  int32_t getAbsDate() const;
  d_Date& setAbsDate(int32_t dayNumber);
  uint16_t day_of_year() const;
  Weekday day_of_week() const;
  // To the first later (earlier) date on that weekday: 1 to 7 days.
  d_Date& next(Weekday weekday);
  d_Date& previous(Weekday weekday);
  // 0 for month 0 or above 12.
  static uint16_t days_in_month(int16_t year, uint16_t month);
  uint16_t days_in_month() const { return days_in_month(year, static_cast<uint16_t>(month)); }

  // Move by the interval's whole days (truncated toward zero).
  d_Date& operator+=(const d_Interval& iv);
  d_Date& operator-=(const d_Interval& iv);
  d_Date operator++(int);
  d_Date operator--(int);

  // This day number minus the other's.
  int operator!=(const d_Date& other) const { return getAbsDate() - other.getAbsDate(); }
  bool SameFields(const d_Date& other) const {
    return year == other.year && month == other.month && day == other.day;
  }

  int16_t year = 0;
  int8_t month = 1;
  int8_t day = 1;
};

ODTYPES_EXPORT d_Date operator+(const d_Date& date, const d_Interval& iv);
ODTYPES_EXPORT d_Date operator+(const d_Interval& iv, const d_Date& date);
ODTYPES_EXPORT d_Date operator-(const d_Date& date, const d_Interval& iv);

class ODTYPES_EXPORT d_Time {
 public:
  // Zone hours.
  enum Time_Zone {
    GMT = 0, GMT1 = 1, GMT2 = 2, GMT3 = 3, GMT4 = 4, GMT5 = 5, GMT6 = 6, GMT7 = 7, GMT8 = 8,
    GMT9 = 9, GMT10 = 10, GMT11 = 11, GMT12 = 12, GMT_1 = -1, GMT_2 = -2, GMT_3 = -3,
    GMT_4 = -4, GMT_5 = -5, GMT_6 = -6, GMT_7 = -7, GMT_8 = -8, GMT_9 = -9, GMT_10 = -10,
    GMT_11 = -11, GMT_12 = -12
  };

  static void set_default_Time_Zone(Time_Zone zone);
  // From the clock's offset (seconds west of UTC) when it is not 0.
  static void set_default_Time_Zone_to_local();
  static int default_Time_Zone();

  // The local clock with the default zone.
  d_Time();
  d_Time(uint16_t hour, uint16_t minute, float second);
  d_Time(uint16_t hour, uint16_t minute, float second, int16_t zoneHour, int16_t zoneMinute);
  // Seconds of the day (negative ones raised by whole days; a day or more is not reduced).
  explicit d_Time(int32_t seconds);
  explicit d_Time(const OdTime& time);
  explicit d_Time(const OdDateTime& dateTime);
  explicit d_Time(const d_Timestamp& stamp);
  d_Time(const d_Time& other) = default;

  d_Time& operator=(const d_Time& other) = default;
  d_Time& operator=(const d_Timestamp& stamp);
  d_Time& operator=(const OdTime& time);
  d_Time& operator=(const OdDateTime& dateTime);

  static d_Time current();

  d_Time& operator+=(const d_Interval& iv);
  d_Time& operator-=(const d_Interval& iv);
  // Local readings: hours, then minutes (each as unsigned 16 bits), then the seconds' difference
  // truncated (less than one second apart compares equal).
  int operator!=(const d_Time& other) const;
  bool SameBytes(const d_Time& other) const;

  int LocalHour() const { return hour - zoneHour; }
  int LocalMinute() const { return minute - zoneMinute; }

  int8_t zoneHour = 0;
  int8_t zoneMinute = 0;
  int8_t hour = 0;
  int8_t minute = 0;
  int8_t second = 0;
  int8_t hundredths = 0;
};

ODTYPES_EXPORT d_Time operator+(const d_Time& time, const d_Interval& iv);
ODTYPES_EXPORT d_Time operator+(const d_Interval& iv, const d_Time& time);
ODTYPES_EXPORT d_Time operator-(const d_Time& time, const d_Interval& iv);
// The difference of the stored hours, minutes and whole seconds.
ODTYPES_EXPORT d_Interval operator-(const d_Time& a, const d_Time& b);

class ODTYPES_EXPORT d_Timestamp {
 public:
  // Today and now.
  d_Timestamp() = default;
  d_Timestamp(const d_Date& date, const d_Time& time) : date(date), time(time) {}
  d_Timestamp(const d_Timestamp& other) = default;

  d_Timestamp& operator=(const d_Timestamp& other) = default;
  // Replaces only the date.
  d_Timestamp& operator=(const d_Date& other);
  d_Timestamp& operator=(const OdDateTime& other);

  static d_Timestamp current();

  d_Timestamp& operator+=(const d_Interval& iv);
  d_Timestamp& operator-=(const d_Interval& iv);
  // The dates' difference; when 0, the times' comparison.
  int operator!=(const d_Timestamp& other) const;
  // -1 before, 0 equal (dates field by field, the six time bytes), 1 after.
  int Order(const d_Timestamp& other) const;

  d_Date date;
  d_Time time;
};

ODTYPES_EXPORT d_Timestamp operator+(const d_Timestamp& stamp, const d_Interval& iv);
ODTYPES_EXPORT d_Timestamp operator+(const d_Interval& iv, const d_Timestamp& stamp);
ODTYPES_EXPORT d_Timestamp operator-(const d_Timestamp& stamp, const d_Interval& iv);

// 1 when the closed ranges [start1, end1] and [start2, end2] overlap (the first pair is put in
// order first; the second need not be), else 0.
ODTYPES_EXPORT int overlaps(const d_Date& start1, const d_Date& end1, const d_Date& start2,
                            const d_Date& end2);
ODTYPES_EXPORT int overlaps(const d_Time& start1, const d_Time& end1, const d_Time& start2,
                            const d_Time& end2);
ODTYPES_EXPORT int overlaps(const d_Timestamp& start1, const d_Timestamp& end1,
                            const d_Timestamp& start2, const d_Timestamp& end2);
ODTYPES_EXPORT int overlaps(const d_Timestamp& start1, const d_Timestamp& end1,
                            const d_Date& start2, const d_Date& end2);
ODTYPES_EXPORT int overlaps(const d_Date& start1, const d_Date& end1, const d_Timestamp& start2,
                            const d_Timestamp& end2);
ODTYPES_EXPORT int overlaps(const d_Timestamp& start1, const d_Timestamp& end1,
                            const d_Time& start2, const d_Time& end2);
ODTYPES_EXPORT int overlaps(const d_Time& start1, const d_Time& end1, const d_Timestamp& start2,
                            const d_Timestamp& end2);

// Stored forms: d_Date 4 bytes (year by the mode's byte order, month, day), d_Time its six
// bytes, d_Timestamp the two one after the other (10 bytes). Each returns the bytes written.
ODTYPES_EXPORT int32_t d_DateStore(void* destination, const d_Date* source, uint8_t mode,
                                   uint32_t count);
ODTYPES_EXPORT int32_t d_DateLoad(d_Date* destination, const void* source, uint8_t mode,
                                  uint32_t count);
ODTYPES_EXPORT int32_t d_TimeStore(void* destination, const d_Time* source, uint8_t mode,
                                   uint32_t count);
ODTYPES_EXPORT int32_t d_TimeLoad(d_Time* destination, const void* source, uint8_t mode,
                                  uint32_t count);
ODTYPES_EXPORT int32_t d_TimestampStore(void* destination, const d_Timestamp* source,
                                        uint8_t mode, uint32_t count);
ODTYPES_EXPORT int32_t d_TimestampLoad(d_Timestamp* destination, const void* source, uint8_t mode,
                                       uint32_t count);

// Compare functions of the type table (mode 8: the classes' comparisons; stored: Algorithms of
// the rows, with -1 wildcards in the second date's fields unless flags has 0x10).
ODTYPES_EXPORT int d_DateCompare(uint8_t mode, int32_t length1, const void* value1,
                                 int32_t length2, const void* value2, uint16_t flags,
                                 uint32_t count, int& status);
ODTYPES_EXPORT int d_TimeCompare(uint8_t mode, int32_t length1, const void* value1,
                                 int32_t length2, const void* value2, uint16_t flags,
                                 uint32_t count, int& status);
ODTYPES_EXPORT int d_TimestampCompare(uint8_t mode, int32_t length1, const void* value1,
                                      int32_t length2, const void* value2, uint16_t flags,
                                      uint32_t count, int& status);
