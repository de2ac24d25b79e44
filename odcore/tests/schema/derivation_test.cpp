// Base and derived classes of descriptions, deletion marks and their dependencies, and objects
// made and destroyed through a description.
#include <odcore/odclassdict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>
#include <odcore/odondemand.h>

#include <gtest/gtest.h>

#include "classlisttest.h"

#include <new>
#include <vector>

namespace {

using DerivationTest = ClassListTest;

// C derives from A and B, and B from A2, so A2 is found only by going on through the second base.
// The answer for A shows that the walk goes towards bases and does not take in those of a sibling.
TEST_F(DerivationTest, DerivedThroughABaseOfABase) {
    OdMetaClass* a = AddClass(150, "A");
    OdMetaClass* b = AddClass(151, "B");
    OdMetaClass* a2 = AddClass(152, "A2");
    OdMetaClass* c = AddClass(153, "C");
    Derive(c, a);
    Derive(c, b);
    // Added after C was derived from B. C still finds A2, so the relation is followed at the time
    // of asking and not copied when deriving.
    Derive(b, a2);
    EXPECT_EQ(c->IsDerivedFrom(OdClassId(152, 1)), 1);
    EXPECT_EQ(c->IsDerivedFrom(OdClassId(150, 1)), 1);
    EXPECT_EQ(a->IsDerivedFrom(OdClassId(152, 1)), 0);
    EXPECT_EQ(c->IsDerivedFrom(OdClassId(153, 1)), 0);  // not from itself

    // A relation whose base cannot be had is passed over.
    auto* broken = new OdInherit();
    // The relation has a class name but no class behind it. The walk must go on to the answer 0
    // instead of failing there.
    broken->classname = OdString("Gone");
    ASSERT_EQ(a->AppendInherit(broken), 0);
    EXPECT_EQ(a->IsDerivedFrom(OdClassId(152, 1)), 0);
}

TEST_F(DerivationTest, ClassesDerivingFromEachOtherInACircleEndTheWalk) {
    // Only a damaged dictionary holds such classes; asking must still end.
    OdMetaClass* a = AddClass(150, "A");
    OdMetaClass* b = AddClass(151, "B");
    Derive(a, b);
    Derive(b, a);
    EXPECT_EQ(a->IsDerivedFrom(OdClassId(151, 1)), 1);
    // This id is in neither class, so no match stops the walk. From A it goes to B and back to A,
    // and it can end only because it does not go round again.
    EXPECT_EQ(a->IsDerivedFrom(OdClassId(999, 1)), 0);
}

// The list can be read as handles or as classes, by position from 0. A position behind the last
// entry gives -2005 in both forms, while -2003 means that the entry is there but no class can be
// had for it.
TEST_F(DerivationTest, DerivedListByPosition) {
    OdMetaClass* base = AddClass(150, "Base");
    OdMetaClass* one = AddClass(151, "One");
    Derive(one, base);
    OdMetaTypeHandle* h = nullptr;
    EXPECT_EQ(base->GetDerived(h, 0), 0);
    EXPECT_EQ(h, one->handle);
    EXPECT_EQ(base->GetDerived(h, 1), -2005);
    OdMetaClass* cls = nullptr;
    EXPECT_EQ(base->GetDerived(cls, 0), 0);
    EXPECT_EQ(cls, one);
    EXPECT_EQ(base->GetDerived(cls, 1), -2005);

    // A handle with an id that no class of the dictionary has. It counts as the second entry, so
    // position 1 now gives the other error.
    OdMetaTypeHandle stray(OdClassId(999, 1), &dict);
    base->AddDerived(&stray);
    EXPECT_EQ(base->GetDerived(cls, 1), -2003);
    // The handle is a local variable and the class outlives this function, so its address is taken
    // out of the list again.
    base->derived.pop_back();
}

// The first Detach returns 1, marks the class as deleted and takes it out of the persistent base's
// list. The value base keeps its entry, but both bases are flagged as modified. Every further call
// returns 0.
TEST_F(DerivationTest, DetachTwiceChangesNothingTheSecondTime) {
    OdMetaClass* persistentBase = AddClass(150, "P");
    OdMetaClass* valueBase = AddClass(151, "V", false);
    OdMetaClass* other = AddClass(152, "Other");
    OdMetaClass* cls = AddClass(153, "C");
    Derive(cls, persistentBase);
    Derive(cls, valueBase);
    Derive(other, persistentBase);

    EXPECT_EQ(cls->Detach(), 1);
    EXPECT_TRUE(cls->IsMarkedDeleted());
    EXPECT_EQ(persistentBase->GetDerived(), (std::vector<OdMetaTypeHandle*>{other->handle}));
    EXPECT_EQ(valueBase->GetDerived(), (std::vector<OdMetaTypeHandle*>{cls->handle}));
    EXPECT_NE(persistentBase->attr & OdATTR_MODIFIED, 0);
    EXPECT_NE(valueBase->attr & OdATTR_MODIFIED, 0);

    // The flag is cleared so that a second change to the base would show up in attr.
    persistentBase->attr = 0;
    EXPECT_EQ(cls->Detach(), 0);
    EXPECT_EQ(persistentBase->attr, 0);
    EXPECT_EQ(persistentBase->GetDerived().size(), 1u);

    // Other kinds are only marked.
    OdMetaBasicType basic;
    EXPECT_EQ(basic.Detach(), 1);
    EXPECT_EQ(basic.Detach(), 0);
}

// Returns 0 if nothing the class needs is deleted, 1 with the class found in dep, and -2003 if a
// needed type cannot be had. Bases and member types are both looked at.
TEST_F(DerivationTest, DeletedDependencies) {
    OdMetaClass* base = AddClass(150, "Base");
    OdMetaClass* part = AddClass(151, "Part", false);
    OdMetaClass* cls = AddClass(152, "C");
    Derive(cls, base);
    auto* m = new OdNonPersClassMember();
    m->linkedType = part->handle;
    members.push_back(m);
    ASSERT_EQ(cls->AppendMember(m), 0);

    OdMetaType* dep = nullptr;
    EXPECT_EQ(cls->FindDeletedDependency(dep), 0);
    part->MarkDeleted();
    EXPECT_EQ(cls->FindDeletedDependency(dep), 1);
    EXPECT_EQ(dep, part);
    // Now the base and the part are both marked, so the result shows which of them is reported.
    base->MarkDeleted();
    EXPECT_EQ(cls->FindDeletedDependency(dep), 1);
    EXPECT_EQ(dep, base);  // bases come first

    // A stored class member without type is missing; a transient one is not.
    OdMetaClass* lonely = AddClass(153, "Lonely");
    auto* unbound = new OdNonPersClassMember();
    members.push_back(unbound);
    ASSERT_EQ(lonely->AppendMember(unbound), 0);
    EXPECT_EQ(lonely->FindDeletedDependency(dep), -2003);
    // This modifier makes the member transient. It is then not stored, and its missing type no
    // longer matters.
    unbound->modifier = 4;
    EXPECT_EQ(lonely->FindDeletedDependency(dep), 0);

    // A lazy reference depends on its class; a basic type on nothing.
    OdMetaOnDemand ref;
    EXPECT_EQ(ref.FindDeletedDependency(dep), -2003);
    // The base was marked as deleted further up, so binding the reference to it turns the result
    // from -2003 into 1.
    ref.refHandle = base->handle;
    EXPECT_EQ(ref.FindDeletedDependency(dep), 1);
    OdMetaBasicType basic;
    EXPECT_EQ(basic.FindDeletedDependency(dep), 0);
}

TEST_F(DerivationTest, StoredDerivedIdsKeepOnlyThisDictionary) {
    OdMetaClass* base = AddClass(150, "Base");
    OdMetaClass* own = AddClass(151, "Own");
    Derive(own, base);
    // Declared before the handle that is bound to it, so that it is destroyed after that handle.
    OdClassDict elsewhere;
    OdMetaTypeHandle foreign(OdClassId(300, 1), &elsewhere);
    base->AddDerived(&foreign);
    // The base has two derived handles at this point, but the foreign one belongs to another
    // dictionary and leaves no id. One id remains, that of Own.
    ASSERT_EQ(base->CollectDerivedIds(), 0);
    ASSERT_EQ(base->derivedIds.GetNum(), 1u);
    OdClassId id;
    // Get reads at the current position, so the list is set to its start first.
    ASSERT_EQ(base->derivedIds.Seek(0, OdSTART), 0);
    ASSERT_EQ(base->derivedIds.Get(id), 0);
    EXPECT_EQ(id, OdClassId(151, 1));
    // Removes the pointer to the local handle before that handle goes out of scope.
    base->derived.pop_back();
}

// Activate turns the stored ids back into handles. They keep the order of the ids, and an id
// without a description still gets an entry, so positions in both lists agree.
TEST(DerivedRestore, HandlesComeFromTheDictionaryInOrder) {
    OdClassDict dict;
    auto* base = new OdMetaPersClass();
    base->descid = OdClassId(150, 1);
    base->dictBinding = &dict;
    auto* known = new OdMetaPersClass();
    known->descid = OdClassId(151, 1);
    known->typeName = OdString("Known");
    known->dictBinding = &dict;
    ASSERT_EQ(dict.GetAppClasses().AddDesc(base), 0);
    ASSERT_EQ(dict.GetAppClasses().AddDesc(known), 0);
    // The ids are deliberately out of order and mixed: a known class, one the dictionary does not
    // have, and the base itself.
    for (const OdClassId& id : {OdClassId(151, 1), OdClassId(400, 2), OdClassId(150, 1)})
        ASSERT_EQ(base->derivedIds.Append(id), 0);

    EXPECT_EQ(base->Activate(), 0);
    ASSERT_EQ(base->GetDerived().size(), 3u);
    EXPECT_EQ(base->GetDerived()[0], known->handle);
    EXPECT_EQ(base->GetDerived()[1]->descid, OdClassId(400, 2));  // a stub for the unknown id
    EXPECT_EQ(base->GetDerived()[2], base->handle);
    base->derived.clear();

    // A class of no dictionary is reported and keeps an empty list.
    OdMetaPersClass orphan;
    // An id is present, but without a dictionary there is nothing to look it up in, so no handle
    // is made for it.
    orphan.derivedIds.Append(OdClassId(151, 1));
    orphan.RestoreDerived();
    EXPECT_TRUE(orphan.GetDerived().empty());
}

// ---- objects -----------------------------------------------------------------------------------

int destroyed = 0;

// Counts its destructor calls and makes the protected handle readable, so the tests can see what
// MakeObject set and whether DestroyObject reached the object.
class Tracked : public OdObject {
public:
    ~Tracked() override { ++destroyed; }
    OdMetaTypeHandle* CachedHandle() const { return pHandle; }
};

int destructFnCalls = 0;
// Frees the object as well, so one call raises both destructFnCalls and destroyed.
void CountingDestruct(void* object) {
    ++destructFnCalls;
    delete static_cast<Tracked*>(object);
}

// Builds the object in the memory given, or on the heap if there is none. The handle is not set
// here; that is left to MakeObject.
OdObject* MakeTracked(OdBase*, OdObjId*, OdPtr2SurrTuple*&, void* memory) {
    return memory ? new (memory) Tracked() : new Tracked();
}

// There is nothing to construct for a basic type, so the address passed in comes back unchanged,
// also when it is null.
TEST(DescriptionObjects, BasicTypeGivesBackItsPlace) {
    OdMetaBasicType basic;
    OdPtr2SurrTuple* tuple = nullptr;
    int place = 0;
    EXPECT_EQ(basic.MakeObject(nullptr, nullptr, tuple, &place), &place);
    EXPECT_EQ(basic.MakeObject(nullptr, nullptr, tuple, nullptr), nullptr);
}

TEST(DescriptionObjects, PreparedClassGivesItsObjectsItsHandle) {
    OdClassDict dict;
    OdMetaPersClass cls;
    OdMetaTypeHandle handle(OdClassId(150, 1), &dict);
    cls.handle = &handle;
    cls.dictBinding = &dict;
    cls.constructFn = MakeTracked;
    OdPtr2SurrTuple* tuple = nullptr;

    // The object gets the handle of its class in states 2 and 4, but not in 0 and 1, where the
    // class is not yet prepared.
    for (int32_t state : {0, 1, 2, 4}) {
        SCOPED_TRACE(state);
        cls.linkState = state;
        auto* object = static_cast<Tracked*>(cls.MakeObject(nullptr, nullptr, tuple, nullptr));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->CachedHandle() == &handle, state == 2 || state == 4);
        EXPECT_EQ(cls.DestroyObject(object), 0);
    }
}

class ExposedRef : public OdOnDemand {
public:
    OdMetaTypeHandle* Own() const { return pHandle; }
    OdMetaTypeHandle* Target() const { return pDescHandle; }
};

OdObject* MakeRef(OdBase*, OdObjId*, OdPtr2SurrTuple*&, void*) {
    // Compiled makers of the lazy-reference kinds hand their object out through the one maker
    // signature.
    return reinterpret_cast<OdObject*>(new ExposedRef());
}

// A lazy reference takes two handles from its type: that of the type itself and that of the class
// it points to.
TEST(DescriptionObjects, PreparedReferenceTypeGivesItsHandles) {
    OdClassDict dict;
    OdMetaOnDemand type;
    OdMetaTypeHandle own(OdClassId(160, 1), &dict);
    OdMetaTypeHandle target(OdClassId(161, 1), &dict);
    type.handle = &own;
    type.refHandle = &target;
    type.dictBinding = &dict;
    type.constructFn = MakeRef;
    type.linkState = 2;
    OdPtr2SurrTuple* tuple = nullptr;
    // The result is cast without any adjustment, so MakeObject has to return exactly the address
    // that the maker handed out.
    auto* ref = static_cast<ExposedRef*>(type.MakeObject(nullptr, nullptr, tuple, nullptr));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->Own(), &own);
    EXPECT_EQ(ref->Target(), &target);  // no adjusted address: the object as made
    EXPECT_EQ(type.DestroyObject(ref), 0);
}

// Set by the makers in the next test. Those are lambdas stored as plain function pointers, which
// cannot capture local variables.
OdMetaType* genericDesc = nullptr;
OdTypeMgr* genericTypes = nullptr;

TEST(DescriptionObjects, GenericMakersServeClassesWithoutCode) {
    // The makers are shared by the whole program and the table below is a local variable, so the
    // former table is kept and put back at the end. The checks in between are all EXPECT, so none
    // of them leaves the test early.
    const OdCanonicMakers* installed = OdGetCanonicMakers();
    // The braces set all makers to null; only the two assigned below exist.
    OdCanonicMakers makers{};
    makers.makeObject = [](OdMetaType* desc, OdBase*, OdObjId*, OdPtr2SurrTuple*&,
                           void* memory) -> void* {
        genericDesc = desc;
        return memory;
    };
    makers.makeTypeSet = [](OdMetaType* desc, OdBase*, OdTypeMgr* types, void* memory) -> void* {
        genericDesc = desc;
        genericTypes = types;
        return memory;
    };
    OdSetCanonicMakers(&makers);
    OdClassDict dict;  // no factory table: generic access
    OdPtr2SurrTuple* tuple = nullptr;
    // Only its address is used. The makers return it without building anything, so getting it back
    // shows that the call went through them.
    int place = 0;

    OdMetaPersClass cls;
    cls.dictBinding = &dict;
    EXPECT_EQ(cls.MakeObject(nullptr, nullptr, tuple, &place), &place);
    EXPECT_EQ(genericDesc, &cls);

    OdMetaTypeSet values;
    values.dictBinding = &dict;
    EXPECT_EQ(values.MakeObject(nullptr, nullptr, tuple, &place), &place);
    EXPECT_EQ(genericDesc, &values);
    EXPECT_EQ(genericTypes, dict.GetTypeMgr());

    // Kinds without a generic maker, and a dictionary of compiled classes only.
    OdMetaContainerSet containers;
    containers.dictBinding = &dict;
    EXPECT_EQ(containers.MakeObject(nullptr, nullptr, tuple, &place), nullptr);
    OdMetaOnDemand ref;  // no maker installed for it
    ref.dictBinding = &dict;
    EXPECT_EQ(ref.MakeObject(nullptr, nullptr, tuple, &place), nullptr);
    // With a factory table the dictionary no longer allows generic access. The same class that was
    // made above now yields null, although the makers are still installed.
    OdFactoryTab row{};
    dict.SetFactoryTab(&row);
    EXPECT_EQ(cls.MakeObject(nullptr, nullptr, tuple, &place), nullptr);
    OdSetCanonicMakers(installed);
}

// Two ways to get no object: a dictionary that allows compiled classes only, and no dictionary at
// all. Neither class has a maker of its own.
TEST(DescriptionObjects, WithoutMakerAndWithoutGenericAccessNothingIsMade) {
    OdClassDict dict;
    OdFactoryTab row{};
    dict.SetFactoryTab(&row);  // compiled classes only
    OdMetaPersClass cls;
    cls.dictBinding = &dict;
    OdPtr2SurrTuple* tuple = nullptr;
    EXPECT_EQ(cls.MakeObject(nullptr, nullptr, tuple, nullptr), nullptr);
    OdMetaPersClass orphan;
    EXPECT_EQ(orphan.MakeObject(nullptr, nullptr, tuple, nullptr), nullptr);
}

// Destroying does not depend on generic access as making does. Without a destructor function the
// object's virtual destructor runs; with one, that function takes its place.
TEST(DescriptionObjects, DestroyRunsTheDestructorAlsoWithoutGenericAccess) {
    OdClassDict dict;
    OdFactoryTab row{};
    dict.SetFactoryTab(&row);
    ASSERT_EQ(dict.AllowsGenericAccess(), 0);
    OdMetaPersClass cls;
    cls.dictBinding = &dict;

    destroyed = 0;
    EXPECT_EQ(cls.DestroyObject(new Tracked()), 0);
    EXPECT_EQ(destroyed, 1);

    // Of no dictionary at all: still the object's own destructor.
    OdMetaPersClass orphan;
    EXPECT_EQ(orphan.DestroyObject(new Tracked()), 0);
    EXPECT_EQ(destroyed, 2);

    // With a destructor function only that runs.
    destructFnCalls = 0;
    cls.destructFn = CountingDestruct;
    EXPECT_EQ(cls.DestroyObject(new Tracked()), 0);
    EXPECT_EQ(destructFnCalls, 1);
    // The third destruction comes from the delete inside CountingDestruct. A second one by
    // DestroyObject itself would make it 4.
    EXPECT_EQ(destroyed, 3);
    // Null counts as success, and the destructor function is not called for it.
    EXPECT_EQ(cls.DestroyObject(nullptr), 0);
    EXPECT_EQ(destructFnCalls, 1);

    // Plain memory of another kind is released.
    OdMetaBasicType basic;
    // The memory comes from operator new without an object in it, so it only has to be released
    // and no destructor is involved.
    EXPECT_EQ(basic.DestroyObject(::operator new(16)), 0);
}

}  // namespace
