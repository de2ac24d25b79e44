// The class access test of a database with user authorization on: the rights of a client on a
// class come from the installed rights source (asked to compute a missing record once), the
// access must be among them, and a lock through the object-tree lock is granted by the rights
// the test found; without a source nothing is granted.
#include <odcore/odadmin.h>
#include <odcore/odbucket.h>
#include <odcore/odclassdict.h>
#include <odcore/oddatafile.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmgr.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>
#include <odcore/odrootblock.h>

#include "testutil.h"

#include <map>
#include <memory>

namespace {

// Rights per client; a client without an entry gets its record made by Compute when computable
// holds its rights.
class TableRights : public OdClassRightsSource {
public:
    // A client without a record gets -1 and both outputs stay as they were, which is what sends
    // TestAccess on to Compute. A record found sets the query to null, so the table's rights stand
    // alone.
    int Find(OdLocalBucket&, uint32_t client, unsigned short& rights, void*& query) override {
        ++finds;
        auto it = records.find(client);
        if (it == records.end()) return -1;
        rights = it->second;
        query = nullptr;
        return 0;
    }
    // Success only files the rights in records; the caller has to call Find again to get them. A
    // client missing from computable yields -2310 and no record, so it stays a stranger on every
    // later call.
    int Compute(OdLocalBucket&, uint32_t client) override {
        ++computes;
        auto it = computable.find(client);
        if (it == computable.end()) return -2310;
        records[client] = it->second;
        return 0;
    }
    int Evaluate(OdLocalBucket&, void*, const OdRef&, unsigned short&) override { return 0; }

    std::map<uint32_t, unsigned short> records;
    std::map<uint32_t, unsigned short> computable;
    int finds = 0;
    int computes = 0;
};

class ClassRightsTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        owner.logicalName = OdString("runs");
        owner.physicalName = OdString(Path("db").c_str());
        {
            // The flag has to be in the stored root record before the handle under test opens, so
            // one handle creates, saves and closes, and a second one reads the flag back.
            OdLocalAdmin creator(&owner, nullptr);
            ASSERT_EQ(creator.OpenDataFile(1, 0), 0);
            ASSERT_EQ(creator.GetRootBlock()->SetDictionary(OdString("schema"), OdString()), 0);
            creator.GetRootBlock()->flags |= OdADMIN_AUTHORIZATION;
            ASSERT_EQ(creator.GetRootBlock()->Save(), 0);
            ASSERT_EQ(creator.Close(), 0);
        }
        admin = std::make_unique<OdLocalAdmin>(&owner, nullptr);
        ASSERT_EQ(admin->OpenDataFile(0, 0), 0);
        ASSERT_TRUE(admin->AuthorizationEnabled());
        admin->SetDictionary(&dict);
        auto* cls = new OdMetaPersClass();
        cls->descid = OdClassId(170, 1);
        cls->typeName = OdString("Wall");
        cls->dictBinding = &dict;
        ASSERT_EQ(dict.GetAppClasses().AddDesc(cls), 0);
        OdBucket* opened = nullptr;
        ASSERT_EQ(admin->GetObjectManager()->GetBucket(OdClassId(170, 1), opened, 1), 0);
        bucket = dynamic_cast<OdLocalBucket*>(opened);
        ASSERT_NE(bucket, nullptr);
        // The source is installed through a free function and not on the handle, so the one it
        // replaces is kept for TearDown to put back.
        previous = OdSetClassRightsSource(&rights);
    }
    void TearDown() override {
        OdSetClassRightsSource(previous);
        // The handle is still null when SetUp stopped before making it.
        if (admin) {
            EXPECT_EQ(admin->Close(), 0);
            admin.reset();
        }
        TempDirTest::TearDown();
    }
    // The transaction number doubles as the client number in the rights table: LockAs(7, mode) is
    // judged by records[7]. Lock gets a copy, so each call starts from the same reference.
    int LockAs(uint32_t t, uint16_t mode) {
        admin->GetLockManager()->SetCurrentTransaction(t);
        OdLockSpec spec(mode, OdFLAT);
        OdRef copy(wall);
        return admin->Lock(copy, &spec);
    }

    OdClassDict dict;  // outlives the administration object and its buckets
    // The handle keeps a pointer to the owner, so the owner is declared first and destroyed after
    // it.
    OdDataFileOwner owner;
    std::unique_ptr<OdLocalAdmin> admin;
    OdLocalBucket* bucket = nullptr;
    TableRights rights;
    OdClassRightsSource* previous = nullptr;
    const OdRef wall{OdObjId(0, 5), 0, OdClassId(170, 1)};
};

TEST_F(ClassRightsTest, TheAccessMustBeAmongTheClientsRights) {
    rights.records[7] = OdRIGHT_READ;
    rights.records[8] = OdRIGHT_READ | OdRIGHT_WRITE | OdRIGHT_DELETE;
    struct Case {
        const char* what;
        uint32_t client;
        unsigned short access;
        int result;
    };
    const Case cases[] = {
        {"a reader reads", 7, 0, 0},
        {"a reader reads for update", 7, OdACCESS_READ, 0},
        {"a reader writes", 7, OdACCESS_WRITE, OdERR_NO_RIGHT},
        {"a reader deletes", 7, OdACCESS_DELETE, OdERR_NO_RIGHT},
        {"an owner deletes", 8, OdACCESS_DELETE, 0},
        {"a stranger reads", 9, 0, OdERR_NO_RIGHT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        admin->GetLockManager()->SetCurrentTransaction(c.client);
        // The seeded bit shows that TestAccess adds to the caller's value instead of replacing it.
        // Client 7 ends with 0x10 | OdRIGHT_READ even when its write is refused, and client 9
        // keeps plain 0x10.
        unsigned short found = 0x10;
        void* query = nullptr;
        EXPECT_EQ(bucket->TestAccess(nullptr, c.access, &query, &found), c.result);
        // The count comes first because indexing the map would create a zero record for client 9.
        const unsigned short known = rights.records.count(c.client) ? rights.records[c.client] : 0;
        EXPECT_EQ(found, 0x10 | known) << "the client's rights are handed out";
    }
}

TEST_F(ClassRightsTest, AMissingRecordIsComputedOnce) {
    rights.computable[7] = OdRIGHT_READ | OdRIGHT_WRITE;
    admin->GetLockManager()->SetCurrentTransaction(7);
    EXPECT_EQ(bucket->TestAccess(nullptr, OdACCESS_WRITE, nullptr, nullptr), 0);
    EXPECT_EQ(rights.computes, 1);
    // The first call asks twice: Find misses, Compute files the record, and the second Find
    // returns it.
    EXPECT_EQ(rights.finds, 2);
    EXPECT_EQ(bucket->TestAccess(nullptr, OdACCESS_WRITE, nullptr, nullptr), 0);
    EXPECT_EQ(rights.computes, 1) << "the record is kept";
}

TEST_F(ClassRightsTest, ALockIsGrantedByTheRightsTheClassTestFound) {
    rights.records[7] = OdRIGHT_READ;
    EXPECT_EQ(LockAs(7, OdLOCK_READ), 0);
    EXPECT_EQ(LockAs(7, OdLOCK_WRITE), OdERR_NO_RIGHT);
    EXPECT_EQ(LockAs(9, OdLOCK_READ), OdERR_NO_RIGHT) << "nobody computes a stranger's rights";
    // Client 8 has not locked before, so no rights from an earlier test can answer for it.
    OdSetClassRightsSource(nullptr);
    EXPECT_EQ(LockAs(8, OdLOCK_READ), OdERR_NO_RIGHT) << "without a source nothing is granted";
    OdObjDesc* descriptor = nullptr;
    ASSERT_EQ(admin->GetLockManager()->SearchInfo(wall, descriptor), 0);
    OdClientInfo* reader = descriptor->GetObjectDesc()->FindClientInfo(7);
    ASSERT_NE(reader, nullptr);
    // The refused write lock did not disturb the entry made by the read lock: it holds the read
    // right and the bit saying that rights were found.
    EXPECT_EQ(reader->rights, OdClientInfo::RightsSet | OdRIGHT_READ);
    EXPECT_EQ(descriptor->GetObjectDesc()->FindClientInfo(9), nullptr) << "a refusal leaves nothing";
}

}  // namespace
