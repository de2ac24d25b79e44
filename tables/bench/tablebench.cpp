// The receiver input table over a run of 10^5 receivers against its two floors: the storage floor
// (a bare walk of the receiver extent loading each receiver and its point) and the GUI floor (a
// bare QTableView over an in-memory QAbstractTableModel holding the same 12 x 10^5 strings).
// Measured: open to first paint, page-by-page scrolling down and back (median and worst page),
// export, and one notification 25. The last benchmark reports the ratios against the targets
// (open <= 1.5 x storage floor + 2 x GUI first paint; median page <= 3 x GUI floor page, none above
// 50 ms; export <= 2 x storage floor) and the rows the table rendered.
#include <tables/rcvrtbl.h>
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
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::map<std::string, double>& Results() {
    static std::map<std::string, double> results;
    return results;
}

struct Workplace : BenchPlace {
    FGVSDocument* run = nullptr;
    Workplace() : BenchPlace("tables-bench", true) {
        RegisterTableTemplates();
        const std::string path = (directory / "run").string();
        script->AnswerDirectories({path});
        manager->CmFileNew();
        run = Find(path);
        if (run == nullptr) std::abort();
        for (int i = 0; i < kReceivers; ++i) {
            auto* receiver = new FReceiver();
            receiver->Assign(run->GetBase());
            receiver->theName = ("R" + std::to_string(i)).c_str();
            receiver->theNumber = i;
            auto* point = new FPoint();
            point->Assign(run->GetBase());
            point->X() = static_cast<float>(i);
            point->Y() = 100.0f;
            point->theNumber = 1;
            receiver->thePoint.Append(point, 1);
            point->Forget();
            receiver->Store(OdDEEP);
            receiver->Forget();
        }
        run->SetModified(true, true);
        run->Commit(false);
    }
};

// Made on first use; the report destroys it while Qt still stands (a window destroyed among the
// program's statics, after Qt's, crashes).
std::unique_ptr<Workplace>& PlaceHolder() {
    static std::unique_ptr<Workplace> place;
    return place;
}

Workplace& Place() {
    if (!PlaceHolder()) PlaceHolder() = std::make_unique<Workplace>();
    return *PlaceHolder();
}

// The GUI floor: 12 x n strings in memory.
class StringModel : public QAbstractTableModel {
public:
    explicit StringModel(int rows) : cells(static_cast<size_t>(rows) * 12) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 12; ++c) cells[static_cast<size_t>(r) * 12 + c] = QString("R%1 %2").arg(r).arg(c);
    }
    int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(cells.size() / 12); }
    int columnCount(const QModelIndex& = {}) const override { return 12; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole) return {};
        return cells[static_cast<size_t>(index.row()) * 12 + index.column()];
    }

private:
    std::vector<QString> cells;
};

void BM_StorageFloor(benchmark::State& state) {
    Workplace& place = Place();
    for (auto _ : state) {
        const auto start = Clock::now();
        FReceiverAllSet all(place.run->GetBase());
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

void BM_GuiFloor(benchmark::State& state) {
    Place();
    StringModel model(kReceivers);
    for (auto _ : state) {
        QTableView view;
        view.resize(900, 600);
        const auto start = Clock::now();
        view.setModel(&model);
        view.show();
        QApplication::processEvents();
        view.viewport()->repaint();
        const double open = Seconds(start);
        std::vector<double> pages;
        QScrollBar* bar = view.verticalScrollBar();
        for (int i = 0; i < 40; ++i) {
            const auto page = Clock::now();
            bar->setValue(bar->value() + (i < 20 ? bar->pageStep() : -bar->pageStep()));
            view.viewport()->repaint();
            pages.push_back(Seconds(page));
        }
        std::sort(pages.begin(), pages.end());
        state.SetIterationTime(open);
        Results()["gui-open"] = open;
        Results()["gui-page"] = pages[pages.size() / 2];
    }
}

void BM_TableOpenScrollExportNotify(benchmark::State& state) {
    Workplace& place = Place();
    for (auto _ : state) {
        const auto start = Clock::now();
        OpenReceiverInputTable(place.run);
        FReceiverInputTable* table = nullptr;
        for (uiframe::TView* view : place.run->Views())
            if (auto* t = dynamic_cast<FReceiverInputTable*>(view)) table = t;
        if (table == nullptr) std::abort();
        table->GetParent()->MoveWindow(0, 0, 900, 600, true);
        uiframe::testing::Pump();
        table->GetGrid()->View()->viewport()->repaint();
        const double open = Seconds(start);

        std::vector<double> pages;
        QScrollBar* bar = table->GetGrid()->View()->verticalScrollBar();
        for (int i = 0; i < 40; ++i) {
            const auto page = Clock::now();
            bar->setValue(bar->value() + (i < 20 ? bar->pageStep() : -bar->pageStep()));
            table->GetGrid()->View()->viewport()->repaint();
            uiframe::testing::Pump();
            pages.push_back(Seconds(page));
        }
        std::sort(pages.begin(), pages.end());
        int rendered = 0;
        for (int i = 0; i < table->GetRows().GetItemsInContainer(); ++i) rendered += table->GetRows()[i]->IsLoaded();

        const auto exported = Clock::now();
        table->ExportTo((place.directory / "bench.csv").string());
        const double exportTime = Seconds(exported);

        OdObject* first = nullptr;
        FReceiverAllSet all(place.run->GetBase());
        all.Get(first, 0, OdSTART);
        ViewNotificationStruct record;
        record.kind = 0;
        record.object.SetReference(first, 0);
        const auto notified = Clock::now();
        static_cast<uiframe::TDocument*>(place.run)->NotifyViews(vnObjectModified, reinterpret_cast<intptr_t>(&record));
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

void BM_Report(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(0.0);
    auto& r = Results();
    state.counters["open_s"] = r["open"];
    state.counters["open_target_s"] = 1.5 * r["storage"] + 2 * r["gui-open"];
    state.counters["page_median_ms"] = r["page-median"] * 1e3;
    state.counters["page_ratio_to_gui"] = r["gui-page"] > 0 ? r["page-median"] / r["gui-page"] : 0;
    state.counters["page_worst_ms"] = r["page-worst"] * 1e3;
    state.counters["export_ratio_to_storage"] = r["storage"] > 0 ? r["export"] / r["storage"] : 0;
    state.counters["notify25_ms"] = r["notify25"] * 1e3;
    state.counters["rows_rendered"] = r["rendered"];
    // The run goes before the program's statics.
    Workplace& place = Place();
    place.run->Close();
    place.manager->CloseDoc(*place.run);
    uiframe::testing::Pump();
    PlaceHolder().reset();
}

}  // namespace

BENCHMARK(BM_StorageFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableOpenScrollExportNotify)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report)->UseManualTime()->Iterations(1);
