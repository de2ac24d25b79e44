/*
 * Evaluates a complex error function by continued fractions and tabulates the Fresnel integrals
 * derived from it. ComplexErrorFunction folds its argument into one quadrant, picks one of two
 * fractions and undoes the folding; FresnelIntegrals calls it along the 45 degree line, and
 * BuildFresnelTable samples the result. Two pieces of state are shared: the iteration limit, which
 * outlives the call that sets it, and fresnelLookupTable, which points at the table built last
 * without owning it.
 */
#include "acoustic/fresneltable.h"

#include <atomic>
#include <cmath>

namespace {

constexpr double kSqrtPi = 1.772453851;
constexpr double kHalfSqrtPi = 0.8862269255;      // sqrt(pi) / 2
constexpr double kInverseSqrtPi = 0.5641895835;   // 1 / sqrt(pi)
constexpr double kHalfPi = 1.570796327;
constexpr double kSqrtTwoPi = 2.50662827;
constexpr double kStep = 0.02;
constexpr double kTableTolerance = 1e-5;
constexpr int32_t kTableIterations = 20;

// The table holds sqrt(2 pi) (0.25 - c / 2), which equals this factor times (0.5 - c); the
// asymptotic coefficients below carry the same scale.
constexpr float kHalfSqrtTwoPi = static_cast<float>(2.50662827) / 2.0f;

std::atomic<int32_t> iterationLimit{20};

const HComplex j(0.0, 1.0);

// Continued fraction for Dawson's function in the strip |Im z| < 1, |z| <= 10: F(u) with
// value = j sqrt(pi) e^(-z^2) - 2 z F.
HComplex DawsonFraction(HComplex u, double tolerance, int32_t limit)
{
    HComplex pPrevious(1.0, 0.0);
    HComplex qPrevious(1.0, 0.0);
    HComplex p0 = 1.0 + u / 2.5;
    HComplex q0 = p0 - 0.6666666666 * u;
    double c = 2.5;
    double n = 1.0;
    int32_t k = 1;
    for (;;) {
        const HComplex a = 1.0 + (0.5 / (c * c + 2.0 * c)) * u;
        const HComplex beta = ((n + 0.5) * n / ((c * c - 1.0) * c * c)) * u * u;
        const HComplex q1 = beta * qPrevious + a * q0;
        const HComplex p1 = beta * pPrevious + a * p0;
        // The tolerance is absolute. k is tested before it grows, so a limit of 20 allows at most
        // 21 passes.
        if (std::abs(q1 / p1 - q0 / p0) < tolerance || k > limit)
            return q1 / p1;
        qPrevious = q0;
        pPrevious = p0;
        q0 = q1;
        p0 = p1;
        c += 2.0;
        n += 1.0;
        ++k;
    }
}

// Continued fraction of w outside the strip: returns the sum s of value = ... + z / (0.5 - u + s).
HComplex LargeArgumentFraction(HComplex u, double tolerance, int32_t limit)
{
    // Each pass adds one level of -0.5 / (2.5 - u - 3 / (4.5 - u - ...)) to s as the correction t;
    // k = 1 yields the 3 as 1.5 * 2.
    HComplex d0(1.0, 0.0);
    HComplex t = -0.5 / (2.5 - u);
    HComplex s = t;
    int32_t k = 1;
    for (;;) {
        const HComplex p = (2.0 * k + 0.5) - u;
        const HComplex big = p * (p + 2.0);
        const HComplex d = big / (-(k + 0.5) * (k + 1.0) * d0 + big);
        t = t * (d - 1.0);
        const HComplex next = s + t;
        const bool done = std::abs(next - s) < tolerance || k > limit;
        s = next;
        if (done)
            return s;
        d0 = d;
        ++k;
    }
}

}  // namespace

const float fresnelAsymptoticA = 0.3183099f * kHalfSqrtTwoPi;
const float fresnelAsymptoticB = 0.0968f * kHalfSqrtTwoPi;
const float fresnelAsymptoticC = 0.10132f * kHalfSqrtTwoPi;
const float fresnelAsymptoticD = 0.154f * kHalfSqrtTwoPi;
const HComplex fresnelPhaseConstant = std::exp(HComplex(0.0, -0.7853981635)) / std::sqrt(3.141592654);

HFastFresnelLookupTable* fresnelLookupTable = nullptr;

void ComplexErrorFunction(HComplex z, double tolerance, HComplex& value, HComplex& derivative,
                          int32_t maximumIterations)
{
    // A value below 1 keeps the limit stored by an earlier call.
    if (maximumIterations >= 1)
        iterationLimit.store(maximumIterations);
    const int32_t limit = iterationLimit.load();

    // Work in the right half plane; w(-conj z) mirrors into -conj of the value.
    const bool mirrored = z.real() < 0.0;
    const HComplex zw = mirrored ? -std::conj(z) : z;
    const double sigma = zw.imag() >= 0.0 ? 1.0 : -1.0;
    // The fractions have real coefficients, so they can be evaluated at the conjugate, 3 + 2j for
    // 3 - 2j, and the sign of the imaginary part restored afterwards.
    const HComplex base(zw.real(), sigma * zw.imag());
    const HComplex u = base * base;

    HComplex result;
    if (std::fabs(zw.imag()) < 1.0 && std::abs(zw) <= 10.0) {
        HComplex f = DawsonFraction(u, tolerance, limit);
        f = HComplex(f.real(), f.imag() * sigma);
        result = j * kSqrtPi * std::exp(-zw * zw) - 2.0 * zw * f;
    } else {
        const HComplex s = LargeArgumentFraction(u, tolerance, limit);
        HComplex denominator = 0.5 - u + s;
        denominator = HComplex(denominator.real(), denominator.imag() * sigma);
        result = zw / denominator;
        // Below the real axis the fraction lacks the exponential part; sigma = -1 makes this 2 j
        // sqrt(pi) e^(-zw^2).
        if (sigma < 0.0)
            result += (1.0 - sigma) * j * kSqrtPi * std::exp(-(1.0 - sigma) / 2.0 * zw * zw);
    }
    value = mirrored ? -std::conj(result) : result;
    derivative = -2.0 * (1.0 + z * value);
}

int32_t ComplexErrorFunctionIterationLimit()
{
    return iterationLimit.load();
}

void FresnelIntegrals(double x, double& c, double& s)
{
    // Here -z^2 is -j pi x^2 / 2, so e cancels the exponential inside w. The imaginary part is
    // 0.886 x, so the strip fraction serves up to about x = 1.128. At x = 0, w is j sqrt(pi),
    // which makes t and both integrals zero.
    const HComplex z = (kHalfSqrtPi * x) * HComplex(1.0, 1.0);
    HComplex w;
    HComplex derivative;
    ComplexErrorFunction(z, kTableTolerance, w, derivative, kTableIterations);
    const HComplex e = std::exp(j * (kHalfPi * x * x));
    const HComplex t = (e * w) * j * (-0.5) - kHalfSqrtPi;
    const HComplex cs = t * HComplex(-kInverseSqrtPi, -kInverseSqrtPi);
    c = cs.real();
    s = cs.imag();
}

HFastFresnelLookupTable::HFastFresnelLookupTable(int16_t size)
{
    BuildFresnelTable(size < 1 ? kDefaultSize : size);
}

HFastFresnelLookupTable::~HFastFresnelLookupTable()
{
    // A table built later may have taken over the pointer, which must then survive this
    // destructor.
    if (fresnelLookupTable == this)
        fresnelLookupTable = nullptr;
}

void HFastFresnelLookupTable::BuildFresnelTable(int16_t size)
{
    table.assign(static_cast<size_t>(size), std::pair<float, float>(0.0f, 0.0f));
    fresnelLookupTable = this;
    double x = 0.0;
    for (auto& entry : table) {
        double c = 0.0;
        double s = 0.0;
        FresnelIntegrals(x, c, s);
        // Entry i belongs to x = 0.02 i. The first is about 0.6267, and the values tend to 0 as c
        // and s approach 0.5.
        entry.first = static_cast<float>(kSqrtTwoPi * (0.25 - c / 2.0));
        entry.second = static_cast<float>(kSqrtTwoPi * (0.25 - s / 2.0));
        x += kStep;
    }
}
