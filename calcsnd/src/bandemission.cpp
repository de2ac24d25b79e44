// Band emission of a sub-segment, steady and accelerating, and its weighting with a path's
// attenuations.
#include <calcsnd/bandemission.h>
#include <calcsnd/speeds.h>

#include <algorithm>
#include <cstring>

namespace calcsnd {

// The set given here steers two places that must agree: AddBandEnergies passes it on when the
// energy is split into lower and upper parts, and Receive picks the upper part's weights by it.
SegmentBandEmission::SegmentBandEmission(FVehicleTypeMask truckTypes) : trucks_(truckTypes) {}

// Leaves the kept steady results alone, so that they serve later segments. The two warning flags
// are not touched either; SetSegment resets them itself.
void SegmentBandEmission::Clear() {
  std::memset(steady_, 0, sizeof steady_);
  std::memset(accelerating_, 0, sizeof accelerating_);
  std::memset(cruiseSpeeds_, 0, sizeof cruiseSpeeds_);
  std::memset(volumes_, 0, sizeof volumes_);
  overrides_.clear();
  controlled_.Clear();
}

// Adds to target and does not overwrite it, so several calls for one type sum up. Row 0 takes the
// lower subsource, row 1 the upper one.
void SegmentBandEmission::AddBandEnergies(const EmissionModel& model, int32_t vehicleType,
                                          double volume, double speed,
                                          double (*target)[kBandCount]) {
  const bool heavyUpper = trucks_.Contains(vehicleType);
  for (int band = 0; band < kBandCount; ++band) {
    const double level = FlowBandLevel(model, speed, band);
    // Written as a negated range so that a NaN level fails it too. The band is left out and the
    // flag raised, while the remaining bands still count.
    if (!(level > -300.0 && level < 300.0)) {
      levelOutOfRange_ = true;
      continue;
    }
    const SubsourceEnergies energies = FlowBandEnergy(model, volume, speed, band, heavyUpper);
    target[0][band] += energies.lower;
    target[1][band] += energies.upper;
  }
}

namespace {

template <typename T>
bool SameBits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Field by field: the record has padding, and a float compares by its bits (a NaN speed is the
// same input as itself, -0 another than 0).
bool SameFlow(const FlowRecordValues& a, const FlowRecordValues& b) {
  return a.vehicleType == b.vehicleType && a.hourlyVolume == b.hourlyVolume &&
         SameBits(a.hourlySpeed, b.hourlySpeed) && a.percent == b.percent &&
         SameBits(a.percentSpeed, b.percentSpeed) && a.ldnDayPercent == b.ldnDayPercent &&
         a.ldnNightPercent == b.ldnNightPercent && SameBits(a.ldnSpeed, b.ldnSpeed) &&
         a.ldenDayPercent == b.ldenDayPercent && a.ldenEveningPercent == b.ldenEveningPercent &&
         a.ldenNightPercent == b.ldenNightPercent && SameBits(a.ldenSpeed, b.ldenSpeed);
}

}  // namespace

// Flows are compared in order and number. Order matters because ComputeSteady uses the first
// record of a type, so the same records in another order may give another result.
bool SegmentBandEmission::SteadyKey::operator==(const SteadyKey& other) const {
  return entryType == other.entryType && pavementType == other.pavementType &&
         vehiclesAffected == other.vehiclesAffected && upgradeMask == other.upgradeMask &&
         controlled == other.controlled && throttleSet == other.throttleSet &&
         totals.totalHourlyVolume == other.totals.totalHourlyVolume &&
         totals.ldnDailyTraffic == other.totals.ldnDailyTraffic &&
         totals.ldenDailyTraffic == other.totals.ldenDailyTraffic &&
         userVehicles == other.userVehicles &&
         std::equal(flows.begin(), flows.end(), other.flows.begin(), other.flows.end(), SameFlow);
}

// Call this before SetAccelerating and Receive: it sets the volumes, cruise speeds and overrides
// they read, and clears the accelerating energies of the segment before.
void SegmentBandEmission::SetSegment(const SegmentEmissionInput& input, int throttleSet,
                                     std::span<const FlowRecordValues> flows,
                                     const TrafficTotals& totals,
                                     std::span<const VehicleOverrideValues> overrides) {
  Clear();
  levelOutOfRange_ = false;
  nonPositiveAverageSpeed_ = false;
  input_ = input;
  overrides_.assign(overrides.begin(), overrides.end());
  controlled_ = AcceleratingControlTypes(input.controlMask, overrides);
  // The key holds whatever ComputeSteady's result depends on; an input added there must be added
  // here and to the comparison, or a stale result is reused. Grade and slope length are absent
  // because they affect the accelerating part alone.
  SteadyKey key = {input.entryType,
                   input.pavementType,
                   input.vehiclesAffected,
                   input.upgradeMask.Bits(),
                   controlled_.Bits(),
                   throttleSet,
                   totals,
                   UserDefinedVehiclesGeneration(),
                   {}};
  key.flows.assign(flows.begin(), flows.end());
  for (const SteadyResult& kept : kept_) {
    if (!(kept.key == key)) continue;
    std::memcpy(steady_, kept.steady, sizeof steady_);
    std::memcpy(cruiseSpeeds_, kept.cruiseSpeeds, sizeof cruiseSpeeds_);
    std::memcpy(volumes_, kept.volumes, sizeof volumes_);
    // Restored with the energies, so a reused result reports an out-of-range level just as its
    // computation did.
    levelOutOfRange_ = kept.levelOutOfRange;
    ++steadyReuses_;
    return;
  }
  ComputeSteady(key, flows);
  ++steadyComputations_;
  // At the limit all kept results go at once, which bounds the list without tracking which entry
  // was used last.
  if (kept_.size() >= kKeptSteadyResults) kept_.clear();
  SteadyResult& result = kept_.emplace_back();
  std::memcpy(result.steady, steady_, sizeof steady_);
  std::memcpy(result.cruiseSpeeds, cruiseSpeeds_, sizeof cruiseSpeeds_);
  std::memcpy(result.volumes, volumes_, sizeof volumes_);
  // Copied before SetAccelerating can raise the flag, so the kept value speaks for the steady part
  // alone.
  result.levelOutOfRange = levelOutOfRange_;
  result.key = std::move(key);
}

void SegmentBandEmission::ComputeSteady(const SteadyKey& key,
                                        std::span<const FlowRecordValues> flows) {
  const FVehicleTypeMask upgrade(key.upgradeMask);
  FVehicleTypeMask seen;
  for (const FlowRecordValues& record : flows) {
    const int32_t type = record.vehicleType;
    // The first record of a type wins, even when its volume is 0; later ones are ignored.
    if (seen.Contains(type)) continue;
    seen.Add(type);
    if (type < 0 || type >= kVehicleTypeSlots) continue;
    volumes_[type] = FlowVolumePerHour(key.entryType, record, key.totals);
    cruiseSpeeds_[type] = FlowSpeed(key.entryType, record);
    // Volume and speed are stored before this and the share test, since SetAccelerating needs them
    // even for a type with no steady share.
    if (!(volumes_[type] > 0.0)) continue;
    const int share = SteadyShare(type, upgrade, controlled_, key.vehiclesAffected);
    if (share <= 0) continue;
    EmissionModel model;
    if (!ChooseEmissionModel(type, key.pavementType, key.throttleSet, &model)) continue;
    // The share is a percentage: 40 percent of 250 vehicles per hour enters as 0.4 * 250 = 100.
    AddBandEnergies(model, type, share * 0.01 * volumes_[type], cruiseSpeeds_[type], steady_[type]);
  }
}

// Replaces the accelerating part and leaves the steady one, so it can be called again with other
// fractions of the same segment. Without overrides there is nothing to do, as SetSegment has
// already cleared it.
void SegmentBandEmission::SetAccelerating(float startFraction, float endFraction) {
  if (overrides_.empty()) return;
  std::memset(accelerating_, 0, sizeof accelerating_);
  std::memset(controlAverageSpeeds_, 0, sizeof controlAverageSpeeds_);
  std::memset(upgradeAverageSpeeds_, 0, sizeof upgradeAverageSpeeds_);
  for (const VehicleOverrideValues& vehicle : overrides_) {
    const int32_t type = vehicle.vehicleType;
    if (type < 0 || type >= kVehicleTypeSlots || !(volumes_[type] > 0.0)) continue;
    const int share = OverrideShare(vehicle, controlled_, input_.vehiclesAffected);
    if (share < 1) continue;
    const double speed = AverageOverrideSpeedOverRange(
        type, vehicle.entrySpeed, input_.grade, input_.slopeLength,
        static_cast<float>(cruiseSpeeds_[type]), startFraction, endFraction);
    (vehicle.cause == kCauseControl ? controlAverageSpeeds_ : upgradeAverageSpeeds_)[type] = speed;
    // Also catches a NaN. The speed stays stored, but the vehicle adds no accelerating energy.
    if (!(speed > 0.0)) {
      nonPositiveAverageSpeed_ = true;
      continue;
    }
    EmissionModel model;
    // The throttle set is fixed at 1 here, whereas the steady part uses the one given to
    // SetSegment.
    if (!ChooseEmissionModel(type, input_.pavementType, 1, &model)) continue;
    AddBandEnergies(model, type, share * 0.01 * volumes_[type], speed, accelerating_[type]);
  }
}

// Weights lower and upper energies separately, then sums. Lower 2 steady plus 1 accelerating at
// weight 0.5, and upper 4 plus 0 at 0.25, give 1.5 + 1 = 2.5 for that type and band.
void SegmentBandEmission::Receive(const AttenuationWeights& weights, ReceivedEnergy* received) const {
  std::memset(received, 0, sizeof *received);
  for (int type = 0; type < kVehicleTypeSlots; ++type) {
    const float* upperWeights = weights[trucks_.Contains(type) ? 2 : 1];
    for (int band = 0; band < kBandCount; ++band) {
      const double energy =
          (steady_[type][0][band] + accelerating_[type][0][band]) * weights[0][band] +
          (steady_[type][1][band] + accelerating_[type][1][band]) * upperWeights[band];
      received->perVehicle[type][band] = energy;
      received->perBand[band] += energy;
    }
  }
  for (int band = 0; band < kBandCount; ++band) received->total += received->perBand[band];
}

}  // namespace calcsnd
