// The emission model over the run's stored records: the four user-defined vehicle slots filled
// from the run's emission object, and FRunEmissionModel, through which a stored roadway
// sub-segment (FRoadSegment, FImageSegment) computes its free-field energy at a receiver
// (FSegment::GetFreeFieldEnergy). The arithmetic is that of emission.h.
//
// Database failures are reported with ReportDbError under "calcsnd/emit".
#pragma once

#include <nobject/dictclasses.h>

#include <cstdint>

class FRunDocument;
namespace calcsnd {
class FTrafficMemo;
}

// Marks the four user-defined vehicle slots undefined, then fills them from the elements of the
// run's emission object (numbers 5 to 8 with a standard base type become defined). A failed walk
// is reported; the slots keep what was loaded up to it. document may be null (all undefined).
void LoadUserDefinedVehicles(FRunDocument* document);

// Keeps no state: every call reads the sub-segment's records afresh (the traffic flows through a
// memo when one is given).
class FRunEmissionModel : public FSegmentEmissionModel {
 public:
  // Reads the traffic flows through memo from now on (null: from the database every time); memo
  // outlives the model's use of it.
  void ReadTrafficThrough(calcsnd::FTrafficMemo* memo) { trafficMemo_ = memo; }
  // The 1-kHz emission energy of the traffic of segment's start point under the entry type, with
  // the segment's speed overrides (SegmentEmissionEnergy of emission.h): 0 without traffic; a
  // failed walk of the flow records is reported and gives 0; a failed walk of the overrides is
  // reported and the overrides read before it count.
  double SegmentEmissionEnergy(FSegment& segment, int32_t entryType) override;
  // The line-source geometry factor of segment at point (SegmentGeometryFactor of emission.h);
  // 0 for a segment without start or end.
  float SegmentGeometryFactor(FSegment& segment, FPoint& point) override;

 private:
  calcsnd::FTrafficMemo* trafficMemo_ = nullptr;
};
