#pragma once

// The flags and masks of a request's bands read a word at a time: the first band a batch form left to
// the band-by-band members, and a run of bands copied at once.

#include <cstdint>
#include <cstring>

#include "acoustic/complexconstants.h"

// The first i < count with done[i] false, count if there is none (done[0..count) is read, nothing
// past it): eight flags at a time (a bool is stored as 0 or 1), the last eight once more where count
// leaves a remainder (the flags before i among them are already known to be set).
inline int FirstNotDone(const bool* done, int count)
{
    constexpr uint64_t kAllDone = 0x0101010101010101ull;
    if (count < 8) {
        int i = 0;
        while (i < count && done[i])
            ++i;
        return i;
    }
    for (int i = 0;; i += 8) {
        const int from = i + 8 <= count ? i : count - 8;
        uint64_t flags = 0;
        std::memcpy(&flags, done + from, sizeof flags);
        const uint64_t notDone = flags ^ kAllDone;
        if (notDone != 0)
            return from + __builtin_ctzll(notDone) / 8;
        if (from + 8 >= count)
            return count;
    }
}

// out[b] = values[b] for every band b of mask (bands both arrays hold), in one copy where the bands form
// a run.
inline void CopyBands(const HComplex* values, uint32_t mask, HComplex* out)
{
    if (mask == 0)
        return;
    const int lowest = __builtin_ctz(mask);
    const int span = 32 - __builtin_clz(mask) - lowest;
    const bool run = span == 32 ? mask == ~uint32_t{0} : (mask >> lowest) == (uint32_t{1} << span) - 1;
    if (run) {
        std::memcpy(static_cast<void*>(out + lowest), values + lowest, static_cast<size_t>(span) * sizeof(HComplex));
        return;
    }
    for (uint32_t rest = mask; rest != 0; rest &= rest - 1) {
        const int b = __builtin_ctz(rest);
        out[b] = values[b];
    }
}
