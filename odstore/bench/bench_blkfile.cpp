// Block files against SQLite (one BLOB table, WAL, synchronous FULL), LMDB and Berkeley DB (btree
// under transactions, durable commits): 10^5 or 10^6 records stored, looked up in ascending and
// in a random order (the same for every engine), scanned through the handle that stored them and
// through one just opened (the fastest of twenty passes each), updated (with other bytes) and
// deleted in transactions of 1,000, then 1,000 transactions of one insert each.
// Every engine commits durably. Each phase is reported as operations per second; beside them the
// syncs per commit (fsync and fdatasync calls of the whole process, counted here) and the bytes
// handed to write calls per byte committed. A failing call of any engine stops its run with an
// error, so that a broken engine is never timed as a fast one. After all runs a table gives the
// block file's figures as ratios to each peer's from the same run.

#include <odstore/blkfile.h>
#include <odstore/ftrans.h>

#include <odtypes/odstring.h>

#include <benchmark/benchmark.h>
#include <db.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

// Every sync of the process passes through here: the libraries' calls bind to these.
namespace {
std::atomic<uint64_t> syncCalls{0};
}
extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
    ++syncCalls;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
    ++syncCalls;
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
extern "C" __attribute__((visibility("default"))) int msync(void* address, size_t length, int flags) {
    if (flags & MS_SYNC) ++syncCalls;
    return static_cast<int>(::syscall(SYS_msync, address, length, flags));
}

namespace {

constexpr uint32_t kBatch = 1000;
constexpr int kScanPasses = 20;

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

using Clock = std::chrono::steady_clock;

// The phases of one engine. Each phase returns false after a failed call, with the reason in
// error; the run then reports the error instead of figures.
struct Engine {
    virtual ~Engine() = default;
    virtual bool Open(const std::string& dir, uint32_t size, uint32_t records) = 0;
    virtual bool Insert(uint32_t first, uint32_t count) = 0;  // one transaction
    virtual bool Lookup(const uint32_t* keys, uint32_t count) = 0;  // one transaction
    virtual bool Scan(uint64_t* records) = 0;
    // Closes the store and opens it again (not timed): nothing of it is held in the process.
    virtual bool Reopen() = 0;
    virtual bool Update(uint32_t first, uint32_t count) = 0;
    virtual bool Delete(uint32_t first, uint32_t count) = 0;
    // Closes the store (not timed): where closing makes data durable, its failure counts.
    virtual bool Close() { return true; }
    std::string error;
    std::vector<unsigned char> data;  // the bytes of every record stored
    bool Fail(const std::string& what, long long code) {
        error = what + " failed: " + std::to_string(code);
        return false;
    }
};

// The figures of every finished run: (record size, records) -> engine -> counter -> value.
using Figures = std::map<std::string, double>;
std::map<std::pair<uint32_t, uint32_t>, std::map<std::string, Figures>> results;

constexpr const char* kBlockFile = "BlockFile";
constexpr const char* kPeers[] = {"Lmdb", "Sqlite", "BerkeleyDb"};

// The block file's operations per second divided by each peer's, per phase, for every record
// size and count that the block file and at least one peer ran.
void PrintRatios() {
    bool header = false;
    for (const auto& [shape, engines] : results) {
        const auto own = engines.find(kBlockFile);
        if (own == engines.end()) continue;
        if (!header) {
            std::printf("\nBlock file / peer, operations per second (above 1: the block file is faster;"
                        " SQLite in WAL mode, synchronous=FULL)\n");
            std::printf("%6s %8s  %-14s", "size", "records", "phase");
            for (const char* peer : kPeers) std::printf(" %10s", peer);
            std::printf("\n");
            header = true;
        }
        for (const auto& [counter, value] : own->second) {
            if (counter.size() < 2 || counter.compare(counter.size() - 2, 2, "/s") != 0) continue;
            std::printf("%6u %8u  %-14s", shape.first, shape.second, counter.c_str());
            for (const char* peer : kPeers) {
                const auto other = engines.find(peer);
                const auto figure = other == engines.end() ? Figures::const_iterator{}
                                                           : other->second.find(counter);
                if (other == engines.end() || figure == other->second.end() || figure->second <= 0)
                    std::printf(" %10s", "-");
                else
                    std::printf(" %10.2f", value / figure->second);
            }
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

void Run(benchmark::State& state, const char* engine, const std::function<Engine*()>& make) {
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    const uint32_t records = static_cast<uint32_t>(state.range(1));
    constexpr uint32_t singles = 1000;
    // The keys in ascending and in a random order, the same order for every engine.
    std::vector<uint32_t> ascending(records), shuffled(records);
    for (uint32_t k = 0; k < records; ++k) ascending[k] = shuffled[k] = k;
    std::mt19937 rng(20261215);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    for (auto _ : state) {
        Dir dir;
        std::unique_ptr<Engine> e(make());
        if (!e->Open(dir.path, size, records)) {
            state.SkipWithError(e->error.c_str());
            break;
        }
        const uint64_t w0 = WrittenBytes();
        uint64_t commits = 0, committed = 0;
        constexpr int kPhases = 8;
        double seconds[kPhases] = {};
        uint64_t syncs[2] = {};
        bool ok = true;
        auto batches = [&](int phase, bool (Engine::*op)(uint32_t, uint32_t)) {
            const auto t0 = Clock::now();
            const uint64_t s0 = syncCalls;
            for (uint32_t i = 0; i < records && ok; i += kBatch, ++commits)
                ok = ((*e).*op)(i, kBatch);
            seconds[phase] = std::chrono::duration<double>(Clock::now() - t0).count();
            if (phase == 0) syncs[0] = syncCalls - s0;
        };
        auto lookups = [&](int phase, const std::vector<uint32_t>& keys) {
            const auto t0 = Clock::now();
            for (uint32_t i = 0; i < records && ok; i += kBatch)
                ok = e->Lookup(keys.data() + i, std::min(kBatch, records - i));
            seconds[phase] = std::chrono::duration<double>(Clock::now() - t0).count();
        };
        // A scan takes a few milliseconds, where one lost time slice on a busy machine counts:
        // the fastest of several passes is kept, each pass of a cold scan through a store
        // opened again just before (not timed). Five passes were too few on a machine loaded by
        // other work: the fastest of them still moved by half from one run to the next (the
        // block file's cold scan, which waits on a second thread, more than LMDB's), so that
        // the ratio between them said more about the load than about the engines.
        auto scan = [&](int phase, bool reopen) {
            seconds[phase] = 0;
            for (int pass = 0; pass < kScanPasses && ok; ++pass) {
                if (reopen) ok = e->Reopen();
                if (!ok) break;
                const auto t0 = Clock::now();
                uint64_t seen = 0;
                ok = e->Scan(&seen);
                if (ok && seen != records) ok = e->Fail("scan count " + std::to_string(seen), -1);
                const double took = std::chrono::duration<double>(Clock::now() - t0).count();
                if (pass == 0 || took < seconds[phase]) seconds[phase] = took;
            }
        };
        batches(0, &Engine::Insert);
        committed += uint64_t{records} * size;
        if (ok) lookups(1, ascending);
        if (ok) lookups(6, shuffled);
        if (ok) scan(2, false);
        if (ok) scan(7, true);
        // Updates store other bytes, so that no engine can pass over an unchanged record.
        std::fill(e->data.begin(), e->data.end(), 0xA5);
        if (ok) batches(3, &Engine::Update);
        committed += uint64_t{records} * size;
        if (ok) batches(4, &Engine::Delete);
        if (ok) {
            // One insert per transaction: the cost of a commit itself.
            const auto t0 = Clock::now();
            const uint64_t s0 = syncCalls;
            for (uint32_t i = 0; i < singles && ok; ++i) ok = e->Insert(records + i, 1);
            seconds[5] = std::chrono::duration<double>(Clock::now() - t0).count();
            syncs[1] = syncCalls - s0;
            committed += uint64_t{singles} * size;
        }
        if (ok) ok = e->Close();
        if (!ok) {
            state.SkipWithError(e->error.c_str());
            break;
        }
        const uint64_t written = WrittenBytes() - w0;
        const char* names[kPhases] = {"insert/s", "lookup/s", "scan/s",        "update/s",
                                      "delete/s", "single/s", "randlookup/s", "coldscan/s"};
        for (int p = 0; p < kPhases; ++p)
            state.counters[names[p]] = (p == 5 ? singles : records) / seconds[p];
        state.counters["syncs/commit"] = double(syncs[0]) / (records / kBatch);
        state.counters["syncs/single"] = double(syncs[1]) / singles;
        state.counters["written/committed"] = double(written) / double(committed);
        Figures& figures = results[{size, records}][engine];
        for (const auto& [name, counter] : state.counters) figures[name] = counter.value;
    }
}

// ---- Block file ----

struct BlockFileEngine : Engine {
    FileTransactionManager tm;
    blkh_t* h = nullptr;
    std::vector<uint32_t> ids;
    std::vector<unsigned char> back;
    uint32_t size = 0;
    std::string path;

    ~BlockFileEngine() override {
        if (h) BlkClose(h);
    }
    bool Close() override {
        // The commits the recovery file still carries become durable in the data file here.
        const int r = BlkClose(h);
        h = nullptr;
        return r == 0 || Fail("BlkClose", r);
    }
    bool Open(const std::string& dir, uint32_t recordSize, uint32_t records) override {
        size = recordSize;
        data.assign(size, 0x5A);
        back.assign(size, 0);
        ids.assign(records + 1000, 0);
        path = dir + "/objects.dat";
        tm.RecoveryFileNameEx(OdString(dir.c_str()), 1);
        int r = tm.Recover(OdString(dir.c_str()));
        if (r != 0) return Fail("Recover", r);
        tm.SetRecoveryMode(1);
        BlkCreateParam* p = new BlkCreateParam();
        p->modeFlags = 0x3;
        p->clusterSize = size >= 16384 ? 4096 : (size >= 1024 ? 512 : 64);
        p->growSize = 2048;
        r = BlkGen(&h, path.c_str(), p, &tm);
        BlkFreeParam(h, p);
        return r == 0 || Fail("BlkGen", r);
    }
    bool Reopen() override {
        if (!Close()) return false;
        BlkOpenParam* p = new BlkOpenParam();
        p->modeFlags = 0x3;
        const int r = BlkOpen(&h, path.c_str(), p, &tm);
        BlkFreeParam(nullptr, p);
        return r == 0 || Fail("BlkOpen", r);
    }
    template <typename Op>
    bool Transaction(uint32_t first, uint32_t count, Op op, const uint32_t* keys = nullptr) {
        int r = tm.Begin(0);
        if (r != 1) return Fail("Begin", r);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t k = keys ? keys[i] : first + i;
            r = op(k);
            if (r != 0) {
                tm.Abort(0);
                return Fail("operation on record " + std::to_string(k), r);
            }
        }
        r = tm.Commit(0);
        return r == 0 || Fail("Commit", r);
    }
    bool Insert(uint32_t first, uint32_t count) override {
        return Transaction(first, count,
                           [&](uint32_t k) { return BlkNew(h, &ids[k], data.data(), size, 0); });
    }
    bool Lookup(const uint32_t* keys, uint32_t count) override {
        return Transaction(0, count, [&](uint32_t k) {
            uint32_t len = 0;
            const int r = BlkRead(h, ids[k], size, back.data(), &len, 0);
            return r == 0 && len == size ? 0 : (r != 0 ? r : -1);
        }, keys);
    }
    bool Scan(uint64_t* records) override {
        uint32_t len = 0, pos = 0;
        uint8_t kind = 0;
        int r = BlkFirst(h, size, back.data(), &len, &kind, &pos);
        while (r == 0) {
            if (len != size) return Fail("scan length", len);
            ++*records;
            kind = 0;
            r = BlkNext(h, size, back.data(), &len, &kind, &pos);
        }
        return r == BLK_ERR_BEYOND_END || Fail("BlkNext", r);
    }
    bool Update(uint32_t first, uint32_t count) override {
        return Transaction(first, count,
                           [&](uint32_t k) { return BlkWrite(h, ids[k], data.data(), size, 0); });
    }
    bool Delete(uint32_t first, uint32_t count) override {
        return Transaction(first, count, [&](uint32_t k) { return BlkDelet(h, ids[k]); });
    }
};

// ---- SQLite ----

struct SqliteEngine : Engine {
    sqlite3* db = nullptr;
    sqlite3_stmt *ins = nullptr, *sel = nullptr, *upd = nullptr, *del = nullptr, *all = nullptr;
    int size = 0;
    std::string path;

    ~SqliteEngine() override {
        for (sqlite3_stmt* s : {ins, sel, upd, del, all}) sqlite3_finalize(s);
        if (db) sqlite3_close(db);
    }
    bool Close() override {
        for (sqlite3_stmt** s : {&ins, &sel, &upd, &del, &all}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        const int r = sqlite3_close(db);
        if (r == SQLITE_OK) db = nullptr;
        return r == SQLITE_OK || Fail("sqlite3_close", r);
    }
    bool Exec(const char* sql) {
        const int r = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        return r == SQLITE_OK || Fail(sql, r);
    }
    bool Open(const std::string& dir, uint32_t recordSize, uint32_t) override {
        size = static_cast<int>(recordSize);
        data.assign(recordSize, 0x5A);
        path = dir + "/bench.db";
        return Connect() && Exec("CREATE TABLE r(id INTEGER PRIMARY KEY, v BLOB);") && Prepare();
    }
    bool Reopen() override { return Close() && Connect() && Prepare(); }
    bool Connect() {
        const int r = sqlite3_open(path.c_str(), &db);
        if (r != SQLITE_OK) return Fail("sqlite3_open", r);
        return Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    }
    bool Prepare() {
        int r;
        const std::pair<const char*, sqlite3_stmt**> statements[] = {
            {"INSERT INTO r(id, v) VALUES(?, ?)", &ins}, {"SELECT v FROM r WHERE id = ?", &sel},
            {"UPDATE r SET v = ? WHERE id = ?", &upd},   {"DELETE FROM r WHERE id = ?", &del},
            {"SELECT v FROM r", &all}};
        for (const auto& [sql, stmt] : statements) {
            r = sqlite3_prepare_v2(db, sql, -1, stmt, nullptr);
            if (r != SQLITE_OK) return Fail(sql, r);
        }
        return true;
    }
    template <typename Op>
    bool Transaction(uint32_t first, uint32_t count, Op op, const uint32_t* keys = nullptr) {
        if (!Exec("BEGIN")) return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t k = keys ? keys[i] : first + i;
            const int r = op(static_cast<int64_t>(k) + 1);
            if (r != SQLITE_DONE && r != SQLITE_ROW) {
                Exec("ROLLBACK");
                return Fail("statement on row " + std::to_string(k), r);
            }
        }
        return Exec("COMMIT");
    }
    static int Step(sqlite3_stmt* s) {
        const int r = sqlite3_step(s);
        sqlite3_reset(s);
        return r;
    }
    bool Insert(uint32_t first, uint32_t count) override {
        return Transaction(first, count, [&](int64_t k) {
            sqlite3_bind_int64(ins, 1, k);
            sqlite3_bind_blob(ins, 2, data.data(), size, SQLITE_STATIC);
            return Step(ins);
        });
    }
    bool Lookup(const uint32_t* keys, uint32_t count) override {
        return Transaction(0, count, [&](int64_t k) {
            sqlite3_bind_int64(sel, 1, k);
            int r = sqlite3_step(sel);
            if (r == SQLITE_ROW && sqlite3_column_bytes(sel, 0) != size) r = SQLITE_CORRUPT;
            if (r == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_blob(sel, 0));
            sqlite3_reset(sel);
            return r;
        }, keys);
    }
    bool Scan(uint64_t* records) override {
        int r;
        while ((r = sqlite3_step(all)) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_blob(all, 0));
            ++*records;
        }
        sqlite3_reset(all);
        return r == SQLITE_DONE || Fail("scan", r);
    }
    bool Update(uint32_t first, uint32_t count) override {
        return Transaction(first, count, [&](int64_t k) {
            sqlite3_bind_blob(upd, 1, data.data(), size, SQLITE_STATIC);
            sqlite3_bind_int64(upd, 2, k);
            const int r = Step(upd);
            return r == SQLITE_DONE && sqlite3_changes(db) != 1 ? SQLITE_NOTFOUND : r;
        });
    }
    bool Delete(uint32_t first, uint32_t count) override {
        return Transaction(first, count, [&](int64_t k) {
            sqlite3_bind_int64(del, 1, k);
            const int r = Step(del);
            return r == SQLITE_DONE && sqlite3_changes(db) != 1 ? SQLITE_NOTFOUND : r;
        });
    }
};

// ---- LMDB ----

struct LmdbEngine : Engine {
    MDB_env* env = nullptr;
    MDB_dbi dbi = 0;
    std::string path;

    ~LmdbEngine() override {
        if (env) mdb_env_close(env);
    }
    bool Open(const std::string& dir, uint32_t recordSize, uint32_t) override {
        data.assign(recordSize, 0x5A);
        path = dir;
        return OpenEnv();
    }
    bool Reopen() override {
        mdb_env_close(env);
        env = nullptr;
        return OpenEnv();
    }
    bool OpenEnv() {
        const std::string& dir = path;
        int r = mdb_env_create(&env);
        if (r != 0) return Fail("mdb_env_create", r);
        r = mdb_env_set_mapsize(env, size_t{8} << 30);
        if (r == 0) r = mdb_env_open(env, dir.c_str(), 0, 0600);
        if (r != 0) return Fail("mdb_env_open", r);
        MDB_txn* t = nullptr;
        r = mdb_txn_begin(env, nullptr, 0, &t);
        if (r == 0) r = mdb_dbi_open(t, nullptr, MDB_INTEGERKEY, &dbi);
        if (r == 0) return Commit(t);
        if (t) mdb_txn_abort(t);
        return Fail("mdb_dbi_open", r);
    }
    bool Commit(MDB_txn* t) {
        const int r = mdb_txn_commit(t);
        return r == 0 || Fail("mdb_txn_commit", r);
    }
    template <typename Op>
    bool Transaction(bool readOnly, uint32_t first, uint32_t count, Op op,
                     const uint32_t* keys = nullptr) {
        MDB_txn* t = nullptr;
        int r = mdb_txn_begin(env, nullptr, readOnly ? MDB_RDONLY : 0, &t);
        if (r != 0) return Fail("mdb_txn_begin", r);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t k = keys ? keys[i] : first + i;
            r = op(t, k);
            if (r != 0) {
                mdb_txn_abort(t);
                return Fail("operation on key " + std::to_string(k), r);
            }
        }
        return Commit(t);
    }
    int Put(MDB_txn* t, uint32_t k) {
        MDB_val key{sizeof k, &k}, val{data.size(), data.data()};
        return mdb_put(t, dbi, &key, &val, 0);
    }
    bool Insert(uint32_t first, uint32_t count) override {
        return Transaction(false, first, count, [&](MDB_txn* t, uint32_t k) { return Put(t, k); });
    }
    bool Lookup(const uint32_t* keys, uint32_t count) override {
        return Transaction(true, 0, count, [&](MDB_txn* t, uint32_t k) {
            MDB_val key{sizeof k, &k}, val{};
            const int r = mdb_get(t, dbi, &key, &val);
            if (r == 0 && val.mv_size != data.size()) return -1;
            benchmark::DoNotOptimize(val.mv_data);
            return r;
        }, keys);
    }
    bool Scan(uint64_t* records) override {
        MDB_txn* t = nullptr;
        int r = mdb_txn_begin(env, nullptr, MDB_RDONLY, &t);
        if (r != 0) return Fail("mdb_txn_begin", r);
        MDB_cursor* c = nullptr;
        r = mdb_cursor_open(t, dbi, &c);
        MDB_val key{}, val{};
        for (MDB_cursor_op op = MDB_FIRST; r == 0; op = MDB_NEXT) {
            r = mdb_cursor_get(c, &key, &val, op);
            if (r == 0) {
                benchmark::DoNotOptimize(val.mv_data);
                ++*records;
            }
        }
        if (c) mdb_cursor_close(c);
        mdb_txn_abort(t);
        return r == MDB_NOTFOUND || Fail("mdb_cursor_get", r);
    }
    bool Update(uint32_t first, uint32_t count) override { return Insert(first, count); }
    bool Delete(uint32_t first, uint32_t count) override {
        return Transaction(false, first, count, [&](MDB_txn* t, uint32_t k) {
            MDB_val key{sizeof k, &k};
            return mdb_del(t, dbi, &key, nullptr);
        });
    }
};

// ---- Berkeley DB ----

struct BdbEngine : Engine {
    DB_ENV* env = nullptr;
    DB* db = nullptr;
    std::vector<unsigned char> back;
    std::string path;

    ~BdbEngine() override {
        if (db) db->close(db, 0);
        if (env) env->close(env, 0);
    }
    bool Close() override {
        int r = db->close(db, 0);
        db = nullptr;
        const int e = env->close(env, 0);
        env = nullptr;
        if (r == 0) r = e;
        return r == 0 || Fail("close", r);
    }
    bool Open(const std::string& dir, uint32_t recordSize, uint32_t) override {
        data.assign(recordSize, 0x5A);
        back.assign(recordSize, 0);
        path = dir;
        return OpenEnv();
    }
    bool Reopen() override { return Close() && OpenEnv(); }
    bool OpenEnv() {
        const std::string& dir = path;
        int r = db_env_create(&env, 0);
        if (r != 0) return Fail("db_env_create", r);
        r = env->set_cachesize(env, 0, 64u << 20, 1);
        if (r == 0)
            r = env->open(env, dir.c_str(),
                          DB_CREATE | DB_INIT_TXN | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_LOCK |
                              DB_PRIVATE,
                          0600);
        if (r != 0) return Fail("DB_ENV->open", r);
        r = db_create(&db, env, 0);
        if (r == 0)
            r = db->open(db, nullptr, "bench.db", nullptr, DB_BTREE, DB_CREATE | DB_AUTO_COMMIT,
                         0600);
        return r == 0 || Fail("DB->open", r);
    }
    // Keys big-endian, so that the btree's order is the numbers' order.
    static void KeyOf(uint32_t k, unsigned char out[4]) {
        for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(k >> (24 - 8 * i));
    }
    template <typename Op>
    bool Transaction(uint32_t first, uint32_t count, Op op, const uint32_t* keys = nullptr) {
        DB_TXN* t = nullptr;
        int r = env->txn_begin(env, nullptr, &t, 0);
        if (r != 0) return Fail("txn_begin", r);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t k = keys ? keys[i] : first + i;
            unsigned char kb[4];
            KeyOf(k, kb);
            DBT key{};
            key.data = kb;
            key.size = 4;
            r = op(t, &key);
            if (r != 0) {
                t->abort(t);
                return Fail("operation on key " + std::to_string(k), r);
            }
        }
        r = t->commit(t, 0);
        return r == 0 || Fail("commit", r);
    }
    int Put(DB_TXN* t, DBT* key) {
        DBT val{};
        val.data = data.data();
        val.size = static_cast<u_int32_t>(data.size());
        return db->put(db, t, key, &val, 0);
    }
    bool Insert(uint32_t first, uint32_t count) override {
        return Transaction(first, count, [&](DB_TXN* t, DBT* key) { return Put(t, key); });
    }
    bool Lookup(const uint32_t* keys, uint32_t count) override {
        return Transaction(0, count, [&](DB_TXN* t, DBT* key) {
            DBT val{};
            val.data = back.data();
            val.ulen = static_cast<u_int32_t>(back.size());
            val.flags = DB_DBT_USERMEM;
            const int r = db->get(db, t, key, &val, 0);
            return r == 0 && val.size != back.size() ? -1 : r;
        }, keys);
    }
    bool Scan(uint64_t* records) override {
        DBC* c = nullptr;
        int r = db->cursor(db, nullptr, &c, 0);
        if (r != 0) return Fail("cursor", r);
        DBT key{}, val{};
        while ((r = c->get(c, &key, &val, DB_NEXT)) == 0) {
            benchmark::DoNotOptimize(val.data);
            ++*records;
        }
        c->close(c);
        return r == DB_NOTFOUND || Fail("DBC->get", r);
    }
    bool Update(uint32_t first, uint32_t count) override { return Insert(first, count); }
    bool Delete(uint32_t first, uint32_t count) override {
        return Transaction(first, count,
                           [&](DB_TXN* t, DBT* key) { return db->del(db, t, key, 0); });
    }
};

void BlockFile(benchmark::State& state) {
    Run(state, kBlockFile, [] { return new BlockFileEngine(); });
}
void Sqlite(benchmark::State& state) { Run(state, "Sqlite", [] { return new SqliteEngine(); }); }
void Lmdb(benchmark::State& state) { Run(state, "Lmdb", [] { return new LmdbEngine(); }); }
void BerkeleyDb(benchmark::State& state) {
    Run(state, "BerkeleyDb", [] { return new BdbEngine(); });
}

// Every engine on one record size and count, then the next: the runs that a ratio compares are
// made close in time, which counts on a machine shared with other work. Arguments: record size,
// records; 10^6 records of 64 bytes (128 MB of clusters) are within the block file's cluster
// cache on a machine of 2 GB and more, as they are within the system's page cache for LMDB.
void RegisterRuns() {
    const std::pair<int64_t, int64_t> shapes[] = {{64, 100000}, {1024, 100000}, {64, 1000000}};
    const std::pair<const char*, void (*)(benchmark::State&)> engines[] = {
        {kBlockFile, BlockFile}, {"Sqlite", Sqlite}, {"Lmdb", Lmdb}, {"BerkeleyDb", BerkeleyDb}};
    for (const auto& [size, records] : shapes)
        for (const auto& [name, run] : engines)
            benchmark::RegisterBenchmark(name, run)
                ->Args({size, records})
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    RegisterRuns();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
