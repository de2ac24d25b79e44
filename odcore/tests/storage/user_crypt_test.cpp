// The old stored password form: DES against a published known answer, whole texts against values
// computed independently (block packing, key chaining and encoding done elsewhere with another
// DES implementation), the shape rules, and the recognition of stored values of that form.
#include <odcore/odadmin.h>
#include <odcore/odauth.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LegacyCrypt, DesEncryptsThePublishedKnownAnswer) {
    EXPECT_EQ(OdCryptDesEncryptBlock(0x133457799BBCDFF1ULL, 0x0123456789ABCDEFULL),
              0x85E813540F0AB405ULL);
    // The parity bits of the key take no part.
    EXPECT_EQ(OdCryptDesEncryptBlock(0x123456789ABCDEF0ULL ^ 0x0101010101010101ULL, 0),
              OdCryptDesEncryptBlock(0x123456789ABCDEF0ULL, 0));
}

TEST(LegacyCrypt, TextsGiveTheValuesComputedIndependently) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"secret", "SzZe5p5Bu9Q$"},
        {"password1", "y0tbE.pUmQk$RBv9HSYxFws$"},
        {"ODAX-admin-2026!", "BbA1a/7AdcM$ir4u0MJBgdg$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OdCryptString(c.text), c.expected);
        EXPECT_EQ(std::string(OdAdmin::Crypt(OdString(c.text)).StrGet()), c.expected);
    }
}

TEST(LegacyCrypt, LengthsGroupsAndIgnoredHighBit) {
    struct Case {
        std::string text;
        size_t length;
    };
    const Case cases[] = {{"", 0},  {"a", 12},  {"abcdefgh", 12}, {"abcdefghi", 24},
                          {std::string(80, 'x'), 120}, {std::string(200, 'y'), 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const std::string out = OdCryptString(c.text.c_str());
        ASSERT_EQ(out.size(), c.length);
        for (size_t i = 11; i < out.size(); i += 12) EXPECT_EQ(out[i], '$') << i;
        if (!out.empty()) {
            EXPECT_TRUE(OdIsLegacyPasswordValue(OdString(out.c_str())));
        }
    }
    // The ninth character is encrypted under the first eight: the first group stays the same.
    EXPECT_EQ(OdCryptString("abcdefghi").substr(0, 12), OdCryptString("abcdefgh"));
    EXPECT_NE(OdCryptString("abcdefghi").substr(12), OdCryptString("i"));
    // Bit 7 of every character is ignored.
    EXPECT_EQ(OdCryptString("\xE1\xE2\x63"), OdCryptString("abc"));
}

TEST(LegacyCrypt, RecognisesOnlyValuesOfTheOldForm) {
    struct Case {
        const char* value;
        bool legacy;
    };
    const Case cases[] = {
        {"SzZe5p5Bu9Q$", true},
        {"y0tbE.pUmQk$RBv9HSYxFws$", true},
        {"", false},
        {"SzZe5p5Bu9Q", false},               // no "$"
        {"SzZe5p5Bu9Q$x", false},             // not whole groups
        {"SzZe5p5Bu9R$", false},              // last character carries bits the form never sets
        {"SzZe5p5B-9Q$", false},              // outside the alphabet
        {"$argon2id$v=19$m=65536,t=2", false},  // a verifier
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(OdIsLegacyPasswordValue(OdString(c.value)), c.legacy);
    }
}

}  // namespace
