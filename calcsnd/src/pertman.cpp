// The perturbation manager of a sound path and the height rule of barrier crossings (see
// calcsnd/pertman.h).
#include <calcsnd/pertman.h>

#include <calcsnd/listutil.h>

#include <nobject/dictclasses.h>

#include <appsvc/dberror.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr const char* kSource = "calcsnd/calcsnd";
// The end of a set: the normal end of every walk, never reported.
constexpr int kEndOfSet = -2005;

int Report(int status, int line) {
    ReportDbError(nullptr, status, kSource, line);
    return status;
}

void Pin(OdObject* object) {
    if (object != nullptr) object->Remember();
}

void Release(OdObject* object) {
    if (object != nullptr) object->Forget();
}

// True when a and b are the same point: the same object in memory, or the same stored object.
bool SamePoint(const FPoint* a, const FPoint* b) {
    if (a == nullptr || b == nullptr) return false;
    if (a == b) return true;
    const OdObjId& id = a->GetObjId();
    return id == b->GetObjId() && !(id == OdObjId()) && a->GetBase() == b->GetBase();
}

// The start point of the segment that intersection crosses, null when it has none.
const FPoint* CrossedStart(const FIntersect& intersection) {
    return intersection.segment != nullptr ? intersection.segment->theStart : nullptr;
}

// Walks intersections from the first, handing each element to visit (which answers false to end
// the walk early) and giving it back afterwards. 0 at the end of the set or when visit ended it;
// another status of the set is reported at line and returned.
template <class Visit>
int WalkIntersections(FIntersectIndirectLSet& intersections, int line, Visit&& visit) {
    // The records as they stand in memory where the set allows (no visit changes the set).
    std::vector<FIntersect*> members;
    if (ReadMembersInMemory(intersections, members)) {
        for (FIntersect* intersection : members)
            if (!visit(*intersection)) break;
        return 0;
    }
    int r = 0;
    for (r = intersections.Seek(0, OdSTART); r == 0; r = intersections.Seek(1, OdCURRENT)) {
        FIntersect* intersection = nullptr;
        r = intersections.Get(intersection, 0, OdCURRENT);
        if (r != 0 || intersection == nullptr) {
            if (r == 0) r = OdERR_NO_VALID_REFERENCE;
            break;
        }
        const bool goOn = visit(*intersection);
        intersections.Unget(intersection);
        if (!goOn) return 0;
    }
    if (r == 0 || r == kEndOfSet) return 0;
    return Report(r, line);
}

// The barrier that owns the first crossing of the segment starting at point, pinned for the
// caller; null when none (or on a database error, reported).
FBarrier* FindCrossedBarrier(FIntersectIndirectLSet* intersections, const FBarrierPoint* point) {
    if (intersections == nullptr) return nullptr;
    FBarrier* barrier = nullptr;
    WalkIntersections(*intersections, __LINE__, [&](FIntersect& intersection) {
        if (!SamePoint(CrossedStart(intersection), point)) return true;
        barrier = dynamic_cast<FBarrier*>(intersection.segment->theOwner);
        Pin(barrier);
        return false;
    });
    return barrier;
}

}  // namespace

// ---- the height rule ----

float PerturbedTop(const FIntersect& intersection, const FBarrierPoint& start, int step) {
    const float base = intersection.groundElevation;
    if (step <= 0) return base;
    const float height = start.theHeight.Value();
    const FBarrierPoint* end = intersection.segment != nullptr
                                   ? dynamic_cast<const FBarrierPoint*>(intersection.segment->theEnd)
                                   : nullptr;
    const float endHeight = end != nullptr ? end->theHeight.Value() : height;
    // Summed from the left as the intersection builder forms the input top, so that the nominal
    // step gives exactly the top the crossing had before.
    float top = base + height;
    top += (endHeight - height) * intersection.segmentParameter;
    return top + start.GetHeightChange(step);
}

int ApplyPerturbationStep(FIntersectIndirectLSet* intersections, FBarrierPoint* point, int step) {
    if (intersections == nullptr || point == nullptr) return 0;
    return WalkIntersections(*intersections, __LINE__, [&](FIntersect& intersection) {
        if (SamePoint(CrossedStart(intersection), point))
            intersection.topElevation = PerturbedTop(intersection, *point, step);
        return true;
    });
}

int ApplyBarrierDesign(FIntersectIndirectLSet* intersections, FBarrierDesign* design) {
    if (intersections == nullptr) return 0;
    int designStatus = 0;
    const int walked = WalkIntersections(*intersections, __LINE__, [&](FIntersect& intersection) {
        if ((intersection.flags & kIntersectNotPerturbable) != 0) return true;
        FSegment* segment = intersection.segment;
        if (segment == nullptr || segment->theOwner == nullptr ||
            segment->theOwner->GetObjectType() != FObjectTypeBarrier)
            return true;
        const auto* start = dynamic_cast<const FBarrierPoint*>(segment->theStart);
        if (start == nullptr) return true;
        int step = 0;
        if (design != nullptr) {
            FBarrierPointOnDemand point;
            point.SetReference(const_cast<FBarrierPoint*>(start), 0);
            FBarrierOnDemand barrier;
            barrier.SetReference(segment->theOwner, 0);
            const int r = design->FindPerturbationStep(&barrier, point, step);
            if (r != 0) {
                // Reported by the design; the crossing is treated as not listed.
                step = 0;
                if (designStatus == 0) designStatus = r;
            }
        }
        intersection.topElevation = PerturbedTop(intersection, *start, step);
        return true;
    });
    return walked != 0 ? walked : designStatus;
}

// ---- PertMan::PertInfo ----

void PertMan::PertInfo::Set(FBarrier* newBarrier, FBarrierPoint* newPoint) {
    Clear();
    Pin(newBarrier);
    Pin(newPoint);
    barrier = newBarrier;
    point = newPoint;
    step = 0;
}

void PertMan::PertInfo::Clear() {
    Release(point);
    Release(barrier);
    point = nullptr;
    barrier = nullptr;
}

int PertMan::PertInfo::NumSteps() const {
    if (point == nullptr) return 1;
    return PerturbationStepCount(point->thePerturbationsUp, point->thePerturbationsDown);
}

int PertMan::PertInfo::NominalStep() const {
    if (point == nullptr) return 0;
    return NominalPerturbationStep(point->thePerturbationsDown);
}

void PertMan::PertInfo::Swap(PertInfo& other) {
    std::swap(point, other.point);
    std::swap(barrier, other.barrier);
    std::swap(step, other.step);
}

// ---- PertMan::ResultCache ----

PertMan::ResultCache::~ResultCache() {
    for (FPerturbVectorResult*& slot : slots) {
        Release(slot);
        slot = nullptr;
    }
}

void PertMan::ResultCache::Add(FPerturbVectorResult* result) {
    if (result == nullptr) return;
    // Pinned before the old one goes, in case the slot holds result already.
    Pin(result);
    Release(slots[next]);
    slots[next] = result;
    next = (next + 1) % kSlots;
}

FPerturbVectorResult* PertMan::ResultCache::Find(const FBarrierPoint* first,
                                                 const FBarrierPoint* second) const {
    if (first == nullptr) return nullptr;
    for (FPerturbVectorResult* result : slots) {
        if (result == nullptr) continue;
        FBarrierPointOnDemand* resultSecond = result->GetSecondPoint();
        if (second == nullptr) {
            if (resultSecond == nullptr && result->thePoint == first) return result;
        } else if (resultSecond != nullptr) {
            if ((result->thePoint == first && *resultSecond == second) ||
                (result->thePoint == second && *resultSecond == first))
                return result;
        }
    }
    return nullptr;
}

// ---- PertMan ----

void PertMan::Setup(FBarrierPoint* const (&points)[kPathBarrierPoints],
                    FIntersectIndirectLSet* intersections) {
    count = 0;
    for (int i = 0; i < 2; ++i) {
        FBarrierPoint* point = points[i];
        if (point == nullptr) break;
        count = i + 1;
        FBarrier* barrier = FindCrossedBarrier(intersections, point);
        perturbations[i].Set(barrier, point);
        Release(barrier);
    }
    for (int i = count; i < 2; ++i) perturbations[i].Clear();
    ComputeNominal();
    total = 1;
    for (int i = 0; i < count; ++i) total *= perturbations[i].NumSteps();
    if (count == 0) total = 0;
    current = 0;
    more = 1;
    for (PertInfo& entry : perturbations) entry.step = 0;
}

void PertMan::ComputeNominal() {
    if (count == 2)
        nominal = perturbations[0].NominalStep() * perturbations[1].NumSteps() +
                  perturbations[1].NominalStep();
    else if (count == 1)
        nominal = perturbations[0].NominalStep();
    else
        nominal = 0;
}

void PertMan::SwapEntries() {
    perturbations[0].Swap(perturbations[1]);
    ComputeNominal();
}

FPerturbVectorResult* PertMan::GetResult(FReceiverResults* results) {
    if (count < 1) return nullptr;
    FBarrierPoint* first = perturbations[0].point;
    FBarrierPoint* second = count == 2 ? perturbations[1].point : nullptr;

    if (FPerturbVectorResult* cached = cache.Find(first, second); cached != nullptr) {
        if (!(cached->thePoint == first)) SwapEntries();
        return cached;
    }

    if (results != nullptr) {
        FBarrierPointOnDemand firstReference;
        firstReference.SetReference(first, 0);
        FBarrierPointOnDemand secondReference;
        if (second != nullptr) secondReference.SetReference(second, 0);
        FPerturbVectorResult* stored = nullptr;
        bool reversed = false;
        const int r = results->FindPerturbResult(firstReference,
                                                 second != nullptr ? &secondReference : nullptr,
                                                 stored, reversed);
        if (r < 0) {
            Report(r, __LINE__);
            return nullptr;
        }
        if (r == 0 && stored != nullptr) {
            if (reversed) SwapEntries();
            cache.Add(stored);
            results->thePerturbResults.Unget(stored);
            return stored;
        }
    }

    FPerturbVectorResult* made = nullptr;
    if (count == 1)
        made = new FPerturbVectorResult(perturbations[0].barrier, first);
    else
        made = new FPerturbMatrixResult(perturbations[0].barrier, first, perturbations[1].barrier,
                                        second);
    cache.Add(made);
    made->Forget();  // the cache's pin is the one that holds it now
    return made;
}

void PertMan::Apply(FIntersectIndirectLSet* intersections) {
    for (int i = 0; i < count; ++i)
        ApplyPerturbationStep(intersections, perturbations[i].point, perturbations[i].step);
}

void PertMan::Next() {
    ++current;
    bool wrapped = true;
    for (int i = count - 1; i >= 0; --i) {
        PertInfo& entry = perturbations[i];
        ++entry.step;
        if (entry.step <= entry.NumSteps() - 1) {
            wrapped = false;
            break;
        }
        entry.step = 0;
    }
    if (wrapped) more = 0;
}
