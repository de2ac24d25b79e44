// The stored class table of a dictionary: written from the class list, read back into another,
// through a memory file and through a data file, and refused when damaged.
#include <odcore/odclassdict.h>
#include <odcore/oddatafile.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odrootblock.h>
#include <odcore/odrootrecords.h>

#include <odbasics/memfile.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../classtablerows.h"
#include "../testutil.h"

namespace {

using classtablerows::AddStored;
using classtablerows::Row;
using classtablerows::RowsOf;

constexpr uint16_t kHeader = 16;

void FillRoadsAndBarriers(OdClassDict& dict) {
    AddStored(dict, 150, 1, 40, "Road");
    AddStored(dict, 150, 2, 41, "Road");
    AddStored(dict, 151, 1, 42, "Barrier");
}

TEST(ClassTable, RowsGoByClassIdNewestFirstWithTheNameOnceAClass) {
    OdClassDict dict;
    FillRoadsAndBarriers(dict);
    MemFile mf;
    ASSERT_EQ(dict.GetAppClasses().WriteClassTable(mf, kHeader), 0);
    const std::vector<Row> rows = RowsOf(mf, kHeader);
    ASSERT_EQ(rows.size(), 3u);
    const struct {
        OdClassId descid;
        uint32_t low;
        const char* name;
    } expected[] = {{OdClassId(150, 2), 41, "Road"},
                    {OdClassId(150, 1), 40, ""},
                    {OdClassId(151, 1), 42, "Barrier"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].descid, expected[i].descid);
        EXPECT_EQ(rows[i].objId.GetLow(), expected[i].low);
        EXPECT_EQ(rows[i].name, expected[i].name);
    }
}

TEST(ClassTable, AnExistingLargerRecordKeepsItsSizeAndASmallOneGrows) {
    OdClassDict dict;
    FillRoadsAndBarriers(dict);
    MemFile large(4000);
    ASSERT_EQ(dict.GetAppClasses().WriteClassTable(large, kHeader), 0);
    EXPECT_EQ(large.Size(), 4000);
    EXPECT_EQ(RowsOf(large, kHeader).size(), 3u);

    // Without stored descriptions one row is reserved; three rows need more.
    MemFile fresh;
    ASSERT_EQ(dict.GetAppClasses().WriteClassTable(fresh, kHeader), 0);
    EXPECT_GT(fresh.Size(), kHeader + 4);
    const std::vector<Row> rows = RowsOf(fresh, kHeader);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].name, "Barrier");
}

TEST(ClassTable, ReadingMakesHandlesWithoutDescriptionsUnderTheRowsNames) {
    OdClassDict written;
    FillRoadsAndBarriers(written);
    MemFile mf;
    ASSERT_EQ(written.GetAppClasses().WriteClassTable(mf, kHeader), 0);

    // The compiled row of Road version 1 makes it current after reading.
    static const OdClassIdentifier roadV1(1, 150, nullptr);
    static OdFactoryTab rows[2] = {};
    rows[0].classIdentifier = &roadV1;
    OdClassDict read;
    read.SetFactoryTab(rows);
    OdMetaClasses& list = read.GetAppClasses();
    ASSERT_EQ(list.ReadClassTable(mf, kHeader), 0);
    ASSERT_EQ(list.GetNumEntries(), 2u);
    OdMetaClEntry* road = nullptr;
    long position = 0;
    ASSERT_EQ(list.FindEntry(150, road, position), 0);
    EXPECT_EQ(road->numVersions, 2);
    EXPECT_EQ(road->name, OdString("Road"));
    EXPECT_EQ(road->newest->descid, OdClassId(150, 2));
    EXPECT_EQ(road->newest->olderVersion->descid, OdClassId(150, 1));
    EXPECT_EQ(road->current->descid, OdClassId(150, 1));
    EXPECT_EQ(road->newest->objId.GetLow(), 41u);
    EXPECT_EQ(road->newest->loadedDesc, nullptr);
    EXPECT_EQ(road->newest->dict, &read);
    OdMetaTypeHandle* barrier = nullptr;
    ASSERT_EQ(list.FindByName(barrier, OdString("Barrier")), 0);
    EXPECT_EQ(barrier->objId.GetLow(), 42u);

    // Read again: every version is known, nothing changes.
    ASSERT_EQ(list.ReadClassTable(mf, kHeader), 0);
    EXPECT_EQ(list.GetNumEntries(), 2u);
    EXPECT_EQ(road->numVersions, 2);
}

TEST(ClassTable, ADamagedTableIsRefusedAndAddsNothing) {
    OdClassDict written;
    FillRoadsAndBarriers(written);
    MemFile good;
    ASSERT_EQ(written.GetAppClasses().WriteClassTable(good, kHeader), 0);
    std::vector<unsigned char> bytes(static_cast<size_t>(good.Size()));
    good.Get(bytes.data(), 0, good.Size());
    size_t end = 0;
    ASSERT_EQ(RowsOf(good, kHeader, &end).size(), 3u);

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    auto withCount = [&](uint32_t count) {
        std::vector<unsigned char> b = bytes;
        for (int i = 0; i < 4; ++i) b[kHeader + i] = static_cast<unsigned char>(count >> (8 * i));
        return b;
    };
    // The record ends inside the last row's name.
    std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + static_cast<long>(end - 3));
    const Case cases[] = {
        {"shorter than the count", std::vector<unsigned char>(kHeader + 2, 0)},
        {"count beyond the record", withCount(0xFFFFFFFFu)},
        {"one row too many", withCount(4)},
        {"name cut off", cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemFile damaged;
        damaged.Put(c.bytes.data(), 0, static_cast<int32_t>(c.bytes.size()));
        OdClassDict read;
        EXPECT_EQ(read.GetAppClasses().ReadClassTable(damaged, kHeader), -2099);
        EXPECT_EQ(read.GetAppClasses().GetNumEntries(), 0u);
    }
}

// Seeded random changes and cuts at every byte: a table is read whole or refused, and a refused
// one adds nothing.
TEST(ClassTable, RandomlyDamagedTablesAreReadOrRefusedWhole) {
    OdClassDict written;
    FillRoadsAndBarriers(written);
    AddStored(written, 152, 1, 43, "Cutting with a rather long class name");
    MemFile good;
    ASSERT_EQ(written.GetAppClasses().WriteClassTable(good, kHeader), 0);
    std::vector<unsigned char> bytes(static_cast<size_t>(good.Size()));
    good.Get(bytes.data(), 0, good.Size());

    auto readBack = [](const std::vector<unsigned char>& b) {
        MemFile damaged;
        if (!b.empty()) damaged.Put(b.data(), 0, static_cast<int32_t>(b.size()));
        OdClassDict read;
        const int rc = read.GetAppClasses().ReadClassTable(damaged, kHeader);
        if (rc == -2099) {
            EXPECT_EQ(read.GetAppClasses().GetNumEntries(), 0u);
        }
        return rc;
    };
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        readBack(std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    }
    std::mt19937 rng(1214);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<unsigned char> b = bytes;
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int c = 0; c < changes; ++c) {
            const size_t at = kHeader + rng() % (b.size() - kHeader);
            if (rng() % 2) {
                b[at] ^= static_cast<unsigned char>(1u << (rng() % 8));
            } else {
                b[at] = static_cast<unsigned char>(rng());
            }
        }
        readBack(b);
    }
}

class ClassTableFileTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        owner.logicalName = OdString("schema");
        owner.physicalName = OdString(Path("schema").c_str());
        root = std::make_unique<OdRootBlock>(&owner);
        ASSERT_EQ(root->Create(0, 5, 0, nullptr), 0);
        root->flags |= OdROOT_FLAG_DICTIONARY;
        records = std::make_unique<OdRootRecords>(root.get());
    }
    void TearDown() override {
        records.reset();
        if (root) root->Close();
        root.reset();
        TempDirTest::TearDown();
    }
    void Reopen() {
        records.reset();
        ASSERT_EQ(root->Close(), 0);
        root = std::make_unique<OdRootBlock>(&owner);
        ASSERT_EQ(root->Open(0), 0);
        records = std::make_unique<OdRootRecords>(root.get());
    }

    OdDataFileOwner owner;
    std::unique_ptr<OdRootBlock> root;
    std::unique_ptr<OdRootRecords> records;
};

TEST_F(ClassTableFileTest, TheTableSurvivesTheDataFile) {
    OdClassDict read;
    EXPECT_EQ(read.GetAppClasses().LoadClassTable(*records), -2099);  // nothing stored yet

    OdClassDict written;
    FillRoadsAndBarriers(written);
    ASSERT_EQ(written.GetAppClasses().StoreClassTable(*records), 0);
    AddStored(written, 152, 1, 43, "Wall");  // a second store rewrites the record
    ASSERT_EQ(written.GetAppClasses().StoreClassTable(*records), 0);
    Reopen();

    ASSERT_EQ(read.GetAppClasses().LoadClassTable(*records), 0);
    OdMetaClasses& list = read.GetAppClasses();
    ASSERT_EQ(list.GetNumEntries(), 3u);
    const struct {
        OdClassId descid;
        uint32_t low;
    } expected[] = {{OdClassId(150, 2), 41}, {OdClassId(150, 1), 40}, {OdClassId(151, 1), 42},
                    {OdClassId(152, 1), 43}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.low);
        OdMetaTypeHandle* handle = nullptr;
        ASSERT_EQ(list.FindHandle(handle, e.descid), 0);
        EXPECT_EQ(handle->objId.GetLow(), e.low);
    }
    OdMetaTypeHandle* wall = nullptr;
    EXPECT_EQ(list.FindByName(wall, OdString("Wall")), 0);
}

}  // namespace
