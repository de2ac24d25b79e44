#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>

#include "acoustic/acousticparameters.h"
#include "acoustic/designplane.h"
#include "acoustic/fastimpedance.h"

class FIntersectCollection;
class HFastFresnelLookupTable;
class HAFastWaveNumber;

// The per-path inputs of a triangle.
struct HAcousticPathParameters {
    float relativeHumidity = 0.0f;         // percent
    float temperature = 0.0f;              // degrees Fahrenheit
    float defaultFlowResistivity = 0.0f;   // cgs rayls
    float pavementFlowResistivity = 0.0f;  // cgs rayls
    float subSourceHeights[3] = {0.0f, 0.0f, 0.0f};  // metres, lowest first
};

// Status of CalcAttenuations.
constexpr int16_t kTriangleOk = 0;
constexpr int16_t kTriangleRightLegError = 9;
constexpr int16_t kTriangleLeftLegError = 10;
// The path's humidity, temperature or a flow resistivity is NaN or infinite: nothing is computed.
constexpr int16_t kTriangleParameterError = 11;
// The computation gave a value that is not finite (all 72 values are then 1e-10).
constexpr int16_t kTriangleNotFinite = 12;
// A number of a leg's geometry (its length, a crossing's place, ground or top elevation, angle, or
// a number of what it crossed) is NaN or infinite: nothing is computed (all 72 values are 1e-10).
constexpr int16_t kTriangleGeometryNotFinite = 13;

// The two legs of a path and its results.
class HSimpleAcoustic3DDesignTriangle {
public:
    HSimpleAcoustic3DDesignTriangle();
    HSimpleAcoustic3DDesignTriangle(const HSimpleAcoustic3DDesignTriangle&) = delete;
    HSimpleAcoustic3DDesignTriangle& operator=(const HSimpleAcoustic3DDesignTriangle&) = delete;
    ~HSimpleAcoustic3DDesignTriangle();

    std::unique_ptr<HSimpleAcousticDesignPlane> rightPlane;
    std::unique_ptr<HSimpleAcousticDesignPlane> leftPlane;
    float results[3][kBandCount];
};

// The entry into the acoustic path engine: the attenuation of one source-receiver path for three
// sub-source heights and 24 bands, as squared-pressure ratios to free field (the mean of the two legs).
// It sets up the engine's program-wide tables and parameters, so only one triangle may live at a time;
// constructing a second one throws FAcousWarningException.
class HRKVAcousticTriangle : public HSimpleAcoustic3DDesignTriangle {
public:
    // The parameters are required (null throws FAcousWarningException); the debug stream may be null.
    HRKVAcousticTriangle(const HAcousticPathParameters* parameters, std::ostream* debugStream);
    ~HRKVAcousticTriangle();

    void UseLegs(FIntersectCollection* right, FIntersectCollection* left);
    void SelectPerturbableBarriers();
    const int32_t* GetSelectedPerturbableBarriers() const { return selectedBarriers; }
    int32_t SetSelectedPerturbableBarriers();
    // 0, or 9 / 10 when the right / left leg's cross-section cannot be computed, 11 when a path
    // parameter is not finite, 13 when a number of the legs' geometry is not finite (read as the
    // legs' records stand now, so a perturbed top counts), 12 when a result is not finite (all 72
    // values are then 1e-10). Exceptions of the planes pass through.
    int16_t CalcAttenuations(float result[3][kBandCount]);

    int32_t selectedBarriers[3] = {0, 0, 0};
    HFastSurfaceImpedance impedanceTables;

private:
    // The legs of the last UseLegs (not owned; the planes' profiles point into their records).
    const FIntersectCollection* rightLeg = nullptr;
    const FIntersectCollection* leftLeg = nullptr;
    std::unique_ptr<HFastFresnelLookupTable> ownedFresnelTable;
    const HFastFresnelLookupTable* registeredFresnelTable = nullptr;
    std::unique_ptr<HAFastWaveNumber> waveNumberTable;
    std::ostream* debugStream = nullptr;
};

// The constant tables (fast impedance and boundary loss, Fresnel table) are built once per process
// and put back unchanged for every later triangle, as long as the parameters they depend on are the
// same. Switching the cache off makes every triangle build them afresh (and drops the cached copies);
// the path level then also keeps no links from one calculation for the next.
void SetAcousticTableCaching(bool enabled);
bool AcousticTableCaching();
