#include <odbasics/checksum.h>

#include <array>

namespace {

// Slicing by sixteen: table k gives the CRC of a byte followed by k zero bytes, so that sixteen
// input bytes fold into the sum with sixteen independent look-ups instead of sixteen dependent
// ones.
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

// Bytes in input order, combined as a little-endian word whatever the host order.
inline uint32_t Word(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

uint32_t CalcCheckSum(const unsigned char* data, uint32_t length, const uint32_t* previous) {
    const uint32_t sum = previous ? *previous : 0u;
    if (data == nullptr || length == 0) return sum;
    uint32_t crc = ~sum;
    while (length >= 16) {
        const uint32_t w0 = Word(data) ^ crc, w1 = Word(data + 4), w2 = Word(data + 8),
                       w3 = Word(data + 12);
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
