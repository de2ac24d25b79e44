#pragma once

// Keys of the engine's direct-mapped caches of pure results: values are told apart by their bits
// (equal bits give equal results; -0.0 and 0.0, or two NaNs, are different keys), hashed by FNV-1a
// over each value's 32-bit pattern.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

// Bitwise equality of two values.
template <typename T>
bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

constexpr uint64_t kFloatBitsHashSeed = 0xCBF29CE484222325ull;

// hash with the bits of value mixed in.
inline uint64_t MixFloatBits(uint64_t hash, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return (hash ^ bits) * 0x100000001B3ull;
}

// The hash of values, in their order.
inline uint64_t HashFloatBits(std::initializer_list<float> values)
{
    uint64_t hash = kFloatBitsHashSeed;
    for (float value : values)
        hash = MixFloatBits(hash, value);
    return hash;
}

// The bits of an 80-bit extended value: the first ten bytes of its storage (the rest is padding).
static_assert(std::numeric_limits<long double>::digits == 64, "long double is the 80-bit extended format");
constexpr size_t kExtendedBytes = 10;

// Writes the bits of the extended value stored at value to to[0..kExtendedBytes), read from its storage
// with the vector unit: the bytes the x87 unit's 10-byte store of the value would write (it loads and
// stores an extended value unchanged, a signalling NaN included), without its slow load and store, whose
// store a following 8-byte read of the same bytes waits for.
inline void CopyExtendedBits(const long double& value, unsigned char* to)
{
    std::memcpy(to, &value, kExtendedBytes);
}
