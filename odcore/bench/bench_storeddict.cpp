// The stored dictionary at size: a dictionary of 1,000 classes in three versions each (three
// modify phases) is opened deferred (stub handles from the class table) and in full (every
// description loaded, linked and prepared); then the records of a class are converted after a
// member was inserted before the others (OdMgr::Convert over the class extent). Beside it SQLite
// opens a database of 1,000 tables (its schema parsed) and runs ALTER TABLE ADD COLUMN with an
// UPDATE that gives every row the new column's value.
//
// Run by hand from the release build: bin/odcore_dict_bench [records] (10^6 records by
// default). It needs the B+-tree index service (libodindex.so) beside odbasics, as the kernel
// loads it.

#include "benchutil.h"

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odfactory.h>
#include <odcore/odinit.h>
#include <odcore/odmemberaccessor.h>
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
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace odbench;

// Measures how long the kernel takes to build and open a large stored dictionary and to convert
// records to a new class version, with SQLite's time for comparable work beside it. main runs
// RunDictionary, RunConversion and RunSqlite in turn, each in its own ScratchDir, and prints once
// all three have returned their seconds. The two kernel runs declare their Kernel before any
// dictionary or database, so that it is destroyed after them. Codes and converted values are
// checked along the way, so that a wrong result does not pass as a fast one.
constexpr int kClasses = 1000;
constexpr int kVersions = 3;
constexpr int kBatch = 10000;  // objects stored per transaction

// ---- the kernel ----

// A running kernel whose databases and dictionaries live in dir.
class Kernel {
public:
    // The order matters: the config file has to exist before InitODAX is given its name, and root
    // is fetched only once the kernel runs, because Set works through it.
    explicit Kernel(const ScratchDir& dir) {
        const std::string config = dir.File("odax.cfg");
        std::ofstream(config) << "[odax]\n";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
        Check("InitODAX", InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
        root = *OdRoot::RootCell();
        Set("defaultDatabasePath", dir.path.c_str());
        Set("createAllIndexes", "0");
    }
    ~Kernel() {
        // Repeats until the result is no longer positive, because the next run starts another
        // Kernel in the same process.
        while (DeinitODAX() > 0) {
        }
    }
    void Set(const char* key, const char* value) {
        Check("Set", root->GetConfig()->Set(OdString(key), OdString(value)));
    }
    OdRoot* root = nullptr;
};

// A persistent class derived from OdObject whose members are 4-byte numbers of the given
// names, in order.
OdMetaType* MakeClass(OdClassDict* dict, const std::string& name,
                      const std::vector<std::string>& memberNames) {
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    // members owns the factories, and list holds the plain pointers that OdClassFactory takes.
    // Through unique_ptr each factory keeps its address while the vector grows.
    std::vector<std::unique_ptr<OdMemberFactory>> members;
    std::vector<OdMemberFactory*> list;
    for (const std::string& member : memberNames) {
        members.push_back(std::make_unique<OdMemberFactory>(
            1, 0, 0, static_cast<char>(OdT_LONG), OdString(member.c_str()), 0));
        list.push_back(members.back().get());
    }
    // The class id is passed as 0, 0 and not chosen here; RunConversion later looks its class up
    // under 100.
    OdClassFactory factory(OdClassId(0, 0), OdFACTORY_PERS_CLASS, 1, OdString(name.c_str()), 0, 1,
                           bases, static_cast<unsigned short>(list.size()), list.data(), 0,
                           nullptr);
    OdMetaType* desc = factory.Make(dict);
    if (!desc) Fail("Make class", -1);
    return desc;
}

// The members of version v of a class of the wide dictionary: two, and one more per version.
std::vector<std::string> MembersOfVersion(int version) {
    // Version 0 has height and length; version 2 has height, length, extra1 and extra2. New
    // members go to the end here, whereas RunConversion puts its new one first.
    std::vector<std::string> names{"height", "length"};
    for (int v = 1; v <= version; ++v) names.push_back("extra" + std::to_string(v));
    return names;
}

// One modify phase adding (or changing) every class of the wide dictionary: seconds.
double AddVersion(OdClassDict* dict, int version) {
    // The time covers building the descriptions in MakeClass and the closing EndModify as well as
    // the AddDesc calls.
    const auto t = Clock::now();
    Check("BeginModify", dict->BeginModify());
    const std::vector<std::string> members = MembersOfVersion(version);
    for (int i = 0; i < kClasses; ++i) {
        unsigned short changes = 0;
        const int rc = dict->AddDesc(MakeClass(dict, "Class" + std::to_string(i), members),
                                     changes, 0, nullptr);
        // A class new to the dictionary gives 0. A changed class that gets a further version gives
        // 2020, which is the expected answer here and not a failure.
        Check("AddDesc", rc, version == 0 ? 0 : 2020);
    }
    Check("EndModify", dict->EndModify());
    return Seconds(t);
}

// Times are in seconds, and phases is indexed by version number.
struct OpenFigures {
    double phases[kVersions] = {};
    double deferred = 0;
    double full = 0;
    double firstUse = 0;  // a deferred open asked for every newest description afterwards
};

// Builds the dictionary once and then opens it twice with the same arguments, so that only the
// deferredOpen setting differs. Each step has its own block and its own OdClassDict, which keeps
// an open from starting with descriptions that the step before had loaded into the object.
OpenFigures RunDictionary(const ScratchDir& dir) {
    Kernel kernel(dir);
    OpenFigures f;
    {
        OdClassDict dict;
        Check("Connect", dict.Connect(OdString("")));
        Check("Create", dict.Create(OdString("wide"), 0, 0, nullptr));
        for (int v = 0; v < kVersions; ++v) f.phases[v] = AddVersion(&dict, v);
        Check("Close", dict.Close());
    }
    // Three versions of a class count as one entry, so 1000 and not 3000 is added to the kernel's
    // own classes.
    const uint32_t expected = OdClassDict::kKernelClassCount + kClasses;  // one entry a class
    {
        OdClassDict dict;
        Check("Connect", dict.Connect(OdString("")));
        auto t = Clock::now();
        Check("Open deferred", dict.Open(OdString("wide"), 4, nullptr, 0));
        f.deferred = Seconds(t);
        // Restarts the clock so that the lookups by name are timed apart from the open itself.
        t = Clock::now();
        for (int i = 0; i < kClasses; ++i) {
            OdMetaType* desc = nullptr;
            Check("Get", dict.Get(desc, OdString(("Class" + std::to_string(i)).c_str())));
        }
        f.firstUse = Seconds(t);
        Check("Close", dict.Close());
    }
    // Has to be set before the next Open, which is otherwise called exactly like the deferred one.
    kernel.Set("deferredOpen", "0");
    {
        OdClassDict dict;
        Check("Connect", dict.Connect(OdString("")));
        const auto t = Clock::now();
        Check("Open full", dict.Open(OdString("wide"), 4, nullptr, 0));
        f.full = Seconds(t);
        const uint32_t found = dict.GetNumDescs();
        if (found != expected) Fail("descriptions after the full open", static_cast<int>(found));
        Check("Close", dict.Close());
    }
    return f;
}

// Returns the address of the number inside the object, so callers both read and write through it.
// It must not be used after the object is forgotten. A failed _Get yields nullptr.
int32_t* LongMember(OdObject* object, const char* name) {
    OdMemberAccessor accessor(object, OdString(name));
    void* address = nullptr;
    if (accessor._Get(&address, static_cast<char>(OdT_LONG)) != 0 || !address) return nullptr;
    return static_cast<int32_t*>(address);
}

struct ConvertFigures {
    double store = 0;
    double convert = 0;
};

// Stores count records under the first version of Item, adds a second version and converts them.
// Each record keeps length at twice its height, so a converted record can be checked from its own
// contents.
ConvertFigures RunConversion(const ScratchDir& dir, int count) {
    Kernel kernel(dir);
    ConvertFigures f;
    OdClassDict dict;
    Check("Connect", dict.Connect(OdString("")));
    Check("Create", dict.Create(OdString("items"), 0, 0, nullptr));
    Check("BeginModify", dict.BeginModify());
    unsigned short changes = 0;
    Check("AddDesc", dict.AddDesc(MakeClass(&dict, "Item", {"height", "length"}), changes, 0,
                                  nullptr));
    Check("EndModify", dict.EndModify());
    Check("CreateDatabase", dict.CreateDatabase(OdString("runs"), OdCREATE_LOCAL, nullptr));

    std::vector<OdRef> sample;
    {
        OdBase db;
        Check("Connect", db.Connect(OdString("")));
        Check("Open", db.Open(OdString("runs"), 0, &dict, 0));
        const auto t = Clock::now();
        // The last batch is shorter when count is not a multiple of kBatch: 25000 records give
        // batches of 10000, 10000 and 5000.
        for (int first = 0; first < count; first += kBatch) {
            Check("BeginTransaction", db.BeginTransaction(), 1);
            for (int i = first; i < count && i < first + kBatch; ++i) {
                OdObject* item = OdObject::Make(&db, OdString("Item"));
                if (!item) Fail("Make Item", i);
                *LongMember(item, "height") = i;
                *LongMember(item, "length") = 2 * i;
                Check("Store", item->Store(OdFLAT));
                // Picks at most ten records spread over the whole run. For 1000000 records the
                // step is 100001, which takes 0, 100001 and so on up to 900009. The + 1 keeps the
                // divisor above zero when count is below ten.
                if (i % (count / 10 + 1) == 0) {
                    sample.emplace_back();
                    item->GetRef(sample.back());
                }
                // Pairs with Make, as the Forget in the check loop pairs with Get. Sampled records
                // are remembered by reference only.
                item->Forget();
            }
            Check("CommitTransaction", db.CommitTransaction());
        }
        f.store = Seconds(t);
        Check("Close", db.Close());
    }

    // The second version inserts a member before the others.
    Check("BeginModify", dict.BeginModify());
    Check("AddDesc", dict.AddDesc(MakeClass(&dict, "Item", {"added", "height", "length"}), changes,
                                  0, nullptr),
          2020);
    Check("EndModify", dict.EndModify());
    OdMetaType* oldDesc = nullptr;
    OdMetaType* newDesc = nullptr;
    // Versions are numbered from 0, so the description stored first is 100, 0 and the newest must
    // report 1.
    Check("GetDescByVersion", dict.GetDescByVersion(oldDesc, OdClassId(100, 0)));
    Check("GetNewestDesc", dict.GetNewestDesc(newDesc, 100));
    if (newDesc->descid.GetVersion() != 1) Fail("newest version", newDesc->descid.GetVersion());

    OdBase db;
    Check("Connect", db.Connect(OdString("")));
    Check("Open", db.Open(OdString("runs"), 0, &dict, 0));
    // Started after Open, so the figure holds the conversion alone.
    const auto t = Clock::now();
    Check("Convert", db.GetMgr()->Convert(oldDesc->AsMetaPersClass(), newDesc->AsMetaPersClass()));
    f.convert = Seconds(t);
    // Read back in the new version: the inserted member starts at 0, the others kept theirs.
    for (OdRef ref : sample) {
        OdObject* object = nullptr;
        Check("Get", db.GetMgr()->Get(object, ref, &db, nullptr, nullptr));
        // ref is a copy of a reference taken under version 0, so its class id is examined only
        // after Get has resolved it.
        if (ref.GetClassId().GetVersion() != 1) Fail("converted version", ref.GetClassId().GetVersion());
        // Values must follow their member names, not their positions. Record 100001 has to show 0,
        // 100001 and 200002; carried over by position, its height would turn up in added.
        const int32_t height = *LongMember(object, "height");
        if (*LongMember(object, "added") != 0 || *LongMember(object, "length") != 2 * height)
            Fail("converted values", height);
        object->Forget();
    }
    Check("Close", db.Close());
    Check("Close", dict.Close());
    return f;
}

// ---- SQLite ----

void Exec(sqlite3* db, const std::string& sql) {
    // A failing statement ends the process after printing its text, so callers go on without
    // checking.
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), message ? message : "");
        std::exit(1);
    }
}

sqlite3* OpenSqlite(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("sqlite3_open", 0);
    // The setting belongs to the connection, so it is repeated on each open. FULL makes SQLite
    // sync to disk at its critical moments, which is part of the commit times below.
    Exec(db, "PRAGMA synchronous=FULL");
    return db;
}

struct SqliteFigures {
    double open = 0;
    double alter = 0;
    double update = 0;
};

SqliteFigures RunSqlite(const ScratchDir& dir, int count) {
    SqliteFigures f;
    const std::string wide = dir.File("wide.sqlite");
    {
        // The three versions of every table as the schema's history: made, then widened twice.
        sqlite3* db = OpenSqlite(wide);
        // One transaction per version, to match the one modify phase per version in AddVersion.
        Exec(db, "BEGIN");
        for (int i = 0; i < kClasses; ++i)
            Exec(db, "CREATE TABLE t" + std::to_string(i) + "(height INTEGER, length INTEGER)");
        Exec(db, "COMMIT");
        for (int v = 1; v < kVersions; ++v) {
            Exec(db, "BEGIN");
            for (int i = 0; i < kClasses; ++i)
                Exec(db, "ALTER TABLE t" + std::to_string(i) + " ADD COLUMN extra" +
                             std::to_string(v) + " INTEGER");
            Exec(db, "COMMIT");
        }
        sqlite3_close(db);
    }
    {
        // The open proper is lazy: the first statement reads and parses the schema.
        const auto t = Clock::now();
        sqlite3* db = OpenSqlite(wide);
        // t999 is the last table while kClasses is 1000. With a smaller kClasses it would not
        // exist and Exec would end the run. The table is empty, so the time goes to the schema and
        // not to rows.
        Exec(db, "SELECT count(*) FROM t999");
        f.open = Seconds(t);
        sqlite3_close(db);
    }

    const std::string items = dir.File("items.sqlite");
    sqlite3* db = OpenSqlite(items);
    Exec(db, "CREATE TABLE item(id INTEGER PRIMARY KEY, height INTEGER, length INTEGER)");
    // One transaction holds all inserts, since otherwise each row would be committed by itself.
    // Filling the table is not timed.
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO item(height, length) VALUES(?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < count; ++i) {
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_int(insert, 2, 2 * i);
        if (sqlite3_step(insert) != SQLITE_DONE) Fail("sqlite insert", i);
        // The statement has to be reset before new values can be bound for the next row.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    // No BEGIN surrounds the next two statements, so each commits on its own and its time includes
    // that commit.
    auto t = Clock::now();
    Exec(db, "ALTER TABLE item ADD COLUMN added INTEGER");
    f.alter = Seconds(t);
    t = Clock::now();
    // ADD COLUMN changes the schema and leaves the stored rows as they are; this statement is what
    // rewrites them. The two are therefore timed separately.
    Exec(db, "UPDATE item SET added = 0");
    f.update = Seconds(t);
    sqlite3_close(db);
    return f;
}

// Above 1 means the kernel took longer. A zero divisor gives 0 instead of a division by zero.
double Ratio(double ours, double theirs) { return theirs > 0 ? ours / theirs : 0; }

}  // namespace

int main(int argc, char** argv) {
    // atoi turns text that is not a number into 0, so the check below rejects it together with
    // zero and negative counts.
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    if (count <= 0) Fail("record count", count);

    OpenFigures open;
    {
        // The block ends this directory's lifetime before the next run begins.
        ScratchDir dir("oddictbench");
        open = RunDictionary(dir);
    }
    ConvertFigures convert;
    {
        ScratchDir dir("oddictbench");
        convert = RunConversion(dir, count);
    }
    SqliteFigures sqlite;
    {
        ScratchDir dir("oddictbench");
        sqlite = RunSqlite(dir, count);
    }

    std::printf("dictionary of %d classes x %d versions\n", kClasses, kVersions);
    for (int v = 0; v < kVersions; ++v)
        std::printf("  modify phase %d (%d classes)       %9.3f s\n", v + 1, kClasses,
                    open.phases[v]);
    std::printf("  open deferred                   %9.4f s\n", open.deferred);
    std::printf("    then every class by name      %9.4f s\n", open.firstUse);
    std::printf("  open in full                    %9.4f s\n", open.full);
    std::printf("  SQLite open, schema of %d tables %8.4f s\n", kClasses, sqlite.open);
    std::printf("  ratio deferred / SQLite         %9.2f\n", Ratio(open.deferred, sqlite.open));
    std::printf("  ratio full / SQLite             %9.2f\n", Ratio(open.full, sqlite.open));
    std::printf("conversion of %d records after a member insertion\n", count);
    // Seconds times 1e6 divided by count gives the cost of one record: 2.5 s for 1000000 records
    // prints as 2.50 us.
    std::printf("  store (batches of %d)        %9.3f s  %7.2f us/record\n", kBatch,
                convert.store, convert.store * 1e6 / count);
    std::printf("  OdMgr::Convert                  %9.3f s  %7.2f us/record\n", convert.convert,
                convert.convert * 1e6 / count);
    std::printf("  SQLite ALTER TABLE ADD COLUMN   %9.4f s\n", sqlite.alter);
    std::printf("  SQLite UPDATE of every row      %9.3f s  %7.2f us/record\n", sqlite.update,
                sqlite.update * 1e6 / count);
    // Convert brings in the new member and rewrites the records in one call, so it is set against
    // the sum of both SQLite statements.
    std::printf("  ratio Convert / (ALTER+UPDATE)  %9.2f\n",
                Ratio(convert.convert, sqlite.alter + sqlite.update));
    return 0;
}
