// Paths per second of the acoustic path engine for fixed legs: flat ground, one wall, two walls with a
// reflective barrier, a berm, building rows, ground and tree zones, hills that diffract, and a wall on
// each leg. Each iteration is one whole path (triangle, both legs' cross-sections, three sub-source
// heights).
#include <benchmark/benchmark.h>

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

void PathLevel(benchmark::State& state, size_t scene, bool cached)
{
    const TriangleScene s = TriangleScenes()[scene];
    SetAcousticTableCaching(cached);
    state.counters["right_nodes"] = NodeCount(s.right);
    state.counters["left_nodes"] = NodeCount(s.left);
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputePath(s.right, s.left));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel(s.name + (cached ? "" : " (tables rebuilt)"));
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
