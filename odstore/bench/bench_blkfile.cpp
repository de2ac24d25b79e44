// Block files against SQLite (one BLOB table, WAL, synchronous FULL) and LMDB: 10^5 records of
// 64 B, 1 KB and 16 KB stored, read, updated and deleted in transactions of 1,000. Reports
// operations per second and the bytes handed to write calls per byte committed.

#include <odstore/blkfile.h>
#include <odstore/ftrans.h>

#include <odtypes/odstring.h>

#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr uint32_t kRecords = 100000;
constexpr uint32_t kBatch = 1000;

// Bytes this process passed to write calls so far.
uint64_t WrittenBytes() {
    std::ifstream in("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (in >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

struct Dir {
    Dir() {
        std::string t = (std::filesystem::temp_directory_path() / "blkbench-XXXXXX").string();
        path = ::mkdtemp(t.data()) ? t : "";
    }
    ~Dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

void Report(benchmark::State& state, uint64_t ops, uint64_t written, uint64_t committed) {
    state.counters["ops/s"] = benchmark::Counter(static_cast<double>(ops), benchmark::Counter::kIsRate);
    state.counters["written/committed"] =
        committed ? static_cast<double>(written) / static_cast<double>(committed) : 0.0;
}

void BlockFile(benchmark::State& state) {
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    std::vector<unsigned char> data(size, 0x5A), back(size);
    for (auto _ : state) {
        Dir dir;
        FileTransactionManager tm;
        tm.RecoveryFileNameEx(OdString(dir.path.c_str()), 1);
        tm.Recover(OdString(dir.path.c_str()));
        tm.SetRecoveryMode(1);
        BlkCreateParam* p = new BlkCreateParam();
        p->modeFlags = 0x3;
        p->clusterSize = size >= 16384 ? 4096 : (size >= 1024 ? 512 : 64);
        p->growSize = 2048;
        blkh_t* h = nullptr;
        if (BlkGen(&h, (dir.path + "/objects.dat").c_str(), p, &tm) != 0) {
            state.SkipWithError("BlkGen failed");
            break;
        }
        BlkFreeParam(h, p);
        std::vector<uint32_t> ids(kRecords, 0);
        const uint64_t w0 = WrittenBytes();
        uint64_t ops = 0, committed = 0;
        auto batches = [&](auto&& op) {
            for (uint32_t i = 0; i < kRecords; i += kBatch) {
                tm.Begin(0);
                for (uint32_t k = i; k < i + kBatch; ++k) op(k);
                tm.Commit(0);
            }
            ops += kRecords;
        };
        batches([&](uint32_t k) { BlkNew(h, &ids[k], data.data(), size, 0); });
        committed += uint64_t{kRecords} * size;
        batches([&](uint32_t k) {
            uint32_t len = 0;
            BlkRead(h, ids[k], size, back.data(), &len, 0);
        });
        batches([&](uint32_t k) { BlkWrite(h, ids[k], data.data(), size, 0); });
        committed += uint64_t{kRecords} * size;
        batches([&](uint32_t k) { BlkDelet(h, ids[k]); });
        BlkClose(h);
        Report(state, ops, WrittenBytes() - w0, committed);
    }
}

void Sqlite(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    std::vector<unsigned char> data(size, 0x5A);
    for (auto _ : state) {
        Dir dir;
        sqlite3* db = nullptr;
        sqlite3_open((dir.path + "/bench.db").c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                         "CREATE TABLE r(id INTEGER PRIMARY KEY, v BLOB);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt *ins, *sel, *upd, *del;
        sqlite3_prepare_v2(db, "INSERT INTO r(id, v) VALUES(?, ?)", -1, &ins, nullptr);
        sqlite3_prepare_v2(db, "SELECT v FROM r WHERE id = ?", -1, &sel, nullptr);
        sqlite3_prepare_v2(db, "UPDATE r SET v = ? WHERE id = ?", -1, &upd, nullptr);
        sqlite3_prepare_v2(db, "DELETE FROM r WHERE id = ?", -1, &del, nullptr);
        const uint64_t w0 = WrittenBytes();
        uint64_t ops = 0, committed = 0;
        auto batches = [&](auto&& op) {
            for (uint32_t i = 0; i < kRecords; i += kBatch) {
                sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
                for (uint32_t k = i; k < i + kBatch; ++k) op(static_cast<int64_t>(k) + 1);
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            }
            ops += kRecords;
        };
        auto run = [](sqlite3_stmt* s) {
            while (sqlite3_step(s) == SQLITE_ROW) {
            }
            sqlite3_reset(s);
        };
        batches([&](int64_t k) {
            sqlite3_bind_int64(ins, 1, k);
            sqlite3_bind_blob(ins, 2, data.data(), size, SQLITE_STATIC);
            run(ins);
        });
        committed += uint64_t{kRecords} * size;
        batches([&](int64_t k) {
            sqlite3_bind_int64(sel, 1, k);
            if (sqlite3_step(sel) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_blob(sel, 0));
            sqlite3_reset(sel);
        });
        batches([&](int64_t k) {
            sqlite3_bind_blob(upd, 1, data.data(), size, SQLITE_STATIC);
            sqlite3_bind_int64(upd, 2, k);
            run(upd);
        });
        committed += uint64_t{kRecords} * size;
        batches([&](int64_t k) {
            sqlite3_bind_int64(del, 1, k);
            run(del);
        });
        for (sqlite3_stmt* s : {ins, sel, upd, del}) sqlite3_finalize(s);
        sqlite3_close(db);
        Report(state, ops, WrittenBytes() - w0, committed);
    }
}

void Lmdb(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> data(size, 0x5A);
    for (auto _ : state) {
        Dir dir;
        MDB_env* env = nullptr;
        mdb_env_create(&env);
        mdb_env_set_mapsize(env, size_t{8} << 30);
        if (mdb_env_open(env, dir.path.c_str(), 0, 0600) != 0) {
            state.SkipWithError("mdb_env_open failed");
            mdb_env_close(env);
            break;
        }
        MDB_dbi dbi = 0;
        {
            MDB_txn* t = nullptr;
            mdb_txn_begin(env, nullptr, 0, &t);
            mdb_dbi_open(t, nullptr, MDB_INTEGERKEY, &dbi);
            mdb_txn_commit(t);
        }
        const uint64_t w0 = WrittenBytes();
        uint64_t ops = 0, committed = 0;
        auto batches = [&](bool readOnly, auto&& op) {
            for (uint32_t i = 0; i < kRecords; i += kBatch) {
                MDB_txn* t = nullptr;
                mdb_txn_begin(env, nullptr, readOnly ? MDB_RDONLY : 0, &t);
                for (uint32_t k = i; k < i + kBatch; ++k) op(t, k);
                mdb_txn_commit(t);
            }
            ops += kRecords;
        };
        auto put = [&](MDB_txn* t, uint32_t k) {
            MDB_val key{sizeof k, &k}, val{size, data.data()};
            mdb_put(t, dbi, &key, &val, 0);
        };
        batches(false, put);
        committed += uint64_t{kRecords} * size;
        batches(true, [&](MDB_txn* t, uint32_t k) {
            MDB_val key{sizeof k, &k}, val{};
            mdb_get(t, dbi, &key, &val);
            benchmark::DoNotOptimize(val.mv_data);
        });
        batches(false, put);
        committed += uint64_t{kRecords} * size;
        batches(false, [&](MDB_txn* t, uint32_t k) {
            MDB_val key{sizeof k, &k};
            mdb_del(t, dbi, &key, nullptr);
        });
        mdb_env_close(env);
        Report(state, ops, WrittenBytes() - w0, committed);
    }
}

}  // namespace

BENCHMARK(BlockFile)->Arg(64)->Arg(1024)->Arg(16384)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite)->Arg(64)->Arg(1024)->Arg(16384)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Lmdb)->Arg(64)->Arg(1024)->Arg(16384)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
