// The device layer: primitives in viewport coordinates of the current viewport, and the solid and
// patterned line drawers that loop over the active viewports.
#include <cmath>
#include <cstdlib>

#include "tg/tg_color.h"
#include "tg/tg_draw.h"
#include "tg/tg_geom2d.h"
#include "tg/tg_geom3d.h"
#include "tg/tg_view.h"
#include "tg_draw_internal.h"
#include "tg_internal.h"

namespace {

// Device position of a viewport point, through the text matrix while it applies.
void devicePoint(TG_SCRN_GLB* g, double x, double y, int32_t* dx, int32_t* dy)
{
    if (g->text_matrix_on) {
        TG_PNT_2D p{x, y}, q;
        TG_TRANSFORMPNT2D(&g->text_matrix, &p, &q);
        x = q.x;
        y = q.y;
    }
    *dx = TG_GET_VPORT_X(g, x);
    *dy = TG_GET_VPORT_Y(g, y);
}

// Patterns finer than this (in repetitions of a segment) are drawn solid: their dashes lie far below
// a pixel and laying them out would take without end.
constexpr double kMaxRepetitions = 1.0e6;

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
    int32_t ax, ay, bx, by;
    devicePoint(globals, x2, y2, &bx, &by);
    if (mode == 1) {
        devicePoint(globals, x1, y1, &ax, &ay);
        gdi::MoveToEx(tg_dc(globals), ax, ay, nullptr);
        gdi::LineTo(tg_dc(globals), bx, by);
    } else {
        gdi::MoveToEx(tg_dc(globals), bx, by, nullptr);
    }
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

    int n = tg_vport_count(globals);
    TG_PNT_2D previous[TG_MAX_ACTIVE_VPORTS] = {};
    TG_PNT_3D p0 = *start;
    bool first = true;
    for (long rep = 0; rep < k; ++rep) {
        for (int i = 0; i < elements; ++i) {
            TG_PNT_3D p1{p0.x + step[i].x, p0.y + step[i].y, p0.z + step[i].z};
            for (int vi = 0; vi < n; ++vi) {
                if (tg_vport_skipped(globals, vi))
                    continue;
                TG_SET_VIEWPORT(globals, static_cast<int16_t>(vi));
                const TG_VPORT_TBL* v = globals->vports[vi];
                if (first)
                    tg_project(globals, v, &p0, &previous[vi]);
                TG_PNT_2D q;
                tg_project(globals, v, &p1, &q);
                TG_DRAW_LINE(globals, previous[vi].x, previous[vi].y, q.x, q.y, globals->current_color,
                             globals->pen_flags[i]);
                previous[vi] = q;
            }
            first = false;
            p0 = p1;
        }
    }
}
