// Index bounds and selectivity of the rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <odtypes/oddate.h>
#include <odtypes/odidxbounds.h>
#include <odtypes/odobjid.h>
#include <odtypes/odstddate.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypemgr.h>

#include "odtypes_testutil.h"

namespace {

// Bounds records whose keys the test owns, as the kernel owns them.
class Bounds : public ::testing::Test {
 protected:
  // The keys in m_bounds are allocated by EvalAndBound and freed here with delete[], so every row
  // has to allocate them as arrays of bytes.
  ~Bounds() override {
    for (OdIdxBounds* b : {&m_bounds, &m_range}) {
      delete[] b->lower;
      delete[] b->upper;
    }
  }
  // The old keys are freed before the new ones are copied, so the arguments must not point into
  // m_range itself. Both keys get the same length, at most 255.
  void SetRange(const void* lo, const void* hi, uint8_t size) {
    delete[] m_range.lower;
    delete[] m_range.upper;
    m_range.lower = new uint8_t[size];
    m_range.upper = new uint8_t[size];
    std::memcpy(m_range.lower, lo, size);
    std::memcpy(m_range.upper, hi, size);
    m_range.lowerLen = m_range.upperLen = size;
  }
  // EvalAndBound leaves bounds alone that are already set. Without this call between cases, a test
  // would examine the keys of the case before.
  void Reset() {
    delete[] m_bounds.lower;
    delete[] m_bounds.upper;
    m_bounds = OdIdxBounds();
  }
  OdTypeMgr m_mgr{5};
  OdIdxBounds m_bounds;
  OdIdxBounds m_range;
};

TEST(IdxBounds, AFreshRecordHasNoKeysAndInclusiveOperations) {
  const OdIdxBounds b;
  EXPECT_EQ(b.lower, nullptr);
  EXPECT_EQ(b.upper, nullptr);
  EXPECT_EQ(b.lowerLen, 0);
  EXPECT_EQ(b.upperLen, 0);
  // These are the greater-or-equal and less-or-equal operations, so a fresh record is already
  // inclusive at both ends.
  EXPECT_EQ(b.lowerOp, 5);
  EXPECT_EQ(b.upperOp, 3);
}

TEST_F(Bounds, NumbersOnARange) {
  const int32_t lo = 1, hi = 100;
  SetRange(&lo, &hi, 4);
  // The range 1 to 100 holds 100 values. Equality with 50 gives 1/100 = 0.01 and sets both bounds,
  // while "at most 50" gives 50/100 = 0.5 and sets only the upper one. Values at or beyond the
  // edge give 0 or 1: nothing is greater than 100, everything is greater than 0.
  struct Case {
    uint16_t op;
    int32_t value;
    double estimate;
    bool lower, upper;
  } cases[] = {{1, 50, 0.01, true, true}, {2, 0, 0.0, false, true},  {4, 100, 0.0, true, false},
               {4, 0, 1.0, true, false},  {3, 50, 0.5, false, true}, {5, 1, 1.0, true, false}};
  for (const auto& c : cases) {
    Reset();
    uint16_t op = c.op;
    EXPECT_DOUBLE_EQ(m_mgr.EvalAndBound(OdT_LONG, &m_range, op, &c.value, 1, 1, &m_bounds), c.estimate)
        << c.op << " " << c.value;
    EXPECT_EQ(m_bounds.lower != nullptr, c.lower);
    EXPECT_EQ(m_bounds.upper != nullptr, c.upper);
    if (c.lower) {
      EXPECT_EQ(m_bounds.lowerLen, 4);
      EXPECT_EQ(std::memcmp(m_bounds.lower, &c.value, 4), 0);
    }
    // Strict comparisons still give inclusive bounds: the operations are never changed here.
    EXPECT_EQ(m_bounds.lowerOp, OdCMPOP_GREATER_EQUAL);
    EXPECT_EQ(m_bounds.upperOp, OdCMPOP_LESS_EQUAL);
  }
  Reset();
  uint16_t op = 1;
  const int32_t v = 5;
  // Without a key range the estimate for equality is 0.0, but the bounds are still filled in.
  EXPECT_EQ(m_mgr.EvalAndBound(OdT_LONG, nullptr, op, &v, 1, 1, &m_bounds), 0.0);
  // Existing bounds are kept.
  uint8_t* kept = m_bounds.lower;
  const int32_t w = 7;
  m_mgr.EvalAndBound(OdT_LONG, nullptr, op, &w, 1, 1, &m_bounds);
  EXPECT_EQ(m_bounds.lower, kept);
}

TEST_F(Bounds, IdentitiesBooleansAndReferences) {
  uint16_t op = 1;
  const uint8_t classId[4] = {1, 0, 2, 0};
  // Class ids give no bounds at all, and the estimate of 1.0 says that nothing is narrowed down.
  EXPECT_EQ(m_mgr.EvalAndBound(OdT_CLASSID, &m_range, op, classId, 1, 1, &m_bounds), 1.0);
  EXPECT_EQ(m_bounds.lower, nullptr);
  EXPECT_EQ(m_bounds.upper, nullptr);
  const uint8_t t = 1, f = 0;
  SetRange(&f, &t, 1);
  // The range from false to true holds two values, so equality selects 1/2.
  EXPECT_EQ(m_mgr.EvalAndBound(OdT_BOOL, &m_range, op, &t, 1, 1, &m_bounds), 0.5);
  Reset();
  uint8_t ref[14] = {};
  ref[4] = 12;
  op = 0x0031;  // equal with compare-operation bits
  const double e = m_mgr.EvalAndBound(OdT_REF, nullptr, op, ref, 1, 1, &m_bounds);
  EXPECT_GT(e, 0.0);
  EXPECT_LT(e, 1e-15);
  // The row hands the operator back without the extra bits: 0x0031 has become 1. A caller that
  // needs them must keep its own copy.
  EXPECT_EQ(op, 1);
  EXPECT_EQ(m_bounds.lowerLen, 14);
}

TEST_F(Bounds, StringsWithWildcardsAndLongValues) {
  const OdString star = Str8("*abc");
  // EvalAndBound reads the value in its stored form, not as an OdString, so the text is stored
  // first in the same mode 1 that is passed to the call.
  std::vector<uint8_t> stored(static_cast<size_t>(m_mgr.DiskLenGet(OdT_STRING, &star, 1, 1, 8)));
  m_mgr.Store(OdT_STRING, stored.data(), &star, 1, 1);
  uint16_t op = 1;
  EXPECT_EQ(m_mgr.EvalAndBound(OdT_STRING, nullptr, op, stored.data(), 1, 1, &m_bounds), 1.0);
  // Bit 8 in the returned operator marks a value with wildcards. As the pattern starts with one,
  // no beginning is left to build keys from, so both bounds stay null.
  EXPECT_EQ(op & 8, 8);
  EXPECT_EQ(m_bounds.lower, nullptr);
  EXPECT_EQ(m_bounds.upper, nullptr);

  const OdString longText = Str8(std::string(300, 'k').c_str());
  stored.assign(static_cast<size_t>(m_mgr.DiskLenGet(OdT_STRING, &longText, 1, 1, 8)), 0);
  m_mgr.Store(OdT_STRING, stored.data(), &longText, 1, 1);
  op = 1;
  m_mgr.EvalAndBound(OdT_STRING, nullptr, op, stored.data(), 1, 1, &m_bounds);
  EXPECT_EQ(op & 8, 0);
  ASSERT_NE(m_bounds.lower, nullptr);
  ASSERT_NE(m_bounds.upper, nullptr);
  // A text of 300 letters does not fit in a key, which is cut to 254 bytes and ends in 00 FF. The
  // cut alone does not set the wildcard bit.
  EXPECT_EQ(m_bounds.lowerLen, 254);
  EXPECT_EQ(m_bounds.upperLen, 254);
  EXPECT_EQ(m_bounds.lower[252], 0x00);
  EXPECT_EQ(m_bounds.lower[253], 0xFF);

  // A prefix pattern: the keys of every text with that beginning lie within the bounds.
  Reset();
  const OdString prefix = Str8("ab*");
  stored.assign(static_cast<size_t>(m_mgr.DiskLenGet(OdT_STRING, &prefix, 1, 1, 8)), 0);
  m_mgr.Store(OdT_STRING, stored.data(), &prefix, 1, 1);
  op = 1;
  m_mgr.EvalAndBound(OdT_STRING, nullptr, op, stored.data(), 1, 1, &m_bounds);
  EXPECT_EQ(op & 8, 8);
  ASSERT_NE(m_bounds.lower, nullptr);
  ASSERT_NE(m_bounds.upper, nullptr);
  for (const char* text : {"ab", "abc", "abzzz"}) {
    const OdString s = Str8(text);
    // The length is asked for with the same mode 0x81 that Translate gets below, because the
    // buffer has to fit the key form and not the plain stored form.
    std::vector<uint8_t> key(static_cast<size_t>(m_mgr.DiskLenGet(OdT_STRING, &s, 0x81, 1, 8)));
    const int32_t n = m_mgr.Translate(OdT_STRING, key.data(), 0x81, static_cast<int32_t>(key.size()), &s, 8, 0, 1);
    int status = 0;
    EXPECT_GE(m_mgr.Cmp(OdT_STRING, n, key.data(), m_bounds.lowerLen, m_bounds.lower, 0x110, 1, 1, status), 0) << text;
    EXPECT_LE(m_mgr.Cmp(OdT_STRING, n, key.data(), m_bounds.upperLen, m_bounds.upper, 0x110, 1, 1, status), 0) << text;
  }

  // With a key range the estimate lies between 0 and 1.
  SetRange(m_bounds.lower, m_bounds.lower, m_bounds.lowerLen);
  delete[] m_range.upper;
  m_range.upper = new uint8_t[m_bounds.upperLen];
  std::memcpy(m_range.upper, m_bounds.upper, m_bounds.upperLen);
  m_range.upperLen = m_bounds.upperLen;
  Reset();
  // The earlier call set bit 8 in this variable, so it has to start from plain equality again.
  op = 1;
  const double e = m_mgr.EvalAndBound(OdT_STRING, &m_range, op, stored.data(), 1, 1, &m_bounds);
  EXPECT_GE(e, 0.0);
  EXPECT_LE(e, 1.0);
}

TEST_F(Bounds, IStringWithLeadingWildcard) {
  // The length 3, low byte first, counts the two characters and the closing zero.
  const uint8_t value[] = {64, 3, 0, '*', 'a', 0};
  uint16_t op = 1;
  EXPECT_EQ(m_mgr.EvalAndBound(OdT_ISTRING, nullptr, op, value, 1, 1, &m_bounds), 1.0);
  EXPECT_EQ(op & 8, 8);
  EXPECT_EQ(m_bounds.lower, nullptr);
  const uint8_t plain[] = {64, 3, 0, 'a', 'b', 0};
  op = 1;
  m_mgr.EvalAndBound(OdT_ISTRING, nullptr, op, plain, 1, 1, &m_bounds);
  ASSERT_NE(m_bounds.lower, nullptr);
  // The key is not a plain copy of the value: its first byte has the top bit added, 64 + 128 =
  // 192.
  EXPECT_EQ(m_bounds.lower[0], 192);
}

TEST_F(Bounds, StandardDatesWithWildcards) {
  uint8_t lo[4], hi[4], v[4];
  const d_Date dlo = d_Date(2000, static_cast<uint16_t>(1), static_cast<uint16_t>(1));
  const d_Date dhi = d_Date(2000, static_cast<uint16_t>(12), static_cast<uint16_t>(31));
  const d_Date dv = d_Date(2000, static_cast<uint16_t>(6), static_cast<uint16_t>(15));
  d_DateStore(lo, &dlo, 1, 1);
  d_DateStore(hi, &dhi, 1, 1);
  d_DateStore(v, &dv, 1, 1);
  SetRange(lo, hi, 4);
  // Days are counted as if every month had 31, so the year 2000 spans 11 * 31 + 30 + 1 = 372 steps
  // and equality gives 1/372. The offset of 40000 years cancels out in the difference.
  const double size = ((40000.0 + 2000) * 12 + 12) * 31 + 31 - (((40000.0 + 2000) * 12 + 1) * 31 + 1) + 1;
  uint16_t op = 1;
  EXPECT_DOUBLE_EQ(m_mgr.EvalAndBound(OdT_D_DATE, &m_range, op, v, 1, 1, &m_bounds), 1.0 / size);
  Reset();
  // A year of FF FF is a wildcard, which opens the bounds to the full 16-bit range, -32768 to
  // 32767, low byte first. Unlike OdDate below, d_Date does not mark the operator.
  const uint8_t wild[4] = {0xFF, 0xFF, 6, 15};
  op = 1;
  EXPECT_DOUBLE_EQ(m_mgr.EvalAndBound(OdT_D_DATE, &m_range, op, wild, 1, 1, &m_bounds), 1.0);
  ASSERT_NE(m_bounds.lower, nullptr);
  EXPECT_EQ(Bytes(m_bounds.lower, 2), (std::vector<uint8_t>{0x00, 0x80}));
  EXPECT_EQ(Bytes(m_bounds.upper, 2), (std::vector<uint8_t>{0xFF, 0x7F}));
  EXPECT_EQ(op & 8, 0);

  // OdDate: a month wildcard widens to the whole year and marks the operator.
  Reset();
  // D0 07 is the year 2000, low byte first, and FF stands in place of the month.
  const uint8_t month[4] = {0xD0, 0x07, 0xFF, 0x05};
  op = 1;
  m_mgr.EvalAndBound(OdT_DATE, nullptr, op, month, 1, 1, &m_bounds);
  EXPECT_EQ(op & 8, 8);
  EXPECT_EQ(m_bounds.lower[2], 1);
  EXPECT_EQ(m_bounds.upper[2], 12);
  // Times: seconds of the day.
  Reset();
  // The range covers seconds 0 to 99, which is 100 values, so equality with 49 gives 0.01. The
  // high bit of the operator survives, unlike the extra bits in the OdRef case.
  const uint8_t t0[3] = {0, 0, 0}, t1[3] = {0, 0, 99}, tv[3] = {0, 0, 49};
  SetRange(t0, t1, 3);
  op = 0x8001;
  EXPECT_DOUBLE_EQ(m_mgr.EvalAndBound(OdT_TIME, &m_range, op, tv, 1, 1, &m_bounds), 0.01);
  EXPECT_EQ(op, 0x8001);
}

}  // namespace
