/*
 * Plane arc geometry: builds arc records from three points or from a chord with a bulge, and
 * derives from a record its end points, length, bounding box, vertices along it and crossings with
 * a segment. Arcs run counter-clockwise, so the builders swap the end angles of a clockwise input,
 * and the readers add a full turn where the start angle lies above the end angle. The segment test
 * chains the others: end points, box, circle crossing, then a filter by angle. No state is kept
 * between calls; vertices are heap blocks handed over through the caller's list.
 */
#include "tg/tg_arc2d.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tg/tg_geom2d.h"
#include "tg/tg_geom3d.h"
#include "tg/tg_list.h"
#include "tg/tg_services.h"
#include "tg_internal.h"

// Finds the centre as the circumcentre relative to p, then picks the direction that passes through
// q. Returns 5 with arc untouched when the points are collinear or coincide. Example: (1,0),
// (0,1), (-1,0) give d = 2, k = 0.25 and the offset (-1, 0), so the centre is (0,0) and the radius
// 1.
int16_t TG_ARC_3PNTS(const TG_PNT_2D* p, const TG_PNT_2D* q, const TG_PNT_2D* r, TG_ARC_2D* arc)
{
    double d1x = q->x - p->x, d1y = q->y - p->y;
    double d2x = r->x - p->x, d2y = r->y - p->y;
    double d = d2y * d1x - d2x * d1y;
    if (std::fabs(d) <= TG_EPS)
        return 5;
    double s1 = d1x * d1x + d1y * d1y;
    double s2 = d2x * d2x + d2y * d2y;
    double k = TG_INVERSE(2.0 * d);
    double ox = (s1 * d2y - s2 * d1y) * k;
    double oy = (s2 * d1x - s1 * d2x) * k;
    TG_PNT_2D c{p->x + ox, p->y + oy};
    double alpha = TG_ARCANGLE(2, &c, p);
    double beta = TG_ARCANGLE(2, &c, q);
    double gamma = TG_ARCANGLE(2, &c, r);
    bool forward = true;
    // Decides whether the counter-clockwise run from p to r meets q. With alpha above gamma that
    // run passes angle 0, so q lies on it when beyond alpha or before gamma. If it does not, the
    // arc is stored from r to p.
    if (alpha < gamma - tg_tol(gamma))
        forward = alpha - tg_tol(alpha) <= beta && beta <= gamma + tg_tol(gamma);
    else if (alpha > gamma + tg_tol(gamma))
        forward = beta > alpha + tg_tol(alpha) || beta < gamma - tg_tol(gamma);
    arc->xc = c.x;
    arc->yc = c.y;
    arc->radius = std::sqrt(ox * ox + oy * oy);
    arc->unit = TG_UNIT_RADIANS;
    arc->start = forward ? alpha : gamma;
    arc->end = forward ? gamma : alpha;
    return 0;
}

namespace {

// Angles and radius of an arc in degrees about the centre; a positive bulge runs from start to end.
void setSebAngles(const TG_PNT_2D* start, const TG_PNT_2D* end, double bulge, const TG_PNT_2D& c,
                  TG_ARC_2D* arc)
{
    double a1 = TG_ARCANGLE(1, &c, start);
    double a2 = TG_ARCANGLE(1, &c, end);
    arc->xc = c.x;
    arc->yc = c.y;
    arc->unit = TG_UNIT_DEGREES;
    if (bulge > TG_EPS) {
        arc->start = a1;
        arc->end = a2;
    } else {
        arc->start = a2;
        arc->end = a1;
    }
    arc->radius = TG_DISTANCE(start, &c);
}

} // namespace

// Works in a frame with start at the origin and end at (l, 0), where the centre has x = l/2; the
// matrix then rotates and moves it back. The rotation has to be added before the translation, as
// it turns about the origin.
void TG_ARC_SEB(const TG_PNT_2D* start, const TG_PNT_2D* end, double bulge, TG_ARC_2D* arc)
{
    double l = TG_DISTANCE(start, end);
    double phi = TG_ARCANGLE(1, start, end);
    TG_MATRIX_2D m;
    TG_GETIDMATRIX2D(&m);
    TG_PNT_2D origin{0.0, 0.0};
    TG_ROTATIONMATRIX2D(phi, &origin, &m);
    TG_TRANSLATEMATRIX2D(start->x, start->y, &m);

    // The bulge is the tangent of a quarter of the swept angle, and beta is the angle at the
    // chord's end between chord and radius. Example: chord (0,0) to (2,0) with bulge 0.41421 gives
    // theta = 90, beta = 45, h = 1, so the centre is (1,1) and the arc runs from 225 to 315
    // degrees.
    double theta = 4.0 * std::atan(std::fabs(bulge)) * TG_RAD_TO_DEG;
    double beta = theta <= 180.0 + tg_tol(180.0) ? 90.0 - theta / 2.0 : (theta - 180.0) / 2.0;
    double h = (l / 2.0) * std::tan(beta * TG_DEG_TO_RAD);
    double yc;
    // A positive bulge has its centre left of the chord up to a half turn and right of it beyond;
    // a negative bulge mirrors this.
    if (theta < 180.0 - tg_tol(180.0))
        yc = bulge > TG_EPS ? h : -h;
    else
        yc = bulge >= -TG_EPS ? -h : h;
    TG_PNT_2D local{l / 2.0, yc};
    TG_PNT_2D c;
    TG_TRANSFORMPNT2D(&m, &local, &c);
    setSebAngles(start, end, bulge, c, arc);
}

// Looks for the arc that leaves the line's end tangentially and passes through end. It is kept
// only if it agrees with the bulge; otherwise the plain chord and bulge construction of TG_ARC_SEB
// is used, as it is for a line without length.
void TG_ARC_LSEB(const TG_LINE_2D* line, const TG_PNT_2D* start, const TG_PNT_2D* end, double bulge,
                 TG_ARC_2D* arc)
{
    if (TG_SAMEPNT(&line->start, &line->end)) {
        TG_ARC_SEB(start, end, bulge, arc);
        return;
    }
    TG_PNT_2D origin{0.0, 0.0};
    double phiL = TG_ARCANGLE(1, &line->start, &line->end);
    // Frame in which the line lies on +x and ends at the origin.
    TG_MATRIX_2D toLine;
    TG_GETIDMATRIX2D(&toLine);
    TG_TRANSLATEMATRIX2D(-line->start.x, -line->start.y, &toLine);
    TG_ROTATIONMATRIX2D(-phiL, &origin, &toLine);
    TG_PNT_2D lineEnd;
    TG_TRANSFORMPNT2D(&toLine, &line->end, &lineEnd);
    TG_TRANSLATEMATRIX2D(-lineEnd.x, -lineEnd.y, &toLine);
    TG_PNT_2D e;
    TG_TRANSFORMPNT2D(&toLine, end, &e);

    // A centre on the y axis makes the arc tangent to the line at the origin, and one on the
    // bisector is equally far from the origin and e. When end lies on the line's extension the two
    // are parallel and there is no such centre.
    TG_ILE bisector, yAxis;
    TG_PNT_2D up{0.0, 1.0};
    TG_PNT_2D local;
    if (TG_LINEBISECTOR(&e, &origin, &bisector) != 0 || TG_LINEEQ_ILE(&origin, &up, &yAxis) != 0
        || !TG_INTERSECT_ILE(&bisector, &yAxis, &local)) {
        TG_ARC_SEB(start, end, bulge, arc);
        return;
    }
    // Undoes the steps of toLine in reverse order.
    TG_MATRIX_2D back;
    TG_GETIDMATRIX2D(&back);
    TG_TRANSLATEMATRIX2D(lineEnd.x, lineEnd.y, &back);
    TG_ROTATIONMATRIX2D(phiL, &origin, &back);
    TG_TRANSLATEMATRIX2D(line->start.x, line->start.y, &back);
    TG_PNT_2D c;
    TG_TRANSFORMPNT2D(&back, &local, &c);

    TG_ARC_2D tangent{};
    setSebAngles(start, end, bulge, c, &tangent);
    double sweep = TG_ANGLE_DIFF(tangent.start, tangent.end);
    double theta = 4.0 * std::atan(std::fabs(bulge)) * TG_RAD_TO_DEG;
    // Tangency gives way to the bulge when the sweeps differ by about a degree or more: for theta
    // = 90 a sweep of 90.5 is kept and one of 91.2 is dropped.
    if (std::fabs(sweep - theta) >= 1.0 - tg_tol(1.0)) {
        TG_ARC_SEB(start, end, bulge, arc);
        return;
    }
    *arc = tangent;
}

namespace {

// The arc record's unit as the unit code of TG_PNTANGLEDIST.
int16_t pntAngleUnit(int16_t arcUnit)
{
    // The two codings swap radians and degrees, so the record's unit must not be passed on
    // directly. An unknown unit counts as radians, as in toRadians.
    switch (arcUnit) {
    case TG_UNIT_DEGREES: return 0;
    case TG_UNIT_PSEUDO: return 2;
    default: return 1;
    }
}

double toRadians(int16_t unit, double a)
{
    if (unit == TG_UNIT_DEGREES)
        return a * TG_DEG_TO_RAD;
    if (unit == TG_UNIT_PSEUDO)
        return TG_ANGLEPARMTAN(1, a);
    return a;
}

double reduceAbove2Pi(double a)
{
    a = tg_prereduce(a, TG_TWO_PI);
    // The loop leaves 2π itself alone, so that an arc from 0 to 2π keeps its full sweep instead of
    // shrinking to nothing. An infinite angle would never get smaller, hence the finite test.
    while (std::isfinite(a) && a > TG_TWO_PI + tg_tol(TG_TWO_PI))
        a -= TG_TWO_PI;
    return a;
}

} // namespace

void TG_ARC_END_PNTS(const TG_ARC_2D* arc, TG_PNT_2D* start, TG_PNT_2D* end)
{
    TG_PNT_2D c{arc->xc, arc->yc};
    int16_t unit = pntAngleUnit(arc->unit);
    TG_PNTANGLEDIST(unit, &c, arc->radius, arc->start, start);
    TG_PNTANGLEDIST(unit, &c, arc->radius, arc->end, end);
}

// Arcs in pseudo-angles are not measured and give 0. Example: 270 to 90 degrees with radius 2 has
// the sweep 2π - 4.712 + 1.571 = 3.1416 and so the length 6.283.
double TG_ARCLENGTH(const TG_ARC_2D* arc)
{
    if (arc->unit == TG_UNIT_PSEUDO)
        return 0.0;
    double s = arc->unit == TG_UNIT_DEGREES ? arc->start * TG_DEG_TO_RAD : arc->start;
    double e = arc->unit == TG_UNIT_DEGREES ? arc->end * TG_DEG_TO_RAD : arc->end;
    double sweep = s <= e + tg_tol(e) ? e - s : TG_TWO_PI - s + e;
    return sweep / (2.0 * TG_PI) * (2.0 * TG_PI * arc->radius);
}

// Appends n + 1 vertices, numbered from 0, at equal angle steps; n below 1 is taken as 1. After a
// failed allocation or a full list the vertices added so far stay. The count is that of the whole
// list, including items it held before the call.
void TG_ARCPNTS(const TG_ARC_2D* arc, int16_t n, LL_LIST* list, int16_t* count)
{
    if (n < 1)
        n = 1;
    if (count)
        *count = 0;
    if (!list)
        return;
    double s = reduceAbove2Pi(toRadians(arc->unit, arc->start));
    double e = reduceAbove2Pi(toRadians(arc->unit, arc->end));
    double step = (s <= e + tg_tol(e) ? e - s : TG_TWO_PI - s + e) / n;
    double cx = arc->xc, cy = arc->yc, r = arc->radius;
    TG_PNT_2D zero{0.0, 0.0};
    for (int i = 0; i <= n; ++i) {
        double a = s + i * step;
        if (a > TG_TWO_PI + tg_tol(TG_TWO_PI))
            a -= TG_TWO_PI;
        TG_PNT_2D p;
        // Points on the axes are set directly, so they carry no rounding from sine and cosine.
        if (tg_equal(a, 0.0) || tg_equal(a, TG_TWO_PI)) {
            p = {cx + r, cy};
        } else if (tg_equal(a, TG_HALF_PI)) {
            p = {cx, cy + r};
        } else if (tg_equal(a, TG_PI)) {
            p = {cx - r, cy};
        } else if (tg_equal(a, TG_THREE_HALF_PI)) {
            p = {cx, cy - r};
        } else {
            TG_PNT_2D off;
            TG_PNTANGLEDIST(1, &zero, r, a, &off);
            p = {cx + off.x, cy + off.y};
        }
        TG_POLY_2D* v = TG_CREATE_POLY_2D();
        if (!v)
            break;
        *v = {static_cast<int16_t>(i), p.x, p.y};
        // The list has not taken the vertex when this fails, so it is released here.
        if (!LL_ADD_LIST_ITEM(list, 1, v, TG_TYPE_POLY_2D)) {
            std::free(v);
            break;
        }
    }
    if (count)
        *count = LL_GET_LIST_COUNT(list);
}

void TG_SAMEQUADRANT(TG_RECT_2D* rect, const TG_PNT_2D* start, const TG_PNT_2D* end, int16_t quadrant,
                     const TG_ARC_2D* arc)
{
    bool stays;
    // Counter-clockwise motion lowers x in the upper quadrants and raises it in the lower ones. If
    // the ends are ordered that way the arc stays inside its quadrant; otherwise, also with equal
    // x, it goes all the way round and gets the circle's box. With radius 1, 10 to 80 degrees
    // stays, 80 to 10 does not.
    if (quadrant == 1 || quadrant == 2)
        stays = end->x + tg_tol(end->x) < start->x;
    else
        stays = start->x + tg_tol(start->x) < end->x;
    if (stays) {
        TG_SET_RECT_2D(std::min(start->x, end->x), std::min(start->y, end->y), std::max(start->x, end->x),
                       std::max(start->y, end->y), rect);
    } else {
        TG_SET_RECT_2D(arc->xc - arc->radius, arc->yc - arc->radius, arc->xc + arc->radius,
                       arc->yc + arc->radius, rect);
    }
}

void TG_ARCRECTANGLE(const TG_ARC_2D* arc, const TG_PNT_2D* start, const TG_PNT_2D* end, TG_RECT_2D* rect)
{
    TG_PNT_2D vs{start->x - arc->xc, start->y - arc->yc};
    TG_PNT_2D ve{end->x - arc->xc, end->y - arc->yc};
    int16_t qs = TG_QUADRANT_PNT(&vs);
    int16_t qe = TG_QUADRANT_PNT(&ve);
    if (qs == qe) {
        TG_SAMEQUADRANT(rect, start, end, qs, arc);
        return;
    }
    TG_RECT_2D r{std::min(start->x, end->x), std::min(start->y, end->y), std::max(start->x, end->x),
                 std::max(start->y, end->y)};
    // Leaving a quadrant crosses one axis, where the circle reaches an extreme. From 45 to 200
    // degrees the walk leaves quadrants 1 and 2 and sets ymax and xmin. The loop needs qe to be
    // within 1 to 4 to end.
    for (int16_t q = qs; q != qe; q = static_cast<int16_t>(q % 4 + 1)) {
        switch (q) {
        case 1: r.ymax = arc->yc + arc->radius; break;
        case 2: r.xmin = arc->xc - arc->radius; break;
        case 3: r.ymin = arc->yc - arc->radius; break;
        default: r.xmax = arc->xc + arc->radius; break;
        }
    }
    *rect = r;
}

void TG_ARC_RECT(const TG_ARC_2D* arc, const TG_PNT_2D* start, const TG_PNT_2D* end, TG_RECT_2D* rect)
{
    TG_RECT_2D r;
    TG_ARCRECTANGLE(arc, start, end, &r);
    TG_SET_RECT_2D(r.xmin, r.ymin, r.xmax, r.ymax, rect);
}

uint8_t TG_INTCIRCLELN_LS(const TG_CIRCLE_2D* circle, const TG_LINE_2D* s, TG_PNT_2D* p1, TG_PNT_2D* p2,
                          int16_t* count)
{
    *count = 0;
    TG_PLE l;
    // The direction must have unit length, because p and t0 below are used as distances.
    if (TG_LINEEQ_PLE(&s->start, &s->end, &l) != 0 || TG_NORMAL_PLE(&l) != 0)
        return 0;
    double wx = circle->xc - l.x0, wy = circle->yc - l.y0;
    double p = l.dx * wy - l.dy * wx;
    // This is the squared half chord. For radius 5 about the origin and a segment on y = 3 it is
    // 25 - 9 = 16, so the crossings are at x = -4 and x = 4. Values within the tolerance of 0
    // count as one touching point.
    double d = circle->radius * circle->radius - p * p;
    if (d < -TG_EPS)
        return 0;
    double t0 = l.dx * wx + l.dy * wy;
    if (std::fabs(d) > TG_EPS) {
        double sq = std::sqrt(d);
        *p1 = {l.x0 + (t0 - sq) * l.dx, l.y0 + (t0 - sq) * l.dy};
        *p2 = {l.x0 + (t0 + sq) * l.dx, l.y0 + (t0 + sq) * l.dy};
        bool first = TG_INBETWEEN(s, p1);
        if (first)
            ++*count;
        // A single hit always ends up in p1; p2 may then hold a point off the segment, so callers
        // must go by count.
        if (TG_INBETWEEN(s, p2)) {
            ++*count;
            if (!first)
                *p1 = *p2;
        }
    } else {
        *p1 = {l.x0 + t0 * l.dx, l.y0 + t0 * l.dy};
        if (TG_INBETWEEN(s, p1))
            ++*count;
    }
    return *count > 0;
}

uint8_t TG_INTARCLINE_LS(const TG_ARC_2D* arc, const TG_LINE_2D* s, TG_PNT_2D* p1, TG_PNT_2D* p2,
                         int16_t* count)
{
    *count = 0;
    TG_PNT_2D as, ae;
    TG_ARC_END_PNTS(arc, &as, &ae);
    TG_RECT_2D ra, rl;
    TG_ARC_RECT(arc, &as, &ae, &ra);
    TG_LINE_RECT(s, &rl);

    // Cheap rejection by boxes: corners of either box inside the other let the test go on. Leaving
    // here does not write p1 and p2.
    TG_PNT_2D probes[] = {s->start, s->end, {s->start.x, s->end.y}, {s->end.x, s->start.y}};
    TG_PNT_2D corners[] = {{ra.xmin, ra.ymin}, {ra.xmax, ra.ymin}, {ra.xmax, ra.ymax}, {ra.xmin, ra.ymax}};
    bool near = false;
    for (const TG_PNT_2D& p : probes)
        near = near || TG_IN_RECTANGLE(&ra, &p);
    for (const TG_PNT_2D& p : corners)
        near = near || TG_IN_RECTANGLE(&rl, &p);
    if (!near) {
        // Two boxes can cross like a plus sign with no corner inside the other; the segment is
        // then compared with the arc box's diagonal.
        TG_LINE_2D diagonal{{ra.xmin, ra.ymin}, {ra.xmax, ra.ymax}};
        near = TG_LINELOC(&diagonal, s) == 1;
    }
    if (!near)
        return 0;

    TG_CIRCLE_2D circle{arc->xc, arc->yc, arc->radius};
    TG_PNT_2D c1{}, c2{};
    int16_t n = 0;
    TG_INTCIRCLELN_LS(&circle, s, &c1, &c2, &n);
    *p1 = c1;
    *p2 = c2;
    if (n == 0)
        return 0;
    if (n == 1 && !TG_IN_RECTANGLE(&rl, &c1))
        return 0;
    if (n == 2 && !TG_IN_RECTANGLE(&rl, &c1) && !TG_IN_RECTANGLE(&rl, &c2))
        return 0;

    double start = arc->start, end = arc->end;
    if (arc->unit == TG_UNIT_RADIANS) {
        start = TG_DEGREES(start);
        end = TG_DEGREES(end);
    } else if (arc->unit == TG_UNIT_PSEUDO) {
        start = TG_ANGLEPARMTAN(0, start);
        end = TG_ANGLEPARMTAN(0, end);
    }
    TG_PNT_2D centre{arc->xc, arc->yc};
    // Compares in degrees without reducing the stored angles, so they must lie in the same turn as
    // the result of TG_ARCANGLE. When start exceeds end, only the gap between them is excluded:
    // for 300 to 60, 30 is on the arc and 180 is not.
    auto onArc = [&](const TG_PNT_2D& p) {
        double theta = TG_ARCANGLE(1, &centre, &p);
        if (start - tg_tol(start) <= end)
            return start - tg_tol(start) <= theta && theta <= end + tg_tol(end);
        return !(end + tg_tol(end) < theta && theta < start - tg_tol(start));
    };
    if (n == 1) {
        if (!TG_IN_RECTANGLE(&ra, &c1) || !onArc(c1))
            return 0;
        *p1 = c1;
        *count = 1;
        return 1;
    }
    for (const TG_PNT_2D& c : {c1, c2}) {
        if (!onArc(c))
            continue;
        if (*count == 0)
            *p1 = c;
        else
            *p2 = c;
        ++*count;
    }
    return *count > 0;
}

// Appends n + 1 points of the ellipse inscribed in rect; angles are radians. Returns 75 for a half
// axis within the tolerance of 0 and 80 when a vertex cannot be made or added, with earlier
// vertices left in the list. A null list still gets the corrected segment count written back.
int16_t TG_ELLIPTIC_ARC2D(const TG_RECT_2D* rect, int16_t* segments, double start, double end,
                          LL_LIST* list)
{
    double a = (rect->xmax - rect->xmin) / 2.0;
    double b = (rect->ymax - rect->ymin) / 2.0;
    if (a <= TG_EPS || b <= TG_EPS)
        return 75;
    int16_t n = segments ? *segments : 1;
    if (n < 1)
        n = 1;
    if (segments)
        *segments = n;
    if (!list)
        return 0;
    double cx = rect->xmin + a, cy = rect->ymin + b;
    double sweep = start <= end ? end - start : TG_TWO_PI - start + end;
    for (int i = 0; i <= n; ++i) {
        double t = start + i * sweep / n;
        if (t >= TG_TWO_PI - tg_tol(TG_TWO_PI))
            t -= TG_TWO_PI;
        // Has to follow the wrap above, so the last point uses the given end angle free of
        // accumulated rounding.
        if (i == n)
            t = end;
        TG_POLY_2D* v = TG_CREATE_POLY_2D();
        if (!v)
            return 80;
        *v = {1, cx + a * std::cos(t), cy + b * std::sin(t)};
        if (!LL_ADD_LIST_ITEM(list, 1, v, TG_TYPE_POLY_2D)) {
            std::free(v);
            return 80;
        }
    }
    return 0;
}
