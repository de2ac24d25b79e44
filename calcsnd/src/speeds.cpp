// Speed curves, grade and slope length of a sub-segment, and the mean speeds of overridden
// vehicles. The curves are computed in double and handed back as the stored 32-bit speeds.
#include <calcsnd/speeds.h>
#include <calcsnd/vehicletypes.h>

#include <algorithm>
#include <cmath>

namespace calcsnd {

namespace {

// Computes how vehicle speed changes with distance on a grade, and from that the mean speed of an
// overridden vehicle over a segment. Both curve families approach a limit speed exponentially, and
// grade shrinks or stretches the limit and the distance scale through exponential factors. A curve
// function first inverts the curve to find where the entry speed lies on it, then moves on by the
// given distance. The averaging functions choose between accelerating and decelerating by
// comparing the entry speed with the crawl speed.
double CurveScale(const SpeedCurve& curve, double grade) {
  return static_cast<double>(curve.scale) * std::exp(-static_cast<double>(curve.scaleDecay) * grade);
}

// User-defined types share the curves from index 0 on: the first of them uses entry 0. Other types
// outside the standard range get null, which callers must handle.
const SpeedCurve* AccelerationCurveOf(int32_t vehicleType) {
  if (IsStandardVehicleType(vehicleType)) return &kAccelerationCurves[vehicleType];
  if (IsUserDefinedVehicleType(vehicleType)) return &kAccelerationCurves[vehicleType - kFirstUserVehicle];
  return nullptr;
}

// The speed at distance feet from the entry point on the curve chosen by the entry speed, capped
// at the input speed.
double CappedCurveSpeed(int32_t vehicleType, float entrySpeed, float grade, double distance,
                        float inputSpeed) {
  // At or below the crawl speed a vehicle can still gain speed on this grade; above it, the grade
  // pulls it down towards the crawl speed.
  double speed = entrySpeed <= CrawlSpeed(grade)
                     ? AcceleratedSpeedForType(vehicleType, grade, distance, entrySpeed)
                     : DeceleratedSpeedOnGrade(vehicleType, grade, distance, entrySpeed);
  return std::min(speed, static_cast<double>(inputSpeed));
}

}  // namespace

double SpeedCurveLimit(const SpeedCurve& curve, double grade) {
  return static_cast<double>(curve.limit) * std::exp(-static_cast<double>(curve.limitDecay) * grade);
}

// Speed is limit * (1 - exp(-(x / scale)^shape)), with x the distance from a standing start. For
// limit 60, scale 1000, shape 1 and entry 30, travelled is ln 2 = 0.693; 1000 feet further x /
// scale is 1.693 and the speed about 49.
float AcceleratedSpeed(const SpeedCurve& curve, double grade, double distance, double entrySpeed) {
  const double limit = SpeedCurveLimit(curve, grade);
  // An entry at or above the limit has no point on this curve and would make the logarithm below
  // invalid, so the speed is returned unchanged.
  if (!(entrySpeed < limit)) return static_cast<float>(entrySpeed);
  const double scale = CurveScale(curve, grade);
  const double shape = curve.shape;
  // Distance already covered on the curve, in units of the scale distance.
  const double travelled = std::pow(std::log(limit) - std::log(limit - entrySpeed), 1.0 / shape);
  return static_cast<float>(limit *
                            (1.0 - std::exp(-std::pow((travelled * scale + distance) / scale, shape))));
}

// Falls from startSpeed towards the limit. For startSpeed 70, limit 20, scale 1000, shape 1 and
// entry 45, travelled is ln(50 / 25) = 0.693, and 1000 feet on the speed is 20 + 50 * 0.184, about
// 29.
float DeceleratedSpeed(const SpeedCurve& curve, double grade, double distance, double entrySpeed) {
  const double limit = SpeedCurveLimit(curve, grade);
  const double startSpeed = curve.startSpeed;
  if (!(entrySpeed > limit) || !(startSpeed > limit)) return static_cast<float>(entrySpeed);
  // Above vmax the curve has no point; such a vehicle starts at its top.
  const double onCurve = std::min(entrySpeed, startSpeed);
  const double scale = CurveScale(curve, grade);
  const double shape = curve.shape;
  const double travelled =
      std::pow(std::log(startSpeed - limit) - std::log(onCurve - limit), 1.0 / shape);
  return static_cast<float>(
      limit + (startSpeed - limit) * std::exp(-std::pow((travelled * scale + distance) / scale, shape)));
}

float AcceleratedSpeedForType(int32_t vehicleType, double grade, double distance,
                              double entrySpeed) {
  const SpeedCurve* curve = AccelerationCurveOf(vehicleType);
  if (curve == nullptr) return static_cast<float>(entrySpeed);
  return AcceleratedSpeed(*curve, grade, distance, entrySpeed);
}

// One deceleration curve serves all vehicle types, so the type has no effect.
float DeceleratedSpeedOnGrade(int32_t /*vehicleType*/, double grade, double distance,
                              double entrySpeed) {
  return DeceleratedSpeed(kDecelerationCurve, grade, distance, entrySpeed);
}

// This is the limit of the curve DeceleratedSpeedOnGrade follows, so that function leaves speeds
// at or below it unchanged.
float CrawlSpeed(double grade) {
  return static_cast<float>(SpeedCurveLimit(kDecelerationCurve, grade));
}

// Grade in per cent, positive uphill: dx 30, dy 40 and a rise of 2 give 100 * 2 / 50 = 4. A
// vertical segment gets the clamp value with the sign of its rise, and a segment of no length gets
// 0.
float SegmentGrade(const StoredCoordinates& start, const StoredCoordinates& end) {
  const double dx = static_cast<double>(end.x) - start.x;
  const double dy = static_cast<double>(end.y) - start.y;
  const double run2 = dx * dx + dy * dy;
  if (run2 > 0.0) {
    const double grade = 100.0 * (static_cast<double>(end.z) - start.z) / std::sqrt(run2);
    return static_cast<float>(std::clamp(grade, -1000.0, 1000.0));
  }
  if (end.z == start.z) return 0.0f;
  return end.z > start.z ? 1000.0f : -1000.0f;
}

float SegmentSlopeLength(const StoredCoordinates& start, const StoredCoordinates& end) {
  const double dx = static_cast<double>(end.x) - start.x;
  const double dy = static_cast<double>(end.y) - start.y;
  const double dz = static_cast<double>(end.z) - start.z;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Averages the two end speeds rather than integrating the curve: entering at 30 and leaving at 50
// gives 40. Only the end speed is capped at the input speed.
double AverageOverrideSpeed(int32_t vehicleType, float overrideSpeed, float grade,
                            float slopeLength, float inputSpeed) {
  const double endSpeed = CappedCurveSpeed(vehicleType, overrideSpeed, grade, slopeLength, inputSpeed);
  return (static_cast<double>(overrideSpeed) + endSpeed) * 0.5;
}

double AverageOverrideSpeedOverRange(int32_t vehicleType, float overrideSpeed, float grade,
                                     float slopeLength, float inputSpeed, float startFraction,
                                     float endFraction) {
  const double first = CappedCurveSpeed(vehicleType, overrideSpeed, grade,
                                        static_cast<double>(startFraction) * slopeLength, inputSpeed);
  const double last = CappedCurveSpeed(vehicleType, overrideSpeed, grade,
                                       static_cast<double>(endFraction) * slopeLength, inputSpeed);
  return (first + last) * 0.5;
}

}  // namespace calcsnd
