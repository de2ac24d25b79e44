// The run document's costs against the bare kernel: open and close of runs of 10^3 to 10^5
// objects, Save of 10^4 changed objects (the editing transaction's commit and the next begin),
// and Save As (the database copy with its dictionary, the old run closed and the copy opened)
// against `cp -r` of the run directory. Runs are written once into a temporary directory.
#include <ui/gvsdoc.h>

#include <appsvc/settings.h>

#include <nobject/dictclasses.h>

#include <odcore/odbase.h>
#include <odcore/odcallback.h>
#include <odcore/odinit.h>
#include <odtypes/odstring.h>

#include <uiframe/application.h>
#include <uiframe/frame.h>
#include <uiframe/testing.h>

#include <benchmark/benchmark.h>

#include "benchplace.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kChangedObjects = 10000;

// The program's set-up for the whole benchmark run (benchplace.h) and the runs made for it.
struct Workplace : BenchPlace {
    std::map<int, std::string> runs;  // objects -> run directory
    int copies = 0;

    Workplace() : BenchPlace("ui-docbench", true) {}

    // A saved run of objects receivers, each with its point, made once.
    const std::string& Run(int objects) {
        auto found = runs.find(objects);
        if (found != runs.end()) return found->second;
        const std::string path = (directory / ("run" + std::to_string(objects))).string();
        script->AnswerDirectories({path});
        manager->CmFileNew();
        FGVSDocument* run = Find(path);
        if (run == nullptr) std::abort();
        for (int i = 0; i < objects; ++i) {
            auto* receiver = new FReceiver();
            receiver->Assign(run->GetBase());
            receiver->theName = ("R" + std::to_string(i)).c_str();
            auto* point = new FPoint();
            point->Assign(run->GetBase());
            point->X() = static_cast<float>(i);
            receiver->thePoint.Append(point, 1);
            point->Forget();
            receiver->Store(OdDEEP);
            receiver->Forget();
        }
        run->SetModified(false, false);
        if (!run->Commit(false)) std::abort();
        run->Close();
        manager->CloseDoc(*run);
        return runs[objects] = path;
    }

    FGVSDocument* Open(const std::string& path) {
        return dynamic_cast<FGVSDocument*>(manager->CreateDoc(viewless, path));
    }
    // Opened as File Open does, with its view (the current run of Save As).
    FGVSDocument* OpenWithView(const std::string& path) {
        script->AnswerDirectories({path});
        manager->CmFileOpen();
        return Find(path);
    }
    void Close(FGVSDocument* run) {
        run->Close();
        manager->CloseDoc(*run);
    }
};

Workplace& Place() {
    return SharedPlace<Workplace>();
}

// Changes the names of the first count receivers of base, inside its current transaction.
void ChangeReceivers(OdBase* base, int count, int round) {
    FReceiverAllSet receivers(base);
    int changed = 0;
    for (int status = receivers.Seek(0, OdSTART); status == 0 && changed < count;
         status = receivers.Seek(1, OdCURRENT), ++changed) {
        FReceiver* receiver = nullptr;
        receivers.Get(receiver, 0, OdCURRENT, nullptr, nullptr);
        if (receiver == nullptr) break;
        receiver->theName = ("R" + std::to_string(changed) + "." + std::to_string(round)).c_str();
        receiver->Store(OdDEEP);
        receivers.Unget(receiver);
    }
}

// ---- open and close (the document: database open, editing transaction, extents, singletons;
// the bare kernel: open, begin, abort, close) ----

void BM_DocumentOpenClose(benchmark::State& state) {
    Workplace& place = Place();
    const std::string& path = place.Run(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FGVSDocument* run = place.Open(path);
        if (run == nullptr) state.SkipWithError("open failed");
        place.Close(run);
    }
}

void BM_KernelOpenClose(benchmark::State& state) {
    Workplace& place = Place();
    const std::string& path = place.Run(static_cast<int>(state.range(0)));
    OdRoot* root = *OdBase::ODAX();
    OdClassDict* dictionary = nullptr;
    root->GetDictionary(OdString("LOCAL"), OdString("dict/run"), dictionary);
    const std::string database = RunDatabasePath(path);
    for (auto _ : state) {
        OdBase base;
        base.Connect(OdString("LOCAL"));
        if (base.Open(OdString(database.c_str()), 2, dictionary, 1) < 0)
            state.SkipWithError("open failed");
        base.BeginTransaction(nullptr);
        base.AbortTransaction();
        base.Close();
        base.DisConnect();
    }
    root->UngetDictionary(dictionary);
}

// ---- Save of 10^4 changed objects ----

void BM_DocumentSave(benchmark::State& state) {
    Workplace& place = Place();
    FGVSDocument* run = place.Open(place.Run(static_cast<int>(state.range(0))));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ChangeReceivers(run->GetBase(), kChangedObjects, ++round);
        run->SetModified(false, false);
        state.ResumeTiming();
        if (!run->Commit(false)) state.SkipWithError("save failed");
    }
    place.Close(run);
}

void BM_KernelCommit(benchmark::State& state) {
    Workplace& place = Place();
    FGVSDocument* run = place.Open(place.Run(static_cast<int>(state.range(0))));
    OdBase* base = run->GetBase();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ChangeReceivers(base, kChangedObjects, ++round);
        state.ResumeTiming();
        base->CommitTransaction();
        base->BeginTransaction(nullptr);
    }
    place.Close(run);
}

// ---- Save As ----

void BM_DocumentSaveAs(benchmark::State& state) {
    Workplace& place = Place();
    const std::string& original = place.Run(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        FGVSDocument* run = place.OpenWithView(original);
        const std::string copy = (place.directory / ("copy" + std::to_string(++place.copies))).string();
        place.script->AnswerDirectories({copy});
        state.ResumeTiming();
        place.manager->CmFileSaveAs();
        state.PauseTiming();
        FGVSDocument* opened = place.Find(copy);
        if (opened == nullptr) state.SkipWithError("save as failed");
        else place.Close(opened);
        (void)run;
        std::error_code ignored;
        fs::remove_all(copy, ignored);
        state.ResumeTiming();
    }
}

void BM_CopyCommand(benchmark::State& state) {
    Workplace& place = Place();
    const std::string& original = place.Run(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const std::string copy = (place.directory / ("cp" + std::to_string(++place.copies))).string();
        const std::string command = "cp -r '" + original + "' '" + copy + "'";
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(copy, ignored);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_DocumentOpenClose)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelOpenClose)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentSave)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelCommit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentSaveAs)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyCommand)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
