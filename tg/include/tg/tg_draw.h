#pragma once
// Rendering of a data area: the device layer (primitives in viewport coordinates and the solid and
// patterned line drawers), the entity dispatch and the drawers of every entity kind, blocks and
// dimensions. Drawing goes to the device context and window stored in the screen globals (platform
// gdi stand-in), once in each active viewport.
#include <cstdint>

#include "tg/tg_database.h"

// ---- Device layer -------------------------------------------------------------------------------
void TG_MOVE_TO(TG_SCRN_GLB* globals, double x, double y);
void TG_LINE_TO(TG_SCRN_GLB* globals, double x, double y);
// mode 1 draws the line, any other mode only moves to the second point.
void TG_DRAW_LINE(TG_SCRN_GLB* globals, double x1, double y1, double x2, double y2, int16_t color,
                  int16_t mode);
void TG_DRAW_PNT(TG_SCRN_GLB* globals, double x, double y, int16_t color);
void TG_FILL_POLY(TG_SCRN_GLB* globals, const TG_PNT_2D* points, int16_t count, int16_t style);
void TG_DRAW_LINE_SOLID(TG_SCRN_GLB* globals, const TG_PNT_3D* start, const TG_PNT_3D* end);
void TG_DRAW_LINE_PAT(TG_SCRN_GLB* globals, const TG_PNT_3D* start, const TG_PNT_3D* end);
void tg_device_fill_rectangle(TG_SCRN_GLB* globals, int16_t left, int16_t top, int16_t right, int16_t bottom);
void TG_FILL_RECTANGLE(TG_SCRN_GLB* globals, int16_t left, int16_t top, int16_t right, int16_t bottom);

// ---- Dispatch --------------------------------------------------------------------------------------
// → 1 when the data area has no entity list, else 0.
int16_t TG_DRAW_IT(TG_DATA_AREA* area);
// → 2 for a null argument, else 0.
int16_t TG_DRAW_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity);

// ---- Drawers (results as the entity kinds define them) ---------------------------------------------
int16_t TG_DRAW_PNT_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity);
int16_t TG_DRAW_LINE_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity);
int16_t TG_DRAW_3DLINE_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity);
int16_t TG_DRAW_TRACE_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity);
int16_t TG_DRAW_SOLID_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity);
int16_t TG_DRAW_3DFACE_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity);
int16_t TG_DRAW_CIRCLE_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity);
int16_t TG_DRAW_ARC_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity);
int16_t tg_draw_polyline(TG_SCRN_GLB* globals, TG_ENTITY* entity);
int16_t TG_DRAW_BLOCK_ENTITY(TG_DATA_AREA* area, TG_ENTITY* insert);
int16_t TG_DRAW_DIM_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity);
int16_t tg_draw_text(TG_SCRN_GLB* globals, TG_ENTITY* entity);
int16_t TG_DRAW_SHAPE_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity);

// Quadrilateral of four world points in the current viewport: mode 0 outlined, else filled.
void tg_draw_quad(TG_SCRN_GLB* globals, const TG_PNT_3D points[4], int16_t mode);
void tg_draw_device_polygon(TG_SCRN_GLB* globals, const TG_PNT_2D* points, int16_t count, int16_t mode);

// ---- Arcs and circles -------------------------------------------------------------------------------
// extrusion: three doubles (x, y, z).
void TG_DRAW_ARC_SOLID(TG_SCRN_GLB* globals, const TG_ARC_ENT* arc, const double extrusion[3]);
void TG_DRAW_CIRCLE_SOLID(TG_SCRN_GLB* globals, const TG_CIRCLE_ENT* circle, const double extrusion[3]);
void TG_DRAW_ARC_PAT(TG_SCRN_GLB* globals, TG_ENTITY* entity);
void TG_DRAW_CIRCLE_PAT(TG_SCRN_GLB* globals, TG_ENTITY* entity);

// ---- Polylines -----------------------------------------------------------------------------------------
// One entry of the polyline drawer's point buffer.
struct TG_PLINE_PNT {
    TG_PNT_3D point;
    double start_width;
    double end_width;
    int16_t color;
};
void tg_draw_polyline_2d(TG_SCRN_GLB* globals, TG_ENTITY* entity);
void tg_draw_polyline_3d(TG_SCRN_GLB* globals, TG_ENTITY* entity);
void tg_draw_polygon_mesh(TG_SCRN_GLB* globals, TG_ENTITY* entity);
void tg_draw_polyface_mesh(TG_SCRN_GLB* globals, TG_ENTITY* entity);
void tg_draw_thin_polyline(TG_SCRN_GLB* globals, const TG_PLINE_PNT* points, int32_t count);
void tg_draw_wide_polyline(TG_SCRN_GLB* globals, const TG_PLINE_PNT* points, int32_t count);
void tg_wide_vertex_corners(const TG_PLINE_PNT* points, int32_t previous, int32_t current, int32_t next,
                            TG_PNT_3D* left, TG_PNT_3D* right);
void tg_draw_wide_segment(TG_SCRN_GLB* globals, int16_t color, const TG_PNT_3D* previous_left,
                          const TG_PNT_3D* previous_right, const TG_PNT_3D* left, const TG_PNT_3D* right);
void tg_draw_segment_3d(TG_SCRN_GLB* globals, const TG_PNT_3D* from, const TG_PNT_3D* to);

// ---- Blocks ------------------------------------------------------------------------------------------
// An insert of a block that is already being drawn (a block that inserts itself, directly or through
// others) is passed over. Inserts nest at most TG_MAX_INSERT_DEPTH deep, and one insert of the
// drawing draws at most TG_MAX_INSERT_ENTITIES block entities (nested inserts counted, with all they
// hold), so that inserts fanning out in many levels cannot stall a paint; what lies beyond is not
// drawn and "INSERTLIMIT" is logged once for that insert.
constexpr int TG_MAX_INSERT_DEPTH = 256;
constexpr int64_t TG_MAX_INSERT_ENTITIES = 250000;
void TG_SET_BLOCK_MATRIX(TG_SCRN_GLB* globals, TG_ENTITY* insert);
int16_t TG_DRAW_PSUEDO_BLOCK(TG_SCRN_GLB* globals, const char* block, TG_ENTITY* dimension);

// ---- Dimensions --------------------------------------------------------------------------------------
void TG_GET_ARROW_HEAD(double angle, double size, const TG_PNT_3D* tip, TG_PNT_3D* left, TG_PNT_3D* right);
void TG_BOX_TEXT(double length, double gap, double height, TG_PNT_2D box[5]);
void TG_POSITION_TEXT_BOX(const TG_PNT_2D* point, double angle, TG_MATRIX_2D* matrix);
void TG_DRAW_DIM_TXT(TG_SCRN_GLB* globals, TG_ENTITY* dimension, const TG_PNT_3D* start, double angle,
                     double height);
void TG_DRAW_LINEAR_DIM(TG_SCRN_GLB* globals, TG_ENTITY* dimension);
void TG_DRAW_ANGULAR_DIM(TG_SCRN_GLB* globals, TG_ENTITY* dimension);
void TG_DRAW_DIAMETER_DIM(TG_SCRN_GLB* globals, TG_ENTITY* dimension);
void TG_DRAW_RADIUS_DIM(TG_SCRN_GLB* globals, TG_ENTITY* dimension);
void TG_DRAW_ANGLE3P_DIM(TG_SCRN_GLB* globals, TG_ENTITY* dimension);
void TG_DRAW_ORDINATE_DIM(TG_SCRN_GLB* globals, TG_ENTITY* dimension);
