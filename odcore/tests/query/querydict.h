// A small dictionary of test classes for the generic-query and derived-class-list tests: classes,
// members of every kind the query checks tell apart, base relations and derived classes, built
// in memory as the dictionary's application classes.
#pragma once

#include <odcore/odclassdict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>

#include <odtypes/odstring.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class QueryDict {
public:
    // The dictionary goes first: its classes forget their members, which are released after.
    ~QueryDict() {
        dict.GetAppClasses().Clear();
        dict.GetSystemClasses().Clear();
        for (OdMember* m : members) m->Forget();
    }

    // A loaded description of that kind in the application list.
    template <class Kind>
    Kind* Type(uint16_t number, const char* name) {
        auto* desc = new Kind();
        desc->descid = OdClassId(number, 1);
        desc->typeName = OdString(name);
        desc->dictBinding = &dict;
        EXPECT_EQ(dict.GetAppClasses().AddDesc(desc), 0);
        return desc;
    }
    OdMetaPersClass* Class(uint16_t number, const char* name) {
        return Type<OdMetaPersClass>(number, name);
    }
    // Derived takes base as its next base relation; base lists derived among its derived classes.
    static void Derive(OdMetaClass* derived, OdMetaClass* base) {
        auto* relation = new OdInherit();
        relation->linkedType = base->handle;
        relation->classname = base->typeName;
        ASSERT_EQ(derived->AppendInherit(relation), 0);
        base->AddDerived(derived->handle);
    }

    template <class Kind>
    Kind* Add(OdMetaClass* cls, const char* name, uint32_t dimension = 1) {
        auto* m = new Kind();
        m->membername = OdString(name);
        m->NumArrItems = dimension;
        if (dimension > 1) m->modifier |= 0x100;
        members.push_back(m);
        EXPECT_EQ(cls->AppendMember(m), 0);
        return m;
    }
    OdTypeMember* Basic(OdMetaClass* cls, const char* name, uint8_t typeId,
                        uint32_t dimension = 1) {
        OdTypeMember* m = Add<OdTypeMember>(cls, name, dimension);
        m->typeId = typeId;
        m->accmeth = 1;
        return m;
    }

    OdClassDict dict;
    std::vector<OdMember*> members;
};
