// The B+-tree: empty trees, growth and shrink under a fixed root, a randomized run with the tree's
// invariants checked after each batch, cursors that survive deletes, key order and corrupt nodes.

#include "idxtest.h"
#include "keyorder_p.h"

#include <odbasics/codec.h>
#include <odindex/pseudoindex.h>

#include <odtypes/odstring.h>

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <set>

namespace {

// Where a step of one (back for a negative step) from a search of v leaves a cursor, by a model
// of the keys: the key reached (from a missing key forward, the first key behind it), or none
// at an end.
std::optional<uint64_t> ModelStepFrom(const std::set<uint64_t>& model, uint64_t v, int32_t step) {
    auto at = model.lower_bound(v);
    if (step < 0) {
        if (at == model.begin()) return std::nullopt;
        return *--at;
    }
    if (at != model.end() && *at == v) ++at;
    if (at == model.end()) return std::nullopt;
    return *at;
}

uint64_t Value8(const uint8_t* k) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | k[i];
    return v;
}

// A stored identity of the low word v: its block word varies with v and never counts in the
// order, the high word is 0.
std::vector<uint8_t> IdentityKey(uint64_t v) {
    std::vector<uint8_t> k(odindex::kObjIdKeyLength);
    const auto block = static_cast<uint32_t>(v * 7 + 3), low = static_cast<uint32_t>(v);
    std::memcpy(k.data(), &block, 4);
    std::memcpy(k.data() + 4, &low, 4);
    return k;
}

uint64_t IdentityValue(const uint8_t* k) {
    uint32_t low = 0;
    std::memcpy(&low, k + 4, 4);
    return uint64_t{low};
}

// Searches key (of the value v): whether it answers as the model does, found when the model
// holds v.
bool SearchAnswersAsTheModel(ZIV& ziv, int16_t slot, mimcru_t* cursor, const std::vector<uint8_t>& key,
                             const std::set<uint64_t>& model, uint64_t v) {
    const int expected = model.count(v) != 0 ? 0 : IDX_ERR_NOT_FOUND;
    const int r = ziv.Search(slot, cursor, static_cast<int32_t>(key.size()), key.data(), nullptr, 0);
    EXPECT_EQ(r, expected) << v;
    return r == expected;
}

// The tree of a model test: whole (CheckTree), its keys the model's, and deep enough that a
// descent goes through inner nodes.
void ExpectAWholeTreeOfTheModel(idxmgm_t* index, const std::set<uint64_t>& model) {
    TreeReport rep;
    CheckTree(index, &rep);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(rep.keys, model.size());
    EXPECT_GE(rep.rootLevel, 2);  // the root over inner nodes over the leaves
}

// Keys of the search model tests: stored identities (the extents' keys) or 8 plain bytes.
struct SearchKeys {
    bool identities;
    int Length() const { return identities ? odindex::kObjIdKeyLength : 8; }
    std::vector<uint8_t> Of(uint64_t v) const { return identities ? IdentityKey(v) : Key8(v); }
    uint64_t ValueOf(const uint8_t* k) const { return identities ? IdentityValue(k) : Value8(k); }
};

// A new index of such keys and 4-byte data with a cache of cacheSize nodes, its index object and
// a cursor (the caller deletes it).
void NewSearchIndex(ZIV& ziv, const SearchKeys& keys, const std::string& name, int16_t cacheSize,
                    int16_t* slot, IM** im, mimcru_t** cursor) {
    membdsc_t d = keys.identities ? ObjIdKeyDesc() : ByteKey(8);
    ASSERT_EQ(ziv.ImCreate(name.c_str(), 498, 498, 0, 4, 1, &d, slot, cacheSize), 0);
    ASSERT_EQ(ziv.IndexObject(*slot, im), 0);
    ASSERT_EQ(ziv.CruCreate(cursor, *slot), 0);
}

uint32_t CountRecords(blkh_t* h) {
    uint32_t n = 0, pos = 0;
    uint8_t kind = 0;
    int r = BlkFirst(h, 0, nullptr, nullptr, &kind, &pos);
    while (r >= 0) {
        ++n;
        kind = 0;
        r = BlkNext(h, 0, nullptr, nullptr, &kind, &pos);
    }
    return n;
}

class TreeTest : public ZivTest {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateFile(), 0);
        ASSERT_EQ(NewIndex("tree", 8, 0, 4, &slot, cache), 0);
        ASSERT_EQ(ziv.IndexObject(slot, &im), 0);
        ASSERT_EQ(ziv.CruCreate(&cursor, slot), 0);
    }
    void TearDown() override {
        if (cursor) ziv.CruDelete(&cursor);
    }
    // Through the manager (header record rewritten each time) or, for bulk runs, the index
    // object itself.
    int Insert(uint64_t v, bool direct = false) {
        const auto k = Key8(v);
        const uint32_t d = static_cast<uint32_t>(v);
        if (direct) return im->Insert(&cursor->im, 8, k.data(), 4, reinterpret_cast<const uint8_t*>(&d));
        return ziv.Insert(slot, cursor, 8, k.data(), 4, reinterpret_cast<const uint8_t*>(&d));
    }
    int Remove(uint64_t v, bool direct = false) {
        const auto k = Key8(v);
        if (direct) {
            const int r = im->Search(&cursor->im, 8, k.data(), nullptr, 0);
            return r != 0 ? r : im->Delete(&cursor->im, 0);
        }
        int r = ziv.Search(slot, cursor, 8, k.data(), nullptr, 0);
        if (r != 0) return r;
        return ziv.Delete(cursor, 0);
    }
    uint32_t RootLevel() {
        TreeReport rep;
        CheckTree(im->desc, &rep);
        return static_cast<uint32_t>(rep.rootLevel);
    }

    // 200 keys 0, 10, ..., 1990 and the cursor on 1010 after a step within its leaf; then, in
    // the leaf in memory, the keys at the given offsets from the cursor's entry written over, as
    // a damaged node read from the file would hold them.
    void StandOn1010AndDamage(std::initializer_list<std::pair<int, uint64_t>> damage) {
        for (uint64_t v = 0; v < 200; ++v) ASSERT_EQ(Insert(v * 10), 0);
        const auto k = Key8(1000);
        ASSERT_EQ(ziv.Search(slot, cursor, 8, k.data(), nullptr, 0), 0);
        int32_t kc = 8, one = 1;
        uint8_t key[8];
        ASSERT_EQ(ziv.Step(cursor, 1, &one, &kc, key, nullptr, nullptr), 0);
        ASSERT_EQ(Value8(key), 1010u);
        int r = 0, level = 0;
        IndObj* leaf = IO::Load(im->desc, cursor->im.tree.leaf, &level, &r);
        ASSERT_NE(leaf, nullptr);
        const int pos = cursor->im.tree.pos;
        for (const auto& [offset, value] : damage) {
            ASSERT_GE(pos + offset, 0);
            ASSERT_LT(pos + offset, leaf->count);
            const auto written = Key8(value);
            std::memcpy(IO::Locate(leaf, pos + offset), written.data(), 8);
        }
        IO::Destruct(im->desc, leaf);
    }

    int16_t slot = -1;
    int16_t cache = 8000;
    IM* im = nullptr;
    mimcru_t* cursor = nullptr;
};

}  // namespace

TEST_F(ZivTest, NewIndexHasTwoNodeRecords) {
    ASSERT_EQ(CreateFile(), 0);
    blkh_t* h = ziv.File()->dodo->handle;
    const uint32_t before = CountRecords(h);
    int16_t s = -1;
    ASSERT_EQ(NewIndex("empty", 8, 0, 4, &s), 0);
    EXPECT_EQ(CountRecords(h), before + 2);
    IM* im = nullptr;
    ASSERT_EQ(ziv.IndexObject(s, &im), 0);
    TreeReport rep;
    CheckTree(im->desc, &rep);
    EXPECT_EQ(rep.rootLevel, 1);
    EXPECT_EQ(rep.leaves, 1u);
    mimcru_t* c = nullptr;
    ASSERT_EQ(ziv.CruCreate(&c, s), 0);
    EXPECT_EQ(ziv.First(s, c, nullptr, nullptr, nullptr, nullptr), 1502);
    EXPECT_EQ(ziv.Last(s, c, nullptr, nullptr, nullptr, nullptr), 1501);
    uint8_t key[8] = {};
    EXPECT_EQ(ziv.Search(s, c, 8, key, nullptr, 0), -1501);
    ziv.CruDelete(&c);
}

TEST_F(TreeTest, RootKeepsItsRecordThroughGrowthAndShrink) {
    const uint32_t root = im->desc->root;
    uint64_t n = 0;
    while (RootLevel() < 2) {
        for (int i = 0; i < 100; ++i) ASSERT_EQ(Insert(n++), 0);
        ASSERT_LT(n, 200000u);
    }
    EXPECT_EQ(im->desc->root, root);
    EXPECT_EQ(Insert(5), -1502);
    for (uint64_t v = 0; v < n; ++v) ASSERT_EQ(Remove(v), 0) << v;
    EXPECT_EQ(RootLevel(), 1u);
    EXPECT_EQ(im->desc->root, root);
    EXPECT_EQ(ziv.NumberOfEntries(slot), 0u);
    EXPECT_EQ(ziv.First(slot, cursor, nullptr, nullptr, nullptr, nullptr), 1502);
    TreeReport rep;
    CheckTree(im->desc, &rep);
    EXPECT_EQ(rep.keys, 0u);
}

TEST_F(TreeTest, RandomKeysKeepInvariantsAcrossReopen) {
    constexpr uint32_t kKeys = 100000;
    constexpr uint32_t kBatch = 10000;
    std::mt19937_64 rng(1234);
    std::vector<uint64_t> values(kKeys);
    for (uint32_t i = 0; i < kKeys; ++i) values[i] = (uint64_t{rng()} << 1) | 1;
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::shuffle(values.begin(), values.end(), rng);
    std::set<uint64_t> model;
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(Insert(values[i], true), 0);
        model.insert(values[i]);
        if ((i + 1) % kBatch == 0) {
            TreeReport rep;
            CheckTree(im->desc, &rep);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(rep.keys, model.size());
            ASSERT_EQ(im->entries, model.size());
            // Neighbours absorb overflows before a split: leaves stay well filled.
            EXPECT_GT(rep.Fill(im->desc), 0.6) << rep.Fill(im->desc);
        }
    }
    EXPECT_GE(RootLevel(), 2u);
    // Stepping forward visits the keys in order; stepping back from the end in reverse.
    uint8_t key[8];
    int32_t kc = 8;
    ASSERT_EQ(ziv.First(slot, cursor, &kc, key, nullptr, nullptr), 0);
    auto it = model.begin();
    uint32_t seen = 0;
    int r = 0;
    while (r == 0) {
        ASSERT_EQ(Value8(key), *it);
        ++it;
        ++seen;
        int32_t one = 1;
        kc = 8;
        r = ziv.Step(cursor, 1, &one, &kc, key, nullptr, nullptr);
    }
    EXPECT_EQ(r, 1502);
    EXPECT_EQ(seen, model.size());
    int32_t back = -5;
    kc = 8;
    ASSERT_EQ(ziv.Step(cursor, 1, &back, &kc, key, nullptr, nullptr), 0);
    EXPECT_EQ(back, -5);
    EXPECT_EQ(Value8(key), *std::prev(model.end(), 5));

    // Closed and reopened: the same contents.
    ziv.CruDelete(&cursor);
    ASSERT_EQ(ziv.Insert(slot, nullptr, 0, nullptr, 0, nullptr), IDX_ERR_NOT_OPEN);
    ASSERT_EQ(ziv.Sync(), 0);
    ASSERT_EQ(ziv.Close(), 0);
    ASSERT_EQ(OpenFile(), 0);
    ASSERT_EQ(ziv.ImOpen(0, "tree", nullptr, nullptr, &slot, cache), 0);
    ASSERT_EQ(ziv.IndexObject(slot, &im), 0);
    ASSERT_EQ(ziv.CruCreate(&cursor, slot), 0);
    EXPECT_EQ(ziv.NumberOfEntries(slot), model.size());
    {
        TreeReport rep;
        CheckTree(im->desc, &rep, true);
        ASSERT_EQ(rep.all.size(), model.size());
        size_t i = 0;
        for (uint64_t v : model) ASSERT_EQ(Value8(rep.all[i++].data()), v);
    }

    // Delete in random order through cursors, checking after each batch.
    std::shuffle(values.begin(), values.end(), rng);
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(Remove(values[i], true), 0) << i;
        model.erase(values[i]);
        if ((i + 1) % kBatch == 0 || i + 1 == values.size()) {
            TreeReport rep;
            CheckTree(im->desc, &rep);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(rep.keys, model.size());
            if (model.size() > 1000) {
                EXPECT_GT(rep.Fill(im->desc), 0.3) << rep.Fill(im->desc);
            }
        }
    }
    EXPECT_EQ(RootLevel(), 1u);
    EXPECT_EQ(im->entries, 0u);
}

TEST_F(TreeTest, CursorOnDeletedKeyMovesToTheFollowingKey) {
    for (uint64_t v = 0; v < 2000; ++v) ASSERT_EQ(Insert(v * 10), 0);
    mimcru_t* other = nullptr;
    ASSERT_EQ(ziv.CruCreate(&other, slot), 0);
    const auto k = Key8(5000);
    ASSERT_EQ(ziv.Search(slot, other, 8, k.data(), nullptr, 0), 0);
    ASSERT_EQ(Remove(5000), 0);
    KeyItem entry;
    EXPECT_EQ(im->TM::Get(&other->im.tree, &entry), -1501);
    int32_t one = 1, kc = 8;
    uint8_t key[8];
    EXPECT_EQ(ziv.Step(other, 1, &one, &kc, key, nullptr, nullptr), 0);
    EXPECT_EQ(one, 1);
    EXPECT_EQ(Value8(key), 5010u);
    // A search for a missing key leaves the cursor before the next greater one.
    const auto missing = Key8(7005);
    EXPECT_EQ(ziv.Search(slot, other, 8, missing.data(), nullptr, 0), -1501);
    one = 1;
    EXPECT_EQ(ziv.Step(other, 1, &one, &kc, key, nullptr, nullptr), 0);
    EXPECT_EQ(Value8(key), 7010u);
    // Stepping +3 from the second-last key makes one step and ends after the last.
    const auto nearEnd = Key8(19980);
    ASSERT_EQ(ziv.Search(slot, other, 8, nearEnd.data(), nullptr, 0), 0);
    int32_t three = 3;
    EXPECT_EQ(ziv.Step(other, 1, &three, &kc, key, nullptr, nullptr), 1502);
    EXPECT_EQ(three, 1);
    int32_t minus = -1;
    EXPECT_EQ(ziv.Step(other, 1, &minus, &kc, key, nullptr, nullptr), 0);
    EXPECT_EQ(Value8(key), 19990u);
    // Stepping back from the first key ends before it.
    ASSERT_EQ(ziv.First(slot, other, nullptr, nullptr, nullptr, nullptr), 0);
    minus = -2;
    EXPECT_EQ(ziv.Step(other, 1, &minus, &kc, key, nullptr, nullptr), 1501);
    EXPECT_EQ(minus, 0);
    one = 1;
    kc = 8;
    EXPECT_EQ(ziv.Step(other, 1, &one, &kc, key, nullptr, nullptr), 0);
    EXPECT_EQ(Value8(key), 0u);
    ziv.CruDelete(&other);
}

TEST_F(ZivTest, KeyOrderPrefixAndDescendingComponents) {
    ASSERT_EQ(CreateFile(), 0);
    // A 10-byte character key: a 3-byte search key finds the first key starting with it.
    int16_t s = -1;
    ASSERT_EQ(NewIndex("names", 10, 0, 4, &s), 0);
    mimcru_t* c = nullptr;
    ASSERT_EQ(ziv.CruCreate(&c, s), 0);
    const char* names[] = {"abcdefghij", "abd0000000", "abcaaaaaaa", "zzzzzzzzzz", "abbzzzzzzz"};
    for (const char* n : names)
        ASSERT_EQ(ziv.Insert(s, c, 10, reinterpret_cast<const uint8_t*>(n), 0, nullptr), 0);
    EXPECT_EQ(ziv.Search(s, c, 3, reinterpret_cast<const uint8_t*>("abc"), nullptr, 0), 0);
    int32_t one = 1, kc = 10;
    uint8_t key[10];
    ASSERT_EQ(ziv.CruKey(c, &kc, key), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 10), "abcaaaaaaa");
    EXPECT_EQ(ziv.Step(c, 1, &one, &kc, key, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 10), "abcdefghij");
    EXPECT_EQ(ziv.Search(s, c, 3, reinterpret_cast<const uint8_t*>("abe"), nullptr, 0), -1501);
    one = 1;
    EXPECT_EQ(ziv.Step(c, 1, &one, &kc, key, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 10), "zzzzzzzzzz");
    EXPECT_EQ(ziv.Insert(s, c, 11, key, 0, nullptr), -1601);
    EXPECT_EQ(ziv.Insert(s, c, 10, key, 5, key), -1602);
    ziv.CruDelete(&c);

    // Two components, the second descending: equal first parts order in reverse.
    membdsc_t d[3] = {};
    d[0].type = static_cast<uint8_t>(MEMB_GROUP | 10);
    d[0].length = 4;
    d[0].flags = 3;
    d[1] = ByteKey(2);
    d[2] = ByteKey(2);
    d[2].flags = MEMB_DESCENDING;
    int16_t g = -1;
    ASSERT_EQ(ziv.ImCreate("compound", 498, 498, 0, 0, 3, d, &g, 10), 0);
    ASSERT_EQ(ziv.CruCreate(&c, g), 0);
    const uint8_t keys[][4] = {{1, 0, 0, 1}, {1, 0, 0, 9}, {0, 5, 0, 0}, {1, 0, 0, 5}};
    for (const auto& k : keys) ASSERT_EQ(ziv.Insert(g, c, 4, k, 0, nullptr), 0);
    kc = 4;
    ASSERT_EQ(ziv.First(g, c, &kc, key, nullptr, nullptr), 0);
    std::vector<int> seconds;
    int r = 0;
    while (r == 0) {
        seconds.push_back(key[0] * 100 + key[3]);
        one = 1;
        kc = 4;
        r = ziv.Step(c, 1, &one, &kc, key, nullptr, nullptr);
    }
    EXPECT_EQ(seconds, (std::vector<int>{0, 109, 105, 101}));
    ziv.CruDelete(&c);
}

// Byte keys order exactly as the type's own compare orders them, for every pair of lengths and
// for a descriptor that compares fewer bytes than it holds.
TEST_F(ZivTest, ByteKeysOrderAsTheTypeCompare) {
    ASSERT_EQ(CreateFile(), 0);
    for (const uint8_t count : {uint8_t{8}, uint8_t{3}}) {
        SCOPED_TRACE(int{count});
        membdsc_t d = ByteKey(8);
        d.count = count;
        int16_t s = -1;
        const std::string name = "bytes" + std::to_string(count);
        ASSERT_EQ(ziv.ImCreate(name.c_str(), 498, 498, 0, 0, 1, &d, &s, 10), 0);
        IM* im = nullptr;
        ASSERT_EQ(ziv.IndexObject(s, &im), 0);
        std::mt19937 rng(count);
        // Few distinct values, high bits included: long common prefixes and unsigned order.
        const uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
        for (int i = 0; i < 4000; ++i) {
            uint8_t a[8], b[8];
            for (int j = 0; j < 8; ++j) {
                a[j] = values[rng() % 5];
                b[j] = rng() % 3 ? a[j] : values[rng() % 5];
            }
            const int la = 1 + static_cast<int>(rng() % 8), lb = 1 + static_cast<int>(rng() % 8);
            int status = 0;
            const int want =
                ByteCompare(static_cast<uint8_t>(im->desc->file->mode | 0x80), la, a, lb, b, 0x10,
                            count, status);
            const int got = TM::CompareKeys(im->desc, la, a, lb, b);
            ASSERT_EQ(got, want) << la << " " << lb;
        }
    }
}

TEST_F(TreeTest, CorruptNodeGivesAnErrorNotACrash) {
    for (uint64_t v = 0; v < 3000; ++v) ASSERT_EQ(Insert(v), 0);
    // Find a leaf and break its count so that it claims more entries than the node holds.
    const auto k = Key8(1500);
    ASSERT_EQ(ziv.Search(slot, cursor, 8, k.data(), nullptr, 0), 0);
    const uint32_t leaf = cursor->im.tree.leaf;
    ziv.CruDelete(&cursor);
    ASSERT_EQ(ziv.CruCreate(&cursor, slot), 0);
    blkh_t* h = ziv.File()->dodo->handle;
    const uint32_t total = ziv.File()->recOverhead + im->desc->N;
    std::vector<uint8_t> buf(total + 1024);
    uint32_t len = 0;
    ASSERT_EQ(BlkCRead(h, leaf, total, buf.data(), &len, 0), 0);
    uint8_t* img = buf.data() + ziv.File()->recOverhead;
    img[5] = 0xFF;
    img[6] = 0x7F;
    ASSERT_EQ(BlkCUpd(h, leaf, buf.data(), total, 0), 0);
    im->desc->reg.generation += 1;  // cached nodes are read again
    EXPECT_EQ(ziv.Search(slot, cursor, 8, k.data(), nullptr, 0), -1507);
    EXPECT_EQ(TranslateIndexError(nullptr, -1507), -2099);
    // Another index's node is refused as well.
    img[5] = 1;
    img[6] = 0;
    img[0] ^= 0x40;
    ASSERT_EQ(BlkCUpd(h, leaf, buf.data(), total, 0), 0);
    im->desc->reg.generation += 1;
    EXPECT_EQ(ziv.Search(slot, cursor, 8, k.data(), nullptr, 0), -1507);
}

TEST(NodeRegistry, CacheKeepsTheLastReleasedNodes) {
    RegistryOnlyIndex fixture(2);
    idxmgm_t& index = fixture.index;
    Reg& reg = index.reg;
    IndObj* nodes[3];
    for (int i = 0; i < 3; ++i) {
        nodes[i] = new IndObj(&index, 0);
        ASSERT_EQ(reg.Put(10u + i, REG_KIND_NODE, nodes[i]), 0);
    }
    EXPECT_EQ(reg.Put(10, REG_KIND_NODE, nodes[0]), -1301);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reg.UnGet(10u + i, REG_KIND_NODE), 0);
    EXPECT_EQ(reg.Count(), 2u);  // the first one was evicted
    void* obj = nullptr;
    EXPECT_EQ(reg.Get(10, REG_KIND_NODE, &obj), -1304);
    EXPECT_EQ(reg.Get(11, REG_KIND_NODE, &obj), 0);
    EXPECT_EQ(obj, nodes[1]);  // not re-read: the same object
    EXPECT_EQ(reg.Get(12, REG_KIND_DUP, &obj), -1302);
    EXPECT_EQ(reg.UnGet(99, REG_KIND_NODE), -1304);
    reg.generation = 7;
    EXPECT_EQ(reg.Get(12, REG_KIND_NODE, &obj), 1301);
    EXPECT_EQ(reg.Refresh(12, REG_KIND_NODE, obj), 0);
    EXPECT_EQ(reg.UnGet(12, REG_KIND_NODE), 0);
    EXPECT_EQ(reg.UnGet(11, REG_KIND_NODE), 0);
    reg.SetSize(0);
    EXPECT_EQ(reg.Count(), 0u);
}

// A record a tree node took over in an aborted level is a duplicate node again once the level is
// gone (and the other way round): the registry's stale entry of the other kind is read anew and
// replaced, whether or not a holder still uses its object; a current entry of the other kind is
// refused as before.
TEST(NodeRegistry, AStaleEntryOfTheOtherKindIsReadAnew) {
    for (const bool used : {false, true}) {
        SCOPED_TRACE(used ? "the stale object still used" : "the stale object unused");
        RegistryOnlyIndex fixture(8);
        idxmgm_t& index = fixture.index;
        Reg& reg = index.reg;
        auto* leaf = new IndObj(&index, 0);
        ASSERT_EQ(reg.Put(20, REG_KIND_NODE, leaf), 0);
        const uint32_t leafSerial = leaf->serial;
        if (!used) {
            EXPECT_EQ(reg.UnGet(20, REG_KIND_NODE), 0);
        }
        void* obj = nullptr;
        EXPECT_EQ(reg.Get(20, REG_KIND_DUP, &obj), IDX_REG_KIND);
        reg.generation += 1;
        EXPECT_EQ(reg.Get(20, REG_KIND_DUP, &obj), IDX_REG_ABSENT);
        auto* dup = new DupNode(&index);
        ASSERT_EQ(reg.Put(20, REG_KIND_DUP, dup), 0);
        EXPECT_EQ(reg.Get(20, REG_KIND_DUP, &obj), 0);
        EXPECT_EQ(obj, dup);
        EXPECT_EQ(reg.Get(20, REG_KIND_NODE, &obj), IDX_REG_KIND);
        if (used) {
            // The old holder's use belongs to an object the registry keeps until that use comes
            // back, and then destroys.
            EXPECT_EQ(reg.Replaced(), 1u);
            EXPECT_EQ(reg.UnGet(20, REG_KIND_NODE, nullptr, leafSerial), 0);
        }
        EXPECT_EQ(reg.Replaced(), 0u);
        EXPECT_EQ(reg.UnGet(20, REG_KIND_DUP), 1);
        EXPECT_EQ(reg.UnGet(20, REG_KIND_DUP), 0);
    }
}

// An object whose stale entry Put replaced while it was in use stays with its uses: each holder
// gives its use back under the object's stamp, and the last one destroys it, once; a delete
// under that stamp takes it out whatever its uses (the holder that deletes its record destroys
// it); the registry's end destroys what is still there. Either kind replaced by either kind;
// the leak checker and the address checker of the test build see every object go exactly once.
TEST(NodeRegistry, AnObjectReplacedInUseGoesOnceWithItsLastUse) {
    enum class End { LastUse, Deleted, RegistryGone };
    struct Case {
        const char* what;
        uint8_t oldKind, newKind;
        End end;
    } cases[] = {
        {"a chain node replaced by a leaf, last use", REG_KIND_DUP, REG_KIND_NODE, End::LastUse},
        {"a leaf replaced by a chain node, last use", REG_KIND_NODE, REG_KIND_DUP, End::LastUse},
        {"a leaf read anew as a leaf, last use", REG_KIND_NODE, REG_KIND_NODE, End::LastUse},
        {"a chain node replaced by a leaf, deleted", REG_KIND_DUP, REG_KIND_NODE, End::Deleted},
        {"a leaf replaced by a leaf, deleted", REG_KIND_NODE, REG_KIND_NODE, End::Deleted},
        {"a leaf replaced by a chain node, registry gone", REG_KIND_NODE, REG_KIND_DUP,
         End::RegistryGone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryOnlyIndex fixture(8);
        idxmgm_t& index = fixture.index;
        auto reg = std::make_unique<Reg>(&index, int16_t{8});
        auto make = [&](uint8_t kind) -> void* {
            if (kind == REG_KIND_DUP) return new DupNode(&index);
            return new IndObj(&index, 0);
        };
        auto serialOf = [](void* object, uint8_t kind) {
            return kind == REG_KIND_DUP ? static_cast<DupNode*>(object)->serial
                                        : static_cast<IndObj*>(object)->serial;
        };
        void* old = make(c.oldKind);
        ASSERT_EQ(reg->Put(30, c.oldKind, old), 0);
        void* obj = nullptr;
        ASSERT_EQ(reg->Get(30, c.oldKind, &obj), 0);  // two holders
        const uint32_t oldSerial = serialOf(old, c.oldKind);
        reg->generation += 1;
        void* fresh = make(c.newKind);
        ASSERT_EQ(reg->Put(30, c.newKind, fresh), 0);
        EXPECT_EQ(reg->Replaced(), 1u);
        EXPECT_NE(reg->SerialOf(30), oldSerial);
        EXPECT_EQ(reg->Get(30, c.newKind, &obj), 0);
        EXPECT_EQ(obj, fresh);
        EXPECT_EQ(reg->UnGet(30, c.newKind), 1);
        // Without the stamp a use goes to the entry, never to the replaced object.
        if (c.oldKind != c.newKind) {
            EXPECT_EQ(reg->UnGet(30, c.oldKind), IDX_REG_KIND);
        }
        switch (c.end) {
            case End::LastUse:
                EXPECT_EQ(reg->UnGet(30, c.oldKind, nullptr, oldSerial), 1);
                EXPECT_EQ(reg->Replaced(), 1u);
                EXPECT_EQ(reg->UnGet(30, c.oldKind, nullptr, oldSerial), 0);  // destroyed
                break;
            case End::Deleted: {
                void* taken = nullptr;
                EXPECT_EQ(reg->DeleteUnder(30, c.oldKind, oldSerial, &taken), 0);
                EXPECT_EQ(taken, old);
                if (c.oldKind == REG_KIND_DUP)
                    delete static_cast<DupNode*>(taken);
                else
                    delete static_cast<IndObj*>(taken);
                // The other holder's use counts for nothing now.
                EXPECT_LT(reg->UnGet(30, c.oldKind, nullptr, oldSerial), 0);
                break;
            }
            case End::RegistryGone:
                break;
        }
        if (c.end != End::RegistryGone) {
            EXPECT_EQ(reg->Replaced(), 0u);
            EXPECT_EQ(reg->DeleteUnder(30, c.oldKind, oldSerial), IDX_REG_ABSENT);
        }
        // The entry's object is untouched by all of it.
        EXPECT_EQ(reg->Get(30, c.newKind, &obj), 0);
        EXPECT_EQ(obj, fresh);
        EXPECT_EQ(reg->UnGet(30, c.newKind, nullptr, serialOf(fresh, c.newKind)), 1);
        reg.reset();
    }
}

TEST_F(TreeTest, DamagedLeafLinksEndAScanWithAnError) {
    for (uint64_t v = 0; v < 3000; ++v) ASSERT_EQ(Insert(v, true), 0);
    auto leafOf = [&](uint64_t v) {
        const auto k = Key8(v);
        EXPECT_EQ(ziv.Search(slot, cursor, 8, k.data(), nullptr, 0), 0);
        return cursor->im.tree.leaf;
    };
    const uint32_t early = leafOf(100), middle = leafOf(1500), late = leafOf(2500);
    ASSERT_NE(early, middle);
    ASSERT_NE(middle, late);
    blkh_t* h = ziv.File()->dodo->handle;
    const uint32_t total = ziv.File()->recOverhead + im->desc->N;
    std::vector<uint8_t> good(total + 1024);
    uint32_t len = 0;
    ASSERT_EQ(BlkCRead(h, middle, total, good.data(), &len, 0), 0);
    struct Case {
        const char* what;
        uint32_t next;
    } cases[] = {{"next skips leaves", late}, {"next leads back", early}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto broken = good;
        uint8_t* img = broken.data() + ziv.File()->recOverhead;
        for (int i = 0; i < 4; ++i) img[11 + i] = static_cast<uint8_t>(c.next >> (8 * i));
        ASSERT_EQ(BlkCUpd(h, middle, broken.data(), total, 0), 0);
        im->desc->reg.generation += 1;  // cached nodes are read again
        ASSERT_EQ(ziv.First(slot, cursor, nullptr, nullptr, nullptr, nullptr), 0);
        uint32_t seen = 1;
        int r = 0;
        for (;;) {
            int32_t n = 1;
            r = ziv.Step(cursor, 1, &n, nullptr, nullptr, nullptr, nullptr);
            if (r != 0) break;
            ++seen;
            ASSERT_LT(seen, 10000u);
        }
        EXPECT_LT(r, 0) << "a scan over a broken chain must not end as if complete";
        EXPECT_LT(seen, 3000u);
    }
    ASSERT_EQ(BlkCUpd(h, middle, good.data(), total, 0), 0);
    im->desc->reg.generation += 1;
}

// Changes next to a cursor's key move its position in the leaf or the key into another leaf; a
// step afterwards still goes from the cursor's key.
TEST_F(TreeTest, StepsGoFromTheCursorsKeyAfterChangesAroundIt) {
    for (uint64_t v = 0; v < 8000; ++v) ASSERT_EQ(Insert(v * 10), 0);
    mimcru_t* other = nullptr;  // the stepping cursor; the changes go through the fixture's
    ASSERT_EQ(ziv.CruCreate(&other, slot), 0);
    struct Case {
        const char* what;
        std::vector<uint64_t> inserted, removed;
        int32_t step;
        uint64_t expected;
    } cases[] = {
        {"nothing changed, forward", {}, {}, 1, 5010},
        {"nothing changed, backward", {}, {}, -1, 4990},
        {"a key inserted before it", {4995}, {}, 1, 5010},
        {"a key inserted before it, backward", {4995}, {}, -1, 4995},
        {"a key inserted after it", {5005}, {}, 1, 5005},
        {"the next key deleted", {}, {5010}, 1, 5020},
        {"keys before it deleted", {}, {4960, 4970, 4980, 4990}, -1, 4950},
        {"its leaf split by many keys before it", {}, {}, 2, 5020},
    };
    uint64_t base = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        base += 8000;  // each case works on keys of its own: base + the keys of the table
        const auto k = Key8(base + 5000);
        ASSERT_EQ(ziv.Search(slot, other, 8, k.data(), nullptr, 0), 0);
        int32_t one = 1, kc = 8;
        uint8_t key[8];
        // The cursor's leaf is loaded and in use once a step went through it.
        ASSERT_EQ(ziv.Step(other, 1, &one, &kc, key, nullptr, nullptr), 0);
        int32_t back = -1;
        ASSERT_EQ(ziv.Step(other, 1, &back, &kc, key, nullptr, nullptr), 0);
        ASSERT_EQ(Value8(key), base + 5000);
        for (uint64_t v : c.inserted) ASSERT_EQ(Insert(base + v), 0);
        for (uint64_t v : c.removed) ASSERT_EQ(Remove(base + v), 0);
        if (std::string(c.what).find("split") != std::string::npos) {
            for (uint64_t v = 4001; v < 5000; v += 2) ASSERT_EQ(Insert(base + v), 0);
        }
        // Reading the entry under the cursor, or stepping by 0, finds the cursor's own key
        // wherever the changes moved it, and leaves the cursor there.
        KeyItem entry;
        ASSERT_EQ(im->TM::Get(&other->im.tree, &entry), 0);
        EXPECT_EQ(Value8(entry.Key()), base + 5000);
        int32_t zero = 0;
        kc = 8;
        uint32_t datum = 0;
        int32_t dc = 4;
        EXPECT_EQ(ziv.Step(other, 1, &zero, &kc, key, &dc, reinterpret_cast<uint8_t*>(&datum)), 0);
        EXPECT_EQ(Value8(key), base + 5000);
        EXPECT_EQ(datum, static_cast<uint32_t>(base + 5000));
        int32_t n = c.step;
        kc = 8;
        EXPECT_EQ(ziv.Step(other, 1, &n, &kc, key, nullptr, nullptr), 0);
        EXPECT_EQ(n, c.step);
        EXPECT_EQ(Value8(key), base + c.expected);
    }
    ziv.CruDelete(&other);
}

TEST_F(TreeTest, StepByZeroDeliversTheCurrentEntry) {
    for (uint64_t v = 10; v < 20; ++v) ASSERT_EQ(Insert(v), 0);
    const auto k = Key8(14);
    ASSERT_EQ(ziv.Search(slot, cursor, 8, k.data(), nullptr, 0), 0);
    int32_t n = 0;
    uint8_t key[8] = {};
    int32_t keyCap = 8;
    uint32_t datum = 0;
    int32_t dataCap = 4;
    EXPECT_EQ(ziv.Step(cursor, 1, &n, &keyCap, key, &dataCap, reinterpret_cast<uint8_t*>(&datum)), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(keyCap, 8);
    EXPECT_EQ(Value8(key), 14u);
    EXPECT_EQ(datum, 14u);
}

// An index file written by an earlier revision of this code: index "landed" (number 1, 8-byte
// keys, 4-byte data) got the keys 0 .. 1999 (big-endian in the last 4 bytes, datum the number)
// in a scattered order, then lost every multiple of 5.
TEST_F(ZivTest, AnIndexFileWrittenByAnEarlierRevisionStaysReadable) {
    std::filesystem::copy_file(std::string(RKV_TEST_DATA) + "/landed-objects.idx", path);
    uint16_t n = 0;
    ASSERT_EQ(OpenFile(&n), 0);
    ASSERT_EQ(n, 1);
    uint16_t k = 1;
    membdsc_t d;
    int16_t slot = -1;
    ASSERT_EQ(ziv.ImOpen(0, "landed", &k, &d, &slot, 50), 0);
    EXPECT_EQ(ziv.NumberOfEntries(slot), 1600u);
    IM* im = nullptr;
    ASSERT_EQ(ziv.IndexObject(slot, &im), 0);
    TreeReport report;
    CheckTree(im->desc, &report, true);
    ASSERT_EQ(report.all.size(), 1600u);
    mimcru_t* c = nullptr;
    ASSERT_EQ(ziv.CruCreate(&c, slot), 0);
    for (uint32_t v = 0; v < 2000; ++v) {
        const auto key = Key8(v);
        uint32_t datum = 0;
        int32_t keyCap = 8, dataCap = 4;
        uint8_t found[8];
        const int r = ziv.Search(slot, c, 8, key.data(), nullptr, 0);
        if (v % 5 == 0) {
            EXPECT_NE(r, 0) << v;
            continue;
        }
        ASSERT_EQ(r, 0) << v;
        int32_t zero = 0;
        ASSERT_EQ(ziv.Step(c, 1, &zero, &keyCap, found, &dataCap, reinterpret_cast<uint8_t*>(&datum)), 0);
        EXPECT_EQ(datum, v);
    }
    // Changed by this revision, and read back.
    const auto extra = Key8(5);
    const uint32_t five = 5;
    ASSERT_EQ(ziv.Insert(slot, c, 8, extra.data(), 4, reinterpret_cast<const uint8_t*>(&five)), 0);
    ziv.CruDelete(&c);
    ASSERT_EQ(ziv.Close(), 0);
    ASSERT_EQ(OpenFile(&n), 0);
    ASSERT_EQ(ziv.ImOpen(0, "landed", &k, &d, &slot, 50), 0);
    EXPECT_EQ(ziv.NumberOfEntries(slot), 1601u);
}

// A damaged node's variable key component whose length word announces more than the key holds is
// measured within the key's bytes. Each key lives in a block of exactly its own length, so a read
// past it is seen, and an equal pair still compares equal.
TEST(TreeKeyOrder, ADamagedVariableComponentIsMeasuredWithinTheKey) {
    OdTypeMgr types;
    filemgm_t file;
    file.mode = 1;
    file.typeMgr = &types;
    idxmgm_t index(2);
    index.desc = new membdsc_t[1]{VariableStringKey(types)};
    index.descCount = 1;
    index.file = &file;
    for (const OverlongKey& c : OverlongKeys()) {
        SCOPED_TRACE(c.what);
        index.desc[0].count = c.count;
        const auto n = static_cast<int>(c.key.size());
        const auto a = ExactCopy(c.key), b = ExactCopy(c.key);
        EXPECT_EQ(TM::CompareKeys(&index, n, a.get(), n, b.get()), 0);
    }
}

// A leaf whose stored key announces a first string far longer than the node: the key is measured
// within the node's bytes, a search for the key it held answers found or not found, and a scan
// walks the one entry and ends with the end-of-index code.
TEST_F(ZivTest, ALeafKeyWhoseLengthWordPointsPastTheNodeIsReadWithinTheNode) {
    ASSERT_EQ(CreateFile(), 0);
    membdsc_t d = VariableStringKey(types);
    d.count = 2;
    int16_t slot = -1;
    ASSERT_EQ(ziv.ImCreate("names", 498, 498, 0, 4, 1, &d, &slot, 50), 0);
    IM* im = nullptr;
    ASSERT_EQ(ziv.IndexObject(slot, &im), 0);
    mimcru_t* cursor = nullptr;
    ASSERT_EQ(ziv.CruCreate(&cursor, slot), 0);
    const OdString names[2] = {OdString("north"), OdString("lane")};
    uint8_t key[40] = {};
    const int32_t length = types.Store(OdT_STRING, key, names, ziv.File()->mode, 2);
    ASSERT_GT(length, 0);
    ASSERT_LE(length, 40);
    const uint8_t datum[4] = {1, 2, 3, 4};
    ASSERT_EQ(ziv.Insert(slot, cursor, length, key, 4, datum), 0);
    ASSERT_EQ(ziv.Search(slot, cursor, length, key, nullptr, 0), 0);
    const uint32_t leaf = cursor->im.tree.leaf;

    blkh_t* h = ziv.File()->dodo->handle;
    const uint32_t total = ziv.File()->recOverhead + im->desc->N;
    std::vector<uint8_t> buf(total);
    uint32_t read = 0;
    ASSERT_EQ(BlkCRead(h, leaf, total, buf.data(), &read, 0), 0);
    uint8_t* firstKey = buf.data() + ziv.File()->recOverhead + LEAF_HEADER;
    firstKey[0] = 0xFF;
    firstKey[1] = 0xFF;
    ASSERT_EQ(BlkCUpd(h, leaf, buf.data(), total, 0), 0);
    im->desc->reg.generation += 1;  // cached nodes are read again

    const int search = ziv.Search(slot, cursor, length, key, nullptr, 0);
    EXPECT_TRUE(search == 0 || search == IDX_ERR_NOT_FOUND) << search;
    uint8_t found[40] = {}, data[4] = {};
    int32_t keyCap = sizeof found, dataCap = sizeof data;
    int steps = 0;
    int r = ziv.First(slot, cursor, &keyCap, found, &dataCap, data);
    while (r == 0 && steps < 4) {
        ++steps;
        int32_t one = 1;
        keyCap = sizeof found;
        dataCap = sizeof data;
        r = ziv.Step(cursor, 1, &one, &keyCap, found, &dataCap, data);
    }
    EXPECT_EQ(r, IDX_AFTER_LAST);
    EXPECT_EQ(steps, 1);
    ziv.CruDelete(&cursor);
}

// The registry answers every look-up with the entry of that id, however the ids share the low
// bits its recent entries are kept by, through evictions and deletions; a peek answers only the
// object registered under the stamp, current and in use.
TEST(NodeRegistry, EntriesOfIdsSharingLowBitsStayApart) {
    RegistryOnlyIndex fixture(2);
    idxmgm_t& index = fixture.index;
    Reg& reg = index.reg;
    const uint32_t ids[] = {10, 10 + 64, 10 + 128};
    IndObj* nodes[3];
    for (int i = 0; i < 3; ++i) {
        nodes[i] = new IndObj(&index, 0);
        ASSERT_EQ(reg.Put(ids[i], REG_KIND_NODE, nodes[i]), 0);
    }
    void* obj = nullptr;
    for (int round = 0; round < 2; ++round) {
        for (int i = 2; i >= 0; --i) {
            ASSERT_EQ(reg.Get(ids[i], REG_KIND_NODE, &obj), 0);
            EXPECT_EQ(obj, nodes[i]);
            EXPECT_EQ(reg.Peek(ids[i], REG_KIND_NODE, nodes[i]->serial), nodes[i]);
            EXPECT_EQ(reg.UnGet(ids[i], REG_KIND_NODE), 1);
        }
    }
    // A wrong stamp, a wrong kind, an id never registered: nothing.
    EXPECT_EQ(reg.Peek(ids[0], REG_KIND_NODE, nodes[0]->serial + 1), nullptr);
    EXPECT_EQ(reg.Peek(ids[0], REG_KIND_DUP, nodes[0]->serial), nullptr);
    EXPECT_EQ(reg.Peek(10 + 192, REG_KIND_NODE, nodes[0]->serial), nullptr);
    // Unused (the cache keeps two), the first is evicted: a new object under its id is the one
    // found, not the destroyed one.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reg.UnGet(ids[i], REG_KIND_NODE), 0);
    EXPECT_EQ(reg.Peek(ids[1], REG_KIND_NODE, nodes[1]->serial), nullptr);  // not in use
    EXPECT_EQ(reg.Get(ids[0], REG_KIND_NODE, &obj), -1304);
    auto* fresh = new IndObj(&index, 0);
    ASSERT_EQ(reg.Put(ids[0], REG_KIND_NODE, fresh), 0);
    ASSERT_EQ(reg.Get(ids[0], REG_KIND_NODE, &obj), 0);
    EXPECT_EQ(obj, fresh);
    EXPECT_EQ(reg.UnGet(ids[0], REG_KIND_NODE), 1);
    // Deleted and taken over by the caller: gone for look-ups of its id, the others stay.
    ASSERT_EQ(reg.Delete(ids[0], REG_KIND_NODE, &obj), 0);
    EXPECT_EQ(obj, fresh);
    delete fresh;
    EXPECT_EQ(reg.Get(ids[0], REG_KIND_NODE, &obj), -1304);
    ASSERT_EQ(reg.Get(ids[2], REG_KIND_NODE, &obj), 0);
    EXPECT_EQ(obj, nodes[2]);
    // A stale entry is no answer to a peek.
    reg.generation += 1;
    EXPECT_EQ(reg.Peek(ids[2], REG_KIND_NODE, nodes[2]->serial), nullptr);
    EXPECT_EQ(reg.UnGet(ids[2], REG_KIND_NODE), 0);
}

// Thousands of entries registered, given back, taken over and deleted at random, with ids
// crowded into a narrow range and spread in large strides (so that they gather in runs of the
// registry's index): every look-up answers the model's object or none, also after the index
// grew and after deletions moved the entries behind a freed place.
TEST(NodeRegistry, LookUpsFollowAModelThroughGrowthAndDeletions) {
    RegistryOnlyIndex fixture(30000);
    idxmgm_t& index = fixture.index;
    Reg& reg = index.reg;
    std::mt19937 rng(31);
    std::map<uint32_t, IndObj*> model;
    auto randomId = [&] {
        switch (rng() % 3) {
            case 0: return 1 + static_cast<uint32_t>(rng() % 3000);
            case 1: return static_cast<uint32_t>(rng() % 64) << 20;
            default: return 0xFFFFFFFFu - static_cast<uint32_t>(rng() % 512) * 9;
        }
    };
    auto checkAll = [&](const char* when) {
        for (const auto& [id, node] : model) {
            void* obj = nullptr;
            ASSERT_EQ(reg.Get(id, REG_KIND_NODE, &obj), 0) << when << " id " << id;
            ASSERT_EQ(obj, node) << when << " id " << id;
            ASSERT_EQ(reg.UnGet(id, REG_KIND_NODE), 0);
            ASSERT_EQ(reg.SerialOf(id), node->serial);
        }
        EXPECT_EQ(reg.Count(), model.size()) << when;
    };
    for (int step = 0; step < 40000; ++step) {
        const uint32_t id = randomId();
        const auto at = model.find(id);
        void* obj = nullptr;
        if (at == model.end()) {
            ASSERT_EQ(reg.Get(id, REG_KIND_NODE, &obj), -1304) << "id " << id;
            EXPECT_EQ(reg.SerialOf(id), 0u);
            if (rng() % 4 != 0) {
                auto* node = new IndObj(&index, 0);
                ASSERT_EQ(reg.Put(id, REG_KIND_NODE, node), 0);
                ASSERT_EQ(reg.UnGet(id, REG_KIND_NODE), 0);  // unused, kept in the cache
                model[id] = node;
            }
        } else if (rng() % 2 == 0) {
            ASSERT_EQ(reg.Get(id, REG_KIND_NODE, &obj), 0);
            ASSERT_EQ(obj, at->second);
            ASSERT_EQ(reg.UnGet(id, REG_KIND_NODE, &obj), 0);  // taken over by the caller
            ASSERT_EQ(obj, at->second);
            delete at->second;
            model.erase(at);
        } else {
            ASSERT_EQ(reg.Delete(id, REG_KIND_NODE), 0);
            model.erase(at);
        }
        if (step % 10000 == 9999) checkAll("after a stretch of changes");
    }
    checkAll("at the end");
    reg.SetSize(0);
    EXPECT_EQ(reg.Count(), 0u);
}

// The node search answers the first position whose key is not below the searched one (and
// whether it equals it) for searched keys of every length, exactly as a walk comparing with
// TM::CompareKeys does, in leaves and inner nodes and for key descriptions compared as bytes
// or not (an extent's stored object identities, whose block word never counts, included); a
// hint gives the same answer wherever it points.
// A node stores each entry at the full key width and, in a leaf, the full data width: the key's
// and the datum's bytes, zeros behind a shorter key or datum, and nothing of the item's bytes
// behind them; the entries beside it move unchanged. Every width of the short copies, every
// length up to it, inserts at the front, the middle and the end, and replacements.
TEST(NodeEntries, HoldKeysAndDataOfEveryLengthPaddedWithZeros) {
    for (const uint8_t K : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 40}) {
        for (const uint8_t S : {1, 3, 4, 6, 8, 12, 20}) {
            for (const uint8_t level : {uint8_t{0}, uint8_t{1}}) {
                SCOPED_TRACE("key " + std::to_string(K) + ", data " + std::to_string(S) +
                             (level ? ", inner" : ", leaf"));
                filemgm_t file;
                file.mode = 1;
                file.clusterSize = 512;
                idxmgm_t index(2);
                index.desc = new membdsc_t[1]{ByteKey(K)};
                index.descCount = 1;
                index.file = &file;
                index.S = S;
                index.N = 8000;
                IndObj node(&index, level);
                ASSERT_NE(node.buffer, nullptr);
                const int width = K + (level ? 4 : S);
                std::vector<std::vector<uint8_t>> model;  // the entries' bytes in node order
                auto put = [&](int at, int serial, bool replace) {
                    KeyItem item;
                    std::memset(item.bytes, 0xAA, sizeof item.bytes);
                    item.keyLen = static_cast<uint8_t>(serial % (K + 1));
                    item.dataLen = static_cast<uint8_t>(serial % (S + 1));
                    item.child = 0x01020304u + static_cast<uint32_t>(serial);
                    std::vector<uint8_t> expect(static_cast<size_t>(width), 0);
                    for (int i = 0; i < item.keyLen; ++i)
                        item.bytes[i] = expect[i] = static_cast<uint8_t>(serial * 31 + i + 1);
                    if (level == 0) {
                        for (int i = 0; i < item.dataLen; ++i)
                            item.bytes[item.keyLen + i] = expect[K + i] =
                                static_cast<uint8_t>(serial * 17 + i + 101);
                    } else {
                        St32(expect.data() + K, item.child, file.mode);
                    }
                    if (replace) {
                        ASSERT_EQ(IO::PutItem(&node, at, &item), 0);
                        model[at] = expect;
                    } else {
                        ASSERT_EQ(IO::InsertItem(&node, at, &item, false), 0);
                        model.insert(model.begin() + at, expect);
                    }
                };
                if (level) {
                    // An inner node's first entry is its leftmost child alone.
                    KeyItem first;
                    ASSERT_EQ(IO::InsertItem(&node, 0, &first, false), 0);
                    model.emplace_back();
                }
                const int lowest = level ? 1 : 0;
                for (int serial = 0; serial < 2 * (K + S) + 6; ++serial) {
                    const int n = static_cast<int>(model.size()) - lowest;
                    const int at = lowest + (serial % 3 == 0 ? 0 : serial % 3 == 1 ? n : n / 2);
                    put(at, serial, false);
                    ASSERT_FALSE(HasFatalFailure());
                    if (serial % 5 == 4) put(lowest + n / 3, serial + 1000, true);
                    ASSERT_FALSE(HasFatalFailure());
                }
                ASSERT_EQ(node.count, model.size());
                for (int i = lowest; i < node.count; ++i) {
                    const uint8_t* at = IO::Locate(&node, i);
                    EXPECT_EQ(std::vector<uint8_t>(at, at + width), model[i]) << i;
                }
            }
        }
    }
}

TEST(NodeSearch, FindsTheLowerBoundForEveryKeyLength) {
    struct Case {
        const char* what;
        uint8_t length, count, flags;
        bool objId = false;
    } cases[] = {
        {"eight bytes", 8, 8, 0},
        {"eight bytes, three compared", 8, 3, 0},
        {"five bytes", 5, 5, 0},
        {"eight bytes, descending", 8, 8, MEMB_DESCENDING},
        {"object identities", 10, 1, 0, true},
    };
    for (const Case& c : cases) {
        for (uint8_t level : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(std::string(c.what) + (level ? ", inner" : ", leaf"));
            filemgm_t file;
            file.mode = 1;
            file.clusterSize = 512;
            idxmgm_t index(2);
            membdsc_t d = ByteKey(c.length);
            d.count = c.count;
            d.flags = c.flags;
            if (c.objId) {
                d.cmp = &OdObjId::Compare;
                d.type = OdT_OBJID;
            }
            index.desc = new membdsc_t[1]{d};
            index.descCount = 1;
            index.file = &file;
            index.S = 6;
            index.N = 2000;
            const int K = c.length;
            // Few distinct byte values: long common prefixes, high bits included.
            const uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
            std::mt19937 rng(K * 7 + c.count + level);
            auto randomKey = [&](int length) {
                std::vector<uint8_t> k(static_cast<size_t>(length));
                for (auto& b : k) b = values[rng() % 5];
                return k;
            };
            std::vector<std::vector<uint8_t>> keys;
            for (int i = 0; i < 60; ++i) keys.push_back(randomKey(K));
            auto less = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
                return TM::CompareKeys(&index, K, a.data(), K, b.data()) < 0;
            };
            std::sort(keys.begin(), keys.end(), less);
            keys.erase(std::unique(keys.begin(), keys.end(),
                                   [&](const auto& a, const auto& b) {
                                       return TM::CompareKeys(&index, K, a.data(), K, b.data()) ==
                                              0;
                                   }),
                       keys.end());
            IndObj node(&index, level);
            for (size_t i = 0; i < keys.size(); ++i) {
                KeyItem item;
                IO::SetItemKey(&item, K, keys[i].data());
                item.child = static_cast<uint32_t>(100 + i);
                ASSERT_EQ(IO::InsertItem(&node, static_cast<int>(i), &item, false), 0);
            }
            const int lo = level == 0 ? 0 : 1;
            for (int probe = 0; probe < 400; ++probe) {
                // Identities are mostly searched whole, as the extents search them, and with
                // a block word of their own.
                const int length =
                    c.objId && probe % 2 ? K : 1 + static_cast<int>(rng() % K);
                std::vector<uint8_t> key = probe % 3 == 0 && keys.size() > 1
                                               ? keys[rng() % keys.size()]
                                               : randomKey(K);
                if (c.objId) key[rng() % 4] = static_cast<uint8_t>(rng());
                key.resize(static_cast<size_t>(length));
                int want = lo;
                while (want < node.count &&
                       TM::CompareKeys(&index, K, IO::Locate(&node, want), length, key.data()) < 0)
                    ++want;
                const bool equal =
                    want < node.count &&
                    TM::CompareKeys(&index, K, IO::Locate(&node, want), length, key.data()) == 0;
                int got = -1;
                const int r = IO::Search(&node, length, key.data(), &got);
                ASSERT_EQ(got, want) << "length " << length;
                ASSERT_EQ(r, equal ? 0 : IDX_ERR_NOT_FOUND);
                const int hint = static_cast<int>(rng() % (node.count + 2)) - 1;
                ASSERT_EQ(IO::SearchFrom(&node, hint, length, key.data(), &got), r);
                ASSERT_EQ(got, want) << "hint " << hint;
            }
        }
    }
}

// Leaves fill and empty from either end, alternately from both and at random: neighbours take
// entries from each other in blocks, and every order leaves a sound tree with exactly the keys
// stored.
TEST_F(TreeTest, LeavesRebalanceInEveryInsertAndDeleteOrder) {
    constexpr uint64_t kKeys = 3000;
    auto order = [](const std::string& how, uint64_t base) {
        std::vector<uint64_t> v(kKeys);
        for (uint64_t i = 0; i < kKeys; ++i) v[i] = base + i;
        if (how == "descending") std::reverse(v.begin(), v.end());
        if (how == "both ends") {
            std::vector<uint64_t> w;
            for (uint64_t i = 0, j = kKeys - 1; i <= j && j < kKeys; ++i, --j) {
                w.push_back(base + i);
                if (i != j) w.push_back(base + j);
            }
            v = w;
        }
        if (how == "random") std::shuffle(v.begin(), v.end(), std::mt19937_64(base));
        return v;
    };
    const char* orders[] = {"ascending", "descending", "both ends", "random"};
    uint64_t base = 0;
    for (const char* in : orders) {
        for (const char* out : orders) {
            SCOPED_TRACE(std::string(in) + " in, " + out + " out");
            base += 10 * kKeys;
            std::set<uint64_t> model;
            for (uint64_t v : order(in, base)) {
                ASSERT_EQ(Insert(v, true), 0);
                model.insert(v);
            }
            TreeReport rep;
            CheckTree(im->desc, &rep, true);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(rep.all.size(), model.size());
            EXPECT_GT(rep.Fill(im->desc), 0.5);
            size_t i = 0;
            for (uint64_t v : model) ASSERT_EQ(Value8(rep.all[i++].data()), v);
            const auto gone = order(out, base);
            for (size_t j = 0; j < gone.size(); ++j) {
                ASSERT_EQ(Remove(gone[j], true), 0) << j;
                model.erase(gone[j]);
                if (j == gone.size() / 2) {
                    TreeReport half;
                    CheckTree(im->desc, &half, true);
                    ASSERT_FALSE(HasFatalFailure());
                    ASSERT_EQ(half.all.size(), model.size());
                    size_t k = 0;
                    for (uint64_t v : model) ASSERT_EQ(Value8(half.all[k++].data()), v);
                }
            }
            TreeReport empty;
            CheckTree(im->desc, &empty);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_EQ(empty.keys, 0u);
            EXPECT_EQ(im->entries, 0u);
        }
    }
}

// A step inside the cursor's leaf that lands on a key not beyond the cursor's (a node whose
// keys went out of order) reports a damaged node, forwards and backwards, and leaves the
// cursor where it was.
TEST_F(TreeTest, AStepWithinALeafOntoAKeyOutOfOrderReportsADamagedNode) {
    // The key after the cursor's entry goes below it and the one two before it above it; the
    // entry just before stays in order, so the cursor still finds its own.
    ASSERT_NO_FATAL_FAILURE(StandOn1010AndDamage({{1, 5}, {-2, 999999}}));
    int32_t kc = 8;
    uint8_t key[8];
    for (int32_t step : {1, -2}) {
        SCOPED_TRACE(step);
        int32_t n = step;
        EXPECT_EQ(ziv.Step(cursor, 1, &n, &kc, key, nullptr, nullptr), -1507);
        EXPECT_EQ(n, 0);
        int32_t len = 8;
        ASSERT_EQ(ziv.CruKey(cursor, &len, key), 0);
        EXPECT_EQ(Value8(key), 1010u);
    }
}

// A run of steps inside the cursor's leaf stops where a single step would: on the entry before
// a key out of order, with the damaged node reported, the entries before it delivered, and the
// cursor left on the last of them.
TEST_F(TreeTest, ARunOfStepsStopsBeforeAKeyOutOfOrder) {
    ASSERT_NO_FATAL_FAILURE(StandOn1010AndDamage({{4, 5}}));
    int32_t kc = 8;
    uint8_t key[8];
    struct Reached {
        std::vector<uint64_t> keys;
        std::vector<uint32_t> data;
    } reached;
    auto take = [](void* context, int32_t i, const uint8_t* k, int32_t kl, const uint8_t* d,
                   int32_t dl) {
        auto* out = static_cast<Reached*>(context);
        EXPECT_EQ(i, static_cast<int32_t>(out->keys.size()));
        EXPECT_EQ(kl, 8);
        EXPECT_EQ(dl, 4);
        uint32_t datum = 0;
        std::memcpy(&datum, d, 4);
        out->keys.push_back(Value8(k));
        out->data.push_back(datum);
    };
    int32_t made = 0, lastStep = 0;
    EXPECT_EQ(ziv.StepRun(cursor, 1, 10, take, &reached, made, lastStep), -1507);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(lastStep, 0);
    EXPECT_EQ(reached.keys, (std::vector<uint64_t>{1020, 1030, 1040}));
    EXPECT_EQ(reached.data, (std::vector<uint32_t>{1020, 1030, 1040}));
    int32_t len = 8;
    ASSERT_EQ(ziv.CruKey(cursor, &len, key), 0);
    EXPECT_EQ(Value8(key), 1040u);
    int32_t n = 1;
    EXPECT_EQ(ziv.Step(cursor, 1, &n, &kc, key, nullptr, nullptr), -1507);
}

// After an insert the cursor stands on the new entry, wherever it went (a leaf's start, middle
// or end, a leaf that splits, the tree's ends): its key is the new key, a step either way
// reaches the neighbours, and a delete through the cursor removes exactly that entry.
TEST_F(TreeTest, AnInsertLeavesTheCursorOnTheNewEntry) {
    std::set<uint64_t> model;
    for (uint64_t v = 1; v <= 2000; ++v) {
        ASSERT_EQ(Insert(v * 100), 0);
        model.insert(v * 100);
    }
    // Keys in the gaps, at both ends, then a run into one gap that splits its leaf.
    std::vector<uint64_t> added = {50, 150, 100050, 200050, 200150, 999999};
    for (uint64_t v = 1; v < 80; ++v) added.push_back(150000 + v);
    for (uint64_t v : added) {
        SCOPED_TRACE(v);
        ASSERT_EQ(Insert(v), 0);
        model.insert(v);
        uint8_t key[8];
        int32_t kc = 8;
        ASSERT_EQ(ziv.CruKey(cursor, &kc, key), 0);
        ASSERT_EQ(Value8(key), v);
        const auto at = model.find(v);
        int32_t one = 1;
        kc = 8;
        const int forward = ziv.Step(cursor, 1, &one, &kc, key, nullptr, nullptr);
        if (std::next(at) == model.end()) {
            EXPECT_EQ(forward, 1502);
        } else {
            ASSERT_EQ(forward, 0);
            EXPECT_EQ(Value8(key), *std::next(at));
        }
        int32_t back = forward == 0 ? -1 : 0;
        kc = 8;
        if (back != 0) {
            ASSERT_EQ(ziv.Step(cursor, 1, &back, &kc, key, nullptr, nullptr), 0);
        } else {
            const auto k = Key8(v);
            ASSERT_EQ(ziv.Search(slot, cursor, 8, k.data(), nullptr, 0), 0);
        }
        kc = 8;
        ASSERT_EQ(ziv.CruKey(cursor, &kc, key), 0);
        ASSERT_EQ(Value8(key), v);
    }
    // Each new key goes again through the cursor an insert left on it.
    for (uint64_t v : added) {
        SCOPED_TRACE(v);
        ASSERT_EQ(ziv.Insert(slot, cursor, 8, Key8(v + 1000000).data(), 0, nullptr), 0);
        ASSERT_EQ(ziv.Delete(cursor, 0), 0);
        const auto k = Key8(v);
        ASSERT_EQ(ziv.Search(slot, cursor, 8, k.data(), nullptr, 0), 0);
        ASSERT_EQ(ziv.Delete(cursor, 0), 0);
        model.erase(v);
    }
    TreeReport rep;
    CheckTree(im->desc, &rep, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(rep.all.size(), model.size());
    size_t i = 0;
    for (uint64_t v : model) ASSERT_EQ(Value8(rep.all[i++].data()), v);
}

// Keys of integers of one width (one, or two in a group as the service makes them) order exactly
// as the type's compare orders their values, in host and in swapped byte order, for every pair of
// lengths: cut values, which the type cannot compare, give the type's answer as well. Pending
// keys of a transaction and a node search's probe order the same way. values are the ones tried,
// each near by one either way; encode writes one in the mode's byte order.
namespace {
template <class Int, class Encode>
void ExpectIntegerKeysOrderAsTheTypeCompare(decltype(&LongCompare) compare, char type,
                                            const std::vector<Int>& values, Encode encode) {
    constexpr int W = sizeof(Int);
    membdsc_t value;
    value.cmp = compare;
    value.length = W;
    value.type = static_cast<uint8_t>(type);
    value.flags = 0;
    value.count = 1;
    membdsc_t group;
    group.type = static_cast<uint8_t>(MEMB_GROUP | static_cast<int>(type));
    group.length = 2 * W;
    group.flags = 3;
    group.count = 1;
    for (const uint8_t mode : {uint8_t{1}, uint8_t{2}}) {
        for (const bool compound : {false, true}) {
            SCOPED_TRACE(std::to_string(mode) + (compound ? " compound" : " single"));
            filemgm_t file;
            file.mode = mode;
            idxmgm_t index(2);
            index.file = &file;
            index.descCount = compound ? 3 : 1;
            index.desc = compound ? new membdsc_t[3]{group, value, value} : new membdsc_t[1]{value};
            const int K = compound ? 2 * W : W;
            const SortMembdsc sorter(nullptr, index.descCount, index.desc);
            std::mt19937_64 rng(mode * 2 + compound);
            auto typeOrder = [&](int l1, const uint8_t* a, int l2, const uint8_t* b) {
                int status = 0;
                return compare(static_cast<uint8_t>(mode | 0x80), l1, a, l2, b, 0x100, 1, status);
            };
            for (int i = 0; i < 3000; ++i) {
                uint8_t a[2 * W], b[2 * W];
                for (int part = 0; part < K / W; ++part) {
                    // Near a value, wrapping at the ends.
                    using U = std::make_unsigned_t<Int>;
                    const auto va = static_cast<Int>(
                        static_cast<U>(static_cast<U>(values[rng() % values.size()]) + rng() % 3 - 1));
                    const Int vb = rng() % 2 ? va : values[rng() % values.size()];
                    encode(va, mode, a + W * part);
                    encode(vb, mode, b + W * part);
                }
                // Every other pair whole (the keys a tree stores), the rest cut anywhere.
                const bool whole = i % 2 == 0;
                const int la = whole ? K : 1 + static_cast<int>(rng() % K);
                const int lb = whole ? K : 1 + static_cast<int>(rng() % K);
                int want = typeOrder(std::min(la, W), a, std::min(lb, W), b);
                if (compound && want == 0 && (la > W || lb > W)) {
                    // The second value: a key that holds none of it sorts first.
                    const int l1 = std::max(0, la - W), l2 = std::max(0, lb - W);
                    want = l1 == 0 || l2 == 0 ? (l1 > l2 ? 1 : -1)
                                              : typeOrder(l1, a + W, l2, b + W);
                }
                ASSERT_EQ(TM::CompareKeys(&index, la, a, lb, b), want) << la << " " << lb;
                // A node search's probe: stored keys of length la against the key b.
                ASSERT_EQ(odindex::KeyProbe(&index, la, lb, b)(a), want) << la << " " << lb;
                // A transaction's pending keys (host order) keep the same order.
                if (mode == 1) {
                    ASSERT_EQ(sorter.CompareKeys(la, a, lb, b), want) << la << " " << lb;
                }
            }
        }
    }
}
}  // namespace

TEST(TreeKeyOrder, Int64KeysOrderAsTheTypeCompare) {
    // Values near 0, the word boundary and both ends, with either sign.
    ExpectIntegerKeysOrderAsTheTypeCompare<int64_t>(
        Int64Compare, OdT_INT64,
        {0, 1, -1, 0xFFFFFFFFll, 0x100000000ll, -0x100000000ll, INT64_MAX, INT64_MIN, 0x7FFFFFFFll,
         -0x80000000ll},
        [](int64_t v, uint8_t mode, uint8_t* at) {
            // The low word, then the high word, each in the mode's byte order.
            const auto low = static_cast<uint32_t>(v);
            const auto high = static_cast<int32_t>(v >> 32);
            LongStore(at, &low, mode, 1);
            LongStore(at + 4, &high, mode, 1);
        });
}

// A member index on a long: its keys are compared as numbers, with the type's answer.
TEST(TreeKeyOrder, Int32KeysOrderAsTheTypeCompare) {
    // Values near 0, the byte boundaries and both ends, with either sign.
    ExpectIntegerKeysOrderAsTheTypeCompare<int32_t>(
        LongCompare, OdT_LONG, {0, 1, -1, 0xFF, 0x100, -0x100, 0xFFFF, INT32_MAX, INT32_MIN, 0x1000000},
        [](int32_t v, uint8_t mode, uint8_t* at) { LongStore(at, &v, mode, 1); });
}

// Keys of one stored object identity (an extent's key) order exactly as the identity type's
// compare orders them, with its answer: by the high word, then the low word, the block word
// never counting; a node search's probe gives the same answer, a transaction's pending keys the
// same order.
TEST(TreeKeyOrder, ObjectIdentityKeysOrderAsTheTypeCompare) {
    constexpr int K = 10;
    membdsc_t value;
    value.cmp = &OdObjId::Compare;
    value.length = K;
    value.type = OdT_OBJID;
    value.flags = 0;
    value.count = 1;
    filemgm_t file;
    idxmgm_t index(2);
    index.file = &file;
    index.descCount = 1;
    index.desc = new membdsc_t[1]{value};
    const SortMembdsc sorter(nullptr, index.descCount, index.desc);
    auto encode = [](uint32_t block, uint32_t low, uint16_t high, uint8_t* at) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(block >> (8 * i));
        for (int i = 0; i < 4; ++i) at[4 + i] = static_cast<uint8_t>(low >> (8 * i));
        at[8] = static_cast<uint8_t>(high);
        at[9] = static_cast<uint8_t>(high >> 8);
    };
    auto typeOrder = [](int l1, const uint8_t* a, int l2, const uint8_t* b) {
        int status = 0;
        return OdObjId::Compare(0x81, l1, a, l2, b, 0x100, 1, status);
    };
    // Pending keys answer the order alone.
    auto sign = [](int r) { return (r > 0) - (r < 0); };
    struct Case {
        const char* what;
        uint32_t blockA, lowA;
        uint16_t highA;
        uint32_t blockB, lowB;
        uint16_t highB;
    };
    const Case cases[] = {
        {"same identity, other blocks", 7, 100, 1, 9000, 100, 1},
        {"low word decides", 0, 99, 0, 0, 100, 0},
        {"low word's high byte decides", 5, 0x01000000, 0, 5, 0x00FFFFFF, 0},
        {"high word before low word", 0, 0xFFFFFFFF, 0, 0, 0, 1},
        {"high word's high byte", 0, 0, 0x0100, 0, 0, 0x00FF},
        {"both ends", 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t a[K], b[K];
        encode(c.blockA, c.lowA, c.highA, a);
        encode(c.blockB, c.lowB, c.highB, b);
        for (const auto& [x, y] : {std::pair<const uint8_t*, const uint8_t*>{a, b}, {b, a}}) {
            const int want = typeOrder(K, x, K, y);
            EXPECT_EQ(TM::CompareKeys(&index, K, x, K, y), want);
            EXPECT_EQ(odindex::KeyProbe(&index, K, K, y)(x), want);
            EXPECT_EQ(sorter.CompareKeys(K, x, K, y), sign(want));
        }
    }
    // Random identities near each other, whole (as a tree stores them); a key cut short is
    // left to the general walk, and a probe orders it as the walk does.
    std::mt19937 rng(11);
    for (int i = 0; i < 3000; ++i) {
        uint8_t a[K], b[K];
        const uint32_t low = rng();
        const auto high = static_cast<uint16_t>(rng() % 3);
        encode(rng(), low, high, a);
        encode(rng(), rng() % 2 ? low + rng() % 3 - 1 : rng(), rng() % 2 ? high : high + 1, b);
        const int want = typeOrder(K, a, K, b);
        ASSERT_EQ(TM::CompareKeys(&index, K, a, K, b), want);
        ASSERT_EQ(odindex::KeyProbe(&index, K, K, b)(a), want);
        ASSERT_EQ(sorter.CompareKeys(K, a, K, b), sign(want));
        const int la = 1 + static_cast<int>(rng() % K), lb = 1 + static_cast<int>(rng() % K);
        ASSERT_EQ(odindex::KeyProbe(&index, la, lb, b)(a), TM::CompareKeys(&index, la, a, lb, b))
            << la << " " << lb;
        ASSERT_EQ(sorter.CompareKeys(la, a, lb, b), sign(TM::CompareKeys(&index, la, a, lb, b)))
            << la << " " << lb;
    }
}

// The held nodes are written by the next write of the held after every way they come and go: a
// write that stops at a failure leaves the rest for the next one, a drop forgets them, a node held
// again after a write is written again, and a write with none held writes nothing.
namespace {
std::vector<void*> heldWrites;
void* heldFailsOn = nullptr;
int RecordHeldWrite(void* node) {
    if (node == heldFailsOn) return -1;
    heldWrites.push_back(node);
    return 0;
}
// The ids a write of the held announced ahead, each with the writes made when it was told.
std::vector<std::pair<uint32_t, std::size_t>> heldAhead;
void RecordHeldAhead(idxmgm_t*, uint32_t id) { heldAhead.emplace_back(id, heldWrites.size()); }
}  // namespace

TEST(NodeRegistry, HeldNodesAreWrittenByTheNextWrite) {
    struct Case {
        const char* what;
        std::vector<int> hold;       // nodes held before the first write
        int failOn;                  // the node the first write fails on, or -1
        bool drop;                   // the held are dropped after the first write
        std::vector<int> holdAgain;  // held again before the second write
        std::vector<int> first, second;
    } cases[] = {
        {"none held", {}, -1, false, {}, {}, {}},
        {"written once", {0, 1}, -1, false, {}, {0, 1}, {}},
        {"held twice, written once", {1, 1, 0}, -1, false, {}, {0, 1}, {}},
        {"a failure leaves the rest", {0, 1, 2}, 1, false, {}, {0}, {1, 2}},
        {"a failure on the last", {0, 2}, 2, false, {}, {0}, {2}},
        {"held again after the write", {0}, -1, false, {0, 2}, {0}, {0, 2}},
        {"dropped", {0, 1}, 1, true, {}, {0}, {}},
        {"dropped, then held again", {0, 1}, 0, true, {1}, {}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryOnlyIndex fixture(4);
        Reg& reg = fixture.index.reg;
        IndObj* nodes[3];
        for (int i = 0; i < 3; ++i) {
            nodes[i] = new IndObj(&fixture.index, 0);
            ASSERT_EQ(reg.Put(20u + i, REG_KIND_NODE, nodes[i]), 0);
        }
        auto holdAll = [&](const std::vector<int>& which) {
            for (int i : which) EXPECT_TRUE(reg.Hold(20u + i, reg.SerialOf(20u + i)));
        };
        auto written = [&](const std::vector<int>& which) {
            std::vector<void*> expected;
            for (int i : which) expected.push_back(nodes[i]);
            return expected;
        };
        holdAll(c.hold);
        heldWrites.clear();
        heldFailsOn = c.failOn >= 0 ? nodes[c.failOn] : nullptr;
        heldAhead.clear();
        EXPECT_EQ(reg.WriteHeld(&RecordHeldWrite, false, &RecordHeldAhead),
                  c.failOn >= 0 ? -1 : 0);
        EXPECT_EQ(heldWrites, written(c.first));
        // Before each write the next id to be written is told (a failed write is told of too,
        // and tells of the next one): the held ids in ascending order from the second on.
        std::vector<int> order = c.hold;
        std::sort(order.begin(), order.end());
        order.erase(std::unique(order.begin(), order.end()), order.end());
        const std::size_t tried = c.first.size() + (c.failOn >= 0 ? 1 : 0);
        std::vector<std::pair<uint32_t, std::size_t>> told;
        for (std::size_t k = 1; k < order.size() && k <= tried; ++k)
            told.emplace_back(20u + static_cast<uint32_t>(order[k]), k - 1);
        EXPECT_EQ(heldAhead, told);
        if (c.drop) reg.DropHeld();
        holdAll(c.holdAgain);
        heldWrites.clear();
        heldFailsOn = nullptr;
        EXPECT_EQ(reg.WriteHeld(&RecordHeldWrite), 0);
        EXPECT_EQ(heldWrites, written(c.second));
        EXPECT_EQ(reg.Held(), 0u);
        heldWrites.clear();
        EXPECT_EQ(reg.WriteHeld(&RecordHeldWrite), 0);
        EXPECT_TRUE(heldWrites.empty());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(reg.UnGet(20u + i, REG_KIND_NODE), 0);
    }
}

// A write that keeps what it wrote (its bytes were lent to the file's transaction) leaves every
// written node registered, whatever the cache's room, until the keep is returned; then each
// unused one goes as its last use would have gone. A node held again meanwhile stays held.
TEST(NodeRegistry, KeptNodesStayUntilReturned) {
    struct Case {
        const char* what;
        int16_t cacheSize;
        bool keep;
        bool holdAgain;         // node 1 is held again between the write and the return
        uint32_t afterWrite;    // nodes registered after the write
        uint32_t afterReturn;   // and after the return
        uint32_t afterRewrite;  // and after a write that keeps nothing
    } cases[] = {
        {"copied, no cache: the unused go at the write", 0, false, false, 1, 1, 1},
        {"kept, no cache: the unused go at the return", 0, true, false, 3, 1, 1},
        {"copied, room for one", 1, false, false, 2, 2, 2},
        {"kept, room for one", 1, true, false, 3, 2, 2},
        {"kept and held again: the held one stays", 0, true, true, 3, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryOnlyIndex fixture(c.cacheSize);
        Reg& reg = fixture.index.reg;
        for (uint32_t i = 0; i < 3; ++i) {
            ASSERT_EQ(reg.Put(20 + i, REG_KIND_NODE, new IndObj(&fixture.index, 0)), 0);
            EXPECT_TRUE(reg.Hold(20 + i, reg.SerialOf(20 + i)));
        }
        // Node 0 stays in use; 1 and 2 are unused, kept only by their hold.
        EXPECT_EQ(reg.UnGet(21, REG_KIND_NODE), 0);
        EXPECT_EQ(reg.UnGet(22, REG_KIND_NODE), 0);
        heldWrites.clear();
        heldFailsOn = nullptr;
        EXPECT_EQ(reg.WriteHeld(&RecordHeldWrite, c.keep), 0);
        EXPECT_EQ(heldWrites.size(), 3u);
        EXPECT_EQ(reg.Count(), c.afterWrite);
        if (c.holdAgain) {
            EXPECT_TRUE(reg.Hold(21, reg.SerialOf(21)));
        }
        reg.ReturnKept();
        EXPECT_EQ(reg.Count(), c.afterReturn);
        heldWrites.clear();
        EXPECT_EQ(reg.WriteHeld(&RecordHeldWrite), 0);
        EXPECT_EQ(heldWrites.size(), c.holdAgain ? 1u : 0u);
        EXPECT_EQ(reg.Count(), c.afterRewrite);
        EXPECT_EQ(reg.Held(), 0u);
        EXPECT_EQ(reg.UnGet(20, REG_KIND_NODE), 0);
    }
}

// A visit (no use taken) leaves the registry as a use taken and given back leaves it: the same
// entries cached in the same order, so the same ones evicted later. Two registries run the same
// random uses, one visiting with Get and UnGet, the other with Visit (and, where Visit answers
// nothing, Get and UnGet, as a descent then loads the node).
TEST(NodeRegistry, AVisitKeepsTheCacheAsAUseTakenAndGivenBack) {
    constexpr uint32_t kIds = 8;
    RegistryOnlyIndex a(3), b(3);
    Reg& used = a.index.reg;
    Reg& visited = b.index.reg;
    IndObj* objectsOfB[kIds + 1] = {};
    int uses[kIds + 1] = {};
    std::mt19937 rng(77);
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE(step);
        const uint32_t id = 1 + rng() % kIds;
        const bool present = used.SerialOf(id) != 0;
        ASSERT_EQ(present, visited.SerialOf(id) != 0);
        const unsigned what = rng() % 16;
        void* oa = nullptr;
        void* ob = nullptr;
        if (what == 0) {
            used.generation += 1;
            visited.generation += 1;
        } else if (!present) {
            ASSERT_EQ(uses[id], 0);
            ASSERT_EQ(used.Put(id, REG_KIND_NODE, new IndObj(&a.index, 0)), 0);
            objectsOfB[id] = new IndObj(&b.index, 0);
            ASSERT_EQ(visited.Put(id, REG_KIND_NODE, objectsOfB[id]), 0);
            uses[id] = 1;
        } else if (uses[id] > 0 && what < 8) {
            ASSERT_EQ(used.UnGet(id, REG_KIND_NODE), uses[id] - 1);
            ASSERT_EQ(visited.UnGet(id, REG_KIND_NODE), uses[id] - 1);
            --uses[id];
        } else if (what < 10) {
            // A use kept (a stale one read again as current).
            const int ra = used.Get(id, REG_KIND_NODE, &oa);
            ASSERT_EQ(visited.Get(id, REG_KIND_NODE, &ob), ra);
            if (ra == IDX_REG_STALE) {
                ASSERT_EQ(used.Refresh(id, REG_KIND_NODE, oa), 0);
                ASSERT_EQ(visited.Refresh(id, REG_KIND_NODE, ob), 0);
            }
            ++uses[id];
        } else {
            const int ra = used.Get(id, REG_KIND_NODE, &oa);
            if (ra == IDX_REG_STALE) {
                ASSERT_EQ(used.Refresh(id, REG_KIND_NODE, oa), 0);
            }
            used.UnGet(id, REG_KIND_NODE);
            void* seen = visited.Visit(id, REG_KIND_NODE);
            if (ra == 0) {
                EXPECT_EQ(seen, objectsOfB[id]);
            } else {
                EXPECT_EQ(seen, nullptr);
                ASSERT_EQ(visited.Get(id, REG_KIND_NODE, &ob), ra);
                if (ra == IDX_REG_STALE) {
                    ASSERT_EQ(visited.Refresh(id, REG_KIND_NODE, ob), 0);
                }
                visited.UnGet(id, REG_KIND_NODE);
            }
            // Of another kind: nothing.
            EXPECT_EQ(visited.Visit(id, REG_KIND_DUP), nullptr);
        }
        ASSERT_EQ(used.Count(), visited.Count());
        ASSERT_EQ(used.Released(), visited.Released());
        for (uint32_t i = 1; i <= kIds; ++i) {
            ASSERT_EQ(used.SerialOf(i) != 0, visited.SerialOf(i) != 0) << i;
            if (visited.SerialOf(i) == 0) uses[i] = 0;
        }
    }
    EXPECT_EQ(visited.Visit(kIds + 1, REG_KIND_NODE), nullptr);
}

// Descents visit inner nodes without taking a use, whatever the cache: with none, one or two
// unused nodes kept, a deep tree of small nodes takes random inserts, searches and deletes
// against a model, its invariants checked along the way (the sanitizer build catches a node
// visited after it was destroyed).
TEST_F(ZivTest, DescentsThroughSmallCachesFollowAModel) {
    ASSERT_EQ(CreateFile(), 0);
    for (const int16_t cacheSize : {int16_t{0}, int16_t{1}, int16_t{2}, int16_t{50}}) {
        SCOPED_TRACE(cacheSize);
        int16_t slot = -1;
        IM* im = nullptr;
        mimcru_t* cursor = nullptr;
        ASSERT_NO_FATAL_FAILURE(
            NewIndex8("small" + std::to_string(cacheSize), cacheSize, &slot, &im, &cursor));
        std::mt19937_64 rng(static_cast<uint64_t>(cacheSize) + 5);
        std::set<uint64_t> model;
        // Four levels: a node visited below one that was loaded with a use.
        for (uint64_t i = 0; i < 80000; ++i) {
            const uint64_t v = (i * 0x9E3779B97F4A7C15ull) >> 44;  // scattered over 20 bits
            const auto k = Key8(v);
            const uint32_t d = static_cast<uint32_t>(v);
            if (model.insert(v).second) {
                ASSERT_EQ(ziv.Insert(slot, cursor, 8, k.data(), 4,
                                     reinterpret_cast<const uint8_t*>(&d)), 0) << v;
            }
        }
        for (int step = 0; step < 12000; ++step) {
            // Half of them keys that are there.
            const uint64_t v = step % 2 ? (uint64_t{rng() % 80000} * 0x9E3779B97F4A7C15ull) >> 44
                                        : rng() % (uint64_t{1} << 20);
            const auto k = Key8(v);
            const bool there = model.count(v) != 0;
            const uint32_t d = static_cast<uint32_t>(v);
            const int r = ziv.Search(slot, cursor, 8, k.data(), nullptr, 0);
            ASSERT_EQ(r, there ? 0 : IDX_ERR_NOT_FOUND) << v;
            if (there && rng() % 3 == 0) {
                ASSERT_EQ(ziv.Delete(cursor, 0), 0) << v;
                model.erase(v);
            } else if (!there) {
                ASSERT_EQ(ziv.Insert(slot, cursor, 8, k.data(), 4,
                                     reinterpret_cast<const uint8_t*>(&d)), 0) << v;
                model.insert(v);
            }
            if (step % 3000 == 2999) {
                TreeReport rep;
                CheckTree(im->desc, &rep);
                ASSERT_FALSE(HasFatalFailure());
                ASSERT_EQ(rep.keys, model.size());
                EXPECT_GE(rep.rootLevel, 3);
            }
        }
        ziv.CruDelete(&cursor);
    }
    EXPECT_EQ(ziv.Close(), 0);
}

// Keys that arrive behind the tree's last key (as a transaction's new objects reach the extents)
// are searched and inserted through the remembered last leaf; every answer and the cursor left
// behind are those of a descent: searches behind, at and before the last key, after splits of
// the last leaf, deletions of its last key and inserts elsewhere, with caches of every size, for
// keys of bytes and for stored object identities (the extents' keys, whose block word does not
// count in the order).
// Runs of searches by stored identity go through the leaf the last descent ended on (the
// remembered searched leaf) while no node changed, a cursor that still holds that leaf passing
// its use on; so do searches of whole keys of other indexes (8-byte keys here) that the cursor's
// unchanged leaf holds or that sort between two of its entries. Every answer, and the entry a
// step from where the search left the cursor reaches, must be the full descent's, also right
// after a change of the remembered leaf, a split, a key removed at its ends and a stale registry.
TEST_F(ZivTest, SearchesThroughTheLastSearchedLeafFollowAModel) {
    ASSERT_EQ(CreateFile(), 0);
    for (const bool identities : {true, false})
    for (const int16_t cacheSize : {int16_t{0}, int16_t{2}, int16_t{8000}}) {
        SCOPED_TRACE(std::to_string(cacheSize) + (identities ? " identities" : " bytes"));
        const std::string name = (identities ? "searched" : "searched8") + std::to_string(cacheSize);
        int16_t slot = -1;
        IM* im = nullptr;
        mimcru_t* cursor = nullptr;
        const SearchKeys keys{identities};
        ASSERT_NO_FATAL_FAILURE(NewSearchIndex(ziv, keys, name, cacheSize, &slot, &im, &cursor));
        const int K = keys.Length();
        auto keyOf = [&](uint64_t v) { return keys.Of(v); };
        auto valueOf = [&](const uint8_t* k) { return keys.ValueOf(k); };
        std::set<uint64_t> model;
        auto insert = [&](uint64_t v) {
            const auto k = keyOf(v);
            const auto datum = static_cast<uint32_t>(v);
            ASSERT_EQ(ziv.Insert(slot, cursor, K, k.data(), 4,
                                 reinterpret_cast<const uint8_t*>(&datum)),
                      0) << v;
            model.insert(v);
        };
        auto erase = [&](uint64_t v) {
            const auto k = keyOf(v);
            ASSERT_EQ(ziv.Search(slot, cursor, K, k.data(), nullptr, 0), 0) << v;
            ASSERT_EQ(ziv.Delete(cursor, 0), 0) << v;
            model.erase(v);
        };
        // The search's answer and the entry a step of one from the cursor reaches, its datum too.
        auto expectSearch = [&](uint64_t v, int32_t step) {
            ASSERT_TRUE(SearchAnswersAsTheModel(ziv, slot, cursor, keyOf(v), model, v));
            const std::optional<uint64_t> want = ModelStepFrom(model, v, step);
            int32_t n = step, kc = K, dc = 4;
            uint8_t key[odindex::kObjIdKeyLength];
            uint32_t datum = 0;
            const int r = ziv.Step(cursor, 1, &n, &kc, key, &dc, reinterpret_cast<uint8_t*>(&datum));
            if (!want) {
                ASSERT_EQ(r, step < 0 ? 1501 : 1502) << v;
                return;
            }
            ASSERT_EQ(r, 0) << v;
            ASSERT_EQ(valueOf(key), *want) << v;
            ASSERT_EQ(datum, static_cast<uint32_t>(*want)) << v;
        };
        // Keys 10 apart, entered in a shuffled order so that leaves split anywhere.
        constexpr uint64_t kFirst = 1000000, kCount = 3000;
        std::vector<uint64_t> order;
        for (uint64_t i = 0; i < kCount; ++i) order.push_back(kFirst + 10 * i);
        std::mt19937 rng(static_cast<uint32_t>(cacheSize) + 11);
        std::shuffle(order.begin(), order.end(), rng);
        for (const uint64_t v : order) ASSERT_NO_FATAL_FAILURE(insert(v));
        const uint64_t end = kFirst + 10 * kCount;
        for (int round = 0; round < 4; ++round) {
            // Rising runs of stored keys, missing ones beside them, before the first key and
            // behind the last, with changes between.
            for (uint64_t v = kFirst - 20 + round; v < end + 20; v += 7) {
                ASSERT_NO_FATAL_FAILURE(expectSearch(v, (v / 7) % 2 ? 1 : -1));
                const uint32_t pick = rng() % 61;
                if (pick == 0 && model.count(v + 1) == 0) {
                    ASSERT_NO_FATAL_FAILURE(insert(v + 1));  // into the leaf just searched
                } else if (pick == 1 && !model.empty()) {
                    // A key near the search goes, which may be an end of the leaf just searched.
                    auto at = model.lower_bound(v);
                    if (at == model.end()) --at;
                    ASSERT_NO_FATAL_FAILURE(erase(*at));
                } else if (pick == 2) {
                    im->desc->reg.generation += 1;  // every node held goes stale
                } else if (pick == 3) {
                    // A run of inserts that splits the leaf just searched.
                    for (uint64_t w = v + 2; w < v + 60; w += 3) {
                        if (model.count(w) == 0) {
                            ASSERT_NO_FATAL_FAILURE(insert(w));
                        }
                    }
                }
                ASSERT_NO_FATAL_FAILURE(expectSearch(v, 1));
            }
            // Runs of searches alone, so that the cursor still holds the leaf of the last one,
            // each few followed by a step from where the search left the cursor.
            for (uint64_t v = kFirst - 10 + round; v < end + 10; v += 3) {
                const auto k = keyOf(v);
                ASSERT_EQ(ziv.Search(slot, cursor, K, k.data(), nullptr, 0),
                          model.count(v) ? 0 : IDX_ERR_NOT_FOUND) << v;
                if (v % 5 == 0) {
                    ASSERT_NO_FATAL_FAILURE(expectSearch(v, v % 2 ? 1 : -1));
                }
            }
            // Falling runs: each key is the first or last of its leaf for some searches.
            for (auto it = model.rbegin(); it != model.rend(); std::advance(it, 3)) {
                ASSERT_NO_FATAL_FAILURE(expectSearch(*it, -1));
                ASSERT_NO_FATAL_FAILURE(expectSearch(*it + 1, 1));
                if (std::distance(it, model.rend()) <= 3) break;
            }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectAWholeTreeOfTheModel(im->desc, model));
        ziv.CruDelete(&cursor);
    }
    EXPECT_EQ(ziv.Close(), 0);
}

TEST_F(ZivTest, SearchesBehindTheLastKeyFollowAModel) {
    ASSERT_EQ(CreateFile(), 0);
    for (const bool identities : {false, true})
    for (const int16_t cacheSize : {int16_t{0}, int16_t{2}, int16_t{8000}}) {
        SCOPED_TRACE(std::to_string(cacheSize) + (identities ? " identities" : " bytes"));
        const std::string name = (identities ? "ids" : "last") + std::to_string(cacheSize);
        int16_t slot = -1;
        IM* im = nullptr;
        mimcru_t* cursor = nullptr;
        const SearchKeys keys{identities};
        ASSERT_NO_FATAL_FAILURE(NewSearchIndex(ziv, keys, name, cacheSize, &slot, &im, &cursor));
        const int K = keys.Length();
        auto keyOf = [&](uint64_t v) { return keys.Of(v); };
        auto valueOf = [&](const uint8_t* k) { return keys.ValueOf(k); };
        std::set<uint64_t> model;
        auto insert = [&](uint64_t v) {
            const auto k = keyOf(v);
            const auto d = static_cast<uint32_t>(v);
            ASSERT_EQ(ziv.Insert(slot, cursor, K, k.data(), 4, reinterpret_cast<const uint8_t*>(&d)),
                      0) << v;
            model.insert(v);
        };
        // The search's answer, and the entry a step from where it left the cursor reaches.
        auto expectSearch = [&](uint64_t v, int32_t step) {
            ASSERT_TRUE(SearchAnswersAsTheModel(ziv, slot, cursor, keyOf(v), model, v));
            const std::optional<uint64_t> want = ModelStepFrom(model, v, step);
            int32_t n = step, kc = K;
            uint8_t key[10];
            const int r = ziv.Step(cursor, 1, &n, &kc, key, nullptr, nullptr);
            if (!want) {
                ASSERT_EQ(r, step < 0 ? 1501 : 1502) << v;
            } else {
                ASSERT_EQ(r, 0) << v;
                ASSERT_EQ(valueOf(key), *want) << v;
            }
        };
        std::mt19937 rng(static_cast<uint32_t>(cacheSize) + 3);
        uint64_t next = 1000000;
        for (int i = 0; i < 6000; ++i) {
            next += 10;
            // Probed before it is entered, as the kernel probes a new object.
            ASSERT_NO_FATAL_FAILURE(expectSearch(next, -1));
            ASSERT_NO_FATAL_FAILURE(insert(next));
            ASSERT_NO_FATAL_FAILURE(expectSearch(next, 1));
            ASSERT_NO_FATAL_FAILURE(expectSearch(next, -1));
            ASSERT_NO_FATAL_FAILURE(expectSearch(next + 5, -1));
            ASSERT_NO_FATAL_FAILURE(expectSearch(next + 5, 1));
            ASSERT_NO_FATAL_FAILURE(expectSearch(next - 5, 1));
            if (i % 97 == 96) {
                // The last key goes: searches behind it and behind the new last key.
                const auto k = keyOf(next);
                ASSERT_EQ(ziv.Search(slot, cursor, K, k.data(), nullptr, 0), 0);
                ASSERT_EQ(ziv.Delete(cursor, 0), 0);
                model.erase(next);
                ASSERT_NO_FATAL_FAILURE(expectSearch(next, -1));
                ASSERT_NO_FATAL_FAILURE(expectSearch(next - 5, -1));
                ASSERT_NO_FATAL_FAILURE(expectSearch(next + 1, 1));
            }
            if (i % 13 == 12) {
                // A key elsewhere, before the last leaf, and one behind the end by a jump.
                const uint64_t v = 1000000 + 1 + 10 * (rng() % static_cast<uint32_t>(i + 1));
                if (!model.count(v)) {
                    ASSERT_NO_FATAL_FAILURE(insert(v));
                }
                ASSERT_NO_FATAL_FAILURE(expectSearch(v, 1));
            }
        }
        // Keys in strides over the whole tree, as a member index's codes arrive (few of them
        // behind the last key, so the look behind it goes off), each searched before and after
        // it is entered, then rising keys behind the end again.
        for (uint64_t i = 0; i < 3000; ++i) {
            const uint64_t v = 1000000 + 3 + 10 * ((i * 7919) % 6000);
            ASSERT_NO_FATAL_FAILURE(expectSearch(v, i % 2 ? 1 : -1));
            if (!model.count(v)) {
                ASSERT_NO_FATAL_FAILURE(insert(v));
            }
            ASSERT_NO_FATAL_FAILURE(expectSearch(v, 1));
            if (i % 50 == 49) {
                next += 10;
                ASSERT_NO_FATAL_FAILURE(expectSearch(next, -1));
                ASSERT_NO_FATAL_FAILURE(insert(next));
                ASSERT_NO_FATAL_FAILURE(expectSearch(next + 1, -1));
            }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectAWholeTreeOfTheModel(im->desc, model));
        ziv.CruDelete(&cursor);
    }
    EXPECT_EQ(ziv.Close(), 0);
}

// A step by 0 in the duplicate mode delivers the entry under the cursor. Where the cursor
// stands on its one datum in its known leaf (a search, a step within the leaf), the entry is
// read where it lies; a copy of the cursor (CruCopy: the same place and duplicate cursor, the
// leaf not known) goes the general way through the tree's Get and the duplicate step. Both must
// answer alike -- result, key, datum, lengths, the duplicate cursor -- and move alike afterwards,
// from every place a cursor can be left in.
TEST_F(TreeTest, AStepByZeroInTheKnownLeafAnswersAsTheGeneralStep) {
    for (uint64_t v = 0; v < 600; ++v) ASSERT_EQ(Insert(v * 10), 0);
    mimcru_t* other = nullptr;
    ASSERT_EQ(ziv.CruCreate(&other, slot), 0);
    auto search = [&](uint64_t v) {
        const auto k = Key8(v);
        return ziv.Search(slot, cursor, 8, k.data(), nullptr, 0);
    };
    auto step = [&](int mode, int32_t by) {
        int32_t n = by, kc = 8, dc = 4;
        uint8_t key[8], data[4];
        return ziv.Step(cursor, mode, &n, &kc, key, &dc, data);
    };
    struct Case {
        const char* name;
        std::function<void()> place;
        int32_t keyCap = 8, dataCap = 4;
    };
    const std::vector<Case> cases = {
        {"search hit in a leaf", [&] { ASSERT_EQ(search(3000), 0); }},
        {"search hit, first key", [&] { ASSERT_EQ(search(0), 0); }},
        {"search hit, last key", [&] { ASSERT_EQ(search(5990), 0); }},
        {"search miss", [&] { ASSERT_NE(search(3005), 0); }},
        {"search behind the last key", [&] { ASSERT_NE(search(999999), 0); }},
        {"step within the leaf", [&] { ASSERT_EQ(search(3000), 0); ASSERT_EQ(step(1, 1), 0); }},
        {"step back over leaves", [&] { ASSERT_EQ(search(3000), 0); ASSERT_EQ(step(1, -250), 0); }},
        {"duplicate step forward", [&] { ASSERT_EQ(search(3000), 0); ASSERT_EQ(step(0, 1), 0); }},
        {"duplicate step past the last entry",
         [&] { ASSERT_EQ(search(5990), 0); EXPECT_NE(step(0, 1), 0); }},
        {"duplicate step before the first entry",
         [&] { ASSERT_EQ(search(0), 0); EXPECT_NE(step(0, -1), 0); }},
        {"first", [&] { ASSERT_EQ(ziv.First(slot, cursor, nullptr, nullptr, nullptr, nullptr), 0); }},
        {"last", [&] { ASSERT_EQ(ziv.Last(slot, cursor, nullptr, nullptr, nullptr, nullptr), 0); }},
        {"another key inserted after the search", [&] {
             ASSERT_EQ(search(3000), 0);
             const auto k = Key8(3001);
             const uint32_t d = 3001;
             ASSERT_EQ(ziv.Insert(slot, other, 8, k.data(), 4, reinterpret_cast<const uint8_t*>(&d)), 0);
         }},
        {"the entry deleted under the cursor",
         [&] { ASSERT_EQ(search(3010), 0); ASSERT_EQ(ziv.Delete(cursor, 0), 0); }},
        {"key room too small", [&] { ASSERT_EQ(search(3020), 0); }, 4, 4},
        {"no datum wanted", [&] { ASSERT_EQ(search(3030), 0); }, 8, 0},
        // Last, as it leaves the leaf damaged: the key behind the cursor's entry goes below it,
        // so the duplicate step onwards fails in the tree and leaves the duplicate cursor
        // behind its datum on an entry of the known leaf.
        {"duplicate step onto a damaged key", [&] {
             ASSERT_EQ(search(3040), 0);
             int r = 0, level = 0;
             IndObj* leaf = IO::Load(im->desc, cursor->im.tree.leaf, &level, &r);
             ASSERT_NE(leaf, nullptr);
             ASSERT_LT(cursor->im.tree.pos + 1, leaf->count);
             const auto low = Key8(5);
             std::memcpy(IO::Locate(leaf, cursor->im.tree.pos + 1), low.data(), 8);
             IO::Destruct(im->desc, leaf);
             EXPECT_EQ(step(0, 1), -1507);
             EXPECT_NE(cursor->im.dup.pos, 0);
         }},
    };
    struct Answer {
        int r = 0;
        int32_t n = -9, kc = 0, dc = 0;
        std::array<uint8_t, 8> key{};
        std::array<uint8_t, 4> data{};
        int16_t dupPos = 0;
        uint16_t dupCounter = 0;
        uint32_t dupNode = 0, dupFirst = 0;
        std::vector<uint8_t> dupDatum;
        bool operator==(const Answer&) const = default;
    };
    auto answer = [&](mimcru_t* c, int mode, int32_t by, int32_t keyCap, int32_t dataCap) {
        Answer a;
        a.n = by;
        a.kc = keyCap;
        a.dc = dataCap;
        a.r = ziv.Step(c, mode, &a.n, &a.kc, a.key.data(), &a.dc, a.data.data());
        a.dupPos = c->im.dup.pos;
        a.dupCounter = c->im.dup.counter;
        a.dupNode = c->im.dup.node;
        a.dupFirst = c->im.dup.first;
        a.dupDatum.assign(c->im.dup.datum, c->im.dup.datum + sizeof c->im.dup.datum);
        return a;
    };
    int known = 0;
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        ASSERT_NO_FATAL_FAILURE(one.place());
        ASSERT_EQ(ziv.CruCopy(other, cursor), 0);
        ASSERT_EQ(other->im.tree.node, nullptr);
        if (cursor->im.tree.node) ++known;
        const Answer fast = answer(cursor, 0, 0, one.keyCap, one.dataCap);
        const Answer general = answer(other, 0, 0, one.keyCap, one.dataCap);
        EXPECT_EQ(fast.r, general.r);
        EXPECT_EQ(fast.n, general.n);
        EXPECT_EQ(fast.kc, general.kc);
        EXPECT_EQ(fast.dc, general.dc);
        EXPECT_EQ(fast.key, general.key);
        EXPECT_EQ(fast.data, general.data);
        EXPECT_EQ(fast.dupPos, general.dupPos);
        EXPECT_EQ(fast.dupCounter, general.dupCounter);
        EXPECT_EQ(fast.dupNode, general.dupNode);
        EXPECT_EQ(fast.dupFirst, general.dupFirst);
        EXPECT_EQ(fast.dupDatum, general.dupDatum);
        // And from there on: the duplicate step onwards and back, the tree step back.
        for (auto [mode, by] : {std::pair{0, 1}, std::pair{0, -1}, std::pair{1, -1}, std::pair{0, 0}}) {
            SCOPED_TRACE(testing::Message() << "then mode " << mode << " by " << by);
            EXPECT_TRUE(answer(cursor, mode, by, 8, 4) == answer(other, mode, by, 8, 4));
        }
    }
    // The known-leaf places were reached (a search hit, a step within the leaf, ...).
    EXPECT_GE(known, 8);
    ziv.CruDelete(&other);
}

// Keys and data shorter than the index's widths are stored padded with zeros, whatever lies in
// the caller's buffers behind them, on every road of an insert: beside the cursor (keys in
// order), a new leaf at the tree's edge (a rebuild's packed build), the general descent, a first
// datum of a key with duplicate data and a later one in its chain. After each insert a step by 0
// delivers the new entry; at the end a walk delivers every entry once, in key order.
TEST_F(ZivTest, ShortKeysAndDataAreStoredPaddedWithZerosOnEveryRoadOfAnInsert) {
    constexpr int K = 12, D = 8, count = 300;
    const struct Case {
        const char* what;
        uint8_t flags;
        bool inKeyOrder, pack, rising;
    } cases[] = {
        {"general path, rising", 0, false, false, true},
        {"beside the cursor, rising", 0, true, false, true},
        {"beside the cursor, falling", 0, true, false, false},
        {"packed edge, rising", 0, true, true, true},
        {"packed edge, falling", 0, true, true, false},
        {"duplicates, general path", IDX_FLAG_DUPLICATES, false, false, true},
        {"duplicates, beside the cursor", IDX_FLAG_DUPLICATES, true, false, false},
    };
    ASSERT_EQ(CreateFile(), 0);
    int16_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ziv.File()->inKeyOrder = c.inKeyOrder;
        ziv.File()->packInKeyOrder = c.pack;
        int16_t slot = -1;
        const std::string name = "padded" + std::to_string(number++);
        ASSERT_EQ(NewIndex(name.c_str(), K, c.flags, D, &slot), 0);
        mimcru_t* cursor = nullptr;
        ASSERT_EQ(ziv.CruCreate(&cursor, slot), 0);
        std::map<std::vector<uint8_t>, std::set<std::vector<uint8_t>>> model;
        // second: a datum entered into the key's chain, after which the cursor is not asked.
        auto enter = [&](int i, int datumLength, uint8_t fill, bool second) {
            // The buffers are longer than what is entered and full behind it.
            uint8_t key[K + 8], datum[D + 8];
            std::memset(key, 0xEE, sizeof key);
            std::memset(datum, 0xDD, sizeof datum);
            const int keyLength = 4 + i % (K - 3);
            for (int j = 0; j < 4; ++j)  // i, most significant byte first
                key[j] = static_cast<uint8_t>(static_cast<uint32_t>(i) >> (24 - 8 * j));
            for (int j = 0; j < datumLength; ++j) datum[j] = static_cast<uint8_t>(fill + j);
            std::vector<uint8_t> storedKey(key, key + keyLength), storedDatum(datum, datum + datumLength);
            storedKey.resize(K, 0);
            storedDatum.resize(D, 0);
            ASSERT_EQ(ziv.Insert(slot, cursor, keyLength, key, datumLength, datum), 0) << i;
            model[storedKey].insert(storedDatum);
            if (second) return;
            // The duplicate cursor stands on the key's one datum, as a step by data would read it.
            EXPECT_EQ(std::vector<uint8_t>(cursor->im.dup.datum, cursor->im.dup.datum + D), storedDatum)
                << i;
            EXPECT_EQ(cursor->im.dup.node, 0u);
            EXPECT_EQ(cursor->im.dup.pos, 0);
            uint8_t gotKey[K], gotDatum[D];
            int32_t zero = 0, kc = K, dc = D;
            ASSERT_EQ(ziv.Step(cursor, 0, &zero, &kc, gotKey, &dc, gotDatum), 0) << i;
            ASSERT_EQ(kc, K);
            ASSERT_EQ(dc, D);
            EXPECT_EQ(std::vector<uint8_t>(gotKey, gotKey + K), storedKey) << i;
            EXPECT_EQ(std::vector<uint8_t>(gotDatum, gotDatum + D), storedDatum) << i;
        };
        for (int n = 0; n < count; ++n) {
            const int i = c.rising ? n : count - 1 - n;
            enter(i, 1 + i % D, static_cast<uint8_t>(i * 7 + 1), false);
            ASSERT_FALSE(HasFatalFailure());
            // A second datum of the key, into its chain (sorting behind the first).
            if ((c.flags & IDX_FLAG_DUPLICATES) && i % 3 == 0) enter(i, D - i % 4, 0xF0, true);
            ASSERT_FALSE(HasFatalFailure());
        }
        // The walk: keys in rising order, each key's data (in the chain's own order) as entered.
        std::map<std::vector<uint8_t>, std::set<std::vector<uint8_t>>> walked;
        std::vector<uint8_t> last;
        size_t entries = 0;
        uint8_t gotKey[K], gotDatum[D];
        int32_t kc = K, dc = D;
        int r = ziv.First(slot, cursor, &kc, gotKey, &dc, gotDatum);
        while (r == 0) {
            const std::vector<uint8_t> key(gotKey, gotKey + kc);
            EXPECT_LE(last, key);
            last = key;
            walked[key].emplace(gotDatum, gotDatum + dc);
            ++entries;
            int32_t one = 1;
            kc = K;
            dc = D;
            r = ziv.Step(cursor, 0, &one, &kc, gotKey, &dc, gotDatum);
        }
        EXPECT_EQ(r, 1502);
        size_t modelled = 0;
        for (const auto& entry : model) modelled += entry.second.size();
        EXPECT_EQ(entries, modelled);
        EXPECT_TRUE(walked == model);
        ziv.CruDelete(&cursor);
    }
    ziv.File()->inKeyOrder = true;
    ziv.File()->packInKeyOrder = false;
}
