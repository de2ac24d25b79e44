#pragma once

#include <cfloat>
#include <cmath>
#include <complex>
#include <new>

// Complex numbers of the engine: pressures, impedances and reflection coefficients are
// double-precision complex values.
using HComplex = std::complex<double>;

// Shared constants of the path level.
extern const HComplex complexZero;  // (0, 0)
extern const HComplex complexOne;   // (1, 0)

// Room for n complex values that are written before they are read: unlike an array of HComplex, which
// zeroes every element, it costs nothing to set up (a complex value begins its life in the bytes as
// it is written).
template <int n>
struct ComplexRoom {
    alignas(HComplex) unsigned char bytes[n * sizeof(HComplex)];
    HComplex* data() { return std::launder(reinterpret_cast<HComplex*>(bytes)); }
    HComplex& operator[](int i) { return data()[i]; }
};

// exp(i phase): the same value as std::exp of the purely imaginary number, without the general
// complex exponential's work.
inline HComplex UnitPhasor(double phase)
{
    return HComplex(std::cos(phase), std::sin(phase));
}

// |z| < limit for a positive limit, as std::abs(z) < limit, taking the modulus only when neither
// part alone reaches the limit.
inline bool ModulusBelow(const HComplex& z, double limit)
{
    if (!(std::fabs(z.real()) < limit) || !(std::fabs(z.imag()) < limit))
        return std::isnan(z.real()) || std::isnan(z.imag()) ? std::abs(z) < limit : false;
    return std::abs(z) < limit;
}

// Whether ModulusBelow(z, limit) is certainly false, told with quiet comparisons: neither part is no
// number and one of them alone reaches the limit. Where this holds, ModulusBelow would have raised no
// floating-point flag either, so a caller may leave it out.
inline bool ModulusClearlyNotBelow(const HComplex& z, double limit)
{
    const double re = z.real();
    const double im = z.imag();
    return !std::isunordered(re, im) &&
           (std::isgreaterequal(std::fabs(re), limit) || std::isgreaterequal(std::fabs(im), limit));
}

// n / q, bit for bit the value of the compiler's complex division (the scaled form of Smith's method
// in the runtime library), written out for operands whose parts lie between 2^-200 and 2^200 or are
// 0, where that division does no scaling. Other operands, and a zero divisor, take the library's
// division.
inline HComplex Quotient(const HComplex& n, const HComplex& q)
{
    constexpr double kLow = 0x1p-200;
    constexpr double kHigh = 0x1p200;
    const double a = n.real();
    const double b = n.imag();
    const double c = q.real();
    const double d = q.imag();
    const double absC = std::fabs(c);
    const double absD = std::fabs(d);
    const double larger = absC < absD ? absD : absC;
    const double smaller = absC < absD ? absC : absD;
    const double absA = std::fabs(a);
    const double absB = std::fabs(b);
    if (!(larger >= kLow && larger <= kHigh && (smaller == 0.0 || smaller >= kLow) && absA <= kHigh &&
          absB <= kHigh && (absA == 0.0 || absA >= kLow) && (absB == 0.0 || absB >= kLow)))
        return n / q;
    double x;
    double y;
    if (absC < absD) {
        const double ratio = c / d;
        const double denominator = (c * ratio) + d;
        if (std::fabs(ratio) > DBL_MIN) {
            x = ((a * ratio) + b) / denominator;
            y = ((b * ratio) - a) / denominator;
        } else {
            x = ((c * (a / d)) + b) / denominator;
            y = ((c * (b / d)) - a) / denominator;
        }
    } else {
        const double ratio = d / c;
        const double denominator = (d * ratio) + c;
        if (std::fabs(ratio) > DBL_MIN) {
            x = ((b * ratio) + a) / denominator;
            y = (b - (a * ratio)) / denominator;
        } else {
            x = (a + (d * (b / c))) / denominator;
            y = (b - (d * (a / c))) / denominator;
        }
    }
    return HComplex(x, y);
}
