// Class types a query object's type system keeps from one parse to the next: built once a class,
// registered in each parse's symbol table as building them there would register them, built for
// one query alone when a name of the table stands for something else, and built anew when the
// dictionary changes.
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>

#include <string>
#include <vector>

#include "parsefixture.h"

namespace oqltest {
namespace {

class KeptClassTypes : public ParseFixture {
protected:
    // The table's class symbols in the order they were registered: "name=class name".
    static std::vector<std::string> ClassSymbols(OdSymTab* table) {
        std::vector<std::string> names;
        for (OdSymbol* s = table->NextClassSymbol(nullptr); s; s = table->NextClassSymbol(s))
            names.push_back(std::string(s->GetTag()) + "=" + Text(s->GetType()->GetKindName()));
        return names;
    }
    OdMetaClass* Meta(const char* name) {
        OdMetaType* desc = nullptr;
        EXPECT_EQ(tree->GetDictionary()->Get(desc, OdString(name)), 0) << name;
        return desc ? desc->AsMetaClass() : nullptr;
    }
    OdOqlType* Symbol(const char* name) {
        OdSymbol* s = tree->GetSymTab()->Find(name, 0);
        return s ? s->GetType() : nullptr;
    }
};

TEST_F(KeptClassTypes, ASecondParseTakesTheSameTypesRegisteredInTheSameOrder) {
    const char* const texts[] = {
        "select p from p in PersonExtent where p.address.city = \"Bern\"",
        "select p.name from p in PersonExtent where p.age > 3 order by p.name desc",
        "select c from c in CarExtent where c.speed > 100",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ASSERT_EQ(Parse(text), 0) << Report();
        const std::vector<std::string> symbols = ClassSymbols(tree->GetSymTab());
        const std::string shape = Shape();
        const std::string type = ResultType();
        std::vector<OdOqlType*> classes;
        for (OdSymbol* s = tree->GetSymTab()->NextClassSymbol(nullptr); s;
             s = tree->GetSymTab()->NextClassSymbol(s))
            classes.push_back(s->GetType());
        ASSERT_EQ(Parse(text), 0) << Report();
        EXPECT_EQ(ClassSymbols(tree->GetSymTab()), symbols);
        EXPECT_EQ(Shape(), shape);
        EXPECT_EQ(ResultType(), type);
        size_t i = 0;
        for (OdSymbol* s = tree->GetSymTab()->NextClassSymbol(nullptr); s && i < classes.size();
             s = tree->GetSymTab()->NextClassSymbol(s), ++i)
            EXPECT_EQ(s->GetType(), classes[i]) << symbols[i];
    }
}

TEST_F(KeptClassTypes, TheTableGetsWhatBuildingTheClassInItWouldGive) {
    // Built the plain way in a table of its own: the class, then what its members reach.
    OdOqlTypeSys plainTypes;
    OdSymTab plain(&plainTypes, nullptr);
    OdOqlClass* built = plainTypes.NewClass(&plain);
    ASSERT_EQ(built->SetMetaClass(Meta("Person")), 0);
    const std::vector<std::string> expected = ClassSymbols(&plain);
    ASSERT_EQ(expected, (std::vector<std::string>{"Person=Person", "Address=Address"}));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "built" : "kept");
        tree->Reset();
        OdOqlType* person = nullptr;
        ASSERT_NE(tree->FindClassSymbol("Person", &person), nullptr);
        EXPECT_EQ(ClassSymbols(tree->GetSymTab()), expected);
        EXPECT_EQ(Text(person->GetName()), Text(built->GetName()));
        // A member of a class reached through Person answers without a path.
        OdOqlTreeNode* city = tree->NewLeaf(OdNK_ID, "city", OdOqlStaticTypes::Basic(OdOQL_UNKNOWN));
        EXPECT_EQ(tree->ResolveFreeMember(city), 0);
        EXPECT_EQ(city->Symbol->GetType(), OdOqlStaticTypes::Basic(OdOQL_STRING));
    }
}

TEST_F(KeptClassTypes, ANameStandingForSomethingElseBuildsTheClassForThisQueryAlone) {
    OdOqlClass* kept = types.KeptClass(tree->GetDictionary(), Meta("Person"));
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->GetMemberType("address"), nullptr);
    EXPECT_TRUE(kept->GetMemberType("address")->IsClass());

    tree->Reset();
    ASSERT_NE(tree->GetSymTab()->FindOrInsert("Address", OdOqlStaticTypes::Basic(OdOQL_LONG), 0), nullptr);
    OdOqlType* person = nullptr;
    ASSERT_NE(tree->FindClassSymbol("Person", &person), nullptr);
    EXPECT_NE(person, kept);
    // The member whose class the name hides is left out, as it always was.
    OdOqlType* address = person->GetMemberType("address");
    EXPECT_FALSE(address && address->IsClass());
    EXPECT_EQ(Symbol("Address"), OdOqlStaticTypes::Basic(OdOQL_LONG));
    EXPECT_EQ(Text(kept->GetMemberType("address")->GetKindName()), "Address");

    // A table without that name takes the kept type again.
    tree->Reset();
    ASSERT_NE(tree->FindClassSymbol("Person", &person), nullptr);
    EXPECT_EQ(person, kept);
}

TEST_F(KeptClassTypes, AChangedDictionaryBuildsTheTypesAnew) {
    OdClassDict* dict = tree->GetDictionary();
    OdMetaClass* meta = Meta("Person");
    OdOqlClass* first = types.KeptClass(dict, meta);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(types.KeptClass(dict, meta), first);
    tree->Reset();
    ASSERT_NE(tree->FindClassSymbol("Person"), nullptr);

    const uint32_t mark = dict->GetAppClasses().GetChangeCount();
    ASSERT_EQ(dict->GetAppClasses().LinkAll(), 0);
    EXPECT_NE(dict->GetAppClasses().GetChangeCount(), mark);
    OdOqlClass* again = types.KeptClass(dict, meta);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    // The old types stay readable while the query that may name them runs.
    EXPECT_EQ(Text(Symbol("Person")->GetKindName()), "Person");
    EXPECT_EQ(Text(first->GetMemberType("address")->GetKindName()), "Address");
    types.ClearQueryTypes();
    EXPECT_EQ(types.KeptClass(dict, meta), again);

    // Another dictionary has types of its own.
    OdClassDict* stored = StoredDict();
    Make(stored);
    OdMetaType* desc = nullptr;
    ASSERT_EQ(stored->Get(desc, OdString("Person")), 0);
    OdOqlClass* other = types.KeptClass(stored, desc->AsMetaClass());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, again);
    EXPECT_EQ(other->GetMetaClass(), desc->AsMetaClass());
}

// A dictionary that answers a name of its own ("Alias") for the class it is told, without any
// change of its class tables.
class AliasDict : public OdClassDict {
public:
    int Get(OdMetaType*& desc, const OdString& name) override {
        return OdClassDict::Get(desc, name == OdString("Alias") ? target : name);
    }
    OdString target{"Person"};
};

TEST_F(KeptClassTypes, ClassNamesAreAskedAgainOnceTheDictionaryChanges) {
    OdClassDict* dict = tree->GetDictionary();
    OdMetaType* person = Meta("Person");
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(types.LookUpClass(dict, "Person"), person);
    EXPECT_EQ(types.LookUpClass(dict, "Gadget"), nullptr);
    EXPECT_EQ(types.LookUpClass(dict, "p"), nullptr);

    // A class added under a name asked before is found by the next look-up, and the next parse.
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    OdMemberFactory weight{1, 0, 0, static_cast<char>(OdT_LONG), OdString("weight"), 0};
    OdMemberFactory* members[1] = {&weight};
    OdClassFactory gadget{OdClassId(420, 1), OdFACTORY_PERS_CLASS, 1, OdString("Gadget"), 0, 1,
                          bases, 1, members, 0, nullptr};
    OdMetaTypeFactory* added[2] = {&gadget, nullptr};
    ASSERT_EQ(dict->AddBuiltinDescs(added), 0);
    OdMetaType* found = types.LookUpClass(dict, "Gadget");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Text(found->typeName), "Gadget");
    EXPECT_EQ(types.LookUpClass(dict, "Person"), person);
    ASSERT_EQ(Parse("select g.weight from g in GadgetExtent where g.weight > 3"), 0) << Report();
    EXPECT_EQ(ResultType(), "bag<long>");

    // Another dictionary is asked on its own, and one that resolves names its own way every time.
    AliasDict alias;
    ASSERT_EQ(OdBuildMemoryDictionary(alias, factories.list), 0);
    OdMetaType* aliasPerson = types.LookUpClass(&alias, "Alias");
    ASSERT_NE(aliasPerson, nullptr);
    EXPECT_EQ(Text(aliasPerson->typeName), "Person");
    EXPECT_NE(aliasPerson, person);
    alias.target = OdString("Address");
    OdMetaType* aliasAddress = types.LookUpClass(&alias, "Alias");
    ASSERT_NE(aliasAddress, nullptr);
    EXPECT_EQ(Text(aliasAddress->typeName), "Address");
    EXPECT_EQ(types.LookUpClass(dict, "Person"), person);
}

}  // namespace
}  // namespace oqltest
