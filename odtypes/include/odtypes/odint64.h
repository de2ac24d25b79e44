#pragma once
// The database's signed 64-bit integer: a low word (u32) and a high word (i32), two's complement
// across both, with the arithmetic done on the pair. Stored as 8 bytes: the low word, then the
// high word, each 32-bit word in the byte order of the mode byte.
#include <cstdint>

#include <odtypes/odtypes_export.h>

class OdString;

class ODTYPES_EXPORT OdInt64 {
 public:
  OdInt64() = default;
  OdInt64(const OdInt64& other) = default;
  // Sign-extended.
  OdInt64(int32_t value) : m_low(static_cast<uint32_t>(value)), m_high(value < 0 ? -1 : 0) {}
  // High word 0.
  OdInt64(uint32_t value) : m_low(value), m_high(0) {}
  OdInt64(uint32_t low, int32_t high) : m_low(low), m_high(high) {}
  // Truncates toward zero, keeping seven significant digits; magnitudes above
  // 9.223372036854775e18 become +-(2^63 - 1), magnitudes below 1 become 0.
  explicit OdInt64(double value);

  OdInt64& operator=(const OdInt64& other) = default;
  OdInt64& operator=(int32_t value) { return *this = OdInt64(value); }
  OdInt64& operator=(uint32_t value) { return *this = OdInt64(value); }

  // Appends the value's text under the format: literals as they stand; %S, %d and %i the
  // decimal digits, %o "0" and octal, %x "0x" and hex, %X "0X" and upper-case hex, each with "-"
  // before a negative value; "%" and another character stay as they are.
  void PrintToOdString(OdString& out, const char* format = "%S") const;
  // Reads the text under the format (literals must match; a numeric directive takes a sign and
  // a base prefix: "0x" hex, "0" octal, else decimal, which %x/%X, %o and %d/%i insist on). A
  // text that does not fit, or a value above 2^63 - 1, gives -1.
  void ScanFromOdString(const OdString& in, const char* format = "%S");

  uint32_t GetLow() const { return m_low; }
  int32_t GetHigh() const { return m_high; }

  bool operator==(const OdInt64& other) const {
    return m_low == other.m_low && m_high == other.m_high;
  }
  bool operator!=(const OdInt64& other) const { return !(*this == other); }
  // Signed order: high words signed, then low words unsigned.
  bool operator<(const OdInt64& other) const {
    return m_high != other.m_high ? m_high < other.m_high : m_low < other.m_low;
  }
  bool operator>(const OdInt64& other) const { return other < *this; }
  bool operator<=(const OdInt64& other) const { return !(other < *this); }
  bool operator>=(const OdInt64& other) const { return !(*this < other); }

  OdInt64 operator+(const OdInt64& other) const;
  OdInt64 operator-(const OdInt64& other) const;
  OdInt64 operator-() const;
  OdInt64 operator*(const OdInt64& other) const;
  // Division by zero gives 0 (see Division).
  OdInt64 operator/(const OdInt64& other) const { return Division(other, 0); }
  OdInt64 operator%(const OdInt64& other) const { return Division(other, 1); }
  OdInt64 operator<<(unsigned count) const;
  OdInt64 operator>>(unsigned count) const;  // arithmetic: the sign is kept
  OdInt64 operator|(const OdInt64& other) const {
    return OdInt64(m_low | other.m_low, m_high | other.m_high);
  }
  OdInt64 operator&(const OdInt64& other) const {
    return OdInt64(m_low & other.m_low, m_high & other.m_high);
  }
  OdInt64 operator~() const { return OdInt64(~m_low, ~m_high); }

  // The compound forms update the value and return a copy of the new value.
  OdInt64 operator+=(const OdInt64& other) { return *this = *this + other; }
  OdInt64 operator-=(const OdInt64& other) { return *this = *this - other; }
  OdInt64 operator*=(const OdInt64& other) { return *this = *this * other; }
  OdInt64 operator/=(const OdInt64& other) { return *this = *this / other; }
  OdInt64 operator%=(const OdInt64& other) { return *this = *this % other; }
  OdInt64 operator<<=(unsigned count) { return *this = *this << count; }
  OdInt64 operator>>=(unsigned count) { return *this = *this >> count; }
  OdInt64& operator++() { *this = *this + OdInt64(1); return *this; }
  OdInt64& operator--() { *this = *this - OdInt64(1); return *this; }

  // The value, or its negation when it is not greater than 0 (-2^63 stays itself).
  OdInt64 Abs() const;
  // The quotient (remainder 0) or the remainder (non-zero), both truncating toward zero; the
  // remainder takes the quotient's sign. A zero divisor gives 0 and, when status is given,
  // -2002 in it (0 otherwise).
  OdInt64 Division(const OdInt64& divisor, int remainder, int* status = nullptr) const;

 private:
  uint32_t m_low = 0;
  int32_t m_high = 0;
};
