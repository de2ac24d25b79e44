// The administration object on a data file: id batches, collect phases, the kind of the file
// against the kind of the handle, the marks of interrupted maintenance and the rewrite targets.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odlockfile.h>
#include <odcore/oddblocation.h>
#include <odcore/odobjmgr.h>
#include <odcore/odrootblock.h>

#include "test_datafile_util.h"
#include "testutil.h"

#include <filesystem>

namespace {

// Tests the local administration object against a real data file in a temporary directory. SetUp
// creates a plain database and closes it, so a test starts from a file on disk and no open object.
// Tests then open the file through OdLocalAdmin, or change its root flags through OdRootBlock and
// check how the next open answers. Flags saved in the root block outlive a handle, while the
// runningMode of an OdDataFileOwner carries the request into an open and the failure mark out of
// it, so many tests configure a fresh owner for an open.
class AdminTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Configure(owner);
        OdLocalAdmin admin(&owner, nullptr);
        ASSERT_EQ(admin.OpenDataFile(1, 0), 0);
        // A plain database names its dictionary; a file without one counts as a dictionary.
        ASSERT_EQ(admin.GetRootBlock()->SetDictionary(OdString("schema"), OdString()), 0);
        ASSERT_EQ(admin.GetRootBlock()->Save(), 0);
        ASSERT_EQ(admin.Close(), 0);
    }
    void Configure(OdDataFileOwner& o) {
        o.logicalName = OdString("runs");
        o.physicalName = OdString(Path("db").c_str());
    }
    // Rewrites the root flags of the data file: set bits, clear bits.
    void MarkFile(uint16_t set, uint16_t clear = 0) {
        // The root block is opened directly, without an administration object, because
        // OdLocalAdmin refuses files with maintenance marks or of the wrong kind.
        OdDataFileOwner o;
        Configure(o);
        OdRootBlock root(&o);
        ASSERT_EQ(root.Open(0), 0);
        // Clearing comes before setting, so a bit named in both masks ends up set. The kind test
        // relies on this: it clears both kind bits and sets OdROOT_DICTIONARY in one call.
        root.flags = static_cast<uint16_t>((root.flags & ~clear) | set);
        ASSERT_EQ(root.Save(), 0);
        ASSERT_EQ(root.Close(), 0);
    }
    uint16_t FileFlags() {
        OdDataFileOwner o;
        Configure(o);
        OdRootBlock root(&o);
        EXPECT_EQ(root.Open(0), 0);
        uint16_t f = root.flags;
        root.Close();
        return f;
    }
    int OpenWith(OdDataFileOwner& o) {
        OdLocalAdmin admin(&o, nullptr);
        int r = admin.OpenDataFile(0, 0);
        // A refused open is not closed; its trace stays in o.runningMode, which the caller can
        // read afterwards.
        if (r >= 0) admin.Close();
        return r;
    }

    OdDataFileOwner owner;
};

TEST_F(AdminTest, IdsComeInBatchesAndCloseKeepsTheUnusedOnes) {
    OdLocalAdmin admin(&owner, nullptr);
    ASSERT_EQ(admin.OpenDataFile(0, 0), 0);
    EXPECT_EQ(admin.GetState(), 2);
    const OdObjId first = admin.GetNextSurr();
    EXPECT_NE(first.GetLow(), 0u);
    // A batch holds 100 ids; one is handed out, so 99 remain.
    EXPECT_EQ(admin.GetRemaining(), 99);
    OdObjId last = first;
    for (int i = 1; i < 10; ++i) last = admin.GetNextSurr();
    EXPECT_EQ(last.GetLow(), first.GetLow() + 9);
    ASSERT_EQ(admin.Close(), 0);

    OdLocalAdmin again(&owner, nullptr);
    ASSERT_EQ(again.OpenDataFile(0, 0), 0);
    // Ten ids of the batch were used, first to first + 9. Close put the mark in the root block at
    // first + 10, so the 90 unused ids are not lost.
    EXPECT_EQ(again.GetRootBlock()->nextObjId.GetLow(), first.GetLow() + 10);
    EXPECT_EQ(again.GetNextSurr().GetLow(), first.GetLow() + 10);
    // The 101st id of a batch fetches the next batch.
    for (int i = 1; i < 100; ++i) again.GetNextSurr();
    // One id before the loop and 99 in it use up the batch; the last was first + 109.
    EXPECT_EQ(again.GetRemaining(), 0);
    const uint32_t markBefore = again.GetRootBlock()->nextObjId.GetLow();
    EXPECT_EQ(again.GetNextSurr().GetLow(), first.GetLow() + 110);
    EXPECT_EQ(again.GetRootBlock()->nextObjId.GetLow(), markBefore + 100);
    ASSERT_EQ(again.Close(), 0);
}

TEST_F(AdminTest, BeforeInitIdsComeFromMemoryAndAreNeverNull) {
    OdLocalAdmin admin(&owner, nullptr);  // not opened: no file is touched
    // -1 means that no batch handling is running, as opposed to 0 for a used-up batch. Ids then
    // count up from 1 and the value stays -1.
    EXPECT_EQ(admin.GetRemaining(), -1);
    EXPECT_EQ(admin.GetNextSurr().GetLow(), 1u);
    EXPECT_EQ(admin.GetNextSurr().GetLow(), 2u);
    EXPECT_EQ(admin.GetRemaining(), -1);
    EXPECT_EQ(admin.GetRootBlock(), nullptr);
}

TEST_F(AdminTest, AFailedFetchGivesTheNullId) {
    OdLocalAdmin admin(&owner, nullptr);
    ASSERT_EQ(admin.OpenDataFile(0, 0), 0);
    ASSERT_EQ(admin.Close(), 0);  // the file is gone, the batch handling stays
    // No batch can be fetched from a closed file. GetNextSurr has no result code, so the failure
    // shows as the null id, both halves 0. An object that was never opened counts from memory
    // instead.
    const OdObjId id = admin.GetNextSurr();
    EXPECT_EQ(id.GetLow(), 0u);
    EXPECT_EQ(id.GetHigh(), 0u);
}

// One row of the kind table: what the handle claims to be, what the root flags of the file say,
// and the result of the open. fileFlags 0 sets neither kind bit, which is a plain database.
struct KindCase {
    const char* what;
    bool handleDictionary;
    bool handleMaster;
    uint16_t fileFlags;
    int expected;
};

TEST_F(AdminTest, KindOfTheFileAgainstTheKindOfTheHandle) {
    // Three kinds of file are crossed with three kinds of handle. The error names the kind of the
    // file, not of the handle: a dictionary file answers OdERR_OPENS_AS_DICTIONARY to a plain
    // handle and to a master handle alike.
    const KindCase cases[] = {
        {"plain through plain", false, false, 0, 0},
        {"plain through dictionary", true, false, 0, OdERR_OPENS_AS_PLAIN},
        {"plain through master", false, true, 0, OdERR_OPENS_AS_PLAIN},
        {"dictionary through plain", false, false, OdROOT_DICTIONARY, OdERR_OPENS_AS_DICTIONARY},
        {"dictionary through dictionary", true, false, OdROOT_DICTIONARY, 0},
        {"dictionary through master", false, true, OdROOT_DICTIONARY, OdERR_OPENS_AS_DICTIONARY},
        {"master through plain", false, false, OdROOT_MASTERDICT, OdERR_OPENS_AS_MASTER},
        {"master through dictionary", true, false, OdROOT_MASTERDICT, OdERR_OPENS_AS_MASTER},
        {"master through master", false, true, OdROOT_MASTERDICT, 0},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.what);
        MarkFile(c.fileFlags, OdROOT_DICTIONARY | OdROOT_MASTERDICT);
        OdDataFileOwner o;
        Configure(o);
        o.isDictionary = c.handleDictionary;
        o.isMasterDictionary = c.handleMaster;
        EXPECT_EQ(OpenWith(o), c.expected);
        // A failed open leaves OdRUN_OPENFAILED in the owner, so the owner is made anew for each
        // row.
        EXPECT_EQ((o.runningMode & OdRUN_OPENFAILED) != 0, c.expected < 0);
    }
}

TEST_F(AdminTest, InterruptedMaintenanceRefusesTheOrdinaryOpen) {
    MarkFile(OdROOT_REINDEX_OPEN);
    EXPECT_EQ(OpenWith(owner), OdERR_REINDEX_BROKEN);
    MarkFile(0, OdROOT_REINDEX_OPEN);

    MarkFile(OdROOT_UPDATE_OPEN);
    OdDataFileOwner plain;
    Configure(plain);
    EXPECT_EQ(OpenWith(plain), OdERR_UPDATE_BROKEN);
    OdDataFileOwner updating;
    Configure(updating);
    // The same mark does not stop a handle that announces an update, so the file stays reachable
    // for one.
    updating.runningMode = OdRUN_UPDATE;
    EXPECT_EQ(OpenWith(updating), 0);
    MarkFile(0, OdROOT_UPDATE_OPEN);

    MarkFile(OdROOT_REORG_OPEN);
    OdDataFileOwner reorg;
    Configure(reorg);
    EXPECT_EQ(OpenWith(reorg), OdERR_REORG_BROKEN);
    // The refusal does not take the mark away; the file stays marked until something clears it.
    EXPECT_NE(FileFlags() & OdROOT_REORG_OPEN, 0);
}

TEST_F(AdminTest, ABrokenReorganisationOfASingleFileAnswersOnce) {
    OdDataFileOwner single;
    single.logicalName = OdString("single");
    single.physicalName = OdString(Path("single.dat").c_str());
    {
        OdLocalAdmin admin(&single, nullptr);
        ASSERT_EQ(admin.OpenDataFile(1, OdBaseLocation::ExpectedFile), 0);
        ASSERT_EQ(admin.GetRootBlock()->SetDictionary(OdString("schema"), OdString()), 0);
        admin.GetRootBlock()->flags |= OdROOT_REORG_OPEN;
        ASSERT_EQ(admin.GetRootBlock()->Save(), 0);
        ASSERT_EQ(admin.Close(), 0);
    }
    OdLocalAdmin first(&single, nullptr);
    // For a single file the first open reports the broken run with a code of its own, and the
    // second open succeeds although the test clears no mark in between.
    EXPECT_EQ(first.OpenDataFile(0, OdBaseLocation::ExpectedFile), OdERR_REORG_BROKEN_RETRY);
    // The owner is reused, so what the failed open left in runningMode is cleared first.
    single.runningMode = 0;
    OdLocalAdmin second(&single, nullptr);
    EXPECT_EQ(second.OpenDataFile(0, OdBaseLocation::ExpectedFile), 0);
    EXPECT_EQ(second.Close(), 0);
}

// A reindex rebuilds in place and marks the file first; a reorganisation writes a new file and
// leaves the source unmarked until its run is complete.
TEST_F(AdminTest, AReindexMarksTheFileBeforeItStartsAReorgLeavesItAsItIs) {
    OdDataFileOwner reindex;
    Configure(reindex);
    reindex.runningMode = OdRUN_REWRITE | OdRUN_REINDEX;
    EXPECT_EQ(OpenWith(reindex), 0);
    EXPECT_NE(FileFlags() & OdROOT_REINDEX_OPEN, 0);
    MarkFile(0, OdROOT_REINDEX_OPEN);

    OdDataFileOwner reorg;
    Configure(reorg);
    reorg.runningMode = OdRUN_REWRITE;
    // OpenWith would close the object at once; here it stays open so that its second root block,
    // the rewrite target, can be looked at.
    OdLocalAdmin admin(&reorg, nullptr);
    ASSERT_EQ(admin.OpenDataFile(0, 0), 0);
    ASSERT_NE(admin.GetReorgRootBlock(), nullptr);
    const std::string target = admin.GetReorgRootBlock()->path.StrGet();
    EXPECT_EQ(std::filesystem::path(target).extension(), ".reo");
    EXPECT_TRUE(std::filesystem::exists(target));
    ASSERT_EQ(admin.Close(), 0);
    EXPECT_EQ(FileFlags() & OdROOT_REORG_OPEN, 0);
}

// Collect(mode, 1) opens a phase and Collect(mode, -1) ends one. Sync runs when the outermost
// phase of the mode ends, so nested phases cost one sync.
TEST_F(AdminTest, CollectPhasesNest) {
    struct CountingAdmin : OdLocalAdmin {
        using OdLocalAdmin::OdLocalAdmin;
        // Returns the running count, so the 1 that the last Collect answers shows that the result
        // of Sync is passed on.
        int Sync() override { return ++syncs; }
        int syncs = 0;
    } admin(&owner, nullptr);
    EXPECT_EQ(admin.Collect(1, -1), 0);  // no phase open: nothing
    EXPECT_EQ(admin.syncs, 0);
    admin.Collect(1, 1);
    admin.Collect(1, 1);
    EXPECT_EQ(admin.Collect(1, -1), 0);
    EXPECT_EQ(admin.syncs, 0);
    EXPECT_EQ(admin.Collect(2, -1), 0);  // another mode leaves it open
    EXPECT_EQ(admin.Collect(1, -1), 1);
    EXPECT_EQ(admin.syncs, 1);
}

TEST_F(AdminTest, NamesOfIndexFilesAndIndexes) {
    OdLocalAdmin plain(&owner, nullptr);
    OdString name;
    // The class number is padded to five digits, 7 giving 00007, and a dictionary's files get a
    // leading underscore. The version half of the class id is not in the name, as OdClassId(7, 3)
    // shows below.
    plain.GenIXFileName(OdClassId(7, 0), name);
    EXPECT_STREQ(name.StrGet(), "00007.idx");
    OdDataFileOwner dictionaryOwner;
    dictionaryOwner.isDictionary = true;
    OdLocalAdmin dictionary(&dictionaryOwner, nullptr);
    dictionary.GenIXFileName(OdClassId(7, 3), name);
    EXPECT_STREQ(name.StrGet(), "_00007.idx");
    dictionary.GenIXFileName(OdClassId(123, 0), name);
    EXPECT_STREQ(name.StrGet(), "_00123.idx");
    unsigned long number = 0;
    OdLocalAdmin::ClassNumberFromServedName(name, number);
    EXPECT_EQ(number, 123ul);
    OdLocalAdmin::MakeIndexName(123, "abc", 0, name);
    EXPECT_STREQ(name.StrGet(), "00123_abc");
    OdLocalAdmin::MakeIndexName(61, "byName", 0, name);
    EXPECT_STREQ(name.StrGet(), "00061_byName");
    OdLocalAdmin::MakeIndexName(61, "byName", 1, name);
    EXPECT_STREQ(name.StrGet(), "_00061_byName");
    EXPECT_EQ(plain.Begin(0), OdERR_NOT_IMPLEMENTED);
}

TEST_F(AdminTest, ReleasesByReferenceGoThroughTheLockManager) {
    OdLocalAdmin admin(&owner, nullptr);
    ASSERT_EQ(admin.OpenDataFile(0, 0), 0);
    OdObjMgr* locks = admin.GetLockManager();
    const OdRef ref(OdObjId(0, 5), 0, OdClassId(60, 0));
    OdLockDesc lock(OdLOCK_READ, OdFLAT, 0);
    OdObjDesc* descriptor = nullptr;
    // OdNEW_OBJECT_DESC confirms that the reference had no descriptor before, so the read lock
    // registered here is its only one.
    ASSERT_EQ(locks->RegisterClient(ref, 0, descriptor, &lock, nullptr, 0, 1, nullptr, nullptr),
              OdNEW_OBJECT_DESC);
    OdLockSpec spec(OdLOCK_READ, OdFLAT);
    EXPECT_EQ(admin.Unlock(ref, &spec), 0);
    // The single read lock is already released, so a second release is an error and not a silent
    // success.
    EXPECT_EQ(admin.Unlock(ref, &spec), OdERR_UNLOCK_FAILED);
    EXPECT_EQ(admin.ReallyForget(ref), 0);
    EXPECT_EQ(locks->GetDescCount(), 0u);
    ASSERT_EQ(admin.Close(), 0);
}

TEST_F(AdminTest, AWriterOfAnotherProcessWaitsForTheClose) {
    ScopedConfig config;
    config.Set("createLockFile", "1");
    // The child starts before the parent opens, so it shares none of the parent's open files.
    Child child([&](int up, int down) {
        // The two processes take turns: 'o' says that the parent holds the database, 'r' that the
        // child was refused, 'c' that the parent has closed. The child reports through its exit
        // code, where 1 to 6 name the step that failed, because test failures recorded in a child
        // process do not reach the parent.
        if (ReadByte(down) != 'o') return 1;
        OdDataFileOwner o;
        Configure(o);
        OdLocalAdmin theirs(&o, nullptr);
        if (theirs.OpenDataFile(0, 0) != -2701) return 2;
        if (theirs.GetRootBlock() != nullptr) return 3;
        WriteByte(up, 'r');
        if (ReadByte(down) != 'c') return 4;
        OdDataFileOwner again;
        Configure(again);
        OdLocalAdmin later(&again, nullptr);
        if (later.OpenDataFile(0, 0) != 0) return 5;
        return later.Close() == 0 ? 0 : 6;
    });
    OdLocalAdmin mine(&owner, nullptr);
    ASSERT_EQ(mine.OpenDataFile(0, 0), 0);
    mine.GetNextSurr();
    WriteByte(child.toChild, 'o');
    ASSERT_EQ(ReadByte(child.fromChild), 'r');
    ASSERT_EQ(mine.Close(), 0);
    WriteByte(child.toChild, 'c');
    EXPECT_EQ(child.Wait(), 0);
}

// A handle that names a database without opening it.
class NamedHandle : public OdBase {
public:
    NamedHandle(const char* logical, const std::string& physical) {
        logicalName = OdString(logical);
        physicalName = OdString(physical.c_str());
    }
};

TEST_F(AdminTest, TheLockFileOfAHandlesDatabaseIsClearedOnlyWhenLeftBehind) {
    NamedHandle handle("runs", Path("db"));
    const std::string lock = Path("db/objects._at");
    OdLockFileInfo* info = nullptr;
    EXPECT_EQ(OdAdmin::GetLockFileInfo(&handle, info), -2704);
    EXPECT_EQ(info, nullptr);
    char host[256] = "";
    OdGetHostname(host, sizeof host);
    // A lock file with one entry, for the database runs and a process on this host. %PID% is
    // replaced for each case.
    const std::string text = std::string("# database lock file\n0xfade\n# number of apps\n1\n") +
                             "# names and openmode\nruns,db,0\n# number of protocols\n1\n" +
                             "# protocol\nnone," + host + ",%PID%,,\n";
    struct Case {
        const char* what;
        long pid;
        int result;
    };
    // The child ends at once and is waited for, which leaves a process id whose process is known
    // to have ended.
    Child gone([](int, int) { return 0; });
    const long dead = gone.pid;
    ASSERT_EQ(gone.Wait(), 0);
    const Case cases[] = {{"this process holds it", static_cast<long>(::getpid()), -2701},
                          {"left by a process that ended", dead, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string entry = text;
        entry.replace(entry.find("%PID%"), 5, std::to_string(c.pid));
        // Written again for each case, since a successful removal deletes the file.
        Write("db/objects._at", entry);
        ASSERT_EQ(OdAdmin::GetLockFileInfo(&handle, info), 0);
        EXPECT_EQ(info->Count(), 1);
        // The caller owns the info object that GetLockFileInfo hands out.
        delete info;
        EXPECT_EQ(OdAdmin::RemoveDatabaseLockFile(&handle), c.result);
        EXPECT_EQ(std::filesystem::exists(lock), c.result != 0);
    }
    NamedHandle missing("none", Path("nowhere"));
    EXPECT_EQ(OdAdmin::RemoveDatabaseLockFile(&missing), -2031);
}

}  // namespace
