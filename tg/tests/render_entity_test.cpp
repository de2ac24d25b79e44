/*
 * Builds entities of the different kinds, draws them and checks the resulting segments: their
 * number, their order and chosen end points. Most tests call the drawing function of one kind
 * directly, so entities added earlier to the same drawing are not drawn again; TG_DRAW_IT is used
 * where walking the entire list is the point. Shapes are reduced to straight calls, with curves as
 * chords and meshes as wire frames, so counts can be worked out by hand. Settings on g_, such as
 * fill mode, line style and pattern length, carry over between draws within a test, and dc_ is
 * cleared before each new count.
 */
#include "render_test_support.h"

namespace {

// The vector must hold at least four corners, since they are indexed without a check. A triangle
// needs its last corner given twice.
TG_SOLID_ENT* solidData(std::vector<TG_PNT_3D> c)
{
    auto* s = TG_CREATE_SOLID_ENT();
    TG_SET_SOLID_ENT(&c[0], &c[1], &c[2], &c[3], s);
    return s;
}

} // namespace

TEST_F(RenderTest, DrawItResultsAndSkippedKinds)
{
    // Kept aside so that the drawing gets its own list back after the case without a list, which
    // returns 1, unlike an empty list, which returns 0.
    LL_LIST* saved = area_->entities;
    area_->entities = nullptr;
    EXPECT_EQ(TG_DRAW_IT(area_), 1);
    area_->entities = saved;
    EXPECT_EQ(TG_DRAW_IT(area_), 0);   // empty list
    EXPECT_TRUE(dc_.calls().empty());

    add(entity(TG_ELLIPSE, tg_create_ellipse()));
    add(entity(TG_VERTEX, TG_CREATE_VERTEX_ENT()));
    line(1, 1, 2, 2);
    TG_LAYER_TBL* frozen = TG_CREATE_LAYER_TBL();
    TG_SET_LAYER_TBL("F", 1, 1, "CONTINUOUS", frozen);
    TG_UPDATE_LAYER_TABLE(area_, TG_ADD, 0, frozen);
    auto* d = TG_CREATE_LINE_ENT();
    TG_SET_LINE_ENT(3, 3, 0, 4, 4, 0, d);
    // Lies on the layer created with flag 1. Passing it over is not an error: the draw still
    // returns 0, and so does drawing it directly.
    TG_ENTITY* onFrozen = add(entity(TG_LINE, d, "F"));
    EXPECT_EQ(TG_DRAW_IT(area_), 0);
    auto lines = drawn(dc_);
    ASSERT_EQ(lines.size(), 1u);   // the kinds that are not drawn are passed over
    // The start at (1, 1) tells the visible line from the one on layer F, which starts at (3, 3).
    EXPECT_EQ(lines[0].x1, devX(1));
    EXPECT_EQ(lines[0].y1, devY(1));
    EXPECT_EQ(TG_DRAW_ENTITY(g_, onFrozen), 0);
    EXPECT_EQ(TG_DRAW_ENTITY(nullptr, onFrozen), 2);
    EXPECT_EQ(TG_DRAW_LINE_ENTITY(g_, nullptr), 3);
    // dc_ was not cleared since the first count, so a total still at one shows that the three
    // direct calls drew nothing.
    EXPECT_EQ(drawn(dc_).size(), 1u);
}

TEST_F(RenderTest, SolidCornersAndFill)
{
    // DXF order: c3 and c4 at the far end give c1-c2-c4-c3.
    TG_ENTITY* s = add(entity(TG_SOLID, solidData({{1, 1, 0}, {3, 1, 0}, {1, 3, 0}, {3, 3, 0}}), "0", 2));
    EXPECT_EQ(TG_DRAW_SOLID_ENTITY(g_, s), 0);
    auto edges = drawn(dc_);
    ASSERT_EQ(edges.size(), 4u);
    // Corner order (1, 1), (3, 1), (3, 3), (1, 3). Joining the corners in the order given would
    // cross over in a bow tie instead.
    const int32_t xs[] = {devX(1), devX(3), devX(3), devX(1)};
    const int32_t ys[] = {devY(1), devY(1), devY(3), devY(3)};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(edges[k].x1, xs[k]) << k;
        EXPECT_EQ(edges[k].y1, ys[k]) << k;
        EXPECT_EQ(edges[k].color, gdi::RGB(255, 255, 0));
    }
    dc_.clear();
    // With filling on, the solid becomes a single polygon in the entity's colour and the four
    // outline segments are no longer drawn.
    g_->fill_mode = 1;
    TG_DRAW_SOLID_ENTITY(g_, s);
    auto polys = dc_.calls(gdi::RecordingDevice::Op::Polygon);
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys[0].brush.color, gdi::RGB(255, 255, 0));
    EXPECT_TRUE(drawn(dc_).empty());
}

TEST_F(RenderTest, FaceEdgesFollowTheInvisibleFlags)
{
    const struct {
        int16_t flags;
        // One bit hides one edge: 8 hides a single edge and leaves 3, while 5 = 4 + 1 hides two
        // and leaves 2.
        int visible;
    } cases[] = {{0, 4}, {15, 0}, {8, 3}, {5, 2}};
    for (const auto& c : cases) {
        dc_.clear();
        auto* f = TG_CREATE_3DFACE_ENT();
        f->corner[0] = {1, 1, 0};
        f->corner[1] = {3, 1, 0};
        f->corner[2] = {3, 3, 0};
        f->corner[3] = {1, 3, 0};
        f->flags = c.flags;
        TG_ENTITY* e = add(entity(TG_3DFACE, f));
        TG_DRAW_3DFACE_ENTITY(g_, e);
        EXPECT_EQ(drawn(dc_).size(), static_cast<size_t>(c.visible)) << c.flags;
        // Hidden edges still reach the device, as calls that draw nothing, so the total stays at
        // four whatever the flags.
        EXPECT_EQ(lineCalls(dc_).size(), 4u);
    }
}

TEST_F(RenderTest, CircleIsAPolygonFromAngleZero)
{
    auto* c = TG_CREATE_CIRCLE_ENT();
    TG_SET_CIRCLE_ENT(6, 4.5, 0, 3, c);
    TG_ENTITY* e = add(entity(TG_CIRCLE, c));
    EXPECT_EQ(TG_DRAW_CIRCLE_ENTITY(g_, e), 0);
    auto chords = drawn(dc_);
    ASSERT_EQ(chords.size(), 64u);
    // Centre x 6 plus radius 3 puts the vertex at angle 0 on x = 9.
    EXPECT_EQ(chords[0].x1, devX(9));
    EXPECT_EQ(chords[0].y1, devY(4.5));
    EXPECT_EQ(chords.back().x2, devX(9));   // closed back to the first vertex
}

TEST_F(RenderTest, ArcsTakeTheChordCountWhateverTheirSweep)
{
    const struct {
        double start, end;
    } arcs[] = {{0, 10}, {0, 350}, {300, 30}};
    // The chord count is fixed, so the step varies: a sweep of 10 degrees gives about 0.16 degrees
    // per chord, one of 350 about 5.5.
    for (const auto& a : arcs) {
        dc_.clear();
        auto* d = TG_CREATE_ARC_ENT();
        TG_SET_ARC_ENT(6, 4.5, 0, 3, a.start, a.end, d);
        TG_ENTITY* e = add(entity(TG_ARC, d));
        TG_DRAW_ARC_ENTITY(g_, e);
        auto chords = drawn(dc_);
        ASSERT_EQ(chords.size(), 64u) << a.end;
        EXPECT_EQ(g_->current_vport, 0);
        // From 300 to 30 the sweep is 90 degrees, not -270. The step is 90 / 64 = 1.41 degrees, so
        // no vertex falls exactly on 0; the nearest, at about 0.47 degrees, is close enough to
        // share the pixel of x = 9. The wrong way round would pass through 180 degrees and never
        // come near it.
        if (a.start == 300) {   // counter-clockwise through 0 degrees
            bool through = false;
            for (const auto& ch : chords)
                through = through || ch.x2 == devX(9);
            EXPECT_TRUE(through);
        }
    }
}

TEST_F(RenderTest, PatternedArcs)
{
    auto* d = TG_CREATE_ARC_ENT();
    TG_SET_ARC_ENT(6, 4.5, 0, 3, 0, 90, d);
    TG_ENTITY* e = add(entity(TG_ARC, d));
    TG_SET_CURRENT_LINESTYLE(g_, "DASHED");
    TG_DRAW_ARC_PAT(g_, e);
    auto chords = drawn(dc_);
    EXPECT_FALSE(chords.empty());
    EXPECT_EQ(chords.size() % 4, 0u);   // four chords a dash
    // The patterned arc works with a chord count of its own while drawing the dashes. If it did
    // not put this value back, later circles and arcs would come out coarser.
    EXPECT_EQ(g_->chords, 64);          // restored

    // A pattern of no length is drawn solid, without dividing by it.
    const double tiny[] = {0.0, 1e-8, 1e-7};
    // 1e-7 itself still counts as no length, so these values pin the limit from below up to and
    // including it.
    for (double p : tiny) {
        dc_.clear();
        // The line style is not set again in this loop, as that would replace the length written
        // here.
        g_->pattern_length = p;
        TG_DRAW_ARC_PAT(g_, e);
        EXPECT_EQ(drawn(dc_).size(), 64u) << p;
        dc_.clear();
        auto* c = TG_CREATE_CIRCLE_ENT();
        TG_SET_CIRCLE_ENT(6, 4.5, 0, 3, c);
        TG_ENTITY* ce = add(entity(TG_CIRCLE, c));
        TG_DRAW_CIRCLE_PAT(g_, ce);
        EXPECT_EQ(drawn(dc_).size(), 64u) << p;
    }
}

TEST_F(RenderTest, ExtrusionMapsOwnCoordinatesOnly)
{
    // A circle under the extrusion (0, 0, -1) lies mirrored in x.
    auto* c = TG_CREATE_CIRCLE_ENT();
    TG_SET_CIRCLE_ENT(-6, 4.5, 0, 1, c);
    TG_ENTITY* e = add(entity(TG_CIRCLE, c));
    // Only z is changed, which gives (0, 0, -1). Both the centre and the direction of angle 0 are
    // mirrored, so the first vertex is to the left of the centre in world coordinates.
    e->extrusion[2] = -1.0;
    TG_DRAW_CIRCLE_ENTITY(g_, e);
    auto chords = drawn(dc_);
    ASSERT_EQ(chords.size(), 64u);
    EXPECT_EQ(chords[0].x1, devX(5));   // OCS (-5, 4.5) is world (5, 4.5)
    EXPECT_EQ(chords[0].y1, devY(4.5));

    // Line end points are world coordinates whatever the extrusion.
    dc_.clear();
    // The extrusion (1, 0, 0) would turn the line out of the viewing plane if it were applied to
    // the end points.
    TG_ENTITY* l = line(1, 1, 2, 2);
    l->extrusion[0] = 1.0;
    l->extrusion[2] = 0.0;
    TG_DRAW_LINE_ENTITY(g_, l);
    auto lines = drawn(dc_);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].x1, devX(1));
    EXPECT_EQ(lines[0].y2, devY(2));
}

TEST_F(RenderTest, PolylineSegmentsAndBulges)
{
    // Flag 1 closes the polyline, so three vertices give three segments instead of two.
    TG_ENTITY* closed = polyline(1, {vertex(1, 1), vertex(3, 1), vertex(3, 3)});
    tg_draw_polyline(g_, closed);
    auto segs = drawn(dc_);
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0].x1, devX(3));   // the closing segment first
    EXPECT_EQ(segs[0].y1, devY(3));
    EXPECT_EQ(segs[0].x2, devX(1));

    const double bulges[] = {1.0, -1.0};
    for (double b : bulges) {
        dc_.clear();
        TG_ENTITY* semi = polyline(0, {vertex(4, 4, b), vertex(8, 4)});
        tg_draw_polyline(g_, semi);
        auto chords = drawn(dc_);
        // A bulge of 1 or -1 is a half circle, and it takes 24 chords here rather than the 64 of a
        // circle entity.
        ASSERT_EQ(chords.size(), 24u) << b;
        EXPECT_EQ(chords.front().x1, devX(4));
        EXPECT_EQ(chords.back().x2, devX(8));
        // Bulge 1 runs counter-clockwise from (4, 4): below the chord; -1 above it.
        int32_t midY = chords[12].y1;
        // Chord 12 of 24 starts at the apex, (6, 2) for bulge 1 and (6, 6) for -1. Device y grows
        // downwards, so the lower point has the larger value.
        if (b > 0)
            EXPECT_GT(midY, devY(4));
        else
            EXPECT_LT(midY, devY(4));
    }
}

TEST_F(RenderTest, WidePolylines)
{
    // Width 2 along an L: two outlined quadrilaterals meeting in a mitre at (5, 1)±1.
    TG_ENTITY* l = polyline(0, {vertex(1, 1, 0, 2, 2), vertex(5, 1, 0, 2, 2), vertex(5, 5, 0, 2, 2)});
    tg_draw_polyline(g_, l);
    auto edges = drawn(dc_);
    ASSERT_EQ(edges.size(), 8u);
    // First quadrilateral: previous left (1, 2), this left (4, 2), this right (6, 0), previous right (1, 0).
    EXPECT_EQ(edges[0].x1, devX(1));
    EXPECT_EQ(edges[0].y1, devY(2));
    EXPECT_EQ(edges[0].x2, devX(4));
    // The second edge is the mitre itself, from (4, 2) to (6, 0) through the corner at (5, 1).
    EXPECT_EQ(edges[1].x2, devX(6));
    EXPECT_EQ(edges[1].y2, devY(0));

    // A vertical first segment starts with a horizontal edge of its start width.
    dc_.clear();
    TG_ENTITY* v = polyline(0, {vertex(2, 1, 0, 2, 2), vertex(2, 5, 0, 2, 2)});
    tg_draw_polyline(g_, v);
    edges = drawn(dc_);
    ASSERT_EQ(edges.size(), 4u);
    EXPECT_EQ(edges[3].y1, edges[3].y2);
    // devX(2) serves as a width in pixels because the window's left edge is at x = 0. The fourth
    // edge joins (3, 1) and (1, 1).
    EXPECT_EQ(std::abs(edges[3].x1 - edges[3].x2), devX(2));

    // Tapered from 0 to 2: a triangle (its apex edge has no length).
    dc_.clear();
    // Both widths of a segment come from its first vertex: the end width of 2 is stored at (1, 1),
    // and the zeros at (5, 1) do not narrow it.
    TG_ENTITY* t = polyline(0, {vertex(1, 1, 0, 0, 2), vertex(5, 1, 0, 0, 0)});
    tg_draw_polyline(g_, t);
    edges = drawn(dc_);
    ASSERT_EQ(edges.size(), 4u);
    // The apex edge is still sent to the device, so four segments are recorded and exactly one of
    // them has no length.
    int zero = 0;
    for (const auto& e : edges)
        zero += e.x1 == e.x2 && e.y1 == e.y2;
    EXPECT_EQ(zero, 1);
}

TEST_F(RenderTest, MeshesAsWireFrames)
{
    const struct {
        int16_t flags;
        // An open 3 by 4 mesh has 3 * 3 segments along the rows and 4 * 2 across them, 17 in all.
        // Closed both ways, the 12 vertices have one segment in each direction, which makes 24.
        int segments;
    } cases[] = {{16, 17}, {16 | 1 | 32, 24}};
    for (const auto& c : cases) {
        dc_.clear();
        std::vector<TG_ENTITY*> v;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                v.push_back(vertex(1 + j, 1 + i));
        TG_ENTITY* mesh = polyline(c.flags, v);
        auto* pl = static_cast<TG_POLYLINE_ENT*>(mesh->data);
        // The vertices were added row by row, so m_count has to be the outer loop's 3 and n_count
        // the inner loop's 4.
        pl->m_count = 3;
        pl->n_count = 4;
        tg_draw_polyline(g_, mesh);
        EXPECT_EQ(drawn(dc_).size(), static_cast<size_t>(c.segments)) << c.flags;
    }
    dc_.clear();
    TG_ENTITY* face = vertex(0, 0, 0, 0, 0, 128);
    auto* fv = static_cast<TG_VERTEX_ENT*>(face->data);
    // Vertex numbers start at 1. A negative number hides the edge that begins at that vertex, so
    // -3 hides 3-1, and 0 means there is no fourth corner.
    fv->face[0] = 1;
    fv->face[1] = 2;
    fv->face[2] = -3;
    fv->face[3] = 0;
    // The three vertices flagged 192 carry positions; the one flagged 128 carries the face and
    // refers to them by number, so its own position (0, 0) is not drawn.
    TG_ENTITY* pface = polyline(64, {vertex(1, 1, 0, 0, 0, 192), vertex(3, 1, 0, 0, 0, 192), vertex(3, 3, 0, 0, 0, 192), face});
    tg_draw_polyline(g_, pface);
    EXPECT_EQ(drawn(dc_).size(), 2u);   // 1-2 and 2-3, not 3-1
}

TEST_F(RenderTest, InsertTransformAndNesting)
{
    TG_BLOCK* b = TG_CREATE_BLOCK_ENT();
    TG_PNT_3D base{1, 1, 0};
    TG_SET_BLOCK_ENT(nullptr, "B", nullptr, nullptr, 0, &base, nullptr, b);
    b->entities = LL_CREATE_LIST();
    auto* pd = TG_CREATE_LINE_ENT();
    TG_SET_LINE_ENT(1, 1, 0, 2, 1, 0, pd);
    LL_ADD_LIST_ITEM(b->entities, 1, entity(TG_LINE, pd), TG_LINE);
    TG_UPDATE_BLOCK_LIST(area_, TG_ADD, 0, b);

    auto* ins = TG_CREATE_INSERT_ENT();
    TG_PNT_3D at{10, 5, 0};
    // Scale 2 in x and y, turned by 90 degrees. The base (1, 1) lands on the insertion point (10,
    // 5); the line's end (2, 1) is 1 unit from the base, becomes (2, 0) by scaling and (0, 2) by
    // turning, and so lands on (10, 7).
    TG_SET_INSERT_ENT(0, 1, 1, "B", &at, 2, 2, 1, 90, 0, 0, nullptr, ins);
    TG_ENTITY* e = add(entity(TG_INSERT, ins));
    g_->vports[0]->view_height = 20;   // show (10, 7)
    g_->vports[0]->aspect = 4.0 / 3.0;
    g_->vports[0]->view_centre = {8, 5};
    // The view fields were written directly, so the viewport is refreshed before anything is
    // projected through it.
    tg_refresh_vport_view(g_, 0);
    TG_VPORT_TBL* v = g_->vports[0];
    EXPECT_EQ(TG_DRAW_BLOCK_ENTITY(area_, e), 0);
    EXPECT_EQ(g_->inside_block, 0);
    auto lines = drawn(dc_);
    ASSERT_EQ(lines.size(), 1u);
    TG_PNT_3D expectStart{10, 5, 0}, expectEnd{10, 7, 0};   // block (2, 1, 0) lands on (10, 7, 0)
    TG_PNT_2D qs, qe;
    // The view is no longer the one the other tests use, so the expected pixels are worked out
    // through the same projection and viewport conversion as the drawing.
    tg_project(g_, v, &expectStart, &qs);
    tg_project(g_, v, &expectEnd, &qe);
    EXPECT_EQ(lines[0].x1, TG_GET_VPORT_X(g_, qs.x));
    EXPECT_EQ(lines[0].y1, TG_GET_VPORT_Y(g_, qs.y));
    EXPECT_EQ(lines[0].x2, TG_GET_VPORT_X(g_, qe.x));
    EXPECT_EQ(lines[0].y2, TG_GET_VPORT_Y(g_, qe.y));

    // A block that inserts itself is drawn once: the insert that would enter it again is passed over.
    auto* self = TG_CREATE_INSERT_ENT();
    TG_PNT_3D origin{1, 1, 0};
    TG_SET_INSERT_ENT(0, 1, 1, "B", &origin, 1, 1, 1, 0, 0, 0, nullptr, self);
    // Added to the block after the first draw, so the same insert e now meets the block within
    // itself.
    LL_ADD_LIST_ITEM(b->entities, 1, entity(TG_INSERT, self), TG_INSERT);
    dc_.clear();
    EXPECT_EQ(TG_DRAW_BLOCK_ENTITY(area_, e), 0);
    EXPECT_EQ(drawn(dc_).size(), 1u);
    EXPECT_EQ(data_.errorLog().find("INSERTLIMIT"), std::string::npos);
    EXPECT_EQ(g_->inside_block, 0);
    // The nesting state must unwind even when an inner insert is passed over, as it is shared
    // through g_ with the draws that follow.
    EXPECT_EQ(g_->nested_insert, 0);

    // Missing pieces.
    EXPECT_EQ(TG_DRAW_BLOCK_ENTITY(nullptr, e), 2);
    // Left as created, with no block name set, which gives result 3; a null data area gives 2.
    auto* noName = TG_CREATE_INSERT_ENT();
    TG_ENTITY* bad = add(entity(TG_INSERT, noName));
    EXPECT_EQ(TG_DRAW_BLOCK_ENTITY(area_, bad), 3);
}
