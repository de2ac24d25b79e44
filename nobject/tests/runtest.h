// A running kernel for one test with its own directory: databases and dictionaries are made
// under <dir>/dbs (the run dictionary "dict/run" in <dir>/dbs/dict), with the indexes of the root
// class only.
#pragma once

#include <nobject/dictclasses.h>
#include <nobject/rundictionary.h>

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class RunKernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "nobject-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        std::filesystem::create_directories(dir / "dbs" / "dict");
        const std::filesystem::path config = dir / "odax.cfg";
        std::ofstream(config) << "createAllIndexes = 0\n"
                              << "defaultDatabasePath = " << (dir / "dbs").string() << "\n";
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.string().c_str()), 0);
        ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, params, 1), 1);
        root = *OdRoot::RootCell();
        ASSERT_NE(root, nullptr);
    }
    void TearDown() override {
        if (base) root->UngetBase(base);
        while (DeinitODAX() > 0) {
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // The run dictionary and a run database of it, the database opened with the run's factory
    // tables (base).
    // Callers check HasFatalFailure() (or use ASSERT_NO_FATAL_FAILURE) before using base.
    void OpenNewRun() {
        ASSERT_EQ(CreateRunDictionary(OdString(kDictionary)), 0);
        ASSERT_EQ(CreateRunDatabase(*root, OdString(kDictionary), OdString(kDatabase)), 0);
        OpenRun();
    }
    void OpenRun() {
        const int r = root->GetBase(OdString(""), OdString(kDatabase), 1, base, 0, nullptr);
        if (r <= 0) {
            delete base;
            base = nullptr;
        }
        ASSERT_GT(r, 0);
    }
    void CloseRun() {
        ASSERT_GE(root->UngetBase(base), 0);
        base = nullptr;
    }

    // Assigns object to base (the caller's transaction) and keeps it until ForgetMade.
    template <class T>
    T* Made(T* object) {
        EXPECT_EQ(object->Assign(base), 0);
        made.push_back(object);
        return object;
    }
    // Gives back what Made kept, the last made first.
    void ForgetMade() {
        for (auto it = made.rbegin(); it != made.rend(); ++it) (*it)->Forget();
        made.clear();
    }

    static constexpr const char* kDictionary = "dict/run";
    static constexpr const char* kDatabase = "noise";

    std::filesystem::path dir;
    OdRoot* root = nullptr;
    OdBase* base = nullptr;
    std::vector<OdObject*> made;
};
