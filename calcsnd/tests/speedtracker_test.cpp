// Carrying speeds along a roadway: overrides behind a traffic control and on upgrades.
#include <calcsnd/speeds.h>
#include <calcsnd/speedtracker.h>

#include <gtest/gtest.h>

#include "flowrecord.h"

#include <cmath>
#include <vector>

namespace calcsnd {
namespace {

// The tests read a control as its kind, the vehicles it affects and the speed it imposes. Zero in
// either of the first two fields means no control.
constexpr RoadwayControl kNoControl = {0, 0, 0.0f};
constexpr RoadwayControl kStopSign = {1, 50, 0.0f};

// The mask handed to the tracker decides which types an upgrade can slow. A type outside it, such
// as autos, gets an override only from a control.
FVehicleTypeMask HeavyTrucks() {
  FVehicleTypeMask trucks;
  trucks.Add(kHeavyTrucks);
  return trucks;
}

TEST(SpeedTracker, ControlWithoutAffectedVehiclesMakesNoOverride) {
  // Either field alone must switch the control off: a stop sign affecting nobody, and 50 affected
  // vehicles with no kind of control. The grade is 0, so no upgrade override can hide a wrong
  // result.
  for (RoadwayControl roadway : {RoadwayControl{1, 0, 0.0f}, RoadwayControl{0, 50, 0.0f}}) {
    SpeedTrackerState tracker(HeavyTrucks());
    const TrafficSpeed traffic[] = {{0, 55.0f}, {2, 50.0f}};
    SegmentOverrides overrides;
    EXPECT_FALSE(tracker.ApplyToSegment(roadway, traffic, 0.0f, 1000.0f, &overrides));
    EXPECT_EQ(tracker.ControlMask().Bits(), 0u);
  }
}

// The test runs the speed curve beside the tracker. By the level-ground curve three 400 ft
// sub-segments take autos from 0 to about 56 mph, so three calls give an override and the fourth,
// entering above 55, returns false.
TEST(SpeedTracker, AcceleratingBehindAStopUntilOneSegmentAfterCruiseSpeed) {
  SpeedTrackerState tracker(HeavyTrucks());
  const TrafficSpeed traffic[] = {{0, 55.0f}};
  float expectedEntry = 0.0f;
  int segments = 0;
  SegmentOverrides overrides;
  while (tracker.ApplyToSegment(kStopSign, traffic, 0.0f, 400.0f, &overrides)) {
    SCOPED_TRACE(segments);
    // One overrides object serves all calls, so a count of one also shows that each call replaces
    // the earlier contents instead of adding to them.
    ASSERT_EQ(overrides.vehicles.size(), 1u);
    EXPECT_EQ(overrides.vehicles[0].vehicleType, 0);
    EXPECT_EQ(overrides.vehicles[0].cause, kCauseControl);
    // Exact equality holds only if the tracker carries the unrounded exit speed of one sub-segment
    // into the next, computed by the same curve function.
    EXPECT_EQ(overrides.vehicles[0].entrySpeed, expectedEntry);
    EXPECT_TRUE(overrides.controlMask.Contains(0));
    EXPECT_LT(expectedEntry, 55.0f);  // an override is made only below cruise speed
    expectedEntry = AcceleratedSpeedForType(0, 0.0, 400.0, expectedEntry);
    // Bounds the loop, so a tracker that never finishes fails the test instead of hanging it.
    ASSERT_LT(++segments, 100);
  }
  // The last override was on the sub-segment where cruise speed was reached.
  EXPECT_GE(expectedEntry, 55.0f);
  EXPECT_GT(segments, 1);
  // From 0 mph, 400 ft reach about 36 mph and 800 ft about 47 mph: autos need more than two.
  EXPECT_GT(segments, 2);
  // Done for good on this roadway.
  EXPECT_FALSE(tracker.ApplyToSegment(kStopSign, traffic, 0.0f, 400.0f, &overrides));
}

TEST(SpeedTracker, ConstraintAtOrAboveCruiseSpeedGivesNoOverrideButKeepsTheType) {
  SpeedTrackerState tracker(HeavyTrucks());
  const RoadwayControl slowZone = {2, 30, 60.0f};
  // The two cruise speeds cover both sides of the rule for a 60 mph constraint: 55 lies below it,
  // and 60 equals it, which also gives no override.
  const TrafficSpeed traffic[] = {{0, 55.0f}, {1, 60.0f}};
  SegmentOverrides overrides;
  EXPECT_FALSE(tracker.ApplyToSegment(slowZone, traffic, 0.0f, 500.0f, &overrides));
  // The mask outlives the false return: a type under control stays in the state even when it has
  // nothing to store for this sub-segment.
  EXPECT_TRUE(tracker.ControlMask().Contains(0));
  EXPECT_TRUE(tracker.ControlMask().Contains(1));
  // A sub-segment without medium trucks drops them from the control state.
  const TrafficSpeed autosOnly[] = {{0, 55.0f}};
  EXPECT_FALSE(tracker.ApplyToSegment(slowZone, autosOnly, 0.0f, 500.0f, &overrides));
  EXPECT_TRUE(tracker.ControlMask().Contains(0));
  EXPECT_FALSE(tracker.ControlMask().Contains(1));
}

TEST(SpeedTracker, UpgradeStartsAboveOnePointFivePerCent) {
  const TrafficSpeed traffic[] = {{0, 65.0f}, {2, 60.0f}};
  {
    // Each half has its own tracker, so nothing from the 1.5 per cent call can influence the 1.51
    // per cent one.
    SpeedTrackerState tracker(HeavyTrucks());
    SegmentOverrides overrides;
    EXPECT_FALSE(tracker.ApplyToSegment(kNoControl, traffic, 1.5f, 1000.0f, &overrides));
    EXPECT_EQ(tracker.UpgradeMask().Bits(), 0u);
  }
  SpeedTrackerState tracker(HeavyTrucks());
  SegmentOverrides overrides;
  ASSERT_TRUE(tracker.ApplyToSegment(kNoControl, traffic, 1.51f, 1000.0f, &overrides));
  ASSERT_EQ(overrides.vehicles.size(), 1u);
  EXPECT_EQ(overrides.vehicles[0].vehicleType, 2);
  // The truck enters its first upgrade sub-segment at cruise speed; the slowing shows only in the
  // entry speed of the next one.
  EXPECT_EQ(overrides.vehicles[0].entrySpeed, 60.0f);
  EXPECT_EQ(overrides.vehicles[0].cause, kCauseUpgrade);
  EXPECT_TRUE(overrides.upgradeMask.Contains(2));
  EXPECT_FALSE(overrides.upgradeMask.Contains(0));
}

TEST(SpeedTracker, TruckAtOrBelowCrawlSpeedIsNotSlowed) {
  SpeedTrackerState tracker(HeavyTrucks());
  const float crawl = CrawlSpeed(6.0);
  // At 6 per cent the crawl speed is about 19.9 mph, so the cases are a truck at exactly that
  // speed and one at about 14.9.
  for (float cruise : {crawl, crawl - 5.0f}) {
    SCOPED_TRACE(cruise);
    tracker.StartRoadway();
    const TrafficSpeed traffic[] = {{2, cruise}};
    SegmentOverrides overrides;
    EXPECT_FALSE(tracker.ApplyToSegment(kNoControl, traffic, 6.0f, 1000.0f, &overrides));
    // Unlike a control, an upgrade does not keep a type it has no effect on, so the mask must stay
    // without the truck.
    EXPECT_FALSE(tracker.UpgradeMask().Contains(2));
  }
}

TEST(SpeedTracker, TruckSlowsOnTheUpgradeAndRecoversAfterIt) {
  SpeedTrackerState tracker(HeavyTrucks());
  const TrafficSpeed traffic[] = {{2, 55.0f}};
  SegmentOverrides overrides;
  ASSERT_TRUE(tracker.ApplyToSegment(kNoControl, traffic, 5.0f, 2000.0f, &overrides));
  const float slowed = DeceleratedSpeedOnGrade(2, 5.0, 2000.0, 55.0);
  EXPECT_LT(slowed, 55.0f);
  // Level ground after the upgrade: the truck accelerates from where it left the grade.
  ASSERT_TRUE(tracker.ApplyToSegment(kNoControl, traffic, 0.0f, 500.0f, &overrides));
  ASSERT_EQ(overrides.vehicles.size(), 1u);
  EXPECT_EQ(overrides.vehicles[0].entrySpeed, slowed);
  // The cause remains the upgrade on level ground, because the truck is still making up the speed
  // it lost there.
  EXPECT_EQ(overrides.vehicles[0].cause, kCauseUpgrade);
  int recovering = 1;
  while (tracker.ApplyToSegment(kNoControl, traffic, 0.0f, 500.0f, &overrides)) {
    ASSERT_FALSE(overrides.vehicles.empty());
    ASSERT_LT(++recovering, 200);
  }
  EXPECT_FALSE(tracker.ApplyToSegment(kNoControl, traffic, 0.0f, 500.0f, &overrides));
  // A new roadway forgets the upgrade at once.
  ASSERT_TRUE(tracker.ApplyToSegment(kNoControl, traffic, 5.0f, 2000.0f, &overrides));
  tracker.StartRoadway();
  // Without the reset this level sub-segment would give a recovery override, as the one after the
  // first upgrade did.
  EXPECT_FALSE(tracker.ApplyToSegment(kNoControl, traffic, 0.0f, 500.0f, &overrides));
}

TEST(SpeedTracker, HeavyTruckAbove75MphOnAnUpgradeGetsAFiniteSpeed) {
  SpeedTrackerState tracker(HeavyTrucks());
  const TrafficSpeed traffic[] = {{2, 80.0f}};
  SegmentOverrides overrides;
  ASSERT_TRUE(tracker.ApplyToSegment(kNoControl, traffic, 4.0f, 1000.0f, &overrides));
  // The stored entry speed is the real 80 mph. Only the deceleration curve treats it as 75, so the
  // next entry speed is finite and below 75.
  EXPECT_EQ(overrides.vehicles[0].entrySpeed, 80.0f);
  ASSERT_TRUE(tracker.ApplyToSegment(kNoControl, traffic, 4.0f, 1000.0f, &overrides));
  EXPECT_TRUE(std::isfinite(overrides.vehicles[0].entrySpeed));
  EXPECT_LT(overrides.vehicles[0].entrySpeed, 75.0f);
}

TEST(SpeedTracker, ControlAndUpgradeTogetherAndOnlyTheFirstRecordOfAType) {
  FVehicleTypeMask trucks = HeavyTrucks();
  trucks.Add(7);  // a user vehicle based on heavy trucks
  SpeedTrackerState tracker(trucks);
  // The second record of type 0 and the types 12 and 9 must leave no trace in the vehicles or the
  // masks.
  const TrafficSpeed traffic[] = {{0, 55.0f}, {2, 50.0f}, {7, 45.0f}, {0, 20.0f}, {12, 30.0f},
                                  {9, 40.0f}};
  SegmentOverrides overrides;
  ASSERT_TRUE(tracker.ApplyToSegment(kStopSign, traffic, 3.0f, 600.0f, &overrides));
  // Control acceleration for 0, 2 and 7 from 0 mph, then the upgrade for 2 and 7 at 0 mph.
  ASSERT_EQ(overrides.vehicles.size(), 5u);
  // Overrides are grouped by cause, control first, and follow the traffic order within each group.
  // A truck under both causes therefore appears twice.
  const int32_t types[] = {0, 2, 7, 2, 7};
  const int32_t causes[] = {0, 0, 0, 1, 1};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(overrides.vehicles[i].vehicleType, types[i]);
    EXPECT_EQ(overrides.vehicles[i].cause, causes[i]);
  }
  // Entry 3 is type 2 on the upgrade. It starts from its cruise speed of 50, so the two causes
  // keep separate speeds for one type.
  EXPECT_EQ(overrides.vehicles[3].entrySpeed, 50.0f);
  EXPECT_EQ(overrides.controlMask.Bits(), (1u << 0) | (1u << 2) | (1u << 7));
  EXPECT_EQ(overrides.upgradeMask.Bits(), (1u << 2) | (1u << 7));
}

TEST(SpeedTracker, EveryOverrideHoldsAVehicle) {
  SpeedTrackerState tracker(HeavyTrucks());
  const TrafficSpeed traffic[] = {{0, 65.0f}, {1, 60.0f}, {2, 60.0f}, {3, 50.0f}, {4, 70.0f}};
  // Rising, level and falling stretches alternate, so upgrades begin, fade and begin again, partly
  // while types still accelerate from the stop sign.
  const float grades[] = {0.0f, 2.0f, 6.0f, 6.0f, -3.0f, 1.0f, 0.0f, 4.0f, 0.0f, 0.0f};
  for (int roadway = 0; roadway < 3; ++roadway) {
    tracker.StartRoadway();
    for (float grade : grades) {
      // A fresh object per sub-segment ensures that a vehicle found here was put there by this
      // call.
      SegmentOverrides overrides;
      if (tracker.ApplyToSegment(kStopSign, traffic, grade, 300.0f, &overrides)) {
        EXPECT_FALSE(overrides.vehicles.empty());
        for (const VehicleOverrideValues& vehicle : overrides.vehicles) {
          EXPECT_TRUE(std::isfinite(vehicle.entrySpeed));
        }
      }
    }
  }
}

// A type can be named in the control mask with no control override to go with it. The energy sum
// must then count all its vehicles, not drop the affected ones.
TEST(SpeedTracker, TypesBackAtCruiseSpeedKeepTheirWholeEmissionOnALaterUpgrade) {
  SpeedTrackerState tracker(HeavyTrucks());
  const TrafficSpeed traffic[] = {{0, 30.0f}, {2, 50.0f}};
  SegmentOverrides overrides;
  // Both types reach cruise speed on one long sub-segment and are done together.
  ASSERT_TRUE(tracker.ApplyToSegment(kStopSign, traffic, 0.0f, 50000.0f, &overrides));
  EXPECT_EQ(overrides.vehicles.size(), 2u);
  EXPECT_FALSE(tracker.ApplyToSegment(kStopSign, traffic, 0.0f, 100.0f, &overrides));
  // The upgrade's override still names both in its control mask, without a control override.
  ASSERT_TRUE(tracker.ApplyToSegment(kStopSign, traffic, 4.0f, 1000.0f, &overrides));
  ASSERT_EQ(overrides.vehicles.size(), 1u);
  EXPECT_EQ(overrides.vehicles[0].vehicleType, 2);
  EXPECT_EQ(overrides.vehicles[0].cause, kCauseUpgrade);
  EXPECT_TRUE(overrides.controlMask.Contains(0));
  EXPECT_TRUE(overrides.controlMask.Contains(2));

  const FlowRecordValues autos = Flow(0, 1000, 30.0f);
  const FlowRecordValues trucks = Flow(2, 100, 50.0f);
  const FlowRecordValues flows[] = {autos, trucks};
  // This input combines a nonzero affected count with a control mask naming both types, while the
  // only vehicle override is the truck's upgrade.
  SegmentEmissionInput input = {kEntryHourly, 0, kStopSign.vehiclesAffected,
                                overrides.controlMask, overrides.upgradeMask, 4.0f, 1000.0f};
  // Expected: all autos steady at 30 mph, all trucks on the upgrade override.
  const FlowRecordValues autosOnly[] = {autos};
  const double steadyAutos =
      SegmentEmissionEnergy({kEntryHourly, 0, 0, {}, {}, 4.0f, 1000.0f}, autosOnly, {}, {}).energy;
  SegmentEmissionInput trucksOnUpgrade = {kEntryHourly, 0, 0, {}, {}, 4.0f, 1000.0f};
  // The reference for trucks has no affected vehicles and no control mask, so the upgrade override
  // applies to the whole flow.
  trucksOnUpgrade.upgradeMask.Add(2);
  const FlowRecordValues trucksOnly[] = {trucks};
  const double upgradeTrucks =
      SegmentEmissionEnergy(trucksOnUpgrade, trucksOnly, {}, overrides.vehicles).energy;
  // Were the truck energy zero, the final comparison would pass on the autos alone.
  EXPECT_GT(upgradeTrucks, 0.0);
  const double expected = steadyAutos + upgradeTrucks;
  EXPECT_NEAR(SegmentEmissionEnergy(input, flows, {}, overrides.vehicles).energy, expected,
              expected * 1e-6);
}

}  // namespace
}  // namespace calcsnd
