#pragma once
// The arithmetic of the result tables, free of any window so it can be tested alone: the rounding
// of levels, the ordering of barrier segments by their energy and the indexes into stored
// perturbation results (the levels half), and lengths, areas, berm volumes and costs of barriers
// (the costs half).

// ---- levels ----

// ---- costs ----
// Geometry and money of barriers, in the stored English units: feet, square feet, cubic yards and
// the barrier's $/ft, $/sq ft and $/cu yd. Heights are those the table judges (input heights, or
// the heights a design's perturbation steps give); plan lengths come from the two points' x and y.

#include <cstdint>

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
