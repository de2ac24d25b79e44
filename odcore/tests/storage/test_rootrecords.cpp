// Root-level records of a data file: raw records, the version words, the revision and update
// logs, and the comparison of a database's dictionary state with a dictionary's revision log.
#include <odcore/odrootblock.h>
#include <odcore/odrootrecords.h>

#include "testutil.h"

#include <odbasics/memfile.h>
#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odsys/odmtobj.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Month and hour are fixed (March, 10:00), so within one year a later day is a later time.
OdDateTime Time(int16_t year, uint8_t day) {
    return OdDateTime(OdDate(year, 3, static_cast<int8_t>(day)), OdTime(10, 0, 0));
}

// Works on a freshly created data file and looks at the record slots directly, so the tests can
// check stored bytes as well as what OdRootRecords reports.
class RootRecordsTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        owner.logicalName = OdString("runs");
        owner.physicalName = OdString(Path("db").c_str());
        root = std::make_unique<OdRootBlock>(&owner);
        ASSERT_EQ(root->Create(0, 5, 0, nullptr), 0);
        records = std::make_unique<OdRootRecords>(root.get());
        // Record contents start behind a header of this length. The tests compute their offsets
        // from it instead of assuming a size.
        h = records->HeaderLength();
        ASSERT_GT(h, 0);
    }
    void TearDown() override {
        // `records` was built on a plain pointer to the root block, so it goes first. The root
        // block is closed before it is destroyed, and the base class cleans up last.
        records.reset();
        if (root) root->Close();
        root.reset();
        TempDirTest::TearDown();
    }

    // The raw bytes of a slot's record.
    std::vector<uint8_t> RecordOf(unsigned slot) {
        MemFile mf;
        uint32_t total = 0;
        // Holds the file's sync object until the function returns, which covers the block read
        // below.
        OdAutoSync sync(root->file->GetMtObj());
        // EXPECT is used because a gtest ASSERT cannot leave a function that returns a value.
        EXPECT_EQ(BlkMfRead(root->file->handle, root->recordSlot[slot], &total, &mf,
                            static_cast<uint8_t>(root->file->flagByte | 4)),
                  0);
        std::vector<uint8_t> bytes(total);
        // The copy starts at offset 0 and so includes the header; callers add `h` to reach the
        // contents.
        mf.Get(bytes.data(), 0, static_cast<int32_t>(total));
        return bytes;
    }
    // Puts the number together byte by byte, so the result does not depend on the machine's byte
    // order. Nothing checks the range: `at + 3` must lie inside the record.
    static uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
        return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
               uint32_t{b[at + 3]} << 24;
    }
    static uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
        return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
    }
    // Sets the flag on the root block in memory. Tests of the logs call it before their first
    // SetVersions; without it ExamineRevLog returns 0 and compares nothing.
    void MakeDictionary() { root->flags |= OdROOT_FLAG_DICTIONARY; }

    OdDataFileOwner owner;
    std::unique_ptr<OdRootBlock> root;
    std::unique_ptr<OdRootRecords> records;
    uint16_t h = 0;
};

TEST_F(RootRecordsTest, RawRecordsRoundTripInSlotsThreeAndFiveOnly) {
    MemFile empty;
    // A single marker byte shows that loading an empty slot succeeds without changing the caller's
    // memory file, so a return of 0 alone does not mean that a record was read.
    const unsigned char marker[] = {0xAB};
    empty.Put(marker, 0, 1);
    EXPECT_EQ(records->LoadRawMemFile(&empty, 3), 0);  // empty slot: untouched
    EXPECT_EQ(empty.Size(), 1);

    MemFile out;
    const char text[] = "schema record";
    // Leaves room for the header, so the text lands at offset `h`. `sizeof text` counts the
    // terminating zero too (13 characters and 1), which lets the bytes read back be compared as a
    // string.
    out.SizeSet(h);
    out.Put(reinterpret_cast<const unsigned char*>(text), h, sizeof text);
    ASSERT_EQ(records->StoreRawMemFile(&out, 3), 0);
    EXPECT_NE(root->recordSlot[3], 0u);
    ASSERT_EQ(records->StoreRawMemFile(&out, 5), 0);

    for (unsigned short refused : {0, 1, 2, 4, 6, 9}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(records->StoreRawMemFile(&out, refused), OdERR_ILLEGAL_PARAMETER);
        EXPECT_EQ(records->LoadRawMemFile(&out, refused), OdERR_ILLEGAL_PARAMETER);
    }
    // The root record survived the refused slot 0.
    ASSERT_EQ(root->Close(), 0);
    // The new root block reads its slots from the file, so what follows proves that the stores
    // reached it. Until `records` is replaced below it still points to the old root block and must
    // not be used.
    root = std::make_unique<OdRootBlock>(&owner);
    ASSERT_EQ(root->Open(0), 0);
    records = std::make_unique<OdRootRecords>(root.get());
    for (unsigned short slot : {3, 5}) {
        MemFile in;
        ASSERT_EQ(records->LoadRawMemFile(&in, slot), 0);
        ASSERT_EQ(in.Size(), static_cast<int32_t>(h + sizeof text));
        char back[sizeof text] = {};
        in.Get(reinterpret_cast<unsigned char*>(back), h, sizeof text);
        EXPECT_STREQ(back, text);
    }
}

// Counts the internal transaction's steps; Begin may be made to fail.
class CountingTransactions : public TransactionManager {
public:
    // A failing Begin is counted but does not raise the level, so it needs neither Commit nor
    // Abort.
    int Begin(int) override {
        ++begins;
        return beginResult < 0 ? beginResult : ++level;
    }
    int Commit(int) override {
        ++commits;
        // Returns the level that remains, 0 once the outermost transaction is committed.
        return --level;
    }
    void Abort(int) override {
        ++aborts;
        --level;
    }
    uint32_t MemoryInUse(unsigned short, int) override { return 0; }
    int begins = 0, commits = 0, aborts = 0, level = 0, beginResult = 0;
};

TEST_F(RootRecordsTest, RawRecordsAreStoredInsideTheInternalTransaction) {
    CountingTransactions internal;
    // The owner keeps only a pointer to this local object, so it has to be cleared before the test
    // ends; TearDown still closes the root block afterwards.
    owner.internalTransaction = &internal;
    MemFile out;
    const char text[] = "class table";
    out.SizeSet(h);
    out.Put(reinterpret_cast<const unsigned char*>(text), h, sizeof text);
    ASSERT_EQ(records->StoreRawMemFile(&out, 3), 0);  // a new record and the root record
    ASSERT_EQ(records->StoreRawMemFile(&out, 3), 0);  // a rewrite
    // One Begin and one Commit for each store, although the first one writes two records.
    EXPECT_EQ(internal.begins, 2);
    EXPECT_EQ(internal.commits, 2);
    EXPECT_EQ(internal.aborts, 0);
    // A refused slot begins nothing; a transaction that cannot begin writes nothing.
    EXPECT_EQ(records->StoreRawMemFile(&out, 0), OdERR_ILLEGAL_PARAMETER);
    EXPECT_EQ(internal.begins, 2);
    internal.beginResult = -310;
    const std::vector<uint8_t> before = RecordOf(3);
    // Changes the text from "class" to "CLASS", so a write that went through despite the failed
    // Begin would show up in the comparison with `before`.
    out.Put(reinterpret_cast<const unsigned char*>("CLASS"), h, 5);
    EXPECT_LT(records->StoreRawMemFile(&out, 3), 0);
    EXPECT_EQ(RecordOf(3), before);
    // The third Begin is the refused one. Commits stay at 2 and aborts at 0 because no transaction
    // was opened.
    EXPECT_EQ(internal.begins, 3);
    EXPECT_EQ(internal.commits, 2);
    EXPECT_EQ(internal.aborts, 0);
    owner.internalTransaction = nullptr;
}

TEST_F(RootRecordsTest, RevisionLogStartsAt512BytesAndGrowsByEntries) {
    MakeDictionary();
    OdRevisionLog entry(OdUNNUMBERED_REVISION, 0x02, Time(2026, 1));
    // The third argument is the revision being written, here 1; it replaces the unnumbered
    // revision in the stored entry.
    ASSERT_EQ(records->SetVersions(1, 0, 1, &entry, nullptr), 0);
    std::vector<uint8_t> b = RecordOf(2);
    ASSERT_EQ(b.size(), OdREVLOG_NEW_RECORD_SIZE);
    // The log starts with a four-byte count at `h`, and the entries follow from `h + 4`, each
    // beginning with its two-byte revision.
    EXPECT_EQ(Le32(b, h), 1u);
    EXPECT_EQ(Le16(b, h + 4), 1);  // 0xFFFF became the revision written
    EXPECT_EQ(Le16(b, h + 6), 0x02);
    // The unused rest of a new record is filled with 0xFF, from the end of the first entry to the
    // end of the record.
    for (size_t i = h + 4 + OdREVLOG_ENTRY_SIZE; i < b.size(); ++i) ASSERT_EQ(b[i], 0xFF) << i;
    EXPECT_EQ(root->dictVersion.structureVersion, 1);
    EXPECT_EQ(root->dictVersion.revision, 1);
    EXPECT_TRUE(root->dictVersion.revisionTime == Time(2026, 1));
    EXPECT_TRUE(root->dictVersion.creation == root->creationTime);  // a dictionary's own date

    // Number of whole entries that a new record can hold. With a header of 16 bytes and entries of
    // 11 that is (512 - 16 - 4) / 11 = 44, with 8 bytes left over. The loop goes two entries
    // further, so the record has to grow twice.
    const uint32_t fits = (OdREVLOG_NEW_RECORD_SIZE - h - 4) / OdREVLOG_ENTRY_SIZE;
    for (uint16_t revision = 2; revision <= fits + 2; ++revision) {
        OdRevisionLog next(revision, 0x04, Time(2026, 2));
        ASSERT_EQ(records->SetVersions(1, revision, revision, &next, nullptr), 0);
        // The size stays at 512 until the entries need more. With a 16-byte header, 44 entries
        // need 504 bytes and change nothing, 45 make it 515 and 46 make it 526: it grows by
        // exactly one entry at a time.
        const uint32_t expected =
            std::max(OdREVLOG_NEW_RECORD_SIZE, h + 4 + OdREVLOG_ENTRY_SIZE * revision);
        ASSERT_EQ(RecordOf(2).size(), expected) << revision;
    }
    // The literal figures hold for a 16-byte header only; the loop above covers other lengths.
    if (h == 16) {
        EXPECT_EQ(fits + 1, 45u);
        EXPECT_EQ(RecordOf(2).size(), 515u + OdREVLOG_ENTRY_SIZE);  // 46 entries
    }
    // Built with 10, yet more entries are read into it, so this number is no upper limit.
    OdRevisionLogs revs(10);
    OdUpdateLogs upds(10);
    ASSERT_EQ(records->GetRevision(0, revs, upds), 0);
    EXPECT_EQ(revs.GetNum(), fits + 2);
    EXPECT_EQ(revs.word2, static_cast<int32_t>(fits + 2));
}

TEST_F(RootRecordsTest, UpdateLogTakesTheRevisionAndGetRevisionFilters) {
    MakeDictionary();
    OdUpdateLogs upd(4);
    ASSERT_EQ(upd.Append(OdUpdateLogEntry(OdUPDATE_CREATE_INDEX, 61, OdString(""),
                                          OdString("byName"))),
              0);
    ASSERT_EQ(upd.Append(OdUpdateLogEntry(OdUPDATE_DROP_EXTENT, 62, OdString("fulltext"),
                                          OdString("words"), 1)),
              0);
    OdRevisionLog first(1, 0x10, Time(2026, 1));
    ASSERT_EQ(records->SetVersions(1, 1, 1, &first, &upd), 0);
    std::vector<uint8_t> b = RecordOf(4);
    // The update log has two four-byte numbers in front, the second being the count of entries, so
    // the first entry and its revision word start at `h + 8`.
    EXPECT_EQ(Le32(b, h), 0u);
    EXPECT_EQ(Le32(b, h + 4), 2u);
    EXPECT_EQ(Le16(b, h + 8), 1);  // 0xFFFF stored as the revision written
    OdUpdateLogs more(1);
    ASSERT_EQ(more.Append(OdUpdateLogEntry(OdUPDATE_REBUILD_INDEX, 61, OdString(""),
                                           OdString("byName"))),
              0);
    OdRevisionLog second(2, 0x10, Time(2026, 2));
    // Adds to both logs instead of replacing them: the two updates of revision 1 stay and the new
    // one follows, which makes three.
    ASSERT_EQ(records->SetVersions(1, 2, 2, &second, &more), 0);

    OdRevisionLogs revs(4);
    OdUpdateLogs upds(4);
    ASSERT_EQ(records->GetRevision(0, revs, upds), 0);
    EXPECT_EQ(revs.GetNum(), 2u);
    ASSERT_EQ(upds.GetNum(), 3u);
    EXPECT_EQ(upds.word2, 3);
    // Entries come back in the order they were appended, so element 1 is the second update of the
    // first call.
    EXPECT_TRUE(upds.Element(1)->serviceName == OdString("fulltext"));
    EXPECT_TRUE(upds.Element(1)->indexName == OdString("words"));
    EXPECT_EQ(upds.Element(2)->revision, 2);

    OdRevisionLogs later(4);
    OdUpdateLogs laterUpds(4);
    // The given revision is itself included. Of the updates with revisions 1, 1 and 2, only the
    // last one remains, and of the two revisions only the second.
    ASSERT_EQ(records->GetRevision(2, later, laterUpds), 0);
    EXPECT_EQ(later.GetNum(), 1u);
    EXPECT_EQ(laterUpds.GetNum(), 1u);
    OdRevisionLogs none(4);
    OdUpdateLogs noneUpds(4);
    // Asking beyond the newest revision is no error; both lists just stay empty.
    EXPECT_EQ(records->GetRevision(9, none, noneUpds), 0);
    EXPECT_EQ(none.GetNum(), 0u);
    EXPECT_EQ(noneUpds.GetNum(), 0u);
}

TEST_F(RootRecordsTest, AnUpdateLogEntryWithADamagedNameLengthIsRefused) {
    MakeDictionary();
    OdUpdateLogs upd(1);
    ASSERT_EQ(upd.Append(OdUpdateLogEntry(OdUPDATE_CREATE_INDEX, 61, OdString("svc"),
                                          OdString("byName"))),
              0);
    OdRevisionLog first(1, 0x10, Time(2026, 1));
    ASSERT_EQ(records->SetVersions(1, 1, 1, &first, &upd), 0);
    std::vector<uint8_t> b = RecordOf(4);
    // Skips the 8 bytes in front of the entries and the 6 bytes of the entry that precede the
    // name. Its two-byte length stands here, low byte first.
    const size_t name = h + 8 + 6;  // the service name of the only entry
    ASSERT_LT(name + 2, b.size());
    // The first length is far too large, the second too large by one. Behind the two length bytes
    // there are `b.size() - name - 2` bytes left, so `b.size() - name - 1` asks for one more than
    // the record has.
    for (uint16_t length : {uint16_t(0xFFF0), uint16_t(b.size() - name - 1)}) {
        SCOPED_TRACE(length);
        b[name] = static_cast<uint8_t>(length);
        b[name + 1] = static_cast<uint8_t>(length >> 8);
        MemFile mf;
        mf.Put(b.data(), 0, static_cast<int32_t>(b.size()));
        {
            // Writes the bytes through the block layer, past OdRootRecords, because its own
            // methods would produce a well-formed log. The block ends the sync before the log is
            // read.
            OdAutoSync sync(root->file->GetMtObj());
            ASSERT_GE(BlkMfUpd(root->file->handle, root->recordSlot[4],
                               static_cast<uint32_t>(b.size()), &mf,
                               static_cast<uint8_t>(root->file->flagByte | 4)),
                      0);
        }
        OdRevisionLogs revs(1);
        OdUpdateLogs upds(1);
        // The whole read fails with -2099, and the damaged entry is not handed out.
        EXPECT_EQ(records->GetRevision(0, revs, upds), -2099);
        EXPECT_EQ(upds.GetNum(), 0u);
    }
}

// Both logs cut at every byte and changed at random (a fixed seed): reading them gives the
// entries or an error, never bytes from outside the record.
TEST_F(RootRecordsTest, CutAndChangedLogsAreReadOrRefused) {
    MakeDictionary();
    OdUpdateLogs upd(1);
    for (uint16_t c = 0; c < 3; ++c) {
        ASSERT_EQ(upd.Append(OdUpdateLogEntry(OdUPDATE_CREATE_INDEX, static_cast<uint16_t>(61 + c),
                                              OdString("service"), OdString("byNameAndNumber"))),
                  0);
    }
    OdRevisionLog first(1, 0x10, Time(2026, 1));
    ASSERT_EQ(records->SetVersions(1, 1, 1, &first, &upd), 0);
    OdRevisionLog second(2, 0x02, Time(2026, 2));
    // Without an update log only the revision log grows. The test starts with two revisions and
    // three updates.
    ASSERT_EQ(records->SetVersions(1, 1, 2, &second, nullptr), 0);
    // Replaces a slot's record with exactly these bytes, so a shorter vector gives a shorter
    // record. A failing ASSERT in here leaves only the lambda, not the test.
    auto rewrite = [&](unsigned slot, const std::vector<uint8_t>& b) {
        MemFile mf;
        if (!b.empty()) mf.Put(b.data(), 0, static_cast<int32_t>(b.size()));
        OdAutoSync sync(root->file->GetMtObj());
        ASSERT_GE(BlkMfUpd(root->file->handle, root->recordSlot[slot],
                           static_cast<uint32_t>(b.size()), &mf,
                           static_cast<uint8_t>(root->file->flagByte | 4)),
                  0);
    };
    // Reads the logs by both routes. GetRevision may succeed or report -2099, nothing else. The
    // result of ExamineRevLog is not checked, since a changed log may lead to different answers.
    auto readBoth = [&] {
        OdRevisionLogs revs(1);
        OdUpdateLogs upds(1);
        const int rc = records->GetRevision(0, revs, upds);
        EXPECT_TRUE(rc == 0 || rc == -2099) << rc;
        OdDictVersInfo want;
        records->GetDictVersInfo(want);
        // Revision 1 is older than the current 2, so the states differ and the comparison has a
        // reason to look into the log.
        want.revision = 1;
        records->ExamineRevLog(want);
    };
    std::mt19937 rng(2026);
    for (unsigned slot : {2u, 4u}) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const std::vector<uint8_t> good = RecordOf(slot);
        // A memory-file record holds at least its header.
        for (size_t cut = h; cut < good.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            rewrite(slot, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
            readBoth();
        }
        for (int round = 0; round < 150; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            std::vector<uint8_t> b = good;
            // Overwrites one to four bytes, always behind the header. The same place may be hit
            // twice, or a byte may get its old value, so a round can also leave the log readable.
            for (int c = 1 + static_cast<int>(rng() % 4); c > 0; --c)
                b[h + rng() % (b.size() - h)] = static_cast<uint8_t>(rng());
            rewrite(slot, b);
            readBoth();
        }
        // Puts the intact record back, so that slot 4 is tested beside a sound revision log and
        // not behind an error from slot 2.
        rewrite(slot, good);
    }
}

TEST_F(RootRecordsTest, ALogReadErrorLeavesTheRootRecordAlone) {
    MakeDictionary();
    OdRevisionLog entry(1, 0x02, Time(2026, 1));
    ASSERT_EQ(records->SetVersions(1, 1, 1, &entry, nullptr), 0);
    root->recordSlot[2] = 4000;  // points at no record
    OdRevisionLog next(2, 0x02, Time(2026, 2));
    // The version words 7 must not reach the root record when the log cannot be read. The checks
    // below still find structure version 1 and revision 1.
    EXPECT_LT(records->SetVersions(7, 7, 2, &next, nullptr), 0);
    EXPECT_EQ(root->dictVersion.structureVersion, 1);
    EXPECT_EQ(root->dictVersion.revision, 1);
    OdRevisionLogs revs(1);
    OdUpdateLogs upds(1);
    EXPECT_LT(records->GetRevision(0, revs, upds), 0);
}

TEST_F(RootRecordsTest, APlainDatabaseTakesTheDictionaryState) {
    OdDictVersInfo dictionary;
    dictionary.creation = Time(2025, 5);
    dictionary.revision = 4;
    dictionary.indexVersion = 3;
    // With no log entries, the state comes from the last argument. The version arguments 3 and 4
    // agree with the index version and revision set in it.
    ASSERT_EQ(records->SetVersions(1, 3, 4, nullptr, nullptr, &dictionary), 0);
    OdDictVersInfo info;
    EXPECT_EQ(records->GetDictVersInfo(info), 1);
    // The creation date is the dictionary's, unlike in a dictionary, whose state carries the
    // creation time of its own root block.
    EXPECT_TRUE(info == dictionary);
    EXPECT_EQ(records->ExamineRevLog(info), 0);  // not a dictionary
}

// One state a database may record, and the answer the dictionary gives to it.
struct ExamineCase {
    const char* what;
    uint16_t wantRevision;
    int wantDay;  // 0: no time
    int expected;
};

TEST_F(RootRecordsTest, ExamineRevLogAgainstTheDictionarysHistory) {
    MakeDictionary();
    // The log ends up with revisions 3, 4 and 5, dated on the 3rd, 4th and 5th of March. Revisions
    // 1 and 2 are left out on purpose for the case of a revision the log does not know.
    for (uint16_t revision = 3; revision <= 5; ++revision) {
        OdRevisionLog entry(revision, 0x02, Time(2026, static_cast<uint8_t>(revision)));
        ASSERT_EQ(records->SetVersions(1, 1, revision, &entry, nullptr), 0);
    }
    OdDictVersInfo mine;
    records->GetDictVersInfo(mine);
    // The dictionary stands at revision 5. Revision 4 of the 4th is found in the log and means it
    // has evolved since; revision 4 of the 9th has the right number but the wrong time, hence
    // another branch. Revision 6 is ahead of the dictionary.
    const ExamineCase cases[] = {
        {"same state", 5, 5, 0},
        {"database older: evolved", 4, 4, OdERR_DICT_EVOLVED},
        {"database newer: older dictionary", 6, 0, OdERR_DICT_WRONG_BRANCH},
        {"revision unknown to the log", 2, 0, OdERR_DICT_EVOLVED},
        {"revision in the log with another time", 4, 9, OdERR_DICT_WRONG_BRANCH},
        {"no time: the log decides", 4, 0, OdERR_DICT_EVOLVED},
    };
    for (const ExamineCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the dictionary's own state, so the creation dates agree and only revision
        // and time decide.
        OdDictVersInfo want = mine;
        want.revision = c.wantRevision;
        want.revisionTime = c.wantDay ? Time(2026, static_cast<uint8_t>(c.wantDay))
                                      : OdZeroDateTime();
        EXPECT_EQ(records->ExamineRevLog(want), c.expected);
    }
    OdDictVersInfo otherDate = mine;
    // Revision and time still match here, so the creation date alone causes the mismatch.
    otherDate.creation = Time(1999, 1);
    EXPECT_EQ(records->ExamineRevLog(otherDate), OdERR_DICT_DATE_MISMATCH);
}

TEST_F(RootRecordsTest, ExamineRevLogWithoutALog) {
    MakeDictionary();
    OdDictVersInfo mine;
    records->GetDictVersInfo(mine);
    OdDictVersInfo want = mine;
    // Ahead of a dictionary that has no log, a higher revision gives only a warning, whereas with
    // a log the same situation is reported as a wrong branch.
    want.revision = 3;
    EXPECT_EQ(records->ExamineRevLog(want), OdWARN_DICT_OLDER_REVISION);
    want.revision = 0;
    // With revision 0 the time alone makes the difference: a set time counts as evolved, and a
    // zero time as the same state.
    want.revisionTime = Time(2026, 8);
    EXPECT_EQ(records->ExamineRevLog(want), OdERR_DICT_EVOLVED);
    want.revisionTime = OdZeroDateTime();
    EXPECT_EQ(records->ExamineRevLog(want), 0);
}

TEST(OpenDictionaryErrors, PublicCodes) {
    // Three groups: some codes are moved down by 40 (-2032 becomes -2072), some pass unchanged,
    // and the rest become -2071. 2210 is the one that turns into success. 0 also becomes -2071, so
    // the function is meant for results already known to be errors.
    const std::pair<int, int> cases[] = {
        {-2032, -2072}, {-2038, -2078}, {-2039, -2079}, {2210, 0},     {-2705, -2705},
        {-2074, -2074}, {7000, 7000},   {2074, 2074},   {-2801, -2801}, {-2814, -2814},
        {-1, -2071},    {-2012, -2071}, {0, -2071},
    };
    for (auto [given, expected] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(OdRootRecords::MapOpenDictionaryErrorCodes(given), expected);
    }
}

}  // namespace
