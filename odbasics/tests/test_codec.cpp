/*
 * Checks the codecs that turn numbers and text into stored bytes and back. One group takes a mode
 * byte and an element count and may reverse the bytes of each element; the other writes
 * fixed-order numbers and blank-filled text fields. Expected bytes are spelled out, so both the
 * order and the returned byte count are pinned. The host-order expectations hold on a
 * little-endian machine.
 */
#include <odbasics/codec.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

TEST(Codec, ShortStoreByteOrderByMode) {
    const struct {
        uint8_t mode;
        unsigned char b0, b1;
    } cases[] = {
        {2, 0x12, 0x34},     // most significant byte first
        {1, 0x34, 0x12},     // host order
        {0x21, 0x34, 0x12},  // low four bits 1
        {0x12, 0x12, 0x34},  // low four bits 2
        {0x82, 0x12, 0x34},
        {0, 0x34, 0x12},
    };
    const uint16_t value = 0x1234;
    for (const auto& c : cases) {
        unsigned char out[2] = {};
        EXPECT_EQ(ShortStore(out, &value, c.mode, 1), 2);
        EXPECT_EQ(out[0], c.b0) << "mode " << int{c.mode};
        EXPECT_EQ(out[1], c.b1) << "mode " << int{c.mode};
    }
}

TEST(Codec, IntegerAndFloatCodecsReadDifferentModeBits) {
    const uint32_t l = 0x01020304u;
    const float f = 1.0f;  // 3F 80 00 00
    const double d = 1.0;  // 3F F0 00 .. 00
    // Integers are reversed when the low four bits are 2. For floats, adding 0x10 or 0x40 to 2
    // turns the reversal off, while adding 0x80 does not, so 0x12 and 0x42 separate the two kinds
    // of codec.
    const struct {
        uint8_t mode;
        bool integerSwapped;
        bool floatSwapped;
    } cases[] = {{0x12, true, false}, {0x82, true, true}, {2, true, true}, {1, false, false},
                 {0x02 | 0x40, true, false}};
    for (const auto& c : cases) {
        unsigned char out[8] = {};
        ASSERT_EQ(LongStore(out, &l, c.mode, 1), 4);
        EXPECT_EQ(out[0], c.integerSwapped ? 0x01 : 0x04) << int{c.mode};
        ASSERT_EQ(FloatStore(out, &f, c.mode, 1), 4);
        EXPECT_EQ(out[0], c.floatSwapped ? 0x3F : 0x00) << int{c.mode};
        ASSERT_EQ(DoubleStore(out, &d, c.mode, 1), 8);
        EXPECT_EQ(out[0], c.floatSwapped ? 0x3F : 0x00) << int{c.mode};
        // The second byte is checked too because 1.0 as a double begins 3F F0: reversing only
        // within halves of the value would not pass.
        EXPECT_EQ(out[1], c.floatSwapped ? 0xF0 : 0x00) << int{c.mode};
    }
}

TEST(Codec, EveryElementCodecRoundTripsInPlace) {
    using Codec = int32_t (*)(void*, const void*, uint8_t, uint32_t);
    const struct {
        Codec codec;
        unsigned width;
    } codecs[] = {{CharStore, 1},     {ShortStore, 2},    {LongStore, 4},
                  {IntStore, 4},      {IntLoad, 4},       {UnsignedStore, 4},
                  {UnsignedLoad, 4},  {FloatStore, 4},    {DoubleStore, 8}};
    for (const auto& c : codecs) {
        std::vector<unsigned char> original(3 * c.width);
        // Distinct bytes make a misplaced one visible. At width 4 the buffer holds 1 to 12, and
        // after the codec element 0 must start with 4 and element 1 with 8.
        for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<unsigned char>(i + 1);
        std::vector<unsigned char> buf = original;
        // Source and target are the same buffer, so a codec must not overwrite a byte it has yet
        // to read.
        ASSERT_EQ(c.codec(buf.data(), buf.data(), 2, 3), static_cast<int32_t>(3 * c.width));
        // One-byte elements have no order to reverse and must come through unchanged.
        if (c.width > 1) {
            EXPECT_EQ(buf[0], original[c.width - 1]) << "width " << c.width;
            EXPECT_EQ(buf[c.width], original[2 * c.width - 1]) << "width " << c.width;
        }
        // Reversal is its own inverse, so the same call with the same mode restores the original
        // bytes, for the Store and Load variants alike.
        c.codec(buf.data(), buf.data(), 2, 3);
        EXPECT_EQ(buf, original) << "width " << c.width;
    }
}

TEST(Codec, FixedOrderLongAndFloatFields) {
    char out[8];
    EXPECT_EQ(stlong(0x01020304, out), 4);
    EXPECT_EQ(std::memcmp(out, "\x01\x02\x03\x04", 4), 0);
    EXPECT_EQ(ldlong(out), 0x01020304);
    EXPECT_EQ(bksstlong(0x01020304, out), 4);
    EXPECT_EQ(std::memcmp(out, "\x04\x03\x02\x01", 4), 0);
    EXPECT_EQ(bksldlong(out), 0x01020304);

    // Negative values show that the sign survives the trip through plain char, which may itself be
    // signed.
    stlong(-2, out);
    EXPECT_EQ(ldlong(out), -2);
    bksstlong(INT32_MIN, out);
    EXPECT_EQ(bksldlong(out), INT32_MIN);

    EXPECT_EQ(stfloat(1.0f, out), 4);
    EXPECT_EQ(std::memcmp(out, "\x3F\x80\x00\x00", 4), 0);
    EXPECT_EQ(ldfloat(out), 1.0f);
    EXPECT_EQ(stdbl(-2.5, out), 8);
    // The cast is needed because a signed char holding 0xC0 would compare as -64.
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xC0);
    EXPECT_EQ(lddbl(out), -2.5);
}

TEST(Codec, BlankFilledTextFields) {
    char field[5];
    EXPECT_EQ(stchar("ab", field, 5), 5);
    EXPECT_EQ(std::memcmp(field, "ab   ", 5), 0);

    char text[8];
    // The filler shows exactly where ldchar writes, including whether it adds a terminator.
    std::memset(text, 'x', sizeof text);
    // Trailing blanks are not counted, so the five-byte field yields length 2 and leaves room for
    // a terminator.
    EXPECT_EQ(ldchar(field, 5, text), 2);
    EXPECT_STREQ(text, "ab");

    stchar("abcdefg", field, 5);  // cut at the width
    EXPECT_EQ(std::memcmp(field, "abcde", 5), 0);
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(ldchar(field, 5, text), 5);
    EXPECT_EQ(std::memcmp(text, "abcde", 5), 0);
    EXPECT_EQ(text[5], 'x');  // a full field gets no terminator

    // A null text is stored as an empty one: all blanks.
    stchar(nullptr, field, 5);
    EXPECT_EQ(std::memcmp(field, "     ", 5), 0);
}

TEST(Codec, StoredSizes) {
    using SizeGet = int32_t (*)(const void*, uint8_t, uint8_t, uint32_t);
    using NullSizeGet = int32_t (*)(uint32_t);
    const struct {
        SizeGet size;
        NullSizeGet nullSize;
        int32_t bytes;
    } rows[] = {{CharSizeGet, CharNullSizeGet, 1},   {ShortSizeGet, ShortNullSizeGet, 2},
                {IntSizeGet, IntNullSizeGet, 4},     {LongSizeGet, LongNullSizeGet, 4},
                {FloatSizeGet, FloatNullSizeGet, 4}, {DoubleSizeGet, DoubleNullSizeGet, 8}};
    for (const auto& r : rows) {
        // The value pointer may be null because the size follows from the count alone: 7 doubles
        // take 56 bytes.
        EXPECT_EQ(r.size(nullptr, 8, 1, 7), 7 * r.bytes);
        EXPECT_EQ(r.nullSize(7), 7 * r.bytes);
        EXPECT_EQ(r.nullSize(0), 0);
    }
}
