// A five-comparison query tree ((lanes = 3 OR name = "north") AND width >= 2 AND width < 5 AND
// lanes > 1: AND/OR, integer, string and a range) evaluated on 10^6 objects in memory through
// memory comparison arguments, beside SQLite filtering the same rows of an in-memory table with
// the same WHERE clause. Both sides count the matching rows; the counts must agree.

#include <benchmark/benchmark.h>

#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odinit.h>
#include <odcore/odmember.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odparams.h>
#include <odcore/odqtcmparg.h>
#include <odcore/odqtopt.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>

#include <odtypes/odstring.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Times one fixed condition two ways over the same generated rows: as an OdQTElem tree evaluated
// on raw objects, and as a prepared SQLite statement. LanesOf, NameOf and WidthOf derive a row's
// values from its number alone, so the objects, the table and ExpectedCount agree without sharing
// storage. Fixture starts the kernel, builds the dictionary and fills the object buffer, and its
// Tree method depends on that work. Setup stays outside the timed loops, and a count that differs
// from ExpectedCount marks the benchmark as failed.
constexpr int kRows = 1000000;
const char* const kNames[] = {"north", "south", "east", "west", "ring"};

int32_t LanesOf(int i) { return i % 6; }
// Each name holds for seven rows: rows 0 to 6 are north, 7 to 13 south, and row 35 starts north
// again.
const char* NameOf(int i) { return kNames[(i / 7) % 5]; }
// Runs from 0.0 to 9.6 in tenths. Remainders 20 and 50 give exactly 2.0 and 5.0, so both bounds of
// the range are hit and 20 to 49 pass.
double WidthOf(int i) { return (i % 97) / 10.0; }

// The arrays hold addresses of sibling fields, so the struct must stay where it was built; a copy
// would point into the old one. The order in members and the type codes 7, 11 and 3 are repeated
// by Tree and must change together with it.
struct Classes {
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory lanes{1, 0, 0, static_cast<char>(7), OdString("lanes"), 0};
    OdMemberFactory name{1, 0, 0, static_cast<char>(11), OdString("name"), 0};
    OdMemberFactory width{1, 0, 0, static_cast<char>(3), OdString("width"), 0};
    OdMemberFactory* members[3] = {&lanes, &name, &width};
    OdClassFactory section{OdClassId(200, 1), 4, 1, OdString("Section"), 0, 1, bases, 3,
                           members, 0, nullptr};
    OdMetaTypeFactory* list[2] = {&section, nullptr};
};

// The kernel, a dictionary with the class and the objects laid out as the class places them.
class Fixture {
public:
    // A failing step returns early with ok still false. The destructor runs all the same, so it
    // has to cope with a half-built fixture.
    Fixture() {
        dir = (std::filesystem::temp_directory_path() / "odqbench-XXXXXX").string();
        if (!mkdtemp(dir.data())) return;
        const std::string config = dir + "/odax.cfg";
        std::ofstream(config) << "";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
        if (InitODAX(OdEXPLICIT_TRANSACTIONS, params, 0) != 1) return;
        dict = std::make_unique<OdClassDict>();
        if (OdBuildMemoryDictionary(*dict, classes.list) != 0) return;
        OdMetaType* desc = nullptr;
        if (dict->GetDescByVersion(desc, OdClassId(200, 1)) != 0 || !desc) return;
        cls = desc->AsMetaClass();
        for (uint16_t i = 0; i < 3; ++i) {
            OdMemberParam* p = nullptr;
            if (cls->memberParams.Find(p, cls->GetMemberId(i)) != 0) return;
            offsets[i] = p->memoffset;
            stride = std::max<size_t>(stride, p->memoffset + p->member->memsize);
        }
        // Rounds up to a multiple of 8 so that later objects are aligned like the first: 29
        // becomes 32, and 32 stays 32.
        stride = (stride + 7) & ~size_t(7);
        // Sized once for all rows. Growing the vector later would move the bytes under the live
        // OdString objects built in it.
        objects.assign(stride * kRows, 0);
        for (int i = 0; i < kRows; ++i) {
            unsigned char* o = objects.data() + stride * i;
            int32_t lanes = LanesOf(i);
            double width = WidthOf(i);
            std::memcpy(o + offsets[0], &lanes, sizeof lanes);
            new (o + offsets[1]) OdString(NameOf(i));
            std::memcpy(o + offsets[2], &width, sizeof width);
        }
        ok = true;
    }
    ~Fixture() {
        // The vector frees its bytes without running destructors, so the strings are destroyed by
        // hand. ok is set after the last row, so it tells that every slot holds one.
        if (ok)
            for (int i = 0; i < kRows; ++i)
                reinterpret_cast<OdString*>(objects.data() + stride * i + offsets[1])->~OdString();
        // The dictionary goes before the kernel. Google Benchmark may call the function several
        // times, each time with a new Fixture, so the kernel is shut down completely here.
        dict.reset();
        while (DeinitODAX() > 0) {
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // (lanes = 3 OR name = "north") AND ((width >= 2 AND width < 5) AND lanes > 1)
    OdQTElem* Tree() {
        OdQuery q(dict.get(), OdQUERY_PREFIX);
        const OdClassId id(200, 1);
        int32_t three = 3, one = 1;
        double low = 2.0, high = 5.0;
        OdString north("north");
        // In prefix order an operator precedes its two operands, so five comparisons need four
        // operators. The first AND takes the OR as its left side and the AND that follows the name
        // comparison as its right.
        q.SetBoolOp(OdBOOL_AND);
        q.SetBoolOp(OdBOOL_OR);
        // After id come the member's index and type code from Classes. The number after the
        // value's address selects the comparison: 1 is =, 5 is >=, 2 is < and 4 is >, as in the
        // expression above.
        q.PutMember(id, 0, 7, 1, &three, 1, 1, 0);
        q.PutMember(id, 1, 11, 1, &north, 1, 1, 0);
        q.SetBoolOp(OdBOOL_AND);
        q.SetBoolOp(OdBOOL_AND);
        q.PutMember(id, 2, 3, 1, &low, 5, 1, 0);
        q.PutMember(id, 2, 3, 1, &high, 2, 1, 0);
        q.PutMember(id, 0, 7, 1, &one, 4, 1, 0);
        OdQTElem* root = nullptr;
        uint16_t sorts = 0;
        OdQTContext context{dict.get(), cls};
        if (BuildSubTree(context, &q, 0, &sorts, root, nullptr) != 0) return nullptr;
        return root;
    }

    bool ok = false;
    std::string dir;
    Classes classes;
    std::unique_ptr<OdClassDict> dict;
    OdMetaClass* cls = nullptr;
    int32_t offsets[3] = {};
    size_t stride = 0;
    std::vector<unsigned char> objects;
};

// Row 27 (lanes 3, west, 2.7) counts through its lanes and row 38 (lanes 2, north, 3.8) through
// its name, while row 36 (lanes 0, north, 3.6) fails lanes > 1.
int64_t ExpectedCount() {
    int64_t n = 0;
    for (int i = 0; i < kRows; ++i) {
        bool orPart = LanesOf(i) == 3 || std::strcmp(NameOf(i), "north") == 0;
        if (orPart && WidthOf(i) >= 2.0 && WidthOf(i) < 5.0 && LanesOf(i) > 1) ++n;
    }
    return n;
}

void TreeOnObjectsInMemory(benchmark::State& state) {
    Fixture f;
    if (!f.ok) {
        state.SkipWithError("kernel or dictionary not ready");
        return;
    }
    OdQTElem* root = f.Tree();
    if (!root) {
        state.SkipWithError("tree not built");
        return;
    }
    OdQTreeOptimizer opt(f.dict.get(), f.dict->GetTypeMgr());
    unsigned short lists = 0;
    // Takes the address of root so that the top element can be replaced; the evaluation and the
    // final delete use whatever root holds afterwards.
    opt.OptimizeInMemory(&root, &lists);
    const int64_t expected = ExpectedCount();
    OdQTMemoryCmpArgs args;
    args.base = f.dict.get();
    args.classDesc = f.cls;
    int64_t matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (int i = 0; i < kRows; ++i) {
            args.object = f.objects.data() + f.stride * i;
            int status = 0;
            // A row with a negative status is left out even if Evaluate returns true.
            if (root->Evaluate(&args, status) && status >= 0) ++matched;
        }
        benchmark::DoNotOptimize(matched);
    }
    if (matched != expected) state.SkipWithError("wrong count");
    state.counters["matched"] = static_cast<double>(matched);
    state.SetItemsProcessed(state.iterations() * kRows);
    delete root;
}

void SqliteWhereInMemory(benchmark::State& state) {
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        state.SkipWithError("sqlite open");
        return;
    }
    sqlite3_exec(db, "CREATE TABLE t(lanes INTEGER, name TEXT, width REAL)", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < kRows; ++i) {
        sqlite3_bind_int(insert, 1, LanesOf(i));
        // SQLITE_STATIC lets SQLite use the text without copying it, which holds because the names
        // are string literals.
        sqlite3_bind_text(insert, 2, NameOf(i), -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 3, WidthOf(i));
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* select = nullptr;
    // Prepared once before the loop, so parsing and planning are not part of the measured time.
    sqlite3_prepare_v2(db,
                       "SELECT count(*) FROM t WHERE (lanes = 3 OR name = 'north') AND "
                       "width >= 2.0 AND width < 5.0 AND lanes > 1",
                       -1, &select, nullptr);
    const int64_t expected = ExpectedCount();
    int64_t matched = 0;
    for (auto _ : state) {
        // A statement that has returned a row must be reset before it can run from the start
        // again. One step is enough, since count(*) yields a single row.
        sqlite3_reset(select);
        if (sqlite3_step(select) == SQLITE_ROW) matched = sqlite3_column_int64(select, 0);
        benchmark::DoNotOptimize(matched);
    }
    if (matched != expected) state.SkipWithError("wrong count");
    state.counters["matched"] = static_cast<double>(matched);
    state.SetItemsProcessed(state.iterations() * kRows);
    sqlite3_finalize(select);
    sqlite3_close(db);
}

BENCHMARK(TreeOnObjectsInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteWhereInMemory)->Unit(benchmark::kMillisecond);

}  // namespace
