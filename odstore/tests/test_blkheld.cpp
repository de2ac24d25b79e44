// New records held in memory and written together (BlkMfNewHeld, BlkWriteHeld) against the same
// records written one at a time (BlkMfNew): the same ids, the same file bytes, the same record
// bytes left in the caller's memory file.
#include "blktest.h"

#include <odbasics/memfile.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Step {
    uint32_t total;  // record length with its header; 0: delete the record made `back` steps ago
    uint32_t back;
};

// Record lengths of one, several and many clusters, deletes whose areas the later records take
// again (a record away from the held ones), and records longer than the held bound.
std::vector<Step> Steps(uint32_t clusterSize) {
    const uint32_t c = clusterSize;
    return {{20, 0},          {c, 0},     {c + 1, 0},     {3 * c - 5, 0}, {0, 2},
            {c / 2, 0},       {c / 2, 0}, {9 * c + 7, 0}, {0, 1},         {0, 5},
            {2 * c, 0},       {14, 0},    {c, 0},         {0, 3},         {4 * c, 0},
            {c - 1, 0},       {c * 2 + 3, 0}, {17 * c, 0}, {30, 0},       {0, 4},
            {c + 9, 0},       {40, 0}};
}

struct Made {
    std::vector<uint32_t> ids;
    std::vector<std::vector<unsigned char>> records;  // each memory file's record bytes after
};

// The steps run on a new file at path: the ids of the records made and what each call left in
// its memory file (of segments of `segment` bytes). held: through a held run with a bound of
// `limit` bytes, written before each delete and at the end.
Made MakeRecords(const std::string& path, uint32_t clusterSize, bool held, uint32_t limit,
                 int32_t segment) {
    BlkCreateParam* p = new BlkCreateParam();
    p->clusterSize = clusterSize;
    p->version = 3;
    p->modeFlags = 0x3;
    p->initialSize = 2;
    blkh_t* h = nullptr;
    EXPECT_EQ(BlkGen(&h, path.c_str(), p, nullptr), 0);
    BlkFreeParam(nullptr, p);
    if (!h) return {};
    Made made;
    std::vector<uint32_t>& ids = made.ids;
    BlkHeldRun run;
    unsigned n = 0;
    for (const Step& s : Steps(clusterSize)) {
        ++n;
        if (s.total == 0) {
            if (held) {
                EXPECT_EQ(BlkWriteHeld(h, &run), 0);
            }
            EXPECT_EQ(run.clusters, 0u);
            EXPECT_EQ(BlkDelet(h, ids[ids.size() - s.back]), 0);
            continue;
        }
        MemFile mf(static_cast<int32_t>(s.total), segment);
        for (uint32_t i = 0; i < s.total; ++i) {
            const auto b = static_cast<unsigned char>(n * 31 + i);
            mf.Put(&b, static_cast<int32_t>(i), 1);
        }
        uint32_t id = 0;
        const int r = held ? BlkMfNewHeld(h, &id, s.total, &mf, 0x20, &run, limit)
                           : BlkMfNew(h, &id, s.total, &mf, 0x20);
        EXPECT_EQ(r, 0) << "step " << n;
        ids.push_back(id);
        std::vector<unsigned char> record(s.total);
        EXPECT_EQ(mf.Get(record.data(), 0, static_cast<int32_t>(s.total)),
                  static_cast<int32_t>(s.total));
        made.records.push_back(std::move(record));
    }
    if (held) {
        EXPECT_EQ(BlkWriteHeld(h, &run), 0);
    }
    EXPECT_EQ(run.clusters, 0u);
    EXPECT_TRUE(run.bytes.empty());
    EXPECT_EQ(BlkClose(h), 0);
    return made;
}

TEST(BlkHeldRecords, HeldRecordsWriteTheBytesOfOneWriteARecord) {
    for (uint32_t clusterSize : {64u, 512u}) {
        // A bound below one record, of a few clusters, and above all the steps together; memory
        // files of segments larger than a cluster and of segments smaller than one.
        for (uint32_t limit : {1u, 3 * clusterSize, 1u << 20}) {
            for (int32_t segment : {1024, 16}) {
                SCOPED_TRACE(std::to_string(clusterSize) + " " + std::to_string(limit) + " " +
                             std::to_string(segment));
                TempDir dir;
                const std::string plainPath = dir.File("plain.dat");
                const std::string heldPath = dir.File("held.dat");
                const auto plain = MakeRecords(plainPath, clusterSize, false, 0, segment);
                const auto held = MakeRecords(heldPath, clusterSize, true, limit, segment);
                ASSERT_FALSE(plain.ids.empty());
                EXPECT_EQ(plain.ids, held.ids);
                EXPECT_TRUE(plain.records == held.records);
                const auto plainBytes = ReadAll(plainPath);
                EXPECT_TRUE(plainBytes == ReadAll(heldPath));
            }
        }
    }
}

// Held clusters stay out of the file until the run is written; the bound writes those before it.
TEST_F(BlkTest, HeldRecordsReachTheFileOnlyWhenWritten) {
    ASSERT_EQ(Create(), 0);
    BlkHeldRun run;
    MemFile mf(100, 1024);
    uint32_t first = 0, second = 0, third = 0;
    ASSERT_EQ(BlkMfNewHeld(h, &first, 100, &mf, 0x20, &run, 256), 0);
    ASSERT_EQ(BlkMfNewHeld(h, &second, 100, &mf, 0x20, &run, 256), 0);
    EXPECT_EQ(second, first + 2);
    EXPECT_EQ(run.first, first);
    EXPECT_EQ(run.clusters, 4u);
    // Kind bit 0x04 marks a record's start; the file has none at the held places yet.
    const auto before = Bytes();
    EXPECT_EQ(RawHdAt(before, 64, first).kind & 0x04, 0);
    EXPECT_EQ(RawHdAt(before, 64, second).kind & 0x04, 0);
    // A third record passes the bound: the first two are written, the third is held.
    ASSERT_EQ(BlkMfNewHeld(h, &third, 100, &mf, 0x20, &run, 256), 0);
    EXPECT_EQ(run.first, third);
    EXPECT_EQ(run.clusters, 2u);
    auto f = Bytes();
    EXPECT_EQ(RawHdAt(f, 64, first).id, first);
    EXPECT_EQ(RawHdAt(f, 64, second).id, second);
    EXPECT_EQ(RawHdAt(f, 64, second).length, 86u);
    EXPECT_EQ(RawHdAt(f, 64, third).kind & 0x04, 0);
    ASSERT_EQ(BlkWriteHeld(h, &run), 0);
    EXPECT_EQ(RawHdAt(Bytes(), 64, third).id, third);
    EXPECT_EQ(RawHdAt(Bytes(), 64, third).kind, 0x24);
    EXPECT_EQ(BlkWriteHeld(h, &run), 0);  // nothing held: nothing to do
    uint32_t nonzero = 1;
    EXPECT_EQ(BlkMfNewHeld(h, &nonzero, 100, &mf, 0x20, &run, 256), BLK_ERR_NONZERO_ID);
    EXPECT_EQ(BlkMfNewHeld(h, &first, 100, &mf, 0x20, nullptr, 256), -1);
}

}  // namespace
