#pragma once
// Small helpers over the code-set registry of odintl, shared by characters, iterators, strings
// and the comparison: unit access with a byte order, default resolution and mapping of one code
// between code sets.
#include <cstdint>
#include <cstring>

#include <odintl/odcodeset.h>
#include <odintl/odlangcontext.h>
#include <odintl/odordering.h>

namespace odtypes_detail {

// The script id given to characters without a collation table entry (codes from 256 up).
inline constexpr uint8_t kNoEntryScript = 20;

inline uint8_t Resolve8(uint8_t codeSet) {
  return codeSet == OdCS_DEFAULT ? OdLanguageContext::GetDefault8CodeSet() : codeSet;
}
inline uint8_t Resolve16(uint8_t codeSet) {
  return codeSet == OdCS_DEFAULT ? OdLanguageContext::GetDefault16CodeSet() : codeSet;
}
inline uint8_t ResolveLanguage(uint8_t language) {
  return language == 255 ? OdLanguageContext::GetDefaultLanguage() : language;
}
// Code set 0 is read as the native code set wherever characters are interpreted.
inline uint8_t Effective(uint8_t codeSet) { return codeSet == OdCS_NONE ? 1 : codeSet; }

// Mode byte: the low four bits 2 mean byte-swapped units.
inline bool Swapped(uint8_t byteOrder) { return (byteOrder & 0x0F) == 2; }

inline char16_t ReadUnit(const char* p, uint8_t codeSet, uint8_t byteOrder) {
  if (!p) return 0;
  if (!OdIs16BitCodeSet(codeSet)) return static_cast<unsigned char>(*p);
  uint16_t v;
  std::memcpy(&v, p, 2);
  if (Swapped(byteOrder)) v = static_cast<uint16_t>(v << 8 | v >> 8);
  return static_cast<char16_t>(v);
}

inline void WriteUnit(char* p, uint8_t codeSet, uint8_t byteOrder, char16_t value) {
  if (!p) return;
  if (!OdIs16BitCodeSet(codeSet)) {
    *p = static_cast<char>(value & 0xFF);
    return;
  }
  uint16_t v = value;
  if (Swapped(byteOrder)) v = static_cast<uint16_t>(v << 8 | v >> 8);
  std::memcpy(p, &v, 2);
}

// One code of code set `from` in code set `to`, through Unicode. Sets without characters (0,
// collation orders 254) leave the code as it is; a 16-bit code that lands in an 8-bit set
// unmapped becomes 127.
inline char16_t MapCode(char16_t code, uint8_t from, uint8_t to) {
  if (from == to || from == OdCS_NONE || to == OdCS_NONE) return code;
  if (from == OdCS_ORDERING || to == OdCS_ORDERING) {
    if (!OdIs16BitCodeSet(to) && code > 0xFF) return 127;
    return code;
  }
  if (from != OdCS_UNICODE) {
    const OdCodeSet* source = OdLanguageContext::QueryCodeSet(from);
    if (!source->GetToUnicode() && source->GetId() == from) {
      if (!OdIs16BitCodeSet(to) && code > 0xFF) return 127;
      return code;
    }
  }
  char16_t result = OdLanguageContext::QueryCodeSet(to)->MapFrom(code, from);
  if (!OdIs16BitCodeSet(to) && result > 0xFF) return 127;
  return result;
}

// The collation order of one character alone (no language variants, no contractions), as the
// classifiers use it.
inline uint16_t PlainOrder(char16_t code, uint8_t codeSet) {
  const uint8_t cs = Effective(codeSet);
  if (cs == OdCS_ORDERING) return code;
  const OdOrderingTable* table = OdLanguageContext::QueryCodeSet(cs)->GetOrderingTable();
  if (!table) {
    code = MapCode(code, cs, OdCS_UNICODE);
    table = OdLanguageContext::QueryCodeSet(OdCS_UNICODE)->GetOrderingTable();
  }
  if (code >= 256 || !table) return code;
  const OdOrdering* element = table->Get(code);
  return element ? element->GetOrder() : code;
}

}  // namespace odtypes_detail
