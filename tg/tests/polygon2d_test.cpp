/*
 * Checks the point-in-polygon, point-on-boundary and segment-clipping functions with tables of
 * shapes and expected answers. A small owner class turns coordinate pairs into the vertex list
 * that the polygon functions take and purges it at the end of its scope. The clipping rows run
 * each segment through both modes, so the part inside the window and the parts outside it are
 * checked against each other's input.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "tg/tg_list.h"
#include "tg/tg_polygon2d.h"
#include "tg/tg_services.h"

namespace {

// A polygon list of TG_POLY_2D vertices numbered 1..n.
class Polygon {
public:
    // The first vertex is not repeated at the end: the edge from the last vertex back to the first
    // is implied. The number is raised before use, so numbering starts at 1.
    Polygon(std::initializer_list<std::pair<double, double>> pts)
    {
        list_ = LL_CREATE_LIST();
        int16_t n = 0;
        for (const auto& [x, y] : pts) {
            TG_POLY_2D* v = TG_CREATE_POLY_2D();
            *v = {++n, x, y};
            LL_ADD_LIST_ITEM(list_, 1, v, 62);
        }
    }
    // Each object owns its list and purges it once, which is why the case table further down holds
    // pointers to polygons and not copies.
    ~Polygon() { TG_PURGE_POLYGON(list_); }
    LL_LIST* list() const { return list_; }

private:
    LL_LIST* list_;
};

TEST(InPolygon, UnitSquare)
{
    Polygon square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Inside and on exclude each other: a boundary point counts as on and never as inside.
    struct Case {
        TG_PNT_2D p;
        uint8_t inside, on;
    } cases[] = {
        {{0.5, 0.5}, 1, 0},
        {{1, 0.5}, 0, 1},     // on the boundary: not inside
        {{0, 0}, 0, 1},       // a vertex
        {{0.5, 1}, 0, 1},     // the closing edge's neighbour
        {{0, 0.5}, 0, 1},     // the closing edge
        {{1.5, 0.5}, 0, 0},
        {{-0.5, 0.5}, 0, 0},
        {{0.5, 1.5}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TG_INPOLYGONL(&c.p, square.list()), c.inside) << c.p.x << "," << c.p.y;
        EXPECT_EQ(TG_ONPOLYGONL(&c.p, square.list()), c.on) << c.p.x << "," << c.p.y;
    }
}

TEST(InPolygon, VerticesAndEdgesOnTheRay)
{
    struct Case {
        Polygon* poly;
        TG_PNT_2D p;
        uint8_t inside;
        const char* what;
    };
    Polygon throughVertex{{0, 0}, {0, 4}, {4, 2}};
    Polygon leftVertex{{4, 4}, {4, 0}, {0, 2}};
    // From (1, 2) a level ray to the right runs along the edge from (4, 2) to (6, 2). The boundary
    // arrives from below and leaves upwards, so this counts as one crossing and the point is
    // inside.
    Polygon opposite{{0, 0}, {4, 0}, {4, 2}, {6, 2}, {6, 4}, {0, 4}};
    // Here both neighbours of the edge at y = 2 go up, so it adds no crossing and only the side at
    // x = 8 counts for (1, 2). From (5, 3), in the notch, the ray crosses x = 6 and x = 8: two
    // crossings, so outside.
    Polygon sameSide{{0, 0}, {8, 0}, {8, 4}, {6, 4}, {6, 2}, {4, 2}, {4, 4}, {0, 4}};
    Polygon collinear{{0, 0}, {2, 0}, {4, 0}, {4, 2}, {4, 4}, {0, 4}};
    Case cases[] = {
        {&throughVertex, {1, 2}, 1, "vertex on the ray, boundary crossing it"},
        {&leftVertex, {3, 2}, 1, "vertex on the ray's line left of the point"},
        {&opposite, {1, 2}, 1, "edge on the ray, boundary continuing on opposite sides"},
        {&opposite, {5, 3}, 1, "inside the step"},
        {&opposite, {5, 1}, 0, "outside the step"},
        {&sameSide, {1, 2}, 1, "edge on the ray, boundary continuing on the same side"},
        {&sameSide, {5, 3}, 0, "inside the notch is outside"},
        {&collinear, {1, 2}, 1, "collinear vertices merged"},
        {&collinear, {3, 2}, 1, "ray through a collinear vertex"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TG_INPOLYGONL(&c.p, c.poly->list()), c.inside) << c.what;
}

TEST(InPolygon, DegeneratePolygonsAreNeverInside)
{
    // The point (1, 1) lies on each of these shapes, but none of them encloses an area.
    Polygon flatY{{0, 1}, {2, 1}, {5, 1}, {3, 1}};
    Polygon flatX{{1, 0}, {1, 2}, {1, 5}};
    Polygon two{{0, 0}, {1, 1}};
    TG_PNT_2D p{1, 1};
    EXPECT_EQ(TG_INPOLYGONL(&p, flatY.list()), 0);
    EXPECT_EQ(TG_INPOLYGONL(&p, flatX.list()), 0);
    EXPECT_EQ(TG_INPOLYGONL(&p, two.list()), 0);
    EXPECT_EQ(TG_INPOLYGONL(&p, nullptr), 0);
    EXPECT_EQ(TG_ONPOLYGONL(&p, nullptr), 0);
    TG_LINE_2D ray{p, {100, 1}};
    EXPECT_EQ(XX_INSIDE(two.list(), &p, &ray), 0);
}

TEST(InPolygon, CurrentItemIsLeftAlone)
{
    Polygon square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The second vertex is neither head nor tail, so a call that left the current item at either
    // end would be noticed.
    LL_SET_LIST_CURRPNTR(square.list(), 0);
    LL_SET_LIST_CURRPNTR(square.list(), 2);
    void* before = LL_GET_LIST_DATA(square.list());
    TG_PNT_2D p{0.5, 0.5};
    TG_INPOLYGONL(&p, square.list());
    EXPECT_EQ(LL_GET_LIST_DATA(square.list()), before);
}

void expectLine(const TG_LINE_2D& l, TG_LINE_2D e, const char* what)
{
    // Clip points are computed, so values such as 0.7 are compared with a tolerance.
    EXPECT_NEAR(l.start.x, e.start.x, 1e-9) << what;
    EXPECT_NEAR(l.start.y, e.start.y, 1e-9) << what;
    EXPECT_NEAR(l.end.x, e.end.x, 1e-9) << what;
    EXPECT_NEAR(l.end.y, e.end.y, 1e-9) << what;
}

TEST(ClipWindow, InsideAndOutsideParts)
{
    TG_RECT_2D w{0, 0, 1, 1};
    const TG_LINE_2D zero{};
    // In mode 1 the outside parts keep the direction of the segment, and a zero line means there
    // is no such part. A segment that misses the window comes back whole as before. For {1.5, 1.2}
    // to {-0.2, -0.5}, y = x - 0.3, so it enters at (1, 0.7) and leaves at (0.3, 0).
    struct Case {
        TG_LINE_2D seg;
        TG_LINE_2D in;           // mode 0, output 1
        TG_LINE_2D before, after; // mode 1
        const char* what;
    } cases[] = {
        {{{-1, 0.5}, {2, 0.5}}, {{0, 0.5}, {1, 0.5}}, {{-1, 0.5}, {0, 0.5}}, {{1, 0.5}, {2, 0.5}},
         "through left and right"},
        {{{-1, 2}, {2, 2}}, zero, {{-1, 2}, {2, 2}}, zero, "above, region 1 to 3"},
        {{{0.2, 0.2}, {0.8, 0.8}}, {{0.2, 0.2}, {0.8, 0.8}}, zero, zero, "inside"},
        {{{1.5, 0.5}, {0.5, -0.5}}, {{1, 0}, {1, 0}}, {{1.5, 0.5}, {1, 0}}, {{1, 0}, {0.5, -0.5}},
         "corner touch from 5 to 7"},
        {{{1.5, 1.2}, {-0.2, -0.5}}, {{1, 0.7}, {0.3, 0}}, {{1.5, 1.2}, {1, 0.7}}, {{0.3, 0}, {-0.2, -0.5}},
         "region 3 to 6: in by the right edge, out by the bottom edge"},
        {{{0.5, 0.5}, {0.5, 2}}, {{0.5, 0.5}, {0.5, 1}}, zero, {{0.5, 1}, {0.5, 2}}, "leaving by the top"},
        {{{0.5, -1}, {0.5, 0.5}}, {{0.5, 0}, {0.5, 0.5}}, {{0.5, -1}, {0.5, 0}}, zero, "entering from below"},
        {{{-1, 0.5}, {0.5, 3}}, zero, {{-1, 0.5}, {0.5, 3}}, zero, "region 4 to 2 missing the window"},
        {{{-0.5, 2}, {2, -0.5}}, {{0.5, 1}, {1, 0.5}}, {{-0.5, 2}, {0.5, 1}}, {{1, 0.5}, {2, -0.5}},
         "region 1 to 8 across the corner"},
    };
    for (const Case& c : cases) {
        // Zero is an expected result, so the outputs start at 9 to show up one that was never
        // written.
        TG_LINE_2D o1{{9, 9}, {9, 9}}, o2{{9, 9}, {9, 9}};
        TG_LINE_2D seg = c.seg;
        TG_CLIPWINDOW(&w, &seg, 0, &o1, &o2);
        expectLine(o1, c.in, c.what);
        expectLine(o2, zero, c.what);
        TG_CLIPWINDOW(&w, &seg, 1, &o1, &o2);
        expectLine(o1, c.before, c.what);
        expectLine(o2, c.after, c.what);
        expectLine(seg, c.seg, c.what);   // the input is never changed
    }
}

} // namespace
