/*
 * Zero-terminated 8-bit strings that compare by sort key rather than by byte, in a case-sensitive
 * and a case-insensitive class. ISortKey gives a character its key and possibly a second value, an
 * accent or a further key; comparison, conversion to key form and the keyed pattern match rest on
 * it. OdIStringT owns its text in the heap buffer m_text, which may be null, and m_mode tells
 * whether the text is already in key form. Methods that lengthen or shorten the text build the new
 * one first and hand it to Set, which replaces the buffer.
 */
#include <odtypes/odistring.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <odbasics/oderror.h>

#include "odisortkey.h"

namespace odtypes_detail {

namespace {

// Keys of the codes 0x40..0x7F (OdCaseIString; OdIString differs for 0x61..0x7A).
constexpr uint8_t kTableA[64] = {
    0x40, 0x54, 0x5B, 0x5E, 0x61, 0x69, 0x6F, 0x71, 0x73, 0x79, 0x7F, 0x81, 0x83, 0x85, 0x87, 0x90,
    0x97, 0x99, 0x9B, 0x9D, 0x9F, 0xA5, 0xAB, 0xAD, 0xAF, 0xB3, 0xB7, 0x42, 0x43, 0x44, 0x45, 0x46,
    0x41, 0x54, 0x5B, 0x5E, 0x61, 0x69, 0x6F, 0x71, 0x73, 0x79, 0x7F, 0x81, 0x83, 0x85, 0x87, 0x90,
    0x97, 0x99, 0x9B, 0x9D, 0x9F, 0xA5, 0xAB, 0xAD, 0xAF, 0xB3, 0xB7, 0x47, 0x48, 0x49, 0x4A, 0x4B};
// Indexed by code minus 0x61 and used when case matters: a gets 0x4E here, but 0x54, the key of A,
// from kTableA.
constexpr uint8_t kLowerA[26] = {0x4E, 0x5A, 0x5C, 0x60, 0x64, 0x6E, 0x70, 0x72, 0x74,
                                 0x7E, 0x80, 0x82, 0x84, 0x86, 0x8A, 0x96, 0x98, 0x9A,
                                 0x9C, 0x9E, 0xA0, 0xAA, 0xAC, 0xAE, 0xB0, 0xB6};
// Keys of the codes 0xC0..0xFF (OdCaseIString; OdIString differs from 0xDF on).
constexpr uint8_t kTableB[64] = {
    0x54, 0x54, 0x54, 0x54, 0x54, 0xBD, 0xB9, 0x5E, 0x69, 0x69, 0x69, 0x69, 0x79, 0x79, 0x79, 0x79,
    0x63, 0x89, 0x90, 0x90, 0x90, 0x90, 0x90, 0x4C, 0xBB, 0xA5, 0xA5, 0xA5, 0xA5, 0xB3, 0xBF, 0x9D,
    0x54, 0x54, 0x54, 0x54, 0x54, 0xBD, 0xB9, 0x5E, 0x69, 0x69, 0x69, 0x69, 0x79, 0x79, 0x79, 0x79,
    0x63, 0x89, 0x90, 0x90, 0x90, 0x90, 0x90, 0x4D, 0xBB, 0xA5, 0xA5, 0xA5, 0xA5, 0xB3, 0xBF, 0xB3};
constexpr uint8_t kLowerB[32] = {0x4E, 0x4E, 0x4E, 0x4E, 0x4E, 0xBC, 0xB8, 0x5C, 0x64, 0x64, 0x64,
                                 0x64, 0x74, 0x74, 0x74, 0x74, 0x62, 0x88, 0x8A, 0x8A, 0x8A, 0x8A,
                                 0x8A, 0x4D, 0xBA, 0xA0, 0xA0, 0xA0, 0xA0, 0xB0, 0xBE, 0xB0};
// Second bytes of the codes 0xC0..0xFF (0xDF differs between the classes).
constexpr uint8_t kTableS[64] = {
    0x03, 0x02, 0x04, 0x05, 0x01, 0x00, 0x00, 0x01, 0x03, 0x02, 0x04, 0x01, 0x03, 0x02, 0x04, 0x01,
    0x00, 0x00, 0x03, 0x02, 0x04, 0x05, 0x01, 0x00, 0x00, 0x03, 0x02, 0x04, 0x01, 0x02, 0x00, 0x9D,
    0x03, 0x02, 0x04, 0x05, 0x01, 0x00, 0x00, 0x01, 0x03, 0x02, 0x04, 0x01, 0x03, 0x02, 0x04, 0x01,
    0x00, 0x00, 0x03, 0x02, 0x04, 0x05, 0x01, 0x00, 0x00, 0x03, 0x02, 0x04, 0x01, 0x02, 0x00, 0x01};

// One side of a key comparison: its text and a pending expansion key.
struct KeyReader {
  const unsigned char* p;
  bool keyForm;
  bool caseInsensitive;
  bool accents;  // OdCaseIString with 0x20 on the first value
  // Second key of an expanded character, handed out by the next call.
  uint8_t pending = 0;

  // The next key (0 at the end).
  unsigned Next() {
    if (keyForm) return *p ? *p++ : 0u;
    if (pending) {
      const uint8_t k = pending;
      pending = 0;
      return k;
    }
    if (!*p) return 0;
    uint8_t second = 0;
    const uint8_t key = ISortKey(caseInsensitive, *p++, second);
    if (second == 0) return key;
    // With accents 0xC0 gives 0x54 + 3 = 0x57; without them it gives 0x54, the same as A.
    if (second <= 8) return accents ? key + second : key;
    // With accents an expansion counts as one key just below its first letter. Otherwise 0x8C
    // gives 0x90 and then 0x69, the keys of O and E, and so equals the text OE.
    if (accents) return key - 1u;
    pending = second;
    return key;
  }
};

}  // namespace

uint8_t ISortKey(bool caseInsensitive, uint8_t c, uint8_t& second) {
  second = 0;
  if (c < 0x40) return c;
  if (c < 0x80) {
    if (!caseInsensitive && c >= 0x61 && c <= 0x7A) return kLowerA[c - 0x61];
    return kTableA[c - 0x40];
  }
  if (c == 0x8C) {
    second = 0x69;
    return 0x90;
  }
  if (c == 0x9C) {
    second = caseInsensitive ? 0x69 : 0x64;
    return caseInsensitive ? 0x90 : 0x8A;
  }
  if (c == 0x9F) {
    second = 1;
    return 0xB3;
  }
  // These codes have no table and are only shifted: 0x80 gives 0xE0 and 0xA0 gives 0xB0.
  // CaseIFromKeys undoes both shifts, so they must change together.
  if (c < 0xA0) return static_cast<uint8_t>(c + 0x60);
  if (c < 0xC0) return static_cast<uint8_t>(c + 0x10);
  second = kTableS[c - 0xC0];
  if (c == 0xDF && !caseInsensitive) second = 0x9C;
  // 0xDF must be caught before the lookup, as kLowerB starts at 0xE0. Its key and second are both
  // 0x9C, the key of s, so it sorts as ss.
  if (!caseInsensitive && c >= 0xDF) return c == 0xDF ? 0x9C : kLowerB[c - 0xE0];
  return kTableB[c - 0xC0];
}

int IKeyCompare(bool caseInsensitive, const char* text1, uint8_t mode1, const char* text2,
                uint8_t mode2, uint32_t count) {
  if (!text1 && !text2) return 0;
  if (!text1) return -1;
  if (!text2) return 1;
  const auto* a = reinterpret_cast<const unsigned char*>(text1);
  const auto* b = reinterpret_cast<const unsigned char*>(text2);
  if (!*a || !*b) return static_cast<int>(*a) - static_cast<int>(*b);
  // The flag of the first text rules both sides, so that they are read alike; swapping the
  // operands can change the result when only one has it.
  const bool accents = caseInsensitive && (mode1 & OdISTR_ACCENTS);
  KeyReader r1{a, (mode1 & OdISTR_KEYFORM) != 0, caseInsensitive, accents};
  KeyReader r2{b, (mode2 & OdISTR_KEYFORM) != 0, caseInsensitive, accents};
  // Rounds count keys, not characters: without accents an expanded character uses two of them.
  for (uint32_t n = 0; count == 0 || n < count; ++n) {
    const unsigned k1 = r1.Next();
    const unsigned k2 = r2.Next();
    const int d = static_cast<int>(k1) - static_cast<int>(k2);
    if (d != 0 || k1 == 0) return d;
  }
  return 0;
}

// With count 0 the destination needs IKeyLength bytes. A count can cut an expansion in half: 0x8C
// with count 1 writes 0x90 alone, without second key or terminator.
int32_t IToKeys(bool caseInsensitive, char* destination, const char* source, uint32_t count) {
  const auto* s = reinterpret_cast<const unsigned char*>(source ? source : "");
  auto* d = reinterpret_cast<unsigned char*>(destination);
  uint32_t n = 0;
  for (; *s; ++s) {
    if (count && n >= count) return static_cast<int32_t>(n);
    uint8_t second = 0;
    d[n++] = ISortKey(caseInsensitive, *s, second);
    if (second > 8 && (!count || n < count)) d[n++] = second;
  }
  if (!count || n < count) d[n++] = 0;
  return static_cast<int32_t>(n);
}

// Has to count exactly what IToKeys writes with count 0, or a buffer sized by it would be too
// small: two bytes for an expansion, one for any other character and one for the terminator.
uint32_t IKeyLength(bool caseInsensitive, const char* text) {
  uint32_t n = 1;
  for (const auto* s = reinterpret_cast<const unsigned char*>(text ? text : ""); *s; ++s) {
    uint8_t second = 0;
    ISortKey(caseInsensitive, *s, second);
    n += second > 8 ? 2 : 1;
  }
  return n;
}

// The return value counts source bytes, a terminator included, and not bytes written; the text can
// be shorter than its keys. If length runs out before a 0 key, no terminator is written.
int32_t CaseIFromKeys(char* destination, const char* source, uint32_t length) {
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  auto* d = reinterpret_cast<unsigned char*>(destination);
  uint32_t i = 0;
  uint32_t out = 0;
  while (i < length) {
    const uint8_t key = s[i];
    if (key == 0) {
      d[out++] = 0;
      return static_cast<int32_t>(i + 1);
    }
    const uint8_t next = i + 1 < length ? s[i + 1] : 0;
    int found = -1;
    // Two keys may stand for one character, so pairs are tried first. Equal neighbours are left
    // out: 0x9D 0x9D could come from 0xDF or from two letters S, and goes back to SS.
    if (next != key && next != 0) {
      for (int c = 0xC0; c <= 0xFF && found < 0; ++c) {
        uint8_t second = 0;
        if (ISortKey(true, static_cast<uint8_t>(c), second) == key && second == next) found = c;
      }
      // The keys do not tell 0x8C from O followed by E, so this pair becomes 0x8C in both cases.
      if (found < 0 && key == 0x90 && next == 0x69) found = 0x8C;
      if (found < 0 && key == 0xB3 && next == 1) found = 0x9F;
      if (found >= 0) {
        d[out++] = static_cast<uint8_t>(found);
        i += 2;
        continue;
      }
    }
    // The search runs upward, so a key shared by both cases finds the capital.
    for (int c = 0x40; c <= 0x7F && found < 0; ++c)
      if (kTableA[c - 0x40] == key) found = c;
    if (found < 0) {
      if (key >= 0xE0)
        found = key - 0x60;
      else if (key >= 0xB0 && key <= 0xCF)
        found = key - 0x10;
      else
        found = key;
    }
    d[out++] = static_cast<uint8_t>(found);
    ++i;
  }
  return static_cast<int32_t>(i);
}

namespace {

// A pattern byte after a backslash.
unsigned char Escaped(unsigned char c) {
  return c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
}

// The shared matcher: `equal` decides whether the pattern byte at pp matches the text at tp and
// how many text bytes it consumes (0: no match; -1: the whole match succeeds).
template <typename Equal>
int Match(const unsigned char* t, const unsigned char* p, Equal equal, bool questionEnds = false) {
  // The pattern after the last star and the text position where it was last tried. Remembering one
  // star is enough, because an earlier one gains nothing by taking more text.
  const unsigned char* starP = nullptr;
  const unsigned char* starT = nullptr;
  for (;;) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (!*p) return 1;
      starP = p;
      starT = t;
      continue;
    }
    bool ok = false;
    int consumed = 0;
    if (!*p) {
      ok = !*t;
      if (ok) return 1;
    } else if (*p == '?') {
      if (questionEnds) return 1;
      ok = *t != 0;
      consumed = 1;
    } else if (*p == '\\') {
      if (!p[1]) return 0;  // a backslash at the end fails
      const unsigned char c = Escaped(p[1]);
      consumed = equal(t, c);
      if (consumed < 0) return 1;
      ok = consumed > 0;
      if (ok) {
        t += consumed;
        p += 2;
        continue;
      }
    } else {
      consumed = equal(t, *p);
      if (consumed < 0) return 1;
      ok = consumed > 0;
    }
    if (ok) {
      t += consumed;
      ++p;
      continue;
    }
    // Gives up without a star to widen or when its text is used up. For text aab and pattern *ab
    // the first try fails at the second a, and the restart from there matches.
    if (!starP || !*starT) return 0;
    // Restart one byte after where the last star began matching.
    p = starP;
    t = ++starT;
  }
}

}  // namespace

int IPlainMatch(const char* text, const char* pattern) {
  const auto* t = reinterpret_cast<const unsigned char*>(text ? text : "");
  const auto* p = reinterpret_cast<const unsigned char*>(pattern ? pattern : "");
  return Match(t, p, [](const unsigned char* at, unsigned char c) { return *at && *at == c ? 1 : 0; });
}

int IKeyedMatch(const char* text, bool textInKeyForm, const char* pattern) {
  const auto* t = reinterpret_cast<const unsigned char*>(text ? text : "");
  const auto* p = reinterpret_cast<const unsigned char*>(pattern ? pattern : "");
  // IToKeys drops accents, so an accent in the pattern cannot be checked here: 0xC1 matches the
  // key 0x54.
  if (textInKeyForm) {
    // Against keys: ? ends the match successfully.
    return Match(t, p, [](const unsigned char* at, unsigned char c) -> int {
      if (!*at) return 0;
      uint8_t second = 0;
      const uint8_t key = ISortKey(true, c, second);
      if (key != *at) return 0;
      if (second > 8) return -1;  // an expansion ends the match successfully
      return 1;                   // an accent moves on to the next text byte
    }, true);
  }
  // Case is ignored but accents count: a matches A, and 0xC1 does not.
  return Match(t, p, [](const unsigned char* at, unsigned char c) -> int {
    if (!*at) return 0;
    uint8_t s1 = 0, s2 = 0;
    return ISortKey(true, *at, s1) == ISortKey(true, c, s2) && s1 == s2 ? 1 : 0;
  });
}

int IFirstWildcard(const char* text) {
  if (!text) return -1;
  for (int i = 0; text[i]; ++i)
    if (text[i] == '*' || text[i] == '?' || text[i] == '\\') return i;
  return -1;
}

}  // namespace odtypes_detail

using namespace odtypes_detail;

// ---- the classes -------------------------------------------------------------------------------

template <bool C>
void OdIStringT<C>::Set(const char* text, uint32_t length) {
  // The copy is made before the old buffer is freed, so text may point into m_text. A null or
  // empty text and a failed allocation leave m_text null. Constructors come here too, so m_text
  // must be null from the start.
  char* copy = nullptr;
  if (text && length) {
    copy = new (std::nothrow) char[length + 1];
    if (!copy) {
      OdCallMemoryHandler(length + 1);
    } else {
      std::memcpy(copy, text, length);
      copy[length] = 0;
    }
  }
  delete[] m_text;
  m_text = copy;
}

template <bool C>
OdIStringT<C>::OdIStringT(const OdIStringT& other) {
  Set(other.m_text, other.Len());
}

template <bool C>
OdIStringT<C>::OdIStringT(char c) {
  Set(&c, c ? 1 : 0);
}

template <bool C>
OdIStringT<C>::OdIStringT(const char* text) {
  Set(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0);
}

template <bool C>
OdIStringT<C>::OdIStringT(const char* text, uint16_t count) {
  if (!count) return;
  // The buffer has count + 1 zeroed bytes whatever the length of text, so a shorter text is padded
  // with zeros and the last byte is left as terminator.
  m_text = new (std::nothrow) char[count + 1u]();
  if (!m_text) {
    OdCallMemoryHandler(count + 1u);
    return;
  }
  if (text) std::strncpy(m_text, text, count);
}

namespace {
template <typename T>
std::string Printed(const char* format, T value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}
}  // namespace

template <bool C>
OdIStringT<C>::OdIStringT(int value) : OdIStringT(Printed("%d", value).c_str()) {}
template <bool C>
OdIStringT<C>::OdIStringT(short value) : OdIStringT(Printed("%d", static_cast<int>(value)).c_str()) {}
template <bool C>
OdIStringT<C>::OdIStringT(long value) : OdIStringT(Printed("%ld", value).c_str()) {}
template <bool C>
OdIStringT<C>::OdIStringT(unsigned long value) : OdIStringT(Printed("%lu", value).c_str()) {}
template <bool C>
OdIStringT<C>::OdIStringT(double value) : OdIStringT(Printed("%f", value).c_str()) {}

template <bool C>
OdIStringT<C>::~OdIStringT() {
  delete[] m_text;
}

template <bool C>
OdIStringT<C>::operator int() const {
  // Reads the leading number and stops at the first other character: 12ab gives 12, and a text
  // without a number gives 0.
  return static_cast<int>(m_text ? std::strtol(m_text, nullptr, 10) : 0);
}
template <bool C>
OdIStringT<C>::operator short() const {
  return static_cast<short>(m_text ? std::strtol(m_text, nullptr, 10) : 0);
}
template <bool C>
OdIStringT<C>::operator long() const {
  return m_text ? std::strtol(m_text, nullptr, 10) : 0;
}
template <bool C>
OdIStringT<C>::operator double() const {
  return m_text ? std::strtod(m_text, nullptr) : 0.0;
}

template <bool C>
OdIStringT<C>& OdIStringT<C>::operator=(const OdIStringT& other) {
  if (this == &other) return *this;
  Set(other.m_text, other.Len());
  // The mode must travel with the text, or keys would be read as characters.
  m_mode = other.m_mode;
  return *this;
}

template <bool C>
OdIStringT<C>& OdIStringT<C>::operator=(const char* text) {
  Set(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0);
  // A C string is taken as plain text, so the old mode no longer applies.
  m_mode = 0;
  return *this;
}

template <bool C>
uint16_t OdIStringT<C>::Len() const {
  // Cut to 16 bits, so the methods working from Len() expect at most 65535 characters.
  return static_cast<uint16_t>(m_text ? std::strlen(m_text) : 0);
}

template <bool C>
OdIStringT<C>& OdIStringT<C>::operator+=(const OdIStringT& other) {
  if (!other.m_text) return *this;
  // Joining in a separate string first lets a text be appended to itself.
  std::string s = m_text ? m_text : "";
  s += other.m_text;
  Set(s.data(), static_cast<uint32_t>(s.size()));
  return *this;
}

template <bool C>
OdIStringT<C>& OdIStringT<C>::Insert(const OdIStringT& other, uint16_t pos) {
  if (!other.m_text) return *this;
  if (!m_text) return *this = other;
  std::string s = m_text;
  s.insert(pos < s.size() ? pos : s.size(), other.m_text);
  Set(s.data(), static_cast<uint32_t>(s.size()));
  return *this;
}

template <bool C>
OdIStringT<C>& OdIStringT<C>::Replace(const OdIStringT& other, uint16_t pos) {
  const uint16_t len = Len();
  if (!m_text || pos > len) return *this;
  // Overwrites in place and never past the end: XYZ at 4 in abcdef writes two characters and gives
  // abcdXY.
  const uint16_t n = other.Len() < len - pos ? other.Len() : static_cast<uint16_t>(len - pos);
  if (n) std::memcpy(m_text + pos, other.m_text, n);
  return *this;
}

template <bool C>
OdIStringT<C>& OdIStringT<C>::Fill(uint16_t length, char c) {
  // A shorter text is replaced as a whole, while a longer one keeps its tail: Fill(3, 'x') turns
  // abcde into xxxde.
  if (Len() < length) {
    std::string s(length, c);
    Set(s.data(), length);
    return *this;
  }
  if (length) std::memset(m_text, c, length);
  return *this;
}

template <bool C>
OdIStringT<C>& OdIStringT<C>::Expand(uint16_t length, char c) {
  const uint16_t len = Len();
  if (len >= length) return *this;
  std::string s = m_text ? m_text : "";
  s.append(length - len, c);
  Set(s.data(), static_cast<uint32_t>(s.size()));
  return *this;
}

template <bool C>
OdIStringT<C>& OdIStringT<C>::ToUpper() {
  for (char* p = m_text; p && *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // Capitals lie 0x20 below. 0xF7 is no letter, the capitals of 0x9C and 0xFF lie elsewhere, and
    // 0xDF stays as it is.
    if ((c >= 0x61 && c <= 0x7A) || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
      *p = static_cast<char>(c - 0x20);
    else if (c == 0x9C)
      *p = static_cast<char>(0x8C);
    else if (c == 0xFF)
      *p = static_cast<char>(0x9F);
  }
  return *this;
}

template <bool C>
OdIStringT<C>& OdIStringT<C>::ToLower() {
  for (char* p = m_text; p && *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // 0xDF is left out, as adding 0x20 would give 0xFF, a different letter.
    if ((c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
      *p = static_cast<char>(c + 0x20);
    else if (c == 0x8C)
      *p = static_cast<char>(0x9C);
    else if (c == 0x9F)
      *p = static_cast<char>(0xFF);
  }
  return *this;
}

template <bool C>
OdIStringT<C>& OdIStringT<C>::SpaceToZero() {
  for (char* p = m_text; p && *p; ++p)
    if (*p == ' ') *p = '0';
  return *this;
}

template <bool C>
OdIStringT<C>& OdIStringT<C>::ZeroToSpace() {
  for (char* p = m_text; p && *p; ++p)
    if (*p == '0') *p = ' ';
  return *this;
}

template <bool C>
int OdIStringT<C>::SubStringPos(const OdIStringT& other) const {
  // Compares bytes, not keys, so case and accents matter in both classes.
  if (!m_text || !other.m_text) return -1;
  const char* at = std::strstr(m_text, other.m_text);
  return at ? static_cast<int>(at - m_text) : -1;
}

template <bool C>
OdIStringT<C>& OdIStringT<C>::Cut(uint16_t pos, uint16_t count) {
  const uint16_t len = Len();
  // Also keeps a null m_text, whose length is 0, away from the std::string below. A count beyond
  // the end is cut by erase.
  if (pos >= len || count == 0) return *this;
  std::string s = m_text;
  s.erase(pos, count);
  Set(s.data(), static_cast<uint32_t>(s.size()));
  return *this;
}

template <bool C>
OdIStringT<C> OdIStringT<C>::Copy(uint16_t pos, uint16_t count) const {
  const uint16_t len = Len();
  OdIStringT result;
  if (pos >= len || count == 0) return result;
  const uint16_t n = count < len - pos ? count : static_cast<uint16_t>(len - pos);
  result.Set(m_text + pos, n);
  return result;
}

template <bool C>
int OdIStringT<C>::Compare(const OdIStringT& other, uint16_t count) const {
  return IKeyCompare(C, m_text, m_mode, other.m_text, other.m_mode, count);
}

// With the members defined in a source file, other files link against these two instantiations.
template class OdIStringT<false>;
template class OdIStringT<true>;
