// Slicing-by-8: eight tables, where table k gives the CRC of a byte followed by k zero bytes, so
// that eight input bytes fold into the sum with eight look-ups and no carried dependency between
// them.

#include "crc32wide.h"

#include <array>

namespace odstore {
namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
    return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint32_t Crc32Wide(const unsigned char* data, uint64_t length, uint32_t previous) {
    if (data == nullptr || length == 0) return previous;
    uint32_t crc = ~previous;
    while (length >= 8) {
        // Bytes in file order, combined as little-endian words whatever the host order.
        const uint32_t low = (uint32_t{data[0]} | uint32_t{data[1]} << 8 |
                              uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24) ^ crc;
        const uint32_t high = uint32_t{data[4]} | uint32_t{data[5]} << 8 |
                              uint32_t{data[6]} << 16 | uint32_t{data[7]} << 24;
        crc = kTables[7][low & 0xFFu] ^ kTables[6][(low >> 8) & 0xFFu] ^
              kTables[5][(low >> 16) & 0xFFu] ^ kTables[4][low >> 24] ^
              kTables[3][high & 0xFFu] ^ kTables[2][(high >> 8) & 0xFFu] ^
              kTables[1][(high >> 16) & 0xFFu] ^ kTables[0][high >> 24];
        data += 8;
        length -= 8;
    }
    while (length-- > 0) crc = kTables[0][(crc ^ *data++) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

}  // namespace odstore
