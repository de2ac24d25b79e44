/*
 * Gives object identities, class identities and references their order, stepping, text forms,
 * stored bytes and type-table rows. Both directions of the text form go through IdText: TextOf
 * spreads a value into numbered fields, PrintId and ScanId walk a format over them, and FromText
 * rebuilds the value. Comparison works on objects in memory or straight on stored bytes. The load
 * functions read either the current layout or an older one, picked by process-wide switches that
 * must be set, with the registration table, before such data is loaded. The row functions at the
 * end hand all of this to the type table.
 */
#include <odtypes/odobjid.h>

#include <atomic>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <odbasics/codec.h>
#include <odtypes/odstring.h>

#include "odrows.h"

using namespace odtypes_detail;

namespace {

// A load call reads its switches once at the start, so a change takes effect from the next call
// and does not split an array between two layouts.
std::atomic<int> g_v2ObjIds{0};
std::atomic<int> g_v2ClassIds{0};
std::atomic<int> g_v2Refs{0};
std::atomic<int> g_v21Refs{0};
// The table is borrowed, not copied: whoever sets it must keep it in place for as long as
// version-2 data may be loaded.
std::atomic<const OdV2ClassEntry*> g_regTable{nullptr};
std::atomic<int32_t> g_regCount{0};

uint32_t Load32(const unsigned char* p, uint8_t mode) { return LongLoadOne(p, mode); }
uint16_t Load16(const unsigned char* p, uint8_t mode) { return ShortLoadOne(p, mode); }
void Store32(unsigned char* p, uint32_t v, uint8_t mode) { LongStoreOne(p, v, mode); }
void Store16(unsigned char* p, uint16_t v, uint8_t mode) { ShortStoreOne(p, v, mode); }

// A version-2 class identity: the class number through the registration table.
OdClassId V2Class(uint32_t classNumber, uint32_t version) {
  const OdV2ClassEntry* table = g_regTable.load();
  const int32_t n = g_regCount.load();
  // The first entry whose low 16 bits of oldClass match wins, so with duplicates the earlier one
  // counts. Without a table the loop does not run at all.
  for (int32_t i = 0; table && i < n; ++i)
    if ((table[i].oldClass & 0xFFFFu) == classNumber) return table[i].classId;
  return OdClassId(static_cast<uint16_t>(classNumber), static_cast<uint16_t>(version));
}

// ---- text forms --------------------------------------------------------------------------------

// The fields of one identity type for its text form: the values, the letter of each field, its
// width (long: "%lu", else "%hu") and the positional order of %h and %l.
struct IdText {
  uint32_t value[6] = {};
  const char* letters;    // letter of field i
  const char* longs;      // 'l' for "%lu" fields
  const int* positional;  // field indexes in %h / %l order
  // Length of positional, not of letters: a reference has six letters but five positional places.
  int fields;
};

constexpr int kObjIdOrder[] = {2, 1, 0};        // block, low, high: %h high, %l low, %l block
constexpr int kClassIdOrder[] = {0, 1};         // class, version
// Version, field 4, has no positional place; a format reaches it with %V alone.
constexpr int kRefOrder[] = {2, 3, 1, 0, 5};    // db, high, low, block, class

// ObjId fields: 0 block, 1 low, 2 high.
IdText ObjIdText() { return IdText{{}, "BLH", "ll ", kObjIdOrder, 3}; }
// ClassId fields: 0 class, 1 version.
IdText ClassIdText() { return IdText{{}, "CV", "  ", kClassIdOrder, 2}; }
// Ref fields: 0 block, 1 low, 2 database, 3 high, 4 version, 5 class.
IdText RefText() { return IdText{{}, "BLDHVC", "ll    ", kRefOrder, 5}; }

int FieldOf(const IdText& t, char letter) {
  for (int i = 0; t.letters[i]; ++i)
    if (t.letters[i] == letter) return i;
  return -1;
}

int FieldCount(const IdText& t) { return static_cast<int>(std::char_traits<char>::length(t.letters)); }

// Walks the format once and mixes two styles of directive: a field letter such as %H picks its
// field by name, while %hu and %lu take the next positional field. With high 0, low 5 and block 7,
// "(%H-%L#%B)" gives "(0-5#7)", and "%hu %lu" gives "0 5".
void PrintId(OdString& out, const IdText& t, const char* format) {
  std::string text;
  int position = 0;
  const char* f = format ? format : "";
  while (*f) {
    if (*f != '%') {
      text += *f++;
      continue;
    }
    ++f;
    if (!*f) break;
    const char c = *f++;
    char number[16];
    if (c == 'h' || c == 'l') {
      const uint32_t v = position < t.fields ? t.value[t.positional[position]] : 0;
      ++position;
      if (*f) ++f;  // the "u" of "%hu" / "%lu"
      std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(v));
      text += number;
    } else if (const int i = FieldOf(t, c); i >= 0) {
      std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(t.value[i]));
      text += number;
    } else {
      text += c;  // "%%" and unknown directives print the character
    }
  }
  if (text.size() > 511) text.resize(511);
  OdString result(OdCS_DEFAULT, OdLANG_DEFAULT);
  result = text.c_str();
  out = result;
}

// Lets the format drive and moves a pointer through the text. All fields start at 0, so whatever
// the text or the format leaves out ends as 0. With "(%H-%L#%B)" the text "(0-5#7)" gives high 0,
// low 5 and block 7.
void ScanId(IdText& t, const OdString& in, const char* format) {
  // A text of a 16-bit code set is read from an 8-bit copy.
  OdString copy(in);
  if (OdIs16BitCodeSet(copy.GetCodeSet())) copy.SetCodeSet(OdCS_ANSI);
  // s points into copy, so the code set has to be changed first and copy has to live until the
  // scan is done.
  const char* s = copy.StrGet();
  const char* f = format ? format : "";
  int position = 0;
  for (int i = 0; i < FieldCount(t); ++i) t.value[i] = 0;
  // Reads at s and then steps over the digits there, whatever OdScanValue stored. Since v starts
  // with the field's own value, a conversion that stores nothing leaves the field as it was.
  auto readNumber = [&](int field, bool isLong) {
    if (*s) {
      if (isLong) {
        unsigned long v = t.value[field];
        OdScanValue(s, "%lu", &v);
        t.value[field] = static_cast<uint32_t>(v);
      } else {
        unsigned short v = static_cast<unsigned short>(t.value[field]);
        OdScanValue(s, "%hu", &v);
        t.value[field] = v;
      }
    }
    while (std::isdigit(static_cast<unsigned char>(*s))) ++s;
  };
  while (*f) {
    if (*f != '%') {
      ++f;
      // Literals are not compared with the text; each one just uses up one character, so "[0-5#7]"
      // reads like "(0-5#7)".
      if (*s) ++s;
      continue;
    }
    ++f;
    if (!*f) break;
    const char c = *f++;
    if (c == 'h' || c == 'l') {
      const bool isLong = c == 'l';
      if (*f) ++f;
      if (position < t.fields) {
        readNumber(t.positional[position], isLong);
      } else {
        while (std::isdigit(static_cast<unsigned char>(*s))) ++s;
      }
      ++position;
    } else if (const int i = FieldOf(t, c); i >= 0) {
      readNumber(i, t.longs[i] == 'l');
    } else if (*s) {
      ++s;
    }
  }
}

template <typename T>
void FillObjId(IdText& t, const T& id) {
  t.value[0] = id.GetBlock();
  t.value[1] = id.GetLow();
  t.value[2] = id.GetHigh();
}

OdObjId ObjIdFrom(const IdText& t, int block, int low, int high) {
  return OdObjId(static_cast<uint16_t>(t.value[high]), t.value[low], t.value[block]);
}

IdText TextOf(const OdObjId& v) {
  IdText t = ObjIdText();
  FillObjId(t, v);
  return t;
}
IdText TextOf(const OdClassId& v) {
  IdText t = ClassIdText();
  t.value[0] = v.GetClass();
  t.value[1] = v.GetVersion();
  return t;
}
IdText TextOf(const OdRef& v) {
  IdText t = RefText();
  t.value[0] = v.GetObjId().GetBlock();
  t.value[1] = v.GetObjId().GetLow();
  t.value[2] = v.GetDatabase();
  t.value[3] = v.GetObjId().GetHigh();
  t.value[4] = v.GetClassId().GetVersion();
  t.value[5] = v.GetClassId().GetClass();
  return t;
}

void FromText(OdObjId& v, const IdText& t) { v = ObjIdFrom(t, 0, 1, 2); }
void FromText(OdClassId& v, const IdText& t) {
  v = OdClassId(static_cast<uint16_t>(t.value[0]), static_cast<uint16_t>(t.value[1]));
}
void FromText(OdRef& v, const IdText& t) {
  v = OdRef(ObjIdFrom(t, 0, 1, 3), static_cast<uint16_t>(t.value[2]),
            OdClassId(static_cast<uint16_t>(t.value[5]), static_cast<uint16_t>(t.value[4])));
}

template <typename T>
IdText EmptyText();
template <>
IdText EmptyText<OdObjId>() { return ObjIdText(); }
template <>
IdText EmptyText<OdClassId>() { return ClassIdText(); }
template <>
IdText EmptyText<OdRef>() { return RefText(); }

// Stored-form comparison: byte positions of a little-endian element, most significant first.
int CompareBytes(const unsigned char* a, const unsigned char* b, const int* offsets, int n) {
  for (int i = 0; i < n; ++i)
    if (a[offsets[i]] != b[offsets[i]]) return static_cast<int>(a[offsets[i]]) - b[offsets[i]];
  return 0;
}

// The same for N (at most 8) bytes from First on, the last the most significant: the bytes are
// read as one little-endian number, and the highest byte in which the two differ gives the
// difference. Identities are compared this way by the index descents, a few million times a
// second.
template <int First, int N>
int CompareByteRun(const unsigned char* a, const unsigned char* b) {
  static_assert(N > 0 && N <= 8);
  static_assert(std::endian::native == std::endian::little, "the run is read least significant first");
  uint64_t x = 0;
  uint64_t y = 0;
  std::memcpy(&x, a + First, N);
  std::memcpy(&y, b + First, N);
  // Equal runs must leave here, because __builtin_clzll has no defined result for 0.
  if (x == y) return 0;
  // The highest set bit of the XOR lies in the most significant differing byte; clearing the low
  // three bits rounds down to where that byte starts. For 0x0102 and 0x0203 the XOR is 0x0301, its
  // top bit is 9, shift is 8, and the result is 1 - 2 = -1.
  const int shift = (63 - __builtin_clzll(x ^ y)) & ~7;
  return static_cast<int>((x >> shift) & 0xFF) - static_cast<int>((y >> shift) & 0xFF);
}

// RunFirst: when not negative, the offsets are the offsetCount (RunLength) bytes from RunFirst
// on, most significant last.
template <typename T, int32_t Size, int RunFirst, int RunLength>
int IdentityCompare(uint8_t mode, const void* value1, const void* value2, uint32_t count,
                    int& status, const int* offsets, int offsetCount) {
  // A null side counts as equal. The loop ends at the first pair that differs, and that pair gives
  // the order of the whole arrays.
  status = 0;
  if (!value1 || !value2) return 0;
  int result = 0;
  for (uint32_t i = 0; i < count && result == 0; ++i) {
    // In mode 8 the values are objects, compared with their own operator!=, which yields 1, 0 or
    // -1. In other modes they are packed elements of Size bytes.
    if (mode == 8) {
      result = static_cast<const T*>(value1)[i] != static_cast<const T*>(value2)[i];
    } else {
      const auto* a = static_cast<const unsigned char*>(value1) + i * Size;
      const auto* b = static_cast<const unsigned char*>(value2) + i * Size;
      if constexpr (RunFirst >= 0)
        result = CompareByteRun<RunFirst, RunLength>(a, b);
      else
        result = CompareBytes(a, b, offsets, offsetCount);
    }
  }
  return result;
}

constexpr int kObjIdBytes[] = {9, 8, 7, 6, 5, 4};
// Class bytes come first and yet weigh more than version bytes, so the four bytes are no single
// run and this type goes through CompareBytes.
constexpr int kClassIdBytes[] = {1, 0, 3, 2};
// Bytes 10 and 11 hold the database, 8 and 9 high, 4 to 7 low. Block and class are left out.
constexpr int kRefBytes[] = {11, 10, 9, 8, 7, 6, 5, 4};

}  // namespace

// ---- OdObjId -----------------------------------------------------------------------------------

int OdObjId::operator!=(const OdObjId& other) const {
  // Despite its name a three-way comparison: 1, -1 or 0, so that Compare can use the sign. The
  // block takes no part, and ids that differ just in block are equal.
  if (m_high != other.m_high) return m_high > other.m_high ? 1 : -1;
  if (m_low != other.m_low) return m_low > other.m_low ? 1 : -1;
  return 0;
}

OdObjId& OdObjId::operator++() {
  // Low and high act as one 48-bit number: at low 0xFFFFFFFF and high 3 the next id is low 0 and
  // high 4.
  if (++m_low == 0) ++m_high;
  return *this;
}

OdObjId& OdObjId::operator--() {
  if (m_low-- == 0) --m_high;
  return *this;
}

OdObjId& OdObjId::operator+=(short n) {
  const uint32_t before = m_low;
  // Sign extension makes a negative n a large unsigned addend, and the wrap of the sum tells about
  // carry or borrow. With low 2 and n = -5 the sum is 0xFFFFFFFD, above the old low, so high goes
  // down by one.
  m_low += static_cast<uint32_t>(static_cast<int32_t>(n));
  if (n > 0 && m_low < before) ++m_high;
  if (n < 0 && m_low > before) --m_high;
  return *this;
}

void OdObjId::SetHighestValue() {
  m_low = 0xFFFFFFFFu;
  m_high = 0xFFFF;
  m_block = 0;
}

void OdObjId::PrintToOdString(OdString& out) const { PrintId(out, TextOf(*this), "(%H-%L#%B)"); }

// Uses the format of PrintToOdString so that printed ids read back; the two strings must change
// together.
void OdObjId::ScanFromOdString(const OdString& in) {
  IdText t = ObjIdText();
  ScanId(t, in, "(%H-%L#%B)");
  FromText(*this, t);
}

int OdObjId::Compare(uint8_t mode, int32_t, const void* value1, int32_t, const void* value2,
                     uint16_t, uint32_t count, int& status) {
  return IdentityCompare<OdObjId, 10, 4, 6>(mode, value1, value2, count, status, kObjIdBytes, 6);
}

// ---- OdClassId ---------------------------------------------------------------------------------

int OdClassId::operator!=(const OdClassId& other) const {
  if (m_class != other.m_class) return m_class > other.m_class ? 1 : -1;
  if (m_version != other.m_version) return m_version > other.m_version ? 1 : -1;
  return 0;
}

void OdClassId::PrintToOdString(OdString& out) const { PrintId(out, TextOf(*this), "(%Cv%V)"); }

void OdClassId::ScanFromOdString(const OdString& in) {
  IdText t = ClassIdText();
  ScanId(t, in, "(%Cv%V)");
  FromText(*this, t);
}

int OdClassId::Compare(uint8_t mode, int32_t, const void* value1, int32_t, const void* value2,
                       uint16_t, uint32_t count, int& status) {
  return IdentityCompare<OdClassId, 4, -1, 0>(mode, value1, value2, count, status, kClassIdBytes,
                                             4);
}

// ---- OdRef -------------------------------------------------------------------------------------

int OdRef::operator!=(const OdRef& other) const {
  // The object id is weighed first and the database breaks ties; the class identity is not looked
  // at.
  const int r = m_id != other.m_id;
  if (r) return r;
  if (m_database != other.m_database) return m_database > other.m_database ? 1 : -1;
  return 0;
}

void OdRef::PrintToOdString(OdString& out) const {
  PrintId(out, TextOf(*this), "(%D:%H-%L#%B, %C)");
}

// The text has no version, so a scanned reference comes back with version 0.
void OdRef::ScanFromOdString(const OdString& in) {
  IdText t = RefText();
  ScanId(t, in, "(%D:%H-%L#%B, %C)");
  FromText(*this, t);
}

int OdRef::Compare(uint8_t mode, int32_t, const void* value1, int32_t, const void* value2,
                   uint16_t, uint32_t count, int& status) {
  return IdentityCompare<OdRef, 14, 4, 8>(mode, value1, value2, count, status, kRefBytes, 8);
}

// ---- switches ----------------------------------------------------------------------------------

extern "C" {
void Setodloadv2objids(int on) { g_v2ObjIds = on; }
int Getodloadv2objids() { return g_v2ObjIds; }
void Setodloadv2odregs(int on) { g_v2ClassIds = on; }
int Getodloadv2odregs() { return g_v2ClassIds; }
void Setodloadv2refs(int on) { g_v2Refs = on; }
int Getodloadv2refs() { return g_v2Refs; }
void Setodv21refs(int on) { g_v21Refs = on; }
int Getodv21refs() { return g_v21Refs; }
// A null table or a count below 1 sets the count to 0, which turns the lookup in V2Class off.
void Setodloadv2odregtab(const void* table, int32_t count) {
  g_regTable = static_cast<const OdV2ClassEntry*>(table);
  g_regCount = table && count > 0 ? count : 0;
}
}

// ---- stored forms ------------------------------------------------------------------------------

int32_t OdObjIdStore(void* destination, const OdObjId* source, uint8_t mode, uint32_t count) {
  // Packs each id into 10 bytes without padding: block at 0, low at 4, high at 8. The destination
  // needs room for 10 * count bytes, and that number is returned. The version-2 switch affects
  // loading only.
  auto* out = static_cast<unsigned char*>(destination);
  for (uint32_t i = 0; i < count; ++i, out += 10) {
    Store32(out, source[i].GetBlock(), mode);
    Store32(out + 4, source[i].GetLow(), mode);
    Store16(out + 8, source[i].GetHigh(), mode);
  }
  return static_cast<int32_t>(10 * count);
}

int32_t OdObjIdLoad(OdObjId* destination, const void* source, uint8_t mode, uint32_t count) {
  const auto* in = static_cast<const unsigned char*>(source);
  const bool v2 = Getodloadv2objids();
  for (uint32_t i = 0; i < count; ++i) {
    if (v2) {
      // The older element has 12 bytes: low, then high widened to 32 bits, then block. High is cut
      // back to 16 bits here.
      destination[i] = OdObjId(static_cast<uint16_t>(Load32(in + 4, mode)), Load32(in, mode),
                               Load32(in + 8, mode));
      in += 12;
    } else {
      destination[i] = OdObjId(Load16(in + 8, mode), Load32(in + 4, mode), Load32(in, mode));
      in += 10;
    }
  }
  return static_cast<int32_t>(in - static_cast<const unsigned char*>(source));
}

int32_t OdClassIdStore(void* destination, const OdClassId* source, uint8_t mode,
                       uint32_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  for (uint32_t i = 0; i < count; ++i, out += 4) {
    Store16(out, source[i].GetClass(), mode);
    Store16(out + 2, source[i].GetVersion(), mode);
  }
  return static_cast<int32_t>(4 * count);
}

int32_t OdClassIdLoad(OdClassId* destination, const void* source, uint8_t mode, uint32_t count) {
  const auto* in = static_cast<const unsigned char*>(source);
  const bool v2 = Getodloadv2odregs();
  for (uint32_t i = 0; i < count; ++i) {
    if (v2) {
      destination[i] = V2Class(Load32(in + 4, mode), Load32(in, mode) & 0xFFFFu);
      in += 8;
    } else {
      destination[i] = OdClassId(Load16(in, mode), Load16(in + 2, mode));
      in += 4;
    }
  }
  return static_cast<int32_t>(in - static_cast<const unsigned char*>(source));
}

// The first 10 bytes are a stored object id, followed by database and class number. The class
// version is not written.
int32_t OdRefStore(void* destination, const OdRef* source, uint8_t mode, uint32_t count) {
  auto* out = static_cast<unsigned char*>(destination);
  for (uint32_t i = 0; i < count; ++i, out += 14) {
    OdObjIdStore(out, &source[i].GetObjId(), mode, 1);
    Store16(out + 10, source[i].GetDatabase(), mode);
    Store16(out + 12, source[i].GetClassId().GetClass(), mode);
  }
  return static_cast<int32_t>(14 * count);
}

// An element takes 14 bytes in the current layout, 22 in the version-2 layout, and 20 when
// g_v21Refs is set as well, since then no database number follows.
int32_t OdRefLoad(OdRef* destination, const void* source, uint8_t mode, uint32_t count) {
  const auto* in = static_cast<const unsigned char*>(source);
  const bool v2 = Getodloadv2refs();
  const bool v21 = Getodv21refs();
  for (uint32_t i = 0; i < count; ++i) {
    OdRef& r = destination[i];
    if (v2) {
      r = OdObjId(static_cast<uint16_t>(Load32(in + 4, mode)), Load32(in, mode),
                  Load32(in + 8, mode));
      r = V2Class(Load32(in + 16, mode) & 0xFFFFu, Load32(in + 12, mode) & 0xFFFFu);
      in += 20;
      if (v21) {
        r = uint16_t{0};
      } else {
        r = Load16(in, mode);
        in += 2;
      }
    } else {
      r = OdObjId(Load16(in + 8, mode), Load32(in + 4, mode), Load32(in, mode));
      r = Load16(in + 10, mode);
      // Goes through a copy because only the class number is in the data; the version is whatever
      // r already reports.
      OdClassId c = r.GetClassId();
      c.SetClass(Load16(in + 12, mode));
      r = c;
      in += 14;
    }
  }
  return static_cast<int32_t>(in - static_cast<const unsigned char*>(source));
}

// ---- type-table rows ---------------------------------------------------------------------------

namespace {

// Returns a new string that the caller owns, empty for a null value and null when memory runs out.
// Two ids give "(0-5#7),(0-6#7),", a single one has no comma.
template <typename T>
OdString* IdToString(const void* value, uint32_t count) {
  auto* out = new (std::nothrow) OdString();
  if (!out || !value) return out;
  const auto* values = static_cast<const T*>(value);
  for (uint32_t i = 0; i < count; ++i) {
    OdString one;
    values[i].PrintToOdString(one);
    *out += one;
    // A list of several values ends every value with the separator, so that it reads back.
    if (count > 1) *out += OdString(",");
  }
  return out;
}

// Returns a new array that the caller owns, with at least one element even when count is 0. A null
// string leaves the elements as their constructor made them.
template <typename T>
void* IdFromString(const OdString* string, uint32_t count) {
  const uint32_t n = count < 2 ? 1 : count;
  T* values = new (std::nothrow) T[n];
  if (!values) {
    OdCallMemoryHandler(static_cast<unsigned long>(n) * sizeof(T));
    return nullptr;
  }
  if (!string) return values;
  OdString rest(*string);
  const uint16_t len = rest.Len();
  // The last character of the text is taken as the separator. In a lone "(0-5#7)" that is the
  // bracket, but the one value has been read before the cut happens.
  const OdString separator = len ? rest.Copy(static_cast<uint16_t>(len - 1), 1) : OdString(",");
  for (uint32_t i = 0; i < count; ++i) {
    values[i].ScanFromOdString(rest);
    const int at = rest.Find(separator, 0, OdCMP_PLAIN | OdCMP_STRICT);
    if (at < 0) {
      rest = OdString();
    } else {
      rest.Cut(0, static_cast<short>(at + 1));
    }
  }
  return values;
}

template <typename T>
OdString& IdPrint(OdString& out, const void* value, const char* format, uint32_t) {
  if (value) PrintId(out, TextOf(*static_cast<const T*>(value)), format);
  return out;
}

template <typename T>
void* IdScan(void* value, const OdString& in, const char* format, uint32_t) {
  if (!value) return nullptr;
  IdText t = EmptyText<T>();
  ScanId(t, in, format);
  FromText(*static_cast<T*>(value), t);
  return value;
}

int32_t ObjIdStoreRow(void* d, const void* s, uint8_t mode, uint32_t count) {
  return OdObjIdStore(d, static_cast<const OdObjId*>(s), mode, count);
}
int32_t ObjIdLoadRow(void* d, const void* s, uint8_t mode, uint32_t count) {
  return OdObjIdLoad(static_cast<OdObjId*>(d), s, mode, count);
}
int32_t ClassIdStoreRow(void* d, const void* s, uint8_t mode, uint32_t count) {
  return OdClassIdStore(d, static_cast<const OdClassId*>(s), mode, count);
}
int32_t ClassIdLoadRow(void* d, const void* s, uint8_t mode, uint32_t count) {
  return OdClassIdLoad(static_cast<OdClassId*>(d), s, mode, count);
}
int32_t RefStoreRow(void* d, const void* s, uint8_t mode, uint32_t count) {
  return OdRefStore(d, static_cast<const OdRef*>(s), mode, count);
}
int32_t RefLoadRow(void* d, const void* s, uint8_t mode, uint32_t count) {
  return OdRefLoad(static_cast<OdRef*>(d), s, mode, count);
}

// Starts from the generic fixed-size row and then replaces its four text functions. Size has to
// equal what the store function writes per value: 10, 4 or 14.
template <typename T, int Row, int32_t Size>
OdTypeEntry IdentityRow(const char* name, OdTypeStoreFunc store, OdTypeLoadFunc load,
                        OdTypeCmpFunc compare, const char* format) {
  OdTypeEntry e = FixedValueRow<T, Row, Size>(name, store, load, compare, format);
  e.ConvertToOdString = IdToString<T>;
  e.ConvertFromOdString = IdFromString<T>;
  e.PrintToString = IdPrint<T>;
  e.ScanFromString = IdScan<T>;
  return e;
}

}  // namespace

namespace odtypes_detail {

OdTypeEntry ObjIdRow() {
  return IdentityRow<OdObjId, OdT_OBJID, 10>("OdObjId", ObjIdStoreRow, ObjIdLoadRow,
                                             OdObjId::Compare, "(%H-%L#%B)");
}
OdTypeEntry ClassIdRow() {
  return IdentityRow<OdClassId, OdT_CLASSID, 4>("OdClassId", ClassIdStoreRow, ClassIdLoadRow,
                                                OdClassId::Compare, "(%Cv%V)");
}
OdTypeEntry RefRow() {
  return IdentityRow<OdRef, OdT_REF, 14>("OdRef", RefStoreRow, RefLoadRow, OdRef::Compare,
                                         "(%D:%H-%L#%B, %C)");
}

}  // namespace odtypes_detail
