// Objects on a data file: 10^5 small objects (two numbers and a reference to the previous one)
// stored in one batch transaction, read back by reference with an empty identity map, walked
// through the class extent in identity order, and deleted (each deletion outside a transaction);
// beside SQLite (a table with an integer primary key) and LMDB (a key-value store keyed by the
// identity), each with the same records (a read there takes the record and the one it points
// to, as loading an object makes the object its pointer names). A table stores 10^3, 4*10^3, .. objects in one shadow
// transaction (a store's cost must not grow with the stores queued before it), and another
// loads 10^3 .. 10^6 objects in one transaction to show how the identity map of the transaction
// scales (each table stops growing the count once a step takes longer than a few seconds).
//
// The application series: a class of four members with one index, 10^5 and 10^6 objects stored
// 1,000 a commit, read, walked, queried and opened again, beside SQLite (WAL, synchronous=FULL).
//
// Run by hand from the release build: bin/odcore_objects_bench [count | basic [count] | shadow | app [n ...]]
// ("shadow" runs the shadow-transaction table alone, "app" the application series alone, of
// 10^5 and 10^6 objects or of the counts given, "basic [count]" the first table alone). It needs the B+-tree index
// service (libodindex.so) beside odbasics, as the kernel loads it.

#include <odcore/odadmin.h>
#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odfactory.h>
#include <odcore/odidxdesc.h>
#include <odcore/odinit.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>
#include <odcore/odondemand.h>
#include <odcore/odparams.h>
#include <odcore/odquery.h>
#include <odcore/odtransaction.h>

#include <odbasics/odvarray.h>
#include <odtypes/odidxbounds.h>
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
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace odbench;

// ---- the kernel ----

class Item : public OdObject {
public:
    // GetClassIdentifier returns this one object for every Item, and the factory row in
    // ItemClass::rows holds its address.
    static const OdClassIdentifier ClassIdentifier;
    Item() = default;
    // Used by MakeItem. Items created by the benchmark come from the default constructor and are
    // tied to a database later, by Assign.
    Item(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple) : OdObject(base, id, tuple) {}
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    int32_t number = 0;
    double weight = 0;
    // The item stored just before this one, null for the first.
    Item* previous = nullptr;
};
const OdClassIdentifier Item::ClassIdentifier(1, 200, nullptr);

// Gives a member's distance in bytes from the OdObject part, worked out from addresses in a static
// buffer in which no Item is constructed and no member is read. The numbers follow
// ItemClass::members: 0 number, 1 weight, 2 previous. A new member needs a case here, or it gets
// -1.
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

// Constructs in the caller's storage when memory is given, otherwise on the heap.
OdObject* MakeItem(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* memory) {
    return memory ? new (memory) Item(base, id, tuple) : new Item(base, id, tuple);
}

// Describes Item to the kernel. The arrays hold addresses of fields of this same struct, so it
// must stay where it was built: a copy would point into the original.
struct ItemClass {
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory number{1, 0, 0, static_cast<char>(OdT_LONG), OdString("number"), 0};
    OdMemberFactory weight{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("weight"), 0};
    // A reference names its target class by the string "Item", where the two numbers above carry a
    // type code.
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
    // The order matters: the kernel is started, the configuration set and the dictionary built
    // before the database is created, and it is created through a handle of its own that is closed
    // before base opens it.
    explicit Kernel(const ScratchDir& dir) {
        const std::string config = dir.File("odax.cfg");
        // The temporary stream closes the file at the end of the statement, before InitODAX is
        // given the name.
        std::ofstream(config) << "[odax]\n";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
        Check("InitODAX", InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
        OdRoot* root = *OdRoot::RootCell();
        // Must come before Create, so that the database is made in the scratch directory and goes
        // with it.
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
    // Closes the database before the kernel is shut down; DeinitODAX is repeated until it returns
    // 0 or less. The dictionary is not deleted here, as the kernel's end destroys it.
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

// Seconds for a whole step; Print turns them into microseconds per object.
struct Figures {
    double store = 0, read = 0, walk = 0, erase = 0;
};

// Runs the four steps on one database, in an order they depend on: the store fills refs, the read
// and the deletion use them, and the walk must find count objects before they are deleted.
Figures RunKernel(int count) {
    ScratchDir dir("odobjbench");
    Kernel kernel(dir);
    Figures f;
    // refs[i] is the reference of the object whose number is i, which lets the read check what it
    // got.
    std::vector<OdRef> refs(static_cast<size_t>(count));

    // Stored in a batch transaction: queued, and written in one session at the commit.
    auto t = Clock::now();
    OdTransProps batch;
    // 0 selects the batch transaction; BeginTransaction without properties, as in the functions
    // below, gives a shadow transaction.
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
        // Item i points to item i - 1, so the objects form one chain that ends at item 0.
        item->previous = previous;
        Check("Store", item->Store());
        previous = item;
        items.push_back(item);
    }
    // Inside the timed part, because the queued records are written here.
    Check("CommitTransaction", kernel.base.CommitTransaction());
    f.store = Seconds(t);
    // The clock has been read, so this pass is not timed. All links are cut before the first
    // Forget below, so that no item points to one that was already let go.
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
        // A copy, so that refs keeps its value for the deletion step whatever Get does with its
        // argument.
        OdRef ref = refs[static_cast<size_t>(i)];
        Check("Get", kernel.Mgr()->Get(object, ref, &kernel.base, nullptr, nullptr));
        // The number shows that the reference led to the right record and that its member was
        // filled in.
        if (static_cast<Item*>(object)->number != i) Fail("Get value", i);
        // Let go at once, so that the loop itself holds one object at a time, unlike
        // LoadIntoOneTransaction, which keeps them.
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
    // The first call uses 0, 0 to begin and the later ones 1, 1 to move on. Any result other than
    // 0 ends the loop, an error as well as the end of the extent, so the count below has to
    // confirm that the walk was complete.
    for (int r = bucket->SeekRead(cursor, 0, 0, ref, nullptr, nullptr, 0); r == 0;
         r = bucket->SeekRead(cursor, 1, 1, ref, nullptr, nullptr, 0))
        ++walked;
    bucket->DeleteCru(cursor);
    if (walked != count) Fail("extent walk count", walked);
    f.walk = Seconds(t);

    // In one batch transaction, as SQLite's deletions are in one: queued, and carried out in
    // one session at the commit.
    t = Clock::now();
    // The same properties as for the store, so again a batch transaction.
    Check("BeginTransaction", kernel.base.BeginTransaction(&batch), 1);
    for (int i = 0; i < count; ++i) {
        // Built from the reference alone: the loop deletes without calling Get for the object
        // first.
        OdOnDemand doomed(refs[static_cast<size_t>(i)], &kernel.base);
        Check("Delete", doomed.Delete(OdFLAT));
    }
    Check("CommitTransaction", kernel.base.CommitTransaction());
    f.erase = Seconds(t);
    // Asked after the commit, when the queued deletions have been carried out; anything left means
    // that one had no effect.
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
        // previous stays null for these items, so a later Get has no second object to bring in and
        // the count of loads is exactly count.
        auto* item = new Item();
        Check("Assign", item->Assign(&kernel.base));
        item->number = i;
        Check("Store", item->Store());
        // The reference has to be taken before Forget, after which the item must not be used.
        item->GetRef(refs[static_cast<size_t>(i)]);
        item->Forget();
    }
    // Keeps hold of each loaded object until the clock has been read, so that the transaction's
    // identity map grows to count entries.
    std::vector<OdObject*> held(static_cast<size_t>(count));
    const auto t = Clock::now();
    Check("BeginTransaction", kernel.base.BeginTransaction(), 1);
    for (int i = 0; i < count; ++i) {
        OdRef ref = refs[static_cast<size_t>(i)];
        Check("Get", kernel.Mgr()->Get(held[static_cast<size_t>(i)], ref, &kernel.base, nullptr,
                                       nullptr));
    }
    // Read before the objects are let go and before the commit, so the figure is the loading
    // alone.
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
    // No properties, hence a shadow transaction; compare RunKernel, which stores in a batch.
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
    // After the commit, since the queued stores are written there.
    for (Item* item : items) item->Forget();
    // Guards the figure: a run that lost stores would look fast.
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

// The same four steps as RunKernel, with the row id in the place of the reference: object i has id
// i + 1.
Figures RunSqlite(int count) {
    ScratchDir dir("odobjbench");
    sqlite3* db = nullptr;
    Check("sqlite3_open_v2", sqlite3_open_v2(dir.File("bench.db").c_str(), &db,
                                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
          SQLITE_OK);
    // An INTEGER PRIMARY KEY is the table's own row key, so a lookup by id needs no further index.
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
        // The id of the row before is (i - 1) + 1 = i. Row 0 gets 0, an id that no row has, which
        // stands for the null pointer. For example, i = 5 is stored as id 6 with previous 5, and
        // row 5 has number 4.
        Check("bind", sqlite3_bind_int(stmt, 4, i), SQLITE_OK);
        Check("insert", sqlite3_step(stmt), SQLITE_DONE);
        // A statement that has been stepped must be reset before new values can be bound to it.
        Check("reset", sqlite3_reset(stmt), SQLITE_OK);
    }
    sqlite3_finalize(stmt);
    Exec(db, "COMMIT");
    f.store = Seconds(t);

    t = Clock::now();
    Exec(db, "BEGIN");
    Check("prepare select", sqlite3_prepare_v2(db, "SELECT number, weight, previous FROM item WHERE id=?", -1, &stmt, nullptr), SQLITE_OK);
    // The kernel's load makes the object and the one it points to: the row and the row its
    // previous names (none for the first).
    for (int i = 0; i < count; ++i) {
        Check("bind", sqlite3_bind_int(stmt, 1, i + 1), SQLITE_OK);
        Check("select", sqlite3_step(stmt), SQLITE_ROW);
        if (sqlite3_column_int(stmt, 0) != i) Fail("select value", i);
        // Read before the reset, after which the columns of the row are gone.
        const int previous = sqlite3_column_int(stmt, 2);
        Check("reset", sqlite3_reset(stmt), SQLITE_OK);
        if (previous == 0) continue;
        Check("bind", sqlite3_bind_int(stmt, 1, previous), SQLITE_OK);
        Check("select previous", sqlite3_step(stmt), SQLITE_ROW);
        // Row previous has id i and therefore number i - 1.
        if (sqlite3_column_int(stmt, 0) != i - 1) Fail("select previous value", i);
        Check("reset", sqlite3_reset(stmt), SQLITE_OK);
    }
    sqlite3_finalize(stmt);
    Exec(db, "COMMIT");
    f.read = Seconds(t);

    t = Clock::now();
    // The order by id matches the kernel's walk in identity order and costs no sort, because the
    // table is kept in that order.
    Check("prepare scan", sqlite3_prepare_v2(db, "SELECT id FROM item ORDER BY id", -1, &stmt, nullptr), SQLITE_OK);
    int walked = 0;
    int r;
    while ((r = sqlite3_step(stmt)) == SQLITE_ROW) ++walked;
    // The loop above stops at anything that is not a row; SQLITE_DONE tells the end of the table
    // from an error.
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
    // SQLite refuses to close while a statement is not finalized, so this also checks the cleanup
    // above.
    Check("sqlite3_close", sqlite3_close(db), SQLITE_OK);
    return f;
}

// ---- LMDB ----

struct LmdbRecord {
    // The struct is stored as its raw bytes, padding included, in the layout of this machine; that
    // suits a scratch database read back by the same program.
    int32_t number;
    double weight;
    // Id of the record before, 0 for none.
    uint32_t previous;
};

Figures RunLmdb(int count) {
    ScratchDir dir("odobjbench");
    MDB_env* env = nullptr;
    Check("mdb_env_create", mdb_env_create(&env));
    // The most the database may grow to, 2^30 bytes. A count that needs more makes mdb_put fail,
    // and Check reports it.
    Check("mdb_env_set_mapsize", mdb_env_set_mapsize(env, size_t{1} << 30));
    // The path names a directory, in which LMDB makes its files. Flags of 0 leave the sync at each
    // commit switched on.
    Check("mdb_env_open", mdb_env_open(env, dir.path.c_str(), 0, 0600));
    Figures f;
    MDB_dbi dbi;
    MDB_txn* txn = nullptr;

    auto t = Clock::now();
    Check("mdb_txn_begin", mdb_txn_begin(env, nullptr, 0, &txn));
    // No name selects the environment's main database. MDB_INTEGERKEY compares keys as native
    // integers, so they must all have the same size, here four bytes. The handle stays valid after
    // the commit, and the later steps use it.
    Check("mdb_dbi_open", mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi));
    for (int i = 0; i < count; ++i) {
        uint32_t id = static_cast<uint32_t>(i + 1);
        LmdbRecord record{i, i * 0.5, id - 1};
        MDB_val key{sizeof id, &id}, value{sizeof record, &record};
        // MDB_APPEND puts the record at the end without a search and demands rising keys, which i
        // + 1 gives; a key out of order would be an error.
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
        // The value lies in the memory map, where it need not be aligned for a double; copying it
        // avoids reading through a misaligned pointer.
        std::memcpy(&record, value.mv_data, sizeof record);
        if (record.number != i) Fail("mdb_get value", i);
        if (record.previous == 0) continue;  // as the kernel, the record it points to
        // The key points into record itself. That works because the memcpy that overwrites record
        // comes after the lookup has used the key.
        MDB_val previousKey{sizeof record.previous, &record.previous};
        Check("mdb_get", mdb_get(txn, dbi, &previousKey, &value));
        std::memcpy(&record, value.mv_data, sizeof record);
        if (record.number != i - 1) Fail("mdb_get previous value", i);
    }
    // A read-only transaction has nothing to commit; aborting it ends it.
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
    // MDB_NOTFOUND is the normal end of the walk, any other code an error.
    Check("mdb_cursor_get", r, MDB_NOTFOUND);
    // The end of a read-only transaction does not free its cursors, so this one is closed by hand.
    mdb_cursor_close(cursor);
    mdb_txn_abort(txn);
    if (walked != count) Fail("cursor count", walked);
    f.walk = Seconds(t);

    t = Clock::now();
    Check("mdb_txn_begin", mdb_txn_begin(env, nullptr, 0, &txn));
    for (int i = 0; i < count; ++i) {
        uint32_t id = static_cast<uint32_t>(i + 1);
        MDB_val k{sizeof id, &id};
        // The database has one value per key, so no value needs to be given.
        Check("mdb_del", mdb_del(txn, dbi, &k, nullptr));
    }
    Check("mdb_txn_commit", mdb_txn_commit(txn));
    f.erase = Seconds(t);
    mdb_env_close(env);
    return f;
}

// ---- the application series: a class of four members with one index ----
//
// Object i of n: a code shared by 1,000 objects (indexed), a level (double) spread over
// [0, 1000), a name shared by ten objects and the object's number i. Stored 1,000 a commit,
// read one by one by reference, walked through the extent reading each object, queried (indexed
// equality and range on the code, unindexed filters on the level and the name, an OR with an
// unindexed branch) and opened again; SQLite does the same on a table with an index on code,
// in WAL mode with synchronous=FULL.

int32_t AppCodeOf(int i, int n) {
    // One code per 1,000 objects, and at least one code, so that a small n does not divide by
    // zero. With n = 100000 there are 100 codes: i = 1 gets 7919 % 100 = 19, i = 2 gets 38. 7919
    // shares no factor with 100, so any 100 objects in a row take each code once, and neighbours
    // in a range of codes lie far apart in the store. The product needs 64 bits: 999999 * 7919 is
    // about 7.9 * 10^9.
    const int codes = n / 1000 > 0 ? n / 1000 : 1;
    return static_cast<int32_t>((static_cast<long long>(i) * 7919) % codes);
}
// For i = 1 the remainder is 4729 and the level 47.29; the highest is 999.99. 104729 shares no
// factor with 100000, so 100,000 objects in a row take each of the levels once.
double AppLevelOf(int i) { return static_cast<double>((static_cast<long long>(i) * 104729) % 100000) / 100.0; }
std::string AppNameOf(int i, int n) {
    // With n = 100000 there are 10000 names, and i = 1 and i = 10001 both get "r0000031". The text
    // has a fixed width for these counts, seven digits after the letter.
    const int groups = n / 10 > 0 ? n / 10 : 1;
    char text[32];
    std::snprintf(text, sizeof text, "r%07d", static_cast<int>((static_cast<long long>(i) * 31) % groups));
    return text;
}

// The stored class of the application series. The values of an object follow from its number and n
// through the functions above, so that both databases get the same data.
class Receiver : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;
    Receiver() = default;
    Receiver(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple) : OdObject(base, id, tuple) {}
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    int32_t code = 0;
    double level = 0;
    OdString name;
    int32_t number = 0;
};
const OdClassIdentifier Receiver::ClassIdentifier(1, 230, nullptr);
// The factory, the bucket and the query members all use this one id.
const OdClassId kReceiver(230, 1);

// Gives a member's distance in bytes from the OdObject part, without constructing or reading a
// Receiver. Cases 0 to 3 follow ReceiverClass::members.
int32_t ReceiverOffset(const OdClassIdentifier*, int, int member, void*) {
    alignas(Receiver) static unsigned char sample[sizeof(Receiver)];
    const auto* receiver = reinterpret_cast<const Receiver*>(sample);
    const auto* start = reinterpret_cast<const char*>(static_cast<const OdObject*>(receiver));
    auto at = [start](const void* field) {
        return static_cast<int32_t>(static_cast<const char*>(field) - start);
    };
    switch (member) {
        case 0: return at(&receiver->code);
        case 1: return at(&receiver->level);
        case 2: return at(&receiver->name);
        case 3: return at(&receiver->number);
        default: return -1;
    }
}

// As MakeItem: in the given memory if there is some, otherwise on the heap.
OdObject* MakeReceiver(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* memory) {
    return memory ? new (memory) Receiver(base, id, tuple) : new Receiver(base, id, tuple);
}

// The counterpart of ItemClass, with the same rule: its arrays point at its own fields, so it must
// not be copied.
struct ReceiverClass {
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory code{1, 0, 0, static_cast<char>(OdT_LONG), OdString("code"), 0};
    OdMemberFactory level{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("level"), 0};
    OdMemberFactory name{1, 0, 0, static_cast<char>(OdT_STRING), OdString("name"), 0};
    OdMemberFactory number{1, 0, 0, static_cast<char>(OdT_LONG), OdString("number"), 0};
    // The order sets the member positions: ReceiverOffset answers by them, and AppKernel::Query
    // names code as 0, level as 1 and name as 2. Moving a member means changing all three places.
    OdMemberFactory* members[4] = {&code, &level, &name, &number};
    OdClassFactory factory{kReceiver, 4, 1, OdString("Receiver"), 0, 1, bases, 4, members, 0,
                           nullptr};
    OdMetaTypeFactory* list[2] = {&factory, nullptr};
    OdFactoryTab rows[2] = {  // ends with an empty row
        {&Receiver::ClassIdentifier, &MakeReceiver, &ReceiverOffset, nullptr, nullptr, {},
         sizeof(Receiver), nullptr},
        {}};
};

// The set gets its class from GetDescIdentifier, so this override is what makes it the extent of
// Receiver.
class ReceiverAllSet : public OdAllSet {
public:
    explicit ReceiverAllSet(OdBase* base) : OdAllSet(base, nullptr) {}
    const OdClassIdentifier& GetDescIdentifier() const override { return Receiver::ClassIdentifier; }
};

// Sets one key in a nested section. The path is closed by an empty string, so the eight slots
// allow seven names at most: {"schemata", "appschema", "indexes", "byCode"} fills slots 0 to 3 and
// slot 4 ends it.
void SetConfig(OdConfigStore* config, const char* key, const char* value,
               std::initializer_list<const char*> path) {
    OdString section[8];
    int i = 0;
    for (const char* name : path) section[i++] = OdString(name);
    section[i] = OdString();
    Check("configuration", config->Set(OdString(key), OdString(value), section));
}

// The application's work, in the order it runs; each figure is the time of the whole step.
enum AppStep { kAppStore, kAppRead, kAppWalk, kAppEqual, kAppRange, kAppLess, kAppName, kAppOr,
               // kAppSteps is the number of steps and sizes the arrays, so it must stay last. The
               // code also relies on the order: steps up to kAppWalk are reported per object, and
               // kAppEqual to kAppOr are looped over as the queries.
               kAppReopen, kAppSteps };
// The SQLite side builds its statement from where, while AppKernel::Query puts the same condition
// together member by member; a change to one must be made in the other.
struct AppStepKind {
    const char* name;
    const char* where;  // the WHERE clause of a query step
    int runs;           // runs of a query step
};
// One row for each AppStep, in the same order. The numbered parameters mean the same throughout:
// ?1 code, ?2 codeHigh, ?3 level, ?4 name.
const AppStepKind kAppSteps_[kAppSteps] = {
    {"store, 1,000 a commit (per object)", nullptr, 0},
    {"read one object (per object)", nullptr, 0},
    {"full extent walk (per object)", nullptr, 0},
    {"indexed equality, 1,000 hits", "code = ?1", 20},
    {"indexed range, 2,000 hits", "code >= ?1 AND code < ?2", 20},
    {"unindexed filter: level < ?", "level < ?3", 3},
    {"unindexed filter: name = ?", "name = ?4", 3},
    {"OR, unindexed branch: code = ? OR name = ?", "code = ?1 OR name = ?4", 3},
    {"reopen and one indexed equality", nullptr, 0},
};

struct AppParams {
    int32_t code, codeHigh;
    double level;
    std::string name;
};
// Depends on nothing but run and n, so the kernel and SQLite get the same questions. With n =
// 100000, run 3 asks for code 111 % 100 = 11.
AppParams AppParamsOf(int run, int n) {
    const int codes = n / 1000 > 0 ? n / 1000 : 1;
    AppParams p;
    p.code = static_cast<int32_t>((run * 37) % codes);
    // Exclusive, so a range covers two codes, 2,000 objects. The highest code would have no
    // neighbour, but with 100 or 1,000 codes run 27 is the first to reach it, and there are 20
    // runs.
    p.codeHigh = p.code + 2;
    p.level = 10.0 + run;  // about 1% of the objects
    p.name = AppNameOf(run * 101, n);
    return p;
}

// found lets AppSeries compare the answers of both sides before it prints their times.
struct AppFigures {
    double seconds[kAppSteps] = {};
    long found[kAppSteps] = {};  // rows of each step, summed over its runs
};

// Objects read one by one: every tenth.
constexpr int kAppReadStride = 10;

class AppKernel {
public:
    // The index settings must be in the configuration before ReadAttributes is given it, and the
    // class's indexes are prepared before the database is created and opened with this dictionary.
    explicit AppKernel(const ScratchDir& dir) {
        const std::string config = dir.File("odax.cfg");
        std::ofstream(config) << "[odax]\n";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
        Check("InitODAX", InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
        OdConfigStore* store = (*OdRoot::RootCell())->GetConfig();
        store->Set(OdString("defaultDatabasePath"), OdString(dir.path.c_str()));
        store->Set(OdString("createAllIndexes"), OdString("0"));
        // Two settings make the index: this one lists code as the member of byCode, the next has
        // Receiver use byCode. Both paths name "appschema", which must be the schema name given to
        // OdBuildMemoryDictionary.
        SetConfig(store, "members", "code", {"schemata", "appschema", "indexes", "byCode"});
        SetConfig(store, "useIndexes", "byCode", {"schemata", "appschema", "classes", "Receiver"});
        dict = new OdClassDict();
        Check("OdBuildMemoryDictionary",
              OdBuildMemoryDictionary(*dict, receiver.list, receiver.rows, OdString("appschema")));
        OdMetaType* desc = nullptr;
        Check("GetDescByClassId", dict->GetDescByClassId(desc, kReceiver));
        OdMetaPersClass* cls = desc->AsMetaPersClass();
        // AsMetaPersClass gives null for a description that is not a persistent class.
        if (!cls) Fail("persistent class", 0);
        Check("ReadAttributes", cls->ReadAttributes(store, dict));
        Check("OdPrepareClassIndexes", OdPrepareClassIndexes(cls));
        {
            // A handle just for creating the database, closed before base opens it.
            OdBase creator;
            Check("Connect", creator.Connect(OdString("")));
            Check("Create", creator.Create(OdString("app"), 0, 0, nullptr));
            Check("Close", creator.Close());
        }
        Check("Connect", base.Connect(OdString("")));
        Open();
    }
    // The database is closed before the kernel is shut down.
    ~AppKernel() {
        base.Close();
        while (DeinitODAX() > 0) {
        }
    }
    // Separate from the connecting, because the reopen step closes the database and opens it again
    // on the same handle.
    void Open() { Check("Open", base.Open(OdString("app"), 0, dict, 0)); }
    // Fetched anew at each call, so that no bucket pointer is carried over the reopen.
    OdBucket* Bucket() {
        OdBucket* bucket = nullptr;
        Check("GetBucket", base.GetMgr()->GetBucket(kReceiver, bucket, 1));
        return bucket;
    }
    // The references a query step finds in run r.
    long Query(int step, const AppParams& p) {
        // The prefix form takes the operator before its operands, which is why SetBoolOp precedes
        // the two members in the AND and OR cases. A single condition needs no operator.
        OdQuery q(&base, OdQUERY_PREFIX);
        // The query is given addresses of values, of this string and of fields of p; they stay
        // alive until Query has run.
        const OdString name(p.name.c_str());
        auto member = [&q](uint16_t position, char type, const void* value, uint16_t op) {
            Check("PutMember", q.PutMember(kReceiver, position, type, 1, value, op, 1, 0));
        };
        switch (step) {
            case kAppEqual: member(0, OdT_LONG, &p.code, OdCMPOP_EQUAL); break;
            case kAppRange:
                Check("SetBoolOp", q.SetBoolOp(OdBOOL_AND));
                member(0, OdT_LONG, &p.code, OdCMPOP_GREATER_EQUAL);
                // Less than, to match "code < ?2" on the SQLite side.
                member(0, OdT_LONG, &p.codeHigh, OdCMPOP_LESS);
                break;
            case kAppLess: member(1, OdT_DOUBLE, &p.level, OdCMPOP_LESS); break;
            case kAppName: member(2, OdT_STRING, &name, OdCMPOP_EQUAL); break;
            case kAppOr:
                Check("SetBoolOp", q.SetBoolOp(OdBOOL_OR));
                member(0, OdT_LONG, &p.code, OdCMPOP_EQUAL);
                member(2, OdT_STRING, &name, OdCMPOP_EQUAL);
                break;
            default: Fail("query step", step);
        }
        // The list collects references and no objects; just their number is used, as SQLite counts
        // the ids it selects.
        OdLList result(static_cast<uint16_t>(sizeof(OdRef)), 0, nullptr);
        OdClassId cls = kReceiver, queried = kReceiver;
        Check("Query", Bucket()->Query(nullptr, cls, &q, queried, nullptr, nullptr, result));
        return static_cast<long>(result.GetCount());
    }

    ReceiverClass receiver;
    OdClassDict* dict = nullptr;
    OdBase base;
};

// Every tenth object read by reference and let go; the objects read. Out of line, so that a
// profile can collect this loop alone (callgrind --toggle-collect='*AppReadOneByOne*').
[[gnu::noinline]] long AppReadOneByOne(AppKernel& kernel, std::vector<OdRef>& refs) {
    long read = 0;
    const int n = static_cast<int>(refs.size());
    // With n = 100000 this reads objects 0, 10, 20 and so on, 10,000 in all. refs is indexed by
    // the object's number, which the check below relies on.
    for (int i = 0; i < n; i += kAppReadStride) {
        OdObject* object = nullptr;
        OdRef ref = refs[static_cast<size_t>(i)];
        Check("Get", kernel.base.GetMgr()->Get(object, ref, &kernel.base, nullptr, nullptr));
        if (static_cast<Receiver*>(object)->number != i) Fail("read value", i);
        object->Forget();
        ++read;
    }
    return read;
}

// Runs the steps in the order of AppStep on one database. RunAppSqlite does the same work, and the
// rows found must agree step by step.
AppFigures RunAppKernel(int n) {
    ScratchDir dir("odappbench");
    AppKernel kernel(dir);
    AppFigures f;
    std::vector<OdRef> refs(static_cast<size_t>(n));

    auto t = Clock::now();
    for (int first = 0; first < n; first += 1000) {
        // One shadow transaction per 1,000 objects; with the last bound of the inner loop, an n
        // that is no multiple of 1,000 ends in a shorter one.
        Check("BeginTransaction", kernel.base.BeginTransaction(), 1);
        for (int i = first; i < n && i < first + 1000; ++i) {
            auto* receiver = new Receiver();
            Check("Assign", receiver->Assign(&kernel.base));
            receiver->code = AppCodeOf(i, n);
            receiver->level = AppLevelOf(i);
            receiver->name = OdString(AppNameOf(i, n).c_str());
            receiver->number = i;
            Check("Store", receiver->Store());
            // The reference is taken before Forget. The object is let go inside the transaction
            // here, where the batch in RunKernel keeps its objects until after the commit.
            receiver->GetRef(refs[static_cast<size_t>(i)]);
            receiver->Forget();
        }
        Check("CommitTransaction", kernel.base.CommitTransaction());
    }
    f.seconds[kAppStore] = Seconds(t);
    f.found[kAppStore] = n;

    t = Clock::now();
    Check("BeginTransaction", kernel.base.BeginTransaction(), 1);
    f.found[kAppRead] = AppReadOneByOne(kernel, refs);
    Check("CommitTransaction", kernel.base.CommitTransaction());
    f.seconds[kAppRead] = Seconds(t);

    t = Clock::now();
    {
        // The block destroys the set before the clock is read, so its cleanup counts as part of
        // the walk.
        ReceiverAllSet extent(&kernel.base);
        long long sum = 0;
        OdObject* object = nullptr;
        // The first call starts at the beginning, the later ones go one on from the current place;
        // a negative result ends the walk.
        for (int r = extent.Get(object, 0, OdSTART); r >= 0; r = extent.Get(object, 1, OdCURRENT)) {
            sum += static_cast<Receiver*>(object)->number;
            object->Forget();
            ++f.found[kAppWalk];
        }
        // The numbers 0 to n - 1 add up to n(n - 1) / 2, for n = 100000 to 4999950000, which needs
        // 64 bits. A missed object, or one met twice, would normally upset the sum.
        if (sum != static_cast<long long>(n) * (n - 1) / 2) Fail("extent walk sum", f.found[kAppWalk]);
    }
    f.seconds[kAppWalk] = Seconds(t);

    for (int step = kAppEqual; step <= kAppOr; ++step) {
        t = Clock::now();
        for (int run = 0; run < kAppSteps_[step].runs; ++run)
            f.found[step] += kernel.Query(step, AppParamsOf(run, n));
        f.seconds[step] = Seconds(t);
    }

    t = Clock::now();
    // The handle stays connected; the step times closing, opening and the first query after it
    // together.
    Check("Close", kernel.base.Close());
    kernel.Open();
    f.found[kAppReopen] = kernel.Query(kAppEqual, AppParamsOf(0, n));
    f.seconds[kAppReopen] = Seconds(t);
    return f;
}

AppFigures RunAppSqlite(int n) {
    ScratchDir dir("odappbench");
    const std::string file = dir.File("app.db");
    sqlite3* db = nullptr;
    auto open = [&db, &file] {
        Check("sqlite3_open_v2", sqlite3_open_v2(file.c_str(), &db,
                                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
        Exec(db, "PRAGMA journal_mode=WAL");
        Exec(db, "PRAGMA synchronous=FULL");
    };
    open();
    Exec(db, "CREATE TABLE receiver(id INTEGER PRIMARY KEY, code INTEGER, level REAL, name TEXT, "
             "number INTEGER)");
    // Made before the rows are stored, so that keeping the index up to date is part of the store
    // time, as it is in the kernel.
    Exec(db, "CREATE INDEX by_code ON receiver(code)");
    AppFigures f;
    sqlite3_stmt* stmt = nullptr;

    auto t = Clock::now();
    // Prepared once and reused over all the transactions; the reset after each row makes that
    // possible.
    Check("prepare insert", sqlite3_prepare_v2(db, "INSERT INTO receiver VALUES(?,?,?,?,?)", -1, &stmt, nullptr), SQLITE_OK);
    for (int first = 0; first < n; first += 1000) {
        Exec(db, "BEGIN");
        for (int i = first; i < n && i < first + 1000; ++i) {
            const std::string name = AppNameOf(i, n);
            sqlite3_bind_int(stmt, 1, i + 1);
            sqlite3_bind_int(stmt, 2, AppCodeOf(i, n));
            sqlite3_bind_double(stmt, 3, AppLevelOf(i));
            // SQLITE_TRANSIENT has SQLite copy the text, so the binding does not depend on the
            // life of name.
            sqlite3_bind_text(stmt, 4, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 5, i);
            Check("insert", sqlite3_step(stmt), SQLITE_DONE);
            sqlite3_reset(stmt);
        }
        Exec(db, "COMMIT");
    }
    sqlite3_finalize(stmt);
    f.seconds[kAppStore] = Seconds(t);
    f.found[kAppStore] = n;

    t = Clock::now();
    Exec(db, "BEGIN");
    Check("prepare select", sqlite3_prepare_v2(db, "SELECT code, level, name, number FROM receiver WHERE id=?", -1, &stmt, nullptr), SQLITE_OK);
    for (int i = 0; i < n; i += kAppReadStride) {
        sqlite3_bind_int(stmt, 1, i + 1);
        Check("select", sqlite3_step(stmt), SQLITE_ROW);
        if (sqlite3_column_int(stmt, 3) != i) Fail("select value", i);
        sqlite3_reset(stmt);
        ++f.found[kAppRead];
    }
    sqlite3_finalize(stmt);
    Exec(db, "COMMIT");
    f.seconds[kAppRead] = Seconds(t);

    t = Clock::now();
    // No order is asked for, because a sum and a count do not depend on it.
    Check("prepare scan", sqlite3_prepare_v2(db, "SELECT code, level, name, number FROM receiver", -1, &stmt, nullptr), SQLITE_OK);
    long long sum = 0;
    // Any result but a row ends the loop; a walk cut short would show in the comparison of rows in
    // AppSeries.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        sum += sqlite3_column_int(stmt, 3);
        ++f.found[kAppWalk];
    }
    sqlite3_finalize(stmt);
    f.seconds[kAppWalk] = Seconds(t);

    auto query = [&db, n](int step, int run) {
        // where is null for the steps that are not queries, so this may be called with kAppEqual
        // to kAppOr alone.
        const std::string sql = std::string("SELECT id FROM receiver WHERE ") + kAppSteps_[step].where;
        sqlite3_stmt* q = nullptr;
        Check(sql.c_str(), sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr), SQLITE_OK);
        const AppParams p = AppParamsOf(run, n);
        // All four values are bound whatever the condition. Binding a number that the statement
        // does not have fails without effect, as ?2 to ?4 do for "code = ?1", so these results are
        // not checked.
        sqlite3_bind_int(q, 1, p.code);
        sqlite3_bind_int(q, 2, p.codeHigh);
        sqlite3_bind_double(q, 3, p.level);
        sqlite3_bind_text(q, 4, p.name.c_str(), -1, SQLITE_TRANSIENT);
        long rows = 0;
        while (sqlite3_step(q) == SQLITE_ROW) ++rows;
        // Needed on each run: an open statement would make the sqlite3_close of the reopen step
        // fail.
        sqlite3_finalize(q);
        return rows;
    };
    for (int step = kAppEqual; step <= kAppOr; ++step) {
        t = Clock::now();
        for (int run = 0; run < kAppSteps_[step].runs; ++run) f.found[step] += query(step, run);
        f.seconds[step] = Seconds(t);
    }

    t = Clock::now();
    Check("sqlite3_close", sqlite3_close(db), SQLITE_OK);
    open();
    f.found[kAppReopen] = query(kAppEqual, 0);
    f.seconds[kAppReopen] = Seconds(t);
    Check("sqlite3_close", sqlite3_close(db), SQLITE_OK);
    return f;
}

// Runs both sides before printing. A step whose row counts differ ends the program, since times
// for different answers cannot be compared.
void AppSeries(int n) {
    const AppFigures sqlite = RunAppSqlite(n);
    const AppFigures kernel = RunAppKernel(n);
    std::printf("\napplication series: %d objects of a class of four members, one index\n", n);
    std::printf("%-44s %9s %12s %12s %8s\n", "work", "rows", "kernel", "SQLite", "ratio");
    for (int step = 0; step < kAppSteps; ++step) {
        if (kernel.found[step] != sqlite.found[step]) {
            std::fprintf(stderr, "%s: the kernel found %ld rows, SQLite %ld\n", kAppSteps_[step].name,
                         kernel.found[step], sqlite.found[step]);
            std::exit(1);
        }
        // Per object for the steps over objects, per run (ms) for the queries and the reopen.
        const bool perObject = step <= kAppWalk;
        // Seconds become microseconds per object or milliseconds per run. A read of 10,000 objects
        // in 0.05 s prints as 5 us, 20 runs in 0.1 s as 5 ms. The reopen has 0 runs in the table
        // and counts as one.
        const double scale = perObject ? 1e6 / static_cast<double>(kernel.found[step])
                                       : 1e3 / (kAppSteps_[step].runs > 0 ? kAppSteps_[step].runs : 1);
        const char* unit = perObject ? "us" : "ms";
        std::printf("%-44s %9ld %9.3f %s %9.3f %s %8.2f\n", kAppSteps_[step].name, sqlite.found[step],
                    kernel.seconds[step] * scale, unit, sqlite.seconds[step] * scale, unit,
                    sqlite.seconds[step] > 0 ? kernel.seconds[step] / sqlite.seconds[step] : 0.0);
    }
}

void ShadowTable() {
    std::printf("shadow transaction: objects stored in one transaction\n");
    // 10^3, 4*10^3, .. 2.56*10^5, then 10^6: the cost per object must stay flat to the end.
    for (int n = 1000; n <= 1000000; n = n * 4 > 1000000 && n < 1000000 ? 1000000 : n * 4) {
        // A fourfold step from 256,000 would pass the end at 1,024,000, so the loop header takes
        // 1,000,000 instead; from there 4,000,000 ends the loop.
        const double seconds = StoreInOneShadowTransaction(n);
        std::printf("%8d objects %9.3f s  %7.2f us per object\n", n, seconds, seconds * 1e6 / n);
        if (seconds > 60.0) {
            std::printf("(the next step would take too long: stopped)\n");
            break;
        }
    }
}

void Print(const char* name, const Figures& f, int count) {
    // Turns seconds for the whole step into microseconds per object: 0.5 s for 100,000 objects is
    // 5 us.
    const double us = 1e6 / count;
    std::printf("%-8s store %8.2f  read %8.2f  walk %8.2f  delete %8.2f  (us per object)\n", name,
                f.store * us, f.read * us, f.walk * us, f.erase * us);
}

}  // namespace

int main(int argc, char** argv) {
    // Buffered by line, so that each finished row shows at once even when the output goes to a
    // file or a pipe; some steps run for a long time.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool shadowOnly = argc > 1 && std::strcmp(argv[1], "shadow") == 0;
    const bool appOnly = argc > 1 && std::strcmp(argv[1], "app") == 0;
    const bool basicOnly = argc > 1 && std::strcmp(argv[1], "basic") == 0;
    // The count is the first argument when that is none of the three words, the second after
    // "basic", and 100000 otherwise: "5000" and "basic 5000" both give 5000, "basic" alone 100000.
    const int count = argc > 1 && !shadowOnly && !appOnly && !basicOnly ? std::atoi(argv[1])
                    : basicOnly && argc > 2                               ? std::atoi(argv[2])
                                                                          : 100000;
    if (shadowOnly) {
        ShadowTable();
        return 0;
    }
    if (appOnly) {
        if (argc > 2) {
            // Each argument is a count of its own and gets a full series with fresh databases.
            for (int i = 2; i < argc; ++i) AppSeries(std::atoi(argv[i]));
        } else {
            AppSeries(100000);
            AppSeries(1000000);
        }
        return 0;
    }
    std::printf("%d objects\n", count);
    const Figures kernel = RunKernel(count);
    const Figures sqlite = RunSqlite(count);
    const Figures lmdb = RunLmdb(count);
    Print("kernel", kernel, count);
    Print("sqlite", sqlite, count);
    Print("lmdb", lmdb, count);
    // Gives 0 instead of dividing by a time of zero.
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%-8s store %8.2f  read %8.2f  walk %8.2f  delete %8.2f  (kernel / SQLite)\n",
                "ratio", ratio(kernel.store, sqlite.store), ratio(kernel.read, sqlite.read),
                ratio(kernel.walk, sqlite.walk), ratio(kernel.erase, sqlite.erase));
    // What follows belongs to the run without a word: the shadow table, the identity map and both
    // application series.
    if (basicOnly) return 0;
    ShadowTable();
    std::printf("identity map: objects loaded into one transaction\n");
    for (int n = 1000; n <= 1000000; n *= 10) {
        const double seconds = LoadIntoOneTransaction(n);
        std::printf("%8d objects %9.3f s  %7.2f us per object\n", n, seconds, seconds * 1e6 / n);
        // The next count is ten times as large, so 6 s here would mean at least a minute there if
        // the cost per object holds.
        if (seconds > 6.0) {
            std::printf("(the next step would take over a minute: stopped)\n");
            break;
        }
    }
    AppSeries(100000);
    AppSeries(1000000);
    return 0;
}
