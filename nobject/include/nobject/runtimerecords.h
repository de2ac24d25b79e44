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

// For a sub-segment of an image roadway: a new transient FSegment on the real roadway, owned by
// the roadway that the image roadway reflects, from the road point of the sub-segment's start
// image point to that of its end image point. The caller owns it (not assigned to a database)
// and gives it back with OdObject::Forget. Null for a null segment, a segment without owner or
// with an owner that is no image roadway, and after a database error (reported).
FSegment* GetImageSourceSegment(FSegment* segment);
// The same on the reflecting barrier: owned by the image roadway's barrier, between the barrier
// points to which the two image points refer.
FSegment* GetImageBarrierSegment(FSegment* segment);

// Fills groundElevation and topElevation of every FIntersect of intersections, from the first:
// ground = z of the crossed segment's start interpolated towards its end at segmentParameter
// (for a receiver, z of its point); top = ground plus the height of the crossed object there
// (receiver height, barrier height interpolated between its two points, building row or tree
// zone height; other objects: top = ground). A record without segment is passed over.
// 0 at the end of the set; any other status of the walk is reported and returned.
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
