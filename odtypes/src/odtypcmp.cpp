// The compare functions of the type table: numbers, 64-bit integers, booleans, dates and times
// element by element; string values in memory, in their stored forms and as index keys.
#include <odtypes/odtypcmp.h>

#include <cstring>
#include <string>
#include <vector>

#include <odbasics/codec.h>
#include <odbasics/oderror.h>
#include <odtypes/oddate.h>
#include <odtypes/odint64.h>
#include <odtypes/odistring.h>
#include <odtypes/odstrcmp.h>
#include <odtypes/odstring.h>

#include "odisortkey.h"

using namespace odtypes_detail;

namespace {

// Status for values that could not be compared to the end; the result returned with it covers just
// the part that was compared.
constexpr int kUncomparable = 2101;

template <typename T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The element loop of the fixed-size compares: elements of memSize bytes in mode 8, storedSize
// bytes otherwise; a zero length is count elements; a buffer that ends before count elements
// were compared sets 2101.
template <typename Element>
int ElementLoop(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                const void* value2, uint32_t count, int& status, int32_t memSize,
                int32_t storedSize, Element element) {
  // A null value or a negative length is uncomparable, but a count of zero is equal before either
  // is looked at.
  status = 0;
  if (count == 0) return 0;
  if (!value1 || !value2 || length1 < 0 || length2 < 0) {
    status = kUncomparable;
    return 0;
  }
  // The sizes are 64-bit so that size * count cannot overflow. With a zero length and three 4-byte
  // elements the end is 12.
  const int64_t size = mode == 8 ? memSize : storedSize;
  const int64_t end1 = length1 ? length1 : size * count;
  const int64_t end2 = length2 ? length2 : size * count;
  const auto* p1 = static_cast<const unsigned char*>(value1);
  const auto* p2 = static_cast<const unsigned char*>(value2);
  int64_t offset = 0;
  int result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (offset + size > end1 || offset + size > end2) {
      status = kUncomparable;  // never read past the bytes given
      break;
    }
    result = element(p1 + offset, p2 + offset);
    // The first difference decides. After the last element the loop leaves before the end check
    // below, so a buffer of exactly count elements is complete.
    if (result != 0 || i + 1 == count) break;
    offset += size;
    // Example: 2-byte elements, length1 4 and count 3. If the first two pairs are equal, offset
    // reaches 4 and the status becomes 2101 with result 0; a difference in the second pair would
    // have been returned with status 0.
    if (offset >= end1 || offset >= end2) {
      status = kUncomparable;
      break;
    }
  }
  return result;
}

// One numeric element: taken from memory in mode 8, decoded with the codec otherwise.
template <typename T, int32_t (*Codec)(void*, const void*, uint8_t, uint32_t)>
T Decode(const unsigned char* p, uint8_t mode) {
  // Copied with memcpy because an element inside a buffer need not be aligned for T.
  T v{};
  if (mode == 8)
    std::memcpy(&v, p, sizeof v);
  else
    Codec(&v, p, mode, 1);
  return v;
}

// Memory and stored size are both sizeof(T) here; the codec is a template argument, so each
// exported compare fixes its own decoder at compile time.
template <typename T, int32_t (*Codec)(void*, const void*, uint8_t, uint32_t)>
int NumericCompare(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                   const void* value2, uint32_t count, int& status) {
  return ElementLoop(mode, length1, value1, length2, value2, count, status, sizeof(T), sizeof(T),
                     [mode](const unsigned char* a, const unsigned char* b) {
                       return Order(Decode<T, Codec>(a, mode), Decode<T, Codec>(b, mode));
                     });
}

// The floating-point rule: -1 unless the first is greater than or equal to the second.
template <typename T>
int FloatOrder(T a, T b) {
  // The test is negated so that a NaN on either side, for which every ordered comparison is false,
  // gives -1.
  if (!(a >= b)) return -1;
  return a > b ? 1 : 0;
}

template <typename T, int32_t (*Codec)(void*, const void*, uint8_t, uint32_t)>
int FloatingCompare(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                    const void* value2, uint32_t count, int& status) {
  return ElementLoop(mode, length1, value1, length2, value2, count, status, sizeof(T), sizeof(T),
                     [mode](const unsigned char* a, const unsigned char* b) {
                       return FloatOrder(Decode<T, Codec>(a, mode), Decode<T, Codec>(b, mode));
                     });
}

OdInt64 DecodeInt64(const unsigned char* p, uint8_t mode) {
  if (mode == 8) {
    OdInt64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  // The stored form is two 4-byte halves, low half first, each decoded by itself. Only the high
  // half is signed, as it carries the sign of the whole.
  uint32_t low = 0;
  int32_t high = 0;
  LongStore(&low, p, mode, 1);
  LongStore(&high, p + 4, mode, 1);
  return OdInt64(low, high);
}

// Bytes order as signed values, so 0xFF counts as -1 and comes before 0.
int SignedByteOrder(const unsigned char* a, const unsigned char* b, int n) {
  for (int i = 0; i < n; ++i) {
    const int r = Order(static_cast<int8_t>(a[i]), static_cast<int8_t>(b[i]));
    if (r) return r;
  }
  return 0;
}

// A stored date against a second that may hold wildcards.
int StoredDateOrder(const unsigned char* a, const unsigned char* b, uint8_t mode, uint16_t flags) {
  // Stored layout: a two-byte year, then month and day as signed bytes. A -1 in the second date is
  // the wildcard; in the first date it is an ordinary value.
  int16_t y1 = 0, y2 = 0;
  ShortStore(&y1, a, mode, 1);
  ShortStore(&y2, b, mode, 1);
  const auto m1 = static_cast<int8_t>(a[2]), m2 = static_cast<int8_t>(b[2]);
  const auto d1 = static_cast<int8_t>(a[3]), d2 = static_cast<int8_t>(b[3]);
  // Under OdCMP_PLAIN a -1 in the second date is compared like any other number.
  if (flags & OdCMP_PLAIN) {
    const int r = Order(y1, y2);
    return r ? r : SignedByteOrder(a + 2, b + 2, 2);
  }
  // A wildcard year skips just the year; month and day still count.
  if (y2 != -1) {
    const int r = Order(y1, y2);
    if (r) return r;
  }
  // With 1999, -1, 15 as the second date, 20 March 1999 gives 1, because the month is skipped and
  // 20 is greater than 15. With 1999, -1, -1 each date of that year gives 0.
  if (m2 == -1) return d2 == -1 ? 0 : Order(d1, d2);
  if (d2 == -1) return Order(m1, m2);
  const int r = Order(m1, m2);
  return r ? r : Order(d1, d2);
}

// ---- OdString values ---------------------------------------------------------------------------

// One string element as compared: its text (host order, zero-terminated), code set, language,
// byte length, and whether it was cut.
struct StringSide {
  StringSide() = default;
  StringSide(const StringSide&) = delete;  // text may point into local
  StringSide& operator=(const StringSide&) = delete;
  // The copy of a stored text, zero-terminated twice: in local when it fits (a key's text
  // mostly does, and an index search compares hundreds of them), else in buffer.
  char local[128];
  std::vector<char> buffer;
  const char* text = nullptr;
  uint8_t codeSet = 0;
  uint8_t language = 0;
  // Stays 0 for values in memory; those are never marked cut, so the compare takes their whole
  // text and does not need it.
  int32_t bytes = 0;
  // Set when text holds just the beginning of the value, so equality up to its end proves nothing
  // about the rest.
  bool cut = false;
  // Set for values in memory whose GetSize() is 0; reading a stored string leaves it false.
  bool null = false;
  // Distance to the next stored element, taken from its length field even if the element is cut.
  // It is still 0 when the read gave up on the header, which is how the caller knows there is no
  // text to compare.
  int32_t elementSize = 0;
};

unsigned UnitOf(uint8_t codeSet) { return OdIs16BitCodeSet(codeSet) ? 2u : 1u; }

// Reads one stored element at p with avail bytes (-1: no limit). Returns 0, or the status that
// stops the comparison (2101, -2999).
int ReadStoredString(StringSide& s, const unsigned char* p, int64_t avail, uint8_t mode,
                     bool olderEntry, bool second, uint16_t flags) {
  const bool limited = avail >= 0;
  if (limited && avail < 2) return kUncomparable;
  // L counts the bytes after the length field. The older form holds text and one zero, so "abc"
  // has L = 4. The newer form holds code set, language, text and two more bytes, so "abc" has L =
  // 7.
  uint16_t L = 0;
  ShortStore(&L, p, mode, 1);
  const bool whole = !limited || avail >= int64_t{L} + 2;
  // The last byte tells the forms apart: zero means older. When it lies beyond the bytes given,
  // olderEntry decides instead. The older form leaves code set and language at 0.
  const bool older = (whole && L >= 1 && p[L + 1] == 0) || (olderEntry && !whole);
  int32_t header = 2;
  int32_t textBytes = 0;
  if (older) {
    textBytes = L >= 1 ? L - 1 : 0;
  } else {
    if (limited && avail < 4) return kUncomparable;
    s.codeSet = p[2];
    s.language = p[3];
    header = 4;
    textBytes = L >= 4 ? L - 4 : 0;
  }
  s.elementSize = L + 2;
  // A newer element that lacks just its last byte is not cut, as its text is complete: "abc" with
  // L = 7 takes 9 bytes, and 8 are enough.
  s.cut = limited && avail < int64_t{L} + (older ? 2 : 1);
  if (s.cut) {
    const int64_t available = avail - header;
    if (available > 253) return OdERR_NOT_IMPLEMENTED;
    // Keeps the copy inside the bytes given: a newer element with L = 24 has 20 text bytes, but
    // with avail 10 just 6 are taken.
    if (available < textBytes) textBytes = static_cast<int32_t>(available < 0 ? 0 : available);
  }
  int status = 0;
  if (s.codeSet == OdCS_ORDERING && (s.language & 0x80)) {
    // A key that was cut short when it was built.
    status = kUncomparable;
    // The high bit of the language byte is the mark of a shortened key and is removed so that the
    // language can be used. Reading goes on, because the text that is there can still show a
    // difference.
    s.language &= 0x7F;
    if (second && !(flags & (OdCMP_PLAIN | OdCMP_STRICT))) s.cut = true;
  }
  const unsigned unit = UnitOf(s.codeSet);
  // A cut can fall inside a two-byte unit; the odd byte is dropped.
  if (unit == 2) textBytes &= ~1;
  s.bytes = textBytes;
  // Two extra bytes end the text for either unit width, so local serves texts of up to 126 bytes.
  const size_t size = static_cast<size_t>(textBytes) + 2;
  char* copy = s.local;
  if (size > sizeof s.local) {
    s.buffer.assign(size, 0);
    copy = s.buffer.data();
  }
  std::memcpy(copy, p + header, static_cast<size_t>(textBytes));
  copy[textBytes] = 0;
  copy[textBytes + 1] = 0;
  // Modes whose low four bits are 2 store two-byte units the other way round: 00 41 becomes 41 00.
  if (unit == 2 && (mode & 0x0F) == 2) {
    for (int32_t i = 0; i + 1 < textBytes; i += 2) std::swap(copy[i], copy[i + 1]);
  }
  s.text = copy;
  return status;
}

int CompareStringSides(const StringSide& a, const StringSide& b, uint16_t flags, int& status) {
  // A null string comes before any other, and two nulls are equal.
  if (a.null) return b.null ? 0 : -1;
  if (b.null) return 1;
  if (!a.cut && !b.cut)
    return OdStrCompare(a.codeSet, a.language, a.text, b.codeSet, b.language, b.text, flags, -1);
  // From here at least one side is cut. Lengths are counted in units, since the sides may differ
  // in unit width.
  const int32_t n1 = a.bytes / static_cast<int32_t>(UnitOf(a.codeSet));
  const int32_t n2 = b.bytes / static_cast<int32_t>(UnitOf(b.codeSet));
  int w = -1;
  // Only the second string can hold wildcards, and OdCMP_STRICT and OdCMP_PLAIN switch them off.
  if (!(flags & (OdCMP_STRICT | OdCMP_PLAIN)))
    w = OdStrWildcardPos(b.text, b.codeSet, b.language, 0, static_cast<int16_t>(n2));
  int32_t length = 0;
  if (w < 0) {
    // Without a wildcard the compare reaches as far as the cut side does, or the shorter one if
    // both are cut.
    length = a.cut && b.cut ? (n1 < n2 ? n1 : n2) : (a.cut ? n1 : n2);
    // The outcome is certain if the complete string ends inside the known part of the cut one: 10
    // known units against a complete "abc" need nothing from the missing rest.
    const bool exempt = (a.cut && !b.cut && n2 < n1) || (b.cut && !a.cut && n1 < n2);
    if (!exempt || (flags & OdCMP_SKIP_SPACES)) status = kUncomparable;
  } else {
    // Just the part before the wildcard is compared. For a cut first string with 5 known units and
    // "ab*", w is 2 and n2 is 3: two units decide and the status stays 0. A wildcard further
    // forward would need the missing text, so it sets 2101.
    length = w < n1 ? w : n1;
    if (b.cut || (flags & OdCMP_SKIP_SPACES) || w != n2 - 1 || n1 < w) status = kUncomparable;
  }
  int32_t primary = 0;
  const int r = OdStrCompare(a.codeSet, a.language, a.text, b.codeSet, b.language, b.text, flags,
                             static_cast<int16_t>(length), 1,
                             (flags & OdCMP_SKIP_SPACES) ? &primary : nullptr);
  if (r == 0 && a.cut != b.cut && n1 != n2) {
    if (a.cut && length == n2) return 1;
    if (b.cut && length == n1) return -1;
  }
  // A tie under OdCMP_SKIP_SPACES gives way to the value collected in primary, which starts at 0.
  if (r == 0 && (flags & OdCMP_SKIP_SPACES)) return primary;
  return r;
}

int StringCompareImpl(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                      const void* value2, uint16_t flags, uint32_t count, int& status,
                      bool olderEntry) {
  status = 0;
  // Unlike ElementLoop, a null value here gives 0 with status 0.
  if (count == 0 || !value1 || !value2) return 0;
  // In mode 8 the values are arrays of OdString objects; the length arguments play no part, and
  // both arrays must hold count elements unless an earlier pair ends the loop.
  if (mode == 8) {
    const auto* s1 = static_cast<const OdString*>(value1);
    const auto* s2 = static_cast<const OdString*>(value2);
    for (uint32_t i = 0; i < count; ++i) {
      StringSide a, b;
      a.text = s1[i].StrGet();
      a.codeSet = s1[i].GetCodeSet();
      a.language = s1[i].GetLanguage();
      a.null = s1[i].GetSize() == 0;
      b.text = s2[i].StrGet();
      b.codeSet = s2[i].GetCodeSet();
      b.language = s2[i].GetLanguage();
      b.null = s2[i].GetSize() == 0;
      const int r = CompareStringSides(a, b, flags, status);
      if (r != 0 || status != 0) return r;
    }
    return 0;
  }
  const auto* p1 = static_cast<const unsigned char*>(value1);
  const auto* p2 = static_cast<const unsigned char*>(value2);
  // A length of zero or less means no limit, written as -1.
  int64_t avail1 = length1 > 0 ? length1 : -1;
  int64_t avail2 = length2 > 0 ? length2 : -1;
  int result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    StringSide a, b;
    int s = ReadStoredString(a, p1, avail1, mode, olderEntry, false, flags);
    // Stops where there is nothing to compare. A shortened key also reports 2101 but has an
    // elementSize, so it goes on to the compare below.
    if (s < 0 || (s == kUncomparable && a.elementSize == 0)) {
      status = s;
      return s < 0 ? -1 : result;
    }
    int s2 = ReadStoredString(b, p2, avail2, mode, olderEntry, true, flags);
    if (s2 < 0 || (s2 == kUncomparable && b.elementSize == 0)) {
      status = s2;
      return s2 < 0 ? -1 : result;
    }
    if (s || s2) status = kUncomparable;
    result = CompareStringSides(a, b, flags, status);
    if (result != 0 || status != 0 || i + 1 == count) break;
    // The sides advance separately, because equal strings can take different numbers of bytes, for
    // instance in the older and the newer form.
    p1 += a.elementSize;
    p2 += b.elementSize;
    if (avail1 >= 0) avail1 -= a.elementSize;
    if (avail2 >= 0) avail2 -= b.elementSize;
    // Must come before the next read: an element that lacked its last byte leaves avail1 at -1,
    // which ReadStoredString would take as no limit.
    if ((length1 > 0 && avail1 <= 4) || (length2 > 0 && avail2 <= 4)) {
      status = kUncomparable;
      break;
    }
  }
  return result;
}

// ---- OdIString and OdCaseIString values --------------------------------------------------------

// The texts of one side: kind byte and the content (a copy, zero-terminated twice).
struct IStringSide {
  std::string content;
  // One kind byte holds for all texts of the side.
  uint8_t kind = 0;
  // Leaves out the two zeros added behind the content.
  size_t total = 0;      // content bytes
  bool limited = false;  // the content was cut by the length argument
};

template <bool C>
int IStringCompareImpl(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                       const void* value2, uint16_t flags, uint32_t count, int& status) {
  status = 0;
  if (count == 0 || !value1 || !value2) return 0;
  const bool caseI = C;
  auto pairCompare = [&](const char* t1, uint8_t kind1, bool limited1, size_t avail1,
                         const char* t2, uint8_t kind2) -> int {
    const bool key1 = kind1 & OdISTR_KEYFORM;
    // Compares without wildcards. If the first side is in key form, both texts are compared as key
    // form, whatever kind2 says.
    auto plain = [&]() -> int {
      int r;
      if (key1) {
        r = IKeyCompare(caseI, t1, OdISTR_KEYFORM, t2, OdISTR_KEYFORM, 0);
      } else {
        r = IKeyCompare(caseI, t1, kind1, t2, kind2, 0);
      }
      // The first text was cut and is shorter than the second, so the full result is replaced:
      // with 7 characters left against 10, the first 6 are compared and the status is 2101.
      if (limited1 && t2 && avail1 < std::strlen(t2)) {
        status = kUncomparable;
        r = avail1 > 1 ? IKeyCompare(caseI, t1, kind1, t2, kind2, static_cast<uint32_t>(avail1 - 1))
                       : 0;
      }
      return r;
    };
    if (flags & (OdCMP_STRICT | OdCMP_PLAIN)) return plain();
    const int w = IFirstWildcard(t2);
    if (w < 0) return plain();
    // Against a key form just the pattern "*" can be answered, as it matches everything; other
    // patterns set 2101.
    if (key1) {
      if (t2 && std::strcmp(t2, "*") == 0) return 0;
      status = kUncomparable;
      return 0;
    }
    const int match = C ? IKeyedMatch(t1, false, t2) : IPlainMatch(t1, t2);
    if (match) return 0;
    // A mismatch is ordered by the text before the wildcard: "abd" against "abc*" compares three
    // characters. If that part is equal or empty the result is 1, so that a mismatch never looks
    // like a match.
    const int r = w > 0 ? IKeyCompare(caseI, t1, kind1, t2, kind2, static_cast<uint32_t>(w)) : 0;
    return r ? r : 1;
  };
  if (mode == 8) {
    const auto* s1 = static_cast<const OdIStringT<C>*>(value1);
    const auto* s2 = static_cast<const OdIStringT<C>*>(value2);
    for (uint32_t i = 0; i < count; ++i) {
      const int r = pairCompare(s1[i].StrGet(), s1[i].GetMode(), false, 0, s2[i].StrGet(),
                                s2[i].GetMode());
      if (r != 0 || status != 0) return r;
    }
    return 0;
  }
  auto readSide = [&](IStringSide& s, const void* value, int32_t length, bool first) -> int {
    const auto* p = static_cast<const unsigned char*>(value);
    // The header is a kind byte and a two-byte content length, so a limit of 1 or 2 bytes cannot
    // hold it. Zero or less means no limit.
    if (length > 0 && length < 3) return kUncomparable;
    s.kind = p[0];
    uint16_t total = 0;
    ShortStore(&total, p + 1, mode, 1);
    size_t n = total;
    // With length 10 and a stored content length of 20, the 3 header bytes leave n = 7 and the
    // side is marked limited.
    if (length > 0 && static_cast<size_t>(length) - 3 < n) {
      n = static_cast<size_t>(length) - 3;
      if (!first && n > 253) return OdERR_NOT_IMPLEMENTED;
      s.limited = true;
    }
    s.content.assign(reinterpret_cast<const char*>(p + 3), n);
    s.total = n;
    s.content.push_back('\0');
    s.content.push_back('\0');
    return 0;
  };
  IStringSide a, b;
  if (int s = readSide(a, value1, length1, true)) {
    status = s;
    return s < 0 ? -1 : 0;
  }
  if (int s = readSide(b, value2, length2, false)) {
    status = s;
    return s < 0 ? -1 : 0;
  }
  size_t o1 = 0, o2 = 0;
  int result = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const char* t1 = a.content.c_str() + o1;
    const char* t2 = b.content.c_str() + o2;
    const size_t len1 = std::strlen(t1);
    // The text is cut if it runs to the end of a limited content without its own zero. In 7 kept
    // bytes a text of 7 characters is cut, while one of 6 followed by its zero is complete.
    const bool cut1 = a.limited && o1 + len1 >= a.total;
    result = pairCompare(t1, a.kind, cut1, len1, t2, b.kind);
    if (result != 0 || status != 0 || i + 1 == count) break;
    // The texts of a side lie one behind the other, each ended by a zero, hence the extra 1.
    o1 += len1 + 1;
    o2 += std::strlen(t2) + 1;
    if (o1 >= a.total || o2 >= b.total) {
      status = kUncomparable;
      break;
    }
  }
  return result;
}

}  // namespace

// ---- exported compares -------------------------------------------------------------------------

#define OD_TYPE_COMPARE(name)                                                       \
  int name(uint8_t mode, int32_t length1, const void* value1, int32_t length2,       \
           const void* value2, [[maybe_unused]] uint16_t flags, uint32_t count, int& status)

// CharStore decodes for both one-byte types; the template type sets the order, so 0xFF is -1 here
// and 255 in ByteCompare.
OD_TYPE_COMPARE(CharCompare) {
  return NumericCompare<int8_t, CharStore>(mode, length1, value1, length2, value2, count, status);
}
OD_TYPE_COMPARE(ByteCompare) {
  return NumericCompare<uint8_t, CharStore>(mode, length1, value1, length2, value2, count, status);
}
OD_TYPE_COMPARE(ShortCompare) {
  return NumericCompare<int16_t, ShortStore>(mode, length1, value1, length2, value2, count,
                                             status);
}
OD_TYPE_COMPARE(WordCompare) {
  return NumericCompare<uint16_t, ShortStore>(mode, length1, value1, length2, value2, count,
                                              status);
}
OD_TYPE_COMPARE(IntCompare) {
  return NumericCompare<int32_t, IntLoad>(mode, length1, value1, length2, value2, count, status);
}
OD_TYPE_COMPARE(UnsignedCompare) {
  return NumericCompare<uint32_t, UnsignedLoad>(mode, length1, value1, length2, value2, count,
                                                status);
}
OD_TYPE_COMPARE(LongCompare) {
  return NumericCompare<int32_t, LongStore>(mode, length1, value1, length2, value2, count, status);
}
OD_TYPE_COMPARE(DwordCompare) {
  return NumericCompare<uint32_t, LongStore>(mode, length1, value1, length2, value2, count,
                                             status);
}
OD_TYPE_COMPARE(FloatCompare) {
  return FloatingCompare<float, FloatStore>(mode, length1, value1, length2, value2, count, status);
}
OD_TYPE_COMPARE(DoubleCompare) {
  return FloatingCompare<double, DoubleStore>(mode, length1, value1, length2, value2, count,
                                              status);
}
OD_TYPE_COMPARE(Int64Compare) {
  return ElementLoop(mode, length1, value1, length2, value2, count, status, sizeof(OdInt64), 8,
                     [mode](const unsigned char* a, const unsigned char* b) {
                       return Order(DecodeInt64(a, mode), DecodeInt64(b, mode));
                     });
}
// Any nonzero byte counts as true, so 1 and 5 are equal. A single byte has no byte order, so mode
// is not needed for decoding.
OD_TYPE_COMPARE(BooleanCompare) {
  return ElementLoop(mode, length1, value1, length2, value2, count, status, 1, 1,
                     [](const unsigned char* a, const unsigned char* b) {
                       return Order(*a != 0, *b != 0);
                     });
}

OD_TYPE_COMPARE(StringCompare) {
  return StringCompareImpl(mode, length1, value1, length2, value2, flags, count, status, false);
}

// The compare of the older string entry: cut elements count as older form.
int OdOlderStringCompare(uint8_t mode, int32_t length1, const void* value1, int32_t length2,
                         const void* value2, uint16_t flags, uint32_t count, int& status) {
  return StringCompareImpl(mode, length1, value1, length2, value2, flags, count, status, true);
}

OD_TYPE_COMPARE(OdIStringCompare) {
  return IStringCompareImpl<false>(mode, length1, value1, length2, value2, flags, count, status);
}
OD_TYPE_COMPARE(OdCaseIStringCompare) {
  return IStringCompareImpl<true>(mode, length1, value1, length2, value2, flags, count, status);
}

OD_TYPE_COMPARE(DateCompare) {
  return ElementLoop(mode, length1, value1, length2, value2, count, status, sizeof(OdDate), 4,
                     [mode, flags](const unsigned char* a, const unsigned char* b) {
                       if (mode == 8) {
                         OdDate x(0), y(0);
                         std::memcpy(&x, a, sizeof x);
                         std::memcpy(&y, b, sizeof y);
                         return x != y;
                       }
                       return StoredDateOrder(a, b, mode, flags);
                     });
}

OD_TYPE_COMPARE(TimeCompare) {
  return ElementLoop(mode, length1, value1, length2, value2, count, status, sizeof(OdTime), 3,
                     [mode](const unsigned char* a, const unsigned char* b) {
                       if (mode == 8) {
                         OdTime x(0), y(0);
                         std::memcpy(&x, a, sizeof x);
                         std::memcpy(&y, b, sizeof y);
                         return x != y;
                       }
                       // The three stored bytes are compared unsigned from the front, the first
                       // difference deciding.
                       for (int i = 0; i < 3; ++i)
                         if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
                       return 0;
                     });
}

OD_TYPE_COMPARE(DaTimeCompare) {
  return ElementLoop(mode, length1, value1, length2, value2, count, status, sizeof(OdDateTime), 7,
                     [mode](const unsigned char* a, const unsigned char* b) {
                       if (mode == 8) {
                         OdDateTime x{OdDate(0), OdTime(0)}, y{OdDate(0), OdTime(0)};
                         std::memcpy(&x, a, sizeof x);
                         std::memcpy(&y, b, sizeof y);
                         return x != y;
                       }
                       // Seven stored bytes: a two-byte year that needs decoding, then five signed
                       // bytes compared in order. There are no wildcards here, and flags are not
                       // used.
                       int16_t y1 = 0, y2 = 0;
                       ShortStore(&y1, a, mode, 1);
                       ShortStore(&y2, b, mode, 1);
                       const int r = Order(y1, y2);
                       return r ? r : SignedByteOrder(a + 2, b + 2, 5);
                     });
}
