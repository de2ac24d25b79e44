// The served-object registry of a served handle with stand-in served objects: the ids it hands
// out, the look-ups by id and by kind and names for the clients an object is registered for,
// the removal of what a transaction left, request 0x2001 of the registration service over a
// queue of typed values, damaged and hostile requests included, and the server configuration as a
// server reads or replaces it for a client.
#include <odcore/odbase.h>
#include <odcore/odcomregmgr.h>
#include <odcore/odconfigstore.h>
#include <odcore/odconnect.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <odcore/odparams.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>
#include <odcore/smartmemqueue.h>

#include <odbasics/memqueue.h>
#include <odbasics/oderror.h>
#include <odtypes/odtypeentry.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kerneltest.h"

namespace {

// A served object that registers itself when made and unregisters when destroyed, as the class
// storages and their cursors do; forgetful ones leave their entry behind.
class Served : public OdComReg {
public:
    Served(OdBase* database, uint16_t kind, const char* first = "", const char* second = "",
           int* destroyed = nullptr, bool unregisters = true)
        : OdComReg(database, kind),
          first(first),
          second(second),
          destroyed(destroyed),
          unregisters(unregisters) {
        registration = Register();
    }
    ~Served() override {
        if (unregisters) UnRegister();
        if (destroyed) ++*destroyed;
    }
    void GetName1(OdString& name) override { name = OdString(first); }
    void GetName2(OdString& name) override { name = OdString(second); }

    int registration;

private:
    const char* first;
    const char* second;
    int* destroyed;
    bool unregisters;
};

// A kind of served object that belongs to one transaction's work, beside the cursors.
constexpr uint16_t kWorkKind = 0xAA70;

// Stand-ins for the server's client objects: only their addresses are ever used.
char clientA;
char clientB;
const OdClient* ClientA() { return reinterpret_cast<const OdClient*>(&clientA); }
const OdClient* ClientB() { return reinterpret_cast<const OdClient*>(&clientB); }

// A served handle: communication mode 2 with a registry of its own. The kernel runs with explicit
// transactions, so that a test can act as a client's transaction.
class ServedRegistryTest : public KernelTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        StartKernel(OdEXPLICIT_TRANSACTIONS);
        Serve(served, registry);
    }
    void TearDown() override {
        objects.clear();
        Unserve(served, registry);
        root->SetCurrentTransaction(nullptr);
        KernelTest::TearDown();
    }
    static void Serve(OdBase& handle, std::unique_ptr<OdComRegMgr>& owned) {
        handle.commMode = OdCM_SERVER;
        owned = std::make_unique<OdComRegMgr>(&handle);
        handle.crMgr = owned.get();
    }
    static void Unserve(OdBase& handle, std::unique_ptr<OdComRegMgr>& owned) {
        handle.crMgr = nullptr;
        owned.reset();
    }
    // Makes transaction the calling thread's current one.
    void ActAs(OdTransaction* transaction) { root->SetCurrentTransaction(transaction); }
    Served* Add(uint16_t kind, const char* first = "", const char* second = "",
                int* destroyed = nullptr) {
        objects.push_back(std::make_unique<Served>(&served, kind, first, second, destroyed));
        return objects.back().get();
    }
    // The object the registry serves under id, or null; result receives the look-up's code.
    OdComReg* Lookup(uint32_t id, int* result = nullptr) {
        static Served sentinel(nullptr, kWorkKind);
        OdComReg* object = &sentinel;  // the look-up must overwrite it
        const int r = registry->GetService(id, object);
        if (result) *result = r;
        return object;
    }

    OdBase served;
    std::unique_ptr<OdComRegMgr> registry;
    std::vector<std::unique_ptr<Served>> objects;
};

TEST_F(ServedRegistryTest, IdsAreCounterValuesNeverZeroOneOrTheObjectsAddress) {
    std::set<uint32_t> seen;
    for (int i = 0; i < 20; ++i) {
        Served* object = Add(OdSERVICE_ADMIN);
        SCOPED_TRACE(i);
        EXPECT_EQ(object->registration, 0);
        const uint32_t id = object->GetServiceId();
        EXPECT_GT(id, OdSERVICE_ID_REGISTRATION);
        EXPECT_NE(id, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object)));
        EXPECT_TRUE(seen.insert(id).second) << "every id is new";
        EXPECT_EQ(Lookup(id), object);
    }
    EXPECT_EQ(registry->GetCount(), 20u);

    // An address is never taken as an id.
    Served* object = objects.front().get();
    int result = 0;
    EXPECT_EQ(Lookup(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object)), &result),
              nullptr);
    EXPECT_EQ(result, OdERR_SERVICE_NOT_AVAILABLE);

    // Unregistered, the old id reaches nothing and the object's id is 0.
    const uint32_t old = object->GetServiceId();
    EXPECT_EQ(object->UnRegister(), 0);
    EXPECT_EQ(object->GetServiceId(), OdSERVICE_ID_NONE);
    EXPECT_EQ(Lookup(old, &result), nullptr);
    EXPECT_EQ(result, OdERR_SERVICE_NOT_AVAILABLE);
    EXPECT_EQ(object->UnRegister(), OdERR_SERVICE_NOT_AVAILABLE) << "not entered any more";
    EXPECT_EQ(object->GetServiceId(), OdSERVICE_ID_NONE);
}

TEST_F(ServedRegistryTest, TheFixedIdsAndTheIdsOfNothing) {
    Add(OdSERVICE_ADMIN);
    const uint32_t count = registry->GetCount();
    int result = -1;
    EXPECT_EQ(Lookup(OdSERVICE_ID_REGISTRATION, &result), registry->GetRegistrationService());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(registry->GetRegistrationService()->GetServiceKind(), OdSERVICE_REGISTRATION);
    EXPECT_EQ(registry->GetCount(), count) << "the registration service is not in the table";

    // The next id the counter gives is not entered yet.
    const uint32_t next = Add(OdSERVICE_ADMIN)->GetServiceId() + 1;
    const uint32_t nothing[] = {OdSERVICE_ID_NONE, 0xFFFFFFFFu, 0x7FFFFFFFu, next};
    for (uint32_t id : nothing) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Lookup(id, &result), nullptr);
        EXPECT_EQ(result, OdERR_SERVICE_NOT_AVAILABLE);
    }
}

TEST_F(ServedRegistryTest, SmartServicesChangeNothingInHowIdsResolve) {
    for (const char* setting : {"0", "1", "true"}) {
        SCOPED_TRACE(setting);
        Set("smartServices", setting);
        OdBase other;
        std::unique_ptr<OdComRegMgr> owned;
        Serve(other, owned);
        EXPECT_EQ(OdComRegMgr::SmartServices(), setting[0] == '0' ? 0 : 1);
        auto object = std::make_unique<Served>(&other, OdSERVICE_ADMIN);
        OdComReg* found = nullptr;
        EXPECT_EQ(owned->GetService(object->GetServiceId(), found), 0);
        EXPECT_EQ(found, object.get());
        const uint32_t id = object->GetServiceId();
        object.reset();
        EXPECT_EQ(owned->GetService(id, found), OdERR_SERVICE_NOT_AVAILABLE);
        EXPECT_EQ(found, nullptr) << "a destroyed object is never reached";
        Unserve(other, owned);
    }
}

TEST_F(ServedRegistryTest, AnIdOfAnotherDatabasesRegistryReachesNothingHere) {
    OdBase other;
    std::unique_ptr<OdComRegMgr> otherRegistry;
    Serve(other, otherRegistry);
    auto foreign = std::make_unique<Served>(&other, OdSERVICE_ADMIN);
    Served* own = Add(OdSERVICE_ADMIN);
    EXPECT_NE(foreign->GetServiceId(), own->GetServiceId());
    int result = 0;
    EXPECT_EQ(Lookup(foreign->GetServiceId(), &result), nullptr);
    EXPECT_EQ(result, OdERR_SERVICE_NOT_AVAILABLE);
    // Nor can an object of another database be entered here.
    Served stray(&other, OdSERVICE_ADMIN);
    EXPECT_EQ(registry->Register(&stray), OdERR_ILLEGAL_PARAM);
    EXPECT_EQ(registry->Register(nullptr), OdERR_ILLEGAL_PARAM);
    foreign.reset();
    EXPECT_EQ(stray.UnRegister(), 0);
    Unserve(other, otherRegistry);
}

TEST_F(ServedRegistryTest, RegisteringWithoutARegistryIsANoOpAndTwiceKeepsTheEntry) {
    OdBase local;
    Served object(&local, OdSERVICE_BUCKET_CRU);
    EXPECT_EQ(object.registration, 0);
    EXPECT_EQ(object.GetServiceId(), OdSERVICE_ID_NONE);
    EXPECT_EQ(object.UnRegister(), 0);

    Served* served = Add(OdSERVICE_BUCKET_CRU);
    const uint32_t id = served->GetServiceId();
    EXPECT_EQ(served->Register(), 0);
    EXPECT_EQ(served->GetServiceId(), id) << "a second registration keeps the first";
    EXPECT_EQ(registry->GetCount(), 1u);
}

TEST_F(ServedRegistryTest, AClientReachesOnlyWhatIsRegisteredForIt) {
    OdTransaction a(ClientA());
    OdTransaction b(ClientB());
    ActAs(&a);
    Served* cursor = Add(OdSERVICE_BUCKET_CRU);
    Served* storage = Add(OdSERVICE_BUCKET, "00170.idx");
    Served* admin = Add(OdSERVICE_ADMIN);
    for (Served* object : {cursor, storage, admin}) EXPECT_EQ(Lookup(object->GetServiceId()), object);

    ActAs(&b);
    int result = 0;
    for (Served* object : {cursor, storage, admin}) {
        SCOPED_TRACE(object->GetServiceKind());
        EXPECT_EQ(Lookup(object->GetServiceId(), &result), nullptr) << "client A's id";
        EXPECT_EQ(result, OdERR_SERVICE_NOT_AVAILABLE);
    }
    // Objects of the database are named to any client that asks, and then reach it.
    uint32_t id = 0;
    EXPECT_EQ(registry->GetServiceId(OdSERVICE_BUCKET, OdString("00170.idx"), OdString(), id), 0);
    EXPECT_EQ(id, storage->GetServiceId());
    EXPECT_EQ(Lookup(id), storage);
    EXPECT_EQ(registry->GetServiceId(OdSERVICE_ADMIN, OdString(), OdString(), id), 0);
    EXPECT_EQ(Lookup(id), admin);
    // Another client's cursor is neither named nor reached.
    EXPECT_EQ(registry->GetServiceId(OdSERVICE_BUCKET_CRU, OdString(), OdString(), id),
              OdERR_SERVICE_NOT_AVAILABLE);
    EXPECT_EQ(id, OdSERVICE_ID_NONE);
    EXPECT_EQ(Lookup(cursor->GetServiceId()), nullptr);

    // Work outside any client's transaction is a client of its own.
    ActAs(nullptr);
    EXPECT_EQ(Lookup(cursor->GetServiceId()), nullptr);
    ActAs(&a);
    EXPECT_EQ(registry->GetServiceId(OdSERVICE_BUCKET_CRU, OdString(), OdString(), id), 0);
    EXPECT_EQ(id, cursor->GetServiceId());
    ActAs(nullptr);
}

// A server's client names the database's objects before it begins a transaction and uses them
// inside it: those reach it; a cursor made outside a transaction still reaches nobody's.
TEST_F(ServedRegistryTest, ObjectsOfTheDatabaseNamedOutsideATransactionReachItsClients) {
    OdTransaction a(ClientA());
    ActAs(nullptr);
    Served* admin = Add(OdSERVICE_ADMIN);
    Served* storage = Add(OdSERVICE_BUCKET, "00170.idx");
    Served* cursor = Add(OdSERVICE_BUCKET_CRU);
    ActAs(&a);
    EXPECT_EQ(Lookup(admin->GetServiceId()), admin);
    EXPECT_EQ(Lookup(storage->GetServiceId()), storage);
    int result = 0;
    EXPECT_EQ(Lookup(cursor->GetServiceId(), &result), nullptr);
    EXPECT_EQ(result, OdERR_SERVICE_NOT_AVAILABLE);
    ActAs(nullptr);
}

TEST_F(ServedRegistryTest, GetServiceIdMatchesKindAndTheNamesOfTheKind) {
    Served* admin = Add(OdSERVICE_ADMIN, "console");
    Served* wall = Add(OdSERVICE_BUCKET, "00170.idx", "ignored");
    Served* wallAgain = Add(OdSERVICE_BUCKET, "00170.idx");
    Served* except = Add(OdSERVICE_EXCEPT, "events", "runs");
    Served* cursor = Add(OdSERVICE_BUCKET_CRU, "", "");
    ASSERT_LT(wall->GetServiceId(), wallAgain->GetServiceId());
    struct Case {
        const char* what;
        uint16_t kind;
        const char* first;
        const char* second;
        Served* expected;
    };
    const Case cases[] = {
        {"any administration object", OdSERVICE_ADMIN, "other", "names", admin},
        {"a class storage by its first name, the lower id", OdSERVICE_BUCKET, "00170.idx", "x",
         wall},
        {"a class storage of another name", OdSERVICE_BUCKET, "00171.idx", "", nullptr},
        {"both names", OdSERVICE_EXCEPT, "events", "runs", except},
        {"the second name differs", OdSERVICE_EXCEPT, "events", "other", nullptr},
        {"a cursor by its empty names", OdSERVICE_BUCKET_CRU, "", "", cursor},
        {"the registration service is not in the table", OdSERVICE_REGISTRATION, "", "", nullptr},
        {"an unknown kind", 0x1234, "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t id = 77;
        const int r = registry->GetServiceId(c.kind, OdString(c.first), OdString(c.second), id);
        if (c.expected) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(id, c.expected->GetServiceId());
        } else {
            EXPECT_EQ(r, OdERR_SERVICE_NOT_AVAILABLE);
            EXPECT_EQ(id, OdSERVICE_ID_NONE);
        }
    }
    // Without an administration object a class storage that is not entered stays unknown.
    uint32_t id = 0;
    EXPECT_EQ(registry->GetServiceId(OdSERVICE_BUCKET, OdString("00172.idx"), OdString(), id),
              OdERR_SERVICE_NOT_AVAILABLE);
}

// A resource whose transaction is t, for Clean.
class ResourceOf {
public:
    ResourceOf(OdBase* base, OdTransaction* t) : resource(base, nullptr) {
        resource.SetTransaction(t);
    }
    ~ResourceOf() { resource.SetTransaction(nullptr); }
    OdTransactionResource* Get() { return &resource; }

private:
    OdBatchTransaction resource;
};

TEST_F(ServedRegistryTest, CleanDestroysOnlyWhatTheEndingTransactionLeftOfTheKind) {
    OdTransaction first(ClientA());
    OdTransaction second(ClientA());
    int destroyed = 0;
    ActAs(&first);
    for (int i = 0; i < 3; ++i) Add(OdSERVICE_BUCKET_CRU, "", "", &destroyed);
    Served* own = Add(kWorkKind, "", "", &destroyed);
    Served* storage = Add(OdSERVICE_BUCKET, "00170.idx", "", &destroyed);
    ActAs(&second);
    Served* other = Add(OdSERVICE_BUCKET_CRU, "", "", &destroyed);
    ActAs(nullptr);
    Served* outside = Add(OdSERVICE_BUCKET_CRU, "", "", &destroyed);
    // The registry destroys them: the test lets go of its ownership.
    for (auto& object : objects) object.release();
    objects.clear();

    ResourceOf ending(&served, &first);
    EXPECT_EQ(registry->Clean(OdSERVICE_BUCKET_CRU, ending.Get()), 3);
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(registry->GetCount(), 4u);
    ActAs(&second);
    EXPECT_EQ(Lookup(other->GetServiceId()), other) << "another transaction's cursor stays";
    ActAs(&first);
    EXPECT_EQ(Lookup(own->GetServiceId()), own) << "another kind stays";

    // Kind 0 takes every kind, but never an object of the database as a whole.
    EXPECT_EQ(registry->Clean(0, ending.Get()), 1);
    EXPECT_EQ(destroyed, 4);
    EXPECT_EQ(Lookup(storage->GetServiceId()), storage);
    EXPECT_EQ(registry->Clean(0, ending.Get()), 0) << "nothing is left of that transaction";

    // A resource without a transaction owns nothing, not even what was registered outside one.
    ResourceOf unowned(&served, nullptr);
    EXPECT_EQ(registry->Clean(0, unowned.Get()), 0);
    EXPECT_EQ(registry->Clean(0, nullptr), 0);
    ActAs(&second);
    ResourceOf secondEnds(&served, &second);
    EXPECT_EQ(registry->Clean(0, secondEnds.Get()), 1);
    EXPECT_EQ(destroyed, 5);
    ActAs(nullptr);
    EXPECT_EQ(Lookup(outside->GetServiceId()), outside);
    delete outside;
    delete storage;
    EXPECT_EQ(registry->GetCount(), 0u);
}

TEST_F(ServedRegistryTest, CleanRemovesTheEntryOfAnObjectThatDoesNotUnregisterItself) {
    OdTransaction t(ClientA());
    ActAs(&t);
    int destroyed = 0;
    auto* forgetful = new Served(&served, OdSERVICE_BUCKET_CRU, "", "", &destroyed, false);
    const uint32_t id = forgetful->GetServiceId();
    Add(OdSERVICE_BUCKET_CRU, "", "", &destroyed);
    objects.front().release();
    objects.clear();
    ResourceOf ending(&served, &t);
    EXPECT_EQ(registry->Clean(OdSERVICE_BUCKET_CRU, ending.Get()), 2);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(registry->GetCount(), 0u);
    EXPECT_EQ(Lookup(id), nullptr) << "no entry is left pointing at a destroyed object";
    ActAs(nullptr);
}

TEST_F(ServedRegistryTest, ThreadsRegisteringAndLookingUpAtOnceKeepTheTableWhole) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                Served object(&served, OdSERVICE_ADMIN);
                OdComReg* found = nullptr;
                const int looked = registry->GetService(object.GetServiceId(), found);
                if (object.registration != 0 || looked != 0 || found != &object) ++failures[t];
                // This thread's own object is entered, so some administration object is named.
                uint32_t id = 0;
                if (registry->GetServiceId(OdSERVICE_ADMIN, OdString(), OdString(), id) != 0)
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(registry->GetCount(), 0u);
}

// ---- request 0x2001 ----

// The server's end of one request: the request's values are read from one queue, the reply's
// written into another; the header, the reply's return code and the calls are recorded.
class ServerMessage : public OdClientServerComm {
public:
    ServerMessage(OdBase* database, uint16_t serviceCode)
        : database(database), serviceCode(serviceCode) {}
    int GetData(void* destination, char type, uint32_t count) override {
        return request.SmartGet(type, destination, count);
    }
    int PutData(const void* source, char type, uint32_t count) override {
        if (!writing) return OdERR_ILLEGAL_PARAM;
        return reply.SmartPut(type, source, count);
    }
    uint16_t GetProtocolVersion() const override { return 0x50D; }
    OdBase* GetDatabase() const override { return database; }
    uint16_t Servicecode() override { return serviceCode; }
    int EndReading() override {
        ++endReadings;
        return 0;
    }
    int StartWriting(uint16_t*, uint16_t) override {
        writing = true;
        return 0;
    }
    int WriteReply(int returnCode) override {
        ++replies;
        replyCode = returnCode;
        return 0;
    }
    // The id of the reply; -1 when it holds none.
    int64_t ReplyId() {
        reply.Seek(0, 0, nullptr);
        uint32_t id = 0;
        if (reply.SmartGet(static_cast<char>(OdT_DWORD), &id, 1) != 0) return -1;
        return id;
    }

    SmartMemQueue request;
    SmartMemQueue reply;
    OdBase* database;
    uint16_t serviceCode;
    bool writing = false;
    int endReadings = 0;
    int replies = 0;
    int replyCode = 1;
};

// Writes a request as a client does: kind, then the two names.
void WriteRequest(SmartMemQueue& queue, uint16_t kind, const char* first, const char* second) {
    const OdString names[2] = {OdString(first), OdString(second)};
    ASSERT_EQ(queue.SmartPut(static_cast<char>(OdT_WORD), &kind, 1), 0);
    ASSERT_EQ(queue.SmartPut(static_cast<char>(OdT_STRING), &names[0], 1), 0);
    ASSERT_EQ(queue.SmartPut(static_cast<char>(OdT_STRING), &names[1], 1), 0);
    queue.Seek(0, 0, nullptr);
}

// Serves the message through the registration service found under id 1.
int ServeThroughIdOne(OdComRegMgr& registry, ServerMessage& message, int& result) {
    OdComReg* service = nullptr;
    if (const int r = registry.GetService(OdSERVICE_ID_REGISTRATION, service); r != 0) return r;
    return service->Serve(&message, result);
}

TEST_F(ServedRegistryTest, RegisteringAnswersTheIdWithTheLookupsResult) {
    OdTransaction a(ClientA());
    OdTransaction b(ClientB());
    ActAs(&a);
    Served* admin = Add(OdSERVICE_ADMIN);
    Served* cursor = Add(OdSERVICE_BUCKET_CRU);
    struct Case {
        const char* what;
        OdTransaction* client;
        uint16_t kind;
        int64_t id;
        int result;
    };
    const Case cases[] = {
        {"the administration object", &b, OdSERVICE_ADMIN, admin->GetServiceId(), 0},
        {"the own cursor", &a, OdSERVICE_BUCKET_CRU, cursor->GetServiceId(), 0},
        {"another client's cursor", &b, OdSERVICE_BUCKET_CRU, 0, OdERR_SERVICE_NOT_AVAILABLE},
        {"an unknown kind", &a, 0x1234, 0, OdERR_SERVICE_NOT_AVAILABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActAs(c.client);
        ServerMessage message(&served, OdSERVICE_CODE_REGISTERING);
        WriteRequest(message.request, c.kind, "", "");
        int result = 1;
        EXPECT_EQ(ServeThroughIdOne(*registry, message, result), 0);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(message.endReadings, 1);
        EXPECT_EQ(message.replies, 1);
        EXPECT_EQ(message.replyCode, c.result);
        EXPECT_EQ(message.ReplyId(), c.id);
    }
    ActAs(&b);
    EXPECT_EQ(Lookup(admin->GetServiceId()), admin) << "the answer registered client B for it";
    ActAs(nullptr);
}

TEST_F(ServedRegistryTest, DamagedOrForeignRequestsGetAClearErrorAndNoReply) {
    Add(OdSERVICE_ADMIN);
    const uint32_t count = registry->GetCount();

    // Any other service code is refused before anything is read.
    for (uint16_t code : {uint16_t(0), uint16_t(0x2002), uint16_t(0x400A), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(code);
        ServerMessage message(&served, code);
        WriteRequest(message.request, OdSERVICE_ADMIN, "", "");
        int result = 1;
        EXPECT_EQ(ServeThroughIdOne(*registry, message, result), OdERR_SERVICE_NOT_AVAILABLE);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(message.request.Position(), 0) << "nothing read";
        EXPECT_EQ(message.replies, 0);
    }

    // A request cut at every byte fails reading: no look-up, no reply.
    SmartMemQueue whole;
    WriteRequest(whole, OdSERVICE_ADMIN, "console", "runs");
    const int32_t size = whole.Size();
    for (int32_t cut = 0; cut < size; ++cut) {
        SCOPED_TRACE(cut);
        ServerMessage message(&served, OdSERVICE_CODE_REGISTERING);
        if (cut > 0) message.request.MemQueue::Put(whole.Seek(0, 0, nullptr), uint32_t(cut));
        message.request.Seek(0, 0, nullptr);
        int result = 1;
        EXPECT_EQ(ServeThroughIdOne(*registry, message, result), MEMQUEUE_ERR_SHORT);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(message.replies, 0);
    }

    // A name that announces more bytes than the message holds.
    ServerMessage lying(&served, OdSERVICE_CODE_REGISTERING);
    const uint16_t kind = OdSERVICE_ADMIN;
    ASSERT_EQ(lying.request.SmartPut(static_cast<char>(OdT_WORD), &kind, 1), 0);
    const unsigned char huge[] = {0xFF, 0xFF, 'a', 'b', 0, 0};
    ASSERT_EQ(lying.request.MemQueue::Put(huge, sizeof(huge)), 0);
    lying.request.Seek(0, 0, nullptr);
    int result = 1;
    EXPECT_EQ(ServeThroughIdOne(*registry, lying, result), MEMQUEUE_ERR_SHORT);
    EXPECT_EQ(lying.replies, 0);
    EXPECT_EQ(registry->GetCount(), count) << "nothing was entered or removed";

    // The base of served objects serves nothing.
    Served plain(nullptr, OdSERVICE_ADMIN);
    ServerMessage message(&served, OdSERVICE_CODE_REGISTERING);
    EXPECT_EQ(plain.Serve(&message, result), OdERR_INTERNAL);
    EXPECT_EQ(result, OdERR_INTERNAL);
    EXPECT_EQ(registry->GetRegistrationService()->Serve(nullptr, result), OdERR_ILLEGAL_PARAM);
}

TEST_F(ServedRegistryTest, AMessageWithoutAServedDatabaseFindsNothing) {
    ServerMessage message(nullptr, OdSERVICE_CODE_REGISTERING);
    WriteRequest(message.request, OdSERVICE_ADMIN, "", "");
    Add(OdSERVICE_ADMIN);
    int result = 1;
    EXPECT_EQ(registry->GetRegistrationService()->Serve(&message, result), 0);
    EXPECT_EQ(result, OdERR_SERVICE_NOT_AVAILABLE);
    EXPECT_EQ(message.ReplyId(), 0);
    OdComReg* object = nullptr;
    EXPECT_EQ(message.GetService(OdSERVICE_ID_REGISTRATION, object), OdERR_SERVICE_NOT_AVAILABLE);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ServedRegistryTest, AServedObjectAddressesAMessageWithItsKindAndId) {
    // A message that records what is put into its header.
    class Header : public ServerMessage {
    public:
        using ServerMessage::ServerMessage;
        int PutComRegId(uint16_t k, uint32_t i) override {
            kind = k;
            id = i;
            return 0;
        }
        void SetServiceCode(uint16_t code) override { serviceCode = code; }
        uint16_t kind = 0;
        uint32_t id = 0;
    };
    Served* admin = Add(OdSERVICE_ADMIN);
    Header header(&served, 0);
    EXPECT_EQ(admin->SetServiceId(&header, 0x400A), 0);
    EXPECT_EQ(header.kind, OdSERVICE_ADMIN);
    EXPECT_EQ(header.id, admin->GetServiceId());
    EXPECT_EQ(header.serviceCode, 0x400A);
    EXPECT_EQ(admin->SetServiceId(nullptr, 1), OdERR_ILLEGAL_PARAM);
    // A layer without messages cannot be addressed.
    ServerMessage plain(&served, 0);
    EXPECT_EQ(admin->SetServiceId(&plain, 0x400A), OdERR_NOT_IMPLEMENTED);

    // A handle without a connection has no communication to ask for a registration.
    OdBase local;
    Served client(&local, OdSERVICE_ADMIN);
    EXPECT_EQ(client.GetRegistration(), -2506);
    EXPECT_EQ(client.GetServiceId(), OdSERVICE_ID_NONE);
    EXPECT_EQ(client.GetCommunication(), nullptr);
}

// ---- the server configuration ----

// A kernel whose configuration file sets port = 7.
class ServerConfigurationTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        file = Write("odax.cfg", "port = 7\n");
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(file.c_str()), 0);
        ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
    }
    void TearDown() override {
        while (DeinitODAX() > 0) {
        }
        TempDirTest::TearDown();
    }
    static int32_t Port() {
        int32_t port = -1;
        (*OdRoot::RootCell())->GetConfig()->Get(OdString("port"), port);
        return port;
    }
    // What a client sends to replace the configuration: its own, read from a file with port = 9.
    void Replacement(SmartMemQueue& queue) {
        OdConfigStore sent(OdString(Write("sent.cfg", "port = 9\n").c_str()));
        ASSERT_EQ(sent.ToMemQueue(&queue), 0);
        queue.Seek(0, 0, nullptr);
    }

    std::string file;
};

TEST_F(ServerConfigurationTest, OnlyAnAdministratorReplacesItAndTheFileIsNeverWritten) {
    SmartMemQueue read;
    ASSERT_EQ(OdReadServerConfiguration(&read), 0);
    OdConfigStore copy;
    read.Seek(0, 0, nullptr);
    ASSERT_EQ(copy.FromMemQueue(&read), 0);
    EXPECT_EQ(copy.GetLong(OdString("port"), 0), 7) << "the client sees the server's settings";

    SmartMemQueue refused;
    Replacement(refused);
    EXPECT_EQ(OdReplaceServerConfiguration(&refused, false), OdERR_NO_RIGHT);
    EXPECT_EQ(Port(), 7);

    SmartMemQueue whole;
    Replacement(whole);
    SmartMemQueue cut;
    cut.MemQueue::Put(whole.Seek(0, 0, nullptr), static_cast<uint32_t>(whole.Size() - 2));
    cut.Seek(0, 0, nullptr);
    EXPECT_NE(OdReplaceServerConfiguration(&cut, true), 0);
    EXPECT_EQ(Port(), 7) << "a malformed configuration changes nothing";

    whole.Seek(0, 0, nullptr);
    EXPECT_EQ(OdReplaceServerConfiguration(&whole, true), 0);
    EXPECT_EQ(Port(), 9);
    EXPECT_EQ(Read(file), "port = 7\n") << "nothing is written back implicitly";

    EXPECT_EQ(OdReplaceServerConfiguration(nullptr, true), OdERR_ILLEGAL_PARAM);
    EXPECT_EQ(OdReadServerConfiguration(nullptr), OdERR_ILLEGAL_PARAM);
}

// A server whose configuration file names the module of an index service.
class CodeKeysTest : public ServerConfigurationTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        file = Write("odax.cfg", ServerFile());
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(file.c_str()), 0);
        ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
    }
    static constexpr const char* kServerFile =
        "port = 7\n[services/3rdParty/indexes/fast]\nloadModule = odfastidx\n";
    virtual const char* ServerFile() const { return kServerFile; }
    // The server's configuration as it travels: compared before and after a refusal.
    static std::string Served() {
        SmartMemQueue queue;
        EXPECT_EQ(OdReadServerConfiguration(&queue), 0);
        const auto* bytes = reinterpret_cast<const char*>(queue.Seek(0, 0, nullptr));
        return std::string(bytes, queue.Size());
    }
    // Replaces the server's configuration with a client's file, sent as the server's file tree:
    // the result. A refusal must leave the configuration as it was.
    int ReplaceWithFile(const char* text) {
        const std::string before = Served();
        SmartMemQueue queue;
        {
            OdConfigStore sent(OdString(Write("sent.cfg", text).c_str()));
            if (const int r = sent.ToMemQueue(&queue); r != 0) return r;
        }
        queue.Seek(0, 0, nullptr);
        const int r = OdReplaceServerConfiguration(&queue, true);
        if (r != 0) {
            EXPECT_TRUE(Served() == before) << "a refused replacement changed the configuration";
        }
        return r;
    }
    static OdString Module(const char* service) {
        const OdString section[5] = {OdString("services"), OdString("3rdParty"),
                                     OdString("indexes"), OdString(service), OdString()};
        OdString module;
        (*OdRoot::RootCell())->GetConfig()->Get(OdString("loadModule"), module, section);
        return module;
    }
};

// A client replaces the server's configuration file tree with its own file. Whatever names code
// (a module to load, the module directory) must come back exactly as the server has it; every
// other key may change.
TEST_F(CodeKeysTest, AReplacementNeverNamesAModuleTheServerDoesNotLoadAlready) {
    ASSERT_EQ(Module("fast"), OdString("odfastidx"));
    const struct {
        const char* name;
        const char* sent;  // the client's file, sent as the server's file tree
        int expected;
    } cases[] = {
        {"a new module", "port = 9\n[services/3rdParty/indexes/fast]\nloadModule = odfastidx\n"
                         "[services/3rdParty/indexes/other]\nloadModule = odother\n",
         OdERR_NO_RIGHT},
        {"the module changed", "port = 9\n[services/3rdParty/indexes/fast]\nloadModule = odother\n",
         OdERR_NO_RIGHT},
        {"the module line gone", "port = 9\n", OdERR_NO_RIGHT},
        {"a module directory", "port = 9\ndefaultModulePath = /tmp\n"
                               "[services/3rdParty/indexes/fast]\nloadModule = odfastidx\n",
         OdERR_NO_RIGHT},
        {"the key in other letters", "port = 9\n[services/3rdParty/indexes/fast]\n"
                                     "loadModule = odfastidx\nLOADMODULE = odother\n",
         OdERR_NO_RIGHT},
        {"a library of the memory check", "port = 9\n[services/3rdParty/indexes/fast]\n"
                                          "loadModule = odfastidx\n[debug/memory]\nlibrary = x\n",
         OdERR_NO_RIGHT},
        {"only other keys", "port = 9\n[services/3rdParty/indexes/fast]\nloadModule = odfastidx\n"
                            "[databases/runs]\nloginAttempts = 3\n",
         0},
        {"the module lines as they were", kServerFile, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplaceWithFile(c.sent), c.expected);
        if (c.expected != 0) continue;
        EXPECT_EQ(Module("fast"), OdString("odfastidx"));
        EXPECT_TRUE(Module("other").IsEmpty());
        EXPECT_EQ(Port(), std::string(c.sent).find("port = 9") == 0 ? 9 : 7);
    }
    EXPECT_EQ(Read(file), kServerFile) << "nothing is written back";
}

// A server whose module line takes the module's name from a variable.
class CodeKeysThroughVariablesTest : public CodeKeysTest {
protected:
    static constexpr const char* kVariableFile =
        "[variables]\nmod = odfastidx\n[services/3rdParty/indexes/fast]\nloadModule = $(mod)\n";
    const char* ServerFile() const override { return kVariableFile; }
};

// The variable a module line names is as much a name of code as the line itself.
TEST_F(CodeKeysThroughVariablesTest, AReplacementDoesNotRenameTheModuleThroughItsVariable) {
    ASSERT_EQ(Module("fast"), OdString("odfastidx"));
    const struct {
        const char* name;
        const char* sent;
        int expected;
    } cases[] = {
        {"the variable changed",
         "[variables]\nmod = odother\n[services/3rdParty/indexes/fast]\nloadModule = $(mod)\n",
         OdERR_NO_RIGHT},
        // A look-up that goes on to the enclosing section finds a variable at the root.
        {"a variable at the root",
         "mod = odother\n[variables]\nmod = odfastidx\n[services/3rdParty/indexes/fast]\n"
         "loadModule = $(mod)\n",
         OdERR_NO_RIGHT},
        {"another section changed",
         "[variables]\nmod = odfastidx\n[services/3rdParty/indexes/fast]\nloadModule = $(mod)\n"
         "[databases/runs]\nloginAttempts = 3\n",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplaceWithFile(c.sent), c.expected);
        EXPECT_EQ(Module("fast"), OdString("odfastidx"));
    }
}

// The server's configuration as a client handle reaches it: fetched from the server's kernel,
// and replaced there as an administrator's request.
class ConfigurationServer : public OdBaseConnection {
public:
    int Connect(const OdString&, const OdString&, const OdString&, const OdString&,
                int32_t) override {
        return 0;
    }
    int GetServerConfiguration(OdConfigStore& config) override {
        SmartMemQueue queue;
        const int r = OdReadServerConfiguration(&queue);
        queue.Seek(0, 0, nullptr);
        return r != 0 ? r : config.FromMemQueue(&queue);
    }
    int SetServerConfiguration(OdConfigStore& config) override {
        ++sent;
        SmartMemQueue queue;
        const int r = config.ToMemQueue(&queue);
        queue.Seek(0, 0, nullptr);
        return r != 0 ? r : OdReplaceServerConfiguration(&queue, true);
    }
    int sent = 0;
};

class ClientHandle : public OdBase {
public:
    ClientHandle() {
        Connect(OdString(""));
        server = new ConfigurationServer();
        connection = server;
        commMode = OdCM_CLIENT;
    }
    ConfigurationServer* server;
};

// The handle's replacement of a server configuration: a change of a key that names code is
// refused before anything is sent; a change of other keys goes through.
TEST_F(CodeKeysTest, AClientHandleSendsNoChangeOfTheCodeTheServerLoads) {
    ClientHandle client;
    const OdString otherSection[5] = {OdString("services"), OdString("3rdParty"),
                                      OdString("indexes"), OdString("other"), OdString()};
    const OdString fastSection[5] = {OdString("services"), OdString("3rdParty"),
                                     OdString("indexes"), OdString("fast"), OdString()};
    const struct {
        const char* name;
        std::function<void(OdConfigStore&)> change;
        int expected;
    } cases[] = {
        {"a new module",
         [&](OdConfigStore& c) { c.Set(OdString("loadModule"), OdString("odother"), otherSection); },
         OdERR_NO_RIGHT},
        {"the module set again at run time",
         [&](OdConfigStore& c) { c.Set(OdString("loadModule"), OdString("odfastidx"), fastSection); },
         OdERR_NO_RIGHT},
        {"another port", [](OdConfigStore& c) { c.Set(OdString("port"), int32_t{9}); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OdConfigStore copy;
        ASSERT_EQ(client.GetServerConfiguration(copy), 0);
        c.change(copy);
        const int sentBefore = client.server->sent;
        const std::string before = Served();
        EXPECT_EQ(client.SetServerConfiguration(copy), c.expected);
        if (c.expected != 0) {
            EXPECT_EQ(client.server->sent, sentBefore) << "a refused change was sent";
            EXPECT_TRUE(Served() == before);
            continue;
        }
        EXPECT_EQ(client.server->sent, sentBefore + 1);
        EXPECT_EQ(Port(), 9);
        EXPECT_EQ(Module("fast"), OdString("odfastidx"));
    }
}

TEST(ServerConfigurationWithoutKernel, IsRefused) {
    SmartMemQueue queue;
    EXPECT_EQ(OdReadServerConfiguration(&queue), OdERR_NOT_INITIALIZED);
    EXPECT_EQ(OdReplaceServerConfiguration(&queue, true), OdERR_NOT_INITIALIZED);
}

}  // namespace
