// The inline arctangent and remainder of extended values against the C library's atanl and fmodl:
// the same bits and the same floating-point flags over edge cases and a spread of magnitudes.

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "acoustic/pathpoint.h"
#include "turnremainder.h"
#include "x87functions.h"

namespace {

// The ten bytes of an extended value that carry it (the rest is padding).
bool SameExtendedBits(long double a, long double b)
{
    return std::memcmp(&a, &b, 10) == 0;
}

std::string Bits(long double v)
{
    unsigned char bytes[10];
    std::memcpy(bytes, &v, sizeof bytes);
    std::string text;
    static const char* digits = "0123456789abcdef";
    for (int i = 9; i >= 0; --i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

long double Make(uint64_t mantissa, uint16_t signAndExponent)
{
    long double v = 0.0L;
    std::memcpy(&v, &mantissa, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&v) + 8, &signAndExponent, 2);
    return v;
}

// Edge cases of both functions: zeros, the ends of the range, subnormals, infinities, quiet and
// signalling NaNs with payloads, and the multiples of a turn the angles meet.
std::vector<long double> EdgeValues()
{
    constexpr long double inf = std::numeric_limits<long double>::infinity();
    std::vector<long double> values = {
        0.0L, -0.0L, 1.0L, -1.0L, 0.5L, -0.5L, 1e-20L, -1e-20L, 1e20L, -1e20L, 3.0L, 1e300L, -1e300L,
        1e4000L, -1e4000L, LDBL_MAX, -LDBL_MAX, LDBL_MIN, -LDBL_MIN, LDBL_TRUE_MIN, -LDBL_TRUE_MIN,
        inf, -inf, std::numeric_limits<long double>::quiet_NaN(), -std::numeric_limits<long double>::quiet_NaN(),
        Make(0xC000000000001234ull, 0x7FFF),  // quiet NaN with a payload
        Make(0x8000000000005678ull, 0xFFFF),  // signalling NaN, negative
        Make(0x0000000000000001ull, 0x0000),  // subnormal
        kPathTwoPi, -kPathTwoPi, 2.0L * kPathTwoPi, -2.0L * kPathTwoPi, 3.0L * kPathTwoPi, kPathPi,
        kPathHalfPi, 1e6L * kPathTwoPi};
    for (const long double v : {2.0L * kPathTwoPi, -2.0L * kPathTwoPi, kPathTwoPi}) {
        values.push_back(std::nextafter(v, inf));
        values.push_back(std::nextafter(v, -inf));
    }
    return values;
}

// A spread over every magnitude of both signs, with varied mantissas (a fixed sequence).
std::vector<long double> SpreadValues()
{
    std::vector<long double> values;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 4000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const int exponent = static_cast<int>(state >> 56) % 140 - 70;
        const long double mantissa = static_cast<long double>(state >> 11) / 9007199254740992.0L;
        long double v = std::ldexp(1.0L + mantissa, exponent);
        if ((state >> 7) & 1u)
            v = -v;
        values.push_back(v);
    }
    return values;
}

struct Outcome {
    long double value;
    int flags;
};

// volatile: the library's function is called at run time, never folded by the compiler.
template <typename F>
Outcome WithFlags(F f)
{
    std::feclearexcept(FE_ALL_EXCEPT);
    const long double value = f();
    return {value, std::fetestexcept(FE_ALL_EXCEPT)};
}

void ExpectSame(const Outcome& ours, const Outcome& library, const std::string& what)
{
    EXPECT_TRUE(SameExtendedBits(ours.value, library.value))
        << what << ": inline " << Bits(ours.value) << ", library " << Bits(library.value);
    EXPECT_EQ(ours.flags, library.flags) << what;
}

// The double-precision remainder of a turn the wedge angles take, against std::fmod: the bits and the
// flags at and beside 0, one turn and two turns either way, negative values of a turn or more (whose
// remainder keeps the sign), subnormals, huge values, infinities and NaNs, and a spread of angles.
TEST(AcousticTurnRemainder, IsTheLibrarysRemainderBitForBitWithItsFlags)
{
    const double turn = static_cast<double>(kPathTwoPi);
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0, -0.0, 1e-300, -1e-300, std::numeric_limits<double>::denorm_min(),
                                  -std::numeric_limits<double>::denorm_min(), 1.0, -1.0, 1e300, -1e300,
                                  DBL_MAX, -DBL_MAX, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::signaling_NaN()};
    for (double edge : {turn, 2.0 * turn, 3.0 * turn, 0.5 * turn}) {
        for (double sign : {1.0, -1.0}) {
            const double v = sign * edge;
            values.push_back(v);
            values.push_back(std::nextafter(v, inf));
            values.push_back(std::nextafter(v, -inf));
        }
    }
    for (int k = -400; k <= 400; ++k)
        values.push_back(k * 0.0471 + static_cast<double>(kPathPi));
    constexpr int kChecked = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT;
    for (double v : values) {
        SCOPED_TRACE(testing::Message() << "value " << v);
        std::feclearexcept(FE_ALL_EXCEPT);
        const double expected = std::fmod(v, turn);
        const int expectedFlags = std::fetestexcept(kChecked);
        std::feclearexcept(FE_ALL_EXCEPT);
        const double got = TurnRemainder(v, turn);
        const int gotFlags = std::fetestexcept(kChecked);
        EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << expected << " vs " << got;
        EXPECT_EQ(expectedFlags, gotFlags);
    }
}

}  // namespace

TEST(AcousticX87Functions, ArctangentIsTheLibrarysBitForBitWithItsFlags)
{
    std::vector<long double> values = EdgeValues();
    const std::vector<long double> spread = SpreadValues();
    values.insert(values.end(), spread.begin(), spread.end());
    for (const long double x : values) {
        volatile long double operand = x;
        const Outcome mine = WithFlags([&] { return X87Arctangent(operand); });
        const Outcome library = WithFlags([&] { return std::atan(operand); });
        ExpectSame(mine, library, "atan of " + Bits(x));
    }
}

TEST(AcousticX87Functions, RemainderIsTheLibrarysBitForBitWithItsFlags)
{
    std::vector<long double> values = EdgeValues();
    const std::vector<long double> spread = SpreadValues();
    values.insert(values.end(), spread.begin(), spread.end());
    // The turn the path angles are reduced by, and divisors far smaller and larger than the dividends.
    for (const long double y : {kPathTwoPi, -kPathTwoPi, 1.5L, 1e-30L, 1e30L, LDBL_TRUE_MIN}) {
        for (const long double x : values) {
            volatile long double dividend = x;
            volatile long double divisor = y;
            const Outcome mine = WithFlags([&] { return X87Remainder(dividend, divisor); });
            const Outcome library = WithFlags([&] { return std::fmod(dividend, divisor); });
            ExpectSame(mine, library, "fmod of " + Bits(x) + " by " + Bits(y));
        }
    }
}
