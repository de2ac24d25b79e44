// The plan view's contour work, each figure printed beside its peer with the ratio:
// - Load Contour Set (command 232 of a plan view, the file chosen in the file dialog) of a set of
//   10^4 contour lines of 20 vertices each against the drawing kernel's DXF reader alone reading
//   the same file into a data area of its own (target below 1.5). Before each load the contour
//   layer is emptied (untimed), so every load reads into the same drawing; the reader's data area
//   is purged untimed as well. Median of 9 runs after 2 warm-ups.
// - Calculate Contour (sound level) of one contour zone with the program's windowed dialogs
//   installed (the launch form answered by selecting the design's row and clicking OK, the windowed
//   progress dialog) against the same call with appsvc's scripted launch dialog and progress
//   dialog (target below 1.05). Both run the real level calculator and the build's contouring
//   program; the wait for that program polls every millisecond in both. The run lies in memory
//   (/dev/shm when there is one): each grid point's calculation commits to the run's database, and
//   on a disk shared with other work the waits for those commits differ from call to call by far
//   more than the dialogs cost (tens of seconds a call), so they would decide the figure. The
//   rounds take turns (the order changes every round) so that a change in the machine's load meets
//   both; median of 11 rounds after 2 warm-ups, and the median of the rounds' own ratios (the two
//   calls of a round ran side by side). The processor time of this program in both is printed
//   too, and for each side this thread's and the process's time, user and system time, page
//   faults, switches and the polls of the wait a call. The contour lines both produce are compared.
#include <ui/dialogs/bdopndlg.h>
#include <ui/ftgdata.h>
#include <ui/gvsdoc.h>
#include <ui/planview.h>
#include <ui/shellservices.h>

#include <calcsnd/contourcmd.h>
#include <calcsnd/contourdxf.h>

#include <appsvc/dxfimport.h>
#include <appsvc/gauge.h>
#include <appsvc/messagebox.h>
#include <appsvc/planview.h>
#include <appsvc/settings.h>

#include <nobject/dictclasses.h>

#include <tg/tg_database.h>
#include <tg/tg_dxf.h>
#include <tg/tg_entity.h>
#include <tg/tg_services.h>

#include <uiframe/commdlg.h>
#include <uiframe/testing.h>

#include <benchmark/benchmark.h>


#include "benchplace.h"
#include "benchprepared.h"
#include "benchusage.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace uit = uiframe::testing;

constexpr int kLines = 10000;
constexpr int kVertices = 20;
constexpr int kLoadWarmUps = 2;
constexpr int kLoadRuns = 9;
constexpr int kCalcWarmUps = 2;
constexpr int kCalcRounds = 11;

// The polylines of the contour layer of a drawing: the x, y and z of each vertex, line by line in
// the drawing's order.
std::vector<std::vector<double>> Lines(const TG_DATA_AREA* drawing) {
    std::vector<std::vector<double>> lines;
    if (drawing == nullptr || drawing->entities == nullptr) return lines;
    for (const LL_ITEM* item = drawing->entities->head; item != nullptr; item = item->next) {
        const auto* entity = static_cast<const TG_ENTITY*>(item->data);
        if (entity == nullptr || entity->type != TG_POLYLINE || entity->layer == nullptr ||
            std::string(entity->layer) != kContourLayer)
            continue;
        std::vector<double>& line = lines.emplace_back();
        const auto* polyline = static_cast<const TG_POLYLINE_ENT*>(entity->data);
        for (const LL_ITEM* v = polyline->vertices->head; v != nullptr; v = v->next) {
            const auto* vertex = static_cast<const TG_VERTEX_ENT*>(static_cast<const TG_ENTITY*>(v->data)->data);
            line.insert(line.end(), {vertex->point.x, vertex->point.y, vertex->point.z});
        }
    }
    return lines;
}

// A contour-set file as Save Contour Set writes it: an ENTITIES section of lines on "Contr DXF",
// the level in each vertex's z. Line i is a wave across the plan at levels 40 to 79 dBA.
void WriteContourSet(const fs::path& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) std::abort();
    std::fprintf(file, "  0\nSECTION\n  2\nENTITIES\n");
    for (int i = 0; i < kLines; ++i) {
        std::fprintf(file, "  0\nPOLYLINE\n  8\n%s\n 66\n1\n", kContourLayer);
        const double level = 40 + i % 40;
        for (int v = 0; v < kVertices; ++v) {
            const double x = 10.0 * v + 0.25 * (i % 7);
            const double y = 2.0 * i + ((v % 2) != 0 ? 0.75 : 0.0);
            std::fprintf(file, "  0\nVERTEX\n  8\n%s\n 10\n%.10g\n 20\n%.10g\n 30\n%g\n", kContourLayer, x, y, level);
        }
        std::fprintf(file, "  0\nSEQEND\n");
    }
    std::fprintf(file, "  0\nENDSEC\n  0\nEOF\n");
    if (std::fclose(file) != 0) std::abort();
}

// Stores a polyline object of class Object through the points (class Point), numbered from 1.
template <class Object, class Point>
Object* StorePolyline(OdBase* base, const char* name, const std::vector<std::pair<float, float>>& points,
                      FTrafficChoice* traffic = nullptr, float height = 0.0f) {
    auto* object = new Object();
    if (object->Assign(base) < 0) std::abort();
    object->theName = name;
    int16_t number = 1;
    for (const auto& [x, y] : points) {
        auto* point = new Point();
        if (point->Assign(base) < 0) std::abort();
        point->X() = x;
        point->Y() = y;
        point->theNumber = number++;
        if constexpr (requires { point->theTraffic; }) point->theTraffic = traffic;
        if constexpr (requires { point->theHeight; }) point->theHeight = height;
        if (object->thePoints.Append(point, 1) < 0) std::abort();
        point->Forget();
    }
    if constexpr (requires { object->theHeight; }) object->theHeight = height;
    if (object->Store(OdDEEP) < 0) std::abort();
    return object;
}

struct ContourPlace : BenchPlace {
    std::string runPath;
    FGVSDocument* run = nullptr;
    fs::path setPath;
    FBarrierDesign* chosen = nullptr;
    FContourZone* zone = nullptr;

    // parent: where the place's directory is made (the system's temporary directory when empty).
    explicit ContourPlace(const fs::path& parent = {}) : BenchPlace("ui-contourbench", true, parent) {
        // The contouring program's template in a program directory, the drawing kernel's message
        // file where the settings' TGLINK points.
        const fs::path program = directory / "program";
        fs::create_directories(program);
        fs::copy_file(fs::path(RKV_CONTOUR_PROGRAM).parent_path() / "rkvtmplt.cfg", program / "rkvtmplt.cfg");
        SetProgramDirectory(program.string());
        fs::create_directories(directory / "MSG");
        fs::copy_file(TG_MESSAGE_FILE, directory / "MSG" / "TGMSG.DAT");
        const std::string ini = (directory / "rkv2.ini").string();
        std::ofstream(ini) << "[RKV]\nMasterDictionary=dict/run\nDiskSpaceCheck=no\nTGLINK=" << directory.string()
                           << "\n[NMPLOT]\nNMPlotExecutable=" << RKV_CONTOUR_PROGRAM << "\n";
        SetIniFileName(ini.c_str());

        InstallShellServices(*app);
        InstallDrawingDataFactory();
        runPath = (directory / "contours").string();
        script->AnswerDirectories({runPath});
        manager->CmFileNew();
        run = Find(runPath);
        if (run == nullptr) std::abort();
        StoreRun();
        setPath = directory / "lines.slc";
        WriteContourSet(setPath);
    }
    ~ContourPlace() {
        if (zone != nullptr) zone->Forget();
        if (chosen != nullptr) chosen->Forget();
        if (run != nullptr) {
            script->AnswerMessageBoxes({uiframe::IDNO, uiframe::IDNO, uiframe::IDNO});
            run->Close();
            manager->CloseDoc(*run);
        }
        SetDrawingDataFactory({});
        RemoveShellServices();
        SetProgramDirectory("");
    }

    // A roadway of 1,000 automobiles and 100 heavy trucks an hour along y = 0 from x = 0 to
    // 2,000 ft, a barrier of 12 ft beside it at y = 60, two barrier designs ("Plain" and "Chosen",
    // which the calculations use) and the contour zone "Zone 1" of 200 by 200 ft across both, whose
// grid of 7 x 7 points is not refined (each point's calculation commits to the run's database).
    void StoreRun() {
        OdBase* base = run->GetBase();
        auto* traffic = new FTrafficChoice();
        if (traffic->Assign(base) < 0) std::abort();
        for (const auto& [type, volume] : {std::pair{0, 1000}, {2, 100}}) {
            auto* flow = new FVehicleFlowStruct();
            if (flow->Assign(base) < 0) std::abort();
            flow->theVehicleType = type;
            flow->theHourlyVolume = volume;
            flow->theHourlySpeed = 55.0f;
            if (traffic->theFlows.Append(flow, 1) < 0) std::abort();
            flow->Forget();
        }
        if (traffic->Store(OdDEEP) < 0) std::abort();
        StorePolyline<FRoadway, FRoadPoint>(base, "Main", {{0.0f, 0.0f}, {2000.0f, 0.0f}}, traffic)->Forget();
        traffic->Forget();
        StorePolyline<FBarrier, FBarrierPoint>(base, "Wall", {{300.0f, 60.0f}, {1700.0f, 60.0f}}, nullptr, 12.0f)
            ->Forget();
        for (const char* name : {"Plain", "Chosen"}) {
            auto* design = new FBarrierDesign();
            design->theName = name;
            if (design->Assign(base) < 0 || design->Store(OdDEEP) < 0) std::abort();
            // The chosen design stays in memory: the scripted launch dialog hands it over as it is.
            if (std::string(name) == "Chosen") {
                chosen = design;
            } else {
                design->Forget();
            }
        }
        zone = StorePolyline<FContourZone, FPoint>(
            base, "Zone 1", {{900.0f, -100.0f}, {1100.0f, -100.0f}, {1100.0f, 100.0f}, {900.0f, 100.0f}});
        zone->theContourTolerance = 1;
        zone->theMinimumGridSpacing = 40.0f;
        zone->theGridHeight = 5.0f;
        if (zone->Store(OdDEEP) < 0) std::abort();
        run->SetModified(false, false);
        if (!run->Commit(true)) std::abort();
    }
};

void Report(benchmark::State& state, const char* what, double seconds, const char* peer, double peerSeconds,
            double target) {
    const double ratio = peerSeconds > 0 ? seconds / peerSeconds : 0.0;
    state.counters["ms"] = seconds * 1e3;
    state.counters["peer_ms"] = peerSeconds * 1e3;
    state.counters["ratio"] = ratio;
    std::printf("%-36s %9.2f ms   %-40s %9.2f ms   ratio %.3f (target below %.2f)\n", what, seconds * 1e3, peer,
                peerSeconds * 1e3, ratio, target);
    std::fflush(stdout);
}

// ---- Load Contour Set --------------------------------------------------------------------------

void BM_LoadContourSet(benchmark::State& state) {
    // Made and taken down within the benchmark, while Qt is still whole.
    ContourPlace place;
    auto view = std::make_unique<FPlanView>(*place.run);
    view->Attr.W = 1024;
    view->Attr.H = 768;
    view->Create();
    view->ShowWindow(uiframe::SW_SHOW);
    uit::Pump();
    const std::string path = place.setPath.string();
    for (auto _ : state) {
        std::vector<std::vector<double>> loaded, read;
        const double load = benchprepared::Median(
            kLoadWarmUps, kLoadRuns,
            [&] {
                RemoveLayerEntities(view->DocumentDrawing(), kContourLayer);
                place.script->AnswerFileDialogs({{uiframe::IDOK, path}});
            },
            [&] { view->DispatchCommand(kCmLoadContourSet); });
        loaded = Lines(view->DocumentDrawing());
        uit::Pump();

        TG_DATA_AREA* area = nullptr;
        const double reader = benchprepared::Median(
            kLoadWarmUps, kLoadRuns,
            [&] {
                TG_PURGE_DATA_AREA(area);
                area = nullptr;
            },
            [&] {
                FILE* stream = TG_DXF_OPEN(path.c_str(), 0);
                if (stream == nullptr) std::abort();
                area = TG_CREATE_DATA_AREA();
                tg_dxfi_read_entities_section(stream, area);
                TG_CLOSE_FILE(stream);
            });
        read = Lines(area);
        TG_PURGE_DATA_AREA(area);

        if (loaded.size() != static_cast<std::size_t>(kLines) || loaded != read)
            state.SkipWithError("the loaded lines differ from what the reader read");
        Report(state, "Load Contour Set (10^4 lines)", load, "the DXF reader alone, same file", reader, 1.5);
        std::printf("%-36s %zu lines loaded, %zu read by the reader, the same vertices\n", "", loaded.size(),
                    read.size());
    }
    view->Destroy();
}
BENCHMARK(BM_LoadContourSet)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Calculate Contour -------------------------------------------------------------------------

// The launch dialog of appsvc's scripted user interface, the progress dialogs of its scripted gauge
// and its scripted message box, installed for the scope; the program's windowed ones come back.
class ScriptedDialogs {
public:
    explicit ScriptedDialogs(FBarrierDesign* design)
        : previousLaunch(SetContourLaunchUi(&launch)), previousGauge(SetGaugeUi(&gauges)),
          previousBox(SetMessageBox(&box)) {
        launch.Answer(kAnswerOk, {design});
    }
    ~ScriptedDialogs() {
        SetMessageBox(previousBox);
        SetGaugeUi(previousGauge);
        SetContourLaunchUi(previousLaunch);
    }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;
    bool Quiet() const { return box.Asked().empty(); }

private:
    FScriptedContourLaunchUi launch;
    FScriptedGaugeUi gauges;
    FScriptedMessageBox box;
    FContourLaunchUi* previousLaunch;
    FGaugeUi* previousGauge;
    FMessageBox* previousBox;
};

void BM_CalculateContour(benchmark::State& state) {
    // Made and taken down within the benchmark, while Qt is still whole; in memory when it can be.
    std::error_code noMemory;
    const fs::path memory = fs::is_directory("/dev/shm", noMemory) ? fs::path("/dev/shm") : fs::path();
    ContourPlace place(memory);
    FTestPlanView view(place.run);
    FTestViewEntity selection(kContourZoneEntityKind, place.zone);
    view.Select(&selection);
    FContourCommandSeams seams;
    // The wait for the contouring program: a millisecond, then the gauge's polling period is due.
    long polls = 0;
    seams.pause = [&polls] {
        ++polls;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        uit::AdvanceTimers(kGaugeTimerMilliseconds);
    };
    // The launch form: the second row ("Chosen") clicked, then OK.
    bool formAnswered = false;
    auto answerForm = [&](uiframe::TWindow* modal) {
        auto* form = dynamic_cast<FContourLaunchForm*>(modal);
        if (form == nullptr) std::abort();
        uit::Select(form->DesignList(), 1);
        formAnswered = form->NameEdit().GetText() == "Chosen";
        uit::ClickId(*form, uiframe::IDOK);
    };
    auto prepare = [&] {
        view.tracker.DetachGrid();
        view.tracker.ClearContours();
        RemoveLayerEntities(view.DocumentDrawing(), kContourLayer);
    };
    // The processor time of each call as well: the calls wait mostly for the disk, whose delays
    // differ from call to call, while the dialogs cost processor time.
    std::vector<double> windowedCpu, scriptedCpu;
    std::vector<double>* cpu = nullptr;
    benchusage::Meter windowedUsage, scriptedUsage;
    benchusage::Meter* usage = nullptr;
    long windowedPolls = 0, scriptedPolls = 0;
    long* sidePolls = nullptr;
    auto timed = [&](const std::function<void()>& call) {
        prepare();
        const long pollsBefore = polls;
        usage->Start();
        const std::clock_t processor = std::clock();
        const auto start = std::chrono::steady_clock::now();
        call();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu->push_back(static_cast<double>(std::clock() - processor) / CLOCKS_PER_SEC);
        usage->Stop();
        *sidePolls += polls - pollsBefore;
        return seconds;
    };
    std::vector<std::vector<double>> windowedLines, scriptedLines;
    bool quiet = true;
    auto windowed = [&] {
        cpu = &windowedCpu;
        usage = &windowedUsage;
        sidePolls = &windowedPolls;
        return timed([&] {
            formAnswered = false;
            place.script->OnNextModal(answerForm);
            CalculateContours(view, kContourSoundLevel, &seams);
            quiet = quiet && formAnswered && place.script->MessageBoxes().empty();
            windowedLines = Lines(view.DocumentDrawing());
        });
    };
    auto scripted = [&] {
        cpu = &scriptedCpu;
        usage = &scriptedUsage;
        sidePolls = &scriptedPolls;
        return timed([&] {
            ScriptedDialogs dialogs(place.chosen);
            CalculateContours(view, kContourSoundLevel, &seams);
            quiet = quiet && dialogs.Quiet();
            scriptedLines = Lines(view.DocumentDrawing());
        });
    };
    for (auto _ : state) {
        std::vector<double> windowedTimes, scriptedTimes, ratios;
        windowedCpu.clear();
        scriptedCpu.clear();
        for (int round = 0; round < kCalcWarmUps + kCalcRounds; ++round) {
            if (round == kCalcWarmUps) {
                windowedUsage = scriptedUsage = {};
                windowedPolls = scriptedPolls = 0;
            }
            double w = 0, s = 0;
            if (round % 2 == 0) {
                w = windowed();
                s = scripted();
            } else {
                s = scripted();
                w = windowed();
            }
            if (round >= kCalcWarmUps) {
                windowedTimes.push_back(w);
                scriptedTimes.push_back(s);
                ratios.push_back(w / s);
            } else {
                windowedCpu.pop_back();
                scriptedCpu.pop_back();
            }
        }
        if (!quiet || place.script->UnexpectedRequests() != 0) state.SkipWithError("a calculation showed a message");
        if (windowedLines.empty() || windowedLines != scriptedLines)
            state.SkipWithError("the two calculations drew different contour lines");
        Report(state, "Calculate Contour, windowed dialogs", benchprepared::MedianOf(windowedTimes),
               "the same call, appsvc's scripted dialogs", benchprepared::MedianOf(scriptedTimes), 1.05);
        const double cpuRatio = benchprepared::MedianOf(windowedCpu) / benchprepared::MedianOf(scriptedCpu);
        state.counters["round_ratio"] = benchprepared::MedianOf(ratios);
        state.counters["cpu_ratio"] = cpuRatio;
        std::printf("%-36s %zu contour lines from each; median of the rounds' ratios %.3f; processor time %.2f ms "
                    "against %.2f ms (ratio %.3f)\n",
                    "", windowedLines.size(), benchprepared::MedianOf(ratios),
                    benchprepared::MedianOf(windowedCpu) * 1e3, benchprepared::MedianOf(scriptedCpu) * 1e3, cpuRatio);
        for (const auto& [side, meter, sidePollCount] :
             {std::tuple{"windowed", &windowedUsage, windowedPolls}, {"scripted", &scriptedUsage, scriptedPolls}}) {
            const double calls = meter->Parts() > 0 ? meter->Parts() : 1;
            std::printf("%-36s %s: this thread %.2f ms, the process %.2f ms a call; %s; %.1f polls a call\n", "", side,
                        meter->Total().thread * 1e3 / calls, meter->Total().process * 1e3 / calls,
                        meter->Line().c_str(), static_cast<double>(sidePollCount) / calls);
        }
    }
    prepare();
}
BENCHMARK(BM_CalculateContour)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
