#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "acoustic/complexconstants.h"

// Auxiliary Fresnel functions tabulated at x = 0, 0.02, 0.04, ...: entry i holds
// (sqrt(2 pi) (1/4 - C(x)/2), sqrt(2 pi) (1/4 - S(x)/2)) in single precision, C and S the Fresnel
// integrals. A table registers itself in fresnelLookupTable when built and clears the registration
// when destroyed; the edge diffraction reads the registered table.
class HFastFresnelLookupTable {
public:
    static constexpr int16_t kDefaultSize = 1003;

    // A size below 1 means the default size (x = 0 to 20.04).
    explicit HFastFresnelLookupTable(int16_t size = kDefaultSize);
    ~HFastFresnelLookupTable();
    HFastFresnelLookupTable(const HFastFresnelLookupTable&) = delete;
    HFastFresnelLookupTable& operator=(const HFastFresnelLookupTable&) = delete;

    int32_t Size() const { return static_cast<int32_t>(table.size()); }
    const std::pair<float, float>& Entry(int32_t index) const { return table[index]; }

private:
    void BuildFresnelTable(int16_t size);

    std::vector<std::pair<float, float>> table;
};

// The registered Fresnel table, or null.
extern HFastFresnelLookupTable* fresnelLookupTable;

// Fresnel integrals C(x) = int_0^x cos(pi t^2 / 2) dt and S(x) = int_0^x sin(pi t^2 / 2) dt through
// the complex error function.
void FresnelIntegrals(double x, double& c, double& s);

// value = j sqrt(pi) w(z) with w(z) = e^(-z^2) erfc(-jz), derivative = -2 (1 + z value), by continued
// fractions iterated to the tolerance. A maximum of 1 or more replaces the program-wide iteration
// limit (20 at start), which then stays for later calls. The working values are local to the call.
void ComplexErrorFunction(HComplex z, double tolerance, HComplex& value, HComplex& derivative,
                          int32_t maximumIterations);
// The iteration limit in force.
int32_t ComplexErrorFunctionIterationLimit();

// Constants of the asymptotic Fresnel pair beyond the table (A - B/u^4 and C - D/u^4), single precision.
extern const float fresnelAsymptoticA;     // 0.3183099 sqrt(2 pi) / 2
extern const float fresnelAsymptoticB;     // 0.0968 sqrt(2 pi) / 2
extern const float fresnelAsymptoticC;     // 0.10132 sqrt(2 pi) / 2
extern const float fresnelAsymptoticD;     // 0.154 sqrt(2 pi) / 2
// e^(-j pi/4) / sqrt(pi).
extern const HComplex fresnelPhaseConstant;
