// Arcs and circles as chains of chords, solid or with the dash pattern of the current linetype laid
// along the curve as short sub-arcs.
#include <cmath>
#include <vector>

#include "tg/tg_arc2d.h"
#include "tg/tg_color.h"
#include "tg/tg_curve3d.h"
#include "tg/tg_draw.h"
#include "tg/tg_geom3d.h"
#include "tg/tg_list.h"
#include "tg/tg_services.h"
#include "tg/tg_view.h"
#include "tg_draw_internal.h"
#include "tg_internal.h"

namespace {

// Patterns whose repetitions along one curve would pass this many are drawn solid.
constexpr double kMaxRepetitions = 1.0e6;

int16_t chordCount(const TG_SCRN_GLB* g)
{
    return g->chords < 1 ? 1 : g->chords;
}

// The polygon's points as space points, mapped to the world when the extrusion asks for it.
std::vector<TG_PNT_3D> takePoints(LL_LIST* list, const double extrusion[3])
{
    std::vector<TG_PNT_3D> out;
    for (LL_ITEM* it = list ? list->head : nullptr; it; it = it->next)
        if (auto* p = static_cast<const TG_POLY_3D*>(it->data))
            out.push_back({p->x, p->y, p->z});
    tg_ocs_to_world(extrusion, out.data(), static_cast<int>(out.size()));
    return out;
}

void drawChain(TG_SCRN_GLB* g, const std::vector<TG_PNT_3D>& pts, bool close)
{
    if (pts.empty())
        return;
    std::vector<TG_PNT_2D> q(pts.size());
    tg_for_each_vport(g, [&](const TG_VPORT_TBL* v) {
        for (size_t k = 0; k < pts.size(); ++k)
            tg_project(g, v, &pts[k], &q[k]);
        TG_MOVE_TO(g, q[0].x, q[0].y);
        for (size_t k = 1; k < q.size(); ++k)
            TG_DRAW_LINE(g, q[k - 1].x, q[k - 1].y, q[k].x, q[k].y, g->current_color, 1);
        if (close && q.size() > 1)
            TG_DRAW_LINE(g, q.back().x, q.back().y, q[0].x, q[0].y, g->current_color, 1);
    });
}

int16_t drawCurveEntity(TG_SCRN_GLB* g, TG_ENTITY* e, bool arc)
{
    if (!e || !g)
        return 2;
    if (!TG_LAYER_THAWED(g, e))
        return 0;
    void* data = TG_GET_ENTITY_DATA(e);
    if (!data)
        return 2;
    tg_apply_entity_style(g, e, true);
    if (arc) {
        TG_ARC_ENT copy = *static_cast<TG_ARC_ENT*>(data);
        if (g->current_ltype == 0)
            TG_DRAW_ARC_SOLID(g, &copy, e->extrusion);
        else
            TG_DRAW_ARC_PAT(g, e);
    } else {
        TG_CIRCLE_ENT copy = *static_cast<TG_CIRCLE_ENT*>(data);
        if (g->current_ltype == 0)
            TG_DRAW_CIRCLE_SOLID(g, &copy, e->extrusion);
        else
            TG_DRAW_CIRCLE_PAT(g, e);
    }
    return 0;
}

// Lays the pattern along an arc of length len from the start angle (degrees): n repetitions of the
// pattern's elements, each element corrected so that the repetitions fit the arc.
void layPattern(TG_SCRN_GLB* g, const TG_PNT_3D& centre, double radius, double start, double len,
                const double extrusion[3], bool* solid)
{
    double p = g->pattern_length;
    int k = g->pattern_count < 1 ? 1 : g->pattern_count > TG_MAX_PATTERN ? TG_MAX_PATTERN : g->pattern_count;
    // A pattern of no length (1e-7 or less) cannot be laid out: the curve is drawn solid.
    if (!(p > TG_EPS) || p > len || len / p > kMaxRepetitions || !(radius > TG_EPS)) {
        *solid = true;
        return;
    }
    double whole = std::floor(len / p);
    long n = static_cast<long>(whole);
    double r = std::fmod(len, p);
    double c;
    if (std::fabs(r) <= TG_EPS) {
        c = 0.0;
    } else if (r > 0.5 + (0.5 * TG_EPS + TG_EPS)) {
        ++n;
        c = -((1.0 - r) / static_cast<double>(n)) / k;
    } else {
        c = (r / whole) / k;
    }
    double sweep[TG_MAX_PATTERN];
    for (int i = 0; i < k; ++i)
        sweep[i] = (g->element_lengths[i] + c) * 57.296 / radius;

    int16_t saved = TG_SET_CONIC_CHORDS(g, 4);
    double a = start;
    for (long rep = 0; rep < n; ++rep) {
        for (int i = 0; i < k; ++i) {
            if (g->pen_flags[i] == 1) {
                TG_ARC_ENT sub{centre, radius, a, a + sweep[i]};
                TG_DRAW_ARC_SOLID(g, &sub, extrusion);
            }
            a += sweep[i];
        }
    }
    TG_SET_CONIC_CHORDS(g, saved);
}

} // namespace

int16_t TG_DRAW_ARC_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    return drawCurveEntity(globals, entity, true);
}

int16_t TG_DRAW_CIRCLE_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    return drawCurveEntity(globals, entity, false);
}

void TG_DRAW_ARC_SOLID(TG_SCRN_GLB* globals, const TG_ARC_ENT* arc, const double extrusion[3])
{
    if (!globals || !arc || !extrusion)
        return;
    LL_LIST* list = LL_CREATE_LIST();
    if (!list)
        return;
    double s = arc->start * TG_DEG_TO_RAD, e = arc->end * TG_DEG_TO_RAD;
    // The points lie around the centre in the entity's own plane; takePoints maps them to the world.
    TG_ARCPNTS_3D(arc->centre.x, arc->centre.y, arc->centre.z, arc->radius, s, e, chordCount(globals), list);
    drawChain(globals, takePoints(list, extrusion), false);
    TG_SET_VIEWPORT(globals, 0);
    TG_PURGE_POLYGON(list);
}

void TG_DRAW_CIRCLE_SOLID(TG_SCRN_GLB* globals, const TG_CIRCLE_ENT* circle, const double extrusion[3])
{
    if (!globals || !circle || !extrusion)
        return;
    LL_LIST* list = LL_CREATE_LIST();
    if (!list)
        return;
    int16_t n = chordCount(globals);
    if (n < 3)
        n = 3;
    int16_t count = 0;
    TG_CIRCLEPNTS_3D(circle->centre.x, circle->centre.y, circle->centre.z, circle->radius, n, &count, list);
    drawChain(globals, takePoints(list, extrusion), true);
    TG_PURGE_POLYGON(list);
}

void TG_DRAW_ARC_PAT(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    auto* arc = static_cast<TG_ARC_ENT*>(TG_GET_ENTITY_DATA(entity));
    if (!globals || !arc)
        return;
    TG_ARC_2D plane{arc->centre.x, arc->centre.y, arc->radius, TG_UNIT_RADIANS, arc->start * TG_DEG_TO_RAD,
                    arc->end * TG_DEG_TO_RAD};
    double len = TG_ARCLENGTH(&plane);
    bool solid = false;
    layPattern(globals, arc->centre, arc->radius, arc->start, len, entity->extrusion, &solid);
    if (solid)
        TG_DRAW_ARC_SOLID(globals, arc, entity->extrusion);
}

void TG_DRAW_CIRCLE_PAT(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    auto* circle = static_cast<TG_CIRCLE_ENT*>(TG_GET_ENTITY_DATA(entity));
    if (!globals || !circle)
        return;
    double len = TG_TWO_PI * circle->radius;
    bool solid = false;
    layPattern(globals, circle->centre, circle->radius, 0.0, len, entity->extrusion, &solid);
    if (solid)
        TG_DRAW_CIRCLE_SOLID(globals, circle, entity->extrusion);
}
