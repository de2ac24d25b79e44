/*
 * Implements a character that either holds its own code or stands for a place in a text buffer.
 * m_position decides which: when set, reads and assignments go through to the buffer in its code
 * set and byte order; when null, they use m_value. Comparison and assignment through a position
 * first map the other character to this one's code set. The class tests all rest on one order
 * number from GetOrder, compared with fixed ranges.
 */
#include <odtypes/odchar.h>

#include <odintl/odunicodeprops.h>
#include <odtypes/odstring.h>
#include <odtypes/odstringiterator.h>

#include "odintlaccess.h"

using namespace odtypes_detail;

OdChar::OdChar(char16_t code, uint8_t codeSet, uint8_t language)
    : m_codeSet(Resolve16(codeSet)), m_language(ResolveLanguage(language)), m_value(code) {}

OdChar::OdChar(char c, uint8_t codeSet, uint8_t language)
    : m_codeSet(Resolve8(codeSet)),
      m_language(ResolveLanguage(language)),
      m_value(static_cast<unsigned char>(c)) {}

OdChar::OdChar(char* position, uint8_t codeSet, uint8_t language, uint8_t byteOrder)
    : m_position(position),
      m_codeSet(Resolve8(codeSet)),
      m_language(ResolveLanguage(language)),
      m_byteOrder(byteOrder == 255 ? 1 : byteOrder) {}

// Refers to the string's own buffer, so assigning to this character changes the string, and the
// buffer must outlive it. The offset counts bytes, not characters.
OdChar::OdChar(const OdString& string, uint16_t byteOffset)
    : m_position(const_cast<char*>(string.StrGet()) + byteOffset),
      m_codeSet(string.GetCodeSet()),
      m_language(string.GetLanguage()),
      m_byteOrder(1) {}

// A copy is always detached: it takes the present code as a value, even from a character that
// stands for a position.
OdChar::OdChar(const OdChar& other)
    : m_codeSet(other.m_codeSet), m_language(other.m_language), m_byteOrder(1), m_value(other.Code()) {}

OdChar::~OdChar() { Destroy(); }

// Unlike the constructors, this stores codeSet as given and resolves only the language.
void OdChar::Init(uint8_t codeSet, uint8_t language) {
  m_position = nullptr;
  m_value = 0;
  m_codeSet = codeSet;
  m_language = ResolveLanguage(language);
  m_byteOrder = 1;
}

OdChar::operator char() const {
  if (m_position) return *m_position;
  return static_cast<char>(m_value & 0xFF);
}

OdChar::operator char16_t() const {
  if (m_position) return ReadUnit(m_position, m_codeSet, m_byteOrder);
  return OdIs16BitCodeSet(m_codeSet) ? m_value : static_cast<char16_t>(m_value & 0xFF);
}

OdChar& OdChar::operator=(const OdChar& other) {
  if (this == &other) return *this;
  // Through a position the text keeps its code set and the new character is converted to it. A
  // value instead takes over the other's code set, language and byte order.
  if (m_position) {
    WriteUnit(m_position, m_codeSet, m_byteOrder, other.MapTo(m_codeSet).Code());
    return *this;
  }
  m_value = other.Code();
  m_codeSet = other.m_codeSet;
  m_language = other.m_language;
  m_byteOrder = other.m_byteOrder;
  return *this;
}

OdChar& OdChar::operator=(char c) {
  if (m_position)
    *m_position = c;
  else
    m_value = static_cast<unsigned char>(c);
  return *this;
}

OdChar& OdChar::operator=(char16_t c) {
  if (m_position) {
    // An 8-bit text holds one byte per character: only the low byte is written.
    WriteUnit(m_position, m_codeSet, m_byteOrder, c);
  } else {
    m_value = c;
  }
  return *this;
}

bool OdChar::operator==(const OdChar& other) const {
  // The mapping goes one way, into the left operand's code set, so the operand order decides which
  // set is used.
  return Code() == other.MapTo(m_codeSet).Code();
}

bool OdChar::operator==(char c) const { return *this == OdChar(c, OdCS_DEFAULT, OdLANG_DEFAULT); }

bool OdChar::operator==(char16_t c) const {
  return *this == OdChar(c, OdCS_DEFAULT, OdLANG_DEFAULT);
}

OdChar OdChar::MapTo(uint8_t codeSet) const {
  // OdCS_NONE on either side means no conversion: the result is a plain copy that keeps its
  // present code set.
  if (codeSet != m_codeSet && codeSet != OdCS_NONE && m_codeSet != OdCS_NONE) {
    OdChar result(MapCode(Code(), m_codeSet, codeSet), codeSet, m_language);
    return result;
  }
  return OdChar(*this);
}

namespace {
// Case mapping of the characters of a code set; upper selects the partner.
OdChar MapCase(const OdChar& c, bool upper, OdStringIterator* iterator) {
  const uint8_t codeSet = c.GetCodeSet();
  if (codeSet == OdCS_NONE) {
    // Uninterpreted bytes: ASCII letters only.
    unsigned char b = static_cast<unsigned char>(static_cast<char>(c));
    if (upper && b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 0x20);
    if (!upper && b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 0x20);
    return OdChar(static_cast<char>(b), OdCS_NONE, c.GetLanguage());
  }
  if (codeSet == OdCS_ORDERING) return OdChar(c);  // collation orders have no case
  const OdUnicodeProps* props =
      OdLanguageContext::QueryCodeSet(codeSet)->GetUnicodeProps(c.Code(), c.GetLanguage());
  const char16_t partner = props ? (upper ? props->GetUpper() : props->GetLower()) : 0;
  if (!partner) return OdChar(c);
  // The partner is a Unicode code, so it is mapped back to the character's own code set.
  OdChar result = OdChar(partner, OdCS_UNICODE, c.GetLanguage()).MapTo(codeSet);
  // Some uppercase forms need a second character, which is handed to the iterator; without an
  // iterator it is dropped. props is not null here, because partner would then be 0.
  if (upper && iterator && props->GetExtra()) iterator->SetOverflow(props->GetExtra(), OdCS_DEFAULT);
  return result;
}
}  // namespace

OdChar OdChar::ToUpper(OdStringIterator* iterator) const { return MapCase(*this, true, iterator); }

OdChar OdChar::ToLower(OdStringIterator* iterator) const { return MapCase(*this, false, iterator); }

uint16_t OdChar::GetOrder() const { return PlainOrder(Code(), m_codeSet); }

bool OdChar::IsSpace() const { return GetOrder() < OdORDER_SYMBOL_FIRST; }

bool OdChar::IsSymbol() const {
  const uint16_t o = GetOrder();
  return o >= OdORDER_SYMBOL_FIRST && o <= OdORDER_SYMBOL_LAST;
}

bool OdChar::IsDigit() const {
  const uint16_t o = GetOrder();
  return o >= OdORDER_DIGIT_FIRST && o <= OdORDER_DIGIT_LAST;
}

bool OdChar::IsAlpha() const {
  const uint16_t o = GetOrder();
  return o >= OdORDER_LETTER_FIRST && o <= OdORDER_LETTER_LAST;
}

bool OdChar::IsHan() const { return GetOrder() >= OdORDER_HAN_FIRST; }
