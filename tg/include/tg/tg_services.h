#pragma once
// Kernel services: buffered file access, numeric utilities, setters of the small records, and the
// allocators and purgers of single numbers, character arrays, polygon vertices and curves.
#include <cstdint>
#include <cstdio>

#include "tg/tg_types.h"

// ---- File access ------------------------------------------------------------------------------
// Opens with full buffering through a 16384-byte buffer; null when the file cannot be opened.
// A backslash in the path is taken as a directory separator.
FILE* TG_OPEN_FILE(const char* path, const char* mode);
int TG_CLOSE_FILE(FILE* stream);
// One block of size bytes: → size on success, else 0.
int32_t TG_READ_FILE(FILE* stream, void* buffer, int32_t size);
int32_t TG_WRITE_FILE(FILE* stream, const void* buffer, int32_t size);
// Flushes, then seeks (origin 0 start, 1 current, 2 end); → the seek result.
int TG_SEEK_FILE(FILE* stream, int64_t offset, int origin);
// → -1 when the stream's error indicator is set after the flush, else 0.
int TG_FLUSH_FILE(FILE* stream);

// ---- Numeric utilities (tolerance band tol(v) = 1e-7·|v| + 1e-7) ---------------------------------
double TG_RMAX(double a, double b);   // b, unless a > b + tol(b)
double TG_RMIN(double a, double b);   // b, unless a < b - tol(b)
double TG_INVERSE(double x);          // 1/x when |x| > 1e-7, else 0
void TG_SETTOZERO(double* value);     // exactly 0 when |value| <= 1e-7
double TG_SUMSQRDPARMS(double a, double b);
double TG_RADIAN(double degrees);
double TG_DEGREES(double radians);

// ---- Setters ----------------------------------------------------------------------------------
void TG_SET_PNT_2D(double x, double y, TG_PNT_2D* point);
void TG_SET_PNT_3D(double x, double y, double z, TG_PNT_3D* point);
void TG_SET_LINE_2D(double x1, double y1, double x2, double y2, TG_LINE_2D* line);
void TG_SET_LINE_3D(double x1, double y1, double z1, double x2, double y2, double z2, TG_LINE_3D* line);
void TG_SET_RECT_2D(double xmin, double ymin, double xmax, double ymax, TG_RECT_2D* rect);
void TG_SET_RECT_3D(double xmin, double ymin, double zmin, double xmax, double ymax, double zmax,
                    TG_RECT_3D* box);
void TG_SET_CIRCLE_2D(double xc, double yc, double radius, TG_CIRCLE_2D* circle);
void TG_SET_CIRCLE(double xc, double yc, double radius, TG_CIRCLE_2D* circle);
void TG_SET_ARC_2D(double xc, double yc, double radius, int16_t unit, double start, double end,
                   TG_ARC_2D* arc);
void TG_SET_PLE(double x0, double dx, double y0, double dy, TG_PLE* line);
void TG_SET_PLE_3D(double x0, double dx, double y0, double dy, double z0, double dz, TG_PLE_3D* line);
void TG_SET_PLES(double x0, double dx, double y0, double dy, double z0, double dz, TG_PLE_3D* line);
void TG_SET_POLY_3D(double x, double y, double z, int16_t vertex, TG_POLY_3D* poly);
void TG_SET_VECTOR_3D(double i, double j, double k, double first, double second, TG_VECTOR_3D* vector);

// ---- Allocators and purgers (null after reporting the memory error; release with std::free) -----
char* TG_CREATE_CHAR_ARRAY(int16_t n);      // n + 1 characters holding the empty text
double* TG_CREATE_RNUMBER();                // a double holding 0
TG_POLY_2D* TG_CREATE_POLY_2D();
TG_POLY_3D* TG_CREATE_POLY_3D();
TG_CURVE_STATS_3D* TG_CREATE_CURVE_STATS_3D();
// Kind, degree and points per span 0, the matrix the identity, five new empty lists.
TG_CURVE* TG_CREATE_CURVE();

// Releases every item's data and the list → 0; 9 when an item has a data type other than 50, 51, 62,
// 63, 81 or 82 (then nothing is released) or the list cannot be released. Null → 0.
int16_t TG_PURGE_POLYGON(LL_LIST* list);
// Releases the curve with its lists and their data → 0; 9 when the control points are of a type
// other than 62 or 63 (then nothing is released) or a list cannot be released. Null → 0.
int16_t TG_PURGE_CURVE(TG_CURVE* curve);

// Called once by the application when its main window is set up; nothing to do.
void TG_INITGEOMETRY();
