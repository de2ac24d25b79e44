// The noise manager over the run's stored sub-segments, traffic and overrides.
#include <calcsnd/emissionlog.h>
#include <calcsnd/noiseman.h>
#include <calcsnd/speedoverrides.h>

#include "runvalues.h"

#include <appsvc/dberror.h>
#include <appsvc/settings.h>

#include <ext/stdio_filebuf.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// Turns the traffic of one sub-segment into emissions and answers with the energy received per
// vehicle type, per band or in total. SetSegment loads the sub-segment, CalcAccelerating may then
// set an accelerating stretch, and SetWeights supplies the attenuation weights; the next getter
// computes the sums, which later getters share. SetSegment and CalcAccelerating do not mark kept
// sums as stale, so the weights have to be set after them. The Write functions print the same
// state to a diagnostic stream.
constexpr const char* kSource = "calcsnd/noiseman";

// Returns the mask by value so that the constructor can fill trucks_ in its initializer list;
// emission_ is built from trucks_, so trucks_ must be declared before it in the class.
calcsnd::FVehicleTypeMask RunTruckTypes(FRunDocument* document) {
  calcsnd::FVehicleTypeMask trucks;
  GetHeavyTruckTypes(document, &trucks);
  return trucks;
}

}  // namespace

FNoiseManager::FNoiseManager(FRunDocument* document)
    : trafficMode_(calcsnd::RunTrafficEntryType(document)),
      trucks_(RunTruckTypes(document)),
      emission_(trucks_),
      throttle_(IniDiagEmission() == 2 ? 1 : 0) {}

FNoiseManager::~FNoiseManager() { ReleaseSegment(); }

// Gives back the Remember taken in SetSegment. The pointer is nulled, so a repeated call, such as
// the destructor's after Reset, does nothing.
void FNoiseManager::ReleaseSegment() {
  if (segment_ != nullptr) segment_->Forget();
  segment_ = nullptr;
}

void FNoiseManager::Reset() {
  emission_.Clear();
  receiverAdjustment_ = 1.0;
  geometryFactor_ = 1.0;
  ReleaseSegment();
  attenuationStatus_ = 0;
}

void FNoiseManager::SetSegment(FSegment* segment) {
  Reset();
  if (segment == nullptr) return;
  segment->Remember();
  segment_ = segment;
  // Without traffic the sub-segment emits nothing; its grade and masks are still shown.
  std::vector<calcsnd::FlowRecordValues> flows;
  std::vector<calcsnd::VehicleOverrideValues> vehicles;
  calcsnd::TrafficTotals totals = {};
  bool found = false;
  // A failed read is reported but does not end the call; the emission is still set up from the
  // segment with whatever the lists hold.
  if (const int r = calcsnd::ReadSegmentTraffic(*segment, &flows, &totals, &found, trafficMemo_);
      r != 0)
    ReportDbError(nullptr, r, kSource, __LINE__);
  FTrafficOverride* speeds = segment->GetTrafficOverride();
  if (found && speeds != nullptr) {
    if (const int r = calcsnd::ReadVehicleOverrides(*speeds, &vehicles); r != 0)
      ReportDbError(nullptr, r, kSource, __LINE__);
  }
  emission_.SetSegment(calcsnd::SegmentInputOf(*segment, trafficMode_), throttle_, flows, totals,
                       vehicles);
}

void FNoiseManager::CalcAccelerating(float startFraction, float endFraction) {
  // Without a traffic override the emission stays as SetSegment left it.
  if (segment_ == nullptr || segment_->GetTrafficOverride() == nullptr) return;
  emission_.SetAccelerating(startFraction, endFraction);
}

void FNoiseManager::SetWeights(const float weights[3][24]) {
  // The array parameter is really a pointer, so the size is taken from the member; the caller must
  // supply at least that many floats.
  std::memcpy(weights_, weights, sizeof weights_);
  sumsValid_ = 0;
}

void FNoiseManager::ComputeSums() {
  emission_.Receive(weights_, &received_);
  sumsValid_ = 1;
}

void FNoiseManager::EnsureSums() {
  if (sumsValid_ == 0) ComputeSums();
}

double FNoiseManager::GetVehicleSum(int vehicleType) {
  EnsureSums();
  if (vehicleType < 0 || vehicleType >= calcsnd::kVehicleTypeSlots) return 0.0;
  double sum = 0.0;
  for (double energy : received_.perVehicle[vehicleType]) sum += energy;
  return Scaled(sum);
}

double FNoiseManager::GetTotalSum() {
  EnsureSums();
  // A failed path is told by exactly -1.0, which no scaling may change.
  if (attenuationStatus_ != 0) return -1.0;
  return Scaled(received_.total);
}

double FNoiseManager::GetBand1000Sum() { return GetBandSum(calcsnd::kReferenceBand); }

// A band outside 0 to kBandCount - 1 yields 0.0. A failed path is not signalled here; GetTotalSum
// is the getter that tells it.
double FNoiseManager::GetBandSum(int band) {
  EnsureSums();
  if (band < 0 || band >= calcsnd::kBandCount) return 0.0;
  return Scaled(received_.perBand[band]);
}

void FNoiseManager::WriteSteadyBlock(std::ostream* out) {
  if (out == nullptr || segment_ == nullptr) return;
  calcsnd::SteadyBlockHeader header = {};
  if (FPoint* start = segment_->GetStart()) header.start = calcsnd::CoordinatesOf(*start);
  if (FPoint* end = segment_->GetEnd()) header.end = calcsnd::CoordinatesOf(*end);
  // The cast gives null for a missing start as well as for a point without a name, and the
  // header's name then keeps its initial value.
  if (auto* named = dynamic_cast<FNamedPoint*>(segment_->GetStart()))
    header.startPointName = calcsnd::TextOf(named->theName);
  if (FRoadway* roadway = calcsnd::RoadwayOf(*segment_)) {
    header.roadwayName = calcsnd::TextOf(roadway->theName);
    header.controlDevice = roadway->theFlowControlDevice;
    header.speedConstraint = roadway->theSpeedConstraint.Value();
    header.vehiclesAffected = roadway->theVehiclesAffected;
  }
  header.grade = emission_.Input().grade;
  header.receiverAdjustment = receiverAdjustment_;
  header.throttleSet = throttle_;
  calcsnd::WriteSteadyBlock(*out, header, emission_);
}

void FNoiseManager::WriteAcceleratingBlock(std::ostream* out) {
  if (out == nullptr) return;
  calcsnd::WriteAcceleratingBlock(*out, geometryFactor_, emission_);
}

void FNoiseManager::WriteAttenuationMatrix(std::ostream* out) {
  if (out == nullptr) return;
  calcsnd::WriteAttenuationMatrix(*out, weights_);
}

float FNoiseManager::BandCentre(int band) {
  if (band < 0 || band >= calcsnd::kBandCount) return 0.0f;
  return static_cast<float>(calcsnd::kBandCentreFrequencies[band]);
}

namespace {

// An output stream that owns the file descriptor it writes to.
class DescriptorStream : public std::ostream {
 public:
  // The base is built before buffer_ exists, so it starts with no buffer, which sets its bad
  // state; rdbuf then attaches the finished member and clears that state.
  explicit DescriptorStream(int fd) : std::ostream(nullptr), buffer_(fd, std::ios::out) {
    rdbuf(&buffer_);
  }

 private:
  __gnu_cxx::stdio_filebuf<char> buffer_;
};

}  // namespace

std::unique_ptr<std::ostream> OpenEmissionDiagnostics(const std::string& path) {
  // An existing file is emptied, a symbolic link as the last path component makes the open fail,
  // and mode 0600 applies only when the file is created. Any failure gives a null stream.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return std::make_unique<DescriptorStream>(fd);
}
