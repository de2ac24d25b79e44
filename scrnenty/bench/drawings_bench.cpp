// The drawings of the other views against the plan build of the same segments: a skew section
// crossing 10^3 terrain lines, a barrier design of 10^3 segments with 5 perturbation steps each, and
// a roadway profile of 10^4 points. Each pair builds the same stored segments into a drawing-kernel
// data area, the view's entities first, then the plan entities (the ratio is the cost of the view).
#include "scrnenty/arcenty.h"
#include "scrnenty/bdenty.h"
#include "scrnenty/eleventy.h"
#include "scrnenty/skewsect.h"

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
#include <vector>

namespace {

// These counts fix both what is stored and what is built. A segment i uses points i and i + 1, so
// 1000 design segments need 1001 barrier points, while 10000 profile points give only 9999
// segments.
constexpr int kCrossings = 1000;
constexpr int kDesignSegments = 1000;
constexpr int kProfilePoints = 10000;

// Ends the process instead of returning, so each setup step can rely on the ones before it having
// succeeded.
[[noreturn]] void Stop(const char* what, int status) {
    std::fprintf(stderr, "drawings_bench: %s failed (%d)\n", what, status);
    std::exit(1);
}

// For calls that return 0 on success. Calls that report success with 1 or a positive value are
// compared where they are made and go to Stop directly.
void Check(const char* what, int status) {
    if (status != 0) Stop(what, status);
}

// One run with the three sets of objects, kept in memory for the whole program.
class DrawingRun {
public:
    DrawingRun() {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable
        // string; afterwards it holds the real directory name.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "drawings-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) Stop("mkdtemp", -1);
        dir = pattern;
        std::filesystem::create_directories(dir / "dbs" / "dict");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before InitODAX is given its path.
        std::ofstream(dir / "odax.cfg") << "createAllIndexes = 0\ndefaultDatabasePath = "
                                        << (dir / "dbs").string() << "\n";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString((dir / "odax.cfg").string().c_str()), 0);
        if (InitODAX(OdHANDLE_TRANSACTIONS, params, 1) != 1) Stop("InitODAX", -1);
        root = *OdRoot::RootCell();
        Check("CreateRunDictionary", CreateRunDictionary(OdString("dict/run")));
        Check("CreateRunDatabase", CreateRunDatabase(*root, OdString("dict/run"), OdString("b")));
        if (root->GetBase(OdString(""), OdString("b"), 1, base, 0, nullptr) <= 0) Stop("open", -1);
        // This transaction stays open through all benchmarks and is aborted in the destructor;
        // nothing here commits the objects.
        if (base->BeginTransaction() != 1) Stop("BeginTransaction", -1);

        // Terrain lines across the x axis, one every 10 ft.
        for (int i = 0; i < kCrossings; ++i) {
            auto* line = Keep(new FElevationLine());
            crossings.push_back({line, Point<FNamedPoint>(i * 10.0f, -5, 1), Point<FNamedPoint>(i * 10.0f, 5, 2)});
        }
        // One barrier of kDesignSegments segments, 5 steps at each point (down 2, up 2).
        barrier = Keep(new FBarrier());
        for (int i = 0; i <= kDesignSegments; ++i) {
            auto* point = Point<FBarrierPoint>(i * 10.0f, 0, 1);
            point->theHeight = 10.0f;
            point->thePerturbationsDown = 2;
            point->thePerturbationsUp = 2;
            point->thePerturbationIncrement = 2.0f;
            barrierPoints.push_back(point);
        }
        // Runs after the point loop because perturbation i refers to points i and i + 1; the last
        // one, 999, needs point 1000.
        for (int i = 0; i < kDesignSegments; ++i)
            perturbations.push_back(Keep(new FPerturb(barrierPoints[i], barrierPoints[i + 1], 4)));
        // One roadway of kProfilePoints points.
        roadway = Keep(new FRoadway());
        // The plan y cycles through 7 values and the elevation through 11, so neighbouring
        // segments differ in length and slope. Point 8 is (24, 4, 4).
        for (int i = 0; i < kProfilePoints; ++i)
            roadPoints.push_back(Point<FRoadPoint>(i * 3.0f, (i % 7) * 4.0f, (i % 11) * 0.5f));
    }
    ~DrawingRun() {
        // Newest first, so a perturbation is let go before the points it was made from, and all
        // objects before the base is released.
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) (*it)->Forget();
        base->AbortTransaction();
        root->UngetBase(base);
        while (DeinitODAX() > 0) {
        }
        // With an error code, a failed removal is ignored rather than thrown out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Puts the object in the open base and records it for the destructor's Forget, so every stored
    // object must pass through here exactly once.
    template <class T>
    T* Keep(T* object) {
        Check("Assign", object->Assign(base));
        kept.push_back(object);
        return object;
    }
    template <class P>
    P* Point(float x, float y, float z) {
        auto* point = Keep(new P());
        point->theX = x;
        point->theY = y;
        point->theZ = z;
        return point;
    }
    // Makes a new reference on each call, inside the timed loop. View and plan builds both make
    // two per segment, so this cost is the same on both sides of a pair.
    static FPointOnDemand Ref(FPoint* point) {
        FPointOnDemand ref;
        ref.SetReference(point, 0);
        return ref;
    }

    struct Crossing {
        FElevationLine* line;
        FNamedPoint* first;
        FNamedPoint* second;
    };
    std::filesystem::path dir;
    OdRoot* root = nullptr;
    OdBase* base = nullptr;
    // In creation order, which the destructor walks backwards. The other pointers in this class
    // refer to the same objects and are not forgotten separately.
    std::vector<OdObject*> kept;
    std::vector<Crossing> crossings;
    FBarrier* barrier = nullptr;
    std::vector<FBarrierPoint*> barrierPoints;
    std::vector<FPerturb*> perturbations;
    FRoadway* roadway = nullptr;
    std::vector<FRoadPoint*> roadPoints;
};

DrawingRun& Run() {
    // Built on the first call, which each benchmark makes before its timing loop, so the database
    // setup is not measured.
    static DrawingRun run;
    return run;
}

// Builds make(i) for i < n into fresh data areas of at most 10^4 entities each (a kernel list
// holds 32767 items), timing only the builds.
template <class Make>
void BuildAll(benchmark::State& state, int n, Make make) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<TG_DATA_AREA*> areas;
        // Rounds up: 9999 entities get one area, 10001 would get two.
        for (int i = 0; i < n; i += 10000) areas.push_back(TG_CREATE_DATA_AREA());
        std::vector<std::unique_ptr<FScreenEntity>> entities;
        // Keeps vector growth out of the timed part.
        entities.reserve(static_cast<size_t>(n));
        state.ResumeTiming();
        // Indices must go up from 0, because some builders reset their carried state at i == 0.
        for (int i = 0; i < n; ++i) entities.push_back(make(i, areas[i / 10000]));
        state.PauseTiming();
        // Entities are destroyed before the areas they were built in are purged, both off the
        // clock.
        entities.clear();
        for (TG_DATA_AREA* area : areas) TG_PURGE_DATA_AREA(area);
        // The timer must be running again here, since the next pass starts by pausing it.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_SectionCrossings(benchmark::State& state) {
    DrawingRun& run = Run();
    FGroundSkewList ground;
    std::unique_ptr<FSkewSection> section;
    BuildAll(state, kCrossings, [&](int i, TG_DATA_AREA* area) {
        // Each iteration has a new area, so the section is remade on it and the ground list
        // emptied. The section runs from x = -5 to 10000, which keeps the crossings from 0 to 9990
        // inside it.
        if (i == 0) {
            ground.Flush();
            section = std::make_unique<FSkewSection>(nullptr, area, FPoint(-5, 0, 0, 0),
                                                     FPoint(kCrossings * 10.0f, 0, 0, 0));
        }
        const auto& c = run.crossings[i];
        auto entity = std::make_unique<FSkewElevationLineScreenEntity>(
            DrawingRun::Ref(c.first), DrawingRun::Ref(c.second), c.line, FPoint(i * 10.0f, 0, 0, 0));
        // Draws through the section, which was given the area at i == 0.
        entity->BuildSkewEntities(nullptr, *section, TG_ADD, ground);
        return entity;
    });
}

void BM_SectionCrossingsPlan(benchmark::State& state) {
    DrawingRun& run = Run();
    BuildAll(state, kCrossings, [&](int i, TG_DATA_AREA* area) {
        const auto& c = run.crossings[i];
        auto entity = std::make_unique<FElevationLineScreenEntity>(
            DrawingRun::Ref(c.first), DrawingRun::Ref(c.second), c.line);
        entity->BuildEntities(nullptr, area, TG_ADD, false);
        return entity;
    });
}

void BM_DesignSegments(benchmark::State& state) {
    DrawingRun& run = Run();
    BuildAll(state, kDesignSegments, [&](int i, TG_DATA_AREA* area) {
        // Perturbation i was made from these same two points, so the indices must stay in step.
        auto entity = std::make_unique<FBDBarrierScreenEntity>(
            DrawingRun::Ref(run.barrierPoints[i]), DrawingRun::Ref(run.barrierPoints[i + 1]),
            run.barrier, run.perturbations[i]);
        entity->BuildEntitiesInUnits(nullptr, area, TG_ADD, 0, false);
        return entity;
    });
}

void BM_DesignSegmentsPlan(benchmark::State& state) {
    DrawingRun& run = Run();
    BuildAll(state, kDesignSegments, [&](int i, TG_DATA_AREA* area) {
        auto entity = std::make_unique<FBarrierScreenEntity>(
            DrawingRun::Ref(run.barrierPoints[i]), DrawingRun::Ref(run.barrierPoints[i + 1]),
            run.barrier);
        entity->BuildEntities(nullptr, area, TG_ADD, false);
        return entity;
    });
}

void BM_ProfileSegments(benchmark::State& state) {
    DrawingRun& run = Run();
    // Lives outside the builder because each segment starts where the previous one ended.
    FPoint running;
    BuildAll(state, kProfilePoints - 1, [&](int i, TG_DATA_AREA* area) {
        // Back to the first point's plan x and elevation; without this a second iteration would
        // continue from the end of the first.
        if (i == 0) {
            running.theX = run.roadPoints[0]->GetX();
            running.theY = run.roadPoints[0]->GetZ();
        }
        auto entity = std::make_unique<FArcViewRoadwayScreenEntity>(
            DrawingRun::Ref(run.roadPoints[i]), DrawingRun::Ref(run.roadPoints[i + 1]), run.roadway,
            i == 0);
        // Advances the running point by the segment's plan length. Segment 0 goes from (0, 0, 0)
        // to (3, 4, 0.5), length 5, so running moves from (0, 0) to (5, 0.5).
        entity->BuildProfileEntities(nullptr, area, running, TG_ADD, false);
        return entity;
    });
}

void BM_ProfileSegmentsPlan(benchmark::State& state) {
    DrawingRun& run = Run();
    BuildAll(state, kProfilePoints - 1, [&](int i, TG_DATA_AREA* area) {
        auto entity = std::make_unique<FRoadwayScreenEntity>(
            DrawingRun::Ref(run.roadPoints[i]), DrawingRun::Ref(run.roadPoints[i + 1]), run.roadway,
            i == 0);
        entity->BuildEntities(nullptr, area, TG_ADD, false);
        return entity;
    });
}

}  // namespace

// Times are for a whole set of segments, not for one; items per second gives the rate per segment.
BENCHMARK(BM_SectionCrossings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectionCrossingsPlan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesignSegments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesignSegmentsPlan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileSegments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileSegmentsPlan)->Unit(benchmark::kMillisecond);
