// The emission model's arithmetic: levels, spectra, subsource splits, the emission of a
// sub-segment, subsource levels and the line-source geometry factor. The rounding to 32-bit
// floats happens where the stored results and the sums of the calculation are single precision.
#include <calcsnd/emission.h>

#include <cmath>

namespace calcsnd {

namespace {

// Turns traffic volumes and speeds into emission energies and levels, using table rows chosen by
// vehicle type, pavement and throttle. ChooseEmissionModel supplies the rows; user-defined types
// take their level constants from four shared slots, which must be loaded beforehand, and the rest
// from their base type. SegmentEmissionEnergy sums the steady traffic and then the accelerating
// vehicles, and FreeFieldEnergy scales such a sum by a geometry factor. Sums are rounded to float
// at fixed points, so moving a cast or reordering terms can change results.
constexpr long double kLn10 = 2.302585092994046L;
// Energy of one vehicle passing per hour at 1 mph relative to the emission level's reference.
constexpr double kPassByFactor = 0.0296;
constexpr double kOneDegree = 0.017453292222222222;
constexpr double kInversePi = 0.31830989161357204;

UserDefinedVehicle userVehicles[4] = {{false, kNoVehicle, {0, 0, 0}},
                                      {false, kNoVehicle, {0, 0, 0}},
                                      {false, kNoVehicle, {0, 0, 0}},
                                      {false, kNoVehicle, {0, 0, 0}}};
uint64_t userVehiclesGeneration = 0;

// The exponent is a level in decibels: 10 gives 10, 20 gives 100 and 30 gives 1000.
long double PowerOfTen(long double exponent) {
  return std::exp(0.1L * exponent * kLn10);
}

// A floor that does not depend on speed plus a term growing with the power slope / 10 of the
// speed. With a slope of 40, doubling the speed multiplies the second term by 16.
long double EmissionSum(const LevelConstants& constants, double speed) {
  return PowerOfTen(constants.minimumLevel) +
         PowerOfTen(constants.referenceLevel) *
             std::pow(static_cast<long double>(speed), 0.1L * constants.slope);
}

double PlanDistance(const StoredCoordinates& a, const StoredCoordinates& b) {
  // The differences are rounded to float before they are squared in double.
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
}

StoredCoordinates PointAtFraction(const StoredCoordinates& start, const StoredCoordinates& end,
                                  float t) {
  // t is not clamped, so fractions outside 0 to 1 extrapolate beyond the ends.
  return {start.x + (end.x - start.x) * t, start.y + (end.y - start.y) * t,
          start.z + (end.z - start.z) * t};
}

// Energy term of a flow record at 1 kHz, (V/s) 0.0296 10^(L/10), with L rounded to a float.
struct ReferenceTerm {
  float energy;
  // False only when a requested range check failed; the energy is 0 then.
  bool inRange;
};
ReferenceTerm ReferenceBandTerm(const EmissionModel& model, float volume, double speed,
                                bool checkRange) {
  const float level = static_cast<float>(
      SpectrumAdjustment(*model.spectrum, speed, 1000.0) + EmissionLevel(*model.constants, speed));
  // Written as a negated test so that a level that is not a number is rejected too.
  if (checkRange && !(level > -300.0f && level < 300.0f)) return {0.0f, false};
  // No volume or no speed means no energy, not an error, and the return keeps the division below
  // from meeting a zero speed.
  if (!(volume > 0.0f) || !(speed > 0.0)) return {0.0f, true};
  return {static_cast<float>(volume / speed * kPassByFactor *
                             static_cast<double>(PowerOfTen(level))),
          true};
}

}  // namespace

double EmissionLevel(const LevelConstants& constants, double speed) {
  return static_cast<double>(10.0L * std::log10(EmissionSum(constants, speed)));
}

double EmissionEnergy(const LevelConstants& constants, double speed) {
  return static_cast<double>(EmissionSum(constants, speed));
}

// A polynomial of degree six in log10 of the frequency, with coefficients linear in speed. power
// holds x to the i, so at 1000 Hz it runs 1, 3, 9 and so on.
double SpectrumAdjustment(const SpectrumRow& row, double speed, double frequency) {
  const double x = std::log10(frequency);
  double power = 1.0;
  double sum = 0.0;
  for (int i = 0; i < 7; ++i) {
    sum += (row.a[i] + row.b[i] * speed) * power;
    power *= x;
  }
  return sum;
}

// The result is upper energy over lower energy: callers take 1 / (ratio + 1) as the lower share,
// so 0.25 puts 0.8 of the energy into the lower subsource. The rounding of c0, c1 and the power
// term to float is part of the value.
double SubsourceRatio(const SubsourceRow& row, double frequency) {
  const double term = std::pow(std::exp(row.c[2] * std::log10(frequency) + row.c[3]) + 1.0, row.c[4]);
  const float c0 = static_cast<float>(row.c[0]);
  const float c1 = static_cast<float>(row.c[1]);
  return c0 + (1.0f - c0 - c1) * static_cast<float>(term);
}

void ClearUserDefinedVehicles() {
  // Raised by clearing and by loading, so a caller holding derived values can compare generations
  // to see that the slots may have changed.
  ++userVehiclesGeneration;
  for (UserDefinedVehicle& slot : userVehicles) slot = {false, kNoVehicle, {0, 0, 0}};
}

void LoadUserDefinedVehicle(const EmissionElementValues& element) {
  if (!IsUserDefinedVehicleType(element.vehicleNumber)) return;
  ++userVehiclesGeneration;
  UserDefinedVehicle& slot = userVehicles[element.vehicleNumber - kFirstUserVehicle];
  // Cleared before the base type is checked, so an element with an unusable base leaves the slot
  // undefined and not holding the previous vehicle.
  slot.defined = false;
  if (!IsStandardVehicleType(element.baseType)) return;
  slot = {true, element.baseType,
          {static_cast<double>(element.slope), static_cast<double>(element.referenceLevel),
           static_cast<double>(element.minimumLevel)}};
}

// A non-null result only means that the number belongs to a slot; check defined before using the
// contents. The pointer refers to shared storage, whose values change with the next load or clear.
const UserDefinedVehicle* UserDefinedVehicleSlot(int32_t vehicleNumber) {
  if (!IsUserDefinedVehicleType(vehicleNumber)) return nullptr;
  return &userVehicles[vehicleNumber - kFirstUserVehicle];
}

uint64_t UserDefinedVehiclesGeneration() { return userVehiclesGeneration; }

void AddDefinedVehicleTypes(std::span<const EmissionElementValues> elements, FVehicleTypeMask* mask) {
  for (int32_t type = kAutos; type <= kMotorcycles; ++type) mask->Add(type);
  for (const EmissionElementValues& element : elements) {
    // Judged by the element's base type alone; the slots are not consulted, so a type can be in
    // the mask without being loaded.
    if (IsStandardVehicleType(element.baseType)) mask->Add(element.vehicleNumber);
  }
}

FVehicleTypeMask HeavyTruckTypes(std::span<const EmissionElementValues> elements) {
  FVehicleTypeMask mask;
  mask.Add(kHeavyTrucks);
  for (const EmissionElementValues& element : elements) {
    if (element.baseType == kHeavyTrucks) mask.Add(element.vehicleNumber);
  }
  return mask;
}

// The model is written only on success. It holds pointers and not copies, so a model for a
// user-defined type follows later changes to its slot.
bool ChooseEmissionModel(int32_t vehicleType, int32_t pavementType, int throttleSet,
                         EmissionModel* model) {
  if (pavementType < 0 || pavementType >= kPavementTypes) return false;
  if (throttleSet < 0 || throttleSet >= kThrottleSets) return false;
  if (IsStandardVehicleType(vehicleType)) {
    *model = {&kStandardLevelConstants[vehicleType][pavementType][throttleSet],
              &kSpectrumRows[vehicleType][pavementType][throttleSet],
              &kSubsourceRows[vehicleType][throttleSet], vehicleType};
    return true;
  }
  // A user-defined type has one set of constants for every pavement and throttle set; only its
  // spectrum and subsource rows vary, through the base type.
  const UserDefinedVehicle* slot = UserDefinedVehicleSlot(vehicleType);
  if (slot == nullptr || !slot->defined) return false;
  *model = {&slot->constants, &kSpectrumRows[slot->baseType][pavementType][throttleSet],
            &kSubsourceRows[slot->baseType][throttleSet], slot->baseType};
  return true;
}

double FlowVolumePerHour(int32_t entryType, const FlowRecordValues& record,
                         const TrafficTotals& totals) {
  constexpr double kPerHourOfDailyShare = 0.0004166666666666667;  // 1 / (24 h x 100 %)
  switch (entryType) {
    case kEntryHourly:
      return record.hourlyVolume;
    case kEntryPercent:
      // The product of two stored integers; taken wide so that large totals cannot wrap.
      return 0.01 * static_cast<double>(static_cast<int64_t>(record.percent) *
                                        static_cast<int64_t>(totals.totalHourlyVolume));
    // Night traffic counts tenfold. With 24000 vehicles a day, 90 % by day and 10 % at night, the
    // sum is 90 + 100 = 190 and the result 1900 per hour.
    case kEntryLdn:
      return totals.ldnDailyTraffic *
             (static_cast<double>(record.ldnDayPercent) + 10.0 * record.ldnNightPercent) *
             kPerHourOfDailyShare;
    // Evening traffic counts threefold and night traffic tenfold: shares of 70, 20 and 10 % give
    // 70 + 60 + 100 = 230, so 24000 a day becomes 2300 per hour.
    case kEntryLden:
      return totals.ldenDailyTraffic *
             (static_cast<double>(record.ldenDayPercent) + 3.0 * record.ldenEveningPercent +
              10.0 * record.ldenNightPercent) *
             kPerHourOfDailyShare;
    // An unknown entry type gives no volume, and SegmentEmissionEnergy then skips the record.
    default:
      return 0.0;
  }
}

float FlowSpeed(int32_t entryType, const FlowRecordValues& record) {
  switch (entryType) {
    case kEntryHourly: return record.hourlySpeed;
    case kEntryPercent: return record.percentSpeed;
    case kEntryLdn: return record.ldnSpeed;
    case kEntryLden: return record.ldenSpeed;
    default: return 0.0f;
  }
}

// The band is not checked here; FlowBandEnergy checks it before calling.
double FlowBandLevel(const EmissionModel& model, double speed, int band) {
  const double frequency = kBandCentreFrequencies[band];
  return SpectrumAdjustment(*model.spectrum, speed, frequency) + EmissionLevel(*model.constants, speed);
}

SubsourceEnergies FlowBandEnergy(const EmissionModel& model, double volume, double speed, int band,
                                 bool heavyUpper) {
  if (band < 0 || band >= kBandCount || !(volume > 0.0) || !(speed > 0.0)) return {0.0, 0.0};
  const double frequency = kBandCentreFrequencies[band];
  const double level = FlowBandLevel(model, speed, band);
  const double energy = volume / speed * kPassByFactor * static_cast<double>(PowerOfTen(level));
  // The two shares add up to 1; the band factors are applied afterwards, so the returned parts
  // need not add up to energy.
  const double lowerShare = 1.0 / (SubsourceRatio(*model.subsource, frequency) + 1.0);
  const double upperFactor =
      heavyUpper ? kHeavyUpperSubsourceFactors[band] : kUpperSubsourceFactors[band];
  return {energy * lowerShare * kLowerSubsourceFactors[band],
          energy * (1.0 - lowerShare) * upperFactor};
}

// A type counts as controlled only if an override record with the control cause exists for it.
// Without this, SteadyShare would take vehicles away that no override record adds back.
FVehicleTypeMask AcceleratingControlTypes(FVehicleTypeMask controlMask,
                                          std::span<const VehicleOverrideValues> overrides) {
  FVehicleTypeMask accelerating;
  for (const VehicleOverrideValues& vehicle : overrides) {
    if (vehicle.cause == kCauseControl) accelerating.Add(vehicle.vehicleType);
  }
  return controlMask.Intersect(accelerating);
}

// A percentage that complements OverrideShare. For a controlled type with 30 % affected, 70 % stay
// steady. If the type is also in the upgrade mask the steady share is 0, and its control and
// upgrade records carry 30 and 70 %.
int SteadyShare(int32_t vehicleType, FVehicleTypeMask upgradeMask, FVehicleTypeMask controlled,
                int vehiclesAffected) {
  if (upgradeMask.Contains(vehicleType)) return 0;
  return controlled.Contains(vehicleType) ? 100 - vehiclesAffected : 100;
}

int OverrideShare(const VehicleOverrideValues& vehicle, FVehicleTypeMask controlled,
                  int vehiclesAffected) {
  switch (vehicle.cause) {
    case kCauseControl: return vehiclesAffected;
    case kCauseUpgrade: return controlled.Contains(vehicle.vehicleType) ? 100 - vehiclesAffected : 100;
    default: return 0;
  }
}

SegmentEmissionResult SegmentEmissionEnergy(const SegmentEmissionInput& input,
                                            std::span<const FlowRecordValues> flows,
                                            const TrafficTotals& totals,
                                            std::span<const VehicleOverrideValues> overrides) {
  // Both passes use this same set, so the shares taken out of the steady flow match those the
  // override records add.
  const FVehicleTypeMask controlled = AcceleratingControlTypes(input.controlMask, overrides);

  FVehicleTypeMask seen;
  double recordedVolume[kVehicleTypeSlots] = {};
  float recordedSpeed[kVehicleTypeSlots] = {};
  float sum = 0.0f;
  bool levelOutOfRange = false;
  const int affected = input.vehiclesAffected;

  for (const FlowRecordValues& record : flows) {
    const int32_t type = record.vehicleType;
    if (seen.Contains(type)) continue;
    // Marked before the volume is looked at, so the first record of a type counts even if it is
    // empty, and later duplicates are ignored.
    seen.Add(type);
    const float volume = static_cast<float>(FlowVolumePerHour(input.entryType, record, totals));
    if (!(volume > 0.0f)) continue;
    const float speed = FlowSpeed(input.entryType, record);
    if (input.upgradeMask.Contains(type) || controlled.Contains(type)) {
      if (type >= 0 && type < kVehicleTypeSlots) {
        // Kept only for types the second pass may need. The entries of other types stay 0, which
        // makes that pass skip their override records.
        recordedVolume[type] = volume;
        recordedSpeed[type] = speed;
      }
    }
    const int share = SteadyShare(type, input.upgradeMask, controlled, affected);
    if (share < 1) continue;
    EmissionModel model;
    if (!ChooseEmissionModel(type, input.pavementType, 0, &model)) continue;
    const float steadyVolume = static_cast<float>(0.01 * share * volume);
    const ReferenceTerm term = ReferenceBandTerm(model, steadyVolume, speed, true);
    if (!term.inRange) {
      // The record adds nothing, but the remaining ones are still summed, so the returned energy
      // is partial when this flag is set.
      levelOutOfRange = true;
      continue;
    }
    // Rounded after each addition, so the order of the records can affect the last digits.
    sum = static_cast<float>(sum + term.energy);
  }

  for (const VehicleOverrideValues& vehicle : overrides) {
    const int32_t type = vehicle.vehicleType;
    if (type < 0 || type >= kVehicleTypeSlots || !(recordedVolume[type] > 0.0)) continue;
    const int share = OverrideShare(vehicle, controlled, affected);
    if (share < 1) continue;
    EmissionModel model;
    // Throttle set 1 is used for the accelerating vehicles, where the steady pass uses set 0.
    if (!ChooseEmissionModel(type, input.pavementType, 1, &model)) continue;
    const float volume = static_cast<float>(0.01 * share * recordedVolume[type]);
    const double speed = AverageOverrideSpeed(type, vehicle.entrySpeed, input.grade,
                                              input.slopeLength, recordedSpeed[type]);
    // The range check is off here, so the returned flag speaks for the steady pass alone.
    sum = static_cast<float>(sum + ReferenceBandTerm(model, volume, speed, false).energy);
  }

  return {static_cast<double>(sum), levelOutOfRange};
}

float FreeFieldEnergy(double segmentEnergy, float geometryFactor, double roadAdjustment) {
  float energy = static_cast<float>(segmentEnergy * geometryFactor);
  // The adjustment is in decibels: 3 multiplies the energy by about 1.995. Zero skips the factor
  // of 1 and its extra rounding.
  if (roadAdjustment != 0.0) {
    energy = static_cast<float>(energy * static_cast<double>(PowerOfTen(roadAdjustment)));
  }
  return energy;
}

// Reads the hourly volume and speed whatever the entry type, and uses the first record of each
// type. The pass-by factor is left out, so these levels are not on the scale of the segment
// energies.
SubsourceLevels SubsourceEmissionLevels(std::span<const FlowRecordValues> flows,
                                        int32_t pavementType) {
  SubsourceLevels levels = {0.0, 0.0, 0.0};
  FVehicleTypeMask seen;
  for (const FlowRecordValues& record : flows) {
    if (seen.Contains(record.vehicleType)) continue;
    seen.Add(record.vehicleType);
    const float volume = static_cast<float>(record.hourlyVolume);
    const float speed = record.hourlySpeed;
    EmissionModel model;
    if (!(volume > 0.0f) || !(speed > 0.0f)) continue;
    if (!ChooseEmissionModel(record.vehicleType, pavementType, 0, &model)) continue;
    const float energy =
        static_cast<float>(volume / speed * EmissionEnergy(*model.constants, speed));
    // The split is taken at the single frequency of 500 Hz, not band by band.
    const double lowerShare = 1.0 / (SubsourceRatio(*model.subsource, 500.0) + 1.0);
    levels.lower += lowerShare * energy;
    (model.baseType == kHeavyTrucks ? levels.heavyUpper : levels.upper) +=
        (1.0 - lowerShare) * energy;
  }
  for (double* level : {&levels.lower, &levels.upper, &levels.heavyUpper}) {
    // A subsource without energy stays at 0.0, as the logarithm of zero is not finite. So 0.0 does
    // not by itself prove a level of 0 dB.
    if (*level > 0.0) *level = 10.0 * std::log10(*level);
  }
  return levels;
}

// Measured to the unbounded line through a and b, since t is not clamped. With a at (0, 0), b at
// (10, 0) and p at (20, 5), t is 2, the foot is (20, 0) and the distance 5.
float PerpendicularPlanDistance(const StoredCoordinates& a, const StoredCoordinates& b,
                                const StoredCoordinates& p) {
  const double abx = static_cast<double>(b.x) - a.x;
  const double aby = static_cast<double>(b.y) - a.y;
  const double length2 = abx * abx + aby * aby;
  double t = 0.0;
  // Coinciding end points define no line; t stays 0 and the distance is taken to a.
  if (length2 > 1e-7) {
    t = ((static_cast<double>(p.x) - a.x) * abx + (static_cast<double>(p.y) - a.y) * aby) / length2;
  }
  const StoredCoordinates foot = {static_cast<float>(a.x + t * abx),
                                  static_cast<float>(a.y + t * aby), 0.0f};
  return static_cast<float>(PlanDistance(foot, p));
}

// The angle at p between the directions to a and b, by the law of cosines. For ends at (-5, 0) and
// (5, 0) and p at (0, 5) the cosine is 0 and the angle pi/2. Rounding can push the cosine slightly
// past 1 or -1, where acos is undefined, hence the explicit cases.
float SubtendedPlanAngle(const StoredCoordinates& a, const StoredCoordinates& b,
                         const StoredCoordinates& p) {
  const double r1 = PlanDistance(p, a);
  const double r2 = PlanDistance(p, b);
  const double length = PlanDistance(a, b);
  const double cosine = (r2 * r2 + r1 * r1 - length * length) / (2.0 * r1 * r2);
  if (cosine > -1.0 && cosine < 1.0) return static_cast<float>(std::acos(cosine));
  if (cosine >= 1.0) return 0.0f;
  // Also p on an end point, where the cosine is 0/0: p then lies on the segment.
  return 3.1415927f;
}

// Equals 50 times the angle over pi times the distance. An angle of pi/2 at distance 5 gives 5.
float SegmentGeometryFactor(const StoredCoordinates& start, const StoredCoordinates& end,
                            const StoredCoordinates& p) {
  const double distance = PerpendicularPlanDistance(start, end, p);
  const double angle = SubtendedPlanAngle(start, end, p);
  if (distance >= 1.0 || angle >= kOneDegree) {
    // A point on the segment has angle pi but distance 0; it gets 0 in place of a division by
    // zero.
    if (std::fabs(distance) > 1e-7) return static_cast<float>(50.0 / distance * angle * kInversePi);
    return 0.0f;
  }
  // Near the line beyond an end, where the angle says little: the far-field falloff of the
  // difference of the two end distances.
  const double r1 = PlanDistance(start, p);
  const double r2 = PlanDistance(end, p);
  // End distances of 10 and 20 give 10 / 200 * 15.9 = 0.795. A point on an end point falls through
  // to 0.
  if (r1 > 1e-7 && r2 > 1e-7) return static_cast<float>(std::fabs(r2 - r1) / (r1 * r2) * 15.9);
  return 0.0f;
}

float PartialSegmentGeometryFactor(const StoredCoordinates& start, const StoredCoordinates& end,
                                   const StoredCoordinates& p, float startFraction,
                                   float endFraction) {
  // The part is treated as a segment of its own, so distance and angle refer to its cut points,
  // not to the full ends.
  return SegmentGeometryFactor(PointAtFraction(start, end, startFraction),
                               PointAtFraction(start, end, endFraction), p);
}

}  // namespace calcsnd
