// Speed curves of accelerating and slowing vehicles, and the grade and slope length of a
// sub-segment. Speeds in mph, distances in feet, grades in per cent (100 x rise over plan run).
// The tracking of speeds along a roadway, which turns these curves into stored traffic
// overrides, sits on top of these functions.
#pragma once

#include <cstdint>

namespace calcsnd {

// One speed curve. At grade g the limit speed is V(g) = limit * exp(-limitDecay * g) and the scale
// distance K(g) = scale * exp(-scaleDecay * g); shape is the exponent n. startSpeed (vmax) is used
// by the deceleration curve only.
struct SpeedCurve {
  float limit;       // a1
  float limitDecay;  // b1
  float scale;       // a2
  float scaleDecay;  // b2
  float shape;       // n
  float startSpeed;  // vmax
};

// Acceleration curves of the standard types 0 to 4; user vehicles 5 to 8 take those of 0 to 3.
extern const SpeedCurve kAccelerationCurves[5];
// The deceleration curve of every type; its limit is the crawl speed.
extern const SpeedCurve kDecelerationCurve;

// Stored coordinates of a point, feet.
struct StoredCoordinates {
  float x;
  float y;
  float z;
};

// V(g) of a curve.
double SpeedCurveLimit(const SpeedCurve& curve, double grade);

// Speed after distance feet on the curve, entering at entrySpeed below the limit; an entry speed
// not below the limit is returned unchanged.
float AcceleratedSpeed(const SpeedCurve& curve, double grade, double distance, double entrySpeed);

// Speed after distance feet slowing toward the limit from above. An entry speed not above the
// limit, or a curve whose vmax is not above it, is returned unchanged. An entry speed above vmax is
// taken as vmax (the start of the curve), so any finite entry speed gives a finite result.
float DeceleratedSpeed(const SpeedCurve& curve, double grade, double distance, double entrySpeed);

// AcceleratedSpeed with the acceleration curve of a vehicle type (5 to 8 use 0 to 3). A type
// outside 0 to 8 has no curve and keeps its entry speed.
float AcceleratedSpeedForType(int32_t vehicleType, double grade, double distance,
                              double entrySpeed);

// DeceleratedSpeed with the deceleration curve; the vehicle type plays no part.
float DeceleratedSpeedOnGrade(int32_t vehicleType, double grade, double distance,
                              double entrySpeed);

// Limit of the deceleration curve: 64.606 x exp(-0.196 x grade). It is also the speed that decides
// between the curves: at or below it a vehicle accelerates, above it it slows down.
float CrawlSpeed(double grade);

// Grade from start to end in per cent, clamped to -1000..1000. A vertical segment gives 1000 or
// -1000 by the sign of the rise, and 0 when both ends stand at the same stored elevation.
float SegmentGrade(const StoredCoordinates& start, const StoredCoordinates& end);

// Distance from start to end in three dimensions.
float SegmentSlopeLength(const StoredCoordinates& start, const StoredCoordinates& end);

// The mean speed of a vehicle type over a sub-segment of the given grade and slope length that
// it enters at overrideSpeed: the curve is chosen by the override speed (accelerating at or below
// the crawl speed, else slowing), its speed at the end of the sub-segment is capped at the
// vehicle's input (cruise) speed, and the result is (overrideSpeed + that speed) / 2.
double AverageOverrideSpeed(int32_t vehicleType, float overrideSpeed, float grade,
                            float slopeLength, float inputSpeed);

// The mean of the curve's speeds, each capped at the input speed, at the distances
// startFraction x slopeLength and endFraction x slopeLength; the override speed itself does not
// enter the mean.
double AverageOverrideSpeedOverRange(int32_t vehicleType, float overrideSpeed, float grade,
                                     float slopeLength, float inputSpeed, float startFraction,
                                     float endFraction);

}  // namespace calcsnd
