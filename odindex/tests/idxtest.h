// Shared helpers of the index tests: a temporary directory and an index file on a block file.
#pragma once

#include <gtest/gtest.h>

#include <odindex/ziv.h>

#include <odstore/blkfile.h>
#include <odstore/dodo.h>
#include <odtypes/odobjid.h>
#include <odtypes/odtypcmp.h>
#include <odtypes/odtypedefs.h>
#include <odtypes/odtypemgr.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

class IdxTempDir {
public:
    IdxTempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "odindex-XXXXXX").string();
        std::vector<char> buffer(templ.begin(), templ.end());
        buffer.push_back('\0');
        const char* made = ::mkdtemp(buffer.data());
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "";
    }
    ~IdxTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// An 8-byte key of a number, most significant byte first: keys order as their numbers.
inline std::vector<uint8_t> Key8(uint64_t v) {
    std::vector<uint8_t> k(8);
    for (int i = 7; i >= 0; --i) {
        k[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
    return k;
}

// A key of bytes compared unsigned, one descriptor.
inline membdsc_t ByteKey(uint8_t length) {
    membdsc_t d;
    d.cmp = ByteCompare;
    d.length = length;
    d.type = OdT_BYTE;
    d.flags = 0;
    d.count = length;
    return d;
}

// A key of one stored object identity (the extents' keys), one descriptor of ten bytes.
inline membdsc_t ObjIdKeyDesc() {
    membdsc_t d{};
    d.cmp = &OdObjId::Compare;
    d.length = 10;
    d.type = OdT_OBJID;
    d.count = 1;
    return d;
}

// An index without a file for tests of the node registry alone: one 8-byte key, 6-entry nodes,
// a registry cache of the given size.
struct RegistryOnlyIndex {
    filemgm_t file;
    idxmgm_t index;
    explicit RegistryOnlyIndex(int16_t cacheSize) : index(cacheSize) {
        file.mode = 1;
        index.desc = new membdsc_t[1]{ByteKey(8)};
        index.descCount = 1;
        index.file = &file;
        index.S = 6;
    }
};

// A variable string component of at most 40 bytes, as a key of names has.
inline membdsc_t VariableStringKey(const OdTypeMgr& types) {
    membdsc_t d;
    d.cmp = types.CmpFuncPtrGet(OdT_STRING);
    d.length = 40;
    d.type = OdT_STRING;
    d.flags = MEMB_VARIABLE;
    d.count = 1;
    return d;
}

// Keys of a variable string component whose length words announce more than the key holds (cut
// keys, damaged nodes, hostile bytes), with the number of strings the component holds.
struct OverlongKey {
    const char* what;
    std::vector<uint8_t> key;
    uint8_t count;
};
inline const std::vector<OverlongKey>& OverlongKeys() {
    static const std::vector<OverlongKey> keys = {
        {"three strings announced, one short one held", {1, 0, 1, 0}, 3},
        {"a length word past the end and nothing else", {200, 0}, 1},
        {"one byte of a length word", {7}, 1},
        {"a long string announced in four bytes", {0xFF, 0xFF, 1, 'a'}, 2},
    };
    return keys;
}

// The bytes in a block of exactly their length, so that a read past them is seen.
inline std::unique_ptr<uint8_t[]> ExactCopy(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

// Creates an index file of 16 clusters growing by 64 (access mode 0x3: read and write, shared).
inline int CreateIndexFile(ZIV& z, const std::string& path, OdTypeMgr* types, uint16_t mode = 0x3,
                           uint32_t clusterSize = 512, TransactionManager* tm = nullptr) {
    BlkCreateParam* p = new BlkCreateParam();
    p->clusterSize = clusterSize;
    p->modeFlags = mode;
    p->initialSize = 16;
    p->growSize = 64;
    const int r = z.Create(path.c_str(), p, types, tm);
    delete p;
    return r;
}

inline int OpenIndexFile(ZIV& z, const std::string& path, OdTypeMgr* types, uint16_t mode = 0x3,
                         uint16_t* n = nullptr, TransactionManager* tm = nullptr) {
    BlkOpenParam* p = new BlkOpenParam();
    p->modeFlags = mode;
    const int r = z.Open(path.c_str(), p, n, types, tm);
    delete p;
    return r;
}

// Every key and datum of index slot of 4-byte keys and 12-byte data (the key bytes, then the
// datum bytes), stepping with mode 0 through each key's data in order.
inline std::vector<std::vector<uint8_t>> KeyDatumRows(ZIV& ziv, int16_t slot, mimcru_t* cursor) {
    std::vector<std::vector<uint8_t>> out;
    uint8_t key[4], data[12];
    int32_t kc = 4, dc = 12;
    int r = ziv.First(slot, cursor, &kc, key, &dc, data);
    while (r == 0) {
        std::vector<uint8_t> row(key, key + 4);
        row.insert(row.end(), data, data + 12);
        out.push_back(row);
        int32_t one = 1;
        kc = 4;
        dc = 12;
        r = ziv.Step(cursor, 0, &one, &kc, key, &dc, data);
    }
    EXPECT_EQ(r, 1502);
    return out;
}

class ZivTest : public ::testing::Test {
protected:
    int CreateFile(uint32_t clusterSize = 512, TransactionManager* tm = nullptr) {
        return CreateIndexFile(ziv, path, &types, 0x3, clusterSize, tm);
    }
    int OpenFile(uint16_t* n = nullptr, TransactionManager* tm = nullptr) {
        return OpenIndexFile(ziv, path, &types, 0x3, n, tm);
    }
    // Opens the file under a manager, hooks it in and opens one index of one key descriptor.
    int OpenIndexUnder(TransactionManager* tm, uint16_t number, int16_t* slot) {
        uint16_t n = 0, k = 1;
        membdsc_t d;
        int r = OpenFile(&n, tm);
        if (r == 0) r = ziv.SetCallback(nullptr);
        if (r == 0) r = ziv.ImOpen(number, nullptr, &k, &d, slot, 10);
        return r;
    }
    int NewIndex(const char* name, uint8_t keyLength, uint8_t flags, uint8_t dataLength,
                 int16_t* slot, int16_t cache = 50, uint16_t nodeSize = 498) {
        membdsc_t d = ByteKey(keyLength);
        return ziv.ImCreate(name, nodeSize, 498, flags, dataLength, 1, &d, slot, cache);
    }
    // A new index of 8-byte keys and 4-byte data with a cache of cacheSize nodes, its index
    // object and a cursor (the caller deletes it).
    void NewIndex8(const std::string& name, int16_t cacheSize, int16_t* slot, IM** im,
                   mimcru_t** cursor) {
        ASSERT_EQ(NewIndex(name.c_str(), 8, 0, 4, slot, cacheSize), 0);
        ASSERT_EQ(ziv.IndexObject(*slot, im), 0);
        ASSERT_EQ(ziv.CruCreate(cursor, *slot), 0);
    }

    IdxTempDir dir;
    std::string path = dir.File("objects.idx");
    OdTypeMgr types{5};
    ZIV ziv;
};

// Walks a whole tree and checks its invariants: levels, key order inside and across nodes,
// separators bounding their subtrees, the leaf chain in both directions, node fill and the
// number of leaf entries.
struct TreeReport {
    uint32_t leaves = 0;
    uint32_t inner = 0;
    uint32_t keys = 0;
    uint64_t leafBytes = 0;
    // Share of the leaves' node images in use.
    double Fill(const idxmgm_t* index) const {
        return leaves ? double(leafBytes) / (double(leaves) * index->N) : 0.0;
    }
    int rootLevel = 0;
    std::vector<std::vector<uint8_t>> all;  // every key in leaf order (when collected)
};

inline void CheckTree(idxmgm_t* index, TreeReport* report, bool collect = false) {
    const int K = index->K();
    int r = 0, level = 0;
    IndObj* root = IO::Load(index, index->root, &level, &r);
    ASSERT_NE(root, nullptr) << r;
    report->rootLevel = root->level;
    ASSERT_GE(root->level, 1);
    std::vector<uint32_t> leafOrder;
    std::vector<uint8_t> lastKey;
    bool haveLast = false;
    // Depth-first walk with the bounds a subtree's keys must keep.
    struct Frame {
        uint32_t id;
        int level;
        std::vector<uint8_t> low;  // empty: none
        std::vector<uint8_t> high;
    };
    std::vector<Frame> stack;
    stack.push_back({index->root, root->level, {}, {}});
    IO::Destruct(index, root);
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        IndObj* node = IO::Load(index, f.id, &level, &r);
        ASSERT_NE(node, nullptr) << "node " << f.id << " r " << r;
        ASSERT_EQ(node->level, f.level);
        ASSERT_LE(node->used, index->N);
        const bool isRoot = f.id == index->root;
        // Only the root's single leaf may be empty; fill is summed for the caller.
        if (!isRoot && node->level > 0) {
            ASSERT_GE(node->count, 1) << "node " << f.id;
        }
        if (node->level == 0) report->leafBytes += node->used;
        if (node->level == 0) {
            ++report->leaves;
            leafOrder.push_back(f.id);
            for (int i = 0; i < node->count; ++i) {
                const uint8_t* key = IO::Locate(node, i);
                std::vector<uint8_t> k(key, key + K);
                if (haveLast) {
                    ASSERT_LT(TM::CompareKeys(index, K, lastKey.data(), K, key), 0);
                }
                if (!f.low.empty()) {
                    ASSERT_GE(TM::CompareKeys(index, K, key, K, f.low.data()), 0);
                }
                if (!f.high.empty()) {
                    ASSERT_LT(TM::CompareKeys(index, K, key, K, f.high.data()), 0);
                }
                lastKey = k;
                haveLast = true;
                ++report->keys;
                if (collect) report->all.push_back(k);
            }
        } else {
            ++report->inner;
            ASSERT_GE(node->count, 1);
            for (int i = node->count - 1; i >= 0; --i) {
                Frame child{IO::Child(node, i), node->level - 1, f.low, f.high};
                if (i >= 1) {
                    const uint8_t* sep = IO::Locate(node, i);
                    child.low.assign(sep, sep + K);
                    if (i >= 2) {
                        const uint8_t* prev = IO::Locate(node, i - 1);
                        ASSERT_LT(TM::CompareKeys(index, K, prev, K, sep), 0);
                    }

                }
                if (i + 1 < node->count) {
                    const uint8_t* next = IO::Locate(node, i + 1);
                    child.high.assign(next, next + K);
                }
                stack.push_back(child);
            }
        }
        IO::Destruct(index, node);
    }
    // The leaf chain runs through the leaves in tree order, both ways.
    for (size_t i = 0; i < leafOrder.size(); ++i) {
        IndObj* leaf = IO::Load(index, leafOrder[i], &level, &r);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->prev, i == 0 ? 0u : leafOrder[i - 1]);
        EXPECT_EQ(leaf->next, i + 1 == leafOrder.size() ? 0u : leafOrder[i + 1]);
        IO::Destruct(index, leaf);
    }
}
