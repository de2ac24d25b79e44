#pragma once

#include <cmath>
#include <complex>

// Complex numbers of the engine: pressures, impedances and reflection coefficients are
// double-precision complex values.
using HComplex = std::complex<double>;

// Shared constants of the path level.
extern const HComplex complexZero;  // (0, 0)
extern const HComplex complexOne;   // (1, 0)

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
