// Barrier designs, part two: the copy of a design, and reading a design's steps (the step of a
// segment, the energy of a perturbation result for the design).
#include "designs.h"

#include <odcore/odcallback.h>

namespace {

// Appends every reference of from to to (the objects are shared, not copied). true when the walk
// reached the end of from; a failure is reported.
template <class Reference, class Set>
bool ShareReferences(Set& from, Set& to) {
    int r = 0;
    for (r = from.Seek(0, OdSTART); r == 0; r = from.Seek(1, OdCURRENT)) {
        Reference reference;
        r = from.Get(reference, 0, OdCURRENT);
        if (r == 0) r = to.Append(reference);
        // Only a negative status stops the copying. The loop's own Seek overwrites r before the
        // next test, so a positive answer from Append does not end the walk.
        if (r < 0) {
            ReportDesignError(r, __LINE__);
            return false;
        }
    }
    // An empty set arrives here straight from the first Seek and counts as success.
    if (r == kDesignEndOfSet) return true;
    ReportDesignError(r, __LINE__);
    return false;
}

// Fetches the object a reference names when it is set: true with object (null for an unset
// reference); false, reported, when the fetch failed.
template <class Object, class Reference>
bool FetchIfSet(Reference& reference, Object*& object) {
    // Cleared first, so that after a failed fetch the caller does not give back an object it never
    // got.
    object = nullptr;
    if (!reference.IsAssigned()) return true;
    const int r = reference.Get(object);
    if (object != nullptr) return true;
    ReportDesignError(r != 0 ? r : kDesignNoObject, __LINE__);
    return false;
}

// Counterpart of FetchIfSet. Null stands for an unset reference as well as for a fetch that failed
// or was never tried, so callers can release everything without tracking how far they came.
template <class Object, class Reference>
void UngetIfFetched(Reference& reference, Object* object) {
    if (object != nullptr) reference.Unget(object);
}

// A copy of one wrapper of the design being copied, its perturbations new objects with the same
// points and steps, assigned to base. true when every perturbation was copied.
bool CopyWrapper(FBarrierWrapper& source, FBarrierWrapper& copy, OdBase* base) {
    // Only the reference is copied: both wrappers name the same barrier, while their steps can
    // differ from here on.
    copy.theBarrier = source.theBarrier;
    FPerturbOnDemandLSet& from = source.thePerturbations;
    int r = 0;
    for (r = from.Seek(0, OdSTART); r == 0; r = from.Seek(1, OdCURRENT)) {
        FPerturb* perturb = nullptr;
        r = from.Get(perturb, 0, OdCURRENT);
        if (perturb == nullptr) {
            ReportDesignError(r != 0 ? r : kDesignNoObject, __LINE__);
            return false;
        }
        auto* twin = new FPerturb();
        r = twin->Assign(base);
        if (r >= 0) {
            twin->theStartPoint = perturb->theStartPoint;
            twin->theEndPoint = perturb->theEndPoint;
            twin->theStep = perturb->theStep;
            r = copy.thePerturbations.Append(twin, 1);
        }
        // Both holds go back before r is tested, so the failure path needs no clean-up of its own.
        twin->Forget();
        from.Unget(perturb);
        if (r < 0) {
            ReportDesignError(r, __LINE__);
            return false;
        }
    }
    if (r == kDesignEndOfSet) return true;
    ReportDesignError(r, __LINE__);
    return false;
}

// A new line of sight like source (its points and references, status 0), or null when one of
// the objects it names could not be fetched (reported).
FLosLine* CopyLine(FLosLine& source) {
    FRoadway* roadway = nullptr;
    FRoadPoint* roadPoint = nullptr;
    FBarrier* barrier = nullptr;
    FBarrierPoint* barrierPoint = nullptr;
    FReceiver* receiver = nullptr;
    FLosLine* copy = nullptr;
    // The chain stops at the first failed fetch. The remaining pointers are then still null, copy
    // stays null, and the releases below give back just what was fetched.
    if (FetchIfSet(source.theRoadway, roadway) && FetchIfSet(source.theRoadPoint, roadPoint) &&
        FetchIfSet(source.theBarrier, barrier) &&
        FetchIfSet(source.theBarrierPoint, barrierPoint) &&
        FetchIfSet(source.theReceiver, receiver)) {
        // A line whose points were never made keeps points at the origin rather than none.
        FPoint origin;
        // FLosLine copies the points it is given, so passing the local origin, even for both,
        // leaves nothing pointing at it afterwards.
        copy = new FLosLine(source.theCrossingPoint ? *source.theCrossingPoint : origin,
                            source.theSourcePoint ? *source.theSourcePoint : origin, roadway,
                            roadPoint, barrier, barrierPoint, receiver);
    }
    UngetIfFetched(source.theRoadway, roadway);
    UngetIfFetched(source.theRoadPoint, roadPoint);
    UngetIfFetched(source.theBarrier, barrier);
    UngetIfFetched(source.theBarrierPoint, barrierPoint);
    UngetIfFetched(source.theReceiver, receiver);
    return copy;
}

}  // namespace

// ---- the copy of a design ------------------------------------------------------------------------

FBarrierDesign::FBarrierDesign(const FBarrierDesign& constSource) : FBarrierDesign() {
    // Walking the source's sets moves only their positions.
    auto& source = const_cast<FBarrierDesign&>(constSource);
    // A constructor has no status to answer, so a failure further down is reported and leaves the
    // design holding what was copied up to then.
    theName = source.theName;
    theSubsourceHeight = source.theSubsourceHeight;
    // Receivers, buildings and roadways are shared with the source. Wrappers and lines of sight
    // get new objects below, so that changing a step in one design leaves the other alone.
    if (!ShareReferences<FReceiverOnDemand>(source.theReceivers, theReceivers)) return;
    if (!ShareReferences<FBuildingOnDemand>(source.theBuildings, theBuildings)) return;
    if (!ShareReferences<FRoadwayOnDemand>(source.theRoadways, theRoadways)) return;

    OdBase* base = source.GetBase();
    int r = 0;
    FBarrierWrapperOnDemandLSet& wrappers = source.theBarrierWrappers;
    for (r = wrappers.Seek(0, OdSTART); r == 0; r = wrappers.Seek(1, OdCURRENT)) {
        FBarrierWrapper* wrapper = nullptr;
        r = wrappers.Get(wrapper, 0, OdCURRENT);
        if (wrapper == nullptr) {
            ReportDesignError(r != 0 ? r : kDesignNoObject, __LINE__);
            return;
        }
        auto* twin = new FBarrierWrapper();
        r = twin->Assign(base);
        // Turns true only once the twin is in the new set. Every outcome thus passes the two
        // releases below before the constructor gives up.
        bool copied = false;
        if (r < 0) {
            ReportDesignError(r, __LINE__);
        } else if (CopyWrapper(*wrapper, *twin, base)) {
            r = theBarrierWrappers.Append(twin, 1);
            if (r < 0) ReportDesignError(r, __LINE__);
            copied = r >= 0;
        }
        twin->Forget();
        wrappers.Unget(wrapper);
        if (!copied) return;
    }
    if (r != kDesignEndOfSet) {
        ReportDesignError(r, __LINE__);
        return;
    }

    FLosLineOnDemandLSet& lines = source.theLosLines;
    for (r = lines.Seek(0, OdSTART); r == 0; r = lines.Seek(1, OdCURRENT)) {
        FLosLine* line = nullptr;
        r = lines.Get(line, 0, OdCURRENT);
        if (line == nullptr) {
            ReportDesignError(r != 0 ? r : kDesignNoObject, __LINE__);
            return;
        }
        FLosLine* twin = CopyLine(*line);
        // Given back before the twin is checked, because a failed copy returns at once.
        lines.Unget(line);
        if (twin == nullptr) return;
        // CopyLine leaves the new line without a database, so it is assigned here before the set
        // takes it.
        r = twin->Assign(base);
        if (r >= 0) r = theLosLines.Append(twin, 1);
        twin->Forget();
        if (r < 0) {
            ReportDesignError(r, __LINE__);
            return;
        }
    }
    if (r != kDesignEndOfSet) ReportDesignError(r, __LINE__);
}

// ---- steps of a design ---------------------------------------------------------------------------

uint64_t FPerturbationStepSnapshot::KeyOf(const OdOnDemand& reference) {
    const OdRef& ref = reference.GetRef();
    const OdObjId& id = ref.GetObjId();
    // Packs the identity into one number: the low part from bit 0, the high part from bit 32, the
    // database from bit 48. Low 5, high 2 and database 1 give 0x0001000200000005. The high part
    // must fit in 16 bits, or it would run into the database number.
    return uint64_t{id.GetLow()} | (uint64_t{id.GetHigh()} << 32) |
           (uint64_t{ref.GetDatabase()} << 48);
}

void FPerturbationStepSnapshot::Add(const OdOnDemand& barrier, const OdOnDemand& startPoint,
                                    int step) {
    const uint64_t point = KeyOf(startPoint);
    // emplace keeps the first entry for a key and ignores later ones. Added in set order, the
    // snapshot therefore answers as the walk in FindPerturbationStep does, which stops at the
    // first match.
    byPoint.emplace(point, step);
    byBarrierAndPoint.emplace(PairKey{KeyOf(barrier), point}, step);
}

// Without a barrier the point alone decides. An unknown key gives 0, as an unsuccessful walk does.
int FPerturbationStepSnapshot::StepOf(const OdOnDemand* barrier, const OdOnDemand& point) const {
    const uint64_t key = KeyOf(point);
    if (barrier == nullptr) {
        const auto found = byPoint.find(key);
        return found == byPoint.end() ? 0 : found->second;
    }
    const auto found = byBarrierAndPoint.find(PairKey{KeyOf(*barrier), key});
    return found == byBarrierAndPoint.end() ? 0 : found->second;
}

int FBarrierDesign::FindPerturbationStep(FBarrierPointOnDemand& point, int& step) {
    return FindPerturbationStep(nullptr, point, step);
}

// Finds the step of the segment that starts at point, from the held snapshot if there is one, else
// by walking the wrappers. No match is no error: it answers 0 with step 0, which a caller cannot
// tell from a perturbation really at step 0.
int FBarrierDesign::FindPerturbationStep(OdOnDemand* barrier, FBarrierPointOnDemand& point,
                                         int& step) {
    step = 0;
    // An unset barrier reference means any barrier, just like null.
    if (barrier != nullptr && !barrier->IsAssigned()) barrier = nullptr;
    if (heldStepSnapshot != nullptr) {
        step = heldStepSnapshot->StepOf(barrier, point);
        return 0;
    }
    bool found = false;
    int r = 0;
    for (r = theBarrierWrappers.Seek(0, OdSTART); r == 0 && !found;
         r = theBarrierWrappers.Seek(1, OdCURRENT)) {
        FBarrierWrapper* wrapper = nullptr;
        r = theBarrierWrappers.Get(wrapper, 0, OdCURRENT);
        if (wrapper == nullptr) return ReportDesignError(r != 0 ? r : kDesignNoObject, __LINE__);
        // Compares references, so the barrier itself need not be loaded.
        if (barrier != nullptr && !(wrapper->theBarrier == *barrier)) {
            theBarrierWrappers.Unget(wrapper);
            continue;
        }
        FPerturbOnDemandLSet& perturbations = wrapper->thePerturbations;
        int walk = 0;
        for (walk = perturbations.Seek(0, OdSTART); walk == 0;
             walk = perturbations.Seek(1, OdCURRENT)) {
            FPerturb* perturb = nullptr;
            walk = perturbations.Get(perturb, 0, OdCURRENT);
            if (perturb == nullptr) {
                if (walk == 0) walk = kDesignNoObject;
                break;
            }
            const bool match = perturb->theStartPoint == point;
            // Read before the perturbation is given back, since the pointer must not be used after
            // that.
            if (match) step = perturb->theStep;
            perturbations.Unget(perturb);
            if (match) {
                found = true;
                break;
            }
        }
        theBarrierWrappers.Unget(wrapper);
        // The inner walk has its own status, so that its normal end is not taken for the end of
        // the wrappers. The wrapper is already given back when this returns.
        if (walk != 0 && walk != kDesignEndOfSet) return ReportDesignError(walk, __LINE__);
        if (found) break;
    }
    if (found || r == 0 || r == kDesignEndOfSet) return 0;
    return ReportDesignError(r, __LINE__);
}

// Looks up the energy for the steps the design now has. energy is set to 0 first and changed only
// after the last fetch, so every failure leaves 0.
int FBarrierDesign::GetResultPerturbationSteps(FPerturbVectorResult* result, float& energy) {
    energy = 0.0f;
    if (result == nullptr) return ReportDesignError(kDesignNoObject, __LINE__);
    int first = 0;
    if (const int r = FindPerturbationStep(&result->theBarrier, result->thePoint, first); r != 0)
        return r;
    int index = first;
    if (FBarrierPointOnDemand* secondPoint = result->GetSecondPoint(); secondPoint != nullptr) {
        int second = 0;
        if (const int r = FindPerturbationStep(result->GetSecondBarrier(), *secondPoint, second);
            r != 0)
            return r;
        FBarrierPoint* loaded = nullptr;
        const int got = secondPoint->Get(loaded);
        if (loaded == nullptr) return ReportDesignError(got != 0 ? got : kDesignNoObject, __LINE__);
        const int secondCount =
            PerturbationStepCount(loaded->thePerturbationsUp, loaded->thePerturbationsDown);
        secondPoint->Unget(loaded);
        // The energies of a pair lie row by row, one row for each step of the first point. With
        // six steps for the second point, first 2 and second 3 give index 2 * 6 + 3 = 15.
        index = first * secondCount + second;
    }
    floatLSet& energies = result->theEnergies;
    // Unlike in the set walks, reaching the end is an error here: it means that the result holds
    // no energy for these steps.
    if (const int r = energies.Seek(index, OdSTART); r != 0) return ReportDesignError(r, __LINE__);
    float element = 0.0f;
    if (const int r = energies.Get(element); r != 0) return ReportDesignError(r, __LINE__);
    energy = element;
    return 0;
}
