#pragma once

#include <cstdint>
#include <iosfwd>

#include "acoustic/complexconstants.h"

// A locally reacting surface (ground or a barrier face) described by its flow resistivity. Gives the
// spherical-wave reflection coefficient Q = Rp + (1 - Rp) F at a grazing angle, a frequency and a path
// length, with the Delany-Bazley impedance and the exact boundary loss factor F. The fast classes
// replace the impedance and F by program-wide tables.
//
// Constructors and setters take the flow resistivity in cgs rayls and store it multiplied by 1000.
class HSurfaceImpedance {
public:
    HSurfaceImpedance() = default;
    explicit HSurfaceImpedance(const float& cgsFlowResistivity);
    HSurfaceImpedance(const HSurfaceImpedance&) = default;
    HSurfaceImpedance& operator=(const HSurfaceImpedance&) = default;
    virtual ~HSurfaceImpedance() = default;

    // F at the squared numerical distance w2; this class evaluates it exactly.
    virtual HComplex BoundaryLossFactor(HComplex w2);
    // Sets the impedance, the normalised admittance and the sine of the grazing angle.
    virtual void SetAngleAndFrequency(float grazingAngle, float frequency);
    // Spherical-wave reflection coefficient; the grazing angle is taken by its absolute value.
    virtual HComplex ReflectionCoefficient(float grazingAngle, float frequency, float pathLength);
    // The coefficients of the bands whose bit is set in bandMask (bit b for band b) at their
    // computation frequencies, each the value ReflectionCoefficient gives for it; the other entries of
    // out are not written.
    virtual void ReflectionCoefficients(float grazingAngle, float pathLength, uint32_t bandMask, HComplex* out);
    // The coefficients of ReflectionCoefficients where they are one constant in every band, for a
    // surface that has them (an array of kBandCount entries that lives as long as the program); null for
    // the others. Only a stored flow resistivity of no number or outside (200, 2e7) may have them.
    virtual const HComplex* UniformCoefficients() const;

    void SetFlowResistivity(float cgsFlowResistivity);
    // The flow resistivity in cgs rayls; a non-positive stored value reads as 1.
    float GetFlowResistivity() const;

    // Delany-Bazley characteristic impedance in mks rayls; stores it unless the flow resistivity is 0.
    HComplex DelanyBazleyImpedance(float frequency);
    // Rp = (s - beta) / (s + beta) for the current state; 0 when Z or s + beta vanishes.
    HComplex PlaneWaveReflectionCoefficient() const;
    // w^2 = 0.5j k r (s + beta)^2 / (1 + s beta) for the current state.
    HComplex NumericalDistanceSquared(float frequency, float pathLength) const;
    // F at the path length, capped at the maximum reflection distance.
    HComplex BoundaryLossFactorAt(float frequency, float pathLength);

    // Sum over n = 1..seriesTerms of z^n / ((2n - 1) (n - 1)!).
    static HComplex BoundaryLossSeries(HComplex z);
    // -Sum over n = 1..asymptoticTerms of (2n)! / (2^n n! (2z)^n).
    static HComplex BoundaryLossAsymptotic(HComplex z);

    float flowResistivity = 0.0f;              // mks rayls per metre
    HComplex normalisedAdmittance = 0.0;       // beta = 407.1 / Z
    HComplex characteristicImpedance = 0.0;    // Z in mks rayls
    float sinGrazingAngle = 0.0f;

protected:
    // beta = 407.1 / Z from the stored Z.
    void UpdateAdmittance();
};

// Writes the stored flow resistivity followed by " mks rayls".
std::ostream& operator<<(std::ostream& out, const HSurfaceImpedance& impedance);

// The Delany-Bazley law at x = frequency / flow resistivity (mks): 407.1 (1 + 0.051 x^-0.75 + j 0.077 x^-0.73).
HComplex DelanyBazleyLaw(float x);

// The mask of bands first..last for ReflectionCoefficients (none for an empty or reversed range).
uint32_t BandRange(int first, int last);

// Complex power in polar form: 1 for 0^0, 0 for 0^n, the real power for a non-negative real base,
// else |z|^n at the angle n arg z.
HComplex ComplexPower(HComplex z, int n);

// n! as a double: exact products from a program-wide cache up to 61!, the Lanczos gamma function above.
// A negative n is answered with 1 (0!).
double Factorial(int16_t n);
// Highest n whose factorial the cache holds (4 at start).
int16_t FactorialCacheTop();
// Shrinks the cache back to 0! .. 4!.
void ResetFactorialCache();
