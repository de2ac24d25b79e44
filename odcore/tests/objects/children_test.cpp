// Child databases: a database opens the databases its directory names as children, lets the
// program repair where one lives, releases them, and answers questions about itself.
#include <odcore/odinit.h>
#include <odcore/odregistry.h>

#include "../storage/objectstoretest.h"

#include <filesystem>
#include <string>

namespace {

// A parent handle that counts the opens of children it asks the root for.
class CountingBase : public OdBase {
public:
    // OpenChild is virtual, so the parent's own calls for a child pass through here. The count
    // shows whether a lookup reached the root or was met from the list of children.
    int OpenChild(OdString& server, OdString& name, OdBase*& handle) override {
        ++opens;
        return OdBase::OpenChild(server, name, handle);
    }
    int opens = 0;
};

// The repair-link functions of the tests: each call is counted and its arguments kept.
struct Repair {
    // SetRepairLink takes a plain function without an object, so its state has to be static. It
    // outlives each test, which is why SetUp resets it.
    static inline int calls = 0;
    static inline int answer = 6;
    static inline std::string renameTo;  // with answer 1: the name it gives once
    static int Function(OdString& server, OdString& name, int error) {
        ++calls;
        (void)server;
        (void)error;
        // The name is given once and then cleared, so a further call with answer 1 returns 6 and
        // cannot keep the retries going. With "gravel", the first call renames and returns 1, and
        // a second one would give up.
        if (answer == 1 && !renameTo.empty()) {
            name = OdString(renameTo.c_str());
            renameTo.clear();
            return 1;
        }
        return answer == 1 ? 6 : answer;
    }
};

// Three databases are made for each test. "runs" is opened as the parent, while "quarry" and
// "gravel" are there to become its children.
class ChildrenTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        Repair::calls = 0;
        Repair::answer = 6;
        Repair::renameTo.clear();
        for (const char* name : {"runs", "quarry", "gravel"}) ASSERT_EQ(Make(name), 0) << name;
        ASSERT_EQ(parent.Connect(OdString("")), 0);
        ASSERT_EQ(parent.Open(OdString("runs"), 0, dict, 0), 0);
    }
    void TearDown() override {
        // Some tests close the parent themselves, so it is closed here only when still open. The
        // repair function is taken off the root before the base class tears the rest down.
        if (parent.GetState() == OdOPENED) parent.Close();
        root->SetRepairLink(nullptr);
        ObjectStoreTest::TearDown();
    }
    static int Make(const char* name) { return CreateDatabaseWithOwnHandle(name); }
    // The short id of an entry of the parent's directory (made when missing).
    int16_t IdOf(const char* name, const char* server = "") {
        // The result of GetId is not checked. The -1 stays if no id was delivered, and the callers
        // that ask for an id above 0 notice it.
        int16_t id = -1;
        parent.GetBaseDirectory().GetId(OdString(server), OdString(name), id, &parent, 1);
        return id;
    }
    bool Listed(OdBase* child) { return parent.GetChildren().FindItem(child) != nullptr; }
    // The root is asked rather than the parent, so a database counts as open no matter who holds
    // it.
    bool OpenAtRoot(const char* name) { return root->IsOpen(OdString(name), nullptr) == 1; }

    CountingBase parent;
};

TEST_F(ChildrenTest, AChildIsOpenedOnceListedWithOneUseAndFoundAgainWithoutAnOpen) {
    const int16_t id = IdOf("quarry");
    ASSERT_GT(id, 0);
    int status = -1;
    OdBase* child = parent.OpenChildById(id, status);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(child->GetState(), OdOPENED);
    // The one use is the parent's, taken when the child was listed. Whoever receives the handle
    // gets no use of their own.
    EXPECT_EQ(child->GetLinkCount(), 1);
    EXPECT_TRUE(Listed(child));
    EXPECT_EQ(parent.opens, 1);

    status = -1;
    EXPECT_EQ(parent.GetBase1(OdString(""), OdString("quarry"), status), child);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(child->GetLinkCount(), 1) << "a listed child takes no new use";
    EXPECT_EQ(parent.opens, 1) << "a listed child is not opened again";
}

TEST_F(ChildrenTest, ADatabaseOpenElsewhereIsReturnedWithoutAUseAndNotListed) {
    OdBase* held = nullptr;
    // GetBase returns the number of uses: 1 for this first holder, and 2 when another test asks
    // for a database already held as a child.
    ASSERT_EQ(root->GetBase(OdString(""), OdString("quarry"), held, 0, nullptr), 1);
    int status = -1;
    // The handle comes back with the count still at 1, so the parent has no share in it. It stays
    // good only as long as the other holder keeps its use.
    EXPECT_EQ(parent.GetBase1(OdString(""), OdString("quarry"), status), held);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(held->GetLinkCount(), 1);
    EXPECT_FALSE(Listed(held));
    EXPECT_EQ(root->UngetBase(held), 0);
}

TEST_F(ChildrenTest, TheRepairLinkFunctionDecidesAboutADatabaseThatDoesNotOpen) {
    struct Case {
        const char* what;
        bool install;       // else the root's default
        int answer;
        const char* renameTo;
        bool opened;
        int status;
        int calls;          // -1: not counted (the default)
    };
    const Case cases[] = {
        {"the default gives up with 6", false, 0, "", false, 6, -1},
        {"a program's answer other than 1 ends the attempt", true, 2, "", false, 2, 1},
        {"1 with a new name moves the entry and opens again", true, 1, "gravel", true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Repair::calls = 0;
        Repair::answer = c.answer;
        Repair::renameTo = c.renameTo;
        root->SetRepairLink(c.install ? &Repair::Function : nullptr);
        // No database of this name is made by the fixture, so its open fails and the repair
        // function gets its turn. The entry is made anew if an earlier case has moved it.
        const int16_t id = IdOf("nowhere");
        ASSERT_GT(id, 0);
        int status = -1;
        OdBase* child = parent.OpenChildById(id, status);
        EXPECT_EQ(child != nullptr, c.opened);
        EXPECT_EQ(status, c.status);
        if (c.calls >= 0) {
            // In the renaming case the second open succeeds under the new name, so one call is
            // enough there too.
            EXPECT_EQ(Repair::calls, c.calls);
        }
        if (c.opened) {
            OdString server;
            OdString name;
            // The directory is read under the same short id as before: the repair changes where
            // the id leads, not the id.
            ASSERT_EQ(parent.GetDirectoryNames(id, server, name), 0);
            EXPECT_EQ(name, OdString("gravel")) << "the directory follows the repair";
            EXPECT_TRUE(Listed(child));
        }
        EXPECT_FALSE(OpenAtRoot("nowhere")) << "no failing path keeps a use";
        // An open that fails must not leave a new directory behind under the missing name.
        EXPECT_FALSE(std::filesystem::exists(Path("dbs/nowhere")));
    }
}

TEST_F(ChildrenTest, StoredEntriesNeverLeadOutOfTheRootOrToAnUnknownServer) {
    // The directory really exists, so a name leading out of the root would have somewhere to
    // create its files, and the check for emptiness at the end would show it.
    std::filesystem::create_directories(Path("outside"));
    const struct {
        const char* what;
        const char* server;
        const char* name;
        int status;
    } cases[] = {
        {"a parent directory", "", "../outside/x", -2002},
        {"an absolute path", "", "/tmp/x", -2002},
        {"a backslash parent", "", "..\\outside\\x", -2002},
        {"a server the configuration does not name", "elsewhere", "quarry", -2010},
    };
    int calls = 0;
    Repair::answer = 6;
    root->SetRepairLink(&Repair::Function);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int16_t id = IdOf(c.name, c.server);
        ASSERT_GT(id, 0);
        int status = 0;
        EXPECT_EQ(parent.OpenChildById(id, status), nullptr);
        EXPECT_EQ(status, c.status);
        // The expected number stays 0 through all cases. These entries are refused for what they
        // say, so a program's repair function is never offered them.
        EXPECT_EQ(Repair::calls, calls) << "refused before any open";
    }
    EXPECT_TRUE(std::filesystem::is_empty(Path("outside")));
    // A database "quarry" does exist locally. Had the unknown server name been ignored, it would
    // be open now.
    EXPECT_FALSE(OpenAtRoot("quarry"));
}

TEST_F(ChildrenTest, CloseAllChildrenReleasesEveryChildAlsoOneStillHeldElsewhere) {
    int status = 0;
    OdBase* quarry = parent.OpenChildById(IdOf("quarry"), status);
    OdBase* gravel = parent.OpenChildById(IdOf("gravel"), status);
    ASSERT_NE(quarry, nullptr);
    ASSERT_NE(gravel, nullptr);
    // Another user holds the first child too.
    OdBase* held = nullptr;
    // The parent's use and this one make 2. CloseAllChildren gives up only the parent's, which
    // leaves the 1 it returns and the holder's handle valid.
    ASSERT_EQ(root->GetBase(OdString(""), OdString("quarry"), held, 0, nullptr), 2);

    EXPECT_EQ(parent.CloseAllChildren(), 1) << "the remaining count of the held child";
    EXPECT_EQ(parent.GetChildren().Head(), nullptr) << "no child stays listed";
    EXPECT_FALSE(OpenAtRoot("gravel")) << "the child behind the held one is released too";
    EXPECT_TRUE(OpenAtRoot("quarry"));
    EXPECT_EQ(held->GetLinkCount(), 1);
    EXPECT_EQ(root->UngetBase(held), 0);
    EXPECT_EQ(parent.CloseAllChildren(), 0) << "nothing listed";
}

TEST_F(ChildrenTest, ClosingTheParentReleasesItsChildren) {
    int status = 0;
    ASSERT_NE(parent.OpenChildById(IdOf("quarry"), status), nullptr);
    ASSERT_TRUE(OpenAtRoot("quarry"));
    // The children are not released by hand before: Close has to do it, or the root would still
    // count the parent's use of quarry.
    EXPECT_EQ(parent.Close(), 0);
    EXPECT_FALSE(OpenAtRoot("quarry"));
}

TEST_F(ChildrenTest, DeleteUnusedChildrenKeepsAChildWithObjectsInMemory) {
    int status = 0;
    OdBase* quarry = parent.OpenChildById(IdOf("quarry"), status);
    OdBase* gravel = parent.OpenChildById(IdOf("gravel"), status);
    ASSERT_NE(quarry, nullptr);
    ASSERT_NE(gravel, nullptr);
    // An object of gravel in memory: assigned there, so entered in its map.
    auto* panel = new Panel();
    ASSERT_EQ(panel->Assign(gravel), 0);

    short count = -1;
    // The count tells how many children were released. Here it is quarry alone, as gravel still
    // has the panel in memory.
    EXPECT_EQ(parent.DeleteUnusedChildren(count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(OpenAtRoot("quarry"));
    EXPECT_TRUE(Listed(gravel));
    // With its last object gone gravel counts as unused, so the same call releases it now and
    // again reports 1.
    panel->Forget();
    EXPECT_EQ(parent.DeleteUnusedChildren(count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(OpenAtRoot("gravel"));
}

TEST_F(ChildrenTest, TheRootReleasesTheUnusedChildrenOfEveryListedDatabase) {
    // Both children are listed themselves, after the parent: the root's walk meets handles that
    // the parent released on the way.
    int status = 0;
    OdBase* quarry = parent.OpenChildById(IdOf("quarry"), status);
    ASSERT_NE(quarry, nullptr);
    ASSERT_NE(parent.OpenChildById(IdOf("gravel"), status), nullptr);
    EXPECT_EQ(root->DeleteUnusedBases(), 0);
    EXPECT_FALSE(OpenAtRoot("quarry"));
    EXPECT_FALSE(OpenAtRoot("gravel"));
    EXPECT_TRUE(OpenAtRoot("runs")) << "a database nobody holds as a child stays open";
    EXPECT_EQ(root->DeleteUnusedBases(), 0) << "nothing left to release";
}

TEST_F(ChildrenTest, TheShortIdOfADatabase) {
    // The id starts at a value that is not expected, so the 0 below must have been written by the
    // call.
    int16_t id = 7;
    EXPECT_EQ(parent.GetDatabaseId(&parent, id, 1), 0);
    EXPECT_EQ(id, 0) << "itself";
    id = 7;
    EXPECT_EQ(parent.GetDatabaseId(nullptr, id, 1), 0);
    EXPECT_EQ(id, 0) << "no database";

    OdBase* quarry = nullptr;
    ASSERT_EQ(root->GetBase(OdString(""), OdString("quarry"), quarry, 0, nullptr), 1);
    // An unknown database is no error: the call returns 0 and says so through the id of -1.
    // Callers have to look at the id and not only at the result.
    EXPECT_EQ(parent.GetDatabaseId(quarry, id, 0), 0);
    EXPECT_EQ(id, -1) << "unknown and not to be made";
    EXPECT_EQ(parent.GetDatabaseId(quarry, id, 1), 0);
    EXPECT_GT(id, 0);
    int16_t again = 0;
    EXPECT_EQ(parent.GetDatabaseId(quarry, again, 0), 0);
    EXPECT_EQ(again, id);
    int status = -1;
    EXPECT_EQ(parent.OpenChildById(id, status), quarry) << "the id names that database";
    // A result of 0 means that this was the last use, so finding quarry by its id above took none
    // for the parent.
    EXPECT_EQ(root->UngetBase(quarry), 0);
}

TEST_F(ChildrenTest, InformationAboutTheDatabaseAndItsHost) {
    EXPECT_EQ(parent.GetNumClients(), 1);
    // The name and the client word are filled beforehand to show that the call clears them and
    // does not just leave them alone.
    OdString name("x");
    OdClientId client;
    client.clientWord = 5;
    EXPECT_EQ(parent.GetClientName(name, client, 0), 0);
    EXPECT_EQ(name, OdString(""));
    EXPECT_EQ(client.clientWord, 0u);
    EXPECT_EQ(client.transactionWord, 0u);
    // The single client has index 0, so index 1 is already past the end.
    EXPECT_EQ(parent.GetClientName(name, client, 1), -2005);
    OdString host;
    EXPECT_EQ(parent.GetHostName(host), 0);
    EXPECT_FALSE(host.IsEmpty());
    EXPECT_EQ(parent.AdjustServerThreads(4), -2999);

    Set("quarry", "pit/quarry");
    OdString physical("unchanged");
    EXPECT_EQ(parent.MapName(OdString(""), OdString("quarry"), physical), 0);
    EXPECT_EQ(physical, OdString("pit/quarry"));
    physical = OdString("unchanged");
    EXPECT_EQ(parent.MapName(OdString(""), OdString("gravel"), physical), 0);
    // Without a mapping the call still returns 0 and leaves the argument untouched. A caller must
    // therefore set it beforehand to tell the two outcomes apart.
    EXPECT_EQ(physical, OdString("unchanged"));
    EXPECT_EQ(parent.MapName(OdString("elsewhere"), OdString("gravel"), physical), -2010);

    // The two steps down are checked apart: after Close the client questions fail, and only after
    // DisConnect does the host name.
    EXPECT_EQ(parent.Close(), 0);
    EXPECT_EQ(parent.GetNumClients(), 0);
    EXPECT_EQ(parent.GetClientName(name, client, 0), -2008);
    EXPECT_EQ(parent.DisConnect(), 0);
    EXPECT_EQ(parent.GetHostName(host), -2010);
}

}  // namespace
