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
#include <map>
#include <string>
#include <tuple>
#include <vector>

class FRunDocument;

namespace calcsnd {

// The flow records of traffic in set order, and the traffic's totals.
int ReadTrafficFlows(FTrafficChoice& traffic, std::vector<FlowRecordValues>* flows,
                     TrafficTotals* totals);
// The flow records and totals of stored traffic records, read once each while a calculation runs:
// its input does not change meanwhile (editing is suspended), and every receiver and sub-segment
// asks again for the traffic of the same start points. Kept by the traffic record's identity
// (database and id), only after a complete walk; a record that is not stored or a failed walk is
// read afresh every time, so its failure is reported as without the memo. Only for the time of
// one calculation.
class FTrafficMemo {
 public:
  // ReadTrafficFlows of traffic, from the memo where it holds the record.
  int Read(FTrafficChoice& traffic, std::vector<FlowRecordValues>* flows, TrafficTotals* totals);
  // The flows and totals of the record reference names, when the memo holds them (true); the
  // record itself is not fetched.
  bool ReadKept(const OdOnDemand& reference, std::vector<FlowRecordValues>* flows,
                TrafficTotals* totals) const;

 private:
  struct Key {
    const OdBase* base;
    uint16_t high;
    uint32_t low;
    bool operator<(const Key& other) const {
      return std::tie(base, high, low) < std::tie(other.base, other.high, other.low);
    }
  };
  struct Flows {
    std::vector<FlowRecordValues> flows;
    TrafficTotals totals = {};
  };
  std::map<Key, Flows> read_;
};

// The flow records and totals of the traffic that drives on segment (its start point's,
// FSegment::GetTrafficChoice, given back afterwards). *found (when given) tells whether there is
// traffic; without it the output stays empty and the result is 0. With memo, the flows of a
// traffic record it holds are taken from it, found by the start point's reference to it without
// fetching the record (a road sub-segment's start point, an image sub-segment's source's).
int ReadSegmentTraffic(FSegment& segment, std::vector<FlowRecordValues>* flows,
                       TrafficTotals* totals, bool* found = nullptr, FTrafficMemo* memo = nullptr);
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
