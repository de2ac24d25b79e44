// The standard date, interval, time and time-stamp values and their rows.
#include <gtest/gtest.h>

#include <vector>

#include <odtypes/oddate.h>
#include <odtypes/odstddate.h>
#include <odtypes/odtypemgr.h>

#include "odtypes_testutil.h"

namespace {

d_Date D(int y, int m, int d) {
  return d_Date(static_cast<int16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d));
}

void ExpectDate(const d_Date& d, int y, int m, int day) {
  EXPECT_EQ(d.year, y);
  EXPECT_EQ(d.month, m);
  EXPECT_EQ(d.day, day);
}

// Sets the default zone for one test and puts it back.
class ZoneGuard {
 public:
  explicit ZoneGuard(int zone) : m_saved(d_Time::default_Time_Zone()) {
    d_Time::set_default_Time_Zone(static_cast<d_Time::Time_Zone>(zone));
  }
  ~ZoneGuard() { d_Time::set_default_Time_Zone(static_cast<d_Time::Time_Zone>(m_saved)); }

 private:
  int m_saved;
};

TEST(StdDate, DayNumbersAndTheCalendarChange) {
  EXPECT_EQ(D(2000, 1, 1).getAbsDate(), 2451544);
  EXPECT_EQ(D(2000, 1, 1).day_of_week(), d_Date::Saturday);
  EXPECT_EQ(D(1582, 10, 15).getAbsDate(), 2299160);
  EXPECT_EQ(D(1582, 10, 15) != D(1582, 10, 4), 1);
  d_Date d = D(1, 1, 1);
  ExpectDate(d.setAbsDate(2299159), 1582, 10, 4);
  for (int32_t n : {1721424, 2299160, 2451544, 2460000, 2500000}) {
    d_Date x = D(0, 1, 1);
    x.setAbsDate(n);
    EXPECT_EQ(x.getAbsDate(), n);
  }
  ExpectDate(d_Date(2000, static_cast<uint16_t>(60)), 2000, 2, 29);
  EXPECT_EQ(D(2000, 12, 31).day_of_year(), 366);
  d_Date sat = D(2000, 1, 1);
  sat.next(d_Date::Saturday);
  ExpectDate(sat, 2000, 1, 8);
  d_Date sun = D(2000, 1, 2);
  sun.previous(d_Date::Saturday);
  ExpectDate(sun, 2000, 1, 1);
  EXPECT_EQ(d_Date::days_in_month(1500, 2), 29);
  EXPECT_EQ(d_Date::days_in_month(1700, 2), 28);
  EXPECT_EQ(d_Date::days_in_month(2000, 2), 29);
  EXPECT_EQ(d_Date::days_in_month(2000, 13), 0);
  EXPECT_EQ(d_Date::days_in_month(2001, 4), 30);
}

TEST(StdDate, IntervalsAndDateArithmetic) {
  EXPECT_FLOAT_EQ(d_Interval(1, -2, 3, 4).value, -93784.0f);
  EXPECT_FLOAT_EQ((d_Interval(0, 0, 0, 10) / 0).value, 10.0f);
  EXPECT_FLOAT_EQ((3 * d_Interval(0, 0, 1, 0)).value, 180.0f);
  d_Date d = D(2000, 3, 1);
  d += d_Interval(0, 23, 0, 0);
  ExpectDate(d, 2000, 3, 1);
  d += d_Interval(-1, 0, 0, 0.5f);
  ExpectDate(d, 2000, 2, 29);
  const d_Date old = d++;
  ExpectDate(old, 2000, 2, 29);
  ExpectDate(d, 2000, 3, 1);
  ExpectDate(d - d_Interval(2, 0, 0, 0), 2000, 2, 28);
}

TEST(StdDate, Overlaps) {
  const d_Date may1 = D(2000, 5, 1), may10 = D(2000, 5, 10), may11 = D(2000, 5, 11),
               may20 = D(2000, 5, 20), apr1 = D(2000, 4, 1);
  EXPECT_EQ(overlaps(may1, may10, may10, may20), 1);
  EXPECT_EQ(overlaps(may1, may10, may11, may20), 0);
  EXPECT_EQ(overlaps(may1, may10, may20, apr1), 1);
  EXPECT_EQ(overlaps(may10, may1, may11, may20), 0);
  const d_Timestamp t1(may1, d_Time(10, 0, 0.0f, 0, 0)), t2(may10, d_Time(10, 0, 0.0f, 0, 0));
  EXPECT_EQ(overlaps(t1, t2, may10, may20), 1);
  EXPECT_EQ(overlaps(may11, may20, t1, t2), 0);
}

TEST(StdTime, FieldsZonesAndArithmetic) {
  ZoneGuard zone(0);
  const d_Time t(10, 30, 15.25f);
  const std::vector<int> fields = {t.zoneHour, t.zoneMinute, t.hour, t.minute, t.second, t.hundredths};
  EXPECT_EQ(fields, (std::vector<int>{0, 0, 10, 30, 15, 25}));
  const d_Time later = t + d_Interval(0, 14, 0, 0);
  EXPECT_EQ(later.hour, 0);
  EXPECT_EQ(later.minute, 30);
  EXPECT_EQ(later.second, 15);
  EXPECT_EQ(later.hundredths, 25);
  d_Time copy(t);
  copy += d_Interval(0, 14, 0, 0);
  EXPECT_TRUE(copy.SameBytes(later));

  const d_Time minusOne(-1);
  EXPECT_EQ(minusOne.hour, 23);
  EXPECT_EQ(minusOne.minute, 59);
  EXPECT_EQ(minusOne.second, 59);
  EXPECT_EQ(d_Time(90000).hour, 25);
  const d_Time wrapped = d_Time(0, 0, 1.0f) - d_Interval(0, 0, 0, 2);
  EXPECT_EQ(wrapped.hour, 23);
  EXPECT_EQ(wrapped.minute, 59);
  EXPECT_EQ(wrapped.second, 59);
  EXPECT_EQ(d_Time(10, 0, 0.5f) != d_Time(10, 0, 1.0f), 0);
  EXPECT_NE(d_Time(10, 0, 0.0f) != d_Time(10, 0, 1.0f), 0);
  // Huge or undefined intervals end and leave the time sound.
  d_Time huge(1, 0, 0.0f);
  huge += d_Interval::Seconds(-1e30f);
  EXPECT_TRUE(huge.hour >= 0 && huge.hour < 24);
  {
    ZoneGuard five(5);
    const d_Time z(10, 0, 0.0f);
    EXPECT_EQ(z.hour, 15);
    EXPECT_EQ(z != d_Time(10, 0, 0.0f, 0, 0), 0);
    EXPECT_TRUE((z + d_Interval(0, 1, 0, 0)).SameBytes(d_Time(z) += d_Interval(0, 1, 0, 0)));
  }
}

TEST(StdTime, TimestampArithmetic) {
  ZoneGuard zone(0);
  d_Timestamp a(D(2001, 1, 31), d_Time(10, 0, 0.0f));
  a += d_Interval(1, 0, 0, 0);
  ExpectDate(a.date, 2001, 2, 1);
  EXPECT_EQ(a.time.hour, 10);
  d_Timestamp b(D(2000, 3, 1), d_Time(0, 30, 0.0f));
  b -= d_Interval(0, 1, 0, 0);
  ExpectDate(b.date, 2000, 2, 29);
  EXPECT_EQ(b.time.hour, 23);
  EXPECT_EQ(b.time.minute, 30);
  const d_Timestamp c = d_Timestamp(D(2001, 3, 1), d_Time(0, 0, 0.0f)) - d_Interval(2, 0, 0, 0);
  ExpectDate(c.date, 2001, 2, 27);
  EXPECT_EQ(c.time.hour, 0);
  EXPECT_EQ(a.Order(a), 0);
  EXPECT_EQ(b.Order(a), -1);
}

TEST(StdRows, StoredFormsAndComparison) {
  const OdTypeMgr mgr(5);
  const d_Date d = D(2000, 1, 31);
  uint8_t stored[4] = {};
  EXPECT_EQ(mgr.Store(OdT_D_DATE, stored, &d, 1, 1), 4);
  EXPECT_EQ(Bytes(stored, 4), (std::vector<uint8_t>{0xD0, 0x07, 0x01, 0x1F}));
  d_Time t(1, 2, 3.0f, 4, 5);
  uint8_t timeBytes[6] = {};
  mgr.Store(OdT_D_TIME, timeBytes, &t, 2, 1);
  EXPECT_EQ(Bytes(timeBytes, 6), (std::vector<uint8_t>{4, 5, 5, 7, 3, 0}));

  // A second date 0xFFFF-12-(-1) matches every day of December; with 0x10 it sorts after.
  const uint8_t wildcard[4] = {0xFF, 0xFF, 12, 0xFF};
  const uint8_t december[4] = {0xD0, 0x07, 12, 24};
  const uint8_t november[4] = {0xD0, 0x07, 11, 24};
  int status = -1;
  EXPECT_EQ(mgr.Cmp(OdT_D_DATE, 0, december, 0, wildcard, 0, 1, 1, status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_LT(mgr.Cmp(OdT_D_DATE, 0, november, 0, wildcard, 0, 1, 1, status), 0);
  EXPECT_LT(mgr.Cmp(OdT_D_DATE, 0, december, 0, wildcard, 0x10, 1, 1, status), 0);
  EXPECT_GT(mgr.Cmp(OdT_D_DATE, 0, wildcard, 0, december, 0, 1, 1, status), 0);  // unsigned year
  EXPECT_EQ(mgr.Cmp(OdT_D_DATE, 4, december, 2, december, 0, 1, 1, status), 0);
  EXPECT_EQ(status, 2101);  // never read past the bytes given
  const d_Date a = D(2000, 1, 1), b = D(2000, 1, 3);
  EXPECT_EQ(mgr.Cmp(OdT_D_DATE, &a, &b, 0, 1, 8), -2);

  ZoneGuard zone(0);
  d_Timestamp stamps[2] = {d_Timestamp(D(2000, 1, 1), d_Time(10, 0, 0.0f)),
                           d_Timestamp(D(2000, 1, 1), d_Time(11, 0, 0.0f))};
  uint8_t stampBytes[20] = {};
  EXPECT_EQ(mgr.Store(OdT_D_TIMESTAMP, stampBytes, stamps, 1, 2), 20);
  EXPECT_LT(mgr.Cmp(OdT_D_TIMESTAMP, 0, stampBytes, 0, stampBytes + 10, 0, 1, 1, status), 0);
  d_Timestamp back[2];
  EXPECT_EQ(mgr.Translate(OdT_D_TIMESTAMP, back, 8, 0, stampBytes, 1, 20, 2), 20);
  EXPECT_TRUE(back[1].time.SameBytes(stamps[1].time));
  const d_Interval iv(0, 1, 0, 0);
  uint8_t ivBytes[4] = {};
  EXPECT_EQ(mgr.Store(OdT_D_INTERVAL, ivBytes, &iv, 1, 1), 4);
  d_Interval ivBack;
  EXPECT_EQ(mgr.Translate(OdT_D_INTERVAL, &ivBack, 8, 0, ivBytes, 1, 4, 1), 4);
  EXPECT_FLOAT_EQ(ivBack.value, 3600.0f);
}

}  // namespace
