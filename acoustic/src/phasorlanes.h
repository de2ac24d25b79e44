#pragma once

// The phasors e^(j x) of four phases at a time, each part in lanes of its own: the kernel of
// UnitPhasors and of the bends' coefficients, inline wherever four phases are turned.

#include <immintrin.h>

namespace phasorlanes {

// The phasors e^(j x) of phases |x| <= kPhasorReach (or 0, or at least kPhasorFloor): the phase
// reduced by the multiple n of pi / 2 nearest to it, then the sine and cosine of the rest y in
// [-pi/4, pi/4] by their minimax polynomials, turned by n quarter turns. pi / 2 is split into a
// head of 33 bits, so that n times it is exact for n < 2^20 and x minus it too (the two lie within a
// factor two of each other), and a tail: y has an error of half a unit in its last place and about
// 1e-20 besides, the polynomials within a unit. Each part comes within about two units in the last
// place of the library's value, not always the same bits. Smaller nonzero phases would underflow in
// the polynomials, larger ones lose the reduction: they take the library's functions.
constexpr double kPhasorReach = 4e5;
constexpr double kPhasorFloor = 1e-70;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
constexpr double kHalfPiHead = 1.57079632673412561417e+00;  // the first 33 bits of pi / 2
constexpr double kHalfPiTail = 6.07710050650619224932e-11;  // pi / 2 - kHalfPiHead
constexpr double kSine[6] = {-1.66666666666666324348e-01, 8.33333333332248946124e-03, -1.98412698298579493134e-04,
                             2.75573137070700676789e-06,  -2.50507602534068634195e-08, 1.58969099521155010221e-10};
constexpr double kCosine[6] = {4.16666666666666019037e-02,  -1.38888888888741095749e-03, 2.48015872894767294178e-05,
                               -2.75573143513906633035e-07, 2.08757232129817482790e-09,  -1.13596475577881948265e-11};

// c + z inner, of four lanes.
__attribute__((target("avx2"))) inline __m256d Term(double c, __m256d z, __m256d inner)
{
    return _mm256_add_pd(_mm256_set1_pd(c), _mm256_mul_pd(z, inner));
}

// The cosines and sines of the four phases given, the same operations in every lane; returns the mask
// of the lanes within reach (bit i for lane i). A lane out of reach computes with phase 0 (so that it
// raises no flag the library would not) and is not meaningful.
__attribute__((target("avx2"), always_inline)) inline int PhasorPartsOfFour(__m256d given, __m256d& cosines,
                                                                           __m256d& sines)
{
    // A lane out of reach takes phase 0 here, so that it raises no flag the library would not.
    const __m256d a = _mm256_andnot_pd(_mm256_set1_pd(-0.0), given);
    const __m256d within = _mm256_and_pd(
        _mm256_cmp_pd(a, _mm256_set1_pd(kPhasorReach), _CMP_LE_OQ),
        _mm256_or_pd(_mm256_cmp_pd(a, _mm256_set1_pd(kPhasorFloor), _CMP_GE_OQ), _mm256_cmp_pd(a, _mm256_setzero_pd(), _CMP_EQ_OQ)));
    const __m256d x = _mm256_and_pd(given, within);
    const __m256d n =
        _mm256_round_pd(_mm256_mul_pd(x, _mm256_set1_pd(kTwoOverPi)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d y = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(n, _mm256_set1_pd(kHalfPiHead))),
                                    _mm256_mul_pd(n, _mm256_set1_pd(kHalfPiTail)));
    const __m256d z = _mm256_mul_pd(y, y);
    const __m256d rs = Term(kSine[1], z, Term(kSine[2], z, Term(kSine[3], z, Term(kSine[4], z, _mm256_set1_pd(kSine[5])))));
    const __m256d sine = _mm256_add_pd(y, _mm256_mul_pd(_mm256_mul_pd(z, y), Term(kSine[0], z, rs)));
    const __m256d rc = _mm256_mul_pd(
        z, Term(kCosine[0], z,
                Term(kCosine[1], z, Term(kCosine[2], z, Term(kCosine[3], z, Term(kCosine[4], z, _mm256_set1_pd(kCosine[5])))))));
    const __m256d hz = _mm256_mul_pd(_mm256_set1_pd(0.5), z);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d w = _mm256_sub_pd(one, hz);
    const __m256d cosine = _mm256_add_pd(w, _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(one, w), hz), _mm256_mul_pd(z, rc)));
    // The quarter turns: odd ones swap the parts, the sine is negated in quarters 2 and 3, the cosine
    // in 1 and 2.
    const __m256i quarter = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(n));
    const __m256d odd = _mm256_castsi256_pd(
        _mm256_cmpeq_epi64(_mm256_and_si256(quarter, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(1)));
    const __m256d sineSign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(quarter, _mm256_set1_epi64x(2)), 62));
    const __m256d cosineSign = _mm256_castsi256_pd(
        _mm256_slli_epi64(_mm256_and_si256(_mm256_add_epi64(quarter, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(2)), 62));
    cosines = _mm256_xor_pd(_mm256_blendv_pd(cosine, sine, odd), cosineSign);
    sines = _mm256_xor_pd(_mm256_blendv_pd(sine, cosine, odd), sineSign);
    return _mm256_movemask_pd(within);
}

}  // namespace phasorlanes
