#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "acoustic/intersectaccess.h"

// Payload records of the crossings of a leg: plain classes without virtual operations; kind tells the
// class (1 road, 3 building, 6 wall barrier, 7 berm, 9 ground zone, 10 tree zone).
class FObjectData {
public:
    explicit FObjectData(int32_t dataKind) : kind(dataKind) {}
    int32_t kind;
};

class FRoadData : public FObjectData {
public:
    FRoadData(bool roadOnStructure, float roadWidth) : FObjectData(1), onStructure(roadOnStructure), width(roadWidth) {}
    bool onStructure;
    float width;  // feet, as stored
};

class FBuildingData : public FObjectData {
public:
    explicit FBuildingData(float buildingPercentage) : FObjectData(3), percentage(buildingPercentage) {}
    float percentage;
};

class FWallBarrierData : public FObjectData {
public:
    FWallBarrierData(bool barrierOnStructure, float left, float right, bool isPerturbable)
        : FObjectData(6), onStructure(barrierOnStructure), nrcLeft(left), nrcRight(right), perturbable(isPerturbable)
    {
    }
    bool onStructure;
    float nrcLeft;
    float nrcRight;
    bool perturbable;
};

class FBermBarrierData : public FWallBarrierData {
public:
    FBermBarrierData(bool barrierOnStructure, float left, float right, bool isPerturbable, float bermTopWidth,
                     float rise, float run)
        : FWallBarrierData(barrierOnStructure, left, right, isPerturbable),
          topWidth(bermTopWidth),
          sideSlopeRise(rise),
          sideSlopeRun(run)
    {
        kind = 7;
    }
    float topWidth;  // metres
    float sideSlopeRise;
    float sideSlopeRun;
};

// Zone names are copied: the payload does not depend on the persistent zone staying loaded.
class FGroundZoneData : public FObjectData {
public:
    FGroundZoneData(const char* zoneName, float resistivity)
        : FObjectData(9), name(zoneName ? zoneName : ""), flowResistivity(resistivity)
    {
    }
    std::string name;
    float flowResistivity;  // cgs rayls
};

class FTreeZoneData : public FObjectData {
public:
    FTreeZoneData(const char* zoneName, float treeHeight) : FObjectData(10), name(zoneName ? zoneName : ""), height(treeHeight) {}
    std::string name;
    float height;  // metres
};

// Deletes a payload as the class its kind names (the payloads have no virtual destructor).
struct FObjectDataDeleter {
    void operator()(FObjectData* data) const;
};
using FObjectDataPointer = std::unique_ptr<FObjectData, FObjectDataDeleter>;

// Kinds of crossing records.
enum FIntersectionKind : int32_t {
    kIntersectionUnset = 0,
    kIntersectionSourceRoadway = 1,
    kIntersectionRoadway = 2,
    kIntersectionBuilding = 3,
    kIntersectionReceiver = 4,
    kIntersectionTerrainLine = 5,
    kIntersectionWallBarrier = 6,
    kIntersectionBermBarrier = 7,
    kIntersectionReflectingBarrier = 8,
    kIntersectionGroundZone = 9,
    kIntersectionTreeZone = 10,
};

// One crossing of a leg in metres with the payload of what was crossed. A record is set at most once.
class FIntersection {
public:
    FIntersection() = default;
    FIntersection(const FIntersection&) = delete;
    FIntersection& operator=(const FIntersection&) = delete;
    ~FIntersection() = default;

    // Converts a persistent crossing of the package: 0, or -1 on refusal.
    int32_t Set(const FIntersectAccess* intersect, const FIntersectPackageAccess* package);

    // One setter per kind: 0, or -1 when the record already has a payload or a kind, or when the
    // payload cannot be allocated (the record is then unchanged).
    int32_t SetSourceRoadway(bool onStructure, float width);
    int32_t SetRoadway(bool onStructure, float width);
    int32_t SetBuilding(float percentage);
    int32_t SetReceiver();
    int32_t SetTerrainLine();
    int32_t SetWallBarrier(bool onStructure, float nrcLeft, float nrcRight, bool perturbable);
    int32_t SetBermBarrier(bool onStructure, float nrcLeft, float nrcRight, bool perturbable, float topWidth,
                           float sideSlopeRise, float sideSlopeRun);
    int32_t SetReflectingBarrier(bool onStructure, float nrcLeft, float nrcRight, bool perturbable);
    int32_t SetGroundZone(const char* name, float flowResistivity);
    int32_t SetTreeZone(const char* name, float height);

    FObjectData* Payload() const { return payload.get(); }
    // The payload as the class of this record's kind, or null.
    const FRoadData* RoadData() const;
    const FBuildingData* BuildingData() const;
    const FWallBarrierData* WallBarrierData() const;  // kinds 6, 7 and 8
    const FBermBarrierData* BermBarrierData() const;
    const FGroundZoneData* GroundZoneData() const;
    const FTreeZoneData* TreeZoneData() const;

    float top = 0.0f;            // metres; the only field that perturbation loading rewrites
    float ground = 0.0f;         // metres
    float fraction = 0.0f;       // of the leg length, 0 at the source
    float crossingAngle = 0.0f;  // radians
    bool sideFlag = false;       // bit 0x10 of the persistent flag word
    FObjectDataPointer payload;
    int32_t kind = kIntersectionUnset;

private:
    bool IsSet() const { return payload != nullptr || kind != kIntersectionUnset; }
    int32_t Store(FObjectData* data, int32_t newKind);
};

// The crossing records of one leg, made from its persistent package.
class FIntersectCollection {
public:
    FIntersectCollection() = default;
    FIntersectCollection(const FIntersectCollection&) = delete;
    FIntersectCollection& operator=(const FIntersectCollection&) = delete;
    ~FIntersectCollection() = default;

    // Rebuilds the records from the package; loaded tells whether it succeeded.
    void Load(FIntersectPackageAccess* package);
    // Rewrites the records' top elevations from the package; perturbationsLoaded tells whether it
    // succeeded.
    void LoadPerturbations(FIntersectPackageAccess* package);

    // Empties the collection and makes room for n default records (false when that fails). Used by
    // Load and by callers that fill records themselves.
    bool Allocate(int32_t n);

    // Whether the last Load read the whole package.
    bool IsLoaded() const { return loaded; }

    FIntersection* Records() const { return records.get(); }
    FIntersection& operator[](int32_t index) const { return records[index]; }

    float length = 0.0f;  // metres
    bool loaded = false;
    bool perturbationsLoaded = false;
    int32_t count = 0;
    std::unique_ptr<FIntersection[]> records;
};
