// The speed tracker over the run's stored roadways, traffic and overrides.
#include <calcsnd/listutil.h>
#include <calcsnd/speedoverrides.h>

#include "runvalues.h"

#include <appsvc/dberror.h>
#include <appsvc/rundocument.h>
#include <odcore/odbase.h>

#include <vector>

using calcsnd::FVehicleTypeMask;

namespace {

// Reads the stored traffic of a roadway segment, finds which vehicles need an entry speed of their
// own there, and stores those speeds as an override object held by the segment. The tracker's
// constructor reads the traffic entry type and the truck types once. ApplyToSegment then turns
// stored records into plain values, lets state_ decide, and has StoreOverrides write the answer.
// Because state_ carries speeds from call to call, segments must come in travel order, with
// StartRoadway called ahead of each roadway's first one.
constexpr const char* kSource = "calcsnd/speeds";

}  // namespace

void GetDefinedVehicleTypes(FVehicleTypeMask* mask, FRunDocument* document) {
  if (mask == nullptr) return;
  const std::vector<calcsnd::EmissionElementValues> elements =
      calcsnd::RunEmissionElements(document, kSource, __LINE__);
  calcsnd::AddDefinedVehicleTypes(elements, mask);
}

// Overwrites the whole mask, whereas GetDefinedVehicleTypes hands the caller's mask on with the
// bits it came with.
void GetHeavyTruckTypes(FRunDocument* document, FVehicleTypeMask* mask) {
  if (mask == nullptr) return;
  const std::vector<calcsnd::EmissionElementValues> elements =
      calcsnd::RunEmissionElements(document, kSource, __LINE__);
  *mask = calcsnd::HeavyTruckTypes(elements);
}

namespace {

FVehicleTypeMask RunTruckTypes(FRunDocument* document) {
  FVehicleTypeMask trucks;
  GetHeavyTruckTypes(document, &trucks);
  return trucks;
}

}  // namespace

FSpeedTracker::FSpeedTracker(FRunDocument* document)
    : FSpeedTracker(document, FListStore::Standard()) {}

// Members initialise in declaration order, so trucks_ must stay declared ahead of state_, which is
// built from it. The list store is kept by address and must outlive the tracker.
FSpeedTracker::FSpeedTracker(FRunDocument* document, FListStore& steps)
    : base_(document ? document->GetBase() : nullptr),
      steps_(&steps),
      entryType_(calcsnd::RunTrafficEntryType(document)),
      trucks_(RunTruckTypes(document)),
      state_(trucks_) {}

void FSpeedTracker::StartRoadway() { state_.StartRoadway(); }

void FSpeedTracker::ApplyToSegment(FRoadSegment* segment) {
  if (segment == nullptr) return;
  FRoadway* roadway = calcsnd::RoadwayOf(*segment);
  if (roadway == nullptr || segment->GetStart() == nullptr || segment->GetEnd() == nullptr) return;

  std::vector<calcsnd::FlowRecordValues> flows;
  calcsnd::TrafficTotals totals = {};
  if (const int r = calcsnd::ReadSegmentTraffic(*segment, &flows, &totals); r != 0) {
    // state_ has not seen this segment yet, so the carried speeds and a pending roadway start stay
    // as they were.
    ReportDbError(nullptr, r, kSource, __LINE__);
    return;
  }
  std::vector<calcsnd::TrafficSpeed> speeds;
  // Record order matters: state_ takes the first record of a vehicle type and skips later ones.
  for (const calcsnd::FlowRecordValues& flow : flows)
    speeds.push_back({flow.vehicleType, calcsnd::FlowSpeed(entryType_, flow)});

  const calcsnd::RoadwayControl control = {roadway->theFlowControlDevice,
                                           roadway->theVehiclesAffected,
                                           roadway->theSpeedConstraint.Value()};
  const calcsnd::StoredCoordinates start = calcsnd::CoordinatesOf(*segment->GetStart());
  const calcsnd::StoredCoordinates end = calcsnd::CoordinatesOf(*segment->GetEnd());
  calcsnd::SegmentOverrides overrides;
  if (!state_.ApplyToSegment(control, speeds, calcsnd::SegmentGrade(start, end),
                             calcsnd::SegmentSlopeLength(start, end), &overrides))
    return;
  StoreOverrides(*segment, overrides);
}

// Returns 0 when the overrides are stored or there are none, otherwise the database status, which
// has already been reported.
int FSpeedTracker::StoreOverrides(FRoadSegment& segment,
                                  const calcsnd::SegmentOverrides& overrides) {
  // The program relies on it: an override never comes without a vehicle override.
  if (overrides.vehicles.empty()) return 0;
  OdBase* base = segment.GetBase() != nullptr ? segment.GetBase() : base_;
  auto* speeds = new FTrafficOverride();
  speeds->theFirstMask = overrides.controlMask.Bits();
  speeds->theSecondMask = overrides.upgradeMask.Bits();
  int r = 0;
  for (const calcsnd::VehicleOverrideValues& values : overrides.vehicles) {
    auto* vehicle = new FVehicleOverride(values.vehicleType, values.entrySpeed, values.cause);
    r = StoreAndAppend(base, &speeds->theOverrides, vehicle, *steps_);
    // Stored but not appended: nothing would find it again.
    if (r != 0 && vehicle->IsStored()) vehicle->Delete(OdFLAT);
    // This hold is dropped whether or not the append worked, so the call has to come before the
    // break.
    vehicle->Forget();
    if (r != 0) break;
  }
  // The parent object is assigned and stored only after every vehicle override is in its list.
  if (r == 0) r = steps_->Assign(*speeds, base);
  if (r == 0) r = steps_->Store(*speeds);
  if (r != 0) {
    ReportDbError(nullptr, r, kSource, __LINE__);
    calcsnd::DiscardTrafficOverride(speeds);
    return r;
  }
  segment.theTrafficOverride = speeds;  // the segment takes over this hold
  return 0;
}
