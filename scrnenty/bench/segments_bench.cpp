// Building plan segments: n terrain-line segments of a run, each loading its two points through their
// references and adding its segment line, name and number to a drawing-kernel data area, against a
// plain reference that reads the same points and keeps one record a segment in a vector with its key
// in a hash set. A kernel list holds at most 32767 items, so the segments are spread over data areas
// of 10,000 segments each, as the drawing data of a large run would have to do.
#include "scrnenty/eleventy.h"

#include <nobject/dictclasses.h>
#include <nobject/rundictionary.h>
#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>

#include "tg/tg_database.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr int64_t kMostSegments = 100000;
constexpr int64_t kSegmentsPerArea = 10000;

[[noreturn]] void Fail(const char* what, int status)
{
    std::fprintf(stderr, "scrnenty_bench: %s failed (%d)\n", what, status);
    std::exit(1);
}

// A run database in a temporary directory with one terrain line of kMostSegments + 1 points, held in
// memory for the whole program.
class Run
{
public:
    Run()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "scrnenty-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            Fail("mkdtemp", -1);
        dir = pattern;
        std::filesystem::create_directories(dir / "dbs" / "dict");
        const std::filesystem::path config = dir / "odax.cfg";
        std::ofstream(config) << "createAllIndexes = 0\n"
                              << "defaultDatabasePath = " << (dir / "dbs").string() << "\n";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.string().c_str()), 0);
        if (InitODAX(OdHANDLE_TRANSACTIONS, params, 1) != 1)
            Fail("InitODAX", -1);
        root = *OdRoot::RootCell();
        if (int r = CreateRunDictionary(OdString("dict/run")); r != 0)
            Fail("CreateRunDictionary", r);
        if (int r = CreateRunDatabase(*root, OdString("dict/run"), OdString("noise")); r != 0)
            Fail("CreateRunDatabase", r);
        if (root->GetBase(OdString(""), OdString("noise"), 1, base, 0, nullptr) <= 0)
            Fail("GetBase", -1);
        if (base->BeginTransaction() != 1)
            Fail("BeginTransaction", -1);
        line = new FElevationLine();
        if (int r = line->Assign(base); r != 0)
            Fail("Assign", r);
        for (int64_t i = 0; i <= kMostSegments; ++i) {
            auto* point = new FNamedPoint();
            if (int r = point->Assign(base); r != 0)
                Fail("Assign", r);
            point->X() = static_cast<float>(i % 1000) * 10.0f;
            point->Y() = static_cast<float>(i / 1000) * 10.0f;
            point->theNumber = static_cast<int16_t>(i % 30000);
            point->theName = OdString("P");
            points.push_back(point);
            FPointOnDemand ref(base);
            ref = point;
            refs.push_back(ref);
        }
    }
    ~Run()
    {
        refs.clear();
        for (FNamedPoint* point : points)
            point->Forget();
        line->Forget();
        base->AbortTransaction();
        root->UngetBase(base);
        while (DeinitODAX() > 0) {
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path dir;
    OdRoot* root = nullptr;
    OdBase* base = nullptr;
    FElevationLine* line = nullptr;
    std::vector<FNamedPoint*> points;
    std::vector<FPointOnDemand> refs;
};

Run& TheRun()
{
    static Run run;
    return run;
}

std::vector<TG_DATA_AREA*> MakeAreas(int64_t segments)
{
    std::vector<TG_DATA_AREA*> areas;
    for (int64_t i = 0; i < segments; i += kSegmentsPerArea)
        areas.push_back(TG_CREATE_DATA_AREA());
    return areas;
}

void BM_BuildPlanSegments(benchmark::State& state)
{
    Run& run = TheRun();
    const int64_t n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<TG_DATA_AREA*> areas = MakeAreas(n);
        std::vector<std::unique_ptr<FScreenEntity>> entities;
        entities.reserve(static_cast<size_t>(n));
        state.ResumeTiming();
        for (int64_t i = 0; i < n; ++i) {
            auto entity = std::make_unique<FElevationLineScreenEntity>(run.refs[i], run.refs[i + 1], run.line);
            entity->BuildEntities(nullptr, areas[i / kSegmentsPerArea], TG_ADD, false);
            entities.push_back(std::move(entity));
        }
        benchmark::DoNotOptimize(entities.data());
        state.PauseTiming();
        entities.clear();
        for (TG_DATA_AREA* area : areas)
            TG_PURGE_DATA_AREA(area);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

// What a segment amounts to without the kernel: its kind, its two points' identities and
// coordinates, and its key.
struct PlainSegment {
    int32_t type;
    const void* first;
    const void* second;
    double world[6];
};

struct PlainKeyHash {
    size_t operator()(const std::pair<const void*, const void*>& key) const
    {
        return std::hash<const void*>()(key.first) * 31 + std::hash<const void*>()(key.second);
    }
};

void BM_PlainReference(benchmark::State& state)
{
    Run& run = TheRun();
    const int64_t n = state.range(0);
    for (auto _ : state) {
        std::vector<PlainSegment> records;
        std::unordered_set<std::pair<const void*, const void*>, PlainKeyHash> keys;
        for (int64_t i = 0; i < n; ++i) {
            FPoint* a = nullptr;
            FPoint* b = nullptr;
            run.refs[i].Get(a);
            run.refs[i + 1].Get(b);
            records.push_back({kEntityTerrainLine, a, b,
                               {a->GetX(), a->GetY(), a->GetZ(), b->GetX(), b->GetY(), b->GetZ()}});
            keys.insert({a, b});
            run.refs[i + 1].Unget(b);
            run.refs[i].Unget(a);
        }
        benchmark::DoNotOptimize(records.data());
        benchmark::DoNotOptimize(keys.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

} // namespace

BENCHMARK(BM_BuildPlanSegments)->RangeMultiplier(10)->Range(1000, kMostSegments)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_PlainReference)->RangeMultiplier(10)->Range(1000, kMostSegments)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
