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

// Number of bytes in front of the table. The four-byte count sits at offset 16 and the first row
// at offset 20, as TableOf lays them out.
constexpr uint16_t kHeader = 16;

// The arguments after the dictionary are class number, version, low object number and name. The
// tests below count on exactly these three rows of two classes, with object numbers 40 to 42.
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
    // Road version 1 was added first, yet its row comes second, because the newest version leads
    // within a class. Its name is empty since the row before it has already given the name for
    // class 150.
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
    // Three rows need far less than 4000 bytes, so the size shows that writing does not shorten
    // the record. A reader therefore has to go by the count, not by the record's end.
    EXPECT_EQ(large.Size(), 4000);
    EXPECT_EQ(RowsOf(large, kHeader).size(), 3u);

    // Without stored descriptions one row is reserved; three rows need more.
    MemFile fresh;
    ASSERT_EQ(dict.GetAppClasses().WriteClassTable(fresh, kHeader), 0);
    // 20 bytes are the header and the count alone, so this shows only that something follows them.
    // The rows read back below prove that the growth was enough.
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
    // Static storage keeps the rows valid for as long as the dictionary can use the pointer it is
    // given. Only the first row is filled in; the second stays all zero.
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
    // The versions form a chain from newest to oldest, here 2 and then 1. The current version is a
    // separate pointer: it is version 1, the one with a compiled row, although version 2 is newer.
    EXPECT_EQ(road->newest->descid, OdClassId(150, 2));
    EXPECT_EQ(road->newest->olderVersion->descid, OdClassId(150, 1));
    EXPECT_EQ(road->current->descid, OdClassId(150, 1));
    EXPECT_EQ(road->newest->objId.GetLow(), 41u);
    // A table row carries only identity, object id and name, so a handle made from it knows where
    // its description is stored but has not loaded it.
    EXPECT_EQ(road->newest->loadedDesc, nullptr);
    EXPECT_EQ(road->newest->dict, &read);
    OdMetaTypeHandle* barrier = nullptr;
    ASSERT_EQ(list.FindByName(barrier, OdString("Barrier")), 0);
    EXPECT_EQ(barrier->objId.GetLow(), 42u);

    // Read again: every version is known, nothing changes.
    ASSERT_EQ(list.ReadClassTable(mf, kHeader), 0);
    EXPECT_EQ(list.GetNumEntries(), 2u);
    // This goes through the entry pointer fetched before the second read, so it also relies on
    // that read leaving the existing entry in place.
    EXPECT_EQ(road->numVersions, 2);
}

TEST(ClassTable, ADamagedTableIsRefusedAndAddsNothing) {
    OdClassDict written;
    FillRoadsAndBarriers(written);
    MemFile good;
    ASSERT_EQ(written.GetAppClasses().WriteClassTable(good, kHeader), 0);
    std::vector<unsigned char> bytes(static_cast<size_t>(good.Size()));
    good.Get(bytes.data(), 0, good.Size());
    // RowsOf reports here where the last row ends. The record may be longer than its rows, so the
    // cut below is measured from this offset and not from the size of the record.
    size_t end = 0;
    ASSERT_EQ(RowsOf(good, kHeader, &end).size(), 3u);

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    auto withCount = [&](uint32_t count) {
        std::vector<unsigned char> b = bytes;
        // The count is stored low byte first: withCount(4) writes 04 00 00 00 to offsets 16 to 19
        // and leaves the rows as they were.
        for (int i = 0; i < 4; ++i) b[kHeader + i] = static_cast<unsigned char>(count >> (8 * i));
        return b;
    };
    // The record ends inside the last row's name.
    std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + static_cast<long>(end - 3));
    // The first record has 18 bytes and so holds only two of the count's four. The largest count
    // would overflow a size computed in 32 bits. A count of 4 asks for one row more than was
    // written, and the cut takes 3 bytes off a row whose name is Barrier.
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
        // A new dictionary for each case makes the entry count below a proof that this very read
        // added nothing.
        OdClassDict read;
        EXPECT_EQ(read.GetAppClasses().ReadClassTable(damaged, kHeader), -2099);
        // In the cut table both Road rows are still intact, but they must not be listed either: a
        // damaged last row refuses the rows before it as well.
        EXPECT_EQ(read.GetAppClasses().GetNumEntries(), 0u);
    }
}

// Seeded random changes and cuts at every byte: a table is read whole or refused, and a refused
// one adds nothing.
TEST(ClassTable, RandomlyDamagedTablesAreReadOrRefusedWhole) {
    OdClassDict written;
    FillRoadsAndBarriers(written);
    // The long name gives the random changes more text bytes to hit, and a fourth row puts more
    // row boundaries in the way of the cuts.
    AddStored(written, 152, 1, 43, "Cutting with a rather long class name");
    MemFile good;
    ASSERT_EQ(written.GetAppClasses().WriteClassTable(good, kHeader), 0);
    std::vector<unsigned char> bytes(static_cast<size_t>(good.Size()));
    good.Get(bytes.data(), 0, good.Size());

    // Reads the bytes into a new dictionary and checks the list only when the read is refused.
    // Other results pass without a check, because a changed letter or object number can still
    // leave a well-formed table.
    auto readBack = [](const std::vector<unsigned char>& b) {
        MemFile damaged;
        // A cut at 0 leaves no bytes, so the file is then read without anything having been put
        // into it.
        if (!b.empty()) damaged.Put(b.data(), 0, static_cast<int32_t>(b.size()));
        OdClassDict read;
        const int rc = read.GetAppClasses().ReadClassTable(damaged, kHeader);
        if (rc == -2099) {
            EXPECT_EQ(read.GetAppClasses().GetNumEntries(), 0u);
        }
        return rc;
    };
    // The lengths run from 0 to one less than the whole table. Cuts up to 16 leave no count at
    // all, and the later ones end in the count, in a row or in whatever follows the rows.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        readBack(std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    }
    // The seed is fixed and the standard defines this generator's sequence, so the round named in
    // a failure's trace stands for the same damage in every run.
    std::mt19937 rng(1214);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<unsigned char> b = bytes;
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int c = 0; c < changes; ++c) {
            // Only bytes from offset 16 on are changed, since the table starts behind the header.
            // With a record of 100 bytes this gives 16 + (0 to 83), which is 16 to 99.
            const size_t at = kHeader + rng() % (b.size() - kHeader);
            // About half of the changes flip a single bit, which alters the byte by the smallest
            // step. The others put in a random byte, which may happen to equal the old one.
            if (rng() % 2) {
                b[at] ^= static_cast<unsigned char>(1u << (rng() % 8));
            } else {
                b[at] = static_cast<unsigned char>(rng());
            }
        }
        readBack(b);
    }
}

// One row of a table written by hand (a table the class list would never write: names taken
// twice, texts of other code sets).
struct HandRow {
    uint16_t number;
    uint16_t version;
    uint32_t low;
    // Empty means that the row goes under the last name given before it, as with the older version
    // of a class.
    OdString name;
};

// Builds the bytes without the class list: sixteen zero bytes, the count, then identity, object id
// and name of each row, back to back with no padding. This way a table can hold rows that the list
// itself would refuse to take.
MemFile TableOf(const std::vector<HandRow>& rows) {
    const OdTypeMgr tm(5);
    std::vector<unsigned char> bytes(kHeader + 4u, 0);
    const uint32_t count = static_cast<uint32_t>(rows.size());
    for (int i = 0; i < 4; ++i) bytes[kHeader + i] = static_cast<unsigned char>(count >> (8 * i));
    // Appends one value in its stored form. The type manager is asked for the length first,
    // because a string's length depends on its text, and the field is zeroed before the value is
    // stored into it.
    auto put = [&](char type, const void* value) {
        const int32_t n = tm.DiskLenGet(type, value, 1, 1, 8);
        std::vector<unsigned char> field(static_cast<size_t>(n), 0);
        tm.Store(type, field.data(), value, 1, 1);
        bytes.insert(bytes.end(), field.begin(), field.end());
    };
    for (const HandRow& row : rows) {
        const OdClassId descid(row.number, row.version);
        const OdObjId objId(1, row.low, 0);
        put(OdT_CLASSID, &descid);
        put(OdT_OBJID, &objId);
        put(OdT_STRING, &row.name);
    }
    MemFile mf;
    mf.Put(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
    return mf;
}

// The list's entries as text: number, name and its code set, every version with its object id.
std::vector<std::string> EntriesOf(const OdMetaClasses& list) {
    std::vector<std::string> lines;
    OdMetaClEntry* entry = nullptr;
    // The loop ends at the first index for which GetEntry gives an error, so no count is needed.
    for (long i = 0; list.GetEntry(i, entry) == 0; ++i) {
        // Class 100 of the table below gives its number, the code set in brackets, then "Class0:
        // 2/1000 1/2000". The name is copied as raw bytes, length times unit size, so a wide name
        // and a byte name of the same letters give different lines.
        std::string line = std::to_string(entry->classNumber) + " [" +
                           std::to_string(entry->name.GetCodeSet()) + "]" +
                           std::string(entry->name.StrGet() ? entry->name.StrGet() : "",
                                       entry->name.Len() * entry->name.UnitSize()) +
                           ":";
        for (const OdMetaTypeHandle* h = entry->newest; h; h = h->olderVersion)
            line += " " + std::to_string(h->descid.GetVersion()) + "/" +
                    std::to_string(h->objId.GetLow());
        lines.push_back(line);
    }
    return lines;
}

// Reading a table checks each new entry's name against the whole list through a list of the
// entries by name digest kept for the reading. Against the same rows added one by one as the
// reading adds them (each name checked against every entry): the same result and the same
// entries, for lists long enough for digests, names taken twice in byte and other code sets,
// in other case, with wildcards, and entries listed before the reading.
TEST(ClassTable, ReadingChecksNamesAsAddingTheRowsOneByOneDoes) {
    // Widens each char to one unit, which is right for the plain ASCII names used here.
    auto wide = [](const char* text) {
        std::u16string units;
        for (const char* c = text; *c; ++c) units.push_back(static_cast<char16_t>(*c));
        return OdString(units.c_str());
    };
    // 90 classes, every third in two versions (the older row without a name).
    auto base = [&](bool wideNames) {
        std::vector<HandRow> rows;
        // For i = 0 this gives version 2 with object 1000 and the name Class0, then version 1 with
        // object 2000 and no name. 90 newer and 30 older rows make 120.
        for (uint16_t i = 0; i < 90; ++i) {
            const std::string name = "Class" + std::to_string(i);
            const OdString text = wideNames ? wide(name.c_str()) : OdString(name.c_str());
            rows.push_back({static_cast<uint16_t>(100 + i), 2, 1000u + i, text});
            if (i % 3 == 0) rows.push_back({static_cast<uint16_t>(100 + i), 1, 2000u + i, OdString()});
        }
        return rows;
    };
    // Both lists are taken by value, so the callers' lists stay as they are. Swapping the
    // arguments puts the extra row in front of the 90 classes instead of behind them.
    auto with = [](std::vector<HandRow> rows, std::vector<HandRow> more) {
        rows.insert(rows.end(), more.begin(), more.end());
        return rows;
    };
    struct Case {
        const char* what;
        std::vector<HandRow> before;  // entries listed before the reading
        std::vector<HandRow> rows;
    };
    const std::vector<HandRow> listed = {{300, 1, 3000, OdString("Listed0")},
                                         {301, 1, 3001, OdString("Listed1")}};
    // 70 entries named Before0 to Before69 are listed before the reading. The case that uses them
    // takes the last of these names again.
    std::vector<HandRow> many;
    for (uint16_t i = 0; i < 70; ++i)
        many.push_back({static_cast<uint16_t>(400 + i), 1, 4000u + i,
                        OdString(("Before" + std::to_string(i)).c_str())});
    // No case states its result; what counts is that both ways agree. Number 105 already belongs
    // to Class5, so the row for version 3 brings a known class under another name. The wildcard
    // texts would match many of the listed names if they were taken as patterns.
    const Case cases[] = {
        {"distinct names", {}, base(false)},
        {"distinct wide names", {}, base(true)},
        {"a name taken again late", {}, with(base(false), {{250, 1, 5000, OdString("Class5")}})},
        {"taken again early", {}, with({{250, 1, 5000, OdString("Class5")}}, base(false))},
        {"taken again in other case", {}, with(base(false), {{250, 1, 5000, OdString("CLASS5")}})},
        {"taken again as a wide text", {}, with(base(false), {{250, 1, 5000, wide("Class5")}})},
        {"wide names taken again as bytes", {}, with(base(true), {{250, 1, 5000, OdString("Class7")}})},
        {"a name with a wildcard", {}, with(base(false), {{250, 1, 5000, OdString("Class*")}})},
        {"a name with a question mark", {}, with(base(false), {{250, 1, 5000, OdString("Class?")}})},
        {"the same class number again", {}, with(base(false), {{105, 3, 5000, OdString("Other")}})},
        {"a name of an entry listed before", listed,
         with(base(false), {{250, 1, 5000, OdString("Listed1")}})},
        {"many entries listed before", many, with(base(false), {{251, 1, 5001, OdString("Before69")}})},
        {"an empty name", {}, with(base(false), {{250, 1, 5000, OdString()}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdClassDict read;
        OdClassDict added;
        // Both dictionaries start from the same entries, so a later difference can come only from
        // the way the rows were added.
        for (OdClassDict* dict : {&read, &added})
            for (const HandRow& row : c.before)
                AddStored(*dict, row.number, row.version, row.low, row.name.StrGet());

        const MemFile table = TableOf(c.rows);
        const int readResult = read.GetAppClasses().ReadClassTable(table, kHeader);

        int addResult = 0;
        OdString name;
        for (const HandRow& row : c.rows) {
            // An empty name keeps the last one given. In the case with an empty name, the row for
            // class 250 follows Class89 and is therefore added under that name.
            if (row.name.Len() != 0) name = row.name;
            auto* handle = new OdMetaTypeHandle(OdClassId(row.number, row.version), &added);
            handle->objId = OdObjId(1, row.low, 0);
            const int rc = added.GetAppClasses().AddHandle(handle, &name);
            if (rc == 0) continue;
            // The list owns a handle only when AddHandle returns 0; otherwise it still belongs to
            // this loop and has to be deleted here.
            delete handle;
            // A version that is already listed is passed over. Any other result ends the loop, and
            // the handles added up to then stay in the list, so the read list is compared with
            // that partial state too.
            if (rc == OdMETACLASSES_KNOWN_VERSION) continue;
            addResult = rc;
            break;
        }
        EXPECT_EQ(readResult, addResult);
        EXPECT_EQ(EntriesOf(read.GetAppClasses()), EntriesOf(added.GetAppClasses()));
        // A later name look-up of the read list is answered as the added one answers it.
        OdMetaTypeHandle* readFound = nullptr;
        OdMetaTypeHandle* addedFound = nullptr;
        // Only the result codes are compared. The handles found belong to two dictionaries, so
        // their addresses differ even when the answers agree.
        EXPECT_EQ(read.GetAppClasses().FindByName(readFound, OdString("Class5")),
                  added.GetAppClasses().FindByName(addedFound, OdString("Class5")));
    }
}

// Gives each test a root block in a temporary directory and the records on top of it. The block
// holds a pointer to the owner and the records one to the block, so they are built in that order
// and taken down in reverse.
class ClassTableFileTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The names are set before the block is created, because Create works on the file that the
        // owner describes.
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
    // Closes the file and opens it again through a new root block, so what is loaded afterwards
    // cannot come from the objects that stored it.
    void Reopen() {
        records.reset();
        ASSERT_EQ(root->Close(), 0);
        root = std::make_unique<OdRootBlock>(&owner);
        ASSERT_EQ(root->Open(0), 0);
        records = std::make_unique<OdRootRecords>(root.get());
    }

    // Declared before the block that points to it, and therefore destroyed after it.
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

    // This is the dictionary whose first load failed, so a refused load must leave the list fit
    // for another one.
    ASSERT_EQ(read.GetAppClasses().LoadClassTable(*records), 0);
    OdMetaClasses& list = read.GetAppClasses();
    ASSERT_EQ(list.GetNumEntries(), 3u);
    const struct {
        OdClassId descid;
        uint32_t low;
    } expected[] = {{OdClassId(150, 2), 41}, {OdClassId(150, 1), 40}, {OdClassId(151, 1), 42},
                    {OdClassId(152, 1), 43}};
    // Looks up every version by its full identity, so the older Road row has to be found as well
    // as the newest one.
    for (const auto& e : expected) {
        SCOPED_TRACE(e.low);
        OdMetaTypeHandle* handle = nullptr;
        ASSERT_EQ(list.FindHandle(handle, e.descid), 0);
        EXPECT_EQ(handle->objId.GetLow(), e.low);
    }
    OdMetaTypeHandle* wall = nullptr;
    // Wall was added after the first store, so finding it shows that the load got the table of the
    // second.
    EXPECT_EQ(list.FindByName(wall, OdString("Wall")), 0);
}

}  // namespace
