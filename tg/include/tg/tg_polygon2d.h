#pragma once
// Point in polygon (a list of TG_POLY_2D vertices, closed implicitly, with distinct vertex numbers)
// and clipping of a segment against a rectangular window.
#include <cstdint>

#include "tg/tg_types.h"

// 1 when the point is strictly inside; 0 for a missing list, fewer than 3 vertices, a point outside
// or on the boundary, and for a polygon whose vertices all share one y or one x.
uint8_t TG_INPOLYGONL(const TG_PNT_2D* point, LL_LIST* polygon);
// 1 when the point lies on an edge, the closing edge included.
uint8_t TG_ONPOLYGONL(const TG_PNT_2D* point, LL_LIST* polygon);
// 1 when the ray from the point crosses the boundary an odd number of times.
uint8_t XX_INSIDE(LL_LIST* polygon, const TG_PNT_2D* point, const TG_LINE_2D* ray);

// Mode 0 keeps the part inside the window in out1; mode 1 the part before the segment enters the
// window in out1 and the part after it leaves in out2. Outputs that receive nothing are all zeros.
void TG_CLIPWINDOW(const TG_RECT_2D* window, const TG_LINE_2D* segment, int16_t mode, TG_LINE_2D* out1,
                   TG_LINE_2D* out2);
