// The legs of the paths from a receiver to a roadway sub-segment, direct and reflected (legs.h).
#include <calcsnd/legs.h>

#include <calcsnd/calcmessage.h>
#include <calcsnd/dbcounts.h>
#include <calcsnd/iterators.h>
#include <calcsnd/listutil.h>
#include <calcsnd/planegeometry.h>

#include "pathpoints.h"

#include <appsvc/dberror.h>
#include <appsvc/resourcestring.h>
#include <appsvc/rundocument.h>
#include <nobject/runtimerecords.h>
#include <odbasics/oderror.h>
#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>

#include <cmath>
#include <new>

namespace {

constexpr const char* kSource = "calcsnd/legs";
constexpr int kInvalidBoundingLegs = 26037;

int Report(int status, int line) {
    ReportDbError(nullptr, status, kSource, line);
    return status;
}

// The segment of the attenuator walk that is being examined. It is re-pointed from segment to
// segment until it has to stay: once stored as a candidate, or once a leg refers to it, it is let
// go (the set or the leg keeps it) and the next segment gets a new one.
class WorkingSegment {
public:
    ~WorkingSegment() { Release(); }
    // 0 or OdERR_OUT_OF_MEMORY.
    int Point(FObject* owner, FPoint* start, FPoint* end) {
        if (segment && (kept || segment->IsInDatabase())) Release();
        if (segment) {
            segment->Set(owner, start, end);
            return 0;
        }
        segment = new (std::nothrow) FSegment(owner, start, end);
        return segment ? 0 : OdERR_OUT_OF_MEMORY;
    }
    // A leg refers to the segment: it must not be re-pointed.
    void Keep() { kept = true; }
    // Releases it when stored (the database keeps what it needs), else destroys it (unless a leg
    // still holds it).
    void Release() {
        if (segment) segment->Forget();
        segment = nullptr;
        kept = false;
    }
    FSegment* Get() const { return segment; }

private:
    FSegment* segment = nullptr;
    bool kept = false;
};

bool NearReceiver(float parameter) { return std::fabs(parameter - 1.0f) <= 2e-7f; }

// Whether a segment that lies across the triangle from its apex really enters it: it crosses at
// least one of the two sides, and not both only at the apex.
bool EntersTriangle(const PlanSegment& side0, const PlanSegment& side1, const PlanSegment& w) {
    float p0 = 0.0f, p1 = 0.0f;
    const bool c0 = SegmentsIntersect(side0, w, p0);
    const bool c1 = SegmentsIntersect(side1, w, p1);
    if (c0 && c1 && NearReceiver(p0) && NearReceiver(p1)) return false;
    return c0 || c1;
}

void AdoptTriangleCrossing(CrossingCode& code, const PlanSegment& side0, const PlanSegment& side1,
                           const PlanSegment& w) {
    if ((code & 0x10) && EntersTriangle(side0, side1, w)) code = (code & ~0x10u) | 0x01u;
}

}  // namespace

// The triangle of a receiver and a roadway sub-segment, and the crossings with it of the segment
// being examined: cB of the ray through the segment's end, cA through its start (carried over
// from the previous segment's cB within one object).
struct CalcLegs::RoadwayTriangle {
    RoadwayTriangle(const PlanSegment& subSegment, const PlanPoint& receiver)
        : s(subSegment), receiver(receiver), side0{s.start, receiver}, side1{s.end, receiver} {}

    // The crossings of w, and their combined code.
    CrossingCode Cross(const PlanSegment& w, bool newObject) {
        const SegmentCrossing previousB = cB;
        CrossSegmentWithRay(cB, w.end, receiver, s);
        if (newObject)
            CrossSegmentWithRay(cA, w.start, receiver, s);
        else
            cA = previousB;
        CrossingCode code = 0;
        CombineCrossings(code, cA, cB);
        AdoptTriangleCrossing(code, side0, side1, w);
        return code;
    }

    const PlanSegment s;
    const PlanPoint receiver;
    const PlanSegment side0;
    const PlanSegment side1;
    SegmentCrossing cA, cB;
};

// The frame of an image sub-segment seen through its reflector, and the crossings with it of the
// segment being examined (the start crossings carried over within one object): r* of the rays
// from the receiver across the reflector's window, s* and m* of the rays from the receiver's
// mirror image across the parent roadway's seen part and the reflector.
struct CalcLegs::ImageFrame {
    void Cross(const PlanSegment& w, bool newObject) {
        if (newObject) {
            CrossSegmentWithRayInRange(rA, w.start, receiver, mirror, window);
            CrossSegmentWithRayInRange(sA, w.start, mirrored, parentPlan, seen);
            CrossSegmentWithRayInRange(mA, w.start, mirrored, mirror, window);
        } else {
            rA = rB;
            sA = sB;
            mA = mB;
        }
        CrossSegmentWithRayInRange(rB, w.end, receiver, mirror, window);
        CrossSegmentWithRayInRange(sB, w.end, mirrored, parentPlan, seen);
        CrossSegmentWithRayInRange(mB, w.end, mirrored, mirror, window);
    }
    // Whether the crossings leave the segment nothing to do: no code on the receiver side, none
    // on the source side and no crossing of the reflector seen from the mirror image.
    bool Quiet() const {
        CrossingCode code = 0, mirrorCode = 0, sourceCode = 0;
        CombineCrossings(code, rA, rB);
        CombineCrossings(mirrorCode, mA, mB);
        CombineCrossings(sourceCode, sA, sB);
        return code == 0 && sourceCode == 0 && (mirrorCode & 0x08) == 0;
    }

    PlanPoint receiver;
    PlanSegment mirror, imagePlan, parentPlan;
    ParameterRange window, seen;
    PlanPoint mirrored;
    PlanSegment w0R, w1R, p0M, p1M, w0M, w1M;
    SegmentCrossing rA = {}, rB = {}, sA = {}, sB = {}, mA = {}, mB = {};
};

// ---- FLegBlockIter ----

FLegBlockIter::FLegBlockIter(FLegIndirectLSet* set, FLeg* leg) : set(set) {
    savedPosition = set->GetCurrentPos();
    key = leg->roadwayParameter;
    status = set->Find(leg);
    if (status == 0) status = set->Get(current, 0, OdCURRENT);
}

FLegBlockIter::~FLegBlockIter() {
    if (current) set->Unget(current);
    set->Seek(savedPosition, OdSTART);
}

void FLegBlockIter::Next() {
    if (current) set->Unget(current);
    current = nullptr;
    if (status != 0) return;
    status = set->Seek(1, OdCURRENT);
    if (status == 0) status = set->Get(current, 0, OdCURRENT);
    if (status == 0 && current->roadwayParameter != key) {
        set->Unget(current);
        current = nullptr;
        status = CalcLegs::kEndOfSet;
    }
}

// ---- CalcLegs ----

CalcLegs::CalcLegs(FRunDocument* document, FResourceString* messages, FListStore& steps)
    : base(document ? document->GetBase() : nullptr), messages(messages), steps(steps), legs(base, 0),
      receiverSide(base, 0), sourceSide(base, 0) {}

CalcLegs::~CalcLegs() {
    Clear();
    ReleaseKeptSegments();
}

int CalcLegs::MakeLeg(FSegment* segment, float roadway, float ray, float along) {
    return AddLeg(base, &legs, segment, roadway, ray, along, steps);
}

void CalcLegs::GiveBack(FLeg*& leg) {
    if (leg) legs.Unget(leg);
    leg = nullptr;
}

void CalcLegs::Calculate(FPolylineObject* receiver, FSegment* subSegment, FGroundZone* ground,
                         int groundKind, FTreeZone* tree, int treeKind) {
    Clear();
    groundZone = ground;
    groundZoneKind = groundKind;
    treeZone = tree;
    treeZoneKind = treeKind;
    FObject* owner = subSegment ? subSegment->GetOwner() : nullptr;
    const FObjectTypeCode type = owner ? owner->GetObjectType() : FObjectTypeNone;
    if (type == FObjectTypeImageRoadway)
        buildStatus = BuildImageLegs(receiver, subSegment);
    else if (type == FObjectTypeRoadway)
        buildStatus = BuildRoadwayLegs(receiver, subSegment);
    else
        return;
    First();
}

void CalcLegs::First() {
    GiveBack(leftLeg);
    // Legs that could not all be made are not walked: a missing leg would change the paths.
    if (buildStatus != 0) {
        GiveBack(rightLeg);
        status = buildStatus;
        return;
    }
    status = legs.GetNum() == 0 ? kEndOfSet : legs.Seek(0, OdSTART);
    if (status == 0) status = legs.Get(leftLeg, 0, OdCURRENT);
    if (status != 0) return;
    do {
        GiveBack(rightLeg);
        status = legs.Seek(1, OdCURRENT);
        if (status == 0) status = legs.Get(rightLeg, 0, OdCURRENT);
        if (status != 0) return;
    } while (rightLeg->roadwayParameter == leftLeg->roadwayParameter);
    subdivisionNumber = 1;
}

void CalcLegs::Next() {
    GiveBack(leftLeg);
    leftLeg = rightLeg;
    rightLeg = nullptr;
    if (status != 0 || leftLeg == nullptr) {
        if (status == 0) status = kEndOfSet;
        return;
    }
    for (;;) {
        status = legs.Seek(1, OdCURRENT);
        if (status == kEndOfSet) {
            GiveBack(leftLeg);
            return;
        }
        if (status == 0) status = legs.Get(rightLeg, 0, OdCURRENT);
        if (status != 0) return;
        if (rightLeg->roadwayParameter != leftLeg->roadwayParameter) break;
        GiveBack(rightLeg);
    }
    ++subdivisionNumber;
}

FLeg* CalcLegs::LookUp(FLeg* leg, FSegment* segment, const float* rayParameter, bool atLeast) {
    if (!leg || !segment) return nullptr;
    FLegBlockIter block(&legs, leg);
    for (; block.Status() == 0; block.Next()) {
        FLeg* candidate = block.Current();
        if (candidate->segment != segment) continue;
        if (rayParameter && (atLeast ? !(candidate->rayParameter >= *rayParameter)
                                     : !(candidate->rayParameter <= *rayParameter)))
            continue;
        candidate->Remember();
        return candidate;
    }
    if (block.Status() != kEndOfSet) Report(block.Status(), __LINE__);
    return nullptr;
}

FLeg* CalcLegs::FindLegCrossing(FLeg* leg, FSegment* segment) {
    return LookUp(leg, segment, nullptr, false);
}

FLeg* CalcLegs::FindLegCrossingBeyond(FLeg* leg, FSegment* segment, float rayParameter,
                                      bool atLeast) {
    return LookUp(leg, segment, &rayParameter, atLeast);
}

FGroundZone* CalcLegs::GetReceiverGroundZone() const {
    return groundZoneKind == 1 || (groundZoneKind == 2 && groundBoundaryMark) ? groundZone : nullptr;
}

FTreeZone* CalcLegs::GetReceiverTreeZone() const {
    return treeZoneKind == 1 || (treeZoneKind == 2 && treeBoundaryMark) ? treeZone : nullptr;
}

void CalcLegs::ResetBoundaryZoneMarks() {
    groundBoundaryMark = 0;
    treeBoundaryMark = 0;
}

void CalcLegs::Clear() {
    GiveBack(rightLeg);
    GiveBack(leftLeg);
    if (reflector) reflector->Forget();
    reflector = nullptr;
    DeleteLegList(&legs, steps);
    DeleteSegmentList(&receiverSide, steps);
    DeleteSegmentList(&sourceSide, steps);
    buildStatus = 0;
}

int CalcLegs::SortLegs() {
    CountCalcDatabaseOperation(FCalcDatabaseOperation::Query);
    // Legs already in the query's order stay as they are: the query is spared.
    if (InQueryOrderAlready(legs, true)) return 0;
    FLegQuery query(nullptr, nullptr, 0);
    int r = query.SetSecondMember(0.0f, 5);
    if (r == 0) r = query.SortBySecondMember(0, -1, -1, 0);
    OdLockSpec lock(OdLOCK_NONE, OdFLAT);
    OdWatchSpec watch(0, OdFLAT);
    if (r == 0) r = legs.Query(&query, nullptr, &lock, &watch);
    return r == 0 ? 0 : Report(r, __LINE__);
}

int CalcLegs::BuildRoadwayLegs(FPolylineObject* receiver, FSegment* subSegment) {
    int r = MakeLeg(nullptr, 0.0f, 0.0f, 0.0f);
    if (r == 0) r = MakeLeg(nullptr, 1.0f, 0.0f, 1.0f);
    if (r != 0) return Report(r, __LINE__);
    PlanPoint receiverPoint;
    r = LoadReceiverPoint(receiver, receiverPoint);
    if (r != 0) return Report(r, __LINE__);
    if (keepSegments && (segmentsKept || LoadKeptSegments()))
        return BuildRoadwayLegsFromKept(receiverPoint, subSegment);

    RoadwayTriangle triangle(PlanSegmentOf(*subSegment), receiverPoint);
    WorkingSegment working;
    FAttenuatorAllSetSegIter walk(base, true);
    for (; walk.More() && r == 0; walk.Next()) {
        auto* object = walk.GetAttenuator();
        FPoint* a = walk.StartPoint();
        r = working.Point(object, a, walk.EndPoint());
        if (r != 0) break;
        FSegment* w = working.Get();
        const PlanSegment wPlan = PlanSegmentOf(*w);
        const CrossingCode code = triangle.Cross(wPlan, walk.IsNewObject());
        if (a == subSegment->GetStart()) continue;
        if (!object || object->ShieldingStatus(a, subSegment) != 0) continue;
        bool legOnW = false;
        r = AddRoadwaySegmentLegs(object, w, wPlan, triangle, code, legOnW);
        if (legOnW) working.Keep();
    }
    if (r != 0) return Report(r, __LINE__);
    if (walk.Failed()) return Report(walk.Status(), __LINE__);
    working.Release();
    return SortLegs();
}

int CalcLegs::BuildRoadwayLegsFromKept(const PlanPoint& receiverPoint, FSegment* subSegment) {
    // The crossings of every segment are made in walk order (a segment's start crossing is the
    // previous one's end crossing); only a segment with a code has the skip tests and the
    // database work, which give nothing for the others.
    RoadwayTriangle triangle(PlanSegmentOf(*subSegment), receiverPoint);
    WorkingSegment working;
    int r = 0;
    for (const KeptSegment& kept : keptSegments) {
        const CrossingCode code = triangle.Cross(kept.plan, kept.newObject);
        if (code == 0) continue;
        if (kept.start == subSegment->GetStart()) continue;
        if (!kept.owner || kept.owner->ShieldingStatus(kept.start, subSegment) != 0) continue;
        r = working.Point(kept.owner, kept.start, kept.end);
        if (r != 0) break;
        bool legOnW = false;
        r = AddRoadwaySegmentLegs(kept.owner, working.Get(), kept.plan, triangle, code, legOnW);
        if (legOnW) working.Keep();
        if (r != 0) break;
    }
    if (r != 0) return Report(r, __LINE__);
    working.Release();
    return SortLegs();
}

int CalcLegs::AddRoadwaySegmentLegs(FAttenuator* object, FSegment* w, const PlanSegment& wPlan,
                                    const RoadwayTriangle& triangle, CrossingCode code,
                                    bool& legOnW) {
    const SegmentCrossing& cA = triangle.cA;
    const SegmentCrossing& cB = triangle.cB;
    int r = 0;
    if (code & 0x01) r = StoreAndAppend(base, &receiverSide, w, steps);
    if (r == 0 && (code & 0x100) && IsAreaObject(object))
        r = MakeLeg(nullptr, (cA.classWord & 0x8) ? cB.s : cA.s, 0.0f, 0.0f);
    auto leg = [&](float roadway, float ray, float along) {
        if (r != 0) return;
        r = MakeLeg(w, roadway, ray, along);
        legOnW = true;
    };
    if (code & 0x02) leg(cA.s, cA.t, 0.0f);
    if (code & 0x04) leg(cB.s, cB.t, 1.0f);
    if (code & 0x20) leg(cA.s, 0.0f, 0.0f);
    if (code & 0x40) leg(cB.s, 0.0f, 1.0f);
    float p = 0.0f, q = 0.0f;
    if ((code & 0x08) && SegmentsIntersect(triangle.s, wPlan, p, q)) leg(p, 0.0f, q);
    return r;
}

int CalcLegs::AddImageSegmentLegs(FAttenuator* object, FPoint* a, FSegment* w,
                                  const PlanSegment& wPlan, const ImageFrame& f, FSegment* image,
                                  FSegment* parent, bool& legOnW) {
    const PlanPoint& receiverPoint = f.receiver;
    const PlanSegment& mirror = f.mirror;
    const PlanSegment& imagePlan = f.imagePlan;
    const PlanSegment& parentPlan = f.parentPlan;
    const ParameterRange& seen = f.seen;
    bool reflectorCrossed = false;
    if (a == reflector->GetStart()) return 0;
    if (!object || object->ShieldingStatus(a, image) != 0) return 0;

    int r = 0;
    auto leg = [&](float roadway, float ray, float along) {
        if (r != 0) return;
        r = MakeLeg(w, roadway, ray, along);
        legOnW = true;
    };
    // Where w crosses the reflector: one leg on w and one on the reflector, on the ray from the
    // receiver through the crossing.
    auto reflectorCrossing = [&]() {
        float along = 0.0f, at = 0.0f;
        if (!SegmentsIntersect(mirror, wPlan, along, at)) return;
        PlanPoint crossing;
        PointAtParameter(crossing, wPlan, at);
        SegmentCrossing k;
        CrossSegmentWithRayInRange(k, crossing, receiverPoint, imagePlan, seen);
        leg(k.s, k.t, at);
        if (r == 0) r = MakeLeg(reflector, k.s, k.t, along);
        reflectorCrossed = true;
    };

    CrossingCode code = 0;
    CombineCrossings(code, f.rA, f.rB);
    AdoptTriangleCrossing(code, f.w0R, f.w1R, wPlan);
    if (code & 0x01) r = StoreAndAppend(base, &receiverSide, w, steps);
    if (code & 0x166) {
        SegmentCrossing k1, k2;
        CrossSegmentWithRayInRange(k1, wPlan.start, receiverPoint, imagePlan, seen);
        CrossSegmentWithRayInRange(k2, wPlan.end, receiverPoint, imagePlan, seen);
        if (r == 0 && (code & 0x100) && IsAreaObject(object))
            r = MakeLeg(nullptr, (k1.classWord & 0x8) ? k2.s : k1.s, 0.0f, 0.0f);
        if (code & 0x02) leg(k1.s, k1.t, 0.0f);
        if (code & 0x04) leg(k2.s, k2.t, 1.0f);
        if (code & 0x20) leg(k1.s, 0.0f, 0.0f);
        if (code & 0x40) leg(k2.s, 0.0f, 1.0f);
    }
    if (r == 0 && (code & 0x08)) reflectorCrossing();
    if (r != 0) return r;

    if (a == parent->GetStart()) return 0;
    CrossingCode mirrorCode = 0, sourceCode = 0;
    CombineCrossings(mirrorCode, f.mA, f.mB);
    CombineCrossings(sourceCode, f.sA, f.sB);
    MergeCrossingCodes(sourceCode, mirrorCode);
    if ((mirrorCode & 0x08) && !reflectorCrossed) reflectorCrossing();
    float p = 0.0f, q = 0.0f;
    if ((sourceCode & 0x08) && SegmentsIntersect(parentPlan, wPlan, p, q)) leg(p, 0.0f, q);
    if (sourceCode & 0x10) {
        float e0 = 0.0f, e1 = 0.0f;
        const bool c0 = SegmentsIntersect(f.p0M, wPlan, e0);
        const bool c1 = SegmentsIntersect(f.p1M, wPlan, e1);
        const bool atMirror = c0 && c1 && NearReceiver(e0) && NearReceiver(e1);
        if (!atMirror && (c0 || c1)) {
            float f0 = 0.0f, f1 = 0.0f;
            if (!(SegmentsIntersect(f.w0M, wPlan, f0) && SegmentsIntersect(f.w1M, wPlan, f1)))
                sourceCode = (sourceCode & ~0x10u) | 0x01u;
        }
    }
    if (r == 0 && (sourceCode & 0x01)) r = StoreAndAppend(base, &sourceSide, w, steps);
    if (r == 0 && (sourceCode & 0x100) && IsAreaObject(object))
        r = MakeLeg(nullptr, (f.sA.classWord & 0x8) ? f.sB.s : f.sA.s, 0.0f, 0.0f);
    if (sourceCode & 0x02) leg(f.sA.s, f.sA.t, 0.0f);
    if (sourceCode & 0x04) leg(f.sB.s, f.sB.t, 1.0f);
    if (sourceCode & 0x20) leg(f.sA.s, 0.0f, 0.0f);
    if (sourceCode & 0x40) leg(f.sB.s, 0.0f, 1.0f);
    return r;
}

void CalcLegs::KeepAttenuatorSegments(bool keep) {
    keepSegments = keep;
    if (!keep) ReleaseKeptSegments();
}

bool CalcLegs::LoadKeptSegments() {
    ReleaseKeptSegments();
    FAttenuatorAllSetSegIter walk(base, true);
    for (; walk.More(); walk.Next()) {
        KeptSegment kept{walk.GetAttenuator(), walk.StartPoint(), walk.EndPoint(), {},
                         walk.IsNewObject() != 0};
        if (kept.owner) kept.owner->Remember();
        if (kept.start) kept.start->Remember();
        if (kept.end) kept.end->Remember();
        kept.plan = PlanSegment{PlanPointOf(kept.start), PlanPointOf(kept.end)};
        keptSegments.push_back(kept);
    }
    // Without the whole walk each sub-segment walks for itself (and reports what stops it).
    if (walk.Failed()) {
        ReleaseKeptSegments();
        keepSegments = false;
    } else {
        segmentsKept = true;
    }
    return segmentsKept;
}

void CalcLegs::ReleaseKeptSegments() {
    for (KeptSegment& kept : keptSegments) {
        if (kept.end) kept.end->Forget();
        if (kept.start) kept.start->Forget();
        if (kept.owner) kept.owner->Forget();
    }
    keptSegments.clear();
    segmentsKept = false;
}

int CalcLegs::BuildImageLegs(FPolylineObject* receiver, FSegment* image) {
    reflector = GetImageBarrierSegment(image);
    if (!reflector) return 0;
    PlanPoint receiverPoint;
    int r = LoadReceiverPoint(receiver, receiverPoint);
    if (r != 0) return Report(r, __LINE__);
    const PlanSegment mirror = PlanSegmentOf(*reflector);
    const PlanSegment imagePlan = PlanSegmentOf(*image);
    ParameterRange window, seen;
    if (!ShadowRanges(receiverPoint, mirror, imagePlan, window, seen)) return 0;

    // The bounding legs: the ends of the image sub-segment or the rays through the reflector's
    // ends, whichever bound the part that is seen.
    int bounding = 0;
    auto boundingLeg = [&](FSegment* segment, float roadway, float ray, float along) {
        if (r != 0) return;
        r = MakeLeg(segment, roadway, ray, along);
        ++bounding;
    };
    if (seen.lo == 0.0f) boundingLeg(nullptr, seen.lo, 0.0f, seen.lo);
    if (seen.hi == 1.0f) boundingLeg(nullptr, seen.hi, 0.0f, seen.hi);
    SegmentCrossing c1, c2;
    CrossSegmentWithRay(c1, mirror.start, receiverPoint, imagePlan);
    CrossSegmentWithRay(c2, mirror.end, receiverPoint, imagePlan);
    CrossingCode code = 0;
    CombineCrossings(code, c1, c2);
    float p = 0.0f, q = 0.0f;
    if ((code & 0x08) && SegmentsIntersect(imagePlan, mirror, p, q)) boundingLeg(reflector, p, 0.0f, q);
    if (code & 0x66) {
        if (code & 0x22) boundingLeg(reflector, c1.s, c1.t, 0.0f);
        if (code & 0x44) boundingLeg(reflector, c2.s, c2.t, 1.0f);
    }
    if (r != 0) return Report(r, __LINE__);
    if (bounding != 2) {
        CalcBreak(nullptr, messages ? messages->Load(kInvalidBoundingLegs) : "", kSource, __LINE__);
        return 0;
    }

    FSegment* parent = GetImageSourceSegment(image);
    if (!parent) return 0;
    const PlanSegment parentPlan = PlanSegmentOf(*parent);
    PlanPoint w0, w1, p0, p1, mirrored;
    PointAtParameter(w0, mirror, window.lo);
    PointAtParameter(w1, mirror, window.hi);
    PointAtParameter(p0, parentPlan, seen.lo);
    PointAtParameter(p1, parentPlan, seen.hi);
    MirrorPoint(mirrored, receiverPoint, mirror);
    ImageFrame frame{receiverPoint, mirror, imagePlan, parentPlan, window, seen, mirrored,
                     {w0, receiverPoint}, {w1, receiverPoint}, {p0, mirrored}, {p1, mirrored},
                     {w0, mirrored}, {w1, mirrored}};
    WorkingSegment working;
    if (keepSegments && (segmentsKept || LoadKeptSegments())) {
        // As the walk below, but only a segment whose crossings give it something to do has the
        // skip tests and the database work.
        for (const KeptSegment& kept : keptSegments) {
            frame.Cross(kept.plan, kept.newObject);
            if (frame.Quiet()) continue;
            r = working.Point(kept.owner, kept.start, kept.end);
            if (r != 0) break;
            bool legOnW = false;
            r = AddImageSegmentLegs(kept.owner, kept.start, working.Get(), kept.plan, frame, image,
                                    parent, legOnW);
            if (legOnW) working.Keep();
            if (r != 0) break;
        }
        if (r != 0) {
            Report(r, __LINE__);
        } else {
            working.Release();
            r = SortLegs();
        }
        parent->Forget();
        return r;
    }

    FAttenuatorAllSetSegIter walk(base, true);
    for (; walk.More() && r == 0; walk.Next()) {
        auto* object = walk.GetAttenuator();
        FPoint* a = walk.StartPoint();
        r = working.Point(object, a, walk.EndPoint());
        if (r != 0) break;
        FSegment* w = working.Get();
        const PlanSegment wPlan = PlanSegmentOf(*w);
        frame.Cross(wPlan, walk.IsNewObject());
        bool legOnW = false;
        r = AddImageSegmentLegs(object, a, w, wPlan, frame, image, parent, legOnW);
        if (legOnW) working.Keep();
    }
    if (r != 0)
        Report(r, __LINE__);
    else if (walk.Failed())
        r = Report(walk.Status(), __LINE__);
    else {
        working.Release();
        r = SortLegs();
    }
    // The parent is released on every way out.
    parent->Forget();
    return r;
}
