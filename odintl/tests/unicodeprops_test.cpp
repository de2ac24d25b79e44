// Unicode case properties, German case expansions and their lookup through the code sets.
#include <gtest/gtest.h>

#include <odintl/odintl.h>

#include <ostream>

namespace {

const OdUnicodeProps* Props(char16_t unicode, uint8_t language = OdLANG_ENGLISH) {
  return OdLanguageContext::QueryCodeSet(OdCS_UNICODE)->GetUnicodeProps(unicode, language);
}

TEST(UnicodeProps, CasePairsPointAtTheirPartners) {
  struct Pair {
    char16_t upper, lower;
  };
  for (Pair p : {Pair{0x41, 0x61}, Pair{0x5A, 0x7A}, Pair{0xC0, 0xE0}, Pair{0xD6, 0xF6},
                 Pair{0xD8, 0xF8}, Pair{0xDE, 0xFE}, Pair{0xC9, 0xE9}}) {
    const OdUnicodeProps* lower = Props(p.lower);
    const OdUnicodeProps* upper = Props(p.upper);
    ASSERT_NE(lower, nullptr) << std::hex << int(p.lower);
    ASSERT_NE(upper, nullptr) << std::hex << int(p.upper);
    EXPECT_EQ(lower->GetUpper(), p.upper);
    EXPECT_EQ(lower->GetLower(), 0);
    EXPECT_EQ(upper->GetUpper(), 0);
    EXPECT_EQ(upper->GetLower(), p.lower);
    EXPECT_EQ(lower->GetExtra(), nullptr);
  }
}

TEST(UnicodeProps, SharpSIsItsOwnPartner) {
  const OdUnicodeProps* p = Props(0xDF);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetUpper(), 0xDF);
  EXPECT_EQ(p->GetLower(), 0xDF);
  EXPECT_EQ(p->GetExtra(), nullptr);
}

TEST(UnicodeProps, CharactersWithoutCaseHaveNone) {
  for (char16_t c : {char16_t(0xD7), char16_t(0xF7), char16_t(0xFF), char16_t(0x31),
                     char16_t(0x20), char16_t(0x0394), char16_t(0x4E00)})
    EXPECT_EQ(Props(c), nullptr) << std::hex << int(c);
}

struct GermanCase {
  char16_t lower;
  char16_t upper;     // without a language variant
  char16_t german;    // German upper-case partner
  char16_t extra;     // the character that follows it
};

void PrintTo(const GermanCase& c, std::ostream* os) {
  *os << "U+" << std::hex << int(c.lower);
}

class GermanExpansion : public ::testing::TestWithParam<GermanCase> {};

TEST_P(GermanExpansion, GermanWritesTwoLettersOthersOne) {
  const GermanCase& c = GetParam();
  const OdUnicodeProps* de = Props(c.lower, OdLANG_GERMAN);
  ASSERT_NE(de, nullptr);
  EXPECT_EQ(de->GetUpper(), c.german);
  ASSERT_NE(de->GetExtra(), nullptr);
  ASSERT_EQ(de->GetExtra()->Count(), 1u);
  EXPECT_EQ(de->GetExtra()->At(0), c.extra);

  for (uint8_t other : {OdLANG_NONE, OdLANG_ENGLISH, OdLANG_FRENCH, OdLANG_SWEDISH}) {
    const OdUnicodeProps* p = Props(c.lower, other);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetUpper(), c.upper);
    EXPECT_EQ(p->GetExtra(), nullptr);
  }
  if (c.lower != 0xDF) {
    // The upper-case form still lower-cases to the umlaut, in German too.
    const OdUnicodeProps* up = Props(c.upper, OdLANG_GERMAN);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->GetLower(), c.lower);
  }
}

INSTANTIATE_TEST_SUITE_P(Letters, GermanExpansion,
                         ::testing::Values(GermanCase{0xE4, 0xC4, 0x41, 0x45},
                                           GermanCase{0xF6, 0xD6, 0x4F, 0x45},
                                           GermanCase{0xFC, 0xDC, 0x55, 0x45},
                                           GermanCase{0xDF, 0xDF, 0x53, 0x53}));

TEST(UnicodeProps, EightBitSetsAreLookedUpThroughUnicode) {
  // MAC 0x8A is ä, 0x8E é; OS/2 0x84 is ä.
  const OdUnicodeProps* mac = OdLanguageContext::QueryCodeSet(OdCS_MAC)->GetUnicodeProps(0x8E, 1);
  ASSERT_NE(mac, nullptr);
  EXPECT_EQ(mac->GetUpper(), 0xC9);  // a Unicode partner; the caller maps it back
  const OdUnicodeProps* os2 =
      OdLanguageContext::QueryCodeSet(OdCS_OS2)->GetUnicodeProps(0x84, OdLANG_GERMAN);
  ASSERT_NE(os2, nullptr);
  EXPECT_EQ(os2->GetUpper(), 0x41);
  // MAC 0xD0 is an em dash: no properties.
  EXPECT_EQ(OdLanguageContext::QueryCodeSet(OdCS_MAC)->GetUnicodeProps(0xD0, 1), nullptr);
}

TEST(UnicodeProps, ClientTableRegistersPairsAndVariants) {
  OdUniPropTable table;
  // A pair with a language variant but no extra: the variant carries only its partner.
  auto* first = new OdUnicodeProps(&table, 0x0410, 0x0430, OdLANG_GERMAN, 0x0411, 0);
  EXPECT_EQ(table.Get(0x0430), first);
  ASSERT_NE(table.Get(0x0410), nullptr);
  EXPECT_EQ(table.Get(0x0410)->GetLower(), 0x0430);
  const OdUnicodeProps* v = first->GetVariant(OdLANG_GERMAN);
  ASSERT_NE(v, first);
  EXPECT_EQ(v->GetUpper(), 0x0411);
  EXPECT_EQ(first->GetVariant(OdLANG_FRENCH), first);
  // The variant never entered a slot of its own.
  EXPECT_EQ(table.Get(0x0411), nullptr);

  // Registering over an upper-case slot replaces (and frees) the earlier partner record.
  new OdUnicodeProps(&table, 0x0410, 0x0431, 0, 0, 0);
  EXPECT_EQ(table.Get(0x0410)->GetLower(), 0x0431);
}  // the table deletes all records; the sanitizer reports any leak or double free

}  // namespace
