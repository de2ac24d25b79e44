#include "acoustic/bandmaths.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <complex>

// The two-lane functions of the C library's vector maths (glibc libmvec): within a few units in the
// last place of the double result.
extern "C" __m128d _ZGVbN2vv_atan2(__m128d y, __m128d x);
extern "C" __m128d _ZGVbN2v_sin(__m128d x);
extern "C" __m128d _ZGVbN2v_cos(__m128d x);
// Their four-lane forms for processors with AVX2.
extern "C" __m256d _ZGVdN4v_sin(__m256d x);
extern "C" __m256d _ZGVdN4v_cos(__m256d x);
extern "C" __m256d _ZGVdN4vv_atan2(__m256d y, __m256d x);
extern "C" __m128d _ZGVbN2v_exp(__m128d x);
extern "C" __m256d _ZGVdN4v_exp(__m256d x);

namespace {

// Larger than any error of the cheaper forms and of the library's functions, far below the spacing of
// single-precision values away from their rounding boundaries: the argument's error is absolute (it
// lies within pi), the modulus's relative.
constexpr double kArgumentMargin = 1e-13;
constexpr double kModulusMargin = 1e-14;

// The single-precision rounding shared by every value within margin of t; false when the interval
// meets a rounding boundary (or t is no number).
inline bool RoundsAlike(double t, double margin, float& out)
{
    const float low = static_cast<float>(t - margin);
    const float high = static_cast<float>(t + margin);
    if (!(low == high))
        return false;
    out = low;
    return true;
}

// Parts the cheaper forms take: both finite, neither 0, and far from overflow and underflow of their
// squares.
inline bool Ordinary(double re, double im)
{
    const double a = std::fabs(re);
    const double b = std::fabs(im);
    return a >= 1e-140 && a <= 1e140 && b >= 1e-140 && b <= 1e140;
}

}  // namespace

namespace {

bool HasWideLanes()
{
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

// The vector arctangents of the first n - n % 4 values, four at a time; returns how many it made.
__attribute__((target("avx2"))) int ArctangentsByFour(const double* re, const double* im, int n, double* angles)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(angles + i, _ZGVdN4vv_atan2(_mm256_loadu_pd(im + i), _mm256_loadu_pd(re + i)));
    return i;
}

}  // namespace

void PolarForm(const double* re, const double* im, int n, float* moduli, float* arguments)
{
    // Blocks of values: the vector arctangents of a block first, four lanes where the processor has
    // them, then two (a last odd value takes both lanes); then each value's modulus and argument.
    constexpr int kBlock = 32;
    for (int base = 0; base < n; base += kBlock) {
        const int count = n - base < kBlock ? n - base : kBlock;
        const double* x = re + base;
        const double* y = im + base;
        double angles[kBlock];
        int start = 0;
        if (HasWideLanes())
            start = ArctangentsByFour(x, y, count, angles);
        for (int i = start; i < count; i += 2) {
            const int next = i + 1 < count ? i + 1 : i;
            double pair[2];
            _mm_storeu_pd(pair, _ZGVbN2vv_atan2(_mm_set_pd(y[next], y[i]), _mm_set_pd(x[next], x[i])));
            angles[i] = pair[0];
            angles[next] = pair[1];
        }
        for (int i = 0; i < count; ++i) {
            const bool ordinary = Ordinary(x[i], y[i]);
            const double modulus = std::sqrt(x[i] * x[i] + y[i] * y[i]);
            float* m = moduli + base + i;
            float* a = arguments + base + i;
            if (!ordinary || !RoundsAlike(modulus, modulus * kModulusMargin, *m))
                *m = static_cast<float>(std::abs(std::complex<double>(x[i], y[i])));
            if (!ordinary || !RoundsAlike(angles[i], kArgumentMargin, *a))
                *a = static_cast<float>(std::arg(std::complex<double>(x[i], y[i])));
        }
    }
}

namespace {

// The phasors of the first n - n % 4 phases, four at a time; returns how many it made.
__attribute__((target("avx2"))) int UnitPhasorsByFour(const double* phases, int n, HComplex* out)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(phases + i);
        double cosines[4];
        double sines[4];
        _mm256_storeu_pd(cosines, _ZGVdN4v_cos(x));
        _mm256_storeu_pd(sines, _ZGVdN4v_sin(x));
        for (int lane = 0; lane < 4; ++lane)
            out[i + lane] = HComplex(cosines[lane], sines[lane]);
    }
    return i;
}

}  // namespace

void UnitPhasors(const double* phases, int n, HComplex* out)
{
    int start = 0;
    if (HasWideLanes() && n >= 4)
        start = UnitPhasorsByFour(phases, n, out);
    // A last odd phase takes both lanes: a phase gives the same phasor wherever it stands.
    for (int i = start; i < n; i += 2) {
        const __m128d x = i + 1 < n ? _mm_loadu_pd(phases + i) : _mm_set1_pd(phases[i]);
        double cosines[2];
        double sines[2];
        _mm_storeu_pd(cosines, _ZGVbN2v_cos(x));
        _mm_storeu_pd(sines, _ZGVbN2v_sin(x));
        out[i] = HComplex(cosines[0], sines[0]);
        if (i + 1 < n)
            out[i + 1] = HComplex(cosines[1], sines[1]);
    }
}

namespace {

// The exponentials of the first n - n % 4 values, four at a time; returns how many it made.
__attribute__((target("avx2"))) int ExponentialsByFour(const double* x, int n, double* out)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, _ZGVdN4v_exp(_mm256_loadu_pd(x + i)));
    return i;
}

}  // namespace

void Exponentials(const double* x, int n, double* out)
{
    int start = 0;
    if (HasWideLanes() && n >= 4)
        start = ExponentialsByFour(x, n, out);
    for (int i = start; i < n; i += 2) {
        const __m128d v = i + 1 < n ? _mm_loadu_pd(x + i) : _mm_set1_pd(x[i]);
        double values[2];
        _mm_storeu_pd(values, _ZGVbN2v_exp(v));
        out[i] = values[0];
        if (i + 1 < n)
            out[i + 1] = values[1];
    }
}
