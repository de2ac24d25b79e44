// The parallel-barrier ray analysis at full size: 25 analysis locations, 8 roadways (24
// sub-sources) and a surface of 10 segments (two stepped walls and a ground of several pieces).
// Reports rays per second and seconds per sub-source of RayVerb::Trace, and the heap allocations
// made during the trace (expected 0: the ray and the results live in the object).
#include <benchmark/benchmark.h>

#include <calcsnd/rayverb.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocations{0};

RayVerbInput FullSizeDesign() {
    RayVerbInput input;
    input.stagesRead = RayVerbInput::kSurfaces;
    // Barrier 1: (0, 20) down to (0, 0) in two pieces; ground in six pieces to x = 90; barrier 2
    // up to (90, 18) in two pieces.
    const double points[][2] = {{0, 20}, {0, 10}, {0, 0},   {15, 0.2}, {30, 0.4}, {45, 0.5},
                                {60, 0.4}, {75, 0.2}, {90, 0}, {90, 9}, {90, 18}};
    const int count = sizeof points / sizeof points[0];
    for (int i = 1; i < count; ++i) {
        input.segments.push_back({points[i - 1][0], points[i - 1][1], points[i][0], points[i][1],
                                  0.05});
    }
    input.lastEndAbsorption = 0.05;
    input.edgeX[0] = points[0][0];
    input.edgeZ[0] = points[0][1];
    input.edgeX[1] = points[count - 1][0];
    input.edgeZ[1] = points[count - 1][1];
    for (int i = 0; i < 8; ++i) {
        RayVerbInput::Source source;
        source.x = 10.0 + 10.0 * i;
        source.z = 0.5;
        source.levels[0] = 72.0;
        source.levels[1] = 68.0;
        source.levels[2] = 75.0;
        input.sources.push_back(source);
    }
    for (int i = 0; i < 25; ++i) {
        const double x = i % 2 == 0 ? -20.0 - 10.0 * (i / 2) : 110.0 + 10.0 * (i / 2);
        input.receivers.push_back({x, 5.0});
    }
    return input;
}

void BM_RayVerbTrace(benchmark::State& state) {
    const RayVerbInput input = FullSizeDesign();
    long allocationsInTrace = 0;
    int subSources = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RayVerb analysis(nullptr);
        analysis.LoadInput(input);
        analysis.ComputeDirectTerms();
        subSources = analysis.NumSources();
        const long before = allocations.load();
        state.ResumeTiming();
        benchmark::DoNotOptimize(analysis.Trace(nullptr));
        state.PauseTiming();
        allocationsInTrace = allocations.load() - before;
        state.ResumeTiming();
    }
    const double rays = static_cast<double>(subSources) * RayVerb::kRaysPerSource;
    state.counters["rays/s"] = benchmark::Counter(rays, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s/sub-source"] = benchmark::Counter(
        static_cast<double>(subSources),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = static_cast<double>(allocationsInTrace);
}
BENCHMARK(BM_RayVerbTrace)->Unit(benchmark::kMillisecond);

}  // namespace

// Counting allocator: every heap allocation of the program passes here.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
