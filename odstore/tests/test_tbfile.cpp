// Cluster files: the byte-exact header, ranges, growth, the direct and the Tb operations, the
// write log.

#include <odstore/bks.h>
#include <odstore/tbfile.h>
#include <odstore/vio.h>

#include "../../odbasics/tests/memconfig.h"
#include "storetest.h"
#include "odstore_p.h"

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

std::vector<unsigned char> Cluster(uint32_t size, unsigned char fill) {
    return std::vector<unsigned char>(size, fill);
}

// A cluster file with n data clusters, cluster k filled with byte k.
void MakeFile(const std::string& path, uint32_t clusterSize, uint32_t n) {
    tbh_t* t = nullptr;
    ASSERT_EQ(_TbCreate(&t, path.c_str(), 0x3, clusterSize, 0), 0);
    uint32_t next = 1;
    ASSERT_EQ(_TbGrow(t, &next, n), 0);
    for (uint32_t k = 1; k <= n; ++k)
        ASSERT_EQ(_Tbwrite(t, k, 1, Cluster(clusterSize, static_cast<unsigned char>(k)).data()), 0);
    ASSERT_EQ(_TbClose(&t), 0);
}

// Random writes and reads of up to maxCount clusters starting in 1 .. firsts, each read checked
// against model (model[k * cs] is the first byte of cluster k), each write copied into it.
struct RandomWork {
    uint32_t seed;
    uint32_t Next() { return seed = seed * 1103515245u + 12345u, seed >> 8; }
    void Run(tbh_t* t, std::vector<unsigned char>& model, uint32_t firsts, uint32_t maxCount,
             int steps) {
        const uint32_t cs = t->clusterSize;
        std::vector<unsigned char> buffer(std::size_t{maxCount} * cs);
        for (int step = 0; step < steps; ++step) {
            const uint32_t first = 1 + Next() % firsts, count = 1 + Next() % maxCount;
            if (Next() % 2) {
                for (uint32_t k = 0; k < count; ++k)
                    std::fill_n(buffer.begin() + std::size_t{k} * cs, cs,
                                static_cast<unsigned char>(Next()));
                ASSERT_EQ(_Tbwrite(t, first, count, buffer.data()), 0);
                std::copy_n(buffer.begin(), std::size_t{count} * cs,
                            model.begin() + std::size_t{first} * cs);
            } else {
                ASSERT_EQ(_TbRead(t, first, count, buffer.data()), 0);
                ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + std::size_t{count} * cs,
                                       model.begin() + std::size_t{first} * cs))
                    << "step " << step << " clusters " << first << "+" << count;
            }
        }
    }
};

}  // namespace

TEST(ClusterFile, HeaderIsByteExact) {
    TempDir dir;
    struct Case {
        uint32_t clusterSize;
        uint16_t flags;
        uint32_t remainder;
        uint32_t magic;
        std::size_t headerArea;
    } cases[] = {{64, 0x8, 448, 0, 512}, {4096, 0, 0, 0, 4096}, {64, 0x40, 448, 0xD8CFCDDCu, 512}};
    for (const Case& c : cases) {
        const std::string path = dir.File("h" + std::to_string(c.clusterSize) + "_" + std::to_string(c.flags));
        tbh_t* t = nullptr;
        ASSERT_EQ(_TbCreate(&t, path.c_str(), 0x3, c.clusterSize, c.flags), 0);
        uint32_t next = 1;
        ASSERT_EQ(_TbGrow(t, &next, 1), 0);
        ASSERT_EQ(_Tbwrite(t, 1, 1, Cluster(c.clusterSize, 0xAB).data()), 0);
        ASSERT_EQ(_TbClose(&t), 0);
        EXPECT_EQ(t, nullptr);

        const auto bytes = ReadAll(path);
        ASSERT_EQ(bytes.size(), c.headerArea + c.clusterSize);
        EXPECT_EQ(LE16(bytes, 0), c.flags | 1);
        EXPECT_EQ(LE32(bytes, 2), c.clusterSize);
        EXPECT_EQ(LE32(bytes, 6), c.remainder);
        EXPECT_EQ(LE32(bytes, 10), c.magic);
        EXPECT_TRUE(std::all_of(bytes.begin() + 14, bytes.begin() + c.headerArea,
                                [](unsigned char b) { return b == 0; }));
        EXPECT_EQ(bytes[c.headerArea], 0xAB);  // cluster id 1 starts right after the header area
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        uint32_t clusterSize = 0;
        uint16_t flags = 0xFFFF;
        ASSERT_EQ(_TbOpen(&t, path.c_str(), 0x1, &clusterSize, &flags), 0);
        EXPECT_EQ(clusterSize, c.clusterSize);
        EXPECT_EQ(flags, c.flags);
        _TbClose(&t);
        EXPECT_EQ(_TbCheckFile(path.c_str()), 0);
    }
}

TEST(ClusterFile, CheckRefusesForeignHeaders) {
    TempDir dir;
    struct Case {
        const char* what;
        uint16_t flags;
        uint32_t clusterSize;
        uint32_t remainder;
        uint32_t magic;
    } cases[] = {{"wrong magic", 0x41, 64, 448, 0x12345678},
                 {"remainder short of 512", 0x1, 64, 400, 0},
                 {"cluster size 768", 0x1, 768, 0, 0},
                 {"cluster size 1", 0x1, 1, 511, 0},
                 {"cluster size 0", 0x1, 0, 512, 0}};
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes(1024, 0);
        bytes[0] = static_cast<unsigned char>(c.flags);
        for (int i = 0; i < 4; ++i) {
            bytes[2 + i] = static_cast<unsigned char>(c.clusterSize >> (8 * i));
            bytes[6 + i] = static_cast<unsigned char>(c.remainder >> (8 * i));
            bytes[10 + i] = static_cast<unsigned char>(c.magic >> (8 * i));
        }
        const std::string path = dir.File("bad");
        WriteAll(path, bytes);
        EXPECT_EQ(_TbCheckFile(path.c_str()), TB_ERR_NOT_CLUSTER_FILE) << c.what;
        tbh_t* t = reinterpret_cast<tbh_t*>(0x1);
        EXPECT_EQ(_TbOpen(&t, path.c_str(), 0x1, nullptr, nullptr), TB_ERR_NOT_CLUSTER_FILE) << c.what;
        EXPECT_EQ(t, nullptr);
    }
    WriteAll(dir.File("short"), std::vector<unsigned char>(100, 1));
    tbh_t* t = nullptr;
    EXPECT_EQ(_TbOpen(&t, dir.File("short").c_str(), 0x1, nullptr, nullptr), TB_ERR_EMPTY_HEADER);
    EXPECT_EQ(_TbCheckFile(dir.File("missing").c_str()), BKS_ERR_NOT_FOUND);
}

TEST(ClusterFile, CreateFailuresLeaveNothing) {
    TempDir dir;
    tbh_t* t = reinterpret_cast<tbh_t*>(0x1);
    EXPECT_EQ(_TbCreate(&t, dir.File("x").c_str(), 0x4, 64, 0), BKS_ERR_OPEN_MODE);
    EXPECT_EQ(t, nullptr);
    t = reinterpret_cast<tbh_t*>(0x1);
    EXPECT_EQ(_TbCreate(&t, dir.File("nodir/x").c_str(), 0x3, 64, 0), BKS_ERR_PATH_NOT_FOUND);
    EXPECT_EQ(t, nullptr);
    t = reinterpret_cast<tbh_t*>(0x1);
    EXPECT_EQ(_TbCreate(&t, dir.File("x").c_str(), 0x3, 0, 0), BKS_ERR_PARAMETER);
    EXPECT_EQ(t, nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.File("x")));
}

TEST(ClusterFile, RangesAndGrowth) {
    TempDir dir;
    const std::string path = dir.File("r");
    MakeFile(path, 64, 10);
    tbh_t* t = nullptr;
    ASSERT_EQ(_TbOpen(&t, path.c_str(), 0x3, nullptr, nullptr), 0);
    std::vector<unsigned char> buffer(128);
    EXPECT_EQ(_TbRead(t, 0, 1, buffer.data()), TB_ERR_CLUSTER_ZERO);
    EXPECT_EQ(_TbRead(t, 9, 2, buffer.data()), 0);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(buffer[64], 10);
    EXPECT_EQ(_TbRead(t, 10, 2, buffer.data()), TB_ERR_RANGE);
    EXPECT_EQ(_TbCheckRange(t, 11, 1), TB_ERR_AT_END);
    EXPECT_EQ(_TbSeek(t, 11, 1), TB_ERR_AT_END);
    EXPECT_EQ(t->position, 11u);

    uint32_t expected = 12;
    EXPECT_EQ(_TbGrow(t, &expected, 5), TB_ERR_GROW_AT);
    EXPECT_EQ(expected, 11u);
    EXPECT_EQ(_TbGrow(t, &expected, 5), 0);
    EXPECT_EQ(t->lastCluster, 15u);
    EXPECT_EQ(ReadAll(path).size(), 512u + 15 * 64);
    _TbClose(&t);
}

// A handle with a cache grows from the end it learnt once and moved with every grow, without
// asking the file again; a grow that failed part way (a fill stopped by the file-size limit)
// leaves the file longer than the handle knew, and the next grow must learn the end anew.
TEST(ClusterFile, GrowsOfAHandleWithACacheFollowTheFileEnd) {
    TempDir dir;
    constexpr uint32_t cs = 512;
    const std::string path = dir.File("grow");
    MakeFile(path, cs, 4);
    tbh_t* t = nullptr;
    ASSERT_EQ(_TbOpen(&t, path.c_str(), 0x3, nullptr, nullptr), 0);
    ASSERT_NE(t->cache, nullptr);
    auto lastOnDisk = [&] { return static_cast<uint32_t>(ReadAll(path).size() / cs - 1); };
    uint32_t expected = 5;
    for (const uint32_t count : {2u, 0u, 1u, 130u, 7u}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(_TbGrow(t, &expected, count), 0);
        expected += count;
        EXPECT_EQ(t->lastCluster, lastOnDisk());
        EXPECT_EQ(t->lastCluster + 1, expected);
        uint32_t wrong = expected + 1;
        EXPECT_EQ(_TbGrow(t, &wrong, 1), TB_ERR_GROW_AT);
        EXPECT_EQ(wrong, expected);
    }

    // A fill stopped part way by the file-size limit (a grow writes its clusters by default):
    // the file ends inside a cluster.
    const int failed = UnderFileSizeLimit(ReadAll(path).size() + 60000,
                                          [&] { return _TbGrow(t, &expected, 400); });
    ASSERT_NE(failed, 0);
    ASSERT_GT(lastOnDisk(), expected);

    // The next grow learns the end from the file: the one the handle knew is refused.
    uint32_t known = expected;
    EXPECT_EQ(_TbGrow(t, &known, 3), TB_ERR_GROW_AT);
    EXPECT_EQ(known, lastOnDisk() + 1);
    ASSERT_EQ(_TbGrow(t, &known, 3), 0);
    EXPECT_EQ(t->lastCluster, known + 2);
    EXPECT_EQ(ReadAll(path).size(), std::size_t{cs} * (t->lastCluster + 1));
    ASSERT_EQ(_Tbwrite(t, t->lastCluster, 1, Cluster(cs, 0x77).data()), 0);
    const uint32_t last = t->lastCluster;
    ASSERT_EQ(_TbClose(&t), 0);
    ASSERT_EQ(_TbOpen(&t, path.c_str(), 0x3, nullptr, nullptr), 0);
    std::vector<unsigned char> buffer(cs);
    ASSERT_EQ(_TbRead(t, last, 1, buffer.data()), 0);
    EXPECT_EQ(buffer, Cluster(cs, 0x77));
    _TbClose(&t);
}

TEST(ClusterFile, TbOperationsMovePosition) {
    TempDir dir;
    const std::string path = dir.File("p");
    MakeFile(path, 64, 10);
    tbh_t* t = nullptr;
    ASSERT_EQ(TbOpen(&t, path.c_str(), 0x3, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(TbTransactionManager(t), nullptr);
    std::vector<unsigned char> buffer(128);
    EXPECT_EQ(TbRead(t, 9, 2, buffer.data()), 0);
    EXPECT_EQ(t->position, 11u);
    EXPECT_EQ(TbRead(t, 11, 1, buffer.data()), TB_ERR_RANGE);
    EXPECT_EQ(TbSeek(t, 11, 1), TB_ERR_AT_END);
    EXPECT_EQ(t->position, 11u);
    TbStatusInfo status;
    EXPECT_EQ(TbStatus(t, &status), 0);
    EXPECT_EQ(status.clusterSize, 64u);
    EXPECT_EQ(status.headerSize, 512u);
    EXPECT_EQ(status.lastCluster, 10u);
    EXPECT_EQ(status.exponent, 6);
    EXPECT_EQ(TbClose(&t), 0);
    EXPECT_EQ(t, nullptr);
}

// The read-only setting is read at the first open of the process: this case runs in a process
// of its own (a suite of its own, and the test runner starts a process per suite).
TEST(ClusterFileReadOnlySetting, ForcesReadOnlyOpen) {
    TempDir dir;
    const std::string path = dir.File("ro");
    MakeFile(path, 64, 2);
    OdMemConfig config;
    config.Set("debug/readOnly", "1");
    OdMemConfigInstall installed(config);
    tbh_t* t = nullptr;
    ASSERT_EQ(_TbOpen(&t, path.c_str(), 0x2, nullptr, nullptr), 0);
    EXPECT_EQ(t->mode & 0x3, 0x1);
    EXPECT_NE(_Tbwrite(t, 1, 1, Cluster(64, 7).data()), 0);
    _TbClose(&t);
}

TEST(ClusterFile, WriteLogOnlyWhenConfiguredAndOwnerOnly) {
    TempDir dir;
    const std::string path = dir.File("objects.dat");
    MakeFile(path, 64, 3);
    EXPECT_FALSE(std::filesystem::exists(dir.File("objdat.crc")));  // off by default

    OdMemConfig config;
    config.Set("debug/OdTxWriteLogLevel", "5");
    OdMemConfigInstall installed(config);
    tbh_t* t = nullptr;
    ASSERT_EQ(_TbOpen(&t, path.c_str(), 0x3, nullptr, nullptr), 0);
    std::vector<unsigned char> data(3 * 64);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(_Tbwrite(t, 1, 3, data.data()), 0);
    _TbClose(&t);

    const auto log = ReadAll(dir.File("objdat.crc"));
    ASSERT_EQ(log.size(), 11u + 3 * 10);
    EXPECT_EQ(LE16(log, 0), 11);
    EXPECT_EQ(LE32(log, 2), 0u);
    EXPECT_EQ(log[6], 'x');
    EXPECT_EQ(LE32(log, 7), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        uint32_t h = 0;
        for (uint32_t b = 0; b < 64; ++b) h = h * 31 + data[k * 64 + b];
        EXPECT_EQ(LE16(log, 11 + 10 * k), 10);
        EXPECT_EQ(LE32(log, 13 + 10 * k), k + 1);
        EXPECT_EQ(LE32(log, 17 + 10 * k), h);
    }
    struct stat st;
    ASSERT_EQ(::stat(dir.File("objdat.crc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(ClusterFile, ReadsAnswerWhatTheFileHoldsThroughCollidingCacheSlots) {
    // Large clusters make few cache slots, so that far clusters share a slot.
    TempDir dir;
    const std::string path = dir.File("cached");
    constexpr uint32_t cs = 1u << 16;
    tbh_t* t = nullptr;
    ASSERT_EQ(_TbCreate(&t, path.c_str(), 0x3, cs, 0x8), 0);
    ASSERT_NE(t->cache, nullptr);  // the handle holds the write lock
    uint32_t next = 1;
    ASSERT_EQ(_TbGrow(t, &next, 200), 0);
    // The model follows the file: new clusters hold the growth's filler, which depends on the
    // process's "initializeFile" setting (read at the first open). Cluster k lies at k * cs.
    std::vector<unsigned char> model = ReadAll(path);
    ASSERT_EQ(model.size(), std::size_t{201} * cs);
    RandomWork work{7};
    work.Run(t, model, 197, 4, 250);
    if (HasFatalFailure()) return;
    ASSERT_EQ(_TbClose(&t), 0);
    // What the file holds is what was read.
    const auto bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), std::size_t{201} * cs);
    EXPECT_TRUE(std::equal(model.begin() + cs, model.end(), bytes.begin() + cs));

    // A handle that leaves others free to write keeps no copies.
    ASSERT_EQ(_TbOpen(&t, path.c_str(), 0x3 | BKS_SHARE_ALL, nullptr, nullptr), 0);
    EXPECT_EQ(t->cache, nullptr);
    ASSERT_EQ(_TbClose(&t), 0);
}

// A handle that only reads keeps copies of clusters only while its read lock keeps every handle
// that may write out; one that shares the file with writers reads the file every time and sees
// each write of such a writer at once.
TEST(ClusterFile, AReaderKeepsCopiesOnlyWhileNoWriterCanOpen) {
    TempDir dir;
    constexpr uint32_t cs = 512;
    std::vector<unsigned char> buffer(cs);
    struct Case {
        const char* what;
        uint16_t mode;
        bool keepsWritersOut;
    };
    const Case cases[] = {
        {"read, others may read", 0x1 | BKS_SHARE_READ, true},
        {"read, no sharing", 0x1 | BKS_SHARE_NONE, true},
        {"read, default sharing", 0x1, true},
        {"read, others may write", 0x1 | BKS_SHARE_ALL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File(std::string("read ") + c.what);
        MakeFile(path, cs, 8);
        tbh_t* reader = nullptr;
        ASSERT_EQ(_TbOpen(&reader, path.c_str(), c.mode, nullptr, nullptr), 0);
        EXPECT_EQ(reader->cache != nullptr, c.keepsWritersOut);
        ASSERT_EQ(_TbRead(reader, 3, 1, buffer.data()), 0);
        EXPECT_EQ(buffer, Cluster(cs, 3));
        tbh_t* writer = nullptr;
        const int opened = _TbOpen(&writer, path.c_str(), 0x3, nullptr, nullptr);
        if (c.keepsWritersOut) {
            // The cache is sound because this open fails: nothing can change the file behind
            // the reader.
            EXPECT_EQ(opened, BKS_ERR_ACCESS);
            EXPECT_EQ(writer, nullptr);
        } else {
            ASSERT_EQ(opened, 0);
            ASSERT_EQ(_Tbwrite(writer, 3, 1, Cluster(cs, 0xA3).data()), 0);
            ASSERT_EQ(_TbClose(&writer), 0);
            ASSERT_EQ(_TbRead(reader, 3, 1, buffer.data()), 0);
            EXPECT_EQ(buffer, Cluster(cs, 0xA3));
        }
        ASSERT_EQ(_TbClose(&reader), 0);
    }
}

// A small file gets a small cache, which grows with the file up to its bound and keeps
// answering what the file holds across every growth.
TEST(ClusterFile, CacheGrowsWithTheFileAndKeepsAnsweringWhatTheFileHolds) {
    const CacheBound bound(std::size_t{16} << 20);
    TempDir dir;
    const std::string path = dir.File("growing");
    constexpr uint32_t cs = 64;
    MakeFile(path, cs, 40);
    tbh_t* t = nullptr;
    ASSERT_EQ(_TbOpen(&t, path.c_str(), 0x3, nullptr, nullptr), 0);
    EXPECT_GT(odstore::TbCacheBytes(t), 0u);
    EXPECT_LE(odstore::TbCacheBytes(t), std::size_t{128} * cs);  // not 16 MB for 3 KB
    std::vector<unsigned char> model(std::size_t{41} * cs);
    for (uint32_t k = 1; k <= 40; ++k) std::fill_n(model.begin() + std::size_t{k} * cs, cs, k);
    std::vector<unsigned char> buffer(std::size_t{40} * cs);
    ASSERT_EQ(_TbRead(t, 1, 40, buffer.data()), 0);  // all of it in the cache
    RandomWork work{5};
    for (const uint32_t size : {300u, 5000u, 70000u, 270000u}) {
        SCOPED_TRACE("clusters " + std::to_string(size));
        uint32_t next = static_cast<uint32_t>(model.size() / cs);
        ASSERT_EQ(_TbGrow(t, &next, size - next + 1), 0);
        // The model follows the file (new clusters hold the growth's filler): cluster k lies
        // at 512 + (k - 1) * cs, model[k * cs] is its first byte.
        const auto raw = ReadAll(path);
        ASSERT_EQ(raw.size(), 512 + std::size_t{size} * cs);
        model.assign(raw.begin() + (512 - cs), raw.end());
        work.Run(t, model, size - 3, 3, 200);
        if (HasFatalFailure()) return;
        for (uint32_t k = 1; k <= 40; ++k) {  // the first copies moved with every growth
            ASSERT_EQ(_TbRead(t, k, 1, buffer.data()), 0);
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + cs,
                                   model.begin() + std::size_t{k} * cs)) << k;
        }
        EXPECT_LE(odstore::TbCacheBytes(t), std::size_t{16} << 20);
    }
    EXPECT_EQ(odstore::TbCacheBytes(t), std::size_t{16} << 20);  // 17 MB of file: the bound
    ASSERT_EQ(_TbClose(&t), 0);
}

// The cache holds a file whole up to its bound: after one pass every cluster of a 20 MB file is
// answered from memory under a bound of 32 MB, while under 16 MB the later clusters took the
// slots of the earlier ones.
TEST(ClusterFile, AFileWithinTheBoundStaysWholeInTheCache) {
    constexpr uint32_t cs = 1u << 16, n = 320;
    const struct Case {
        std::size_t bound;
        bool whole;
    } cases[] = {{std::size_t{32} << 20, true}, {std::size_t{16} << 20, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE("bound " + std::to_string(k.bound >> 20) + " MB");
        const CacheBound bound(k.bound);
        TempDir dir;
        const std::string path = dir.File("whole");
        MakeFile(path, cs, n);
        tbh_t* t = nullptr;
        ASSERT_EQ(_TbOpen(&t, path.c_str(), 0x3, nullptr, nullptr), 0);
        EXPECT_LE(odstore::TbCacheBytes(t), k.bound);
        std::vector<unsigned char> buffer(cs);
        for (uint32_t id = 1; id <= n; ++id) ASSERT_EQ(_TbRead(t, id, 1, buffer.data()), 0);
        uint32_t held = 0;
        for (uint32_t id = 1; id <= n; ++id) held += TbPeek(t, id, 1) != nullptr;
        if (k.whole) {
            EXPECT_EQ(held, n);
        } else {
            EXPECT_LT(held, n);
        }
        ASSERT_EQ(_TbClose(&t), 0);
    }
}

// The memory of a closed handle's cache serves the next cache of its size: what it held of the
// other file is never answered. The second file has the same clusters as the first, shorter and
// with other bytes, so that a slot left filled would show.
TEST(ClusterFile, ACacheMadeFromAReleasedOneHoldsNothingOfTheOtherFile) {
    TempDir dir;
    constexpr uint32_t cs = 64, n = 3000;
    const std::string first = dir.File("first"), second = dir.File("second");
    MakeFile(first, cs, n);
    MakeFile(second, cs, n - 500);
    tbh_t* t = nullptr;
    ASSERT_EQ(_TbOpen(&t, second.c_str(), 0x3, nullptr, nullptr), 0);
    for (uint32_t k = 1; k <= n - 500; ++k) {
        const auto other = Cluster(cs, static_cast<unsigned char>(255 - k % 200));
        ASSERT_EQ(_Tbwrite(t, k, 1, other.data()), 0);
    }
    ASSERT_EQ(_TbClose(&t), 0);
    std::vector<unsigned char> buffer(cs);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Every cluster of the first file through its cache, then the handle closed.
        ASSERT_EQ(_TbOpen(&t, first.c_str(), 0x3, nullptr, nullptr), 0);
        for (uint32_t k = 1; k <= n; ++k) ASSERT_EQ(_TbRead(t, k, 1, buffer.data()), 0);
        ASSERT_NE(TbPeek(t, n, 1), nullptr);
        ASSERT_EQ(_TbClose(&t), 0);
        ASSERT_EQ(_TbOpen(&t, second.c_str(), 0x3, nullptr, nullptr), 0);
        for (uint32_t k = 1; k <= n - 500; k += 97) {
            EXPECT_EQ(TbPeek(t, k, 1), nullptr) << "cluster " << k << " answered before a read";
        }
        for (uint32_t k = 1; k <= n - 500; ++k) {
            ASSERT_EQ(_TbRead(t, k, 1, buffer.data()), 0);
            ASSERT_EQ(buffer[0], 255 - k % 200) << "cluster " << k;
        }
        EXPECT_EQ(_TbRead(t, n - 499, 1, buffer.data()), TB_ERR_AT_END);
        ASSERT_EQ(_TbClose(&t), 0);
    }
}

// Forward reads bring a window of clusters ahead into the cache. Writes into that window while
// the reads go on, and the window running into the end of the file, must never make a read
// answer other bytes than the file's; the file is larger than the cache, so slots are reused.
TEST(ClusterFile, ReadAheadKeepsAnsweringWhatTheFileHolds) {
    const CacheBound bound(std::size_t{16} << 20);
    TempDir dir;
    for (const uint32_t cs : {512u, 65536u}) {
        SCOPED_TRACE("cluster size " + std::to_string(cs));
        const uint32_t n = (20u << 20) / cs;
        const std::string path = dir.File("ahead" + std::to_string(cs));
        tbh_t* t = nullptr;
        ASSERT_EQ(_TbCreate(&t, path.c_str(), 0x3, cs, 0x8), 0);
        ASSERT_NE(t->cache, nullptr);
        uint32_t next = 1;
        ASSERT_EQ(_TbGrow(t, &next, n), 0);
        std::vector<unsigned char> model(std::size_t{n + 1} * cs);
        uint32_t seed = 11;
        auto random = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
        for (auto& b : model) b = static_cast<unsigned char>(random());
        constexpr uint32_t chunk = 64;
        for (uint32_t first = 1; first <= n; first += chunk) {
            const uint32_t count = std::min(chunk, n - first + 1);
            ASSERT_EQ(_Tbwrite(t, first, count, model.data() + std::size_t{first} * cs), 0);
        }
        std::vector<unsigned char> buffer(std::size_t{3} * cs), fresh(cs);
        for (int pass = 0; pass < 2; ++pass) {
            uint32_t step = 0;
            for (uint32_t first = 1; first <= n; ++step) {
                if (step % 7 == 3 && first + 5 <= n) {
                    // A cluster just ahead, likely in the cache already, changes.
                    for (auto& b : fresh) b = static_cast<unsigned char>(random());
                    ASSERT_EQ(_Tbwrite(t, first + 2 + step % 4, 1, fresh.data()), 0);
                    std::copy(fresh.begin(), fresh.end(),
                              model.begin() + std::size_t{first + 2 + step % 4} * cs);
                }
                const uint32_t count = std::min<uint32_t>(1 + step % 3, n - first + 1);
                ASSERT_EQ(_TbRead(t, first, count, buffer.data()), 0) << first;
                ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + std::size_t{count} * cs,
                                       model.begin() + std::size_t{first} * cs))
                    << "pass " << pass << " clusters " << first << "+" << count;
                first += count + (pass == 1 ? step % 2 : 0);  // the second pass skips some
            }
        }
        EXPECT_EQ(_TbRead(t, n, 2, buffer.data()), TB_ERR_RANGE);
        ASSERT_EQ(_TbClose(&t), 0);
    }
}

// A cache that grows with its file has the pages of its next slots committed ahead of the
// writes, on a thread of its own (TbPrefault). That must never change a slot: clusters written
// while their pages are committed, a handle closed while a prefault of its cache runs, its
// memory taken by the next cache of the same size, and a child forked while one runs, which
// closes the handle it inherited and grows a file of its own.
TEST(ClusterFile, PagesCommittedAheadOfTheWritesKeepEveryCluster) {
    const CacheBound bound(std::size_t{64} << 20);
    TempDir dir;
    constexpr uint32_t cs = 512, n = (24u << 20) / cs, chunk = 64;
    uint32_t seed = 7;
    auto random = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    // Grows the file of t to count clusters of random bytes, chunk by chunk; model takes them
    // (model[k * cs] is the first byte of cluster k).
    auto grow = [&](tbh_t* t, std::vector<unsigned char>& model, uint32_t count) {
        model.assign(std::size_t{count + 1} * cs, 0);
        for (auto& b : model) b = static_cast<unsigned char>(random());
        for (uint32_t first = 1; first <= count; first += chunk) {
            uint32_t next = first;
            ASSERT_EQ(_TbGrow(t, &next, chunk), 0);
            ASSERT_EQ(_Tbwrite(t, first, chunk, model.data() + std::size_t{first} * cs), 0);
        }
    };
    auto check = [&](tbh_t* t, const std::vector<unsigned char>& model, bool cached) {
        std::vector<unsigned char> buffer(std::size_t{chunk} * cs);
        for (uint32_t first = 1; first < model.size() / cs; first += chunk) {
            if (cached) {
                ASSERT_NE(TbPeek(t, first, chunk), nullptr) << first;
            }
            ASSERT_EQ(_TbRead(t, first, chunk, buffer.data()), 0);
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(),
                                   model.begin() + std::size_t{first} * cs)) << first;
        }
    };
    const std::string a = dir.File("a"), b = dir.File("b"), c = dir.File("c");
    std::vector<unsigned char> modelA, modelB, modelC;
    const std::size_t asked = odstore::TbPrefaultedBytes();
    tbh_t* t = nullptr;
    ASSERT_EQ(_TbCreate(&t, a.c_str(), 0x3, cs, 0x8), 0);
    ASSERT_NE(t->cache, nullptr);
    grow(t, modelA, n);
    ASSERT_GT(odstore::TbPrefaultedBytes(), asked) << "the writes asked for no pages";
    check(t, modelA, true);
    ASSERT_EQ(_TbClose(&t), 0);
    ASSERT_TRUE(std::equal(modelA.begin() + cs, modelA.end(), ReadAll(a).begin() + 512));

    // Closed right after the writes that asked for pages: its memory goes to the next cache.
    ASSERT_EQ(_TbCreate(&t, b.c_str(), 0x3, cs, 0x8), 0);
    grow(t, modelB, n);
    ASSERT_EQ(_TbClose(&t), 0);
    ASSERT_EQ(_TbOpen(&t, a.c_str(), 0x3, nullptr, nullptr), 0);
    for (uint32_t k = 1; k <= n; k += 997) EXPECT_EQ(TbPeek(t, k, 1), nullptr) << k;
    check(t, modelA, false);
    ASSERT_EQ(_TbClose(&t), 0);

    // A fork right after the write that doubled the slots to 64 MB, which asked for the 32 MB
    // of pages of the new half: the fork comes while that prefault runs.
    ASSERT_EQ(_TbCreate(&t, c.c_str(), 0x3, cs, 0x8), 0);
    grow(t, modelC, (32u << 20) / cs + chunk);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(30);  // a child that waits for the parent's prefault thread never ends otherwise
        bool good = _TbClose(&t) == 0;
        std::vector<unsigned char> own;
        tbh_t* d = nullptr;
        good = good && _TbCreate(&d, dir.File("d").c_str(), 0x3, cs, 0x8) == 0;
        if (good) {
            grow(d, own, n);
            good = !::testing::Test::HasFailure();
            std::vector<unsigned char> buffer(cs);
            for (uint32_t k = 1; good && k <= n; ++k)
                good = _TbRead(d, k, 1, buffer.data()) == 0 &&
                       std::equal(buffer.begin(), buffer.end(), own.begin() + std::size_t{k} * cs);
            good = _TbClose(&d) == 0 && good;
        }
        ::_exit(good ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    check(t, modelC, true);
    ASSERT_EQ(_TbClose(&t), 0);
}

// Writes gathered (TbGatherWrites) against writes made at once: two copies of one file take the
// same operations, mostly writes that go on behind the last one (as a file built in order takes
// them) among writes elsewhere, reads, growths and flushes. Every read answers what the file
// was given, a joined write waits in memory until something else touches the file, and the two
// files end byte for byte the same. With and without a cache (a handle that shares the file
// keeps none, so each of its reads goes to the file), and with a limit that cuts runs short.
TEST(ClusterFile, GatheredWritesGiveTheFileWritesAtOnceGive) {
    struct Case {
        const char* name;
        uint16_t sharing;
        uint32_t limit;
    } cases[] = {{"cached", 0, 1u << 20}, {"uncached", BKS_SHARE_ALL, 1u << 20},
                 {"short runs", 0, 3 * 512}, {"short runs uncached", BKS_SHARE_ALL, 3 * 512}};
    constexpr uint32_t cs = 512;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string paths[2] = {dir.File("atonce"), dir.File("gathered")};
        tbh_t* t[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i) {
            MakeFile(paths[i], cs, 8);
            ASSERT_EQ(_TbOpen(&t[i], paths[i].c_str(), 0x3 | c.sharing, nullptr, nullptr), 0);
            EXPECT_EQ(t[i]->cache == nullptr, c.sharing == BKS_SHARE_ALL);
            ASSERT_EQ(_TbCheckRange(t[i], 1, 8), 0);  // the handle learns the file's end
        }
        ASSERT_EQ(TbGatherWrites(t[1], c.limit), 0);
        std::vector<unsigned char> model = ReadAll(paths[0]);
        RandomWork random{11};
        uint32_t end = 1;  // where the last write ended
        bool waiting = false;
        std::vector<unsigned char> buffer(4 * cs), read(4 * cs);
        for (int step = 0; step < 600; ++step) {
            SCOPED_TRACE(step);
            const uint32_t last = t[0]->lastCluster, pick = random.Next() % 16;
            if (pick < 9) {
                const uint32_t first = pick < 7 && end <= last ? end : 1 + random.Next() % last;
                const uint32_t count = std::min(1 + random.Next() % 3, last - first + 1);
                for (uint32_t k = 0; k < count * cs; ++k)
                    buffer[k] = static_cast<unsigned char>(random.Next());
                for (tbh_t* h : t) ASSERT_EQ(_Tbwrite(h, first, count, buffer.data()), 0);
                std::copy_n(buffer.begin(), count * cs, model.begin() + std::size_t{first} * cs);
                end = first + count;
                waiting = true;
            } else if (pick < 13) {
                const uint32_t first = 1 + random.Next() % last;
                const uint32_t count = std::min(1 + random.Next() % 4, last - first + 1);
                for (tbh_t* h : t) {
                    ASSERT_EQ(_TbRead(h, first, count, read.data()), 0);
                    ASSERT_TRUE(std::equal(read.begin(), read.begin() + count * cs,
                                           model.begin() + std::size_t{first} * cs));
                }
                waiting = false;  // a read the cache cannot answer writes out what waits
            } else if (pick < 15) {
                const uint32_t count = 1 + random.Next() % 5;
                for (tbh_t* h : t) {
                    uint32_t expected = h->lastCluster + 1;
                    ASSERT_EQ(_TbGrow(h, &expected, count), 0);
                }
                model = ReadAll(paths[0]);  // the growth's filler
                waiting = false;
            } else {
                if (waiting) {
                    // The last write is not in the gathered file yet.
                    const auto before = ReadAll(paths[1]);
                    EXPECT_FALSE(std::equal(before.begin() + cs, before.end(), model.begin() + cs));
                }
                for (tbh_t* h : t) ASSERT_EQ(_TbFlush(h), 0);
                EXPECT_EQ(ReadAll(paths[1]), ReadAll(paths[0]));
                waiting = false;
            }
        }
        // The close writes out what waits.
        const std::vector<unsigned char> tail(cs, 0x5A);
        for (tbh_t* h : t) ASSERT_EQ(_Tbwrite(h, h->lastCluster, 1, tail.data()), 0);
        std::copy(tail.begin(), tail.end(), model.end() - cs);
        for (tbh_t*& h : t) ASSERT_EQ(_TbClose(&h), 0);
        EXPECT_EQ(ReadAll(paths[1]), ReadAll(paths[0]));
        EXPECT_EQ(ReadAll(paths[1]), model);
    }
}

// A joined write that the file refuses when it is written out: the call that writes it reports
// the error, and the clusters are read again from the file, not answered from the cache.
TEST(ClusterFile, AGatheredWriteThatFailsIsReportedWhenItIsWrittenOut) {
    constexpr uint32_t cs = 512;
    TempDir dir;
    const std::string path = dir.File("refused");
    MakeFile(path, cs, 8);
    tbh_t* t = nullptr;
    ASSERT_EQ(_TbOpen(&t, path.c_str(), 0x3, nullptr, nullptr), 0);
    ASSERT_NE(t->cache, nullptr);
    ASSERT_EQ(TbGatherWrites(t, 1u << 20), 0);
    const auto before = ReadAll(path);
    for (uint32_t k = 5; k <= 8; ++k)
        ASSERT_EQ(_Tbwrite(t, k, 1, Cluster(cs, 0xEE).data()), 0);
    // Cluster 5 starts at 512 + 4 * cs: a limit there refuses the whole write.
    const int flushed = UnderFileSizeLimit(512 + 4 * cs, [&] { return _TbFlush(t); });
    EXPECT_LT(flushed, 0);
    std::vector<unsigned char> read(cs);
    ASSERT_EQ(_TbRead(t, 6, 1, read.data()), 0);
    EXPECT_EQ(read, Cluster(cs, 6));
    EXPECT_EQ(ReadAll(path), before);
    // Ending the gathering writes what waits; the handle then writes at once.
    ASSERT_EQ(_Tbwrite(t, 2, 1, Cluster(cs, 0xDD).data()), 0);
    ASSERT_EQ(TbGatherWrites(t, 0), 0);
    EXPECT_EQ(t->gathered, nullptr);
    ASSERT_EQ(_Tbwrite(t, 3, 1, Cluster(cs, 0xCC).data()), 0);
    const auto after = ReadAll(path);
    EXPECT_EQ(after[512 + 1 * cs], 0xDD);
    EXPECT_EQ(after[512 + 2 * cs], 0xCC);
    ASSERT_EQ(_TbClose(&t), 0);
}
