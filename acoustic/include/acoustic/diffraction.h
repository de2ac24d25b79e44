#pragma once

#include "acoustic/acousticparameters.h"
#include "acoustic/complexconstants.h"

// Fresnel-type argument X of a bend of a path: the wedge argument for wedges of moderate angle, the
// Fresnel zone width of the path-length difference for thin edges and nearly flat ground, blended
// linearly near the limits. k the band's wave number, dA and dB the path lengths before and after the
// edge, r the straight distance across the bend, the departure and arrival angles of the links after
// and before the edge and the wedge angle in radians. 1e-30 for a bend of zero length or a wedge angle
// of 2 pi.
float DiffractionArgument(float k, float dB, float dA, float r, float thetaOut, float thetaIn, float beta);

// What DiffractionArgument takes from a bend whatever the band: made once per bend, it gives the
// argument of each band with the same value as the call above.
struct BendArgument {
    float dB = 0.0f;
    float dA = 0.0f;
    float r = 0.0f;
    float beta = 0.0f;
    float pathLength = 0.0f;
    bool none = false;           // no argument: zero length or a wedge of 2 pi
    bool zoneWidthOnly = false;  // thin edge or nearly flat ground
    double wedgeFactor = 0.0;    // |cos(pi/nu) - cos((out - in)/nu)| / (sin(pi/nu)/nu)
};
BendArgument PrepareBendArgument(float dB, float dA, float r, float thetaOut, float thetaIn, float beta);
float DiffractionArgument(float k, const BendArgument& bend);
// out[b] = DiffractionArgument(waveNumbers[b], bend) for the bands first..last (within 0..23), bit for
// bit, several bands at a time.
void DiffractionArguments(const float* waveNumbers, int first, int last, const BendArgument& bend, float* out);

// Complex diffraction coefficient relative to a direct wave, for path length L = dA + dB.
HComplex DiffractionCoefficient(float k, float r, float pathLength, float x);
// The coefficients of the bands first..last (within 0..23) of one bend into out[first..last]: band b
// takes the wave number waveNumbers[b] and the argument DiffractionArgument(waveNumbers[b], bend); the
// phasors are taken together (UnitPhasors).
void DiffractionCoefficients(const float* waveNumbers, int first, int last, float r, float pathLength,
                             const BendArgument& bend, HComplex* out);

// Fresnel pair (a, b) at u = X sqrt(2/pi); zero for a negative X.
HComplex FresnelPair(float x);

// The pairs of x[0..n) into out, each FresnelPair's bit for bit (several at a time where they can be).
void FresnelPairs(const float* x, int n, HComplex* out);

// Fresnel pair at u: interpolated in the registered table up to u = 20, asymptotic beyond.
HComplex FresnelLookup(float u);
