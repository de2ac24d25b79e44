// Block files: geometry and headers, create and open, the free store, records and their forms in
// memory files and cluster buffers, dirty flag and transactions.

#include "blktest.h"

#include <odstore/bks.h>
#include <odstore/ftrans.h>
#include <odstore/tbfile.h>
#include <odstore/vio.h>

#include <odbasics/memfile.h>
#include <odtypes/odstring.h>

#include <cstring>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

TEST_F(BlkTest, GeometryByClusterSize) {
    struct Case {
        uint32_t clusterSize;
        uint8_t format;
        int result;
        uint32_t recHd, capacity, headerClusters;
        std::size_t firstBlockByte;
    } cases[] = {
        {64, 1, 0, 14, 498, 8, 1024},
        {4096, 1, 0, 14, 4082, 1, 8192},
        {48, 1, -320, 0, 0, 0, 0},
        {2, 1, -320, 0, 0, 0, 0},
        {8, 0, -320, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clusterSize);
        std::filesystem::remove(path);
        BlkCreateParam* p = new BlkCreateParam();
        p->clusterSize = c.clusterSize;
        p->storageFormat = c.format;
        p->modeFlags = 0x3;
        blkh_t* f = nullptr;
        ASSERT_EQ(BlkGen(&f, path.c_str(), p, nullptr), c.result);
        BlkFreeParam(nullptr, p);
        if (c.result != 0) {
            EXPECT_EQ(f, nullptr);
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        EXPECT_EQ(BlkRecHdSize(f), static_cast<int>(c.recHd));
        EXPECT_EQ(f->capacity, c.capacity);
        EXPECT_EQ(f->headerClusters, c.headerClusters);
        uint32_t id = 0;
        const char text[] = "first";
        ASSERT_EQ(BlkNew(f, &id, text, sizeof text, 0), 0);
        EXPECT_EQ(id, 1u);
        ASSERT_EQ(BlkClose(f), 0);
        const auto bytes = ReadAll(path);
        EXPECT_EQ(LE32(bytes, c.firstBlockByte), 1u);  // own id of block 1
        EXPECT_EQ(bytes[c.firstBlockByte + 13], 0x4);
        const std::size_t hdr = c.clusterSize > 512 ? c.clusterSize : 512;
        EXPECT_EQ(LE32(bytes, hdr + 8), 500u);       // magic
        EXPECT_EQ(LE32(bytes, hdr + 24), c.capacity);
    }
}

TEST_F(BlkTest, NullParameterGivesDefaultsAndNoFile) {
    BlkCreateParam* p = nullptr;
    EXPECT_EQ(BlkGen(&h, path.c_str(), p, nullptr), 331);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(p->version, 3u);
    EXPECT_EQ(p->clusterSize, 64u);
    EXPECT_EQ(p->storageFormat, 1);
    EXPECT_EQ(p->initialSize, 10);
    EXPECT_EQ(p->growSize, 10);
    EXPECT_EQ(p->modeFlags, 1);
    p->version = 2;
    p->modeFlags = 0x3;
    p->initialSize = 20;
    ASSERT_EQ(BlkGen(&h, path.c_str(), p, nullptr), 0);
    EXPECT_EQ(p->version, 3u);
    BlkFreeParam(h, p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(std::filesystem::file_size(path), 10240u);
    BlkStateParam* s = nullptr;
    EXPECT_EQ(BlkStatus(h, s), 331);
    ASSERT_EQ(BlkStatus(h, s), 0);
    EXPECT_EQ(s->fileSize, 10240u);
    EXPECT_EQ(s->dataClusters, 144u);
    EXPECT_EQ(s->highestUsed, 0u);
    BlkFreeParam(h, s);
}

TEST_F(BlkTest, BadModesAreRefused) {
    EXPECT_EQ(Create(64, 3, 0x0), -310);
    EXPECT_EQ(Create(64, 3, 0x7), -310);
    ASSERT_EQ(Create(), 0);
    ASSERT_EQ(BlkClose(h), 0);
    BlkOpenParam* p = new BlkOpenParam();
    p->modeFlags = 0x3 | 0x8;
    EXPECT_EQ(BlkOpen(&h, path.c_str(), p, nullptr), -310);
    EXPECT_EQ(h, nullptr);
    BlkFreeParam(nullptr, p);
    WriteAll(dir.File("plain"), std::vector<unsigned char>(2048, 0));
    p = new BlkOpenParam();
    EXPECT_NE(BlkOpen(&h, dir.File("plain").c_str(), p, nullptr), 0);
    BlkFreeParam(nullptr, p);
    EXPECT_EQ(h, nullptr);
}

// ---- Free store ----

TEST_F(BlkTest, AllocationFromTheEndAndReleaseIntoSmallList) {
    ASSERT_EQ(Create(), 0);
    EXPECT_EQ(NewClusters(5), 1u);
    EXPECT_EQ(h->highestUsed, 5u);
    EXPECT_EQ(NewClusters(1), 6u);
    ASSERT_EQ(BlkDelet(h, 1), 0);
    // The first release made ten free-store blocks at the end: one heads list 5, nine pooled.
    EXPECT_EQ(h->highestUsed, 6u + 10 * 8);
    EXPECT_EQ(h->freeClusters, 5u);
    EXPECT_EQ(h->freeAreas, 1u);
    EXPECT_EQ(NewClusters(3), 1u);
    EXPECT_EQ(h->freeClusters, 2u);
    EXPECT_EQ(h->freeAreas, 1u);
    ASSERT_EQ(BlkSync(h), 0);
    const auto f = Bytes();
    const uint32_t list2 = LE32(f, 512 + 224 + 4 * 2);
    EXPECT_NE(list2, 0u);
    EXPECT_EQ(LE32(f, 512 + 224 + 4 * 5), 0u);  // list 5's block went back to the pool
    const RawHd tag = RawHdAt(f, 64, 4);
    EXPECT_EQ(tag.id, 4u);
    EXPECT_EQ(tag.kind, 0x1);
    EXPECT_EQ(tag.length, 2u * 64);
    EXPECT_EQ(tag.tail, list2);  // the tag names the block that lists the area
    const RawHd block = RawHdAt(f, 64, list2);
    EXPECT_EQ(block.kind, 0x2);
    EXPECT_EQ(block.length, 498u);
    EXPECT_EQ(LE32(f, 1024 + (list2 - 1) * 64 + 14), 1u);  // one entry
    EXPECT_EQ(LE32(f, 1024 + (list2 - 1) * 64 + 22), 4u);  // area id 4
}

TEST_F(BlkTest, ExactFitLowersTheAreaCount) {
    ASSERT_EQ(Create(), 0);
    const uint32_t a = NewClusters(3);
    NewClusters(1);
    ASSERT_EQ(BlkDelet(h, a), 0);
    EXPECT_EQ(h->freeAreas, 1u);
    EXPECT_EQ(NewClusters(3), a);
    EXPECT_EQ(h->freeAreas, 0u);
    EXPECT_EQ(h->freeClusters, 0u);
}

TEST_F(BlkTest, ReleaseMergesWithTaggedNeighbourUnlessOptionSet) {
    for (uint32_t options : {0u, 1u}) {
        SCOPED_TRACE(options);
        if (h) {
            ASSERT_EQ(BlkClose(h), 0);
        }
        std::filesystem::remove(path);
        ASSERT_EQ(Create(64, 3, 0x3, options), 0);
        ASSERT_EQ(NewClusters(5), 1u);
        ASSERT_EQ(NewClusters(4), 6u);
        NewClusters(1);
        ASSERT_EQ(BlkDelet(h, 6), 0);
        ASSERT_EQ(BlkDelet(h, 1), 0);
        EXPECT_EQ(h->freeClusters, 9u);
        EXPECT_EQ(h->freeAreas, options ? 2u : 1u);
        const RawHd tag = RawHdAt(Bytes(), 64, 1);
        EXPECT_EQ(tag.kind, 0x1);
        EXPECT_EQ(tag.length, (options ? 5u : 9u) * 64);
    }
}

TEST_F(BlkTest, GrowingRecordTakesOverTheFollowingArea) {
    ASSERT_EQ(Create(), 0);
    ASSERT_EQ(NewClusters(5), 1u);
    ASSERT_EQ(NewClusters(4), 6u);
    NewClusters(1);
    ASSERT_EQ(BlkDelet(h, 6), 0);
    std::vector<unsigned char> data(7 * 64 - 14, 0x77);
    ASSERT_EQ(BlkWrite(h, 1, data.data(), static_cast<uint32_t>(data.size()), 0), 0);
    const auto f = Bytes();
    const RawHd rec = RawHdAt(f, 64, 1);
    EXPECT_EQ(rec.tail, 0u);
    EXPECT_EQ(rec.length, data.size());
    const RawHd rest = RawHdAt(f, 64, 8);
    EXPECT_EQ(rest.kind, 0x1);
    EXPECT_EQ(rest.length, 2u * 64);
    EXPECT_EQ(h->freeClusters, 2u);
    EXPECT_EQ(h->freeAreas, 1u);
    std::vector<unsigned char> back(data.size());
    uint32_t len = 0;
    EXPECT_EQ(BlkRead(h, 1, static_cast<uint32_t>(back.size()), back.data(), &len, 0), 0);
    EXPECT_EQ(back, data);
}

TEST_F(BlkTest, LargeAreaBestFitReturnsRestToSmallList) {
    ASSERT_EQ(Create(), 0);
    const uint32_t big = NewClusters(130);
    NewClusters(1);
    ASSERT_EQ(BlkDelet(h, big), 0);
    EXPECT_EQ(NewClusters(100), big);
    EXPECT_EQ(h->freeClusters, 30u);
    const auto f = Bytes();
    EXPECT_NE(LE32(f, 512 + 224 + 4 * 30), 0u);
    EXPECT_EQ(RawHdAt(f, 64, big + 100).length, 30u * 64);
}

TEST_F(BlkTest, GrowthStepsOfGrowSize) {
    ASSERT_EQ(Create(64, 3, 0x3, 0, nullptr, 1), 0);
    EXPECT_EQ(h->dataClusters, 0u);
    NewClusters(1);
    EXPECT_EQ(h->dataClusters, 80u);  // grow size 10 x 512 / 64
    NewClusters(80);
    EXPECT_EQ(h->dataClusters, 160u);
    EXPECT_EQ(std::filesystem::file_size(path), 512u + (8 + 160) * 64);
}

TEST_F(BlkTest, ManyReleasesFillBlocksAndRecycle) {
    ASSERT_EQ(Create(), 0);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 300; ++i) {
        ids.push_back(NewClusters(1));
        NewClusters(1);  // keeps the released ones apart
    }
    for (uint32_t id : ids) ASSERT_EQ(BlkDelet(h, id), 0);
    EXPECT_EQ(h->freeAreas, 300u);
    for (int i = 0; i < 300; ++i) NewClusters(1);
    EXPECT_EQ(h->freeAreas, 0u);
    EXPECT_EQ(h->freeClusters, 0u);
    BlkStateExtParam* s = new BlkStateExtParam();
    ASSERT_EQ(BlkStatusExtended(h, s), 0);
    EXPECT_EQ(s->records, 600u);
    EXPECT_EQ(s->freeAreas, 0u);
    BlkFreeParam(h, s);
}

// ---- Records ----

TEST_F(BlkTest, RecordGeometryAndReadResults) {
    ASSERT_EQ(Create(), 0);
    std::vector<unsigned char> d50(50, 1), d51(51, 2), d100(100, 3);
    uint32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(BlkNew(h, &a, d50.data(), 50, 0), 0);
    EXPECT_EQ(h->highestUsed, 1u);
    ASSERT_EQ(BlkNew(h, &b, d51.data(), 51, 0), 0);
    EXPECT_EQ(h->highestUsed, 3u);
    ASSERT_EQ(BlkNew(h, &c, d100.data(), 100, 0x10), 0);
    std::vector<unsigned char> buf(200, 0);
    uint32_t len = 0;
    EXPECT_EQ(BlkRead(h, c, 64, buf.data(), &len, 0), 302);
    EXPECT_EQ(len, 100u);
    EXPECT_EQ(buf[0], 0);  // nothing copied
    EXPECT_EQ(BlkRead(h, c, 200, buf.data(), &len, 0), 301);
    EXPECT_EQ(len, 100u);
    EXPECT_TRUE(std::equal(d100.begin(), d100.end(), buf.begin()));
    EXPECT_EQ(BlkRead(h, c, 100, buf.data(), &len, 0x14), 0);

    const int before = BlkErr(h);
    uint32_t nonzero = 7;
    EXPECT_EQ(BlkNew(h, &nonzero, d50.data(), 50, 0), -390);
    EXPECT_EQ(BlkErr(h), before);
    EXPECT_EQ(BlkWrite(h, c, d50.data(), 50, 0x20), -324);
    EXPECT_EQ(BlkErr(h), -334);
    nonzero = 0;
    EXPECT_EQ(BlkNew(h, &nonzero, d50.data(), 0, 0), -331);

    ASSERT_EQ(BlkDelet(h, b), 0);
    EXPECT_EQ(BlkRead(h, b, 200, buf.data(), &len, 0), -324);
    EXPECT_EQ(BlkErr(h), -328);
    EXPECT_EQ(BlkRead(h, 0, 200, buf.data(), &len, 0), -324);
    EXPECT_EQ(BlkErr(h), -325);
    EXPECT_EQ(BlkRead(h, 100000, 200, buf.data(), &len, 0), -324);
    EXPECT_EQ(BlkErr(h), -326);
    EXPECT_EQ(BlkDelet(h, b), -324);
}

TEST_F(BlkTest, GrowingGetsSeparateTailAndShrinkingJoinsIt) {
    ASSERT_EQ(Create(), 0);
    const uint32_t a = NewClusters(1, 0x11);
    NewClusters(1, 0x22);  // the clusters after a are used
    std::vector<unsigned char> big(5 * 64 - 14);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(BlkWrite(h, a, big.data(), static_cast<uint32_t>(big.size()), 0), 0);
    RawHd hd = RawHdAt(Bytes(), 64, a);
    EXPECT_NE(hd.tail, 0u);
    EXPECT_NE(hd.tail, a + 1);
    std::vector<unsigned char> back(big.size());
    uint32_t len = 0;
    ASSERT_EQ(BlkRead(h, a, static_cast<uint32_t>(back.size()), back.data(), &len, 0), 0);
    EXPECT_EQ(back, big);
    std::vector<unsigned char> small(20, 0x33);
    ASSERT_EQ(BlkWrite(h, a, small.data(), 20, 0), 0);
    hd = RawHdAt(Bytes(), 64, a);
    EXPECT_EQ(hd.tail, 0u);
    EXPECT_EQ(h->freeClusters, 4u);
    ASSERT_EQ(BlkRead(h, a, 20, back.data(), &len, 0), 0);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), back.begin()));
}

namespace {

// Runs the same record writes on a new block file at path and answers what each record reads
// back as, in id order. The handle has the cluster cache unless shared opens it without.
std::vector<std::vector<unsigned char>> WriteSequence(const std::string& path, uint32_t clusterSize,
                                                      bool shared) {
    BlkCreateParam* p = new BlkCreateParam();
    p->clusterSize = clusterSize;
    p->version = 3;
    p->modeFlags = static_cast<uint16_t>(shared ? 0x3 | BLK_SHARE_ALL : 0x3);
    p->initialSize = 1;
    blkh_t* h = nullptr;
    EXPECT_EQ(BlkGen(&h, path.c_str(), p, nullptr), 0);
    BlkFreeParam(nullptr, p);
    if (!h) return {};
    const uint32_t c = clusterSize;
    auto data = [](uint32_t length, unsigned seed) {
        std::vector<unsigned char> d(length);
        for (uint32_t i = 0; i < length; ++i) d[i] = static_cast<unsigned char>(seed * 31 + i * 7 + 1);
        return d;
    };
    // Lengths that end just before, at and after cluster boundaries, and long runs.
    const uint32_t lengths[] = {1, c - 14, c - 13, c, 2 * c - 14, 3 * c + 5, 9 * c - 14, 70 * c};
    std::vector<uint32_t> ids;
    unsigned seed = 0;
    // Enough records that runs cross the end of the cache's slots and come round to slot 0.
    for (int round = 0; round < 12; ++round)
        for (uint32_t length : lengths) {
            const auto d = data(length, ++seed);
            uint32_t id = 0;
            EXPECT_EQ(BlkNew(h, &id, d.data(), length, 0), 0);
            ids.push_back(id);
        }
    // Rewrites of the same size, shorter (zeros behind the data), longer (a tail of its own) and
    // back; deletes leave areas that later records take.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const uint32_t length = lengths[(i * 5 + 3) % std::size(lengths)];
        const auto d = data(length, ++seed);
        EXPECT_EQ(BlkWrite(h, ids[i], d.data(), length, 0), 0);
        if (i % 7 == 3) {
            EXPECT_EQ(BlkDelet(h, ids[i]), 0);
            ids[i] = 0;
        }
    }
    for (std::size_t i = 0; i < ids.size(); i += 4) {
        if (ids[i] == 0) continue;
        const auto d = data(lengths[i % std::size(lengths)], ++seed);
        EXPECT_EQ(BlkWrite(h, ids[i], d.data(), static_cast<uint32_t>(d.size()), 0), 0);
    }
    std::vector<std::vector<unsigned char>> records;
    std::vector<unsigned char> buffer(80 * c);
    for (uint32_t id : ids) {
        if (id == 0) continue;
        uint32_t length = 0;
        EXPECT_GE(BlkRead(h, id, static_cast<uint32_t>(buffer.size()), buffer.data(), &length, 0), 0);
        records.emplace_back(buffer.begin(), buffer.begin() + length);
    }
    EXPECT_EQ(BlkClose(h), 0);
    return records;
}

}  // namespace

TEST(BlkWritePath, CachedAndUncachedHandlesWriteTheSameBytes) {
    for (uint32_t clusterSize : {64u, 512u}) {
        SCOPED_TRACE(clusterSize);
        TempDir dir;
        const std::string cachedPath = dir.File("cached.dat"), plainPath = dir.File("plain.dat");
        const auto cached = WriteSequence(cachedPath, clusterSize, false);
        const auto plain = WriteSequence(plainPath, clusterSize, true);
        ASSERT_FALSE(cached.empty());
        EXPECT_EQ(cached, plain);
        const auto cachedFile = ReadAll(cachedPath);
        EXPECT_TRUE(cachedFile == ReadAll(plainPath));
        // What the cached handle read back is what the file holds for another handle.
        BlkOpenParam* p = new BlkOpenParam();
        p->modeFlags = 0x1 | BLK_SHARE_ALL;
        blkh_t* h = nullptr;
        ASSERT_EQ(BlkOpen(&h, cachedPath.c_str(), p, nullptr), 0);
        BlkFreeParam(nullptr, p);
        std::vector<unsigned char> buffer(80 * clusterSize);
        uint32_t length = 0, position = 0;
        uint8_t kind = 0;
        std::size_t n = 0;
        for (int r = BlkFirst(h, static_cast<uint32_t>(buffer.size()), buffer.data(), &length,
                              &kind, &position);
             r >= 0 && n < cached.size();
             r = BlkNext(h, static_cast<uint32_t>(buffer.size()), buffer.data(), &length, &kind,
                         &position), ++n) {
            EXPECT_TRUE(std::equal(cached[n].begin(), cached[n].end(), buffer.begin()) &&
                        length == cached[n].size())
                << "record " << n;
        }
        EXPECT_EQ(n, cached.size());
        EXPECT_EQ(BlkClose(h), 0);
    }
}

TEST_F(BlkTest, CompressedRecordsRoundTrip) {
    ASSERT_EQ(Create(), 0);
    BlkSetCompress(h, 1);
    std::vector<unsigned char> data(1000, 0x41);
    uint32_t id = 0;
    ASSERT_EQ(BlkNew(h, &id, data.data(), 1000, 0), 0);
    EXPECT_EQ(RawHdAt(Bytes(), 64, id).compressed, 1);
    EXPECT_LT(h->highestUsed, 3u);
    std::vector<unsigned char> back(1000);
    uint32_t len = 0;
    ASSERT_EQ(BlkRead(h, id, 1000, back.data(), &len, 0), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(BlkRead(h, id, 10, back.data(), &len, 0), 302);
    EXPECT_EQ(len, 1000u);
}

TEST_F(BlkTest, SequentialStepping) {
    ASSERT_EQ(Create(), 0);
    unsigned char buf[512];
    uint32_t len = 0, pos = 0;
    uint8_t kind = 0;
    EXPECT_EQ(BlkFirst(h, sizeof buf, buf, &len, &kind, &pos), -326);
    const uint32_t a = NewClusters(2, 1), b = NewClusters(3, 2), c = NewClusters(1, 3);
    const uint32_t d = NewClusters(1, 4);
    ASSERT_EQ(BlkDelet(h, c), 0);  // free store blocks now lie at the end
    kind = 0;
    EXPECT_EQ(BlkFirst(h, sizeof buf, buf, &len, &kind, &pos), 301);
    EXPECT_EQ(pos, a);
    EXPECT_EQ(kind, 0x4);
    EXPECT_EQ(BlkNext(h, sizeof buf, buf, &len, &kind, &pos), 301);
    EXPECT_EQ(pos, b);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(BlkNext(h, sizeof buf, buf, &len, &kind, &pos), 301);
    EXPECT_EQ(pos, d);
    int32_t count = 1;
    EXPECT_EQ(BlkStep(h, &count, sizeof buf, buf, &len, &kind, &pos, nullptr), -326);
    EXPECT_EQ(count, 1);
    kind = 0;
    EXPECT_EQ(BlkLast(h, sizeof buf, buf, &len, &kind, &pos), 301);
    EXPECT_EQ(pos, d);
    EXPECT_EQ(BlkPrev(h, sizeof buf, buf, &len, &kind, &pos), 301);
    EXPECT_EQ(pos, b);
    kind = 0x33;
    count = 1;
    EXPECT_EQ(BlkStep(h, &count, sizeof buf, buf, &len, &kind, &pos, nullptr), -331);
    EXPECT_EQ(count, 0);
}

// ---- Memory files and cluster buffers ----

// A record of one cluster or of several is read back whole, into a memory file whose segments
// hold a cluster or are smaller than one, and into one a longer record was read into before.
TEST_F(BlkTest, RecordsOfOneClusterOrSeveralReadBackWhole) {
    ASSERT_EQ(Create(), 0);
    const uint32_t totals[] = {20, 64, 65, 200};
    std::vector<uint32_t> ids;
    for (const uint32_t total : totals) {
        MemFile mf(static_cast<int32_t>(total), 1024);
        for (uint32_t i = 14; i < total; ++i) {
            const unsigned char c = static_cast<unsigned char>(i * 7 + total);
            mf.Put(&c, static_cast<int32_t>(i), 1);
        }
        uint32_t id = 0;
        ASSERT_EQ(BlkMfNew(h, &id, total, &mf, 0x20), 0);
        ids.push_back(id);
    }
    for (const int32_t segment : {1024, 16}) {
        MemFile reused(0, segment);
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t k = 0; k < ids.size(); ++k) {
                const uint32_t total = totals[k];
                SCOPED_TRACE("segment " + std::to_string(segment) + ", total " +
                             std::to_string(total) + ", pass " + std::to_string(pass));
                MemFile fresh(0, segment);
                for (MemFile* in : {&fresh, &reused}) {
                    uint32_t got = 0;
                    ASSERT_EQ(BlkMfRead(h, ids[k], &got, in, 0x20), 0);
                    EXPECT_EQ(got, total);
                    std::vector<unsigned char> bytes(total);
                    in->Get(bytes.data(), 0, static_cast<int32_t>(total));
                    for (uint32_t i = 14; i < total; ++i)
                        ASSERT_EQ(bytes[i], static_cast<unsigned char>(i * 7 + total)) << i;
                }
            }
        }
    }
}

TEST_F(BlkTest, MemFileRecordsArePaddedAndReadBack) {
    ASSERT_EQ(Create(), 0);
    EXPECT_EQ(BlkCRecSize(h, 50), 64u);
    EXPECT_EQ(BlkCRecSize(h, 51), 128u);
    MemFile mf(100, 1024);
    for (int i = 14; i < 100; ++i) {
        const unsigned char c = static_cast<unsigned char>(i);
        mf.Put(&c, i, 1);
    }
    uint32_t id = 0;
    MemFile small(10, 1024);
    EXPECT_EQ(BlkMfNew(h, &id, 100, &small, 0), -331);
    ASSERT_EQ(BlkMfNew(h, &id, 100, &mf, 0x20), 0);
    EXPECT_EQ(h->highestUsed, 2u);
    ASSERT_EQ(mf.Size(), 128);
    unsigned char pad = 0;
    mf.Get(&pad, 127, 1);
    EXPECT_EQ(pad, 'A' + id % 16);
    auto f = Bytes();
    EXPECT_EQ(f[1024 + 127], 'A' + id % 16);
    EXPECT_EQ(RawHdAt(f, 64, id).length, 86u);
    ASSERT_EQ(BlkMfUpd(h, id, 100, &mf, 0x20), 0);
    EXPECT_EQ(Bytes()[1024 + 127], 'a' + id % 16);
    MemFile in(0, 1024);
    uint32_t total = 0;
    ASSERT_EQ(BlkMfRead(h, id, &total, &in, 0x20), 0);
    EXPECT_EQ(total, 100u);
    unsigned char head[14];
    in.Get(head, 0, 14);
    f = Bytes();
    EXPECT_EQ(std::memcmp(head, &f[1024], 14), 0);
    unsigned char v = 0;
    in.Get(&v, 99, 1);
    EXPECT_EQ(v, 99);
    EXPECT_EQ(BlkMfRead(h, id, &total, &in, 0x30), -324);
    EXPECT_EQ(BlkErr(h), -334);

    std::vector<unsigned char> cbuf(128, 0);
    uint32_t cid = 0;
    ASSERT_EQ(BlkCNew(h, &cid, cbuf.data(), 100, 0), 0);
    uint32_t dlen = 0;
    std::vector<unsigned char> rb(64);
    EXPECT_EQ(BlkCRead(h, cid, 64, rb.data(), &dlen, 0), 302);
    EXPECT_EQ(dlen, 86u);
    std::vector<unsigned char> rb2(128);
    EXPECT_EQ(BlkCRead(h, cid, 128, rb2.data(), &dlen, 0), 301);
    EXPECT_EQ(BlkCRead(h, 0, 128, rb2.data(), &dlen, 0), -324);
    EXPECT_EQ(BlkErr(h), 0);
    EXPECT_EQ(BlkCUpd(h, cid, cbuf.data(), 300, 0), -331);  // would change the cluster count
    ASSERT_EQ(BlkCDelet(h, cid, 100, cbuf.data()), 0);
    EXPECT_EQ(BlkCRead(h, cid, 128, rb2.data(), &dlen, 0), -324);
    EXPECT_EQ(BlkErr(h), -328);
}

// A record rewritten in part: the clusters of its first bytes carry the new image, the rest
// keeps what the file held; the record's length stays, and the same bytes come back through the
// handle that wrote them (its cache, where it has one), through a fresh open, and in the file.
TEST_F(BlkTest, CUpdHeadWritesOnlyTheLeadingClusters) {
    struct Case {
        uint16_t mode;      // 0x100: exclusive, the handle keeps a cluster cache
        uint32_t written;   // bytes asked for
        uint32_t clusters;  // clusters of the new image in the file
    } cases[] = {
        {0x3, 0, 1},        {0x3, 14, 1},        {0x3, 65, 2},   {0x3, 128, 2},
        {0x103, 1, 1},      {0x103, 129, 3},     {0x103, 300, 5}, {0x103, 4000, 5},
    };
    constexpr uint32_t kTotal = 300;  // 5 clusters of 64 bytes
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " written " << c.written);
        if (h) {
            ASSERT_EQ(BlkClose(h), 0);
        }
        std::filesystem::remove(path);
        ASSERT_EQ(Create(64, 3, c.mode), 0);
        NewClusters(2);  // a neighbour in front
        std::vector<unsigned char> old(kTotal + 20), fresh(kTotal + 20);
        for (std::size_t i = 0; i < old.size(); ++i) {
            old[i] = static_cast<unsigned char>(i * 7 + 1);
            fresh[i] = static_cast<unsigned char>(i * 13 + 5);
        }
        uint32_t id = 0;
        ASSERT_EQ(BlkCNew(h, &id, old.data(), kTotal, 0), 0);
        const uint32_t behind = NewClusters(1, 0x77);  // a neighbour behind
        // Asking ahead for the head of any id, a record's or not, changes nothing that follows.
        for (uint32_t any : {0u, 1u, id, behind, behind + 50, 0xFFFFFFFFu}) BlkPrefetchHead(h, any);
        ASSERT_EQ(BlkCUpdHead(h, id, fresh.data(), kTotal, c.written, 0), 0);
        std::vector<unsigned char> want(old.begin(), old.begin() + kTotal);
        std::copy(fresh.begin(), fresh.begin() + std::min(c.clusters * 64, kTotal), want.begin());
        auto readBack = [&](const char* how) {
            SCOPED_TRACE(how);
            std::vector<unsigned char> got(kTotal);
            uint32_t length = 0;
            ASSERT_EQ(BlkCRead(h, id, kTotal, got.data(), &length, 0), 0);
            EXPECT_EQ(length, kTotal - 14);
            EXPECT_TRUE(std::equal(want.begin() + 14, want.end(), got.begin() + 14));
            std::vector<unsigned char> next(64);
            ASSERT_EQ(BlkCRead(h, behind, 64, next.data(), &length, 0), 0);
            EXPECT_EQ(next[20], 0x77);
        };
        readBack("writing handle");
        const auto file = Bytes();
        const std::size_t at = 1024 + std::size_t{id - 1} * 64;
        EXPECT_EQ(RawHdAt(file, 64, id).length, kTotal - 14);
        EXPECT_TRUE(std::equal(want.begin() + 14, want.end(), file.begin() + at + 14));
        ASSERT_EQ(Reopen(c.mode), 0);
        readBack("fresh open");
    }
    // The record keeps its cluster count, as with BlkCUpd.
    std::vector<unsigned char> big(400, 0);
    uint32_t id = 0;
    ASSERT_EQ(BlkCNew(h, &id, big.data(), 100, 0), 0);
    EXPECT_EQ(BlkCUpdHead(h, id, big.data(), 300, 14, 0), -331);
}

// ---- Dirty flag ----

TEST_F(BlkTest, DirtyFlagIsWrittenOnceAndClearedBySync) {
    ASSERT_EQ(Create(64, 3, 0x3 | 0x100), 0);
    EXPECT_TRUE(BlkGetMode(h) & 0x80);
    NewClusters(1);
    EXPECT_EQ(Bytes()[512 + 1], 1);
    EXPECT_TRUE(BlkGetMode(h) & 0x2000);
    NewClusters(2);
    EXPECT_EQ(LE32(Bytes(), 512 + 16), 1u);  // counters stale while dirty
    ASSERT_EQ(BlkSync(h), 0);
    auto f = Bytes();
    EXPECT_EQ(f[512 + 1], 0);
    EXPECT_EQ(LE32(f, 512 + 16), 3u);
    NewClusters(1);
    EXPECT_EQ(Bytes()[512 + 1], 1);
    // A crash now leaves the flag set: a plain open refuses, dirty-flag mode repairs.
    const auto dirty = Bytes();
    ASSERT_EQ(BlkClose(h), 0);
    WriteAll(path, dirty);
    EXPECT_EQ(Reopen(0x3), -332);
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(Reopen(0x3 | 0x100), 0);
    EXPECT_EQ(Bytes()[512 + 1], 0);
    EXPECT_EQ(h->highestUsed, h->dataClusters);
}

TEST_F(BlkTest, OldHeaderOpensReadOnly) {
    ASSERT_EQ(Create(), 0);
    ASSERT_EQ(BlkClose(h), 0);
    auto f = Bytes();
    // The old 95-byte header: mode byte, 47 bytes, nine u32, ..., grow size at 92, dirty at 94.
    std::fill(f.begin() + 512, f.begin() + 1024, 0);
    f[512] = 1;
    auto put = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put(512 + 48 + 8, 498);
    put(512 + 48 + 20, 72);
    put(512 + 48 + 24, 0);
    f[512 + 92] = 10;
    WriteAll(path, f);
    EXPECT_EQ(Reopen(0x3), -333);
    ASSERT_EQ(Reopen(0x1), 333);
    EXPECT_TRUE(BlkGetMode(h) & 0x8000);
    EXPECT_EQ(h->capacity, 498u);
}

// ---- Transactions ----

class BlkTxTest : public BlkTest {
protected:
    void SetUp() override {
        tm = std::make_unique<FileTransactionManager>();
        ASSERT_EQ(Create(64, 3, 0x3, 0, tm.get()), 0);
    }
    void TearDown() override {
        BlkTest::TearDown();
        tm.reset();
    }
    std::unique_ptr<FileTransactionManager> tm;
};

TEST_F(BlkTxTest, AbortRestoresCountersAndFreeStore) {
    const uint32_t a = NewClusters(3, 1);
    const uint32_t b = NewClusters(2, 2);
    ASSERT_EQ(BlkDelet(h, a), 0);
    const uint32_t data = h->dataClusters, high = h->highestUsed, fc = h->freeClusters,
                   fa = h->freeAreas;
    const auto file = Bytes();
    for (int nested : {0, 1}) {
        SCOPED_TRACE(nested);
        ASSERT_EQ(tm->Begin(0), 1);
        NewClusters(1, 7);  // from the free store
        NewClusters(200, 8);  // grows the file
        ASSERT_EQ(BlkDelet(h, b), 0);
        if (nested) {
            ASSERT_EQ(tm->Begin(1), 2);
            NewClusters(5, 9);
            ASSERT_EQ(tm->Commit(1), 1);
        }
        tm->Abort(0);
        EXPECT_EQ(h->dataClusters, data);
        EXPECT_EQ(h->highestUsed, high);
        EXPECT_EQ(h->freeClusters, fc);
        EXPECT_EQ(h->freeAreas, fa);
        EXPECT_EQ(Bytes(), file);
        // The free store is the one before the transaction: a reuses the released area.
        EXPECT_EQ(NewClusters(3, 1), a);
        ASSERT_EQ(BlkDelet(h, a), 0);
        unsigned char buf[128];
        uint32_t len = 0;
        EXPECT_EQ(BlkRead(h, b, sizeof buf, buf, &len, 0), 301);
        EXPECT_EQ(buf[0], 2);
    }
}

// A partial rewrite checks the record as the current level sees it: a record deleted, or put
// in the place of a shorter one, at the level or at one below it is refused and nothing is
// written; once those levels are aborted the record as the file holds it is rewritten.
TEST_F(BlkTxTest, CUpdHeadChecksTheRecordAsTheCurrentLevelSeesIt) {
    struct Case {
        const char* what;
        int changeAt;   // level of the delete (and the shorter record)
        int rewriteAt;  // level of the refused rewrite
        bool shorter;   // a record of two clusters takes the freed place
    } cases[] = {
        {"deleted at the level", 1, 1, false},
        {"deleted below the level", 1, 2, false},
        {"deleted at the level, the record rewritten below", 2, 2, false},
        {"a shorter record in its place, at the level", 1, 1, true},
        {"a shorter record in its place, below the level", 1, 2, true},
        {"a shorter record in its place, the record rewritten below", 2, 2, true},
    };
    constexpr uint32_t kTotal = 300, kSmall = 100;  // 5 and 2 clusters of 64 bytes
    // Buffers of whole clusters, as the cluster-buffer calls take them.
    std::vector<unsigned char> old(320, 0x31), fresh(320, 0x5C), small(128, 0x77);
    uint32_t a = 0;
    ASSERT_EQ(BlkCNew(h, &a, old.data(), kTotal, 0), 0);
    NewClusters(1, 9);  // a neighbour behind
    auto readA = [&] {
        std::vector<unsigned char> got(kTotal);
        uint32_t length = 0;
        EXPECT_EQ(BlkCRead(h, a, kTotal, got.data(), &length, 0), 0);
        return got;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(tm->Begin(0), 1);
        if (c.changeAt == 2) {
            // Level 1 holds the record's clusters as a record, other bytes than the file's.
            ASSERT_EQ(BlkCUpdHead(h, a, fresh.data(), kTotal, kTotal, 0), 0);
            ASSERT_EQ(tm->Begin(1), 2);
        }
        ASSERT_EQ(BlkCDelet(h, a, kTotal, old.data()), 0);
        if (c.shorter) {
            uint32_t id = 0;
            ASSERT_EQ(BlkCNew(h, &id, small.data(), kSmall, 0), 0);
            ASSERT_EQ(id, a);
        }
        if (c.rewriteAt > c.changeAt) {
            ASSERT_EQ(tm->Begin(1), 2);
        }
        EXPECT_LT(BlkCUpdHead(h, a, fresh.data(), kTotal, kTotal, 0), 0);
        if (c.shorter) {
            std::vector<unsigned char> got(kSmall);
            uint32_t length = 0;
            ASSERT_EQ(BlkCRead(h, a, kSmall, got.data(), &length, 0), 0);
            EXPECT_TRUE(std::equal(small.begin() + 14, small.begin() + kSmall, got.begin() + 14));
        }
        if (tm->GetLevel() == 2) {
            tm->Abort(1);
        }
        tm->Abort(0);
        ASSERT_EQ(tm->GetLevel(), 0);
        const auto got = readA();
        EXPECT_TRUE(std::equal(old.begin() + 14, old.begin() + kTotal, got.begin() + 14));
    }
    ASSERT_EQ(tm->Begin(0), 1);
    ASSERT_EQ(tm->Begin(1), 2);
    ASSERT_EQ(BlkCUpdHead(h, a, fresh.data(), kTotal, kTotal, 0), 0);
    ASSERT_EQ(tm->Commit(1), 1);
    ASSERT_EQ(tm->Commit(0), 0);
    const auto got = readA();
    EXPECT_TRUE(std::equal(fresh.begin() + 14, fresh.begin() + kTotal, got.begin() + 14));
}

// Stepping on from a record knows how far it reaches without reading it again, but only while
// the file is unchanged: records that grew, shrank or came back with an abort are stepped over
// by their true lengths.
TEST_F(BlkTxTest, SteppingAfterAChangeOrAnAbortSeesTheRecordsAsTheyAre) {
    const uint32_t a = NewClusters(1, 1);
    const uint32_t b = NewClusters(3, 2);
    const uint32_t c = NewClusters(3, 3);
    const uint32_t d = NewClusters(1, 4);
    unsigned char buf[1024];
    uint32_t len = 0, pos = 0;
    uint8_t kind = 0;
    // Every step asks for any record (filter 0), as a scan does.
    auto step = [&](bool fromStart) {
        kind = 0;
        return fromStart ? BlkFirst(h, sizeof buf, buf, &len, &kind, &pos)
                         : BlkNext(h, sizeof buf, buf, &len, &kind, &pos);
    };
    const std::vector<unsigned char> longer(6 * 64 - 14, 0x22);

    ASSERT_EQ(tm->Begin(0), 1);
    ASSERT_EQ(BlkDelet(h, c), 0);
    // b takes over c's clusters and reaches d.
    ASSERT_EQ(BlkWrite(h, b, longer.data(), static_cast<uint32_t>(longer.size()), 0), 0);
    ASSERT_GE(step(true), 0);
    EXPECT_EQ(pos, a);
    ASSERT_GE(step(false), 0);
    EXPECT_EQ(pos, b);
    EXPECT_EQ(len, longer.size());
    tm->Abort(0);
    // b is three clusters again and c is back behind it.
    ASSERT_GE(step(false), 0);
    EXPECT_EQ(pos, c);
    EXPECT_EQ(buf[0], 3);
    ASSERT_GE(step(false), 0);
    EXPECT_EQ(pos, d);

    // Back on b, which then shrinks to one cluster; a new record takes the clusters it gave
    // up, and stepping on from b finds it.
    ASSERT_GE(step(true), 0);
    ASSERT_GE(step(false), 0);
    ASSERT_EQ(pos, b);
    const std::vector<unsigned char> shorter(64 - 14, 0x55);
    ASSERT_EQ(BlkWrite(h, b, shorter.data(), static_cast<uint32_t>(shorter.size()), 0), 0);
    const uint32_t x = NewClusters(1, 9);
    ASSERT_LT(x, c);
    ASSERT_GE(BlkRead(h, b, sizeof buf, buf, &len, 0), 0);
    ASSERT_GE(step(false), 0);
    EXPECT_EQ(pos, x);
    EXPECT_EQ(buf[0], 9);
}

// Reads take records straight from the cache only outside transactions: inside one they see the
// transaction's own changes, and after an abort the file's bytes again.
TEST_F(BlkTxTest, ReadsSeeTheTransactionsChangesNotTheCachedFile) {
    const uint32_t a = NewClusters(3, 1);
    const uint32_t b = NewClusters(1, 2);
    unsigned char buf[256];
    uint32_t len = 0, pos = 0;
    uint8_t kind = 0;
    ASSERT_GE(BlkRead(h, a, sizeof buf, buf, &len, 0), 0);  // now in the cache
    ASSERT_EQ(buf[100], 1);
    ASSERT_EQ(tm->Begin(0), 1);
    const std::vector<unsigned char> changed(3 * 64 - 14, 0x66);
    ASSERT_EQ(BlkWrite(h, a, changed.data(), static_cast<uint32_t>(changed.size()), 0), 0);
    ASSERT_GE(BlkRead(h, a, sizeof buf, buf, &len, 0), 0);
    EXPECT_EQ(buf[0], 0x66);
    EXPECT_EQ(buf[100], 0x66);
    ASSERT_GE(BlkFirst(h, sizeof buf, buf, &len, &kind, &pos), 0);
    EXPECT_EQ(pos, a);
    EXPECT_EQ(buf[100], 0x66);
    tm->Abort(0);
    ASSERT_GE(BlkRead(h, a, sizeof buf, buf, &len, 0), 0);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[100], 1);
    kind = 0;
    ASSERT_GE(BlkFirst(h, sizeof buf, buf, &len, &kind, &pos), 0);
    EXPECT_EQ(buf[100], 1);
    kind = 0;
    ASSERT_GE(BlkNext(h, sizeof buf, buf, &len, &kind, &pos), 0);
    EXPECT_EQ(pos, b);
    EXPECT_EQ(buf[0], 2);
}

TEST_F(BlkTxTest, AbortedGrowthLeavesNoClusterBehind) {
    NewClusters(3, 1);
    ASSERT_EQ(tm->Begin(0), 1);
    NewClusters(400, 2);  // grows the file far beyond its end
    tm->Abort(0);
    ASSERT_EQ(tm->Begin(0), 1);
    const uint32_t kept = NewClusters(2, 3);
    ASSERT_EQ(tm->Commit(0), 0);
    ASSERT_EQ(Reopen(0x3, 0, tm.get()), 0);

    BlkStateExtParam* s = new BlkStateExtParam();
    s->options = 1;
    ASSERT_EQ(BlkStatusExtended(h, s), 0);
    // Every cluster up to the highest one in use belongs to a record, a free area or the free
    // store, and the file ends there.
    EXPECT_EQ(s->recordClusters + s->freeClusters + s->freeStoreClusters, h->highestUsed);
    EXPECT_LT(h->highestUsed, 100u);
    BlkFreeParam(h, s);
    unsigned char buf[256];
    uint32_t len = 0;
    EXPECT_EQ(BlkRead(h, kept, sizeof buf, buf, &len, 0), 301);
    EXPECT_EQ(buf[0], 3);
}

TEST_F(BlkTxTest, HeaderChangesLandAtTheLevelThatMadeThem) {
    NewClusters(3, 1);
    const auto before = Bytes();
    // The header of an aborted transaction never reaches the file.
    ASSERT_EQ(tm->Begin(0), 1);
    NewClusters(2, 2);
    NewClusters(300, 2);
    tm->Abort(0);
    EXPECT_EQ(Bytes(), before);

    // Changes of the outer level made before a nested level survive that level's abort, and
    // those of a nested level that commits belong to the outer one.
    ASSERT_EQ(tm->Begin(0), 1);
    const uint32_t outer = NewClusters(200, 3);  // grows the file
    ASSERT_EQ(tm->Begin(1), 2);
    const uint32_t committed = NewClusters(4, 4);
    ASSERT_EQ(tm->Commit(1), 1);
    const uint32_t later = NewClusters(30, 6);  // right before the next nested level
    const uint32_t data = h->dataClusters, high = h->highestUsed, fc = h->freeClusters,
                   fa = h->freeAreas;
    ASSERT_EQ(tm->Begin(1), 2);
    NewClusters(5, 5);
    ASSERT_EQ(BlkDelet(h, outer), 0);
    tm->Abort(1);
    ASSERT_EQ(tm->Commit(0), 0);
    ASSERT_EQ(Reopen(0x3, 0, tm.get()), 0);
    EXPECT_EQ(h->dataClusters, data);
    EXPECT_EQ(h->highestUsed, high);
    EXPECT_EQ(h->freeClusters, fc);
    EXPECT_EQ(h->freeAreas, fa);
    BlkStateExtParam* s = new BlkStateExtParam();
    s->options = 1;
    ASSERT_EQ(BlkStatusExtended(h, s), 0);
    EXPECT_EQ(s->recordClusters + s->freeClusters + s->freeStoreClusters, h->highestUsed);
    BlkFreeParam(h, s);
    std::vector<unsigned char> buf(200 * 64);
    uint32_t len = 0;
    for (const auto& [id, tag] : {std::pair{outer, 3}, std::pair{committed, 4}, std::pair{later, 6}}) {
        SCOPED_TRACE(tag);
        EXPECT_GE(BlkRead(h, id, static_cast<uint32_t>(buf.size()), buf.data(), &len, 0), 0);
        EXPECT_EQ(buf[0], tag);
    }
}

namespace {
// Whether another process may open the file for writing: it tries in a child.
bool SecondWriterGetsIn(const std::string& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        BlkOpenParam* p = new BlkOpenParam();
        p->modeFlags = 0x3;
        blkh_t* other = nullptr;
        const int r = BlkOpen(&other, path.c_str(), p, nullptr);
        std::_Exit(r == 0 ? 1 : 0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}
}  // namespace

TEST_F(BlkTxTest, TheFileStaysLockedWhileOpen) {
    const int cap = vioSetMaxOpenFiles(1);
    TempDir other;
    const int neighbour = vioOpen(other.File("neighbour").c_str(), BKS_READ | BKS_WRITE | BKS_CREATE |
                                                                     BKS_SHARE_ALL);
    ASSERT_GE(neighbour, 0);
    struct Step {
        const char* what;
        std::function<void()> run;
    } steps[] = {
        {"open", [] {}},
        {"flush", [&] { EXPECT_EQ(BlkFlush(h), 0); }},
        {"growth and commit",
         [&] {
             ASSERT_EQ(tm->Begin(0), 1);
             NewClusters(300, 4);
             ASSERT_EQ(tm->Commit(0), 0);
         }},
        {"handle recycling",
         [&] {
             uint32_t low = 0, high = 0;
             EXPECT_EQ(vioXWrite(neighbour, &low, &high, "x", 1), 0);
             NewClusters(1, 5);
             EXPECT_EQ(vioXWrite(neighbour, &low, &high, "y", 1), 0);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_FALSE(SecondWriterGetsIn(path));
    }
    vioClose(neighbour);
    vioSetMaxOpenFiles(cap);
    ASSERT_EQ(BlkClose(h), 0);
    EXPECT_TRUE(SecondWriterGetsIn(path));
}

namespace {
void PutLE32(std::vector<unsigned char>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
// Byte offset of block id n (cluster size 64, 512-byte header area).
std::size_t At64(uint32_t id) { return 1024 + std::size_t{id - 1} * 64; }
}  // namespace

TEST_F(BlkTest, DamagedStructuresGiveErrorsNeverOtherBytes) {
    // Records a (released into the list of 3-cluster areas), b and c.
    ASSERT_EQ(Create(64, 3), 0);
    const uint32_t a = NewClusters(3, 0xA1);
    const uint32_t b = NewClusters(2, 0xB2);
    const uint32_t c = NewClusters(1, 0xC3);
    const uint32_t d = NewClusters(4, 0xD4);
    ASSERT_EQ(BlkDelet(h, a), 0);
    ASSERT_EQ(BlkClose(h), 0);
    const auto good = Bytes();
    const std::size_t headOf3 = 512 + 224 + 4 * 3;
    const uint32_t listBlock = LE32(good, headOf3);
    ASSERT_NE(listBlock, 0u);

    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> damage;
    } cases[] = {
        {"free-store block count huge", [&](auto& f) { PutLE32(f, At64(listBlock) + 14, 0x7FFFFFFF); }},
        {"free-store block count one past capacity",
         [&](auto& f) { PutLE32(f, At64(listBlock) + 14, (512 - 14) / 4 - 1); }},
        {"list head on a record", [&](auto& f) { PutLE32(f, headOf3, b); }},
        {"list head beyond the file", [&](auto& f) { PutLE32(f, headOf3, 0x00FFFFFF); }},
        {"list head flipped", [&](auto& f) { f[headOf3 + 1] ^= 0x01; }},
        {"free-store block next on itself", [&](auto& f) { PutLE32(f, At64(listBlock) + 18, listBlock); }},
        {"empty free-store block linked to itself", [&](auto& f) {
             PutLE32(f, At64(listBlock) + 14, 0);
             PutLE32(f, At64(listBlock) + 18, listBlock);
         }},
        {"record length over the next record", [&](auto& f) { PutLE32(f, At64(b) + 8, 3 * 64 - 14); }},
        {"record kind with undefined bits", [&](auto& f) { f[At64(b) + 13] |= 0x03; }},
        {"record length beyond the file", [&](auto& f) { PutLE32(f, At64(b) + 8, 0x7FFFFFFF); }},
        {"record tail on itself", [&](auto& f) { PutLE32(f, At64(d) + 4, d); }},
        {"record tail beyond the file", [&](auto& f) { PutLE32(f, At64(d) + 4, 0xFFFFFFF0u); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto broken = good;
        k.damage(broken);
        WriteAll(path, broken);
        ASSERT_EQ(Reopen(0x3), 0);
        // Every read answers the record's own bytes or an error.
        struct Rec {
            uint32_t id, clusters;
            unsigned char fill;
        } recs[] = {{b, 2, 0xB2}, {c, 1, 0xC3}, {d, 4, 0xD4}};
        for (const Rec& rec : recs) {
            std::vector<unsigned char> buf(1024, 0);
            uint32_t len = 0;
            const int r = BlkRead(h, rec.id, static_cast<uint32_t>(buf.size()), buf.data(), &len, 0);
            if (r >= 0) {
                ASSERT_EQ(len, rec.clusters * 64 - 14);
                for (uint32_t i = 0; i < len; ++i) ASSERT_EQ(buf[i], rec.fill) << i;
            }
        }
        // Allocation and release work or fail, and never touch memory outside the blocks.
        std::vector<unsigned char> data(3 * 64 - 14, 0xEE);
        uint32_t id = 0;
        const int n = BlkNew(h, &id, data.data(), static_cast<uint32_t>(data.size()), 0);
        if (n >= 0) {
            EXPECT_NE(id, b);
        }
        BlkDelet(h, c);
        // A scan ends.
        uint32_t len = 0, pos = 0;
        uint8_t kind = 0;
        std::vector<unsigned char> buf(1024);
        int steps = 0;
        for (int r = BlkFirst(h, 1024, buf.data(), &len, &kind, &pos); r >= 0 && steps < 1000;
             r = BlkNext(h, 1024, buf.data(), &len, &kind, &pos))
            ++steps;
        EXPECT_LT(steps, 1000);
        BlkClose(h);
        h = nullptr;
    }
}

// A block file written by an earlier revision of this code: 60 records of 1 to 700 bytes (record
// i holds bytes i * 7 + k), every seventh deleted, six of them grown by 300 bytes of 0x77 (some
// with a separate tail), all in transactions with a recovery file.
TEST_F(BlkTest, AFileWrittenByAnEarlierRevisionStaysReadable) {
    std::filesystem::copy_file(std::string(RKV_TEST_DATA) + "/landed-objects.dat", path);
    const uint32_t ids[60] = {1,   2,   3,   5,   7,   10,  14,  18,  23,  28,  34,  41,
                              48,  56,  64,  73,  82,  92,  103, 114, 115, 116, 118, 121,
                              124, 128, 132, 137, 142, 148, 155, 162, 170, 178, 187, 196,
                              206, 217, 228, 229, 230, 232, 235, 238, 242, 246, 251, 256,
                              262, 269, 276, 284, 292, 301, 310, 320, 331, 342, 343, 344};
    auto expected = [](uint32_t i) {
        const bool grown = i == 3 || i == 16 || i == 25 || i == 38 || i == 47 || i == 58;
        const uint32_t seed = grown ? i + 1000 : i;
        std::vector<unsigned char> d(1 + (seed * 37) % 700);
        for (std::size_t k = 0; k < d.size(); ++k) d[k] = static_cast<unsigned char>(seed * 7 + k);
        if (grown) d.resize(d.size() + 300, 0x77);
        return d;
    };
    auto checkAll = [&] {
        std::vector<unsigned char> buf(2048);
        for (uint32_t i = 0; i < 60; ++i) {
            SCOPED_TRACE(i);
            uint32_t len = 0;
            const int r = BlkRead(h, ids[i], static_cast<uint32_t>(buf.size()), buf.data(), &len, 0);
            if (i % 7 == 0) {
                EXPECT_LT(r, 0);
                continue;
            }
            ASSERT_EQ(r, BLK_WARN_SHORTER);
            const auto want = expected(i);
            ASSERT_EQ(len, want.size());
            EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin()));
        }
        BlkStateExtParam* s = new BlkStateExtParam();
        s->options = 1;
        ASSERT_EQ(BlkStatusExtended(h, s), 0);
        EXPECT_EQ(s->misplacedFreeAreas, 0u);
        EXPECT_EQ(s->records, 60u - 9u);
        EXPECT_EQ(s->recordClusters + s->freeClusters + s->freeStoreClusters, h->highestUsed);
        BlkFreeParam(h, s);
    };
    FileTransactionManager tm;
    tm.RecoveryFileNameEx(OdString(dir.Path().c_str()), 1);
    ASSERT_EQ(tm.Recover(OdString(dir.Path().c_str())), 0);
    tm.SetRecoveryMode(1);
    ASSERT_EQ(Reopen(0x3, 0, &tm), 0);
    checkAll();
    // Changed by this revision, read again by it.
    ASSERT_EQ(tm.Begin(0), 1);
    const uint32_t added = NewClusters(3, 0x3C);
    ASSERT_EQ(tm.Commit(0), 0);
    ASSERT_EQ(Reopen(0x3, 0, &tm), 0);
    unsigned char buf[256];
    uint32_t len = 0;
    EXPECT_EQ(BlkRead(h, added, sizeof buf, buf, &len, 0), 301);
    EXPECT_EQ(buf[0], 0x3C);
    ASSERT_EQ(BlkDelet(h, added), 0);
    checkAll();
    ASSERT_EQ(BlkClose(h), 0);
    h = nullptr;
}
