// Index maintenance on a data file: 10^5 objects of a class (name, city, age, weight) with 0, 1
// and 3 indexes named by the class's "useIndexes" (byName; byName, byCity, byAge) are stored in
// one batch transaction, then re-stored in one batch transaction each: once with only the
// unindexed weight changed (the keys must cost nothing) and once with the name changed (one key
// per object). Beside SQLite with the same table and the same secondary indexes: INSERT, UPDATE
// of the unindexed column and UPDATE of one indexed column, each phase in one transaction.
// The entry operations of the kernel are counted on their way to the index service, and each
// index is walked at the end to check it holds one entry per object.
//
// Run by hand from the release build: bin/odcore_index_bench [count]. It needs the B+-tree index
// service (libodindex.so) beside odbasics, as the kernel loads it.

#include "benchutil.h"

#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odfactory.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odinit.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odobject.h>
#include <odcore/odparams.h>
#include <odcore/odtransaction.h>

#include <odtypes/odtypeentry.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace odbench;

// The three phases, each over every object.
enum Phase { kInsert, kUnchangedKeys, kOneChangedKey, kPhases };
// Indexed by Phase, so the order must match the enum.
const char* const kPhaseNames[kPhases] = {"store new", "re-store, keys unchanged",
                                          "re-store, one key changed"};

// The index configurations: the names of the class's "useIndexes" and the SQLite columns.
struct Config {
    // Both fields describe the same indexes, one for each side. RunKernel takes the size of
    // columns as the number of index paths the class must have, so the two lists must stay equally
    // long.
    const char* useIndexes;
    std::vector<const char*> columns;
};
const Config kConfigs[] = {{"", {}},
                           {"byName", {"name"}},
                           {"byName, byCity, byAge", {"name", "city", "age"}}};

// The values of object i (a scrambled order, so that keys do not arrive sorted).
std::string NameOf(int i, int count, char prefix) {
    // The zero-padded digits make text order equal to number order up to seven digits. With count
    // 100,000, object 13 gives 102,947 % 100,000 = 2947 and so "n0002947". Another prefix changes
    // the key of an object but keeps its digits, which is how the last phase changes every name.
    char text[32];
    std::snprintf(text, sizeof text, "%c%07ld", prefix,
                  static_cast<long>((static_cast<long long>(i) * 7919) % count));
    return text;
}
// Yields 500 different cities, so at 100,000 objects each is shared by 200; object 17 gets 527 %
// 500 = 27, "city027". byCity therefore has to keep many entries under one key.
std::string CityOf(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "city%03d", (i * 31) % 500);
    return text;
}
// 100 different ages, each shared by 1,000 objects at the default count. Object 8 gets 104 % 100 =
// 4.
int32_t AgeOf(int i) { return (i * 13) % 100; }

// Totals for each phase, not per object; main does the scaling. RunSqlite leaves calls at zero.
struct Figures {
    double seconds[kPhases] = {};
    long calls[kPhases] = {};  // index entry operations (kernel only)
};

// ---- the kernel ----

class Resident : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;
    Resident() = default;
    Resident(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple) : OdObject(base, id, tuple) {}
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    OdString name;
    OdString city;
    int32_t age = 0;
    double weight = 0;
};
// Carries the same 210 and 1 as the OdClassId(210, 1) used further down, with the arguments the
// other way round.
const OdClassIdentifier Resident::ClassIdentifier(1, 210, nullptr);

// Measures fields from the OdObject part, using an aligned buffer in which no Resident is
// constructed. The cases must follow the order of ResidentClass::members: name, city, age, weight.
int32_t ResidentOffset(const OdClassIdentifier*, int, int member, void*) {
    alignas(Resident) static unsigned char sample[sizeof(Resident)];
    const auto* resident = reinterpret_cast<const Resident*>(sample);
    const auto* start = reinterpret_cast<const char*>(static_cast<const OdObject*>(resident));
    auto at = [start](const void* field) {
        return static_cast<int32_t>(static_cast<const char*>(field) - start);
    };
    switch (member) {
        case 0: return at(&resident->name);
        case 1: return at(&resident->city);
        case 2: return at(&resident->age);
        case 3: return at(&resident->weight);
        default: return -1;
    }
}

// Uses the memory passed in if there is any and allocates otherwise, forwarding base, id and tuple
// to the matching constructor.
OdObject* MakeResident(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* memory) {
    return memory ? new (memory) Resident(base, id, tuple) : new Resident(base, id, tuple);
}

// The factory and the arrays point at members of the same instance, so it must not be copied or
// moved once built. The member count 4 given to the factory has to agree with the members array.
struct ResidentClass {
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory name{1, 0, 0, static_cast<char>(OdT_STRING), OdString("name"), 0};
    OdMemberFactory city{1, 0, 0, static_cast<char>(OdT_STRING), OdString("city"), 0};
    OdMemberFactory age{1, 0, 0, static_cast<char>(OdT_LONG), OdString("age"), 0};
    OdMemberFactory weight{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("weight"), 0};
    OdMemberFactory* members[4] = {&name, &city, &age, &weight};
    OdClassFactory factory{OdClassId(210, 1), 4, 1, OdString("Resident"), 0, 1, bases,
                           4, members, 0, nullptr};
    OdMetaTypeFactory* list[2] = {&factory, nullptr};
    OdFactoryTab rows[2] = {  // ends with an empty row
        {&Resident::ClassIdentifier, &MakeResident, &ResidentOffset, nullptr, nullptr, {},
         sizeof(Resident), nullptr},
        {}};
};

// Entry operations counted on their way to the bucket's own.
long entryCalls = 0;
// Its address is handed to the kernel, so it lives at namespace scope and outlasts each Kernel
// object. The constructor of Kernel fills it in.
OdIndexBucketAccess countingAccess{};

// Counts the call before making it, so a failing insert is included, and returns the bucket's
// result unchanged. It calls the bucket's InsertIndex directly and not the entry of the saved
// table.
int CountInsert(OdBucket* bucket, int16_t id, OdIndexDataStream& keys, OdIndexDataStream& data) {
    ++entryCalls;
    return bucket->InsertIndex(id, keys, data);
}

// The keys arrive as a pointer here, unlike in CountInsert, and are passed on untouched.
int CountDelete(OdBucket* bucket, int16_t id, OdIndexDataStream* keys, OdIndexDataStream& data) {
    ++entryCalls;
    return bucket->DeleteIndex(id, keys, data);
}

void SetConfig(OdConfigStore* config, const char* key, const char* value,
               std::initializer_list<const char*> path) {
    // Room for seven names and the closing default-constructed OdString; a longer path would not
    // fit.
    OdString section[8];
    int i = 0;
    for (const char* name : path) section[i++] = OdString(name);
    section[i] = OdString();
    Check("configuration", config->Set(OdString(key), OdString(value), section));
}

// A kernel with one database "bench" of the Resident class in dir, its indexes named by
// useIndexes.
class Kernel {
public:
    // The order of the steps matters: settings go into the store before the class reads its
    // attributes from it, the indexes are prepared before the database is opened with the
    // dictionary, and the counting functions are put in last, so creating and opening the database
    // is not counted.
    Kernel(const ScratchDir& dir, const char* useIndexes) {
        const std::string config = dir.File("odax.cfg");
        std::ofstream(config) << "[odax]\n";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
        Check("InitODAX", InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
        OdConfigStore* store = (*OdRoot::RootCell())->GetConfig();
        store->Set(OdString("defaultDatabasePath"), OdString(dir.path.c_str()));
        store->Set(OdString("createAllIndexes"), OdString("0"));
        // All three indexes are defined in each run; the class's useIndexes entry decides which of
        // them apply.
        for (const char* index : {"byName", "byCity", "byAge"}) {
            // The third letter tells the names apart: N for byName, C for byCity, and the A of
            // byAge falls through to age. A further index would need its own case here.
            const char* member = index[2] == 'N' ? "name" : index[2] == 'C' ? "city" : "age";
            SetConfig(store, "members", member, {"schemata", "benchschema", "indexes", index});
        }
        if (*useIndexes)
            SetConfig(store, "useIndexes", useIndexes,
                      {"schemata", "benchschema", "classes", "Resident"});
        dict = new OdClassDict();
        Check("OdBuildMemoryDictionary", OdBuildMemoryDictionary(*dict, resident.list,
                                                                 resident.rows,
                                                                 OdString("benchschema")));
        OdMetaType* desc = nullptr;
        Check("GetDescByClassId", dict->GetDescByClassId(desc, OdClassId(210, 1)));
        // Kept as a member so that RunKernel can ask the class how many index paths it ended up
        // with.
        cls = desc->AsMetaPersClass();
        if (!cls) Fail("persistent class", 0);
        Check("ReadAttributes", cls->ReadAttributes(store, dict));
        Check("OdPrepareClassIndexes", OdPrepareClassIndexes(cls));
        {
            // The database is created through a handle of its own, which is closed and gone before
            // base connects.
            OdBase creator;
            Check("Connect", creator.Connect(OdString("")));
            Check("Create", creator.Create(OdString("bench"), 0, 0, nullptr));
            Check("Close", creator.Close());
        }
        Check("Connect", base.Connect(OdString("")));
        Check("Open", base.Open(OdString("bench"), 0, dict, 0));
        installed = OdGetIndexBucketAccess();
        if (!installed) Fail("index bucket access", 0);
        // The whole table is copied and two entries are replaced, so the other operations keep
        // going where they went before.
        countingAccess = *installed;
        countingAccess.insertIndex = CountInsert;
        countingAccess.deleteIndex = CountDelete;
        OdSetIndexBucketAccess(&countingAccess);
    }
    ~Kernel() {
        // The original table goes back first, before the base closes. Otherwise the Kernel of the
        // next configuration could pick up countingAccess as the table to restore.
        OdSetIndexBucketAccess(installed);
        // Closed by hand, since the member's destructor would run after the DeinitODAX loop.
        base.Close();
        while (DeinitODAX() > 0) {
        }
    }
    // Entries of the index with logical id id.
    int CountEntries(short id) {
        OdBucket* bucket = nullptr;
        Check("GetBucket", base.GetMgr()->GetBucket(OdClassId(210, 1), bucket, 1));
        OdPositionSpec* cursor = bucket->CreateCru(id);
        if (!cursor) Fail("CreateCru", id);
        int entries = 0;
        OdRef ref;
        // The first read stays at the start and each further one moves on by one entry. A result
        // other than 0 ends the count, whether from the end of the index or a failure, and
        // RunKernel notices a short count by comparing it with the number of objects.
        for (int r = bucket->SeekRead(cursor, 0, 0, ref, nullptr, nullptr, 0); r == 0;
             r = bucket->SeekRead(cursor, 1, 1, ref, nullptr, nullptr, 0))
            ++entries;
        // The cursor came from this bucket's CreateCru and is handed back to the same bucket.
        bucket->DeleteCru(cursor);
        return entries;
    }

    ResidentClass resident;
    OdClassDict* dict = nullptr;
    OdMetaPersClass* cls = nullptr;
    const OdIndexBucketAccess* installed = nullptr;  // given back when the kernel ends
    OdBase base;
};

// Starts from a new directory and kernel for each configuration, runs the phases in order on the
// same objects, and checks the indexes after the clock has stopped.
Figures RunKernel(int count, const Config& config) {
    ScratchDir dir("odidxbench");
    Kernel kernel(dir, config.useIndexes);
    // Stops the run if the configured indexes did not reach the class; the figures would otherwise
    // be listed under the wrong number of indexes.
    if (kernel.cls->GetNumIndexMPs() != config.columns.size())
        Fail("index paths of the class", static_cast<int>(kernel.cls->GetNumIndexMPs()));
    Figures f;
    // The objects stay in memory through all three phases, so a re-store changes and stores them
    // without looking them up first. Reserving the space keeps vector growth out of the first
    // phase's time.
    std::vector<Resident*> residents;
    residents.reserve(static_cast<size_t>(count));
    // Each phase in one batch transaction: queued, and written in one session at the commit.
    auto runPhase = [&](Phase phase, auto&& change) {
        entryCalls = 0;
        const auto t = Clock::now();
        OdTransProps batch;
        batch.useShadowIndexes = 0;
        Check("BeginTransaction", kernel.base.BeginTransaction(&batch), 1);
        for (int i = 0; i < count; ++i) {
            Resident* resident = change(i);
            Check("Store", resident->Store());
        }
        Check("CommitTransaction", kernel.base.CommitTransaction());
        f.seconds[phase] = Seconds(t);
        // Read after the commit, because the queued objects are written there and their index
        // operations would be missed earlier.
        f.calls[phase] = entryCalls;
    };
    runPhase(kInsert, [&](int i) {
        auto* resident = new Resident();
        // A new object is assigned to the base before it is stored; the later phases reuse that
        // assignment.
        Check("Assign", resident->Assign(&kernel.base));
        resident->name = OdString(NameOf(i, count, 'n').c_str());
        resident->city = OdString(CityOf(i).c_str());
        resident->age = AgeOf(i);
        resident->weight = i * 0.5;
        residents.push_back(resident);
        return resident;
    });
    runPhase(kUnchangedKeys, [&](int i) {
        Resident* resident = residents[static_cast<size_t>(i)];
        resident->weight += 1.0;
        return resident;
    });
    runPhase(kOneChangedKey, [&](int i) {
        Resident* resident = residents[static_cast<size_t>(i)];
        // Just the prefix differs from the first phase, n0002947 becoming m0002947, so each object
        // gets a new key while city and age stay as they are.
        resident->name = OdString(NameOf(i, count, 'm').c_str());
        return resident;
    });
    // The references are given up while the kernel is still open, as it is destroyed when this
    // function returns.
    for (Resident* resident : residents) resident->Forget();
    // Logical ids run from 1, so three indexes are checked as 1, 2 and 3, and with none the loop
    // does not run. Old names left behind by the last phase would show up here, for example as
    // 200,000 entries for 100,000 objects.
    for (short id = 1; id <= static_cast<short>(config.columns.size()); ++id)
        if (kernel.CountEntries(id) != count) Fail("entries of an index", kernel.CountEntries(id));
    return f;
}

// ---- SQLite ----

void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), message ? message : "?");
        std::exit(1);
    }
}

// The SQL text doubles as the label of the check. The caller owns the statement and has to
// finalize it.
sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    Check(sql, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK);
    return stmt;
}

// Suits statements that return no rows, as SQLITE_DONE is expected from the first step. The reset
// makes the statement ready for the next round of bindings.
void StepAndReset(sqlite3_stmt* stmt) {
    Check("sqlite3_step", sqlite3_step(stmt), SQLITE_DONE);
    Check("sqlite3_reset", sqlite3_reset(stmt), SQLITE_OK);
}

Figures RunSqlite(int count, const Config& config) {
    ScratchDir dir("odidxbench");
    sqlite3* db = nullptr;
    Check("sqlite3_open_v2", sqlite3_open_v2(dir.File("bench.db").c_str(), &db,
                                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
          SQLITE_OK);
    Exec(db, "CREATE TABLE resident(id INTEGER PRIMARY KEY, name TEXT, city TEXT, age INTEGER, "
             "weight REAL)");
    // The indexes exist before the first insert, so the insert phase pays for keeping them up to
    // date, as the kernel's does.
    for (const char* column : config.columns)
        Exec(db, std::string("CREATE INDEX by_") + column + " ON resident(" + column + ")");
    Figures f;
    auto runPhase = [&](Phase phase, const char* sql, auto&& bind) {
        const auto t = Clock::now();
        Exec(db, "BEGIN");
        // Preparing the statement is within the measured time, once per phase; the loop then
        // reuses it with new bindings.
        sqlite3_stmt* stmt = Prepare(db, sql);
        for (int i = 0; i < count; ++i) {
            bind(stmt, i);
            StepAndReset(stmt);
        }
        sqlite3_finalize(stmt);
        Exec(db, "COMMIT");
        f.seconds[phase] = Seconds(t);
    };
    // SQLITE_TRANSIENT makes SQLite take its own copy. The callers pass temporary strings that are
    // gone before the statement is stepped.
    auto bindText = [](sqlite3_stmt* stmt, int column, const std::string& text) {
        Check("bind", sqlite3_bind_text(stmt, column, text.c_str(), -1, SQLITE_TRANSIENT),
              SQLITE_OK);
    };
    runPhase(kInsert, "INSERT INTO resident VALUES(?,?,?,?,?)", [&](sqlite3_stmt* stmt, int i) {
        // The id is i + 1 in all three phases, so the updates reach the same object as the insert.
        // As an INTEGER PRIMARY KEY it is the rowid itself, and finding a row needs none of the
        // secondary indexes.
        Check("bind", sqlite3_bind_int(stmt, 1, i + 1), SQLITE_OK);
        bindText(stmt, 2, NameOf(i, count, 'n'));
        bindText(stmt, 3, CityOf(i));
        Check("bind", sqlite3_bind_int(stmt, 4, AgeOf(i)), SQLITE_OK);
        Check("bind", sqlite3_bind_double(stmt, 5, i * 0.5), SQLITE_OK);
    });
    // The addition is done in SQL, so the id is the one parameter to bind. No indexed column is
    // touched.
    runPhase(kUnchangedKeys, "UPDATE resident SET weight=weight+1.0 WHERE id=?",
             [&](sqlite3_stmt* stmt, int i) {
                 Check("bind", sqlite3_bind_int(stmt, 1, i + 1), SQLITE_OK);
             });
    runPhase(kOneChangedKey, "UPDATE resident SET name=? WHERE id=?",
             [&](sqlite3_stmt* stmt, int i) {
                 // The parameters count in the order they appear in the SQL, so the name is 1 and
                 // the id is 2.
                 bindText(stmt, 1, NameOf(i, count, 'm'));
                 Check("bind", sqlite3_bind_int(stmt, 2, i + 1), SQLITE_OK);
             });
    // sqlite3_close refuses with SQLITE_BUSY while a statement is still open, so this check also
    // catches a missing finalize.
    Check("sqlite3_close", sqlite3_close(db), SQLITE_OK);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering shows each finished table row at once even when the output goes to a pipe or
    // file. It has to be set before the first output.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (count <= 0) Fail("object count", count);
    std::printf("%d objects; us per object; calls = index entry operations of the kernel\n",
                count);
    std::printf("| indexes | phase | ours | SQLite | ratio | calls |\n|---|---|---|---|---|---|\n");
    // Turns the seconds of a phase into microseconds per object: at 100,000 objects the factor is
    // 10, so 0.5 s prints as 5.00.
    const double us = 1e6 / count;
    for (const Config& config : kConfigs) {
        const Figures ours = RunKernel(count, config);
        const Figures sqlite = RunSqlite(count, config);
        // Each configuration gives three table rows. A ratio above 1 means the kernel took longer
        // than SQLite.
        for (int phase = 0; phase < kPhases; ++phase)
            std::printf("| %zu | %s | %.2f | %.2f | %.1f | %ld |\n", config.columns.size(),
                        kPhaseNames[phase], ours.seconds[phase] * us, sqlite.seconds[phase] * us,
                        ours.seconds[phase] / sqlite.seconds[phase], ours.calls[phase]);
    }
    return 0;
}
