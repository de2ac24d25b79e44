// Read-ahead into the cluster cache: a window read straight into the cache's slots that comes
// back short must leave no slot answering for a cluster it no longer holds.

#include <odstore/tbfile.h>

#include "odstore_p.h"
#include "storetest.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint32_t kCluster = 1u << 16;  // 256 slots in a cache of 16 MB: far clusters share slots

// Bytes that tell every cluster of the file apart, also clusters that share a slot.
unsigned char Pattern(uint32_t id, std::size_t at) {
    return static_cast<unsigned char>(id * 37 + (id >> 8) * 59 + at * 11 + 1);
}

std::vector<unsigned char> ClusterOf(uint32_t id) {
    std::vector<unsigned char> c(kCluster);
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = Pattern(id, i);
    return c;
}

// A cluster file of n clusters, each ClusterOf its id, opened again: its cache starts empty.
tbh_t* WrittenAndOpened(const std::string& path, uint32_t n) {
    tbh_t* t = nullptr;
    EXPECT_EQ(_TbCreate(&t, path.c_str(), 0x3, kCluster, 0x8), 0);
    if (!t) return nullptr;
    uint32_t next = 1;
    EXPECT_EQ(_TbGrow(t, &next, n), 0);
    for (uint32_t id = 1; id <= n; ++id) EXPECT_EQ(_Tbwrite(t, id, 1, ClusterOf(id).data()), 0);
    EXPECT_EQ(_TbClose(&t), 0);
    EXPECT_EQ(_TbOpen(&t, path.c_str(), 0x3, nullptr, nullptr), 0);
    return t;
}

}  // namespace

TEST(ReadAhead, AWindowCutShortLeavesNoSlotWithOtherBytes) {
    const CacheBound bound(std::size_t{16} << 20);
    TempDir dir;
    const std::string path = dir.File("ahead");
    constexpr uint32_t n = 320;  // 20 MB: more than the cache holds
    // A fresh handle starts with an empty cache.
    tbh_t* t = WrittenAndOpened(path, n);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->cache, nullptr);
    std::vector<unsigned char> buffer(std::size_t{2} * kCluster);
    // Forward reads fill the slots with clusters 1 to 256 (cluster 256 in slot 0), a window
    // ahead at a time.
    for (uint32_t id = 1; id <= 256; ++id) {
        ASSERT_EQ(_TbRead(t, id, 1, buffer.data()), 0);
        ASSERT_EQ(buffer[7], Pattern(id, 7)) << id;
    }
    // The file loses its clusters from 260 on behind the handle's back (the handle still
    // believes in 320). The next forward miss asks for a window from 259, whose slots hold
    // clusters 3 to 6; the read brings back cluster 259 alone, too short for the two clusters
    // asked for.
    ASSERT_EQ(::truncate(path.c_str(), off_t{kCluster} * 260), 0);
    EXPECT_NE(_TbRead(t, 259, 2, buffer.data()), 0);
    // Every cluster the file still has reads as the file holds it, from the cache or not.
    for (uint32_t id = 1; id <= 259; ++id) {
        ASSERT_EQ(_TbRead(t, id, 1, buffer.data()), 0) << id;
        const auto expected = ClusterOf(id);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin())) << id;
    }
    ASSERT_EQ(_TbClose(&t), 0);
}

// Which clusters a miss brings into the cache: a look-up of its own reads no more than the rest
// of its page, only misses that keep going forward through the file read a window ahead.
TEST(ReadAhead, OnlyARunOfForwardMissesReadsAWindow) {
    struct Case {
        const char* what;
        uint32_t clusterSize;
        std::vector<uint32_t> misses;  // first clusters read, one cluster each, in order
        uint32_t lastCached;           // the highest cluster the cache holds afterwards
    } cases[] = {
        // 64 clusters of 64 bytes to the page (ids 64 k to 64 k + 63), 4,096 in a window.
        {"a lone miss reads on to the end of its page", 64, {100}, 127},
        {"a miss on a page's last cluster reads it alone", 64, {127}, 127},
        {"misses far apart read their pages only", 64, {100, 9000, 3000}, 3007},
        {"a miss going on from the one before", 64, {100, 129}, 191},
        {"three misses going forward read a window", 64, {100, 129, 193}, 193 + 4095},
        {"a jump back ends the run", 64, {100, 129, 60, 193}, 255},
        // A cluster of a page and more: the miss alone; 64 clusters in a window.
        {"large clusters: a lone miss", 4096, {100}, 100},
        {"large clusters: two in a row", 4096, {100, 101}, 101},
        {"large clusters: three in a row", 4096, {100, 101, 102}, 102 + 63},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempDir dir;
        const std::string path = dir.File("ahead");
        constexpr uint32_t n = 12000;
        tbh_t* t = nullptr;
        ASSERT_EQ(_TbCreate(&t, path.c_str(), 0x3, k.clusterSize, 0x8), 0);
        uint32_t next = 1;
        ASSERT_EQ(_TbGrow(t, &next, n), 0);
        ASSERT_EQ(_TbClose(&t), 0);
        ASSERT_EQ(_TbOpen(&t, path.c_str(), 0x3, nullptr, nullptr), 0);
        ASSERT_NE(t->cache, nullptr);
        std::vector<unsigned char> buffer(k.clusterSize);
        for (uint32_t id : k.misses) ASSERT_EQ(_TbRead(t, id, 1, buffer.data()), 0) << id;
        const uint32_t last = k.misses.back();
        for (uint32_t id = last; id <= k.lastCached; ++id)
            ASSERT_NE(TbPeek(t, id, 1), nullptr) << "cluster " << id << " not in the cache";
        EXPECT_EQ(TbPeek(t, k.lastCached + 1, 1), nullptr) << "read beyond " << k.lastCached;
        ASSERT_EQ(_TbClose(&t), 0);
    }
}

// The cache knows the slots from which on no tag was ever set, and empties only the slots below
// that when a window claims them. A look-up's cluster lies in a slot that a scan's window queued
// ahead takes later (read when queued, tagged only once settled): until then the look-up's
// cluster must miss, not answer the window's bytes. And a cache given up keeps no tag for the
// next handle's cache made from its memory: a cluster changed in the file between the two
// handles reads as the file now holds it.
TEST(ReadAhead, SlotsAWindowOrTheNextCacheTakesHoldNoTagOfBefore) {
    const CacheBound bound(std::size_t{16} << 20);
    odstore::TbSetAheadMode(odstore::TbAheadAtOnce);
    TempDir dir;
    const std::string path = dir.File("ahead");
    tbh_t* t = WrittenAndOpened(path, 300);  // clusters 257 to 300 share the slots of 1 to 44
    ASSERT_NE(t, nullptr);
    auto readsAs = [&](uint32_t id, const std::vector<unsigned char>& expected) {
        std::vector<unsigned char> buffer(kCluster);
        return _TbRead(t, id, 1, buffer.data()) == 0 && buffer == expected;
    };
    ASSERT_TRUE(readsAs(268, ClusterOf(268)));  // a look-up: slot 12
    // A scan from 1: 3 to 6 and 7 to 10 read as windows, 11 to 14 and 15 to 18 queued behind
    // (slot 12 now holds cluster 12, not yet tagged).
    for (uint32_t id = 1; id <= 7; ++id) ASSERT_TRUE(readsAs(id, ClusterOf(id))) << id;
    EXPECT_TRUE(readsAs(268, ClusterOf(268)));
    for (uint32_t id = 8; id <= 40; ++id) ASSERT_TRUE(readsAs(id, ClusterOf(id))) << id;
    ASSERT_TRUE(readsAs(290, ClusterOf(290)));  // slot 34, tagged when the handle goes
    ASSERT_EQ(_TbClose(&t), 0);
    // Another writer changes cluster 290 (at byte 290 x 64 KB) between the handles.
    auto changed = ClusterOf(290);
    for (auto& b : changed) b = static_cast<unsigned char>(b ^ 0x5A);
    {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, changed.data(), kCluster, off_t{kCluster} * 290), ssize_t{kCluster});
        ::close(fd);
    }
    ASSERT_EQ(_TbOpen(&t, path.c_str(), 0x3, nullptr, nullptr), 0);
    EXPECT_TRUE(readsAs(290, changed));
    ASSERT_EQ(_TbClose(&t), 0);
    odstore::TbSetAheadMode(odstore::TbAheadThread);
}
