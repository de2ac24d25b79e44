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
// The last benchmark reports the ratios against the targets (open <= 1.5 x storage floor + 2 x GUI
// first paint; median page <= 3 x GUI floor page, none above 50 ms; export <= 2 x storage floor)
// and the rows each table rendered. Filter with --benchmark_filter=Traffic or =Receiver (any filter
// ends cleanly: main closes the runs after the last benchmark).
#include <tables/rcvrtbl.h>
#include <tables/traffic.h>
#include <tables/tabletemplates.h>

#include <ui/gvsview.h>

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
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kReceivers = 100000;
constexpr int kRoadways = 10000;
constexpr int kRoadPoints = 10;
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
    void CloseRuns() {
        for (FGVSDocument* run : {receivers, traffic}) {
            if (run == nullptr) continue;
            run->Close();
            manager->CloseDoc(*run);
        }
        receivers = traffic = nullptr;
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

    FGVSDocument* receivers = nullptr;
    FGVSDocument* traffic = nullptr;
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
template <class Table>
Table* OpenPainted(FGVSDocument* run, bool (*open)(uiframe::TDocument*)) {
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
