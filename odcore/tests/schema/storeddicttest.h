// A stored class dictionary for the dictionary tests: a running kernel with databases under the
// test's "dbs" directory, a dictionary created there, and the descriptions of two application
// classes made through factories (classes without compiled code: generic).
#pragma once

#include <odcore/odallset.h>
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>

#include <odtypes/odtypeentry.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kerneltest.h"

namespace storeddict {

// Factories of "Wall" (height, length) and "Gate" (a Wall pointer), no class id given (0, 0):
// the dictionary chooses one.
class Factories {
public:
    OdMetaType* MakeWall(OdClassDict* dict) { return wallFactory.Make(dict); }
    OdMetaType* MakeGate(OdClassDict* dict) { return gateFactory.Make(dict); }

private:
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory height{1, 0, 0, static_cast<char>(OdT_LONG), OdString("height"), 0};
    OdMemberFactory length{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("length"), 0};
    OdMemberFactory* wallMembers[2] = {&height, &length};
    OdMemberFactory wall{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Wall"), 2, OdString("wall"), 0};
    OdMemberFactory* gateMembers[1] = {&wall};
    OdClassFactory wallFactory{OdClassId(0, 0), 4, 1, OdString("Wall"), 0, 1, bases,
                               2, wallMembers, 0, nullptr};
    OdClassFactory gateFactory{OdClassId(0, 0), 4, 1, OdString("Gate"), 0, 1, bases,
                               1, gateMembers, 0, nullptr};
};

}  // namespace storeddict

class StoredDictTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        UseDatabaseDirectory();
    }
    void TearDown() override {
        for (OdClassDict* dict : dicts) {
            if (dict->GetState() == OdOPENED) dict->Close();
            delete dict;
        }
        dicts.clear();
        KernelTest::TearDown();
    }
    // Closes and destroys the dictionaries made so far and empties the database directory, so
    // that a table of cases starts each case afresh.
    void StartOver() {
        for (OdClassDict* dict : dicts) {
            if (dict->GetState() == OdOPENED) dict->Close();
            delete dict;
        }
        dicts.clear();
        std::filesystem::remove_all(Path("dbs"));
        std::filesystem::create_directories(Path("dbs"));
    }
    // A connected dictionary handle, destroyed by the fixture.
    OdClassDict* NewDict() {
        auto* dict = new OdClassDict();
        EXPECT_EQ(dict->Connect(OdString("")), 0);
        dicts.push_back(dict);
        return dict;
    }
    // A new stored dictionary of that name, generic (no factory table).
    OdClassDict* CreateDict(const char* name = "schema") {
        OdClassDict* dict = NewDict();
        EXPECT_EQ(dict->Create(OdString(name), 0, 0, nullptr), 0);
        return dict;
    }
    // A dictionary holding Wall and Gate (Gate refers to Wall), added in one phase.
    OdClassDict* DictWithWallAndGate() {
        OdClassDict* dict = CreateDict();
        EXPECT_EQ(dict->BeginModify(), 0);
        unsigned short changes = 0;
        EXPECT_EQ(dict->AddDesc(factories.MakeWall(dict), changes, 0, nullptr), 0);
        EXPECT_EQ(dict->AddDesc(factories.MakeGate(dict), changes, 0, nullptr), 0);
        EXPECT_EQ(dict->EndModify(), 0);
        return dict;
    }
    // The type names of the description extent in its order.
    static std::vector<std::string> ExtentNames(OdClassDict* dict) {
        std::vector<std::string> names;
        OdMetaTypeAllSet extent;
        if (extent.Assign(dict) != 0) return names;
        for (long step = 0;; step = 1) {
            OdMetaType* desc = nullptr;
            if (extent.Get(desc, step, step == 0 ? OdSTART : OdCURRENT) != 0) break;
            names.emplace_back(desc->typeName.StrGet() ? desc->typeName.StrGet() : "");
            desc->Forget();
        }
        return names;
    }

    storeddict::Factories factories;
    std::vector<OdClassDict*> dicts;
};
