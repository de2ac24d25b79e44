/*
 * Tests points against polygons held as vertex lists and clips segments to a rectangular window.
 * The point test copies the vertices, counts the crossings of a horizontal ray to the right and
 * then rules out points on the boundary. The clipper sorts the ends of a segment into regions
 * around the window, settles the pairs that decide themselves and intersects the others with the
 * window edges their regions suggest.
 */
#include "tg/tg_polygon2d.h"

#include <cmath>
#include <vector>

#include "tg/tg_geom2d.h"
#include "tg/tg_services.h"
#include "tg_internal.h"

namespace {

// The vertices of a polygon list in list order (the list's current item is left alone).
std::vector<TG_PNT_2D> vertices(LL_LIST* polygon)
{
    std::vector<TG_PNT_2D> v;
    if (!polygon)
        return v;
    for (LL_ITEM* it = polygon->head; it; it = it->next) {
        const auto* p = static_cast<const TG_POLY_2D*>(it->data);
        if (p)
            v.push_back({p->x, p->y});
    }
    return v;
}

} // namespace

uint8_t TG_ONPOLYGONL(const TG_PNT_2D* point, LL_LIST* polygon)
{
    std::vector<TG_PNT_2D> v = vertices(polygon);
    for (size_t i = 0; i < v.size(); ++i) {
        TG_LINE_2D edge{v[i], v[(i + 1) % v.size()]};
        if (TG_POINTONLINE(&edge, point))
            return 1;
    }
    return 0;
}

// Returns 1 for an odd number of crossings. The side tests assume that ray runs horizontally to
// the right from point past the outline; points on the boundary are left to the caller.
uint8_t XX_INSIDE(LL_LIST* polygon, const TG_PNT_2D* point, const TG_LINE_2D* ray)
{
    std::vector<TG_PNT_2D> v = vertices(polygon);
    const size_t n = v.size();
    if (n < 3)
        return 0;
    auto at = [&](size_t i) { return v[i % n]; };
    auto sameY = [](const TG_PNT_2D& a, const TG_PNT_2D& b) { return std::fabs(a.y - b.y) <= tg_tol(b.y); };
    auto sameX = [](const TG_PNT_2D& a, const TG_PNT_2D& b) { return std::fabs(a.x - b.x) <= tg_tol(b.x); };

    // A polygon on one horizontal or vertical line has no inside (and its runs would never end).
    bool allY = true, allX = true;
    for (size_t i = 1; i < n; ++i) {
        allY = allY && sameY(v[0], v[i]);
        allX = allX && sameX(v[0], v[i]);
    }
    if (allY || allX)
        return 0;

    // End of the edge that starts at vertex i, consecutive vertices on the start's horizontal (else
    // vertical) line merged into it. Indices run on past n for the wrap to the first vertex.
    auto edgeEnd = [&](size_t i) {
        size_t j = i + 1;
        if (sameY(at(i), at(j))) {
            while (j + 1 < i + n && sameY(at(i), at(j + 1)))
                ++j;
        } else if (sameX(at(i), at(j))) {
            while (j + 1 < i + n && sameX(at(i), at(j + 1)))
                ++j;
        }
        return j;
    };

    const double y = point->y, t = tg_tol(y), x = point->x, tx = tg_tol(x);
    auto below = [&](const TG_PNT_2D& p) { return p.y < y - t; };
    auto above = [&](const TG_PNT_2D& p) { return p.y > y + t; };
    auto onLine = [&](const TG_PNT_2D& p) { return std::fabs(y - p.y) <= tg_tol(p.y); };
    auto opposite = [&](const TG_PNT_2D& a, const TG_PNT_2D& b) {
        return (below(a) && above(b)) || (above(a) && below(b));
    };

    int crossings = 0;
    size_t i = 0;
    // The vertex before the current edge tells from which side the outline reached the ray's line.
    TG_PNT_2D u = at(n - 1);
    while (true) {
        size_t wi = edgeEnd(i);
        TG_PNT_2D vv = at(i), w = at(wi);
        size_t zi = edgeEnd(wi);
        TG_PNT_2D z = at(zi);
        bool skipNext = false;
        // An edge that ends on the ray's line is passed over here; its end vertex is judged once,
        // as the start of the next edge.
        if ((vv.y < y - t && w.y <= y + t) || (vv.y > y + t && w.y >= y - t)
            || (vv.x < x - tx && w.x < x - tx)) {
            // Below, above or wholly left of the point: no crossing.
        } else if (onLine(vv) && !onLine(w)) {
            // The outline crosses at a vertex only if its neighbours lie on opposite sides. With
            // the diamond (2, 0), (4, 2), (2, 4), (0, 2) and the point (2, 2), the vertex (4, 2)
            // counts once, (0, 2) lies to the left, and the total of 1 means inside.
            if (vv.x >= x - tx && opposite(u, w))
                ++crossings;
        } else if (onLine(vv) && onLine(w)) {
            // A run along the ray is one crossing if the outline arrives from one side and leaves
            // to the other. The edge after it starts on the line and would count again, so it is
            // skipped.
            if (opposite(u, z))
                ++crossings;
            skipNext = true;
        } else if (!onLine(vv) && !onLine(w)) {
            TG_LINE_2D edge{vv, w};
            TG_PNT_2D hit;
            if (TG_INTERSECT_LS(ray, &edge, &hit))
                ++crossings;
        }
        if (i >= n - 1 || wi >= n)
            break;
        if (skipNext) {
            if (zi >= n)
                break;
            u = w;
            i = zi;
        } else {
            u = vv;
            i = wi;
        }
    }
    return crossings % 2 == 1;
}

uint8_t TG_INPOLYGONL(const TG_PNT_2D* point, LL_LIST* polygon)
{
    std::vector<TG_PNT_2D> v = vertices(polygon);
    if (v.size() < 3)
        return 0;
    double xmax = -1.7e200;
    for (const TG_PNT_2D& p : v)
        xmax = TG_RMAX(p.x, xmax);
    // The extra 1000 puts the ray's end clear of the rightmost vertex.
    TG_LINE_2D ray{*point, {xmax + 1000.0, point->y}};
    return XX_INSIDE(polygon, point, &ray) && !TG_ONPOLYGONL(point, polygon);
}

namespace {

enum Edge { kTop, kRight, kBottom, kLeft, kNone };

// Numbers the regions from the top left, row by row: 1 2 3, then 4 0 5, then 6 7 8, with 0 the
// window. The tolerance widens the window, so a point on its border gets 0.
int16_t regionCode(const TG_RECT_2D* w, const TG_PNT_2D& p)
{
    bool left = p.x < w->xmin - tg_tol(w->xmin);
    bool right = p.x > w->xmax + tg_tol(w->xmax);
    bool up = p.y > w->ymax + tg_tol(w->ymax);
    bool down = p.y < w->ymin - tg_tol(w->ymin);
    if (up)
        return left ? 1 : right ? 3 : 2;
    if (down)
        return left ? 6 : right ? 8 : 7;
    return left ? 4 : right ? 5 : 0;
}

TG_LINE_2D edgeLine(const TG_RECT_2D* w, Edge e)
{
    switch (e) {
    case kTop: return {{w->xmin, w->ymax}, {w->xmax, w->ymax}};
    case kRight: return {{w->xmax, w->ymin}, {w->xmax, w->ymax}};
    case kBottom: return {{w->xmin, w->ymin}, {w->xmax, w->ymin}};
    default: return {{w->xmin, w->ymin}, {w->xmin, w->ymax}};
    }
}

struct EdgeList {
    Edge e[2] = {kNone, kNone};
};

// Edges by which a segment from region r1 can enter, in the order tried; kNone ends the list.
EdgeList entryEdges(int16_t r1)
{
    switch (r1) {
    case 1: return {{kTop, kLeft}};
    case 2: return {{kTop, kNone}};
    case 3: return {{kTop, kRight}};
    case 4: return {{kLeft, kNone}};
    case 5: return {{kRight, kNone}};
    case 6: return {{kBottom, kLeft}};
    case 7: return {{kBottom, kNone}};
    case 8: return {{kBottom, kRight}};
    default: return {};
    }
}

// True when both ends lie beyond the same side, so the segment cannot meet the window. Each string
// lists the partners of r1: region 4 pairs with 1, 4 and 6, but not with 7, as such a segment may
// cut the corner.
bool trivial(int16_t r1, int16_t r2)
{
    static const char* const sets[9] = {"", "12346", "123", "12358", "146", "358", "14678", "678",
                                        "35678"};
    if (r1 < 1 || r1 > 8 || r2 < 1 || r2 > 8)
        return false;
    for (const char* c = sets[r1]; *c; ++c)
        if (*c - '0' == r2)
            return true;
    return false;
}

// Exit edges for the regions of start and end; some depend on the edge the segment entered by.
EdgeList exitEdges(int16_t r1, int16_t r2, Edge entered)
{
    if (r1 == 3 && r2 == 6)
        return entered == kTop ? EdgeList{{kLeft, kBottom}} : EdgeList{{kBottom, kLeft}};
    if (r1 == 6 && r2 == 3)
        return entered == kBottom ? EdgeList{{kRight, kTop}} : EdgeList{{kTop, kRight}};
    if (r1 == 8 && r2 == 1)
        return entered == kBottom ? EdgeList{{kLeft, kTop}} : EdgeList{{kTop, kLeft}};
    if (r1 == 7) {
        switch (r2) {
        case 1: return {{kLeft, kTop}};
        case 3: return {{kRight, kTop}};
        default: break;
        }
    }
    switch (r2) {
    case 1: return {{kTop, kLeft}};
    case 2: return {{kTop, kNone}};
    case 3: return {{kTop, kRight}};
    case 4: return {{kLeft, kNone}};
    case 5: return {{kRight, kNone}};
    case 6: return r1 == 0 ? EdgeList{{kBottom, kLeft}} : EdgeList{{kLeft, kBottom}};
    case 7: return {{kBottom, kNone}};
    case 8: return r1 == 1 ? EdgeList{{kBottom, kRight}} : EdgeList{{kRight, kBottom}};
    default: return {};
    }
}

} // namespace

// Mode 0 puts the part inside the window in out1; mode 1 puts the part before the entry in out1
// and the part after the exit in out2. For a window from 0 to 10 both ways, (-5, 5) to (15, 5)
// gives (0, 5) to (10, 5) in mode 0, and in mode 1 (-5, 5) to (0, 5) and (10, 5) to (15, 5).
void TG_CLIPWINDOW(const TG_RECT_2D* window, const TG_LINE_2D* segment, int16_t mode, TG_LINE_2D* out1,
                   TG_LINE_2D* out2)
{
    *out1 = {};
    *out2 = {};
    // The outputs are already cleared here, so neither may share storage with segment.
    const TG_LINE_2D seg = *segment;
    int16_t r1 = regionCode(window, seg.start);
    int16_t r2 = regionCode(window, seg.end);
    if (r1 == 0 && r2 == 0) {
        if (mode == 0)
            *out1 = seg;
        return;
    }
    if (trivial(r1, r2)) {
        if (mode == 1)
            *out1 = seg;
        return;
    }
    TG_LINE_2D work = seg;
    Edge entered = kNone;
    if (r1 != 0) {
        for (Edge e : entryEdges(r1).e) {
            if (e == kNone)
                break;
            TG_LINE_2D edge = edgeLine(window, e);
            TG_PNT_2D x;
            uint8_t status;
            if (TG_INTERSECTLS(&work, &edge, &x, &status)) {
                entered = e;
                work.start = x;
                if (mode == 0)
                    *out1 = {x, seg.end};
                else
                    *out1 = {seg.start, x};
                break;
            }
        }
        if (entered == kNone) {
            // The segment misses the window.
            if (mode == 1)
                *out1 = seg;
            return;
        }
    }
    if (r2 != 0) {
        // Pairs beyond a common side were settled above, so none of these candidates is the edge
        // the segment entered by.
        for (Edge e : exitEdges(r1, r2, entered).e) {
            if (e == kNone)
                break;
            TG_LINE_2D edge = edgeLine(window, e);
            TG_PNT_2D y;
            uint8_t status;
            if (TG_INTERSECTLS(&work, &edge, &y, &status)) {
                if (mode == 0)
                    *out1 = {work.start, y};
                else
                    *out2 = {y, seg.end};
                break;
            }
        }
    }
}
