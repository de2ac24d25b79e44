// The login prompt: its messages, its results and the replaceable prompt.
#include <odcore/odinit.h>
#include <odcore/odlogin.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// A prompt the test drives: what it was shown, and whether it confirms.
struct Scripted {
    // Records title, message and proposed name before it looks at confirm, so a test can read what
    // was shown after a cancel too. On 0 the request stays as it came, and PromptLogin turns that
    // into 2; on 1 it takes both entries.
    static int Prompt(OdLoginRequest& request) {
        shownTitle = request.title.StrGet();
        shownMessage = request.message.StrGet();
        // The name may carry no text at all, and assigning a null pointer to a std::string is
        // undefined, so null is recorded as an empty string.
        shownName = request.userName.StrGet() ? request.userName.StrGet() : "";
        if (!confirm) return 0;
        request.userName = OdString(name.c_str());
        request.password = OdString(password.c_str());
        return 1;
    }
    // Static because Prompt has no object to work on. The values outlive a test, so each test sets
    // confirm itself before it asks.
    static inline std::string shownTitle, shownMessage, shownName, name, password;
    static inline bool confirm = false;
};

class LoginTest : public ::testing::Test {
protected:
    // Installing a prompt hands back the one it replaces; it is kept because TearDown must put it
    // back, or later tests would still reach Scripted.
    void SetUp() override { previous = OdSetLoginPrompt(Scripted::Prompt); }
    void TearDown() override { OdSetLoginPrompt(previous); }
    OdLoginPromptFunction previous = nullptr;
};

TEST_F(LoginTest, MessagesFollowThePreviousResult) {
    struct Case {
        int previous;
        const char* message;
    };
    // 0 and 1 choose between the database and the dictionary text, four error codes have fixed
    // texts, and -2000 gets the general text with its number written in.
    const Case cases[] = {
        {0, "Login to ODAX Database"},
        {1, "Login to ODAX Dictionary"},
        {-2301, "Password is invalid"},
        {-2307, "Login name is invalid"},
        {-2302, "Login name is not unique, please contact Admin"},
        {-2017, "Login data inconsistent, please contact Admin"},
        {-2000, "Login failed, ODAX error was: -2000"},
    };
    Scripted::confirm = false;
    for (const Case& c : cases) {
        OdString user("tried");
        OdString password;
        // The script declines, so each round ends in 2 whatever the previous result was; only the
        // message differs.
        EXPECT_EQ(PromptLogin(user, password, c.previous), 2);
        EXPECT_EQ(Scripted::shownMessage, c.message);
        EXPECT_EQ(Scripted::shownTitle, "ODAX Login");
        EXPECT_EQ(Scripted::shownName, "tried");
    }
}

TEST_F(LoginTest, CancelKeepsTheStringsAndOkTakesThem) {
    OdString user("anna");
    OdString password("old");
    Scripted::confirm = false;
    EXPECT_EQ(PromptLogin(user, password, 0), 2);
    EXPECT_STREQ(user.StrGet(), "anna");
    EXPECT_STREQ(password.StrGet(), "old");

    Scripted::confirm = true;
    Scripted::name = "bert";
    Scripted::password = std::string(200, 'p');
    // The previous result -2301 affects the message only. The confirmed entries replace "anna" and
    // "old", which the cancel above had left alone.
    EXPECT_EQ(PromptLogin(user, password, -2301), 1);
    EXPECT_STREQ(user.StrGet(), "bert");
    EXPECT_EQ(password.Len(), 200);  // taken whole, never cut
}

// The prompt takes what the store takes (OdPASSWORD_MAX_LENGTH) and cuts nothing: a longer name
// or password is asked again with a message saying why, and three such answers cancel.
TEST_F(LoginTest, EntriesUpToTheStoresLimitAreTakenWholeLongerOnesAreRefused) {
    // Lengths lie on both sides of the limit: 1024 is accepted with 1, 1025 ends in 2. The message
    // is compared only for refused entries, so the accepted cases leave it empty.
    const struct {
        const char* what;
        size_t nameLength, passwordLength;
        int result;
        const char* message;
    } cases[] = {
        {"password at the limit", 4, 1024, 1, ""},
        {"name at the limit", 1024, 8, 1, ""},
        {"password one past", 4, 1025, 2, "The password is longer than 1024 characters"},
        {"name one past", 1025, 8, 2, "The user name is longer than 1024 characters"},
    };
    Scripted::confirm = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scripted::name = std::string(c.nameLength, 'n');
        Scripted::password = std::string(c.passwordLength, 'p');
        // Cleared so that a text left by the case before cannot satisfy the comparison below.
        Scripted::shownMessage.clear();
        OdString user("old"), password("old");
        // The script repeats the same answer at each asking, so 1025 characters are refused until
        // PromptLogin gives up with 2. shownMessage then holds the text of the last asking, not
        // the first login message.
        EXPECT_EQ(PromptLogin(user, password, 0), c.result);
        if (c.result == 1) {
            EXPECT_EQ(user.Len(), c.nameLength);
            EXPECT_EQ(password.Len(), c.passwordLength);
        } else {
            EXPECT_EQ(Scripted::shownMessage, c.message);
            EXPECT_STREQ(user.StrGet(), "old");
            EXPECT_STREQ(password.StrGet(), "old");
        }
    }
}

TEST(ConsoleLoginTest, ReadsNameAndPasswordAndCancelsAtEndOfInput) {
    OdLoginRequest request;
    request.title = OdString("ODAX Login");
    request.message = OdString("Password is invalid");
    request.userName = OdString("anna");
    // The first, empty line answers the name question and the second one the password question.
    std::istringstream in("\nsecret\n");
    std::ostringstream out;
    EXPECT_EQ(OdConsoleLogin(request, in, out, false), 1);
    EXPECT_STREQ(request.userName.StrGet(), "anna");  // an empty line keeps the name shown
    EXPECT_STREQ(request.password.StrGet(), "secret");
    EXPECT_EQ(out.str(), "ODAX Login\nPassword is invalid\nName [anna]: Password: ");
    // Checked apart from the exact text above, so the rule that the password is not echoed still
    // holds if the layout changes.
    EXPECT_EQ(out.str().find("secret"), std::string::npos);

    // The input ends after the name, before a password line: that counts as a cancel (2), not as
    // an empty password.
    std::istringstream closed("bert\n");
    OdLoginRequest second;
    EXPECT_EQ(OdConsoleLogin(second, closed, out, false), 2);
}

TEST(ConsoleLoginTest, TheKernelAsksThroughThePrompt) {
    ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, static_cast<const char*>(nullptr), 0), 1);
    OdRoot* root = *OdRoot::RootCell();
    // This test has no LoginTest fixture, so it saves and restores the prompt by hand.
    OdLoginPromptFunction previous = OdSetLoginPrompt(Scripted::Prompt);
    Scripted::confirm = false;
    OdString user, password;
    // The root hands out a function that is called at once. It gives the same result and message
    // as PromptLogin with -2000, which shows that it ends in the installed prompt.
    EXPECT_EQ(root->GetUserNameFunction()(user, password, -2000), 2);
    EXPECT_EQ(Scripted::shownMessage, "Login failed, ODAX error was: -2000");
    OdSetLoginPrompt(previous);
    EXPECT_EQ(DeinitODAX(), 0);
}

}  // namespace
