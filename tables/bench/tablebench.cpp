// Two tables against their two floors each.
// - The receiver input table over a run of 10^5 receivers: the storage floor is a bare walk of
//   the receiver extent loading each receiver and its point, the GUI floor a bare QTableView over
//   an in-memory QAbstractTableModel holding the same 12 x 10^5 strings. Measured: open to first
//   paint, page-by-page scrolling down and back (median and worst page), export, and one
//   notification 25.
// - The Lden traffic table over a run of 10^4 roadways x 10 points (one traffic definition of five
//   flows per roadway): the storage floor walks the roadways loading each point, its traffic
//   definition and flows; the GUI floor is a QTableView over 25 x 10^5 strings. Measured: open to
//   first paint and page-by-page scrolling, the table's pages taken in turn with a floor view's
//   (one of the floor's own geometry, one with the table's column widths and row height, which
//   paints as many cells as the table), so that both see the same load on the machine.
// - Sound Levels and the barrier design table, bound to a design of 20 walls (100 segments) and
//   1,000 receivers with 50 perturbation results each (stored as the sound calculation stores
//   them): the storage floor walks the receivers loading each one's results and perturbation
//   results. Measured: the fill (open to first paint, each right after a floor walk) and one
//   perturbation step (28 then 29) of segment 0 right after the floor's walk over what the step
//   must read (every receiver for Sound Levels, the receivers with an element for the segment in
//   the design table). After every step the rows are compared, untimed, with a table opened
//   afresh. The fill benchmarks only open and close the table: a profile of them filtered to the
//   fill leaves the making of the run out.
// Every figure is the median over the repetitions (pages: over all pages); ratios are taken per
// repetition against the floor measured beside it, by the wall clock and by the thread's processor
// time (which leaves out the waits for a processor on the shared machine). The last benchmarks
// report the ratios against the targets (open <= 1.5 x storage floor + 2 x GUI first paint; median
// page <= 3 x GUI floor page, none above 50 ms; export <= 2 x storage floor) and the rows each
// table rendered. Filter with --benchmark_filter=Traffic or =Receiver (any filter ends cleanly:
// main closes the runs after the last benchmark); the result tables alone:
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
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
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

// The processor time of the calling thread: unlike the wall clock it leaves out the time the
// thread waits for a processor, which on the shared machine varies from one run to the next.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall and thread processor time of a span of work.
struct Span {
    double wall = 0.0;
    double cpu = 0.0;
};

template <class Work>
Span Measure(Work work) {
    const double cpu = ThreadSeconds();
    const auto wall = Clock::now();
    work();
    return {Seconds(wall), ThreadSeconds() - cpu};
}

double Ratio(double value, double floor) { return floor > 0 ? value / floor : 0.0; }

// The figure of each measure the report reads: the median of its samples over all repetitions
// (Record), or a value set once.
std::map<std::string, double>& Results() {
    static std::map<std::string, double> results;
    return results;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Adds samples of key and sets its figure to the median of all its samples so far.
void Record(const std::string& key, const std::vector<double>& values) {
    static std::map<std::string, std::vector<double>> samples;
    std::vector<double>& all = samples[key];
    all.insert(all.end(), values.begin(), values.end());
    Results()[key] = Median(all);
}
void Record(const std::string& key, double value) { Record(key, std::vector<double>{value}); }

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

// Pages floor and view down 20 times and back up 20 times, one page of the floor, then one of the
// view, so that both see the same load on the machine: the page times of each, sorted. Each page
// ends with pump, so that no event one view left pending lands in the other's page.
template <class Pump>
std::pair<std::vector<double>, std::vector<double>> ScrollPagesAlternating(QAbstractItemView& floor,
                                                                           QAbstractItemView& view, Pump pump) {
    std::vector<double> floorPages;
    std::vector<double> pages;
    auto page = [](QAbstractItemView& scrolled, bool down, auto after) {
        QScrollBar* bar = scrolled.verticalScrollBar();
        const auto start = Clock::now();
        bar->setValue(bar->value() + (down ? bar->pageStep() : -bar->pageStep()));
        scrolled.viewport()->repaint();
        after();
        return Seconds(start);
    };
    for (int i = 0; i < 40; ++i) {
        floorPages.push_back(page(floor, i < 20, pump));
        pages.push_back(page(view, i < 20, pump));
    }
    std::sort(floorPages.begin(), floorPages.end());
    std::sort(pages.begin(), pages.end());
    return {floorPages, pages};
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
        Record(prefix + "gui-open", open);
        Record(prefix + "gui-page", pages);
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
        Record("storage", s);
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
        Record("open", open);
        Record("page-median", pages);
        Results()["page-worst"] = std::max(Results()["page-worst"], pages.back());
        Record("export", exportTime);
        Record("notify25", notify);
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
        Record("traffic-storage", s);
    }
}

void BM_TrafficGuiFloor(benchmark::State& state) { GuiFloor(state, kRoadways * kRoadPoints, 25, "traffic-"); }

// The cells a table view shows at once (rows x columns in its viewport).
int VisibleCells(QTableView& view) {
    const QRect area = view.viewport()->rect();
    auto count = [](int first, int last, int total) { return first < 0 ? 0 : (last < 0 ? total : last + 1) - first; };
    const int rows = count(view.rowAt(area.top()), view.rowAt(area.bottom()), view.model()->rowCount());
    const int columns = count(view.columnAt(area.left()), view.columnAt(area.right()), view.model()->columnCount());
    return rows * columns;
}

// Gives floor the column widths and row height of shown, so that it paints as many cells.
void MatchGeometry(QTableView& floor, QTableView& shown) {
    const int columns = std::min(floor.model()->columnCount(), shown.model()->columnCount());
    for (int c = 0; c < columns; ++c) floor.setColumnWidth(c, shown.columnWidth(c));
    floor.verticalHeader()->setDefaultSectionSize(shown.verticalHeader()->defaultSectionSize());
    floor.resize(shown.size());
}

// Opens the table, then pages it alternately with GUI floor views that show the same strings in
// memory: the separate floor's default geometry, and one with the table's column widths and row
// height (the same cells on a page). Records the ratio of the medians of each repetition.
void BM_TrafficLdenTableOpenScroll(benchmark::State& state) {
    FGVSDocument* run = Place().TrafficRun();
    StringModel model(kRoadways * kRoadPoints, 25);
    QTableView floor;
    QTableView matched;
    for (QTableView* view : {&floor, &matched}) {
        view->resize(900, 600);
        view->setModel(&model);
        view->show();
    }
    QApplication::processEvents();
    for (auto _ : state) {
        const auto start = Clock::now();
        auto* table = OpenPainted<FPredefinedCNELTrafficInputTable>(run, &OpenPredefinedCNELTrafficInputTable);
        const double open = Seconds(start);
        QTableView& grid = *table->GetGrid()->View();
        MatchGeometry(matched, grid);
        QApplication::processEvents();
        Results()["traffic-cells"] = VisibleCells(grid);
        Results()["traffic-gui-cells"] = VisibleCells(floor);
        Results()["traffic-matched-cells"] = VisibleCells(matched);
        auto pump = [] { uiframe::testing::Pump(); };
        auto [floorPages, pages] = ScrollPagesAlternating(floor, grid, pump);
        Record("traffic-page-alternating-ratio", Ratio(Median(pages), Median(floorPages)));
        Record("traffic-gui-page-alternating", floorPages);
        auto [matchedPages, againPages] = ScrollPagesAlternating(matched, grid, pump);
        Record("traffic-page-matched-ratio", Ratio(Median(againPages), Median(matchedPages)));
        Record("traffic-gui-page-matched", matchedPages);
        pages.insert(pages.end(), againPages.begin(), againPages.end());
        std::sort(pages.begin(), pages.end());
        Results()["traffic-rendered"] = RenderedRows(*table);
        table->CloseWindow(2);
        uiframe::testing::Pump();
        state.SetIterationTime(open);
        Record("traffic-open", open);
        Record("traffic-page-median", pages);
        Results()["traffic-page-worst"] = std::max(Results()["traffic-page-worst"], pages.back());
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

// The floor walk over the whole receiver extent, or over the receivers with an element for
// segment 0.
Span ExtentWalk(FGVSDocument* run, bool segmentOnly) {
    return Measure([&] {
        FReceiverAllSet extent(run->GetBase());
        ResultWalk(extent, [segmentOnly](int i) { return !segmentOnly || Workplace::HasSegment(i, 0); });
    });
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
        Record("result-storage", all);
        Record("result-storage-segment", segment);
        Record("result-storage-design", designAll);
        Record("result-storage-design-segment", designSegment);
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
// 29 and repaints the table. → the time of 28, 29 and the repaint.
Span StepSegment(FGVSDocument* run, FBarrierDesign* design, FTableView& table, int step) {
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
    const Span seconds = Measure([&] {
        document->NotifyViews(vnPerturb, reinterpret_cast<intptr_t>(&record));
        document->NotifyViews(vnPerturbation, reinterpret_cast<intptr_t>(&redisplay));
        table.GetGrid()->View()->viewport()->repaint();
    });
    wrapper->thePerturbations.Unget(perturb);
    design->theBarrierWrappers.Unget(wrapper);
    return seconds;
}

// Per repetition: the floor's walk over all receivers, then a design-bound table of Table opened
// through open and closed again (its fill: open to first paint), so that the two see the same
// load on the machine. Records both (wall and thread processor time) and their ratios.
template <class Table>
void DesignBoundFill(benchmark::State& state, bool (*open)(FGVSDocument*, FBarrierDesign*), const std::string& prefix) {
    Workplace& place = Place();
    FGVSDocument* run = place.ResultRun();
    FBarrierDesign* design = place.design;
    auto openDesign = [&](uiframe::TDocument*) { return open(run, design); };
    for (auto _ : state) {
        const Span floor = ExtentWalk(run, false);
        Table* table = nullptr;
        const Span fill = Measure([&] { table = OpenPainted<Table>(run, openDesign); });
        Results()[prefix + "rows"] = table->GetRows().GetItemsInContainer();
        if (table->GetRows().GetItemsInContainer() < kResultReceivers) {
            Results()[prefix + "short"] = 1;
            std::fprintf(stderr, "%s: fewer rows than receivers\n", prefix.c_str());
        }
        table->CloseWindow(2);
        uiframe::testing::Pump();
        state.SetIterationTime(fill.wall);
        Record(prefix + "fill", fill.wall);
        Record(prefix + "fill-floor", floor.wall);
        Record(prefix + "fill-ratio", Ratio(fill.wall, floor.wall));
        Record(prefix + "fill-cpu-ratio", Ratio(fill.cpu, floor.cpu));
    }
}

// Opens a design-bound table of Table through open (untimed), then per repetition moves segment
// 0 up one step and back, each step right after the floor's walk over what it reads (every
// receiver, or segmentOnly those with an element for the segment) and checked (untimed) against
// a table opened afresh.
template <class Table>
void DesignBoundStep(benchmark::State& state, bool (*open)(FGVSDocument*, FBarrierDesign*), const std::string& prefix,
                     bool segmentOnly) {
    Workplace& place = Place();
    FGVSDocument* run = place.ResultRun();
    FBarrierDesign* design = place.design;
    auto openDesign = [&](uiframe::TDocument*) { return open(run, design); };
    auto* table = OpenPainted<Table>(run, openDesign);
    bool equal = Results()[prefix + "short"] == 0;
    for (auto _ : state) {
        double stepped = 0.0;
        for (int step : {3, 2}) {
            const Span floor = ExtentWalk(run, segmentOnly);
            const Span change = StepSegment(run, design, *table, step);
            stepped += change.wall;
            Record(prefix + "step", change.wall);
            Record(prefix + "step-floor", floor.wall);
            Record(prefix + "step-ratio", Ratio(change.wall, floor.wall));
            Record(prefix + "step-cpu-ratio", Ratio(change.cpu, floor.cpu));
            auto* fresh = OpenPainted<Table>(run, openDesign);
            if (fresh == table || RowTexts(*table) != RowTexts(*fresh)) {
                equal = false;
                std::fprintf(stderr, "%s: rows after step %d differ from a rebuild\n", prefix.c_str(), step);
            }
            fresh->CloseWindow(2);
            uiframe::testing::Pump();
        }
        state.SetIterationTime(stepped);
    }
    table->CloseWindow(2);
    uiframe::testing::Pump();
    Results()[prefix + "equal"] = equal ? 1 : 0;
}

void BM_SoundLevelsDesignFill(benchmark::State& state) {
    DesignBoundFill<FSoundResultsByReceiverTable>(state, &OpenSoundResultsByReceiverTable, "levels-");
}
void BM_SoundLevelsDesignStep(benchmark::State& state) {
    DesignBoundStep<FSoundResultsByReceiverTable>(state, &OpenSoundResultsByReceiverTable, "levels-", false);
}
void BM_BarrierDesignTableFill(benchmark::State& state) {
    DesignBoundFill<FBarrierDesignTable>(state, &OpenBarrierDesignTable, "design-");
}
void BM_BarrierDesignTableStep(benchmark::State& state) {
    DesignBoundStep<FBarrierDesignTable>(state, &OpenBarrierDesignTable, "design-", true);
}

// Medians over the repetitions: the separate floor walks, and for each table its fill and step
// with the ratio of each to the floor walk measured just before it (wall clock, and thread
// processor time).
void BM_ResultReport(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(0.0);
    auto& r = Results();
    state.counters["floor_ms"] = r["result-storage"] * 1e3;
    state.counters["floor_segment_ms"] = r["result-storage-segment"] * 1e3;
    state.counters["floor_design_ms"] = r["result-storage-design"] * 1e3;
    state.counters["floor_design_segment_ms"] = r["result-storage-design-segment"] * 1e3;
    for (const char* table : {"levels", "design"}) {
        const std::string prefix = std::string(table) + "-";
        const std::string name = std::string(table) + "_";
        state.counters[name + "fill_ms"] = r[prefix + "fill"] * 1e3;
        state.counters[name + "fill_floor_ms"] = r[prefix + "fill-floor"] * 1e3;
        state.counters[name + "fill_ratio"] = r[prefix + "fill-ratio"];
        state.counters[name + "fill_cpu_ratio"] = r[prefix + "fill-cpu-ratio"];
        state.counters[name + "step_ms"] = r[prefix + "step"] * 1e3;
        state.counters[name + "step_floor_ms"] = r[prefix + "step-floor"] * 1e3;
        state.counters[name + "step_ratio"] = r[prefix + "step-ratio"];
        state.counters[name + "step_cpu_ratio"] = r[prefix + "step-cpu-ratio"];
        state.counters[name + "equal_rebuild"] = r[prefix + "equal"];
        state.counters[name + "rows"] = r[prefix + "rows"];
    }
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
    state.counters["lden_gui_page_ms"] = r["traffic-gui-page"] * 1e3;
    state.counters["lden_gui_page_alternating_ms"] = r["traffic-gui-page-alternating"] * 1e3;
    state.counters["lden_page_alternating_ratio"] = r["traffic-page-alternating-ratio"];
    state.counters["lden_gui_page_matched_ms"] = r["traffic-gui-page-matched"] * 1e3;
    state.counters["lden_page_matched_ratio"] = r["traffic-page-matched-ratio"];
    state.counters["lden_cells"] = r["traffic-cells"];
    state.counters["lden_gui_cells"] = r["traffic-gui-cells"];
    state.counters["lden_matched_gui_cells"] = r["traffic-matched-cells"];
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
BENCHMARK(BM_ResultStorageFloor)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundLevelsDesignFill)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundLevelsDesignStep)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarrierDesignTableFill)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarrierDesignTableStep)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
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
