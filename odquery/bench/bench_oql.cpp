// Object queries beside SQLite on the same data: N persons (100,000 by default), each with an
// address; indexes on the person's name and age and on the address's city in both. Every value is
// bound. Three queries, each in two forms:
//
//   indexed lookup        p.name = $1                      (one hit)
//   range of 10 %         p.age >= $1 and p.age < $2
//   navigation            p.address.city = $1               (SQLite: a join)
//
//   run only: the embedded query given new values and run (SQLite: reset, bind, step)
//   compiled: a new engine compiles and runs the text each time (SQLite: prepare + step)
//
// Each line prints the microseconds a query of both sides, the ratio and the rows found; the rows
// must agree. Compile time (parse and analysis of the lookup without its run) and peak memory
// (maximum resident set) follow. A plain program: bench/odquery_bench [N [QUERY]], where QUERY
// (0 lookup, 1 range, 2 navigation) runs that query alone, for a profile of one series; each
// series is a function of its own (OqlRunOnly, SqlPrepared, OqlCompiled, SqlCompiled), whose
// inclusive instructions in a profile, over the query's runs, give the cost of one query.
#include <odquery/odembeddedoql.h>
#include <odquery/odoql.h>
#include <odquery/odoqlerror.h>
#include <odquery/odoqlparse.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>

#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odidxdesc.h>
#include <odcore/odinit.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odobjset.h>
#include <odcore/odondset.h>
#include <odcore/odparams.h>
#include <odcore/odtypename.h>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "personfactories.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a series cannot distort the result.
// Fractions of a microsecond are kept.
double Micros(Clock::time_point since) {
    return std::chrono::duration<double, std::micro>(Clock::now() - since).count();
}

// std::exit does not unwind main, so the destructors of the objects that live there do not run
// after a failure.
[[noreturn]] void Fail(const char* what, int code) {
    std::fprintf(stderr, "%s failed: %d\n", what, code);
    std::exit(1);
}

// Success is not 0 everywhere: InitODAX and BeginTransaction are expected to return 1, and an
// SQLite insert SQLITE_DONE, so those callers pass the expected code.
void Check(const char* what, int code, int expected = 0) {
    if (code != expected) Fail(what, code);
}

const char* const kCities[10] = {"Bern",   "Basel",  "Chur",  "Aarau",  "Sion",
                                 "Thun",   "Biel",   "Zug",   "Olten",  "Baden"};

std::string NameOf(int i) { return "person" + std::to_string(i); }
// 7919 leaves 19 modulo 100, which shares no factor with 100, so any 100 persons in a row have
// each age from 0 to 99 once (person 1 is 19, person 2 is 38). Ten ages are therefore a tenth of
// the persons. The product is taken in long long because it passes the range of a 32-bit int from
// i = 271,182 on.
int32_t AgeOf(int i) { return static_cast<int32_t>((static_cast<long long>(i) * 7919) % 100); }
// 13 shares no factor with 10, so any ten persons in a row live in ten different cities, and with
// the default 100,000 persons each city has 10,000.
const char* CityOf(int i) { return kCities[(i * 13) % 10]; }

// The section path is passed as an array closed by a default OdString. That closing element takes
// one of the eight places, so path may have at most seven names.
void SetConfig(OdConfigStore* config, const char* key, const char* value,
               std::initializer_list<const char*> path) {
    OdString section[8];
    int i = 0;
    for (const char* name : path) section[i++] = OdString(name);
    section[i] = OdString();
    Check("configuration", config->Set(OdString(key), OdString(value), section));
}

// The member is looked up by name with any type accepted, and its address is cast from void*, so
// nothing here checks T: it must be the type the dictionary gives the member. The pointer leads
// into the object and is good only while the object lives.
template <typename T>
T* Member(OdObject* object, const char* name) {
    OdMemberAccessor access(object, OdString(name));
    void* address = nullptr;
    Check(name, access._Get(&address, OdACCESSOR_ANY_TYPE));
    return static_cast<T*>(address);
}

struct Scratch {
    Scratch() {
        std::string templ = (std::filesystem::temp_directory_path() / "oqlbench-XXXXXX").string();
        if (!mkdtemp(templ.data())) Fail("mkdtemp", -1);
        path = templ;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// The kernel with the persons' dictionary in memory and their database.
class Kernel {
public:
    // The order matters: ReadAttributes takes the index settings from the store, so they are set
    // before it, and the classes' indexes are prepared before the first person is stored.
    Kernel(const Scratch& dir, int n) {
        const std::string config = dir.path + "/odax.cfg";
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // written and closed before InitODAX is given its name.
        std::ofstream(config) << "[odax]\n";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
        Check("InitODAX", InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
        OdConfigStore* store = (*OdRoot::RootCell())->GetConfig();
        store->Set(OdString("defaultDatabasePath"), OdString(dir.path.c_str()));
        store->Set(OdString("createAllIndexes"), OdString("0"));
        // Each index is described by the member it covers, and useIndexes then names the ones a
        // class uses. Together they match the three indexes that Sql creates, which keeps the
        // comparison even.
        SetConfig(store, "members", "name", {"schemata", "oqlbench", "indexes", "byName"});
        SetConfig(store, "members", "age", {"schemata", "oqlbench", "indexes", "byAge"});
        SetConfig(store, "members", "city", {"schemata", "oqlbench", "indexes", "byCity"});
        SetConfig(store, "useIndexes", "byName,byAge", {"schemata", "oqlbench", "classes", "Person"});
        SetConfig(store, "useIndexes", "byCity", {"schemata", "oqlbench", "classes", "Address"});
        dict = std::make_unique<OdClassDict>();
        Check("OdBuildMemoryDictionary",
              OdBuildMemoryDictionary(*dict, factories.list, nullptr, OdString("oqlbench")));
        for (const char* name : {"Address", "Person"}) {
            OdMetaType* desc = GetMetaType(dict.get(), OdString(name));
            OdMetaPersClass* cls = desc ? desc->AsMetaPersClass() : nullptr;
            if (!cls) Fail(name, -1);
            Check("ReadAttributes", cls->ReadAttributes(store, dict.get()));
            Check("OdPrepareClassIndexes", OdPrepareClassIndexes(cls));
        }
        {
            // The database is created through an object of its own, which is closed and gone
            // before base opens the same name with the dictionary.
            OdBase maker;
            Check("Connect", maker.Connect(OdString("")));
            Check("Create", maker.Create(OdString("people"), 0, 0, nullptr));
            Check("Close", maker.Close());
        }
        Check("Connect", base.Connect(OdString("")));
        Check("Open", base.Open(OdString("people"), 0, dict.get(), 0));
        // Stores the persons in transactions of at most 1,000: 2,500 persons make two full ones
        // and one of 500.
        for (int first = 0; first < n; first += 1000) {
            Check("BeginTransaction", base.BeginTransaction(), 1);
            for (int i = first; i < n && i < first + 1000; ++i) {
                OdObject* p = OdObject::Make(&base, OdString("Person"));
                OdObject* a = OdObject::Make(&base, OdString("Address"));
                if (!p || !a) Fail("Make", i);
                *Member<OdString>(p, "name") = OdString(NameOf(i).c_str());
                *Member<int32_t>(p, "age") = AgeOf(i);
                *Member<OdString>(a, "street") = OdString(("street" + std::to_string(i)).c_str());
                *Member<OdString>(a, "city") = OdString(CityOf(i));
                // The address is never stored by a call of its own; it reaches the database
                // through the deep Store of its person. Each object is let go with Forget once it
                // is no longer needed here, the address after the person refers to it and the
                // person after it is stored.
                Check("address", OdMemberAccessor(p, OdString("address")).Set(a, OdFLAT));
                a->Forget();
                Check("Store", p->Store(OdDEEP));
                p->Forget();
            }
            Check("CommitTransaction", base.CommitTransaction());
        }
    }
    ~Kernel() {
        // The base is closed while the dictionary it was opened with still exists, and both steps
        // come before the kernel is shut down. DeinitODAX is repeated until it no longer returns a
        // positive number.
        base.Close();
        dict.reset();
        while (DeinitODAX() > 0) {
        }
    }

    // Declared before dict, which is built from its list, so that it is destroyed after it.
    oqltest::PersonFactories factories;
    std::unique_ptr<OdClassDict> dict;
    OdBase base;
};

class Sql {
public:
    // Fills the tables with the values the kernel gets, from the same NameOf, AgeOf and CityOf.
    // All rows go in with two prepared statements inside one transaction, and ANALYZE then
    // collects the statistics for the query planner. Person and address i share the id i + 1, on
    // which the navigation query joins.
    Sql(const Scratch& dir, int n) {
        const std::string file = dir.path + "/people.sqlite";
        Check("sqlite3_open", sqlite3_open(file.c_str(), &db), SQLITE_OK);
        Exec("PRAGMA journal_mode=WAL");
        Exec("CREATE TABLE address(id INTEGER PRIMARY KEY, street TEXT, city TEXT)");
        Exec("CREATE TABLE person(id INTEGER PRIMARY KEY, name TEXT, age INTEGER, address INTEGER)");
        Exec("CREATE INDEX byName ON person(name)");
        Exec("CREATE INDEX byAge ON person(age)");
        Exec("CREATE INDEX byCity ON address(city)");
        Exec("BEGIN");
        sqlite3_stmt* a = Prepare("INSERT INTO address VALUES(?,?,?)");
        sqlite3_stmt* p = Prepare("INSERT INTO person VALUES(?,?,?,?)");
        for (int i = 0; i < n; ++i) {
            const std::string street = "street" + std::to_string(i), name = NameOf(i);
            sqlite3_bind_int(a, 1, i + 1);
            // SQLITE_TRANSIENT makes SQLite copy the text, as street and name end with this pass
            // of the loop. The city names are constants that outlive the statement, so
            // SQLITE_STATIC is enough for them.
            sqlite3_bind_text(a, 2, street.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(a, 3, CityOf(i), -1, SQLITE_STATIC);
            Check("insert address", sqlite3_step(a), SQLITE_DONE);
            sqlite3_reset(a);
            sqlite3_bind_int(p, 1, i + 1);
            sqlite3_bind_text(p, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(p, 3, AgeOf(i));
            sqlite3_bind_int(p, 4, i + 1);
            Check("insert person", sqlite3_step(p), SQLITE_DONE);
            sqlite3_reset(p);
        }
        sqlite3_finalize(a);
        sqlite3_finalize(p);
        Exec("COMMIT");
        Exec("ANALYZE");
    }
    // sqlite3_close refuses while a statement is still open, so each one from Prepare must be
    // finalized before this object goes.
    ~Sql() { sqlite3_close(db); }
    void Exec(const char* sql) { Check(sql, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK); }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        Check(sql, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK);
        return stmt;
    }
    // Steps through the result without fetching a column. The reset at the end is needed before
    // new values can be bound to the statement.
    static long Count(sqlite3_stmt* stmt) {
        long rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
        sqlite3_reset(stmt);
        return rows;
    }
    sqlite3* db = nullptr;
};

// One query: its texts and how run r binds its values on both sides.
struct Query {
    const char* name;
    const char* oql;
    const char* sql;
    // The measured time is divided by this number, but the rows are summed over all runs: the
    // 2,000 lookups of one hit each report 2,000 rows.
    int runs;
};

// The position in this array is the number called which elsewhere. The switches in BindOql and
// BindSql depend on the order, and the compile measurement takes the first entry for the lookup.
const Query kQueries[] = {
    {"indexed lookup p.name = $1", "select p from p in PersonExtent where p.name = $1",
     "SELECT id FROM person WHERE name = ?1", 2000},
    {"range p.age >= $1 and p.age < $2 (10 %)",
     "select p from p in PersonExtent where p.age >= $1 and p.age < $2",
     "SELECT id FROM person WHERE age >= ?1 AND age < ?2", 100},
    {"navigation p.address.city = $1", "select p from p in PersonExtent where p.address.city = $1",
     "SELECT person.id FROM person JOIN address ON person.address = address.id WHERE address.city = ?1",
     5},
};

// Values go in with << in the order of $1, $2. The lookup stays within the stored names through
// the modulo, so run 3 of 100,000 persons asks for person23757. The range starts at 0 to 89 and
// spans ten ages, so it never leaves the stored 0 to 99: run 13 gives 91 % 90 = 1, the ages from 1
// up to but not including 11.
void BindOql(OdEmbeddedOql& q, int which, int run, int n) {
    switch (which) {
    case 0: q << NameOf((run * 7919) % n).c_str(); break;
    case 1: q << static_cast<int>(run * 7 % 90) << static_cast<int>(run * 7 % 90 + 10); break;
    default: q << kCities[run % 10];
    }
}

// Must compute the same values as BindOql for the same run, or the row counts of the two sides no
// longer agree. The name is copied by SQLite because it ends with its case, before the statement
// is stepped.
void BindSql(sqlite3_stmt* stmt, int which, int run, int n) {
    switch (which) {
    case 0: {
        const std::string name = NameOf((run * 7919) % n);
        sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        break;
    }
    case 1:
        sqlite3_bind_int(stmt, 1, run * 7 % 90);
        sqlite3_bind_int(stmt, 2, run * 7 % 90 + 10);
        break;
    default: sqlite3_bind_text(stmt, 1, kCities[run % 10], -1, SQLITE_STATIC);
    }
}

// A missing set counts as -1, which pulls the sum below the true number, so that it shows up in
// the comparison of the rows.
long CountSet(OdObjectSet* set) { return set ? static_cast<long>(set->GetNum()) : -1; }

// The four series of one query, each a function of its own so that a profile gives the
// instructions of one series by its inclusive cost: rows found over all runs.
[[gnu::noinline]] long OqlRunOnly(OdEmbeddedOql& embedded, int which, int n) {
    const Query& q = kQueries[which];
    long rows = 0;
    for (int run = 0; run < q.runs; ++run) {
        BindOql(embedded, which, run, n);
        OdOnDemandSet* found = nullptr;
        const int code = embedded.oql_execute(found);
        // Only a negative code is a failure, so Check, which wants one exact value, does not fit
        // here. The engine's report is printed first because Fail gives no more than the number.
        if (code < 0) {
            OdString report;
            embedded.GetOqlErrMsg(report);
            std::fprintf(stderr, "%s", report.StrGet() ? report.StrGet() : "");
            Fail(q.name, code);
        }
        rows += CountSet(found);
        // The result set of each run belongs to the caller and is deleted before the next run.
        delete found;
    }
    return rows;
}

// The same statement serves all runs: Sql::Count leaves it reset, which is what lets BindSql bind
// it again.
[[gnu::noinline]] long SqlPrepared(sqlite3_stmt* stmt, int which, int n) {
    long rows = 0;
    for (int run = 0; run < kQueries[which].runs; ++run) {
        BindSql(stmt, which, run, n);
        rows += Sql::Count(stmt);
    }
    return rows;
}

[[gnu::noinline]] long OqlCompiled(OdBase* base, int which, int n) {
    const Query& q = kQueries[which];
    long rows = 0;
    for (int run = 0; run < q.runs; ++run) {
        // Built and destroyed within the loop, so the cost of both is part of the measured time.
        OdEmbeddedOql fresh(q.oql, base);
        BindOql(fresh, which, run, n);
        OdOnDemandSet* found = nullptr;
        // Turns any negative code into -1 and all others into 0, so that Check does not stop at a
        // positive one.
        Check(q.name, fresh.oql_execute(found) < 0 ? -1 : 0);
        rows += CountSet(found);
        delete found;
    }
    return rows;
}

[[gnu::noinline]] long SqlCompiled(Sql& sql, int which, int n) {
    const Query& q = kQueries[which];
    long rows = 0;
    for (int run = 0; run < q.runs; ++run) {
        // Preparing and finalizing fall within the timed loop, as the counterpart of the fresh
        // engine in OqlCompiled.
        sqlite3_stmt* once = sql.Prepare(q.sql);
        BindSql(once, which, run, n);
        rows += Sql::Count(once);
        sqlite3_finalize(once);
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which becomes the minimum of 100 and not the
    // default. With 100 persons each age occurs exactly once.
    const int n = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    // -1 stands for all queries. A number above 2 matches none, and then only the compile time and
    // the memory are reported.
    const int only = argc > 2 ? std::atoi(argv[2]) : -1;
    // Declared before kernel and sql, so it is destroyed after them, and the directory is removed
    // only when both have closed their files.
    Scratch dir;
    std::printf("object queries beside SQLite (WAL, prepared statements), %d persons\n", n);
    auto t = Clock::now();
    Kernel kernel(dir, n);
    std::printf("stored: kernel %.2f s", Micros(t) / 1e6);
    t = Clock::now();
    Sql sql(dir, n);
    std::printf(", SQLite %.2f s\n\n", Micros(t) / 1e6);
    std::printf("%-44s %-9s %12s %12s %7s %9s\n", "query", "form", "us a query", "SQLite us",
                "ratio", "rows");

    for (int which = 0; which < 3; ++which) {
        if (only >= 0 && which != only) continue;
        const Query& q = kQueries[which];
        // The statement and the embedded query are set up before the clock starts, so that setting
        // them up is not counted in the "run only" line.
        sqlite3_stmt* stmt = sql.Prepare(q.sql);
        OdEmbeddedOql embedded(q.oql, &kernel.base);
        t = Clock::now();
        const long oqlRows = OqlRunOnly(embedded, which, n);
        const double oqlRun = Micros(t) / q.runs;
        t = Clock::now();
        const long sqlRows = SqlPrepared(stmt, which, n);
        const double sqlRun = Micros(t) / q.runs;
        sqlite3_finalize(stmt);
        // A ratio above 1 means that the object query took longer than SQLite. Differing row
        // counts are marked in the line but do not stop the program.
        std::printf("%-44s %-9s %12.1f %12.1f %7.2f %9ld%s\n", q.name, "run only", oqlRun, sqlRun,
                    oqlRun / sqlRun, oqlRows, oqlRows == sqlRows ? "" : "  ROWS DIFFER");

        t = Clock::now();
        const long compiledRows = OqlCompiled(&kernel.base, which, n);
        const double oqlCompiled = Micros(t) / q.runs;
        t = Clock::now();
        const long preparedRows = SqlCompiled(sql, which, n);
        const double sqlCompiled = Micros(t) / q.runs;
        std::printf("%-44s %-9s %12.1f %12.1f %7.2f %9ld%s\n", "", "compiled", oqlCompiled,
                    sqlCompiled, oqlCompiled / sqlCompiled, compiledRows,
                    compiledRows == preparedRows ? "" : "  ROWS DIFFER");
    }

    // Compile time: parse and type the lookup's text alone.
    {
        // The tree is given pointers to types and errors, so both are declared before it and
        // outlive it.
        OdOqlTypeSys types;
        OdOqlErrorMgr errors;
        OdOqlTree tree(&kernel.base, &types, &errors);
        const int rounds = 200;
        t = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            // Each round starts from a reset tree and a cleared error list, and $1 gets its value
            // again before the text that refers to it is parsed. All of this lies within the timed
            // span, so the printed average includes it.
            tree.Reset();
            errors.Clear();
            tree.BindParameter(1, new OdOqlStringValue(OdString("person1")), 11);
            Check("parse", OdOqlParseText(kQueries[0].oql, &tree));
        }
        std::printf("\ncompile (parse and type) of the lookup: %.1f us\n", Micros(t) / rounds);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, hence the division by 1024. The figure is the peak of
    // the whole process, with the kernel and SQLite together.
    std::printf("peak memory (maximum resident set): %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
