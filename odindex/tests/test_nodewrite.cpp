// Node records are written only up to their used end: the bytes behind it keep whatever the file
// held (entries moved away, deleted ones). Trees changed at random by inserts and deletes, directly
// and in committed and aborted transactions, must read back as the model says through the handle
// that wrote them, through a copy of the file taken while it is open (what a crash leaves), and
// through a fresh open; the tree walk checks every node's lengths and links.

#include "idxtest.h"

#include <odstore/ftrans.h>
#include <odtypes/odstring.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

namespace {

constexpr uint16_t kExclusive = 0x103;  // the handle keeps a cluster cache
constexpr uint16_t kPlain = 0x3;

class NodeWriteTest : public ::testing::Test {
protected:
    // 8-byte keys, 4-byte data, 4 KB nodes (nine clusters of 512 bytes): about 340 entries a leaf.
    static int NewIndex(ZIV& z, int16_t* slot) {
        membdsc_t d = ByteKey(8);
        return z.ImCreate("nodes", 4096, 498, 0, 4, 1, &d, slot, 20);
    }
    static int OpenIndex(ZIV& z, int16_t* slot) {
        uint16_t k = 1;
        membdsc_t d;
        return z.ImOpen(0, "nodes", &k, &d, slot, 20);
    }
    static int Insert(ZIV& z, int16_t slot, mimcru_t* c, uint64_t v) {
        const auto key = Key8(v);
        const uint32_t datum = static_cast<uint32_t>(v * 3);
        return z.Insert(slot, c, 8, key.data(), 4, reinterpret_cast<const uint8_t*>(&datum));
    }
    static int Remove(ZIV& z, int16_t slot, mimcru_t* c, uint64_t v) {
        const auto key = Key8(v);
        int r = z.Search(slot, c, 8, key.data(), nullptr, 0);
        if (r == 0) r = z.Delete(c, 0);
        return r;
    }
    // Every key in order with its datum, the count, and each model key found by a search.
    static void Expect(ZIV& z, int16_t slot, const std::set<uint64_t>& model) {
        mimcru_t* c = nullptr;
        ASSERT_EQ(z.CruCreate(&c, slot), 0);
        std::vector<uint64_t> seen;
        uint8_t key[8], data[4];
        int32_t kc = 8, dc = 4;
        int r = z.First(slot, c, &kc, key, &dc, data);
        while (r == 0) {
            uint64_t v = 0;
            for (uint8_t b : key) v = v << 8 | b;
            uint32_t datum = 0;
            std::memcpy(&datum, data, 4);
            EXPECT_EQ(datum, static_cast<uint32_t>(v * 3)) << "key " << v;
            seen.push_back(v);
            int32_t one = 1;
            kc = 8;
            dc = 4;
            r = z.Step(c, 1, &one, &kc, key, &dc, data);
        }
        if (!seen.empty()) {
            EXPECT_EQ(r, IDX_AFTER_LAST);
        }
        EXPECT_EQ(seen, std::vector<uint64_t>(model.begin(), model.end()));
        for (uint64_t v : model) {
            const auto k = Key8(v);
            EXPECT_EQ(z.Search(slot, c, 8, k.data(), nullptr, 0), 0) << "key " << v;
        }
        EXPECT_EQ(z.NumberOfEntries(slot), model.size());
        TreeReport report;
        CheckTree(z.Slot(slot)->index->desc, &report);
        EXPECT_EQ(report.keys, model.size());
        z.CruDelete(&c);
    }
    void ExpectFile(const std::string& file, uint16_t mode, const std::set<uint64_t>& model) {
        ZIV z;
        ASSERT_EQ(OpenIndexFile(z, file, &types, mode), 0);
        int16_t slot = -1;
        ASSERT_EQ(OpenIndex(z, &slot), 0);
        Expect(z, slot, model);
        EXPECT_EQ(z.Close(), 0);
    }

    IdxTempDir dir;
    OdTypeMgr types{5};
};

// Rounds of random inserts and deletes: leaves fill, split, shrink, merge and fill again, so
// records are written over tails of older entries again and again.
TEST_F(NodeWriteTest, NodesWrittenUpToTheirUsedEndReadBackAsTheModel) {
    struct Case {
        const char* what;
        uint16_t mode;
        bool transactions;  // under a manager: every round in a transaction, every third aborted
    } cases[] = {
        {"exclusive, direct", kExclusive, false},
        {"shared, direct", kPlain, false},
        {"exclusive, transactions", kExclusive, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A database's own file name, in a directory of its own: a manager takes only those.
        const std::string base = dir.File("case" + std::to_string(n));
        std::filesystem::create_directory(base);
        const std::string file = base + "/objects.idx";
        const std::string copy = dir.File("copy" + std::to_string(n++));
        FileTransactionManager tm;
        if (c.transactions) {
            tm.RecoveryFileNameEx(OdString(base.c_str()), 1);
            tm.SetRecoveryMode(1);
        }
        std::set<uint64_t> model;
        std::mt19937_64 rng(n);
        {
            ZIV z;
            ASSERT_EQ(CreateIndexFile(z, file, &types, c.mode, 512,
                                      c.transactions ? &tm : nullptr), 0);
            if (c.transactions) {
                ASSERT_EQ(z.SetCallback(nullptr), 0);
            }
            int16_t slot = -1;
            ASSERT_EQ(NewIndex(z, &slot), 0);
            mimcru_t* cursor = nullptr;
            ASSERT_EQ(z.CruCreate(&cursor, slot), 0);
            for (int round = 0; round < 8; ++round) {
                SCOPED_TRACE(round);
                const bool abort = c.transactions && round % 3 == 2;
                std::set<uint64_t> next = model;
                if (c.transactions) {
                    ASSERT_EQ(tm.Begin(0), 1);
                }
                // Inserts, then deletes of half of what is there.
                for (int i = 0; i < 4000; ++i) {
                    const uint64_t v = rng() % 100000;
                    if (!next.insert(v).second) continue;
                    ASSERT_EQ(Insert(z, slot, cursor, v), 0);
                }
                std::vector<uint64_t> present(next.begin(), next.end());
                std::shuffle(present.begin(), present.end(), rng);
                present.resize(present.size() / 2);
                for (uint64_t v : present) {
                    next.erase(v);
                    ASSERT_EQ(Remove(z, slot, cursor, v), 0);
                }
                if (abort) {
                    tm.Abort(0);
                } else if (c.transactions) {
                    ASSERT_EQ(tm.Commit(0), 0);
                }
                if (!abort) model = next;
                Expect(z, slot, model);
            }
            if (!c.transactions) {
                // Whatever an operation wrote is in the file when it returned.
                std::filesystem::copy_file(file, copy);
            }
            z.CruDelete(&cursor);
            ASSERT_EQ(z.Close(), 0);
        }
        if (!c.transactions) {
            SCOPED_TRACE("copy taken while open");
            ExpectFile(copy, c.mode, model);
        }
        SCOPED_TRACE("fresh open");
        ExpectFile(file, c.mode, model);
    }
}

// A rebuild's staged file holds its changed nodes back outside transactions: they reach the file
// together when enough wait, and all of them at Flush and at the close. A copy taken after the
// flush, and a fresh open after the close, read every key back.
TEST_F(NodeWriteTest, NodesHeldOutsideTransactionsReachTheFileAtFlushAndClose) {
    const std::string file = dir.File("objects.idx.reo");
    const std::string copy = dir.File("flushed");
    std::set<uint64_t> model;
    {
        ZIV z;
        ASSERT_EQ(CreateIndexFile(z, file, &types, kExclusive, 512), 0);
        filemgm_t* f = z.File();
        f->inKeyOrder = f->packInKeyOrder = f->holdOutsideTransactions = true;
        // Nodes of nine entries: far more nodes change than may wait at a time.
        membdsc_t d = ByteKey(8);
        int16_t slot = -1;
        ASSERT_EQ(z.ImCreate("nodes", 128, 498, 0, 4, 1, &d, &slot, 20), 0);
        mimcru_t* cursor = nullptr;
        ASSERT_EQ(z.CruCreate(&cursor, slot), 0);
        for (uint64_t v = 30000; v > 0; v -= 10) {
            ASSERT_EQ(Insert(z, slot, cursor, v), 0);
            model.insert(v);
        }
        EXPECT_GT(z.Slot(slot)->index->desc->reg.Held(), 0u);
        ASSERT_EQ(z.Flush(), 0);
        EXPECT_EQ(z.Slot(slot)->index->desc->reg.Held(), 0u);
        std::filesystem::copy_file(file, copy);
        for (uint64_t v = 30005; v < 40000; v += 10) {
            ASSERT_EQ(Insert(z, slot, cursor, v), 0);
            model.insert(v);
        }
        Expect(z, slot, model);
        z.CruDelete(&cursor);
        ASSERT_EQ(z.Close(), 0);
    }
    std::set<uint64_t> flushed;
    for (uint64_t v = 10; v <= 30000; v += 10) flushed.insert(v);
    {
        SCOPED_TRACE("copy taken after the flush");
        ExpectFile(copy, kExclusive, flushed);
    }
    SCOPED_TRACE("fresh open");
    ExpectFile(file, kExclusive, model);
}

}  // namespace
