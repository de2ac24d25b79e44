// The buckets and transactions of a database on a server, seen on the wire: what the client's
// OdRemoteBucket and OdCommTransMgr send to a scripted channel, what they do not send, and what
// a reply leaves behind in the client's buffer cache.
#include "remotetest.h"

#include <odremote/odclicom.h>
#include <odremote/odctrans.h>
#include <odremote/odremoteadmin.h>
#include <odremote/odremotebucket.h>
#include <odremote/odservicecodes.h>

#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odfootprint.h>
#include <odcore/odgenquery.h>
#include <odcore/odindexstream.h>
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>
#include <odcore/odperslock.h>
#include <odcore/odsrchspec.h>
#include <odbasics/odvarray.h>
#include <odtypes/odobjid.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace remotetest;
using odremote::OdCommClient;

namespace {

// The two ids differ so that a request addressed to the bucket cannot be mistaken for one
// addressed to the administration; tests compare the bucket's id with the bytes at offset 8 of a
// sent message.
constexpr uint32_t kAdminId = 0x5A5A;
constexpr uint32_t kBucketId = 0x7B7B;
constexpr uint16_t kClass = 120;

// Reads low byte first, so the bytes 40 AA give 0xAA40. There is no range check: the message must
// hold at least at + 2 bytes, which is why tests assert the number of sent messages first.
uint16_t Le16At(const Bytes& m, size_t at) { return uint16_t(m[at] | (m[at + 1] << 8)); }
// Each byte is widened before its shift; without that the top byte, shifted by 24, could run into
// the sign bit of int. The bytes 7B 7B 00 00 give 0x7B7B.
uint32_t Le32At(const Bytes& m, size_t at) {
    return uint32_t(m[at]) | uint32_t(m[at + 1]) << 8 | uint32_t(m[at + 2]) << 16 |
           uint32_t(m[at + 3]) << 24;
}

// A handle whose internal transaction manager the test gives it.
class ClientBase : public OdBase {
public:
    // Stores the pointer without taking ownership. The fixture's unique_ptr owns the manager, so
    // null must be passed here before the manager is destroyed.
    void UseTransactions(TransactionManager* manager) { transactionManager = manager; }
    // Both pointers are borrowed from the fixture, whose owners are destroyed before this handle.
    // They are cleared here so that the destructor of OdBase, which runs next, does not meet
    // dangling ones.
    ~ClientBase() override {
        transactionManager = nullptr;
        SetAdmin(nullptr);
    }
};

class BucketWireTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, not once per test. TearDownTestSuite undoes the two calls in
    // reverse order.
    static void SetUpTestSuite() {
        ___OdExtendedContext(1);
        ___OdTypemgrContext(1);
    }
    static void TearDownTestSuite() {
        ___OdTypemgrContext(0);
        ___OdExtendedContext(0);
    }
    // The order follows the dependencies: the connection has its channel, version and protocol
    // before the administration is built on it, the bucket needs the administration, and the
    // handle gets its transaction manager last.
    void SetUp() override {
        comm = std::make_unique<OdCommClient>(nullptr);
        comm->SetChannel(&channel);
        // 1293 is 0x50D, one above the 0x50C at which Lookup is still refused, so requests are not
        // turned down for the server's version unless a test lowers it.
        comm->SetPartnerVersion(1293);
        comm->SetPartnerProtocolType(0);
        admin = std::make_unique<OdRemoteAdmin>(&base, 3, comm.get(), kAdminId);
        base.SetAdmin(admin.get());
        bucket = std::make_unique<OdRemoteBucket>(&base, OdClassId(kClass, 1), admin.get(), 3,
                                                  comm.get(), kBucketId);
        transactions = std::make_unique<OdCommTransMgr>(comm.get(), &base, 3);
        base.UseTransactions(transactions.get());
    }
    // Takes things down against the order of SetUp. The handle drops each borrowed pointer before
    // the object behind it goes, and the bucket goes before the administration it was given.
    void TearDown() override {
        base.UseTransactions(nullptr);
        transactions.reset();
        bucket.reset();
        base.SetAdmin(nullptr);
        admin.reset();
        // A test that stops halfway through a message leaves a current job behind. It is aborted
        // while the connection still has its channel, so that it does not reach into the next
        // test.
        if (odremote::OdCommunication::Job()) comm->AbortWriting();
        comm->SetChannel(nullptr);
    }

    OdBufferCollection* Cache() { return base.GetMgr()->GetBuffers(); }

    // A record image of the object (in the client's cache unless another is given): the header
    // and four data bytes.
    std::unique_ptr<OdPersClassBuffer> Image(const OdRef& ref, uint32_t data,
                                             OdBufferCollection* cache = nullptr) {
        unsigned short hit = 0;
        OdObjId id = ref.GetObjId();
        auto buffer = std::make_unique<OdPersClassBuffer>(cache ? cache : Cache(), 0, 0, id, 0,
                                                          4, hit);
        // The header carries the object's reference; BuffersPrefetchedBySeekGetAnswerTheNextGets
        // reads it back from the image to learn the object id.
        buffer->WriteHeader(OdRecordHeader(ref));
        MemFile* image = buffer->GetBIData();
        uint32_t window = 4;
        // The data lies behind the entry's prefix, the record header and four further bytes. With
        // a prefix of 8, for example, it would start at OdRECORD_HEADER_SIZE + 12.
        const uint32_t at = buffer->GetEntry()->prefixLength + OdRECORD_HEADER_SIZE + 4;
        // If Seek yields no address the data is left unwritten and the buffer is returned all the
        // same. memcpy is used because the address need not be aligned for a uint32_t.
        if (unsigned char* p = image->Seek(static_cast<int32_t>(at), 0, &window))
            std::memcpy(p, &data, 4);
        return buffer;
    }

    // A reply with the return code and the body write() marshals, queued for the next read.
    void Reply(int16_t ret, const std::function<void(TestComm&)>& write = nullptr) {
        // The reply is marshalled by a real writer on a channel of its own, so building it adds
        // nothing to channel.sent, which the tests count.
        ScriptChannel scratch;
        TestComm writer(&scratch, 1293);
        uint16_t id = 0;
        // A failed assertion leaves just this helper, not the calling test, which then goes on
        // without a queued reply.
        ASSERT_EQ(writer.StartWriting(&id, 0), 0);
        // Replies carry the bucket's id even when they answer a transmit collection, whose request
        // has 1 in that place.
        writer.PutComRegId(0xAA40, kBucketId);
        if (write) write(writer);
        ASSERT_EQ(writer.WriteMessage(ret), 0);
        Bytes m = scratch.sent.back();
        // Puts the return code into the copied message at offsets 12 and 13, low byte first. A
        // code of -2018 is 0xF81E and would be stored as 1E F8; the cast to uint16_t keeps the
        // shift on an unsigned value.
        m[12] = uint8_t(ret);
        m[13] = uint8_t(uint16_t(ret) >> 8);
        channel.Deliver(m);
    }

    // The object's buffer as a reply of Get carries it: the reference, class number, buffer.
    void ObjectReply(const OdRef& ref, uint32_t data, const std::vector<OdRef>& prefetched = {}) {
        // The images are the server's: the client's cache must not hold them before the reply.
        auto image = Image(ref, data, &serverCache);
        // Keeps the prefetched images alive until Reply has marshalled them. Reply calls the
        // function before it returns, so capturing these locals by reference is enough.
        std::vector<std::unique_ptr<OdPersClassBuffer>> more;
        for (const OdRef& p : prefetched) more.push_back(Image(p, data + 1, &serverCache));
        Reply(0, [&](TestComm& w) {
            const int16_t cls = kClass;
            // The second argument must match the type of the value: 17 goes with OdRef, 15 with
            // OdObjId, 16 with OdClassId, 1 with a 16-bit and 6 with a 32-bit integer. The third
            // is the number of values.
            w.PutData(&ref, 17, 1);
            w.PutData(&cls, 1, 1);
            w.PutDataBuf(image.get());
            // Each prefetched object follows as id, class number and buffer, with no count in
            // front. It starts with an OdObjId, unlike the requested object, which starts with its
            // full reference.
            for (size_t i = 0; i < prefetched.size(); ++i) {
                const OdObjId id = prefetched[i].GetObjId();
                w.PutData(&id, 15, 1);
                w.PutData(&cls, 1, 1);
                w.PutDataBuf(more[i].get());
            }
        });
    }

    // A reader of sent message i.
    std::unique_ptr<TestComm> Read(size_t i) {
        // The message is replayed on a second channel, so reading it does not disturb the replies
        // queued for the client. PeekMessage has to come before the first GetData, and the caller
        // ends with EndReading. A failure is reported with EXPECT because ASSERT cannot be used in
        // a function that returns a value.
        auto reader = std::make_unique<TestComm>(&readback, 1293);
        readback.Deliver(channel.sent.at(i));
        EXPECT_EQ(reader->PeekMessage(nullptr), 0);
        return reader;
    }

    // Members are destroyed in reverse order, so the channels, the server's cache and the handle
    // outlive the objects below that hold pointers to them.
    ScriptChannel channel;
    ScriptChannel readback;
    OdBufferCollection serverCache{nullptr, 4};
    ClientBase base;
    std::unique_ptr<OdCommClient> comm;
    std::unique_ptr<OdRemoteAdmin> admin;
    std::unique_ptr<OdRemoteBucket> bucket;
    std::unique_ptr<OdCommTransMgr> transactions;
};

// The five calls that need a server cursor fail with -2005 before a message is started. Deleting
// such a cursor succeeds with 0, as the server has nothing to delete.
TEST_F(BucketWireTest, CursorRequestsWithoutAServerCursorSendNothing) {
    OdRemoteBucketCru cursor(&base);  // id 0: the server made no cursor
    OdRef ref;
    short count = 3;
    uint16_t found = 1;
    char key[8] = {};
    OdRef refs[3];
    OdSearchCriteria criterion;
    // The calls are wrapped in functions so that the loop can check the channel after each one.
    // They capture the locals above by reference, and DeleteCru is given a heap cursor instead of
    // the shared local one.
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"SeekRead", [&] { return bucket->SeekRead(&cursor, 0, 0, ref, nullptr, nullptr, 0); }, -2005},
        {"SeekGet", [&] { return bucket->SeekGet(&cursor, 0, 0, count, refs, nullptr, nullptr, nullptr); }, -2005},
        {"SearchGet", [&] { return bucket->SearchGet(&cursor, 1, nullptr, 0, found, 0, 0, refs, nullptr, nullptr, nullptr); }, -2005},
        {"Lookup", [&] { return bucket->Lookup(&cursor, 1, &criterion, 1, 0, refs); }, -2005},
        {"SearchIndex", [&] { return bucket->SearchIndex(&cursor, 1, 4, key, ref); }, -2005},
        {"DeleteCru", [&] { return bucket->DeleteCru(new OdRemoteBucketCru(&base)); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.expected);
        // The list of sent messages is not cleared between cases, so after one case that sends,
        // the later ones fail here too.
        EXPECT_TRUE(channel.sent.empty());
    }
}

TEST_F(BucketWireTest, RequestsAnOlderServerCannotServeSendNothing) {
    OdRemoteBucketCru cursor(&base);
    // A cursor id other than 0 makes sure that the version is the reason for the refusal and not
    // the missing cursor, which would give -2005.
    cursor.SetServerCursor(9);
    uint16_t found = 1;
    OdRef refs[1];
    OdSearchCriteria criterion;
    OdMultipleIndexDataStream keys(1), data(1);
    OdRef ref(OdObjId(1, 10), 0, OdClassId(kClass, 1));
    OdFootPrintList footprints;
    unsigned short sortCount = 0;
    // Each case has its own version and error code: the index stream requests at 0x50A give -2503,
    // Lookup at 0x50C gives -2509, and CheckOut at 50 gives -2516.
    struct Case {
        const char* name;
        uint16_t version;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"SearchGet", 60, [&] { return bucket->SearchGet(&cursor, 1, nullptr, 0, found, 0, 0, refs, nullptr, nullptr, nullptr); }, -2509},
        {"Lookup", 0x50C, [&] { return bucket->Lookup(&cursor, 1, &criterion, 1, 0, refs); }, -2509},
        {"InsertIndex", 0x50A, [&] { return bucket->InsertIndex(1, keys, data); }, -2503},
        {"DeleteIndex", 0x50A, [&] { return bucket->DeleteIndex(1, &keys, data); }, -2503},
        {"CheckOut", 50, [&] { return bucket->CheckOut(ref, nullptr, nullptr); }, -2516},
        {"UnCheck", 50, [&] { return bucket->UnCheck(footprints, nullptr, nullptr); }, -2516},
        {"SetFilter", 11, [&] { return bucket->SetFilter(&cursor, OdClassId(kClass, 1), nullptr, OdClassId(kClass, 1), sortCount, 0); }, -2516},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The version is looked at when a request is made, so it can change between calls. It need
        // not be restored, because SetUp makes a new connection for each test.
        comm->SetPartnerVersion(c.version);
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_TRUE(channel.sent.empty());
    }
}

TEST_F(BucketWireTest, ACachedObjectIsReadWithoutARequestUnlessLockedOrWatched) {
    const OdRef ref(OdObjId(1, 40), 0, OdClassId(kClass, 1));
    ObjectReply(ref, 0xABCD);
    // This buffer lives to the end of the test and is used again for the locked read.
    OdPersClassBuffer held(Cache(), 0);
    unsigned short ok = 0, hit = 0;
    OdObjId id = ref.GetObjId();
    // Register sets hit, and that value is handed on to Get.
    ASSERT_EQ(held.Register(ok, id, hit, 0, OdREG_READ, 1), 0);
    // Get takes the reference as a modifiable argument, so it works on a copy and the constant
    // stays fit for later comparisons.
    OdRef asked = ref;
    ASSERT_EQ(bucket->Get(&held, asked, nullptr, nullptr, 0, hit, nullptr, 0, nullptr, nullptr,
                          nullptr, nullptr, 0),
              0);
    ASSERT_EQ(channel.sent.size(), 1u);
    // In a sent message the service code is at offset 18 and the id of the addressed object at
    // offset 8.
    EXPECT_EQ(Le16At(channel.sent[0], 18), OdSC_GET);
    EXPECT_EQ(Le32At(channel.sent[0], 8), kBucketId);

    // The next plain read of the object, which the cache holds: nothing on the wire.
    OdPersClassBuffer again(Cache(), 0);
    ASSERT_EQ(again.Register(ok, id, hit, 0, OdREG_READ, 1), 0);
    asked = ref;
    EXPECT_EQ(bucket->Get(&again, asked, nullptr, nullptr, 0, hit, nullptr, 0, nullptr, nullptr,
                          nullptr, nullptr, 0),
              0);
    EXPECT_EQ(channel.sent.size(), 1u);

    // A lock goes to the server.
    ObjectReply(ref, 0xABCD);
    // The object is still cached, yet the lock makes Get send a second request, which needs the
    // reply queued just before.
    OdLockSpec lock(OdLOCK_WRITE, OdFLAT);
    EXPECT_EQ(bucket->Get(&held, asked, &lock, nullptr, 0, hit, nullptr, 0, nullptr, nullptr,
                          nullptr, nullptr, 0),
              0);
    EXPECT_EQ(channel.sent.size(), 2u);
}

// Object 42 is delivered where 41 was asked for. Get compares the reference in the reply with the
// requested one and returns an error instead of the wrong object's data.
TEST_F(BucketWireTest, AGetAnsweredForAnotherObjectFails) {
    const OdRef asked(OdObjId(1, 41), 0, OdClassId(kClass, 1));
    const OdRef other(OdObjId(1, 42), 0, OdClassId(kClass, 1));
    ObjectReply(other, 1);
    OdRef ref = asked;
    // "found unexpected ObjectId" as the database maps it.
    EXPECT_EQ(bucket->Get(nullptr, ref, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, nullptr,
                          nullptr, nullptr, 0),
              base.MapOperationalErrorCodes(-2018));
}

TEST_F(BucketWireTest, BuffersPrefetchedBySeekGetAnswerTheNextGets) {
    const OdRef first(OdObjId(1, 50), 0, OdClassId(kClass, 1));
    const OdRef second(OdObjId(1, 51), 0, OdClassId(kClass, 1));
    auto one = Image(first, 7, &serverCache);
    auto two = Image(second, 8, &serverCache);
    // The reply to SeekGet has a 16-bit count, then all references together, then id, class number
    // and buffer for each object that travels along.
    Reply(0, [&](TestComm& w) {
        const int16_t count = 2, cls = kClass;
        w.PutData(&count, 1, 1);
        w.PutData(&first, 17, 1);
        w.PutData(&second, 17, 1);
        for (OdPersClassBuffer* b : {one.get(), two.get()}) {
            OdRecordHeader header;
            b->ReadHeader(header);
            const OdObjId id = header.GetRef().GetObjId();
            w.PutData(&id, 15, 1);
            w.PutData(&cls, 1, 1);
            w.PutDataBuf(b);
        }
    });

    OdRemoteBucketCru cursor(&base);
    cursor.SetServerCursor(0x55);
    // Goes in as the room in refs and comes back as the number of references found.
    short count = 2;
    OdRef refs[2];
    ASSERT_EQ(bucket->SeekGet(&cursor, 0, 0, count, refs, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(refs[1] == second);
    ASSERT_EQ(channel.sent.size(), 1u);
    // The request names the server's cursor.
    auto reader = Read(0);
    uint32_t cursorId = 0;
    ASSERT_EQ(reader->GetData(&cursorId, 6, 1), 0);
    EXPECT_EQ(cursorId, 0x55u);
    reader->EndReading();

    // No further reply is queued, so these reads can succeed only from what SeekGet left in the
    // cache.
    for (const OdRef& r : {first, second}) {
        OdRef asked = r;
        EXPECT_EQ(bucket->Get(nullptr, asked, nullptr, nullptr, 0, 0, nullptr, 0, nullptr,
                              nullptr, nullptr, nullptr, 0),
                  0);
    }
    EXPECT_EQ(channel.sent.size(), 1u) << "both objects came from the cache";
}

// The reply announces 5 references while refs has room for 2. It holds nothing behind the count,
// so the refusal has to come from the count alone, before a reference is written to the array.
TEST_F(BucketWireTest, AServerAnsweringMoreThanAskedIsRefused) {
    Reply(0, [&](TestComm& w) {
        const int16_t count = 5;
        w.PutData(&count, 1, 1);
    });
    OdRemoteBucketCru cursor(&base);
    cursor.SetServerCursor(0x55);
    short count = 2;
    OdRef refs[2];
    EXPECT_EQ(bucket->SeekGet(&cursor, 0, 0, count, refs, nullptr, nullptr, nullptr), -2504);
    EXPECT_EQ(count, 0);
    // With a job still current the reply would remain open on the connection, so the error path
    // has to end it as well.
    EXPECT_EQ(odremote::OdCommunication::Job(), nullptr) << "the reply was ended";
}

TEST_F(BucketWireTest, AQueryTravelsAsItsChainAndTheEndMarkAndItsResultsAreAppended) {
    // The cast picks the constructor that takes a class, since a bare nullptr could fit other
    // pointer parameters too.
    OdGenericQuery query(static_cast<OdMetaClass*>(nullptr), OdQUERY_INFIX, 5);
    OdClassId cls(kClass, 1);
    const OdRef hit(OdObjId(1, 99), 0, OdClassId(kClass, 1));
    Reply(0, [&](TestComm& w) {
        // Query counts its results in 32 bits, written with type 6, whereas SeekGet uses a 16-bit
        // count.
        const uint32_t count = 1;
        w.PutData(&count, 6, 1);
        w.PutData(&hit, 17, 1);
    });
    int error = 0;
    OdLList result(sizeof(OdRef), 4, &error);
    const OdRef earlier(OdObjId(1, 98), 0, OdClassId(kClass, 1));
    // One entry is already in the list, so one result from the server must give a count of 2 with
    // the new reference at index 1.
    result.Insert(0, &earlier);
    ASSERT_EQ(bucket->Query(nullptr, cls, &query, cls, nullptr, nullptr, result), 0);
    ASSERT_EQ(result.GetCount(), 2u);
    OdRef appended;
    result.Get(1, &appended);
    EXPECT_TRUE(appended == hit) << "results are appended behind what the list held";

    ASSERT_EQ(channel.sent.size(), 1u);
    EXPECT_EQ(Le16At(channel.sent[0], 18), OdSC_QUERY);
    auto reader = Read(0);
    // Starting at 9 shows that the 0 checked below was really read from the message.
    uint32_t cursor = 9, rate = 9;
    OdClassId first, second;
    OdLockSpec lock;
    OdWatchSpec watch;
    OdLockSpec* lockPtr = &lock;
    OdWatchSpec* watchPtr = &watch;
    // Items have to be read in the order they were written: cursor, two class ids, rate, lock and
    // watch, then the query chain. Skipping one would shift all that follow.
    ASSERT_EQ(reader->GetData(&cursor, 6, 1), 0);
    EXPECT_EQ(cursor, 0u) << "no cursor";
    ASSERT_EQ(reader->GetData(&first, 16, 1), 0);
    ASSERT_EQ(reader->GetData(&second, 16, 1), 0);
    ASSERT_EQ(reader->GetData(&rate, 6, 1), 0);
    ASSERT_EQ(reader->GetData(&lockPtr, &watchPtr), 0);
    OdQuery* got = nullptr;
    ASSERT_EQ(reader->GetDataQry(nullptr, &cls, &got), 0);
    // The reader builds a new query object, which belongs to the caller.
    delete got;
    EXPECT_EQ(reader->GetDataQry(nullptr, &cls, &got), -2005) << "one query, then the end mark";
    EXPECT_EQ(reader->GetLength(), 0u);
    reader->EndReading();

    // A cursor the server never made: nothing to query, nothing sent.
    OdRemoteBucketCru none(&base);
    // Unlike the cursor calls that return -2005, Query treats a cursor without a server id as an
    // empty result and returns 0.
    EXPECT_EQ(bucket->Query(&none, cls, &query, cls, nullptr, nullptr, result), 0);
    EXPECT_EQ(channel.sent.size(), 1u);
}

// ---- deferred writes ------------------------------------------------------------------------------

TEST_F(BucketWireTest, NestedStoresLeaveInOneTransmitCollectionAtTheOutermostCommit) {
    OdRef ref(OdObjId(1, 60), 0, OdClassId(kClass, 1));
    auto image = Image(ref, 3);
    // Begin returns the new nesting level, and Commit the level that remains: here 1, 2, then 1
    // and 0.
    ASSERT_EQ(transactions->Begin(0), 1);
    ASSERT_EQ(transactions->Begin(0), 2);
    // At level 2 the store is only recorded, so it returns 0 although no reply is queued.
    EXPECT_EQ(bucket->Store(image.get(), ref), 0);
    EXPECT_EQ(transactions->Commit(0), 1);
    EXPECT_TRUE(channel.sent.empty()) << "an inner commit sends nothing";
    Reply(0);
    EXPECT_EQ(transactions->Commit(0), 0);
    ASSERT_EQ(channel.sent.size(), 1u);
    EXPECT_EQ(Le16At(channel.sent[0], 18), OdSC_TRANSMIT_COLLECTION);
    EXPECT_EQ(Le16At(channel.sent[0], 16), 0xAA40);
    // The collection is addressed to id 1, not to the bucket. Since it can carry operations of a
    // bucket, the bucket's id travels in the body with each operation read here.
    EXPECT_EQ(Le32At(channel.sent[0], 8), 1u);
    auto reader = Read(0);
    // The body starts with the number of deletes and the number of stores; the 9 proves that the 0
    // deletes came from the message.
    uint32_t deletes = 9, stores = 0, bucketId = 0;
    OdRef sent;
    ASSERT_EQ(reader->GetData(&deletes, 6, 1), 0);
    ASSERT_EQ(reader->GetData(&stores, 6, 1), 0);
    ASSERT_EQ(reader->GetData(&bucketId, 6, 1), 0);
    ASSERT_EQ(reader->GetData(&sent, 17, 1), 0);
    EXPECT_EQ(deletes, 0u);
    EXPECT_EQ(stores, 1u);
    EXPECT_EQ(bucketId, kBucketId);
    EXPECT_TRUE(sent.GetObjId().GetLow() == 60);
    reader->EndReading();
    EXPECT_EQ(transactions->DeferredStores(), 0u);
}

TEST_F(BucketWireTest, DeferredDeletesGoBeforeStoresAndNoDeleteFollowsAStore) {
    OdRef stored(OdObjId(1, 70), 0, OdClassId(kClass, 1));
    OdRef deleted(OdObjId(1, 71), 0, OdClassId(kClass, 1));
    auto image = Image(stored, 4);
    // Two levels are opened because operations are deferred in a nested transaction, while a store
    // at level 1 is sent at once.
    transactions->Begin(0);
    transactions->Begin(0);
    EXPECT_EQ(bucket->Delete(deleted, 0, 0), 0);
    EXPECT_EQ(bucket->Store(image.get(), stored), 0);
    // Deletes precede stores: one after a deferred store is refused and not recorded.
    EXPECT_EQ(bucket->Delete(deleted, 0, 0), -2998);
    EXPECT_EQ(transactions->DeferredDeletes(), 1u);
    transactions->Commit(0);
    Reply(0);
    EXPECT_EQ(transactions->Commit(0), 0);
    ASSERT_EQ(channel.sent.size(), 1u);
    auto reader = Read(0);
    uint32_t count = 0, bucketId = 0;
    OdRef ref;
    ASSERT_EQ(reader->GetData(&count, 6, 1), 0);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(reader->GetData(&bucketId, 6, 1), 0);
    ASSERT_EQ(reader->GetData(&ref, 17, 1), 0);
    EXPECT_TRUE(ref == deleted) << "the delete comes first";
    // The depth belongs to the delete and is read to get past it; the count of stores comes next.
    OdDepthMode depth = OdDEEP;
    ASSERT_EQ(reader->GetDepthMode(depth), 0);
    ASSERT_EQ(reader->GetData(&count, 6, 1), 0);
    EXPECT_EQ(count, 1u);
    reader->EndReading();
}

// No reply is queued in this test, as neither the aborts nor the commits may need one.
TEST_F(BucketWireTest, AbortsAndEmptyCommitsSendNothing) {
    OdRef ref(OdObjId(1, 80), 0, OdClassId(kClass, 1));
    auto image = Image(ref, 5);
    EXPECT_EQ(transactions->Commit(0), -1) << "no transaction";
    transactions->Abort(0);  // none open: no effect
    transactions->Begin(0);
    transactions->Begin(0);
    EXPECT_EQ(bucket->Store(image.get(), ref), 0);
    transactions->Abort(0);
    transactions->Abort(0);
    EXPECT_EQ(transactions->GetLevel(), 0);
    EXPECT_EQ(transactions->DeferredStores(), 0u);
    // A transaction without operations commits with 0 and does not produce an empty collection.
    transactions->Begin(0);
    EXPECT_EQ(transactions->Commit(0), 0);
    EXPECT_TRUE(channel.sent.empty());
}

TEST_F(BucketWireTest, AtTheOutermostLevelAStoreIsOneRequest) {
    OdRef ref(OdObjId(1, 90), 0, OdClassId(kClass, 1));
    auto image = Image(ref, 6);
    transactions->Begin(0);
    // An immediate store is answered with the object's reference, whereas the reply to a transmit
    // collection here has no body.
    Reply(0, [&](TestComm& w) { w.PutData(&ref, 17, 1); });
    EXPECT_EQ(bucket->Store(image.get(), ref), 0);
    ASSERT_EQ(channel.sent.size(), 1u);
    EXPECT_EQ(Le16At(channel.sent[0], 18), OdSC_STORE);
    // The store has already gone out, so the commit has nothing left to send and the count stays
    // at 1.
    EXPECT_EQ(transactions->Commit(0), 0);
    EXPECT_EQ(channel.sent.size(), 1u);
}

TEST_F(BucketWireTest, ATransmitCollectionAnOlderServerCannotTakeKeepsTheOperations) {
    OdRef ref(OdObjId(1, 95), 0, OdClassId(kClass, 1));
    auto image = Image(ref, 6);
    transactions->Begin(0);
    transactions->Begin(0);
    EXPECT_EQ(bucket->Store(image.get(), ref), 0);
    // The version drops after the store was deferred, so that the refusal happens at transmission
    // and the recorded store is still there to be kept.
    comm->SetPartnerVersion(70);
    EXPECT_EQ(transactions->TransmitCollection(), -2516);
    EXPECT_EQ(transactions->DeferredStores(), 1u);
    EXPECT_TRUE(channel.sent.empty());
    // One abort for each Begin returns to level 0 and discards the kept store before the manager
    // is destroyed.
    transactions->Abort(0);
    transactions->Abort(0);
}

}  // namespace
