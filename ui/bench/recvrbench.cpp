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
#include <chrono>
#include <cstdlib>
#include <functional>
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

// Get, change and Store(3) of the first last receivers in one transaction: the dwelling units
// become dwelling, or (activate 0 or 1) the active state. Not inlined, so that a profile can
// count it alone (callgrind --toggle-collect='*PeerStoreRound*').
[[gnu::noinline]] void PeerStoreRound(FGVSDocument& run, int last, int dwelling, int activate) {
    OdBase* base = run.GetBase();
    base->BeginTransaction(nullptr);
    FReceiverAllSet receivers(base);
    for (int position = 0; position < last; ++position) {
        OdObject* object = nullptr;
        if (receivers.Get(object, position, OdSTART) < 0 || object == nullptr) break;
        auto* receiver = static_cast<FReceiver*>(object);
        if (activate >= 0)
            receiver->SetActive(activate);
        else
            receiver->theDwellingUnits = static_cast<int16_t>(dwelling);
        object->Store(OdDEEP);
        receivers.Unget(object);
    }
    base->CommitTransaction();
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
        PeerStoreRound(*run, last, round % 7 + 1, all ? round % 2 : -1);
        meter.Stop();
    }
    ReportUsage(state, meter);
}

// ---- the two sides in alternate rounds ----
//
// The series above run each side's rounds in a block after the other side's and report their
// mean: the first rounds of a block pay for what the block before left behind (the engine's object
// cache full of the other side's objects, the heap) and one slow round moves the mean by the
// share of a round count. Here the dialog's and the peer's rounds alternate, each side has the
// same unmeasured warm-up rounds, and each side reports the median of its measured rounds (wall
// time and this thread's processor time) and the spread of their middle half.

struct PairedSamples {
    std::vector<double> wall;    // milliseconds a round
    std::vector<double> thread;  // this thread's processor milliseconds a round
};

double MedianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The upper quartile minus the lower one, in per cent of the median.
double QuartileSpread(std::vector<double> values) {
    const double median = MedianOf(values);
    if (values.size() < 4 || median <= 0) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return 100.0 * (values[(3 * n) / 4] - values[n / 4]) / median;
}

struct PairedRounds {
    int warmUps = 2;
    int rounds = 9;
    std::function<void(int round)> arrange;  // untimed, before each dialog round; may be empty
    std::function<void(int round)> dialog;
    std::function<void(int round)> peer;
};

void Measure(const std::function<void(int)>& part, int round, PairedSamples* into) {
    const double thread = benchusage::Usage::Seconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    part(round);
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (into == nullptr) return;
    into->wall.push_back(wall);
    into->thread.push_back((benchusage::Usage::Seconds(CLOCK_THREAD_CPUTIME_ID) - thread) * 1e3);
}

void RunPaired(benchmark::State& state, const PairedRounds& paired) {
    PairedSamples dialog, peer;
    for (auto _ : state) {
        for (int round = 0; round < paired.warmUps + paired.rounds; ++round) {
            const bool measured = round >= paired.warmUps;
            if (paired.arrange) paired.arrange(round);
            Measure(paired.dialog, round, measured ? &dialog : nullptr);
            Measure(paired.peer, round, measured ? &peer : nullptr);
        }
    }
    const double dialogMs = MedianOf(dialog.wall), peerMs = MedianOf(peer.wall);
    const double dialogCpu = MedianOf(dialog.thread), peerCpu = MedianOf(peer.thread);
    state.counters["dialog_ms"] = dialogMs;
    state.counters["peer_ms"] = peerMs;
    state.counters["ratio"] = peerMs > 0 ? dialogMs / peerMs : 0;
    state.counters["dialog_cpu"] = dialogCpu;
    state.counters["peer_cpu"] = peerCpu;
    state.counters["cpu_ratio"] = peerCpu > 0 ? dialogCpu / peerCpu : 0;
    state.counters["dialog_iqr%"] = QuartileSpread(dialog.wall);
    state.counters["peer_iqr%"] = QuartileSpread(peer.wall);
}

void BM_ReceiverPairedOpen(benchmark::State& state) {
    FGVSDocument* run = Place().Run(static_cast<int>(state.range(0)));
    PairedRounds paired;
    paired.dialog = [run](int) {
        FReceiverDialog* dialog = OpenDialog(*run);
        benchmark::DoNotOptimize(spread::testing::CellText(*dialog->Grid(), 1, 1));
        delete dialog;
    };
    paired.peer = [run](int) {
        auto model = ModelOf(ReadRows(*run));
        benchmark::DoNotOptimize(ShowTable(model.get()));
    };
    RunPaired(state, paired);
}

void BM_ReceiverPairedScroll(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    FReceiverDialog* dialog = OpenDialog(*Place().Run(count));
    const int dialogStep = VisibleRows(dialog->Grid()->View());
    auto model = ModelOf(ReadRows(*Place().Run(count)));
    std::unique_ptr<QTableView> view = ShowTable(model.get());
    const int peerStep = VisibleRows(view.get());
    PairedRounds paired;
    paired.warmUps = 1;
    paired.rounds = 5;
    paired.dialog = [&](int) {
        for (int row = 1; row <= count; row += dialogStep) spread::testing::ScrollToRow(*dialog->Grid(), row);
        spread::testing::ScrollToRow(*dialog->Grid(), 1);
    };
    paired.peer = [&](int) {
        for (int row = 0; row < count; row += peerStep) {
            view->scrollTo(model->index(row, 0), QAbstractItemView::PositionAtTop);
            view->viewport()->repaint();
        }
        view->scrollToTop();
    };
    RunPaired(state, paired);
    delete dialog;
}

// The dwelling units of rows 1 to 100 typed (untimed, drop questions answered No as above), then
// Apply against the peer's stores of the same 100 receivers. Each side stores values that differ
// from what the other side stored just before.
void BM_ReceiverPairedApply(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    FGVSDocument* run = Place().Run(count);
    FReceiverDialog* dialog = OpenDialog(*run);
    uiframe::SetMessageBoxAnswerer([](const uiframe::TMessageBoxRequest&) { return uiframe::IDNO; });
    PairedRounds paired;
    paired.warmUps = 3;
    paired.rounds = 41;
    paired.arrange = [dialog](int round) {
        for (int row = 1; row <= kEditedCells; ++row) {
            spread::testing::ScrollToRow(*dialog->Grid(), row);
            spread::testing::TypeIntoCell(*dialog->Grid(), FReceiverDialog::kDwelling, row, std::to_string(round % 7 + 1));
        }
    };
    paired.dialog = [dialog, &state](int) {
        if (!dialog->Apply(false)) state.SkipWithError("apply failed");
        dialog->ClearChangeMarks();
    };
    paired.peer = [run, count](int round) { PeerStoreRound(*run, std::min(count, kEditedCells), (round + 3) % 7 + 1, -1); };
    RunPaired(state, paired);
    delete dialog;
    Place().script.reset();
    Place().script = std::make_unique<uiframe::testing::Script>();
}

// "Activate All Receivers" (and Deactivate, in turn) with Apply against the peer's stores of every
// receiver, each side turning every receiver over.
void BM_ReceiverPairedActivateAll(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    FGVSDocument* run = Place().Run(count);
    FReceiverDialog* dialog = OpenDialog(*run);
    dialog->ShowPage(FReceiverDialog::kNotesPage, false);
    auto* page = dynamic_cast<FReceiverNotesDialog*>(dialog->CurrentPage());
    PairedRounds paired;
    paired.dialog = [dialog, page, &state](int round) {
        page->SetAllActive(round % 2 == 0);
        if (!dialog->Apply(false)) state.SkipWithError("apply failed");
    };
    paired.peer = [run, count](int round) { PeerStoreRound(*run, count, 0, (round + 1) % 2); };
    RunPaired(state, paired);
    delete dialog;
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

BENCHMARK(BM_ReceiverPairedOpen)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReceiverPairedScroll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReceiverPairedApply)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReceiverPairedActivateAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
