/*
 * Exercises the 2D and 3D matrix builders, space points, lines, planes and vectors, spherical
 * coordinates and entity coordinate systems. A matrix is set to identity first, then each builder
 * adds its step to what the matrix already holds, and the result is mostly judged by where it
 * sends a point. Tests on SpaceLogTest first write the message texts and then compare the error
 * log after a failing call. Refused calls are also checked for leaving their output as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tg/tg_geom3d.h"
#include "tg/tg_services.h"
#include "tg_test_support.h"

namespace {

// A failed check reports the line inside this helper, not the caller's, so the label is what
// identifies the table row. The tolerance is absolute, which suits the small coordinates used
// here.
void expectPoint(const TG_PNT_3D& p, double x, double y, double z, const char* what = "")
{
    EXPECT_NEAR(p.x, x, 1e-9) << what;
    EXPECT_NEAR(p.y, y, 1e-9) << what;
    EXPECT_NEAR(p.z, z, 1e-9) << what;
}

void expectMatrix(const TG_MATRIX_3D& m, const double e[4][4], const char* what)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(m.m[i][j], e[i][j], 1e-9) << what << " [" << i << "][" << j << "]";
}

TEST(Matrix2D, BuildersApplyInCallOrder)
{
    TG_MATRIX_2D m;
    TG_PNT_2D c{1, 1}, p{2, 1}, out;
    TG_GETIDMATRIX2D(&m);
    // A quarter turn about (1, 1) carries (2, 1), one unit to its right, to (1, 2), one unit above
    // it.
    TG_ROTATIONMATRIX2D(90, &c, &m);
    TG_TRANSFORMPNT2D(&m, &p, &out);
    EXPECT_NEAR(out.x, 1, 1e-9);
    EXPECT_NEAR(out.y, 2, 1e-9);

    // The translation takes the origin to (1, 0) and the later rotation takes that to (0, 1). Were
    // the steps combined the other way round, the point would end at (1, 0).
    TG_PNT_2D origin{0, 0};
    TG_GETIDMATRIX2D(&m);
    TG_TRANSLATEMATRIX2D(1, 0, &m);
    TG_ROTATIONMATRIX2D(90, &origin, &m);
    TG_TRANSFORMPNT2D(&m, &origin, &out);
    EXPECT_NEAR(out.x, 0, 1e-9);
    EXPECT_NEAR(out.y, 1, 1e-9);

    // Mode 0 negates y, 1 negates x, 2 negates both, 3 swaps the coordinates, and 4 swaps and
    // negates them. The unlisted mode 7 must behave like 0.
    struct Case {
        uint8_t mode;
        TG_PNT_2D expected;
    } reflections[] = {{0, {1, -2}}, {7, {1, -2}}, {1, {-1, 2}}, {2, {-1, -2}}, {3, {2, 1}}, {4, {-2, -1}}};
    TG_PNT_2D q{1, 2};
    for (const Case& r : reflections) {
        TG_GETIDMATRIX2D(&m);
        TG_REFLECTMATRIX2D(r.mode, &m);
        TG_TRANSFORMPNT2D(&m, &q, &out);
        EXPECT_EQ(out.x, r.expected.x) << int(r.mode);
        EXPECT_EQ(out.y, r.expected.y) << int(r.mode);
    }
    // Mode 1 adds 3 times x to y, giving 5; mode 0 adds 3 times y to x, giving 7.
    TG_GETIDMATRIX2D(&m);
    TG_SHEARMATRIX2D(1, 3, &m);
    TG_TRANSFORMPNT2D(&m, &q, &out);
    EXPECT_EQ(out.y, 2 + 3 * 1);
    TG_GETIDMATRIX2D(&m);
    TG_SHEARMATRIX2D(0, 3, &m);
    TG_TRANSFORMPNT2D(&m, &q, &out);
    EXPECT_EQ(out.x, 1 + 3 * 2);

    // An angle of 5e-8 degrees is treated as no rotation. The exact comparison matters: really
    // turning the point would move x by about 9e-10, which a 1e-9 tolerance would let pass.
    TG_ROTATEPNT2D(5e-8, &c, &q, &out);
    EXPECT_EQ(out.x, q.x);
    TG_ROTATEPNT2D(180, &c, &q, &out);
    EXPECT_NEAR(out.x, 1, 1e-9);
    EXPECT_NEAR(out.y, 0, 1e-9);
}

TEST(Matrix3D, RotationAboutAnAxisLine)
{
    // Only mode 3 uses the axis line; the other rows pass an empty one and must still return 0.
    // The direction of the line sets the sense of rotation by the right-hand rule, so reversing
    // the x axis sends (0, 1, 0) to -z instead of +z.
    struct Case {
        uint8_t mode;
        double angle;
        TG_LINE_3D axis;
        TG_PNT_3D in, out;
        const char* what;
    } cases[] = {
        {3, 120, {{0, 0, 0}, {1, 1, 1}}, {1, 0, 0}, {0, 1, 0}, "about (1,1,1) by 120"},
        {3, 90, {{0, 0, 0}, {0, 0, 1}}, {1, 0, 0}, {0, 1, 0}, "about z"},
        {3, 90, {{1, 1, 0}, {1, 1, 5}}, {2, 1, 0}, {1, 2, 0}, "about a shifted vertical line"},
        {3, 90, {{0, 0, 0}, {2, 0, 0}}, {0, 1, 0}, {0, 0, 1}, "about +x"},
        {3, 90, {{0, 0, 0}, {-2, 0, 0}}, {0, 1, 0}, {0, 0, -1}, "about -x turns the other way"},
        {0, 90, {}, {0, 1, 0}, {0, 0, 1}, "mode 0 about x"},
        {1, 90, {}, {0, 0, 1}, {1, 0, 0}, "mode 1 about y"},
        {2, 90, {}, {1, 0, 0}, {0, 1, 0}, "mode 2 about z"},
        {9, 90, {}, {0, 1, 0}, {0, 0, 1}, "other modes about x"},
    };
    for (const Case& c : cases) {
        TG_MATRIX_3D m;
        TG_GETIDMATRIX3D(&m);
        EXPECT_EQ(TG_ROTATIONMATRIX3D(c.mode, c.angle, &c.axis, &m), 0) << c.what;
        TG_PNT_3D out;
        TG_TRANSFORMPNT3D(&m, &c.in, &out);
        expectPoint(out, c.out.x, c.out.y, c.out.z, c.what);
    }
    TG_MATRIX_3D m;
    TG_GETIDMATRIX3D(&m);
    // The matrix starts as a translation, not identity, so that a reset to identity would also be
    // noticed. An axis of zero length must give 57 and leave the matrix unchanged byte for byte.
    TG_TRANSLATEMATRIX3D(1, 2, 3, &m);
    TG_MATRIX_3D before = m;
    TG_LINE_3D zero{{1, 1, 1}, {1, 1, 1}};
    EXPECT_EQ(TG_ROTATIONMATRIX3D(3, 45, &zero, &m), 57);
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
}

TEST(Matrix3D, ScaleReflectInverseAndDeterminants)
{
    TG_MATRIX_3D m;
    TG_PNT_3D origin{0, 0, 0}, p{1, 2, 3}, out;
    TG_GETIDMATRIX3D(&m);
    // Factors of 0 and -1 act as 1: x doubles while y and z stay 2 and 3, and the call still
    // reports success.
    EXPECT_EQ(TG_SCALEMATRIX3D(2, 0, -1, &origin, &m), 0);
    TG_TRANSFORMPNT3D(&m, &p, &out);
    expectPoint(out, 2, 2, 3);
    // The centre stays fixed and offsets from it double: (0, 1, 2) becomes (0, 2, 4), so the point
    // lands on (1, 3, 5).
    TG_PNT_3D centre{1, 1, 1};
    TG_GETIDMATRIX3D(&m);
    TG_SCALEMATRIX3D(2, 2, 2, &centre, &m);
    TG_TRANSFORMPNT3D(&m, &p, &out);
    expectPoint(out, 1, 3, 5);

    // In 3D the mode names the coordinate that is negated, 0 for x, 1 for y and 2 for z, so mode 0
    // differs from its 2D counterpart.
    struct Case {
        uint8_t mode;
        TG_PNT_3D e;
    } refl[] = {{0, {-1, 2, 3}}, {1, {1, -2, 3}}, {2, {1, 2, -3}}};
    for (const Case& c : refl) {
        TG_GETIDMATRIX3D(&m);
        TG_REFLECTMATRIX3D(c.mode, &m);
        TG_TRANSFORMPNT3D(&m, &p, &out);
        expectPoint(out, c.e.x, c.e.y, c.e.z);
    }

    TG_MATRIX_3D a;
    TG_GETIDMATRIX3D(&a);
    TG_LINE_3D axis{{0, 0, 0}, {1, 2, 3}};
    TG_ROTATIONMATRIX3D(3, 33, &axis, &a);
    TG_SCALEMATRIX3D(2, 3, 4, &centre, &a);
    TG_TRANSLATEMATRIX3D(5, -6, 7, &a);
    // A rotation has determinant 1 and a translation does not change it, so only the scale factors
    // remain: 2 * 3 * 4 = 24.
    EXPECT_NEAR(TG_GET_DET44(&a), 24.0, 1e-9);
    TG_MATRIX_3D inv, prod;
    ASSERT_EQ(TG_GETINVERSEMATRIX3D(&a, &inv), 0);
    TG_MAT_MULT(&a, &inv, &prod);
    const double id[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    expectMatrix(prod, id, "A·A^-1");
    // A row of zeros makes the determinant 0, so no inverse exists and the call returns 1.
    TG_MATRIX_3D zeroRow = a;
    for (double& v : zeroRow.m[2])
        v = 0;
    EXPECT_EQ(TG_GETINVERSEMATRIX3D(&zeroRow, &inv), 1);
    // Expanding along the first row gives 1 * (50 - 48) - 2 * (40 - 42) + 3 * (32 - 35) = -3.
    // Small integers are exact in doubles, hence the plain equality.
    EXPECT_EQ(TG_GET_DET33(1, 2, 3, 4, 5, 6, 7, 8, 10), -3.0);
    EXPECT_EQ(TG_GET_DET22(1, 2, 3, 4), -2.0);
    // With a fourth component of 1 the raw product must match the point transform, so both
    // routines have to use the same matrix layout.
    double v[4] = {1, 2, 3, 1}, r[4];
    TG_MULT_VECTOR(&a, v, r);
    TG_TRANSFORMPNT3D(&a, &p, &out);
    expectPoint(out, r[0], r[1], r[2]);
}

TEST(Matrix3D, Perspective)
{
    TG_MATRIX_3D m;
    TG_GETIDMATRIX3D(&m);
    // The depth is measured from the eye: -8 + 10 = 2. It divides x and y, giving 1 and 2, and is
    // itself returned as z.
    TG_PNT_3D eye{0, 0, -10}, p{2, 4, -8}, out;
    TG_PERSPECTIVE(&p, &eye, &m, &out);
    expectPoint(out, 1, 2, 2);
    TG_PNT_3D flat{2, 4, -10};
    TG_PERSPECTIVE(&flat, &eye, &m, &out);   // at the eye's depth: no division
    expectPoint(out, 2, 4, 0);
}

TEST(Space, PointsLinesAndPlanes)
{
    TG_PNT_3D a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0}, near{5e-8, 0, 0};
    // Points 5e-8 apart are the same point, and their distance is reported as exactly 0 rather
    // than the small true value.
    EXPECT_EQ(TG_SAMEPNT3D(&a, &near), 1);
    EXPECT_EQ(TG_DISTANCESPACE(&a, &near), 0.0);
    EXPECT_EQ(TG_DISTANCESPACE(&b, &c), std::sqrt(8.0));
    // The box sorts each coordinate by itself: x and y swap between the ends while z is already in
    // order. Its corners need not be end points of the segment.
    TG_LINE_3D s{{2, 5, 1}, {0, 1, 3}}, box;
    TG_BOX_LINE3D(&s, &box);
    expectPoint(box.start, 0, 1, 1);
    expectPoint(box.end, 2, 5, 3);
    TG_PNT_3D mid;
    TG_MPLINESPACE(&s, &mid);
    expectPoint(mid, 1, 3, 2);

    TG_PLE_3D line;
    EXPECT_EQ(TG_LINEEQSPACE(&a, &near, &line), 2);
    ASSERT_EQ(TG_LINEEQSPACE(&b, &c, &line), 0);
    // Two coinciding points give 24 and three points on one line give 25, so the caller can tell
    // the two cases apart.
    TG_PLANE plane;
    EXPECT_EQ(TG_PLANEEQ_3P(&a, &b, &near, &plane), 24);
    TG_PNT_3D d{4, 0, 0};
    EXPECT_EQ(TG_PLANEEQ_3P(&a, &b, &d, &plane), 25);
    TG_PNT_3D up{0, 0, 2};
    ASSERT_EQ(TG_PLANEEQ_3P(&a, &b, &up, &plane), 0);   // the plane y = 0
    // A space line is a point followed by a direction. From (1, 5, 1) going down y it reaches the
    // plane at (1, 0, 1); the second line runs along x at height y = 1 and never meets it.
    TG_PLE_3D vertical{1, 5, 1, 0, -1, 0}, parallel{0, 1, 0, 1, 0, 0};
    TG_PNT_3D hit;
    EXPECT_EQ(TG_INTLINEPLANE_PLE(&vertical, &plane, &hit), 1);
    expectPoint(hit, 1, 0, 1);
    EXPECT_EQ(TG_INTLINEPLANE_PLE(&parallel, &plane, &hit), 0);
}

TEST(Space, Vectors)
{
    TG_VECTOR_3D x{0, 0, 1, 0, 0}, y{0, 0, 0, 1, 0}, z{};
    TG_CROSSPRODUCT(&x, &y, &z);
    EXPECT_EQ(z.k, 1);
    // The components are the last three values, here (3, 0, 4) with length 5, so the unit vector
    // is (0.6, 0, 0.8).
    TG_VECTOR_3D v{0, 0, 3, 0, 4}, u{};
    TG_UNITVECTOR(&v, &u);
    EXPECT_NEAR(u.i, 0.6, 1e-15);
    EXPECT_NEAR(u.k, 0.8, 1e-15);
    // A vector of length 1e-4 counts as having no direction. The 0 must replace the 0.6 that u
    // still holds from the call before.
    TG_VECTOR_3D tiny{0, 0, 1e-4, 0, 0};
    TG_UNITVECTOR(&tiny, &u);
    EXPECT_EQ(u.i, 0);
    EXPECT_EQ(TG_VECTORLENGTH(&v), 5);
    EXPECT_EQ(v.length, 5);
    // The components are the plain differences (3, 4, 0), not normalised, and the length 5 is
    // stored beside them.
    TG_LINE_TO_VECTOR_3D(1, 1, 1, 4, 5, 1, &u);
    EXPECT_EQ(u.lead, 0);
    EXPECT_EQ(u.length, 5);
    EXPECT_EQ(u.j, 4);
}

class SpaceLogTest : public TgLogTest {};

TEST_F(SpaceLogTest, AnglesBetweenLinesAndTheirError)
{
    // Each line holds a key and the text to log for it. The first text reappears in the log below,
    // followed by the routine's name and the error number.
    data_.writeMessages("BADPECOEFF space line has no direction\nSPHRTHETA negative angle\n"
                        "SPHRPHI polar angle above pi\n");
    TG_PLE_3D a{0, 0, 0, 1, 0, 0}, b{0, 0, 0, 0, 3, 0}, c{0, 0, 0, 1, 1, 0}, none{};
    // Mode 0 gives degrees, 1 radians, and 2 returns sqrt(0.5) for 45 degrees instead of an angle.
    // The direction of b has length 3, which must not affect the result.
    EXPECT_EQ(TG_ANGLELINESSPACE(0, &a, &b), 90);
    EXPECT_NEAR(TG_ANGLELINESSPACE(0, &a, &c), 45, 1e-9);
    EXPECT_NEAR(TG_ANGLELINESSPACE(1, &a, &c), M_PI / 4, 1e-12);
    EXPECT_EQ(TG_ANGLELINESSPACE(1, &a, &b), 1.5707963268);
    EXPECT_NEAR(TG_ANGLELINESSPACE(2, &a, &c), std::sqrt(0.5), 1e-12);
    // The log is checked here first so that the entry below can only come from the line without a
    // direction, for which the routine returns 0.
    EXPECT_EQ(data_.errorLog(), "");
    EXPECT_EQ(TG_ANGLELINESSPACE(0, &a, &none), 0);
    EXPECT_EQ(data_.errorLog(),
              "BADPECOEFF space line has no direction\nLocation: tg_anglelinesspace Error Nr: 4");
}

TEST_F(SpaceLogTest, SphericalCoordinatesRoundTrip)
{
    data_.writeMessages("SPHRTHETA negative angle\nSPHRPHI polar angle above pi\n");
    // Theta runs counter-clockwise from +x and is not negative, so (1, -1, 1) has 7 pi / 4 rather
    // than -pi / 4. Phi is measured from +z, reaching pi for (0, 0, -2). On the z axis theta has
    // no meaning and is set to 0.
    struct Case {
        TG_PNT_3D p;
        double rho, theta, phi;
    } cases[] = {
        {{-1, 1, 1}, std::sqrt(3.0), 3 * M_PI / 4, std::acos(1 / std::sqrt(3.0))},
        {{1, -1, 1}, std::sqrt(3.0), 7 * M_PI / 4, std::acos(1 / std::sqrt(3.0))},
        {{0, 0, -2}, 2, 0, M_PI},
        {{0, 0, 3}, 3, 0, 0},
        {{-2, 0, 0}, 2, M_PI, M_PI / 2},
        {{0, -2, 0}, 2, 3 * M_PI / 2, M_PI / 2},
        {{1, 1, 0}, std::sqrt(2.0), M_PI / 4, M_PI / 2},
        {{0, -1, 1}, std::sqrt(2.0), 3 * M_PI / 2, M_PI / 4},
    };
    for (const Case& c : cases) {
        TG_SPHER s;
        TG_RECTTOSPHER(&c.p, &s);
        EXPECT_NEAR(s.rho, c.rho, 1e-9);
        EXPECT_NEAR(s.theta, c.theta, 1e-9);
        EXPECT_NEAR(s.phi, c.phi, 1e-9);
        TG_PNT_3D back;
        ASSERT_EQ(TG_SPHERTORECT(&s, &back), 0);
        expectPoint(back, c.p.x, c.p.y, c.p.z);
    }
    TG_PNT_3D kept{7, 7, 7};
    TG_SPHER bad{1, -0.1, 1};
    EXPECT_EQ(TG_SPHERTORECT(&bad, &kept), 59);
    expectPoint(kept, 7, 7, 7);
    EXPECT_EQ(data_.errorLog(), "SPHRTHETA negative angle\nLocation: tg_sphertorect Error Nr: 59");
    // A phi of 4 exceeds pi and has its own code, 60. Theta has no such upper limit: the next case
    // makes two whole turns plus a quarter and converts to (0, 1, 0).
    TG_SPHER pole{1, 0, 4};
    EXPECT_EQ(TG_SPHERTORECT(&pole, &kept), 60);
    TG_SPHER turns{1, 4 * M_PI + M_PI / 2, M_PI / 2};
    ASSERT_EQ(TG_SPHERTORECT(&turns, &kept), 0);
    expectPoint(kept, 0, 1, 0);
}

TEST(CoordSys, ArbitraryAxisRule)
{
    // A half turn about y is its own inverse, which is why the downward case below expects this
    // matrix in both directions.
    const double rotY180[4][4] = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}};
    const double id[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // The origin is deliberately not zero: the matrices must still come out without a translation,
    // so they convert directions only and the origin is just stored in cs.
    TG_PNT_3D origin{5, 6, 7};
    TG_COORDSYS cs;

    TG_PNT_3D up{0, 0, 1};
    TG_DEF_ENTITY_COORDSYS(&origin, &up, &cs);
    expectPoint(cs.xaxis, 1, 0, 0);
    expectPoint(cs.yaxis, 0, 1, 0);
    expectMatrix(cs.wcs_to_ecs, id, "up w2e");
    expectMatrix(cs.ecs_to_wcs, id, "up e2w");
    expectPoint(cs.origin, 5, 6, 7);

    // For a normal along z, the x axis is world Y cross N: (0, 1, 0) x (0, 0, -1) = (-1, 0, 0).
    // The y axis, N cross X, is then (0, 1, 0) again.
    TG_PNT_3D down{0, 0, -1};
    TG_DEF_ENTITY_COORDSYS(&origin, &down, &cs);
    expectPoint(cs.xaxis, -1, 0, 0);
    expectPoint(cs.yaxis, 0, 1, 0);
    expectMatrix(cs.wcs_to_ecs, rotY180, "down w2e");
    expectMatrix(cs.ecs_to_wcs, rotY180, "down e2w");

    // Away from the z direction the x axis comes from world Z instead: (0, 0, 1) x (1, 0, 1) = (0,
    // 1, 0). The extrusion is kept as given, while the matrix uses the unit normal, so entity z
    // maps to (sqrt(0.5), 0, sqrt(0.5)).
    TG_PNT_3D tilted{1, 0, 1};
    TG_DEF_ENTITY_COORDSYS(&origin, &tilted, &cs);
    expectPoint(cs.xaxis, 0, 1, 0);
    expectPoint(cs.extrusion, 1, 0, 1);
    TG_PNT_3D ez{0, 0, 1}, ex{1, 0, 0}, out;
    TG_TRANSFORMPNT3D(&cs.ecs_to_wcs, &ez, &out);
    expectPoint(out, std::sqrt(0.5), 0, std::sqrt(0.5));
    TG_TRANSFORMPNT3D(&cs.ecs_to_wcs, &ex, &out);
    expectPoint(out, 0, 1, 0);

    // Any extrusion: world-to-entity maps N to +z and X to +x, and the two matrices are inverses.
    TG_PNT_3D odd{0.3, -0.7, 0.2};
    TG_DEF_ENTITY_COORDSYS(&origin, &odd, &cs);
    // The extrusion is only about 0.787 long, so reaching (0, 0, 1) shows that cs.zaxis holds the
    // normal scaled to length 1.
    TG_TRANSFORMPNT3D(&cs.wcs_to_ecs, &cs.zaxis, &out);
    expectPoint(out, 0, 0, 1, "N");
    TG_TRANSFORMPNT3D(&cs.wcs_to_ecs, &cs.xaxis, &out);
    expectPoint(out, 1, 0, 0, "X");
    TG_MATRIX_3D prod;
    TG_MAT_MULT(&cs.wcs_to_ecs, &cs.ecs_to_wcs, &prod);
    expectMatrix(prod, id, "inverse");
}

} // namespace
