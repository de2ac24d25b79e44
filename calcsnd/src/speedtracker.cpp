// Carrying vehicle speeds along a roadway: control acceleration and upgrade tracking.
#include <calcsnd/speeds.h>
#include <calcsnd/speedtracker.h>

namespace calcsnd {

namespace {

// Upgrades up to this grade (per cent) do not slow trucks down.
constexpr float kUpgradeThreshold = 1.5f;

}  // namespace

// The state keeps two independent trackings, control and upgrade, each with a mask of tracked
// types, a mask of finished ones and a carried speed per type.
SpeedTrackerState::SpeedTrackerState(FVehicleTypeMask truckTypes) : trucks_(truckTypes) {}

// Only raises a flag; the reset waits for the next ApplyToSegment, which has the roadway's control
// values at hand.
void SpeedTrackerState::StartRoadway() { newRoadway_ = true; }

// Keeps the first record of each type and drops types outside the slot range, since callers index
// the speed arrays by type. The caller passes an empty mask and gets back the types present.
std::vector<TrafficSpeed> SpeedTrackerState::Walk(std::span<const TrafficSpeed> traffic,
                                                  FVehicleTypeMask* seen) const {
  std::vector<TrafficSpeed> records;
  for (const TrafficSpeed& record : traffic) {
    const int32_t type = record.vehicleType;
    if (type < 0 || type >= kVehicleTypeSlots || seen->Contains(type)) continue;
    seen->Add(type);
    records.push_back(record);
  }
  return records;
}

// Returns true and fills overrides only if some vehicle got one. A type can appear twice, first
// with the control cause and then with the upgrade cause.
bool SpeedTrackerState::ApplyToSegment(const RoadwayControl& roadway,
                                       std::span<const TrafficSpeed> traffic, float grade,
                                       float slopeLength, SegmentOverrides* overrides) {
  if (newRoadway_) {
    newRoadway_ = false;
    controlDone_.Clear();
    upgrade_.Clear();
    upgradeDone_.Clear();
    // Control values count only on a roadway's first segment. Every type slot then starts at the
    // constraint speed, whatever the traffic holds.
    if (roadway.controlDevice != 0 && roadway.vehiclesAffected > 0) {
      for (float& speed : controlSpeeds_) speed = roadway.speedConstraint;
      control_.SetAll();
    } else {
      control_.Clear();
    }
  }
  std::vector<VehicleOverrideValues> made;
  if (control_.Intersects(controlDone_.Complement())) {
    TrackControl(traffic, grade, slopeLength, &made);
  }
  if (grade > kUpgradeThreshold) EnterUpgrade(traffic);
  // Tested whatever the grade is, so trucks slowed by an earlier upgrade go on recovering after it
  // ends.
  if (upgrade_.Intersects(upgradeDone_.Complement())) {
    TrackUpgrade(traffic, grade, slopeLength, &made);
  }
  if (made.empty()) return false;
  overrides->controlMask = control_;
  overrides->upgradeMask = upgrade_;
  overrides->vehicles = std::move(made);
  return true;
}

// The speed reached at the segment's end becomes the next entry speed. With constraint 0 and
// cruise 55, a first segment reaching 40 gives entries 0 and then 40; once the carried speed
// reaches 55 the type is finished.
void SpeedTrackerState::TrackControl(std::span<const TrafficSpeed> traffic, float grade,
                                     float slopeLength, std::vector<VehicleOverrideValues>* made) {
  // Finished types leave here, one call late, so the mask reported for the segment where they
  // finished still includes them.
  control_.Intersect(controlDone_.Complement());
  controlDone_.Clear();
  FVehicleTypeMask seen;
  for (const TrafficSpeed& record : Walk(traffic, &seen)) {
    const int32_t type = record.vehicleType;
    // A type cruising no faster than its carried speed is passed over but not finished, so a
    // faster segment later can still pick it up.
    if (!control_.Contains(type) || !(record.cruiseSpeed > controlSpeeds_[type])) continue;
    const float entrySpeed = controlSpeeds_[type];
    made->push_back({type, entrySpeed, kCauseControl});
    controlSpeeds_[type] = AcceleratedSpeedForType(type, grade, slopeLength, entrySpeed);
    if (record.cruiseSpeed <= controlSpeeds_[type]) controlDone_.Add(type);
  }
  // A type missing from this segment's traffic loses its tracking.
  control_.Intersect(seen);
  controlDone_.Unite(seen.Complement());
}

void SpeedTrackerState::EnterUpgrade(std::span<const TrafficSpeed> traffic) {
  upgrade_.Intersect(upgradeDone_.Complement());
  upgradeDone_.Clear();
  FVehicleTypeMask seen;
  for (const TrafficSpeed& record : Walk(traffic, &seen)) {
    const int32_t type = record.vehicleType;
    // Trucks already being tracked keep their carried speed; only newcomers start at cruise speed.
    if (!trucks_.Contains(type) || upgrade_.Contains(type)) continue;
    upgradeSpeeds_[type] = record.cruiseSpeed;
    upgrade_.Add(type);
  }
  upgradeDone_.Clear();
  upgrade_.Intersect(seen);
}

void SpeedTrackerState::TrackUpgrade(std::span<const TrafficSpeed> traffic, float grade,
                                     float slopeLength, std::vector<VehicleOverrideValues>* made) {
  upgrade_.Intersect(upgradeDone_.Complement());
  upgradeDone_.Clear();
  const float crawl = CrawlSpeed(grade);
  FVehicleTypeMask seen;
  for (const TrafficSpeed& record : Walk(traffic, &seen)) {
    const int32_t type = record.vehicleType;
    if (!upgrade_.Contains(type)) continue;
    if (record.cruiseSpeed <= upgradeSpeeds_[type]) {
      // A truck that cruises at or below the crawl speed is not slowed by this grade.
      if (record.cruiseSpeed <= crawl) {
        upgrade_.Remove(type);
        continue;
      }
      // The carried speed must not exceed what the truck cruises at here, for instance where the
      // input speed drops from 60 to 50.
      upgradeSpeeds_[type] = record.cruiseSpeed;
    }
    const float entrySpeed = upgradeSpeeds_[type];
    made->push_back({type, entrySpeed, kCauseUpgrade});
    // The same choice as in the averaging functions: slow down from above the crawl speed,
    // otherwise gain speed towards cruise.
    upgradeSpeeds_[type] = entrySpeed > crawl
                               ? DeceleratedSpeedOnGrade(type, grade, slopeLength, entrySpeed)
                               : AcceleratedSpeedForType(type, grade, slopeLength, entrySpeed);
    if (record.cruiseSpeed <= upgradeSpeeds_[type]) upgradeDone_.Add(type);
  }
  upgrade_.Intersect(seen);
  upgradeDone_.Unite(seen.Complement());
}

}  // namespace calcsnd
