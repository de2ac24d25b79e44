// Start and end of the kernel: counting, parameters, configuration keys read at start.
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>

#include <odbasics/odconfig.h>
#include <odsys/odmtobj.h>
#include <odsys/odsynchro.h>
#include <odsys/odthreadmgr.h>

#include <gtest/gtest.h>

#include "testutil.h"

namespace {

// Starts and ends the kernel through InitODAX and DeinitODAX and looks at the process-wide state
// they leave: the root object, the thread manager, the default configuration and the global
// parameters. The calls are counted, and the first one settles the configuration for all that
// follow until the count is back at zero. Tests that need two configurations therefore shut down
// fully in between, and the tear-down drains whatever count a test leaves.
class InitTest : public TempDirTest {
protected:
    void TearDown() override {
        // DeinitODAX returns the calls still open, 0 at the last one and a negative code when none
        // is left, so the loop ends whether or not the test has already shut down. It runs before
        // the base class tears down the directory with the configuration file.
        while (DeinitODAX() > 0) {
        }
        TempDirTest::TearDown();
    }

    // A parameter list naming a configuration file with the given text.
    OdParameterList WithConfig(const std::string& text) {
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(Write("odax.cfg", text).c_str()), 0);
        return params;
    }
};

TEST_F(InitTest, CountsCallsAndEndsOnce) {
    EXPECT_EQ(GlobalParameters(), nullptr);
    // The cast picks the overload that takes a client name.
    EXPECT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, static_cast<const char*>(nullptr), 0), 1);
    EXPECT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, static_cast<const char*>(nullptr), 0), 2);
    EXPECT_NE(OdRoot::ThreadMgr(), nullptr);
    EXPECT_EQ(DeinitODAX(), 1);
    // One call is still open, so the root has to survive.
    EXPECT_NE(*OdRoot::RootCell(), nullptr);
    EXPECT_EQ(DeinitODAX(), 0);
    // One call too many is reported as -2063 and does not push the count below zero, or the
    // restart below could not return 1.
    EXPECT_EQ(DeinitODAX(), -2063);
    EXPECT_EQ(*OdRoot::RootCell(), nullptr);
    EXPECT_EQ(OdRoot::ThreadMgr(), nullptr);
    EXPECT_EQ(GlobalParameters(), nullptr);
    EXPECT_EQ(DefaultConfig(), nullptr);
    // A full shut-down can be followed by a new start.
    EXPECT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, "again", 0), 1);
    EXPECT_EQ(DeinitODAX(), 0);
}

TEST_F(InitTest, FirstCallFixesBehaviourConfigurationAndParameters) {
    OdParameterList first = WithConfig("key = first\n");
    first.Append(OdString("EnableMultiThreading"), OdString("1"), 0);
    ASSERT_EQ(InitODAX(OdTHREAD_TRANSACTIONS, first, 1), 1);
    OdRoot* root = *OdRoot::RootCell();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(DefaultConfig(), root->GetConfig());
    EXPECT_EQ(root->GetFlags() & 1u, 1u);
    EXPECT_STREQ(root->GetConfig()->GetString(OdString("key")).StrGet(), "first");

    OdParameterList second;
    second.Append(OdString("ConfigFile"), OdString(Write("other.cfg", "key = second\n").c_str()), 0);
    // The call is counted and returns 2, but its behaviour, its configuration file and its
    // parameters are not taken over.
    ASSERT_EQ(InitODAX(OdEXPLICIT_TRANSACTIONS, second, 0), 2);
    EXPECT_EQ(root->GetTransactionBehavior(), OdTHREAD_TRANSACTIONS);
    EXPECT_STREQ(root->GetConfig()->GetString(OdString("key")).StrGet(), "first");
    ASSERT_NE(GlobalParameters(), nullptr);
    const OdString* name = nullptr;
    // Only the first list holds this name, so finding it shows that the second list did not
    // replace the first.
    EXPECT_EQ(GlobalParameters()->Find(OdString("EnableMultiThreading"), name), 0);
    EXPECT_EQ(root->GetFlags() & 1u, 1u);  // cleared only at the last DeinitODAX
}

TEST_F(InitTest, ClientNameOnlyWhenGiven) {
    ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, static_cast<const char*>(nullptr), 0), 1);
    OdRoot* root = *OdRoot::RootCell();
    EXPECT_STREQ(root->GetDefaultClientName().StrGet(), "client");
    ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, "", 0), 2);
    EXPECT_STREQ(root->GetDefaultClientName().StrGet(), "client");
    // Unlike the configuration, the client name can still be changed by a later call.
    ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, "planner", 0), 3);
    EXPECT_STREQ(root->GetDefaultClientName().StrGet(), "planner");
}

// One configuration text and the concurrency level that the thread manager must end up with.
struct LevelCase {
    const char* config;
    uint32_t level;
};

class ConcurrencyLevel : public InitTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(ConcurrencyLevel, ServerLevelIsClamped) {
    OdParameterList params = WithConfig(GetParam().config);
    // Marks the process as the server; without it the configured level is not used, as
    // OutsideTheServerAllSections shows.
    params.Append(OdString("iAmOdaxObjectServer"), OdString("true"), 0);
    ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
    ASSERT_NE(OdRoot::ThreadMgr(), nullptr);
    EXPECT_EQ(OdRoot::ThreadMgr()->GetConcurrencyLevel(), GetParam().level);
}

// A value out of range falls back to 4 and not to the nearest limit: 12 gives 4, as does 0, while
// 7 is kept.
INSTANTIATE_TEST_SUITE_P(Levels, ConcurrencyLevel,
                         ::testing::Values(LevelCase{"[servers/odserver]\nconcurrencyLevel = 12\n", 4},
                                           LevelCase{"[servers/odserver]\nconcurrencyLevel = 0\n", 4},
                                           LevelCase{"[servers/odserver]\nconcurrencyLevel = 7\n", 7}));

TEST_F(InitTest, OutsideTheServerAllSections) {
    OdParameterList params = WithConfig("[servers/odserver]\nconcurrencyLevel = 4\n");
    ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
    // The configured 4 is ignored outside the server and the level is 9.
    EXPECT_EQ(OdRoot::ThreadMgr()->GetConcurrencyLevel(), 9u);
}

TEST_F(InitTest, DeadlockKeyWinsOverParameter) {
    *OdGetDeadLockDetectionEnabled() = 0;
    // Key and parameter disagree on purpose, so the result shows which one counts.
    OdParameterList params = WithConfig("[debug]\ndeadlockDetection = false\n");
    params.Append(OdString("DeadlockDetectionEnabled"), OdString("1"), 0);
    ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
    EXPECT_EQ(*OdGetDeadLockDetectionEnabled(), 0);
    // The count must reach 0 here, or the next InitODAX would keep the first configuration.
    ASSERT_EQ(DeinitODAX(), 0);

    // This file lacks the key, so the parameter decides.
    OdParameterList byParameter = WithConfig("other = 1\n");
    byParameter.Append(OdString("DeadlockDetectionEnabled"), OdString("1"), 0);
    ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, byParameter, 0), 1);
    EXPECT_EQ(*OdGetDeadLockDetectionEnabled(), 1);
    ASSERT_EQ(DeinitODAX(), 0);
    *OdGetDeadLockDetectionEnabled() = 0;
}

TEST_F(InitTest, ThreadingKeyWinsOverParameter) {
    // The mode belongs to the process and may be left over from an earlier test, so it is set to a
    // known value first.
    OdSetThreadingMode(0);
    OdParameterList params = WithConfig("enableMultiThreading = 0\n");
    params.Append(OdString("EnableMultiThreading"), OdString("1"), 0);
    ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
    EXPECT_EQ(OdGetThreadingMode(), 0);
    ASSERT_EQ(DeinitODAX(), 0);

    OdParameterList byParameter = WithConfig("other = 1\n");
    byParameter.Append(OdString("EnableMultiThreading"), OdString("1"), 0);
    ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, byParameter, 0), 1);
    EXPECT_NE(OdGetThreadingMode(), 0);
}

}  // namespace
