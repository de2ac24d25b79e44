// Paths per second of the acoustic path engine for fixed legs: flat ground, one wall, two walls with a
// reflective barrier, a berm, building rows, ground and tree zones, hills that diffract, and a wall on
// each leg. Each iteration is one whole path (triangle, both legs' cross-sections, three sub-source
// heights).
//
// The scenes that have a counterpart in the published reference figures of a per-band engine (8
// octave bands x 2 weather conditions = 16 band results a call) also give that figure (ref_us_call)
// and the ratio of the time per band result, ours (90 a path: 2 legs x 3 heights x 15 bands) to the
// reference's (ref_ratio, from the thread's processor time; below 1 is faster). The reference figures
// were taken on another machine under a load of 20 to 30 on 8 cores: the load average of this run is
// in the context the library prints first.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "acoustic/acoustictriangle.h"
#include "acoustic/pathlevelstate.h"
#include "triangle_scenes.h"

namespace {

HAcousticPathParameters Parameters()
{
    HAcousticPathParameters p;
    p.relativeHumidity = 50.0f;
    p.temperature = 68.0f;
    p.defaultFlowResistivity = 300.0f;
    p.pavementFlowResistivity = 300.0f;
    p.subSourceHeights[0] = 0.0f;
    p.subSourceHeights[1] = 5.0f * 0.305f;
    p.subSourceHeights[2] = 12.0f * 0.305f;
    return p;
}

float ComputePath(const LegBuilder& right, const LegBuilder& left)
{
    FIntersectCollection rightLeg;
    FIntersectCollection leftLeg;
    right.Fill(rightLeg);
    left.Fill(leftLeg);
    const HAcousticPathParameters parameters = Parameters();
    HRKVAcousticTriangle triangle(&parameters, nullptr);
    triangle.UseLegs(&rightLeg, &leftLeg);
    float result[3][kBandCount];
    triangle.CalcAttenuations(result);
    return result[0][13];
}

// The node count of a leg's last computed pass (stack height, high bands).
int NodeCount(const LegBuilder& leg)
{
    ComputePath(leg, leg);
    return pathLevelState.nodeCount;
}

constexpr double kBandResultsPerPath = 2 * 3 * 15;
constexpr double kReferenceBandResultsPerCall = 8 * 2;

// The reference's microseconds a call for the scene's counterpart (flat ground 50 m, barrier 2 m
// 50 m, embankment 2 m 50 m, valley 50 m, trench with 3 reflections); 0 where there is none.
double ReferenceMicroseconds(const std::string& name)
{
    if (name == "flat")
        return 10.5;
    if (name == "wall")
        return 9.05;
    if (name == "berm")
        return 11.4;
    if (name == "hill")
        return 13.6;
    if (name == "walls_reflective")
        return 11.4;
    return 0.0;
}

// The thread's processor time in seconds.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The reference figure and the ratio per band result of seconds spent on the run's iterations.
void CompareWithReference(benchmark::State& state, const std::string& name, double seconds)
{
    const double reference = ReferenceMicroseconds(name);
    if (reference <= 0.0 || state.iterations() == 0)
        return;
    const double perBandResult = seconds * 1e6 / static_cast<double>(state.iterations()) / kBandResultsPerPath;
    state.counters["ref_us_call"] = reference;
    state.counters["ref_ratio"] = perBandResult / (reference / kReferenceBandResultsPerCall);
}

void PathLevel(benchmark::State& state, size_t scene, bool cached)
{
    const TriangleScene s = TriangleScenes()[scene];
    SetAcousticTableCaching(cached);
    state.counters["right_nodes"] = NodeCount(s.right);
    state.counters["left_nodes"] = NodeCount(s.left);
    const double start = ThreadSeconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputePath(s.right, s.left));
    const double seconds = ThreadSeconds() - start;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel(s.name + (cached ? "" : " (tables rebuilt)"));
    if (cached)
        CompareWithReference(state, s.name, seconds);
    SetAcousticTableCaching(true);
}

BENCHMARK_CAPTURE(PathLevel, flat, 0, true);
BENCHMARK_CAPTURE(PathLevel, wall, 1, true);
BENCHMARK_CAPTURE(PathLevel, walls_reflective, 2, true);
BENCHMARK_CAPTURE(PathLevel, berm, 3, true);
BENCHMARK_CAPTURE(PathLevel, buildings, 4, true);
BENCHMARK_CAPTURE(PathLevel, zones, 5, true);
// The "terrain" scene of the tests thins to flat ground; the hills keep their crests.
BENCHMARK_CAPTURE(PathLevel, terrain, 7, true);
BENCHMARK_CAPTURE(PathLevel, walls_both_legs, 8, true);
BENCHMARK_CAPTURE(PathLevel, flat_uncached, 0, false);
BENCHMARK_CAPTURE(PathLevel, walls_reflective_uncached, 2, false);

}  // namespace
