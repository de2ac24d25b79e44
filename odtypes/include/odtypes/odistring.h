#pragma once
// Two simple string values for 8-bit Western text (ANSI with the additions 0x8C, 0x9C and 0x9F):
// a plain zero-terminated text without code set or language, ordered by a fixed one-byte sort
// key per character. OdIString sorts case-sensitively (lower case just before upper case) and
// ignores accents; OdCaseIString ignores case and, unless its mode has 0x20, accents. A value can
// hold its text already turned into sort keys (mode 0x80, the index-key form). An empty text is
// held as no text.
#include <cstdint>

#include <odtypes/odtypes_export.h>

// Mode bits of the two classes.
inline constexpr uint8_t OdISTR_KEYFORM = 0x80;  // the text holds sort keys
inline constexpr uint8_t OdISTR_ACCENTS = 0x20;  // OdCaseIString: the comparison counts accents

template <bool CaseInsensitive>
class ODTYPES_EXPORT OdIStringT {
 public:
  OdIStringT() = default;
  // Copies the text; the mode becomes 0.
  OdIStringT(const OdIStringT& other);
  // One character; 0 gives no text.
  OdIStringT(char c);
  OdIStringT(const char* text);
  // The first count bytes (a bounded copy that pads with zeros); count 0 gives no text.
  OdIStringT(const char* text, uint16_t count);
  OdIStringT(int value);            // "%d"
  OdIStringT(short value);          // "%d"
  OdIStringT(long value);           // "%ld"
  OdIStringT(unsigned long value);  // "%lu"
  OdIStringT(double value);         // "%f"
  ~OdIStringT();

  // The text read as a decimal number (0 without text).
  operator int() const;
  operator short() const;
  operator long() const;
  operator double() const;

  // Copies the text and takes over the mode; self-assignment does nothing.
  OdIStringT& operator=(const OdIStringT& other);
  // Copies the text; the mode becomes 0.
  OdIStringT& operator=(const char* text);
  OdIStringT& operator+=(const OdIStringT& other);

  // By the sort-key comparison with both values' modes and no length limit.
  bool operator==(const OdIStringT& other) const { return Compare(other) == 0; }
  bool operator!=(const OdIStringT& other) const { return Compare(other) != 0; }
  bool operator<(const OdIStringT& other) const { return Compare(other) < 0; }
  bool operator>(const OdIStringT& other) const { return Compare(other) > 0; }
  bool operator<=(const OdIStringT& other) const { return Compare(other) <= 0; }
  bool operator>=(const OdIStringT& other) const { return Compare(other) >= 0; }
  bool operator!() const { return m_text == nullptr; }
  // The byte at the index, which must lie inside the text.
  char& operator[](int index) { return m_text[index]; }

  OdIStringT& Insert(const OdIStringT& other, uint16_t pos);
  OdIStringT& Replace(const OdIStringT& other, uint16_t pos);
  OdIStringT& Fill(uint16_t length, char c);
  OdIStringT& Expand(uint16_t length, char c);
  OdIStringT& ToUpper();
  OdIStringT& ToLower();
  OdIStringT& SpaceToZero();
  OdIStringT& ZeroToSpace();
  // The first byte position of the other's bytes (exact), or -1.
  int SubStringPos(const OdIStringT& other) const;
  OdIStringT& Cut(uint16_t pos, uint16_t count);
  OdIStringT Copy(uint16_t pos, uint16_t count) const;

  // The text (null without one), its length and the mode.
  const char* StrGet() const { return m_text; }
  uint16_t Len() const;
  uint8_t GetMode() const { return m_mode; }
  void SetMode(uint8_t mode) { m_mode = mode; }

  // Three-way sort-key comparison (count characters, 0 no limit).
  int Compare(const OdIStringT& other, uint16_t count = 0) const;

 private:
  void Set(const char* text, uint32_t length);

  char* m_text = nullptr;
  uint8_t m_mode = 0;
};

template <bool CaseInsensitive>
OdIStringT<CaseInsensitive> operator+(const OdIStringT<CaseInsensitive>& left,
                                      const OdIStringT<CaseInsensitive>& right) {
  OdIStringT<CaseInsensitive> result(left);
  result += right;
  return result;
}

extern template class OdIStringT<false>;
extern template class OdIStringT<true>;

using OdIString = OdIStringT<false>;
using OdCaseIString = OdIStringT<true>;
