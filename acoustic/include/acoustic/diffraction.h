#pragma once

#include "acoustic/complexconstants.h"

// Fresnel-type argument X of a bend of a path: the wedge argument for wedges of moderate angle, the
// Fresnel zone width of the path-length difference for thin edges and nearly flat ground, blended
// linearly near the limits. k the band's wave number, dA and dB the path lengths before and after the
// edge, r the straight distance across the bend, the departure and arrival angles of the links after
// and before the edge and the wedge angle in radians. 1e-30 for a bend of zero length or a wedge angle
// of 2 pi.
float DiffractionArgument(float k, float dB, float dA, float r, float thetaOut, float thetaIn, float beta);

// Complex diffraction coefficient relative to a direct wave, for path length L = dA + dB.
HComplex DiffractionCoefficient(float k, float r, float pathLength, float x);

// Fresnel pair (a, b) at u = X sqrt(2/pi); zero for a negative X.
HComplex FresnelPair(float x);

// Fresnel pair at u: interpolated in the registered table up to u = 20, asymptotic beyond.
HComplex FresnelLookup(float u);
