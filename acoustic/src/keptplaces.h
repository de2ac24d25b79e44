#pragma once

// Where a kept result was put, found again by the values it was made of: a direct-mapped table of
// places, each noting six single-precision values (told apart by their bits: -0.0 and 0.0, or two NaNs
// of different bits, are different keys), the calculation it was noted in, and the slot of the result
// with the number of the fill that put the result there. The caller keeps the results and their fill
// numbers; a place found holds only while its slot still carries the fill noted.

#include <cstddef>
#include <cstdint>
#include <cstring>

template <size_t kPlaces>
class KeptPlaces {
    static_assert(kPlaces >= 2 && (kPlaces & (kPlaces - 1)) == 0, "a power of two places");

public:
    static constexpr int kKeyValues = 6;
    struct Place {
        float key[kKeyValues] = {};
        uint32_t calculation = 0;  // the number of the calculation it was noted in (0: none)
        uint32_t slot = 0;
        uint32_t fill = 0;
    };

    // The place of key; found is true where it holds key, noted in this calculation.
    Place& Find(const float (&key)[kKeyValues], uint32_t calculation, bool& found)
    {
        uint64_t words[kKeyValues / 2];
        std::memcpy(words, key, sizeof words);
        const uint64_t hash = words[0] * 0x9E3779B97F4A7C15ull ^ words[1] * 0xC2B2AE3D27D4EB4Full ^
                              words[2] * 0x165667B19E3779F9ull;
        Place& place = places[hash >> (64 - kShift)];
        found = place.calculation == calculation && std::memcmp(place.key, key, sizeof key) == 0;
        return place;
    }

    // Notes in place (from Find) that key of this calculation put its result in slot with fill.
    static void Note(Place& place, const float (&key)[kKeyValues], uint32_t calculation, uint32_t slot, uint32_t fill)
    {
        std::memcpy(place.key, key, sizeof key);
        place.calculation = calculation;
        place.slot = slot;
        place.fill = fill;
    }

private:
    static constexpr int kShift = __builtin_ctzll(kPlaces);
    Place places[kPlaces];
};
