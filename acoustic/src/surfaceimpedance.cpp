/*
 * Turns the flow resistivity of a surface into complex reflection coefficients for a wave that
 * meets it at a grazing angle over a path of given length. SetAngleAndFrequency must run first,
 * because the const methods read the impedance, admittance and sine of the angle kept in the
 * object. ReflectionCoefficient runs the whole chain: plane-wave coefficient, numerical distance,
 * boundary loss factor, combined result. Both series in that chain draw on one factorial table
 * that grows on demand.
 */
#include "acoustic/surfaceimpedance.h"

#include <array>
#include <cmath>
#include <ostream>

#include "acoustic/acousticparameters.h"
#include "acoustic/wavenumber.h"

namespace {

constexpr double kAirImpedance = 407.1;  // rho c of air, mks rayls
constexpr double kPi = 3.141592654;
constexpr int kFactorialCacheSize = 62;  // 0! .. 61!

struct FactorialCache {
    std::array<double, kFactorialCacheSize> values{1.0, 1.0, 2.0, 6.0, 24.0};
    int16_t top = 4;
};

FactorialCache& TheFactorialCache()
{
    static FactorialCache cache;
    return cache;
}

// ln Gamma(x) by Lanczos' approximation (gamma 5, six terms), accurate to about 2e-10.
double LnGamma(double xx)
{
    static const double coefficients[6] = {76.18009172947146,   -86.50532032941677,
                                           24.01409824083091,   -1.231739572450155,
                                           0.1208650973866179e-2, -0.5395239384953e-5};
    double x = xx;
    double y = xx;
    double tmp = x + 5.5;
    tmp -= (x + 0.5) * std::log(tmp);
    double series = 1.000000000190015;
    for (double c : coefficients)
        series += c / ++y;
    return -tmp + std::log(2.5066282746310005 * series / x);
}

}  // namespace

// Values up to 61! come from the table. Larger ones are approximate, taken as exp(ln Gamma(n +
// 1)), and from 171! on they overflow to infinity. A negative n gives 1.
double Factorial(int16_t n)
{
    if (n < 0)
        return 1.0;
    if (n >= kFactorialCacheSize)
        return std::exp(LnGamma(static_cast<double>(n) + 1.0));
    FactorialCache& cache = TheFactorialCache();
    // With top at 4, a request for 6! stores 120 and then 720 and leaves top at 6, so later calls
    // up to 6 skip the loop.
    while (cache.top < n) {
        ++cache.top;
        cache.values[cache.top] = cache.values[cache.top - 1] * cache.top;
    }
    return cache.values[n];
}

int16_t FactorialCacheTop()
{
    return TheFactorialCache().top;
}

void ResetFactorialCache()
{
    TheFactorialCache() = FactorialCache();
}

HComplex ComplexPower(HComplex z, int n)
{
    if (z.real() == 0.0 && z.imag() == 0.0)
        return n == 0 ? HComplex(1.0, 0.0) : HComplex(0.0, 0.0);
    if (z.imag() == 0.0 && z.real() >= 0.0)
        return HComplex(std::pow(z.real(), n), 0.0);
    return std::polar(std::pow(std::abs(z), n), n * std::arg(z));
}

// x must be positive, because both exponents are negative and the powers grow without bound
// towards 0. At x = 1 the factor is 1.051 + 0.077i and the impedance about 427.9 + 31.3i.
HComplex DelanyBazleyLaw(float x)
{
    const double real = 1.0 + 0.051 * std::pow(static_cast<double>(x), -0.75);
    const double imaginary = 0.077 * std::pow(static_cast<double>(x), -0.73);
    return kAirImpedance * HComplex(real, imaginary);
}

HSurfaceImpedance::HSurfaceImpedance(const float& cgsFlowResistivity)
    : flowResistivity(cgsFlowResistivity * 1000.0f)
{
}

void HSurfaceImpedance::SetFlowResistivity(float cgsFlowResistivity)
{
    flowResistivity = cgsFlowResistivity * 1000.0f;
}

// Undoes the factor of 1000 applied on input: 300 is stored as 300000 and read back as 300. A
// stored value of zero or less reads as 1.
float HSurfaceImpedance::GetFlowResistivity() const
{
    if (flowResistivity > 0.0f)
        return static_cast<float>(flowResistivity * 0.001);
    return 1.0f;
}

HComplex HSurfaceImpedance::DelanyBazleyImpedance(float frequency)
{
    if (flowResistivity > -1e-15 && flowResistivity < 1e-15)
        return HComplex(0.0, 0.0);
    const float x = frequency / flowResistivity;
    characteristicImpedance = DelanyBazleyLaw(x);
    return characteristicImpedance;
}

void HSurfaceImpedance::UpdateAdmittance()
{
    // A vanishing impedance has no finite admittance; it is kept at 0 so that no infinity or NaN
    // reaches the numerical distance (the plane-wave coefficient is 0 for it anyway).
    if (ModulusBelow(characteristicImpedance, 1e-15))
        normalisedAdmittance = HComplex(0.0, 0.0);
    else
        normalisedAdmittance = Quotient(HComplex(kAirImpedance, 0.0), characteristicImpedance);
}

void HSurfaceImpedance::SetAngleAndFrequency(float grazingAngle, float frequency)
{
    DelanyBazleyImpedance(frequency);
    UpdateAdmittance();
    sinGrazingAngle = std::sin(grazingAngle);
}

HComplex HSurfaceImpedance::PlaneWaveReflectionCoefficient() const
{
    // A vanishing impedance is stored with admittance 0, just like a perfectly hard surface, and
    // the formula below would turn that into 1; hence the separate test.
    if (ModulusBelow(characteristicImpedance, 1e-15))
        return HComplex(0.0, 0.0);
    const HComplex s(sinGrazingAngle, 0.0);
    const HComplex denominator = s + normalisedAdmittance;
    if (ModulusBelow(denominator, 1e-5))
        return HComplex(0.0, 0.0);
    return Quotient(s - normalisedAdmittance, denominator);
}

HComplex HSurfaceImpedance::NumericalDistanceSquared(float frequency, float pathLength) const
{
    const double k = WaveNumber(frequency);
    const double s = sinGrazingAngle;
    const HComplex sum = s + normalisedAdmittance;
    // The distance of unit length, then scaled: it is proportional to the length, so the part that
    // depends on the angle and the band alone is kept for rays of other lengths.
    HComplex w2 = HComplex(0.0, 0.5) * k;
    w2 = w2 * sum;
    w2 = w2 * sum;
    return Quotient(w2, 1.0 + s * normalisedAdmittance) * static_cast<double>(pathLength);
}

HComplex HSurfaceImpedance::BoundaryLossFactorAt(float frequency, float pathLength)
{
    const float limit = acousticParameters.maximumReflectionDistance;
    const float r = pathLength >= limit ? limit : pathLength;
    return BoundaryLossFactor(NumericalDistanceSquared(frequency, r));
}

// The sum starts z + z^2/3 + z^3/10, as (2n - 1)(n - 1)! is 1, 3 and 10 for the first three n.
HComplex HSurfaceImpedance::BoundaryLossSeries(HComplex z)
{
    HComplex sum(0.0, 0.0);
    const int terms = acousticParameters.seriesTerms;
    for (int n = 1; n <= terms; ++n)
        sum += ComplexPower(z, n) / ((2.0 * n - 1.0) * Factorial(static_cast<int16_t>(n - 1)));
    return sum;
}

// The sum starts 1/(2z) + 3/(4z^2) and is returned negated. An asymptotic series diverges in the
// end, so more terms need not give a better value.
HComplex HSurfaceImpedance::BoundaryLossAsymptotic(HComplex z)
{
    HComplex sum(0.0, 0.0);
    const int terms = acousticParameters.asymptoticTerms;
    const HComplex twoZ = 2.0 * z;
    for (int n = 1; n <= terms; ++n) {
        const long double coefficient =
            std::pow(2.0L, static_cast<long double>(n)) * Factorial(static_cast<int16_t>(n));
        sum += Factorial(static_cast<int16_t>(2 * n)) /
               (static_cast<double>(coefficient) * ComplexPower(twoZ, n));
    }
    return -sum;
}

HComplex HSurfaceImpedance::BoundaryLossFactor(HComplex w2)
{
    const HAcousticParameters& parameters = acousticParameters;
    HComplex z = w2;
    if (std::abs(z) > parameters.numericalDistanceCap)
        z = HComplex(parameters.numericalDistanceCap, 0.0);
    if (std::abs(z) >= parameters.seriesLimit)
        return BoundaryLossAsymptotic(z);
    const HComplex series = BoundaryLossSeries(z);
    const HComplex piZ = kPi * z;
    // Halving the angle picks the square root with a non-negative real part: 4i has modulus 4 and
    // angle pi/2, so its root has modulus 2 and angle pi/4.
    const HComplex root = std::polar(std::sqrt(std::abs(piZ)), std::arg(piZ) / 2.0);
    return 1.0 + (HComplex(0.0, 1.0) * root - 2.0 * series) * std::exp(-z);
}

HComplex HSurfaceImpedance::ReflectionCoefficient(float grazingAngle, float frequency, float pathLength)
{
    SetAngleAndFrequency(std::fabs(grazingAngle), frequency);
    const HComplex rp = PlaneWaveReflectionCoefficient();
    const HComplex f = BoundaryLossFactorAt(frequency, pathLength);
    // A loss factor of 1 gives 1 whatever the surface, and a factor near 0 leaves the plane-wave
    // coefficient.
    return rp + f * (1.0 - rp);
}

// Entries of out whose bit is clear stay untouched: mask 5 writes out[0] and out[2] only.
void HSurfaceImpedance::ReflectionCoefficients(float grazingAngle, float pathLength, uint32_t bandMask, HComplex* out)
{
    for (int b = 0; b < kBandCount; ++b)
        if ((bandMask >> b) & 1u)
            out[b] = ReflectionCoefficient(grazingAngle, computationFrequencies[b], pathLength);
}

const HComplex* HSurfaceImpedance::UniformCoefficients() const
{
    return nullptr;
}

uint32_t BandRange(int first, int last)
{
    if (first < 0)
        first = 0;
    if (last >= kBandCount)
        last = kBandCount - 1;
    if (last < first)
        return 0;
    // Bands 2 to 4 give (1 << 3) - 1 = 7, shifted by 2 to 28, which sets bits 2, 3 and 4. The
    // range must stay shorter than 32 bands, since shifting a 32-bit value by 32 is undefined.
    return ((uint32_t{1} << (last - first + 1)) - 1u) << first;
}

std::ostream& operator<<(std::ostream& out, const HSurfaceImpedance& impedance)
{
    out << impedance.flowResistivity << " mks rayls";
    return out;
}
