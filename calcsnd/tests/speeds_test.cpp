// Speed curves, grades and the mean speeds of overridden vehicles.
#include <calcsnd/speeds.h>

#include <gtest/gtest.h>

#include <cmath>

namespace calcsnd {
namespace {

TEST(SpeedCurves, AutosFromStandstillOnLevelGroundAfter1000Feet) {
  const double expected = 130.278 * (1.0 - std::exp(-std::pow(1000.0 / 3950.05, 0.482)));
  EXPECT_NEAR(AcceleratedSpeedForType(0, 0.0, 1000.0, 0.0), expected, 1e-3);
  EXPECT_NEAR(AcceleratedSpeedForType(0, 0.0, 1000.0, 0.0), 52.5, 0.05);
}

TEST(SpeedCurves, CrawlSpeedAtSixPerCent) {
  EXPECT_NEAR(CrawlSpeed(6.0), 64.606 * std::exp(-0.196 * 6.0), 1e-4);
  EXPECT_NEAR(CrawlSpeed(6.0), 19.9, 0.05);
}

TEST(SpeedCurves, AccelerationIsAdditiveAlongTheCurve) {
  // Two sub-segments of 400 and 600 ft reach the speed of one of 1000 ft.
  for (int type = 0; type <= 8; ++type) {
    SCOPED_TRACE(type);
    const float first = AcceleratedSpeedForType(type, 2.0, 400.0, 10.0);
    EXPECT_GT(first, 10.0f);
    EXPECT_NEAR(AcceleratedSpeedForType(type, 2.0, 600.0, first),
                AcceleratedSpeedForType(type, 2.0, 1000.0, 10.0), 1e-3);
  }
}

TEST(SpeedCurves, UserVehiclesTakeTheCurvesOfTheirNumberMinusFive) {
  for (int user = 5; user <= 8; ++user) {
    SCOPED_TRACE(user);
    EXPECT_EQ(AcceleratedSpeedForType(user, 1.0, 500.0, 5.0),
              AcceleratedSpeedForType(user - 5, 1.0, 500.0, 5.0));
  }
  // Heavy trucks have their own, lower limit than medium trucks.
  EXPECT_LT(AcceleratedSpeedForType(2, 0.0, 1e6, 5.0), AcceleratedSpeedForType(1, 0.0, 1e6, 5.0));
  EXPECT_NEAR(AcceleratedSpeedForType(2, 0.0, 1e7, 5.0), 64.427, 1e-3);
  // No curve for "none": the entry speed stays.
  EXPECT_EQ(AcceleratedSpeedForType(9, 0.0, 1000.0, 5.0), 5.0f);
}

TEST(SpeedCurves, SpeedsAtOrBeyondTheLimitStay) {
  EXPECT_EQ(AcceleratedSpeedForType(0, 0.0, 1000.0, 130.278f), 130.278f);
  EXPECT_EQ(AcceleratedSpeedForType(0, 0.0, 1000.0, 140.0), 140.0f);
  const float crawl = CrawlSpeed(4.0);
  EXPECT_EQ(DeceleratedSpeedOnGrade(2, 4.0, 1000.0, crawl), crawl);
  EXPECT_EQ(DeceleratedSpeedOnGrade(2, 4.0, 1000.0, 10.0), 10.0f);
}

TEST(SpeedCurves, DecelerationApproachesTheCrawlSpeedFromAbove) {
  const float crawl = CrawlSpeed(4.0);
  float speed = 60.0f;
  for (int step = 0; step < 20; ++step) {
    const float next = DeceleratedSpeedOnGrade(2, 4.0, 500.0, speed);
    EXPECT_LT(next, speed);
    EXPECT_GT(next, crawl);
    speed = next;
  }
  // From vmax itself the curve starts at its top: after 0 ft the speed is vmax.
  EXPECT_NEAR(DeceleratedSpeedOnGrade(2, 4.0, 0.0, 75.0), 75.0, 1e-4);
}

TEST(SpeedCurves, EntrySpeedsAboveVmaxStartAtTheTopOfTheCurve) {
  // A heavy truck at 80 mph on a 4 per cent upgrade: finite, and the same as entering at 75.
  for (double entry : {75.0, 80.0, 120.0, 1e6}) {
    SCOPED_TRACE(entry);
    const float speed = DeceleratedSpeedOnGrade(2, 4.0, 300.0, entry);
    EXPECT_TRUE(std::isfinite(speed));
    EXPECT_EQ(speed, DeceleratedSpeedOnGrade(2, 4.0, 300.0, 75.0));
    EXPECT_LT(speed, 75.0f);
  }
}

TEST(SegmentGrade, SlopesVerticalsAndFlats) {
  struct Case {
    StoredCoordinates start, end;
    float grade;
  } cases[] = {
      {{0, 0, 0}, {100, 0, 3}, 3.0f},
      {{0, 0, 10}, {0, 200, 4}, -3.0f},
      {{0, 0, 0}, {1, 0, 20}, 1000.0f},     // clamped
      {{0, 0, 20}, {1, 0, 0}, -1000.0f},    // clamped
      {{5, 5, 0}, {5, 5, 3}, 1000.0f},      // vertical, rising
      {{5, 5, 3}, {5, 5, 0}, -1000.0f},     // vertical, falling
      {{5, 5, 3}, {5, 5, 3}, 0.0f},         // one point
      {{0, 0, 0}, {30, 40, 0}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start.x << "," << c.start.y << "," << c.start.z << " -> "
                                    << c.end.x << "," << c.end.y << "," << c.end.z);
    EXPECT_NEAR(SegmentGrade(c.start, c.end), c.grade, 1e-4);
  }
  EXPECT_FLOAT_EQ(SegmentSlopeLength({0, 0, 0}, {3, 4, 12}), 13.0f);
}

TEST(OverrideSpeeds, MeanOfEntryAndExitSpeedCappedAtCruise) {
  // Autos accelerating from 0 on level ground over 1000 ft, cruising at 65: (0 + 52.5) / 2.
  const double exitSpeed = AcceleratedSpeedForType(0, 0.0, 1000.0, 0.0);
  EXPECT_NEAR(AverageOverrideSpeed(0, 0.0f, 0.0f, 1000.0f, 65.0f), exitSpeed / 2, 1e-4);
  // The cruise speed caps the exit speed.
  EXPECT_NEAR(AverageOverrideSpeed(0, 0.0f, 0.0f, 1000.0f, 30.0f), 15.0, 1e-6);
  // Above the crawl speed of the grade the vehicle slows down.
  const double slowing = DeceleratedSpeedOnGrade(2, 6.0, 800.0, 50.0);
  EXPECT_NEAR(AverageOverrideSpeed(2, 50.0f, 6.0f, 800.0f, 55.0f), (50.0 + slowing) / 2, 1e-4);
}

TEST(OverrideSpeeds, RangeMeanUsesTheCurveAtBothFractions) {
  const double at200 = AcceleratedSpeedForType(0, 0.0, 200.0, 10.0);
  const double at800 = AcceleratedSpeedForType(0, 0.0, 800.0, 10.0);
  EXPECT_NEAR(AverageOverrideSpeedOverRange(0, 10.0f, 0.0f, 1000.0f, 65.0f, 0.2f, 0.8f),
              (at200 + at800) / 2, 1e-3);
  // The whole range from 0: the entry speed itself is the first end.
  EXPECT_NEAR(AverageOverrideSpeedOverRange(0, 10.0f, 0.0f, 1000.0f, 65.0f, 0.0f, 1.0f),
              AverageOverrideSpeed(0, 10.0f, 0.0f, 1000.0f, 65.0f), 1e-4);
}

}  // namespace
}  // namespace calcsnd
