// Value lists: arrays of values as one text and back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <odtypes/odblob.h>
#include <odtypes/odboolean.h>
#include <odtypes/oddate.h>
#include <odtypes/odint64.h>
#include <odtypes/odstddate.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypemgr.h>

#include "odtypes_testutil.h"

namespace {

class ValueList : public ::testing::Test {
 protected:
  std::string ToText(char id, const void* values, uint32_t count) {
    // The returned string belongs to the caller. A failed conversion returns null, which becomes
    // "<null>" so that a comparison fails readably instead of crashing.
    std::unique_ptr<OdString> s(m_mgr.ConvertToOdString(values, id, count));
    return s ? std::string(s->StrGet()) : std::string("<null>");
  }
  // Reads the text back; the string is consumed and left in `rest`.
  template <typename T>
  T* FromText(char id, const std::string& text, uint32_t count, std::string* rest = nullptr) {
    OdString s = Str8(text.c_str(), OdCS_NONE);
    // The caller owns the returned array and must pass it to Delete with the same id and count. T
    // has to be the memory type of that id, as nothing checks the cast.
    auto* values = static_cast<T*>(m_mgr.ConvertFromOdString(&s, id, count));
    if (rest) *rest = s.StrGet();
    return values;
  }
  OdTypeMgr m_mgr{5};
};

TEST_F(ValueList, NumbersRoundTrip) {
  const int32_t longs[3] = {1, -2, 3};
  // Every element is followed by its separator, including the last one.
  EXPECT_EQ(ToText(OdT_LONG, longs, 3), "1,-2,3,");
  std::string rest = "x";
  int32_t* back = FromText<int32_t>(OdT_LONG, "1,-2,3,", 3, &rest);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[1], -2);
  EXPECT_EQ(back[2], 3);
  EXPECT_EQ(rest, "");
  m_mgr.Delete(OdT_LONG, back, 3);

  const char byte = static_cast<char>(0xFF);
  EXPECT_EQ(ToText(OdT_CHAR, &byte, 1), "-1,");
  const uint16_t word = 65535;
  // An OdWord of 65535 is printed as a signed number. Reading "-1" wraps back to 65535, so the
  // value still survives the round trip.
  EXPECT_EQ(ToText(OdT_WORD, &word, 1), "-1,");
  uint16_t* w = FromText<uint16_t>(OdT_WORD, "-1,", 1);
  EXPECT_EQ(*w, 65535);
  m_mgr.Delete(OdT_WORD, w, 1);

  // Elements missing from the text become zero; they are not an error.
  double* d = FromText<double>(OdT_DOUBLE, "", 2);
  EXPECT_EQ(d[0], 0.0);
  EXPECT_EQ(d[1], 0.0);
  m_mgr.Delete(OdT_DOUBLE, d, 2);
  const float f[2] = {1.5f, -0.25f};
  EXPECT_EQ(ToText(OdT_FLOAT, f, 2), "1.5,-0.25,");
  EXPECT_EQ(ToText(OdT_LONG, longs, 0), "");
}

TEST_F(ValueList, StringsChooseAFreeSeparator) {
  OdString two[2] = {Str8("ab"), Str8("c")};
  // The separator is the lowest code that occurs in none of the values, here 1. The literal is
  // split because "\x01c" would be read as a single hex escape.
  EXPECT_EQ(ToText(OdT_STRING, two, 2), "ab\x01" "c\x01");
  two[0] = Str8("a\x01" "b");
  const std::string text = ToText(OdT_STRING, two, 2);
  // Code 1 is now part of the first value, so code 2 separates. The reader is given no separator
  // and has to work it out from the text.
  EXPECT_EQ(text, "a\x01" "b\x02" "c\x02");
  OdString* back = FromText<OdString>(OdT_STRING, text, 2);
  EXPECT_STREQ(back[0].StrGet(), "a\x01" "b");
  EXPECT_STREQ(back[1].StrGet(), "c");
  m_mgr.Delete(OdT_STRING, back, 2);

  // Every code from 1 to 255 taken: the conversion fails instead of running on.
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  OdString full = Str8(all.c_str(), OdCS_NONE);
  EXPECT_EQ(m_mgr.ConvertToOdString(&full, OdT_STRING, 1), nullptr);
}

TEST_F(ValueList, DatesAndTimes) {
  const OdDateTime noon(OdDate(2000, 1, 1), OdTime(12, 0, 0));
  // The day number and the seconds of the day are joined by a colon: 12 * 3600 = 43200.
  EXPECT_EQ(ToText(OdT_DATETIME, &noon, 1), "2451545:43200,");
  OdDateTime* back = FromText<OdDateTime>(OdT_DATETIME, "2451545:43200,", 1);
  EXPECT_EQ(*back, noon);
  m_mgr.Delete(OdT_DATETIME, back, 1);

  // Elements without a time must not be mixed with elements that have one.
  OdDateTime* mixed = FromText<OdDateTime>(OdT_DATETIME, "2451545,2451546:3600,", 2);
  EXPECT_EQ(mixed[0].date, OdDate(2000, 1, 1));
  EXPECT_EQ(mixed[0].time, OdTime(1, 0, 0));
  EXPECT_EQ(mixed[1].date.dayabs(), 0);
  m_mgr.Delete(OdT_DATETIME, mixed, 2);

  const OdDate date(1999, 5, 7);
  const std::string dateText = ToText(OdT_DATE, &date, 1);
  EXPECT_EQ(dateText, std::to_string(date.dayabs()) + ",");
  OdDate* dateBack = FromText<OdDate>(OdT_DATE, dateText, 1);
  EXPECT_EQ(*dateBack, date);
  m_mgr.Delete(OdT_DATE, dateBack, 1);

  // The default time zone is shared by the whole process, so it is saved here and put back after
  // the timestamp checks.
  const int zone = d_Time::default_Time_Zone();
  d_Time::set_default_Time_Zone(d_Time::GMT2);
  const d_Timestamp stamp(d_Date(2000, static_cast<uint16_t>(1), static_cast<uint16_t>(1)), d_Time(12, 0, 0.0f));
  // With this zone noon on 1 January 2000 gives day 2451544, one less than OdDateTime gives above
  // for the same fields. Texts of the two types are therefore not interchangeable.
  EXPECT_EQ(ToText(OdT_D_TIMESTAMP, &stamp, 1), "2451544:43200,");
  d_Timestamp* stampBack = FromText<d_Timestamp>(OdT_D_TIMESTAMP, "2451544:43200,", 1);
  EXPECT_TRUE(stampBack->date.SameFields(stamp.date));
  EXPECT_TRUE(stampBack->time.SameBytes(stamp.time));
  m_mgr.Delete(OdT_D_TIMESTAMP, stampBack, 1);
  d_Time::set_default_Time_Zone(static_cast<d_Time::Time_Zone>(zone));

  const d_Interval iv(0, 1, 0, 30.75f);
  // One hour and 30.75 seconds make 3600 + 30; the fraction is dropped, so an interval does not
  // survive this conversion exactly.
  EXPECT_EQ(ToText(OdT_D_INTERVAL, &iv, 1), "3630,");
}

TEST_F(ValueList, BooleansInt64AndBlobs) {
  const OdBoolean flags[2] = {OdBoolean(1), OdBoolean(0)};
  EXPECT_EQ(ToText(OdT_BOOL, flags, 2), "1,0,");
  OdBoolean* back = FromText<OdBoolean>(OdT_BOOL, "1,0,", 2);
  EXPECT_TRUE(back[0].IsTrue());
  EXPECT_FALSE(back[1].IsTrue());
  m_mgr.Delete(OdT_BOOL, back, 2);

  // The arguments are the low and the high half: 1 * 4294967296 + 4294967295 = 8589934591.
  const OdInt64 big[2] = {OdInt64(0xFFFFFFFFu, 1), OdInt64(-7)};
  EXPECT_EQ(ToText(OdT_INT64, big, 2), "8589934591,-7,");
  OdInt64* bigBack = FromText<OdInt64>(OdT_INT64, "8589934591,-7,", 2);
  EXPECT_EQ(bigBack[0], big[0]);
  EXPECT_EQ(bigBack[1], big[1]);
  m_mgr.Delete(OdT_INT64, bigBack, 2);

  const OdBlob blob("abc");
  // Blobs have no text form. Writing gives an empty text, and reading returns empty blobs without
  // consuming any of the input.
  EXPECT_EQ(ToText(OdT_BLOB, &blob, 1), "");
  std::string rest;
  OdBlob* blobs = FromText<OdBlob>(OdT_BLOB, "kept,", 2, &rest);
  EXPECT_EQ(blobs[0].Length(), 0);
  EXPECT_EQ(blobs[1].Length(), 0);
  EXPECT_EQ(rest, "kept,");
  m_mgr.Delete(OdT_BLOB, blobs, 2);
}

// A day number whose date the value cannot hold fails the whole conversion and leaves the text.
TEST_F(ValueList, DayNumbersOutsideTheDatesAreRefused) {
  for (const char id : {OdT_DATE, OdT_DATETIME, OdT_D_DATE, OdT_D_TIMESTAMP}) {
    // The fourth text has a bad day only in its second element, so a valid first element must be
    // given up too. The third does not fit in 32 bits and must not wrap into a valid day.
    for (const char* text : {"2147483647,", "-2147483648,", "99999999999,", "1:0,2000000000:5,",
                             "900000000,"}) {
      SCOPED_TRACE(std::to_string(id) + " " + text);
      OdString s = Str8(text, OdCS_NONE);
      EXPECT_EQ(m_mgr.ConvertFromOdString(&s, id, 2), nullptr);
      // A failed conversion leaves the input whole, while a successful one consumes what it reads.
      EXPECT_STREQ(s.StrGet(), text);
    }
  }
  // The last representable days still read and print back.
  const OdDate last(INT16_MAX, 12, 31);
  const std::string text = ToText(OdT_DATE, &last, 1);
  auto* back = FromText<OdDate>(OdT_DATE, text, 1);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->year, INT16_MAX);
  EXPECT_EQ(back->month, 12);
  EXPECT_EQ(back->day, 31);
  m_mgr.Delete(OdT_DATE, back, 1);
}

}  // namespace
