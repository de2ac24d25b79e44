// The server's table of open databases and the confinement of client names, in one process.
#include <odremote/odclient.h>
#include <odremote/oddbmgr.h>
#include <odremote/odentries.h>
#include <odremote/odservadmin.h>

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odlockspec.h>
#include <odcore/odparams.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class DBMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "odremote-table-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        fs::create_directories(dir / "dbs");
        std::ofstream(dir / "odax.cfg") << "createAllIndexes = 0\n"
                                        << "defaultDatabasePath = " << (dir / "dbs").string()
                                        << "\n";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString((dir / "odax.cfg").c_str()), 0);
        params.Append(OdString("iAmOdaxObjectServer"), OdString("1"), 0);
        ASSERT_EQ(InitODAX(OdTHREAD_TRANSACTIONS, params, 0), 1);
        table = new OdDBMgr(OdString());
        // Every database names a dictionary; the one open in the process serves them all.
        ASSERT_EQ(dictionary.Connect(OdString("")), 0);
        ASSERT_EQ(dictionary.Create(OdString("schema"), 0, 0, nullptr), 0);
    }
    void TearDown() override {
        delete table;
        dictionary.Close();
        dictionary.DisConnect();
        while (DeinitODAX() > 0) {
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void CreateDatabase(const char* name) {
        OdBase creator;
        ASSERT_EQ(creator.Connect(OdString("")), 0);
        ASSERT_EQ(creator.Create(OdString(name), 0, 0, nullptr), 0);
        ASSERT_EQ(creator.Close(), 0);
    }

    int Open(const char* name, int16_t& id, uint16_t mode = 0) {
        OdBase* handle = nullptr;
        const int r = table->Open(OdString(name), id, handle, 0, mode, 0, nullptr, nullptr);
        if (r < 0 && handle && id == -1) delete handle;
        return r;
    }

    // The dictionary "schema" opened through the table, as a client opens it.
    int OpenDictionary(int16_t& id, OdBase*& handle) {
        return table->Open(OdString("schema"), id, handle, OdDB_DICTIONARY, 0, 0, nullptr,
                           nullptr);
    }

    fs::path dir;
    OdDBMgr* table = nullptr;
    OdClassDict dictionary;
};

TEST_F(DBMgrTest, TwoOpensShareOneDescriptorUntilTheLastCloses) {
    CreateDatabase("runs");
    int16_t first = -1, second = -1;
    ASSERT_EQ(Open("runs", first), 0);
    ASSERT_EQ(Open("runs", second), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(table->GetUserCount(first), 2);
    EXPECT_EQ(table->Close(first), 0);
    EXPECT_EQ(table->GetUserCount(first), 1);
    EXPECT_EQ(table->Close(first), 0);
    EXPECT_EQ(table->GetUserCount(first), 0);
    EXPECT_EQ(table->Close(first), -2031);
    EXPECT_EQ(table->Close(-1), -2031);
    EXPECT_EQ(table->Close(40), -2031);
}

TEST_F(DBMgrTest, AnExclusiveUseMeetsEveryOtherAndNoOtherMeetsIt) {
    CreateDatabase("runs");
    int16_t shared = -1, other = -1;
    ASSERT_EQ(Open("runs", shared, 0), 0);
    EXPECT_EQ(Open("runs", other, 4), -2032);
    EXPECT_EQ(Open("runs", other, 1), -2032) << "another mode than the first open's";
    OdBase* held = nullptr;
    EXPECT_EQ(table->Reserve(OdString("runs"), other, held, 0), -2032);
    delete held;
    ASSERT_EQ(table->Close(shared), 0);

    int16_t exclusive = -1;
    ASSERT_EQ(table->Reserve(OdString("runs"), exclusive, held, 0), 0);
    EXPECT_EQ(Open("runs", other, 0), -2032);
    EXPECT_EQ(Open("runs", other, 4), -2032);
    ASSERT_EQ(table->Close(exclusive), 0);
    EXPECT_EQ(Open("runs", other, 0), 0);
    EXPECT_EQ(table->Close(other), 0);
}

TEST_F(DBMgrTest, TheLowestFreeSlotIsTheNextId) {
    for (const char* name : {"a", "b", "c", "d"}) CreateDatabase(name);
    int16_t a = -1, b = -1, c = -1, d = -1;
    ASSERT_EQ(Open("a", a), 0);
    ASSERT_EQ(Open("b", b), 0);
    ASSERT_EQ(Open("c", c), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    ASSERT_EQ(table->Close(a), 0);
    ASSERT_EQ(table->Close(c), 0);
    ASSERT_EQ(Open("d", d), 0);
    EXPECT_EQ(d, 0);
}

TEST_F(DBMgrTest, AFailedFirstOpenLeavesNoDescriptor) {
    int16_t id = 7;
    OdBase* handle = nullptr;
    EXPECT_LT(table->Open(OdString("missing"), id, handle, 0, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(id, -1);
    ASSERT_NE(handle, nullptr) << "the unopened handle is the caller's";
    delete handle;
    CreateDatabase("missing");
    ASSERT_EQ(Open("missing", id), 0);
    EXPECT_EQ(id, 0);
}

// A dictionary one client opened through the table is the one the kernel finds for a database
// another client opens: the database holds a link of it. Whichever closes first, the dictionary
// stays open for the database and is closed with the last of them, and a maintenance run gets
// it only then.
TEST_F(DBMgrTest, ADictionaryTwoClientsShareClosesWithTheLastOfThem) {
    CreateDatabase("runs");
    // From here on only the table has the dictionary open.
    ASSERT_EQ(dictionary.Close(), 0);
    for (const bool dictionaryFirst : {true, false}) {
        SCOPED_TRACE(dictionaryFirst ? "the dictionary's client closes first"
                                     : "the database's client closes first");
        int16_t dictId = -1, runsId = -1;
        OdBase* dictHandle = nullptr;
        ASSERT_EQ(OpenDictionary(dictId, dictHandle), 0);
        ASSERT_EQ(Open("runs", runsId), 0);
        OdBase* runs = nullptr;
        int16_t again = -1;
        ASSERT_EQ(table->Open(OdString("runs"), again, runs, 0, 0, 0, nullptr, nullptr), 0);
        ASSERT_EQ(table->Close(again), 0);
        ASSERT_EQ(runs->GetDictionary(), dictHandle) << "the kernel shares the served dictionary";
        EXPECT_EQ(dictHandle->GetLinkCount(), 2);

        if (dictionaryFirst) {
            ASSERT_EQ(table->Close(dictId), 0);
            EXPECT_EQ(table->GetUserCount(dictId), 0);
            // Still open for the database, so still in use for a maintenance run.
            EXPECT_EQ(dictHandle->GetState(), OdOPENED);
            OdBase* held = nullptr;
            int16_t heldId = -1;
            EXPECT_EQ(table->Reserve(OdString("schema"), heldId, held, OdDB_DICTIONARY), -2032);
            delete held;
            ASSERT_EQ(table->Close(runsId), 0);
        } else {
            ASSERT_EQ(table->Close(runsId), 0);
            EXPECT_EQ(dictHandle->GetLinkCount(), 1);
            ASSERT_EQ(table->Close(dictId), 0);
        }
        // Both are gone from the table: their slots are free and the dictionary can be held.
        EXPECT_EQ(table->Close(dictId), -2031);
        EXPECT_EQ(table->Close(runsId), -2031);
        OdBase* held = nullptr;
        int16_t heldId = -1;
        ASSERT_EQ(table->Reserve(OdString("schema"), heldId, held, OdDB_DICTIONARY), 0);
        EXPECT_EQ(heldId, 0);
        ASSERT_EQ(table->Close(heldId), 0);
    }
}

// The table goes with the server while a database still uses a dictionary that has a slot below
// its own, with or without a client of its own: the database closes first.
TEST_F(DBMgrTest, TheTableClosesADatabaseBeforeTheDictionaryItUses) {
    CreateDatabase("runs");
    ASSERT_EQ(dictionary.Close(), 0);
    for (const bool dictionaryUsed : {true, false}) {
        SCOPED_TRACE(dictionaryUsed ? "the dictionary has a client" : "the dictionary has none");
        int16_t dictId = -1, runsId = -1;
        OdBase* dictHandle = nullptr;
        ASSERT_EQ(OpenDictionary(dictId, dictHandle), 0);
        ASSERT_EQ(Open("runs", runsId), 0);
        ASSERT_LT(dictId, runsId);
        if (!dictionaryUsed) {
            ASSERT_EQ(table->Close(dictId), 0);
        }
        delete table;
        table = new OdDBMgr(OdString());
    }
}

TEST_F(DBMgrTest, ClientNamesStayUnderTheDatabaseRoot) {
    fs::create_directory_symlink(fs::temp_directory_path(), dir / "dbs" / "away");
    fs::create_directories(dir / "dbs" / "inner");
    fs::create_directory_symlink(dir / "dbs" / "inner", dir / "dbs" / "alias");
    struct Case {
        const char* name;
        int expected;
    };
    const Case cases[] = {
        {"runs", 0},          {"nested/runs", 0},    {"alias/runs", 0},
        {"../runs", -2002},   {"a/../../runs", -2002}, {"/tmp/runs", -2002},
        {"away/runs", -2002}, {"", -2002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OdConfineClientName(OdString(c.name), false), c.expected);
    }
}

// The served administration answers the current user from the client being served on the
// thread: nobody (-2308) until that client's log-in set its user.
TEST_F(DBMgrTest, TheServedAdministrationAnswersTheCurrentClientsUser) {
    int16_t id = -1;
    OdBase* handle = nullptr;
    CreateDatabase("runs");
    ASSERT_EQ(table->Open(OdString("runs"), id, handle, 0, 0, 0, nullptr, nullptr), 0);
    {
        OdServAdmin served(nullptr, handle, 1);
        OdClient client(nullptr, table, nullptr, nullptr, 7);
        OdProcess** current = OdGetCurrentProcess();
        ASSERT_NE(current, nullptr);
        OdProcess* previous = *current;
        *current = &client;
        OdString name("someone");
        int16_t user = 5;
        EXPECT_EQ(served.GetCurrentUser(name, user), -2308);
        EXPECT_EQ(user, OdUSER_ANY);
        EXPECT_TRUE(name.IsEmpty());
        client.SetUser(OdString("reader"), 12);
        EXPECT_EQ(served.GetCurrentUser(user), 0);
        EXPECT_EQ(user, 12);
        *current = previous;
    }
    EXPECT_EQ(table->Close(id), 0);
}

TEST(ModuleEntriesTest, TheModuleAnswersForItsKernelAndDescribesItself) {
    OdParameterList params;
    ASSERT_GE(InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
    EXPECT_EQ(OdInitDll(1, 0), 0);
    EXPECT_EQ(OdInitDll(0, 0), 0);
    char* module = nullptr;
    int version = 0;
    GETODCOMMINFO(nullptr, &version, &module, nullptr, nullptr);
    EXPECT_EQ(version, 0x540);
    ASSERT_NE(module, nullptr);
    EXPECT_STREQ(module, "ODAX Communication Layer 5.1.9.49 ");
    while (DeinitODAX() > 0) {
    }
}

}  // namespace
