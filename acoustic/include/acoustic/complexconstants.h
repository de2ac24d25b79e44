#pragma once

#include <complex>

// Complex numbers of the engine: pressures, impedances and reflection coefficients are
// double-precision complex values.
using HComplex = std::complex<double>;

// Shared constants of the path level.
extern const HComplex complexZero;  // (0, 0)
extern const HComplex complexOne;   // (1, 0)
