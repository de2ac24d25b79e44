// The speed state that is carried along a roadway, sub-segment by sub-segment: vehicles
// accelerating behind the roadway's traffic control, and heavy trucks slowing on an upgrade steeper
// than 1.5 per cent and recovering after it. For each sub-segment where some type is not yet back
// at its cruise speed it gives the speed overrides to store with the sub-segment: the type's speed
// where it enters the sub-segment and the cause.
//
// The state works on plain values: the tracker over the run's records reads the roadway, the
// sub-segment's points and its traffic, hands them here in set order and stores what comes back.
#pragma once

#include <calcsnd/emission.h>
#include <calcsnd/vehicletypes.h>

#include <cstdint>
#include <span>
#include <vector>

namespace calcsnd {

// One flow record of a sub-segment's traffic: its type and its speed in the run's speed column.
struct TrafficSpeed {
  int32_t vehicleType;
  float cruiseSpeed;
};

// The traffic control of a roadway.
struct RoadwayControl {
  int32_t controlDevice;     // 0 none, 1 stop, 2 signal, 3 toll, 4 on-ramp
  int16_t vehiclesAffected;  // per cent
  float speedConstraint;     // mph
};

// The overrides of one sub-segment; never without a vehicle override.
struct SegmentOverrides {
  FVehicleTypeMask controlMask;  // types still accelerating behind the control here
  FVehicleTypeMask upgradeMask;  // truck types still influenced by an upgrade here
  std::vector<VehicleOverrideValues> vehicles;
};

class SpeedTrackerState {
 public:
  // truckTypes: heavy trucks and the user vehicles based on them.
  explicit SpeedTrackerState(FVehicleTypeMask truckTypes);

  // The next sub-segment starts a new roadway.
  void StartRoadway();

  // Carries the speeds over the next sub-segment of the current roadway, of the given grade
  // (per cent) and slope length (feet), with its traffic records in set order (only the first
  // record of a type counts; records of types outside 0 to 8 are passed over). Returns true and
  // fills *overrides when some type gets an override here; returns false and leaves *overrides
  // alone otherwise. A type that reaches its cruise speed on this sub-segment still has an
  // override here and leaves the state at the next one; a type missing from the traffic leaves
  // it at once.
  bool ApplyToSegment(const RoadwayControl& roadway, std::span<const TrafficSpeed> traffic,
                      float grade, float slopeLength, SegmentOverrides* overrides);

  FVehicleTypeMask ControlMask() const { return control_; }
  FVehicleTypeMask UpgradeMask() const { return upgrade_; }

 private:
  // The first record of each type in 0 to 8, in order; marks the types in *seen.
  std::vector<TrafficSpeed> Walk(std::span<const TrafficSpeed> traffic, FVehicleTypeMask* seen) const;
  void TrackControl(std::span<const TrafficSpeed> traffic, float grade, float slopeLength,
                    std::vector<VehicleOverrideValues>* made);
  void EnterUpgrade(std::span<const TrafficSpeed> traffic);
  void TrackUpgrade(std::span<const TrafficSpeed> traffic, float grade, float slopeLength,
                    std::vector<VehicleOverrideValues>* made);

  bool newRoadway_ = true;
  FVehicleTypeMask control_;
  FVehicleTypeMask controlDone_;
  FVehicleTypeMask upgrade_;
  FVehicleTypeMask upgradeDone_;
  FVehicleTypeMask trucks_;
  float controlSpeeds_[kVehicleTypeSlots] = {};
  float upgradeSpeeds_[kVehicleTypeSlots] = {};
};

}  // namespace calcsnd
