// Plan geometry on float points: the formulas and the order of their roundings decide results of the
// calculation, so each step keeps the precision its contract in planegeometry.h states.
#include "calcsnd/planegeometry.h"

#include <cmath>
#include <cstdlib>

#include "tg/tg_database.h"
#include "tg/tg_entity.h"
#include "tg/tg_geom2d.h"
#include "tg/tg_list.h"
#include "tg/tg_services.h"

namespace
{

// The upper bound carries an absolute and a relative tolerance, which at 1 add up to two CALC_EPS;
// at 0 the relative part vanishes, so one is enough.
constexpr double kUnitLow = -CALC_EPS;
constexpr double kUnitHigh = 1.0 + 2 * CALC_EPS;

bool InUnitRange(float value)
{
    return value >= kUnitLow && value <= kUnitHigh;
}

// Tests each component by itself, so two differences just within CALC_EPS still count as no length
// although their diagonal exceeds it.
bool HasNoLength(double dx, double dy)
{
    return std::fabs(dx) <= CALC_EPS && std::fabs(dy) <= CALC_EPS;
}

// The ray from origin through through against the segment's line.
struct RayCut
{
    enum Kind { Degenerate, Parallel, Crossing } kind;
    float v = 0.0f;             // parallel: direction product
    float segmentParam = 0.0f;  // crossing: along the segment
    float rayParam = 0.0f;      // crossing: 1 - 1/s along the ray
};

// Solves start + t * d = origin + s * r by cross products, with d the segment and r the ray. The
// ray result is stored as 1 - 1/s: 0 at through, positive beyond it, negative between origin and
// through, above 1 behind origin. Origin (0,0), through (1,0) and segment (2,-1)-(2,1) give den =
// -2 and c = -4, so rayParam = 1 - 2/4 = 0.5 and segmentParam = 0.5.
RayCut CutRay(const PlanPoint& through, const PlanPoint& origin, const PlanSegment& segment)
{
    const double dx = double(segment.end.x) - segment.start.x;
    const double dy = double(segment.end.y) - segment.start.y;
    if (HasNoLength(dx, dy))
        return {RayCut::Degenerate};

    const double rx = double(through.x) - origin.x;
    const double ry = double(through.y) - origin.y;
    const double wx = double(segment.start.x) - origin.x;
    const double wy = double(segment.start.y) - origin.y;
    const double den = dx * ry - dy * rx;
    if (std::fabs(den) <= CALC_EPS) {
        // The sign of v tells whether ray and segment run the same way. x decides unless the ray
        // has practically no x extent, then y. Ray (1,0) against segment direction (-2,0) gives
        // -2. If through equals origin, v stays 0.
        double v = 0.0;
        if (std::fabs(rx) > CALC_EPS)
            v = rx * dx;
        else if (std::fabs(ry) > CALC_EPS)
            v = ry * dy;
        return {RayCut::Parallel, float(v)};
    }

    // c is rounded to float before both the tolerance test and the reciprocal; keeping it in
    // double would shift results near the limit. When origin lies on the segment's line, c is
    // about 0, 1/s has no value and r is set to 0.
    const float c = float(dx * wy - dy * wx);
    const double r = std::fabs(c) > CALC_EPS ? 1.0 - SafeReciprocal(c) * den : 0.0;
    const double t = (rx * wy - ry * wx) * SafeReciprocal(den);
    return {RayCut::Crossing, 0.0f, float(t), float(r)};
}

// In the degenerate case only the status is written, and t and r keep what the caller's hit held,
// so read the status first.
void FillHit(RayHit& hit, const RayCut& cut, double lo, double hi)
{
    switch (cut.kind) {
    case RayCut::Degenerate:
        hit.status = CROSS_DEGENERATE;
        break;
    case RayCut::Parallel:
        hit.status = ParallelCrossingClass(cut.v);
        // For a parallel ray t carries the direction product, not a position along the segment. r
        // = 1 is the limit of 1 - 1/s as the crossing moves off to infinity.
        hit.t = cut.v;
        hit.r = 1.0f;
        break;
    case RayCut::Crossing:
        hit.t = cut.segmentParam;
        hit.r = cut.rayParam;
        // The class is derived from the values already rounded to float, so status, t and r stored
        // in one hit agree with each other.
        hit.status = CrossingClass(hit.t, hit.r, lo, hi);
        break;
    }
}

void FillCrossing(SegmentCrossing& record, const RayCut& cut, const ParameterRange& range)
{
    switch (cut.kind) {
    case RayCut::Degenerate:
        record.classWord = CROSS_DEGENERATE;
        break;
    case RayCut::Parallel:
        SetParallelCrossing(record, cut.v);
        break;
    case RayCut::Crossing:
        ClassifyCrossingInRange(record, cut.segmentParam, cut.rayParam, range);
        break;
    }
}

} // namespace

bool RayHit::IsInFront() const
{
    return (status & 4) != 0
           && (status & (CROSS_START_AT_THROUGH | CROSS_END_AT_THROUGH | CROSS_THROUGH_BEFORE_START
                         | CROSS_THROUGH_AFTER_END)) == 0;
}

// Stricter than a test of bit 4: no other position bit within the mask may be set. IsBeyondInside
// wants that bit clear too, so one hit can never satisfy both.
bool RayHit::IsInFrontInside() const
{
    return (status & CROSS_POSITION_MASK) == 4;
}

bool RayHit::IsBeyondInside() const
{
    return (status & CROSS_POSITION_MASK) == 0;
}

// Returning 0 for a divisor within CALC_EPS makes the product it enters vanish instead of
// overflowing. Callers to whom that 0 would be misleading test the divisor themselves first.
double SafeReciprocal(double x)
{
    return std::fabs(x) <= CALC_EPS ? 0.0 : 1.0 / x;
}

// The differences are rounded to float before they are squared in double, which fixes the last
// digits of the result. Height is ignored.
double PlanDistance(const PlanPoint& a, const PlanPoint& b)
{
    const double dx = float(double(a.x) - b.x);
    const double dy = float(double(a.y) - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

// Returns 0 for a point left of the direction start to end (y upward), 1 for right, and 2 for a
// point on the endless line or a segment without length. For (0,0)-(2,0) and point (1,1), d = 1
// and dx > 0 give 0. The comparisons are exact, without CALC_EPS.
int SideOfSegment(const PlanSegment& segment, const PlanPoint& point)
{
    const float dx = segment.end.x - segment.start.x;
    const float dy = segment.end.y - segment.start.y;
    if (dx == 0.0f && dy == 0.0f)
        return 2;
    // A vertical segment has no slope to divide by, so the side comes from x alone, and the sign
    // of dy says which way is forward.
    if (dx == 0.0f) {
        const float d = point.x - segment.start.x;
        if (d == 0.0f)
            return 2;
        if (d > 0.0f)
            return dy > 0.0f ? 1 : 0;
        return dy < 0.0f ? 1 : 0;
    }
    const float d = float(point.y - (segment.start.y + (double(dy) / dx) * (double(point.x) - segment.start.x)));
    if (d == 0.0f)
        return 2;
    if (d > 0.0f)
        return dx > 0.0f ? 0 : 1;
    return dx > 0.0f ? 1 : 0;
}

// A positive angle, in radians, turns clockwise with y upward: (1,0) about the origin by pi/2
// becomes (0,-1). z is left alone.
void RotatePoint(PlanPoint& p, const PlanPoint& centre, float angle)
{
    const float c = float(std::cos(double(angle)));
    const float s = float(std::sin(double(angle)));
    // Both offsets are taken before p.x is overwritten, because the new y depends on the old x as
    // well.
    const float dx = p.x - centre.x;
    const float dy = p.y - centre.y;
    p.x = float(centre.x + double(c) * dx + double(s) * dy);
    p.y = float(centre.y - double(s) * dx + double(c) * dy);
}

// A result of 0 can also mean that the kernel found no line equation for one of the segments.
double SegmentAngle(const PlanSegment& a, const PlanSegment& b)
{
    const TG_PNT_2D a1{a.start.x, a.start.y}, a2{a.end.x, a.end.y};
    const TG_PNT_2D b1{b.start.x, b.start.y}, b2{b.end.x, b.end.y};
    TG_ILE lineA{}, lineB{};
    if (TG_LINEEQ_ILE(&a1, &a2, &lineA) != 0 || TG_LINEEQ_ILE(&b1, &b2, &lineB) != 0)
        return 0.0;
    return TG_ANGLE_LINES_RAD(&lineA, &lineB);
}

bool SegmentsIntersect(const PlanSegment& a, const PlanSegment& b, float& tA)
{
    float uB = 0.0f;
    return SegmentsIntersect(a, b, tA, uB);
}

// Returns true only if both parameters lie in the unit range, but writes tA and uB whenever the
// lines are not parallel; ShadowRanges relies on that. Parallel or zero-length input leaves both
// untouched. For a = (0,0)-(4,0) and b = (1,-1)-(1,3), den = 16 and both parameters are 4/16 =
// 0.25.
bool SegmentsIntersect(const PlanSegment& a, const PlanSegment& b, float& tA, float& uB)
{
    const double d1x = double(a.end.x) - a.start.x, d1y = double(a.end.y) - a.start.y;
    if (HasNoLength(d1x, d1y))
        return false;
    const double d2x = double(b.end.x) - b.start.x, d2y = double(b.end.y) - b.start.y;
    const double wx = double(a.start.x) - b.start.x, wy = double(a.start.y) - b.start.y;
    const double den = d1x * d2y - d1y * d2x;
    if (std::fabs(den) <= CALC_EPS)
        return false;
    const double inv = SafeReciprocal(den);
    uB = float((d1x * wy - d1y * wx) * inv);
    tA = float((d2x * wy - d2y * wx) * inv);
    return InUnitRange(uB) && InUnitRange(tA);
}

void PointAtParameter(PlanPoint& out, const PlanSegment& segment, const float& t)
{
    // Copied first because t is a reference and may refer to a coordinate of out. Values outside 0
    // to 1 extrapolate along the line.
    const double k = t;
    out.x = float(segment.start.x + (double(segment.end.x) - segment.start.x) * k);
    out.y = float(segment.start.y + (double(segment.end.y) - segment.start.y) * k);
    out.z = float(segment.start.z + (double(segment.end.z) - segment.start.z) * k);
}

// Moves p by twice its signed distance along the normal (dy, -dx). For the line (0,0)-(2,0) and p
// = (1,3), k = 6 * 2 / 4 = 3, so y becomes 3 - 3 * 2 = -3. A segment too short to give a direction
// yields k = 0, which copies p.
void MirrorPoint(PlanPoint& out, const PlanPoint& p, const PlanSegment& segment)
{
    const double dx = double(segment.end.x) - segment.start.x;
    const double dy = double(segment.end.y) - segment.start.y;
    const double len2 = dx * dx + dy * dy;
    const double k = std::fabs(len2) <= CALC_EPS
                         ? 0.0
                         : ((double(p.y) - segment.end.y) * dx - (double(p.x) - segment.end.x) * dy) * 2.0 / len2;
    // p is read completely before out is written, so a point can be mirrored in place.
    const float z = p.z;
    const double px = p.x, py = p.y;
    out.x = float(px + k * dy);
    out.y = float(py - k * dx);
    out.z = z;
}

void IntersectRay(RayHit& hit, const PlanPoint& through, const PlanPoint& origin, const PlanSegment& segment)
{
    FillHit(hit, CutRay(through, origin, segment), 0.0, 1.0);
}

void IntersectRay(RayHit& hit, const PlanPoint& through, const PlanPoint& origin, const PlanSegment& segment,
                  const ParamRange& bounds)
{
    FillHit(hit, CutRay(through, origin, segment), bounds.lo, bounds.hi);
}

void CrossSegmentWithRay(SegmentCrossing& record, const PlanPoint& through, const PlanPoint& origin,
                         const PlanSegment& segment)
{
    FillCrossing(record, CutRay(through, origin, segment), ParameterRange{});
}

void CrossSegmentWithRayInRange(SegmentCrossing& record, const PlanPoint& through, const PlanPoint& origin,
                                const PlanSegment& segment, const ParameterRange& range)
{
    FillCrossing(record, CutRay(through, origin, segment), range);
}

// On false, range is not touched. Centre (0,0), radius 5 and segment (-10,3)-(10,3) give cross =
// -3, h = 4 and proj = 10, so the range is 6/20 to 14/20, that is 0.3 to 0.7.
bool ClipSegmentToCircle(const PlanPoint& centre, float radius, const PlanSegment& segment, ParamRange& range)
{
    const double w1x = double(centre.x) - segment.start.x, w1y = double(centre.y) - segment.start.y;
    const double w2x = double(centre.x) - segment.end.x, w2y = double(centre.y) - segment.end.y;
    const double r2 = double(radius) * radius;
    // A circle is convex, so two ends strictly inside mean the whole segment is. This also settles
    // a zero-length segment inside before the division by length.
    if (r2 > w1x * w1x + w1y * w1y && r2 > w2x * w2x + w2y * w2y) {
        range.lo = 0.0f;
        range.hi = 1.0f;
        return true;
    }
    const double dx = double(segment.end.x) - segment.start.x;
    const double dy = double(segment.end.y) - segment.start.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A point that is not strictly inside has no part inside.
    if (length == 0.0)
        return false;
    const double ux = dx / length, uy = dy / length, inv = 1.0 / length;
    const double cross = ux * w1y - uy * w1x;
    const double disc = r2 - cross * cross;
    // Written so that a radius or coordinate that is not a number misses too.
    if (!(disc > 0.0))
        return false;
    const double proj = ux * w1x + uy * w1y;
    const double h = std::sqrt(disc);
    ParamRange chord;
    chord.Set(float((proj - h) * inv), float((proj + h) * inv));
    // A positive disc only shows that the endless line cuts the circle; the chord may still lie
    // wholly before or after the segment.
    if (chord.IsOutsideUnit())
        return false;
    chord.ClampToUnit();
    range = chord;
    return true;
}

// h1 and h2 project the back segment's ends onto the front one, h3 and h4 the front's ends onto
// the back one. The cases pair these into the covering part of front and the covered part of back.
// Both outputs stay untouched on false.
bool ShadowRanges(const PlanPoint& viewpoint, const PlanSegment& frontSegment, const PlanSegment& backSegment,
                  ParamRange& front, ParamRange& back)
{
    RayHit h1, h2;
    IntersectRay(h1, backSegment.start, viewpoint, frontSegment);
    IntersectRay(h2, backSegment.end, viewpoint, frontSegment);
    if (h1.t == h2.t)
        return false;
    if (!h1.IsInFront() && !h2.IsInFront())
        return false;

    // The return value is ignored on purpose: the parameters serve only the cases below where the
    // covered part ends at the point in which the segments cross.
    float tF = 0.0f, uB = 0.0f;
    SegmentsIntersect(frontSegment, backSegment, tF, uB);

    if (h1.IsInFrontInside() && h2.IsInFrontInside()) {
        back.Set(0.0f, 1.0f);
        front.Set(h1.t, h2.t);
        return true;
    }

    RayHit h3, h4;
    IntersectRay(h3, frontSegment.start, viewpoint, backSegment);
    IntersectRay(h4, frontSegment.end, viewpoint, backSegment);

    // The back start is covered, so the covered part runs from 0 to a projected front end or the
    // crossing. From (0,0), front (-1,1)-(1,1) and back (0,2)-(4,2) give h1.t = 0.5 and h4.t =
    // 0.5: back 0 to 0.5, front 0.5 to 1.
    if (h1.IsInFrontInside()) {
        if (h3.IsBeyondInside()) {
            back.Set(0.0f, h3.t);
            front.Set(0.0f, h1.t);
        } else if (h4.IsBeyondInside()) {
            back.Set(0.0f, h4.t);
            front.Set(h1.t, 1.0f);
        } else {
            back.Set(0.0f, uB);
            front.Set(h1.t, tF);
        }
        return true;
    }
    if (h2.IsInFrontInside()) {
        if (h3.IsBeyondInside()) {
            back.Set(h3.t, 1.0f);
            front.Set(0.0f, h2.t);
        } else if (h4.IsBeyondInside()) {
            back.Set(h4.t, 1.0f);
            front.Set(h2.t, 1.0f);
        } else {
            back.Set(uB, 1.0f);
            front.Set(h2.t, tF);
        }
        return true;
    }
    // Neither back end is covered here, so the front segment can only cover a stretch in the
    // middle of the back one.
    if (h3.IsBeyondInside() && h4.IsBeyondInside()) {
        back.Set(h3.t, h4.t);
        front.Set(0.0f, 1.0f);
        return true;
    }
    if (h3.IsBeyondInside()) {
        back.Set(h3.t, uB);
        front.Set(0.0f, tF);
        return true;
    }
    if (h4.IsBeyondInside()) {
        back.Set(h4.t, uB);
        front.Set(tF, 1.0f);
        return true;
    }
    return false;
}

void AddPointEntity(TG_DATA_AREA* drawing, const char* layer, const char* linetype, const PlanPoint& point)
{
    if (!drawing || !drawing->entities)
        return;
    TG_PNT_ENT* data = TG_CREATE_PNT_ENT();
    TG_ENTITY* entity = data ? TG_CREATE_ENTITY() : nullptr;
    if (!entity) {
        // Without an entity nothing else owns the point data, so it is released here; free accepts
        // the null left by a failed first allocation.
        std::free(data);
        return;
    }
    TG_SET_PNT_ENT(point.x, point.y, point.z, 0.0, data);
    const double extents[6] = {point.x, point.y, point.z, point.x, point.y, point.z};
    TG_SET_ENTITY(TG_POINT, "", layer, linetype, 0.0, 0.0, 256, 0, 0.0, 0.0, 1.0, extents, nullptr, data, entity);
    // Position 1: behind the tail. The entity is the drawing's once the item exists.
    if (LL_ADD_LIST_ITEM(drawing->entities, 1, entity, TG_POINT) != 1)
        TG_PURGE_ENTITY(entity);
}
