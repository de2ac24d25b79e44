// Windows read ahead on the read-ahead thread (TbClusterCache::FillAhead): a scan, writes into
// windows not yet settled, a window that comes back short and a fork while windows are queued
// all see what the file holds, as a cache that reads each window when it is missed does
// (TbAheadNone). TbAheadAtOnce reads a window when it is queued, so that the order of the read
// and of the writes after it is the one a slow scan would meet. A scan that reads the clusters
// its cache lacks in place, from the mapped file (TbReachInPlace), steps as that cache does too.

#include <odstore/tbfile.h>

#include "blktest.h"
#include "odstore_p.h"

#include <cstring>
#include <functional>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sets how windows are read ahead while it lives.
class AheadMode {
public:
    explicit AheadMode(odstore::TbAheadMode mode) { odstore::TbSetAheadMode(mode); }
    ~AheadMode() { odstore::TbSetAheadMode(odstore::TbAheadThread); }
    AheadMode(const AheadMode&) = delete;
    AheadMode& operator=(const AheadMode&) = delete;
};

constexpr odstore::TbAheadMode kReadingModes[] = {odstore::TbAheadThread, odstore::TbAheadAtOnce};

// Sets whether scans read the clusters their cache lacks in place while it lives.
class ScansInPlace {
public:
    explicit ScansInPlace(bool on) { odstore::TbSetScansInPlace(on); }
    ~ScansInPlace() { odstore::TbSetScansInPlace(true); }
    ScansInPlace(const ScansInPlace&) = delete;
    ScansInPlace& operator=(const ScansInPlace&) = delete;
};

// ---- Cluster files: 64 KB clusters, four to a 256 KB window, 256 slots in a cache of 16 MB ----

constexpr uint32_t kCluster = 1u << 16;

unsigned char Pattern(uint32_t id, std::size_t at, unsigned salt) {
    return static_cast<unsigned char>(id * 37 + (id >> 8) * 59 + at * 11 + salt * 101 + 1);
}

std::vector<unsigned char> ClusterOf(uint32_t id, unsigned salt = 0) {
    std::vector<unsigned char> c(kCluster);
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = Pattern(id, i, salt);
    return c;
}

// A cluster file of n clusters opened again (its cache empty), the run of forward misses from 1
// read up to cluster `upTo`: from 7 on (the scan's second window, 7 to 10) the windows behind it
// are queued.
tbh_t* FileWithARun(const std::string& path, uint32_t n, uint32_t upTo) {
    tbh_t* t = nullptr;
    EXPECT_EQ(_TbCreate(&t, path.c_str(), 0x3, kCluster, 0x8), 0);
    uint32_t next = 1;
    EXPECT_EQ(_TbGrow(t, &next, n), 0);
    for (uint32_t id = 1; id <= n; ++id) EXPECT_EQ(_Tbwrite(t, id, 1, ClusterOf(id).data()), 0);
    EXPECT_EQ(_TbClose(&t), 0);
    EXPECT_EQ(_TbOpen(&t, path.c_str(), 0x3, nullptr, nullptr), 0);
    std::vector<unsigned char> buffer(kCluster);
    for (uint32_t id = 1; id <= upTo; ++id) EXPECT_EQ(_TbRead(t, id, 1, buffer.data()), 0);
    return t;
}

bool ReadsAs(tbh_t* t, uint32_t id, const std::vector<unsigned char>& expected) {
    std::vector<unsigned char> buffer(kCluster);
    return _TbRead(t, id, 1, buffer.data()) == 0 && buffer == expected;
}

// ---- Block files: every step of a scan ----

struct Step {
    int result;
    uint32_t position, length;
    uint8_t kind;
    std::vector<unsigned char> data;
    bool operator==(const Step&) const = default;
};

std::vector<Step> Scan(const std::string& file, uint16_t mode) {
    BlkOpenParam* p = new BlkOpenParam();
    p->modeFlags = mode;
    blkh_t* h = nullptr;
    const int r = BlkOpen(&h, file.c_str(), p, nullptr);
    BlkFreeParam(nullptr, p);
    EXPECT_EQ(r, 0);
    if (r != 0) return {};
    std::vector<Step> steps;
    std::vector<unsigned char> buffer(4000);
    for (int i = 0; i < 200000; ++i) {
        Step s{};
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        s.result = i == 0 ? BlkFirst(h, 4000, buffer.data(), &s.length, &s.kind, &s.position)
                          : BlkNext(h, 4000, buffer.data(), &s.length, &s.kind, &s.position);
        if (s.result >= 0) s.data.assign(buffer.begin(), buffer.begin() + std::min(s.length, 4000u));
        steps.push_back(s);
        if (s.result == BLK_ERR_BEYOND_END) break;
    }
    EXPECT_EQ(BlkClose(h), 0);
    return steps;
}

std::string FirstDifference(const std::vector<Step>& a, const std::vector<Step>& b) {
    std::ostringstream out;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
        out << "step " << i << " of " << a.size() << "/" << b.size();
        if (i < a.size()) out << ": " << a[i].result << " @" << a[i].position << " len " << a[i].length;
        if (i < b.size()) out << " against " << b[i].result << " @" << b[i].position << " len " << b[i].length;
        break;
    }
    return out.str();
}

}  // namespace

// A scan of files of some 6 MB through handles just opened (64-byte clusters: a window of
// 4,096, dozens of windows read ahead), records of 1 to 700 bytes with released areas, tails of
// their own and damaged lengths and tail links far into the file: every step is the one a cache
// that reads each window when missed delivers, and the one a handle without a cache delivers.
TEST_F(BlkTest, ScansThroughWindowsReadAheadStepAsTheFileIsRead) {
    ASSERT_EQ(Create(64, 3, 0x3, 0, nullptr, 2048), 0);
    std::vector<uint32_t> ids;
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int i = 0; i < 40000; ++i) {
        const uint32_t length = 1 + next() % (i % 97 == 0 ? 700 : 180);
        std::vector<unsigned char> d(length);
        for (uint32_t k = 0; k < length; ++k) d[k] = static_cast<unsigned char>(next());
        uint32_t id = 0;
        ASSERT_EQ(BlkNew(h, &id, d.data(), length, static_cast<uint8_t>((i % 3) << 4)), 0);
        ids.push_back(id);
    }
    for (std::size_t i = 5; i < ids.size(); i += 613) ASSERT_EQ(BlkDelet(h, ids[i]), 0);
    for (std::size_t i = 11; i < ids.size(); i += 1409) {  // grown: a tail of its own at the end
        std::vector<unsigned char> d(500, static_cast<unsigned char>(i));
        ASSERT_EQ(BlkWrite(h, ids[i], d.data(), 500, static_cast<uint8_t>((i % 3) << 4)), 0);
    }
    ASSERT_EQ(BlkClose(h), 0);
    h = nullptr;
    const auto good = Bytes();
    ASSERT_GT(good.size(), std::size_t{4} << 20);

    // Copies with one damaged record header each, deep in the file (field 8 the length, field 4
    // the tail link), in windows read ahead.
    struct Damage {
        std::size_t record;
        uint32_t field, value;
    } damages[] = {{30000, 8, 0xFFFFFFFFu}, {31000, 8, 40 * 64}, {32000, 4, 3},
                   {33000, 4, 0x7FFFFFF0u}, {34000 + 11 - 34000 % 1409, 4, 40}};
    std::vector<std::string> files{path};
    for (const Damage& d : damages) {
        auto bytes = good;
        const std::size_t at = 2 * 512 + std::size_t{ids[d.record] - 1} * 64 + d.field;
        ASSERT_EQ(LE32(bytes, at - d.field), ids[d.record]);
        for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<unsigned char>(d.value >> (8 * k));
        files.push_back(dir.File("damaged" + std::to_string(d.record) + "." + std::to_string(d.field)));
        WriteAll(files.back(), bytes);
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::vector<Step> reference, plain;
        {
            const AheadMode none(odstore::TbAheadNone);
            reference = Scan(file, 0x3);
        }
        plain = Scan(file, 0x1 | BLK_SHARE_ALL);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(reference.back().result, BLK_ERR_BEYOND_END);
        EXPECT_TRUE(reference == plain) << FirstDifference(reference, plain);
        for (const odstore::TbAheadMode mode : kReadingModes) {
            SCOPED_TRACE(mode);
            const AheadMode reading(mode);
            const ScansInPlace windows(false);
            const std::vector<Step> ahead = Scan(file, 0x3);
            EXPECT_TRUE(ahead == reference) << FirstDifference(ahead, reference);
        }
        // The clusters the cache lacks read in place, from the mapped file, once the scan's run
        // is established.
        SCOPED_TRACE("in place");
        const uint64_t stretches = odstore::TbInPlaceStretches();
        const std::vector<Step> inPlace = Scan(file, 0x3);
        EXPECT_GT(odstore::TbInPlaceStretches() - stretches, 10u);
        EXPECT_TRUE(inPlace == reference) << FirstDifference(inPlace, reference);
    }
}

// Changes between the steps of a scan that reads in place, each made once the scan reads so:
// records rewritten through the scanning handle ahead of it (inside the clusters it looked at
// and beyond) and behind it, records released ahead of it, records added until the file outgrows
// its mapping, the head cluster of a record ahead rewritten once writes are gathered (its second
// cluster not in the cache), and the file cut behind the handle's back ahead of the scan. Every
// step is the one of a scan that reads each window into the cache when it is missed.
TEST_F(BlkTest, AScanReadingInPlaceSeesEveryChangeBetweenItsSteps) {
    ASSERT_EQ(Create(64, 3, 0x3, 0, nullptr, 2048), 0);
    // 30,000 records of 60 bytes, two clusters each: some 3.8 MB. One of 120 bytes far into the
    // file carries the header of a record in its second cluster (its own id, no tail, 10 bytes,
    // a record start): a step must not pass over it as plain data.
    constexpr uint32_t kRecords = 30000, kLength = 60, kChangeAt = 6000, kInner = 15001;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < kRecords; ++i) {
        std::vector<unsigned char> d(i == kInner ? 120 : kLength,
                                     static_cast<unsigned char>(i * 7 + 1));
        if (i == kInner) {
            const uint32_t inner = ids.back() + 2 + 1;  // the second cluster of this record
            const unsigned char header[14] = {static_cast<unsigned char>(inner),
                                              static_cast<unsigned char>(inner >> 8),
                                              static_cast<unsigned char>(inner >> 16),
                                              static_cast<unsigned char>(inner >> 24),
                                              0, 0, 0, 0, 10, 0, 0, 0, 0, 0x04};
            std::copy(header, header + 14, d.begin() + 50);
        }
        uint32_t id = 0;
        ASSERT_EQ(BlkNew(h, &id, d.data(), static_cast<uint32_t>(d.size()), 0), 0);
        ids.push_back(id);
    }
    ASSERT_EQ(ids[kInner], ids[kInner - 1] + 2);
    ASSERT_EQ(BlkClose(h), 0);
    h = nullptr;
    const auto original = Bytes();
    const std::vector<unsigned char> fresh(kLength + 14, 0xC3);

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"records rewritten ahead and behind",
         [&] {
             for (const uint32_t i : {kChangeAt + 40, kChangeAt + 5000, 100u})
                 ASSERT_EQ(BlkWrite(h, ids[i], fresh.data(), kLength, 0), 0);
         }},
        {"records released ahead",
         [&] {
             for (const uint32_t i : {kChangeAt + 30, kChangeAt + 31, kChangeAt + 9000})
                 ASSERT_EQ(BlkDelet(h, ids[i]), 0);
         }},
        {"records added until the file outgrows its mapping",
         [&] {
             for (uint32_t i = 0; i < 20000; ++i) {
                 uint32_t id = 0;
                 ASSERT_EQ(BlkNew(h, &id, fresh.data(), kLength, 0), 0);
             }
         }},
        {"a head rewritten once writes are gathered",
         [&] {
             // A record far ahead whose head is the last cluster of a page of the file (block id
             // n is cluster id n + 8): the look at its stored header reads that page alone, and
             // the record's second cluster stays out of the cache.
             uint32_t i = kChangeAt + 5000;
             while ((ids[i] + 8) % 64 != 63) ++i;
             ASSERT_EQ(BlkGatherWrites(h, 1u << 20), 0);
             std::vector<unsigned char> image = fresh;
             ASSERT_EQ(BlkCUpdHead(h, ids[i], image.data(), kLength + 14, 64, 0), 0);
         }},
        {"the file cut behind the handle's back",
         [&] {
             const off_t at = off_t{2} * 512 + off_t{ids[20000] - 1 + 1} * 64;
             ASSERT_EQ(::truncate(path.c_str(), at), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scan = [&](bool inPlace) {
            WriteAll(path, original);
            const AheadMode reading(inPlace ? odstore::TbAheadThread : odstore::TbAheadNone);
            std::vector<Step> steps;
            EXPECT_EQ(Reopen(0x3), 0);
            if (!h) return steps;
            std::vector<unsigned char> buffer(200);
            for (uint32_t i = 0; i < 2 * kRecords; ++i) {
                if (i == kChangeAt) c.change();
                Step s{};
                std::fill(buffer.begin(), buffer.end(), 0xEE);
                s.result = i == 0
                               ? BlkFirst(h, 200, buffer.data(), &s.length, &s.kind, &s.position)
                               : BlkNext(h, 200, buffer.data(), &s.length, &s.kind, &s.position);
                if (s.result >= 0)
                    s.data.assign(buffer.begin(), buffer.begin() + std::min(s.length, 200u));
                steps.push_back(s);
                if (s.result < 0) break;
            }
            BlkGatherWrites(h, 0);
            BlkClose(h);
            h = nullptr;
            return steps;
        };
        const std::vector<Step> reference = scan(false);
        const uint64_t stretches = odstore::TbInPlaceStretches();
        const std::vector<Step> inPlace = scan(true);
        EXPECT_GT(odstore::TbInPlaceStretches() - stretches, 0u);
        ASSERT_GT(reference.size(), std::size_t{kChangeAt});
        EXPECT_TRUE(inPlace == reference) << FirstDifference(inPlace, reference);
    }
}

// A fork while a scan reads in place, the pages ahead of it being mapped on the prefault
// thread: the child goes on with the handle it inherited (the mapping with it, no prefault of
// its own running) to the end and closes it, and so does the parent; both step as a scan that
// reads each window into the cache.
TEST_F(BlkTest, AScanReadingInPlaceGoesOnInBothProcessesOfAFork) {
    ASSERT_EQ(Create(64, 3, 0x3, 0, nullptr, 2048), 0);
    constexpr uint32_t kRecords = 40000, kForkAt = 10000;
    for (uint32_t i = 0; i < kRecords; ++i) {
        std::vector<unsigned char> d(20 + i % 90, static_cast<unsigned char>(i * 13 + 3));
        uint32_t id = 0;
        ASSERT_EQ(BlkNew(h, &id, d.data(), static_cast<uint32_t>(d.size()), 0), 0);
    }
    ASSERT_EQ(BlkClose(h), 0);
    h = nullptr;
    std::vector<Step> reference;
    {
        const AheadMode none(odstore::TbAheadNone);
        reference = Scan(path, 0x3);
    }
    ASSERT_EQ(reference.size(), std::size_t{kRecords} + 1);
    ASSERT_EQ(Reopen(0x3), 0);
    std::vector<unsigned char> buffer(4000);
    auto step = [&](std::size_t i) {
        Step s{};
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        s.result = i == 0 ? BlkFirst(h, 4000, buffer.data(), &s.length, &s.kind, &s.position)
                          : BlkNext(h, 4000, buffer.data(), &s.length, &s.kind, &s.position);
        if (s.result >= 0) s.data.assign(buffer.begin(), buffer.begin() + std::min(s.length, 4000u));
        return s;
    };
    const uint64_t stretches = odstore::TbInPlaceStretches();
    for (std::size_t i = 0; i < kForkAt; ++i) ASSERT_TRUE(step(i) == reference[i]) << i;
    ASSERT_GT(odstore::TbInPlaceStretches(), stretches);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(30);  // a child that waits for its parent's prefault never ends otherwise
        bool good = true;
        for (std::size_t i = kForkAt; good && i < reference.size(); ++i)
            good = step(i) == reference[i];
        good = BlkClose(h) == 0 && good;
        ::_exit(good ? 0 : 1);
    }
    for (std::size_t i = kForkAt; i < reference.size(); ++i)
        ASSERT_TRUE(step(i) == reference[i]) << i;
    ASSERT_EQ(BlkClose(h), 0);
    h = nullptr;
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

// Writes into windows queued ahead and not yet settled: one that succeeds, and one that the
// file-size limit stops after its first cluster, whose clusters must both be read again (the
// first holds the new bytes in the file, the window's read had the old ones).
TEST(AheadReads, WritesIntoWindowsNotSettledReadBackAsTheFileHoldsThem) {
    const CacheBound bound(std::size_t{16} << 20);
    for (const bool stopped : {false, true}) {
        for (const odstore::TbAheadMode mode : kReadingModes) {
            SCOPED_TRACE(std::string(stopped ? "stopped" : "whole") + " write, mode " +
                         std::to_string(mode));
            const AheadMode reading(mode);
            TempDir dir;
            const std::string path = dir.File("ahead");
            // Reads of 1 to 7: the third misses on a run and reads the window 3 to 6, the
            // seventh the window 7 to 10, the run now a scan's; 11 to 14 and 15 to 18 are
            // queued behind it.
            const uint64_t queuedBefore = odstore::TbAheadReadsQueued();
            tbh_t* t = FileWithARun(path, 40, 7);
            ASSERT_NE(t, nullptr);
            ASSERT_EQ(odstore::TbAheadReadsQueued() - queuedBefore, 2u);
            std::vector<unsigned char> two(ClusterOf(12, 2));
            const auto thirteen = ClusterOf(13, 2);
            two.insert(two.end(), thirteen.begin(), thirteen.end());
            if (stopped) {
                // Cluster c starts at byte c x 64 KB: the write stops behind cluster 12.
                EXPECT_NE(UnderFileSizeLimit(std::size_t{13} * kCluster,
                                             [&] { return _Tbwrite(t, 12, 2, two.data()); }),
                          0);
            } else {
                ASSERT_EQ(_Tbwrite(t, 12, 2, two.data()), 0);
            }
            EXPECT_TRUE(ReadsAs(t, 12, ClusterOf(12, 2)));
            EXPECT_TRUE(ReadsAs(t, 13, stopped ? ClusterOf(13) : thirteen));
            for (uint32_t id = 1; id <= 40; ++id) {
                if (id == 12 || id == 13) continue;
                ASSERT_TRUE(ReadsAs(t, id, ClusterOf(id))) << id;
            }
            ASSERT_EQ(_TbClose(&t), 0);
        }
    }
}

// The file loses clusters behind the handle's back before the windows behind a run are read:
// the window 15 to 18 brings back cluster 15 alone, and only what it read answers.
TEST(AheadReads, AWindowReadShortAnswersOnlyWhatItRead) {
    const CacheBound bound(std::size_t{16} << 20);
    for (const odstore::TbAheadMode mode : kReadingModes) {
        SCOPED_TRACE(mode);
        const AheadMode reading(mode);
        TempDir dir;
        const std::string path = dir.File("ahead");
        tbh_t* t = FileWithARun(path, 40, 6);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(::truncate(path.c_str(), off_t{kCluster} * 16), 0);
        std::vector<unsigned char> buffer(kCluster);
        ASSERT_EQ(_TbRead(t, 7, 1, buffer.data()), 0);  // the window 7 to 10, the run's
        for (uint32_t id = 1; id <= 15; ++id) ASSERT_TRUE(ReadsAs(t, id, ClusterOf(id))) << id;
        for (uint32_t id = 16; id <= 20; ++id)
            EXPECT_NE(_TbRead(t, id, 1, buffer.data()), 0) << "cluster " << id << " answered";
        ASSERT_EQ(_TbClose(&t), 0);
    }
}

// A fork while windows are queued or being read: the child's handle reads every cluster as the
// file holds it and closes, without the parent's read-ahead thread; so does the parent's.
TEST(AheadReads, AChildForkedWhileWindowsAreReadReadsTheFile) {
    const CacheBound bound(std::size_t{16} << 20);
    TempDir dir;
    const std::string path = dir.File("ahead");
    tbh_t* t = FileWithARun(path, 200, 7);
    ASSERT_NE(t, nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(30);  // a child that waits for a read of the parent's thread never ends otherwise
        bool good = true;
        for (uint32_t id = 1; good && id <= 200; ++id) good = ReadsAs(t, id, ClusterOf(id));
        good = _TbClose(&t) == 0 && good;
        ::_exit(good ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    for (uint32_t id = 1; id <= 200; ++id) ASSERT_TRUE(ReadsAs(t, id, ClusterOf(id))) << id;
    ASSERT_EQ(_TbClose(&t), 0);
}

// Windows are queued only ahead of a scan's run, each miss taking up where the last read ended:
// not behind the short forward run of an open, nor for look-ups going forward with gaps, whose
// misses would otherwise wait for windows nobody reads.
TEST(AheadReads, OnlyAScansRunQueuesWindows) {
    const CacheBound bound(std::size_t{16} << 20);
    const AheadMode reading(odstore::TbAheadAtOnce);
    struct Case {
        const char* what;
        std::vector<uint32_t> reads;
        uint64_t queued;
    };
    const Case cases[] = {
        {"an open's run: one window", {1, 2, 3}, 0},
        {"look-ups forward with gaps", {1, 2, 3, 9, 14, 20, 26, 31, 37}, 0},
        {"a scan to its second window", {1, 2, 3, 4, 5, 6, 7}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.File("ahead");
        tbh_t* t = FileWithARun(path, 40, 0);
        ASSERT_NE(t, nullptr);
        const uint64_t before = odstore::TbAheadReadsQueued();
        for (const uint32_t id : c.reads) ASSERT_TRUE(ReadsAs(t, id, ClusterOf(id))) << id;
        EXPECT_EQ(odstore::TbAheadReadsQueued() - before, c.queued);
        for (uint32_t id = 1; id <= 40; ++id) ASSERT_TRUE(ReadsAs(t, id, ClusterOf(id))) << id;
        ASSERT_EQ(_TbClose(&t), 0);
    }
}
