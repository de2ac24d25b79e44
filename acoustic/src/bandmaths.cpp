#include "acoustic/bandmaths.h"

#include <emmintrin.h>

#include <cmath>
#include <complex>

// The two-lane functions of the C library's vector maths (glibc libmvec): within a few units in the
// last place of the double result.
extern "C" __m128d _ZGVbN2vv_atan2(__m128d y, __m128d x);
extern "C" __m128d _ZGVbN2v_sin(__m128d x);
extern "C" __m128d _ZGVbN2v_cos(__m128d x);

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

void PolarForm(const double* re, const double* im, int n, float* moduli, float* arguments)
{
    for (int i = 0; i < n; i += 2) {
        const int lanes = n - i < 2 ? 1 : 2;
        const double x0 = re[i];
        const double y0 = im[i];
        const double x1 = lanes == 2 ? re[i + 1] : x0;
        const double y1 = lanes == 2 ? im[i + 1] : y0;
        double angles[2];
        _mm_storeu_pd(angles, _ZGVbN2vv_atan2(_mm_set_pd(y1, y0), _mm_set_pd(x1, x0)));
        const double xs[2] = {x0, x1};
        const double ys[2] = {y0, y1};
        for (int lane = 0; lane < lanes; ++lane) {
            const double x = xs[lane];
            const double y = ys[lane];
            const bool ordinary = Ordinary(x, y);
            const double modulus = std::sqrt(x * x + y * y);
            if (!ordinary || !RoundsAlike(modulus, modulus * kModulusMargin, moduli[i + lane]))
                moduli[i + lane] = static_cast<float>(std::abs(std::complex<double>(x, y)));
            if (!ordinary || !RoundsAlike(angles[lane], kArgumentMargin, arguments[i + lane]))
                arguments[i + lane] = static_cast<float>(std::arg(std::complex<double>(x, y)));
        }
    }
}

void UnitPhasors(const double* phases, int n, HComplex* out)
{
    // A last odd phase takes both lanes: a phase gives the same phasor wherever it stands.
    for (int i = 0; i < n; i += 2) {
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
