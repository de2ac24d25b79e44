// The roadway dialog's traffic work against a plain peer, median of 20 runs after 3 warm-up runs
// (benchmedian.h), each figure printed beside its peer with the ratio as counters:
// - copy: the first segment's traffic copied to every other point of a roadway of 1,000 points
//   through the dialog's Copy button (the question answered Yes by script) and Apply; the peer
//   makes the same private copies with FTrafficChoice's copy and Store in one transaction (the
//   point's former private copy deleted first, as the dialog does).
// - scroll: a segment whose definition holds 2,000 flow records, its traffic grid scrolled from top
//   to bottom a screen at a time; the peer walks the record set into row texts and scrolls a
//   QTableView over them.
#include <ui/dialogs/rodwydlg.h>
#include <ui/gvsdoc.h>

#include <nobject/dictclasses.h>

#include <odcore/odbase.h>
#include <odcore/odobjset.h>

#include <spread/testing.h>

#include <uiframe/testing.h>

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include "benchmedian.h"
#include "benchplace.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCopyPoints = 1000;
constexpr int kGridRecords = 2000;

// Stops the run with what failed: a benchmark on a half-built run would measure nothing.
void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "rodwybench: %s failed\n", what);
    std::abort();
}

// One run for one benchmark, made at its start and closed with the application at its end (a
// static place would outlive Qt's own statics and crash at exit).
struct RoadwayWorkplace : BenchPlace {
    FGVSDocument* run = nullptr;

    RoadwayWorkplace(const char* stem, int points, int records) : BenchPlace("ui-rodwybench", true) {
        run = MakeRun(stem, points, records);
    }
    ~RoadwayWorkplace() {
        // The run's changes are dropped: every save question is answered No.
        script->AnswerMessageBoxes({uiframe::IDNO, uiframe::IDNO, uiframe::IDNO});
        run->Close();
        manager->CloseDoc(*run);
    }

    // An English run (traffic method 0) holding one roadway "Roadway" of points points 100 ft
    // apart, each with its own definition of five records; the first point's definition gets
    // records - 5 more (vehicle type cycling 0..4, volume the record's index). Saved and opened
    // again without a view.
    FGVSDocument* MakeRun(const char* stem, int points, int records) {
        const std::string path = (directory / stem).string();
        script->AnswerDirectories({path});
        manager->CmFileNew();
        FGVSDocument* run = Find(path);
        Require(run != nullptr, "opening the run");
        FPreferences* preferences = run->GetRunPreferences();
        preferences->theUnits = 0;
        preferences->theTrafficEntryType = 0;
        preferences->Store(OdDEEP);
        FRoadway* roadway = preferences->NewRoadway(nullptr);
        Require(roadway != nullptr, "NewRoadway");
        roadway->theName = "Roadway";
        roadway->Assign(run->GetBase());
        for (int i = 0; i < points; ++i) {
            auto* point = static_cast<FRoadPoint*>(roadway->NewPoint(preferences, nullptr));
            Require(point != nullptr, "NewPoint");
            point->Assign(run->GetBase());
            point->X().Value() = 100.0f * static_cast<float>(i);
            point->theName = ("P" + std::to_string(i + 1)).c_str();
            Require(point->Store(OdDEEP) >= 0 && roadway->thePoints.Append(point, 1) >= 0, "storing a point");
            if (i == 0 && records > 5) AddFlows(*run, *point, records - 5);
            point->Forget();
        }
        Require(roadway->Store(OdDEEP) >= 0, "storing the roadway");
        roadway->Forget();
        preferences->Forget();
        run->SetModified(false, false);
        Require(run->Commit(true), "saving the run");
        run->Close();
        manager->CloseDoc(*run);
        run = dynamic_cast<FGVSDocument*>(manager->CreateDoc(viewless, path));
        Require(run != nullptr, "opening the run");
        return run;
    }

    static void AddFlows(FGVSDocument& run, FRoadPoint& point, int count) {
        FTrafficChoice* choice = nullptr;
        Require(point.theTraffic.Get(choice) >= 0 && choice != nullptr, "loading the first definition");
        for (int i = 0; i < count; ++i) {
            auto* flow = new FVehicleFlowStruct();
            flow->theVehicleType = i % 5;
            flow->theHourlyVolume = 5 + i;
            Require(flow->Assign(run.GetBase()) >= 0 && flow->Store() >= 0 && choice->theFlows.Append(flow, 1) >= 0,
                    "storing a flow record");
            flow->Forget();
        }
        Require(choice->Store(OdDEEP) >= 0, "storing the definition");
        point.theTraffic.Unget(choice);
    }
};

// The roadway dialog on run, shown, on its traffic tab with the first segment selected.
FRoadwayDialog* OpenOnTraffic(FGVSDocument& run) {
    auto* dialog = new FRoadwayDialog(run);
    dialog->Attr.visible = true;
    dialog->Create();
    uiframe::testing::Pump();
    uiframe::testing::ClickTab(*dialog->Tabs(), kRoadwayTrafficTab);
    uiframe::testing::Pump();
    Require(dialog->CurrentIndex() == kRoadwayTrafficTab && dialog->TrafficPage() != nullptr, "showing the traffic tab");
    spread::testing::ScrollToRow(*dialog->TrafficGrid(), 1);
    return dialog;
}

// The rows a grid shows at once (its viewport's height over a row's).
int VisibleRows(QTableView* view) {
    const int row = std::max(1, view->verticalHeader()->defaultSectionSize());
    return std::max(1, view->viewport()->height() / row);
}

// ---- the peers ----

// The copies of the dialog's Copy made by a plain loop in one transaction: every point but the
// first gets a private copy of the first point's definition named "<roadway>::<point number>"; a
// private definition the point had is deleted first.
void PeerCopy(FGVSDocument& run) {
    OdBase* base = run.GetBase();
    base->BeginTransaction(nullptr);
    FRoadwayAllSet roadways(base);
    FRoadway* roadway = nullptr;
    Require(roadways.Get(roadway, 0, OdSTART) >= 0 && roadway != nullptr, "loading the roadway");
    FRoadPoint* first = nullptr;
    Require(roadway->thePoints.Get(first, 0, OdSTART) >= 0 && first != nullptr, "loading the first point");
    FTrafficChoice* source = nullptr;
    Require(first->theTraffic.Get(source) >= 0 && source != nullptr, "loading the source definition");
    const std::string prefix = std::string(roadway->theName.StrGet()) + "::";
    const int points = static_cast<int>(roadway->thePoints.GetNum());
    for (int i = 1; i < points; ++i) {
        FRoadPoint* point = nullptr;
        Require(roadway->thePoints.Get(point, i, OdSTART) >= 0 && point != nullptr, "loading a point");
        FTrafficChoice* old = nullptr;
        if (point->theTraffic.IsAssigned() && point->theTraffic.Get(old) >= 0 && old != nullptr) {
            if (old->thePrivate == 1) {
                point->theTraffic.Forget();
                old->Delete(OdSHALLOW);
                old->Forget();
            } else {
                point->theTraffic.Unget(old);
            }
        }
        auto* copy = new FTrafficChoice(*source);
        copy->thePrivate = 1;
        copy->theName = (prefix + std::to_string(point->theNumber)).c_str();
        Require(copy->Assign(base) >= 0 && copy->Store(OdDEEP) >= 0, "storing a copy");
        point->theTraffic.SetReference(copy, 0);
        copy->Forget();
        Require(point->Store(OdDEEP) >= 0, "storing a point");
        roadway->thePoints.Unget(point);
    }
    first->theTraffic.Unget(source);
    roadway->thePoints.Unget(first);
    roadways.Unget(roadway);
    base->CommitTransaction();
}

// The row texts of the first point's flow records, read with one Get and Unget each.
std::vector<std::string> WalkFlows(FGVSDocument& run) {
    std::vector<std::string> rows;
    FRoadwayAllSet roadways(run.GetBase());
    FRoadway* roadway = nullptr;
    if (roadways.Get(roadway, 0, OdSTART) < 0 || roadway == nullptr) return rows;
    FRoadPoint* point = nullptr;
    if (roadway->thePoints.Get(point, 0, OdSTART) >= 0 && point != nullptr) {
        FTrafficChoice* choice = nullptr;
        if (point->theTraffic.Get(choice) >= 0 && choice != nullptr) {
            FVehicleFlowStructOnDemandLSet& flows = choice->theFlows;
            rows.reserve(flows.GetNum());
            for (int r = flows.Seek(0, OdSTART); r == 0; r = flows.Seek(1, OdCURRENT)) {
                OdObject* object = nullptr;
                if (flows.Get(object) < 0 || object == nullptr) break;
                rows.push_back(FormatFlowRow(*static_cast<FVehicleFlowStruct*>(object), 0));
                flows.Unget(object);
            }
            point->theTraffic.Unget(choice);
        }
        roadway->thePoints.Unget(point);
    }
    roadways.Unget(roadway);
    return rows;
}

void FillModel(QStandardItemModel& model, const std::vector<std::string>& rows) {
    model.clear();
    model.setRowCount(static_cast<int>(rows.size()));
    model.setColumnCount(kTrafficColumnCount);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const QStringList cells = QString::fromStdString(rows[static_cast<size_t>(r)]).trimmed().split('\t');
        for (int c = 0; c < kTrafficColumnCount && c < cells.size(); ++c) model.setItem(r, c, new QStandardItem(cells[c]));
    }
}

// ---- the benchmarks ----

void BM_RoadwayCopyTrafficToAllSegments(benchmark::State& state) {
    RoadwayWorkplace place("copy", kCopyPoints, 0);
    FGVSDocument* run = place.run;
    double dialogTime = 0.0;
    double peerTime = 0.0;
    for (auto _ : state) {
        FRoadwayDialog* dialog = OpenOnTraffic(*run);
        uiframe::testing::Script& script = *place.script;
        dialogTime = viewbench::Median([&] {
            script.AnswerMessageBoxes({uiframe::IDYES});
            uiframe::testing::Click(*dialog->TrafficPage()->CopyButton());
            uiframe::testing::Pump();
            Require(dialog->Apply(false), "Apply after Copy");
        });
        delete dialog;
        peerTime = viewbench::Median([&] { PeerCopy(*run); });
    }
    state.counters["points"] = kCopyPoints;
    state.counters["dialog_ms"] = dialogTime * 1e3;
    state.counters["peer_ms"] = peerTime * 1e3;
    state.counters["ratio"] = peerTime > 0 ? dialogTime / peerTime : 0.0;
}

void BM_RoadwayTrafficGridScroll(benchmark::State& state) {
    RoadwayWorkplace place("grid", 2, kGridRecords);
    FGVSDocument* run = place.run;
    double dialogTime = 0.0;
    double walkTime = 0.0;
    double peerTime = 0.0;
    int rows = 0;
    for (auto _ : state) {
        FRoadwayDialog* dialog = OpenOnTraffic(*run);
        spread::TSpread& grid = *dialog->TrafficGrid();
        rows = grid.SSVGetMax();
        const int step = VisibleRows(grid.View());
        dialogTime = viewbench::Median([&] {
            for (int row = 1; row <= rows; row += step) spread::testing::ScrollToRow(grid, row);
            spread::testing::ScrollToRow(grid, 1);
        });
        delete dialog;

        QStandardItemModel model;
        QTableView view;
        view.setModel(&model);
        view.resize(700, 400);
        view.show();
        uiframe::testing::Pump();
        walkTime = viewbench::Median([&] { benchmark::DoNotOptimize(WalkFlows(*run)); });
        peerTime = viewbench::Median([&] {
            FillModel(model, WalkFlows(*run));
            const int peerStep = VisibleRows(&view);
            for (int row = 0; row < model.rowCount(); row += peerStep) {
                view.scrollTo(model.index(row, 0), QAbstractItemView::PositionAtTop);
                view.viewport()->repaint();
            }
            view.scrollToTop();
        });
    }
    state.counters["rows"] = rows;
    state.counters["dialog_ms"] = dialogTime * 1e3;
    state.counters["peer_ms"] = peerTime * 1e3;
    state.counters["peer_walk_ms"] = walkTime * 1e3;
    state.counters["ratio"] = peerTime > 0 ? dialogTime / peerTime : 0.0;
}

BENCHMARK(BM_RoadwayCopyTrafficToAllSegments)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoadwayTrafficGridScroll)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
