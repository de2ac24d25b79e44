// Line of sight of a barrier design: the pieces of roadway near a receiver, the making of the
// sight lines over each barrier segment, and their status from the design's height steps.
#include "calcsnd/los.h"

#include "calcsnd/calchelpers.h"
#include "calcsnd/planegeometry.h"

#include <appsvc/dberror.h>
#include <appsvc/gauge.h>
#include <appsvc/rundocument.h>

#include <algorithm>
#include <cmath>

namespace {

// Texts of the progress dialog.
constexpr int kMsgFlushingOldResults = 26055;
constexpr int kMsgCalculatingLosPoints = 26056;
constexpr int kMsgStoring = 26058;
constexpr const char* kLosCaption = "Line of Sight";

// The gauge is consulted (and Cancel seen) at every fifth step of the calculation.
constexpr int kCalculateStepInterval = 5;

// Hands the status back unchanged, so a caller can report a failure and return it in one
// expression.
int Report(int status, int line) {
    ReportDbError(nullptr, status, kLosSource, line);
    return status;
}

PlanPoint Plan(const FPoint& point) { return PlanPoint{point.GetX(), point.GetY(), point.GetZ()}; }

// Changes only the coordinates; whatever else the point holds stays as it was.
void SetPoint(FPoint& point, const PlanPoint& at) {
    point.theX = at.x;
    point.theY = at.y;
    point.theZ = at.z;
}

// Plan distance with every step in single precision.
float PlanDistanceFloat(const FPoint& a, const FPoint& b) {
    const float dx = b.GetX() - a.GetX();
    const float dy = b.GetY() - a.GetY();
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// ---- FLosStore ------------------------------------------------------------------------------

int FLosStore::AssignLine(FLosLine& line, OdBase* base) { return line.Assign(base); }

// Database writes of lines and of the design pass through this class, and the functions below take
// the store as a parameter. The short overloads pass Standard(), one shared object built on first
// use.
int FLosStore::StoreObject(OdObject& object, OdDepthMode depth) { return object.Store(depth); }

FLosStore& FLosStore::Standard() {
    static FLosStore standard;
    return standard;
}

// ---- FRoadwayAllSetLOSIter --------------------------------------------------------------------

FRoadwayAllSetLOSIter::FRoadwayAllSetLOSIter(OdBase* base, FPoint* receiverPoint,
                                             float distanceLimit)
    : FRoadwayAllSetSegIter(base, true),
      receiverPoint(receiverPoint),
      distanceLimit(distanceLimit) {
    // The piece always refers to these two members, so SettleOnPiece only has to overwrite their
    // coordinates when it moves on.
    piece.theStart = &pieceStart;
    piece.theEnd = &pieceEnd;
    // The base stands on its first segment already.
    SettleOnPiece();
}

FRoadwayAllSetLOSIter::~FRoadwayAllSetLOSIter() {
    // The segments only point at points held elsewhere.
    roadwaySegment.theStart = nullptr;
    roadwaySegment.theEnd = nullptr;
    piece.theStart = nullptr;
    piece.theEnd = nullptr;
}

FRoadPoint* FRoadwayAllSetLOSIter::GetRoadPoint() const {
    return dynamic_cast<FRoadPoint*>(start);
}

void FRoadwayAllSetLOSIter::First() {
    // The qualified call moves the base alone. Settling afterwards skips segments that lie wholly
    // outside the circle, so a caller sees either a usable piece or a nonzero status.
    GASSegIter::First();
    SettleOnPiece();
}

void FRoadwayAllSetLOSIter::Next() {
    // An iterator that has ended or failed stays where it is and keeps its status, so Failed() can
    // still be asked after the loop.
    if (status != 0) return;
    GASSegIter::Next();
    SettleOnPiece();
}

// Moves forward from the current segment until one has a part within distanceLimit of the
// receiver, and leaves that part in pieceStart and pieceEnd. The constructor, First() and Next()
// all finish here. Without a receiver point there is no circle to clip to, so the set counts as
// ended at once.
void FRoadwayAllSetLOSIter::SettleOnPiece() {
    if (receiverPoint == nullptr && status == 0) status = kIterEndOfSet;
    while (status == 0) {
        roadwaySegment.theStart = start;
        roadwaySegment.theEnd = end;
        if (start != nullptr && end != nullptr) {
            const PlanSegment segment{Plan(*start), Plan(*end)};
            ParamRange range;
            // For a segment from x = 0 to x = 100 with the receiver on it at x = 50 and a limit of
            // 30, low is 0.2 and high is 0.8, so the piece runs from x = 20 to x = 80.
            if (ClipSegmentToCircle(Plan(*receiverPoint), distanceLimit, segment, range)) {
                low = range.lo;
                high = range.hi;
                PlanPoint at;
                PointAtParameter(at, segment, low);
                SetPoint(pieceStart, at);
                PointAtParameter(at, segment, high);
                SetPoint(pieceEnd, at);
                // A piece that begins inside its segment starts a run of its own.
                if (low > 0.0f) newObject = 1;
                return;
            }
        }
        // Must be the base's Next(): this class's own Next() would call SettleOnPiece again and
        // recurse once for each skipped segment.
        GASSegIter::Next();
    }
    roadwaySegment.theStart = nullptr;
    roadwaySegment.theEnd = nullptr;
}

// ---- making the lines -------------------------------------------------------------------------

int StoreLosLine(FBarrierDesign& design, FLosLine*& line, FLosStore& store) {
    // Takes over the caller's reference: past this check the line is forgotten and the pointer set
    // to null on every path, successful or not. The order is fixed as well: the line is assigned
    // to the database, then stored, and only then listed in the design. Results above zero count
    // as success and come back as 0.
    if (line == nullptr) return 0;
    int r = store.AssignLine(*line, design.GetBase());
    if (r < 0) {
        Report(r, __LINE__);
    } else {
        r = store.StoreObject(*line, OdNO_ONDEMAND);
        if (r < 0) {
            Report(r, __LINE__);
        } else {
            r = design.theLosLines.Append(line, 1);
            if (r < 0) {
                Report(r, __LINE__);
                // Written but not listed: take it out of the database again.
                line->Delete(OdNO_ONDEMAND);
            }
        }
    }
    line->Forget();
    line = nullptr;
    return r < 0 ? r : 0;
}

namespace {

// What one call of MakeLosLines works with.
struct LosScene {
    // The scene borrows everything by reference or pointer, so it must not outlive the
    // MakeLosLines call that builds it.
    FBarrierDesign& design;
    FLosStore& store;
    FBarrier* barrier;
    FBarrierPoint* barrierPoint;  // A, the segment's first point
    FReceiver* receiver;
    FRoadway* roadway;
    FRoadPoint* roadPoint;
    PlanPoint receiverAt;
    // The receiver's elevation plus its height, the z at which every sight line ends. h is added
    // in the same way to the roadway's elevation at the other end.
    float zReceiver;
    float h;

    // Makes and stores the line from source to crossing.
    int Make(const PlanPoint& crossing, const PlanPoint& source) {
        FPoint k(crossing.x, crossing.y, crossing.z, 0);
        FPoint s(source.x, source.y, source.z, 0);
        auto* line = new FLosLine(k, s, roadway, roadPoint, barrier, barrierPoint, receiver);
        return StoreLosLine(design, line, store);
    }

    // Cases 1 and 2: the line from the road point p to the receiver, when it crosses the barrier
    // segment strictly between its ends, between the receiver and p.
    int FromRoadPoint(const FPoint& p, const PlanSegment& barrierSegment, int& made) {
        SegmentCrossing crossing;
        CrossSegmentWithRay(crossing, Plan(p), receiverAt, barrierSegment);
        // Strictly inside both means that a crossing exactly at an end of the barrier segment
        // makes no line here; lines through the barrier's points are the business of
        // ThroughBarrierPoint.
        if (!crossing.IsInsideBoth()) return 0;
        PlanPoint source = Plan(p);
        source.z = p.GetZ() + h;
        const float r = CrossingParameterFromEnd(crossing);
        PlanPoint k;
        PointAtParameter(k, barrierSegment, crossing.s);
        // Height on the straight line between source and receiver: r = 0 gives the source's z and
        // r = 1 the receiver's. With the source at 2, the receiver at 12 and r = 0.25, the
        // crossing lies at 4.5. The barrier's own elevation plays no part here; LosLineStatus
        // compares the two later.
        k.z = source.z + r * (zReceiver - source.z);
        const int status = Make(k, source);
        // Only ever set, never cleared, so it tells whether any of the up to four cases made a
        // line. The caller must zero it before each MakeLosLines call.
        if (status == 0) made = 1;
        return status;
    }

    // Cases 3 and 4: the line from the receiver through the barrier point x, when it meets the
    // piece strictly inside, beyond x.
    int ThroughBarrierPoint(const FPoint& x, const FPoint& p0, const FPoint& p1, int& made) {
        const PlanSegment piece{Plan(p0), Plan(p1)};
        SegmentCrossing crossing;
        CrossSegmentWithRay(crossing, Plan(x), receiverAt, piece);
        // A piece of no length has no inside (its class word carries no position).
        if ((crossing.classWord & CROSS_DEGENERATE) != 0 || !crossing.IsInsideSegmentBeyondLine())
            return 0;
        const float s = crossing.s;
        PlanPoint source;
        PointAtParameter(source, piece, s);
        // The roadway's elevation is interpolated between the piece's ends before h is added. With
        // ends at 10 and 14, s = 0.5 and h = 1, the source lies at 13.
        source.z = p0.GetZ() + s * (p1.GetZ() - p0.GetZ()) + h;
        // Keeps the barrier point's x and y exactly and replaces only z. LosLineStatus recognises
        // a line through the segment's second point by an exact comparison of distances, which a
        // recalculated position could miss.
        PlanPoint k = Plan(x);
        k.z = source.z + crossing.t * (zReceiver - source.z);
        const int status = Make(k, source);
        if (status == 0) made = 1;
        return status;
    }
};

}  // namespace

int MakeLosLines(FBarrierDesign& design, FBarrierWrapSetSegIter& barriers,
                 FReceiverSetIter& receivers, FRoadwayAllSetLOSIter& pieces, int& made, float h,
                 FLosStore& store) {
    FPoint* a = barriers.StartPoint();
    FPoint* b = barriers.EndPoint();
    FPoint* receiverPoint = receivers.GetPoint();
    // A missing point is not an error: the combination simply makes no line.
    if (a == nullptr || b == nullptr || receiverPoint == nullptr) return 0;
    FReceiver* receiver = receivers.GetReceiver();
    const float zReceiver =
        receiverPoint->GetZ() + (receiver != nullptr ? receiver->theHeight.Value() : 0.0f);
    LosScene scene{design,
                   store,
                   barriers.GetBarrier(),
                   dynamic_cast<FBarrierPoint*>(a),
                   receiver,
                   pieces.GetRoadway(),
                   pieces.GetRoadPoint(),
                   Plan(*receiverPoint),
                   zReceiver,
                   h};
    const PlanSegment barrierSegment{Plan(*a), Plan(*b)};
    FPoint& p0 = *pieces.PieceStart();
    FPoint& p1 = *pieces.PieceEnd();

    int r = 0;
    // Neighbouring pieces of a run share a point, so the first point is tried only where a run
    // starts and the second point every time. A run of three pieces thus tests its four points
    // once each. Dropping the condition would store the line of each shared point twice. The
    // barrier's points a and b follow the same rule below.
    if (pieces.IsNewObject() != 0) r = scene.FromRoadPoint(p0, barrierSegment, made);
    if (r == 0) r = scene.FromRoadPoint(p1, barrierSegment, made);
    if (r == 0 && barriers.IsNewObject() != 0) r = scene.ThroughBarrierPoint(*a, p0, p1, made);
    if (r == 0) r = scene.ThroughBarrierPoint(*b, p0, p1, made);
    if (r != 0) return Report(r, __LINE__);
    return 0;
}

// ---- clearing and counting ----------------------------------------------------------------------

int DeleteLosLines(FLosLineOnDemandLSet& lines) {
    int r = lines.Seek(0, OdSTART);
    // Deletes each line from the database while walking the list, and empties the list only after
    // the walk has reached its end. A failure on the way returns with the list still filled. Each
    // line is given back before the position moves on.
    while (r == 0) {
        FLosLine* line = nullptr;
        r = lines.Get(line, 0, OdCURRENT);
        if (r != 0) return Report(r, __LINE__);
        r = line->Delete(OdNO_ONDEMAND);
        lines.Unget(line);
        if (r < 0) return Report(r, __LINE__);
        r = lines.Seek(1, OdCURRENT);
    }
    if (r != kIterEndOfSet) return Report(r, __LINE__);
    lines.Clear();
    return 0;
}

void ClearLineOfSight(FBarrierDesign& design) {
    // Runs before new lines are made, so that CalculateLineOfSight collects its roadways into an
    // empty list.
    design.theRoadways.Clear();
    DeleteLosLines(design.theLosLines);
}

int CountBarrierSegments(FBarrierWrapperOnDemandLSet& wrappers) {
    int count = 0;
    const uint32_t n = wrappers.GetNum();
    for (uint32_t i = 0; i < n; ++i) {
        FBarrierWrapper* wrapper = nullptr;
        // Every wrapper and barrier obtained here is given back before the next round, also on the
        // error path. A failed read ends the count, and the number reached so far is returned; it
        // serves only as the range of the progress gauge.
        int r = wrappers.Get(wrapper, static_cast<long>(i), OdSTART);
        if (r != 0) {
            Report(r, __LINE__);
            break;
        }
        if (wrapper == nullptr) continue;
        if (wrapper->theBarrier.IsAssigned()) {
            FBarrier* barrier = nullptr;
            r = wrapper->theBarrier.Get(barrier);
            if (r != 0) {
                wrappers.Unget(wrapper);
                Report(r, __LINE__);
                break;
            }
            if (barrier != nullptr) {
                const uint32_t points = barrier->GetPointSet()->GetNum();
                // A barrier of n points has n - 1 segments, so 4 points count 3. The test also
                // keeps the unsigned subtraction from wrapping around for a barrier without
                // points.
                if (points > 1) count += static_cast<int>(points - 1);
                wrapper->theBarrier.Unget(barrier);
            }
        }
        wrappers.Unget(wrapper);
    }
    return count;
}

// ---- status of the lines ------------------------------------------------------------------------

int LosLineStatus(const FPerturb& p, const FPerturb* q, const FBarrierPoint& a,
                  const FBarrierPoint& b, const FLosLine& line) {
    // Compares the line's height at the crossing with the barrier there: 4 when it passes below
    // the base, 2 when it is at or below the top, 1 when it is above the top or there is no step
    // to build on. 0 means that no status can be given, for lack of a crossing point or because
    // the segment has no length in plan.
    const FPoint* k = line.theCrossingPoint;
    if (k == nullptr) return 0;
    const float d = PlanDistanceFloat(a, b);
    if (std::fabs(d) <= 1e-7f) return 0;
    const float dK = PlanDistanceFloat(a, *k);
    const float f = dK / d;
    const float zA = a.GetZ();
    const float zB = b.GetZ();
    // With a at 100, b at 110 and the crossing 4 along a segment of 10, f is 0.4 and the base 104.
    // A line at 103 gives 4. With heights 3 and 5 and a height change of 1, the top is 104 + 3 +
    // 0.8 + 1 = 108.8, so a line at 108 gives 2 and one at 109 gives 1.
    const float base = zA + (zB - zA) * f;
    const float zK = k->GetZ();
    if (zK < base) return 4;

    const float heightA = a.theHeight.Value();
    const float heightB = b.theHeight.Value();
    // A line made at the segment's second point carries that point's x and y unchanged.
    const bool throughB = dK == d && q != nullptr;
    float top = 0.0f;
    if (p.theStep != 0) {
        // At the second point two segments meet, so the next record's step counts too: the smaller
        // of the two height changes decides. If only the next record has a step, its change alone
        // is used, in the branch below.
        if (throughB) {
            top = base + heightB +
                  std::min(a.GetHeightChange(p.theStep), b.GetHeightChange(q->theStep));
        } else {
            top = base + heightA + (heightB - heightA) * f + a.GetHeightChange(p.theStep);
        }
    } else {
        if (!throughB || q->theStep == 0) return 1;
        top = base + heightB + b.GetHeightChange(q->theStep);
    }
    return zK <= top ? 2 : 1;
}

int UpdatePerturbLosLines(FLosLineOnDemandLSet& lines, FPerturb& p, FPerturb* q,
                          FLosStore& store) {
    // Works through the lines from the list's current position for as long as they belong to this
    // record's segment. The lines must therefore stand in the same order as the records, which
    // holds because CalculateLineOfSight has the barrier segment as its outer loop. Returns 0 when
    // another segment's line comes up, kIterEndOfSet when the lines run out, and otherwise the
    // reported error.
    FBarrierPoint* a = nullptr;
    FBarrierPoint* b = nullptr;
    int r = 0;
    for (;;) {
        FLosLine* line = nullptr;
        r = lines.Get(line, 0, OdCURRENT);
        if (r != 0) break;
        if (line == nullptr || !(line->theBarrierPoint == p.theStartPoint)) {
            // The first line of another segment stays current for the next record.
            lines.Unget(line);
            break;
        }
        // The end points are fetched at the first matching line and kept for the rest, so a record
        // without lines loads neither of them.
        if (a == nullptr) {
            r = p.theStartPoint.Get(a);
            if (r == 0) r = p.theEndPoint.Get(b);
            if (r == 0 && (a == nullptr || b == nullptr)) r = OdERR_NO_VALID_REFERENCE;
        }
        if (r == 0) {
            const int status = LosLineStatus(p, q, *a, *b, *line);
            // Only a changed status is written, which spares a database write for each line that a
            // height step leaves as it was.
            if (status != line->theStatus) {
                line->theStatus = status;
                const int stored = store.StoreObject(*line, OdNO_ONDEMAND);
                if (stored < 0) r = stored;
            }
        }
        lines.Unget(line);
        if (r != 0) break;
        r = lines.Seek(1, OdCURRENT);
        if (r != 0) break;
    }
    if (b != nullptr) p.theEndPoint.Unget(b);
    if (a != nullptr) p.theStartPoint.Unget(a);
    if (r != 0 && r != kIterEndOfSet) return Report(r, __LINE__);
    return r;
}

int UpdateLineOfSight(FBarrierDesign* design, FGaugeDialog* gauge) {
    return UpdateLineOfSight(design, gauge, FLosStore::Standard());
}

int UpdateLineOfSight(FBarrierDesign* design, FGaugeDialog* gauge, FLosStore& store) {
    if (design == nullptr) return 0;
    FLosLineOnDemandLSet& lines = design->theLosLines;
    // The only rewind of the list: from here each UpdatePerturbLosLines call carries on where the
    // last one stopped, across all wrappers.
    int r = lines.Seek(0, OdSTART);
    // A design without lines has nothing to evaluate.
    if (r == kIterEndOfSet && lines.GetNum() == 0) return 0;
    if (r != 0) return r;

    FBarrierWrapperOnDemandLSet& wrappers = design->theBarrierWrappers;
    int steps = 0;
    const uint32_t wrapperCount = wrappers.GetNum();
    for (uint32_t w = 0; w < wrapperCount && r == 0; ++w) {
        FBarrierWrapper* wrapper = nullptr;
        r = wrappers.Get(wrapper, static_cast<long>(w), OdSTART);
        if (r != 0) {
            Report(r, __LINE__);
            break;
        }
        if (wrapper == nullptr) continue;
        FPerturbOnDemandLSet& perturbs = wrapper->thePerturbations;
        const uint32_t perturbCount = perturbs.GetNum();
        FPerturb* p = nullptr;
        if (perturbCount > 0) {
            r = perturbs.Get(p, 0, OdSTART);
            if (r != 0) Report(r, __LINE__);
        }
        // Each record is fetched by its index: giving one back may move the set's position.
        for (uint32_t i = 0; i < perturbCount && r == 0 && p != nullptr; ++i) {
            // p and q slide along the records, q being the next one of the same wrapper or null at
            // its end. Three records give the pairs (0, 1), (1, 2) and (2, null). Each q becomes
            // the next p, so every record is fetched once and given back once.
            FPerturb* q = nullptr;
            if (i + 1 < perturbCount) {
                r = perturbs.Get(q, static_cast<long>(i + 1), OdSTART);
                if (r != 0) {
                    Report(r, __LINE__);
                    break;
                }
            }
            r = UpdatePerturbLosLines(lines, *p, q, store);
            perturbs.Unget(p);
            p = q;
            if (gauge != nullptr) gauge->Step(++steps, 1, false);
        }
        // Still set when the loop stopped early, either on an error or because the lines ran out.
        if (p != nullptr) perturbs.Unget(p);
        wrappers.Unget(wrapper);
    }
    // Running out of lines before the records is the normal end, not a failure.
    return r == kIterEndOfSet ? 0 : r;
}

// ---- the command --------------------------------------------------------------------------------

void CalculateLineOfSight(FWindow* parent, FBarrierDesign* design, FRunDocument* document) {
    CalculateLineOfSight(parent, design, document, FLosStore::Standard());
}

void CalculateLineOfSight(FWindow* parent, FBarrierDesign* design, FRunDocument* document,
                          FLosStore& store) {
    if (design == nullptr || document == nullptr) return;
    FPreferences* preferences = document->GetRunPreferences();
    if (preferences == nullptr) return;
    const float h = preferences->theSubsourceHeight.Value();
    const float limit = preferences->theDistanceLimit.Value();
    // Both values have been copied out by now, so the preferences are no longer needed.
    preferences->Forget();
    design->theSubsourceHeight = h;
    OdBase* base = document->GetBase();

    FReceiverSetIter receivers(&design->theReceivers);
    FBarrierWrapSetSegIter barriers(&design->theBarrierWrappers);

    LocalHeapPtr<FGaugeDialog> gauge(
        new FGaugeDialog(parent, 0, 100, kLosCaption, kGaugeDialogResource));
    gauge->Create();
    gauge->SetLine1Resource(kMsgFlushingOldResults);
    gauge->ClearLine2();
    gauge->EnableOk(false);
    gauge->EnableCancel(false);

    ClearLineOfSight(*design);

    // One gauge step is taken for each pair of receiver and barrier segment: 5 receivers and 4
    // segments give a range of 20. Cancel stays disabled until the old results are gone.
    const int work = static_cast<int>(design->theReceivers.GetNum()) *
                     CountBarrierSegments(design->theBarrierWrappers);
    gauge->SetRange(0, work);
    gauge->SetLine1Resource(kMsgCalculatingLosPoints);
    gauge->EnableCancel(true);

    int steps = 0;
    while (barriers.More()) {
        for (receivers.First(); receivers.More(); receivers.Next()) {
            // The circle is centred on the receiver, so every receiver needs a fresh walk over the
            // roadways.
            FRoadwayAllSetLOSIter pieces(base, receivers.GetPoint(), limit);
            for (; pieces.More(); pieces.Next()) {
                int made = 0;
                MakeLosLines(*design, barriers, receivers, pieces, made, h, store);
                FRoadway* roadway = pieces.GetRoadway();
                // Find returns nonzero when the roadway is not listed yet, so each roadway enters
                // the list once, however many of its pieces make lines.
                if (made != 0 && roadway != nullptr && design->theRoadways.Find(roadway) != 0) {
                    const int r = design->theRoadways.Append(roadway, 1);
                    if (r < 0) {
                        Report(r, __LINE__);
                        return;
                    }
                }
            }
            // More() turns false at the end of the set as well as on an error; only this check
            // tells the two apart.
            if (pieces.Failed()) {
                Report(pieces.Status(), __LINE__);
                return;
            }
            if (gauge->Step(++steps, kCalculateStepInterval, false) == kGaugeCancelled) break;
        }
        if (receivers.Failed()) {
            Report(receivers.Status(), __LINE__);
            return;
        }
        barriers.Next();
    }
    if (barriers.Failed()) {
        Report(barriers.Status(), __LINE__);
        return;
    }

    gauge->SetLine1Resource(kMsgStoring);
    gauge->EnableCancel(false);
    const int r = store.StoreObject(*design, OdDEEP);
    if (r < 0) Report(r, __LINE__);
}
