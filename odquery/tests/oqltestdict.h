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
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odparams.h>
#include <odcore/odtypename.h>

#include <odtypes/odtypeentry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The factories of the classes above.
struct PersonFactories {
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory person{1, OdString("Person")};
    OdInheritFactory* objectBase[1] = {&object};
    OdInheritFactory* personBase[1] = {&person};

    OdMemberFactory street{1, 0, 0, static_cast<char>(OdT_STRING), OdString("street"), 0};
    OdMemberFactory city{1, 0, 0, static_cast<char>(OdT_STRING), OdString("city"), 0};
    OdMemberFactory* addressMembers[2] = {&street, &city};

    OdMemberFactory name{1, 0, 0, static_cast<char>(OdT_STRING), OdString("name"), 0};
    OdMemberFactory age{1, 0, 0, static_cast<char>(OdT_LONG), OdString("age"), 0};
    OdMemberFactory rank{1, 0, 0, static_cast<char>(OdT_SHORT), OdString("rank"), 0};
    OdMemberFactory address{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Address"), 2,
                            OdString("address"), 0};
    OdMemberFactory addresses{1, 0, 0, OdFACTORY_CONTAINER, OdString("AddressIndirectLSet"), 1,
                              OdString("addresses"), 0};
    OdMemberFactory spouse{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Person"), 2,
                           OdString("spouse"), 0};
    OdMemberFactory children{1, 0, 0, OdFACTORY_CONTAINER, OdString("PersonIndirectLSet"), 1,
                             OdString("children"), 0};
    OdMemberFactory names{1, 0, 0, OdFACTORY_CONTAINER, OdString("OdStringCSet"), 1,
                          OdString("names"), 0};
    OdMemberFactory birthday{1, 0, 0, static_cast<char>(OdT_DATE), OdString("birthday"), 0};
    OdMemberFactory* personMembers[9] = {&name,   &age,      &rank,  &address, &addresses,
                                         &spouse, &children, &names, &birthday};

    OdMemberFactory salary{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("salary"), 0};
    OdMemberFactory* employeeMembers[1] = {&salary};
    OdMemberFactory speed{1, 0, 0, static_cast<char>(OdT_LONG), OdString("speed"), 0};
    OdMemberFactory* carMembers[1] = {&speed};

    OdClassFactory addressClass{OdClassId(300, 1), OdFACTORY_PERS_CLASS, 1, OdString("Address"),
                                0, 1, objectBase, 2, addressMembers, 0, nullptr};
    OdMetaSetFactory addressSet{OdClassId(301, 1), OdLSET, OdINDIRECT, OdFACTORY_PERS_CLASS,
                                OdString("Address"), OdString("AddressIndirectLSet")};
    OdMetaSetFactory personSet{OdClassId(302, 1), OdLSET, OdINDIRECT, OdFACTORY_PERS_CLASS,
                               OdString("Person"), OdString("PersonIndirectLSet")};
    OdMetaSetFactory stringSet{OdClassId(303, 1), OdCSET, static_cast<char>(OdT_STRING),
                               OdString("OdString"), OdString("OdStringCSet")};
    OdClassFactory personClass{OdClassId(304, 1), OdFACTORY_PERS_CLASS, 1, OdString("Person"),
                               0, 1, objectBase, 9, personMembers, 0, nullptr};
    OdClassFactory employeeClass{OdClassId(305, 1), OdFACTORY_PERS_CLASS, 1,
                                 OdString("Employee"), 0, 1, personBase, 1, employeeMembers, 0,
                                 nullptr};
    OdClassFactory carClass{OdClassId(306, 1), OdFACTORY_PERS_CLASS, 1, OdString("Car"), 0, 1,
                            objectBase, 1, carMembers, 0, nullptr};
    OdMetaTypeFactory* list[8] = {&addressClass, &addressSet,    &personSet, &stringSet,
                                  &personClass,  &employeeClass, &carClass,  nullptr};
};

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
