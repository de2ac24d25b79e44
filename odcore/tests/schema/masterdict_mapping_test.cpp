// The class mapping of a master dictionary in memory: the choice of unique ids, the five
// indexes, and record 5 read as outside input (truncated, overlong, garbage).
#include <odcore/odmasterdict.h>

#include <odbasics/memfile.h>
#include <odbasics/odstream.h>
#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Offsets in the tests build on this value: the format is at 8 (four bytes), the next unique
// number at 12 (two), the entry count at 14 (four), and the first entry begins at 18.
constexpr uint16_t kHeader = 8;  // record-header bytes of the block file in these records
// A schema class id is unique only within its dictionary, so tests reuse number 100 under both ids
// to get two different classes.
constexpr uint16_t kSubA = 1;
constexpr uint16_t kSubB = 2;

// Checks the result of AddEntry against `expected` and returns the entry only when success was
// expected. Calls that expect an error get null and must not use the result.
OdClassMappingEntry* Add(OdClassMapping& mapping, uint16_t number, uint16_t version,
                         uint16_t dictId, const char* name, uint16_t flags = 0,
                         int expected = 0) {
    OdClassMappingEntry* entry = nullptr;
    EXPECT_EQ(mapping.AddEntry(OdClassId(number, version), dictId, OdString(name), flags, entry),
              expected);
    // Noting an id raises the next free number past it: after 10000 it is 10001. Entries that keep
    // their local id, and numbers that are no user class, do not take part in this counting.
    if (expected == 0 && entry && IsUserClassId(number) && !(flags & OdMAPPING_KEEP_LOCAL_ID))
        mapping.NoteUniqueId(entry->uniqueClassId);  // as the master's rebuild does
    return expected == 0 ? entry : nullptr;
}

// Copies the whole record, header placeholder included. The size test avoids passing the data
// pointer of an empty vector, which may be null.
std::vector<unsigned char> Bytes(const MemFile& record) {
    std::vector<unsigned char> bytes(static_cast<size_t>(record.Size()));
    if (!bytes.empty()) record.Get(bytes.data(), 0, record.Size());
    return bytes;
}

// The size is set to zero first so that a shorter content leaves no tail of the previous one when
// a test fills the same record again.
void Fill(MemFile& record, const std::vector<unsigned char>& bytes) {
    record.SizeSet(0);
    if (!bytes.empty())
        record.Put(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
}

// A mapping of three entries over two sub-schemas, one with derived ids.
void FillSample(OdClassMapping& mapping) {
    // The pointer is used again after three more adds, so an entry has to stay at its address
    // while the mapping grows. The ids come out as 10000v0 and 10000v1 for Wall, 10001v0 for Berm
    // and 54v0 for the entry that keeps its own.
    OdClassMappingEntry* wall = Add(mapping, 100, 0, kSubA, "Wall");
    Add(mapping, 100, 1, kSubA, "Wall");
    Add(mapping, 100, 0, kSubB, "Berm");
    Add(mapping, 54, 0, 0, "OdParameterSet", OdMAPPING_KEEP_LOCAL_ID);
    wall->AddDerivedId(OdClassId(10001, 0));
    wall->AddDerivedId(OdClassId(10001, 3));
}

std::vector<unsigned char> SampleRecord() {
    OdClassMapping mapping;
    FillSample(mapping);
    MemFile record;
    OdTypeMgr types;
    EXPECT_EQ(mapping.WriteRecord(record, kHeader, types), 0);
    return Bytes(record);
}

// Low byte first, as the record stores it: 0x2712 becomes 0x12, 0x27. There is no range check, so
// the caller ensures that at + 1 is inside the vector.
void PutWord(std::vector<unsigned char>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<unsigned char>(value & 0xFF);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

// Low byte first over four bytes: 1000 is 0x3E8 and is stored as E8 03 00 00. The caller ensures
// that at + 3 is inside the vector.
void PutDWord(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

TEST(ClassMapping, UniqueNumbersStartAt10000AndVersionsShareTheirNumber) {
    OdClassMapping mapping;
    EXPECT_EQ(mapping.GetNextUniqueClassNumber(), 10000);
    OdClassMappingEntry* first = Add(mapping, 100, 0, kSubA, "Wall");
    OdClassMappingEntry* second = Add(mapping, 101, 0, kSubA, "Gate");
    // Version 1 of number 100 in the same dictionary takes over number 10000 and keeps its own
    // version, giving 10000v1. The same number under kSubB is another class and gets the new
    // number 10002, so four entries use three numbers.
    OdClassMappingEntry* secondVersion = Add(mapping, 100, 1, kSubA, "Wall");
    OdClassMappingEntry* otherSchema = Add(mapping, 100, 0, kSubB, "Berm");
    ASSERT_TRUE(first && second && secondVersion && otherSchema);
    EXPECT_EQ(first->uniqueClassId, OdClassId(10000, 0));
    EXPECT_EQ(second->uniqueClassId, OdClassId(10001, 0));
    EXPECT_EQ(secondVersion->uniqueClassId, OdClassId(10000, 1));
    EXPECT_EQ(otherSchema->uniqueClassId, OdClassId(10002, 0));
    EXPECT_EQ(mapping.GetNextUniqueClassNumber(), 10003);

    OdClassMappingEntry* found = nullptr;
    ASSERT_EQ(mapping.FindByUniqueId(OdClassId(10000, 1), found), 0);
    EXPECT_EQ(found, secondVersion);
    ASSERT_EQ(mapping.FindByLocalId(OdClassId(100, 0), kSubB, found), 0);
    EXPECT_EQ(found, otherSchema);
    // Version 7 was never added; this lookup ignores the version and still finds the class.
    ASSERT_EQ(mapping.FindByUniqueIdNoVers(OdClassId(10000, 7), found), 0);
    EXPECT_EQ(found, first);  // the index without version keeps the entry added first
    ASSERT_EQ(mapping.FindByLocalIdNoVers(100, kSubA, found), 0);
    EXPECT_EQ(found, first);
    // The lookup with a version needs an exact match, so 100v2 is not found although versions 0
    // and 1 are there.
    EXPECT_EQ(mapping.FindByLocalId(OdClassId(100, 2), kSubA, found), OdERR_KEY_NOT_FOUND);
    // Adding an existing (schema class id, dictionary id) changes nothing.
    Add(mapping, 100, 1, kSubA, "Wall", 0, OdERR_ENTRY_EXISTS);
    EXPECT_EQ(mapping.GetNumEntries(), 4u);
}

TEST(ClassMapping, KeepingTheLocalIdAndItsClash) {
    OdClassMapping mapping;
    // With this flag the schema id itself becomes the unique id, and no number from 10000 on is
    // used.
    OdClassMappingEntry* kept = Add(mapping, 100, 0, kSubA, "Wall", OdMAPPING_KEEP_LOCAL_ID);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->uniqueClassId, OdClassId(100, 0));
    // The pair of 100v0 and kSubB is new, but the unique id 100v0 is already held by Wall. Keeping
    // it would make two entries answer to one id, so the add fails and the count stays 1.
    Add(mapping, 100, 0, kSubB, "Berm", OdMAPPING_KEEP_LOCAL_ID, OdERR_LOCAL_ID_TAKEN);
    EXPECT_EQ(mapping.GetNumEntries(), 1u);
}

TEST(ClassMapping, NoteUniqueIdRaisesTheNextNumberUpToTheCeiling) {
    OdClassMapping mapping;
    mapping.NoteUniqueId(OdClassId(12000, 0));
    EXPECT_EQ(mapping.GetNextUniqueClassNumber(), 12001);
    mapping.NoteUniqueId(OdClassId(11000, 0));  // never lowered
    EXPECT_EQ(mapping.GetNextUniqueClassNumber(), 12001);
    // Takes 12001, the number the two notes above led to. Class 200 of kSubA now has its number,
    // which is why its version 1 can still be added after the numbers have run out.
    EXPECT_EQ(Add(mapping, 200, 0, kSubA, "A")->uniqueClassId, OdClassId(12001, 0));
    mapping.NoteUniqueId(OdClassId(65300, 0));
    EXPECT_EQ(mapping.GetNextUniqueClassNumber(), 65301);
    // The largest 16-bit number is over the ceiling and ignored; the next number stays 65301, at
    // which a new class is refused.
    mapping.NoteUniqueId(OdClassId(65535, 0));
    EXPECT_EQ(mapping.GetNextUniqueClassNumber(), 65301);
    Add(mapping, 201, 0, kSubA, "B", 0, OdERR_UNIQUE_IDS_EXHAUSTED);
    // A version of a class that has its number still fits.
    EXPECT_NE(Add(mapping, 200, 1, kSubA, "A"), nullptr);
}

TEST(ClassMapping, TypeNamesOverTheLimitAreRefusedNotStoredEmpty) {
    OdClassMapping mapping;
    const std::string limit(OdMAPPING_MAX_TYPENAME, 'n');
    const std::string over(OdMAPPING_MAX_TYPENAME + 1, 'n');
    OdClassMappingEntry* entry = Add(mapping, 100, 0, kSubA, limit.c_str());
    ASSERT_NE(entry, nullptr);
    // One character over the limit refuses the whole entry with -2002 instead of cutting the name.
    Add(mapping, 101, 0, kSubA, over.c_str(), 0, -2002);
    EXPECT_EQ(mapping.GetNumEntries(), 1u);
    OdClassMappingEntry* found = nullptr;
    EXPECT_EQ(mapping.FindByName(OdString(""), found), OdERR_KEY_NOT_FOUND);
    // A refused rename leaves the old name in place, which the unchanged length shows.
    EXPECT_EQ(entry->SetTypeName(OdString(over.c_str())), -2002);
    EXPECT_EQ(entry->typeName.Len(), OdMAPPING_MAX_TYPENAME);
}

TEST(ClassMapping, TheNameIndexAnswersTheFirstEntryAndTheNextAfterARemoval) {
    OdClassMapping mapping;
    // The three entries share a name but differ in their pair of schema id and dictionary, so none
    // of them is a duplicate. The name lookup answers the one added first.
    OdClassMappingEntry* first = Add(mapping, 100, 0, kSubA, "Wall");
    OdClassMappingEntry* second = Add(mapping, 100, 0, kSubB, "Wall");
    OdClassMappingEntry* third = Add(mapping, 101, 0, kSubB, "Wall");
    OdClassMappingEntry* found = nullptr;
    ASSERT_EQ(mapping.FindByName(OdString("Wall"), found), 0);
    EXPECT_EQ(found, first);
    // Takes the entry out of the other indexes too: its local id 100v0 under kSubA and its unique
    // id 10000v0 are no longer found below. `first` must not be dereferenced from here on.
    ASSERT_EQ(mapping.RemoveEntry(first), 0);
    ASSERT_EQ(mapping.FindByName(OdString("Wall"), found), 0);
    EXPECT_EQ(found, second);
    EXPECT_EQ(mapping.FindByLocalId(OdClassId(100, 0), kSubA, found), OdERR_KEY_NOT_FOUND);
    EXPECT_EQ(mapping.FindByUniqueId(OdClassId(10000, 0), found), OdERR_KEY_NOT_FOUND);
    EXPECT_EQ(mapping.RemoveEntry(nullptr), OdERR_KEY_NOT_FOUND);
    // A bulk removal of the entries the rebuild did not see.
    third->flags |= OdMAPPING_SEEN;
    EXPECT_EQ(mapping.RemoveUnseen(), 1u);
    ASSERT_EQ(mapping.FindByName(OdString("Wall"), found), 0);
    EXPECT_EQ(found, third);
    ASSERT_EQ(mapping.GetEntry(0, found), 0);
    EXPECT_EQ(found, third);
    EXPECT_EQ(mapping.GetEntry(1, found), -2005);
}

TEST(ClassMapping, DerivedIdsByPosition) {
    // An entry can exist without a mapping; its unique id is then passed in instead of being
    // chosen.
    OdClassMappingEntry entry(OdClassId(100, 0), kSubA, OdClassId(10000, 0));
    entry.AddDerivedId(OdClassId(10001, 0));
    entry.AddDerivedId(OdClassId(10002, 1));
    OdClassId id;
    ASSERT_EQ(entry.GetDerivedId(1, id), 0);
    EXPECT_EQ(id, OdClassId(10002, 1));
    EXPECT_NE(entry.GetDerivedId(2, id), 0);
    // Later ids move down by one: 10002v1 goes from position 1 to 0. A loop that removes while
    // counting upwards would skip ids.
    EXPECT_EQ(entry.RemoveDerivedId(0), 0);
    ASSERT_EQ(entry.GetDerivedId(0, id), 0);
    EXPECT_EQ(id, OdClassId(10002, 1));
    EXPECT_NE(entry.RemoveDerivedId(5), 0);
    entry.ClearDerivedIds();
    EXPECT_EQ(entry.GetNumDerivedIds(), 0u);
}

TEST(ClassMappingRecord, RoundTripsByteForByte) {
    const std::vector<unsigned char> bytes = SampleRecord();
    // Header placeholder, format 1, next number, count 4.
    ASSERT_GT(bytes.size(), kHeader + 10u);
    // The next number 10002 is 0x2712 and appears as 0x12, 0x27, since Wall and Berm used 10000
    // and 10001.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + kHeader, bytes.begin() + kHeader + 10),
              (std::vector<unsigned char>{1, 0, 0, 0, 0x12, 0x27, 4, 0, 0, 0}));
    MemFile record;
    Fill(record, bytes);
    OdTypeMgr types;
    OdClassMapping read;
    ASSERT_EQ(read.ReadRecord(record, kHeader, types), 0);
    EXPECT_EQ(read.GetNumEntries(), 4u);
    EXPECT_EQ(read.GetNextUniqueClassNumber(), 10002);
    OdClassMappingEntry* wall = nullptr;
    ASSERT_EQ(read.FindByName(OdString("Wall"), wall), 0);
    EXPECT_EQ(wall->uniqueClassId, OdClassId(10000, 0));
    EXPECT_EQ(wall->GetNumDerivedIds(), 2u);
    EXPECT_EQ(wall->flags, 0);
    // The link to the sub-schema is not restored by reading; it is null until something sets it,
    // so code that follows it after a read has to check.
    EXPECT_EQ(wall->subSchema, nullptr);
    MemFile again;
    // Equal bytes show more than equal counts: the order of the entries, the derived ids, the
    // flags and the next number all survive the read.
    ASSERT_EQ(read.WriteRecord(again, kHeader, types), 0);
    EXPECT_EQ(Bytes(again), bytes);
}

// A record of size zero and one with only its header both mean that no mapping was stored. They
// give an empty mapping and success, not the corrupt error.
TEST(ClassMappingRecord, EmptyRecordAndUnknownFormat) {
    OdTypeMgr types;
    MemFile record;
    OdClassMapping mapping;
    EXPECT_EQ(mapping.ReadRecord(record, kHeader, types), 0);  // nothing stored
    EXPECT_EQ(mapping.GetNumEntries(), 0u);
    EXPECT_EQ(mapping.GetNextUniqueClassNumber(), 10000);
    Fill(record, std::vector<unsigned char>(kHeader, 0));      // the header alone
    EXPECT_EQ(mapping.ReadRecord(record, kHeader, types), 0);
    EXPECT_EQ(mapping.GetNumEntries(), 0u);

    // Only format 1 is read. The rest of each record is valid, so the refusal comes from the
    // format word alone, and the next number stays 10000 instead of taking the stored 10002.
    for (uint32_t format : {0u, 2u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(format);
        std::vector<unsigned char> bytes = SampleRecord();
        PutDWord(bytes, kHeader, format);
        Fill(record, bytes);
        OdClassMapping read;
        EXPECT_EQ(read.ReadRecord(record, kHeader, types), OdERR_MAPPING_CORRUPT);
        EXPECT_EQ(read.GetNumEntries(), 0u);
        EXPECT_EQ(read.GetNextUniqueClassNumber(), 10000);
    }
}

TEST(ClassMappingRecord, EveryTruncationIsRefusedInsideTheRecord) {
    const std::vector<unsigned char> bytes = SampleRecord();
    OdTypeMgr types;
    // Starts one byte after the header, because the header alone is a valid empty record, and
    // stops one byte short of the full size. Late cuts come after complete entries, and those have
    // to be dropped as well.
    for (size_t size = kHeader + 1; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        // An exact-size heap copy: ASan reports any read past the end.
        MemFile record;
        Fill(record, std::vector<unsigned char>(bytes.begin(), bytes.begin() + size));
        OdClassMapping read;
        EXPECT_EQ(read.ReadRecord(record, kHeader, types), OdERR_MAPPING_CORRUPT);
        EXPECT_EQ(read.GetNumEntries(), 0u);
    }
}

TEST(ClassMappingRecord, LengthsThatDoNotFitAreRefused) {
    // Offsets in the first entry (schema class id length at kHeader + 10).
    const size_t entry = kHeader + 10;
    // Steps over the length and four bytes of the schema class id, four more bytes, then the
    // length and four bytes of the unique class id. That is 16 bytes, which puts the name length
    // at offset 34.
    const size_t nameLength = entry + 2 + 4 + 4 + 2 + 4;
    const std::vector<unsigned char> sample = SampleRecord();
    // The name has a variable size, so its length is read from the sample, low byte first, to find
    // the count that follows it.
    const size_t derivedCount = nameLength + 2 + (sample[nameLength] | (sample[nameLength + 1] << 8));
    struct Case {
        const char* what;
        size_t at;
        int width;
        uint32_t value;
    };
    // Each row breaks one field of a valid record. The word 0xFFFF serves twice: as an id length
    // it is -1 when read as a signed 16-bit value, and as a name length it is the largest a word
    // can hold.
    const Case cases[] = {
        {"entry count beyond the record", kHeader + 6, 4, 1000},
        {"entry count at the maximum", kHeader + 6, 4, 0xFFFFFFFFu},
        {"schema class id of 5 bytes", entry, 2, 5},
        {"schema class id of 0 bytes", entry, 2, 0},
        {"negative schema class id length", entry, 2, 0xFFFF},
        {"unique class id of 8 bytes", entry + 2 + 4 + 4, 2, 8},
        {"type name longer than the record", nameLength, 2, 0x7FFF},
        {"type name length of 1", nameLength, 2, 1},
        {"type name own length disagrees", nameLength + 2, 2, 1},
        {"type name over the longest stored", nameLength, 2, 0xFFFF},
        {"derived count beyond the record", derivedCount, 4, 0x10000000},
    };
    OdTypeMgr types;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes = SampleRecord();
        // Guards the patch below, which writes without a range check; a wrong offset stops the
        // test here.
        ASSERT_LT(c.at + c.width, bytes.size());
        if (c.width == 2)
            PutWord(bytes, c.at, static_cast<uint16_t>(c.value));
        else
            PutDWord(bytes, c.at, c.value);
        MemFile record;
        Fill(record, bytes);
        OdClassMapping read;
        EXPECT_EQ(read.ReadRecord(record, kHeader, types), OdERR_MAPPING_CORRUPT);
        EXPECT_EQ(read.GetNumEntries(), 0u);
    }
}

TEST(ClassMappingRecord, ARepeatedEntryIsRefused) {
    OdClassMapping mapping;
    Add(mapping, 100, 0, kSubA, "Wall");
    MemFile one;
    OdTypeMgr types;
    ASSERT_EQ(mapping.WriteRecord(one, kHeader, types), 0);
    std::vector<unsigned char> bytes = Bytes(one);
    // The same entry twice, the count raised to 2.
    bytes.insert(bytes.end(), bytes.begin() + kHeader + 10, bytes.end());
    PutDWord(bytes, kHeader + 6, 2);
    MemFile record;
    Fill(record, bytes);
    OdClassMapping read;
    // Inside a mapping the second add of one pair of schema id and dictionary gives
    // OdERR_ENTRY_EXISTS. Read from a record it counts as corruption, and the first copy is
    // dropped too.
    EXPECT_EQ(read.ReadRecord(record, kHeader, types), OdERR_MAPPING_CORRUPT);
    EXPECT_EQ(read.GetNumEntries(), 0u);
}

TEST(ClassMappingRecord, GarbageNeverReadsOutsideTheRecord) {
    const std::vector<unsigned char> sample = SampleRecord();
    OdTypeMgr types;
    // The fixed seed gives the same sequence in every run, so the round number in the trace is
    // enough to repeat a failure.
    std::mt19937 random(20261214);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::vector<unsigned char> bytes = sample;
        // The first 200 rounds change one to four bytes behind the header, which gets deep into
        // the entry parsing. The other 200 use records of 12 to 131 bytes with random content.
        if (round < 200) {
            // A valid record with a few bytes changed.
            for (int k = 0; k < 1 + round % 4; ++k)
                bytes[kHeader + random() % (bytes.size() - kHeader)] =
                    static_cast<unsigned char>(random());
        } else {
            // Random bytes of random length behind a valid format word.
            bytes.assign(kHeader + 4 + random() % 120, 0);
            for (size_t i = kHeader; i < bytes.size(); ++i)
                bytes[i] = static_cast<unsigned char>(random());
            // Set after the random fill, which starts at the same offset and would overwrite it.
            // Without a valid format nearly all of these rounds would end at the format check.
            PutDWord(bytes, kHeader, 1);
        }
        MemFile record;
        Fill(record, bytes);
        OdClassMapping read;
        const int r = read.ReadRecord(record, kHeader, types);
        ASSERT_TRUE(r == 0 || r == OdERR_MAPPING_CORRUPT) << r;
        // A changed record may still be valid, for instance when only a letter of a name differs,
        // so success is allowed; a refusal must leave no entries behind.
        if (r != 0) {
            EXPECT_EQ(read.GetNumEntries(), 0u);
            continue;
        }
        // What was accepted reads back the same way.
        MemFile again;
        ASSERT_EQ(read.WriteRecord(again, kHeader, types), 0);
        OdClassMapping reread;
        EXPECT_EQ(reread.ReadRecord(again, kHeader, types), 0);
        EXPECT_EQ(reread.GetNumEntries(), read.GetNumEntries());
    }
}

TEST(ClassMapping, PrintListsEveryEntry) {
    OdClassMapping mapping;
    OdClassMappingEntry* wall = Add(mapping, 100, 0, kSubA, "Wall");
    wall->AddDerivedId(OdClassId(10001, 2));
    std::ostringstream text;
    // Writes into `text`, which is declared first and therefore outlives it.
    OdOutStreamImpl out(text);
    mapping.Print(out);
    // The whole output is compared, so tabs, padding and the blank line after the entry are part
    // of the contract. Ids appear as number, "v" and version, and derived ids are indented one tab
    // further.
    EXPECT_EQ(text.str(),
              "\ttypeName=      Wall\n"
              "\tschemaClassId= 100v0\n"
              "\tdictId=        1\n"
              "\tuniqueClassId= 10000v0\n"
              "\tnumDerivedIds= 1\n"
              "\t\t10001v2\n"
              "\n");
}
