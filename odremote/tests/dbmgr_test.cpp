// The server's table of open databases and the confinement of client names, in one process.
#include <odremote/oddbmgr.h>
#include <odremote/odentries.h>

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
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
