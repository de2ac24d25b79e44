// Levelled string comparison, pattern matching, byte comparison, wildcard positions and the
// numeric estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <odtypes/odstrcmp.h>
#include <odtypes/odstring.h>
#include <odtypes/odstringiterator.h>

#include "odtypes_testutil.h"

// The replacement operators below pair malloc with free throughout; the compiler cannot see that
// across inlined library code.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts the allocations of the whole test program, to show that comparisons allocate nothing.
namespace {
std::atomic<long> g_allocations{0};
}
void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

enum class Sign { Negative, Zero, Positive, NonZero };

struct CmpCase {
  const char* text;
  uint8_t language1;
  const char* other;
  uint8_t language2;
  uint16_t op;
  int16_t length;
  Sign expected;
};

int Cmp(const CmpCase& c) {
  return OdStrCompare(OdCS_ANSI, c.language1, c.text, OdCS_ANSI, c.language2, c.other, c.op,
                      c.length, 1, nullptr);
}

bool Holds(int result, Sign s) {
  switch (s) {
    case Sign::Negative: return result < 0;
    case Sign::Zero: return result == 0;
    case Sign::Positive: return result > 0;
    case Sign::NonZero: return result != 0;
  }
  return false;
}

void PrintTo(const CmpCase& c, std::ostream* os) {
  *os << '"' << c.text << "\" vs \"" << c.other << "\" op 0x" << std::hex << c.op << std::dec;
}

class LevelledComparison : public testing::TestWithParam<CmpCase> {};

TEST_P(LevelledComparison, GivesTheExpectedSign) {
  const CmpCase& c = GetParam();
  const int r = Cmp(c);
  EXPECT_TRUE(Holds(r, c.expected)) << c.text << " / " << c.other << " op " << std::hex << c.op
                                    << " gave " << std::dec << r;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LevelledComparison,
    testing::Values(
        // Case: lower case first; ignored with 0x20.
        CmpCase{"abc", 1, "ABC", 1, 0x10, -1, Sign::Negative},
        CmpCase{"ABC", 1, "abc", 1, 0x10, -1, Sign::Positive},
        CmpCase{"abc", 1, "ABC", 1, 0x30, -1, Sign::Zero},
        // Accents: the last accent difference wins; ignored with 0x40.
        CmpCase{"resume", 1, "r\xE9sum\xE9", 1, 0x10, -1, Sign::Negative},
        CmpCase{"resume", 1, "r\xE9sum\xE9", 1, 0x50, -1, Sign::Zero},
        CmpCase{"r\xE9sume", 1, "resum\xE9", 1, 0x10, -1, Sign::Negative},
        CmpCase{"R\xC9SUM\xC9", 1, "r\xE9sum\xE9", 1, 0x70, -1, Sign::Zero},
        // Primary differences outrank accents and case.
        CmpCase{"\xE9" "a", 1, "eb", 1, 0x10, -1, Sign::Negative},
        CmpCase{"Ab", 1, "ac", 1, 0x10, -1, Sign::Negative},
        // Ignorables: a hyphen against nothing; skipped with 0x200, spaces with 0x80.
        CmpCase{"a-b", 1, "ab", 1, 0x10, -1, Sign::Positive},
        CmpCase{"a-b", 1, "ab", 1, 0x210, -1, Sign::Zero},
        CmpCase{"a b", 1, "ab", 1, 0x90, -1, Sign::Zero},
        CmpCase{"a b", 1, "ab", 1, 0x10, -1, Sign::Positive},
        CmpCase{"ab ", 1, "ab", 1, 0x10, -1, Sign::Positive},
        CmpCase{"a-b", 1, "a+c", 1, 0x10, -1, Sign::Negative},
        // Prefixes sort first.
        CmpCase{"ab", 1, "abc", 1, 0x10, -1, Sign::Negative},
        CmpCase{"", 1, "a", 1, 0x10, -1, Sign::Negative},
        CmpCase{"", 1, "", 1, 0x10, -1, Sign::Zero},
        // Spanish ch and ll are letters of their own.
        CmpCase{"cz", 5, "ch", 5, 0x10, -1, Sign::Negative},
        CmpCase{"cz", 1, "ch", 1, 0x10, -1, Sign::Positive},
        CmpCase{"lz", 5, "llama", 5, 0x10, -1, Sign::Negative},
        // German a diaeresis sorts as ae, Swedish after z.
        CmpCase{"\xE4", 2, "ae", 2, 0x10, -1, Sign::Zero},
        CmpCase{"\xE4", 2, "af", 2, 0x10, -1, Sign::Negative},
        CmpCase{"\xE4", 14, "z", 14, 0x10, -1, Sign::Positive},
        CmpCase{"\xE4", 1, "b", 1, 0x10, -1, Sign::Negative},
        // Strict comparison: full keys, lower case larger.
        CmpCase{"a", 1, "A", 1, 0x110, -1, Sign::Positive},
        CmpCase{"a-b", 1, "ab", 1, 0x110, -1, Sign::Negative},
        // Length limits.
        CmpCase{"abcd", 1, "abxy", 1, 0x10, 2, Sign::Zero},
        CmpCase{"abcd", 1, "abxy", 1, 0x10, 3, Sign::Negative},
        CmpCase{"abcd", 1, "zzzz", 1, 0x10, 0, Sign::Zero},
        CmpCase{"abcd", 1, "abxy", 1, 0x110, 2, Sign::Zero},
        // Digits compare as characters, before letters.
        CmpCase{"10", 1, "9", 1, 0x10, -1, Sign::Negative},
        CmpCase{"2", 1, "\xB2", 1, 0x10, -1, Sign::Negative},
        CmpCase{"\xB2", 1, "3", 1, 0x10, -1, Sign::Negative},
        CmpCase{"9", 1, "a", 1, 0x10, -1, Sign::Negative},
        // Patterns (no 0x10).
        CmpCase{"Hello World", 1, "H*o W?rld", 1, 0x00, -1, Sign::Zero},
        CmpCase{"Hello World", 1, "H*x", 1, 0x00, -1, Sign::NonZero},
        CmpCase{"Hello World", 1, "Hello*", 1, 0x00, -1, Sign::Zero},
        CmpCase{"Hello", 1, "Hello*", 1, 0x00, -1, Sign::Zero},
        CmpCase{"Help", 1, "Hello*", 1, 0x00, -1, Sign::NonZero},
        CmpCase{"abc", 1, "*", 1, 0x00, -1, Sign::Zero},
        CmpCase{"", 1, "*", 1, 0x00, -1, Sign::Zero},
        CmpCase{"abc", 1, "a?c", 1, 0x00, -1, Sign::Zero},
        CmpCase{"ac", 1, "a?c", 1, 0x00, -1, Sign::NonZero},
        CmpCase{"ab", 1, "ab?", 1, 0x00, -1, Sign::Negative},
        CmpCase{"abcabd", 1, "*abd", 1, 0x00, -1, Sign::Zero},
        CmpCase{"aXbXc", 1, "a*b*c", 1, 0x00, -1, Sign::Zero},
        CmpCase{"aXbXd", 1, "a*b*c", 1, 0x00, -1, Sign::NonZero},
        CmpCase{"abc", 1, "ab", 1, 0x00, -1, Sign::Positive},
        // A star matches zero elements too.
        CmpCase{"ab", 1, "a*b", 1, 0x00, -1, Sign::Zero},
        CmpCase{"c", 1, "*c", 1, 0x00, -1, Sign::Zero},
        CmpCase{"son", 1, "*son", 1, 0x00, -1, Sign::Zero},
        CmpCase{"Hanson", 1, "*son", 1, 0x00, -1, Sign::Zero},
        CmpCase{"ab", 1, "a**b", 1, 0x00, -1, Sign::Zero},
        CmpCase{"abc", 1, "a*?c", 1, 0x00, -1, Sign::Zero},
        CmpCase{"ac", 1, "a*?c", 1, 0x00, -1, Sign::NonZero},
        CmpCase{"ABC", 1, "*abc", 1, 0x20, -1, Sign::Zero},
        // Levels in force after a star: case counts unless ignored.
        CmpCase{"xABC", 1, "*abc", 1, 0x00, -1, Sign::NonZero},
        CmpCase{"xABC", 1, "*abc", 1, 0x20, -1, Sign::Zero},
        CmpCase{"x\xE9", 1, "*e", 1, 0x40, -1, Sign::Zero},
        CmpCase{"ABCx", 1, "abc*", 1, 0x20, -1, Sign::Zero},
        CmpCase{"ABCx", 1, "abc*", 1, 0x00, -1, Sign::NonZero}));

// Texts that compare equal share their digests (a look-up by digest never misses a match),
// whatever the compare operation; a pattern holding a wildcard has none.
TEST_P(LevelledComparison, EqualTextsShareTheirDigests) {
  const CmpCase& c = GetParam();
  if (c.length >= 0 || Cmp(c) != 0) return;
  OdStrDigest text, pattern;
  ASSERT_TRUE(OdStrEqualityDigest(OdCS_ANSI, c.language1, c.text, false, text));
  if (!OdStrEqualityDigest(OdCS_ANSI, c.language2, c.other, true, pattern)) {
    EXPECT_TRUE(std::string(c.other).find_first_of("*?") != std::string::npos) << c.other;
    return;
  }
  EXPECT_TRUE(OdStrMayBeEqual(text, pattern)) << c.text << " / " << c.other;
}

TEST(EqualityDigest, FollowsCodeSetsAndTellsNamesApart) {
  const char mac[] = "r\x8Esum\x8E";
  const char16_t uni[] = u"r\u00E9sum\u00E9";
  const struct {
    uint8_t codeSet;
    const void* text;
  } resume[] = {{OdCS_MAC, mac}, {OdCS_UNICODE, uni}, {OdCS_ANSI, "r\xE9sum\xE9"},
                {OdCS_NONE, "r\xE9sum\xE9"}};
  for (const auto& a : resume)
    for (const auto& b : resume) {
      SCOPED_TRACE(std::to_string(a.codeSet) + " / " + std::to_string(b.codeSet));
      ASSERT_EQ(OdStrCompare(a.codeSet, 1, a.text, b.codeSet, 1, b.text, 0x10), 0);
      OdStrDigest text, pattern;
      ASSERT_TRUE(OdStrEqualityDigest(a.codeSet, 1, a.text, false, text));
      ASSERT_TRUE(OdStrEqualityDigest(b.codeSet, 1, b.text, true, pattern));
      EXPECT_TRUE(OdStrMayBeEqual(text, pattern));
    }
  // Two texts without code set compare byte by byte: case and accents tell them apart there,
  // while against a code set they compare (and digest) by letters.
  OdStrDigest upper, lower, ansiLower;
  ASSERT_TRUE(OdStrEqualityDigest(OdCS_NONE, 0, "Class7", false, upper));
  ASSERT_TRUE(OdStrEqualityDigest(OdCS_NONE, 0, "class7", true, lower));
  ASSERT_TRUE(OdStrEqualityDigest(OdCS_ANSI, 0, "class7", true, ansiLower));
  EXPECT_FALSE(OdStrMayBeEqual(upper, lower));
  EXPECT_TRUE(OdStrMayBeEqual(upper, ansiLower));
  // Names of other letters differ in both digests.
  const char* names[] = {"Class1", "Class2", "Class12", "Clas", "OdObject", ""};
  for (uint8_t codeSet : {OdCS_NONE, OdCS_ANSI})
    for (const char* a : names)
      for (const char* b : names) {
        if (a == b) continue;
        OdStrDigest da, db;
        ASSERT_TRUE(OdStrEqualityDigest(codeSet, 0, a, false, da));
        ASSERT_TRUE(OdStrEqualityDigest(codeSet, 0, b, true, db));
        EXPECT_FALSE(OdStrMayBeEqual(da, db)) << a << " / " << b;
      }
  // Patterns with wildcards have no digest, in bytes or by letters; texts always do.
  OdStrDigest digest;
  for (uint8_t codeSet : {OdCS_NONE, OdCS_ANSI}) {
    EXPECT_FALSE(OdStrEqualityDigest(codeSet, 0, "Class*", true, digest));
    EXPECT_FALSE(OdStrEqualityDigest(codeSet, 0, "C?ass", true, digest));
    EXPECT_TRUE(OdStrEqualityDigest(codeSet, 0, "Class*", false, digest));
  }
}

// With a code set or without one (the byte rule), a text matches a pattern alike.
TEST(Patterns, MatchAlikeWithAndWithoutACodeSet) {
  const struct {
    const char* text;
    const char* pattern;
  } cases[] = {{"ab", "a*b"},   {"c", "*c"},    {"son", "*son"}, {"mason", "*son"}, {"", "*"},
               {"ab", "*a*b*"}, {"ab", "a*c"},  {"abc", "a?c"},  {"ac", "a?c"},      {"ab", "*b*"},
               {"b", "a*"},     {"aab", "*ab"}, {"ba", "*ab"},   {"abab", "*ab*ab"}, {"x", "?*"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    const int withCodeSet =
        OdStrCompare(OdCS_ANSI, 1, c.text, OdCS_ANSI, 1, c.pattern, 0x00, -1, 1, nullptr);
    const int bytes =
        OdStrCompare(OdCS_NONE, 0, c.text, OdCS_NONE, 0, c.pattern, 0x00, -1, 1, nullptr);
    EXPECT_EQ(withCodeSet == 0, bytes == 0);
  }
}

// The levelled order is antisymmetric and sorts a word list the way a dictionary does.
TEST(LevelledOrder, IsAntisymmetricAndSortsLikeADictionary) {
  const std::vector<std::string> expected = {"a",    "A",   "\xE1", "ab",          "Ab", "abc",
                                             "a-bc", "ete", "Ete",  "\xE9t\xE9", "f",  "z"};
  for (size_t i = 0; i < expected.size(); ++i) {
    for (size_t j = 0; j < expected.size(); ++j) {
      const int r = OdStrCompare(OdCS_ANSI, 1, expected[i].c_str(), OdCS_ANSI, 1,
                                 expected[j].c_str(), 0x10, -1, 1, nullptr);
      if (i == j)
        EXPECT_EQ(r, 0) << expected[i];
      else if (i < j)
        EXPECT_LT(r, 0) << expected[i] << " / " << expected[j];
      else
        EXPECT_GT(r, 0) << expected[i] << " / " << expected[j];
    }
  }
}

TEST(LevelledOrder, TextsOfDifferentCodeSetsCompareByCharacter) {
  const char mac[] = "r\x8Esum\x8E";  // MAC e acute
  const char16_t uni[] = u"r\u00E9sum\u00E9";
  EXPECT_EQ(OdStrCompare(OdCS_MAC, 1, mac, OdCS_ANSI, 1, "r\xE9sum\xE9", 0x10), 0);
  EXPECT_EQ(OdStrCompare(OdCS_UNICODE, 1, uni, OdCS_ANSI, 1, "r\xE9sum\xE9", 0x10), 0);
  EXPECT_EQ(OdStrCompare(OdCS_UNICODE, 1, uni, OdCS_MAC, 1, mac, 0x10), 0);
  // Code set 0 against a code set reads as ANSI; a null text as the empty text.
  EXPECT_EQ(OdStrCompare(OdCS_NONE, 1, "r\xE9sum\xE9", OdCS_MAC, 1, mac, 0x10), 0);
  EXPECT_EQ(OdStrCompare(OdCS_ANSI, 1, nullptr, OdCS_ANSI, 1, "", 0x10), 0);
  EXPECT_LT(OdStrCompare(OdCS_ANSI, 1, nullptr, OdCS_ANSI, 1, "a", 0x10), 0);
  // Characters beyond the tables sort after all Latin letters.
  const char16_t han[] = u"\u4E00";
  EXPECT_GT(OdStrCompare(OdCS_UNICODE, 1, han, OdCS_ANSI, 1, "zzz", 0x10), 0);
}

TEST(ByteComparison, TextsWithoutCodeSet) {
  EXPECT_LT(OdStrCompare(OdCS_NONE, 0, "B", OdCS_NONE, 0, "a", 0x10), 0);
  EXPECT_EQ(OdStrCompare(OdCS_NONE, 0, "abc", OdCS_NONE, 0, "abd", 0x10, 2), 0);
  EXPECT_EQ(OdStrCompare(OdCS_NONE, 0, "abc", OdCS_NONE, 0, "abd", 0x10), 'c' - 'd');
  EXPECT_GT(OdStrCompare(OdCS_NONE, 0, "ab", OdCS_NONE, 0, nullptr, 0x110), 0);
  // Byte patterns: case-sensitive, stars, question marks, restart after a star.
  EXPECT_EQ(OdStrCompare(OdCS_NONE, 0, "Hello World", OdCS_NONE, 0, "H*o W?rld", 0), 0);
  EXPECT_NE(OdStrCompare(OdCS_NONE, 0, "hello", OdCS_NONE, 0, "H*", 0), 0);
  EXPECT_EQ(OdStrCompare(OdCS_NONE, 0, "aaab", OdCS_NONE, 0, "*ab", 0), 0);
  EXPECT_EQ(OdStrCompare(OdCS_NONE, 0, "abc", OdCS_NONE, 0, "abc**", 0), 0);
  EXPECT_LT(OdStrCompare(OdCS_NONE, 0, "ab", OdCS_NONE, 0, "ab?", 0), 0);
  EXPECT_LT(OdStrCompare(OdCS_NONE, 0, "ab", OdCS_NONE, 0, "abc", 0), 0);
  EXPECT_GT(OdStrCompare(OdCS_NONE, 0, "abc", OdCS_NONE, 0, "ab", 0), 0);
  EXPECT_EQ(OdStrCompare(OdCS_NONE, 0, "", OdCS_NONE, 0, nullptr, 0), 0);
  EXPECT_EQ(OdStrCompare(OdCS_NONE, 0, "x", OdCS_NONE, 0, nullptr, 0), 1);
  EXPECT_EQ(OdStrCompare(OdCS_NONE, 0, nullptr, OdCS_NONE, 0, "x", 0), -1);
}

TEST(WildcardPosition, CountsElementsAndBytes) {
  int32_t offset = 0;
  EXPECT_EQ(OdStrWildcardPos("ab*c", OdCS_ANSI, 1, 0, -1, &offset), 2);
  EXPECT_EQ(offset, 2);
  EXPECT_EQ(OdStrWildcardPos("ab?c*", OdCS_ANSI, 1, 1, -1, &offset), 4);
  EXPECT_EQ(offset, 4);
  EXPECT_EQ(OdStrWildcardPos("abc", OdCS_ANSI, 1, 0, -1, &offset), -1);
  EXPECT_EQ(offset, -1);
  EXPECT_EQ(OdStrWildcardPos("abc*", OdCS_ANSI, 1, 0, 2, &offset), -1);
  const char16_t wide[] = u"x\u00C6?";  // AE expands to two elements
  EXPECT_EQ(OdStrWildcardPos(wide, OdCS_UNICODE, 1, 0, -1, &offset), 3);
  EXPECT_EQ(offset, 4);
  EXPECT_EQ(OdStrWildcardPos("a?*", OdCS_NONE, 0, 0, -1, &offset), 1);
  EXPECT_EQ(OdStrWildcardPos("a?*", OdCS_NONE, 0, 1, -1, &offset), 2);
}

TEST(Estimate, GrowsWithThePlaceInTheOrder) {
  const char* words[] = {"a", "ab", "b", "ba", "c", "z"};
  double previous = -1;
  for (const char* w : words) {
    OdStringIterator it(w, OdCS_ANSI, 1, 1);
    const double e = OdStrEstimate(it, 8);
    EXPECT_GT(e, previous) << w;
    previous = e;
  }
  OdStringIterator bytes("AB\xFF", OdCS_NONE, 0, 1);
  EXPECT_EQ(OdStrEstimate(bytes, 8), double(65u << 21 | 66u << 14 | 127u << 7));
  OdStringIterator two("AB", OdCS_NONE, 0, 1);
  EXPECT_EQ(OdStrEstimate(two, 1), double(65u << 21));
}

TEST(Allocation, PlainComparisonAndMatchingAllocateNothing) {
  // The wildcard orders are cached on first use.
  OdStrCompare(OdCS_ANSI, 1, "a", OdCS_ANSI, 1, "*", 0);
  const OdString a = Str8("r\xE9sum\xE9 of the year", OdCS_ANSI, 1);
  const OdString b = Str16(u"R\u00C9SUM\u00C9 OF THE YEAR", 1);
  const long before = g_allocations.load();
  int sum = 0;
  sum += a.Compare(b, -1, 0x10);
  sum += a.Compare(b, -1, 0x70);
  sum += a.Compare(b, -1, 0x110);
  sum += OdStrCompare(OdCS_ANSI, 1, a.StrGet(), OdCS_ANSI, 1, "r*s?m* of * year", 0x40);
  sum += OdStrCompare(OdCS_ANSI, 2, "Stra\xDF" "e", OdCS_ANSI, 2, "strasse", 0x30);
  EXPECT_EQ(g_allocations.load(), before);
  EXPECT_NE(sum, 12345);  // keep the calls
}

}  // namespace
