#pragma once
// Records shared by the drawing kernel and its callers: lists, plane and space geometry, matrices and
// curves. Plain structures owned by the caller (or made on the heap by the kernel's create functions
// and released with its purge functions, or with std::free for single records).
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Lists: a doubly linked list of items, each with an untyped data pointer and a 16-bit data type.
// The list never owns the data.

struct LL_ITEM {
    void* data;
    int16_t type;
    LL_ITEM* prev;
    LL_ITEM* next;
};

struct LL_LIST {
    LL_ITEM* head;
    LL_ITEM* tail;
    LL_ITEM* curr;
    int16_t count;
};

// List data types the kernel uses for its own items.
constexpr int16_t TG_TYPE_POLY_2D = 62;
constexpr int16_t TG_TYPE_POLY_3D = 63;
constexpr int16_t TG_TYPE_RNUMBER = 81;

// ---------------------------------------------------------------------------------------------
// Tolerance and angle constants.

constexpr double TG_EPS = 1e-7;
constexpr double TG_PI = 3.1415926536;
constexpr double TG_HALF_PI = 1.5707963268;
constexpr double TG_THREE_HALF_PI = 4.7123889804;
constexpr double TG_TWO_PI = 6.2831853072;
constexpr double TG_DEG_TO_RAD = 0.01745329252;
constexpr double TG_RAD_TO_DEG = 57.2957795131;

// Angle units of an arc record.
constexpr int16_t TG_UNIT_RADIANS = 0;
constexpr int16_t TG_UNIT_DEGREES = 1;
constexpr int16_t TG_UNIT_PSEUDO = 2;

// ---------------------------------------------------------------------------------------------
// Plane records.

struct TG_PNT_2D {
    double x, y;
};

struct TG_LINE_2D {
    TG_PNT_2D start, end;
};

// a·x + b·y + c = 0
struct TG_ILE {
    double a, b, c;
};

// (x0 + t·dx, y0 + t·dy)
struct TG_PLE {
    double x0, y0, dx, dy;
};

struct TG_RECT_2D {
    double xmin, ymin, xmax, ymax;
};

struct TG_CIRCLE_2D {
    double xc, yc, radius;
};

// Runs counter-clockwise from start to end; unit 0 radians, 1 degrees, 2 pseudo-angle.
struct TG_ARC_2D {
    double xc, yc, radius;
    int16_t unit;
    double start, end;
};

// One vertex of a plane polygon list (list data type 62).
struct TG_POLY_2D {
    int16_t vertex;
    double x, y;
};

// ---------------------------------------------------------------------------------------------
// Space records.

struct TG_PNT_3D {
    double x, y, z;
};

struct TG_LINE_3D {
    TG_PNT_3D start, end;
};

// A 3-D box.
struct TG_RECT_3D {
    double xmin, ymin, zmin, xmax, ymax, zmax;
};

// (x0, y0, z0) + t·(dx, dy, dz)
struct TG_PLE_3D {
    double x0, y0, z0, dx, dy, dz;
};

// a·x + b·y + c·z + d = 0
struct TG_PLANE {
    double a, b, c, d;
};

// The leading field is 0 in every use; the length is valid after TG_VECTORLENGTH.
struct TG_VECTOR_3D {
    double lead, length, i, j, k;
};

// Distance, azimuth in the xy plane from +x, angle from +z (radians).
struct TG_SPHER {
    double rho, theta, phi;
};

// One vertex of a space polygon list (list data type 63).
struct TG_POLY_3D {
    int16_t vertex;
    double x, y, z;
};

// Matrices act on row vectors: p' = p·M.
struct TG_MATRIX_2D {
    double m[3][3];
};

struct TG_MATRIX_3D {
    double m[4][4];
};

struct TG_COORDSYS {
    TG_PNT_3D origin;
    TG_PNT_3D extrusion;
    TG_PNT_3D xaxis, yaxis, zaxis;
    TG_MATRIX_3D wcs_to_ecs;
    TG_MATRIX_3D ecs_to_wcs;
};

// ---------------------------------------------------------------------------------------------
// Curves.

constexpr int16_t TG_CURVE_NUBSPLINE = 98;
constexpr int16_t TG_CURVE_NURBS = 95;

struct TG_CURVE {
    int16_t kind;          // 98 non-uniform B-spline, 95 NURBS
    int16_t degree;
    int16_t pnts_per_span;
    int32_t reserved1;
    int32_t reserved2;
    TG_MATRIX_3D matrix;
    LL_LIST* weights;      // doubles
    LL_LIST* knots;        // doubles
    LL_LIST* cntrl_pnts;   // TG_POLY_3D
    LL_LIST* eval_pnts;    // TG_POLY_3D
    LL_LIST* eval_parms;   // TG_CURVE_STATS_3D, list data type 0
};

struct TG_CURVE_STATS_3D {
    double parm;
    TG_VECTOR_3D v1, v2, v3;
};
