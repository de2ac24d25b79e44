// The served-object registry over real class storages and cursors of a database on its data
// file, as a server hands them out: class storages made on a client's question (only for a class
// the client may read when authorization is on), cursors removed when their transaction ends.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odclassdict.h>
#include <odcore/oddatafile.h>
#include <odcore/odcomregmgr.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmgr.h>
#include <odcore/odrootblock.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include <odbasics/oderror.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "kerneltest.h"

namespace {

// Read rights per transaction identity.
class ReadRights : public OdClassRightsSource {
public:
    // A client without a record gets -1, with rights and query left untouched; a recorded one gets
    // its rights and a null query.
    int Find(OdLocalBucket&, uint32_t client, unsigned short& rights, void*& query) override {
        auto it = records.find(client);
        if (it == records.end()) return -1;
        rights = it->second;
        query = nullptr;
        return 0;
    }
    // Refuses every client, so a right can come only from an entry in records.
    int Compute(OdLocalBucket&, uint32_t) override { return OdERR_NO_RIGHT; }
    int Evaluate(OdLocalBucket&, void*, const OdRef&, unsigned short&) override { return 0; }

    // Keyed by OdTransaction::GetIdentity(); a test fills it before it asks as that transaction.
    std::map<uint32_t, unsigned short> records;
};

// Only the addresses count: cast to OdClient pointers, they make two distinct clients.
char clientA;
char clientB;

// The served handle of the database at path: its names say where the index file goes.
class ServedBase : public OdBase {
public:
    explicit ServedBase(const std::string& path) {
        logicalName = OdString("runs");
        physicalName = OdString(path.c_str());
        dbName = physicalName;
        commMode = OdCM_SERVER;
    }
};

// A database served to clients (communication mode 2, a registry of its own) with the
// application classes 170 "Wall" and 171 "Gate" (and 1, whose storage makes the index file); user
// authorization as the test asks.
class ServedStorageTest : public KernelTest {
protected:
    // Calls TempDirTest::SetUp and starts the kernel itself, so that it runs with explicit
    // transactions and ActAs can choose whose work is being done.
    void SetUp() override {
        TempDirTest::SetUp();
        StartKernel(OdEXPLICIT_TRANSACTIONS);
        OdUseBucketIndexSeams();
        owner.logicalName = OdString("runs");
        owner.physicalName = OdString(Path("db").c_str());
        {
            // A first administration object writes the dictionary name and the authorization flag
            // to the root block, then closes, so the one opened below reads both from the data
            // file.
            OdLocalAdmin creator(&owner, nullptr);
            ASSERT_EQ(creator.OpenDataFile(1, 0), 0);
            ASSERT_EQ(creator.GetRootBlock()->SetDictionary(OdString("schema"), OdString()), 0);
            if (Authorization()) creator.GetRootBlock()->flags |= OdADMIN_AUTHORIZATION;
            ASSERT_EQ(creator.GetRootBlock()->Save(), 0);
            ASSERT_EQ(creator.Close(), 0);
        }
        served = std::make_unique<ServedBase>(Path("db"));
        registry = std::make_unique<OdComRegMgr>(served.get());
        // Must precede the first Bucket call: a storage made while crMgr is null gets no service
        // id.
        served->crMgr = registry.get();
        admin = std::make_unique<OdLocalAdmin>(&owner, served.get());
        ASSERT_EQ(admin->OpenDataFile(0, 0), 0);
        admin->SetDictionary(&dict);
        served->SetAdmin(admin.get());
        const std::pair<uint16_t, const char*> classes[] = {{1, "Probe"}, {170, "Wall"}, {171, "Gate"}};
        for (auto [number, name] : classes) {
            auto* cls = new OdMetaPersClass();
            // The same pair of number and 1 that Bucket() builds. A question names the class by
            // its number in five digits, so 170 is asked for as "00170.idx".
            cls->descid = OdClassId(number, 1);
            cls->typeName = OdString(name);
            cls->dictBinding = &dict;
            ASSERT_EQ(dict.GetAppClasses().AddDesc(cls), 0);
        }
        // The index file comes with the database; class storages open their extents in it.
        ASSERT_EQ(Bucket(1)->OpenIndexesCreate(), 0);
        // Kept so that TearDown can put back the source that was set before.
        previous = OdSetClassRightsSource(&rights);
    }
    void TearDown() override {
        // The transactions are locals of the test body and gone by now; a failed ASSERT may have
        // skipped the test's own ActAs(nullptr).
        root->SetCurrentTransaction(nullptr);
        OdSetClassRightsSource(previous);
        // The administration object goes first, taking its class storages with it. Only then can
        // the registry be expected empty, and it must still exist for them to leave it.
        if (admin) {
            EXPECT_EQ(admin->Close(), 0);
            served->SetAdmin(nullptr);
            admin.reset();
        }
        EXPECT_EQ(registry->GetCount(), 0u) << "every class storage left the registry";
        served->crMgr = nullptr;
        registry.reset();
        served.reset();
        KernelTest::TearDown();
    }
    virtual bool Authorization() const { return false; }

    void ActAs(OdTransaction* transaction) { root->SetCurrentTransaction(transaction); }
    // Tests compare this with an earlier value, because the storage of class 1 already exists
    // after SetUp.
    uint32_t Buckets() const { return admin->GetObjectManager()->GetBucketCount(); }
    // Makes the storage if the class has none yet, so a test that counts storages must do so
    // before calling this. It goes to the object manager directly, past the registry.
    OdLocalBucket* Bucket(uint16_t number) {
        OdBucket* bucket = nullptr;
        EXPECT_EQ(admin->GetObjectManager()->GetBucket(OdClassId(number, 1), bucket, 1), 0);
        return dynamic_cast<OdLocalBucket*>(bucket);
    }
    int AskStorage(const char* name, uint32_t& id) {
        return registry->GetServiceId(OdSERVICE_BUCKET, OdString(name), OdString(), id);
    }
    // Drops the result code: null stands for an unknown id as well as for one the current
    // transaction may not reach.
    OdComReg* Service(uint32_t id) {
        OdComReg* object = nullptr;
        registry->GetService(id, object);
        return object;
    }

    OdClassDict dict;  // outlives the administration object and its class storages
    std::unique_ptr<ServedBase> served;
    std::unique_ptr<OdComRegMgr> registry;
    OdDataFileOwner owner;
    std::unique_ptr<OdLocalAdmin> admin;
    // Stays empty in the tests without authorization, whose questions succeed all the same.
    ReadRights rights;
    OdClassRightsSource* previous = nullptr;
};

TEST_F(ServedStorageTest, AClassStorageIsMadeOnTheFirstQuestionAndServedFromThenOn) {
    OdTransaction a(reinterpret_cast<const OdClient*>(&clientA));
    ActAs(&a);
    const uint32_t before = Buckets();
    uint32_t id = 0;
    ASSERT_EQ(AskStorage("00170.idx", id), 0);
    EXPECT_GT(id, OdSERVICE_ID_REGISTRATION);
    EXPECT_EQ(Buckets(), before + 1);
    OdLocalBucket* wall = Bucket(170);
    EXPECT_EQ(Service(id), wall);
    EXPECT_EQ(wall->GetServiceId(), id);

    uint32_t again = 0;
    EXPECT_EQ(AskStorage("00170.idx", again), 0);
    EXPECT_EQ(again, id);
    EXPECT_EQ(Buckets(), before + 1) << "no second storage";

    // A number without a class, two names without a number, and 99999999999, which exceeds the
    // 32-bit maximum of 4294967295.
    const char* unknown[] = {"09999.idx", "", "x.idx", "99999999999.idx"};
    for (const char* name : unknown) {
        SCOPED_TRACE(name);
        // Starts at 5 so that the check below proves a failed question overwrites the id.
        uint32_t none = 5;
        EXPECT_EQ(AskStorage(name, none), OdERR_SERVICE_NOT_AVAILABLE);
        EXPECT_EQ(none, OdSERVICE_ID_NONE);
    }
    ActAs(nullptr);
}

TEST_F(ServedStorageTest, AStorageOpenedBeforeServingStartedIsEnteredWhenAskedFor) {
    served->crMgr = nullptr;  // not served yet
    OdLocalBucket* gate = Bucket(171);
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->GetServiceId(), OdSERVICE_ID_NONE);
    served->crMgr = registry.get();
    uint32_t id = 0;
    // The registry has no entry for this storage, so the question must find the existing one and
    // enter it, not make another.
    ASSERT_EQ(AskStorage("00171.idx", id), 0);
    EXPECT_EQ(gate->GetServiceId(), id);
    EXPECT_EQ(Service(id), gate);
}

TEST_F(ServedStorageTest, CleanRemovesTheCursorsOfTheEndingTransactionOnly) {
    // Both transactions belong to the same client, so only the transaction itself can decide which
    // cursors go.
    OdTransaction first(reinterpret_cast<const OdClient*>(&clientA));
    OdTransaction second(reinterpret_cast<const OdClient*>(&clientA));
    OdLocalBucket* wall = Bucket(170);
    ASSERT_NE(wall, nullptr);

    ActAs(&first);
    // A cursor is registered for the transaction current when it is made, hence the ActAs before
    // each group.
    OdPositionSpec* mine[2] = {wall->CreateCru(OdEXTENT_INDEX), wall->CreateCru(OdEXTENT_INDEX)};
    ActAs(&second);
    OdPositionSpec* theirs = wall->CreateCru(OdEXTENT_INDEX);
    for (OdPositionSpec* cursor : {mine[0], mine[1], theirs}) {
        ASSERT_NE(cursor, nullptr);
        EXPECT_GT(cursor->GetServiceId(), OdSERVICE_ID_REGISTRATION) << "cursors are served";
    }
    // Copied now because Clean destroys these cursors, after which mine must not be dereferenced.
    const uint32_t ids[2] = {mine[0]->GetServiceId(), mine[1]->GetServiceId()};
    const uint32_t count = registry->GetCount();

    OdBatchTransaction ending(served.get(), nullptr);
    ending.SetTransaction(&first);
    EXPECT_EQ(registry->Clean(OdSERVICE_BUCKET_CRU, &ending), 2);
    ending.SetTransaction(nullptr);
    EXPECT_EQ(registry->GetCount(), count - 2);
    // Asked as the owner, so null means the cursor is gone and not merely withheld from another
    // transaction.
    ActAs(&first);
    for (uint32_t id : ids) EXPECT_EQ(Service(id), nullptr);
    ActAs(nullptr);  // the storage was made outside any transaction
    EXPECT_EQ(Service(wall->GetServiceId()), wall) << "the class storage stays";
    ActAs(&second);
    EXPECT_EQ(Service(theirs->GetServiceId()), theirs);
    // Clean left this cursor, so the test deletes it through its storage; TearDown expects an
    // empty registry.
    EXPECT_EQ(wall->DeleteCru(theirs), 0);
    ActAs(nullptr);
}

class AuthorizedStorageTest : public ServedStorageTest {
protected:
    // SetUp calls this on the finished object, so the override takes effect in time for the flag
    // to be saved in the root block.
    bool Authorization() const override { return true; }
};

TEST_F(AuthorizedStorageTest, AStorageIsMadeAndHandedOutOnlyForAClassTheClientMayRead) {
    OdTransaction reader(reinterpret_cast<const OdClient*>(&clientA));
    OdTransaction stranger(reinterpret_cast<const OdClient*>(&clientB));
    rights.records[reader.GetIdentity()] = OdRIGHT_READ;
    rights.records[stranger.GetIdentity()] = OdRIGHT_WRITE;  // writing without reading
    const uint32_t before = Buckets();

    ActAs(&stranger);
    uint32_t id = 9;
    EXPECT_EQ(AskStorage("00170.idx", id), OdERR_SERVICE_NOT_AVAILABLE);
    EXPECT_EQ(id, OdSERVICE_ID_NONE);
    EXPECT_EQ(Buckets(), before) << "no storage is made for a class the client may not read";

    ActAs(&reader);
    ASSERT_EQ(AskStorage("00170.idx", id), 0);
    EXPECT_EQ(Buckets(), before + 1);
    EXPECT_EQ(Service(id), Bucket(170));

    // Once the storage exists the stranger is still refused, and cannot reach it by its id.
    ActAs(&stranger);
    // A separate variable, because a refusal resets the id it is given and the valid one is still
    // needed for the look-up below.
    uint32_t refused = 9;
    EXPECT_EQ(AskStorage("00170.idx", refused), OdERR_SERVICE_NOT_AVAILABLE);
    EXPECT_EQ(refused, OdSERVICE_ID_NONE);
    EXPECT_EQ(Service(id), nullptr);

    // Without a rights source nobody may read.
    OdSetClassRightsSource(nullptr);
    // The reader still has its record, so the refusal comes from the missing source alone. Class
    // 171 has no storage yet, so the count shows that none was made.
    ActAs(&reader);
    EXPECT_EQ(AskStorage("00171.idx", refused), OdERR_SERVICE_NOT_AVAILABLE);
    EXPECT_EQ(Buckets(), before + 1);
    ActAs(nullptr);
}

}  // namespace
