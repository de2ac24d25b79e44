// The kernel's bucket operations on a database served by odserver ("ODAX$localhost") beside the
// same operations on a database opened in this process ("LOCAL"), and a bare TCP ping-pong of
// the bytes one remote Get exchanges:
//   - random Gets by reference on a cold cache (a new client, or a new open, per iteration);
//   - a walk of the extent, 64 references a step (the server prefetches their objects);
//   - 1,000 stores committed together (one Transmit Collection on the server);
//   - index lookups of the extent (object identity to reference).
// The remote runs report the bytes and round trips per operation, counted on the client's channel.
//
// Targets (by hand, release build, idle machine): remote Gets at least 0.4 of the ping-pong's
// round trips; the prefetching walk at least 0.3 of the local walk's objects per second; the
// batched commit at least 0.5 of the local commit.
#include "../../odnet/bench/echo_baselines.h"
#include "../tests/forwardchannel.h"
#include "../tests/serverproc.h"

#include <odremote/odclicom.h>
#include <odremote/odctrans.h>
#include <odremote/odmainserver.h>
#include <odremote/odremoteadmin.h>
#include <odremote/odremotebucket.h>

#include <odbasics/memfile.h>
#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odbucket.h>
#include <odcore/odcache.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odmgr.h>
#include <odcore/odparams.h>
#include <odnet/commjob.h>
#include <odnet/communication.h>
#include <odstore/transact.h>
#include <odtypes/odobjid.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;
using odremote::OdCommClient;

constexpr uint16_t kClass = 79;  // a kernel class with an extent, which every dictionary holds
constexpr int kObjects = 2000;   // stored in each database before the runs
constexpr int kGets = 500;       // per iteration
constexpr int kBatch = 1000;     // stores per commit
constexpr short kStep = 64;      // references per walk step

// The client channel between the message layer and its pipe, counting what passes.
class CountingChannel : public ForwardingChannel {
public:
    using ForwardingChannel::ForwardingChannel;
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> messages{0};

protected:
    void Sent(const CommJob& job) override
    {
        if (const MemFile* data = job.Data())
            bytes += data->Size();
        ++messages;
    }
    void Received(const CommJob& job) override
    {
        if (const MemFile* data = job.Data())
            bytes += data->Size();
    }
};

// A record image of ref in the cache: the header, the part table and eight bytes of data.
std::unique_ptr<OdPersClassBuffer> Image(OdBufferCollection* cache, const OdRef& ref, uint32_t data)
{
    unsigned short hit = 0;
    OdObjId objectId = ref.GetObjId();
    auto buffer = std::make_unique<OdPersClassBuffer>(cache, 0, 0, objectId, 0, 8, hit);
    buffer->WriteHeader(OdRecordHeader(ref));
    // Behind the header and the record's one-word part table.
    const uint32_t at = buffer->GetEntry()->prefixLength + OdRECORD_HEADER_SIZE + 4;
    uint32_t window = 4;
    if (unsigned char* p = buffer->GetBIData()->Seek(static_cast<int32_t>(at), 0, &window))
        std::memcpy(p, &data, 4);
    return buffer;
}

// One Get of ref into a new buffer of the cache: the Get's result.
int GetOne(OdBucket& bucket, OdBufferCollection* cache, const OdRef& ref)
{
    OdPersClassBuffer buffer(cache, 0);
    unsigned short ok = 0, hit = 0;
    OdObjId objectId = ref.GetObjId();
    buffer.Register(ok, objectId, hit, 0, OdREG_READ, 1);
    OdRef asked = ref;
    return bucket.Get(&buffer, asked, nullptr, nullptr, 0, hit, nullptr, 0, nullptr, nullptr,
                      nullptr, nullptr, 0);
}

// What a session of either kind offers the runs.
class Session {
public:
    virtual ~Session() = default;
    virtual OdBucket* Bucket() = 0;
    virtual OdBufferCollection* Cache() = 0;
    virtual OdAdmin* Admin() = 0;
    // Stores the images in one outermost transaction.
    virtual int StoreBatch(std::vector<std::unique_ptr<OdPersClassBuffer>>& images,
                           std::vector<OdRef>& refs) = 0;
    virtual CountingChannel* Counter() { return nullptr; }
};

// The database "runs" on the server, with its administration, the class's bucket and the
// deferred writes, over a counted channel.
class RemoteSession : public Session {
public:
    explicit RemoteSession(bool create)
    {
        if (base.Connect(OdString("ODAX$127.0.0.1")) != 0)
            return;
        auto* connection = dynamic_cast<OdClientServerConnection*>(base.GetConnection());
        comm = connection ? connection->Client() : nullptr;
        OdString physical;
        if (!comm || comm->OpenDatabase(OdString("runs"), id, 0, physical, create ? 1 : 0, 0,
                                        nullptr, nullptr) != 0)
            return;
        admin = std::make_unique<OdRemoteAdmin>(&base, static_cast<uint16_t>(id));
        if (admin->Init() != 0)
            return;
        base.SetAdmin(admin.get());
        bucket = std::make_unique<OdRemoteBucket>(&base, OdClassId(kClass, 0), admin.get(), id,
                                                  comm, 0);
        if (bucket->OpenIndexFile(create ? 1 : 0) < 0)
            return;
        transactions = std::make_unique<OdCommTransMgr>(comm, &base, id);
        counter = new CountingChannel(comm->Channel());
        comm->SetChannel(counter);
        ready = true;
    }
    ~RemoteSession() override
    {
        transactions.reset();
        bucket.reset();
        base.SetAdmin(nullptr);
        admin.reset();
        if (counter) {
            comm->SetChannel(counter->pipe);
            delete counter;
        }
        if (comm && id >= 0)
            comm->CloseDatabase(id);
        base.DisConnect();
    }
    OdBucket* Bucket() override { return ready ? bucket.get() : nullptr; }
    OdBufferCollection* Cache() override { return base.GetMgr()->GetBuffers(); }
    OdAdmin* Admin() override { return admin.get(); }
    CountingChannel* Counter() override { return counter; }
    int StoreBatch(std::vector<std::unique_ptr<OdPersClassBuffer>>& images,
                   std::vector<OdRef>& refs) override
    {
        const uint32_t served = bucket->GetServiceId();
        transactions->Begin(0);
        transactions->Begin(0);
        for (size_t i = 0; i < images.size(); ++i)
            if (const int r = transactions->DeferStore(images[i].get(), served, refs[i]); r != 0)
                return r;
        transactions->Commit(0);
        return transactions->Commit(0);
    }

private:
    OdBase base;
    int16_t id = -1;
    OdCommClient* comm = nullptr;
    std::unique_ptr<OdRemoteAdmin> admin;
    std::unique_ptr<OdRemoteBucket> bucket;
    std::unique_ptr<OdCommTransMgr> transactions;
    CountingChannel* counter = nullptr;
    bool ready = false;
};

// The same database opened in this process with its dictionary.
class LocalSession : public Session {
public:
    LocalSession(OdClassDict* dict, const fs::path& path)
    {
        if (base.Connect(OdString("")) != 0 ||
            base.Open(OdString(path.c_str()), 0, dict, 0) < 0 || !base.GetMgr())
            return;
        OdBucket* found = nullptr;
        if (base.GetMgr()->GetBucket(OdClassId(kClass, 0), found, 1) == 0)
            bucket = found;
    }
    ~LocalSession() override
    {
        base.Close();
        base.DisConnect();
    }
    OdBucket* Bucket() override { return bucket; }
    OdBufferCollection* Cache() override { return base.GetMgr()->GetBuffers(); }
    OdAdmin* Admin() override { return base.GetAdmin(); }
    int StoreBatch(std::vector<std::unique_ptr<OdPersClassBuffer>>& images,
                   std::vector<OdRef>& refs) override
    {
        TransactionManager* files = base.InternalTransaction();
        if (!files)
            return -2012;
        files->Begin(0);
        for (size_t i = 0; i < images.size(); ++i)
            if (const int r = bucket->Store(images[i].get(), refs[i]); r != 0) {
                files->Abort(0);
                return r;
            }
        return files->Commit(0) < 0 ? -1 : 0;
    }

private:
    OdBase base;
    OdBucket* bucket = nullptr;
};

// New references of the class from the session's administration.
std::vector<OdRef> NewRefs(Session& session, int n)
{
    std::vector<OdRef> refs;
    while (static_cast<int>(refs.size()) < n) {
        const short chunk = static_cast<short>(std::min(n - static_cast<int>(refs.size()), 1000));
        OdObjId first;
        if (session.Admin()->FetchSurrs(first, chunk) != 0)
            return {};
        for (short i = 0; i < chunk; ++i)
            refs.emplace_back(OdObjId(first.GetHigh(), first.GetLow() + static_cast<uint32_t>(i)),
                              0, OdClassId(kClass, 0));
    }
    return refs;
}

// Stores n new objects through the session in one batch: their references, empty on failure.
std::vector<OdRef> StoreNew(Session& session, int n)
{
    std::vector<OdRef> refs = NewRefs(session, n);
    std::vector<std::unique_ptr<OdPersClassBuffer>> images;
    for (size_t i = 0; i < refs.size(); ++i)
        images.push_back(Image(session.Cache(), refs[i], static_cast<uint32_t>(i)));
    if (refs.empty() || session.StoreBatch(images, refs) != 0)
        return {};
    return refs;
}

// The client kernel, odserver with the dictionary "schema" kept open and the database "runs",
// and the local dictionary and database in a directory of their own; each database holds
// kObjects objects of the class.
class World {
public:
    static World& Get()
    {
        static World world;
        return world;
    }
    bool Ready() const { return !remoteRefs.empty() && !localRefs.empty(); }
    std::unique_ptr<Session> Open(bool remote)
    {
        if (remote)
            return std::make_unique<RemoteSession>(false);
        return std::make_unique<LocalSession>(&localDict, dir / "local" / "runs");
    }
    const std::vector<OdRef>& Refs(bool remote) const { return remote ? remoteRefs : localRefs; }

    ~World()
    {
        localDict.Close();
        localDict.DisConnect();
        keeper.reset();
        server.reset();
        if (ownKernel) {
            OdInitFunc(0);
            while (DeinitODAX() > 0) {
            }
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

private:
    World()
    {
        std::string pattern = (fs::temp_directory_path() / "odremote-kbench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        fs::create_directories(dir / "dbs");
        fs::create_directories(dir / "local");
        const fs::path config = dir / "odax.cfg";
        std::ofstream(config) << "enableNativeAuth = 1\ncreateAllIndexes = 0\n"
                              << "defaultDatabasePath = " << (dir / "dbs").string() << "\n";
        fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
        std::ofstream(dir / "client.cfg") << "createAllIndexes = 0\n";
        // The kernel of this program, unless the echo runs of the program started it already.
        if (!*OdRoot::RootCell()) {
            OdParameterList params;
            params.Append(OdString("ConfigFile"), OdString((dir / "client.cfg").c_str()), 0);
            if (InitODAX(OdHANDLE_TRANSACTIONS, params, 0) != 1)
                std::abort();
            OdInitFunc(1);
            ownKernel = true;
        }
        server = std::make_unique<OdServerProcess>();
        const int port = server->Start({"-c", config.string(), "-s", "0"});
        if (port <= 0)
            std::abort();
        const OdString section[3] = {OdString("servers"), OdString("ODAX$127.0.0.1"), OdString()};
        (*OdRoot::RootCell())
            ->GetConfig()
            ->Set(OdString("service"), OdString(std::to_string(port).c_str()), section);
        keeper = std::make_unique<OdCommClient>(nullptr);
        int16_t id = -1;
        OdString physical;
        if (keeper->Connect(OdString("bench"), "127.0.0.1", std::to_string(port).c_str(), "tcp",
                            30) != 0 ||
            keeper->OpenDatabase(OdString("schema"), id, 0, physical, 1 | 2, 0, nullptr,
                                 nullptr) != 0)
            std::abort();
        {
            RemoteSession maker(true);
            remoteRefs = StoreNew(maker, kObjects);
        }
        if (localDict.Connect(OdString("")) != 0 ||
            localDict.Create(OdString((dir / "local" / "schema").c_str()), 0, 0, nullptr) != 0)
            return;
        {
            OdBase creator;
            if (creator.Connect(OdString("")) != 0 ||
                creator.Create(OdString((dir / "local" / "runs").c_str()), 0, 0, nullptr) != 0)
                return;
            creator.Close();
            creator.DisConnect();
        }
        LocalSession maker(&localDict, dir / "local" / "runs");
        if (maker.Bucket())
            localRefs = StoreNew(maker, kObjects);
    }

    fs::path dir;
    std::unique_ptr<OdServerProcess> server;
    std::unique_ptr<OdCommClient> keeper;
    OdClassDict localDict;
    std::vector<OdRef> remoteRefs;
    std::vector<OdRef> localRefs;
    bool ownKernel = false;
};

// The bytes and round trips a session's channel counted over the measured stretches.
struct Traffic {
    void Begin(Session& session)
    {
        counter = session.Counter();
        counted = counted || counter;
        bytes0 = counter ? counter->bytes.load() : 0;
        trips0 = counter ? counter->messages.load() : 0;
    }
    void End()
    {
        if (!counter)
            return;
        bytes += counter->bytes - bytes0;
        trips += counter->messages - trips0;
    }
    // Per operation, on the remote runs only.
    void Report(benchmark::State& state, int64_t operations) const
    {
        if (!counted || operations == 0)
            return;
        state.counters["bytes/op"] = static_cast<double>(bytes) / static_cast<double>(operations);
        state.counters["trips/op"] = static_cast<double>(trips) / static_cast<double>(operations);
    }
    CountingChannel* counter = nullptr;
    bool counted = false;
    int64_t bytes0 = 0, trips0 = 0, bytes = 0, trips = 0;
};

// kGets Gets of random objects, each iteration on a new session (an empty cache).
void RandomGets(benchmark::State& state, bool remote)
{
    World& world = World::Get();
    if (!world.Ready()) {
        state.SkipWithError("the databases could not be filled");
        return;
    }
    const std::vector<OdRef>& refs = world.Refs(remote);
    std::mt19937 random(7);
    int64_t gets = 0;
    Traffic traffic;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Session> session = world.Open(remote);
        std::vector<OdRef> chosen;
        for (int i = 0; i < kGets; ++i)
            chosen.push_back(refs[random() % refs.size()]);
        traffic.Begin(*session);
        OdBucket* bucket = session->Bucket();
        if (!bucket) {
            state.SkipWithError("no session");
            return;
        }
        state.ResumeTiming();
        for (const OdRef& ref : chosen)
            if (const int r = GetOne(*bucket, session->Cache(), ref); r != 0) {
                state.SkipWithError(("a Get failed: " + std::to_string(r)).c_str());
                return;
            }
        state.PauseTiming();
        gets += kGets;
        traffic.End();
        traffic.counter = nullptr;
        session.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(gets);
    traffic.Report(state, gets);
}

// The extent walked kStep references a step, each object then read (from the prefetched
// buffers on a client).
void ExtentWalk(benchmark::State& state, bool remote)
{
    World& world = World::Get();
    std::unique_ptr<Session> session = world.Ready() ? world.Open(remote) : nullptr;
    OdBucket* bucket = session ? session->Bucket() : nullptr;
    if (!bucket) {
        state.SkipWithError("no session");
        return;
    }
    int64_t objects = 0, read = 0;
    std::vector<OdRef> step(static_cast<size_t>(kStep));
    for (auto _ : state) {
        OdPositionSpec* cursor = bucket->CreateCru(OdEXTENT_INDEX);
        if (!cursor) {
            state.SkipWithError("no cursor");
            return;
        }
        int32_t offset = 0;
        short mode = 0;  // from the start, then onwards
        for (;;) {
            short count = kStep;
            const int r = bucket->SeekGet(cursor, offset, mode, count, step.data(), nullptr,
                                          nullptr, nullptr);
            objects += count;
            for (short i = 0; i < count; ++i)
                if (GetOne(*bucket, session->Cache(), step[static_cast<size_t>(i)]) == 0)
                    ++read;
            if (r != 0 || count < kStep)
                break;
            offset = 1;
            mode = 1;
        }
        bucket->DeleteCru(cursor);
        state.PauseTiming();
        session.reset();
        session = world.Open(remote);  // a cold cache for the next walk
        bucket = session->Bucket();
        state.ResumeTiming();
        if (!bucket) {
            state.SkipWithError("no session");
            return;
        }
    }
    state.SetItemsProcessed(objects);
    // The share of the walked objects read back (from the prefetched buffers on a client).
    state.counters["read"] =
        static_cast<double>(read) / static_cast<double>(std::max<int64_t>(objects, 1));
}

// kBatch new objects stored and committed together.
void BatchedCommit(benchmark::State& state, bool remote)
{
    World& world = World::Get();
    std::unique_ptr<Session> session = world.Ready() ? world.Open(remote) : nullptr;
    if (!session || !session->Bucket()) {
        state.SkipWithError("no session");
        return;
    }
    int64_t stored = 0;
    Traffic traffic;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<OdRef> refs = NewRefs(*session, kBatch);
        std::vector<std::unique_ptr<OdPersClassBuffer>> images;
        for (size_t i = 0; i < refs.size(); ++i)
            images.push_back(Image(session->Cache(), refs[i], static_cast<uint32_t>(i)));
        traffic.Begin(*session);
        state.ResumeTiming();
        if (session->StoreBatch(images, refs) != 0) {
            state.SkipWithError("the commit failed");
            return;
        }
        state.PauseTiming();
        stored += kBatch;
        traffic.End();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(stored);
    traffic.Report(state, stored);
}

// Index lookups of the extent: the stored reference of an object identity.
void ExtentLookups(benchmark::State& state, bool remote)
{
    World& world = World::Get();
    std::unique_ptr<Session> session = world.Ready() ? world.Open(remote) : nullptr;
    OdBucket* bucket = session ? session->Bucket() : nullptr;
    if (!bucket) {
        state.SkipWithError("no session");
        return;
    }
    const std::vector<OdRef>& refs = world.Refs(remote);
    OdPositionSpec* cursor = bucket->CreateCru(OdEXTENT_INDEX);
    std::mt19937 random(11);
    int64_t lookups = 0;
    Traffic traffic;
    traffic.Begin(*session);
    for (auto _ : state) {
        OdObjId key = refs[random() % refs.size()].GetObjId();
        OdRef found;
        if (bucket->SearchIndex(cursor, OdEXTENT_INDEX, sizeof key, &key, found) != 0) {
            state.SkipWithError("a lookup failed");
            break;
        }
        ++lookups;
    }
    traffic.End();
    traffic.Report(state, lookups);
    bucket->DeleteCru(cursor);
    state.SetItemsProcessed(lookups);
}

// The bare TCP ping-pong of one remote round trip: a request and a reply of half the bytes one
// counted exchange moves (headers included); the exchange is a Get, or a lookup of the extent
// when the Get fails.
void PingPong(benchmark::State& state)
{
    World& world = World::Get();
    std::unique_ptr<Session> session = world.Ready() ? world.Open(true) : nullptr;
    if (!session || !session->Bucket()) {
        state.SkipWithError("no session");
        return;
    }
    CountingChannel* counter = session->Counter();
    const OdRef& first = world.Refs(true)[0];
    int64_t before = counter->bytes;
    int64_t moved = 0;
    if (GetOne(*session->Bucket(), session->Cache(), first) == 0) {
        moved = counter->bytes - before;
    } else {
        OdPositionSpec* cursor = session->Bucket()->CreateCru(OdEXTENT_INDEX);
        OdObjId key = first.GetObjId();
        OdRef found;
        before = counter->bytes;
        const int r = session->Bucket()->SearchIndex(cursor, OdEXTENT_INDEX, sizeof key, &key,
                                                     found);
        moved = counter->bytes - before;
        session->Bucket()->DeleteCru(cursor);
        if (r != 0) {
            state.SkipWithError("neither a Get nor a lookup answered");
            return;
        }
    }
    const size_t size = static_cast<size_t>((moved + 1) / 2);
    session.reset();
    benchbase::TcpSizes(state, benchbase::SameSizes(1, size, kGets));
    state.counters["bytes/op"] = static_cast<double>(2 * size);
}

void BM_LocalRandomGets(benchmark::State& state) { RandomGets(state, false); }
void BM_RemoteRandomGets(benchmark::State& state) { RandomGets(state, true); }
void BM_TcpPingPong(benchmark::State& state) { PingPong(state); }
void BM_LocalExtentWalk(benchmark::State& state) { ExtentWalk(state, false); }
void BM_RemoteExtentWalk(benchmark::State& state) { ExtentWalk(state, true); }
void BM_LocalBatchedCommit(benchmark::State& state) { BatchedCommit(state, false); }
void BM_RemoteBatchedCommit(benchmark::State& state) { BatchedCommit(state, true); }
void BM_LocalExtentLookups(benchmark::State& state) { ExtentLookups(state, false); }
void BM_RemoteExtentLookups(benchmark::State& state) { ExtentLookups(state, true); }

}  // namespace

BENCHMARK(BM_LocalRandomGets)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoteRandomGets)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpPingPong)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalExtentWalk)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoteExtentWalk)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalBatchedCommit)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoteBatchedCommit)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalExtentLookups)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemoteExtentLookups)->UseRealTime()->Unit(benchmark::kMicrosecond);
