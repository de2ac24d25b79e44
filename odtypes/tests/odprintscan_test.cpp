// Printing and scanning of values through the type manager.
#include <gtest/gtest.h>

#include <limits>

#include <string>

#include <odtypes/odblob.h>
#include <odtypes/oddate.h>
#include <odtypes/odint64.h>
#include <odtypes/odstddate.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypemgr.h>

#include "odtypes_testutil.h"

namespace {

class PrintScan : public ::testing::Test {
 protected:
  // Each call prints into a fresh string, because some types append to their target. The text is
  // copied out before that string is destroyed, and it must not be null, since a std::string
  // cannot be built from a null pointer.
  std::string Print(char id, const void* value, const char* format, uint32_t count = 1) {
    OdString out;
    m_mgr.PrintToOdString(id, out, value, format, count);
    return out.StrGet();
  }
  // The result of the scan is dropped, so the tests judge it by what is left in the value.
  void Scan(char id, void* value, const char* text, const char* format, uint32_t count = 1) {
    OdString in(text);
    m_mgr.ScanFromOdString(id, value, in, format, count);
  }
  OdTypeMgr m_mgr{5};
};

TEST_F(PrintScan, DatesPrintWithTheDirectives) {
  const OdDate may(1999, 5, 7);
  EXPECT_EQ(Print(OdT_DATE, &may, "%a %e.%b %Y"), "Fri 07.May 1999");
  EXPECT_EQ(Print(OdT_DATE, &may, "%A %d/%m/%y %%"), "Friday 07/05/99 %");
  const OdDate january(2000, 1, 3);
  EXPECT_EQ(Print(OdT_DATE, &january, "%B"), "Januar");
  // February 30 can be constructed; it is the printing that notices it and gives the message
  // instead of a date.
  const OdDate bad(1999, 2, 30);
  EXPECT_EQ(Print(OdT_DATE, &bad, nullptr), "illegal date/time format");
}

TEST_F(PrintScan, TimesPrintTwelveHourClock) {
  struct Case {
    OdTime time;
    // The hour 13 prints as 01 and noon as 12, but the hour after midnight prints as 00, not 12.
    // The scanner therefore has to accept both 00 and 12 with am.
    const char* text;
  } cases[] = {{OdTime(13, 5, 9), "01:05:09 pm"},
               {OdTime(12, 0, 0), "12:00:00 pm"},
               {OdTime(0, 30, 0), "00:30:00 am"},
               {OdTime(11, 59, 59), "11:59:59 am"}};
  for (const auto& c : cases) EXPECT_EQ(Print(OdT_TIME, &c.time, nullptr), c.text);
  const OdTime t(13, 5, 9);
  EXPECT_EQ(Print(OdT_TIME, &t, "%H.%M %P"), "13.05 PM");
}

TEST_F(PrintScan, TimesScanBackWithNoonAndMidnight) {
  struct Case {
    const char* text;
    const char* format;
    int hour, minute, second;
  } cases[] = {
      {"01:05:09 pm", "%I:%M:%S %p", 13, 5, 9},
      {"12:00:00 pm", "%I:%M:%S %p", 12, 0, 0},   // noon stays 12
      {"12:30:00 am", "%I:%M:%S %p", 0, 30, 0},   // midnight hour becomes 0
      {"00:30:00 am", "%I:%M:%S %p", 0, 30, 0},
      {"07:30:00 PM", "%I:%M:%S %p", 7, 30, 0},   // "PM" is not "pm"
      {"07:30:00 PM", "%I:%M:%S %P", 19, 30, 0},
      {"25:00:00", "%H:%M:%S", 0, 0, 0},          // no valid time: the start values
      {"1", "%H:%M:%S", 1, 0, 0},                 // the text ends early
      {"", "%H:%M:%S", 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The nines show that the scan resets the time before it reads: 25:00:00 leaves zeros, and a
    // text that ends after the hour has minute and second 0.
    OdTime t(9, 9, 9);
    Scan(OdT_TIME, &t, c.text, c.format);
    EXPECT_EQ(t.hour, c.hour) << c.text;
    EXPECT_EQ(t.minute, c.minute) << c.text;
    EXPECT_EQ(t.second, c.second) << c.text;
  }
}

TEST_F(PrintScan, DatesScanMonthNamesAndRoundTrip) {
  OdDate d(1, 1, 1);
  Scan(OdT_DATE, &d, "January", "%B");
  EXPECT_EQ(d.month, 1);
  OdDate may(1999, 5, 7);
  const std::string text = Print(OdT_DATE, &may, nullptr);
  // Print and scan share the default format when it is null, so the text reads back to the same
  // date.
  OdDate back(1, 1, 1);
  Scan(OdT_DATE, &back, text.c_str(), nullptr);
  EXPECT_EQ(back, may);
  OdDateTime dt(OdDate(2000, 1, 31), OdTime(12, 34, 56));
  const std::string all = Print(OdT_DATETIME, &dt, nullptr);
  // Noon is the hard hour for the round trip: adding 12 for pm without an exception would give 24.
  EXPECT_EQ(all, "Mon 31.Jan 2000 12:34:56 pm");
  OdDateTime dtBack(OdDate(1, 1, 1), OdTime(1, 1, 1));
  Scan(OdT_DATETIME, &dtBack, all.c_str(), nullptr);
  EXPECT_EQ(dtBack, dt);
}

TEST_F(PrintScan, CharsPrintUnprintableBytesInHex) {
  const char bytes[2] = {'\t', 'A'};
  // The format applies to each of the two bytes with nothing between them: the tab becomes 0x09
  // and the letter A follows directly.
  EXPECT_EQ(Print(OdT_CHAR, bytes, "%c", 2), "0x09A");
  char scanned[3] = {0, 0, 0};
  Scan(OdT_CHAR, scanned, "xyz", "%c", 2);
  EXPECT_EQ(scanned[0], 'x');
  EXPECT_EQ(scanned[1], 'y');
  // Only the counted characters are written, with no terminator behind them.
  EXPECT_EQ(scanned[2], 0);
}

TEST_F(PrintScan, NumbersUseTheFormatSafely) {
  const int32_t n = -42;
  EXPECT_EQ(Print(OdT_LONG, &n, nullptr), "-42");
  EXPECT_EQ(Print(OdT_LONG, &n, "[%5ld]"), "[  -42]");
  const uint16_t w = 65535;
  EXPECT_EQ(Print(OdT_WORD, &w, nullptr), "65535");
  // The h length keeps the value at 16 bits, so 65535 is ffff.
  EXPECT_EQ(Print(OdT_WORD, &w, "%hx"), "ffff");
  const double d = 2.5;
  EXPECT_EQ(Print(OdT_DOUBLE, &d, "%.2lf"), "2.50");
  // Formats that would read or write more than the one value print nothing.
  for (const char* bad : {"%s", "%d %d", "%n", "%*d", "no conversion", "%"})
    EXPECT_EQ(Print(OdT_LONG, &n, bad), "") << bad;
  // The value carries over from one scan to the next: 123 has to survive both the unreadable text
  // and the refused format.
  int32_t v = 7;
  Scan(OdT_LONG, &v, "  123", "%ld");
  EXPECT_EQ(v, 123);
  Scan(OdT_LONG, &v, "abc", "%ld");
  EXPECT_EQ(v, 123);  // nothing read: the value stays
  Scan(OdT_LONG, &v, "99", "%s");
  EXPECT_EQ(v, 123);  // refused format
  float f = 0;
  Scan(OdT_FLOAT, &f, "1.5", "%f");
  EXPECT_FLOAT_EQ(f, 1.5f);
  OdString one("1");
  // Without a target value the scan gives null instead of the pointer it was passed.
  EXPECT_EQ(m_mgr.ScanFromOdString(OdT_LONG, nullptr, one, "%ld", 1), nullptr);
}

// A printed value keeps 511 characters: huge widths and precisions give the same cut text as a
// width just past it, without formatting a text of their own size first.
TEST_F(PrintScan, HugeWidthsAndPrecisionsAreBoundedBeforeFormatting) {
  const int32_t n = 5;
  const double d = 0.5;
  // Literal text counts towards the 511 characters: x leaves room for 510 spaces, and 0.5 for 508
  // zeros after its three characters. The width of twenty nines does not fit 64 bits, so reading
  // it must not overflow. With %512d the text is cut by a single character, the digit itself.
  struct Case {
    char id;
    const void* value;
    const char* format;
    std::string text;
  } const cases[] = {
      {OdT_LONG, &n, "%1000000000d", std::string(511, ' ')},
      {OdT_LONG, &n, "%-1000000000d", "5" + std::string(510, ' ')},
      {OdT_LONG, &n, "%.999999999d", std::string(511, '0')},
      {OdT_LONG, &n, "x%99999999999999999999d", "x" + std::string(510, ' ')},
      {OdT_DOUBLE, &d, "%.1000000000f", "0." + std::string(1, '5') + std::string(508, '0')},
      {OdT_LONG, &n, "%512d", std::string(511, ' ')},
      {OdT_LONG, &n, "%5d", "    5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Print(c.id, c.value, c.format), c.text);
  }
}

TEST_F(PrintScan, Int64PrintsAndScansItsDirectives) {
  const OdInt64 minus(-255);
  // The sign comes before the prefix and the digits are those of the magnitude, unlike printf,
  // which would show the two's complement bits. In octal, 255 is 3 * 64 + 7 * 8 + 7, hence -0377.
  EXPECT_EQ(Print(OdT_INT64, &minus, "%x"), "-0xff");
  EXPECT_EQ(Print(OdT_INT64, &minus, "%X|%o|%d"), "-0XFF|-0377|-255");
  const OdInt64 zero(0);
  EXPECT_EQ(Print(OdT_INT64, &zero, nullptr), "0");
  OdString out("n=");
  m_mgr.PrintToOdString(OdT_INT64, out, &zero, nullptr, 1);
  EXPECT_STREQ(out.StrGet(), "n=0");  // appends
  // A failed scan stores -1 instead of keeping the start value 5, so the value alone cannot tell
  // failure from a scanned -1. Leftover characters, a prefix under %d, a literal that does not
  // match, an empty text and a number one past the largest all count as failures.
  struct Case {
    const char* text;
    const char* format;
    int64_t value;
  } cases[] = {{"12a", "%S", -1},        {"0x1F", "%d", -1},
               {"0x1F", "%x", 31},       {"-0377", "%o", -255},
               {"+42", "%S", 42},        {"9223372036854775807", "%S", INT64_MAX},
               {"9223372036854775808", "%S", -1},
               {"v=17;", "v=%S;", 17},   {"w=17", "v=%S", -1},
               {"", "%S", -1}};
  for (const auto& c : cases) {
    OdInt64 v(5);
    Scan(OdT_INT64, &v, c.text, c.format);
    // The high half is shifted as an unsigned number, since shifting a negative signed value to
    // the left was undefined before C++20.
    const int64_t got = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(v.GetHigh())) << 32) | v.GetLow());
    EXPECT_EQ(got, c.value) << c.text << " " << c.format;
  }
}

TEST_F(PrintScan, StringsFormatTheirText) {
  const OdString s = Str8("abc");
  EXPECT_EQ(Print(OdT_STRING, &s, "<%5s>"), "<  abc>");
  EXPECT_EQ(Print(OdT_STRING, &s, "%d"), "");  // no text conversion: nothing
  const OdString unicode = Str16(u"h\u00e9");
  // The target keeps its own code set and the Unicode text is converted into it, so e acute
  // arrives as the single byte 0xE9.
  OdString out(OdCS_ANSI, 1);
  m_mgr.PrintToOdString(OdT_STRING, out, &unicode, "%s!", 1);
  EXPECT_EQ(out.GetCodeSet(), OdCS_ANSI);
  EXPECT_EQ(std::string(out.StrGet()), "h\xe9!");
  OdString scanned;
  Scan(OdT_STRING, &scanned, "xyz", nullptr);
  EXPECT_STREQ(scanned.StrGet(), "xyz");
}

TEST_F(PrintScan, StandardTimesAndIntervals) {
  // The default time zone is shared static state. It is fixed to GMT so that the results do not
  // depend on the surroundings, and the last line puts it back. Keep to EXPECT in between: a
  // failing ASSERT would leave the test before the zone is restored.
  const int zone = d_Time::default_Time_Zone();
  d_Time::set_default_Time_Zone(d_Time::GMT);
  const d_Time t(14, 5, 9.0f);
  EXPECT_EQ(Print(OdT_D_TIME, &t, nullptr), "02:05:09 pm");
  const d_Time zoned(14, 5, 9.0f, 3, 0);  // local reading 14:05:09
  // The time prints as its own zone reads it, not shifted by three hours to the default zone.
  EXPECT_EQ(Print(OdT_D_TIME, &zoned, "%H:%M:%S"), "14:05:09");
  d_Time back(1, 1, 1.0f);
  Scan(OdT_D_TIME, &back, "02:05:09 pm", nullptr);
  EXPECT_EQ(back.hour, 14);
  EXPECT_EQ(back.second, 9);
  const d_Date date(1999, 5, 7);
  EXPECT_EQ(Print(OdT_D_DATE, &date, nullptr), "Fri May 07");
  // The arguments are days, hours, minutes and seconds, and the value holds them as seconds: 18000
  // + 1800 + 15 = 19815.
  const d_Interval five(0, 5, 30, 15.0f);
  const std::string text = Print(OdT_D_INTERVAL, &five, nullptr);
  EXPECT_EQ(text, "00 days, 05 hours, 30 minutes, 15 seconds");
  d_Interval iv;
  Scan(OdT_D_INTERVAL, &iv, text.c_str(), nullptr);
  EXPECT_FLOAT_EQ(iv.value, five.value);
  const d_Interval long_(2, 13, 0, 0.0f);
  EXPECT_EQ(Print(OdT_D_INTERVAL, &long_, nullptr), "02 days, 13 hours, 00 minutes, 00 seconds");
  // Intervals whose days pass an int have no printed form.
  for (const double seconds : {2e14, -2e14, 1e300, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(seconds);
    d_Interval huge;
    // At 86400 seconds a day, 2e14 is about 2.31e9 days, past the int limit of 2147483647. NaN
    // needs care of its own, because it fails every ordered comparison with a limit.
    huge.value = seconds;
    EXPECT_EQ(Print(OdT_D_INTERVAL, &huge, nullptr), "illegal date/time format");
  }
  d_Interval largest;
  // This is about 2.08e9 days, which still fits an int.
  largest.value = 1.8e14;
  EXPECT_NE(Print(OdT_D_INTERVAL, &largest, nullptr), "illegal date/time format");
  d_Time::set_default_Time_Zone(static_cast<d_Time::Time_Zone>(zone));
}

TEST_F(PrintScan, BlobsAppendTheirLength) {
  const unsigned char bytes[2] = {1, 2};
  const OdBlob blob(bytes, 2);
  OdString out("x");
  m_mgr.PrintToOdString(OdT_BLOB, out, &blob, nullptr, 1);
  EXPECT_STREQ(out.StrGet(), "x[BLOB,len=2]");
  m_mgr.PrintToOdString(OdT_BLOB, out, &blob, "%%%L%q", 1);
  // The text of the first call stays in front. In the format, %% gives a percent sign, %L the
  // length 2, and the unknown %q just its letter.
  EXPECT_STREQ(out.StrGet(), "x[BLOB,len=2]%2q");
}

}  // namespace
