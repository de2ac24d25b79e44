// The plan-geometry predicates of the input checks (see calcsnd/checkgeometry.h) and the segment
// walk over one object's points that the polyline predicates use.
#include <calcsnd/checkgeometry.h>

#include "calcsnd/iterators.h"
#include "calcsnd/planegeometry.h"
#include "calcsnd/polywrap.h"
#include "tg/tg_geom2d.h"
#include "tg/tg_services.h"

#include <appsvc/dberror.h>

#include <nobject/dictclasses.h>

#include <odbasics/oderror.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kTolerance = 1e-7;
// π as the fold-back test reduces its angles.
constexpr double kPi = 3.1415926536;

// a equals b, b the reference. The tolerance grows with b, so an infinite reference would take
// every value: a value that is not finite equals only itself (NaN nothing).
bool Equal(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b)) return a == b;
    return std::fabs(a - b) <= std::fabs(b) * kTolerance + kTolerance;
}

// The bounds of a parameter: within [-1e-7, 1 + (|1| 1e-7 + 1e-7)], strictly inside
// (1e-7, 1 - (|1| 1e-7 + 1e-7)).
constexpr double kUpperWithin = 1.0 * kTolerance + kTolerance + 1.0;
constexpr double kUpperInside = 1.0 - (1.0 * kTolerance + kTolerance);

bool Within(float v) { return -kTolerance <= v && v <= kUpperWithin; }
bool StrictlyInside(float v) { return kTolerance < v && v < kUpperInside; }

double X(const FPoint* p) { return p->GetX(); }
double Y(const FPoint* p) { return p->GetY(); }
double Z(const FPoint* p) { return p->GetZ(); }

bool Degenerate(const FPoint* start, const FPoint* end) {
    return std::fabs(X(end) - X(start)) <= kTolerance && std::fabs(Y(end) - Y(start)) <= kTolerance;
}

TG_PNT_2D KernelPoint(const FPoint* p) {
    TG_PNT_2D point;
    TG_SET_PNT_2D(X(p), Y(p), &point);
    return point;
}

TG_POLY_3D Vertex(const FPoint* p) {
    TG_POLY_3D vertex{};
    vertex.x = X(p);
    vertex.y = Y(p);
    vertex.z = Z(p);
    return vertex;
}

// The crossing of a-b and c-d: parallel when |D| <= 1e-7, else t along a-b and u along c-d.
struct Crossing {
    bool parallel = true;
    float t = 0.0f;
    float u = 0.0f;
};

Crossing Cross(const FPoint* a, const FPoint* b, const FPoint* c, const FPoint* d) {
    const double d1x = X(b) - X(a), d1y = Y(b) - Y(a);
    const double d2x = X(d) - X(c), d2y = Y(d) - Y(c);
    const double wx = X(a) - X(c), wy = Y(a) - Y(c);
    const double determinant = d1x * d2y - d1y * d2x;
    Crossing crossing;
    if (std::fabs(determinant) <= kTolerance) return crossing;
    const double r = SafeReciprocal(determinant);
    crossing.parallel = false;
    crossing.u = static_cast<float>((d1x * wy - d1y * wx) * r);
    crossing.t = static_cast<float>((d2x * wy - d2y * wx) * r);
    return crossing;
}

// Puts a point set back to the position it had when the walk began, so that a walk over the same
// object in progress around this one goes on where it was.
class PositionKeeper {
public:
    explicit PositionKeeper(FPointOnDemandLSet& points)
        : points(points), position(points.GetCurrentPos()) {}
    ~PositionKeeper() {
        if (position >= 0 && points.GetCurrentPos() != position) points.Seek(position, OdSTART);
    }
    PositionKeeper(const PositionKeeper&) = delete;
    PositionKeeper& operator=(const PositionKeeper&) = delete;

private:
    FPointOnDemandLSet& points;
    long position;
};

// Which of the object's other segments counts as meeting p-q.
using SegmentTest = bool (*)(const FPoint*, const FPoint*, const FPoint*, const FPoint*);

// Walks the segments (s, e) of object (FPolylineSetSegIter: the closing one of a closed object
// included) and answers whether one of them meets p-q under the rules of PolylineCrossesSegment.
// A failing walk is reported under source and answers false.
bool WalkAgainstSegment(FPolylineObject* object, const FPoint* p, const FPoint* q,
                        SegmentTest meets, const char* source, int line) {
    if (!object || !p || !q) return false;
    FPointOnDemandLSet* points = object->GetPointSet();
    if (!points) return false;
    PositionKeeper keeper(*points);
    FPolylineSetSegIter segment(object);
    for (; segment.More(); segment.Next()) {
        const FPoint* s = segment.StartPoint();
        const FPoint* e = segment.EndPoint();
        bool found = false;
        if (s == p)
            found = false;  // p-q itself, or a segment that starts where it starts
        else if (e == p)
            found = SegmentsFoldBack(s, p, q);
        else if (s == q)
            found = SegmentsFoldBack(p, q, e);
        else
            found = meets(p, q, s, e);
        if (found) return true;
    }
    if (segment.Failed()) ReportDbError(nullptr, segment.Status(), source, line);
    return false;
}

}  // namespace

// ---- points
// ----------------------------------------------------------------------------------------

bool SamePlanPoint(const FPoint* a, const FPoint* b) {
    return a && b && Equal(X(a), X(b)) && Equal(Y(a), Y(b));
}

bool SamePoint(const FPoint* a, const FPoint* b) {
    return SamePlanPoint(a, b) && Equal(Z(a), Z(b));
}

bool SameElevation(const FPoint* a, const FPoint* b) { return a && b && Equal(Z(a), Z(b)); }

bool SameSegment(const FPoint* a, const FPoint* b, const FPoint* c, const FPoint* d) {
    return (SamePoint(a, c) && SamePoint(b, d)) || (SamePoint(a, d) && SamePoint(b, c));
}

int LocatePointOnSegment(const FPoint* p, const FPoint* a, const FPoint* b) {
    if (!p || !a || !b) return FSegmentOff;
    TG_LINE_2D line;
    TG_SET_LINE_2D(X(a), Y(a), X(b), Y(b), &line);
    const TG_PNT_2D point = KernelPoint(p);
    if (!TG_POINTONLINE(&line, &point)) return FSegmentOff;
    if (TG_SAMEPNT(&point, &line.start)) return FSegmentAtStart;
    if (TG_SAMEPNT(&point, &line.end)) return FSegmentAtEnd;
    return FSegmentInside;
}

bool PointInsideSegment(const FPoint* p, const FPoint* a, const FPoint* b) {
    return LocatePointOnSegment(p, a, b) == FSegmentInside;
}

// ---- segments
// --------------------------------------------------------------------------------------

bool SegmentsIntersect(const FPoint* a, const FPoint* b, const FPoint* c, const FPoint* d) {
    if (!a || !b || !c || !d) return false;
    if (!Degenerate(a, b)) {
        if (Degenerate(c, d)) return LocatePointOnSegment(c, a, b) != FSegmentOff;
        const Crossing crossing = Cross(a, b, c, d);
        return !crossing.parallel && Within(crossing.u) && Within(crossing.t);
    }
    if (Degenerate(c, d))
        return std::fabs(X(a) - X(c)) <= kTolerance && std::fabs(Y(a) - Y(c)) <= kTolerance;
    return LocatePointOnSegment(a, c, d) != FSegmentOff;
}

bool SegmentTouchesInterior(const FPoint* a, const FPoint* b, const FPoint* c, const FPoint* d) {
    if (!a || !b || !c || !d || Degenerate(a, b)) return false;
    if (Degenerate(c, d)) return LocatePointOnSegment(c, a, b) == FSegmentInside;
    const Crossing crossing = Cross(a, b, c, d);
    return !crossing.parallel && Within(crossing.u) && StrictlyInside(crossing.t);
}

bool SegmentsOverlap(const FPoint* a, const FPoint* b, const FPoint* c, const FPoint* d) {
    if (!a || !b || !c || !d || Degenerate(a, b) || Degenerate(c, d)) return false;
    const Crossing crossing = Cross(a, b, c, d);
    if (crossing.parallel)
        return PointInsideSegment(c, a, b) || PointInsideSegment(d, a, b) ||
               PointInsideSegment(a, c, d);
    return (Within(crossing.u) && StrictlyInside(crossing.t)) ||
           (StrictlyInside(crossing.u) && Within(crossing.t));
}

bool SegmentsFoldBack(const FPoint* a, const FPoint* p, const FPoint* q) {
    if (!a || !p || !q) return false;
    constexpr int16_t kRadians = 2;
    const TG_PNT_2D pa = KernelPoint(a), pp = KernelPoint(p), pq = KernelPoint(q);
    double alpha = TG_ARCANGLE(kRadians, &pa, &pp);
    double beta = TG_ARCANGLE(kRadians, &pp, &pq);
    if (Equal(alpha, beta)) return false;  // straight on
    // Opposite directions differ by π: fold both into [0, π) and compare.
    const double half = kPi - (kPi * kTolerance + kTolerance);
    if (alpha >= half) alpha -= kPi;
    if (beta >= half) beta -= kPi;
    return Equal(alpha, beta);
}

double PlanDistanceToSegment(const FPoint* p, const FPoint* a, const FPoint* b) {
    if (!p || !a || !b) return std::numeric_limits<double>::infinity();
    const TG_POLY_3D vp = Vertex(p), va = Vertex(a), vb = Vertex(b);
    TG_POLY_3D foot{};
    ProjectPointOnLine(foot, vp, va, vb);
    if (IsPointWithinSegment(foot, va, vb)) return PointDistance2D(vp, foot);
    return std::min(PointDistance2D(vp, va), PointDistance2D(vp, vb));
}

// ---- a segment against the other segments of its object
// -------------------------------------------

bool PolylineCrossesSegment(FPolylineObject* object, const FPoint* p, const FPoint* q,
                            const char* source) {
    return WalkAgainstSegment(object, p, q, &SegmentsIntersect, source, __LINE__);
}

bool PolylineTouchesSegmentInterior(FPolylineObject* object, const FPoint* p, const FPoint* q,
                                    const char* source) {
    return WalkAgainstSegment(object, p, q, &SegmentTouchesInterior, source, __LINE__);
}
