// The barrier arithmetic of the result tables, without a window: segment geometry, barrier sums,
// rounding to hundreds of dollars and the costs of the description and design tables.
#include <tables/resultmath.h>

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ResultCosts, RoundingToHundredsAddsFiftyAndTruncates) {
    const struct {
        double cost;
        int32_t rounded;
    } cases[] = {
        {0.0, 0},        {49.99, 0},      {50.0, 100},      {149.99, 100},    {1249.99, 1200},
        {1250.0, 1300},  {24500.0, 24500}, {24980.0, 25000}, {240.0, 200},     {-49.0, 0},
        {-151.0, -100},  {1e12, INT32_MAX - INT32_MAX % 100}, {-1e12, INT32_MIN - INT32_MIN % 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cost);
        EXPECT_EQ(RoundCostToHundreds(c.cost), c.rounded);
    }
}

TEST(ResultCosts, SegmentCountsOnlyWithAHeightAboveGround) {
    const struct {
        const char* what;
        float h1, h2, length;
        bool berm;
        float top, slope;
        bool counted;
        float area, volume;
    } cases[] = {
        {"wall 10 to 14 ft", 10, 14, 100, false, 0, 0, true, 1200, 0},
        {"both ends at 0", 0, 0, 100, false, 0, 0, false, 0, 0},
        {"both ends below 0", -2, -1, 100, true, 2, 2, false, 0, 0},
        {"one end at 0: the triangle, full length", 0, 10, 50, false, 0, 0, true, 250, 0},
        {"berm 3 ft, top 2 ft, 2:1", 3, 3, 27, true, 2, 2, true, 81, 24},
        // Rising berm: (1/27) x 27 x (2 x 4 + 2 x (2 x 2 + 2) + 2 x 4 / 3 + 2 x 2 / 2).
        {"berm 2 to 4 ft", 2, 4, 27, true, 2, 2, true, 81, 8 + 12 + 8.0f / 3 + 2},
        {"berm without slope: top x area / 27", 3, 3, 27, true, 2, 0, true, 81, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BarrierSegmentMeasure m = MeasureBarrierSegment(c.h1, c.h2, c.length, c.berm, c.top, c.slope);
        EXPECT_EQ(m.counted, c.counted);
        EXPECT_FLOAT_EQ(m.length, c.counted ? c.length : 0.0f);
        EXPECT_FLOAT_EQ(m.area, c.area);
        EXPECT_NEAR(m.volume, c.volume, 1e-4);
    }
    EXPECT_FLOAT_EQ(BermSideSlope(2, 1), 2.0f);
    EXPECT_FLOAT_EQ(BermSideSlope(2, 0), 0.0f);
}

TEST(ResultCosts, BarrierSumsSkipUncountedSegmentsForHeightsAndLength) {
    BarrierMeasure barrier;
    barrier.Add(0, 0, 40, false, 0, 0);    // removed: neither length nor heights
    barrier.Add(10, 14, 100, false, 0, 0);
    barrier.Add(14, 6, 50, false, 0, 0);
    EXPECT_FLOAT_EQ(barrier.length, 150);
    EXPECT_FLOAT_EQ(barrier.area, 1200 + 500);
    EXPECT_FLOAT_EQ(barrier.minimumHeight, 6);
    EXPECT_FLOAT_EQ(barrier.maximumHeight, 14);
    EXPECT_FLOAT_EQ(barrier.AverageHeight(), 1700.0f / 150.0f);

    BarrierMeasure flat;
    flat.Add(0, 0, 100, false, 0, 0);
    EXPECT_FLOAT_EQ(flat.length, 0);
    EXPECT_FLOAT_EQ(flat.AverageHeight(), 0);
    EXPECT_FLOAT_EQ(flat.minimumHeight, 0);
}

TEST(ResultCosts, DescriptionAndDesignCostsRoundEachBarrier) {
    // The wall of 100 ft from 10 to 14 ft: area 1200 sq ft.
    EXPECT_EQ(DescriptionCost(0, 100, 1200, 0, 5, 20, 0), 24500);
    EXPECT_EQ(DescriptionCost(0, 100, 1200, 0, 0, 20.40f, 0), 24500);   // 24480
    EXPECT_EQ(DescriptionCost(0, 100, 1200, 0, 5, 20.40f, 0), 25000);   // 24980
    // The berm of 24 cu yd at $10: its area never counts.
    EXPECT_EQ(DescriptionCost(1, 27, 81, 24, 0, 1000, 10), 200);

    // The design table: the length cost only in the "other" figure.
    const DesignCosts wall = DesignBarrierCosts(0, 100, 1200, 0, 5, 20, 0);
    EXPECT_EQ(wall.cost, 24000);
    EXPECT_EQ(wall.withOther, 24500);
    const DesignCosts berm = DesignBarrierCosts(1, 27, 81, 24, 3, 1000, 10);
    EXPECT_EQ(berm.cost, 200);
    EXPECT_EQ(berm.withOther, 300);   // 81 + 240
    // Another type: no volume, no cost; the length cost stays in the other figure.
    const DesignCosts other = DesignBarrierCosts(2, 100, 1200, 0, 5, 20, 10);
    EXPECT_EQ(other.cost, 0);
    EXPECT_EQ(other.withOther, 500);

    EXPECT_DOUBLE_EQ(CostPerDwellingUnit(24000, 20), 1200);
    EXPECT_DOUBLE_EQ(CostPerDwellingUnit(24500, 20), 1225);
    EXPECT_DOUBLE_EQ(CostPerDwellingUnit(24000, 0), 0);
    EXPECT_DOUBLE_EQ(CostPerDwellingUnit(24000, -3), 0);
}

}  // namespace
