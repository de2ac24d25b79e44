// Helpers of the block-file tests: a block file in a temporary directory and raw views of it.
#pragma once

#include <odstore/blkfile.h>

#include "storetest.h"

#include <string>
#include <vector>

// Gives each test one block file in a temporary directory, with its open handle in `h`. Create and
// Reopen set the handle, NewClusters adds records through it, and TearDown closes it if it is
// still set. RawHdAt takes record headers directly from the file's bytes, so that tests can check
// the stored form.
struct RawHd {
    uint32_t id, tail, length;
    uint8_t compressed, kind;
};

// The record header at block id in the file's bytes (format 1, little-endian).
inline RawHd RawHdAt(const std::vector<unsigned char>& f, uint32_t clusterSize, uint32_t id) {
    // Records start at twice the cluster size, but at least at 1024, and ids count from 1. With
    // cluster size 64, id 3 lies at 1024 + 2 * 64 = 1152.
    const std::size_t p = clusterSize > 512 ? clusterSize : 512;
    const std::size_t at = 2 * p + std::size_t{id - 1} * clusterSize;
    return {LE32(f, at), LE32(f, at + 4), LE32(f, at + 8), f[at + 12], f[at + 13]};
}

class BlkTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (h) {
            EXPECT_EQ(BlkClose(h), 0);
        }
    }
    int Create(uint32_t clusterSize = 64, uint32_t version = 3, uint16_t mode = 0x3,
               uint32_t options = 0, TransactionManager* tm = nullptr, uint16_t initial = 10) {
        BlkCreateParam* p = new BlkCreateParam();
        p->clusterSize = clusterSize;
        p->version = version;
        p->modeFlags = mode;
        p->options = options;
        p->initialSize = initial;
        const int r = BlkGen(&h, path.c_str(), p, tm);
        BlkFreeParam(nullptr, p);
        return r;
    }
    int Reopen(uint16_t mode = 0x3, uint32_t options = 0, TransactionManager* tm = nullptr) {
        if (h) {
            EXPECT_EQ(BlkClose(h), 0);
        }
        BlkOpenParam* p = new BlkOpenParam();
        p->modeFlags = mode;
        p->options = options;
        const int r = BlkOpen(&h, path.c_str(), p, tm);
        BlkFreeParam(nullptr, p);
        return r;
    }
    // A record occupying exactly n clusters (cluster size 64, 14-byte headers).
    uint32_t NewClusters(uint32_t n, unsigned char fill = 0x5A) {
        // The header takes 14 bytes of the first cluster: for n = 2, 114 data bytes make exactly
        // 128.
        std::vector<unsigned char> data(n * 64 - 14, fill);
        uint32_t id = 0;
        EXPECT_EQ(BlkNew(h, &id, data.data(), static_cast<uint32_t>(data.size()), 0), 0);
        return id;
    }
    std::vector<unsigned char> Bytes() const { return ReadAll(path); }

    // Must stay declared before `path`, whose initializer uses it.
    TempDir dir;
    std::string path = dir.File("objects.dat");
    blkh_t* h = nullptr;
};
