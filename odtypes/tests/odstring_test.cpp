// OdString: construction and conversion between code sets, editing, case mapping, searching,
// numbers and the older stored form.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <odbasics/memfile.h>
#include <odtypes/odstring.h>

#include "odtypes_testutil.h"

namespace {

class OdStringTest : public testing::Test {
 protected:
  void SetUp() override {
    // Texts of the tests are ANSI unless a test says otherwise.
    OdString::SetDefaultCodeSet(OdCS_ANSI);
    OdString::SetDefaultLanguage(1);
    OdString::SetDefaultCmpOp(0x10);
  }
  DefaultsGuard m_guard;
};

TEST_F(OdStringTest, SixteenBitDefaultMakesUnicodeText) {
  OdString::SetDefaultCodeSet(OdCS_UNICODE);
  EXPECT_EQ(OdString::GetDefault8CodeSet(), OdCS_ANSI);
  const OdString s("Ab");
  EXPECT_EQ(s.GetCodeSet(), OdCS_UNICODE);
  EXPECT_EQ(Units(s), u"Ab");
  EXPECT_EQ(s.Len(), 2);
  EXPECT_EQ(s.GetSize(), 6);
  // 8-bit characters are converted: e acute of ANSI becomes U+00E9.
  EXPECT_EQ(Units(OdString("\xE9")), u"\u00E9");
}

TEST_F(OdStringTest, ConversionBetweenCodeSets) {
  const OdString ansi = Str8("\xE9");
  OdString mac = Str8("x", OdCS_MAC);
  mac += ansi;
  EXPECT_EQ(mac.GetCodeSet(), OdCS_MAC);
  EXPECT_EQ(Bytes(mac.StrGet(), 3), (std::vector<uint8_t>{'x', 0x8E, 0}));

  OdString assigned = Str8("x", OdCS_MAC);
  assigned = ansi;
  EXPECT_EQ(assigned.GetCodeSet(), OdCS_ANSI);
  EXPECT_EQ(Bytes(assigned.StrGet(), 2), (std::vector<uint8_t>{0xE9, 0}));

  OdString relabelled = Str8("\xE9");
  relabelled.SetCodeSet(OdCS_MAC);
  EXPECT_EQ(relabelled.GetCodeSet(), OdCS_MAC);
  EXPECT_EQ(Bytes(relabelled.StrGet(), 2), (std::vector<uint8_t>{0xE9, 0}));

  OdString withEuro = Str8("a");
  withEuro += Str16(u"\u20AC");
  EXPECT_EQ(Bytes(withEuro.StrGet(), 3), (std::vector<uint8_t>{'a', 127, 0}));

  // Unit size changes convert: ANSI to Unicode and back.
  OdString wide = Str8("\xE9t\xE9");
  wide.SetCodeSet(OdCS_UNICODE);
  EXPECT_EQ(Units(wide), u"\u00E9t\u00E9");
  EXPECT_EQ(wide.GetSize(), 8);
  wide.SetCodeSet(OdCS_MAC);
  EXPECT_EQ(Bytes(wide.StrGet(), 4), (std::vector<uint8_t>{0x8E, 't', 0x8E, 0}));
  EXPECT_EQ(wide.GetSize(), 4);

  const OdString sum = Str8("a") + Str16(u"\u00E9");
  EXPECT_EQ(sum.GetCodeSet(), OdCS_ANSI);
  EXPECT_STREQ(sum.StrGet(), "a\xE9");
}

TEST_F(OdStringTest, ConstructionFromValues) {
  EXPECT_STREQ(OdString(4000000000u).StrGet(), "4000000000");
  EXPECT_STREQ(OdString(static_cast<short>(-12)).StrGet(), "-12");
  EXPECT_STREQ(OdString(-7L).StrGet(), "-7");
  EXPECT_STREQ(OdString(0.1).StrGet(), "0.1");
  EXPECT_STREQ(OdString(1.0 / 3).StrGet(), "0.333333333333333");
  EXPECT_STREQ(OdString("abcdef", 3).StrGet(), "abc");
  EXPECT_EQ(Units(OdString(u"xyz", 2)), u"xy");
  EXPECT_EQ(OdString('\0').GetSize(), 0);
  EXPECT_EQ(OdString(char16_t(0)).GetSize(), 0);
  EXPECT_EQ(OdString(u'\u00E9').GetCodeSet(), OdString::GetDefault16CodeSet());

  OdString chained;
  chained << "a" << 12 << 2.5 << 'x' << static_cast<unsigned long>(7);
  EXPECT_STREQ(chained.StrGet(), "a122.5x7");
  OdString narrow = Str8("u");
  narrow << u'A';  // on an 8-bit string a 16-bit character appends its number
  EXPECT_STREQ(narrow.StrGet(), "u65");
  OdString wide = Str16(u"u");
  wide << u'A';
  EXPECT_EQ(Units(wide), u"uA");
}

// A text given with its count, as a message or a record hands it over, need not be terminated:
// nothing past the count is read (the sanitizers of the dev build report a read past the block),
// and a terminator within the count still ends the text.
TEST_F(OdStringTest, ACountedTextIsReadNoFurtherThanItsCount) {
  const std::unique_ptr<char[]> narrow(new char[3]{'a', 'b', 'c'});
  EXPECT_STREQ(OdString(narrow.get(), 3).StrGet(), "abc");
  const std::unique_ptr<char16_t[]> wide(new char16_t[2]{u'x', u'y'});
  EXPECT_EQ(Units(OdString(wide.get(), 2)), u"xy");
  EXPECT_STREQ(OdString("ab\0cd", 5).StrGet(), "ab");
  EXPECT_STREQ(OdString("abc", 0).StrGet(), "");
}

TEST_F(OdStringTest, NoTextBehavesAsEmpty) {
  OdString none;
  EXPECT_EQ(none.GetSize(), 0);
  EXPECT_STREQ(none.StrGet(), "");
  EXPECT_EQ(none.WStrGet()[0], 0);
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_TRUE(!none);
  EXPECT_EQ(static_cast<int>(none), 0);
  EXPECT_EQ(none.Compare(OdString("")), 0);
  // A copy of a string without text holds the empty text: it is found, where no text is not.
  OdString copy(none);
  EXPECT_EQ(copy.GetSize(), 1);
  EXPECT_EQ(copy.Find(OdString(""), 0), 0);
  EXPECT_EQ(none.Find(OdString(""), 0), -1);

  OdString s = Str8("abc");
  s.d_deactivate();
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetCodeSet(), 0);
  EXPECT_EQ(s.GetLanguage(), 0);
}

TEST_F(OdStringTest, CopiesNeverShareBuffers) {
  OdString a = Str8("abc");
  OdString b(a);
  OdString c;
  c = a;
  EXPECT_NE(a.StrGet(), b.StrGet());
  EXPECT_NE(a.StrGet(), c.StrGet());
  a.Cut(0, 1);
  EXPECT_STREQ(b.StrGet(), "abc");
  EXPECT_STREQ(c.StrGet(), "abc");
  c = c;
  EXPECT_STREQ(c.StrGet(), "abc");
  c += c;
  EXPECT_STREQ(c.StrGet(), "abcabc");
}

TEST_F(OdStringTest, Editing) {
  OdString s = Str8("abcdef");
  s.Cut(2, -1);
  EXPECT_STREQ(s.StrGet(), "ab");
  s = "abcdef";
  s.Cut(1, 2);
  EXPECT_STREQ(s.StrGet(), "adef");
  s.Cut(9, 1);  // past the end: nothing
  EXPECT_STREQ(s.StrGet(), "adef");

  const OdString source = Str8("abcdef");
  EXPECT_STREQ(source.Copy(4, 10).StrGet(), "ef");
  EXPECT_STREQ(source.Copy(1, 2).StrGet(), "bc");
  const OdString beyond = source.Copy(6);
  EXPECT_STREQ(beyond.StrGet(), "");
  EXPECT_NE(beyond.GetSize(), 0);
  EXPECT_STREQ(source.Left(2).StrGet(), "ab");
  EXPECT_STREQ(source.Left(20).StrGet(), "abcdef");
  EXPECT_STREQ(source.Right(2).StrGet(), "ef");
  EXPECT_STREQ(source.Right(20).StrGet(), "abcdef");

  OdString r = Str8("abcdef");
  r.Replace(Str8("XYZ"), 4);
  EXPECT_STREQ(r.StrGet(), "abcdXY");
  r.Replace(Str8("Q"), 6);
  EXPECT_STREQ(r.StrGet(), "abcdXY");

  OdString in = Str8("abcdef");
  in.Insert(Str8("X"), 7);
  EXPECT_STREQ(in.StrGet(), "abcdef");
  in.Insert(Str8("X"), 6);
  EXPECT_STREQ(in.StrGet(), "abcdefX");
  in.Insert(Str8("YZ"), 0);
  EXPECT_STREQ(in.StrGet(), "YZabcdefX");

  OdString f = Str8("abcdef");
  f.Fill(3, 'x');
  EXPECT_STREQ(f.StrGet(), "xxx");
  EXPECT_EQ(f.GetSize(), 4);
  f.Expand(5, '-');
  EXPECT_STREQ(f.StrGet(), "xxx--");
  f.Expand(2, '-');
  EXPECT_STREQ(f.StrGet(), "xxx--");
  f.Fill(0, 'x');
  EXPECT_STREQ(f.StrGet(), "");

  OdString w = Str16(u"ab");
  w.Expand(4, u'x');
  EXPECT_EQ(Units(w), u"abxx");
  EXPECT_EQ(w.GetSize(), 10);
  w.Fill(2, u'\u00E9');
  EXPECT_EQ(Units(w), u"\u00E9\u00E9");
}

TEST_F(OdStringTest, Trimming) {
  struct Case {
    const char* text;
    const char* left;
    const char* right;
    const char* both;
  };
  const Case cases[] = {
      {"  ", "", "", ""},
      {"a  ", "a  ", "a", "a"},
      {" a b ", "a b ", " a b", "a b"},
      {"\t\xA0x\r\n", "x\r\n", "\t\xA0x", "x"},
      {"abc", "abc", "abc", "abc"},
  };
  for (const Case& c : cases) {
    OdString l = Str8(c.text), r = Str8(c.text), b = Str8(c.text);
    EXPECT_STREQ(l.LeftTrim().StrGet(), c.left) << c.text;
    EXPECT_STREQ(r.RightTrim().StrGet(), c.right) << c.text;
    EXPECT_STREQ(b.Trim().StrGet(), c.both) << c.text;
  }
}

TEST_F(OdStringTest, CaseMappingFollowsTheLanguage) {
  OdString german = Str8("stra\xDF" "e", OdCS_ANSI, 2);
  german.ToUpper();
  EXPECT_STREQ(german.StrGet(), "STRASSE");
  EXPECT_EQ(german.GetSize(), 8);

  OdString english = Str8("stra\xDF" "e", OdCS_ANSI, 1);
  english.ToUpper();
  EXPECT_STREQ(english.StrGet(), "STRA\xDF" "E");

  OdString umlauts = Str8("\xE4\xF6\xFC", OdCS_ANSI, 2);
  umlauts.ToUpper();
  EXPECT_STREQ(umlauts.StrGet(), "AEOEUE");

  OdString lower = Str8("\xC4PFEL", OdCS_ANSI, 2);
  lower.ToLower();
  EXPECT_STREQ(lower.StrGet(), "\xE4pfel");

  OdString wide = Str16(u"stra\u00DFe", 2);
  wide.ToUpper();
  EXPECT_EQ(Units(wide), u"STRASSE");

  OdString mac = Str8("\x8E", OdCS_MAC, 1);
  mac.ToUpper();
  EXPECT_STREQ(mac.StrGet(), "\x83");
}

TEST_F(OdStringTest, NumbersFromText) {
  EXPECT_EQ(static_cast<int>(Str8("  -42xyz")), -42);
  EXPECT_EQ(static_cast<int>(Str8("0x1F")), 31);
  EXPECT_EQ(static_cast<int>(Str8("010")), 8);
  EXPECT_EQ(static_cast<short>(Str8("123")), 123);
  EXPECT_EQ(static_cast<long>(Str8("+77")), 77);
  EXPECT_DOUBLE_EQ(static_cast<double>(Str8(" 2.5e2x")), 250.0);
  EXPECT_EQ(static_cast<int>(Str16(u"123")), 123);
  EXPECT_DOUBLE_EQ(static_cast<double>(Str16(u"12.5")), 12.5);
}

TEST_F(OdStringTest, Searching) {
  const OdString s = Str8("aBc");
  EXPECT_EQ(s.Find(Str8("b"), 0, 0x30), 1);
  EXPECT_EQ(s.Find(Str8("b"), 0, 0x10), -1);
  EXPECT_EQ(s.Find(OdString(), 0, 0x10), -1);
  EXPECT_EQ(OdString().Find(Str8("a")), -1);
  EXPECT_EQ(s.Find(Str8(""), 2), 2);
  EXPECT_EQ(s.Find(Str8(""), 4), -1);
  EXPECT_EQ(s.Find(Str8("c"), 3), -1);
  EXPECT_EQ(s.Find('c'), 2);
  EXPECT_EQ(s.Find(u'c'), 2);
  EXPECT_EQ(s.SubStringPos(Str8("Bc")), 1);
  // Patterns without 0x10.
  EXPECT_EQ(Str8("hello world").Find(Str8("w?r"), 0, 0x00), 6);
  // Texts of different unit sizes find each other up to the end.
  EXPECT_EQ(Str8("abc").Find(Str16(u"c")), 2);
  EXPECT_EQ(Str16(u"r\u00E9sum\u00E9").Find(Str8("\xE9"), 2), 5);
  // The default compare operation is used for 0xFFFF.
  OdString::SetDefaultCmpOp(0x30);
  EXPECT_EQ(s.Find(Str8("b")), 1);
}

TEST_F(OdStringTest, ReplaceAll) {
  OdString s = Str8("banana");
  s.ReplaceAll(Str8("a"), Str8("xy"));
  EXPECT_STREQ(s.StrGet(), "bxynxynxy");
  s.ReplaceAll('x', 'a');
  EXPECT_STREQ(s.StrGet(), "baynaynay");
  s.ReplaceAll(Str8("ay"), Str8("ay"));  // the inserted text is not searched again
  EXPECT_STREQ(s.StrGet(), "baynaynay");
  s.ReplaceAll(Str8(""), Str8("q"));
  EXPECT_STREQ(s.StrGet(), "baynaynay");
  s.ReplaceAll(Str8("ay"), Str8(""), 3);
  EXPECT_STREQ(s.StrGet(), "baynn");
}

TEST_F(OdStringTest, ComparisonOperators) {
  EXPECT_TRUE(Str8("abc") < Str8("abd"));
  EXPECT_TRUE(Str8("abc") <= Str8("abc"));
  EXPECT_TRUE(Str8("b") > Str8("a"));
  EXPECT_TRUE(Str8("r\xE9sum\xE9") == Str16(u"r\u00E9sum\u00E9"));
  EXPECT_TRUE(Str8("abc") != Str8("ABC"));
  EXPECT_EQ(Str8("abc").Compare(Str8("ABC"), -1, 0x30), 0);
  OdString::SetDefaultCmpOp(0x30);
  EXPECT_TRUE(Str8("abc") == Str8("ABC"));
  EXPECT_EQ(Str8("abcd").Compare(Str8("abxx"), 2), 0);
}

TEST_F(OdStringTest, TextsBeyondTheSizeLimitAreRefused) {
  OdString s = Str16(u"ab");
  s.Expand(40000, u'x');  // 80,002 bytes do not fit the 16-bit size
  EXPECT_EQ(Units(s), u"ab");
  OdString n = Str8("ab");
  n.Expand(65534, 'x');
  EXPECT_EQ(n.Len(), 65534);
  EXPECT_EQ(n.GetSize(), 65535);
}

// The checked assignment answers -2002 for a text that does not fit and keeps the old value,
// in either unit size, at the limit and one past it.
// Assignments in turn to one string: each leaves a copy equal to its source in text, size, code
// set and language, whether the text grows, shrinks, empties or changes unit size, and the source
// keeps its own text.
TEST_F(OdStringTest, AssignmentInTurnCopiesEachValueWhole) {
  const OdString values[] = {Str8("abcdef", OdCS_ANSI, 2), Str8("ab", OdCS_ANSI, 3),
                             OdString(),                   Str16(u"xyz", 5),
                             Str8("q", OdCS_ANSI, 6),      Str8("abcdefghij", OdCS_ANSI, 7),
                             Str16(u"w", 8)};
  OdString target("start");
  for (const OdString& value : values) {
    SCOPED_TRACE(static_cast<int>(value.GetLanguage()));
    target = value;
    EXPECT_EQ(target.GetCodeSet(), value.GetCodeSet());
    EXPECT_EQ(target.GetLanguage(), value.GetLanguage());
    EXPECT_EQ(target.Len(), value.Len());
    EXPECT_EQ(target.Compare(value), 0);
    if (value.UnitSize() == 1) {
      EXPECT_STREQ(target.StrGet(), value.StrGet());
    } else {
      EXPECT_EQ(Units(target), Units(value));
    }
    EXPECT_NE(target.StrGet(), value.StrGet());  // a copy, never the source's text
  }
}

TEST_F(OdStringTest, CheckedAssignmentRefusesOverLongTextsAndKeepsTheOldValue) {
  const struct {
    const char* what;
    bool sixteen;
    size_t length;
    int expected;
  } cases[] = {
      {"8-bit at the limit", false, 65534, 0},
      {"8-bit one past", false, 65535, -2002},
      {"8-bit far past", false, 200000, -2002},
      {"16-bit at the limit", true, 32766, 0},
      {"16-bit one past", true, 32767, -2002},
      {"16-bit far past", true, 100000, -2002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OdString target = c.sixteen ? Str16(u"old") : Str8("old");
    int r;
    if (c.sixteen) {
      const std::u16string text(c.length, u'y');
      r = target.Assign(text.c_str());
    } else {
      const std::string text(c.length, 'y');
      r = target.Assign(text.c_str());
    }
    EXPECT_EQ(r, c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(target.Len(), c.length);
    } else if (c.sixteen) {
      EXPECT_EQ(Units(target), u"old");
    } else {
      EXPECT_STREQ(target.StrGet(), "old");
    }
  }
  // A short text, with a count of bytes and without an end, is taken whole.
  OdString named = Str8("x");
  EXPECT_EQ(named.Assign("abcdef", 3), 0);
  EXPECT_STREQ(named.StrGet(), "abc");
  EXPECT_EQ(named.Assign(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(named.Len(), 0);
}

TEST_F(OdStringTest, OlderStoredForm) {
  const OdString values[2] = {Str8("ab"), Str8("")};
  uint8_t out[16];
  std::memset(out, 0xCC, sizeof out);
  EXPECT_EQ(OdString::OldStore(out, values, 1, 2), 6);
  EXPECT_EQ(Bytes(out, 6), (std::vector<uint8_t>{0x04, 0x00, 0x61, 0x62, 0x00, 0x00}));
  EXPECT_EQ(out[6], 0xCC);
  EXPECT_EQ(OdString::OldStore(out, values, 2, 2), 6);
  EXPECT_EQ(Bytes(out, 2), (std::vector<uint8_t>{0x00, 0x04}));

  EXPECT_EQ(OdString::OldSizeGet(values, 8, 1, 2), 6);
  const uint8_t stored[] = {0x04, 0x00, 0x61, 0x62, 0x00, 0x00};
  EXPECT_EQ(OdString::OldSizeGet(stored, 1, 1, 2), 6);
  EXPECT_EQ(OdString::OldSizeGet(stored, 2, 1, 2), 0x0400 + 2);

  MemFile file;
  file.Put(stored, 0, sizeof stored);
  file.Seek(0, 0, nullptr);
  EXPECT_EQ(OdString::OldSizeGetFromMemFile(&file, 1, 2), 6);
  EXPECT_EQ(file.Position(), 0);
  file.Seek(5, 0, nullptr);
  EXPECT_EQ(OdString::OldSizeGetFromMemFile(&file, 1, 2), 0);

  // A 16-bit string is written in the native code set, one byte a character.
  const OdString wide[1] = {Str16(u"x\u00E9\u20AC")};
  EXPECT_EQ(OdString::OldSizeGet(wide, 8, 1, 1), 6);
  EXPECT_EQ(OdString::OldStore(out, wide, 1, 1), 6);
  EXPECT_EQ(Bytes(out, 6), (std::vector<uint8_t>{0x04, 0x00, 'x', 0xE9, 127, 0x00}));
}

TEST_F(OdStringTest, OlderFormTranslate) {
  // From the current form (L, code set, language, text, 0, 0xFF) to the older one.
  const uint8_t current[] = {0x06, 0x00, 0x01, 0x01, 'a', 'b', 0x00, 0xFF};
  uint8_t out[8];
  std::memset(out, 0xCC, sizeof out);
  EXPECT_EQ(OdString::OldTranslate(out, 1, sizeof out, current, 1, sizeof current, 1), 5);
  EXPECT_EQ(Bytes(out, 8), (std::vector<uint8_t>{0x03, 0x00, 'a', 'b', 0x00, 0, 0, 0}));

  // Older to older, into a smaller destination and with another byte order.
  const uint8_t older[] = {0x04, 0x00, 'a', 'b', 0x00, 0x00};
  uint8_t small[4];
  EXPECT_EQ(OdString::OldTranslate(small, 2, sizeof small, older, 1, sizeof older, 2), 4);
  EXPECT_EQ(Bytes(small, 4), (std::vector<uint8_t>{0x00, 0x04, 'a', 'b'}));

  // Memory to stored and memory to memory.
  const OdString values[2] = {Str8("ab"), Str8("")};
  std::memset(out, 0xCC, sizeof out);
  EXPECT_EQ(OdString::OldTranslate(out, 1, sizeof out, values, 8, 0, 2), 6);
  EXPECT_EQ(Bytes(out, 8), (std::vector<uint8_t>{0x04, 0x00, 'a', 'b', 0, 0, 0, 0}));
  OdString copies[2];
  EXPECT_EQ(OdString::OldTranslate(copies, 8, 0, values, 8, 0, 2),
            static_cast<int32_t>(2 * sizeof(OdString)));
  EXPECT_STREQ(copies[0].StrGet(), "ab");

  // Refused: too small a destination, a truncated source; loading is the current form's.
  EXPECT_EQ(OdString::OldTranslate(small, 1, 3, values, 8, 0, 2), -2002);
  EXPECT_EQ(OdString::OldTranslate(out, 1, sizeof out, older, 1, 1, 1), -2002);
  EXPECT_EQ(OdString::OldTranslate(copies, 8, 0, older, 1, sizeof older, 1), -2999);
}

}  // namespace
