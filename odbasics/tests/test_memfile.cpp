#include <odbasics/checksum.h>
#include <odbasics/memfile.h>
#include <odbasics/oderror.h>

#include "memconfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// Counts calls of the out-of-memory handler while installed.
struct MemoryHandlerSpy {
    static inline int calls = 0;
    static inline unsigned long lastSize = 0;
    static int Handler(unsigned long size) {
        ++calls;
        lastSize = size;
        return 0;
    }
    MemoryHandlerSpy() : previous(mmOdSetHandler(&Handler)) {
        calls = 0;
        lastSize = 0;
    }
    ~MemoryHandlerSpy() { mmOdSetHandler(previous); }
    OdMemoryHandler previous;
};

std::vector<unsigned char> Pattern(std::size_t n) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 7 + 3);
    return v;
}

void Fill(MemFile& f, std::size_t n) {
    auto p = Pattern(n);
    f.Put(p.data(), 0, static_cast<int32_t>(n));
}

}  // namespace

TEST(MemFileSegments, ConstructorRoundsSegmentSizeDownToPowerOfTwo) {
    const struct {
        int32_t given;
        int32_t expected;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {64, 64}, {65, 64}, {100, 64}, {32768, 32768}};
    for (const auto& c : cases) {
        MemFile f(0, c.given);
        EXPECT_EQ(f.SegmentSize(), c.expected) << "segment size " << c.given;
        EXPECT_EQ(f.Size(), 0);
        EXPECT_EQ(f.SegmentCount(), 0);
        EXPECT_EQ(f.GetSegment(0), nullptr);
    }
}

TEST(MemFileSegments, GrowthFollowsSegmentRule) {
    MemFile f(0, 100);
    EXPECT_EQ(f.SegmentSize(), 64);

    const struct {
        int32_t size;
        int32_t segmentSize;
        uint16_t segments;
    } steps[] = {
        {10, 64, 1},          // one segment of the initial size
        {1000, 1024, 1},      // 1,024 bytes
        {1500, 2048, 1},      // then 2,048
        {40000, 32768, 2},    // then 65,536 bytes as two 32,768-byte segments
        {100000, 32768, 4},   // beyond 32 KB in whole 32 KB segments
        {20, 64, 1},          // shrinking into one segment returns to the initial size
    };
    for (const auto& s : steps) {
        ASSERT_EQ(f.SizeSet(s.size), 0) << s.size;
        EXPECT_EQ(f.Size(), s.size);
        EXPECT_EQ(f.SegmentSize(), s.segmentSize) << s.size;
        EXPECT_EQ(f.SegmentCount(), s.segments) << s.size;
    }
}

TEST(MemFileSegments, LargeFirstSizeTakesWholeLargestSegments) {
    MemFile f(0, 100);
    ASSERT_EQ(f.SegmentSize(), 64);
    ASSERT_EQ(f.SizeSet(40000), 0);
    EXPECT_EQ(f.SegmentSize(), 32768);
    EXPECT_EQ(f.SegmentCount(), 2);
    // The whole allocation is usable.
    f.GetSegment(1)[32767] = 0x5A;
    EXPECT_EQ(f.GetSegment(1)[32767], 0x5A);
}

TEST(MemFileSegments, ContentSurvivesGrowthAndShrink) {
    auto p = Pattern(50);
    MemFile f(0, 100);
    ASSERT_EQ(f.Put(p.data(), 0, 50), 50);
    ASSERT_EQ(f.SizeSet(40000), 0);
    ASSERT_EQ(f.SizeSet(30), 0);
    std::vector<unsigned char> back(30);
    ASSERT_EQ(f.Get(back.data(), 0, 30), 30);
    EXPECT_EQ(0, std::memcmp(back.data(), p.data(), 30));
}

TEST(MemFileSegments, SizeZeroFreesAndRestoresInitialSegment) {
    MemFile f(5000, 64);
    ASSERT_EQ(f.SegmentSize(), 8192);
    EXPECT_EQ(f.SizeSet(0), 0);
    EXPECT_EQ(f.Size(), 0);
    EXPECT_EQ(f.SegmentCount(), 0);
    EXPECT_EQ(f.SegmentSize(), 64);
    EXPECT_EQ(f.GetSegment(0), nullptr);
}

TEST(MemFileSegments, GetSegmentAddressesWholeSegments) {
    MemFile f(40000, 0);
    ASSERT_EQ(f.SegmentCount(), 2);
    unsigned char* first = f.GetSegment(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(f.GetSegment(1), first + 32768);
    EXPECT_EQ(f.GetSegment(2), nullptr);
}

TEST(MemFileSegments, FailedGrowthCallsHandlerAndKeepsFile) {
    MemoryHandlerSpy spy;
    MemFile f(0, 64);
    auto p = Pattern(100);
    ASSERT_EQ(f.Put(p.data(), 0, 100), 100);
    unsigned char* before = f.GetSegment(0);

    // More than 65,535 segments of 32 KB cannot be had.
    EXPECT_EQ(f.SizeSet(INT32_MAX), MEMFILE_ERR_NOMEM);
    EXPECT_EQ(MemoryHandlerSpy::calls, 1);
    EXPECT_GT(MemoryHandlerSpy::lastSize, 0x7FFF0000ul);
    EXPECT_EQ(f.Size(), 100);
    EXPECT_EQ(f.GetSegment(0), before);
    EXPECT_EQ(f.SegmentSize(), 128);

    // Put reports the failed growth as 0 bytes written.
    EXPECT_EQ(f.Put(p.data(), INT32_MAX - 10, 10), 0);
    EXPECT_EQ(f.SizeSet(-1), MEMFILE_ERR_NOMEM);
    EXPECT_EQ(f.Size(), 100);
}

TEST(MemFileSeek, WindowIsCutAtTheEnd) {
    MemFile f(25, 64);
    unsigned char* base = f.GetSegment(0);
    const struct {
        int32_t offset;
        uint16_t origin;
        uint32_t length;
        bool isNull;
        int32_t expectedOffset;
        uint32_t expectedLength;
    } cases[] = {
        {10, 0, 20, false, 10, 15},  // cut to the end
        {25, 0, 1, true, 0, 0},      // at the end: nothing
        {5, 2, 3, false, 20, 3},     // back from the end
        {0, 0, 25, false, 0, 25},
        {26, 0, 0, true, 0, 0},      // past the end
        {-1, 0, 1, true, 0, 0},      // before the start
        {30, 2, 1, true, 0, 0},      // back from the end past the start
    };
    for (const auto& c : cases) {
        ASSERT_NE(f.Seek(3, 0, nullptr), nullptr);
        uint32_t len = c.length;
        unsigned char* p = f.Seek(c.offset, c.origin, &len);
        if (c.isNull) {
            EXPECT_EQ(p, nullptr) << c.offset;
            EXPECT_EQ(len, 0u);
            EXPECT_EQ(f.Position(), 3) << "position must not move";
        } else {
            EXPECT_EQ(p, base + c.expectedOffset) << c.offset;
            EXPECT_EQ(len, c.expectedLength) << c.offset;
            EXPECT_EQ(f.Position(), c.expectedOffset);
        }
    }
}

TEST(MemFileSeek, RelativeOriginAddsThePosition) {
    MemFile f(25, 64);
    f.Seek(10, 0, nullptr);
    uint32_t len = 4;
    EXPECT_EQ(f.Seek(5, 1, &len), f.GetSegment(0) + 15);
    EXPECT_EQ(f.Position(), 15);
    EXPECT_EQ(len, 4u);
}

TEST(MemFileIo, PutGrowsAndGetStopsAtTheEnd) {
    MemFile f(0, 8);
    const unsigned char data[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(f.Put(data, 10, 5), 5);
    EXPECT_EQ(f.Size(), 15);
    EXPECT_EQ(f.Position(), 0);

    unsigned char out[8] = {};
    EXPECT_EQ(f.Get(out, 12, 8), 3);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 5);
    EXPECT_EQ(f.Get(out, 15, 1), 0);
    EXPECT_EQ(f.Get(out, 40, 1), 0);
    EXPECT_EQ(f.Get(out, -1, 1), 0);
}

TEST(MemFileIo, FileToFileCopies) {
    MemFile src(0, 16);
    Fill(src, 100);
    MemFile dst(0, 64);

    src.Seek(40, 0, nullptr);
    EXPECT_EQ(src.Get(&dst, 30, 5), 30);  // from src position 40 into dst at 5
    EXPECT_EQ(dst.Size(), 35);
    EXPECT_EQ(0, std::memcmp(dst.GetSegment(0) + 5, src.GetSegment(0) + 40, 30));

    EXPECT_EQ(src.Get(&dst, 500, 0), 60);  // cut at the end of src

    dst.Seek(10, 0, nullptr);
    EXPECT_EQ(dst.Put(&src, 0, 90), 10);  // length 0: the rest of src from offset 90
    EXPECT_EQ(0, std::memcmp(dst.GetSegment(0) + 10, src.GetSegment(0) + 90, 10));
    EXPECT_EQ(dst.Put(&src, 5, 100), 0);  // offset at the end of src
}

TEST(MemFileIo, CopyHandlesOverlapAndGrowth) {
    auto p = Pattern(20);
    const struct {
        int32_t target;
        int32_t source;
        int32_t length;
        int32_t expectedSize;
    } cases[] = {{5, 0, 10, 20}, {0, 5, 10, 20}, {15, 0, 10, 25}, {3, 3, 10, 20}};
    for (const auto& c : cases) {
        MemFile f(0, 8);
        f.Put(p.data(), 0, 20);
        EXPECT_EQ(f.Copy(c.target, c.source, c.length), c.length);
        EXPECT_EQ(f.Size(), c.expectedSize);
        EXPECT_EQ(0, std::memcmp(f.GetSegment(0) + c.target, p.data() + c.source, c.length))
            << c.target << " <- " << c.source;
    }
    MemFile f(0, 8);
    f.Put(p.data(), 0, 20);
    EXPECT_EQ(f.Copy(0, 15, 10), 5);  // the source range stops at the end
    EXPECT_EQ(f.Copy(0, 30, 10), 0);
}

TEST(MemFileIo, ExchangeSwapsEverything) {
    MemFile a(0, 16);
    Fill(a, 40000);
    MemFile b(10, 64);
    a.Seek(7, 0, nullptr);
    unsigned char* bufA = a.GetSegment(0);
    unsigned char* bufB = b.GetSegment(0);
    a.Exchange(&b);
    EXPECT_EQ(a.Size(), 10);
    EXPECT_EQ(a.SegmentSize(), 64);
    EXPECT_EQ(a.GetSegment(0), bufB);
    EXPECT_EQ(b.Size(), 40000);
    EXPECT_EQ(b.SegmentCount(), 2);
    EXPECT_EQ(b.Position(), 7);
    EXPECT_EQ(b.GetSegment(0), bufA);
}

TEST(MemFileIo, CheckSumOfRanges) {
    MemFile f(0, 64);
    const char* text = "xx123456789yy";
    f.Put(reinterpret_cast<const unsigned char*>(text), 0, 13);
    f.Seek(4, 0, nullptr);
    EXPECT_EQ(f.CheckSum(2, 9), 0xCBF43926u);
    EXPECT_EQ(f.Position(), 4);
    const uint32_t whole = CalcCheckSum(reinterpret_cast<const unsigned char*>(text), 13, nullptr);
    EXPECT_EQ(f.CheckSum(0, 0xFFFFFFFFu), whole);
    EXPECT_EQ(f.CheckSum(0, 1000), whole);  // the range stops at the end
}

TEST(MemFileCopyConstruction, ReportsAndYieldsEmptyFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With assertion mode 1 the report is silent and the copy is empty.
    EXPECT_EXIT(
        {
            OdMemConfig config;
            config.Set("debug/assertMode", "1");
            OdMemConfigInstall installed(config);
            MemFile original(0, 16);
            Fill(original, 100);
            MemFile copy(original);
            const bool ok = copy.Size() == 0 && copy.SegmentCount() == 0 &&
                            copy.GetSegment(0) == nullptr && original.Size() == 100;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Without a configuration the assertion ends the process.
    EXPECT_DEATH(
        {
            MemFile original(0, 16);
            Fill(original, 10);
            MemFile copy(original);
        },
        "");
}

// Large files hand their blocks to the freeing thread, whose next large files take them again:
// whatever a file held before, a file that grows into a kept block holds exactly what was put
// into it, and two files alive at once never share a block.
TEST(MemFileKeptBlocks, FilesGrowingIntoKeptBlocksHoldOnlyTheirOwnContent) {
    const struct {
        const char* name;
        std::vector<int32_t> earlier;  // sizes of large files made and freed first
        int32_t step;                  // the new files grow by this many bytes a time
        int32_t last;
    } cases[] = {
        {"one freed file of the same size", {100000}, 4096, 100000},
        {"a freed file larger than twice the need", {1000000}, 8192, 120000},
        {"several freed files of mixed sizes", {40000, 300000, 70000, 2000000}, 16384, 400000},
        {"a freed file past the kept limit", {6000000}, 65536, 500000},
        {"growth in uneven steps", {90000, 90000}, 33333, 250000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t size : c.earlier) {
            MemFile old(0, 0);
            std::vector<unsigned char> junk(static_cast<size_t>(size), 0xEE);
            ASSERT_EQ(old.Put(junk.data(), 0, size), size);
        }
        MemFile a(0, 0), b(0, 0);
        const auto pa = Pattern(static_cast<size_t>(c.last));
        std::vector<unsigned char> pb(static_cast<size_t>(c.last));
        for (size_t i = 0; i < pb.size(); ++i) pb[i] = static_cast<unsigned char>(i * 13 + 1);
        for (int32_t at = 0; at < c.last; at += c.step) {
            const int32_t n = std::min(c.step, c.last - at);
            ASSERT_EQ(a.Put(pa.data() + at, at, n), n);
            ASSERT_EQ(b.Put(pb.data() + at, at, n), n);
            std::vector<unsigned char> back(static_cast<size_t>(at + n));
            ASSERT_EQ(a.Get(back.data(), 0, at + n), at + n);
            ASSERT_EQ(0, std::memcmp(back.data(), pa.data(), back.size())) << "a at " << at;
            ASSERT_EQ(b.Get(back.data(), 0, at + n), at + n);
            ASSERT_EQ(0, std::memcmp(back.data(), pb.data(), back.size())) << "b at " << at;
        }
        EXPECT_NE(a.GetSegment(0), b.GetSegment(0));
        // Emptied and grown again, a file starts from what is put into it.
        ASSERT_EQ(a.SizeSet(0), 0);
        ASSERT_EQ(a.Put(pb.data(), 0, c.last), c.last);
        std::vector<unsigned char> back(static_cast<size_t>(c.last));
        ASSERT_EQ(a.Get(back.data(), 0, c.last), c.last);
        EXPECT_EQ(0, std::memcmp(back.data(), pb.data(), back.size()));
    }
}

// A file freed by another thread than the one that grew it: the block goes with the freeing
// thread (and is freed when that thread ends), the growing thread's files are not disturbed.
TEST(MemFileKeptBlocks, FilesFreedOnAnotherThread) {
    const auto p = Pattern(200000);
    auto* moved = new MemFile(0, 0);
    ASSERT_EQ(moved->Put(p.data(), 0, 200000), 200000);
    std::thread other([moved] {
        delete moved;
        MemFile there(0, 0);
        const auto q = Pattern(150000);
        there.Put(q.data(), 0, 150000);
        std::vector<unsigned char> back(150000);
        there.Get(back.data(), 0, 150000);
        EXPECT_EQ(0, std::memcmp(back.data(), q.data(), back.size()));
    });
    other.join();
    MemFile here(0, 0);
    ASSERT_EQ(here.Put(p.data(), 0, 200000), 200000);
    std::vector<unsigned char> back(200000);
    ASSERT_EQ(here.Get(back.data(), 0, 200000), 200000);
    EXPECT_EQ(0, std::memcmp(back.data(), p.data(), back.size()));
}

#if defined(__SANITIZE_ADDRESS__)
// A kept block stays out of reach: a read through a pointer into a freed file is reported.
TEST(MemFileKeptBlocksDeathTest, ReadOfAFreedLargeFileIsReported) {
    EXPECT_DEATH(
        {
            auto* f = new MemFile(0, 0);
            f->SizeSet(100000);
            volatile unsigned char* inside = f->GetSegment(1);
            delete f;
            std::printf("%d\n", inside[10]);
        },
        "use-after-poison|use-after-free");
}
#endif
