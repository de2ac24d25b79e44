// Generic objects of classes without compiled code, on a dictionary built in memory: their
// layout, making them by type name, members of every kind read and written by name, copying and
// assignment, destruction (the sanitizer checks nothing leaks), cycles released by ForgetCycle,
// and errors by name.
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odgeneric.h>
#include <odcore/odgenericwalkers.h>
#include <odcore/odmember.h>
#include <odcore/odmemberaccessor.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odondset.h>
#include <odcore/odset.h>
#include <odcore/odtypename.h>

#include <odtypes/odtypeentry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "../kerneltest.h"

namespace {

// Point (embedded): x 2 bytes, y 4 bytes, owner a lazy reference to a Node.
// Node (persistent): every kind of member. Base and Derived both declare "shared".
class GenericClasses {
public:
    // The array ends with a null pointer: 11 factories fill the 12 slots. It holds addresses of
    // this object's own members, so it is usable as long as the object lives, and a copy's array
    // would still point into the original.
    OdMetaTypeFactory* const* List() { return list; }

private:
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* objectBase[1] = {&object};
    OdInheritFactory base{0, OdString("Base")};
    OdInheritFactory* derivedBase[1] = {&base};

    // The last argument is the array length: it is 0 for a single value such as x and 3 for
    // scores, which the tests use as three 32-bit integers.
    OdMemberFactory x{1, 0, 0, static_cast<char>(OdT_SHORT), OdString("x"), 0};
    OdMemberFactory y{1, 0, 0, static_cast<char>(OdT_LONG), OdString("y"), 0};
    // The type is given by name. "NodeOnDemand" is the reference that nodeRef describes for the
    // class Node, so the two strings have to stay in step.
    OdMemberFactory owner{1, 0, 0, OdFACTORY_ONDEMAND, OdString("NodeOnDemand"), 1,
                          OdString("owner"), 0};
    OdMemberFactory* pointMembers[3] = {&x, &y, &owner};

    OdMemberFactory id{1, 0, 0, static_cast<char>(OdT_LONG), OdString("id"), 0};
    OdMemberFactory name{1, 0, 0, static_cast<char>(OdT_STRING), OdString("name"), 0};
    OdMemberFactory scores{1, 0, 0, static_cast<char>(OdT_LONG), OdString("scores"), 3};
    OdMemberFactory next{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Node"), 2, OdString("next"), 0};
    OdMemberFactory origin{1, 0, 0, OdFACTORY_NONPERS_CLASS, OdString("Point"), 1,
                           OdString("origin"), 0};
    OdMemberFactory values{1, 0, 0, OdFACTORY_CONTAINER, OdString("LongCSet"), 1,
                           OdString("values"), 0};
    OdMemberFactory partner{1, 0, 0, OdFACTORY_ONDEMAND, OdString("NodeOnDemand"), 1,
                            OdString("partner"), 0};
    OdMemberFactory children{1, 0, 0, OdFACTORY_CONTAINER, OdString("NodeIndirectLSet"), 1,
                             OdString("children"), 0};
    // The array order is the member order of the class. The count 8 is given separately in
    // nodeFactory, so adding a member means changing the array size, the list and that count
    // together.
    OdMemberFactory* nodeMembers[8] = {&id, &name, &scores, &next,
                                       &origin, &values, &partner, &children};

    // The base declares "shared" as a long and Derived declares it again as a short, so the type
    // code alone tells a test which of the two an accessor has selected.
    OdMemberFactory shared{1, 0, 0, static_cast<char>(OdT_LONG), OdString("shared"), 0};
    OdMemberFactory baseOnly{1, 0, 0, static_cast<char>(OdT_LONG), OdString("baseOnly"), 0};
    OdMemberFactory* baseMembers[2] = {&shared, &baseOnly};
    OdMemberFactory sharedAgain{1, 0, 0, static_cast<char>(OdT_SHORT), OdString("shared"), 0};
    OdMemberFactory* derivedMembers[1] = {&sharedAgain};

    // The number before a member array is its length, here 3 for pointMembers. Point has no base
    // classes, hence the 0 and the null base array; the persistent classes give 1 and objectBase
    // or derivedBase.
    OdClassFactory pointFactory{OdClassId(160, 0), 2, 1, OdString("Point"), 0, 0, nullptr,
                                3, pointMembers, 0, nullptr};
    // The class ids 160 to 170 are fixed here and the tests compare against them: 161 for the
    // reference to Node, 164 for Node itself, 165 for its set. Renumbering a factory breaks those
    // checks.
    OdMetaOnDemandFactory nodeRef{OdClassId(161, 0), OdString("Node")};
    OdMetaSetFactory longs{OdClassId(162, 0), OdCSET, static_cast<char>(OdT_LONG),
                           OdString("long"), OdString("LongCSet")};
    OdMetaSetFactory doubles{OdClassId(163, 0), OdCSET, static_cast<char>(OdT_DOUBLE),
                             OdString("double"), OdString("DoubleCSet")};
    OdClassFactory nodeFactory{OdClassId(164, 0), 4, 1, OdString("Node"), 0, 1, objectBase,
                               8, nodeMembers, 0, nullptr};
    // The set's own name, "NodeIndirectLSet", is what the member children refers to. It is an
    // indirect set: it holds counted pointers to nodes, whereas labelSet keeps its elements in
    // place.
    OdMetaSetFactory nodes{OdClassId(165, 0), OdLSET, OdINDIRECT, OdFACTORY_PERS_CLASS,
                           OdString("Node"), OdString("NodeIndirectLSet")};
    OdClassFactory baseFactory{OdClassId(166, 0), 4, 1, OdString("Base"), 0, 1, objectBase,
                               2, baseMembers, 0, nullptr};
    OdClassFactory derivedFactory{OdClassId(167, 0), 4, 1, OdString("Derived"), 0, 1,
                                  derivedBase, 1, derivedMembers, 0, nullptr};
    // Label (embedded): a string; Shape (persistent): a set of labels held in place.
    OdMemberFactory text{1, 0, 0, static_cast<char>(OdT_STRING), OdString("text"), 0};
    OdMemberFactory* labelMembers[1] = {&text};
    OdClassFactory labelFactory{OdClassId(168, 0), 2, 1, OdString("Label"), 0, 0, nullptr,
                                1, labelMembers, 0, nullptr};
    OdMetaSetFactory labelSet{OdClassId(169, 0), OdCSET, OdDIRECT, OdFACTORY_NONPERS_CLASS,
                              OdString("Label"), OdString("LabelCSet")};
    OdMemberFactory labels{1, 0, 0, OdFACTORY_CONTAINER, OdString("LabelCSet"), 1,
                           OdString("labels"), 0};
    OdMemberFactory* shapeMembers[1] = {&labels};
    OdClassFactory shapeFactory{OdClassId(170, 0), 4, 1, OdString("Shape"), 0, 1, objectBase,
                                1, shapeMembers, 0, nullptr};
    // The list is not in dependency order: Point comes before the reference it uses, and that
    // reference before Node. SetUp requires the build to succeed all the same, so names must be
    // resolved independently of the order here.
    OdMetaTypeFactory* list[12] = {&pointFactory, &nodeRef,      &longs,        &doubles,
                                   &nodeFactory,  &nodes,        &baseFactory,  &derivedFactory,
                                   &labelFactory, &labelSet,     &shapeFactory, nullptr};
};

// Each test gets a new dictionary built from its own set of factories, so descriptions that a test
// adds or alters do not reach the next one. Objects made by a test have to be released in its
// body, before TearDown drops the dictionary.
class GenericTest : public KernelTest {
protected:
    // The asserts are fatal, and googletest skips the test body after a fatal failure in SetUp.
    // The tests can therefore use dict, node and point without checking them again.
    void SetUp() override {
        KernelTest::SetUp();
        dict = std::make_unique<OdClassDict>();
        ASSERT_EQ(OdBuildMemoryDictionary(*dict, classes.List()), 0);
        ASSERT_EQ(dict->AllowsGenericAccess(), 1);
        node = GetMetaPersClass(dict.get(), OdString("Node"));
        point = GetMetaNonPersClass(dict.get(), OdString("Point"));
        ASSERT_NE(node, nullptr);
        ASSERT_NE(point, nullptr);
    }
    void TearDown() override {
        // The dictionary goes first, while what the base fixture set up still exists: the reverse
        // of the order in SetUp.
        dict.reset();
        KernelTest::TearDown();
    }

    // The caller owns the one hold the new object starts with and gives it back with Forget. The
    // check is an EXPECT because the fatal form cannot be used in a function that returns a value;
    // callers assert on the result themselves.
    OdObject* MakeNode() {
        OdObject* made = OdObject::Make(dict.get(), OdString("Node"));
        EXPECT_NE(made, nullptr);
        return made;
    }
    // The address of a member of an object (the accessor's own check is off).
    template <typename T>
    T* At(OdObject* object, const char* member) {
        // T is not compared with the member's type, so the caller must name the matching one, for
        // example int32_t for an OdT_LONG. A member that is not found records a failure and yields
        // null, since a failing _Get leaves its output alone.
        OdMemberAccessor access(object, OdString(member));
        void* address = nullptr;
        EXPECT_EQ(access._Get(&address, OdACCESSOR_ANY_TYPE), 0) << member;
        return static_cast<T*>(address);
    }
    // Sets from's member "next" to to, which adds one to the link count of to; the caller keeps
    // its own hold. A failing assert leaves this helper but not the test that called it.
    void Link(OdObject* from, OdObject* to) {
        OdMemberAccessor next(from, OdString("next"));
        ASSERT_EQ(next.Set(to, OdNO_ONDEMAND), 0);
    }

    GenericClasses classes;
    std::unique_ptr<OdClassDict> dict;
    // Looked up in dict and not owned here, so both pointers are of use only until TearDown resets
    // the dictionary.
    OdMetaPersClass* node = nullptr;
    OdMetaNonPersClass* point = nullptr;
};

// Computes a member's offset without an object: the accessor is aimed at a made-up base address
// and the base is subtracted from the result. For Point's y it gets 0x1004 - 0x1000 = 4. Nothing
// is read through the address. An unknown member gives -1.
long OffsetOf(OdMetaClass* cls, const char* member) {
    OdMemberAccessor access(cls, OdString(member));
    if (!access.GetMemberDesc()) return -1;
    void* address = nullptr;
    // The base must not be null, because an accessor without an object answers with an error and
    // no address.
    access.Of(reinterpret_cast<void*>(0x1000));
    access._Get(&address, OdACCESSOR_ANY_TYPE);
    return static_cast<long>(reinterpret_cast<char*>(address) - reinterpret_cast<char*>(0x1000));
}

TEST(CanonicPaddingTest, RoundsUpToAMultipleOfFour) {
    // Each pair is a size and the bytes to add to it, not the rounded size: 5 needs 3 to reach 8,
    // 6 needs 2, and a multiple of four needs none.
    const int cases[][2] = {{0, 0}, {4, 0}, {8, 0}, {5, 3}, {7, 1}, {6, 2}, {1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(CanonicPadding(c[0]), c[1]);
    }
}

TEST_F(GenericTest, MembersArePlacedAtMultiplesOfFourWithTheGenericSizes) {
    // x takes 2 bytes, but y must start at a multiple of four, so bytes 2 and 3 are padding. y
    // fills 4 to 7, which puts owner at 8 and makes the whole value 8 bytes plus one generic
    // reference.
    EXPECT_EQ(OffsetOf(point, "x"), 0);
    EXPECT_EQ(OffsetOf(point, "y"), 4);
    EXPECT_EQ(OffsetOf(point, "owner"), 8);
    EXPECT_EQ(point->memSize, 8 + sizeof(OdCanonicOnDemand));

    OdMetaType* values = GetMetaType(dict.get(), OdString("LongCSet"));
    ASSERT_NE(values, nullptr);
    // With no compiled LongCSet, the member is laid out with the size of the generic set class. A
    // change to the size of that class moves the members placed after such a set.
    EXPECT_EQ(values->memSize, sizeof(OdCanonicCSet));
    // This lookup goes by element class and set type rather than by the set's own name, and finds
    // the description listed as "NodeIndirectLSet".
    OdMetaPersClassSet* children = GetMetaPersClassSet(dict.get(), OdString("Node"), OdLSET);
    ASSERT_NE(children, nullptr);
    EXPECT_EQ(children->memSize, sizeof(OdCanonicObjectSet));

    // A class in link state 1 or 4 places its next member at its size so far, rounded up.
    OdMetaNonPersClass probe;
    probe.linkState = 1;
    probe.memSize = 0;
    EXPECT_EQ(CanonicMemberOffset(&probe), 0);
    // 6 bytes so far plus 2 of padding puts the next member at 8.
    probe.memSize = 6;
    EXPECT_EQ(CanonicMemberOffset(&probe), 8);
    // The size is still 6, so the -1 comes from the link state alone: in state 2 no offset is
    // given for a further member.
    probe.linkState = 2;
    EXPECT_EQ(CanonicMemberOffset(&probe), -1);
    EXPECT_EQ(CanonicMemberOffset(nullptr), -1);
}

TEST_F(GenericTest, AnObjectMadeByTypeNameHoldsEveryKindOfMember) {
    OdObject* a = MakeNode();
    OdObject* b = MakeNode();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // There is no compiled Node, so the factory must have made the generic class. Its members live
    // in a separate data block whose size is the description's memSize.
    auto* generic = dynamic_cast<OdCanonicObject*>(a);
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->GetDataSize(), node->memSize);
    // Member offsets count from the data block, not from the C++ object, so the base address has
    // to be the block.
    EXPECT_EQ(a->GetBaseAddress(), generic->GetData());
    EXPECT_EQ(a->GetClassIdentifier().GetLocalClassId(), OdClassId(164, 0));
    EXPECT_EQ(a->GetMetaType(), node);

    // Basic values, checked by type code.
    OdMemberAccessor id(a, OdString("id"));
    void* address = nullptr;
    // Asking with the exact type code passes the check; ErrorsByNameAndKind shows the refusal for
    // other codes.
    ASSERT_EQ(id._Get(&address, static_cast<char>(OdT_LONG)), 0);
    *static_cast<int32_t*>(address) = 42;
    EXPECT_EQ(*At<int32_t>(a, "id"), 42);
    EXPECT_EQ(id.GetTypeId(), static_cast<char>(OdT_LONG));
    *At<OdString>(a, "name") = "a node with a name long enough to live on the heap";
    // For an array member the accessor gives the address of the first element, and the rest follow
    // one after the other.
    int32_t* scores = At<int32_t>(a, "scores");
    for (int i = 0; i < 3; ++i) scores[i] = 10 * (i + 1);

    // A pointer to another object, counted.
    Link(a, b);
    // One hold from making b and one from a's pointer.
    EXPECT_EQ(b->GetLinkCount(), 2);
    OdObject* read = nullptr;
    // Reading the pointer takes no hold for the reader: b is still at 2 here, which is why the
    // append below brings it to 3 and not 4.
    EXPECT_EQ(OdMemberAccessor(a, OdString("next")).Get(read), 0);
    EXPECT_EQ(read, b);

    // An embedded object through an inner accessor.
    OdMemberAccessor inner;
    // The inner accessor is aimed at the Point lying inside a, with Point as its class. Its index
    // operator then selects a member of that Point, so the -7 is written into a's own data block.
    ASSERT_EQ(OdMemberAccessor(a, OdString("origin")).Get(inner), 0);
    EXPECT_EQ(inner.GetClassDesc(), point);
    ASSERT_EQ(inner[OdString("y")]._Get(&address, static_cast<char>(OdT_LONG)), 0);
    *static_cast<int32_t*>(address) = -7;
    OdOnDemand owner;
    // Reading a reference that was never set succeeds; the emptiness shows in IsValid and not in
    // the return code.
    EXPECT_EQ(inner[OdString("owner")].Get(owner), 0);
    EXPECT_FALSE(owner.IsValid());

    // A value set of basic values and a set of persistent objects.
    OdSet* values = nullptr;
    // The result points at the set inside a rather than at a copy, so what is appended here
    // belongs to a and is freed with it.
    ASSERT_EQ(OdMemberAccessor(a, OdString("values")).Get(values), 0);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->GetElemSize(), 4);
    // baseAppend takes the address of a value and copies as many bytes as the element size, 4
    // here, so passing the loop variable is enough.
    for (int32_t v : {3, 1, 4}) ASSERT_EQ(values->baseAppend(&v), 0);
    EXPECT_EQ(values->GetNum(), 3u);
    OdObjectSet* children = nullptr;
    ASSERT_EQ(OdMemberAccessor(a, OdString("children")).Get(children), 0);
    ASSERT_NE(children, nullptr);
    EXPECT_EQ(children->GetClassIdentifier().GetLocalClassId(), OdClassId(165, 0));
    ASSERT_EQ(children->Append(b), 0);
    // One hold each from the maker, from next and from the set.
    EXPECT_EQ(b->GetLinkCount(), 3);

    // A lazy reference.
    OdOnDemand partner;
    EXPECT_EQ(OdMemberAccessor(a, OdString("partner")).Get(partner), 0);

    // Destroying the object releases what its members hold: b keeps only its own count.
    EXPECT_EQ(a->Forget(), 0);
    EXPECT_EQ(b->GetLinkCount(), 1);
    EXPECT_EQ(b->Forget(), 0);
}

TEST_F(GenericTest, AnObjectWithoutDatabaseOrIdentityStillTakesItsValuesDown) {
    OdObject* target = MakeNode();
    ASSERT_NE(target, nullptr);
    OdPtr2SurrTuple* tuple = nullptr;
    // The object is made with the description alone: no dictionary and no identity. Its database
    // is then null and both halves of its id are 0, yet its members can still be reached by name.
    auto* bare = static_cast<OdCanonicObject*>(CanonicMakeObject(node, nullptr, nullptr, tuple,
                                                                 nullptr));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetBase(), nullptr);
    EXPECT_EQ(bare->GetObjId().GetLow(), 0u);
    EXPECT_EQ(bare->GetObjId().GetHigh(), 0u);
    *At<OdString>(bare, "name") = "a name long enough to need memory of its own, freed with it";
    Link(bare, target);
    OdSet* values = nullptr;
    ASSERT_EQ(OdMemberAccessor(bare, OdString("values")).Get(values), 0);
    for (int32_t v : {1, 2, 3}) ASSERT_EQ(values->baseAppend(&v), 0);
    ASSERT_EQ(target->GetLinkCount(), 2);
    delete bare;  // the pointer's hold goes back, the string and the set are freed
    EXPECT_EQ(target->GetLinkCount(), 1);
    EXPECT_EQ(target->Forget(), 0);
}

TEST_F(GenericTest, ErrorsByNameAndKind) {
    OdObject* a = MakeNode();
    ASSERT_NE(a, nullptr);
    // A marker that is neither null nor a real address, so a failing call that wrote null into the
    // output would be noticed.
    void* address = reinterpret_cast<void*>(0x1);
    struct Case {
        const char* member;
        char code;
        int result;
    };
    const Case cases[] = {
        {"nowhere", static_cast<char>(OdT_LONG), OdERR_ACCESSOR_NO_MEMBER},
        {"id", static_cast<char>(OdT_SHORT), OdERR_ACCESSOR_WRONG_KIND},
        {"name", static_cast<char>(OdT_LONG), OdERR_ACCESSOR_WRONG_KIND},
        {"next", static_cast<char>(OdT_LONG), OdERR_ACCESSOR_WRONG_KIND},
        {"id", OdACCESSOR_ANY_TYPE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        OdMemberAccessor access(a, OdString(c.member));
        // Taken anew for each row, because a row that succeeds replaces the marker with a real
        // address.
        void* before = address;
        EXPECT_EQ(access._Get(&address, c.code), c.result);
        if (c.result != 0) {
            EXPECT_EQ(address, before);  // left untouched
        }
    }
    OdObject* object = nullptr;
    OdObjectSet* objects = nullptr;
    OdSet* set = nullptr;
    OdOnDemand ref;
    OdMemberAccessor id(a, OdString("id"));
    // id is a plain long, so each overload of Get that wants a pointer, a set, a reference or an
    // embedded object has to refuse it, and so does Set.
    EXPECT_EQ(id.Get(object), OdERR_ACCESSOR_WRONG_KIND);
    EXPECT_EQ(id.Get(objects), OdERR_ACCESSOR_WRONG_KIND);
    EXPECT_EQ(id.Get(set), OdERR_ACCESSOR_WRONG_KIND);
    EXPECT_EQ(id.Get(ref), OdERR_ACCESSOR_WRONG_KIND);
    EXPECT_EQ(id.Set(a, OdNO_ONDEMAND), OdERR_ACCESSOR_WRONG_KIND);
    OdMemberAccessor inner;
    EXPECT_EQ(id.Get(inner), OdERR_ACCESSOR_WRONG_KIND);
    EXPECT_EQ(OdMemberAccessor(a, OdString("partner")).Get(objects), OdERR_ACCESSOR_WRONG_KIND);
    // A Base is no Node: the pointer member does not take it.
    OdObject* other = OdObject::Make(dict.get(), OdString("Base"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(OdMemberAccessor(a, OdString("next")).Set(other, OdNO_ONDEMAND),
              OdERR_ACCESSOR_WRONG_KIND);
    EXPECT_EQ(other->Forget(), 0);

    // On a class alone: no object for a selected member, no member otherwise.
    OdMemberAccessor classOnly(node, OdString("id"));
    EXPECT_EQ(classOnly._Get(&address, OdACCESSOR_ANY_TYPE), OdERR_ACCESSOR_NO_OBJECT);
    EXPECT_EQ(classOnly.Get(object), OdERR_ACCESSOR_NO_OBJECT);
    OdMemberAccessor none(node, OdString("nowhere"));
    EXPECT_EQ(none.Get(object), OdERR_ACCESSOR_NO_MEMBER);
    // Both things are missing here, the member and the object. Get reports the member in this
    // case, while Set reports the object.
    EXPECT_EQ(none.Set(a, OdNO_ONDEMAND), OdERR_ACCESSOR_NO_OBJECT);  // the object comes first
    EXPECT_EQ(a->Forget(), 0);
}

TEST_F(GenericTest, ADerivedMemberHidesTheBaseMemberOfItsName) {
    OdMetaPersClass* derived = GetMetaPersClass(dict.get(), OdString("Derived"));
    OdMetaPersClass* base = GetMetaPersClass(dict.get(), OdString("Base"));
    ASSERT_NE(derived, nullptr);
    ASSERT_NE(base, nullptr);
    OdMemberAccessor byName(derived, OdString("shared"));
    ASSERT_NE(byName.GetMemberDesc(), nullptr);
    EXPECT_EQ(byName.GetTypeId(), static_cast<char>(OdT_SHORT));  // Derived's own
    OdMember* baseShared = nullptr;
    // Fetches the first of Base's own members, which is "shared" by the order of baseMembers.
    ASSERT_EQ(base->GetMember(baseShared, 0, OdSTART), 0);
    // Selecting by description instead of by name gets past the hiding: the base's long is reached
    // through the derived class.
    OdMemberAccessor byDesc(derived, baseShared);
    EXPECT_EQ(byDesc.GetMemberDesc(), baseShared);
    EXPECT_EQ(byDesc.GetTypeId(), static_cast<char>(OdT_LONG));
    // The supposed base comes first and the derived class second; the second check shows that
    // swapping them matters.
    EXPECT_TRUE(OdMemberAccessor::IsBaseClass(base, derived));
    EXPECT_FALSE(OdMemberAccessor::IsBaseClass(derived, base));

    // Stepping through the layout: inherited entries first.
    OdMemberAccessor walk(derived, 0ul);
    OdString name;
    EXPECT_EQ(walk.GetMemberName(name), OdString("shared"));
    EXPECT_EQ((++walk).GetMemberName(name), OdString("baseOnly"));
    // The postfix form returns an accessor left at entry 1 while walk itself goes on to 2.
    OdMemberAccessor before = walk++;
    EXPECT_EQ(before.GetMemberName(name), OdString("baseOnly"));
    EXPECT_EQ(walk.GetTypeId(), static_cast<char>(OdT_SHORT));
    EXPECT_EQ((++walk).GetMemberDesc(), nullptr);  // past the end
    EXPECT_EQ((++walk).GetMemberDesc(), nullptr);  // stays null
    // Reset goes back to entry 0, also from a position past the end. Stepping back from there
    // leaves the layout and gives null.
    walk.Reset();
    EXPECT_EQ((--walk).GetMemberDesc(), nullptr);
    // 0 + 2 lands on Derived's short, and the step of -1 below goes back to entry 1.
    walk.Reset().Next(2);
    EXPECT_EQ(walk.GetTypeId(), static_cast<char>(OdT_SHORT));
    EXPECT_EQ(walk.Next(-1).GetMemberName(name), OdString("baseOnly"));
    OdMemberAccessor atBaseOnly = walk--;
    EXPECT_EQ(atBaseOnly.GetMemberName(name), OdString("baseOnly"));
    EXPECT_EQ(walk.GetMemberName(name), OdString("shared"));
    EXPECT_EQ(walk.GetTypeId(), static_cast<char>(OdT_LONG));  // the base's
    EXPECT_EQ(GetMemberPos(derived, OdString("baseOnly")), -1);  // inherited: not searched
    // The position counts Derived's own members, so "shared" is at 0 here although it is entry 2
    // of the full layout.
    EXPECT_EQ(GetMemberPos(derived, OdString("shared")), 0);
}

TEST_F(GenericTest, AssignmentSharesPointersAndCopiesValues) {
    OdObject* a = MakeNode();
    OdObject* b = MakeNode();
    OdObject* target = MakeNode();
    ASSERT_TRUE(a && b && target);
    *At<int32_t>(a, "id") = 5;
    *At<OdString>(a, "name") = "copied through the description, not by compiled code";
    // The last element is the one set, so the check further down fails if less than the whole
    // array is copied.
    At<int32_t>(a, "scores")[2] = 99;
    Link(a, target);
    OdSet* values = nullptr;
    ASSERT_EQ(OdMemberAccessor(a, OdString("values")).Get(values), 0);
    for (int32_t v : {7, 8}) ASSERT_EQ(values->baseAppend(&v), 0);
    ASSERT_EQ(target->GetLinkCount(), 2);

    // The destination comes before the source. The 1 is the number of objects to assign.
    ASSERT_EQ(CanonicAssignment(dict.get(), node, b, a, 1, 0), 0);
    EXPECT_EQ(*At<int32_t>(b, "id"), 5);
    EXPECT_EQ(*At<OdString>(b, "name"), *At<OdString>(a, "name"));
    // The texts are equal but the buffers differ. If they were shared, a and b would both free the
    // same memory when they are taken down.
    EXPECT_NE(At<OdString>(b, "name")->StrGet(), At<OdString>(a, "name")->StrGet());
    EXPECT_EQ(At<int32_t>(b, "scores")[2], 99);
    OdObject* next = nullptr;
    ASSERT_EQ(OdMemberAccessor(b, OdString("next")).Get(next), 0);
    EXPECT_EQ(next, target);
    // target is shared and not duplicated, so b's pointer adds a third hold to those of the maker
    // and of a.
    EXPECT_EQ(target->GetLinkCount(), 3);
    OdSet* copied = nullptr;
    ASSERT_EQ(OdMemberAccessor(b, OdString("values")).Get(copied), 0);
    ASSERT_EQ(copied->GetNum(), 2u);
    EXPECT_EQ(*static_cast<int32_t*>(copied->Element(1)), 8);

    // Assigning again changes no count: the pointers are the same already.
    ASSERT_EQ(CanonicAssignment(dict.get(), node, b, a, 1, 0), 0);
    EXPECT_EQ(target->GetLinkCount(), 3);
    // Still 2 and not 4: assigning a set replaces its elements and does not append to them.
    EXPECT_EQ(copied->GetNum(), 2u);

    // Assignment insists on a dictionary, unlike CanonicConstructor and CanonicDestructor, which
    // accept null in the next test.
    EXPECT_EQ(CanonicAssignment(nullptr, node, b, a, 1, 0), OdERR_GENERIC_NULL);
    EXPECT_EQ(CanonicAssignment(dict.get(), nullptr, b, a, 1, 0), OdERR_GENERIC_NO_TYPE);
    // The holds go back one at a time: target falls from 3 to 2 with a and to 1 with b, so its own
    // Forget below returns 0.
    EXPECT_EQ(a->Forget(), 0);
    EXPECT_EQ(b->Forget(), 0);
    EXPECT_EQ(target->Forget(), 0);
}

TEST_F(GenericTest, EmbeddedValuesAreConstructedCopiedFilledAndDestroyed) {
    // Makes a bare Point value without an object around it. The caller owns it and ends it through
    // point->DestroyObject below.
    void* source = CanonicMakeValue(point, dict.get(), nullptr);
    ASSERT_NE(source, nullptr);
    *reinterpret_cast<int16_t*>(source) = 3;
    *reinterpret_cast<int32_t*>(static_cast<char*>(source) + 4) = 1234;

    // The buffer gives the value its storage, zeroed by the trailing parentheses. Its unique_ptr
    // frees bytes only, so the value inside must be taken down by CanonicDestructor first.
    std::unique_ptr<char[]> copy(new char[point->memSize]());
    ASSERT_EQ(CanonicCopyConstructor(dict.get(), point, copy.get(), source, 1, 0), 0);
    EXPECT_EQ(*reinterpret_cast<int16_t*>(copy.get()), 3);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(copy.get() + 4), 1234);

    // One source value into three destinations.
    const size_t size = point->memSize;
    std::unique_ptr<char[]> three(new char[3 * size]());
    // Assignment works on values that already exist, so the three are constructed before anything
    // is assigned to them.
    ASSERT_EQ(CanonicConstructor(dict.get(), point, three.get(), 3), 0);
    // The last argument, 1, keeps the source in place while the destinations advance. With the
    // source stepping along as well, the second and third reads would run past the single value.
    ASSERT_EQ(CanonicAssignment(dict.get(), point, three.get(), source, 3, 1), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The values lie memSize bytes apart with y at 4 in each, so for i = 2 the address is 2 *
        // size + 4.
        EXPECT_EQ(*reinterpret_cast<int32_t*>(three.get() + i * size + 4), 1234);
    }
    EXPECT_EQ(CanonicDestructor(dict.get(), point, three.get(), 3), 0);
    EXPECT_EQ(CanonicDestructor(dict.get(), point, copy.get(), 1), 0);
    // A value made by the maker goes with its description.
    EXPECT_EQ(point->DestroyObject(source), 0);

    // Without a database the process's type manager serves.
    std::unique_ptr<char[]> plain(new char[size]());
    EXPECT_EQ(CanonicConstructor(nullptr, point, plain.get(), 1), 0);
    EXPECT_EQ(CanonicDestructor(nullptr, point, plain.get(), 1), 0);
    // A type of no handled kind.
    OdMetaType* values = GetMetaType(dict.get(), OdString("LongCSet"));
    // A set description is neither an embedded nor a persistent class, so it is refused with an
    // error before plain is touched as a Point.
    EXPECT_EQ(CanonicConstructor(dict.get(), values, plain.get(), 1), OdERR_GENERIC_NULL);
}

TEST_F(GenericTest, ValueSetsOfOtherElementSizesAreNotAssigned) {
    OdMetaTypeSet* longs = GetMetaType(dict.get(), OdString("LongCSet"))->AsMetaTypeSet();
    OdMetaTypeSet* doubles = GetMetaType(dict.get(), OdString("DoubleCSet"))->AsMetaTypeSet();
    ASSERT_TRUE(longs && doubles);
    auto* four = static_cast<OdSet*>(CanonicMakeTypeSet(longs, dict.get(), dict->GetTypeMgr(),
                                                         nullptr));
    auto* eight = static_cast<OdSet*>(CanonicMakeTypeSet(doubles, dict.get(),
                                                          dict->GetTypeMgr(), nullptr));
    ASSERT_TRUE(four && eight);
    int32_t one = 1;
    double half = 0.5;
    ASSERT_EQ(four->baseAppend(&one), 0);
    ASSERT_EQ(eight->baseAppend(&half), 0);
    OdCanonicAssignment walker(dict->GetTypeMgr(), four, eight);
    // The elements are 4 bytes in one set and 8 in the other. Copying by either size would misread
    // or overrun the other, so the walker refuses, and eight keeps its one value of 0.5.
    EXPECT_EQ(walker.HandleTypeSet(four, longs), OdERR_GENERIC_MISMATCH);
    ASSERT_EQ(eight->GetNum(), 1u);
    EXPECT_EQ(*static_cast<double*>(eight->Element(0)), 0.5);
    delete four;
    delete eight;
}

TEST_F(GenericTest, GenericContainersThatCannotBeMadeAreNull) {
    OdMetaTypeSet* longs = GetMetaType(dict.get(), OdString("LongCSet"))->AsMetaTypeSet();
    ASSERT_NE(longs, nullptr);
    EXPECT_EQ(CanonicMakeTypeSet(longs, dict.get(), nullptr, nullptr), nullptr);
    // longs is the dictionary's own description, not a copy, so the code is saved and put back.
    // Otherwise the next check would fail for the wrong reason.
    const uint8_t code = longs->typeId;
    longs->typeId = 120;  // a code the type manager does not know
    EXPECT_EQ(CanonicMakeTypeSet(longs, dict.get(), dict->GetTypeMgr(), nullptr), nullptr);
    longs->typeId = code;
    // The set types used in these tests are 1, 2 and 3. Type 4 has no generic class, so nothing is
    // made; the 1 put back afterwards is OdCSET.
    longs->settype = 4;
    EXPECT_EQ(CanonicMakeTypeSet(longs, dict.get(), dict->GetTypeMgr(), nullptr), nullptr);
    longs->settype = 1;

    OdMetaNonPersClassSet byPointer;
    byPointer.itemaccmeth = 2;
    EXPECT_EQ(CanonicMakeNonPersClassSet(&byPointer, dict.get(), nullptr), nullptr);

    // An object whose block cannot be built is destroyed, not handed out.
    const uint32_t size = node->memSize;
    // A size of 0 leaves no data block to build. The maker returns null instead of an object
    // without members, and the real size is put back below for the dictionary's sake.
    node->memSize = 0;
    OdPtr2SurrTuple* tuple = nullptr;
    EXPECT_EQ(CanonicMakeObject(node, dict.get(), nullptr, tuple, nullptr), nullptr);
    node->memSize = size;
}

TEST_F(GenericTest, ForgetCycleFreesACycleHeldOnceFromOutside) {
    OdObject* a = MakeNode();
    OdObject* b = MakeNode();
    ASSERT_TRUE(a && b);
    Link(a, b);
    Link(b, a);
    // After linking, a and b have 2 links each. This gives up the outside hold on b, leaving 1
    // from a; a keeps 2, one from outside and one from b.
    ASSERT_EQ(b->Forget(), 1);  // b is held by a alone
    ASSERT_EQ(a->GetLinkCount(), 2);
    // A plain Forget would only lower a to 1, and the two would keep each other alive. ForgetCycle
    // finds that the remaining link comes from within the cycle and frees both.
    EXPECT_EQ(a->ForgetCycle(OdNO_ONDEMAND), 0);  // both freed (the sanitizer sees no leak)
}

TEST_F(GenericTest, ForgetCycleFollowsSetsOfPersistentObjects) {
    OdObject* a = MakeNode();
    OdObject* b = MakeNode();
    ASSERT_TRUE(a && b);
    OdObjectSet* children = nullptr;
    ASSERT_EQ(OdMemberAccessor(a, OdString("children")).Get(children), 0);
    ASSERT_EQ(children->Append(b), 0);  // a -> b through the set
    Link(b, a);                         // b -> a through the pointer
    ASSERT_EQ(b->Forget(), 1);
    ASSERT_EQ(a->GetLinkCount(), 2);
    // The way back to a runs through a set and then a pointer, so the cycle is found only if the
    // elements of the set are followed like pointer members.
    EXPECT_EQ(a->ForgetCycle(OdNO_ONDEMAND), 0);
}

TEST_F(GenericTest, SetsOfEmbeddedObjectsAreCopiedAndTakenDownElementByElement) {
    OdMetaPersClass* shape = GetMetaPersClass(dict.get(), OdString("Shape"));
    OdMetaNonPersClass* label = GetMetaNonPersClass(dict.get(), OdString("Label"));
    ASSERT_TRUE(shape && label);
    OdObject* a = OdObject::Make(dict.get(), OdString("Shape"));
    OdObject* b = OdObject::Make(dict.get(), OdString("Shape"));
    ASSERT_TRUE(a && b);
    OdSet* labels = nullptr;
    ASSERT_EQ(OdMemberAccessor(a, OdString("labels")).Get(labels), 0);
    ASSERT_NE(labels, nullptr);
    // The elements are whole Labels held in place, so the element size is that of the class and
    // not that of a pointer.
    EXPECT_EQ(labels->GetElemSize(), label->memSize);
    const char* texts[] = {"the first label, long enough for the heap",
                           "the second label, just as long as the first"};
    for (const char* t : texts) {
        void* element = labels->AppendElement();
        ASSERT_NE(element, nullptr);
        // AppendElement hands out room for an element without building a Label in it. The bytes
        // are cleared and the value constructed before its string can be assigned.
        std::memset(element, 0, label->memSize);
        ASSERT_EQ(CanonicConstructor(dict.get(), label, element, 1), 0);
        // An embedded value carries no description of its own, so the accessor is given the
        // address and the class separately.
        OdMemberAccessor text(element, label, OdString("text"));
        void* address = nullptr;
        ASSERT_EQ(text._Get(&address, static_cast<char>(OdT_STRING)), 0);
        *static_cast<OdString*>(address) = t;
    }
    ASSERT_EQ(CanonicAssignment(dict.get(), shape, b, a, 1, 0), 0);
    OdSet* copied = nullptr;
    ASSERT_EQ(OdMemberAccessor(b, OdString("labels")).Get(copied), 0);
    ASSERT_EQ(copied->GetNum(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        OdMemberAccessor text(copied->Element(i), label, OdString("text"));
        void* address = nullptr;
        ASSERT_EQ(text._Get(&address, static_cast<char>(OdT_STRING)), 0);
        // Both labels must arrive in order, each with its own string. Copying the element bytes
        // alone would leave two sets pointing at the same text.
        EXPECT_EQ(*static_cast<OdString*>(address), OdString(texts[i]));
    }
    // Both objects take their labels down (the sanitizer sees every string freed).
    EXPECT_EQ(a->Forget(), 0);
    EXPECT_EQ(b->Forget(), 0);
}

TEST_F(GenericTest, ForgetCycleFreesNothingHeldFromOutside) {
    OdObject* a = MakeNode();
    OdObject* b = MakeNode();
    ASSERT_TRUE(a && b);
    Link(a, b);
    Link(b, a);
    ASSERT_EQ(a->GetLinkCount(), 2);
    ASSERT_EQ(b->GetLinkCount(), 2);
    // The test still holds both objects. The call gives up its hold on a, but b is held from
    // outside and points to a, so neither may be freed: a goes from 2 to 1 and b stays at 2.
    EXPECT_EQ(a->ForgetCycle(OdNO_ONDEMAND), 1);
    EXPECT_EQ(a->GetLinkCount(), 1);
    EXPECT_EQ(b->GetLinkCount(), 2);
    // The walk marks the objects it visits. The marks must be gone afterwards, or a later walk
    // would take these objects as already seen, and the call on b below depends on that.
    EXPECT_FALSE(a->isVisited());
    EXPECT_FALSE(b->isVisited());
    EXPECT_EQ(b->ForgetCycle(OdDEEP), 0);  // the last outside hold: both go
}

TEST_F(GenericTest, ForgetCycleKeepsWhatIsHeldFromOutside) {
    OdObject* a = MakeNode();
    OdObject* kept = MakeNode();
    ASSERT_TRUE(a && kept);
    Link(a, kept);
    ASSERT_EQ(kept->GetLinkCount(), 2);
    EXPECT_EQ(a->ForgetCycle(OdNO_ONDEMAND), 0);
    EXPECT_EQ(kept->GetLinkCount(), 1);  // lowered by one for the dropped edge
    EXPECT_EQ(kept->ForgetCycle(OdFLAT), 0);  // depth 0 is Forget
}

TEST_F(GenericTest, ForgetCycleRestoresCountsAndMarksOnError) {
    OdObject* a = MakeNode();
    OdObject* b = MakeNode();
    OdObject* c = MakeNode();
    ASSERT_TRUE(a && b && c);
    Link(a, b);
    Link(b, c);
    ASSERT_EQ(b->Forget(), 1);
    ASSERT_EQ(c->Forget(), 1);
    c->SetLinkCount(0);  // an inconsistent network: c is reached with count 0
    // The chain is a to b to c, with c's count falsified. The error turns up only at the far end,
    // after a and b have been worked on, so the counts and marks changed on the way must be
    // undone.
    EXPECT_EQ(a->ForgetCycle(OdNO_ONDEMAND), -2096);
    EXPECT_EQ(a->GetLinkCount(), 1);
    EXPECT_EQ(b->GetLinkCount(), 1);
    EXPECT_EQ(c->GetLinkCount(), 0);
    for (OdObject* object : {a, b, c}) EXPECT_FALSE(object->isVisited());

    EXPECT_EQ(c->ForgetCycle(OdNO_ONDEMAND), -2096);  // the object itself at count 0
    EXPECT_EQ(c->GetLinkCount(), 0);
    EXPECT_EQ(a->ForgetCycle(static_cast<OdDepthMode>(1)), -2002);
    OdObject transient;
    EXPECT_EQ(transient.ForgetCycle(OdNO_ONDEMAND), -2012);

    // Puts the true count back, so that the last call can free the whole chain and nothing is left
    // over.
    c->SetLinkCount(1);
    EXPECT_EQ(a->ForgetCycle(OdNO_ONDEMAND), 0);
}

TEST_F(GenericTest, SetReleasesTheOldTargetThroughForgetCycle) {
    OdObject* a = MakeNode();
    OdObject* b = MakeNode();
    ASSERT_TRUE(a && b);
    OdMemberAccessor next(a, OdString("next"));
    ASSERT_EQ(next.Set(b, OdNO_ONDEMAND), 0);
    ASSERT_EQ(next.Set(b, OdNO_ONDEMAND), 0);  // the same object: nothing changes
    // One hold from the maker and one from the pointer. Setting the same target again neither adds
    // a hold nor drops one.
    EXPECT_EQ(b->GetLinkCount(), 2);
    ASSERT_EQ(b->Forget(), 1);
    ASSERT_EQ(next.Set(nullptr, OdNO_ONDEMAND), 0);  // b freed with the last hold
    // Starts from a non-null marker to show that reading an empty pointer succeeds and writes
    // null, rather than leaving the output alone.
    OdObject* read = reinterpret_cast<OdObject*>(0x1);
    EXPECT_EQ(next.Get(read), 0);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(a->Forget(), 0);
}

TEST_F(GenericTest, SetsAndReferencesByTypeName) {
    const uint32_t before = dict->GetNumDescs();
    // 7 is no set type. The lookup finds nothing for it, but Make falls back to a linked list, as
    // the description it creates shows: its name ends in LSet and its settype is 2.
    EXPECT_EQ(GetMetaPersClassSet(dict.get(), OdString("Base"), static_cast<OdSetType>(7)),
              nullptr);
    OdObjectSet* set = OdObjectSet::Make(dict.get(), OdString("Base"), static_cast<OdSetType>(7));
    ASSERT_NE(set, nullptr);
    OdMetaPersClassSet* made = GetMetaPersClassSet(dict.get(), OdString("Base"), OdLSET);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetTypeName(), OdString("BaseIndirectLSet"));
    EXPECT_EQ(made->settype, 2);
    EXPECT_EQ(made->linkState, 2);
    EXPECT_EQ(dict->GetNumDescs(), before + 1);
    EXPECT_EQ(set->GetSetType(), OdLSET);
    OdObject* element = OdObject::Make(dict.get(), OdString("Base"));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(set->Append(element), 0);
    // The set took a hold of its own when the element was appended, so the element outlives the
    // test's hold.
    EXPECT_EQ(element->Forget(), 1);

    OdObjectSet* again = OdObjectSet::Make(dict.get(), OdString("Base"), OdLSET);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(dict->GetNumDescs(), before + 1);  // the description is reused
    delete again;
    delete set;  // the element goes with the set's hold
    // An unknown class gives null and also leaves no half-made description behind, which the
    // unchanged number confirms.
    EXPECT_EQ(OdObjectSet::Make(dict.get(), OdString("Nothing"), OdLSET), nullptr);
    EXPECT_EQ(dict->GetNumDescs(), before + 1);

    OdSet* longs = OdSet::Make(dict.get(), OdString("Long"), OdCSET);
    ASSERT_NE(longs, nullptr);
    EXPECT_NE(dynamic_cast<OdCanonicCSet*>(longs), nullptr);
    delete longs;
    // Unlike the object set above, a value set does not replace an unusable set type with a list;
    // it returns null.
    EXPECT_EQ(OdSet::Make(dict.get(), OdString("Long"), static_cast<OdSetType>(4)), nullptr);

    OdOnDemand* ref = OdOnDemand::Make(dict.get(), OdString("Node"));
    ASSERT_NE(ref, nullptr);
    // A reference has two ids: 161 is that of the reference type itself and 164 that of the class
    // it refers to.
    EXPECT_EQ(ref->GetClassIdentifier().GetLocalClassId(), OdClassId(161, 0));
    EXPECT_EQ(ref->GetDescIdentifier().GetLocalClassId(), OdClassId(164, 0));
    delete ref;

    EXPECT_EQ(GetClassId(dict.get(), OdString("Node")), OdClassId(164, 0));
    EXPECT_EQ(GetClassId(nullptr, OdString("Node")), OdNoClassId);
    EXPECT_EQ(GetClassId(dict.get(), OdString("Nothing")), OdNoClassId);
    EXPECT_EQ(GetMetaClass(dict.get(), OdString("LongCSet")), nullptr);  // another kind
    OdClassId id(164, 0);
    EXPECT_EQ(GetMetaType(dict.get(), id), node);
    EXPECT_EQ(OdObject::Make(dict.get(), OdString("Point")), nullptr);  // not persistent
}

TEST_F(GenericTest, OnDemandSetsByTypeNameMakeTheMissingDescriptionsOnce) {
    struct Case {
        const char* className;
        OdSetType asked;
        const char* setName;
        int32_t setType;
        uint32_t added;  // descriptions the first Make adds
    };
    const Case cases[] = {
        {"Node", OdHSET, "NodeOnDemandHSet", 3, 1},                          // the reference exists
        {"Base", static_cast<OdSetType>(7), "BaseOnDemandLSet", 2, 2},       // both are made
        {"Derived", OdCSET, "DerivedOnDemandCSet", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setName);
        // Taken inside the loop, because each case leaves its descriptions in the dictionary for
        // the cases after it.
        const uint32_t before = dict->GetNumDescs();
        // Looking up does not create: the description is missing until Make is called.
        EXPECT_EQ(GetMetaOnDemandSet(dict.get(), OdString(c.className), c.asked), nullptr);
        OdOnDemandSet* set = OdOnDemandSet::Make(dict.get(), OdString(c.className), c.asked);
        ASSERT_NE(set, nullptr);
        // Node needs only the set, since nodeRef already describes its reference. Base and Derived
        // have no reference yet, so both the reference and the set are added, which makes 2.
        EXPECT_EQ(dict->GetNumDescs(), before + c.added);
        OdMetaOnDemandSet* made =
            GetMetaOnDemandSet(dict.get(), OdString(c.className), static_cast<OdSetType>(c.setType));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetTypeName(), OdString(c.setName));
        EXPECT_EQ(made->settype, c.setType);
        EXPECT_EQ(made->linkState, 2);
        OdMetaOnDemand* element = GetMetaOnDemand(dict.get(), OdString(c.className));
        ASSERT_NE(element, nullptr);
        // The set must be linked to the very reference description the dictionary returns, not to
        // a second one for the same class.
        EXPECT_EQ(made->GetLinkDesc(), element);
        EXPECT_NE(dynamic_cast<OdCanonicOnDemandSet*>(set), nullptr);
        EXPECT_EQ(set->GetSetType(), static_cast<OdSetType>(c.setType));
        EXPECT_EQ(set->GetAccMethod(), OdDIRECT);
        EXPECT_EQ(set->GetClassIdentifier().GetLocalClassId(), made->descid);

        // A second Make reuses both descriptions.
        OdOnDemandSet* again = OdOnDemandSet::Make(dict.get(), OdString(c.className), c.asked);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(dict->GetNumDescs(), before + c.added);
        delete again;
        delete set;
    }
    EXPECT_EQ(OdOnDemandSet::Make(nullptr, OdString("Node"), OdLSET), nullptr);
    // A class the dictionary does not know: the reference is made, but the set cannot be
    // linked to it and nothing of it is added.
    const uint32_t before = dict->GetNumDescs();
    EXPECT_EQ(OdOnDemandSet::Make(dict.get(), OdString("Nothing"), OdLSET), nullptr);
    EXPECT_EQ(GetMetaOnDemandSet(dict.get(), OdString("Nothing"), OdLSET), nullptr);
    // An upper bound and not an exact number: the reference may stay in the dictionary, but the
    // set must not.
    EXPECT_LE(dict->GetNumDescs(), before + 1);
}

TEST(ClassKindsTest, InternalAndToolClassesByClassId) {
    struct Case {
        uint16_t number;
        bool internal;
        bool tool;
    };
    // The numbers sit on both sides of each change: 54 and 55, 70 and 71, 89 and 90, 65300 and
    // 65301. 71, 80 and 89 are internal, 55, 70, 90 and 65301 are tool classes, and no number is
    // both.
    const Case cases[] = {{54, false, false}, {55, false, true},  {70, false, true},
                          {71, true, false},  {80, true, false},  {89, true, false},
                          {90, false, true},  {100, false, false}, {65300, false, false},
                          {65301, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // The answer depends on the class id alone, so a bare description with just its id set is
        // enough, without a dictionary or the fixture.
        OdMetaPersClass cls;
        cls.SetDescId(OdClassId(c.number, 0));
        EXPECT_EQ(cls.InternalClassDesc(), c.internal);
        EXPECT_EQ(cls.ToolClassDesc(), c.tool);
    }
}

}  // namespace
