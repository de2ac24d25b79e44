#pragma once
// What the ui benchmarks share: the program's set-up for a whole benchmark run (a temporary data
// directory and settings file, the application with an MDI frame, the document manager with the
// engine, and a run template without a view, so that open, save and close measure the document
// alone), removed again at the end. SharedPlace makes one place of a kind for every benchmark that
// asks for it; the program's main (benchmain.cpp) tears the places down after the last benchmark,
// while Qt still stands.
#include <ui/gvsdoc.h>

#include <appsvc/settings.h>

#include <uiframe/application.h>
#include <uiframe/frame.h>
#include <uiframe/testing.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

struct BenchPlace {
    std::filesystem::path directory;
    std::unique_ptr<uiframe::TApplication> app;
    std::unique_ptr<uiframe::testing::Script> script;
    FOdaxDocManager* manager = nullptr;
    FRunDocTemplate* viewless = nullptr;

    // stem names the temporary directory, made in parent (the system's temporary directory when
    // empty); with planView the provisional plan-view template is registered first (File New and
    // Open make their runs with it).
    BenchPlace(const char* stem, bool planView, const std::filesystem::path& parent = {}) {
        const std::filesystem::path in = parent.empty() ? std::filesystem::temp_directory_path() : parent;
        std::string pattern = (in / (std::string(stem) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        directory = pattern;
        ::setenv("XDG_DATA_HOME", (directory / "data").c_str(), 1);
        const std::string ini = (directory / "rkv2.ini").string();
        std::ofstream(ini) << "[RKV]\nMasterDictionary=dict/run\nDiskSpaceCheck=no\n";
        SetIniFileName(ini.c_str());
        uiframe::testing::EnsureQt();
        app = std::make_unique<uiframe::TApplication>("RKV");
        script = std::make_unique<uiframe::testing::Script>();
        auto* client = new uiframe::TMDIClient;
        auto* frame = new uiframe::TDecoratedMDIFrame("RKV", {}, *client);
        app->SetMainWindow(frame);
        manager = new FOdaxDocManager(6);
        app->SetDocManager(manager);
        if (planView) manager->RegisterTemplate(MakeProvisionalPlanViewTemplate());
        viewless = new FRunDocTemplate("Bench", "Run without view", [](uiframe::TDocument&) { return nullptr; },
                                       uiframe::dtNoAutoView);
        manager->RegisterTemplate(viewless);
        frame->Create();
    }
    ~BenchPlace() {
        script.reset();
        app.reset();
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    BenchPlace(const BenchPlace&) = delete;
    BenchPlace& operator=(const BenchPlace&) = delete;

    // Closes run (with the views File New or Open gave it; no saving) and opens the run at path
    // again with the viewless template; null when that fails.
    FGVSDocument* ReopenWithoutView(FGVSDocument* run, const std::string& path) {
        script->AnswerMessageBoxes({uiframe::IDNO, uiframe::IDNO, uiframe::IDNO});
        run->Close();
        manager->CloseDoc(*run);
        return dynamic_cast<FGVSDocument*>(manager->CreateDoc(viewless, path));
    }

    FGVSDocument* Find(const std::string& path) {
        for (uiframe::TDocument* doc : manager->Documents())
            if (doc->GetDocPath() == path) return dynamic_cast<FGVSDocument*>(doc);
        return nullptr;
    }
};

// Runs teardown after the last benchmark (before the program's exit handlers), the last one
// registered first.
void AtBenchEnd(std::function<void()> teardown);

// The one Place of the program, made at the first call and torn down after the last benchmark.
template <class Place>
Place& SharedPlace() {
    static Place* place = [] {
        auto* made = new Place;
        AtBenchEnd([made] { delete made; });
        return made;
    }();
    return *place;
}
