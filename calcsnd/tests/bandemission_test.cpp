// Band emission of a sub-segment and what reaches a receiver through a path's attenuations.
#include <calcsnd/bandemission.h>

#include <gtest/gtest.h>

#include "flowrecord.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace calcsnd {
namespace {

// The result is the truck mask an emission is built with. Naming a type twice changes nothing,
// because Add only sets that type's bit.
FVehicleTypeMask Trucks(std::initializer_list<int32_t> types) {
  FVehicleTypeMask mask;
  for (int32_t type : types) mask.Add(type);
  return mask;
}

// Row 0 weights the tire energy, row 1 the engine's and row 2 the stack's, with the same value in
// every band. A row of 1 beside two rows of 0 therefore lets a test see one path on its own.
void FillWeights(AttenuationWeights& weights, float tire, float engine, float stack) {
  for (int band = 0; band < kBandCount; ++band) {
    weights[0][band] = tire;
    weights[1][band] = engine;
    weights[2][band] = stack;
  }
}

// Both vehicle masks are empty and no vehicles are affected, so traffic given with this input only
// cruises. Tests that need acceleration copy it and set vehiclesAffected and a mask bit. The
// closing 0 and 1000 come back as arguments of AverageOverrideSpeedOverRange in
// AcceleratingShareBehindAControl, so the two places must change together.
constexpr SegmentEmissionInput kHourlyAverage = {kEntryHourly, 0, 0, {}, {}, 0.0f, 1000.0f};

class BandEmission : public testing::Test {
 protected:
  // Only heavy trucks count as trucks here; a test that needs another truck type builds its own
  // emission.
  std::unique_ptr<SegmentBandEmission> emission =
      std::make_unique<SegmentBandEmission>(Trucks({kHeavyTrucks}));
  std::unique_ptr<ReceivedEnergy> received = std::make_unique<ReceivedEnergy>();
  AttenuationWeights ones;
  void SetUp() override { FillWeights(ones, 1.0f, 1.0f, 1.0f); }
  // Loaded user-defined vehicles live outside the fixture, so types 5 and 6 loaded by one test
  // would otherwise still be there in the next.
  void TearDown() override { ClearUserDefinedVehicles(); }
};

TEST_F(BandEmission, NoTrafficEmitsNothing) {
  emission->SetSegment(kHourlyAverage, 0, {}, {}, {});
  emission->SetAccelerating(0.0f, 1.0f);
  emission->Receive(ones, received.get());
  EXPECT_EQ(received->total, 0.0);
  for (int band = 0; band < kBandCount; ++band) EXPECT_EQ(received->perBand[band], 0.0);
}

TEST_F(BandEmission, SteadyAutosSplitBetweenTireAndEngine) {
  const FlowRecordValues flows[] = {Flow(0, 1000, 55.0f)};
  emission->SetSegment(kHourlyAverage, 0, flows, {}, {});
  // Energy goes with volume over speed: 1000 / 55 is about 18.18, times 0.0296 about 0.538, times
  // 10^6.56924 about 2.0e6 for the whole band before it is split.
  const double bandTotal = 1000.0 / 55.0 * 0.0296 * std::pow(10.0, 6.56924);
  // The ratio is upper to lower energy, so the lower part is 1 / (ratio + 1): a ratio of 3 would
  // leave a quarter below and three quarters above.
  const double lowerShare = 1.0 / (SubsourceRatio(kSubsourceRows[0][0], 1000.0) + 1.0);
  // The lower part carries a further factor of 0.54 in this band, the upper part none. The
  // tolerance is relative, 1e-5 of the band's total, since the constants above are rounded.
  EXPECT_NEAR(emission->Steady(0, 0, kReferenceBand), bandTotal * lowerShare * 0.54, bandTotal * 1e-5);
  EXPECT_NEAR(emission->Steady(0, 1, kReferenceBand), bandTotal * (1 - lowerShare), bandTotal * 1e-5);
  EXPECT_EQ(emission->CruiseSpeed(0), 55.0);
  EXPECT_EQ(emission->Volume(0), 1000.0);

  AttenuationWeights tireOnly;
  FillWeights(tireOnly, 1.0f, 0.0f, 0.0f);
  emission->Receive(tireOnly, received.get());
  // With weights of exactly 1 and 0 no rounding comes in, so the received energy can be compared
  // for equality.
  EXPECT_EQ(received->perBand[kReferenceBand], emission->Steady(0, 0, kReferenceBand));
  emission->Receive(ones, received.get());
  double sum = 0.0;
  // Autos are the only traffic, so the bands of vehicle slot 0 alone must make up the total.
  for (int band = 0; band < kBandCount; ++band) sum += received->perVehicle[0][band];
  EXPECT_DOUBLE_EQ(received->total, sum);
  // The stack weights do not reach autos.
  AttenuationWeights stackOnly;
  FillWeights(stackOnly, 0.0f, 0.0f, 1.0f);
  // The record still holds the energies of the call before; a total of 0 afterwards shows that
  // Receive starts over instead of adding to them.
  emission->Receive(stackOnly, received.get());
  EXPECT_EQ(received->total, 0.0);
}

TEST_F(BandEmission, UserVehicleOnHeavyTrucksUsesTheStack) {
  // Type 6 is set up on type 2 and must be loaded before SetSegment works out its emission.
  LoadUserDefinedVehicle({6, 2, 35.87985f, 21.019665f, 74.298135f});
  SegmentBandEmission withUser(Trucks({kHeavyTrucks, 6}));
  const FlowRecordValues flows[] = {Flow(6, 100, 50.0f)};
  withUser.SetSegment(kHourlyAverage, 0, flows, {}, {});
  EXPECT_TRUE(withUser.IsTruckType(6));
  // Heavy upper factors: at 400 Hz 0.41, where an engine has 5.37.
  EmissionModel model;
  ASSERT_TRUE(ChooseEmissionModel(6, 0, 0, &model));
  // The last argument of FlowBandEnergy picks the heavy upper factors. Taking the engine's 5.37 in
  // place of 0.41 would be wrong by a factor of about 13, far beyond the tolerance.
  EXPECT_NEAR(withUser.Steady(6, 1, 9), FlowBandEnergy(model, 100.0, 50.0, 9, true).upper, 1e-9);
  AttenuationWeights engineOnly, stackOnly;
  FillWeights(engineOnly, 0.0f, 1.0f, 0.0f);
  FillWeights(stackOnly, 0.0f, 0.0f, 1.0f);
  // A truck type's upper energy passes through the stack weights instead of the engine's, so
  // engine weights alone bring nothing, and the tire row is 0 as well.
  withUser.Receive(engineOnly, received.get());
  EXPECT_EQ(received->total, 0.0);
  withUser.Receive(stackOnly, received.get());
  EXPECT_GT(received->total, 0.0);
}

TEST_F(BandEmission, FullOpenThrottleUsesTheSecondSet) {
  const FlowRecordValues flows[] = {Flow(0, 1000, 30.0f)};
  // The 1 is the throttle set, the same number that ChooseEmissionModel takes as its third
  // argument below.
  emission->SetSegment(kHourlyAverage, 1, flows, {}, {});
  EmissionModel fullOpen;
  ASSERT_TRUE(ChooseEmissionModel(0, 0, 1, &fullOpen));
  EXPECT_NEAR(emission->Steady(0, 0, 5), FlowBandEnergy(fullOpen, 1000.0, 30.0, 5, false).lower, 1e-9);
}

TEST_F(BandEmission, AcceleratingShareBehindAControl) {
  // Type 1 has a speed, a mask bit and an override just like the autos, but no volume, so the
  // volume alone must keep it silent.
  const FlowRecordValues flows[] = {Flow(0, 1000, 55.0f), Flow(1, 0, 50.0f)};
  SegmentEmissionInput input = kHourlyAverage;
  // A percentage: of 1000 autos, 400 accelerate away from the control and 600 go on cruising.
  input.vehiclesAffected = 40;
  input.controlMask.Add(0);
  input.controlMask.Add(1);
  const VehicleOverrideValues overrides[] = {{0, 10.0f, kCauseControl}, {1, 10.0f, kCauseControl}};
  emission->SetSegment(input, 0, flows, {}, overrides);
  EmissionModel steady, full;
  ASSERT_TRUE(ChooseEmissionModel(0, 0, 0, &steady));
  ASSERT_TRUE(ChooseEmissionModel(0, 0, 1, &full));
  // The cruising 600 keep their own speed of 55 and the steady model.
  EXPECT_NEAR(emission->Steady(0, 0, 13), FlowBandEnergy(steady, 600.0, 55.0, 13, false).lower, 1e-6);
  // A type with volume 0 keeps what was read, and emits nothing.
  EXPECT_EQ(emission->Volume(1), 0.0);
  EXPECT_EQ(emission->CruiseSpeed(1), 50.0);

  // The arguments are fractions of the sub-segment, here its middle half. SetSegment must come
  // first, because the volumes and overrides used are those it was given.
  emission->SetAccelerating(0.25f, 0.75f);
  const double speed = AverageOverrideSpeedOverRange(0, 10.0f, 0.0f, 1000.0f, 55.0f, 0.25f, 0.75f);
  EXPECT_DOUBLE_EQ(emission->ControlAverageSpeed(0), speed);
  // No average is worked out for a type without volume, so its value stays 0.
  EXPECT_EQ(emission->ControlAverageSpeed(1), 0.0);
  // The accelerating 400 use the full-throttle model at their average speed over the range, not at
  // the cruise speed of 55.
  EXPECT_NEAR(emission->Accelerating(0, 1, 13), FlowBandEnergy(full, 400.0, speed, 13, false).upper,
              1e-6);
  for (int band = 0; band < kBandCount; ++band) EXPECT_EQ(emission->Accelerating(1, 0, band), 0.0);

  // Receiving adds steady and accelerating energies.
  emission->Receive(ones, received.get());
  // Four terms are enough: autos get no stack energy, type 1 emits nothing, and all weights are 1.
  const double expected = emission->Steady(0, 0, 13) + emission->Steady(0, 1, 13) +
                          emission->Accelerating(0, 0, 13) + emission->Accelerating(0, 1, 13);
  EXPECT_DOUBLE_EQ(received->perBand[13], expected);
}

TEST_F(BandEmission, StandingTrafficAndZeroAverageSpeedsEmitNothing) {
  // Volume over speed would be 1000 / 0 here, so standing traffic has to be left out before the
  // division.
  const FlowRecordValues standing[] = {Flow(0, 1000, 0.0f)};
  emission->SetSegment(kHourlyAverage, 0, standing, {}, {});
  emission->Receive(ones, received.get());
  EXPECT_EQ(received->total, 0.0);

  // A speed constraint of 0 evaluated over a piece of length 0 at the start.
  SegmentEmissionInput input = kHourlyAverage;
  // With all vehicles affected no cruising share remains, so a total of 0 can be expected of the
  // whole sub-segment.
  input.vehiclesAffected = 100;
  input.controlMask.Add(0);
  const FlowRecordValues flows[] = {Flow(0, 1000, 55.0f)};
  const VehicleOverrideValues stop[] = {{0, 0.0f, kCauseControl}};
  emission->SetSegment(input, 0, flows, {}, stop);
  // A range of no length at the start leaves the average at the constraint's own speed, 0, by
  // which no volume can be divided.
  emission->SetAccelerating(0.0f, 0.0f);
  EXPECT_TRUE(emission->NonPositiveAverageSpeed());
  emission->Receive(ones, received.get());
  EXPECT_EQ(received->total, 0.0);
  EXPECT_TRUE(std::isfinite(received->total));
}

TEST_F(BandEmission, LevelsOutsideTheModelAreLeftOut) {
  // A last coefficient of 400, against about 74 for the vehicle on heavy trucks above, takes the
  // level out of the model's range.
  LoadUserDefinedVehicle({5, 0, 0.0f, 0.0f, 400.0f});
  const FlowRecordValues flows[] = {Flow(5, 10, 50.0f)};
  emission->SetSegment(kHourlyAverage, 0, flows, {}, {});
  EXPECT_TRUE(emission->LevelOutOfRange());
  emission->Receive(ones, received.get());
  EXPECT_EQ(received->total, 0.0);
  // The flag speaks for the latest sub-segment only, so one without traffic clears it.
  emission->SetSegment(kHourlyAverage, 0, {}, {}, {});
  EXPECT_FALSE(emission->LevelOutOfRange());
}

// What one sub-segment hands to SetSegment.
struct SubSegmentTraffic {
  SegmentEmissionInput input = kHourlyAverage;
  int throttleSet = 0;
  std::vector<FlowRecordValues> flows;
  TrafficTotals totals = {};
  std::vector<VehicleOverrideValues> overrides;
};

// Everything an emission hands out after SetSegment and SetAccelerating(0.25, 0.75).
struct EmissionTables {
  std::vector<double> values;
  bool levelOutOfRange = false;
};

// SetSegment runs before SetAccelerating, which works on the segment just set. Both tables are
// then read out in a fixed order, so equal positions in two results mean the same quantity.
EmissionTables Tables(SegmentBandEmission& emission, const SubSegmentTraffic& traffic) {
  emission.SetSegment(traffic.input, traffic.throttleSet, traffic.flows, traffic.totals,
                      traffic.overrides);
  emission.SetAccelerating(0.25f, 0.75f);
  EmissionTables tables;
  tables.levelOutOfRange = emission.LevelOutOfRange();
  for (int type = 0; type < kVehicleTypeSlots; ++type) {
    tables.values.push_back(emission.Volume(type));
    tables.values.push_back(emission.CruiseSpeed(type));
    // Without overrides the average speeds are those of an earlier sub-segment (they stay).
    if (!traffic.overrides.empty()) {
      tables.values.push_back(emission.ControlAverageSpeed(type));
      tables.values.push_back(emission.UpgradeAverageSpeed(type));
    }
    for (int subsource = 0; subsource < kSubsourceCount; ++subsource) {
      for (int band = 0; band < kBandCount; ++band) {
        tables.values.push_back(emission.Steady(type, subsource, band));
        tables.values.push_back(emission.Accelerating(type, subsource, band));
      }
    }
  }
  return tables;
}

// A fresh emission's tables for the traffic: what a kept result must equal bit for bit.
EmissionTables FreshTables(const SubSegmentTraffic& traffic) {
  // It is built with the same truck mask as the shared emission; with another mask the tables
  // could differ for a reason that has nothing to do with reuse.
  SegmentBandEmission fresh(Trucks({kHeavyTrucks}));
  return Tables(fresh, traffic);
}

void ExpectSameTables(const EmissionTables& got, const EmissionTables& expected) {
  EXPECT_EQ(got.levelOutOfRange, expected.levelOutOfRange);
  // The sizes must agree before the loop indexes both vectors.
  ASSERT_EQ(got.values.size(), expected.values.size());
  size_t differing = 0;
  for (size_t i = 0; i < got.values.size(); ++i) {
    // Bytes are compared, not values: 0.0 and -0.0 count as different, and identical NaNs as
    // equal. Counting gives one failure in place of one for each number.
    if (std::memcmp(&got.values[i], &expected.values[i], sizeof(double)) != 0) ++differing;
  }
  EXPECT_EQ(differing, 0u);
}

// One sub-segment after another through one emission, as the receivers of a run visit them:
// the second differs from the first in one thing the emission depends on, then the first comes
// again. Each must give what a fresh emission gives. The first is reused on its return; a
// change of grade alone is reused at once (only the accelerating emission reads it); after the
// user-defined vehicles were loaded again the first is not the one kept before.
TEST_F(BandEmission, KeptSteadyEmissionsAreThoseOfTheirOwnTraffic) {
  SubSegmentTraffic hourly;
  hourly.flows = {Flow(0, 1000, 55.0f), Flow(2, 100, 50.0f)};
  SubSegmentTraffic percent;
  percent.input.entryType = kEntryPercent;
  // The hourly fields stay 0, so the volumes can only come from the shares: 90 percent of 1500 is
  // 1350 autos, and 10 percent is 150 of type 2.
  percent.flows = {Flow(0, 0, 0.0f), Flow(2, 0, 0.0f)};
  percent.flows[0].percent = 90;
  percent.flows[0].percentSpeed = 55.0f;
  percent.flows[1].percent = 10;
  percent.flows[1].percentSpeed = 50.0f;
  percent.totals.totalHourlyVolume = 1500;
  SubSegmentTraffic control = hourly;
  control.input.vehiclesAffected = 40;
  control.input.controlMask.Add(0);
  control.overrides = {{0, 10.0f, kCauseControl}};
  SubSegmentTraffic user;
  user.flows = {Flow(5, 300, 45.0f)};

  struct Case {
    const char* name;
    SubSegmentTraffic first;
    std::function<void(SubSegmentTraffic&)> change;
    std::function<void()> between;  // runs after the first sub-segment
    // Expected SteadyReuses after three visits: 1 when only the returning first is reused, 2 when
    // the second is too.
    int reuses;
  };
  const auto nothing = [] {};
  const Case cases[] = {
      {"another volume", hourly, [](SubSegmentTraffic& t) { t.flows[0].hourlyVolume = 1001; },
       nothing, 1},
      {"a speed one step higher", hourly,
       [](SubSegmentTraffic& t) { t.flows[1].hourlySpeed = std::nextafter(50.0f, 100.0f); },
       nothing, 1},
      {"another vehicle type", hourly, [](SubSegmentTraffic& t) { t.flows[1].vehicleType = 1; },
       nothing, 1},
      {"one record less", hourly, [](SubSegmentTraffic& t) { t.flows.pop_back(); }, nothing, 1},
      {"another pavement", hourly, [](SubSegmentTraffic& t) { t.input.pavementType = 3; }, nothing,
       1},
      {"full open throttle", hourly, [](SubSegmentTraffic& t) { t.throttleSet = 1; }, nothing, 1},
      {"another total hourly volume", percent,
       [](SubSegmentTraffic& t) { t.totals.totalHourlyVolume = 1600; }, nothing, 1},
      {"another entry type", percent, [](SubSegmentTraffic& t) { t.input.entryType = kEntryHourly; },
       nothing, 1},
      {"on an upgrade", hourly,
       [](SubSegmentTraffic& t) {
         t.input.upgradeMask.Add(0);
         t.overrides = {{0, 50.0f, kCauseUpgrade}};
       },
       nothing, 1},
      {"another affected share", control, [](SubSegmentTraffic& t) { t.input.vehiclesAffected = 60; },
       nothing, 1},
      {"in the control mask without a control override", control,
       [](SubSegmentTraffic& t) { t.overrides.clear(); }, nothing, 1},
      {"another grade only", control, [](SubSegmentTraffic& t) { t.input.grade = 0.04f; }, nothing,
       2},
      {"the user vehicles loaded again", user, [](SubSegmentTraffic&) {},
       [] { LoadUserDefinedVehicle({5, 0, 30.0f, 20.0f, 60.0f}); }, 1},
  };
  // The case that loads type 5 again stands last, so the coefficients set here hold for all cases
  // before it.
  LoadUserDefinedVehicle({5, 0, 35.0f, 25.0f, 65.0f});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new emission for each case starts the reuse count at 0 and keeps nothing from the case
    // before.
    SegmentBandEmission shared(Trucks({kHeavyTrucks}));
    SubSegmentTraffic second = c.first;
    c.change(second);
    const EmissionTables first = Tables(shared, c.first);
    ExpectSameTables(first, FreshTables(c.first));
    // The first comparison must be finished by now: FreshTables computes with the user vehicles
    // loaded at the time of its call.
    c.between();
    ExpectSameTables(Tables(shared, second), FreshTables(second));
    const EmissionTables again = Tables(shared, c.first);
    ExpectSameTables(again, FreshTables(c.first));
    EXPECT_EQ(shared.SteadyReuses(), c.reuses);
    // The change matters: the second sub-segment does not emit what the first does.
    EXPECT_NE(FreshTables(second).values, first.values);
  }
}

// A run visits far more sub-segments than the emission keeps: whatever was let go is computed
// again, never confused with another.
TEST_F(BandEmission, ManyDifferentTrafficsStayApart) {
  SegmentBandEmission shared(Trucks({kHeavyTrucks}));
  for (int round = 0; round < 2; ++round) {
    // Volumes 100, 102 up to 298 make 100 different traffics, and two rounds make 200 visits.
    for (int32_t volume = 100; volume < 300; volume += 2) {
      SubSegmentTraffic traffic;
      // Type and speed change along with the volume: 100 gives type 0 at 42, 102 gives type 2 at
      // 44.
      traffic.flows = {Flow(volume % 5, volume, 40.0f + volume % 7)};
      SCOPED_TRACE(volume);
      ExpectSameTables(Tables(shared, traffic), FreshTables(traffic));
    }
  }
  // Each visit is either computed or reused, so the counts add up to 200. How they divide is left
  // open, as it depends on how many results are kept.
  EXPECT_EQ(shared.SteadyComputations() + shared.SteadyReuses(), 200);
}

}  // namespace
}  // namespace calcsnd
