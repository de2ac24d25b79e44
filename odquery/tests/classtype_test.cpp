// Class types made from the classes of a real dictionary: members and their types, containers
// as sets, self references, base classes and member positions.
#include <odquery/odoqlconsole.h>
#include <odquery/odoqlerror.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odsymtab.h>

#include <odcore/odmetahandle.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "extraclasses.h"
#include "oqltestdict.h"

namespace {

using oqltest::Text;

class OqlClassTypes : public oqltest::ExtraDictFixture {
protected:
    // Symbols hand out types through GetType, so the table is emptied before the list of types,
    // and the base fixture's part comes last.
    void TearDown() override {
        // The types refer to descriptions of the dictionaries: they go first.
        symbols.Clear();
        types.GetTypeList().Clear();
        ExtraDictFixture::TearDown();
    }

    // Makes the query type of a class by its name. It returns null when the class is missing or
    // SetMetaClass fails, and only the first case reports a failure itself, so callers check the
    // result. The type stays with the fixture's type system and must not be deleted by the test.
    OdOqlClass* ClassType(OdBase* dict, const char* name) {
        OdOqlClass* cls = types.NewClass(&symbols);
        OdMetaClass* meta = ClassOf(dict, name);
        EXPECT_NE(meta, nullptr) << name;
        if (!meta || cls->SetMetaClass(meta) != 0) return nullptr;
        return cls;
    }

    // Each member of Person with the name of its query type.
    void ExpectPersonMembers(OdOqlClass* person) {
        // A failing ASSERT leaves only this helper, not the test that called it. A test that goes
        // on to use person has to check the pointer again.
        ASSERT_NE(person, nullptr);
        // The order counts: a row's place is compared with the member's index and with its place
        // in the name text below. A member added to Person also moves the position of Employee's
        // salary, which another test expects.
        const std::vector<std::pair<const char*, const char*>> members = {
            {"name", "string"},           {"age", "long"},
            {"rank", "short"},            {"address", "Address()"},
            {"addresses", "set<Address>"}, {"spouse", "Person()"},
            {"children", "set<Person>"},  {"names", "set<string>"},
            {"birthday", "OdDate"}};
        ASSERT_EQ(person->GetNumBaseTypes(), static_cast<int32_t>(members.size()));
        for (size_t i = 0; i < members.size(); ++i) {
            SCOPED_TRACE(members[i].first);
            OdOqlType* part = person->GetBaseType(static_cast<int>(i));
            ASSERT_TRUE(part && part->IsMember());
            EXPECT_EQ(Text(part->AsMember()->MemberName), members[i].first);
            EXPECT_EQ(part->AsMember()->GetMemberIndex(), static_cast<int>(i));
            OdOqlType* type = person->GetMemberType(members[i].first);
            ASSERT_NE(type, nullptr);
            std::string name = Text(type->Name);
            // A class type's name lists its members: compare the class part only.
            if (type->IsClass()) name = Text(type->KindName) + "()";
            EXPECT_EQ(name, members[i].second);
        }
        // A member's class is written by its bare name, without its own members. So Person can
        // hold a spouse of type Person without its text going on for ever.
        EXPECT_EQ(Text(person->Name),
                  "Person(name : string, age : long, rank : short, address : Address, "
                  "addresses : set<Address>, spouse : Person, children : set<Person>, "
                  "names : set<string>, birthday : OdDate)");
        // The self reference is this very type, and the building ended.
        EXPECT_EQ(person->GetMemberType("spouse"), person);
        // The element of the set is the same object too, not an equal copy, so comparing pointers
        // is enough.
        EXPECT_EQ(person->GetMemberType("children")->GetElementClass(), person);
        EXPECT_TRUE(person->GetMemberType("children")->IsSet());
        EXPECT_EQ(person->IsComplete(), 1);
        EXPECT_EQ(person->IsWellTyped(), 1);
        EXPECT_EQ(person->GetMemberType("nowhere"), nullptr);
        // Class types are shared through the symbol table.
        OdSymbol* symbol = symbols.Find("Address", 0);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->GetType(), person->GetMemberType("address"));
        EXPECT_EQ(person->GetMemberType("addresses")->GetBaseType(0), symbol->GetType());
    }

    OdOqlTypeSys types;
    OdOqlErrorMgr errors;
    // Declared after types and errors because it takes their addresses and members are built in
    // order of declaration; on destruction it goes before them.
    OdSymTab symbols{&types, &errors};
};

TEST_F(OqlClassTypes, PersonFromTheDictionaryInMemory) {
    ExpectPersonMembers(ClassType(MemoryDict(), "Person"));
}

TEST_F(OqlClassTypes, PersonFromAStoredDictionary) {
    OdClassDict* dict = StoredDict();
    OdOqlClass* person = ClassType(dict, "Person");
    ExpectPersonMembers(person);
    ASSERT_NE(person, nullptr);
    OdMetaClass* meta = ClassOf(dict, "Person");
    EXPECT_EQ(person->GetClassId(), *meta->handle->GetDescId());
    EXPECT_NE(person->GetClassId(), *OdInvalidClassId());
}

// Derived classes are known from a stored dictionary (a dictionary built in memory keeps no
// derived lists).
TEST_F(OqlClassTypes, DerivedClassesFindInheritedMembers) {
    OdClassDict* dict = StoredDict();
    OdOqlClass* employee = ClassType(dict, "Employee");
    ASSERT_NE(employee, nullptr);
    // The name lists only the members Employee declares itself. The inherited age is missing from
    // it, yet GetMemberType finds it on the next line by going to the base class.
    EXPECT_EQ(Text(employee->Name), "Employee(salary : double)");
    EXPECT_EQ(employee->GetMemberType("age"), OdOqlStaticTypes::Basic(OdOQL_LONG));
    ASSERT_EQ(employee->GetNumBaseClasses(), 1);
    OdOqlType* base = employee->GetBaseClass(0);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(Text(base->KindName), "Person");
    EXPECT_EQ(base->IsBaseClassOf(employee), 1);
    EXPECT_EQ(employee->IsDerivedFrom(base), 1);
    EXPECT_EQ(employee->IsBaseClassOf(base), 0);
    // A class counts as its own base, so IsBaseClassOf alone does not prove a real derivation.
    EXPECT_EQ(base->IsBaseClassOf(base), 1);
    EXPECT_EQ(base->IsBaseClassOf(types.NewStruct()), 0);
    EXPECT_GE(base->GetNumDerivedClasses(), 1);
    EXPECT_EQ(base->GetDerivedClass(0), employee);

    OdClassId classId, definingClassId;
    int memberIndex = 0;
    // The first id is that of the class that was asked, the second that of the class declaring the
    // member. The index counts within the declaring class: age is second in Person after name,
    // hence 1.
    ASSERT_EQ(employee->LocateMember("age", classId, definingClassId, memberIndex), 0);
    EXPECT_EQ(classId, employee->GetClassId());
    EXPECT_EQ(definingClassId, base->AsClass()->GetClassId());
    EXPECT_EQ(memberIndex, 1);
    EXPECT_EQ(employee->LocateMember("nowhere", classId, definingClassId, memberIndex), -1);

    // Each call of GetMemberPosition in these tests starts from a position of 0, so the number
    // read afterwards counts from the beginning of the base chain.
    int position = 0;
    EXPECT_EQ(employee->GetMemberPosition("salary", position), 0);
    EXPECT_EQ(position, 9);  // behind Person's nine members

    CaptureConsole capture;
    OdOqlConsole console(&capture);
    employee->PrintOn(console);
    EXPECT_EQ(capture.text, "class type  Employee(salary : double) with id " +
                                std::to_string(employee->GetId()) + "\n   classDesc: \r\n");
    // The capture appends whatever is written, so the first printout must be removed before the
    // next one is compared as a whole.
    capture.text.clear();
    // The index printed for salary is 0, its place within Employee, while its position over the
    // whole chain was 9 above.
    employee->GetBaseType(0)->PrintOn(console);
    EXPECT_EQ(capture.text, "identity member salary : double with id " +
                                std::to_string(employee->GetBaseType(0)->GetId()) +
                                "\n   memberIndex: 0\r\n");
}

TEST_F(OqlClassTypes, PositionsCountOverTheFirstBaseChain) {
    OdClassDict* dict = ExtraDict();
    OdOqlClass* b = ClassType(dict, "B");
    ASSERT_NE(b, nullptr);
    struct Case {
        const char* member;
        int result;
        int position;
    };
    // Positions run through the first base before the class itself: b0 follows A's five members at
    // 5, and b2 stands at 7. A miss returns 1 and leaves the position behind the last member, at
    // 8, so the position is meaningful only when the result is 0.
    const Case cases[] = {
        {"b2", 0, 7},  // A has five members
        {"b0", 0, 5},
        {"a3", 0, 2},
        {"nowhere", 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        int position = 0;
        EXPECT_EQ(b->GetMemberPosition(c.member, position), c.result);
        EXPECT_EQ(position, c.position);
    }
}

TEST_F(OqlClassTypes, TheSecondBaseIsSearchedByGetMemberTypeOnly) {
    OdClassDict* dict = ExtraDict();
    OdOqlClass* item = ClassType(dict, "Item");
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->GetNumBaseClasses(), 2);
    // GetMemberType looks through both bases, so it can give a type for a member that LocateMember
    // and GetMemberPosition do not find. Code that has a member's type can't assume it also has an
    // index or position.
    EXPECT_EQ(item->GetMemberType("rightOnly"), OdOqlStaticTypes::Basic(OdOQL_LONG));
    EXPECT_EQ(item->GetMemberType("leftOnly"), OdOqlStaticTypes::Basic(OdOQL_LONG));
    OdClassId classId, definingClassId;
    int memberIndex = 0;
    EXPECT_EQ(item->LocateMember("rightOnly", classId, definingClassId, memberIndex), -1);
    // The index is overwritten on a miss, so no value from an earlier call is left in it.
    EXPECT_EQ(memberIndex, -1);
    EXPECT_EQ(item->LocateMember("leftOnly", classId, definingClassId, memberIndex), 0);
    EXPECT_EQ(memberIndex, 0);
    int position = 0;
    // The two lookups report a miss differently, LocateMember with -1 and GetMemberPosition with
    // 1. Only 0 means found in both.
    EXPECT_EQ(item->GetMemberPosition("rightOnly", position), 1);
    position = 0;
    EXPECT_EQ(item->GetMemberPosition("leftOnly", position), 0);
    EXPECT_EQ(position, 0);
    position = 0;
    // Item's own member comes right after the single member of the first base, so its position is
    // 1. The second base adds nothing to the count.
    EXPECT_EQ(item->GetMemberPosition("plain", position), 0);
    EXPECT_EQ(position, 1);
}

TEST_F(OqlClassTypes, ReferencesEmbeddedObjectsAndEveryContainerKind) {
    OdClassDict* dict = ExtraDict();
    OdOqlClass* garage = ClassType(dict, "Garage");
    ASSERT_NE(garage, nullptr);
    OdOqlType* address = garage->GetMemberType("keeper");
    ASSERT_TRUE(address && address->IsClass());
    EXPECT_EQ(Text(address->KindName), "Address");
    EXPECT_EQ(garage->GetMemberType("location"), address);  // lazy and pointer alike
    // An object embedded in Garage gets a class type just as a referenced one does; the query type
    // does not show how the member is stored.
    OdOqlType* gauge = garage->GetMemberType("gauge");
    ASSERT_TRUE(gauge && gauge->IsClass());
    EXPECT_EQ(Text(gauge->Name), "Gauge(reading : long)");
    struct Case {
        const char* member;
        const char* name;
    };
    // The three container kinds all become sets, and the element type drops the difference between
    // embedded objects and references.
    const Case sets[] = {
        {"gauges", "set<Gauge>"},   // a CSet of embedded objects
        {"refs", "set<Address>"},   // an HSet of lazy references
        {"tags", "set<short>"},     // an LSet of basic values
    };
    for (const Case& c : sets) {
        SCOPED_TRACE(c.member);
        OdOqlType* type = garage->GetMemberType(c.member);
        ASSERT_NE(type, nullptr);
        EXPECT_TRUE(type->IsSet());
        EXPECT_EQ(Text(type->Name), c.name);
    }
    // This member is typed as a plain long and not as set<long>, unlike the three rows above.
    EXPECT_EQ(garage->GetMemberType("counts"), OdOqlStaticTypes::Basic(OdOQL_LONG));
    EXPECT_EQ(garage->IsWellTyped(), 1);
    // One class type per class and query.
    OdOqlClass* again = garage->ClassTypeOf(ClassOf(dict, "Address"));
    // The type made for the keeper member is found again rather than built a second time, which is
    // what lets types be compared by pointer.
    EXPECT_EQ(again, address);
}

TEST_F(OqlClassTypes, AMemberOfTheErrorTypeMakesTheClassIllTyped) {
    OdClassDict* dict = ExtraDict();
    OdOqlClass* cls = ClassType(dict, "A");
    ASSERT_NE(cls, nullptr);
    // Checked before the change, so that the 0 at the end can only come from the member added
    // below.
    EXPECT_EQ(cls->IsWellTyped(), 1);
    OdOqlType* error = OdOqlStaticTypes::Basic(OdOQL_TYPEERROR);
    // The error type sits two sets deep inside the new member. IsWellTyped therefore has to follow
    // element types all the way down, not just look at the member's own type.
    cls->AddBaseType(types.NewMember(types.NewSet(types.NewSet(error)), nullptr, 9), 1);
    EXPECT_EQ(cls->IsWellTyped(), 0);
}

TEST_F(OqlClassTypes, WithoutSymbolTableNoMembersAreBuilt) {
    OdClassDict* dict = MemoryDict();
    // Without a symbol table the type still takes the name of its class, but its member list stays
    // empty. It reports itself complete all the same, so IsComplete does not promise that members
    // are there.
    OdOqlClass* cls = types.NewClass(nullptr);
    EXPECT_EQ(cls->IsComplete(), 0);
    EXPECT_EQ(Text(cls->Name), "struct()");
    EXPECT_EQ(cls->GetClassId(), *OdInvalidClassId());
    ASSERT_EQ(cls->SetMetaClass(ClassOf(dict, "Car")), 0);
    EXPECT_EQ(Text(cls->Name), "Car()");
    EXPECT_EQ(cls->GetNumBaseTypes(), 0);
    EXPECT_EQ(cls->IsComplete(), 1);
    // Class types of other classes are shared through the symbol table, so without one the request
    // yields null.
    EXPECT_EQ(cls->ClassTypeOf(ClassOf(dict, "Person")), nullptr);
}

}  // namespace
