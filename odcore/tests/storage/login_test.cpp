// Log-in of stored users: look-up and password check, the answers a local caller and a served
// client get, failed-attempt delays, the current user, log-out, the old password form, and the
// open's log-in step.
#include <odcore/odbase.h>
#include <odcore/odlockspec.h>
#include <odcore/odobjmgr.h>

#include "logintest.h"

#include <string>

namespace {

// Exercises log-in against a real database whose users are stored objects. The fixture switches
// authorization on, stores its individuals while the administrator is logged in, then closes and
// reopens the database, so each test starts with the administrator as current user. Most checks go
// through the LogIn helper: without an OdClientLogIn the call acts for the local process, with one
// the outcome lands in that record. The failure delays run on the test's own clock, so a test
// moves clockNow forward instead of waiting. The last two tests build on LogInTest directly and
// store just the user they need.
class LogInCases : public LogInTest {
protected:
    void SetUp() override {
        LogInTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the code below would go on with no usable database.
        if (HasFatalFailure()) return;
        EnableAuthorization();
        if (HasFatalFailure()) return;
        Individual(5, "anna", {});
        Individual(6, "twin", {});
        // A second individual of that name, as only a damaged or foreign-made database holds
        // it: stored past the checks of the first store.
        auto* twin = New<OdIndividual>();
        twin->userId = 7;
        twin->loginName = OdString("twin");
        twin->password = logintest::SecretVerifier();
        // The qualified call picks OdObject's Store and bypasses any override in the user classes.
        // The plain Store in the User helper could not be used for this duplicate name.
        ASSERT_EQ(twin->OdObject::Store(OdFLAT), 0);
        // Added by hand because the object did not come from the User helper; Reopen gives back
        // everything in made before it closes the database.
        made.push_back(twin);
        ASSERT_EQ(Reopen("ODAXADM", "secret"), 0);
    }
};

TEST_F(LogInCases, LocalCallersLearnWhyServedClientsDoNot) {
    struct Case {
        const char* what;
        const char* name;
        const char* password;
        int local;
        int served;
    };
    // Kept in a named string because the last case holds its c_str() pointer, which must stay
    // valid through the loop.
    const std::string verifierText = logintest::SecretVerifier().StrGet();
    const Case cases[] = {
        {"unknown name", "nobody", "secret", OdERR_LOGIN_NAME_NOT_FOUND, OdERR_LOGIN_FAILED},
        {"wrong password", "anna", "guess", OdERR_PASSWORD_INCORRECT, OdERR_LOGIN_FAILED},
        {"a name two individuals share", "twin", "secret", OdERR_USER_NOT_UNIQUE,
         OdERR_LOGIN_FAILED},
        {"the stored value as the password", "anna", verifierText.c_str(),
         OdERR_PASSWORD_INCORRECT, OdERR_LOGIN_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LogIn(c.name, c.password), c.local);
        // A fresh record each round, so the OdUSER_NONE check cannot pass or fail on an earlier
        // case's result.
        OdClientLogIn client;
        client.number = 3;
        EXPECT_EQ(LogIn(c.name, c.password, &client), c.served);
        EXPECT_EQ(client.userId, OdUSER_NONE) << "a refused client has no user";
    }
    OdString name;
    int16_t id = 0;
    EXPECT_EQ(base.GetAdmin()->GetCurrentUser(name, id), 0);
    EXPECT_EQ(id, OdUSER_ADMINISTRATOR) << "refusals leave the current user as it was";
}

TEST_F(LogInCases, ASuccessfulLogInRecordsTheStoredUserAndClearsThePassword) {
    OdString typed("secret");
    // Calls the admin directly because the LogIn helper keeps its password string to itself, and
    // here the caller's buffer is examined afterwards.
    ASSERT_EQ(Local()->LogIn(OdString("anna"), typed, nullptr), 0);
    EXPECT_TRUE(typed.IsEmpty() || std::string(typed.StrGet()).find("secret") == std::string::npos)
        << "the password buffer is cleared";
    OdString name;
    int16_t id = 0;
    EXPECT_EQ(base.GetAdmin()->GetCurrentUser(name, id), 0);
    EXPECT_EQ(std::string(name.StrGet()), "anna");
    EXPECT_EQ(id, 5);
    EXPECT_EQ(base.GetAdmin()->GetLockManager()->CurrentUser(), 5) << "locks carry the user";

    OdClientLogIn client;
    client.number = 8;
    ASSERT_EQ(LogIn("anna", "secret", &client), 0);
    EXPECT_EQ(client.userId, 5);
    EXPECT_EQ(std::string(client.loginName.StrGet()), "anna");

    // The local user and the client's user are separate: this ends the local one, while the
    // client's record keeps its user until its own log-out below.
    EXPECT_EQ(Local()->LogOut(nullptr), 0);
    EXPECT_EQ(base.GetAdmin()->GetCurrentUser(id), OdERR_NOT_LOGGED_IN);
    EXPECT_EQ(id, OdUSER_NONE);
    EXPECT_EQ(Local()->LogOut(nullptr), OdERR_NOT_LOGGED_IN) << "nobody left to log out";
    EXPECT_EQ(Local()->LogOut(&client), 0);
    EXPECT_EQ(client.userId, OdUSER_NONE);
}

// With D as the first delay, the last free failure falls at 0. The attempt at D is answered and
// fails, starting a longer delay; the one at 2D is still refused and the one at 3D is answered.
// The second delay is therefore more than D and at most 2D, and the refused attempts in between do
// not push its end past 3D.
TEST_F(LogInCases, RepeatedFailuresOfANameAreDelayedWithoutWaiting) {
    for (int i = 0; i < OdLOGIN_FREE_FAILURES; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(LogIn("ghost", "x"), OdERR_LOGIN_NAME_NOT_FOUND);
    }
    EXPECT_EQ(LogIn("ghost", "x"), OdERR_LOGIN_FAILED) << "inside the delay: refused";
    EXPECT_EQ(LogIn("nobody", "x"), OdERR_LOGIN_NAME_NOT_FOUND) << "other names are not delayed";
    logintest::clockNow += OdLOGIN_FIRST_DELAY_MS;
    EXPECT_EQ(LogIn("ghost", "x"), OdERR_LOGIN_NAME_NOT_FOUND) << "the delay has passed";
    EXPECT_EQ(LogIn("ghost", "x"), OdERR_LOGIN_FAILED) << "the next delay is longer";
    logintest::clockNow += OdLOGIN_FIRST_DELAY_MS;
    EXPECT_EQ(LogIn("ghost", "x"), OdERR_LOGIN_FAILED);
    logintest::clockNow += OdLOGIN_FIRST_DELAY_MS;
    EXPECT_EQ(LogIn("ghost", "x"), OdERR_LOGIN_NAME_NOT_FOUND);
}

TEST_F(LogInCases, ARightPasswordInsideTheDelayIsRefusedAndASuccessClearsTheCount) {
    // The results are ignored on purpose; the loop just uses up the free failures so that the next
    // attempt falls inside the delay.
    for (int i = 0; i < OdLOGIN_FREE_FAILURES; ++i) LogIn("anna", "guess");
    EXPECT_EQ(LogIn("anna", "secret"), OdERR_LOGIN_FAILED);
    logintest::clockNow += OdLOGIN_FIRST_DELAY_MS;
    EXPECT_EQ(LogIn("anna", "secret"), 0);
    EXPECT_EQ(LogIn("anna", "guess"), OdERR_PASSWORD_INCORRECT)
        << "after a success the count starts again";
}

TEST_F(LogInCases, APasswordOverTheLimitIsRefused) {
    // One character over the maximum, the shortest password that must be refused.
    const std::string longPassword(OdPASSWORD_MAX_LENGTH + 1, 'p');
    EXPECT_EQ(LogIn("anna", longPassword.c_str()), OdERR_PASSWORD_TOO_LONG);
    OdClientLogIn client;
    EXPECT_EQ(LogIn("anna", longPassword.c_str(), &client), OdERR_LOGIN_FAILED);
}

TEST_F(LogInCases, TheCurrentUserIsSetOnlyInProcessAndOnlyWithAuthorization) {
    OdAdmin* admin = base.GetAdmin();
    EXPECT_EQ(admin->SetCurrentUser(OdString("anna"), 0), 0);
    // Starts at a value no user here has, so the 0 below shows that the call wrote it.
    int16_t id = 9;
    EXPECT_EQ(admin->GetCurrentUser(id), OdERR_NOT_LOGGED_IN);
    EXPECT_EQ(id, 0);
    const int mode = base.commMode;
    base.commMode = 2;  // a database served to clients
    EXPECT_EQ(admin->SetCurrentUser(OdString("anna"), 5), OdERR_NO_RIGHT);
    // Put back so that the tear-down closes the database in the mode it was opened with. The check
    // above is an EXPECT, so this line is reached even when it fails.
    base.commMode = mode;
}

TEST_F(LogInTest, AnOldFormValueAdmitsOneLocalLogInAndIsReplacedByAVerifier) {
    EnableAuthorization();
    const OdString oldValue = OdAdmin::Crypt(OdString("secret"));  // as an earlier release stored it
    Individual(4, "olga", {}, oldValue);
    ASSERT_EQ(Reopen("ODAXADM", "secret"), 0);
    OdClientLogIn client;
    // The client has to try before olga's first successful local log-in, because that log-in
    // replaces the old value and clients are admitted from then on.
    EXPECT_EQ(LogIn("olga", "secret", &client), OdERR_LOGIN_FAILED)
        << "a client never logs in against the old form";
    EXPECT_EQ(LogIn("olga", oldValue.StrGet()), OdERR_PASSWORD_INCORRECT)
        << "the stored value is no password";
    EXPECT_EQ(LogIn("olga", "guess"), OdERR_PASSWORD_INCORRECT);
    logintest::clockNow += OdLOGIN_MAX_DELAY_MS;  // past the delay of three failures
    ASSERT_EQ(LogIn("olga", "secret"), 0);
    int16_t id = 0;
    EXPECT_EQ(base.GetAdmin()->GetCurrentUser(id), 0);
    EXPECT_EQ(id, 4);

    // olga may not read the users (the default group grants nothing): the administrator looks.
    ASSERT_EQ(LogIn("ODAXADM", "secret"), 0);
    OdUser* stored = nullptr;
    ASSERT_EQ(OdFindUser(&base, 4, stored), 0);
    auto* olga = dynamic_cast<OdIndividual*>(stored);
    ASSERT_NE(olga, nullptr);
    EXPECT_TRUE(OdPasswordIsVerifier(olga->password)) << "replaced in the same step";
    EXPECT_TRUE(olga->IsPassword(OdString("secret")));
    // olga points to this same object, so neither pointer may be used after this.
    stored->Forget();
    EXPECT_EQ(LogIn("olga", "secret", &client), 0) << "the verifier admits clients too";
    EXPECT_EQ(LogIn("olga", oldValue.StrGet()), OdERR_PASSWORD_INCORRECT);
}

TEST_F(LogInTest, AnOpenWhoseLogInIsRefusedClosesAndUnlists) {
    EnableAuthorization();
    Individual(5, "anna", {});
    // Must precede the Reopen, whose log-in step asks up to this many times.
    Set("loginAttempts", "2");
    ASSERT_EQ(Reopen("anna", "guess"), OdERR_LOGIN_FAILED);
    EXPECT_EQ(base.GetState(), OdCONNECTED);
    // With no admin left, Local() returns null, so the LogIn helper cannot be used until an open
    // succeeds.
    EXPECT_EQ(base.GetAdmin(), nullptr);
    EXPECT_FALSE((*OdRoot::RootCell())->IsOpen(OdString("runs"), nullptr));
    EXPECT_EQ(logintest::asks, 2) << "the configured number of attempts";

    logintest::clockNow += OdLOGIN_MAX_DELAY_MS;
    logintest::asks = 0;
    logintest::scriptedAnswers = {1, 2};  // a wrong password, then the user gives up
    // Opens directly, since the refused open already closed the database; the name and wrong
    // password set by Reopen are still in place.
    EXPECT_EQ(OpenDatabase(), OdERR_LOGIN_FAILED);
    EXPECT_EQ(logintest::asks, 2);
    EXPECT_EQ(base.GetState(), OdCONNECTED);
    EXPECT_EQ(base.GetAdmin(), nullptr);
    EXPECT_FALSE((*OdRoot::RootCell())->IsOpen(OdString("runs"), nullptr));

    logintest::clockNow += OdLOGIN_MAX_DELAY_MS;
    // The scripted answers are used up, so the function returns askedAnswer, still 1, with the
    // name anna and this password. The same handle opens without a new connect.
    logintest::askedPassword = "secret";
    EXPECT_EQ(OpenDatabase(), 0);
    int16_t id = 0;
    EXPECT_EQ(base.GetAdmin()->GetCurrentUser(id), 0);
    EXPECT_EQ(id, 5);
}

}  // namespace
