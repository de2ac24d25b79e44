/*
 * Exercises the 3D point generators and the two spline kinds, non-uniform B-splines (kind 98) and
 * rational ones (kind 95). The curve tests build control point and number lists, define a curve
 * from them, evaluate it and compare the points and parameters it then holds. Definition has to
 * come before evaluation, and it also decides ownership: a B-spline takes over the items of the
 * control list, while a rational curve adopts the lists themselves. A failed definition leaves the
 * lists with the caller, so each test cleans up according to the path it took.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "tg/tg_curve3d.h"
#include "tg/tg_list.h"
#include "tg/tg_services.h"
#include "tg_internal.h"
#include "tg_test_support.h"

namespace {

std::vector<TG_POLY_3D> points(LL_LIST* list)
{
    std::vector<TG_POLY_3D> out;
    for (LL_ITEM* it = list->head; it; it = it->next) {
        EXPECT_EQ(it->type, 63);
        out.push_back(*static_cast<TG_POLY_3D*>(it->data));
    }
    return out;
}

// Evaluation stores one such record for each point, so these values line up with the entries of
// points().
std::vector<double> parameters(LL_LIST* list)
{
    std::vector<double> out;
    for (LL_ITEM* it = list->head; it; it = it->next)
        out.push_back(static_cast<TG_CURVE_STATS_3D*>(it->data)->parm);
    return out;
}

// Serves for knots and weights alike. Position 1 adds at the tail, so the list keeps the order in
// which the values are written.
LL_LIST* numbers(std::initializer_list<double> values)
{
    LL_LIST* list = LL_CREATE_LIST();
    for (double v : values) {
        double* d = TG_CREATE_RNUMBER();
        *d = v;
        LL_ADD_LIST_ITEM(list, 1, d, 81);
    }
    return list;
}

// Vertices are numbered from 0 in list order. The records belong to the returned list until a
// curve takes them.
LL_LIST* controls(std::initializer_list<TG_PNT_3D> pts)
{
    LL_LIST* list = LL_CREATE_LIST();
    int16_t n = 0;
    for (const TG_PNT_3D& p : pts) {
        TG_POLY_3D* v = TG_CREATE_POLY_3D();
        TG_SET_POLY_3D(p.x, p.y, p.z, n++, v);
        LL_ADD_LIST_ITEM(list, 1, v, 63);
    }
    return list;
}

class SpacePolygonTest : public ::testing::Test {
protected:
    void SetUp() override { list_ = LL_CREATE_LIST(); }
    void TearDown() override { EXPECT_EQ(TG_PURGE_POLYGON(list_), 0); }
    LL_LIST* list_ = nullptr;
};

TEST_F(SpacePolygonTest, RegularPolygonNumbersOnFromTheCounter)
{
    TG_PNT_3D c{0, 0, 5};
    // The counter holds the last number used, so the first vertex is 11 and the counter ends at
    // 14.
    int16_t counter = 10;
    EXPECT_EQ(TG_REGPOLYXYZPNTS(&c, 1, 4, &counter, 0, list_), 4);
    EXPECT_EQ(counter, 14);
    auto pts = points(list_);
    ASSERT_EQ(pts.size(), 4u);
    const double expected[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pts[i].x, expected[i][0]) << i;   // exactly 0 near the axes
        EXPECT_EQ(pts[i].y, expected[i][1]) << i;
        EXPECT_EQ(pts[i].z, 5);
        EXPECT_EQ(pts[i].vertex, 11 + i);
    }
    EXPECT_EQ(TG_REGPOLYXYZPNTS(&c, 1, 2, &counter, 0, list_), 3);   // raised to 3
    // With radius 0 the return value is 0 although one point is stored and numbered. The counter
    // therefore goes 14, 17, 18 and the list holds 4 + 3 + 1 = 8 points.
    EXPECT_EQ(TG_REGPOLYXYZPNTS(&c, 0, 5, &counter, 0, list_), 0);   // one point at the centre
    EXPECT_EQ(counter, 18);
    EXPECT_EQ(LL_GET_LIST_COUNT(list_), 8);
}

TEST_F(SpacePolygonTest, CircleReportsTheRequestedCount)
{
    int16_t count = 0;
    EXPECT_EQ(TG_CIRCLEPNTS_3D(0, 0, 1, 2, 2, &count, list_), 0);
    // The count repeats the 2 that was asked for while three points are stored, so it cannot be
    // used as the list length.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(LL_GET_LIST_COUNT(list_), 3);
}

TEST_F(SpacePolygonTest, ArcsAtAHeight)
{
    TG_ARC_2D arc{1, 1, 2, 1 /* unit ignored: radians */, 0, 1.5707963268};
    EXPECT_EQ(TG_ARC_PNTS_3D(&arc, 2, 4, list_), 3);
    auto pts = points(list_);
    EXPECT_EQ(pts[0].x, 3);
    EXPECT_EQ(pts[0].y, 1);
    EXPECT_EQ(pts[2].x, 1);
    EXPECT_EQ(pts[2].y, 3);
    EXPECT_NEAR(pts[1].x, 1 + std::sqrt(2.0), 1e-9);
    EXPECT_EQ(pts[1].z, 4);
    EXPECT_EQ(pts[2].vertex, 2);

    // Vertex 7 on the fourth item tells two numbering schemes apart: the new points continue from
    // the last vertex with 8, 9 and 10, not from the item count of 4.
    TG_POLY_3D* last = TG_CREATE_POLY_3D();
    last->vertex = 7;
    LL_ADD_LIST_ITEM(list_, 1, last, 63);
    // Two segments add three points, and the result 7 is the length of the whole list, not the
    // number added.
    EXPECT_EQ(TG_ARCPNTS_3D(0, 0, 1, 1, 6.0, 0.5, 2, list_), 7);   // through angle 0
    pts = points(list_);
    EXPECT_EQ(pts[4].vertex, 8);
    EXPECT_EQ(pts[6].vertex, 10);
    EXPECT_NEAR(pts[6].x, std::cos(0.5), 1e-12);
    EXPECT_EQ(pts[6].z, 1);
}

TEST(DeBoor, LinearSpanAndNegativeParameter)
{
    // The vertex number comes first in TG_POLY_3D, so the second point is (2,4,6). A quarter of
    // the way along the span gives x = 0.5 and z = 1.5.
    TG_POLY_3D d[2] = {{0, 0, 0, 0}, {1, 2, 4, 6}};
    double t[2] = {0, 1};
    TG_PNT_3D p;
    EXPECT_EQ(TG_DEBOOR_3D(0.25, 1, d, t, &p), 0);
    EXPECT_NEAR(p.x, 0.5, 1e-15);
    EXPECT_NEAR(p.z, 1.5, 1e-15);
    EXPECT_EQ(TG_DEBOOR_3D(-0.1, 1, d, t, &p), 2);
}

class BSplineTest : public TgLogTest {
protected:
    void SetUp() override
    {
        // Each line is a key followed by its text; the tests below expect the whole line to appear
        // in the error log.
        data_.writeMessages("BADKNOTSEQ knot sequence does not fit\nBADDEG degree out of range\n");
    }
};

TEST_F(BSplineTest, DegreeOneReproducesTheControlPolygon)
{
    LL_LIST* cp = controls({{0, 0, 0}, {2, 0, 0}, {2, 2, 1}});
    LL_LIST* kn = numbers({0, 1, 2, 3});
    TG_CURVE* curve = TG_DEF_NUBSPL_CURVE3D(cp, kn, 1, 2);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->kind, 98);
    EXPECT_EQ(cp->head, nullptr);   // the items went to the curve
    EXPECT_EQ(cp->count, 0);
    // Only the items moved, so the caller still has to purge both list heads.
    EXPECT_EQ(LL_PURGE_LIST(cp), 0);
    EXPECT_EQ(LL_PURGE_LIST(kn), 0);
    EXPECT_EQ(LL_GET_LIST_COUNT(curve->cntrl_pnts), 3);

    ASSERT_EQ(TG_MK_NUBSPLINE_3D(curve, 0, 0), 0);
    auto pts = points(curve->eval_pnts);
    // Each span is sampled on its own, with 2 intervals and therefore 3 points. The joint (2,0,0)
    // appears twice, and so does its parameter 1.
    const double expected[6][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 1, 0.5}, {2, 2, 1}};
    ASSERT_EQ(pts.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(pts[i].x, expected[i][0], 1e-12) << i;
        EXPECT_NEAR(pts[i].y, expected[i][1], 1e-12) << i;
        EXPECT_NEAR(pts[i].z, expected[i][2], 1e-12) << i;
        EXPECT_EQ(pts[i].vertex, i);
    }
    EXPECT_EQ(parameters(curve->eval_parms), (std::vector<double>{0, 0.5, 1, 1, 1.5, 2}));
    EXPECT_EQ(TG_PURGE_CURVE(curve), 0);
}

TEST_F(BSplineTest, QuadraticCurveAndZeroLengthSpans)
{
    // Clamped quadratic: knots 0 0 1 1 with three control points is one Bezier span.
    LL_LIST* cp = controls({{0, 0, 0}, {1, 2, 0}, {2, 0, 0}});
    LL_LIST* kn = numbers({0, 0, 1, 1});
    TG_CURVE* curve = TG_DEF_NUBSPL_CURVE3D(cp, kn, 2, 4);
    ASSERT_NE(curve, nullptr);
    LL_PURGE_LIST(cp);
    LL_PURGE_LIST(kn);
    ASSERT_EQ(TG_MK_NUBSPLINE_3D(curve, 0, 0), 0);
    auto pts = points(curve->eval_pnts);
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_NEAR(pts[2].x, 1, 1e-12);
    EXPECT_NEAR(pts[2].y, 1, 1e-12);   // Bezier midpoint: (P0 + 2 P1 + P2) / 4
    EXPECT_NEAR(pts[4].x, 2, 1e-12);
    EXPECT_EQ(TG_PURGE_CURVE(curve), 0);

    LL_LIST* cp2 = controls({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    // Three points of degree 1 make two spans, 0 to 1 and 1 to 1; the last knot lies beyond them.
    // Skipping the empty span avoids dividing by its zero length and leaves 2 points instead of 4.
    LL_LIST* kn2 = numbers({0, 1, 1, 2});   // the middle span has zero length
    TG_CURVE* c2 = TG_DEF_NUBSPL_CURVE3D(cp2, kn2, 1, 1);
    ASSERT_NE(c2, nullptr);
    LL_PURGE_LIST(cp2);
    LL_PURGE_LIST(kn2);
    ASSERT_EQ(TG_MK_NUBSPLINE_3D(c2, 0, 0), 0);
    EXPECT_EQ(LL_GET_LIST_COUNT(c2->eval_pnts), 2);   // only the first span has length
    EXPECT_EQ(TG_PURGE_CURVE(c2), 0);
}

TEST_F(BSplineTest, FirstControlPointSelectsTheWindow)
{
    // The first point and the knot 5 are decoys: starting at control point 2, counted from one,
    // must move the knot window along too. The falling pair 5, 0 also shows that the definition
    // does not insist on rising knots.
    LL_LIST* cp = controls({{9, 9, 9}, {0, 0, 0}, {1, 0, 0}});
    LL_LIST* kn = numbers({5, 0, 1, 2});
    TG_CURVE* curve = TG_DEF_NUBSPL_CURVE3D(cp, kn, 1, 1);
    ASSERT_NE(curve, nullptr);
    LL_PURGE_LIST(cp);
    LL_PURGE_LIST(kn);
    ASSERT_EQ(TG_MK_NUBSPLINE_3D(curve, 2, 1), 0);
    auto pts = points(curve->eval_pnts);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0].x, 0);
    EXPECT_EQ(pts[1].x, 1);
    EXPECT_EQ(TG_PURGE_CURVE(curve), 0);
}

TEST_F(BSplineTest, DefinitionErrorsAreLoggedAndTheListsKept)
{
    LL_LIST* cp = controls({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    // Eighteen knots are enough for three points of degree 16 (3 + 16 - 1), so the knot check
    // passes and the degree check is the one that reports.
    LL_LIST* kn = numbers({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
    EXPECT_EQ(TG_DEF_NUBSPL_CURVE3D(cp, kn, 16, 2), nullptr);
    EXPECT_EQ(data_.errorLog(), "BADDEG degree out of range\nLocation: tg_def_nubspl_curve3d Error Nr: 0");
    EXPECT_EQ(LL_GET_LIST_COUNT(cp), 3);
    EXPECT_EQ(LL_GET_LIST_COUNT(kn), 18);

    // Starts the error log afresh, so the next comparison sees just the two new entries. They
    // follow each other without a line break.
    std::filesystem::remove(data_.dir() / "MSG" / "TGERR.DAT");
    LL_LIST* few = numbers({0, 1});
    EXPECT_EQ(TG_DEF_NUBSPL_CURVE3D(cp, few, 16, 2), nullptr);   // too few knots, whatever the degree
    EXPECT_EQ(TG_DEF_NUBSPL_CURVE3D(cp, few, 2, 2), nullptr);
    EXPECT_EQ(data_.errorLog(), "BADKNOTSEQ knot sequence does not fit\nLocation: tg_def_nubspl_curve3d "
                                "Error Nr: 0BADKNOTSEQ knot sequence does not fit\nLocation: "
                                "tg_def_nubspl_curve3d Error Nr: 0");
    EXPECT_EQ(TG_PURGE_POLYGON(cp), 0);
    EXPECT_EQ(TG_PURGE_POLYGON(kn), 0);
    EXPECT_EQ(TG_PURGE_POLYGON(few), 0);
}

TEST_F(BSplineTest, EvaluationErrors)
{
    EXPECT_EQ(TG_MK_NUBSPLINE_3D(nullptr, 0, 0), 1);
    TG_CURVE* curve = TG_CREATE_CURVE();
    // The checks run in order: degree 0 gives 2, then a wrong kind gives 3, and only then are the
    // control points looked at, which gives 2 again.
    EXPECT_EQ(TG_MK_NUBSPLINE_3D(curve, 0, 0), 2);
    curve->degree = 1;
    EXPECT_EQ(TG_MK_NUBSPLINE_3D(curve, 0, 0), 3);
    curve->kind = 98;
    EXPECT_EQ(TG_MK_NUBSPLINE_3D(curve, 0, 0), 2);   // no control points
    TG_PURGE_CURVE(curve);

    LL_LIST* cp = controls({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    LL_LIST* kn = numbers({0, 1, 2, 3});
    TG_CURVE* c = TG_DEF_NUBSPL_CURVE3D(cp, kn, 1, 1);
    ASSERT_NE(c, nullptr);
    LL_PURGE_LIST(cp);
    LL_PURGE_LIST(kn);
    // Leaves two of the four knots. Evaluation needs spans + 2 * degree - 1, here 2 + 2 - 1 = 3.
    for (int i = 0; i < 2; ++i)
        std::free(LL_DELETE_LIST_ITEM(c->knots, 1, 1));
    EXPECT_EQ(TG_MK_NUBSPLINE_3D(c, 0, 0), 4);   // two knots for two spans of degree 1
    EXPECT_EQ(TG_PURGE_CURVE(c), 0);
}

TEST(Nurbs, DefinitionChecks)
{
    LL_LIST* cp = controls({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
    LL_LIST* kn = numbers({0, 0, 1, 1});
    LL_LIST* w1 = numbers({1, 1});
    LL_LIST* w = numbers({1, 1, 1});
    TG_CURVE* curve = TG_CREATE_CURVE();
    // Three separate refusals: degree 3 is too high for three points and four knots, two weights
    // do not match three points, and degree 0 is no curve.
    EXPECT_EQ(TG_MK_DEF_NURB_CURVE3D(cp, kn, w, 3, 0, curve), 1);
    EXPECT_EQ(TG_MK_DEF_NURB_CURVE3D(cp, kn, w1, 2, 0, curve), 2);
    EXPECT_EQ(TG_MK_DEF_NURB_CURVE3D(cp, kn, w, 0, 0, curve), 3);
    // A refused definition leaves the kind unset, so the same curve can be used for the valid
    // attempt.
    EXPECT_EQ(curve->kind, 0);
    ASSERT_EQ(TG_MK_DEF_NURB_CURVE3D(cp, kn, w, 2, 0, curve), 0);
    EXPECT_EQ(curve->kind, 95);
    EXPECT_EQ(curve->pnts_per_span, 1);
    // The very same list pointers are stored, so purging the curve releases cp, kn and w. The
    // rejected w1 stays with the test and is purged separately.
    EXPECT_EQ(curve->cntrl_pnts, cp);
    EXPECT_EQ(curve->weights, w);
    EXPECT_EQ(TG_PURGE_CURVE(curve), 0);
    EXPECT_EQ(TG_PURGE_POLYGON(w1), 0);
}

TEST(Nurbs, UnitWeightsGiveTheBSplineAndWeightsPullTowardsAPoint)
{
    // Degree 2, knots 0 0 1 1: one span; with unit weights the quadratic Bezier.
    for (double middle : {1.0, 3.0}) {
        LL_LIST* cp = controls({{0, 0, 0}, {1, 2, 0}, {2, 0, 0}});
        LL_LIST* kn = numbers({0, 0, 1, 1});
        LL_LIST* w = numbers({1, middle, 1});
        TG_CURVE curve{};
        ASSERT_EQ(TG_MK_DEF_NURB_CURVE3D(cp, kn, w, 2, 4, &curve), 0);
        ASSERT_EQ(TG_MK_NURB_CURVE3D(&curve, 0, 0, 1, 0), 0);
        auto pts = points(curve.eval_pnts);
        ASSERT_EQ(pts.size(), 5u);
        // At parameter 0.5 the Bezier factors are 0.25, 0.5 and 0.25. Middle weight 1 gives y = 1,
        // and weight 3 gives 3 / 2 = 1.5, closer to the control point at y = 2; x stays 1 by
        // symmetry.
        double expectedY = 2 * (2 * middle * 0.25) / (0.25 + 2 * middle * 0.25 + 0.25);
        EXPECT_NEAR(pts[2].x, 1, 1e-12);
        EXPECT_NEAR(pts[2].y, expectedY, 1e-12) << middle;
        EXPECT_NEAR(pts[0].x, 0, 1e-12);
        EXPECT_NEAR(pts[4].x, 2, 1e-12);
        EXPECT_EQ(parameters(curve.eval_parms), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
        EXPECT_EQ(TG_PURGE_POLYGON(curve.eval_pnts), 0);
        // The curve lives on the stack, so its lists are released one by one instead of through
        // TG_PURGE_CURVE.
        for (LL_LIST* l : {curve.cntrl_pnts, curve.knots, curve.weights})
            EXPECT_EQ(TG_PURGE_POLYGON(l), 0);
        while (void* d = LL_DELETE_LIST_ITEM(curve.eval_parms, 0, 0))
            std::free(d);
        LL_PURGE_LIST(curve.eval_parms);
    }
}

TEST(Nurbs, EvaluationErrors)
{
    EXPECT_EQ(TG_MK_NURB_CURVE3D(nullptr, 0, 0, 1, 1), 1);
    TG_CURVE curve{};
    EXPECT_EQ(TG_MK_NURB_CURVE3D(&curve, 0, 0, 1, 1), 2);
    curve.degree = 2;
    curve.kind = 98;
    // A B-spline kind is refused here even with a valid degree; this evaluator wants kind 95.
    EXPECT_EQ(TG_MK_NURB_CURVE3D(&curve, 0, 0, 1, 1), 3);
    LL_LIST* cp = controls({{0, 0, 0}, {1, 2, 0}, {2, 0, 0}});
    LL_LIST* kn = numbers({0, 0, 1, 1});
    LL_LIST* w = numbers({1, 1, 1});
    TG_CURVE c{};
    ASSERT_EQ(TG_MK_DEF_NURB_CURVE3D(cp, kn, w, 2, 4, &c), 0);
    EXPECT_EQ(TG_MK_NURB_CURVE3D(&c, 0, 0, 2, 0), 4);   // two spans need five knots
    c.cntrl_pnts = nullptr;
    EXPECT_EQ(TG_MK_NURB_CURVE3D(&c, 0, 0, 1, 0), 2);
    // Put back so that the loop below releases the control points as well.
    c.cntrl_pnts = cp;
    for (LL_LIST* l : {c.cntrl_pnts, c.knots, c.weights, c.eval_pnts, c.eval_parms})
        EXPECT_EQ(TG_PURGE_POLYGON(l), 0);
}

} // namespace
