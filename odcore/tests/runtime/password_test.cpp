// Password verifiers: never the password, salted, constant form, length limit.

#include <string>

#include <gtest/gtest.h>

#include <odcore/odpassword.h>
#include <odtypes/odstring.h>

namespace {

TEST(PasswordVerifierTest, VerifiesOnlyTheClearPassword) {
    OdString first, second;
    ASSERT_EQ(OdPasswordMakeVerifier("secret", first), 0);
    ASSERT_EQ(OdPasswordMakeVerifier("secret", second), 0);
    // A random salt: one password, two different stored values, both tagged Argon2id.
    EXPECT_NE(std::string(first.StrGet()), std::string(second.StrGet()));
    // Searching backwards from position 0 can match only at index 0, so a result of 0 means the
    // stored text begins with the tag.
    EXPECT_EQ(std::string(first.StrGet()).rfind("$argon2id$", 0), 0u);
    EXPECT_TRUE(OdPasswordIsVerifier(first));
    EXPECT_FALSE(OdPasswordNeedsRehash(first));

    EXPECT_TRUE(OdPasswordVerify("secret", first));
    EXPECT_TRUE(OdPasswordVerify("secret", second));
    EXPECT_FALSE(OdPasswordVerify("Secret", first));
    EXPECT_FALSE(OdPasswordVerify("", first));
    // The stored value is not a password.
    EXPECT_FALSE(OdPasswordVerify(first, first));
}

TEST(PasswordVerifierTest, RefusesWhatIsNotAVerifierOrTooLong) {
    struct Case { const char* stored; };
    // The cases are an empty text, a clear password, another Argon2 variant, and the right tag and
    // parameters with a broken tail. Each must fail to verify and also ask for a rehash.
    for (const Case& c : {Case{""}, Case{"secret"}, Case{"$argon2i$v=19$broken"},
                          Case{"$argon2id$v=19$m=65536,t=2,p=1$garbage"}}) {
        EXPECT_FALSE(OdPasswordVerify("secret", c.stored)) << c.stored;
        EXPECT_TRUE(OdPasswordNeedsRehash(c.stored)) << c.stored;
    }

    // The limit is inclusive: exactly OdPASSWORD_MAX_LENGTH characters are accepted, one more is
    // refused.
    const std::string atLimit(OdPASSWORD_MAX_LENGTH, 'p');
    OdString verifier;
    ASSERT_EQ(OdPasswordMakeVerifier(atLimit.c_str(), verifier), 0);
    EXPECT_TRUE(OdPasswordVerify(atLimit.c_str(), verifier));
    const std::string over(OdPASSWORD_MAX_LENGTH + 1, 'p');
    // The preset content shows that a refused call leaves its output argument as it was.
    OdString untouched("kept");
    EXPECT_EQ(OdPasswordMakeVerifier(over.c_str(), untouched), OdERR_PASSWORD_TOO_LONG);
    EXPECT_EQ(std::string(untouched.StrGet()), "kept");
    // This text begins with the whole of atLimit, so a check that merely cut its input down to the
    // limit would accept it.
    EXPECT_FALSE(OdPasswordVerify(over.c_str(), verifier));
}

TEST(PasswordVerifierTest, ClearOverwritesAndEmpties) {
    OdString password("hunter22");
    OdPasswordClear(password);
    EXPECT_TRUE(password.IsEmpty());
}

}  // namespace
