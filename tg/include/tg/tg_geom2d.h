#pragma once
// Plane points and straight lines: distances, line equations, intersections, point-on-segment and
// segment position, quadrants and the three angle units (radians, degrees, pseudo-angle 0..4).
// Yes/no results are 1 or 0; codes are 0 for success (see the records header for the shared codes).
#include <cstdint>

#include "tg/tg_types.h"

uint8_t TG_SAMEPNT(const TG_PNT_2D* p, const TG_PNT_2D* q);
double TG_DISTANCE(const TG_PNT_2D* p, const TG_PNT_2D* q);
uint8_t TG_INBETWEEN(const TG_LINE_2D* segment, const TG_PNT_2D* point);
uint8_t TG_IN_RECTANGLE(const TG_RECT_2D* rect, const TG_PNT_2D* point);
void TG_LINE_RECT(const TG_LINE_2D* segment, TG_RECT_2D* rect);

int16_t TG_LINEEQ_ILE(const TG_PNT_2D* p1, const TG_PNT_2D* p2, TG_ILE* line);   // 0 or 2
int16_t TG_LINEEQ_PLE(const TG_PNT_2D* p1, const TG_PNT_2D* p2, TG_PLE* line);   // 0 or 2
int16_t TG_NORMAL_ILE(TG_ILE* line);                                              // 0 or 3
int16_t TG_NORMAL_PLE(TG_PLE* line);                                              // 0 or 4
int16_t TG_LINEBISECTOR(const TG_PNT_2D* p1, const TG_PNT_2D* p2, TG_ILE* line);  // 0 or 2

double TG_DISTPNTLN_LS(const TG_PNT_2D* point, const TG_LINE_2D* segment);  // signed
double TG_DISTPNTLN_PLE(const TG_PNT_2D* point, const TG_PLE* line);        // unsigned
double TG_ANGLE_LINES_RAD(const TG_ILE* a, const TG_ILE* b);

uint8_t TG_INTERSECT_ILE(const TG_ILE* f, const TG_ILE* s, TG_PNT_2D* point);
uint8_t TG_INTERSECT_PLE(const TG_PLE* f, const TG_PLE* s, TG_PNT_2D* point);
uint8_t TG_INTERSECT_LS(const TG_LINE_2D* f, const TG_LINE_2D* s, TG_PNT_2D* point);
// status: 0 met, 1 parallel, 2 the lines meet outside a segment.
uint8_t TG_INTERSECTLS(const TG_LINE_2D* f, const TG_LINE_2D* s, TG_PNT_2D* point, uint8_t* status);
uint8_t TG_INTERSECT_ILS(const TG_ILE* line, const TG_LINE_2D* segment, TG_PNT_2D* point);

uint8_t TG_POINTONLINE(const TG_LINE_2D* segment, const TG_PNT_2D* point);
int16_t TG_LINELOC(const TG_LINE_2D* s1, const TG_LINE_2D* s2);   // 0..10

double TG_TANHALFANGLE(const double* slope);
int16_t TG_QUADRANT_PNT(const TG_PNT_2D* vector);
int16_t TG_QUADRANT_DEG(double degrees);
int16_t TG_QUADRANT_RAD(double radians);
// mode 0 the vector, 1 a pseudo-angle, 2 degrees, others radians.
int16_t TG_QUADRANT(int16_t mode, double angle, const TG_PNT_2D* vector);

// Direction from centre to point: unit 0 pseudo-angle, 1 degrees, 2 radians, others 0.
double TG_ARCANGLE(int16_t unit, const TG_PNT_2D* centre, const TG_PNT_2D* point);
// Pseudo-angle to radians (unit 1) or degrees (other units).
double TG_ANGLEPARMTAN(int16_t unit, double pseudo);
// Point at angle and distance: unit 0 degrees, 1 radians, 2 pseudo-angle.
void TG_PNTANGLEDIST(int16_t unit, const TG_PNT_2D* origin, double distance, double angle,
                     TG_PNT_2D* point);
// Counter-clockwise sweep from start to end, degrees.
double TG_ANGLE_DIFF(double start, double end);
