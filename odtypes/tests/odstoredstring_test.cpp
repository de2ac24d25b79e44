// Stored forms of the string values: the current OdString form and its key form, reading the
// older form, and the stored and key forms of OdIString and OdCaseIString.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include <odbasics/memfile.h>
#include <odtypes/odistring.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypcmp.h>
#include <odtypes/odtypemgr.h>

#include "odtypes_testutil.h"

namespace {

class StoredStrings : public testing::Test {
 protected:
  DefaultsGuard m_guard;
  OdTypeMgr m_mgr{5};
};

TEST_F(StoredStrings, CurrentForm) {
  const OdString values[2] = {Str8("", OdCS_ANSI, 2), Str8("abc", OdCS_ANSI, 2)};
  EXPECT_EQ(m_mgr.DiskLenGet(OdT_STRING, values, 1, 2, 8), 15);
  uint8_t out[15];
  EXPECT_EQ(m_mgr.Store(OdT_STRING, out, values, 1, 2), 15);
  EXPECT_EQ(Bytes(out, 15), (std::vector<uint8_t>{0x04, 0x00, 1, 2, 0x00, 0xFF, 0x07, 0x00, 1, 2,
                                                  0x61, 0x62, 0x63, 0x00, 0xFF}));
  EXPECT_EQ(m_mgr.DiskLenGet(OdT_STRING, out, 1, 2, 1), 15);
  MemFile file;
  file.Put(out, 0, 15);
  EXPECT_EQ(m_mgr.DiskLenGetFromMemFile(OdT_STRING, &file, 1, 2), 15);
  OdString back[2];
  EXPECT_EQ(m_mgr.Load(OdT_STRING, back, out, 1, 2), 15);
  EXPECT_STREQ(back[1].StrGet(), "abc");
  EXPECT_EQ(back[1].GetCodeSet(), OdCS_ANSI);
  EXPECT_EQ(back[1].GetLanguage(), 2);
  EXPECT_EQ(back[0].Len(), 0);
  EXPECT_EQ(m_mgr.Entry(OdT_STRING).NullSizeGet(3), 18);
  EXPECT_EQ(OdTypeMgr(3).Entry(OdT_STRING).NullSizeGet(3), 18);
}

// A stored string whose length prefix says 0 (no code set, no text: a damaged or foreign record)
// at the very end of the bytes: its size is the prefix alone, and nothing past the prefix is read
// (the bytes sit alone on the heap, where a read past them is a fault under the sanitizers).
TEST_F(StoredStrings, AnEmptyPrefixAtTheEndIsSizedFromThePrefixAlone) {
  const std::vector<uint8_t> prefixOnly{0x00, 0x00};
  for (const uint8_t targetMode : {uint8_t{1}, uint8_t{0x81}}) {
    SCOPED_TRACE(static_cast<int>(targetMode));
    EXPECT_EQ(m_mgr.DiskLenGet(OdT_STRING, prefixOnly.data(), targetMode, 1, 1), 2);
  }
}

// One string loaded again and again (as a scan's value holder is): every load replaces the whole
// text, code set and language, whether the new text is longer, shorter, empty or 16-bit.
TEST_F(StoredStrings, LoadingAgainIntoOneStringReplacesEverything) {
  const OdString values[] = {Str8("abcdef", OdCS_ANSI, 2), Str8("ab", OdCS_ANSI, 3),
                             Str8("", OdCS_ANSI, 4),       Str16(u"xyz", 5),
                             Str8("q", OdCS_ANSI, 6),      Str8("abcdefghij", OdCS_ANSI, 7),
                             Str16(u"w", 8)};
  OdString holder;
  for (const OdString& value : values) {
    SCOPED_TRACE(static_cast<int>(value.GetLanguage()));
    uint8_t out[64];
    const int32_t stored = m_mgr.Store(OdT_STRING, out, &value, 1, 1);
    ASSERT_GT(stored, 0);
    EXPECT_EQ(m_mgr.Load(OdT_STRING, &holder, out, 1, 1), stored);
    EXPECT_EQ(holder.GetCodeSet(), value.GetCodeSet());
    EXPECT_EQ(holder.GetLanguage(), value.GetLanguage());
    EXPECT_EQ(holder.Len(), value.Len());
    EXPECT_EQ(holder.GetSize(), value.GetSize());
    EXPECT_EQ(holder.Compare(value), 0);
    if (value.UnitSize() == 1) {
      EXPECT_STREQ(holder.StrGet(), value.StrGet());
    } else {
      EXPECT_EQ(Units(holder), Units(value));
      EXPECT_EQ(holder.WStrGet()[holder.Len()], u'\0');
    }
  }
}

TEST_F(StoredStrings, SixteenBitTextInEitherByteOrder) {
  const OdString s = Str16(u"ab");
  uint8_t out[10];
  EXPECT_EQ(m_mgr.Store(OdT_STRING, out, &s, 2, 1), 10);
  EXPECT_EQ(Bytes(out, 10), (std::vector<uint8_t>{0x00, 0x08, OdCS_UNICODE, 1, 0x00, 0x61, 0x00,
                                                  0x62, 0x00, 0xFF}));
  OdString back;
  EXPECT_EQ(m_mgr.Load(OdT_STRING, &back, out, 2, 1), 10);
  EXPECT_EQ(back.GetCodeSet(), OdCS_UNICODE);
  EXPECT_EQ(Units(back), u"ab");
}

TEST_F(StoredStrings, OlderFormLoadsWithoutCodeSet) {
  const uint8_t older[] = {0x03, 0x00, 0x61, 0x62, 0x00};
  OdString back(OdCS_ANSI, 3);
  EXPECT_EQ(m_mgr.Load(OdT_STRING, &back, older, 1, 1), 5);
  EXPECT_STREQ(back.StrGet(), "ab");
  EXPECT_EQ(back.GetCodeSet(), 0);
  EXPECT_EQ(back.GetLanguage(), 0);
  // An older-form value compares equal to the current form of the same text in code set 0.
  const uint8_t current[] = {0x06, 0x00, 0x00, 0x00, 0x61, 0x62, 0x00, 0xFF};
  int status = -1;
  EXPECT_EQ(m_mgr.Cmp(OdT_STRING, 0, older, 0, current, 0x10, 1, 1, status), 0);
  EXPECT_EQ(status, 0);
  // Translating it into the current form.
  uint8_t out[8] = {};
  EXPECT_EQ(m_mgr.Translate(OdT_STRING, out, 1, 8, older, 1, 5, 1), 7);
  EXPECT_EQ(Bytes(out, 8), (std::vector<uint8_t>{0x06, 0x00, 0x00, 0x00, 0x61, 0x62, 0x00, 0xFF}));
}

TEST_F(StoredStrings, TranslateBetweenForms) {
  const OdString s = Str8("abc");
  uint8_t stored[9];
  EXPECT_EQ(m_mgr.Translate(OdT_STRING, stored, 1, 9, &s, 8, 0, 1), 9);
  uint8_t wide[12];
  std::memset(wide, 0xEE, sizeof wide);
  EXPECT_EQ(m_mgr.Translate(OdT_STRING, wide, 1, 12, stored, 1, 9, 1), 9);
  EXPECT_EQ(wide[11], 0);  // zero-filled past the copy
  OdString back;
  EXPECT_EQ(m_mgr.Translate(OdT_STRING, &back, 8, 0, stored, 1, 9, 1), 9);
  EXPECT_STREQ(back.StrGet(), "abc");
  // A stored source that claims more than it holds is refused.
  EXPECT_LT(m_mgr.Translate(OdT_STRING, &back, 8, 0, stored, 1, 6, 1), 0);
  // Mode bit 0x20 writes code set 0.
  uint8_t none[9];
  EXPECT_EQ(m_mgr.Translate(OdT_STRING, none, 0x21, 9, &s, 8, 0, 1), 9);
  EXPECT_EQ(none[2], 0);
}

TEST_F(StoredStrings, KeyFormHoldsCollationOrders) {
  const OdString a = Str8("ab"), b = Str8("AB"), c = Str8("ac");
  int32_t size = m_mgr.DiskLenGet(OdT_STRING, &a, 0x81, 1, 8);
  EXPECT_EQ(size, 4 * 4 + 4);
  std::vector<uint8_t> ka(size), kb(size), kc(size);
  const int32_t na = m_mgr.Translate(OdT_STRING, ka.data(), 0x81, size, &a, 8, 0, 1);
  ASSERT_GT(na, 5);
  EXPECT_EQ(ka[2], OdCS_ORDERING);
  EXPECT_EQ(ka[na - 2], 0x00);
  EXPECT_EQ(ka[na - 1], 0xFF);
  EXPECT_EQ(na, 4 + 2 * 2 + 2);  // two orders
  m_mgr.Translate(OdT_STRING, kb.data(), 0x81, size, &b, 8, 0, 1);
  m_mgr.Translate(OdT_STRING, kc.data(), 0x81, size, &c, 8, 0, 1);
  int status = -1;
  EXPECT_LT(m_mgr.Cmp(OdT_STRING, 0, ka.data(), 0, kc.data(), 0x10, 1, 1, status), 0);
  EXPECT_EQ(status, 0);
  // A destination too short stops the key and marks it cut.
  uint8_t shortKey[7] = {};
  const int32_t n = m_mgr.Translate(OdT_STRING, shortKey, 0x81, 7, &a, 8, 0, 1);
  EXPECT_EQ(n, 6);
  EXPECT_NE(shortKey[3] & 0x80, 0);
}

TEST_F(StoredStrings, DifferentStoredModesAreNotTranslated) {
  const OdString s = Str8("abc");
  uint8_t stored[9], out[9];
  m_mgr.Store(OdT_STRING, stored, &s, 1, 1);
  EXPECT_DEATH(m_mgr.Translate(OdT_STRING, out, 2, 9, stored, 1, 9, 1),
               "format combination not supported");
}

TEST_F(StoredStrings, IStringForms) {
  const OdIString values[2] = {OdIString("ab"), OdIString()};
  uint8_t out[16];
  EXPECT_EQ(m_mgr.DiskLenGet(OdT_ISTRING, values, 1, 2, 8), 7);
  EXPECT_EQ(m_mgr.Store(OdT_ISTRING, out, values, 1, 2), 7);
  EXPECT_EQ(Bytes(out, 7), (std::vector<uint8_t>{64, 0x04, 0x00, 0x61, 0x62, 0x00, 0x00}));
  EXPECT_EQ(m_mgr.Store(OdT_ISTRING, out, values, 0x81, 2), 7);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(m_mgr.Store(OdT_CASEISTRING, out, values, 16, 2), 7);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(m_mgr.Entry(OdT_ISTRING).NullSizeGet(2), 5);
  OdIString back[2];
  EXPECT_EQ(m_mgr.Load(OdT_ISTRING, back, out, 1, 2), 7);
  EXPECT_STREQ(back[0].StrGet(), "ab");
  EXPECT_EQ(back[1].StrGet(), nullptr);

  // The key form: sort keys, kind 192, total = keys + 1.
  const OdCaseIString oeuf("\x8C" "uf");
  uint8_t key[16] = {};
  EXPECT_EQ(m_mgr.DiskLenGet(OdT_CASEISTRING, &oeuf, 0x80, 1, 8), 8);
  EXPECT_EQ(m_mgr.Translate(OdT_CASEISTRING, key, 0x81, 16, &oeuf, 8, 0, 1), 8);
  EXPECT_EQ(Bytes(key, 8), (std::vector<uint8_t>{192, 0x05, 0x00, 0x90, 0x69, 0xA5, 0x6F, 0x00}));
  // From the stored form: the kind gets the key marks.
  uint8_t stored[8], key2[16] = {};
  m_mgr.Store(OdT_CASEISTRING, stored, &oeuf, 1, 1);
  EXPECT_EQ(m_mgr.Translate(OdT_CASEISTRING, key2, 0x81, 16, stored, 1, 7, 1), 8);
  EXPECT_EQ(key2[0], 0xC0);
  EXPECT_EQ(Bytes(key2 + 3, 5), Bytes(key + 3, 5));
  // Keys of texts that differ in case only are equal; a key form is copied as it is.
  int status = -1;
  const OdCaseIString lower("\x9C" "UF");
  uint8_t lowerKey[16] = {};
  m_mgr.Translate(OdT_CASEISTRING, lowerKey, 0x81, 16, &lower, 8, 0, 1);
  EXPECT_EQ(m_mgr.Cmp(OdT_CASEISTRING, 0, key, 0, lowerKey, 0x10, 1, 1, status), 0);
  EXPECT_EQ(status, 0);
  // A loaded key keeps comparing as a key against text.
  OdCaseIString loadedKey;
  EXPECT_EQ(m_mgr.Load(OdT_CASEISTRING, &loadedKey, key, 1, 1), 8);
  EXPECT_EQ(loadedKey.GetMode(), OdISTR_KEYFORM);
  EXPECT_EQ(loadedKey, lower);
  uint8_t copy[8];
  EXPECT_EQ(m_mgr.Translate(OdT_CASEISTRING, copy, 0x81, 8, key, 0x81, 8, 1), 8);
  EXPECT_EQ(Bytes(copy, 8), Bytes(key, 8));
}

TEST_F(StoredStrings, IStringCompareWithPatterns) {
  struct Case {
    char id;
    const char* first;
    const char* second;
    uint16_t flags;
    int sign;
  } const cases[] = {
      {OdT_ISTRING, "abc", "a*", 0, 0},          {OdT_ISTRING, "abc", "a?c", 0, 0},
      {OdT_ISTRING, "abc", "b*", 0, -1},         {OdT_ISTRING, "abc", "a*", 0x10, 1},
      {OdT_ISTRING, "a", "A", 0x10, -1},         {OdT_CASEISTRING, "ABC", "a*", 0, 0},
      {OdT_CASEISTRING, "xyz", "a*", 0, 1},      {OdT_ISTRING, "a*c", "a\\*c", 0, 0},
  };
  for (const Case& c : cases) {
    uint8_t s1[16], s2[16];
    if (c.id == OdT_ISTRING) {
      const OdIString a(c.first), b(c.second);
      m_mgr.Store(c.id, s1, &a, 1, 1);
      m_mgr.Store(c.id, s2, &b, 1, 1);
    } else {
      const OdCaseIString a(c.first), b(c.second);
      m_mgr.Store(c.id, s1, &a, 1, 1);
      m_mgr.Store(c.id, s2, &b, 1, 1);
    }
    int status = -1;
    const int r = m_mgr.Cmp(c.id, 0, s1, 0, s2, c.flags, 1, 1, status);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.first << " / " << c.second;
    EXPECT_EQ(status, 0);
  }
  // A limit over 253 bytes on the second side is refused.
  const OdIString a("x"), b(std::string(300, 'y').c_str());
  std::vector<uint8_t> s1(8), s2(310);
  m_mgr.Store(OdT_ISTRING, s1.data(), &a, 1, 1);
  m_mgr.Store(OdT_ISTRING, s2.data(), &b, 1, 1);
  int status = 0;
  EXPECT_EQ(m_mgr.Cmp(OdT_ISTRING, 0, s1.data(), 280, s2.data(), 0x10, 1, 1, status), -1);
  EXPECT_EQ(status, -2999);
}

// L and the texts' total are 16-bit fields: a value that needs more is refused before a byte is
// written, never stored with a wrapped length that the next value or the reader gets wrong.
TEST_F(StoredStrings, ValuesPastTheSixteenBitLengthAreRefused) {
  struct Case {
    const char* name;
    bool wide;
    size_t length;  // bytes for an 8-bit text, units for a 16-bit one
    bool fits;
  } const cases[] = {
      {"8-bit, largest", false, 65531, true},   {"8-bit, one more", false, 65532, false},
      {"8-bit, longest string", false, 65534, false}, {"16-bit, largest", true, 32765, true},
      {"16-bit, one more", true, 32766, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OdString big = c.wide ? Str16(std::u16string(c.length, u'w').c_str())
                                : Str8(std::string(c.length, 'a').c_str());
    ASSERT_EQ(big.Len(), c.length);
    const OdString pair[2] = {big, Str8("next")};
    std::vector<uint8_t> out(2 * 65536 + 64, 0xEE);
    const int32_t size = m_mgr.DiskLenGet(OdT_STRING, pair, 1, 2, 8);
    const int32_t stored = m_mgr.Store(OdT_STRING, out.data(), pair, 1, 2);
    if (!c.fits) {
      EXPECT_LT(size, 0);
      EXPECT_LT(stored, 0);
      EXPECT_EQ(out[0], 0xEE);
      EXPECT_EQ(out[1], 0xEE);
      EXPECT_LT(m_mgr.Translate(OdT_STRING, out.data(), 1, static_cast<int32_t>(out.size()), pair,
                                8, 0, 2),
                0);
      continue;
    }
    ASSERT_GT(size, 0);
    EXPECT_EQ(stored, size);
    OdString back[2];
    EXPECT_EQ(m_mgr.Load(OdT_STRING, back, out.data(), 1, 2), stored);
    EXPECT_EQ(back[0].Len(), c.length);
    EXPECT_STREQ(back[1].StrGet(), "next");
  }

  // The texts of an OdIString array share one total.
  const OdIString large(std::string(40000, 'x').c_str());
  const OdIString twoLarge[2] = {large, large};
  std::vector<uint8_t> out(2 * 40004, 0xEE);
  EXPECT_LT(m_mgr.DiskLenGet(OdT_ISTRING, twoLarge, 1, 2, 8), 0);
  EXPECT_LT(m_mgr.Store(OdT_ISTRING, out.data(), twoLarge, 1, 2), 0);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_LT(m_mgr.Translate(OdT_ISTRING, out.data(), 1, static_cast<int32_t>(out.size()), twoLarge,
                            8, 0, 2),
            0);
  const OdIString longest(std::string(65534, 'x').c_str());
  EXPECT_EQ(m_mgr.DiskLenGet(OdT_ISTRING, &longest, 1, 1, 8), 65538);
  EXPECT_EQ(m_mgr.Store(OdT_ISTRING, out.data(), &longest, 1, 1), 65538);
  OdIString back;
  EXPECT_EQ(m_mgr.Load(OdT_ISTRING, &back, out.data(), 1, 1), 65538);
  EXPECT_EQ(back.Len(), 65534u);
}

// A key whose collation orders pass the 16-bit L is cut there and marked as cut, never wrapped.
TEST_F(StoredStrings, LongKeysAreCutAtTheSixteenBitLength) {
  const OdString text = Str8(std::string(40000, 'k').c_str(), OdCS_ANSI, 1);
  const int32_t size = m_mgr.DiskLenGet(OdT_STRING, &text, 0x81, 1, 8);
  ASSERT_GT(size, 0);
  EXPECT_LE(size, 65537);
  std::vector<uint8_t> stored(static_cast<size_t>(size));
  const int32_t written = m_mgr.Store(OdT_STRING, stored.data(), &text, 0x81, 1);
  std::vector<uint8_t> translated(200000);
  const int32_t keyed = m_mgr.Translate(OdT_STRING, translated.data(), 0x81,
                                        static_cast<int32_t>(translated.size()), &text, 8, 0, 1);
  for (const auto& [bytes, n] : {std::pair{&stored, written}, std::pair{&translated, keyed}}) {
    ASSERT_GT(n, 6);
    const uint16_t L = static_cast<uint16_t>((*bytes)[0] | (*bytes)[1] << 8);
    EXPECT_EQ(int32_t{L} + 2, n);
    EXPECT_EQ((*bytes)[2], OdCS_ORDERING);
    EXPECT_NE((*bytes)[3] & 0x80, 0);  // cut
  }
}

// Stored OdIString bytes come from files and peers: the stored total is checked against the
// bytes given, in both directions.
TEST_F(StoredStrings, IStringTranslateKeepsWithinTheBytesGiven) {
  for (const char id : {OdT_ISTRING, OdT_CASEISTRING}) {
    SCOPED_TRACE(static_cast<int>(id));
    // The total claims 65,535 bytes but five are given (on the heap, so a read past shows).
    const std::vector<uint8_t> damaged = {64, 0xFF, 0xFF, 'a', 'b'};
    void* values = m_mgr.Create(id, 1);
    EXPECT_LT(m_mgr.Translate(id, values, 8, 0, damaged.data(), 1, 5, 1), 0);
    const std::vector<uint8_t> noHeader = {64, 0x01};
    EXPECT_LT(m_mgr.Translate(id, values, 8, 0, noHeader.data(), 1, 2, 1), 0);
    // The same bytes with a total that fits are read.
    const std::vector<uint8_t> sound = {64, 0x02, 0x00, 'a', 0};
    EXPECT_EQ(m_mgr.Translate(id, values, 8, 0, sound.data(), 1, 5, 1), 5);
    // A destination shorter than the texts is refused, not overrun.
    std::vector<uint8_t> small(5);
    EXPECT_LT(m_mgr.Translate(id, small.data(), 1, 4, values, 8, 0, 1), 0);
    EXPECT_EQ(m_mgr.Translate(id, small.data(), 1, 5, values, 8, 0, 1), 5);
    m_mgr.Delete(id, values, 1);
  }
}

}  // namespace
