// Energy arithmetic and the indexing of the perturbation lists (see behaviour/resultsenergy.h).
#include <nobject/dictclasses.h>

#include <cmath>

namespace {

// value kept within the float range; NaN passes.
float ClampToFloat(double value) {
    // Compared before the cast, because converting a double beyond the float range is not defined.
    // NaN fails both tests and reaches the cast.
    if (value > static_cast<double>(kLargestEnergy)) return kLargestEnergy;
    if (value < -static_cast<double>(kLargestEnergy)) return -kLargestEnergy;
    return static_cast<float>(value);
}

}  // namespace

// Zero is valid; negative values and NaN are not.
bool IsValidEnergy(float energy) { return energy >= 0.0f; }

void AddEnergy(float& accumulator, float addend) {
    // Added in double, so that a sum too large for float is clamped instead of becoming infinite.
    accumulator = ClampToFloat(static_cast<double>(accumulator) + static_cast<double>(addend));
}

void AddValidEnergy(float& accumulator, float addend) {
    if (!IsValidEnergy(accumulator)) return;
    if (IsValidEnergy(addend))
        AddEnergy(accumulator, addend);
    else
        accumulator = kUndefinedEnergy;
}

float EnergyFromDouble(double value) { return ClampToFloat(value); }

bool EnergyLevel(float energy, double& level) {
    // Written as a negation so that NaN is refused along with zero and negatives. An energy of
    // 1000 gives level 30.
    if (!(energy > 0.0f)) return false;
    level = 10.0 * std::log10(static_cast<double>(energy));
    return true;
}

// Step 0 and the nominal height make up the 2: up 2 and down 1 give 5 steps, 0 to 4, with the
// nominal at 2.
int PerturbationStepCount(int16_t up, int16_t down) {
    return (up > 0 ? up : 0) + (down > 0 ? down : 0) + 2;
}

int NominalPerturbationStep(int16_t down) { return (down > 0 ? down : 0) + 1; }

int PerturbationIndex(int firstStep, int firstStepCount, int secondStep, int secondStepCount) {
    if (firstStep < 0 || firstStep >= firstStepCount) return -1;
    if (secondStepCount == 0) return firstStep;
    if (secondStep < 0 || secondStep >= secondStepCount) return -1;
    // The second step runs fastest; stored lists depend on this order.
    return firstStep * secondStepCount + secondStep;
}
