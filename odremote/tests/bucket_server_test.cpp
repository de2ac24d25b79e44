// The buckets of a database served by a real odserver: the client's OdRemoteBucket and
// OdCommTransMgr against the server's OdServBucket and client object, a second client that sees
// what the first committed, and hostile requests while the client goes on being served.
#include <odremote/odclicom.h>
#include <odremote/odctrans.h>
#include <odremote/odremoteadmin.h>
#include <odremote/odremotebucket.h>
#include <odremote/odservicecodes.h>

#include <odbasics/memfile.h>
#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odmgr.h>
#include <odstore/transact.h>
#include <odtypes/odobjid.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "servedfixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using odremote::OdCommClient;
using servedtest::RawRequest;

// Two of the kernel's classes, which every dictionary describes: the footprints (kept without
// an extent, read through their record address) and the users (with an extent).
constexpr uint16_t kClass = 99;
constexpr uint16_t kUserClass = 79;

// One client of the database "runs": its handle, administration and the bucket of the class.
struct Client {
    Client(servedtest::ServedDatabaseTest& test, bool create, uint16_t cls = kClass) {
        id = test.OpenOn(base, "runs", create);
        comm = servedtest::ServedDatabaseTest::ClientOf(base);
        admin = std::make_unique<OdRemoteAdmin>(&base, static_cast<uint16_t>(id));
        EXPECT_EQ(admin->Init(), 0);
        base.SetAdmin(admin.get());
        bucket = std::make_unique<OdRemoteBucket>(&base, OdClassId(cls, 0), admin.get(), id,
                                                  comm, 0);
    }
    ~Client() {
        bucket.reset();
        base.SetAdmin(nullptr);
        admin.reset();
        int16_t closing = id;
        if (comm) comm->CloseDatabase(closing);
        base.DisConnect();
    }
    OdBufferCollection* Cache() { return base.GetMgr()->GetBuffers(); }
    // The id the server serves the class's bucket under (asked once).
    uint32_t BucketId() {
        bucket->Comm();
        return bucket->GetServiceId();
    }
    // A record image of ref in this client's cache: the header and four bytes of data.
    std::unique_ptr<OdPersClassBuffer> Image(const OdRef& ref, uint32_t data) {
        unsigned short hit = 0;
        OdObjId objectId = ref.GetObjId();
        auto buffer = std::make_unique<OdPersClassBuffer>(Cache(), 0, 0, objectId, 0, 4, hit);
        buffer->WriteHeader(OdRecordHeader(ref));
        const uint32_t at = buffer->GetEntry()->prefixLength + OdRECORD_HEADER_SIZE + 4;
        uint32_t window = 4;
        if (unsigned char* p = buffer->GetBIData()->Seek(static_cast<int32_t>(at), 0, &window))
            std::memcpy(p, &data, 4);
        return buffer;
    }
    // The data word of the object as this client reads it; the Get's result.
    int Read(const OdRef& ref, uint32_t& data) {
        OdPersClassBuffer buffer(Cache(), 0);
        unsigned short ok = 0, hit = 0;
        OdObjId objectId = ref.GetObjId();
        buffer.Register(ok, objectId, hit, 0, OdREG_READ, 1);
        OdRef asked = ref;
        const int r = bucket->Get(&buffer, asked, nullptr, nullptr, 0, hit, nullptr, 0, nullptr,
                                  nullptr, nullptr, nullptr, 0);
        if (r == 0) {
            const uint32_t at = buffer.GetEntry()->prefixLength + OdRECORD_HEADER_SIZE + 4;
            uint32_t window = 4;
            if (unsigned char* p = buffer.GetBIData()->Seek(static_cast<int32_t>(at), 0, &window))
                std::memcpy(&data, p, 4);
        }
        return r;
    }

    OdBase base;
    int16_t id = -1;
    OdCommClient* comm = nullptr;
    std::unique_ptr<OdRemoteAdmin> admin;
    std::unique_ptr<OdRemoteBucket> bucket;
};

class BucketServerTest : public servedtest::ServedDatabaseTest {
protected:
    // Whether the server has the object stored, as client reads it (-2017: not stored).
    static bool Stored(Client& client, const OdRef& ref) {
        uint32_t data = 0;
        return client.Read(ref, data) != -2017;
    }
    std::vector<OdRef> NewRefs(Client& client, int n) {
        OdObjId first;
        EXPECT_EQ(client.admin->FetchSurrs(first, static_cast<short>(n)), 0);
        std::vector<OdRef> refs;
        for (int i = 0; i < n; ++i)
            refs.emplace_back(OdObjId(first.GetHigh(), first.GetLow() + i), 0,
                              OdClassId(kClass, 0));
        return refs;
    }
};

TEST_F(BucketServerTest, AServedExtentIsCountedAndWalkedThroughServerCursors) {
    Client client(*this, true, kUserClass);
    ASSERT_GE(client.id, 0);
    ASSERT_EQ(client.bucket->OpenIndexFile(1), 0);
    ASSERT_NE(client.bucket->GetServiceId(), 0u) << "the server named the class's bucket";
    EXPECT_EQ(client.bucket->GetNum(OdEXTENT_INDEX), 0) << "nobody was stored yet";
    OdPositionSpec* cursor = client.bucket->CreateCru(OdEXTENT_INDEX);
    ASSERT_NE(cursor, nullptr);
    ASSERT_NE(cursor->cast2OdRemoteBucketCru()->ServerCursor(), 0u);
    // The empty extent: every seek ends at once, as a local cursor's does.
    OdRef found;
    short count = 2;
    OdRef walked[2];
    char key[16] = {};
    uint32_t keyLength = sizeof key;
    EXPECT_EQ(client.bucket->SeekRead(cursor, 0, 0, found, &keyLength, key, 0), -2005);
    EXPECT_EQ(client.bucket->SeekGet(cursor, 0, 0, count, walked, nullptr, nullptr, nullptr), -2005);
    EXPECT_EQ(count, 0);
    OdRef unknown(OdObjId(1, 4242), 0, OdClassId(kUserClass, 0));
    EXPECT_EQ(client.bucket->RefreshObjRef(unknown, 0), -2017);
    EXPECT_EQ(client.bucket->DeleteCru(cursor), 0);
    // The client is served on after the one-way delete of its cursor.
    EXPECT_EQ(client.bucket->GetNum(OdEXTENT_INDEX), 0);
    OdPositionSpec* again = client.bucket->CreateCru(OdEXTENT_INDEX);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(client.bucket->DeleteCru(again), 0);
}

TEST_F(BucketServerTest, ADeferredBatchCommitsTogetherOrNotAtAll) {
    Client writer(*this, true);
    ASSERT_GE(writer.id, 0);
    ASSERT_EQ(writer.bucket->OpenIndexFile(1), 0);
    std::vector<OdRef> refs = NewRefs(writer, 4);
    OdCommTransMgr transactions(writer.comm, &writer.base, writer.id);
    writer.bucket->Comm();  // asks the server for the bucket's id
    const uint32_t bucketId = writer.bucket->GetServiceId();
    ASSERT_NE(bucketId, 0u);
    Client reader(*this, false);
    ASSERT_GE(reader.id, 0);
    uint32_t data = 0;
    auto stored = [&](const OdRef& ref) { return reader.Read(ref, data) != -2017; };

    // Two stores of a nested level reach the server in one request at the outermost commit.
    transactions.Begin(0);
    transactions.Begin(0);
    auto a = writer.Image(refs[0], 1);
    auto b = writer.Image(refs[1], 2);
    EXPECT_EQ(transactions.DeferStore(a.get(), bucketId, refs[0]), 0);
    EXPECT_EQ(transactions.DeferStore(b.get(), bucketId, refs[1]), 0);
    EXPECT_EQ(transactions.Commit(0), 1);
    EXPECT_FALSE(stored(refs[0])) << "nothing reached the server before the outermost commit";
    EXPECT_EQ(transactions.Commit(0), 0);
    EXPECT_TRUE(stored(refs[0]));
    EXPECT_TRUE(stored(refs[1]));

    // A batch whose delete fails (the object was never stored) stores nothing either.
    transactions.Begin(0);
    transactions.Begin(0);
    EXPECT_EQ(transactions.DeferDelete(refs[3], 0, bucketId), 0);
    auto c = writer.Image(refs[2], 3);
    EXPECT_EQ(transactions.DeferStore(c.get(), bucketId, refs[2]), 0);
    transactions.Commit(0);
    EXPECT_EQ(transactions.Commit(0), -2017);
    EXPECT_FALSE(stored(refs[2]));

    // A batch naming a bucket id the client was never given: refused whole.
    transactions.Begin(0);
    transactions.Begin(0);
    auto d = writer.Image(refs[2], 4);
    EXPECT_EQ(transactions.DeferStore(d.get(), bucketId + 1000, refs[2]), 0);
    transactions.Commit(0);
    EXPECT_EQ(transactions.Commit(0), -2516);
    EXPECT_FALSE(stored(refs[2]));
}

TEST_F(BucketServerTest, HostileRequestsGetTheirErrorsAndTheClientGoesOn) {
    Client owner(*this, true, kUserClass);
    ASSERT_GE(owner.id, 0);
    ASSERT_EQ(owner.bucket->OpenIndexFile(1), 0);
    OdPositionSpec* foreign = owner.bucket->CreateCru(OdEXTENT_INDEX);
    ASSERT_NE(foreign, nullptr);
    const uint32_t foreignCursor = foreign->cast2OdRemoteBucketCru()->ServerCursor();

    Client client(*this, false, kUserClass);
    ASSERT_GE(client.id, 0);
    ASSERT_EQ(client.bucket->OpenIndexFile(0), 0);
    const uint32_t bucket = client.bucket->GetServiceId();
    ASSERT_NE(bucket, 0u);
    const int32_t objects = client.bucket->GetNum(OdEXTENT_INDEX);
    const OdLockSpec* noLock = nullptr;
    const OdWatchSpec* noWatch = nullptr;

    struct Case {
        const char* what;
        uint16_t service;
        std::function<void(OdCommClient&)> body;
        int expected;
    } cases[] = {
        {"another client's cursor", OdSC_SEEK_GET,
         [&](OdCommClient& c) {
             const int32_t position = 0;
             const uint16_t mode = 0;
             const int16_t count = 1;
             c.PutData(&foreignCursor, 6, 1);
             c.PutData(&position, 2, 1);
             c.PutData(&mode, 5, 1);
             c.PutData(&count, 1, 1);
             c.PutData(noLock, noWatch);
         },
         -2516},
        {"a cursor id nobody was given", OdSC_SEEK_RD,
         [&](OdCommClient& c) {
             const uint32_t forged = foreignCursor + 77, keySize = 0;
             const int32_t position = 0;
             const uint16_t mode = 0;
             const char flag = 0;
             c.PutData(&forged, 6, 1);
             c.PutData(&position, 2, 1);
             c.PutData(&mode, 5, 1);
             c.PutData(&keySize, 6, 1);
             c.PutData(&flag, 0, 1);
         },
         -2516},
        {"a lookup count of 2^31", OdSC_LOOKUP,
         [&](OdCommClient& c) {
             const uint32_t cursor = 1;
             const int16_t index = -2;
             const uint32_t count = 0x80000000u;
             c.PutData(&cursor, 6, 1);
             c.PutData(&index, 1, 1);
             c.PutData(&count, 6, 1);
         },
         -2504},
        {"a 1 MB search key", OdSC_SEARCH_INDEX,
         [&](OdCommClient& c) {
             const uint32_t cursor = 1;
             const int16_t index = -2;
             const std::vector<unsigned char> key(1 << 20, 'k');
             const uint32_t length = static_cast<uint32_t>(key.size());
             c.PutData(&cursor, 6, 1);
             c.PutData(&index, 1, 1);
             c.PutData(&length, 6, 1);
             c.PutBytes(key.data(), length);
         },
         -2530},
        {"a key longer than the body", OdSC_SEARCH_INDEX,
         [&](OdCommClient& c) {
             const uint32_t cursor = 1;
             const int16_t index = -2;
             const uint32_t length = 5000;
             c.PutData(&cursor, 6, 1);
             c.PutData(&index, 1, 1);
             c.PutData(&length, 6, 1);
         },
         -2504},
        {"a stream chunk beyond the body", OdSC_INSERT_INDEX,
         [&](OdCommClient& c) {
             const int16_t index = 1;
             const uint16_t kind = 2;
             const uint32_t chunks = 1, size = 1u << 30;
             c.PutData(&index, 1, 1);
             c.PutData(&kind, 5, 1);
             c.PutData(&chunks, 6, 1);
             c.PutData(&size, 6, 1);
         },
         -2504},
        {"a Get count larger than the body", OdSC_GET,
         [&](OdCommClient& c) {
             const OdRef ref(OdObjId(1, 1), 0, OdClassId(kUserClass, 0));
             const int16_t count = 30000;
             c.PutData(&ref, 17, 1);
             c.PutData(noLock, noWatch);
             c.PutData(noLock, noWatch);
             c.PutData(&count, 1, 1);
         },
         -2504},
        {"a truncated Get", OdSC_GET, [](OdCommClient&) {}, -2503},
        {"a deferred store count beyond the body", OdSC_TRANSMIT_COLLECTION,
         [](OdCommClient& c) {
             const uint32_t deletes = 0, stores = 0x10000000;
             c.PutData(&deletes, 6, 1);
             c.PutData(&stores, 6, 1);
         },
         -2504},
        {"the unused code 0x4012", 0x4012, nullptr, -2516},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RawRequest(*client.comm, client.id, 0xAA40, bucket, c.service, c.body),
                  c.expected);
        // The bucket goes on serving its client.
        EXPECT_EQ(client.bucket->GetNum(OdEXTENT_INDEX), objects);
    }
    // The owner's cursor is still its own.
    short count = 1;
    OdRef ref;
    EXPECT_NE(owner.bucket->SeekGet(foreign, 0, 0, count, &ref, nullptr, nullptr, nullptr),
              -2516);
    EXPECT_EQ(owner.bucket->DeleteCru(foreign), 0);
}

// The child process of the test below: a client of the server named in its environment that
// stores one object at the outermost level (CStore), defers a second one in a nested level, writes
// both references to the descriptor named there and waits on its standard input until killed.
class BucketServerChild : public BucketServerTest {
protected:
    void SetUp() override {
        const char* port = std::getenv("ODREMOTE_CHILD_PORT");
        const char* report = std::getenv("ODREMOTE_CHILD_REPORT");
        if (!port || !report) GTEST_SKIP() << "run by BucketServerTest only";
        UsePort(std::atoi(port));
        reportFd = std::atoi(report);
    }
    void TearDown() override {}
    int reportFd = -1;
};

TEST_F(BucketServerChild, StoresOnceDefersOnceAndWaits) {
    Client writer(*this, false);
    ASSERT_GE(writer.id, 0);
    std::vector<OdRef> refs = NewRefs(writer, 2);
    OdCommTransMgr transactions(writer.comm, &writer.base, writer.id);
    const uint32_t bucketId = writer.BucketId();
    ASSERT_NE(bucketId, 0u);
    transactions.Begin(0);
    auto stored = writer.Image(refs[0], 11);
    ASSERT_EQ(transactions.DeferStore(stored.get(), bucketId, refs[0]), 0);
    transactions.Begin(0);
    auto deferred = writer.Image(refs[1], 12);
    ASSERT_EQ(transactions.DeferStore(deferred.get(), bucketId, refs[1]), 0);
    ASSERT_EQ(transactions.Commit(0), 1);
    const std::string line = std::to_string(refs[0].GetObjId().GetHigh()) + " " +
                             std::to_string(refs[0].GetObjId().GetLow()) + " " +
                             std::to_string(refs[1].GetObjId().GetLow()) + " " +
                             clientDir.string() + "\n";
    ASSERT_EQ(::write(reportFd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    char byte = 0;
    (void)::read(0, &byte, 1);  // the parent kills the process here
}

// Runs the child above and kills it (SIGKILL) once it reported: the references it stored and
// deferred.
bool KillAfterItsCStore(int port, OdRef& stored, OdRef& deferred) {
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) variables.emplace_back(*e);
    int report[2], hold[2];
    if (::pipe(report) != 0 || ::pipe(hold) != 0) return false;
    variables.push_back("ODREMOTE_CHILD_PORT=" + std::to_string(port));
    variables.push_back("ODREMOTE_CHILD_REPORT=" + std::to_string(report[1]));
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=BucketServerChild.*";
    char* argv[] = {program, filter, nullptr};
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::dup2(hold[0], 0);
        ::close(hold[1]);
        ::close(report[0]);
        ::execve(program, argv, envp.data());
        ::_exit(127);
    }
    ::close(report[1]);
    ::close(hold[0]);
    char text[512] = {};
    size_t got = 0;
    for (ssize_t n; got < sizeof text - 1 && (n = ::read(report[0], text + got, 1)) == 1;) {
        if (text[got++] == '\n') break;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(report[0]);
    ::close(hold[1]);
    unsigned long high = 0, first = 0, second = 0;
    char childDir[400] = {};
    const int fields = std::sscanf(text, "%lu %lu %lu %399s", &high, &first, &second, childDir);
    // The killed child could not remove its own client directory.
    std::error_code ec;
    if (fields == 4) std::filesystem::remove_all(childDir, ec);
    if (fields != 4) return false;
    stored = OdRef(OdObjId(static_cast<uint16_t>(high), static_cast<uint32_t>(first)), 0,
                   OdClassId(kClass, 0));
    deferred = OdRef(OdObjId(static_cast<uint16_t>(high), static_cast<uint32_t>(second)), 0,
                     OdClassId(kClass, 0));
    return WIFSIGNALED(status);
}

// Clients that die or leave in the middle of their work: the server cleans them, the others go
// on, and the database holds exactly what was committed and checks clean.
TEST_F(BucketServerTest, ClientsThatDieOrLeaveMidWayLeaveOnlyWhatWasCommitted) {
    std::vector<OdRef> present;
    std::vector<OdRef> absent;
    {
        Client stayer(*this, true);
        ASSERT_GE(stayer.id, 0);
        ASSERT_EQ(stayer.bucket->OpenIndexFile(1), 0);
        std::vector<OdRef> kept = NewRefs(stayer, 1);
        OdCommTransMgr transactions(stayer.comm, &stayer.base, stayer.id);
        const uint32_t bucketId = stayer.BucketId();
        ASSERT_NE(bucketId, 0u);
        transactions.Begin(0);
        transactions.Begin(0);
        auto image = stayer.Image(kept[0], 7);
        ASSERT_EQ(transactions.DeferStore(image.get(), bucketId, kept[0]), 0);
        transactions.Commit(0);
        ASSERT_EQ(transactions.Commit(0), 0);

        present.push_back(kept[0]);
        struct Case {
            const char* what;
            std::function<void()> depart;
        } cases[] = {
            {"killed between its CStore and its Transmit Collection",
             [&] {
                 OdRef stored, deferred;
                 ASSERT_TRUE(KillAfterItsCStore(port, stored, deferred));
                 present.push_back(stored);
                 absent.push_back(deferred);
             }},
            {"closing while its Class Conversion runs",
             [&] {
                 Client leaving(*this, false);
                 ASSERT_GE(leaving.id, 0);
                 OdRemoteBucket source(&leaving.base, OdClassId(kUserClass, 0), leaving.admin.get(),
                                       leaving.id, leaving.comm, 0);
                 source.Comm();
                 leaving.bucket->Comm();
                 const uint32_t target = leaving.bucket->GetServiceId(),
                                sourceId = source.GetServiceId(), rate = 0;
                 ASSERT_NE(target, 0u);
                 ASSERT_NE(sourceId, 0u);
                 uint16_t id = 0;
                 ASSERT_EQ(leaving.comm->StartWriting(&id, 0), 0);
                 leaving.comm->SetDatabaseId(leaving.id);
                 leaving.comm->PutComRegId(0xAA40, target);
                 leaving.comm->SetServiceCode(OdSC_CLASS_CONVERSION);
                 leaving.comm->PutData(&sourceId, 6, 1);
                 leaving.comm->PutData(&rate, 6, 1);
                 ASSERT_EQ(leaving.comm->WriteMessage(0, &id), 0);
                 // ...and leaves without waiting for the answer.
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            c.depart();
            // The client that stayed is served on: what was committed is stored, nothing else.
            for (const OdRef& ref : present) EXPECT_TRUE(Stored(stayer, ref));
            for (const OdRef& ref : absent) EXPECT_FALSE(Stored(stayer, ref));
        }
    }
    ASSERT_EQ(present.size(), 2u);
    ASSERT_EQ(absent.size(), 1u);

    // The database opens again on a new server with exactly the committed objects, and the
    // server that served the departures stopped clean.
    StopServer();
    StartServer();
    KeepDictionary(false);
    {
        Client reader(*this, false);
        ASSERT_GE(reader.id, 0);
        for (const OdRef& ref : present) EXPECT_TRUE(Stored(reader, ref));
        EXPECT_FALSE(Stored(reader, absent[0]));
    }
    StopServer();
    EXPECT_EQ(CheckLocally("runs"), 0);
}

TEST_F(BucketServerTest, AKernelOpenThroughTheConnectionBindsTheDictionaryOrLeavesNothingOpen) {
    {
        Client creator(*this, true, kUserClass);  // makes "runs" on the server
        ASSERT_GE(creator.id, 0);
    }
    keeper.reset();
    OdBase base;
    ASSERT_EQ(base.Connect(OdString("ODAX$127.0.0.1")), 0);
    // A database the server does not have: the open fails and leaves nothing behind, and a
    // second open is not refused as a second database of this client (-2011).
    const int first = base.Open(OdString("absent"), 0, nullptr, 0);
    ASSERT_LT(first, 0);
    EXPECT_EQ(base.GetAdmin(), nullptr);
    EXPECT_EQ(base.InternalTransaction(), nullptr);
    EXPECT_EQ(base.Open(OdString("absent"), 0, nullptr, 0), first);
    // The database the server has opens with the dictionary it names, reached through the
    // server too.
    ASSERT_EQ(base.Open(OdString("runs"), 0, nullptr, 0), 0);
    ASSERT_NE(base.GetDictionary(), nullptr);
    EXPECT_NE(base.GetAdmin(), nullptr);
    EXPECT_EQ(base.Close(), 0);
    EXPECT_EQ(base.DisConnect(), 0);
}

}  // namespace
