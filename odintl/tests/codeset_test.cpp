// Code sets: mapping between the 8-bit code sets and Unicode, the registry's fallbacks and the
// special code sets None and Ordering.
#include <gtest/gtest.h>

#include <odintl/odintl.h>

#include <map>
#include <ostream>

namespace {

const OdCodeSet& Set(uint8_t id) { return *OdLanguageContext::QueryCodeSet(id); }

char16_t ToUnicode(uint8_t set, char16_t code) { return Set(OdCS_UNICODE).MapFrom(code, set); }
char16_t FromUnicode(uint8_t set, char16_t unicode) {
  return Set(set).MapFrom(unicode, OdCS_UNICODE);
}

struct MapCase {
  uint8_t set;
  char16_t code;
  char16_t unicode;
};

void PrintTo(const MapCase& c, std::ostream* os) {
  *os << "set " << int(c.set) << " code 0x" << std::hex << int(c.code) << " U+" << int(c.unicode);
}

class CodeSetMapping : public ::testing::TestWithParam<MapCase> {};

// Both directions of characters that exist in the set.
TEST_P(CodeSetMapping, MapsToUnicodeAndBack) {
  const MapCase& c = GetParam();
  EXPECT_EQ(ToUnicode(c.set, c.code), c.unicode);
  EXPECT_EQ(FromUnicode(c.set, c.unicode), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CodeSetMapping,
    ::testing::Values(
        // ANSI is ISO 8859-1: 0x80..0x9F are the C1 controls, not the Windows punctuation.
        MapCase{OdCS_ANSI, 0x80, 0x0080}, MapCase{OdCS_ANSI, 0x9F, 0x009F},
        MapCase{OdCS_ANSI, 0xE9, 0x00E9}, MapCase{OdCS_ANSI, 0xFF, 0x00FF},
        MapCase{OdCS_ANSI, 0x41, 0x0041},
        // MAC rows that differ from today's Mac OS Roman, and common ones.
        MapCase{OdCS_MAC, 0xD0, 0x2014}, MapCase{OdCS_MAC, 0xD1, 0x2013},
        MapCase{OdCS_MAC, 0xC6, 0x0394}, MapCase{OdCS_MAC, 0xD7, 0x25C6},
        MapCase{OdCS_MAC, 0xDB, 0x00A4}, MapCase{OdCS_MAC, 0xF0, 0xE01E},
        MapCase{OdCS_MAC, 0xF6, 0x02DC}, MapCase{OdCS_MAC, 0xF7, 0x02C6},
        MapCase{OdCS_MAC, 0x8E, 0x00E9}, MapCase{OdCS_MAC, 0x83, 0x00C9},
        MapCase{OdCS_MAC, 0xA7, 0x00DF}, MapCase{OdCS_MAC, 0xFF, 0x02C7},
        MapCase{OdCS_MAC, 0x7A, 0x007A},
        // NEXT
        MapCase{OdCS_NEXT, 0x81, 0x00C0}, MapCase{OdCS_NEXT, 0x80, 0x00A0},
        MapCase{OdCS_NEXT, 0xD0, 0x2014}, MapCase{OdCS_NEXT, 0xE8, 0x0141},
        MapCase{OdCS_NEXT, 0xFB, 0x00DF}, MapCase{OdCS_NEXT, 0xFF, 0xFFFD},
        // OS/2: code page 437 with its own rows.
        MapCase{OdCS_OS2, 0xE1, 0x03B2}, MapCase{OdCS_OS2, 0xE6, 0x03BC},
        MapCase{OdCS_OS2, 0xED, 0x2205}, MapCase{OdCS_OS2, 0xF8, 0x2218},
        MapCase{OdCS_OS2, 0xF9, 0x00B7}, MapCase{OdCS_OS2, 0xFA, 0x2022},
        MapCase{OdCS_OS2, 0x80, 0x00C7}, MapCase{OdCS_OS2, 0x82, 0x00E9},
        MapCase{OdCS_OS2, 0xC5, 0x253C}, MapCase{OdCS_OS2, 0xFF, 0x00A0}));

struct UnmappableCase {
  uint8_t set;
  char16_t unicode;
};

void PrintTo(const UnmappableCase& c, std::ostream* os) {
  *os << "set " << int(c.set) << " U+" << std::hex << int(c.unicode);
}

class Unmappable : public ::testing::TestWithParam<UnmappableCase> {};

// Characters an 8-bit set lacks become 127, whether their page is missing or only their entry.
TEST_P(Unmappable, Becomes127) { EXPECT_EQ(FromUnicode(GetParam().set, GetParam().unicode), 127); }

INSTANTIATE_TEST_SUITE_P(
    Characters, Unmappable,
    ::testing::Values(UnmappableCase{OdCS_ANSI, 0x20AC},  // euro: page 0x20 absent in ANSI
                      UnmappableCase{OdCS_ANSI, 0x0100},
                      UnmappableCase{OdCS_MAC, 0x20AC},   // page 0x20 exists, entry does not
                      UnmappableCase{OdCS_MAC, 0x00A6},   // page 0 exists, entry never set
                      UnmappableCase{OdCS_OS2, 0x00DF},   // 0xE1 is beta here, so no sharp s
                      UnmappableCase{OdCS_NEXT, 0x4E00}, UnmappableCase{OdCS_NEXT, 0xFFFF}));

TEST(CodeSet, OfTwoCodesWithOneValueTheHigherWinsInReverse) {
  // NEXT 0xFE and 0xFF both give U+FFFD; the reverse table holds the higher code.
  EXPECT_EQ(ToUnicode(OdCS_NEXT, 0xFE), 0xFFFD);
  EXPECT_EQ(FromUnicode(OdCS_NEXT, 0xFFFD), 0xFF);
}

TEST(CodeSet, EveryCodeWithAUniqueValueRoundTrips) {
  for (uint8_t set : {OdCS_ANSI, OdCS_MAC, OdCS_NEXT, OdCS_OS2}) {
    std::map<char16_t, int> uses;
    for (int c = 0; c < 256; ++c) ++uses[ToUnicode(set, static_cast<char16_t>(c))];
    for (int c = 0; c < 256; ++c) {
      const char16_t u = ToUnicode(set, static_cast<char16_t>(c));
      if (c < 0x80) {
        EXPECT_EQ(u, c) << "set " << int(set);
      }
      if (uses[u] == 1) {
        EXPECT_EQ(FromUnicode(set, u), c) << "set " << int(set) << " code " << c;
      }
    }
  }
}

TEST(CodeSet, MapFromItselfLeavesAnyCodeUnchanged) {
  for (uint8_t set : {OdCS_NONE, OdCS_ANSI, OdCS_MAC, OdCS_NEXT, OdCS_OS2, OdCS_UNICODE,
                      OdCS_ORDERING})
    for (char16_t code : {char16_t(0), char16_t(0x7F), char16_t(0xE9), char16_t(0x20AC),
                          char16_t(0xFFFF)})
      EXPECT_EQ(Set(set).MapFrom(code, set), code) << int(set);
}

TEST(CodeSet, MapsBetweenEightBitSetsThroughUnicode) {
  EXPECT_EQ(Set(OdCS_MAC).MapFrom(0xE9, OdCS_ANSI), 0x8E);   // é
  EXPECT_EQ(Set(OdCS_ANSI).MapFrom(0x8E, OdCS_MAC), 0xE9);
  EXPECT_EQ(Set(OdCS_OS2).MapFrom(0x85, OdCS_NEXT), 0x8E);   // Ä
  EXPECT_EQ(Set(OdCS_OS2).MapFrom(0x81, OdCS_NEXT), 127);    // À is not in code page 437
  EXPECT_EQ(Set(OdCS_ANSI).MapFrom(0xD0, OdCS_MAC), 127);    // em dash has no ANSI code
  EXPECT_EQ(Set(OdCS_NEXT).MapFrom(0xD0, OdCS_MAC), 0xD0);   // em dash in both
}

TEST(CodeSet, NoneAndOrderingPassCodesThrough) {
  const OdCodeSet& none = Set(OdCS_NONE);
  const OdCodeSet& ordering = Set(OdCS_ORDERING);
  EXPECT_EQ(none.GetId(), OdCS_NONE);
  EXPECT_EQ(ordering.GetId(), OdCS_ORDERING);
  EXPECT_EQ(none.MapFrom(0xE9, OdCS_MAC), 0xE9);
  EXPECT_EQ(ordering.MapFrom(0x711C, OdCS_ANSI), 0x711C);
  EXPECT_EQ(none.GetScript(0x41), 0);
  EXPECT_EQ(ordering.GetScript(0x85), 0x05);  // low seven bits
  EXPECT_EQ(none.GetToUnicode(), nullptr);
  EXPECT_EQ(ordering.GetOrderingTable(), nullptr);
}

TEST(CodeSet, BuiltInSetsCarryTheirTablesAndTheLatinScript) {
  for (uint8_t id : {OdCS_ANSI, OdCS_MAC, OdCS_NEXT, OdCS_OS2}) {
    const OdCodeSet& s = Set(id);
    EXPECT_EQ(s.GetId(), id);
    EXPECT_NE(s.GetToUnicode(), nullptr);
    EXPECT_NE(s.GetFromUnicode(), nullptr);
    EXPECT_EQ(s.GetScript(0xE9), OdSCRIPT_LATIN);
  }
  EXPECT_NE(Set(OdCS_ANSI).GetOrderingTable(), nullptr);
  EXPECT_EQ(Set(OdCS_MAC).GetOrderingTable(), nullptr);  // read through Unicode
  const OdCodeSet& unicode = Set(OdCS_UNICODE);
  EXPECT_EQ(unicode.GetToUnicode(), nullptr);
  EXPECT_NE(unicode.GetOrderingTable(), nullptr);
  ASSERT_NE(unicode.GetScriptObject(), nullptr);
  EXPECT_EQ(unicode.GetScriptObject()->GetLanguage(), OdLanguageContext::QueryLanguage(1));
  EXPECT_FALSE(OdIs16BitCodeSet(224));
  EXPECT_TRUE(OdIs16BitCodeSet(225));
  EXPECT_EQ(OdCodeSetUnitSize(OdCS_UNICODE), 2);
  EXPECT_EQ(OdCodeSetUnitSize(OdCS_MAC), 1);
}

TEST(MappingTables, SimpleTableIgnoresTheHighByteAndDoubleTableFillsPagesWith127) {
  char16_t values[256];
  for (int i = 0; i < 256; ++i) values[i] = static_cast<char16_t>(0x0400 + i);
  values[0x10] = 0x0500;
  values[0x20] = 0x0500;  // shares U+0500 with 0x10; the higher code wins
  OdDoubleMappingTable reverse;
  OdSimpleMappingTable forward(values, &reverse);
  EXPECT_EQ(forward.Map(0x0011), 0x0411);
  EXPECT_EQ(forward.Map(0xAB11), 0x0411);
  EXPECT_EQ(reverse.Map(0x0411), 0x11);
  EXPECT_EQ(reverse.Map(0x0500), 0x20);
  EXPECT_EQ(reverse.Map(0x0510), 127);  // page made, entry never set
  EXPECT_EQ(reverse.Map(0x0611), 127);  // no page
  EXPECT_EQ(reverse.Pages()[0x06], nullptr);
  EXPECT_NE(reverse.Pages()[0x05], nullptr);
}

}  // namespace
