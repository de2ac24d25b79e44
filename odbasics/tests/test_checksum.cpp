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
    EXPECT_EQ(CalcCheckSum(nullptr, 10, nullptr), 0u);
    EXPECT_EQ(CalcCheckSum(Bytes("abc"), 0, nullptr), 0u);
    EXPECT_EQ(CalcCheckSum(nullptr, 10, &previous), previous);
    EXPECT_EQ(CalcCheckSum(Bytes("abc"), 0, &previous), previous);
}
