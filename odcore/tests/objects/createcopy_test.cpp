// Empty copies of a database (Clone, CreateCopy, ReleaseCopy): a database of the same
// dictionary that knows the same other databases, hands out ids above the ones of its original
// and has its users, with nothing left behind by a copy that fails.
#include <odcore/odauth.h>
#include <odcore/odbucket.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odmgr.h>
#include <odcore/odpassword.h>

#include "workspacetest.h"

#include <map>

namespace {

// The tests copy the fixture's parent database, or ask for copies that must be refused, and then
// examine the copy, the original and the neighbouring databases. Clone leaves the test to connect
// and open the new database by name, while CreateCopy hands out an open handle that goes back
// through ReleaseCopy. Passwords turns the users of either database into a plain map, so that both
// sides can be compared after the cursors are gone.
class CreateCopyTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        GrantAllRights();
    }
    // Login name -> stored password of every individual of the database.
    static std::map<std::string, std::string> Passwords(OdBase& database) {
        // Individuals sharing a login name fall together here, so the map's size counts distinct
        // names.
        std::map<std::string, std::string> passwords;
        OdUserAllSet users(&database);
        OdUser* user = nullptr;
        // The first Get stands on the start, each later one moves one step on from the cursor. Any
        // non-zero result ends the loop, an error as well as the end, so a failed read shows as a
        // shorter map.
        for (int r = users.Get(user, 0, OdSTART); r == 0; r = users.Get(user, 1, OdCURRENT)) {
            // Users of another class give a null cast and are left out, but are still handed back
            // below.
            if (auto* individual = dynamic_cast<OdIndividual*>(user)) {
                // StrGet may answer null, from which no std::string may be built; an empty string
                // takes its place.
                const char* login = individual->loginName.StrGet();
                const char* stored = individual->password.StrGet();
                passwords[login ? login : ""] = stored ? stored : "";
            }
            // The strings are already copied into the map, so nothing points into the user any
            // more.
            users.Unget(user);
        }
        return passwords;
    }
};

TEST_F(CreateCopyTest, ACloneKnowsTheSameDatabasesAndIssuesLaterIds) {
    ASSERT_EQ(dict->CreateDatabase(OdString("quarry"), OdCREATE_LOCAL, nullptr), 0);
    OdBase quarry;
    ASSERT_EQ(quarry.Connect(OdString("")), 0);
    ASSERT_EQ(quarry.Open(OdString("quarry"), 0, nullptr, 0), 0);
    int16_t quarryId = -1;
    ASSERT_EQ(parent.GetDatabaseId(&quarry, quarryId, 1), 0);
    // The copy is asked for this very number below, which tests the numbering as well as the name.
    ASSERT_GT(quarryId, 0);
    // Taken before the copy is made, as the mark its ids are measured against.
    const OdObjId parentNext = NextId(parent);

    ASSERT_EQ(parent.Clone(OdString("copy"), OdCREATE_LOCAL, nullptr), 0);
    OdBase copy;
    ASSERT_EQ(copy.Connect(OdString("")), 0);
    ASSERT_EQ(copy.Open(OdString("copy"), 0, nullptr, 0), 0);
    EXPECT_EQ(copy.GetDictionary(), dict);
    EXPECT_EQ(copy.IsWorkspace(), 0) << "a clone has no parent";
    OdString server, name;
    ASSERT_EQ(copy.GetDirectoryNames(quarryId, server, name), 0);
    EXPECT_EQ(name, OdString("quarry"));
    EXPECT_GE(NextId(copy) != parentNext, 0) << "no id of the original is issued again";
    // If the parent's next id ends in 100, the copy is asked about 99: it counts as issued
    // although the copy holds no record.
    EXPECT_EQ(copy.IsIssuedObjId(OdObjId(parentNext.GetHigh(), parentNext.GetLow() - 1)), 1);
    EXPECT_EQ(RecordCount(copy), 0u);
    EXPECT_EQ(copy.Close(), 0);
    EXPECT_EQ(quarry.Close(), 0);
}

TEST_F(CreateCopyTest, RefusedRequestsMakeNothingAndTouchNothing) {
    ASSERT_EQ(dict->CreateDatabase(OdString("taken"), OdCREATE_LOCAL, nullptr), 0);
    // Outlives the block below, so that the wall can be looked up again after the refused clone.
    OdRef kept;
    {
        OdBase taken;
        ASSERT_EQ(taken.Connect(OdString("")), 0);
        ASSERT_EQ(taken.Open(OdString("taken"), 0, nullptr, 0), 0);
        OdObject* wall = StoredWall(taken);
        ASSERT_NE(wall, nullptr);
        wall->GetRef(kept);
        wall->Forget();
        ASSERT_EQ(taken.Close(), 0);
    }
    OdBase closed;
    const struct {
        const char* what;
        OdBase* original;
        const char* name;
        bool withPlace;
        int expected;
    } cases[] = {
        {"a closed original", &closed, "c1", true, OdERR_NOT_OPENED},
        {"no name", &parent, "", true, OdERR_ILLEGAL_PARAM},
        {"no place for the handle", &parent, "c2", false, OdERR_ILLEGAL_PARAM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts out non-null, so that a null afterwards proves the refused call cleared it.
        OdBase* handle = &parent;
        EXPECT_EQ(c.original->CreateCopy(OdString(c.name), OdCREATE_LOCAL,
                                         c.withPlace ? &handle : nullptr, nullptr),
                  c.expected);
        if (c.withPlace) {
            EXPECT_EQ(handle, nullptr) << "no handle is handed out";
        }
    }
    EXPECT_FALSE(DatabaseExists("c1"));
    EXPECT_FALSE(DatabaseExists("c2"));

    // A name in use: the database there is not the copy's to delete.
    EXPECT_LT(parent.Clone(OdString("taken"), OdCREATE_LOCAL, nullptr), 0);
    OdBase taken;
    ASSERT_EQ(taken.Connect(OdString("")), 0);
    ASSERT_EQ(taken.Open(OdString("taken"), 0, nullptr, 0), 0);
    OdObject* wall = nullptr;
    // Finding the wall by its old reference shows that the records survived, not just a database
    // of that name.
    EXPECT_EQ(taken.GetMgr()->Get(wall, kept, &taken, nullptr, nullptr), 0);
    if (wall) wall->Forget();
    EXPECT_EQ(taken.Close(), 0);
}

TEST_F(CreateCopyTest, UsersAreCopiedWithTheirVerifiersOnly) {
    ASSERT_EQ(parent.EnableAuthorization(OdString("pw"), 1, 1, 1), 0);
    // A user whose stored value is of the old form, and one with a verifier.
    auto* old = new OdIndividual(OdString("olga"), 7, OdString(), OdString("Olga"));
    // The field is set directly, past the constructor's password argument, to get a value of the
    // old form; the legacy check below confirms it.
    old->password = OdAdmin::Crypt(OdString("secret"));
    ASSERT_EQ(old->Assign(&parent), 0);
    // The qualified call runs OdObject's Store itself, without virtual dispatch.
    ASSERT_EQ(old->OdObject::Store(OdFLAT), 0);
    old->Forget();
    auto* fresh = new OdIndividual(OdString("fred"), 8, OdString("hush"), OdString("Fred"));
    ASSERT_EQ(fresh->Assign(&parent), 0);
    ASSERT_EQ(fresh->OdObject::Store(OdFLAT), 0);
    fresh->Forget();
    const auto original = Passwords(parent);
    // Olga, Fred and the administrator, whose login is ODAXADM.
    ASSERT_EQ(original.size(), 3u);
    ASSERT_TRUE(OdIsLegacyPasswordValue(OdString(original.at("olga").c_str())));

    OdBase* copy = nullptr;
    ASSERT_EQ(parent.CreateCopy(OdString("copy"), OdCREATE_LOCAL, &copy, nullptr), 0);
    ASSERT_NE(copy, nullptr);
    const auto copied = Passwords(*copy);
    EXPECT_EQ(copied.size(), original.size());
    EXPECT_EQ(copied.at("ODAXADM"), original.at("ODAXADM"));
    EXPECT_EQ(copied.at("fred"), original.at("fred"));
    EXPECT_TRUE(OdPasswordIsVerifier(OdString(copied.at("fred").c_str())));
    EXPECT_EQ(copied.at("olga"), "") << "the old form is not carried into another database";
    EXPECT_EQ(copy->GetAdmin()->AuthorizationEnabled(), true) << "the users are enforced there";
    // The rights go with their owners: the administrator's rights are its group's there too.
    OdCollectedRights collected;
    {
        // The block ends the set's life before the copy it reads is released.
        OdUserAllSet users(copy);
        OdUser* user = nullptr;
        for (int r = users.Get(user, 0, OdSTART); r == 0; r = users.Get(user, 1, OdCURRENT)) {
            if (user->userId == OdUSER_ADMINISTRATOR) {
                EXPECT_EQ(user->AccumulateRights(collected), 0);
            }
            users.Unget(user);
        }
    }
    EXPECT_EQ(collected.size(), 2u) << "the administrator group's rights on users and rights";
    EXPECT_EQ(parent.ReleaseCopy(&copy), 0);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(Passwords(parent), original) << "the original is unchanged";
}

}  // namespace
