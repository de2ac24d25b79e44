#pragma once

#include "acoustic/complexconstants.h"

// Whether bands are the constant bands of a fully reflective or fully absorbing face, as
// HBarrierSurfaceImpedance::UniformCoefficients gives them (the arrays themselves, not equal values):
// every band (1, +0), or every band (+0, +0). A product of bands that starts with them, (1 + 0j) times
// each band (StartBands), gives them back bit for bit.
bool IsUniformFaceBands(const HComplex* bands);
