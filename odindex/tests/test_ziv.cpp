// The index file: header and directory records, index slots and numbers, error translation.

#include "idxtest.h"

#include <odindex/dirrec.h>

// Checks the index file from outside, through return codes, reported sizes and raw record bytes.
// The first three tests exercise pure arithmetic and code mapping and need no file. The others
// create a file, add indexes through NewIndex, and where persistence matters close and reopen it
// before looking again. Some go around the index object with BlkRead and BlkWrite on its own block
// handle, to see or alter the stored directory and header.
TEST(IndexErrors, TranslatesCodes) {
    struct Case {
        // The sign is part of the code: -1501 becomes -2026 but 1501 becomes -2005. The last three
        // cases have no translation and must come back unchanged.
        int code, expected;
    } cases[] = {{-1501, -2026}, {-1512, -2028}, {1502, -2005}, {-1704, -2031}, {1501, -2005},
                 {-1502, -2028}, {-1001, -2030}, {1701, 2034},   {-1702, -2020}, {0, 0},
                 {-1510, -1510}, {1002, 1002}};
    struct Recorder : IndexErrorRecorder {
        int last = 0;
        void SetLastErrorOnBase(int code) override { last = code; }
    } rec;
    for (const Case& c : cases) {
        EXPECT_EQ(TranslateIndexError(&rec, c.code), c.expected) << c.code;
        // The recorder must get the code as it was before translation, even when it is 0.
        EXPECT_EQ(rec.last, c.code);
    }
}

TEST(IndexCounters, NewerCounterHandlesWrap) {
    // The counters are 16 bits wide and compared by distance: from 0xFFFE it is 5 steps forward
    // through zero to 0x0003, so the smaller number is the newer.
    EXPECT_EQ(NewerCounter(0xFFFE, 0x0003), 0x0003);
    EXPECT_EQ(NewerCounter(0x0003, 0xFFFE), 0x0003);
    EXPECT_EQ(NewerCounter(0x8000, 0x4000), 0x8000);
    EXPECT_EQ(NewerCounter(5, 7), 7);
}

TEST(IndexNodeSize, RoundsToClustersWithSixteenSeparators) {
    // Sixteen separators of 20 bytes take 320 and fit one 512-byte cluster; of 40 bytes they take
    // 640 and need two.
    EXPECT_EQ(ZIV::RoundNodeSize(498, 0, 512, 20), 512);
    EXPECT_EQ(ZIV::RoundNodeSize(498, 0, 512, 40), 1024);
    // The second argument is overhead inside the cluster: 498 + 14 fills 512 exactly, while 500 +
    // 14 spills over, giving 1024 - 14 = 1010.
    EXPECT_EQ(ZIV::RoundNodeSize(498, 14, 512, 0), 498);
    EXPECT_EQ(ZIV::RoundNodeSize(500, 14, 512, 0), 1010);
}

TEST_F(ZivTest, NewFileHasEmptyDirectoryAndHeader) {
    ASSERT_EQ(CreateFile(), 0);
    EXPECT_EQ(ziv.DirectorySize(), 4);
    EXPECT_EQ(ziv.HeaderSize(), 498);
    blkh_t* h = ziv.File()->dodo->handle;
    unsigned char dirBytes[16] = {};
    uint32_t len = 0;
    EXPECT_EQ(BlkRead(h, ziv.DirectoryId(), 4, dirBytes, &len, 0), 0);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(dirBytes[0] | dirBytes[1] << 8, 0);
    // The second word starts at 1, the number the first index receives.
    EXPECT_EQ(dirBytes[2] | dirBytes[3] << 8, 1);
    std::vector<unsigned char> hdr(498);
    EXPECT_EQ(BlkRead(h, ziv.HeaderId(), 498, hdr.data(), &len, 0), 0);
    EXPECT_EQ(len, 498u);
    uint32_t dirId = 0;
    std::memcpy(&dirId, hdr.data(), 4);
    EXPECT_EQ(dirId, ziv.DirectoryId());
    EXPECT_EQ(hdr[4] | hdr[5] << 8, 4);
    EXPECT_EQ(hdr[10] | hdr[11] << 8, 0);
    for (size_t i = 12; i < hdr.size(); ++i) ASSERT_EQ(hdr[i], 0) << i;
    ASSERT_EQ(ziv.Close(), 0);
    // A nonzero start value proves that opening writes the count, even for an empty directory.
    uint16_t n = 99;
    ASSERT_EQ(OpenFile(&n), 0);
    EXPECT_EQ(n, 0);
}

TEST_F(ZivTest, HeaderGrowsWithTheFiftyFifthIndex) {
    ASSERT_EQ(CreateFile(), 0);
    for (int i = 0; i < 55; ++i) {
        int16_t slot = -1;
        const std::string name = "index" + std::to_string(i);
        ASSERT_EQ(NewIndex(name.c_str(), 8, 0, 4, &slot, 2), 0) << i;
        // The header holds 12 bytes plus 9 per index, with room for 54 from the start: 12 + 54 * 9
        // = 498. The 55th makes it 507.
        if (i == 53) {
            EXPECT_EQ(ziv.HeaderSize(), 498);
        }
    }
    EXPECT_EQ(ziv.HeaderSize(), 507);
    ASSERT_EQ(ziv.Close(), 0);
    uint16_t n = 0;
    ASSERT_EQ(OpenFile(&n), 0);
    EXPECT_EQ(n, 55);
    EXPECT_EQ(ziv.HeaderSize(), 507);
}

TEST_F(ZivTest, NumbersNamesAndSlots) {
    ASSERT_EQ(CreateFile(), 0);
    int16_t a, b, c, d;
    ASSERT_EQ(NewIndex("alpha", 8, 0, 4, &a), 0);
    ASSERT_EQ(NewIndex("beta", 8, 0, 4, &b), 0);
    ASSERT_EQ(NewIndex("gamma", 8, 0, 4, &c), 0);
    EXPECT_EQ(ziv.Slot(a)->number, 1);
    EXPECT_EQ(ziv.Slot(c)->number, 3);
    int16_t again = -1;
    EXPECT_EQ(NewIndex("beta", 8, 0, 4, &again), -1703);
    const std::string longName(40, 'x');
    // Shares only its first 29 characters with the long name, yet counts as a duplicate, so later
    // characters do not distinguish names.
    const std::string sameStart = std::string(29, 'x') + "yyy";
    int16_t l = -1;
    ASSERT_EQ(NewIndex(longName.c_str(), 8, 0, 4, &l), 0);
    EXPECT_EQ(NewIndex(sameStart.c_str(), 8, 0, 4, &again), -1703);
    EXPECT_EQ(NewIndex("Beta", 8, 0, 4, &again), 0);  // case-sensitive
    char name[40] = {};
    // Goes in as the buffer's capacity and comes back as the length copied.
    int32_t nameLength = 10;
    im_stat_t st;
    EXPECT_EQ(ziv.ImStatus(l, &nameLength, name, &st, nullptr, nullptr), IDX_WARN_DESCRIPTORS);
    EXPECT_EQ(nameLength, 10);
    EXPECT_EQ(std::string(name, 10), std::string(10, 'x'));
    ASSERT_EQ(ziv.ImDelete(&b), 0);
    EXPECT_EQ(b, -1);
    ASSERT_EQ(NewIndex("delta", 8, 0, 4, &d), 0);
    EXPECT_EQ(d, 1);                        // the freed slot is reused
    EXPECT_EQ(ziv.Slot(d)->number, 6);      // numbers go upward: 1..5 were given
    int16_t opened = -1;
    uint16_t k = 4;
    membdsc_t desc[4];
    EXPECT_EQ(ziv.ImOpen(0, "alpha", &k, desc, &opened, 10), IDX_WARN_OPEN);
    EXPECT_EQ(opened, a);
    // With no room for descriptors the open fails, but k returns the count needed.
    k = 0;
    EXPECT_EQ(ziv.ImOpen(0, "alpha", &k, desc, &opened, 10), -1004);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(ziv.ImOpen(0, "nothing", nullptr, nullptr, &opened, 10), -1702);
}

TEST_F(ZivTest, ReopenKeepsIndexesAndCounts) {
    ASSERT_EQ(CreateFile(), 0);
    int16_t s = -1;
    ASSERT_EQ(NewIndex("ids", 8, 0, 4, &s), 0);
    mimcru_t* c = nullptr;
    ASSERT_EQ(ziv.CruCreate(&c, s), 0);
    for (uint32_t i = 0; i < 200; ++i) {
        uint8_t key[8] = {};
        // High byte first, so that byte order of the keys equals numeric order.
        key[0] = static_cast<uint8_t>(i >> 8);
        key[1] = static_cast<uint8_t>(i);
        ASSERT_EQ(ziv.Insert(s, c, 8, key, 4, reinterpret_cast<const uint8_t*>(&i)), 0);
    }
    EXPECT_EQ(ziv.NumberOfEntries(s), 200u);
    ASSERT_EQ(ziv.CruDelete(&c), 0);
    ASSERT_EQ(ziv.Close(), 0);
    ASSERT_EQ(OpenFile(), 0);
    int16_t o = -1;
    ASSERT_EQ(ziv.ImOpen(0, "ids", nullptr, nullptr, &o, 20), 0);
    EXPECT_EQ(ziv.NumberOfEntries(o), 200u);
    ASSERT_EQ(ziv.CruCreate(&c, o), 0);
    uint8_t key[8] = {0, 77};
    uint8_t data[4] = {};
    EXPECT_EQ(ziv.Search(o, c, 8, key, nullptr, 0), 0);
    int32_t kc = 8, dc = 4;
    uint8_t kout[8];
    int32_t one = 1;
    // Search left the cursor on key 77, so one step forward yields the datum 78.
    EXPECT_EQ(ziv.Step(c, 1, &one, &kc, kout, &dc, data), 0);
    uint32_t v = 0;
    std::memcpy(&v, data, 4);
    EXPECT_EQ(v, 78u);
    ASSERT_EQ(ziv.CruDelete(&c), 0);
}

TEST_F(ZivTest, CorruptDirectoryIsRefused) {
    ASSERT_EQ(CreateFile(), 0);
    int16_t s = -1;
    ASSERT_EQ(NewIndex("ids", 8, 0, 4, &s), 0);
    blkh_t* h = ziv.File()->dodo->handle;
    std::vector<unsigned char> bytes(ziv.DirectorySize());
    uint32_t len = 0;
    ASSERT_EQ(BlkRead(h, ziv.DirectoryId(), static_cast<uint32_t>(bytes.size()), bytes.data(), &len, 0), 0);
    // An entry length far beyond the record.
    const std::vector<unsigned char> good = bytes;
    // The first entry follows the 4-byte directory head; its little-endian length becomes 0x7FFF.
    bytes[4] = 0xFF;
    bytes[5] = 0x7F;
    ASSERT_EQ(BlkWrite(h, ziv.DirectoryId(), bytes.data(), static_cast<uint32_t>(bytes.size()), 0), 0);
    int16_t other = -1;
    EXPECT_EQ(NewIndex("more", 8, 0, 4, &other), -1004);
    // A descriptor count that does not match the entry length.
    bytes = good;
    bytes[4 + 8] = 200;
    ASSERT_EQ(BlkWrite(h, ziv.DirectoryId(), bytes.data(), static_cast<uint32_t>(bytes.size()), 0), 0);
    EXPECT_EQ(NewIndex("more", 8, 0, 4, &other), -1004);
    ASSERT_EQ(BlkWrite(h, ziv.DirectoryId(), good.data(), static_cast<uint32_t>(good.size()), 0), 0);
    // With the good bytes restored the same call succeeds, so the refusals left nothing behind
    // that blocks it.
    EXPECT_EQ(NewIndex("more", 8, 0, 4, &other), 0);
}
