// The compare functions of the type table: element loops, lengths and status, the order of each
// numeric type, dates with wildcards, times, and stored strings in both forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <odbasics/codec.h>
#include <odtypes/oddate.h>
#include <odtypes/odint64.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypcmp.h>
#include <odtypes/odtypemgr.h>

#include "odtypes_testutil.h"

namespace {

TEST(FixedCompare, LengthsAndStatus) {
  const int16_t a[3] = {1, 2, 3};
  const int16_t b[3] = {1, 2, 4};
  int status = -1;
  // Length 1 of 4 bytes: two elements compared, then the buffer ends.
  EXPECT_EQ(ShortCompare(1, 4, a, 0, b, 0, 3, status), 0);
  EXPECT_EQ(status, 2101);
  EXPECT_EQ(ShortCompare(1, 0, a, 0, b, 0, 3, status), -1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ShortCompare(1, 0, a, 0, b, 0, 0, status), 0);  // count 0
  EXPECT_EQ(status, 0);
  // A length shorter than one element is never read past.
  EXPECT_EQ(ShortCompare(1, 1, a, 0, b, 0, 1, status), 0);
  EXPECT_EQ(status, 2101);
  // Through the manager, with the row of every numeric id.
  const OdTypeMgr mgr(5);
  EXPECT_EQ(mgr.Cmp(OdT_SHORT, 4, a, 0, b, 0, 3, 1, status), 0);
  EXPECT_EQ(status, 2101);
}

TEST(FixedCompare, OrderOfEachType) {
  const uint8_t high = 0x80, low = 0x01;
  int status = 0;
  EXPECT_EQ(CharCompare(1, 0, &high, 0, &low, 0, 1, status), -1);  // signed
  EXPECT_EQ(ByteCompare(1, 0, &high, 0, &low, 0, 1, status), 1);   // unsigned
  const uint16_t w1 = 0x8000, w2 = 1;
  EXPECT_EQ(ShortCompare(8, 0, &w1, 0, &w2, 0, 1, status), -1);
  EXPECT_EQ(WordCompare(8, 0, &w1, 0, &w2, 0, 1, status), 1);
  const uint32_t d1 = 0x80000000u, d2 = 1;
  EXPECT_EQ(LongCompare(1, 0, &d1, 0, &d2, 0, 1, status), -1);
  EXPECT_EQ(IntCompare(1, 0, &d1, 0, &d2, 0, 1, status), -1);
  EXPECT_EQ(DwordCompare(1, 0, &d1, 0, &d2, 0, 1, status), 1);
  EXPECT_EQ(UnsignedCompare(1, 0, &d1, 0, &d2, 0, 1, status), 1);
  const double nan = std::nan(""), one = 1.0;
  EXPECT_EQ(DoubleCompare(8, 0, &nan, 0, &one, 0, 1, status), -1);
  EXPECT_EQ(DoubleCompare(8, 0, &one, 0, &nan, 0, 1, status), -1);
  EXPECT_EQ(DoubleCompare(8, 0, &one, 0, &one, 0, 1, status), 0);
  const float f1 = 2.5f, f2 = -1.0f;
  EXPECT_EQ(FloatCompare(1, 0, &f1, 0, &f2, 0, 1, status), 1);
  const OdInt64 i1(0x80000000u), i2(0u, 1);
  EXPECT_EQ(Int64Compare(8, 0, &i1, 0, &i2, 0, 1, status), -1);
}

TEST(FixedCompare, SwappedModeDecodes) {
  // 0x0100 and 0x0002 stored most significant first: 256 against 2.
  const uint8_t a[2] = {0x01, 0x00}, b[2] = {0x00, 0x02};
  int status = 0;
  EXPECT_EQ(ShortCompare(2, 0, a, 0, b, 0, 1, status), 1);
  EXPECT_EQ(ShortCompare(1, 0, a, 0, b, 0, 1, status), -1);  // host order: 1 against 512
  uint8_t s1[8], s2[8];
  const OdInt64 v1(-5), v2(3);
  const OdTypeMgr mgr(5);
  mgr.Store(OdT_INT64, s1, &v1, 2, 1);
  mgr.Store(OdT_INT64, s2, &v2, 2, 1);
  EXPECT_EQ(Int64Compare(2, 0, s1, 0, s2, 0, 1, status), -1);
}

TEST(DateCompare, StoredWildcards) {
  const OdTypeMgr mgr(5);
  const OdDate date(1999, 5, 7), wild(-1, 5, 7), anyMonth(1999, -1, 7), anyDay(1999, 5, -1);
  uint8_t s[4], w[4], m[4], d[4];
  mgr.Store(OdT_DATE, s, &date, 1, 1);
  mgr.Store(OdT_DATE, w, &wild, 1, 1);
  mgr.Store(OdT_DATE, m, &anyMonth, 1, 1);
  mgr.Store(OdT_DATE, d, &anyDay, 1, 1);
  int status = -1;
  EXPECT_EQ(mgr.Cmp(OdT_DATE, 0, s, 0, w, 0, 1, 1, status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mgr.Cmp(OdT_DATE, 0, s, 0, w, 0x10, 1, 1, status), 1);  // the wildcard sorts first
  EXPECT_EQ(mgr.Cmp(OdT_DATE, 0, s, 0, m, 0, 1, 1, status), 0);
  EXPECT_EQ(mgr.Cmp(OdT_DATE, 0, s, 0, d, 0, 1, 1, status), 0);
  const OdDate later(1999, 5, 9);
  uint8_t l[4];
  mgr.Store(OdT_DATE, l, &later, 2, 1);
  mgr.Store(OdT_DATE, s, &date, 2, 1);
  EXPECT_EQ(mgr.Cmp(OdT_DATE, 0, s, 0, l, 0, 1, 2, status), -1);
  // In memory the field difference.
  EXPECT_EQ(mgr.Cmp(OdT_DATE, 0, &date, 0, &later, 0, 1, 8, status), -2);
}

TEST(TimeCompare, StoredBytesAreUnsigned) {
  const uint8_t t1[3] = {0x80, 0, 0}, t2[3] = {0x01, 0, 0};
  int status = 0;
  EXPECT_EQ(TimeCompare(1, 0, t1, 0, t2, 0, 1, status), 1);
  const OdTime a(1, 2, 3), b(1, 2, 4);
  EXPECT_EQ(TimeCompare(8, 0, &a, 0, &b, 0, 1, status), -1);
  const OdDateTime x(OdDate(2000, 1, 1), OdTime(1, 0, 0)), y(OdDate(2000, 1, 1), OdTime(2, 0, 0));
  uint8_t sx[7], sy[7];
  const OdTypeMgr mgr(5);
  mgr.Store(OdT_DATETIME, sx, &x, 1, 1);
  mgr.Store(OdT_DATETIME, sy, &y, 1, 1);
  EXPECT_EQ(mgr.Cmp(OdT_DATETIME, 0, sx, 0, sy, 0, 1, 1, status), -1);
  EXPECT_EQ(mgr.Cmp(OdT_DATETIME, 0, &y, 0, &x, 0, 1, 8, status), 1);
}

// Stored strings: current form of the given text in code set 0 and the older form.
std::vector<uint8_t> Current(const char* text, uint8_t codeSet = 0) {
  std::vector<uint8_t> v{0, 0, codeSet, 0};
  v.insert(v.end(), text, text + std::strlen(text));
  v.push_back(0);
  v.push_back(0xFF);
  const uint16_t L = static_cast<uint16_t>(v.size() - 2);
  std::memcpy(v.data(), &L, 2);
  return v;
}
std::vector<uint8_t> Older(const char* text) {
  std::vector<uint8_t> v{0, 0};
  v.insert(v.end(), text, text + std::strlen(text) + 1);
  const uint16_t L = static_cast<uint16_t>(v.size() - 2);
  std::memcpy(v.data(), &L, 2);
  return v;
}

TEST(StringCompare, StoredForms) {
  int status = -1;
  const auto a = Current("abc"), b = Older("abc"), c = Current("abd");
  EXPECT_EQ(StringCompare(1, 0, a.data(), 0, b.data(), 0x10, 1, status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_LT(StringCompare(1, 0, a.data(), 0, c.data(), 0x10, 1, status), 0);
  // Two elements one after the other.
  auto two1 = Current("x"), two2 = Current("x");
  const auto y = Current("y"), z = Current("z");
  two1.insert(two1.end(), y.begin(), y.end());
  two2.insert(two2.end(), z.begin(), z.end());
  EXPECT_LT(StringCompare(1, 0, two1.data(), 0, two2.data(), 0x10, 2, status), 0);
  EXPECT_EQ(status, 0);
  // In memory.
  const OdString m1 = Str8("abc"), m2 = Str8("abd");
  EXPECT_LT(StringCompare(8, 0, &m1, 0, &m2, 0x10, 1, status), 0);
}

TEST(StringCompare, CutStrings) {
  int status = 0;
  std::string longText(400, 'a');
  const auto big = Current(longText.c_str());
  EXPECT_EQ(StringCompare(1, 300, big.data(), 0, big.data(), 0x10, 1, status), -1);
  EXPECT_EQ(status, -2999);
  // A first value cut to "ab" against the full "abc": uncomparable, ordered first.
  const auto full = Current("abcdef");
  const auto other = Current("abcdef");
  const int r = StringCompare(1, 6, full.data(), 0, other.data(), 0x10, 1, status);
  EXPECT_EQ(status, 2101);
  EXPECT_EQ(r, 0);
  // A second value cut after four characters against a shorter first: comparable.
  const auto shorter = Current("abc");
  const auto cut = Current("abcdef");
  EXPECT_LT(StringCompare(1, 0, shorter.data(), 8, cut.data(), 0x10, 1, status), 0);
  EXPECT_EQ(status, 0);
}

}  // namespace
