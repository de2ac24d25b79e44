/*
 * Holds a text in a heap buffer with its byte size, code set and language, and builds, converts,
 * edits, compares and searches such texts. Appending, inserting, overwriting, cutting, filling and
 * trimming come down to Splice, which composes a complete new buffer in this string's code set and
 * then hands it to Take. Case changes go through iterators in Transform instead. A string may have
 * no text at all: StrGet shows that as an empty text, but Find tells the two apart. The last part
 * writes, measures and converts arrays of strings in an older stored form, where mode bit 0x08
 * marks strings in memory as opposed to stored bytes.
 */
#include <odtypes/odstring.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <odbasics/codec.h>
#include <odbasics/memfile.h>
#include <odbasics/oderror.h>
#include <odtypes/odstrcmp.h>
#include <odtypes/odstringiterator.h>

#include "odintlaccess.h"

using namespace odtypes_detail;

namespace {

// The text of a string without one: four zero bytes, so it also reads as an empty 16-bit text.
alignas(2) const char kEmptyText[4] = {0, 0, 0, 0};

// Largest buffer a 16-bit size can describe.
constexpr uint32_t kMaxBytes = 0xFFFF;

// A 16-bit unit ends the text only when both of its bytes are zero, so a character with one zero
// byte does not stop the count. Reading bytes also avoids any demand on the alignment of text.
uint16_t UnitsBefore0(const char* text, unsigned unit, uint32_t maxUnits) {
  uint32_t n = 0;
  if (unit == 1) {
    while (n < maxUnits && text[n] != 0) ++n;
  } else {
    while (n < maxUnits && (text[2 * n] != 0 || text[2 * n + 1] != 0)) ++n;
  }
  return static_cast<uint16_t>(n);
}

// The characters before the terminator, at most limit: a text given with its count is read no
// further than that count, terminated or not.
uint32_t Len16(const char16_t* text, uint32_t limit = 0xFFFE) {
  uint32_t n = 0;
  // 0xFFFE units plus a one-byte terminator fill kMaxBytes exactly, and the result still fits the
  // uint16_t that callers cast it to.
  if (limit > 0xFFFE) limit = 0xFFFE;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

uint32_t Len8(const char* text, uint32_t limit = 0xFFFE) {
  uint32_t n = 0;
  if (limit > 0xFFFE) limit = 0xFFFE;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// Two code sets of the same unit size can still need mapping, while a source marked OdCS_NONE is
// copied as it is unless the unit sizes differ.
bool NeedsConversion(uint8_t source, uint8_t target) {
  return (source != OdCS_NONE && source != target) ||
         (OdIs16BitCodeSet(source) != OdIs16BitCodeSet(target));
}

// ShortStore serves both directions: here p is the stored form and v the native one, in OldStore
// it is the other way round.
uint16_t ReadU16(const void* p, uint8_t mode) {
  uint16_t v = 0;
  ShortStore(&v, p, mode, 1);
  return v;
}

}  // namespace

// ---- construction ------------------------------------------------------------------------------

OdString::OdString() : m_codeSet(GetDefaultCodeSet()), m_language(GetDefaultLanguage()) {}

OdString::OdString(uint8_t codeSet, uint8_t language)
    : m_codeSet(codeSet == OdCS_DEFAULT ? GetDefaultCodeSet() : codeSet),
      m_language(ResolveLanguage(language)) {}

// Copies the whole area of m_size bytes, terminator included, so the new string has a buffer of
// its own. If the allocation fails, the copy keeps the code set and language but has no text.
OdString::OdString(const OdString& other)
    : m_codeSet(other.m_codeSet), m_language(other.m_language) {
  if (!other.m_text) {
    // A source without text gives the empty text.
    Splice(0, kEmptyText, m_codeSet, 0, 0, 1, kAppend);
    return;
  }
  {
    char* copy = new (std::nothrow) char[other.m_size];
    if (!copy) {
      OdCallMemoryHandler(other.m_size);
      return;
    }
    std::memcpy(copy, other.m_text, other.m_size);
    m_text = copy;
    m_size = other.m_size;
  }
}

// The buffer changes owner without being copied, so pointers into the text stay good. The source
// keeps its code set and language and can be used again as a string without text.
OdString::OdString(OdString&& other) noexcept
    : m_text(other.m_text),
      m_size(other.m_size),
      m_codeSet(other.m_codeSet),
      m_language(other.m_language) {
  other.m_text = nullptr;
  other.m_size = 0;
}

// A zero character leaves the string without text. Any other is read in the default 8-bit code set
// and converted by Splice if the default code set of the string is a different one.
OdString::OdString(char c) : OdString() {
  if (c != 0) Splice(0, &c, GetDefault8CodeSet(), 0, 1, 1, kAppend);
}

OdString::OdString(char16_t c) : OdString() {
  // Set before the call because Splice takes the unit size and the target of the conversion from
  // m_codeSet.
  m_codeSet = GetDefault16CodeSet();
  if (c != 0) Splice(0, &c, m_codeSet, 0, 1, 1, kAppend);
}

// Null leaves the string without text, whereas "" makes Splice allocate a buffer holding just the
// terminator. Find treats these two differently.
OdString::OdString(const char* text) : OdString() {
  if (text) Splice(0, text, GetDefault8CodeSet(), 0, static_cast<uint16_t>(Len8(text)), 1, kAppend);
}

// The count is an upper limit: a zero character before it ends the text sooner, and without one
// the text needs no terminator.
OdString::OdString(const char* text, uint16_t count) : OdString() {
  if (text) {
    Splice(0, text, GetDefault8CodeSet(), 0, static_cast<uint16_t>(Len8(text, count)), 1, kAppend);
  }
}

OdString::OdString(const char16_t* text) : OdString() {
  m_codeSet = GetDefault16CodeSet();
  if (text) Splice(0, text, m_codeSet, 0, static_cast<uint16_t>(Len16(text)), 1, kAppend);
}

OdString::OdString(const char16_t* text, uint16_t count) : OdString() {
  m_codeSet = GetDefault16CodeSet();
  if (text) {
    Splice(0, text, m_codeSet, 0, static_cast<uint16_t>(Len16(text, count)), 1, kAppend);
  }
}

namespace {
template <typename T>
OdString Printed(const char* format, T value) {
  // Ample for these formats: a 64-bit long takes at most 20 characters, and a double with 15
  // significant digits about 22.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return OdString(buffer);
}
}  // namespace

OdString::OdString(short value) : OdString(Printed("%d", static_cast<int>(value))) {}
OdString::OdString(int value) : OdString(Printed("%d", value)) {}
// Widened to unsigned long because the argument must match the %lu in the format.
OdString::OdString(unsigned int value)
    : OdString(Printed("%lu", static_cast<unsigned long>(value))) {}
OdString::OdString(unsigned long value) : OdString(Printed("%lu", value)) {}
OdString::OdString(long value) : OdString(Printed("%ld", value)) {}
OdString::OdString(double value) : OdString(Printed("%.15g", value)) {}

OdString::~OdString() { delete[] m_text; }

// Releases the text ahead of destruction. The null pointer left behind makes the delete[] in the
// destructor do nothing.
void OdString::d_deactivate() {
  delete[] m_text;
  m_text = nullptr;
  m_size = 0;
  m_codeSet = 0;
  m_language = 0;
}

// ---- reading -----------------------------------------------------------------------------------

const char* OdString::StrGet() const { return m_text ? m_text : kEmptyText; }

// The length is not stored but counted at each call, so loops do better to keep it in a local.
// m_size includes the terminator: 8 bytes of 2-byte units are 4 units, of which at most 3 are
// text.
uint16_t OdString::Len() const {
  if (!m_text) return 0;
  const unsigned unit = UnitSize();
  const uint32_t units = m_size / unit;
  return units ? UnitsBefore0(m_text, unit, units - 1) : 0;
}

bool OdString::IsEmpty() const { return Len() == 0; }

OdString::operator long() const {
  if (!m_text) return 0;
  // Base 0 lets the prefix choose the number base: "0x1F" gives 31 and "010" gives 8.
  if (!OdIs16BitCodeSet(m_codeSet)) return std::strtol(m_text, nullptr, 0);
  // Digits are gathered in unsigned arithmetic, where overflow wraps instead of being undefined.
  // For u"42" the value goes 4, then 4 * 10 + 2 = 42.
  uint32_t value = 0;
  for (const char16_t* p = WStrGet(); *p; ++p) value = value * 10u + (static_cast<uint32_t>(*p) - 0x30u);
  return static_cast<int32_t>(value);
}

OdString::operator int() const { return static_cast<int>(static_cast<long>(*this)); }

OdString::operator short() const { return static_cast<short>(static_cast<long>(*this)); }

OdString::operator double() const {
  if (!m_text) return 0.0;
  if (!OdIs16BitCodeSet(m_codeSet)) return std::strtod(m_text, nullptr);
  const char16_t* p = WStrGet();
  double value = 0.0;
  for (; *p && *p != u'.'; ++p) value = value * 10.0 + (static_cast<int>(*p) - 0x30);
  if (*p == u'.') {
    // Each digit after the point weighs a tenth of the one before: u"3.25" gives 3 + 2 * 0.1 + 5 *
    // 0.01.
    double scale = 0.1;
    for (++p; *p; ++p, scale /= 10.0) value += (static_cast<int>(*p) - 0x30) * scale;
  }
  return value;
}

OdChar OdString::operator[](int index) {
  // Only characters inside the text are handed out by reference: the terminator and the shared
  // empty text must never be written through a character.
  if (index < 0 || index >= Len()) return OdChar(char16_t(0), OdCS_DEFAULT, OdLANG_DEFAULT);
  // OdChar takes a byte offset, not a character index: index 3 of a 16-bit text is offset 6.
  return OdChar(*this, static_cast<uint16_t>(index * UnitSize()));
}

// ---- assignment and appending ------------------------------------------------------------------

OdString& OdString::operator=(const OdString& other) {
  if (this == &other) return *this;
  if (m_text && other.m_text && other.m_size <= m_size) {
    // The text fits the area this string holds: copied into it, no new allocation.
    std::memcpy(m_text, other.m_text, other.m_size);
    // The recorded size shrinks with the text although the allocation does not. After a 4-byte
    // text went into a 10-byte area, an 8-byte one takes the allocating path.
    m_size = other.m_size;
    m_codeSet = other.m_codeSet;
    m_language = other.m_language;
    return *this;
  }
  // Reached when either side has no text or the area is too small. The move then frees the old
  // buffer, so pointers obtained from StrGet do not outlive this path.
  OdString copy(other);
  return *this = std::move(copy);
}

OdString& OdString::operator=(OdString&& other) noexcept {
  // Without this test a self-move would free the text and then adopt the freed pointer.
  if (this == &other) return *this;
  delete[] m_text;
  m_text = other.m_text;
  m_size = other.m_size;
  m_codeSet = other.m_codeSet;
  m_language = other.m_language;
  other.m_text = nullptr;
  other.m_size = 0;
  return *this;
}

// The string keeps its own code set and the text is converted into it, while the char16_t form
// below switches the string to the default 16-bit code set.
OdString& OdString::operator=(const char* text) {
  if (!text) {
    Take(nullptr, 0);
    return *this;
  }
  Splice(0, text, GetDefault8CodeSet(), 0, static_cast<uint16_t>(Len8(text)), 1, kAppend);
  return *this;
}

OdString& OdString::operator=(const char16_t* text) {
  // The old text goes before the code set changes, so that Splice never measures it in the wrong
  // unit size.
  Take(nullptr, 0);
  m_codeSet = GetDefault16CodeSet();
  if (text) Splice(0, text, m_codeSet, 0, static_cast<uint16_t>(Len16(text)), 1, kAppend);
  return *this;
}

int OdString::Assign(const char* text) {
  return Assign(text, text ? std::strlen(text) : 0);
}

// Unlike operator=, this reports failure. The new text is built in a separate string and moved in
// only once it is complete, so any error return leaves this string as it was.
int OdString::Assign(const char* text, size_t length) {
  if (!text || length == 0) {
    Take(nullptr, 0);
    return 0;
  }
  // The units of this string's code set the text becomes; an 8-bit source gives one unit per
  // byte in either code set.
  if (length > MaxUnits(UnitSize())) return OdSTRING_TOO_LONG;
  OdString made(m_codeSet, m_language);
  made.Splice(0, text, GetDefault8CodeSet(), 0, static_cast<uint16_t>(length), 1, kAppend);
  // Splice has no return value, so the length shows whether it worked. It falls short when the
  // allocation failed, and also when the source has a zero byte within length.
  if (made.Len() != length) return -2030;
  *this = std::move(made);
  return 0;
}

// The string ends up in the default 16-bit code set and keeps its language. A null or empty text
// passes the length check as 0 and leaves the string without text.
int OdString::Assign(const char16_t* text) {
  size_t length = 0;
  if (text)
    while (text[length] != 0) ++length;
  if (length > MaxUnits(2)) return OdSTRING_TOO_LONG;
  OdString made(GetDefault16CodeSet(), m_language);
  if (length) made.Splice(0, text, made.m_codeSet, 0, static_cast<uint16_t>(length), 1, kAppend);
  if (made.Len() != length) return -2030;
  *this = std::move(made);
  return 0;
}

OdString& OdString::operator+=(const OdString& other) {
  // The nested call receives the copy as other, so it does not come back to this branch.
  if (this == &other) {
    const OdString copy(other);
    return *this += copy;
  }
  Splice(Len(), other.StrGet(), other.m_codeSet, 0, other.Len(), 1, kAppend);
  return *this;
}

void OdString::AppendText(const char* text) { *this += OdString(text); }

OdString& OdString::operator<<(char c) {
  *this += OdString(c);
  return *this;
}

OdString& OdString::operator<<(char16_t c) {
  if (OdIs16BitCodeSet(m_codeSet)) {
    *this += OdString(c);
  } else {
    *this << static_cast<int>(c);
  }
  return *this;
}

OdString& OdString::operator<<(const char* text) {
  *this += OdString(text);
  return *this;
}

OdString& OdString::operator<<(const char16_t* text) {
  *this += OdString(text);
  return *this;
}

OdString& OdString::operator<<(const OdString& other) {
  *this += other;
  return *this;
}

OdString& OdString::operator<<(short value) { return *this += OdString(value); }
OdString& OdString::operator<<(int value) { return *this += OdString(value); }
OdString& OdString::operator<<(long value) { return *this += OdString(value); }
OdString& OdString::operator<<(unsigned int value) { return *this += OdString(value); }
OdString& OdString::operator<<(unsigned long value) { return *this += OdString(value); }
// Widening to double makes the digits beyond float precision visible: 0.1f is appended as
// "0.100000001490116".
OdString& OdString::operator<<(float value) { return *this += OdString(static_cast<double>(value)); }
OdString& OdString::operator<<(double value) { return *this += OdString(value); }

// The result takes the code set and language of the left side, and the right side is converted to
// them as it is appended.
OdString operator+(const OdString& left, const OdString& right) {
  OdString result(left.GetCodeSet(), left.GetLanguage());
  result += left;
  result += right;
  return result;
}

// ---- the splice under every edit ---------------------------------------------------------------

void OdString::Splice(uint16_t keep, const void* source, uint8_t sourceCodeSet, uint16_t offset,
                      uint16_t count, uint16_t repeat, SpliceMode mode) {
  // The new text has up to three runs: the first keep units of the old text, the source part, and
  // a rest of the old text that depends on mode. For "abcdef" with keep 1 and source "XY", kAppend
  // gives "aXY", kInsert gives "aXYbcdef" and kOverwrite gives "aXYdef".
  const unsigned unit = UnitSize();
  const uint32_t len = Len();
  if (keep > len) keep = static_cast<uint16_t>(len);
  if (!source) count = 0;
  // With repeat other than 1 the part is the first source unit written repeat times, whatever
  // count says. A repeat of 0 therefore adds nothing.
  const uint32_t partUnits = count == 0 ? 0 : (repeat == 1 ? count : repeat);
  uint32_t restFrom = len, restUnits = 0;
  if (mode == kInsert) {
    restFrom = keep;
    restUnits = len - keep;
  } else if (mode == kOverwrite) {
    restFrom = keep + count < len ? keep + count : len;
    restUnits = len - restFrom;
  }
  const uint32_t total = keep + partUnits + restUnits;
  // The extra unit is the terminator. With 2-byte units at most 32766 characters fit, (32766 + 1)
  // * 2 = 65534 bytes; with 1-byte units it is 65534 characters.
  const uint32_t bytes = (total + 1) * unit;
  if (bytes > kMaxBytes) return;  // a text this long cannot be described by the 16-bit size

  // The zero-filled allocation supplies the terminator, which no later step writes. On failure the
  // old text is left untouched.
  char* buffer = new (std::nothrow) char[bytes]();
  if (!buffer) {
    OdCallMemoryHandler(bytes);
    return;
  }
  // A string without text has length 0, which forces keep to 0, so m_text is not null when it is
  // read here.
  if (keep) std::memcpy(buffer, m_text, keep * unit);

  char* out = buffer + keep * unit;
  if (partUnits) {
    const unsigned sourceUnit = static_cast<unsigned>(OdCodeSetUnitSize(sourceCodeSet));
    // The offset counts source units, whose size may differ from that of this string.
    const char* in = static_cast<const char*>(source) + offset * sourceUnit;
    if (!NeedsConversion(sourceCodeSet, m_codeSet)) {
      if (repeat == 1) {
        std::memcpy(out, in, partUnits * unit);
      } else {
        for (uint32_t i = 0; i < partUnits; ++i) std::memcpy(out + i * unit, in, unit);
      }
    } else {
      const uint8_t from = Effective(sourceCodeSet);
      const uint8_t to = Effective(m_codeSet);
      // A repeated character is mapped once; the second loop then duplicates the converted unit
      // from the start of out.
      const uint32_t converted = repeat == 1 ? partUnits : 1;
      for (uint32_t i = 0; i < converted; ++i) {
        const char16_t code = MapCode(ReadUnit(in + i * sourceUnit, sourceCodeSet, 1), from, to);
        WriteUnit(out + i * unit, m_codeSet, 1, code);
      }
      for (uint32_t i = converted; i < partUnits; ++i) std::memcpy(out + i * unit, out, unit);
    }
  }
  if (restUnits) std::memcpy(out + partUnits * unit, m_text + restFrom * unit, restUnits * unit);
  // This must stay the last step: source may point into m_text, as it does for Cut and LeftTrim,
  // and the rest is read from there too.
  Take(buffer, static_cast<uint16_t>(bytes));
}

// ---- comparison --------------------------------------------------------------------------------

int OdString::Compare(const OdString& other, short length, uint16_t cmpOp) const {
  // The default is looked up when the comparison runs, not remembered by the string.
  if (cmpOp == OdCMP_DEFAULT) cmpOp = GetDefaultCmpOp();
  return OdStrCompare(m_codeSet, m_language, m_text, other.m_codeSet, other.m_language,
                      other.m_text, cmpOp, length, 1, nullptr);
}

// ---- editing -----------------------------------------------------------------------------------

OdString& OdString::Insert(const OdString& other, uint16_t pos) {
  // A position equal to the length is allowed and appends. Beyond it the string stays unchanged.
  if (pos > Len()) return *this;
  if (this == &other) return Insert(OdString(other), pos);
  Splice(pos, other.StrGet(), other.m_codeSet, 0, other.Len(), 1, kInsert);
  return *this;
}

// Overwrites in place and never lengthens the text. Putting "XYZ" at position 4 of "abcdef" has
// room for n = 2 units and gives "abcdXY"; at position 1 it gives "aXYZef". A position at or past
// the end makes n zero or negative and changes nothing.
OdString& OdString::Replace(const OdString& other, uint16_t pos) {
  const int len = Len();
  const int otherLen = other.Len();
  const int n = otherLen < len - pos ? otherLen : len - pos;
  if (n <= 0) return *this;
  if (this == &other) return Replace(OdString(other), pos);
  Splice(pos, other.StrGet(), other.m_codeSet, 0, static_cast<uint16_t>(n), 1, kOverwrite);
  return *this;
}

// With keep 0 the whole old text is replaced by count copies of c, and a count of 0 leaves an
// empty text.
OdString& OdString::Fill(uint16_t count, char c) {
  Splice(0, &c, GetDefault8CodeSet(), 0, 1, count, kAppend);
  return *this;
}

OdString& OdString::Fill(uint16_t count, char16_t c) {
  Splice(0, &c, GetDefault16CodeSet(), 0, 1, count, kAppend);
  return *this;
}

// Pads on the right up to length and never shortens: "ab" expanded to 5 with '.' becomes "ab...".
OdString& OdString::Expand(uint16_t length, char c) {
  const uint16_t len = Len();
  if (len < length) Splice(len, &c, GetDefault8CodeSet(), 0, 1, static_cast<uint16_t>(length - len), kAppend);
  return *this;
}

OdString& OdString::Expand(uint16_t length, char16_t c) {
  const uint16_t len = Len();
  if (len < length)
    Splice(len, &c, GetDefault16CodeSet(), 0, 1, static_cast<uint16_t>(length - len), kAppend);
  return *this;
}

// A negative n cuts everything from pos on, as does an n that reaches the end.
OdString& OdString::Cut(uint16_t pos, short n) {
  const uint32_t len = Len();
  if (pos > len || !m_text) return *this;
  if (n < 0 || pos + static_cast<uint32_t>(n) >= len) {
    Splice(pos, nullptr, m_codeSet, 0, 0, 1, kAppend);
  } else {
    // The tail of the own text is appended to the kept front: for "abcdef", pos 1 and n 2, Splice
    // keeps "a" and takes 3 units from offset 3, giving "adef".
    Splice(pos, m_text, m_codeSet, static_cast<uint16_t>(pos + n),
           static_cast<uint16_t>(len - pos - n), 1, kAppend);
  }
  return *this;
}

OdString OdString::Copy(uint16_t pos, short n) const {
  const uint32_t len = Len();
  // This empty result has the default code set and language, not those of this string. Past this
  // line the text is not empty, so m_text is not null.
  if (pos >= len) return OdString("");
  const uint32_t available = len - pos;
  const uint32_t count = (n < 0 || static_cast<uint32_t>(n) > available) ? available : n;
  OdString result(m_codeSet, m_language);
  result.Splice(0, m_text, m_codeSet, pos, static_cast<uint16_t>(count), 1, kAppend);
  return result;
}

OdString OdString::Left(uint16_t n) const {
  const uint16_t len = Len();
  return Copy(0, static_cast<short>(n < len ? n : len));
}

OdString OdString::Right(uint16_t n) const {
  const uint16_t len = Len();
  const uint16_t m = n < len ? n : len;
  // A count above 0x7FFF turns negative in the cast, and Copy then takes everything from the
  // position on, which is the same m units.
  return Copy(static_cast<uint16_t>(len - m), static_cast<short>(m));
}

OdString& OdString::LeftTrim() {
  const uint16_t len = Len();
  const unsigned unit = UnitSize();
  uint16_t i = 0;
  while (i < len && OdChar(*this, static_cast<uint16_t>(i * unit)).IsSpace()) ++i;
  // A text without leading space is left alone, which saves a reallocation and keeps its buffer in
  // place.
  if (i > 0) {
    if (i == len)
      Splice(0, nullptr, m_codeSet, 0, 0, 1, kAppend);
    else
      Splice(0, m_text, m_codeSet, i, static_cast<uint16_t>(len - i), 1, kAppend);
  }
  return *this;
}

OdString& OdString::RightTrim() {
  const uint16_t len = Len();
  const unsigned unit = UnitSize();
  uint16_t end = len;
  while (end > 0 && OdChar(*this, static_cast<uint16_t>((end - 1) * unit)).IsSpace()) --end;
  // Splice with a null source simply shortens the text to its first end units.
  if (end < len) Splice(end, nullptr, m_codeSet, 0, 0, 1, kAppend);
  return *this;
}

OdString& OdString::Trim() { return LeftTrim().RightTrim(); }

OdString& OdString::ToUpper() { return Transform(OdToUpperOperation()); }

OdString& OdString::ToLower() { return Transform(OdToLowerOperation()); }

OdString& OdString::Transform(const OdCharOperation& operation) {
  if (!m_text) return *this;
  // First count what the operation writes (case expansions make one character two), so the
  // new buffer has exactly the size it needs.
  uint32_t units = 0;
  {
    OdStringIterator counter(*this);
    while (!counter.IsEOS()) {
      OdChar c = *counter;
      operation.Apply(c, &counter);
      counter.Next();
      ++units;
    }
  }
  const unsigned unit = UnitSize();
  const uint32_t bytes = (units + 1) * unit;
  if (bytes > kMaxBytes) return *this;
  // Zero-filled, so a terminator follows the units that the second pass writes. A failed
  // allocation or a result that is too long leaves the string as it was.
  char* buffer = new (std::nothrow) char[bytes]();
  if (!buffer) {
    OdCallMemoryHandler(bytes);
    return *this;
  }
  OdStringIterator source(*this);
  OdStringIterator target = OdIs16BitCodeSet(m_codeSet)
                                ? OdStringIterator(reinterpret_cast<char16_t*>(buffer), m_codeSet,
                                                   m_language, 8)
                                : OdStringIterator(buffer, m_codeSet, m_language, 8);
  source.Transform(target, operation);
  // The source iterator reads the old text while the target fills the new buffer, so the exchange
  // has to wait until both are done.
  Take(buffer, static_cast<uint16_t>(bytes));
  return *this;
}

OdString& OdString::SetCodeSet(uint8_t codeSet) {
  if (codeSet == OdCS_DEFAULT) codeSet = GetDefaultCodeSet();
  // Only a change of unit size converts the characters. Between two code sets of the same size the
  // bytes stay and just the code set recorded for them changes.
  if (m_text && OdIs16BitCodeSet(codeSet) != OdIs16BitCodeSet(m_codeSet)) {
    // Moving the text out leaves this string without one, so Splice sees length 0 and does not
    // read old units in the new size.
    OdString old(std::move(*this));
    m_codeSet = codeSet;
    m_language = old.m_language;
    Splice(0, old.m_text, old.m_codeSet, 0, old.Len(), 1, kAppend);
  }
  m_codeSet = codeSet;
  return *this;
}

// ---- searching ---------------------------------------------------------------------------------

int OdString::Find(const OdString& what, uint16_t start, uint16_t cmpOp) const {
  // A missing text is never found, while an empty one is found at start, even when start is the
  // end of the text.
  if (!m_text || !what.m_text) return -1;
  const int len = Len();
  if (start > len) return -1;
  const int whatLen = what.Len();
  if (whatLen == 0) return start;
  if (cmpOp == OdCMP_DEFAULT) cmpOp = GetDefaultCmpOp();
  const unsigned unit = UnitSize();
  // Positions are tried while the units left can hold the units to find (counted in units,
  // so that texts of different unit sizes find each other up to the end).
  for (int p = start; len - p >= whatLen; ++p) {
    // The position is scaled to bytes for the pointer, while whatLen limits the comparison to that
    // many units, so text following a match does not matter.
    if (OdStrCompare(m_codeSet, m_language, m_text + p * unit, what.m_codeSet, what.m_language,
                     what.m_text, cmpOp, static_cast<int16_t>(whatLen), 1, nullptr) == 0)
      return p;
  }
  return -1;
}

// A zero character becomes a string without text, so the search for it returns -1.
int OdString::Find(char c, uint16_t start, uint16_t cmpOp) const {
  return Find(OdString(c), start, cmpOp);
}

int OdString::Find(char16_t c, uint16_t start, uint16_t cmpOp) const {
  return Find(OdString(c), start, cmpOp);
}

int OdString::SubStringPos(const OdString& what, uint16_t cmpOp) const {
  return Find(what, 0, cmpOp);
}

OdString& OdString::ReplaceAll(const OdString& oldText, const OdString& newText, uint16_t start) {
  const int oldLen = oldText.Len();
  if (oldLen == 0) return *this;  // an empty text would be found everywhere
  const OdString from(oldText), to(newText);  // either may be this string
  int pos = start;
  while (pos <= Len()) {
    const int found = Find(from, static_cast<uint16_t>(pos), OdCMP_DEFAULT);
    if (found < 0) break;
    Cut(static_cast<uint16_t>(found), static_cast<short>(oldLen > 0x7FFF ? -1 : oldLen));
    Insert(to, static_cast<uint16_t>(found));
    // The search resumes behind the inserted text, so replacements are not searched again and the
    // loop ends even if newText contains oldText. Replacing "a" by "aa" in "abab" finds 0, resumes
    // at 2, finds 3 and ends with "aabaab".
    pos = found + to.Len();
  }
  return *this;
}

// A zero oldChar makes an empty search text and changes nothing. A zero newChar removes each
// match.
OdString& OdString::ReplaceAll(char oldChar, char newChar, uint16_t start) {
  return ReplaceAll(OdString(oldChar), OdString(newChar), start);
}

OdString& OdString::ReplaceAll(char16_t oldChar, char16_t newChar, uint16_t start) {
  return ReplaceAll(OdString(oldChar), OdString(newChar), start);
}

// ---- process defaults --------------------------------------------------------------------------

uint8_t OdString::GetDefaultCodeSet() { return OdLanguageContext::GetDefaultCodeSet(); }
uint8_t OdString::GetDefaultLanguage() { return OdLanguageContext::GetDefaultLanguage(); }
uint8_t OdString::GetDefault8CodeSet() { return OdLanguageContext::GetDefault8CodeSet(); }
uint8_t OdString::GetDefault16CodeSet() { return OdLanguageContext::GetDefault16CodeSet(); }
uint16_t OdString::GetDefaultCmpOp() { return OdLanguageContext::GetDefaultCmpOp(); }
// Strings that already exist keep the code set they took at construction; a new default reaches
// those made afterwards.
void OdString::SetDefaultCodeSet(uint8_t codeSet) { OdLanguageContext::SetDefaultCodeSet(codeSet); }
void OdString::SetDefaultLanguage(uint8_t language) {
  OdLanguageContext::SetDefaultLanguage(language);
}
void OdString::SetDefaultCmpOp(uint16_t cmpOp) { OdLanguageContext::SetDefaultCmpOp(cmpOp); }

// The format must hold a conversion that fits what value points to, since the void pointer hides
// its type from sscanf. The result is 0 whether or not anything was converted.
int OdScanValue(const char* text, const char* format, void* value) {
  if (text && format && value) std::sscanf(text, format, value);
  return 0;
}

// ---- stored form of the older string entry -----------------------------------------------------

namespace {
// Bytes one string takes in the older form: its text (in the native code set when 16-bit) and
// the zero byte.
uint32_t OldBytes(const OdString& s) { return static_cast<uint32_t>(s.Len()) + 1; }
}  // namespace

// Writes a 16-bit total followed by the texts, each with its zero byte. For "ab" and "c" the total
// is 3 + 2 = 5 and the return value is 7, because the total leaves out its own two bytes. The
// destination must have that much room; OldTranslate checks it before calling.
int32_t OdString::OldStore(void* destination, const OdString* source, uint8_t mode,
                           uint32_t count) {
  if (!destination || (!source && count)) return OdERR_ILLEGAL_PARAM;
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += OldBytes(source[i]);
  if (total > 0xFFFF) return OdERR_ILLEGAL_PARAM;
  auto* out = static_cast<unsigned char*>(destination);
  const uint16_t total16 = static_cast<uint16_t>(total);
  ShortStore(out, &total16, mode, 1);
  unsigned char* p = out + 2;
  for (uint32_t i = 0; i < count; ++i) {
    const OdString& s = source[i];
    const uint16_t len = s.Len();
    if (!OdIs16BitCodeSet(s.m_codeSet)) {
      std::memcpy(p, s.StrGet(), len);
    } else {
      // Each 16-bit unit becomes one byte, which is why OldBytes can count units for both kinds of
      // string.
      const char16_t* w = s.WStrGet();
      for (uint16_t k = 0; k < len; ++k)
        p[k] = static_cast<unsigned char>(MapCode(w[k], s.m_codeSet, OdCS_ANSI));
    }
    p[len] = 0;
    p += len + 1;
  }
  return static_cast<int32_t>(total + 2);
}

int32_t OdString::OldSizeGet(const void* value, uint8_t valueMode, uint8_t /*targetMode*/,
                             uint32_t count) {
  if (!value) return OdERR_ILLEGAL_PARAM;
  // Strings in memory are measured one by one. In the stored form the leading total already covers
  // them all, so count is not needed.
  if (valueMode & 0x08) {
    const auto* strings = static_cast<const OdString*>(value);
    uint32_t total = 2;
    for (uint32_t i = 0; i < count; ++i) total += OldBytes(strings[i]);
    return static_cast<int32_t>(total);
  }
  return ReadU16(value, valueMode) + 2;
}

// Returns 0 for a null file or when fewer than two bytes can be read. A real size is at least 2,
// so the two cannot be confused.
int32_t OdString::OldSizeGetFromMemFile(MemFile* file, uint8_t mode, uint32_t /*count*/) {
  if (!file) return 0;
  const int32_t pos = file->Position();
  unsigned char bytes[2];
  if (file->Get(bytes, pos, 2) < 2) return 0;
  return ReadU16(bytes, mode) + 2;
}

int32_t OdString::OldTranslate(void* destination, uint8_t destinationMode,
                               int32_t destinationLength, const void* source, uint8_t sourceMode,
                               int32_t sourceLength, uint32_t count) {
  if (!destination || !source) return OdERR_ILLEGAL_PARAM;
  const bool toMemory = destinationMode & 0x08;
  const bool fromMemory = sourceMode & 0x08;
  if (toMemory && fromMemory) {
    auto* out = static_cast<OdString*>(destination);
    const auto* in = static_cast<const OdString*>(source);
    // Goes through operator=, so the destination must already hold constructed strings.
    for (uint32_t i = 0; i < count; ++i) out[i] = in[i];
    return static_cast<int32_t>(count * sizeof(OdString));
  }
  if (toMemory) return OdERR_NOT_IMPLEMENTED;  // loading goes through the current string form
  if (fromMemory) {
    const int32_t needed = OldSizeGet(source, sourceMode, destinationMode, count);
    if (needed < 0 || needed > destinationLength) return OdERR_ILLEGAL_PARAM;
    // Clears the full destination first, so the bytes behind the stored texts are zero.
    std::memset(destination, 0, static_cast<size_t>(destinationLength));
    return OldStore(destination, static_cast<const OdString*>(source), destinationMode & 0x0F,
                    count);
  }
  // Stored to stored.
  if (sourceLength < 2 || destinationLength < 2) return OdERR_ILLEGAL_PARAM;
  const auto* in = static_cast<const unsigned char*>(source);
  uint32_t total = ReadU16(in, sourceMode);
  int32_t length = sourceLength;
  const unsigned char* text = in + 2;
  // OldStore ends each text with a zero byte, so a final 0xFF marks the current form. The bounds
  // test comes first to keep that byte inside the source.
  if (total >= 3 && static_cast<int32_t>(total) + 2 <= length && text[total - 1] == 0xFF) {
    // A value in the current form: drop its code-set and language bytes and the final 0xFF.
    text += 2;
    // For "ab" the current form has a total of 6: two leading bytes, two characters, a zero and
    // 0xFF. Taking off 3 leaves 3, the older total for the same text. The length stays at least 2,
    // since the test above required five bytes or more.
    total -= 3;
    length -= 3;
  }
  const int32_t n = length < destinationLength ? length : destinationLength;
  auto* out = static_cast<unsigned char*>(destination);
  if (n < destinationLength) std::memset(out, 0, static_cast<size_t>(destinationLength));
  const uint16_t total16 = static_cast<uint16_t>(total);
  ShortStore(out, &total16, destinationMode, 1);
  // n counts the two bytes of the total as well, so the text gets n - 2 and is cut off when the
  // destination is shorter.
  if (n > 2) std::memcpy(out + 2, text, static_cast<size_t>(n - 2));
  return n;
}
