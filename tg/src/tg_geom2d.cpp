/*
 * Does plane geometry on points, segments, rectangles and lines, a line being either the
 * coefficients of ax + by + c = 0 or a start point with a direction. Builders turn two points into
 * a line, normalisers scale it to unit length, and the distance, angle and intersection routines
 * build on those. Degenerate input yields a code or a fallback value. The angle routines share a
 * pseudo-angle running from 0 to 4: whole quarter turns plus the tangent of half the angle left
 * over, convertible to degrees or radians.
 */
#include "tg/tg_geom2d.h"

#include <algorithm>
#include <cmath>

#include "tg/tg_services.h"
#include "tg_internal.h"

// Each axis is compared on its own, so the tolerance region is a square, not a circle.
uint8_t TG_SAMEPNT(const TG_PNT_2D* p, const TG_PNT_2D* q)
{
    return std::fabs(p->x - q->x) <= TG_EPS && std::fabs(p->y - q->y) <= TG_EPS;
}

double TG_DISTANCE(const TG_PNT_2D* p, const TG_PNT_2D* q)
{
    return std::sqrt(TG_SUMSQRDPARMS(q->x - p->x, q->y - p->y));
}

namespace {

bool withinBand(double v, double lo, double hi)
{
    return v >= lo - tg_tol(lo) && v <= hi + tg_tol(hi);
}

double cross(double ux, double uy, double vx, double vy)
{
    return ux * vy - uy * vx;
}

} // namespace

// Tests only the segment's bounding box: for (0,0)-(4,4) the point (1,3) passes although it is off
// the line. Collinearity has to be established separately.
uint8_t TG_INBETWEEN(const TG_LINE_2D* s, const TG_PNT_2D* p)
{
    return withinBand(p->x, std::min(s->start.x, s->end.x), std::max(s->start.x, s->end.x))
        && withinBand(p->y, std::min(s->start.y, s->end.y), std::max(s->start.y, s->end.y));
}

uint8_t TG_IN_RECTANGLE(const TG_RECT_2D* r, const TG_PNT_2D* p)
{
    TG_PNT_2D lo{r->xmin, r->ymin};
    TG_PNT_2D hi{r->xmax, r->ymax};
    if (TG_SAMEPNT(&lo, &hi))
        return TG_SAMEPNT(p, &lo);
    return withinBand(p->x, r->xmin, r->xmax) && withinBand(p->y, r->ymin, r->ymax);
}

void TG_LINE_RECT(const TG_LINE_2D* s, TG_RECT_2D* r)
{
    TG_SET_RECT_2D(std::min(s->start.x, s->end.x), std::min(s->start.y, s->end.y),
                   std::max(s->start.x, s->end.x), std::max(s->start.y, s->end.y), r);
}

// The coefficients are not scaled: (0,2) and (4,2) give 0, 4, -8, meaning 4y - 8 = 0. Coinciding
// points return 2 and leave *line untouched.
int16_t TG_LINEEQ_ILE(const TG_PNT_2D* p1, const TG_PNT_2D* p2, TG_ILE* line)
{
    if (TG_SAMEPNT(p1, p2))
        return 2;
    line->a = p1->y - p2->y;
    line->b = p2->x - p1->x;
    line->c = p1->x * p2->y - p2->x * p1->y;
    return 0;
}

int16_t TG_LINEEQ_PLE(const TG_PNT_2D* p1, const TG_PNT_2D* p2, TG_PLE* line)
{
    if (TG_SAMEPNT(p1, p2))
        return 2;
    *line = {p1->x, p1->y, p2->x - p1->x, p2->y - p1->y};
    return 0;
}

int16_t TG_NORMAL_ILE(TG_ILE* line)
{
    double s = line->a * line->a + line->b * line->b;
    if (std::fabs(s) <= TG_EPS)
        return 3;
    double k = 1.0 / std::sqrt(s);
    // The sign is chosen so that c ends up negative, or b positive when the line passes through
    // the origin. The direction from first to second point is therefore lost.
    if (line->c > TG_EPS || (std::fabs(line->c) <= TG_EPS && line->b < -TG_EPS))
        k = -k;
    line->a *= k;
    line->b *= k;
    line->c *= k;
    return 0;
}

int16_t TG_NORMAL_PLE(TG_PLE* line)
{
    double s = line->dx * line->dx + line->dy * line->dy;
    if (std::fabs(s) <= TG_EPS)
        return 4;
    double l = std::sqrt(s);
    line->dx /= l;
    line->dy /= l;
    return 0;
}

// Comes from equating the squared distances to both points. For (0,0) and (4,0) it gives -4x + 8 =
// 0, which is x = 2.
int16_t TG_LINEBISECTOR(const TG_PNT_2D* p1, const TG_PNT_2D* p2, TG_ILE* line)
{
    if (TG_SAMEPNT(p1, p2))
        return 2;
    line->a = p1->x - p2->x;
    line->b = p1->y - p2->y;
    line->c = -0.5 * (TG_SUMSQRDPARMS(p1->x, p1->y) - TG_SUMSQRDPARMS(p2->x, p2->y));
    return 0;
}

double TG_DISTPNTLN_LS(const TG_PNT_2D* p, const TG_LINE_2D* s)
{
    TG_ILE line;
    // A segment too short to give its line a direction is measured from its start point.
    if (TG_LINEEQ_ILE(&s->start, &s->end, &line) != 0 || TG_NORMAL_ILE(&line) != 0)
        return TG_DISTANCE(p, &s->start);
    // The result is signed. After TG_NORMAL_ILE the origin's side is negative, whichever way the
    // segment runs: for the line y = 2, the point (1,5) gives 3 and the origin gives -2.
    return line.a * p->x + line.b * p->y + line.c;
}

double TG_DISTPNTLN_PLE(const TG_PNT_2D* p, const TG_PLE* l)
{
    double s = l->dx * l->dx + l->dy * l->dy;
    if (std::fabs(s) <= TG_EPS)
        return 0.0;
    double u = p->x - l->x0;
    double w = p->y - l->y0;
    // e1 and e2 are the components of the perpendicular offset multiplied by s, hence the division
    // by s squared. The result is unsigned, unlike that of TG_DISTPNTLN_LS.
    double e1 = l->dx * l->dx * w - l->dx * l->dy * u;
    double e2 = l->dy * l->dy * u - l->dx * l->dy * w;
    return std::sqrt((e1 * e1 + e2 * e2) / (s * s));
}

double TG_ANGLE_LINES_RAD(const TG_ILE* a, const TG_ILE* b)
{
    TG_ILE la = *a;
    TG_ILE lb = *b;
    if (TG_NORMAL_ILE(&la) != 0 || TG_NORMAL_ILE(&lb) != 0)
        return 0.0;
    // The absolute value folds the angle into 0 to a quarter turn and cancels the sign picked by
    // the normaliser. Rounding can push it just above 1, where acos would give NaN, so it is
    // capped below.
    double d = std::fabs(la.a * lb.a + la.b * lb.b);
    if (d <= TG_EPS)
        return TG_HALF_PI;
    return std::acos(std::min(d, 1.0));
}

uint8_t TG_INTERSECT_ILE(const TG_ILE* f, const TG_ILE* s, TG_PNT_2D* point)
{
    if (tg_zero(f->a - s->a) && tg_zero(f->b - s->b) && tg_zero(f->c - s->c))
        return 0;
    // The coefficients are used unscaled, so this parallel test depends on their size as well as
    // on the angle. *point is written only when 1 is returned.
    double det = f->a * s->b - s->a * f->b;
    if (std::fabs(det) <= TG_EPS)
        return 0;
    point->x = (f->b * s->c - s->b * f->c) / det;
    point->y = (s->a * f->c - f->a * s->c) / det;
    return 1;
}

uint8_t TG_INTERSECT_PLE(const TG_PLE* f, const TG_PLE* s, TG_PNT_2D* point)
{
    double det = s->dx * f->dy - f->dx * s->dy;
    if (std::fabs(det) <= TG_EPS)
        return 0;
    double t = (s->dx * (s->y0 - f->y0) - s->dy * (s->x0 - f->x0)) / det;
    point->x = f->x0 + t * f->dx;
    point->y = f->y0 + t * f->dy;
    TG_SETTOZERO(&point->x);
    TG_SETTOZERO(&point->y);
    return 1;
}

// Status 0 means the segments meet, 1 that they are parallel (overlapping collinear ones
// included), and 2 that their lines cross outside at least one segment. *point is set only for 0,
// and status may be null.
uint8_t TG_INTERSECTLS(const TG_LINE_2D* f, const TG_LINE_2D* s, TG_PNT_2D* point, uint8_t* status)
{
    uint8_t st = 0;
    double dfx = f->end.x - f->start.x, dfy = f->end.y - f->start.y;
    double dsx = s->end.x - s->start.x, dsy = s->end.y - s->start.y;
    double wx = f->start.x - s->start.x, wy = f->start.y - s->start.y;
    double det = dfx * dsy - dfy * dsx;
    if (std::fabs(det) <= TG_EPS) {
        st = 1;
    } else {
        // sp and tp are the fractions travelled along f and s. For (0,0)-(4,0) and (1,-1)-(1,1),
        // det is 8, sp 0.25 and tp 0.5, so they meet at (1,0).
        double sp = (dsx * wy - dsy * wx) / det;
        double tp = (dfx * wy - dfy * wx) / det;
        double hi = 1.0 + tg_tol(1.0);
        if (sp < -TG_EPS || sp > hi || tp < -TG_EPS || tp > hi) {
            st = 2;
        } else {
            point->x = f->start.x + sp * dfx;
            point->y = f->start.y + sp * dfy;
            TG_SETTOZERO(&point->x);
            TG_SETTOZERO(&point->y);
        }
    }
    if (status)
        *status = st;
    return st == 0;
}

uint8_t TG_INTERSECT_LS(const TG_LINE_2D* f, const TG_LINE_2D* s, TG_PNT_2D* point)
{
    uint8_t status;
    return TG_INTERSECTLS(f, s, point, &status);
}

uint8_t TG_INTERSECT_ILS(const TG_ILE* line, const TG_LINE_2D* s, TG_PNT_2D* point)
{
    TG_ILE sl;
    if (TG_LINEEQ_ILE(&s->start, &s->end, &sl) != 0) {
        if (-line->c == line->a * s->start.x + line->b * s->start.y) {
            *point = s->start;
            return 1;
        }
        return 0;
    }
    // The crossing goes into a local first, so the caller's point stays unchanged when it falls
    // outside the segment.
    TG_PNT_2D p;
    if (TG_INTERSECT_ILE(line, &sl, &p) && TG_INBETWEEN(s, &p)) {
        *point = p;
        return 1;
    }
    return 0;
}

uint8_t TG_POINTONLINE(const TG_LINE_2D* s, const TG_PNT_2D* p)
{
    double x1 = s->start.x, y1 = s->start.y, x2 = s->end.x, y2 = s->end.y;
    double dx = x2 - x1, dy = y2 - y1;
    if (tg_zero(dx) && tg_zero(dy))
        return std::fabs(x1 - p->x) <= tg_tol(p->x) && std::fabs(y1 - p->y) <= tg_tol(p->y);
    // Vertical and horizontal segments are settled before the slope comparison, which divides by
    // dx.
    if (tg_zero(dx)) {
        if (!withinBand(p->y, std::min(y1, y2), std::max(y1, y2)))
            return 0;
        return std::fabs(p->x - x1) <= tg_tol(x1);
    }
    if (tg_zero(dy)) {
        if (!withinBand(p->x, std::min(x1, x2), std::max(x1, x2)))
            return 0;
        return std::fabs(p->y - y1) <= tg_tol(y1);
    }
    if (!TG_INBETWEEN(s, p))
        return 0;
    if (TG_SAMEPNT(p, &s->start) || TG_SAMEPNT(p, &s->end))
        return 1;
    // On a slanted segment only the start has the start's x, and that point was accepted above.
    // Returning here also keeps the slope division below away from zero.
    if (std::fabs(p->x - x1) <= TG_EPS)
        return 0;
    double m = (p->y - y1) / (p->x - x1);
    return std::fabs(dy / dx - m) <= tg_tol(m);
}

// Classifies s1 against s2: 2 when both ends of s1 lie on one side of the line through s2, 1 when
// on opposite sides, even if s2 itself is not crossed. The other codes describe contact, and the
// order of tests decides which one wins.
int16_t TG_LINELOC(const TG_LINE_2D* s1, const TG_LINE_2D* s2)
{
    double dx = s2->end.x - s2->start.x, dy = s2->end.y - s2->start.y;
    double p = cross(dx, dy, s1->end.x - s2->end.x, s1->end.y - s2->end.y)
             * cross(dx, dy, s1->start.x - s2->start.x, s1->start.y - s2->start.y);
    if (p > TG_EPS)
        return 2;
    if (p < -TG_EPS)
        return 1;
    // From here at least one end of s1 is close to the line through s2, or s2 has no length. Ends
    // of s1 lying on s2 take precedence over ends of s2 lying on s1.
    bool s1s = TG_POINTONLINE(s2, &s1->start);
    bool s1e = TG_POINTONLINE(s2, &s1->end);
    if (s1s && s1e)
        return 3;
    if (s1s)
        return 4;
    if (s1e)
        return 5;
    bool s2s = TG_POINTONLINE(s1, &s2->start);
    bool s2e = TG_POINTONLINE(s1, &s2->end);
    if (s2s && s2e)
        return 6;
    if (s2s)
        return 8;
    if (s2e)
        return 9;
    TG_ILE line;
    TG_PNT_2D q;
    // 7 and 10 mean that the start or end of s1 touches the line of s2 beyond the segment.
    // Collinear segments that do not touch have no single crossing and fall through to 0.
    if (TG_LINEEQ_ILE(&s2->start, &s2->end, &line) == 0 && TG_INTERSECT_ILS(&line, s1, &q)) {
        if (TG_SAMEPNT(&q, &s1->start))
            return 7;
        if (TG_SAMEPNT(&q, &s1->end))
            return 10;
    }
    return 0;
}

// Uses tan(t/2) = (sqrt(m*m + 1) - 1) / m, where m is tan(t), so no trigonometric call is needed.
// A slope of 0.75 gives 1/3.
double TG_TANHALFANGLE(const double* slope)
{
    double m = *slope;
    if (std::fabs(m) <= TG_EPS)
        return 0.0;
    return (std::sqrt(m * m + 1.0) - 1.0) / m;
}

int16_t TG_QUADRANT_PNT(const TG_PNT_2D* v)
{
    bool xPos = v->x >= -TG_EPS;
    bool yPos = v->y >= -TG_EPS;
    if (xPos && yPos)
        return 1;
    if (!xPos && yPos)
        return 2;
    if (!xPos && !yPos)
        return 3;
    return 4;
}

namespace {

int16_t quadrantOf(double a, double full, double quarter, double half, double threeQuarter)
{
    a = tg_prereduce(a, full);
    // Adding or subtracting a turn never changes an infinity, so the loops below would not end
    // without this exit.
    if (!std::isfinite(a))
        return 1;
    while (a < -TG_EPS)
        a += full;
    while (a >= full - tg_tol(full))
        a -= full;
    // A boundary belongs to the quadrant below it: 90 degrees gives 1 and 270 gives 3, while -30
    // becomes 330 and gives 4.
    if (a <= quarter + tg_tol(quarter))
        return 1;
    if (a <= half + tg_tol(half))
        return 2;
    if (a <= threeQuarter + tg_tol(threeQuarter))
        return 3;
    return 4;
}

// A pseudo-angle brought into [0, 4).
double wrapPseudo(double q)
{
    q = tg_prereduce(q, 4.0);
    if (!std::isfinite(q))
        return 0.0;
    while (q < -TG_EPS)
        q += 4.0;
    // A value just short of 4 wraps to slightly below zero, so callers must cope with a tiny
    // negative result.
    while (q >= 4.0 - tg_tol(4.0))
        q -= 4.0;
    return q;
}

// Cosine and sine with exact values on the axes.
void axisCosSin(double a, double* c, double* s)
{
    if (tg_equal(a, 0.0)) {
        *c = 1.0;
        *s = 0.0;
    } else if (tg_equal(a, TG_HALF_PI)) {
        *c = 0.0;
        *s = 1.0;
    } else {
        *c = std::cos(a);
        *s = std::sin(a);
    }
}

} // namespace

// Splits off whole quarter turns and rotates the remainder by swapping and negating cosine and
// sine, so directions along the axes come out exact. At half a turn the offset is (-distance, 0)
// with no rounding residue. A negative distance points the opposite way.
void tg_polar_offset(double angle, double distance, double* ox, double* oy)
{
    double a = tg_prereduce(angle, TG_TWO_PI);
    if (std::isfinite(a)) {
        while (a < -TG_EPS)
            a += TG_TWO_PI;
        while (a >= TG_TWO_PI - tg_tol(TG_TWO_PI))
            a -= TG_TWO_PI;
    }
    double r = distance, c, s;
    if (a <= TG_HALF_PI + tg_tol(TG_HALF_PI)) {
        axisCosSin(a, &c, &s);
        *ox = r * c;
        *oy = r * s;
    } else if (a <= TG_PI + tg_tol(TG_PI)) {
        axisCosSin(a - TG_HALF_PI, &c, &s);
        *ox = -r * s;
        *oy = r * c;
    } else if (a <= TG_THREE_HALF_PI + tg_tol(TG_THREE_HALF_PI)) {
        axisCosSin(a - TG_PI, &c, &s);
        *ox = -r * c;
        *oy = -r * s;
    } else {
        axisCosSin(a - TG_THREE_HALF_PI, &c, &s);
        *ox = r * s;
        *oy = -r * c;
    }
}

int16_t TG_QUADRANT_DEG(double degrees)
{
    return quadrantOf(degrees, 360.0, 90.0, 180.0, 270.0);
}

int16_t TG_QUADRANT_RAD(double radians)
{
    return quadrantOf(radians, TG_TWO_PI, TG_HALF_PI, TG_PI, TG_THREE_HALF_PI);
}

int16_t TG_QUADRANT(int16_t mode, double angle, const TG_PNT_2D* vector)
{
    switch (mode) {
    case 0: return TG_QUADRANT_PNT(vector);
    case 1: {
        // A pseudo-angle: one quadrant per whole quarter turn.
        double q = wrapPseudo(angle);
        // Without this, the floor of a tiny negative would be -1 and the quadrant 0.
        if (q < 0.0)
            q = 0.0;
        return static_cast<int16_t>(1 + std::min(3, static_cast<int>(std::floor(q))));
    }
    case 2: return TG_QUADRANT_DEG(angle);
    default: return TG_QUADRANT_RAD(angle);
    }
}

double TG_ANGLEPARMTAN(int16_t unit, double q)
{
    bool radians = unit == 1;
    if (!(q > TG_EPS))
        return 0.0;
    // Whole quarter turns are returned directly, so a q slightly below 1 cannot slip into the
    // previous quarter.
    for (int k = 1; k <= 3; ++k)
        if (tg_equal(q, k))
            return radians ? k * TG_HALF_PI : 90.0 * k;
    q = wrapPseudo(q);
    if (q <= TG_EPS)
        return 0.0;
    double k = std::floor(q);
    double f = q - k;
    if (f <= TG_EPS)
        return radians ? k * TG_HALF_PI : 90.0 * k;
    if (radians)
        return k * TG_HALF_PI + 2.0 * std::atan(f);
    return 90.0 * k + 2.0 * std::atan(f) * TG_RAD_TO_DEG;
}

// Here unit 0 returns the pseudo-angle, 1 degrees and 2 radians. An offset of (-3,4) is in
// quadrant 2 with slope 3/4, giving q = 1 + 1/3, or about 126.87 degrees.
double TG_ARCANGLE(int16_t unit, const TG_PNT_2D* centre, const TG_PNT_2D* point)
{
    if (unit != 0 && unit != 1 && unit != 2)
        return 0.0;
    if (TG_SAMEPNT(centre, point))
        return 0.0;
    TG_PNT_2D v{point->x - centre->x, point->y - centre->y};
    double q = 0.0;
    double m = 0.0;
    switch (TG_QUADRANT_PNT(&v)) {
    case 1:
        if (v.x <= TG_EPS) {
            q = 1.0;
        } else {
            m = v.y / v.x;
            q = TG_TANHALFANGLE(&m);
        }
        break;
    case 2:
        if (v.y <= TG_EPS) {
            q = 2.0;
        } else {
            m = -v.x / v.y;
            q = 1.0 + TG_TANHALFANGLE(&m);
        }
        break;
    case 3:
        m = v.y / v.x;
        q = 2.0 + TG_TANHALFANGLE(&m);
        break;
    default:
        m = -v.x / v.y;
        q = 3.0 + TG_TANHALFANGLE(&m);
        break;
    }
    if (unit == 1)
        return TG_ANGLEPARMTAN(0, q);
    if (unit == 2)
        return TG_ANGLEPARMTAN(1, q);
    return q;
}

// The unit codes differ from TG_ARCANGLE: 0 is degrees, 2 the pseudo-angle, anything else radians.
// Only the pseudo-angle branch drops the sign of distance.
void TG_PNTANGLEDIST(int16_t unit, const TG_PNT_2D* origin, double distance, double angle,
                     TG_PNT_2D* point)
{
    double ox = 0.0, oy = 0.0;
    if (unit == 2) {
        double q = wrapPseudo(angle);
        double r = std::fabs(distance);
        if (tg_equal(q, std::round(q))) {
            // Exactly on an axis.
            switch (static_cast<int>(std::round(q)) % 4) {
            case 0: ox = r; break;
            case 1: oy = r; break;
            case 2: ox = -r; break;
            default: oy = -r; break;
            }
        } else {
            double k = std::floor(q);
            double f = q - k;
            // With f the half-angle tangent, cosine is (1 - f*f) / (1 + f*f) and sine 2f / (1 +
            // f*f). For r = 5 and q = 1 + 1/3, rho is 4.5, u is 4 and w is 3, giving (-3,4).
            double rho = r / (1.0 + f * f);
            double u = (1.0 - f * f) * rho;
            double w = 2.0 * f * rho;
            switch (static_cast<int>(k)) {
            case 0: ox = u; oy = w; break;
            case 1: ox = -w; oy = u; break;
            case 2: ox = -u; oy = -w; break;
            default: ox = w; oy = -u; break;
            }
        }
    } else {
        tg_polar_offset(unit == 0 ? angle * TG_DEG_TO_RAD : angle, distance, &ox, &oy);
    }
    point->x = origin->x + ox;
    point->y = origin->y + oy;
    TG_SETTOZERO(&point->x);
    TG_SETTOZERO(&point->y);
}

// Counter-clockwise sweep in degrees: 350 to 10 gives 20. Both angles must already lie within one
// turn, as nothing is reduced here.
double TG_ANGLE_DIFF(double start, double end)
{
    if (start <= end + tg_tol(end))
        return end - start;
    return 360.0 - start + end;
}
