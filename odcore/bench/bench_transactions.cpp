// An empty transaction, begun and committed, over one database: a kernel transaction with one
// shadow resource (its database counts as open; nothing is written, so neither file transaction
// nor storage manager is involved), beside SQLite's BEGIN/COMMIT on an opened file and LMDB's
// write transaction begun and committed without changes. Each side runs its own loop; Google
// Benchmark reports the time per begin-and-commit pair.

#include <benchmark/benchmark.h>

#include <odcore/odbase.h>
#include <odcore/odinit.h>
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

}  // namespace

BENCHMARK(KernelBeginCommit);
BENCHMARK(SqliteBeginCommit);
BENCHMARK(LmdbBeginCommit);
