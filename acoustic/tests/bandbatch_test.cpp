// The written-out complex division, the polar form of many values at once and the all-bands
// reflection coefficients must give exactly the values of the plain forms they stand in for: results
// of the engine depend on every bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cfenv>
#include <cmath>
#include <complex>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "acoustic/bandmaths.h"
#include "acoustic/boulanger.h"
#include "acoustic/complexconstants.h"
#include "acoustic/diffraction.h"
#include "acoustic/fastimpedance.h"
#include "acoustic/fresneltable.h"
#include "acoustic/reflectgeometry.h"
#include "acoustic/regressionsegment.h"
#include "acoustic/surfaceimpedance.h"
#include "acoustic/vgpoint.h"
#include "acoustic/wavenumber.h"
#include "acoustic_state.h"
#include "bandflags.h"

namespace {

bool SameBits(const HComplex& a, const HComplex& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A bend as the path level meets it: the lengths before and after it, the chord, the departure and
// arrival angles and the wedge angle.
struct Bend {
    float dB, dA, r, out, in, beta;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Parts of every kind: zeros of both signs, ordinary values, values at and beyond the edges of the
// written-out range, subnormal, huge, infinite and no number.
std::vector<double> PartsOfEveryKind()
{
    return {0.0,    -0.0,     1.0,     -2.5,     407.1,   1e-3,     0x1p-200, -0x1p-201, 0x1p200, 0x1p201,
            1e-310, -1e-300, 1e300,   DBL_MAX,  DBL_MIN, kInf,     -kInf,    kNaN,     3.0e-8,  -7.25e12};
}

TEST(AcousticQuotient, EqualsTheLibraryDivisionBitForBit)
{
    const std::vector<double> parts = PartsOfEveryKind();
    long compared = 0;
    for (double a : parts)
        for (double b : parts)
            for (double c : parts)
                for (double d : parts) {
                    const HComplex n(a, b);
                    const HComplex q(c, d);
                    const HComplex expected = n / q;
                    const HComplex got = Quotient(n, q);
                    const bool bothNaN = std::isnan(expected.real()) && std::isnan(got.real()) &&
                                         std::isnan(expected.imag()) && std::isnan(got.imag());
                    ASSERT_TRUE(bothNaN || SameBits(expected, got))
                        << a << " " << b << " / " << c << " " << d << ": " << expected << " vs " << got;
                    ++compared;
                }
    EXPECT_EQ(compared, 160000);

    // Random operands over a wide spread of magnitudes, where the written-out form does the work.
    std::mt19937_64 random(2026);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-260, 260);
    for (int i = 0; i < 200000; ++i) {
        const HComplex n(std::ldexp(unit(random), exponent(random)), std::ldexp(unit(random), exponent(random)));
        const HComplex q(std::ldexp(unit(random), exponent(random)), std::ldexp(unit(random), exponent(random)));
        ASSERT_TRUE(SameBits(n / q, Quotient(n, q))) << n << " / " << q;
    }
}

// The products of all bands equal the library's complex products bit for bit, part by part (a part
// that is no number is no number in both), over parts of every kind and random operands; so do the
// products with a real factor on the right operand, for factors of every kind.
TEST(AcousticMultiplyBands, EqualsTheLibraryProductBitForBit)
{
    const auto samePart = [](double a, double b) {
        return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
    };
    std::vector<HComplex> left;
    std::vector<HComplex> right;
    const std::vector<double> parts = PartsOfEveryKind();
    for (double a : parts)
        for (double b : parts)
            for (double c : parts)
                for (double d : parts) {
                    left.emplace_back(a, b);
                    right.emplace_back(c, d);
                }
    std::mt19937_64 random(2027);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-600, 600);
    for (int i = 0; i < 100000; ++i) {
        left.emplace_back(std::ldexp(unit(random), exponent(random)), std::ldexp(unit(random), exponent(random)));
        right.emplace_back(std::ldexp(unit(random), exponent(random)), std::ldexp(unit(random), exponent(random)));
    }
    // In blocks of the band count, over a range that starts and ends inside the block.
    for (size_t base = 0; base + kBandCount <= left.size(); base += kBandCount) {
        HComplex got[kBandCount];
        std::copy(left.begin() + static_cast<std::ptrdiff_t>(base),
                  left.begin() + static_cast<std::ptrdiff_t>(base + kBandCount), got);
        MultiplyBands(got, right.data() + base, 1, kBandCount - 2);
        for (int b = 0; b < kBandCount; ++b) {
            HComplex expected = left[base + b];
            if (b >= 1 && b <= kBandCount - 2)
                expected *= right[base + b];
            ASSERT_TRUE(samePart(got[b].real(), expected.real()) && samePart(got[b].imag(), expected.imag()))
                << left[base + b] << " * " << right[base + b] << ": " << got[b] << " vs " << expected;
        }
        const double factor = parts[(base / kBandCount) % parts.size()];
        std::copy(left.begin() + static_cast<std::ptrdiff_t>(base),
                  left.begin() + static_cast<std::ptrdiff_t>(base + kBandCount), got);
        MultiplyBandsScaled(got, right.data() + base, factor, 2, kBandCount - 1);
        for (int b = 0; b < kBandCount; ++b) {
            HComplex expected = left[base + b];
            if (b >= 2)
                expected *= factor * right[base + b];
            ASSERT_TRUE(samePart(got[b].real(), expected.real()) && samePart(got[b].imag(), expected.imag()))
                << left[base + b] << " * " << factor << " * " << right[base + b] << ": " << got[b] << " vs "
                << expected;
        }
    }
}

// Operands of every kind (every combination of the parts above) followed by random ones over a wide
// spread of magnitudes, cut into blocks of the band count.
std::vector<HComplex> OperandsOfEveryKind(uint64_t seed, size_t shift)
{
    const std::vector<double> parts = PartsOfEveryKind();
    std::vector<HComplex> values;
    for (size_t i = 0; i < parts.size() * parts.size(); ++i) {
        const size_t k = (i + shift) % (parts.size() * parts.size());
        values.emplace_back(parts[k / parts.size()], parts[k % parts.size()]);
    }
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-400, 400);
    for (int i = 0; i < 20000; ++i)
        values.emplace_back(std::ldexp(unit(random), exponent(random)), std::ldexp(unit(random), exponent(random)));
    values.resize(values.size() / kBandCount * kBandCount);
    return values;
}

bool SameParts(const HComplex& a, const HComplex& b)
{
    const auto same = [](double x, double y) {
        return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
    };
    return same(a.real(), b.real()) && same(a.imag(), b.imag());
}

// The operands of a bend's products, cut into blocks of the band count: per block a range that leaves a
// band over, starts inside a pair or is too short for pairs, a factor of every kind, and the link's
// and the face's reflections both, either or neither.
struct BendBlocks {
    std::vector<HComplex> pressures = OperandsOfEveryKind(31, 0);
    std::vector<HComplex> edges = OperandsOfEveryKind(32, 7);
    std::vector<HComplex> links = OperandsOfEveryKind(33, 113);
    std::vector<HComplex> faces = OperandsOfEveryKind(34, 251);
    std::vector<double> factors = PartsOfEveryKind();

    struct Block {
        const HComplex* pressure;
        const HComplex* edge;
        double factor;
        const HComplex* link;
        const HComplex* face;
        int first;
        int last;
    };

    size_t Count() const { return pressures.size() / kBandCount; }

    Block At(size_t block) const
    {
        static constexpr int kRanges[][2] = {{6, 20}, {1, 22}, {0, 23}, {7, 10}, {6, 8}, {12, 12}};
        const int* range = kRanges[block % std::size(kRanges)];
        const size_t kind = (block / std::size(kRanges)) % 4;
        const size_t base = block * kBandCount;
        return {pressures.data() + base,
                edges.data() + base,
                factors[block % factors.size()],
                kind == 0 || kind == 1 ? links.data() + base : nullptr,
                kind == 0 || kind == 2 ? faces.data() + base : nullptr,
                range[0],
                range[1]};
    }

    // The block's pressures times the three products in turn.
    static void InTurn(const Block& b, HComplex* out)
    {
        std::copy(b.pressure, b.pressure + kBandCount, out);
        MultiplyBandsScaled(out, b.edge, b.factor, b.first, b.last);
        if (b.link != nullptr)
            MultiplyBands(out, b.link, b.first, b.last);
        if (b.face != nullptr)
            MultiplyBands(out, b.face, b.first, b.last);
    }

    // The same in one pass.
    static void OnePass(const Block& b, HComplex* out)
    {
        std::copy(b.pressure, b.pressure + kBandCount, out);
        MultiplyBend(out, b.edge, b.factor, b.link, b.face, b.first, b.last);
    }
};

// A bend's products in one pass (the edge's scaled coefficient, the link's and the face's
// reflections, either of the last two absent) equal the three products in turn, part by part, over
// operands of every kind, for factors of every kind and ranges that leave a band over, start inside a
// pair or are too short for pairs.
TEST(AcousticMultiplyBend, EqualsTheThreeProductsInTurn)
{
    const BendBlocks blocks;
    for (size_t block = 0; block < blocks.Count(); ++block) {
        HComplex expected[kBandCount];
        HComplex got[kBandCount];
        BendBlocks::InTurn(blocks.At(block), expected);
        BendBlocks::OnePass(blocks.At(block), got);
        for (int b = 0; b < kBandCount; ++b)
            ASSERT_TRUE(SameParts(expected[b], got[b]))
                << "block " << block << " band " << b << ": " << got[b] << " vs " << expected[b];
    }
}

// The one pass raises no invalid operation, division by zero or overflow that the three products in
// turn do not: a pair whose products are all ordinary is taken from registers, any other is done again
// step by step, and what the registers computed on the way must not leave a flag behind (the contour
// calculation reads the flags of each path).
TEST(AcousticMultiplyBend, RaisesNoFlagsTheThreeProductsDoNot)
{
    constexpr int kChecked = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
    const BendBlocks blocks;
    for (size_t block = 0; block < blocks.Count(); ++block) {
        HComplex values[kBandCount];
        std::feclearexcept(FE_ALL_EXCEPT);
        BendBlocks::InTurn(blocks.At(block), values);
        const int inTurn = std::fetestexcept(kChecked);
        std::feclearexcept(FE_ALL_EXCEPT);
        BendBlocks::OnePass(blocks.At(block), values);
        const int raised = std::fetestexcept(kChecked);
        ASSERT_EQ(raised & ~inTurn, 0) << "block " << block;
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

// A path's last reflections multiplied straight into the sum equal the product of the bands followed by
// the sum's addition, bit for bit, over operands of every kind (a pair with a band whose parts both come
// out NaN among them) and ranges that leave a band over, start inside a pair or hold no pair; bands
// outside the range keep their sums.
TEST(AcousticMultiplyIntoSum, EqualsTheProductThenTheSum)
{
    const std::vector<HComplex> pressures = OperandsOfEveryKind(51, 0);
    const std::vector<HComplex> transfers = OperandsOfEveryKind(52, 11);
    const std::vector<HComplex> sums = OperandsOfEveryKind(53, 97);
    const int ranges[][2] = {{6, 20}, {0, 23}, {7, 20}, {6, 19}, {9, 9}, {10, 11}, {12, 14}};
    size_t block = 0;
    for (size_t base = 0; base < pressures.size(); base += kBandCount, ++block) {
        const int first = ranges[block % std::size(ranges)][0];
        const int last = ranges[block % std::size(ranges)][1];
        HComplex expected[kBandCount];
        HComplex got[kBandCount];
        HComplex expectedPressure[kBandCount];
        HComplex pressure[kBandCount];
        for (int b = 0; b < kBandCount; ++b) {
            expected[b] = got[b] = sums[base + b];
            expectedPressure[b] = pressure[b] = pressures[base + b];
        }
        MultiplyBands(expectedPressure, transfers.data() + base, first, last);
        for (int b = first; b <= last; ++b)
            expected[b] += expectedPressure[b];
        const int rest = MultiplyIntoSumPairs(got, pressure, transfers.data() + base, first, last);
        ASSERT_GE(rest, first);
        ASSERT_LE(rest, last + 1);
        MultiplyBands(pressure, transfers.data() + base, rest, last);
        for (int b = rest; b <= last; ++b)
            got[b] += pressure[b];
        for (int b = 0; b < kBandCount; ++b)
            ASSERT_TRUE(SameParts(expected[b], got[b]))
                << "block " << block << " band " << b << ": " << got[b] << " vs " << expected[b];
    }
}

// The diffraction products (constant times phasor times Fresnel pair times a real scale) equal the
// library's complex products in that order, part by part, over operands and scales of every kind and
// counts that leave a value over.
TEST(AcousticTurnAndWeigh, EqualsTheLibraryProductsInOrder)
{
    const std::vector<HComplex> constants = OperandsOfEveryKind(41, 3);
    const std::vector<HComplex> phasors = OperandsOfEveryKind(42, 0);
    const std::vector<HComplex> pairs = OperandsOfEveryKind(43, 199);
    const std::vector<double> scales = PartsOfEveryKind();
    size_t block = 0;
    for (size_t base = 0; base < phasors.size(); base += kBandCount, ++block) {
        const HComplex c = constants[block % constants.size()];
        const double s = scales[block % scales.size()];
        const int n = static_cast<int>(block % (kBandCount + 1));
        HComplex got[kBandCount];
        for (HComplex& value : got)
            value = HComplex(-7.0, -7.0);
        TurnAndWeigh(c, phasors.data() + base, pairs.data() + base, s, n, got);
        for (int i = 0; i < kBandCount; ++i) {
            const HComplex expected = i < n ? c * phasors[base + i] * pairs[base + i] * s : HComplex(-7.0, -7.0);
            ASSERT_TRUE(SameParts(expected, got[i])) << "block " << block << " value " << i << ": " << got[i]
                                                     << " vs " << expected;
        }
    }
}

// The diffraction products and the scaled phasors of the free-field waves, taken straight from the
// phases, equal those made from the phasors UnitPhasors gives, bit for bit, for every count of values:
// phases in reach of the polynomials and beyond it (huge, tiny, infinite, no number), products whose
// parts come out NaN, scales of every kind, and nothing written past the count.
TEST(AcousticUnitPhasors, TakenStraightIntoProductsEqualTheirArrays)
{
    const std::vector<double> kinds = PartsOfEveryKind();
    const std::vector<HComplex> pairs = OperandsOfEveryKind(45, 57);
    std::vector<float> waveNumbers(pairs.size());
    std::vector<float> arguments(pairs.size());
    std::vector<float> scales(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        waveNumbers[i] = 0.9f + 7.5f * static_cast<float>(i % 24);
        // Mostly ordinary arguments, some whose square passes the polynomials' reach, some of every kind.
        arguments[i] = i % 5 == 3   ? static_cast<float>(kinds[(i / 5) % kinds.size()])
                       : i % 5 == 1 ? 650.0f + static_cast<float>(i % 9)
                                    : 0.013f * static_cast<float>(i % 1500);
        scales[i] = i % 7 == 2 ? static_cast<float>(kinds[(i / 7) % kinds.size()])
                               : 0.5f + 0.01f * static_cast<float>(i % 50);
    }
    const HComplex c = fresnelPhaseConstant;
    const HComplex unwritten(-7.0, -7.0);
    for (size_t base = 0, block = 0; base + kBandCount <= pairs.size(); base += kBandCount / 2, ++block) {
        const int n = static_cast<int>(block % (kBandCount + 1));
        const double s = block % 7 == 6 ? kinds[block % kinds.size()] : 0.25 + 0.01 * static_cast<double>(block);
        const double spread = block % 11 == 10 ? kinds[(block / 11) % kinds.size()] : 0.05 * static_cast<double>(block);
        double phases[kBandCount];
        for (int i = 0; i < n; ++i)
            phases[i] = spread * waveNumbers[base + i] - static_cast<double>(arguments[base + i]) * arguments[base + i];
        ComplexRoom<kBandCount> phasors;
        UnitPhasors(phases, n, phasors.data());
        HComplex expected[kBandCount];
        HComplex got[kBandCount];
        HComplex expectedScaled[kBandCount];
        HComplex gotScaled[kBandCount];
        for (int i = 0; i < kBandCount; ++i) {
            expected[i] = got[i] = gotScaled[i] = unwritten;
            expectedScaled[i] = i < n ? static_cast<double>(scales[base + i]) * phasors[i] : unwritten;
        }
        TurnAndWeigh(c, phasors.data(), pairs.data() + base, s, n, expected);
        TurnAndWeighBendPhases(c, waveNumbers.data() + base, arguments.data() + base, spread, pairs.data() + base, s,
                               n, got);
        ScaledUnitPhasors(phases, scales.data() + base, n, gotScaled);
        for (int i = 0; i < kBandCount; ++i) {
            ASSERT_TRUE(SameParts(expected[i], got[i]))
                << "block " << block << " count " << n << " value " << i << ": " << got[i] << " vs " << expected[i];
            ASSERT_TRUE(SameParts(expectedScaled[i], gotScaled[i])) << "block " << block << " count " << n
                                                                    << " scaled value " << i << ": " << gotScaled[i]
                                                                    << " vs " << expectedScaled[i];
        }
    }
}

TEST(AcousticStartBands, EqualsOneTimesTheFactorBitForBit)
{
    // Zeros of either sign, infinities and NaN in either part are where a plain copy would differ
    // from the product by one (the sign of a zero, a NaN part).
    const auto samePart = [](double a, double b) {
        return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
    };
    std::vector<HComplex> factors;
    const std::vector<double> parts = PartsOfEveryKind();
    for (double a : parts)
        for (double b : parts)
            factors.emplace_back(a, b);
    while (factors.size() % kBandCount != 0)
        factors.emplace_back(1.0, -1.0);
    const HComplex untouched(-3.0, 5.0);
    for (size_t base = 0; base < factors.size(); base += kBandCount) {
        HComplex got[kBandCount];
        std::fill(got, got + kBandCount, untouched);
        StartBands(got, factors.data() + base, 1, kBandCount - 2);
        for (int b = 0; b < kBandCount; ++b) {
            HComplex expected = untouched;
            if (b >= 1 && b <= kBandCount - 2)
                expected = HComplex(1.0, 0.0) * factors[base + b];
            ASSERT_TRUE(samePart(got[b].real(), expected.real()) && samePart(got[b].imag(), expected.imag()))
                << "band " << b << " of " << factors[base + b] << ": " << got[b] << " vs " << expected;
        }
    }
}

// Two bands at a time raise no invalid operation, division by zero or overflow that band by band does
// not: their tests of a pair are quiet, and a pair with a part that is no number goes band by band.
TEST(AcousticStartBands, RaisesNoFlagsTheBandByBandFormDoesNot)
{
    constexpr int kChecked = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
    const std::vector<HComplex> factors = OperandsOfEveryKind(51, 17);
    for (size_t base = 0; base < factors.size(); base += kBandCount) {
        HComplex got[kBandCount];
        std::feclearexcept(FE_ALL_EXCEPT);
        StartBandsEach(got, factors.data() + base, 1, kBandCount - 2);
        const int byBand = std::fetestexcept(kChecked);
        std::feclearexcept(FE_ALL_EXCEPT);
        StartBands(got, factors.data() + base, 1, kBandCount - 2);
        const int raised = std::fetestexcept(kChecked);
        ASSERT_EQ(raised & ~byBand, 0) << "block " << base / kBandCount;
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

// A kept mirror reflection is read in place of the product by one only where that product would copy
// it: every band's parts finite and not zero. A part of every kind stands at each place of ranges of
// odd and even lengths (the first and second band of a pair, the band left over), among plain bands.
TEST(AcousticPlainBands, EveryPartFiniteAndNotZeroWithTheFlagsOfBandByBand)
{
    constexpr int kChecked = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
    const auto plainPart = [](double v) {
        const double m = std::fabs(v);
        return m > 0.0 && m <= DBL_MAX;
    };
    struct Range {
        int first;
        int last;
    };
    const Range ranges[] = {{6, 20}, {6, 19}, {0, 23}, {5, 5}, {7, 8}, {3, 6}};
    for (const Range& range : ranges) {
        for (double part : PartsOfEveryKind()) {
            for (int place = range.first; place <= range.last; ++place) {
                for (int imaginary = 0; imaginary < 2; ++imaginary) {
                    SCOPED_TRACE(testing::Message() << "bands " << range.first << ".." << range.last << ", "
                                                    << part << " in band " << place << (imaginary ? " (im)" : " (re)"));
                    HComplex q[kBandCount];
                    // Outside the range: parts that would make it not plain.
                    std::fill(q, q + kBandCount, HComplex(0.0, kNaN));
                    for (int b = range.first; b <= range.last; ++b)
                        q[b] = HComplex(1.5 + b, -0.25 * (b + 1));
                    q[place] = imaginary ? HComplex(q[place].real(), part) : HComplex(part, q[place].imag());
                    std::feclearexcept(FE_ALL_EXCEPT);
                    const bool plain = PlainBands(q, range.first, range.last);
                    const int raised = std::fetestexcept(kChecked);
                    std::feclearexcept(FE_ALL_EXCEPT);
                    EXPECT_EQ(plain, plainPart(part));
                    // Band by band, a comparison meets a part that is no number only where it stands.
                    const int byBand = std::isnan(part) ? FE_INVALID : 0;
                    EXPECT_EQ(raised & ~byBand, 0);
                }
            }
        }
    }
}

TEST(AcousticPolarForm, EqualsModulusAndArgumentRoundedToFloat)
{
    std::vector<double> re;
    std::vector<double> im;
    const std::vector<double> parts = PartsOfEveryKind();
    for (double x : parts)
        for (double y : parts) {
            re.push_back(x);
            im.push_back(y);
        }
    // Values of numerical distances, and values right at single-precision rounding boundaries of the
    // modulus and of the argument, where the cheaper forms must give way to the library's.
    std::mt19937_64 random(14);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-40, 40);
    for (int i = 0; i < 100000; ++i) {
        re.push_back(std::ldexp(unit(random), exponent(random)));
        im.push_back(std::ldexp(unit(random), exponent(random)));
    }
    for (int i = 0; i < 2000; ++i) {
        const float f = static_cast<float>(std::fabs(unit(random)) * 100.0 + 0.01);
        const double boundary = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 1e9f))) / 2.0;
        const double angle = unit(random) * 3.0;
        re.push_back(boundary * std::cos(angle));
        im.push_back(boundary * std::sin(angle));
        const float g = static_cast<float>(unit(random) * 3.0);
        const double middle = (static_cast<double>(g) + static_cast<double>(std::nextafter(g, 10.0f))) / 2.0;
        re.push_back(2.0 * std::cos(middle));
        im.push_back(2.0 * std::sin(middle));
    }
    // Every count from 0 to 9 at every start: odd tails, single values.
    for (size_t start = 0; start + 9 <= re.size(); start += 7) {
        const int count = static_cast<int>(start % 10);
        float moduli[10];
        float arguments[10];
        PolarForm(&re[start], &im[start], count, moduli, arguments);
        for (int i = 0; i < count; ++i) {
            const std::complex<double> z(re[start + i], im[start + i]);
            const float modulus = static_cast<float>(std::abs(z));
            const float argument = static_cast<float>(std::arg(z));
            ASSERT_TRUE(SameBits(modulus, moduli[i]) || (std::isnan(modulus) && std::isnan(moduli[i]))) << z;
            ASSERT_TRUE(SameBits(argument, arguments[i]) || (std::isnan(argument) && std::isnan(arguments[i])))
                << z;
        }
    }
}

// A value the cheaper forms do not take (infinite, huge, zero, subnormal) goes to the library's
// functions alone: the polar form raises no invalid operation or division by zero for it that those
// functions do not, wherever it stands in a block of values. (A part that is no number is told by
// comparisons that signal it, in every form.)
TEST(AcousticPolarForm, RaisesNoFlagsTheLibraryDoesNot)
{
    const double specials[] = {kInf, -kInf, 1e300, -1e300, 0.0, -0.0, 1e-320};
    constexpr int kChecked = FE_INVALID | FE_DIVBYZERO;
    for (double special : specials) {
        for (int at = 0; at < 5; ++at) {
            for (bool real : {true, false}) {
                double re[5] = {3.0, -0.5, 120.0, 7e-3, 42.0};
                double im[5] = {-2.0, 0.25, 1e-4, 9.0, -42.0};
                (real ? re : im)[at] = special;
                std::feclearexcept(FE_ALL_EXCEPT);
                for (int i = 0; i < 5; ++i) {
                    volatile float modulus = static_cast<float>(std::abs(std::complex<double>(re[i], im[i])));
                    volatile float argument = static_cast<float>(std::arg(std::complex<double>(re[i], im[i])));
                    (void)modulus;
                    (void)argument;
                }
                const int expected = std::fetestexcept(kChecked);
                float moduli[5];
                float arguments[5];
                std::feclearexcept(FE_ALL_EXCEPT);
                PolarForm(re, im, 5, moduli, arguments);
                const int raised = std::fetestexcept(kChecked);
                EXPECT_EQ(raised & ~expected, 0)
                    << "special " << special << " at " << at << (real ? " (real part)" : " (imaginary part)");
            }
        }
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

// Within a few units in the last place of each part's scale: the vector sine and cosine are not
// always the scalar functions' bits, and a phasor part near 0 has the other part's scale.
void ExpectNearlySame(const HComplex& expected, const HComplex& got, double scale)
{
    EXPECT_LE(std::fabs(expected.real() - got.real()), 8e-16 * scale) << expected << " vs " << got;
    EXPECT_LE(std::fabs(expected.imag() - got.imag()), 8e-16 * scale) << expected << " vs " << got;
}

TEST(AcousticUnitPhasors, WithinUnitsInTheLastPlaceWhereverAPhaseStands)
{
    // Phases of waves over long paths reach thousands of radians; one of them repeated in every place.
    std::vector<double> phases = {0.0, -0.0, 1e-300, 0.5, -3.14159, 6.2831853, 17.25, -400.125, 9046.7, 123456.789};
    std::mt19937_64 random(99);
    std::uniform_real_distribution<double> spread(-20000.0, 20000.0);
    for (int i = 0; i < 4000; ++i)
        phases.push_back(spread(random));
    std::vector<HComplex> phasors(phases.size());
    UnitPhasors(phases.data(), static_cast<int>(phases.size()), phasors.data());
    for (size_t i = 0; i < phases.size(); ++i) {
        SCOPED_TRACE(phases[i]);
        ExpectNearlySame(UnitPhasor(phases[i]), phasors[i], 1.0);
    }
    for (int count = 1; count <= 5; ++count) {
        std::vector<double> same(static_cast<size_t>(count), 9046.7);
        std::vector<HComplex> out(static_cast<size_t>(count));
        UnitPhasors(same.data(), count, out.data());
        for (const HComplex& value : out)
            EXPECT_TRUE(SameBits(value, phasors[8])) << count;
    }
    UnitPhasors(phases.data(), 0, phasors.data());
}

// The phasors are the same bits with four lanes and without (a calculation does not depend on the
// processor), phases out of the reduction's reach (huge, infinite, no number, nonzero below its floor)
// are the library's own bits, and no phase raises a flag the library's functions do not: a lane out
// of reach is computed as phase 0 beside the others.
TEST(AcousticUnitPhasors, SameBitsOnEveryProcessorAndNoFlagsTheLibraryDoesNot)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double pi = 3.141592653589793;
    std::vector<double> phases = {0.0,     -0.0,     1e-300,    -1e-71,  1e-69,   pi / 4,  -pi / 4, pi / 2,
                                  3 * pi / 4, pi,    -pi,       1e-9,    399999.9, 400000.1, -4e5,  1e6,
                                  1e300,   kInf,     -kInf,     nan,     2.5,     -9046.7, 17.25,   123456.789};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> spread(-400000.0, 400000.0);
    for (int i = 0; i < 997; ++i)
        phases.push_back(spread(random));
    const int n = static_cast<int>(phases.size());
    const int wide = HasWideLanes() ? 1 : 0;
    std::vector<HComplex> byLanes(phases.size());
    std::vector<HComplex> byOne(phases.size());
    UnitPhasors(phases.data(), n, byLanes.data());
    wideLanesState.store(0);
    UnitPhasors(phases.data(), n, byOne.data());
    wideLanesState.store(wide);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(phases[i]);
        EXPECT_TRUE(SameBits(byLanes[i], byOne[i])) << byLanes[i] << " vs " << byOne[i];
        const double a = std::fabs(phases[i]);
        if (!(a <= 4e5) || (a > 0.0 && a < 1e-70))
            EXPECT_TRUE(SameBits(UnitPhasor(phases[i]), byLanes[i]));
        else
            ExpectNearlySame(UnitPhasor(phases[i]), byLanes[i], 1.0);
    }
    constexpr int kChecked = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW;
    for (double special : {1e300, kInf, -kInf, nan, 1e-300, 1e-69}) {
        for (int at = 0; at < 5; ++at) {
            double block[5] = {0.3, -2.0, 1500.25, 7e-3, 42.0};
            block[at] = special;
            std::feclearexcept(FE_ALL_EXCEPT);
            for (double phase : block) {
                volatile double c = std::cos(phase);
                volatile double s = std::sin(phase);
                (void)c;
                (void)s;
            }
            const int expected = std::fetestexcept(kChecked);
            HComplex out[5];
            for (int lanes : {wide, 0}) {
                wideLanesState.store(lanes);
                std::feclearexcept(FE_ALL_EXCEPT);
                UnitPhasors(block, 5, out);
                const int raised = std::fetestexcept(kChecked);
                EXPECT_EQ(raised & ~expected, 0) << "special " << special << " at " << at << " lanes " << lanes;
            }
            wideLanesState.store(wide);
        }
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(AcousticExponentials, WithinUnitsInTheLastPlaceAndOverflowLikeTheLibrary)
{
    // Attenuations of a few hundredths of a dB up to thousands of dB over very long paths, and the ends
    // of the range: what overflows or underflows does so as std::exp does.
    std::vector<double> exponents = {0.0, -0.0, 1e-300, 0.001, 0.5, 1.0, -1.0, 11.5, 709.7, 710.0, 1e6, -745.2,
                                     -1e6, kInf, -kInf};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> spread(-50.0, 700.0);
    for (int i = 0; i < 4000; ++i)
        exponents.push_back(spread(random));
    // Every count from 0 to 9 reaches both the four-lane and the two-lane forms and an odd last value.
    for (int count = 0; count <= 9; ++count) {
        std::vector<double> out(static_cast<size_t>(count) + 1, -1.0);
        Exponentials(exponents.data() + 2, count, out.data());
        for (int i = 0; i < count; ++i)
            EXPECT_DOUBLE_EQ(out[static_cast<size_t>(i)], std::exp(exponents[static_cast<size_t>(i) + 2])) << count;
        EXPECT_EQ(out[static_cast<size_t>(count)], -1.0) << "wrote past the end: " << count;
    }
    std::vector<double> out(exponents.size());
    Exponentials(exponents.data(), static_cast<int>(exponents.size()), out.data());
    for (size_t i = 0; i < exponents.size(); ++i) {
        SCOPED_TRACE(exponents[i]);
        const double expected = std::exp(exponents[i]);
        if (std::isinf(expected) || expected == 0.0)
            EXPECT_EQ(out[i], expected);
        else
            EXPECT_LE(std::fabs(out[i] - expected), 4e-16 * expected);
    }
    const double nan = kNaN;
    double nanOut = 0.0;
    Exponentials(&nan, 1, &nanOut);
    EXPECT_TRUE(std::isnan(nanOut));
}

// The plane-wave coefficient and numerical distance of many bands at once against a surface's members
// for the same admittance, sine and length: bit for bit wherever the batch says it computed a band,
// and it must compute every band of ordinary values (on a processor with AVX2).
TEST(AcousticPlaneWavesAndDistances, EqualTheMembersBitForBit)
{
    const bool wideLanes = __builtin_cpu_supports("avx2") != 0;
    std::mt19937_64 random(31);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    std::uniform_int_distribution<int> band(0, kBandCount - 1);
    // Admittances of every kind at the front, then ordinary ones of grounds and faces.
    std::vector<HComplex> admittances;
    for (double re : {0.0, -0.0, 1e-300, 0.3, -1.0, 1e250, kInf, kNaN})
        for (double im : {0.0, -0.0, 2e-310, -0.45, 1.0, -1e250, kInf, kNaN})
            admittances.emplace_back(re, im);
    admittances.emplace_back(-0.25, 0.0);  // s + beta exactly 0 at the sine 0.25
    for (int i = 0; i < 4000; ++i)
        admittances.emplace_back(std::ldexp(unit(random), exponent(random)), std::ldexp(unit(random), exponent(random)));
    struct Case {
        float sine;
        float length;
    };
    const Case cases[] = {{0.25f, 40.0f}, {0.0f, 12.5f}, {0.9999f, 1000.0f}, {1e-7f, 0.1f}, {0.5f, 3e30f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sine " << c.sine << " length " << c.length);
        // Every count up to 9 (tails of one to three bands) and then all of them.
        for (size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{9}, admittances.size()}) {
            const std::vector<HComplex> used(admittances.end() - static_cast<std::ptrdiff_t>(count), admittances.end());
            std::vector<int> bands(count);
            std::vector<float> waveNumbers(count);
            for (size_t i = 0; i < count; ++i) {
                bands[i] = band(random);
                waveNumbers[i] = WaveNumber(computationFrequencies[bands[i]]);
            }
            std::vector<HComplex> planeWaves(count);
            std::vector<double> re(count);
            std::vector<double> im(count);
            std::unique_ptr<bool[]> done(new bool[count + 1]);
            PlaneWavesAndDistances(c.sine, used.data(), waveNumbers.data(), c.length, static_cast<int>(count),
                                   planeWaves.data(), re.data(), im.data(), done.get());
            HSurfaceImpedance surface(300.0f);
            surface.characteristicImpedance = HComplex(407.1, 0.0);
            surface.sinGrazingAngle = c.sine;
            for (size_t i = 0; i < count; ++i) {
                // Both parts well inside the range and a sine that is not 0: no part of a divisor is 0
                // (whose zero ratio the library's tiny-ratio form takes), none is scaled or vanishes.
                const auto ordinary = [](double part) { return std::fabs(part) > 1e-6 && std::fabs(part) < 1e6; };
                if (wideLanes && c.sine != 0.0f && ordinary(used[i].real()) && ordinary(used[i].imag())) {
                    EXPECT_TRUE(done[i]) << used[i];
                }
                if (!done[i])
                    continue;
                surface.normalisedAdmittance = used[i];
                const HComplex distance = surface.NumericalDistanceSquared(computationFrequencies[bands[i]], c.length);
                ASSERT_TRUE(SameBits(surface.PlaneWaveReflectionCoefficient(), planeWaves[i])) << used[i];
                ASSERT_TRUE(SameBits(distance, HComplex(re[i], im[i]))) << used[i] << " band " << bands[i];
            }
        }
    }
}

TEST(AcousticUnitPhasors, WavesAndDiffractionOfAllBandsFollowTheBandByBandForms)
{
    const HAFastWaveNumber waves;
    HFastFresnelLookupTable table(0);
    for (float distance : {0.1f, 7.5f, 50.0f, 999.0f}) {
        SCOPED_TRACE(distance);
        HComplex all[kBandCount];
        for (HComplex& value : all)
            value = HComplex(-7.0, -7.0);
        SphericalWaveFactors(waves, 6, 20, distance, all);
        for (int b = 0; b < kBandCount; ++b) {
            if (b < 6 || b > 20) {
                EXPECT_EQ(all[b], HComplex(-7.0, -7.0)) << b;
                continue;
            }
            const HComplex one = SphericalWaveFactor(waves, static_cast<int16_t>(b), distance);
            ExpectNearlySame(one, all[b], std::abs(one));
        }
    }
    // A thin screen, a wedge, nearly flat ground, a bend of no length and a wedge of 2 pi.
    const Bend bends[] = {{20.0f, 15.0f, 34.0f, 4.0f, 1.0f, 0.01f}, {12.0f, 30.0f, 41.5f, 3.5f, 1.2f, 1.4f},
                          {25.0f, 25.0f, 49.99f, 3.1f, 3.0f, 3.1f}, {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
                          {10.0f, 5.0f, 14.0f, 1.0f, 1.0f, 6.283185397f}};
    for (const Bend& bend : bends) {
        SCOPED_TRACE(testing::Message() << "bend " << bend.dB << " " << bend.dA << " " << bend.beta);
        const BendArgument argument = PrepareBendArgument(bend.dB, bend.dA, bend.r, bend.out, bend.in, bend.beta);
        const float pathLength = bend.dA + bend.dB;
        HComplex all[kBandCount];
        DiffractionCoefficients(waves.waveNumbers.data(), 0, 23, bend.r, pathLength, argument, all);
        for (int b = 0; b < kBandCount; ++b) {
            const float k = waves.waveNumbers[b];
            const HComplex one = DiffractionCoefficient(k, bend.r, pathLength, DiffractionArgument(k, argument));
            if (one == HComplex(0.0, 0.0))
                EXPECT_EQ(all[b], one) << b;
            else
                ExpectNearlySame(one, all[b], std::abs(one));
        }
    }
}

// The arguments of all bands of a bend, taken several at a time, are each band's own bit for bit:
// every kind of bend (thin, blended near both limits, wedge, flat, none, shorter than its chord, no
// number) over ranges that leave partial lanes.
TEST(AcousticDiffractionArguments, AllBandsAreEachBandsOwn)
{
    const HAFastWaveNumber waves;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Bend bends[] = {
        {20.0f, 15.0f, 34.0f, 4.0f, 1.0f, 0.01f},   {20.0f, 15.0f, 34.0f, 4.0f, 1.0f, 0.7f},
        {12.0f, 30.0f, 41.5f, 3.5f, 1.2f, 1.4f},    {12.0f, 30.0f, 41.5f, 3.5f, 1.2f, 2.45f},
        {25.0f, 25.0f, 49.99f, 3.1f, 3.0f, 3.1f},   {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
        {10.0f, 5.0f, 14.0f, 1.0f, 1.0f, 6.283185397f}, {10.0f, 5.0f, 16.0f, 2.0f, 1.0f, 1.2f},
        {0.004f, 900.0f, 899.9f, 3.0f, 0.3f, 0.5f}, {7.0f, 3.0f, nan, 2.0f, 1.0f, 1.0f},
        {7.0f, 3.0f, 9.5f, 2.0f, 1.0f, 2.9f},
        // Blended near both limits where the chord is longer than the path (no zone width), of no
        // number, or the wedge nearly flat.
        {10.0f, 5.0f, 16.0f, 2.0f, 1.0f, 0.8f},     {10.0f, 5.0f, 16.0f, 2.0f, 1.0f, 2.6f},
        {7.0f, 3.0f, nan, 2.0f, 1.0f, 2.2f},        {300.0f, 0.5f, 300.4f, 3.1f, 0.2f, 2.0f},
        {40.0f, 60.0f, 99.0f, 3.0f, 2.9f, 1.0f},
    };
    const int ranges[][2] = {{0, 23}, {6, 20}, {6, 12}, {13, 20}, {7, 7}, {-2, 30}, {9, 8}, {6, 9}, {10, 14}, {19, 23}};
    for (const Bend& bend : bends) {
        const BendArgument argument = PrepareBendArgument(bend.dB, bend.dA, bend.r, bend.out, bend.in, bend.beta);
        for (const auto& range : ranges) {
            SCOPED_TRACE(testing::Message() << "bend " << bend.dB << " " << bend.dA << " " << bend.r << " "
                                            << bend.beta << " bands " << range[0] << ".." << range[1]);
            float all[kBandCount];
            for (float& value : all)
                value = -7.0f;
            DiffractionArguments(waves.waveNumbers.data(), range[0], range[1], argument, all);
            for (int b = 0; b < kBandCount; ++b) {
                if (b < range[0] || b > range[1]) {
                    EXPECT_EQ(all[b], -7.0f) << "band " << b;
                    continue;
                }
                const float one = DiffractionArgument(waves.waveNumbers[b], argument);
                EXPECT_TRUE(SameBits(one, all[b])) << "band " << b << ": " << one << " vs " << all[b];
            }
        }
    }
}

// The coefficients of a range of bands are each band's own: zero exactly where the band's argument
// passes 1e6 or is no number (a long flat bend passes it in all the bands of most ranges, a shorter one
// from the middle of the range on, after blocks of four bands below it), no number where the band's is
// none, the others within a few units in the last place (the phasors); no band outside the range is
// written.
TEST(AcousticDiffractionCoefficients, RangesOfBandsFollowEachBand)
{
    const HAFastWaveNumber waves;
    HFastFresnelLookupTable table(0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Bend bends[] = {
        {20.0f, 15.0f, 34.0f, 4.0f, 1.0f, 0.01f}, {12.0f, 30.0f, 41.5f, 3.5f, 1.2f, 2.45f},
        {25.0f, 25.0f, 49.99f, 3.1f, 3.0f, 3.1f}, {5e11f, 5e11f, 1.0f, 3.1f, 3.0f, 3.0f},
        {2e10f, 2e10f, 1.0f, 3.1f, 3.0f, 3.0f},   {7.0f, 3.0f, nan, 2.0f, 1.0f, 3.0f},
    };
    const int ranges[][2] = {{0, 23}, {6, 20}, {6, 9}, {10, 14}, {7, 7}, {5, 7}, {12, 23}};
    for (const Bend& bend : bends) {
        const BendArgument argument = PrepareBendArgument(bend.dB, bend.dA, bend.r, bend.out, bend.in, bend.beta);
        const float pathLength = bend.dA + bend.dB;
        for (const auto& range : ranges) {
            SCOPED_TRACE(testing::Message() << "bend " << bend.dB << " " << bend.r << " " << bend.beta << " bands "
                                            << range[0] << ".." << range[1]);
            HComplex all[kBandCount];
            for (HComplex& value : all)
                value = HComplex(-7.0, -7.0);
            DiffractionCoefficients(waves.waveNumbers.data(), range[0], range[1], bend.r, pathLength, argument, all);
            for (int b = 0; b < kBandCount; ++b) {
                if (b < range[0] || b > range[1]) {
                    EXPECT_EQ(all[b], HComplex(-7.0, -7.0)) << "band " << b;
                    continue;
                }
                const float k = waves.waveNumbers[b];
                const HComplex one = DiffractionCoefficient(k, bend.r, pathLength, DiffractionArgument(k, argument));
                if (one == HComplex(0.0, 0.0))
                    EXPECT_TRUE(SameBits(one, all[b])) << "band " << b << ": " << all[b];
                else if (std::isnan(one.real()) || std::isnan(one.imag()))
                    EXPECT_TRUE(std::isnan(all[b].real()) || std::isnan(all[b].imag())) << "band " << b << ": " << all[b];
                else
                    ExpectNearlySame(one, all[b], std::abs(one));
            }
        }
    }
}

// A bend whose bands all have a coefficient takes four bands at a time in registers; each band is the
// value of the arrays it was made from before (the Fresnel pairs, then the phasors of the phases
// (l - r) k - x x turned and weighed), bit for bit: arguments inside the table, past its end (the
// asymptotic pairs) and both within one block of four, phases beyond the polynomials' reach, bends of
// every kind, every range of four bands and more.
TEST(AcousticDiffractionCoefficients, BandsInRegistersAreTheArraysValues)
{
    const HAFastWaveNumber waves;
    HFastFresnelLookupTable table(0);
    const Bend bends[] = {
        {20.0f, 15.0f, 34.0f, 4.0f, 1.0f, 0.01f},  // zone widths only, inside the table
        {12.0f, 30.0f, 41.5f, 3.5f, 1.2f, 2.45f},  // blended near the flat limit
        {9.0f, 11.0f, 19.0f, 3.9f, 1.1f, 0.8f},    // blended near the thin limit
        {40.0f, 35.0f, 52.0f, 4.4f, 0.9f, 1.4f},   // the wedge's arguments, high bands past the table
        {300.0f, 260.0f, 420.0f, 4.6f, 0.7f, 1.2f},
        {4000.0f, 3000.0f, 10.0f, 3.5f, 1.0f, 1.6f},  // phases far beyond the polynomials' reach
        // A turn of pi: a wedge factor near 0 keeps the arguments inside the table while the phases of the
        // higher bands pass the polynomials' reach.
        {4000.0f, 3000.0f, 10.0f, 4.14159265f, 1.0f, 1.6f},
        // Bends of every kind: zone widths alone or blended where the chord is longer than the path (no
        // zone width), a wedge of 2 pi (no argument), wedge angles at both limits that are zone widths and
        // blended at once (the blend is taken), wedges just inside them.
        {10.0f, 5.0f, 16.0f, 2.0f, 1.0f, 0.01f},
        {10.0f, 5.0f, 16.0f, 2.0f, 1.0f, 0.8f},
        {10.0f, 5.0f, 16.0f, 2.0f, 1.0f, 2.6f},
        {10.0f, 5.0f, 14.0f, 1.0f, 1.0f, 6.283185397f},
        {20.0f, 15.0f, 34.0f, 4.0f, 1.0f, 0.5f},
        {20.0f, 15.0f, 34.0f, 4.0f, 1.0f, 2.9f},
        {20.0f, 15.0f, 34.0f, 4.0f, 1.0f, 1.0000001f},
        {20.0f, 15.0f, 34.0f, 4.0f, 1.0f, 1.9999999f},
    };
    int pastTheTable = 0;
    for (const Bend& bend : bends) {
        const BendArgument argument = PrepareBendArgument(bend.dB, bend.dA, bend.r, bend.out, bend.in, bend.beta);
        const float pathLength = bend.dA + bend.dB;
        const double l = pathLength;
        for (int first = 0; first + 3 < kBandCount; ++first) {
            for (int last = first + 3; last < kBandCount; ++last) {
                SCOPED_TRACE(testing::Message() << "bend " << bend.dB << " " << bend.r << " " << bend.beta
                                                << " bands " << first << ".." << last);
                float arguments[kBandCount];
                DiffractionArguments(waves.waveNumbers.data(), first, last, argument, arguments);
                const int n = last - first + 1;
                HComplex pairs[kBandCount];
                FresnelPairs(arguments + first, n, pairs);
                HComplex expected[kBandCount];
                TurnAndWeighBendPhases(fresnelPhaseConstant, waves.waveNumbers.data() + first, arguments + first,
                                       l - bend.r, pairs, bend.r / l, n, expected);
                HComplex got[kBandCount];
                for (HComplex& value : got)
                    value = HComplex(-7.0, -7.0);
                DiffractionCoefficients(waves.waveNumbers.data(), first, last, bend.r, pathLength, argument, got);
                for (int b = 0; b < kBandCount; ++b) {
                    if (b < first || b > last) {
                        ASSERT_TRUE(SameBits(got[b], HComplex(-7.0, -7.0))) << "band " << b;
                        continue;
                    }
                    ASSERT_TRUE(SameBits(expected[b - first], got[b]))
                        << "band " << b << " argument " << arguments[b] << ": " << expected[b - first] << " vs "
                        << got[b];
                    pastTheTable += arguments[b] * 0.797884561 > 20.0 ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(pastTheTable, 0);  // the bends reach the asymptotic pairs
}

// A bend's wedge factor is kept per thread by its three angles: asked again, and asked for angles that
// differ from kept ones in a single bit of one of them (in any order, with more of them than the kept
// entries), it is the formula's value bit for bit.
TEST(AcousticDiffractionArguments, KeptWedgeFactorsAreTheFormulas)
{
    const auto formula = [](float beta, float out, float in) {
        const float wedge = beta <= 2.0f ? beta : 2.0f;
        const float nu = static_cast<float>((6.283185397 - wedge) * 0.3183098861);
        double sine = std::sin(3.141592654 / nu);
        if (std::fabs(sine) < 1e-15)
            sine = 1e-15;
        return std::fabs((std::cos(3.141592654 / nu) - std::cos((static_cast<double>(out) - in) / nu)) / (sine / nu));
    };
    struct Angles {
        float beta, out, in;
    };
    std::vector<Angles> angles;
    std::mt19937_64 random(93);
    std::uniform_real_distribution<float> wedge(0.6f, 2.8f);
    std::uniform_real_distribution<float> turn(0.0f, 6.2f);
    for (int i = 0; i < 300; ++i) {
        const Angles a{wedge(random), turn(random), turn(random)};
        angles.push_back(a);
        angles.push_back({std::nextafter(a.beta, 9.0f), a.out, a.in});
        angles.push_back({a.beta, std::nextafter(a.out, 9.0f), a.in});
        angles.push_back({a.beta, a.out, std::nextafter(a.in, 9.0f)});
    }
    // Many that share two of the angles: a key that left one out would find another's entry.
    const Angles shared{1.3f, 4.1f, 0.9f};
    for (int i = 0; i < 400; ++i) {
        angles.push_back({wedge(random), shared.out, shared.in});
        angles.push_back({shared.beta, turn(random), shared.in});
        angles.push_back({shared.beta, shared.out, turn(random)});
    }
    for (int round = 0; round < 3; ++round) {
        if (round == 2)
            std::shuffle(angles.begin(), angles.end(), random);
        for (const Angles& a : angles) {
            const BendArgument bend = PrepareBendArgument(10.0f, 5.0f, 14.0f, a.out, a.in, a.beta);
            const double expected = formula(a.beta, a.out, a.in);
            ASSERT_EQ(std::memcmp(&expected, &bend.wedgeFactor, sizeof expected), 0)
                << "round " << round << ": wedge " << a.beta << " out " << a.out << " in " << a.in << ": "
                << bend.wedgeFactor << " vs " << expected;
        }
    }
}

TEST(AcousticBandRange, MasksOfBandRanges)
{
    EXPECT_EQ(BandRange(6, 20), 0x1FFFC0u);
    EXPECT_EQ(BandRange(0, 23), 0xFFFFFFu);
    EXPECT_EQ(BandRange(-3, 1), 0x3u);
    EXPECT_EQ(BandRange(22, 40), 0xC00000u);
    EXPECT_EQ(BandRange(9, 9), 0x200u);
    EXPECT_EQ(BandRange(10, 9), 0u);
}

// The first band a batch form left, read eight flags at a time, against the flags one by one: every
// count of bands up to all of them, no band left, one or two left anywhere, and random sets, with the
// bytes past count unset so that a read past it shows.
TEST(AcousticBandFlags, FirstNotDoneIsTheFirstUnsetFlag)
{
    std::mt19937 random(20261220u);
    for (int count = 0; count <= kBandCount; ++count) {
        std::vector<std::vector<int>> leftSets = {{}};
        for (int i = 0; i < count; ++i) {
            leftSets.push_back({i});
            for (int j = i + 1; j < count; ++j)
                leftSets.push_back({i, j});
        }
        for (int r = 0; r < 50 && count > 0; ++r) {
            std::vector<int> set;
            for (int i = 0; i < count; ++i)
                if (random() % 4 == 0)
                    set.push_back(i);
            leftSets.push_back(set);
        }
        for (const std::vector<int>& left : leftSets) {
            bool done[kBandCount + 8];
            std::fill(std::begin(done), std::end(done), false);
            std::fill(done, done + count, true);
            for (int i : left)
                done[i] = false;
            int expected = 0;
            while (expected < count && done[expected])
                ++expected;
            SCOPED_TRACE(testing::Message() << "count " << count << " first left " << expected);
            ASSERT_EQ(FirstNotDone(done, count), expected);
        }
    }
}

// A kept entry's bands copied by mask: runs of every length from every band, single bands, sets with
// gaps, all bands and none; every band of the mask is the value's bits, every other band untouched.
TEST(AcousticBandFlags, CopyBandsCopiesTheMasksBandsAndNoOther)
{
    HComplex values[kBandCount];
    for (int b = 0; b < kBandCount; ++b)
        values[b] = HComplex(b + 0.25, -b - 0.5);
    std::vector<uint32_t> masks = {0u, 0x15540u, 0x800001u, 0xAAAAAAu, 0x555555u, 0x1FFFC0u, 0xE00007u};
    for (int lowest = 0; lowest < kBandCount; ++lowest)
        for (int span = 1; lowest + span <= kBandCount; ++span)
            masks.push_back(((uint32_t{1} << span) - 1) << lowest);
    for (uint32_t mask : masks) {
        SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << mask);
        HComplex out[kBandCount];
        std::fill(std::begin(out), std::end(out), HComplex(-7.0, -7.0));
        CopyBands(values, mask, out);
        for (int b = 0; b < kBandCount; ++b)
            ASSERT_TRUE(SameBits(out[b], ((mask >> b) & 1u) != 0 ? values[b] : HComplex(-7.0, -7.0))) << "band " << b;
    }
}

class AcousticAllBands : public AcousticStateTest {
protected:
    // Each band's coefficient of a fresh surface one by one, and of another fresh one all at once.
    template <typename Surface, typename... Arguments>
    void ExpectAllBandsAsOneByOne(float angle, float length, uint32_t mask, Arguments... arguments)
    {
        Surface single(arguments...);
        Surface batch(arguments...);
        HComplex expected[kBandCount];
        HComplex got[kBandCount];
        for (int b = 0; b < kBandCount; ++b) {
            expected[b] = HComplex(-7.0, -7.0);
            got[b] = HComplex(-7.0, -7.0);
            if ((mask >> b) & 1u)
                expected[b] = single.ReflectionCoefficient(angle, computationFrequencies[b], length);
        }
        batch.ReflectionCoefficients(angle, length, mask, got);
        for (int b = 0; b < kBandCount; ++b)
            ASSERT_TRUE(SameBits(expected[b], got[b])) << "band " << b << ": " << expected[b] << " vs " << got[b];
        // The state left behind is that of the last band asked for.
        EXPECT_TRUE(SameBits(single.normalisedAdmittance, batch.normalisedAdmittance));
        EXPECT_EQ(single.sinGrazingAngle, batch.sinGrazingAngle);
    }
};

TEST_F(AcousticAllBands, SurfacesGiveTheValuesOfBandByBand)
{
    struct Case {
        float angle;
        float length;
        uint32_t mask;
    };
    const Case cases[] = {{0.02f, 40.0f, BandRange(6, 20)}, {-0.3f, 12.5f, BandRange(6, 12)},
                          {1.5f, 3000.0f, BandRange(13, 20)}, {0.0f, 0.1f, 0x15540u},
                          {0.7f, 1e30f, BandRange(0, 23)},   {0.1f, 55.0f, 0u}};
    for (bool tables : {true, false}) {
        if (tables)
            HFastSurfaceImpedance::BuildTables();
        else
            HFastSurfaceImpedance::FreeTables();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "tables " << tables << " angle " << c.angle << " length " << c.length);
            for (float cgs : {300.0f, 150.0f, 20000.0f, 0.1f, 0.0f, 1234.5f}) {
                SCOPED_TRACE(cgs);
                ExpectAllBandsAsOneByOne<HGroundSurfaceImpedance>(c.angle, c.length, c.mask, cgs);
                ExpectAllBandsAsOneByOne<HSurfaceImpedance>(c.angle, c.length, c.mask, cgs);
            }
            for (float nrc : {0.0f, 0.35f, 0.5f, 0.95f, 1.0f})
                ExpectAllBandsAsOneByOne<HBarrierSurfaceImpedance>(c.angle, c.length, c.mask, nrc);
        }
    }
}

// The path level takes a face's constant bands (UniformCoefficients) instead of computing and keeping
// its coefficients by angle and length, and asks for them only where the stored flow resistivity is no
// number or outside (200, 2e7). Every band of the constant bands must be the value band by band, and
// the faces that have them must lie where the path level asks.
TEST_F(AcousticAllBands, ConstantBandsAreEachBandsCoefficient)
{
    HFastSurfaceImpedance::BuildTables();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Stored flow resistivities (mks) about the bounds of the fully absorbing and fully reflective faces.
    const float stored[] = {200.0f, std::nextafter(200.0f, 0.0f), std::nextafter(200.0f, 1e9f), 100.0f, 0.0f,
                            -0.0f, -5.0f, 2e7f, std::nextafter(2e7f, 0.0f), std::nextafter(2e7f, 1e9f), 1.99e7f,
                            2.5e7f, 150000.0f, nan, std::numeric_limits<float>::infinity()};
    struct Ray {
        float angle;
        float length;
    };
    const Ray rays[] = {{0.02f, 40.0f}, {-0.3f, 12.5f}, {1.5f, 3000.0f}, {0.0f, 0.1f}};
    const auto expectBands = [&](HSurfaceImpedance& surface, const char* kind) {
        SCOPED_TRACE(testing::Message() << kind << " flow resistivity " << surface.flowResistivity);
        const HComplex* uniform = surface.UniformCoefficients();
        if (uniform == nullptr)
            return false;
        const float r = surface.flowResistivity;
        EXPECT_FALSE(r > 200.0f && r < 2e7f) << "a face the path level does not ask";
        for (const Ray& ray : rays) {
            HComplex written[kBandCount];
            surface.ReflectionCoefficients(ray.angle, ray.length, BandRange(0, kBandCount - 1), written);
            for (int b = 0; b < kBandCount; ++b) {
                const HComplex single = surface.ReflectionCoefficient(ray.angle, computationFrequencies[b], ray.length);
                EXPECT_TRUE(SameBits(uniform[b], single) && SameBits(uniform[b], written[b]))
                    << "angle " << ray.angle << " band " << b << ": " << uniform[b] << " vs " << single;
            }
        }
        return true;
    };
    int constant = 0;
    for (float r : stored) {
        HBarrierSurfaceImpedance barrier(0.5f);
        barrier.flowResistivity = r;
        constant += expectBands(barrier, "barrier");
        // Grounds and the exact surface compute at any flow resistivity.
        HGroundSurfaceImpedance ground;
        ground.flowResistivity = r;
        EXPECT_EQ(ground.UniformCoefficients(), nullptr) << r;
        HSurfaceImpedance exact;
        exact.flowResistivity = r;
        EXPECT_EQ(exact.UniformCoefficients(), nullptr) << r;
    }
    // At and below 200, at 2e7 (the window of its test takes one float) and no more.
    EXPECT_EQ(constant, 7);
    // The faces as made from an NRC: rigid, absorbing, out of range and of no number have them, the
    // ones in between compute.
    for (float nrc : {0.0f, 1.0f, 1.5f, -0.2f, nan}) {
        HBarrierSurfaceImpedance barrier(nrc);
        EXPECT_TRUE(expectBands(barrier, "NRC face")) << nrc;
    }
    for (float nrc : {0.05f, 0.35f, 0.95f}) {
        HBarrierSurfaceImpedance barrier(nrc);
        EXPECT_FALSE(expectBands(barrier, "NRC face")) << nrc;
    }
}

// The path level reads the constant bands of a fully reflective or absorbing face in place of the
// product it would start with them (MirrorTransfer): that start must give them back bit for bit, for
// any range of bands.
TEST_F(AcousticAllBands, UniformFaceBandsComeOutOfTheStartAsTheyAre)
{
    HFastSurfaceImpedance::BuildTables();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    int uniformFaces = 0;
    for (float nrc : {0.0f, 1.0f, 1.5f, -0.2f, nan, 0.05f, 0.35f, 0.95f}) {
        SCOPED_TRACE(testing::Message() << "NRC " << nrc);
        HBarrierSurfaceImpedance barrier(nrc);
        const HComplex* uniform = barrier.UniformCoefficients();
        if (uniform == nullptr)
            continue;
        ++uniformFaces;
        for (int first = 0; first < kBandCount; ++first) {
            for (int last = first; last < kBandCount; ++last) {
                HComplex started[kBandCount];
                std::fill(std::begin(started), std::end(started), HComplex(-7.0, 3.0));
                StartBands(started, uniform, first, last);
                for (int b = first; b <= last; ++b)
                    EXPECT_TRUE(SameBits(started[b], uniform[b]))
                        << "bands " << first << ".." << last << " band " << b << ": " << started[b];
            }
        }
    }
    // NRC 0 reflects fully; 1, past 1 and below 0, and no number absorb fully.
    EXPECT_EQ(uniformFaces, 5);
}

TEST_F(AcousticAllBands, GroundOfSeveralPatchesGivesTheValuesOfBandByBand)
{
    HFastSurfaceImpedance::BuildTables();
    // A regression line over five patches of three grounds, two of them alike.
    const float xs[] = {0.0f, 8.0f, 17.0f, 25.0f, 31.0f, 50.0f};
    const float grounds[] = {300.0f, 20000.0f, 300.0f, 150.0f, 20000.0f, 150.0f};
    std::vector<std::unique_ptr<HVGGroundPoint>> points;
    HRegressionLineSegment line;
    for (int i = 0; i < 6; ++i) {
        points.push_back(std::make_unique<HVGGroundPoint>(xs[i], 0.0f, grounds[i]));
        line.AddRemovedPoint(new HRegressRemovedPoint(points.back().get(), xs[i], xs[i] / 50.0f));
    }
    struct Case {
        float length;
        float angle;
        float distance;
        float x;
        int first;
        int last;
    };
    const Case cases[] = {{52.0f, 0.05f, 20.0f, 20.0f, 6, 20}, {48.0f, 0.4f, 9.0f, 9.0f, 6, 12},
                          {60.0f, 0.02f, 30.0f, 29.0f, 13, 20}, {30.0f, 1.2f, 15.0f, 15.0f, 0, 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " angle " << c.angle);
        HBoulangerSurfaceImpedance single(c.length, c.angle, c.distance, c.x, 0.0f, c.first, c.last);
        HBoulangerSurfaceImpedance batch(c.length, c.angle, c.distance, c.x, 0.0f, c.first, c.last);
        HComplex got[kBandCount];
        batch.ReflectionCoefficients(c.angle, c.first, c.last, c.length, &line, 0.0f, 50.0f, got);
        int patched = 0;
        for (int b = c.first; b <= c.last; ++b) {
            const HComplex expected =
                single.ReflectionCoefficient(c.angle, static_cast<int16_t>(b), c.length, &line, 0.0f, 50.0f);
            ASSERT_TRUE(SameBits(expected, got[b])) << "band " << b << ": " << expected << " vs " << got[b];
            patched += single.coefficients.count > 1 ? 1 : 0;
        }
        EXPECT_GT(patched, 0);
    }
}

// A line of a single patch, of one ground or of none, over part of its segment: segments along the
// ellipse, backwards, narrower than it, beside it, of no width and with a bound that is no number, an
// ellipse far wider than the patch, band ranges cut at both ends and of fewer than four, four and five
// bands (the bands are weighed four at a time, the last four overlapping the block before). Every band
// equals the band-by-band value, the bands the patch does not weigh included (0).
TEST_F(AcousticAllBands, GroundOfOnePatchGivesTheValuesOfBandByBand)
{
    HFastSurfaceImpedance::BuildTables();
    struct Case {
        bool grounded;
        float length;
        float angle;
        float s0;
        float s1;
        int first;
        int last;
    };
    const Case cases[] = {
        {true, 52.0f, 0.05f, 0.0f, 50.0f, 6, 20},   {true, 52.0f, 0.05f, 50.0f, 0.0f, 6, 20},
        {true, 30.0f, 0.3f, 12.0f, 14.0f, 0, 23},   {true, 30.0f, 0.3f, 40.0f, 45.0f, 6, 12},
        {true, 30.0f, 0.3f, 15.0f, 15.0f, 13, 20},  {true, 400.0f, 0.002f, -10.0f, 60.0f, 0, 23},
        {false, 52.0f, 0.05f, 0.0f, 50.0f, 6, 20},  {true, 30.0f, 0.3f, 0.0f, 50.0f, 18, 20},
        {true, 30.0f, 0.3f, 0.0f, 50.0f, 17, 20},   {true, 30.0f, 0.3f, 0.0f, 50.0f, 9, 13},
        {true, 900.0f, 0.001f, 0.0f, 50.0f, 0, 23}, {true, 30.0f, 0.3f, std::numeric_limits<float>::quiet_NaN(), 50.0f, 6, 20},
    };
    int partial = 0;
    int empty = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "grounded " << c.grounded << " segment " << c.s0 << ".." << c.s1);
        HVGGroundPoint ground(0.0f, 0.0f, 300.0f);
        HVGGroundPoint end(50.0f, 0.0f, 150.0f);
        HRegressionLineSegment line;
        line.AddRemovedPoint(new HRegressRemovedPoint(c.grounded ? &ground : nullptr, 10.0f, 0.2f));
        line.AddRemovedPoint(new HRegressRemovedPoint(&end, 35.0f, 0.7f));
        HBoulangerSurfaceImpedance single(c.length, c.angle, 20.0f, 20.0f, 0.0f, c.first, c.last);
        HBoulangerSurfaceImpedance batch(c.length, c.angle, 20.0f, 20.0f, 0.0f, c.first, c.last);
        HComplex got[kBandCount];
        batch.ReflectionCoefficients(c.angle, c.first, c.last, c.length, &line, c.s0, c.s1, got);
        for (int b = c.first; b <= c.last; ++b) {
            const HComplex expected =
                single.ReflectionCoefficient(c.angle, static_cast<int16_t>(b), c.length, &line, c.s0, c.s1);
            ASSERT_TRUE(SameBits(expected, got[b])) << "band " << b << ": " << expected << " vs " << got[b];
            empty += expected == HComplex(0.0, 0.0) ? 1 : 0;
            partial += single.coefficients.count == 1 && single.coefficients.entries[0].weight < 1.0f ? 1 : 0;
        }
    }
    EXPECT_GT(partial, 0);
    EXPECT_GT(empty, 0);
}

// A line of many narrow patches: up to twenty grounds, more than a band's twelve entries, patches of
// one ground under several owners, and segments given backwards, narrower than the ellipse or beside
// it. Every band equals the band-by-band value, including the bands whose entries are cut at twelve.
TEST_F(AcousticAllBands, GroundOfManyPatchesAndOddSegmentsGivesTheValuesOfBandByBand)
{
    HFastSurfaceImpedance::BuildTables();
    constexpr int kPoints = 41;
    std::vector<std::unique_ptr<HVGGroundPoint>> points;
    HRegressionLineSegment line;
    for (int i = 0; i < kPoints; ++i) {
        const float x = 1.25f * static_cast<float>(i);
        const float ground = 20.0f + 15.0f * static_cast<float>((i * 7) % 20);
        points.push_back(std::make_unique<HVGGroundPoint>(x, 0.0f, ground));
        line.AddRemovedPoint(new HRegressRemovedPoint(points.back().get(), x, x / 50.0f));
    }
    struct Case {
        float length;
        float angle;
        float distance;
        float x;
        float s0;
        float s1;
    };
    const Case cases[] = {
        {52.0f, 0.05f, 20.0f, 20.0f, 0.0f, 50.0f},  {52.0f, 0.05f, 20.0f, 20.0f, 50.0f, 0.0f},
        {80.0f, 0.01f, 40.0f, 25.0f, 0.0f, 50.0f},  {30.0f, 0.3f, 15.0f, 15.0f, 12.0f, 14.0f},
        {30.0f, 0.3f, 15.0f, 15.0f, 40.0f, 45.0f},  {30.0f, 0.3f, 15.0f, 15.0f, 15.0f, 15.0f},
        {200.0f, 0.002f, 100.0f, 25.0f, -10.0f, 60.0f},
    };
    int cut = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "segment " << c.s0 << ".." << c.s1 << " length " << c.length);
        HBoulangerSurfaceImpedance single(c.length, c.angle, c.distance, c.x, 0.0f, 0, kBandCount - 1);
        HBoulangerSurfaceImpedance batch(c.length, c.angle, c.distance, c.x, 0.0f, 0, kBandCount - 1);
        HComplex got[kBandCount];
        batch.ReflectionCoefficients(c.angle, 0, kBandCount - 1, c.length, &line, c.s0, c.s1, got);
        for (int b = 0; b < kBandCount; ++b) {
            const HComplex expected =
                single.ReflectionCoefficient(c.angle, static_cast<int16_t>(b), c.length, &line, c.s0, c.s1);
            ASSERT_TRUE(SameBits(expected, got[b])) << "band " << b << ": " << expected << " vs " << got[b];
            cut += single.coefficients.count == ReflectionCoeffArray::kEntries ? 1 : 0;
        }
    }
    EXPECT_GT(cut, 0);
}

}  // namespace

// The four-lane forms are taken exactly where the processor has AVX2, and the answer read inline after
// the first call is the one the processor gave.
TEST(AcousticWideLanes, TheProcessorsAnswerOnEveryCall)
{
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(HasWideLanes(), avx2) << "call " << call;
    EXPECT_EQ(wideLanesState.load(), avx2 ? 1 : 0);
}
