// The stored records of one path: for 10, 100 and 1,000 records, the time to store a sub-segment's
// legs (AddLeg) and the intersections of its two packages (AddIntersect), sort them (FLegQuery,
// FIntersectQuery) and delete them again (DeleteLegList, DeletePackageIntersections), beside
// SQLite doing the same on an equivalent table (INSERT, SELECT ... ORDER BY, DELETE in one
// transaction; in memory and in a file), and the time of one bridge call (UseLegs and
// CalcAttenuations) on the same packages, with the records' share of records plus bridge.
//
// A plain program (run by hand): pathrecords_bench [rounds-scale]; prints one table.
#include <calcsnd/acousticbinding.h>  // first: it takes in the engine's access interfaces
#include <calcsnd/interfac.h>
#include <calcsnd/listutil.h>

#include <nobject/dictclasses.h>
#include <nobject/rundictionary.h>
#include <nobject/runtimerecords.h>

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <odcore/odparams.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never goes backwards, so a change of the system time in the middle of a round
// can't distort a span.
double MicrosSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Takes its own copy, so the sort leaves the caller's vector in order. An even count gives the
// upper of the two middle values: 10, 20, 30, 40 gives 30. An empty vector gives 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Ends through std::exit, which doesn't unwind the stack: ~Run is not run, and the temporary
// directory stays on disk.
[[noreturn]] void Fail(const char* what, int code) {
    std::fprintf(stderr, "pathrecords_bench: %s failed (%d)\n", what, code);
    std::exit(1);
}

// Takes zero as success and any other value as fatal. Calls with another convention are tested by
// the caller or turned into 0 or -1 first.
void Check(int code, const char* what) {
    if (code != 0) Fail(what, code);
}

// A small deterministic sequence for the parameters (the same in both stores).
struct Sequence {
    // The fixed start makes every round repeat the same values, since each round creates its own
    // Sequence.
    uint32_t state = 12345u;
    float Next() {
        // Unsigned arithmetic wraps modulo 2^32, so the overflow here is well defined.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so the result lies in [0, 1) and is never rounded
        // up to 1. A state of 0x80000000 gives 8388608 / 16777216 = 0.5.
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    }
};

// A run database of its own in a temporary directory, with the objects a path crosses: the
// roadway sub-segment, a few terrain lines and the receiver.
class Run {
public:
    // The order matters: the directories and the configuration file must be there before InitODAX
    // is given its path, the dictionary before the database that names it, and the open base
    // before MakeObjects assigns objects to it.
    Run() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pathrecords-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so it needs the string's mutable
        // buffer, and dir is set only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp", -1);
        dir = pattern;
        std::filesystem::create_directories(dir / "dbs" / "dict");
        const std::filesystem::path config = dir / "odax.cfg";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // InitODAX needs the file.
        std::ofstream(config) << "createAllIndexes = 0\n"
                              << "defaultDatabasePath = " << (dir / "dbs").string() << "\n";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.string().c_str()), 0);
        if (InitODAX(OdHANDLE_TRANSACTIONS, params, 1) != 1) Fail("InitODAX", -1);
        root = *OdRoot::RootCell();
        Check(CreateRunDictionary(OdString("dict/run")), "CreateRunDictionary");
        Check(CreateRunDatabase(*root, OdString("dict/run"), OdString("noise")), "CreateRunDatabase");
        if (root->GetBase(OdString(""), OdString("noise"), 1, base, 0, nullptr) <= 0) Fail("GetBase", -1);
        MakeObjects();
    }
    // Undoes the constructor from the top down: the segments, then the objects they were built on,
    // newest first, then the base, the engine and last the directory that holds the database.
    ~Run() {
        for (FSegment* segment : crossed) segment->Forget();
        roadSegment->Forget();
        receiverSegment->Forget();
        reference->Forget();
        for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Forget();
        root->UngetBase(base);
        while (DeinitODAX() > 0) {
        }
        // With an error code remove_all reports a failure instead of throwing; an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // A copy would forget the same objects and remove the same directory a second time.
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    std::filesystem::path dir;
    OdRoot* root = nullptr;
    OdBase* base = nullptr;
    FSegment* roadSegment = nullptr;
    FSegment* receiverSegment = nullptr;
    FSegment* reference = nullptr;  // the path's plan ray, roadway to receiver
    std::vector<FSegment*> crossed;

private:
    // Enters the object in made, through which MakeObjects later stores it and the destructor
    // forgets it. An object created without Made needs its own Forget.
    template <class T>
    T* Made(T* object) {
        Check(object->Assign(base), "Assign");
        made.push_back(object);
        return object;
    }

    void MakeObjects() {
        // BeginTransaction reports success as 1, so the result is turned round for Check;
        // CommitTransaction below returns 0 and needs no such step.
        Check(base->BeginTransaction() == 1 ? 0 : -1, "BeginTransaction");
        auto* roadway = Made(new FRoadway());
        roadway->theWidth = 14.0f;
        FRoadPoint* roadEnds[2] = {Made(new FRoadPoint()), Made(new FRoadPoint())};
        roadEnds[0]->X() = -50.0f;
        roadEnds[1]->X() = 50.0f;
        for (FRoadPoint* point : roadEnds) Check(roadway->thePoints.Append(point, 1), "Append");
        auto* receiver = Made(new FReceiver());
        auto* spot = Made(new FPoint(0.0f, 164.0f, 5.0f, 1));
        Check(receiver->thePoint.Append(spot, 1), "Append");
        // Eight terrain lines across the path, one segment each.
        std::vector<FNamedPoint*> ends;
        std::vector<FElevationLine*> lines;
        for (int i = 0; i < 8; ++i) {
            auto* line = Made(new FElevationLine());
            FNamedPoint* pair[2] = {Made(new FNamedPoint()), Made(new FNamedPoint())};
            pair[0]->X() = -100.0f;
            pair[1]->X() = 100.0f;
            // The lines lie at y = 10, 28 and so on up to 136, all between the roadway at 0 and
            // the receiver at 164. They run from x = -100 to 100, so the ray at x = 0 meets each
            // at its middle, hence the 0.5 passed to AddIntersect.
            pair[0]->Y() = pair[1]->Y() = 10.0f + 18.0f * i;
            for (FNamedPoint* point : pair) {
                Check(line->thePoints.Append(point, 1), "Append");
                ends.push_back(point);
            }
            lines.push_back(line);
        }
        // Storing waits until the last point has been appended, and takes place in the same
        // transaction.
        for (OdObject* object : made) Check(object->Store(OdDEEP), "Store");
        Check(base->CommitTransaction(), "CommitTransaction");
        // The segments are working objects: they don't go through Made, so they are neither
        // assigned to the base nor stored, and the destructor forgets them by name.
        roadSegment = new FSegment(roadway, roadEnds[0], roadEnds[1]);
        receiverSegment = new FSegment(receiver, spot, spot);
        // This point serves only to build the reference ray. It is not in made, so it is released
        // here.
        auto* from = new FPoint(0.0f, 0.0f, 0.0f, 1);
        reference = new FSegment(from, spot);
        from->Forget();
        for (size_t i = 0; i < lines.size(); ++i)
            crossed.push_back(new FSegment(lines[i], ends[2 * i], ends[2 * i + 1]));
    }

    std::vector<OdObject*> made;
};

// Times are in microseconds. The SQLite rounds leave bridge and engineCode at 0.
struct RecordTimes {
    double store = 0, sort = 0, remove = 0, bridge = 0;
    int engineCode = 0;
};

// Sets a condition on the second member before the sort, the counterpart of the WHERE in
// selectLegs. The first nonzero code skips the remaining steps and is returned.
int SortLegs(FLegIndirectLSet& legs) {
    FLegQuery query(nullptr, nullptr, 0);
    int r = query.SetSecondMember(0.0f, 5);
    if (r == 0) r = query.SortBySecondMember(0, -1, -1, 0);
    OdLockSpec lock(OdLOCK_NONE, OdFLAT);
    OdWatchSpec watch(0, OdFLAT);
    return r == 0 ? legs.Query(&query, nullptr, &lock, &watch) : r;
}

int SortIntersects(FIntersectIndirectLSet& set) {
    FIntersectQuery query(nullptr, nullptr, 0);
    int r = query.SortBySecondMember(0, -1, -1, 0);
    OdLockSpec lock(OdLOCK_NONE, OdFLAT);
    OdWatchSpec watch(0, OdFLAT);
    return r == 0 ? set.Query(&query, nullptr, &lock, &watch) : r;
}

// The receiver's record is the last after the sort: it stands 5 ft above the ground.
void RaiseReceiver(FIntersectPackage* package) {
    // The receiver's record has position 1 and the others stay below it, so the sort must come
    // first. A package holds at least two records, so the index can't be negative.
    FIntersect* last = nullptr;
    Check(package->intersects.Get(last, package->intersects.GetNum() - 1, OdSTART), "Get");
    last->topElevation = 5.0f;
    package->intersects.Unget(last);
}

// One round: count legs and count intersections (half in each package, the roadway record at 0
// and the receiver's at 1 among them), sorted, handed to the bridge, deleted.
RecordTimes RecordRound(Run& run, GVSAcousticTriangle& bridge, int count) {
    RecordTimes times;
    Sequence sequence;
    FLegIndirectLSet legs(run.base, 0);
    FIntersectPackage* packages[2] = {new FIntersectPackage(), new FIntersectPackage()};
    for (FIntersectPackage* package : packages) {
        package->roadwaySegment = run.roadSegment;
        package->length = 164.0f;
    }
    // The roadway and receiver records are added in any case, so two is the least. A count of 10
    // gives 5 in each package: the roadway, three terrain crossings and the receiver.
    const int perPackage = std::max(2, count / 2);

    Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        // The first two legs are the ends of the roadway, at 0 and 1, and have no segment. The
        // rest go round the eight terrain segments: leg 9 takes crossed[1].
        FSegment* segment = i < 2 ? nullptr : run.crossed[i % run.crossed.size()];
        const float roadway = i == 0 ? 0.0f : i == 1 ? 1.0f : sequence.Next();
        Check(AddLeg(run.base, &legs, segment, roadway, sequence.Next(), sequence.Next()), "AddLeg");
    }
    for (FIntersectPackage* package : packages) {
        Check(AddIntersect(run.base, &package->intersects, run.roadSegment, 0.0f, 0.5f, run.reference),
              "AddIntersect");
        for (int i = 2; i < perPackage; ++i) {
            FSegment* segment = run.crossed[i % run.crossed.size()];
            // Keeps terrain crossings from 0.02 to about 0.98, clear of the roadway at 0 and the
            // receiver at 1, so the sorted order of the two ends is fixed.
            const float ray = 0.02f + 0.96f * sequence.Next();
            Check(AddIntersect(run.base, &package->intersects, segment, ray, 0.5f, run.reference),
                  "AddIntersect");
        }
        Check(AddIntersect(run.base, &package->intersects, run.receiverSegment, 1.0f, 0.0f, nullptr),
              "AddIntersect");
    }
    times.store = MicrosSince(start);

    start = Clock::now();
    Check(SortLegs(legs), "FLegQuery sort");
    for (FIntersectPackage* package : packages) Check(SortIntersects(package->intersects), "FIntersectQuery sort");
    times.sort = MicrosSince(start);

    // Done between the timed spans, so it counts neither as sorting nor as bridge time.
    for (FIntersectPackage* package : packages) RaiseReceiver(package);
    float results[3][kBandCount];
    start = Clock::now();
    bridge.UseLegs(packages[0], packages[1]);
    // The code is not checked but printed in the table, so a nonzero one doesn't stop the run. The
    // results themselves are not read; only the time is wanted.
    times.engineCode = bridge.CalcAttenuations(results);
    times.bridge = MicrosSince(start);
    // The bridge lets go of its packages (it would at the next legs) before they are deleted.
    bridge.UseLegs(nullptr, nullptr);

    start = Clock::now();
    const int deleted = DeleteLegList(&legs);
    // This is the value expected here, so Check doesn't fit: any other result, 0 included, ends
    // the program.
    if (deleted != -2005) Fail("DeleteLegList", deleted);
    for (FIntersectPackage* package : packages) {
        Check(DeletePackageIntersections(package), "DeletePackageIntersections");
        Check(package->intersects.Clear(), "Clear");
    }
    times.remove = MicrosSince(start);
    // Releasing the packages themselves comes after the last reading of the clock and is not
    // counted.
    for (FIntersectPackage* package : packages) package->Forget();
    return times;
}

// SQLite: the same records in two tables, in one transaction.
class SqliteStore {
public:
    // The tables must be created before the statements are prepared, because SQLite compiles a
    // statement against the existing schema.
    explicit SqliteStore(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("sqlite3_open", -1);
        Exec("CREATE TABLE legs(id INTEGER PRIMARY KEY, segment INTEGER, roadway REAL, ray REAL, along REAL)");
        Exec("CREATE TABLE intersects(id INTEGER PRIMARY KEY, package INTEGER, segment INTEGER, ray REAL, "
             "along REAL, angle REAL, flags INTEGER, ground REAL, top REAL)");
        Prepare(insertLeg, "INSERT INTO legs(segment, roadway, ray, along) VALUES(?, ?, ?, ?)");
        Prepare(insertIntersect,
                "INSERT INTO intersects(package, segment, ray, along, angle, flags, ground, top) "
                "VALUES(?, ?, ?, ?, 1.57, 8, 0, 0)");
        Prepare(selectLegs, "SELECT segment, roadway, ray, along FROM legs WHERE roadway >= 0 ORDER BY roadway");
        Prepare(selectIntersects,
                "SELECT segment, ray, along, angle, flags, ground, top FROM intersects WHERE package = ? "
                "ORDER BY ray");
    }
    // Statements are finalized first, since sqlite3_close refuses to close a connection that still
    // has some. Finalizing a null pointer does nothing.
    ~SqliteStore() {
        for (sqlite3_stmt* statement : {insertLeg, insertIntersect, selectLegs, selectIntersects})
            sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    RecordTimes Round(int count) {
        RecordTimes times;
        Sequence sequence;
        const int perPackage = std::max(2, count / 2);
        Clock::time_point start = Clock::now();
        // The transaction spans the inserts, reads and deletes, so the cost of the commit falls in
        // the delete column. The tables are empty again at its end, ready for the next round.
        Exec("BEGIN");
        for (int i = 0; i < count; ++i) {
            // 0 stands for the missing segment of the first two legs; the terrain segments are
            // numbered 1 to 8.
            sqlite3_bind_int(insertLeg, 1, i < 2 ? 0 : 1 + i % 8);
            sqlite3_bind_double(insertLeg, 2, i == 0 ? 0.0 : i == 1 ? 1.0 : sequence.Next());
            sqlite3_bind_double(insertLeg, 3, sequence.Next());
            sqlite3_bind_double(insertLeg, 4, sequence.Next());
            Step(insertLeg);
        }
        for (int package = 0; package < 2; ++package) {
            for (int i = 0; i < perPackage; ++i) {
                // Draws a value only for the records between the two ends, as RecordRound does, so
                // both take equally many from the sequence.
                const double ray = i == 0 ? 0.0 : i == perPackage - 1 ? 1.0 : 0.02 + 0.96 * sequence.Next();
                sqlite3_bind_int(insertIntersect, 1, package);
                sqlite3_bind_int(insertIntersect, 2, 1 + i % 8);
                sqlite3_bind_double(insertIntersect, 3, ray);
                sqlite3_bind_double(insertIntersect, 4, 0.5);
                Step(insertIntersect);
            }
        }
        times.store = MicrosSince(start);
        start = Clock::now();
        double sum = 0.0;
        sum += ReadAll(selectLegs);
        for (int package = 0; package < 2; ++package) {
            sqlite3_bind_int(selectIntersects, 1, package);
            sum += ReadAll(selectIntersects);
        }
        times.sort = MicrosSince(start);
        start = Clock::now();
        // Without a WHERE clause SQLite can empty a table as a whole instead of row by row, which
        // matters when comparing this column with the run database.
        Exec("DELETE FROM legs");
        Exec("DELETE FROM intersects");
        Exec("COMMIT");
        times.remove = MicrosSince(start);
        // No stored value is negative, so this doesn't fire; it gives the sum a use.
        if (sum < 0.0) Fail("read", -1);
        return times;
    }

private:
    void Exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", sql, message ? message : "");
            // SQLite allocated the message, so its own function must free it, and before Fail,
            // which doesn't return.
            sqlite3_free(message);
            Fail("sqlite3_exec", -1);
        }
    }
    void Prepare(sqlite3_stmt*& statement, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) Fail("sqlite3_prepare_v2", -1);
    }
    // For statements without result rows, which finish in one step. The reset allows the next run
    // but keeps the bound values, so callers bind whatever changes.
    static void Step(sqlite3_stmt* statement) {
        if (sqlite3_step(statement) != SQLITE_DONE) Fail("sqlite3_step", -1);
        sqlite3_reset(statement);
    }
    // Reads every row as the calculation reads its records; the sum keeps the reads.
    static double ReadAll(sqlite3_stmt* statement) {
        double sum = 0.0;
        int r = 0;
        while ((r = sqlite3_step(statement)) == SQLITE_ROW)
            for (int column = 0; column < sqlite3_column_count(statement); ++column)
                sum += sqlite3_column_double(statement, column);
        // The loop stops on anything but a row; only SQLITE_DONE means that all rows were read.
        if (r != SQLITE_DONE) Fail("sqlite3_step", r);
        sqlite3_reset(statement);
        return sum;
    }

    sqlite3* db = nullptr;
    sqlite3_stmt* insertLeg = nullptr;
    sqlite3_stmt* insertIntersect = nullptr;
    sqlite3_stmt* selectLegs = nullptr;
    sqlite3_stmt* selectIntersects = nullptr;
};

// Takes the median of each column by itself, so the figures of one row may come from different
// rounds. The engine code is that of the last round.
template <class RoundFn>
RecordTimes Medians(int rounds, RoundFn round) {
    std::vector<double> store, sort, remove, bridge;
    RecordTimes last;
    for (int i = 0; i < rounds; ++i) {
        last = round();
        store.push_back(last.store);
        sort.push_back(last.sort);
        remove.push_back(last.remove);
        bridge.push_back(last.bridge);
    }
    return RecordTimes{Median(store), Median(sort), Median(remove), Median(bridge), last.engineCode};
}

void PrintRow(const char* store, int count, const RecordTimes& t, bool withBridge) {
    const double records = t.store + t.sort + t.remove;
    std::printf("%-14s %6d %11.1f %11.1f %11.1f %11.1f", store, count, t.store, t.sort, t.remove, records);
    // The share is records over records plus bridge: 300 and 100 microseconds give 75%.
    if (withBridge)
        std::printf(" %11.1f %6.1f%%  (engine %d)", t.bridge, 100.0 * records / (records + t.bridge),
                    t.engineCode);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    // Declared first and so destroyed last, after the bridge and the SQLite stores, whose file
    // lies in its directory.
    Run run;
    FPreferences preferences;
    GVSAcousticTriangle bridge(preferences, nullptr);
    const std::filesystem::path sqliteFile = run.dir / "records.sqlite";

    std::printf("microseconds per sub-segment (median of rounds); N legs and N intersections\n");
    std::printf("%-14s %6s %11s %11s %11s %11s %11s %7s\n", "store", "N", "store", "sort", "delete",
                "records", "bridge", "share");
    for (int count : {10, 100, 1000}) {
        // At scale 1 this gives 200, 20 and 3 rounds; the last would be 2 without the minimum. An
        // argument that isn't a number reads as 0 and gives 3 rounds throughout.
        const int rounds = std::max(3, static_cast<int>(scale * 2000 / count));
        PrintRow("run database", count, Medians(rounds, [&] { return RecordRound(run, bridge, count); }), true);
        {
            SqliteStore memory(":memory:");
            PrintRow("sqlite memory", count, Medians(rounds, [&] { return memory.Round(count); }), false);
        }
        {
            // The file of the previous count still has its tables, on which CREATE TABLE would
            // fail. On the first pass there is nothing to remove, which is no error.
            std::filesystem::remove(sqliteFile);
            SqliteStore file(sqliteFile.string());
            PrintRow("sqlite file", count, Medians(rounds, [&] { return file.Round(count); }), false);
        }
    }
    return 0;
}
