/*
 * Does the 3-D geometry on points, lines, planes and vectors, up to the coordinate system of an
 * entity. Comparisons use the kernel's tolerance, and degenerate input is answered with a code, a
 * zero result or a reported error instead of a division by zero. Spherical coordinates hold the
 * distance, the angle theta around the z axis and the angle phi down from +z, in radians.
 * TG_DEF_ENTITY_COORDSYS builds on the vector and spherical functions to get its axes and its two
 * matrices.
 */
#include <algorithm>
#include <cmath>

#include "tg/tg_geom3d.h"
#include "tg_internal.h"

uint8_t TG_SAMEPNT3D(const TG_PNT_3D* p, const TG_PNT_3D* q)
{
    // The axes are compared one by one, so this tests a small box around the point and not a
    // sphere.
    return tg_zero(p->x - q->x) && tg_zero(p->y - q->y) && tg_zero(p->z - q->z);
}

double TG_DISTANCESPACE(const TG_PNT_3D* p, const TG_PNT_3D* q)
{
    if (TG_SAMEPNT3D(p, q))
        return 0.0;
    double dx = q->x - p->x, dy = q->y - p->y, dz = q->z - p->z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void TG_MPLINESPACE(const TG_LINE_3D* s, TG_PNT_3D* out)
{
    if (TG_SAMEPNT3D(&s->start, &s->end)) {
        *out = s->start;
        return;
    }
    *out = {(s->start.x + s->end.x) / 2.0, (s->start.y + s->end.y) / 2.0, (s->start.z + s->end.z) / 2.0};
}

void TG_BOX_LINE3D(const TG_LINE_3D* s, TG_LINE_3D* box)
{
    // The ends change places only when b is smaller by more than the tolerance. Nearly equal
    // values keep their order, so the upper corner can lie below the lower one by that small
    // amount.
    auto order = [](double a, double b, double* lo, double* hi) {
        if (b < a - tg_tol(a)) {
            *lo = b;
            *hi = a;
        } else {
            *lo = a;
            *hi = b;
        }
    };
    // Built in a local record so that box may be the same object as s.
    TG_LINE_3D r;
    order(s->start.x, s->end.x, &r.start.x, &r.end.x);
    order(s->start.y, s->end.y, &r.start.y, &r.end.y);
    order(s->start.z, s->end.z, &r.start.z, &r.end.z);
    *box = r;
}

int16_t TG_LINEEQSPACE(const TG_PNT_3D* p1, const TG_PNT_3D* p2, TG_PLE_3D* line)
{
    if (TG_SAMEPNT3D(p1, p2))
        return 2;
    *line = {p1->x, p1->y, p1->z, p2->x - p1->x, p2->y - p1->y, p2->z - p1->z};
    return 0;
}

uint8_t TG_INTLINEPLANE_PLE(const TG_PLE_3D* l, const TG_PLANE* pl, TG_PNT_3D* point)
{
    // Puts the line into the plane equation and solves for t. For the plane z = 5 (0, 0, 1, -5)
    // and a line from the origin with step (0, 0, 2), nd is 2 and t is 5 / 2 = 2.5, which gives z
    // = 5.
    double nd = pl->a * l->dx + pl->b * l->dy + pl->c * l->dz;
    // The line runs parallel to the plane or lies in it; the point is left untouched.
    if (std::fabs(nd) <= TG_EPS)
        return 0;
    double t = -(pl->a * l->x0 + pl->b * l->y0 + pl->c * l->z0 + pl->d) / nd;
    *point = {l->x0 + t * l->dx, l->y0 + t * l->dy, l->z0 + t * l->dz};
    return 1;
}

int16_t XX_PLANECOEFF(const TG_PNT_3D* p, double ux, double uy, double uz, double vx, double vy,
                      double vz, TG_PLANE* plane)
{
    // The normal is the cross product of u and v, and d makes the plane pass through p. With
    // parallel directions the normal vanishes and 25 is returned, but the plane has been
    // overwritten by then.
    plane->a = uy * vz - uz * vy;
    plane->b = uz * vx - ux * vz;
    plane->c = ux * vy - uy * vx;
    plane->d = -(plane->a * p->x + plane->b * p->y + plane->c * p->z);
    if (tg_zero(plane->a) && tg_zero(plane->b) && tg_zero(plane->c))
        return 25;
    return 0;
}

int16_t TG_PLANEEQ_3P(const TG_PNT_3D* p1, const TG_PNT_3D* p2, const TG_PNT_3D* p3, TG_PLANE* plane)
{
    // Two equal points leave no plane, and 24 is returned before the plane is written. Three
    // different points on one line get past this test and end as 25 in XX_PLANECOEFF.
    if (TG_SAMEPNT3D(p2, p1) || TG_SAMEPNT3D(p3, p1) || TG_SAMEPNT3D(p3, p2))
        return 24;
    return XX_PLANECOEFF(p2, p2->x - p1->x, p2->y - p1->y, p2->z - p1->z, p3->x - p1->x,
                         p3->y - p1->y, p3->z - p1->z, plane);
}

double TG_ANGLELINESSPACE(uint8_t mode, const TG_PLE_3D* l1, const TG_PLE_3D* l2)
{
    double s1 = l1->dx * l1->dx + l1->dy * l1->dy + l1->dz * l1->dz;
    double s2 = l2->dx * l2->dx + l2->dy * l2->dy + l2->dz * l2->dz;
    double s = s1 * s2;
    // A line without direction has no angle. The 0.0 returned looks like that of parallel lines;
    // the reported error tells them apart.
    if (std::fabs(s) <= TG_EPS) {
        tg_report_error("BADPECOEFF", 4, "tg_anglelinesspace");
        return 0.0;
    }
    double k = (l1->dx * l2->dx + l1->dy * l2->dy + l1->dz * l2->dz) / std::sqrt(s);
    // Rounding can push the cosine of parallel lines just past 1, where acos would give NaN.
    k = std::clamp(k, -1.0, 1.0);
    // Mode 0 gives degrees, mode 2 the cosine and other modes radians; perpendicular lines give
    // exactly 90.0, 0.0 and half pi.
    if (mode == 0)
        return std::fabs(k) <= TG_EPS ? 90.0 : std::acos(k) * TG_RAD_TO_DEG;
    if (mode == 2)
        return std::fabs(k) <= TG_EPS ? 0.0 : k;
    return std::fabs(k) <= TG_EPS ? TG_HALF_PI : std::acos(k);
}

void TG_CROSSPRODUCT(const TG_VECTOR_3D* w, const TG_VECTOR_3D* v, TG_VECTOR_3D* out)
{
    // The components are finished before out is written, so out may be w or v. Its length field
    // keeps its old value.
    double i = w->j * v->k - w->k * v->j;
    double j = w->k * v->i - w->i * v->k;
    double k = w->i * v->j - w->j * v->i;
    out->i = i;
    out->j = j;
    out->k = k;
}

void TG_UNITVECTOR(const TG_VECTOR_3D* v, TG_VECTOR_3D* out)
{
    double s = v->i * v->i + v->j * v->j + v->k * v->k;
    if (std::fabs(s) <= TG_EPS) {
        out->i = out->j = out->k = 0.0;
        return;
    }
    double l = std::sqrt(s);
    double i = v->i / l, j = v->j / l, k = v->k / l;
    out->i = i;
    out->j = j;
    out->k = k;
}

double TG_VECTORLENGTH(TG_VECTOR_3D* v)
{
    v->length = std::sqrt(v->i * v->i + v->j * v->j + v->k * v->k);
    return v->length;
}

void TG_LINE_TO_VECTOR_3D(double x1, double y1, double z1, double x2, double y2, double z2,
                          TG_VECTOR_3D* out)
{
    *out = {0.0, 0.0, x2 - x1, y2 - y1, z2 - z1};
    TG_VECTORLENGTH(out);
}

namespace {

double azimuth(double x, double y)
{
    // atan2 gives -pi to pi; negative angles move up one turn, so the direction (1, -1) becomes
    // 7/4 pi instead of -1/4 pi.
    double t = std::atan2(y, x);
    if (t < -TG_EPS)
        t += TG_TWO_PI;
    return t;
}

} // namespace

void TG_RECTTOSPHER(const TG_PNT_3D* p, TG_SPHER* out)
{
    double x = p->x, y = p->y, z = p->z;
    // Coordinates near zero are sorted out first, so that directions along an axis get exact
    // angles instead of ones with rounding noise.
    bool xz = tg_zero(x), yz = tg_zero(y), zz = tg_zero(z);
    if (xz && yz && zz) {
        *out = {0.0, 0.0, 0.0};
        return;
    }
    if (!zz) {
        if (xz && yz) {
            *out = {std::fabs(z), 0.0, z > 0.0 ? 0.0 : TG_PI};
            return;
        }
        double rho = std::sqrt(x * x + y * y + z * z);
        double phi = rho <= TG_EPS ? 0.0 : std::acos(std::clamp(z / rho, -1.0, 1.0));
        double theta;
        if (yz)
            theta = x < -TG_EPS ? TG_PI : 0.0;
        else if (xz)
            theta = y < -TG_EPS ? TG_THREE_HALF_PI : TG_HALF_PI;
        else
            theta = azimuth(x, y);
        *out = {rho, theta, phi};
        return;
    }
    if (!xz && !yz) {
        *out = {std::sqrt(x * x + y * y), azimuth(x, y), TG_HALF_PI};
    } else if (yz) {
        *out = {std::fabs(x), x < -TG_EPS ? TG_PI : 0.0, TG_HALF_PI};
    } else {
        *out = {std::fabs(y), y < -TG_EPS ? TG_THREE_HALF_PI : TG_HALF_PI, TG_HALF_PI};
    }
}

int16_t TG_SPHERTORECT(const TG_SPHER* sp, TG_PNT_3D* point)
{
    // A negative distance also ends here and gives the origin.
    if (sp->rho <= TG_EPS) {
        *point = {0.0, 0.0, 0.0};
        return 0;
    }
    double theta = sp->theta, phi = sp->phi;
    if (phi < -TG_EPS || theta < -TG_EPS) {
        tg_report_error("SPHRTHETA", 59, "tg_sphertorect");
        return 59;
    }
    if (theta > TG_TWO_PI + tg_tol(TG_TWO_PI)) {
        theta = tg_prereduce(theta, TG_TWO_PI);
        // The test for a finite angle keeps an infinite theta from looping forever, since
        // subtracting a turn would not change it.
        while (std::isfinite(theta) && theta > TG_TWO_PI)
            theta -= TG_TWO_PI;
    }
    // Unlike theta, phi is not wrapped: beyond pi it is an error, and the point stays as it was.
    if (phi > TG_PI + tg_tol(TG_PI)) {
        tg_report_error("SPHRPHI", 60, "tg_sphertorect");
        return 60;
    }
    *point = {sp->rho * std::sin(phi) * std::cos(theta), sp->rho * std::sin(phi) * std::sin(theta),
              sp->rho * std::cos(phi)};
    return 0;
}

void TG_DEF_ENTITY_COORDSYS(const TG_PNT_3D* origin, const TG_PNT_3D* extrusion, TG_COORDSYS* cs)
{
    TG_VECTOR_3D n{}, x{}, y{};
    TG_VECTOR_3D e{0.0, 0.0, extrusion->x, extrusion->y, extrusion->z};
    TG_UNITVECTOR(&e, &n);

    // This is the arbitrary axis rule of the DXF format: a normal close to world z is crossed with
    // world y, others with world z, so the cross product never nears zero. The extrusion (0, 0, 1)
    // gives x = (1, 0, 0) and y = (0, 1, 0).
    double limit = 1.0 / 64.0 - tg_tol(1.0 / 64.0);
    TG_VECTOR_3D w{};
    if (std::fabs(n.i) < limit && std::fabs(n.j) < limit)
        w.j = 1.0;
    else
        w.k = 1.0;
    TG_VECTOR_3D t{};
    TG_CROSSPRODUCT(&w, &n, &t);
    TG_UNITVECTOR(&t, &x);
    TG_CROSSPRODUCT(&n, &x, &t);
    TG_UNITVECTOR(&t, &y);

    cs->origin = *origin;
    cs->extrusion = *extrusion;
    cs->xaxis = {x.i, x.j, x.k};
    cs->yaxis = {y.i, y.j, y.k};
    cs->zaxis = {n.i, n.j, n.k};

    TG_SPHER sn;
    TG_RECTTOSPHER(&cs->zaxis, &sn);
    double theta = sn.theta * TG_RAD_TO_DEG;
    double phi = sn.phi * TG_RAD_TO_DEG;
    TG_LINE_3D noAxis{};

    // Turning by -theta and -phi brings the normal onto z. The x axis is then sent through this
    // half-finished matrix to find the angle psi still missing, so psi cannot be computed earlier.
    // The origin does not enter the matrices.
    TG_GETIDMATRIX3D(&cs->wcs_to_ecs);
    TG_ROTATIONMATRIX3D(2, -theta, &noAxis, &cs->wcs_to_ecs);
    TG_ROTATIONMATRIX3D(1, -phi, &noAxis, &cs->wcs_to_ecs);
    TG_PNT_3D xt;
    TG_TRANSFORMPNT3D(&cs->wcs_to_ecs, &cs->xaxis, &xt);
    TG_SPHER sx;
    TG_RECTTOSPHER(&xt, &sx);
    double psi = sx.theta * TG_RAD_TO_DEG;
    TG_ROTATIONMATRIX3D(2, -psi, &noAxis, &cs->wcs_to_ecs);

    // The same turns with opposite signs in reverse order, which makes this matrix the inverse of
    // the one above.
    TG_GETIDMATRIX3D(&cs->ecs_to_wcs);
    TG_ROTATIONMATRIX3D(2, psi, &noAxis, &cs->ecs_to_wcs);
    TG_ROTATIONMATRIX3D(1, phi, &noAxis, &cs->ecs_to_wcs);
    TG_ROTATIONMATRIX3D(2, theta, &noAxis, &cs->ecs_to_wcs);
}
