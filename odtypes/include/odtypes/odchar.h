#pragma once
// One character of a code set: either a value of its own or a reference to a unit inside a text
// (a string's buffer, a stored value). A character maps itself into other code sets through
// Unicode, changes case through the Unicode properties and classifies itself by its collation
// order. A character never owns text; one that refers into a text is valid only while that text
// exists unchanged.
#include <cstdint>

#include <odtypes/odtypedefs.h>
#include <odtypes/odtypes_export.h>

class OdString;
class OdStringIterator;

class ODTYPES_EXPORT OdChar {
 public:
  // A 16-bit code of its own; code set 255 means the default 16-bit code set, language 255 the
  // default language.
  OdChar(char16_t code, uint8_t codeSet = OdCS_DEFAULT, uint8_t language = OdLANG_DEFAULT);
  // A byte of its own; code set 255 means the default 8-bit code set.
  OdChar(char c, uint8_t codeSet = OdCS_DEFAULT, uint8_t language = OdLANG_DEFAULT);
  // Refers to the unit at position. Code set 255 gives the default 8-bit code set, the default
  // language and byte order 1. The byte order is the mode byte of the codecs (2 swapped, any
  // other value host order).
  OdChar(char* position, uint8_t codeSet, uint8_t language, uint8_t byteOrder);
  // Refers to the unit at a byte offset of a string's text.
  OdChar(const OdString& string, uint16_t byteOffset);
  // An own-value copy with the source's code set and language, byte order 1.
  OdChar(const OdChar& other);
  virtual ~OdChar();

  // No position, value 0, the code set and language (255: default), byte order 1.
  void Init(uint8_t codeSet, uint8_t language);
  // Drops the position.
  void Destroy() { m_position = nullptr; }

  // The first byte.
  operator char() const;
  // A 16-bit code set reads the unit with the byte order; an 8-bit one gives the byte.
  operator char16_t() const;
  // The code as a number (the same as the 16-bit conversion).
  char16_t Code() const { return static_cast<char16_t>(*this); }

  // On a character that refers into a text the source is mapped to this code set and written in
  // place; on an own-value character its value, code set, language and byte order are copied.
  OdChar& operator=(const OdChar& other);
  // Writes the byte without conversion.
  OdChar& operator=(char c);
  // Writes one 16-bit unit without conversion. On a character of an 8-bit code set that refers
  // into a text only the low byte is written, so the text's terminator is never overwritten.
  OdChar& operator=(char16_t c);

  // The other character mapped to this code set, compared by code.
  bool operator==(const OdChar& other) const;
  bool operator!=(const OdChar& other) const { return !(*this == other); }
  // Against the char in the default 8-bit code set.
  bool operator==(char c) const;
  bool operator!=(char c) const { return !(*this == c); }
  // Against the code in the default 16-bit code set.
  bool operator==(char16_t c) const;
  bool operator!=(char16_t c) const { return !(*this == c); }

  // Case mapping through the Unicode properties. With an iterator, ToUpper hands it the
  // characters of a case expansion (German SS, AE ...) to yield next.
  OdChar ToUpper(OdStringIterator* iterator = nullptr) const;
  OdChar ToLower(OdStringIterator* iterator = nullptr) const;

  // A character of the target code set (own value, this language); a copy when the target is
  // this code set or either is 0.
  OdChar MapTo(uint8_t codeSet) const;

  // Classification by collation order.
  bool IsSpace() const;   // below 80 (controls and the zero character included)
  bool IsSymbol() const;  // 80 .. 16127
  bool IsDigit() const;   // 0x3F00 .. 0x3FFF
  bool IsAlpha() const;   // 0x4000 .. 0x7FFF
  bool IsHan() const;     // 0x8000 and up
  // The collation order of the character alone (no language variants, no contractions).
  uint16_t GetOrder() const;

  uint8_t GetCodeSet() const { return m_codeSet; }
  uint8_t GetLanguage() const { return m_language; }
  uint8_t GetByteOrder() const { return m_byteOrder; }
  const char* GetPosition() const { return m_position; }

 private:
  char* m_position = nullptr;
  uint8_t m_codeSet = 0;
  uint8_t m_language = 0;
  uint8_t m_byteOrder = 1;
  char16_t m_value = 0;
};
