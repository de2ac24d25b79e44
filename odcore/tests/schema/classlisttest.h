// A fixture of the schema tests: a dictionary whose link look-ups search one class list, with
// classes added to it already prepared, base relations bound to their handles, and the members
// the tests made (a class does not own them).
#pragma once

#include <odcore/odclassdict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>

#include <gtest/gtest.h>

#include <vector>

class ClassListTest : public ::testing::Test {
protected:
    ~ClassListTest() override {
        for (OdMember* m : members) m->Forget();
    }
    void SetUp() override { dict.SetClassList(&list); }

    // A class of the list (persistent unless asked otherwise), prepared: handles give it out as
    // it is.
    OdMetaClass* AddClass(uint16_t number, const char* name, bool persistent = true,
                          uint16_t version = 1) {
        OdMetaClass* cls = persistent ? static_cast<OdMetaClass*>(new OdMetaPersClass())
                                      : static_cast<OdMetaClass*>(new OdMetaNonPersClass());
        cls->descid = OdClassId(number, version);
        cls->typeName = OdString(name);
        cls->dictBinding = &dict;
        EXPECT_EQ(list.AddDesc(cls), 0);
        cls->linkState = 2;
        return cls;
    }
    // A relation to base under its name (or another one), bound to its handle; base lists cls
    // among its derived classes.
    static void Derive(OdMetaClass* cls, OdMetaClass* base, const char* name = nullptr) {
        auto* rel = new OdInherit();
        rel->classname = OdString(name ? name : base->typeName.StrGet());
        rel->linkedType = base->handle;
        ASSERT_EQ(cls->AppendInherit(rel), 0);
        base->AddDerived(cls->handle);
    }
    // A member of that kind appended to cls (when given); the fixture forgets it.
    template <typename T>
    T* AddMember(OdMetaClass* cls, const char* name, const char* linkname = "") {
        auto* m = new T();
        m->membername = OdString(name);
        m->linkname = OdString(linkname);
        members.push_back(m);
        if (cls) {
            EXPECT_EQ(cls->AppendMember(m), 0);
        }
        return m;
    }

    OdClassDict dict;
    OdMetaClasses list{&dict};
    std::vector<OdMember*> members;
};
