#pragma once
// The polygon of a closed outline (a ground, tree or contour zone, a closed DXF polyline) in the
// drawing kernel's form, an LL list of TG_POLY_3D vertex records, so that the kernel's point-in-polygon
// and on-outline tests apply to it in place; with an edge-crossing test, a vertex lookup, the bounding
// corners and the distance to the outline. Beside it three plane functions on vertex records.
//
// A built polygon of count vertices holds: vertex i has number i; item i has data = vertex i, data type
// 63, prev = item i - 1 (none for item 0), next = item i + 1 (none for the last); the list header has
// head item 0, tail item count - 1, current item 0 and count. The first vertex is not repeated at the
// end: the closing edge from the last vertex to the first is implied. An empty polygon has no list, and
// every test on it answers false (the distance 0).
#include <cstdint>

#include "calcsnd/planegeometry.h"
#include "tg/tg_types.h"

class PolyWrapLL
{
public:
    // The closed outline through the points, in order (x, y, z); empty for a null array or n < 1.
    PolyWrapLL(const PlanPoint* points, int16_t n);
    // The n points (x[i], y[i], 0); empty when n < 3 or an array is null. The arrays are copied.
    PolyWrapLL(int16_t n, const float* x, const float* y);
    ~PolyWrapLL();
    PolyWrapLL(const PolyWrapLL&) = delete;
    PolyWrapLL& operator=(const PolyWrapLL&) = delete;

    bool IsEmpty() const { return list == nullptr; }
    int16_t Count() const { return count; }
    // The kernel's list (null while empty); the polygon keeps owning it.
    LL_LIST* List() const { return list; }

    // True when the plan position is strictly inside (a point on the outline is not).
    bool Contains(const PlanPoint& point) const;
    bool Contains(const TG_POLY_3D& vertex) const;
    bool Contains(const TG_PNT_2D& point) const;
    // True when the segment from a to b meets an edge, the closing edge included. An edge whose cross
    // product with the segment is not above 1e-7 in magnitude (parallel, or along it) never counts.
    bool Crosses(const TG_PNT_2D& a, const TG_PNT_2D& b) const;
    // True when the plan position lies on the outline, the closing edge included.
    bool IsOnBoundary(const PlanPoint& point) const;
    // True, and z = the vertex's z as a float, for the first vertex whose x and y lie within
    // |v| * 1e-7 + 1e-7 of the point's; false with z untouched when none does.
    bool FindVertexZ(const PlanPoint& point, float& z) const;
    // Smallest (largest) x and y of the vertices into corner, z = 0; each comparison is against the
    // float already stored in corner. An empty polygon leaves corner unchanged.
    void GetMinCorner(PlanPoint& corner) const;
    void GetMaxCorner(PlanPoint& corner) const;
    // Plan distance from p to the nearest point of the outline (the closing edge included); 0 when
    // empty.
    double DistanceToBoundary(const TG_POLY_3D& p) const;

    // The edge test behind Crosses, over the vertex list: true when the line meets an edge between
    // consecutive items or the closing edge from the tail back to the head. The list's current item is
    // left on its head.
    static bool SegmentMeetsEdge(const TG_LINE_2D& line, LL_LIST* polygon);

private:
    bool Allocate();
    void Link();

    LL_LIST* list = nullptr;            // owned; null while empty
    LL_ITEM* items = nullptr;           // owned, count items
    TG_POLY_3D* vertices = nullptr;     // owned, count vertices
    int16_t count = 0;
};

// Foot of the perpendicular from p onto the line a-b, with p's z; out's vertex number is untouched.
// A coordinate in which the line has exactly no extent is taken from a; a line whose squared length
// is not above 1e-7 gives p itself (apart from such a coordinate).
void ProjectPointOnLine(TG_POLY_3D& out, const TG_POLY_3D& p, const TG_POLY_3D& a, const TG_POLY_3D& b);
// True when p lies within the closed x range and the closed y range of a and b (no tolerance).
bool IsPointWithinSegment(const TG_POLY_3D& p, const TG_POLY_3D& a, const TG_POLY_3D& b);
// Plan distance.
double PointDistance2D(const TG_POLY_3D& a, const TG_POLY_3D& b);
