#pragma once

#include <cstdint>

// What the engine reads of the run's persistent intersection packages, as a small interface: the run
// data model binds it to its persistent classes (package, intersect, segment, input objects and their
// points); the tests bind it to objects in memory. Every length is read in the stored unit, feet.

// Database status of a set at its end (past the last element).
constexpr int32_t kOdEndOfSet = -2005;
// Seek modes of an object set: count the offset from the first element, or from the current one.
constexpr int32_t kOdSeekFromFirst = 0;
constexpr int32_t kOdSeekFromCurrent = 1;

// Object type codes of the run's input objects.
enum FObjectTypeCode : int32_t {
    kObjectTypePlain = 0,
    kObjectTypeReceiver = 1,
    kObjectTypeRoadway = 2,
    kObjectTypeBarrier = 3,
    kObjectTypeBuilding = 4,
    kObjectTypeTerrainLine = 5,
    kObjectTypeGroundZone = 6,
    kObjectTypeTreeZone = 7,
    kObjectTypeImageRoadway = 8,
    kObjectTypeContourZone = 9,
};

// A stored point of an input object: plain, roadway or barrier point.
class FPointAccess {
public:
    virtual ~FPointAccess() = default;
    // The 16-bit flag word; any non-zero value means "on structure".
    virtual int16_t GetFlags() const = 0;
    // Barrier points: the height increment (non-zero: perturbable here) and the noise reduction
    // coefficients of the barrier's left and right sides.
    virtual float GetHeightIncrement() const { return 0.0f; }
    virtual float GetNrcLeft() const { return 0.0f; }
    virtual float GetNrcRight() const { return 0.0f; }
    // Points of an image roadway: fetches the imaged roadway's point. Database status, 0 on success;
    // the point stays null otherwise.
    virtual int32_t GetImagedPoint(FPointAccess*& point) { point = nullptr; return -1; }
    // Releases an object fetched on demand.
    virtual void Forget() {}
};

// An input object of the run: roadway, image roadway, barrier, building row, terrain line, zone or
// receiver. Only the reads of its own type are used.
class FRunObjectAccess {
public:
    virtual ~FRunObjectAccess() = default;
    virtual int32_t GetObjectType() const = 0;
    // Roadway: its width in feet.
    virtual float GetWidth() const { return 0.0f; }
    // Image roadway: fetches the roadway it images. Database status, 0 on success; the roadway stays
    // null otherwise.
    virtual int32_t GetImagedRoadway(FRunObjectAccess*& roadway) { roadway = nullptr; return -1; }
    // Barrier: its type (0 wall, 1 berm), the berm top width in feet and the two side-slope figures,
    // run first, then rise.
    virtual int32_t GetBarrierType() const { return 0; }
    virtual float GetTopWidth() const { return 0.0f; }
    virtual float GetSideSlopeRun() const { return 2.0f; }
    virtual float GetSideSlopeRise() const { return 1.0f; }
    // Building row: its building percentage.
    virtual int16_t GetPercentage() const { return 0; }
    // Ground and tree zones: the zone's name (never null; empty when it has none).
    virtual const char* GetName() const { return ""; }
    // Ground zone: its flow resistivity in cgs rayls.
    virtual int32_t GetFlowResistivity() const { return 0; }
    // Tree zone: its height in feet.
    virtual float GetHeight() const { return 0.0f; }
    // Releases an object fetched on demand.
    virtual void Forget() {}
};

// A sub-segment of an input object.
class FSegmentAccess {
public:
    virtual ~FSegmentAccess() = default;
    // The object that owns the segment (the crossed object).
    virtual FRunObjectAccess* GetOwner() const = 0;
    // The stored point at the segment's start.
    virtual FPointAccess* GetStart() const = 0;
};

// One persistent crossing of a leg.
class FIntersectAccess {
public:
    virtual ~FIntersectAccess() = default;
    virtual const FSegmentAccess* GetSegment() const = 0;
    // Position along the leg as a fraction of the leg length, 0 at the source end.
    virtual float GetFraction() const = 0;
    virtual float GetGroundElevation() const = 0;  // feet
    virtual float GetTopElevation() const = 0;     // feet
    // The 16-bit flag word; bit 0x10 is the side of the crossing.
    virtual int16_t GetFlags() const = 0;
    // Angle between the leg and the crossed segment, radians.
    virtual float GetCrossingAngle() const = 0;
};

// The persistent package of one leg's crossings and its set of intersections.
class FIntersectPackageAccess {
public:
    virtual ~FIntersectPackageAccess() = default;
    virtual float GetLength() const = 0;  // feet
    // The source roadway's segment and the reflecting barrier's segment, compared by identity with each
    // crossing's segment; either may be null.
    virtual const FSegmentAccess* GetSourceRoadwaySegment() const = 0;
    virtual const FSegmentAccess* GetReflectingBarrierSegment() const = 0;

    // The set of intersections: its number of elements; positioning (0, or kOdEndOfSet past the end);
    // fetching the current element (0, or a database status); releasing a fetched element.
    virtual int32_t GetNum() = 0;
    virtual int32_t Seek(int32_t offset, int32_t mode) = 0;
    virtual int32_t Get(const FIntersectAccess*& intersect) = 0;
    virtual void Unget(const FIntersectAccess* intersect) = 0;
};
