// Objects on a data file: 10^5 small objects (two numbers and a reference to the previous one)
// stored in one batch transaction, read back by reference with an empty identity map, walked
// through the class extent in identity order, and deleted (each deletion outside a transaction);
// beside SQLite (a table with an integer primary key) and LMDB (a key-value store keyed by the
// identity), each with the same records. A table stores 10^3, 4*10^3, .. objects in one shadow
// transaction (a store's cost must not grow with the stores queued before it), and another
// loads 10^3 .. 10^6 objects in one transaction to show how the identity map of the transaction
// scales (each table stops growing the count once a step takes longer than a few seconds).
//
// Run by hand from the release build: bin/odcore_objects_bench [count | shadow] ("shadow" runs
// the shadow-transaction table alone). It needs the B+-tree index
// service (libodindex.so) beside odbasics, as the kernel loads it.

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odfactory.h>
#include <odcore/odinit.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>
#include <odcore/odparams.h>
#include <odcore/odtransaction.h>

#include <odtypes/odtypeentry.h>

#include "benchutil.h"

#include <lmdb.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace odbench;

// ---- the kernel ----

class Item : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;
    Item() = default;
    Item(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple) : OdObject(base, id, tuple) {}
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    int32_t number = 0;
    double weight = 0;
    Item* previous = nullptr;
};
const OdClassIdentifier Item::ClassIdentifier(1, 200, nullptr);

int32_t ItemOffset(const OdClassIdentifier*, int, int member, void*) {
    alignas(Item) static unsigned char sample[sizeof(Item)];
    const Item* item = reinterpret_cast<const Item*>(sample);
    const char* start = reinterpret_cast<const char*>(static_cast<const OdObject*>(item));
    switch (member) {
        case 0: return static_cast<int32_t>(reinterpret_cast<const char*>(&item->number) - start);
        case 1: return static_cast<int32_t>(reinterpret_cast<const char*>(&item->weight) - start);
        case 2: return static_cast<int32_t>(reinterpret_cast<const char*>(&item->previous) - start);
        default: return -1;
    }
}

OdObject* MakeItem(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* memory) {
    return memory ? new (memory) Item(base, id, tuple) : new Item(base, id, tuple);
}

struct ItemClass {
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory number{1, 0, 0, static_cast<char>(OdT_LONG), OdString("number"), 0};
    OdMemberFactory weight{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("weight"), 0};
    OdMemberFactory previous{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Item"), 2,
                             OdString("previous"), 0};
    OdMemberFactory* members[3] = {&number, &weight, &previous};
    OdClassFactory factory{OdClassId(200, 1), 4, 1, OdString("Item"), 0, 1, bases,
                           3, members, 0, nullptr};
    OdMetaTypeFactory* list[2] = {&factory, nullptr};
    OdFactoryTab rows[2] = {  // ends with an empty row
        {&Item::ClassIdentifier, &MakeItem, &ItemOffset, nullptr, nullptr, {}, sizeof(Item),
         nullptr},
        {}};
};

// A kernel with one database "bench" of the Item class in dir.
class Kernel {
public:
    explicit Kernel(const ScratchDir& dir) {
        const std::string config = dir.File("odax.cfg");
        std::ofstream(config) << "[odax]\n";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
        Check("InitODAX", InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
        OdRoot* root = *OdRoot::RootCell();
        root->GetConfig()->Set(OdString("defaultDatabasePath"), OdString(dir.path.c_str()));
        root->GetConfig()->Set(OdString("createAllIndexes"), OdString("0"));
        dict = new OdClassDict();
        Check("OdBuildMemoryDictionary",
              OdBuildMemoryDictionary(*dict, item.list, item.rows, OdString("benchschema")));
        {
            OdBase creator;
            Check("Connect", creator.Connect(OdString("")));
            Check("Create", creator.Create(OdString("bench"), 0, 0, nullptr));
            Check("Close", creator.Close());
        }
        Check("Connect", base.Connect(OdString("")));
        Check("Open", base.Open(OdString("bench"), 0, dict, 0));
    }
    ~Kernel() {
        base.Close();
        while (DeinitODAX() > 0) {
        }
    }
    OdMgr* Mgr() { return base.GetMgr(); }

    ItemClass item;
    OdClassDict* dict = nullptr;
    OdBase base;
};

struct Figures {
    double store = 0, read = 0, walk = 0, erase = 0;
};

Figures RunKernel(int count) {
    ScratchDir dir("odobjbench");
    Kernel kernel(dir);
    Figures f;
    std::vector<OdRef> refs(static_cast<size_t>(count));

    // Stored in a batch transaction: queued, and written in one session at the commit.
    auto t = Clock::now();
    OdTransProps batch;
    batch.useShadowIndexes = 0;
    Check("BeginTransaction", kernel.base.BeginTransaction(&batch), 1);
    Item* previous = nullptr;
    std::vector<Item*> items;
    items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto* item = new Item();
        Check("Assign", item->Assign(&kernel.base));
        item->number = i;
        item->weight = i * 0.5;
        item->previous = previous;
        Check("Store", item->Store());
        previous = item;
        items.push_back(item);
    }
    Check("CommitTransaction", kernel.base.CommitTransaction());
    f.store = Seconds(t);
    for (size_t i = 0; i < items.size(); ++i) {
        items[i]->GetRef(refs[i]);
        items[i]->previous = nullptr;
    }
    for (Item* item : items) item->Forget();
    items.clear();

    t = Clock::now();
    Check("BeginTransaction", kernel.base.BeginTransaction(), 1);
    for (int i = 0; i < count; ++i) {
        OdObject* object = nullptr;
        OdRef ref = refs[static_cast<size_t>(i)];
        Check("Get", kernel.Mgr()->Get(object, ref, &kernel.base, nullptr, nullptr));
        if (static_cast<Item*>(object)->number != i) Fail("Get value", i);
        object->Forget();
    }
    Check("CommitTransaction", kernel.base.CommitTransaction());
    f.read = Seconds(t);

    t = Clock::now();
    OdBucket* bucket = nullptr;
    Check("GetBucket", kernel.Mgr()->GetBucket(OdClassId(200, 1), bucket, 1));
    OdPositionSpec* cursor = bucket->CreateCru(OdEXTENT_INDEX);
    if (!cursor) Fail("CreateCru", 0);
    int walked = 0;
    OdRef ref;
    for (int r = bucket->SeekRead(cursor, 0, 0, ref, nullptr, nullptr, 0); r == 0;
         r = bucket->SeekRead(cursor, 1, 1, ref, nullptr, nullptr, 0))
        ++walked;
    bucket->DeleteCru(cursor);
    if (walked != count) Fail("extent walk count", walked);
    f.walk = Seconds(t);

    // Outside a transaction: each deletion is its own internal file transaction.
    t = Clock::now();
    for (int i = 0; i < count; ++i) {
        OdRef doomed = refs[static_cast<size_t>(i)];
        Check("Delete", kernel.Mgr()->Delete(doomed, OdFLAT, &kernel.base));
    }
    f.erase = Seconds(t);
    const int left = kernel.Mgr()->NumberOfPersistentObjects(OdClassId(200, 1));
    if (left != 0) Fail("objects left after the deletion", left);
    return f;
}

// Loads count stored objects in one transaction and keeps them in memory: seconds.
double LoadIntoOneTransaction(int count) {
    ScratchDir dir("odobjbench");
    Kernel kernel(dir);
    std::vector<OdRef> refs(static_cast<size_t>(count));
    // Stored outside a transaction (each store its own internal file transaction): the figure
    // is the load below.
    for (int i = 0; i < count; ++i) {
        auto* item = new Item();
        Check("Assign", item->Assign(&kernel.base));
        item->number = i;
        Check("Store", item->Store());
        item->GetRef(refs[static_cast<size_t>(i)]);
        item->Forget();
    }
    std::vector<OdObject*> held(static_cast<size_t>(count));
    const auto t = Clock::now();
    Check("BeginTransaction", kernel.base.BeginTransaction(), 1);
    for (int i = 0; i < count; ++i) {
        OdRef ref = refs[static_cast<size_t>(i)];
        Check("Get", kernel.Mgr()->Get(held[static_cast<size_t>(i)], ref, &kernel.base, nullptr,
                                       nullptr));
    }
    const double seconds = Seconds(t);
    for (OdObject* object : held) object->Forget();
    Check("CommitTransaction", kernel.base.CommitTransaction());
    return seconds;
}

// Stores count new objects in one shadow transaction (each store queued at once, the records
// written at the commit): seconds for the stores and the commit.
double StoreInOneShadowTransaction(int count) {
    ScratchDir dir("odobjbench");
    Kernel kernel(dir);
    std::vector<Item*> items;
    items.reserve(static_cast<size_t>(count));
    const auto t = Clock::now();
    Check("BeginTransaction", kernel.base.BeginTransaction(), 1);
    for (int i = 0; i < count; ++i) {
        auto* item = new Item();
        Check("Assign", item->Assign(&kernel.base));
        item->number = i;
        Check("Store", item->Store());
        items.push_back(item);
    }
    Check("CommitTransaction", kernel.base.CommitTransaction());
    const double seconds = Seconds(t);
    for (Item* item : items) item->Forget();
    const int stored = kernel.Mgr()->NumberOfPersistentObjects(OdClassId(200, 1));
    if (stored != count) Fail("objects stored in the shadow transaction", stored);
    return seconds;
}

// ---- SQLite ----

void Exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, message ? message : "?");
        std::exit(1);
    }
}

Figures RunSqlite(int count) {
    ScratchDir dir("odobjbench");
    sqlite3* db = nullptr;
    Check("sqlite3_open_v2", sqlite3_open_v2(dir.File("bench.db").c_str(), &db,
                                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
          SQLITE_OK);
    Exec(db, "CREATE TABLE item(id INTEGER PRIMARY KEY, number INTEGER, weight REAL, previous INTEGER)");
    Figures f;
    sqlite3_stmt* stmt = nullptr;

    auto t = Clock::now();
    Exec(db, "BEGIN");
    Check("prepare insert", sqlite3_prepare_v2(db, "INSERT INTO item VALUES(?,?,?,?)", -1, &stmt, nullptr), SQLITE_OK);
    for (int i = 0; i < count; ++i) {
        Check("bind", sqlite3_bind_int(stmt, 1, i + 1), SQLITE_OK);
        Check("bind", sqlite3_bind_int(stmt, 2, i), SQLITE_OK);
        Check("bind", sqlite3_bind_double(stmt, 3, i * 0.5), SQLITE_OK);
        Check("bind", sqlite3_bind_int(stmt, 4, i), SQLITE_OK);
        Check("insert", sqlite3_step(stmt), SQLITE_DONE);
        Check("reset", sqlite3_reset(stmt), SQLITE_OK);
    }
    sqlite3_finalize(stmt);
    Exec(db, "COMMIT");
    f.store = Seconds(t);

    t = Clock::now();
    Exec(db, "BEGIN");
    Check("prepare select", sqlite3_prepare_v2(db, "SELECT number, weight, previous FROM item WHERE id=?", -1, &stmt, nullptr), SQLITE_OK);
    for (int i = 0; i < count; ++i) {
        Check("bind", sqlite3_bind_int(stmt, 1, i + 1), SQLITE_OK);
        Check("select", sqlite3_step(stmt), SQLITE_ROW);
        if (sqlite3_column_int(stmt, 0) != i) Fail("select value", i);
        Check("reset", sqlite3_reset(stmt), SQLITE_OK);
    }
    sqlite3_finalize(stmt);
    Exec(db, "COMMIT");
    f.read = Seconds(t);

    t = Clock::now();
    Check("prepare scan", sqlite3_prepare_v2(db, "SELECT id FROM item ORDER BY id", -1, &stmt, nullptr), SQLITE_OK);
    int walked = 0;
    int r;
    while ((r = sqlite3_step(stmt)) == SQLITE_ROW) ++walked;
    Check("scan", r, SQLITE_DONE);
    sqlite3_finalize(stmt);
    if (walked != count) Fail("scan count", walked);
    f.walk = Seconds(t);

    t = Clock::now();
    Exec(db, "BEGIN");
    Check("prepare delete", sqlite3_prepare_v2(db, "DELETE FROM item WHERE id=?", -1, &stmt, nullptr), SQLITE_OK);
    for (int i = 0; i < count; ++i) {
        Check("bind", sqlite3_bind_int(stmt, 1, i + 1), SQLITE_OK);
        Check("delete", sqlite3_step(stmt), SQLITE_DONE);
        Check("reset", sqlite3_reset(stmt), SQLITE_OK);
    }
    sqlite3_finalize(stmt);
    Exec(db, "COMMIT");
    f.erase = Seconds(t);
    Check("sqlite3_close", sqlite3_close(db), SQLITE_OK);
    return f;
}

// ---- LMDB ----

struct LmdbRecord {
    int32_t number;
    double weight;
    uint32_t previous;
};

Figures RunLmdb(int count) {
    ScratchDir dir("odobjbench");
    MDB_env* env = nullptr;
    Check("mdb_env_create", mdb_env_create(&env));
    Check("mdb_env_set_mapsize", mdb_env_set_mapsize(env, size_t{1} << 30));
    Check("mdb_env_open", mdb_env_open(env, dir.path.c_str(), 0, 0600));
    Figures f;
    MDB_dbi dbi;
    MDB_txn* txn = nullptr;

    auto t = Clock::now();
    Check("mdb_txn_begin", mdb_txn_begin(env, nullptr, 0, &txn));
    Check("mdb_dbi_open", mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi));
    for (int i = 0; i < count; ++i) {
        uint32_t id = static_cast<uint32_t>(i + 1);
        LmdbRecord record{i, i * 0.5, id - 1};
        MDB_val key{sizeof id, &id}, value{sizeof record, &record};
        Check("mdb_put", mdb_put(txn, dbi, &key, &value, MDB_APPEND));
    }
    Check("mdb_txn_commit", mdb_txn_commit(txn));
    f.store = Seconds(t);

    t = Clock::now();
    Check("mdb_txn_begin", mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn));
    for (int i = 0; i < count; ++i) {
        uint32_t id = static_cast<uint32_t>(i + 1);
        MDB_val key{sizeof id, &id}, value;
        Check("mdb_get", mdb_get(txn, dbi, &key, &value));
        LmdbRecord record;
        std::memcpy(&record, value.mv_data, sizeof record);
        if (record.number != i) Fail("mdb_get value", i);
    }
    mdb_txn_abort(txn);
    f.read = Seconds(t);

    t = Clock::now();
    Check("mdb_txn_begin", mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn));
    MDB_cursor* cursor = nullptr;
    Check("mdb_cursor_open", mdb_cursor_open(txn, dbi, &cursor));
    MDB_val key, value;
    int walked = 0;
    int r;
    for (r = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); r == 0;
         r = mdb_cursor_get(cursor, &key, &value, MDB_NEXT))
        ++walked;
    Check("mdb_cursor_get", r, MDB_NOTFOUND);
    mdb_cursor_close(cursor);
    mdb_txn_abort(txn);
    if (walked != count) Fail("cursor count", walked);
    f.walk = Seconds(t);

    t = Clock::now();
    Check("mdb_txn_begin", mdb_txn_begin(env, nullptr, 0, &txn));
    for (int i = 0; i < count; ++i) {
        uint32_t id = static_cast<uint32_t>(i + 1);
        MDB_val k{sizeof id, &id};
        Check("mdb_del", mdb_del(txn, dbi, &k, nullptr));
    }
    Check("mdb_txn_commit", mdb_txn_commit(txn));
    f.erase = Seconds(t);
    mdb_env_close(env);
    return f;
}

void ShadowTable() {
    std::printf("shadow transaction: objects stored in one transaction\n");
    for (int n = 1000; n <= 1000000; n *= 4) {
        const double seconds = StoreInOneShadowTransaction(n);
        std::printf("%8d objects %9.3f s  %7.2f us per object\n", n, seconds, seconds * 1e6 / n);
        if (seconds > 6.0) {
            std::printf("(the next step would take too long: stopped)\n");
            break;
        }
    }
}

void Print(const char* name, const Figures& f, int count) {
    const double us = 1e6 / count;
    std::printf("%-8s store %8.2f  read %8.2f  walk %8.2f  delete %8.2f  (us per object)\n", name,
                f.store * us, f.read * us, f.walk * us, f.erase * us);
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool shadowOnly = argc > 1 && std::strcmp(argv[1], "shadow") == 0;
    const int count = argc > 1 && !shadowOnly ? std::atoi(argv[1]) : 100000;
    if (shadowOnly) {
        ShadowTable();
        return 0;
    }
    std::printf("%d objects\n", count);
    const Figures kernel = RunKernel(count);
    const Figures sqlite = RunSqlite(count);
    const Figures lmdb = RunLmdb(count);
    Print("kernel", kernel, count);
    Print("sqlite", sqlite, count);
    Print("lmdb", lmdb, count);
    ShadowTable();
    std::printf("identity map: objects loaded into one transaction\n");
    for (int n = 1000; n <= 1000000; n *= 10) {
        const double seconds = LoadIntoOneTransaction(n);
        std::printf("%8d objects %9.3f s  %7.2f us per object\n", n, seconds, seconds * 1e6 / n);
        if (seconds > 6.0) {
            std::printf("(the next step would take over a minute: stopped)\n");
            break;
        }
    }
    return 0;
}
