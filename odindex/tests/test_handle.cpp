// The index service end to end through a database handle: a database is created and opened
// through the kernel, which loads this library as its index service; an index is opened through
// the bucket of the root class and used inside shadow transactions, then the database is closed
// and opened again.

#include "idxtest.h"

#include <odcore/odbase.h>
#include <odcore/odbucket.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexservice.h>
#include <odcore/odindexstream.h>
#include <odcore/odinit.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmgr.h>
#include <odcore/odparams.h>
#include <odcore/odtransres.h>

#include <odtypes/odobjid.h>

#include <odindex/odbplustree.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A key of one 32-bit unsigned number.
class NumberPath : public OdIndexTypeMP {
public:
    NumberPath() : OdIndexTypeMP(nullptr, nullptr, 0, nullptr) { fixedLength = 4; }
    char GetTypeCode() override { return OdT_DWORD; }
};

// A handle that only names the database directory, for a service session of its own.
class DirectoryBase : public OdBase {
public:
    explicit DirectoryBase(const std::string& physical) {
        physicalName = OdString(physical.c_str());
        logicalName = OdString("runs");
        logicalDictName = OdString("dict");
    }
};

// In a process of its own, without the kernel: the index file of the database directory holds
// the extent index of the root class, which opening the database made, and "numbers" with
// count entries. The exit code says which step failed.
int CheckIndexFileInChild(const std::string& dbDir, int32_t count) {
    const pid_t child = ::fork();
    if (child == 0) {
        OdBPlusTreeIndexService service;
        DirectoryBase db(dbDir);
        OdIndexSessionContext context;
        context.database = &db;
        int code = service.OpenSession(&context) == 0 ? 0 : 1;
        NumberPath path;
        OdIndexOpenContext open;
        open.memberPath = &path;
        OdIndexSpec* numbers = nullptr;
        OdIndexSpec* extent = nullptr;
        if (code == 0 && service.OpenIndex(OdString("numbers"), &open, numbers) != 0) code = 2;
        if (code == 0 && service.GetNum(numbers) != count) code = 3;
        if (code == 0 && service.OpenIndex(OdString("_00000_OdObject"), &open, extent) != 0)
            code = 4;
        if (numbers) service.CloseIndex(numbers);
        if (extent) service.CloseIndex(extent);
        service.CloseSession(nullptr);
        std::_Exit(code);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class HandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string config = dir.File("odax.cfg");
        std::ofstream(config).flush();
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
        ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
        root = *OdRoot::RootCell();
        ASSERT_NE(root, nullptr);
        fs::create_directories(dir.File("dbs"));
        Set("createAllIndexes", "0");
        Set("defaultDatabasePath", dir.File("dbs").c_str());
        // The kernel's end destroys the dictionary the handles were opened with.
        dict = new OdClassDict();
        ASSERT_EQ(OdBuildMemoryDictionary(*dict), 0);
    }
    void TearDown() override {
        while (DeinitODAX() > 0) {
        }
    }
    void Set(const char* key, const char* value) {
        ASSERT_EQ(root->GetConfig()->Set(OdString(key), OdString(value), nullptr), 0);
    }

    // The bucket of the root class of the open database.
    OdLocalBucket* RootBucket(OdBase& handle) {
        OdBucket* bucket = nullptr;
        if (!handle.GetMgr() || handle.GetMgr()->GetBucket(OdClassId(0, 0), bucket, 0) != 0)
            return nullptr;
        return dynamic_cast<OdLocalBucket*>(bucket);
    }

    // The service's count of the index (pending changes included).
    int32_t Count(OdLocalBucket* bucket) {
        OdIndexService* service = bucket->GetIndexService(kId);
        OdIndexSpec* spec = bucket->GetIdxSpecs(kId, 0);
        return service && spec ? service->GetNum(spec) : -1;
    }
    int Insert(OdLocalBucket* bucket, uint32_t key) {
        uint8_t datum[14] = {};
        std::memcpy(datum, &key, 4);
        return bucket->InsertIndex(kId, 4, &key, sizeof datum, datum);
    }
    // SearchKey of the index's service: 0 when the key is seen.
    int Find(OdLocalBucket* bucket, uint32_t key) {
        OdIndexService* service = bucket->GetIndexService(kId);
        OdIndexSpec* spec = bucket->GetIdxSpecs(kId, 0);
        if (!service || !spec) return -1;
        OdSimpleIndexDataStream stream(0, &key, 4);
        OdRef found;
        return service->SearchKey(spec, &stream, found);
    }

    static constexpr short kId = 1;
    IdxTempDir dir;
    OdRoot* root = nullptr;
    OdClassDict* dict = nullptr;
};

TEST_F(HandleTest, KeysOfAShadowTransactionThroughTheBucketSurviveReopening) {
    {
        OdBase handle;
        ASSERT_EQ(handle.Connect(OdString("")), 0);
        ASSERT_EQ(handle.Create(OdString("runs"), 0, 0, nullptr), 0);
        handle.OwnTransaction();
        OdLocalBucket* bucket = RootBucket(handle);
        ASSERT_NE(bucket, nullptr);
        NumberPath path;
        short id = kId;
        ASSERT_EQ(bucket->OpenIndexTree(OdString("numbers"), OdString("ZIV-Index-Service"), &path,
                                        id, 1),
                  0);
        ASSERT_EQ(bucket->IsIndexOpened(kId), 1);
        // Inside the transaction the keys are pending: seen by its searches, not in the tree.
        ASSERT_EQ(handle.BeginTransaction(), 1);
        ASSERT_TRUE(handle.CurrentTransactionResource()->IsShadow());
        for (uint32_t key : {10u, 20u, 30u}) ASSERT_EQ(Insert(bucket, key), 0);
        for (uint32_t key : {10u, 20u, 30u}) EXPECT_EQ(Find(bucket, key), 0) << key;
        EXPECT_NE(Find(bucket, 40), 0);
        EXPECT_EQ(Count(bucket), 3);
        ASSERT_EQ(handle.CommitTransaction(), 0);
        // Committing drops what was pending; the lasting entries are written at level 0.
        EXPECT_NE(Find(bucket, 10), 0);
        for (uint32_t key : {10u, 20u, 30u}) ASSERT_EQ(Insert(bucket, key), 0);
        // An aborted transaction leaves nothing behind.
        ASSERT_EQ(handle.BeginTransaction(), 1);
        ASSERT_EQ(Insert(bucket, 50), 0);
        EXPECT_EQ(Find(bucket, 50), 0);
        ASSERT_EQ(handle.AbortTransaction(), 0);
        EXPECT_NE(Find(bucket, 50), 0);
        EXPECT_EQ(handle.Close(), 0);
    }
    EXPECT_TRUE(fs::exists(dir.File("dbs/runs/objects.idx")));
    EXPECT_EQ(CheckIndexFileInChild(dir.File("dbs/runs"), 3), 0);
    OdBase handle;
    ASSERT_EQ(handle.Connect(OdString("")), 0);
    ASSERT_EQ(handle.Open(OdString("runs"), 0, dict, 0), 0);
    handle.OwnTransaction();
    OdLocalBucket* bucket = RootBucket(handle);
    ASSERT_NE(bucket, nullptr);
    NumberPath path;
    short id = kId;
    ASSERT_EQ(bucket->OpenIndexTree(OdString("numbers"), OdString("ZIV-Index-Service"), &path, id,
                                    0),
              0);
    for (uint32_t key : {10u, 20u, 30u}) EXPECT_EQ(Find(bucket, key), 0) << key;
    EXPECT_NE(Find(bucket, 50), 0);
    EXPECT_EQ(Count(bucket), 3);
    EXPECT_EQ(handle.Close(), 0);
}

}  // namespace
