/*
 * Checks CalcCheckSum against published CRC-32 values, against a bit-by-bit calculation, and for
 * chaining: a message fed in pieces, each call receiving the previous sum by pointer, must end
 * with the sum of the whole. A null pointer for the previous sum starts afresh, just as a pointer
 * to zero does.
 */
#include <odbasics/checksum.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {
const unsigned char* Bytes(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}
}  // namespace

TEST(CalcCheckSum, KnownValues) {
    const struct {
        const char* text;
        uint32_t crc;
    } cases[] = {
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalcCheckSum(Bytes(c.text), static_cast<uint32_t>(std::strlen(c.text)), nullptr),
                  c.crc)
            << c.text;
}

TEST(CalcCheckSum, ChainedPiecesGiveSumOfWhole) {
    const uint32_t first = CalcCheckSum(Bytes("1234"), 4, nullptr);
    EXPECT_EQ(CalcCheckSum(Bytes("56789"), 5, &first), 0xCBF43926u);

    uint32_t sum = 0;  // a zero sum equals a fresh start
    for (const char* p = "123456789"; *p; ++p) sum = CalcCheckSum(Bytes(p), 1, &sum);
    EXPECT_EQ(sum, 0xCBF43926u);
}

TEST(CalcCheckSum, EmptyInputReturnsPreviousSum) {
    const uint32_t previous = 0x12345678u;
    // With either no data or no length the previous sum comes back unchanged, or 0 when there is
    // none. The null pointer goes with length 10 to show that the length is then not trusted.
    EXPECT_EQ(CalcCheckSum(nullptr, 10, nullptr), 0u);
    EXPECT_EQ(CalcCheckSum(Bytes("abc"), 0, nullptr), 0u);
    EXPECT_EQ(CalcCheckSum(nullptr, 10, &previous), previous);
    EXPECT_EQ(CalcCheckSum(Bytes("abc"), 0, &previous), previous);
}

// Sixteen bytes at a time give the sum of the plain bit-by-bit definition at every length, every
// start alignment and every split into two calls.
TEST(CalcCheckSum, EqualsTheBitwiseDefinitionAtEveryLengthAlignmentAndSplit) {
    auto bitwise = [](const unsigned char* p, std::size_t n, uint32_t sum) {
        // The complement here undoes the one on return, so a sum can be passed straight into the
        // next call. A sum of 0 becomes all ones, the usual CRC-32 start.
        uint32_t crc = ~sum;
        for (std::size_t i = 0; i < n; ++i) {
            crc ^= p[i];
            for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (0xEDB88320u ^ (crc >> 1)) : (crc >> 1);
        }
        return ~crc;
    };
    unsigned char bytes[200];
    uint32_t seed = 3;
    for (auto& b : bytes) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 16);
    // Starts 0 to 15 cover each offset within a sixteen-byte block, and lengths from 0 reach the
    // short tails as well as several whole blocks.
    for (uint32_t start = 0; start < 16; ++start) {
        for (uint32_t length = 0; start + length <= 100; ++length) {
            const unsigned char* p = bytes + start;
            const uint32_t expected = bitwise(p, length, 0);
            ASSERT_EQ(CalcCheckSum(p, length, nullptr), expected) << start << "+" << length;
            // Length 14, for example, is split at 0, 7 and 14, so either piece may be empty.
            for (uint32_t split = 0; split <= length; split += 7) {
                const uint32_t head = CalcCheckSum(p, split, nullptr);
                ASSERT_EQ(CalcCheckSum(p + split, length - split, &head), expected)
                    << start << "+" << length << " split " << split;
            }
        }
    }
}
