// Slicing-by-16: sixteen tables, where table k gives the CRC of a byte followed by k zero bytes,
// so that sixteen input bytes fold into the sum with sixteen independent look-ups.

#include "crc32wide.h"

#include <array>

namespace odstore {
namespace {

using Tables = std::array<std::array<uint32_t, 256>, 16>;

constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < 16; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
    return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint32_t Crc32Wide(const unsigned char* data, uint64_t length, uint32_t previous) {
    if (data == nullptr || length == 0) return previous;
    uint32_t crc = ~previous;
    auto word = [](const unsigned char* p) {
        // Bytes in file order, combined as a little-endian word whatever the host order.
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    };
    while (length >= 16) {
        const uint32_t w0 = word(data) ^ crc, w1 = word(data + 4), w2 = word(data + 8),
                       w3 = word(data + 12);
        crc = kTables[15][w0 & 0xFFu] ^ kTables[14][(w0 >> 8) & 0xFFu] ^
              kTables[13][(w0 >> 16) & 0xFFu] ^ kTables[12][w0 >> 24] ^
              kTables[11][w1 & 0xFFu] ^ kTables[10][(w1 >> 8) & 0xFFu] ^
              kTables[9][(w1 >> 16) & 0xFFu] ^ kTables[8][w1 >> 24] ^
              kTables[7][w2 & 0xFFu] ^ kTables[6][(w2 >> 8) & 0xFFu] ^
              kTables[5][(w2 >> 16) & 0xFFu] ^ kTables[4][w2 >> 24] ^
              kTables[3][w3 & 0xFFu] ^ kTables[2][(w3 >> 8) & 0xFFu] ^
              kTables[1][(w3 >> 16) & 0xFFu] ^ kTables[0][w3 >> 24];
        data += 16;
        length -= 16;
    }
    while (length-- > 0) crc = kTables[0][(crc ^ *data++) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

}  // namespace odstore
