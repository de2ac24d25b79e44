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

#include "servedfixture.h"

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
