// The perturbation results of a receiver: one barrier segment (FPerturbVectorResult) or a pair of
// them (FPerturbMatrixResult), with one energy per combination of their heights.
#include <nobject/dictclasses.h>

namespace {

// The number of heights of the segment that starts at point, read from the stored point: 0 and
// count, or the reference's status.
int StepCountOf(FBarrierPointOnDemand& point, int& count) {
    FBarrierPoint* loaded = nullptr;
    const int r = point.Get(loaded);
    // On failure count keeps its value and nothing is held, so there is no Unget.
    if (r != 0) return r;
    count = PerturbationStepCount(loaded->thePerturbationsUp, loaded->thePerturbationsDown);
    point.Unget(loaded);
    return 0;
}

}  // namespace

FPerturbVectorResult::FPerturbVectorResult(FBarrier* barrier, FBarrierPoint* point)
    : FPerturbVectorResult() {
    // A null argument leaves its reference as the default constructor made it.
    if (barrier != nullptr) theBarrier.SetReference(barrier, 0);
    if (point != nullptr) thePoint.SetReference(point, 0);
}

// The null marks a result for a single segment. DesignElement and
// FReceiverResults::FindPerturbResult tell the two kinds apart by it.
FBarrierPointOnDemand* FPerturbVectorResult::GetSecondPoint() { return nullptr; }

FBarrierOnDemand* FPerturbVectorResult::GetSecondBarrier() { return nullptr; }

// Returns 0 with the stored energy, 1 when the design's heights lead to no stored element, or the
// failing database status. In the last two cases energy stays undefined. A 0 does not promise a
// valid energy, as the stored element may itself be undefined.
int FPerturbVectorResult::DesignElement(const FDesignStepOf& stepOf, float& energy) {
    energy = kUndefinedEnergy;
    int firstCount = 0;
    if (const int r = StepCountOf(thePoint, firstCount); r != 0) return r;
    int secondStep = 0;
    int secondCount = 0;
    // Without a second segment secondCount stays 0, which PerturbationIndex takes as a list with
    // one dimension.
    if (FBarrierPointOnDemand* second = GetSecondPoint(); second != nullptr) {
        if (const int r = StepCountOf(*second, secondCount); r != 0) return r;
        secondStep = stepOf(*second);
    }
    // With 5 heights on the first segment and 2 on the second the list has 10 energies; steps 3
    // and 1 select 3 * 2 + 1 = 7.
    const int index = PerturbationIndex(stepOf(thePoint), firstCount, secondStep, secondCount);
    // The test for negative must come first, since -1 cast to unsigned would be a huge number.
    if (index < 0 || static_cast<uint32_t>(index) >= theEnergies.GetNum()) return 1;
    if (const int r = theEnergies.Seek(index, OdSTART); r != 0) return r;
    float element = 0.0f;
    if (const int r = theEnergies.Get(element); r != 0) return r;
    energy = element;
    return 0;
}

FPerturbMatrixResult::FPerturbMatrixResult(FBarrier* firstBarrier, FBarrierPoint* firstPoint,
                                           FBarrier* secondBarrier, FBarrierPoint* secondPoint)
    : FPerturbVectorResult(firstBarrier, firstPoint),
      theSecondBarrier(nullptr),
      theSecondPoint(nullptr) {
    if (secondBarrier != nullptr) theSecondBarrier.SetReference(secondBarrier, 0);
    if (secondPoint != nullptr) theSecondPoint.SetReference(secondPoint, 0);
}

FBarrierPointOnDemand* FPerturbMatrixResult::GetSecondPoint() { return &theSecondPoint; }

FBarrierOnDemand* FPerturbMatrixResult::GetSecondBarrier() { return &theSecondBarrier; }

int FPerturbVectorResult::AddCombinationEnergy(int combination, float energy) {
    // Before the result belongs to a database its list is being built: combination is ignored and
    // the energy goes to the end. The caller therefore has to deliver combinations in rising order
    // from 0, without gaps.
    if (GetBase() == nullptr) return theEnergies.Append(energy);
    // A combination outside the list is passed over and reported as success; the list does not
    // grow here.
    if (combination < 0 || static_cast<uint32_t>(combination) >= theEnergies.GetNum()) return 0;
    if (const int r = theEnergies.Seek(combination, OdSTART); r != 0) return r;
    float element = 0.0f;
    if (const int r = theEnergies.Get(element); r != 0) return r;
    // An undefined energy on either side leaves the element undefined for good.
    AddValidEnergy(element, energy);
    // Writes to the position set by Seek above, so no other seek may come between.
    return theEnergies.Put(element);
}
