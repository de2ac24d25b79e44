// Records found in a run of clusters read at once (BlkReadClusterRun, BlkRunRecord) against the
// same records read one by one (BlkMfRead).
#include "blktest.h"

#include <odbasics/memfile.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kKind = 0x20;

// A record of total bytes (the 14-byte header included) whose data bytes tell it apart.
uint32_t NewRecord(blkh_t* h, uint32_t total, uint8_t kind, unsigned char seed) {
    MemFile mf(static_cast<int32_t>(total), 1024);
    for (uint32_t i = 14; i < total; ++i) {
        const auto c = static_cast<unsigned char>(i * 13 + seed);
        mf.Put(&c, static_cast<int32_t>(i), 1);
    }
    uint32_t id = 0;
    EXPECT_EQ(BlkMfNew(h, &id, total, &mf, kind), 0);
    return id;
}

}  // namespace

// Every block of a file of records of one to five clusters, of two kinds, one deleted, one grown
// so that its tail went elsewhere, looked up in runs of every start and several lengths: a run
// answers exactly what BlkMfRead answers (length and bytes), answers every record that lies in
// it whole with its tail behind its head, declines the rest, and moves no position.
TEST_F(BlkTest, ARunOfClustersAnswersAsTheReadOfEachRecord) {
    ASSERT_EQ(Create(), 0);
    const uint32_t totals[] = {20, 64, 65, 200, 14, 129, 300, 64, 90};
    std::vector<uint32_t> ids;
    for (size_t k = 0; k < std::size(totals); ++k)
        ids.push_back(NewRecord(h, totals[k], k == 7 ? 0x30 : kKind,
                                static_cast<unsigned char>(k)));
    // The record of 65 bytes grows to four clusters: its neighbours hold the clusters behind.
    {
        MemFile grown(250, 1024);
        for (int i = 14; i < 250; ++i) {
            const auto c = static_cast<unsigned char>(i ^ 0x3C);
            grown.Put(&c, i, 1);
        }
        ASSERT_EQ(BlkMfUpd(h, ids[2], 250, &grown, kKind), 0);
    }
    ASSERT_EQ(BlkDelet(h, ids[4]), 0);
    const auto file = Bytes();
    const uint32_t highest = h->highestUsed;
    ASSERT_NE(RawHdAt(file, 64, ids[2]).tail, 0u) << "the grown record's tail moved";

    bool movedTailSeen = false;
    for (uint32_t first = 1; first <= highest; ++first) {
        for (const uint32_t count : {1u, 2u, 3u, 6u, highest + 4}) {
            SCOPED_TRACE("run from " + std::to_string(first) + ", " + std::to_string(count));
            BlkClusterRun run;
            ASSERT_EQ(BlkReadClusterRun(h, first, count, &run), 0);
            ASSERT_EQ(run.first, first);
            ASSERT_EQ(run.count, std::min(count, highest - first + 1));
            for (uint32_t id = 0; id <= highest + 1; ++id) {
                for (const uint8_t kind : {kKind, uint8_t{0x30}}) {
                    SCOPED_TRACE("block " + std::to_string(id) + ", kind " +
                                 std::to_string(kind));
                    BlkSetSeqPos(h, 1);
                    uint32_t inRun = 0;
                    const unsigned char* record = nullptr;
                    const int answered = BlkRunRecord(h, run, id, kind, &inRun, &record);
                    EXPECT_EQ(BlkGetSeqPos(h), 1u);
                    MemFile one(0, 1024);
                    uint32_t total = 0;
                    const int read = BlkMfRead(h, id, &total, &one, kind);
                    if (answered != 0) {
                        EXPECT_EQ(answered, 1);
                        // Declined: it is not BlkMfRead's answer, or not all of it is held.
                        if (read == 0) {
                            const RawHd hd = RawHdAt(file, 64, id);
                            const uint32_t clusters = (total - 1) / 64 + 1;
                            const bool tailBehind = clusters == 1 || hd.tail == 0;
                            if (!tailBehind) movedTailSeen = true;
                            EXPECT_FALSE(tailBehind && id >= first &&
                                         id + clusters <= first + run.count)
                                << "a record held whole is answered";
                        }
                        continue;
                    }
                    ASSERT_EQ(read, 0);
                    ASSERT_EQ(inRun, total);
                    std::vector<unsigned char> expected(total);
                    one.Get(expected.data(), 0, static_cast<int32_t>(total));
                    EXPECT_EQ(std::memcmp(record, expected.data(), total), 0);
                }
            }
        }
    }
    EXPECT_TRUE(movedTailSeen);

    // A head marked as the long form (its data placed after a whole cluster) is left to
    // BlkMfRead, as are a raw handle's records.
    BlkClusterRun run;
    ASSERT_EQ(BlkReadClusterRun(h, ids[0], 2, &run), 0);
    uint32_t total = 0;
    const unsigned char* record = nullptr;
    ASSERT_EQ(BlkRunRecord(h, run, ids[0], kKind, &total, &record), 0);
    run.bytes[13] |= 0x08;
    EXPECT_EQ(BlkRunRecord(h, run, ids[0], kKind, &total, &record), 1);
}

// The run is cut at the highest used cluster; a start past it, at 0, or an empty count read
// nothing and leave the run empty.
TEST_F(BlkTest, ARunOfClustersStopsAtTheHighestUsedCluster) {
    ASSERT_EQ(Create(), 0);
    NewRecord(h, 200, kKind, 1);
    NewRecord(h, 20, kKind, 2);
    const uint32_t highest = h->highestUsed;
    BlkClusterRun run;
    ASSERT_EQ(BlkReadClusterRun(h, 2, 100, &run), 0);
    EXPECT_EQ(run.count, highest - 1);
    EXPECT_EQ(run.bytes.size(), std::size_t{highest - 1} * 64);
    EXPECT_EQ(run.highestUsed, highest);
    struct Case {
        uint32_t first, count;
    };
    for (const Case c : {Case{0, 2}, Case{highest + 1, 2}, Case{1, 0}}) {
        SCOPED_TRACE(std::to_string(c.first) + ", " + std::to_string(c.count));
        EXPECT_EQ(BlkReadClusterRun(h, c.first, c.count, &run), BLK_ERR_PARAMETER);
        EXPECT_EQ(run.count, 0u);
    }
}
