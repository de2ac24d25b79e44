// The operations of the sound calculation on its run-time records (the classes derived from
// FRunTime): the two transient segments of an image-roadway sub-segment, the heights of a path's
// intersections, a receiver's adjustment for a roadway segment, and the deletion of the records
// from a run's database. The record classes themselves are generated (dictclasses.h) with their
// behaviour in behaviour/F*.inc.
//
// Database errors are reported with ReportDbError under "calcsnd/calcsnd"; the end of a set
// (-2005) is the normal end of a walk and never reported.
#pragma once

#include <nobject/dictclasses.h>

#include <cstdint>
#include <vector>

// For a sub-segment of an image roadway: a new transient FSegment on the real roadway, owned by
// the roadway that the image roadway reflects, from the road point of the sub-segment's start
// image point to that of its end image point. The caller owns it (not assigned to a database)
// and gives it back with OdObject::Forget. Null for a null segment, a segment without owner or
// with an owner that is no image roadway, and after a database error (reported).
FSegment* GetImageSourceSegment(FSegment* segment);
// The same on the reflecting barrier: owned by the image roadway's barrier, between the barrier
// points to which the two image points refer.
FSegment* GetImageBarrierSegment(FSegment* segment);

// The members of set (a path's intersections, the energy list) in its order, read where they
// stand in memory: no lock or watch request is made and no hold is taken or given back, which a
// walk with Get and Unget does for every member. They stay valid while the set holds them and the
// caller changes neither the set nor where its members stand. False, with members empty, when the
// set cannot be read so (no representation, elements kept as references, a default lock or watch
// of the set or its database, a member of another class): the caller then walks the set with Get
// and Unget.
bool ReadMembersInMemory(FIntersectIndirectLSet& set, std::vector<FIntersect*>& members);
bool ReadMembersInMemory(FFreeEnergyIndirectLSet& set, std::vector<FFreeEnergy*>& members);

// Fills groundElevation and topElevation of every FIntersect of intersections, from the first:
// ground = z of the crossed segment's start interpolated towards its end at segmentParameter
// (for a receiver, z of its point); top = ground plus the height of the crossed object there
// (receiver height, barrier height interpolated between its two points, building row or tree
// zone height; other objects: top = ground). A record without segment is passed over. The
// records are read where they stand in memory when the set allows (ReadMembersInMemory), else
// the set is walked with Get and Unget. 0 at the end of the set; any other status of the walk is
// reported and returned.
int SetIntersectionHeights(FIntersectIndirectLSet& intersections);

// The receiver's adjustment, in dB, for a roadway segment: the first FRoadAdjustment of the
// receiver whose road point is the segment's start point (for an image-roadway segment, the road
// point that its start image point refers to). 0.0 for a null argument, another owner, no such
// adjustment, or a database error (reported).
float GetRoadAdjustmentFactor(FReceiver* receiver, FSegment* segment);

// Deletes (flat) every object of the FRunTime extent of base, subclasses included. 0 for a null
// base and at the end of the extent; any other status stops the walk, is reported and returned.
// Objects in memory stay readable until their holders give them back.
int DeleteRunTimeRecords(OdBase* base);

// Deletes the records of one path: every FLeg, FIntersect and FIntersectPackage and every
// run-time segment whose class is exactly FSegment. The energy list's records (FRoadSegment,
// FImageSegment, FFreeEnergy, FTrafficOverride, FVehicleOverride) stay stored. Results as
// DeleteRunTimeRecords.
int DeletePathRecords(OdBase* base);

// Whether record is one of a path's records: an FLeg, FIntersect or FIntersectPackage, or a
// run-time segment whose class is exactly FSegment (what DeletePathRecords deletes).
bool IsPathRecord(const FRunTime& record);

// The path records stored since the last sweep, noted as they are stored, so that the next sweep
// deletes just those instead of walking the whole FRunTime extent (which also holds the energy
// list: two records per sub-segment). Each noted record is kept in memory (OdObject::Remember)
// until that sweep. The extent's count after a full sweep is the check of the notes: a later
// sweep whose deletions do not bring the extent back to that count (a path record stored without
// being noted) sweeps the whole extent again.
class FPathRecordLog {
public:
    FPathRecordLog() = default;
    // Gives back the records still noted.
    ~FPathRecordLog();
    FPathRecordLog(const FPathRecordLog&) = delete;
    FPathRecordLog& operator=(const FPathRecordLog&) = delete;

    // Notes record when it is a stored path record of a run-time class; anything else is passed
    // over.
    void Note(OdObject& record);
    // The next sweep is a full one (the notes may be incomplete).
    void Invalidate() { checkedCount = kNoCount; }
    std::size_t NotedCount() const { return noted.size(); }
    // Whether the last sweep walked the whole extent.
    bool LastSweepWasFull() const { return lastSweepFull; }

private:
    friend int DeletePathRecords(OdBase* base, FPathRecordLog& log);
    static constexpr int64_t kNoCount = -1;
    void ForgetNoted();

    std::vector<OdObject*> noted;
    OdBase* checkedBase = nullptr;
    // The extent's count after the last full sweep of checkedBase, or kNoCount.
    int64_t checkedCount = kNoCount;
    bool lastSweepFull = false;
};

// DeletePathRecords with the records log noted: the noted records still stored are deleted
// (flat, in the order they were stored) and given back; when the extent's count then equals the
// count the last full sweep of base left, nothing else is done. Otherwise (no full sweep of base
// yet, another count) the whole extent is swept as DeletePathRecords(base) does and its count
// taken. The first error stops the deletions, is reported and returned; the next sweep is then a
// full one. 0 for a null base.
int DeletePathRecords(OdBase* base, FPathRecordLog& log);
