#pragma once
// Helpers shared by the renderer's drawers: the device of the screen globals, the viewport loop and
// projection, and the entity coordinate system.
#include <cmath>
#include <cstdint>

#include "gdi/device.h"
#include "gdi/gdi.h"
#include "gdi/window.h"
#include "tg/tg_database.h"
#include "tg/tg_view.h"

inline gdi::HDC tg_dc(const TG_SCRN_GLB* g)
{
    return static_cast<gdi::HDC>(g->hdc);
}

inline gdi::HWND tg_wnd(const TG_SCRN_GLB* g)
{
    return static_cast<gdi::HWND>(g->hwnd);
}

// The number of active viewports, bounded by the slot table.
inline int tg_vport_count(const TG_SCRN_GLB* g)
{
    int n = g->vport_count;
    return n < 0 ? 0 : n > TG_MAX_ACTIVE_VPORTS ? TG_MAX_ACTIVE_VPORTS : n;
}

// True when the drawers pass viewport i over: another viewport drawn alone, an empty slot or a
// record of status 0.
inline bool tg_vport_skipped(const TG_SCRN_GLB* g, int i)
{
    if (g->single_vport >= 0 && g->single_vport != i)
        return true;
    const TG_VPORT_TBL* v = g->vports[i];
    return !v || v->status == 0;
}

// The viewport loop of the drawers: makes each viewport they do not pass over current and calls
// draw with its record.
template <class Draw>
void tg_for_each_vport(TG_SCRN_GLB* g, Draw draw)
{
    int n = tg_vport_count(g);
    for (int i = 0; i < n; ++i) {
        if (tg_vport_skipped(g, i))
            continue;
        TG_SET_VIEWPORT(g, static_cast<int16_t>(i));
        draw(static_cast<const TG_VPORT_TBL*>(g->vports[i]));
    }
}

inline TG_VPORT_TBL* tg_current_vport(const TG_SCRN_GLB* g)
{
    int c = g->current_vport;
    return c >= 0 && c < TG_MAX_ACTIVE_VPORTS ? g->vports[c] : nullptr;
}

// The viewport projection of a world point into the viewport's coordinates (through the block matrix
// while a block is drawn).
void tg_project(const TG_SCRN_GLB* g, const TG_VPORT_TBL* v, const TG_PNT_3D* p, TG_PNT_2D* out);
// The same in the current viewport; (0, 0) when it is empty.
void tg_project_current(const TG_SCRN_GLB* g, const TG_PNT_3D* p, TG_PNT_2D* out);

// True when the extrusion is not (0, 0, 1): entities stored in their own coordinate system are then
// mapped to the world.
bool tg_has_ocs(const double extrusion[3]);
// The entity-to-world matrix of an extrusion.
void tg_ocs_matrix(const double extrusion[3], TG_MATRIX_3D* ecs_to_wcs);
// Maps the points by the entity-to-world matrix when the extrusion asks for it.
void tg_ocs_to_world(const double extrusion[3], TG_PNT_3D* points, int count);

// The screen globals' header (null without a data area).
inline const TG_HEADER* tg_header(const TG_SCRN_GLB* g)
{
    return g && g->area ? g->area->header : nullptr;
}

// Truncation toward zero into the 32-bit range (out-of-range and non-finite values are held at the
// range's ends, so that no conversion is undefined).
inline int32_t tg_trunc32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

inline int16_t tg_trunc16(double v)
{
    int32_t i = tg_trunc32(v);
    return static_cast<int16_t>(i > INT16_MAX ? INT16_MAX : i < INT16_MIN ? INT16_MIN : i);
}

// The common start of a drawer: layer, colour and, with ltype set, linetype of the entity.
void tg_apply_entity_style(TG_SCRN_GLB* g, const TG_ENTITY* e, bool ltype);

// Draws an entity of a block (or a dimension block) by its type with the ordinary drawers.
void tg_dispatch_entity(TG_DATA_AREA* area, TG_SCRN_GLB* g, TG_ENTITY* e, int16_t type);
