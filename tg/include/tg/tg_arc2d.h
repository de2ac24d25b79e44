#pragma once
// Plane arcs, circles and elliptic arcs. Arc records run counter-clockwise from start to end; polygon
// output is appended to a list as TG_POLY_2D items of data type 62.
#include <cstdint>

#include "tg/tg_types.h"

// The arc from p through q to r (unit radians). → 0, or 5 when the points are on one line.
int16_t TG_ARC_3PNTS(const TG_PNT_2D* p, const TG_PNT_2D* q, const TG_PNT_2D* r, TG_ARC_2D* arc);
// The arc of a polyline segment with that bulge (tan of a quarter of the included angle; unit degrees).
void TG_ARC_SEB(const TG_PNT_2D* start, const TG_PNT_2D* end, double bulge, TG_ARC_2D* arc);
// As TG_ARC_SEB, but tangent to line at its end point when that agrees with the bulge.
void TG_ARC_LSEB(const TG_LINE_2D* line, const TG_PNT_2D* start, const TG_PNT_2D* end, double bulge,
                 TG_ARC_2D* arc);
void TG_ARC_END_PNTS(const TG_ARC_2D* arc, TG_PNT_2D* start, TG_PNT_2D* end);
double TG_ARCLENGTH(const TG_ARC_2D* arc);
// Appends n + 1 points (n = 0 taken as 1); count receives the list's item count afterwards.
void TG_ARCPNTS(const TG_ARC_2D* arc, int16_t n, LL_LIST* list, int16_t* count);
void TG_ARCRECTANGLE(const TG_ARC_2D* arc, const TG_PNT_2D* start, const TG_PNT_2D* end, TG_RECT_2D* rect);
void TG_ARC_RECT(const TG_ARC_2D* arc, const TG_PNT_2D* start, const TG_PNT_2D* end, TG_RECT_2D* rect);
void TG_SAMEQUADRANT(TG_RECT_2D* rect, const TG_PNT_2D* start, const TG_PNT_2D* end, int16_t quadrant,
                     const TG_ARC_2D* arc);
// → 1 when count > 0.
uint8_t TG_INTCIRCLELN_LS(const TG_CIRCLE_2D* circle, const TG_LINE_2D* segment, TG_PNT_2D* p1,
                          TG_PNT_2D* p2, int16_t* count);
uint8_t TG_INTARCLINE_LS(const TG_ARC_2D* arc, const TG_LINE_2D* segment, TG_PNT_2D* p1, TG_PNT_2D* p2,
                         int16_t* count);
// The elliptic arc inscribed in rect between the parametric angles (radians). → 0, 75 for a zero
// semi-axis, 80 when a point record cannot be made.
int16_t TG_ELLIPTIC_ARC2D(const TG_RECT_2D* rect, int16_t* segments, double start, double end,
                          LL_LIST* list);
