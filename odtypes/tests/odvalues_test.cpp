// 64-bit integers, booleans, dates, times and date-times: arithmetic, order, stored forms and
// their type-table rows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <odbasics/memfile.h>
#include <odtypes/odboolean.h>
#include <odtypes/oddate.h>
#include <odtypes/odint64.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypemgr.h>

#include "odtypes_testutil.h"

namespace {

// Joins the two 32-bit words. The high word goes through uint32_t so that a negative one is not
// sign-extended before the shift: high -1 with low 0xFFFFFFFD gives -3.
int64_t Value(const OdInt64& v) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(v.GetHigh())) << 32 |
                              v.GetLow());
}

constexpr int64_t kMax = 0x7FFFFFFFFFFFFFFF;

// Rounding to seven significant digits comes on top of the cut towards zero: 123456789.0 becomes
// 123456800, and -2.5 becomes -2. Values out of range saturate, and the negative limit is -kMax,
// one above INT64_MIN.
TEST(OdInt64, FromDoubleKeepsSevenDigitsAndTruncates) {
  struct Case {
    double in;
    int64_t out;
  } const cases[] = {{-1.0, -1},     {-2.5, -2},     {1.5, 1},          {0.99, 0},
                     {-0.5, 0},      {1e19, kMax},   {-1e19, -kMax},    {123456789.0, 123456800},
                     {1e6, 1000000}, {42.0, 42}};
  for (const Case& c : cases) EXPECT_EQ(Value(OdInt64(c.in)), c.out) << c.in;
}

TEST(OdInt64, Arithmetic) {
  EXPECT_EQ(Value(OdInt64(3) * OdInt64(-1)), -3);
  EXPECT_EQ(Value(OdInt64(-4) * OdInt64(-4)), 16);
  // The right shift keeps the sign; shifting in zeros would give a huge positive number.
  EXPECT_EQ(Value(OdInt64(-8) >> 1), -4);
  EXPECT_EQ(Value(OdInt64(1) << 40), int64_t{1} << 40);
  EXPECT_EQ(Value(OdInt64(0xFFFFFFFFu) + OdInt64(1)), int64_t{1} << 32);  // carry
  // The two-argument constructor takes the low word first, so (0u, 1) is 2^32.
  EXPECT_EQ(Value(OdInt64(0u, 1) - OdInt64(1)), 0xFFFFFFFF);               // borrow
  EXPECT_EQ(Value(-OdInt64(5)), -5);
  EXPECT_EQ(Value(OdInt64(0xFFFFFFFFu, 0x7FFFFFFF) + OdInt64(1)), INT64_MIN);  // wraps
  OdInt64 v(10);
  EXPECT_EQ(Value(v += OdInt64(5)), 15);
  EXPECT_EQ(Value(++v), 16);
  EXPECT_EQ(Value(OdInt64(-5).Abs()), 5);
  EXPECT_EQ(Value(OdInt64(0xF0u) | OdInt64(0x0Fu)), 0xFF);
  EXPECT_EQ(Value(~OdInt64(0)), -1);
}

// The remainder takes the quotient's sign, where C++ gives it the dividend's: 7 % -2 is -1 here
// and 1 in C++. With a negative divisor, quotient * divisor + remainder therefore need not restore
// the dividend: -3 * -2 - 1 is 5, not 7.
TEST(OdInt64, DivisionTakesTheQuotientsSign) {
  struct Case {
    int32_t a, b;
    int64_t quotient, remainder;
  } const cases[] = {{7, -2, -3, -1}, {-7, -2, 3, 1}, {-7, 2, -3, -1}, {7, 2, 3, 1}, {0, -3, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Value(OdInt64(c.a) / OdInt64(c.b)), c.quotient) << c.a << "/" << c.b;
    EXPECT_EQ(Value(OdInt64(c.a) % OdInt64(c.b)), c.remainder) << c.a << "%" << c.b;
  }
  // A dividend that fills both words. Both operands are positive, so the built-in operators give
  // the same signs and can serve as the reference.
  const OdInt64 big(0x89ABCDEFu, 0x01234567);
  EXPECT_EQ(Value(big / OdInt64(1000)), Value(big) / 1000);
  EXPECT_EQ(Value(big % OdInt64(1000)), Value(big) % 1000);
}

TEST(OdInt64, DivisionByZeroIsRefused) {
  int status = 0;
  EXPECT_EQ(Value(OdInt64(7).Division(OdInt64(0), 0, &status)), 0);
  EXPECT_EQ(status, -2002);
  // The operators have no status to report through, so a zero divisor shows only as a zero result.
  EXPECT_EQ(Value(OdInt64(7) / OdInt64(0)), 0);
  EXPECT_EQ(Value(OdInt64(7) % OdInt64(0)), 0);
  // status still holds -2002 here, so the 0 expected next proves that a successful division resets
  // it.
  OdInt64(7).Division(OdInt64(2), 0, &status);
  EXPECT_EQ(status, 0);
}

TEST(OdInt64, SignedOrder) {
  EXPECT_TRUE(OdInt64(-1) < OdInt64(0));
  // The low words alone would order these the other way, 0x80000000 against 0, so the high words
  // must decide first.
  EXPECT_TRUE(OdInt64(0x80000000u) < OdInt64(0u, 1));
  EXPECT_TRUE(OdInt64(0u, 1) > OdInt64(0x80000000u));
  EXPECT_TRUE(OdInt64(3) == OdInt64(3u));
  EXPECT_TRUE(OdInt64(-3) <= OdInt64(-3));
}

TEST(OdInt64, RowStoresLowWordThenHighWord) {
  const OdTypeMgr mgr(5);
  // The bytes are numbered 1 to 8 from the lowest up, so the stored bytes show directly where each
  // one went.
  const OdInt64 v(0x04030201u, 0x08070605);
  uint8_t out[8];
  EXPECT_EQ(mgr.Store(OdT_INT64, out, &v, 1, 1), 8);
  EXPECT_EQ(Bytes(out, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(mgr.Store(OdT_INT64, out, &v, 2, 1), 8);  // each word swapped on its own
  EXPECT_EQ(Bytes(out, 8), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
  OdInt64 back;
  EXPECT_EQ(mgr.Load(OdT_INT64, &back, out, 2, 1), 8);
  EXPECT_TRUE(back == v);
  EXPECT_EQ(mgr.MemLenGet(OdT_INT64, 3), 3 * static_cast<int32_t>(sizeof(OdInt64)));
  // A null data pointer will do because the size is fixed: 3 values of 8 bytes.
  EXPECT_EQ(mgr.DiskLenGet(OdT_INT64, nullptr, 1, 3, 8), 24);
  auto* made = static_cast<OdInt64*>(mgr.Create(OdT_INT64, 3));
  ASSERT_NE(made, nullptr);
  // The last element is checked because Create must initialise the whole array, not just its first
  // value.
  EXPECT_TRUE(made[2] == OdInt64(0));
  mgr.Delete(OdT_INT64, made, 3);
}

TEST(OdBoolean, ValuesAndRow) {
  // Any nonzero number is reduced to 1, which is why 2 and -1 compare equal below.
  EXPECT_EQ(OdBoolean(2).GetByte(), 1);
  EXPECT_TRUE(OdBoolean(2) == OdBoolean(-1));
  EXPECT_TRUE(OdBoolean(0) < OdBoolean(1));
  EXPECT_TRUE(OdBoolean(1) > OdBoolean(0));
  EXPECT_FALSE(OdBoolean(1) < OdBoolean(1));

  const OdTypeMgr mgr(5);
  EXPECT_EQ(mgr.MemLenGet(OdT_BOOL, 4), 4);
  EXPECT_EQ(mgr.DiskLenGet(OdT_BOOL, nullptr, 1, 4, 8), 4);
  // Raw bytes rather than OdBoolean objects, so the 2 reaches Cmp without being reduced to 1 by a
  // constructor.
  const uint8_t two = 2, one = 1, zero = 0;
  // Starts nonzero so that the check for 0 shows Cmp really sets it.
  int status = -1;
  EXPECT_EQ(mgr.Cmp(OdT_BOOL, 0, &two, 0, &one, 0, 1, 1, status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mgr.Cmp(OdT_BOOL, 0, &zero, 0, &one, 0, 1, 1, status), -1);

  OdBoolean b(1);
  OdString text;
  EXPECT_STREQ(mgr.PrintToOdString(OdT_BOOL, text, &b, nullptr, 1).StrGet(), "TRUE");
  b = 0;
  EXPECT_STREQ(mgr.PrintToOdString(OdT_BOOL, text, &b, "%d", 1).StrGet(), "FALSE");
  // Only these four spellings count as true. Other text, even "True" or an empty string, scans as
  // false and is not reported as an error: the call still returns the target.
  struct Scan {
    const char* text;
    bool value;
  } const scans[] = {{"1", true}, {"T", true}, {"true", true}, {"TRUE", true},
                     {"True", false}, {"yes", false}, {"", false}};
  for (const Scan& s : scans) {
    OdString in = Str8(s.text);
    // Preset to the opposite value, so a scan that wrote nothing would fail.
    b = s.value ? 0 : 1;
    EXPECT_EQ(mgr.ScanFromOdString(OdT_BOOL, &b, in, nullptr, 1), &b);
    EXPECT_EQ(b.IsTrue(), s.value) << s.text;
  }
  EXPECT_EQ(mgr.Entry(OdT_BOOL).ScanFromString(nullptr, text, nullptr, 1), nullptr);
}

TEST(OdDate, JulianDayNumbers) {
  const OdDate d2000(2451545);
  EXPECT_EQ(d2000.year, 2000);
  EXPECT_EQ(d2000.month, 1);
  EXPECT_EQ(d2000.day, 1);
  // Days of the week count from Monday as 0, which makes Saturday 5.
  EXPECT_EQ(d2000.DayOfTheDate(), 5u);
  EXPECT_STREQ(d2000.PrintDayOfTheDate().StrGet(), "Saturday");
  EXPECT_EQ(OdDate(1970, 1, 1).dayabs(), 2440588);
  const OdDate zero(0);
  // Day 0 in the Gregorian calendar extended backwards, with a year 0 counted; historians call
  // this year 4714 BC.
  EXPECT_EQ(zero.year, -4713);
  EXPECT_EQ(zero.month, 11);
  EXPECT_EQ(zero.day, 24);
  EXPECT_EQ(OdDate(1582, 10, 15).dayabs(), 2299161);
  // Eleven days before the 15th, so the ten dates dropped in the 1582 calendar reform are counted
  // as ordinary days. With the Julian calendar before the reform this would be 2299160.
  EXPECT_EQ(OdDate(1582, 10, 4).dayabs(), 2299150);
  // Inverse over a long run of days.
  for (int32_t n = 2299000; n < 2299000 + 2000; n += 7) EXPECT_EQ(OdDate(n).dayabs(), n);
}

TEST(OdDate, MonthsAndChecks) {
  EXPECT_EQ(OdDate(2000, 12, 31).daynxtmonth(), 1);
  // The result is the number of days to the first of the next month: two here because of 29
  // February, but one in 1900, which is not a leap year.
  EXPECT_EQ(OdDate(2000, 2, 28).daynxtmonth(), 2);
  EXPECT_EQ(OdDate(1900, 2, 28).daynxtmonth(), 1);
  EXPECT_EQ(OdDate(2000, 2, 30).IsDate(), 0);
  EXPECT_EQ(OdDate(2000, 2, 29).IsDate(), 1);
  EXPECT_EQ(OdDate(1900, 2, 29).IsDate(), 0);
  EXPECT_EQ(OdDate(2000, 2, 29).IsLastDayOfTheMonth(), 1);
  EXPECT_EQ(OdDate(2000, 1, 31) - OdDate(2000, 1, 1), 30);
  OdDate d(1999, 12, 31);
  ++d;
  EXPECT_TRUE(d == OdDate(2000, 1, 1));
  EXPECT_EQ(OdDate::modulo(-7, 2), -1);
  // As with OdInt64, the sign follows the quotient; the C++ operator would give -1.
  EXPECT_EQ(OdDate::modulo(-7, -2), 1);
  EXPECT_EQ(OdDate::divide(-7, 2), -3);
}

TEST(OdDate, WildcardComparison) {
  const OdDate any1999(1999, -1, -1);
  // A field of -1 matches any value for !=, which returns 0 for a match. The == below does not
  // honour the wildcard, so both operators are 0 for the same pair and neither can replace the
  // negation of the other.
  EXPECT_EQ(any1999 != OdDate(1999, 7, 3), 0);
  EXPECT_EQ(any1999 == OdDate(1999, 7, 3), 0);
  EXPECT_EQ(OdDate(2000, 3, 1) != OdDate(2000, 1, 5), 2);  // the field difference
  EXPECT_TRUE(OdDate(1999, 5, 7) < OdDate(2000, 1, 1));
}

TEST(OdTime, Arithmetic) {
  // Adding and subtracting seconds wraps at midnight in both directions.
  const OdTime late = OdTime(23, 59, 30) + 45;
  EXPECT_TRUE(late == OdTime(0, 0, 15));
  const OdTime early = OdTime(0, 0, 10) - 20;
  EXPECT_TRUE(early == OdTime(23, 59, 50));
  // Construction from seconds does not wrap: 90000 / 3600 gives hour 25, which IsTime then
  // rejects.
  const OdTime big(90000);
  EXPECT_EQ(big.hour, 25);
  EXPECT_EQ(big.IsTime(), 0);
  EXPECT_EQ(static_cast<int32_t>(OdTime(1, 2, 3)), 3723);
  EXPECT_EQ(OdTime(1, 2, 3) != OdTime(1, 2, 4), -1);
  EXPECT_TRUE(OdTime(2, 0, 0) - OdTime(1, 30, 0) == OdTime(0, 30, 0));
}

TEST(OdDateTime, ComparisonFallsToTheTime) {
  const OdDateTime a(OdDate(2000, 1, 1), OdTime(10, 0, 0));
  const OdDateTime b(OdDate(2000, 1, 1), OdTime(11, 0, 0));
  EXPECT_EQ(a != b, -1);
  // The dates differ by 3 - 1 = 2 days, and that decides although the time of day is earlier.
  EXPECT_EQ(OdDateTime(OdDate(2000, 1, 3), OdTime(0, 0, 0)) != b, 2);
  EXPECT_EQ(OdDateTime(OdDate(2000, 1, 1), OdTime(12, 0, 0)).IsDaTime(), 1);
}

TEST(OdDateTime, StoredForms) {
  const OdTypeMgr mgr(5);
  const OdDateTime v(OdDate(2000, 1, 31), OdTime(12, 34, 56));
  uint8_t out[7];
  EXPECT_EQ(mgr.Store(OdT_DATETIME, out, &v, 1, 1), 7);
  // The year 2000 is 0x07D0 and takes two bytes, low byte first in order 1; the other five fields
  // take one byte each, so byte order affects only the year.
  EXPECT_EQ(Bytes(out, 7), (std::vector<uint8_t>{0xD0, 0x07, 0x01, 0x1F, 0x0C, 0x22, 0x38}));
  EXPECT_EQ(mgr.Store(OdT_DATETIME, out, &v, 2, 1), 7);
  EXPECT_EQ(out[0], 0x07);
  EXPECT_EQ(out[1], 0xD0);
  // Starts from other values, so equality after the load shows that the fields were filled.
  OdDateTime back(OdDate(0), OdTime(0));
  EXPECT_EQ(mgr.Load(OdT_DATETIME, &back, out, 2, 1), 7);
  EXPECT_EQ(back == v, 1);

  uint8_t date[4], time[3];
  EXPECT_EQ(mgr.Store(OdT_DATE, date, &v.date, 1, 1), 4);
  EXPECT_EQ(Bytes(date, 4), (std::vector<uint8_t>{0xD0, 0x07, 0x01, 0x1F}));
  EXPECT_EQ(mgr.Store(OdT_TIME, time, &v.time, 2, 1), 3);
  EXPECT_EQ(Bytes(time, 3), (std::vector<uint8_t>{0x0C, 0x22, 0x38}));

  struct Sizes {
    char id;
    int32_t memory, stored;
  } const sizes[] = {{OdT_DATE, 4, 4}, {OdT_TIME, 3, 3}, {OdT_DATETIME, 8, 7}};
  MemFile file;
  for (const Sizes& s : sizes) {
    EXPECT_EQ(mgr.MemLenGet(s.id, 1), s.memory);
    EXPECT_EQ(mgr.DiskLenGet(s.id, nullptr, 1, 2, 8), 2 * s.stored);
    EXPECT_EQ(mgr.DiskLenGetFromMemFile(s.id, &file, 1, 2), 2 * s.stored);
    EXPECT_EQ(mgr.IsFixed(s.id), 1);
  }
  // Translate to memory loads, memory to stored stores with the destination's byte order.
  OdDateTime loaded(OdDate(0), OdTime(0));
  // The 8 marks the memory form, and 1 or 2 the byte order of a stored one. The source is given as
  // 2 because out was last written in that order.
  EXPECT_EQ(mgr.Translate(OdT_DATETIME, &loaded, 8, sizeof loaded, out, 2, 7, 1), 7);
  EXPECT_EQ(loaded == v, 1);
  uint8_t again[7];
  EXPECT_EQ(mgr.Translate(OdT_DATETIME, again, 1, 7, &v, 8, sizeof v, 1), 7);
  EXPECT_EQ(again[0], 0xD0);
  // A stored source shorter than one value is refused rather than read past.
  EXPECT_LT(mgr.Translate(OdT_DATETIME, &loaded, 8, sizeof loaded, out, 1, 5, 1), 0);
}

TEST(OdDateTime, RowsCreateDefaultValues) {
  const OdTypeMgr mgr(5);
  auto* dates = static_cast<OdDate*>(mgr.Create(OdT_DATE, 2));
  ASSERT_NE(dates, nullptr);
  EXPECT_EQ(dates[1].IsDate(), 1);  // today
  const OdDate fixed(2000, 1, 1);
  // The counts are targets, then sources: the single value is repeated over both dates, which the
  // check of dates[1] confirms.
  mgr.AssignmentPtrGet(OdT_DATE)(dates, &fixed, 2, 1);
  EXPECT_EQ(dates[1] == fixed, 1);
  mgr.Delete(OdT_DATE, dates, 2);
}

}  // namespace
