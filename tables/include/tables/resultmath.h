#pragma once
// The arithmetic of the result tables, free of any window so it can be tested alone: the rounding
// of levels, the ordering of barrier segments by their energy and the indexes into stored
// perturbation results (the levels half), and lengths, areas, berm volumes and costs of barriers
// (the costs half).

#include <cstdint>
#include <utility>
#include <vector>

// ---- levels ----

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
// Geometry and money of barriers, in the stored English units: feet, square feet, cubic yards and
// the barrier's $/ft, $/sq ft and $/cu yd. Heights are those the table judges (input heights, or
// the heights a design's perturbation steps give); plan lengths come from the two points' x and y.

// What one segment contributes: counted only when either end height is above 0 (a segment
// removed or sunk to the ground adds nothing, not even its length).
struct BarrierSegmentMeasure {
    bool counted = false;
    float length = 0.0f;  // ft
    float area = 0.0f;    // sq ft: the trapezoid (h1 + (h2 - h1) / 2) x L
    float volume = 0.0f;  // cu yd, berms only
};

// The berm's side slope run / rise; 0 when the rise is 0.
float BermSideSlope(float run, float rise);

// One segment from height h1 (start) to h2 (end), planLength feet long in plan. For a berm the
// volume is the integral along the segment of the cross-section topWidth x h + slope x h^2,
// (1/27) x L x (slope h1^2 + h1 (slope d + topWidth) + slope d^2 / 3 + topWidth d / 2) with
// d = h2 - h1, summed from the last term to the first in 32-bit floats.
BarrierSegmentMeasure MeasureBarrierSegment(float h1, float h2, float planLength, bool berm, float topWidth,
                                            float slope);

// The sums over the segments of one barrier: length, area and volume of the counted segments and
// the lowest and highest end height among them (both 0 while none counted).
struct BarrierMeasure {
    float length = 0.0f;
    float area = 0.0f;
    float volume = 0.0f;
    float minimumHeight = 0.0f;
    float maximumHeight = 0.0f;
    bool anyCounted = false;

    // Adds one segment (MeasureBarrierSegment); an uncounted one changes nothing.
    void Add(float h1, float h2, float planLength, bool berm, float topWidth, float slope);
    // area / length; 0 for a barrier of no counted length.
    float AverageHeight() const;
};

// A cost rounded to hundreds of dollars: n = cost + 50 truncated toward zero, then n - n mod 100
// with the remainder of truncating division (49.99 -> 0, 50 -> 100, 1249.99 -> 1200, 1250 -> 1300).
// Costs beyond the 32-bit range are held at its ends rather than wrapping.
int32_t RoundCostToHundreds(double cost);

// The cost of a barrier or segment as the description tables give it, rounded: length x $/ft
// plus area x $/sq ft for a wall (type 0), plus volume x $/cu yd for any other type.
int32_t DescriptionCost(int32_t type, float length, float area, float volume, float perLength, float perArea,
                        float perVolume);

// The two costs of the barrier design table, each rounded: cost = area x $/sq ft for a wall
// (type 0), volume x $/cu yd for any other type, without the length cost; withOther = length x
// $/ft + cost (the unrounded cost).
struct DesignCosts {
    int32_t cost = 0;
    int32_t withOther = 0;
};
DesignCosts DesignBarrierCosts(int32_t type, float length, float area, float volume, float perLength,
                               float perArea, float perVolume);

// A cost total per dwelling unit; 0 when there are none.
double CostPerDwellingUnit(double total, int32_t dwellingUnits);
