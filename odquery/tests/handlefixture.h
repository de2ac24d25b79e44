// Objects, sets and values of the query tests' classes in memory, for the tests of result
// handles, extraction sets and printing.
#pragma once

#include <odquery/odoqlhandle.h>

#include <odcore/odmemberaccessor.h>
#include <odcore/odmeta.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odptr2surr.h>
#include <odcore/odset.h>
#include <odcore/odtypename.h>

#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extraclasses.h"
#include "oqltestdict.h"

namespace oqltest {

class HandleFixture : public ExtraDictFixture {
protected:
    void SetUp() override {
        ExtraDictFixture::SetUp();
        dict = MemoryDict();
        person = GetMetaType(dict, OdString("Person"));
        ASSERT_NE(person, nullptr);
    }

    // The address of a member of an object.
    template <typename T>
    static T* At(OdObject* object, const char* member) {
        OdMemberAccessor access(object, OdString(member));
        void* address = nullptr;
        EXPECT_EQ(access._Get(&address, OdACCESSOR_ANY_TYPE), 0) << member;
        return static_cast<T*>(address);
    }

    // A transient Person with a name and an age; the caller holds its one reference.
    OdObject* MakePerson(const char* name, int32_t age) {
        OdObject* made = OdObject::Make(dict, OdString("Person"));
        EXPECT_NE(made, nullptr);
        if (!made) return nullptr;
        *At<OdString>(made, "name") = OdString(name);
        *At<int32_t>(made, "age") = age;
        return made;
    }

    // A new transient object (set, container) of a described type of db.
    static void* MakeOf(OdBase* db, const char* typeName) {
        OdMetaType* desc = GetMetaType(db, OdString(typeName));
        EXPECT_NE(desc, nullptr) << typeName;
        if (!desc) return nullptr;
        OdPtr2SurrTuple* tuple = nullptr;
        return desc->MakeObject(db, nullptr, tuple, nullptr);
    }

    // A new value of a type id from the database's type manager.
    template <typename T>
    T* NewValue(char typeId, const T& value) {
        T* made = static_cast<T*>(dict->GetTypeMgr()->Create(typeId, 1));
        *made = value;
        return made;
    }

    OdClassDict* dict = nullptr;
    OdMetaType* person = nullptr;
};

}  // namespace oqltest
