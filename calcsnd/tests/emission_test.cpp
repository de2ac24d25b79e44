// The emission model: its tables, levels, spectra, subsource splits, traffic volumes, the
// emission of a sub-segment and the geometry factor.
#include <calcsnd/emission.h>

#include <gtest/gtest.h>

#include "flowrecord.h"

#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

namespace calcsnd {
namespace {

// Comparing bytes rather than fields makes this an exact test: two rows count as the same only if
// no coefficient differs in even its last bit, and 0.0 differs from -0.0.
bool SameRow(const SpectrumRow& x, const SpectrumRow& y) {
  return std::memcmp(&x, &y, sizeof x) == 0;
}

// Walks the whole three-way table and keeps a pointer to the first row met of each distinct
// content, so the final size is the number of different rows. The pointers refer to the static
// table itself; nothing is copied. A typing error in one of several rows meant to be equal adds an
// entry and pushes the count above 17.
TEST(EmissionTables, SeventeenDistinctSpectrumRowsCoverEveryTypePavementAndSet) {
  std::vector<const SpectrumRow*> distinct;
  for (int v = 0; v < kStandardVehicleTypes; ++v)
    for (int p = 0; p < kPavementTypes; ++p)
      for (int k = 0; k < kThrottleSets; ++k) {
        const SpectrumRow& row = kSpectrumRows[v][p][k];
        bool known = false;
        for (const SpectrumRow* seen : distinct) known = known || SameRow(*seen, row);
        if (!known) distinct.push_back(&row);
      }
  EXPECT_EQ(distinct.size(), 17u);
  // Heavy trucks in set 1: the rows of average and of the other pavements differ in b_5 only.
  const SpectrumRow& average = kSpectrumRows[2][0][1];
  for (int p = 1; p < kPavementTypes; ++p) {
    const SpectrumRow& other = kSpectrumRows[2][p][1];
    EXPECT_EQ(std::memcmp(average.a, other.a, sizeof average.a), 0);
    // The comparison result must itself equal "i is not 5". This fails both when another
    // coefficient differs and when b[5] happens to agree with the average row.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(average.b[i] == other.b[i], i != 5) << i;
    EXPECT_EQ(other.b[5], 4.337165);
  }
  EXPECT_EQ(kSpectrumRows[3][2][0].b[6], -0.2825557);
}

// The slope depends on the vehicle type alone: each pavement is compared with pavement 0, and set
// 1 with set 0. The reference level may vary with pavement but not with the set, apart from the
// one case below.
TEST(EmissionTables, LevelConstantsAndTheirOneException) {
  for (int v = 0; v < kStandardVehicleTypes; ++v)
    for (int p = 0; p < kPavementTypes; ++p) {
      const LevelConstants& set0 = kStandardLevelConstants[v][p][0];
      const LevelConstants& set1 = kStandardLevelConstants[v][p][1];
      EXPECT_EQ(set0.slope, kStandardLevelConstants[v][0][0].slope);
      EXPECT_EQ(set0.slope, set1.slope);
      // For type 3 on pavement 0 the two sets differ by 0.000001. The exact comparisons pin both
      // values, so aligning them with each other breaks this test and the one that checks which
      // set was chosen.
      if (v == 3 && p == 0) {
        EXPECT_EQ(set0.referenceLevel, 38.006238);
        EXPECT_EQ(set1.referenceLevel, 38.006239);
      } else {
        EXPECT_EQ(set0.referenceLevel, set1.referenceLevel) << v << " " << p;
      }
    }
  EXPECT_EQ(kStandardLevelConstants[2][3][1].minimumLevel, 80.0);
  EXPECT_EQ(kStandardLevelConstants[4][1][0].referenceLevel, 10.013879);
}

TEST(EmissionTables, BandTables) {
  EXPECT_EQ(kBandCentreFrequencies[0], 50.0);
  EXPECT_EQ(kBandCentreFrequencies[kReferenceBand], 1000.0);
  EXPECT_EQ(kBandCentreFrequencies[23], 10000.0);
  // Starts at 1 because each centre frequency is compared with its predecessor; equal neighbours
  // fail too.
  for (int band = 1; band < kBandCount; ++band)
    EXPECT_GT(kBandCentreFrequencies[band], kBandCentreFrequencies[band - 1]);
  EXPECT_EQ(kLowerSubsourceFactors[23], 0.36);
  // These pairs pin the band at which each upper table changes: the normal factors reach 1.0 at
  // index 12, the heavy ones already at index 11.
  EXPECT_EQ(kUpperSubsourceFactors[11], 1.02);
  EXPECT_EQ(kUpperSubsourceFactors[12], 1.0);
  EXPECT_EQ(kHeavyUpperSubsourceFactors[10], 0.41);
  EXPECT_EQ(kHeavyUpperSubsourceFactors[11], 1.0);
  EXPECT_EQ(kSubsourceRows[2][1].c[4], -8519.429646);
  EXPECT_EQ(std::memcmp(&kSubsourceRows[0][0], &kSubsourceRows[0][1], sizeof(SubsourceRow)), 0);
}

const LevelConstants& AutosAverage() { return kStandardLevelConstants[0][0][0]; }
const SpectrumRow& AutosAverageSpectrum() { return kSpectrumRows[0][0][0]; }

// Follows one level through the formula. At 55 the autos level is 73.8114, the 1000 Hz spectrum
// adjustment is -8.1191, and their sum is 65.6924. The energy is 10 to the power of a tenth of the
// level, without the spectrum part, hence the exponents 7.38114 and 5.0128316. Speed 0 is a valid
// input and gives a finite level.
TEST(EmissionModel, AutosOnAveragePavement) {
  EXPECT_NEAR(EmissionLevel(AutosAverage(), 0.0), 50.128316, 1e-9);
  EXPECT_NEAR(EmissionLevel(AutosAverage(), 55.0), 73.8114, 5e-5);
  EXPECT_NEAR(SpectrumAdjustment(AutosAverageSpectrum(), 55.0, 1000.0), -8.1191, 5e-5);
  const double level =
      SpectrumAdjustment(AutosAverageSpectrum(), 55.0, 1000.0) + EmissionLevel(AutosAverage(), 55.0);
  EXPECT_NEAR(level, 65.6924, 5e-5);
  // The tolerance looks wide, but the energy is about 2.4e7, so 1e3 is only some 0.004 percent.
  // That covers the rounding of the exponent to five decimals.
  EXPECT_NEAR(EmissionEnergy(AutosAverage(), 55.0), std::pow(10.0, 7.38114), 1e3);
  EXPECT_NEAR(EmissionEnergy(AutosAverage(), 0.0), std::pow(10.0, 5.0128316), 1e-3);
}

// The ratio r becomes the lower subsource's share as 1 / (1 + r). For autos at 500 Hz, 1 /
// 1.373224 = 0.728213, which leaves 0.271787 for the upper subsource. For heavy trucks the lower
// share is 0.627019.
TEST(EmissionModel, SubsourceRatios) {
  const double autos = SubsourceRatio(kSubsourceRows[0][0], 500.0);
  EXPECT_NEAR(autos, 0.373224, 5e-7);
  EXPECT_NEAR(1.0 / (autos + 1.0), 0.728213, 5e-7);
  const double heavy = SubsourceRatio(kSubsourceRows[2][0], 500.0);
  EXPECT_NEAR(heavy, 0.594848, 5e-7);
  EXPECT_NEAR(1.0 / (heavy + 1.0), 0.627019, 5e-7);
}

// One record carries the inputs of the four entry types at once, each with its own speed, so
// reading the wrong field shows up as a wrong number.
TEST(TrafficEntry, VolumesPerEntryType) {
  FlowRecordValues record = Flow(0, 500, 50.0f);
  record.percent = 10;
  record.percentSpeed = 51.0f;
  record.ldnDayPercent = 80;
  record.ldnNightPercent = 20;
  record.ldnSpeed = 52.0f;
  record.ldenDayPercent = 70;
  record.ldenEveningPercent = 10;
  record.ldenNightPercent = 20;
  record.ldenSpeed = 53.0f;
  const TrafficTotals totals = {2000, 10000, 10000};
  EXPECT_EQ(FlowVolumePerHour(kEntryHourly, record, totals), 500.0);
  // Ten percent of the hourly total of 2000 is 200.
  EXPECT_NEAR(FlowVolumePerHour(kEntryPercent, record, totals), 200.0, 1e-9);
  // Night traffic counts tenfold and the sum is spread over 24 hours: (8000 + 10 * 2000) / 24 =
  // 1166.67.
  EXPECT_NEAR(FlowVolumePerHour(kEntryLdn, record, totals), 1166.67, 5e-3);
  // The evening share counts threefold here: (7000 + 3 * 1000 + 10 * 2000) / 24 = 1250.
  EXPECT_NEAR(FlowVolumePerHour(kEntryLden, record, totals), 1250.0, 1e-9);
  // An entry type outside 0 to 3 yields volume 0, and below speed 0, rather than an error. Such a
  // flow then adds no energy.
  EXPECT_EQ(FlowVolumePerHour(4, record, totals), 0.0);
  EXPECT_EQ(FlowVolumePerHour(-1, record, totals), 0.0);
  const float speeds[] = {50.0f, 51.0f, 52.0f, 53.0f};
  for (int entry = 0; entry < 4; ++entry) EXPECT_EQ(FlowSpeed(entry, record), speeds[entry]);
  EXPECT_EQ(FlowSpeed(7, record), 0.0f);
  // A huge total does not wrap around in the percent product.
  record.percent = 100;
  // The product 100 * 2000000000 is 2e11, far beyond a 32-bit integer, so it has to be formed in a
  // wider type before the division by 100.
  EXPECT_EQ(FlowVolumePerHour(kEntryPercent, record, {2000000000, 0, 0}), 2000000000.0);
}

// Number 9 stands for no vehicle type. Adding or removing it leaves the bits untouched, and
// Contains denies it even when bit 9 is set by assigning a raw value. Code that reads Bits()
// directly does not get this protection.
TEST(VehicleTypeMask, NoneNeverBelongs) {
  FVehicleTypeMask mask;
  mask.Add(9);
  EXPECT_EQ(mask.Bits(), 0u);
  EXPECT_FALSE(mask.Contains(9));
  mask = 0xFFFFFFFFu;
  EXPECT_FALSE(mask.Contains(9));
  mask.Remove(9);
  EXPECT_EQ(mask.Bits(), 0xFFFFFFFFu);
  mask.Remove(2);
  EXPECT_FALSE(mask.Contains(2));
  EXPECT_TRUE(mask.Contains(3));
  // Numbers are taken modulo 32.
  FVehicleTypeMask wrapped;
  wrapped.Add(33);
  EXPECT_TRUE(wrapped.Contains(1));
}

// SetAll fills only the low 16 bits, while Complement flips all 32 and leaves its object
// unchanged. Unite and Intersect do alter the object they are called on.
TEST(VehicleTypeMask, SetOperations) {
  FVehicleTypeMask all;
  all.SetAll();
  EXPECT_EQ(all.Bits(), 65535u);
  FVehicleTypeMask a(0b0110), b(0b0011);
  EXPECT_TRUE(a.Intersects(b));
  EXPECT_FALSE(a.Intersects(FVehicleTypeMask(0b1000)));
  EXPECT_EQ(a.Complement().Bits(), ~0b0110u);
  // Unite runs on a temporary copy so that a stays 0b0110. Called on a itself, it would make a
  // 0b0111, and the Intersect below would give 0b0011 instead of 0b0010.
  const FVehicleTypeMask unitedCopy = FVehicleTypeMask(a).Unite(b);
  EXPECT_EQ(unitedCopy.Bits(), 0b0111u);
  const FVehicleTypeMask intersected = a.Intersect(b);
  EXPECT_EQ(intersected.Bits(), 0b0010u);
  EXPECT_EQ(a.Bits(), 0b0010u);
  a.Clear();
  EXPECT_EQ(a.Bits(), 0u);
}

// The user vehicle slots are shared by the whole test process. Clearing them in TearDown also
// covers a test that stops early at a failed ASSERT, so its vehicles cannot reach the next test.
class UserVehicles : public testing::Test {
 protected:
  void TearDown() override { ClearUserDefinedVehicles(); }
};

// Slots exist for the numbers 5 to 8 only, and other numbers give a null pointer. An existing slot
// may still be undefined, as with 6, whose base type 9 is no standard type. Callers therefore have
// to check both the pointer and the defined flag.
TEST_F(UserVehicles, SlotsComeFromStandardBasedElementsOnly) {
  ClearUserDefinedVehicles();
  LoadUserDefinedVehicle({5, 2, 30.0f, 20.0f, 70.0f});
  LoadUserDefinedVehicle({6, 9, 30.0f, 20.0f, 70.0f});
  LoadUserDefinedVehicle({4, 0, 1.0f, 1.0f, 1.0f});   // not a user number: passed over
  LoadUserDefinedVehicle({12, 0, 1.0f, 1.0f, 1.0f});  // likewise
  ASSERT_TRUE(UserDefinedVehicleSlot(5)->defined);
  EXPECT_EQ(UserDefinedVehicleSlot(5)->baseType, 2);
  EXPECT_EQ(UserDefinedVehicleSlot(5)->constants.referenceLevel, 20.0);
  EXPECT_FALSE(UserDefinedVehicleSlot(6)->defined);
  EXPECT_EQ(UserDefinedVehicleSlot(4), nullptr);
  EXPECT_EQ(UserDefinedVehicleSlot(9), nullptr);

  EmissionModel model;
  ASSERT_TRUE(ChooseEmissionModel(5, 1, 1, &model));
  // A user vehicle supplies only its level constants; spectrum and subsource rows come from its
  // base type, here 2. The model points into the slot instead of holding a copy, so it is not a
  // snapshot of the vehicle.
  EXPECT_EQ(model.constants, &UserDefinedVehicleSlot(5)->constants);
  EXPECT_EQ(model.spectrum, &kSpectrumRows[2][1][1]);
  EXPECT_EQ(model.subsource, &kSubsourceRows[2][1]);
  EXPECT_EQ(model.baseType, 2);
  EXPECT_FALSE(ChooseEmissionModel(6, 0, 0, &model));
  EXPECT_FALSE(ChooseEmissionModel(9, 0, 0, &model));

  // A later element for the same number replaces it; an element with base 9 undefines it.
  LoadUserDefinedVehicle({5, 9, 0.0f, 0.0f, 0.0f});
  EXPECT_FALSE(UserDefinedVehicleSlot(5)->defined);
}

// Clearing resets the base type to 9 as well as the flag. A flow that still names type 7 is then
// skipped and gives energy 0, not the energy of the old vehicle.
TEST_F(UserVehicles, ReloadingForgetsTheVehiclesOfAnEarlierRun) {
  LoadUserDefinedVehicle({7, 0, 41.0f, 1.0f, 50.0f});
  ClearUserDefinedVehicles();
  for (int number = 5; number <= 8; ++number) {
    EXPECT_FALSE(UserDefinedVehicleSlot(number)->defined);
    EXPECT_EQ(UserDefinedVehicleSlot(number)->baseType, 9);
  }
  const FlowRecordValues flows[] = {Flow(7, 1000, 55.0f)};
  EXPECT_EQ(SegmentEmissionEnergy({kEntryHourly, 0, 0, {}, {}, 0, 100}, flows, {}, {}).energy, 0.0);
}

// Both masks are derived from the elements alone, without loading the slots. Types 0 to 4 are
// defined from the start; 6, 7 and 8 join them, while 5 has base 9 and stays out. Heavy trucks are
// type 2 plus the user types built on it, so type 2 remains even for an empty list.
TEST(VehicleTypeMask, DefinedAndHeavyTruckTypesOfARun) {
  const EmissionElementValues elements[] = {
      {5, 9, 0, 0, 0}, {6, 2, 1, 1, 1}, {7, 0, 1, 1, 1}, {8, 2, 1, 1, 1}};
  FVehicleTypeMask defined;
  AddDefinedVehicleTypes(elements, &defined);
  EXPECT_EQ(defined.Bits(), 0b111011111u);
  EXPECT_EQ(HeavyTruckTypes(elements).Bits(), (1u << 2) | (1u << 6) | (1u << 8));
  EXPECT_EQ(HeavyTruckTypes({}).Bits(), 1u << 2);
}

// A bad pavement, throttle set or vehicle number makes the choice return false instead of indexing
// outside the tables. The result must be checked before the model is used.
TEST(EmissionModelChoice, OutOfRangeInputsContributeNothing) {
  EmissionModel model;
  EXPECT_FALSE(ChooseEmissionModel(0, 4, 0, &model));
  EXPECT_FALSE(ChooseEmissionModel(0, -1, 0, &model));
  EXPECT_FALSE(ChooseEmissionModel(0, 0, 2, &model));
  EXPECT_FALSE(ChooseEmissionModel(-3, 0, 0, &model));
  ASSERT_TRUE(ChooseEmissionModel(3, 0, 1, &model));
  // This value occurs only in set 1 for type 3 on pavement 0, so it proves that the throttle
  // argument selects the row.
  EXPECT_EQ(model.constants->referenceLevel, 38.006239);
}

TEST(FlowBandEnergy, SplitsThe1000HzEnergyBetweenTheSubsources) {
  EmissionModel autos;
  ASSERT_TRUE(ChooseEmissionModel(0, 0, 0, &autos));
  const SubsourceEnergies band = FlowBandEnergy(autos, 1000.0, 55.0, kReferenceBand, false);
  // Energy is volume over speed, times 0.0296, times 10 to the power of a tenth of the level
  // 65.6924. That is 18.18 * 0.0296 * 3.709e6, about 1.996e6.
  const double total = 1000.0 / 55.0 * 0.0296 * std::pow(10.0, 6.56924);
  const double lowerShare = 1.0 / (SubsourceRatio(kSubsourceRows[0][0], 1000.0) + 1.0);
  // The band factors apply after the split, 0.54 to the lower part and 1.0 to the upper. The two
  // results therefore need not add up to the total.
  EXPECT_NEAR(band.lower, total * lowerShare * 0.54, total * 1e-5);
  EXPECT_NEAR(band.upper, total * (1.0 - lowerShare) * 1.0, total * 1e-5);
  // Heavy upper factors at 400 Hz: 0.41 instead of 5.37.
  EmissionModel heavy;
  ASSERT_TRUE(ChooseEmissionModel(2, 0, 0, &heavy));
  const SubsourceEnergies normal = FlowBandEnergy(heavy, 100.0, 60.0, 9, false);
  const SubsourceEnergies heavyUpper = FlowBandEnergy(heavy, 100.0, 60.0, 9, true);
  EXPECT_EQ(normal.lower, heavyUpper.lower);
  EXPECT_NEAR(heavyUpper.upper / normal.upper, 0.41 / 5.37, 1e-12);
  // No energy for a standing or absent flow, nor outside the bands.
  for (auto [volume, speed, bandIndex] : {std::tuple{1000.0, 0.0, 13}, std::tuple{0.0, 50.0, 13},
                                          std::tuple{-5.0, 50.0, 13}, std::tuple{100.0, 50.0, 24}}) {
    // Speed 0 would otherwise divide by zero, and band 24 lies one past the last index, 23. A zero
    // or negative volume is treated as no traffic.
    const SubsourceEnergies none = FlowBandEnergy(autos, volume, speed, bandIndex, false);
    EXPECT_EQ(none.lower, 0.0);
    EXPECT_EQ(none.upper, 0.0);
  }
}

// The base case of the segment tests: hourly entry, pavement 0, no affected vehicles, empty masks,
// grade 0 and length 1000. Tests change single fields of the returned copy.
SegmentEmissionInput HourlyAverage() {
  return {kEntryHourly, 0, 0, FVehicleTypeMask(), FVehicleTypeMask(), 0.0f, 1000.0f};
}

// Same figures as the 1000 Hz band energy above, but without a subsource split or its factors:
// 1.996e6, which is 63.00 dB.
TEST(SegmentEmission, ThousandAutosAt55Mph) {
  const FlowRecordValues flows[] = {Flow(0, 1000, 55.0f)};
  const SegmentEmissionResult result = SegmentEmissionEnergy(HourlyAverage(), flows, {}, {});
  EXPECT_FALSE(result.levelOutOfRange);
  EXPECT_NEAR(result.energy, 1.996e6, 1e3);
  EXPECT_NEAR(10.0 * std::log10(result.energy), 63.00, 5e-3);
  // The sum is single precision.
  EXPECT_EQ(result.energy, static_cast<double>(static_cast<float>(result.energy)));
}

// A repeated type is ignored, not summed. The other records name no type or lack a positive volume
// or speed. Exact equality holds because skipped flows add no term to the single-precision sum.
TEST(SegmentEmission, OnlyTheFirstRecordOfATypeCountsAndEmptyFlowsAddNothing) {
  const double single =
      SegmentEmissionEnergy(HourlyAverage(), std::vector{Flow(0, 1000, 55.0f)}, {}, {}).energy;
  const std::vector<FlowRecordValues> flows = {Flow(0, 1000, 55.0f), Flow(0, 5000, 30.0f),
                                               Flow(9, 1000, 55.0f), Flow(1, 0, 55.0f),
                                               Flow(2, -10, 55.0f), Flow(3, 100, 0.0f)};
  EXPECT_EQ(SegmentEmissionEnergy(HourlyAverage(), flows, {}, {}).energy, single);
  EXPECT_EQ(SegmentEmissionEnergy(HourlyAverage(), {}, {}, {}).energy, 0.0);
}

// A minimum level of 400 means an energy near 10 to the 40th, above the largest float of about
// 3.4e38. The flow is dropped and flagged, so the sum stays finite and equals that of the autos
// alone.
TEST(SegmentEmission, ExtremeUserConstantsFailTheLevelCheckAndAreLeftOut) {
  LoadUserDefinedVehicle({6, 0, 0.0f, 0.0f, 400.0f});
  const std::vector<FlowRecordValues> flows = {Flow(0, 1000, 55.0f), Flow(6, 10, 50.0f)};
  const SegmentEmissionResult result = SegmentEmissionEnergy(HourlyAverage(), flows, {}, {});
  // Cleared before the checks because this test does not use the fixture that would do it.
  ClearUserDefinedVehicles();
  EXPECT_TRUE(result.levelOutOfRange);
  EXPECT_NEAR(result.energy, 1.996e6, 1e3);
  EXPECT_TRUE(std::isfinite(result.energy));
}

// With 40 percent affected, 600 of the 1000 autos stay steady at 55 and 400 accelerate in throttle
// set 1. Trucks are in both masks, so 40 of 100 take the control speed and the other 60 the
// upgrade speed, leaving no steady trucks.
TEST(SegmentEmission, OverriddenTypesSplitIntoSteadyAndAcceleratingShares) {
  const std::vector<FlowRecordValues> flows = {Flow(0, 1000, 55.0f), Flow(2, 100, 55.0f)};
  SegmentEmissionInput input = HourlyAverage();
  input.vehiclesAffected = 40;
  input.controlMask.Add(0);
  input.controlMask.Add(2);
  input.upgradeMask.Add(2);
  const VehicleOverrideValues overrides[] = {{0, 15.0f, kCauseControl}, {2, 20.0f, kCauseControl},
                                             {2, 40.0f, kCauseUpgrade}};

  EmissionModel autos0, autos1, heavy1;
  ASSERT_TRUE(ChooseEmissionModel(0, 0, 0, &autos0));
  ASSERT_TRUE(ChooseEmissionModel(0, 0, 1, &autos1));
  ASSERT_TRUE(ChooseEmissionModel(2, 0, 1, &heavy1));
  auto term = [](const EmissionModel& model, double volume, double speed) {
    // The level is rounded to float before the power is taken. Near 65 that rounding alone can
    // shift the energy by almost 1e-6 of its value, which is the tolerance used below.
    const float level = static_cast<float>(SpectrumAdjustment(*model.spectrum, speed, 1000.0) +
                                           EmissionLevel(*model.constants, speed));
    return volume / speed * 0.0296 * std::pow(10.0, level / 10.0);
  };
  const double autoSpeed = AverageOverrideSpeed(0, 15.0f, 0.0f, 1000.0f, 55.0f);
  const double heavyControlSpeed = AverageOverrideSpeed(2, 20.0f, 0.0f, 1000.0f, 55.0f);
  const double heavyUpgradeSpeed = AverageOverrideSpeed(2, 40.0f, 0.0f, 1000.0f, 55.0f);
  const double expected = term(autos0, 600.0, 55.0) + term(autos1, 400.0, autoSpeed) +
                          term(heavy1, 40.0, heavyControlSpeed) +
                          term(heavy1, 60.0, heavyUpgradeSpeed);
  EXPECT_NEAR(SegmentEmissionEnergy(input, flows, {}, overrides).energy, expected, expected * 1e-6);

  // Without its overrides the heavy truck of the upgrade mask adds nothing at all.
  const VehicleOverrideValues autosOnly[] = {{0, 15.0f, kCauseControl}};
  const double withoutTrucks =
      term(autos0, 600.0, 55.0) + term(autos1, 400.0, autoSpeed);
  EXPECT_NEAR(SegmentEmissionEnergy(input, flows, {}, autosOnly).energy, withoutTrucks,
              withoutTrucks * 1e-6);
}

// Contrast with a type in the upgrade mask, which loses its traffic when it has no override. For a
// type in the control mask only, the missing 40 percent returns to the steady part: 600 + 400
// autos, both at 55.
TEST(SegmentEmission, AControlledTypeWithoutAcceleratingRecordKeepsItsAffectedShare) {
  // The speed constraint is above the cruise speed: no override, but all vehicles still drive.
  const std::vector<FlowRecordValues> flows = {Flow(0, 1000, 55.0f)};
  SegmentEmissionInput input = HourlyAverage();
  input.vehiclesAffected = 40;
  input.controlMask.Add(0);
  const double steady = SegmentEmissionEnergy(HourlyAverage(), flows, {}, {}).energy;
  EXPECT_NEAR(SegmentEmissionEnergy(input, flows, {}, {}).energy, steady, steady * 1e-6);
  // An override of a type without volume on this sub-segment adds nothing.
  const VehicleOverrideValues stray[] = {{1, 15.0f, kCauseControl}};
  EXPECT_NEAR(SegmentEmissionEnergy(input, flows, {}, stray).energy, steady, steady * 1e-6);
}

// The energy is multiplied by the geometry factor and by 10 to the power of a tenth of the
// adjustment: 1000 * 0.5 * 0.1 = 50 for -10 dB.
TEST(FreeField, GeometryFactorAndRoadAdjustment) {
  EXPECT_EQ(FreeFieldEnergy(1000.0, 0.5f, 0.0), 500.0f);
  EXPECT_NEAR(FreeFieldEnergy(1000.0, 0.5f, -10.0), 50.0f, 1e-4);
}

// The lower level pools autos and trucks, while their upper parts go to separate levels. The
// second autos record is ignored, as in the segment sum. Each flow's term is cast to float here
// because the tolerance of 1e-9 would reveal a double-precision sum.
TEST(SubsourceLevels, HourlyTrafficSplitAt500Hz) {
  const std::vector<FlowRecordValues> flows = {Flow(0, 1000, 55.0f), Flow(2, 100, 50.0f),
                                               Flow(0, 999, 10.0f)};
  const SubsourceLevels levels = SubsourceEmissionLevels(flows, 0);
  const double autos = static_cast<float>(1000.0 / 55.0 * EmissionEnergy(AutosAverage(), 55.0));
  const double trucks =
      static_cast<float>(100.0 / 50.0 * EmissionEnergy(kStandardLevelConstants[2][0][0], 50.0));
  const double autosLower = 1.0 / (SubsourceRatio(kSubsourceRows[0][0], 500.0) + 1.0);
  const double trucksLower = 1.0 / (SubsourceRatio(kSubsourceRows[2][0], 500.0) + 1.0);
  EXPECT_NEAR(levels.lower, 10.0 * std::log10(autosLower * autos + trucksLower * trucks), 1e-9);
  EXPECT_NEAR(levels.upper, 10.0 * std::log10((1.0 - autosLower) * autos), 1e-9);
  EXPECT_NEAR(levels.heavyUpper, 10.0 * std::log10((1.0 - trucksLower) * trucks), 1e-9);
}

// The logarithm of zero energy is replaced by 0. A level of 0 is therefore ambiguous: an energy of
// 1 gives it too.
TEST(SubsourceLevels, NoPositiveVolumeGivesZeroNotMinusInfinity) {
  const std::vector<FlowRecordValues> flows = {Flow(0, 0, 55.0f), Flow(9, 100, 55.0f)};
  const SubsourceLevels levels = SubsourceEmissionLevels(flows, 0);
  EXPECT_EQ(levels.lower, 0.0);
  EXPECT_EQ(levels.upper, 0.0);
  EXPECT_EQ(levels.heavyUpper, 0.0);
  EXPECT_EQ(SubsourceEmissionLevels({}, 2).lower, 0.0);
}

// Type 8 is classed by its base type 2, so its upper energy goes to heavyUpper and the ordinary
// upper level stays at its empty value of 0.
TEST(SubsourceLevels, UserVehicleOnHeavyTrucksCountsAsHeavy) {
  LoadUserDefinedVehicle({8, 2, 35.0f, 21.0f, 74.0f});
  const SubsourceLevels levels = SubsourceEmissionLevels(std::vector{Flow(8, 100, 50.0f)}, 0);
  ClearUserDefinedVehicles();
  EXPECT_GT(levels.heavyUpper, 0.0);
  EXPECT_EQ(levels.upper, 0.0);
}

// A receiver in line with the segment sees no angle, so its factor comes from the two end
// distances: |20 - 10| / (10 * 20) * 15.9 = 0.795. On the segment or at an end point the factor is
// 0; the zero tolerance demands exactly that.
TEST(GeometryFactor, LineSourceCases) {
  struct Case {
    const char* name;
    StoredCoordinates a, b, p;
    float factor;
    float tolerance;
  } cases[] = {
      {"on the bisector 50 ft from a 100-ft segment", {0, 0, 0}, {100, 0, 0}, {50, 50, 0}, 0.5f, 1e-6f},
      {"on the line beyond an end, 10 and 20 ft", {0, 0, 0}, {10, 0, 0}, {20, 0, 0}, 0.795f, 1e-6f},
      {"on the line beyond an end, 10 and 10.9 ft", {0, 0, 0}, {0.9f, 0, 0}, {10.9f, 0, 0},
       0.9f / 109.0f * 15.9f, 1e-4f},
      {"on the segment", {0, 0, 0}, {100, 0, 0}, {30, 0, 0}, 0.0f, 0.0f},
      {"on the start point", {0, 0, 0}, {100, 0, 0}, {0, 0, 0}, 0.0f, 0.0f},
      {"on the end point", {0, 0, 0}, {100, 0, 0}, {100, 0, 0}, 0.0f, 0.0f},
      {"half a foot beside the line, far beyond", {0, 0, 0}, {10, 0, 0}, {500, 0.5f, 0},
       std::fabs(490.0f - 500.0f) / (490.0f * 500.0f) * 15.9f, 1e-6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(SegmentGeometryFactor(c.a, c.b, c.p), c.factor, c.tolerance);
  }
  EXPECT_NEAR(SegmentGeometryFactor({0, 0, 0}, {100, 0, 0}, {50, 50, 0}), 0.5f, 1e-6f);
  // The distance is to the infinite line, not to the nearest end: the foot of the perpendicular at
  // x = 250 lies beyond the end at 100. The sign of the side is dropped.
  EXPECT_NEAR(PerpendicularPlanDistance({0, 0, 0}, {100, 0, 0}, {250, -30, 0}), 30.0f, 1e-5f);
  // Both ends lie 45 degrees from the perpendicular, so the angle is a right angle, in radians.
  EXPECT_NEAR(SubtendedPlanAngle({0, 0, 0}, {100, 0, 0}, {50, 50, 0}), 1.5707964f, 1e-6f);
  // A degenerate segment: the distance is taken from its start.
  EXPECT_NEAR(PerpendicularPlanDistance({3, 4, 0}, {3, 4, 0}, {0, 0, 0}), 5.0f, 1e-6f);
  // A segment of zero length radiates nothing, and the factor is an exact 0 rather than the
  // outcome of a division by zero.
  EXPECT_EQ(SegmentGeometryFactor({3, 4, 0}, {3, 4, 0}, {0, 0, 0}), 0.0f);
}

// Fraction 0.5 of this segment is the point (100, 0, 5), so height is interpolated too. It does
// not alter the factor, which stays at the flat case's 0.5 because the geometry is taken in plan.
TEST(GeometryFactor, PartialSegmentUsesThePointsAtTheFractions) {
  const StoredCoordinates a = {0, 0, 0}, b = {200, 0, 10}, p = {50, 50, 0};
  EXPECT_EQ(PartialSegmentGeometryFactor(a, b, p, 0.0f, 0.5f),
            SegmentGeometryFactor(a, {100, 0, 5}, p));
  EXPECT_NEAR(PartialSegmentGeometryFactor(a, b, p, 0.0f, 0.5f), 0.5f, 1e-6f);
  // The whole segment splits into parts whose factors add up (angles add at p).
  const float whole = SegmentGeometryFactor(a, b, p);
  // The parts share the point at fraction 0.3, leaving no gap or overlap. The tolerance covers
  // single-precision rounding in the interpolated point and the sum.
  const float parts = PartialSegmentGeometryFactor(a, b, p, 0.0f, 0.3f) +
                      PartialSegmentGeometryFactor(a, b, p, 0.3f, 1.0f);
  EXPECT_NEAR(parts, whole, 1e-5f);
}

}  // namespace
}  // namespace calcsnd
