// The vehicle emission model: level constants, spectra and subsource splits of the five standard
// vehicle types on four pavements under two throttle settings, the run's up to four user-defined
// vehicles, the band factors of the two subsources, and the arithmetic that turns the traffic of
// a roadway sub-segment into emitted energy (a sum of terms 10^(level/10)) and spreads it to a
// receiver with a line-source geometry factor.
//
// Everything here works on plain values. The stored traffic definitions, speed overrides and
// sub-segments are read by their own classes, which hand their values to these functions in
// the order of their sets. Speeds in mph, volumes in vehicles per hour, lengths in feet.
#pragma once

#include <calcsnd/speeds.h>
#include <calcsnd/vehicletypes.h>

#include <cstdint>
#include <span>

namespace calcsnd {

constexpr int kStandardVehicleTypes = 5;
constexpr int kPavementTypes = 4;  // 0 average, 1 DGAC, 2 OGAC, 3 PCC
constexpr int kThrottleSets = 2;   // 0 normal throttle, 1 full-open throttle
constexpr int kBandCount = 24;     // one-third-octave bands 50 Hz .. 10 kHz
constexpr int kReferenceBand = 13;  // 1000 Hz

// Level constants: slope A, reference level B (dB), minimum level C (dB).
struct LevelConstants {
  double slope;
  double referenceLevel;
  double minimumLevel;
};

// Spectrum row: the adjustment at speed s and x = log10(f) is sum (a[i] + b[i] s) x^i.
struct SpectrumRow {
  double a[7];
  double b[7];
};

// Subsource row c_0 .. c_4.
struct SubsourceRow {
  double c[5];
};

// By [vehicle type][pavement type][throttle set].
extern const LevelConstants kStandardLevelConstants[kStandardVehicleTypes][kPavementTypes][kThrottleSets];
extern const SpectrumRow kSpectrumRows[kStandardVehicleTypes][kPavementTypes][kThrottleSets];
// By [vehicle type][throttle set].
extern const SubsourceRow kSubsourceRows[kStandardVehicleTypes][kThrottleSets];
// Per band: nominal centre frequency (Hz) and the factors of the lower, upper and heavy upper
// subsources.
extern const double kBandCentreFrequencies[kBandCount];
extern const double kLowerSubsourceFactors[kBandCount];
extern const double kUpperSubsourceFactors[kBandCount];
extern const double kHeavyUpperSubsourceFactors[kBandCount];

// 10 log10(10^(C/10) + 10^(B/10) s^(A/10)), dB; C at speed 0.
double EmissionLevel(const LevelConstants& constants, double speed);
// 10^(C/10) + 10^(B/10) s^(A/10).
double EmissionEnergy(const LevelConstants& constants, double speed);
// Spectrum adjustment at a frequency in Hz, dB.
double SpectrumAdjustment(const SpectrumRow& row, double speed, double frequency);
// Subsource ratio R at a frequency in Hz; the lower subsource carries 1/(R+1) of the energy.
double SubsourceRatio(const SubsourceRow& row, double frequency);

// ---- User-defined vehicles ------------------------------------------------------------------

// One of the four process-wide user vehicle slots (vehicle numbers 5 to 8).
struct UserDefinedVehicle {
  bool defined;
  int32_t baseType;  // a standard type 0 to 4; 9 while undefined
  LevelConstants constants;
};

// The stored values of one emission element of a run.
struct EmissionElementValues {
  int32_t vehicleNumber;
  int32_t baseType;
  float slope;
  float referenceLevel;
  float minimumLevel;
};

// Marks all four slots undefined (base type 9, constants 0). Loading a run's vehicles starts here.
void ClearUserDefinedVehicles();
// Takes one element of the run's emission object: a vehicle number outside 5 to 8 is passed
// over; otherwise its slot becomes undefined, and defined with the element's base type and
// constants (widened to double) when the base type is standard.
void LoadUserDefinedVehicle(const EmissionElementValues& element);
// The slot of vehicle number 5 to 8; null for any other number.
const UserDefinedVehicle* UserDefinedVehicleSlot(int32_t vehicleNumber);
// A number that changes whenever the slots may have changed (each Clear and Load), so that a
// result computed with the slots can tell whether it still holds.
uint64_t UserDefinedVehiclesGeneration();

// Adds the types a run defines to *mask: 0 to 4, then the number of every element whose base type
// is standard.
void AddDefinedVehicleTypes(std::span<const EmissionElementValues> elements, FVehicleTypeMask* mask);
// The heavy-truck types of a run: 2 and the number of every element based on heavy trucks.
FVehicleTypeMask HeavyTruckTypes(std::span<const EmissionElementValues> elements);

// The constants and rows that a flow record of a vehicle type uses on a pavement in a throttle
// set, and whether the type counts as a heavy truck (heavy trucks, and user vehicles based on
// them).
struct EmissionModel {
  const LevelConstants* constants;
  const SpectrumRow* spectrum;
  const SubsourceRow* subsource;
  int32_t baseType;
};

// False (the record contributes nothing) for type 9, an undefined user vehicle, any other number,
// and a pavement type or throttle set out of range.
bool ChooseEmissionModel(int32_t vehicleType, int32_t pavementType, int throttleSet,
                         EmissionModel* model);

// ---- Traffic entry types ------------------------------------------------------------------

enum TrafficEntryType : int32_t {
  kEntryHourly = 0,
  kEntryPercent = 1,
  kEntryLdn = 2,
  kEntryLden = 3,
};

// The stored values of one flow record.
struct FlowRecordValues {
  int32_t vehicleType;
  int32_t hourlyVolume;
  float hourlySpeed;
  int16_t percent;
  float percentSpeed;
  int16_t ldnDayPercent;
  int16_t ldnNightPercent;
  float ldnSpeed;
  int16_t ldenDayPercent;
  int16_t ldenEveningPercent;
  int16_t ldenNightPercent;
  float ldenSpeed;
};

// The totals of the traffic definition that holds the flow records.
struct TrafficTotals {
  int32_t totalHourlyVolume;
  int32_t ldnDailyTraffic;
  int32_t ldenDailyTraffic;
};

// Vehicles per hour of a record under an entry type: 0 hourly volume; 1 percent of the total
// hourly volume / 100; 2 Ldn daily x (day + 10 night) / 2400; 3 Lden daily x (day + 3 evening +
// 10 night) / 2400. 0 for any other entry type.
double FlowVolumePerHour(int32_t entryType, const FlowRecordValues& record,
                         const TrafficTotals& totals);
// The record's speed under an entry type; 0 for any other entry type.
float FlowSpeed(int32_t entryType, const FlowRecordValues& record);

// ---- Emission of one flow record ------------------------------------------------------------

// Energy of volume vehicles per hour at speed in one band: (V/s) 0.0296 10^(L/10) with
// L = SpectrumAdjustment + EmissionLevel at the band's centre frequency, split between the lower
// and the upper subsource with the subsource ratio and the band factors (the heavy upper factors
// when heavyUpper). A volume or speed not above 0 gives no energy.
// L = SpectrumAdjustment + EmissionLevel at the band's centre frequency, dB.
double FlowBandLevel(const EmissionModel& model, double speed, int band);
struct SubsourceEnergies {
  double lower;
  double upper;
};
SubsourceEnergies FlowBandEnergy(const EmissionModel& model, double volume, double speed, int band,
                                 bool heavyUpper);

// ---- Emission of a sub-segment ----------------------------------------------------------------

// One stored speed override of a sub-segment.
enum OverrideCause : int32_t {
  kCauseControl = 0,  // accelerating behind a traffic control
  kCauseUpgrade = 1,  // slowing on an upgrade or recovering after it
};
struct VehicleOverrideValues {
  int32_t vehicleType;
  float entrySpeed;
  int32_t cause;
};

// What a sub-segment's emission depends on besides its traffic.
struct SegmentEmissionInput {
  int32_t entryType;
  int32_t pavementType;
  int16_t vehiclesAffected;  // per cent of the roadway's vehicles affected by its control
  // The masks of the sub-segment's traffic override, empty without one.
  FVehicleTypeMask controlMask;
  FVehicleTypeMask upgradeMask;
  float grade;        // SegmentGrade of the sub-segment
  float slopeLength;  // SegmentSlopeLength of the sub-segment
};

// The types of the control mask that accelerate behind the control on the sub-segment: those
// with a control override. A type kept in the mask without one (its speed constraint is at or
// above its cruise speed, or it got back to cruise speed) drives all its vehicles at cruise speed,
// or on its upgrade override.
FVehicleTypeMask AcceleratingControlTypes(FVehicleTypeMask controlMask,
                                          std::span<const VehicleOverrideValues> overrides);
// Per cent of a type's vehicles cruising steadily: 0 in the upgrade mask, 100 - affected when
// accelerating behind the control, else 100.
int SteadyShare(int32_t vehicleType, FVehicleTypeMask upgradeMask, FVehicleTypeMask controlled,
                int vehiclesAffected);
// Per cent of a type's vehicles on one override: the affected share for a control override;
// for an upgrade override 100 - affected when the type accelerates behind the control, else 100;
// 0 for any other cause.
int OverrideShare(const VehicleOverrideValues& vehicle, FVehicleTypeMask controlled,
                  int vehiclesAffected);

struct SegmentEmissionResult {
  double energy;
  // A flow's 1-kHz level at its input speed lay outside -300..300 dB; that flow was left out.
  bool levelOutOfRange;
};

// Emission energy of a sub-segment from its flow records (in set order) and its overrides.
// Only the first record of each type counts. A type in the upgrade mask reaches the sum only
// through its overrides; a type in the control mask keeps 100 - affected per cent at its input
// speed, the affected share coming from its control override at the averaged speed; an override
// of a type without a positive volume adds nothing. Steady traffic is taken in throttle set 0,
// overridden traffic in set 1. A type of the control mask without a control override on this
// sub-segment is not accelerating here: its affected share stays with the rest of its vehicles
// (steady at its input speed, or on its upgrade override). Levels and sums are rounded to 32-bit
// floats at each term.
SegmentEmissionResult SegmentEmissionEnergy(const SegmentEmissionInput& input,
                                            std::span<const FlowRecordValues> flows,
                                            const TrafficTotals& totals,
                                            std::span<const VehicleOverrideValues> overrides);

// Free-field energy of a sub-segment at a receiver point: segmentEnergy x geometryFactor as a
// 32-bit float, times 10^(adjustment/10) when the receiver's road adjustment (dB) is not 0.
float FreeFieldEnergy(double segmentEnergy, float geometryFactor, double roadAdjustment);

// ---- Subsource levels for the parallel-barrier analysis ---------------------------------------

struct SubsourceLevels {
  double lower;
  double upper;
  double heavyUpper;
};

// Levels (dB) of the lower, upper and heavy upper subsources of a traffic definition at hourly
// volumes and speeds in throttle set 0, split at 500 Hz; an output without energy is 0.0.
SubsourceLevels SubsourceEmissionLevels(std::span<const FlowRecordValues> flows,
                                        int32_t pavementType);

// ---- Geometry factor ------------------------------------------------------------------------

// Plan distance from p to its foot on the infinite line through a and b.
float PerpendicularPlanDistance(const StoredCoordinates& a, const StoredCoordinates& b,
                                const StoredCoordinates& p);
// Plan angle (radians) that the segment a-b subtends at p; pi when p lies on the segment or on
// one of its ends.
float SubtendedPlanAngle(const StoredCoordinates& a, const StoredCoordinates& b,
                         const StoredCoordinates& p);
// Share of a line source's energy that reaches p: (50/d) theta / pi, or, for p less than 1 ft
// from the line beyond an end, |r2 - r1| / (r1 r2) x 15.9; 0 on the segment itself.
float SegmentGeometryFactor(const StoredCoordinates& start, const StoredCoordinates& end,
                            const StoredCoordinates& p);
// The same for the part of the segment between the fractions startFraction and endFraction.
float PartialSegmentGeometryFactor(const StoredCoordinates& start, const StoredCoordinates& end,
                                   const StoredCoordinates& p, float startFraction,
                                   float endFraction);

}  // namespace calcsnd
