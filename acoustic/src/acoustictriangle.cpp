/*
 * Computes the attenuation of a path as the mean of its right and left legs, for three source
 * heights and 24 bands. The constructor publishes the path's parameters and registers the shared
 * tables, UseLegs hands each plane its leg, SelectPerturbableBarriers makes both legs use the same
 * barrier pair, and CalcAttenuations checks, computes and averages. The destructor withdraws the
 * tables. Because parameters and tables are global, only one triangle may live at a time. Costly
 * tables are cached between triangles and rebuilt when their inputs change.
 */
#include "acoustic/acoustictriangle.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <ostream>

#include "acoustic/absorption.h"
#include "acoustic/calculationexception.h"
#include "acoustic/debugstream.h"
#include "acoustic/fresneltable.h"
#include "acoustic/intersection.h"
#include "acoustic/pathlevelstate.h"
#include "acoustic/wavenumber.h"

namespace {

// The inputs of the constant tables other than fixed constants.
struct TableInputs {
    int16_t seriesTerms = 0;
    int16_t asymptoticTerms = 0;
    float seriesLimit = 0.0f;
    float numericalDistanceCap = 0.0f;

    static TableInputs Current()
    {
        // Copied from the global block, so it must be taken after the block has its final values.
        TableInputs inputs;
        inputs.seriesTerms = acousticParameters.seriesTerms;
        inputs.asymptoticTerms = acousticParameters.asymptoticTerms;
        inputs.seriesLimit = acousticParameters.seriesLimit;
        inputs.numericalDistanceCap = acousticParameters.numericalDistanceCap;
        return inputs;
    }
    bool operator==(const TableInputs& other) const
    {
        // Exact comparison is intended: a cached table serves only identical inputs, and a NaN
        // input equals nothing, so it forces a rebuild.
        return seriesTerms == other.seriesTerms && asymptoticTerms == other.asymptoticTerms &&
               seriesLimit == other.seriesLimit && numericalDistanceCap == other.numericalDistanceCap;
    }
};

struct TableCache {
    // The impedance part is a saved image, usable only while impedanceValid is set and
    // impedanceInputs match. The Fresnel part is the table itself, which a live triangle may have
    // registered, so it must not be freed while in use.
    bool enabled = true;
    bool impedanceValid = false;
    TableInputs impedanceInputs;
    HFastSurfaceImpedance::TableImage impedance;
    std::unique_ptr<HFastFresnelLookupTable> fresnel;
    int32_t fresnelIterationLimit = 0;
};

TableCache& Cache()
{
    static TableCache cache;
    return cache;
}

// The live triangle; the engine's tables and parameter block belong to it.
const HRKVAcousticTriangle* liveTriangle = nullptr;

bool PathParametersFinite()
{
    return std::isfinite(acousticParameters.temperatureKelvin) && std::isfinite(acousticParameters.relativeHumidity) &&
           std::isfinite(acousticParameters.defaultFlowResistivity) &&
           std::isfinite(acousticParameters.pavementFlowResistivity);
}

// Every number of a leg that its cross-section is made of is finite. A NaN is otherwise lost in
// the comparisons that place a crossing on the profile (a terrain point dropped, a wall top read
// as no wall) and the path would get a level of a geometry that does not exist.
bool LegFinite(const FIntersectCollection* leg)
{
    // A leg that was not given passes here; the plane's own status decides about it.
    if (leg == nullptr)
        return true;
    if (!std::isfinite(leg->length))
        return false;
    auto finite = [](std::initializer_list<float> values) {
        for (float value : values)
            if (!std::isfinite(value))
                return false;
        return true;
    };
    // Without a record array the count is not trusted and only the length is checked.
    const int32_t count = leg->records ? leg->count : 0;
    for (int32_t index = 0; index < count; ++index) {
        const FIntersection& record = leg->records[index];
        if (!finite({record.fraction, record.ground, record.top, record.crossingAngle}))
            return false;
        // The typed accessors give null for data the record does not carry, so each test applies
        // only to records that have it.
        if (const FRoadData* road = record.RoadData(); road != nullptr && !finite({road->width}))
            return false;
        if (const FBuildingData* building = record.BuildingData(); building != nullptr && !finite({building->percentage}))
            return false;
        if (const FWallBarrierData* wall = record.WallBarrierData();
            wall != nullptr && !finite({wall->nrcLeft, wall->nrcRight}))
            return false;
        if (const FBermBarrierData* berm = record.BermBarrierData();
            berm != nullptr && !finite({berm->topWidth, berm->sideSlopeRise, berm->sideSlopeRun}))
            return false;
        if (const FGroundZoneData* zone = record.GroundZoneData(); zone != nullptr && !finite({zone->flowResistivity}))
            return false;
        if (const FTreeZoneData* zone = record.TreeZoneData(); zone != nullptr && !finite({zone->height}))
            return false;
    }
    return true;
}

void WriteLeg(std::ostream& out, const float (&values)[3][kBandCount])
{
    for (int b = 0; b < kBandCount; ++b)
        out << b << " " << values[0][b] << " " << values[1][b] << " " << values[2][b] << std::endl;
}

}  // namespace

void SetAcousticTableCaching(bool enabled)
{
    TableCache& cache = Cache();
    cache.enabled = enabled;
    if (!enabled) {
        // Both parts go, so that caching switched on again starts from freshly built tables.
        cache.impedanceValid = false;
        cache.impedance = HFastSurfaceImpedance::TableImage();
        // A cached Fresnel table still registered by a live triangle stays until that triangle ends.
        if (cache.fresnel && fresnelLookupTable != cache.fresnel.get())
            cache.fresnel.reset();
    }
}

bool AcousticTableCaching()
{
    return Cache().enabled;
}

HSimpleAcoustic3DDesignTriangle::HSimpleAcoustic3DDesignTriangle()
    : rightPlane(nullptr), leftPlane(std::make_unique<HSimpleAcousticDesignPlane>())
{
    // Built in the body, so the left plane exists first whatever the order of the members.
    rightPlane = std::make_unique<HSimpleAcousticDesignPlane>();
    // Until a computation succeeds, the stored results read as failed.
    for (auto& row : results)
        for (float& value : row)
            value = kFailedPathValue;
}

HSimpleAcoustic3DDesignTriangle::~HSimpleAcoustic3DDesignTriangle()
{
    leftPlane.reset();
    rightPlane.reset();
}

HRKVAcousticTriangle::HRKVAcousticTriangle(const HAcousticPathParameters* parameters, std::ostream* stream)
{
    if (parameters == nullptr)
        throw ACOUS_WARNING("No path parameters");
    // A second triangle would overwrite the global parameters and tables of the first, so it is
    // refused before anything is changed.
    if (liveTriangle != nullptr)
        throw ACOUS_WARNING("Acoustic triangle in use");
    liveTriangle = this;
    debugStream = stream;
    acousticDebugStream = stream;

    // Fahrenheit to kelvin: 68 gives 36 * 5/9 + 273.15 = 293.15.
    const long double fiveNinths = 5.0L / 9.0L;
    acousticParameters.temperatureKelvin =
        static_cast<float>((parameters->temperature - 32.0f) * fiveNinths + 273.15L);
    acousticParameters.relativeHumidity = parameters->relativeHumidity;
    acousticParameters.defaultFlowResistivity = parameters->defaultFlowResistivity;
    acousticParameters.pavementFlowResistivity = parameters->pavementFlowResistivity;
    for (int i = 0; i < 3; ++i)
        acousticParameters.subSourceHeights[i] = parameters->subSourceHeights[i];
    if (stream != nullptr)
        *stream << " T = " << acousticParameters.temperatureKelvin << "K "
                << "  H = " << acousticParameters.relativeHumidity << std::endl;

    TableCache& cache = Cache();
    // A table already registered by other code is used as it is; registeredFresnelTable is then
    // not set here, and the destructor leaves that table alone.
    if (fresnelLookupTable == nullptr) {
        const int32_t limit = ComplexErrorFunctionIterationLimit();
        if (cache.enabled) {
            // The table depends on the iteration limit, so a changed limit makes the cached one
            // stale.
            if (!cache.fresnel || cache.fresnelIterationLimit != limit) {
                cache.fresnel.reset();
                cache.fresnel = std::make_unique<HFastFresnelLookupTable>();
                cache.fresnelIterationLimit = limit;
            }
            fresnelLookupTable = cache.fresnel.get();
        } else {
            ownedFresnelTable = std::make_unique<HFastFresnelLookupTable>();
        }
        // Remembers which table was registered here, so the destructor withdraws that one only.
        registeredFresnelTable = fresnelLookupTable;
    }

    waveNumberTable = std::make_unique<HAFastWaveNumber>();
    fastWaveNumbers = waveNumberTable.get();
    // Needs the kelvin temperature and the humidity stored above.
    BuildAbsorptionTable(acousticParameters.temperatureKelvin, acousticParameters.relativeHumidity);

    const TableInputs inputs = TableInputs::Current();
    // RestoreTables stands last because it acts on the live tables: it runs only when the saved
    // image fits, and if it fails the tables are built anew.
    if (cache.enabled && cache.impedanceValid && cache.impedanceInputs == inputs &&
        HFastSurfaceImpedance::RestoreTables(cache.impedance)) {
        // The tables built for an earlier triangle, unchanged.
    } else {
        HFastSurfaceImpedance::BuildTables();
        if (cache.enabled) {
            // If saving fails the image stays invalid and the next triangle builds its own tables.
            cache.impedanceValid = HFastSurfaceImpedance::SaveTables(cache.impedance);
            cache.impedanceInputs = inputs;
        }
    }
}

HRKVAcousticTriangle::~HRKVAcousticTriangle()
{
    // The global pointer is cleared before the table it may point to is freed in the next step.
    if (registeredFresnelTable != nullptr && fresnelLookupTable == registeredFresnelTable)
        fresnelLookupTable = nullptr;
    ownedFresnelTable.reset();
    // Completes a SetAcousticTableCaching(false) made during this triangle's life, which had to
    // keep the Fresnel table while it was registered.
    if (!Cache().enabled && Cache().fresnel && fresnelLookupTable != Cache().fresnel.get())
        Cache().fresnel.reset();
    // Cleared only if it still points to this triangle's table, and before that table goes.
    if (fastWaveNumbers == waveNumberTable.get())
        fastWaveNumbers = nullptr;
    waveNumberTable.reset();
    FreeAbsorptionTable();
    HFastSurfaceImpedance::FreeTables();
    if (rightPlane)
        rightPlane->ResetGeometry();
    if (leftPlane)
        leftPlane->ResetGeometry();
    // The caller's stream is not used past the triangle's life.
    if (acousticDebugStream == debugStream)
        acousticDebugStream = nullptr;
    // Last step: from here on a new triangle can be constructed.
    if (liveTriangle == this)
        liveTriangle = nullptr;
}

void HRKVAcousticTriangle::UseLegs(FIntersectCollection* right, FIntersectCollection* left)
{
    // Both legs or none: one null pointer leaves both planes and the stored legs as they were.
    if (right == nullptr || left == nullptr)
        return;
    // Only the pointers are stored, and CalcAttenuations reads the records again, so the legs must
    // outlive that call.
    rightLeg = right;
    leftLeg = left;
    rightPlane->UseLeg(right);
    leftPlane->UseLeg(left);
}

void HRKVAcousticTriangle::SelectPerturbableBarriers()
{
    // The right leg makes the choice. The left leg lists its own candidates and pairs, then takes
    // over the right leg's index, which means the same barriers only if both legs list them in the
    // same order.
    rightPlane->SelectPerturbablePair();
    leftPlane->CollectPerturbableBarriers();
    leftPlane->MakePerturbablePairs();
    int index = 0;
    rightPlane->GetSelectedPair(index);
    leftPlane->SetSelectedPair(index);
    // Dropping comes after both selections, since it removes what was not chosen.
    rightPlane->DropUnselectedPerturbables();
    leftPlane->DropUnselectedPerturbables();
    const HVGBarrierPoint* first = rightPlane->GetSelectedFirst();
    const HVGBarrierPoint* second = rightPlane->GetSelectedSecond();
    // Stores 1-based crossing numbers; 0 means no barrier, and the third entry is always 0.
    selectedBarriers[0] = first != nullptr ? first->GetNumber() : 0;
    selectedBarriers[1] = second != nullptr ? second->GetNumber() : 0;
    selectedBarriers[2] = 0;
}

int32_t HRKVAcousticTriangle::SetSelectedPerturbableBarriers()
{
    // Despite the name, nothing is selected here; both planes go back to their master point lists.
    rightPlane->RestorePointLists();
    leftPlane->RestorePointLists();
    return 0;
}

int16_t HRKVAcousticTriangle::CalcAttenuations(float result[3][kBandCount])
{
    // Until the path is computed the caller holds the failure value, also when a plane throws.
    for (int h = 0; h < 3; ++h)
        for (int b = 0; b < kBandCount; ++b)
            result[h][b] = kFailedPathValue;

    // The first failed check decides the code. Finite inputs are tested before the planes are
    // asked, and the left plane is not asked when the right one has failed.
    int16_t status = kTriangleOk;
    if (!PathParametersFinite())
        status = kTriangleParameterError;
    else if (!LegFinite(rightLeg) || !LegFinite(leftLeg))
        status = kTriangleGeometryNotFinite;
    else if (static_cast<uint16_t>(rightPlane->UpdateStatus()) == kPlaneError)
        status = kTriangleRightLegError;
    else if (static_cast<uint16_t>(leftPlane->UpdateStatus()) == kPlaneError)
        status = kTriangleLeftLegError;
    if (status != kTriangleOk) {
        // The member results may still hold an earlier success, so they are overwritten too.
        for (auto& row : results)
            for (float& value : row)
                value = kFailedPathValue;
        return status;
    }

    // The path's number while its heights are computed, also when a plane throws.
    struct PathNumber {
        PathNumber()
        {
            // 0 stands for no path in progress, so a counter that wraps to 0 moves on to 1.
            if (++pathLevelState.lastPath == 0)
                ++pathLevelState.lastPath;
            pathLevelState.path = pathLevelState.lastPath;
        }
        ~PathNumber() { pathLevelState.path = 0; }
        PathNumber(const PathNumber&) = delete;
        PathNumber& operator=(const PathNumber&) = delete;
    };
    // Lives to the end of the function, so the path number returns to 0 on every exit, exceptions
    // included.
    const PathNumber number;
    for (int16_t h = 0; h < 3; ++h) {
        // Both planes must finish height h before the averaging reads their rows; legs of 4 and 6
        // give 5.
        rightPlane->ComputeHeight(h);
        leftPlane->ComputeHeight(h);
        for (int b = 0; b < kBandCount; ++b)
            results[h][b] = static_cast<float>((rightPlane->results[h][b] + leftPlane->results[h][b]) * 0.5);
    }
    for (auto& row : results) {
        for (float value : row) {
            // Checking the mean is enough: a NaN or infinity in either leg carries through the
            // sum. One bad value fails all 72, and the caller's array still holds the failure
            // value from the start.
            if (!std::isfinite(value)) {
                for (auto& failed : results)
                    std::fill(std::begin(failed), std::end(failed), kFailedPathValue);
                return kTriangleNotFinite;
            }
        }
    }
    // Copied only after every value passed, so the caller never sees a partly valid set.
    for (int h = 0; h < 3; ++h)
        for (int b = 0; b < kBandCount; ++b)
            result[h][b] = results[h][b];

    if (acousticDebugStream != nullptr) {
        std::ostream& out = *acousticDebugStream;
        out << "CalcAttenuations() Results" << std::endl;
        out << ">>>>Right Leg" << std::endl;
        WriteLeg(out, rightPlane->results);
        out << ">>>>Left Leg" << std::endl;
        WriteLeg(out, leftPlane->results);
        out << "Total " << std::endl;
        WriteLeg(out, results);
        out << "CalcAttenuations() Results End" << std::endl;
    }
    return kTriangleOk;
}
