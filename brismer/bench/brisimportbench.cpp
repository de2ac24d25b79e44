// The import of an older card file of 100 roadways (20 points each, with autos, medium and heavy
// trucks) and 1,000 receivers (every tenth one on the place of the one before it) into a new run,
// through command 52 of a plan view with the file dialog answered by the script, against its
// floor: the card-file reader alone on the same file followed by a bare store of the same objects
// (roadways with their traffic and points, every point a traffic definition of its own, receivers
// with their points) in one transaction. Each side starts from a new run with its view shown
// (made untimed); the rounds take turns at which side goes first. The figures are medians of the
// rounds, and the program prints their ratio.
// The import's target is at most 1.3 times the floor.
#include <brismer/brisinput.h>

#include <ui/ftgdata.h>
#include <ui/gvsdoc.h>
#include <ui/planview.h>
#include <ui/shellservices.h>

#include <nobject/dictclasses.h>

#include <odcore/odbase.h>

#include <uiframe/testing.h>

#include <gdi/device.h>

#include <QImage>

#include <benchmark/benchmark.h>

#include "benchplace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRoadways = 100;
constexpr int kRoadPoints = 20;
constexpr int kReceivers = 1000;
constexpr int kRounds = 10;

[[noreturn]] void Stop(const char* what, int status) {
    std::fprintf(stderr, "brismer_bench: %s failed (%d)\n", what, status);
    std::exit(1);
}

// The card file: roadways running east, 200 ft apart, and a 40 x 25 grid of receivers between
// them; every tenth receiver stands 10 ft lower on the place of the one before it.
std::string CardFile() {
    std::string text = "SITE OF THE BENCHMARK\nPLAN Y\n1\n";
    text += "2 " + std::to_string(kRoadways) + "\n";
    char line[96];
    for (int r = 0; r < kRoadways; ++r) {
        text += "ROAD " + std::to_string(r + 1) + "\n";
        std::snprintf(line, sizeof line, "CARS %d 55\nMT %d 50\nHT %d 45\nL /\n", 1200 + r, 80 + r % 7, 40 + r % 5);
        text += line;
        for (int p = 0; p < kRoadPoints; ++p) {
            std::snprintf(line, sizeof line, "R%dP%d %.2f %.2f %.2f\n", r + 1, p + 1, 250.0 * p, 200.0 * r + (p % 3),
                          100.0 + 0.5 * p);
            text += line;
        }
        text += "L /\n";
    }
    text += "5 " + std::to_string(kReceivers) + "\n";
    for (int i = 0; i < kReceivers; ++i) {
        const int place = i % 10 == 9 ? i - 1 : i;
        const double ground = i % 10 == 9 ? 95.0 : 105.0;
        std::snprintf(line, sizeof line, "REC%d %.2f %.2f %.2f\n", i + 1, 100.0 + 120.0 * (place % 40),
                      100.0 + 790.0 * (place / 40), ground + 5.0);
        text += line;
    }
    text += "7/\n";
    return text;
}

struct ImportPlace : BenchPlace {
    std::string cardFile;
    FGVSDocument* run = nullptr;
    std::unique_ptr<FPlanView> view;
    int runs = 0;
    std::vector<double> importTimes, floorTimes;

    ImportPlace() : BenchPlace("brismer-bench", true) {
        InstallShellServices(*app);  // the windowed message boxes and dialogs, which the script answers
        InstallDrawingDataFactory();
        InstallBrisaImport();
        cardFile = (directory / "site.dat").string();
        std::ofstream(cardFile, std::ios::binary) << CardFile();
    }
    ~ImportPlace() {
        CloseRun();
        SetDrawingDataFactory({});
        RemoveShellServices();
    }

    // A new English run with a plan view on it, shown and painted once (the paint binds its
    // drawing data); the run before it is closed and dropped.
    void NewRun() {
        CloseRun();
        const std::string path = (directory / ("run" + std::to_string(++runs))).string();
        script->AnswerDirectories({path});
        manager->CmFileNew();
        run = Find(path);
        if (run == nullptr) Stop("File New", -1);
        FPreferences* preferences = run->GetRunPreferences();
        preferences->theUnits = 0;
        if (int r = preferences->Store(OdDEEP); r < 0) Stop("store the preferences", r);
        preferences->Forget();
        run->SetModified(false, false);
        view = std::make_unique<FPlanView>(*run);
        view->Attr.W = 800;
        view->Attr.H = 600;
        view->Create();
        view->ShowWindow(uiframe::SW_SHOW);
        uiframe::testing::Pump();
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::white);
        gdi::PainterDevice dc(&image);
        uiframe::TRect rect(0, 0, 800, 600);
        view->Paint(dc, true, rect);
        if (view->GetDrawingData() == nullptr) Stop("the view's drawing data", -1);
    }
    void CloseRun() {
        if (view) {
            view->Destroy();
            view.reset();
        }
        if (run == nullptr) return;
        script->AnswerMessageBoxes({uiframe::IDNO, uiframe::IDNO, uiframe::IDNO});
        const std::string path = run->GetDocPath();
        run->Close();
        manager->CloseDoc(*run);
        run = nullptr;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Made at the first benchmark and taken down by main, while Qt is still whole (a static object's
// destructor would run after Qt's own teardown at exit).
std::unique_ptr<ImportPlace>& PlaceHolder() {
    static std::unique_ptr<ImportPlace> place;
    return place;
}

ImportPlace& Place() {
    if (!PlaceHolder()) PlaceHolder() = std::make_unique<ImportPlace>();
    return *PlaceHolder();
}

double MedianOf(std::vector<double> times) {
    if (times.empty()) return 0.0;
    std::sort(times.begin(), times.end());
    const std::size_t middle = times.size() / 2;
    return times.size() % 2 == 1 ? times[middle] : 0.5 * (times[middle - 1] + times[middle]);
}

// The objects of an extent, counted.
template <class AllSet, class Object>
int CountOf(OdBase* base) {
    AllSet extent(base);
    int n = 0;
    for (long i = 0;; ++i) {
        Object* object = nullptr;
        if (extent.Get(object, i, OdSTART, nullptr, nullptr) != 0 || object == nullptr) break;
        extent.Unget(object);
        ++n;
    }
    return n;
}

// Every round, untimed afterwards: the run holds the file's roadways and receivers, and as many
// traffic definitions as after every other round of either side (both stored the same objects).
void CheckRun(FGVSDocument& run) {
    static int trafficDefinitions = -1;
    const int roadways = CountOf<FRoadwayAllSet, FRoadway>(run.GetBase());
    const int receivers = CountOf<FReceiverAllSet, FReceiver>(run.GetBase());
    if (roadways != kRoadways || receivers != kReceivers) Stop("the objects' check", roadways * 10000 + receivers);
    const int traffic = CountOf<FTrafficChoiceAllSet, FTrafficChoice>(run.GetBase());
    if (trafficDefinitions < 0) trafficDefinitions = traffic;
    if (traffic != trafficDefinitions || traffic < kRoadways * (kRoadPoints + 1))
        Stop("the traffic definitions' check", traffic);
}

// One round on a new run: the seconds work took, checked afterwards.
template <class Work>
double TimeRound(Work work) {
    ImportPlace& place = Place();
    place.NewRun();
    const auto start = std::chrono::steady_clock::now();
    work(place);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CheckRun(*place.run);
    place.CloseRun();
    return seconds;
}

// Command 52 on the plan view, the file dialog answered with the card file.
void Import(ImportPlace& place) {
    place.script->AnswerFileDialogs({{uiframe::IDOK, place.cardFile, false}});
    ImportBrisaFile(place.view.get());
    // The import drew what it made into the view's drawing data.
    if (place.view->GetDrawingData() == nullptr || place.view->GetDrawingData()->GetEntities()->Count() == 0)
        Stop("the screen entities' check", -1);
}

// ---- the floor --------------------------------------------------------------------------------

void Check(int status, const char* what) {
    if (status < 0) Stop(what, status);
}

// A traffic definition of the roadway's flows (kind, volume, speed), assigned; the deep store of
// what references it stores it with its flows.
FTrafficChoice* MakeTraffic(OdBase* base, const FBrisRoad& road) {
    auto* traffic = new FTrafficChoice();
    Check(traffic->Assign(base), "assign a traffic definition");
    traffic->thePrivate = 1;
    for (int kind = 0; kind < FBrisRoad::kVehicleKinds; ++kind) {
        if (!road.vehicles[kind].present) continue;
        auto* flow = new FVehicleFlowStruct();
        Check(flow->Assign(base), "assign a flow");
        flow->theVehicleType = kind;
        flow->theHourlyVolume = road.vehicles[kind].flow;
        flow->theHourlySpeed.SetValue(0, static_cast<float>(road.vehicles[kind].speed));
        Check(traffic->theFlows.Append(flow, 1), "append a flow");
        flow->Forget();
    }
    return traffic;
}

void ReadAndStore(OdBase* base, const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    FBrisaReader reader;
    if (!reader.Read(input, false)) Stop("read", -1);
    Check(base->BeginTransaction(), "begin");
    int16_t number = 0;
    for (FBrisRoad* road : Records(reader.File().roadways)) {
        auto* roadway = new FRoadway();
        Check(roadway->Assign(base), "assign a roadway");
        roadway->theName = OdString(road->name.c_str());
        roadway->theWidth = kBrisaRoadwayWidth;
        FTrafficChoice* traffic = MakeTraffic(base, *road);
        roadway->theTraffic = traffic;
        for (FBrisRoadPoint* record : Records(road->points)) {
            auto* point = new FRoadPoint();
            Check(point->Assign(base), "assign a roadway point");
            point->theName = OdString(record->name.c_str());
            point->X().SetValue(0, record->x);
            point->Y().SetValue(0, record->y);
            point->Z().SetValue(0, record->z);
            point->theNumber = ++number;
            FTrafficChoice* own = MakeTraffic(base, *road);
            point->theTraffic = own;
            Check(roadway->thePoints.Append(point, 1), "append a roadway point");
            Check(point->Store(OdDEEP), "store a roadway point");
            own->Forget();
            point->Forget();
        }
        Check(roadway->Store(OdDEEP), "store a roadway");
        traffic->Forget();
        roadway->Forget();
    }
    int32_t receiverNumber = 0;
    for (FBrisReceiver* record : Records(reader.File().receivers)) {
        auto* receiver = new FReceiver();
        Check(receiver->Assign(base), "assign a receiver");
        receiver->theName = OdString(record->name.c_str());
        receiver->theHeight = record->height;
        receiver->theNumber = ++receiverNumber;
        auto* point = new FPoint(record->x, record->y, record->z, 0);
        Check(point->Assign(base), "assign a receiver point");
        Check(receiver->thePoint.Append(point, 1), "append a receiver point");
        Check(point->Store(OdDEEP), "store a receiver point");
        Check(receiver->Store(OdDEEP), "store a receiver");
        point->Forget();
        receiver->Forget();
    }
    Check(base->CommitTransaction(), "commit");
}

// The reader and the bare store on the run's database.
void Floor(ImportPlace& place) {
    ReadAndStore(place.run->GetBase(), place.cardFile);
}

// Each iteration times the import and its floor, each on a new run; the rounds take turns at
// which goes first, since a side run later in the process is slower. The iteration's time is the
// import's; the medians and their ratio are counters.
void ImportAndFloor(benchmark::State& state) {
    ImportPlace& place = Place();
    int round = 0;
    for (auto _ : state) {
        double importSeconds = 0, floorSeconds = 0;
        if (round++ % 2 == 0) {
            importSeconds = TimeRound(Import);
            floorSeconds = TimeRound(Floor);
        } else {
            floorSeconds = TimeRound(Floor);
            importSeconds = TimeRound(Import);
        }
        state.SetIterationTime(importSeconds);
        place.importTimes.push_back(importSeconds);
        place.floorTimes.push_back(floorSeconds);
    }
    const double import = MedianOf(place.importTimes), floor = MedianOf(place.floorTimes);
    state.counters["import_ms"] = import * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["ratio"] = floor > 0 ? import / floor : 0;
}

BENCHMARK(ImportAndFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRounds);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!PlaceHolder()) return 0;
    const double import = MedianOf(Place().importTimes), floor = MedianOf(Place().floorTimes);
    PlaceHolder().reset();
    if (import > 0 && floor > 0)
        std::printf("median of %d rounds: import %.1f ms, reader and bare store %.1f ms, ratio %.2f\n", kRounds,
                    import * 1e3, floor * 1e3, import / floor);
    std::fflush(stdout);
    return 0;
}
