#pragma once
// What the run-document tests share: a temporary directory with its own data directory (the
// engine's database path and master dictionary) and settings file, the application with an MDI
// frame, the program's document manager with the provisional plan-view template, the scripted
// answers of uiframe and a recording database-error reporter. Runs are made in the temporary
// directory and stored to with helpers that write what a user would enter.
#include <ui/gvsdoc.h>

#include <appsvc/dberror.h>
#include <appsvc/settings.h>

#include <nobject/dictclasses.h>

#include <odcore/odbase.h>
#include <odcore/odcallback.h>
#include <odcore/odinit.h>
#include <odtypes/odstring.h>

#include <uiframe/application.h>
#include <uiframe/frame.h>
#include <uiframe/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "../../platform/gdi/tests/qt_application.h"

namespace rundoc_test {

namespace fs = std::filesystem;

// A temporary directory of the test's own, removed at the end.
inline fs::path MakeTempDirectory(const char* stem) {
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// Writes what the program keeps in a run: traffic, a roadway along y = 0 from x = 0 to 1,000 ft
// with 1,000 automobiles an hour at 55 mph, and a receiver 100 ft beside its middle. Inside the
// caller's transaction. 0 or the first failing status.
inline int StoreRoadwayAndReceiver(OdBase* base) {
    int first = 0;
    auto keep = [&first](int status) {
        if (first == 0 && status < 0) first = status;
    };
    auto* traffic = new FTrafficChoice();
    keep(traffic->Assign(base));
    auto* flow = new FVehicleFlowStruct();
    keep(flow->Assign(base));
    flow->theVehicleType = 0;
    flow->theHourlyVolume = 1000;
    flow->theHourlySpeed = 55.0f;
    keep(traffic->theFlows.Append(flow, 1));
    flow->Forget();
    keep(traffic->Store(OdDEEP));
    auto* roadway = new FRoadway();
    keep(roadway->Assign(base));
    roadway->theName = "Main";
    for (int i = 0; i < 2; ++i) {
        auto* point = new FRoadPoint();
        keep(point->Assign(base));
        point->X() = 1000.0f * static_cast<float>(i);
        point->theNumber = static_cast<int16_t>(i + 1);
        point->theTraffic = traffic;
        keep(roadway->thePoints.Append(point, 1));
        point->Forget();
    }
    keep(roadway->Store(OdDEEP));
    roadway->Forget();
    traffic->Forget();
    auto* receiver = new FReceiver();
    keep(receiver->Assign(base));
    receiver->theName = "R1";
    auto* spot = new FPoint();
    keep(spot->Assign(base));
    spot->X() = 500.0f;
    spot->Y() = 100.0f;
    spot->theNumber = 1;
    keep(receiver->thePoint.Append(spot, 1));
    spot->Forget();
    keep(receiver->Store(OdDEEP));
    receiver->Forget();
    return first;
}

// Stores count DXF polylines of two points each, inside the caller's transaction.
inline int StoreDxfPolylines(OdBase* base, int count) {
    for (int i = 0; i < count; ++i) {
        auto* polyline = new FDXFPolyline();
        int r = polyline->Assign(base);
        for (int j = 0; r >= 0 && j < 2; ++j) {
            auto* point = new FPoint();
            r = point->Assign(base);
            point->X() = static_cast<float>(10 * i + j);
            if (r >= 0) r = polyline->thePoints.Append(point, 1);
            point->Forget();
        }
        if (r >= 0) r = polyline->Store(OdDEEP);
        polyline->Forget();
        if (r < 0) return r;
    }
    return 0;
}

class RunDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        directory = MakeTempDirectory("ui-rundoc");
        ASSERT_FALSE(directory.empty());
        const char* data = std::getenv("XDG_DATA_HOME");
        savedDataHome = data != nullptr ? std::optional<std::string>(data) : std::nullopt;
        ::setenv("XDG_DATA_HOME", (directory / "data").c_str(), 1);
        savedIni = IniFileName();
        iniPath = (directory / "rkv2.ini").string();
        WriteSettings("[RKV]\nMasterDictionary=DICT/RUN\n");
        SetIniFileName(iniPath.c_str());
        previousReporter = SetDbErrorReporter(&dbErrors);

        app = std::make_unique<uiframe::TApplication>("RKV");
        script = std::make_unique<uiframe::testing::Script>();
        client = new uiframe::TMDIClient;
        frame = new uiframe::TDecoratedMDIFrame("RKV", {}, *client);
        app->SetMainWindow(frame);
        manager = new FOdaxDocManager(6);
        app->SetDocManager(manager);
        manager->RegisterTemplate(MakeProvisionalPlanViewTemplate());
        frame->Create();
        ASSERT_TRUE(manager->EngineStarted());
    }

    void TearDown() override {
        if (script) {
            EXPECT_EQ(script->UnexpectedRequests(), 0);
        }
        script.reset();
        app.reset();
        uiframe::testing::Pump();
        SetDbErrorReporter(previousReporter);
        SetIniFileName(savedIni.c_str());
        if (savedDataHome)
            ::setenv("XDG_DATA_HOME", savedDataHome->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        FOdaxDocManager::SetFreeSpaceQuery(nullptr);
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }

    void WriteSettings(const std::string& text) { std::ofstream(iniPath) << text; }

    // A new run in directory/name through File New with the directory chooser answered.
    FGVSDocument* NewRun(const std::string& name) {
        const std::string path = (directory / name).string();
        script->AnswerDirectories({path});
        manager->CmFileNew();
        return FindRun(path);
    }
    // Opens directory/name through File Open.
    FGVSDocument* OpenRun(const std::string& name) {
        const std::string path = (directory / name).string();
        script->AnswerDirectories({path});
        manager->CmFileOpen();
        return FindRun(path);
    }
    FGVSDocument* FindRun(const std::string& path) {
        for (uiframe::TDocument* doc : manager->Documents())
            if (doc->GetDocPath() == path) return dynamic_cast<FGVSDocument*>(doc);
        return nullptr;
    }
    // Makes a run with objects, saved, and closes it again: what a user leaves on disk.
    void MakeSavedRun(const std::string& name, int dxfPolylines = 0) {
        FGVSDocument* run = NewRun(name);
        ASSERT_NE(run, nullptr);
        ASSERT_EQ(StoreRoadwayAndReceiver(run->GetBase()), 0);
        ASSERT_EQ(StoreDxfPolylines(run->GetBase(), dxfPolylines), 0);
        run->SetModified(true, true);
        ASSERT_TRUE(run->Commit(false));
        ASSERT_TRUE(run->Close());
        manager->CloseDoc(*run);
    }

    // Runs work inside a transaction on a handle of the run's database of its own, outside any
    // document (as another program would), and commits it. The work's status, else the engine's.
    int WithRunHandle(const std::string& name, const std::function<int(OdBase*)>& work) {
        OdRoot* root = *OdBase::ODAX();
        OdClassDict* dictionary = nullptr;
        int r = root->GetDictionary(OdString("LOCAL"), OdString("dict/run"), dictionary);
        if (r < 0) return r;
        OdBase handle;
        r = handle.Connect(OdString("LOCAL"));
        if (r >= 0) r = handle.Open(OdString(RunDatabasePath((directory / name).string()).c_str()),
                                    2, dictionary, 1);
        if (r >= 0) {
            r = handle.BeginTransaction(nullptr);
            if (r >= 0) r = work(&handle);
            r = r >= 0 ? handle.CommitTransaction() : (handle.AbortTransaction(), r);
            handle.Close();
        }
        handle.DisConnect();
        root->UngetDictionary(dictionary);
        return r;
    }

    fs::path directory;
    std::optional<std::string> savedDataHome;
    std::string savedIni;
    std::string iniPath;
    FRecordingDbErrorReporter dbErrors;
    FDbErrorReporter* previousReporter = nullptr;
    std::unique_ptr<uiframe::TApplication> app;
    std::unique_ptr<uiframe::testing::Script> script;
    uiframe::TMDIClient* client = nullptr;
    uiframe::TDecoratedMDIFrame* frame = nullptr;
    FOdaxDocManager* manager = nullptr;
};

}  // namespace rundoc_test
