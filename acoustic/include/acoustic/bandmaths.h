#pragma once

#include <emmintrin.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "acoustic/complexconstants.h"

// Functions of many bands at once with the C library's vector maths (glibc libmvec): four lanes at a
// time on a processor with AVX2, two otherwise.

// Whether the processor has AVX2: the functions here then take four bands (or two complex values) at a
// time. Asked for every few bands, so the answer is kept where a call reads it inline: 1 or 0 once
// the processor was asked (DetectWideLanes), -1 before.
extern std::atomic<int> wideLanesState;
bool DetectWideLanes();
[[gnu::always_inline]] inline bool HasWideLanes()
{
    const int known = wideLanesState.load(std::memory_order_relaxed);
    return known >= 0 ? known != 0 : DetectWideLanes();
}

// Modulus and argument of n complex values, each rounded to single precision: moduli[i] is
// static_cast<float>(std::abs(z)) and arguments[i] static_cast<float>(std::arg(z)) of
// z = (re[i], im[i]), bit for bit. Pairs are first taken with cheaper double-precision forms whose
// error is far below the distance that could change the single-precision rounding; a value that
// lies near a rounding boundary, or a part that is 0, not finite or out of range, takes the library's
// functions.
void PolarForm(const double* re, const double* im, int n, float* moduli, float* arguments);

// out[i] = UnitPhasor(phases[i]) for i < n, with the vector sine and cosine: each part within a few
// units in the last place of the scalar functions' value (not always the same bits). A phase gives the
// same phasor wherever it stands among the others. out must not overlap phases.
void UnitPhasors(const double* phases, int n, HComplex* out);
// out[i] = double(scales[i]) * u[i] for i < n (up to kBandCount), u[i] the phasor UnitPhasors gives of
// phases[i], bit for bit: on a processor with AVX2 four values at a time, without an array of all the
// phasors. out must not overlap phases or scales.
void ScaledUnitPhasors(const double* phases, const float* scales, int n, HComplex* out);

// out[i] = e^x[i] for i < n with the vector exponential: within a few units in the last place of
// std::exp (not always the same bits). Large arguments overflow to infinity as std::exp does. A value
// gives the same exponential wherever it stands among the others. out must not overlap x.
void Exponentials(const double* x, int n, double* out);

// For n bands of one surface at one grazing angle of sine s: the plane-wave coefficient
// Rp = (s - beta) / (s + beta) and the squared numerical distance w^2 = (0.5j k (s + beta)^2 / (1 + s beta)) r,
// with band i's admittance beta = admittances[i] and wave number k = waveNumbers[i], four bands at a
// time on a processor with AVX2. Each value is bit for bit the one HSurfaceImpedance's
// PlaneWaveReflectionCoefficient and NumericalDistanceSquared give for an impedance that does not
// vanish. done[i] is false for a band these forms leave to the caller (a part not finite or out of the
// written-out division's range, a divisor near 0, no AVX2): its outputs are then not meaningful.
void PlaneWavesAndDistances(float sine, const HComplex* admittances, const float* waveNumbers, float pathLength,
                            int n, HComplex* planeWaves, double* distanceReal, double* distanceImaginary, bool* done);

// The parts of (a + jb)(c + jd) for x = (a, b) and y = (c, d), both at once with the operations of the
// compiler's complex product, (ac - bd) + j(bc + ad), so bit for bit its value. False where both parts
// come out NaN: there the complex product itself decides (it recovers infinities).
inline bool ProductParts(__m128d x, __m128d y, __m128d& r)
{
    const __m128d negateReal = _mm_set_pd(0.0, -0.0);
    const __m128d products = _mm_mul_pd(x, _mm_unpacklo_pd(y, y));                      // ac, bc
    const __m128d crossed = _mm_mul_pd(_mm_shuffle_pd(x, x, 1), _mm_unpackhi_pd(y, y));  // bd, ad
    r = _mm_add_pd(products, _mm_xor_pd(crossed, negateReal));
    return _mm_movemask_pd(_mm_cmpunord_pd(r, r)) != 3;
}

inline __m128d LoadParts(const HComplex& z)
{
    return _mm_loadu_pd(reinterpret_cast<const double*>(&z));
}

inline void StoreParts(HComplex& z, __m128d parts)
{
    _mm_storeu_pd(reinterpret_cast<double*>(&z), parts);
}

// p[b] *= q[b] for the bands first..last, bit for bit the complex product (ProductParts), one band at a
// time.
inline void MultiplyBandsEach(HComplex* p, const HComplex* q, int first, int last)
{
    for (int b = first; b <= last; ++b) {
        __m128d r;
        if (ProductParts(LoadParts(p[b]), LoadParts(q[b]), r))
            StoreParts(p[b], r);
        else
            p[b] *= q[b];
    }
}

// The same products two bands at a time on a processor with AVX2, each lane with the operations of
// ProductParts (a band whose parts both come out NaN takes the complex product itself). Returns the
// first band not yet multiplied: last + 1, last when one band is left over, first without AVX2.
int MultiplyBandPairs(HComplex* p, const HComplex* q, int first, int last);

// p[b] *= q[b] for the bands first..last, bit for bit the complex product (ProductParts).
inline void MultiplyBands(HComplex* p, const HComplex* q, int first, int last)
{
    if (last - first >= 3)
        first = MultiplyBandPairs(p, q, first, last);
    MultiplyBandsEach(p, q, first, last);
}

// p[b] = (1 + 0j) * q[b] for the bands first..last, bit for bit: a part of q[b] that is finite and not
// zero comes out of that product unchanged, so such bands are copied; a zero part (its sign) or a
// part that is no finite number takes the product itself.
inline void StartBandsEach(HComplex* p, const HComplex* q, int first, int last)
{
    for (int b = first; b <= last; ++b) {
        const double re = std::fabs(q[b].real());
        const double im = std::fabs(q[b].imag());
        if (re > 0.0 && re <= std::numeric_limits<double>::max() && im > 0.0 &&
            im <= std::numeric_limits<double>::max()) {
            p[b] = q[b];
        } else {
            p[b] = HComplex(1.0, 0.0);
            MultiplyBandsEach(p, q, b, b);
        }
    }
}

// StartBandsEach two bands at a time on a processor with AVX2 (a pair whose four parts are all finite
// and not zero is copied in one go, any other goes band by band); returns the first band not done.
int StartBandPairs(HComplex* p, const HComplex* q, int first, int last);

inline void StartBands(HComplex* p, const HComplex* q, int first, int last)
{
    if (last - first >= 3)
        first = StartBandPairs(p, q, first, last);
    StartBandsEach(p, q, first, last);
}

// p[b] *= s * q[b] for the bands first..last: the real factor scales both parts of q[b] (as the
// product of a real and a complex value does), then the complex product as in MultiplyBands.
inline void MultiplyBandsScaledEach(HComplex* p, const HComplex* q, double s, int first, int last)
{
    const __m128d factor = _mm_set1_pd(s);
    for (int b = first; b <= last; ++b) {
        __m128d r;
        if (ProductParts(LoadParts(p[b]), _mm_mul_pd(LoadParts(q[b]), factor), r))
            StoreParts(p[b], r);
        else
            p[b] *= s * q[b];
    }
}

// MultiplyBandsScaled two bands at a time on a processor with AVX2, as MultiplyBandPairs.
int MultiplyBandPairsScaled(HComplex* p, const HComplex* q, double s, int first, int last);

inline void MultiplyBandsScaled(HComplex* p, const HComplex* q, double s, int first, int last)
{
    if (last - first >= 3)
        first = MultiplyBandPairsScaled(p, q, s, first, last);
    MultiplyBandsScaledEach(p, q, s, first, last);
}

// The products of a path's bend for the bands first..last: p[b] *= s * d[b], then p[b] *= t[b] where t
// is given, then p[b] *= f[b] where f is given; per band bit for bit those three calls in that order.
// On a processor with AVX2 two bands at a time pass through all three while they stay in registers.
int MultiplyBendPairs(HComplex* p, const HComplex* d, double s, const HComplex* t, const HComplex* f, int first,
                      int last);

inline void MultiplyBend(HComplex* p, const HComplex* d, double s, const HComplex* t, const HComplex* f, int first,
                         int last)
{
    if (last - first >= 3)
        first = MultiplyBendPairs(p, d, s, t, f, first, last);
    MultiplyBandsScaledEach(p, d, s, first, last);
    if (t != nullptr)
        MultiplyBandsEach(p, t, first, last);
    if (f != nullptr)
        MultiplyBandsEach(p, f, first, last);
}

// sum[b] += p[b] * t[b] for pairs of bands from first on, per band bit for bit MultiplyBands then the
// sum's addition; p[b] is left as it was or multiplied. Returns the first band not done (last where one
// is left over), first without AVX2.
int MultiplyIntoSumPairs(HComplex* sum, HComplex* p, const HComplex* t, int first, int last);

// out[i] = ((c u[i]) v[i]) s for i < n, each complex product with the operations of ProductParts and
// the real factor on both parts; where a product's parts both come out NaN, the complex products
// c * u[i] * v[i] * s themselves. Two values at a time on a processor with AVX2.
void TurnAndWeigh(const HComplex& c, const HComplex* u, const HComplex* v, double s, int n, HComplex* out);
// TurnAndWeigh(c, u, v, s, n, out) with u[i] the phasor UnitPhasors gives of the bend phase
// spread k[i] - x[i] x[i] (in double precision), bit for bit, for n up to kBandCount: on a processor
// with AVX2 four values at a time, each four's phases and phasors handed to the products without an
// array of them all. out must not overlap k, x or v.
void TurnAndWeighBendPhases(const HComplex& c, const float* k, const float* x, double spread, const HComplex* v,
                            double s, int n, HComplex* out);
