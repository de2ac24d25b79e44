// Block files fed damaged bytes: seeded random changes, files cut at every cluster, bytes changed
// behind the handle's back between steps, and aborts after reads. Every operation must answer
// with a result or an error code, never read outside its buffers, and every scan must end.

#include "blktest.h"

#include <odstore/ftrans.h>

#include <cstring>
#include <memory>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint32_t kCluster = 64;
constexpr uint32_t kBuffer = 4096;

// A file with records of many lengths, some compressed, some deleted, one grown with a separate
// tail: every structure the readers meet.
struct Sample {
    std::vector<uint32_t> ids;
    std::vector<unsigned char> bytes;
};

class BlkHostileTest : public BlkTest {
protected:
    Sample MakeSample() {
        Sample s;
        EXPECT_EQ(Create(kCluster, 3), 0);
        std::mt19937 rng(20261214);
        for (int i = 0; i < 12; ++i) {
            BlkSetCompress(h, i % 5 == 0 ? 1 : 0);
            std::vector<unsigned char> data(1 + rng() % 200, static_cast<unsigned char>(i));
            uint32_t id = 0;
            EXPECT_EQ(BlkNew(h, &id, data.data(), static_cast<uint32_t>(data.size()), 0), 0);
            s.ids.push_back(id);
        }
        BlkSetCompress(h, 0);
        for (std::size_t i = 3; i < s.ids.size(); i += 5) EXPECT_EQ(BlkDelet(h, s.ids[i]), 0);
        const std::vector<unsigned char> longer(400, 0x77);
        EXPECT_EQ(BlkWrite(h, s.ids[1], longer.data(), static_cast<uint32_t>(longer.size()), 0), 0);
        EXPECT_EQ(BlkClose(h), 0);
        s.bytes = Bytes();
        return s;
    }

    // Everything a reader and a writer do with an open file; the results only have to be codes.
    void Exercise(const Sample& s) {
        std::vector<unsigned char> buf(kBuffer + 64, 0xCC);
        uint32_t len = 0, pos = 0;
        uint8_t kind = 0;
        for (uint32_t id : s.ids) {
            const int r = BlkRead(h, id, kBuffer, buf.data(), &len, 0);
            if (r == 0) {
                ASSERT_LE(len, kBuffer);
            }
        }
        // Reads with a buffer shorter than the record.
        for (uint32_t id : s.ids) BlkRead(h, id, 10, buf.data(), &len, 0);
        int steps = 0;
        for (int r = BlkFirst(h, kBuffer, buf.data(), &len, &kind, &pos); r >= 0 && steps < 5000;
             r = BlkNext(h, kBuffer, buf.data(), &len, &kind, &pos))
            ++steps;
        EXPECT_LT(steps, 5000);
        steps = 0;
        for (int r = BlkLast(h, kBuffer, buf.data(), &len, &kind, &pos); r >= 0 && steps < 5000;
             r = BlkPrev(h, kBuffer, buf.data(), &len, &kind, &pos))
            ++steps;
        EXPECT_LT(steps, 5000);
        for (int c = 0; c < 8; ++c) ASSERT_EQ(buf[kBuffer + c], 0xCC) << "written past the buffer";
        if (!(BlkGetMode(h) & 0x2)) return;
        std::vector<unsigned char> data(300, 0xEE);
        uint32_t id = 0;
        BlkNew(h, &id, data.data(), static_cast<uint32_t>(data.size()), 0);
        BlkWrite(h, s.ids[2], data.data(), 200, 0);
        BlkDelet(h, s.ids[4]);
        BlkNew(h, &id, data.data(), 20, 0);
    }

    // Opens the damaged bytes read-only (keeping writers out, or sharing the file with them), or
    // for writing with or without a transaction manager (a handle that holds a lock of the file
    // keeps the cluster cache, so reads come straight from it; one that shares it reads the file).
    enum class Way { ReadOnly, Shared, Writing, InTransaction };
    void OpenAndExercise(const Sample& s, const std::vector<unsigned char>& damaged, Way way) {
        SCOPED_TRACE(way == Way::ReadOnly ? "read-only"
                     : way == Way::Shared  ? "read-only, shared with writers"
                     : way == Way::Writing ? "writing without transactions"
                                           : "in a transaction, aborted");
        WriteAll(path, damaged);
        auto tm = std::make_unique<FileTransactionManager>();
        const uint16_t mode = way == Way::ReadOnly ? 0x1
                              : way == Way::Shared ? 0x1 | BLK_SHARE_ALL
                                                   : 0x3;
        if (Reopen(mode, 0,
                   way == Way::InTransaction ? tm.get() : nullptr) < 0) {
            h = nullptr;
            return;
        }
        // Reads first, outside any transaction, so the cache holds the damaged clusters.
        Exercise(s);
        if (way == Way::InTransaction) {
            tm->Begin(0);
            Exercise(s);
            tm->Abort(0);
            Exercise(s);
        }
        BlkClose(h);
        h = nullptr;
    }
    static Way WayOf(int round) { return static_cast<Way>(round % 3); }
};

void PutLE32At(std::vector<unsigned char>& f, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

TEST_F(BlkHostileTest, RandomByteChangesGiveCodesNeverStrayReads) {
    const Sample s = MakeSample();
    std::mt19937 rng(4711);
    const std::size_t header = 2 * 512;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto damaged = s.bytes;
        const int changes = 1 + static_cast<int>(rng() % 6);
        for (int c = 0; c < changes; ++c) {
            // Mostly the record area, sometimes the header's counters and lists.
            const std::size_t at = (rng() % 4 == 0) ? rng() % header
                                                    : header + rng() % (damaged.size() - header);
            switch (rng() % 3) {
            case 0: damaged[at] ^= static_cast<unsigned char>(1u << (rng() % 8)); break;
            case 1: damaged[at] = static_cast<unsigned char>(rng()); break;
            default:
                // A plausible-looking id or length in a header word.
                if (at + 4 <= damaged.size())
                    PutLE32At(damaged, at & ~std::size_t{3}, rng() % (s.ids.back() + 40));
            }
        }
        OpenAndExercise(s, damaged, WayOf(round));
    }
}

TEST_F(BlkHostileTest, FileCutAtEveryClusterBoundary) {
    const Sample s = MakeSample();
    for (std::size_t cut = 0; cut < s.bytes.size(); cut += kCluster) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::vector<unsigned char> damaged(s.bytes.begin(), s.bytes.begin() + cut);
        // Every cut is opened; every third one for writing, in turn with and without a
        // transaction (a handle that may write costs its whole cluster cache).
        const int n = static_cast<int>(cut / kCluster);
        const Way way = n % 6 == 0   ? Way::InTransaction
                        : n % 6 == 3 ? Way::Writing
                        : n % 2 == 1 ? Way::Shared
                                     : Way::ReadOnly;
        OpenAndExercise(s, damaged, way);
    }
}

// Record headers rewritten by another writer between the steps of a scan: the step that follows
// must not trust what it remembered of the record it stands on.
TEST_F(BlkHostileTest, HeadersChangedBehindTheHandleBetweenSteps) {
    const Sample s = MakeSample();
    std::mt19937 rng(99);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        WriteAll(path, s.bytes);
        // The reader shares the file with writers in every other round; in the rest it locks
        // the file and keeps its clusters, and the writes behind it (which ignore the lock) must
        // not confuse it either.
        ASSERT_EQ(Reopen(round % 2 ? 0x1 : 0x1 | BLK_SHARE_ALL), 0);
        const int other = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(other, 0);
        std::vector<unsigned char> buf(kBuffer + 64, 0xCC);
        uint32_t len = 0, pos = 0;
        uint8_t kind = 0;
        int steps = 0;
        for (int r = BlkFirst(h, kBuffer, buf.data(), &len, &kind, &pos); r >= 0 && steps < 5000;
             r = BlkNext(h, kBuffer, buf.data(), &len, &kind, &pos)) {
            ++steps;
            // The header of the record just read gets a new length, tail or id.
            const off_t at = 2 * 512 + off_t{pos - 1} * kCluster + 4 * (rng() % 3);
            const uint32_t v = rng() % 2 ? rng() : rng() % 200;
            unsigned char le[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                   static_cast<unsigned char>(v >> 16),
                                   static_cast<unsigned char>(v >> 24)};
            ASSERT_EQ(::pwrite(other, le, 4, at), 4);
        }
        EXPECT_LT(steps, 5000);
        for (int c = 0; c < 8; ++c) ASSERT_EQ(buf[kBuffer + c], 0xCC);
        ::close(other);
        BlkClose(h);
        h = nullptr;
    }
}

namespace {

// Bytes of record i of the chain sample, n of them.
std::vector<unsigned char> ChainBytes(uint32_t i, std::size_t n) {
    std::vector<unsigned char> d(n);
    for (std::size_t k = 0; k < n; ++k) d[k] = static_cast<unsigned char>(i * 31 + k * 7 + 1);
    return d;
}

}  // namespace

// One record header of a file written by this code changed in its length or tail link, the way
// a flipped bit or a torn sector leaves it: the record is refused with an error, whichever way
// the file is read (straight from it, from the cluster cache, through a transaction), no other
// record's bytes are delivered for it, every other record still reads as written, and nothing is
// sized beyond the file by the damaged length.
TEST_F(BlkHostileTest, DamagedLengthsAndTailLinksAreRefused) {
    // Nine records of five clusters side by side; the third and the sixth grown so that each
    // takes a tail of its own behind them; the eighth deleted (a free area with its tag, and a
    // free-store block that lists it).
    ASSERT_EQ(Create(kCluster, 3), 0);
    std::vector<uint32_t> ids;
    std::vector<std::vector<unsigned char>> data;
    for (uint32_t i = 0; i < 9; ++i) {
        data.push_back(ChainBytes(i, 301));
        uint32_t id = 0;
        ASSERT_EQ(BlkNew(h, &id, data[i].data(), 301, 0), 0);
        ids.push_back(id);
    }
    for (uint32_t i : {2u, 5u}) {
        data[i] = ChainBytes(i + 100, i == 2 ? 700 : 600);
        ASSERT_EQ(BlkWrite(h, ids[i], data[i].data(), static_cast<uint32_t>(data[i].size()), 0), 0);
    }
    ASSERT_EQ(BlkDelet(h, ids[7]), 0);
    data[7].clear();
    ASSERT_EQ(BlkClose(h), 0);
    const auto good = Bytes();
    auto at = [](uint32_t id) { return std::size_t{2 * 512} + std::size_t{id - 1} * kCluster; };
    const uint32_t tail2 = LE32(good, at(ids[2]) + 4);
    const uint32_t tail5 = LE32(good, at(ids[5]) + 4);
    ASSERT_NE(tail2, 0u);
    ASSERT_NE(tail5, 0u);
    // The free-store block listing the five-cluster area.
    const uint32_t block = LE32(good, 512 + 224 + 4 * 5);
    ASSERT_NE(block, 0u);
    ASSERT_EQ(good[at(block) + 13], 0x2);

    struct Case {
        const char* what;
        uint32_t record;  // index of the damaged record
        uint32_t field;   // 4 tail link, 8 length
        uint32_t value;
    } cases[] = {
        {"length all ones", 1, 8, 0xFFFFFFFFu},
        {"length all ones on a record with a tail", 2, 8, 0xFFFFFFFFu},
        {"length of 2 GB", 4, 8, 0x7FFFFFFFu},
        {"length of the whole file", 8, 8, static_cast<uint32_t>(good.size())},
        {"length one cluster into the next record", 0, 8, 301 + kCluster},
        {"tail link on the third cluster of a neighbour", 2, 4, ids[0] + 2},
        {"tail link on the last cluster of the record in front of the tail", 2, 4, tail2 - 1},
        {"tail link set on a record whose clusters follow its head", 1, 4, ids[3] + 1},
        {"tail link into a free area", 5, 4, ids[7] + 1},
        {"tail link into a free-store block", 5, 4, block + 1},
        {"tail link on the head itself", 2, 4, ids[2]},
        {"tail link beyond the clusters in use", 5, 4, tail5 + 1000},
        {"no bytes but a tail link", 2, 8, 0},
        {"one cluster's bytes but a tail link", 5, 8, 10},
    };
    enum class Way { ReadOnly, Shared, Cached, InTransaction };
    for (const Case& k : cases) {
        for (Way way : {Way::ReadOnly, Way::Shared, Way::Cached, Way::InTransaction}) {
            SCOPED_TRACE(std::string(k.what) + (way == Way::ReadOnly ? ", read-only"
                                                : way == Way::Shared ? ", shared with writers"
                                                : way == Way::Cached ? ", cached"
                                                                     : ", in a transaction"));
            auto broken = good;
            PutLE32At(broken, at(ids[k.record]) + k.field, k.value);
            WriteAll(path, broken);
            FileTransactionManager tm;
            const uint16_t mode = way == Way::ReadOnly ? 0x1
                                  : way == Way::Shared ? 0x1 | BLK_SHARE_ALL
                                                       : 0x3;
            ASSERT_EQ(Reopen(mode, 0,
                             way == Way::InTransaction ? &tm : nullptr),
                      0);
            if (way == Way::InTransaction) {
                ASSERT_EQ(tm.Begin(0), 1);
            }
            std::vector<unsigned char> buf(kBuffer, 0);
            uint32_t len = 0;
            // Read twice: the second read of a cached handle finds every cluster in the cache.
            for (int pass = 0; pass < 2; ++pass) {
                for (uint32_t i = 0; i < ids.size(); ++i) {
                    SCOPED_TRACE("record " + std::to_string(i));
                    const int r = BlkRead(h, ids[i], kBuffer, buf.data(), &len, 0);
                    if (i == k.record || data[i].empty()) {
                        EXPECT_LT(r, 0);
                        continue;
                    }
                    ASSERT_GE(r, 0);
                    ASSERT_EQ(len, data[i].size());
                    EXPECT_TRUE(std::equal(data[i].begin(), data[i].end(), buf.begin()));
                }
                // A scan delivers only intact records, each with its own bytes, and ends.
                uint32_t pos = 0;
                uint8_t kind = 0;
                int steps = 0;
                std::vector<uint32_t> seen;
                for (int r = BlkFirst(h, kBuffer, buf.data(), &len, &kind, &pos);
                     r >= 0 && steps < 1000; r = BlkNext(h, kBuffer, buf.data(), &len, &kind, &pos)) {
                    ++steps;
                    const auto it = std::find(ids.begin(), ids.end(), pos);
                    ASSERT_NE(it, ids.end()) << "a step delivered position " << pos;
                    const auto i = static_cast<std::size_t>(it - ids.begin());
                    ASSERT_NE(i, k.record);
                    ASSERT_EQ(len, data[i].size());
                    EXPECT_TRUE(std::equal(data[i].begin(), data[i].end(), buf.begin()));
                    seen.push_back(pos);
                }
                EXPECT_LT(steps, 1000);
                // Every other live record is still found by the scan.
                for (uint32_t i = 0; i < ids.size(); ++i) {
                    if (i != k.record && !data[i].empty()) {
                        EXPECT_NE(std::find(seen.begin(), seen.end(), ids[i]), seen.end()) << i;
                    }
                }
            }
            // Nothing was sized by a length the file cannot hold.
            EXPECT_LE(h->workSize, good.size());
            if (way == Way::InTransaction) tm.Abort(0);
            ASSERT_EQ(BlkClose(h), 0);
            h = nullptr;
        }
    }
}
