// Plan geometry: the tolerance edges of the segment intersection, the ray hit and its class, rotation,
// mirror image, the part of a segment in a circle, the hidden ranges of two segments, and the point
// entity dropped into a drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "calcsnd/planegeometry.h"
#include "tg/tg_database.h"
#include "tg/tg_entity.h"
#include "tg/tg_list.h"

namespace
{

// z defaults to 0, so a case names a height only where the height matters to the result.
PlanPoint P(float x, float y, float z = 0.0f)
{
    return {x, y, z};
}

PlanSegment S(float x1, float y1, float x2, float y2)
{
    return {P(x1, y1), P(x2, y2)};
}

TEST(PlaneGeometry, SafeReciprocalAndPlanDistance)
{
    // The cut-off itself counts as zero: 1e-7 of either sign gives 0, while -2e-7 is already
    // inverted to -5e6. A caller can multiply by the result without first testing for a tiny
    // divisor.
    EXPECT_EQ(SafeReciprocal(1e-7), 0.0);
    EXPECT_EQ(SafeReciprocal(-1e-7), 0.0);
    EXPECT_DOUBLE_EQ(SafeReciprocal(4.0), 0.25);
    EXPECT_DOUBLE_EQ(SafeReciprocal(-2e-7), -5e6);
    // The heights 7 and -2 must not count: the plan offsets 3 and 4 alone give 5.
    EXPECT_DOUBLE_EQ(PlanDistance(P(0, 0, 7), P(3, 4, -2)), 5.0);
    // The differences are rounded to float before they are squared.
    const float big = 16777216.0f;   // 2^24: big + 1 is not a float
    // Just below 2^24 floats are 1 apart, so the difference 16777215.5 rounds to 16777216. A
    // version that kept the difference in double would return 16777215.5 and fail here.
    EXPECT_DOUBLE_EQ(PlanDistance(P(big, 0), P(0.5f, 0)), double(float(double(big) - 0.5)));
}

// The answer depends on the direction of the segment: 1 is to the right of travel, 0 to the left,
// 2 on the line. Swapping the ends swaps 0 and 1. The line has no ends for this test, so (0,5) is
// on the line through (0,0)-(0,1), and a segment of no length answers 2 for a point elsewhere.
TEST(PlaneGeometry, SideOfSegment)
{
    struct Case
    {
        const char* what;
        PlanSegment segment;
        PlanPoint point;
        int side;
    } cases[] = {
        {"east of a segment running north", S(0, 0, 0, 1), P(1, 0.5f), 1},
        {"west of a segment running north", S(0, 0, 0, 1), P(-1, 0.5f), 0},
        {"east of a segment running south", S(0, 1, 0, 0), P(1, 0.5f), 0},
        {"on a vertical line", S(0, 0, 0, 1), P(0, 5), 2},
        {"north of a segment running east", S(0, 0, 1, 0), P(0.5f, 1), 0},
        {"south of a segment running east", S(0, 0, 1, 0), P(0.5f, -1), 1},
        {"north of a segment running west", S(1, 0, 0, 0), P(0.5f, 1), 1},
        {"on a sloping line", S(0, 0, 2, 2), P(5, 5), 2},
        {"zero-length segment", S(3, 3, 3, 3), P(1, 0), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SideOfSegment(c.segment, c.point), c.side);
    }
}

TEST(PlaneGeometry, RotateClockwiseAboutTheCentreKeepingZ)
{
    PlanPoint p = P(1, 0, 9);
    RotatePoint(p, P(0, 0), float(M_PI / 2));
    // The float angle is not exactly a quarter turn, so x comes out as a tiny remainder and needs
    // an absolute tolerance. The negative y below is what fixes the sense of rotation as
    // clockwise.
    EXPECT_NEAR(p.x, 0.0f, 1e-7);
    EXPECT_FLOAT_EQ(p.y, -1.0f);
    EXPECT_EQ(p.z, 9.0f);

    PlanPoint q = P(3, 2);
    // Only the offset from the centre turns: (3,2) is (1,0) away from (2,2), half a turn makes
    // that (-1,0), and the point lands on (1,2).
    RotatePoint(q, P(2, 2), float(M_PI));
    EXPECT_FLOAT_EQ(q.x, 1.0f);
    EXPECT_NEAR(q.y, 2.0f, 1e-6);
}

TEST(PlaneGeometry, MirrorPointAndPointAtParameter)
{
    PlanPoint out = P(7, 7, 7);
    // The height comes from the source point, not from the mirror line or from the 7 that was in
    // the output before.
    MirrorPoint(out, P(0, 1, 3), S(0, 0, 1, 0));
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, -1.0f);
    EXPECT_EQ(out.z, 3.0f);

    MirrorPoint(out, P(2, 0, 1), S(0, 0, 1, 1));
    EXPECT_FLOAT_EQ(out.x, 0.0f);
    EXPECT_FLOAT_EQ(out.y, 2.0f);

    // Without a direction there is no mirror line, so the plan position is copied across unchanged
    // instead of being divided by a zero length.
    MirrorPoint(out, P(4, 5, 6), S(1, 1, 1, 1));
    EXPECT_EQ(out.x, 4.0f) << "a segment of no length leaves the point";
    EXPECT_EQ(out.y, 5.0f);

    PlanSegment segment{P(0, 0, 10), P(4, 8, 20)};
    const float t = 0.25f;
    // Height is interpolated along with the plan position: a quarter of the way from 10 to 20 is
    // 12.5.
    PointAtParameter(out, segment, t);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.y, 2.0f);
    EXPECT_EQ(out.z, 12.5f);
}

// The angle is between the lines, not the directions: (1,0) and (-1,1) are 135 degrees apart as
// directions but give 45. Position does not matter, and a segment of no length gives exactly 0
// rather than an undefined angle.
TEST(PlaneGeometry, SegmentAngleIsAcute)
{
    EXPECT_NEAR(SegmentAngle(S(0, 0, 1, 0), S(0, 0, 0, 1)), M_PI / 2, 1e-9);
    EXPECT_NEAR(SegmentAngle(S(0, 0, 1, 0), S(0, 0, 1, 1)), M_PI / 4, 1e-7);
    EXPECT_NEAR(SegmentAngle(S(0, 0, 1, 0), S(0, 0, -1, 1)), M_PI / 4, 1e-7);
    EXPECT_NEAR(SegmentAngle(S(0, 0, 1, 0), S(5, 5, 7, 5)), 0.0, 1e-7);
    EXPECT_EQ(SegmentAngle(S(0, 0, 0, 0), S(0, 0, 1, 1)), 0.0);
}

// The accepted parameter range is slightly wider than 0 to 1. The cases bracket its limits: the
// lower one lies between -2e-7 and -5e-8, the upper one between 1 + 1e-7 and 1 + 5e-7. Segments
// that only just fail to meet through rounding therefore still cross.
TEST(PlaneGeometry, SegmentsIntersectAtTheToleranceEdges)
{
    // b crosses a (0,0)-(1,0) vertically at x = tA; a second table moves the crossing along b.
    struct Case
    {
        const char* what;
        double where;
        bool crosses;
    } cases[] = {
        {"-5e-8 still counts", -5e-8, true},
        {"1 + 1e-7 still counts", 1 + 1e-7, true},
        {"-2e-7 does not", -2e-7, false},
        {"1 + 5e-7 does not", 1 + 5e-7, false},
        {"inside", 0.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const float x = float(c.where);
        float tA = -9.0f, uB = -9.0f;
        EXPECT_EQ(SegmentsIntersect(S(0, 0, 1, 0), S(x, -1, x, 1), tA, uB), c.crosses);
        // Both parameters are set even when the answer is false, so a changed output does not mean
        // that the segments cross. The return value has to be checked.
        EXPECT_FLOAT_EQ(tA, x) << "written before the test";
        EXPECT_FLOAT_EQ(uB, 0.5f);
        // The same parameter along b: b runs from y = -where to 1 - where past a at y = 0.
        float tB = -9.0f;
        // The roles are swapped here so that the second segment gets the same tolerance as the
        // first. With where = 0.5, b runs from y = -0.5 to 0.5 and passes a halfway along.
        const PlanSegment b{P(0.5f, float(-c.where)), P(0.5f, float(1 - c.where))};
        EXPECT_EQ(SegmentsIntersect(S(0, 0, 1, 0), b, tA, tB), c.crosses);
    }
}

// A shared end counts as a crossing: it is the end of the first segment (1) and the start of the
// second (0). The shorter overload hands back the parameter on the first segment.
TEST(PlaneGeometry, SegmentsMeetingEndToEnd)
{
    float tA = -1, uB = -1;
    EXPECT_TRUE(SegmentsIntersect(S(0, 0, 1, 1), S(1, 1, 2, 0), tA, uB));
    EXPECT_EQ(tA, 1.0f);
    EXPECT_EQ(uB, 0.0f);
    float only = -1;
    EXPECT_TRUE(SegmentsIntersect(S(0, 0, 1, 1), S(1, 1, 2, 0), only));
    EXPECT_EQ(only, 1.0f);
}

TEST(PlaneGeometry, SegmentsIntersectWritesNothingWhenDegenerateOrParallel)
{
    // The values -9 are carried through all three calls, so the checks at the end catch a write by
    // any of them. This differs from a plain miss, where the parameters are written. The first
    // case is false even though the point (1,1) lies on the other segment.
    float tA = -9, uB = -9;
    EXPECT_FALSE(SegmentsIntersect(S(1, 1, 1, 1), S(0, 0, 2, 2), tA, uB));
    EXPECT_FALSE(SegmentsIntersect(S(0, 0, 1, 0), S(0, 1, 1, 1), tA, uB));
    EXPECT_FALSE(SegmentsIntersect(S(0, 0, 1, 0), S(2, 0, 3, 0), tA));
    EXPECT_EQ(tA, -9.0f);
    EXPECT_EQ(uB, -9.0f);
}

TEST(PlaneGeometry, IntersectRayMidwayTwiceAsFar)
{
    RayHit hit;
    // The arguments are the through point, then the origin of the ray. The expected r values fit 1
    // minus the through point's distance over the crossing's distance, both from the origin: here
    // 1 - 1/2 = 0.5. So r is between 0 and 1 beyond the through point, negative in front of it,
    // and above 1 behind the origin.
    IntersectRay(hit, P(0, 1), P(0, 0), S(-1, 2, 1, 2));
    EXPECT_FLOAT_EQ(hit.t, 0.5f);
    EXPECT_FLOAT_EQ(hit.r, 0.5f);
    EXPECT_EQ(hit.status, 0u) << "strictly inside, beyond the through point";
    EXPECT_TRUE(hit.IsBeyondInside());
    // The pointer leads into the hit itself, so it is valid only as long as the hit is.
    EXPECT_EQ(hit.Param(), &hit.t);

    // Half as far: in front of the through point (r = 1 - 1/2 = -1).
    IntersectRay(hit, P(0, 4), P(0, 0), S(-1, 2, 1, 2));
    EXPECT_FLOAT_EQ(hit.r, -1.0f);
    EXPECT_TRUE(hit.IsInFrontInside());
    EXPECT_TRUE(hit.IsInFront());

    // Behind the origin.
    IntersectRay(hit, P(0, -1), P(0, 0), S(-1, 2, 1, 2));
    EXPECT_FLOAT_EQ(hit.r, 1.5f);
    EXPECT_EQ(hit.status & CROSS_POSITION_MASK, 3u);
}

TEST(PlaneGeometry, IntersectRayDegenerateAndParallel)
{
    RayHit hit;
    // Known values are put in first, because a degenerate segment changes the status alone; t and
    // r would otherwise be whatever was there before.
    hit.status = 0;
    hit.t = 0.25f;
    hit.r = 0.75f;
    IntersectRay(hit, P(0, 1), P(0, 0), S(3, 3, 3, 3));
    EXPECT_EQ(hit.status, CROSS_DEGENERATE);
    EXPECT_EQ(hit.t, 0.25f) << "left as it was";
    EXPECT_EQ(hit.r, 0.75f);
    // This test reads only the low bits, so its true answer is no proof of a crossing. A caller
    // has to check for CROSS_DEGENERATE separately.
    EXPECT_TRUE(hit.IsBeyondInside()) << "a degenerate segment's low bits are 0";

    // For parallel lines t is no position on the segment but the product of the matching
    // components: 2 along the ray times 4 along the segment gives 8. Bit 2 marks the same
    // direction and bit 1 the opposite one.
    IntersectRay(hit, P(2, 1), P(0, 1), S(0, 0, 4, 0));
    EXPECT_EQ(hit.status, CROSS_PARALLEL | 2);
    EXPECT_EQ(hit.t, 8.0f);
    EXPECT_EQ(hit.r, 1.0f);
    IntersectRay(hit, P(-2, 1), P(0, 1), S(0, 0, 4, 0));
    EXPECT_EQ(hit.status, CROSS_PARALLEL | 1);
    IntersectRay(hit, P(0, 3), P(0, 1), S(0, 0, 0, 4));
    EXPECT_EQ(hit.status, CROSS_PARALLEL | 2) << "vertical: the y components";
    EXPECT_EQ(hit.t, 8.0f);
    IntersectRay(hit, P(0, 1), P(0, 1), S(0, 0, 4, 0));
    EXPECT_EQ(hit.status, CROSS_PARALLEL | 0xB) << "a ray of no length";
}

TEST(PlaneGeometry, IntersectRayAgainstBoundsAndTheCrossingRecord)
{
    ParamRange bounds;
    bounds.Set(0.25f, 0.5f);
    RayHit hit;
    // The class is relative to the given range, not to the whole segment. The same ray had status
    // 0 without bounds, but here t equals the upper limit 0.5, and a limit does not count as
    // inside.
    IntersectRay(hit, P(0, 1), P(0, 0), S(-1, 2, 1, 2), bounds);
    EXPECT_EQ(hit.status, 2u | CROSS_END_BEYOND) << "t = 0.5 is the range's end";

    SegmentCrossing record;
    CrossSegmentWithRay(record, P(0, 1), P(0, 0), S(-1, 2, 1, 2));
    EXPECT_EQ(record.classWord, 0u);
    EXPECT_FLOAT_EQ(record.s, 0.5f);
    EXPECT_FLOAT_EQ(record.t, 0.5f);
    // The same record is used again on purpose: each call must replace the class word, not add its
    // bits to the old ones.
    CrossSegmentWithRayInRange(record, P(0, 1), P(0, 0), S(-1, 2, 1, 2), bounds);
    EXPECT_EQ(record.classWord, 2u | CROSS_END_BEYOND);
    CrossSegmentWithRay(record, P(0, 1), P(0, 0), S(1, 1, 1, 1));
    EXPECT_EQ(record.classWord, CROSS_DEGENERATE);
    // The record's t plays the part that r has in RayHit: with the through point at distance 2 and
    // the crossing also at 2, it is 1 - 2/2 = 0. Its s is the position along the segment.
    CrossSegmentWithRay(record, P(0, 2), P(0, 0), S(-1, 2, 1, 2));
    EXPECT_EQ(record.classWord, 4u | CROSS_THROUGH_ON_SEGMENT) << "a crossing at the through point has t 0";
    EXPECT_EQ(record.t, 0.0f);
}

TEST(PlaneGeometry, RayHitTests)
{
    RayHit hit;
    hit.status = 4;
    EXPECT_TRUE(hit.IsInFront());
    EXPECT_TRUE(hit.IsInFrontInside());
    // Bit 4 says in front, and the low bits say where along the segment. With 6 the crossing is in
    // front but not strictly inside.
    hit.status = 6;
    EXPECT_TRUE(hit.IsInFront());
    EXPECT_FALSE(hit.IsInFrontInside());
    // Any one of these contact flags cancels the in-front answer, even with bit 4 set and the
    // position bits at 0.
    for (uint32_t contact : {CROSS_START_AT_THROUGH, CROSS_END_AT_THROUGH, CROSS_THROUGH_BEFORE_START,
                             CROSS_THROUGH_AFTER_END}) {
        SCOPED_TRACE(contact);
        hit.status = 4 | contact;
        EXPECT_FALSE(hit.IsInFront());
    }
    hit.status = 1;
    EXPECT_FALSE(hit.IsBeyondInside());
}

// The range holds parameters along the segment, so it follows the segment's direction. A circle of
// radius 2 about x = 5 covers 3 to 7 of 10, giving 0.3 to 0.7. Running from 10 to 0 into a circle
// about 0, the segment enters at x = 2, which is 0.8. Contact in a single point, at an end or as a
// tangent, does not count as inside.
TEST(PlaneGeometry, ClipSegmentToCircle)
{
    struct Case
    {
        const char* what;
        PlanPoint centre;
        float radius;
        PlanSegment segment;
        bool inside;
        float lo, hi;
    } cases[] = {
        {"both ends inside", P(0.5f, 0), 2.0f, S(0, 0, 1, 0), true, 0, 1},
        {"chord through the middle", P(5, 0), 2.0f, S(0, 0, 10, 0), true, 0.3f, 0.7f},
        {"chord over the start", P(0, 0), 2.0f, S(0, 0, 10, 0), true, 0, 0.2f},
        {"chord over the end, reversed segment", P(0, 0), 2.0f, S(10, 0, 0, 0), true, 0.8f, 1},
        {"inside part ends at the start", P(-1.5f, 0), 1.5f, S(0, 0, 10, 0), false, 0, 0},
        {"inside part starts at the end", P(11.5f, 0), 1.5f, S(0, 0, 10, 0), false, 0, 0},
        {"line misses", P(5, 3), 2.0f, S(0, 0, 10, 0), false, 0, 0},
        {"line touches", P(5, 2), 2.0f, S(0, 0, 10, 0), false, 0, 0},
        {"point segment outside", P(5, 5), 1.0f, S(0, 0, 0, 0), false, 0, 0},
        {"point segment inside", P(0, 0), 1.0f, S(0.5f, 0, 0.5f, 0), true, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParamRange range;
        // The range starts with values no clip can produce, so a write on the false path shows up.
        range.Set(-7.0f, -6.0f);
        EXPECT_EQ(ClipSegmentToCircle(c.centre, c.radius, c.segment, range), c.inside);
        if (c.inside) {
            EXPECT_NEAR(range.lo, c.lo, 1e-6);
            EXPECT_NEAR(range.hi, c.hi, 1e-6);
        } else {
            EXPECT_EQ(range.lo, -7.0f) << "untouched";
        }
    }
}

// Seen from (0,0), the front segment at y = 1 from -1 to 1 shades -2 to 2 at y = 2. A back segment
// from -4 to 4 is then hidden from 0.25 to 0.75, and all of the front one does the hiding. With
// the back from -1 to 1, its sight lines cut the front at -0.5 and 0.5, which is again 0.25 to
// 0.75, this time on the front.
TEST(PlaneGeometry, ShadowRanges)
{
    struct Case
    {
        const char* what;
        PlanSegment frontSegment, backSegment;
        bool hidden;
        float frontLo, frontHi, backLo, backHi;
    } cases[] = {
        {"back wholly hidden", S(-1, 1, 1, 1), S(-1, 2, 1, 2), true, 0.25f, 0.75f, 0, 1},
        {"back hidden from its start", S(-1, 1, 1, 1), S(0, 2, 4, 2), true, 0.5f, 1, 0, 0.5f},
        {"back hidden up to its end", S(-1, 1, 1, 1), S(-4, 2, 0, 2), true, 0, 0.5f, 0.5f, 1},
        {"back wider on both sides", S(-1, 1, 1, 1), S(-4, 2, 4, 2), true, 0, 1, 0.25f, 0.75f},
        {"back off to the side", S(-1, 1, 1, 1), S(5, 2, 9, 2), false, 0, 0, 0, 0},
        {"back in front of the front segment", S(-1, 2, 1, 2), S(-1, 1, 1, 1), false, 0, 0, 0, 0},
        {"back seen end-on", S(-1, 1, 1, 1), S(0, 2, 0, 4), false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParamRange front, back;
        front.Set(-9, -8);
        back.Set(-9, -8);
        EXPECT_EQ(ShadowRanges(P(0, 0), c.frontSegment, c.backSegment, front, back), c.hidden);
        if (c.hidden) {
            EXPECT_FLOAT_EQ(front.lo, c.frontLo);
            EXPECT_FLOAT_EQ(front.hi, c.frontHi);
            EXPECT_FLOAT_EQ(back.lo, c.backLo);
            EXPECT_FLOAT_EQ(back.hi, c.backHi);
        } else {
            EXPECT_EQ(front.lo, -9.0f);
            EXPECT_EQ(back.lo, -9.0f);
        }
    }
}

TEST(PlaneGeometry, AddPointEntityAppendsAPointByLayer)
{
    TG_DATA_AREA* drawing = TG_CREATE_DATA_AREA();
    ASSERT_NE(drawing, nullptr);
    // The count is compared with its starting value, so the test does not depend on a new drawing
    // having an empty entity list.
    const int16_t before = LL_GET_LIST_COUNT(drawing->entities);
    AddPointEntity(drawing, "RCVR", "CONTINUOUS", P(1.5f, 2.5f, 3.5f));
    AddPointEntity(drawing, "RCVR", "CONTINUOUS", P(4, 5, 6));
    ASSERT_EQ(LL_GET_LIST_COUNT(drawing->entities), before + 2);

    // Two different points were added, so finding the second one at the tail proves that new
    // entities go to the end of the list.
    auto* entity = static_cast<TG_ENTITY*>(drawing->entities->tail->data);
    // The type is kept twice, in the list item and in the entity, and the two must agree.
    EXPECT_EQ(drawing->entities->tail->type, TG_POINT);
    EXPECT_EQ(entity->type, TG_POINT);
    EXPECT_STREQ(entity->layer, "RCVR");
    EXPECT_STREQ(entity->ltype, "CONTINUOUS");
    EXPECT_EQ(entity->handle, nullptr);
    // 256 is the CAD colour number for "by layer": the point takes the colour of its layer.
    EXPECT_EQ(entity->color, 256);
    EXPECT_EQ(entity->flag2, 0);
    EXPECT_EQ(entity->elevation, 0.0);
    EXPECT_EQ(entity->thickness, 0.0);
    EXPECT_EQ(entity->extrusion[2], 1.0);
    EXPECT_EQ(entity->xdata, nullptr);
    auto* point = static_cast<TG_PNT_ENT*>(entity->data);
    EXPECT_EQ(point->point.x, 4.0);
    EXPECT_EQ(point->point.y, 5.0);
    EXPECT_EQ(point->point.z, 6.0);
    // A point has no size, so its extents are its own coordinates: the first entry is x and the
    // last is z.
    EXPECT_EQ(entity->extents[0], 4.0);
    EXPECT_EQ(entity->extents[5], 6.0);

    AddPointEntity(nullptr, "RCVR", "CONTINUOUS", P(0, 0));   // nothing to add to
    EXPECT_EQ(TG_PURGE_DATA_AREA(drawing), 0);
}

} // namespace
