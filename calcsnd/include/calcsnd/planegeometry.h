#pragma once
// Plan (x, y) geometry of the calculation on points and segments held as plain values: distance, side
// of a line, rotation, mirror image, segment-segment intersection, the intersection of a sight ray
// with a segment and its class word (crossing.h), the part of a segment inside a circle, the part of
// one segment that hides another from a viewpoint, and a point entity dropped into a drawing.
//
// Coordinates are 32-bit floats in feet, as a run stores them: every coordinate a function writes is
// rounded to float. Arithmetic runs in double precision on the float coordinates; a parameter handed
// back through a float is rounded before any test on it. A value counts as zero at or below 1e-7; a
// parameter lies in the closed unit range when it is within [-1e-7, 1.0000002]. No function reports an
// error: degenerate input gives the result stated per call.
#include <cstdint>

#include "calcsnd/crossing.h"

struct TG_DATA_AREA;

// A point of a run in plan with its height.
struct PlanPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// A segment from start to end; its parameter runs from 0 at the start to 1 at the end.
struct PlanSegment
{
    PlanPoint start;
    PlanPoint end;
};

// The hit of a ray with a segment's line. status holds the class word of crossing.h; t is the
// parameter of the hit along the segment; r the parameter along the ray, r = 1 - 1/s with s = 0 at the
// ray's origin and 1 at its through point. A new hit holds status 0x8000 and t = r = 0.
struct RayHit
{
    uint32_t status = CROSS_DEGENERATE;
    float t = 0.0f;
    float r = 0.0f;

    float* Param() { return &t; }
    // Strictly between origin and through point: bit 4 set, none of 0x10, 0x20, 0x400, 0x800.
    bool IsInFront() const;
    // Position code 4: strictly inside the segment, in front of the through point.
    bool IsInFrontInside() const;
    // Position code 0: strictly inside the segment, beyond the through point. Also true for a
    // degenerate segment (status 0x8000), whose low bits are 0.
    bool IsBeyondInside() const;
};

// 1/x; 0 when |x| <= 1e-7.
double SafeReciprocal(double x);

// sqrt(dx^2 + dy^2), each difference first rounded to float.
double PlanDistance(const PlanPoint& a, const PlanPoint& b);

// 0 left of the directed segment, 1 right of it, 2 on its line or for a segment of zero length
// (x east, y north; the comparisons are exact, on float differences).
int SideOfSegment(const PlanSegment& segment, const PlanPoint& point);

// Turns p clockwise by angle (radians) about centre in plan; z untouched. cos and sin are rounded to
// float; the new x is stored before the new y is computed from the old offsets.
void RotatePoint(PlanPoint& p, const PlanPoint& centre, float angle);

// The acute angle (0 to pi/2, radians) between the lines of the two segments, by the drawing kernel's
// line equations; 0 when a segment has no length.
double SegmentAngle(const PlanSegment& a, const PlanSegment& b);

// True when the segments cross with both parameters in the closed unit range; tA is the crossing's
// parameter on a, uB on b, both written before the test. False without writing anything when a has no
// length (|dx| and |dy| <= 1e-7) or the segments are parallel (|determinant| <= 1e-7).
bool SegmentsIntersect(const PlanSegment& a, const PlanSegment& b, float& tA);
bool SegmentsIntersect(const PlanSegment& a, const PlanSegment& b, float& tA, float& uB);

// out = start + t * (end - start) in x, y and z.
void PointAtParameter(PlanPoint& out, const PlanSegment& segment, const float& t);

// out = the mirror image of p in the line of the segment, out.z = p.z; a segment of no length leaves
// the point where it is.
void MirrorPoint(PlanPoint& out, const PlanPoint& p, const PlanSegment& segment);

// The hit of the ray from origin through through with the segment's line, classified against [0, 1]
// (or against bounds). A degenerate segment sets status 0x8000 and leaves t and r; a parallel pair
// gets the parallel class with t = v (the product of the x, else y, components of the directions, 0
// when the ray has no extent) and r = 1.
void IntersectRay(RayHit& hit, const PlanPoint& through, const PlanPoint& origin, const PlanSegment& segment);
void IntersectRay(RayHit& hit, const PlanPoint& through, const PlanPoint& origin, const PlanSegment& segment,
                  const ParamRange& bounds);

// The same intersection filling a crossing record: s along the segment, t along the line.
void CrossSegmentWithRay(SegmentCrossing& record, const PlanPoint& through, const PlanPoint& origin,
                         const PlanSegment& segment);
void CrossSegmentWithRayInRange(SegmentCrossing& record, const PlanPoint& through, const PlanPoint& origin,
                                const PlanSegment& segment, const ParameterRange& range);

// True with the parameter range of the segment inside the circle, clamped to [0, 1]: (0, 1) when both
// ends are strictly inside. False when the line misses or touches the circle, when the chord lies at
// or before the start or at or after the end, and for a segment of no length not wholly inside.
bool ClipSegmentToCircle(const PlanPoint& centre, float radius, const PlanSegment& segment, ParamRange& range);

// True when part of the back segment is hidden from the viewpoint by the front segment; then back is
// the hidden range along the back segment and front the range of the front segment that hides it.
// False (ranges untouched) when the rays through the back segment's ends meet the front segment at one
// parameter, when neither meets it in front of the back segment, or when no hidden part is found.
bool ShadowRanges(const PlanPoint& viewpoint, const PlanSegment& frontSegment, const PlanSegment& backSegment,
                  ParamRange& front, ParamRange& back);

// Appends a POINT entity at the point's x, y, z to the end of the drawing's entity list: empty handle,
// the given layer and linetype, elevation and thickness 0, colour 256 (by layer), flag 0, extrusion
// (0, 0, 1), no extended data, the point itself as its extents box. Nothing happens, and nothing is
// left allocated, when the drawing is null or a record or list item cannot be made.
void AddPointEntity(TG_DATA_AREA* drawing, const char* layer, const char* linetype, const PlanPoint& point);
