#pragma once
// The acoustic engine's binding to the run's stored records: adapters through which a stored
// FIntersectPackage, its FIntersect records, their crossed FSegment objects, the input objects that
// own them and the segments' start points serve the engine's access interfaces, so that
// FIntersectCollection::Load and LoadPerturbations read packages straight from the run database.
//
// The adapters only read members of objects the caller has loaded; what they fetch themselves
// (the elements of a package's set, the roadway and road point behind an image roadway) is given
// back through the interfaces' Unget and Forget, as the engine's walk asks.
//
// The run data model and the engine each declare a global enum FObjectTypeCode (the same codes 0 to
// 9 under different enumerator names). The engine's is taken in here under another name, so that a
// file can see both: include this header before any other header of the engine that brings in
// acoustic/intersectaccess.h (acoustic/intersection.h does).
#define FObjectTypeCode FEngineObjectTypeCode
#include <acoustic/intersectaccess.h>
#undef FObjectTypeCode

#include <nobject/dictclasses.h>

#include <cstddef>
#include <memory>
#include <vector>

// A stored point: plain, roadway, barrier or image-roadway point.
class FStoredPointAccess final : public FPointAccess {
public:
    explicit FStoredPointAccess(FPoint* point = nullptr, bool fetched = false);
    ~FStoredPointAccess() override;
    FStoredPointAccess(const FStoredPointAccess&) = delete;
    FStoredPointAccess& operator=(const FStoredPointAccess&) = delete;

    // Points the adapter at another point (null: none).
    void Bind(FPoint* point);
    FPoint* Point() const { return point; }

    // The on-structure flag of roadway and barrier points; 0 for points without one.
    int16_t GetFlags() const override;
    // Barrier points: the perturbation increment (feet) and the two noise reduction coefficients;
    // 0 for other points.
    float GetHeightIncrement() const override;
    float GetNrcLeft() const override;
    float GetNrcRight() const override;
    // Image-roadway points: loads the road point the image point refers to. 0 and the point, or
    // the reference's status (-1 for a point that is no image-roadway point) and null. The point
    // is held until its Forget.
    int32_t GetImagedPoint(FPointAccess*& imagedPoint) override;
    // Gives back a point this adapter fetched (once); nothing for a point it only reads.
    void Forget() override;

private:
    FPoint* point;
    bool fetched;
    std::unique_ptr<FStoredPointAccess> imaged;
};

// A stored input object: receiver, roadway, image roadway, barrier, building row, terrain line,
// ground zone, tree zone (and any other object, which the engine refuses by its type code).
class FStoredRunObjectAccess final : public FRunObjectAccess {
public:
    explicit FStoredRunObjectAccess(FObject* object = nullptr, bool fetched = false);
    ~FStoredRunObjectAccess() override;
    FStoredRunObjectAccess(const FStoredRunObjectAccess&) = delete;
    FStoredRunObjectAccess& operator=(const FStoredRunObjectAccess&) = delete;

    void Bind(FObject* object);
    FObject* Object() const { return object; }

    // The object's type code (0 for none).
    int32_t GetObjectType() const override;
    // Roadway: its width (feet).
    float GetWidth() const override;
    // Image roadway: loads the roadway it images, as GetImagedPoint does for points.
    int32_t GetImagedRoadway(FRunObjectAccess*& roadway) override;
    // Barrier: type, berm top width (feet), side-slope run and rise.
    int32_t GetBarrierType() const override;
    float GetTopWidth() const override;
    float GetSideSlopeRun() const override;
    float GetSideSlopeRise() const override;
    // Building row: its building percentage.
    int16_t GetPercentage() const override;
    // Ground and tree zones: the name (the zone's own text, valid while the zone stays loaded).
    const char* GetName() const override;
    // Ground zone: flow resistivity (cgs rayls). Tree zone: height (feet).
    int32_t GetFlowResistivity() const override;
    float GetHeight() const override;
    // Gives back an object this adapter fetched (once).
    void Forget() override;

private:
    FObject* object;
    bool fetched;
    std::unique_ptr<FStoredRunObjectAccess> imaged;
};

// A stored segment: its owner and start point as the engine reads them.
class FStoredSegmentAccess final : public FSegmentAccess {
public:
    explicit FStoredSegmentAccess(FSegment* segment = nullptr);
    void Bind(FSegment* segment);
    FSegment* Segment() const { return segment; }

    // Null when the segment has no owner (or no start point).
    FRunObjectAccess* GetOwner() const override;
    FPointAccess* GetStart() const override;

private:
    FSegment* segment;
    mutable FStoredRunObjectAccess owner;
    mutable FStoredPointAccess start;
};

// A stored crossing. Its segment is given by the package, so that the package's source and
// reflecting segments are recognised by identity.
class FStoredIntersectAccess final : public FIntersectAccess {
public:
    FStoredIntersectAccess() = default;
    void Bind(FIntersect* intersect, const FSegmentAccess* segment);
    FIntersect* Intersect() const { return intersect; }

    const FSegmentAccess* GetSegment() const override { return segment; }
    float GetFraction() const override;
    float GetGroundElevation() const override;
    float GetTopElevation() const override;
    int16_t GetFlags() const override;
    float GetCrossingAngle() const override;

private:
    FIntersect* intersect = nullptr;
    const FSegmentAccess* segment = nullptr;
};

// A stored package. The package must stay loaded while the adapter is used; the walk positions
// the package's own set (FIntersectPackage::intersects). One element is out at a time: Get gives
// the current element, Unget gives it back to the set.
class FStoredIntersectPackageAccess final : public FIntersectPackageAccess {
public:
    explicit FStoredIntersectPackageAccess(FIntersectPackage& package);
    ~FStoredIntersectPackageAccess() override;
    FStoredIntersectPackageAccess(const FStoredIntersectPackageAccess&) = delete;
    FStoredIntersectPackageAccess& operator=(const FStoredIntersectPackageAccess&) = delete;

    float GetLength() const override;
    // Null when the package has no such segment.
    const FSegmentAccess* GetSourceRoadwaySegment() const override;
    const FSegmentAccess* GetReflectingBarrierSegment() const override;

    // The set's element count; Seek with the engine's modes (0 from the first element, 1 from the
    // current one): 0, or -2005 past the end; Get: 0 and the current element, or the set's status
    // and null; Unget: gives the element back to the set. The members are read once, where they
    // stand in memory, when the set allows (ReadMembersInMemory); the set is walked otherwise.
    int32_t GetNum() override;
    int32_t Seek(int32_t offset, int32_t mode) override;
    int32_t Get(const FIntersectAccess*& intersect) override;
    void Unget(const FIntersectAccess* intersect) override;

private:
    // The segment access handed out with a crossing of segment.
    const FSegmentAccess* SegmentOf(FSegment* segment);

    FIntersectPackage& package;
    // The set's members when read in memory (inMemory), and the position among them.
    std::vector<FIntersect*> members;
    bool inMemory = false;
    std::size_t position = 0;
    FStoredSegmentAccess source;
    FStoredSegmentAccess reflector;
    FStoredSegmentAccess crossed;
    FStoredIntersectAccess current;
};

class FIntersectCollection;

// FIntersectCollection::Load and LoadPerturbations of a stored package (null: the engine's answer
// for no package: not loaded).
void LoadStoredPackage(FIntersectCollection& collection, FIntersectPackage* package);
void LoadStoredPerturbations(FIntersectCollection& collection, FIntersectPackage* package);
