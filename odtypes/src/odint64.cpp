/*
 * A signed 64-bit integer kept as an unsigned low and a signed high 32-bit half in two's
 * complement. Addition is the base: subtraction adds the negated operand, and multiplication and
 * the conversion from double are built on repeated addition. Division works on the magnitudes as
 * uint64_t and applies the sign at the end.
 */
#include <odtypes/odint64.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <odbasics/oderror.h>

namespace {

uint64_t Bits(const OdInt64& v) {
  return static_cast<uint64_t>(static_cast<uint32_t>(v.GetHigh())) << 32 | v.GetLow();
}

OdInt64 FromBits(uint64_t bits) {
  return OdInt64(static_cast<uint32_t>(bits), static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
}

bool Negative(const OdInt64& v) { return v.GetHigh() < 0; }
bool Zero(const OdInt64& v) { return v.GetHigh() == 0 && v.GetLow() == 0; }

}  // namespace

// Only seven significant digits survive: 1234567890 prints as 1.234568E+09 and becomes 1234568000.
// Digits beyond the exponent are dropped, so 12.9 gives 12. Magnitudes above kLimit are clamped to
// 2^63 - 1 before the sign is applied.
OdInt64::OdInt64(double value) {
  constexpr double kLimit = 9.223372036854775e18;
  const bool negative = value < 0;
  const double magnitude = negative ? -value : value;
  OdInt64 result;
  if (magnitude > kLimit) {
    result = OdInt64(0xFFFFFFFFu, 0x7FFFFFFF);
  } else if (magnitude >= 1) {
    // Seven significant digits, as "%E" prints them; then the remaining powers of ten.
    char text[64];
    std::snprintf(text, sizeof text, "%E", magnitude);
    const char* e = std::strchr(text, 'E');
    int exponent = e ? std::atoi(e + 1) : 0;
    const OdInt64 ten(10);
    result = OdInt64(text[0] - '0');
    for (const char* p = text + 2; p < e && exponent > 0; ++p, --exponent)
      result = result * ten + OdInt64(*p - '0');
    for (; exponent > 0; --exponent) result = result * ten;
  }
  *this = negative ? -result : result;
}

OdInt64 OdInt64::operator+(const OdInt64& other) const {
  const uint32_t low = m_low + other.m_low;
  // An unsigned sum that wrapped is smaller than either operand: 0xFFFFFFFF + 1 gives 0, so carry
  // is 1.
  const uint32_t carry = low < m_low ? 1u : 0u;
  return OdInt64(low, static_cast<int32_t>(static_cast<uint32_t>(m_high) +
                                           static_cast<uint32_t>(other.m_high) + carry));
}

OdInt64 OdInt64::operator-() const { return ~*this + OdInt64(1); }

OdInt64 OdInt64::operator-(const OdInt64& other) const { return *this + -other; }

OdInt64 OdInt64::operator*(const OdInt64& other) const {
  // Two's-complement product modulo 2^64: the right operand's bits from the top down.
  const uint64_t right = Bits(other);
  OdInt64 accumulator;
  for (int bit = 63; bit >= 0; --bit) {
    accumulator = accumulator + accumulator;
    if (right >> bit & 1u) accumulator = accumulator + *this;
  }
  return accumulator;
}

OdInt64 OdInt64::operator<<(unsigned count) const {
  uint32_t low = m_low;
  uint32_t high = static_cast<uint32_t>(m_high);
  for (unsigned i = 0; i < count && i < 64; ++i) {
    // The top bit of low has to move over before low is shifted. Counts of 64 or more leave 0.
    high = high << 1 | low >> 31;
    low <<= 1;
  }
  return OdInt64(low, static_cast<int32_t>(high));
}

OdInt64 OdInt64::operator>>(unsigned count) const {
  uint32_t low = m_low;
  int32_t high = m_high;
  for (unsigned i = 0; i < count && i < 64; ++i) {
    low = low >> 1 | static_cast<uint32_t>(high) << 31;
    // Copies of the sign bit come in from the top, so -5 >> 1 is -3.
    high = high < 0 ? static_cast<int32_t>(static_cast<uint32_t>(high) >> 1 | 0x80000000u)
                    : static_cast<int32_t>(static_cast<uint32_t>(high) >> 1);
  }
  return OdInt64(low, high);
}

// -2^63 has no positive counterpart and stays as it is.
OdInt64 OdInt64::Abs() const { return Negative(*this) || Zero(*this) ? -*this : *this; }

OdInt64 OdInt64::Division(const OdInt64& divisor, int remainder, int* status) const {
  if (status) *status = 0;
  if (Zero(divisor)) {
    // A zero divisor would never let the long division finish: refuse it.
    if (status) *status = OdERR_ILLEGAL_PARAM;
    return OdInt64();
  }
  // Quotient and remainder share this sign: 7 by -2 gives -3 and -1.
  const bool negate = !Zero(*this) && Negative(*this) != Negative(divisor);
  const uint64_t dividend = Bits(Abs());
  const uint64_t d = Bits(divisor.Abs());
  uint64_t quotient = 0;
  uint64_t rest = 0;
  // Bits 62 down to 0 of the dividend (bit 63 of -2^63 is not taken).
  for (int bit = 62; bit >= 0; --bit) {
    rest = rest << 1 | (dividend >> bit & 1u);
    // rest is below d at the start of each round, so one subtraction per bit is enough.
    if (rest >= d) {
      rest -= d;
      quotient |= uint64_t{1} << bit;
    }
  }
  OdInt64 result = FromBits(remainder ? rest : quotient);
  return negate ? -result : result;
}
