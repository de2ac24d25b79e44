#pragma once

#include <cstdint>

#include "acoustic/acousticparameters.h"
#include "acoustic/hpoint.h"

// Closed-form level formulas of the engine. The value 1e-30 is the "no value" marker of the Fresnel
// numbers and attenuations below; callers treat it as zero.
constexpr float kNoValue = 1e-30f;

// Foliage attenuation per band: below 10 m (0 dB), 10 to 20 m (dB), the rate from 20 to 200 m (dB/m),
// from 200 m on (dB); octave values given to the three third-octave bands they contain.
extern const float foliageTable[kBandCount][4];

// Fresnel number 2 delta f / 345 of a path-length difference delta = viaLength - directLength;
// negative when belowLine is set, 0 for |delta| < 1e-5, the marker for a negative difference.
float FresnelNumber(float viaLength, float directLength, int belowLine, float frequency);
// Fresnel number of the edge E between S and R; the marker unless S.x <= E.x <= R.x.
float EdgeFresnelNumber(const HPoint& start, const HPoint& edge, const HPoint& end, float frequency);
// Single-edge barrier attenuation in dB: 10 log10(20 N + 3), 25 dB from N = 15.7 on, the marker below 1.
float BarrierAttenuation(float fresnelNumber);
// Two-edge barrier estimate in dB, used to rank edges and edge pairs.
float DoubleEdgeAttenuation(const HPoint& source, const HPoint& firstEdge, const HPoint& secondEdge,
                            const HPoint& receiver, float frequency);
// Insertion loss of a building row with the given gap fraction (0 solid, 1 all gaps), never negative.
float BuildingRowInsertionLoss(const HPoint& sourceSide, const HPoint& rowTop, const HPoint& receiverSide,
                               float gapFraction, float frequency);
// Frequency halfWavelengthFraction * 345 / (2 delta) of a path-length difference; 0 for |delta| < 1e-5.
float PathDifferenceFrequency(float viaLength, float directLength);
// sqrt(a (c - b) (c + b) / (2c)); the marker when |c| < 1e-5, c < b or c < 0.
float FresnelZoneWidth(float a, float b, float c);
// Attenuation in dB of the given distance through foliage in band b; 0 for an index outside 0..23.
float FoliageAttenuation(float distance, int16_t band);
