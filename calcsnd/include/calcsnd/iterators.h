#pragma once
// The walks of the calculation over the stored polyline objects of a run, point by point or
// segment by segment (a segment: two consecutive points; a closed outline also yields the
// segment from its last point back to its first, once). Four kinds of source: one object, a
// class extent (object after object), a member set of references held by another object, and
// the barrier wrappers of a barrier design (barrier after barrier).
//
// Protocol of every walk: the constructor of a named iterator stands on the first item; while
// More() read the item and call Next(); afterwards Failed() tells a database error from the
// normal end, and the caller reports Status() through ReportDbError with its own module and
// line. The iterators report nothing themselves.
//
// Status word: 0 standing on an item; kIterEndOfSet (-2005) the walk is over; any other value the
// database error that stopped the walk. Once the status is not 0, Next() changes nothing; First()
// restarts a walk.
//
// What an iterator stands on it keeps loaded, in one of two ways, and gives back as it moves on,
// on First() and when it goes: "remembered" objects are pinned (OdObject::Remember), handed back
// to their set at once and forgotten when passed; "held" objects stay fetched from their set and
// are given back to it when passed. A pointer an accessor hands out is valid until the next move;
// a caller that keeps one longer remembers it itself. Iterators are not copyable.
//
// Nested walks: two segment walks over the same object (or member set) may be interleaved; each
// records the position of the point set (and member set) after its loads and seeks back to it
// before it advances.
#include <nobject/dictclasses.h>

#include <cstdint>

// The end of a walk: the database's end-of-set status.
inline constexpr int32_t kIterEndOfSet = -2005;

// The status word and the new-object flag shared by the whole family.
class GIter {
public:
    GIter() = default;
    GIter(const GIter&) = delete;
    GIter& operator=(const GIter&) = delete;

    // True while the walk stands on an item (status 0).
    bool More() const { return status == 0; }
    // True when a database error stopped the walk (status neither 0 nor kIterEndOfSet).
    bool Failed() const { return status != 0 && status != kIterEndOfSet; }
    int Status() const { return status; }
    // 1 on the first item of each object (and after First), 0 on the later ones.
    int IsNewObject() const { return newObject; }

protected:
    int32_t status = 0;
    int32_t newObject = 0;
};

// A segment walk over polyline objects: loads the points of a segment and remembers whether the
// closing segment of the current closed object has been produced.
class GWrapIter : public GIter {
protected:
    // Clears point and wrapped; with an object, seeks its point set to the start and loads the
    // point there (remembered). The status is the seek's or the fetch's result.
    void LoadFirstPoint(FPolylineObject* object, FPoint*& point);
    // Clears point; status kIterEndOfSet without object or once wrapped. Otherwise seeks the point
    // set one forward and loads the point there (remembered); at the end of a closed object it
    // loads the first point again and sets wrapped, at the end of an open one the status stays
    // kIterEndOfSet. A failed forward seek other than the end is followed by the fetch, whose
    // status replaces it.
    void LoadNextPoint(FPolylineObject* object, FPoint*& point);
    // One segment further within object: seeks its point set back to pointPos when another walk
    // moved it (a failed seek stops the walk when stopOnSeekFailure is set, else it is ignored),
    // forgets start, moves end to start and loads the next point into end; newObject 0 and
    // pointPos the point set's new position.
    void Advance(FPolylineObject* object, FPoint*& start, FPoint*& end, int32_t& pointPos,
                 bool stopOnSeekFailure);
    // The first segment of object into start and end, as a walk over several objects loads it
    // when it reaches an object: both points are loaded whatever the first load answered. False
    // when either load reached the end of the point set (the walk passes on to the next object);
    // otherwise the status tells whether loading failed.
    bool LoadFirstSegment(FPolylineObject* object, FPoint*& start, FPoint*& end);

    // 1 once the closing segment of the current closed object has been produced.
    int32_t wrapped = 0;
};

// The segments of one polyline object; an open object of n points yields n - 1, a closed one n
// (one from a single point to itself). A null object gives an empty walk.
class GSSSegIter : public GWrapIter {
public:
    GSSSegIter() = default;
    ~GSSSegIter();

    // Stands on the first segment; kIterEndOfSet for an object with no segment.
    void First();
    // The next segment; IsNewObject() is 1 again once the walk is over.
    void Next();
    FPoint* StartPoint() const { return start; }
    FPoint* EndPoint() const { return end; }
    FPolylineObject* GetPolyline() const { return polyline; }
    // Forgets both points.
    void Release();

protected:
    FPolylineObject* polyline = nullptr;  // not owned
    FPoint* start = nullptr;              // remembered
    FPoint* end = nullptr;                // remembered
    int32_t pointPos = 0;                 // position of the point set after the last load
};

class FPolylineSetSegIter : public GSSSegIter {
public:
    explicit FPolylineSetSegIter(FPolylineObject* object);
};

// The segments of every object of an extent of polyline objects, object after object.
// With skipShort set, objects without a segment are passed over. With it clear, every object
// is stood on at least once: the first object of the extent with whatever points could be loaded
// (an open object of one point: its start point and no end point), a later object of fewer than
// two points with no point loaded; Next() then passes on.
class GASSegIter : public GWrapIter {
public:
    explicit GASSegIter(bool skipShort);
    // Releases what it stands on; the set is left to the derived class.
    ~GASSegIter();

    void First();
    void Next();
    // Passes on to the first segment of the next object.
    void NextObject();
    // Stands where other stands (an iterator over an extent of the same objects), without
    // walking: this iterator's set is positioned on other's object (OdObjectSet::Find, whose
    // result becomes the status) and other's object, points, flags and counts are taken over.
    // Nothing happens when other is this iterator or this iterator has no set. Afterwards the two
    // advance independently.
    void MoveTo(GASSegIter& other);

    FPoint* StartPoint() const { return start; }
    FPoint* EndPoint() const { return end; }
    FPolylineObject* GetObject() const { return object; }
    // Points of the current object less one for an open object (-1 for an open object without
    // points), 0 before the walk stands on an object.
    int32_t SegmentCount() const { return segmentCount; }
    // The position of the current object's point set after the end point was loaded (0 for the
    // closing segment of a closed object), 0 before the walk stands on an object.
    int32_t PointSetPosition() const { return pointPos; }
    // The number of objects of the walk's extent (GetNum), 0 without one.
    uint32_t GetObjectCount() const;
    // Forgets start, end and object.
    void Release() { ReleaseHeld(); }

protected:
    void ReleaseHeld();
    // segmentCount and pointPos of the current object.
    void UpdateSegmentCount();

    FPolylineObjectAllSet* set = nullptr;  // the derived class decides whether it is owned
    FPolylineObject* object = nullptr;     // remembered
    FPoint* start = nullptr;               // remembered
    FPoint* end = nullptr;                 // remembered
    int32_t segmentCount = 0;
    int32_t pointPos = 0;
    bool skipShort = false;
};

// A GASSegIter over a new extent of AllSet in base, which it owns; positioned on the first
// segment. A null base gives an empty walk.
template <class AllSet, class Object>
class GASExtentSegIter : public GASSegIter {
public:
    GASExtentSegIter(OdBase* base, bool skipShort) : GASSegIter(skipShort) {
        if (base != nullptr) set = new AllSet(base);
        First();
    }
    // Deletes the extent, then the base forgets what the walk stands on.
    ~GASExtentSegIter() {
        if (ownsSet != 0 && set != nullptr) delete set;
        set = nullptr;
    }

protected:
    Object* Current() const { return dynamic_cast<Object*>(object); }

    int32_t ownsSet = 1;
};

// The segments of every stored attenuator (roadways, barriers, building rows, terrain lines,
// ground and tree zones).
class FAttenuatorAllSetSegIter : public GASExtentSegIter<FAttenuatorAllSet, FAttenuator> {
public:
    using GASExtentSegIter::GASExtentSegIter;
    FAttenuator* GetAttenuator() const { return Current(); }
};

class FRoadwayAllSetSegIter : public GASExtentSegIter<FRoadwayAllSet, FRoadway> {
public:
    using GASExtentSegIter::GASExtentSegIter;
    FRoadway* GetRoadway() const { return Current(); }
};

class FTreeZoneAllSetSegIter : public GASExtentSegIter<FTreeZoneAllSet, FTreeZone> {
public:
    using GASExtentSegIter::GASExtentSegIter;
    FTreeZone* GetTreeZone() const { return Current(); }
};

class FGroundZoneAllSetSegIter : public GASExtentSegIter<FGroundZoneAllSet, FGroundZone> {
public:
    using GASExtentSegIter::GASExtentSegIter;
    FGroundZone* GetGroundZone() const { return Current(); }
};

// The segments of the objects of a member set, object after object in set order; objects with
// fewer than two points are passed over.
class GMSSegIter : public GWrapIter {
public:
    // set is not owned; null gives an empty walk.
    explicit GMSSegIter(FPolylineObjectOnDemandLSet* set) : set(set) {}
    ~GMSSegIter();

    void First();
    void Next();
    void NextObject();
    FPoint* StartPoint() const { return start; }
    FPoint* EndPoint() const { return end; }
    FPolylineObject* GetObject() const { return object; }
    // Forgets start, end and object.
    void Release();

protected:
    FPolylineObjectOnDemandLSet* set;  // not owned
    FPolylineObject* object = nullptr;  // remembered
    FPoint* start = nullptr;            // remembered
    FPoint* end = nullptr;              // remembered
    int32_t objectPos = 0;              // position of the member set at the current object
    int32_t pointPos = 0;
};

// The segments of the cross-section surfaces of a parallel-barrier design.
class RVSurfaceSegmentSetIter : public GMSSegIter {
public:
    explicit RVSurfaceSegmentSetIter(RVSurfaceOnDemandLSet* set);
};

// The common part of the point walks over an extent (GASPntIter) and over a member set
// (GMSPntIter): the object and the point they hold, and the walk within an object. Derived
// supplies NextObject(), the move to the first point of a later object.
template <class Set, class Derived>
class GPntIterBase : public GIter {
public:
    // Stands on the first point of the first object.
    void First();
    // The next point of the object (a closed object's first point comes again after its last),
    // then the first point of the next object.
    void Next();
    FPoint* GetPoint() const { return point; }
    FPolylineObject* GetObject() const { return object; }
    // Gives back the point and the object.
    void Release();

protected:
    explicit GPntIterBase(Set* set) : set(set) {}
    ~GPntIterBase() { Release(); }

    Set* set;
    FPolylineObject* object = nullptr;  // held
    FPoint* point = nullptr;            // held
};

// The points of every object of an extent, object after object. The walk ends at the first
// object without points. The extent is owned and deleted by the destructor.
class GASPntIter : public GPntIterBase<FPolylineObjectAllSet, GASPntIter> {
public:
    GASPntIter() : GPntIterBase(nullptr) {}
    // Releases, then deletes the set.
    ~GASPntIter();

protected:
    friend class GPntIterBase<FPolylineObjectAllSet, GASPntIter>;
    // Gives the object back, moves the set one forward and loads the next object and its first
    // point (held); an object without points ends the walk.
    void NextObject();
};

// The points of the objects of a member set, object after object; after the first object,
// objects without points are passed over.
class GMSPntIter : public GPntIterBase<FPolylineObjectOnDemandLSet, GMSPntIter> {
public:
    // set is not owned; null gives an empty walk.
    explicit GMSPntIter(FPolylineObjectOnDemandLSet* set) : GPntIterBase(set) {}
    // The first point of the next object that has points.
    void NextObject();
};

// One item per object of a member set: its first point. Objects without points are passed over;
// IsNewObject() is always 1.
class GMSSPntIter : public GIter {
public:
    // set is not owned; null gives an empty walk.
    explicit GMSSPntIter(FPolylineObjectOnDemandLSet* set) : set(set) {}
    ~GMSSPntIter();

    void First();
    // NextObject, while the walk stands on an item.
    void Next() {
        if (status == 0) NextObject();
    }
    void NextObject();
    FPoint* GetPoint() const { return point; }
    FPolylineObject* GetObject() const { return object; }
    // Forgets the point and the object.
    void Release();

protected:
    FPolylineObjectOnDemandLSet* set;  // not owned
    FPolylineObject* object = nullptr;  // remembered
    FPoint* point = nullptr;            // remembered
    int32_t objectPos = 0;
};

// The sources (roadways) and the analysis locations of a parallel-barrier design, by their first
// points.
class RVSourcePointSetIter : public GMSSPntIter {
public:
    explicit RVSourcePointSetIter(RVSourceOnDemandLSet* set);
};

class RVReceiverPointSetIter : public GMSSPntIter {
public:
    explicit RVReceiverPointSetIter(RVReceiverOnDemandLSet* set);
};

// The segments of the barriers of a barrier design, barrier after barrier in wrapper order; a
// barrier of n points yields n - 1 segments. Positions without wrapper, wrappers without barrier
// and barriers of fewer than two points are passed over. The wrapper, its barrier and the two
// points are held; an embedded transient segment (no owner) always carries the current start and
// end point (none after Release).
class FBarrierWrapSetSegIter : public GIter {
public:
    // set is not owned; null gives an empty walk.
    explicit FBarrierWrapSetSegIter(FBarrierWrapperOnDemandLSet* set);
    // Releases, then the embedded segment goes.
    ~FBarrierWrapSetSegIter();

    void First();
    void Next();
    // The first wrapper of the set and its barrier (none found is no failure: the walk passes on).
    void LoadFirstWrapper();
    // The next wrapper and its barrier.
    void NextWrapper();

    FPoint* StartPoint() const { return start; }
    FPoint* EndPoint() const { return end; }
    FSegment* GetSegment() { return &segment; }
    FBarrier* GetBarrier() const { return barrier; }
    FBarrierWrapper* GetWrapper() const { return wrapper; }
    // Gives back both points, the barrier and the wrapper; the segment is left without points.
    void Release();

private:
    // From the current wrapper on, stands on the first segment of a barrier that has one.
    void FindFirstSegment();
    // The embedded segment's points become (first, second), each held by it.
    void SetSegmentPoints(FPoint* first, FPoint* second);

    FBarrierWrapperOnDemandLSet* set;  // not owned
    FBarrierWrapper* wrapper = nullptr;  // held
    FBarrier* barrier = nullptr;         // held through the wrapper's reference
    FPoint* start = nullptr;             // held through the barrier's point set
    FPoint* end = nullptr;               // held through the barrier's point set
    FSegment segment;
    // Position of the barrier's point set at end: giving back start moves the set to start.
    long endPos = 0;
};
