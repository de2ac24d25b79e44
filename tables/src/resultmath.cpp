// The arithmetic of the result tables (see resultmath.h).
#include <tables/resultmath.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <nobject/behaviour/resultsenergy.h>

// ---- levels ----

double RoundTenth(double value) { return std::trunc((value + 0.0501) * 10.0) * 0.1; }

int InputHeightIndex(int16_t down) { return NominalPerturbationStep(down); }

// Flattens a pair of steps into one index with the second step running fastest. If the second has
// 4 steps, first step 2 and second step 1 give 4 * 2 + 1 = 9. The up count of the second serves
// just to find its number of steps.
int InputHeightIndex(int16_t down1, int16_t up2, int16_t down2) {
    return PerturbationStepCount(up2, down2) * NominalPerturbationStep(down1) +
           NominalPerturbationStep(down2);
}

// Gives the old and new index when one step changes and the other stays. With 5 second steps, the
// other step at 2 and a change from 1 to 3, kPairFirst gives 7 and 17, and kPairSecond gives 11
// and 13. The layout must agree with that of InputHeightIndex.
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

// New minus old, so a rise is positive. The difference is zeroed first, which means a false return
// leaves 0 and not an old value; callers need the result to tell that from a true zero.
bool EnergyStepDifference(float oldEnergy, float newEnergy, float& difference) {
    difference = 0.0f;
    if (!IsValidEnergy(oldEnergy) || !IsValidEnergy(newEnergy)) return false;
    difference = newEnergy - oldEnergy;
    return true;
}

// The first row sets both extremes, so they never depend on starting values. Units are summed but
// do not weight the reductions: 10 units at 4 and 1 unit at 8 average 6.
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
    // With no rows the average is 0, which avoids a division by zero.
    return countedRows > 0 ? reductionSum / static_cast<float>(countedRows) : 0.0f;
}

// Returns 0 for no impact, 1 for the level criterion, 2 for the increase and 3 for both. Level 67
// against criterion 66 gives 1; with existing level 55 and a limit of 10 the increase of 12 raises
// it to 3.
int32_t ReceiverImpact(float level, float existingLevel, float criterionLevel,
                       float substantialIncrease) {
    int32_t impact = level >= criterionLevel ? 1 : 0;
    const float increase = level - existingLevel;
    // An existing level of zero or below switches the increase test off; otherwise the whole level
    // would count as increase.
    if (existingLevel > 0.0f && increase >= substantialIncrease) impact = impact == 1 ? 3 : 2;
    return impact;
}

// Must be kept in step with the codes ReceiverImpact returns.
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

namespace {
// The constants of the volume, in extended precision.
constexpr long double kThird = 1.0L / 3.0L;
constexpr long double kCubicFeetPerYard = 1.0L / 27.0L;
}  // namespace

// A zero rise gives slope 0, which the volume formula treats as vertical sides.
float BermSideSlope(float run, float rise) { return rise != 0.0f ? run / rise : 0.0f; }

// Area is mean height times length. A berm's section at height h is topWidth * h + slope * h * h,
// and e is its average as h runs evenly from h1 to h2. Heights of 6, top width 2 and slope 2 give
// e = 12 + 72 = 84, so a length of 27 holds 84 cubic yards.
BarrierSegmentMeasure MeasureBarrierSegment(float h1, float h2, float planLength, bool berm, float topWidth,
                                            float slope) {
    BarrierSegmentMeasure m;
    // One end above zero is enough: heights 0 and 10 over length 100 count, with area 500. The
    // negated form also turns away a pair of NaN heights.
    if (!(h1 > 0.0f || h2 > 0.0f)) return m;
    m.counted = true;
    m.length = planLength;
    m.area = (h1 + (h2 - h1) * 0.5f) * planLength;
    if (berm) {
        const float d = h2 - h1;
        float e = topWidth * d * 0.5f;
        e += static_cast<float>(d * (slope * d) * kThird);
        e += h1 * (slope * d + topWidth);
        e += slope * h1 * h1;
        m.volume = static_cast<float>((planLength * e) * kCubicFeetPerYard);
    }
    return m;
}

void BarrierMeasure::Add(float h1, float h2, float planLength, bool berm, float topWidth, float slope) {
    const BarrierSegmentMeasure m = MeasureBarrierSegment(h1, h2, planLength, berm, topWidth, slope);
    if (!m.counted) return;
    // Starts the extremes from a real height, so the initial values can't win the comparisons
    // below.
    if (!anyCounted) {
        minimumHeight = maximumHeight = h1;
        anyCounted = true;
    }
    minimumHeight = std::min({minimumHeight, h1, h2});
    maximumHeight = std::max({maximumHeight, h1, h2});
    length += m.length;
    area += m.area;
    volume += m.volume;
}

// Dividing area by length weights each segment by its length: height 10 over 100 and height 20
// over 300 average 17.5.
float BarrierMeasure::AverageHeight() const { return length != 0.0f ? area / length : 0.0f; }

// Adds 50 and then cuts the last two digits, so 149 becomes 199 and then 100, while 150 becomes
// 200. NaN gives 0, and values beyond the integer range are clamped first because converting them
// would be undefined.
int32_t RoundCostToHundreds(double cost) {
    const double shifted = std::trunc(cost + 50.0);
    int32_t n;
    if (!(shifted == shifted)) {
        n = 0;
    } else if (shifted >= static_cast<double>(INT32_MAX)) {
        n = INT32_MAX;
    } else if (shifted <= static_cast<double>(INT32_MIN)) {
        n = INT32_MIN;
    } else {
        n = static_cast<int32_t>(shifted);
    }
    return n - n % 100;
}

// Type 0 is priced by area and other types by volume; the price by length is added in both cases
// before the single rounding.
int32_t DescriptionCost(int32_t type, float length, float area, float volume, float perLength, float perArea,
                        float perVolume) {
    const float byLength = length * perLength;
    const float cost = type == 0 ? byLength + area * perArea : byLength + volume * perVolume;
    return RoundCostToHundreds(cost);
}

// Returns the cost without and with the part priced by length. Each is rounded from the exact sum,
// so their difference need not match that part: 140 plus 20 gives 100 and 200.
DesignCosts DesignBarrierCosts(int32_t type, float length, float area, float volume, float perLength,
                               float perArea, float perVolume) {
    const float cost = type == 0 ? perArea * area : perVolume * volume;
    const float withOther = perLength * length + cost;
    return {RoundCostToHundreds(cost), RoundCostToHundreds(withOther)};
}

double CostPerDwellingUnit(double total, int32_t dwellingUnits) {
    // Zero or negative units give 0 instead of a division.
    return dwellingUnits > 0 ? total / static_cast<double>(dwellingUnits) : 0.0;
}
