#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "acoustic/acousticparameters.h"
#include "acoustic/complexconstants.h"
#include "acoustic/fastimpedance.h"
#include "acoustic/pathlevelstate.h"
#include "acoustic/surfaceimpedance.h"
#include "acoustic/wavenumber.h"
#include "acoustic_state.h"

namespace {

using LongComplex = std::complex<long double>;

// Delany-Bazley written out plainly, flow resistivity in cgs rayls.
HComplex PlainDelanyBazley(double frequency, double cgs)
{
    const double x = frequency / (cgs * 1000.0);
    return 407.1 * HComplex(1.0 + 0.051 * std::pow(x, -0.75), 0.077 * std::pow(x, -0.73));
}

// Boundary loss factor F = 1 + j sqrt(pi) w e^(-w^2) erfc(-jw) with erf by its Taylor series in
// extended precision; w is the principal root of w^2.
HComplex PlainBoundaryLoss(HComplex w2)
{
    const LongComplex z(w2.real(), w2.imag());
    const LongComplex w = std::sqrt(z);
    const LongComplex jw = LongComplex(0, 1) * w;
    LongComplex term = jw;
    LongComplex sum = jw;
    for (int n = 1; n < 400; ++n) {
        term *= -(jw * jw) / static_cast<long double>(n);
        sum += term / static_cast<long double>(2 * n + 1);
    }
    const long double sqrtPi = std::sqrt(3.14159265358979323846L);
    const LongComplex erfJw = 2.0L / sqrtPi * sum;
    const LongComplex f = 1.0L + LongComplex(0, 1) * sqrtPi * w * std::exp(-z) * (1.0L + erfJw);
    return HComplex(static_cast<double>(f.real()), static_cast<double>(f.imag()));
}

using AcousticSurfaceImpedance = AcousticStateTest;

TEST_F(AcousticSurfaceImpedance, FlowResistivityIsStoredInMksUnits)
{
    HSurfaceImpedance impedance(300.0f);
    EXPECT_EQ(impedance.flowResistivity, 300000.0f);
    EXPECT_EQ(impedance.GetFlowResistivity(), 300.0f);
    std::ostringstream out;
    out << impedance;
    EXPECT_EQ(out.str(), "300000 mks rayls");

    struct Case {
        float stored;
        float read;
    };
    for (const Case& c : {Case{0.0f, 1.0f}, Case{-5.0f, 1.0f}, Case{5500.0f, 5.5f}}) {
        impedance.flowResistivity = c.stored;
        EXPECT_EQ(impedance.GetFlowResistivity(), c.read);
    }
    impedance.SetFlowResistivity(20000.0f);
    EXPECT_EQ(impedance.flowResistivity, 2e7f);

    const HSurfaceImpedance fresh;
    EXPECT_EQ(fresh.characteristicImpedance, HComplex(0.0, 0.0));
    EXPECT_EQ(fresh.normalisedAdmittance, HComplex(0.0, 0.0));
    EXPECT_EQ(fresh.sinGrazingAngle, 0.0f);
}

TEST_F(AcousticSurfaceImpedance, DelanyBazleyImpedance)
{
    HSurfaceImpedance impedance(300.0f);
    const HComplex z = impedance.DelanyBazleyImpedance(500.0f);
    const HComplex expected = 407.1 * HComplex(1.0 + 0.051 * std::pow(600.0, 0.75), 0.077 * std::pow(600.0, 0.73));
    EXPECT_NEAR(z.real(), expected.real(), 1e-6 * std::abs(expected));
    EXPECT_NEAR(z.imag(), expected.imag(), 1e-6 * std::abs(expected));
    EXPECT_EQ(impedance.characteristicImpedance, z);
    EXPECT_GT(z.imag(), 0.0);  // ground reactance is positive in the engine's time convention

    // A zero flow resistivity gives 0 and leaves the stored impedance alone.
    impedance.flowResistivity = 0.0f;
    EXPECT_EQ(impedance.DelanyBazleyImpedance(500.0f), HComplex(0.0, 0.0));
    EXPECT_EQ(impedance.characteristicImpedance, z);
}

TEST_F(AcousticSurfaceImpedance, FactorialCacheAndLargeArguments)
{
    EXPECT_EQ(FactorialCacheTop(), 4);
    EXPECT_EQ(Factorial(0), 1.0);
    EXPECT_EQ(Factorial(4), 24.0);
    EXPECT_EQ(FactorialCacheTop(), 4);
    EXPECT_EQ(Factorial(20), 2.43290200817664e18);
    EXPECT_EQ(FactorialCacheTop(), 20);
    EXPECT_EQ(Factorial(10), 3628800.0);

    long double product = 1.0L;
    for (int n = 1; n <= 70; ++n) {
        product *= n;
        SCOPED_TRACE(n);
        const double f = Factorial(static_cast<int16_t>(n));
        if (n <= 61)
            EXPECT_NEAR(f, static_cast<double>(product), 1e-15 * f);
        else
            EXPECT_NEAR(f, static_cast<double>(product), 1e-9 * f);  // Lanczos
    }
    EXPECT_EQ(FactorialCacheTop(), 61);
    EXPECT_EQ(Factorial(-3), 1.0);
}

TEST(AcousticComplexPower, PolarForm)
{
    EXPECT_EQ(ComplexPower(HComplex(0, 0), 0), HComplex(1, 0));
    EXPECT_EQ(ComplexPower(HComplex(0, 0), 3), HComplex(0, 0));
    EXPECT_EQ(ComplexPower(HComplex(2, 0), 10), HComplex(1024, 0));
    const HComplex p = ComplexPower(HComplex(0, 2), 3);
    EXPECT_NEAR(p.real(), 0.0, 1e-12);
    EXPECT_NEAR(p.imag(), -8.0, 1e-12);
    const HComplex q = ComplexPower(HComplex(-2, 0), 2);
    EXPECT_NEAR(q.real(), 4.0, 1e-12);
    EXPECT_NEAR(q.imag(), 0.0, 1e-12);
}

// A band whose impedance clearly does not vanish skips ModulusBelow: that is safe only where
// ModulusBelow is false and would have raised no flag (a part that is no number raises the invalid
// operation there). Parts at and beside the limit, below it, subnormal, infinite and no number, in
// every pairing.
TEST(AcousticComplexPower, ModulusClearlyNotBelowOnlyWhereModulusBelowIsFalseAndSilent)
{
    constexpr double kLimit = 1e-15;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double parts[] = {0.0, -0.0, kLimit, -kLimit, std::nextafter(kLimit, 0.0), std::nextafter(kLimit, 1.0),
                            5e-16, -7e-16, 1e-16, 1.0, -3.5, std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(), kInfinity,
                            -kInfinity, nan, -nan};
    constexpr int kChecked = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW;
    int clear = 0;
    int notClear = 0;
    for (const double re : parts) {
        for (const double im : parts) {
            const HComplex z(re, im);
            SCOPED_TRACE(testing::Message() << "z = (" << re << ", " << im << ")");
            std::feclearexcept(FE_ALL_EXCEPT);
            const bool clearly = ModulusClearlyNotBelow(z, kLimit);
            EXPECT_EQ(std::fetestexcept(kChecked), 0);
            if (!clearly) {
                ++notClear;
                continue;
            }
            ++clear;
            std::feclearexcept(FE_ALL_EXCEPT);
            EXPECT_FALSE(ModulusBelow(z, kLimit));
            EXPECT_EQ(std::fetestexcept(kChecked), 0);
        }
    }
    std::feclearexcept(FE_ALL_EXCEPT);
    // Both answers occur, and the impedances of ordinary grounds and a part at the limit are clear.
    EXPECT_GT(clear, 0);
    EXPECT_GT(notClear, 0);
    EXPECT_TRUE(ModulusClearlyNotBelow(HComplex(1.0, 0.5), kLimit));
    EXPECT_TRUE(ModulusClearlyNotBelow(HComplex(0.0, -kLimit), kLimit));
}

TEST_F(AcousticSurfaceImpedance, BoundaryLossFactorChoosesSeriesOrAsymptoticByModulus)
{
    HSurfaceImpedance impedance;
    const HComplex ten(10.0, 0.0);
    EXPECT_EQ(impedance.BoundaryLossFactor(ten), HSurfaceImpedance::BoundaryLossAsymptotic(ten));

    const HComplex below(9.999, 0.0);
    const HComplex series = 1.0 + (HComplex(0, 1) * std::sqrt(3.141592654 * 9.999) -
                                   2.0 * HSurfaceImpedance::BoundaryLossSeries(below)) * std::exp(-below);
    const HComplex f = impedance.BoundaryLossFactor(below);
    EXPECT_NEAR(std::abs(f - series), 0.0, 1e-12);
    EXPECT_NE(f, HSurfaceImpedance::BoundaryLossAsymptotic(below));

    // Both sides of the switch describe the same function.
    EXPECT_NEAR(std::abs(f - impedance.BoundaryLossFactor(ten)), 0.0, 2e-3);

    // w^2 = 0: F = 1.
    EXPECT_EQ(impedance.BoundaryLossFactor(HComplex(0, 0)), HComplex(1, 0));

    // Beyond the cap the argument is replaced by the real 8000, whatever its phase.
    const HComplex capped = impedance.BoundaryLossFactor(HComplex(8000, 0));
    for (double phase : {-1.0, 0.0, 0.5, 1.4})
        EXPECT_EQ(impedance.BoundaryLossFactor(std::polar(9000.0, phase)), capped);
}

TEST_F(AcousticSurfaceImpedance, ExactBoundaryLossFactorAgreesWithPlainErfSeries)
{
    HSurfaceImpedance impedance;
    struct Case {
        double modulus;
        double tolerance;
    };
    // The 30-term series is exact to rounding for small |w^2| and leaves a truncation error of up to
    // about 4e-4 just below the switch when Re w^2 is small; the ten-term asymptotic series is good to
    // about 1e-3 just above it and improves quickly.
    for (const Case& c : {Case{1e-4, 1e-9}, Case{0.05, 1e-9}, Case{0.7, 1e-9}, Case{3.0, 1e-9}, Case{9.9, 1e-3},
                          Case{10.0, 2e-3}, Case{14.0, 2e-4}, Case{20.0, 2e-5}}) {
        for (double phase : {-0.208, 0.0, 0.4, 0.9, 1.48}) {
            const HComplex w2 = std::polar(c.modulus, phase);
            SCOPED_TRACE(::testing::Message() << "|w2| " << c.modulus << " arg " << phase);
            EXPECT_LT(std::abs(impedance.BoundaryLossFactor(w2) - PlainBoundaryLoss(w2)), c.tolerance);
        }
    }
}

TEST_F(AcousticSurfaceImpedance, ReflectionCoefficient)
{
    // A very hard surface at normal incidence reflects almost fully.
    HSurfaceImpedance hard(20000.0f);
    const HComplex q = hard.ReflectionCoefficient(1.5707964f, 250.0f, 30.0f);
    EXPECT_LT(std::abs(q - HComplex(1, 0)), 0.01);
    EXPECT_NEAR(hard.sinGrazingAngle, 1.0f, 1e-7f);

    // Q = Rp + F (1 - Rp) with the pieces of the same state; the angle is taken by its absolute value.
    HSurfaceImpedance grass(300.0f);
    const HComplex qNegative = grass.ReflectionCoefficient(-0.1f, 500.0f, 50.0f);
    const HComplex rp = grass.PlaneWaveReflectionCoefficient();
    const HComplex f = grass.BoundaryLossFactorAt(500.0f, 50.0f);
    EXPECT_NEAR(std::abs(qNegative - (rp + f * (1.0 - rp))), 0.0, 1e-12);
    EXPECT_EQ(grass.ReflectionCoefficient(0.1f, 500.0f, 50.0f), qNegative);
    EXPECT_NEAR(std::abs(grass.normalisedAdmittance - 407.1 / grass.characteristicImpedance), 0.0, 1e-15);

    // Path lengths beyond the maximum reflection distance count as that distance.
    EXPECT_EQ(grass.ReflectionCoefficient(0.05f, 500.0f, 2500.0f), grass.ReflectionCoefficient(0.05f, 500.0f, 1000.0f));
    EXPECT_NE(grass.ReflectionCoefficient(0.05f, 500.0f, 999.0f), grass.ReflectionCoefficient(0.05f, 500.0f, 1000.0f));
}

TEST_F(AcousticSurfaceImpedance, NumericalDistanceOfTheCurrentState)
{
    HSurfaceImpedance grass(300.0f);
    grass.SetAngleAndFrequency(0.2f, 500.0f);
    const double k = WaveNumber(500.0f);
    const double s = std::sin(0.2f);
    const HComplex beta = grass.normalisedAdmittance;
    const HComplex expected = HComplex(0, 0.5) * k * 40.0 * (s + beta) * (s + beta) / (1.0 + s * beta);
    EXPECT_NEAR(std::abs(grass.NumericalDistanceSquared(500.0f, 40.0f) - expected), 0.0, 1e-9 * std::abs(expected));
}

TEST_F(AcousticSurfaceImpedance, ZeroFlowResistivityGivesAFiniteCoefficient)
{
    HSurfaceImpedance none;
    const HComplex q = none.ReflectionCoefficient(0.3f, 500.0f, 20.0f);
    EXPECT_EQ(none.PlaneWaveReflectionCoefficient(), HComplex(0, 0));
    EXPECT_TRUE(std::isfinite(q.real()) && std::isfinite(q.imag()));
    EXPECT_EQ(none.normalisedAdmittance, HComplex(0, 0));
}

class AcousticFastImpedance : public AcousticStateTest {
protected:
    void SetUp() override
    {
        AcousticStateTest::SetUp();
        HFastSurfaceImpedance::BuildTables();
    }
};

TEST_F(AcousticFastImpedance, ImpedanceTableMatchesTheFormulaOverItsGrid)
{
    ASSERT_TRUE(HFastSurfaceImpedance::TablesBuilt());
    for (int s = 0; s < kNrcCount; ++s) {
        for (int b = 0; b < kBandCount; ++b) {
            const HComplex expected = PlainDelanyBazley(bandCentres[b], nrcFlowResistivities[s]);
            const HComplex entry = VFastImpedance::Entry(b, s);
            ASSERT_LT(std::abs(entry - expected), 1e-6 * std::abs(expected)) << "s " << s << " b " << b;
            ASSERT_EQ(VFastImpedance::Lookup(bandCentres[b], nrcFlowResistivities[s]), entry);
        }
    }
}

TEST_F(AcousticFastImpedance, LookupHitsOnlyListedValues)
{
    EXPECT_EQ(VFastImpedance::Lookup(500.0f, 300.0f), VFastImpedance::Entry(10, 6));
    const HComplex off = VFastImpedance::Lookup(500.0f, 310.0f);
    EXPECT_LT(std::abs(off - PlainDelanyBazley(500.0, 310.0)), 1e-6 * std::abs(off));
    EXPECT_EQ(VFastImpedance::DelanyBazleyImpedance(500.0f, 5e-6f), HComplex(0, 0));
    EXPECT_NE(VFastImpedance::DelanyBazleyImpedance(500.0f, 2e-5f), HComplex(0, 0));

    // A zero stored flow resistivity is looked up as 1 cgs rayl, which is not listed.
    HGroundSurfaceImpedance drop(0.0f);
    drop.SetAngleAndFrequency(0.1f, 500.0f);
    EXPECT_LT(std::abs(drop.characteristicImpedance - PlainDelanyBazley(500.0, 1.0)), 1e-6 * 407.1);
}

TEST_F(AcousticFastImpedance, BoundaryLossTableMatchesTheExactFactorAtItsNodes)
{
    HGroundSurfaceImpedance fast(300.0f);
    HSurfaceImpedance exact;
    for (int i = 0; i < kBoundaryLossPhases; ++i) {
        for (int j = 0; j < kBoundaryLossModuli - 1; ++j) {
            const float rho = HFastSurfaceImpedance::GridModulus(j);
            const float theta = HFastSurfaceImpedance::GridPhase(i);
            const HComplex w2(rho * std::cos(theta), rho * std::sin(theta));
            const HComplex expected = exact.BoundaryLossFactor(w2);
            ASSERT_LT(std::abs(fast.BoundaryLossFactor(w2) - expected), 2e-5 * std::max(1.0, std::abs(expected)))
                << "i " << i << " j " << j;
        }
    }
}

TEST_F(AcousticFastImpedance, BoundaryLossInterpolationBetweenNodes)
{
    // Halfway between nodes in both directions over the whole grid, including the cells where F
    // crosses the negative real axis (small phases, moduli about 2.6 to 40).
    HGroundSurfaceImpedance fast(300.0f);
    HSurfaceImpedance exact;
    double worst = 0.0;
    for (int i = 0; i + 1 < kBoundaryLossPhases; ++i) {
        for (int j = 0; j + 1 < kBoundaryLossModuli - 1; ++j) {
            const double rho = std::sqrt(static_cast<double>(HFastSurfaceImpedance::GridModulus(j)) *
                                         HFastSurfaceImpedance::GridModulus(j + 1));
            const double theta = 0.5 * (HFastSurfaceImpedance::GridPhase(i) + HFastSurfaceImpedance::GridPhase(i + 1));
            const HComplex w2 = std::polar(rho, theta);
            worst = std::max(worst, std::abs(fast.BoundaryLossFactor(w2) - exact.BoundaryLossFactor(w2)));
        }
    }
    EXPECT_LT(worst, 0.02);
}

// The lookup's bilinear form written corner by corner in single precision: the arguments of the
// corners brought within pi of the first one, then ((w2 m2 + w3 m3) + w1 m1) + w0 m0 for the modulus
// and the argument alike.
HComplex CornerByCornerBoundaryLoss(const float* table, float rho, float theta)
{
    const int j0 = HFastSurfaceImpedance::ModulusIndex(rho);
    if (j0 == kBoundaryLossModuli - 1)
        return HComplex(0.0, 0.0);
    const double position = (theta + 0.208) * 20.0 * 0.5621135469364812;
    int i0 = 0;
    if (!(position < static_cast<double>(kBoundaryLossPhases)))
        i0 = kBoundaryLossPhases - 1;
    else if (position > 0.0)
        i0 = static_cast<int>(position);
    if (i0 == kBoundaryLossPhases - 1)
        i0 = kBoundaryLossPhases - 2;
    const int j1 = j0 + 1;
    const int i1 = i0 + 1;
    const float t = (rho - HFastSurfaceImpedance::GridModulus(j0)) /
                    (HFastSurfaceImpedance::GridModulus(j1) - HFastSurfaceImpedance::GridModulus(j0));
    const float u = (theta - HFastSurfaceImpedance::GridPhase(i0)) /
                    (HFastSurfaceImpedance::GridPhase(i1) - HFastSurfaceImpedance::GridPhase(i0));
    const auto at = [table](int i, int j) { return table + (static_cast<size_t>(i) * kBoundaryLossModuli + j) * 2; };
    const float* corners[4] = {at(i0, j0), at(i0, j1), at(i1, j0), at(i1, j1)};
    float m[4];
    float a[4];
    for (int c = 0; c < 4; ++c) {
        m[c] = corners[c][0];
        a[c] = corners[c][1];
    }
    const float pi = 3.14159265f;
    for (int c = 1; c < 4; ++c) {
        if (a[c] - a[0] > pi)
            a[c] -= 2.0f * pi;
        else if (a[c] - a[0] < -pi)
            a[c] += 2.0f * pi;
    }
    const auto blend = [t, u](const float (&v)[4]) {
        return (1.0f - t) * u * v[2] + t * u * v[3] + (1.0f - u) * t * v[1] + (1.0f - u) * (1.0f - t) * v[0];
    };
    const float modulus = blend(m);
    const float argument = blend(a);
    return HComplex(modulus * std::cos(argument), modulus * std::sin(argument));
}

// The lookup gives the corner-by-corner form's values bit for bit: inside cells, in the cells where F
// crosses the negative real axis, beyond the phase grid at both ends and below the modulus grid.
TEST_F(AcousticFastImpedance, BoundaryLossLookupIsTheCornerByCornerForm)
{
    HFastSurfaceImpedance::TableImage image;
    ASSERT_TRUE(HFastSurfaceImpedance::SaveTables(image));
    const float* table = image.boundaryLoss.get();
    HGroundSurfaceImpedance fast(300.0f);
    int crossings = 0;
    for (int j = -2; j + 1 < kBoundaryLossModuli - 1; ++j) {
        for (double share : {0.0, 0.27, 0.5, 0.93}) {
            const double low = std::pow(1.4641, j - 27);
            const float rho = static_cast<float>(low * std::pow(1.4641, share));
            for (float theta = -0.7f; theta < 2.1f; theta += 0.0137f) {
                const HComplex w2(static_cast<double>(rho) * std::cos(theta), static_cast<double>(rho) * std::sin(theta));
                const float modulus = static_cast<float>(std::abs(w2));
                const float argument = static_cast<float>(std::arg(w2));
                const HComplex expected = CornerByCornerBoundaryLoss(table, modulus, argument);
                const HComplex looked = fast.BoundaryLossFactor(w2);
                ASSERT_EQ(std::memcmp(&looked, &expected, sizeof looked), 0)
                    << "rho " << modulus << " theta " << argument << ": " << looked << " " << expected;
                crossings += expected.real() < 0.0 && std::fabs(expected.imag()) < 0.05 * std::abs(expected) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(crossings, 0);  // the sweep passes the negative real axis
}

TEST_F(AcousticFastImpedance, BoundaryLossIndexEdges)
{
    HFastSurfaceImpedance fast;
    HSurfaceImpedance exact;
    // Moduli below the grid extrapolate from the first two nodes and stay close to F(0) = 1.
    EXPECT_LT(std::abs(fast.BoundaryLossFactor(HComplex(1e-16, 0)) - HComplex(1, 0)), 0.02);
    // At the top node and beyond F is 0.
    EXPECT_EQ(fast.BoundaryLossFactor(HComplex(std::pow(1.4641, 72) * 1.001, 0)), HComplex(0, 0));
    EXPECT_EQ(fast.BoundaryLossFactor(HComplex(1e15, 1e15)), HComplex(0, 0));

    // An argument below the grid uses phase index 0 and extrapolates linearly: u = (-0.5 + 0.208) / 0.08895.
    const int j = 30;
    const float rho = HFastSurfaceImpedance::GridModulus(j);
    const float theta0 = HFastSurfaceImpedance::GridPhase(0);
    const float theta1 = HFastSurfaceImpedance::GridPhase(1);
    EXPECT_NEAR(theta1 - theta0, 0.08895f, 1e-6f);
    const HComplex f0 = exact.BoundaryLossFactor(std::polar<double>(rho, theta0));
    const HComplex f1 = exact.BoundaryLossFactor(std::polar<double>(rho, theta1));
    const float theta = -0.5f;
    const double u = (theta - theta0) / (theta1 - theta0);
    EXPECT_NEAR(u, -3.28, 0.01);
    const double modulus = (1 - u) * std::abs(f0) + u * std::abs(f1);
    const double argument = (1 - u) * std::arg(f0) + u * std::arg(f1);
    const HComplex looked = fast.BoundaryLossFactor(std::polar<double>(rho, theta));
    EXPECT_NEAR(std::abs(looked), std::fabs(modulus), 1e-4);
    EXPECT_LT(std::abs(looked - std::polar(modulus, argument)), 1e-4);
}

// The cells of many values at once (eight at a time, the values near a node, out of the grid or no
// number left to the one-by-one form) give each value's F bit for bit, and raise no flag the one-by-one
// form does not. The values are taken in groups of every size a reflection asks for, so that each
// stands in every lane, in overlapping blocks and in blocks filled with copies.
TEST_F(AcousticFastImpedance, BoundaryLossOfManyValuesIsThatOfEach)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> moduli;
    for (double e = -16.0; e < 17.0; e += 0.013)
        moduli.push_back(static_cast<float>(std::pow(10.0, e)));
    // Every node, its neighbouring floats and the ends of the part of its cells clearly inside them.
    for (int j = 0; j < kBoundaryLossModuli; ++j) {
        const float node = HFastSurfaceImpedance::GridModulus(j);
        for (float edge : {node, node * 1.001f, node * 0.999f}) {
            float near = edge;
            for (int k = 0; k < 3; ++k)
                near = std::nextafter(near, 0.0f);
            for (int k = 0; k < 7; ++k) {
                moduli.push_back(near);
                near = std::nextafter(near, infinity);
            }
        }
    }
    for (float odd : {0.0f, -0.0f, -1.0f, 1e-15f, 1e-16f, 3e38f, 3.4e38f, infinity, -infinity, nan,
                      std::numeric_limits<float>::denorm_min()})
        moduli.push_back(odd);
    std::vector<float> arguments = {0.0f,    -0.0f,   3.1415927f, -3.1415927f, 4.0f, -4.0f, std::nextafter(4.0f, 5.0f),
                                    -4.5f,   1.6f,    -0.208f,    infinity,    nan,  -1e-30f};
    for (int i = 0; i < kBoundaryLossPhases; ++i) {
        const float phase = HFastSurfaceImpedance::GridPhase(i);
        arguments.push_back(phase);
        arguments.push_back(std::nextafter(phase, -infinity));
        arguments.push_back(phase + 0.031f);
    }
    std::vector<std::pair<float, float>> values;
    for (size_t i = 0; i < moduli.size(); ++i) {
        values.push_back({moduli[i], arguments[i % arguments.size()]});
        values.push_back({moduli[i], arguments[(i * 7 + 3) % arguments.size()]});
    }
    constexpr int kChecked = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
    size_t at = 0;
    for (int round = 0; at < values.size(); ++round) {
        const int n = std::min<int>(1 + round % kBandCount, static_cast<int>(values.size() - at));
        float rho[kBandCount];
        float theta[kBandCount];
        for (int i = 0; i < n; ++i) {
            rho[i] = values[at + i].first;
            theta[i] = values[at + i].second;
        }
        HComplex each[kBandCount];
        std::feclearexcept(FE_ALL_EXCEPT);
        for (int i = 0; i < n; ++i)
            each[i] = HFastSurfaceImpedance::BoundaryLossAt(rho[i], theta[i]);
        const int expectedFlags = std::fetestexcept(kChecked);
        HComplex together[kBandCount];
        std::feclearexcept(FE_ALL_EXCEPT);
        HFastSurfaceImpedance::BoundaryLossesAt(rho, theta, n, together);
        const int raised = std::fetestexcept(kChecked);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(std::memcmp(&each[i], &together[i], sizeof each[i]), 0)
                << "rho " << rho[i] << " theta " << theta[i] << " in a group of " << n << ": " << each[i] << " vs "
                << together[i];
        ASSERT_EQ(raised & ~expectedFlags, 0) << "a group of " << n << " from value " << at;
        at += static_cast<size_t>(n);
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

// The modulus index is the logarithm's, found among the grid's moduli where that is safe: checked
// over a dense sweep of moduli, every grid node and its neighbouring floats, and the odd values.
TEST_F(AcousticFastImpedance, BoundaryLossModulusIndexIsTheLogarithms)
{
    const float log10Step = 4.0f * static_cast<float>(std::log10(1.1));
    const auto byLogarithm = [log10Step](float rho) {
        if (rho < 0.0f || (rho > -1e-15 && rho < 1e-15))
            return 0;
        const float position = std::log10(rho) / log10Step + 27.0f;
        if (!(position < static_cast<float>(kBoundaryLossModuli)))
            return kBoundaryLossModuli - 1;
        return position < 0.0f ? 0 : static_cast<int>(position);
    };
    std::vector<float> moduli;
    for (double e = -17.0; e < 39.0; e += 0.0005)
        moduli.push_back(static_cast<float>(std::pow(10.0, e)));
    for (int j = 0; j < kBoundaryLossModuli; ++j) {
        float node = HFastSurfaceImpedance::GridModulus(j);
        for (int k = 0; k < 4; ++k)
            node = std::nextafter(node, 0.0f);
        for (int k = 0; k < 9; ++k) {
            moduli.push_back(node);
            node = std::nextafter(node, std::numeric_limits<float>::infinity());
        }
    }
    for (float odd : {0.0f, -0.0f, -1.0f, 1e-15f, 1e-16f, 3e38f, 3.4e38f, std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::denorm_min()})
        moduli.push_back(odd);
    for (float rho : moduli)
        ASSERT_EQ(HFastSurfaceImpedance::ModulusIndex(rho), byLogarithm(rho)) << "rho " << rho;
    EXPECT_EQ(HFastSurfaceImpedance::ModulusIndex(std::numeric_limits<float>::quiet_NaN()), kBoundaryLossModuli - 1);
}

TEST_F(AcousticFastImpedance, CopiesTakeTheFlowResistivityOnly)
{
    HGroundSurfaceImpedance ground(300.0f);
    ground.ReflectionCoefficient(0.2f, 500.0f, 30.0f);
    ASSERT_NE(ground.characteristicImpedance, HComplex(0, 0));
    const HGroundSurfaceImpedance copy(ground);
    EXPECT_EQ(copy.flowResistivity, 300000.0f);
    EXPECT_EQ(copy.characteristicImpedance, HComplex(0, 0));
    EXPECT_EQ(copy.normalisedAdmittance, HComplex(0, 0));
    const HFastSurfaceImpedance fromBase(static_cast<const HSurfaceImpedance&>(ground));
    EXPECT_EQ(fromBase.flowResistivity, 300000.0f);
    EXPECT_EQ(fromBase.characteristicImpedance, HComplex(0, 0));
}

TEST_F(AcousticFastImpedance, FastReflectionFollowsTheExactOneOnListedValues)
{
    HGroundSurfaceImpedance fast(300.0f);
    HSurfaceImpedance exact(300.0f);
    for (float angle : {0.02f, 0.1f, 0.5f, 1.2f}) {
        const HComplex qFast = fast.ReflectionCoefficient(angle, 500.0f, 40.0f);
        const HComplex qExact = exact.ReflectionCoefficient(angle, 500.0f, 40.0f);
        EXPECT_EQ(fast.characteristicImpedance, VFastImpedance::Entry(10, 6));
        EXPECT_LT(std::abs(qFast - qExact), 0.05) << angle;
    }
}

// While a path level calculates, a surface's coefficients are kept by flow resistivity, grazing
// angle, ray length and bands: another surface of the same ground gets the same values, bands within
// the kept ones are read from them, a wider or another set of bands and another calculation get
// their own, and only the bands asked for are written.
TEST_F(AcousticFastImpedance, CoefficientsKeptWithinACalculationOnly)
{
    const uint32_t narrow = BandRange(8, 12);
    const uint32_t wide = BandRange(6, 20);
    const auto alone = [](uint32_t mask, float length) {
        HGroundSurfaceImpedance fresh(300.0f);
        HComplex out[kBandCount] = {};
        fresh.ReflectionCoefficients(0.2f, length, mask, out);
        return std::vector<HComplex>(out, out + kBandCount);
    };
    const uint32_t scattered = (uint32_t{1} << 7) | (uint32_t{1} << 15) | (uint32_t{1} << 20);
    const uint32_t past = BandRange(19, 22);
    const std::vector<HComplex> narrowAlone = alone(narrow, 500.0f);
    const std::vector<HComplex> wideAlone = alone(wide, 500.0f);
    const std::vector<HComplex> pastAlone = alone(past, 500.0f);
    acousticParameters.maximumReflectionDistance = 100.0f;
    const std::vector<HComplex> cappedAlone = alone(wide, 500.0f);
    acousticParameters.maximumReflectionDistance = 1000.0f;
    ASSERT_NE(cappedAlone[10], wideAlone[10]);
    const int dummy = 0;
    pathLevelState.user = &dummy;
    const HComplex unset(-7.0, 7.0);
    struct Step {
        uint32_t mask;
        float maximumDistance;
        uint32_t calculation;
        const std::vector<HComplex>* expected;
    };
    // Calculation numbers only ever grow: values kept for earlier numbers must never match again.
    const uint32_t now = pathLevelState.calculation + 1000;
    const Step steps[] = {
        {narrow, 1000.0f, now, &narrowAlone},  // computed
        {narrow, 1000.0f, now, &narrowAlone},  // kept, for another surface of the same ground
        {wide, 1000.0f, now, &wideAlone},      // more bands than were kept
        {narrow, 1000.0f, now, &narrowAlone},  // bands within the kept ones
        {scattered, 1000.0f, now, &wideAlone}, // so are these
        {past, 1000.0f, now, &pastAlone},      // bands past the kept ones
        {wide, 100.0f, now + 1, &cappedAlone}, // the next calculation, with other parameters
    };
    for (const Step& step : steps) {
        acousticParameters.maximumReflectionDistance = step.maximumDistance;
        pathLevelState.calculation = step.calculation;
        HGroundSurfaceImpedance surface(300.0f);
        HComplex out[kBandCount];
        std::fill(std::begin(out), std::end(out), unset);
        surface.ReflectionCoefficients(0.2f, 500.0f, step.mask, out);
        for (int b = 0; b < kBandCount; ++b) {
            if ((step.mask >> b) & 1u) {
                EXPECT_EQ(std::memcmp(&out[b], &(*step.expected)[b], sizeof(HComplex)), 0)
                    << "calculation " << step.calculation << " band " << b;
            } else {
                EXPECT_EQ(out[b], unset) << "band " << b;
            }
        }
    }
    pathLevelState.user = nullptr;
}

// Within a triangle's path, the bands of one ground, angle and length asked for in parts (below and
// above a cut-off band, in the calculations of a path) fill one kept entry: every request gives the
// values of a fresh surface asked for the same bands, and a request that computes anything leaves the
// surface in the state of its last band, also where the entry gave it the bands below.
TEST_F(AcousticFastImpedance, BandsAskedInPartsGiveTheValuesOfAWholeRequest)
{
    struct Request {
        uint32_t mask;
        uint32_t calculationStep;
        bool computes;
    };
    const uint32_t scattered = (uint32_t{1} << 3) | (uint32_t{1} << 9) | (uint32_t{1} << 23);
    const Request requests[] = {
        {BandRange(6, 11), 0, true},    // a first part
        {BandRange(12, 20), 1, true},   // the part above it, with the first kept
        {BandRange(6, 20), 2, false},   // both parts together: all kept
        {BandRange(9, 14), 3, false},   // within them
        {BandRange(4, 20), 3, true},    // below them, the last band kept: every band made again
        {BandRange(0, 22), 4, true},    // beyond both ends
        {scattered, 5, true},           // scattered bands, the last one new
        {BandRange(0, 23), 5, false},
    };
    const auto alone = [](uint32_t mask, HComplex (&out)[kBandCount], HComplex& admittance) {
        HGroundSurfaceImpedance fresh(300.0f);
        fresh.ReflectionCoefficients(0.15f, 80.0f, mask, out);
        admittance = fresh.normalisedAdmittance;
    };
    const int dummy = 0;
    pathLevelState.user = &dummy;
    const uint32_t savedPath = pathLevelState.path;
    pathLevelState.path = pathLevelState.lastPath + 1000;
    const uint32_t start = pathLevelState.calculation + 1000;
    const HComplex unset(-7.0, 7.0);
    for (size_t i = 0; i < std::size(requests); ++i) {
        const Request& q = requests[i];
        SCOPED_TRACE("request " + std::to_string(i));
        HComplex expected[kBandCount];
        HComplex expectedAdmittance;
        const void* user = pathLevelState.user;
        pathLevelState.user = nullptr;
        alone(q.mask, expected, expectedAdmittance);
        pathLevelState.user = user;
        pathLevelState.calculation = start + q.calculationStep;
        HGroundSurfaceImpedance surface(300.0f);
        surface.normalisedAdmittance = unset;
        HComplex out[kBandCount];
        std::fill(std::begin(out), std::end(out), unset);
        surface.ReflectionCoefficients(0.15f, 80.0f, q.mask, out);
        for (int b = 0; b < kBandCount; ++b) {
            if ((q.mask >> b) & 1u)
                EXPECT_EQ(std::memcmp(&out[b], &expected[b], sizeof(HComplex)), 0) << "band " << b;
            else
                EXPECT_EQ(out[b], unset) << "band " << b;
        }
        const HComplex left = q.computes ? expectedAdmittance : unset;
        EXPECT_EQ(std::memcmp(&surface.normalisedAdmittance, &left, sizeof(HComplex)), 0);
    }
    pathLevelState.path = savedPath;
    pathLevelState.user = nullptr;
}

// The part of a reflection that does not depend on the ray's length is kept by flow resistivity,
// angle and bands for rays of other lengths: every request of a run that revisits grounds and angles
// with other lengths, bands, signs of the angle and calculations gives the values of a fresh surface
// outside the path level, and the state left behind is that of the last band.
TEST_F(AcousticFastImpedance, LengthFreePartKeptForOtherLengths)
{
    struct Request {
        float flow;
        float angle;
        float length;
        uint32_t mask;
        uint32_t calculationStep;
    };
    const Request requests[] = {
        {300.0f, 0.2f, 50.0f, BandRange(6, 20), 0},    {300.0f, 0.2f, 75.5f, BandRange(6, 20), 0},
        {300.0f, -0.2f, 12.0f, BandRange(6, 20), 0},   {150.0f, 0.2f, 75.5f, BandRange(6, 20), 0},
        {300.0f, 0.2f, 60.0f, BandRange(6, 12), 0},    {300.0f, 0.2f, 33.0f, BandRange(13, 20), 0},
        {300.0f, 0.2f, 2000.0f, BandRange(6, 20), 0},  {300.0f, 0.2f, 0.1f, 0x15540u, 0},
        {300.0f, 0.2f, 50.0f, BandRange(6, 20), 1},    {20000.0f, 1.5f, 8.0f, BandRange(0, 23), 1},
        {20000.0f, 1.5f, 9.0f, BandRange(0, 23), 1},   {300.0f, 0.0f, 40.0f, BandRange(6, 20), 1},
        {300.0f, 0.0f, 41.0f, BandRange(6, 20), 1},
    };
    const auto alone = [](const Request& q, HComplex (&out)[kBandCount], HComplex& admittance) {
        HGroundSurfaceImpedance fresh(q.flow);
        fresh.ReflectionCoefficients(q.angle, q.length, q.mask, out);
        admittance = fresh.normalisedAdmittance;
    };
    std::vector<std::vector<HComplex>> expected;
    std::vector<HComplex> expectedAdmittance;
    for (const Request& q : requests) {
        HComplex out[kBandCount] = {};
        HComplex admittance;
        alone(q, out, admittance);
        expected.emplace_back(out, out + kBandCount);
        expectedAdmittance.push_back(admittance);
    }
    const int dummy = 0;
    pathLevelState.user = &dummy;
    const uint32_t start = pathLevelState.calculation + 1000;
    for (size_t i = 0; i < std::size(requests); ++i) {
        const Request& q = requests[i];
        pathLevelState.calculation = start + q.calculationStep;
        HGroundSurfaceImpedance surface(q.flow);
        HComplex out[kBandCount] = {};
        surface.ReflectionCoefficients(q.angle, q.length, q.mask, out);
        for (int b = 0; b < kBandCount; ++b) {
            if ((q.mask >> b) & 1u) {
                EXPECT_EQ(std::memcmp(&out[b], &expected[i][b], sizeof(HComplex)), 0) << "request " << i << " band " << b;
            }
        }
        EXPECT_EQ(std::memcmp(&surface.normalisedAdmittance, &expectedAdmittance[i], sizeof(HComplex)), 0)
            << "request " << i;
    }
    pathLevelState.user = nullptr;
}

TEST_F(AcousticFastImpedance, BarrierFacesFromNrc)
{
    struct Case {
        float nrc;
        float cgs;
    };
    const Case cases[] = {{0.0f, 20000.0f}, {0.05f, 5000.0f}, {0.35f, 300.0f}, {0.5f, 102.0f},
                          {1.0f, 0.1f},     {1.5f, 0.1f},     {-0.1f, 0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nrc);
        const HBarrierSurfaceImpedance face(c.nrc);
        EXPECT_EQ(face.flowResistivity, c.cgs * 1000.0f);
    }
    // 0.35 as a float is 0.3499999940...; 0.35 * 100 * 0.2 floors to 6, not 7.
    EXPECT_EQ(HBarrierSurfaceImpedance(0.35f).flowResistivity, nrcFlowResistivities[6] * 1000.0f);

    HBarrierSurfaceImpedance rigid(0.0f);
    HBarrierSurfaceImpedance absorbing(1.0f);
    HBarrierSurfaceImpedance outside(1.5f);
    for (float angle : {-1.0f, 0.01f, 0.7f}) {
        for (float f : {50.0f, 500.0f, 5000.0f}) {
            EXPECT_EQ(rigid.ReflectionCoefficient(angle, f, 10.0f), HComplex(1, 0));
            EXPECT_EQ(absorbing.ReflectionCoefficient(angle, f, 10.0f), HComplex(0, 0));
            EXPECT_EQ(outside.ReflectionCoefficient(angle, f, 10.0f), HComplex(0, 0));
        }
    }

    // Other faces reflect with the plane-wave coefficient of the table impedance, without boundary loss.
    HBarrierSurfaceImpedance half(0.5f);
    const HComplex q = half.ReflectionCoefficient(-0.4f, 1000.0f, 10.0f);
    const HComplex z = VFastImpedance::Entry(13, 10);
    const HComplex beta = 407.1 / z;
    const double s = std::sin(0.4f);
    EXPECT_LT(std::abs(q - (s - beta) / (s + beta)), 1e-12);
    EXPECT_EQ(half.ReflectionCoefficient(-0.4f, 1000.0f, 900.0f), q);
}

// Tables put back, and tables built again, give a surface the very values it had: impedances kept
// for a table stay with that table, and a surface that computed without tables meanwhile does not
// carry those values over.
TEST_F(AcousticFastImpedance, RestoredTablesGiveTheValuesTheyGaveBefore)
{
    HFastSurfaceImpedance::TableImage image;
    ASSERT_TRUE(HFastSurfaceImpedance::SaveTables(image));
    HGroundSurfaceImpedance ground(300.0f);
    const uint32_t bands = BandRange(0, kBandCount - 1);
    const auto coefficients = [&](HComplex (&out)[kBandCount]) {
        for (HComplex& value : out)
            value = HComplex(-7.0, -7.0);
        ground.ReflectionCoefficients(0.1f, 40.0f, bands, out);
    };
    HComplex first[kBandCount];
    coefficients(first);
    HFastSurfaceImpedance::FreeTables();
    HComplex freed[kBandCount];
    coefficients(freed);
    int differing = 0;
    for (int b = 0; b < kBandCount; ++b)
        differing += std::memcmp(&first[b], &freed[b], sizeof first[b]) != 0 ? 1 : 0;
    EXPECT_GT(differing, 0) << "without tables the exact boundary loss applies";
    HFastSurfaceImpedance::BuildTables();
    HComplex rebuilt[kBandCount];
    coefficients(rebuilt);
    HFastSurfaceImpedance::FreeTables();
    ASSERT_TRUE(HFastSurfaceImpedance::RestoreTables(image));
    HComplex restored[kBandCount];
    coefficients(restored);
    for (int b = 0; b < kBandCount; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(std::memcmp(&first[b], &rebuilt[b], sizeof first[b]), 0);
        EXPECT_EQ(std::memcmp(&first[b], &restored[b], sizeof first[b]), 0);
    }
    EXPECT_FALSE(HFastSurfaceImpedance::RestoreTables(HFastSurfaceImpedance::TableImage()));
}

TEST_F(AcousticFastImpedance, FreedTablesFallBackToTheFormulas)
{
    HFastSurfaceImpedance::FreeTables();
    EXPECT_FALSE(HFastSurfaceImpedance::TablesBuilt());
    const HComplex z = VFastImpedance::Lookup(500.0f, 300.0f);
    EXPECT_LT(std::abs(z - PlainDelanyBazley(500.0, 300.0)), 1e-6 * std::abs(z));
    HFastSurfaceImpedance fast;
    HSurfaceImpedance exact;
    const HComplex w2(2.0, 1.0);
    EXPECT_EQ(fast.BoundaryLossFactor(w2), exact.BoundaryLossFactor(w2));
}

}  // namespace
