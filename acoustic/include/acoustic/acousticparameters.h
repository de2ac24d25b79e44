#pragma once

#include <cstdint>

// Number of one-third-octave bands: index 0 is 50 Hz, index 23 is 10 kHz.
constexpr int kBandCount = 24;

// The engine's parameter block: tuning constants filled with defaults at program start and the
// per-path inputs that the acoustic triangle writes each time it is constructed. Every engine module
// reads the fields directly, at the moment it needs them.
struct HAcousticParameters {
    float halfWavelengthFraction = 0.3f;
    float edgeFrequencyLimit = 250.0f;        // Hz
    float minimumBermTopWidth = 0.1f;         // m
    float minimumPavementHalfWidth = 0.01f;   // m
    float dropPointFlowResistivity = 0.0f;    // cgs rayls
    int16_t referenceBand = 11;               // the 630 Hz band
    int16_t seriesTerms = 30;                 // small-argument series of the boundary loss factor
    int16_t asymptoticTerms = 10;             // asymptotic series of the boundary loss factor
    float maximumReflectionDistance = 1000.0f;  // m, cap of the path length in the numerical distance
    float numericalDistanceCap = 8000.0f;       // cap of |w^2|
    float seriesLimit = 10.0f;                  // |w^2| from which the asymptotic series is used
    float thinningBelowTolerance = 0.304f;      // m
    float thinningAboveTolerance = 1.52f;       // m
    float temperatureKelvin = 0.0f;             // per path
    float relativeHumidity = 0.0f;              // per path, percent
    float defaultFlowResistivity = 300.0f;      // per path, cgs rayls
    float pavementFlowResistivity = 300.0f;     // per path, cgs rayls
    int16_t maximumReflectionOrder = 5;
    float edgeRankingFrequency = 500.0f;        // Hz
    float edgeSignFactor = 1.0f;
    float edgeFactor = 1.0f;
    // The path-length difference whose half-wavelength-fraction frequency is 315 Hz (about 0.164286 m),
    // computed in single precision from the other defaults.
    float pathDifferenceThreshold = DefaultPathDifferenceThreshold();
    float steepSlopeLimit = -10.0f;
    float subSourceHeights[3] = {0.0f, 0.0f, 0.0f};  // per path: tire, engine, exhaust stack (m)

    static constexpr float DefaultPathDifferenceThreshold()
    {
        const float numerator = 0.3f * 345.0f;
        const float denominator = 2.0f * 315.0f;
        return numerator / denominator;
    }
};

// The program-wide parameter block, filled with the defaults before any engine object exists.
extern HAcousticParameters acousticParameters;

// Puts every field of the parameter block back to its start-up default.
void ResetAcousticParameters();

// Nominal one-third-octave centre frequencies in Hz, 50 to 10000.
extern const float bandCentres[kBandCount];
// Frequency at which the engine evaluates each band: 0 below 200 Hz and above 5 kHz, 50 for the 200 Hz
// band, the nominal centre from 250 Hz to 5 kHz.
extern const float computationFrequencies[kBandCount];
