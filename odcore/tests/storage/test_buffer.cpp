// Record headers, class buffers and object buffers over the buffer cache.
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>

#include <odbasics/memfile.h>
#include <odtypes/odblob.h>
#include <odtypes/odstring.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The tests pin down the stored form of a record header in both byte orders, then drive objects
// through class buffers into a small cache and read them back. The header tests work on plain byte
// arrays. The fixture tests go through cache entries, where a header, a part table and the part
// data follow one another, and they also cover empty images, repeated registration and damaged
// lengths. This helper copies a range out of an entry's image so that a test can compare raw bytes
// with the expected layout.
std::vector<uint8_t> Bytes(MemFile* image, uint32_t from, uint32_t n) {
    std::vector<uint8_t> out(n);
    image->Get(out.data(), static_cast<int32_t>(from), static_cast<int32_t>(n));
    return out;
}

}  // namespace

// The codec's other byte order (mode 2) swaps each field and reads it back unchanged.
TEST(RecordHeader, SwappedModeWritesEachFieldMostSignificantByteFirst) {
    const OdRecordHeader header(OdRef(OdObjId(0x9ABC, 0x12345678, 77), 4, OdClassId(123, 2)), 3);
    uint8_t bytes[12] = {0};
    EXPECT_EQ(header.Store(bytes, 2), 12u);
    // Only the bytes inside a field change order. The fields keep their sequence: low id, high id,
    // class number (123 is 0x7B), class version, properties.
    const std::vector<uint8_t> expected = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC,
                                           0x00, 0x7B, 0x00, 0x02, 0x00, 0x03};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12), expected);
    // Starts with non-zero values everywhere, so the block id 9 and database 7 would show up below
    // if the load left them alone.
    OdRecordHeader back(OdRef(OdObjId(1, 1, 9), 7, OdClassId(1, 1)), 0xFFFF);
    EXPECT_EQ(back.Load(bytes, 2), 12u);
    EXPECT_EQ(back.objectLow, 0x12345678u);
    EXPECT_EQ(back.objectHigh, 0x9ABC);
    EXPECT_EQ(back.classNumber, 123);
    EXPECT_EQ(back.classVersion, 2);
    EXPECT_EQ(back.properties, 3);
    EXPECT_EQ(back.blockId, 0u);  // not stored: a load clears what was there
    EXPECT_EQ(back.database, 0);
}

TEST(RecordHeader, EncodesTwelveLittleEndianBytes) {
    const OdRef ref(OdObjId(0x9ABC, 0x12345678, 77), 4, OdClassId(123, 2));
    const OdRecordHeader header(ref, 3);
    uint8_t bytes[12] = {0};
    EXPECT_EQ(header.Store(bytes, 1), 12u);
    const std::vector<uint8_t> expected = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A,
                                           0x7B, 0x00, 0x02, 0x00, 0x03, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12), expected);

    OdRecordHeader back;
    EXPECT_EQ(back.Load(bytes, 1), 12u);
    // The stored value 3 must contain the bits of both flags.
    EXPECT_EQ(back.GetProperties() & OdPROP_PERSISTENT_LOCK, OdPROP_PERSISTENT_LOCK);
    EXPECT_EQ(back.GetProperties() & OdPROP_CHECKED_OUT, OdPROP_CHECKED_OUT);
    const OdRef got = back.GetRef();
    EXPECT_EQ(got.GetObjId().GetLow(), 0x12345678u);
    EXPECT_EQ(got.GetObjId().GetHigh(), 0x9ABC);
    EXPECT_EQ(got.GetClassId().GetClass(), 123);
    EXPECT_EQ(got.GetClassId().GetVersion(), 2);
    EXPECT_EQ(got.GetObjId().GetBlock(), 0u);  // block id and database are not stored
    EXPECT_EQ(got.GetDatabase(), 0);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own cache and ids
// registered elsewhere don't carry over.
class ObjectBufferTest : public ::testing::Test {
protected:
    ObjectBufferTest() : cache(nullptr, 4) { cache.Init(512, 4, 0); }
    OdBufferCollection cache;
};

TEST_F(ObjectBufferTest, WriteAndReadAnObjectThroughClassBuffers) {
    OdObjId id(0, 9, 33);
    // A non-zero start value proves that the constructor sets it.
    unsigned short hit = 9;
    // Three parts need four table entries of 4 bytes, because the last one holds the end of the
    // data.
    OdPersClassBuffer writer(&cache, 1, 1, id, 3, 10, hit);
    EXPECT_EQ(hit, 0);
    EXPECT_EQ(writer.GetDataLength(), 38u);  // 12 + 4 x 4 + 10
    EXPECT_EQ(writer.GetPosition(), 12u);
    {
        OdClassBuffer cb(writer, 3, 0);
        const int32_t a = 0x01020304;
        // The argument is a byte offset into the part table, not a part index: part n is at 4 x n.
        ASSERT_EQ(cb.SeekPartWrite(0), 0);
        EXPECT_EQ(cb.Store(&a, 2, 1), 4u);
        const OdString s("hello");
        ASSERT_EQ(cb.SeekPartWrite(8), 0);  // part 2
        EXPECT_EQ(cb.Store(&s, 11, 1), 11u);
        cb.SeekEnd();
    }
    // This is 43, beyond the initial length of 38, so the stores also have to extend the buffer.
    EXPECT_EQ(writer.GetPosition(), 12u + 16u + 4u + 11u);
    const OdRecordHeader header(OdRef(id, 0, OdClassId(5, 1)), 1);
    // The header can be written last: the position ends up behind it, wherever it was before.
    writer.WriteHeader(header);
    EXPECT_EQ(writer.GetPosition(), 12u);

    // Image: 4 prefix bytes, header, table (parts 0 and 2 written; 1 untouched), data.
    MemFile* image = writer.GetBIData();
    // Table values count from the start of the table: 16 table bytes, then 16 + 4 = 20, then 20 +
    // 11 = 31. All fit in one byte, so checking the lowest byte is enough.
    const std::vector<uint8_t> table = Bytes(image, 4 + 12, 16);
    EXPECT_EQ(table[0], 16);  // part 0 at 16
    EXPECT_EQ(table[8], 20);  // part 2 at 20
    EXPECT_EQ(table[12], 31); // end of data

    OdRecordHeader read;
    writer.ReadHeader(read);
    EXPECT_EQ(read.GetRef().GetClassId().GetClass(), 5);
    EXPECT_EQ(read.blockId, 33u);  // the entry's object id carries the block
    writer.SkipHeader();
    {
        OdClassBuffer cb(writer, 3, 0);
        OdString s;
        // Part 2 is read before part 0 to show that the table finds the parts, whatever the order
        // of access.
        ASSERT_EQ(cb.SeekPartRead(8), 0);
        EXPECT_EQ(cb.Load(&s, 11, 1), 11u);
        EXPECT_STREQ(s.StrGet(), "hello");
        int32_t a = 0;
        ASSERT_EQ(cb.SeekPartRead(0), 0);
        EXPECT_EQ(cb.Load(&a, 2, 1), 4u);
        EXPECT_EQ(a, 0x01020304);
        // Past the table: no part, position at that offset.
        EXPECT_EQ(cb.SeekPartRead(16), 0);
        EXPECT_EQ(cb.partMode, 0);
        EXPECT_EQ(cb.Skip(4), 0u);  // outside part mode 1 nothing moves
        // A load past the data reads nothing.
        ASSERT_EQ(cb.Seek(30), 0);
        // The data ends at 31, so one byte is left at 30. A four-byte load gives 0 instead of a
        // partial read.
        EXPECT_EQ(cb.Load(&a, 2, 1), 0u);
    }
    EXPECT_EQ(writer.Seek(100), -2025);
}

TEST_F(ObjectBufferTest, EmptyClassBufferAndEmptyImage) {
    OdObjId id(0, 10);
    unsigned short hit = 0;
    OdPersClassBuffer writer(&cache, 1, 1, id, 0, 0, hit);
    {
        OdClassBuffer cb(writer, 0, 0);
        // Even without parts the end-of-data entry remains, which puts the final position at 12 +
        // 4 = 16.
        EXPECT_EQ(cb.tableSize, 4);
        cb.SeekEnd();
    }
    EXPECT_EQ(writer.GetPosition(), 16u);

    OdObjId other(0, 11);
    unsigned short ok = 0;
    OdPersClassBuffer reader(ok, &cache, 0, 0, other, hit, OdREG_READ);
    EXPECT_EQ(ok, 1);
    // Filled in beforehand, so the zeros below show that reading from an empty image clears the
    // header rather than leaving old values.
    OdRecordHeader h(OdRef(other, 1, OdClassId(1, 1)), 3);
    reader.ReadHeader(h);
    EXPECT_EQ(h.GetProperties(), 0);
    EXPECT_EQ(h.objectLow, 0u);
    EXPECT_EQ(reader.GetPosition(), 0u);
}

TEST_F(ObjectBufferTest, RegisterTwiceKeepsTheImageAndDeletedIsRefused) {
    OdObjId id(0, 12);
    OdPersClassBuffer buffer(&cache, 7);
    unsigned short ok = 0, hit = 0;
    ASSERT_EQ(buffer.Register(ok, id, hit, 1, OdREG_WRITE_NEW), 0);
    OdBufInfo* entry = buffer.GetEntry();
    ASSERT_NE(entry, nullptr);
    // Registering the same object again must not take a second link, hence the count of 1 below.
    EXPECT_EQ(buffer.Register(ok, id, hit, 1, OdREG_WRITE_NEW), 0);
    EXPECT_EQ(buffer.GetEntry(), entry);
    EXPECT_EQ(entry->LinkCount(), 1);

    // A copy shares the entry and adds a link of its own.
    OdPersClassBuffer copy(buffer);
    EXPECT_EQ(entry->LinkCount(), 2);
    entry->SetDeleted(true);
    OdPersClassBuffer other(&cache, 7);
    EXPECT_EQ(other.Register(ok, id, hit, 1, OdREG_READ_UPDATE), -2017);
    EXPECT_EQ(ok, 0);
}

TEST_F(ObjectBufferTest, CorruptLengthsLoadNothing) {
    OdObjId id(0, 13);
    unsigned short hit = 0;
    OdPersClassBuffer buffer(&cache, 1, 1, id, 0, 0, hit);
    buffer.Seek(0);
    const unsigned char bad[8] = {0xFF, 0xFF, 0x01, 0x02, 'a', 'b', 0, 0xFF};  // 65535 claimed
    ASSERT_EQ(buffer.Store(bad, 10, 8), 8u);
    buffer.Seek(0);
    // The preset text shows that a refused load leaves the target untouched; the position also
    // stays at 0.
    OdString s("kept");
    EXPECT_EQ(buffer.Load(&s, 11, 1), 0u);
    EXPECT_STREQ(s.StrGet(), "kept");
    EXPECT_EQ(buffer.GetPosition(), 0u);
    // Lowest byte first this reads 0x00100000, or 1048576, far more than the buffer holds.
    const unsigned char blob[4] = {0x00, 0x00, 0x10, 0x00};  // a total of 1 MB
    buffer.Seek(0);
    ASSERT_EQ(buffer.Store(blob, 10, 4), 4u);
    buffer.Seek(0);
    OdBlob b;
    EXPECT_EQ(buffer.Load(&b, 18, 1), 0u);
}
