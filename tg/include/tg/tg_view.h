#pragma once
// Viewports: the view of a VPORT record as a view matrix, a scale and offsets; the mapping from world
// points to device pixels and back; the screen set-up, the zoom and the setters of VPORT records.
//
// The VPORT aspect ratio is width over height throughout (as DXF files and the default record carry
// it): the view window is view height × aspect ratio wide.
#include <cstdint>

#include "tg/tg_database.h"

// The view of a record kept across a recomputation (tg_save_vport_view / tg_restore_vport_view).
struct TG_VIEW_SAVE {
    TG_PNT_3D box_lower;
    TG_PNT_3D box_upper;
    double xscale, yscale;
    double scale;
    double xoffset, yoffset;
};

// → the screen set-up flag after the call.
int16_t TG_SET_UP_SCREEN(TG_DATA_AREA* area);
void TG_SET_WORLD_COORDINATES(TG_SCRN_GLB* globals, double xmin, double ymin, double xmax, double ymax);
void TG_SET_DWG_EXTENTS(TG_SCRN_GLB* globals, const TG_PNT_3D* minimum, const TG_PNT_3D* maximum);
void TG_SET_DWG_LIMITS(TG_SCRN_GLB* globals, const TG_PNT_2D* minimum, const TG_PNT_2D* maximum);
// → the slot, or 0 for null globals or an empty slot.
int16_t TG_ZOOM_VPORT(TG_SCRN_GLB* globals, int16_t slot, const TG_RECT_2D* rect);
void TG_SET_VPORT_BDRY(double llx, double lly, double urx, double ury, TG_VPORT_TBL* vport);
void TG_SET_VPORT_LOC(TG_SCRN_GLB* globals, int16_t slot, const TG_PNT_2D* lower_left,
                      const TG_PNT_2D* upper_right);
// → the previous status, -1 for a null record.
int16_t TG_SET_VPORT_STATUS(int16_t status, TG_VPORT_TBL* vport);
void TG_SET_VPORT_VIEW(double dx, double dy, double dz, double tx, double ty, double tz, double lens,
                       TG_VPORT_TBL* vport);
void TG_SET_VIEWPORT(TG_SCRN_GLB* globals, int16_t slot);
void TG_SET_DEVICE_VIEWPORT(TG_SCRN_GLB* globals, double left, double top, double right, double bottom);
void TG_CLEAR_VIEWPORT(TG_SCRN_GLB* globals, int16_t slot);

// Viewport coordinates of the current viewport to device pixels, rounded (VPORT) or truncated
// (SCREEN); 0 for null globals or an empty current slot.
int32_t TG_GET_VPORT_X(TG_SCRN_GLB* globals, double u);
int32_t TG_GET_VPORT_Y(TG_SCRN_GLB* globals, double v);
int32_t TG_GET_SCREEN_X(TG_SCRN_GLB* globals, double u);
int32_t TG_GET_SCREEN_Y(TG_SCRN_GLB* globals, double v);
// Device positions x1, y1, x2, y2 of both ends of a segment seen through the record. → 0.
int16_t TG_GET_DEVICE_WINDOW(TG_SCRN_GLB* globals, const TG_VPORT_TBL* vport, const TG_LINE_3D* segment,
                             int16_t rect[4]);
// → 1 for null globals, else 0 with the world point of a pixel of the current viewport.
int16_t TG_GET_WORLD_PNT(TG_SCRN_GLB* globals, int16_t x, int16_t y, double* wx, double* wy);
// Position of B relative to A: 0 right and above, 1 above only, 2 neither, 3 right only.
int16_t TG_GET_VIEWPORT_AXIS(const TG_PNT_2D* a, const TG_PNT_2D* b);

void tg_compute_vport_view(TG_SCRN_GLB* globals, int16_t slot, int16_t clear);
void tg_init_vport_view(TG_SCRN_GLB* globals, int16_t slot);
void tg_refresh_vport_view(TG_SCRN_GLB* globals, int16_t slot);
void tg_compute_view_box(TG_SCRN_GLB* globals, TG_VPORT_TBL* vport);
void tg_build_view_matrix(const TG_SPHER* eye, TG_MATRIX_3D* matrix);
TG_VIEW_SAVE tg_save_vport_view(const TG_VPORT_TBL* vport);
void tg_restore_vport_view(const TG_VIEW_SAVE* save, TG_VPORT_TBL* vport);
