// The recovery file's checksum over sizes beyond 32 bits. Where the processor multiplies
// carry-less (PCLMULQDQ), runs of 64 bytes and more are folded sixty-four bytes at a time and
// reduced to the same CRC-32; the rest goes through odbasics sixteen bytes at a time.

#include "crc32wide.h"

#include <odbasics/checksum.h>

#include <algorithm>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace odstore {

namespace {

// Continues the sum with length bytes (no limit on the size) through odbasics.
uint32_t Bytewise(const unsigned char* data, uint64_t length, uint32_t crc) {
    while (length > 0) {
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(length, uint64_t{1} << 30));
        crc = CalcCheckSum(data, piece, &crc);
        data += piece;
        length -= piece;
    }
    return crc;
}

#if defined(__x86_64__)

#define ODSTORE_CLMUL __attribute__((target("pclmul,sse4.1")))

ODSTORE_CLMUL inline __m128i Load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One lane folded forward by the distance k stands for, plus the next 16 bytes.
ODSTORE_CLMUL inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Folding of the reflected polynomial 0xEDB88320: the register (the sum before its final
// inversion) is xored into the first 16 bytes, four 128-bit lanes are folded across 64 bytes
// (x^(4*128+32) and x^(4*128-32) mod P), folded into one lane, the rest folded 16 bytes at a
// time (x^(128+32), x^(128-32)), and the 128 bits left are reduced to 32 by two more folds and a
// Barrett reduction. length is a multiple of 16, at least 64.
ODSTORE_CLMUL uint32_t FoldClmul(uint32_t reg, const unsigned char* p, uint64_t length) {
    const __m128i k1k2 = _mm_set_epi64x(0x00000001c6e41596LL, 0x0000000154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x00000000ccaa009eLL, 0x00000001751997d0LL);
    const __m128i k5 = _mm_set_epi64x(0, 0x0000000163cd6124LL);
    const __m128i poly = _mm_set_epi64x(0x00000001f7011641LL, 0x00000001db710641LL);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
    p += 64;
    length -= 64;
    for (; length >= 64; length -= 64, p += 64) {
        x1 = Fold(x1, k1k2, Load(p));
        x2 = Fold(x2, k1k2, Load(p + 16));
        x3 = Fold(x3, k1k2, Load(p + 32));
        x4 = Fold(x4, k1k2, Load(p + 48));
    }
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    for (; length >= 16; length -= 16, p += 16) x1 = Fold(x1, k3k4, Load(p));
    // 128 bits to 64, adding the 32 zero bits of the reflected form.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
    // 64 bits to 32 plus a remainder.
    const __m128i upper = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), upper);
    // Barrett reduction of 64 bits to the 32-bit remainder.
    const __m128i whole = x1;
    x1 = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10), mask32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, poly, 0x00), whole);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

#undef ODSTORE_CLMUL

bool HasClmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

#endif

// a * b modulo the polynomial, both in the reflected form (x^0 is the top bit).
uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if (a & bit) product ^= b;
        b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

}  // namespace

uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t secondLength) {
    // The sum is linear: the first sum carried over secondLength zero bytes (multiplied by
    // x^(8 secondLength)), xored with the second sum; the conditioning of both cancels.
    uint32_t power = 1u << 23;  // x^8, one byte
    uint32_t shift = 1u << 31;  // x^0
    for (; secondLength != 0; secondLength >>= 1) {
        if (secondLength & 1) shift = MultiplyModP(power, shift);
        power = MultiplyModP(power, power);
    }
    return MultiplyModP(shift, first) ^ second;
}

uint32_t Crc32Wide(const unsigned char* data, uint64_t length, uint32_t previous) {
    if (data == nullptr || length == 0) return previous;
    uint32_t crc = previous;
#if defined(__x86_64__)
    if (length >= 64 && HasClmul()) {
        const uint64_t bulk = length & ~uint64_t{15};
        crc = ~FoldClmul(~crc, data, bulk);
        data += bulk;
        length -= bulk;
    }
#endif
    return Bytewise(data, length, crc);
}

}  // namespace odstore
