// Stored traffic, overrides, emission elements and points as the emission model's plain values.
#include "runvalues.h"

#include <appsvc/dberror.h>
#include <appsvc/rundocument.h>
#include <odbasics/oderror.h>
#include <odcore/odlockspec.h>

namespace calcsnd {

namespace {

// Hands every element of set, from its start, to take, and gives it back. 0 at the end of the
// set (an empty set ends at once: it may have no storage to seek in), else the first status.
template <class Element, class Set, class Take>
int WalkSet(Set& set, Take take) {
  if (set.GetNum() == 0) return 0;
  // One lock and one watch serve the whole walk: each Unget gets the same pair as the Get before
  // it, so an element is given back on the terms it was fetched with.
  OdLockSpec lock(OdLOCK_NONE, OdFLAT);
  OdWatchSpec watch(0, OdFLAT);
  // Seek moves the cursor and Get reads at offset 0 from it, so only the Seek closing the loop
  // body advances. With three elements the seeks reach positions 0, 1 and 2, and the one after
  // that returns OdERR_END_OF_SET, which ends the loop.
  int r = set.Seek(0, OdSTART);
  while (r == 0) {
    Element* element = nullptr;
    r = set.Get(element, 0, OdCURRENT, &lock, &watch);
    // Leaves before take and Unget, since element may still be null here.
    if (r != 0) return r;
    // take must copy what it wants to keep, because the element is given back right after it.
    take(*element);
    set.Unget(element, &lock, &watch);
    r = set.Seek(1, OdCURRENT);
  }
  return r == OdERR_END_OF_SET ? 0 : r;
}

}  // namespace

// The totals are set before the walk, so they are filled even when the walk fails. The records are
// appended: flows is not cleared first, and a caller that wants only these passes an empty vector.
int ReadTrafficFlows(FTrafficChoice& traffic, std::vector<FlowRecordValues>* flows,
                     TrafficTotals* totals) {
  totals->totalHourlyVolume = traffic.theTotalHourlyVolume;
  totals->ldnDailyTraffic = traffic.theLdnDailyTraffic;
  totals->ldenDailyTraffic = traffic.theLdenDailyTraffic;
  return WalkSet<FVehicleFlowStruct>(traffic.theFlows, [&](FVehicleFlowStruct& record) {
    FlowRecordValues values = {};
    values.vehicleType = record.theVehicleType;
    values.hourlyVolume = record.theHourlyVolume;
    values.hourlySpeed = record.theHourlySpeed.Value();
    values.percent = record.thePercent;
    values.percentSpeed = record.thePercentSpeed.Value();
    values.ldnDayPercent = record.theLdnDayPercent;
    values.ldnNightPercent = record.theLdnNightPercent;
    values.ldnSpeed = record.theLdnSpeed.Value();
    values.ldenDayPercent = record.theLdenDayPercent;
    values.ldenEveningPercent = record.theLdenEveningPercent;
    values.ldenNightPercent = record.theLdenNightPercent;
    values.ldenSpeed = record.theLdenSpeed.Value();
    flows->push_back(values);
  });
}

int FTrafficMemo::Read(FTrafficChoice& traffic, std::vector<FlowRecordValues>* flows,
                       TrafficTotals* totals) {
  const OdBase* base = traffic.GetBase();
  // Without a database and an id there is no key to keep the record under, so it is read straight
  // into the caller's output.
  if (base == nullptr || !traffic.IsIdentified()) return ReadTrafficFlows(traffic, flows, totals);
  const Key key{base, traffic.GetObjId().GetHigh(), traffic.GetObjId().GetLow()};
  auto kept = read_.find(key);
  if (kept == read_.end()) {
    // Read into a local first: the caller's vector may already hold other records, which must not
    // end up in the memo under this key.
    Flows read;
    const int r = ReadTrafficFlows(traffic, &read.flows, &read.totals);
    // Copied out before the status is looked at, so the caller gets the partial flows of a failed
    // walk too. It also has to come before the emplace below, which moves the vector away.
    flows->insert(flows->end(), read.flows.begin(), read.flows.end());
    *totals = read.totals;
    // Keeping a partial list would make the next call return it with 0 and hide the failure.
    if (r == 0) read_.emplace(key, std::move(read));
    return r;
  }
  flows->insert(flows->end(), kept->second.flows.begin(), kept->second.flows.end());
  *totals = kept->second.totals;
  return 0;
}

// Builds the key from the reference's database and object id, the same three parts Read takes from
// the record itself, so both find the same entry. On false the output is untouched and the caller
// can go on to fetch the record.
bool FTrafficMemo::ReadKept(const OdOnDemand& reference, std::vector<FlowRecordValues>* flows,
                            TrafficTotals* totals) const {
  const OdBase* base = reference.GetBase();
  if (base == nullptr || read_.empty()) return false;
  const OdObjId& id = reference.GetRef().GetObjId();
  const auto kept = read_.find(Key{base, id.GetHigh(), id.GetLow()});
  if (kept == read_.end()) return false;
  flows->insert(flows->end(), kept->second.flows.begin(), kept->second.flows.end());
  *totals = kept->second.totals;
  return true;
}

namespace {

// The reference to the traffic that FSegment::GetTrafficChoice would fetch for segment: the start
// road point's of a road sub-segment, the source sub-segment's of an image one; null where that
// fetch gives no traffic without reading a reference.
const OdOnDemand* TrafficReferenceOf(FSegment& segment) {
  FSegment* driven = &segment;
  // Goes back one step only: an image whose source is itself an image is turned away by the next
  // test, as is a null source.
  if (auto* image = dynamic_cast<FImageSegment*>(driven)) driven = image->theSourceSegment;
  if (driven == nullptr || dynamic_cast<FImageSegment*>(driven) != nullptr ||
      dynamic_cast<FRoadSegment*>(driven) == nullptr)
    return nullptr;
  auto* start = dynamic_cast<FRoadPoint*>(driven->GetStart());
  // The pointer leads into the start point, so it is good only as long as that point is, and the
  // caller has nothing to give back.
  return start != nullptr && start->theTraffic.IsAssigned() ? &start->theTraffic : nullptr;
}

}  // namespace

int ReadSegmentTraffic(FSegment& segment, std::vector<FlowRecordValues>* flows,
                       TrafficTotals* totals, bool* found, FTrafficMemo* memo) {
  if (memo != nullptr) {
    // Tried before GetTrafficChoice, so a record already kept costs no fetch. A null reference or
    // a miss falls through to the fetch below, where Read fills the memo for the next sub-segment.
    const OdOnDemand* reference = TrafficReferenceOf(segment);
    if (reference != nullptr && memo->ReadKept(*reference, flows, totals)) {
      if (found != nullptr) *found = true;
      return 0;
    }
  }
  FTrafficChoice* traffic = segment.GetTrafficChoice();
  if (found != nullptr) *found = traffic != nullptr;
  if (traffic == nullptr) return 0;
  const int r = memo != nullptr ? memo->Read(*traffic, flows, totals)
                                : ReadTrafficFlows(*traffic, flows, totals);
  // Comes before the status is returned, so a failed walk gives the traffic back as well.
  traffic->Forget();
  return r;
}

int ReadVehicleOverrides(FTrafficOverride& speeds, std::vector<VehicleOverrideValues>* vehicles) {
  return WalkSet<FVehicleOverride>(speeds.theOverrides, [&](FVehicleOverride& vehicle) {
    vehicles->push_back({vehicle.theVehicle, vehicle.theSpeed, vehicle.theKind});
  });
}

int ReadEmissionElements(FEmission& emission, std::vector<EmissionElementValues>* elements) {
  return WalkSet<FEmissionElementStruct>(emission.theElements, [&](FEmissionElementStruct& e) {
    elements->push_back({e.theVehicleNumber, e.theValues.theBaseType, e.theValues.theSlope,
                         e.theValues.theReferenceLevel, e.theValues.theMinimumLevel});
  });
}

StoredCoordinates CoordinatesOf(const FPoint& point) {
  return {point.GetX(), point.GetY(), point.GetZ()};
}

int32_t RunTrafficEntryType(FRunDocument* document) {
  if (document == nullptr) return 0;
  FPreferences* preferences = document->GetRunPreferences();
  if (preferences == nullptr) return 0;
  // Copied out first, as preferences must not be used after the Forget.
  const int32_t entryType = preferences->theTrafficEntryType;
  preferences->Forget();
  return entryType;
}

std::vector<EmissionElementValues> RunEmissionElements(FRunDocument* document, const char* source,
                                                       int line) {
  std::vector<EmissionElementValues> elements;
  if (document == nullptr) return elements;
  FEmission* emission = document->GetRunEmission();
  if (emission == nullptr) return elements;
  if (const int r = ReadEmissionElements(*emission, &elements); r != 0)
    ReportDbError(nullptr, r, source, line);
  emission->Forget();
  return elements;
}

int32_t StartPavementType(FSegment& segment) {
  // The cast gives null for a null start as well, so a sub-segment without a start point also
  // yields 0.
  auto* start = dynamic_cast<FRoadPoint*>(segment.GetStart());
  return start ? start->thePavementType : 0;
}

SegmentEmissionInput SegmentInputOf(FSegment& segment, int32_t entryType) {
  // Zeroed first, so each part that has no source below (no roadway, no override, an end missing)
  // stays 0.
  SegmentEmissionInput input = {};
  input.entryType = entryType;
  input.pavementType = StartPavementType(segment);
  if (FRoadway* roadway = RoadwayOf(segment)) input.vehiclesAffected = roadway->theVehiclesAffected;
  if (FTrafficOverride* speeds = segment.GetTrafficOverride()) {
    input.controlMask = speeds->theFirstMask;
    input.upgradeMask = speeds->theSecondMask;
  }
  // Grade and slope length need both ends, as CoordinatesOf takes a reference and cannot be given
  // a null point.
  if (segment.GetStart() != nullptr && segment.GetEnd() != nullptr) {
    const StoredCoordinates start = CoordinatesOf(*segment.GetStart());
    const StoredCoordinates end = CoordinatesOf(*segment.GetEnd());
    input.grade = SegmentGrade(start, end);
    input.slopeLength = SegmentSlopeLength(start, end);
  }
  return input;
}

std::string TextOf(const OdString& text) {
  const char* chars = text.StrGet();
  // A std::string must not be built from a null pointer, so null becomes the empty string.
  return chars ? std::string(chars) : std::string();
}

void DiscardTrafficOverride(FTrafficOverride* speeds) {
  if (speeds == nullptr) return;
  // The overrides go first because the walk needs the set inside speeds; the Forget comes last
  // because speeds is used until then.
  WalkSet<FVehicleOverride>(speeds->theOverrides, [](FVehicleOverride& vehicle) {
    if (vehicle.IsStored()) vehicle.Delete(OdFLAT);
  });
  if (speeds->IsStored()) speeds->Delete(OdFLAT);
  speeds->Forget();
}

}  // namespace calcsnd
