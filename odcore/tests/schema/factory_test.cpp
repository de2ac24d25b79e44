// Description factories and the kernel's built-in descriptions: static class table, set types,
// dictionary indexes, kernel factory table, the factories of the kernel's persistent classes,
// makers and member offsets.
#include <odcore/odfactory.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odparams.h>
#include <odcore/odstatictab.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "schematest.h"

namespace {

// Steps through the class with its own cursor: offset 0 from OdSTART, then offset 1 from
// OdCURRENT, until GetMember returns something other than 0. No links are taken on the members, so
// the pointers must not be used after the class and its members have been released.
std::vector<OdMember*> MembersOf(OdMetaClass* cls) {
    std::vector<OdMember*> out;
    OdMember* m = nullptr;
    for (int rc = cls->GetMember(m, 0, OdSTART); rc == 0; rc = cls->GetMember(m, 1, OdCURRENT))
        out.push_back(m);
    return out;
}

TEST(FactoryTest, OnDemandTypeAndSet) {
    // The factory is given only the name of the target class. The type name is formed by adding
    // the suffix, so X becomes XOnDemand, while the link name stays X.
    OdMetaOnDemandFactory refFactory(OdClassId(160, 1), OdString("X"));
    std::unique_ptr<OdMetaType> ref(refFactory.Make(nullptr));
    ASSERT_NE(ref->AsMetaOnDemand(), nullptr);
    EXPECT_EQ(ref->typeName, OdString("XOnDemand"));
    EXPECT_EQ(*ref->GetLinkName(), OdString("X"));
    EXPECT_EQ(ref->descid, OdClassId(160, 1));
    EXPECT_FALSE(ref->IsAssigned());  // no dictionary: transient

    // The kind picks the description class and decides two more values. An on-demand set links to
    // the reference type XOnDemand instead of X, and only the set of persistent objects gets item
    // access method 2.
    struct Case {
        unsigned long kind;
        const char* link;
        int32_t itemaccmeth;
        bool onDemand, nonPers, pers;
    } cases[] = {{OdFACTORY_ONDEMAND, "XOnDemand", 1, true, false, false},
                 {OdFACTORY_NONPERS_CLASS, "X", 1, false, true, false},
                 {OdFACTORY_PERS_CLASS, "X", 2, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        OdMetaSetFactory factory(OdClassId(161, 0), OdLSET, OdINDIRECT, c.kind, OdString("X"),
                                 OdString("XSet"));
        std::unique_ptr<OdMetaType> set(factory.Make(nullptr));
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(*set->GetLinkName(), OdString(c.link));
        EXPECT_EQ(set->AsMetaContainer()->itemaccmeth, c.itemaccmeth);
        EXPECT_EQ(set->AsMetaSet()->settype, OdLSET);
        EXPECT_EQ(set->AsMetaOnDemandSet() != nullptr, c.onDemand);
        EXPECT_EQ(set->AsMetaNonPersClassSet() != nullptr, c.nonPers);
        EXPECT_EQ(set->AsMetaPersClassSet() != nullptr, c.pers);
        EXPECT_EQ(set->typeName, OdString("XSet"));
    }
    // A set of plain values is described by a type number instead of a kind. The link name passed
    // in is dropped, since there is no class to link to, and the item access method is 1.
    OdMetaSetFactory values(OdClassId(162, 0), OdCSET, static_cast<char>(11), OdString("ignored"),
                            OdString("OdStringCSet"));
    std::unique_ptr<OdMetaType> valueSet(values.Make(nullptr));
    ASSERT_NE(valueSet->AsMetaTypeSet(), nullptr);
    EXPECT_EQ(valueSet->AsMetaTypeSet()->typeId, 11);
    EXPECT_EQ(valueSet->AsMetaContainer()->itemaccmeth, 1);
    EXPECT_TRUE(valueSet->AsMetaContainer()->linkname.IsEmpty());
    // Kind 3 does not stand for a kind of its own, so Make returns null rather than a half-filled
    // description.
    OdMetaSetFactory bad(OdClassId(163, 0), OdCSET, OdINDIRECT, 3, OdString("X"), OdString("Y"));
    EXPECT_EQ(bad.Make(nullptr), nullptr);
}

TEST(FactoryTest, MemberArraysAndModifiers) {
    // Make settles the modifier and the item count together. Bits above 0x3FF are dropped, so
    // 0xF400 becomes 0 while 0x2FF passes unchanged. A count other than 0 sets the array bit
    // 0x100, so 0 with 5 items becomes 0x100 with 5. A count of 0 becomes 1, unless 0x100 was
    // passed in: then the 0 is kept.
    struct Case {
        unsigned long modifier;
        unsigned long items;
        uint32_t expectedModifier;
        uint32_t expectedItems;
    } cases[] = {
        {0x100, 4096, 0x100, 4096}, {0, 0, 0, 1}, {0, 5, 0x100, 5},
        {0x100, 0, 0x100, 0},       {0x2FF, 0, 0x2FF, 1}, {0xF400, 0, 0x0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.modifier << " " << std::dec << c.items);
        OdMemberFactory factory(2, 0, c.modifier, static_cast<char>(0), OdString("data"), c.items);
        std::unique_ptr<OdMember> member(factory.Make(nullptr));
        ASSERT_NE(member->AsTypeMember(), nullptr);
        EXPECT_EQ(member->modifier, c.expectedModifier);
        EXPECT_EQ(member->NumArrItems, c.expectedItems);
        EXPECT_EQ(member->accmeth, 1);
        EXPECT_EQ(member->accspec, 2);
        EXPECT_EQ(member->storageclass, 0);
        EXPECT_EQ(member->membername, OdString("data"));
    }
}

TEST(FactoryTest, MemberKinds) {
    // The kinds are the single values 1, 2, 4 and 8, and each gives one member class. They cannot
    // be combined: 3, which is 1 and 2 together, makes nothing, and neither does 0.
    struct Case {
        unsigned long kind;
        bool made;
        bool onDemand, nonPers, pers, container;
    } cases[] = {{1, true, true, false, false, false}, {2, true, false, true, false, false},
                 {4, true, false, false, true, false}, {8, true, false, false, false, true},
                 {3, false, false, false, false, false}, {0, false, false, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        OdMemberFactory factory(1, 0, 0, c.kind, OdString("T"), 2, OdString("m"), 0);
        std::unique_ptr<OdMember> member(factory.Make(nullptr));
        ASSERT_EQ(member != nullptr, c.made);
        // The rows that make nothing are finished here; the checks below need a member.
        if (!member) continue;
        EXPECT_EQ(member->linkname, OdString("T"));
        EXPECT_EQ(member->accmeth, 2);
        EXPECT_EQ(member->AsOnDemandMember() != nullptr, c.onDemand);
        EXPECT_EQ(member->AsNonPersClassMember() != nullptr, c.nonPers);
        EXPECT_EQ(member->AsPersClassMember() != nullptr, c.pers);
        EXPECT_EQ(member->AsContainerMember() != nullptr, c.container);
    }
}

TEST(FactoryTest, IndexFactorySharesOneDefinition) {
    const OdString path[] = {OdString("a"), OdString("b"), OdString("c")};
    // The first argument says how many names of the path are used. With 1, only "a" is read and
    // the entry is a plain member entry; the other two names are ignored.
    OdIndexMemberFactory single(1, path, 7);
    OdIndexMemberFactory* singles[] = {&single};
    OdIndexFactory factory(OdString("idx"), OdString("C"), 1, singles);
    // The deleter calls Forget instead of delete, so the link count decides when the description
    // goes. This matters here because both descriptions refer to the same definition.
    std::unique_ptr<OdIndexDesc, void (*)(OdIndexDesc*)> first(factory.Make(nullptr),
                                                               [](OdIndexDesc* d) { d->Forget(); });
    std::unique_ptr<OdIndexDesc, void (*)(OdIndexDesc*)> second(factory.Make(nullptr),
                                                                [](OdIndexDesc* d) { d->Forget(); });
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    ASSERT_NE(first->GetDesc(), nullptr);
    // The factory builds the definition once and hands it to each description it makes. The
    // descriptions themselves are separate objects, as compared above.
    EXPECT_EQ(first->GetDesc(), second->GetDesc());
    EXPECT_EQ(first->indexname, OdString("idx"));
    EXPECT_EQ(first->GetDesc()->linkname, OdString("C"));
    EXPECT_EQ(first->GetDesc()->indexname, OdString("idx"));
    OdIdxEntry* entry = nullptr;
    ASSERT_EQ(first->GetDesc()->GetIdxEntry(entry, 0), 0);
    ASSERT_NE(entry->AsIdxMemberEntry(), nullptr);
    EXPECT_EQ(entry->GetSignificance(), 7);

    // path + 1 starts the path at "b", so this factory stands for a different member than the
    // first one.
    OdIndexMemberFactory other(1, path + 1, 3);
    OdIndexMemberFactory* pair[] = {&single, &other};
    // The number of entry factories decides the shape of the definition. One factory gives its
    // entry directly, as above; two are wrapped in a compound entry that holds both as components.
    OdIndexFactory compound(OdString("pair"), OdString("C"), 2, pair);
    OdIndexDesc* index = compound.Make(nullptr);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->GetDesc()->GetIdxEntry(entry, 0), 0);
    ASSERT_NE(entry->AsIdxCompoundEntry(), nullptr);
    EXPECT_EQ(entry->AsIdxCompoundEntry()->components.GetNum(), 2u);
    index->Forget();

    // An index without entries cannot be built, so Make returns null. The class factory relies on
    // this result to notice a bad index.
    OdIndexFactory empty(OdString("none"), OdString("C"), 0, nullptr);
    EXPECT_EQ(empty.Make(nullptr), nullptr);
}

TEST(FactoryTest, PathOfThreeNames) {
    const OdString path[] = {OdString("a"), OdString("b"), OdString("c")};
    // Each name but the last becomes a class entry that leads to the next through pSubEntry, and
    // the last becomes the member entry. For a, b, c this gives two class entries and one member
    // entry. The significance 9 goes to the end of the path only; the class entries report 0.
    OdIndexMemberFactory factory(3, path, 9);
    OdIdxEntry* top = factory.Make(nullptr);
    ASSERT_NE(top, nullptr);
    OdIdxClassEntry* a = top->AsIdxClassEntry();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->membername, OdString("a"));
    EXPECT_EQ(a->GetSignificance(), 0);
    // A missing sub-entry becomes a null pointer here, so a broken chain fails the assertion below
    // instead of crashing the test.
    OdIdxClassEntry* b = a->pSubEntry ? a->pSubEntry->AsIdxClassEntry() : nullptr;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->membername, OdString("b"));
    EXPECT_EQ(b->GetSignificance(), 0);
    OdIdxMemberEntry* c = b->pSubEntry ? b->pSubEntry->AsIdxMemberEntry() : nullptr;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->membername, OdString("c"));
    EXPECT_EQ(c->GetSignificance(), 9);
    top->Forget();  // the whole path goes with its head
    // The count rules, not the array: with 0 names nothing is made although the path holds three.
    OdIndexMemberFactory none(0, path, 1);
    EXPECT_EQ(none.Make(nullptr), nullptr);
}

// Puts the smaller factories together: the class factory calls those in its lists and adds their
// products to the class. The lists are plain arrays with separate counts, so each count in the
// constructor call must match its array.
TEST(FactoryTest, ClassFactoryBuildsTheClass) {
    OdInheritFactory base(1, OdString("OdObject"));
    OdInheritFactory* bases[] = {&base};
    OdMemberFactory count(1, 0, 0, static_cast<char>(6), OdString("count"), 0);
    OdMemberFactory items(1, 0, 8, OdFACTORY_CONTAINER, OdString("ItemSet"), 1, OdString("items"),
                          0);
    OdMemberFactory* members[] = {&count, &items};
    const OdString path[] = {OdString("count")};
    OdIndexMemberFactory key(1, path, 1);
    OdIndexMemberFactory* keys[] = {&key};
    OdIndexFactory index(OdString("countIdx"), OdString("C"), 1, keys);
    OdIndexFactory* indexes[] = {&index};
    // Kind 4 asks for a persistent class. The attribute 0xFF has more bits set than a class keeps,
    // which the check of classattr below makes visible: 0xFF reduced to its three low bits is 7.
    OdClassFactory factory(OdClassId(170, 2), 4, 1, OdString("C"), 0xFF, 1, bases, 2, members, 1,
                           indexes);
    OdMetaType* made = factory.Make(nullptr);
    ASSERT_NE(made, nullptr);
    OdMetaPersClass* cls = made->AsMetaPersClass();
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->typeName, OdString("C"));
    EXPECT_EQ(cls->descid, OdClassId(170, 2));
    EXPECT_EQ(cls->classattr, 7);  // bits 0 to 2 only
    EXPECT_EQ(cls->GetNumInherit(), 1u);
    EXPECT_EQ(cls->GetNumIdxDescs(), 1u);
    // The members must come back in the order of the factory list, since they are found by
    // position elsewhere.
    const std::vector<OdMember*> read = MembersOf(cls);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0]->membername, OdString("count"));
    EXPECT_EQ(read[1]->membername, OdString("items"));
    // The entries of read point to members of this class, so they are not used after this call.
    ForgetClassAndMembers(cls);

    // Kind 2 gives a non-persistent class. The index list is passed on purpose: it does not make
    // the build fail for such a class.
    OdClassFactory nonPers(OdClassId(171, 0), 2, 1, OdString("N"), 1, 0, nullptr, 0, nullptr, 1,
                           indexes);
    OdMetaType* value = nonPers.Make(nullptr);
    ASSERT_NE(value->AsMetaNonPersClass(), nullptr);
    EXPECT_EQ(value->AsMetaClass()->classattr, 1);  // bits 0 to 2 come from the factory
    value->Forget();
}

TEST(FactoryTest, AListedFactoryThatMakesNothingFailsTheClass) {
    // Run under the leak checker: what the class factory made before the failure is destroyed.
    OdInheritFactory base(1, OdString("OdObject"));
    OdInheritFactory* bases[] = {&base};
    OdMemberFactory good(1, 0, 0, static_cast<char>(6), OdString("count"), 0);
    // Kind 3 makes no member, so this factory returns null. It stands second in the list, so that
    // the base and a good member have already been made when the failure comes.
    OdMemberFactory bad(1, 0, 0, 3, OdString("T"), 1, OdString("broken"), 0);
    OdMemberFactory* members[] = {&good, &bad};
    const OdString path[] = {OdString("count")};
    OdIndexMemberFactory key(1, path, 1);
    OdIndexMemberFactory* keys[] = {&key};
    OdIndexFactory index(OdString("countIdx"), OdString("C"), 1, keys);
    OdIndexFactory* indexes[] = {&index};
    OdClassFactory factory(OdClassId(170, 2), 4, 1, OdString("C"), 3, 1, bases, 2, members, 1,
                           indexes);
    // One null result from a listed factory cancels the whole class; the caller never gets a class
    // that lacks a member.
    EXPECT_EQ(factory.Make(nullptr), nullptr);
    OdIndexFactory noEntries(OdString("none"), OdString("C"), 0, nullptr);
    OdIndexFactory* badIndexes[] = {&noEntries};
    // There are no bases or members here, so the null index alone must be what makes the build
    // fail.
    OdClassFactory withBadIndex(OdClassId(170, 2), 4, 1, OdString("C"), 3, 0, nullptr, 0, nullptr,
                                1, badIndexes);
    EXPECT_EQ(withBadIndex.Make(nullptr), nullptr);
}

TEST(FactoryTest, InheritFactoryTakesOnlyBitZero) {
    // 0x51 is 0101 0001 in binary. Bit 0 is set and is kept, while bits 4 and 6 are dropped, so
    // the attribute becomes 1.
    OdInheritFactory base(0x51, OdString("OdObject"));
    std::unique_ptr<OdInherit> in(base.Make(nullptr));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->attr, 1u);
    EXPECT_EQ(in->classname, OdString("OdObject"));
}

// ---- the static class table ------------------------------------------------------------------

TEST(StaticClassTableTest, RowsAndParameterSetRecord) {
    // The loops of these tests run over exactly 37 rows, so a different size ends the test before
    // a row is read. The slot after the last row holds a null pointer for code that walks the
    // table without knowing its size.
    ASSERT_EQ(OdStaticClassTableSize(), 37);
    EXPECT_EQ(OdStaticClassTable[37], nullptr);
    // The record of the parameter set is reached by its own name here, not through a row number.
    EXPECT_EQ(OdParameterSetStaticDesc.classIdentifier->GetLocalClassId(), OdClassId(54, 0));
    EXPECT_STREQ(OdParameterSetStaticDesc.className, "OdParameterSet");
    int metaClassRows = 0;
    for (int i = 0; i < 37; ++i) {
        const OdStaticClassDesc* row = OdStaticClassTable[i];
        SCOPED_TRACE(row->className);
        EXPECT_EQ(row->descMaker, OdMakeOdMetaPersClass);
        EXPECT_EQ(row->classType, 1u);
        // OdMetaClass has two rows under one name, one for each version of the class. Version 1
        // has five members and the other four, so the version of the identifier must be read to
        // know which count to expect.
        if (std::strcmp(row->className, "OdMetaClass") == 0) {
            ++metaClassRows;
            const uint16_t version = row->classIdentifier->GetLocalClassId().GetVersion();
            EXPECT_EQ(row->numMembers, version == 1 ? 5 : 4);
        }
        // A base other than the root names its identity.
        if (row->inherit.className && std::strcmp(row->inherit.className, "OdObject") != 0) {
            EXPECT_NE(row->inherit.baseIdentifier, nullptr);
        }
    }
    // Without this count the check of the two versions would also pass if one of the rows were
    // missing.
    EXPECT_EQ(metaClassRows, 2);
}

TEST(StaticClassTableTest, EveryRowReadsIntoADescription) {
    // The loop goes one step past the table: at i equal to 37 it takes the separate record of the
    // parameter set, so that record gets the same checks as the rows.
    for (int i = 0; i <= 37; ++i) {
        const OdStaticClassDesc* row = i < 37 ? OdStaticClassTable[i] : &OdParameterSetStaticDesc;
        SCOPED_TRACE(row->className);
        OdPtr2SurrTuple* tuple = nullptr;
        // The maker returns a general object. The cast down is right because the rows name
        // OdMakeOdMetaPersClass as their maker, which the test above checks.
        auto* desc = static_cast<OdMetaPersClass*>(row->descMaker(nullptr, nullptr, tuple, nullptr));
        ASSERT_NE(desc, nullptr);
        ASSERT_EQ(desc->ReadStaticDesc(row), 0);
        EXPECT_EQ(desc->GetNumMember(), row->numMembers);
        // A row has room for one base only, so the description has either one base or, when the
        // base name is null, none.
        EXPECT_EQ(desc->GetNumInherit(), row->inherit.className ? 1u : 0u);
        EXPECT_EQ(desc->descid, row->classIdentifier->GetLocalClassId());
        EXPECT_EQ(desc->classattr, row->classAttr);
        ForgetClassAndMembers(desc);
    }
}

TEST(StaticClassTableTest, MetaClassVersionOneListsDerivedIds) {
    const OdStaticClassDesc* v1 = nullptr;
    // The row is found by the address of its identifier. The name would not do, as two rows are
    // called OdMetaClass.
    for (int i = 0; i < 37; ++i)
        if (OdStaticClassTable[i]->classIdentifier == &OdMetaClass::ClassIdentifier)
            v1 = OdStaticClassTable[i];
    ASSERT_NE(v1, nullptr);
    // Index 4 exists only in the version with five members, so the right row must have been found
    // before this is read.
    EXPECT_STREQ(v1->members[4]->name, "derivedIds");
    EXPECT_STREQ(v1->members[4]->linkName, "OdClassIdCSet");
    EXPECT_EQ(v1->members[2]->modifier, 8u);  // member
    EXPECT_EQ(v1->members[4]->modifier, 0u);
}

TEST(StaticClassTableTest, SetTypesOfTheDictionary) {
    const char* names[] = {"OdMemberCSetIndirect",  "OdInheritCSetIndirect",
                           "OdMemberParamCSetIndirect", "OdIdxEntryCSetIndirect",
                           "OdIndexDescCSetIndirect", "OdIndexMPCSetIndirect", "OdClassIdCSet",
                           "OdTupleSet"};
    // The numbers run parallel to the names above and to the rows of OdDictionarySetTypes; a
    // change of order in one needs the same change in the others.
    const uint16_t ids[] = {23, 22, 24, 37, 38, 39, 51, 53};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(names[i]);
        const OdStaticSetType& setType = OdDictionarySetTypes[i];
        EXPECT_STREQ(setType.typeName, names[i]);
        std::unique_ptr<OdMetaType> desc(OdMakeDictionarySetType(setType, nullptr));
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->descid, OdClassId(ids[i], 0));
        EXPECT_EQ(desc->typeName, OdString(names[i]));
        EXPECT_EQ(desc->factoryRow, nullptr);
        EXPECT_EQ(desc->AsMetaSet()->settype, 1);
        // The first six rows are sets of persistent objects with item access method 2. The last
        // two hold plain values, so they are described by a type number, 16 for the class ids and
        // 11 for the tuple set, with access method 1.
        if (i < 6) {
            ASSERT_NE(desc->AsMetaPersClassSet(), nullptr);
            EXPECT_EQ(desc->AsMetaContainer()->itemaccmeth, 2);
        } else {
            ASSERT_NE(desc->AsMetaTypeSet(), nullptr);
            EXPECT_EQ(desc->AsMetaTypeSet()->typeId, i == 6 ? 16 : 11);
            EXPECT_EQ(desc->AsMetaContainer()->itemaccmeth, 1);
        }
    }
    // Rows 2 and 5 are the sets of member parameters and index member paths. They carry a fixed
    // marker in place of the name of an element class.
    EXPECT_STREQ(OdDictionarySetTypes[2].linkName, "__OdNoLink");
    EXPECT_STREQ(OdDictionarySetTypes[5].linkName, "__OdNoLink");
}

TEST(StaticClassTableTest, IndexesOfTheDictionaryClasses) {
    uint32_t next = 0xFFFFFFFF;
    // Hands out ids downwards from 0xFFFFFFFF. The counter is captured by reference, so the test
    // can tell from it afterwards how many ids were used.
    auto workId = [&next] { return OdObjId(0xFFFF, next--, 0); };
    OdMetaPersClass metaType;
    metaType.descid = OdClassId(1, 3);  // the version is not compared
    // The return value is the number of indexes added. The class is recognised by its number 1
    // alone.
    EXPECT_EQ(OdAddDictionaryIndexes(&metaType, nullptr, workId), 2);
    EXPECT_EQ(next, 0xFFFFFFFF - 6);  // entry, definition and index description twice
    OdIndexDesc* index = nullptr;
    ASSERT_EQ(metaType.GetIdxDesc(index, 0), 0);
    EXPECT_EQ(index->indexname, OdString("MetaTypeDescidIdx"));
    // Within one index the entry takes the first id, the definition the second and the description
    // the third. The first description therefore gets 0xFFFFFFFF less 2.
    EXPECT_EQ(index->GetObjId().GetLow(), 0xFFFFFFFF - 2);
    EXPECT_EQ(index->GetDesc()->linkname, OdString("OdMetaType"));
    OdIdxEntry* entry = nullptr;
    ASSERT_EQ(index->GetDesc()->GetIdxEntry(entry, 0), 0);
    EXPECT_EQ(entry->AsIdxMemberEntry()->membername, OdString("descid"));
    EXPECT_EQ(entry->IsUnique(), 1);
    ASSERT_EQ(metaType.GetIdxDesc(index, 1), 0);
    EXPECT_EQ(index->indexname, OdString("MetaTypeNameIdx"));
    ASSERT_EQ(index->GetDesc()->GetIdxEntry(entry, 0), 0);
    EXPECT_EQ(entry->GetSignificance(), 62);

    OdMetaPersClass alias;
    alias.descid = OdClassId(52, 0);
    // Shows the other shape of an index: the second one of this class is built from two members.
    // Its compound entry carries the name of the index itself.
    EXPECT_EQ(OdAddDictionaryIndexes(&alias, nullptr, workId), 2);
    ASSERT_EQ(alias.GetIdxDesc(index, 1), 0);
    EXPECT_EQ(index->indexname, OdString("OdCNAaliasNameIdx"));
    EXPECT_EQ(index->GetDesc()->linkname, OdString("OdClassNameAlias"));
    ASSERT_EQ(index->GetDesc()->GetIdxEntry(entry, 0), 0);
    OdIdxCompoundEntry* compound = entry->AsIdxCompoundEntry();
    ASSERT_NE(compound, nullptr);
    EXPECT_EQ(compound->name, OdString("OdCNAaliasNameIdx"));
    OdIdxEntry* part = nullptr;
    // The order of the components is part of the index: the alias name comes first and the key
    // second, each with its own significance.
    ASSERT_EQ(compound->components.Get(part, 0, OdSTART), 0);
    EXPECT_EQ(part->AsIdxMemberEntry()->membername, OdString("aliasClassName"));
    EXPECT_EQ(part->GetSignificance(), 50);
    ASSERT_EQ(compound->components.Get(part, 1, OdSTART), 0);
    EXPECT_EQ(part->AsIdxMemberEntry()->membername, OdString("odaxKey"));
    EXPECT_EQ(part->GetSignificance(), 10);

    // A class without dictionary indexes is not an error. The function returns 0 and leaves the
    // class as it was.
    OdMetaPersClass other;
    other.descid = OdClassId(8, 1);
    EXPECT_EQ(OdAddDictionaryIndexes(&other, nullptr, workId), 0);
    EXPECT_EQ(other.GetNumIdxDescs(), 0u);
}

TEST(StaticClassTableTest, KernelFactoryTableOrder) {
    // The rows run from the highest class number to the lowest. The numbers have gaps, so a row
    // number cannot be worked out from a class number.
    const uint16_t expected[] = {99, 98, 95, 93, 89, 86, 85, 79, 75, 73, 69, 66, 64, 62, 60};
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        // This must hold before the identifier is followed in the next check; a null identifier
        // marks the end of the table.
        ASSERT_NE(OdKernelFactoryTab[i].classIdentifier, nullptr);
        EXPECT_EQ(OdKernelFactoryTab[i].classIdentifier->GetLocalClassId(),
                  OdClassId(expected[i], 0));
        EXPECT_EQ(OdKernelFactoryTab[i].cast, nullptr);
        EXPECT_EQ(OdKernelFactoryTab[i].destroy, nullptr);
    }
    EXPECT_EQ(OdKernelFactoryTab[15].classIdentifier, nullptr);
    EXPECT_EQ(OdKernelFactoryTab[15].next, nullptr);
    // A number the kernel does not accept is refused with an error code, and the null arguments
    // are no obstacle to the call returning.
    EXPECT_EQ(OdRegisterKernelFactory(57, nullptr, nullptr, 0), -2002);
    // 70 lies between the numbers of the table but has no identifier, so a caller must be ready
    // for null. 58 has one although it is not among the rows checked above.
    EXPECT_EQ(OdKernelClassIdentifier(70), nullptr);
    EXPECT_NE(OdKernelClassIdentifier(58), nullptr);
}

// ---- the kernel's persistent classes ----------------------------------------------------------

TEST(DefaultTypeDescsTest, EighteenFactoriesInOrder) {
    OdDefaultTypeFactories factories;
    // The position in the list matters, as the next test picks its factories by number. Names and
    // ids below are parallel arrays in the same order.
    const char* names[] = {"OdObject",
                           "OdUser",
                           "OdUserOnDemand",
                           "OdUserOnDemandCSet",
                           "OdIndividual",
                           "OdIndividualIndirectCSet",
                           "OdGroup",
                           "OdGroupOnDemand",
                           "OdGroupOnDemandCSet",
                           "OdRight",
                           "OdRightOnDemand",
                           "OdRightOnDemandCSet",
                           "OdClassRight",
                           "OdAttributeRight",
                           "OdCluster",
                           "OdClusterOnDemand",
                           "OdClusterOnDemandLSet",
                           "OdStorage"};
    const uint16_t ids[] = {0, 79, 78, 77, 75, 74, 73, 72, 71, 89, 88, 87, 86, 85, 98, 97, 96, 95};
    OdMetaTypeFactory* const* list = factories.List();
    for (int i = 0; i < 18; ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_NE(list[i], nullptr);
        EXPECT_EQ(list[i]->GetTypeName(), OdString(names[i]));
        EXPECT_EQ(list[i]->GetClassId(), OdClassId(ids[i], 0));
        OdMetaType* desc = list[i]->Make(nullptr);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->typeName, OdString(names[i]));
        // The list mixes classes with references and sets. A class is released together with its
        // members by the helper; the other descriptions have none, so one Forget is enough.
        if (OdMetaClass* cls = desc->AsMetaClass()) {
            EXPECT_NE(cls->AsMetaPersClass(), nullptr);
            EXPECT_EQ(cls->AsMetaPersClass()->GetNumIdxDescs(), 0u);
            ForgetClassAndMembers(cls);
        } else {
            desc->Forget();
        }
    }
    // A null pointer follows the 18 factories, so the list can be walked without a count.
    EXPECT_EQ(list[18], nullptr);
}

TEST(DefaultTypeDescsTest, ClusterAndIndividualMembers) {
    OdDefaultTypeFactories factories;
    // Position 14 is OdCluster and position 4, used further down, is OdIndividual, counted from 0
    // in the list of names above.
    OdMetaType* cluster = factories.List()[14]->Make(nullptr);
    ASSERT_NE(cluster->AsMetaClass(), nullptr);
    std::vector<OdMember*> members = MembersOf(cluster->AsMetaClass());
    ASSERT_EQ(members.size(), 2u);
    ASSERT_NE(members[0]->AsTypeMember(), nullptr);
    EXPECT_EQ(members[0]->membername, OdString("data"));
    EXPECT_EQ(members[0]->AsTypeMember()->typeId, 0);
    // The member is an array of 4096 items, so the array bit 0x100 is set in its modifier as well.
    EXPECT_EQ(members[0]->NumArrItems, 4096u);
    EXPECT_EQ(members[0]->modifier, 0x100u);
    EXPECT_EQ(members[0]->accspec, 2);
    EXPECT_EQ(members[1]->AsTypeMember()->typeId, 6);
    EXPECT_EQ(cluster->AsMetaClass()->classattr, 7);
    ForgetClassAndMembers(cluster->AsMetaClass());

    // The vector still points to the released members of the cluster at this point; it must be
    // filled again before it is read.
    OdMetaType* individual = factories.List()[4]->Make(nullptr);
    members = MembersOf(individual->AsMetaClass());
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]->membername, OdString("password"));
    EXPECT_EQ(members[0]->AsTypeMember()->typeId, 11);
    OdInherit* base = nullptr;
    ASSERT_EQ(individual->AsMetaClass()->GetInherit(base, 0), 0);
    EXPECT_EQ(base->classname, OdString("OdUser"));
    EXPECT_EQ(base->attr, 0u);
    ForgetClassAndMembers(individual->AsMetaClass());
}

// The number of descriptions already in the dictionary decides. At 0 the 18 default descriptions
// are handed over; a single existing one is enough to hold them back.
TEST(DefaultTypeDescsTest, OnlyADictionaryWithoutApplicationClassesIsDescribed) {
    TableDict fresh;
    OdMetaTypeFactory::MakeDefaultTypeDescs(&fresh);
    EXPECT_EQ(fresh.received.size(), 18u);
    TableDict used;
    used.numDescs = 1;
    OdMetaTypeFactory::MakeDefaultTypeDescs(&used);
    EXPECT_TRUE(used.received.empty());
    // A null dictionary is accepted. There is nothing to compare, so the call passes by returning.
    OdMetaTypeFactory::MakeDefaultTypeDescs(nullptr);
}

// ---- makers and offsets ---------------------------------------------------------------------

TEST(OffsetsTest, ChainsAnswerForTheirOwnAndTheirBasesMembers) {
    OdMetaPersContainer sample;
    // Measures the true distance in bytes from the start of the object, which is why both
    // addresses are turned into char pointers. Taking it from a live object keeps the expected
    // values right when the layout changes.
    const auto at = [&sample](const void* field) {
        return static_cast<int32_t>(reinterpret_cast<const char*>(field) -
                                    reinterpret_cast<const char*>(&sample));
    };
    // The function is asked with the class that declares the member and the position of the member
    // in that class. It answers for its own class and passes requests for a base class on, so
    // three different classes are served here.
    EXPECT_EQ(OdOffsetsOdMetaPersContainer(&OdMetaType::ClassIdentifier, 0, 1, nullptr),
              at(&sample.typeName));
    EXPECT_EQ(OdOffsetsOdMetaPersContainer(&OdMetaPersContainer::ClassIdentifier, 0, 2, nullptr),
              at(&sample._SetType));
    EXPECT_EQ(OdOffsetsOdMetaPersContainer(&OdMetaClass::ClassIdentifier, 0, 4, nullptr),
              at(&sample.derivedIds));
    // A class outside the chain gives 0, and so does the older identity of OdMetaClass. As 0 is
    // also the distance to the start of an object, it cannot be read as proof that a member was
    // found.
    EXPECT_EQ(OdOffsetsOdMetaPersContainer(&OdMember::ClassIdentifier, 0, 1, nullptr), 0);
    EXPECT_EQ(OdOffsetsOdMetaPersContainer(&OdMetaClass::VersionZero, 0, 1, nullptr), 0);
    // Here the class is known but has no member 9, which is reported as -1 and so differs from an
    // unknown class.
    EXPECT_EQ(OdOffsetsOdMetaType(&OdMetaType::ClassIdentifier, 0, 9, nullptr), -1);
    for (int member = 0; member < 5; ++member) {
        SCOPED_TRACE(member);
        // The derived class must give the same distances as its base. This holds because the base
        // part begins at the start of the derived object; a layout that moved it would need an
        // adjustment in the function.
        EXPECT_EQ(OdOffsetsOdMetaNonPersClass(&OdMetaClass::ClassIdentifier, 0, member, nullptr),
                  OdOffsetsOdMetaClass(&OdMetaClass::ClassIdentifier, 0, member, nullptr));
    }
    OdTypeMember member;
    const auto memberAt = [&member](const void* field) {
        return static_cast<int32_t>(reinterpret_cast<const char*>(field) -
                                    reinterpret_cast<const char*>(&member));
    };
    EXPECT_EQ(OdOffsetsOdTypeMember(&OdTypeMember::ClassIdentifier, 0, 0, nullptr),
              memberAt(&member.typeId));
    // The function belongs to another member class than the sample object. The comparison still
    // works because NumArrItems comes from the shared base OdMember, which has the same place in
    // both.
    EXPECT_EQ(OdOffsetsOdPersContainerMember(&OdMember::ClassIdentifier, 0, 6, nullptr),
              memberAt(&member.NumArrItems));
    OdClassNameAlias alias;
    EXPECT_EQ(OdOffsetsOdClassNameAlias(&OdClassNameAlias::ClassIdentifier, 0, 2, nullptr),
              static_cast<int32_t>(reinterpret_cast<const char*>(&alias.aliasClassName) -
                                   reinterpret_cast<const char*>(&alias)));
    // The alias class does not have OdMetaType among its bases, so the request falls through to 0.
    EXPECT_EQ(OdOffsetsOdClassNameAlias(&OdMetaType::ClassIdentifier, 0, 2, nullptr), 0);
}

TEST(MakersTest, MakersBuildTheirClassWithTheIdentity) {
    OdObjId id(5, 77, 0);
    OdPtr2SurrTuple* tuple = nullptr;
    // Each row pairs a maker with the address of the identity its object must report. A maker
    // entered for the wrong class would show up as a different identity.
    struct Case {
        OdObjectMaker maker;
        const OdClassIdentifier* identity;
    } cases[] = {
        {OdMakeOdMetaPersClass, &OdMetaPersClass::ClassIdentifier},
        {OdMakeOdMetaNonPersClass, &OdMetaNonPersClass::ClassIdentifier},
        {OdMakeOdMetaPersContainer, &OdMetaPersContainer::ClassIdentifier},
        {OdMakeOdMetaOnDemand, &OdMetaOnDemand::ClassIdentifier},
        {OdMakeOdInherit, &OdInherit::ClassIdentifier},
        {OdMakeOdMetaTypeSet, &OdMetaTypeSet::ClassIdentifier},
        {OdMakeOdMetaContainerSet, &OdMetaContainerSet::ClassIdentifier},
        {OdMakeOdMetaBasicType, &OdMetaBasicType::ClassIdentifier},
        {OdMakeOdPersContainerMember, &OdPersContainerMember::ClassIdentifier},
        {OdMakeOdNonPersClassMember, &OdNonPersClassMember::ClassIdentifier},
        {OdMakeOdOnDemandMember, &OdOnDemandMember::ClassIdentifier},
        {OdMakeOdIdxClassEntry, &OdIdxClassEntry::ClassIdentifier},
        {OdMakeOdIdxFulltextEntry, &OdIdxFulltextEntry::ClassIdentifier},
        {OdMakeOdIdxDesc, &OdIdxDesc::ClassIdentifier},
        {OdMakeOdClassNameAlias, &OdClassNameAlias::ClassIdentifier},
        {OdMakeOdParameterSet, &OdParameterSet::ClassIdentifier},
    };
    for (const Case& c : cases) {
        // The makers are called without a dictionary and with a null tuple, and must still build
        // an object. The same id serves for the whole table, as each object is released before the
        // next is made.
        OdObject* made = c.maker(nullptr, &id, tuple, nullptr);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetClassIdentifier(), *c.identity);
        EXPECT_EQ(made->GetObjId().GetLow(), 77u);
        made->Forget();
    }
}

}  // namespace
