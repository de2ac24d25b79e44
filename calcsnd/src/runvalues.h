// Reading the run's stored traffic, speed overrides, emission elements and points into the plain
// values of the emission model (emission.h, speedtracker.h). Private to calcsnd: the speed
// tracker, the noise manager, the energy list and the sub-segment emission read through here.
//
// Readers walk a set from its start and give every element back; they return 0 at the end of the
// set, or the first other status, with what was read up to it already in the output. They report
// nothing: the caller reports under its own module name.
#pragma once

#include <calcsnd/emission.h>

#include <nobject/dictclasses.h>

#include <cstdint>
#include <string>
#include <vector>

class FRunDocument;

namespace calcsnd {

// The flow records of traffic in set order, and the traffic's totals.
int ReadTrafficFlows(FTrafficChoice& traffic, std::vector<FlowRecordValues>* flows,
                     TrafficTotals* totals);
// The flow records and totals of the traffic that drives on segment (its start point's,
// FSegment::GetTrafficChoice, given back afterwards). *found (when given) tells whether there is
// traffic; without it the output stays empty and the result is 0.
int ReadSegmentTraffic(FSegment& segment, std::vector<FlowRecordValues>* flows,
                       TrafficTotals* totals, bool* found = nullptr);
// The vehicle overrides of speeds in set order.
int ReadVehicleOverrides(FTrafficOverride& speeds, std::vector<VehicleOverrideValues>* vehicles);
// The elements of the run's emission object in set order.
int ReadEmissionElements(FEmission& emission, std::vector<EmissionElementValues>* elements);

StoredCoordinates CoordinatesOf(const FPoint& point);

// The run preferences' traffic entry type (0 hourly .. 3 Lden); 0 without document or
// preferences. The preferences are given back.
int32_t RunTrafficEntryType(FRunDocument* document);

// The elements of the run's emission object; empty without document or emission object. A
// failed walk is reported under source with line; the elements read before it are kept.
std::vector<EmissionElementValues> RunEmissionElements(FRunDocument* document, const char* source,
                                                       int line);

// The roadway a sub-segment belongs to, or null.
inline FRoadway* RoadwayOf(FSegment& segment) {
  return dynamic_cast<FRoadway*>(segment.GetOwner());
}

// The pavement type of the sub-segment's start road point, 0 (average) for any other point.
int32_t StartPavementType(FSegment& segment);

// Everything of a sub-segment's emission input that does not depend on its traffic: entry type,
// pavement, the roadway's affected share, the override's masks (empty without one), grade and
// slope length.
SegmentEmissionInput SegmentInputOf(FSegment& segment, int32_t entryType);

std::string TextOf(const OdString& text);

// Deletes the stored vehicle overrides of speeds and speeds itself (those that are stored), then
// gives back the caller's hold on speeds. For an override that never reached an energy list.
void DiscardTrafficOverride(FTrafficOverride* speeds);

}  // namespace calcsnd
