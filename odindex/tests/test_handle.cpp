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

#include <csignal>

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

// A process storing keys through the kernel in durable file transactions is killed; the next
// open of the database replays the log, and the index, at its open, the operations logged for
// it (an index of unique keys; one with duplicates logs node images): every answered commit's
// keys are there, those of the one in flight whole or not at all, and nothing else.
TEST_F(HandleTest, KeysOfCommitsAnsweredBeforeAKillAreThereAfterTheNextOpen) {
    Set("recoveryFile", "1");
    for (const uint8_t keyFlags : {uint8_t{0}, uint8_t{OdIDXMP_DUPLICATES}}) {
        const std::string name = keyFlags ? "dups" : "unique";
        SCOPED_TRACE(name);
        NumberPath path;
        path.keyFlags = keyFlags;
        auto openIndex = [&](OdBase& handle, int create) {
            OdLocalBucket* bucket = RootBucket(handle);
            short id = kId;
            return bucket && bucket->OpenIndexTree(OdString("numbers"), OdString("ZIV-Index-Service"),
                                                   &path, id, create) == 0
                       ? bucket
                       : nullptr;
        };
        {
            OdBase handle;
            ASSERT_EQ(handle.Connect(OdString("")), 0);
            ASSERT_EQ(handle.Create(OdString(name.c_str()), 0, 0, nullptr), 0);
            ASSERT_NE(openIndex(handle, 1), nullptr);
            EXPECT_EQ(handle.Close(), 0);
        }
        auto keysOf = [](uint32_t t) {
            std::vector<uint32_t> keys;
            for (uint32_t i = 0; i < 100; ++i) keys.push_back(t * 1000 + (i * 37) % 100);
            return keys;
        };
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            OdBase handle;
            if (handle.Connect(OdString("")) != 0 || handle.Open(OdString(name.c_str()), 0, dict, 0) != 0)
                std::_Exit(2);
            OdLocalBucket* bucket = openIndex(handle, 0);
            TransactionManager* files = handle.InternalTransaction();
            if (!bucket || !files) std::_Exit(3);
            for (uint32_t t = 1;; ++t) {
                if (files->Begin(0) != 1) std::_Exit(4);
                for (uint32_t key : keysOf(t))
                    if (Insert(bucket, key) != 0) std::_Exit(5);
                if (files->Commit(0) != 0) std::_Exit(6);
                if (::write(fds[1], &t, sizeof t) != sizeof t) std::_Exit(7);
            }
        }
        ::close(fds[1]);
        uint32_t answered = 0, note = 0;
        while (answered < 5 && ::read(fds[0], &note, sizeof note) == sizeof note) answered = note;
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        while (::read(fds[0], &note, sizeof note) == sizeof note) answered = note;
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
        ASSERT_GE(answered, 5u);

        OdBase handle;
        ASSERT_EQ(handle.Connect(OdString("")), 0);
        ASSERT_EQ(handle.Open(OdString(name.c_str()), 0, dict, 0), 0);
        OdLocalBucket* bucket = openIndex(handle, 0);
        ASSERT_NE(bucket, nullptr);
        const int32_t count = Count(bucket);
        ASSERT_TRUE(count == int32_t(100 * answered) || count == int32_t(100 * (answered + 1))) << count;
        const uint32_t present = static_cast<uint32_t>(count / 100);
        for (uint32_t t = 1; t <= present + 1; ++t)
            for (uint32_t key : keysOf(t)) EXPECT_EQ(Find(bucket, key) == 0, t <= present) << key;
        EXPECT_EQ(handle.Close(), 0);
    }
}

}  // namespace
