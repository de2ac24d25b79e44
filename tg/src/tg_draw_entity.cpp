// The entity dispatch and the drawers of the straight-edged entities: points, lines, traces, solids
// and 3D faces.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "tg/tg_color.h"
#include "tg/tg_draw.h"
#include "tg/tg_geom3d.h"
#include "tg/tg_view.h"
#include "tg_draw_internal.h"
#include "tg_internal.h"
#include "tg_layer_names.h"

// Routes an entity to its drawer by type, either for the whole entity list or for one entity, and
// draws the kinds made of straight edges. The drawers here follow one course: null arguments give
// 3, a layer that is not thawed gives 0 with nothing drawn, missing entity data gives 2, and then
// the style is set and the shape drawn. Style travels through the screen globals, so it must be
// set before the geometry goes out. Traces and solids pass through their own coordinate system
// first; points, lines and faces are used as stored.
bool tg_has_ocs(const double extrusion[3])
{
    return std::fabs(extrusion[0]) > TG_EPS || std::fabs(extrusion[1]) > TG_EPS ||
           std::fabs(extrusion[2] - 1.0) > TG_EPS;
}

void tg_ocs_matrix(const double extrusion[3], TG_MATRIX_3D* ecs_to_wcs)
{
    TG_PNT_3D origin{0.0, 0.0, 0.0};
    TG_PNT_3D ex{extrusion[0], extrusion[1], extrusion[2]};
    TG_COORDSYS cs;
    TG_DEF_ENTITY_COORDSYS(&origin, &ex, &cs);
    *ecs_to_wcs = cs.ecs_to_wcs;
}

// Works in place and leaves the points untouched for the default extrusion. Call it once per set
// of points, since a second call would transform them again.
void tg_ocs_to_world(const double extrusion[3], TG_PNT_3D* points, int count)
{
    if (!tg_has_ocs(extrusion))
        return;
    TG_MATRIX_3D m;
    tg_ocs_matrix(extrusion, &m);
    for (int i = 0; i < count; ++i) {
        TG_PNT_3D q;
        TG_TRANSFORMPNT3D(&m, &points[i], &q);
        points[i] = q;
    }
}

// The results stay in the globals as current layer, colour and linetype, where the drawing calls
// read them. Drawers that never look at the linetype pass ltype false and leave the previous one
// standing.
void tg_apply_entity_style(TG_SCRN_GLB* g, const TG_ENTITY* e, bool ltype)
{
    // Outside a block the current layer is the first slot of the entity's layer name, which the
    // entity's note of its slot gives without looking the name up again for every entity drawn.
    if (g->inside_block) {
        TG_SET_CURRENT_LAYER(g, e->layer);
    } else if (const int slot = tg_entity_layer_slot(g, e); slot >= 0) {
        // A negative slot skips this, so the layer that was current before stays current.
        g->current_layer = static_cast<int16_t>(slot);
    }
    TG_SET_CURRENT_COLOR(g, e->color);
    if (ltype)
        TG_SET_CURRENT_LINESTYLE(g, e->ltype);
}

// The drawers' return codes are dropped here, so a failed entity does not stop its caller. Block
// inserts take the data area instead of the screen globals.
void tg_dispatch_entity(TG_DATA_AREA* area, TG_SCRN_GLB* g, TG_ENTITY* e, int16_t type)
{
    switch (type) {
    case TG_POINT: TG_DRAW_PNT_ENTITY(g, e); break;
    case TG_LINE: TG_DRAW_LINE_ENTITY(g, e); break;
    case TG_CIRCLE: TG_DRAW_CIRCLE_ENTITY(g, e); break;
    case TG_ARC: TG_DRAW_ARC_ENTITY(g, e); break;
    case TG_TRACE: TG_DRAW_TRACE_ENTITY(g, e); break;
    case TG_SOLID: TG_DRAW_SOLID_ENTITY(g, e); break;
    case TG_TEXT: tg_draw_text(g, e); break;
    case TG_SHAPE: TG_DRAW_SHAPE_ENTITY(g, e); break;
    case TG_POLYLINE: tg_draw_polyline(g, e); break;
    case TG_3DLINE: TG_DRAW_3DLINE_ENTITY(g, e); break;
    case TG_3DFACE: TG_DRAW_3DFACE_ENTITY(g, e); break;
    case TG_DIMENSION: TG_DRAW_DIM_ENTITY(g, e); break;
    case TG_INSERT: TG_DRAW_BLOCK_ENTITY(area, e); break;
    default: break;   // attributes, vertices, viewports, images, ellipses, splines: not drawn
    }
}

// Walks the list with its own cursor, list->curr, so nothing called from a drawer may move that
// cursor. Only a missing area or entity list gives 1.
int16_t TG_DRAW_IT(TG_DATA_AREA* area)
{
    if (!area || !area->entities)
        return 1;
    LL_LIST* list = area->entities;
    int count = list->count;
    list->curr = list->head;
    // The tables stand still while the list is drawn: a layer's BYLAYER linetype is noted once.
    TG_SCRN_GLB* screen = area->screen;
    if (screen) {
        // Noting is on only for the length of this pass, and starts from cleared notes so that
        // none from an earlier pass is reused.
        screen->bylayer_noting = 1;
        std::fill(std::begin(screen->bylayer_ltypes), std::end(screen->bylayer_ltypes), int16_t{0});
        screen->pass_marked_vport = 0;
    }
    for (int i = 0; i < count && list->curr; ++i) {
        LL_ITEM* item = list->curr;
        tg_dispatch_entity(area, screen, static_cast<TG_ENTITY*>(item->data), item->type);
        // The cursor wraps to the head after the last item, so the count ends the loop, not a null
        // pointer. With three items the third step puts the cursor back on the first, ready for
        // the next walk.
        list->curr = item->next ? item->next : list->head;
    }
    if (screen) {
        screen->bylayer_noting = 0;
        screen->pass_marked_vport = 0;
    }
    return 0;
}

// Returns 0 once the entity has been dispatched, whatever its drawer reported.
int16_t TG_DRAW_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    if (!globals || !entity)
        return 2;
    tg_dispatch_entity(globals->area, globals, entity, TG_GET_ENTITY_TYPE(entity));
    return 0;
}

// ---- Lines ---------------------------------------------------------------------------------------

namespace {

// Serves both line types. The end points are handed over in world coordinates, without the
// viewport loop and projection that the other drawers here do themselves.
int16_t drawLineEntity(TG_SCRN_GLB* g, TG_ENTITY* e)
{
    if (!e || !g)
        return 3;
    if (!TG_LAYER_THAWED(g, e))
        return 0;
    auto* line = static_cast<TG_LINE_ENT*>(TG_GET_ENTITY_DATA(e));
    if (!line)
        return 2;
    tg_apply_entity_style(g, e, true);
    // Line end points are world coordinates whatever the extrusion.
    if (g->current_ltype == 0)
        TG_DRAW_LINE_SOLID(g, &line->start, &line->end);
    else
        TG_DRAW_LINE_PAT(g, &line->start, &line->end);
    return 0;
}

int16_t drawQuadEntity(TG_SCRN_GLB* g, TG_ENTITY* e, bool trace)
{
    if (!e || !g)
        return 3;
    if (!TG_LAYER_THAWED(g, e))
        return 0;
    auto* solid = static_cast<TG_SOLID_ENT*>(TG_GET_ENTITY_DATA(e));
    if (!solid) {
        // A trace without data still makes its layer and colour current before 2 is returned; a
        // solid without data changes neither.
        if (trace)
            tg_apply_entity_style(g, e, false);
        return 2;
    }
    tg_apply_entity_style(g, e, false);
    // Drawing order c1, c2, c4, c3: the DXF corners 3 and 4 swapped give a convex quadrilateral.
    TG_PNT_3D pts[4] = {solid->corner[0], solid->corner[1], solid->corner[3], solid->corner[2]};
    // Done before the viewport loop because it overwrites pts; inside it, each further viewport
    // would transform the points again.
    tg_ocs_to_world(e->extrusion, pts, 4);
    tg_for_each_vport(g, [&](const TG_VPORT_TBL*) {
        tg_draw_quad(g, pts, g->fill_mode == 0 ? 0 : 1);
    });
    return 0;
}

} // namespace

int16_t TG_DRAW_LINE_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    return drawLineEntity(globals, entity);
}

int16_t TG_DRAW_3DLINE_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    return drawLineEntity(globals, entity);
}

int16_t TG_DRAW_PNT_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    if (!entity || !globals)
        return 3;
    if (!TG_LAYER_THAWED(globals, entity))
        return 0;
    auto* pnt = static_cast<TG_PNT_ENT*>(TG_GET_ENTITY_DATA(entity));
    if (!pnt)
        return 2;
    tg_apply_entity_style(globals, entity, false);
    // A point's location is a world point.
    tg_for_each_vport(globals, [&](const TG_VPORT_TBL* v) {
        TG_PNT_2D q;
        tg_project(globals, v, &pnt->point, &q);
        TG_DRAW_PNT(globals, q.x, q.y, globals->current_color);
    });
    return 0;
}

int16_t TG_DRAW_TRACE_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    return drawQuadEntity(globals, entity, true);
}

int16_t TG_DRAW_SOLID_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    return drawQuadEntity(globals, entity, false);
}

int16_t TG_DRAW_3DFACE_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    if (!entity || !globals)
        return 3;
    if (!TG_LAYER_THAWED(globals, entity))
        return 0;
    auto* face = static_cast<TG_3DFACE_ENT*>(TG_GET_ENTITY_DATA(entity));
    if (!face)
        return 2;
    tg_apply_entity_style(globals, entity, false);
    tg_for_each_vport(globals, [&](const TG_VPORT_TBL* v) {
        for (int k = 0; k < 4; ++k) {
            TG_PNT_2D a, b;
            tg_project(globals, v, &face->corner[k], &a);
            tg_project(globals, v, &face->corner[(k + 1) % 4], &b);
            // Bit k of the flags belongs to the edge from corner k to the next, with corner 3
            // joining corner 0. Flags of 5 (bits 0 and 2) give mode 0 to the first and third edges
            // and mode 1 to the others.
            int16_t mode = (face->flags & (1 << k)) ? 0 : 1;
            TG_DRAW_LINE(globals, a.x, a.y, b.x, b.y, globals->current_color, mode);
        }
    });
    return 0;
}

// Draws in the current viewport only, so callers run it inside tg_for_each_vport. The corners must
// follow the outline round, as they are joined in the order given.
void tg_draw_quad(TG_SCRN_GLB* globals, const TG_PNT_3D points[4], int16_t mode)
{
    const TG_VPORT_TBL* v = tg_current_vport(globals);
    if (!v)
        return;
    TG_PNT_2D q[4];
    for (int k = 0; k < 4; ++k)
        tg_project(globals, v, &points[k], &q[k]);
    tg_draw_device_polygon(globals, q, 4, mode);
}

// Takes points that are already projected. Mode 0 draws the outline, and the modulo closes it:
// with four points the last edge runs from point 3 to point 0. Other modes go on to the fill call.
void tg_draw_device_polygon(TG_SCRN_GLB* globals, const TG_PNT_2D* points, int16_t count, int16_t mode)
{
    if (!globals || !points || count <= 0)
        return;
    if (mode == 0) {
        for (int k = 0; k < count; ++k) {
            const TG_PNT_2D& a = points[k];
            const TG_PNT_2D& b = points[(k + 1) % count];
            TG_DRAW_LINE(globals, a.x, a.y, b.x, b.y, globals->current_color, 1);
        }
    } else {
        TG_FILL_POLY(globals, points, count, mode);
    }
}
