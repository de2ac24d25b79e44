// Dimensions without a block: extension lines, a dimension line or arc broken around the text, closed
// arrowheads, a centre mark for radii and the text drawn through a temporary TEXT entity.
//
// The geometry is computed in the plane of the dimension's own coordinate system: definition points
// (world coordinates) are brought into it, and every piece drawn is carried back to the world.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tg/tg_arc2d.h"
#include "tg/tg_color.h"
#include "tg/tg_draw.h"
#include "tg/tg_geom2d.h"
#include "tg/tg_geom3d.h"
#include "tg_draw_internal.h"
#include "tg_internal.h"

namespace {

// What a drawing routine needs for one dimension: the target, the header's dimension settings and
// the definition points already brought into the plane. The members have no defaults, so nothing
// may be read unless setUp returned true.
struct DimFrame {
    TG_SCRN_GLB* g;
    TG_ENTITY* e;
    TG_DIM_ENT* d;
    double A, cen, E, eo, G, T;
    int16_t tad;
    double L;
    bool ocs;
    // Filled only when ocs is true; test that flag before using it.
    TG_MATRIX_3D toWorld;
    // Definition points in the dimension's plane: P10, P11, P13, P14, P15, P16.
    TG_PNT_3D p10, p11, p13, p14, p15, p16;
};

// Without an own coordinate system the plane is the world and the point passes unchanged.
// Otherwise the inverse of toWorld is applied, so line can undo it exactly by applying toWorld.
TG_PNT_3D toPlane(const DimFrame& f, const TG_PNT_3D& p)
{
    if (!f.ocs)
        return p;
    TG_MATRIX_3D inv;
    TG_GETINVERSEMATRIX3D(&f.toWorld, &inv);
    TG_PNT_3D q;
    TG_TRANSFORMPNT3D(&inv, &p, &q);
    return q;
}

// Fills the frame and makes the entity's layer and colour current for all that is drawn
// afterwards. It gives up before touching those globals when the dimension has no data or there is
// no header.
bool setUp(TG_SCRN_GLB* g, TG_ENTITY* e, DimFrame* f)
{
    f->g = g;
    f->e = e;
    f->d = static_cast<TG_DIM_ENT*>(TG_GET_ENTITY_DATA(e));
    const TG_HEADER* h = tg_header(g);
    if (!f->d || !h)
        return false;
    TG_SET_CURRENT_LAYER(g, e->layer);
    TG_SET_CURRENT_COLOR(g, e->color);
    f->A = h->dimasz;
    f->cen = h->dimcen;
    f->E = h->dimexe;
    f->eo = h->dimexo;
    f->G = h->dimgap;
    f->T = h->dimtxt;
    f->tad = h->dimtad;
    f->L = f->d->text ? TG_TEXT_ULEN(g, f->d->text) : 0.0;
    // ocs and toWorld have to be settled before the toPlane calls below, which read both.
    f->ocs = tg_has_ocs(e->extrusion);
    if (f->ocs)
        tg_ocs_matrix(e->extrusion, &f->toWorld);
    f->p10 = toPlane(*f, f->d->defpoint);
    f->p11 = f->d->textmid;   // the text middle point is already in the dimension's plane
    f->p13 = toPlane(*f, f->d->def[0]);
    f->p14 = toPlane(*f, f->d->def[1]);
    f->p15 = toPlane(*f, f->d->def[2]);
    f->p16 = toPlane(*f, f->d->def[3]);
    return true;
}

// Takes its points by value because they are overwritten with their world positions before
// drawing.
void line(const DimFrame& f, TG_PNT_3D a, TG_PNT_3D b)
{
    if (f.ocs) {
        TG_PNT_3D qa, qb;
        TG_TRANSFORMPNT3D(&f.toWorld, &a, &qa);
        TG_TRANSFORMPNT3D(&f.toWorld, &b, &qb);
        a = qa;
        b = qb;
    }
    TG_DRAW_LINE_SOLID(f.g, &a, &b);
}

// The angle is in radians and is the direction the tip points to. Three lines close the outline;
// the head is not filled.
void arrow(const DimFrame& f, const TG_PNT_3D& tip, double angle)
{
    TG_PNT_3D l, r;
    TG_GET_ARROW_HEAD(angle, f.A, &tip, &l, &r);
    line(f, tip, l);
    line(f, l, r);
    line(f, r, tip);
}

// Start and end are in degrees. Unlike line, this leaves the centre in the plane's coordinates and
// passes the extrusion along with it, so transforming it here as well would apply the system
// twice.
void arc(const DimFrame& f, const TG_PNT_3D& centre, double radius, double start, double end)
{
    TG_ARC_ENT a{centre, radius, start, end};
    TG_DRAW_ARC_SOLID(f.g, &a, f.e->extrusion);
}

double dirRad(const TG_PNT_3D& a, const TG_PNT_3D& b)
{
    return std::atan2(b.y - a.y, b.x - a.x);
}

// Brings the result of atan2 into the range from 0 to 360: a direction straight down is -90 and
// becomes 270.
double dirDeg(const TG_PNT_3D& a, const TG_PNT_3D& b)
{
    double d = dirRad(a, b) * TG_RAD_TO_DEG;
    return d < 0.0 ? d + 360.0 : d;
}

// Values within TG_EPS count as 0, so an offset multiplied by the sign vanishes on an axis where
// two points agree instead of following rounding noise.
double sgn(double v)
{
    return std::fabs(v) <= TG_EPS ? 0.0 : v > 0.0 ? 1.0 : -1.0;
}

// The text box placed at P11 turned by angle (degrees), its points at z.
void placeBox(const DimFrame& f, double angle, double z, TG_PNT_3D box[5])
{
    TG_PNT_2D b[5];
    // The box is built around the origin first and then moved and turned as a whole, including the
    // text start in box[4].
    TG_BOX_TEXT(f.L, f.G, f.T, b);
    TG_MATRIX_2D m;
    TG_PNT_2D at{f.p11.x, f.p11.y};
    TG_POSITION_TEXT_BOX(&at, angle, &m);
    for (int i = 0; i < 5; ++i) {
        TG_PNT_2D q;
        TG_TRANSFORMPNT2D(&m, &b[i], &q);
        box[i] = {q.x, q.y, z};
    }
}

// Crossings of the box edges with a segment or an arc: Ia nearest the first reference point, Ib
// nearest the second. → false when nothing crosses.
struct Crossing {
    bool found = false;
    TG_PNT_2D ia{}, ib{};
};

// da and db carry the best distances from one call to the next. A point has to win by more than
// the tolerance, so when the line passes through a corner and two edges report it, the first one
// is kept.
void consider(Crossing& c, const TG_PNT_2D& p, const TG_PNT_2D& ra, const TG_PNT_2D& rb, double& da, double& db)
{
    double a = TG_DISTANCE(&p, &ra), b = TG_DISTANCE(&p, &rb);
    if (a < da - tg_tol(da)) {
        da = a;
        c.ia = p;
    }
    if (b < db - tg_tol(db)) {
        db = b;
        c.ib = p;
    }
    c.found = true;
}

Crossing crossLine(const TG_PNT_3D box[5], const TG_PNT_3D& a, const TG_PNT_3D& b)
{
    Crossing c;
    // Larger than any distance expected here, so the first crossing found sets both ia and ib.
    // With a single crossing, as when one end lies inside the box, the two stay equal.
    double da = 1.7e200, db = 1.7e200;
    TG_LINE_2D seg{{a.x, a.y}, {b.x, b.y}};
    for (int k = 0; k < 4; ++k) {
        // The modulo closes the outline from corner 3 to corner 0; box[4] is the text start and no
        // corner. The test is made in x and y only.
        TG_LINE_2D edge{{box[k].x, box[k].y}, {box[(k + 1) % 4].x, box[(k + 1) % 4].y}};
        TG_PNT_2D p;
        if (TG_INTERSECT_LS(&seg, &edge, &p))
            consider(c, p, seg.start, seg.end, da, db);
    }
    return c;
}

// The same search for an arc with its angles in degrees. The reference points ra and rb are given
// separately because the arc itself holds no end points; they decide which crossing belongs to the
// a1 side and which to the a2 side.
Crossing crossArc(const TG_PNT_3D box[5], const TG_PNT_3D& centre, double radius, double start, double end,
                  const TG_PNT_3D& ra, const TG_PNT_3D& rb)
{
    Crossing c;
    double da = 1.7e200, db = 1.7e200;
    TG_ARC_2D a{centre.x, centre.y, radius, TG_UNIT_DEGREES, start, end};
    TG_PNT_2D ra2{ra.x, ra.y}, rb2{rb.x, rb.y};
    for (int k = 0; k < 4; ++k) {
        TG_LINE_2D edge{{box[k].x, box[k].y}, {box[(k + 1) % 4].x, box[(k + 1) % 4].y}};
        TG_PNT_2D p1, p2;
        int16_t n = 0;
        if (!TG_INTARCLINE_LS(&a, &edge, &p1, &p2, &n))
            continue;
        // One edge can cut the arc twice, so n can be 2 and both points have to be weighed.
        if (n >= 1)
            consider(c, p1, ra2, rb2, da, db);
        if (n >= 2)
            consider(c, p2, ra2, rb2, da, db);
    }
    return c;
}

void text(const DimFrame& f, const TG_PNT_3D box[5], double angle)
{
    if (f.d->text)
        TG_DRAW_DIM_TXT(f.g, f.e, &box[4], angle, f.T);
}

TG_PNT_3D at(const TG_PNT_2D& p, double z)
{
    return {p.x, p.y, z};
}

// A dimension line from a to b broken at the text box: pieces from Ib to b and, with "$DIMTAD" 0,
// from Ia to a; unbroken with "$DIMTAD" 1 or when nothing crosses.
void brokenLine(const DimFrame& f, const TG_PNT_3D box[5], const TG_PNT_3D& a, const TG_PNT_3D& b)
{
    Crossing c = crossLine(box, a, b);
    if (f.tad == 1 || !c.found) {
        line(f, b, a);
        return;
    }
    // For a line from (0,0) to (10,0) crossing the box at x = 4 and x = 6, this draws 6 to 10 and
    // the next one 0 to 4, leaving the text free.
    line(f, at(c.ib, b.z), b);
    if (f.tad == 0)
        line(f, at(c.ia, a.z), a);
}

// The dimension arc at z, broken at the text box whatever "$DIMTAD" is.
void brokenArc(const DimFrame& f, const TG_PNT_3D box[5], const TG_PNT_3D& centre, double radius, double a1,
               double a2, const TG_PNT_3D& ra, const TG_PNT_3D& rb, double z)
{
    TG_PNT_3D c{centre.x, centre.y, z};
    Crossing x = crossArc(box, centre, radius, a1, a2, ra, rb);
    if (!x.found) {
        arc(f, c, radius, a1, a2);
        return;
    }
    // With an arc from 0 to 90 degrees cut at 40 and 50, the pieces are 0 to 40 and 50 to 90. This
    // relies on ra lying at the a1 end and rb at the a2 end.
    arc(f, c, radius, a1, dirDeg(centre, at(x.ia, z)));
    arc(f, c, radius, dirDeg(centre, at(x.ib, z)), a2);
}

} // namespace

// Gives the two back corners of the head. With angle 0, size 1 and the tip at the origin they are
// (-1, 0.17633) and (-1, -0.17633), so the body trails behind the tip.
void TG_GET_ARROW_HEAD(double angle, double size, const TG_PNT_3D* tip, TG_PNT_3D* left, TG_PNT_3D* right)
{
    // Callers add half a turn and can exceed pi. Taking off a full turn leaves sine and cosine the
    // same.
    if (angle > TG_PI + (TG_PI * TG_EPS + TG_EPS))
        angle -= TG_TWO_PI;
    double h = 0.17633 * size;
    double c = std::cos(angle), s = std::sin(angle);
    auto turn = [&](double x, double y) { return TG_PNT_3D{tip->x + x * c - y * s, tip->y + x * s + y * c, tip->z}; };
    *left = turn(-size, h);
    *right = turn(-size, -h);
}

// The text is centred on x = 0 with its base at y = 0, and the gap is added on all four sides.
// Length 4, gap 0.5 and height 1 give corners (-2.5, -0.5), (2.5, -0.5), (2.5, 1.5), (-2.5, 1.5)
// and the text start (-2, 0).
void TG_BOX_TEXT(double length, double gap, double height, TG_PNT_2D box[5])
{
    double h = length / 2.0 + gap;
    box[0] = {-h, -gap};
    box[1] = {h, -gap};
    box[2] = {h, height + gap};
    box[3] = {-h, height + gap};
    box[4] = {-length / 2.0, 0.0};
}

// The turn is made about point, where the box origin has just been moved, so that origin stays on
// point whatever the angle.
void TG_POSITION_TEXT_BOX(const TG_PNT_2D* point, double angle, TG_MATRIX_2D* matrix)
{
    TG_GETIDMATRIX2D(matrix);
    TG_TRANSLATEMATRIX2D(point->x, point->y, matrix);
    TG_ROTATIONMATRIX2D(angle, point, matrix);
}

// Draws through a short-lived TEXT entity, so the normal text drawing does the work. The angle is
// in degrees.
void TG_DRAW_DIM_TXT(TG_SCRN_GLB* globals, TG_ENTITY* dimension, const TG_PNT_3D* start, double angle,
                     double height)
{
    auto* d = static_cast<TG_DIM_ENT*>(TG_GET_ENTITY_DATA(dimension));
    if (!globals || !d || !d->text || !start)
        return;
    TG_ENTITY* e = TG_CREATE_ENTITY();
    if (!e)
        return;
    TG_TEXT_ENT* t = tg_create_text();
    if (!t) {
        TG_PURGE_ENTITY(e);
        return;
    }
    t->insert = *start;
    t->height = height;
    t->rotation = angle;
    t->width = 1.0;
    t->oblique = 0.0;
    t->hjust = 0;
    t->text = d->text;   // borrowed: the dimension keeps its text
    e->type = TG_TEXT;
    // setUp has made the dimension's colour current, and the temporary entity takes it from there.
    e->color = globals->current_color;
    // start is still in the dimension's plane, so the same extrusion has to go with it.
    for (int i = 0; i < 3; ++i)
        e->extrusion[i] = dimension->extrusion[i];
    for (int i = 0; i < 6; ++i)
        e->extents[i] = dimension->extents[i];
    e->data = t;
    tg_draw_text(globals, e);
    // The borrowed text must be detached first, or purging the temporary entity would free the
    // string the dimension still uses.
    t->text = nullptr;
    TG_PURGE_ENTITY(e);
}

void TG_DRAW_LINEAR_DIM(TG_SCRN_GLB* globals, TG_ENTITY* dimension)
{
    DimFrame f;
    if (!setUp(globals, dimension, &f))
        return;
    const TG_PNT_3D &P10 = f.p10, &P13 = f.p13, &P14 = f.p14;
    double theta = f.d->rotation, angle = theta + f.d->text_rotation;
    // Second extension line, from P14 towards P10.
    double dx = P10.x - P14.x, dy = P10.y - P14.y;
    // The extension line starts eo away from the measured point and runs E past the dimension
    // line.
    TG_PNT_3D x2a{P14.x + sgn(dx) * f.eo, P14.y + sgn(dy) * f.eo, P14.z};
    TG_PNT_3D x2b{P10.x + sgn(dx) * f.E, P10.y + sgn(dy) * f.E, P14.z};
    // D1 at the signed distance of P13 from the line P14–P10, on P13's side.
    double dir = std::atan2(dy, dx) + TG_HALF_PI;
    TG_PNT_3D nrm{std::cos(dir), std::sin(dir), 0.0};
    // nrm is a unit vector square to the line from P14 to P10, so this dot product is P13's signed
    // distance from that line. With P14 (10,0), P10 (10,5) and P13 (0,0), nrm is (-1,0), s is 10
    // and D1 becomes (0,5).
    double s = (P13.x - P14.x) * nrm.x + (P13.y - P14.y) * nrm.y;
    TG_PNT_3D D2 = P10;
    TG_PNT_3D D1{P10.x + s * nrm.x, P10.y + s * nrm.y, P10.z};
    double ex = D1.x - P13.x, ey = D1.y - P13.y;
    TG_PNT_3D x1a{P13.x + sgn(ex) * f.eo, P13.y + sgn(ey) * f.eo, P14.z};
    TG_PNT_3D x1b{D1.x + sgn(ex) * f.E, D1.y + sgn(ey) * f.E, P14.z};
    TG_PNT_3D box[5];
    placeBox(f, angle, P10.z, box);

    line(f, x2a, x2b);
    line(f, x1a, x1b);
    brokenLine(f, box, D2, D1);
    // The heads point away from each other: at rotation 0 the one at D1 points left and the one at
    // D2 right.
    arrow(f, D1, theta * TG_DEG_TO_RAD + TG_PI);
    arrow(f, D2, theta * TG_DEG_TO_RAD);
    text(f, box, angle);
}

void TG_DRAW_DIAMETER_DIM(TG_SCRN_GLB* globals, TG_ENTITY* dimension)
{
    DimFrame f;
    if (!setUp(globals, dimension, &f))
        return;
    double angle = f.d->rotation + f.d->text_rotation;
    TG_PNT_3D box[5];
    placeBox(f, angle, f.p10.z, box);
    brokenLine(f, box, f.p15, f.p10);
    // Direction from P15 to P10, so both heads point outwards from the diameter line.
    double a = dirRad(f.p15, f.p10);
    arrow(f, f.p10, a);
    arrow(f, f.p15, a + TG_PI);
    text(f, box, angle);
}

void TG_DRAW_RADIUS_DIM(TG_SCRN_GLB* globals, TG_ENTITY* dimension)
{
    DimFrame f;
    if (!setUp(globals, dimension, &f))
        return;
    const TG_PNT_3D &P10 = f.p10, &P15 = f.p15;
    double angle = f.d->rotation + f.d->text_rotation;
    TG_PNT_3D box[5];
    placeBox(f, angle, P10.z, box);
    double ll = f.d->leader;
    TG_PNT_3D K{P15.x + sgn(P15.x - P10.x) * ll, P15.y + sgn(P15.y - P10.y) * ll, P15.z};
    double c = f.cen;
    double beta = dirDeg(P10, P15);
    auto between = [](double v, double lo, double hi) { return v > lo + tg_tol(lo) && v < hi - tg_tol(hi); };
    // A short horizontal landing is added only for slanted directions: beta 45 gives +A, 200 gives
    // -A, and 90, close to an axis, gives none.
    double landing = 0.0;
    if (between(beta, 15, 75) || between(beta, 285, 345))
        landing = f.A;
    else if (between(beta, 105, 165) || between(beta, 195, 255))
        landing = -f.A;

    // The radius line is not broken at the text; the box here only serves to place it.
    line(f, P10, P15);
    // The centre mark is a cross whose arms reach c from P10 on either side.
    line(f, {P10.x - c, P10.y, P10.z}, {P10.x + c, P10.y, P10.z});
    line(f, {P10.x, P10.y + c, P10.z}, {P10.x, P10.y - c, P10.z});
    line(f, P15, K);
    if (landing != 0.0)
        line(f, K, {K.x + landing, K.y, K.z});
    arrow(f, P15, beta * TG_DEG_TO_RAD);
    text(f, box, angle);
}

void TG_DRAW_ANGULAR_DIM(TG_SCRN_GLB* globals, TG_ENTITY* dimension)
{
    DimFrame f;
    if (!setUp(globals, dimension, &f))
        return;
    const TG_PNT_3D &P10 = f.p10, &P13 = f.p13, &P14 = f.p14, &P15 = f.p15, &P16 = f.p16;
    double angle = f.d->rotation + f.d->text_rotation;
    TG_PNT_3D box[5];
    placeBox(f, angle, P10.z, box);
    // Each line is given as a point and a direction; they run through P14 and P13, and through P15
    // and P10. Their crossing is the vertex of the angle, which the dimension does not store.
    TG_PLE l1{P14.x, P14.y, P13.x - P14.x, P13.y - P14.y};
    TG_PLE l2{P15.x, P15.y, P10.x - P15.x, P10.y - P15.y};
    TG_PNT_2D v2;
    if (!TG_INTERSECT_PLE(&l1, &l2, &v2)) {
        // Parallel lines have no vertex: the lines and the text only.
        line(f, P14, P13);
        line(f, P15, P10);
        text(f, box, angle);
        return;
    }
    TG_PNT_3D V{v2.x, v2.y, P14.z};
    double a1 = dirDeg(V, P13), a2 = dirDeg(V, P10);
    double R = std::hypot(P16.x - V.x, P16.y - V.y);
    // P16 sets the radius, and Q2 is the point at that radius on the second side. With the vertex
    // at the origin, a2 = 90 and R = 5, Q2 is (0,5).
    TG_PNT_3D Q2{V.x + R * std::cos(a2 * TG_DEG_TO_RAD), V.y + R * std::sin(a2 * TG_DEG_TO_RAD), P16.z};
    line(f, P14, P13);
    line(f, P15, P10);
    // A quarter turn from the radius gives the tangent: forwards at the a2 end and backwards at
    // the a1 end, so both heads point out of the arc.
    arrow(f, Q2, (a2 + 90.0) * TG_DEG_TO_RAD);
    arrow(f, P16, (a1 - 90.0) * TG_DEG_TO_RAD);
    brokenArc(f, box, V, R, a1, a2, P16, Q2, P14.z);
    text(f, box, angle);
}

void TG_DRAW_ANGLE3P_DIM(TG_SCRN_GLB* globals, TG_ENTITY* dimension)
{
    DimFrame f;
    if (!setUp(globals, dimension, &f))
        return;
    const TG_PNT_3D &P10 = f.p10, &P13 = f.p13, &P14 = f.p14, &P15 = f.p15;
    double angle = f.d->rotation + f.d->text_rotation;
    double a1 = dirDeg(P15, P13), a2 = dirDeg(P15, P14);
    // The vertex is given here as P15, so no intersection is needed and parallel sides cannot
    // occur as a special case.
    double R = TG_DISTANCESPACE(&P15, &P10);
    auto along = [&](double a, double r) {
        return TG_PNT_3D{P15.x + r * std::cos(a * TG_DEG_TO_RAD), P15.y + r * std::sin(a * TG_DEG_TO_RAD), P13.z};
    };
    // X1 and X2 are the arc ends on the two sides; Y1 and Y2 lie E further out, where the
    // extension lines stop.
    TG_PNT_3D X1 = along(a1, R), Y1 = along(a1, R + f.E), X2 = along(a2, R), Y2 = along(a2, R + f.E);
    TG_PNT_3D box[5];
    placeBox(f, angle, P15.z, box);
    line(f, P13, Y1);
    line(f, P14, Y2);
    arrow(f, X2, (a2 + 90.0) * TG_DEG_TO_RAD);
    arrow(f, X1, (a1 - 90.0) * TG_DEG_TO_RAD);
    brokenArc(f, box, P15, R, a1, a2, X1, X2, P13.z);
    text(f, box, angle);
}

void TG_DRAW_ORDINATE_DIM(TG_SCRN_GLB* globals, TG_ENTITY* dimension)
{
    DimFrame f;
    if (!setUp(globals, dimension, &f))
        return;
    // These two values are 6 + 64 and 6 + 64 + 128. They offset the leader start along y and turn
    // the text by 90 degrees; the other ordinate values offset along x and keep the text level.
    bool xType = f.d->dimtype == 70 || f.d->dimtype == 198;
    const TG_PNT_3D &P13 = f.p13, &P14 = f.p14;
    TG_PNT_3D from{P13.x + (xType ? 0.0 : f.eo), P13.y + (xType ? f.eo : 0.0), P13.z};
    line(f, from, {P14.x, P14.y, P13.z});
    double angle = xType ? 90.0 : 0.0;
    TG_PNT_3D box[5];
    placeBox(f, angle, P13.z, box);
    text(f, box, angle);
}

// Returns 2 for a null argument, 3 for an entity without data and otherwise 0, also when the layer
// is not thawed and nothing is drawn.
int16_t TG_DRAW_DIM_ENTITY(TG_SCRN_GLB* globals, TG_ENTITY* entity)
{
    if (!globals || !entity)
        return 2;
    if (!TG_LAYER_THAWED(globals, entity))
        return 0;
    auto* d = static_cast<TG_DIM_ENT*>(TG_GET_ENTITY_DATA(entity));
    if (!d)
        return 3;
    // A dimension that has a block is drawn from it, and its type is not looked at.
    if (d->block) {
        TG_DRAW_PSUEDO_BLOCK(globals, d->block, entity);
        return 0;
    }
    // Each kind appears with and without 128 added, such as 2 and 130, and both go to the same
    // routine. Values not listed are drawn as linear dimensions.
    switch (d->dimtype) {
    case 2:
    case 130: TG_DRAW_ANGULAR_DIM(globals, entity); break;
    case 3:
    case 131: TG_DRAW_DIAMETER_DIM(globals, entity); break;
    case 4:
    case 132: TG_DRAW_RADIUS_DIM(globals, entity); break;
    case 5:
    case 133: TG_DRAW_ANGLE3P_DIM(globals, entity); break;
    case 6:
    case 70:
    case 134:
    case 198: TG_DRAW_ORDINATE_DIM(globals, entity); break;
    default: TG_DRAW_LINEAR_DIM(globals, entity); break;
    }
    return 0;
}
