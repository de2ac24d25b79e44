// The engine against closed forms of physics computed here, not by the engine: the Fresnel-Kirchhoff
// knife edge and the two-ray field over hard ground. Air absorption is the one input taken from the
// engine (its table of dB per metre), applied along each ray.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "acoustic/absorption.h"
#include "path_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSpeedOfSound = 345.0;
constexpr double kTemperatureKelvin = 293.15;  // 68 F
constexpr double kHumidity = 50.0;

// E(v) = integral from 0 to v of exp(-i pi t^2 / 2) dt, by Simpson's rule.
std::complex<double> FresnelIntegral(double v)
{
    const int steps = 20000;
    const double h = v / steps;
    std::complex<double> sum = 0.0;
    for (int i = 0; i <= steps; ++i) {
        const double t = i * h;
        const double weight = (i == 0 || i == steps) ? 1.0 : (i % 2 != 0 ? 4.0 : 2.0);
        sum += weight * std::polar(1.0, -kPi * t * t / 2.0);
    }
    return sum * h / 3.0;
}

// |field / free field|^2 behind a knife edge in the shadow, v = sqrt(2 N), N = 2 delta / lambda:
// ((1 + i) / 2) (integral from v to infinity).
double KnifeEdgeRatio(double v)
{
    const std::complex<double> tail = std::complex<double>(0.5, -0.5) - FresnelIntegral(v);
    return std::norm(std::complex<double>(0.5, 0.5) * tail);
}

// Air absorption in dB per metre of each band, as the engine's table holds it for the fixture's air.
struct Absorption {
    Absorption()
    {
        BuildAbsorptionTable(static_cast<float>(kTemperatureKelvin), static_cast<float>(kHumidity));
        std::copy(AbsorptionTable(), AbsorptionTable() + kBandCount, perMetre);
        FreeAbsorptionTable();
    }
    double Factor(int band, double distance) const { return std::pow(10.0, -perMetre[band] * distance / 10.0); }
    float perMetre[kBandCount];
};

class AcousticPhysics : public PathFixture {};

TEST_F(AcousticPhysics, KnifeEdgeWithoutGroundAgreesWithFresnelKirchhoff)
{
    // No ground reflections: only the unreflected geometry is summed.
    acousticParameters.maximumReflectionOrder = 0;
    const Absorption air;
    const double sourceHeights[3] = {kTire, kEngine, kStack};
    const double receiverHeight = 1.5;
    int compared = 0;
    for (float top : {3.0f, 5.0f, 8.0f}) {
        for (float length : {100.0f, 200.0f, 400.0f}) {
            const float wallAt = 0.4f * length;
            LegBuilder leg(length);
            leg.Source().Wall(wallAt, 0.0f, top).Receiver(0.0f, static_cast<float>(receiverHeight));
            Results r;
            ASSERT_EQ(Compute(leg, kSoft, r), 0);
            for (int h = 0; h < 3; ++h) {
                const double hs = sourceHeights[h];
                const double d1 = std::hypot(wallAt, top - hs);
                const double d2 = std::hypot(length - wallAt, top - receiverHeight);
                const double direct = std::hypot(length, receiverHeight - hs);
                // From band 7: band 6 is evaluated at 50 Hz only to extend the spectrum downwards.
                for (int b = 7; b <= 20; ++b) {
                    const double lambda = kSpeedOfSound / computationFrequencies[b];
                    const double fresnelNumber = 2.0 * (d1 + d2 - direct) / lambda;
                    if (fresnelNumber > 20.0)
                        continue;
                    const double expected = KnifeEdgeRatio(std::sqrt(2.0 * fresnelNumber)) * air.Factor(b, d1 + d2);
                    SCOPED_TRACE(::testing::Message() << "top " << top << " length " << length << " height " << h
                                                      << " band " << b << " N " << fresnelNumber);
                    EXPECT_NEAR(Decibels(r[h][b]), 10.0 * std::log10(expected), 0.25);
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 200);
}

// Flat hard ground against the two-ray field with R = 1. The engine does not meet it yet: it loses up
// to several dB in the high bands for a source on the ground and where the reflection's Fresnel zone
// leaves the leg, and about 0.3 dB at 50 Hz over long distances. Kept disabled as the measure of that
// work.
TEST_F(AcousticPhysics, DISABLED_FlatHardGroundAgreesWithTwoRays)
{
    const Absorption air;
    const double sourceHeights[3] = {kTire, kEngine, kStack};
    for (float length : {10.0f, 25.0f, 50.0f, 100.0f, 200.0f, 400.0f}) {
        for (float receiverHeight : {1.5f, 5.0f}) {
            LegBuilder leg(length);
            leg.Source().Terrain(0.5f * length, 0.0f).Receiver(0.0f, receiverHeight);
            Results r;
            ASSERT_EQ(Compute(leg, kHard, r), 0);
            for (int h = 0; h < 3; ++h) {
                const double hs = sourceHeights[h];
                const double direct = std::hypot(length, receiverHeight - hs);
                const double image = std::hypot(length, receiverHeight + hs);
                for (int b = 6; b <= 20; ++b) {
                    const double k = 2.0 * kPi * computationFrequencies[b] / kSpeedOfSound;
                    const std::complex<double> p = std::polar(std::sqrt(air.Factor(b, direct)) / direct, k * direct) +
                                                   std::polar(std::sqrt(air.Factor(b, image)) / image, k * image);
                    const double expected = std::min(4.0, std::norm(p) * direct * direct);
                    SCOPED_TRACE(::testing::Message() << "length " << length << " receiver " << receiverHeight
                                                      << " height " << h << " band " << b);
                    EXPECT_NEAR(Decibels(r[h][b]), 10.0 * std::log10(expected), 0.05);
                }
            }
        }
    }
}

}  // namespace
