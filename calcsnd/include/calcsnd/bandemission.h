// The band emission of one roadway sub-segment per vehicle type (0 to 8), subsource (0 tire,
// 1 upper: engine, or stack for the heavy-truck types) and one-third-octave band, for the steadily
// cruising vehicles and for those accelerating behind a traffic control or on and after an
// upgrade; and the energy that reaches a receiver once a path's attenuations at the three
// subsource heights weight it.
//
// Plain values only: the noise manager over the run's records reads the sub-segment's traffic,
// override and roadway, hands them here in set order, and writes the diagnostics from the tables
// kept here.
#pragma once

#include <calcsnd/emission.h>

#include <cstdint>
#include <span>
#include <vector>

namespace calcsnd {

constexpr int kSubsourceCount = 2;        // 0 tire, 1 upper
constexpr int kSubsourceHeightCount = 3;  // 0 tire, 1 engine, 2 stack

// One attenuation result: a weight per subsource height and band.
using AttenuationWeights = float[kSubsourceHeightCount][kBandCount];

// The energy that reaches a receiver: per type and band, per band and in total.
struct ReceivedEnergy {
  double perVehicle[kVehicleTypeSlots][kBandCount];
  double perBand[kBandCount];
  double total;
};

class SegmentBandEmission {
 public:
  // truckTypes: heavy trucks and the user vehicles based on them; their upper subsource is the
  // stack.
  explicit SegmentBandEmission(FVehicleTypeMask truckTypes);

  // Clears the emissions, cruise speeds and volumes; the average speeds stay.
  void Clear();

  // Computes the steady emission of a sub-segment in a throttle set from its flow records (in
  // set order; only the first record of a type counts) and keeps its overrides for
  // SetAccelerating. A type in the upgrade mask has no steady share; a type accelerating behind
  // the control (in the control mask, with a control override) keeps 100 - affected per cent; all
  // others 100 per cent. The volume and cruise speed of every first record of types 0 to 8 are
  // kept, also when the volume is not positive.
  // The steady emission depends on the traffic, pavement, masks and throttle set only, not on the
  // receiver, so the results of the last sub-segments are kept by those values (bit for bit,
  // with the user-defined vehicles' generation) and handed out again for the same values.
  void SetSegment(const SegmentEmissionInput& input, int throttleSet,
                  std::span<const FlowRecordValues> flows, const TrafficTotals& totals,
                  std::span<const VehicleOverrideValues> overrides);

  // Computes the accelerating emission of the piece of the sub-segment between the fractions
  // startFraction and endFraction, always in throttle set 1: each override with a positive volume
  // of its type takes its share (control: the affected share; upgrade: 100 - affected when the
  // type accelerates behind the control, else 100) at the mean of its speed curve over the piece.
  void SetAccelerating(float startFraction, float endFraction);

  // Weights the emissions with an attenuation result.
  void Receive(const AttenuationWeights& weights, ReceivedEnergy* received) const;

  bool IsTruckType(int32_t vehicleType) const { return trucks_.Contains(vehicleType); }
  double Steady(int vehicleType, int subsource, int band) const {
    return steady_[vehicleType][subsource][band];
  }
  double Accelerating(int vehicleType, int subsource, int band) const {
    return accelerating_[vehicleType][subsource][band];
  }
  double CruiseSpeed(int vehicleType) const { return cruiseSpeeds_[vehicleType]; }
  double Volume(int vehicleType) const { return volumes_[vehicleType]; }
  double ControlAverageSpeed(int vehicleType) const { return controlAverageSpeeds_[vehicleType]; }
  double UpgradeAverageSpeed(int vehicleType) const { return upgradeAverageSpeeds_[vehicleType]; }
  bool HasOverrides() const { return !overrides_.empty(); }
  // What the last SetSegment was given besides its records.
  const SegmentEmissionInput& Input() const { return input_; }

  // Inputs outside the emission model, left out of the emission: a band level outside
  // -300..300 dB, a mean override speed not above 0. Cleared by SetSegment.
  bool LevelOutOfRange() const { return levelOutOfRange_; }
  bool NonPositiveAverageSpeed() const { return nonPositiveAverageSpeed_; }

  // How many SetSegment calls computed their steady emission and how many took a kept one.
  int64_t SteadyComputations() const { return steadyComputations_; }
  int64_t SteadyReuses() const { return steadyReuses_; }

 private:
  // Everything the steady emission reads besides the truck types.
  struct SteadyKey {
    int32_t entryType;
    int32_t pavementType;
    int16_t vehiclesAffected;
    uint32_t upgradeMask;
    uint32_t controlled;
    int throttleSet;
    TrafficTotals totals;
    uint64_t userVehicles;  // UserDefinedVehiclesGeneration
    std::vector<FlowRecordValues> flows;
    bool operator==(const SteadyKey& other) const;
  };
  struct SteadyResult {
    SteadyKey key;
    double steady[kVehicleTypeSlots][kSubsourceCount][kBandCount];
    double cruiseSpeeds[kVehicleTypeSlots];
    double volumes[kVehicleTypeSlots];
    bool levelOutOfRange;
  };
  // The kept results; emptied when full (a run with that many different traffics).
  static constexpr size_t kKeptSteadyResults = 64;

  void ComputeSteady(const SteadyKey& key, std::span<const FlowRecordValues> flows);

  // Adds the band energies of volume vehicles per hour at speed to target[subsource][band].
  void AddBandEnergies(const EmissionModel& model, int32_t vehicleType, double volume, double speed,
                       double (*target)[kBandCount]);

  FVehicleTypeMask trucks_;
  SegmentEmissionInput input_ = {};
  FVehicleTypeMask controlled_;
  std::vector<VehicleOverrideValues> overrides_;
  double steady_[kVehicleTypeSlots][kSubsourceCount][kBandCount] = {};
  double accelerating_[kVehicleTypeSlots][kSubsourceCount][kBandCount] = {};
  double cruiseSpeeds_[kVehicleTypeSlots] = {};
  double volumes_[kVehicleTypeSlots] = {};
  double controlAverageSpeeds_[kVehicleTypeSlots] = {};
  double upgradeAverageSpeeds_[kVehicleTypeSlots] = {};
  bool levelOutOfRange_ = false;
  bool nonPositiveAverageSpeed_ = false;
  std::vector<SteadyResult> kept_;
  int64_t steadyComputations_ = 0;
  int64_t steadyReuses_ = 0;
};

}  // namespace calcsnd
