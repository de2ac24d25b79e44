// The kernel's own operations on a database served by odserver ("ODAX$localhost") beside the
// same operations on a database opened in this process ("LOCAL"), and a bare TCP ping-pong of the
// bytes one remote Get exchanges. Both databases are made for one stored dictionary of persons
// (name, age; an index "byAge" on the age), each holds kObjects persons aged 0 .. kObjects - 1:
//   - random Gets by reference on a cold cache (a new open per iteration);
//   - a walk of the person extent, 64 objects read ahead a request (the server sends them);
//   - 1,000 stores committed together (one Transmit Collection on the server);
//   - index look-ups: the person of an age found through "byAge".
// The remote runs report the bytes and round trips per operation, counted on the client's channel.
//
// Targets (by hand, release build, idle machine): remote Gets at least 0.4 of the ping-pong's
// round trips; the prefetching walk at least 0.3 of the local walk's objects per second; the
// batched commit at least 0.5 of the local commit.
#include "../../odnet/bench/echo_baselines.h"
#include "../../odquery/tests/personfactories.h"
#include "../tests/forwardchannel.h"
#include "../tests/serverproc.h"

#include <odremote/odclicom.h>
#include <odremote/odmainserver.h>

#include <odcore/odallset.h>
#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odconnect.h>
#include <odcore/odinit.h>
#include <odcore/odmgr.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odobject.h>
#include <odcore/odondemand.h>
#include <odcore/odparams.h>
#include <odcore/odsrchspec.h>
#include <odcore/odtransaction.h>
#include <odnet/commjob.h>
#include <odnet/communication.h>
#include <odtypes/odtypeentry.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using odremote::OdCommClient;

constexpr int kObjects = 2000;  // stored in each database before the runs
constexpr int kGets = 500;      // per iteration
constexpr int kBatch = 1000;    // stores per commit
constexpr unsigned short kReadAhead = 64;  // objects a walk's request brings
const char* const kServer = "ODAX$127.0.0.1";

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

// The address of a member of a generic object, or null.
template <typename T>
T* MemberOf(OdObject* object, const char* name)
{
    OdMemberAccessor access(object, OdString(name));
    void* address = nullptr;
    return access._Get(&address, OdACCESSOR_ANY_TYPE) == 0 ? static_cast<T*>(address) : nullptr;
}

// A new person of that age stored in the handle's current transaction: its reference, or an
// empty one when it failed.
OdRef StorePerson(OdBase& base, int32_t age)
{
    OdRef ref;
    OdObject* person = OdObject::Make(&base, OdString("Person"));
    if (!person)
        return ref;
    int32_t* slot = MemberOf<int32_t>(person, "age");
    OdString* name = MemberOf<OdString>(person, "name");
    if (slot && name) {
        *slot = age;
        *name = OdString(("person" + std::to_string(age)).c_str());
        if (person->Store() >= 0)
            person->GetRef(ref);
    }
    person->Forget();
    return ref;
}

// One database opened by the kernel, locally or through the server, with its dictionary; over a
// counted channel when it is remote.
class Session {
public:
    Session(bool remote, const char* database)
    {
        const OdString where(remote ? kServer : "");
        if (dict.Connect(where) != 0 || dict.Open(OdString("schema"), 1, nullptr, 0) != 0 ||
            base.Connect(where) != 0 || base.Open(OdString(database), 0, &dict, 0) != 0)
            return;
        if (remote) {
            auto* connection = dynamic_cast<OdClientServerConnection*>(base.GetConnection());
            comm = connection ? connection->Client() : nullptr;
            if (!comm)
                return;
            counter = new CountingChannel(comm->Channel());
            comm->SetChannel(counter);
        }
        ready = true;
    }
    ~Session()
    {
        if (counter) {
            comm->SetChannel(counter->pipe);
            delete counter;
        }
        if (base.GetState() == OdOPENED)
            base.Close();
        base.DisConnect();
        if (dict.GetState() == OdOPENED)
            dict.Close();
        dict.DisConnect();
    }
    bool Ready() const { return ready; }
    CountingChannel* Counter() { return counter; }
    // Stores persons of the ages given in one batch transaction: the stores wait for its commit,
    // which a served database gets as one Transmit Collection. Their references, empty on
    // failure.
    std::vector<OdRef> StoreBatch(int firstAge, int count)
    {
        std::vector<OdRef> refs;
        OdTransaction* own = base.OwnTransaction();
        if (!own || own->SetUseShadowIndexes(0) != 0 || base.BeginTransaction() != 1)
            return {};
        for (int i = 0; i < count; ++i) {
            const OdRef ref = StorePerson(base, firstAge + i);
            if (ref.GetClassId().GetClass() == 0) {
                base.AbortTransaction();
                return {};
            }
            refs.push_back(ref);
        }
        const int committed = base.CommitTransaction();
        own->SetUseShadowIndexes(1);
        return committed == 0 ? refs : std::vector<OdRef>{};
    }
    // Gets the object of ref and gives it back: the Get's result.
    int GetOne(const OdRef& ref)
    {
        OdOnDemand reference(ref, &base);
        OdObject* object = nullptr;
        const int r = reference.Get(object);
        if (object)
            reference.Unget(object);
        return r;
    }

    OdClassDict dict;
    OdBase base;

private:
    OdCommClient* comm = nullptr;
    CountingChannel* counter = nullptr;
    bool ready = false;
};

// Configures one key in a section path of the kernel's configuration.
void Configure(const char* key, const char* value, std::initializer_list<const char*> path)
{
    OdString section[8];
    int i = 0;
    for (const char* name : path)
        section[i++] = OdString(name);
    section[i] = OdString();
    (*OdRoot::RootCell())->GetConfig()->Set(OdString(key), OdString(value), section);
}

// The client kernel; the stored dictionary "schema" of the persons and the databases "runs"
// (served by odserver) and "localruns" (opened in this process), made for it in one directory;
// each database holds kObjects persons.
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
        auto session = std::make_unique<Session>(remote, remote ? "runs" : "localruns");
        return session->Ready() ? std::move(session) : nullptr;
    }
    const std::vector<OdRef>& Refs(bool remote) const { return remote ? remoteRefs : localRefs; }

    ~World()
    {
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
        const fs::path config = dir / "odax.cfg";
        std::ofstream(config) << "enableNativeAuth = 1\ncreateAllIndexes = 0\n"
                              << "defaultDatabasePath = " << (dir / "dbs").string() << "\n";
        fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
        std::ofstream(dir / "client.cfg") << "";
        // The kernel of this program, unless the echo runs of the program started it already.
        if (!*OdRoot::RootCell()) {
            OdParameterList params;
            params.Append(OdString("ConfigFile"), OdString((dir / "client.cfg").c_str()), 0);
            if (InitODAX(OdHANDLE_TRANSACTIONS, params, 0) != 1)
                std::abort();
            OdInitFunc(1);
            ownKernel = true;
        }
        Configure("createAllIndexes", "0", {});
        Configure("defaultDatabasePath", (dir / "dbs").c_str(), {});
        if (!MakeSchemaAndDatabases())
            return;
        server = std::make_unique<OdServerProcess>();
        const int port = server->Start({"-c", config.string(), "-s", "0"});
        if (port <= 0)
            std::abort();
        Configure("service", std::to_string(port).c_str(), {"servers", kServer});
        Configure("authPackage", "PEER", {"servers", "127.0.0.1"});
        {
            Session remote(true, "runs");
            if (remote.Ready())
                remoteRefs = remote.StoreBatch(0, kObjects);
        }
        Session local(false, "localruns");
        if (local.Ready())
            localRefs = local.StoreBatch(0, kObjects);
    }

    // The dictionary with the persons' classes and the index on the age, and the two databases
    // made for it, all closed again.
    bool MakeSchemaAndDatabases()
    {
        oqltest::PersonFactories factories;
        Configure("members", "age", {"schemata", "schema", "indexes", "byAge"});
        Configure("useIndexes", "byAge", {"schemata", "schema", "classes", "Person"});
        OdClassDict dict;
        if (dict.Connect(OdString("")) != 0 || dict.Create(OdString("schema"), 0, 0, nullptr) != 0 ||
            dict.BeginModify() != 0)
            return false;
        OdConfigStore* config = (*OdRoot::RootCell())->GetConfig();
        for (OdMetaTypeFactory** f = factories.list; *f; ++f) {
            unsigned short changes = 0;
            OdMetaType* desc = (*f)->Make(&dict);
            if (!desc)
                return false;
            desc->descid = OdClassId(0, 0);
            if (dict.AddDesc(desc, changes, 0, config) < 0)
                return false;
        }
        if (dict.EndModify() != 0)
            return false;
        for (const char* name : {"runs", "localruns"}) {
            OdBase maker;
            if (maker.Connect(OdString("")) != 0 || maker.Create(OdString(name), 0, 0, nullptr) != 0 ||
                maker.Close() != 0 || maker.Open(OdString(name), 0, &dict, 0) != 0 || maker.Close() != 0)
                return false;
        }
        return dict.Close() == 0;
    }

    fs::path dir;
    std::unique_ptr<OdServerProcess> server;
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

// kGets Gets of random persons, each iteration on a new open (an empty cache).
void RandomGets(benchmark::State& state, bool remote, bool collect)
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
        if (!session) {
            state.SkipWithError("no session");
            return;
        }
        std::vector<OdRef> chosen;
        for (int i = 0; i < kGets; ++i)
            chosen.push_back(refs[random() % refs.size()]);
        traffic.Begin(*session);
        OdMgr* manager = session->base.GetMgr();
        state.ResumeTiming();
        // The objects given back are forgotten together at the end (the administration's
        // collect phase): a Get is then one round trip and no further message.
        if (collect)
            manager->Collect(1, 1);
        for (const OdRef& ref : chosen)
            if (const int r = session->GetOne(ref); r != 0) {
                state.SkipWithError(("a Get failed: " + std::to_string(r)).c_str());
                return;
            }
        if (collect)
            manager->Collect(1, -1);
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

// The person extent walked from its start, every object loaded (through the server, kReadAhead
// objects a request); each walk on a new open.
void ExtentWalk(benchmark::State& state, bool remote)
{
    World& world = World::Get();
    int64_t objects = 0;
    Traffic traffic;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Session> session = world.Ready() ? world.Open(remote) : nullptr;
        std::unique_ptr<OdAllSet> extent(
            session ? OdAllSet::Make(&session->base, OdString("Person")) : nullptr);
        if (!extent || extent->SetReadAhead(kReadAhead) != 0) {
            state.SkipWithError("no extent");
            return;
        }
        traffic.Begin(*session);
        state.ResumeTiming();
        OdObject* object = nullptr;
        int64_t walked = 0;
        for (int r = extent->Get(object, 0, OdSTART); r == 0 && object;
             r = extent->Get(object, 1, OdCURRENT)) {
            object->Forget();
            object = nullptr;
            ++walked;
        }
        state.PauseTiming();
        if (walked < kObjects) {
            state.SkipWithError(("the walk ended early: " + std::to_string(walked)).c_str());
            return;
        }
        objects += walked;
        traffic.End();
        traffic.counter = nullptr;
        extent.reset();
        session.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(objects);
    traffic.Report(state, objects);
}

// kBatch new persons stored and committed together.
void BatchedCommit(benchmark::State& state, bool remote)
{
    World& world = World::Get();
    std::unique_ptr<Session> session = world.Ready() ? world.Open(remote) : nullptr;
    if (!session) {
        state.SkipWithError("no session");
        return;
    }
    int64_t stored = 0;
    int nextAge = kObjects;
    Traffic traffic;
    for (auto _ : state) {
        traffic.Begin(*session);
        if (session->StoreBatch(nextAge, kBatch).empty()) {
            state.SkipWithError("the commit failed");
            return;
        }
        state.PauseTiming();
        nextAge += kBatch;
        stored += kBatch;
        traffic.End();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(stored);
    traffic.Report(state, stored);
}

// Look-ups through the index "byAge": the extent placed on the person of a random age.
void IndexLookups(benchmark::State& state, bool remote)
{
    World& world = World::Get();
    std::unique_ptr<Session> session = world.Ready() ? world.Open(remote) : nullptr;
    std::unique_ptr<OdAllSet> extent(
        session ? OdAllSet::Make(&session->base, OdString("Person")) : nullptr);
    if (!extent || extent->SortByIndex(OdString("byAge"), 0) != 0) {
        state.SkipWithError("no index");
        return;
    }
    std::mt19937 random(11);
    int64_t lookups = 0;
    Traffic traffic;
    traffic.Begin(*session);
    for (auto _ : state) {
        int32_t age = static_cast<int32_t>(random() % kObjects);
        OdSrchSpec key{OdT_LONG, &age, 1};
        OdObject* none = nullptr;
        if (extent->baseSearch(&none, &key, 0, 1, nullptr, nullptr) != 0) {
            state.SkipWithError("a look-up failed");
            break;
        }
        ++lookups;
    }
    traffic.End();
    traffic.Report(state, lookups);
    extent.reset();
    state.SetItemsProcessed(lookups);
}

// The bare TCP ping-pong of one remote round trip: a request and a reply of half the bytes one
// counted Get of a person moves (headers included).
void PingPong(benchmark::State& state)
{
    World& world = World::Get();
    std::unique_ptr<Session> session = world.Ready() ? world.Open(true) : nullptr;
    if (!session) {
        state.SkipWithError("no session");
        return;
    }
    CountingChannel* counter = session->Counter();
    const int64_t before = counter->bytes;
    if (session->GetOne(world.Refs(true)[0]) != 0) {
        state.SkipWithError("the Get failed");
        return;
    }
    const int64_t moved = counter->bytes - before;
    const size_t size = static_cast<size_t>((moved + 1) / 2);
    session.reset();
    benchbase::TcpSizes(state, benchbase::SameSizes(1, size, kGets));
    state.counters["bytes/op"] = static_cast<double>(2 * size);
}

void BM_LocalRandomGets(benchmark::State& state) { RandomGets(state, false, false); }
void BM_RemoteRandomGets(benchmark::State& state) { RandomGets(state, true, false); }
void BM_RemoteRandomGetsCollected(benchmark::State& state) { RandomGets(state, true, true); }
void BM_TcpPingPong(benchmark::State& state) { PingPong(state); }
void BM_LocalExtentWalk(benchmark::State& state) { ExtentWalk(state, false); }
void BM_RemoteExtentWalk(benchmark::State& state) { ExtentWalk(state, true); }
void BM_LocalBatchedCommit(benchmark::State& state) { BatchedCommit(state, false); }
void BM_RemoteBatchedCommit(benchmark::State& state) { BatchedCommit(state, true); }
void BM_LocalIndexLookups(benchmark::State& state) { IndexLookups(state, false); }
void BM_RemoteIndexLookups(benchmark::State& state) { IndexLookups(state, true); }

}  // namespace

BENCHMARK(BM_LocalRandomGets)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoteRandomGets)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoteRandomGetsCollected)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpPingPong)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalExtentWalk)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoteExtentWalk)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalBatchedCommit)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoteBatchedCommit)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalIndexLookups)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemoteIndexLookups)->UseRealTime()->Unit(benchmark::kMicrosecond);
