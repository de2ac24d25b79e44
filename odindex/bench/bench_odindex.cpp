// Inserts, looks up, scans and deletes 10^6 random keys of 8 and 32 bytes in the index file,
// beside LMDB and Berkeley DB's btree on the same keys, none of them syncing. A second set of
// runs does the inserts and deletes in durable transactions of 1,000 keys (the index file under a
// file transaction manager with its recovery file, LMDB with its sync, Berkeley DB with its log).
// Every call's result is checked: a failing engine reports an error instead of figures. One
// iteration per run; each phase's time is reported as a counter (seconds) together with its rate.
// A third set runs inserts, lookups and deletes through the index service in shadow transactions
// of 1,000 keys, beside LMDB and Berkeley DB in transactions of 1,000 keys that do not sync.

#include <benchmark/benchmark.h>

#include <odindex/odbplustree.h>
#include <odindex/ziv.h>

#include <odcore/odbase.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexstream.h>
#include <odcore/odtransres.h>

#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odstore/ftrans.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypcmp.h>
#include <odtypes/odtypedefs.h>
#include <odtypes/odtypemgr.h>
#include <odtypes/odobjid.h>

#include <db.h>
#include <lmdb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// 10^6 keys; ODINDEX_BENCH_KEYS sets another count (a small one for profiling runs).
const size_t kKeys = [] {
    // An unset variable, a text without a leading number, zero or a negative count all end as n <=
    // 0 and give the default of 10^6. "5000" gives 5,000 keys. The count is fixed once, during
    // static initialisation, so the key sets, loops and rates share one value.
    const char* v = std::getenv("ODINDEX_BENCH_KEYS");
    const long n = v ? std::strtol(v, nullptr, 10) : 0;
    return n > 0 ? static_cast<size_t>(n) : size_t{1000000};
}();
constexpr size_t kBatch = 1000;  // keys per transaction of the durable runs

// The keys lie back to back without separators, so key i starts at i * width: with width 32, key 3
// starts at byte 96. At does not check i, and its pointer is good for width bytes only, with no
// terminator after them.
struct Keys {
    size_t width;
    std::vector<uint8_t> bytes;
    const uint8_t* At(size_t i) const { return bytes.data() + i * width; }
};

// The set of a width is built on the first call and kept for the process, so the engines work on
// identical keys, and the building stays outside the timed phases. The width must be 8 or 32, as
// there is one static set for each.
const Keys& KeySet(size_t width) {
    static Keys k8{8, {}}, k32{32, {}};
    Keys& k = width == 8 ? k8 : k32;
    if (k.bytes.empty()) {
        // Seeding with the width makes the bytes repeatable from one run of the program to the
        // next, and different for the two widths.
        std::mt19937_64 rng(width);
        k.bytes.resize(kKeys * width);
        for (auto& b : k.bytes) b = static_cast<uint8_t>(rng());
        // Unique keys: the first 8 bytes carry a distinct number in a random order.
        std::vector<uint64_t> ids(kKeys);
        for (size_t i = 0; i < kKeys; ++i) ids[i] = i;
        std::shuffle(ids.begin(), ids.end(), rng);
        for (size_t i = 0; i < kKeys; ++i) {
            // The multiplier is odd, so multiplying modulo 2^64 is one-to-one: distinct ids give
            // distinct numbers, spread over the whole range. Id 0 gives 0, id 1 the multiplier
            // itself, and id 2 wraps around to 0x3C6EF372FE94F82A. An even multiplier would let
            // two ids collide, and the duplicate would then fail the inserts that refuse an
            // existing key.
            uint64_t v = ids[i] * 0x9E3779B97F4A7C15ull;
            // The lowest byte goes to position 7 and the highest to position 0, so a bytewise
            // comparison orders the keys as it would the numbers. In a 32-byte key, bytes 8 to 31
            // keep their random filling; the first 8 already make the key unique.
            for (int j = 7; j >= 0; --j) {
                k.bytes[i * width + j] = static_cast<uint8_t>(v);
                v >>= 8;
            }
        }
    }
    return k;
}

class Dir {
public:
    Dir() {
        std::string t = (std::filesystem::temp_directory_path() / "odindex-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it gets a writable copy with a terminating zero.
        std::vector<char> b(t.begin(), t.end());
        b.push_back('\0');
        path = mkdtemp(b.data()) ? b.data() : "/tmp";
    }
    ~Dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

using Clock = std::chrono::steady_clock;

// Bytes the process has handed to write calls so far (the kernel's count, "wchar").
uint64_t WrittenBytes() {
    FILE* f = std::fopen("/proc/self/io", "r");
    // Without this file both readings are 0, and the written bytes per operation come out as 0
    // rather than failing the run.
    if (!f) return 0;
    char line[128];
    uint64_t v = 0;
    // The count covers write calls of the whole process, whether or not the data has reached the
    // disk; stores through a memory mapping are not in it. strtoull skips the blank after the
    // colon.
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "wchar:", 6) == 0) v = std::strtoull(line + 6, nullptr, 10);
    std::fclose(f);
    return v;
}

// The object has to be created after the set-up and before the first phase, because its
// construction takes the starting byte count. Report belongs after the store is closed, so that
// pages written out only at the close are counted too.
struct Phases {
    double insert = 0, lookup = 0, scan = 0, erase = 0;
    // Bytes written from before the first phase to the store's close, per insert and delete.
    uint64_t writtenFrom = WrittenBytes();
    // A phase a run leaves out (time 0) reports nothing.
    void Report(benchmark::State& state) const {
        const std::pair<const char*, double> phases[] = {
            {"insert", insert}, {"lookup", lookup}, {"scan", scan}, {"delete", erase}};
        for (const auto& [name, seconds] : phases) {
            if (seconds <= 0) continue;
            // With 10^6 keys, an insert phase of 2 seconds gives insert_s = 2 and insert_per_s =
            // 500,000.
            state.counters[std::string(name) + "_s"] = seconds;
            state.counters[std::string(name) + "_per_s"] = kKeys / seconds;
        }
        // The divisor is 2 * kKeys because each key is inserted once and deleted once: 300,000,000
        // bytes over 10^6 keys are 150 bytes per operation.
        state.counters["written_per_op"] =
            static_cast<double>(WrittenBytes() - writtenFrom) / (2.0 * static_cast<double>(kKeys));
    }
};

// Whatever f returns is dropped, so the phases pass their failures out through a counter they
// capture by reference. The steady clock keeps adjustments of the system time out of the result.
template <class F>
double Seconds(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs body(i) for every key, in transactions of kBatch keys when begin is given; a failed
// commit counts as a failure.
template <class Begin, class Body, class Commit>
int Batched(bool batched, Begin&& begin, Body&& body, Commit&& commit) {
    // Failures are counted and the loop goes on, so begin, body and commit must all return 0 for
    // success. With 2,500 keys the batches are 0 to 999, 1000 to 1999 and 2000 to 2499; the inner
    // bound on kKeys cuts the last one short. Unbatched, begin and commit are not called at all,
    // and the same loops simply pass over every key.
    int bad = 0;
    for (size_t i = 0; i < kKeys; i += kBatch) {
        if (batched) bad += begin() != 0;
        for (size_t j = i; j < i + kBatch && j < kKeys; ++j) bad += body(j) != 0;
        if (batched) bad += commit() != 0;
    }
    return bad;
}

void IndexFile(benchmark::State& state, bool durable) {
    const size_t width = static_cast<size_t>(state.range(0));
    const Keys& keys = KeySet(width);
    for (auto _ : state) {
        // Declared first in the iteration, the directory is removed last, after the destructors of
        // the objects that use files in it.
        Dir dir;
        OdTypeMgr types(5);
        FileTransactionManager tm;
        // The transaction manager gets its recovery settings before the index file is created with
        // it. In the other runs it stays unused, and Create is given a null pointer instead.
        if (durable) {
            tm.RecoveryFileNameEx(OdString(dir.path.c_str()), 1);
            tm.SetRecoveryMode(1);
        }
        ZIV ziv;
        BlkCreateParam* p = new BlkCreateParam();
        p->clusterSize = 512;
        p->modeFlags = 0x103;  // read, write, exclusive: as the index service opens its file
        p->initialSize = 2048;
        p->growSize = 8192;
        const std::string file = dir.path + "/objects.idx";
        // SetCallback is reached only in a durable run whose Create succeeded. The parameter block
        // remains this function's to free, on the failing path as well as after success.
        if (ziv.Create(file.c_str(), p, &types, durable ? &tm : nullptr) != 0 ||
            (durable && ziv.SetCallback(nullptr) != 0)) {
            state.SkipWithError("create failed");
            delete p;
            return;
        }
        delete p;
        // Begin reports success as 1, while Batched counts any non-zero result as a failure, hence
        // the translation. Commit already returns 0 for success and is passed through.
        auto begin = [&] { return tm.Begin(0) == 1 ? 0 : 1; };
        auto commit = [&] { return tm.Commit(0); };
        // The key is described as one member of width single bytes compared bytewise. Length and
        // count are stored in 8 bits, so a width above 255 would not fit this description.
        membdsc_t d;
        d.cmp = ByteCompare;
        d.length = static_cast<uint8_t>(width);
        d.type = OdT_BYTE;
        d.count = static_cast<uint8_t>(width);
        int16_t slot = -1;
        mimcru_t* c = nullptr;
        // ImCreate fills in the slot that the cursor creation and the later calls need, so the
        // order of the two is fixed; the short circuit skips the cursor when there is no index.
        if (ziv.ImCreate("bench", 4096, 512, 0, 4, 1, &d, &slot, 30000) != 0 ||
            ziv.CruCreate(&c, slot) != 0) {
            state.SkipWithError("index creation failed");
            ziv.Close();
            return;
        }
        Phases ph;
        int bad = 0;
        ph.insert = Seconds([&] {
            bad += Batched(durable, begin, [&](size_t i) {
                const uint32_t v = static_cast<uint32_t>(i);
                return ziv.Insert(slot, c, static_cast<int>(width), keys.At(i), 4,
                                  reinterpret_cast<const uint8_t*>(&v));
            }, commit);
        });
        // Lookups run outside a transaction in the durable runs too. They follow the key numbers,
        // which were shuffled against the key values, so they jump about the tree instead of
        // walking it.
        ph.lookup = Seconds([&] {
            for (size_t i = 0; i < kKeys; ++i)
                bad += ziv.Search(slot, c, static_cast<int>(width), keys.At(i), nullptr, 0) != 0;
        });
        ph.scan = Seconds([&] {
            uint8_t key[32], data[4];
            int32_t kc = 32, dc = 4;
            size_t n = 0;
            int r = ziv.First(slot, c, &kc, key, &dc, data);
            while (r == 0) {
                ++n;
                int32_t one = 1;
                // Both lengths are passed by address, so they are set back to the full buffer
                // sizes before each step, and no step depends on what the one before left in them.
                kc = 32;
                dc = 4;
                r = ziv.Step(c, 1, &one, &kc, key, &dc, data);
            }
            // A scan passes only if it met exactly kKeys entries and stopped because it ran past
            // the last one. Any other end code counts as a failure even if the number is right.
            bad += n != kKeys || r != IDX_AFTER_LAST;
        });
        ph.erase = Seconds([&] {
            bad += Batched(durable, begin, [&](size_t i) {
                // Delete takes only the cursor, not a key, so the search must come first to place
                // the cursor on the entry. If the search fails, its code is returned and nothing
                // is deleted.
                const int r = ziv.Search(slot, c, static_cast<int>(width), keys.At(i), nullptr, 0);
                return r != 0 ? r : ziv.Delete(c, 0);
            }, commit);
        });
        // The cursor is given back while the file is still open. The close comes before the report
        // so that its writes enter the byte count and its failure marks the run.
        bad += ziv.CruDelete(&c) != 0;
        bad += ziv.Close() != 0;
        if (bad) state.SkipWithError("index file operations failed");
        ph.Report(state);
    }
}

void Lmdb(benchmark::State& state, bool batched, bool synced) {
    const size_t width = static_cast<size_t>(state.range(0));
    const Keys& keys = KeySet(width);
    for (auto _ : state) {
        Dir dir;
        MDB_env* env = nullptr;
        // The map size is the upper limit of the database, here 4 GiB, and is set before the
        // environment is opened. The shift is done in size_t because 4 << 30 does not fit a 32-bit
        // int.
        if (mdb_env_create(&env) != 0 || mdb_env_set_mapsize(env, size_t{4} << 30) != 0 ||
            mdb_env_open(env, dir.path.c_str(), synced ? 0 : MDB_NOSYNC, 0600) != 0) {
            state.SkipWithError("lmdb open failed");
            mdb_env_close(env);
            return;
        }
        MDB_txn* txn = nullptr;
        MDB_dbi dbi;
        int bad = 0;
        // Each step runs only if the one before succeeded. The database handle is opened in a
        // transaction of its own, and committing that one makes the handle usable in the later
        // transactions.
        bad += mdb_txn_begin(env, nullptr, 0, &txn) != 0;
        if (!bad) bad += mdb_dbi_open(txn, nullptr, 0, &dbi) != 0;
        if (!bad) bad += mdb_txn_commit(txn) != 0;
        if (bad) {
            state.SkipWithError("lmdb set-up failed");
            mdb_env_close(env);
            return;
        }
        // Unbatched, one transaction carries a whole phase.
        auto begin = [&] { return mdb_txn_begin(env, nullptr, 0, &txn); };
        auto commit = [&] { return mdb_txn_commit(txn); };
        Phases ph;
        // The one txn variable serves every phase, so each phase must end its transaction before
        // the next begins. Unbatched, begin and commit are called here, around the loop, and
        // Batched leaves them alone.
        ph.insert = Seconds([&] {
            if (!batched) bad += begin() != 0;
            bad += Batched(batched, begin, [&](size_t i) {
                uint32_t v = static_cast<uint32_t>(i);
                MDB_val k{width, const_cast<uint8_t*>(keys.At(i))}, d{4, &v};
                // With MDB_NOOVERWRITE an existing key is an error and not a replacement, so a
                // duplicate key shows up as a failure.
                return mdb_put(txn, dbi, &k, &d, MDB_NOOVERWRITE);
            }, commit);
            if (!batched) bad += commit() != 0;
        });
        // One read transaction covers the whole phase, so its set-up cost is not paid per key.
        // Aborting is the ordinary way to end it, as there is nothing to commit.
        ph.lookup = Seconds([&] {
            bad += mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) != 0;
            for (size_t i = 0; i < kKeys; ++i) {
                MDB_val k{width, const_cast<uint8_t*>(keys.At(i))}, d;
                bad += mdb_get(txn, dbi, &k, &d) != 0;
            }
            mdb_txn_abort(txn);
        });
        ph.scan = Seconds([&] {
            bad += mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) != 0;
            MDB_cursor* cur = nullptr;
            bad += mdb_cursor_open(txn, dbi, &cur) != 0;
            MDB_val k, d;
            size_t n = 0;
            int r = mdb_cursor_get(cur, &k, &d, MDB_FIRST);
            while (r == 0) {
                ++n;
                r = mdb_cursor_get(cur, &k, &d, MDB_NEXT);
            }
            mdb_cursor_close(cur);
            mdb_txn_abort(txn);
            bad += n != kKeys || r != MDB_NOTFOUND;
        });
        ph.erase = Seconds([&] {
            if (!batched) bad += begin() != 0;
            bad += Batched(batched, begin, [&](size_t i) {
                MDB_val k{width, const_cast<uint8_t*>(keys.At(i))};
                return mdb_del(txn, dbi, &k, nullptr);
            }, commit);
            if (!batched) bad += commit() != 0;
        });
        mdb_env_close(env);
        if (bad) state.SkipWithError("lmdb operations failed");
        ph.Report(state);
    }
}

void BerkeleyBtree(benchmark::State& state, bool batched, bool synced) {
    const size_t width = static_cast<size_t>(state.range(0));
    const Keys& keys = KeySet(width);
    for (auto _ : state) {
        Dir dir;
        DB_ENV* env = nullptr;
        DB* db = nullptr;
        DB_TXN* txn = nullptr;
        // Batched: transactions with a log, synchronised at every commit when synced.
        if (batched &&
            (db_env_create(&env, 0) != 0 || env->set_cachesize(env, 0, 256u << 20, 1) != 0 ||
             (!synced && env->set_flags(env, DB_TXN_NOSYNC, 1) != 0) ||
             env->open(env, dir.path.c_str(),
                       DB_CREATE | DB_INIT_TXN | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_LOCK |
                           DB_PRIVATE,
                       0600) != 0)) {
            state.SkipWithError("berkeley db environment failed");
            if (env) env->close(env, 0);
            return;
        }
        if (db_create(&db, env, 0) != 0) {
            state.SkipWithError("berkeley db create failed");
            if (env) env->close(env, 0);
            return;
        }
        // Inside an environment the name is relative to the environment's home directory; without
        // one the full path is needed.
        const std::string file = batched ? "bench.db" : dir.path + "/bench.db";
        // The 256 MiB cache belongs to the environment when there is one, and is set on the
        // database handle only when it stands alone. Either way it has to be set before the open.
        if ((!batched && db->set_cachesize(db, 0, 256u << 20, 1) != 0) ||
            db->open(db, nullptr, file.c_str(), nullptr, DB_BTREE,
                     DB_CREATE | (batched ? DB_AUTO_COMMIT : 0), 0600) != 0) {
            state.SkipWithError("berkeley db open failed");
            db->close(db, 0);
            if (env) env->close(env, 0);
            return;
        }
        // Both lambdas need transactions: env is null in unbatched runs, and txn is set only by
        // begin. Batched calls them just for batched runs.
        auto begin = [&] { return env->txn_begin(env, nullptr, &txn, 0); };
        auto commit = [&] { return txn->commit(txn, 0); };
        Phases ph;
        int bad = 0;
        auto dbt = [](const void* p, size_t n) {
            DBT t;
            // Berkeley DB expects the unused fields of a DBT to be zero, so the structure is
            // cleared before data and size are set.
            std::memset(&t, 0, sizeof t);
            t.data = const_cast<void*>(p);
            t.size = static_cast<u_int32_t>(n);
            return t;
        };
        ph.insert = Seconds([&] {
            bad += Batched(batched, begin, [&](size_t i) {
                uint32_t v = static_cast<uint32_t>(i);
                DBT k = dbt(keys.At(i), width), d = dbt(&v, 4);
                return db->put(db, batched ? txn : nullptr, &k, &d, DB_NOOVERWRITE);
            }, commit);
        });
        ph.lookup = Seconds([&] {
            uint32_t v = 0;
            for (size_t i = 0; i < kKeys; ++i) {
                DBT k = dbt(keys.At(i), width), d = dbt(&v, 4);
                // DB_DBT_USERMEM makes get copy the value into v, and ulen gives the room there; a
                // longer value would be an error instead of an overrun.
                d.ulen = 4;
                d.flags = DB_DBT_USERMEM;
                bad += db->get(db, nullptr, &k, &d, 0) != 0;
            }
        });
        ph.scan = Seconds([&] {
            DBC* cur = nullptr;
            if (db->cursor(db, nullptr, &cur, 0) != 0) {
                ++bad;
                return;
            }
            // The empty DBTs let the library return pointers to its own memory. A fresh cursor has
            // no position, so the first DB_NEXT delivers the first record.
            DBT k = dbt(nullptr, 0), d = dbt(nullptr, 0);
            size_t n = 0;
            int r;
            while ((r = cur->get(cur, &k, &d, DB_NEXT)) == 0) ++n;
            bad += cur->close(cur) != 0;
            bad += n != kKeys || r != DB_NOTFOUND;
        });
        ph.erase = Seconds([&] {
            bad += Batched(batched, begin, [&](size_t i) {
                DBT k = dbt(keys.At(i), width);
                return db->del(db, batched ? txn : nullptr, &k, 0);
            }, commit);
        });
        // The database handle is closed before the environment it was opened in; the reverse order
        // is not allowed.
        bad += db->close(db, 0) != 0;
        if (env) bad += env->close(env, 0) != 0;
        if (bad) state.SkipWithError("berkeley db operations failed");
        ph.Report(state);
    }
}

// A database handle that only names the directory of its index file.
class BenchBase : public OdBase {
public:
    explicit BenchBase(const std::string& physical) {
        physicalName = OdString(physical.c_str());
        logicalName = OdString("bench");
        logicalDictName = OdString("dict");
    }
};

// A shadow transaction whose level the run sets, as the kernel does around its commits.
class BenchShadow : public OdShadowTransaction {
public:
    BenchShadow() : OdShadowTransaction(nullptr, nullptr) {}
    void SetLevel(int value) { level = value; }
};

// The service with the benchmark's shadow transaction as the current resource.
class BenchService : public OdBPlusTreeIndexService {
public:
    // Borrowed, not owned: the run points it at its shadow transaction for the changes and sets it
    // to null for work outside a transaction.
    OdTransactionResource* resource = nullptr;

protected:
    OdTransactionResource* CurrentResource() const override { return resource; }
};

// One 8-byte number of a key: a key of n bytes is a compound of n / 8 of them.
class NumberPath : public OdIndexTypeMP {
public:
    explicit NumberPath(OdIndexMP* parent) : OdIndexTypeMP(nullptr, parent, 0, nullptr) {
        fixedLength = 8;
    }
    char GetTypeCode() override { return OdT_INT64; }
};

// Each batch of 1,000 keys runs as the kernel commits a shadow transaction: the changes are made
// at level 1, where they stay pending and are seen by the transaction's own searches; the level
// is lowered, the service commits (dropping the pending entries) and the object writes at level 0
// make the lasting changes in the trees. Lookups run outside a transaction.
void Service(benchmark::State& state) {
    const size_t width = static_cast<size_t>(state.range(0));
    const Keys& keys = KeySet(width);
    for (auto _ : state) {
        Dir dir;
        const std::string dbDir = dir.path + "/bench";
        std::filesystem::create_directories(dbDir);
        BenchBase base(dbDir);
        BenchService service;
        BenchShadow shadow;
        OdIndexSessionContext session;
        session.database = &base;
        session.createFlag = 1;
        OdIndexSpec* spec = nullptr;
        auto* path = new OdIndexCompoundMP(nullptr, nullptr);
        // An 8-byte key gets one component, a 32-byte key four. The width must be a multiple of 8,
        // or the components would not cover the whole key.
        for (size_t part = 0; part < width / 8; ++part) path->AppendComponent(new NumberPath(path));
        path->keyFlags = 0;
        // The guard gives up the run's hold on the member path on every way out, the early return
        // below included. Being declared after the service and the database handle, it runs before
        // their destructors.
        struct Release {
            OdIndexCompoundMP* path;
            ~Release() { path->Forget(); }
        } release{path};
        OdIndexOpenContext open;
        open.memberPath = path;
        // This is the size of one stored reference and must agree with the stride of 14 used for
        // the data buffer below: entry i starts at byte i * 14.
        open.dataLength = 14;
        open.cacheCount = 30000;
        if (service.OpenSession(&session) != 0 ||
            service.CreateIndex(OdString("bench"), &open, spec) != 0) {
            state.SkipWithError("service set-up failed");
            return;
        }
        OdTypeMgr* types = base.GetTypeMgr();
        // The references are stored in their packed form ahead of time, so the timed phases do not
        // include the conversion. Key i refers to object number i + 1.
        std::vector<uint8_t> data(kKeys * 14);
        for (size_t i = 0; i < kKeys; ++i) {
            const OdRef ref(OdObjId(0, static_cast<uint32_t>(i + 1)), 1, OdClassId(150, 1));
            types->Store(OdT_REF, data.data() + i * 14, &ref, 1, 1);
        }
        auto insert = [&](size_t i) {
            OdSimpleIndexDataStream k(0, const_cast<uint8_t*>(keys.At(i)), width);
            OdSimpleIndexDataStream d(0, data.data() + i * 14, 14);
            return service.InsertData(spec, &k, &d);
        };
        auto erase = [&](size_t i) {
            // A deletion names the data as well as the key, so it passes the same 14 bytes that
            // the insert of key i stored.
            OdSimpleIndexDataStream k(0, const_cast<uint8_t*>(keys.At(i)), width);
            OdSimpleIndexDataStream d(0, data.data() + i * 14, 14);
            return service.DeleteData(spec, &k, &d);
        };
        service.resource = &shadow;
        // One batch: pending at level 1, commit, the lasting change at level 0.
        auto batches = [&](auto&& change) {
            // The change runs twice for every key, first at level 1 and again at level 0 after the
            // commit, so a full batch makes 2,000 calls and one commit. The time of a phase covers
            // both passes, while the rate counts each key once.
            int bad = 0;
            for (size_t i = 0; i < kKeys; i += kBatch) {
                const size_t end = std::min(i + kBatch, kKeys);
                shadow.SetLevel(1);
                for (size_t j = i; j < end; ++j) bad += change(j) != 0;
                shadow.SetLevel(0);
                bad += service.CommitTransaction(&shadow) != 0;
                for (size_t j = i; j < end; ++j) bad += change(j) != 0;
            }
            return bad;
        };
        Phases ph;
        int bad = 0;
        ph.insert = Seconds([&] { bad += batches(insert); });
        // The count is checked between the phases, outside the timing: kKeys entries after the
        // inserts, none after the deletes below. A change lost or left pending without an error
        // code would show here.
        bad += service.GetNum(spec) != static_cast<int>(kKeys);
        service.resource = nullptr;
        ph.lookup = Seconds([&] {
            for (size_t i = 0; i < kKeys; ++i) {
                OdSimpleIndexDataStream k(0, const_cast<uint8_t*>(keys.At(i)), width);
                // The reference found is not compared with the one stored; a lookup counts as good
                // when its result is 0.
                OdRef found;
                bad += service.SearchKey(spec, &k, found) != 0;
            }
        });
        service.resource = &shadow;
        ph.erase = Seconds([&] { bad += batches(erase); });
        bad += service.GetNum(spec) != 0;
        // The service stops pointing at the shadow transaction before that transaction is deleted
        // from it; the index and then the session are closed after that, ahead of the report.
        service.resource = nullptr;
        bad += service.DeleteTransaction(&shadow) != 0;
        bad += service.CloseIndex(spec) != 0;
        bad += service.CloseSession(nullptr) != 0;
        if (bad) state.SkipWithError("index service operations failed");
        ph.Report(state);
    }
}

// The wrappers fix the variant of each run. For LMDB and Berkeley DB the first flag selects
// transactions of kBatch keys and the second syncing at the commit: (false, false) is the plain
// run, (true, true) the durable one, and (true, false) the counterpart of the service run.
void BM_IndexFile(benchmark::State& state) { IndexFile(state, false); }
void BM_Lmdb(benchmark::State& state) { Lmdb(state, false, false); }
void BM_BerkeleyBtree(benchmark::State& state) { BerkeleyBtree(state, false, false); }
void BM_IndexFileDurable(benchmark::State& state) { IndexFile(state, true); }
void BM_LmdbDurable(benchmark::State& state) { Lmdb(state, true, true); }
void BM_BerkeleyBtreeDurable(benchmark::State& state) { BerkeleyBtree(state, true, true); }
void BM_ServiceShadow(benchmark::State& state) { Service(state); }
void BM_LmdbBatched(benchmark::State& state) { Lmdb(state, true, false); }
void BM_BerkeleyBtreeBatched(benchmark::State& state) { BerkeleyBtree(state, true, false); }

}  // namespace

// The argument is the key width that the runs read with state.range(0). One iteration is enough
// because it builds, uses and removes a whole store, and the counters are assigned rather than
// summed, so a further iteration would overwrite them. The benchmark's own time includes the
// set-up; the phase counters do not.
BENCHMARK(BM_IndexFile)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lmdb)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BerkeleyBtree)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexFileDurable)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbDurable)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BerkeleyBtreeDurable)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServiceShadow)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LmdbBatched)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BerkeleyBtreeBatched)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
