/*
 * Builds and combines 3×3 and 4×4 transformation matrices for points taken as row vectors, so
 * translations sit in the last row. A builder forms an elementary matrix from the identity and
 * multiplies it onto the caller's matrix from the right, which makes successive calls act on a
 * point in call order. The result is then applied to points, inverted through its adjoint or used
 * for a perspective view. No state is kept between calls.
 */
#include <cmath>
#include <cstring>

#include "tg/tg_geom3d.h"
#include "tg_internal.h"

// ---- 3×3 ----------------------------------------------------------------------------------------

void TG_GETIDMATRIX2D(TG_MATRIX_2D* matrix)
{
    std::memset(matrix, 0, sizeof *matrix);
    for (int i = 0; i < 3; ++i)
        matrix->m[i][i] = 1.0;
}

void TG_MAT33MULT(const TG_MATRIX_2D* factor, TG_MATRIX_2D* matrix)
{
    // The product matrix · factor is collected in r because entries of the old matrix are still
    // read while the new ones are formed.
    TG_MATRIX_2D r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.m[i][j] += matrix->m[i][k] * factor->m[k][j];
    *matrix = r;
}

void TG_MOVEMATRIX2D(const TG_MATRIX_2D* source, TG_MATRIX_2D* destination)
{
    *destination = *source;
}

void TG_TRANSLATEMATRIX2D(double dx, double dy, TG_MATRIX_2D* matrix)
{
    TG_MATRIX_2D e;
    TG_GETIDMATRIX2D(&e);
    e.m[2][0] = dx;
    e.m[2][1] = dy;
    TG_MAT33MULT(&e, matrix);
}

// Positive degrees turn x towards y. The last row folds the move of the centre to the origin and
// back into the same matrix: 90° about (1, 0) gives the offset (1, -1), so (2, 0) goes to (1, 1).
void TG_ROTATIONMATRIX2D(double angle, const TG_PNT_2D* centre, TG_MATRIX_2D* matrix)
{
    double a = angle * TG_DEG_TO_RAD;
    double c = std::cos(a), s = std::sin(a);
    double cx = centre->x, cy = centre->y;
    TG_MATRIX_2D e;
    TG_GETIDMATRIX2D(&e);
    e.m[0][0] = c;
    e.m[0][1] = s;
    e.m[1][0] = -s;
    e.m[1][1] = c;
    e.m[2][0] = cy * s - cx * c + cx;
    e.m[2][1] = -cx * s - cy * c + cy;
    TG_MAT33MULT(&e, matrix);
}

// Mode 1 negates x, 2 negates both coordinates, 3 swaps them, 4 swaps and negates them, and other
// values negate y. The origin stays fixed, so a mirror elsewhere needs translations before and
// after.
void TG_REFLECTMATRIX2D(uint8_t mode, TG_MATRIX_2D* matrix)
{
    TG_MATRIX_2D e;
    TG_GETIDMATRIX2D(&e);
    switch (mode) {
    case 1: e.m[0][0] = -1.0; break;
    case 2:
        e.m[0][0] = -1.0;
        e.m[1][1] = -1.0;
        break;
    case 3:
        e.m[0][0] = 0.0;
        e.m[1][1] = 0.0;
        e.m[0][1] = 1.0;
        e.m[1][0] = 1.0;
        break;
    case 4:
        e.m[0][0] = 0.0;
        e.m[1][1] = 0.0;
        e.m[0][1] = -1.0;
        e.m[1][0] = -1.0;
        break;
    default: e.m[1][1] = -1.0; break;
    }
    TG_MAT33MULT(&e, matrix);
}

void TG_SHEARMATRIX2D(uint8_t mode, double k, TG_MATRIX_2D* matrix)
{
    TG_MATRIX_2D e;
    TG_GETIDMATRIX2D(&e);
    if (mode == 1)
        e.m[0][1] = k;
    else
        e.m[1][0] = k;
    TG_MAT33MULT(&e, matrix);
}

void TG_TRANSFORMPNT2D(const TG_MATRIX_2D* matrix, const TG_PNT_2D* point, TG_PNT_2D* out)
{
    const auto& m = matrix->m;
    // Both coordinates are read before out is written, so out may be the same point.
    double x = point->x, y = point->y;
    out->x = x * m[0][0] + y * m[1][0] + m[2][0];
    out->y = x * m[0][1] + y * m[1][1] + m[2][1];
}

void TG_ROTATEPNT2D(double angle, const TG_PNT_2D* centre, const TG_PNT_2D* point, TG_PNT_2D* out)
{
    if (std::fabs(angle) <= TG_EPS) {
        *out = *point;
        return;
    }
    TG_MATRIX_2D m;
    TG_GETIDMATRIX2D(&m);
    TG_ROTATIONMATRIX2D(angle, centre, &m);
    TG_PNT_2D p = *point;
    TG_TRANSFORMPNT2D(&m, &p, out);
}

// ---- 4×4 ----------------------------------------------------------------------------------------

void TG_GETIDMATRIX3D(TG_MATRIX_3D* matrix)
{
    std::memset(matrix, 0, sizeof *matrix);
    for (int i = 0; i < 4; ++i)
        matrix->m[i][i] = 1.0;
}

// For row vectors a acts first, then b. The result may be a or b itself, since it is written only
// at the end.
void TG_MAT_MULT(const TG_MATRIX_3D* a, const TG_MATRIX_3D* b, TG_MATRIX_3D* result)
{
    TG_MATRIX_3D r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a->m[i][k] * b->m[k][j];
    *result = r;
}

void TG_MAT44MULT(const TG_MATRIX_3D* factor, TG_MATRIX_3D* matrix)
{
    TG_MATRIX_3D copy = *matrix;
    TG_MAT_MULT(&copy, factor, matrix);
}

void TG_MOVEMATRIX3D(const TG_MATRIX_3D* source, TG_MATRIX_3D* destination)
{
    *destination = *source;
}

void TG_MULT_VECTOR(const TG_MATRIX_3D* matrix, const double vector[4], double out[4])
{
    double r[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            r[j] += vector[i] * matrix->m[i][j];
    for (int j = 0; j < 4; ++j)
        out[j] = r[j];
}

void TG_TRANSFORMPNT3D(const TG_MATRIX_3D* matrix, const TG_PNT_3D* point, TG_PNT_3D* out)
{
    // The 1.0 lets the translation row take effect; the fourth component of the result is dropped
    // without a division.
    double v[4] = {point->x, point->y, point->z, 1.0};
    double r[4];
    TG_MULT_VECTOR(matrix, v, r);
    *out = {r[0], r[1], r[2]};
}

void TG_TRANSLATEMATRIX3D(double dx, double dy, double dz, TG_MATRIX_3D* matrix)
{
    TG_MATRIX_3D e;
    TG_GETIDMATRIX3D(&e);
    e.m[3][0] = dx;
    e.m[3][1] = dy;
    e.m[3][2] = dz;
    TG_MAT44MULT(&e, matrix);
}

// Scales about centre, which stays fixed: with sx = 2 and centre x = 3 the offset is -3, so 3
// stays 3 and 5 becomes 7. A factor at or below TG_EPS, negative ones included, counts as 1, so
// this can neither flatten nor mirror.
int16_t TG_SCALEMATRIX3D(double sx, double sy, double sz, const TG_PNT_3D* centre, TG_MATRIX_3D* matrix)
{
    if (sx <= TG_EPS)
        sx = 1.0;
    if (sy <= TG_EPS)
        sy = 1.0;
    if (sz <= TG_EPS)
        sz = 1.0;
    TG_MATRIX_3D e;
    TG_GETIDMATRIX3D(&e);
    e.m[0][0] = sx;
    e.m[1][1] = sy;
    e.m[2][2] = sz;
    e.m[3][0] = (1.0 - sx) * centre->x;
    e.m[3][1] = (1.0 - sy) * centre->y;
    e.m[3][2] = (1.0 - sz) * centre->z;
    TG_MAT44MULT(&e, matrix);
    return 0;
}

void TG_REFLECTMATRIX3D(uint8_t mode, TG_MATRIX_3D* matrix)
{
    TG_MATRIX_3D e;
    TG_GETIDMATRIX3D(&e);
    // The mode picks the coordinate to negate: 1 is y, 2 is z and anything else x.
    int axis = mode == 1 ? 1 : mode == 2 ? 2 : 0;
    e.m[axis][axis] = -1.0;
    TG_MAT44MULT(&e, matrix);
}

namespace {

// Elementary rotation about a coordinate axis (0 x, 1 y, 2 z) given by its cosine and sine.
TG_MATRIX_3D axisRotation(int axis, double c, double s)
{
    TG_MATRIX_3D e;
    TG_GETIDMATRIX3D(&e);
    switch (axis) {
    case 0:
        e.m[1][1] = c;
        e.m[1][2] = s;
        e.m[2][1] = -s;
        e.m[2][2] = c;
        break;
    // The sine signs are reversed against the other two cases so that positive angles run
    // cyclically: x to y, y to z, z to x.
    case 1:
        e.m[0][0] = c;
        e.m[0][2] = -s;
        e.m[2][0] = s;
        e.m[2][2] = c;
        break;
    default:
        e.m[0][0] = c;
        e.m[0][1] = s;
        e.m[1][0] = -s;
        e.m[1][1] = c;
        break;
    }
    return e;
}

void rotate(TG_MATRIX_3D* matrix, int axis, double degrees)
{
    double a = degrees * TG_DEG_TO_RAD;
    TG_MATRIX_3D e = axisRotation(axis, std::cos(a), std::sin(a));
    TG_MAT44MULT(&e, matrix);
}

} // namespace

// Modes 1 and 2 turn about y and z, mode 3 about the given line and others about x; axis is read
// in mode 3 only. Returns 0, or 57 for a line without length, which leaves matrix untouched.
int16_t TG_ROTATIONMATRIX3D(uint8_t mode, double angle, const TG_LINE_3D* axis, TG_MATRIX_3D* matrix)
{
    if (mode != 3) {
        rotate(matrix, mode == 1 ? 1 : mode == 2 ? 2 : 0, angle);
        return 0;
    }
    double dx = axis->end.x - axis->start.x;
    double dy = axis->end.y - axis->start.y;
    double dz = axis->end.z - axis->start.z;
    double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (len <= TG_EPS)
        return 57;
    double a = dx / len, b = dy / len, c = dz / len;
    // The length of the unit axis's projection on the yz plane. It divides b and c below, so an
    // axis parallel to x, where it is near zero, takes the other branch.
    double v = std::sqrt(b * b + c * c);
    TG_TRANSLATEMATRIX3D(-axis->start.x, -axis->start.y, -axis->start.z, matrix);
    if (v > TG_EPS) {
        // Turn the axis into +z, rotate about z, turn back.
        TG_MATRIX_3D rx = axisRotation(0, c / v, b / v);
        // After rx the axis is (a, 0, v), and ry carries that to (0, 0, 1). A direction of (0, 3,
        // 4) has b = 0.6, c = 0.8 and v = 1, so ry is then the identity.
        TG_MATRIX_3D ry;
        TG_GETIDMATRIX3D(&ry);
        ry.m[0][0] = v;
        ry.m[0][2] = a;
        ry.m[2][0] = -a;
        ry.m[2][2] = v;
        TG_MAT44MULT(&rx, matrix);
        TG_MAT44MULT(&ry, matrix);
        rotate(matrix, 2, angle);
        // The inverse of a rotation is its transpose, hence the swapped signs; the turns are
        // undone in reverse order, ry before rx.
        TG_MATRIX_3D ryInv = ry;
        ryInv.m[0][2] = -a;
        ryInv.m[2][0] = a;
        TG_MATRIX_3D rxInv = axisRotation(0, c / v, -b / v);
        TG_MAT44MULT(&ryInv, matrix);
        TG_MAT44MULT(&rxInv, matrix);
    } else {
        // The axis runs along x; pointing along -x turns the other way round.
        rotate(matrix, 0, a < 0.0 ? -angle : angle);
    }
    TG_TRANSLATEMATRIX3D(axis->start.x, axis->start.y, axis->start.z, matrix);
    return 0;
}

double TG_GET_DET22(double a, double b, double c, double d)
{
    return a * d - b * c;
}

double TG_GET_DET33(double a1, double a2, double a3, double b1, double b2, double b3, double c1,
                    double c2, double c3)
{
    return a1 * TG_GET_DET22(b2, b3, c2, c3) - b1 * TG_GET_DET22(a2, a3, c2, c3)
         + c1 * TG_GET_DET22(a2, a3, b2, b3);
}

namespace {

// Minor of the 4×4 matrix without row r and column c.
double minor3(const TG_MATRIX_3D* m, int r, int c)
{
    double v[9];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == r)
            continue;
        for (int j = 0; j < 4; ++j) {
            if (j == c)
                continue;
            v[n++] = m->m[i][j];
        }
    }
    return TG_GET_DET33(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

} // namespace

double TG_GET_DET44(const TG_MATRIX_3D* matrix)
{
    double det = 0.0;
    for (int j = 0; j < 4; ++j) {
        double sign = (j % 2 == 0) ? 1.0 : -1.0;
        det += sign * matrix->m[0][j] * minor3(matrix, 0, j);
    }
    return det;
}

// The cofactor of (i, j) lands at (j, i); this transposition makes matrix · out the determinant
// times the identity.
void TG_GET_ADJOINT_MATRIX3D(const TG_MATRIX_3D* matrix, TG_MATRIX_3D* out)
{
    TG_MATRIX_3D r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sign = ((i + j) % 2 == 0) ? 1.0 : -1.0;
            r.m[j][i] = sign * minor3(matrix, i, j);
        }
    *out = r;
}

// Returns 1 when the determinant is within TG_EPS of zero, and out then holds the undivided
// adjoint; 0 means out is the inverse.
int16_t TG_GETINVERSEMATRIX3D(const TG_MATRIX_3D* matrix, TG_MATRIX_3D* out)
{
    // Taken before the adjoint is written, so that out may be matrix itself.
    double det = TG_GET_DET44(matrix);
    TG_GET_ADJOINT_MATRIX3D(matrix, out);
    if (std::fabs(det) <= TG_EPS)
        return 1;
    for (auto& row : out->m)
        for (double& v : row)
            v /= det;
    return 0;
}

// Takes the point relative to the eye, applies matrix and divides x and y by the depth z, which is
// handed on as it is: (4, 2, 2) after the matrix becomes (2, 1, 2). At a depth of exactly 0 the
// coordinates are returned undivided.
void TG_PERSPECTIVE(const TG_PNT_3D* point, const TG_PNT_3D* eye, const TG_MATRIX_3D* matrix,
                    TG_PNT_3D* out)
{
    TG_PNT_3D d{point->x - eye->x, point->y - eye->y, point->z - eye->z};
    TG_PNT_3D q;
    TG_TRANSFORMPNT3D(matrix, &d, &q);
    if (q.z == 0.0) {
        *out = q;
        return;
    }
    *out = {q.x / q.z, q.y / q.z, q.z};
}
