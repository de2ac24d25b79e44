// The file import of a drawing of 2,000 polylines of 50 vertices into a run, against its floor: the
// drawing kernel's reader alone followed by a bare store of the same DXF polylines and points. Both
// run inside one transaction that is aborted afterwards, so every round starts from the same run.
// The import's target is at most 1.3 times the floor.
#include <dxfimp/dxffileimport.h>

#include <nobject/dictclasses.h>
#include <nobject/rundictionary.h>

#include <odcore/odbase.h>
#include <odcore/odcallback.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>

#include <tg/tg_database.h>
#include <tg/tg_dxf.h>
#include <tg/tg_list.h>
#include <tg/tg_services.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Each round handles 2,000 x 50 = 100,000 vertices, and 50 is far below the 32,767 points one
// polyline may hold.
constexpr int kPolylines = 2000;
constexpr int kVertices = 50;

// Leaves through std::exit, so the static run's destructor still executes if its constructor had
// finished.
[[noreturn]] void Stop(const char* what, int status) {
    std::fprintf(stderr, "dxfimp_bench: %s failed (%d)\n", what, status);
    std::exit(1);
}

// One run and the drawing, kept for the whole program.
class ImportRun {
public:
    ImportRun() {
        // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
        // buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "dxfimp-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) Stop("mkdtemp", -1);
        dir = pattern;
        std::filesystem::create_directories(dir / "dbs" / "dict");
        // The stream is a temporary that closes at the end of this statement, so the settings are
        // on disk before InitODAX is given their path.
        std::ofstream(dir / "odax.cfg") << "createAllIndexes = 0\ndefaultDatabasePath = " << (dir / "dbs").string()
                                        << "\n";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString((dir / "odax.cfg").string().c_str()), 0);
        if (InitODAX(OdHANDLE_TRANSACTIONS, params, 1) != 1) Stop("InitODAX", -1);
        root = *OdRoot::RootCell();
        if (int r = CreateRunDictionary(OdString("dict/run")); r != 0) Stop("CreateRunDictionary", r);
        if (int r = CreateRunDatabase(*root, OdString("dict/run"), OdString("b")); r != 0) Stop("CreateRunDatabase", r);
        // Success is a positive result here, while the two create calls above report it as 0.
        if (root->GetBase(OdString(""), OdString("b"), 1, base, 0, nullptr) <= 0) Stop("open", -1);
        path = (dir / "plan.dxf").string();
        std::ofstream out(path);
        out << "0\nSECTION\n2\nENTITIES\n";
        for (int p = 0; p < kPolylines; ++p) {
            out << "0\nPOLYLINE\n8\n0\n66\n1\n70\n0\n";
            // Polyline p starts at x = 10.5p and lies flat at z = p % 7: for p = 8, v = 2 the
            // vertex is (86, 6.5, 1). The largest x, 1999 x 10.5 + 49 = 21038.5, just fits the
            // stream's default six significant digits, so larger counts would round coordinates.
            for (int v = 0; v < kVertices; ++v)
                out << "0\nVERTEX\n8\n0\n10\n" << p * 10.5 + v << "\n20\n" << v * 3.25 << "\n30\n" << p % 7 << "\n";
            out << "0\nSEQEND\n";
        }
        out << "0\nENDSEC\n0\nEOF\n";
    }
    ~ImportRun() {
        // The order matters: the base goes back while the engine is still up, the engine is shut
        // down until its count reaches zero, and only then are the files removed. The error_code
        // overload keeps a failed removal from throwing out of the destructor.
        root->UngetBase(base);
        while (DeinitODAX() > 0) {
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::filesystem::path dir;
    std::string path;
    OdRoot* root = nullptr;
    OdBase* base = nullptr;
};

ImportRun& Run() {
    // Built on the first call, which both benchmarks make ahead of their timed loop, so the setup
    // is not measured.
    static ImportRun run;
    return run;
}

void FileImport(benchmark::State& state) {
    ImportRun& run = Run();
    for (auto _ : state) {
        if (int r = run.base->BeginTransaction(); r < 0) Stop("begin", r);
        FDXFFileImport importer(nullptr, run.path.c_str(), run.base);
        if (ProcessDXF(importer, nullptr, false) != 1) Stop("import", importer.FailureStatus());
        // The rollback is not timed, but it must happen: the import only runs on a run without DXF
        // polylines. The importer's destructor runs after timing resumes and is counted.
        state.PauseTiming();
        run.base->AbortTransaction();
        state.ResumeTiming();
    }
}

// The floor: the reader alone, then the same objects stored bare.
void ReaderAndBareStore(benchmark::State& state) {
    ImportRun& run = Run();
    for (auto _ : state) {
        if (int r = run.base->BeginTransaction(); r < 0) Stop("begin", r);
        TG_DATA_AREA* area = TG_CREATE_DATA_AREA();
        FILE* stream = TG_DXF_OPEN(run.path.c_str(), 0);
        tg_dxfi_read_header_section(stream, area->header);
        tg_dxfi_read_tables_section(stream, area);
        tg_dxfi_read_entities_section(stream, area);
        tg_dxfi_read_blocks_section(stream, area);
        TG_CLOSE_FILE(stream);
        for (const LL_ITEM* item = area->entities->head; item != nullptr; item = item->next) {
            // The cast does not check the entity's kind; it holds because the generated drawing
            // contains nothing but polylines.
            const auto* polyline = static_cast<const TG_POLYLINE_ENT*>(static_cast<const TG_ENTITY*>(item->data)->data);
            auto* object = new FDXFPolyline();
            object->Assign(run.base);
            for (const LL_ITEM* v = polyline->vertices->head; v != nullptr; v = v->next) {
                const auto* vertex = static_cast<const TG_VERTEX_ENT*>(static_cast<const TG_ENTITY*>(v->data)->data);
                auto* point = new FPoint(static_cast<float>(vertex->point.x), static_cast<float>(vertex->point.y),
                                         static_cast<float>(vertex->point.z), 0);
                point->Assign(run.base);
                point->Store(OdDEEP);
                object->thePoints.Append(point, 0);
                // Gives back this loop's own hold once the point is stored and appended.
                point->Forget();
            }
            // Stored once, after all 50 points are in its list.
            object->Store(OdDEEP);
            object->Forget();
        }
        // The entity lists live in this area, so it is purged only after the walk, and inside the
        // timed part.
        TG_PURGE_DATA_AREA(area);
        state.PauseTiming();
        run.base->AbortTransaction();
        state.ResumeTiming();
    }
}

// A fixed count gives both benchmarks the same five rounds; a floor of 1,000 ms would allow the
// import 1,300 ms.
BENCHMARK(FileImport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ReaderAndBareStore)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
