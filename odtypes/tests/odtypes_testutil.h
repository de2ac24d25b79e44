#pragma once
// Helpers of the odtypes tests: strings of a given code set built from bytes or units, and a
// guard that restores the process defaults of the language context.
#include <cstdint>
#include <string>
#include <vector>

#include <odintl/odlangcontext.h>
#include <odtypes/odstring.h>

// An 8-bit string of the code set holding exactly the given bytes: the bytes go through a string
// of code set 0, whose text is taken over unconverted.
inline OdString Str8(const char* bytes, uint8_t codeSet = OdCS_ANSI, uint8_t language = 1) {
  OdString raw(OdCS_NONE, language);
  raw = bytes;
  OdString s(codeSet, language);
  s.Insert(raw, 0);
  return s;
}

// A Unicode string holding exactly the given units.
inline OdString Str16(const char16_t* units, uint8_t language = 1) {
  OdString s(OdCS_UNICODE, language);
  s = units;
  s.SetLanguage(language);
  return s;
}

inline std::vector<uint8_t> Bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

inline std::u16string Units(const OdString& s) { return std::u16string(s.WStrGet(), s.Len()); }

// Restores the defaults of the language context when the test ends.
class DefaultsGuard {
 public:
  DefaultsGuard()
      : m_codeSet(OdLanguageContext::GetDefaultCodeSet()),
        m_code8(OdLanguageContext::GetDefault8CodeSet()),
        m_code16(OdLanguageContext::GetDefault16CodeSet()),
        m_language(OdLanguageContext::GetDefaultLanguage()),
        m_cmpOp(OdLanguageContext::GetDefaultCmpOp()) {}
  ~DefaultsGuard() {
    OdLanguageContext::SetDefaultCodeSet(m_code16);
    OdLanguageContext::SetDefaultCodeSet(m_code8);
    OdLanguageContext::SetDefaultCodeSet(m_codeSet);
    OdLanguageContext::SetDefaultLanguage(m_language);
    OdLanguageContext::SetDefaultCmpOp(m_cmpOp);
  }

 private:
  uint8_t m_codeSet, m_code8, m_code16, m_language;
  uint16_t m_cmpOp;
};
