// Barrier designs, part one: perturbations, barrier wrappers, lines of sight, the height steps of
// a barrier segment, the segment iterator over a barrier and the rebuilding of a barrier's
// perturbations after its points were edited.
#include "designs.h"

#include <nobject/barrierdesign.h>

#include <odcore/odcallback.h>

// Turns barriers into the perturbations a design works with. An FBarrierSetSegIter walks a
// barrier's points in overlapping pairs, so four points give three segments, and each segment gets
// one FPerturb naming its two end points and its starting step. FBarrierWrapper makes them for a
// newly given barrier, while BuildBarrierPerturbations fits an existing set to the present points.
// GetHeightChange gives such a step its meaning as a height. Failures pass through
// ReportDesignError, which hands the status back so that a caller can report and return in one
// statement.
int ReportDesignError(int status, int line) {
    ReportDbError(nullptr, status, kDesignSourceModule, line);
    return status;
}

// ---- FPerturb ------------------------------------------------------------------------------------

FPerturb::FPerturb(FBarrierPoint* start, FBarrierPoint* end, int32_t step) : FPerturb() {
    // With either end missing, both references and the step stay as the default constructor left
    // them.
    if (start == nullptr || end == nullptr) return;
    theStartPoint.SetReference(start, 0);
    theEndPoint.SetReference(end, 0);
    theStep = step;
}

// ---- FBarrierWrapper -----------------------------------------------------------------------------

FBarrierWrapper::FBarrierWrapper(FBarrier* barrier) : FBarrierWrapper() {
    if (barrier == nullptr) return;
    FBarrierOnDemand reference;
    reference.SetReference(barrier, 0);
    SetBarrier(reference);
}

FBarrierWrapper::FBarrierWrapper(FBarrierOnDemand& barrier) : FBarrierWrapper() {
    SetBarrier(barrier);
}

// Appends without emptying thePerturbations first, so it expects a fresh wrapper, as both
// constructors give it. The first failure ends the work, and the perturbations appended before it
// stay.
void FBarrierWrapper::SetBarrier(FBarrierOnDemand& barrier) {
    theBarrier = barrier;
    FBarrier* loaded = nullptr;
    const int got = barrier.Get(loaded);
    if (loaded == nullptr) {
        ReportDesignError(got != 0 ? got : kDesignNoObject, __LINE__);
        return;
    }
    // The perturbations live in the database the barrier reference belongs to.
    OdBase* base = barrier.GetBase();
    // Three sources in turn: the base the reference already knows, the one it knows after opening
    // its foreign base, and last the loaded barrier's own.
    if (base == nullptr && barrier.OpenForeignBase() == 0) base = barrier.GetBase();
    if (base == nullptr) base = loaded->GetBase();
    FBarrierSetSegIter segment(loaded);
    for (; segment.More(); segment.Next()) {
        FBarrierPoint* start = segment.StartPoint();
        auto* perturb = new FPerturb(start, segment.EndPoint(),
                                     NominalPerturbationStep(start->thePerturbationsDown));
        // The order matters: the perturbation gets its database, is stored there, and only then
        // joins the set. Forget gives up the hold from new on success and on failure alike.
        int r = perturb->Assign(base);
        if (r >= 0) {
            r = perturb->Store(OdDEEP);
            if (r >= 0) {
                r = thePerturbations.Append(perturb, 1);
                if (r >= 0) {
                    perturb->Forget();
                    continue;
                }
            }
        }
        ReportDesignError(r, __LINE__);
        perturb->Forget();
        break;
    }
    if (segment.Failed()) ReportDesignError(segment.Status(), __LINE__);
    barrier.Unget(loaded);
}

// ---- FLosLine ------------------------------------------------------------------------------------

FLosLine::FLosLine(FPoint& crossingPoint, FPoint& sourcePoint, FRoadway* roadway,
                   FRoadPoint* roadPoint, FBarrier* barrier, FBarrierPoint* barrierPoint,
                   FReceiver* receiver)
    : FLosLine() {
    // The two points are copied, so the line owns them and its destructor releases them. The other
    // objects are only referred to, and a null one leaves its reference unset.
    theCrossingPoint = new FPoint(crossingPoint);
    theSourcePoint = new FPoint(sourcePoint);
    if (roadway != nullptr) theRoadway.SetReference(roadway, 0);
    if (roadPoint != nullptr) theRoadPoint.SetReference(roadPoint, 0);
    if (barrier != nullptr) theBarrier.SetReference(barrier, 0);
    if (barrierPoint != nullptr) theBarrierPoint.SetReference(barrierPoint, 0);
    if (receiver != nullptr) theReceiver.SetReference(receiver, 0);
}

FLosLine::~FLosLine() {
    for (FPoint** owned : {&theCrossingPoint, &theSourcePoint}) {
        if (*owned != nullptr) (*owned)->Forget();
        *owned = nullptr;
    }
}

// ---- height steps of a barrier segment -----------------------------------------------------------

float FBarrierPoint::GetPerturbedHeight(int step) const {
    if (step <= 0) return 0.0f;
    return theHeight.Value() + GetHeightChange(step);
}

// Steps run from no barrier, through the lowered heights and the unchanged one, to the raised
// ones. With height 4, increment 0.5, two steps down and three up: step 0 gives -4, step 1 gives
// -1, step 2 gives -0.5, step 3 gives 0, step 4 gives 0.5 and step 6 gives 1.5.
float FBarrierPoint::GetHeightChange(int step) const {
    const float height = theHeight.Value();
    const float increment = thePerturbationIncrement.Value();
    const int down = thePerturbationsDown;
    const int up = thePerturbationsUp;
    if (step <= 0) return -height;
    if (step <= down) return -static_cast<float>((down + 1 - step) * increment);
    if (step <= down + 1) return 0.0f;
    if (step <= down + up + 1) return static_cast<float>((step - down - 1) * increment);
    // Steps past the top are held at the highest raise: in the example above, step 9 still gives
    // 1.5.
    return static_cast<float>(up * increment);
}

// ---- FBarrierSetSegIter --------------------------------------------------------------------------

FBarrierSetSegIter::FBarrierSetSegIter(FBarrier* barrier) {
    if (barrier == nullptr) {
        status = kEndOfSet;
        return;
    }
    points = &barrier->thePoints;
    status = points->Seek(0, OdSTART);
    if (status != 0) return;
    FBarrierPoint* first = nullptr;
    status = points->Get(first, 0, OdCURRENT);
    if (first == nullptr) {
        if (status == 0) status = kDesignNoObject;
        return;
    }
    // Kept before the second point is sought, so that a barrier with a single point still has its
    // start released by the destructor.
    start = first;
    LoadNextEnd();
}

FBarrierSetSegIter::~FBarrierSetSegIter() {
    Release(start);
    Release(end);
}

void FBarrierSetSegIter::Next() {
    if (!More()) return;
    Release(start);
    // The old end is reused as the new start without a second fetch. Clearing end matters: if
    // LoadNextEnd then fails to seek, both members would name the same point and it would be given
    // back twice.
    start = end;
    end = nullptr;
    LoadNextEnd();
}

void FBarrierSetSegIter::LoadNextEnd() {
    // Seeks from the start: giving a point back may move the set's current position.
    status = points->Seek(++endPosition, OdSTART);
    if (status != 0) return;
    FBarrierPoint* next = nullptr;
    status = points->Get(next, 0, OdCURRENT);
    // A fetch without an object must leave a nonzero status, or the walk would go on with a null
    // end.
    if (next == nullptr && status == 0) status = kDesignNoObject;
    end = next;
}

void FBarrierSetSegIter::Release(FBarrierPoint*& point) {
    if (point != nullptr && points != nullptr) points->Unget(point);
    point = nullptr;
}

// ---- BuildBarrierPerturbations -------------------------------------------------------------------

int BuildBarrierPerturbations(FPerturbOnDemandLSet& perturbations, FBarrier* barrier) {
    // exhausted means that no old perturbation is left to reuse. Matching is by order: with three
    // old perturbations and four segments, three are re-pointed and the fourth is new; with two
    // segments, the third is removed at the end.
    int r = perturbations.Seek(0, OdSTART);
    bool exhausted = r == kDesignEndOfSet;
    if (r != 0 && !exhausted) return ReportDesignError(r, __LINE__);
    OdBase* base = perturbations.GetBase();

    FBarrierSetSegIter segment(barrier);
    for (; segment.More(); segment.Next()) {
        FBarrierPoint* start = segment.StartPoint();
        FBarrierPoint* end = segment.EndPoint();
        const int32_t baseline = NominalPerturbationStep(start->thePerturbationsDown);
        if (!exhausted) {
            // Re-point the perturbation at this segment, back at baseline.
            FPerturb* perturb = nullptr;
            r = perturbations.Get(perturb, 0, OdCURRENT);
            if (perturb == nullptr) return ReportDesignError(r != 0 ? r : kDesignNoObject, __LINE__);
            perturb->theStartPoint.SetReference(start, 0);
            perturb->theEndPoint.SetReference(end, 0);
            perturb->theStep = baseline;
            r = perturb->Store(OdDEEP);
            // Given back before the status is tested, so that a failed store does not keep the
            // hold.
            perturbations.Unget(perturb);
            if (r < 0) return ReportDesignError(r, __LINE__);
            r = perturbations.Seek(1, OdCURRENT);
            if (r == kDesignEndOfSet) {
                exhausted = true;
            } else if (r != 0) {
                return ReportDesignError(r, __LINE__);
            }
            continue;
        }
        auto* perturb = new FPerturb(start, end, baseline);
        r = perturb->Assign(base);
        if (r >= 0) r = perturb->Store(OdDEEP);
        if (r >= 0) r = perturbations.Append(perturb, 1);
        perturb->Forget();
        if (r < 0) return ReportDesignError(r, __LINE__);
    }
    // Must come before the removal below: a walk cut short by an error would look like a shorter
    // barrier, and perturbations of existing segments would be deleted.
    if (segment.Failed()) return ReportDesignError(segment.Status(), __LINE__);
    if (exhausted) return 0;

    // Perturbations beyond the last segment: out of the database, out of the set, out of memory.
    for (;;) {
        // The set already stands on the first surplus perturbation, left there by the last Seek.
        // The loop does not seek itself; it relies on the set's Delete to move on to the following
        // element.
        FPerturb* perturb = nullptr;
        r = perturbations.Get(perturb, 0, OdCURRENT);
        if (r == kDesignEndOfSet) break;
        if (perturb == nullptr) return ReportDesignError(r != 0 ? r : kDesignNoObject, __LINE__);
        r = perturb->Delete(OdSHALLOW);
        if (r < 0) {
            perturbations.Unget(perturb);
            return ReportDesignError(r, __LINE__);
        }
        r = perturbations.Delete();
        // The set gave back its own hold; ours goes back through the object manager.
        perturb->Forget();
        if (r == kDesignEndOfSet) break;
        if (r < 0) return ReportDesignError(r, __LINE__);
    }
    return 0;
}
