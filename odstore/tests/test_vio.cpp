// Virtual file handles: the cap on open files, release and reopen, handle reuse, clusters.

#include <odstore/bks.h>
#include <odstore/vio.h>

#include "../../odbasics/tests/memconfig.h"
#include "storetest.h"

#include <cstring>
#include <thread>

class Vio : public ::testing::Test {
protected:
    void TearDown() override { vioSetMaxOpenFiles(255); }
    TempDir dir;
};

TEST_F(Vio, CapReleasesOldestAndReopensAtSavedPosition) {
    EXPECT_EQ(vioSetMaxOpenFiles(2), 255);
    int h[3];
    for (int i = 0; i < 3; ++i) {
        h[i] = vioOpen(dir.File("f" + std::to_string(i)).c_str(), 0x8 | 0x43);
        ASSERT_EQ(h[i], i);
        ASSERT_EQ(vioWrite(h[i], "abcdef", 6), 6);
    }
    // The first file was released when the third opened; its position was kept.
    EXPECT_EQ(vioTell(h[0]), 6);
    int32_t high = 0;
    ASSERT_EQ(vioXLseek(h[1], 2, &high, 0), 2);
    ASSERT_EQ(vioXLseek(h[0], 0, &high, 1), 6);  // reopens the first, releases the second
    EXPECT_EQ(vioTell(h[1]), 2);                  // released: saved position, no reopen
    char buffer[4] = {};
    EXPECT_EQ(vioRead(h[1], buffer, 4), 4);       // reopened at its saved position
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    // A handle opened with the create bit reopens the existing file without emptying it.
    EXPECT_EQ(ReadAll(dir.File("f0")).size(), 6u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vioClose(h[i]), 0);
}

TEST_F(Vio, FreedHandlesAreReusedInOrderAndTableIsGivenBack) {
    int h[3];
    for (int i = 0; i < 3; ++i) h[i] = vioOpen(dir.File("g" + std::to_string(i)).c_str(), 0x8 | 0x43);
    ASSERT_EQ(h[2], 2);
    vioClose(2);
    vioClose(0);
    EXPECT_EQ(vioOpen(dir.File("g2").c_str(), 0x43), 2);
    EXPECT_EQ(vioOpen(dir.File("g0").c_str(), 0x43), 0);
    for (int i = 0; i < 3; ++i) vioClose(i);
    EXPECT_EQ(vioGetFilename(0), nullptr);
    EXPECT_EQ(vioTell(0), -1);
    EXPECT_EQ(vioClose(-1), -1);
    EXPECT_EQ(vioOpen(dir.File("g1").c_str(), 0x43), 0);
    vioClose(0);
}

TEST_F(Vio, ClusterAddressing) {
    const int h = vioOpen(dir.File("c").c_str(), 0x8 | 0x43);
    ASSERT_GE(h, 0);
    EXPECT_EQ(vioSetClusterSize(h, 512), 512u);
    EXPECT_EQ(vioSetClusterSize(h, 768), 256u);
    EXPECT_EQ(vioSetClusterSize(h, 512), 512u);
    std::vector<char> data(1000, 'a');
    ASSERT_EQ(vioWrite(h, data.data(), 1000), 1000);
    EXPECT_EQ(vioCFilesize(h), 1u);  // a partial cluster is not counted

    std::vector<char> cluster(512, 'z');
    EXPECT_EQ(vioCWrite(h, 8388608, cluster.data(), 1), 1);  // byte offset 4 GiB
    uint32_t high = 0;
    EXPECT_EQ(vioXFilesize(h, &high), 512u);
    EXPECT_EQ(high, 1u);
    std::vector<char> back(512);
    EXPECT_EQ(vioCRead(h, 8388608, back.data(), 1), 1);
    EXPECT_EQ(back, cluster);
    EXPECT_NE(vioCRead(h, 8388609, back.data(), 1), 1);  // beyond the end: never count

    // A transfer below 4 GiB that wraps the low part raises the high part.
    uint32_t low = 0xFFFFFFF8u;
    high = 0;
    std::vector<char> sixteen(16, 'q');
    EXPECT_EQ(vioXWrite(h, &low, &high, sixteen.data(), 16), 0);
    EXPECT_EQ(low, 8u);
    EXPECT_EQ(high, 1u);
    vioClose(h);
}

TEST_F(Vio, BackupModeReopensReadOnly) {
    const std::string path = dir.File("b");
    const int h = vioOpen(path.c_str(), 0x8 | 0x3);  // no sharing: exclusive
    ASSERT_GE(h, 0);
    ASSERT_EQ(vioWrite(h, "data", 4), 4);
    EXPECT_EQ(vioBackup(h, 1, 0x21), 0);
    // Another reader may now open the file; writes through the handle fail.
    int error = 0;
    const int outside = bksopen(path.c_str(), 0x21, error);
    EXPECT_GE(outside, 0);
    uint32_t low = 0, high = 0;
    EXPECT_NE(vioXWrite(h, &low, &high, "XXXX", 4), 0);
    bksclose(outside);
    EXPECT_EQ(vioBackup(h, 0, 0), 0);
    EXPECT_EQ(vioXWrite(h, &low, &high, "YYYY", 4), 0);
    vioClose(h);
    EXPECT_EQ(ReadAll(path), (std::vector<unsigned char>{'Y', 'Y', 'Y', 'Y'}));
}

TEST_F(Vio, NeedFlushMakesEveryReadReopen) {
    OdMemConfig config;
    config.Set("needFlush", "1");
    OdMemConfigInstall installed(config);
    const std::string path = dir.File("n");
    WriteAll(path, {'o', 'l', 'd'});
    const int h = vioOpen(path.c_str(), 0x41);
    char buffer[3];
    ASSERT_EQ(vioRead(h, buffer, 3), 3);
    WriteAll(path, {'n', 'e', 'w'});  // another writer replaces the file
    int32_t high = 0;
    vioXLseek(h, 0, &high, 0);
    ASSERT_EQ(vioRead(h, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "new");
    vioClose(h);
}

TEST_F(Vio, TableIsSafeAcrossThreads) {
    std::vector<std::thread> threads;
    vioSetMaxOpenFiles(3);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) {
                const int h = vioOpen(dir.File("t" + std::to_string(t) + "_" + std::to_string(i)).c_str(),
                                      0x8 | 0x43);
                ASSERT_GE(h, 0);
                ASSERT_EQ(vioWrite(h, "x", 1), 1);
                ASSERT_EQ(vioClose(h), 0);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(vioGetFilename(0), nullptr);  // every entry freed: the table is gone
}
