// Crossing classes: the position code and contact bit of every tolerance boundary, the parallel
// classes, the fraction from the through point, and the combined and merged codes the legs act on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "calcsnd/crossing.h"

namespace
{

// The float just below or above a value.
float Below(float v)
{
    return std::nextafter(v, -1e30f);
}
float Above(float v)
{
    return std::nextafter(v, 1e30f);
}

SegmentCrossing Classified(float s, float t)
{
    SegmentCrossing record;
    ClassifyCrossing(record, s, t);
    return record;
}

struct ClassCase
{
    const char* what;
    float s, t;
    uint32_t word;
};

TEST(CrossingClass, PositionCodesAndContactsAgainstTheUnitRange)
{
    const ClassCase cases[] = {
        {"end reached within 2e-7, beyond the through point", float(1 + 1.5e-7), 0.5f, 2 | CROSS_END_BEYOND},
        {"start missed by more than 1e-7", float(-1.5e-7), 0.5f, 1},
        {"inside, at the through point", 0.5f, 0.0f, 4 | CROSS_THROUGH_ON_SEGMENT},
        {"inside, between origin and through point", 0.5f, -0.5f, 4},
        {"inside, behind the origin", 0.5f, 2.0f, 3},
        {"inside, beyond the through point", 0.5f, 0.5f, 0},
        {"past the end, behind the origin", 1.5f, 2.0f, 1},
        {"before the start, behind the origin", -0.5f, 2.0f, 2},
        {"at the end, behind the origin", 1.0f, 2.0f, 3 | CROSS_END_BEHIND},
        {"at the start, behind the origin", 0.0f, 2.0f, 3 | CROSS_START_BEHIND},
        {"at the end, between the points", 1.0f, -1.0f, 6 | CROSS_END_BETWEEN},
        {"at the start, between the points", 0.0f, -1.0f, 5 | CROSS_START_BETWEEN},
        {"end at the through point", 1.0f, 0.0f, 6 | CROSS_END_AT_THROUGH},
        {"start at the through point", 0.0f, 0.0f, 5 | CROSS_START_AT_THROUGH},
        {"start, beyond the through point", 0.0f, 0.5f, 1 | CROSS_START_BEYOND},
        {"through point on the line before the start", -1.0f, 0.0f, 5 | CROSS_THROUGH_BEFORE_START},
        {"through point on the line after the end", 2.0f, 0.0f, 6 | CROSS_THROUGH_AFTER_END},
        {"t at 1 + 2e-7 is still beyond, not behind", 0.5f, float(1 + 1.19e-7), 0},
        {"t just above 1 + 2e-7 is behind", 0.5f, float(1 + 2.4e-7), 3},
        {"t of 9e-8 counts as at the through point", 0.5f, 9e-8f, 4 | CROSS_THROUGH_ON_SEGMENT},
        {"t of 1.5e-7 is beyond the through point", 0.5f, 1.5e-7f, 0},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.what);
        SegmentCrossing record = Classified(c.s, c.t);
        EXPECT_EQ(record.classWord, c.word);
        EXPECT_EQ(record.s, c.s);
        EXPECT_EQ(record.t, c.t);
    }
}

TEST(CrossingClass, ToleranceGrowsWithTheRangeBounds)
{
    // [2, 3]: 3e-7 at 2 and 4e-7 at 3; the floats next to 2 and 3 lie 1.2e-7, 2.4e-7, 3.6e-7 and
    // 4.8e-7 away.
    ParameterRange range;
    range.Set(2.0f, 3.0f);
    struct Case
    {
        const char* what;
        float s;
        uint32_t word;
    } cases[] = {
        {"2.4e-7 below 2 touches the start", Below(Below(2.0f)), 1 | CROSS_START_BEYOND},
        {"3.6e-7 below 2 is beyond 3e-7", Below(Below(Below(2.0f))), 1},
        {"2.4e-7 above 3 touches the end", Above(3.0f), 2 | CROSS_END_BEYOND},
        {"4.8e-7 above 3 is beyond 4e-7", Above(Above(3.0f)), 2},
        {"inside", 2.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SegmentCrossing record;
        ClassifyCrossingInRange(record, c.s, 0.5f, range);
        EXPECT_EQ(record.classWord, c.word);
    }
    EXPECT_NEAR(Above(3.0f) - 3.0, 2.4e-7, 1e-8);
    EXPECT_NEAR(Above(Above(3.0f)) - 3.0, 4.8e-7, 1e-8);
}

TEST(CrossingClass, ParallelPairsByDirection)
{
    struct Case
    {
        float v;
        uint32_t word;
    } cases[] = {{4.0f, CROSS_PARALLEL | 2}, {-4.0f, CROSS_PARALLEL | 1}, {0.0f, CROSS_PARALLEL | 0xB},
                 {9e-8f, CROSS_PARALLEL | 0xB}, {-9e-8f, CROSS_PARALLEL | 0xB},
                 {1.1e-7f, CROSS_PARALLEL | 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        SegmentCrossing record;
        SetParallelCrossing(record, c.v);
        EXPECT_EQ(record.classWord, c.word);
        EXPECT_EQ(record.s, c.v);
        EXPECT_EQ(record.t, 1.0f);
        EXPECT_FALSE(IsNotParallel(record));
    }
}

TEST(CrossingClass, NewRecordIsDegenerate)
{
    SegmentCrossing record;
    EXPECT_EQ(record.classWord, CROSS_DEGENERATE);
    EXPECT_EQ(record.S(), 0.0f);
    EXPECT_EQ(record.T(), 0.0f);
}

TEST(CrossingClass, ParameterFromTheThroughPoint)
{
    struct Case
    {
        float t, expected;
    } cases[] = {{0.0f, 0.0f}, {-1.0f, 0.5f}, {1.0f, 0.0f}, {float(1 + 1.19e-7), 0.0f}, {-3.0f, 0.75f},
                 {0.5f, -1.0f}, {3.0f, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        SegmentCrossing record = Classified(0.5f, c.t);
        EXPECT_FLOAT_EQ(CrossingParameterFromEnd(record), c.expected);
    }
}

TEST(CrossingClass, RecordTests)
{
    EXPECT_TRUE(Classified(0.5f, 0.5f).IsInsideSegmentBeyondLine());
    EXPECT_TRUE(Classified(0.5f, -0.5f).IsInsideBoth());
    EXPECT_TRUE(Classified(0.5f, -0.5f).IsBetweenPoints());
    EXPECT_FALSE(Classified(0.5f, 0.0f).IsBetweenPoints()) << "at the through point";
    EXPECT_TRUE(ThroughPointOnSegment(Classified(0.5f, 0.0f)));
    EXPECT_FALSE(ThroughPointOnSegment(Classified(-1.0f, 0.0f)));
    EXPECT_TRUE(IsCrossedBehind(Classified(0.5f, 2.0f)));
    EXPECT_FALSE(IsCrossedBehind(Classified(1.0f, 2.0f))) << "0x100 at the end";
    EXPECT_FALSE(IsCrossedBehind(Classified(0.0f, 2.0f))) << "0x40 at the start";
    EXPECT_TRUE(ShareNoLowBits(Classified(0.5f, -0.5f), Classified(1.5f, 2.0f)));   // 4 and 1
    EXPECT_FALSE(ShareNoLowBits(Classified(0.5f, 2.0f), Classified(1.5f, 2.0f)));   // 3 and 1
    EXPECT_EQ(CrossesAtThroughPoint(Classified(0.0f, 0.0f)), CROSS_START_AT_THROUGH);
    EXPECT_EQ(LowTwoBits(Classified(1.0f, -1.0f)), 2u);
    EXPECT_EQ(HasBit80(0xA1), 0x80u);
    EXPECT_EQ(HasBit80(0x18), 0u);
}

// One segment against the rays through the start (a) and end (b) of another.
struct CombineCase
{
    const char* what;
    SegmentCrossing a, b;
    CrossingCode code;
};

SegmentCrossing Parallel(float v)
{
    SegmentCrossing record;
    SetParallelCrossing(record, v);
    return record;
}

TEST(CrossingCodes, CombineByTheFirstMatchingRule)
{
    const CombineCase cases[] = {
        {"two code-0 crossings at the same s", Classified(0.5f, 0.5f), Classified(0.5f, 0.5f), 0},
        {"two code-0 crossings at different s", Classified(0.3f, 0.5f), Classified(0.6f, 0.5f), 7},
        {"a's line has no length, b at code 4", Parallel(0.0f), Classified(0.5f, -0.5f), 0x100},
        {"a's line has no length, b behind", Parallel(0.0f), Classified(0.5f, 2.0f), 0},
        {"b's line has no length, a's through point on the segment", Classified(0.5f, 0.0f), Parallel(0.0f),
         0x100},
        {"a code 0, b crossed at the same s", Classified(0.5f, 0.5f), Classified(0.5f, 2.0f), 0x100},
        {"a code 0, b parallel", Classified(0.5f, 0.5f), Parallel(2.0f), 3},
        {"a code 0, b between its points", Classified(0.3f, 0.5f), Classified(0.6f, -0.5f), 0xB},
        {"a code 0, b behind", Classified(0.3f, 0.5f), Classified(0.6f, 2.0f), 3},
        {"b code 0, a at the same s", Classified(0.5f, 2.0f), Classified(0.5f, 0.5f), 0x100},
        {"b code 0, a between its points", Classified(0.6f, -0.5f), Classified(0.3f, 0.5f), 0xD},
        {"b code 0, a behind", Classified(0.6f, 2.0f), Classified(0.3f, 0.5f), 5},
        {"a crossed behind, b at code 4, same s", Classified(0.5f, 2.0f), Classified(0.5f, -0.5f), 0x100},
        {"position codes share no bit", Classified(0.5f, -0.5f), Classified(1.5f, 2.0f), 0x18},
        {"both at their through points, a on the segment", Classified(0.5f, 0.0f), Classified(0.0f, 0.0f),
         0xA1},
        {"both at their through points, b on the segment", Classified(0.0f, 0.0f), Classified(0.5f, 0.0f),
         0xC1},
        {"both through points on the segment", Classified(0.3f, 0.0f), Classified(0.6f, 0.0f), 0xE1},
        {"start and end at the through points", Classified(0.0f, 0.0f), Classified(1.0f, 0.0f), 0x81},
        {"both behind, same low bits", Classified(0.3f, 2.0f), Classified(0.6f, 2.0f), 0},
    };
    for (const CombineCase& c : cases) {
        SCOPED_TRACE(c.what);
        CrossingCode code = 0x5A5A;
        CombineCrossings(code, c.a, c.b);
        EXPECT_EQ(code, c.code);
    }
}

TEST(CrossingCodes, MergeReducesTheFirstCode)
{
    struct Case
    {
        const char* what;
        CrossingCode a, b, merged;
    } cases[] = {
        {"b has 0x10 and 8: a stays", 7, 0x18, 7},
        {"shared bit 2 of 0x66 cleared", 7, 0xB, 5},
        {"neither has 8", 7, 3, 0},
        {"b is 0", 7, 0, 7},
        {"a is 0", 0, 0xB, 0},
        {"a is 0x100", 0x100, 0x81, 0x100},
        {"a has 0x80", 0xA1, 0xB, 0xA1},
        {"b has 0x80", 0xB, 0x81, 0},
        {"a has 8, shared bits 4 and 1 of 0xD: only 4 is in 0x66", 0xD, 0x5, 0x9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CrossingCode a = c.a;
        MergeCrossingCodes(a, c.b);
        EXPECT_EQ(a, c.merged);
    }
}

TEST(ParamRange, SetSortsAndTheUnitTests)
{
    ParamRange range;
    EXPECT_EQ(range.lo, 0.0f);
    EXPECT_EQ(range.hi, 1.0f);
    range.Set(0.7f, 0.2f);
    EXPECT_EQ(range.lo, 0.2f);
    EXPECT_EQ(range.hi, 0.7f);

    struct Case
    {
        float a, b;
        bool outside;
        float lo, hi;
    } cases[] = {{-0.3f, 0.0f, true, 0, 0},     {1.0f, 1.5f, true, 1, 1},   {-0.5f, 0.5f, false, 0, 0.5f},
                 {0.5f, 1.5f, false, 0.5f, 1}, {-1.0f, 2.0f, false, 0, 1}, {-2.0f, -1.0f, true, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << ", " << c.b);
        range.Set(c.a, c.b);
        EXPECT_EQ(range.IsOutsideUnit(), c.outside);
        range.ClampToUnit();
        EXPECT_EQ(range.lo, c.lo);
        EXPECT_EQ(range.hi, c.hi);
    }
}

} // namespace
