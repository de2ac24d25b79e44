// The flat map of entity places against std::unordered_map: the same answers to every lookup after
// random insertions, overwrites and erasures, with few enough keys alive that the probe runs are
// long and wrap around the table's end, and with the null address among the keys.
#include <ui/entityplaces.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

struct Place {
    int32_t cell = 0;
    uint32_t position = 0;
};

void ExpectSame(FEntityPlaces<Place>& flat, const std::unordered_map<const void*, Place>& reference,
                const std::vector<const void*>& keys, const char* what) {
    ASSERT_EQ(flat.Size(), reference.size()) << what;
    for (const void* key : keys) {
        const auto found = reference.find(key);
        const Place* place = flat.Find(key);
        ASSERT_EQ(place != nullptr, found != reference.end()) << what << " key " << key;
        if (place == nullptr) continue;
        EXPECT_EQ(place->cell, found->second.cell) << what;
        EXPECT_EQ(place->position, found->second.position) << what;
    }
}

TEST(EntityPlaces, AnswersAsAnUnorderedMapDoesThroughInsertsOverwritesAndErasures) {
    static char block[1 << 20];
    struct Case {
        const char* what;
        std::size_t stride;  // between the addresses of the key universe
        std::size_t universe;
        std::size_t live;  // about how many keys are entered at once
    };
    const Case cases[] = {
        {"neighbours", 8, 64, 12},
        {"page apart", 4096, 200, 40},
        {"odd stride", 24, 3000, 900},
        {"one byte", 1, 100, 60},
    };
    for (const Case& c : cases) {
        std::vector<const void*> keys{nullptr};
        for (std::size_t i = 0; i < c.universe; ++i) keys.push_back(block + i * c.stride);
        FEntityPlaces<Place> flat;
        std::unordered_map<const void*, Place> reference;
        std::mt19937 random(static_cast<unsigned>(c.universe));
        for (int step = 0; step < 20000; ++step) {
            const void* key = keys[random() % keys.size()];
            const bool insert = reference.size() < c.live ? random() % 4 != 0 : random() % 4 == 0;
            if (insert) {
                const Place place{static_cast<int32_t>(random() % 7) - 1, static_cast<uint32_t>(step)};
                flat[key] = place;
                reference[key] = place;
            } else {
                EXPECT_EQ(flat.Erase(key), reference.erase(key) != 0) << c.what;
            }
            if (step % 97 == 0) ExpectSame(flat, reference, keys, c.what);
            if (step == 12345) {
                flat.Clear();
                reference.clear();
                flat.Reserve(c.live);
            }
        }
        ExpectSame(flat, reference, keys, c.what);
        // Emptied one key at a time.
        for (const void* key : keys) EXPECT_EQ(flat.Erase(key), reference.erase(key) != 0) << c.what;
        ExpectSame(flat, reference, keys, c.what);
    }
}

TEST(EntityPlaces, AKeyEnteredAgainAfterItsErasureGetsAFreshValue) {
    int a = 0, b = 0;
    FEntityPlaces<Place> flat;
    EXPECT_EQ(flat.Find(&a), nullptr);
    EXPECT_FALSE(flat.Erase(&a));
    flat[&a] = Place{3, 4};
    flat[&b].position = 9;
    EXPECT_TRUE(flat.Erase(&a));
    EXPECT_EQ(flat.Find(&a), nullptr);
    EXPECT_EQ(flat[&a].position, 0u);
    EXPECT_EQ(flat[&a].cell, 0);
    ASSERT_NE(flat.Find(&b), nullptr);
    EXPECT_EQ(flat.Find(&b)->position, 9u);
    EXPECT_EQ(flat.Size(), 2u);
}

}  // namespace
