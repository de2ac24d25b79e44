// The open-addressed counts by key the watch registry keeps per target, against a map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "odkeycounts_p.h"

namespace {

// After every step the table answers every key of the run (counted or not) as the map does.
void ExpectSame(const OdKeyCounts& table, const std::unordered_map<uint32_t, uint32_t>& model,
                const std::vector<uint32_t>& keys, size_t step) {
    ASSERT_EQ(table.Size(), model.size()) << step;
    for (uint32_t key : keys) {
        const auto found = model.find(key);
        ASSERT_EQ(table.Count(key), found == model.end() ? 0u : found->second)
            << "key " << key << " step " << step;
    }
}

TEST(KeyCountsTest, CountsAsAMapOfCountsWhateverTheOrderOfSteps) {
    struct Run {
        const char* name;
        std::vector<uint32_t> keys;
    };
    std::vector<uint32_t> rising, colliding, spread;
    for (uint32_t i = 0; i < 300; ++i) rising.push_back(i);  // key 0 among them
    // Keys whose top four bits of the multiplicative hash are all set: their home slots lie in
    // the last sixteenth of the table at every size, so their probe runs are long and wrap
    // around to the first slots.
    for (uint32_t k = 1; colliding.size() < 200; ++k)
        if ((k * 0x9E3779B1u) >> 28 == 15) colliding.push_back(k);
    std::mt19937 random(3);
    for (int i = 0; i < 200; ++i) spread.push_back(static_cast<uint32_t>(random()));
    spread.push_back(0xFFFFFFFFu);
    const Run runs[] = {{"rising", rising}, {"colliding", colliding}, {"spread", spread}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        OdKeyCounts table;
        std::unordered_map<uint32_t, uint32_t> model;
        std::vector<uint32_t> asked = run.keys;
        asked.push_back(12345678u);  // never counted
        // Fill (some keys twice), then take away in a shuffled order, with keys not counted and
        // keys counted again in between, until the table is empty.
        size_t step = 0;
        for (size_t i = 0; i < run.keys.size(); ++i) {
            for (int n = 0; n < (i % 3 == 0 ? 2 : 1); ++n) {
                table.Increment(run.keys[i]);
                ++model[run.keys[i]];
            }
            ExpectSame(table, model, asked, step++);
        }
        std::vector<uint32_t> order = run.keys;
        std::shuffle(order.begin(), order.end(), random);
        for (size_t i = 0; i < order.size(); ++i) {
            table.Decrement(12345678u);
            for (uint32_t key : {order[i], order[(i * 7) % order.size()]}) {
                table.Decrement(key);
                const auto found = model.find(key);
                if (found != model.end() && --found->second == 0) model.erase(found);
            }
            if (i % 5 == 0) {
                table.Increment(order[i / 2]);
                ++model[order[i / 2]];
            }
            ExpectSame(table, model, asked, step++);
        }
        for (const auto& [key, count] : std::unordered_map<uint32_t, uint32_t>(model))
            for (uint32_t n = 0; n < count; ++n) {
                table.Decrement(key);
                if (--model[key] == 0) model.erase(key);
            }
        ExpectSame(table, model, asked, step);
        EXPECT_EQ(table.Size(), 0u);
    }
}

TEST(KeyCountsTest, AnEmptyTableCountsNothingAndIgnoresDecrements) {
    OdKeyCounts table;
    EXPECT_EQ(table.Count(0), 0u);
    table.Decrement(0);
    table.Decrement(7);
    EXPECT_EQ(table.Size(), 0u);
    table.Increment(0);
    EXPECT_EQ(table.Count(0), 1u);
    table.Decrement(0);
    EXPECT_EQ(table.Count(0), 0u);
    table.Increment(0);
    EXPECT_EQ(table.Count(0), 1u);
}

}  // namespace
