// The picking questions of the entity base in device pixels, rectangle tests, extents, selection
// marks, skew cuts and the reference comparisons, on segments of a stored terrain line seen through a
// one-to-one test window.
#include "entitytest.h"

#include "scrnenty/drawutil.h"
#include "scrnenty/eleventy.h"
#include "scrnenty/grndenty.h"
#include "scrnenty/recventy.h"

#include <cmath>
#include <memory>

namespace {
using Op = gdi::RecordingDevice::Op;

// Reduces a recording to the points of its MoveTo and LineTo calls, in the order drawn. Other
// calls are ignored, so tests can compare the whole path with a plain list. A square drawn as a
// closed outline yields five points, the last equal to the first.
std::vector<gdi::POINT> Path(const gdi::RecordingDevice& dc)
{
    std::vector<gdi::POINT> points;
    for (const auto& call : dc.calls())
        if (call.op == Op::MoveTo || call.op == Op::LineTo)
            points.push_back(call.points[0]);
    return points;
}

} // namespace

namespace gdi {
// Lives in the namespace of POINT so that argument-dependent lookup finds it when EXPECT_EQ
// compares whole vectors of points.
bool operator==(const POINT& a, const POINT& b)
{
    return a.x == b.x && a.y == b.y;
}
// googletest finds this by the same lookup and prints coordinates in failure messages instead of
// raw bytes.
void PrintTo(const POINT& p, std::ostream* out)
{
    *out << "(" << p.x << ", " << p.y << ")";
}
} // namespace gdi

class HitTest : public EntityTest
{
protected:
    void SetUp() override
    {
        EntityTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before an object is made on top of a broken setup.
        if (HasFatalFailure())
            return;
        line = Made(new FElevationLine());
    }
    // A built terrain-line segment from (x1, y1, z1) to (x2, y2, z2); the same stored point twice when
    // both ends are equal.
    std::unique_ptr<FElevationLineScreenEntity> Segment(double x1, double y1, double x2, double y2, double z1 = 0,
                                                        double z2 = 0)
    {
        // Point numbers and names are fixed at 1 "A" and 2 "B" for each segment, so tests must
        // tell segments apart by their references or coordinates.
        FNamedPoint* a = NewPoint<FNamedPoint>(x1, y1, z1, 1, "A");
        FNamedPoint* b = a;
        // When both ends are equal, b stays the same pointer as a, so the line gets one point and
        // the entity gets two references to it. A difference in height alone is enough to make a
        // second point.
        if (x1 != x2 || y1 != y2 || z1 != z2)
            b = NewPoint<FNamedPoint>(x2, y2, z2, 2, "B");
        // EXPECT is used here because googletest's ASSERT macros return without a value and so
        // cannot stand in a function that returns one.
        EXPECT_EQ(line->thePoints.Append(a, 1), 0);
        if (b != a) {
            EXPECT_EQ(line->thePoints.Append(b, 1), 0);
        }
        StoreAll();
        auto entity = std::make_unique<FElevationLineScreenEntity>(Ref(a), Ref(b), line);
        // Built without drawing. The kernel entities now belong to the data area's list, so a test
        // that makes several segments in a loop removes each one with TG_DELETE before the next.
        entity->BuildEntities(&window, area, TG_ADD, false);
        return entity;
    }

    // Shared by the segments of one test: each Segment call appends its points to the same line.
    // The seven cases of the distance test leave 13 points on it, yet each entity still works from
    // its own two references.
    FElevationLine* line = nullptr;
};

// Checks the four distance questions against right triangles. The segment distance uses the
// perpendicular foot when it falls between the ends and the nearer end otherwise; the nearest-end
// distance is the smaller of the two end distances.
TEST_F(HitTest, DistancesInDevicePixels)
{
    struct Case {
        const char* what;
        double x1, y1, x2, y2;
        int32_t px, py;
        double toSegment, toNearestEnd, toFirst, toSecond;
    };
    // For the pixel (5, 3) over the segment (0, 0)-(10, 0) the foot is (5, 0), giving 3, and both
    // ends are sqrt(25 + 9) away. For (-3, 4) the foot would lie before the first end, so that end
    // counts: 3-4-5 gives 5, while the second end is sqrt(13*13 + 4*4) away.
    const Case cases[] = {
        {"foot inside the segment", 0, 0, 10, 0, 5, 3, 3.0, std::sqrt(34.0), std::sqrt(34.0), std::sqrt(34.0)},
        {"beyond the first end", 0, 0, 10, 0, -3, 4, 5.0, 5.0, 5.0, std::sqrt(185.0)},
        {"beyond the second end", 0, 0, 10, 0, 13, 4, 5.0, 5.0, std::sqrt(185.0), 5.0},
        {"on the segment", 0, 0, 10, 0, 4, 0, 0.0, 4.0, 4.0, 6.0},
        {"vertical segment", 0, 0, 0, 10, 2, 5, 2.0, std::sqrt(29.0), std::sqrt(29.0), std::sqrt(29.0)},
        {"tie between the ends", 0, 0, 10, 0, 5, -12, 12.0, 13.0, 13.0, 13.0},
        {"one-point entity", 5, 5, 5, 5, 8, 9, 5.0, 5.0, 5.0, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto entity = Segment(c.x1, c.y1, c.x2, c.y2);
        EXPECT_DOUBLE_EQ(entity->DistanceToSegment(&window, c.px, c.py), c.toSegment);
        EXPECT_DOUBLE_EQ(entity->DistanceToNearestEnd(&window, c.px, c.py), c.toNearestEnd);
        EXPECT_DOUBLE_EQ(entity->DistanceToFirstPoint(&window, c.px, c.py), c.toFirst);
        EXPECT_DOUBLE_EQ(entity->DistanceToSecondPoint(&window, c.px, c.py), c.toSecond);
        entity->BuildEntities(&window, area, TG_DELETE, false);
    }
}

// If no mapping to device pixels is available, both ends count as device (0, 0), so the pixel (3,
// 4) is 5 away from either. A null window gives the same answer as a window without a drawing.
TEST_F(HitTest, WithoutABoundDrawingBothEndsStandAtTheOrigin)
{
    auto entity = Segment(100, 100, 200, 100);
    // Switched only after Segment has built the entity, so that building still runs with a working
    // mapping.
    window.mapping = FTestEntityWindow::Mapping::kUnbound;
    EXPECT_DOUBLE_EQ(entity->DistanceToSegment(&window, 3, 4), 5.0);
    EXPECT_DOUBLE_EQ(entity->DistanceToNearestEnd(&window, 3, 4), 5.0);
    EXPECT_DOUBLE_EQ(entity->DistanceToSegment(nullptr, 3, 4), 5.0);
}

// The tests look at the two ends only. A line that cuts right through the rectangle with both ends
// out still counts as outside, and an end exactly on the border counts as inside.
TEST_F(HitTest, RectangleTestsCountTheBorderInside)
{
    struct Case {
        const char* what;
        double x1, y1, x2, y2;
        bool whole, outside;
    };
    // The rectangle (10, 20)-(110, 220), corners given as the caller orders them.
    const Case cases[] = {
        {"both ends inside", 20, 30, 100, 200, true, false},
        {"both ends on the border", 10, 20, 110, 220, true, false},
        {"one end in, one out", 50, 50, 300, 50, false, false},
        {"both out, crossing the rectangle", 0, 100, 300, 100, false, true},
        {"both out", 200, 300, 400, 500, false, true},
        {"one pixel outside the border", 9, 20, 110, 221, false, true},
        {"one point inside", 60, 60, 60, 60, true, false},
        {"one point outside", 5, 60, 5, 60, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto entity = Segment(c.x1, c.y1, c.x2, c.y2);
        // The last argument chooses the question: true asks whether both ends are inside, false
        // whether neither is. With one end in and one out, both answers are false.
        EXPECT_EQ(entity->IsInsideRect(&window, 10, 20, 110, 220, true), c.whole);
        EXPECT_EQ(entity->IsInsideRect(&window, 10, 20, 110, 220, false), c.outside);
        EXPECT_EQ(entity->IsOutsideRect(&window, 10, 20, 110, 220), c.outside);
        entity->BuildEntities(&window, area, TG_DELETE, false);
    }
}

// InitExtents sets the box from one entity, sorting each axis separately: the ends (10, 50, 3) and
// (-5, 20, 9) give the minimum (-5, 20, 3) and the maximum (10, 50, 9), a corner that is neither
// end. ExtendExtents then only moves the bounds outward.
TEST_F(HitTest, ExtentsStartFromOneEntityAndWidenByOthers)
{
    auto a = Segment(10, 50, -5, 20, 3, 9);
    auto b = Segment(100, 0, 40, 60, -1, 2);
    // The two points start with different numbers, 0 and 5, so the later comparison shows that
    // InitExtents brings them into agreement.
    FPoint minimum(9e9f, 9e9f, 9e9f, 0);
    FPoint maximum(0.0f, 0.0f, 0.0f, 5);
    a->InitExtents(&minimum, &maximum);
    EXPECT_EQ(maximum.theNumber, minimum.theNumber);
    EXPECT_EQ(minimum.GetX(), -5.0f);
    EXPECT_EQ(minimum.GetY(), 20.0f);
    EXPECT_EQ(minimum.GetZ(), 3.0f);
    EXPECT_EQ(maximum.GetX(), 10.0f);
    EXPECT_EQ(maximum.GetY(), 50.0f);
    EXPECT_EQ(maximum.GetZ(), 9.0f);
    // The entity's own extents change nothing.
    a->ExtendExtents(&minimum, &maximum);
    EXPECT_EQ(minimum.GetX(), -5.0f);
    EXPECT_EQ(maximum.GetZ(), 9.0f);
    // Segment b has the ends (100, 0, -1) and (40, 60, 2). It lowers the minimum y from 20 to 0
    // and the minimum z from 3 to -1, and raises the maximum x to 100 and y to 60.
    b->ExtendExtents(&minimum, &maximum);
    EXPECT_EQ(minimum.GetY(), 0.0f);
    EXPECT_EQ(minimum.GetZ(), -1.0f);
    EXPECT_EQ(maximum.GetX(), 100.0f);
    EXPECT_EQ(maximum.GetY(), 60.0f);

    // The midpoint is the mean in world coordinates, (100 + 40) / 2 = 70 and (0 + 60) / 2 = 30, so
    // no window is needed and null is passed.
    float mx = 0, my = 0;
    b->GetMidPoint(nullptr, mx, my);
    EXPECT_EQ(mx, 70.0f);
    EXPECT_EQ(my, 30.0f);
}

TEST_F(HitTest, SelectionMarksAreTheLineAndTwoSquares)
{
    auto entity = Segment(20, 30, 60, 90);
    gdi::RecordingDevice lineDC, markDC;
    entity->DrawSelection(&window, &lineDC, &markDC);
    EXPECT_EQ(Path(lineDC), (std::vector<gdi::POINT>{{20, 30}, {60, 90}}));
    // Each square is a closed outline 3 pixels either side of an end, starting at the corner with
    // the larger x and y. Around (20, 30) that runs from (23, 33) through three more corners and
    // back.
    const std::vector<gdi::POINT> squares = {{23, 33}, {17, 33}, {17, 27}, {23, 27}, {23, 33},
                                             {63, 93}, {57, 93}, {57, 87}, {63, 87}, {63, 93}};
    EXPECT_EQ(Path(markDC), squares);

    // Erasing draws the marks again, then the segment line and texts on a client DC of the view.
    lineDC.clear();
    markDC.clear();
    window.dc.clear();
    entity->EraseSelection(&window, &lineDC, &markDC);
    EXPECT_EQ(Path(lineDC).size(), 2u);
    EXPECT_EQ(Path(markDC), squares);
    EXPECT_FALSE(window.dc.calls().empty());
    // Each client DC taken from the window must be given back, so the two counters have to agree
    // after erasing.
    EXPECT_EQ(window.clientDCs, window.releasedDCs);
}

TEST_F(HitTest, ReceiverSelectionIsAShortLineAndOneSquare)
{
    FReceiver* receiver = Made(new FReceiver());
    FPoint* point = NewPoint<FPoint>(50, 40, 0, 1);
    ASSERT_EQ(receiver->thePoint.Append(point, 1), 0);
    ASSERT_NO_FATAL_FAILURE(StoreAll());
    FReceiverScreenEntity entity(receiver, Ref(point));
    entity.BuildEntities(&window, area, TG_ADD, false);
    gdi::RecordingDevice lineDC, markDC;
    entity.DrawSelection(&window, &lineDC, &markDC);
    EXPECT_EQ(Path(lineDC), (std::vector<gdi::POINT>{{48, 40}, {52, 40}}));
    EXPECT_EQ(Path(markDC), (std::vector<gdi::POINT>{{53, 43}, {47, 43}, {47, 37}, {53, 37}, {53, 43}}));
    entity.BuildEntities(&window, area, TG_DELETE, false);
}

// A cut yields a new object only where the cutting line meets the segment itself. The vertical at
// x = 20 would meet the segment's extension, but the segment ends at x = 10, so the result is
// null.
TEST_F(HitTest, CutBySkewLine)
{
    struct Case {
        const char* what;
        TG_LINE_2D cut;
        bool crosses;
        double x, y;
    };
    const Case cases[] = {
        {"crossing", {{5, -5}, {5, 5}}, true, 5, 0},
        {"parallel", {{0, 2}, {10, 2}}, false, 0, 0},
        {"not reaching", {{20, -5}, {20, 5}}, false, 0, 0},
    };
    auto entity = Segment(0, 0, 10, 0, 4, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The caller owns the returned object; the unique_ptr frees it on each pass and also holds
        // the null of a miss.
        std::unique_ptr<FSkewSelectObject> cut(entity->CutBySkewLine(&window, c.cut));
        ASSERT_EQ(cut != nullptr, c.crosses);
        if (!cut)
            continue;
        EXPECT_EQ(cut->GetCutPoint().GetX(), static_cast<float>(c.x));
        EXPECT_EQ(cut->GetCutPoint().GetY(), static_cast<float>(c.y));
        // The cut is found in plan: both ends stand at height 4, yet the cut point has height 0.
        EXPECT_EQ(cut->GetCutPoint().GetZ(), 0.0f);
        EXPECT_TRUE(cut->GetObject() == *entity->GetObject());
        EXPECT_TRUE(cut->GetFirstPoint() == *entity->GetFirstPoint());
        EXPECT_TRUE(cut->GetSecondPoint() == *entity->GetSecondPoint());
    }
}

// Two entities are the same segment only if the kind, the object and both points agree; the same
// object needs only the object to agree. Each further entity differs from ab in one of these
// respects.
TEST_F(HitTest, SameSegmentSameObjectAndAssignment)
{
    FNamedPoint* a = NewPoint<FNamedPoint>(0, 0, 0, 1, "A");
    FNamedPoint* b = NewPoint<FNamedPoint>(1, 0, 0, 2, "B");
    FNamedPoint* c = NewPoint<FNamedPoint>(2, 0, 0, 3, "C");
    FElevationLine* other = Made(new FElevationLine());
    ASSERT_NO_FATAL_FAILURE(StoreAll());
    FElevationLineScreenEntity ab(Ref(a), Ref(b), line);
    FElevationLineScreenEntity key(Ref(a), Ref(b), line);
    FElevationLineScreenEntity bc(Ref(b), Ref(c), line);
    FElevationLineScreenEntity otherLine(Ref(a), Ref(b), other);
    FGroundZoneScreenEntity otherKind(Ref(a), Ref(b), line);
    EXPECT_TRUE(ab.IsSameSegment(key));
    EXPECT_TRUE(ab.IsSameAs(key));
    EXPECT_FALSE(ab.IsSameSegment(bc));
    EXPECT_FALSE(ab.IsSameSegment(otherLine));
    EXPECT_FALSE(ab.IsSameSegment(otherKind));
    EXPECT_TRUE(ab.IsSameObject(bc));
    EXPECT_FALSE(ab.IsSameObject(otherLine));
    // The view-entity face: the kind and the object's reference.
    FViewEntity& face = ab;
    EXPECT_EQ(face.GetObjectType(), kEntityTerrainLine);
    ASSERT_NE(face.GetReference(), nullptr);
    EXPECT_TRUE(*face.GetReference() == line);

    // Assignment goes through the base reference. Key began equal to ab, so matching bc and no
    // longer matching ab shows that the references were replaced.
    FScreenEntity& target = key;
    target = bc;
    EXPECT_TRUE(key.IsSameSegment(bc));
    EXPECT_FALSE(key.IsSameSegment(ab));
    // The kernel runs a thread of its own: the child re-runs the test from the start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Assigning an entity of another kind ends the process. The pattern must occur in the message
    // printed on exit, so rewording that check can break this test.
    EXPECT_DEATH(target = otherKind, "GetEntityType");
}

// Calls the creation helpers directly, without the fixture: they need neither window nor data
// area. The entities never enter a list, so the test frees them itself at the end.
TEST(KernelEntityHelpers, LineTextSolidAndCircle)
{
    const double a[3] = {10.0, -4.0, 7.0};
    const double b[3] = {-2.0, 6.0, 3.0};
    TG_ENTITY* line = FGVSObjectScreenEntity::CreateLineEntity(a, b, 5, "EL", "RKVDASH");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->type, TG_LINE);
    EXPECT_STREQ(line->layer, "EL");
    EXPECT_STREQ(line->ltype, "RKVDASH");
    EXPECT_EQ(line->color, 5);
    EXPECT_EQ(line->handle, nullptr);
    EXPECT_EQ(line->elevation, 0.0);
    EXPECT_EQ(line->extrusion[2], 1.0);
    // Neither input point is a corner of the box: a has the larger x and z, b the larger y. The
    // extents therefore show that minimum and maximum are taken axis by axis.
    const double box[6] = {-2.0, -4.0, 3.0, 10.0, 6.0, 7.0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(line->extents[i], box[i]) << i;

    TG_ENTITY* text = FGVSObjectScreenEntity::CreateTextEntity(a, "N7", 2, "EL T", "BYLAYER", 10.0, 0.0, 0.0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->type, TG_TEXT);
    const auto* record = static_cast<const TG_TEXT_ENT*>(text->data);
    EXPECT_STREQ(record->text, "N7");
    EXPECT_STREQ(record->style, "STANDARD");
    EXPECT_EQ(record->height, 10.0);
    EXPECT_EQ(record->insert.z, 7.0);
    // A newly created record supplies the kernel's default width and justification, so no literal
    // values need to be repeated here. It is wrapped in an entity on the stack only so that
    // TG_PURGE_ENTITY_DATA can release it.
    TG_TEXT_ENT* fresh = tg_create_text();
    EXPECT_EQ(record->width, fresh->width);
    EXPECT_EQ(record->hjust, fresh->hjust);
    TG_ENTITY holder{};
    holder.type = TG_TEXT;
    holder.data = fresh;
    TG_PURGE_ENTITY_DATA(&holder);

    TG_ENTITY* solid = FGVSObjectScreenEntity::CreateSolidEntity(a, b, 0, "Recv", "BYLAYER");
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->type, TG_SOLID);
    const auto* corners = static_cast<const TG_SOLID_ENT*>(solid->data);
    // The corners run row by row, not round the outline: a, then b's x with a's y, then a's x with
    // b's y, then b. The height goes with the x value, so corners 0 and 2 have 7, and 1 and 3 have
    // 3.
    const TG_PNT_3D expected[4] = {{10, -4, 7}, {-2, -4, 3}, {10, 6, 7}, {-2, 6, 3}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(corners->corner[i].x, expected[i].x) << i;
        EXPECT_EQ(corners->corner[i].y, expected[i].y) << i;
        EXPECT_EQ(corners->corner[i].z, expected[i].z) << i;
    }
    // Unlike the line's extents, those of the solid are expected to be the unit box and not the
    // box around its corners.
    const double unit[6] = {0, 0, 0, 1, 1, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(solid->extents[i], unit[i]) << i;

    TG_ENTITY* circle = FGVSObjectScreenEntity::CreateCircleEntity(b, 4, 3, "Brrr", "BYLAYER");
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->type, TG_CIRCLE);
    EXPECT_EQ(static_cast<const TG_CIRCLE_ENT*>(circle->data)->radius, 4.0);
    EXPECT_EQ(static_cast<const TG_CIRCLE_ENT*>(circle->data)->centre.y, 6.0);
    EXPECT_EQ(circle->extents[3], 1.0);

    for (TG_ENTITY* e : {line, text, solid, circle})
        TG_PURGE_ENTITY(e);
}

// The results are compared by address, since equal values could not otherwise show which argument
// was chosen. Both functions return a reference to an argument, so a caller must keep the
// arguments alive as long as the result is used.
TEST(KernelEntityHelpers, CoordinateMinimumAndMaximumPreferTheSecondOnEqualValues)
{
    const FCoordinate small(1.0f), large(2.0f), alsoSmall(1.0f);
    EXPECT_EQ(&FCoordinateMin(small, large), &small);
    EXPECT_EQ(&FCoordinateMin(large, small), &small);
    EXPECT_EQ(&FCoordinateMax(small, large), &large);
    EXPECT_EQ(&FCoordinateMin(small, alsoSmall), &alsoSmall);
    EXPECT_EQ(&FCoordinateMax(small, alsoSmall), &alsoSmall);
}
