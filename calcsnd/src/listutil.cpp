// Makers and deleters of the run-time record lists (see listutil.h).
#include <calcsnd/dbcounts.h>
#include <calcsnd/listutil.h>
#include <calcsnd/planegeometry.h>

#include <appsvc/dberror.h>
#include <nobject/runtimerecords.h>
#include <odbasics/oderror.h>
#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>
#include <odcore/odset.h>

#include <cmath>
#include <new>

namespace {

constexpr const char* kSource = "calcsnd/listutil";

PlanSegment PlanOf(const FSegment& segment) {
    PlanSegment plan;
    if (const FPoint* start = segment.GetStart()) plan.start = {start->GetX(), start->GetY(), start->GetZ()};
    if (const FPoint* end = segment.GetEnd()) plan.end = {end->GetX(), end->GetY(), end->GetZ()};
    return plan;
}

// Assign (when in no database yet), store (when not stored yet) and append. A record that gets
// its identity from the assignment has a surrogate never handed out before, so no stored record
// can carry it: the database is not asked. Neither is it for a placing that stores nothing.
int Place(OdBase* base, OdObjectSet& set, OdObject& record, FListStore& steps) {
    int r = 0;
    bool fresh = false;
    if (!(record.GetBase() != nullptr && record.IsIdentified())) {
        fresh = !record.IsIdentified();
        r = steps.Assign(record, base);
    }
    if (r == 0 && steps.Stores() && (fresh || !record.IsStored())) r = steps.Store(record);
    if (r == 0) r = steps.Append(set, record);
    return r;
}

// Places a new intersection record and gives the maker's hold back. A record that could not be
// placed also gives back its hold of the crossed segment: no package will ever delete it.
int PlaceIntersect(OdBase* base, FIntersectIndirectLSet& intersections, FIntersect* record,
                   FListStore& steps) {
    const int r = Place(base, intersections, *record, steps);
    if (r != 0 && record->segment) record->segment->Forget();
    record->Forget();
    return r;
}

}  // namespace

int FListStore::Assign(OdObject& record, OdBase* base) { return record.Assign(base, nullptr); }

int FListStore::Store(OdObject& record) {
    CountCalcDatabaseOperation(FCalcDatabaseOperation::Store);
    return record.Store(OdFLAT);
}

int FListStore::Append(OdObjectSet& set, OdObject& record) { return set.Append(&record, 1); }

int FPathRecordStore::Store(OdObject& record) {
    const int r = inner.Store(record);
    if (r == 0) log.Note(record);
    return r;
}

FListStore& FListStore::Standard() {
    static FListStore standard;
    return standard;
}

namespace {

// Whether v may follow before (i > 0: not the first value) in the query's order.
bool FollowsInQueryOrder(float v, float before, long i, bool atLeastZero) {
    // A NaN fails every comparison below; -0.0 is refused, as the filter's compare of it with 0.0
    // is the type's.
    if (atLeastZero && !(v > 0.0f || (v == 0.0f && !std::signbit(v)))) return false;
    if (i > 0 && !(before < v)) return false;
    return !std::isnan(v);
}

template <class Element, class Set, class Value>
bool InOrder(Set& set, bool atLeastZero, Value value) {
    OdLockSpec lock(OdLOCK_NONE, OdFLAT);
    OdWatchSpec watch(0, OdFLAT);
    const long count = static_cast<long>(set.GetNum());
    float before = 0.0f;
    for (long i = 0; i < count; ++i) {
        Element* element = nullptr;
        if (set.Get(element, i, OdSTART, &lock, &watch) != 0 || element == nullptr) return false;
        const float v = value(*element);
        set.Unget(element, &lock, &watch);
        if (!FollowsInQueryOrder(v, before, i, atLeastZero)) return false;
        before = v;
    }
    return true;
}

}  // namespace

bool InQueryOrderAlready(FLegIndirectLSet& set, bool atLeastZero) {
    return InOrder<FLeg>(set, atLeastZero, [](const FLeg& leg) { return leg.roadwayParameter; });
}

bool InQueryOrderAlready(FIntersectIndirectLSet& set, bool atLeastZero) {
    std::vector<FIntersect*> members;
    if (!ReadMembersInMemory(set, members))
        return InOrder<FIntersect>(set, atLeastZero,
                                   [](const FIntersect& record) { return record.rayParameter; });
    float before = 0.0f;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const float v = members[i]->rayParameter;
        if (!FollowsInQueryOrder(v, before, static_cast<long>(i), atLeastZero)) return false;
        before = v;
    }
    return true;
}

int StoreAndAppend(OdBase* base, OdObjectSet* set, OdObject* object, FListStore& steps) {
    if (!base || !set || !object) return 0;
    return Place(base, *set, *object, steps);
}

int AddLeg(OdBase* base, FLegIndirectLSet* legs, FSegment* segment, float roadwayParameter,
           float rayParameter, float segmentParameter, FListStore& steps) {
    if (!base || !legs) return 0;
    auto* leg = new (std::nothrow) FLeg(segment, roadwayParameter, rayParameter, segmentParameter);
    if (!leg) return OdERR_OUT_OF_MEMORY;
    const int r = Place(base, *legs, *leg, steps);
    leg->Forget();
    return r;
}

int AddIntersect(OdBase* base, FIntersectIndirectLSet* intersections, FSegment* crossed,
                 float rayParameter, float segmentParameter, FSegment* referenceRay,
                 FListStore& steps) {
    if (!base || !intersections) return 0;
    auto* record = new (std::nothrow) FIntersect(crossed, rayParameter, segmentParameter);
    if (!record) return OdERR_OUT_OF_MEMORY;
    if (referenceRay && crossed) {
        const PlanSegment ray = PlanOf(*referenceRay);
        const PlanSegment line = PlanOf(*crossed);
        record->crossingAngle = static_cast<float>(SegmentAngle(ray, line));
        record->flags |= SideOfSegment(line, ray.end) == 1 ? INTERSECT_END_RIGHT : INTERSECT_END_LEFT;
    }
    return PlaceIntersect(base, *intersections, record, steps);
}

int AddObjectIntersect(OdBase* base, FIntersectIndirectLSet* intersections,
                       FPolylineObject* object, FListStore& steps) {
    return AddObjectIntersect(base, intersections, object, nullptr, steps);
}

int AddObjectIntersect(OdBase* base, FIntersectIndirectLSet* intersections,
                       FPolylineObject* object, FPoint* firstPoint, FListStore& steps) {
    if (!base || !intersections || !object) return 0;
    FPoint* point = firstPoint;
    int r = point ? 0 : object->GetFirstPoint(point);
    if (r != 0) return r;
    auto* segment = new (std::nothrow) FSegment(object, point, point);
    if (!firstPoint) object->UngetPoint(point);
    if (!segment) return OdERR_OUT_OF_MEMORY;

    r = steps.Assign(*segment, base);
    if (r == 0 && steps.Stores()) r = steps.Store(*segment);
    if (r == 0) {
        auto* record = new (std::nothrow) FIntersect(segment, 1.0f, 0.0f);
        r = record ? PlaceIntersect(base, *intersections, record, steps) : OdERR_OUT_OF_MEMORY;
    }
    // The record, when placed, keeps the segment in memory.
    segment->Forget();
    return r;
}

namespace {

// The deleters' walk: from the first element, hands each to erase (which deletes it and answers
// a status), gives it back and seeks on. Errors are reported and returned without clearing the
// set; after the end of the set the set is cleared and -2005 returned.
template <class Set, class Element, class Erase>
int DeleteEach(Set& set, Erase erase) {
    OdLockSpec lock(OdLOCK_NONE, OdFLAT);
    OdWatchSpec watch(0, OdFLAT);
    // A set that never held anything has no storage to seek in: it ends at once.
    int r = set.GetNum() == 0 ? OdERR_END_OF_SET : set.Seek(0, OdSTART);
    while (r == 0) {
        Element* element = nullptr;
        r = set.Get(element, 0, OdCURRENT, &lock, &watch);
        if (r != 0) {
            ReportDbError(nullptr, r, kSource, __LINE__);
            return r;
        }
        r = erase(*element);
        set.Unget(element, &lock, &watch);
        if (r != 0) {
            ReportDbError(nullptr, r, kSource, __LINE__);
            return r;
        }
        r = set.Seek(1, OdCURRENT);
    }
    if (r != OdERR_END_OF_SET) {
        ReportDbError(nullptr, r, kSource, __LINE__);
        return r;
    }
    set.Clear();
    return r;
}

// A record deleted through the object manager (counted for dbcounts.h).
int DeleteRecord(OdObject& element, OdDepthMode depth) {
    CountCalcDatabaseOperation(FCalcDatabaseOperation::Delete);
    return element.Delete(depth);
}

int DeleteFlat(OdObject& element) { return DeleteRecord(element, OdFLAT); }

// Deletes the stored vehicle overrides of speeds. The depth-1 delete of the override leaves the
// records of its set in the database, where nothing would find them again before the end of the
// calculation.
int DeleteVehicleOverrides(FTrafficOverride& speeds) {
    FVehicleOverrideIndirectLSet& overrides = speeds.theOverrides;
    if (overrides.GetNum() == 0) return 0;
    OdLockSpec lock(OdLOCK_NONE, OdFLAT);
    OdWatchSpec watch(0, OdFLAT);
    int r = overrides.Seek(0, OdSTART);
    while (r == 0) {
        FVehicleOverride* vehicle = nullptr;
        r = overrides.Get(vehicle, 0, OdCURRENT, &lock, &watch);
        if (r != 0) return r;
        r = vehicle->IsStored() ? DeleteRecord(*vehicle, OdFLAT) : 0;
        overrides.Unget(vehicle, &lock, &watch);
        if (r != 0) return r;
        r = overrides.Seek(1, OdCURRENT);
    }
    return r == OdERR_END_OF_SET ? 0 : r;
}

int DeleteEnergyRecord(FFreeEnergy& record) {
    if (FSegment* segment = record.theSegment; segment && segment->IsStored()) {
        int r = DeleteRecord(*segment, OdFLAT);
        if (r != 0) return r;
        if (auto* image = dynamic_cast<FImageSegment*>(segment)) {
            if (image->theSourceSegment) image->theSourceSegment->Forget();
            image->theSourceSegment = nullptr;
        } else if (auto* road = dynamic_cast<FRoadSegment*>(segment)) {
            if (FTrafficOverride* speeds = road->theTrafficOverride) {
                r = DeleteVehicleOverrides(*speeds);
                if (r == 0 && speeds->IsStored()) r = DeleteRecord(*speeds, OdSHALLOW);
                if (r != 0) return r;
                speeds->Forget();
                road->theTrafficOverride = nullptr;
            }
        }
    }
    return record.IsStored() ? DeleteRecord(record, OdFLAT) : 0;
}

}  // namespace

namespace {

// The records of a placing that stores nothing are in no file: the set's clearing gives them back.
int ReleaseEach(OdObjectSet& set) {
    if (const int r = set.Clear(); r != 0) {
        ReportDbError(nullptr, r, kSource, __LINE__);
        return r;
    }
    return OdERR_END_OF_SET;
}

}  // namespace

int DeleteLegList(FLegIndirectLSet* legs, const FListStore& steps) {
    if (!legs) return 0;
    if (!steps.Stores()) return ReleaseEach(*legs);
    return DeleteEach<FLegIndirectLSet, FLeg>(*legs, DeleteFlat);
}

int DeleteSegmentList(FSegmentIndirectLSet* segments, const FListStore& steps) {
    if (!segments) return 0;
    if (!steps.Stores()) return ReleaseEach(*segments);
    return DeleteEach<FSegmentIndirectLSet, FSegment>(*segments, DeleteFlat);
}

int DeleteFreeEnergyList(FFreeEnergyIndirectLSet* energies) {
    return energies ? DeleteEach<FFreeEnergyIndirectLSet, FFreeEnergy>(*energies, DeleteEnergyRecord)
                    : 0;
}
