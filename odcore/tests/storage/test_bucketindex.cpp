// The index specs of a local bucket on a plain data file, with the test index-service
// library standing in for "ZIV-Index-Service": the table by logical index id, the extent index
// opened (or created) with the index file, member indexes opened on first use through their paths,
// the entry operations and extent look-ups, the reorganisation flag of one database, the look-up
// of a logical id by name, the key limit, the estimate, closing, and the registration of the
// services with the current transaction resource.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odclassdict.h>
#include <odcore/oddatafile.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexservice.h>
#include <odcore/odindexstream.h>
#include <odcore/odmember.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odmgr.h>
#include <odcore/odrootblock.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include <odtypes/odidxbounds.h>
#include <odtypes/odtypeentry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kerneltest.h"
#include "recordingresource.h"

namespace {

#ifdef ODCORE_TEST_MODULE_DIR

// An administration whose root-block flag word the test sets.
class FlagAdmin : public OdLocalAdmin {
public:
    FlagAdmin(OdDataFileOwner* owner, OdBase* base) : OdLocalAdmin(owner, base) {}
    void SetFlags(uint16_t value) { flags = value; }
};

// One plain database with a dictionary of application classes.
struct Database {
    Database(const std::string& file, const char* name) : base(&transaction, name) {
        owner.logicalName = OdString(name);
        owner.physicalName = OdString(file.c_str());
    }
    int Create() {
        OdLocalAdmin creator(&owner, nullptr);
        int rc = creator.OpenDataFile(1, 0);
        if (rc == 0) rc = creator.GetRootBlock()->SetDictionary(OdString("schema"), OdString());
        if (rc == 0) rc = creator.GetRootBlock()->Save();
        const int closed = creator.Close();
        return rc != 0 ? rc : closed;
    }
    int Open() {
        admin = std::make_unique<FlagAdmin>(&owner, &base);
        const int rc = admin->OpenDataFile(0, 0);
        admin->SetDictionary(&dict);
        return rc;
    }
    int Close() {
        if (!admin) return 0;
        const int rc = admin->Close();
        admin.reset();
        return rc;
    }
    OdMetaPersClass* AddClass(uint16_t number, const char* name) {
        auto* cls = new OdMetaPersClass();
        cls->descid = OdClassId(number, 1);
        cls->typeName = OdString(name);
        cls->dictBinding = &dict;
        EXPECT_EQ(dict.GetAppClasses().AddDesc(cls), 0);
        return cls;
    }
    OdLocalBucket* Bucket(uint16_t number) {
        OdBucket* bucket = nullptr;
        EXPECT_EQ(admin->GetObjectManager()->GetBucket(OdClassId(number, 1), bucket, 1), 0);
        return dynamic_cast<OdLocalBucket*>(bucket);
    }

    OdClassDict dict;  // outlives the administration object and its buckets
    RecordingTransaction transaction;
    ServiceBase base;
    OdDataFileOwner owner;
    std::unique_ptr<FlagAdmin> admin;
};

// The bucket the index member paths of a test reach: the storage side's own operations, with
// the fixture's bucket in place of the handle's object manager.
OdLocalBucket* g_pathBucket = nullptr;
OdIndexBucketAccess g_pathAccess;

class BucketIndexTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        OdUseBucketIndexSeams();
        Set("defaultModulePath", dir.c_str());
        serviceLog = Path("service.log");
        setenv("ODCORE_TEST_SERVICELOG", serviceLog.c_str(), 1);
        setenv("ODCORE_TEST_INDEXES", "1", 1);
        const auto built = std::filesystem::path(ODCORE_TEST_MODULE_DIR) / "libodcoretestindex.so";
        ASSERT_TRUE(std::filesystem::exists(built)) << built;
        std::filesystem::copy_file(built, dir / "libodindex.so");
        db = std::make_unique<Database>(Path("db"), "runs");
        ASSERT_EQ(db->Create(), 0);
        ASSERT_EQ(db->Open(), 0);
        db->admin->SetFlags(db->admin->GetFlags() & ~0x0001);
    }
    void TearDown() override {
        if (db) {
            EXPECT_EQ(db->Close(), 0);
        }
        db.reset();
        OdUseBucketIndexSeams();
        g_pathBucket = nullptr;
        unsetenv("ODCORE_TEST_SERVICELOG");
        unsetenv("ODCORE_TEST_INDEXES");
        unsetenv("ODCORE_TEST_MAXKEY");
        KernelTest::TearDown();
    }
    // The lines of the service log written since the last call.
    std::vector<std::string> Log() {
        const std::string text = Read(serviceLog);
        std::vector<std::string> lines;
        std::istringstream in(text.substr(std::min(logRead, text.size())));
        logRead = text.size();
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // A top-level index path of cls over a string member with the index definition's names.
    OdIndexTypeMP* AddIndexPath(OdMetaPersClass* cls, OdMetaPersClass* owner, int16_t id,
                                const char* indexName, const char* service) {
        auto* entry = new OdIdxMemberEntry();
        entry->indexName = OdString(indexName);
        entry->serviceName = OdString(service);
        entries.push_back(entry);
        member.typeId = OdT_STRING;
        auto* path = new OdIndexTypeMP(cls, nullptr, 0, &member);
        path->ownerHandle = owner->handle;
        path->logicalIndexId = id;
        path->SetIdxEntry(entry);
        EXPECT_EQ(cls->AppendIndexMP(path), 0);
        return path;
    }
    // Index member paths reach the fixture's bucket.
    void RoutePathsTo(OdLocalBucket* bucket) {
        g_pathBucket = bucket;
        g_pathAccess = *OdBucketIndexAccess();
        g_pathAccess.getBucket = [](OdBase*, const OdClassId&, int& rc) -> OdBucket* {
            rc = 0;
            return g_pathBucket;
        };
        OdSetIndexBucketAccess(&g_pathAccess);
    }
    ~BucketIndexTest() override {
        for (OdIdxEntry* entry : entries) entry->Forget();
    }

    std::string serviceLog;
    size_t logRead = 0;
    std::unique_ptr<Database> db;
    OdTypeMember member;
    std::vector<OdIdxEntry*> entries;
    const OdString ziv{"ZIV-Index-Service"};
};

using Lines = std::vector<std::string>;

TEST_F(BucketIndexTest, TheTableAnswersNoElementForNegativeIdsAndTheExtentForMinusTwo) {
    OdMetaPersClass* cls = db->AddClass(123, "Barrier");
    OdLocalBucket* bucket = db->Bucket(123);
    ASSERT_NE(bucket, nullptr);
    // The bucket opened nothing yet: the extent's element is a placeholder.
    OdIndexSpec* placeholder = bucket->GetIdxSpecs(OdEXTENT_INDEX, 0);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_FALSE(placeholder->IsValid());
    EXPECT_EQ(bucket->IsIndexOpened(OdEXTENT_INDEX), 0);
    for (short id : {short(-1), short(-3), short(-32768), short(1), short(400)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(bucket->GetIdxSpecs(id, 1), nullptr);
        EXPECT_EQ(bucket->GetIndexService(id), nullptr);
        EXPECT_EQ(bucket->GetMaxKeyLength(id), 254);
    }
    EXPECT_EQ(Log(), Lines{}) << "asking for ids without element opens nothing";

    // Asking with create opens the extent index once; -2 and 0 name the same element.
    OdIndexSpec* extent = bucket->GetIdxSpecs(OdEXTENT_INDEX, 1);
    ASSERT_NE(extent, nullptr);
    EXPECT_TRUE(extent->IsValid());
    EXPECT_EQ(extent->tag, OdINDEX_TAG_EXTENT);
    EXPECT_EQ(bucket->GetIdxSpecs(0, 1), extent);
    EXPECT_EQ(bucket->GetIdxSpecs(OdEXTENT_INDEX, 1), extent);
    EXPECT_EQ(bucket->IsIndexOpened(0), 1);
    EXPECT_EQ(bucket->IsIndexFileOpened(), 1);
    EXPECT_EQ(bucket->GetIndexState(OdEXTENT_INDEX), 0);
    EXPECT_EQ(Log(), (Lines{"open runs", "open OdObjId missing", "create OdObjId 4 20 0"}));
    (void)cls;
}

TEST_F(BucketIndexTest, AMissingExtentIsCreatedUnderTheSameNameAndFoundByTheNextBucket) {
    db->AddClass(123, "Barrier");
    OdLocalBucket* bucket = db->Bucket(123);
    ASSERT_EQ(bucket->OpenIndexes(), 0);
    EXPECT_EQ(Log(), (Lines{"open runs", "open OdObjId missing", "create OdObjId 4 20 0"}));
    // The same service keeps the index: a bucket made again opens it without creating.
    ASSERT_EQ(db->admin->GetObjectManager()->CloseBuckets(), 0);
    EXPECT_EQ(Log(), Lines{"close OdObjId"});
    bucket = db->Bucket(123);
    ASSERT_EQ(bucket->OpenIndexes(), 0);
    EXPECT_EQ(Log(), Lines{"open OdObjId"});
    // Creating asks for the index to be made whether or not it exists.
    ASSERT_EQ(db->admin->GetObjectManager()->CloseBuckets(), 0);
    Log();
    bucket = db->Bucket(123);
    ASSERT_EQ(bucket->OpenIndexesCreate(), 0);
    EXPECT_EQ(Log(), Lines{"create OdObjId 4 20 0"});
}

TEST_F(BucketIndexTest, TheExtentIndexIsNamedByTheRootBlockFlag) {
    struct Case {
        const char* what;
        uint16_t flags;
        uint16_t running;
        Lines log;
    };
    const Case cases[] = {
        {"flag clear", 0x0000, 0, {"open OdObjId missing", "create OdObjId 4 20 0"}},
        {"flag set", 0x0001, 0, {"open _00123_Barrier missing", "create _00123_Barrier 4 20 0"}},
        {"flag set, indexes made", 0x0001, 0x0002, {"create _00123_Barrier 4 20 0"}},
        {"flag clear, indexes made", 0x0000, 0x0002, {"open OdObjId missing", "create OdObjId 4 20 0"}},
    };
    db->AddClass(123, "Barrier");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(db->Close(), 0);
        ASSERT_EQ(db->Open(), 0);
        db->admin->SetFlags(c.flags);
        db->owner.runningMode = c.running;
        Log();
        // While indexes are made (a rewrite) the administration opens them with the bucket.
        OdLocalBucket* bucket = db->Bucket(123);
        if (!bucket->IsIndexOpened(OdEXTENT_INDEX)) {
            ASSERT_EQ(bucket->OpenIndexFile(0), 0);
        }
        Lines log = Log();
        if (!log.empty() && log.front().rfind("open runs", 0) == 0) log.erase(log.begin());
        EXPECT_EQ(log, c.log);
        db->owner.runningMode = 0;
    }
}

TEST_F(BucketIndexTest, TheKernelClassesOfTheBootstrapDictionaryKeepTheirExtents) {
    OdClassDict bootstrap;
    ASSERT_EQ(OdBuildMemoryDictionary(bootstrap), 0);
    db->admin->SetDictionary(&bootstrap);
    struct Case {
        const char* what;
        uint16_t flags;
        const char* created;
    };
    const Case cases[] = {
        {"plain names", 0x0000, "create OdObjId 4 20 0"},
        {"names by class", 0x0001, "create _00079_OdUser 4 20 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db->admin->SetFlags(c.flags);
        OdBucket* found = nullptr;
        ASSERT_EQ(db->admin->GetObjectManager()->GetBucket(OdClassId(79, 0), found, 1), 0);
        auto* bucket = dynamic_cast<OdLocalBucket*>(found);
        ASSERT_NE(bucket, nullptr);
        EXPECT_EQ(bucket->GetIdxSpecs(-1, 1), nullptr);
        OdIndexSpec* extent = bucket->GetIdxSpecs(OdEXTENT_INDEX, 1);
        ASSERT_NE(extent, nullptr);
        EXPECT_TRUE(extent->IsValid());
        EXPECT_EQ(Log().back(), c.created);
        OdRef user(OdObjId(0, 1), 0, OdClassId(79, 0));
        EXPECT_EQ(bucket->StoreObjRef(user, 0), 0);
        EXPECT_EQ(bucket->RefreshObjRef(user, 0), 0);
        ASSERT_EQ(db->admin->GetObjectManager()->CloseBuckets(), 0);
    }
    EXPECT_EQ(db->Close(), 0);  // the buckets go before the dictionary
}

TEST_F(BucketIndexTest, TwoThreadsAskingForTheExtentOpenItOnce) {
    db->AddClass(123, "Barrier");
    ASSERT_NE(db->base.GetThreadMgr(), nullptr);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        OdLocalBucket* bucket = db->Bucket(123);
        std::atomic<int> ready{0};
        OdIndexSpec* seen[2] = {};
        auto body = [&](int i) {
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            seen[i] = bucket->GetIdxSpecs(OdEXTENT_INDEX, 1);
        };
        std::thread a(body, 0), b(body, 1);
        a.join();
        b.join();
        ASSERT_NE(seen[0], nullptr);
        EXPECT_TRUE(seen[0]->IsValid());
        EXPECT_EQ(seen[0], seen[1]);
        int opened = 0;
        for (const std::string& line : Log())
            if (line.rfind("create OdObjId", 0) == 0 || line == "open OdObjId") ++opened;
        EXPECT_EQ(opened, 1);
        ASSERT_EQ(db->admin->GetObjectManager()->CloseBuckets(), 0);
        Log();
    }
}

TEST_F(BucketIndexTest, AClassWithoutExtentOpensNothing) {
    OdMetaPersClass* cls = db->AddClass(124, "Sketch");
    cls->classattr |= 0x0004;
    OdLocalBucket* bucket = db->Bucket(124);
    EXPECT_EQ(bucket->OpenIndexesCreate(), 0);
    EXPECT_EQ(bucket->IsIndexFileOpened(), 0);
    EXPECT_FALSE(bucket->GetIdxSpecs(OdEXTENT_INDEX, 1)->IsValid());
    EXPECT_EQ(Log(), Lines{});
    OdRef ref(OdObjId(0, 9), 0, OdClassId(124, 1));
    EXPECT_EQ(bucket->StoreObjRef(ref, 0), OdERR_NO_INDEX);
}

TEST_F(BucketIndexTest, AnExtentThatCannotBeOpenedGivesItsServiceBackAndIsTriedAgain) {
    db->AddClass(123, "Barrier");
    // The service refuses the index: the opening fails and leaves the placeholder.
    setenv("ODCORE_TEST_OPENRESULT", "-5101", 1);
    OdLocalBucket* bucket = db->Bucket(123);
    EXPECT_EQ(bucket->OpenIndexes(), -5101);
    EXPECT_EQ(bucket->IsIndexOpened(OdEXTENT_INDEX), 0);
    EXPECT_EQ(bucket->IsIndexFileOpened(), 1);
    EXPECT_EQ(db->admin->IsIndexSessionOpen(ziv), 0);
    // The extent operations try to open it themselves, and fail alike while it is refused.
    OdRef ref(OdObjId(0, 9), 0, OdClassId(123, 1));
    EXPECT_EQ(bucket->StoreObjRef(ref, 0), OdERR_NO_INDEX);
    EXPECT_EQ(bucket->DeleteObjRef(ref), OdERR_NO_INDEX);
    EXPECT_EQ(bucket->RefreshObjRef(ref, 0), OdERR_NO_INDEX);
    EXPECT_EQ(db->admin->IsIndexSessionOpen(ziv), 0);
    unsetenv("ODCORE_TEST_OPENRESULT");
    float estimate = -1;
    unsigned short flags = 0;
    EXPECT_EQ(bucket->EvaluateIndex(0, OdT_INT, flags, nullptr, 0, 10, nullptr, estimate),
              OdERR_NO_INDEX);
    // The next use tries again.
    EXPECT_TRUE(bucket->GetIdxSpecs(OdEXTENT_INDEX, 1)->IsValid());
    EXPECT_EQ(db->admin->IsIndexSessionOpen(ziv), 1);
    EXPECT_EQ(bucket->StoreObjRef(ref, 0), 0);
}

TEST_F(BucketIndexTest, ExtentEntriesGoInComeOutAndRefreshTheClassIdentity) {
    db->AddClass(123, "Barrier");
    OdLocalBucket* bucket = db->Bucket(123);
    ASSERT_EQ(bucket->OpenIndexes(), 0);
    Log();
    OdRef stored(OdObjId(0, 77), 0, OdClassId(123, 5));
    ASSERT_EQ(bucket->StoreObjRef(stored, 0), 0);
    EXPECT_EQ(bucket->GetNum(OdEXTENT_INDEX), 1);

    // The reference takes the class identity stored with the object.
    OdRef asked(OdObjId(0, 77), 0, OdClassId(123, 1));
    ASSERT_EQ(bucket->RefreshObjRef(asked, 0), 0);
    EXPECT_EQ(asked.GetClassId(), OdClassId(123, 5));

    // A second entry of the object is refused while no reorganisation runs.
    EXPECT_EQ(bucket->StoreObjRef(stored, 0), OdERR_KEY_IN_UNIQUE);

    ASSERT_EQ(bucket->DeleteObjRef(stored), 0);
    EXPECT_EQ(bucket->RefreshObjRef(asked, 0), -2017);
    EXPECT_EQ(bucket->DeleteObjRef(stored), -2017);
    EXPECT_EQ(Log(), (Lines{"insert OdObjId", "search OdObjId", "insert OdObjId",
                            "delete OdObjId", "search OdObjId", "delete OdObjId"}));
}

TEST_F(BucketIndexTest, AKnownKeyCountsAsEnteredOnlyWhileThisDatabasesReorganisationRuns) {
    db->AddClass(123, "Barrier");
    Database other(Path("other"), "others");
    ASSERT_EQ(other.Create(), 0);
    ASSERT_EQ(other.Open(), 0);
    other.admin->SetFlags(other.admin->GetFlags() & ~0x0001);
    other.AddClass(123, "Barrier");
    OdLocalBucket* mine = db->Bucket(123);
    OdLocalBucket* theirs = other.Bucket(123);
    ASSERT_EQ(mine->OpenIndexes(), 0);
    ASSERT_EQ(theirs->OpenIndexes(), 0);
    OdRef ref(OdObjId(0, 5), 0, OdClassId(123, 1));
    ASSERT_EQ(mine->StoreObjRef(ref, 0), 0);
    ASSERT_EQ(theirs->StoreObjRef(ref, 0), 0);

    db->admin->SetReorganisationRunning(true);
    EXPECT_EQ(mine->StoreObjRef(ref, 0), 0);
    EXPECT_EQ(theirs->StoreObjRef(ref, 0), OdERR_KEY_IN_UNIQUE) << "another database";
    db->admin->SetReorganisationRunning(false);
    EXPECT_EQ(mine->StoreObjRef(ref, 0), OdERR_KEY_IN_UNIQUE);
    EXPECT_EQ(other.Close(), 0);
}

TEST_F(BucketIndexTest, DuringAnIndexUpdateOnlyIndexesBeingRebuiltAreMaintained) {
    OdMetaPersClass* cls = db->AddClass(123, "Barrier");
    ASSERT_EQ(cls->AppendIdxDesc(new OdIndexDesc()), 0);
    AddIndexPath(cls, cls, 1, "NameIdx", "ZIV-Index-Service");
    OdLocalBucket* bucket = db->Bucket(123);
    RoutePathsTo(bucket);
    ASSERT_EQ(bucket->OpenIndexes(), 0);
    ASSERT_NE(bucket->GetIdxSpecs(1, 1), nullptr);
    ASSERT_EQ(bucket->IsIndexOpened(1), 1);
    char key[] = "Wall";
    char data[14] = {};
    ASSERT_EQ(bucket->InsertIndex(1, 4, key, 14, data), 0);
    Log();

    db->owner.runningMode = OdRUN_UPDATE;
    OdRef ref(OdObjId(0, 5), 0, OdClassId(123, 1));
    // Neither index is being rebuilt: inserts and deletes do nothing.
    EXPECT_EQ(bucket->StoreObjRef(ref, 0), 0);
    EXPECT_EQ(bucket->InsertIndex(1, 4, key, 14, data), 0);
    EXPECT_EQ(bucket->DeleteIndex(1, 4, key, 14, data), 0);
    EXPECT_EQ(Log(), Lines{});
    // Flag 0x04 enters the object all the same.
    EXPECT_EQ(bucket->StoreObjRef(ref, 0x04), 0);
    EXPECT_EQ(Log(), Lines{"insert OdObjId"});
    // The extent being rebuilt: deletes from any index go through, inserts only where the
    // index itself is rebuilt.
    bucket->GetIdxSpecs(OdEXTENT_INDEX, 1)->stateWord |= OdINDEX_STATE_REBUILD;
    EXPECT_EQ(bucket->InsertIndex(1, 4, key, 14, data), 0);
    EXPECT_EQ(bucket->DeleteIndex(1, 4, key, 14, data), 0);
    EXPECT_EQ(Log(), Lines{"delete 00123_NameIdx"});
    bucket->GetIdxSpecs(1, 1)->stateWord |= OdINDEX_STATE_REBUILD;
    EXPECT_EQ(bucket->InsertIndex(1, 4, key, 14, data), 0);
    EXPECT_EQ(Log(), Lines{"insert 00123_NameIdx"});
    db->owner.runningMode = 0;
}

TEST_F(BucketIndexTest, MemberIndexesOpenOnFirstUseThroughTheirPaths) {
    OdMetaPersClass* cls = db->AddClass(123, "Barrier");
    ASSERT_EQ(cls->AppendIdxDesc(new OdIndexDesc()), 0);
    OdIndexTypeMP* path = AddIndexPath(cls, cls, 1, "NameIdx", "ZIV-Index-Service");
    OdLocalBucket* bucket = db->Bucket(123);
    RoutePathsTo(bucket);
    // Operations on an index not open yet do not open it.
    char key[] = "Wall";
    char data[14] = {};
    EXPECT_EQ(bucket->InsertIndex(1, 4, key, 14, data), OdERR_NO_INDEX);
    EXPECT_EQ(Log(), Lines{});
    EXPECT_EQ(bucket->FindIdxEntry(1), path);
    EXPECT_EQ(bucket->FindIdxEntry(OdEXTENT_INDEX), nullptr);
    EXPECT_EQ(bucket->FindIdxEntry(2), nullptr);

    OdIndexSpec* spec = bucket->GetIdxSpecs(1, 1);
    ASSERT_NE(spec, nullptr);
    EXPECT_TRUE(spec->IsValid());
    EXPECT_EQ(spec->tag, 0);
    EXPECT_EQ(Log(), (Lines{"open runs", "open 00123_NameIdx missing",
                            "create 00123_NameIdx 14 10 4"}));
    EXPECT_EQ(bucket->GetIdxSpecs(1, 1), spec);
    EXPECT_EQ(Log(), Lines{});
    EXPECT_EQ(bucket->InsertIndex(1, 4, key, 14, data), 0);
    OdSimpleIndexDataStream keys(0, key, 4);
    OdSimpleIndexDataStream values(0, data, 14);
    EXPECT_EQ(bucket->DeleteIndex(1, &keys, values), 0);
    EXPECT_EQ(bucket->DeleteIndex(1, &keys, values), -2017);
    EXPECT_EQ(Log(), (Lines{"insert 00123_NameIdx", "delete 00123_NameIdx",
                            "delete 00123_NameIdx"}));
    // An id the table does not reach grows it when the path opens there.
    OdIndexTypeMP* late = AddIndexPath(cls, cls, 3, "CityIdx", "ZIV-Index-Service");
    short id = 3;
    ASSERT_EQ(bucket->OpenIndexTree(OdString("00123_CityIdx"), ziv, late, id, 1), 0);
    EXPECT_EQ(bucket->IsIndexOpened(3), 1);
    EXPECT_EQ(bucket->IsIndexOpened(2), 0);
    EXPECT_EQ(bucket->GetIdxSpecs(2, 1), bucket->GetIdxSpecs(2, 0)) << "no path has id 2";
    EXPECT_FALSE(bucket->GetIdxSpecs(2, 0)->IsValid());

    // Closing gives every open spec back; placeholders are not handed to the service.
    Log();
    EXPECT_EQ(bucket->CloseIndexes(), 0);
    EXPECT_EQ(Log(), (Lines{"close 00123_NameIdx", "close 00123_CityIdx"}));
    EXPECT_EQ(bucket->IsIndexOpened(1), 0);
    EXPECT_EQ(bucket->CloseIndexes(), 0);
    EXPECT_EQ(Log(), Lines{});
}

TEST_F(BucketIndexTest, ALogicalIdIsFoundByTheFormedNameAndTheService) {
    OdMetaPersClass* cls = db->AddClass(123, "Barrier");
    OdMetaPersClass* base = db->AddClass(99, "Structure");
    AddIndexPath(cls, cls, 1, "NameIdx", "ZIV-Index-Service");
    AddIndexPath(cls, base, 2, "HeightIdx", "ZIV-Index-Service");  // inherited from class 99
    AddIndexPath(cls, cls, 3, "TextIdx", "verity");
    OdLocalBucket* bucket = db->Bucket(123);
    struct Case {
        const char* name;
        const char* service;
        int result;
        short id;
    };
    const Case cases[] = {
        {"00123_NameIdx", "ZIV-Index-Service", 0, 1},
        {"xxxxx_NameIdx", "ZIV-Index-Service", 0, 1},  // the prefix is not compared
        {"00123_TextIdx", "verity", 0, 3},
        {"00123_TextIdx", "ZIV-Index-Service", OdERR_NO_INDEX, -1},
        {"00099_HeightIdx", "ZIV-Index-Service", OdERR_NO_INDEX, -1},  // another owner
        {"00123_Name", "ZIV-Index-Service", OdERR_NO_INDEX, -1},
        {"NameIdx", "ZIV-Index-Service", OdERR_NO_INDEX, -1},  // shorter than the prefix
        {"", "", OdERR_NO_INDEX, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        short id = 77;
        EXPECT_EQ(bucket->GetLogicalIndexId(OdString(c.name), OdString(c.service), id), c.result);
        EXPECT_EQ(id, c.id);
    }
}

TEST_F(BucketIndexTest, TheKeyLimitComesFromTheServiceOfTheIndex) {
    db->AddClass(123, "Barrier");
    OdLocalBucket* bucket = db->Bucket(123);
    // The service answers no status record: the default.
    EXPECT_EQ(bucket->GetMaxKeyLength(OdEXTENT_INDEX), 254);
    setenv("ODCORE_TEST_MAXKEY", "120", 1);
    EXPECT_EQ(bucket->GetMaxKeyLength(OdEXTENT_INDEX), 120);
    EXPECT_EQ(bucket->GetMaxKeyLength(-1), 254);
    // The seam of the index definitions asks the administration the same way; an empty
    // service name is the built-in service.
    unsigned short limit = 0;
    EXPECT_EQ(OdIndexServiceKeyLimit(db->admin.get(), OdString(""), limit), 0);
    EXPECT_EQ(limit, 120);
    limit = 0;
    EXPECT_EQ(OdIndexServiceKeyLimit(db->admin.get(), OdString("unlisted"), limit), -5109);
    EXPECT_EQ(limit, 0);
    EXPECT_EQ(OdIndexServiceKeyLimit(nullptr, ziv, limit), OdERR_NO_DATABASE);
}

TEST_F(BucketIndexTest, TheEstimateAsksTheIndexOrTheTypeManager) {
    db->AddClass(123, "Barrier");
    OdLocalBucket* bucket = db->Bucket(123);
    ASSERT_EQ(bucket->OpenIndexes(), 0);
    float estimate = -1;
    unsigned short flags = 0x0001;
    int32_t value = 5;
    EXPECT_EQ(bucket->EvaluateIndex(OdEXTENT_INDEX, OdT_INT, flags, &value, 4, 40, nullptr,
                                    estimate),
              0);
    EXPECT_FLOAT_EQ(estimate, 20.0f);
    EXPECT_EQ(flags, 0x0101) << "the service's compare flags come back";

    // Without an index: the open bounds take the compare flags.
    OdIdxBounds bounds;
    bounds.lowerOp = 0;
    bounds.upperOp = 0;
    flags = 0x0007;
    EXPECT_EQ(bucket->EvaluateIndex(-1, OdT_INT, flags, &value, 4, 40, &bounds, estimate), 0);
    EXPECT_EQ(bounds.lowerOp & 0x0002, 0);
    EXPECT_EQ(bounds.upperOp & 0x0004, 0);
}

TEST_F(BucketIndexTest, ServicesJoinAndLeaveTheCurrentTransactionAndTheExtentServiceIsReleased) {
    OdMetaPersClass* cls = db->AddClass(123, "Barrier");
    ASSERT_EQ(cls->AppendIdxDesc(new OdIndexDesc()), 0);
    AddIndexPath(cls, cls, 1, "NameIdx", "ZIV-Index-Service");
    OdLocalBucket* bucket = db->Bucket(123);
    RoutePathsTo(bucket);
    RecordingResource& resource = db->transaction.resource;
    ASSERT_EQ(bucket->OpenIndexes(), 0);
    ASSERT_EQ(resource.added.size(), 1u) << "the session's registration";
    OdIndexService* service = bucket->GetIndexService(OdEXTENT_INDEX);
    ASSERT_NE(service, nullptr);

    // Only open indexes join; leaving opens the rest first.
    resource.added.clear();
    EXPECT_EQ(bucket->JoinIndexServices(), 0);
    EXPECT_EQ(resource.added, std::vector<OdTransactionalService*>{service});
    EXPECT_EQ(bucket->LeaveIndexServices(), 0);
    EXPECT_EQ(resource.removed, (std::vector<OdTransactionalService*>{service, service}));
    EXPECT_EQ(bucket->IsIndexOpened(1), 1);

    // Closing the index file gives the extent back and closes the service's session.
    Log();
    resource.removed.clear();
    EXPECT_EQ(bucket->CloseIndexFile(), 0);
    EXPECT_EQ(bucket->IsIndexOpened(OdEXTENT_INDEX), 0);
    EXPECT_EQ(db->admin->IsIndexSessionOpen(ziv), 0);
    EXPECT_EQ(resource.removed, std::vector<OdTransactionalService*>{service});
    EXPECT_EQ(Log(), (Lines{"close OdObjId", "close"}));
}

TEST_F(BucketIndexTest, ServicesAnswerANullSpecificationAsInvalid) {
    db->AddClass(123, "Barrier");
    OdLocalBucket* bucket = db->Bucket(123);
    ASSERT_EQ(bucket->OpenIndexes(), 0);
    OdIndexService* service = bucket->GetIndexService(OdEXTENT_INDEX);
    ASSERT_NE(service, nullptr);
    OdIndexSpec* none = nullptr;
    EXPECT_EQ(service->CloseIndex(none), OdERR_INDEX_SPEC);
}

#endif  // ODCORE_TEST_MODULE_DIR

}  // namespace

namespace {

#ifdef ODCORE_TEST_MODULE_DIR

TEST_F(BucketIndexTest, AnIndexEntryIsUsableOnlyWithAPositionalOrStreamService) {
    OdMetaPersClass* cls = db->AddClass(123, "Barrier");
    for (int i = 0; i < 2; ++i) ASSERT_EQ(cls->AppendIdxDesc(new OdIndexDesc()), 0);
    // The test service of this fixture is a stub service: neither positional nor a stream.
    OdIndexTypeMP* named = AddIndexPath(cls, cls, 1, "NameIdx", "ZIV-Index-Service");
    // "verity" has no library here: its index has no service.
    OdIndexTypeMP* text = AddIndexPath(cls, cls, 2, "TextIdx", "verity");
    OdLocalBucket* bucket = db->Bucket(123);
    RoutePathsTo(bucket);
    auto* unused = new OdIdxMemberEntry();  // an entry no index path of the class was made from
    entries.push_back(unused);
    struct Case {
        const char* what;
        OdIdxEntry* entry;
        int result;
    };
    const Case cases[] = {
        {"a stub service", named->GetIdxEntry(), OdERR_INDEX_SERVICE_LOAD},
        {"an index without service", text->GetIdxEntry(), OdERR_INDEX_SERVICE_INVALID},
        {"an entry without index path", unused, OdERR_INDEX_SERVICE_INVALID},
        {"no entry", nullptr, OdERR_INDEX_SERVICE_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bucket->CheckIndexService(c.entry), c.result);
    }
    EXPECT_EQ(bucket->IsIndexOpened(1), 1) << "the index was opened to be asked";
}

#endif

// The access-rights records of a bucket: kept in order, found by client, and counted when the
// rights depend on an object's content.
TEST(BucketRightsTest, RecordsComeAndGoWithTheirClients) {
    OdLocalBucket bucket(nullptr, nullptr, nullptr, nullptr, 0);
    auto* plain = new OdClientClassRight(11, 0x7);
    auto* byContent = new OdClientClassRight(12, 0x1, new OdClientAttrRight(nullptr, 0x6));
    auto* again = new OdClientClassRight(11, 0x1);  // a second record of client 11
    bucket.AddClientRights(plain);
    bucket.AddClientRights(byContent);
    bucket.AddClientRights(again);
    EXPECT_EQ(bucket.GetExclusiveRights(), 1);
    EXPECT_EQ(bucket.GetClientRights(), plain);
    EXPECT_EQ(bucket.FindClientRights(11), plain) << "the first record of the client";
    EXPECT_EQ(bucket.FindClientRights(12), byContent);
    EXPECT_EQ(bucket.FindClientRights(13), nullptr);

    struct Step {
        uint32_t client;
        OdClientClassRight* nowFound;
        uint16_t exclusive;
    };
    const Step steps[] = {
        {13, nullptr, 1},  // a client without a record changes nothing
        {12, nullptr, 0},  // its rights query lowers the count
        {12, nullptr, 0},  // never below 0
        {11, again, 0},    // the first record goes, the second is found now
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("remove client " + std::to_string(step.client));
        bucket.RemoveClientRights(step.client);
        EXPECT_EQ(bucket.FindClientRights(step.client), step.nowFound);
        EXPECT_EQ(bucket.GetExclusiveRights(), step.exclusive);
    }
    EXPECT_EQ(bucket.GetClientRights(), again);
    // The bucket deletes what is left (the sanitizer sees a leak otherwise).
}

}  // namespace
