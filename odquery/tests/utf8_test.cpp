// UTF-8 conversion of query texts and the literal values.
#include <odquery/odoqlvalue.h>

#include <gtest/gtest.h>

#include <string>

#include <cstring>
#include <memory>
#include <vector>

#include "oqltestdict.h"

namespace {

using oqltest::Text;

TEST(OqlUtf8, DecodeCharFollowsTheTable) {
    struct Case {
        std::vector<unsigned char> bytes;
        int bound;
        int result;
        char16_t character;
    };
    const Case cases[] = {
        {{0x41}, 1, 1, u'A'},
        {{0xC3, 0xA9}, 2, 2, 0x00E9},
        {{0xE2, 0x82, 0xAC}, 3, 3, 0x20AC},
        {{0xC0, 0x80}, 2, -1, 0},              // over-long 0
        {{0xE0, 0x80, 0x80}, 3, -1, 0},        // over-long in three bytes
        {{0xE2, 0x82}, 2, -1, 0},              // cut off by the bound
        {{0xE2, 0x82, 0xAC}, 2, -1, 0},        // the bound ends it before the third byte
        {{0xC3, 0x41}, 2, -1, 0},              // no continuation byte
        {{0xC3, 0x00}, 2, -1, 0},              // a NUL inside a sequence
        {{0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, 7, -1, 0},
        {{0xFF}, 1, -1, 0},
        {{0x80}, 1, -1, 0},                    // a lone continuation byte
        {{0x41}, 0, -1, 0},                    // no room at all
        {{0xF0, 0x9F, 0x98, 0x80}, 4, 4, 0xF600},  // above 0xFFFF: the low 16 bits
        {{0x00}, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "first byte " << int(c.bytes[0]) << " bound "
                                          << c.bound);
        // The bytes stand alone on the heap: ASan sees any read past them.
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[c.bytes.size()]);
        std::memcpy(bytes.get(), c.bytes.data(), c.bytes.size());
        char16_t out = 0xFFFF;
        EXPECT_EQ(DecodeChar(out, bytes.get(), c.bound), c.result);
        if (c.result > 0) {
            EXPECT_EQ(out, c.character);
        }
    }
    char16_t out = 0;
    EXPECT_EQ(DecodeChar(out, nullptr, 4), 0);
}

TEST(OqlUtf8, EncodeCharWritesOneToThreeBytes) {
    struct Case {
        char16_t character;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {0x7F, {0x7F}},
        {0x41, {0x41}},
        {0x80, {0xC2, 0x80}},
        {0x00E9, {0xC3, 0xA9}},
        {0x20AC, {0xE2, 0x82, 0xAC}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.character));
        unsigned char out[8] = {};
        ASSERT_EQ(EncodeChar(out, c.character), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(std::vector<unsigned char>(out, out + c.bytes.size()), c.bytes);
        char16_t back = 0;
        EXPECT_EQ(DecodeChar(back, out, 10), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(back, c.character);
    }
    EXPECT_EQ(EncodeChar(nullptr, u'A'), 0);
}

TEST(OqlUtf8, StringToUtf8AllocatesOrFillsTheCallersBuffer) {
    // Empty text, no buffer: one byte holding NUL.
    char* buffer = nullptr;
    int32_t size = 0;
    EXPECT_EQ(StringToUtf8(OdString(""), buffer, size), 1);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(buffer[0], '\0');
    delete[] buffer;

    const char16_t euro[] = {u'a', 0x20AC, u'b', 0};
    const OdString text(euro);
    buffer = nullptr;
    size = 0;
    ASSERT_EQ(StringToUtf8(text, buffer, size), 6);
    EXPECT_STREQ(buffer, "a\xE2\x82\xAC" "b");
    delete[] buffer;

    char exact[5];
    buffer = exact;
    size = 5;  // the total, no room for the terminator
    EXPECT_EQ(StringToUtf8(text, buffer, size), -1);
    EXPECT_EQ(size, 5);

    char room[6];
    buffer = room;
    size = 6;
    EXPECT_EQ(StringToUtf8(text, buffer, size), 6);
    EXPECT_STREQ(room, "a\xE2\x82\xAC" "b");
}

TEST(OqlUtf8, Utf8ToStringKeepsTheTargetsCodeSetAndRefusesMalformedInput) {
    const unsigned char good[] = {'x', 0xC3, 0xA9, 'y'};
    OdString target("unchanged");
    ASSERT_EQ(Utf8ToString(good, target, 4), 4);
    EXPECT_EQ(target.GetCodeSet(), OdString("").GetCodeSet());
    ASSERT_EQ(target.Len(), 3);
    EXPECT_EQ(static_cast<char16_t>(target[1]), 0x00E9);

    OdString wide(OdOQL_UNICODE_CODESET, 0);
    const unsigned char euro[] = {0xE2, 0x82, 0xAC};
    ASSERT_EQ(Utf8ToString(euro, wide, 3), 3);
    EXPECT_EQ(wide.GetCodeSet(), OdOQL_UNICODE_CODESET);
    EXPECT_EQ(wide.WStrGet()[0], 0x20AC);

    // A sequence cut off at the end of the input: -1, the target untouched and nothing read
    // past the two bytes (on the heap, so ASan would see it).
    std::unique_ptr<unsigned char[]> cut(new unsigned char[3]{'a', 0xE2, 0x82});
    OdString kept("kept");
    EXPECT_EQ(Utf8ToString(cut.get(), kept, 3), -1);
    EXPECT_EQ(Text(kept), "kept");

    const unsigned char overlong[] = {'a', 0xC0, 0x80};
    EXPECT_EQ(Utf8ToString(overlong, kept, 3), -1);
    EXPECT_EQ(Text(kept), "kept");
}

TEST(OqlUtf8, Utf8ToStringRefusesATextLongerThanAStringHolds) {
    // A 16-bit string holds MaxUnits(2) characters; one more answers -2002 and the target keeps
    // its text, plain letters and two-byte sequences alike.
    const struct {
        const char* what;
        std::string bytes;
        int32_t expected;
    } cases[] = {
        {"most letters", std::string(OdString::MaxUnits(2), 'a'),
         static_cast<int32_t>(OdString::MaxUnits(2))},
        {"one letter more", std::string(OdString::MaxUnits(2) + 1, 'a'), -2002},
        {"65535 letters", std::string(65535, 'a'), -2002},
        {"two-byte characters one more", [] {
             std::string s;
             for (uint32_t i = 0; i <= OdString::MaxUnits(2); ++i) s += "\xC3\xA9";
             return s;
         }(), -2002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OdString target(OdOQL_UNICODE_CODESET, 0);
        target = u"old";
        target.SetCodeSet(OdOQL_UNICODE_CODESET);
        const int32_t got = Utf8ToString(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                         target, static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(got, c.expected);
        if (c.expected < 0) {
            ASSERT_EQ(target.Len(), 3);
            EXPECT_EQ(target.WStrGet()[0], u'o');
        } else {
            EXPECT_EQ(target.Len(), OdString::MaxUnits(2));
        }
    }
}

TEST(OqlUtf8, Utf8ToStringOfAStringTakesItsBytes) {
    const OdString source("caf\xC3\xA9");
    OdString target(OdOQL_UNICODE_CODESET, 0);
    // The source's length counts its 5 bytes as characters: all of them are decoded.
    ASSERT_EQ(Utf8ToString(source, target), 5);
    ASSERT_EQ(target.Len(), 4);
    EXPECT_EQ(target.WStrGet()[3], 0x00E9);
}

TEST(OqlValues, DirectValuesCopyTheirBytes) {
    double value = 2.5;
    OdOqlDirectValue direct(&value, 8);
    value = 0;
    EXPECT_EQ(direct.GetSize(), 8);
    EXPECT_NE(direct.GetData(), static_cast<const void*>(&value));
    EXPECT_EQ(*static_cast<const double*>(direct.GetData()), 2.5);

    OdOqlStringValue text(OdString("lit"));
    EXPECT_EQ(text.GetSize(), static_cast<int32_t>(sizeof(OdString)));
    EXPECT_EQ(Text(*static_cast<const OdString*>(text.GetData())), "lit");
}

}  // namespace
