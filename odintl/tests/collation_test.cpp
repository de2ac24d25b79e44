// Collation elements of the codes 0..255, their expansions, and the tailorings of the languages.
#include <gtest/gtest.h>

#include <odintl/odintl.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Checks the collation orders that the built-in tables give to the codes 0..255 and how languages
// change them. Orders turns a text into a flat list of orders by way of the ANSI table, so a
// tailoring shows as a different list for the same text. The parameterized tests compare single
// codes or whole lists with expected values, and the others check rules that hold across the
// table. The last test builds its own elements and lists instead of reading the shared ones.
const OdOrderingTable& AnsiTable() {
  return *OdLanguageContext::QueryCodeSet(OdCS_ANSI)->GetOrderingTable();
}

uint16_t BaseOrder(uint8_t code) { return AnsiTable().Get(code)->GetOrder(); }

// Reads the collation orders of an ANSI text the way the string classes do: element, its variant
// for the language, contractions with the following characters, then the expansion orders.
std::vector<uint16_t> Orders(const std::string& text, uint8_t language) {
  const OdLanguage* lang = OdLanguageContext::QueryLanguage(language);
  std::vector<uint16_t> out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast keeps codes above 0x7F positive; where char is signed, 0xC4 would otherwise widen
    // to 0xFFC4 and miss its entry.
    const OdOrdering* e = AnsiTable().Get(static_cast<unsigned char>(text[i]));
    // The variant has to be chosen before contractions are tried, because the built-in
    // contractions hang on variants and not on the base elements.
    e = e->GetVariant(lang);
    // A contraction may itself contract further, so the loop goes on from the element just found.
    // The length check leaves the last character uncontracted, as in the Spanish text "c".
    while (e->HasContractions() && i + 1 < text.size()) {
      const OdOrdering* c = e->GetContraction(static_cast<unsigned char>(text[i + 1]));
      if (!c) break;
      e = c;
      // The following character is now part of this element and must not give an order of its own.
      ++i;
    }
    out.push_back(e->GetOrder());
    // The expansion belongs to the element finally chosen, so a variant or contraction brings its
    // own expansion and not that of the base element.
    if (const OdWCharList* x = e->GetExpansion())
      for (uint32_t k = 0; k < x->Count(); ++k) out.push_back(x->At(k));
  }
  return out;
}

using V = std::vector<uint16_t>;

struct BaseCase {
  uint8_t code;
  uint16_t order;
};

// GoogleTest finds this overload through the parameter's namespace and uses it to describe a
// failing case.
void PrintTo(const BaseCase& c, std::ostream* os) {
  *os << "code 0x" << std::hex << int(c.code) << " order 0x" << c.order;
}

class BaseOrders : public ::testing::TestWithParam<BaseCase> {};

TEST_P(BaseOrders, CodeHasItsOrder) {
  EXPECT_EQ(BaseOrder(GetParam().code), GetParam().order) << std::hex << int(GetParam().code);
}

// Letter orders are built from parts: 'A' is 0x400C, and a grave accent adds 0x180, which gives
// 0x418C for code 0xC0. Digits are ten apart, so '9' is 0x3F00 + 90 = 0x3F5A. A superscript digit
// sits one above its plain digit, as 0xB9 does with 0x3F00 + 10 + 1 = 0x3F0B, and the fractions
// 0xBC..0xBE fall between 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Latin1, BaseOrders,
    ::testing::Values(
        // letters
        BaseCase{'a', 0x700C}, BaseCase{'A', 0x400C}, BaseCase{'Z', 0x4070},
        BaseCase{'z', 0x7070}, BaseCase{'c', 0x7014}, BaseCase{'h', 0x7028},
        BaseCase{0xC0, 0x418C}, BaseCase{0xE9, 0x711C}, BaseCase{0xD8, 0x4444},
        BaseCase{0xFF, 0x736C}, BaseCase{0xC7, 0x4094}, BaseCase{0xE7, 0x7094},
        BaseCase{0xC4, 0x430C}, BaseCase{0xC5, 0x438C}, BaseCase{0xD1, 0x42C0},
        BaseCase{0xDE, 0x4074}, BaseCase{0xFE, 0x7074}, BaseCase{0xD0, 0x4019},
        BaseCase{0xF0, 0x7019}, BaseCase{0xC6, 0x400C}, BaseCase{0xE6, 0x700C},
        BaseCase{0xDF, 0x7054}, BaseCase{0xAA, 0x708C}, BaseCase{0xBA, 0x70C4},
        BaseCase{0xDD, 0x416C}, BaseCase{0xF5, 0x72C4},
        // digits
        BaseCase{'0', 0x3F00}, BaseCase{'9', 0x3F5A}, BaseCase{0xB9, 0x3F0B},
        BaseCase{0xB2, 0x3F15}, BaseCase{0xB3, 0x3F1F}, BaseCase{0xBC, 0x3F02},
        BaseCase{0xBD, 0x3F06}, BaseCase{0xBE, 0x3F07},
        // spaces and controls
        BaseCase{0x00, 0x00}, BaseCase{0x01, 0x01}, BaseCase{0x1F, 0x1F}, BaseCase{0x09, 0x4B},
        BaseCase{0x0A, 0x4E}, BaseCase{0x0B, 0x4C}, BaseCase{0x0C, 0x4F}, BaseCase{0x0D, 0x4D},
        BaseCase{0x20, 0x4A}, BaseCase{0xA0, 0x4A}, BaseCase{0x7F, 0x20}, BaseCase{0x80, 0x21},
        BaseCase{0x9F, 0x40},
        // symbols
        BaseCase{'_', 0x70}, BaseCase{'-', 0x74}, BaseCase{'*', 0x9F}, BaseCase{'?', 0x7A},
        BaseCase{'|', 0xBB}, BaseCase{0xA1, 0xD9}, BaseCase{0xBF, 0xDB}, BaseCase{0xD7, 0xB3},
        BaseCase{0xF7, 0xB2}, BaseCase{0xAD, 0x73}, BaseCase{0xB7, 0x81}));

TEST(Collation, EveryCodeFallsInTheClassOfItsKind) {
  // Starts at 1 because code 0 has the order 0, which the first check rejects.
  for (int c = 1; c < 256; ++c) {
    const uint16_t o = BaseOrder(static_cast<uint8_t>(c));
    EXPECT_NE(o, 0) << c;
    EXPECT_LT(o, OdORDER_HAN_FIRST) << c;
    // The multiplication and division signs, 0xD7 and 0xF7, lie among the accented letters but
    // count as symbols. The ordinal signs 0xAA and 0xBA count as letters.
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= 0xC0 && c != 0xD7 && c != 0xF7) || c == 0xAA || c == 0xBA;
    const bool digit = (c >= '0' && c <= '9') || c == 0xB2 || c == 0xB3 || c == 0xB9 ||
                       (c >= 0xBC && c <= 0xBE);
    // Covers the control codes on both sides of ASCII as well as the blank 0x20 and the no-break
    // space 0xA0.
    const bool space = c < 0x21 || (c >= 0x7F && c <= 0xA0);
    if (letter) {
      EXPECT_TRUE(o >= OdORDER_LETTER_FIRST && o <= OdORDER_LETTER_LAST) << c;
    } else if (digit) {
      EXPECT_TRUE(o >= OdORDER_DIGIT_FIRST && o <= OdORDER_DIGIT_LAST) << c;
    } else if (space) {
      EXPECT_LE(o, OdORDER_SPACE_LAST) << c;
    } else {
      EXPECT_TRUE(o >= OdORDER_SYMBOL_FIRST && o <= OdORDER_SYMBOL_LAST) << c;
    }
  }
  // Lower-case letters are their upper-case forms plus 0x3000.
  for (int c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(BaseOrder(c + 0x20), BaseOrder(c) + 0x3000);
  // Stops at 0xDE because 0xDF and 0xFF have no upper-case partner in Latin-1. 0xD7 is left out
  // since adding 0x20 leads to the division sign, not to a lower-case letter.
  for (int c = 0xC0; c <= 0xDE; ++c)
    if (c != 0xD7) {
      EXPECT_EQ(BaseOrder(c + 0x20), BaseOrder(c) + 0x3000) << c;
    }
}

TEST(Collation, UnicodeTableLeadsToTheAnsiElements) {
  const OdOrderingTable& unicode =
      *OdLanguageContext::QueryCodeSet(OdCS_UNICODE)->GetOrderingTable();
  // Compares addresses, not orders: both tables must lead to the same element objects, so that a
  // variant added to one of them is seen through either table.
  for (char16_t c : {char16_t(0), char16_t('a'), char16_t(0xE9), char16_t(0xFF)})
    EXPECT_EQ(unicode.Get(c), AnsiTable().Get(c));
  EXPECT_EQ(unicode.Get(0x0100), nullptr);  // pages beyond Latin-1 are empty
  EXPECT_EQ(unicode.Get(0x8000), nullptr);
}

TEST(Collation, ExpansionsOfLigaturesAndSharpS) {
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" would
  // be read as part of the code. The ligature yields A and then E from its expansion, followed by
  // the order of b.
  EXPECT_EQ(Orders("\xC6" "b", OdLANG_ENGLISH), (V{0x400C, 0x401C, 0x7010}));
  EXPECT_EQ(Orders("\xE6", OdLANG_ENGLISH), (V{0x700C, 0x701C}));
  // The element itself supplies the first s and its expansion the second.
  EXPECT_EQ(Orders("\xDF", OdLANG_ENGLISH), (V{0x7054, 0x7054}));
  EXPECT_EQ(AnsiTable().Get('a')->GetExpansion(), nullptr);
  EXPECT_EQ(AnsiTable().Get('a')->GetScript(), nullptr);
}

struct TailoringCase {
  // Becomes part of the test's name, so it must be unique within the list and consist of letters
  // and digits only.
  const char* name;
  std::string text;   // ANSI
  uint8_t language;
  V orders;
};

void PrintTo(const TailoringCase& c, std::ostream* os) { *os << c.name; }

class Tailoring : public ::testing::TestWithParam<TailoringCase> {};

TEST_P(Tailoring, YieldsTheLanguagesOrders) {
  EXPECT_EQ(Orders(GetParam().text, GetParam().language), GetParam().orders);
}

// A contraction's order also tells its case: CH, Ch, cH and ch share 0x015 below the leading
// digits 4, 5, 6 and 7. That is one above c, whose order is 0x7014. The Danish text "AAAaaAaa" is
// read in pairs as AA, Aa, aA and aa, which gives four orders and not eight. The English, French
// and Faroese rows show that the same codes keep their base orders elsewhere.
INSTANTIATE_TEST_SUITE_P(
    Languages, Tailoring,
    ::testing::Values(
        // Spanish: ch and ll contract in every case combination; Ñ follows N.
        TailoringCase{"SpanishCh", "ch", OdLANG_SPANISH, {0x7015}},
        TailoringCase{"EnglishCh", "ch", OdLANG_ENGLISH, {0x7014, 0x7028}},
        TailoringCase{"SpanishCH", "CH", OdLANG_SPANISH, {0x4015}},
        TailoringCase{"SpanishChUpperLower", "Ch", OdLANG_SPANISH, {0x5015}},
        TailoringCase{"SpanishcH", "cH", OdLANG_SPANISH, {0x6015}},
        TailoringCase{"SpanishChile", "Chile", OdLANG_SPANISH, {0x5015, 0x702C, 0x7038, 0x701C}},
        TailoringCase{"SpanishLl", "Ll", OdLANG_SPANISH, {0x5039}},
        TailoringCase{"SpanishLL", "LL", OdLANG_SPANISH, {0x4039}},
        TailoringCase{"Spanishll", "ll", OdLANG_SPANISH, {0x7039}},
        TailoringCase{"SpanishlL", "lL", OdLANG_SPANISH, {0x6039}},
        TailoringCase{"SpanishCAlone", "ca", OdLANG_SPANISH, {0x7014, 0x700C}},
        TailoringCase{"SpanishCAtEnd", "c", OdLANG_SPANISH, {0x7014}},
        TailoringCase{"SpanishEnye", "\xD1\xF1", OdLANG_SPANISH, {0x4041, 0x7041}},
        TailoringCase{"FrenchEnye", "\xD1", OdLANG_FRENCH, {0x42C0}},
        // German: umlauts as base letter followed by E.
        TailoringCase{"GermanAe", "\xC4\xE4", OdLANG_GERMAN, {0x400C, 0x401C, 0x700C, 0x701C}},
        TailoringCase{"GermanOe", "\xD6\xF6", OdLANG_GERMAN, {0x4044, 0x401C, 0x7044, 0x701C}},
        TailoringCase{"GermanUe", "\xDC\xFC", OdLANG_GERMAN, {0x405C, 0x401C, 0x705C, 0x701C}},
        TailoringCase{"EnglishAe", "\xC4", OdLANG_ENGLISH, {0x430C}},
        // Danish and Norwegian.
        TailoringCase{"DanishLetters", "\xC6\xD8\xC5\xC4\xD6\xDC", OdLANG_DANISH,
                      {0x4078, 0x407C, 0x407D, 0x42F8, 0x41FC, 0x41EC}},
        TailoringCase{"NorwegianLower", "\xE6\xF8\xE5\xE4\xF6\xFC", OdLANG_NORWEGIAN,
                      {0x7078, 0x707C, 0x707D, 0x72F8, 0x71FC, 0x71EC}},
        TailoringCase{"DanishAa", "AAAaaAaa", OdLANG_DANISH, {0x417D, 0x517D, 0x617D, 0x717D}},
        TailoringCase{"DanishAThenB", "ab", OdLANG_DANISH, {0x700C, 0x7010}},
        TailoringCase{"EnglishAa", "aa", OdLANG_ENGLISH, {0x700C, 0x700C}},
        // Swedish and Finnish.
        TailoringCase{"SwedishLetters", "\xC5\xC4\xD6\xD8\xDC\xD5\xF5", OdLANG_SWEDISH,
                      {0x4074, 0x4078, 0x407C, 0x407D, 0x406D, 0x4084, 0x7184}},
        TailoringCase{"FinnishLower", "\xE5\xE4\xF6\xF8\xFC", OdLANG_FINNISH,
                      {0x7074, 0x7078, 0x707C, 0x707D, 0x706D}},
        TailoringCase{"FinnishAe", "\xC6\xE6", OdLANG_FINNISH, {0x4178, 0x7178}},
        TailoringCase{"SwedishAeUnchanged", "\xC6", OdLANG_SWEDISH, {0x400C, 0x401C}},
        // Icelandic.
        TailoringCase{"IcelandicLetters", "\xC1\xC9\xCD\xD3\xDA\xDD\xC6\xD6\xD8", OdLANG_ICELANDIC,
                      {0x400D, 0x401D, 0x402D, 0x4045, 0x405D, 0x406D, 0x4078, 0x407C, 0x417C}},
        TailoringCase{"IcelandicLower", "\xE1\xFD\xE6\xF8", OdLANG_ICELANDIC,
                      {0x700D, 0x706D, 0x7078, 0x717C}},
        // Languages without tailoring keep the base orders.
        TailoringCase{"FaroeseUntailored", "\xC5\xE9", OdLANG_FAROESE, {0x438C, 0x711C}}),
    [](const ::testing::TestParamInfo<TailoringCase>& info) { return info.param.name; });

TEST(Collation, VariantsByLanguageIdMatchThoseByLanguage) {
  const OdOrdering* ae = AnsiTable().Get(0xC4);
  EXPECT_TRUE(ae->HasVariants());
  // The two overloads search differently, one by id and one by object, yet must end at the same
  // element.
  EXPECT_EQ(ae->GetVariant(OdLANG_GERMAN),
            ae->GetVariant(OdLanguageContext::QueryLanguage(OdLANG_GERMAN)));
  EXPECT_EQ(ae->GetVariant(OdLANG_DANISH)->GetOrder(), 0x42F8);
  // A language without a variant gets the base element itself, not null, so callers can use the
  // result unchecked.
  EXPECT_EQ(ae->GetVariant(OdLANG_ENGLISH), ae);
  EXPECT_EQ(ae->GetVariant(static_cast<const OdLanguage*>(nullptr)), ae);
  EXPECT_EQ(ae->GetVariant(uint8_t{200}), ae);
  // Contractions live only inside variants.
  for (int c = 0; c < 256; ++c) EXPECT_FALSE(AnsiTable().Get(c)->HasContractions()) << c;
}

TEST(Collation, ClientElementsAndLists) {
  OdOrdering element(0x4010);
  // Declared after the element that will refer to it and so destroyed first; the element must
  // neither delete it nor touch it in its destructor.
  OdOrdering pair(0x4011);
  EXPECT_EQ(element.GetContraction('x'), nullptr);
  EXPECT_EQ(element.AddContraction('x', &pair), 0);
  // Null is refused before anything is appended, which is why 'y' is not found below.
  EXPECT_EQ(element.AddContraction('y', nullptr), -502);
  EXPECT_EQ(element.GetContraction('x'), &pair);
  EXPECT_EQ(element.GetContraction('y'), nullptr);
  EXPECT_EQ(element.AddExpansion(0x401C), 0);
  ASSERT_NE(element.GetExpansion(), nullptr);
  EXPECT_EQ(element.GetExpansion()->At(0), 0x401C);
  // Reading past the end gives 0, which could also be a stored value, so loops have to be bounded
  // by Count.
  EXPECT_EQ(element.GetExpansion()->At(1), 0);  // past the end

  OdWCharList list;
  // Enough entries to make the list grow. Values start at 1, so each one lies at its value minus
  // one: 57 is found at 56.
  for (char16_t c = 1; c <= 100; ++c) ASSERT_EQ(list.Append(c), 0);
  EXPECT_EQ(list.Count(), 100u);
  EXPECT_EQ(list.IndexOf(57), 56);
  EXPECT_EQ(list.IndexOf(101), -1);
  OdWCharList copy(list);
  EXPECT_EQ(copy.At(99), 100);

  // Letter 3 contributes 3 * 4 = 0x0C, the grave accent 0x180 and upper case 0x4000.
  EXPECT_EQ(OdLetterOrder(OdCASE_UPPER, OdACCENT_GRAVE, 3), 0x418C);
  // Letter 6 with the offset 1 gives 6 * 4 + 1 = 0x19 on top of 0x7000 for lower case.
  EXPECT_EQ(OdLetterOrder(OdCASE_LOWER, 0, 6, 1), 0x7019);
}

}  // namespace
