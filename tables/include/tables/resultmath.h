#pragma once
// The arithmetic of the result tables, free of any window so it can be tested alone: the rounding
// of levels, the ordering of barrier segments by their energy and the indexes into stored
// perturbation results (the levels half), and lengths, areas, berm volumes and costs of barriers
// (the costs half).

// ---- levels ----
#include <cstdint>
#include <utility>
#include <vector>

// A level rounded to tenths as the result tables show it: value plus 0.0501, times 10, truncated
// toward zero, times 0.1 (65.05 gives 65.1, 65.049 gives 65.0).
double RoundTenth(double value);

// Orders items by descending energy with a Shell sort over the gaps n/2, n/4, ... 1: at each gap
// an item moves down while the item one gap before it has a smaller energy. Items of equal energy
// are never exchanged, so ties come out in the order this sequence of moves gives; the result
// tables show that order and any other sort would show another one. energyOf(item) gives the
// energy (a float) of an item.
template <class Item, class EnergyOf>
void ShellSortByEnergy(std::vector<Item>& items, EnergyOf energyOf) {
    const std::size_t n = items.size();
    for (std::size_t gap = n / 2; gap > 0; gap /= 2) {
        for (std::size_t i = gap; i < n; ++i) {
            for (std::size_t j = i; j >= gap && energyOf(items[j - gap]) < energyOf(items[j]);
                 j -= gap) {
                std::swap(items[j - gap], items[j]);
            }
        }
    }
}

// The element of a perturbation list that holds the energy at the barriers' input heights: for a
// vector result (one segment with down steps below its input height) down + 1; for a matrix result
// (first segment down1, second up2 and down2) (up2 + down2 + 2) x (down1 + 1) + down2 + 1.
// Negative step counts read as 0.
int InputHeightIndex(int16_t down);
int InputHeightIndex(int16_t down1, int16_t up2, int16_t down2);

// How the segment whose step changed takes part in a perturbation result.
enum class FChangedSegmentRole {
    kNone,        // the result does not involve the segment
    kVector,      // the result is the segment's own vector result
    kPairFirst,   // the segment is the first of a pair result
    kPairSecond,  // the segment is the second of a pair result
};

// The elements of a perturbation result before and after a segment's step went from oldStep to
// newStep. otherStep: the design's step of the pair's other segment; secondStepCount: up + down + 2
// of the pair's second point (both unused for a vector result). A pair is laid out by
// first step x secondStepCount + second step. kNone gives 0 and 0 (no change).
struct FStepIndexes {
    int oldIndex = 0;
    int newIndex = 0;
};
FStepIndexes ChangedStepIndexes(FChangedSegmentRole role, int oldStep, int newStep, int otherStep,
                                int secondStepCount);

// The change of a sum when one stored energy is replaced by another: true and newEnergy -
// oldEnergy when both are stored values (0 or more); false when either is negative or NaN (not
// stored), and then the sum must be formed afresh from the stored results instead.
bool EnergyStepDifference(float oldEnergy, float newEnergy, float& difference);

// Sums of the dwelling summary over the rows a line counts: dwelling units (32-bit, so thousands
// of receivers with many units each cannot wrap), the smallest, the unweighted mean and the largest
// noise reduction. With no row counted everything stays 0.
struct FDwellingSums {
    int32_t dwellingUnits = 0;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float reductionSum = 0.0f;
    int32_t countedRows = 0;

    void Add(int32_t units, float noiseReduction);
    // reductionSum / countedRows; 0 without counted rows.
    float Average() const;
};

// The impact of a receiver's level without barriers: 1 (sound level) when level reaches the
// impact criterion; 2 (substantial increase), or 3 (both) with 1, when the existing level is above 0
// and the increase over it reaches the substantial increase; else 0.
int32_t ReceiverImpact(float level, float existingLevel, float criterionLevel,
                       float substantialIncrease);
// The text of an impact: "----", "Snd Lvl", "Sub'l Inc", "Both", "????" for any other value.
const char* ImpactText(int32_t impact);

// ---- costs ----
