// Walks over stored objects: the extent of a class walked object by object with read-ahead 0,
// 3 and 32, an on-demand set of references loaded element by element, and a filtered walk of
// the extent along its index byCode (1% of the codes); beside SQLite with the same rows: a table
// scan, and an index range scan over the same 1%. Every walk reads each object's number, and
// the counts of both sides are checked against each other.
//
// Run by hand from the release build: bin/odcore_extentwalk_bench [count] [set size]
// (defaults 1,000,000 and 100,000). It needs the B+-tree index service (libodindex.so) beside
// odbasics, as the kernel loads it.

#include "benchutil.h"

#include <odcore/odallset.h>
#include <odcore/odbase.h>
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
#include <odcore/odondset.h>
#include <odcore/odparams.h>
#include <odcore/odquery.h>
#include <odcore/odtransaction.h>

#include <odtypes/odidxbounds.h>
#include <odtypes/odtypeentry.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <new>
#include <string>

namespace {

using namespace odbench;

// Object i: a unique code in scrambled order.
int32_t CodeOf(int i, int count) {
    // Widening to long long matters because the product passes the 32-bit range at larger counts:
    // i = 999,999 gives about 7.9 billion. 7919 is prime, so codes are unique as long as count is
    // not a multiple of it. With count 1,000,000, object 1 gets code 7919 and object 127 gets
    // 1,005,713 % 1,000,000 = 5713.
    return static_cast<int32_t>((static_cast<long long>(i) * 7919) % count);
}

// The default constructor serves new objects, which are tied to a base later by Assign. The
// three-argument one is called by MakeStation with the base, id and tuple it was handed.
class Station : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;
    Station() = default;
    Station(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple) : OdObject(base, id, tuple) {}
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    int32_t code = 0;
    int32_t number = 0;
};
// The numbers 1 and 221 come back in kStation in the opposite order, so a change to one constant
// has to be made in the other too.
const OdClassIdentifier Station::ClassIdentifier(1, 221, nullptr);
const OdClassId kStation(221, 1);

// Gives the byte distance of a field from the OdObject part of a Station, not from the start of
// Station itself. The member index follows the order of StationClass::members, 0 for code and 1
// for number, and any other index gives -1. A new field needs a case here and an entry there at
// the same position.
int32_t StationOffset(const OdClassIdentifier*, int, int member, void*) {
    // No Station is constructed in this buffer. It lends a correctly aligned address to measure
    // from, and no field value is read.
    alignas(Station) static unsigned char sample[sizeof(Station)];
    const auto* station = reinterpret_cast<const Station*>(sample);
    const auto* start = reinterpret_cast<const char*>(static_cast<const OdObject*>(station));
    auto at = [start](const void* field) {
        return static_cast<int32_t>(static_cast<const char*>(field) - start);
    };
    switch (member) {
        case 0: return at(&station->code);
        case 1: return at(&station->number);
        default: return -1;
    }
}

// Builds the object in the caller's memory when some is given and on the heap otherwise. The rows
// entry passes sizeof(Station) along with this function.
OdObject* MakeStation(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* memory) {
    return memory ? new (memory) Station(base, id, tuple) : new Station(base, id, tuple);
}

// Describes Station to the dictionary builder. The arrays and the factory hold addresses of
// sibling members, so an instance must stay where it was built; a copy would still point into the
// original. The parts come before the factory because members are initialized in declaration
// order.
struct StationClass {
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory code{1, 0, 0, static_cast<char>(OdT_LONG), OdString("code"), 0};
    OdMemberFactory number{1, 0, 0, static_cast<char>(OdT_LONG), OdString("number"), 0};
    OdMemberFactory* members[2] = {&code, &number};
    OdClassFactory factory{kStation, 4, 1, OdString("Station"), 0, 1, bases, 2, members, 0,
                           nullptr};
    // The list ends with a null pointer, while rows ends with an empty row.
    OdMetaTypeFactory* list[2] = {&factory, nullptr};
    OdFactoryTab rows[2] = {  // ends with an empty row
        {&Station::ClassIdentifier, &MakeStation, &StationOffset, nullptr, nullptr, {},
         sizeof(Station), nullptr},
        {}};
};

class StationAllSet : public OdAllSet {
public:
    explicit StationAllSet(OdBase* base) : OdAllSet(base, nullptr) {}
    const OdClassIdentifier& GetDescIdentifier() const override {
        return Station::ClassIdentifier;
    }
};

// Copies the path into a fixed array and closes it with a default-constructed OdString, so a path
// may have at most seven names. The four-name paths used below fill slots 0 to 3 and put the end
// mark in slot 4.
void SetConfig(OdConfigStore* config, const char* key, const char* value,
               std::initializer_list<const char*> path) {
    OdString section[8];
    int i = 0;
    for (const char* name : path) section[i++] = OdString(name);
    section[i] = OdString();
    Check("configuration", config->Set(OdString(key), OdString(value), section));
}

// A kernel with one database "walk" of the Station class (index byCode) in dir.
class Kernel {
public:
    explicit Kernel(const ScratchDir& dir) {
        const std::string config = dir.File("odax.cfg");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before InitODAX is given its name.
        std::ofstream(config) << "[odax]\n";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
        Check("InitODAX", InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
        OdConfigStore* store = (*OdRoot::RootCell())->GetConfig();
        store->Set(OdString("defaultDatabasePath"), OdString(dir.path.c_str()));
        store->Set(OdString("createAllIndexes"), OdString("0"));
        // The index definition and the class's use of it both go into the store before
        // ReadAttributes is handed that store further down.
        SetConfig(store, "members", "code", {"schemata", "walkschema", "indexes", "byCode"});
        SetConfig(store, "useIndexes", "byCode", {"schemata", "walkschema", "classes", "Station"});
        dict = new OdClassDict();
        Check("OdBuildMemoryDictionary",
              OdBuildMemoryDictionary(*dict, station.list, station.rows, OdString("walkschema")));
        OdMetaType* desc = nullptr;
        Check("GetDescByClassId", dict->GetDescByClassId(desc, kStation));
        OdMetaPersClass* cls = desc->AsMetaPersClass();
        if (!cls) Fail("persistent class", 0);
        Check("ReadAttributes", cls->ReadAttributes(store, dict));
        Check("OdPrepareClassIndexes", OdPrepareClassIndexes(cls));
        {
            // A separate handle creates the database and closes it again. The member base then
            // opens it by name, this time with the dictionary that knows Station.
            OdBase creator;
            Check("Connect", creator.Connect(OdString("")));
            Check("Create", creator.Create(OdString("walk"), 0, 0, nullptr));
            Check("Close", creator.Close());
        }
        Check("Connect", base.Connect(OdString("")));
        Check("Open", base.Open(OdString("walk"), 0, dict, 0));
    }
    ~Kernel() {
        // The base is closed explicitly because its own destructor runs after this body, when
        // DeinitODAX has already been called. The loop repeats until the result is no longer
        // positive.
        base.Close();
        while (DeinitODAX() > 0) {
        }
    }
    // Declared before base and so destroyed after it, which keeps the factories behind the
    // dictionary alive as long as the handle.
    StationClass station;
    OdClassDict* dict = nullptr;
    OdBase base;
};

// Walks the extent from the start; returns the objects seen and adds their numbers to sum.
long WalkExtent(OdAllSet& extent, long long& sum) {
    long seen = 0;
    OdObject* object = nullptr;
    // The first call asks for position 0 from the start, each later one for one step on from the
    // current object. A negative result ends the walk whatever its cause, so callers compare the
    // returned count with SQLite's.
    for (int r = extent.Get(object, 0, OdSTART); r >= 0; r = extent.Get(object, 1, OdCURRENT)) {
        sum += static_cast<Station*>(object)->number;
        // The number is read before this call, because the pointer must not be used once the
        // reference is given up.
        object->Forget();
        ++seen;
    }
    return seen;
}

struct Figure {
    const char* what;
    long rows;
    double seconds;
};

void Print(const Figure& kernel, const Figure& sqlite) {
    std::printf("%-44s %9ld rows %9.3f s   | SQLite %-26s %9ld rows %9.3f s   ratio %6.2f\n",
                kernel.what, kernel.rows, kernel.seconds, sqlite.what, sqlite.rows, sqlite.seconds,
                sqlite.seconds > 0 ? kernel.seconds / sqlite.seconds : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int setSize = argc > 2 ? std::atoi(argv[2]) : 100000;
    // atoi turns text that is not a number into 0, which is refused here. A set larger than the
    // extent could not be filled, so that is refused as well.
    if (count <= 0 || setSize <= 0 || setSize > count) Fail("arguments", count);
    const int32_t low = count / 2;
    // The range is half open and holds at least one code. A count of 1,000,000 gives [500000,
    // 510000); a count of 50 gives 50 / 100 = 0, so 1 is used and the range is [25, 26).
    const int32_t high = low + (count / 100 > 0 ? count / 100 : 1);
    std::printf("%d objects, on-demand set of %d, filtered range [%d, %d)\n", count, setSize, low,
                high);

    // ---- SQLite: the same rows, an index on code ----
    ScratchDir sqliteDir("odwalkbench-sqlite");
    sqlite3* db = nullptr;
    Check("sqlite3_open", sqlite3_open(sqliteDir.File("walk.db").c_str(), &db));
    Check("create", sqlite3_exec(db, "CREATE TABLE station(code INTEGER, number INTEGER);"
                                     "CREATE INDEX byCode ON station(code);",
                                 nullptr, nullptr, nullptr));
    {
        // One transaction around all the inserts saves a commit per row. The table starts empty,
        // so object i receives rowid i + 1, which the rowid query below relies on.
        Check("begin", sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
        sqlite3_stmt* insert = nullptr;
        Check("prepare", sqlite3_prepare_v2(db, "INSERT INTO station VALUES(?1, ?2)", -1, &insert,
                                            nullptr));
        for (int i = 0; i < count; ++i) {
            sqlite3_bind_int(insert, 1, CodeOf(i, count));
            sqlite3_bind_int(insert, 2, i);
            Check("insert", sqlite3_step(insert), SQLITE_DONE);
            // A statement that has been stepped must be reset before its parameters can be bound
            // again.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Check("commit", sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    }
    // Runs one query and adds column 0 of each row to sum, so that column must be the number.
    // Binding a parameter the SQL does not have returns SQLITE_RANGE, which is ignored here; this
    // lets the table scan pass two zeros and the rowid query a spare one.
    auto sqliteRun = [db](const char* what, const char* sql, int32_t a, int32_t b,
                          long long& sum) {
        sqlite3_stmt* stmt = nullptr;
        Check("prepare", sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
        sqlite3_bind_int(stmt, 1, a);
        sqlite3_bind_int(stmt, 2, b);
        // The clock starts after the statement is prepared and stops before it is finalized, so
        // the time covers stepping through the rows.
        const auto start = Clock::now();
        long rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            sum += sqlite3_column_int(stmt, 0);
            ++rows;
        }
        const double seconds = Seconds(start);
        sqlite3_finalize(stmt);
        return Figure{what, rows, seconds};
    };
    // These sums are the reference for the kernel's walks. They need 64 bits: the numbers 0 to
    // 999,999 add up to 499,999,500,000.
    long long sqliteScanSum = 0, sqliteRangeSum = 0, sqliteSetSum = 0;
    const Figure scan = sqliteRun("table scan", "SELECT number FROM station", 0, 0, sqliteScanSum);
    const Figure range = sqliteRun("index range scan",
                                   "SELECT number FROM station WHERE code >= ?1 AND code < ?2",
                                   low, high, sqliteRangeSum);
    const Figure setScan = sqliteRun("rowid range", "SELECT number FROM station WHERE rowid <= ?1",
                                     setSize, 0, sqliteSetSum);
    sqlite3_close(db);

    // ---- the kernel ----
    ScratchDir dir("odwalkbench");
    // Declared after dir, so it is destroyed first and the database is closed while the ScratchDir
    // object still exists.
    Kernel kernel(dir);
    {
        OdTransProps batch;
        batch.useShadowIndexes = 0;
        Check("BeginTransaction", kernel.base.BeginTransaction(&batch), 1);
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            auto* station = new Station();
            Check("Assign", station->Assign(&kernel.base));
            station->code = CodeOf(i, count);
            station->number = i;
            Check("Store", station->Store());
            station->Forget();
        }
        // The commit falls inside the measured time, as the printed figure is meant to cover the
        // whole batch.
        Check("CommitTransaction", kernel.base.CommitTransaction());
        std::printf("stored in %.3f s\n", Seconds(start));
    }

    for (unsigned short ahead : {0, 3, 32}) {
        // A new extent for each setting starts without the position or read-ahead of the previous
        // walk.
        StationAllSet extent(&kernel.base);
        Check("SetReadAhead", extent.SetReadAhead(ahead));
        long long sum = 0;
        const auto start = Clock::now();
        const long rows = WalkExtent(extent, sum);
        const double seconds = Seconds(start);
        // The sum is compared as well as the count, because a walk that visited one object twice
        // and missed another would still return the right count.
        if (rows != scan.rows || sum != sqliteScanSum) Fail("extent walk", static_cast<int>(rows));
        char what[64];
        std::snprintf(what, sizeof what, "extent walk, read-ahead %u", ahead);
        Print(Figure{what, rows, seconds}, scan);
    }

    {
        // The first setSize objects of the extent as lazy references, each loaded in turn, in a
        // transaction of the handle (a set joins the current one).
        Check("BeginTransaction", kernel.base.BeginTransaction(), 1);
        OdOnDemandSet set(OdLSET, &kernel.base, setSize);
        StationAllSet extent(&kernel.base);
        // Filling the set is not timed. The extent is moved with Seek, and the references come
        // from GetCurrentRef without asking for an object pointer. The sum check below expects
        // these to be the objects numbered 0 to setSize - 1, the same ones as rowids 1 to setSize.
        for (int r = extent.Seek(0, OdSTART); r == 0 && static_cast<int>(set.GetNum()) < setSize;
             r = extent.Seek(1, OdCURRENT)) {
            OdOnDemand element(extent.GetCurrentRef(), &kernel.base);
            Check("Append", set.Append(element));
        }
        long long sum = 0;
        long rows = 0;
        const auto start = Clock::now();
        for (uint32_t i = 0; i < set.GetNum(); ++i) {
            OdObject* object = nullptr;
            // Each element is addressed by its index from the start, so the loop does not depend
            // on a current position in the set. Anything but 0 with a non-null object stops the
            // run.
            const int got = set.Get(object, static_cast<long>(i), OdSTART);
            if (got != 0 || !object) Fail("set Get", got);
            sum += static_cast<Station*>(object)->number;
            // Objects obtained from the set go back through the set, unlike those from the extent,
            // which WalkExtent releases with Forget.
            set.Unget(object);
            ++rows;
        }
        const double seconds = Seconds(start);
        if (rows != setScan.rows || sum != sqliteSetSum) Fail("on-demand set", static_cast<int>(rows));
        Print(Figure{"on-demand set, element by element", rows, seconds}, setScan);
        // The set is emptied while the transaction it joined is still open.
        set.Clear();
        Check("CommitTransaction", kernel.base.CommitTransaction());
    }

    {
        StationAllSet extent(&kernel.base);
        OdQuery q(&kernel.base, OdQUERY_PREFIX);
        // In prefix form the operator comes ahead of its two operands, giving code >= low AND code
        // < high, the same half-open range as the SQL query.
        Check("SetBoolOp", q.SetBoolOp(OdBOOL_AND));
        Check("PutMember", q.PutMember(kStation, 0, OdT_LONG, 1, &low, OdCMPOP_GREATER_EQUAL, 1, 0));
        Check("PutMember", q.PutMember(kStation, 0, OdT_LONG, 1, &high, OdCMPOP_LESS, 1, 0));
        // Setting the filter is part of the measured time, whereas preparing the SQLite statement
        // was not.
        const auto start = Clock::now();
        Check("SetFilter", extent.SetFilter(&q));
        long long sum = 0;
        const long rows = WalkExtent(extent, sum);
        const double seconds = Seconds(start);
        if (rows != range.rows || sum != sqliteRangeSum) Fail("filtered walk", static_cast<int>(rows));
        Print(Figure{"filtered walk along byCode", rows, seconds}, range);
        // q is declared after extent and destroyed before it, so the filter is taken off while the
        // query still exists.
        Check("UnsetFilter", extent.UnsetFilter());
    }
    return 0;
}
