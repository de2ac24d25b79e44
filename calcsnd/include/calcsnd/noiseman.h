// The noise manager: the emission of the one roadway sub-segment the calculation is evaluating,
// per vehicle type (0 to 8), sub-source (tire; engine, or stack for the heavy-truck types) and
// one-third-octave band, for the steadily cruising vehicles and for those accelerating behind a
// traffic control or on and after an upgrade (the sub-segment's stored FTrafficOverride), and the
// energy that reaches the receiver once the path's attenuations at the three sub-source heights
// (GVSAcousticTriangle::CalcAttenuations, 3 x 24 floats) weight it. The arithmetic is
// SegmentBandEmission's (bandemission.h); this class reads the stored records and writes the
// blocks of "emit.csv" (emissionlog.h).
//
// Calling order per sub-segment and receiver: SetSegment (a sub-segment hands itself over through
// FSegment::LoadEmissions), SetReceiverAdjustment, WriteSteadyBlock, CalcAccelerating,
// SetGeometryFactor, WriteAcceleratingBlock; after the path's attenuation SetWeights,
// SetAttenuationStatus, WriteAttenuationMatrix and the getters; Reset after the last receiver.
//
// Database failures are reported with ReportDbError under "calcsnd/noiseman"; what was computed
// before the failure stays.
#pragma once

#include <calcsnd/bandemission.h>
#include <calcsnd/vehicletypes.h>

#include <nobject/dictclasses.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

class FRunDocument;
namespace calcsnd {
class FTrafficMemo;
}

class FNoiseManager : public FSegmentEmissionSink {
 public:
  // Traffic mode from the run preferences (0 without), truck mask from the run's emission
  // elements (GetHeavyTruckTypes), throttle 1 (full open) when [Diagnostics] emission is 2, else
  // 0. document may be null.
  explicit FNoiseManager(FRunDocument* document);
  // Gives the segment back.
  ~FNoiseManager() override;
  FNoiseManager(const FNoiseManager&) = delete;
  FNoiseManager& operator=(const FNoiseManager&) = delete;

  // Clears the steady and accelerating emission, cruise speeds and volumes; receiver adjustment
  // and geometry factor 1.0; gives the segment back; attenuation status 0. The average speeds and
  // the sums stay.
  void Reset();
  // Reset, then keeps segment (Remember) and computes its steady emission from the traffic of its
  // start point, in the manager's throttle set: per type the first flow record counts; a type in
  // the override's upgrade mask has no steady share, a type accelerating behind the control
  // (a control vehicle override on the sub-segment) keeps 100 - affected per cent, all others 100
  // per cent. A type in the control mask without a control vehicle override keeps all its
  // vehicles steady. Nothing more without segment or traffic.
  void SetSegment(FSegment* segment) override;
  // Reads the traffic flows through memo from now on (null: from the database every time); memo
  // outlives the manager's use of it.
  void ReadTrafficThrough(calcsnd::FTrafficMemo* memo) { trafficMemo_ = memo; }
  // The accelerating emission of the piece between the fractions startFraction and endFraction of
  // the sub-segment, always full open throttle; only when a segment with an override is set.
  void CalcAccelerating(float startFraction, float endFraction);
  void SetReceiverAdjustment(float factor) { receiverAdjustment_ = factor; }
  void SetGeometryFactor(float factor) { geometryFactor_ = factor; }
  // Copies an attenuation result and marks the sums stale: the only call that does.
  void SetWeights(const float weights[3][24]);
  void SetAttenuationStatus(int32_t status) { attenuationStatus_ = status; }

  // received[v][i] = (steady + accelerating tire energy) x tire weight + (steady + accelerating
  // upper energy) x engine weight (stack weight for a truck type); band sums and total.
  void ComputeSums();
  // Each first computes the sums when they are stale, then answers the value times the geometry
  // factor times the receiver adjustment. GetTotalSum answers exactly -1.0 when the attenuation
  // status is not 0. A type outside 0 to 8 or a band outside 0 to 23 answers 0.
  double GetVehicleSum(int vehicleType);
  double GetTotalSum();
  double GetBand1000Sum();
  double GetBandSum(int band);

  // The blocks of "emit.csv" (layout in emissionlog.h); nothing for a null stream. The steady
  // block is written only while a segment is set.
  void WriteSteadyBlock(std::ostream* out);
  void WriteAcceleratingBlock(std::ostream* out);
  void WriteAttenuationMatrix(std::ostream* out);

  // Centre frequency of band 0 to 23 in Hz; 0 outside.
  static float BandCentre(int band);

  int32_t TrafficMode() const { return trafficMode_; }
  int32_t Throttle() const { return throttle_; }
  calcsnd::FVehicleTypeMask TruckMask() const { return trucks_; }
  bool SumsValid() const { return sumsValid_ != 0; }
  FSegment* Segment() const { return segment_; }
  const calcsnd::SegmentBandEmission& Emission() const { return emission_; }

 private:
  void ReleaseSegment();
  double Scaled(double value) const { return value * geometryFactor_ * receiverAdjustment_; }
  void EnsureSums();

  int32_t trafficMode_ = 0;
  calcsnd::FVehicleTypeMask trucks_;
  FSegment* segment_ = nullptr;  // remembered
  double receiverAdjustment_ = 1.0;
  double geometryFactor_ = 1.0;
  calcsnd::SegmentBandEmission emission_;
  calcsnd::AttenuationWeights weights_ = {};
  int32_t attenuationStatus_ = 0;
  int32_t throttle_ = 0;
  uint8_t sumsValid_ = 0;
  calcsnd::ReceivedEnergy received_ = {};
  calcsnd::FTrafficMemo* trafficMemo_ = nullptr;
};

// Opens the emission diagnostics file at path for writing from its start: created owner-readable
// only (0600), truncated, never through a symbolic link. Null when it cannot be opened.
std::unique_ptr<std::ostream> OpenEmissionDiagnostics(const std::string& path);
