// Switching user authorization on inside a transaction: the switch in the root record shares the
// fate of the stored administrator and groups, under each transaction behaviour.
#include <odcore/odbase.h>
#include <odcore/odrootblock.h>

#include "logintest.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// The enabling runs in the handle's own transaction (behaviour 0) or in a transaction made the
// thread's current one (1).
class EnableInTransactionTest : public LogInTest,
                                public ::testing::WithParamInterface<OdTransactionBehavior> {
protected:
    OdTransactionBehavior Behaviour() const override { return GetParam(); }
    void SetUp() override {
        LogInTest::SetUp();
        if (HasFatalFailure()) return;
        Join();
    }
    void TearDown() override {
        Leave();
        LogInTest::TearDown();
    }
    bool HandleTransactions() const { return GetParam() == OdHANDLE_TRANSACTIONS; }
    // The transaction takes part in this handle's database and is the thread's current one.
    void Join() {
        if (HandleTransactions()) return;
        ASSERT_EQ(own.RegisterResource(&base, nullptr), 0);
        root->SetCurrentTransaction(&own);
    }
    void Leave() {
        if (HandleTransactions()) return;
        root->SetCurrentTransaction(nullptr);
        if (base.GetState() == OdOPENED) own.DeregisterResource(&base);
    }
    int Begin() { return HandleTransactions() ? base.BeginTransaction() : own.Begin(); }
    int Commit() { return HandleTransactions() ? base.CommitTransaction() : own.Commit(); }
    int Abort() { return HandleTransactions() ? base.AbortTransaction() : own.Abort(); }
    int CheckPoint() { return HandleTransactions() ? -1 : own.CheckPoint(); }
    // Whether the root record (in memory, as the next write puts it on the file) says on.
    bool SwitchInRootRecord() {
        OdLocalAdmin* local = Local();
        return local && local->GetRootBlock() &&
               (local->GetRootBlock()->flags & OdROOT_AUTHORIZATION) != 0;
    }
    // Closes and opens again as name with password, the transaction joined again: the open's
    // result.
    int ReopenAs(const char* name, const char* password) {
        Leave();
        const int r = Reopen(name, password);
        if (r == 0) Join();
        return r;
    }
    // Whether the administrator is stored.
    bool AdministratorStored() {
        OdUser* user = nullptr;
        const int r = OdFindUser(&base, OdUSER_ADMINISTRATOR, user);
        if (user) user->Forget();
        return r == 0;
    }

    OdTransaction own;
};

TEST_P(EnableInTransactionTest, TheSwitchFollowsTheLevelTheUsersWereStoredIn) {
    // Steps after the enabling: c commits a level, a aborts one.
    struct Case {
        const char* what;
        int levels;
        const char* steps;
        bool on;
    };
    const Case cases[] = {
        {"committed", 1, "c", true},
        {"aborted", 1, "a", false},
        {"committed into the outer level, which aborts", 2, "ca", false},
        {"committed through both levels", 2, "cc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int level = 1; level <= c.levels; ++level) ASSERT_EQ(Begin(), level);
        ASSERT_EQ(base.EnableAuthorization(OdString("secret"), 0, 0, 0), 0);
        // In force for this process at once; not on the file before the outermost commit.
        EXPECT_EQ(base.AuthorizationEnabled(), 1);
        EXPECT_TRUE(Local()->AuthorizationEnabled());
        EXPECT_FALSE(SwitchInRootRecord());
        int16_t id = 0;
        EXPECT_EQ(base.GetCurrentUser(id), 0);
        EXPECT_EQ(id, OdUSER_ADMINISTRATOR);

        int level = c.levels;
        for (const char* step = c.steps; *step; ++step) {
            --level;
            ASSERT_EQ(*step == 'c' ? Commit() : Abort(), level);
            if (level > 0) {
                EXPECT_FALSE(SwitchInRootRecord()) << "still waiting on the outer level";
            }
        }
        EXPECT_EQ(SwitchInRootRecord(), c.on);
        EXPECT_EQ(Local()->AuthorizationEnabled(), c.on);
        EXPECT_EQ(AdministratorStored(), c.on);
        OdString name;
        EXPECT_EQ(base.GetCurrentUser(name, id), 0);
        EXPECT_EQ(id, c.on ? OdUSER_ADMINISTRATOR : OdUSER_ANY);

        // The next open needs the administrator exactly when the switch stayed on.
        logintest::asks = 0;
        ASSERT_EQ(ReopenAs(c.on ? "ODAXADM" : "nobody", c.on ? "secret" : "x"), 0);
        EXPECT_EQ(logintest::asks, c.on ? 1 : 0);
        EXPECT_EQ(base.AuthorizationEnabled(), c.on ? 1 : 0);
        if (c.on) {
            EXPECT_EQ(base.GetCurrentUser(name, id), 0);
            EXPECT_EQ(name, OdString("ODAXADM"));
            EXPECT_EQ(base.EnableAuthorization(OdString("again"), 0, 0, 0),
                      OdERR_AUTHORIZATION_ON);
        } else {
            // Nothing of the first try stands in the way of the next.
            ASSERT_EQ(base.EnableAuthorization(OdString("secret"), 0, 0, 0), 0);
            EXPECT_TRUE(SwitchInRootRecord());
            EXPECT_EQ(ReopenAs("ODAXADM", "secret"), 0);
        }
        Leave();
        ASSERT_EQ(RecreateDatabase(), 0);
        Join();
    }
}

TEST_P(EnableInTransactionTest, ACheckPointOfTheOutermostLevelWritesTheSwitch) {
    if (HandleTransactions()) GTEST_SKIP() << "a handle has no checkpoint of its own";
    ASSERT_EQ(Begin(), 1);
    ASSERT_EQ(base.EnableAuthorization(OdString("secret"), 0, 0, 0), 0);
    EXPECT_FALSE(SwitchInRootRecord());
    ASSERT_GE(CheckPoint(), 0);
    EXPECT_TRUE(SwitchInRootRecord());
    // The users are committed: aborting the level begun again takes nothing back.
    EXPECT_EQ(Abort(), 0);
    EXPECT_TRUE(Local()->AuthorizationEnabled());
    EXPECT_TRUE(AdministratorStored());
    EXPECT_EQ(ReopenAs("ODAXADM", "secret"), 0);
}

TEST_P(EnableInTransactionTest, AProcessThatEndsBeforeTheCommitLeavesTheDatabaseOpenable) {
    Leave();
    ReleaseMade();
    ASSERT_EQ(base.Close(), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Enables inside a transaction and ends without committing or closing.
        int rc = OpenDatabase();
        if (rc == 0 && !HandleTransactions()) {
            rc = own.RegisterResource(&base, nullptr);
            root->SetCurrentTransaction(&own);
        }
        if (rc == 0) rc = Begin() == 1 ? 0 : 2;
        if (rc == 0) rc = base.EnableAuthorization(OdString("secret"), 0, 0, 0) == 0 ? 0 : 3;
        _exit(rc == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    logintest::asks = 0;
    logintest::askedName = "nobody";
    logintest::askedPassword = "x";
    ASSERT_EQ(OpenDatabase(), 0) << "no log-in may be needed";
    EXPECT_EQ(logintest::asks, 0);
    EXPECT_FALSE(Local()->AuthorizationEnabled());
    EXPECT_EQ(base.AuthorizationEnabled(), 0);
    EXPECT_FALSE(AdministratorStored());
    Join();
    ASSERT_EQ(base.EnableAuthorization(OdString("secret"), 0, 0, 0), 0);
    EXPECT_EQ(ReopenAs("ODAXADM", "secret"), 0);
}

INSTANTIATE_TEST_SUITE_P(Behaviours, EnableInTransactionTest,
                         ::testing::Values(OdHANDLE_TRANSACTIONS, OdTHREAD_TRANSACTIONS),
                         [](const auto& info) {
                             return std::string(info.param == OdHANDLE_TRANSACTIONS ? "Handle"
                                                                                    : "Thread");
                         });

}  // namespace
