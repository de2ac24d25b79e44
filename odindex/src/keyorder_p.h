// Key order of the commonest key description, one component of unsigned bytes, without the
// general walk over descriptors: every node search compares some ten keys per level.
#pragma once

#include <odindex/zivdefs.h>

#include <odtypes/odtypcmp.h>

#include <cstdint>
#include <cstring>

namespace odindex {

// A component compared as plain unsigned bytes in ascending order.
inline bool PlainBytes(const membdsc_t& c) {
    return !(c.type & MEMB_GROUP) && c.cmp == &ByteCompare &&
           !(c.flags & (MEMB_VARIABLE | MEMB_DESCENDING));
}

// -1, 0 or 1 as the first n bytes of a and b compare unsigned (n > 0).
inline int CompareBytes(const uint8_t* a, const uint8_t* b, int n) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (n == 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
#endif
    const int d = std::memcmp(a, b, static_cast<size_t>(n));
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

}  // namespace odindex
