// An empty transaction, begun and committed, over one database: a kernel transaction with one
// shadow resource (its database counts as open; nothing is written, so neither file transaction
// nor storage manager is involved), beside SQLite's BEGIN/COMMIT on an opened file and LMDB's
// write transaction begun and committed without changes. Each side runs its own loop; Google
// Benchmark reports the time per begin-and-commit pair.
//
// Opening and closing a database: the root's GetBase and UngetBase of a database made before the
// loop (data file, recovery check, administration object, root-class indexes), beside
// sqlite3_open_v2/sqlite3_close of an existing file and mdb_env_open/mdb_env_close of an existing
// environment; the time per open-and-close pair.

#include <benchmark/benchmark.h>

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odmemorydict.h>
#include <odcore/odparams.h>
#include <odcore/odtransaction.h>

#include <lmdb.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A private directory for one benchmark, removed at its end.
class ScratchDir {
public:
    ScratchDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "odbench-XXXXXX").string();
        if (mkdtemp(templ.data())) path = templ;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string File(const char* name) const { return (std::filesystem::path(path) / name); }
    bool Ok() const { return !path.empty(); }

    std::string path;
};

// A handle whose database counts as open for the transaction layer.
class OpenedBase : public OdBase {
public:
    OpenedBase() {
        Connect(OdString(""));
        logicalName = OdString("bench");
        physicalName = OdString("/bench");
        dbName = physicalName;
        state = OdOPENED;
        (*ODAX())->ListBase(this);
    }
};

void KernelBeginCommit(benchmark::State& state) {
    ScratchDir dir;
    const std::string config = dir.File("odax.cfg");
    std::ofstream(config) << "";
    OdParameterList params;
    params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
    if (!dir.Ok() || InitODAX(OdEXPLICIT_TRANSACTIONS, params, 0) != 1) {
        state.SkipWithError("kernel did not start");
        return;
    }
    {
        OpenedBase base;
        OdTransaction transaction("bench");
        transaction.RegisterResource(&base, nullptr);
        (*OdRoot::RootCell())->SetCurrentTransaction(&transaction);
        for (auto _ : state) {
            if (transaction.Begin() != 1 || transaction.Commit() != 0) {
                state.SkipWithError("begin or commit failed");
                break;
            }
        }
        (*OdRoot::RootCell())->SetCurrentTransaction(nullptr);
    }
    while (DeinitODAX() > 0) {
    }
}

void SqliteBeginCommit(benchmark::State& state) {
    ScratchDir dir;
    sqlite3* db = nullptr;
    if (!dir.Ok() || sqlite3_open_v2(dir.File("bench.db").c_str(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                     nullptr) != SQLITE_OK) {
        state.SkipWithError("sqlite3_open_v2 failed");
        sqlite3_close(db);
        return;
    }
    for (auto _ : state) {
        if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            state.SkipWithError("BEGIN or COMMIT failed");
            break;
        }
    }
    sqlite3_close(db);
}

void LmdbBeginCommit(benchmark::State& state) {
    ScratchDir dir;
    MDB_env* env = nullptr;
    if (!dir.Ok() || mdb_env_create(&env) != 0 || mdb_env_open(env, dir.path.c_str(), 0, 0600) != 0) {
        state.SkipWithError("mdb_env_open failed");
        if (env) mdb_env_close(env);
        return;
    }
    for (auto _ : state) {
        MDB_txn* txn = nullptr;
        if (mdb_txn_begin(env, nullptr, 0, &txn) != 0 || mdb_txn_commit(txn) != 0) {
            state.SkipWithError("mdb_txn_begin or mdb_txn_commit failed");
            break;
        }
    }
    mdb_env_close(env);
}

void KernelOpenClose(benchmark::State& state) {
    ScratchDir dir;
    const std::string config = dir.File("odax.cfg");
    std::ofstream(config) << "";
    OdParameterList params;
    params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
    if (!dir.Ok() || InitODAX(OdHANDLE_TRANSACTIONS, params, 0) != 1) {
        state.SkipWithError("kernel did not start");
        return;
    }
    OdRoot* root = *OdRoot::RootCell();
    root->GetConfig()->Set(OdString("defaultDatabasePath"), OdString(dir.path.c_str()));
    root->GetConfig()->Set(OdString("createAllIndexes"), OdString("0"));
    // The kernel's end destroys the listed dictionary.
    auto* dict = new OdClassDict();
    bool ready = OdBuildMemoryDictionary(*dict) == 0;
    if (ready) {
        OdBase creator;
        ready = creator.Connect(OdString("")) == 0 &&
                creator.Create(OdString("bench"), 0, 0, nullptr) == 0 && creator.Close() == 0;
    }
    if (!ready) state.SkipWithError("the database was not made");
    for (auto _ : state) {
        if (!ready) break;
        OdBase* handle = nullptr;
        if (root->GetBase(OdString(""), OdString("bench"), handle, 0, dict) != 1 ||
            root->UngetBase(handle) != 0) {
            state.SkipWithError("GetBase or UngetBase failed");
            break;
        }
    }
    while (DeinitODAX() > 0) {
    }
}

void SqliteOpenClose(benchmark::State& state) {
    ScratchDir dir;
    const std::string file = dir.File("bench.db");
    sqlite3* db = nullptr;
    const bool made = dir.Ok() &&
                      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                      nullptr) == SQLITE_OK &&
                      sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!made) state.SkipWithError("the database was not made");
    for (auto _ : state) {
        if (!made) break;
        db = nullptr;
        // A statement reads the schema, which an open alone defers.
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
                SQLITE_OK) {
            state.SkipWithError("sqlite3_open_v2 failed");
            sqlite3_close(db);
            break;
        }
        sqlite3_close(db);
    }
}

void LmdbOpenClose(benchmark::State& state) {
    ScratchDir dir;
    MDB_env* env = nullptr;
    bool made = dir.Ok() && mdb_env_create(&env) == 0 && mdb_env_open(env, dir.path.c_str(), 0, 0600) == 0;
    if (env) mdb_env_close(env);
    if (!made) state.SkipWithError("the environment was not made");
    for (auto _ : state) {
        if (!made) break;
        env = nullptr;
        if (mdb_env_create(&env) != 0 || mdb_env_open(env, dir.path.c_str(), 0, 0600) != 0) {
            state.SkipWithError("mdb_env_open failed");
            if (env) mdb_env_close(env);
            break;
        }
        mdb_env_close(env);
    }
}

}  // namespace

BENCHMARK(KernelOpenClose);
BENCHMARK(SqliteOpenClose);
BENCHMARK(LmdbOpenClose);
BENCHMARK(KernelBeginCommit);
BENCHMARK(SqliteBeginCommit);
BENCHMARK(LmdbBeginCommit);
