#pragma once
// Space polygons (regular polygons, arcs at a height) and B-spline and NURBS curves evaluated by
// de Boor's algorithm into polygons of TG_POLY_3D items (list data type 63).
#include <cstdint>

#include "tg/tg_types.h"

// The point at the angle (radians) and distance in the origin's horizontal plane.
void TG_PNTANGLEDIST_3D(const TG_PNT_3D* origin, double distance, double angle, TG_PNT_3D* point);
// Appends a regular polygon of n (at least 3) vertices numbered on from *counter; the counter receives
// the last number. → the number of vertices made, 0 for a zero radius (one point at the centre).
int16_t TG_REGPOLYXYZPNTS(const TG_PNT_3D* centre, double radius, int16_t n, int16_t* counter,
                          double start, LL_LIST* list);
// A circle as a regular polygon from angle 0; count receives n. → 0.
int16_t TG_CIRCLEPNTS_3D(double xc, double yc, double zc, double radius, int16_t n, int16_t* count,
                         LL_LIST* list);
// The n + 1 points of the arc (its angles taken as radians) at height z, numbered 0..n.
// → the list's item count.
int16_t TG_ARC_PNTS_3D(const TG_ARC_2D* arc, int16_t n, double z, LL_LIST* list);
// The n + 1 points of the arc at height z, numbered on from the list's last vertex. → the item count.
int16_t TG_ARCPNTS_3D(double xc, double yc, double z, double radius, double start, double end, int16_t n,
                      LL_LIST* list);

// One point of a B-spline span from p + 1 control points (modified as working storage) and the 2p
// knots around the span. → 0, or 2 for u < -1e-7.
int16_t TG_DEBOOR_3D(double u, int16_t p, TG_POLY_3D* control, const double* knots, TG_PNT_3D* point);
// A new B-spline curve taking over the items of both lists (the caller's headers are left empty), or
// null after reporting "BADKNOTSEQ" (too few knots) or "BADDEG" (degree outside 1..15).
TG_CURVE* TG_DEF_NUBSPL_CURVE3D(LL_LIST* control, LL_LIST* knots, int16_t p, int16_t m);
// Evaluates a B-spline curve into its result lists. first (1-based) selects the first control point
// and knot when both it and sw are positive. → 0; 1 no curve, 2 degree or control points, 3 kind,
// 4 too few knots, 5 evaluation failed.
int16_t TG_MK_NUBSPLINE_3D(TG_CURVE* curve, int16_t first, int16_t sw);
// Fills a caller's record as a NURBS curve keeping the three lists. → 0; 1 too few control points,
// 2 fewer weights than control points, 3 degree outside 1..15.
int16_t TG_MK_DEF_NURB_CURVE3D(LL_LIST* control, LL_LIST* knots, LL_LIST* weights, int16_t p, int16_t m,
                               TG_CURVE* curve);
// Evaluates nspans spans of a NURBS curve. → 0, 1 to 5 as for the B-spline, 80 out of memory.
int16_t TG_MK_NURB_CURVE3D(TG_CURVE* curve, int16_t first, int16_t sw, int16_t nspans, int16_t m);
