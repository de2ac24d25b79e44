// Switching user authorization on for a database, and the current user.
#include <odcore/odbase.h>
#include <odcore/odpassword.h>
#include <odcore/odrootblock.h>

#include "usertest.h"

namespace {

// Checks what switching authorization on leaves in the database and how the handle then answers
// for the current user. EnableAuthorization stores an administrator, two groups and their rights
// and sets a flag in the root record; the tests read these back through StoredUsers and Stored
// instead of relying on the result code. GetCurrentUser depends on the switch and on the user set
// in the admin, so the order of switching on, setting and clearing decides its answer.
TEST_F(UserTest, EnablingMakesTheAdministratorTheGroupsAndTheirRights) {
    EXPECT_EQ(base.AuthorizationEnabled(), 0);
    int16_t id = 0;
    OdString name;
    // Authorization off: the "any user" id, and no error.
    EXPECT_EQ(base.GetCurrentUser(name, id), 0);
    EXPECT_EQ(id, OdUSER_ANY);

    ASSERT_EQ(base.EnableAuthorization(OdString("pw"), 1, 0, 0), 0);
    EXPECT_EQ(base.AuthorizationEnabled(), 1);
    ASSERT_EQ(base.GetCurrentUser(name, id), 0);
    EXPECT_EQ(name, OdString("ODAXADM"));
    EXPECT_EQ(id, OdUSER_ADMINISTRATOR);
    EXPECT_EQ(base.GetCurrentUser(id), 0);
    EXPECT_EQ(id, OdUSER_ADMINISTRATOR);
    const std::map<std::string, int> expected = {
        {"ODAXADM", -1}, {"ODAXADMGROUP", -2}, {"OdDefault", 1}};
    EXPECT_EQ(StoredUsers(), expected);

    // The switch is in the root record, for the next open.
    auto* local = dynamic_cast<OdLocalAdmin*>(base.GetAdmin());
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(local->GetRootBlock()->flags & OdROOT_AUTHORIZATION);

    OdIndividual* administrator = Stored<OdIndividual>(OdUSER_ADMINISTRATOR);
    ASSERT_NE(administrator, nullptr);
    EXPECT_EQ(administrator->realName, OdString("The ODAX Administrator"));
    EXPECT_TRUE(OdPasswordIsVerifier(administrator->password));
    EXPECT_TRUE(administrator->IsPassword(OdString("pw")));
    OdGroup* adminGroup = Stored<OdGroup>(OdUSER_ADMIN_GROUP);
    ASSERT_NE(adminGroup, nullptr);
    // A membership is kept in a list on each side, so it is checked from the individual and from
    // the group.
    EXPECT_TRUE(administrator->IsInGroup(adminGroup));
    EXPECT_TRUE(adminGroup->IsMember(administrator));

    struct Right {
        int16_t owner;
        OdClassId classId;
        uint16_t bits;
    };
    // Collected rights come newest class first.
    const Right rights[] = {{OdUSER_ADMIN_GROUP, OdClassId(79, 0), 0x7},
                            {OdUSER_ADMIN_GROUP, OdClassId(89, 0), 0x7},
                            {OdUSER_DEFAULT_GROUP, OdClassId(0, 0), 0x1}};
    OdCollectedRights adminRights;
    ASSERT_EQ(adminGroup->AccumulateRights(adminRights), 0);
    OdGroup* defaultGroup = Stored<OdGroup>(OdUSER_DEFAULT_GROUP);
    ASSERT_NE(defaultGroup, nullptr);
    OdCollectedRights defaultRights;
    ASSERT_EQ(defaultGroup->AccumulateRights(defaultRights), 0);
    EXPECT_FALSE(defaultGroup->IsMember(administrator));
    std::vector<OdCollectedClassRight> all(adminRights.begin(), adminRights.end());
    // The joined list has to follow the order of the table: the two rights of the administrator
    // group, then the one of the default group.
    all.insert(all.end(), defaultRights.begin(), defaultRights.end());
    // Asserted, because the loop below indexes three elements.
    ASSERT_EQ(all.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].descId, rights[i].classId);
        EXPECT_EQ(all[i].rights, rights[i].bits);
        EXPECT_TRUE(all[i].attributes.empty());
    }
    defaultGroup->Forget();
    adminGroup->Forget();
    administrator->Forget();

    // The refusal comes before anything is stored, so the users stay as they were.
    EXPECT_EQ(base.EnableAuthorization(OdString("again"), 1, 1, 1), OdERR_AUTHORIZATION_ON);
    EXPECT_EQ(StoredUsers(), expected);
}

TEST_F(UserTest, RefusedPasswordsMakeNothing) {
    struct Case {
        const char* what;
        OdString password;
        int result;
    };
    // The second password is one character over the limit, the shortest length that is refused.
    // Both cases use one database, which works only because a refusal leaves nothing behind.
    const Case cases[] = {
        {"empty", OdString(""), OdERR_PASSWORD_REQUIRED},
        {"over the limit", OdString(std::string(OdPASSWORD_MAX_LENGTH + 1, 'p').c_str()),
         OdERR_PASSWORD_TOO_LONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(base.EnableAuthorization(c.password, 1, 1, 1), c.result);
        EXPECT_TRUE(StoredUsers().empty());
        EXPECT_EQ(base.AuthorizationEnabled(), 0);
        // The handle and its admin answer separately, and both must still say off.
        EXPECT_FALSE(base.GetAdmin()->AuthorizationEnabled());
    }
}

// A handle that calls itself a master dictionary; it is never opened.
class MasterHandle : public OdBase {
public:
    int IsMasterDict() const override { return 1; }
};

TEST_F(UserTest, AnswersWithoutAnOpenDatabase) {
    MasterHandle master;
    EXPECT_EQ(master.AuthorizationEnabled(), 0);  // no look-up: nothing is open to look in
    OdBase closed;
    // An ordinary closed handle reports an error here, where the master dictionary above answers
    // 0.
    EXPECT_EQ(closed.AuthorizationEnabled(), OdERR_NOT_OPENED);
    int16_t id = 5;
    EXPECT_EQ(closed.GetCurrentUser(id), OdERR_NOT_OPENED);
    OdString name;
    EXPECT_EQ(closed.EnableAuthorization(OdString("pw"), 1, 1, 1), OdERR_NOT_OPENED);
}

TEST_F(UserTest, CurrentUserFollowsTheSwitchAndTheLogOut) {
    OdAdmin* admin = base.GetAdmin();
    // A current user can be set only while authorization is on, so the switch has to come first.
    EXPECT_EQ(admin->SetCurrentUser(OdString("someone"), 9), OdERR_AUTHORIZATION_OFF);
    SwitchAuthorizationOn();
    // Starts at a value that is no expected answer, which shows that GetCurrentUser writes the id
    // even when it returns an error.
    int16_t id = 5;
    OdString name;
    // On, and nobody logged in.
    EXPECT_EQ(base.GetCurrentUser(name, id), OdERR_NOT_LOGGED_IN);
    EXPECT_EQ(id, OdUSER_NONE);
    // No user of this name or id is stored: the call records who is current and does not look the
    // user up.
    ASSERT_EQ(admin->SetCurrentUser(OdString("someone"), 9), 0);
    EXPECT_EQ(base.GetCurrentUser(name, id), 0);
    EXPECT_EQ(name, OdString("someone"));
    EXPECT_EQ(id, 9);
    EXPECT_EQ(admin->ClearCurrentUser(), 0);
    EXPECT_EQ(base.GetCurrentUser(id), OdERR_NOT_LOGGED_IN);
    EXPECT_EQ(id, OdUSER_NONE);
}

}  // namespace
