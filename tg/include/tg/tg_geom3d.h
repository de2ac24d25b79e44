#pragma once
// Matrices (3×3 for the plane, 4×4 for space, acting on row vectors), space points, lines, planes,
// vectors, spherical coordinates and the coordinate system of an entity from its extrusion.
// Every builder multiplies the given matrix on the right by its elementary matrix (M := M·E), so a
// sequence of builder calls applies the transformations in the order of the calls. Angles given to
// builders are degrees.
#include <cstdint>

#include "tg/tg_types.h"

// ---- 3×3 ----------------------------------------------------------------------------------------
void TG_GETIDMATRIX2D(TG_MATRIX_2D* matrix);
void TG_MAT33MULT(const TG_MATRIX_2D* factor, TG_MATRIX_2D* matrix);   // matrix := matrix·factor
void TG_MOVEMATRIX2D(const TG_MATRIX_2D* source, TG_MATRIX_2D* destination);
void TG_TRANSLATEMATRIX2D(double dx, double dy, TG_MATRIX_2D* matrix);
void TG_ROTATIONMATRIX2D(double angle, const TG_PNT_2D* centre, TG_MATRIX_2D* matrix);
// 0 and above 4: mirror in the x axis; 1: in the y axis; 2: through the origin; 3: in y = x;
// 4: in y = -x.
void TG_REFLECTMATRIX2D(uint8_t mode, TG_MATRIX_2D* matrix);
// mode 1: y' = y + k·x; other modes: x' = x + k·y.
void TG_SHEARMATRIX2D(uint8_t mode, double k, TG_MATRIX_2D* matrix);
void TG_TRANSFORMPNT2D(const TG_MATRIX_2D* matrix, const TG_PNT_2D* point, TG_PNT_2D* out);
void TG_ROTATEPNT2D(double angle, const TG_PNT_2D* centre, const TG_PNT_2D* point, TG_PNT_2D* out);

// ---- 4×4 ----------------------------------------------------------------------------------------
void TG_GETIDMATRIX3D(TG_MATRIX_3D* matrix);
void TG_MAT44MULT(const TG_MATRIX_3D* factor, TG_MATRIX_3D* matrix);   // matrix := matrix·factor
void TG_MAT_MULT(const TG_MATRIX_3D* a, const TG_MATRIX_3D* b, TG_MATRIX_3D* result);
void TG_MOVEMATRIX3D(const TG_MATRIX_3D* source, TG_MATRIX_3D* destination);
void TG_MULT_VECTOR(const TG_MATRIX_3D* matrix, const double vector[4], double out[4]);
void TG_TRANSFORMPNT3D(const TG_MATRIX_3D* matrix, const TG_PNT_3D* point, TG_PNT_3D* out);
void TG_TRANSLATEMATRIX3D(double dx, double dy, double dz, TG_MATRIX_3D* matrix);
// A factor <= 1e-7 is taken as 1. → 0.
int16_t TG_SCALEMATRIX3D(double sx, double sy, double sz, const TG_PNT_3D* centre, TG_MATRIX_3D* matrix);
// 1: y negated; 2: z negated; other: x negated.
void TG_REFLECTMATRIX3D(uint8_t mode, TG_MATRIX_3D* matrix);
// mode 0 about x, 1 about y, 2 about z (through the origin), 3 about the axis line (right-handed
// about the direction start → end), other about x. → 0, or 57 for mode 3 with an axis shorter than
// 1e-7 (the matrix then unchanged).
int16_t TG_ROTATIONMATRIX3D(uint8_t mode, double angle, const TG_LINE_3D* axis, TG_MATRIX_3D* matrix);
double TG_GET_DET22(double a, double b, double c, double d);
double TG_GET_DET33(double a1, double a2, double a3, double b1, double b2, double b3, double c1,
                    double c2, double c3);
double TG_GET_DET44(const TG_MATRIX_3D* matrix);
void TG_GET_ADJOINT_MATRIX3D(const TG_MATRIX_3D* matrix, TG_MATRIX_3D* out);
// → 0, or 1 when the matrix is singular (out then holds the adjugate).
int16_t TG_GETINVERSEMATRIX3D(const TG_MATRIX_3D* matrix, TG_MATRIX_3D* out);
// q = (point − eye)·M; out = (q.x/q.z, q.y/q.z, q.z). A point at the eye's depth (q.z = 0) gives q.
void TG_PERSPECTIVE(const TG_PNT_3D* point, const TG_PNT_3D* eye, const TG_MATRIX_3D* matrix,
                    TG_PNT_3D* out);

// ---- Space geometry ---------------------------------------------------------------------------
uint8_t TG_SAMEPNT3D(const TG_PNT_3D* p, const TG_PNT_3D* q);
double TG_DISTANCESPACE(const TG_PNT_3D* p, const TG_PNT_3D* q);
void TG_MPLINESPACE(const TG_LINE_3D* segment, TG_PNT_3D* out);
void TG_BOX_LINE3D(const TG_LINE_3D* segment, TG_LINE_3D* box);
int16_t TG_LINEEQSPACE(const TG_PNT_3D* p1, const TG_PNT_3D* p2, TG_PLE_3D* line);   // 0 or 2
uint8_t TG_INTLINEPLANE_PLE(const TG_PLE_3D* line, const TG_PLANE* plane, TG_PNT_3D* point);
int16_t XX_PLANECOEFF(const TG_PNT_3D* point, double ux, double uy, double uz, double vx, double vy,
                      double vz, TG_PLANE* plane);                                  // 0 or 25
int16_t TG_PLANEEQ_3P(const TG_PNT_3D* p1, const TG_PNT_3D* p2, const TG_PNT_3D* p3, TG_PLANE* plane);
// mode 0 degrees, 2 the cosine, others radians.
double TG_ANGLELINESSPACE(uint8_t mode, const TG_PLE_3D* l1, const TG_PLE_3D* l2);
void TG_CROSSPRODUCT(const TG_VECTOR_3D* w, const TG_VECTOR_3D* v, TG_VECTOR_3D* out);
void TG_UNITVECTOR(const TG_VECTOR_3D* v, TG_VECTOR_3D* out);
double TG_VECTORLENGTH(TG_VECTOR_3D* v);
void TG_LINE_TO_VECTOR_3D(double x1, double y1, double z1, double x2, double y2, double z2,
                          TG_VECTOR_3D* out);
void TG_RECTTOSPHER(const TG_PNT_3D* point, TG_SPHER* out);
int16_t TG_SPHERTORECT(const TG_SPHER* spher, TG_PNT_3D* point);   // 0, 59 or 60
void TG_DEF_ENTITY_COORDSYS(const TG_PNT_3D* origin, const TG_PNT_3D* extrusion, TG_COORDSYS* cs);
