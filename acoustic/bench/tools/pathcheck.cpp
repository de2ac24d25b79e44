// Checks and measures the path engine outside the benchmark's timing.
//   pathcheck dump            the leg results of the benchmark scenes under 110 variations each
//                             (receiver height, leg scale, ground), one line per leg and height,
//                             the floats in hexadecimal: two builds agree when the outputs are equal
//   pathcheck repeat SCENE N  computes scene SCENE (index as in the benchmark) N times, for
//                             instruction counts under a profiler; prints heap allocations per path
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "acoustic/acoustictriangle.h"
#include "triangle_scenes.h"

namespace {

uint64_t allocations = 0;

HAcousticPathParameters Parameters(float flowResistivity)
{
    HAcousticPathParameters p;
    p.relativeHumidity = 50.0f;
    p.temperature = 68.0f;
    p.defaultFlowResistivity = flowResistivity;
    p.pavementFlowResistivity = flowResistivity;
    p.subSourceHeights[0] = 0.0f;
    p.subSourceHeights[1] = 5.0f * 0.305f;
    p.subSourceHeights[2] = 12.0f * 0.305f;
    return p;
}

// The leg stretched by scale along it, its receiver raised by lift.
LegBuilder Varied(const LegBuilder& leg, float scale, float lift)
{
    LegBuilder varied(leg.length * scale);
    for (LegCrossing c : leg.crossings) {
        c.d *= scale;
        if (c.kind == kIntersectionReceiver) {
            c.d = varied.length;
            c.top += lift;
        }
        varied.Add(c);
    }
    return varied;
}

int16_t Compute(const LegBuilder& right, const LegBuilder& left, float flowResistivity, float (&legs)[2][3][kBandCount])
{
    FIntersectCollection rightLeg;
    FIntersectCollection leftLeg;
    right.Fill(rightLeg);
    left.Fill(leftLeg);
    const HAcousticPathParameters parameters = Parameters(flowResistivity);
    HRKVAcousticTriangle triangle(&parameters, nullptr);
    triangle.UseLegs(&rightLeg, &leftLeg);
    float result[3][kBandCount];
    const int16_t status = triangle.CalcAttenuations(result);
    for (int h = 0; h < 3; ++h) {
        for (int b = 0; b < kBandCount; ++b) {
            legs[0][h][b] = triangle.rightPlane->results[h][b];
            legs[1][h][b] = triangle.leftPlane->results[h][b];
        }
    }
    return status;
}

int Dump()
{
    constexpr float kGrounds[] = {300.0f, 150.0f, 20000.0f, 75.0f, 1000.0f};
    const auto scenes = TriangleScenes();
    for (const TriangleScene& scene : scenes) {
        for (int v = 0; v < 110; ++v) {
            const float lift = static_cast<float>(v % 11) * 0.37f - 1.0f;
            const float scale = 0.6f + static_cast<float>(v / 11) * 0.35f;
            const float ground = kGrounds[v % 5];
            float legs[2][3][kBandCount];
            const int16_t status =
                Compute(Varied(scene.right, scale, lift), Varied(scene.left, scale, lift), ground, legs);
            for (int leg = 0; leg < 2; ++leg) {
                for (int h = 0; h < 3; ++h) {
                    std::printf("%s %d %d %d %d", scene.name.c_str(), v, status, leg, h);
                    for (float value : legs[leg][h])
                        std::printf(" %a", static_cast<double>(value));
                    std::printf("\n");
                }
            }
        }
    }
    return 0;
}

// The paths alone, apart from the tables made by the first one: a profiler collects this function
// (callgrind --collect-atstart=no --toggle-collect='*RepeatedPaths*').
[[gnu::noinline]] void RepeatedPaths(const TriangleScene& s, long count)
{
    float legs[2][3][kBandCount];
    for (long i = 0; i < count; ++i)
        Compute(s.right, s.left, 300.0f, legs);
}

int Repeat(size_t scene, long count)
{
    const auto scenes = TriangleScenes();
    if (scene >= scenes.size() || count <= 0) {
        std::fprintf(stderr, "no scene %zu or no count\n", scene);
        return 2;
    }
    const TriangleScene& s = scenes[scene];
    float legs[2][3][kBandCount];
    Compute(s.right, s.left, 300.0f, legs);  // tables made once, as in the benchmark
    const uint64_t before = allocations;
    RepeatedPaths(s, count);
    std::printf("%s: %.1f heap allocations per path\n", s.name.c_str(),
                static_cast<double>(allocations - before) / static_cast<double>(count));
    return 0;
}

}  // namespace

void* operator new(size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "dump")
        return Dump();
    if (mode == "repeat" && argc == 4)
        return Repeat(std::strtoul(argv[2], nullptr, 10), std::strtol(argv[3], nullptr, 10));
    std::fprintf(stderr, "usage: pathcheck dump | pathcheck repeat SCENE COUNT\n");
    return 2;
}
