// The arithmetic of the result tables (see resultmath.h).
#include <tables/resultmath.h>

#include <cmath>

#include <nobject/behaviour/resultsenergy.h>

// ---- levels ----

double RoundTenth(double value) { return std::trunc((value + 0.0501) * 10.0) * 0.1; }

int InputHeightIndex(int16_t down) { return NominalPerturbationStep(down); }

int InputHeightIndex(int16_t down1, int16_t up2, int16_t down2) {
    return PerturbationStepCount(up2, down2) * NominalPerturbationStep(down1) +
           NominalPerturbationStep(down2);
}

FStepIndexes ChangedStepIndexes(FChangedSegmentRole role, int oldStep, int newStep, int otherStep,
                                int secondStepCount) {
    switch (role) {
    case FChangedSegmentRole::kVector:
        return {oldStep, newStep};
    case FChangedSegmentRole::kPairFirst:
        return {oldStep * secondStepCount + otherStep, newStep * secondStepCount + otherStep};
    case FChangedSegmentRole::kPairSecond:
        return {otherStep * secondStepCount + oldStep, otherStep * secondStepCount + newStep};
    case FChangedSegmentRole::kNone:
        break;
    }
    return {};
}

bool EnergyStepDifference(float oldEnergy, float newEnergy, float& difference) {
    difference = 0.0f;
    if (!IsValidEnergy(oldEnergy) || !IsValidEnergy(newEnergy)) return false;
    difference = newEnergy - oldEnergy;
    return true;
}

void FDwellingSums::Add(int32_t units, float noiseReduction) {
    dwellingUnits += units;
    if (countedRows == 0) {
        minimum = noiseReduction;
        maximum = noiseReduction;
    } else {
        if (noiseReduction < minimum) minimum = noiseReduction;
        if (noiseReduction > maximum) maximum = noiseReduction;
    }
    reductionSum += noiseReduction;
    ++countedRows;
}

float FDwellingSums::Average() const {
    return countedRows > 0 ? reductionSum / static_cast<float>(countedRows) : 0.0f;
}

int32_t ReceiverImpact(float level, float existingLevel, float criterionLevel,
                       float substantialIncrease) {
    int32_t impact = level >= criterionLevel ? 1 : 0;
    const float increase = level - existingLevel;
    if (existingLevel > 0.0f && increase >= substantialIncrease) impact = impact == 1 ? 3 : 2;
    return impact;
}

const char* ImpactText(int32_t impact) {
    switch (impact) {
    case 0: return "----";
    case 1: return "Snd Lvl";
    case 2: return "Sub'l Inc";
    case 3: return "Both";
    default: return "????";
    }
}

// ---- costs ----
