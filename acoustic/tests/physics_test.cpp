// The engine against closed forms of physics computed here, not by the engine: the Fresnel-Kirchhoff
// knife edge, the two-ray field over hard ground and over soft ground with the spherical-wave
// reflection coefficient of a Delany-Bazley surface. Air absorption is the one input taken from the
// engine (its table of dB per metre), applied along each ray.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>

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

// |field / free field at the path over the edge|^2 behind a knife edge in the shadow, v = sqrt(2 N),
// N = 2 delta / lambda: ((1 + i) / 2) (integral from v to infinity).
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

// The Faddeeva function w(z) = exp(-z^2) erfc(-i z): the power series of erf near the origin, Laplace's
// continued fraction in the upper half plane further out, and w(z) = 2 exp(-z^2) - w(-z) below it.
std::complex<double> Faddeeva(std::complex<double> z)
{
    const std::complex<double> i(0.0, 1.0);
    if (std::abs(z) < 4.0) {
        // erf(u) = 2 / sqrt(pi) sum (-1)^n u^(2n+1) / (n! (2n+1)), u = i z.
        const std::complex<double> u = i * z;
        std::complex<double> term = u;
        std::complex<double> sum = u;
        for (int n = 1; n < 200; ++n) {
            term *= -u * u / static_cast<double>(n);
            sum += term / static_cast<double>(2 * n + 1);
        }
        return std::exp(-z * z) * (1.0 + 2.0 / std::sqrt(kPi) * sum);
    }
    if (z.imag() < 0.0)
        return 2.0 * std::exp(-z * z) - Faddeeva(-z);
    // w(z) = (i / sqrt(pi)) / (z - (1/2) / (z - 1 / (z - (3/2) / (z - ...)))).
    std::complex<double> tail = z;
    for (int n = 400; n >= 1; --n)
        tail = z - (n / 2.0) / tail;
    return i / std::sqrt(kPi) / tail;
}

// The spherical-wave reflection coefficient Q = Rp + (1 - Rp) F(w) of a locally reacting ground of
// flow resistivity sigma (cgs rayls) with the Delany-Bazley impedance, for a time factor exp(-i omega t).
std::complex<double> SphericalWaveCoefficient(double frequency, double sigma, double sinGrazing, double imagePath)
{
    const std::complex<double> i(0.0, 1.0);
    const double x = frequency / sigma;
    const std::complex<double> impedance(1.0 + 9.08 * std::pow(x, -0.75), 11.9 * std::pow(x, -0.73));
    const std::complex<double> beta = 1.0 / impedance;
    const std::complex<double> planeWave = (sinGrazing - beta) / (sinGrazing + beta);
    const double k = 2.0 * kPi * frequency / kSpeedOfSound;
    const std::complex<double> w =
        std::sqrt(i * k * imagePath / 2.0) * (sinGrazing + beta) / std::sqrt(1.0 + beta * sinGrazing);
    const std::complex<double> boundaryLoss = 1.0 + i * std::sqrt(kPi) * w * Faddeeva(w);
    return planeWave + (1.0 - planeWave) * boundaryLoss;
}

// The sub-sources as the profile places them: the tire 0.1 m above the pavement whatever the tire
// height of the path parameters, the engine and stack at theirs.
class AcousticPhysics : public PathFixture {
protected:
    static constexpr double kTirePosition = 0.1;
    const double sourceHeights[3] = {kTirePosition, kEngine, kStack};

    // Flat ground of one flow resistivity from the source to a receiver at the given height.
    int16_t ComputeFlat(float length, float receiverHeight, float flowResistivity, Results& out)
    {
        LegBuilder leg(length);
        leg.Source().Terrain(0.5f * length, 0.0f).Receiver(0.0f, receiverHeight);
        return Compute(leg, flowResistivity, out);
    }
};

// Band 6 of a result is not a single frequency: it lies on the parabola in frequency through the
// ratios at the computation frequencies of bands 6 and 7 (50 and 250 Hz), at its nominal 200 Hz.
double ExtendedBandSix(double at50, double at250)
{
    return at50 + (at250 - at50) * bandCentres[6] * bandCentres[6] / 62500.0;
}

TEST(AcousticPhysicsFormulas, FaddeevaAgreesAcrossItsPiecesAndKnownValues)
{
    // w(0) = 1; w(i y) = exp(y^2) erfc(y) is real; the pieces meet at |z| = 4.
    EXPECT_NEAR(std::abs(Faddeeva({0.0, 0.0}) - 1.0), 0.0, 1e-12);
    EXPECT_NEAR(Faddeeva({0.0, 1.0}).real(), std::exp(1.0) * std::erfc(1.0), 1e-10);
    EXPECT_NEAR(Faddeeva({0.0, 5.0}).real(), std::exp(25.0) * std::erfc(5.0), 1e-6);
    for (double angle : {0.1, 0.8, 1.5, 2.4, 3.0}) {
        const std::complex<double> inside = std::polar(3.999, angle);
        const std::complex<double> outside = std::polar(4.001, angle);
        EXPECT_NEAR(std::abs(Faddeeva(inside) - Faddeeva(outside)), 0.0, 2e-3 * std::abs(Faddeeva(inside))) << angle;
    }
}

TEST_F(AcousticPhysics, KnifeEdgeWithoutGroundAgreesWithFresnelKirchhoff)
{
    // No ground reflections: only the unreflected geometry is summed.
    acousticParameters.maximumReflectionOrder = 0;
    const Absorption air;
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
                    // The diffracted wave spreads over the path over the edge, d1 + d2, not the direct distance.
                    const double spreading = direct / (d1 + d2);
                    const double expected = KnifeEdgeRatio(std::sqrt(2.0 * fresnelNumber)) * spreading * spreading *
                                            air.Factor(b, d1 + d2);
                    SCOPED_TRACE(::testing::Message() << "top " << top << " length " << length << " height " << h
                                                      << " band " << b << " N " << fresnelNumber);
                    EXPECT_NEAR(Decibels(r[h][b]), 10.0 * std::log10(expected), 0.15);
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 200);
}

// The two-ray field over flat ground relative to free field in the computed bands 6 to 20, each ratio
// capped at 4 like the engine's; band 6 extended as the engine reports it. reflection(f, sin psi, R2)
// is the reflection coefficient of the ground for the image ray of length R2.
using Reflection = std::function<std::complex<double>(double, double, double)>;

Reflection SphericalWaveGround(double sigma)
{
    return [sigma](double f, double sinGrazing, double image) {
        return SphericalWaveCoefficient(f, sigma, sinGrazing, image);
    };
}

void TwoRayBands(const Absorption& air, double length, double sourceHeight, double receiverHeight,
                 const Reflection& reflection, double expected[kBandCount])
{
    const double direct = std::hypot(length, receiverHeight - sourceHeight);
    const double image = std::hypot(length, receiverHeight + sourceHeight);
    const double sinGrazing = (receiverHeight + sourceHeight) / image;
    for (int b = 6; b <= 20; ++b) {
        const double f = computationFrequencies[b];
        const double k = 2.0 * kPi * f / kSpeedOfSound;
        const std::complex<double> p = std::polar(std::sqrt(air.Factor(b, direct)) / direct, k * direct) +
                                       reflection(f, sinGrazing, image) *
                                           std::polar(std::sqrt(air.Factor(b, image)) / image, k * image);
        expected[b] = std::min(4.0, std::norm(p) * direct * direct);
    }
    expected[6] = ExtendedBandSix(expected[6], expected[7]);
}

// Flat soft ground against the two-ray field with the spherical-wave reflection coefficient, in the
// bands outside the interference dips (where the expected level is within 6 dB of free field or above).
TEST_F(AcousticPhysics, FlatSoftGroundAgreesWithSphericalWaveTwoRays)
{
    const Absorption air;
    int compared = 0;
    for (float sigma : {150.0f, 300.0f}) {
        for (float length : {10.0f, 25.0f, 50.0f, 100.0f, 200.0f}) {
            for (float receiverHeight : {1.5f, 5.0f}) {
                Results r;
                ASSERT_EQ(ComputeFlat(length, receiverHeight, sigma, r), 0);
                for (int h = 0; h < 3; ++h) {
                    double expected[kBandCount];
                    TwoRayBands(air, length, sourceHeights[h], receiverHeight, SphericalWaveGround(sigma), expected);
                    for (int b = 6; b <= 20; ++b) {
                        if (expected[b] < 0.25)
                            continue;
                        SCOPED_TRACE(::testing::Message() << "sigma " << sigma << " length " << length << " receiver "
                                                          << receiverHeight << " height " << h << " band " << b);
                        const double difference = Decibels(r[h][b]) - 10.0 * std::log10(expected[b]);
                        EXPECT_NEAR(difference, 0.0, 0.5);
                        ++compared;
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 300);
}

// Flat hard ground against the two-ray field, in every band, dips included. The fixture's hard ground
// has a finite flow resistivity: its image ray is weighted by that ground's spherical-wave coefficient,
// which keeps the constructive bands up to 100 m within half a decibel of a rigid ground's R = 1
// (checked too; further out the grazing angle makes the ground's impedance count more) yet
// shifts the deep dips and the high bands at grazing incidence by more than the tolerance.
TEST_F(AcousticPhysics, FlatHardGroundAgreesWithTwoRays)
{
    const Absorption air;
    for (float length : {10.0f, 25.0f, 50.0f, 100.0f, 200.0f, 400.0f}) {
        for (float receiverHeight : {1.5f, 5.0f}) {
            Results r;
            ASSERT_EQ(ComputeFlat(length, receiverHeight, kHard, r), 0);
            for (int h = 0; h < 3; ++h) {
                double expected[kBandCount];
                TwoRayBands(air, length, sourceHeights[h], receiverHeight, SphericalWaveGround(kHard), expected);
                double rigid[kBandCount];
                TwoRayBands(air, length, sourceHeights[h], receiverHeight,
                            [](double, double, double) { return std::complex<double>(1.0, 0.0); }, rigid);
                for (int b = 6; b <= 20; ++b) {
                    SCOPED_TRACE(::testing::Message() << "length " << length << " receiver " << receiverHeight
                                                      << " height " << h << " band " << b);
                    EXPECT_NEAR(Decibels(r[h][b]), 10.0 * std::log10(expected[b]), 0.05);
                    if (rigid[b] >= 1.0 && length <= 100.0f) {
                        EXPECT_NEAR(Decibels(r[h][b]), 10.0 * std::log10(rigid[b]), 0.5);
                    }
                }
            }
        }
    }
}

}  // namespace
