/*
 * Tabulates the wave number of each band and builds spherical wave factors from it, for one band
 * or a range.
 */
#include "acoustic/wavenumber.h"

#include <complex>

#include "acoustic/bandmaths.h"

namespace {
constexpr double kWaveNumberFactor = 0.018212131;  // 2 pi / 345
}

HAFastWaveNumber* fastWaveNumbers = nullptr;

float WaveNumber(float frequency)
{
    return static_cast<float>(kWaveNumberFactor * frequency);
}

HAFastWaveNumber::HAFastWaveNumber()
{
    for (int band = 0; band < kBandCount; ++band)
        waveNumbers[band] = WaveNumber(computationFrequencies[band]);
}

HComplex SphericalWaveFactor(const HAFastWaveNumber& waveNumbers, int16_t band, float distance)
{
    if (band < 0 || band >= kBandCount)
        return HComplex(0.0, 0.0);
    const float kr = waveNumbers.waveNumbers[band] * distance;
    // The frequency cancels apart from rounding, leaving 1 / (kWaveNumberFactor * distance), about
    // 5.49 at distance 10 whatever the band.
    const float amplitude = computationFrequencies[band] / kr;
    return static_cast<double>(amplitude) * UnitPhasor(kr);
}

void SphericalWaveFactors(const HAFastWaveNumber& waveNumbers, int first, int last, float distance, HComplex* out)
{
    if (first < 0)
        first = 0;
    if (last >= kBandCount)
        last = kBandCount - 1;
    // Both bounds are inclusive and clamped by now, so n fits the local arrays: -2..30 becomes
    // 0..23, n = 24.
    const int n = last - first + 1;
    if (n <= 0)
        return;
    double phases[kBandCount];
    float amplitudes[kBandCount];
    for (int i = 0; i < n; ++i) {
        const int band = first + i;
        const float kr = waveNumbers.waveNumbers[band] * distance;
        amplitudes[i] = computationFrequencies[band] / kr;
        phases[i] = kr;
    }
    // out is indexed by band, so entries below first keep their values.
    ScaledUnitPhasors(phases, amplitudes, n, out + first);
}
