#pragma once
// The input check of a run (FCheckInput): before a sound calculation, and on the Check Input
// command, it walks the stored receivers, ground zones, tree zones and the other attenuators
// (roadways, barriers, building rows, terrain lines) and writes one line per finding into the list
// window "Input Errors" (or the caller's stream); its verdict decides whether the calculation may
// start. The framework (stream, error limit, Cancel, closing lines) is FCheck (checkframe.h); the
// point and segment tests are in checkgeometry.h.
//
// Stages, in order, each only while FCheck::ShouldStop is false:
//   receivers    "examining receivers..."   receiver at the origin (a warning), on a roadway,
//                                            barrier or building row, on a terrain line or zone at
//                                            another elevation, too close to a roadway, two
//                                            receivers at one place;
//   ground zones "examining ground zones..." too few points, degenerate or self-crossing
//                                            outlines, crossing or nested zones;
//   tree zones   "examining tree zones..."   the same, and roadways, barriers, building rows and
//                                            terrain lines that enter the zone or meet its outline;
//   attenuators  "examining objects..."     segment by segment and pair by pair (CheckObjects).
//
// Every coordinate, height and number the check reads must be finite: a NaN or infinite one is a
// "Value not finite: " finding naming the object (or its point) and the field, and the object is
// then passed by the other tests of its stage (and by the other stages' comparisons). A receiver
// with a height below 0 is a "Receiver below ground: " finding.
//
// Database errors are reported through ReportDbError with the source "calcsnd/inputchk"; they end
// the walk or object in which they occur. Run counts each of them as an error (a check that could
// not read the whole run fails; see FCheck::RunSuspended). The check changes nothing in the run:
// every object it loads is given back.
//
// The receivers at one place are found from the receivers' points read once and sorted by x
// (n log n in the receivers), with the same findings as a comparison of every pair.
#include <calcsnd/checkframe.h>
#include <calcsnd/vehicletypes.h>

#include <cstdint>
#include <memory>

class FAttenuator;
class FBarrier;
class FReceiver;
class FTreeZone;
class FGroundZone;
class GASSegIter;
class OdBase;
class PolyWrapLL;
class FReceiverPlaces;
class FAttenuatorReach;

// Which kinds of attenuator may meet (cross or touch, allowed only at a shared vertex of equal
// elevation), by type code: roadway with roadway and terrain line; barrier with barrier, and with
// terrain line when the barrier is a wall; building row with terrain line; terrain line with
// every one of these. Symmetric. Receivers, zones and unknown kinds never meet anything; a null
// object meets nothing.
bool MayIntersect(const FPolylineObject* a, const FPolylineObject* b);

// The square of the grade of the walk's current segment: dz^2 / (dx^2 + dy^2) in 32-bit floats,
// 1,000,000 when the plan length squared is not above 1e-7 (or the walk stands on no segment).
float SquaredGrade(const GASSegIter& walk);

// The smaller and the larger of two heights.
inline float LowerHeight(float a, float b) { return a < b ? a : b; }
inline float HigherHeight(float a, float b) { return a < b ? b : a; }

// True when the current segment's end is the last point of its object: the point set's position
// after the end was loaded is 0 (the closing segment of a closed object) or not below the object's
// segment count.
bool EndsPolyline(const GASSegIter& walk);

// Whether the points of a walk's current and previous segment lie on a structure (a bridge).
struct FStructureState {
    bool segmentOnStructure = false;
    bool startOnStructure = false;
    bool previousStartOnStructure = false;

    // For the walk's current segment: without object, or for an object whose points carry no
    // on-structure flag (property bit 0x08), start and segment are off structure and previous
    // keeps its value. Otherwise previous = old start (true on an object's first segment), start =
    // the start point's flag, segment = start and previous.
    void Update(const GASSegIter& walk);
};

// The roadway segment the outer walk of the attenuator stage stands on, with its half width and
// its bounding box widened by the half width; empty when that segment is no roadway's.
class FRoadwayClearance {
public:
    void Clear() { empty = true; }
    void Fill(const FPoint* start, const FPoint* end, float halfWidth);
    bool IsEmpty() const { return empty; }
    float HalfWidth() const { return halfWidth; }
    // False when empty or when p-q lies wholly beyond one side of the box; else true when p or q
    // lies within the half width of the roadway segment, or the roadway segment's start or end
    // within it of p-q (plan distances as 32-bit floats).
    bool IsTooClose(const FPoint* p, const FPoint* q) const;

private:
    bool empty = true;
    const FPoint* start = nullptr;
    const FPoint* end = nullptr;
    float halfWidth = 0.0f;
    float minX = 0.0f;
    float maxX = 0.0f;
    float minY = 0.0f;
    float maxY = 0.0f;
};

// True when both walks stand on barriers whose start points coincide in plan and whose end points
// coincide in plan (start with start, end with end), one a wall and the other a berm, the berm's
// start point has no steps up or down, and at both ends the wall's elevation equals the berm's
// elevation plus the berm's height there: a wall on the crest of a berm.
bool IsWallOnBerm(const GASSegIter& outer, const GASSegIter& inner);

class FCheckInput : public FCheck {
public:
    // Checks the run of document while its editing transaction is suspended (questions 25654 and
    // 25650). True when the check ran and counted no error (warnings do not count); false at once,
    // without a line or list window, when the suspension is refused. stream: the lines go there
    // (the batch log of a calculation); null: a new list window "Input Errors".
    static bool Run(FWindow* parent, FRunDocument* document, debugstream* stream);

    // The check of document's run with its progress dialog "Check Input" (resource 1333, range
    // 0-100, buttons off, lines empty) and the run's defined vehicle types.
    FCheckInput(FWindow* parent, FRunDocument* document, debugstream* stream);
    ~FCheckInput() override;

    // The four stages in order, each only while ShouldStop is false.
    void Check() override;

    void CheckReceivers();
    void CheckReceiver(FReceiver* receiver);
    void CheckGroundZones();
    void CheckGroundZone(FGroundZone* zone);
    void CheckTreeZones();
    void CheckTreeZone(FTreeZone* zone);
    // The outline of zone: its first degenerate segment, a crossing of itself, and crossings with
    // (or containment of) the zones of walk that follow it while phase runs (all of them
    // otherwise).
    void CheckZoneOutline(FPolylineObject* zone, GASSegIter& walk, const PolyWrapLL& polygon,
                          const FCheckPhase& phase);
    // The attenuator stage: roadways, barriers, building rows and terrain lines.
    void CheckObjects();

    // False (after a "Value not finite: " line) when a number of object (its height, width,
    // limits...) or a coordinate or number of one of its points is NaN or infinite; true for null.
    bool CheckFinite(FPolylineObject* object);
    // True (after a "Degenerate object: " line) when object has fewer points than its kind needs:
    // 3 for area objects, 2 otherwise; true without a line for a null object; false otherwise.
    bool CheckDegenerate(FPolylineObject* object);
    // The traffic of the roadway point that starts the walk's current segment.
    void CheckTraffic(const GASSegIter& walk);
    // False (after a "Bad Barrier Limits: " line) when the barrier's minimum height is above its
    // maximum.
    bool CheckBarrierLimits(FBarrier* barrier);
    // Heights and perturbation steps of the walk's current barrier segment against the limits.
    void CheckBarrierSegmentHeights(const GASSegIter& walk);
    // False after reporting a contact of a and b at one plan position that their kinds do not
    // allow, or at different elevations; true for the same stored point and for no contact.
    bool CheckVertexContact(const FPolylineObject* a, const FPoint* a1, const FPolylineObject* b,
                            const FPoint* b1);

    calcsnd::FVehicleTypeMask DefinedVehicles() const { return definedVehicles; }
    const FCheckPhase& ReceiversPhase() const { return receiversPhase; }
    const FCheckPhase& GroundZonesPhase() const { return groundZonesPhase; }
    const FCheckPhase& TreeZonesPhase() const { return treeZonesPhase; }

private:
    // Opens the stage on the progress dialog: false when the extent has no object.
    bool StartStage(uint32_t count, int textId);
    // Counter + 1 and a gauge step that lets waiting input through.
    void StepStage(int& counter);
    // The attenuator segment walks of CheckTreeZone (zone against the other kinds).
    void CheckTreeZoneAgainstObjects(FTreeZone* zone, const PolyWrapLL& polygon);
    // The pair walk of CheckObjects for the outer walk's current segment.
    void CheckSegmentPairs(GASSegIter& outer, GASSegIter& inner, const FStructureState& outerState,
                           const FRoadwayClearance& clearance);

    OdBase* database;
    calcsnd::FVehicleTypeMask definedVehicles;
    FCheckPhase receiversPhase;
    // While the receiver stage runs: the receivers' places, and the walk item being checked.
    std::unique_ptr<FReceiverPlaces> receiverPlaces;
    std::unique_ptr<FAttenuatorReach> attenuatorReach;
    uint32_t currentReceiverItem = 0;
    FCheckPhase groundZonesPhase;
    FCheckPhase treeZonesPhase;
};
