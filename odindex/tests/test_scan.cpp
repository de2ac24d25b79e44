// Cursor steps against what the tree holds at the moment of the step: keys changed through other
// cursors between steps, a leaf read again after another writer changed it in the file, an
// aborted transaction's changes, and the node registry's cache of unused nodes.

#include "idxtest.h"

#include <odstore/ftrans.h>

#include <iterator>
#include <random>
#include <set>

namespace {

uint64_t Value8(const uint8_t* k) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | k[i];
    return v;
}

class ScanTest : public ZivTest {
protected:
    void Open(TransactionManager* tm = nullptr, uint16_t nodeSize = 498) {
        ASSERT_EQ(CreateFile(512, tm), 0);
        if (tm) {
            ASSERT_EQ(ziv.SetCallback(nullptr), 0);
        }
        ASSERT_EQ(NewIndex("scan", 8, 0, 4, &slot, 8000, nodeSize), 0);
        ASSERT_EQ(ziv.IndexObject(slot, &im), 0);
        ASSERT_EQ(ziv.CruCreate(&walker, slot), 0);
        ASSERT_EQ(ziv.CruCreate(&changer, slot), 0);
    }
    void TearDown() override {
        if (walker) ziv.CruDelete(&walker);
        if (changer) ziv.CruDelete(&changer);
    }
    int Insert(uint64_t v) {
        const auto k = Key8(v);
        const uint32_t d = static_cast<uint32_t>(v);
        return ziv.Insert(slot, changer, 8, k.data(), 4, reinterpret_cast<const uint8_t*>(&d));
    }
    int Remove(uint64_t v) {
        const auto k = Key8(v);
        const int r = ziv.Search(slot, changer, 8, k.data(), nullptr, 0);
        return r != 0 ? r : ziv.Delete(changer, 0);
    }
    int Place(uint64_t v) {
        const auto k = Key8(v);
        return ziv.Search(slot, walker, 8, k.data(), nullptr, 0);
    }
    // Steps the walker by n (over keys, or in mode 0 over data, one a key here): the key and
    // datum reached (as numbers), or the result.
    int Step(int32_t n, uint64_t* key, uint32_t* datum = nullptr, int mode = 1) {
        uint8_t k[8] = {};
        uint32_t d = 0;
        int32_t kc = 8, dc = 4;
        const int r = ziv.Step(walker, mode, &n, &kc, k, &dc, reinterpret_cast<uint8_t*>(&d));
        *key = Value8(k);
        if (datum) *datum = d;
        return r;
    }

    int16_t slot = -1;
    IM* im = nullptr;
    mimcru_t* walker = nullptr;
    mimcru_t* changer = nullptr;
};

}  // namespace

// Steps of every size, within a leaf and across leaves, forwards and backwards, interleaved with
// inserts and deletes through another cursor (the walker's own key among them) and with the
// registry made stale: each step lands on the n-th key beyond the walker's key as the tree
// holds it then, with that key's datum, stepping over keys or over data alike.
TEST_F(ScanTest, StepsAgreeWithTheTreeWhileKeysChangeBetweenThem) {
    Open();
    std::set<uint64_t> model;
    for (uint64_t v = 0; v < 6000; ++v) {
        ASSERT_EQ(Insert(v * 4), 0);
        model.insert(v * 4);
    }
    std::mt19937_64 rng(11);
    uint64_t at = 8000;
    ASSERT_EQ(Place(at), 0);
    for (int round = 0; round < 4000; ++round) {
        SCOPED_TRACE(round);
        const int kind = static_cast<int>(rng() % 8);
        if (kind == 0) {
            const uint64_t v = rng() % 24000;
            if (model.insert(v).second) {
                ASSERT_EQ(Insert(v), 0);
            }
        } else if (kind == 1) {
            // Often right next to the walker, sometimes its own key.
            const uint64_t v = rng() % 2 ? at + rng() % 9 - 4 : rng() % 24000;
            if (model.erase(v)) {
                ASSERT_EQ(Remove(v), 0);
            }
        } else if (kind == 2) {
            im->desc->reg.generation += 1;  // cached nodes are read again
        }
        static const int32_t sizes[] = {1, -1, 2, -3, 7, -40, 150, -300, 1, 1};
        const int32_t n = sizes[rng() % std::size(sizes)];
        // The model's answer: the n-th key beyond the walker's key (which may be gone).
        auto it = model.upper_bound(at);
        bool inRange = true;
        if (n > 0) {
            for (int32_t i = 1; i < n && it != model.end(); ++i) ++it;
            inRange = it != model.end();
        } else {
            it = model.lower_bound(at);
            for (int32_t i = 0; i < -n && inRange; ++i) {
                if (it == model.begin()) inRange = false;
                else --it;
            }
        }
        if (!inRange) {
            // Near an end: start again from the middle.
            at = *std::next(model.begin(), static_cast<long>(model.size() / 2));
            ASSERT_EQ(Place(at), 0);
            continue;
        }
        uint64_t key = 0;
        uint32_t datum = 0;
        const int mode = rng() % 4 == 0 ? 0 : 1;
        ASSERT_EQ(Step(n, &key, &datum, mode), 0) << "from " << at << " by " << n << " mode " << mode;
        ASSERT_EQ(key, *it) << "from " << at << " by " << n << " mode " << mode;
        EXPECT_EQ(datum, static_cast<uint32_t>(*it));
        at = key;
    }
}

// A leaf that changed in the file under another writer, or whose changes an aborted transaction
// discarded, is read again: the walker's next step goes through what the leaf holds now, not
// through the copy it stepped in before.
TEST_F(ScanTest, AStepAfterTheLeafWasReadAgainSeesItsNewContent) {
    FileTransactionManager tm;
    Open(&tm, 4096);  // the keys below stand inside large leaves, not at their ends
    for (uint64_t v = 0; v < 300; ++v) ASSERT_EQ(Insert(v * 10), 0);
    blkh_t* h = ziv.File()->dodo->handle;
    const uint32_t total = ziv.File()->recOverhead + im->desc->N;
    // Replaces, in the file, the key at the walker's position + offset by a key set apart by
    // delta, as another writer of the file would, and makes the cached nodes stale.
    auto rewrite = [&](int offset, int64_t delta) {
        std::vector<uint8_t> buf(total + 1024);
        uint32_t len = 0;
        ASSERT_EQ(BlkCRead(h, walker->im.tree.leaf, total, buf.data(), &len, 0), 0);
        uint8_t* entry = buf.data() + ziv.File()->recOverhead + LEAF_HEADER +
                         (walker->im.tree.pos + offset) * (8 + im->desc->S);
        const auto k = Key8(static_cast<uint64_t>(static_cast<int64_t>(Value8(entry)) + delta));
        std::memcpy(entry, k.data(), 8);
        ASSERT_EQ(BlkCUpd(h, walker->im.tree.leaf, buf.data(), total, 0), 0);
        im->desc->reg.generation += 1;
    };
    struct Case {
        const char* what;
        uint64_t start;
        bool abort;      // an insert next to the walker inside a transaction that aborts
        int offset;      // else: the entry rewritten in the file, by its place from the walker
        int64_t delta;
        int32_t step;
        uint64_t expected;
    } cases[] = {
        {"the next key rewritten", 1000, false, 1, 3, 1, 1013},
        {"the key before rewritten", 1500, false, -1, -4, -1, 1486},
        {"an insert after the walker aborted", 2000, true, 0, 0, 1, 2010},
        {"an insert before the walker aborted", 2500, true, 0, 0, -1, 2490},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t key = 0;
        ASSERT_EQ(Place(c.start), 0);
        // The walker has stepped in its leaf: it stands on its entry, leaf in hand.
        ASSERT_EQ(Step(1, &key), 0);
        ASSERT_EQ(Step(-1, &key), 0);
        ASSERT_EQ(key, c.start);
        {
            int r = 0, level = 0;
            IndObj* leaf = IO::Load(im->desc, walker->im.tree.leaf, &level, &r);
            ASSERT_NE(leaf, nullptr);
            const int count = leaf->count;
            IO::Destruct(im->desc, leaf);
            ASSERT_GT(walker->im.tree.pos, 0);
            ASSERT_LT(walker->im.tree.pos + 1, count);
        }
        if (c.abort) {
            ASSERT_EQ(tm.Begin(0), 1);
            const uint64_t added = c.step > 0 ? c.start + 5 : c.start - 5;
            ASSERT_EQ(Insert(added), 0);
            ASSERT_EQ(Step(c.step, &key), 0);
            ASSERT_EQ(key, added);
            ASSERT_EQ(Step(-c.step, &key), 0);
            ASSERT_EQ(key, c.start);
            tm.Abort(0);
        } else {
            rewrite(c.offset, c.delta);
        }
        ASSERT_EQ(Step(c.step, &key), 0);
        EXPECT_EQ(key, c.expected);
    }
    // The file closes before its manager goes.
    ziv.CruDelete(&walker);
    ziv.CruDelete(&changer);
    EXPECT_EQ(ziv.Close(), 0);
}

// The registry's cache keeps the most recently released unused nodes up to its size, whatever
// order they are used and released in; a node taken out of the cache and released again counts
// as released last.
TEST(NodeRegistryCache, EvictsTheLeastRecentlyReleased) {
    RegistryOnlyIndex fixture(3);
    idxmgm_t& index = fixture.index;
    Reg& reg = index.reg;
    std::vector<IndObj*> nodes;
    for (uint32_t id = 1; id <= 6; ++id) {
        nodes.push_back(new IndObj(&index, 0));
        ASSERT_EQ(reg.Put(id, REG_KIND_NODE, nodes.back()), 0);
    }
    void* obj = nullptr;
    // A cache of three: released in the order 4, 1, 5, 2, the fourth pushes 4 out; 1 taken
    // again and released goes behind 5 and 2, so 6 and then 3 push out 5 and 2.
    for (uint32_t id : {4u, 1u, 5u, 2u}) ASSERT_EQ(reg.UnGet(id, REG_KIND_NODE), 0);
    EXPECT_EQ(reg.Released(), 3u);  // 4 evicted already
    EXPECT_EQ(reg.Get(4, REG_KIND_NODE, &obj), -1304);
    ASSERT_EQ(reg.Get(1, REG_KIND_NODE, &obj), 0);
    EXPECT_EQ(obj, nodes[0]);
    EXPECT_EQ(reg.Released(), 2u);
    ASSERT_EQ(reg.UnGet(1, REG_KIND_NODE), 0);
    ASSERT_EQ(reg.UnGet(6, REG_KIND_NODE), 0);  // 5 goes
    EXPECT_EQ(reg.Get(5, REG_KIND_NODE, &obj), -1304);
    ASSERT_EQ(reg.UnGet(3, REG_KIND_NODE), 0);  // 2 goes
    EXPECT_EQ(reg.Get(2, REG_KIND_NODE, &obj), -1304);
    for (uint32_t id : {1u, 6u, 3u}) {
        ASSERT_EQ(reg.Get(id, REG_KIND_NODE, &obj), 0) << id;
        EXPECT_EQ(obj, nodes[id - 1]);
    }
    EXPECT_EQ(reg.Released(), 0u);
    // Deleted while cached, or while in use: gone from the cache's count either way.
    ASSERT_EQ(reg.UnGet(1, REG_KIND_NODE), 0);
    EXPECT_EQ(reg.Released(), 1u);
    ASSERT_EQ(reg.Delete(1, REG_KIND_NODE), 0);
    EXPECT_EQ(reg.Released(), 0u);
    ASSERT_EQ(reg.Delete(6, REG_KIND_NODE), 0);
    ASSERT_EQ(reg.UnGet(3, REG_KIND_NODE), 0);
    EXPECT_EQ(reg.Released(), 1u);
    EXPECT_EQ(reg.Count(), 1u);
    reg.SetSize(0);
    EXPECT_EQ(reg.Count(), 0u);
}

// Short copies of every length up to a whole key move exactly their bytes: none missing, none
// written behind them.
TEST(ShortCopies, MoveExactlyTheirBytes) {
    std::vector<uint8_t> from(300);
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 7 + 1);
    for (size_t n = 0; n <= 255; ++n) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> to(n + 16, 0xEE);
        CopyShort(to.data(), from.data() + 3, n);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(to[i], from[i + 3]) << i;
        for (size_t i = n; i < to.size(); ++i) ASSERT_EQ(to[i], 0xEE) << i;
    }
}
