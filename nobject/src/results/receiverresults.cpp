// The levels of a receiver's stored results and its energy under a barrier design.
#include <nobject/dictclasses.h>

namespace {

// Bounds the index into theVehicleEnergies, and the array given to AddPathCombination must have at
// least this many entries.
constexpr int kVehicleTypes = 9;

}  // namespace

// False for a zero or undefined energy, which has no level; level is then left untouched.
bool FReceiverResults::NoBarrierLevel(double& level) const {
    return EnergyLevel(theNoBarrierEnergy, level);
}

bool FReceiverResults::BarrierLevel(double& level) const {
    return EnergyLevel(theBarrierEnergy, level);
}

bool FReceiverResults::VehicleLevel(int vehicleType, double& level) const {
    if (vehicleType < 0 || vehicleType >= kVehicleTypes) return false;
    return EnergyLevel(theVehicleEnergies[vehicleType], level);
}

float FReceiverResults::TotalVehicleEnergy() const {
    float total = 0.0f;
    for (float energy : theVehicleEnergies) AddEnergy(total, energy);
    return total;
}

bool FReceiverResults::TotalVehicleLevel(double& level) const {
    return EnergyLevel(TotalVehicleEnergy(), level);
}

// Adds to theFixedEnergy the one element that each perturbation result holds for the design's
// heights. With a fixed energy of 100 and elements of 20 and 30 the result is 150. Returns 0 with
// the energy, 1 when the design has no defined energy, or a database status; energy is undefined
// unless 0 is returned.
int FReceiverResults::DesignEnergy(const FDesignStepOf& stepOf, float& energy) {
    energy = kUndefinedEnergy;
    if (theInvalid != 0) return 1;
    float sum = theFixedEnergy;
    bool undefined = false;
    const uint32_t count = thePerturbResults.GetNum();
    for (uint32_t position = 0; position < count; ++position) {
        FPerturbVectorResult* result = nullptr;
        const int r = thePerturbResults.Get(result, static_cast<long>(position), OdSTART);
        if (r != 0) return r;
        float element = kUndefinedEnergy;
        const int found = result->DesignElement(stepOf, element);
        // Given back before the status is looked at, so the early return below leaks no use.
        thePerturbResults.Unget(result);
        if (found < 0) return found;
        // A missing or undefined element makes the design's level undefined; the rest of the set
        // is still walked so that a database failure further on is not hidden.
        if (found != 0 || !IsValidEnergy(element))
            undefined = true;
        else
            AddEnergy(sum, element);
    }
    if (undefined) return 1;
    // Written only after the whole walk, so a caller never sees a partial sum.
    energy = sum;
    return 0;
}

void FReceiverResults::AddPathCombination(int combination, int nominalCombination, float energy,
                                          const float* vehicleEnergies, bool pathIsPerturbed) {
    // An undefined energy counts as nothing here and does not spoil the sums.
    const float counted = IsValidEnergy(energy) ? energy : 0.0f;
    // Combination 0 has every segment at step 0, the step below all the barrier heights, and so
    // gives the level without barriers. With a nominal combination of 4, combination 0 feeds only
    // this sum, 4 feeds the sums below, and the others feed none. If the nominal combination is 0
    // too, one call feeds both.
    if (combination == 0) AddEnergy(theNoBarrierEnergy, counted);
    if (combination != nominalCombination) return;
    if (vehicleEnergies != nullptr)
        for (int type = 0; type < kVehicleTypes; ++type)
            AddEnergy(theVehicleEnergies[type], vehicleEnergies[type]);
    AddEnergy(theBarrierEnergy, counted);
    // DesignEnergy adds the perturbation elements on top of theFixedEnergy, so a perturbed path
    // entered here would be counted twice.
    if (!pathIsPerturbed) AddEnergy(theFixedEnergy, counted);
}

// Returns 0 when found, 1 when there is no match, or the status of a failed read. A null second
// looks for a single segment, otherwise a pair is matched in either order.
int FReceiverResults::FindPerturbResult(const FBarrierPointOnDemand& first,
                                        const FBarrierPointOnDemand* second,
                                        FPerturbVectorResult*& result, bool& reversed) {
    result = nullptr;
    reversed = false;
    const uint32_t count = thePerturbResults.GetNum();
    for (uint32_t position = 0; position < count; ++position) {
        FPerturbVectorResult* candidate = nullptr;
        const int r = thePerturbResults.Get(candidate, static_cast<long>(position), OdSTART);
        if (r != 0) return r;
        const FBarrierPointOnDemand* candidateSecond = candidate->GetSecondPoint();
        bool matches = false;
        bool swapped = false;
        if (second == nullptr) {
            matches = candidateSecond == nullptr && candidate->thePoint == first;
        } else if (candidateSecond != nullptr) {
            // The stored order is tried first, so reversed is set only when the pair fits the
            // other way round alone.
            matches = candidate->thePoint == first && *candidateSecond == *second;
            if (!matches) {
                // For a pair stored as (B, A) and asked for as (A, B), the caller has to swap the
                // two steps before indexing the energies.
                swapped = candidate->thePoint == *second && *candidateSecond == first;
                matches = swapped;
            }
        }
        if (matches) {
            // Returned without Unget: the caller now holds this use and must give it back to
            // thePerturbResults.
            result = candidate;
            reversed = swapped;
            return 0;
        }
        thePerturbResults.Unget(candidate);
    }
    return 1;
}
