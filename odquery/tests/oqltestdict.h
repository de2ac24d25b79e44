// The query tests' dictionary, built either in memory (no data file) or as a stored dictionary in
// the test's own directory, with a running kernel.
//
// Classes (persistent unless said otherwise; class ids 300 and up in memory, chosen by the
// dictionary when stored):
//   Address   street string, city string
//   Person    name string, age long, rank short, address -> Address (pointer),
//             addresses set of Address ("AddressIndirectLSet"), spouse -> Person (pointer),
//             children set of Person ("PersonIndirectLSet"), names set of strings
//             ("OdStringCSet"), birthday OdDate
//   Employee  derived from Person: salary double
//   Car       speed long
// The stored dictionary also holds the alias "PersonExtent" of Person under "OdExtentKey".
// Person has no on-demand description on purpose: the result descriptions make one.
#pragma once

#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odfactory.h>
#include <odcore/odinit.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odparams.h>
#include <odcore/odtypename.h>

#include <odtypes/odtypeentry.h>

#include <gtest/gtest.h>

#include "personfactories.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>

namespace oqltest {

inline std::string Text(const OdString& s) {
    if (s.UnitSize() > 1) {
        OdString copy(s);
        copy.SetCodeSet(OdString::GetDefault8CodeSet());
        return copy.StrGet() ? copy.StrGet() : "";
    }
    return s.StrGet() ? s.StrGet() : "";
}

// The address of an object's member of that name (null with a test failure when it has none).
template <typename T>
T* MemberOf(OdObject* object, const char* name) {
    OdMemberAccessor access(object, OdString(name));
    void* address = nullptr;
    EXPECT_EQ(access._Get(&address, OdACCESSOR_ANY_TYPE), 0) << name;
    return static_cast<T*>(address);
}

// Sets key = value in the configuration section named by path (empty: the top level).
inline void Configure(OdConfigStore* config, const char* key, const char* value,
                      std::initializer_list<const char*> path) {
    OdString section[8];
    int i = 0;
    for (const char* name : path) section[i++] = OdString(name);
    section[i] = OdString();
    ASSERT_EQ(config->Set(OdString(key), OdString(value), section), 0) << key;
}

// A running kernel in a private temporary directory; dictionaries made by the fixture are closed
// and destroyed before the kernel ends.
class KernelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ =
            (std::filesystem::temp_directory_path() / "odquery-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        const std::string config = (dir / "odax.cfg").string();
        std::ofstream(config).close();
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
        ASSERT_EQ(InitODAX(OdHANDLE_TRANSACTIONS, params, 0), 1);
        root = *OdRoot::RootCell();
        ASSERT_NE(root, nullptr);
    }
    void TearDown() override {
        CloseDictionaries();
        while (DeinitODAX() > 0) {
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void CloseDictionaries() {
        if (stored) {
            if (stored->GetState() == OdOPENED) stored->Close();
            stored.reset();
        }
        memory.reset();
    }

    // Sets key = value at the top of the configuration's transient tree.
    void Set(const char* key, const char* value) {
        ASSERT_EQ(root->GetConfig()->Set(OdString(key), OdString(value), nullptr), 0);
    }

    // The dictionary built in memory from the factories.
    OdClassDict* MemoryDict() {
        memory = std::make_unique<OdClassDict>();
        EXPECT_EQ(OdBuildMemoryDictionary(*memory, factories.list), 0);
        return memory.get();
    }

    // A stored dictionary "oqlschema" under dbs/ of the test's directory, made through the
    // factories in one modify phase with the extent alias, closed, and opened again: what a
    // program finds in its data file.
    OdClassDict* StoredDict() {
        Set("createAllIndexes", "0");
        Set("defaultDatabasePath", DatabaseDirectory().c_str());
        std::filesystem::create_directories(DatabaseDirectory());
        stored = std::make_unique<OdClassDict>();
        EXPECT_EQ(stored->Connect(OdString("")), 0);
        EXPECT_EQ(stored->Create(OdString("oqlschema"), 0, 0, nullptr), 0);
        EXPECT_EQ(stored->BeginModify(), 0);
        for (OdMetaTypeFactory** f = factories.list; *f; ++f) {
            unsigned short changes = 0;
            OdMetaType* desc = (*f)->Make(stored.get());
            EXPECT_NE(desc, nullptr);
            if (!desc) continue;
            desc->descid = OdClassId(0, 0);  // the dictionary chooses
            EXPECT_GE(stored->AddDesc(desc, changes, 0, nullptr), 0)
                << Text(desc->typeName);
        }
        EXPECT_EQ(stored->EndModify(), 0);
        EXPECT_EQ(stored->RegisterAliasClassName(OdString("Person"), OdString("OdExtentKey"),
                                                 OdString("PersonExtent")),
                  0);
        EXPECT_EQ(stored->Close(), 0);
        EXPECT_EQ(stored->Open(OdString("oqlschema"), 4, nullptr, 0), 0);
        return stored.get();
    }

    std::string DatabaseDirectory() const { return (dir / "dbs").string(); }

    // The prepared class description of a name, or null.
    static OdMetaClass* ClassOf(OdBase* dict, const char* name) {
        OdMetaType* desc = GetMetaType(dict, OdString(name));
        return desc ? desc->AsMetaClass() : nullptr;
    }

    std::filesystem::path dir;
    OdRoot* root = nullptr;
    PersonFactories factories;
    std::unique_ptr<OdClassDict> memory;
    std::unique_ptr<OdClassDict> stored;
};

}  // namespace oqltest
