// The maintenance entries of the handle on a real database: the check, defragmentation, file
// statistics, delete and copy, each run by a second handle on a database of stored panels.
#include <odcore/odadmin.h>
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odlockfile.h>
#include <odcore/odmaint.h>
#include <odcore/odmgr.h>
#include <odcore/odparamobj.h>
#include <odcore/odparams.h>
#include <odcore/odrootblock.h>

#include <odbasics/memfile.h>
#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odstore/transact.h>
#include <odsys/odmtobj.h>

#include "objectstoretest.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

OdClassDict* gDictionary = nullptr;

// Databases of the tests name no stored dictionary: every open is given the one in memory.
int OpenTestDictionary(const OdString&, const OdString&, const OdString&, unsigned short,
                       OdClassDict*& dict) {
    if (!gDictionary) return -2031;
    dict = gDictionary;
    return 1;
}
int GiveBackTestDictionary(OdClassDict*) { return 1; }

// The messages and progress of the maintenance handle.
class Collector : public OdExceptionCallback {
public:
    int Information(OdInformation& info) override {
        OdString text(info.text);
        const char* chars = text.StrGet();
        messages.emplace_back(chars ? std::string(chars, text.Len()) : std::string(), info.value);
        return 0;
    }
    bool Has(const std::string& prefix) const { return Find(prefix) != nullptr; }
    const std::pair<std::string, int>* Find(const std::string& prefix) const {
        for (const auto& m : messages)
            if (m.first.rfind(prefix, 0) == 0) return &m;
        return nullptr;
    }
    std::string All() const {
        std::string all;
        for (const auto& m : messages) all += m.first + " [" + std::to_string(m.second) + "]\n";
        return all;
    }
    std::vector<std::pair<std::string, int>> messages;
};

class Cancelling : public OdActionCallback {
public:
    int ActionPending(int value) override {
        seen.push_back(value);
        return cancelAt >= 0 && value >= cancelAt ? 1 : 0;
    }
    std::vector<int> seen;
    int cancelAt = -1;
};

}  // namespace

class MaintTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        gDictionary = dict;
        previousOpener = OdSetDictionaryOpener({&OpenTestDictionary, &GiveBackTestDictionary});
        ASSERT_EQ(maint.Connect(OdString("")), 0);
        maint.GetExcMgr()->SetExceptionCallback(&messages);
    }
    void TearDown() override {
        maint.GetExcMgr()->SetExceptionCallback(nullptr);
        maint.GetExcMgr()->SetActionCallback(nullptr);
        if (maint.GetState() == OdOPENED) maint.Close();
        maint.DisConnect();
        OdSetDictionaryOpener(previousOpener);
        gDictionary = nullptr;
        ObjectStoreTest::TearDown();
    }

    // A database of count panels, closed again; their record positions.
    std::vector<uint32_t> StorePanels(int count) {
        std::vector<uint32_t> blocks;
        for (const OdRef& ref : StorePanelRefs(count)) blocks.push_back(ref.GetObjId().GetBlock());
        return blocks;
    }

    // A database of count panels, closed again; their references.
    std::vector<OdRef> StorePanelRefs(int count) {
        std::vector<OdRef> refs;
        EXPECT_EQ(CreateDatabase(), 0);
        for (int i = 0; i < count; ++i) {
            Panel* panel = New<Panel>();
            panel->height = i;
            EXPECT_EQ(panel->Store(), 0);
            refs.emplace_back();
            panel->GetRef(refs.back());
            panel->Forget();
        }
        EXPECT_EQ(base.Close(), 0);
        return refs;
    }

    // Rewrites size bytes of the stored record at block, offset bytes behind the data file's
    // record prefix (the record header first), with value in little-endian order; the length
    // of the record behind its prefix in *length when given.
    void PatchStoredRecord(uint32_t block, int32_t offset, uint32_t value, int32_t size,
                           uint32_t* length = nullptr) {
        ASSERT_EQ(OpenDatabase(), 0);
        auto* local = dynamic_cast<OdLocalAdmin*>(base.GetAdmin());
        ASSERT_NE(local, nullptr);
        DODO* file = local->GetRootBlock()->GetFile();
        const uint8_t kind = static_cast<uint8_t>(file->flagByte | 0x04);
        MemFile record(1024, 512);
        uint32_t total = 0;
        TransactionManager* files = base.InternalTransaction();
        ASSERT_GE(files->Begin(0), 0);
        {
            OdAutoSync sync(file->GetMtObj());
            ASSERT_GE(BlkMfRead(file->handle, block, &total, &record, kind), 0);
            unsigned char bytes[4] = {};
            for (int32_t i = 0; i < size && i < 4; ++i)
                bytes[i] = static_cast<unsigned char>(value >> (8 * i));
            record.Put(bytes, local->GetRecordHeaderLength() + offset, size);
            ASSERT_GE(BlkMfUpd(file->handle, block, total, &record, kind), 0);
        }
        if (length) *length = total - local->GetRecordHeaderLength();
        ASSERT_GE(files->Commit(0), 0);
        ASSERT_EQ(base.Close(), 0);
    }

    // Rewrites the class version in the stored header of the record at block.
    void SetStoredVersion(uint32_t block, uint16_t version) {
        // Header: u32 object low, u16 object high, u16 class number, u16 class version.
        PatchStoredRecord(block, 8, version, 2);
    }

    std::string Dir(const std::string& name) { return Path("dbs/" + name); }

    OdBase maint;
    Collector messages;
    OdDictionaryOpener previousOpener{};
};

TEST_F(MaintTest, CheckOfASoundDatabaseReportsPhasesAndTotals) {
    StorePanels(3);
    ASSERT_EQ(maint.DatabaseCheck(OdString("runs"), 0, nullptr), 0) << messages.All();
    EXPECT_EQ(maint.GetState(), OdCONNECTED) << "the handle ends closed";
    ASSERT_TRUE(messages.Has("starting phase : 1 of 2")) << messages.All();
    ASSERT_TRUE(messages.Has("starting phase : 2 of 2"));
    const auto* total = messages.Find("Number of total Objects : ");
    ASSERT_NE(total, nullptr) << messages.All();
    EXPECT_GE(std::stol(total->first.substr(26)), 3);
    EXPECT_FALSE(messages.Has("... defect Objects")) << messages.All();
    EXPECT_TRUE(messages.Has("type legend :"));
    EXPECT_TRUE(messages.Has("total number of conflicts"));
}

TEST_F(MaintTest, CheckMarksARecordOfAnUnknownVersion) {
    const std::vector<uint32_t> blocks = StorePanels(2);
    SetStoredVersion(blocks[1], 7);
    // The damaged record is the last one: its look-up error is the check's result.
    ASSERT_EQ(maint.DatabaseCheck(OdString("runs"), 0, nullptr), -2003) << messages.All();
    const auto found = std::find_if(messages.messages.begin(), messages.messages.end(),
                                    [](const auto& m) {
                                        return m.first.find(", no version : Panel (v7)") !=
                                               std::string::npos;
                                    });
    EXPECT_NE(found, messages.messages.end()) << messages.All();
    EXPECT_TRUE(messages.Has("... Objects without version : 1")) << messages.All();
    EXPECT_TRUE(messages.Has("... defect Objects : 1"));
    // The listing shows the area with its V mark.
    const auto listed = std::find_if(messages.messages.begin(), messages.messages.end(),
                                     [](const auto& m) {
                                         return m.first.rfind("<", 0) == 0 &&
                                                m.first.find("V") != std::string::npos;
                                     });
    EXPECT_NE(listed, messages.messages.end()) << messages.All();
}

// A record whose extent entry is gone is named as not in the extent and counted as damage, the
// others stay sound: alike when the check only reads (the extent read in one walk) and when it
// may repair (one look-up per record).
TEST_F(MaintTest, CheckNamesTheRecordMissingFromTheExtent) {
    std::vector<OdRef> refs = StorePanelRefs(3);
    ASSERT_EQ(OpenDatabase(), 0);
    OdBucket* extent = nullptr;
    ASSERT_EQ(base.GetMgr()->GetBucket(OdClassId(0, 0), extent, 1), 0);
    TransactionManager* files = base.InternalTransaction();
    ASSERT_GE(files->Begin(0), 0);
    ASSERT_EQ(extent->DeleteObjRef(refs[1]), 0);
    ASSERT_GE(files->Commit(0), 0);
    ASSERT_EQ(base.Close(), 0);

    for (const unsigned flags : {0u, static_cast<unsigned>(OdCHECK_REPAIR)}) {
        SCOPED_TRACE(flags);
        messages.messages.clear();
        EXPECT_LT(maint.DatabaseCheck(OdString("runs"), OdCHECK_NOT_IN_EXTENT | flags, nullptr), 0);
        size_t missing = 0;
        for (const auto& m : messages.messages)
            if (m.first.find("is NOT in AllSet") != std::string::npos) ++missing;
        EXPECT_EQ(missing, 1u) << messages.All();
        EXPECT_TRUE(messages.Has("Number of entries in AllSet : 2")) << messages.All();
        EXPECT_FALSE(messages.Has("but with secid")) << messages.All();
    }
}

// The check walks the part table of every record it reads: an offset past the end of the
// record's data makes it corrupt, one at the very end does not. The other records stay sound.
TEST_F(MaintTest, CheckFindsAPartOffsetPastTheEndOfTheRecord) {
    const std::vector<uint32_t> blocks = StorePanels(3);
    uint32_t length = 0;
    PatchStoredRecord(blocks[1], OdRECORD_HEADER_SIZE, 0, 0, &length);  // reads the length
    ASSERT_GT(length, static_cast<uint32_t>(OdRECORD_HEADER_SIZE));
    // Part offsets count from the table's start, right behind the 12-byte header.
    const uint32_t end = length - OdRECORD_HEADER_SIZE;
    const struct {
        uint32_t offset;
        bool corrupt;
    } cases[] = {{end, false}, {end + 1, true}, {0x7FFFFFF0u, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        // The first entry of the table: the start of the first variable part, or the end.
        PatchStoredRecord(blocks[1], OdRECORD_HEADER_SIZE, c.offset, 4);
        messages.messages.clear();
        const int r = maint.DatabaseCheck(OdString("runs"), 0, nullptr);
        size_t corrupt = 0;
        for (const auto& m : messages.messages)
            if (m.first.find("is corrupt") != std::string::npos) ++corrupt;
        EXPECT_EQ(corrupt, c.corrupt ? 1u : 0u) << messages.All();
        EXPECT_EQ(messages.Has("... corrupt Objects : 1"), c.corrupt) << messages.All();
        EXPECT_EQ(r < 0, c.corrupt) << r << "\n" << messages.All();
        EXPECT_TRUE(messages.Has("Number of damages found : " + std::string(c.corrupt ? "1" : "0")))
            << messages.All();
    }
}

// From the extent's side: an entry that names the position of another object's record, or a
// position where no record starts, is damage named with its position; the record left without
// its entry is named too (its entry points elsewhere).
TEST_F(MaintTest, CheckNamesAnExtentEntryWithoutItsRecord) {
    std::vector<OdRef> refs = StorePanelRefs(3);
    const uint32_t otherRecord = refs[2].GetObjId().GetBlock();
    const struct {
        uint32_t block;
        const char* said;
    } cases[] = {{otherRecord, "another object's record is at #"},
                 {0x00FFFFF0u, "no readable record is at #"}};
    OdRef entered = refs[1];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        ASSERT_EQ(OpenDatabase(), 0);
        OdBucket* extent = nullptr;
        ASSERT_EQ(base.GetMgr()->GetBucket(OdClassId(0, 0), extent, 1), 0);
        TransactionManager* files = base.InternalTransaction();
        ASSERT_GE(files->Begin(0), 0);
        ASSERT_EQ(extent->DeleteObjRef(entered), 0);
        OdObjId moved = entered.GetObjId();
        moved.SetBlock(c.block);
        entered = OdRef(moved, entered.GetDatabase(), entered.GetClassId());
        ASSERT_EQ(extent->StoreObjRef(entered, 0), 0);
        ASSERT_GE(files->Commit(0), 0);
        ASSERT_EQ(base.Close(), 0);

        messages.messages.clear();
        EXPECT_EQ(maint.DatabaseCheck(OdString("runs"), OdCHECK_NOT_IN_EXTENT, nullptr),
                  OdERR_CHECK_FOUND_DAMAGE)
            << messages.All();
        const auto count = [&](const std::string& part) {
            return std::count_if(messages.messages.begin(), messages.messages.end(),
                                 [&](const auto& m) { return m.first.find(part) != std::string::npos; });
        };
        const std::string block = std::to_string(c.block);
        EXPECT_EQ(count(" is in AllSet, but " + std::string(c.said) + block), 1) << messages.All();
        EXPECT_EQ(count("is in AllSet but with secid : " + block), 1) << messages.All();
        EXPECT_TRUE(messages.Has("Number of entries in AllSet : 3")) << messages.All();
    }
}

TEST_F(MaintTest, CheckCancelledThroughProgressStillReportsTotals) {
    StorePanels(40);
    Cancelling progress;
    progress.cancelAt = 50;
    maint.GetExcMgr()->SetActionCallback(&progress);
    EXPECT_EQ(maint.DatabaseCheck(OdString("runs"), 0, nullptr), -2000);
    ASSERT_FALSE(progress.seen.empty());
    EXPECT_NE(progress.seen.back(), 100) << "a cancelled walk reports no end";
    const auto* total = messages.Find("Number of total Objects : ");
    ASSERT_NE(total, nullptr) << messages.All();
    EXPECT_EQ(total->second, -2000);
}

TEST_F(MaintTest, CheckLogIsOwnerOnlyAndHoldsTheReport) {
    StorePanels(2);
    const std::string log = Path("check.log");
    Set("adminLogFile", log.c_str());
    ASSERT_EQ(maint.DatabaseCheck(OdString("runs"), OdCHECK_NOT_IN_EXTENT, nullptr), 0);
    EXPECT_TRUE(messages.Has("Logfile : " + log + " used")) << messages.All();
    struct stat info {};
    ASSERT_EQ(stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = Read(log);
    EXPECT_NE(text.find("type legend :"), std::string::npos);
    EXPECT_NE(text.find("Number of total Objects : "), std::string::npos);
}

TEST_F(MaintTest, DefragmentReportsStatisticsUnlessAskedForQuiet) {
    StorePanels(2);
    const struct {
        uint32_t mode;
        bool statistics;
    } cases[] = {{0, true}, {0x10, false}, {0x12, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        messages.messages.clear();
        ASSERT_EQ(maint.Defragment(OdString("runs"), c.mode), 0) << messages.All();
        ASSERT_FALSE(messages.messages.empty());
        EXPECT_EQ(messages.messages.front().first, "Cache of : 128KB used");
        EXPECT_EQ(messages.Has("clustersize of datafile: "), c.statistics) << messages.All();
        EXPECT_EQ(messages.Has("number of used cluster: "), c.statistics);
        EXPECT_EQ(messages.Has("number of free cluster: "), c.statistics);
        EXPECT_EQ(messages.Has("number of total cluster: "), c.statistics);
        EXPECT_EQ(messages.Has("merging free store management"), (c.mode & 0x2) != 0);
    }
    // The database still opens and holds its panels.
    ASSERT_EQ(OpenDatabase(), 0);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 2);
}

TEST_F(MaintTest, FileInfoNeedsAnOpenDatabaseAndFillsTheExtendedWords) {
    OdFileInfoExtended info;
    EXPECT_EQ(maint.DatabaseFileInfo(&info, nullptr), OdERR_NOT_OPENED);
    StorePanels(3);
    ASSERT_EQ(OpenDatabase(), 0);
    ASSERT_EQ(base.DatabaseFileInfo(&info, nullptr), 0);
    EXPECT_GE(info.fileFormat, 1u);
    EXPECT_GE(info.clusterSize, 64u);
    EXPECT_GT(info.totalClusters, 0u);
    EXPECT_GT(info.fileSize, 0u);
    EXPECT_GE(info.extended[2], 3u) << "records";
    OdFileInfo plain;
    ASSERT_EQ(base.DatabaseFileInfo(&plain, nullptr), 0);
    EXPECT_EQ(plain.totalClusters, info.totalClusters);
}

TEST_F(MaintTest, DeleteRefusesOpenOrLockedDatabasesAndRemovesADirectoryDatabase) {
    StorePanels(1);
    const std::string data = Dir("runs/objects.dat");
    ASSERT_TRUE(std::filesystem::exists(data));
    ASSERT_TRUE(std::filesystem::exists(Dir("runs/objects.idx")));

    ASSERT_EQ(OpenDatabase(), 0);
    EXPECT_EQ(maint.Delete(OdString("runs"), 0), -2032);
    EXPECT_TRUE(std::filesystem::exists(data));
    ASSERT_EQ(base.Close(), 0);

    OdString lockPath = LockFilePath(OdString(data.c_str()));
    const std::string lockFile(lockPath.StrGet(), lockPath.Len());
    Write(std::filesystem::relative(lockFile, dir).string(), "held\n");
    EXPECT_EQ(maint.Delete(OdString("runs"), 0), -2701);
    EXPECT_TRUE(std::filesystem::exists(data));
    std::filesystem::remove(lockFile);

    std::filesystem::create_directories(Dir("runs/recovery"));
    Write("dbs/runs/recovery/objects.dat", "left");
    EXPECT_EQ(maint.Delete(OdString("runs"), 0), 0);
    EXPECT_FALSE(std::filesystem::exists(Dir("runs"))) << "data, index, recovery and directory";
    EXPECT_EQ(maint.Delete(OdString("runs"), 0), -2031);
}

TEST_F(MaintTest, CopyMakesAnOpenableDatabaseAndRefusesUnpairedFiles) {
    StorePanels(3);
    ASSERT_EQ(maint.Copy(OdString("runs"), OdString("copied")), 0) << messages.All();
    EXPECT_FALSE(std::filesystem::exists(Dir("copied/odax.sts")));
    ASSERT_EQ(base.Open(OdString("copied"), 0, dict, 0), 0);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 3);
    // Copying onto a database open in this process is refused.
    EXPECT_EQ(maint.Copy(OdString("runs"), OdString("copied")), OdERR_COPY_DEST_OPEN);
    ASSERT_EQ(base.Close(), 0);

    std::filesystem::create_directories(Dir("half"));
    std::filesystem::copy_file(Dir("runs/objects.dat"), Dir("half/objects.dat"));
    EXPECT_EQ(maint.Copy(OdString("half"), OdString("fromhalf")), OdERR_COPY_FILE_MISSING);
    EXPECT_FALSE(std::filesystem::exists(Dir("fromhalf")));
    EXPECT_EQ(maint.Copy(OdString("nothing"), OdString("x")), -2031);
}

TEST_F(MaintTest, AnInterruptedCopyLeavesItsStatusFileAndTheCopyWillNotOpen) {
    StorePanels(1);
    // The index file cannot be written: its name is taken by a directory.
    std::filesystem::create_directories(Dir("broken/objects.idx"));
    EXPECT_LT(maint.Copy(OdString("runs"), OdString("broken")), 0);
    const std::string status = Read(Dir("broken/odax.sts"));
    EXPECT_EQ(status, "ODAX CopyDatabase from " + Dir("runs") + " to " + Dir("broken") + "\n");
    EXPECT_EQ(base.Open(OdString("broken"), 0, dict, 0), -2216);
    // Nothing of the failed copy stands under the destination's names.
    EXPECT_FALSE(std::filesystem::exists(Dir("broken/objects.dat")));
    for (const auto& entry : std::filesystem::directory_iterator(Dir("broken")))
        EXPECT_EQ(entry.path().filename().string().find(".copying"), std::string::npos)
            << entry.path();
}

TEST_F(MaintTest, DeleteTakesOnlyTheFilesOfTheDatabaseItNames) {
    auto create = [](const char* name, bool oneFile) {
        OdBase creator;
        ASSERT_EQ(creator.Connect(OdString("")), 0);
        OdParameterList params;
        if (oneFile) params.Append(OdString("OneFileDatabase"), OdString("1"), 0);
        ASSERT_EQ(creator.Create(OdString(name), 0, 0, &params), 0);
        ASSERT_EQ(creator.Close(), 0);
    };
    // A single-file database beside other files of the directory.
    create("single.dat", true);
    ASSERT_TRUE(std::filesystem::is_regular_file(Dir("single.dat")));
    Write("dbs/notes.txt", "stays");
    EXPECT_EQ(maint.Delete(OdString("single.dat"), 0), 0);
    EXPECT_FALSE(std::filesystem::exists(Dir("single.dat")));
    EXPECT_EQ(Read(Dir("notes.txt")), "stays");
    EXPECT_TRUE(std::filesystem::is_directory(Path("dbs")));

    // A directory database inside a directory whose own name ends in ".dat": the index file is
    // found beside the data file, and only the database's directory goes.
    create("archive.dat/runs", false);
    ASSERT_TRUE(std::filesystem::exists(Dir("archive.dat/runs/objects.idx")));
    Write("dbs/archive.dat/other.txt", "stays");
    EXPECT_EQ(maint.Delete(OdString("archive.dat/runs"), 0), 0);
    EXPECT_FALSE(std::filesystem::exists(Dir("archive.dat/runs")));
    EXPECT_EQ(Read(Dir("archive.dat/other.txt")), "stays");
}

TEST_F(MaintTest, ACopyToADotNameLandsBesideTheSource) {
    {
        OdBase creator;
        ASSERT_EQ(creator.Connect(OdString("")), 0);
        ASSERT_EQ(creator.Create(OdString("nested/runs"), 0, 0, nullptr), 0);
        ASSERT_EQ(creator.Close(), 0);
    }
    ASSERT_EQ(maint.Copy(OdString("nested/runs"), OdString("./twin")), 0) << messages.All();
    EXPECT_TRUE(std::filesystem::exists(Dir("nested/twin/objects.dat")));
    EXPECT_TRUE(std::filesystem::exists(Dir("nested/twin/objects.idx")));
    EXPECT_FALSE(std::filesystem::exists(Dir("nested/twin/odax.sts")));
    EXPECT_FALSE(std::filesystem::exists(Dir("twin")));
}
