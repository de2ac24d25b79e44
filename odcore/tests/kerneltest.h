// A running kernel for one test, with an empty configuration file of the test's own directory;
// settings are put into the configuration's transient tree.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>

#include "testutil.h"

#include <filesystem>

// What every compiled test class declares: its identifier (defined beside the class), the default
// constructor, the loading constructor the factory calls, and the identifier's accessor.
#define OD_TEST_CLASS_COMMON(Class, Base)                                                       \
public:                                                                                         \
    static const OdClassIdentifier ClassIdentifier;                                             \
    Class() = default;                                                                          \
    Class(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple) : Base(base, id, tuple) {}        \
    const OdClassIdentifier& GetClassIdentifier() const override { return ClassIdentifier; }

// Creates the database name with a handle of its own, closed again: another database for a test
// to open on its dictionary. 0, or the first failure's code.
inline int CreateDatabaseWithOwnHandle(const char* name) {
    OdBase creator;
    int r = creator.Connect(OdString(""));
    if (r == 0) r = creator.Create(OdString(name), 0, 0, nullptr);
    if (r == 0) r = creator.Close();
    return r;
}

class KernelTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        StartKernel(OdHANDLE_TRANSACTIONS);
    }
    void TearDown() override {
        while (DeinitODAX() > 0) {
        }
        TempDirTest::TearDown();
    }

    void StartKernel(OdTransactionBehavior behavior) {
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(Write("odax.cfg", "").c_str()), 0);
        ASSERT_EQ(InitODAX(behavior, params, 0), 1);
        root = *OdRoot::RootCell();
        ASSERT_NE(root, nullptr);
    }

    OdConfigStore* Config() const { return root->GetConfig(); }

    // Databases are made under "dbs" of the test's directory, with the indexes of the root class
    // only.
    void UseDatabaseDirectory() {
        Set("createAllIndexes", "0");
        Set("defaultDatabasePath", Path("dbs").c_str());
        std::filesystem::create_directories(Path("dbs"));
    }

    // Sets key = value in the section path (names, e.g. {"servers", "remote"}).
    void Set(const char* key, const char* value, std::initializer_list<const char*> path = {}) {
        OdString section[8];
        int i = 0;
        for (const char* name : path) section[i++] = OdString(name);
        section[i] = OdString();
        ASSERT_EQ(Config()->Set(OdString(key), OdString(value), path.size() ? section : nullptr), 0);
    }

    OdRoot* root = nullptr;
};
