// Users, groups and objects of an application class made together in one transaction of the
// handle: the commit writes them all, and after the database is opened again the new user logs
// in with the password it was given.
#include <odcore/odbase.h>

#include "logintest.h"

#include <string>
#include <vector>

namespace {

class UsersInTransactionTest : public LogInTest {};

TEST_F(UsersInTransactionTest, UsersGroupsAndObjectsCommittedTogetherLogInAfterReopen) {
    EnableAuthorization();
    // The administrators may also write the application's classes.
    OdGroup* administrators = StoredGroup(OdUSER_ADMIN_GROUP);
    ASSERT_NE(administrators, nullptr);
    Grant(administrators, 0, 0x7);
    ASSERT_EQ(Reopen("ODAXADM", "secret"), 0);
    administrators = StoredGroup(OdUSER_ADMIN_GROUP);
    ASSERT_NE(administrators, nullptr);

    ASSERT_GT(base.BeginTransaction(), 0);
    auto* crew = New<OdGroup>();
    crew->userId = 0;
    crew->loginName = OdString("crew");
    ASSERT_EQ(crew->Store(OdFLAT), 0);
    std::vector<OdIndividual*> people;
    for (const char* login : {"carl", "dora"}) {
        auto* person = new OdIndividual(OdString(login), 0, OdString("pass-of-user"), OdString(login));
        ASSERT_EQ(person->Assign(&base), 0);
        ASSERT_EQ(person->memberOf.Append(crew), 0);
        ASSERT_EQ(person->memberOf.Append(administrators), 0);
        ASSERT_EQ(person->Store(OdFLAT), 0) << login;
        people.push_back(person);
    }
    // An individual without groups joins the default group, which its store writes too.
    auto* loner = new OdIndividual(OdString("erik"), 0, OdString("pass-of-erik"), OdString("erik"));
    ASSERT_EQ(loner->Assign(&base), 0);
    ASSERT_EQ(loner->Store(OdFLAT), 0);
    people.push_back(loner);
    std::vector<Panel*> panels;
    for (int i = 0; i < 5; ++i) {
        Panel* panel = New<Panel>();
        panel->height = 100 + i;
        ASSERT_EQ(panel->Store(OdFLAT), 0);
        panels.push_back(panel);
    }
    // A second store of an object of the same transaction: its operation is replaced.
    panels[0]->height = 42;
    ASSERT_EQ(panels[0]->Store(OdFLAT), 0);
    ASSERT_EQ(base.CommitTransaction(), 0);

    for (OdIndividual* person : people) person->Forget();
    for (Panel* panel : panels) panel->Forget();
    crew->Forget();

    ASSERT_EQ(Reopen("carl", "pass-of-user"), 0);
    OdIndividual* dora = nullptr;
    ASSERT_EQ(OdFindIndividual(&base, OdString("dora"), dora), 0);
    ASSERT_NE(dora, nullptr);
    dora->Forget();
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 5);
    ASSERT_EQ(Reopen("dora", "pass-of-user"), 0);
    ASSERT_EQ(Reopen("erik", "pass-of-erik"), 0);
    EXPECT_NE(Reopen("dora", "wrong"), 0);
}

}  // namespace

#include "../schema/storeddicttest.h"

namespace {

class StoredUsersInTransactionTest : public StoredDictTest {};

// The same on a database made by a stored dictionary, right after authorization was switched on
// in the administrator's own session: a group, an individual without groups (it joins the
// default group, which its store writes too) and walls in one transaction. The commit once
// wrote the default group through a descriptor the commit's own rights look-up had freed.
TEST_F(StoredUsersInTransactionTest, AnIndividualStoredInATransactionIsCommittedAndLogsIn) {
    OdInstallClientRightsSource();
    OdClassDict* dict = DictWithWallAndGate();
    ASSERT_EQ(dict->CreateDatabase(OdString("walls"), OdCREATE_LOCAL, nullptr), 0);
    OdBase base;
    ASSERT_EQ(base.Connect(OdString("")), 0);
    ASSERT_EQ(base.Open(OdString("walls"), 0, dict, 0), 0);
    ASSERT_EQ(base.EnableAuthorization(OdString("secret"), 0, 0, 0), 0);
    ASSERT_GT(base.BeginTransaction(), 0);
    auto* crew = new OdGroup();
    ASSERT_EQ(crew->Assign(&base), 0);
    crew->loginName = OdString("crew");
    ASSERT_EQ(crew->Store(OdFLAT), 0);
    auto* carl = new OdIndividual(OdString("carl"), 0, OdString("pw-of-carl"), OdString("carl"));
    ASSERT_EQ(carl->Assign(&base), 0);
    ASSERT_EQ(carl->Store(OdFLAT), 0);
    ASSERT_EQ(base.CommitTransaction(), 0);
    carl->Forget();
    crew->Forget();
    ASSERT_EQ(base.Close(), 0);

    OdRoot* root = *OdRoot::RootCell();
    const OdUserNameFunction previous = root->SetUserNameFunction(&logintest::Answer);
    logintest::askedName = "carl";
    logintest::askedPassword = "pw-of-carl";
    logintest::askedAnswer = 1;
    logintest::scriptedAnswers.clear();
    EXPECT_EQ(base.Open(OdString("walls"), 0, dict, 0), 0);
    OdString user;
    int16_t id = 0;
    EXPECT_EQ(base.GetAdmin()->GetCurrentUser(user, id), 0);
    EXPECT_STREQ(user.StrGet(), "carl");
    EXPECT_EQ(base.Close(), 0);
    root->SetUserNameFunction(previous);
    ASSERT_EQ(dict->Close(), 0);
}

}  // namespace
