// The receiver input dialog on runs of 1,000 and 10,000 receivers against a plain peer: opening the
// dialog and showing its first screen, scrolling through every row, editing 100 cells with Apply,
// and "Activate All Receivers" with Apply. The peer makes the same changes with a plain loop of
// Get, change and Store (depth 3) over the receivers' extent in one transaction (and, for opening
// and scrolling, shows the row texts in a QTableView over an in-memory model).
#include <ui/dialogs/recvrdlg.h>
#include <ui/gvsdoc.h>

#include <nobject/dictclasses.h>

#include <odcore/odbase.h>
#include <odcore/odobjset.h>

#include <spread/testing.h>

#include <uiframe/commdlg.h>
#include <uiframe/testing.h>

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include "benchplace.h"
#include "benchusage.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kEditedCells = 100;
// Rounds of Apply and of the peer's stores: a round takes milliseconds, and on a loaded machine a
// few rounds give figures that differ by more than the two sides do. The CPU column (this thread's
// processor time) is the steadier figure there.
constexpr int kApplyRounds = 15;

struct ReceiverWorkplace : BenchPlace {
    std::map<int, FGVSDocument*> runs;  // receivers -> open run

    ReceiverWorkplace() : BenchPlace("ui-recvrbench", true) {}
    ~ReceiverWorkplace() {
        for (auto& [count, run] : runs) {
            script->AnswerMessageBoxes({uiframe::IDNO, uiframe::IDNO, uiframe::IDNO});
            run->Close();
            manager->CloseDoc(*run);
        }
    }

    // An English run of count receivers (each with its point), saved and opened again.
    FGVSDocument* Run(int count) {
        if (auto found = runs.find(count); found != runs.end()) return found->second;
        const std::string path = (directory / ("run" + std::to_string(count))).string();
        script->AnswerDirectories({path});
        manager->CmFileNew();
        FGVSDocument* run = Find(path);
        if (run == nullptr) std::abort();
        FPreferences* preferences = run->GetRunPreferences();
        preferences->theUnits = 0;
        for (int i = 0; i < count; ++i) {
            FReceiver* receiver = preferences->NewReceiver(nullptr);
            FPoint* point = receiver->NewPoint(preferences, nullptr);
            point->Assign(run->GetBase());
            point->X() = static_cast<float>(i);
            point->Store(OdDEEP);
            receiver->thePoint.Append(point, 1);
            point->Forget();
            receiver->Assign(run->GetBase());
            receiver->Store(OdDEEP);
            receiver->Forget();
        }
        preferences->Store(OdDEEP);
        preferences->Forget();
        run->SetModified(false, false);
        if (!run->Commit(true)) std::abort();
        run->Close();
        manager->CloseDoc(*run);
        run = dynamic_cast<FGVSDocument*>(manager->CreateDoc(viewless, path));
        if (run == nullptr) std::abort();
        return runs[count] = run;
    }
};

ReceiverWorkplace& Place() {
    return SharedPlace<ReceiverWorkplace>();
}

FReceiverDialog* OpenDialog(FGVSDocument& run) {
    auto* dialog = new FReceiverDialog(run);
    dialog->Create();
    uiframe::testing::Pump();
    return dialog;
}

int VisibleRows(QTableView* view) {
    const int row = std::max(1, view->verticalHeader()->defaultSectionSize());
    return std::max(1, view->viewport()->height() / row);
}

// The thread's user and system time, page faults and switches of a round beside the timings: the
// processor time of the two sides can differ by more than their instructions do.
void ReportUsage(benchmark::State& state, const benchusage::Meter& meter) {
    const double rounds = meter.Parts() > 0 ? meter.Parts() : 1;
    state.counters["thread_ms"] = meter.Total().thread * 1e3 / rounds;
    state.counters["process_ms"] = meter.Total().process * 1e3 / rounds;
    state.counters["user_ms"] = meter.Total().user * 1e3 / rounds;
    state.counters["sys_ms"] = meter.Total().system * 1e3 / rounds;
    state.counters["faults"] = static_cast<double>(meter.Total().minorFaults) / rounds;
    state.counters["switches"] =
        static_cast<double>(meter.Total().voluntarySwitches + meter.Total().involuntarySwitches) / rounds;
}

// ---- the dialog ----

void BM_ReceiverDialogOpen(benchmark::State& state) {
    FGVSDocument* run = Place().Run(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FReceiverDialog* dialog = OpenDialog(*run);
        benchmark::DoNotOptimize(spread::testing::CellText(*dialog->Grid(), 1, 1));
        delete dialog;
    }
}

void BM_ReceiverDialogScroll(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    FReceiverDialog* dialog = OpenDialog(*Place().Run(count));
    const int step = VisibleRows(dialog->Grid()->View());
    for (auto _ : state) {
        for (int row = 1; row <= count; row += step) spread::testing::ScrollToRow(*dialog->Grid(), row);
        spread::testing::ScrollToRow(*dialog->Grid(), 1);
    }
    delete dialog;
}

// The dwelling units of rows 1 to 100 typed and applied; with range(1) set only Apply is timed.
// Scrolling down offers the first edited rows for release: the dialog asks whether to apply
// first, and the answer No keeps them in the grid's buffer, so Apply reads back every edited row.
void BM_ReceiverDialogEditApply(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool applyOnly = state.range(1) != 0;
    FReceiverDialog* dialog = OpenDialog(*Place().Run(count));
    benchusage::Meter meter;
    uiframe::SetMessageBoxAnswerer([](const uiframe::TMessageBoxRequest&) { return uiframe::IDNO; });
    int round = 0;
    for (auto _ : state) {
        if (applyOnly) state.PauseTiming();
        ++round;
        for (int row = 1; row <= kEditedCells; ++row) {
            spread::testing::ScrollToRow(*dialog->Grid(), row);
            spread::testing::TypeIntoCell(*dialog->Grid(), FReceiverDialog::kDwelling, row, std::to_string(round % 7 + 1));
        }
        if (applyOnly) state.ResumeTiming();
        meter.Start();
        if (!dialog->Apply(false)) state.SkipWithError("apply failed");
        dialog->ClearChangeMarks();
        meter.Stop();
    }
    ReportUsage(state, meter);
    delete dialog;
    // The workplace's script answers the boxes again.
    Place().script.reset();
    Place().script = std::make_unique<uiframe::testing::Script>();
}

void BM_ReceiverDialogActivateAll(benchmark::State& state) {
    FReceiverDialog* dialog = OpenDialog(*Place().Run(static_cast<int>(state.range(0))));
    dialog->ShowPage(FReceiverDialog::kNotesPage, false);
    auto* page = dynamic_cast<FReceiverNotesDialog*>(dialog->CurrentPage());
    bool active = false;
    for (auto _ : state) {
        page->SetAllActive(active = !active);
        if (!dialog->Apply(false)) state.SkipWithError("apply failed");
    }
    delete dialog;
}

// ---- the peer ----

std::vector<std::string> ReadRows(FGVSDocument& run) {
    std::vector<std::string> rows;
    FReceiverAllSet receivers(run.GetBase());
    for (int r = receivers.Seek(0, OdSTART); r == 0; r = receivers.Seek(1, OdCURRENT)) {
        OdObject* object = nullptr;
        if (receivers.Get(object) < 0 || object == nullptr) break;
        auto* receiver = static_cast<FReceiver*>(object);
        char text[300];
        std::snprintf(text, sizeof text, "%s\t%d\t%d\t%f\r", receiver->theName.StrGet(), receiver->theNumber,
                      receiver->theDwellingUnits, receiver->theHeight.GetValue(0));
        rows.emplace_back(text);
        receivers.Unget(object);
    }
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

std::unique_ptr<QTableView> ShowTable(QStandardItemModel* model) {
    auto view = std::make_unique<QTableView>();
    view->setModel(model);
    view->resize(700, 400);
    view->show();
    uiframe::testing::Pump();
    return view;
}

void BM_ReceiverPeerOpen(benchmark::State& state) {
    FGVSDocument* run = Place().Run(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto model = ModelOf(ReadRows(*run));
        benchmark::DoNotOptimize(ShowTable(model.get()));
    }
}

void BM_ReceiverPeerScroll(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto model = ModelOf(ReadRows(*Place().Run(count)));
    std::unique_ptr<QTableView> view = ShowTable(model.get());
    const int step = VisibleRows(view.get());
    for (auto _ : state) {
        for (int row = 0; row < count; row += step) {
            view->scrollTo(model->index(row, 0), QAbstractItemView::PositionAtTop);
            view->viewport()->repaint();
        }
        view->scrollToTop();
    }
}

// Get, change and Store(3) of the first 100 receivers (range(1) 0) or of every receiver (range(1)
// 1: the activation), in one transaction.
void BM_ReceiverPeerChangeStore(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool all = state.range(1) != 0;
    FGVSDocument* run = Place().Run(count);
    const int last = all ? count : std::min(count, kEditedCells);
    int round = 0;
    benchusage::Meter meter;
    for (auto _ : state) {
        ++round;
        meter.Start();
        OdBase* base = run->GetBase();
        base->BeginTransaction(nullptr);
        FReceiverAllSet receivers(base);
        for (int position = 0; position < last; ++position) {
            OdObject* object = nullptr;
            if (receivers.Get(object, position, OdSTART) < 0 || object == nullptr) break;
            auto* receiver = static_cast<FReceiver*>(object);
            if (all)
                receiver->SetActive(round % 2);
            else
                receiver->theDwellingUnits = static_cast<int16_t>(round % 7 + 1);
            object->Store(OdDEEP);
            receivers.Unget(object);
        }
        base->CommitTransaction();
        meter.Stop();
    }
    ReportUsage(state, meter);
}

BENCHMARK(BM_ReceiverDialogOpen)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReceiverPeerOpen)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReceiverDialogScroll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReceiverPeerScroll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReceiverDialogEditApply)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kApplyRounds);
BENCHMARK(BM_ReceiverPeerChangeStore)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kApplyRounds);
BENCHMARK(BM_ReceiverDialogActivateAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReceiverPeerChangeStore)->Args({1000, 1})->Args({10000, 1})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
