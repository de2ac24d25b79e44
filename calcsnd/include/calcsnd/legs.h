#pragma once
// The legs of the paths from one receiver to one roadway sub-segment. A leg is the plan path from
// the receiver to one point of the sub-segment, named by that point's roadway parameter (0 at the
// sub-segment's start, 1 at its end). Legs are made at the sub-segment's ends, where the rays from
// the receiver through attenuator end points meet it, where attenuator segments cross it and where
// a zone boundary touches such a ray. Legs of equal roadway parameter form a block; two consecutive
// blocks bound a subdivision, within which every path crosses the same objects. The calculator
// also collects the candidate segments that may cross the paths of the sub-segment.
//
// For a sub-segment of an image roadway (a roadway mirrored in a reflecting barrier segment) only
// the part seen from the receiver through the reflector is covered; the receiver side (reflector
// to receiver) and the source side (parent roadway to reflector, seen from the receiver's mirror
// image) have candidates of their own.
//
// Legs and candidates are stored records of the run from building until Clear. Database errors met
// while building are reported under "calcsnd/legs" and stop the build; the walk keeps its status
// (0 on a subdivision, -2005 none left, anything else a database error for the caller to report).
#include <calcsnd/listutil.h>
#include <calcsnd/planegeometry.h>

#include <nobject/dictclasses.h>

#include <cstdint>
#include <vector>

class FResourceString;
class FRunDocument;

// Cursor over one block of a leg set: the legs from a given leg onward with its roadway parameter.
// It saves the set's position when made and seeks back to it when destroyed, so that a lookup
// never disturbs a walk over the same set.
class FLegBlockIter {
public:
    FLegBlockIter(FLegIndirectLSet* set, FLeg* leg);
    ~FLegBlockIter();
    FLegBlockIter(const FLegBlockIter&) = delete;
    FLegBlockIter& operator=(const FLegBlockIter&) = delete;

    void Next();
    int Status() const { return status; }
    FLeg* Current() const { return current; }

private:
    long savedPosition = 0;
    float key = 0.0f;
    int status = 0;
    FLegIndirectLSet* set;
    FLeg* current = nullptr;
};

class CalcLegs {
public:
    // steps places the records (listutil.h); the standard one unless a test puts in another.
    CalcLegs(FRunDocument* document, FResourceString* messages,
             FListStore& steps = FListStore::Standard());
    ~CalcLegs();
    CalcLegs(const CalcLegs&) = delete;
    CalcLegs& operator=(const CalcLegs&) = delete;

    // Builds the legs of receiver and subSegment and stands on the first subdivision. A sub-segment
    // whose owner is neither a roadway nor an image roadway gets no legs and no walk. After a
    // database error in the build (reported) there is no walk: the status is that error.
    void Calculate(FPolylineObject* receiver, FSegment* subSegment, FGroundZone* groundZone,
                   int groundZoneKind, FTreeZone* treeZone, int treeZoneKind);

    void First();
    void Next();
    bool More() const { return status == 0; }
    bool Failed() const { return status != 0 && status != kEndOfSet; }
    int Status() const { return status; }
    FLeg* GetLeftLeg() const { return leftLeg; }
    FLeg* GetRightLeg() const { return rightLeg; }
    int GetSubdivisionNumber() const { return subdivisionNumber; }

    // The leg of leg's block (from leg onward) whose segment is segment, kept in memory for the
    // caller (who gives it back with Forget); null when there is none or on a database error
    // (reported).
    FLeg* FindLegCrossing(FLeg* leg, FSegment* segment);
    // The same, only a leg whose ray parameter is at least (atLeast) or at most rayParameter.
    FLeg* FindLegCrossingBeyond(FLeg* leg, FSegment* segment, float rayParameter, bool atLeast);

    // The receiver's zones: returned when the receiver lies inside (kind 1), or on the boundary
    // (kind 2) while that zone's boundary mark is set; else null.
    FGroundZone* GetReceiverGroundZone() const;
    FTreeZone* GetReceiverTreeZone() const;
    void ResetBoundaryZoneMarks();

    // Gives back the current legs and the reflector, deletes the stored legs and candidates.
    void Clear();

    // For a calculation whose input does not change while it runs: the attenuator segments are
    // walked once, at the first roadway sub-segment, and kept in memory (objects and points
    // remembered) with their plan geometry; each later roadway sub-segment then examines them in
    // memory and touches the database only for the segments that reach its triangle. The legs and
    // candidates are those of the walk. A walk that fails keeps nothing and switches keeping off
    // (each sub-segment then walks, and reports, as without). false gives the kept segments back.
    void KeepAttenuatorSegments(bool keep);

    // What the intersections read.
    FLegIndirectLSet& Legs() { return legs; }
    FSegmentIndirectLSet& ReceiverSideCandidates() { return receiverSide; }
    FSegmentIndirectLSet& SourceSideCandidates() { return sourceSide; }
    // The reflecting barrier segment of an image sub-segment (transient), or null.
    FSegment* GetReflector() const { return reflector; }

    static constexpr int kEndOfSet = -2005;

private:
    // 0, or the (reported) database error that stopped the build.
    int BuildRoadwayLegs(FPolylineObject* receiver, FSegment* subSegment);
    // One attenuator segment of the walk, in walk order, kept for KeepAttenuatorSegments.
    struct KeptSegment {
        FAttenuator* owner;  // remembered, may be null (an object of another class)
        FPoint* start;       // remembered
        FPoint* end;         // remembered
        PlanSegment plan;
        bool newObject;      // the first segment of its object
    };
    // Walks the attenuator segments into keptSegments: true when they are kept.
    bool LoadKeptSegments();
    void ReleaseKeptSegments();
    // BuildRoadwayLegs over the kept segments.
    int BuildRoadwayLegsFromKept(const PlanPoint& receiverPoint, FSegment* subSegment);
    struct RoadwayTriangle;
    // The candidate and the legs of the attenuator segment w of object under code (the triangle
    // holds its crossings); legOnW tells that a leg refers to w. 0 or the first failing status.
    int AddRoadwaySegmentLegs(FAttenuator* object, FSegment* w, const PlanSegment& wPlan,
                              const RoadwayTriangle& triangle, CrossingCode code, bool& legOnW);
    struct ImageFrame;
    // The candidates and legs of the attenuator segment w (from a) of object for the image
    // sub-segment image, whose parent roadway segment is parent; legOnW as above.
    int AddImageSegmentLegs(FAttenuator* object, FPoint* a, FSegment* w, const PlanSegment& wPlan,
                            const ImageFrame& frame, FSegment* image, FSegment* parent,
                            bool& legOnW);
    int BuildImageLegs(FPolylineObject* receiver, FSegment* image);
    // Sorts the leg set by roadway parameter in place; 0 or the reported error.
    int SortLegs();
    FLeg* LookUp(FLeg* leg, FSegment* segment, const float* rayParameter, bool atLeast);
    void GiveBack(FLeg*& leg);
    int MakeLeg(FSegment* segment, float roadway, float ray, float along);

    OdBase* base;
    FResourceString* messages;
    FListStore& steps;
    FLegIndirectLSet legs;
    FSegmentIndirectLSet receiverSide;
    FSegmentIndirectLSet sourceSide;
    FSegment* reflector = nullptr;
    FGroundZone* groundZone = nullptr;
    FTreeZone* treeZone = nullptr;
    int groundZoneKind = 0;
    int treeZoneKind = 0;
    uint8_t groundBoundaryMark = 0;
    uint8_t treeBoundaryMark = 0;
    int status = 0;
    // The error that stopped the last build; First keeps it as the status until Clear.
    int buildStatus = 0;
    FLeg* rightLeg = nullptr;
    FLeg* leftLeg = nullptr;
    int subdivisionNumber = 1;
    bool keepSegments = false;
    bool segmentsKept = false;
    std::vector<KeptSegment> keptSegments;
};
