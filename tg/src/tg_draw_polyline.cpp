// Polylines: the vertices become a buffer of points (bulged segments replaced by chains of arc
// points), drawn as thin lines or as a band of quadrilaterals with mitred joins; polygon and polyface
// meshes as wire frames.
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tg/tg_arc2d.h"
#include "tg/tg_color.h"
#include "tg/tg_draw.h"
#include "tg/tg_geom2d.h"
#include "tg/tg_geom3d.h"
#include "tg/tg_list.h"
#include "tg/tg_services.h"
#include "tg/tg_view.h"
#include "tg_draw_internal.h"
#include "tg_internal.h"

namespace {

// Turns a polyline entity into line segments or filled quadrilaterals. tg_draw_polyline sets the
// style, copies the flags into the screen globals and picks a drawer from them. Plain and fitted
// polylines are gathered once into a PointBuffer, with bulges already cut into short chords, and
// the buffer is then drawn in each viewport as thin lines or as a band. Meshes skip the buffer and
// join vertices by their position in the vertex list. The thin and wide drawers learn whether the
// polyline is closed from the flags in the globals, so those must be set first.
constexpr uint8_t kClosed = 1;
constexpr uint8_t kCurveFit = 2;
constexpr uint8_t kSplineFit = 4;
constexpr uint8_t kPolygonMesh = 16;
// Closes a polygon mesh along its columns' count, N; kClosed does the same along M.
constexpr uint8_t kMeshClosedN = 32;
constexpr uint8_t kPolyfaceMesh = 64;
// Tested against a vertex's flags, not the polyline's, so sharing the value 16 with kPolygonMesh
// causes no clash.
constexpr int16_t kSplineFrameVertex = 16;

// The point buffer of one drawing call; grows with the points actually produced.
struct PointBuffer {
    TG_PLINE_PNT* data = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    // Stays set once an allocation has failed. Points pushed after that may be lost, so the flag
    // is checked before anything is drawn.
    bool failed = false;

    ~PointBuffer() { std::free(data); }
    bool reserve(int32_t n)
    {
        if (n <= capacity)
            return true;
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // allocated; assigning it straight to data would lose that block.
        auto* p = static_cast<TG_PLINE_PNT*>(std::realloc(data, sizeof(TG_PLINE_PNT) * static_cast<size_t>(n)));
        if (!p) {
            failed = true;
            return false;
        }
        data = p;
        capacity = n;
        return true;
    }
    void push(const TG_PLINE_PNT& p)
    {
        // Grows by doubling, from at least 16: a full buffer of 20 goes to 40. If that fails the
        // point is dropped and failed tells the caller.
        if (count == capacity && !reserve(capacity < 16 ? 16 : capacity * 2))
            return;
        data[count++] = p;
    }
};

// Null for a missing item, an item without an entity or an entity without data, so callers can
// pass the end of the list.
const TG_VERTEX_ENT* vertexOf(const LL_ITEM* item)
{
    if (!item || !item->data)
        return nullptr;
    return static_cast<const TG_VERTEX_ENT*>(TG_GET_ENTITY_DATA(static_cast<const TG_ENTITY*>(item->data)));
}

int16_t colorOf(const LL_ITEM* item)
{
    return item && item->data ? static_cast<const TG_ENTITY*>(item->data)->color : 256;
}

// Reads the copy of the flags that tg_draw_polyline stores, so it answers for the polyline drawn
// last through there.
bool closed(const TG_SCRN_GLB* g)
{
    return (g->poly_flags[0] & kClosed) != 0;
}

// The tolerance has a relative and a fixed part: an end width of 100 allows 101 times TG_EPS,
// while a width of 0 still allows TG_EPS.
bool differentWidths(double start, double end)
{
    return std::fabs(start - end) > TG_EPS * std::fabs(end) + TG_EPS;
}

// The estimate of the point count and whether any vertex has a width.
int16_t countPoints(TG_SCRN_GLB* g, LL_LIST* vertices, bool* wide)
{
    *wide = false;
    // A bulge is the tangent of a quarter of the arc's angle, so 4 * atan gives the sweep. Half
    // the sweep in degrees is counted: bulge 1 is 180 degrees and counts 90, well above the 24
    // steps addBulgePoints makes.
    long n = 0;
    for (LL_ITEM* it = vertices ? vertices->head : nullptr; it; it = it->next) {
        const TG_VERTEX_ENT* v = vertexOf(it);
        if (!v)
            continue;
        if (std::fabs(v->bulge) <= TG_EPS)
            n += 1;
        else
            n += static_cast<long>(std::floor(4.0 * std::atan(std::fabs(v->bulge)) * TG_RAD_TO_DEG * 0.5));
        if (v->start_width > TG_EPS || v->end_width > TG_EPS)
            *wide = true;
    }
    if (n > 0 && closed(g))
        n += 1;
    // Capping the estimate loses no points, because the buffer grows when more are pushed.
    return static_cast<int16_t>(n > INT16_MAX ? INT16_MAX : n);
}

// The item must have vertex data, which fillPoints checks before calling.
void addVertexPoint(const LL_ITEM* item, PointBuffer& buf)
{
    const TG_VERTEX_ENT* v = vertexOf(item);
    TG_PLINE_PNT p{v->point, v->start_width, v->end_width, colorOf(item)};
    // A vertex where the preceding arc ended takes that point's place rather than adding a segment
    // of no length; its widths then hold for the segment that follows.
    if (buf.count > 0 && TG_SAMEPNT3D(&buf.data[buf.count - 1].point, &p.point)) {
        buf.data[buf.count - 1] = p;
        return;
    }
    buf.push(p);
}

// Arc points from a to b with bulge (ordered from a to b), m + 1 of them.
std::vector<TG_PNT_2D> arcPoints(const TG_PNT_2D& a, const TG_PNT_2D& b, double bulge, int16_t m, TG_ARC_2D* arcOut)
{
    TG_ARC_2D arc;
    TG_ARC_SEB(&a, &b, bulge, &arc);
    if (arcOut)
        *arcOut = arc;
    std::vector<TG_PNT_2D> pts;
    // TG_ARCPNTS delivers its points in a list, which is copied into the vector before being
    // purged. An empty result means the list could not be created or held no points.
    LL_LIST* list = LL_CREATE_LIST();
    if (!list)
        return pts;
    int16_t count = 0;
    TG_ARCPNTS(&arc, m, list, &count);
    for (LL_ITEM* it = list->head; it; it = it->next)
        if (auto* p = static_cast<const TG_POLY_2D*>(it->data))
            pts.push_back({p->x, p->y});
    TG_PURGE_POLYGON(list);
    // The points run from the arc's start angle to its end angle; a clockwise bulge has them from the
    // second vertex to the first.
    if (pts.size() > 1 && TG_DISTANCE(&pts.front(), &a) > TG_DISTANCE(&pts.back(), &a))
        std::reverse(pts.begin(), pts.end());
    return pts;
}

// Replaces the segment that starts at item with chords along its arc. Both ends of the arc are
// included; a straight vertex that follows then takes over the last point in addVertexPoint.
void addBulgePoints(TG_SCRN_GLB* g, LL_LIST* vertices, const LL_ITEM* item, PointBuffer& buf)
{
    const TG_VERTEX_ENT* v1 = vertexOf(item);
    const LL_ITEM* next = item->next;
    // In a closed polyline the last vertex's bulge bends the segment back to the first vertex. In
    // an open one it has no segment to bend, so the vertex is added as a plain point below.
    if (!next && closed(g))
        next = vertices->head;
    const TG_VERTEX_ENT* v2 = vertexOf(next);
    if (!v2 || next == item) {
        addVertexPoint(item, buf);
        return;
    }
    double b = v1->bulge;
    // One step for each 7.5 degrees of sweep: a half circle (bulge 1) gets 24 steps and a quarter
    // circle 12.
    int16_t m = static_cast<int16_t>(std::floor(4.0 * std::atan(std::fabs(b)) * TG_RAD_TO_DEG * 2.0 / 15.0));
    TG_PNT_2D a{v1->point.x, v1->point.y}, e{v2->point.x, v2->point.y};
    TG_ARC_2D arc;
    std::vector<TG_PNT_2D> pts = arcPoints(a, e, b, m, &arc);
    if (pts.empty())
        return;
    bool tapered = differentWidths(v1->start_width, v1->end_width);
    // Without taper every arc point has the same width. A tapered arc starts from 0 here and gets
    // its widths from the two edge arcs below.
    double width = tapered ? 0.0 : v1->start_width;
    int16_t color = colorOf(next);

    std::vector<double> widths(pts.size(), width);
    if (tapered && (v1->start_width > TG_EPS || v1->end_width > TG_EPS)) {
        // Inner and outer edges through the points at half the widths on the radii of both ends.
        TG_PNT_2D c{arc.xc, arc.yc};
        // Moves a point along its radius, outward for sign 1 and inward for -1. A point on the
        // centre has no radius direction and stays where it is.
        auto offset = [&](const TG_PNT_2D& p, double half, double sign) {
            double d = TG_DISTANCE(&c, &p);
            if (d <= TG_EPS)
                return p;
            return TG_PNT_2D{p.x + sign * half * (p.x - c.x) / d, p.y + sign * half * (p.y - c.y) / d};
        };
        std::vector<TG_PNT_2D> inner = arcPoints(offset(a, v1->start_width / 2, -1), offset(e, v1->end_width / 2, -1), b, m, nullptr);
        std::vector<TG_PNT_2D> outer = arcPoints(offset(a, v1->start_width / 2, 1), offset(e, v1->end_width / 2, 1), b, m, nullptr);
        // The width at a point is the gap between the edge arcs. With radius 10 and widths 2 to 4,
        // the inner arc runs from radius 9 to 8 and the outer from 11 to 12, so the ends measure 2
        // and 4.
        for (size_t i = 0; i < widths.size() && i < inner.size() && i < outer.size(); ++i)
            widths[i] = TG_DISTANCE(&inner[i], &outer[i]);
    }
    size_t first = 0;
    if (buf.count > 0) {
        const TG_PLINE_PNT& last = buf.data[buf.count - 1];
        TG_PNT_3D p0{pts[0].x, pts[0].y, v1->point.z};
        // The arc's first point is left out if the buffer already ends there with the same width.
        // With another width it is kept, so that the new width begins at this point.
        if (TG_SAMEPNT3D(&p0, &last.point) && tg_equal(widths[0], last.start_width))
            first = 1;
    }
    for (size_t i = first; i < pts.size(); ++i) {
        double sw = widths[i];
        // Each chord ends with the width at which the next begins, so the band has no steps along
        // the arc; the last point keeps its own width.
        double ew = i + 1 < pts.size() ? widths[i + 1] : widths[i];
        buf.push({{pts[i].x, pts[i].y, v1->point.z}, sw, ew, color});
    }
}

// The vertex list must not be null. Items without vertex data are passed over, which the two
// helpers rely on.
void fillPoints(TG_SCRN_GLB* g, LL_LIST* vertices, PointBuffer& buf, bool skipFrame)
{
    for (LL_ITEM* it = vertices->head; it; it = it->next) {
        const TG_VERTEX_ENT* v = vertexOf(it);
        if (!v)
            continue;
        // Spline frame control points are not part of the fitted curve.
        if (skipFrame && (v->flags & kSplineFrameVertex))
            continue;
        if (std::fabs(v->bulge) <= TG_EPS)
            addVertexPoint(it, buf);
        else
            addBulgePoints(g, vertices, it, buf);
    }
}

// Builds the buffer once for all viewports. With fitted set, spline frame points are left out, the
// points are taken as world points and widths are ignored.
void drawBuffered(TG_SCRN_GLB* g, TG_ENTITY* e, bool fitted)
{
    auto* pl = static_cast<TG_POLYLINE_ENT*>(TG_GET_ENTITY_DATA(e));
    if (!pl || !pl->vertices)
        return;
    bool wide = false;
    int16_t estimate = countPoints(g, pl->vertices, &wide);
    if (estimate == 0)
        return;
    PointBuffer buf;
    if (buf.reserve(estimate + 3))
        fillPoints(g, pl->vertices, buf, fitted);
    // A polyline cut short by lack of memory is reported and not drawn at all.
    if (buf.failed) {
        tg_report_error("NOMEMORY", 0, fitted ? "tg_draw_polyline_3d" : "tg_draw_polyline_2d");
        return;
    }
    if (!fitted && tg_has_ocs(e->extrusion)) {
        TG_MATRIX_3D m;
        tg_ocs_matrix(e->extrusion, &m);
        for (int32_t i = 0; i < buf.count; ++i) {
            TG_PNT_3D q;
            TG_TRANSFORMPNT3D(&m, &buf.data[i].point, &q);
            buf.data[i].point = q;
        }
    }
    tg_for_each_vport(g, [&](const TG_VPORT_TBL*) {
        if (wide && !fitted)
            tg_draw_wide_polyline(g, buf.data, buf.count);
        else
            tg_draw_thin_polyline(g, buf.data, buf.count);
    });
}

// Items without an entity stay in the result as null, because meshes address vertices by position
// and dropping one would shift all that follow.
std::vector<const TG_ENTITY*> vertexEntities(LL_LIST* vertices)
{
    std::vector<const TG_ENTITY*> out;
    for (LL_ITEM* it = vertices ? vertices->head : nullptr; it; it = it->next)
        out.push_back(static_cast<const TG_ENTITY*>(it->data));
    return out;
}

const TG_PNT_3D* vertexPoint(const TG_ENTITY* e)
{
    auto* v = e ? static_cast<const TG_VERTEX_ENT*>(TG_GET_ENTITY_DATA(e)) : nullptr;
    return v ? &v->point : nullptr;
}

// Indices outside the list and vertices without data are passed over, so mesh drawers need no
// checks of their own when counts or face records do not match the list.
void segmentBetween(TG_SCRN_GLB* g, const std::vector<const TG_ENTITY*>& v, long a, long b)
{
    if (a < 0 || b < 0 || a >= static_cast<long>(v.size()) || b >= static_cast<long>(v.size()))
        return;
    const TG_PNT_3D* p = vertexPoint(v[a]);
    const TG_PNT_3D* q = vertexPoint(v[b]);
    if (p && q)
        tg_draw_segment_3d(g, p, q);
}

} // namespace

int16_t tg_draw_polyline(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    if (!entity || !globals)
        return 3;
    if (!TG_LAYER_THAWED(globals, entity))
        return 0;
    auto* pl = static_cast<TG_POLYLINE_ENT*>(TG_GET_ENTITY_DATA(entity));
    if (!pl)
        return 2;
    tg_apply_entity_style(globals, entity, true);
    uint16_t flags = static_cast<uint16_t>(pl->flags);
    for (int i = 0; i < 8; ++i)
        globals->poly_flags[i] = 0;
    // Must come before the drawers run, since closed() reads this slot.
    globals->poly_flags[0] = static_cast<uint8_t>(flags & 0xff);
    globals->poly_closed = (flags & kClosed) ? 1 : 0;
    // The order of the tests matters: a smoothed mesh with flags 20 (16 + 4) has a fit bit too,
    // and must reach the mesh drawer before that bit is looked at.
    if (flags & kPolygonMesh)
        tg_draw_polygon_mesh(globals, entity);
    else if (flags & (kCurveFit | kSplineFit))
        tg_draw_polyline_3d(globals, entity);
    else if (flags & kPolyfaceMesh)
        tg_draw_polyface_mesh(globals, entity);
    else
        tg_draw_polyline_2d(globals, entity);
    return 0;
}

void tg_draw_polyline_2d(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    drawBuffered(globals, entity, false);
}

void tg_draw_polyline_3d(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    drawBuffered(globals, entity, true);
}

// Projects into the current viewport and uses the current colour, so both must be set beforehand.
void tg_draw_segment_3d(TG_SCRN_GLB* globals, const TG_PNT_3D* from, const TG_PNT_3D* to)
{
    TG_PNT_2D a, b;
    tg_project_current(globals, from, &a);
    tg_project_current(globals, to, &b);
    TG_DRAW_LINE(globals, a.x, a.y, b.x, b.y, globals->current_color, 1);
}

void tg_draw_thin_polyline(TG_SCRN_GLB* globals, const TG_PLINE_PNT* points, int32_t count)
{
    // A segment takes the colour of the point it starts from. The patterned call gets world
    // points, the plain one projects them itself.
    auto segment = [&](int32_t a, int32_t b) {
        TG_SET_CURRENT_COLOR(globals, points[a].color);
        if (globals->current_ltype == 0)
            tg_draw_segment_3d(globals, &points[a].point, &points[b].point);
        else
            TG_DRAW_LINE_PAT(globals, &points[a].point, &points[b].point);
    };
    if (!points || count < 2)
        return;
    // The closing segment goes first: four closed points give 3-0, 0-1, 1-2, 2-3.
    if (closed(globals))
        segment(count - 1, 0);
    for (int32_t i = 1; i < count; ++i)
        segment(i - 1, i);
}

// Finds the two edge points of the band at one vertex. Passing previous equal to current marks the
// start of an open polyline, and next equal to current marks its end. Where no width applies, both
// results stay on the vertex itself.
void tg_wide_vertex_corners(const TG_PLINE_PNT* pts, int32_t previous, int32_t current, int32_t next,
                            TG_PNT_3D* left, TG_PNT_3D* right)
{
    const TG_PLINE_PNT& P = pts[previous];
    const TG_PLINE_PNT& V = pts[current];
    const TG_PLINE_PNT& Q = pts[next];
    *left = *right = V.point;
    TG_PNT_2D p{P.point.x, P.point.y}, v{V.point.x, V.point.y}, q{Q.point.x, Q.point.y};
    // The unit vector a quarter turn to the left of the direction from one point to the other: a
    // segment along +x gives (0, 1).
    auto normal = [](const TG_PNT_2D& from, const TG_PNT_2D& to) {
        double d = TG_ARCANGLE(2, &from, &to);
        return TG_PNT_2D{std::cos(d + TG_HALF_PI), std::sin(d + TG_HALF_PI)};
    };
    if (previous == current) {
        // The first vertex of an open polyline: across the first segment.
        if (next != current && !TG_SAMEPNT(&v, &q)) {
            TG_PNT_2D n = normal(v, q);
            double w = V.start_width > TG_EPS ? V.start_width / 2.0 : 0.0;
            *left = {v.x + w * n.x, v.y + w * n.y, V.point.z};
            *right = {v.x - w * n.x, v.y - w * n.y, V.point.z};
        }
        return;
    }
    // Without a width on the incoming segment, or with no length to it, there is no edge to
    // follow, so both corners stay on the vertex.
    if (!(P.start_width > TG_EPS || P.end_width > TG_EPS) || TG_SAMEPNT(&p, &v))
        return;
    TG_PNT_2D n1 = normal(p, v);
    double w = P.end_width > TG_EPS ? P.end_width / 2.0 : 0.0;
    double ws = P.start_width / 2.0;
    // A square end across the incoming segment, kept unless a join replaces it: from (0,0) to
    // (10,0) with width 2 it gives (10,1) and (10,-1).
    TG_PNT_2D l{v.x + w * n1.x, v.y + w * n1.y}, r{v.x - w * n1.x, v.y - w * n1.y};
    TG_LINE_2D chord{p, q};
    // When the vertex lies on the line through its neighbours the offset lines are parallel and
    // have no single meeting point, so the square end is kept.
    if (V.start_width > TG_EPS && next != current && !TG_SAMEPNT(&v, &q) &&
        std::fabs(TG_DISTPNTLN_LS(&v, &chord)) > TG_EPS) {
        // A mitred join: where the offset lines of both segments meet on each side.
        TG_PNT_2D n2 = normal(v, q);
        double v0 = V.start_width / 2.0, v1 = V.end_width / 2.0;
        for (int side = 0; side < 2; ++side) {
            double sgn = side == 0 ? 1.0 : -1.0;
            // Line a is the edge of the incoming segment and line b that of the outgoing one. For
            // (0,0), (10,0), (10,10) with width 2, the left edges y = 1 and x = 9 meet at (9,1),
            // the right ones at (11,-1).
            TG_PNT_2D a1{p.x + sgn * ws * n1.x, p.y + sgn * ws * n1.y}, a2{v.x + sgn * w * n1.x, v.y + sgn * w * n1.y};
            TG_PNT_2D b1{v.x + sgn * v0 * n2.x, v.y + sgn * v0 * n2.y}, b2{q.x + sgn * v1 * n2.x, q.y + sgn * v1 * n2.y};
            TG_ILE la, lb;
            TG_PNT_2D x;
            // A side whose lines cannot be formed or do not meet keeps its square corner.
            if (TG_LINEEQ_ILE(&a1, &a2, &la) == 0 && TG_LINEEQ_ILE(&b1, &b2, &lb) == 0 && TG_INTERSECT_ILE(&la, &lb, &x))
                (side == 0 ? l : r) = x;
        }
    }
    *left = {l.x, l.y, V.point.z};
    *right = {r.x, r.y, V.point.z};
}

void tg_draw_wide_segment(TG_SCRN_GLB* globals, int16_t color, const TG_PNT_3D* previous_left,
                          const TG_PNT_3D* previous_right, const TG_PNT_3D* left, const TG_PNT_3D* right)
{
    // With no width at either end the quadrilateral would have no area, so a single line is drawn
    // instead.
    if (TG_SAMEPNT3D(previous_left, previous_right) && TG_SAMEPNT3D(left, right)) {
        tg_draw_segment_3d(globals, previous_left, left);
        return;
    }
    TG_SET_CURRENT_COLOR(globals, color);
    // Goes up the left edge and back down the right, so the outline does not cross itself.
    TG_PNT_3D quad[4] = {*previous_left, *left, *right, *previous_right};
    tg_draw_quad(globals, quad, globals->fill_mode == 0 ? 0 : 1);
}

// Each vertex's corners are computed once and shared by the segments on both sides, so the pieces
// meet without gaps.
void tg_draw_wide_polyline(TG_SCRN_GLB* globals, const TG_PLINE_PNT* points, int32_t count)
{
    if (!points || count < 2)
        return;
    bool isClosed = closed(globals);
    TG_PNT_3D firstL{}, firstR{}, prevL{}, prevR{};
    // The extra step k == count draws the closing segment back to the corners kept from vertex 0.
    // With four closed points, steps 1 to 3 draw the first three segments and step 4 joins point 3
    // to point 0.
    for (int32_t k = 0; k <= count; ++k) {
        int32_t p, c, nx;
        if (k == count) {
            if (!isClosed)
                break;
            tg_draw_wide_segment(globals, points[count - 1].color, &prevL, &prevR, &firstL, &firstR);
            break;
        }
        if (k == 0) {
            // An open polyline names vertex 0 as its own predecessor, which asks
            // tg_wide_vertex_corners for a square start.
            p = isClosed ? count - 1 : 0;
            c = 0;
            nx = 1;
        } else if (k == count - 1) {
            p = count - 2;
            c = count - 1;
            nx = isClosed ? 0 : count - 1;
        } else {
            p = k - 1;
            c = k;
            nx = k + 1;
        }
        TG_PNT_3D l, r;
        tg_wide_vertex_corners(points, p, c, nx, &l, &r);
        if (k == 0) {
            firstL = l;
            firstR = r;
        } else {
            tg_draw_wide_segment(globals, points[c].color, &prevL, &prevR, &l, &r);
        }
        prevL = l;
        prevR = r;
    }
}

// Vertices are stored row by row, so row i, column j is at i * cols + j: in a mesh of 3 by 4, row
// 2, column 1 is vertex 9.
void tg_draw_polygon_mesh(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    auto* pl = static_cast<TG_POLYLINE_ENT*>(TG_GET_ENTITY_DATA(entity));
    if (!pl || !pl->vertices)
        return;
    std::vector<const TG_ENTITY*> v = vertexEntities(pl->vertices);
    if (v.empty())
        return;
    long rows = pl->m_count, cols = pl->n_count;
    if (rows <= 0 || cols <= 0)
        return;
    // The first vertex's colour holds for the whole mesh, in place of the polyline's own.
    if (v[0])
        TG_SET_CURRENT_COLOR(globals, v[0]->color);
    bool closedM = (pl->flags & kClosed) != 0, closedN = (pl->flags & kMeshClosedN) != 0;
    tg_for_each_vport(globals, [&](const TG_VPORT_TBL*) {
        for (long j = 0; j < cols; ++j) {
            for (long i = 1; i < rows; ++i)
                segmentBetween(globals, v, (i - 1) * cols + j, i * cols + j);
            if (closedM)
                segmentBetween(globals, v, (rows - 1) * cols + j, j);
        }
        for (long i = 0; i < rows; ++i) {
            for (long j = 1; j < cols; ++j)
                segmentBetween(globals, v, i * cols + j - 1, i * cols + j);
            if (closedN)
                segmentBetween(globals, v, i * cols + cols - 1, i * cols);
        }
    });
}

// The list holds both positions and face records, and a face names its corners by their place in
// that same list, counted from 1.
void tg_draw_polyface_mesh(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    auto* pl = static_cast<TG_POLYLINE_ENT*>(TG_GET_ENTITY_DATA(entity));
    if (!pl || !pl->vertices)
        return;
    std::vector<const TG_ENTITY*> v = vertexEntities(pl->vertices);
    if (v.empty())
        return;
    if (v[0])
        TG_SET_CURRENT_COLOR(globals, v[0]->color);
    tg_for_each_vport(globals, [&](const TG_VPORT_TBL*) {
        for (const TG_ENTITY* e : v) {
            auto* face = e ? static_cast<const TG_VERTEX_ENT*>(TG_GET_ENTITY_DATA(e)) : nullptr;
            // An exact comparison: a record with further bits set, such as 192, is not read as a
            // face.
            if (!face || face->flags != 128)
                continue;
            // A zero fourth index makes the face a triangle, whose last edge then returns from the
            // third corner to the first.
            int edges = face->face[3] == 0 ? 3 : 4;
            for (int k = 0; k < edges; ++k) {
                int a = face->face[k], b = face->face[(k + 1) % edges];
                // A negative index hides the edge starting at that corner, and zero names no
                // corner. Indices 1, -2, 3, 0 draw 1-2 and 3-1 but not 2-3; the sign of b matters
                // only for its own edge, hence the absolute value.
                if (a < 0 || a == 0 || b == 0)
                    continue;
                segmentBetween(globals, v, std::abs(a) - 1, std::abs(b) - 1);
            }
        }
    });
}
