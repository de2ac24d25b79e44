/*
 * Checks the chain behind edge diffraction: the complex error function, the Fresnel integrals, the
 * lookup table of scaled integral pairs, the interpolated or asymptotic lookup, and the wedge
 * argument and coefficient built on it. Expected values come from independent references, namely a
 * Taylor series, an asymptotic series, Simpson quadrature and formulas written out again. Two
 * pieces of state outlive a call: the iteration limit of the error function, and the global
 * fresnelLookupTable, which a table sets when built and clears when destroyed. Tests therefore put
 * the limit back to 20 and let their tables go out of scope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "acoustic/diffraction.h"
#include "acoustic/fresneltable.h"
#include "acoustic/levelformulas.h"

namespace {

using LongComplex = std::complex<long double>;
constexpr long double kPiL = 3.14159265358979323846L;

// j sqrt(pi) w(z), w(z) = e^(-z^2) (1 + erf(jz)), with erf by its Taylor series in extended precision.
HComplex PlainErrorFunctionValue(HComplex zd)
{
    const LongComplex z(zd.real(), zd.imag());
    const LongComplex jz = LongComplex(0, 1) * z;
    LongComplex term = jz;
    LongComplex sum = jz;
    // After step n, term holds (-1)^n (jz)^(2n+1) / n!. The divisor 2n + 1 goes into the sum only,
    // because it does not carry over to the next term. Terms can grow until n passes |z|^2, about
    // 16 for z = 4 + 0.3i, so 600 steps leave a wide margin.
    for (int n = 1; n < 600; ++n) {
        term *= -(jz * jz) / static_cast<long double>(n);
        sum += term / static_cast<long double>(2 * n + 1);
    }
    const LongComplex erfJz = 2.0L / std::sqrt(kPiL) * sum;
    const LongComplex value = LongComplex(0, 1) * std::sqrt(kPiL) * std::exp(-z * z) * (1.0L + erfJz);
    return HComplex(static_cast<double>(value.real()), static_cast<double>(value.imag()));
}

// j sqrt(pi) w(z) for large |z| in the upper half plane: -(1/z)(1 + 1/(2z^2) + 3/(4z^4) + 15/(8z^6) + 105/(16z^8)).
HComplex PlainLargeArgumentValue(HComplex z)
{
    // The series in q = 1/z^2 is evaluated from the inside out: 1.875 is 15/8 and 6.5625 is
    // 105/16. At |z| = 12 the first dropped term is near 5e-10, far below the 1e-6 the comparison
    // allows.
    const HComplex q = 1.0 / (z * z);
    return -(1.0 / z) * (1.0 + q * (0.5 + q * (0.75 + q * (1.875 + q * 6.5625))));
}

// The table pair written out from the Fresnel integrals.
std::pair<double, double> PairOf(double c, double s)
{
    // Both members start at 2.506628 * 0.25 = 0.626657 for zero integrals and tend to 0 as the
    // integrals approach 1/2. For C(1) = 0.7798934 the first is 2.506628 * (0.25 - 0.3899467) =
    // -0.350794.
    const double root = std::sqrt(2.0 * 3.14159265358979323846);
    return {root * (0.25 - c / 2.0), root * (0.25 - s / 2.0)};
}

// Keeps the registration clean for every test of the table.
class AcousticFresnelTable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(fresnelLookupTable, nullptr); }
    // TearDown runs after the test body has ended, so tables that are locals of the body are
    // already destroyed here and must have cleared the pointer.
    void TearDown() override { EXPECT_EQ(fresnelLookupTable, nullptr); }
};

TEST(AcousticComplexErrorFunction, KnownValuesAndMirror)
{
    struct Case {
        HComplex z;
        HComplex expected;
    };
    // The second case is -conj(z) of the first, and its value is -conj of the first value: the
    // real part changes sign and the imaginary part stays.
    const Case cases[] = {
        {{1.0, 0.5}, {-0.607724, 0.629044}},   // small region
        {{-1.0, 0.5}, {0.607724, 0.629044}},   // mirrored
        {{3.0, 3.0}, {-0.161712, 0.170869}},   // large region
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.z);
        HComplex value, derivative;
        ComplexErrorFunction(c.z, 1e-5, value, derivative, 20);
        EXPECT_NEAR(value.real(), c.expected.real(), 2e-6);
        EXPECT_NEAR(value.imag(), c.expected.imag(), 2e-6);
        // The derivative is checked against the returned value, not the exact one. The tolerance
        // can be 1e-12 although the value itself is only good to about 1e-6.
        EXPECT_LT(std::abs(derivative - (-2.0 * (1.0 + c.z * value))), 1e-12);
    }
}

TEST(AcousticComplexErrorFunction, AgreesWithPlainReferenceInBothRegions)
{
    struct Case {
        HComplex z;
        bool large;  // compare with the asymptotic reference
    };
    const Case cases[] = {
        {{0.0, 0.0}, false},  {{0.3, 0.2}, false},   {{0.5, -0.5}, false}, {{2.0, 0.9}, false},
        {{4.0, 0.3}, false},  {{1.2, -0.8}, false},  {{-2.5, -0.4}, false}, {{2.0, -1.5}, false},
        {{1.0, 1.0}, false},  {{0.5, 2.5}, false},   {{-1.5, 2.0}, false},  {{3.0, -2.0}, false},
        {{12.0, 0.2}, true},  {{-15.0, 3.0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.z);
        HComplex value, derivative;
        // The tighter stop of 1e-8 needs more iterations, so the limit is raised to 60. It stays
        // at 60 for later callers until the call after the loop lowers it.
        ComplexErrorFunction(c.z, 1e-8, value, derivative, 60);
        const HComplex expected = c.large ? PlainLargeArgumentValue(c.z) : PlainErrorFunctionValue(c.z);
        // The error bound is absolute for values up to 1 and relative above, since the function
        // can exceed 1 in the lower half plane.
        EXPECT_LT(std::abs(value - expected), 1e-6 * std::max(1.0, std::abs(expected)));
    }
    HComplex value, derivative;
    ComplexErrorFunction(HComplex(0.1, 0.1), 1e-5, value, derivative, 20);  // back to the start-up limit
}

TEST(AcousticComplexErrorFunction, IterationLimitPersists)
{
    HComplex value, derivative;
    ComplexErrorFunction(HComplex(1.0, 0.5), 1e-5, value, derivative, 3);
    EXPECT_EQ(ComplexErrorFunctionIterationLimit(), 3);
    // Zero and negative limits mean "keep the current one", so 3 must survive this call and the
    // one with -4.
    ComplexErrorFunction(HComplex(1.0, 0.5), 1e-5, value, derivative, 0);
    EXPECT_EQ(ComplexErrorFunctionIterationLimit(), 3);
    ComplexErrorFunction(HComplex(1.0, 0.5), 1e-5, value, derivative, -4);
    EXPECT_EQ(ComplexErrorFunctionIterationLimit(), 3);
    // The limit is process-wide state; leaving it at 3 would cut short the iterations of the tests
    // that run after this one.
    ComplexErrorFunction(HComplex(1.0, 0.5), 1e-5, value, derivative, 20);
    EXPECT_EQ(ComplexErrorFunctionIterationLimit(), 20);
}

TEST(AcousticFresnelIntegrals, KnownValues)
{
    double c = 0.0, s = 0.0;
    FresnelIntegrals(0.0, c, s);
    EXPECT_NEAR(c, 0.0, 1e-9);
    EXPECT_NEAR(s, 0.0, 1e-9);
    FresnelIntegrals(1.0, c, s);
    // This value fixes the convention cos(pi t^2 / 2) under the integral. With plain cos(t^2) the
    // result at 1 would be about 0.9045.
    EXPECT_NEAR(c, 0.7798934, 1e-6);
    EXPECT_NEAR(s, 0.4382591, 1e-6);
}

TEST_F(AcousticFresnelTable, SizesAndKnownEntries)
{
    struct Case {
        int16_t requested;
        int32_t size;
    };
    // Zero and negative requests fall back to 1003 entries, while a positive one such as 10 is
    // taken as it is. At a step of 0.02 the last index, 1002, stands for u = 20.04.
    for (const Case& c : {Case{HFastFresnelLookupTable::kDefaultSize, 1003}, Case{0, 1003}, Case{-5, 1003},
                          Case{10, 10}}) {
        SCOPED_TRACE(c.requested);
        const HFastFresnelLookupTable table(c.requested);
        EXPECT_EQ(table.Size(), c.size);
        EXPECT_EQ(fresnelLookupTable, &table);
    }
    const HFastFresnelLookupTable table;
    EXPECT_EQ(table.Size(), 1003);
    EXPECT_NEAR(table.Entry(0).first, 0.626657f, 1e-6f);
    EXPECT_NEAR(table.Entry(0).second, 0.626657f, 1e-6f);
    // Entry 50 belongs to u = 50 * 0.02 = 1, so it is the pair made from C(1) and S(1).
    EXPECT_NEAR(table.Entry(50).first, -0.350794f, 2e-6f);
    EXPECT_NEAR(table.Entry(50).second, 0.077381f, 2e-6f);
    // Both members tend to 0 for large arguments.
    EXPECT_LT(std::fabs(table.Entry(1002).first), 0.03f);
    // At u = 20.04 the pair has a size of about 0.399 / 20.04 = 0.02, which the bound of 0.03 just
    // encloses.
    EXPECT_LT(std::fabs(table.Entry(1002).second), 0.03f);

    const HFastFresnelLookupTable small(10);
    double c = 0.0, s = 0.0;
    // The last of ten entries has index 9, and 9 * 0.02 = 0.18.
    FresnelIntegrals(0.18, c, s);
    EXPECT_NEAR(small.Entry(9).first, PairOf(c, s).first, 1e-6);
}

TEST_F(AcousticFresnelTable, RegistrationFollowsTheLatestTable)
{
    auto first = std::make_unique<HFastFresnelLookupTable>(5);
    EXPECT_EQ(fresnelLookupTable, first.get());
    auto second = std::make_unique<HFastFresnelLookupTable>(5);
    EXPECT_EQ(fresnelLookupTable, second.get());
    // Only the registered table may clear the pointer on destruction. If first cleared it
    // regardless, lookups would lose second while it is still alive.
    first.reset();  // an older table leaves the registration alone
    EXPECT_EQ(fresnelLookupTable, second.get());
    second.reset();
    EXPECT_EQ(fresnelLookupTable, nullptr);
}

TEST_F(AcousticFresnelTable, EntriesMatchFresnelIntegralsByQuadrature)
{
    const HFastFresnelLookupTable table;
    // Simpson's rule over each step of the table, accumulated from 0.
    long double c = 0.0L, s = 0.0L;
    double x = 0.0;
    double worst = 0.0;
    for (int32_t i = 0; i < table.Size(); ++i) {
        // The entry is compared before the integrals advance, so entry 0 meets c = s = 0 and entry
        // i meets the integrals up to i * 0.02.
        const auto expected = PairOf(static_cast<double>(c), static_cast<double>(s));
        worst = std::max({worst, std::fabs(table.Entry(i).first - expected.first),
                          std::fabs(table.Entry(i).second - expected.second)});
        const double next = x + 0.02;
        // Simpson's rule needs an even number of intervals. With 200 per step h is 0.0001, so even
        // near t = 20, where the phase changes by pi * t per unit, it moves only about 0.006
        // between samples.
        const int n = 200;
        const long double h = (static_cast<long double>(next) - x) / n;
        long double sc = 0.0L, ss = 0.0L;
        for (int k = 0; k <= n; ++k) {
            const long double t = x + k * h;
            // The weights run 1, 4, 2, 4, ..., 4, 1, and the factor h / 3 follows after the loop.
            const long double weight = (k == 0 || k == n) ? 1.0L : (k % 2 ? 4.0L : 2.0L);
            sc += weight * std::cos(kPiL * t * t / 2.0L);
            ss += weight * std::sin(kPiL * t * t / 2.0L);
        }
        c += sc * h / 3.0L;
        s += ss * h / 3.0L;
        x = next;
    }
    // The complex error function stops at a change below 1e-5; around x = 1.2, where its argument
    // leaves the strip |Im z| < 1 at small |z|, that leaves about 1e-6.
    EXPECT_LT(worst, 2e-6);
}

TEST_F(AcousticFresnelTable, LookupInterpolatesUpToTwentyAndIsAsymptoticBeyond)
{
    const HFastFresnelLookupTable table;
    // The first cell is interpolated like the others: entry 0 at u = 0, no step where it meets the
    // second cell.
    const HComplex atZero = FresnelLookup(0.0f);
    EXPECT_EQ(atZero, HComplex(table.Entry(0).first, table.Entry(0).second));
    for (float u : {0.005f, 0.0199f}) {
        const HComplex pair = FresnelLookup(u);
        // The factor 50 is 1 / 0.02, which turns the offset inside a cell into a fraction from 0
        // to 1.
        EXPECT_NEAR(pair.real(), table.Entry(0).first + 50.0 * (table.Entry(1).first - table.Entry(0).first) * u, 1e-6) << u;
        EXPECT_NEAR(pair.imag(), table.Entry(0).second + 50.0 * (table.Entry(1).second - table.Entry(0).second) * u, 1e-6) << u;
    }
    const HComplex belowCell = FresnelLookup(0.02f - 1e-6f);
    const HComplex atCell = FresnelLookup(0.02f);
    EXPECT_NEAR(belowCell.real(), atCell.real(), 1e-5);
    EXPECT_NEAR(belowCell.imag(), atCell.imag(), 1e-5);
    // Linear interpolation between neighbouring entries.
    const float u = 1.01f;
    const int i = 50;
    // The offset is 1.01 - 1.00 = 0.01, half a cell, so the expected pair is the mean of entries
    // 50 and 51.
    const double offset = u - 0.02 * i;
    const HComplex mid = FresnelLookup(u);
    EXPECT_NEAR(mid.real(), table.Entry(i).first + 50.0 * (table.Entry(i + 1).first - table.Entry(i).first) * offset, 1e-6);
    EXPECT_NEAR(mid.imag(), table.Entry(i).second + 50.0 * (table.Entry(i + 1).second - table.Entry(i).second) * offset, 1e-6);
    // The interpolated pair is the double-precision value itself, not rounded to single precision: the
    // same pair whatever the optimisation level.
    for (float v : {0.005f, 1.01f, 7.3333f, 19.99f}) {
        // The added 0.001 keeps a float just under a boundary from falling into the cell below:
        // 0.02f * 50 is 0.99999998, which would truncate to 0. The equality below is exact, so
        // this copy has to choose the same cell and order its arithmetic as the lookup does.
        const int cell = static_cast<int>(v * 50.0 + 0.001);
        const auto& low = table.Entry(cell);
        const auto& high = table.Entry(cell + 1);
        const double along = v - 0.02 * cell;
        EXPECT_EQ(FresnelLookup(v), HComplex(low.first + 50.0 * (high.first - low.first) * along,
                                             low.second + 50.0 * (high.second - low.second) * along))
            << v;
    }
    // u = 20 still reads entries 1000 and 1001.
    const HComplex at20 = FresnelLookup(20.0f);
    EXPECT_NEAR(at20.real(), table.Entry(1000).first, 1e-6);
    EXPECT_NEAR(at20.imag(), table.Entry(1000).second, 1e-6);

    // Beyond 20 the asymptotic pair, which continues the table and matches the integrals.
    for (float v : {20.001f, 25.0f, 60.0f}) {
        SCOPED_TRACE(v);
        // The phase is kept in single precision. At v = 60 it is about 5655, where neighbouring
        // floats lie 0.0005 apart. Changing it to double here could break the 1e-7 match with the
        // lookup, and the comparison with the integrals needs the wider 2e-5.
        const float theta = 1.5707964f * v * v;
        const float v4 = v * v * v * v;
        const float p = fresnelAsymptoticA - fresnelAsymptoticB / v4;
        const float q = fresnelAsymptoticC - fresnelAsymptoticD / v4;
        const HComplex pair = FresnelLookup(v);
        EXPECT_NEAR(pair.real(), -p * std::sin(theta) / v + q * std::cos(theta) / (v * v * v), 1e-7);
        EXPECT_NEAR(pair.imag(), p * std::cos(theta) / v + q * std::sin(theta) / (v * v * v), 1e-7);
        double c = 0.0, s = 0.0;
        FresnelIntegrals(v, c, s);
        EXPECT_NEAR(pair.real(), PairOf(c, s).first, 2e-5);
        EXPECT_NEAR(pair.imag(), PairOf(c, s).second, 2e-5);
    }
    EXPECT_NEAR(fresnelAsymptoticA, 0.398942f, 1e-6f);
    EXPECT_NEAR(fresnelAsymptoticB, 0.121321f, 1e-6f);
    EXPECT_NEAR(fresnelAsymptoticC, 0.126986f, 1e-6f);
    EXPECT_NEAR(fresnelAsymptoticD, 0.193010f, 1e-6f);
}

TEST_F(AcousticFresnelTable, LookupWithoutASufficientTableComputesThePair)
{
    double c = 0.0, s = 0.0;
    FresnelIntegrals(1.0f, c, s);
    const HComplex none = FresnelLookup(1.0f);  // no table registered
    EXPECT_NEAR(none.real(), PairOf(c, s).first, 1e-6);
    EXPECT_NEAR(none.imag(), PairOf(c, s).second, 1e-6);
    const HFastFresnelLookupTable small(10);    // covers u below 0.18 only
    // Interpolating at u = 1 needs entries 50 and 51, which a table of ten does not have, so the
    // pair has to come from the integrals and not from a read past the end.
    const HComplex beyond = FresnelLookup(1.0f);
    EXPECT_NEAR(beyond.real(), PairOf(c, s).first, 1e-6);
    EXPECT_NEAR(beyond.imag(), PairOf(c, s).second, 1e-6);
}

TEST_F(AcousticFresnelTable, FresnelPairScalesTheArgument)
{
    const HFastFresnelLookupTable table;
    EXPECT_EQ(FresnelPair(-0.5f), HComplex(0, 0));
    // The square of 0.797884561 is 2 / pi, so the scaled argument u satisfies (pi / 2) u^2 = x^2.
    // For x = 2, u is 1.5958. Negative arguments give a zero pair instead of being scaled.
    EXPECT_EQ(FresnelPair(2.0f), FresnelLookup(static_cast<float>(2.0f * 0.797884561)));
    EXPECT_EQ(FresnelPair(0.0f), HComplex(table.Entry(0).first, table.Entry(0).second));
}

// The pairs of many arguments at once are each argument's own pair bit for bit: arguments on cell
// boundaries, at and past the table's end, negative, zero of either sign and no number, mixed into
// groups, with the full table and with one too short for most of them.
TEST_F(AcousticFresnelTable, PairsOfManyArgumentsAreEachArgumentsOwn)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inside[] = {0.0f, 0.0125f, 0.02506628f, 0.3f, 1.2533141f, 4.7f, 9.99f, 17.0f, 25.0f, 25.066f};
    // Scaled by 0.797884561, 25.066 in the list above becomes 19.9998 and stays in the table,
    // while 25.07 here becomes 20.003 and takes the asymptotic branch.
    const float mixed[] = {0.7f, -0.5f, 2.0f, 3.0f, 25.07f, 25.1f, 30.0f, 1e7f, nan, -0.0f, 0.45f, 12.5f, 6.0f};
    for (int size : {int{HFastFresnelLookupTable::kDefaultSize}, 10}) {
        const HFastFresnelLookupTable table(static_cast<int16_t>(size));
        for (const auto& arguments : {std::vector<float>(std::begin(inside), std::end(inside)),
                                      std::vector<float>(std::begin(mixed), std::end(mixed))}) {
            // Every start and length, so each argument meets every lane.
            for (size_t start = 0; start < arguments.size(); ++start) {
                const int n = static_cast<int>(arguments.size() - start);
                // The longer list has 13 arguments, so 16 places suffice; a list of more than 16
                // needs a larger buffer.
                HComplex all[16];
                FresnelPairs(arguments.data() + start, n, all);
                for (int i = 0; i < n; ++i) {
                    const HComplex one = FresnelPair(arguments[start + static_cast<size_t>(i)]);
                    // The bytes are compared because == would reject equal NaN results and accept
                    // 0 for -0.
                    ASSERT_EQ(std::memcmp(&one, &all[i], sizeof one), 0)
                        << "table " << size << " argument " << arguments[start + static_cast<size_t>(i)]
                        << " at " << i;
                }
            }
        }
    }
}

// Expected wedge argument, written out.
double WedgeArgument(float k, float dB, float dA, float thetaOut, float thetaIn, float beta)
{
    const float wedge = std::min(beta, 2.0f);
    // nu is the open angle outside the wedge divided by pi: for beta = 1.5 it is 4.7832 / 3.1416 =
    // 1.5225. Rounding it to float is part of the expected value.
    const float nu = static_cast<float>((6.283185397 - wedge) * 0.3183098861);
    // As beta nears pi, nu nears 1 and this sine nears 0, and it divides the result below. Holding
    // the wedge at 2 keeps the quotient finite.
    const double s = std::sin(3.141592654 / nu);
    const double a = std::sqrt(static_cast<double>(k) * dB * dA / ((static_cast<double>(dB) + dA) * 2.0));
    return std::fabs((std::cos(3.141592654 / nu) - std::cos((static_cast<double>(thetaOut) - thetaIn) / nu)) / (s / nu)) * a;
}

TEST(AcousticDiffraction, ArgumentByWedgeAngle)
{
    const float k = 9.106066f, dA = 20.0f, dB = 30.0f, r = 49.0f, out = -0.2f, in = 0.3f;
    const float zone = FresnelZoneWidth(k, r, dA + dB);
    struct Case {
        float beta;
        double expected;
    };
    // Up to 0.5 and from 2.9 on, these cases use the zone width, 3.00 here, while 1.5 uses the
    // wedge value, about 18.1. The angles 0.75 and 2.45 lie inside the transitions and weigh both
    // by half. For 2.45, midway between 2.0 and 2.9, the wedge part is taken at the held angle
    // 2.0.
    const Case cases[] = {
        {3.1415927f, zone},                                               // flat ground
        {0.0f, zone},                                                     // thin wall
        {0.5f, zone},
        {2.9f, zone},
        {1.5f, WedgeArgument(k, dB, dA, out, in, 1.5f)},                  // pure wedge
        {0.75f, 0.5 * zone + 0.5 * WedgeArgument(k, dB, dA, out, in, 0.75f)},
        {2.45f, 0.5 * WedgeArgument(k, dB, dA, out, in, 2.0f) + 0.5 * zone},
        {6.2831855f, 1e-30},                                              // within 1e-5 of 2 pi
        {6.283180f, 1e-30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beta);
        EXPECT_NEAR(DiffractionArgument(k, dB, dA, r, out, in, c.beta), c.expected, 1e-5 * std::max(1.0, c.expected));
    }
    // The loop's tolerance of 1e-5 would also accept 0, so the marker is checked exactly here.
    EXPECT_EQ(DiffractionArgument(k, dB, dA, r, out, in, 6.2831855f), 1e-30f);
    EXPECT_NE(DiffractionArgument(k, dB, dA, r, out, in, 6.2830f), 1e-30f);
    EXPECT_EQ(DiffractionArgument(k, 0.0f, 0.0f, 0.0f, out, in, 1.5f), 1e-30f);   // zero-length bend
    EXPECT_EQ(DiffractionArgument(k, dB, dA, 51.0f, out, in, 3.1415927f), 1e-30f);  // L < r
}

TEST_F(AcousticFresnelTable, DiffractionCoefficient)
{
    const HFastFresnelLookupTable table;
    const float k = 9.106066f, r = 49.0f, l = 50.0f;
    // Arguments that are too large or negative, and a path length close to 0, give a zero
    // coefficient. The last rule also guards the division in r / l.
    EXPECT_EQ(DiffractionCoefficient(k, r, l, 2e6f), HComplex(0, 0));
    EXPECT_EQ(DiffractionCoefficient(k, r, l, -1.0f), HComplex(0, 0));
    EXPECT_EQ(DiffractionCoefficient(k, r, 0.000001f, 1.0f), HComplex(0, 0));

    // The constant has magnitude 1 / sqrt(pi) and phase -pi / 4. Entry 0 has magnitude sqrt(pi) /
    // 2 and phase pi / 4, so their product is the real number 0.5, and at x = 0 the coefficient's
    // magnitude is 0.5 * 49 / 50 = 0.49.
    const HComplex c0 = std::exp(HComplex(0, -0.7853981635)) / std::sqrt(3.141592654);
    EXPECT_LT(std::abs(fresnelPhaseConstant - c0), 1e-15);
    const HComplex t0(table.Entry(0).first, table.Entry(0).second);
    const HComplex atZero = DiffractionCoefficient(k, r, l, 0.0f);
    EXPECT_LT(std::abs(atZero - c0 * std::exp(HComplex(0, (l - r) * k)) * t0 * (static_cast<double>(r) / l)), 1e-12);

    const float x = 1.3f;
    // The extra path contributes (50 - 49) * 9.106 and the argument takes off 1.3^2 = 1.69,
    // leaving a phase of 7.416. The subtraction is done in double to meet the 1e-12 tolerance.
    const double phase = (l - r) * static_cast<double>(k) - static_cast<double>(x) * x;
    const HComplex expected = c0 * std::exp(HComplex(0, phase)) * FresnelPair(x) * (static_cast<double>(r) / l);
    EXPECT_LT(std::abs(DiffractionCoefficient(k, r, l, x) - expected), 1e-12);
    // Deep in the shadow the coefficient fades.
    EXPECT_LT(std::abs(DiffractionCoefficient(k, r, l, 30.0f)), std::abs(DiffractionCoefficient(k, r, l, 1.0f)));
}

}  // namespace
