// Allocation from the small free lists: a request takes the smallest listed area that holds it,
// whichever of the 63 lists that is, and the rest of a larger area goes back to its own list.

#include "blktest.h"

#include <map>
#include <set>
#include <vector>

namespace {

// The areas the free store should hold, by size in clusters: the model the allocations are
// checked against.
struct FreeAreas {
    std::map<uint32_t, std::set<uint32_t>> bySize;

    void Add(uint32_t size, uint32_t id) { bySize[size].insert(id); }
    // The area a request of n clusters takes (the lowest id of the smallest size that holds n),
    // its rest listed again; 0 when no area holds n.
    uint32_t Take(uint32_t n) {
        auto it = bySize.lower_bound(n);
        if (it == bySize.end()) return 0;
        const uint32_t size = it->first;
        const uint32_t id = *it->second.begin();
        it->second.erase(it->second.begin());
        if (it->second.empty()) bySize.erase(it);
        if (size > n) Add(size - n, id + n);
        return id;
    }
    uint32_t Clusters() const {
        uint32_t sum = 0;
        for (const auto& [size, ids] : bySize) sum += size * static_cast<uint32_t>(ids.size());
        return sum;
    }
    uint32_t Areas() const {
        uint32_t sum = 0;
        for (const auto& [size, ids] : bySize) sum += static_cast<uint32_t>(ids.size());
        return sum;
    }
};

// Releases areas of the given sizes (clusters of 64 bytes) into the free store of h, each kept
// apart from the next by a record in use, so that no two merge: the model of what it lists.
FreeAreas ReleaseAreas(blkh_t* h, const std::vector<uint32_t>& sizes) {
    auto make = [h](uint32_t n) {
        std::vector<unsigned char> data(n * 64 - 14, 0x5A);
        uint32_t id = 0;
        EXPECT_EQ(BlkNew(h, &id, data.data(), static_cast<uint32_t>(data.size()), 0), 0);
        return id;
    };
    std::vector<std::pair<uint32_t, uint32_t>> made;
    for (uint32_t size : sizes) {
        made.emplace_back(make(size), size);
        make(1);
    }
    FreeAreas model;
    for (const auto& [id, size] : made) {
        EXPECT_EQ(BlkDelet(h, id), 0);
        model.Add(size, id);
    }
    return model;
}

}  // namespace

TEST_F(BlkTest, RequestsTakeTheSmallestListedAreaThatHoldsThem) {
    // Host order and the byte-reversed storage format: the search tests the stored heads as
    // they are.
    for (const uint8_t format : {uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE("storage format " + std::to_string(format));
        if (h) {
            ASSERT_EQ(BlkClose(h), 0);
            h = nullptr;
        }
        path = dir.File("objects" + std::to_string(format) + ".dat");
        BlkCreateParam* p = new BlkCreateParam();
        p->clusterSize = 64;
        p->storageFormat = format;
        p->modeFlags = 0x3;
        ASSERT_EQ(BlkGen(&h, path.c_str(), p, nullptr), 0);
        BlkFreeParam(nullptr, p);
        ASSERT_EQ(BlkStorFmt(h), format);
        // Areas on both sides of every eight-list boundary and at the last small list.
        FreeAreas model =
            ReleaseAreas(h, {1, 2, 7, 8, 9, 16, 17, 24, 25, 31, 32, 33, 56, 57, 62, 63});
        ASSERT_EQ(h->freeClusters, model.Clusters());
        ASSERT_EQ(h->freeAreas, model.Areas());
        // Exact fits, fits that leave a rest (which is taken again later), requests that skip
        // many empty lists, and requests no area holds.
        const uint32_t requests[] = {63, 1, 33, 10, 8, 8, 2, 17, 30, 40, 61, 5, 64, 1, 1, 62, 9, 3, 26};
        for (uint32_t n : requests) {
            SCOPED_TRACE(n);
            const uint32_t end = h->highestUsed + 1;
            const uint32_t expected = model.Take(n);
            const uint32_t id = NewClusters(n);
            if (expected != 0) {
                EXPECT_EQ(id, expected);
            } else {
                EXPECT_EQ(id, end);  // from the end of the file
            }
            EXPECT_EQ(h->freeClusters, model.Clusters());
            EXPECT_EQ(h->freeAreas, model.Areas());
        }
        // The counters the handle keeps are the ones the file keeps.
        ASSERT_EQ(Reopen(), 0);
        EXPECT_EQ(h->freeClusters, model.Clusters());
        EXPECT_EQ(h->freeAreas, model.Areas());
        EXPECT_EQ(NewClusters(model.bySize.begin()->first), *model.bySize.begin()->second.begin());
    }
}

// Requests between listed areas near the last small lists: the search tests the heads in rounds
// of sixteen, the last round reaching back below the list it starts from, where a listed area
// too small for the request must not be taken.
TEST_F(BlkTest, RequestsAboveAListedAreaPassOverIt) {
    ASSERT_EQ(Create(), 0);
    FreeAreas model = ReleaseAreas(h, {47, 49, 62, 15, 17});
    const uint32_t requests[] = {50, 63, 48, 16, 47, 14, 13, 2, 1};
    for (uint32_t n : requests) {
        SCOPED_TRACE(n);
        const uint32_t end = h->highestUsed + 1;
        const uint32_t expected = model.Take(n);
        const uint32_t id = NewClusters(n);
        EXPECT_EQ(id, expected != 0 ? expected : end);
        EXPECT_EQ(h->freeClusters, model.Clusters());
        EXPECT_EQ(h->freeAreas, model.Areas());
    }
}
