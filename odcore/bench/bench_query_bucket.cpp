// Queries over stored objects: 10^5 objects of a class (code: int, name: string, level: int, not
// indexed) with one index (byCode) and with two (byCode, byName), queried with a point query, a
// range, an AND of two indexed comparisons, an OR of two indexed comparisons, an OR with an
// unindexed branch and a range sorted by name; beside SQLite with the same table, the same
// secondary indexes and the same queries (ORDER BY name, rowid for the sorted one). Every result
// of the kernel is checked against SQLite's (the same objects; for the sorted query in the same
// order).
//
// The kernel answers through the bucket query over the class extent (the index road where the
// optimised plan uses an index, else the sequential road) and, for scale, through the bucket's
// sub-query over every reference of the extent, where each object is read and compared with the
// optimised tree (the cost of a query without indexes; a few runs only).
//
// Run by hand from the release build: bin/odcore_bucketquery_bench [count]. It needs the B+-tree
// index service (libodindex.so) beside odbasics, as the kernel loads it.

#include "benchutil.h"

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
#include <odcore/odparams.h>
#include <odcore/odquery.h>
#include <odcore/odtransaction.h>

#include <odbasics/odvarray.h>
#include <odtypes/odidxbounds.h>
#include <odtypes/odtypeentry.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace odbench;

// ---- the data, the same on both sides ----

// Object i: a unique code in scrambled order, a name shared by ten objects, a level 0..999.
int32_t CodeOf(int i, int count) {
    return static_cast<int32_t>((static_cast<long long>(i) * 7919) % count);
}
std::string NameOf(int i, int count) {
    char text[32];
    const int groups = count / 10 > 0 ? count / 10 : 1;
    std::snprintf(text, sizeof text, "n%06d", static_cast<int>((static_cast<long long>(i) * 31) % groups));
    return text;
}
int32_t LevelOf(int i) { return i % 1000; }

// One query: its WHERE clause (the ORDER BY when sorted), the kernel's prefix query and the
// parameter of run r.
struct QueryKind {
    const char* name;
    const char* where;
    bool sorted;
    int runs;
};
const QueryKind kQueries[] = {
    {"point: code = ?", "code = ?1", false, 100},
    {"range: code in [?, ? + 1%)", "code >= ?1 AND code < ?2", false, 20},
    {"AND: code in 10% AND name = ?", "code >= ?1 AND code < ?2 AND name = ?3", false, 20},
    {"OR: code = ? OR name = ?", "code = ?1 OR name = ?3", false, 20},
    {"OR, unindexed: code = ? OR level = ?", "code = ?1 OR level = ?4", false, 3},
    {"sorted: code in 1% ORDER BY name", "code >= ?1 AND code < ?2", true, 20},
};
constexpr int kQueryKinds = sizeof kQueries / sizeof kQueries[0];
// Runs of each query kind on the kernel's scan of the whole extent.
constexpr int kScanRuns = 2;

// The parameters of run r of a query kind.
struct Params {
    int32_t low;
    int32_t high;
    std::string name;
    int32_t level;
};
Params ParamsOf(int kind, int run, int count) {
    Params p;
    const int32_t width = kind == 2 ? count / 10 : count / 100;
    p.low = static_cast<int32_t>((static_cast<long long>(run) * 104729) % count);
    p.high = p.low + (width > 0 ? width : 1);
    p.name = NameOf((run * 7) % count, count);
    p.level = (run * 37) % 1000;
    return p;
}

// What one side found: per query kind the seconds of all its runs, the runs made and the object
// numbers of every run's result (in order).
struct Figures {
    double seconds[kQueryKinds] = {};
    int runs[kQueryKinds] = {};
    double scanSeconds[kQueryKinds] = {};  // the kernel's scan of the whole extent
    int scanRuns[kQueryKinds] = {};
    std::vector<std::vector<int32_t>> scanFound[kQueryKinds];
    std::vector<std::vector<int32_t>> found[kQueryKinds];
};

// The index configurations: the names of the class's "useIndexes" and the SQLite columns.
struct Config {
    const char* useIndexes;
    std::vector<const char*> columns;
};
const Config kConfigs[] = {{"byCode", {"code"}}, {"byCode, byName", {"code", "name"}}};

// ---- the kernel ----

class Station : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;
    Station() = default;
    Station(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple) : OdObject(base, id, tuple) {}
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    int32_t code = 0;
    OdString name;
    int32_t level = 0;
    int32_t number = 0;  // the object's number i, to compare results with SQLite's rowid
};
const OdClassIdentifier Station::ClassIdentifier(1, 220, nullptr);
const OdClassId kStation(220, 1);

int32_t StationOffset(const OdClassIdentifier*, int, int member, void*) {
    alignas(Station) static unsigned char sample[sizeof(Station)];
    const auto* station = reinterpret_cast<const Station*>(sample);
    const auto* start = reinterpret_cast<const char*>(static_cast<const OdObject*>(station));
    auto at = [start](const void* field) {
        return static_cast<int32_t>(static_cast<const char*>(field) - start);
    };
    switch (member) {
        case 0: return at(&station->code);
        case 1: return at(&station->name);
        case 2: return at(&station->level);
        case 3: return at(&station->number);
        default: return -1;
    }
}

OdObject* MakeStation(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* memory) {
    return memory ? new (memory) Station(base, id, tuple) : new Station(base, id, tuple);
}

struct StationClass {
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory code{1, 0, 0, static_cast<char>(OdT_LONG), OdString("code"), 0};
    OdMemberFactory name{1, 0, 0, static_cast<char>(OdT_STRING), OdString("name"), 0};
    OdMemberFactory level{1, 0, 0, static_cast<char>(OdT_LONG), OdString("level"), 0};
    OdMemberFactory number{1, 0, 0, static_cast<char>(OdT_LONG), OdString("number"), 0};
    OdMemberFactory* members[4] = {&code, &name, &level, &number};
    OdClassFactory factory{kStation, 4, 1, OdString("Station"), 0, 1, bases, 4, members, 0,
                           nullptr};
    OdMetaTypeFactory* list[2] = {&factory, nullptr};
    OdFactoryTab rows[2] = {  // ends with an empty row
        {&Station::ClassIdentifier, &MakeStation, &StationOffset, nullptr, nullptr, {},
         sizeof(Station), nullptr},
        {}};
};

void SetConfig(OdConfigStore* config, const char* key, const char* value,
               std::initializer_list<const char*> path) {
    OdString section[8];
    int i = 0;
    for (const char* name : path) section[i++] = OdString(name);
    section[i] = OdString();
    Check("configuration", config->Set(OdString(key), OdString(value), section));
}

// A kernel with one database "bench" of the Station class in dir, its indexes named by
// useIndexes.
class Kernel {
public:
    Kernel(const ScratchDir& dir, const char* useIndexes) {
        const std::string config = dir.File("odax.cfg");
        std::ofstream(config) << "[odax]\n";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
        Check("InitODAX", InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
        OdConfigStore* store = (*OdRoot::RootCell())->GetConfig();
        store->Set(OdString("defaultDatabasePath"), OdString(dir.path.c_str()));
        store->Set(OdString("createAllIndexes"), OdString("0"));
        SetConfig(store, "members", "code", {"schemata", "benchschema", "indexes", "byCode"});
        SetConfig(store, "members", "name", {"schemata", "benchschema", "indexes", "byName"});
        SetConfig(store, "useIndexes", useIndexes,
                  {"schemata", "benchschema", "classes", "Station"});
        dict = new OdClassDict();
        Check("OdBuildMemoryDictionary",
              OdBuildMemoryDictionary(*dict, station.list, station.rows, OdString("benchschema")));
        OdMetaType* desc = nullptr;
        Check("GetDescByClassId", dict->GetDescByClassId(desc, kStation));
        cls = desc->AsMetaPersClass();
        if (!cls) Fail("persistent class", 0);
        Check("ReadAttributes", cls->ReadAttributes(store, dict));
        Check("OdPrepareClassIndexes", OdPrepareClassIndexes(cls));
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
    OdLocalBucket* Bucket() {
        OdBucket* bucket = nullptr;
        Check("GetBucket", base.GetMgr()->GetBucket(kStation, bucket, 1));
        auto* local = dynamic_cast<OdLocalBucket*>(bucket);
        if (!local) Fail("local bucket", 0);
        return local;
    }
    // Every reference of the extent.
    void Extent(OdLList& refs) {
        OdLocalBucket* bucket = Bucket();
        OdPositionSpec* cursor = bucket->CreateCru(-2);
        if (!cursor) Fail("CreateCru", -2);
        OdRef ref;
        for (int r = bucket->SeekRead(cursor, 0, 0, ref, nullptr, nullptr, 0); r == 0;
             r = bucket->SeekRead(cursor, 1, 1, ref, nullptr, nullptr, 0))
            Check("Insert", refs.Insert(refs.GetCount(), &ref));
        bucket->DeleteCru(cursor);
    }

    StationClass station;
    OdClassDict* dict = nullptr;
    OdMetaPersClass* cls = nullptr;
    OdBase base;
};

// The prefix query of a kind with its parameters.
void WriteQuery(OdQuery& q, int kind, const Params& p) {
    auto member = [&q](uint16_t position, char type, const void* value, uint16_t op) {
        Check("PutMember", q.PutMember(kStation, position, type, 1, value, op, 1, 0));
    };
    const OdString name(p.name.c_str());
    auto range = [&] {
        Check("SetBoolOp", q.SetBoolOp(OdBOOL_AND));
        member(0, OdT_LONG, &p.low, OdCMPOP_GREATER_EQUAL);
        member(0, OdT_LONG, &p.high, OdCMPOP_LESS);
    };
    switch (kind) {
        case 0: member(0, OdT_LONG, &p.low, OdCMPOP_EQUAL); break;
        case 1: range(); break;
        case 2:
            Check("SetBoolOp", q.SetBoolOp(OdBOOL_AND));
            range();
            member(1, OdT_STRING, &name, OdCMPOP_EQUAL);
            break;
        case 3:
            Check("SetBoolOp", q.SetBoolOp(OdBOOL_OR));
            member(0, OdT_LONG, &p.low, OdCMPOP_EQUAL);
            member(1, OdT_STRING, &name, OdCMPOP_EQUAL);
            break;
        case 4:
            Check("SetBoolOp", q.SetBoolOp(OdBOOL_OR));
            member(0, OdT_LONG, &p.low, OdCMPOP_EQUAL);
            member(2, OdT_LONG, &p.level, OdCMPOP_EQUAL);
            break;
        case 5:
            Check("SetBoolOp", q.SetBoolOp(OdBOOL_AND));
            range();
            Check("PutSortMember", q.PutSortMember(kStation, 1, OdT_STRING, 1, 0, -1, -1, 0));
            break;
        default: Fail("query kind", kind);
    }
}

Figures RunKernel(int count, const Config& config) {
    ScratchDir dir("odqbench");
    Kernel kernel(dir, config.useIndexes);
    if (kernel.cls->GetNumIndexMPs() != config.columns.size())
        Fail("index paths of the class", static_cast<int>(kernel.cls->GetNumIndexMPs()));
    {
        OdTransProps batch;
        batch.useShadowIndexes = 0;
        Check("BeginTransaction", kernel.base.BeginTransaction(&batch), 1);
        for (int i = 0; i < count; ++i) {
            auto* station = new Station();
            Check("Assign", station->Assign(&kernel.base));
            station->code = CodeOf(i, count);
            station->name = OdString(NameOf(i, count).c_str());
            station->level = LevelOf(i);
            station->number = i;
            Check("Store", station->Store());
            station->Forget();
        }
        Check("CommitTransaction", kernel.base.CommitTransaction());
    }
    OdLList extent(static_cast<uint16_t>(sizeof(OdRef)), 0, nullptr);
    kernel.Extent(extent);
    if (extent.GetCount() != static_cast<uint32_t>(count)) Fail("extent", extent.GetCount());

    OdLocalBucket* bucket = kernel.Bucket();
    // The object numbers of a result, read outside the time.
    auto numbersOf = [&kernel](OdLList& result) {
        std::vector<int32_t> numbers;
        for (uint32_t i = 0; i < result.GetCount(); ++i) {
            OdRef ref;
            Check("Get", result.Get(i, &ref));
            OdObject* object = nullptr;
            Check("GetObject",
                  kernel.base.GetMgr()->Get(object, ref, &kernel.base, nullptr, nullptr));
            numbers.push_back(static_cast<Station*>(object)->number);
            object->Forget();
        }
        return numbers;
    };
    // runs of a query kind through one of the two operations; the results kept in found.
    auto measure = [&](int kind, int runs, bool scan, std::vector<std::vector<int32_t>>& found) {
        std::vector<OdLList*> results;
        const auto t = Clock::now();
        for (int run = 0; run < runs; ++run) {
            OdQuery q(&kernel.base, OdQUERY_PREFIX);
            WriteQuery(q, kind, ParamsOf(kind, run, count));
            auto* result = new OdLList(static_cast<uint16_t>(sizeof(OdRef)), 0, nullptr);
            OdClassId cls = kStation, queried = kStation;
            if (scan)
                Check("SubQuery",
                      bucket->SubQuery(extent, cls, &q, queried, nullptr, nullptr, *result));
            else
                Check("Query", bucket->Query(nullptr, cls, &q, queried, nullptr, nullptr, *result));
            results.push_back(result);
        }
        const double seconds = Seconds(t);
        for (OdLList* result : results) {
            found.push_back(numbersOf(*result));
            delete result;
        }
        return seconds;
    };
    Figures f;
    for (int kind = 0; kind < kQueryKinds; ++kind) {
        f.runs[kind] = kQueries[kind].runs;
        f.seconds[kind] = measure(kind, f.runs[kind], false, f.found[kind]);
        // Every object is read in each run of the scan: a few runs are enough.
        f.scanRuns[kind] = std::min(kQueries[kind].runs, kScanRuns);
        f.scanSeconds[kind] = measure(kind, f.scanRuns[kind], true, f.scanFound[kind]);
    }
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

Figures RunSqlite(int count, const Config& config) {
    ScratchDir dir("odqbench");
    sqlite3* db = nullptr;
    Check("sqlite3_open_v2", sqlite3_open_v2(dir.File("bench.db").c_str(), &db,
                                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
          SQLITE_OK);
    Exec(db, "CREATE TABLE station(id INTEGER PRIMARY KEY, code INTEGER, name TEXT, "
             "level INTEGER)");
    for (const char* column : config.columns)
        Exec(db, std::string("CREATE INDEX by_") + column + " ON station(" + column + ")");
    {
        Exec(db, "BEGIN");
        sqlite3_stmt* insert = nullptr;
        Check("prepare", sqlite3_prepare_v2(db, "INSERT INTO station VALUES(?,?,?,?)", -1, &insert,
                                            nullptr),
              SQLITE_OK);
        for (int i = 0; i < count; ++i) {
            const std::string name = NameOf(i, count);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, CodeOf(i, count));
            sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 4, LevelOf(i));
            Check("sqlite3_step", sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec(db, "COMMIT");
        Exec(db, "ANALYZE");
    }
    Figures f;
    for (int kind = 0; kind < kQueryKinds; ++kind) {
        const std::string sql = std::string("SELECT id FROM station WHERE ") + kQueries[kind].where +
                                (kQueries[kind].sorted ? " ORDER BY name, id" : "");
        sqlite3_stmt* stmt = nullptr;
        Check(sql.c_str(), sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
        const auto t = Clock::now();
        f.runs[kind] = kQueries[kind].runs;
        for (int run = 0; run < f.runs[kind]; ++run) {
            const Params p = ParamsOf(kind, run, count);
            sqlite3_bind_int(stmt, 1, p.low);
            sqlite3_bind_int(stmt, 2, p.high);
            sqlite3_bind_text(stmt, 3, p.name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 4, p.level);
            std::vector<int32_t> numbers;
            int r = 0;
            while ((r = sqlite3_step(stmt)) == SQLITE_ROW) numbers.push_back(sqlite3_column_int(stmt, 0));
            Check("sqlite3_step", r, SQLITE_DONE);
            sqlite3_reset(stmt);
            f.found[kind].push_back(std::move(numbers));
        }
        f.seconds[kind] = Seconds(t);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return f;
}

// The kernel's results against SQLite's: the same objects; in the same order when sorted
// (unsorted results are compared as sets).
void Compare(const char* road, const std::vector<std::vector<int32_t>>* kernel,
             const Figures& sqlite) {
    for (int kind = 0; kind < kQueryKinds; ++kind) {
        for (size_t run = 0; run < kernel[kind].size(); ++run) {
            std::vector<int32_t> a = kernel[kind][run];
            std::vector<int32_t> b = sqlite.found[kind][run];
            if (!kQueries[kind].sorted) {
                std::sort(a.begin(), a.end());
                std::sort(b.begin(), b.end());
            }
            if (a != b) {
                std::fprintf(stderr, "%s, %s, run %zu: the kernel found %zu objects, SQLite %zu\n",
                             road, kQueries[kind].name, run, a.size(), b.size());
                std::exit(1);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (count < 100) Fail("count below 100", count);
    std::printf("%d objects; milliseconds per query (the mean of its runs): the kernel's bucket "
                "query, SQLite, their ratio, and the kernel's scan of the whole extent\n",
                count);
    for (const Config& config : kConfigs) {
        const Figures sqlite = RunSqlite(count, config);
        const Figures kernel = RunKernel(count, config);
        Compare("bucket query", kernel.found, sqlite);
        Compare("scan", kernel.scanFound, sqlite);
        std::printf("\nindexes: %s\n", config.useIndexes);
        std::printf("%-38s %5s %9s %11s %11s %8s %11s\n", "query", "runs", "found/run",
                    "kernel ms", "SQLite ms", "ratio", "scan ms");
        for (int kind = 0; kind < kQueryKinds; ++kind) {
            size_t results = 0;
            for (const auto& run : sqlite.found[kind]) results += run.size();
            const double kernelMs = kernel.seconds[kind] * 1000 / kernel.runs[kind];
            const double sqliteMs = sqlite.seconds[kind] * 1000 / sqlite.runs[kind];
            const double scanMs = kernel.scanSeconds[kind] * 1000 / kernel.scanRuns[kind];
            std::printf("%-38s %5d %9.1f %11.3f %11.4f %8.1f %11.1f\n", kQueries[kind].name,
                        kernel.runs[kind], static_cast<double>(results) / sqlite.runs[kind],
                        kernelMs, sqliteMs, sqliteMs > 0 ? kernelMs / sqliteMs : 0.0, scanMs);
        }
    }
    return 0;
}
