/*
 * Builds numbered 3D vertex lists for regular polygons, circles and arcs, and evaluates B-spline
 * and NURBS curves into points. A curve is first defined, which puts its control points and knots
 * into a TG_CURVE, and then evaluated, which adds points to eval_pnts and the matching parameters
 * to eval_parms. The evaluators work span by span, apply de Boor's scheme and report trouble
 * through small return codes. Points added before a failure stay in the lists.
 */
#include "tg/tg_curve3d.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "tg/tg_list.h"
#include "tg/tg_services.h"
#include "tg_internal.h"

namespace {

// Sizes the fixed arrays of both evaluators, so the degree has to be checked against it before
// they are filled.
constexpr int kMaxDegree = 15;

// The list owns the vertex once it is added; if adding fails, the vertex is freed here and the
// caller has nothing to clean up.
bool appendPoint(LL_LIST* list, int16_t vertex, double x, double y, double z)
{
    TG_POLY_3D* v = TG_CREATE_POLY_3D();
    if (!v)
        return false;
    TG_SET_POLY_3D(x, y, z, vertex, v);
    if (!LL_ADD_LIST_ITEM(list, 1, v, TG_TYPE_POLY_3D)) {
        std::free(v);
        return false;
    }
    return true;
}

bool appendParameter(LL_LIST* list, double u)
{
    TG_CURVE_STATS_3D* s = TG_CREATE_CURVE_STATS_3D();
    if (!s)
        return false;
    s->parm = u;
    if (!LL_ADD_LIST_ITEM(list, 1, s, 0)) {
        std::free(s);
        return false;
    }
    return true;
}

double reduceAbove2Pi(double a)
{
    a = tg_prereduce(a, TG_TWO_PI);
    // Exactly 2 pi is kept and not turned into 0, so an arc from 0 to 2 pi remains a full circle.
    // The finite test is needed because infinity minus 2 pi is still infinity and the loop would
    // not end.
    while (std::isfinite(a) && a > TG_TWO_PI + tg_tol(TG_TWO_PI))
        a -= TG_TWO_PI;
    return a;
}

// The exact axis point for an angle within the band of a quarter turn, if it is one.
bool axisPoint(double a, double cx, double cy, double r, double* x, double* y)
{
    // Quarter turns are set directly because cos and sin leave tiny remainders there: the cosine
    // of a rounded half pi is about 6e-17, not 0.
    if (tg_equal(a, 0.0) || tg_equal(a, TG_TWO_PI)) {
        *x = cx + r;
        *y = cy;
    } else if (tg_equal(a, TG_HALF_PI)) {
        *x = cx;
        *y = cy + r;
    } else if (tg_equal(a, TG_PI)) {
        *x = cx - r;
        *y = cy;
    } else if (tg_equal(a, TG_THREE_HALF_PI)) {
        *x = cx;
        *y = cy - r;
    } else {
        // x and y are untouched here; the caller has to compute them.
        return false;
    }
    return true;
}

// Start angle and step of an arc of n chords, both angles reduced into the first turn.
void arcSteps(double* start, double* end, int16_t n, double* step)
{
    *start = reduceAbove2Pi(*start);
    *end = reduceAbove2Pi(*end);
    *step = (*start <= *end + tg_tol(*end) ? *end - *start : TG_TWO_PI - *start + *end) / n;
}

// Data pointers of the items of a list from item `skip` on (counted from the head).
template <typename T>
std::vector<T*> itemsFrom(LL_LIST* list, int skip)
{
    // The pointers are borrowed from the list. Null data is kept as a null entry so that indexes
    // still match list positions, and callers have to test for it.
    std::vector<T*> out;
    if (!list)
        return out;
    int i = 0;
    for (LL_ITEM* it = list->head; it; it = it->next, ++i)
        if (i >= skip)
            out.push_back(static_cast<T*>(it->data));
    return out;
}

} // namespace

void TG_PNTANGLEDIST_3D(const TG_PNT_3D* origin, double distance, double angle, TG_PNT_3D* point)
{
    double ox, oy;
    tg_polar_offset(angle, distance, &ox, &oy);
    *point = {origin->x + ox, origin->y + oy, origin->z};
}

// Adds n corners, start given in degrees, and returns how many were added. The counter holds the
// last number used: with 4 and three corners, the new ones are 5, 6 and 7. The first corner is not
// repeated at the end.
int16_t TG_REGPOLYXYZPNTS(const TG_PNT_3D* centre, double radius, int16_t n, int16_t* counter,
                          double start, LL_LIST* list)
{
    if (!list)
        return 0;
    int16_t local = 0;
    if (!counter)
        counter = &local;
    if (n < 3)
        n = 3;
    // A radius of practically zero gives a single point at the centre; the counter moves on by
    // one, but the result is 0.
    if (std::fabs(radius) <= TG_EPS) {
        int16_t number = static_cast<int16_t>(*counter + 1);
        if (appendPoint(list, number, centre->x, centre->y, centre->z))
            *counter = number;
        return 0;
    }
    int16_t made = 0;
    for (int i = 0; i < n; ++i) {
        // Each angle is computed from i and not summed up, so rounding errors do not build up.
        // Four corners from 45 degrees lie at 45, 135, 225 and 315.
        double a = i * (360.0 / n) * TG_DEG_TO_RAD + start * TG_DEG_TO_RAD;
        double x = centre->x + radius * std::cos(a);
        double y = centre->y + radius * std::sin(a);
        TG_SETTOZERO(&x);
        TG_SETTOZERO(&y);
        int16_t number = static_cast<int16_t>(*counter + i + 1);
        // Stops at the first failure, so the counter and the result cover only corners really in
        // the list.
        if (!appendPoint(list, number, x, y, centre->z))
            break;
        ++made;
    }
    *counter = static_cast<int16_t>(*counter + made);
    return made;
}

int16_t TG_CIRCLEPNTS_3D(double xc, double yc, double zc, double radius, int16_t n, int16_t* count,
                         LL_LIST* list)
{
    TG_PNT_3D centre{xc, yc, zc};
    // A fresh counter makes the numbering start at 1; the first point lies at angle 0.
    int16_t counter = 0;
    TG_REGPOLYXYZPNTS(&centre, radius, n, &counter, 0.0, list);
    if (count)
        *count = n;
    return 0;
}

// n chords need n + 1 points, numbered from 0. The result is the length of the whole list,
// including items it held before the call.
int16_t TG_ARC_PNTS_3D(const TG_ARC_2D* arc, int16_t n, double z, LL_LIST* list)
{
    if (!list)
        return 0;
    if (n < 1)
        n = 1;
    double s = arc->start, e = arc->end, step;
    // An end before the start runs on through 2 pi: from 3/2 pi to 1/2 pi in 4 chords the sweep is
    // pi and the step a quarter pi. Equal angles give a step of 0, not a full circle.
    arcSteps(&s, &e, n, &step);
    TG_PNT_3D zero{0.0, 0.0, 0.0};
    for (int i = 0; i <= n; ++i) {
        double a = s + i * step;
        // Brings angles beyond the turn back, so that axisPoint recognises quarter turns there
        // too: 5/2 pi becomes 1/2 pi.
        if (a > TG_TWO_PI + tg_tol(TG_TWO_PI))
            a -= TG_TWO_PI;
        double x, y;
        if (!axisPoint(a, arc->xc, arc->yc, arc->radius, &x, &y)) {
            TG_PNT_3D off;
            TG_PNTANGLEDIST_3D(&zero, arc->radius, a, &off);
            x = arc->xc + off.x;
            y = arc->yc + off.y;
        }
        if (!appendPoint(list, static_cast<int16_t>(i), x, y, z))
            break;
    }
    return LL_GET_LIST_COUNT(list);
}

int16_t TG_ARCPNTS_3D(double xc, double yc, double z, double radius, double start, double end, int16_t n,
                      LL_LIST* list)
{
    if (!list)
        return 0;
    if (n < 1)
        n = 1;
    // Numbering carries on from the last vertex, so several arcs can be chained in one list: after
    // vertex 6 comes 7. The items already there have to be TG_POLY_3D, as the tail is read as one.
    int first = 0;
    if (list->tail && list->tail->data)
        first = static_cast<const TG_POLY_3D*>(list->tail->data)->vertex + 1;
    double s = start, e = end, step;
    arcSteps(&s, &e, n, &step);
    for (int i = 0; i <= n; ++i) {
        double a = s + i * step;
        if (a > TG_TWO_PI + tg_tol(TG_TWO_PI))
            a -= TG_TWO_PI;
        double x, y;
        if (!axisPoint(a, xc, yc, radius, &x, &y)) {
            x = xc + radius * std::cos(a);
            y = yc + radius * std::sin(a);
            TG_SETTOZERO(&x);
            TG_SETTOZERO(&y);
        }
        if (!appendPoint(list, static_cast<int16_t>(first + i), x, y, z))
            break;
    }
    return LL_GET_LIST_COUNT(list);
}

// Evaluates one span in place: d holds p + 1 control points and is overwritten, t holds 2p knots,
// and u belongs between t[p - 1] and t[p]. For p 2, knots 0, 0, 1, 1 and x values 0, 1, 2, a u of
// 0.5 gives 0.5 and 1.5 in the first round and 1 in the second.
int16_t TG_DEBOOR_3D(double u, int16_t p, TG_POLY_3D* d, const double* t, TG_PNT_3D* point)
{
    if (u < -TG_EPS)
        return 2;
    for (int r = 1; r <= p; ++r) {
        // Has to run downwards: d[j - 1] must still hold the value of the previous round when d[j]
        // is computed.
        for (int j = p; j >= r; --j) {
            double den = t[j + p - r] - t[j - 1];
            // Coinciding knots would divide by zero; an alpha of 0 keeps d[j] as it is.
            double alpha = den != 0.0 ? (t[j + p - r] - u) / den : 0.0;
            d[j].x = (1.0 - alpha) * d[j].x + alpha * d[j - 1].x;
            d[j].y = (1.0 - alpha) * d[j].y + alpha * d[j - 1].y;
            d[j].z = (1.0 - alpha) * d[j].z + alpha * d[j - 1].z;
        }
    }
    *point = {d[p].x, d[p].y, d[p].z};
    return 0;
}

// On success the list items move into the curve and the caller's headers are left empty. On
// failure the result is null and both lists stay with the caller, because the checks come before
// the move.
TG_CURVE* TG_DEF_NUBSPL_CURVE3D(LL_LIST* control, LL_LIST* knots, int16_t p, int16_t m)
{
    TG_CURVE* curve = TG_CREATE_CURVE();
    if (!curve)
        return nullptr;
    curve->kind = TG_CURVE_NUBSPLINE;
    int n = LL_GET_LIST_COUNT(control);
    int k = LL_GET_LIST_COUNT(knots);
    // At least n + p - 1 knots are needed, two fewer than in the common convention with an extra
    // knot at each end: 4 control points of degree 3 need 6.
    if (!control || !knots || k <= n + p - 2) {
        TG_PURGE_CURVE(curve);
        tg_report_error("BADKNOTSEQ", 0, "tg_def_nubspl_curve3d");
        return nullptr;
    }
    if (p < 1 || p > kMaxDegree) {
        TG_PURGE_CURVE(curve);
        tg_report_error("BADDEG", 0, "tg_def_nubspl_curve3d");
        return nullptr;
    }
    *curve->cntrl_pnts = *control;
    curve->cntrl_pnts->curr = curve->cntrl_pnts->head;
    *curve->knots = *knots;
    curve->knots->curr = curve->knots->head;
    // Both headers would otherwise point to the same items, and purging one list would leave the
    // other dangling.
    LL_INIT_LIST_HDR(control);
    LL_INIT_LIST_HDR(knots);
    curve->degree = p;
    curve->pnts_per_span = m;
    return curve;
}

// Returns 0 on success, 1 without a curve, 2 for an unusable degree or too few control points, 3
// for another kind of curve, 4 for too few knots and 5 when data is null or a point cannot be
// made.
int16_t TG_MK_NUBSPLINE_3D(TG_CURVE* curve, int16_t first, int16_t sw)
{
    if (!curve)
        return 1;
    if (curve->degree < 1)
        return 2;
    if (curve->kind != TG_CURVE_NUBSPLINE)
        return 3;
    const int p = curve->degree;
    if (p > kMaxDegree)
        return 2;
    int n = LL_GET_LIST_COUNT(curve->cntrl_pnts);
    int k = LL_GET_LIST_COUNT(curve->knots);
    int skip = 0;
    // Both arguments have to be positive to start later in the lists; first 3 skips two control
    // points and two knots.
    if (first > 0 && sw > 0) {
        skip = first - 1;   // the first control point and knot counted from 1
        n = n - first + 1;
    }
    if (n < p + 1)
        return 2;
    // Number of spans. Five control points of degree 3 make 2 spans and need 7 knots.
    int s = n - p;
    if (s + 2 * p - 2 >= k)
        return 4;
    std::vector<TG_POLY_3D*> cp = itemsFrom<TG_POLY_3D>(curve->cntrl_pnts, skip);
    std::vector<double*> kn = itemsFrom<double>(curve->knots, skip);
    // The knot count tested before includes skipped items, so what is left after skipping is
    // tested here.
    if (static_cast<int>(cp.size()) < s + p || static_cast<int>(kn.size()) < s + 2 * p - 1)
        return 4;
    for (const TG_POLY_3D* c : cp)
        if (!c)
            return 5;
    for (const double* v : kn)
        if (!v)
            return 5;

    const int m = curve->pnts_per_span < 1 ? 1 : curve->pnts_per_span;
    int16_t vertex = 0;
    TG_POLY_3D work[kMaxDegree + 1];
    double t[2 * kMaxDegree];
    // Each span gives m + 1 points including both its ends, so the point where two spans meet
    // appears twice: 2 spans with m 4 make 10 points.
    for (int span = 0; span < s; ++span) {
        for (int i = 0; i < 2 * p; ++i)
            t[i] = *kn[span + i];
        // Repeated knots make spans of no length, which add no points. In this negated form the
        // test skips NaN knots as well.
        if (!(t[p] > t[p - 1] + tg_tol(t[p - 1])))
            continue;
        for (int i = 0; i <= m; ++i) {
            double u = i * (t[p] - t[p - 1]) / m + t[p - 1];
            // Copied anew for every point, since TG_DEBOOR_3D overwrites the array it works on.
            for (int j = 0; j <= p; ++j)
                work[j] = *cp[span + j];
            TG_PNT_3D pt;
            if (TG_DEBOOR_3D(u, static_cast<int16_t>(p), work, t, &pt) != 0)
                return 5;
            if (!appendPoint(curve->eval_pnts, vertex, pt.x, pt.y, pt.z)
                || !appendParameter(curve->eval_parms, u))
                return 5;
            ++vertex;
        }
    }
    return 0;
}

// The curve keeps the list pointers themselves, not copies, so the caller must not purge these
// lists while the curve uses them.
int16_t TG_MK_DEF_NURB_CURVE3D(LL_LIST* control, LL_LIST* knots, LL_LIST* weights, int16_t p, int16_t m,
                               TG_CURVE* curve)
{
    if (!curve)
        return 1;
    int n = LL_GET_LIST_COUNT(control);
    if (n < p + 1)
        return 1;
    if (LL_GET_LIST_COUNT(weights) < n)
        return 2;
    if (p < 1 || p > kMaxDegree)
        return 3;
    // Both result lists are made before the curve is touched, so running out of memory leaves it
    // unchanged.
    LL_LIST* evalPoints = LL_CREATE_LIST();
    LL_LIST* evalParms = LL_CREATE_LIST();
    if (!evalPoints || !evalParms) {
        LL_PURGE_LIST(evalPoints);
        LL_PURGE_LIST(evalParms);
        return 80;
    }
    // Empty lists the record held before (a record from TG_CREATE_CURVE) are released.
    for (LL_LIST* old : {curve->weights, curve->knots, curve->cntrl_pnts, curve->eval_pnts, curve->eval_parms})
        if (old && old != control && old != knots && old != weights && !old->head)
            LL_PURGE_LIST(old);
    curve->kind = TG_CURVE_NURBS;
    curve->degree = p;
    curve->pnts_per_span = m == 0 ? 1 : m;
    curve->cntrl_pnts = control;
    curve->knots = knots;
    curve->weights = weights;
    curve->eval_pnts = evalPoints;
    curve->eval_parms = evalParms;
    return 0;
}

// Evaluates nspans spans, a count the caller chooses. The return codes are those of
// TG_MK_NUBSPLINE_3D, with 80 added for lack of memory.
int16_t TG_MK_NURB_CURVE3D(TG_CURVE* curve, int16_t first, int16_t sw, int16_t nspans, int16_t m)
{
    if (!curve)
        return 1;
    if (curve->degree < 1)
        return 2;
    if (curve->kind != TG_CURVE_NURBS)
        return 3;
    const int p = curve->degree;
    if (p > kMaxDegree)
        return 2;
    int n = LL_GET_LIST_COUNT(curve->cntrl_pnts);
    int k = LL_GET_LIST_COUNT(curve->knots);
    int skip = 0;
    if (first > 0 && sw > 0) {
        skip = first - 1;
        n = n - first + 1;
    }
    if (n < p + 1)
        return 2;
    const int s = nspans;
    if (s < 1 || s + 2 * p - 2 >= k)
        return 4;
    // The spans overlap in their knots, so all of them together need 2p + s - 1: degree 3 with 2
    // spans needs 7.
    const int nt = 2 * p + s - 1;
    auto* t = static_cast<double*>(tg_alloc(sizeof(double) * static_cast<size_t>(nt), "mk_nurb_curve3d - 2"));
    if (!t)
        return 80;
    std::vector<double*> kn = itemsFrom<double>(curve->knots, skip);
    if (static_cast<int>(kn.size()) < nt) {
        std::free(t);
        return 4;
    }
    for (int i = 0; i < nt; ++i) {
        if (!kn[i]) {
            std::free(t);
            return 5;
        }
        t[i] = *kn[i];
    }
    // A nonzero m is stored in the curve and holds for later calls too; 0 keeps the stored value.
    if (m != 0)
        curve->pnts_per_span = m;
    const int per = curve->pnts_per_span < 1 ? 1 : curve->pnts_per_span;
    std::vector<TG_POLY_3D*> cp = itemsFrom<TG_POLY_3D>(curve->cntrl_pnts, 0);
    std::vector<double*> wt = itemsFrom<double>(curve->weights, 0);

    int16_t vertex = 0;
    int16_t rc = 0;
    TG_PNT_3D pts[kMaxDegree + 2];
    double w[kMaxDegree + 2];
    // kk is the knot at the left end of the span. For degree 3 and 2 spans it takes 2 and 3, using
    // control points 0 to 3 and then 1 to 4. Errors in here set rc and do not return, so that the
    // knots are freed at the end.
    for (int kk = p - 1; kk <= s + p - 2 && rc == 0; ++kk) {
        if (!(t[kk + 1] - t[kk] > TG_EPS))
            continue;
        const int a = kk - p + 1;
        if (kk + 1 >= static_cast<int>(cp.size()) || kk + 1 >= static_cast<int>(wt.size())) {
            rc = 5;
            break;
        }
        for (int i = 0; i <= per; ++i) {
            double u = i * (t[kk + 1] - t[kk]) / per + t[kk];
            if (u < -TG_EPS) {
                rc = 5;
                break;
            }
            // Rational de Boor step over the control points a..k+1 and their weights.
            bool ok = true;
            for (int j = a; j <= kk + 1; ++j) {
                if (!cp[j] || !wt[j]) {
                    ok = false;
                    break;
                }
                pts[j - a] = {cp[j]->x, cp[j]->y, cp[j]->z};
                w[j - a] = *wt[j];
            }
            for (int r = 1; ok && r <= p; ++r) {
                for (int ii = kk + 1; ii >= a + r; --ii) {
                    int j = ii - 1;
                    double den = t[ii + p - r] - t[j];
                    // Here alpha is measured from the left knot and weighs the later point, the
                    // opposite of TG_DEBOOR_3D.
                    double alpha = den != 0.0 ? (u - t[j]) / den : 0.0;
                    double c1 = (1.0 - alpha) * w[j - a];
                    double c2 = alpha * w[ii - a];
                    double sum = c1 + c2;
                    // Weights that cancel out would mean a division by zero, so the evaluation
                    // ends with 5.
                    if (sum == 0.0) {
                        ok = false;
                        break;
                    }
                    TG_PNT_3D& pi = pts[ii - a];
                    const TG_PNT_3D& pj = pts[j - a];
                    // Points are blended in proportion to their weights. With alpha 0.5, weights 1
                    // and 3 give c1 0.5 and c2 1.5, so x values 0 and 4 yield 3. With equal
                    // weights this is the plain B-spline step.
                    pi = {(c1 * pj.x + c2 * pi.x) / sum, (c1 * pj.y + c2 * pi.y) / sum,
                          (c1 * pj.z + c2 * pi.z) / sum};
                    w[ii - a] = sum;
                }
            }
            if (!ok) {
                rc = 5;
                break;
            }
            // After the last round the curve point is in the last slot, index p.
            const TG_PNT_3D& pt = pts[kk + 1 - a];
            if (!appendPoint(curve->eval_pnts, vertex, pt.x, pt.y, pt.z)
                || !appendParameter(curve->eval_parms, u)) {
                rc = 5;
                break;
            }
            ++vertex;
        }
    }
    std::free(t);
    return rc;
}
