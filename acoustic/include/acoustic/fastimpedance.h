#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "acoustic/acousticparameters.h"
#include "acoustic/surfaceimpedance.h"

constexpr int kNrcCount = 21;               // NRC 0.00, 0.05, ..., 1.00
constexpr int kBoundaryLossPhases = 20;     // phase grid of w^2
constexpr int kBoundaryLossModuli = 100;    // modulus grid of w^2

// Flow resistivities in cgs rayls indexed by NRC x 20; also the flow-resistivity axis of the impedance
// table.
extern const float nrcFlowResistivities[kNrcCount];

// The program-wide Delany-Bazley impedance table: 21 flow resistivities x 24 band centres. The tables
// exist while an acoustic triangle lives (HFastSurfaceImpedance::BuildTables / FreeTables).
class VFastImpedance {
public:
    static void Build();
    static void Free();
    static bool IsBuilt();

    // Z at a band centre and a listed flow resistivity (exact float equality) from the table, any other
    // pair (or no table) by the formula.
    static HComplex Lookup(float frequency, float cgsFlowResistivity);
    // The stored entry at a band index and a flow-resistivity index.
    static HComplex Entry(int band, int flowResistivityIndex);
    // Delany-Bazley impedance at an mks flow resistivity; 0 when it lies within 1e-5 of 0.
    static HComplex DelanyBazleyImpedance(float frequency, float mksFlowResistivity);
};

// What a surface's reflection values kept while a path level calculates are told apart by: the
// calculation or path of a triangle they were made in (the tables and parameters stay as they are
// within both), the bands, the flow resistivity and the grazing angle. An entry counts once valid.
struct KeptReflectionKey {
    uint32_t calculation = 0;
    uint32_t path = 0;
    bool valid = false;
    uint32_t bandMask = 0;
    float flowResistivity = 0.0f;
    float angle = 0.0f;

    // Made in the calculation under way or in the same path of a triangle.
    bool Current() const;
    // Records the calculation and path under way.
    void Stamp();
};

// A surface impedance whose Delany-Bazley impedance and boundary loss factor come from the program-wide
// tables; the boundary loss factor is interpolated bilinearly on the polar grid of w^2.
class HFastSurfaceImpedance : public HSurfaceImpedance {
public:
    HFastSurfaceImpedance() = default;
    explicit HFastSurfaceImpedance(const float& cgsFlowResistivity);
    // Copies the flow resistivity only; Z and beta start at 0.
    HFastSurfaceImpedance(const HSurfaceImpedance& other);
    HFastSurfaceImpedance(const HFastSurfaceImpedance& other);
    HFastSurfaceImpedance& operator=(const HFastSurfaceImpedance&) = default;

    HComplex BoundaryLossFactor(HComplex w2) override;
    void SetAngleAndFrequency(float grazingAngle, float frequency) override;
    // The bands' coefficients with the tables, all bands together: the same values as band by band.
    void ReflectionCoefficients(float grazingAngle, float pathLength, uint32_t bandMask, HComplex* out) override;

    // Builds the impedance table and then the boundary-loss table; FreeTables frees both.
    static void BuildTables();
    static void FreeTables();
    static bool TablesBuilt();

    // Both built tables, so that a set built once can be put back unchanged later. Built tables are
    // never written again: the image shares them with the program-wide set instead of copying.
    struct TableImage {
        std::shared_ptr<const HComplex[]> impedance;  // kNrcCount * kBandCount values
        std::shared_ptr<const float[]> boundaryLoss;  // kBoundaryLossPhases * kBoundaryLossModuli * 2 values
        uint64_t impedanceNumber = 0;                 // the number the module gave the impedance table
    };
    // False (image emptied) when the tables are not built.
    static bool SaveTables(TableImage& image);
    // Installs the image's tables as the program-wide tables; false when the image is incomplete.
    static bool RestoreTables(const TableImage& image);

    // The grid of the boundary-loss table: modulus 1.4641^(j - 27) and phase i 0.08895 - 0.208
    // (0 for an index outside the grid).
    static float GridModulus(int j);
    static float GridPhase(int i);
    // The modulus index the boundary-loss lookup takes for |w^2| = rho: the integer part of
    // log10(rho) / log10(1.4641) + 27 in single precision, within 0..kBoundaryLossModuli - 1 (0 for rho
    // negative or below 1e-15, the last index for NaN and from the top node on; that index has no cell).
    static int ModulusIndex(float rho);
    // F from the boundary-loss table at w^2 = rho e^(j theta), as a reflection interpolates it; and of
    // n values at once (n up to kBandCount), out[i] bit for bit BoundaryLossAt(rho[i], theta[i]), the
    // cells of eight values at a time where the processor has AVX2. Both need the tables (TablesBuilt).
    static HComplex BoundaryLossAt(float rho, float theta);
    static void BoundaryLossesAt(const float* rho, const float* theta, int n, HComplex* out);

    // What a reflection of a run of bands at one grazing angle does not owe to the ray's length: the
    // plane-wave coefficients and the squared numerical distances of unit length (w^2 grows in
    // proportion to the length), kept for the rays of other lengths by flow resistivity, angle and bands
    // while the coefficients would be (a calculation, a path of a triangle).
    struct AngleFactors : KeptReflectionKey {
        int count = 0;
        int bands[kBandCount];
        HComplex planeWaves[kBandCount];
        double unitReal[kBandCount];
        double unitImaginary[kBandCount];
        HComplex lastImpedance;  // the state the last band leaves
        HComplex lastAdmittance;
    };

private:
    // The factors of the asked bands at the surface's current sine of the angle.
    void FillAngleFactors(uint32_t asked, AngleFactors& factors);

    // Z and beta of the frequencies this surface was last asked for: the engine asks the same
    // surface for the same few band frequencies over and over. Valid for one flow resistivity and
    // one set of tables. Also the sine of the last grazing angle.
    static constexpr int kAdmittanceSlots = kBandCount;
    struct AdmittanceCache {
        uint64_t tables = 0;
        float flowResistivity = -1.0f;
        int count = 0;
        int next = 0;  // the slot after the last one found
        float frequencies[kAdmittanceSlots] = {};
        HComplex impedances[kAdmittanceSlots] = {};
        HComplex admittances[kAdmittanceSlots] = {};
        float grazingAngle = -1.0f;  // and its sine, last asked for
        float sinGrazingAngle = 0.0f;
    };
    AdmittanceCache admittanceCache;
};

// The impedance of terrain points and ground zones.
class HGroundSurfaceImpedance : public HFastSurfaceImpedance {
public:
    HGroundSurfaceImpedance() = default;
    explicit HGroundSurfaceImpedance(const float& cgsFlowResistivity);
    HGroundSurfaceImpedance(const HSurfaceImpedance& other);
    HGroundSurfaceImpedance(const HGroundSurfaceImpedance& other);
    HGroundSurfaceImpedance& operator=(const HGroundSurfaceImpedance&) = default;
};

// The impedance of a barrier face, made from a noise reduction coefficient. A rigid face (NRC 0)
// reflects fully, an absorbing one (NRC 1, or an NRC outside 0..1) not at all; the others reflect
// with the plane-wave coefficient, without boundary loss.
class HBarrierSurfaceImpedance : public HFastSurfaceImpedance {
public:
    HBarrierSurfaceImpedance() = default;
    explicit HBarrierSurfaceImpedance(float nrc);

    HComplex ReflectionCoefficient(float grazingAngle, float frequency, float pathLength) override;
    // Band by band, by the rules above.
    void ReflectionCoefficients(float grazingAngle, float pathLength, uint32_t bandMask, HComplex* out) override;
    // The bands of a fully reflective face (all 1) and of a fully absorbing one (all 0).
    const HComplex* UniformCoefficients() const override;
};
