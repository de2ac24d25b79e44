/*
 * Pins the scalar acoustic formulas to values worked out by hand, from wave numbers and air
 * absorption to barrier, building-row and foliage attenuation. The geometric cases turn points
 * into path lengths, those into a Fresnel number and that into decibels, so the later expectations
 * are built from functions checked earlier. Several formulas return 1e-30 as a marker for input
 * they do not cover; it is distinct from a true 0, so it is compared exactly. The absorption table
 * and acousticParameters are shared state, and the tests that touch them run on the
 * AcousticStateTest fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "acoustic/absorption.h"
#include "acoustic/hsegment.h"
#include "acoustic/levelformulas.h"
#include "acoustic/wavenumber.h"
#include "acoustic_state.h"

namespace {

using AcousticFormulas = AcousticStateTest;

TEST(AcousticWaveNumber, PerBandTable)
{
    EXPECT_FLOAT_EQ(WaveNumber(1000.0f), 18.212131f);
    const HAFastWaveNumber table;
    for (int b = 0; b < kBandCount; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(table.waveNumbers[b], WaveNumber(computationFrequencies[b]));
        // Only bands 6 to 20 carry a wave number. Index 13 is the 1000 Hz band: 2 pi * 1000 / 345
        // = 18.2121.
        if (b < 6 || b > 20)
            EXPECT_EQ(table.waveNumbers[b], 0.0f);
        else
            EXPECT_GT(table.waveNumbers[b], 0.0f);
    }
    EXPECT_FLOAT_EQ(table.waveNumbers[13], 18.212131f);
    EXPECT_FLOAT_EQ(table.waveNumbers[6], WaveNumber(50.0f));
}

TEST(AcousticWaveNumber, SphericalWaveFactor)
{
    const HAFastWaveNumber table;
    const float r = 10.0f;
    const HComplex p = SphericalWaveFactor(table, 13, r);
    const float kr = table.waveNumbers[13] * r;
    // Here k r = 182.12, so the magnitude is 1000 / 182.12 = 5.491. Putting k = 2 pi * 1000 / 345
    // into it cancels the frequency and leaves 345 / (2 pi r), which the next check computes
    // without the table.
    EXPECT_NEAR(std::abs(p), 1000.0f / kr, 1e-5);
    EXPECT_NEAR(std::abs(p), 345.0 / (2.0 * std::numbers::pi * r), 1e-4);
    // std::arg wraps into -pi to pi, so the phase is compared with that of exp(j k r) and not with
    // k r itself.
    EXPECT_NEAR(std::arg(p), std::arg(std::exp(HComplex(0, kr))), 1e-9);
    EXPECT_EQ(SphericalWaveFactor(table, 24, r), HComplex(0, 0));
    EXPECT_EQ(SphericalWaveFactor(table, -1, r), HComplex(0, 0));
}

TEST_F(AcousticFormulas, AtmosphericAbsorption)
{
    struct Case {
        float t, rh, d, f;
        float expected, tolerance;
    };
    const Case cases[] = {
        {293.15f, 50, 1, 1000, 0.00466f, 0.00002f},   // 20 C, 50 %
        {283.15f, 70, 1, 4000, 0.0331f, 0.0001f},     // 10 C, 70 %
        {293.15f, 50, 1000, 1000, 4.66f, 0.02f},      // proportional to distance
        {293.15f, 50, 1, 0, 0.0f, 0.0f},              // a band computed at 0 Hz
        {0.0f, 50, 1, 1000, 1e-30f, 0.0f},            // no temperature: the marker
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.t << " K " << c.rh << " % " << c.f << " Hz");
        EXPECT_NEAR(AtmosphericAbsorption(c.t, c.rh, c.d, c.f), c.expected, c.tolerance);
    }
    // A tolerance wide enough for decibels could not tell the marker from 0, hence the exact
    // comparison.
    EXPECT_EQ(AtmosphericAbsorption(0.0f, 50, 1, 1000), 1e-30f);
    // Absorption rises with frequency at fixed weather.
    EXPECT_LT(AtmosphericAbsorption(293.15f, 50, 1, 500), AtmosphericAbsorption(293.15f, 50, 1, 2000));
}

TEST_F(AcousticFormulas, AbsorptionTablePerBand)
{
    // The order matters: the table pointer is null until the build and null again after the free,
    // so a test that leaves a table behind breaks this first check for the next one.
    EXPECT_EQ(AbsorptionTable(), nullptr);
    BuildAbsorptionTable(293.15f, 50.0f);
    const float* table = AbsorptionTable();
    ASSERT_NE(table, nullptr);
    for (int b = 0; b < kBandCount; ++b)
        EXPECT_EQ(table[b], AtmosphericAbsorption(293.15f, 50.0f, 1.0f, computationFrequencies[b])) << b;
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_EQ(table[23], 0.0f);
    FreeAbsorptionTable();
    EXPECT_EQ(AbsorptionTable(), nullptr);
}

TEST(AcousticFresnelNumber, DifferencesAndMarkers)
{
    struct Case {
        float via, direct;
        int below;
        float f;
        float expected;
    };
    // The number is 2 * (via - direct) * f / 345, so a difference of 1 at 345 Hz gives 2. The
    // below flag only turns the sign.
    const Case cases[] = {
        {0.00001f, 0.0f, 0, 500, 0.0f},      // inside the dead band
        {10.0f, 10.5f, 0, 500, 1e-30f},      // negative difference: the marker
        {11.0f, 10.0f, 0, 345, 2.0f},
        {11.0f, 10.0f, 1, 345, -2.0f},       // edge below the line of sight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.via << " " << c.direct << " " << c.below);
        EXPECT_FLOAT_EQ(FresnelNumber(c.via, c.direct, c.below, c.f), c.expected);
    }
}

TEST(AcousticFresnelNumber, EdgeFresnelNumber)
{
    const HPoint s(0, 1), r(20, 1);
    EXPECT_EQ(EdgeFresnelNumber(s, HPoint(25, 5), r, 500), 1e-30f);  // edge beyond the end point
    EXPECT_EQ(EdgeFresnelNumber(s, HPoint(-1, 5), r, 500), 1e-30f);  // edge before the start
    // The edge is 3 above the line of sight: two legs of sqrt(109) give 20.881 against 20 direct,
    // so the number is 2 * 0.881 * 500 / 345 = 2.55. The edge at height -2 is its mirror image
    // about that line, with equal legs and therefore the same number negated.
    const float above = EdgeFresnelNumber(s, HPoint(10, 4), r, 500);
    const float via = 2.0f * std::sqrt(100.0f + 9.0f);
    EXPECT_FLOAT_EQ(above, FresnelNumber(via, 20.0f, 0, 500));
    EXPECT_GT(above, 0.0f);
    const float below = EdgeFresnelNumber(s, HPoint(10, -2), r, 500);
    EXPECT_FLOAT_EQ(below, -above);
}

TEST(AcousticBarrier, SingleEdgeAttenuation)
{
    struct Case {
        float n, expected, tolerance;
    };
    // Between 1 and 15.7 the result is 10 log10(3 + 20 n). At 15.69 that is 25.008, slightly above
    // the constant 25 used from 15.7 on, so the switch depends on n and is not a minimum of the
    // two.
    const Case cases[] = {
        {1.0f, 13.617f, 0.001f},   // 10 log10 23
        {5.0f, static_cast<float>(10 * std::log10(103.0)), 1e-5f},
        {15.69f, static_cast<float>(10 * std::log10(316.8)), 1e-5f},
        {15.7f, 25.0f, 0.0f},
        {20.0f, 25.0f, 0.0f},
        {0.99f, 1e-30f, 0.0f},     // below 1: the marker
        {-0.2f, 1e-30f, 0.0f},
        {1e-30f, 1e-30f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_NEAR(BarrierAttenuation(c.n), c.expected, c.tolerance);
    }
    EXPECT_EQ(BarrierAttenuation(20.0f), 25.0f);
    EXPECT_EQ(BarrierAttenuation(0.5f), 1e-30f);
}

TEST(AcousticBarrier, DoubleEdgeAttenuation)
{
    const HPoint s(0, 1), e1(10, 5), e2(12, 5.5f), r(40, 1.5f);
    const float f = 500.0f;
    const float n1 = EdgeFresnelNumber(s, e1, r, f);
    const float n2 = EdgeFresnelNumber(s, e2, r, f);
    ASSERT_GT(n2, n1);
    // The edge with the greater number (3.18 against 2.81) gives the main term, 18.23 dB. The
    // other edge is then rated on the span between the source and the main edge.
    const double a1 = BarrierAttenuation(n2);
    const double a2 = BarrierAttenuation(EdgeFresnelNumber(s, e1, e2, f));
    // Spacing is the horizontal gap between the edges, 12 - 10, and width is the horizontal
    // distance from s to r. With these points e1 rises only 0.25 above the line from s to e2, so
    // a2 is the 1e-30 marker, the factor 1 - exp(-a2 / 2) is 0 and the sum stays at a1.
    const double spacing = 2.0, width = 40.0;
    const double expected = a1 + a2 - (1 - std::exp(-a2 / 2)) *
                                          (6 * std::exp(-3 * spacing / (2 * width)) + 1.3 * (std::exp(-35 * spacing / width) - 1));
    EXPECT_NEAR(DoubleEdgeAttenuation(s, e1, e2, r, f), expected, 1e-4);

    // The greater Fresnel number decides which pair of edges is used.
    const HPoint high1(10, 8);
    // Raising the first edge to 8 lifts its number to 8.40, so it becomes the main edge with 22.33
    // dB and the second edge is rated on the span from it to the receiver.
    const float m1 = EdgeFresnelNumber(s, high1, r, f);
    ASSERT_GT(m1, EdgeFresnelNumber(s, e2, r, f));
    const double b1 = BarrierAttenuation(m1);
    const double b2 = BarrierAttenuation(EdgeFresnelNumber(high1, e2, r, f));
    const double expected2 = b1 + b2 - (1 - std::exp(-b2 / 2)) *
                                           (6 * std::exp(-3 * spacing / (2 * width)) + 1.3 * (std::exp(-35 * spacing / width) - 1));
    EXPECT_NEAR(DoubleEdgeAttenuation(s, high1, e2, r, f), expected2, 1e-4);

    EXPECT_EQ(DoubleEdgeAttenuation(s, e1, HPoint(45, 5), r, f), 1e-30f);  // second edge beyond the receiver
    // The first edge outside the span, with the second inside it or not.
    const HPoint outside[][2] = {{HPoint(-1, 5), e2}, {HPoint(41, 5), e2}, {HPoint(-1, 5), HPoint(-0.5f, 6)}};
    for (const auto& edges : outside) {
        SCOPED_TRACE(::testing::Message() << edges[0].x << " " << edges[1].x);
        EXPECT_EQ(DoubleEdgeAttenuation(s, edges[0], edges[1], r, f), 1e-30f);
    }
    EXPECT_EQ(DoubleEdgeAttenuation(s, s, s, HPoint(0.000001f, 4), f), 1e-30f);  // no horizontal extent
}

TEST(AcousticBuildingRow, InsertionLoss)
{
    const HPoint s(0, 1), t(30, 8), r(60, 1.5f);
    const float f = 1000.0f;
    const HSegment st(s, t), sr(s, r), tr(t, r);
    const double a = BarrierAttenuation(FresnelNumber(st.Length() + tr.Length(), sr.Length(), 0, f));
    ASSERT_GT(a, 10.0);
    struct Case {
        float gap;
        double expected;
    };
    // The row alone gives a = 22.48 dB. A gap of 0.1 adds that share of the energy: 10^-2.248 +
    // 0.1 = 0.1057, or 9.76 dB. With a gap of 1 the energy sum is 1.0057, whose loss would be
    // -0.02 dB, so it is held at 0.
    const Case cases[] = {
        {0.0f, a},                                              // a solid row: the barrier attenuation
        {0.1f, -10 * std::log10(std::pow(10.0, -a / 10) + 0.1)},
        {1.0f, 0.0},                                            // all gaps: never negative
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        EXPECT_NEAR(BuildingRowInsertionLoss(s, t, r, c.gap, f), c.expected, 1e-4);
    }
    // A row that barely lengthens the path (Fresnel number below 1) attenuates nothing.
    EXPECT_EQ(BuildingRowInsertionLoss(s, HPoint(30, 1.5f), r, 0.0f, f), 0.0f);
}

TEST_F(AcousticFormulas, PathDifferenceFrequency)
{
    EXPECT_EQ(PathDifferenceFrequency(10.000005f, 10.0f), 0.0f);
    EXPECT_NEAR(PathDifferenceFrequency(10.0f + acousticParameters.pathDifferenceThreshold, 10.0f), 315.0f, 0.01f);
    // A difference of 1 gives 0.3 * 345 / 2 = 51.75 Hz, the frequency at which 0.3 of half a
    // wavelength equals that difference. Swapping the two lengths keeps the size and turns the
    // sign.
    EXPECT_FLOAT_EQ(PathDifferenceFrequency(11.0f, 10.0f), 0.3f * 345.0f / 2.0f);
    EXPECT_FLOAT_EQ(PathDifferenceFrequency(10.0f, 11.0f), -0.3f * 345.0f / 2.0f);
    acousticParameters.halfWavelengthFraction = 0.5f;  // read at each call
    EXPECT_FLOAT_EQ(PathDifferenceFrequency(11.0f, 10.0f), 0.5f * 345.0f / 2.0f);
}

TEST(AcousticFresnelZone, WidthAndMarkers)
{
    // The width is sqrt(k (L - r)(L + r) / (2 L)). With r = 30 and L = 31 that is sqrt(9.1 * 1 *
    // 61 / 62) = 2.99.
    EXPECT_FLOAT_EQ(FresnelZoneWidth(9.1f, 30.0f, 31.0f), std::sqrt(9.1f * 1.0f * 61.0f / 62.0f));
    EXPECT_FLOAT_EQ(FresnelZoneWidth(9.1f, 30.0f, 30.0f), 0.0f);
    EXPECT_EQ(FresnelZoneWidth(9.1f, 0.0f, 0.000001f), 1e-30f);
    EXPECT_EQ(FresnelZoneWidth(9.1f, 32.0f, 31.0f), 1e-30f);  // path shorter than the direct distance
    // Both lengths are negative, yet 9 * (-71) / (-62) is positive, so the root alone would accept
    // them; the length itself has to be rejected.
    EXPECT_EQ(FresnelZoneWidth(9.1f, -40.0f, -31.0f), 1e-30f);
}

TEST(AcousticFoliage, AttenuationByDistanceAndBand)
{
    struct Case {
        float distance;
        int16_t band;
        float expected;
    };
    // Below 10 m there is no attenuation. Band 6 then gives a flat 1 at 10 and 15 m, but 0.04 * 20
    // = 0.8 at 20 m, so the value steps down where the rate per metre takes over.
    const Case cases[] = {
        {15, 6, 1},  {100, 6, 4},  {300, 23, 24}, {5, 12, 0},   {9.99f, 23, 0}, {10, 6, 1},
        {20, 6, 0.8f}, {199, 0, 3.98f}, {200, 6, 8}, {12, 0, 0}, {12, 20, 2},  {50, 13, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.distance << " m band " << c.band);
        EXPECT_FLOAT_EQ(FoliageAttenuation(c.distance, c.band), c.expected);
    }
    EXPECT_EQ(FoliageAttenuation(15, 6), 1.0f);
    EXPECT_EQ(FoliageAttenuation(300, 23), 24.0f);
    EXPECT_EQ(FoliageAttenuation(100, 24), 0.0f);
}

}  // namespace
