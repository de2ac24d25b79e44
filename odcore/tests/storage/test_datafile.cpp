// The root block and the data file: the root record, object-id batches, checks, lock file.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odlockfile.h>
#include <odcore/odrootblock.h>

#include "test_datafile_util.h"
#include "testutil.h"

#include <odbasics/checksum.h>
#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odstore/ftrans.h>
#include <odsys/odmtobj.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Reads four bytes with the lowest first, so 10 05 00 00 gives 0x510. Each byte is widened before
// the shift, since a byte of 0x80 or more moved up by 24 would not fit a signed int. The caller
// makes sure that at + 3 lies inside the vector.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}

class DataFileTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Configure(owner, 0);
    }

    // Every owner set up here names the same directory, so a reader, a writer and a child process
    // meet at one data file and one lock file. Mode 0 opens for writing.
    void Configure(OdDataFileOwner& o, uint16_t openMode) {
        o.logicalName = OdString("runs");
        o.physicalName = OdString(Path("db").c_str());
        o.openMode = openMode;
    }

    std::string DataFile() const { return Path("db/objects.dat"); }

    // Creates the database and closes it.
    void CreateDatabase() {
        OdRootBlock rb(&owner);
        ASSERT_EQ(rb.Create(0, 5, 0, nullptr), 0);
        ASSERT_EQ(rb.Close(), 0);
    }

    // Fetches the stored bytes past the fields of the root block, so a test can tell what reached
    // the file from what is only in memory. The buffer starts at the full read size and is cut to
    // the length the read reports.
    static std::vector<uint8_t> Record(OdRootBlock& rb) {
        std::vector<uint8_t> b(OdROOT_READ_SIZE, 0);
        uint32_t length = 0;
        OdAutoSync sync(rb.file->GetMtObj());
        const int r = BlkRead(rb.file->handle, rb.GetRootRecordId(), static_cast<uint32_t>(b.size()),
                              b.data(), &length, static_cast<uint8_t>(rb.file->flagByte | 4));
        EXPECT_TRUE(r == 0 || r == 301) << r;
        b.resize(length);
        return b;
    }

    // Flips bits of one stored byte and writes the record back without touching its checksum
    // field. A mask other than zero changes the byte whatever it held. The offset must lie inside
    // the record.
    static void Patch(OdRootBlock& rb, size_t at, uint8_t xorMask) {
        std::vector<uint8_t> b = Record(rb);
        b[at] ^= xorMask;
        OdAutoSync sync(rb.file->GetMtObj());
        ASSERT_EQ(BlkWrite(rb.file->handle, rb.GetRootRecordId(), b.data(),
                           static_cast<uint32_t>(b.size()), static_cast<uint8_t>(rb.file->flagByte | 4)),
                  0);
    }

    OdDataFileOwner owner;
};

}  // namespace

TEST_F(DataFileTest, NewDatabaseRecordAndFirstBatch) {
    OdRootBlock rb(&owner);
    ASSERT_EQ(rb.Create(0, 5, 0, nullptr), 0);
    EXPECT_TRUE(std::filesystem::exists(DataFile()));
    std::vector<uint8_t> b = Record(rb);
    ASSERT_EQ(b.size(), 498u);
    EXPECT_EQ(Le32(b, 0), 0x510u);
    EXPECT_EQ(Le32(b, 18), 0x510u);
    EXPECT_EQ(Le32(b, 22), 0x510u);  // compatVersion
    // The checksum at offset 4 covers everything from offset 8 to the end, 498 - 8 = 490 bytes.
    // The format number at offset 0 and the checksum itself are outside it.
    EXPECT_EQ(Le32(b, 4), CalcCheckSum(b.data() + 8, 490, nullptr));
    EXPECT_EQ(rb.programVersion, 0x50030050u);
    EXPECT_EQ(rb.formatVersion, 0x510u);
    EXPECT_EQ(rb.flags & OdROOT_CREATED, OdROOT_CREATED);
    EXPECT_EQ(rb.flags & OdROOT_SINGLEFILE, 0);
    EXPECT_EQ(rb.file->flagByte, 0);  // typed records only for a single-file database

    OdObjId first;
    ASSERT_EQ(rb.FetchSurrs(first, 1), 0);
    EXPECT_EQ(first.GetLow(), 1u);
    b = Record(rb);
    // One id was asked for, but 100 were claimed: the mark moves from 1 to 101, id 1 is handed out
    // and 99 remain. Later small requests then need no write.
    EXPECT_EQ(Le32(b, 12), 101u);  // the stored high-water mark (low word)
    EXPECT_EQ(rb.reserve, 99);
    ASSERT_EQ(rb.FetchSurrs(first, 1), 0);  // from the reserve: no write
    EXPECT_EQ(first.GetLow(), 2u);
    EXPECT_EQ(Le32(Record(rb), 12), 101u);

    // A batch larger than the reserve: the mark becomes next + 150.
    ASSERT_EQ(rb.FetchSurrs(first, 150), 0);
    // Ids 1 and 2 are gone, so the batch runs from 3 to 152 and takes in the 98 ids that were
    // still in reserve.
    EXPECT_EQ(first.GetLow(), 3u);
    EXPECT_EQ(Le32(Record(rb), 12), 153u);
    // A request for no ids is an error, not an empty success.
    EXPECT_EQ(rb.FetchSurrs(first, 0), -2998);

    // Giving back the last batch reuses it; another batch changes nothing.
    OdObjId last;
    ASSERT_EQ(rb.FetchSurrs(last, 5), 0);
    OdObjId older = first;
    // The older batch would end at 3 + 5 = 8, while the next id is 158, so it is not the last one.
    // The call still succeeds and leaves the caller's id alone.
    EXPECT_EQ(rb.ReturnSurrs(older, 5), 0);
    EXPECT_EQ(older.GetLow(), 3u);
    // This batch ends at 153 + 5 = 158, exactly the next id, so the next id drops back to 153 and
    // the caller's id is cleared to stop its further use.
    EXPECT_EQ(rb.ReturnSurrs(last, 5), 0);
    EXPECT_EQ(last.GetLow(), 0u);
    EXPECT_EQ(rb.nextObjId.GetLow(), 153u);

    ASSERT_EQ(rb.Close(), 0);
    OdRootBlock again(&owner);
    ASSERT_EQ(again.Open(0), 0);
    EXPECT_EQ(again.nextObjId.GetLow(), 153u);  // Close gave the reserve back
    EXPECT_EQ(again.reserve, 0);
    EXPECT_EQ(again.Close(), 0);
}

TEST_F(DataFileTest, EndedProcessSkipsItsReserveAndItsLockEntry) {
    ScopedConfig config;
    config.Set("createLockFile", "1");
    CreateDatabase();
    // The child's result names the step that failed, and Wait hands it to the parent. Leaving the
    // function destroys the root block, but that is no Close: the lock file remains and the unused
    // ids are not given back.
    Child child([&](int up, int) {
        OdDataFileOwner o;
        Configure(o, 0);
        OdRootBlock rb(&o);
        if (rb.Open(0) != 0) return 1;
        OdObjId id;
        if (rb.FetchSurrs(id, 1) != 0 || id.GetLow() != 1) return 2;
        WriteByte(up, 'f');
        return 0;  // ends without Close
    });
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_TRUE(std::filesystem::exists(Path("db/objects._at")));

    OdRootBlock rb(&owner);
    ASSERT_EQ(rb.Open(0), 0);  // the ended process's entry does not refuse a writer
    // The child used id 1 and left the mark at 101, so ids 2 to 100 are lost. Starting at 101 is
    // what keeps an id from being issued twice.
    EXPECT_EQ(rb.nextObjId.GetLow(), 101u);
    OdObjId id;
    ASSERT_EQ(rb.FetchSurrs(id, 1), 0);
    EXPECT_EQ(id.GetLow(), 101u);  // skipped, never reused
    ASSERT_EQ(rb.Close(), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("db/objects._at")));
}

TEST_F(DataFileTest, AbortedTransactionNeverLowersTheMark) {
    FileTransactionManager tm;
    owner.internalTransaction = &tm;
    OdRootBlock rb(&owner);
    ASSERT_EQ(rb.Create(0, 5, 0, nullptr), 0);
    rb.SetTransactionCallback(nullptr);
    OdObjId id;
    ASSERT_EQ(rb.FetchSurrs(id, 1), 0);
    ASSERT_EQ(tm.Begin(0), 1);
    ASSERT_EQ(rb.FetchSurrs(id, 150), 0);  // mark 2 + 150 written inside the transaction
    tm.Abort(0);
    OdObjId stored;
    // The mark is checked through Read and again in the raw bytes. Had the abort brought back 101,
    // the ids from 101 to 151, already handed out inside the transaction, could be issued again.
    ASSERT_EQ(rb.Read(stored), 0);
    EXPECT_EQ(stored.GetLow(), 152u);
    EXPECT_EQ(Le32(Record(rb), 12), 152u);
    ASSERT_EQ(rb.Close(), 0);
}

TEST_F(DataFileTest, DamagedOrForeignRecordsAreRefused) {
    CreateDatabase();
    {
        OdRootBlock rb(&owner);
        ASSERT_EQ(rb.Open(0), 0);
        // Each change is saved and closed in its own block so that the next open has to read it
        // from the file. The format number alone does not refuse an open; here compatVersion is
        // still 0x510.
        rb.formatVersion = 0x520;  // a later format that this program may read
        ASSERT_EQ(rb.Save(), 0);
        ASSERT_EQ(rb.Close(), 0);
    }
    {
        OdRootBlock rb(&owner);
        ASSERT_EQ(rb.Open(0), 0);
        EXPECT_EQ(rb.formatVersion, 0x520u);
        // One above the 0x510 of this program, which is enough for the next open to fail with
        // -2601.
        rb.compatVersion = 0x511;
        ASSERT_EQ(rb.Save(), 0);
        ASSERT_EQ(rb.Close(), 0);
    }
    {
        OdRootBlock rb(&owner);
        EXPECT_EQ(rb.Open(0), -2601);
        EXPECT_FALSE(rb.IsOpen());
    }
}

// A data file of random bytes is no database: the open fails through a database handle's
// mapping of the storage codes too, and leaves nothing open.
TEST_F(DataFileTest, RandomBytesInPlaceOfTheDataFileAreAnError) {
    CreateDatabase();
    std::string noise(64 * 1024, '\0');
    // A fixed seed gives the same bytes on every run. The top byte of the state is used because
    // the low bits of such a generator repeat after short periods.
    uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    Write("db/objects.dat", noise);
    // The owner a database handle gives its files: storage codes pass the handle's mapping.
    struct HandleOwner : OdDataFileOwner {
        OdBase handle;
        // Both mappings run, but only the handle's result is returned. That is why Open reports
        // -2039 while the handle keeps -317 as its last base error.
        int MapFileErrorCodes(int code) override {
            OdDataFileOwner::MapFileErrorCodes(code);
            return handle.MapFileErrorCodes(code);
        }
    } owner;
    // This is the local owner, which hides the one of the fixture.
    Configure(owner, 0);
    OdRootBlock rb(&owner);
    EXPECT_EQ(rb.Open(0), -2039);
    EXPECT_FALSE(rb.IsOpen());
    EXPECT_EQ(owner.handle.GetLastBaseError(), -317);
    // The failed open must leave the file byte for byte as it was.
    EXPECT_EQ(Read(DataFile()), noise);
}

TEST_F(DataFileTest, ChecksumStatusFileAndDictionaryPath) {
    ScopedConfig config;
    config.Set("createLockFile", "1");
    CreateDatabase();
    {
        OdRootBlock rb(&owner);
        ASSERT_EQ(rb.Open(0), 0);
        // Offset 100 lies in the range the checksum covers, so the stored sum no longer matches
        // and later opens see damage.
        Patch(rb, 100, 0x01);
        ASSERT_EQ(rb.Close(), 0);
    }
    // Another machine's open is recorded: the failing open removes only its own entry.
    const std::string lock = Path("db/objects._at");
    Write("db/objects._at", "0xfade\n1\nother,p,1\n1\nnone,otherhost,1,,\n");
    OdDataFileOwner reader;
    Configure(reader, OdOPEN_READONLY);
    {
        OdRootBlock rb(&reader);
        EXPECT_EQ(rb.Open(0), -2602);
        OdLockFileInfo* info = nullptr;
        ASSERT_EQ(GetDatabaseLockFileInfo(OdString(DataFile().c_str()), info), 0);
        // The planted entry survives the failed open, so the count is 1 and not 0 or 2.
        EXPECT_EQ(info->Count(), 1);
        EXPECT_STREQ(info->First()->logicalName.StrGet(), "other");
        // The caller owns the info that was handed out.
        delete info;
    }
    // Removed so that the results below come from the checksum and not from the planted entry.
    std::filesystem::remove(lock);
    // The bit that reads past the checksum serves a read-only look only: a writer is refused.
    const struct {
        const char* who;
        OdDataFileOwner* opener;
        int expected;
    } pastChecksum[] = {{"reader", &reader, 0}, {"writer", &owner, -2602}};
    for (const auto& c : pastChecksum) {
        SCOPED_TRACE(c.who);
        c.opener->runningMode = OdRUN_PAST_CHECKSUM;
        OdRootBlock rb(c.opener);
        EXPECT_EQ(rb.Open(0), c.expected);
        // Close also succeeds on a root block whose open was refused, as in the writer's case.
        EXPECT_EQ(rb.Close(), 0);
        // Both owners serve again later, so the mode must not leak into the next open.
        c.opener->runningMode = 0;
    }
    {
        // A rewrite run opens it anyway.
        owner.runningMode = OdRUN_REWRITE;
        OdRootBlock rb(&owner);
        EXPECT_EQ(rb.Open(0), 0);
        EXPECT_EQ(rb.Close(), 0);
        owner.runningMode = 0;
    }
    // While this file lies beside the data file the open fails with a code of its own. It is
    // removed again before the next case.
    Write("db/odax.sts", "copy");
    {
        OdRootBlock rb(&owner);
        EXPECT_EQ(rb.Open(0), -2216);
    }
    std::filesystem::remove(Path("db/odax.sts"));
    {
        OdDataFileOwner missing;
        missing.physicalName = OdString(Path("nothing").c_str());
        OdRootBlock rb(&missing);
        EXPECT_EQ(rb.Open(0), -2031);
    }
    {
        OdDataFileOwner dict;
        dict.physicalName = OdString(Path("dict_").c_str());
        // Here the physical name leads to an ordinary file instead of a directory, which gives a
        // different code from a path that does not exist.
        Write("dict_", "x");
        OdRootBlock rb(&dict);
        EXPECT_EQ(rb.Open(0), -2095);
    }
}

TEST_F(DataFileTest, NamesMustFitAndReadOnlyNeverWrites) {
    OdRootBlock rb(&owner);
    ASSERT_EQ(rb.Create(0, 5, 0, nullptr), 0);
    const std::vector<uint8_t> before = Record(rb);
    const std::string longName(300, 'd');
    // Two names of 300 characters do not fit the record. The call must fail before it writes
    // anything, which the comparison with the earlier bytes shows.
    EXPECT_EQ(rb.SetDictionary(OdString(longName.c_str()), OdString(longName.c_str())), -2076);
    EXPECT_EQ(Record(rb), before);
    ASSERT_EQ(rb.SetDictionary(OdString("main"), OdString("server")), 0);
    ASSERT_EQ(rb.Close(), 0);

    OdDataFileOwner reader;
    Configure(reader, OdOPEN_READONLY);
    OdRootBlock ro(&reader);
    ASSERT_EQ(ro.Open(0), 0);
    EXPECT_STREQ(ro.dictName.StrGet(), "main");
    EXPECT_STREQ(ro.dictServer.StrGet(), "server");
    const std::vector<uint8_t> stored = Record(ro);
    OdObjId id;
    // For a reader both calls report success, yet the stored bytes stay the same. Code that gets 0
    // here must not conclude that anything was saved.
    ASSERT_EQ(ro.FetchSurrs(id, 1), 0);
    ASSERT_EQ(ro.SetBaseDirectoryId(7), 0);
    EXPECT_EQ(Record(ro), stored);
    ASSERT_EQ(ro.Close(), 0);
    OdRootBlock check(&owner);
    ASSERT_EQ(check.Open(0), 0);
    // A fresh open finds 0 and not 7, so the closing of the reader did not write the value either.
    EXPECT_EQ(check.GetBaseDirectoryId(), 0u);
    EXPECT_EQ(check.Close(), 0);
}

// A close whose lock-file entry cannot be removed says so: the entry would refuse later opens.
TEST_F(DataFileTest, CloseReportsALockFileEntryItCouldNotRemove) {
    ScopedConfig config;
    config.Set("createLockFile", "1");
    CreateDatabase();
    OdRootBlock rb(&owner);
    ASSERT_EQ(rb.Open(0), 0);
    Write("db/objects._at", "0x1234\n0\n");  // replaced by a file of another kind
    // The error does not keep the root block open: it is closed all the same, and the file of the
    // other kind is left untouched.
    EXPECT_EQ(rb.Close(), -2703);
    EXPECT_FALSE(rb.IsOpen());
    EXPECT_EQ(Read(Path("db/objects._at")), "0x1234\n0\n");
}

TEST_F(DataFileTest, TwoReadOnlyProcessesShareOneLockFile) {
    ScopedConfig config;
    config.Set("createLockFile", "1");
    CreateDatabase();
    const std::string lock = Path("db/objects._at");
    OdDataFileOwner reader;
    Configure(reader, OdOPEN_READONLY);
    OdRootBlock mine(&reader);
    ASSERT_EQ(mine.Open(0), 0);

    // The two bytes fix the order of events. The child sends 'o' once it is open and waits for 'c'
    // before it closes, so both entries are surely present while the parent counts them.
    Child child([&](int up, int down) {
        OdDataFileOwner o;
        Configure(o, OdOPEN_READONLY);
        OdRootBlock rb(&o);
        if (rb.Open(0) != 0) return 1;
        WriteByte(up, 'o');
        if (ReadByte(down) != 'c') return 2;
        if (rb.Close() != 0) return 3;
        return 0;
    });
    ASSERT_EQ(ReadByte(child.fromChild), 'o');
    // Searching backwards from position 0 can only match at the start, so this compares the prefix
    // and ignores the entries after it.
    EXPECT_EQ(Read(lock).rfind("# database lock file\n0xfade\n", 0), 0u);
    OdLockFileInfo* info = nullptr;
    ASSERT_EQ(GetDatabaseLockFileInfo(OdString(DataFile().c_str()), info), 0);
    EXPECT_EQ(info->Count(), 2);
    delete info;

    OdDataFileOwner writer;
    Configure(writer, 0);
    OdRootBlock w(&writer);
    // Readers share the file with each other, but a writer is refused while their entries are
    // there.
    EXPECT_EQ(w.Open(0), -2701);

    // The first close takes out only its own entry, and the file must stay for the child. The last
    // one to close deletes it.
    ASSERT_EQ(mine.Close(), 0);
    EXPECT_TRUE(std::filesystem::exists(lock));
    WriteByte(child.toChild, 'c');
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(lock));
}

TEST_F(DataFileTest, APlainDatabaseWithoutDictionaryNameStaysPlain) {
    CreateDatabase();
    // Opened and closed twice: the close writes the record it read back.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        OdRootBlock rb(&owner);
        ASSERT_EQ(rb.Open(0), 0);
        OdString name, server;
        rb.GetDictionary(name, server);
        EXPECT_TRUE(name.IsEmpty());
        // The second round is the telling one: it would find the dictionary flag if the first open
        // or close had put it into the record.
        EXPECT_EQ(rb.flags & OdROOT_DICTIONARY, 0);
        ASSERT_EQ(rb.Close(), 0);
    }
    // A plain handle opens it as the plain database it is.
    OdLocalAdmin admin(&owner, nullptr);
    ASSERT_EQ(admin.OpenDataFile(0, 0), 0);
    EXPECT_EQ(admin.Close(), 0);
}

// The stored flag decides for a current record. For an older one a missing name is enough: 0x50F
// without a name reads as a dictionary although its flags are 0, and the same record named
// "schema" does not.
TEST_F(DataFileTest, OnlyAnOlderRecordWithoutDictionaryNameCountsAsADictionary) {
    struct Case {
        const char* what;
        uint32_t format;
        const char* dictionaryName;
        uint16_t storedFlags;
        bool readsAsDictionary;
    };
    const Case cases[] = {
        {"current, no name", OdROOT_FORMAT, "", 0, false},
        {"current, no name, marked", OdROOT_FORMAT, "", OdROOT_DICTIONARY, true},
        {"current, named", OdROOT_FORMAT, "schema", 0, false},
        {"older, no name", 0x50F, "", 0, true},
        {"older, named", 0x50F, "schema", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdRootBlock written(&owner);
        // Both numbers are lowered together, so an older case is encoded as a record of that
        // format throughout. No file is involved, as Encode and Decode work on the buffer alone.
        written.formatVersion = c.format;
        written.compatVersion = c.format;
        written.dictName = OdString(c.dictionaryName);
        written.flags = c.storedFlags;
        unsigned char buffer[OdROOT_READ_SIZE] = {};
        ASSERT_GT(written.Encode(buffer, OdObjId()), 0);
        // A second root block does the decoding, so the flag can only have come from the buffer
        // and not from fields set above.
        OdRootBlock read(&owner);
        OdObjId mark;
        ASSERT_EQ(read.Decode(buffer, mark), 0);
        EXPECT_EQ((read.flags & OdROOT_DICTIONARY) != 0, c.readsAsDictionary);
    }
}
