#include "acoustic/wavenumber.h"

#include <complex>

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
    const float amplitude = computationFrequencies[band] / kr;
    return static_cast<double>(amplitude) * UnitPhasor(kr);
}
