// Counts by 32-bit key in one open-addressed array, for the watch registry's counts by target:
// a registration counts its target without a heap node, a look-up is a probe or two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class OdKeyCounts {
public:
    // Counts one more for the key.
    void Increment(uint32_t key) {
        if ((used + 1) * 2 > slots.size()) Grow();
        Slot& slot = slots[Find(key)];
        if (slot.count == 0) {
            slot.key = key;
            ++used;
        }
        ++slot.count;
    }

    // Counts one less for a counted key, which goes at 0; a key not counted is left alone.
    void Decrement(uint32_t key) {
        if (used == 0) return;
        std::size_t i = Find(key);
        if (slots[i].count == 0 || --slots[i].count != 0) return;
        --used;
        // Backward shift: every later element of the probe run that may sit in the freed slot
        // moves there, so that no run has a hole before an element of it.
        const std::size_t mask = slots.size() - 1;
        for (std::size_t j = (i + 1) & mask; slots[j].count != 0; j = (j + 1) & mask) {
            const std::size_t home = Home(slots[j].key);
            // home lies cyclically in (i, j]: the element stays.
            const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (stays) continue;
            slots[i] = slots[j];
            slots[j].count = 0;
            i = j;
        }
    }

    uint32_t Count(uint32_t key) const { return used == 0 ? 0 : slots[Find(key)].count; }
    std::size_t Size() const { return used; }

private:
    struct Slot {
        uint32_t key = 0;
        uint32_t count = 0;  // 0: free
    };

    std::size_t Home(uint32_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B1u) >> shift);
    }

    // The key's slot, or the free slot that ends its probe run (the table is never full).
    std::size_t Find(uint32_t key) const {
        const std::size_t mask = slots.size() - 1;
        std::size_t i = Home(key);
        while (slots[i].count != 0 && slots[i].key != key) i = (i + 1) & mask;
        return i;
    }

    void Grow() {
        std::vector<Slot> old;
        old.swap(slots);
        const std::size_t size = old.empty() ? 16 : old.size() * 2;
        slots.assign(size, Slot{});
        shift = 32;
        for (std::size_t s = size; s > 1; s /= 2) --shift;
        for (const Slot& slot : old)
            if (slot.count != 0) slots[Find(slot.key)] = slot;
    }

    std::vector<Slot> slots;
    std::size_t used = 0;
    unsigned shift = 32;
};
