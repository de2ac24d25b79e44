// The building row input dialog on a row of 10^4 and 10^5 points against a plain peer: opening the
// dialog and showing its first screen, scrolling through every row of the virtual grid, and editing
// 100 cells with Apply; the peer reads and stores the same points with an object-set loop in one
// transaction and shows their row texts in a QTableView over an in-memory model.
#include <ui/dialogs/bldngdlg.h>
#include <ui/gvsdoc.h>

#include <appsvc/settings.h>

#include <nobject/dictclasses.h>

#include <odcore/odbase.h>
#include <odcore/odobjset.h>

#include <spread/testing.h>

#include <uiframe/application.h>
#include <uiframe/frame.h>
#include <uiframe/testing.h>

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include "benchplace.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kEditedCells = 100;

struct InputWorkplace : BenchPlace {
    std::map<int, FGVSDocument*> runs;  // points -> open run with one building row

    InputWorkplace() : BenchPlace("ui-inputbench", true) {}
    ~InputWorkplace() {
        // The runs' changes are dropped: every save question is answered No.
        for (auto& [points, run] : runs) {
            script->AnswerMessageBoxes({uiframe::IDNO, uiframe::IDNO, uiframe::IDNO});
            run->Close();
            manager->CloseDoc(*run);
        }
    }

    // An English run holding one building row "Row" of points points, saved and opened again.
    FGVSDocument* Run(int points) {
        if (auto found = runs.find(points); found != runs.end()) return found->second;
        const std::string path = (directory / ("run" + std::to_string(points))).string();
        script->AnswerDirectories({path});
        manager->CmFileNew();
        FGVSDocument* run = Find(path);
        if (run == nullptr) std::abort();
        FPreferences* preferences = run->GetRunPreferences();
        preferences->theUnits = 0;
        preferences->Store(OdDEEP);
        preferences->Forget();
        auto* building = new FBuilding();
        building->theName = "Row";
        building->Assign(run->GetBase());
        for (int i = 0; i < points; ++i) {
            auto* point = new FNamedPoint();
            point->Assign(run->GetBase());
            point->theNumber = static_cast<int16_t>(i + 1);
            point->X() = static_cast<float>(i);
            point->Y() = static_cast<float>(2 * i);
            building->thePoints.Append(point, 1);
            point->Forget();
        }
        building->Store(OdDEEP);
        building->Forget();
        run->SetModified(false, false);
        if (!run->Commit(true)) std::abort();
        run->Close();
        manager->CloseDoc(*run);
        run = dynamic_cast<FGVSDocument*>(manager->CreateDoc(viewless, path));
        if (run == nullptr) std::abort();
        return runs[points] = run;
    }
};

InputWorkplace& Place() {
    return SharedPlace<InputWorkplace>();
}

FBuildingDialog* OpenDialog(FGVSDocument& run) {
    auto* dialog = new FBuildingDialog(run);
    dialog->Create();
    uiframe::testing::Pump();
    return dialog;
}

// The rows the grid shows at once (its viewport's height over a row's).
int VisibleRows(QTableView* view) {
    const int row = std::max(1, view->verticalHeader()->defaultSectionSize());
    return std::max(1, view->viewport()->height() / row);
}

// Types kEditedCells new y values, every stride-th row from row 1, as a user would.
void TypeCells(FBuildingDialog& dialog, int stride, int round) {
    for (int i = 0; i < kEditedCells; ++i) {
        const int row = 1 + i * stride;
        spread::testing::ScrollToRow(*dialog.Grid(), row);
        spread::testing::TypeIntoCell(*dialog.Grid(), 3, row, std::to_string(round * 10 + i));
    }
}

// ---- the dialog ----

void BM_BuildingDialogOpen(benchmark::State& state) {
    FGVSDocument* run = Place().Run(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FBuildingDialog* dialog = OpenDialog(*run);
        benchmark::DoNotOptimize(spread::testing::CellText(*dialog->Grid(), 2, 1));
        delete dialog;
    }
}

void BM_BuildingDialogScroll(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    FGVSDocument* run = Place().Run(points);
    FBuildingDialog* dialog = OpenDialog(*run);
    const int step = VisibleRows(dialog->Grid()->View());
    for (auto _ : state) {
        for (int row = 1; row <= points; row += step) spread::testing::ScrollToRow(*dialog->Grid(), row);
        spread::testing::ScrollToRow(*dialog->Grid(), 1);
    }
    delete dialog;
}

// 100 cells typed and applied; with range(1) set only Apply is timed (the typing paused).
void BM_BuildingDialogEditApply(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const bool applyOnly = state.range(1) != 0;
    FGVSDocument* run = Place().Run(points);
    FBuildingDialog* dialog = OpenDialog(*run);
    const int stride = points / kEditedCells;
    int round = 0;
    for (auto _ : state) {
        if (applyOnly) state.PauseTiming();
        TypeCells(*dialog, stride, ++round);
        if (applyOnly) state.ResumeTiming();
        if (!dialog->Apply(false)) state.SkipWithError("apply failed");
        dialog->ClearChangeMarks();
    }
    delete dialog;
}

// ---- the peer: an object-set loop and a plain table view ----

// The row texts of every point of the building, read with one Get and Unget each.
std::vector<std::string> ReadRows(FGVSDocument& run) {
    std::vector<std::string> rows;
    FBuildingAllSet buildings(run.GetBase());
    FBuilding* building = nullptr;
    if (buildings.Get(building, 0, OdSTART) < 0 || building == nullptr) return rows;
    FNamedPointOnDemandLSet& points = building->thePoints;
    rows.reserve(points.GetNum());
    for (int r = points.Seek(0, OdSTART); r == 0; r = points.Seek(1, OdCURRENT)) {
        OdObject* object = nullptr;
        if (points.Get(object) < 0 || object == nullptr) break;
        auto* point = static_cast<FPoint*>(object);
        char text[200];
        std::snprintf(text, sizeof text, "%d\t%f\t%f\t%f\r", point->theNumber, point->X().GetValue(0),
                      point->Y().GetValue(0), point->Z().GetValue(0));
        rows.emplace_back(text);
        points.Unget(object);
    }
    buildings.Unget(building);
    return rows;
}

std::unique_ptr<QStandardItemModel> ModelOf(const std::vector<std::string>& rows) {
    auto model = std::make_unique<QStandardItemModel>(static_cast<int>(rows.size()), 4);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const QStringList cells = QString::fromStdString(rows[static_cast<size_t>(r)]).trimmed().split('\t');
        for (int c = 0; c < 4 && c < cells.size(); ++c) model->setItem(r, c, new QStandardItem(cells[c]));
    }
    return model;
}

// A table view over model, shown at the size of the dialog's grid area.
std::unique_ptr<QTableView> ShowTable(QStandardItemModel* model) {
    auto view = std::make_unique<QTableView>();
    view->setModel(model);
    view->resize(700, 400);
    view->show();
    uiframe::testing::Pump();
    return view;
}

void BM_PeerOpen(benchmark::State& state) {
    FGVSDocument* run = Place().Run(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto model = ModelOf(ReadRows(*run));
        benchmark::DoNotOptimize(ShowTable(model.get()));
    }
}

void BM_PeerScroll(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    FGVSDocument* run = Place().Run(points);
    auto model = ModelOf(ReadRows(*run));
    std::unique_ptr<QTableView> view = ShowTable(model.get());
    const int step = VisibleRows(view.get());
    for (auto _ : state) {
        for (int row = 0; row < points; row += step) {
            view->scrollTo(model->index(row, 0), QAbstractItemView::PositionAtTop);
            view->viewport()->repaint();
        }
        view->scrollToTop();
    }
}

void BM_PeerEditStore(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    FGVSDocument* run = Place().Run(points);
    const int stride = points / kEditedCells;
    int round = 0;
    for (auto _ : state) {
        ++round;
        OdBase* base = run->GetBase();
        base->BeginTransaction(nullptr);
        FBuildingAllSet buildings(base);
        FBuilding* building = nullptr;
        buildings.Get(building, 0, OdSTART);
        for (int i = 0; building != nullptr && i < kEditedCells; ++i) {
            OdObject* object = nullptr;
            if (building->thePoints.Get(object, i * stride, OdSTART) < 0 || object == nullptr) break;
            static_cast<FPoint*>(object)->Y() = static_cast<float>(round * 10 + i);
            object->Store(OdDEEP);
            building->thePoints.Unget(object);
        }
        if (building != nullptr) buildings.Unget(building);
        base->CommitTransaction();
    }
}

BENCHMARK(BM_BuildingDialogOpen)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeerOpen)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildingDialogScroll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PeerScroll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BuildingDialogEditApply)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_PeerEditStore)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
