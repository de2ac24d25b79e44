// Operations of the calculation on its run-time records: the transient segments of an image
// sub-segment, intersection heights, a receiver's road adjustment, and deleting the records.
#include <nobject/runtimerecords.h>

#include <appsvc/dberror.h>
#include <odbasics/oderror.h>
#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>
#include <odcore/odset.h>

namespace {

// Builds transient segments from the targets of image references, fills intersection elevations,
// looks up a receiver's road adjustment and deletes run-time records from a database. Reads ask
// for no lock and no watch, and an object taken from a set or reference is given back by a
// matching Unget. Where it must outlive that, Remember keeps it in memory until Forget. The height
// pass first tries to read its set directly in memory and falls back to a Seek and Get walk. Path
// records are deleted either from a log of noted records or by sweeping the extent, with the
// record count deciding whether the log was enough.
constexpr const char* kSource = "calcsnd/calcsnd";

OdLockSpec NoLock() { return OdLockSpec(OdLOCK_NONE, OdFLAT); }
OdWatchSpec NoWatch() { return OdWatchSpec(0, OdFLAT); }

// One object loaded through a reference and kept in memory (OdObject::Remember) after the
// reference has been given back at once; the hold is given back when the scope ends.
class PinnedTarget {
public:
    PinnedTarget() = default;
    // Copying is barred because the destructor calls Forget once for the one Remember in Load; a
    // copy would give the same hold back twice.
    PinnedTarget(const PinnedTarget&) = delete;
    PinnedTarget& operator=(const PinnedTarget&) = delete;
    ~PinnedTarget() {
        if (object) object->Forget();
    }
    // Loads reference's target: 0, or the load's status (nothing held then).
    int Load(OdOnDemand& reference) {
        OdLockSpec lock = NoLock();
        OdWatchSpec watch = NoWatch();
        OdObject* loaded = nullptr;
        const int got = reference.Get(loaded, &lock, &watch);
        if (got != 0) return got;
        // Remember must come before Unget, so that the object is held at every moment between the
        // two. The member is overwritten without a Forget, so one instance serves one successful
        // load.
        loaded->Remember();
        object = loaded;
        reference.Unget(loaded, &lock, &watch);
        return 0;
    }
    template <class T>
    T* As() const {
        // Null when nothing was loaded or the object is of another type. The pointer is covered by
        // this pin only while the pin lives.
        return dynamic_cast<T*>(object);
    }

private:
    OdObject* object = nullptr;
};

// Which references of an image roadway and its points make a transient segment.
enum class ImageTarget { Roadway, Barrier };

FSegment* ImageSegment(FSegment* segment, ImageTarget target) {
    // Null comes back for a segment whose owner is no image roadway, whose points are no image
    // road points, or whose references fail to load. Otherwise the caller receives a newly
    // allocated segment.
    if (!segment || !segment->GetOwner()) return nullptr;
    auto* image = dynamic_cast<FImageRoadway*>(segment->GetOwner());
    if (!image || image->GetObjectType() != FObjectTypeImageRoadway) return nullptr;
    auto* start = dynamic_cast<FImageRoadPoint*>(segment->GetStart());
    auto* end = dynamic_cast<FImageRoadPoint*>(segment->GetEnd());
    if (!start || !end) return nullptr;

    // Each load runs only if the one before it succeeded, so r keeps the first error. On an early
    // return the destructors give back whatever was already pinned: if the second point fails, the
    // owner and first point are still released.
    PinnedTarget owner, first, second;
    int r;
    if (target == ImageTarget::Roadway) {
        r = owner.Load(image->theRoadway);
        if (r == 0) r = first.Load(start->theRoadPoint);
        if (r == 0) r = second.Load(end->theRoadPoint);
    } else {
        r = owner.Load(image->theBarrier);
        if (r == 0) r = first.Load(start->theBarrierPoint);
        if (r == 0) r = second.Load(end->theBarrierPoint);
    }
    if (r != 0) {
        ReportDbError(nullptr, r, kSource, __LINE__);
        return nullptr;
    }
    // The new segment takes its own holds; the pins are given back when the scope ends.
    return new FSegment(owner.As<FObject>(), first.As<FPoint>(), second.As<FPoint>());
}

float BarrierHeight(FPoint* point) {
    // The cast yields null for a null point as well as for a point of another type, so both count
    // as height 0.
    const auto* barrierPoint = dynamic_cast<const FBarrierPoint*>(point);
    return barrierPoint ? barrierPoint->theHeight.Value() : 0.0f;
}

// Fills the two elevations of one record from its crossed segment.
void FillHeights(FIntersect& record) {
    FSegment* crossed = record.segment;
    // Without a segment or start point the record keeps the elevations it had.
    if (!crossed || !crossed->GetStart()) return;
    FPoint* start = crossed->GetStart();
    // A segment without an end point is treated as level, because the interpolation difference
    // becomes zero.
    FPoint* end = crossed->GetEnd() ? crossed->GetEnd() : start;
    FObject* owner = crossed->GetOwner();
    const FObjectTypeCode type = owner ? owner->GetObjectType() : FObjectTypeNone;
    const float fraction = record.segmentParameter;

    float ground = start->GetZ();
    // Ground is interpolated along the crossed segment: start 10, end 14 and fraction 0.25 give
    // 11. A receiver takes its start elevation as it is.
    if (type != FObjectTypeReceiver) ground += (end->GetZ() - start->GetZ()) * fraction;
    float top = ground;
    switch (type) {
    case FObjectTypeReceiver:
        top = ground + static_cast<FReceiver*>(owner)->theHeight.Value();
        break;
    case FObjectTypeBarrier: {
        const float startHeight = BarrierHeight(start);
        // The barrier's own height is interpolated with the same fraction and added to the ground:
        // with ground 11, heights 4 and 6 and fraction 0.25, the top is 11 + 4 + 0.5 = 15.5.
        // Buildings and tree zones add one height for their whole length, and other owner types
        // leave the top at ground level.
        top = ground + startHeight + (BarrierHeight(end) - startHeight) * fraction;
        break;
    }
    case FObjectTypeBuilding:
        top = ground + static_cast<FBuilding*>(owner)->theAverageHeight.Value();
        break;
    case FObjectTypeTreeZone:
        top = ground + static_cast<FTreeZone*>(owner)->theAverageHeight.Value();
        break;
    default:
        break;
    }
    record.groundElevation = ground;
    record.topElevation = top;
}

// The road point whose adjustment applies to segment, kept in memory by holder where it had to
// be loaded; null for another owner. status receives a load error.
FRoadPoint* AdjustedRoadPoint(FSegment* segment, PinnedTarget& holder, int& status) {
    status = 0;
    FObject* owner = segment->GetOwner();
    if (!owner) return nullptr;
    switch (owner->GetObjectType()) {
    case FObjectTypeRoadway:
        // The segment already points to this road point, so holder stays empty.
        return dynamic_cast<FRoadPoint*>(segment->GetStart());
    case FObjectTypeImageRoadway: {
        auto* start = dynamic_cast<FImageRoadPoint*>(segment->GetStart());
        if (!start) return nullptr;
        status = holder.Load(start->theRoadPoint);
        // The result is kept in memory by holder, so the caller must keep holder alive for as long
        // as it uses the pointer.
        return status == 0 ? holder.As<FRoadPoint>() : nullptr;
    }
    default:
        return nullptr;
    }
}

// Walks the FRunTime extent of base and deletes (flat) each object that doomed accepts.
template <class Doomed>
int DeleteFromExtent(OdBase* base, Doomed doomed) {
    if (!base) return 0;
    FRunTimeAllSet extent(base);
    OdLockSpec lock = NoLock();
    OdWatchSpec watch = NoWatch();
    int r = extent.Seek(0, OdSTART);
    while (r == 0) {
        FRunTime* record = nullptr;
        r = extent.Get(record, 0, OdCURRENT, &lock, &watch);
        if (r != 0) break;
        // A failed Delete does not leave the loop at once: its status stays in r until the record
        // has been given back by Unget.
        if (record && doomed(*record)) r = record->Delete(OdFLAT);
        extent.Unget(record, &lock, &watch);
        if (r != 0) break;
        r = extent.Seek(1, OdCURRENT);
    }
    // Running off the end is the normal way out of the loop; any other status is reported and
    // returned.
    if (r == OdERR_END_OF_SET) return 0;
    ReportDbError(nullptr, r, kSource, __LINE__);
    return r;
}

}  // namespace

FSegment* GetImageSourceSegment(FSegment* segment) {
    return ImageSegment(segment, ImageTarget::Roadway);
}

FSegment* GetImageBarrierSegment(FSegment* segment) {
    return ImageSegment(segment, ImageTarget::Barrier);
}

namespace {

template <class Member>
bool ReadInMemory(OdObjectSet& set, std::vector<Member*>& members) {
    members.clear();
    OdSet* rep = set.GetRep();
    // False means the caller must walk the set through Get instead, which also applies to a
    // direct-access set. An empty set that passes these checks returns true with no members.
    if (rep == nullptr || rep->GetAccMethod() == OdDIRECT) return false;
    // A default lock or watch is a request the set's Get would make of every member.
    const OdLockSpec* lock = set.GetDefaultLock();
    if (lock != nullptr && !lock->IsNoLock()) return false;
    const OdWatchSpec* watch = set.GetDefaultWatch();
    if (watch != nullptr && watch->watchMode != 0) return false;
    bool whole = true;
    rep->BeginCriticalSection();
    const uint32_t count = rep->GetNum();
    // Reading by index moves the set's position, so it is saved here and restored before the
    // critical section ends.
    const uint32_t position = rep->GetCurrentPos();
    members.reserve(count);
    for (uint32_t i = 0; i < count && whole; ++i) {
        OdObject* object = nullptr;
        whole = rep->Seek(static_cast<long>(i), OdSTART) == 0 && rep->baseGet(&object) == 0;
        auto* member = whole ? dynamic_cast<Member*>(object) : nullptr;
        whole = member != nullptr;
        if (whole) members.push_back(member);
    }
    // The set's position stays where its last Seek left it.
    if (count > 0) rep->Seek(static_cast<long>(position), OdSTART);
    rep->EndCriticalSection();
    // The result is all or nothing: one member that cannot be read, or is of another type,
    // discards those already collected, so a caller never works on part of the set.
    if (!whole) members.clear();
    return whole;
}

}  // namespace

bool ReadMembersInMemory(FIntersectIndirectLSet& set, std::vector<FIntersect*>& members) {
    return ReadInMemory(set, members);
}

bool ReadMembersInMemory(FFreeEnergyIndirectLSet& set, std::vector<FFreeEnergy*>& members) {
    return ReadInMemory(set, members);
}

int SetIntersectionHeights(FIntersectIndirectLSet& intersections) {
    // A set that never held anything has no storage to seek in.
    if (intersections.GetNum() == 0) return 0;
    std::vector<FIntersect*> members;
    if (ReadMembersInMemory(intersections, members)) {
        for (FIntersect* record : members) FillHeights(*record);
        return 0;
    }
    OdLockSpec lock = NoLock();
    OdWatchSpec watch = NoWatch();
    int r = intersections.Seek(0, OdSTART);
    while (r == 0) {
        FIntersect* record = nullptr;
        r = intersections.Get(record, 0, OdCURRENT, &lock, &watch);
        if (r != 0) break;
        FillHeights(*record);
        intersections.Unget(record, &lock, &watch);
        r = intersections.Seek(1, OdCURRENT);
    }
    if (r == OdERR_END_OF_SET) return 0;
    ReportDbError(nullptr, r, kSource, __LINE__);
    return r;
}

float GetRoadAdjustmentFactor(FReceiver* receiver, FSegment* segment) {
    // Zero stands for no adjustment, and also for missing arguments, a load error or no match. The
    // first matching entry in set order wins.
    if (!receiver || !segment) return 0.0f;
    PinnedTarget loadedRoadPoint;
    int status = 0;
    FRoadPoint* roadPoint = AdjustedRoadPoint(segment, loadedRoadPoint, status);
    if (status != 0) {
        ReportDbError(nullptr, status, kSource, __LINE__);
        return 0.0f;
    }
    if (!roadPoint) return 0.0f;

    FRoadAdjustmentOnDemandLSet& adjustments = receiver->theAdjustments;
    if (adjustments.GetNum() == 0) return 0.0f;
    OdLockSpec lock = NoLock();
    OdWatchSpec watch = NoWatch();
    int r = adjustments.Seek(0, OdSTART);
    while (r == 0) {
        FRoadAdjustment* adjustment = nullptr;
        r = adjustments.Get(adjustment, 0, OdCURRENT, &lock, &watch);
        if (r != 0) break;
        const bool found = adjustment->theRoadPoint == roadPoint;
        // The factor is copied out before Unget, so nothing is read from the entry after it has
        // been given back.
        const float factor = adjustment->theFactor;
        adjustments.Unget(adjustment, &lock, &watch);
        if (found) return factor;
        r = adjustments.Seek(1, OdCURRENT);
    }
    if (r != OdERR_END_OF_SET) ReportDbError(nullptr, r, kSource, __LINE__);
    return 0.0f;
}

int DeleteRunTimeRecords(OdBase* base) {
    return DeleteFromExtent(base, [](FRunTime&) { return true; });
}

bool IsPathRecord(const FRunTime& record) {
    const OdClassIdentifier& cls = record.GetClassIdentifier();
    // Identifiers are compared by address, so a record matches only if its own class identifier is
    // one of these four objects; base classes are not searched.
    return &cls == &FLeg::ClassIdentifier || &cls == &FIntersect::ClassIdentifier ||
           &cls == &FIntersectPackage::ClassIdentifier || &cls == &FSegment::ClassIdentifier;
}

int DeletePathRecords(OdBase* base) {
    return DeleteFromExtent(base, [](FRunTime& record) { return IsPathRecord(record); });
}

// ---- FPathRecordLog -------------------------------------------------------------------------

FPathRecordLog::~FPathRecordLog() { ForgetNoted(); }

void FPathRecordLog::Note(OdObject& record) {
    const auto* runTime = dynamic_cast<const FRunTime*>(&record);
    // Records not stored at this point are skipped, as are classes the sweep would not delete. The
    // hold taken below keeps the noted pointer usable until ForgetNoted.
    if (!runTime || !IsPathRecord(*runTime) || !record.IsStored()) return;
    record.Remember();
    noted.push_back(&record);
}

void FPathRecordLog::ForgetNoted() {
    for (OdObject* record : noted) record->Forget();
    // Emptying the list keeps a later call, including the destructor's, from forgetting the same
    // records again.
    noted.clear();
}

int DeletePathRecords(OdBase* base, FPathRecordLog& log) {
    log.lastSweepFull = false;
    if (!base) {
        log.ForgetNoted();
        return 0;
    }
    // The short way needs a count left by an earlier successful sweep of this same base; otherwise
    // the whole extent is swept.
    if (base == log.checkedBase && log.checkedCount != FPathRecordLog::kNoCount) {
        int r = 0;
        for (OdObject* record : log.noted) {
            // A noted record may have left the database since it was noted, so it is asked again
            // before Delete.
            if (record->IsStored()) r = record->Delete(OdFLAT);
            if (r != 0) break;
        }
        log.ForgetNoted();
        if (r != 0) {
            log.Invalidate();
            ReportDbError(nullptr, r, kSource, __LINE__);
            return r;
        }
        // The count covers the whole extent, not just path records. If the last sweep left 40 and
        // deleting the noted records brings the count back to 40, the work is done; at 41
        // something unlogged was added and the full sweep follows.
        if (static_cast<int64_t>(FRunTimeAllSet(base).GetNum()) == log.checkedCount) return 0;
    }
    // The whole extent; the noted records (if any are left) are given back once it is swept.
    log.lastSweepFull = true;
    const int r = DeletePathRecords(base);
    log.ForgetNoted();
    log.checkedBase = base;
    // The count taken after a successful sweep is the baseline for the next call. After a failure
    // kNoCount makes that call sweep the whole extent again.
    log.checkedCount = r == 0 ? static_cast<int64_t>(FRunTimeAllSet(base).GetNum())
                              : FPathRecordLog::kNoCount;
    return r;
}
