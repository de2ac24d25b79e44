// The store and delete rules of users, individuals and groups, memberships, passwords and the
// collection of rights, checked against what the database holds afterwards.
#include <odcore/odbase.h>
#include <odcore/odpassword.h>

#include "usertest.h"

namespace {

// Checks the rules that users, groups and rights follow when they are stored, changed and deleted,
// mostly by reading the database back. SwitchAuthorizationOn turns the switch on without storing a
// user, so a test that needs a default group, or a stored id to number from, stores it first.
// Memberships and rights are changed in memory and reach the database when the objects holding
// them are stored; OdIsMemberOf and AccumulateRights then follow them across groups. Objects made
// or loaded are given back with Forget.
TEST_F(UserTest, WithAuthorizationOffOnlyTheAdministratorsStore) {
    // Built directly and not through MakeGroup, so it belongs to no database and has nowhere to be
    // stored.
    OdGroup unassigned(OdString("loose"), 5, OdString("loose"));
    EXPECT_EQ(unassigned.Store(OdFLAT), OdERR_NOT_ASSIGNED);
    struct Case {
        const char* login;
        int16_t id;
        int result;
    };
    // With the switch off the id decides: the administrator group's -2 passes, while an ordinary
    // id and a request for a number are both refused.
    const Case cases[] = {{"admins", OdUSER_ADMIN_GROUP, 0},
                          {"others", 5, OdERR_AUTHORIZATION_OFF},
                          {"numbered", 0, OdERR_AUTHORIZATION_OFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        OdGroup* group = MakeGroup(c.login, c.id);
        EXPECT_EQ(group->Store(OdFLAT), c.result);
        EXPECT_EQ(group->IsStored() != 0, c.result == 0);
        group->Forget();
    }
    const std::map<std::string, int> expected = {{"admins", -2}};
    EXPECT_EQ(StoredUsers(), expected);
}

TEST_F(UserTest, FirstStoreNumbersAndKeepsNamesAndIdsUnique) {
    SwitchAuthorizationOn();
    // Numbering needs a stored user to count from: the id stays 0.
    OdGroup* first = MakeGroup("first", 0);
    EXPECT_EQ(first->Store(OdFLAT), OdERR_END_OF_SET);
    EXPECT_EQ(first->userId, 0);
    EXPECT_FALSE(first->IsStored());
    first->Forget();

    OdGroup* seven = MakeGroup("seven", 7);
    ASSERT_EQ(seven->Store(OdFLAT), 0);
    // Stored after seven so that the last id differs from the highest: the next number is 7 + 1 =
    // 8, where counting from the last user would give 4.
    OdGroup* three = MakeGroup("three", 3);
    ASSERT_EQ(three->Store(OdFLAT), 0);
    // Numbers follow the highest id stored, not the user stored last.
    OdGroup* numbered = MakeGroup("numbered", 0);
    ASSERT_EQ(numbered->Store(OdFLAT), 0);
    EXPECT_EQ(numbered->userId, 8);

    struct Case {
        const char* login;
        int16_t id;
    };
    // One taken name with a free id, one free name with a taken id, and one taken name that asks
    // for a number. The last is given an id during the store and must lose it again when it is
    // refused.
    const Case duplicates[] = {{"seven", 20}, {"other", 7}, {"numbered", 0}};
    for (const Case& c : duplicates) {
        SCOPED_TRACE(c.login);
        OdGroup* duplicate = MakeGroup(c.login, c.id);
        EXPECT_EQ(duplicate->Store(OdFLAT), OdERR_USER_NOT_UNIQUE);
        EXPECT_FALSE(duplicate->IsStored());
        EXPECT_EQ(duplicate->userId, c.id);  // an id given here returns to 0
        duplicate->Forget();
    }
    // A stored user stores again without being taken for its own duplicate.
    seven->realName = OdString("Seven");
    EXPECT_EQ(seven->Store(OdFLAT), 0);
    const std::map<std::string, int> expected = {{"seven", 7}, {"three", 3}, {"numbered", 8}};
    EXPECT_EQ(StoredUsers(), expected);
    for (OdGroup* group : {seven, three, numbered}) group->Forget();
}

TEST_F(UserTest, NewIndividualsJoinTheDefaultGroup) {
    SwitchAuthorizationOn();
    // Without a default group an individual that belongs nowhere cannot be stored.
    auto* early = Make<OdIndividual>(OdString("early"), 0, OdString("pw"), OdString("Early"));
    // Storing this group gives numbering an id to count from, so the end-of-set error below can
    // only come from the missing default group.
    OdGroup* other = MakeGroup("other", 5);
    ASSERT_EQ(other->Store(OdFLAT), 0);
    EXPECT_EQ(early->Store(OdFLAT), OdERR_END_OF_SET);
    EXPECT_FALSE(early->IsStored());

    OdGroup* defaults = MakeGroup("defaults", OdUSER_DEFAULT_GROUP);
    ASSERT_EQ(defaults->Store(OdFLAT), 0);
    // Let go before the individual is stored, so the test holds no copy of the group while that
    // store adds a member to it.
    defaults->Forget();
    // The same object stores after its refusal, so the failed attempt left nothing in the way. The
    // highest stored id is 5, which makes this one 6.
    ASSERT_EQ(early->Store(OdFLAT), 0);
    EXPECT_EQ(early->userId, 6);
    // A refused individual (its name is taken) never appears among the group's members.
    auto* twin = Make<OdIndividual>(OdString("early"), 0, OdString(), OdString("Twin"));
    twin->password = early->password;  // a verifier made once, to keep the test quick
    EXPECT_EQ(twin->Store(OdFLAT), OdERR_USER_NOT_UNIQUE);
    EXPECT_EQ(twin->userId, 0);

    OdGroup* stored = Stored<OdGroup>(OdUSER_DEFAULT_GROUP);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->IsMember(early));
    EXPECT_FALSE(stored->IsMember(twin));
    EXPECT_EQ(stored->members.GetNum(), 1u);
    EXPECT_EQ(OdIsMemberOf(&base, early->userId, OdUSER_DEFAULT_GROUP), 1);
    stored->Forget();

    // An individual placed in a group stays out of the default group.
    auto* placed = Make<OdIndividual>(OdString("placed"), 0, OdString(), OdString("Placed"));
    placed->password = early->password;
    // The membership must exist before the individual's first store, because that store decides
    // whether it joins the default group.
    ASSERT_EQ(placed->AddToGroup(other), 0);
    ASSERT_EQ(other->Store(OdFLAT), 0);
    ASSERT_EQ(placed->Store(OdFLAT), 0);
    EXPECT_EQ(OdIsMemberOf(&base, placed->userId, OdUSER_DEFAULT_GROUP), 0);
    EXPECT_EQ(OdIsMemberOf(&base, placed->userId, 5), 1);
    // The list type is spelled out because the pointers have different types and could not be
    // deduced as one.
    for (OdObject* object : std::initializer_list<OdObject*>{early, twin, placed, other})
        object->Forget();
}

TEST_F(UserTest, PasswordsAreVerifiersAndOnlyClearTextIsAccepted) {
    SwitchAuthorizationOn();
    // Ann and Bob are placed in no group, so without this one their stores would fail.
    OdGroup* defaults = MakeGroup("defaults", OdUSER_DEFAULT_GROUP);
    ASSERT_EQ(defaults->Store(OdFLAT), 0);
    auto* ann = Make<OdIndividual>(OdString("ann"), 0, OdString("same"), OdString("Ann"));
    auto* bob = Make<OdIndividual>(OdString("bob"), 0, OdString("same"), OdString("Bob"));
    ASSERT_EQ(ann->Store(OdFLAT), 0);
    ASSERT_EQ(bob->Store(OdFLAT), 0);
    EXPECT_TRUE(OdPasswordIsVerifier(ann->password));
    EXPECT_TRUE(OdPasswordIsVerifier(bob->password));
    EXPECT_NE(ann->password, bob->password);  // salted

    OdIndividual* stored = Stored<OdIndividual>(ann->userId);
    ASSERT_NE(stored, nullptr);
    struct Case {
        const char* what;
        OdString presented;
        bool accepted;
    };
    // The stored verifier is not accepted as a password: what is presented is checked as clear
    // text, never compared with the stored text itself.
    const Case cases[] = {{"clear password", OdString("same"), true},
                          {"the stored value", stored->password, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stored->IsPassword(c.presented), c.accepted);
    }

    EXPECT_EQ(stored->SetPassword(OdString("wrong"), OdString("new")), OdERR_PASSWORD_INCORRECT);
    // The old password is right here, so the length of the new one is what gets refused.
    EXPECT_EQ(stored->SetPassword(OdString("same"),
                                  OdString(std::string(OdPASSWORD_MAX_LENGTH + 1, 'n').c_str())),
              OdERR_PASSWORD_TOO_LONG);
    // An empty password accepts any old one.
    ASSERT_EQ(stored->SetPassword(OdString("same"), OdString("")), 0);
    EXPECT_TRUE(stored->password.IsEmpty());
    EXPECT_EQ(stored->Store(OdFLAT), OdERR_PASSWORD_REQUIRED);
    // This changes only the object in memory. No store follows, so the database still holds the
    // verifier of the first password.
    ASSERT_EQ(stored->SetPassword(OdString("anything"), OdString("new")), 0);
    EXPECT_TRUE(OdPasswordIsVerifier(stored->password));
    stored->Forget();

    // Refused passwords of new individuals.
    auto* empty = Make<OdIndividual>(OdString("empty"), 0, OdString(""), OdString("Empty"));
    EXPECT_EQ(empty->Store(OdFLAT), OdERR_PASSWORD_REQUIRED);
    auto* longer = Make<OdIndividual>(
        OdString("longer"), 0, OdString(std::string(OdPASSWORD_MAX_LENGTH + 1, 'l').c_str()),
        OdString("Longer"));
    EXPECT_EQ(longer->Store(OdFLAT), OdERR_PASSWORD_TOO_LONG);
    for (OdObject* object : std::initializer_list<OdObject*>{ann, bob, empty, longer, defaults})
        object->Forget();
}

TEST_F(UserTest, AnOldStoredPasswordIsReplacedByTheClearPasswordOnly) {
    SwitchAuthorizationOn();
    OdGroup* defaults = MakeGroup("defaults", OdUSER_DEFAULT_GROUP);
    ASSERT_EQ(defaults->Store(OdFLAT), 0);
    auto* old = Make<OdIndividual>(OdString("old"), 0, OdString(), OdString("Old"));
    // Set on the field after construction, so that the old form is stored as it stands and not
    // taken for a clear password.
    old->password = OdAdmin::Crypt(OdString("old-pw"));  // as an earlier release stored it
    ASSERT_EQ(old->Store(OdFLAT), 0);
    // Copied before the object is given back, to be presented as a password and compared later.
    const OdString oldValue = old->password;
    old->Forget();

    OdIndividual* found = nullptr;
    ASSERT_EQ(OdFindIndividual(&base, OdString("old"), found), 0);
    // A client's check: neither the clear password nor the old value itself is accepted.
    EXPECT_FALSE(found->IsPassword(OdString("old-pw")));
    EXPECT_FALSE(found->IsPassword(oldValue));
    EXPECT_EQ(OdUpgradeLegacyPassword(*found, OdString("wrong")), OdERR_PASSWORD_INCORRECT);
    EXPECT_EQ(OdUpgradeLegacyPassword(*found, oldValue), OdERR_PASSWORD_INCORRECT);
    // Failed upgrades leave the field as it was, so the right password can still be tried.
    EXPECT_EQ(found->password, oldValue);
    // The upgrade checks the clear password against the old form, puts a verifier in its place and
    // stores the individual itself: the test calls no store before it reloads the verifier below.
    ASSERT_EQ(OdUpgradeLegacyPassword(*found, OdString("old-pw")), 0);
    EXPECT_TRUE(OdPasswordIsVerifier(found->password));
    // Once replaced, the old way in is closed.
    EXPECT_EQ(OdUpgradeLegacyPassword(*found, OdString("old-pw")), OdERR_PASSWORD_INCORRECT);
    const int16_t id = found->userId;
    found->Forget();

    OdIndividual* reloaded = Stored<OdIndividual>(id);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_TRUE(OdPasswordIsVerifier(reloaded->password));
    EXPECT_TRUE(reloaded->IsPassword(OdString("old-pw")));
    reloaded->Forget();
    defaults->Forget();
}

TEST_F(UserTest, LookUpsByNameAndIdOnADamagedUserList) {
    SwitchAuthorizationOn();
    // Two individuals with one name, as only a damaged or foreign-made database holds them:
    // stored past the checks.
    OdObject* made[2] = {};
    for (OdObject*& object : made) {
        auto* twin = Make<OdIndividual>(OdString("twin"), 0, OdString(), OdString("Twin"));
        twin->password = OdString("not a verifier");
        // The qualified call goes past the store of OdIndividual, and with it past numbering, the
        // uniqueness check and the default group. Both twins keep id 0, which is why the look-up
        // of id 0 below finds two users.
        ASSERT_EQ(twin->OdObject::Store(OdFLAT), 0);
        object = twin;
    }
    OdGroup* group = MakeGroup("group", 3);
    ASSERT_EQ(group->Store(OdFLAT), 0);
    OdIndividual* individual = nullptr;
    EXPECT_EQ(OdFindIndividual(&base, OdString("twin"), individual), OdERR_USER_NOT_UNIQUE);
    EXPECT_EQ(individual, nullptr);
    EXPECT_EQ(OdFindIndividual(&base, OdString("nobody"), individual),
              OdERR_LOGIN_NAME_NOT_FOUND);
    // A group is no individual to log in as.
    EXPECT_EQ(OdFindIndividual(&base, OdString("group"), individual), OdERR_LOGIN_NAME_NOT_FOUND);
    OdUser* user = nullptr;
    EXPECT_EQ(OdFindUser(&base, 0, user), OdERR_USER_NOT_UNIQUE);
    EXPECT_EQ(OdFindUser(&base, 4, user), OdERR_LOGIN_NAME_NOT_FOUND);
    // The answer is a code and not a truth value: 1 for a member, 0 for none, and an error when
    // the user is not stored, which a plain test for non-zero would take for membership.
    EXPECT_EQ(OdIsMemberOf(&base, 4, 3), OdERR_LOGIN_NAME_NOT_FOUND);
    ASSERT_EQ(OdFindUser(&base, 3, user), 0);
    // The look-up gives the very object the test already holds, and still counts as a use of its
    // own that needs its own Forget.
    EXPECT_EQ(user, group);
    user->Forget();
    // A stored value that is neither a verifier nor of the old form admits nobody.
    auto* twin = static_cast<OdIndividual*>(made[0]);
    EXPECT_FALSE(twin->IsPassword(OdString("not a verifier")));
    EXPECT_EQ(OdUpgradeLegacyPassword(*twin, OdString("not a verifier")),
              OdERR_PASSWORD_INCORRECT);
    for (OdObject* object : made) object->Forget();
    group->Forget();
}

TEST_F(UserTest, MembershipsChangeOnBothSides) {
    SwitchAuthorizationOn();
    OdGroup* team = MakeGroup("team", 3);
    OdGroup* member = MakeGroup("member", 4);
    EXPECT_EQ(member->AddToGroup(team), 0);
    EXPECT_EQ(member->AddToGroup(team), 0);  // already in: nothing changes
    EXPECT_EQ(team->members.GetNum(), 1u);
    EXPECT_EQ(member->memberOf.GetNum(), 1u);
    // Adding from the group's side reports an existing membership, where AddToGroup above passes
    // over it with 0.
    EXPECT_EQ(team->AddMember(member), OdERR_ALREADY_MEMBER);
    EXPECT_TRUE(member->IsInGroup(team));
    EXPECT_FALSE(team->IsInGroup(member));
    // Removal works in one direction only: member is in team, but team is not in member.
    EXPECT_EQ(team->RemoveFromGroup(member), OdERR_KEY_NOT_FOUND);
    EXPECT_EQ(team->DeleteMember(team), OdERR_KEY_NOT_FOUND);
    ASSERT_EQ(team->Store(OdFLAT), 0);
    ASSERT_EQ(member->Store(OdFLAT), 0);
    EXPECT_EQ(OdIsMemberOf(&base, 4, 3), 1);
    EXPECT_EQ(OdIsMemberOf(&base, 3, 4), 0);

    // One call empties the lists on both sides, but only in memory. Both groups are stored again
    // before the database is asked, since each keeps its own list.
    ASSERT_EQ(member->RemoveFromGroup(team), 0);
    EXPECT_EQ(team->members.GetNum(), 0u);
    EXPECT_EQ(member->memberOf.GetNum(), 0u);
    ASSERT_EQ(team->Store(OdFLAT), 0);
    ASSERT_EQ(member->Store(OdFLAT), 0);
    EXPECT_EQ(OdIsMemberOf(&base, 4, 3), 0);
    team->Forget();
    member->Forget();
}

TEST_F(UserTest, RightsOfGroupsInACycleAreCollectedOnce) {
    SwitchAuthorizationOn();
    // user -> a -> b -> a: a cycle of memberships above the user.
    OdGroup* user = MakeGroup("user", 2);
    OdGroup* a = MakeGroup("a", 3);
    OdGroup* b = MakeGroup("b", 4);
    ASSERT_EQ(user->AddToGroup(a), 0);
    ASSERT_EQ(a->AddToGroup(b), 0);
    ASSERT_EQ(b->AddToGroup(a), 0);
    const OdClassId panel(160, 1), post(161, 1);
    OdRight* rights[] = {
        Make<OdClassRight>(user, panel, 1, 0, 0),
        Make<OdClassRight>(a, panel, 0, 1, 0),
        Make<OdClassRight>(b, post, 0, 0, 1),
        Make<OdAttributeRight>(b, panel, panel, 0, 4, OdString("10"), OdString("20"), 1, 1, 0,
                               0),
        Make<OdRight>(a, post, 1, 1, 1),  // the base kind contributes nothing
    };
    // Runs parallel to the first four rights; the fifth has no owner here and is neither appended
    // nor stored.
    OdUser* owners[] = {user, a, b, b};
    for (int i = 0; i < 4; ++i) {
        OdOnDemand reference(rights[i], 0);
        ASSERT_EQ(owners[i]->rights.Append(reference), 0);
        ASSERT_EQ(rights[i]->Store(OdFLAT), 0);
    }
    // Stored after their lists of rights and memberships are complete, because the collection
    // below starts from a freshly fetched group.
    for (OdGroup* group : {user, a, b}) ASSERT_EQ(group->Store(OdFLAT), 0);
    OdCollectedRights none;
    // A right of the base kind reports an error when asked to add itself, and leaves the list
    // empty.
    EXPECT_EQ(rights[4]->AddToList(none), OdERR_INTERNAL);
    EXPECT_TRUE(none.empty());
    for (OdGroup* group : {user, a, b}) group->Forget();
    for (OdRight* right : rights) right->Forget();

    OdGroup* stored = Stored<OdGroup>(2);
    ASSERT_NE(stored, nullptr);
    OdCollectedRights list;
    ASSERT_EQ(stored->AccumulateRights(list), 0);
    // Five steps of collection end in two entries: user and a add to panel, b adds post and an
    // attribute right on panel, and the way back to a adds nothing.
    ASSERT_EQ(list.size(), 2u);
    // The class met last comes first; rights on one class merge.
    EXPECT_EQ(list.front().descId, post);
    EXPECT_EQ(list.front().rights, 0x4);
    EXPECT_TRUE(list.front().attributes.empty());
    EXPECT_EQ(list.back().descId, panel);
    // The bits of user and a combine as 0x1 | 0x2 = 0x3. The attribute right on the same class is
    // kept in its own list and does not change them.
    EXPECT_EQ(list.back().rights, 0x3);
    ASSERT_EQ(list.back().attributes.size(), 1u);
    const OdCollectedAttributeRight& attribute = list.back().attributes.front();
    // The first two flags, both 1, give 0x8001 together; the third flag alone gives 0x2, as the
    // next test shows.
    EXPECT_EQ(attribute.rights, 0x8001);
    EXPECT_EQ(attribute.memberpos, 0);
    EXPECT_EQ(attribute.typeId, 4);
    EXPECT_EQ(attribute.from, OdString("10"));
    EXPECT_EQ(attribute.to, OdString("20"));
    EXPECT_EQ(OdIsMemberOf(&base, 2, 4), 1);  // through the cycle
    // From a the walk goes to b and back to a without meeting user, and has to end there with 0
    // instead of going round again.
    EXPECT_EQ(OdIsMemberOf(&base, 3, 2), 0);
    stored->Forget();
}

TEST_F(UserTest, RightsMatchTheirClassAndMember) {
    const OdClassId panel(160, 1), other(160, 2);
    // These rights are only matched and never stored, so they need no owner. The flags 1, 0, 1
    // give 0x1 + 0x4 = 0x5.
    OdClassRight classRight(nullptr, panel, 1, 0, 1);
    EXPECT_EQ(classRight.rights, 0x5);
    EXPECT_EQ(classRight.Match(panel), 1);
    EXPECT_EQ(classRight.Match(other), 0);
    // A class right does not answer a question about a member, even one of its own class; an
    // attribute right in turn does not answer for the class alone.
    EXPECT_EQ(classRight.Match(panel, panel, 0, 4), 0);
    OdAttributeRight attribute(nullptr, panel, panel, 2, 4, OdString("1"), OdString("2"), 0, 0,
                               1, 0);
    EXPECT_EQ(attribute.rights, 0x2);
    EXPECT_EQ(attribute.Match(panel), 0);
    EXPECT_EQ(attribute.Match(panel, panel, 2, 4), 1);
    // From here each call changes one argument of the match above: the position, the second class,
    // then the type.
    EXPECT_EQ(attribute.Match(panel, panel, 1, 4), 0);
    EXPECT_EQ(attribute.Match(panel, other, 2, 4), 0);
    EXPECT_EQ(attribute.Match(panel, panel, 2, 5), 0);
}

TEST_F(UserTest, DeletingTheLastIndividualDeletesEveryUser) {
    ASSERT_EQ(base.EnableAuthorization(OdString("pw"), 1, 1, 1), 0);
    OdGroup* extra = MakeGroup("extra", 5);
    ASSERT_EQ(extra->Store(OdFLAT), 0);
    auto* second = Make<OdIndividual>(OdString("second"), 0, OdString(), OdString("Second"));
    OdIndividual* administrator = Stored<OdIndividual>(OdUSER_ADMINISTRATOR);
    ASSERT_NE(administrator, nullptr);
    // The verifier is copied because an individual without a password cannot be stored, and making
    // a new one takes time.
    second->password = administrator->password;
    ASSERT_EQ(second->Store(OdFLAT), 0);

    // Not the last: only the individual goes.
    ASSERT_EQ(second->Delete(OdFLAT), 0);
    EXPECT_EQ(StoredUsers().count("second"), 0u);
    // Enabling stored three users, and extra and second made five; one deletion leaves four.
    EXPECT_EQ(StoredUsers().size(), 4u);
    // The last one takes groups and users with it.
    ASSERT_EQ(administrator->Delete(OdFLAT), 0);
    EXPECT_TRUE(StoredUsers().empty());
    EXPECT_EQ(base.AuthorizationEnabled(), 0);
    // Deleting removes the stored users but not the test's hold on the objects, so each still gets
    // its Forget.
    administrator->Forget();
    second->Forget();
    extra->Forget();
}

}  // namespace
