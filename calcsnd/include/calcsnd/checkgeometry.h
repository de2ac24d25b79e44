#pragma once
// The plan-geometry predicates of the input checks: coincidence, contact and crossing of stored
// points and segments, with the checks' one tolerance rule. The plane primitives they stand on are
// the drawing kernel's (point on line, same point, direction angle) and planegeometry.h/polywrap.h.
//
// Points are the run's stored points (FPoint, x, y, z as 32-bit floats in feet); arithmetic is in
// double precision on those values unless a call says float. A segment is an ordered pair of points
// (start, end), in plan. Tolerance: a equals b, b the reference, when |a - b| <= |b| x 1e-7 + 1e-7.
// A segment is degenerate when |dx| and |dy| of end minus start are both at most 1e-7.
//
// Crossing parameters of a-b and c-d: D = d1.x d2.y - d1.y d2.x with d1 = b - a, d2 = d - c; the
// segments are parallel when |D| <= 1e-7. Otherwise t (along a-b) and u (along c-d), rounded to
// float, lie "within" when -1e-7 <= v <= 1.0000002 and "strictly inside" when
// 1e-7 < v < 0.9999998.
//
// A null point is no point: predicates answer false, LocatePointOnSegment 0, PlanDistanceToSegment
// infinity.
class FPoint;
class FPolylineObject;

// The database source of the reports of these predicates.
inline constexpr const char* kInputCheckSource = "calcsnd/inputchk";

// Where LocatePointOnSegment finds a point.
enum FSegmentLocation : int {
    FSegmentOff = 0,  // not on the segment
    FSegmentAtStart = 1,
    FSegmentAtEnd = 2,
    FSegmentInside = 3,  // on it, at neither end
};

// a.x equals b.x and a.y equals b.y.
bool SamePlanPoint(const FPoint* a, const FPoint* b);
// SamePlanPoint and a.z equals b.z.
bool SamePoint(const FPoint* a, const FPoint* b);
// a.z equals b.z.
bool SameElevation(const FPoint* a, const FPoint* b);
// a-b and c-d have the same ends (SamePoint), in either direction.
bool SameSegment(const FPoint* a, const FPoint* b, const FPoint* c, const FPoint* d);

// Off when p is not on a-b (the kernel's point-on-line test); else at the start or at the end when
// p coincides with it (the kernel's same-point test: |dx| and |dy| at most 1e-7), inside otherwise.
int LocatePointOnSegment(const FPoint* p, const FPoint* a, const FPoint* b);
// p is on a-b and coincides with neither end.
bool PointInsideSegment(const FPoint* p, const FPoint* a, const FPoint* b);

// The segments meet, ends included. A degenerate c-d meets a-b when it lies on it; a degenerate a-b
// meets c-d when it lies on it (or coincides with a degenerate c-d). Parallel segments, collinear
// ones included, do not meet. Otherwise both parameters lie within.
bool SegmentsIntersect(const FPoint* a, const FPoint* b, const FPoint* c, const FPoint* d);
// c-d meets a-b at a point strictly inside a-b: false for a degenerate a-b and for parallel
// segments; a degenerate c-d when it lies strictly inside a-b; otherwise u within and t strictly
// inside.
bool SegmentTouchesInterior(const FPoint* a, const FPoint* b, const FPoint* c, const FPoint* d);
// The segments meet at a point strictly inside at least one of them (a T-junction, a crossing), or
// overlap when collinear. False when either is degenerate, for segments that meet only end to end
// (an L-junction) and for collinear ones that share no more than an end, or are identical.
bool SegmentsOverlap(const FPoint* a, const FPoint* b, const FPoint* c, const FPoint* d);
// p-q runs back along the direction of a-p: the polyline a, p, q doubles back on itself. Straight
// on and turns give false.
bool SegmentsFoldBack(const FPoint* a, const FPoint* p, const FPoint* q);
// Plan distance from p to the segment a-b: to the foot of the perpendicular when it lies within the
// segment, else to the nearer end.
double PlanDistanceToSegment(const FPoint* p, const FPoint* a, const FPoint* b);

// Some segment s-e of the object meets p-q, where p and q are points of the object itself, compared
// with the walked points by identity (the same loaded point): a segment that starts at p is passed
// over; the segment that ends at p counts when a, p, q fold back (s, p, q); the one that starts at
// q when p, q, e fold back; any other when SegmentsIntersect(p, q, s, e). A closed object's closing
// segment is walked too. The walk leaves the object's point set where it found it. A walk that
// fails is reported with ReportDbError under the caller's source (the input check's by default)
// and answers false; so does a null object.
bool PolylineCrossesSegment(FPolylineObject* object, const FPoint* p, const FPoint* q,
                            const char* source = kInputCheckSource);
// The same walk, where the other segments count when SegmentTouchesInterior(p, q, s, e).
bool PolylineTouchesSegmentInterior(FPolylineObject* object, const FPoint* p, const FPoint* q,
                                    const char* source = kInputCheckSource);
