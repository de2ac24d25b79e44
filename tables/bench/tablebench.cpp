// Two tables against their two floors each.
// - The receiver input table over a run of 10^5 receivers: the storage floor is a bare walk of
//   the receiver extent loading each receiver and its point, the GUI floor a bare QTableView over
//   an in-memory QAbstractTableModel holding the same 12 x 10^5 strings. Measured: open to first
//   paint, page-by-page scrolling down and back (median and worst page), export, and one
//   notification 25.
// - The Lden traffic table over a run of 10^4 roadways x 10 points (one traffic definition of five
//   flows per roadway): the storage floor walks the roadways loading each point, its traffic
//   definition and flows; the GUI floor is a QTableView over 25 x 10^5 strings. Measured: open to
//   first paint and page-by-page scrolling.
// - Sound Levels and the barrier design table, bound to a design of 20 walls (100 segments) and
//   1,000 receivers with 50 perturbation results each (stored as the sound calculation stores
//   them): the storage floor walks the receivers loading each one's results and perturbation
//   results. Measured: the fill (open to first paint) and one perturbation step (28 then 29) of
//   segment 0 against the floor's walk over what the step must read (every receiver for Sound
//   Levels, the receivers with an element for the segment in the design table). After every step
//   the rows are compared, untimed, with a table opened afresh.
// The last benchmark reports the ratios against the targets (open <= 1.5 x storage floor + 2 x GUI
// first paint; median page <= 3 x GUI floor page, none above 50 ms; export <= 2 x storage floor)
// and the rows each table rendered. Filter with --benchmark_filter=Traffic or =Receiver (any filter
// ends cleanly: main closes the runs after the last benchmark); the result tables alone:
// --benchmark_filter='Result|SoundLevels|BarrierDesign' (BM_ResultReport gives their ratios).
#include <tables/bardtbl.h>
#include <tables/rcvrtbl.h>
#include <tables/sndrtbl.h>
#include <tables/tablestream.h>
#include <tables/traffic.h>
#include <tables/tabletemplates.h>

#include <ui/barrtables.h>
#include <ui/gvsview.h>

#include <nobject/barrierdesign.h>
#include <nobject/resultsstore.h>

#include <nobject/dictclasses.h>

#include <spread/testing.h>

#include <benchmark/benchmark.h>

#include "../../ui/bench/benchplace.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kReceivers = 100000;
constexpr int kRoadways = 10000;
constexpr int kRoadPoints = 10;
// The result run: walls of kWallPoints points (a segment each between two), every receiver with
// perturbation results of the kResultsPerReceiver segments from its own index on (modulo).
constexpr int kWalls = 20;
constexpr int kWallPoints = 6;
constexpr int kSegments = kWalls * (kWallPoints - 1);
constexpr int kResultReceivers = 1000;
constexpr int kResultsPerReceiver = 50;
constexpr int kSteps = 5;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::map<std::string, double>& Results() {
    static std::map<std::string, double> results;
    return results;
}

struct Workplace : BenchPlace {
    Workplace() : BenchPlace("tables-bench", true) { RegisterTableTemplates(); }

    // A new run "name" filled by fill in the run's transaction, committed.
    FGVSDocument* MakeRun(const char* name, void (*fill)(OdBase* base)) {
        const std::string path = (directory / name).string();
        script->AnswerDirectories({path});
        manager->CmFileNew();
        FGVSDocument* made = Find(path);
        if (made == nullptr) std::abort();
        fill(made->GetBase());
        made->SetModified(true, true);
        made->Commit(false);
        return made;
    }
    FGVSDocument* ReceiverRun() {
        if (receivers == nullptr) receivers = MakeRun("receivers", &FillReceivers);
        return receivers;
    }
    FGVSDocument* TrafficRun() {
        if (traffic == nullptr) traffic = MakeRun("traffic", &FillTraffic);
        return traffic;
    }
    // The result run, calculated (state 2 set after the commit of its objects, which a commit of
    // changed objects would reset) with its design held.
    FGVSDocument* ResultRun() {
        if (results != nullptr) return results;
        results = MakeRun("results", &FillResults);
        FPreferences* preferences = results->GetRunPreferences();
        if (preferences == nullptr) std::abort();
        preferences->theResultsState = 2;
        if (preferences->Store(OdDEEP) < 0) std::abort();
        preferences->Forget();
        FBarrierDesignAllSet designs(results->GetBase());
        if (designs.Get(design, 0, OdSTART) != 0 || design == nullptr) std::abort();
        design->Remember();
        designs.Unget(design);
        return results;
    }
    void CloseRuns() {
        if (design != nullptr) design->Forget();
        design = nullptr;
        for (FGVSDocument* run : {receivers, traffic, results}) {
            if (run == nullptr) continue;
            run->Close();
            manager->CloseDoc(*run);
        }
        receivers = traffic = results = nullptr;
        uiframe::testing::Pump();
    }

    static void FillReceivers(OdBase* base) {
        for (int i = 0; i < kReceivers; ++i) {
            auto* receiver = new FReceiver();
            receiver->Assign(base);
            receiver->theName = ("R" + std::to_string(i)).c_str();
            receiver->theNumber = i;
            auto* point = new FPoint();
            point->Assign(base);
            point->X() = static_cast<float>(i);
            point->Y() = 100.0f;
            point->theNumber = 1;
            receiver->thePoint.Append(point, 1);
            point->Forget();
            receiver->Store(OdDEEP);
            receiver->Forget();
        }
    }
    static void FillTraffic(OdBase* base) {
        for (int i = 0; i < kRoadways; ++i) {
            auto* choice = new FTrafficChoice();
            choice->Assign(base);
            choice->theLdenDailyTraffic = 20000 + i;
            for (int kind = 0; kind < 5; ++kind) {
                auto* flow = new FVehicleFlowStruct();
                flow->Assign(base);
                flow->theVehicleType = kind;
                flow->theLdenDayPercent = 70;
                flow->theLdenEveningPercent = 20;
                flow->theLdenNightPercent = 10;
                flow->theLdenSpeed = 55.0f;
                choice->theFlows.Append(flow, 1);
                flow->Forget();
            }
            choice->Store(OdDEEP);
            auto* roadway = new FRoadway();
            roadway->Assign(base);
            roadway->theName = ("Road" + std::to_string(i)).c_str();
            for (int n = 1; n <= kRoadPoints; ++n) {
                auto* point = new FRoadPoint();
                point->Assign(base);
                point->theNumber = static_cast<int16_t>(n);
                point->theName = ("P" + std::to_string(n)).c_str();
                point->X() = static_cast<float>(n * 100);
                if (n < kRoadPoints) point->theTraffic.SetReference(choice, 0);
                roadway->thePoints.Append(point, 1);
                point->Forget();
            }
            roadway->Store(OdDEEP);
            roadway->Forget();
            choice->Forget();
        }
    }

    // Whether receiver has an element for segment (see kResultsPerReceiver).
    static bool HasSegment(int receiver, int segment) {
        return (segment - receiver % kSegments + kSegments) % kSegments < kResultsPerReceiver;
    }

    // The walls, the receivers with their results, and one design of every wall and receiver.
    static void FillResults(OdBase* base) {
        std::vector<FBarrier*> walls;
        for (int w = 0; w < kWalls; ++w) {
            auto* wall = new FBarrier();
            wall->Assign(base);
            wall->theName = ("W" + std::to_string(w)).c_str();
            wall->theType = 0;
            wall->theCostPerArea = 20;
            wall->theCostPerLength = 5;
            for (int n = 1; n <= kWallPoints; ++n) {
                auto* point = new FBarrierPoint();
                point->Assign(base);
                point->theNumber = static_cast<int16_t>(n);
                point->theName = ("P" + std::to_string(n)).c_str();
                point->X() = static_cast<float>(n * 100);
                point->Y() = static_cast<float>(w * 50);
                point->theHeight = 10.0f + static_cast<float>(n % 3) * 2.0f;
                point->thePerturbationIncrement = 2.0f;
                point->thePerturbationsUp = 2;
                point->thePerturbationsDown = 1;
                wall->thePoints.Append(point, 1);
                point->Forget();
            }
            wall->Store(OdDEEP);
            walls.push_back(wall);
        }
        for (int i = 0; i < kResultReceivers; ++i) {
            auto* receiver = new FReceiver();
            receiver->Assign(base);
            receiver->theName = ("R" + std::to_string(i)).c_str();
            receiver->theNumber = i;
            receiver->theDwellingUnits = static_cast<int16_t>(1 + i % 7);
            receiver->theHeight = 4.92f;
            receiver->theImpactCriteria = 66;
            receiver->theSubstantialIncrease = 10;
            receiver->theNoiseReductionGoal = 8;
            auto* point = new FPoint();
            point->Assign(base);
            point->X() = static_cast<float>(i);
            point->Y() = -100.0f;
            point->theNumber = 1;
            receiver->thePoint.Append(point, 1);
            point->Forget();
            receiver->Store(OdDEEP);
            auto* stored = new FReceiverResults();
            stored->theNoBarrierEnergy = Energy(70.0 + (i % 11) * 0.3);
            stored->theBarrierEnergy = Energy(64.0 + (i % 13) * 0.2);
            stored->theFixedEnergy = Energy(50.0 + (i % 17) * 0.1);
            for (int k = 0; k < kResultsPerReceiver; ++k) {
                const int segment = (i + k) % kSegments;
                FBarrier* wall = walls[static_cast<size_t>(segment / (kWallPoints - 1))];
                FBarrierPoint* start = nullptr;
                wall->thePoints.Get(start, segment % (kWallPoints - 1), OdSTART);
                auto* result = new FPerturbVectorResult(wall, start);
                // Higher steps stand for higher walls: lower levels.
                const double level = 40.0 + 0.17 * ((i * 13 + k * 7) % 97);
                for (int step = 0; step < kSteps; ++step) {
                    float energy = Energy(level - 1.3 * step);
                    result->theEnergies.Append(energy);
                }
                result->Assign(base);
                stored->thePerturbResults.Append(result, 1);
                result->Forget();
                wall->thePoints.Unget(start);
            }
            if (StoreReceiverResults(nullptr, *receiver, stored) < 0) std::abort();
            receiver->Forget();
        }
        auto* design = new FBarrierDesign();
        design->Assign(base);
        design->theName = "Bench";
        for (FBarrier* wall : walls) {
            auto* wrapper = new FBarrierWrapper(wall);
            wrapper->Assign(base);
            wrapper->Store(OdDEEP);
            design->theBarrierWrappers.Append(wrapper, 0);
            wrapper->Forget();
            wall->Forget();
        }
        FReceiverAllSet all(base);
        int status = all.Seek(0, OdSTART);
        while (status == 0) {
            OdObject* object = nullptr;
            if (all.Get(object, 0, OdCURRENT) != 0) break;
            design->theReceivers.Append(object, 0);
            all.Unget(object);
            status = all.Seek(1, OdCURRENT);
        }
        if (design->Store(OdDEEP) < 0) std::abort();
        design->Forget();
    }
    static float Energy(double level) { return static_cast<float>(std::pow(10.0, level / 10.0)); }

    FGVSDocument* receivers = nullptr;
    FGVSDocument* traffic = nullptr;
    FGVSDocument* results = nullptr;
    FBarrierDesign* design = nullptr;
};

// Made on first use; main destroys it after the last benchmark, while Qt still stands (a window
// destroyed among the program's statics, after Qt's, crashes).
std::unique_ptr<Workplace>& PlaceHolder() {
    static std::unique_ptr<Workplace> place;
    return place;
}

Workplace& Place() {
    if (!PlaceHolder()) PlaceHolder() = std::make_unique<Workplace>();
    return *PlaceHolder();
}

// The GUI floor: columns x n strings in memory.
class StringModel : public QAbstractTableModel {
public:
    StringModel(int rows, int columns) : columns(columns), cells(static_cast<size_t>(rows) * columns) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                cells[static_cast<size_t>(r) * columns + c] = QString("R%1 %2").arg(r).arg(c);
    }
    int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(cells.size() / columns); }
    int columnCount(const QModelIndex& = {}) const override { return columns; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole) return {};
        return cells[static_cast<size_t>(index.row()) * columns + index.column()];
    }

private:
    int columns;
    std::vector<QString> cells;
};

// Pages down 20 times and back up 20 times, repainting after each: the sorted page times.
template <class Pump>
std::vector<double> ScrollPages(QAbstractItemView& view, Pump pump) {
    std::vector<double> pages;
    QScrollBar* bar = view.verticalScrollBar();
    for (int i = 0; i < 40; ++i) {
        const auto page = Clock::now();
        bar->setValue(bar->value() + (i < 20 ? bar->pageStep() : -bar->pageStep()));
        view.viewport()->repaint();
        pump();
        pages.push_back(Seconds(page));
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

// The GUI floor of a table of rows x columns: first paint and the median page, under prefix.
void GuiFloor(benchmark::State& state, int rows, int columns, const std::string& prefix) {
    Place();
    StringModel model(rows, columns);
    for (auto _ : state) {
        QTableView view;
        view.resize(900, 600);
        const auto start = Clock::now();
        view.setModel(&model);
        view.show();
        QApplication::processEvents();
        view.viewport()->repaint();
        const double open = Seconds(start);
        std::vector<double> pages = ScrollPages(view, [] {});
        state.SetIterationTime(open);
        Results()[prefix + "gui-open"] = open;
        Results()[prefix + "gui-page"] = pages[pages.size() / 2];
    }
}

// Opens a table through open on run, sized like the floors and painted. → the newest table view of
// class Table.
template <class Table, class Open>
Table* OpenPainted(FGVSDocument* run, Open open) {
    open(run);
    Table* table = nullptr;
    for (uiframe::TView* view : run->Views())
        if (auto* t = dynamic_cast<Table*>(view)) table = t;
    if (table == nullptr) std::abort();
    table->GetParent()->MoveWindow(0, 0, 900, 600, true);
    uiframe::testing::Pump();
    table->GetGrid()->View()->viewport()->repaint();
    return table;
}

int RenderedRows(FTableView& table) {
    int rendered = 0;
    for (int i = 0; i < table.GetRows().GetItemsInContainer(); ++i) rendered += table.GetRows()[i]->IsLoaded();
    return rendered;
}

void BM_ReceiverStorageFloor(benchmark::State& state) {
    FGVSDocument* run = Place().ReceiverRun();
    for (auto _ : state) {
        const auto start = Clock::now();
        FReceiverAllSet all(run->GetBase());
        int status = all.Seek(0, OdSTART);
        while (status == 0) {
            OdObject* object = nullptr;
            if (all.Get(object, 0, OdCURRENT) != 0) break;
            auto* receiver = dynamic_cast<FReceiver*>(object);
            OdObject* point = nullptr;
            if (receiver != nullptr && receiver->thePoint.Get(point, 0, OdSTART) == 0) receiver->thePoint.Unget(point);
            all.Unget(object);
            status = all.Seek(1, OdCURRENT);
        }
        const double s = Seconds(start);
        state.SetIterationTime(s);
        Results()["storage"] = s;
    }
}

void BM_ReceiverGuiFloor(benchmark::State& state) { GuiFloor(state, kReceivers, 12, ""); }

void BM_ReceiverTableOpenScrollExportNotify(benchmark::State& state) {
    Workplace& place = Place();
    FGVSDocument* run = place.ReceiverRun();
    for (auto _ : state) {
        const auto start = Clock::now();
        auto* table = OpenPainted<FReceiverInputTable>(run, &OpenReceiverInputTable);
        const double open = Seconds(start);
        std::vector<double> pages = ScrollPages(*table->GetGrid()->View(), [] { uiframe::testing::Pump(); });
        const int rendered = RenderedRows(*table);

        const auto exported = Clock::now();
        table->ExportTo((place.directory / "bench.csv").string());
        const double exportTime = Seconds(exported);

        OdObject* first = nullptr;
        FReceiverAllSet all(run->GetBase());
        all.Get(first, 0, OdSTART);
        ViewNotificationStruct record;
        record.kind = 0;
        record.object.SetReference(first, 0);
        const auto notified = Clock::now();
        static_cast<uiframe::TDocument*>(run)->NotifyViews(vnObjectModified, reinterpret_cast<intptr_t>(&record));
        const double notify = Seconds(notified);
        if (first != nullptr) all.Unget(first);

        table->CloseWindow(2);
        uiframe::testing::Pump();
        state.SetIterationTime(open);
        Results()["open"] = open;
        Results()["page-median"] = pages[pages.size() / 2];
        Results()["page-worst"] = pages.back();
        Results()["export"] = exportTime;
        Results()["notify25"] = notify;
        Results()["rendered"] = rendered;
    }
}

void BM_TrafficStorageFloor(benchmark::State& state) {
    FGVSDocument* run = Place().TrafficRun();
    for (auto _ : state) {
        const auto start = Clock::now();
        FRoadwayAllSet all(run->GetBase());
        int status = all.Seek(0, OdSTART);
        while (status == 0) {
            OdObject* object = nullptr;
            if (all.Get(object, 0, OdCURRENT) != 0) break;
            auto* roadway = dynamic_cast<FRoadway*>(object);
            int pointStatus = roadway != nullptr ? roadway->thePoints.Seek(0, OdSTART) : -1;
            while (pointStatus == 0) {
                OdObject* pointObject = nullptr;
                if (roadway->thePoints.Get(pointObject, 0, OdCURRENT) != 0) break;
                auto* point = dynamic_cast<FRoadPoint*>(pointObject);
                OdObject* choiceObject = nullptr;
                if (point != nullptr && point->theTraffic.IsAssigned() && point->theTraffic.Get(choiceObject) == 0) {
                    auto* choice = dynamic_cast<FTrafficChoice*>(choiceObject);
                    int flowStatus = choice != nullptr ? choice->theFlows.Seek(0, OdSTART) : -1;
                    while (flowStatus == 0) {
                        OdObject* flow = nullptr;
                        if (choice->theFlows.Get(flow, 0, OdCURRENT) != 0) break;
                        choice->theFlows.Unget(flow);
                        flowStatus = choice->theFlows.Seek(1, OdCURRENT);
                    }
                    point->theTraffic.Unget(choiceObject);
                }
                roadway->thePoints.Unget(pointObject);
                pointStatus = roadway->thePoints.Seek(1, OdCURRENT);
            }
            all.Unget(object);
            status = all.Seek(1, OdCURRENT);
        }
        const double s = Seconds(start);
        state.SetIterationTime(s);
        Results()["traffic-storage"] = s;
    }
}

void BM_TrafficGuiFloor(benchmark::State& state) { GuiFloor(state, kRoadways * kRoadPoints, 25, "traffic-"); }

void BM_TrafficLdenTableOpenScroll(benchmark::State& state) {
    FGVSDocument* run = Place().TrafficRun();
    for (auto _ : state) {
        const auto start = Clock::now();
        auto* table = OpenPainted<FPredefinedCNELTrafficInputTable>(run, &OpenPredefinedCNELTrafficInputTable);
        const double open = Seconds(start);
        std::vector<double> pages = ScrollPages(*table->GetGrid()->View(), [] { uiframe::testing::Pump(); });
        Results()["traffic-rendered"] = RenderedRows(*table);
        table->CloseWindow(2);
        uiframe::testing::Pump();
        state.SetIterationTime(open);
        Results()["traffic-open"] = open;
        Results()["traffic-page-median"] = pages[pages.size() / 2];
        Results()["traffic-page-worst"] = pages.back();
    }
}

// The storage floor of the result tables: walks the receivers of the result run, loading those
// that selected chooses (by extent position), their results and every perturbation result.
template <class Set, class Select>
double ResultWalk(Set& all, Select selected) {
    const auto start = Clock::now();
    int status = all.Seek(0, OdSTART);
    for (int i = 0; status == 0; ++i, status = all.Seek(1, OdCURRENT)) {
        if (!selected(i)) continue;
        OdObject* object = nullptr;
        if (all.Get(object, 0, OdCURRENT) != 0) break;
        auto* receiver = dynamic_cast<FReceiver*>(object);
        FReceiverResults* results = nullptr;
        if (receiver != nullptr && receiver->theResults.IsAssigned() && receiver->theResults.Get(results) == 0) {
            int resultStatus = results->thePerturbResults.Seek(0, OdSTART);
            while (resultStatus == 0) {
                FPerturbVectorResult* result = nullptr;
                if (results->thePerturbResults.Get(result, 0, OdCURRENT) != 0) break;
                results->thePerturbResults.Unget(result);
                resultStatus = results->thePerturbResults.Seek(1, OdCURRENT);
            }
            receiver->theResults.Unget(results);
        }
        all.Unget(object);
    }
    return Seconds(start);
}

void BM_ResultStorageFloor(benchmark::State& state) {
    FGVSDocument* run = Place().ResultRun();
    for (auto _ : state) {
        FReceiverAllSet extent(run->GetBase());
        const double all = ResultWalk(extent, [](int) { return true; });
        const double segment = ResultWalk(extent, [](int i) { return Workplace::HasSegment(i, 0); });
        FReceiverOnDemandLSet& designs = Place().design->theReceivers;
        const double designAll = ResultWalk(designs, [](int) { return true; });
        const double designSegment = ResultWalk(designs, [](int i) { return Workplace::HasSegment(i, 0); });
        state.SetIterationTime(all);
        Results()["result-storage"] = all;
        Results()["result-storage-segment"] = segment;
        Results()["result-storage-design"] = designAll;
        Results()["result-storage-design-segment"] = designSegment;
    }
}

// Every row's cells as a stream writes them, one string per row.
std::vector<std::string> RowTexts(FTableView& table) {
    std::vector<std::string> texts;
    for (int i = 0; i < table.GetRows().GetItemsInContainer(); ++i) {
        spreadstream stream(0);
        table.GetRows()[i]->Write(stream);
        texts.push_back(stream.str());
    }
    return texts;
}

// Sets segment 0's step of the design (stored, untimed), then sends 28 with the step before and
// 29 and repaints the table. → the seconds of 28, 29 and the repaint.
double StepSegment(FGVSDocument* run, FBarrierDesign* design, FTableView& table, int step) {
    FBarrierWrapper* wrapper = nullptr;
    FPerturb* perturb = nullptr;
    if (design->theBarrierWrappers.Get(wrapper, 0, OdSTART) != 0 ||
        wrapper->thePerturbations.Get(perturb, 0, OdSTART) != 0)
        std::abort();
    PerturbNotificationStruct record;
    record.step = static_cast<int16_t>(perturb->theStep);
    perturb->theStep = step;
    if (perturb->Store(OdDEEP) < 0) std::abort();
    record.design.SetReference(design, 0);
    record.wrapper.SetReference(wrapper, 0);
    record.perturbation.SetReference(perturb, 0);
    auto* document = static_cast<uiframe::TDocument*>(run);
    ViewNotificationStruct redisplay;
    redisplay.flag = 1;
    const auto start = Clock::now();
    document->NotifyViews(vnPerturb, reinterpret_cast<intptr_t>(&record));
    document->NotifyViews(vnPerturbation, reinterpret_cast<intptr_t>(&redisplay));
    table.GetGrid()->View()->viewport()->repaint();
    const double seconds = Seconds(start);
    wrapper->thePerturbations.Unget(perturb);
    design->theBarrierWrappers.Unget(wrapper);
    return seconds;
}

// Opens a design-bound table of Table through open (fill: open to first paint), then moves
// segment 0 up one step and back, each step checked (untimed) against a table opened afresh.
template <class Table>
void DesignBoundTable(benchmark::State& state, bool (*open)(FGVSDocument*, FBarrierDesign*), const std::string& prefix) {
    Workplace& place = Place();
    FGVSDocument* run = place.ResultRun();
    FBarrierDesign* design = place.design;
    auto openDesign = [&](uiframe::TDocument*) { return open(run, design); };
    std::vector<double> steps;
    bool equal = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto* table = OpenPainted<Table>(run, openDesign);
        const double fill = Seconds(start);
        for (int step : {3, 2}) {
            steps.push_back(StepSegment(run, design, *table, step));
            auto* fresh = OpenPainted<Table>(run, openDesign);
            if (fresh == table || RowTexts(*table) != RowTexts(*fresh)) {
                equal = false;
                std::fprintf(stderr, "%s: rows after step %d differ from a rebuild\n", prefix.c_str(), step);
            }
            fresh->CloseWindow(2);
            uiframe::testing::Pump();
        }
        Results()[prefix + "rows"] = table->GetRows().GetItemsInContainer();
        if (table->GetRows().GetItemsInContainer() < kResultReceivers) {
            equal = false;
            std::fprintf(stderr, "%s: fewer rows than receivers\n", prefix.c_str());
        }
        table->CloseWindow(2);
        uiframe::testing::Pump();
        state.SetIterationTime(fill);
        Results()[prefix + "fill"] = fill;
    }
    std::sort(steps.begin(), steps.end());
    Results()[prefix + "step"] = steps.empty() ? 0 : steps[steps.size() / 2];
    Results()[prefix + "equal"] = equal ? 1 : 0;
}

void BM_SoundLevelsDesignFillStep(benchmark::State& state) {
    DesignBoundTable<FSoundResultsByReceiverTable>(state, &OpenSoundResultsByReceiverTable, "levels-");
}

void BM_BarrierDesignTableFillStep(benchmark::State& state) {
    DesignBoundTable<FBarrierDesignTable>(state, &OpenBarrierDesignTable, "design-");
}

void BM_ResultReport(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(0.0);
    auto& r = Results();
    const double floor = r["result-storage"];
    const double segmentFloor = r["result-storage-segment"];
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["floor_segment_ms"] = segmentFloor * 1e3;
    state.counters["floor_design_ms"] = r["result-storage-design"] * 1e3;
    state.counters["floor_design_segment_ms"] = r["result-storage-design-segment"] * 1e3;
    state.counters["levels_fill_ratio"] = floor > 0 ? r["levels-fill"] / floor : 0;
    state.counters["levels_step_ratio"] = floor > 0 ? r["levels-step"] / floor : 0;
    state.counters["levels_equal_rebuild"] = r["levels-equal"];
    state.counters["design_fill_ratio"] = floor > 0 ? r["design-fill"] / floor : 0;
    state.counters["design_step_ratio"] = segmentFloor > 0 ? r["design-step"] / segmentFloor : 0;
    state.counters["design_equal_rebuild"] = r["design-equal"];
    state.counters["levels_step_ms"] = r["levels-step"] * 1e3;
    state.counters["levels_rows"] = r["levels-rows"];
    state.counters["design_rows"] = r["design-rows"];
    state.counters["design_step_ms"] = r["design-step"] * 1e3;
}

void BM_Report(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(0.0);
    auto& r = Results();
    state.counters["open_s"] = r["open"];
    state.counters["open_target_s"] = 1.5 * r["storage"] + 2 * r["gui-open"];
    state.counters["lden_open_s"] = r["traffic-open"];
    state.counters["lden_open_target_s"] = 1.5 * r["traffic-storage"] + 2 * r["traffic-gui-open"];
    state.counters["lden_page_median_ms"] = r["traffic-page-median"] * 1e3;
    state.counters["lden_page_ratio_to_gui"] =
        r["traffic-gui-page"] > 0 ? r["traffic-page-median"] / r["traffic-gui-page"] : 0;
    state.counters["lden_page_worst_ms"] = r["traffic-page-worst"] * 1e3;
    state.counters["lden_rows_rendered"] = r["traffic-rendered"];
    state.counters["page_median_ms"] = r["page-median"] * 1e3;
    state.counters["page_ratio_to_gui"] = r["gui-page"] > 0 ? r["page-median"] / r["gui-page"] : 0;
    state.counters["page_worst_ms"] = r["page-worst"] * 1e3;
    state.counters["export_ratio_to_storage"] = r["storage"] > 0 ? r["export"] / r["storage"] : 0;
    state.counters["notify25_ms"] = r["notify25"] * 1e3;
    state.counters["rows_rendered"] = r["rendered"];
}

}  // namespace

BENCHMARK(BM_ReceiverStorageFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiverGuiFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiverTableOpenScrollExportNotify)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrafficStorageFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrafficGuiFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrafficLdenTableOpenScroll)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ResultStorageFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundLevelsDesignFillStep)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarrierDesignTableFillStep)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultReport)->UseManualTime()->Iterations(1);

// The runs and the workplace go after whichever benchmarks the filter chose, before the program's
// statics.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (PlaceHolder()) {
        PlaceHolder()->CloseRuns();
        PlaceHolder().reset();
    }
    benchmark::Shutdown();
    return 0;
}
