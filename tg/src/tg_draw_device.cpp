// The device layer: primitives in viewport coordinates of the current viewport, and the solid and
// patterned line drawers that loop over the active viewports.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tg/tg_color.h"
#include "tg/tg_draw.h"
#include "tg/tg_geom2d.h"
#include "tg/tg_geom3d.h"
#include "tg/tg_view.h"
#include "tg_draw_internal.h"
#include "tg_internal.h"

namespace {

// Through the text matrix while it applies.
TG_PNT_2D throughTextMatrix(const TG_SCRN_GLB* g, double x, double y)
{
    TG_PNT_2D p{x, y};
    if (!g->text_matrix_on)
        return p;
    TG_PNT_2D q;
    TG_TRANSFORMPNT2D(&g->text_matrix, &p, &q);
    return q;
}

// Device position of a viewport point, through the text matrix while it applies.
void devicePoint(TG_SCRN_GLB* g, double x, double y, int32_t* dx, int32_t* dy)
{
    TG_PNT_2D p = throughTextMatrix(g, x, y);
    *dx = TG_GET_VPORT_X(g, p.x);
    *dy = TG_GET_VPORT_Y(g, p.y);
}

// Patterns finer than this (in repetitions of a segment) are drawn solid: their dashes lie far below
// a pixel and laying them out would take without end.
constexpr double kMaxRepetitions = 1.0e6;

// Lines are cut to this square of viewport coordinates before they reach the device: far larger than
// any window, small enough that the device's own arithmetic never overflows. Cutting the segment
// keeps its direction, where holding each end at a limit would turn it.
constexpr double kDeviceReach = 4194304.0;

// A rectangle of viewport coordinates.
struct Window {
    double xmin, ymin, xmax, ymax;
};

// Liang-Barsky: the part of the segment a-b inside the window, as the parameters u0 <= u1 in [0, 1]
// along it. → false when no part of it is inside.
bool clipSegment(const Window& w, TG_PNT_2D a, TG_PNT_2D b, double* u0, double* u1)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    double lo = 0.0, hi = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - w.xmin, w.xmax - a.x, a.y - w.ymin, w.ymax - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        double r = q[i] / p[i];
        if (p[i] < 0.0)
            lo = std::max(lo, r);
        else
            hi = std::min(hi, r);
        if (lo > hi)
            return false;
    }
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return false;
    *u0 = lo;
    *u1 = hi;
    return true;
}

TG_PNT_2D along(TG_PNT_2D a, TG_PNT_2D b, double u)
{
    return {a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u};
}

// Sutherland-Hodgman: the polygon cut to the square |x|, |y| <= reach (non-finite corners dropped).
std::vector<TG_PNT_2D> clipPolygon(const TG_PNT_2D* points, int count, double reach)
{
    std::vector<TG_PNT_2D> out;
    for (int k = 0; k < count; ++k)
        if (std::isfinite(points[k].x) && std::isfinite(points[k].y))
            out.push_back(points[k]);
    // Each pass keeps the side of one edge of the square: axis 0 x, 1 y; sign +1 the upper bound.
    for (int pass = 0; pass < 4 && !out.empty(); ++pass) {
        int axis = pass / 2;
        double sign = pass % 2 == 0 ? 1.0 : -1.0;
        auto coord = [axis](const TG_PNT_2D& p) { return axis == 0 ? p.x : p.y; };
        auto inside = [&](const TG_PNT_2D& p) { return sign * coord(p) <= reach; };
        auto crossing = [&](const TG_PNT_2D& a, const TG_PNT_2D& b) {
            double u = (sign * reach - coord(a)) / (coord(b) - coord(a));
            return along(a, b, u);
        };
        std::vector<TG_PNT_2D> in;
        in.swap(out);
        for (size_t i = 0; i < in.size(); ++i) {
            const TG_PNT_2D& current = in[i];
            const TG_PNT_2D& previous = in[(i + in.size() - 1) % in.size()];
            if (inside(current)) {
                if (!inside(previous))
                    out.push_back(crossing(previous, current));
                out.push_back(current);
            } else if (inside(previous)) {
                out.push_back(crossing(previous, current));
            }
        }
    }
    return out;
}

// The viewport coordinates that reach the device window of viewport v, with a margin of a few pixels.
Window visibleWindow(const TG_SCRN_GLB* g, const TG_VPORT_TBL* v)
{
    constexpr double kMargin = 4.0;
    double left = v->dev_rect[0], top = v->dev_rect[1], right = v->dev_rect[2], bottom = v->dev_rect[3];
    // Device y is (bottom - v) times the display aspect.
    double aspect = g->aspect > TG_EPS ? g->aspect : 1.0;
    double y1 = bottom - top / aspect, y2 = bottom - bottom / aspect;
    return {-kMargin, std::min(y1, y2) - kMargin, right - left + kMargin, std::max(y1, y2) + kMargin};
}

// A repetition of a pattern shorter than this many pixels shows no dashes: the line is drawn solid.
constexpr double kMinRepetitionPixels = 2.0;

// The repetitions first..last (of count along the line start-end) whose part of the line lies in the
// window of viewport v; first > last when none does. Where the projection is not affine (a perspective
// view) every repetition is taken. → false when the repetitions are finer than a pixel or two in this
// viewport, so that the line is drawn solid there.
bool visibleRepetitions(const TG_SCRN_GLB* g, const TG_VPORT_TBL* v, const TG_PNT_3D* start, const TG_PNT_3D* end,
                        long count, long* first, long* last)
{
    *first = 0;
    *last = count - 1;
    if (g->text_matrix_on)
        return true;
    TG_PNT_3D middle{(start->x + end->x) / 2, (start->y + end->y) / 2, (start->z + end->z) / 2};
    TG_PNT_2D a, b, m;
    tg_project(g, v, start, &a);
    tg_project(g, v, end, &b);
    tg_project(g, v, &middle, &m);
    TG_PNT_2D expected = along(a, b, 0.5);
    double size = std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
    if (!std::isfinite(size) || std::fabs(m.x - expected.x) + std::fabs(m.y - expected.y) > 1e-6 * size + 1e-6)
        return true;
    if (std::hypot(b.x - a.x, b.y - a.y) < kMinRepetitionPixels * static_cast<double>(count))
        return false;
    double u0 = 0.0, u1 = 1.0;
    if (!clipSegment(visibleWindow(g, v), a, b, &u0, &u1)) {
        *first = 1;
        *last = 0;
        return true;
    }
    double c = static_cast<double>(count);
    *first = std::max(0L, static_cast<long>(std::floor(u0 * c)) - 1);
    *last = std::min(count - 1, static_cast<long>(std::ceil(u1 * c)));
    return true;
}

} // namespace

void TG_MOVE_TO(TG_SCRN_GLB* globals, double x, double y)
{
    if (!globals)
        return;
    int32_t dx, dy;
    devicePoint(globals, x, y, &dx, &dy);
    gdi::MoveToEx(tg_dc(globals), dx, dy, nullptr);
}

void TG_LINE_TO(TG_SCRN_GLB* globals, double x, double y)
{
    if (!globals)
        return;
    int32_t dx, dy;
    devicePoint(globals, x, y, &dx, &dy);
    gdi::LineTo(tg_dc(globals), dx, dy);
}

void TG_DRAW_LINE(TG_SCRN_GLB* globals, double x1, double y1, double x2, double y2, int16_t color,
                  int16_t mode)
{
    if (!globals)
        return;
    TG_SET_CURRENT_COLOR(globals, color);
    TG_PNT_2D b = throughTextMatrix(globals, x2, y2);
    if (mode == 1) {
        TG_PNT_2D a = throughTextMatrix(globals, x1, y1);
        const Window reach{-kDeviceReach, -kDeviceReach, kDeviceReach, kDeviceReach};
        double u0 = 0.0, u1 = 1.0;
        if (clipSegment(reach, a, b, &u0, &u1)) {
            TG_PNT_2D from = along(a, b, u0), to = along(a, b, u1);
            gdi::MoveToEx(tg_dc(globals), TG_GET_VPORT_X(globals, from.x), TG_GET_VPORT_Y(globals, from.y), nullptr);
            gdi::LineTo(tg_dc(globals), TG_GET_VPORT_X(globals, to.x), TG_GET_VPORT_Y(globals, to.y));
            return;
        }
    }
    gdi::MoveToEx(tg_dc(globals), TG_GET_VPORT_X(globals, b.x), TG_GET_VPORT_Y(globals, b.y), nullptr);
}

void TG_DRAW_PNT(TG_SCRN_GLB* globals, double x, double y, int16_t color)
{
    if (!globals)
        return;
    int32_t dx, dy;
    devicePoint(globals, x, y, &dx, &dy);
    gdi::SetPixel(tg_dc(globals), dx, dy, tg_color_ref(globals, color));
}

void TG_FILL_POLY(TG_SCRN_GLB* globals, const TG_PNT_2D* points, int16_t count, int16_t style)
{
    if (!globals || !points || count < 0)
        return;
    // A polygon reaching far out is cut to the square the device can take, as a polygon: holding each
    // corner at a limit would change its shape.
    std::vector<TG_PNT_2D> cut;
    for (int k = 0; k < count; ++k) {
        if (!(std::fabs(points[k].x) <= kDeviceReach && std::fabs(points[k].y) <= kDeviceReach)) {
            cut = clipPolygon(points, count, kDeviceReach);
            points = cut.data();
            count = static_cast<int16_t>(std::min<size_t>(cut.size(), INT16_MAX));
            break;
        }
    }
    auto* dev = static_cast<gdi::POINT*>(tg_alloc(sizeof(gdi::POINT) * (static_cast<size_t>(count) + 1), "tg_fill_poly"));
    if (!dev)
        return;
    for (int k = 0; k < count; ++k)
        dev[k] = {TG_GET_VPORT_X(globals, points[k].x), TG_GET_VPORT_Y(globals, points[k].y)};
    TG_SETFILLSTYLE(globals, style, globals->current_color);
    TG_SET_CURRENT_COLOR(globals, globals->fill_color);
    gdi::HDC dc = tg_dc(globals);
    gdi::HBRUSH brush = gdi::CreateSolidBrush(tg_color_ref(globals, globals->fill_color));
    gdi::HGDIOBJ old = gdi::SelectObject(dc, brush);
    int oldMode = gdi::SetPolyFillMode(dc, gdi::ALTERNATE);
    gdi::Polygon(dc, dev, count);
    std::free(dev);
    if (old)
        gdi::SelectObject(dc, old);
    gdi::DeleteObject(brush);
    if (oldMode)
        gdi::SetPolyFillMode(dc, oldMode);
}

void tg_device_fill_rectangle(TG_SCRN_GLB* globals, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    gdi::HDC dc = tg_dc(globals);
    gdi::HBRUSH brush = gdi::CreateSolidBrush(tg_color_ref(globals, globals->fill_color));
    gdi::HGDIOBJ old = gdi::SelectObject(dc, brush);
    gdi::Rectangle(dc, left, top, right, bottom);
    if (old)
        gdi::SelectObject(dc, old);
    gdi::DeleteObject(brush);
}

void TG_FILL_RECTANGLE(TG_SCRN_GLB* globals, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    if (!globals)
        return;
    tg_device_fill_rectangle(globals, left, top, right, bottom);
}

void TG_DRAW_LINE_SOLID(TG_SCRN_GLB* globals, const TG_PNT_3D* start, const TG_PNT_3D* end)
{
    if (!globals || !start || !end)
        return;
    tg_for_each_vport(globals, [&](const TG_VPORT_TBL* v) {
        TG_PNT_2D a, b;
        tg_project(globals, v, start, &a);
        tg_project(globals, v, end, &b);
        TG_DRAW_LINE(globals, a.x, a.y, b.x, b.y, globals->current_color, 1);
    });
}

void TG_DRAW_LINE_PAT(TG_SCRN_GLB* globals, const TG_PNT_3D* start, const TG_PNT_3D* end)
{
    if (!globals || !start || !end)
        return;
    double p = globals->pattern_length;
    if (p == 0.0) {
        TG_DRAW_LINE_SOLID(globals, start, end);
        return;
    }
    const TG_HEADER* h = tg_header(globals);
    double s = h ? h->ltscale : 1.0;
    if (s <= TG_EPS)
        s = 1.0;
    if (std::fabs(s - 1.0) > tg_tol(1.0))
        p *= s;
    double len = TG_DISTANCESPACE(start, end);
    // A pattern of no length (or a negative one) has no repetitions to lay out.
    if (std::fabs(len) <= TG_EPS || !(p > TG_EPS) || len / p > kMaxRepetitions) {
        TG_DRAW_LINE_SOLID(globals, start, end);
        return;
    }
    double f = std::floor(len / p);
    long k = static_cast<long>(f);
    if (k == 0) {
        TG_DRAW_LINE_SOLID(globals, start, end);
        return;
    }
    double r = std::fmod(len, p);
    double c;
    if (std::fabs(r) <= TG_EPS) {
        c = 1.0;
    } else if (r > 0.5 + tg_tol(0.5)) {
        ++k;
        c = len / (static_cast<double>(k) * p);
    } else {
        c = (len / f) / p;
    }
    TG_PLE_3D d;
    TG_LINEEQSPACE(start, end, &d);
    int elements = globals->pattern_count < 0 ? 0
                   : globals->pattern_count > TG_MAX_PATTERN ? TG_MAX_PATTERN
                                                             : globals->pattern_count;
    TG_PNT_3D step[TG_MAX_PATTERN];
    for (int i = 0; i < elements; ++i) {
        double t = (c * globals->element_lengths[i] / len) * s;
        step[i] = {t * d.dx, t * d.dy, t * d.dz};
    }

    // Dashes are laid out only for the repetitions that reach a viewport: a long line seen in a small
    // window costs what its visible part holds, not what its whole length does.
    int n = tg_vport_count(globals);
    long first[TG_MAX_ACTIVE_VPORTS], last[TG_MAX_ACTIVE_VPORTS];
    long from = k, to = 0;
    for (int vi = 0; vi < n; ++vi) {
        first[vi] = 0;
        last[vi] = -1;
        if (tg_vport_skipped(globals, vi))
            continue;
        if (!visibleRepetitions(globals, globals->vports[vi], start, end, k, &first[vi], &last[vi])) {
            // Finer than the pixels: solid in this viewport.
            first[vi] = 0;
            last[vi] = -1;
            TG_SET_VIEWPORT(globals, static_cast<int16_t>(vi));
            TG_PNT_2D a, b;
            tg_project(globals, globals->vports[vi], start, &a);
            tg_project(globals, globals->vports[vi], end, &b);
            TG_DRAW_LINE(globals, a.x, a.y, b.x, b.y, globals->current_color, 1);
            continue;
        }
        if (first[vi] > last[vi])
            continue;
        from = std::min(from, first[vi]);
        to = std::max(to, last[vi] + 1);
    }

    // The repetitions start at whole multiples of the repetition along the line.
    double repetition = c * p / len;
    TG_PNT_3D p0{start->x + d.dx * repetition * static_cast<double>(from),
                 start->y + d.dy * repetition * static_cast<double>(from),
                 start->z + d.dz * repetition * static_cast<double>(from)};
    if (from == 0)
        p0 = *start;
    TG_PNT_2D previous[TG_MAX_ACTIVE_VPORTS] = {};
    bool started[TG_MAX_ACTIVE_VPORTS] = {};
    for (long rep = from; rep < to; ++rep) {
        for (int i = 0; i < elements; ++i) {
            TG_PNT_3D p1{p0.x + step[i].x, p0.y + step[i].y, p0.z + step[i].z};
            for (int vi = 0; vi < n; ++vi) {
                if (tg_vport_skipped(globals, vi) || rep < first[vi] || rep > last[vi])
                    continue;
                TG_SET_VIEWPORT(globals, static_cast<int16_t>(vi));
                const TG_VPORT_TBL* v = globals->vports[vi];
                if (!started[vi])
                    tg_project(globals, v, &p0, &previous[vi]);
                started[vi] = true;
                TG_PNT_2D q;
                tg_project(globals, v, &p1, &q);
                TG_DRAW_LINE(globals, previous[vi].x, previous[vi].y, q.x, q.y, globals->current_color,
                             globals->pen_flags[i]);
                previous[vi] = q;
            }
            p0 = p1;
        }
    }
}
