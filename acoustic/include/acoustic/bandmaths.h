#pragma once

#include <emmintrin.h>

#include "acoustic/complexconstants.h"

// Functions of many bands at once with the C library's vector maths (glibc libmvec): four lanes at a
// time on a processor with AVX2, two otherwise.

// Modulus and argument of n complex values, each rounded to single precision: moduli[i] is
// static_cast<float>(std::abs(z)) and arguments[i] static_cast<float>(std::arg(z)) of
// z = (re[i], im[i]), bit for bit. Pairs are first taken with cheaper double-precision forms whose
// error is far below the distance that could change the single-precision rounding; a value that
// lies near a rounding boundary, or a part that is 0, not finite or out of range, takes the library's
// functions.
void PolarForm(const double* re, const double* im, int n, float* moduli, float* arguments);

// out[i] = UnitPhasor(phases[i]) for i < n, with the vector sine and cosine: each part within a few
// units in the last place of the scalar functions' value (not always the same bits).
void UnitPhasors(const double* phases, int n, HComplex* out);

// out[i] = e^x[i] for i < n with the vector exponential: within a few units in the last place of
// std::exp (not always the same bits). Large arguments overflow to infinity as std::exp does.
void Exponentials(const double* x, int n, double* out);

// For n bands of one surface at one grazing angle of sine s: the plane-wave coefficient
// Rp = (s - beta) / (s + beta) and the squared numerical distance w^2 = 0.5j k r (s + beta)^2 / (1 + s beta),
// with band i's admittance beta = admittances[i] and wave number k = waveNumbers[i], four bands at a
// time on a processor with AVX2. Each value is bit for bit the one HSurfaceImpedance's
// PlaneWaveReflectionCoefficient and NumericalDistanceSquared give for an impedance that does not
// vanish. done[i] is false for a band these forms leave to the caller (a part not finite or out of the
// written-out division's range, a divisor near 0, no AVX2): its outputs are then not meaningful.
void PlaneWavesAndDistances(float sine, const HComplex* admittances, const float* waveNumbers, float pathLength,
                            int n, HComplex* planeWaves, double* distanceReal, double* distanceImaginary, bool* done);

// p[b] *= q[b] for the bands first..last: both parts of a product at once with the operations of the
// compiler's complex product, (ac - bd) + j(bc + ad), so bit for bit its value; where both parts come
// out NaN the complex product itself takes over, as it does.
inline void MultiplyBands(HComplex* p, const HComplex* q, int first, int last)
{
    const __m128d negateReal = _mm_set_pd(0.0, -0.0);
    for (int b = first; b <= last; ++b) {
        const __m128d x = _mm_loadu_pd(reinterpret_cast<const double*>(p + b));  // a, b
        const __m128d y = _mm_loadu_pd(reinterpret_cast<const double*>(q + b));  // c, d
        const __m128d products = _mm_mul_pd(x, _mm_unpacklo_pd(y, y));            // ac, bc
        const __m128d crossed = _mm_mul_pd(_mm_shuffle_pd(x, x, 1), _mm_unpackhi_pd(y, y));  // bd, ad
        const __m128d r = _mm_add_pd(products, _mm_xor_pd(crossed, negateReal));
        if (_mm_movemask_pd(_mm_cmpunord_pd(r, r)) == 3)
            p[b] *= q[b];
        else
            _mm_storeu_pd(reinterpret_cast<double*>(p + b), r);
    }
}
