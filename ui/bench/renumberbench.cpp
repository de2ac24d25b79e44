// Re-number points (the application's command, answered Yes and OK, with its gauge) on a run of
// 10^5 points followed by Save (the editing transaction's commit), against SQLite updating the
// numbers of 10^5 point rows in one transaction on a file database. The run holds four kinds of
// 25,000 points each (roadways, barriers, tree zones, ground zones; 250 objects of 100 points),
// since one kind may hold at most 32,767 points. Before each timed round the points are put out of
// order again and saved (untimed), so every round changes every number. Median of 5 rounds after
// 1 warm-up; the ratio is printed.
#include <ui/commands.h>
#include <ui/gvsdoc.h>
#include <ui/newprapp.h>
#include <ui/runmaint.h>

#include <appsvc/settings.h>
#include <nobject/dictclasses.h>
#include <odcore/odbase.h>

#include <uiframe/commdlg.h>
#include <uiframe/testing.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "benchprepared.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace uit = uiframe::testing;

// Each kind gets 250 * 100 = 25,000 points, so four kinds make the 100,000 of kPoints. A kind's
// numbers have to fit the int16_t of theNumber, so raising either factor needs a look at the start
// values in Scramble too.
constexpr int kObjectsPerKind = 250;
constexpr int kPointsPerObject = 100;
constexpr int kKinds = 4;
constexpr int kPoints = kKinds * kObjectsPerKind * kPointsPerObject;
constexpr int kWarmUps = 1;
constexpr int kRounds = 5;

// A temporary directory with its own settings file, a running application and one open run filled
// with the points. The settings file name, XDG_DATA_HOME and the command table are process-wide,
// so two of these must not live at once.
struct RenumberPlace {
    fs::path directory;
    std::unique_ptr<uit::Script> script;
    std::unique_ptr<newproApp> app;
    FGVSDocument* run = nullptr;

    RenumberPlace() {
        // mkdtemp replaces the six X in place, so the pattern has to be a writable string and
        // holds the real directory name afterwards.
        std::string pattern = (fs::temp_directory_path() / "ui-renumberbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        directory = pattern;
        ::setenv("XDG_DATA_HOME", (directory / "data").c_str(), 1);
        // The stream is a temporary that closes at the end of this statement, so the settings are
        // on disk before their name is set and the application starts.
        std::ofstream(directory / "rkv2.ini") << "[RKV]\nMasterDictionary=dict/run\nDiskSpaceCheck=no\n";
        SetIniFileName((directory / "rkv2.ini").c_str());
        uit::EnsureQt();
        rkvcmd::FCommandTable::Program().Clear();
        script = std::make_unique<uit::Script>();
        app = std::make_unique<newproApp>();
        app->InitApplication();
        app->InitInstance();
        // The answer is queued before CmFileNew asks for a directory; the new run is then picked
        // up as the current one.
        script->AnswerDirectories({(directory / "R1").string()});
        app->GetDocManager()->CmFileNew();
        uit::Pump();
        run = app->CurrentRun();
        if (run == nullptr) std::abort();
        for (int i = 0; i < kObjectsPerKind; ++i) {
            Store<FRoadway, FRoadPoint>();
            Store<FBarrier, FBarrierPoint>();
            Store<FTreeZone, FNamedPoint>();
            Store<FGroundZone, FNamedPoint>();
        }
        Save();
    }
    ~RenumberPlace() {
        if (run != nullptr) run->SetDirty(false);
        // The application goes first, while the script still exists and the directory is still
        // there. The removal comes last and takes an error code, so a failure does not throw out
        // of the destructor.
        app.reset();
        script.reset();
        rkvcmd::FCommandTable::Program().Clear();
        SetIniFileName("rkv2.ini");
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    RenumberPlace(const RenumberPlace&) = delete;
    RenumberPlace& operator=(const RenumberPlace&) = delete;

    // Adds one object of type T with 100 points of type P, numbered 100 down to 1. The points are
    // not stored singly: the deep Store of the object comes after the last Append so that it
    // covers them. Each Forget gives up this function's own hold on what it created.
    template <class T, class P>
    void Store() {
        OdBase* base = run->GetBase();
        auto* object = new T();
        if (object->Assign(base) != 0) std::abort();
        for (int i = 0; i < kPointsPerObject; ++i) {
            auto* point = new P();
            if (point->Assign(base) != 0) std::abort();
            point->X() = static_cast<float>(i);
            point->theNumber = static_cast<int16_t>(kPointsPerObject - i);
            if (object->thePoints.Append(point, 1) != 0) std::abort();
            point->Forget();
        }
        if (object->Store(OdDEEP) != 0) std::abort();
        object->Forget();
    }

    // Gives every point of the extent a number from the top down (out of order), stored.
    template <class Extent, class T>
    void Scramble(int& number) {
        // The outer loop walks the objects, the inner one each object's points. Seek moves the
        // position and Get at offset 0 reads there without moving it; each successful Get is
        // paired with an Unget.
        Extent extent(run->GetBase());
        for (int w = extent.Seek(0, OdSTART); w == 0; w = extent.Seek(1, OdCURRENT)) {
            T* object = nullptr;
            if (extent.Get(object, 0, OdCURRENT) != 0) break;
            for (int s = object->thePoints.Seek(0, OdSTART); s == 0; s = object->thePoints.Seek(1, OdCURRENT)) {
                OdObject* point = nullptr;
                if (object->thePoints.Get(point, 0, OdCURRENT) != 0) break;
                // The counter is a reference and runs on across objects: the first object takes
                // 30000 to 29901, the second starts at 29900.
                dynamic_cast<FPoint*>(point)->theNumber = static_cast<int16_t>(number--);
                point->Store(OdDEEP);
                object->thePoints.Unget(point);
            }
            extent.Unget(object);
        }
    }
    void Scramble() {
        // Each kind counts down on its own, from 30000 to 5001 over 25,000 points, which stays
        // within int16_t. Position p gets 30001 - p, which never equals p, so numbering from 1 in
        // the same order changes every point.
        int roads = 30000, barriers = 30000, trees = 30000, grounds = 30000;
        Scramble<FRoadwayAllSet, FRoadway>(roads);
        Scramble<FBarrierAllSet, FBarrier>(barriers);
        Scramble<FTreeZoneAllSet, FTreeZone>(trees);
        Scramble<FGroundZoneAllSet, FGroundZone>(grounds);
        Save();
    }
    void Save() {
        run->SetModified(false, false);
        if (!run->Commit(false)) std::abort();
    }
    // The last point's number of the last ground zone (after a renumbering: kPoints / kKinds).
    int LastGroundNumber() {
        // Every point read overwrites this, so the last one visited remains; -1 means that no
        // point was read, which also fails the caller's check.
        int last = -1;
        FGroundZoneAllSet extent(run->GetBase());
        for (int w = extent.Seek(0, OdSTART); w == 0; w = extent.Seek(1, OdCURRENT)) {
            FGroundZone* object = nullptr;
            if (extent.Get(object, 0, OdCURRENT) != 0) break;
            for (int s = object->thePoints.Seek(0, OdSTART); s == 0; s = object->thePoints.Seek(1, OdCURRENT)) {
                OdObject* point = nullptr;
                if (object->thePoints.Get(point, 0, OdCURRENT) != 0) break;
                last = dynamic_cast<FPoint*>(point)->theNumber;
                object->thePoints.Unget(point);
            }
            extent.Unget(object);
        }
        return last;
    }
};

void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

void BM_RenumberAndSaveAgainstSqlite(benchmark::State& state) {
    // Declared before the database is opened, so it is destroyed after sqlite3_close and the
    // directory is removed with the file closed.
    RenumberPlace place;
    const std::string database = (place.directory / "points.sqlite").string();
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) std::abort();
    Exec(db, "CREATE TABLE point(id INTEGER PRIMARY KEY, object INTEGER, x REAL, y REAL, z REAL, "
             "number INTEGER)");
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO point VALUES(?, ?, ?, 0, 0, ?)", -1, &insert, nullptr);
    for (int i = 0; i < kPoints; ++i) {
        sqlite3_bind_int(insert, 1, i + 1);
        sqlite3_bind_int(insert, 2, i / kPointsPerObject);
        sqlite3_bind_double(insert, 3, i % kPointsPerObject);
        // Numbers start in descending order, 100,000 for row 1 down to 1 for the last row.
        sqlite3_bind_int(insert, 4, kPoints - i);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        // A stepped statement must be reset before it takes new bindings.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE point SET number = ? WHERE id = ?", -1, &update, nullptr);

    double renumber = 0, sqlite = 0;
    int last = 0;
    for (auto _ : state) {
        renumber = benchprepared::Median(
            kWarmUps, kRounds, [&] { place.Scramble(); },
            [&] {
                // Queued anew in every round, before the command that opens the boxes.
                place.script->AnswerMessageBoxes({uiframe::IDYES, uiframe::IDOK});
                place.app->CmRenumberPoints();
                place.Save();
            });
        // Read after the last round and outside its timing, while the run still holds the result
        // of the final renumbering.
        last = place.LastGroundNumber();
        int round = 0;
        sqlite = benchprepared::Median(
            kWarmUps, kRounds, [&] { ++round; },
            [&] {
                Exec(db, "BEGIN");
                for (int i = 0; i < kPoints; ++i) {
                    // The round shifts the numbers: row 1 gets 2 in round 1 and 3 in round 2, and
                    // the last row wraps to 1 in round 1. Consecutive rounds therefore write a
                    // different number to every row.
                    sqlite3_bind_int(update, 1, (i + round) % kPoints + 1);
                    sqlite3_bind_int(update, 2, i + 1);
                    if (sqlite3_step(update) != SQLITE_DONE) std::abort();
                    sqlite3_reset(update);
                }
                Exec(db, "COMMIT");
            });
    }
    // The statement is finalized first, since sqlite3_close refuses a connection that still has
    // prepared statements.
    sqlite3_finalize(update);
    sqlite3_close(db);
    if (last != kPoints / kKinds) state.SkipWithError("the points were not renumbered");
    state.counters["renumber_save_s"] = renumber;
    state.counters["sqlite_s"] = sqlite;
    state.counters["ratio"] = sqlite > 0 ? renumber / sqlite : 0;
    std::printf("Re-number %d points + Save: %.3f s   SQLite update of %d rows in one transaction: "
                "%.3f s   ratio %.1f\n",
                kPoints, renumber, kPoints, sqlite, sqlite > 0 ? renumber / sqlite : 0.0);
}

}  // namespace

// One iteration, because the body already runs all warm-ups and rounds of both sides. The
// framework's own time includes the scrambling as well, so the counters are the figures to read.
BENCHMARK(BM_RenumberAndSaveAgainstSqlite)->Iterations(1)->Unit(benchmark::kSecond);
