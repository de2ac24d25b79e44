// Re-registration of imported DXF data: angle sums, the background entities on "DXF W" (a hand-made
// kernel entity list) and the run's DXF polylines moved in an input view and read back.
#include <dxfimp/dxfreg.h>

#include "iobjedit_fixture.h"

#include <tg/tg_entity.h>
#include <tg/tg_list.h>

#include <cmath>
#include <memory>

namespace {

using namespace iobjedit_test;

// Both ends of the range are allowed: 0 + 360 and 359.5 + 0.5 stay 360, while 350 + 15 = 365
// becomes 5. Negative sums come up by a turn, 20 - 30 = -10 giving 350, and several turns are
// taken off, 10 + 720 giving 10.
TEST(DXFRegistration, AddAngleStaysWithin0To360) {
    const struct {
        double angle, add, sum;
    } cases[] = {{350, 15, 5}, {20, 15, 35}, {350, -30, 320}, {20, -30, 350},
                 {0, 360, 360}, {10, 720, 10}, {-10, 0, 350}, {359.5, 0.5, 360}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " + " << c.add);
        EXPECT_DOUBLE_EQ(AddAngle(c.angle, c.add), c.sum);
    }
}

// A kernel entity list that frees itself.
struct EntityList {
    LL_LIST* list = LL_CREATE_LIST();
    ~EntityList() { TG_PURGE_ENTITY_LIST(list); }
    // The entity keeps the data pointer it is given, so a test can hold on to that pointer and
    // read the moved values from it for as long as the list lives.
    TG_ENTITY* Add(int16_t type, void* data, const char* layer = kDXFBackgroundLayer) {
        TG_ENTITY* entity = TG_CREATE_ENTITY();
        TG_SET_ENTITY(type, nullptr, layer, "BYLAYER", 0, 0, 256, 0, 0, 0, 1, nullptr, nullptr, data, entity);
        LL_ADD_LIST_ITEM(list, 1, entity, type);
        return entity;
    }
};

// Rotation by degrees about the origin, then a shift, as a row-vector matrix.
TG_MATRIX_3D Registration(double degrees, double dx, double dy, double scale = 1.0) {
    const double r = degrees * M_PI / 180.0;
    TG_MATRIX_3D m{};
    m.m[0][0] = std::cos(r) * scale;
    m.m[0][1] = std::sin(r) * scale;
    // A point is a row multiplied from the left: x' = x * m[0][0] + y * m[1][0] + m[3][0]. The
    // minus sign therefore belongs in this row; in the row above it would turn the drawing
    // clockwise.
    m.m[1][0] = -std::sin(r) * scale;
    m.m[1][1] = std::cos(r) * scale;
    // Heights keep their size: the scale applies to x and y only.
    m.m[2][2] = 1;
    m.m[3][0] = dx;
    m.m[3][1] = dy;
    m.m[3][3] = 1;
    return m;
}

TEST(DXFRegistration, BackgroundEntitiesMoveTogether) {
    EntityList entities;
    auto* arc = TG_CREATE_ARC_ENT();
    // The arc runs through 0 degrees, so adding 15 takes its start past the full turn, 350 to 5,
    // but not its end, 20 to 35.
    TG_SET_ARC_ENT(0, 0, 0, 20, 350, 20, arc);
    entities.Add(TG_ARC, arc);
    // A solid whose first edge lies on a line: after the move it still does.
    auto* line = TG_CREATE_LINE_ENT();
    TG_SET_LINE_ENT(0, 0, 0, 10, 0, 0, line);
    entities.Add(TG_LINE, line);
    auto* solid = TG_CREATE_SOLID_ENT();
    const TG_PNT_3D c1{0, 0, 0}, c2{10, 0, 0}, c3{0, 5, 0}, c4{10, 5, 0};
    // The third corner lies over the first and the fourth over the second; the corners do not
    // follow the outline.
    TG_SET_SOLID_ENT(&c1, &c2, &c3, &c4, solid);
    entities.Add(TG_SOLID, solid);
    auto* face = TG_CREATE_3DFACE_ENT();
    face->corner[0] = {1, 1, 1};
    entities.Add(TG_3DFACE, face);
    auto* text = tg_create_text();
    const TG_PNT_3D at{5, 5, 0};
    TG_SET_TEXT_ENT(&at, 2, "T", 0, 1, 0, "STANDARD", 0, 0, 0, &at, text);
    entities.Add(TG_TEXT, text);
    // The same line on another layer stays.
    auto* other = TG_CREATE_LINE_ENT();
    TG_SET_LINE_ENT(0, 0, 0, 10, 0, 0, other);
    // On layer "DXF" it must be neither moved nor counted.
    entities.Add(TG_LINE, other, "DXF");

    const TG_MATRIX_3D turn = Registration(15, 100, 50, 2.0);
    // The angle and the scale are passed beside the matrix and must agree with it, as arc angles,
    // radii and text heights are plain numbers. Five of the six entities are on the background
    // layer.
    EXPECT_EQ(TransformBackgroundEntities(entities.list, turn, 15, 2.0), 5u);
    EXPECT_DOUBLE_EQ(arc->start, 5);
    EXPECT_DOUBLE_EQ(arc->end, 35);
    EXPECT_DOUBLE_EQ(arc->radius, 40);
    EXPECT_NEAR(arc->centre.x, 100, 1e-9);
    EXPECT_DOUBLE_EQ(text->rotation, 15);
    EXPECT_DOUBLE_EQ(text->height, 4);
    // Line and solid must go through the same arithmetic. The start (0, 0) goes to (100, 50) and
    // the end (10, 0) to about (119.32, 55.18), each expected on one of the first two corners.
    for (const TG_PNT_3D& end : {line->start, line->end}) {
        SCOPED_TRACE("line end");
        const bool onSolid = (std::fabs(end.x - solid->corner[0].x) < 1e-9 && std::fabs(end.y - solid->corner[0].y) < 1e-9) ||
                             (std::fabs(end.x - solid->corner[1].x) < 1e-9 && std::fabs(end.y - solid->corner[1].y) < 1e-9);
        EXPECT_TRUE(onSolid);
    }
    EXPECT_NE(face->corner[0].x, 1.0);
    EXPECT_DOUBLE_EQ(other->end.x, 10);

    // Again with -30 degrees from the moved arc's first state: twice moves twice.
    arc->start = 350;
    arc->end = 20;
    TransformBackgroundEntities(entities.list, Registration(-30, 0, 0), -30, 1.0);
    // Here the end is the one that crosses zero: 20 - 30 = -10, stored as 350.
    EXPECT_DOUBLE_EQ(arc->start, 320);
    EXPECT_DOUBLE_EQ(arc->end, 350);
}

// A suite name of its own, because GoogleTest does not allow TEST and TEST_F to share one.
class DXFObjectsRegistration : public EditTest {};

TEST_F(DXFObjectsRegistration, PolylinesMoveByTheRunsMatrixEachTime) {
    ASSERT_EQ(StoreDxfPolyline(Base(), {{0, 0, 0}, {10, 0, 2}, {10, 10, 4}}, 1), 0);
    FPreferences* preferences = Run()->GetRunPreferences();
    ASSERT_NE(preferences, nullptr);
    const TG_MATRIX_3D shift = Registration(90, 5, 0);
    // The matrix is laid out row by row, so the shift in x, m[3][0], goes to element 12 and the
    // shift in y to element 13.
    for (int i = 0; i < 16; ++i) preferences->theDXFRegistration[i] = shift.m[i / 4][i % 4];
    // Stored before the move, since the transform is given only the view and has to take the
    // matrix from the run.
    ASSERT_EQ(preferences->Store(OdDEEP), 0);
    preferences->Forget();
    EditView* view = OpenView();
    const std::size_t entities = view->GetDrawingData()->GetEntities()->Count();

    // Puts the transform into the function table; the calls below go through that table, as the
    // input view's would.
    InstallDXFRegistration();
    InputImportFunctions().transformDXFObjects(view);
    // One redraw for the whole move, however many points were changed.
    EXPECT_EQ(recorder->Count(vnRedraw), 1);
    std::vector<StoredPoint> points;
    FDXFPolyline* polyline = nullptr;
    ASSERT_EQ(Run()->DXFPolylines()->Get(polyline, 0, OdSTART, nullptr, nullptr), 0);
    points = PointsOf(polyline);
    Run()->DXFPolylines()->Unget(polyline);
    ASSERT_EQ(points.size(), 3u);
    // (10, 0) turned by 90 degrees is (0, 10), shifted by 5 in x.
    EXPECT_NEAR(points[1].x, 5, 1e-4);
    EXPECT_NEAR(points[1].y, 10, 1e-4);
    EXPECT_NEAR(points[1].z, 2, 1e-6);
    EXPECT_EQ(view->GetDrawingData()->GetEntities()->Count(), entities);  // rebuilt, not added

    // The matrix is applied to the points as they now stand, with no memory of the first move, so
    // repeated calls add up.
    InputImportFunctions().transformDXFObjects(view);
    ASSERT_EQ(Run()->DXFPolylines()->Get(polyline, 0, OdSTART, nullptr, nullptr), 0);
    points = PointsOf(polyline);
    Run()->DXFPolylines()->Unget(polyline);
    // (5, 10) turned is (-10, 5), shifted: (-5, 5).
    EXPECT_NEAR(points[1].x, -5, 1e-4);
    EXPECT_NEAR(points[1].y, 5, 1e-4);
    EXPECT_TRUE(dbErrors.Entries().empty());
}

TEST_F(DXFObjectsRegistration, NothingToMoveTellsNoView) {
    EditView* view = OpenView();
    TransformDXFObjects(view);
    // A null second argument is accepted and, like a run without DXF polylines, ends without a
    // redraw.
    TransformDXFBackground(view, nullptr);
    EXPECT_EQ(recorder->Count(vnRedraw), 0);
}

}  // namespace
