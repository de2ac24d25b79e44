// Linking of descriptions, members and base relations against a dictionary's class lists:
// look-ups by name and class id, inheritance attributes, link errors and the update mode.
#include <odcore/odclassdict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Gives each test a dictionary of its own, with classes in its list and descriptions and members
// outside it. Link(0) looks types up and binds them, while Link(1) is the update mode, which
// checks against what is stored. The tests read the outcome from linkState: 0 after a failure, 1
// linked, 2 after first use through the handle, 3 for a fresh member or a description matched by
// update mode, 5 linked with nothing to look up.
class DescLinkTest : public ::testing::Test {
protected:
    // The body runs before the fixture's fields are destroyed, so the dictionary these objects
    // point to still exists while they are given up. Classes made by AddClass are not forgotten
    // here.
    ~DescLinkTest() override {
        for (OdMember* m : members) m->Forget();
        for (OdMetaType* d : loose) d->Forget();
    }
    // A class of the dictionary's list (persistent unless asked otherwise).
    OdMetaClass* AddClass(uint16_t number, const char* name, bool persistent = true) {
        // The casts give both branches one type, since neither of the two class kinds converts to
        // the other.
        OdMetaClass* cls = persistent ? static_cast<OdMetaClass*>(new OdMetaPersClass())
                                      : static_cast<OdMetaClass*>(new OdMetaNonPersClass());
        cls->descid = OdClassId(number, 1);
        cls->typeName = OdString(name);
        // Link needs the dictionary: a description without one is refused with -2012.
        cls->dictBinding = &dict;
        // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
        // functions such as Derive.
        EXPECT_EQ(list.AddDesc(cls), 0);
        return cls;
    }
    // Gives the relation just the base's name. Its handle and class id stay unset until the
    // derived class is linked, so linking has to find the base by name.
    static void Derive(OdMetaClass* derived, OdMetaClass* base, uint32_t attr = 0) {
        auto* rel = new OdInherit();
        rel->attr = attr;
        rel->classname = base->typeName;
        ASSERT_EQ(derived->AppendInherit(rel), 0);
    }
    // A description that can look up others through the dictionary but is not in its list, so no
    // look-up finds it. The destructor gives it up.
    template <typename T>
    T* Loose(T* desc) {
        desc->dictBinding = &dict;
        loose.push_back(desc);
        return desc;
    }
    // With a class the member is appended and gets linked along with it. With null it stands
    // alone, and the test must set its dictBinding before calling Link. Either way the destructor
    // forgets it.
    template <typename T>
    T* Member(OdMetaClass* cls, const char* linkname) {
        auto* m = new T();
        m->linkname = OdString(linkname);
        members.push_back(m);
        if (cls) {
            EXPECT_EQ(cls->AppendMember(m), 0);
        }
        return m;
    }

    // The link error at position, or null.
    OdLinkError* ErrorAt(int position) {
        OdLinkError* error = nullptr;
        return dict.GetLinkErrorMgr().Get(error, position) == 0 ? error : nullptr;
    }

    // Must stay before list, which is a reference into it and is initialised in the order of
    // declaration.
    OdClassDict dict;
    OdMetaClasses& list = dict.GetAppClasses();  // the link look-up searches the dictionary's lists
    std::vector<OdMember*> members;
    std::vector<OdMetaType*> loose;
};

TEST_F(DescLinkTest, LazyReferenceFindsItsClassByName) {
    OdMetaClass* target = AddClass(150, "Target");
    target->descid = OdClassId(150, 1);
    auto* ref = Loose(new OdMetaOnDemand());
    ref->linkname = OdString("Target");
    // With no class id set, the name is all the look-up has to go by.
    ASSERT_EQ(ref->LinkOdReg, OdNoClassId);

    EXPECT_EQ(ref->Link(0), 0);
    EXPECT_EQ(ref->LinkOdReg, OdClassId(150, 1));
    EXPECT_EQ(ref->refHandle, target->handle);
    EXPECT_EQ(ref->linkState, 1);
    EXPECT_EQ(dict.GetLinkErrorMgr().GetCount(), 0u);
    EXPECT_EQ(dict.GetRunningMode() & OdRUNMODE_LINKING, 0u);  // the look-up's bit is cleared

    // Already linked: nothing is looked up again.
    dict.SetClassList(nullptr);
    // The class list is gone, so a new look-up would fail. The 0 shows that a linked reference
    // returns early.
    EXPECT_EQ(ref->Link(0), 0);
    EXPECT_EQ(ref->linkState, 1);
}

TEST_F(DescLinkTest, LazyReferenceToAMissingClassRegistersOneReferentError) {
    AddClass(150, "Target");
    auto* ref = Loose(new OdMetaOnDemand());
    ref->linkname = OdString("Elsewhere");

    // The caller gets the look-up's code, -2003, while the error registered for the same failure
    // carries -2087. Code that handles failures has to keep the two apart.
    EXPECT_EQ(ref->Link(0), -2003);
    EXPECT_EQ(ref->linkState, 0);
    EXPECT_EQ(ref->refHandle, nullptr);
    ASSERT_EQ(dict.GetLinkErrorMgr().GetCount(), 1u);
    const auto* error = dynamic_cast<const OdLinkErrorReferent*>(ErrorAt(0));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetCode(), -2087);
    // The error keeps a copy of the description, which outlives the original.
    ASSERT_NE(error->GetFailedTypeDesc(), nullptr);
    EXPECT_NE(error->GetFailedTypeDesc(), ref);
    ASSERT_NE(error->GetFailedTypeDesc()->AsMetaOnDemand(), nullptr);
    EXPECT_EQ(error->GetFailedTypeDesc()->AsMetaOnDemand()->linkname, OdString("Elsewhere"));
    // Null because the description itself failed. When a member of a class fails, this holds a
    // copy of the member.
    EXPECT_EQ(error->GetFailedMemberDesc(), nullptr);

    // A lookup by class id of an unknown class fails the same way.
    auto* byId = Loose(new OdMetaOnDemand());
    byId->LinkOdReg = OdClassId(999, 1);
    // Each failed description adds its own error, which brings the count to 2.
    EXPECT_EQ(byId->Link(0), -2003);
    EXPECT_EQ(byId->linkState, 0);
    EXPECT_EQ(dict.GetLinkErrorMgr().GetCount(), 2u);
}

TEST_F(DescLinkTest, TwoBasesMarkTheClass) {
    OdMetaClass* a = AddClass(150, "A");
    OdMetaClass* b = AddClass(151, "B");
    OdMetaClass* c = AddClass(152, "C");
    Derive(c, a);
    Derive(c, b);
    EXPECT_EQ(c->Link(0), 0);
    // The mask 0x70 picks out the inheritance bits of classattr. Two bases without a common one
    // set 0x20 and nothing else.
    EXPECT_EQ(c->classattr & 0x70, 0x20);
    EXPECT_EQ(c->linkState, 1);
    OdInherit* rel = nullptr;
    // Positions count from 0, so 1 is the second relation, the one to B.
    ASSERT_EQ(c->GetInherit(rel, 1, OdSTART), 0);
    EXPECT_EQ(rel->linkedType, b->handle);
    EXPECT_EQ(rel->LinkOdReg, OdClassId(151, 1));

    // One base adds nothing.
    OdMetaClass* d = AddClass(153, "D");
    Derive(d, a);
    EXPECT_EQ(d->Link(0), 0);
    EXPECT_EQ(d->classattr & 0x70, 0);
}

TEST_F(DescLinkTest, DiamondIsMarkedRepeatedOnlyThroughVirtualRelations) {
    struct Case {
        uint32_t innerAttr;
        uint16_t expected;
    };
    // The attribute 0x10 on the two inner relations is the virtual case and gives 0x70, which is
    // 0x10, 0x20 and 0x40 together. With plain relations D4 reaches D1 twice as well, yet gets
    // just the 0x20 of two bases.
    const Case cases[] = {{0x10, 0x70}, {0, 0x20}};
    uint16_t number = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.innerAttr);
        // Both cases share one dictionary, so names and ids must differ: the first case uses 150
        // to 153 with the tag 150, the second 154 to 157 with the tag 154.
        const std::string tag = std::to_string(number);
        OdMetaClass* d1 = AddClass(number++, ("D1_" + tag).c_str());
        OdMetaClass* d2 = AddClass(number++, ("D2_" + tag).c_str());
        OdMetaClass* d3 = AddClass(number++, ("D3_" + tag).c_str());
        OdMetaClass* d4 = AddClass(number++, ("D4_" + tag).c_str());
        Derive(d2, d1, c.innerAttr);
        Derive(d3, d1, c.innerAttr);
        Derive(d4, d2);
        Derive(d4, d3);
        // Linked from the top down, so each class comes after its bases.
        for (OdMetaClass* cls : {d1, d2, d3, d4}) ASSERT_EQ(cls->Link(0), 0);
        EXPECT_EQ(d4->classattr & 0x70, c.expected);
        // D2 has a single base, so it shows just the bit of its own relation: 0x10 in the first
        // case, 0 in the second.
        EXPECT_EQ(d2->classattr & 0x70, c.innerAttr);
    }
}

TEST_F(DescLinkTest, MissingBaseRegistersInheritErrorAndUnlinksDerivedClasses) {
    OdMetaClass* base = AddClass(150, "Base");
    OdMetaClass* derived = AddClass(151, "Derived");
    // The derived class is marked linked by hand and entered with its base, which gives the base's
    // failing Link a linked class to reset.
    derived->linkState = 1;
    base->AddDerived(derived->handle);
    auto* rel = new OdInherit();
    rel->classname = OdString("Gone");
    ASSERT_EQ(base->AppendInherit(rel), 0);

    EXPECT_EQ(base->Link(0), -2003);
    EXPECT_EQ(base->linkState, 0);
    EXPECT_EQ(derived->linkState, 0);
    ASSERT_EQ(dict.GetLinkErrorMgr().GetCount(), 1u);
    const auto* error = dynamic_cast<const OdLinkErrorInherit*>(ErrorAt(0));
    ASSERT_NE(error, nullptr);
    // A missing base is registered as -2088 with a copy of the relation. A missing type of a
    // reference or member is -2087.
    EXPECT_EQ(error->GetCode(), -2088);
    ASSERT_NE(error->GetFailedInheritDesc(), nullptr);
    EXPECT_NE(error->GetFailedInheritDesc(), rel);
    EXPECT_EQ(error->GetFailedInheritDesc()->classname, OdString("Gone"));
    EXPECT_EQ(rel->linkedType, nullptr);  // a failing relation changes nothing
}

TEST_F(DescLinkTest, MembersLinkToTheirTypesAndFailuresNameTheMember) {
    OdMetaClass* part = AddClass(150, "Part");
    OdMetaClass* local = AddClass(151, "Local", false);
    OdMetaClass* owner = AddClass(152, "Owner");
    auto* good = Member<OdPersClassMember>(owner, "Part");
    good->accmeth = 1;
    auto* notStored = Member<OdPersClassMember>(owner, "Nothing");
    // This modifier makes the class pass over the member when linking, so its name, which no class
    // has, does no harm. It stays in state 3, that of a new member.
    notStored->modifier = 4;

    EXPECT_EQ(owner->Link(0), 0);
    EXPECT_EQ(good->linkState, 1);
    EXPECT_EQ(good->linkedType, part->handle);
    EXPECT_EQ(good->LinkOdReg, OdClassId(150, 1));
    EXPECT_EQ(notStored->linkState, 3);  // never linked

    // A persistent-class member naming a non-persistent class: SetLinkedType fails.
    auto* wrong = Member<OdPersClassMember>(nullptr, "Local");
    wrong->dictBinding = &dict;
    // The look-up does find Local, but a class of this kind cannot be bound to the member. Hence
    // -2084 and not the -2003 of a missing name.
    EXPECT_EQ(wrong->Link(0), -2084);
    EXPECT_EQ(wrong->linkState, 0);
    EXPECT_EQ(wrong->linkedType, nullptr);
    (void)local;

    // A class whose member names nothing: -2087 with the member, class unlinked.
    OdMetaClass* broken = AddClass(153, "Broken");
    auto* missing = Member<OdOnDemandMember>(broken, "Nowhere");
    EXPECT_EQ(broken->Link(0), -2003);
    EXPECT_EQ(broken->linkState, 0);
    // One error in all: the refused kind above registered none, so position 0 belongs to the class
    // Broken.
    ASSERT_EQ(dict.GetLinkErrorMgr().GetCount(), 1u);
    const auto* error = dynamic_cast<const OdLinkErrorReferent*>(ErrorAt(0));
    ASSERT_NE(error, nullptr);
    ASSERT_NE(error->GetFailedTypeDesc(), nullptr);
    // For a member the failed description is the class that holds it, compared by name here, and
    // the member is reported beside it as a copy.
    EXPECT_EQ(error->GetFailedTypeDesc()->GetTypeName(), broken->GetTypeName());
    ASSERT_NE(error->GetFailedMemberDesc(), nullptr);
    EXPECT_NE(error->GetFailedMemberDesc(), missing);
    EXPECT_EQ(error->GetFailedMemberDesc()->linkname, OdString("Nowhere"));
}

TEST_F(DescLinkTest, FreshMemberIsLeftAloneByUpdateModeAndNotPrepared) {
    auto* fresh = Member<OdTypeMember>(nullptr, "");
    fresh->dictBinding = &dict;
    // State 3 is where a new member starts. Update mode leaves it there, and Prepare refuses it
    // with -2006 because it was not linked.
    ASSERT_EQ(fresh->linkState, 3);
    EXPECT_EQ(fresh->Link(1), 0);
    EXPECT_EQ(fresh->linkState, 3);
    EXPECT_EQ(fresh->Prepare(), -2006);

    // A member whose last link failed is checked again by update mode.
    OdMetaClass* part = AddClass(150, "Part");
    auto* failed = Member<OdPersClassMember>(nullptr, "Part");
    failed->dictBinding = &dict;
    // State 0 stands for an earlier failed link. The target now exists and is marked linked, so
    // update mode clears the failure and takes the member back to 3, not to 1.
    failed->linkState = 0;
    part->linkState = 1;
    EXPECT_EQ(failed->Link(1), 0);
    EXPECT_EQ(failed->linkState, 3);
    EXPECT_EQ(failed->linkError, 0);
}

TEST_F(DescLinkTest, NoLinkSetLinksWithoutLookUp) {
    dict.SetClassList(nullptr);  // any look-up would fail
    auto* set = Loose(new OdMetaPersClassSet());
    set->linkname = OdString("__OdNoLink");
    EXPECT_EQ(set->Link(0), 0);
    // The reserved name ends the link before any look-up. State 5 tells this apart from 1, where
    // an element class was bound.
    EXPECT_EQ(set->linkState, 5);
    EXPECT_EQ(dict.GetLinkErrorMgr().GetCount(), 0u);

    auto* values = Loose(new OdMetaTypeSet());
    values->linkname = OdString("__OdNoLink");
    EXPECT_EQ(values->Link(0), 0);
}

TEST_F(DescLinkTest, EveryKindWithoutDictionaryIsRefused) {
    std::vector<OdMetaType*> kinds{new OdMetaPersClass(),  new OdMetaNonPersClass(),
                                   new OdMetaOnDemand(),   new OdMetaPersClassSet(),
                                   new OdMetaTypeSet(),    new OdMetaContainerSet(),
                                   new OdMetaBasicType(),  new OdMetaPersContainer()};
    // These descriptions are made outside Loose, which would give them a dictionary, so the loop
    // has to forget each one itself.
    for (OdMetaType* desc : kinds) {
        SCOPED_TRACE(desc->GetClassIdentifier().GetLocalClassId().GetClass());
        EXPECT_EQ(desc->Link(0), -2012);
        EXPECT_EQ(desc->linkState, 0);
        desc->Forget();
    }
    auto* rel = new OdInherit();
    rel->classname = OdString("A");
    EXPECT_EQ(rel->Link(0), -2012);
    rel->Forget();
    auto* m = new OdOnDemandMember();
    EXPECT_EQ(m->Link(0), -2012);
    m->Forget();
}

TEST_F(DescLinkTest, BasicTypeLinksToStateOne) {
    auto* basic = Loose(new OdMetaBasicType());
    EXPECT_EQ(basic->Link(0), 0);
    EXPECT_EQ(basic->linkState, 1);
}

TEST_F(DescLinkTest, UpdateModeMatchesTheStoredDescription) {
    OdMetaClass* stored = AddClass(150, "Stored");
    // The look-up by class id finds this very description, so it matches itself and ends in state
    // 3 with no error.
    EXPECT_EQ(stored->Link(1), 0);
    EXPECT_EQ(stored->linkState, 3);
    EXPECT_EQ(stored->linkErrors, 0);
    EXPECT_EQ(stored->Link(1), 0);  // matched already: nothing to do

    // A newly registered description of the same class id is another object: -2081.
    auto* fresh = Loose(new OdMetaPersClass());
    fresh->descid = OdClassId(150, 1);
    fresh->typeName = OdString("Stored");
    EXPECT_EQ(fresh->Link(1), 0);
    // The mismatch does not come back as the result: Link answers 0 and leaves -2081 in
    // linkErrors. A caller that looks at the result alone would miss it.
    EXPECT_EQ(fresh->linkErrors, -2081);
    EXPECT_EQ(fresh->handle, stored->handle);
    // This handle is the stored class's own, so it is taken out before the destructor forgets the
    // description.
    fresh->handle = nullptr;

    // Nothing stored under that id: the look-up's failure, unlinked.
    auto* unknown = Loose(new OdMetaPersClass());
    unknown->descid = OdClassId(160, 1);
    unknown->typeName = OdString("Unknown");
    EXPECT_EQ(unknown->Link(1), -2003);
    EXPECT_EQ(unknown->linkState, 0);
}

TEST_F(DescLinkTest, UpdateModeRelationChecksItsBinding) {
    OdMetaClass* a = AddClass(150, "A");
    OdMetaClass* b = AddClass(151, "B");
    auto* rel = new OdInherit();
    rel->dictBinding = &dict;
    rel->classname = OdString("A");
    EXPECT_EQ(rel->Link(0), 0);
    EXPECT_EQ(rel->linkedType, a->handle);
    rel->Unlink();
    // Update mode does not bind: with the handle cleared by Unlink it answers -2082 although the
    // name A could be found. The handle of B fails the same way, as it does not fit the name, and
    // the handle of A passes.
    EXPECT_EQ(rel->Link(1), -2082);
    rel->linkedType = b->handle;
    EXPECT_EQ(rel->Link(1), -2082);
    rel->linkedType = a->handle;
    EXPECT_EQ(rel->Link(1), 0);
    EXPECT_EQ(a->linkState, 3);

    auto* empty = new OdInherit();
    empty->dictBinding = &dict;
    // With neither a name nor a class id there is nothing to look up, which counts as success and
    // leaves the relation unbound.
    EXPECT_EQ(empty->Link(0), 0);
    EXPECT_EQ(empty->linkedType, nullptr);
    // Neither relation was appended to a class, so the test gives them up itself.
    rel->Forget();
    empty->Forget();
}

TEST_F(DescLinkTest, SetsAndContainersBindTheirElements) {
    OdMetaClass* item = AddClass(150, "Item");
    AddClass(151, "Local", false);
    auto* basic = new OdMetaBasicType();
    basic->descid = OdClassId(152, 1);
    basic->typeName = OdString("Amount");
    basic->dictBinding = &dict;
    // Added to the list and not made with Loose, since the set of values below has to find it by
    // name.
    ASSERT_EQ(list.AddDesc(basic), 0);

    auto* items = Loose(new OdMetaPersClassSet());
    items->linkname = OdString("Item");
    EXPECT_EQ(items->Link(0), 0);
    EXPECT_EQ(items->elementHandle, item->handle);
    EXPECT_EQ(items->LinkOdReg, OdClassId(150, 1));
    EXPECT_EQ(items->linkState, 1);

    // Only the set's element kind is accepted.
    auto* wrongKind = Loose(new OdMetaPersClassSet());
    wrongKind->linkname = OdString("Local");
    // Local exists but is not persistent. The set refuses it with -2084 and keeps no handle.
    EXPECT_EQ(wrongKind->Link(0), -2084);
    EXPECT_EQ(wrongKind->linkState, 0);
    EXPECT_EQ(wrongKind->elementHandle, nullptr);

    auto* values = Loose(new OdMetaTypeSet());
    values->linkname = OdString("Amount");
    // The element is bound as in the other sets, but the state stays 5 and not 1, so the state
    // does not tell whether a set of values has an element handle.
    EXPECT_EQ(values->Link(0), 0);
    EXPECT_EQ(values->elementHandle, basic->handle);
    EXPECT_EQ(values->linkState, 5);  // a set of values stays linked-with-nothing

    auto* plain = Loose(new OdMetaTypeSet());  // a set of a plain type id links nothing
    EXPECT_EQ(plain->Link(0), 0);
    EXPECT_EQ(plain->linkState, 5);

    auto* box = new OdMetaPersContainer();
    box->descid = OdClassId(153, 1);
    box->typeName = OdString("Box");
    box->dictBinding = &dict;
    box->linkname = OdString("Item");
    // The container plays two parts: it binds its own element, Item, and it is itself the element
    // that the set of containers looks up, for which it must be in the list.
    ASSERT_EQ(list.AddDesc(box), 0);
    EXPECT_EQ(box->Link(0), 0);
    EXPECT_EQ(box->elementHandle, item->handle);
    EXPECT_EQ(box->LinkOdReg, OdClassId(150, 1));
    EXPECT_EQ(box->linkState, 1);

    auto* boxes = Loose(new OdMetaContainerSet());
    boxes->linkname = OdString("Box");
    EXPECT_EQ(boxes->Link(0), 0);
    EXPECT_EQ(boxes->elementHandle, box->handle);
    // The set is bound to the container, 153, and not to the container's element, 150.
    EXPECT_EQ(boxes->LinkOdReg, OdClassId(153, 1));

    // A set of containers naming nothing registers no link error.
    const size_t before = dict.GetLinkErrorMgr().GetCount();
    // The count is compared with the one taken just before, so errors registered earlier in this
    // test do not matter. A lazy reference in the same position would have added one.
    auto* lost = Loose(new OdMetaContainerSet());
    lost->linkname = OdString("NoBox");
    EXPECT_EQ(lost->Link(0), -2003);
    EXPECT_EQ(lost->linkState, 0);
    EXPECT_EQ(dict.GetLinkErrorMgr().GetCount(), before);
}

TEST_F(DescLinkTest, UpdateModeLazyReferenceNeedsABoundTarget) {
    AddClass(150, "Target");
    auto* stored = new OdMetaOnDemand();
    stored->descid = OdClassId(160, 1);
    stored->typeName = OdString("RefToTarget");
    stored->linkname = OdString("Target");
    stored->dictBinding = &dict;
    ASSERT_EQ(list.AddDesc(stored), 0);
    // Target is in the list under the right name, but this reference was never linked with mode 0.
    // Update mode does not make up for that by looking up the name.
    EXPECT_EQ(stored->Link(1), -2003);  // no bound target
    EXPECT_EQ(stored->linkState, 0);
}

TEST_F(DescLinkTest, HandleLinksAndPreparesOnFirstUse) {
    OdMetaClass* base = AddClass(150, "Base");
    OdMetaClass* derived = AddClass(151, "Derived");
    Derive(derived, base);
    int err = 0;
    // Nothing in this test calls Link or Prepare: asking the handle for the class does both.
    EXPECT_EQ(base->handle->GetClassPtr(err, 3), base);
    EXPECT_EQ(derived->handle->GetClassPtr(err, 3), derived);
    EXPECT_EQ(err, 0);
    // State 2 is one step past the 1 that Link alone leaves, so the class was prepared too.
    EXPECT_EQ(derived->linkState, 2);
    OdInherit* rel = nullptr;
    ASSERT_EQ(derived->GetInherit(rel, 0, OdSTART), 0);
    // Linking through the handle also bound the relation, which Derive had given just a name.
    EXPECT_EQ(rel->linkedType, base->handle);
    EXPECT_EQ(dict.GetRunningMode() & OdRUNMODE_LINKING, 0u);
}

}  // namespace
