/*
 * Pins the start-up values of the global acoustic parameters, the way per-path values last until a
 * reset, and the two frequency tables indexed by band. The parameter tests use a fixture because
 * they read and change global state; the table test only reads, so it needs none.
 */
#include <gtest/gtest.h>

#include "acoustic/acousticparameters.h"
#include "acoustic_state.h"

namespace {

using AcousticParameters = AcousticStateTest;

TEST_F(AcousticParameters, StartUpDefaults)
{
    const HAcousticParameters& p = acousticParameters;
    EXPECT_FLOAT_EQ(p.halfWavelengthFraction, 0.3f);
    EXPECT_FLOAT_EQ(p.edgeFrequencyLimit, 250.0f);
    EXPECT_FLOAT_EQ(p.minimumBermTopWidth, 0.1f);
    EXPECT_FLOAT_EQ(p.minimumPavementHalfWidth, 0.01f);
    EXPECT_EQ(p.dropPointFlowResistivity, 0.0f);
    // Band 11 is the one centred on 630 Hz.
    EXPECT_EQ(p.referenceBand, 11);
    EXPECT_EQ(p.seriesTerms, 30);
    EXPECT_EQ(p.asymptoticTerms, 10);
    EXPECT_EQ(p.maximumReflectionDistance, 1000.0f);
    EXPECT_EQ(p.numericalDistanceCap, 8000.0f);
    EXPECT_EQ(p.seriesLimit, 10.0f);
    EXPECT_FLOAT_EQ(p.thinningBelowTolerance, 0.304f);
    EXPECT_FLOAT_EQ(p.thinningAboveTolerance, 1.52f);
    EXPECT_EQ(p.maximumReflectionOrder, 5);
    EXPECT_EQ(p.edgeRankingFrequency, 500.0f);
    EXPECT_EQ(p.edgeSignFactor, 1.0f);
    EXPECT_EQ(p.edgeFactor, 1.0f);
    EXPECT_NEAR(p.pathDifferenceThreshold, 0.164286f, 1e-6f);
    // The fraction 0.3 of half a wavelength at 315 Hz, with sound at 345 m/s: 103.5 / 630 =
    // 0.164286. The comparison is exact, so the default must come out as the same float as this
    // expression.
    EXPECT_EQ(p.pathDifferenceThreshold, 0.3f * 345.0f / (2.0f * 315.0f));
    EXPECT_EQ(p.steepSlopeLimit, -10.0f);
    // Per-path fields before any triangle.
    EXPECT_EQ(p.defaultFlowResistivity, 300.0f);
    EXPECT_EQ(p.pavementFlowResistivity, 300.0f);
    EXPECT_EQ(p.temperatureKelvin, 0.0f);
    EXPECT_EQ(p.relativeHumidity, 0.0f);
    for (float h : p.subSourceHeights)
        EXPECT_EQ(h, 0.0f);
}

TEST_F(AcousticParameters, PerPathValuesPersistUntilReset)
{
    acousticParameters.temperatureKelvin = 293.15f;
    acousticParameters.relativeHumidity = 50.0f;
    acousticParameters.subSourceHeights[2] = 3.5f;
    // Reading a value back does not clear it; only the reset below returns it to 0.
    EXPECT_EQ(acousticParameters.temperatureKelvin, 293.15f);
    ResetAcousticParameters();
    EXPECT_EQ(acousticParameters.temperatureKelvin, 0.0f);
    EXPECT_EQ(acousticParameters.subSourceHeights[2], 0.0f);
}

TEST(AcousticBandTables, CentresAndComputationFrequencies)
{
    const float centres[kBandCount] = {50,   63,   80,   100,  125,  160,  200,  250,  315,  400,  500,  630,
                                       800,  1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000};
    for (int b = 0; b < kBandCount; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(bandCentres[b], centres[b]);
        // Bands 7 to 20, 250 to 5000 Hz, are computed at their own centres.
        if (b >= 7 && b <= 20)
            EXPECT_EQ(computationFrequencies[b], bandCentres[b]);
        else
            EXPECT_NE(computationFrequencies[b], bandCentres[b]);
        // Band 6 is the exception: its centre is 200 Hz but its computation frequency is 50. The
        // bands below 6 and above 20 hold 0.
        const float expected = b == 6 ? 50.0f : (b >= 7 && b <= 20 ? centres[b] : 0.0f);
        EXPECT_EQ(computationFrequencies[b], expected);
    }
}

}  // namespace
