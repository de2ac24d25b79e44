// Maintenance of a database at size: 10^6 small objects (two numbers) are reorganised into a new
// data file, reindexed in place and checked record by record through the maintenance entries of
// the database handle; beside SQLite's VACUUM, REINDEX and PRAGMA integrity_check on a table of
// the same rows with an index on the number.
//
// Run by hand from the release build: bin/odcore_maint_bench [count] (default 1000000). It needs
// the B+-tree index service (libodindex.so) beside odbasics, as the kernel loads it.

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odfactory.h>
#include <odcore/odinit.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmgr.h>
#include <odcore/odnote.h>
#include <odcore/odobject.h>
#include <odcore/odparams.h>
#include <odcore/odtransaction.h>

#include <odtypes/odtypeentry.h>

#include "benchutil.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

namespace {

using namespace odbench;

// Fills a database with count items through the kernel, times its reorganisation, reindexing and
// check, then does the matching work in SQLite and prints both side by side. The factory rows
// describe the stored members of Item to the kernel, with MakeItem to construct objects and
// ItemOffset to locate members. Maintenance runs on a second handle after the filling handle is
// closed, and a note callback picks up the object counts that the steps report, so that a step
// with the wrong count is treated as a failure. Filling is not timed on either side.
class Item : public OdObject {
public:
    static const OdClassIdentifier ClassIdentifier;
    Item() = default;
    Item(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple) : OdObject(base, id, tuple) {}
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }
    int32_t number = 0;
    double weight = 0;
};
// The 200 also stands in the OdClassId of ItemClass::factory; change both together.
const OdClassIdentifier Item::ClassIdentifier(1, 200, nullptr);

// Gives the distance in bytes from the OdObject part of an Item to a member. The static buffer
// holds no constructed Item: addresses are formed in it, but no member is read. The numbers follow
// the order of ItemClass::members, 0 for number and 1 for weight; others give -1.
int32_t ItemOffset(const OdClassIdentifier*, int, int member, void*) {
    alignas(Item) static unsigned char sample[sizeof(Item)];
    const Item* item = reinterpret_cast<const Item*>(sample);
    const char* start = reinterpret_cast<const char*>(static_cast<const OdObject*>(item));
    switch (member) {
        case 0: return static_cast<int32_t>(reinterpret_cast<const char*>(&item->number) - start);
        case 1: return static_cast<int32_t>(reinterpret_cast<const char*>(&item->weight) - start);
        default: return -1;
    }
}

// With memory given, the object is constructed in the caller's storage; without it, on the heap.
OdObject* MakeItem(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* memory) {
    return memory ? new (memory) Item(base, id, tuple) : new Item(base, id, tuple);
}

// The arrays point at sibling fields: bases at object, members at number and weight, list and rows
// at the rest. A copy would still point into the original, so pass this by reference and keep it
// in place.
struct ItemClass {
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory number{1, 0, 0, static_cast<char>(OdT_LONG), OdString("number"), 0};
    OdMemberFactory weight{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("weight"), 0};
    OdMemberFactory* members[2] = {&number, &weight};
    OdClassFactory factory{OdClassId(200, 1), 4, 1, OdString("Item"), 0, 1, bases,
                           2, members, 0, nullptr};
    // The null pointer ends the list.
    OdMetaTypeFactory* list[2] = {&factory, nullptr};
    OdFactoryTab rows[2] = {  // ends with an empty row
        {&Item::ClassIdentifier, &MakeItem, &ItemOffset, nullptr, nullptr, {}, sizeof(Item),
         nullptr},
        {}};
};

// The notes of a run are counted, not printed; the totals line tells how many objects it saw.
class Notes : public OdExceptionCallback {
public:
    // The lengths 26 and 20 must equal those of the quoted prefixes, since the number is read
    // right behind them: "Number of Objects : 1000" sets rebuilt to 1000. The prefixes differ
    // after "Number of ", so a note matches one at most, and a later note replaces the number of
    // an earlier one.
    int Information(OdInformation& info) override {
        OdString text(info.text);
        const char* chars = text.StrGet();
        if (chars && std::strncmp(chars, "Number of total Objects : ", 26) == 0)
            checked = std::atol(chars + 26);
        if (chars && std::strncmp(chars, "Number of Objects : ", 20) == 0)
            rebuilt = std::atol(chars + 20);
        return 0;
    }
    long checked = 0;
    long rebuilt = 0;
};

struct Figures {
    double reorg = 0, reindex = 0, check = 0;
};

Figures RunKernel(int count) {
    ScratchDir dir("odmaintbench");
    const std::string config = dir.File("odax.cfg");
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before InitODAX is given its name.
    std::ofstream(config) << "[odax]\n";
    OdParameterList params;
    params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
    Check("InitODAX", InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
    OdRoot* root = *OdRoot::RootCell();
    // Has to be set before Create, so that the database lands in the scratch directory.
    root->GetConfig()->Set(OdString("defaultDatabasePath"), OdString(dir.path.c_str()));
    root->GetConfig()->Set(OdString("createAllIndexes"), OdString("0"));
    ItemClass item;
    auto* dict = new OdClassDict();  // the kernel's end destroys the listed dictionary
    Check("OdBuildMemoryDictionary",
          OdBuildMemoryDictionary(*dict, item.list, item.rows, OdString("benchschema")));
    Figures f;
    {
        // The handles live in this block so that they are destroyed before DeinitODAX is called
        // below.
        OdBase creator;
        Check("Connect", creator.Connect(OdString("")));
        Check("Create", creator.Create(OdString("bench"), 0, 0, nullptr));
        Check("Close", creator.Close());
        OdBase base;
        Check("Connect", base.Connect(OdString("")));
        Check("Open", base.Open(OdString("bench"), 0, dict, 0));
        // Stored in batch transactions of 10^5 objects.
        constexpr int kBatch = 100000;
        for (int first = 0; first < count; first += kBatch) {
            OdTransProps batch;
            batch.useShadowIndexes = 0;
            Check("BeginTransaction", base.BeginTransaction(&batch), 1);
            std::vector<Item*> items;
            // The second bound ends a batch, the first the last batch: a count of 250000 gives two
            // batches of 100000 and one of 50000.
            for (int i = first; i < count && i < first + kBatch; ++i) {
                auto* stored = new Item();
                Check("Assign", stored->Assign(&base));
                stored->number = i;
                stored->weight = i * 0.5;
                Check("Store", stored->Store());
                items.push_back(stored);
            }
            Check("CommitTransaction", base.CommitTransaction());
            // Let go after the commit and not in the loop above, because a batch transaction
            // queues its stores and writes them at the commit.
            for (Item* stored : items) stored->Forget();
        }
        Check("Close", base.Close());

        // This handle is connected but not opened; the maintenance calls take the database by
        // name.
        OdBase maint;
        Notes notes;
        Check("Connect", maint.Connect(OdString("")));
        maint.GetExcMgr()->SetExceptionCallback(&notes);
        auto t = Clock::now();
        Check("Reorg", maint.Reorg(OdString("bench"), 0));
        f.reorg = Seconds(t);
        if (notes.rebuilt != count) Fail("objects reorganised", static_cast<int>(notes.rebuilt));
        // Cleared so that a ReIndex that sends no count cannot pass with the number left by Reorg.
        notes.rebuilt = 0;
        t = Clock::now();
        Check("ReIndex", maint.ReIndex(OdString("bench"), 0));
        f.reindex = Seconds(t);
        if (notes.rebuilt != count) Fail("objects reindexed", static_cast<int>(notes.rebuilt));
        t = Clock::now();
        Check("DatabaseCheck", maint.DatabaseCheck(OdString("bench"), 0, nullptr));
        f.check = Seconds(t);
        // A lower bound, while the two rebuild counts above must match exactly.
        if (notes.checked < count) Fail("objects checked", static_cast<int>(notes.checked));
        // The manager holds the address of notes, which is declared after maint and so destroyed
        // before it; the callback must be taken out first.
        maint.GetExcMgr()->SetExceptionCallback(nullptr);
    }
    while (DeinitODAX() > 0) {
    }
    return f;
}

void Exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, message ? message : "?");
        std::exit(1);
    }
}

// SQLite answers integrity_check with the single row "ok", or with rows that describe problems.
// One other row clears the flag for good; returning 0 lets sqlite3_exec go on to the next row.
int IntegrityRow(void* ok, int columns, char** values, char**) {
    if (columns < 1 || !values[0] || std::strcmp(values[0], "ok") != 0) *static_cast<bool*>(ok) = false;
    return 0;
}

Figures RunSqlite(int count) {
    ScratchDir dir("odmaintbench");
    sqlite3* db = nullptr;
    Check("sqlite3_open_v2", sqlite3_open_v2(dir.File("bench.db").c_str(), &db,
                                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
          SQLITE_OK);
    Exec(db, "CREATE TABLE item(id INTEGER PRIMARY KEY, number INTEGER, weight REAL)");
    Exec(db, "CREATE INDEX item_number ON item(number)");
    sqlite3_stmt* stmt = nullptr;
    Exec(db, "BEGIN");
    Check("prepare", sqlite3_prepare_v2(db, "INSERT INTO item VALUES(?,?,?)", -1, &stmt, nullptr),
          SQLITE_OK);
    for (int i = 0; i < count; ++i) {
        // Identities start at 1 while number starts at 0: i = 4 becomes id 5, number 4, weight
        // 2.0.
        sqlite3_bind_int(stmt, 1, i + 1);
        sqlite3_bind_int(stmt, 2, i);
        sqlite3_bind_double(stmt, 3, i * 0.5);
        Check("insert", sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    // VACUUM refuses to run inside a transaction, so the rows must be committed first.
    Exec(db, "COMMIT");
    Figures f;
    auto t = Clock::now();
    Exec(db, "VACUUM");
    f.reorg = Seconds(t);
    t = Clock::now();
    Exec(db, "REINDEX");
    f.reindex = Seconds(t);
    t = Clock::now();
    bool ok = true;
    char* message = nullptr;
    // Both tests are needed: damage is reported as rows, and the call itself can still return
    // SQLITE_OK.
    if (sqlite3_exec(db, "PRAGMA integrity_check", &IntegrityRow, &ok, &message) != SQLITE_OK || !ok)
        Fail("PRAGMA integrity_check", -1);
    f.check = Seconds(t);
    sqlite3_close(db);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which the next test turns into the usage
    // message.
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: odcore_maint_bench [count]\n");
        return 2;
    }
    const Figures kernel = RunKernel(count);
    const Figures sqlite = RunSqlite(count);
    std::printf("%d objects          kernel s   SQLite s   kernel/SQLite\n", count);
    const struct {
        const char* name;
        double mine, theirs;
    } rows[] = {{"reorganise/VACUUM ", kernel.reorg, sqlite.reorg},
                {"reindex/REINDEX   ", kernel.reindex, sqlite.reindex},
                {"check/integrity   ", kernel.check, sqlite.check}};
    // A ratio above 1 means that the kernel took longer; a SQLite time of zero prints 0.00 instead
    // of dividing by it.
    for (const auto& row : rows)
        std::printf("%s %10.3f %10.3f %10.2f\n", row.name, row.mine, row.theirs,
                    row.theirs > 0 ? row.mine / row.theirs : 0.0);
    return 0;
}
