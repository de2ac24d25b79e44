// The emission model over the run's stored sub-segments and emission object.
#include <calcsnd/emission.h>
#include <calcsnd/segmentemission.h>

#include "runvalues.h"

#include <appsvc/dberror.h>

#include <vector>

namespace {

constexpr const char* kSource = "calcsnd/emit";

}  // namespace

// Clears first, so no vehicle of an earlier load stays behind. Without a document or emission
// object the list is empty and the table is left cleared.
void LoadUserDefinedVehicles(FRunDocument* document) {
  calcsnd::ClearUserDefinedVehicles();
  for (const calcsnd::EmissionElementValues& element :
       calcsnd::RunEmissionElements(document, kSource, __LINE__))
    calcsnd::LoadUserDefinedVehicle(element);
}

// Gathers flows, totals and overrides as plain values and hands them to the calcsnd function of
// the same name. A failed traffic read is reported and gives 0.0, not an energy from part of the
// flows.
double FRunEmissionModel::SegmentEmissionEnergy(FSegment& segment, int32_t entryType) {
  std::vector<calcsnd::FlowRecordValues> flows;
  calcsnd::TrafficTotals totals = {};
  bool found = false;
  if (const int r = calcsnd::ReadSegmentTraffic(segment, &flows, &totals, &found, trafficMemo_);
      r != 0) {
    ReportDbError(nullptr, r, kSource, __LINE__);
    return 0.0;
  }
  // Having no traffic is not an error, so nothing is reported.
  if (!found) return 0.0;
  std::vector<calcsnd::VehicleOverrideValues> vehicles;
  if (FTrafficOverride* speeds = segment.GetTrafficOverride()) {
    // Unlike a traffic failure this one does not end the method: the energy is computed with the
    // overrides read so far.
    if (const int read = calcsnd::ReadVehicleOverrides(*speeds, &vehicles); read != 0)
      ReportDbError(nullptr, read, kSource, __LINE__);
  }
  return calcsnd::SegmentEmissionEnergy(calcsnd::SegmentInputOf(segment, entryType), flows, totals,
                                        vehicles)
      .energy;
}

float FRunEmissionModel::SegmentGeometryFactor(FSegment& segment, FPoint& point) {
  // Both ends are dereferenced below, so a sub-segment lacking one gets factor 0.
  if (segment.GetStart() == nullptr || segment.GetEnd() == nullptr) return 0.0f;
  return calcsnd::SegmentGeometryFactor(calcsnd::CoordinatesOf(*segment.GetStart()),
                                        calcsnd::CoordinatesOf(*segment.GetEnd()),
                                        calcsnd::CoordinatesOf(point));
}
