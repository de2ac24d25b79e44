// Building an index from empty with keys in order (rising or falling) packed into full leaves (the file's
// packInKeyOrder switch of a rebuild session, TM::AppendLeaf): the tree differs in shape from the
// one the general insert path builds, and must answer every search, step and order the same,
// keep every invariant, and take later inserts and deletes as a tree of the general path does.

#include "idxtest.h"

#include <odindex/im.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>

namespace {

// Two indexes of one file with the same key and data: "packed" filled with the rebuild's
// switches on, "general" with them off; every change goes to both.
class PackedBuildTest : public ZivTest {
protected:
    void Make(uint8_t flags, uint16_t nodeSize) {
        ASSERT_EQ(CreateFile(), 0);
        for (int i = 0; i < 2; ++i) {
            // Duplicate data compare by their bytes 4 to 9: such an index gets 12-byte data.
            dataLength = (flags & 0x04) ? 12 : 4;
            ASSERT_EQ(NewIndex(i == 0 ? "packed" : "general", 8, flags, dataLength, &slots[i],
                               8000, nodeSize),
                      0);
            ASSERT_EQ(ziv.IndexObject(slots[i], &indexes[i]), 0);
            ASSERT_EQ(ziv.CruCreate(&cursors[i], slots[i]), 0);
        }
    }
    void TearDown() override {
        Switch(false);
        for (mimcru_t*& cursor : cursors)
            if (cursor) ziv.CruDelete(&cursor);
    }
    void Switch(bool on) {
        if (!ziv.File()) return;
        ziv.File()->inKeyOrder = on;
        ziv.File()->packInKeyOrder = on;
    }
    // Inserts into both; the answers must agree.
    int Insert(uint64_t v, uint32_t datum) {
        const auto k = Key8(v);
        uint8_t data[12] = {};
        std::memcpy(data, &datum, 4);
        std::memcpy(data + 4, &datum, 4);
        int answers[2];
        for (int i = 0; i < 2; ++i) {
            Switch(i == 0);
            answers[i] = ziv.Insert(slots[i], cursors[i], 8, k.data(), dataLength, data);
        }
        Switch(false);
        EXPECT_EQ(answers[0], answers[1]) << v;
        return answers[0];
    }
    // Leaf entries the packed tree's leaves hold at most.
    int LeafCapacity() const {
        const idxmgm_t* index = indexes[0]->desc;
        return (index->N - LEAF_HEADER) / IO::ItemSize(const_cast<idxmgm_t*>(index), 0);
    }
    // One step of cursor i (mode 0 by datum, 1 by key) with what it delivers.
    std::string StepOf(int i, int mode, int32_t n) {
        uint8_t key[16] = {}, data[16] = {};  // room for every key and datum of the tests
        int32_t kc = sizeof key, dc = sizeof data, made = n;
        const int r = ziv.Step(cursors[i], mode, &made, &kc, key, &dc, data);
        std::string out = std::to_string(r) + " n" + std::to_string(made);
        if (r == 0)
            out += " " + std::string(reinterpret_cast<char*>(key), kc) + "/" +
                   std::string(reinterpret_cast<char*>(data), dc);
        return out;
    }
    std::string SearchOf(int i, int keyLength, const uint8_t* key) {
        const int r = ziv.Search(slots[i], cursors[i], keyLength, key, nullptr, 0);
        return std::to_string(r) + " " + StepOf(i, 0, 0);
    }
    // Both trees keep every invariant and hold the same keys; every key, every gap between keys
    // and both ends answer searches alike, at full length and cut to fewer bytes; walks forward
    // and backward from each of them deliver the same entries; the entry counts agree.
    void ExpectSameAnswers(const std::map<uint64_t, int>& model) {
        TreeReport reports[2];
        for (int i = 0; i < 2; ++i) {
            CheckTree(indexes[i]->desc, &reports[i], true);
            ASSERT_FALSE(HasFatalFailure());
        }
        EXPECT_EQ(reports[0].all, reports[1].all);
        EXPECT_EQ(reports[0].keys, model.size());
        EXPECT_EQ(ziv.NumberOfEntries(slots[0]), ziv.NumberOfEntries(slots[1]));
        std::vector<uint64_t> probes = {0, 1, ~0ull};
        for (const auto& [v, n] : model) {
            probes.push_back(v);
            probes.push_back(v + 1);
            probes.push_back(v - 1);
        }
        int walk = 0;
        for (uint64_t v : probes) {
            const auto k = Key8(v);
            for (int cut : {8, 7, 6}) {
                const std::string a = SearchOf(0, cut, k.data());
                const std::string b = SearchOf(1, cut, k.data());
                ASSERT_EQ(a, b) << v << " cut " << cut;
            }
            if (++walk % 7 != 0) continue;
            for (int mode : {0, 1})
                for (int32_t n : {1, 1, 3, -1, -5, 17}) {
                    const std::string a = StepOf(0, mode, n);
                    const std::string b = StepOf(1, mode, n);
                    ASSERT_EQ(a, b) << v << " mode " << mode << " n " << n;
                }
        }
        for (bool first : {true, false}) {
            std::string answers[2];
            for (int i = 0; i < 2; ++i) {
                uint8_t key[16] = {}, data[16] = {};
                int32_t kc = sizeof key, dc = sizeof data;
                const int r = first ? ziv.First(slots[i], cursors[i], &kc, key, &dc, data)
                                    : ziv.Last(slots[i], cursors[i], &kc, key, &dc, data);
                answers[i] = std::to_string(r) + " " +
                             std::string(reinterpret_cast<char*>(key), r == 0 ? kc : 0) + "/" +
                             std::string(reinterpret_cast<char*>(data), r == 0 ? dc : 0);
            }
            ASSERT_EQ(answers[0], answers[1]);
            // The whole index in order, one entry a step, from each end.
            for (;;) {
                const std::string a = StepOf(0, 0, first ? 1 : -1);
                const std::string b = StepOf(1, 0, first ? 1 : -1);
                ASSERT_EQ(a, b);
                if (a.rfind("0 ", 0) != 0) break;
            }
        }
    }

    int16_t slots[2] = {-1, -1};
    IM* indexes[2] = {};
    mimcru_t* cursors[2] = {};
    uint8_t dataLength = 4;
};

struct BuildCase {
    const char* what;
    int leaves;    // keys as a count of full leaves, plus extra
    int extra;
    uint8_t flags;  // 0x04: duplicates
    uint16_t nodeSize;
};

}  // namespace

TEST_F(PackedBuildTest, KeysInOrderPackedIntoLeavesAnswerAsTheGeneralTree) {
    const BuildCase cases[] = {
        {"empty", 0, 0, 0, 498},
        {"one key", 0, 1, 0, 498},
        {"exactly one leaf", 1, 0, 0, 498},
        {"one more than a leaf", 1, 1, 0, 498},
        {"two leaves and one", 2, 1, 0, 498},
        {"many levels", 600, 3, 0, 128},
        {"duplicates, many levels", 300, 5, 0x04, 128},
    };
    for (size_t run = 0; run < 2 * std::size(cases); ++run) {
        const BuildCase& c = cases[run / 2];
        const bool falling = run % 2 == 1;
        SCOPED_TRACE(std::string(c.what) + (falling ? ", falling keys" : ", rising keys"));
        Make(c.flags, c.nodeSize);
        ASSERT_FALSE(HasFatalFailure());
        const int keys = c.leaves * LeafCapacity() + c.extra;
        std::map<uint64_t, int> model;
        for (int i = 0; i < keys; ++i) {
            const uint64_t v = 10 * static_cast<uint64_t>(falling ? keys - i : i + 1);
            ASSERT_EQ(Insert(v, static_cast<uint32_t>(i + 1)), 0) << v;
            model[v] = 1;
            if (c.flags & 0x04) {
                // Further data of some keys go to the key's duplicates; a key repeated with
                // its own datum is refused by both.
                if (i % 3 == 0) {
                    ASSERT_EQ(Insert(v, static_cast<uint32_t>(i + 1000000)), 0);
                }
                EXPECT_EQ(Insert(v, static_cast<uint32_t>(i + 1)), IDX_ERR_DATUM_EXISTS);
            }
        }
        if (!(c.flags & 0x04)) {
            // The rising keys filled the leaves to the end: the packed tree has as many leaves
            // as the keys need.
            TreeReport packed;
            CheckTree(indexes[0]->desc, &packed);
            ASSERT_FALSE(HasFatalFailure());
            const int capacity = LeafCapacity();
            EXPECT_EQ(packed.leaves, static_cast<uint32_t>(
                                         keys <= capacity ? 1 : (keys + capacity - 1) / capacity));
            // A key that is there is refused by both, the last one included.
            for (const auto& [v, n] : model) {
                EXPECT_EQ(Insert(v, 7), IDX_ERR_KEY_EXISTS) << v;
                if (v > 300) break;
            }
            if (!model.empty()) {
                EXPECT_EQ(Insert(model.rbegin()->first, 7), IDX_ERR_KEY_EXISTS);
            }
        }
        ExpectSameAnswers(model);
        ASSERT_FALSE(HasFatalFailure());
        // Keys into the gaps and below the first, deletes all over: both trees go on alike.
        for (uint64_t v = 5; v < 10 * static_cast<uint64_t>(keys) + 20; v += 37) {
            if (model.count(v)) continue;
            ASSERT_EQ(Insert(v, 3), 0) << v;
            model[v] = 1;
        }
        int removed = 0;
        for (auto it = model.begin(); it != model.end();) {
            if (++removed % 2 == 0) {
                ++it;
                continue;
            }
            const auto k = Key8(it->first);
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(ziv.Search(slots[i], cursors[i], 8, k.data(), nullptr, 0), 0);
                ASSERT_EQ(ziv.Delete(cursors[i], 3), 0) << it->first;
            }
            it = model.erase(it);
        }
        ExpectSameAnswers(model);
        ASSERT_FALSE(HasFatalFailure());
        for (mimcru_t*& cursor : cursors) ziv.CruDelete(&cursor);
        ASSERT_EQ(ziv.Close(), 0);
        std::filesystem::remove(path);
    }
}

// A search with a key cut short lands on the first stored key that begins with it, also where a
// separator of an inner node begins with it and earlier such keys lie in the leaf before.
TEST_F(PackedBuildTest, ACutKeyFindsTheFirstKeyItBeginsWith) {
    Make(0, 498);
    ASSERT_FALSE(HasFatalFailure());
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order == 0 ? "general tree" : "packed tree");
        const int i = order;
        Switch(order == 1);
        for (uint64_t v = 10; v <= 40000; v += 10) {
            const auto k = Key8(v);
            const uint32_t d = 1;
            ASSERT_EQ(ziv.Insert(slots[i], cursors[i], 8, k.data(), 4,
                                 reinterpret_cast<const uint8_t*>(&d)),
                      0);
        }
        Switch(false);
        for (uint64_t block = 0; block <= 40000 / 256; ++block) {
            const auto k = Key8(block << 8);
            const uint64_t first = (block * 256 + 9) / 10 * 10 == 0 ? 10 : (block * 256 + 9) / 10 * 10;
            ASSERT_EQ(ziv.Search(slots[i], cursors[i], 7, k.data(), nullptr, 0), 0) << block;
            uint8_t key[8] = {};
            int32_t kc = sizeof key, dc = 0, none = 0;
            ASSERT_EQ(ziv.Step(cursors[i], 0, &none, &kc, key, &dc, nullptr), 0);
            EXPECT_EQ(std::vector<uint8_t>(key, key + 8), Key8(first)) << block;
        }
    }
}
