// OdIString and OdCaseIString: sort keys, comparison, editing and the key form.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <odtypes/odistring.h>

#include "../src/odisortkey.h"
#include "odtypes_testutil.h"

namespace {

// Case ranks within a letter, so a comes before A and A still before b, while an accented letter
// shares the key of its base letter. A null text sorts before any letter and equals another null
// text.
TEST(OdIString, OrderIgnoresAccentsWithLowerBeforeUpper) {
  EXPECT_EQ(OdIString("\xE1") , OdIString("a"));  // á
  EXPECT_LT(OdIString("a"), OdIString("A"));
  EXPECT_LT(OdIString("A"), OdIString("b"));
  // Sharp s expands to two s keys, so six characters equal seven. The literal is split because a
  // hex escape swallows following hex digits, and \xDFe would be one oversized character.
  EXPECT_EQ(OdIString("stra\xDF" "e"), OdIString("strasse"));
  EXPECT_EQ(OdIString("\xA3"), OdIString("Y"));  // £ has the key of Y
  EXPECT_LT(OdIString(), OdIString("a"));
  EXPECT_GT(OdIString("a"), OdIString());
  EXPECT_EQ(OdIString(), OdIString());
}

TEST(OdCaseIString, OrderIgnoresCaseAndOptionallyAccents) {
  EXPECT_EQ(OdCaseIString("\xC4pfel"), OdCaseIString("apfel"));  // Äpfel
  EXPECT_EQ(OdCaseIString("STRA\xDF" "E"), OdCaseIString("strasse"));
  OdCaseIString accented("\xC4pfel");
  // Setting the mode on the left operand alone is enough here. The accent breaks the tie with
  // Apfel, but the letter A still places the word before Bpfel.
  accented.SetMode(OdISTR_ACCENTS);
  EXPECT_GT(accented, OdCaseIString("Apfel"));
  EXPECT_LT(accented, OdCaseIString("Bpfel"));
}

TEST(OdIString, Editing) {
  OdIString s("abcdef");
  s.Fill(3, 'x');
  EXPECT_STREQ(s.StrGet(), "xxxdef");
  // Filling past the end lengthens the text: two characters become three.
  OdIString t("ab");
  t.Fill(3, 'x');
  EXPECT_STREQ(t.StrGet(), "xxx");
  // The capital of 0xFF lies at 0x9F, not at the usual distance of 0x20. Sharp s has no
  // single-byte capital here and stays as it is.
  OdIString u("\xFF");
  u.ToUpper();
  EXPECT_EQ(static_cast<unsigned char>(u.StrGet()[0]), 0x9F);
  u.ToLower();
  EXPECT_EQ(static_cast<unsigned char>(u.StrGet()[0]), 0xFF);
  OdIString e("\xDF");
  e.ToUpper();
  EXPECT_EQ(static_cast<unsigned char>(e.StrGet()[0]), 0xDF);

  OdIString v("abc");
  v.Insert(OdIString("XY"), 1);
  EXPECT_STREQ(v.StrGet(), "aXYbc");
  // A position past the end appends.
  v.Insert(OdIString("!"), 99);
  EXPECT_STREQ(v.StrGet(), "aXYbc!");
  // Replace overwrites from position 4 and never lengthens: six characters leave room for two, so
  // 12345 is cut to 12.
  v.Replace(OdIString("12345"), 4);
  EXPECT_STREQ(v.StrGet(), "aXYb12");
  v.Cut(1, 2);
  EXPECT_STREQ(v.StrGet(), "ab12");
  EXPECT_STREQ(v.Copy(2, 10).StrGet(), "12");
  // A copy that starts at the end has a null text, not an empty one, and so does a string cut down
  // to nothing.
  EXPECT_EQ(v.Copy(4, 1).StrGet(), nullptr);
  v.Cut(0, 100);
  EXPECT_EQ(v.StrGet(), nullptr);
  OdIString w("1 0");
  w.SpaceToZero();
  EXPECT_STREQ(w.StrGet(), "100");
  EXPECT_EQ(static_cast<int>(w), 100);
  // This does not undo SpaceToZero: the zero that was in the text from the start becomes a space
  // too.
  w.ZeroToSpace();
  EXPECT_STREQ(w.StrGet(), "1  ");
  EXPECT_EQ(OdIString("abcabc").SubStringPos(OdIString("ca")), 2);
  EXPECT_EQ(OdIString("abc").SubStringPos(OdIString("C")), -1);
  OdIString pad("ab");
  pad.Expand(4, '.');
  EXPECT_STREQ(pad.StrGet(), "ab..");
  EXPECT_STREQ(OdIString(42).StrGet(), "42");
  EXPECT_STREQ(OdIString("abcdef", 3).StrGet(), "abc");
  EXPECT_EQ(OdIString("", 0).StrGet(), nullptr);
  EXPECT_STREQ((OdIString("ab") + OdIString("cd")).StrGet(), "abcd");
}

// The copy constructor drops the key mode, whereas assignment carries it over.
TEST(OdIString, CopyingTheKeyMode) {
  OdCaseIString key("x");
  key.SetMode(OdISTR_KEYFORM);
  const OdCaseIString copied(key);
  EXPECT_EQ(copied.GetMode(), 0);
  OdCaseIString assigned;
  assigned = key;
  EXPECT_EQ(assigned.GetMode(), OdISTR_KEYFORM);
}

TEST(SortKeys, ToKeysAndBack) {
  char keys[16] = {};
  EXPECT_EQ(odtypes_detail::IToKeys(true, keys, "\x8C" "uf", 0), 5);
  // The ligature gives two keys, 0x90 for O and 0x69 for E; the returned 5 includes the
  // terminator.
  EXPECT_EQ(Bytes(keys, 5), (std::vector<uint8_t>{0x90, 0x69, 0xA5, 0x6F, 0x00}));
  // A count stops the keys without a terminator.
  EXPECT_EQ(odtypes_detail::IToKeys(true, keys, "abc", 2), 2);
  char text[16] = {};
  const char ss[] = {char(0x9D), char(0x9D), 0};
  EXPECT_EQ(odtypes_detail::CaseIFromKeys(text, ss, 3), 3);
  EXPECT_STREQ(text, "SS");  // ss and sharp s have one key form; it comes back capital
  const char word[] = {char(0x54), char(0x5B), 0};
  odtypes_detail::CaseIFromKeys(text, word, 3);
  EXPECT_STREQ(text, "AB");
  const char accented[] = {char(0x54), char(0x01), 0};  // A with diaeresis
  EXPECT_EQ(odtypes_detail::CaseIFromKeys(text, accented, 3), 3);
  EXPECT_EQ(static_cast<unsigned char>(text[0]), 0xC4);
  // The same pair of keys folds back into the single ligature 0x8C.
  const char oe[] = {char(0x90), char(0x69), 0};
  odtypes_detail::CaseIFromKeys(text, oe, 3);
  EXPECT_EQ(static_cast<unsigned char>(text[0]), 0x8C);
}

TEST(SortKeys, Patterns) {
  EXPECT_EQ(odtypes_detail::IPlainMatch("abc", "a*c"), 1);
  // The star must not settle on the first bc, or the text would have two characters left over.
  EXPECT_EQ(odtypes_detail::IPlainMatch("abcbc", "a*bc"), 1);
  EXPECT_EQ(odtypes_detail::IPlainMatch("ab", "a?c"), 0);
  EXPECT_EQ(odtypes_detail::IPlainMatch("a\tb", "a\\tb"), 1);
  EXPECT_EQ(odtypes_detail::IPlainMatch("ab", "ab\\"), 0);
  EXPECT_EQ(odtypes_detail::IKeyedMatch("\xC4PFEL", false, "\xC4p*"), 1);
  EXPECT_EQ(odtypes_detail::IFirstWildcard("ab?c"), 2);
  EXPECT_EQ(odtypes_detail::IFirstWildcard("abc"), -1);
}

}  // namespace
