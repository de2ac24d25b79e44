#pragma once
// FEntityPlaces: a map from an entity's address to a small value, kept in one flat table with
// linear probing (no node per entry), for indexes that enter and look up every entity of a large
// list. Lookups, insertions and erasures give what a std::unordered_map gives; the map is never
// walked, so it has no order to keep.
#include <cstddef>
#include <cstdint>
#include <vector>

template <class Value>
class FEntityPlaces {
public:
    // Empties the map, keeping its table.
    void Clear() {
        for (Entry& entry : table) entry.key = nullptr;
        count = 0;
        hasNull = false;
    }
    // Room for n entries without growing.
    void Reserve(std::size_t n) {
        std::size_t wanted = kFirstSize;
        while (wanted < 2 * n) wanted *= 2;
        if (wanted > table.size()) Rehash(wanted);
    }
    std::size_t Size() const { return count + (hasNull ? 1 : 0); }

    // The value of key, or null when it is not entered.
    Value* Find(const void* key) {
        if (key == nullptr) return hasNull ? &nullValue : nullptr;
        if (table.empty()) return nullptr;
        for (std::size_t i = Home(key);; i = (i + 1) & mask) {
            Entry& entry = table[i];
            if (entry.key == key) return &entry.value;
            if (entry.key == nullptr) return nullptr;
        }
    }
    bool Contains(const void* key) { return Find(key) != nullptr; }

    // The value of key, entered value-initialised when it was not.
    Value& operator[](const void* key) {
        if (key == nullptr) {
            if (!hasNull) nullValue = Value{};
            hasNull = true;
            return nullValue;
        }
        if (2 * (count + 1) > table.size()) Rehash(table.empty() ? kFirstSize : 2 * table.size());
        std::size_t i = Home(key);
        for (;; i = (i + 1) & mask) {
            Entry& entry = table[i];
            if (entry.key == key) return entry.value;
            if (entry.key == nullptr) break;
        }
        table[i].key = key;
        table[i].value = Value{};
        ++count;
        return table[i].value;
    }

    // Takes key out; false when it was not entered.
    bool Erase(const void* key) {
        if (key == nullptr) {
            const bool was = hasNull;
            hasNull = false;
            return was;
        }
        if (table.empty()) return false;
        std::size_t i = Home(key);
        for (;; i = (i + 1) & mask) {
            if (table[i].key == key) break;
            if (table[i].key == nullptr) return false;
        }
        // Moves back each following entry of the run that the gap would cut off from its home.
        for (std::size_t j = (i + 1) & mask; table[j].key != nullptr; j = (j + 1) & mask) {
            const std::size_t home = Home(table[j].key);
            const bool reachable = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (reachable) continue;
            table[i] = table[j];
            i = j;
        }
        table[i].key = nullptr;
        --count;
        return true;
    }

private:
    struct Entry {
        const void* key = nullptr;
        Value value{};
    };
    static constexpr std::size_t kFirstSize = 16;

    std::size_t Home(const void* key) const {
        const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> shift);
    }
    void Rehash(std::size_t size) {
        std::vector<Entry> old;
        old.swap(table);
        table.assign(size, Entry{});
        mask = size - 1;
        shift = 64;
        for (std::size_t s = size; s > 1; s >>= 1) --shift;
        for (const Entry& entry : old) {
            if (entry.key == nullptr) continue;
            std::size_t i = Home(entry.key);
            while (table[i].key != nullptr) i = (i + 1) & mask;
            table[i] = entry;
        }
    }

    std::vector<Entry> table;
    std::size_t count = 0;
    std::size_t mask = 0;
    unsigned shift = 64;
    bool hasNull = false;
    Value nullValue{};
};
