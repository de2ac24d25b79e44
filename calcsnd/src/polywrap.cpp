// The polygon of a closed outline over the drawing kernel's list, and the plane functions on vertex
// records that its distance to the outline uses.
#include "calcsnd/polywrap.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "tg/tg_list.h"
#include "tg/tg_polygon2d.h"
#include "tg/tg_services.h"

// The kernel's polygon tests read each item as a plane vertex record; a space vertex record begins
// with the same fields at the same places, so they apply to this list unchanged.
static_assert(offsetof(TG_POLY_3D, vertex) == offsetof(TG_POLY_2D, vertex));
static_assert(offsetof(TG_POLY_3D, x) == offsetof(TG_POLY_2D, x));
static_assert(offsetof(TG_POLY_3D, y) == offsetof(TG_POLY_2D, y));

namespace
{

// The tolerance grows with the reference, not with value, so the arguments are not
// interchangeable. At 1000 it is 1000 * 1e-7 + 1e-7, about 0.0001.
bool WithinTolerance(double value, double reference)
{
    return std::fabs(value - reference) <= std::fabs(reference) * CALC_EPS + CALC_EPS;
}

// Bound of an edge fraction: 1 + (|1| * 1e-7 + 1e-7).
constexpr double kFractionUpper = 1.0 + 2 * CALC_EPS;

bool InFraction(double value)
{
    return value >= -CALC_EPS && value <= kFractionUpper;
}

// Does the line meet the edge from cur to prev?
bool LineMeetsEdge(const TG_LINE_2D& line, const TG_POLY_3D& prev, const TG_POLY_3D& cur)
{
    // The edge vector runs from cur to prev, so alongEdge is 0 at cur and 1 at prev. For the line
    // (0,0)-(4,0), cur (1,-1) and prev (1,3), det = -16 and both fractions are -4 / -16 = 0.25.
    const double ex = prev.x - cur.x, ey = prev.y - cur.y;
    const double lx = line.end.x - line.start.x, ly = line.end.y - line.start.y;
    const double wx = cur.x - line.start.x, wy = cur.y - line.start.y;
    const double det = ex * ly - ey * lx;
    // Parallel lines give false even when they overlap, and so does an edge of two equal vertices,
    // whose det is 0.
    if (std::fabs(det) <= CALC_EPS)
        return false;
    const double r = TG_INVERSE(det);
    const double alongLine = (ex * wy - ey * wx) * r;
    const double alongEdge = (lx * wy - ly * wx) * r;
    return InFraction(alongLine) && InFraction(alongEdge);
}

} // namespace

// Accepts a single point, while the constructor from coordinate arrays asks for three. A rejected
// or failed construction leaves no list, and the queries test for that.
PolyWrapLL::PolyWrapLL(const PlanPoint* points, int16_t n)
{
    if (!points || n < 1)
        return;
    // Set before Allocate, which sizes both arrays by it. After a failed allocation count is still
    // n, so it does not show whether the polygon is usable; list does.
    count = n;
    if (!Allocate())
        return;
    for (int16_t i = 0; i < n; ++i)
        TG_SET_POLY_3D(points[i].x, points[i].y, points[i].z, i, &vertices[i]);
    Link();
}

PolyWrapLL::PolyWrapLL(int16_t n, const float* x, const float* y)
{
    count = n;
    if (n < 3 || !x || !y)
        return;
    if (!Allocate())
        return;
    for (int16_t i = 0; i < n; ++i)
        TG_SET_POLY_3D(x[i], y[i], 0.0, i, &vertices[i]);
    Link();
}

// The items are elements of one array and point into the vertex array, so the blocks are deleted
// whole and no item may be freed singly.
PolyWrapLL::~PolyWrapLL()
{
    delete list;
    delete[] items;
    delete[] vertices;
}

// Items, vertices and the header, in that order; the list exists only when all three do. A block
// allocated before a failed one stays owned until destruction.
bool PolyWrapLL::Allocate()
{
    items = new (std::nothrow) LL_ITEM[count];
    if (!items)
        return false;
    vertices = new (std::nothrow) TG_POLY_3D[count];
    if (!vertices)
        return false;
    list = new (std::nothrow) LL_LIST;
    return list != nullptr;
}

// Needs a successful Allocate and count of at least 1. The chain ends in null at both sides rather
// than closing on itself; the closing edge is supplied by the code that walks it.
void PolyWrapLL::Link()
{
    for (int16_t i = 0; i < count; ++i) {
        items[i].data = &vertices[i];
        items[i].type = TG_TYPE_POLY_3D;
        items[i].prev = i > 0 ? &items[i - 1] : nullptr;
        items[i].next = i + 1 < count ? &items[i + 1] : nullptr;
    }
    list->head = &items[0];
    list->tail = &items[count - 1];
    list->curr = &items[0];
    list->count = count;
}

bool PolyWrapLL::Contains(const PlanPoint& point) const
{
    TG_PNT_2D p;
    TG_SET_PNT_2D(point.x, point.y, &p);
    return Contains(p);
}

bool PolyWrapLL::Contains(const TG_POLY_3D& vertex) const
{
    TG_PNT_2D p;
    TG_SET_PNT_2D(vertex.x, vertex.y, &p);
    return Contains(p);
}

// The other overloads end here after dropping z. A polygon without a list contains nothing.
bool PolyWrapLL::Contains(const TG_PNT_2D& point) const
{
    return list && TG_INPOLYGONL(&point, list);
}

// Although const, this moves the list's shared current pointer, so it must not be called in the
// middle of another walk over the same list that uses that pointer.
bool PolyWrapLL::Crosses(const TG_PNT_2D& a, const TG_PNT_2D& b) const
{
    if (!list)
        return false;
    TG_LINE_2D line;
    TG_SET_LINE_2D(a.x, a.y, b.x, b.y, &line);
    return SegmentMeetsEdge(line, list);
}

// Starts with prev at the head and tests one edge per move. Three vertices give the edges 0-1, 1-2
// and 2-0, the last on the wrapping move. A single vertex wraps at once and is compared with
// itself, which meets nothing.
bool PolyWrapLL::SegmentMeetsEdge(const TG_LINE_2D& line, LL_LIST* polygon)
{
    if (!polygon || !polygon->head)
        return false;
    LL_SET_LIST_CURRPNTR(polygon, 0);
    const TG_POLY_3D* prev = static_cast<const TG_POLY_3D*>(LL_GET_LIST_DATA(polygon));
    bool meets = false;
    while (!meets) {
        // The move past the tail wraps to the head: that last step is the closing edge.
        const bool wrapped = LL_SET_LIST_CURRPNTR(polygon, 2) == 0;
        const TG_POLY_3D* cur = static_cast<const TG_POLY_3D*>(LL_GET_LIST_DATA(polygon));
        meets = LineMeetsEdge(line, *prev, *cur);
        if (wrapped)
            break;
        prev = cur;
    }
    // Puts the current pointer back at the head on the early exit as well, so the next user does
    // not start at the edge that was hit.
    LL_SET_LIST_CURRPNTR(polygon, 0);
    return meets;
}

bool PolyWrapLL::IsOnBoundary(const PlanPoint& point) const
{
    if (!list)
        return false;
    TG_PNT_2D p;
    TG_SET_PNT_2D(point.x, point.y, &p);
    return TG_ONPOLYGONL(&p, list);
}

// With several vertices at the same plan position the first in outline order supplies the height.
// z is unchanged when none matches.
bool PolyWrapLL::FindVertexZ(const PlanPoint& point, float& z) const
{
    if (!list)
        return false;
    for (int16_t i = 0; i < count; ++i) {
        if (WithinTolerance(vertices[i].x, point.x) && WithinTolerance(vertices[i].y, point.y)) {
            z = float(vertices[i].z);
            return true;
        }
    }
    return false;
}

// x and y are minimised independently, so the corner need not be a vertex: (0,5) and (3,1) give
// (0,1). Without a list, corner keeps the caller's values.
void PolyWrapLL::GetMinCorner(PlanPoint& corner) const
{
    if (!list)
        return;
    corner = {float(vertices[0].x), float(vertices[0].y), 0.0f};
    for (int16_t i = 1; i < count; ++i) {
        if (corner.x > vertices[i].x)
            corner.x = float(vertices[i].x);
        if (corner.y > vertices[i].y)
            corner.y = float(vertices[i].y);
    }
}

void PolyWrapLL::GetMaxCorner(PlanPoint& corner) const
{
    if (!list)
        return;
    corner = {float(vertices[0].x), float(vertices[0].y), 0.0f};
    for (int16_t i = 1; i < count; ++i) {
        if (corner.x < vertices[i].x)
            corner.x = float(vertices[i].x);
        if (corner.y < vertices[i].y)
            corner.y = float(vertices[i].y);
    }
}

// For each edge takes the perpendicular distance if its foot falls on the edge, else the distance
// to the nearer end. For p = (5,4) and edge (0,0)-(3,0) the foot (5,0) lies outside, so the end
// (3,0) gives sqrt(20), about 4.47. A result of 0 means on the boundary or no list.
double PolyWrapLL::DistanceToBoundary(const TG_POLY_3D& p) const
{
    if (!list)
        return 0.0;
    double nearest = 0.0;
    bool first = true;
    for (const LL_ITEM* item = list->head; item; item = item->next) {
        const TG_POLY_3D& u = *static_cast<const TG_POLY_3D*>(item->data);
        // The last item has no successor, so the head is taken as its end point and closes the
        // outline.
        const TG_POLY_3D& v = *static_cast<const TG_POLY_3D*>((item->next ? item->next : list->head)->data);
        TG_POLY_3D foot = p;
        ProjectPointOnLine(foot, p, u, v);
        const double distance = IsPointWithinSegment(foot, u, v)
                                    ? PointDistance2D(p, foot)
                                    : std::fmin(PointDistance2D(p, u), PointDistance2D(p, v));
        if (first || distance < nearest)
            nearest = distance;
        first = false;
    }
    return nearest;
}

// u is the signed offset from the line divided by the length. For p = (1,3) and the line
// (0,0)-(2,0), u = 6 / 4 = 1.5 and the foot is (1,0).
void ProjectPointOnLine(TG_POLY_3D& out, const TG_POLY_3D& p, const TG_POLY_3D& a, const TG_POLY_3D& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double u = 0.0;
    if (std::fabs(length2) > CALC_EPS)
        u = ((p.y - b.y) * dx - (p.x - b.x) * dy) / length2;
    // On a vertical or horizontal line the fixed coordinate is copied from a instead of computed.
    // The box in IsPointWithinSegment has no width there and no tolerance, so one rounding error
    // would push the foot outside.
    const double x = dx == 0.0 ? a.x : p.x + u * dy;
    const double y = dy == 0.0 ? a.y : p.y - u * dx;
    out.x = x;
    out.y = y;
    out.z = p.z;
}

// Checks only the bounding box of a and b, which is sufficient for points already on their line,
// such as the projected foot.
bool IsPointWithinSegment(const TG_POLY_3D& p, const TG_POLY_3D& a, const TG_POLY_3D& b)
{
    if (p.x < std::fmin(a.x, b.x) || p.x > std::fmax(a.x, b.x))
        return false;
    return !(p.y < std::fmin(a.y, b.y) || p.y > std::fmax(a.y, b.y));
}

double PointDistance2D(const TG_POLY_3D& a, const TG_POLY_3D& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}
