#pragma once
// Energy arithmetic of the stored results. Every sound quantity a calculation stores or sums is a
// 32-bit float energy E whose A-weighted level is 10 log10(E) dB; energies are summed, never
// levels. Sums stay at the largest finite float instead of overflowing; in the perturbation lists
// a negative value (the calculation writes -1.0) marks an energy that could not be formed.
//
// Also the indexing of the perturbation lists: a perturbed barrier segment with up and down
// perturbation steps takes S = up + down + 2 heights (0 removed, 1..down lowered, down + 1 the
// input height, above that raised); a vector result holds one element per step, a matrix result
// S1 x S2 elements at s1 x S2 + s2.
#include <cstdint>
#include <functional>

class FBarrierPointOnDemand;

// The largest finite float (bit pattern 0x7F7FFFFF): where sums stop.
inline constexpr float kLargestEnergy = 3.4028234663852886e38f;
// The value that marks an undefined element of a perturbation list.
inline constexpr float kUndefinedEnergy = -1.0f;

// True for 0.0 or more; false for negative values and NaN.
bool IsValidEnergy(float energy);
// accumulator += addend, formed in double precision and kept within the float range (above the
// largest finite float: that float; below its negative: the negative). No test of validity.
void AddEnergy(float& accumulator, float addend);
// An invalid accumulator stays as it is; a valid one takes AddEnergy of a valid addend and becomes
// -1.0 with an invalid addend.
void AddValidEnergy(float& accumulator, float addend);
// value as a float, kept within the float range as AddEnergy does; NaN stays NaN.
float EnergyFromDouble(double value);

// The level of an energy: true and 10 log10(energy) for energy > 0; false (no level shown) for 0,
// negative values and NaN.
bool EnergyLevel(float energy, double& level);

// The number of heights of a segment with up and down perturbation steps (negative counts read
// as 0), and the step of its input height.
int PerturbationStepCount(int16_t up, int16_t down);
int NominalPerturbationStep(int16_t down);
// The element of a perturbation list for the steps: firstStep alone for a vector result
// (secondStepCount 0), firstStep x secondStepCount + secondStep for a matrix result; -1 when a step
// lies outside its count.
int PerturbationIndex(int firstStep, int firstStepCount, int secondStep, int secondStepCount);

// The step a barrier design gives the segment that starts at the barrier point named.
using FDesignStepOf = std::function<int(const FBarrierPointOnDemand& point)>;
