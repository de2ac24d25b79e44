// The list utilities of the calculation's run-time records: each maker builds one record (a leg,
// an intersection, or the record of an object at the receiver end of a path), attaches it to the
// run's database, stores it flat and appends it to its set; the deleters delete every record of a
// set from the database and then clear the set.
//
// Makers return 0 or the status of the first failing step, whose later steps are not done; they
// report nothing, so that their caller reports the failure once under its own name. What a maker
// made and could not place is given back before it returns. A record that cannot be allocated is
// an error (OdERR_OUT_OF_MEMORY), never a silent gap in the path. Null arguments are no error:
// 0 and nothing happens.
//
// Deleters report each database error with ReportDbError under "calcsnd/listutil" and return it;
// after a normal walk they clear the set and return the end-of-set status -2005.
#pragma once

#include <nobject/dictclasses.h>
#include <nobject/runtimerecords.h>

#include <vector>

class FPathRecordLog;
class OdBase;
class OdObject;
class OdObjectSet;

// How a maker places a record: OdObject::Assign without transaction, OdObject::Store flat and
// OdObjectSet::Append (flag 1). Standard() does exactly that; a test puts in one that fails a step.
class FListStore {
public:
    virtual ~FListStore() = default;
    virtual int Assign(OdObject& record, OdBase* base);
    virtual int Store(OdObject& record);
    virtual int Append(OdObjectSet& set, OdObject& record);
    // Whether the records placed this way reach the database. When false, Store is never asked,
    // the makers never ask the database whether a record is stored, and the deleters given the
    // same placing only give their records back.
    virtual bool Stores() const { return true; }
    // The process's standard one; it keeps no state.
    static FListStore& Standard();
};

// A placing that keeps the records in memory: assigned to the database (so that they carry the
// identities the set queries sort by) and appended, never stored. The sets that hold them are
// all that reads them, so the database and its files never see them.
class FMemoryRecordStore : public FListStore {
public:
    bool Stores() const override { return false; }
};

// A placing that notes the path records it stores in a records log (nobject's FPathRecordLog),
// so that the sweep between two paths deletes just those; the steps themselves are inner's.
class FPathRecordStore : public FListStore {
public:
    explicit FPathRecordStore(FPathRecordLog& log, FListStore& inner = FListStore::Standard())
        : log(log), inner(inner) {}
    int Assign(OdObject& record, OdBase* base) override { return inner.Assign(record, base); }
    int Store(OdObject& record) override;
    int Append(OdObjectSet& set, OdObject& record) override { return inner.Append(set, record); }

private:
    FPathRecordLog& log;
    FListStore& inner;
};

// Assigns object to base when it is in no database yet, stores it when it is not stored yet, then
// appends it to set. The caller keeps its own hold on object. 0 with nothing done for a null base,
// set or object.
int StoreAndAppend(OdBase* base, OdObjectSet* set, OdObject* object,
                   FListStore& steps = FListStore::Standard());

// A new FLeg on segment (may be null) with the three parameters, placed and appended to legs; the
// set alone holds it afterwards.
int AddLeg(OdBase* base, FLegIndirectLSet* legs, FSegment* segment, float roadwayParameter,
           float rayParameter, float segmentParameter, FListStore& steps = FListStore::Standard());

// A new FIntersect on crossed with the two parameters, placed and appended to intersections; the
// set alone holds it afterwards (the record keeps crossed in memory, see FIntersect). With a
// reference ray the record takes the angle between the two lines and INTERSECT_END_RIGHT when the
// ray's end lies right of crossed's line, INTERSECT_END_LEFT when left of it or on it; without
// one, angle 0 and neither flag.
int AddIntersect(OdBase* base, FIntersectIndirectLSet* intersections, FSegment* crossed,
                 float rayParameter, float segmentParameter, FSegment* referenceRay,
                 FListStore& steps = FListStore::Standard());

// The record of object standing at the receiver end of a path: a new FSegment owned by object on
// its first point (start = end), assigned and stored, and an FIntersect on it at ray parameter 1.0
// and segment parameter 0.0, placed and appended. The point set's status when object has no first
// point (nothing made).
int AddObjectIntersect(OdBase* base, FIntersectIndirectLSet* intersections,
                       FPolylineObject* object, FListStore& steps = FListStore::Standard());
// The same on object's first point as the caller fetched it (and holds it while the call runs);
// a null point is fetched here as above.
int AddObjectIntersect(OdBase* base, FIntersectIndirectLSet* intersections,
                       FPolylineObject* object, FPoint* firstPoint, FListStore& steps);

// Whether the sorts of the builders' queries (ascending on member 1: a leg's roadway parameter,
// an intersection's ray parameter; with atLeastZero only the records at or past 0.0 kept) would
// leave set as it stands: every value a number above the one before it, so that no two tie, and
// with atLeastZero every value +0.0 or more. Such a set keeps every member in its place under the
// query, which its caller may then spare. False on any doubt (a -0.0, a NaN, a record not read).
bool InQueryOrderAlready(FLegIndirectLSet& set, bool atLeastZero);
bool InQueryOrderAlready(FIntersectIndirectLSet& set, bool atLeastZero);

// ReadMembersInMemory (the members of a set of intersections where they stand in memory) is
// declared in nobject/runtimerecords.h.

// Delete every element of the set (depth 0) and clear it. With a placing that keeps its records
// in memory (steps.Stores() false) the elements are only given back with the set's clearing.
int DeleteLegList(FLegIndirectLSet* legs, const FListStore& steps = FListStore::Standard());
int DeleteSegmentList(FSegmentIndirectLSet* segments,
                      const FListStore& steps = FListStore::Standard());
// For every energy record: its stored segment is deleted first (an image segment then gives back
// its source segment, a road segment deletes its stored traffic override with depth 1 and gives
// it back), then the record itself when stored. A record without segment is deleted alone.
int DeleteFreeEnergyList(FFreeEnergyIndirectLSet* energies);
