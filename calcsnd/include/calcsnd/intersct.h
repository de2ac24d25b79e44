#pragma once
// The intersections of the paths of one subdivision (legs.h) with what lies between the roadway
// and the receiver. A fan of straight rays from points of the subdivision to the receiver, one
// every 10 degrees as seen from the receiver, each gets a package (FIntersectPackage) of its
// crossings sorted by ray parameter (0 at the roadway point, 1 at the receiver): the roadway
// record, the crossings of the candidate segments, the receiver record, and the nearest boundary
// crossing of the receiver's ground and tree zones beyond the receiver and the farthest behind the
// source. Adjacent packages are walked in pairs (the left and right leg of one wedge).
//
// A reflected path (image roadway) runs from the road point to the reflection point on the
// reflecting barrier segment and on to the receiver; its package measures the unfolded path, the
// source-side crossings below the reflector record's ray parameter and the receiver-side ones above
// it.
//
// Database errors are reported under "calcsnd/intersct"; the pair walk keeps its status (0 on a
// pair, -2005 none left, anything else a database error for the caller to report). Failed internal
// checks go through CalcBreak with the message texts 26031 to 26036.
#include <calcsnd/planegeometry.h>

#include <calcsnd/listutil.h>

#include <nobject/dictclasses.h>

#include <cstdint>

class CalcLegs;
class FResourceString;
class FRunDocument;

class CalcIntersects {
public:
    // steps places the crossing records of the rays (listutil.h); the standard one unless a test
    // puts in another.
    CalcIntersects(FRunDocument* document, FResourceString* messages,
             FListStore& steps = FListStore::Standard());
    ~CalcIntersects();
    CalcIntersects(const CalcIntersects&) = delete;
    CalcIntersects& operator=(const CalcIntersects&) = delete;

    // Rebuilds the packages of the legs calculator's current subdivision of subSegment and stands
    // on the first pair. A sub-segment whose owner is neither a roadway nor an image roadway gets
    // no packages. After a database error in the build (reported) there is no pair: the status is
    // that error.
    void BuildPackages(FPolylineObject* receiver, FSegment* subSegment, CalcLegs* legs);
    // The reflected packages of an image sub-segment, appended to the package set.
    void BuildImagePackages(FPolylineObject* receiver, FSegment* imageSegment, CalcLegs* legs);

    void First();
    void Next();
    bool More() const { return status == 0; }
    bool Failed() const { return status != 0 && status != kEndOfSet; }
    int32_t Status() const { return status; }
    int32_t GetPairNumber() const { return pairNumber; }
    FIntersectPackage* GetLeftPackage() const { return left; }
    FIntersectPackage* GetRightPackage() const { return right; }
    FIntersectIndirectLSet* GetLeftIntersects() const { return left ? &left->intersects : nullptr; }
    FIntersectIndirectLSet* GetRightIntersects() const { return right ? &right->intersects : nullptr; }

    // Flags the barrier crossings of the left package: not perturbable, the first crossing of a
    // perturbable barrier segment, later crossings of the same segment as repeats (reported when a
    // direct path crosses it again, or a reflected path more than twice). In memory only.
    void MarkPerturbableBarriers();
    // The roadway parameter of the left / right package's ray (the segment parameter of its
    // roadway record); 0.0 when there is none, the status as a float after a database error.
    float GetLeftRoadwayParameter();
    float GetRightRoadwayParameter();
    // The angle (radians) at point between the first records of the pair's two packages.
    float GetSubtendedAngle(FPoint* point);
    // Whether the part of subSegment between the two roadway parameters subtends more than the
    // angle step at receiver.
    bool NeedsIntermediateRays(const PlanPoint& receiver, FSegment* subSegment, float first,
                               float second) const;
    // Deletes every package's stored records and empties the package set.
    void ClearPackages();

    FIntersectPackageIndirectLSet& Packages() { return packages; }

    static constexpr int32_t kEndOfSet = -2005;
    static constexpr float kStepDegrees = 10.0f;

private:
    void BuildRoadwayPackages(FPolylineObject* receiver, FSegment* subSegment, CalcLegs* legs);
    float RoadwayParameterOf(FIntersectPackage* package);
    // Appends a filled package (the creator's hold given back); 0 or the reported error.
    int AppendPackage(FIntersectPackage* package);
    void Break(int messageId, int line);

    OdBase* base;
    FResourceString* messages;
    FListStore& steps;
    FIntersectPackageIndirectLSet packages;
    FIntersectPackage* left = nullptr;
    FIntersectPackage* right = nullptr;
    float stepDegrees;
    float stepCosine;
    float stepRadians;
    int32_t status = 0;
    int32_t pairNumber = 1;
    // The error that stopped the last build; First keeps it as the status until ClearPackages.
    int32_t buildStatus = 0;
};

// Fills a direct package: roadway segment, zones (held), length of ray, the crossings sorted by ray
// parameter, the roadway record at 0, the receiver record at 1 and the zone-boundary records. 0 for
// a null package; else 0 or the first (reported) database error. receiverPoint, when given, is the
// receiver's first point as the caller fetched and holds it (else it is fetched for the record).
int FillPackage(OdBase* base, FIntersectPackage* package, FIntersectIndirectLSet* crossings,
                FSegment* subSegment, FPolylineObject* receiver, FGroundZone* groundZone,
                FTreeZone* treeZone, float roadwayParameter, FSegment* ray,
                FListStore& steps = FListStore::Standard(), FPoint* receiverPoint = nullptr);

// Fills a reflected package the same way: the reflector held, the length of the source-side ray,
// the roadway record referred to the source-side ray, zone boundaries beyond the receiver along
// the receiver-side ray and behind the source along the source-side ray.
int FillReflectedPackage(OdBase* base, FIntersectPackage* package, FIntersectIndirectLSet* crossings,
                         FSegment* imageSegment, FPolylineObject* receiver, FSegment* reflector,
                         FGroundZone* groundZone, FTreeZone* treeZone, float roadwayParameter,
                         FSegment* receiverRay, FSegment* sourceRay,
                         FListStore& steps = FListStore::Standard(),
                         FPoint* receiverPoint = nullptr);

// Adds to target the crossing of zone's boundary nearest beyond the receiver along firstRay and the
// one farthest behind the source along secondRay (null: firstRay). 0 or the (reported) error.
int AddZoneBoundaryCrossings(OdBase* base, FPolylineObject* zone, FIntersectIndirectLSet* target,
                             FSegment* firstRay, FSegment* secondRay,
                             FListStore& steps = FListStore::Standard());

// True for a barrier point whose perturbation increment is not 0.0 and that has a step up or down.
bool IsPerturbableBarrierPoint(const FPoint* point);
