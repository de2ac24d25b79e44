// The places of kept results found again by their six values: only by the very bits noted, in the
// calculation they were noted in, with the slot and fill noted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "keptplaces.h"

namespace {

using Places = KeptPlaces<256>;
using Key = float[Places::kKeyValues];

float WithBits(uint32_t bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t BitsOf(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A bend's values: lengths to either side, the path length and three angles; one of them +0.
const float kBend[Places::kKeyValues] = {12.5f, 31.25f, 43.75f, 3.0f, 0.0f, 2.5f};

TEST(AcousticKeptPlaces, FoundOnlyByTheBitsNotedInTheirCalculation)
{
    Places places;
    bool found = true;
    Places::Place& place = places.Find(kBend, 7, found);
    EXPECT_FALSE(found) << "an empty table holds nothing";
    Places::Note(place, kBend, 7, 411, 9);
    Places::Place& again = places.Find(kBend, 7, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(&again, &place);
    EXPECT_EQ(again.slot, 411u);
    EXPECT_EQ(again.fill, 9u);
    places.Find(kBend, 8, found);
    EXPECT_FALSE(found) << "another calculation";
    places.Find(kBend, 6, found);
    EXPECT_FALSE(found) << "another calculation";

    places.Find(kBend, 7, found);
    EXPECT_TRUE(found) << "looking again changes nothing";
}

// Each value changed alone, by its last bit either way, to the other zero, or to a NaN, is another
// key, also where the first key was noted in the place the other one is looked for.
TEST(AcousticKeptPlaces, AKeyOfOneValueChangedIsAnother)
{
    const std::vector<float (*)(float)> changes = {
        [](float v) { return std::nextafter(v, std::numeric_limits<float>::infinity()); },
        [](float v) { return std::nextafter(v, -std::numeric_limits<float>::infinity()); },
        [](float v) { return WithBits(BitsOf(v) ^ 0x80000000u); },
        [](float) { return std::numeric_limits<float>::quiet_NaN(); },
    };
    for (int k = 0; k < Places::kKeyValues; ++k)
        for (size_t c = 0; c < changes.size(); ++c) {
            Key other;
            std::memcpy(other, kBend, sizeof other);
            other[k] = changes[c](kBend[k]);
            Places places;
            bool found = true;
            Places::Place& place = places.Find(other, 7, found);
            Places::Note(place, kBend, 7, 411, 9);
            places.Find(other, 7, found);
            EXPECT_FALSE(found) << "value " << k << " change " << c;
        }
}

TEST(AcousticKeptPlaces, NaNsAreKeysByTheirBits)
{
    Places places;
    Key key;
    std::memcpy(key, kBend, sizeof key);
    key[3] = WithBits(0x7FC00001u);
    bool found = true;
    Places::Note(places.Find(key, 3, found), key, 3, 5, 1);
    places.Find(key, 3, found);
    EXPECT_TRUE(found) << "the same NaN bits";
    key[3] = WithBits(0x7FC00002u);
    places.Find(key, 3, found);
    EXPECT_FALSE(found) << "a NaN of other bits";
}

// Many keys noted one after the other (places taken again by later keys): a key found always gives
// back its own slot and fill, the last key noted is found, and so are most of the others.
TEST(AcousticKeptPlaces, AKeyFoundGivesItsOwnSlot)
{
    Places places;
    const int count = 200;
    auto keyOf = [](int i, Key& key) {
        std::memcpy(key, kBend, sizeof key);
        key[0] = 10.0f + 0.37f * static_cast<float>(i % 20);
        key[1] = 30.0f - 0.21f * static_cast<float>(i / 20);
        key[2] = key[0] + key[1];
    };
    bool found = false;
    for (int i = 0; i < count; ++i) {
        Key key;
        keyOf(i, key);
        Places::Note(places.Find(key, 1, found), key, 1, static_cast<uint32_t>(i), static_cast<uint32_t>(1000 + i));
    }
    int foundCount = 0;
    for (int i = 0; i < count; ++i) {
        Key key;
        keyOf(i, key);
        const Places::Place& place = places.Find(key, 1, found);
        if (!found)
            continue;
        ++foundCount;
        EXPECT_EQ(place.slot, static_cast<uint32_t>(i));
        EXPECT_EQ(place.fill, static_cast<uint32_t>(1000 + i));
    }
    Key last;
    keyOf(count - 1, last);
    places.Find(last, 1, found);
    EXPECT_TRUE(found);
    EXPECT_GT(foundCount, count / 2) << "the keys spread over the places";
}

}  // namespace
