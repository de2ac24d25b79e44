// Index files fed damaged bytes: seeded random changes and cuts at every cluster, opened with and
// without a transaction manager, searched, scanned, changed and aborted. Every call must answer
// with a result or an error code, never read outside its buffers, and every scan must end.

#include "idxtest.h"

#include <odstore/ftrans.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>

namespace {

// Sample size, cut step and link id range are all counted in this unit, so the tests stay aligned
// with the cluster size given to CreateFile.
constexpr uint32_t kCluster = 512;
constexpr uint64_t kKeys = 400;

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

// Truncation matters: without it a short image would keep the tail of the longer file written
// before it.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each test takes one good image from MakeSample, damages copies of it in memory, and has
// OpenAndExercise write each copy to the fixture's path and drive it.
class IndexHostileTest : public ZivTest {
protected:
    // A file with one index of kKeys keys, some deleted again: leaves, inner nodes, a chain.
    std::vector<unsigned char> MakeSample() {
        EXPECT_EQ(CreateFile(kCluster), 0);
        int16_t slot = -1;
        EXPECT_EQ(NewIndex("keys", 8, 0, 4, &slot), 0);
        mimcru_t* cursor = nullptr;
        EXPECT_EQ(ziv.CruCreate(&cursor, slot), 0);
        for (uint64_t v = 0; v < kKeys; ++v) EXPECT_EQ(Insert(slot, cursor, v * 3), 0);
        // Stored keys are 0, 3, 6 up to 1197; this removes 0, 12, 24 up to 1188, so 300 of the 400
        // remain.
        for (uint64_t v = 0; v < kKeys; v += 4) EXPECT_EQ(Remove(slot, cursor, v * 3), 0);
        ziv.CruDelete(&cursor);
        EXPECT_EQ(ziv.Close(), 0);
        return ReadBytes(path);
    }
    int Insert(int16_t slot, mimcru_t* cursor, uint64_t v) {
        const auto k = Key8(v);
        const uint32_t d = static_cast<uint32_t>(v);
        return ziv.Insert(slot, cursor, 8, k.data(), 4, reinterpret_cast<const uint8_t*>(&d));
    }
    int Remove(int16_t slot, mimcru_t* cursor, uint64_t v) {
        const auto k = Key8(v);
        // Delete acts on the entry the search left the cursor on, so a failed search returns its
        // code and nothing is deleted.
        const int r = ziv.Search(slot, cursor, 8, k.data(), nullptr, 0);
        return r != 0 ? r : ziv.Delete(cursor, 0);
    }

    // Searches, a scan both ways, inserts and deletes; the results only have to be codes.
    void Exercise(int16_t slot, mimcru_t* cursor) {
        for (uint64_t v = 0; v < kKeys * 3; v += 97) {
            const auto k = Key8(v);
            ziv.Search(slot, cursor, 8, k.data(), nullptr, 0);
        }
        for (int32_t direction : {1, -1}) {
            // The capacities passed are 8 and 4; the eight extra bytes of 0xCC behind each buffer
            // show any write beyond them.
            uint8_t key[8 + 8] = {};
            uint8_t data[4 + 8] = {};
            std::memset(key + 8, 0xCC, 8);
            std::memset(data + 4, 0xCC, 8);
            int32_t kc = 8, dc = 4;
            int r = direction > 0 ? ziv.First(slot, cursor, &kc, key, &dc, data)
                             : ziv.Last(slot, cursor, &kc, key, &dc, data);
            uint32_t steps = 0;
            // Damaged links can form a ring, so the scan is capped at 4000 steps, far above the
            // few hundred entries an intact tree holds here.
            while (r == 0 && steps < 10 * kKeys) {
                // The count and both lengths go in by address, so they are set again before each
                // step.
                int32_t n = direction;
                kc = 8;
                dc = 4;
                r = ziv.Step(cursor, 1, &n, &kc, key, &dc, data);
                ++steps;
            }
            EXPECT_LT(steps, 10 * kKeys) << "a scan must end";
            for (int i = 0; i < 8; ++i) {
                ASSERT_EQ(key[8 + i], 0xCC) << "written past the key buffer";
                ASSERT_EQ(data[4 + i], 0xCC) << "written past the data buffer";
            }
        }
        // Keys 7, 28, 49 up to 406 are never multiples of 3, so they are new to the sample; a
        // later pass may find them already there.
        for (uint64_t v = 1; v < 60; v += 3) Insert(slot, cursor, v * 7);
        for (uint64_t v = 0; v < 60; v += 5) Remove(slot, cursor, v * 3);
    }

    enum class Way { Plain, Committed, Aborted };
    void OpenAndExercise(const std::vector<unsigned char>& damaged, Way way) {
        SCOPED_TRACE(way == Way::Plain ? "without transactions"
                     : way == Way::Committed ? "committed" : "aborted");
        WriteBytes(path, damaged);
        auto tm = std::make_unique<FileTransactionManager>();
        uint16_t n = 0;
        if (OpenFile(&n, way == Way::Plain ? nullptr : tm.get()) != 0) return;
        int16_t slot = -1;
        mimcru_t* cursor = nullptr;
        // The managed ways need SetCallback to succeed before the index is opened; the plain way
        // skips it.
        if ((way == Way::Plain || ziv.SetCallback(nullptr) == 0) &&
            ziv.ImOpen(0, "keys", nullptr, nullptr, &slot, 20) == 0 &&
            ziv.CruCreate(&cursor, slot) == 0) {
            if (way == Way::Plain) {
                Exercise(slot, cursor);
            } else {
                // Runs before, inside and after the transaction, so the last pass works on
                // whatever the commit or abort left in memory.
                Exercise(slot, cursor);
                if (tm->Begin(0) >= 0) {
                    Exercise(slot, cursor);
                    if (way == Way::Committed) {
                        tm->Commit(0);
                    } else {
                        tm->Abort(0);
                    }
                }
                Exercise(slot, cursor);
            }
        }
        if (cursor) ziv.CruDelete(&cursor);
        // Must come before tm is destroyed at the end of this function, because ziv belongs to the
        // fixture and outlives it.
        ziv.Close();
    }
    // Relies on the enumerators' default values: round 0 is Plain, 1 Committed, 2 Aborted, 3 Plain
    // again.
    static Way WayOf(int round) { return static_cast<Way>(round % 3); }
};

}  // namespace

TEST_F(IndexHostileTest, RandomByteChangesGiveCodesNeverStrayReads) {
    const std::vector<unsigned char> good = MakeSample();
    ASSERT_GT(good.size(), 4u * kCluster);
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(1412);
    // Changes start at byte 1024, leaving the first two clusters intact.
    const std::size_t header = 2 * kCluster;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto damaged = good;
        const int changes = 1 + static_cast<int>(rng() % 8);
        for (int c = 0; c < changes; ++c) {
            const std::size_t at = header + rng() % (damaged.size() - header);
            switch (rng() % 3) {
            case 0: damaged[at] ^= static_cast<unsigned char>(1u << (rng() % 8)); break;
            case 1: damaged[at] = static_cast<unsigned char>(rng()); break;
            default:
                // A plausible node or record id in a link word.
                if (at + 4 <= damaged.size()) {
                    // The range runs slightly past the end: a file of 20 clusters gives 0 to 23.
                    const uint32_t v = rng() % static_cast<uint32_t>(damaged.size() / kCluster + 4);
                    // Stored low byte first at the word boundary at or below the chosen offset, so
                    // 1030 writes bytes 1028 to 1031.
                    for (int i = 0; i < 4; ++i)
                        damaged[(at & ~std::size_t{3}) + i] = static_cast<unsigned char>(v >> (8 * i));
                }
            }
        }
        OpenAndExercise(damaged, WayOf(round));
    }
}

TEST_F(IndexHostileTest, FileCutAtEveryClusterBoundary) {
    const std::vector<unsigned char> good = MakeSample();
    // Starts with an empty file and stops short of the full length; each cut is tried in one way
    // only, chosen by its cluster count.
    for (std::size_t cut = 0; cut < good.size(); cut += kCluster) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        OpenAndExercise(std::vector<unsigned char>(good.begin(), good.begin() + cut),
                        WayOf(static_cast<int>(cut / kCluster)));
    }
}
