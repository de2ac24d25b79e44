// The walks over the stored polyline objects of a run (see calcsnd/iterators.h).
#include <calcsnd/iterators.h>

namespace {

// The number of points of object (0 without a point set).
uint32_t PointCount(FPolylineObject* object) {
    // A null object also counts as 0 points, so a test such as PointCount(object) < 2 covers null
    // without a check of its own.
    FPointOnDemandLSet* points = object != nullptr ? object->GetPointSet() : nullptr;
    return points != nullptr ? points->GetNum() : 0;
}

// The current position of object's point set (0 without one).
int32_t PointPosition(FPolylineObject* object) {
    FPointOnDemandLSet* points = object != nullptr ? object->GetPointSet() : nullptr;
    return points != nullptr ? static_cast<int32_t>(points->GetCurrentPos()) : 0;
}

// Forgets a remembered object and clears its place.
template <class T>
void ForgetHeld(T*& object) {
    // Gives up one Remember. Because the place is cleared afterwards, releasing the same member
    // twice does nothing the second time.
    if (object != nullptr) object->Forget();
    object = nullptr;
}

// Fetches the element at set's current position, remembers it and hands it back to the set at
// once: the fetch's status; loaded is null unless it is 0.
template <class Set, class T>
int FetchRemembered(Set& set, T*& loaded) {
    loaded = nullptr;
    // A status of 0 can still leave loaded null here, so callers that dereference the element test
    // for that themselves.
    const int r = set.Get(loaded, 0, OdCURRENT);
    if (r == 0 && loaded != nullptr) {
        // The order matters: the walk takes its own hold before it gives up the one from Get, so
        // the element is held throughout.
        loaded->Remember();
        set.Unget(loaded);
    }
    return r;
}

// Positions a member set on the element after objectPos: one step forward when the set still
// stands there, otherwise a seek from the start (another walk moved it).
int SeekAfter(OdObjectSet& set, int32_t objectPos) {
    // With objectPos 3 and the set still at 3, one step leads to 4. If another walk left the set
    // at 7, the seek from the start leads to 4 as well.
    if (set.GetCurrentPos() == objectPos) return set.Seek(1, OdCURRENT);
    return set.Seek(objectPos + 1, OdSTART);
}

// Stands a member set on its first element (first) or on the element after objectPos, and
// remembers it into object: the status; on success objectPos is the set's new position.
int RememberMember(FPolylineObjectOnDemandLSet& set, bool first, FPolylineObject*& object,
                   int32_t& objectPos) {
    int r = first ? set.Seek(0, OdSTART) : SeekAfter(set, objectPos);
    if (r == 0) r = FetchRemembered(set, object);
    // The position is also taken over when the fetch succeeds with a null object, so a walk that
    // skips the null continues behind it. On failure objectPos keeps its old value.
    if (r == 0) objectPos = static_cast<int32_t>(set.GetCurrentPos());
    return r;
}

}  // namespace

// ---- GWrapIter ---------------------------------------------------------------------------------

void GWrapIter::LoadFirstPoint(FPolylineObject* object, FPoint*& point) {
    point = nullptr;
    wrapped = 0;
    // A null object leaves status as it was, so callers rule out null before they rely on status.
    if (object == nullptr) return;
    FPointOnDemandLSet* points = object->GetPointSet();
    if (points == nullptr) {
        status = kIterEndOfSet;
        return;
    }
    status = points->Seek(0, OdSTART);
    if (status == 0) status = FetchRemembered(*points, point);
}

// Steps the object's point set forward and loads the point found there. A closed outline returns
// its first point once after the last one, so 4 points give 4 segments when closed and 3 when
// open.
void GWrapIter::LoadNextPoint(FPolylineObject* object, FPoint*& point) {
    point = nullptr;
    // The end is set in advance and holds for each early return below: no object, outline already
    // closed, no point set, or an open polyline that has run out of points.
    status = kIterEndOfSet;
    if (object == nullptr || wrapped != 0) return;
    FPointOnDemandLSet* points = object->GetPointSet();
    if (points == nullptr) return;
    const int r = points->Seek(1, OdCURRENT);
    if (r == kIterEndOfSet) {
        if (object->IsClosed() == 0) return;
        // The first point once more closes the outline.
        LoadFirstPoint(object, point);
        // Must follow LoadFirstPoint, which resets wrapped to 0. The set now stands on the first
        // point again, so only this flag keeps the next call from going round the outline a second
        // time.
        wrapped = 1;
        return;
    }
    status = FetchRemembered(*points, point);
}

// Moves the segment on by one point: the old end becomes the start, and a new end is loaded. The
// hold on the old end passes to start along with the pointer, so it needs no further Remember. The
// object must not be null, since it is dereferenced at once.
void GWrapIter::Advance(FPolylineObject* object, FPoint*& start, FPoint*& end, int32_t& pointPos,
                        bool stopOnSeekFailure) {
    FPointOnDemandLSet* points = object->GetPointSet();
    // Another walk over the same object may have moved its point set.
    if (points != nullptr && points->GetCurrentPos() != pointPos) {
        // For example, a segment ends at position 1 and another walk has left the set at 2.
        // Seeking back to 1 makes the step in LoadNextPoint reach 2 rather than skip it.
        const int r = points->Seek(pointPos, OdSTART);
        // Returning here happens before anything is forgotten, so the old segment stays held and
        // status carries the seek's result. Without stopOnSeekFailure the failed seek is ignored.
        if (r != 0 && stopOnSeekFailure) {
            status = r;
            return;
        }
    }
    ForgetHeld(start);
    start = end;
    end = nullptr;
    LoadNextPoint(object, end);
    // Cleared even if the points have just run out; the callers set it to 1 again when they see
    // kIterEndOfSet.
    newObject = 0;
    pointPos = PointPosition(object);
}

// ---- GSSSegIter --------------------------------------------------------------------------------

GSSSegIter::~GSSSegIter() { Release(); }

void GSSSegIter::Release() {
    ForgetHeld(start);
    ForgetHeld(end);
}

void GSSSegIter::First() {
    newObject = 1;
    Release();
    if (polyline == nullptr) {
        status = kIterEndOfSet;
        return;
    }
    LoadFirstPoint(polyline, start);
    if (status != 0) return;
    // There is no test of the point count here. An open polyline with a single point ends with
    // start loaded and end null, while a closed one gives a segment from that point to itself.
    LoadNextPoint(polyline, end);
    pointPos = PointPosition(polyline);
}

void GSSSegIter::Next() {
    // A nonzero status sticks: further calls do nothing until First starts the walk again.
    if (status != 0 || polyline == nullptr) return;
    Advance(polyline, start, end, pointPos, false);
    if (status == kIterEndOfSet) newObject = 1;
}

FPolylineSetSegIter::FPolylineSetSegIter(FPolylineObject* object) {
    polyline = object;
    First();
}

// ---- GASSegIter --------------------------------------------------------------------------------

GASSegIter::GASSegIter(bool skipShort) : skipShort(skipShort) {}

GASSegIter::~GASSegIter() { ReleaseHeld(); }

// Loads both ends of an object's first segment and returns false if either load reported the end
// of the points. The first status is saved because LoadNextPoint overwrites it. Another failure of
// the second load still returns true and remains in status for the caller.
bool GWrapIter::LoadFirstSegment(FPolylineObject* object, FPoint*& start, FPoint*& end) {
    LoadFirstPoint(object, start);
    const int first = status;
    LoadNextPoint(object, end);
    return first != kIterEndOfSet && status != kIterEndOfSet;
}

void GASSegIter::ReleaseHeld() {
    ForgetHeld(start);
    ForgetHeld(end);
    ForgetHeld(object);
}

// Counts the segments from the points: 5 points give 5 segments when closed and 4 when open. An
// open object without points gives -1.
void GASSegIter::UpdateSegmentCount() {
    segmentCount = static_cast<int32_t>(PointCount(object));
    if (object == nullptr || object->IsClosed() == 0) --segmentCount;
    pointPos = PointPosition(object);
}

uint32_t GASSegIter::GetObjectCount() const { return set != nullptr ? set->GetNum() : 0; }

void GASSegIter::First() {
    newObject = 1;
    segmentCount = 0;
    pointPos = 0;
    ReleaseHeld();
    if (set == nullptr) {
        status = kIterEndOfSet;
        return;
    }
    status = set->Seek(0, OdSTART);
    if (status != 0) return;
    status = FetchRemembered(*set, object);
    if (status != 0) return;
    if (object == nullptr) {
        NextObject();
        return;
    }
    LoadFirstPoint(object, start);
    if (status == 0) LoadNextPoint(object, end);
    // Any nonzero status counts as too short here, not just the end of the points.
    if (status != 0) {
        if (skipShort) {
            NextObject();
            return;
        }
        // Stands on the object with what could be loaded; Next passes on.
        status = 0;
        // With wrapped set, the next LoadNextPoint reports the end at once, which sends Next to
        // NextObject. Until then end can be null, and so can start.
        wrapped = 1;
    }
    UpdateSegmentCount();
}

// Steps through the set until an object can be used or the set reports a nonzero status. Each pass
// first releases what the previous one held, so a continue may leave a partly loaded object
// behind.
void GASSegIter::NextObject() {
    newObject = 1;
    segmentCount = 0;
    pointPos = 0;
    if (set == nullptr) {
        status = kIterEndOfSet;
        return;
    }
    for (;;) {
        ReleaseHeld();
        // The step is relative to the set's own position, not to a remembered one, so the set must
        // still stand on the current object.
        status = set->Seek(1, OdCURRENT);
        if (status != 0) return;
        status = FetchRemembered(*set, object);
        if (status != 0) return;
        if (object == nullptr) continue;
        if (PointCount(object) < 2) {
            if (skipShort) continue;
            // Stands on the object without points; Next passes on.
            wrapped = 1;
            UpdateSegmentCount();
            return;
        }
        if (!LoadFirstSegment(object, start, end)) continue;
        UpdateSegmentCount();
        return;
    }
}

void GASSegIter::Next() {
    if (status != 0 || set == nullptr) return;
    if (object == nullptr) {
        NextObject();
        return;
    }
    Advance(object, start, end, pointPos, true);
    // The end of one object's points is not passed to the caller: NextObject replaces it with its
    // own status, so the walk reports the end only when the objects run out.
    if (status == kIterEndOfSet) NextObject();
}

// Takes over the segment on which other stands without loading its points again. Each walk then
// has its own holds on the object and points, and releases them independently. If Find fails, only
// status changes.
void GASSegIter::MoveTo(GASSegIter& other) {
    if (&other == this || set == nullptr) return;
    status = set->Find(other.object);
    if (status != 0) return;
    // Pinned before the old ones go: other may stand on the same objects.
    if (other.object != nullptr) other.object->Remember();
    if (other.start != nullptr) other.start->Remember();
    if (other.end != nullptr) other.end->Remember();
    ReleaseHeld();
    object = other.object;
    start = other.start;
    end = other.end;
    newObject = other.newObject;
    segmentCount = other.segmentCount;
    // Both walks now share one point set. With its own copy of pointPos, each can bring the set
    // back to its place in Advance.
    pointPos = other.pointPos;
    wrapped = other.wrapped;
}

// ---- GMSSegIter --------------------------------------------------------------------------------

GMSSegIter::~GMSSegIter() { Release(); }

void GMSSegIter::Release() {
    ForgetHeld(start);
    ForgetHeld(end);
    ForgetHeld(object);
}

void GMSSegIter::First() {
    newObject = 1;
    Release();
    if (set == nullptr) {
        status = kIterEndOfSet;
        return;
    }
    status = RememberMember(*set, true, object, objectPos);
    if (status != 0) return;
    // This also catches a fetch that succeeded with a null object.
    if (PointCount(object) < 2) {
        NextObject();
        return;
    }
    LoadFirstPoint(object, start);
    if (status == 0) LoadNextPoint(object, end);
    // Only the end of the points leads on to the next object; another failure stays in status and
    // stops the walk.
    if (status == kIterEndOfSet) {
        NextObject();
        return;
    }
    pointPos = PointPosition(object);
}

void GMSSegIter::NextObject() {
    newObject = 1;
    if (set == nullptr) {
        status = kIterEndOfSet;
        return;
    }
    for (;;) {
        Release();
        // The step goes by objectPos, so it finds the right member even if another walk has moved
        // the set in between.
        status = RememberMember(*set, false, object, objectPos);
        if (status != 0) return;
        if (PointCount(object) < 2) continue;
        if (!LoadFirstSegment(object, start, end)) continue;
        pointPos = PointPosition(object);
        return;
    }
}

void GMSSegIter::Next() {
    if (status != 0 || set == nullptr) return;
    if (object == nullptr) {
        NextObject();
        return;
    }
    Advance(object, start, end, pointPos, true);
    if (status == kIterEndOfSet) NextObject();
}

RVSurfaceSegmentSetIter::RVSurfaceSegmentSetIter(RVSurfaceOnDemandLSet* set) : GMSSegIter(set) {
    First();
}

// ---- point walks -------------------------------------------------------------------------------

template <class Set, class Derived>
void GPntIterBase<Set, Derived>::Release() {
    // The point goes back first, because it is returned through the object, and the object then
    // goes back to the set. This walk holds its elements by Get and Unget, not by Remember and
    // Forget.
    if (object != nullptr) {
        if (point != nullptr) object->UngetPoint(point);
        if (set != nullptr) set->Unget(object);
    }
    point = nullptr;
    object = nullptr;
}

template <class Set, class Derived>
void GPntIterBase<Set, Derived>::First() {
    newObject = 1;
    Release();
    if (set == nullptr) {
        status = kIterEndOfSet;
        return;
    }
    status = set->Seek(0, OdSTART);
    if (status != 0) return;
    status = set->Get(object, 0, OdCURRENT);
    if (status != 0) return;
    // A fetch that succeeds without an object is passed over.
    if (object == nullptr) {
        // The cast selects the derived class's NextObject at compile time, so Derived must be the
        // class that inherits from this base.
        static_cast<Derived*>(this)->NextObject();
        return;
    }
    status = object->GetFirstPoint(point);
}

template <class Set, class Derived>
void GPntIterBase<Set, Derived>::Next() {
    if (status != 0 || set == nullptr || object == nullptr) return;
    object->UngetPoint(point);
    point = nullptr;
    status = object->GetNextPoint(point);
    newObject = 0;
    if (status == kIterEndOfSet) static_cast<Derived*>(this)->NextObject();
}

// The member templates are defined in this source file, so other sources link against these two
// instantiations. A further pair of set and walk needs its own line here.
template class GPntIterBase<FPolylineObjectAllSet, GASPntIter>;
template class GPntIterBase<FPolylineObjectOnDemandLSet, GMSPntIter>;

// The walk deletes its set, so the point and the object must be given back before that.
GASPntIter::~GASPntIter() {
    Release();
    delete set;
    set = nullptr;
}

// Uses set without a null test; First and Next check it before they call this.
void GASPntIter::NextObject() {
    newObject = 1;
    do {
        Release();
        status = set->Seek(1, OdCURRENT);
        if (status != 0) return;
        status = set->Get(object, 0, OdCURRENT);
        if (status != 0) return;
    } while (object == nullptr);
    status = object->GetFirstPoint(point);
}

void GMSPntIter::NextObject() {
    newObject = 1;
    if (set == nullptr) {
        status = kIterEndOfSet;
        return;
    }
    for (;;) {
        Release();
        status = set->Seek(1, OdCURRENT);
        if (status != 0) return;
        status = set->Get(object, 0, OdCURRENT);
        if (status != 0) return;
        if (object == nullptr || PointCount(object) == 0) continue;
        status = object->GetFirstPoint(point);
        // An object whose first point reports the end is passed over like an empty one, while
        // success or another failure leaves the loop.
        if (status != kIterEndOfSet) return;
    }
}

// ---- GMSSPntIter -------------------------------------------------------------------------------

GMSSPntIter::~GMSSPntIter() { Release(); }

void GMSSPntIter::Release() {
    ForgetHeld(point);
    ForgetHeld(object);
}

namespace {

// Loads object's first point, remembers it and gives it back to the point set: the status.
int RememberFirstPoint(FPolylineObject& object, FPoint*& point) {
    // Loading into a local leaves point untouched unless a point was really obtained and
    // remembered.
    FPoint* loaded = nullptr;
    const int r = object.GetFirstPoint(loaded);
    if (r == 0 && loaded != nullptr) {
        loaded->Remember();
        object.UngetPoint(loaded);
        point = loaded;
    }
    return r;
}

}  // namespace

void GMSSPntIter::First() {
    newObject = 1;
    Release();
    if (set == nullptr) {
        status = kIterEndOfSet;
        return;
    }
    status = RememberMember(*set, true, object, objectPos);
    if (status != 0) return;
    if (object == nullptr) {
        NextObject();
        return;
    }
    status = RememberFirstPoint(*object, point);
    if (status == kIterEndOfSet) NextObject();
}

void GMSSPntIter::NextObject() {
    newObject = 1;
    if (set == nullptr) {
        status = kIterEndOfSet;
        return;
    }
    for (;;) {
        Release();
        status = RememberMember(*set, false, object, objectPos);
        if (status != 0) return;
        // PointCount is 0 for a null object too, so the dereference below is reached only with an
        // object.
        if (PointCount(object) == 0) continue;
        status = RememberFirstPoint(*object, point);
        if (status != kIterEndOfSet) return;
    }
}

RVSourcePointSetIter::RVSourcePointSetIter(RVSourceOnDemandLSet* set) : GMSSPntIter(set) {
    First();
}

RVReceiverPointSetIter::RVReceiverPointSetIter(RVReceiverOnDemandLSet* set) : GMSSPntIter(set) {
    First();
}

// ---- FBarrierWrapSetSegIter --------------------------------------------------------------------

FBarrierWrapSetSegIter::FBarrierWrapSetSegIter(FBarrierWrapperOnDemandLSet* set) : set(set) {
    First();
}

FBarrierWrapSetSegIter::~FBarrierWrapSetSegIter() { Release(); }

// Replaces the points held in segment, which have holds separate from those of start and end. The
// new points are remembered before the old ones are forgotten, because after a step the old theEnd
// is the new theStart. Two nulls clear the segment.
void FBarrierWrapSetSegIter::SetSegmentPoints(FPoint* first, FPoint* second) {
    if (first != nullptr) first->Remember();
    if (second != nullptr) second->Remember();
    ForgetHeld(segment.theStart);
    ForgetHeld(segment.theEnd);
    segment.theStart = first;
    segment.theEnd = second;
}

// Gives things back from the inside out: points to the barrier, the barrier to the wrapper's
// reference, the wrapper to the set. Each step needs the next outer object, so the order cannot be
// changed.
void FBarrierWrapSetSegIter::Release() {
    if (set != nullptr && wrapper != nullptr) {
        if (barrier != nullptr) {
            if (start != nullptr) barrier->UngetPoint(start);
            if (end != nullptr) barrier->UngetPoint(end);
            wrapper->theBarrier.Unget(barrier);
        }
        set->Unget(wrapper);
    }
    wrapper = nullptr;
    barrier = nullptr;
    start = nullptr;
    end = nullptr;
    SetSegmentPoints(nullptr, nullptr);
}

namespace {

// The barrier that wrapper wraps (held through its reference): 0, with barrier null for a
// reference that names nothing; else the load's status.
int LoadWrappedBarrier(FBarrierWrapper& wrapper, FBarrier*& barrier) {
    barrier = nullptr;
    // An unassigned reference is not a failure; the status of 0 lets FindFirstSegment pass over
    // the wrapper and go on.
    if (!wrapper.theBarrier.IsAssigned()) return 0;
    return wrapper.theBarrier.Get(barrier);
}

}  // namespace

void FBarrierWrapSetSegIter::LoadFirstWrapper() {
    newObject = 1;
    Release();
    if (set == nullptr) {
        status = kIterEndOfSet;
        return;
    }
    status = set->Seek(0, OdSTART);
    if (status == 0) status = set->Get(wrapper, 0, OdCURRENT);
    if (status == 0 && wrapper != nullptr) status = LoadWrappedBarrier(*wrapper, barrier);
}

void FBarrierWrapSetSegIter::NextWrapper() {
    newObject = 1;
    if (set == nullptr) {
        status = kIterEndOfSet;
        return;
    }
    Release();
    status = set->Seek(1, OdCURRENT);
    if (status == 0) status = set->Get(wrapper, 0, OdCURRENT);
    if (status == 0 && wrapper != nullptr) status = LoadWrappedBarrier(*wrapper, barrier);
}

// Starts from the wrapper already loaded and moves on until one offers two points. NextWrapper
// sets status anew each time, so an end of points is overwritten and the loop continues, whereas
// the end of the wrappers stops it.
void FBarrierWrapSetSegIter::FindFirstSegment() {
    while (status == 0) {
        if (wrapper == nullptr || barrier == nullptr || PointCount(barrier) < 2) {
            NextWrapper();
            continue;
        }
        status = barrier->GetFirstPoint(start);
        if (status == 0) status = barrier->GetNextPoint(end);
        if (status == kIterEndOfSet) {
            NextWrapper();
            continue;
        }
        if (status != 0) return;
        // Remembers where end stands, so that Next can bring the point set back there.
        endPos = barrier->GetPointSet()->GetCurrentPos();
        SetSegmentPoints(start, end);
        return;
    }
}

void FBarrierWrapSetSegIter::First() {
    newObject = 1;
    Release();
    LoadFirstWrapper();
    FindFirstSegment();
}

void FBarrierWrapSetSegIter::Next() {
    if (status != 0 || set == nullptr || wrapper == nullptr || barrier == nullptr) return;
    FPointOnDemandLSet* points = barrier->GetPointSet();
    // For example, with start at 0 and end at 1, this can leave the set at 0, and GetNextPoint
    // would then return end a second time.
    barrier->UngetPoint(start);
    // Giving back a point that is not the current element positions the set on it: the walk
    // goes on from end.
    if (points->GetCurrentPos() != endPos) points->Seek(endPos, OdSTART);
    // The obligation to give the point back moves from end to start, so end is cleared to avoid
    // returning it twice.
    start = end;
    end = nullptr;
    status = barrier->GetNextPoint(end);
    newObject = 0;
    if (status == kIterEndOfSet) {
        // NextWrapper releases the old points and loads only the wrapper and its barrier;
        // FindFirstSegment then loads the points and skips wrappers without a segment.
        NextWrapper();
        FindFirstSegment();
        return;
    }
    endPos = points->GetCurrentPos();
    SetSegmentPoints(start, end);
}
