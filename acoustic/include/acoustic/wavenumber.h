#pragma once

#include <array>
#include <cstdint>

#include "acoustic/acousticparameters.h"
#include "acoustic/complexconstants.h"

// Wave number 2 pi f / 345 in rad/m, rounded to single precision.
float WaveNumber(float frequency);

// The wave number of every band at its computation frequency. One object lives while an acoustic
// triangle lives; the triangle registers it in fastWaveNumbers.
class HAFastWaveNumber {
public:
    HAFastWaveNumber();

    std::array<float, kBandCount> waveNumbers{};
};

// The registered wave-number table of the live triangle, or null.
extern HAFastWaveNumber* fastWaveNumbers;

// (f_b / (k_b r)) e^(j k_b r): the free-field spherical wave of band b at distance r, scaled by
// 345 / (2 pi). Meant for the computed bands (positive frequency); an index outside 0..23 gives 0.
HComplex SphericalWaveFactor(const HAFastWaveNumber& waveNumbers, int16_t band, float distance);

// SphericalWaveFactor of the bands first..last (within 0..23) into out[first..last], their phasors
// taken together (UnitPhasors).
void SphericalWaveFactors(const HAFastWaveNumber& waveNumbers, int first, int last, float distance, HComplex* out);
