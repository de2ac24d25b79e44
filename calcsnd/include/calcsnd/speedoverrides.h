// The run's vehicle speeds as stored records: FSpeedTracker walks a run's roadway sub-segments in
// order, carries the speeds of vehicles accelerating behind a traffic control and of heavy trucks
// on and after upgrades (SpeedTrackerState, speedtracker.h), and stores for each sub-segment where
// some type is below its cruise speed an FTrafficOverride with one FVehicleOverride per such type,
// attached to the sub-segment's FRoadSegment. Also the vehicle types a run defines and its
// heavy-truck types.
//
// Database failures are reported with ReportDbError under "calcsnd/speeds".
#pragma once

#include <calcsnd/speedtracker.h>
#include <calcsnd/vehicletypes.h>

#include <nobject/dictclasses.h>

class FRunDocument;
class FListStore;

// Adds to *mask the types 0 to 4, then the vehicle number of every element of the run's emission
// object whose base type is standard (0 to 4). A failed walk of the elements is reported; the mask
// keeps what was added.
void GetDefinedVehicleTypes(calcsnd::FVehicleTypeMask* mask, FRunDocument* document);
// Clears *mask, adds 2 (heavy trucks), then the number of every element based on heavy trucks.
// Failures as above.
void GetHeavyTruckTypes(FRunDocument* document, calcsnd::FVehicleTypeMask* mask);

class FSpeedTracker {
 public:
  // The speed column follows the run preferences' traffic entry type (0 without preferences);
  // the truck mask is the run's heavy-truck types. document may be null (a run without
  // emission object or preferences). steps places the new records (a test puts in one that
  // fails); it must outlive the tracker.
  explicit FSpeedTracker(FRunDocument* document);
  FSpeedTracker(FRunDocument* document, FListStore& steps);

  // The next sub-segment starts a new roadway.
  void StartRoadway();

  // Carries the tracked speeds over segment, the next sub-segment of the current roadway, whose
  // owner is its roadway and whose start point's traffic drives on it. When some type gets an
  // override here, a new FTrafficOverride with its FVehicleOverride records (in the order they
  // were made) is assigned to the segment's database (the document's when the segment has none)
  // and stored, and becomes segment->theTrafficOverride; the segment takes over the tracker's
  // hold, which the energy list's deleter gives back. A null segment or one without owner changes
  // nothing. A failure reading the traffic is reported and ends the call before the tracked
  // speeds move. A failure assigning, storing or appending is reported and ends the call: the
  // segment gets no override and what was stored of it is deleted again (the speeds have moved
  // over the sub-segment all the same).
  void ApplyToSegment(FRoadSegment* segment);

  calcsnd::FVehicleTypeMask TruckMask() const { return trucks_; }
  int32_t SpeedColumn() const { return entryType_; }
  const calcsnd::SpeedTrackerState& State() const { return state_; }

 private:
  // Stores overrides as the records of segment; 0 or the failing status (reported).
  int StoreOverrides(FRoadSegment& segment, const calcsnd::SegmentOverrides& overrides);

  OdBase* base_ = nullptr;
  FListStore* steps_;
  int32_t entryType_ = 0;
  calcsnd::FVehicleTypeMask trucks_;
  calcsnd::SpeedTrackerState state_;
};
