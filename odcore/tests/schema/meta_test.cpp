// Meta types and members: defaults, copies and clones, kind casts, static records, typed links,
// kind queries, member layout entries and base relations.
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odparams.h>
#include <odcore/odstatictab.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "schematest.h"

namespace {

// Describes the members of a class for inspection.
std::vector<OdMember*> MembersOf(OdMetaClass* cls) {
    // Collects the class's own members in list order, not copies, so the pointers are good only
    // while the class keeps them. OdSTART gives the first, OdCURRENT with 1 the next, and a
    // non-zero code ends the walk.
    std::vector<OdMember*> out;
    OdMember* m = nullptr;
    for (int rc = cls->GetMember(m, 0, OdSTART); rc == 0; rc = cls->GetMember(m, 1, OdCURRENT))
        out.push_back(m);
    return out;
}
std::vector<OdInherit*> InheritsOf(OdMetaClass* cls) {
    std::vector<OdInherit*> out;
    OdInherit* in = nullptr;
    for (int rc = cls->GetInherit(in, 0, OdSTART); rc == 0; rc = cls->GetInherit(in, 1, OdCURRENT))
        out.push_back(in);
    return out;
}

TEST(MetaTypeTest, CloneOfAPersistentClassClonesItsPartsInOrder) {
    auto* cls = new OdMetaPersClass();
    cls->typeName = "A";
    cls->descid = OdClassId(150, 1);
    cls->classattr = 3;
    cls->classtype = 1;
    auto* first = new OdTypeMember();
    first->membername = "x";
    first->typeId = 6;
    auto* second = new OdPersClassMember();
    second->membername = "y";
    second->linkname = "B";
    second->accmeth = 2;
    // Set so that the clone has something to leave out: the class ids that members and bases are
    // linked to are not copied and come back as the default id.
    second->LinkOdReg = OdClassId(151, 1);
    cls->AppendMember(first);
    cls->AppendMember(second);
    auto* base = new OdInherit();
    base->classname = "Base";
    base->attr = 16;
    base->LinkOdReg = OdClassId(152, 1);
    cls->AppendInherit(base);
    auto* definition = new OdIdxDesc();
    definition->indexname = "idx";
    auto* entry = new OdIdxMemberEntry();
    entry->membername = "x";
    definition->AppendIdxEntry(entry);
    auto* index = new OdIndexDesc();
    index->indexname = "idx";
    index->SetDesc(definition);
    // SetDesc made the index a holder of the definition, so the local reference is given up here.
    // The pointer can still be compared below, because the index, and through it cls, keeps the
    // object.
    definition->Forget();
    cls->AppendIdxDesc(index);

    OdMetaType* cloned = cls->Clone();
    ASSERT_NE(cloned, nullptr);
    OdMetaPersClass* copy = cloned->AsMetaPersClass();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->typeName, OdString("A"));
    EXPECT_EQ(copy->descid, OdClassId());  // the clone is a new class version
    EXPECT_EQ(copy->classattr, 3);
    const std::vector<OdMember*> members = MembersOf(copy);
    ASSERT_EQ(members.size(), 2u);
    // The parts must be new objects and not the same pointers under a second class: copy and
    // original are given up separately at the end, and shared parts would then be released twice.
    EXPECT_NE(members[0], first);
    EXPECT_NE(members[1], second);
    ASSERT_NE(members[0]->AsTypeMember(), nullptr);
    EXPECT_EQ(members[0]->membername, OdString("x"));
    EXPECT_EQ(members[0]->AsTypeMember()->typeId, 6);
    ASSERT_NE(members[1]->AsPersClassMember(), nullptr);
    EXPECT_EQ(members[1]->membername, OdString("y"));
    EXPECT_EQ(members[1]->accmeth, 2);
    EXPECT_EQ(members[1]->AsPersClassMember()->LinkOdReg, OdClassId());  // not copied
    const std::vector<OdInherit*> inherits = InheritsOf(copy);
    ASSERT_EQ(inherits.size(), 1u);
    EXPECT_NE(inherits[0], base);
    EXPECT_EQ(inherits[0]->classname, OdString("Base"));
    EXPECT_EQ(inherits[0]->attr, 16u);
    EXPECT_EQ(inherits[0]->LinkOdReg, OdClassId());
    ASSERT_EQ(copy->GetNumIdxDescs(), 1u);
    OdIndexDesc* copiedIndex = nullptr;
    ASSERT_EQ(copy->GetIdxDesc(copiedIndex, 0), 0);
    EXPECT_NE(copiedIndex, index);
    EXPECT_EQ(copiedIndex->indexname, OdString("idx"));
    ASSERT_NE(copiedIndex->GetDesc(), nullptr);
    // The clone goes deeper than the index itself: its definition and the entry in it are copied
    // too, so a change to the index of the copy leaves the original alone.
    EXPECT_NE(copiedIndex->GetDesc(), definition);
    OdIdxEntry* copiedEntry = nullptr;
    ASSERT_EQ(copiedIndex->GetDesc()->GetIdxEntry(copiedEntry, 0), 0);
    ASSERT_NE(copiedEntry->AsIdxMemberEntry(), nullptr);
    EXPECT_EQ(copiedEntry->AsIdxMemberEntry()->membername, OdString("x"));

    ForgetClassAndMembers(copy);
    ForgetClassAndMembers(cls);
}

// Copy writes into an object that the caller provides. Given none, these four kinds return null
// instead of making one, which is the task of Clone.
TEST(MetaTypeTest, CopyIntoNothingGivesNothing) {
    OdMetaPersClass cls;
    cls.typeName = "A";
    EXPECT_EQ(cls.Copy(nullptr), nullptr);
    OdMetaOnDemand ref;
    EXPECT_EQ(ref.Copy(nullptr), nullptr);
    OdTypeMember member;
    EXPECT_EQ(member.Copy(nullptr), nullptr);
    OdIdxMemberEntry entry;
    EXPECT_EQ(entry.Copy(nullptr), nullptr);
}

TEST(MetaTypeTest, DefaultsOfTheKinds) {
    OdMetaNonPersClass nonPers;
    EXPECT_EQ(nonPers.classattr, 4);
    EXPECT_EQ(nonPers.classtype, 1);
    EXPECT_EQ(nonPers.IsPersistent(), 0);
    OdMetaPersContainer container;
    EXPECT_EQ(container.IsPersistent(), 1);
    EXPECT_EQ(container.classattr, 0);
    OdMetaPersClass pers;
    EXPECT_EQ(pers.IsPersistent(), 1);
    EXPECT_EQ(pers.linkState, 0);
    OdPtr2SurrTuple* tuple = nullptr;
    // The typed null variable picks the constructor that takes a tuple. It must give the same
    // default attribute, 4, as the plain constructor above.
    OdMetaNonPersClass loaded(nullptr, nullptr, tuple);
    EXPECT_EQ(loaded.classattr, 4);
    OdTypeMember member;
    EXPECT_EQ(member.typeId, 100);
    // A type member starts at 3, unlike a class description, which starts at 0. AppendMember takes
    // 3 as no reason for a reset, as the append test below shows.
    EXPECT_EQ(member.linkState, 3);
    EXPECT_EQ(member.storageclass, 1);
    EXPECT_EQ(member.NumArrItems, 1u);
    EXPECT_EQ(member.accmeth, 0);
}

// Of the set types tried, only 1 to 3 have a size; the neighbours 0 and 4 and a negative value
// give 0. OdMetaPersClassSet answers for itself and has a size even with 4.
TEST(MetaTypeTest, CanonicSizeBySetType) {
    struct Case {
        int32_t settype;
        bool nonZero;
    } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {-1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settype);
        OdMetaTypeSet set;
        set.settype = c.settype;
        EXPECT_EQ(set.GetCanonicSize() != 0, c.nonZero);
    }
    OdMetaPersClassSet persSet;
    persSet.settype = 4;
    EXPECT_NE(persSet.GetCanonicSize(), 0u);  // its own generic set, whatever the set type
}

TEST(MetaTypeTest, KindCastsAnswerThemselvesOrNull) {
    // Columns: class, persistent class, non-persistent class, persistent container, on-demand,
    // container, set, class set, persistent-class set, non-persistent-class set, on-demand set,
    // type set, container set, basic type.
    using Cast = std::function<void*(OdMetaType*)>;
    // The order here is the order of the digits in the expected strings. A new cast needs a digit
    // at the same place in each string; a string shorter than this list would be read past its
    // end.
    const std::vector<Cast> casts = {
        [](OdMetaType* t) -> void* { return t->AsMetaClass(); },
        [](OdMetaType* t) -> void* { return t->AsMetaPersClass(); },
        [](OdMetaType* t) -> void* { return t->AsMetaNonPersClass(); },
        [](OdMetaType* t) -> void* { return t->AsMetaPersContainer(); },
        [](OdMetaType* t) -> void* { return t->AsMetaOnDemand(); },
        [](OdMetaType* t) -> void* { return t->AsMetaContainer(); },
        [](OdMetaType* t) -> void* { return t->AsMetaSet(); },
        [](OdMetaType* t) -> void* { return t->AsMetaClassSet(); },
        [](OdMetaType* t) -> void* { return t->AsMetaPersClassSet(); },
        [](OdMetaType* t) -> void* { return t->AsMetaNonPersClassSet(); },
        [](OdMetaType* t) -> void* { return t->AsMetaOnDemandSet(); },
        [](OdMetaType* t) -> void* { return t->AsMetaTypeSet(); },
        [](OdMetaType* t) -> void* { return t->AsMetaContainerSet(); },
        [](OdMetaType* t) -> void* { return t->AsMetaBasicType(); },
    };
    // To read a row, count the columns from 0: the persistent container has a 1 in 0, 1 and 3, so
    // it answers as class, persistent class and persistent container, but not as a container,
    // which is column 5.
    struct Case {
        const char* name;
        std::function<OdMetaType*()> make;
        const char* expected;
    } cases[] = {
        {"pers class", [] { return new OdMetaPersClass(); }, "11000000000000"},
        {"non-pers class", [] { return new OdMetaNonPersClass(); }, "10100000000000"},
        {"pers container", [] { return new OdMetaPersContainer(); }, "11010000000000"},
        {"on-demand", [] { return new OdMetaOnDemand(); }, "00001000000000"},
        {"pers class set", [] { return new OdMetaPersClassSet(); }, "00000111100000"},
        {"non-pers class set", [] { return new OdMetaNonPersClassSet(); }, "00000111010000"},
        {"on-demand set", [] { return new OdMetaOnDemandSet(); }, "00000110001000"},
        {"type set", [] { return new OdMetaTypeSet(); }, "00000110000100"},
        {"container set", [] { return new OdMetaContainerSet(); }, "00000110000010"},
        {"basic type", [] { return new OdMetaBasicType(); }, "00000000000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<OdMetaType> desc(c.make());
        for (size_t i = 0; i < casts.size(); ++i) {
            SCOPED_TRACE(i);
            void* result = casts[i](desc.get());
            if (c.expected[i] == '1') EXPECT_NE(result, nullptr);
            else EXPECT_EQ(result, nullptr);
        }
    }
}

TEST(MetaTypeTest, CanonicRules) {
    OdMetaPersClass cls;
    EXPECT_FALSE(cls.IsCanonic());
    cls.classattr = 1;  // instances and no constructor
    EXPECT_TRUE(cls.IsCanonic());
    // The attribute 1 makes a class canonic only as long as it has no constructor. SetCanonic
    // overrules the constructor, and ResetCanonic goes back to the rule, which says false here
    // because constructFn is still set.
    cls.constructFn = OdMakeOdMetaPersClass;
    EXPECT_FALSE(cls.IsCanonic());
    cls.SetCanonic();
    EXPECT_TRUE(cls.IsCanonic());
    cls.ResetCanonic();
    EXPECT_FALSE(cls.IsCanonic());
    OdMetaBasicType basic;
    basic.SetCanonic();
    EXPECT_FALSE(basic.IsCanonic());
}

TEST(MetaTypeTest, ClonesOfTheOtherKinds) {
    // Made without a dictionary because only its address is compared: the clones share the
    // element's handle with their original, while the class id of the reference's link is reset in
    // its clone.
    OdMetaTypeHandle element(OdClassId(150, 1), nullptr);
    OdMetaOnDemand ref;
    ref.typeName = "AOnDemand";
    ref.SetLinkName("A");
    ref.refHandle = &element;
    ref.LinkOdReg = OdClassId(150, 1);
    std::unique_ptr<OdMetaType> refCopy(ref.Clone());
    ASSERT_NE(refCopy->AsMetaOnDemand(), nullptr);
    EXPECT_EQ(*refCopy->GetLinkName(), OdString("A"));
    EXPECT_EQ(refCopy->AsMetaOnDemand()->refHandle, &element);
    EXPECT_EQ(refCopy->AsMetaOnDemand()->LinkOdReg, OdClassId());

    OdMetaTypeSet values;
    values.typeName = "OdStringCSet";
    values.settype = 1;
    values.itemaccmeth = 1;
    values.typeId = 11;
    std::unique_ptr<OdMetaType> valuesCopy(values.Clone());
    ASSERT_NE(valuesCopy->AsMetaTypeSet(), nullptr);
    EXPECT_EQ(valuesCopy->AsMetaTypeSet()->typeId, 11);
    EXPECT_EQ(valuesCopy->AsMetaSet()->settype, 1);
    EXPECT_EQ(valuesCopy->AsMetaContainer()->itemaccmeth, 1);

    OdMetaPersContainer container;
    container.SetLinkName("A");
    container._SetType = 2;
    container.elementHandle = &element;
    std::unique_ptr<OdMetaType> containerCopy(container.Clone());
    ASSERT_NE(containerCopy->AsMetaPersContainer(), nullptr);
    EXPECT_EQ(containerCopy->AsMetaPersContainer()->_SetType, 2);
    EXPECT_EQ(containerCopy->AsMetaPersContainer()->elementHandle, &element);
    EXPECT_EQ(*containerCopy->GetLinkName(), OdString("A"));

    OdMetaBasicType basic;
    basic.typeName = "OdString";
    basic.typeId = 11;
    basic.descid = OdClassId(200, 0);
    std::unique_ptr<OdMetaType> basicCopy(basic.Clone());
    EXPECT_EQ(basicCopy->typeName, OdString("OdString"));
    EXPECT_EQ(basicCopy->AsMetaBasicType()->typeId, 11);
    EXPECT_EQ(basicCopy->descid, OdClassId());
}

TEST(MetaTypeTest, StaticRecordWithoutBaseGivesNoInheritRecord) {
    // Read below as access 2, modifier 4 and the type number 0x106, which is 256 + 6; the type id
    // of the member becomes 6.
    const OdStaticMemberDesc member = {OdMakeOdTypeMember, "x", 1, 2, 0, 4, nullptr, 0x106, 1};
    const OdStaticMemberDesc* const members[] = {&member};
    const OdClassIdentifier identity(3, 160, nullptr);
    const OdStaticClassDesc record = {OdMakeOdMetaPersClass, OdMakeOdInherit, nullptr, 64,
                                      &identity, "C", 1, 7, 1, members, {0, nullptr, nullptr}};
    auto* cls = new OdMetaPersClass();
    // State and row are set so that reading the record has something to undo: the link state must
    // go back to 0 and the factory row to null, whatever the object held before.
    cls->linkState = 3;
    cls->factoryRow = &OdKernelFactoryTab[0];
    ASSERT_EQ(cls->ReadStaticDesc(&record), 0);
    EXPECT_EQ(cls->GetNumInherit(), 0u);
    EXPECT_EQ(cls->typeName, OdString("C"));
    EXPECT_EQ(cls->descid, OdClassId(160, 3));
    EXPECT_EQ(cls->memSize, 64u);
    EXPECT_EQ(cls->linkState, 0);
    EXPECT_EQ(cls->factoryRow, nullptr);
    EXPECT_EQ(cls->constructFn, OdMakeOdInherit);
    EXPECT_EQ(cls->classattr, 7);
    const std::vector<OdMember*> read = MembersOf(cls);
    ASSERT_EQ(read.size(), 1u);
    ASSERT_NE(read[0]->AsTypeMember(), nullptr);
    EXPECT_EQ(read[0]->AsTypeMember()->typeId, 6);  // the low byte
    EXPECT_EQ(read[0]->modifier, 4u);
    EXPECT_EQ(read[0]->accspec, 2);
    // Canonic: read without constructor and with instances.
    OdMetaPersClass generic;
    // With no constructor and the attribute 1 this class is canonic right after reading, without a
    // call of SetCanonic. Its base entry is filled in and gives one inherit record, where the
    // empty entry of the record above gives none.
    const OdStaticClassDesc genericRecord = {OdMakeOdMetaPersClass, nullptr, nullptr, 0,
                                             &identity, nullptr, 1, 1, 0, nullptr,
                                             {1, "OdObject", nullptr}};
    ASSERT_EQ(generic.ReadStaticDesc(&genericRecord), 0);
    EXPECT_TRUE(generic.IsCanonic());
    EXPECT_EQ(generic.GetNumInherit(), 1u);
    ForgetClassAndMembers(cls);
}

// A member that is still to be linked makes a finished class unfinished again, and with it the
// classes derived from that class. A member that needs no linking changes neither.
TEST(MetaTypeTest, AppendingAnUnlinkedMemberResetsTheClassAndItsDerivedClasses) {
    TableDict dict;
    auto* derived = new StepClass();
    derived->descid = OdClassId(151, 1);
    derived->linkState = 2;
    dict.extent.push_back(derived);
    OdMetaTypeHandle derivedHandle(OdClassId(151, 1), &dict);
    int err = 0;
    // Loads the derived class into its handle. The base is told about derived classes by handle
    // only, so the description must be there for the reset to reach it.
    ASSERT_EQ(derivedHandle.GetClassPtr(err, 1), derived);
    OdMetaPersClass base;
    base.linkState = 2;
    base.AddDerived(&derivedHandle);
    OdTypeMember linked;  // linkState 3: no reset
    base.AppendMember(&linked);
    EXPECT_EQ(base.linkState, 2);
    EXPECT_EQ(derived->linkState, 2);
    OdTypeMember failed;
    failed.linkState = 0;
    base.AppendMember(&failed);
    EXPECT_EQ(base.linkState, 0);
    EXPECT_EQ(derived->linkState, 0);
    EXPECT_EQ(base.GetNumMember(), 2u);
    // Positions count from 0: with two members, 1 is the last one and 2 lies past the end and
    // gives null.
    EXPECT_NE(base.GetMemberId(1), nullptr);
    EXPECT_EQ(base.GetMemberId(1), failed.GetMemberId());
    EXPECT_EQ(base.GetMemberId(2), nullptr);
    EXPECT_EQ(base.RemoveMember(&linked), 0);
    EXPECT_EQ(base.GetNumMember(), 1u);
    // The member was taken out by the first call, so the second finds nothing and answers -2026.
    EXPECT_EQ(base.RemoveMember(&linked), -2026);
    derivedHandle.UnloadClassDesc(OdFLAT);
}

TEST(MetaTypeTest, ClassIdRanges) {
    // The numbers stand on both sides of the limits: 0 and 54 are meta classes, 100 and 65300 are
    // user classes, and 55, 99 and the numbers above 65300 are neither.
    struct Case {
        uint16_t classNumber;
        bool meta;
        bool user;
    } cases[] = {{0, true, false},     {54, true, false},    {55, false, false},
                 {99, false, false},   {100, false, true},   {65300, false, true},
                 {65301, false, false}, {65535, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classNumber);
        OdMetaPersClass cls;
        cls.descid = OdClassId(c.classNumber, 0);
        EXPECT_EQ(cls.MetaClassDesc(), c.meta);
        EXPECT_EQ(cls.UserClassDesc(), c.user);
    }
}

// ---- typed links ---------------------------------------------------------------------------

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        persClass = Add(new OdMetaPersClass(), 150);
        nonPersClass = Add(new OdMetaNonPersClass(), 151);
        basicType = Add(new OdMetaBasicType(), 152);
        container = Add(new OdMetaPersContainer(), 153);
        onDemand = Add(new OdMetaOnDemand(), 154);
    }
    void TearDown() override {
        // Empties the handles before the fixture's members are destroyed, while the dictionary
        // they refer to and the descriptions in it are still there.
        for (auto& h : handles) h->UnloadClassDesc(OdFLAT);
    }
    // A description loaded through a handle of the dictionary.
    template <class T>
    T* Add(T* desc, uint16_t classNumber) {
        // The id has to be in place before the description is used through the dictionary, since
        // the handle made below asks for exactly this number in version 1.
        desc->descid = OdClassId(classNumber, 1);
        dict.extent.push_back(desc);
        handles.push_back(std::make_unique<OdMetaTypeHandle>(OdClassId(classNumber, 1), &dict));
        int err = 0;
        // A fatal assertion cannot be used in a function that returns a value, so a failed load is
        // only recorded here and the test goes on.
        EXPECT_EQ(handles.back()->GetClassPtr(err, 1), desc);
        return desc;
    }

    TableDict dict;
    // Held by pointer because the descriptions keep the address of their handle, and a growing
    // vector would move handles that were stored by value.
    std::vector<std::unique_ptr<OdMetaTypeHandle>> handles;
    OdMetaPersClass* persClass = nullptr;
    OdMetaNonPersClass* nonPersClass = nullptr;
    OdMetaBasicType* basicType = nullptr;
    OdMetaPersContainer* container = nullptr;
    OdMetaOnDemand* onDemand = nullptr;
};

TEST_F(LinkTest, MembersLinkOnlyToTheirKind) {
    OdMetaPersClass unloaded;  // no handle
    OdMetaTypeHandle someHandle(OdClassId(150, 1), nullptr);
    struct Case {
        const char* name;
        OdMetaType* target;
        bool pers, nonPers, type;
    } cases[] = {
        {"null", nullptr, false, false, false},
        {"no handle", &unloaded, false, false, false},
        {"persistent class", persClass, true, false, false},
        {"persistent container", container, true, false, false},
        {"non-persistent class", nonPersClass, false, true, false},
        {"basic type", basicType, false, false, true},
        {"on-demand", onDemand, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdPersClassMember pers;
        // A link is put in first, so that the checks show what a refused target does to it: the
        // result is -2084 and the old link is removed, not kept.
        pers.linkedType = &someHandle;
        EXPECT_EQ(pers.SetLinkedType(c.target), c.pers ? 0 : -2084);
        // The target's handle is read only when the kind fits, so the row with the null target
        // does not dereference it.
        EXPECT_EQ(pers.linkedType, c.pers ? c.target->handle : nullptr);
        OdNonPersClassMember nonPers;
        nonPers.linkedType = &someHandle;
        EXPECT_EQ(nonPers.LinkWith(c.target), c.nonPers ? 0 : -2084);
        EXPECT_EQ(nonPers.linkedType, c.nonPers ? c.target->handle : nullptr);
        OdTypeMember type;
        type.linkedType = &someHandle;
        EXPECT_EQ(type.SetLinkedType(c.target), c.type ? 0 : -2084);
        EXPECT_EQ(type.linkedType, c.type ? c.target->handle : nullptr);
    }
}

TEST_F(LinkTest, SetsAndContainersLinkToTheirElements) {
    OdMetaPersClassSet persSet;
    EXPECT_EQ(persSet.LinkWithElement(persClass), 0);
    EXPECT_EQ(persSet.GetLinkDesc(), persClass);
    EXPECT_EQ(persSet.LinkWithElement(nonPersClass), -2084);
    // The earlier link to persClass is gone: a refused element leaves the set unlinked instead of
    // keeping the last one that fitted.
    EXPECT_EQ(persSet.elementHandle, nullptr);
    EXPECT_EQ(persSet.GetLinkDesc(), nullptr);
    OdMetaNonPersClassSet nonPersSet;
    EXPECT_EQ(nonPersSet.LinkWithElement(nonPersClass), 0);
    EXPECT_EQ(nonPersSet.LinkWithElement(nullptr), -2084);
    OdMetaTypeSet typeSet;
    EXPECT_EQ(typeSet.LinkWithElement(basicType), 0);
    EXPECT_EQ(typeSet.elementHandle, basicType->handle);
    EXPECT_EQ(typeSet.LinkWithElement(persClass), -2084);
    EXPECT_EQ(typeSet.elementHandle, nullptr);
    OdMetaPersContainer holder;
    EXPECT_EQ(holder.LinkWith(persClass), 0);
    EXPECT_EQ(holder.GetLinkDesc(), persClass);
    OdMetaPersClass unloaded;
    // A description without a handle is refused even though its kind fits, because the link is
    // stored as a handle and there is none to store.
    EXPECT_EQ(holder.LinkWith(&unloaded), -2084);
    EXPECT_EQ(holder.elementHandle, nullptr);
    EXPECT_EQ(holder.LinkWith(nullptr), -2084);
}

TEST_F(LinkTest, TypeDescriptionsOfMembers) {
    OdContainerMember member;
    member.linkedType = onDemand->handle;  // a lazy-reference description, not a container
    EXPECT_EQ(member.GetTypeDesc(), onDemand);
    // GetTypeDesc gives the linked description although it is no container, while GetDesc answers
    // only for a container, so the same link reads as null here.
    EXPECT_EQ(member.GetDesc(), nullptr);
    OdPersContainerMember persMember;
    persMember.linkedType = container->handle;
    EXPECT_EQ(persMember.GetDesc(), container);
    EXPECT_EQ(persMember.AsContainerMember(), &persMember);
    EXPECT_EQ(member.AsPersContainerMember(), nullptr);
    OdTypeMember type;
    type.linkedType = basicType->handle;
    EXPECT_EQ(type.GetTypeDesc(), nullptr);  // basic types answer nothing
}

TEST_F(LinkTest, GenericPersistentObjects) {
    OdPersClassMember member;
    member.accmeth = 1;
    EXPECT_FALSE(member.IsGenericPersObject());  // no class yet
    ASSERT_EQ(member.SetLinkedType(persClass), 0);
    EXPECT_TRUE(member.IsGenericPersObject());   // no constructor, no instances bit
    // With the attribute 1 and no constructor the class counts as canonic, but its objects are no
    // longer generic. The explicit mark set by SetCanonic makes them generic again, although the
    // attribute is unchanged.
    persClass->classattr = 1;
    EXPECT_FALSE(member.IsGenericPersObject());
    EXPECT_TRUE(member.IsCanonic());
    persClass->SetCanonic();
    EXPECT_TRUE(member.IsGenericPersObject());
    member.accmeth = 2;
    EXPECT_FALSE(member.IsGenericPersObject());  // by pointer: never
    EXPECT_FALSE(member.IsCanonic());
}

// ---- members -------------------------------------------------------------------------------

TEST(MemberTest, NonStringSets) {
    // Type id 11 is the one the clone test above gives to OdString, so a member of that type is
    // not a non-string set; one with type id 6 is.
    OdTypeMember text;
    text.typeId = 11;
    OdTypeMember number;
    number.typeId = 6;
    struct Case {
        const char* link;
        bool nonString;
    } containers[] = {{"OdStringCSet", false}, {"OdStringLSet", false}, {"OdStringHSet", false},
                      {"OdStringCSetX", true}, {"OdWordCSet", true},    {"", true}};
    EXPECT_FALSE(OdContainerMember::IsNonStringSet(&text));
    EXPECT_TRUE(OdContainerMember::IsNonStringSet(&number));
    // For containers the whole link name is compared: OdStringCSetX begins like a string set but
    // counts as a non-string set, and so does a member without a link name.
    for (const Case& c : containers) {
        SCOPED_TRACE(c.link);
        OdContainerMember member;
        member.linkname = c.link;
        EXPECT_EQ(OdContainerMember::IsNonStringSet(&member), c.nonString);
    }
}

// Null is an ordinary answer of CreateIndexMP, so a caller has to test for it. None of these
// members is linked, and neither the embedded nor the pointer form gives a path here.
TEST(MemberTest, IndexPathsOnlyWhereTheKindHasThem) {
    OdNonPersClassMember embedded;
    embedded.accmeth = 1;
    EXPECT_EQ(embedded.CreateIndexMP(nullptr, nullptr, 0, 1), nullptr);
    OdNonPersClassMember pointer;
    pointer.accmeth = 2;
    EXPECT_EQ(pointer.CreateIndexMP(nullptr, nullptr, 0, 0), nullptr);
    OdContainerMember unlinked;
    EXPECT_EQ(unlinked.CreateIndexMP(nullptr, nullptr, 0, 0), nullptr);
    OdPersContainerMember persContainer;
    EXPECT_EQ(persContainer.CreateIndexMP(nullptr, nullptr, 0, 1), nullptr);
    OdMemberParam param;
    EXPECT_EQ(param.Apply(nullptr, nullptr, 0), nullptr);
}

TEST(MemberTest, CloneCopiesTheDescriptionNotTheLinkState) {
    OdMetaTypeHandle handle(OdClassId(150, 1), nullptr);
    OdOnDemandMember member;
    member.membername = "ref";
    member.linkname = "AOnDemand";
    member.accmeth = 1;
    member.accspec = 2;
    member.storageclass = 2;
    member.modifier = 0x108;
    member.NumArrItems = 3;
    // The clone shares this handle with the original but does not take over LinkOdReg. Its link
    // state is 3, the value a new type member starts with, and not the 2 that is set here.
    member.linkedType = &handle;
    member.LinkOdReg = OdClassId(150, 1);
    member.linkState = 2;
    std::unique_ptr<OdMember> copy(member.Clone());
    ASSERT_NE(copy->AsOnDemandMember(), nullptr);
    EXPECT_EQ(copy->membername, OdString("ref"));
    EXPECT_EQ(copy->linkname, OdString("AOnDemand"));
    EXPECT_EQ(copy->accmeth, 1);
    EXPECT_EQ(copy->accspec, 2);
    EXPECT_EQ(copy->storageclass, 2);
    EXPECT_EQ(copy->modifier, 0x108u);
    EXPECT_EQ(copy->NumArrItems, 3u);
    EXPECT_EQ(copy->AsOnDemandMember()->linkedType, &handle);
    EXPECT_EQ(copy->AsOnDemandMember()->LinkOdReg, OdClassId());
    EXPECT_EQ(copy->linkState, 3);
    EXPECT_EQ(copy->QueryCompare(), -2999);
}

TEST(MemberTest, StaticMemberRecordsPerKind) {
    // Two kinds of member read the same record and take different parts of it: the container takes
    // the link name, while the type member takes 100 as its type id and leaves its link name
    // empty. The record has no member name, so the name set before stays.
    const OdStaticMemberDesc record = {OdMakeOdContainerMember, nullptr, 1, 2, 0, 8,
                                       "OdMemberCSetIndirect", 100, 1};
    OdMetaTypeHandle handle(OdClassId(150, 1), nullptr);
    OdContainerMember container;
    container.membername = "kept";
    // An old link that reading must remove, since the handle need not belong to the link name that
    // comes with the record.
    container.linkedType = &handle;
    ASSERT_EQ(container.ReadStaticDesc(&record), 0);
    EXPECT_EQ(container.membername, OdString("kept"));  // a null name leaves it
    EXPECT_EQ(container.linkname, OdString("OdMemberCSetIndirect"));
    EXPECT_EQ(container.linkedType, nullptr);
    EXPECT_EQ(container.modifier, 8u);
    OdTypeMember type;
    ASSERT_EQ(type.ReadStaticDesc(&record), 0);
    EXPECT_EQ(type.typeId, 100);
    EXPECT_TRUE(type.linkname.IsEmpty());  // basic types take no link name
}

TEST(MemberParamTest, SizesOffsetsAndIdentity) {
    // Without a member the sizes are 0 and the size kind is 4; with one, the parameter passes on
    // the member's own values.
    OdMemberParam empty;
    EXPECT_EQ(empty.GetSizeKind(), 4);
    EXPECT_EQ(empty.GetDiskSize(), 0u);
    EXPECT_EQ(empty.GetMemSize(), 0u);
    OdTypeMember member;
    member.sizekind = 1;
    member.disksize = 8;
    member.memsize = 16;
    OdMemberParam param(&member);
    EXPECT_EQ(param.GetSizeKind(), 1);
    EXPECT_EQ(param.GetDiskSize(), 8u);
    EXPECT_EQ(param.GetMemSize(), 16u);
    const int32_t offset = 24;
    EXPECT_EQ(param.SetOffset(&offset), 0);
    param.bufpos = 12;
    param.flags = 4;
    std::unique_ptr<OdMemberParam> copy(param.Clone());
    EXPECT_EQ(copy->member, &member);
    EXPECT_EQ(copy->memoffset, 24);
    EXPECT_EQ(copy->flags, 4);
    // The buffer position starts at 0 in the clone although the original has 12; the member, the
    // offset and the flags are taken over.
    EXPECT_EQ(copy->bufpos, 0);
    EXPECT_EQ(copy->IsFor(member.GetMemberId()), 1);
    OdTypeMember other;
    // Matching goes by member id: a second member object has an id of its own, and the empty
    // parameter below matches no member given to it here.
    EXPECT_EQ(copy->IsFor(other.GetMemberId()), 0);
    EXPECT_EQ(empty.IsFor(member.GetMemberId()), 0);
}

TEST(InheritTest, StaticRecordCloneAndUnlink) {
    const OdClassIdentifier baseIdentity(1, 8, nullptr);
    const OdStaticInherit record = {64, "OdMetaClass", &baseIdentity};
    OdInherit in;
    ASSERT_EQ(in.ReadStaticDesc(&record), 0);
    EXPECT_EQ(in.attr, 64u);
    EXPECT_EQ(in.classname, OdString("OdMetaClass"));
    EXPECT_EQ(in.LinkOdReg, OdClassId(8, 1));
    // Null fields in a record leave what was read before: only the attribute changes, from 64 to
    // 1.
    const OdStaticInherit bare = {1, nullptr, nullptr};
    ASSERT_EQ(in.ReadStaticDesc(&bare), 0);
    EXPECT_EQ(in.attr, 1u);
    EXPECT_EQ(in.classname, OdString("OdMetaClass"));  // kept
    EXPECT_EQ(in.LinkOdReg, OdClassId(8, 1));
    OdMetaTypeHandle handle(OdClassId(8, 1), nullptr);
    // Set after the reads so that the clone has a link to leave out. The clone of a member keeps
    // its handle, but the clone of a base relation has neither the handle nor the class id.
    in.linkedType = &handle;
    std::unique_ptr<OdInherit> copy(in.Clone());
    EXPECT_EQ(copy->attr, 1u);
    EXPECT_EQ(copy->classname, OdString("OdMetaClass"));
    EXPECT_EQ(copy->linkedType, nullptr);
    EXPECT_EQ(copy->LinkOdReg, OdClassId());
    in.Unlink();
    EXPECT_EQ(in.linkedType, nullptr);
}

}  // namespace

namespace {

// Builds a class entry that holds a compound entry, which holds a full-text and a member entry,
// and clones the outermost one. The checks then follow the first component down to see that no
// level on the way is shared.
TEST(IndexEntryTest, ClonesOfTheEntryKinds) {
    auto* fulltext = new OdIdxFulltextEntry();
    fulltext->membername = "text";
    fulltext->SetSignificance(5);
    fulltext->parameters = new OdParameterSet();
    fulltext->parameters->Append(OdString("language"), OdString("de"), 0);
    auto* compound = new OdIdxCompoundEntry();
    compound->AppendComponent(fulltext);
    auto* member = new OdIdxMemberEntry();
    member->membername = "key";
    compound->AppendComponent(member);
    auto* head = new OdIdxClassEntry();
    head->membername = "part";
    head->SetSubEntry(compound);

    OdIdxEntry* cloned = head->Clone();
    ASSERT_NE(cloned->AsIdxClassEntry(), nullptr);
    EXPECT_EQ(cloned->AsIdxClassEntry()->membername, OdString("part"));
    OdIdxEntry* sub = cloned->AsIdxClassEntry()->pSubEntry;
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(sub->AsIdxCompoundEntry(), nullptr);
    EXPECT_NE(sub, compound);
    OdIdxEntry* first = nullptr;
    ASSERT_EQ(sub->AsIdxCompoundEntry()->components.Get(first, 0, OdSTART), 0);
    ASSERT_NE(first->AsIdxFulltextEntry(), nullptr);
    EXPECT_NE(first, fulltext);
    EXPECT_EQ(first->GetSignificance(), 5);
    ASSERT_NE(first->AsIdxFulltextEntry()->parameters, nullptr);
    // The parameter set is a separate object behind a pointer, so it needs a copy of its own; with
    // a shared one, a change made through one entry would show in the other.
    EXPECT_NE(first->AsIdxFulltextEntry()->parameters, fulltext->parameters);
    const OdString* value = nullptr;
    EXPECT_EQ(first->AsIdxFulltextEntry()->parameters->Find(OdString("language"), value), 0);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, OdString("de"));
    // Only the two outermost entries are given up; those below were handed to their parents and
    // are not released here one by one.
    cloned->Forget();
    head->Forget();
}

}  // namespace
