// The acoustic-triangle bridge (see calcsnd/interfac.h): the engine's parameter record, the legs of a
// path, its attenuations, the selected perturbable barriers, and the deletion of a package's stored
// intersections.
#include <calcsnd/acousticbinding.h>  // first: it takes in the engine's access interfaces

#include <calcsnd/dbcounts.h>
#include <calcsnd/interfac.h>
#include <calcsnd/listutil.h>

#include <acoustic/acoustictriangle.h>
#include <acoustic/intersection.h>

namespace {

// Stored English lengths become metres with the engine's factor, 0.305 (not 0.3048).
constexpr double kFeetToMetres = 0.305;
// Object type code of a barrier.
constexpr int32_t kBarrierType = 3;
// The ground type the preferences start with (Lawn); it stands in for a type outside the table.
constexpr int32_t kDefaultGroundType = 4;
constexpr int32_t kGroundTypeCount = 8;

// In the database: bound to an open database and identified.
bool IsInDatabase(const OdObject& object) {
    return object.IsAssigned() && object.IsIdentified();
}

}  // namespace

const float SubSourceHeights[3] = {0.0f, 5.0f, 12.0f};

const float GroundTypeFlowResistivities[kGroundTypeCount] = {
    20000.0f,  // 0 Pavement
    20000.0f,  // 1 Water
    5000.0f,   // 2 Hard Soil
    500.0f,    // 3 Loose Soil
    300.0f,    // 4 Lawn
    150.0f,    // 5 Field Grass
    40.0f,     // 6 Granular Snow
    10.0f,     // 7 Powder Snow
};

HAcousticPathParameters MakeEnginePathParameters(const FPreferences& preferences) {
    HAcousticPathParameters parameters;
    parameters.relativeHumidity = static_cast<float>(preferences.theRelativeHumidity);
    parameters.temperature = static_cast<float>(*preferences.theTemperature.ValueRef());
    int32_t groundType = preferences.theDefaultGroundType;
    // A ground type outside the table (a damaged or foreign run) must not read past it.
    if (groundType < 0 || groundType >= kGroundTypeCount) groundType = kDefaultGroundType;
    parameters.defaultFlowResistivity = GroundTypeFlowResistivities[groundType];
    parameters.pavementFlowResistivity = GroundTypeFlowResistivities[0];
    for (int h = 0; h < 3; ++h)
        parameters.subSourceHeights[h] = static_cast<float>(SubSourceHeights[h] * kFeetToMetres);
    return parameters;
}

GVSAcousticTriangle::GVSAcousticTriangle(const FPreferences& preferences, std::ostream* trace) {
    const HAcousticPathParameters parameters = MakeEnginePathParameters(preferences);
    triangle = std::make_unique<HRKVAcousticTriangle>(&parameters, trace);
}

GVSAcousticTriangle::~GVSAcousticTriangle() {
    triangle.reset();
    Hold(leftPackage, nullptr);
    Hold(rightPackage, nullptr);
    leftCollection.reset();
    rightCollection.reset();
}

void GVSAcousticTriangle::Hold(FIntersectPackage*& slot, FIntersectPackage* package) {
    // The new package is held before the old one is let go, so that passing the same package again
    // never drops its last hold in between.
    if (package) package->Remember();
    if (slot) slot->Forget();
    slot = package;
}

void GVSAcousticTriangle::UseLegs(FIntersectPackage* left, FIntersectPackage* right) {
    Hold(leftPackage, left);
    Hold(rightPackage, right);
    if (!leftCollection) leftCollection = std::make_unique<FIntersectCollection>();
    if (!rightCollection) rightCollection = std::make_unique<FIntersectCollection>();
    LoadStoredPackage(*leftCollection, leftPackage);
    LoadStoredPackage(*rightCollection, rightPackage);
    // The engine's right leg is this bridge's left one: the engine numbers its selected barriers
    // in its right leg, and GetBarrierByNumber looks them up in the left package.
    triangle->UseLegs(leftCollection.get(), rightCollection.get());
}

int16_t GVSAcousticTriangle::CalcAttenuations(float result[3][kBandCount]) {
    // A bridge that has not been given legs yet has no collections: its legs are not loaded.
    if (!leftCollection || !leftCollection->IsLoaded()) return kBridgeLeftLegNotLoaded;
    if (!rightCollection || !rightCollection->IsLoaded()) return kBridgeRightLegNotLoaded;
    const int16_t status = triangle->CalcAttenuations(result);
    if (status != 0) {
        // Every failure of the engine leaves the failed-path value in all cells, whatever the
        // engine itself wrote.
        for (int h = 0; h < 3; ++h)
            for (int b = 0; b < kBandCount; ++b) result[h][b] = kFailedPathValue;
    }
    return status;
}

FPoint** GVSAcousticTriangle::SelectPerturbableBarriers() {
    for (FPoint*& slot : selectedBarriers) slot = nullptr;
    triangle->SelectPerturbableBarriers();
    return ResolveSelectedBarriers(triangle->GetSelectedPerturbableBarriers());
}

FPoint** GVSAcousticTriangle::ResolveSelectedBarriers(const int32_t* numbers) {
    for (FPoint*& slot : selectedBarriers) slot = nullptr;
    for (int i = 0; numbers != nullptr && i < 3 && numbers[i] >= 1; ++i)
        selectedBarriers[i] = GetBarrierByNumber(numbers[i] - 1);
    return selectedBarriers;
}

int32_t GVSAcousticTriangle::SetSelectedPerturbableBarriers() {
    if (leftCollection) LoadStoredPerturbations(*leftCollection, leftPackage);
    if (rightCollection) LoadStoredPerturbations(*rightCollection, rightPackage);
    return triangle->SetSelectedPerturbableBarriers();
}

FPoint* GVSAcousticTriangle::GetBarrierByNumber(int32_t position) {
    if (leftPackage == nullptr || position < 0) return nullptr;
    FIntersectIndirectLSet& intersects = leftPackage->intersects;
    if (intersects.Seek(position, OdSTART) != 0) return nullptr;
    FIntersect* intersect = nullptr;
    if (intersects.Get(intersect, 0, OdCURRENT) != 0 || intersect == nullptr) return nullptr;
    FPoint* start = nullptr;
    const FSegment* segment = intersect->segment;
    if (segment != nullptr && segment->theOwner != nullptr &&
        segment->theOwner->GetObjectType() == kBarrierType)
        start = segment->theStart;
    intersects.Unget(intersect);
    return start;
}

const char* GetAcousticsVersion() {
    static const char version[] = "2.6";
    return version;
}

int32_t DeletePackageIntersections(FIntersectPackage* package, bool storedRecords) {
    if (package == nullptr) return 0;
    FIntersectIndirectLSet& intersects = package->intersects;
    // Records kept in memory only give back their segments: no member needs fetching for that.
    std::vector<FIntersect*> members;
    if (!storedRecords && ReadMembersInMemory(intersects, members)) {
        for (FIntersect* intersect : members) {
            if (FSegment* segment = intersect->segment) {
                segment->Forget();
                intersect->segment = nullptr;
            }
        }
        return 0;
    }
    int32_t status = intersects.Seek(0, OdSTART);
    while (status == 0) {
        FIntersect* intersect = nullptr;
        status = intersects.Get(intersect, 0, OdCURRENT);
        if (status != 0 || intersect == nullptr) break;
        if (FSegment* segment = intersect->segment) {
            // Only a segment that this intersection alone holds goes with it; a segment still held
            // elsewhere (a leg, another package's record) stays.
            if (storedRecords && segment->GetLinkCount() == 1 && IsInDatabase(*segment) &&
                segment->IsStored()) {
                CountCalcDatabaseOperation(FCalcDatabaseOperation::Delete);
                status = segment->Delete(OdSHALLOW);
                if (status != 0) {
                    intersects.Unget(intersect);
                    break;
                }
            }
            segment->Forget();
            intersect->segment = nullptr;
        }
        if (storedRecords && intersect->IsStored()) {
            CountCalcDatabaseOperation(FCalcDatabaseOperation::Delete);
            status = intersect->Delete(OdFLAT);
            if (status != 0) {
                intersects.Unget(intersect);
                break;
            }
        }
        intersects.Unget(intersect);
        status = intersects.Seek(1, OdCURRENT);
    }
    return status == kOdEndOfSet ? 0 : status;
}
