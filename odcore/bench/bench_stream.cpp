// Persistent byte streams beside SQLite's incremental BLOB I/O (one row holding one BLOB of the
// stream's size) and LMDB (one value per 4 KiB chunk, keyed by the chunk number). Each writes the
// stream sequentially in 4 KiB calls and in 100-byte calls, reads it back the same two ways (after
// closing and opening the database again), then does random 100-byte reads and random 100-byte
// writes. Every write pass ends durable: the stream's Flush, SQLite's COMMIT, LMDB's commit (one
// transaction per pass for the other two; the stream runs outside transactions, as a client of
// streams does, storing its clusters ten at a time). Reads are checked against the bytes written.
//
// Run by hand from the release build: bin/odcore_stream_bench [megabytes] (default 100). It needs
// the B+-tree index service (libodindex.so) beside odbasics, as the kernel loads it.

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odfactory.h>
#include <odcore/odinit.h>
#include <odcore/odmemorydict.h>
#include <odcore/odparams.h>
#include <odcore/odstatictab.h>
#include <odcore/odstorage.h>

#include "benchutil.h"

#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace odbench;

// This is both the size of a large call and the size of an LMDB value, so changing it changes the
// stored layout of that engine too.
constexpr size_t kChunk = 4096;
// 4096 is not a multiple of 100, so sequential small calls regularly straddle two chunks.
constexpr size_t kSmall = 100;
constexpr int kRandomCalls = 20000;

struct Figures {
    double write4k = 0, write100 = 0, read4k = 0, read100 = 0, randomRead = 0, randomWrite = 0;
};

// The bytes of the stream: position-dependent, so that a misplaced read shows.
std::vector<char> Content(size_t size, unsigned seed) {
    std::vector<char> bytes(size);
    // Unsigned arithmetic wraps, so the same seed yields the same bytes on each run. Each byte
    // comes from bits 16 to 23 of the state, because the lowest bits of such a generator repeat
    // after very few steps.
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

// The positions of the random calls (the same for every engine).
std::vector<size_t> RandomPositions(size_t size) {
    std::mt19937_64 random(42);
    // Both bounds are inclusive, so the last possible call ends exactly at the stream's end. The
    // subtraction needs size to be at least kSmall, which main's minimum of 1 MB ensures.
    std::uniform_int_distribution<size_t> pick(0, size - kSmall);
    std::vector<size_t> positions(kRandomCalls);
    for (size_t& p : positions) p = pick(random);
    return positions;
}

// Called after a pass has been timed, so comparing the whole buffer costs the sequential figures
// nothing.
void Verify(const char* what, const std::vector<char>& got, const std::vector<char>& expected) {
    if (got != expected) Fail(what, -1);
}

// ---- the kernel ----

// A kernel with one database "streams" in dir whose dictionary (built in memory) describes the
// kernel's cluster and storage classes, bound to the kernel's rows.
class Kernel {
public:
    // The order matters: the configuration file exists before InitODAX is given its name, the root
    // is used only once the kernel runs, and the database is created and closed through one handle
    // before the lasting handle opens it.
    explicit Kernel(const ScratchDir& dir) {
        const std::string config = dir.File("odax.cfg");
        // The temporary stream is destroyed at the end of this statement, which writes the text
        // out before the kernel starts.
        std::ofstream(config) << "[odax]\n";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
        Check("InitODAX", InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
        OdRoot* root = *OdRoot::RootCell();
        root->GetConfig()->Set(OdString("defaultDatabasePath"), OdString(dir.path.c_str()));
        root->GetConfig()->Set(OdString("createAllIndexes"), OdString("0"));
        // The table ends at a row without a class identifier. Only the rows of classes 98 and 95
        // are copied, and rows has room for two of them plus a zeroed row that ends the copy the
        // same way.
        int i = 0;
        for (const OdFactoryTab* row = OdKernelFactoryTab; row->classIdentifier; ++row) {
            const uint16_t number = row->classIdentifier->GetLocalClassId().GetClass();
            if (number == 98 || number == 95) rows[i++] = *row;
        }
        dict = new OdClassDict();
        Check("OdBuildMemoryDictionary",
              OdBuildMemoryDictionary(*dict, list, rows, OdString("streamschema")));
        {
            OdBase creator;
            Check("Connect", creator.Connect(OdString("")));
            Check("Create", creator.Create(OdString("streams"), 0, 0, nullptr));
            Check("Close", creator.Close());
        }
        Check("Connect", base.Connect(OdString("")));
        Open();
    }
    // The database is closed while the kernel still runs; DeinitODAX is then repeated until it no
    // longer returns a positive count.
    ~Kernel() {
        base.Close();
        while (DeinitODAX() > 0) {
        }
    }
    void Open() { Check("Open", base.Open(OdString("streams"), 0, dict, 0)); }
    // Connect is not repeated, only Close and Open with the same dictionary. RunKernel forgets its
    // stream before calling this and loads it again by reference afterwards.
    void Reopen() {
        Check("Close", base.Close());
        Open();
    }
    // The cast is unchecked, so ref must name an OdStorage. The caller ends its use of the result
    // with Forget.
    OdStorage* Load(const OdRef& ref) {
        OdOnDemand lazy(ref, &base);
        OdObject* loaded = nullptr;
        Check("Get", lazy.Get(loaded));
        return static_cast<OdStorage*>(loaded);
    }

    OdMetaTypeFactory* list[1] = {nullptr};
    OdFactoryTab rows[3] = {};
    // Handed to the database at each Open, so it has to last as long as this object; the
    // destructor here does not delete it.
    OdClassDict* dict = nullptr;
    OdBase base;
};

// One pass of calls of a given size over the whole stream, writing or reading.
template <class Call>
double Pass(size_t size, size_t step, Call call) {
    // The last call is cut to what is left: with 1048576 bytes and a step of 100, 10485 full calls
    // are followed by one of 76 bytes at position 1048500. The time covers the calls alone, so
    // write passes ignore it and use their own clock, which includes the flush or commit.
    const auto t = Clock::now();
    for (size_t pos = 0; pos < size; pos += step) call(pos, std::min(step, size - pos));
    return Seconds(t);
}

Figures RunKernel(const std::vector<char>& bytes, const std::vector<size_t>& positions) {
    ScratchDir dir("odstreambench");
    // Declared after dir, so it is destroyed first and the database is closed before its directory
    // is removed.
    Kernel kernel(dir);
    Figures f;
    const size_t size = bytes.size();
    std::vector<char> got(size);
    OdRef ref;
    {
        auto* stream = new OdStorage();
        Check("Assign", stream->Assign(&kernel.base));
        // Started after Assign, so making the stream object is not part of the write figure.
        auto t = Clock::now();
        Pass(size, kChunk, [&](size_t pos, size_t len) {
            Check("WriteAt", stream->WriteAt(pos, bytes.data() + pos, len, nullptr));
        });
        Check("Flush", stream->Flush());
        f.write4k = Seconds(t);
        t = Clock::now();
        // This pass overwrites the bytes the first pass stored, so the 100-byte figure measures
        // rewriting an existing stream, not growing one. The other engines do the same.
        Pass(size, kSmall, [&](size_t pos, size_t len) {
            Check("WriteAt", stream->WriteAt(pos, bytes.data() + pos, len, nullptr));
        });
        Check("Flush", stream->Flush());
        f.write100 = Seconds(t);
        // The reference is all that is kept of the stream across Reopen; Load finds the object
        // again by it.
        stream->GetRef(ref);
        stream->Forget();
    }
    for (const size_t step : {kChunk, kSmall}) {
        kernel.Reopen();
        OdStorage* stream = kernel.Load(ref);
        const double seconds = Pass(size, step, [&](size_t pos, size_t len) {
            unsigned long read = 0;
            Check("ReadAt", stream->ReadAt(pos, got.data() + pos, len, &read));
        });
        (step == kChunk ? f.read4k : f.read100) = seconds;
        Verify("kernel read", got, bytes);
        stream->Forget();
    }
    // One reopening serves both random passes, so the writes run on a stream the random reads have
    // already used.
    kernel.Reopen();
    OdStorage* stream = kernel.Load(ref);
    char buffer[kSmall];
    auto t = Clock::now();
    for (const size_t pos : positions) {
        Check("ReadAt", stream->ReadAt(pos, buffer, kSmall, nullptr));
        // The comparison is inside the timed loop, as it is for the other two engines, so it adds
        // the same work to each random read figure.
        if (std::memcmp(buffer, bytes.data() + pos, kSmall) != 0) Fail("kernel random read", 0);
    }
    f.randomRead = Seconds(t);
    t = Clock::now();
    // The bytes written equal those already there, so the content stays the same; only the cost of
    // the calls is measured.
    for (const size_t pos : positions)
        Check("WriteAt", stream->WriteAt(pos, bytes.data() + pos, kSmall, nullptr));
    Check("Flush", stream->Flush());
    f.randomWrite = Seconds(t);
    stream->Forget();
    return f;
}

// ---- SQLite ----

void Exec(sqlite3* db, const char* sql) {
    // SQLite leaves this null on success, so there is nothing to free; on failure the process ends
    // right after printing it.
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, message ? message : "?");
        std::exit(1);
    }
}

sqlite3* OpenSqlite(const std::string& path) {
    sqlite3* db = nullptr;
    Check("sqlite3_open_v2", sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
          SQLITE_OK);
    return db;
}

// Opens the data column of row 1, the id the insert gives. A blob handle cannot change the size of
// its value, so the row must already have its full length.
sqlite3_blob* OpenBlob(sqlite3* db, int writable) {
    sqlite3_blob* blob = nullptr;
    Check("sqlite3_blob_open", sqlite3_blob_open(db, "main", "stream", "data", 1, writable, &blob),
          SQLITE_OK);
    return blob;
}

Figures RunSqlite(const std::vector<char>& bytes, const std::vector<size_t>& positions) {
    ScratchDir dir("odstreambench");
    const std::string path = dir.File("stream.db");
    const size_t size = bytes.size();
    std::vector<char> got(size);
    Figures f;
    sqlite3* db = OpenSqlite(path);
    Exec(db, "CREATE TABLE stream(id INTEGER PRIMARY KEY, data BLOB)");
    // zeroblob gives the row its final size without building the bytes in memory.
    const std::string insert = "INSERT INTO stream VALUES(1, zeroblob(" + std::to_string(size) + "))";
    // The address of the figure being filled tells the passes apart. The insert belongs to the
    // first one, so the 4 KiB figure includes making the row.
    for (double* figure : {&f.write4k, &f.write100}) {
        const size_t step = figure == &f.write4k ? kChunk : kSmall;
        const auto t = Clock::now();
        Exec(db, "BEGIN");
        if (figure == &f.write4k) Exec(db, insert.c_str());
        sqlite3_blob* blob = OpenBlob(db, 1);
        Pass(size, step, [&](size_t pos, size_t len) {
            Check("sqlite3_blob_write",
                  sqlite3_blob_write(blob, bytes.data() + pos, static_cast<int>(len), static_cast<int>(pos)),
                  SQLITE_OK);
        });
        // The handle is closed before COMMIT, because SQLite refuses to commit while a write is
        // still in progress on the connection.
        sqlite3_blob_close(blob);
        Exec(db, "COMMIT");
        *figure = Seconds(t);
    }
    for (const size_t step : {kChunk, kSmall}) {
        // sqlite3_close reports SQLITE_BUSY if a blob handle is still open, which Check would
        // treat as failure; each pass therefore closes its blob first.
        Check("sqlite3_close", sqlite3_close(db), SQLITE_OK);
        db = OpenSqlite(path);
        // One transaction around the pass keeps SQLite from starting and ending a read transaction
        // of its own for the blob. It lies outside the sequential read time.
        Exec(db, "BEGIN");
        sqlite3_blob* blob = OpenBlob(db, 0);
        const double seconds = Pass(size, step, [&](size_t pos, size_t len) {
            Check("sqlite3_blob_read",
                  sqlite3_blob_read(blob, got.data() + pos, static_cast<int>(len), static_cast<int>(pos)),
                  SQLITE_OK);
        });
        sqlite3_blob_close(blob);
        Exec(db, "COMMIT");
        (step == kChunk ? f.read4k : f.read100) = seconds;
        Verify("sqlite read", got, bytes);
    }
    Check("sqlite3_close", sqlite3_close(db), SQLITE_OK);
    db = OpenSqlite(path);
    char buffer[kSmall];
    // Unlike the sequential reads, this time includes BEGIN, opening the blob and COMMIT, spread
    // over all the random calls.
    auto t = Clock::now();
    Exec(db, "BEGIN");
    sqlite3_blob* blob = OpenBlob(db, 0);
    for (const size_t pos : positions) {
        Check("sqlite3_blob_read", sqlite3_blob_read(blob, buffer, kSmall, static_cast<int>(pos)), SQLITE_OK);
        if (std::memcmp(buffer, bytes.data() + pos, kSmall) != 0) Fail("sqlite random read", 0);
    }
    sqlite3_blob_close(blob);
    Exec(db, "COMMIT");
    f.randomRead = Seconds(t);
    t = Clock::now();
    Exec(db, "BEGIN");
    blob = OpenBlob(db, 1);
    for (const size_t pos : positions)
        Check("sqlite3_blob_write",
              sqlite3_blob_write(blob, bytes.data() + pos, kSmall, static_cast<int>(pos)), SQLITE_OK);
    sqlite3_blob_close(blob);
    Exec(db, "COMMIT");
    f.randomWrite = Seconds(t);
    Check("sqlite3_close", sqlite3_close(db), SQLITE_OK);
    return f;
}

// ---- LMDB: one value per 4 KiB chunk ----

struct Lmdb {
    explicit Lmdb(const ScratchDir& dir, size_t size) {
        Check("mdb_env_create", mdb_env_create(&env));
        // The map size is the upper limit of the database; a write beyond it fails with
        // MDB_MAP_FULL. For 100 MB it comes to 1600 + 256 = 1856 MiB.
        Check("mdb_env_set_mapsize", mdb_env_set_mapsize(env, size * 16 + (size_t{256} << 20)));
        Check("mdb_env_open", mdb_env_open(env, dir.path.c_str(), 0, 0600));
        MDB_txn* txn = Begin(0);
        // A null name selects the environment's main database. Integer keys are compared as native
        // numbers, so chunks lie in stream order.
        Check("mdb_dbi_open", mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi));
        // Committing keeps the dbi handle usable by later transactions; aborting would close it.
        Check("mdb_txn_commit", mdb_txn_commit(txn));
    }
    ~Lmdb() { mdb_env_close(env); }
    MDB_txn* Begin(unsigned flags) {
        MDB_txn* txn = nullptr;
        Check("mdb_txn_begin", mdb_txn_begin(env, nullptr, flags, &txn));
        return txn;
    }
    // The chunk's bytes, or null when it is not there yet.
    const char* Get(MDB_txn* txn, uint64_t number) {
        MDB_val key{sizeof number, &number}, value;
        const int r = mdb_get(txn, dbi, &key, &value);
        if (r == MDB_NOTFOUND) return nullptr;
        Check("mdb_get", r);
        return static_cast<const char*>(value.mv_data);
    }
    // Writes bytes into the chunk at an offset (reading the chunk first unless all of it is new).
    void Write(MDB_txn* txn, uint64_t number, size_t offset, const char* data, size_t len) {
        // A chunk not stored yet starts as zeros around the part being written. The stored value
        // is kChunk bytes long every time, which lets later reads copy a full chunk.
        char chunk[kChunk] = {};
        if (offset != 0 || len != kChunk)
            if (const char* old = Get(txn, number)) std::memcpy(chunk, old, kChunk);
        std::memcpy(chunk + offset, data, len);
        MDB_val key{sizeof number, &number}, value{kChunk, chunk};
        Check("mdb_put", mdb_put(txn, dbi, &key, &value, 0));
    }
    MDB_env* env = nullptr;
    MDB_dbi dbi = 0;
};

// Calls of up to one chunk each (a call never crosses a chunk border in the passes; the random
// calls are split).
void LmdbWrite(Lmdb& db, MDB_txn* txn, const char* data, size_t pos, size_t len) {
    while (len > 0) {
        // A call of 100 bytes at position 4000 becomes 96 bytes at offset 4000 of chunk 0, then 4
        // bytes at offset 0 of chunk 1.
        const size_t offset = pos % kChunk, part = std::min(len, kChunk - offset);
        db.Write(txn, pos / kChunk, offset, data, part);
        data += part;
        pos += part;
        len -= part;
    }
}

void LmdbRead(Lmdb& db, MDB_txn* txn, char* out, size_t pos, size_t len) {
    while (len > 0) {
        const size_t offset = pos % kChunk, part = std::min(len, kChunk - offset);
        const char* chunk = db.Get(txn, pos / kChunk);
        // A missing chunk is an error here, since the write passes store the whole stream; the
        // chunk number is reported as the code.
        if (!chunk) Fail("mdb_get chunk", static_cast<int>(pos / kChunk));
        std::memcpy(out, chunk + offset, part);
        out += part;
        pos += part;
        len -= part;
    }
}

Figures RunLmdb(const std::vector<char>& bytes, const std::vector<size_t>& positions) {
    ScratchDir dir("odstreambench");
    const size_t size = bytes.size();
    std::vector<char> got(size);
    Figures f;
    {
        // The block closes this environment before the next one opens, as LMDB does not allow a
        // process to have the same environment open twice.
        Lmdb db(dir, size);
        for (double* figure : {&f.write4k, &f.write100}) {
            const size_t step = figure == &f.write4k ? kChunk : kSmall;
            const auto t = Clock::now();
            MDB_txn* txn = db.Begin(0);
            Pass(size, step, [&](size_t pos, size_t len) { LmdbWrite(db, txn, bytes.data() + pos, pos, len); });
            Check("mdb_txn_commit", mdb_txn_commit(txn));
            *figure = Seconds(t);
        }
    }
    for (const size_t step : {kChunk, kSmall}) {
        Lmdb db(dir, size);  // opened again
        MDB_txn* txn = db.Begin(MDB_RDONLY);
        const double seconds = Pass(size, step, [&](size_t pos, size_t len) { LmdbRead(db, txn, got.data() + pos, pos, len); });
        // Aborting is the plain way to end a read-only transaction, which has nothing to commit.
        // It must end before db closes the environment.
        mdb_txn_abort(txn);
        (step == kChunk ? f.read4k : f.read100) = seconds;
        Verify("lmdb read", got, bytes);
    }
    Lmdb db(dir, size);
    char buffer[kSmall];
    auto t = Clock::now();
    MDB_txn* txn = db.Begin(MDB_RDONLY);
    for (const size_t pos : positions) {
        LmdbRead(db, txn, buffer, pos, kSmall);
        if (std::memcmp(buffer, bytes.data() + pos, kSmall) != 0) Fail("lmdb random read", 0);
    }
    mdb_txn_abort(txn);
    f.randomRead = Seconds(t);
    t = Clock::now();
    // The read transaction has ended by now, since a thread may have only one transaction at a
    // time. Beginning and committing this one both count in the figure.
    txn = db.Begin(0);
    for (const size_t pos : positions) LmdbWrite(db, txn, bytes.data() + pos, pos, kSmall);
    Check("mdb_txn_commit", mdb_txn_commit(txn));
    f.randomWrite = Seconds(t);
    return f;
}

void Print(const char* name, const Figures& f, double megabytes) {
    // Sequential times become rates: 100 MB in 0.5 s prints 200.0. Random times become
    // microseconds per call: 0.05 s over 20000 calls prints 2.50.
    std::printf("%-8s %9.1f %9.1f %9.1f %9.1f %11.2f %11.2f\n", name, megabytes / f.write4k,
                megabytes / f.write100, megabytes / f.read4k, megabytes / f.read100,
                f.randomRead * 1e6 / kRandomCalls, f.randomWrite * 1e6 / kRandomCalls);
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering makes each engine's row appear as soon as it is finished, even when the
    // output goes to a file or pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 100;
    // Text that is not a number becomes 0 and is refused. The upper limit gives 2097152000 bytes,
    // which still fits the int offsets of SQLite's blob calls.
    if (megabytes <= 0 || megabytes > 2000) Fail("size in megabytes (1 to 2000)", megabytes);
    const size_t size = static_cast<size_t>(megabytes) << 20;
    const std::vector<char> bytes = Content(size, 3);
    const std::vector<size_t> positions = RandomPositions(size);
    std::printf("stream of %d MB; sequential in MB/s, random %d calls of 100 bytes in us per call\n",
                megabytes, kRandomCalls);
    std::printf("%-8s %9s %9s %9s %9s %11s %11s\n", "", "write 4K", "write 100", "read 4K",
                "read 100", "rand read", "rand write");
    // The engines run one after another on the same bytes and positions, each in its own
    // directory, which is removed when its function returns.
    const Figures kernel = RunKernel(bytes, positions);
    Print("kernel", kernel, megabytes);
    const Figures sqlite = RunSqlite(bytes, positions);
    Print("sqlite", sqlite, megabytes);
    const Figures lmdb = RunLmdb(bytes, positions);
    Print("lmdb", lmdb, megabytes);
    return 0;
}
