// The intersection packages of the paths of one subdivision, direct and reflected (intersct.h).
#include <calcsnd/intersct.h>

#include <calcsnd/calcmessage.h>
#include <calcsnd/dbcounts.h>
#include <calcsnd/iterators.h>
#include <calcsnd/legs.h>
#include <calcsnd/listutil.h>
#include <calcsnd/interfac.h>

#include "pathpoints.h"

#include <appsvc/dberror.h>
#include <appsvc/resourcestring.h>
#include <appsvc/rundocument.h>
#include <nobject/runtimerecords.h>
#include <odbasics/oderror.h>
#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>
#include <tg/tg_services.h>

#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr const char* kSource = "calcsnd/intersct";
// The six numbers are message ids for Break. MarkPerturbableBarriers raises the first two for
// barrier segments met again along a path, and the package builders raise the other four when an
// expected crossing or segment is missing.
constexpr int kRepeatedOnce = 26031;
constexpr int kRepeatedTwice = 26032;
constexpr int kMissedLeft = 26033;
constexpr int kMissedRight = 26034;
constexpr int kMissedSegment = 26035;
constexpr int kNullSegment = 26036;

// Hands the status back unchanged, so a caller can report a failure and store or return it in one
// expression.
int Report(int status, int line) {
    ReportDbError(nullptr, status, kSource, line);
    return status;
}

// The crossing of the lines of a and b: the parameters along each, whether or not they lie within
// the segments. False for a of no length or parallel lines (nothing computed).
bool LineCrossing(const PlanSegment& a, const PlanSegment& b, float& alongA, float& alongB) {
    // NaN marks "nothing computed". The return value of SegmentsIntersect is dropped because a
    // crossing outside the segments is wanted here too, so the test is whether alongA was written.
    alongA = alongB = std::numeric_limits<float>::quiet_NaN();
    SegmentsIntersect(a, b, alongA, alongB);
    return !std::isnan(alongA);
}

// A straight ray of the calculation: a transient FSegment without owner over two transient points.
class Ray {
public:
    // The two points and the segment each start with one hold owned by this object, and the
    // destructor gives back those three. Whoever needs the segment for longer than the Ray lives
    // must take a hold of its own.
    Ray(const PlanPoint& start, const PlanPoint& end)
        : from(new FPoint(start.x, start.y, start.z, 0)), to(new FPoint(end.x, end.y, end.z, 0)),
          segment(new FSegment(from, to)) {}
    ~Ray() {
        segment->Forget();
        from->Forget();
        to->Forget();
    }
    // A copy would give back the same three holds a second time.
    Ray(const Ray&) = delete;
    Ray& operator=(const Ray&) = delete;

    // Changes the point in place, so the pointer from Get stays the same while the segment's
    // geometry moves. Plan reads the geometry afresh on each call and must be called again after a
    // move.
    void MoveStart(const PlanPoint& start) {
        from->X() = start.x;
        from->Y() = start.y;
        from->Z() = start.z;
    }
    FSegment* Get() const { return segment; }
    PlanSegment Plan() const { return PlanSegmentOf(*segment); }

private:
    // The declaration order matters: members are initialised in this order, and segment is built
    // from the other two.
    FPoint* from;
    FPoint* to;
    FSegment* segment;
};

// A temporary intersection set of a build: cleared (its records stay stored, the packages hold
// them) when it goes.
class TemporarySet {
public:
    explicit TemporarySet(OdBase* base) : set(base, 0) {}
    ~TemporarySet() { set.Clear(); }
    FIntersectIndirectLSet* operator->() { return &set; }
    FIntersectIndirectLSet* Get() { return &set; }

private:
    FIntersectIndirectLSet set;
};

// The first point of a receiver, fetched once for all the packages of a build and given back after
// them; null when it cannot be had, and every package's receiver record then fetches it itself.
struct HeldFirstPoint {
    explicit HeldFirstPoint(FPolylineObject* object) : object(object) {
        // A failed fetch leaves point null, which keeps the destructor from giving back a point
        // that was not obtained.
        if (object && object->GetFirstPoint(point) != 0) point = nullptr;
    }
    ~HeldFirstPoint() {
        if (point) object->UngetPoint(point);
    }
    HeldFirstPoint(const HeldFirstPoint&) = delete;
    HeldFirstPoint& operator=(const HeldFirstPoint&) = delete;
    FPolylineObject* object;
    FPoint* point = nullptr;
};

// The receiver's place from the point held for the packages; without it the point is fetched
// again, for its status.
int ReceiverPointOf(const HeldFirstPoint& first, PlanPoint& point) {
    if (first.point == nullptr) return LoadReceiverPoint(first.object, point);
    point = PlanPointOf(first.point);
    return 0;
}

// Hands each element of set, from the first, to look (which answers 0 to go on, anything else to
// stop with that status) and gives it back. 0 at the end of the set, else the status that stopped.
template <class Set, class Element, class Look>
int EachElement(Set& set, Look look) {
    // An empty set counts as already at its end, so it gives 0 without a Seek.
    int r = set.GetNum() == 0 ? OdERR_END_OF_SET : set.Seek(0, OdSTART);
    while (r == 0) {
        Element* element = nullptr;
        r = set.Get(element, 0, OdCURRENT);
        if (r != 0) break;
        // The element is on loan for this call and goes back before the result is looked at, so
        // stopping early leaks nothing. The step to the next element is relative to the set's
        // current position, so look must not move the position of this same set; the callers
        // append to other sets.
        const int stop = look(*element);
        set.Unget(element);
        if (stop != 0) return stop;
        r = set.Seek(1, OdCURRENT);
    }
    return r == OdERR_END_OF_SET ? 0 : r;
}

// Sorts set by ray parameter in place, or into result; with keepAhead only the records at or past
// the roadway point (ray parameter at least 0.0) stay.
int SortByRayParameter(FIntersectIndirectLSet& set, FIntersectIndirectLSet* result, bool keepAhead) {
    // Counted before the shortcut below, so a set that is in order already still counts as one
    // query.
    CountCalcDatabaseOperation(FCalcDatabaseOperation::Query);
    // A set sorted in place that is in the query's order already stays as it is.
    if (result == nullptr && InQueryOrderAlready(set, keepAhead)) return 0;
    FIntersectQuery query(nullptr, nullptr, 0);
    // Each step runs when the one before it gave 0, so the first failure is the status returned.
    int r = keepAhead ? query.SetSecondMember(0.0f, 5) : 0;
    if (r == 0) r = query.SortBySecondMember(0, -1, -1, 0);
    OdLockSpec lock(OdLOCK_NONE, OdFLAT);
    OdWatchSpec watch(0, OdFLAT);
    if (r == 0) r = set.Query(&query, result, &lock, &watch);
    return r;
}

// The same barrier segment: the same barrier and the same start point, whichever stored segment
// record carries them.
bool SameBarrierSegment(const FSegment* a, const FSegment* b) {
    // Two missing segments do not match: both must be there before owner and start are compared,
    // by identity and not by coordinates.
    return a && b && a->GetOwner() == b->GetOwner() && a->GetStart() == b->GetStart();
}

// The crossing of a leg's path with a candidate: the one the legs calculator stored, or the
// crossing of ray with it.
bool LegCrossing(CalcLegs& legs, FLeg* leg, FSegment* candidate, const PlanSegment& ray,
                 float& u, float& v) {
    // The stored crossing is preferred and the geometry is the fallback. The leg comes back with a
    // hold, so both parameters are copied before Forget gives it up.
    if (FLeg* stored = legs.FindLegCrossing(leg, candidate)) {
        u = stored->rayParameter;
        v = stored->segmentParameter;
        stored->Forget();
        return true;
    }
    return SegmentsIntersect(ray, PlanSegmentOf(*candidate), u, v);
}

// The same on one side of a reflection: only a crossing at or beyond (atLeast) or at or before the
// reflection point's ray parameter a counts.
bool SideCrossing(CalcLegs& legs, FLeg* leg, FSegment* candidate, const PlanSegment& ray, float a,
                  bool atLeast, float& u, float& v) {
    // The stored crossing is searched for with the same limit a and direction, so it needs no
    // further test here.
    if (FLeg* stored = legs.FindLegCrossingBeyond(leg, candidate, a, atLeast)) {
        u = stored->rayParameter;
        v = stored->segmentParameter;
        stored->Forget();
        return true;
    }
    if (!SegmentsIntersect(ray, PlanSegmentOf(*candidate), u, v)) return false;
    // With a = 0.4, a crossing at u = 0.3 counts on the source side and is refused on the receiver
    // side, and 0.6 the other way round. One at exactly 0.4 passes on both.
    return atLeast ? a <= u : u <= a;
}

// Lets FillShaped treat both kinds of path alike. On a direct path both rays are the same. On a
// reflected one the receiver ray runs from the image point to the receiver, and the source ray
// from the road point to the mirrored receiver.
struct PackageShape {
    FSegment* roadway;         // the sub-segment at the source end
    FSegment* reflector;       // null for a direct path
    FSegment* receiverRay;     // zone boundaries beyond the receiver
    FSegment* sourceRay;       // roadway record, length, zone boundaries behind the source
};

// Fills one package in steps: its fields and holds, a sorted copy of the crossings, the roadway
// and receiver records, the zone boundary crossings, and a final sort. The package must be new,
// since holds are added without letting earlier ones go.
int FillShaped(OdBase* base, FIntersectPackage* package, FIntersectIndirectLSet* crossings,
               const PackageShape& shape, FPolylineObject* receiver, FGroundZone* groundZone,
               FTreeZone* treeZone, float roadwayParameter, FListStore& steps,
               FPoint* receiverPoint) {
    if (!package) return 0;
    package->roadwaySegment = shape.roadway;
    package->reflector = shape.reflector;
    package->groundZone = groundZone;
    package->treeZone = treeZone;
    // For a reflected path this straight ray is as long as the folded path. With the road point 3
    // and the receiver 1 from the mirror line, and 3 apart along it, the ray to the mirrored
    // receiver has the length sqrt(4 * 4 + 3 * 3) = 5.
    const PlanSegment source = PlanSegmentOf(*shape.sourceRay);
    package->length = static_cast<float>(PlanDistance(source.start, source.end));
    if (shape.reflector) shape.reflector->Remember();
    if (treeZone) treeZone->Remember();
    if (groundZone) groundZone->Remember();

    // The sorted result goes into the package's own set and leaves crossings as it was. The
    // builders depend on this, because they use the left leg's crossings again for the
    // intermediate rays.
    int r = crossings ? SortByRayParameter(*crossings, &package->intersects, false) : 0;
    if (r != 0) return Report(r, __LINE__);
    // The source sits at ray parameter 0. The place along the sub-segment goes into the record's
    // segment parameter, where RoadwayParameterOf later finds it by comparing the segment with
    // roadwaySegment.
    r = AddIntersect(base, &package->intersects, shape.roadway, 0.0f, roadwayParameter, shape.sourceRay,
                     steps);
    if (r != 0) return Report(r, __LINE__);
    r = AddObjectIntersect(base, &package->intersects, receiver, receiverPoint, steps);
    if (r != 0) return Report(r, __LINE__);
    if (groundZone) {
        r = AddZoneBoundaryCrossings(base, groundZone, &package->intersects, shape.receiverRay,
                                     shape.sourceRay, steps);
        // Returned without Report, because AddZoneBoundaryCrossings has reported its failure
        // already.
        if (r != 0) return r;
    }
    if (treeZone) {
        r = AddZoneBoundaryCrossings(base, treeZone, &package->intersects, shape.receiverRay,
                                     shape.sourceRay, steps);
        if (r != 0) return r;
    }
    // The records added since the first sort went in without regard to their place, and zone
    // crossings lie below 0 or above 1. Afterwards a path might read -0.3 (zone), 0 (roadway), 0.4
    // (barrier), 1.2 (zone).
    r = SortByRayParameter(package->intersects, nullptr, false);
    return r == 0 ? 0 : Report(r, __LINE__);
}

}  // namespace

// ---- free functions ----

int FillPackage(OdBase* base, FIntersectPackage* package, FIntersectIndirectLSet* crossings,
                FSegment* subSegment, FPolylineObject* receiver, FGroundZone* groundZone,
                FTreeZone* treeZone, float roadwayParameter, FSegment* ray, FListStore& steps,
                FPoint* receiverPoint) {
    // A direct path has no reflector, and its one ray serves both ends.
    return FillShaped(base, package, crossings, PackageShape{subSegment, nullptr, ray, ray}, receiver,
                      groundZone, treeZone, roadwayParameter, steps, receiverPoint);
}

// The caller supplies matching rays: both must start at the same roadwayParameter, receiverRay on
// the image segment and sourceRay on the real one. The image segment is what the package records
// as its roadway.
int FillReflectedPackage(OdBase* base, FIntersectPackage* package, FIntersectIndirectLSet* crossings,
                         FSegment* imageSegment, FPolylineObject* receiver, FSegment* reflector,
                         FGroundZone* groundZone, FTreeZone* treeZone, float roadwayParameter,
                         FSegment* receiverRay, FSegment* sourceRay, FListStore& steps,
                         FPoint* receiverPoint) {
    return FillShaped(base, package, crossings,
                      PackageShape{imageSegment, reflector, receiverRay, sourceRay}, receiver,
                      groundZone, treeZone, roadwayParameter, steps, receiverPoint);
}

// Walks the zone's boundary once and looks for crossings with the rays prolonged past their ends:
// firstRay beyond its end and secondRay behind its start. At most one crossing of each kind is
// added to target, and a boundary that neither prolongation meets adds nothing.
int AddZoneBoundaryCrossings(OdBase* base, FPolylineObject* zone, FIntersectIndirectLSet* target,
                             FSegment* firstRay, FSegment* secondRay, FListStore& steps) {
    // Without a zone, a target or a first ray there is nothing to add, which is not an error. A
    // missing second ray is replaced by the first.
    if (!zone || !target || !firstRay) return 0;
    if (!secondRay) secondRay = firstRay;
    const PlanSegment first = PlanSegmentOf(*firstRay);
    const PlanSegment second = PlanSegmentOf(*secondRay);

    // Each retained segment is attached to the run's database and holds one link here.
    FSegment* beyond = nullptr;
    // Both may end up as the same segment when one boundary piece is crossed on both sides. Each
    // slot then has its own hold.
    FSegment* behind = nullptr;
    float beyondRay = 0.0f, beyondAlong = 0.0f, behindRay = 0.0f, behindAlong = 0.0f;
    FSegment* working = nullptr;
    auto releaseAll = [&]() {
        // Gives back the holds of the three slots and skips the empty ones. The loop leaves by
        // break and not by return, so this runs after success and failure alike.
        for (FSegment** held : {&working, &beyond, &behind}) {
            if (*held) (*held)->Forget();
            *held = nullptr;
        }
    };
    auto retain = [&](FSegment*& slot) -> int {
        // When one piece is kept for both slots, the second call finds it attached already and
        // must not assign it again.
        if (!(working->GetBase() != nullptr && working->IsIdentified())) {
            const int r = working->Assign(base, nullptr);
            if (r != 0) return r;
        }
        // The slot takes its own hold beside that of working, then drops the segment it had
        // before.
        working->Remember();
        if (slot) slot->Forget();
        slot = working;
        return 0;
    };

    int r = 0;
    FPolylineSetSegIter walk(zone);
    for (; walk.More() && r == 0; walk.Next()) {
        // A segment kept in a slot must not be overwritten with the next boundary piece. working
        // drops its own hold and a fresh segment is made below; the slot's hold keeps the old one
        // alive.
        if (working && (working == beyond || working == behind)) {
            working->Forget();
            working = nullptr;
        }
        // A piece that was not kept is refilled in place, so new segments are made just for the
        // first piece and after a kept one.
        if (working)
            working->Set(zone, walk.StartPoint(), walk.EndPoint());
        else if (!(working = new (std::nothrow) FSegment(zone, walk.StartPoint(), walk.EndPoint())))
            r = OdERR_OUT_OF_MEMORY;
        if (r != 0) break;
        const PlanSegment boundary = PlanSegmentOf(*working);
        float a2 = 0.0f, b2 = 0.0f, a1 = 0.0f, b1 = 0.0f;
        // a2 and a1 run along the rays and b2 and b1 along the boundary piece. The ray value may
        // lie outside 0 to 1, which is what is looked for, but the boundary value must lie within
        // it, or the prolonged ray misses this piece.
        const bool line2 = LineCrossing(second, boundary, a2, b2);
        const bool line1 = LineCrossing(first, boundary, a1, b1);
        // The nearest crossing past the receiver wins: after 1.8, one at 1.3 replaces it and one
        // at 2.5 does not. A boundary exactly at the receiver (1.0) does not count.
        if (line1 && a1 > 1.0f && b1 >= 0.0f && b1 <= 1.0f && (!beyond || a1 < beyondRay)) {
            r = retain(beyond);
            beyondRay = a1;
            beyondAlong = b1;
        }
        if (r == 0 && line2 && a2 < 0.0f && b2 >= 0.0f && b2 <= 1.0f && (!behind || a2 < behindRay)) {
            r = retain(behind);
            behindRay = a2;
            behindAlong = b2;
        }
    }
    // A walk that fails also ends the loop. Without this check, crossings from part of the
    // boundary would be taken for the whole.
    if (r == 0 && walk.Failed()) r = walk.Status();
    // Each crossing is recorded with the ray its parameter was measured on.
    if (r == 0 && behind) r = AddIntersect(base, target, behind, behindRay, behindAlong, secondRay, steps);
    if (r == 0 && beyond) r = AddIntersect(base, target, beyond, beyondRay, beyondAlong, firstRay, steps);
    releaseAll();
    return r == 0 ? 0 : Report(r, __LINE__);
}

// A null point or one of another class fails the cast and gives false. An increment of 1 with 0
// steps up and 2 down is perturbable; an increment of 0 is not, whatever the steps.
bool IsPerturbableBarrierPoint(const FPoint* point) {
    const auto* barrierPoint = dynamic_cast<const FBarrierPoint*>(point);
    return barrierPoint && barrierPoint->thePerturbationIncrement.Value() != 0.0f &&
           (barrierPoint->thePerturbationsUp > 0 || barrierPoint->thePerturbationsDown > 0);
}

// ---- CalcIntersects ----

CalcIntersects::CalcIntersects(FRunDocument* document, FResourceString* messages, FListStore& steps)
    : base(document ? document->GetBase() : nullptr), messages(messages), steps(steps), packages(base, 0),
      stepDegrees(kStepDegrees), stepCosine(0.0f), stepRadians(static_cast<float>(TG_RADIAN(kStepDegrees))) {
    // Worked out in the body, where stepRadians has its value however the members are ordered.
    // NeedsIntermediateRays compares against this cosine.
    stepCosine = static_cast<float>(std::cos(stepRadians));
}

// The packages' intersections must be taken apart while the set and its packages still exist.
CalcIntersects::~CalcIntersects() { ClearPackages(); }

// Raises the message and leaves status alone, so the caller decides whether to skip one record or
// to give up the build.
void CalcIntersects::Break(int messageId, int line) {
    CalcBreak(nullptr, messages ? messages->Load(messageId) : "", kSource, line);
}

// Takes over the caller's hold on the package, on success and on failure. Afterwards the set's
// hold keeps it alive, so the caller must not use its pointer again once this has failed.
int CalcIntersects::AppendPackage(FIntersectPackage* package) {
    const int r = packages.Append(package, 1);
    package->Forget();
    if (r != 0) {
        status = r;
        Report(r, __LINE__);
    }
    return r;
}

// Drops the packages of the previous call, then picks the builder by the type of the sub-segment's
// owner. Both legs are required; without them, or with another owner type, no package is made and
// status says end of set.
void CalcIntersects::BuildPackages(FPolylineObject* receiver, FSegment* subSegment, CalcLegs* legs) {
    ClearPackages();
    FObject* owner = subSegment ? subSegment->GetOwner() : nullptr;
    const FObjectTypeCode type = owner ? owner->GetObjectType() : FObjectTypeNone;
    const bool subdivision = legs && legs->GetLeftLeg() && legs->GetRightLeg();
    if (subdivision && type == FObjectTypeImageRoadway)
        BuildImagePackages(receiver, subSegment, legs);
    else if (subdivision && type == FObjectTypeRoadway)
        BuildRoadwayPackages(receiver, subSegment, legs);
    else {
        // No packages: the walk finds no pair.
        status = kEndOfSet;
        return;
    }
    // Packages that could not all be made are not walked: a missing crossing would change the
    // attenuation.
    buildStatus = status;
    MarkPerturbableBarriers();
    First();
}

// Asks whether the two legs are further apart, seen from the receiver, than one step of the fan.
// The law of cosines gives the angle's cosine, and a smaller cosine means a wider angle, so no arc
// cosine is needed. With all three distances 10 it is 100 / 200 = 0.5, or 60 degrees, which calls
// for rays when the step is narrower than that.
bool CalcIntersects::NeedsIntermediateRays(const PlanPoint& receiver, FSegment* subSegment,
                                           float first, float second) const {
    const PlanSegment s = PlanSegmentOf(*subSegment);
    PlanPoint p1, p2;
    PointAtParameter(p1, s, first);
    PointAtParameter(p2, s, second);
    const double a = PlanDistance(receiver, p1);
    const double b = PlanDistance(receiver, p2);
    const double c = PlanDistance(p1, p2);
    const double cosine = (a * a + b * b - c * c) * SafeReciprocal(2.0 * a * b);
    return cosine < stepCosine;
}

// Makes the packages of a direct path in the order left leg, intermediate rays, right leg. First
// and Next pair neighbours in the set, so this order is what makes each pair a narrow slice of the
// subdivision.
void CalcIntersects::BuildRoadwayPackages(FPolylineObject* receiver, FSegment* subSegment,
                                          CalcLegs* legs) {
    const HeldFirstPoint first(receiver);
    PlanPoint receiverPoint;
    int r = ReceiverPointOf(first, receiverPoint);
    if (r != 0) {
        status = Report(r, __LINE__);
        return;
    }
    TemporarySet leftCrossings(base), rightCrossings(base);
    FLeg* leftLeg = legs->GetLeftLeg();
    FLeg* rightLeg = legs->GetRightLeg();
    const float tL = leftLeg->roadwayParameter;
    const float tR = rightLeg->roadwayParameter;
    const PlanSegment s = PlanSegmentOf(*subSegment);
    PlanPoint pL, pR;
    PointAtParameter(pL, s, tL);
    PointAtParameter(pR, s, tR);
    Ray leftRay(pL, receiverPoint), rightRay(pR, receiverPoint);
    legs->ResetBoundaryZoneMarks();

    r = EachElement<FSegmentIndirectLSet, FSegment>(legs->ReceiverSideCandidates(), [&](FSegment& k) {
        float uL = 0.0f, vL = 0.0f, uR = 0.0f, vR = 0.0f;
        // A candidate counts when both legs cross it; one that a single leg crosses is left out of
        // both sets. Left and right packages therefore list the same segments, and the
        // intermediate rays can take theirs from the left set.
        if (!LegCrossing(*legs, leftLeg, &k, leftRay.Plan(), uL, vL)) return 0;
        if (!LegCrossing(*legs, rightLeg, &k, rightRay.Plan(), uR, vR)) return 0;
        int added = AddIntersect(base, rightCrossings.Get(), &k, uR, vR, rightRay.Get(), steps);
        if (added == 0) added = AddIntersect(base, leftCrossings.Get(), &k, uL, vL, leftRay.Get(), steps);
        return added;
    });
    if (r != 0) {
        status = Report(r, __LINE__);
        return;
    }
    // FillShaped takes a hold on the zones for each package, so the same pointers serve all of
    // them.
    FGroundZone* ground = legs->GetReceiverGroundZone();
    FTreeZone* tree = legs->GetReceiverTreeZone();

    auto* leftPackage = new (std::nothrow) FIntersectPackage();
    if (!leftPackage) {
        status = Report(OdERR_OUT_OF_MEMORY, __LINE__);
        return;
    }
    FillPackage(base, leftPackage, leftCrossings.Get(), subSegment, receiver, ground, tree, tL, leftRay.Get(), steps,
                first.point);
    if (AppendPackage(leftPackage) != 0) return;

    if (NeedsIntermediateRays(receiverPoint, subSegment, tL, tR)) {
        PlanPoint q = pL;
        // The side on which the sub-segment's end lies gives the turning direction, so that the
        // fan opens from the left leg towards the right one. A side of 2 makes no fan.
        const int side = SideOfSegment(PlanSegment{q, receiverPoint}, s.end);
        const float step = side == 1 ? -stepRadians : stepRadians;
        while (side != 2) {
            // q keeps its distance from the receiver and turns one step further each time, so the
            // rays stand at one, two, three steps from the left leg. q itself seldom lies on the
            // sub-segment; the crossing found next gives the real start.
            RotatePoint(q, receiverPoint, step);
            float u = 0.0f, v = 0.0f;
            // A turning ray parallel to the sub-segment (or of no length) has no crossing: the fan
            // ends there.
            if (!LineCrossing(PlanSegment{q, receiverPoint}, s, u, v)) break;
            // The start must lie strictly between the legs, which have packages of their own. With
            // legs at 0.2 and 0.8, starts at 0.35 and 0.6 are used and one at 0.83 ends the fan. A
            // crossing at or past the receiver (u of 1 or more) ends it too.
            if (v <= tL || v >= tR || u >= 1.0f) break;
            PlanPoint moved;
            PointAtParameter(moved, s, v);
            // The left ray can be moved from here on because the left package has been filled
            // already.
            leftRay.MoveStart(moved);
            // Measured again from the moved start, since rounding may have shifted the parameter
            // onto or past one of the legs.
            if (!LineCrossing(leftRay.Plan(), s, u, v) || v <= tL || v >= tR) break;

            TemporarySet crossings(base);
            // Goes over the left leg's segments and works out new parameters for this ray. A
            // record without a segment, or one the ray misses, raises a message, and the walk goes
            // on with the next.
            r = EachElement<FIntersectIndirectLSet, FIntersect>(*leftCrossings.Get(), [&](FIntersect& record) {
                if (!record.segment) {
                    Break(kNullSegment, __LINE__);
                    return 0;
                }
                float uu = 0.0f, vv = 0.0f;
                if (!SegmentsIntersect(leftRay.Plan(), PlanSegmentOf(*record.segment), uu, vv)) {
                    Break(kMissedSegment, __LINE__);
                    return 0;
                }
                return AddIntersect(base, crossings.Get(), record.segment, uu, vv, leftRay.Get(), steps);
            });
            if (r != 0) {
                status = Report(r, __LINE__);
                return;
            }
            LineCrossing(leftRay.Plan(), s, u, v);
            auto* package = new (std::nothrow) FIntersectPackage();
            if (!package) {
                status = Report(OdERR_OUT_OF_MEMORY, __LINE__);
                return;
            }
            FillPackage(base, package, crossings.Get(), subSegment, receiver, ground, tree, v, leftRay.Get(), steps,
                        first.point);
            if (AppendPackage(package) != 0) return;
        }
    }

    // Reached also when the fan stops early, since its normal ends are breaks. The right leg must
    // come last to close the final pair.
    auto* rightPackage = new (std::nothrow) FIntersectPackage();
    if (!rightPackage) {
        status = Report(OdERR_OUT_OF_MEMORY, __LINE__);
        return;
    }
    FillPackage(base, rightPackage, rightCrossings.Get(), subSegment, receiver, ground, tree, tR, rightRay.Get(), steps,
                first.point);
    AppendPackage(rightPackage);
}

void CalcIntersects::BuildImagePackages(FPolylineObject* receiver, FSegment* imageSegment, CalcLegs* legs) {
    const HeldFirstPoint first(receiver);
    PlanPoint receiverPoint;
    int r = ReceiverPointOf(first, receiverPoint);
    if (r != 0) {
        status = Report(r, __LINE__);
        return;
    }
    FSegment* reflector = legs->GetReflector();
    // Without a reflector or a source segment no package is made and status is not changed; First
    // then finds an empty set.
    if (!reflector) return;
    FSegment* parent = GetImageSourceSegment(imageSegment);
    if (!parent) return;
    // The source segment comes with a hold. This gives it back on each of the many ways out.
    struct ParentRelease {
        FSegment* segment;
        ~ParentRelease() { segment->Forget(); }
    } parentRelease{parent};

    FLeg* leftLeg = legs->GetLeftLeg();
    FLeg* rightLeg = legs->GetRightLeg();
    const float tL = leftLeg->roadwayParameter;
    const float tR = rightLeg->roadwayParameter;
    const PlanSegment image = PlanSegmentOf(*imageSegment);
    const PlanSegment source = PlanSegmentOf(*parent);
    const PlanSegment mirror = PlanSegmentOf(*reflector);
    PlanPoint imageL, imageR, roadL, roadR, mirrored;
    PointAtParameter(imageL, image, tL);
    PointAtParameter(imageR, image, tR);
    // The leg's parameter is used on the image and on the real segment alike, which requires the
    // two to run in the same direction.
    PointAtParameter(roadL, source, tL);
    PointAtParameter(roadR, source, tR);
    MirrorPoint(mirrored, receiverPoint, mirror);
    Ray dL(imageL, receiverPoint), dR(imageR, receiverPoint);
    Ray rL(roadL, mirrored), rR(roadR, mirrored);

    // The reflection points of the two legs.
    auto reflection = [&](FLeg* leg, const Ray& ray, float& a, float& b) {
        if (FLeg* stored = legs->FindLegCrossing(leg, reflector)) {
            a = stored->rayParameter;
            b = stored->segmentParameter;
            stored->Forget();
            return true;
        }
        return SegmentsIntersect(ray.Plan(), mirror, a, b);
    };
    float aL = 0.0f, bL = 0.0f, aR = 0.0f, bR = 0.0f;
    // Both reflection points must be known before the candidates are looked at, because aL and aR
    // divide each leg into its source and receiver sides.
    if (!reflection(leftLeg, dL, aL, bL)) {
        Break(kMissedLeft, __LINE__);
        return;
    }
    if (!reflection(rightLeg, dR, aR, bR)) {
        Break(kMissedRight, __LINE__);
        return;
    }
    legs->ResetBoundaryZoneMarks();

    TemporarySet leftCrossings(base), rightCrossings(base);
    // The reflector gets a record of its own in each set. The intermediate rays use the one in the
    // left set as the mark between the two sides.
    r = AddIntersect(base, rightCrossings.Get(), reflector, aR, bR, dR.Get(), steps);
    if (r == 0) r = AddIntersect(base, leftCrossings.Get(), reflector, aL, bL, dL.Get(), steps);
    // Receiver side (crossings at or past the reflection), then source side (at or before it).
    auto side = [&](FSegmentIndirectLSet& candidates, const Ray& leftRay, const Ray& rightRay, bool atLeast) {
        return EachElement<FSegmentIndirectLSet, FSegment>(candidates, [&](FSegment& k) {
            float uL = 0.0f, vL = 0.0f, uR = 0.0f, vR = 0.0f;
            // Each leg is judged against its own reflection point, and again a candidate must be
            // crossed by both to count.
            if (!SideCrossing(*legs, leftLeg, &k, leftRay.Plan(), aL, atLeast, uL, vL)) return 0;
            if (!SideCrossing(*legs, rightLeg, &k, rightRay.Plan(), aR, atLeast, uR, vR)) return 0;
            int added = AddIntersect(base, rightCrossings.Get(), &k, uR, vR, rightRay.Get(), steps);
            if (added == 0) added = AddIntersect(base, leftCrossings.Get(), &k, uL, vL, leftRay.Get(), steps);
            return added;
        });
    };
    // Receiver-side candidates are tested on the image rays and source-side ones on the road rays;
    // swapping the pairs would test them against the wrong half of the path.
    if (r == 0) r = side(legs->ReceiverSideCandidates(), dL, dR, true);
    if (r == 0) r = side(legs->SourceSideCandidates(), rL, rR, false);
    if (r != 0) {
        status = Report(r, __LINE__);
        return;
    }
    FGroundZone* ground = legs->GetReceiverGroundZone();
    FTreeZone* tree = legs->GetReceiverTreeZone();

    auto newPackage = [&]() {
        // A null result has been reported and put into status, so the callers simply return.
        auto* package = new (std::nothrow) FIntersectPackage();
        if (!package) status = Report(OdERR_OUT_OF_MEMORY, __LINE__);
        return package;
    };
    FIntersectPackage* leftPackage = newPackage();
    if (!leftPackage) return;
    FillReflectedPackage(base, leftPackage, leftCrossings.Get(), imageSegment, receiver, reflector,
                         ground, tree, tL, dL.Get(), rL.Get(), steps, first.point);
    if (AppendPackage(leftPackage) != 0) return;

    if (NeedsIntermediateRays(receiverPoint, imageSegment, tL, tR)) {
        PlanPoint q = imageL;
        const int turn = SideOfSegment(PlanSegment{q, receiverPoint}, image.end);
        const float step = turn == 1 ? -stepRadians : stepRadians;
        // The fan below tells the sides apart by order, and the reflector was put in first.
        // Unsorted, the records after it would all be read as receiver side.
        r = SortByRayParameter(*leftCrossings.Get(), nullptr, true);
        if (r != 0) {
            status = Report(r, __LINE__);
            return;
        }
        while (turn != 2) {
            RotatePoint(q, receiverPoint, step);
            float u = 0.0f, v = 0.0f;
            if (!LineCrossing(PlanSegment{q, receiverPoint}, image, u, v)) break;
            if (v <= tL || v >= tR || u >= 1.0f) break;
            PlanPoint movedImage, movedRoad;
            PointAtParameter(movedImage, image, v);
            PointAtParameter(movedRoad, source, v);
            // Both rays start at the same parameter v, so they stay mirror images of each other
            // and share one reflection parameter.
            dL.MoveStart(movedImage);
            rL.MoveStart(movedRoad);
            if (!LineCrossing(dL.Plan(), image, u, v) || v <= tL || v >= tR) break;
            if (!LineCrossing(rL.Plan(), source, u, v) || v <= tL || v >= tR) break;
            float a = 0.0f, b = 0.0f;
            // The reflection point moves along the reflector with each ray, so the legs' values
            // cannot be used again.
            if (!SegmentsIntersect(dL.Plan(), mirror, a, b)) {
                Break(kMissedLeft, __LINE__);
                return;
            }
            TemporarySet crossings(base);
            r = AddIntersect(base, crossings.Get(), reflector, a, b, dL.Get(), steps);
            // True until the reflector's record is met; the sorted records before it belong to the
            // source side.
            bool sourceSide = true;
            if (r == 0)
                r = EachElement<FIntersectIndirectLSet, FIntersect>(*leftCrossings.Get(), [&](FIntersect& record) {
                    if (record.segment == reflector) {
                        sourceSide = false;
                        return 0;
                    }
                    if (!record.segment) {
                        Break(kNullSegment, __LINE__);
                        return 0;
                    }
                    const Ray& ray = sourceSide ? rL : dL;
                    float uu = 0.0f, vv = 0.0f;
                    if (!SegmentsIntersect(ray.Plan(), PlanSegmentOf(*record.segment), uu, vv)) {
                        Break(kMissedSegment, __LINE__);
                        return 0;
                    }
                    // A segment that this ray crosses on the wrong side of its own reflection
                    // point is left out without a message. With a = 0.45, a source-side crossing
                    // at 0.5 is dropped and one at 0.3 stays.
                    if (sourceSide ? uu > a : uu < a) return 0;
                    return AddIntersect(base, crossings.Get(), record.segment, uu, vv, ray.Get(), steps);
                });
            if (r != 0) {
                status = Report(r, __LINE__);
                return;
            }
            // v was last measured on the road segment. The package records the image segment as
            // its roadway, so its parameter is taken from the image ray.
            LineCrossing(dL.Plan(), image, u, v);
            FIntersectPackage* package = newPackage();
            if (!package) return;
            FillReflectedPackage(base, package, crossings.Get(), imageSegment, receiver, reflector,
                                 ground, tree, v, dL.Get(), rL.Get(), steps, first.point);
            if (AppendPackage(package) != 0) return;
        }
    }

    FIntersectPackage* rightPackage = newPackage();
    if (!rightPackage) return;
    FillReflectedPackage(base, rightPackage, rightCrossings.Get(), imageSegment, receiver, reflector,
                         ground, tree, tR, dR.Get(), rR.Get(), steps, first.point);
    AppendPackage(rightPackage);
}

void CalcIntersects::First() {
    // A failed build is not walked: each call repeats its status until ClearPackages resets it.
    if (buildStatus != 0) {
        status = buildStatus;
        return;
    }
    status = 0;
    if (left) packages.Unget(left);
    left = nullptr;
    // Four packages give the pairs 0-1, 1-2 and 2-3. A single package gives none: left is set, but
    // status is end of set, so callers must test status before using the pair.
    status = packages.GetNum() == 0 ? kEndOfSet : packages.Seek(0, OdSTART);
    if (status == 0) status = packages.Get(left, 0, OdCURRENT);
    if (right) packages.Unget(right);
    right = nullptr;
    if (status == 0) status = packages.Seek(1, OdCURRENT);
    if (status == 0) status = packages.Get(right, 0, OdCURRENT);
    if (status == 0) pairNumber = 1;
}

void CalcIntersects::Next() {
    if (left) packages.Unget(left);
    // The right package moves over together with its hold, so it is neither given back nor fetched
    // again.
    left = right;
    right = nullptr;
    if (status != 0) return;
    // Steps on from the package fetched last, so nothing else may move the position of packages
    // between First and Next.
    status = packages.Seek(1, OdCURRENT);
    if (status == 0) {
        status = packages.Get(right, 0, OdCURRENT);
        ++pairNumber;
    }
}

// Sorts the left package's barrier records into perturbable, not perturbable and repeated. The
// first record of a perturbable segment is marked and the later ones of the same segment become
// repeats, which are passed over when their turn comes. A direct path should meet a segment once,
// while a reflected one may meet it twice, before and after the reflection.
void CalcIntersects::MarkPerturbableBarriers() {
    if (!left) return;
    FIntersectIndirectLSet& set = left->intersects;
    const bool reflected = left->reflector != nullptr;
    // The records as they stand in memory where the set allows; walked with Get below otherwise.
    std::vector<FIntersect*> members;
    if (ReadMembersInMemory(set, members)) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            FIntersect* record = members[i];
            FSegment* segment = record->segment;
            FObject* owner = segment ? segment->GetOwner() : nullptr;
            if (!owner || owner->GetObjectType() != FObjectTypeBarrier) continue;
            if (!IsPerturbableBarrierPoint(segment->GetStart())) {
                record->flags |= INTERSECT_NOT_PERTURBABLE;
            } else if (!(record->flags & INTERSECT_REPEAT)) {
                record->flags |= INTERSECT_PERTURBABLE;
                int repeats = 0;
                for (std::size_t j = i + 1; j < members.size(); ++j) {
                    FIntersect* later = members[j];
                    if (!SameBarrierSegment(later->segment, segment)) continue;
                    later->flags |= INTERSECT_REPEAT;
                    ++repeats;
                    if (!reflected) Break(kRepeatedOnce, __LINE__);
                }
                // On a reflected path one repeat is accepted; two, which means three crossings of
                // the same segment, raise the message.
                if (reflected && repeats > 1) Break(kRepeatedTwice, __LINE__);
            }
        }
        return;
    }
    // The set has a single position, and the inner search for repeats moves it to the end. The
    // index of the outer record is kept here to find the way back.
    long position = 0;
    int r = set.GetNum() == 0 ? kEndOfSet : set.Seek(0, OdSTART);
    while (r == 0) {
        FIntersect* record = nullptr;
        r = set.Get(record, 0, OdCURRENT);
        if (r != 0) break;
        FSegment* segment = record->segment;
        FObject* owner = segment ? segment->GetOwner() : nullptr;
        if (owner && owner->GetObjectType() == FObjectTypeBarrier) {
            if (!IsPerturbableBarrierPoint(segment->GetStart())) {
                record->flags |= INTERSECT_NOT_PERTURBABLE;
            } else if (!(record->flags & INTERSECT_REPEAT)) {
                record->flags |= INTERSECT_PERTURBABLE;
                int repeats = 0;
                r = set.Seek(1, OdCURRENT);
                while (r == 0) {
                    FIntersect* later = nullptr;
                    r = set.Get(later, 0, OdCURRENT);
                    if (r != 0) break;
                    if (SameBarrierSegment(later->segment, segment)) {
                        later->flags |= INTERSECT_REPEAT;
                        ++repeats;
                        if (!reflected) Break(kRepeatedOnce, __LINE__);
                    }
                    set.Unget(later);
                    r = set.Seek(1, OdCURRENT);
                }
                if (reflected && repeats > 1) Break(kRepeatedTwice, __LINE__);
                // For a record at position 2 this returns to 2, and the step below goes on to 3.
                // Any status but end of set is a failure and ends the walk.
                if (r == kEndOfSet) r = set.Seek(position, OdSTART);
            }
        }
        set.Unget(record);
        if (r != 0) break;
        r = set.Seek(1, OdCURRENT);
        ++position;
    }
    if (r != kEndOfSet) {
        status = r;
        Report(r, __LINE__);
    }
}

// Gives the place along the sub-segment where the package's path starts, read from its roadway
// record. A null package, or one without such a record, gives 0.
float CalcIntersects::RoadwayParameterOf(FIntersectPackage* package) {
    if (!package) return 0.0f;
    std::vector<FIntersect*> members;
    if (ReadMembersInMemory(package->intersects, members)) {
        for (const FIntersect* record : members)
            if (record->segment == package->roadwaySegment) return record->segmentParameter;
        return 0.0f;
    }
    float result = 0.0f;
    const int r = EachElement<FIntersectIndirectLSet, FIntersect>(package->intersects, [&](FIntersect& record) {
        if (record.segment != package->roadwaySegment) return 0;
        result = record.segmentParameter;
        // Stops the walk at the first match. The 1 comes back from EachElement and is accepted
        // below as a normal end.
        return 1;
    });
    if (r != 0 && r != 1) return static_cast<float>(Report(r, __LINE__));
    return result;
}

float CalcIntersects::GetLeftRoadwayParameter() { return RoadwayParameterOf(left); }

float CalcIntersects::GetRightRoadwayParameter() { return RoadwayParameterOf(right); }

// Gives the angle in radians at point between the first records of the two packages of the current
// pair, and 0 when there is no full pair. With distances 3 and 4 to them and 5 between them, the
// cosine is (9 + 16 - 25) / 24 = 0, so the angle is about 1.5708.
float CalcIntersects::GetSubtendedAngle(FPoint* point) {
    PlanPoint ends[2];
    FIntersectPackage* pair[2] = {right, left};
    for (int i = 0; i < 2; ++i) {
        if (!pair[i]) return 0.0f;
        FIntersectIndirectLSet& set = pair[i]->intersects;
        FIntersect* record = nullptr;
        int r = set.GetNum() == 0 ? kEndOfSet : set.Seek(0, OdSTART);
        if (r == 0) r = set.Get(record, 0, OdCURRENT);
        if (r != 0) return static_cast<float>(Report(r, __LINE__));
        // The sort has put the lowest ray parameter first, so this is the roadway record or a zone
        // crossing behind it.
        if (record->segment) PointAtParameter(ends[i], PlanSegmentOf(*record->segment), record->segmentParameter);
        set.Unget(record);
    }
    const PlanPoint apex = PlanPointOf(point);
    const double a = PlanDistance(apex, ends[0]);
    const double b = PlanDistance(apex, ends[1]);
    const double c = PlanDistance(ends[0], ends[1]);
    const double cosine = (a * a + b * b - c * c) * SafeReciprocal(2.0 * a * b);
    // Rounding can push the cosine of points in line slightly past -1 or 1, where acos would give
    // NaN.
    if (cosine <= -1.0) return 3.1415927f;
    if (cosine >= 1.0) return 0.0f;
    return static_cast<float>(std::acos(cosine));
}

void CalcIntersects::ClearPackages() {
    buildStatus = 0;
    // The current pair is given back first, before its packages are taken apart and the set is
    // emptied.
    if (left) packages.Unget(left);
    if (right) packages.Unget(right);
    left = right = nullptr;
    const bool stores = steps.Stores();
    // Goes through the packages while the set still leads to them; once it is cleared their
    // intersections could not be reached from here. With stores set, the database records are
    // deleted as well as the segment holds released.
    int r = EachElement<FIntersectPackageIndirectLSet, FIntersectPackage>(packages, [stores](FIntersectPackage& package) {
        return DeletePackageIntersections(&package, stores);
    });
    if (r != 0) {
        Report(r, __LINE__);
        return;
    }
    status = packages.Clear();
}
