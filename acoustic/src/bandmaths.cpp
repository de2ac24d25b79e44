#include "acoustic/bandmaths.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cfloat>
#include <cmath>
#include <complex>

#include "acoustic/acousticparameters.h"
#include "phasorlanes.h"

using namespace phasorlanes;

// The two-lane functions of the C library's vector maths (glibc libmvec): within a few units in the
// last place of the double result.
extern "C" __m128d _ZGVbN2vv_atan2(__m128d y, __m128d x);
// Their four-lane forms for processors with AVX2.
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

std::atomic<int> wideLanesState{-1};

bool DetectWideLanes()
{
    __builtin_cpu_init();
    const bool has = __builtin_cpu_supports("avx2") != 0;
    wideLanesState.store(has ? 1 : 0, std::memory_order_relaxed);
    return has;
}

namespace {

// The vector arctangents of all n values, four at a time; the last few fill the lanes with copies of
// the last one (a value gives the same angle in every lane).
__attribute__((target("avx2"))) int ArctangentsByFour(const double* re, const double* im, int n, double* angles)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(angles + i, _ZGVdN4vv_atan2(_mm256_loadu_pd(im + i), _mm256_loadu_pd(re + i)));
    if (i < n && n >= 4) {
        // The last four once more, overlapping the block before (a value's arctangent is the same in
        // any lane).
        _mm256_storeu_pd(angles + n - 4, _ZGVdN4vv_atan2(_mm256_loadu_pd(im + n - 4), _mm256_loadu_pd(re + n - 4)));
        i = n;
    }
    if (i < n) {
        double x[4];
        double y[4];
        for (int lane = 0; lane < 4; ++lane) {
            x[lane] = re[i + lane < n ? i + lane : n - 1];
            y[lane] = im[i + lane < n ? i + lane : n - 1];
        }
        double tail[4];
        _mm256_storeu_pd(tail, _ZGVdN4vv_atan2(_mm256_loadu_pd(y), _mm256_loadu_pd(x)));
        for (int k = i; k < n; ++k)
            angles[k] = tail[k - i];
        i = n;
    }
    return i;
}

}  // namespace

namespace {

// The single-precision modulus and argument of one value: the cheaper forms where the value is
// ordinary and both round alike over their margins, else the library's.
inline void PolarOne(double x, double y, double angle, float& m, float& a)
{
    const bool ordinary = Ordinary(x, y);
    const double modulus = std::sqrt(x * x + y * y);
    if (!ordinary || !RoundsAlike(modulus, modulus * kModulusMargin, m))
        m = static_cast<float>(std::abs(std::complex<double>(x, y)));
    if (!ordinary || !RoundsAlike(angle, kArgumentMargin, a))
        a = static_cast<float>(std::arg(std::complex<double>(x, y)));
}

// PolarOne of four values at a time, with its double-precision operations and roundings in every
// lane; the last few are the last block of four again (fewer than four values, a block with copies of
// the last one). A block with a lane that is not ordinary or meets a rounding boundary goes value by
// value.
__attribute__((target("avx2"))) void PolarByFour(const double* x, const double* y, const double* angles, int n,
                                                  float* moduli, float* arguments)
{
    const __m256d signless = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m256d tiny = _mm256_set1_pd(1e-140);
    const __m256d huge = _mm256_set1_pd(1e140);
    const __m256d modulusMargin = _mm256_set1_pd(kModulusMargin);
    const __m256d argumentMargin = _mm256_set1_pd(kArgumentMargin);
    for (int i = 0; i < n; i += 4) {
        // The last few as the last four, overlapping the block before: a value gets the same modulus
        // and argument in any block.
        if (i + 4 > n && n >= 4)
            i = n - 4;
        __m256d re;
        __m256d im;
        __m256d angle;
        if (i + 4 <= n) {
            re = _mm256_loadu_pd(x + i);
            im = _mm256_loadu_pd(y + i);
            angle = _mm256_loadu_pd(angles + i);
        } else {
            double lanes[3][4];
            for (int lane = 0; lane < 4; ++lane) {
                const int k = i + lane < n ? i + lane : n - 1;
                lanes[0][lane] = x[k];
                lanes[1][lane] = y[k];
                lanes[2][lane] = angles[k];
            }
            re = _mm256_loadu_pd(lanes[0]);
            im = _mm256_loadu_pd(lanes[1]);
            angle = _mm256_loadu_pd(lanes[2]);
        }
        const __m256d a = _mm256_and_pd(re, signless);
        const __m256d b = _mm256_and_pd(im, signless);
        const __m256d ordinary =
            _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(a, tiny, _CMP_GE_OQ), _mm256_cmp_pd(a, huge, _CMP_LE_OQ)),
                          _mm256_and_pd(_mm256_cmp_pd(b, tiny, _CMP_GE_OQ), _mm256_cmp_pd(b, huge, _CMP_LE_OQ)));
        // A lane that is not ordinary is left to PolarOne, which rounds no modulus of it: its margins are
        // taken of 1 here, so that an infinite modulus raises no invalid operation PolarOne would not.
        const __m256d modulus = _mm256_blendv_pd(
            _mm256_set1_pd(1.0), _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(re, re), _mm256_mul_pd(im, im))),
            ordinary);
        const __m256d margin = _mm256_mul_pd(modulus, modulusMargin);
        const __m128 modulusLow = _mm256_cvtpd_ps(_mm256_sub_pd(modulus, margin));
        const __m128 modulusHigh = _mm256_cvtpd_ps(_mm256_add_pd(modulus, margin));
        const __m128 angleLow = _mm256_cvtpd_ps(_mm256_sub_pd(angle, argumentMargin));
        const __m128 angleHigh = _mm256_cvtpd_ps(_mm256_add_pd(angle, argumentMargin));
        const int alike = _mm256_movemask_pd(ordinary) & _mm_movemask_ps(_mm_cmpeq_ps(modulusLow, modulusHigh)) &
                          _mm_movemask_ps(_mm_cmpeq_ps(angleLow, angleHigh));
        const int count = n - i < 4 ? n - i : 4;
        if (alike != 0xF) {
            for (int k = i; k < i + count; ++k)
                PolarOne(x[k], y[k], angles[k], moduli[k], arguments[k]);
        } else if (count == 4) {
            _mm_storeu_ps(moduli + i, modulusLow);
            _mm_storeu_ps(arguments + i, angleLow);
        } else {
            float m[4];
            float g[4];
            _mm_storeu_ps(m, modulusLow);
            _mm_storeu_ps(g, angleLow);
            for (int lane = 0; lane < count; ++lane) {
                moduli[i + lane] = m[lane];
                arguments[i + lane] = g[lane];
            }
        }
    }
}

}  // namespace

void PolarForm(const double* re, const double* im, int n, float* moduli, float* arguments)
{
    // Blocks of values: the vector arctangents of a block first, four lanes where the processor has
    // them (the whole block), else two (a last odd value takes both lanes); then each value's modulus
    // and argument, four at a time with the arctangents' lanes.
    constexpr int kBlock = 32;
    for (int base = 0; base < n; base += kBlock) {
        const int count = n - base < kBlock ? n - base : kBlock;
        const double* x = re + base;
        const double* y = im + base;
        double angles[kBlock];
        if (HasWideLanes()) {
            ArctangentsByFour(x, y, count, angles);
            PolarByFour(x, y, angles, count, moduli + base, arguments + base);
            continue;
        }
        for (int i = 0; i < count; i += 2) {
            const int next = i + 1 < count ? i + 1 : i;
            double pair[2];
            _mm_storeu_pd(pair, _ZGVbN2vv_atan2(_mm_set_pd(y[next], y[i]), _mm_set_pd(x[next], x[i])));
            angles[i] = pair[0];
            angles[next] = pair[1];
        }
        for (int i = 0; i < count; ++i)
            PolarOne(x[i], y[i], angles[i], moduli[base + i], arguments[base + i]);
    }
}

namespace {

// Quiet comparisons: a phase that is no number raises no invalid operation here.
inline bool WithinPhasorReach(double x)
{
    const double a = std::fabs(x);
    return std::islessequal(a, kPhasorReach) && (std::isgreaterequal(a, kPhasorFloor) || a == 0.0);
}

// One phase with the operations of the four-lane form (PhasorPartsOfFour, phasorlanes.h), in the same
// order.
inline HComplex PhasorOne(double x)
{
    if (!WithinPhasorReach(x))
        return UnitPhasor(x);
    const double n = std::nearbyint(x * kTwoOverPi);
    const double y = (x - n * kHalfPiHead) - n * kHalfPiTail;
    const double z = y * y;
    const double rs = kSine[1] + z * (kSine[2] + z * (kSine[3] + z * (kSine[4] + z * kSine[5])));
    const double sine = y + (z * y) * (kSine[0] + z * rs);
    const double rc = z * (kCosine[0] + z * (kCosine[1] + z * (kCosine[2] + z * (kCosine[3] + z * (kCosine[4] + z * kCosine[5])))));
    const double hz = 0.5 * z;
    const double w = 1.0 - hz;
    const double cosine = w + (((1.0 - w) - hz) + z * rc);
    const int quarter = static_cast<int>(static_cast<long long>(n) & 3);
    switch (quarter) {
    case 0:
        return HComplex(cosine, sine);
    case 1:
        return HComplex(-sine, cosine);
    case 2:
        return HComplex(-cosine, -sine);
    default:
        return HComplex(sine, -cosine);
    }
}

// PhasorOne of the four phases at phases into out[0..3], the same operations in every lane; a lane
// out of reach is done again by PhasorOne.
__attribute__((target("avx2"), always_inline)) inline void PhasorsOfFour(const double* phases, HComplex* out)
{
    __m256d c;
    __m256d s;
    const int mask = PhasorPartsOfFour(_mm256_loadu_pd(phases), c, s);
    // (c0, s0, c2, s2) and (c1, s1, c3, s3), then the phasors in order.
    const __m256d even = _mm256_unpacklo_pd(c, s);
    const __m256d oddLanes = _mm256_unpackhi_pd(c, s);
    double* to = reinterpret_cast<double*>(out);
    _mm256_storeu_pd(to, _mm256_permute2f128_pd(even, oddLanes, 0x20));
    _mm256_storeu_pd(to + 4, _mm256_permute2f128_pd(even, oddLanes, 0x31));
    if (mask != 0xF) {
        for (int lane = 0; lane < 4; ++lane)
            if (!((mask >> lane) & 1))
                out[lane] = UnitPhasor(phases[lane]);
    }
}

__attribute__((target("avx2"))) void UnitPhasorsByFour(const double* phases, int n, HComplex* out)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        PhasorsOfFour(phases + i, out + i);
    if (i == n)
        return;
    if (n >= 4) {
        // The last four once more, overlapping the block before: a phase gives the same phasor in
        // any lane, so the phasors written again do not change.
        PhasorsOfFour(phases + n - 4, out + n - 4);
        return;
    }
    double lanes[4];
    for (int lane = 0; lane < 4; ++lane)
        lanes[lane] = phases[i + lane < n ? i + lane : n - 1];
    HComplex values[4];
    PhasorsOfFour(lanes, values);
    for (int k = i; k < n; ++k)
        out[k] = values[k - i];
}

}  // namespace

void UnitPhasors(const double* phases, int n, HComplex* out)
{
    if (HasWideLanes()) {
        UnitPhasorsByFour(phases, n, out);
        return;
    }
    for (int i = 0; i < n; ++i)
        out[i] = PhasorOne(phases[i]);
}

namespace {

// The exponentials of all n values, four at a time; the last few fill the lanes with copies of the
// last one.
__attribute__((target("avx2"))) void ExponentialsByFour(const double* x, int n, double* out)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, _ZGVdN4v_exp(_mm256_loadu_pd(x + i)));
    if (i == n)
        return;
    if (n >= 4) {
        // The last four once more, overlapping the block before (a value's exponential is the same
        // in any lane).
        _mm256_storeu_pd(out + n - 4, _ZGVdN4v_exp(_mm256_loadu_pd(x + n - 4)));
        return;
    }
    double lanes[4];
    for (int lane = 0; lane < 4; ++lane)
        lanes[lane] = x[i + lane < n ? i + lane : n - 1];
    double values[4];
    _mm256_storeu_pd(values, _ZGVdN4v_exp(_mm256_loadu_pd(lanes)));
    for (int k = i; k < n; ++k)
        out[k] = values[k - i];
}

}  // namespace

void Exponentials(const double* x, int n, double* out)
{
    if (HasWideLanes()) {
        ExponentialsByFour(x, n, out);
        return;
    }
    for (int i = 0; i < n; i += 2) {
        const __m128d v = i + 1 < n ? _mm_loadu_pd(x + i) : _mm_set1_pd(x[i]);
        double values[2];
        _mm_storeu_pd(values, _ZGVbN2v_exp(v));
        out[i] = values[0];
        if (i + 1 < n)
            out[i + 1] = values[1];
    }
}

namespace {

// Parts the written-out division takes without scaling (see Quotient): 0, or a magnitude in
// [2^-200, 2^200]; all lanes false for NaN.
__attribute__((target("avx2"))) inline __m256d InDivisionRange(__m256d magnitude)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(0x1p-200), _CMP_GE_OQ),
                                         _mm256_cmp_pd(magnitude, _mm256_set1_pd(0x1p200), _CMP_LE_OQ));
    return _mm256_or_pd(_mm256_cmp_pd(magnitude, zero, _CMP_EQ_OQ), inside);
}

__attribute__((target("avx2"))) inline __m256d Magnitude(__m256d v)
{
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
}

// (a + jb) / (c + jd) four lanes at a time with the operations of Quotient's written-out form; the
// returned mask is false in lanes Quotient would leave to the library (or to its tiny-ratio form).
__attribute__((target("avx2"))) inline __m256d QuotientByFour(__m256d a, __m256d b, __m256d c, __m256d d,
                                                             __m256d& x, __m256d& y)
{
    const __m256d absC = Magnitude(c);
    const __m256d absD = Magnitude(d);
    const __m256d dLarger = _mm256_cmp_pd(absC, absD, _CMP_LT_OQ);
    const __m256d larger = _mm256_blendv_pd(absC, absD, dLarger);
    const __m256d smaller = _mm256_blendv_pd(absD, absC, dLarger);
    __m256d ok = _mm256_and_pd(_mm256_cmp_pd(larger, _mm256_set1_pd(0x1p-200), _CMP_GE_OQ),
                               _mm256_cmp_pd(larger, _mm256_set1_pd(0x1p200), _CMP_LE_OQ));
    ok = _mm256_and_pd(ok, InDivisionRange(smaller));
    ok = _mm256_and_pd(ok, InDivisionRange(Magnitude(a)));
    ok = _mm256_and_pd(ok, InDivisionRange(Magnitude(b)));
    // |c| < |d|: ratio c / d, denominator c ratio + d, x = (a ratio + b) / den, y = (b ratio - a) / den;
    // else ratio d / c, denominator d ratio + c, x = (b ratio + a) / den, y = (b - a ratio) / den.
    const __m256d p = _mm256_blendv_pd(d, c, dLarger);
    const __m256d q = _mm256_blendv_pd(c, d, dLarger);
    const __m256d ratio = _mm256_div_pd(p, q);
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(Magnitude(ratio), _mm256_set1_pd(DBL_MIN), _CMP_GT_OQ));
    const __m256d denominator = _mm256_add_pd(_mm256_mul_pd(p, ratio), q);
    const __m256d u = _mm256_blendv_pd(b, a, dLarger);
    const __m256d v = _mm256_blendv_pd(a, b, dLarger);
    x = _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(u, ratio), v), denominator);
    const __m256d yD = _mm256_sub_pd(_mm256_mul_pd(b, ratio), a);
    const __m256d yC = _mm256_sub_pd(b, _mm256_mul_pd(a, ratio));
    y = _mm256_div_pd(_mm256_blendv_pd(yC, yD, dLarger), denominator);
    return ok;
}

// (a + jb)(c + jd) as the compiler's complex product gives it for a result that is no NaN.
__attribute__((target("avx2"))) inline void ProductByFour(__m256d a, __m256d b, __m256d c, __m256d d, __m256d& re,
                                                         __m256d& im)
{
    re = _mm256_sub_pd(_mm256_mul_pd(a, c), _mm256_mul_pd(b, d));
    im = _mm256_add_pd(_mm256_mul_pd(a, d), _mm256_mul_pd(b, c));
}

__attribute__((target("avx2"))) int PlaneWavesAndDistancesByFour(float sine, const HComplex* admittances,
                                                                 const float* waveNumbers, float pathLength, int n,
                                                                 HComplex* planeWaves, double* distanceReal,
                                                                 double* distanceImaginary, bool* done)
{
    const __m256d s = _mm256_set1_pd(static_cast<double>(sine));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d limit = _mm256_set1_pd(1e-5);
    const __m256d length = _mm256_set1_pd(static_cast<double>(pathLength));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const double* parts = reinterpret_cast<const double*>(admittances + i);
        const __m256d first = _mm256_loadu_pd(parts);       // re0 im0 re1 im1
        const __m256d second = _mm256_loadu_pd(parts + 4);  // re2 im2 re3 im3
        const __m256d yr = _mm256_permute4x64_pd(_mm256_unpacklo_pd(first, second), 0xD8);
        const __m256d yi = _mm256_permute4x64_pd(_mm256_unpackhi_pd(first, second), 0xD8);
        // Rp = (s - beta) / (s + beta) with complex operands (s, 0); a divisor with both parts under
        // 1e-5 (or no number) is left to the caller, which checks its modulus.
        const __m256d denominatorRe = _mm256_add_pd(s, yr);
        const __m256d denominatorIm = _mm256_add_pd(zero, yi);
        __m256d ok = _mm256_or_pd(_mm256_cmp_pd(Magnitude(denominatorRe), limit, _CMP_GE_OQ),
                                  _mm256_cmp_pd(Magnitude(denominatorIm), limit, _CMP_GE_OQ));
        __m256d rpRe;
        __m256d rpIm;
        ok = _mm256_and_pd(ok, QuotientByFour(_mm256_sub_pd(s, yr), _mm256_sub_pd(zero, yi), denominatorRe,
                                              denominatorIm, rpRe, rpIm));
        // w^2 = 0.5j k times (s + beta) twice, over 1 + s beta, then times r (real operands join as
        // the library's mixed operators do: the imaginary part of s + beta is beta's own).
        const __m256d k = _mm256_cvtps_pd(_mm_loadu_ps(waveNumbers + i));
        __m256d wRe = _mm256_mul_pd(zero, k);
        __m256d wIm = _mm256_mul_pd(_mm256_set1_pd(0.5), k);
        const __m256d sumRe = _mm256_add_pd(s, yr);
        ProductByFour(wRe, wIm, sumRe, yi, wRe, wIm);
        ProductByFour(wRe, wIm, sumRe, yi, wRe, wIm);
        const __m256d divisorRe = _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(s, yr));
        const __m256d divisorIm = _mm256_mul_pd(s, yi);
        __m256d distanceRe;
        __m256d distanceIm;
        ok = _mm256_and_pd(ok, QuotientByFour(wRe, wIm, divisorRe, divisorIm, distanceRe, distanceIm));
        double rpReal[4];
        double rpImaginary[4];
        _mm256_storeu_pd(rpReal, rpRe);
        _mm256_storeu_pd(rpImaginary, rpIm);
        _mm256_storeu_pd(distanceReal + i, _mm256_mul_pd(distanceRe, length));
        _mm256_storeu_pd(distanceImaginary + i, _mm256_mul_pd(distanceIm, length));
        const int mask = _mm256_movemask_pd(ok);
        for (int lane = 0; lane < 4; ++lane) {
            planeWaves[i + lane] = HComplex(rpReal[lane], rpImaginary[lane]);
            done[i + lane] = ((mask >> lane) & 1) != 0;
        }
    }
    return i;
}

}  // namespace

void PlaneWavesAndDistances(float sine, const HComplex* admittances, const float* waveNumbers, float pathLength,
                            int n, HComplex* planeWaves, double* distanceReal, double* distanceImaginary, bool* done)
{
    if (!HasWideLanes()) {
        for (int i = 0; i < n; ++i)
            done[i] = false;
        return;
    }
    const int start = PlaneWavesAndDistancesByFour(sine, admittances, waveNumbers, pathLength, n, planeWaves,
                                                   distanceReal, distanceImaginary, done);
    if (start == n)
        return;
    // The last four bands once more, overlapping the block before: a band's values are the same in any
    // lane.
    if (n >= 4) {
        PlaneWavesAndDistancesByFour(sine, admittances + n - 4, waveNumbers + n - 4, pathLength, 4,
                                     planeWaves + n - 4, distanceReal + n - 4, distanceImaginary + n - 4,
                                     done + n - 4);
        return;
    }
    // The last few bands fill four lanes with copies of the last one: a band gives the same values in
    // every lane.
    HComplex admittanceLanes[4];
    float waveNumberLanes[4];
    for (int lane = 0; lane < 4; ++lane) {
        const int i = start + lane < n ? start + lane : n - 1;
        admittanceLanes[lane] = admittances[i];
        waveNumberLanes[lane] = waveNumbers[i];
    }
    HComplex planeWaveLanes[4];
    double realLanes[4];
    double imaginaryLanes[4];
    bool doneLanes[4];
    PlaneWavesAndDistancesByFour(sine, admittanceLanes, waveNumberLanes, pathLength, 4, planeWaveLanes, realLanes,
                                 imaginaryLanes, doneLanes);
    for (int i = start; i < n; ++i) {
        planeWaves[i] = planeWaveLanes[i - start];
        distanceReal[i] = realLanes[i - start];
        distanceImaginary[i] = imaginaryLanes[i - start];
        done[i] = doneLanes[i - start];
    }
}

namespace {

// The products of two bands at once, x = (a0, b0, a1, b1) and y = (c0, d0, c1, d1): per band the
// operations of ProductParts, (ac + -(bd)) + j(bc + ad).
__attribute__((target("avx2"))) inline __m256d ProductOfPairs(__m256d x, __m256d y)
{
    const __m256d negateReal = _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
    const __m256d products = _mm256_mul_pd(x, _mm256_movedup_pd(y));                             // ac, bc
    const __m256d crossed = _mm256_mul_pd(_mm256_permute_pd(x, 0x5), _mm256_permute_pd(y, 0xF));  // bd, ad
    return _mm256_add_pd(products, _mm256_xor_pd(crossed, negateReal));
}

// The NaN masks (bits 0-1 the first band's parts, 2-3 the second's) in which neither band has both
// parts NaN, as bits of one word: 0-2, 4-6 and 8-10.
constexpr unsigned kOrdinaryPairMasks = 0x777u;

// True where neither band's parts both came out NaN (those take the complex product itself).
__attribute__((target("avx2"))) inline bool PairOrdinary(__m256d r)
{
    const int nan = _mm256_movemask_pd(_mm256_cmp_pd(r, r, _CMP_UNORD_Q));
    return (kOrdinaryPairMasks >> nan) & 1u;
}

// The lanes of r that are NaN in a band whose other part is NaN too: all ones in both parts of such a
// band, zero elsewhere.
__attribute__((target("avx2"))) inline __m256d BothPartsNaN(__m256d r)
{
    const __m256d nan = _mm256_cmp_pd(r, r, _CMP_UNORD_Q);
    return _mm256_and_pd(nan, _mm256_permute_pd(nan, 0x5));
}

__attribute__((target("avx2"))) int MultiplyBandPairsByTwo(HComplex* p, const HComplex* q, int first, int last)
{
    int b = first;
    for (; b + 1 <= last; b += 2) {
        double* to = reinterpret_cast<double*>(p + b);
        const __m256d r =
            ProductOfPairs(_mm256_loadu_pd(to), _mm256_loadu_pd(reinterpret_cast<const double*>(q + b)));
        if (PairOrdinary(r))
            _mm256_storeu_pd(to, r);
        else
            MultiplyBandsEach(p, q, b, b + 1);
    }
    return b;
}

__attribute__((target("avx2"))) int MultiplyBandPairsScaledByTwo(HComplex* p, const HComplex* q, double s, int first,
                                                                 int last)
{
    const __m256d factor = _mm256_set1_pd(s);
    int b = first;
    for (; b + 1 <= last; b += 2) {
        double* to = reinterpret_cast<double*>(p + b);
        const __m256d r = ProductOfPairs(
            _mm256_loadu_pd(to), _mm256_mul_pd(_mm256_loadu_pd(reinterpret_cast<const double*>(q + b)), factor));
        if (PairOrdinary(r))
            _mm256_storeu_pd(to, r);
        else
            MultiplyBandsScaledEach(p, q, s, b, b + 1);
    }
    return b;
}

// One factor of a bend into the pair r of bands b, b + 1 (p[b], p[b + 1] as they stand): a pair whose
// parts both came out NaN in a band goes band by band through memory, as MultiplyBandsEach has it.
__attribute__((target("avx2"))) inline __m256d BendFactor(__m256d r, HComplex* p, const HComplex* q, int b)
{
    const __m256d product = ProductOfPairs(r, _mm256_loadu_pd(reinterpret_cast<const double*>(q + b)));
    if (PairOrdinary(product))
        return product;
    double* to = reinterpret_cast<double*>(p + b);
    _mm256_storeu_pd(to, r);
    MultiplyBandsEach(p, q, b, b + 1);
    return _mm256_loadu_pd(to);
}

// A value in both halves of a register.
__attribute__((target("avx2"))) inline __m256d BothHalves(const HComplex* value)
{
    return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(value));
}

// The pair of bands b, b + 1 of a bend step by step from p as it stands, where one of its products
// came out with both parts of a band NaN: each product tested as it is made, as the calls of
// MultiplyBend band by band would have it. Out of line, so that the loop over the pairs calls nothing
// and keeps its constants in registers.
[[gnu::noinline]] __attribute__((target("avx2"))) void BendPairStepByStep(HComplex* p, const HComplex* d, double s,
                                                                         const HComplex* t, const HComplex* f,
                                                                         int b)
{
    double* to = reinterpret_cast<double*>(p + b);
    __m256d r = ProductOfPairs(_mm256_loadu_pd(to),
                               _mm256_mul_pd(_mm256_loadu_pd(reinterpret_cast<const double*>(d + b)),
                                             _mm256_set1_pd(s)));
    if (!PairOrdinary(r)) {
        MultiplyBandsScaledEach(p, d, s, b, b + 1);
        r = _mm256_loadu_pd(to);
    }
    if (t != nullptr)
        r = BendFactor(r, p, t, b);
    if (f != nullptr)
        r = BendFactor(r, p, f, b);
    _mm256_storeu_pd(to, r);
}

// The bands b and b + 1 of bands in one register.
__attribute__((target("avx2"), always_inline)) inline __m256d PairOf(const HComplex* bands, int b)
{
    return _mm256_loadu_pd(reinterpret_cast<const double*>(bands + b));
}

// The products of a bend for the pair of bands x: x times d scaled by factor, then times t where
// kTransfer, then times f where kFace, into r. False where a band's parts both came out NaN in one of
// the products. Whether any part of them is no number at all is asked first (one quiet comparison
// takes two products), the bands' parts only then.
template <bool kTransfer, bool kFace>
__attribute__((target("avx2"), always_inline)) inline bool BendProducts(__m256d x, __m256d d, __m256d factor,
                                                                       __m256d t, __m256d f, __m256d& r)
{
    const __m256d scaled = ProductOfPairs(x, _mm256_mul_pd(d, factor));
    const __m256d transferred = kTransfer ? ProductOfPairs(scaled, t) : scaled;
    r = kFace ? ProductOfPairs(transferred, f) : transferred;
    __m256d any = _mm256_cmp_pd(scaled, kFace && !kTransfer ? r : transferred, _CMP_UNORD_Q);
    if (kTransfer && kFace)
        any = _mm256_or_pd(any, _mm256_cmp_pd(r, r, _CMP_UNORD_Q));
    if (_mm256_testz_pd(any, any)) [[likely]]
        return true;
    __m256d bad = BothPartsNaN(scaled);
    if (kTransfer)
        bad = _mm256_or_pd(bad, BothPartsNaN(transferred));
    if (kFace)
        bad = _mm256_or_pd(bad, BothPartsNaN(r));
    return _mm256_testz_pd(bad, bad);
}

// The pairs of bands from first on with the products of a bend, the link's reflections t where
// kTransfer and the face's f where kFace, until a pair where a product's parts both come out NaN in a
// band: returns that pair's first band (nothing of it stored), else last + 1, or last where a last
// band alone is left to the caller (its products came out so, or it was not taken).
template <bool kTransfer, bool kFace>
__attribute__((target("avx2"))) int BendPairsUntilNaN(HComplex* p, const HComplex* d, double s, const HComplex* t,
                                                      const HComplex* f, int first, int last)
{
    const __m256d factor = _mm256_set1_pd(s);
    const __m256d none = _mm256_setzero_pd();
    int b = first;
    for (; b + 1 <= last; b += 2) {
        double* to = reinterpret_cast<double*>(p + b);
        // All three products in registers, one test of them together.
        __m256d r;
        if (!BendProducts<kTransfer, kFace>(_mm256_loadu_pd(to), PairOf(d, b), factor, kTransfer ? PairOf(t, b) : none,
                                            kFace ? PairOf(f, b) : none, r))
            return b;
        _mm256_storeu_pd(to, r);
    }
    if (b == last) {
        // A last band alone takes both halves of the register (the same operations in each) and keeps
        // the first; where a product's parts both come out NaN it is left to the caller, band by band.
        __m256d r;
        if (BendProducts<kTransfer, kFace>(BothHalves(p + b), BothHalves(d + b), factor,
                                           kTransfer ? BothHalves(t + b) : none, kFace ? BothHalves(f + b) : none, r)) {
            _mm_storeu_pd(reinterpret_cast<double*>(p + b), _mm256_castpd256_pd128(r));
            ++b;
        }
    }
    return b;
}

// A pair that BendPairsUntilNaN stops at is done step by step (what the tests after each product would
// have done), then the pairs after it go on.
template <bool kTransfer, bool kFace>
int MultiplyBendPairsOf(HComplex* p, const HComplex* d, double s, const HComplex* t, const HComplex* f, int first,
                        int last)
{
    int b = first;
    while (true) {
        b = BendPairsUntilNaN<kTransfer, kFace>(p, d, s, t, f, b, last);
        if (b + 1 > last)
            return b;
        BendPairStepByStep(p, d, s, t, f, b);
        b += 2;
    }
}

int MultiplyBendPairsByTwo(HComplex* p, const HComplex* d, double s, const HComplex* t, const HComplex* f, int first,
                           int last)
{
    if (t != nullptr)
        return f != nullptr ? MultiplyBendPairsOf<true, true>(p, d, s, t, f, first, last)
                            : MultiplyBendPairsOf<true, false>(p, d, s, t, f, first, last);
    return f != nullptr ? MultiplyBendPairsOf<false, true>(p, d, s, t, f, first, last)
                        : MultiplyBendPairsOf<false, false>(p, d, s, t, f, first, last);
}

// TurnAndWeigh of one value.
inline void TurnAndWeighOne(const HComplex& c, const HComplex& u, const HComplex& v, double s, HComplex& out)
{
    __m128d turned;
    __m128d weighted;
    if (ProductParts(LoadParts(c), LoadParts(u), turned) && ProductParts(turned, LoadParts(v), weighted))
        StoreParts(out, _mm_mul_pd(weighted, _mm_set1_pd(s)));
    else
        out = c * u * v * s;
}

__attribute__((target("avx2"))) int TurnAndWeighByTwo(const HComplex& c, const HComplex* u, const HComplex* v,
                                                      double s, int n, HComplex* out)
{
    const __m128d parts = LoadParts(c);
    const __m256d constant = _mm256_set_m128d(parts, parts);
    const __m256d factor = _mm256_set1_pd(s);
    int i = 0;
    for (; i + 1 < n; i += 2) {
        const __m256d turned =
            ProductOfPairs(constant, _mm256_loadu_pd(reinterpret_cast<const double*>(u + i)));
        const __m256d weighted =
            ProductOfPairs(turned, _mm256_loadu_pd(reinterpret_cast<const double*>(v + i)));
        const __m256d bad = _mm256_or_pd(BothPartsNaN(turned), BothPartsNaN(weighted));
        if (_mm256_testz_pd(bad, bad)) {
            _mm256_storeu_pd(reinterpret_cast<double*>(out + i), _mm256_mul_pd(weighted, factor));
        } else {
            TurnAndWeighOne(c, u[i], v[i], s, out[i]);
            TurnAndWeighOne(c, u[i + 1], v[i + 1], s, out[i + 1]);
        }
    }
    return i;
}

// ScaledUnitPhasors of four or more values: each four's phasors (PhasorsOfFour) times their scales in
// double precision, both parts of a phasor by the same factor; the last four overlap the block before.
__attribute__((target("avx2"))) void ScaledUnitPhasorsByFour(const double* phases, const float* scales, int n,
                                                             HComplex* out)
{
    for (int i = 0; i < n; i += 4) {
        if (i + 4 > n)
            i = n - 4;
        ComplexRoom<4> phasors;
        PhasorsOfFour(phases + i, phasors.data());
        const __m256d factors = _mm256_cvtps_pd(_mm_loadu_ps(scales + i));
        const double* from = reinterpret_cast<const double*>(phasors.data());
        double* to = reinterpret_cast<double*>(out + i);
        _mm256_storeu_pd(to, _mm256_mul_pd(_mm256_permute4x64_pd(factors, 0x50), _mm256_loadu_pd(from)));
        _mm256_storeu_pd(to + 4, _mm256_mul_pd(_mm256_permute4x64_pd(factors, 0xFA), _mm256_loadu_pd(from + 4)));
    }
}

// TurnAndWeighBendPhases of four or more values: each four's phases, then their phasors (PhasorsOfFour,
// as UnitPhasorsByFour takes them), go straight into the products of TurnAndWeighByTwo, two values at a
// time; the last four overlap the block before (a value's phase, phasor and products are the same in
// any lane, so the values written again do not change).
__attribute__((target("avx2"))) void TurnAndWeighBendPhasesByFour(const HComplex& c, const float* k, const float* x,
                                                                  double spread, const HComplex* v, double s, int n,
                                                                  HComplex* out)
{
    const __m256d across = _mm256_set1_pd(spread);
    for (int i = 0; i < n; i += 4) {
        if (i + 4 > n)
            i = n - 4;
        const __m256d waves = _mm256_cvtps_pd(_mm_loadu_ps(k + i));
        const __m256d arguments = _mm256_cvtps_pd(_mm_loadu_ps(x + i));
        double phases[4];
        _mm256_storeu_pd(phases, _mm256_sub_pd(_mm256_mul_pd(across, waves), _mm256_mul_pd(arguments, arguments)));
        ComplexRoom<4> phasors;
        PhasorsOfFour(phases, phasors.data());
        TurnAndWeighByTwo(c, phasors.data(), v + i, s, 4, out + i);
    }
}

}  // namespace

void TurnAndWeigh(const HComplex& c, const HComplex* u, const HComplex* v, double s, int n, HComplex* out)
{
    int i = HasWideLanes() ? TurnAndWeighByTwo(c, u, v, s, n, out) : 0;
    for (; i < n; ++i)
        TurnAndWeighOne(c, u[i], v[i], s, out[i]);
}

void ScaledUnitPhasors(const double* phases, const float* scales, int n, HComplex* out)
{
    if (n >= 4 && HasWideLanes()) {
        ScaledUnitPhasorsByFour(phases, scales, n, out);
        return;
    }
    ComplexRoom<kBandCount> phasors;
    UnitPhasors(phases, n, phasors.data());
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<double>(scales[i]) * phasors[i];
}

void TurnAndWeighBendPhases(const HComplex& c, const float* k, const float* x, double spread, const HComplex* v,
                            double s, int n, HComplex* out)
{
    if (n >= 4 && HasWideLanes()) {
        TurnAndWeighBendPhasesByFour(c, k, x, spread, v, s, n, out);
        return;
    }
    double phases[kBandCount];
    for (int i = 0; i < n; ++i)
        phases[i] = spread * k[i] - static_cast<double>(x[i]) * x[i];
    ComplexRoom<kBandCount> phasors;
    UnitPhasors(phases, n, phasors.data());
    TurnAndWeigh(c, phasors.data(), v, s, n, out);
}

int MultiplyBendPairs(HComplex* p, const HComplex* d, double s, const HComplex* t, const HComplex* f, int first,
                      int last)
{
    return HasWideLanes() ? MultiplyBendPairsByTwo(p, d, s, t, f, first, last) : first;
}

namespace {

// sum[b] += p[b] t[b] for pairs of bands, the product as MultiplyBandPairsByTwo has it (a pair whose
// parts both come out NaN in a band through p band by band), the sum as AddBands.
__attribute__((target("avx2"))) int MultiplyIntoSumByTwo(HComplex* sum, HComplex* p, const HComplex* t, int first,
                                                         int last)
{
    int b = first;
    for (; b + 1 <= last; b += 2) {
        double* from = reinterpret_cast<double*>(p + b);
        __m256d r = ProductOfPairs(_mm256_loadu_pd(from), _mm256_loadu_pd(reinterpret_cast<const double*>(t + b)));
        if (!PairOrdinary(r)) {
            MultiplyBandsEach(p, t, b, b + 1);
            r = _mm256_loadu_pd(from);
        }
        double* to = reinterpret_cast<double*>(sum + b);
        _mm256_storeu_pd(to, _mm256_add_pd(_mm256_loadu_pd(to), r));
    }
    return b;
}

}  // namespace

int MultiplyIntoSumPairs(HComplex* sum, HComplex* p, const HComplex* t, int first, int last)
{
    return HasWideLanes() ? MultiplyIntoSumByTwo(sum, p, t, first, last) : first;
}

namespace {

__attribute__((target("avx2"))) int StartBandPairsByTwo(HComplex* p, const HComplex* q, int first, int last)
{
    const __m256d signless = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d largest = _mm256_set1_pd(std::numeric_limits<double>::max());
    int b = first;
    for (; b + 1 <= last; b += 2) {
        const __m256d parts = _mm256_loadu_pd(reinterpret_cast<const double*>(q + b));
        const __m256d magnitude = _mm256_and_pd(parts, signless);
        // Quiet comparisons: a pair with a part that is no number goes band by band, whose own tests
        // raise what they raise.
        const __m256d ordinary = _mm256_and_pd(_mm256_cmp_pd(magnitude, zero, _CMP_GT_OQ),
                                               _mm256_cmp_pd(magnitude, largest, _CMP_LE_OQ));
        if (_mm256_movemask_pd(ordinary) == 0xF)
            _mm256_storeu_pd(reinterpret_cast<double*>(p + b), parts);
        else
            StartBandsEach(p, q, b, b + 1);
    }
    return b;
}

}  // namespace

int StartBandPairs(HComplex* p, const HComplex* q, int first, int last)
{
    return HasWideLanes() ? StartBandPairsByTwo(p, q, first, last) : first;
}

int MultiplyBandPairs(HComplex* p, const HComplex* q, int first, int last)
{
    return HasWideLanes() ? MultiplyBandPairsByTwo(p, q, first, last) : first;
}

int MultiplyBandPairsScaled(HComplex* p, const HComplex* q, double s, int first, int last)
{
    return HasWideLanes() ? MultiplyBandPairsScaledByTwo(p, q, s, first, last) : first;
}
