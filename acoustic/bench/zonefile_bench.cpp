// Zone files of many records: the time to read, sort and pair (ground) or validate (trees) a file
// of n crossings, n from 1,000 to 100,000. Reading must stay O(n log n).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "acoustic/zonelist.h"

namespace {

// A file of n crossings of the keyword: zones entered and left in turn, each crossed twice, with
// the records in a shuffled distance order so that sorting has work to do.
std::string WriteZoneFile(const char* keyword, int64_t n)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("zonefile-bench-" + std::to_string(::getpid()) + "-" + keyword + "-" +
                                        std::to_string(n) + ".txt");
    std::ofstream out(path, std::ios::binary);
    const int64_t zones = n / 2;
    for (int64_t k = 0; k < zones; ++k) {
        // A fixed permutation of the zones (multiplication by a number prime to the count).
        const int64_t z = (k * 7919) % zones;
        out << keyword << ' ' << 10.0 * static_cast<double>(z) << " 2 " << 3 + z % 5 << " Z" << z << '\n';
        out << keyword << ' ' << 10.0 * static_cast<double>(z) + 5.0 << " 2 " << 3 + z % 5 << " Z" << z << '\n';
    }
    return path.string();
}

template <class List>
void ReadZones(benchmark::State& state, const char* keyword)
{
    const std::string file = WriteZoneFile(keyword, state.range(0));
    for (auto _ : state) {
        List list;
        benchmark::DoNotOptimize(list.ReadFile(file));
        benchmark::DoNotOptimize(list.GetStatus());
    }
    state.SetComplexityN(state.range(0));
    std::filesystem::remove(file);
}

void BM_ReadTreeZones(benchmark::State& state) { ReadZones<HTreeZoneList>(state, "TREEZONE"); }
void BM_ReadGroundZones(benchmark::State& state) { ReadZones<HGroundZoneList>(state, "GROUNDZONE"); }
BENCHMARK(BM_ReadTreeZones)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ReadGroundZones)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
