// Further classes for the tests of class types, result descriptions and forms, built into a
// dictionary in memory beside nothing else:
//   A        a1..a5 long                       B  derived from A: b0, b1, b2 long
//   Left     leftOnly long                     Right  rightOnly long
//   Item     derived from Left and Right (in that order): plain long
//   Garage   location lazy -> Address, keeper -> Address (pointer), gauge embedded Gauge,
//            gauges set of embedded Gauge ("GaugeCSet"), counts long[3], refs set of lazy
//            references to Address ("AddressOnDemandHSet"), tags set of shorts ("OdShortLSet")
//   Address  street string (persistent)        Gauge  reading long (not persistent)
//   Reading  value double (not persistent)
//   "d_Bag < d_Ref < d_Object > >"  a persistent container of Address (set type 2)
#pragma once

#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odmeta.h>

#include <odtypes/odtypeentry.h>

#include <memory>
#include <new>

#include "oqltestdict.h"

namespace oqltest {

// A generic persistent container description: root base class, no members of its own.
class ContainerDescFactory : public OdMetaTypeFactory {
public:
    // The name goes to the base factory, while element and setType are only stored here and reach
    // the description when Create runs.
    ContainerDescFactory(const OdClassId& id, const char* name, const char* element,
                         int32_t setType)
        : OdMetaTypeFactory(id, OdString(name)), element(element), setType(setType) {}

protected:
    OdMetaType* Create(OdClassDict* dict) override {
        // The non-throwing new turns a failed allocation into a null return, so Create reports it
        // through its result and not through an exception.
        auto* box = new (std::nothrow) OdMetaPersContainer();
        if (!box) return nullptr;
        box->classtype = 1;
        // The element class is given by its name, here "Address", so this step needs no
        // description of it yet.
        box->linkname = element;
        box->_SetType = setType;
        // The root base is made from the factory member below, against the same dictionary the
        // description is being built for.
        box->AppendInherit(object.Make(dict));
        // AssignAll comes last, once the element name, set type and base are in place. With a null
        // dictionary it is skipped and the description is still returned.
        if (dict) box->AssignAll(dict);
        return box;
    }

private:
    OdInheritFactory object{1, OdString("OdObject")};
    OdString element;
    int32_t setType;
};

// The arrays below hold plain pointers to sibling members, and the class factories in turn take
// those arrays. The object must therefore stay where it was built and outlive the use of list.
// Members are initialised in declaration order: bases and members first, then the arrays, the
// classes and the list.
struct ExtraFactories {
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory aBase{1, OdString("A")};
    OdInheritFactory left{1, OdString("Left")};
    OdInheritFactory right{1, OdString("Right")};
    OdInheritFactory* objectBase[1] = {&object};
    // B reaches A by name through this base entry, not through a pointer to aClass.
    OdInheritFactory* bBases[1] = {&aBase};
    // The order of the two entries is the order of Item's bases, Left before Right. itemClass
    // passes 2 as the matching count.
    OdInheritFactory* itemBases[2] = {&left, &right};

    // The type argument of a member factory is a char, hence the cast. OdT_STRING and OdT_DOUBLE
    // are cast in the same way below.
    static constexpr char kLong = static_cast<char>(OdT_LONG);
    OdMemberFactory a1{1, 0, 0, kLong, OdString("a1"), 0};
    OdMemberFactory a2{1, 0, 0, kLong, OdString("a2"), 0};
    OdMemberFactory a3{1, 0, 0, kLong, OdString("a3"), 0};
    OdMemberFactory a4{1, 0, 0, kLong, OdString("a4"), 0};
    OdMemberFactory a5{1, 0, 0, kLong, OdString("a5"), 0};
    OdMemberFactory* aMembers[5] = {&a1, &a2, &a3, &a4, &a5};
    OdMemberFactory b0{1, 0, 0, kLong, OdString("b0"), 0};
    OdMemberFactory b1{1, 0, 0, kLong, OdString("b1"), 0};
    OdMemberFactory b2{1, 0, 0, kLong, OdString("b2"), 0};
    OdMemberFactory* bMembers[3] = {&b0, &b1, &b2};
    OdMemberFactory leftOnly{1, 0, 0, kLong, OdString("leftOnly"), 0};
    OdMemberFactory rightOnly{1, 0, 0, kLong, OdString("rightOnly"), 0};
    OdMemberFactory plain{1, 0, 0, kLong, OdString("plain"), 0};
    OdMemberFactory* leftMembers[1] = {&leftOnly};
    OdMemberFactory* rightMembers[1] = {&rightOnly};
    OdMemberFactory* itemMembers[1] = {&plain};

    OdMemberFactory street{1, 0, 0, static_cast<char>(OdT_STRING), OdString("street"), 0};
    OdMemberFactory* addressMembers[1] = {&street};
    OdMemberFactory reading{1, 0, 0, kLong, OdString("reading"), 0};
    OdMemberFactory* gaugeMembers[1] = {&reading};
    OdMemberFactory value{1, 0, 0, static_cast<char>(OdT_DOUBLE), OdString("value"), 0};
    OdMemberFactory* readingMembers[1] = {&value};

    // For members that are not of a basic type, the first string names the type and the second the
    // member. This one must be "AddressOnDemand", the reference type, and not "Address", the class
    // that addressRef is built from.
    OdMemberFactory location{1, 0, 0, OdFACTORY_ONDEMAND, OdString("AddressOnDemand"), 1,
                             OdString("location"), 0};
    OdMemberFactory keeper{1, 0, 0, OdFACTORY_PERS_CLASS, OdString("Address"), 2,
                           OdString("keeper"), 0};
    OdMemberFactory gauge{1, 0, 0, OdFACTORY_NONPERS_CLASS, OdString("Gauge"), 1,
                          OdString("gauge"), 0};
    // A container member names the set description, so this text has to equal the last argument of
    // gaugeSet. The same holds for refs with refSet and for tags with shortSet.
    OdMemberFactory gauges{1, 0, 0, OdFACTORY_CONTAINER, OdString("GaugeCSet"), 1,
                           OdString("gauges"), 0};
    // The last argument is the array length: 3 gives counts[0] to counts[2], while the plain
    // members pass 0.
    OdMemberFactory counts{1, 0, 0, kLong, OdString("counts"), 3};
    OdMemberFactory refs{1, 0, 0, OdFACTORY_CONTAINER, OdString("AddressOnDemandHSet"), 1,
                         OdString("refs"), 0};
    OdMemberFactory tags{1, 0, 0, OdFACTORY_CONTAINER, OdString("OdShortLSet"), 1,
                         OdString("tags"), 0};
    // The order here is the order in which the form tests expect Garage's columns. The length 7 is
    // repeated by hand in garageClass.
    OdMemberFactory* garageMembers[7] = {&location, &keeper, &gauge, &gauges,
                                         &counts,   &refs,   &tags};

    // Each array is preceded by its count: 1 base in objectBase, then 5 members in aMembers. The
    // counts are separate arguments, so a member added to an array needs its count raised here
    // too. The ids run from 400 to 413, one for each entry of the list.
    OdClassFactory aClass{OdClassId(400, 1), OdFACTORY_PERS_CLASS, 1, OdString("A"), 0, 1,
                          objectBase, 5, aMembers, 0, nullptr};
    OdClassFactory bClass{OdClassId(401, 1), OdFACTORY_PERS_CLASS, 1, OdString("B"), 0, 1,
                          bBases, 3, bMembers, 0, nullptr};
    OdClassFactory leftClass{OdClassId(402, 1), OdFACTORY_PERS_CLASS, 1, OdString("Left"), 0, 1,
                             objectBase, 1, leftMembers, 0, nullptr};
    OdClassFactory rightClass{OdClassId(403, 1), OdFACTORY_PERS_CLASS, 1, OdString("Right"), 0,
                              1, objectBase, 1, rightMembers, 0, nullptr};
    OdClassFactory itemClass{OdClassId(404, 1), OdFACTORY_PERS_CLASS, 1, OdString("Item"), 0, 2,
                             itemBases, 1, itemMembers, 0, nullptr};
    OdClassFactory addressClass{OdClassId(405, 1), OdFACTORY_PERS_CLASS, 1, OdString("Address"),
                                0, 1, objectBase, 1, addressMembers, 0, nullptr};
    OdMetaOnDemandFactory addressRef{OdClassId(406, 1), OdString("Address")};
    // Gauge is not persistent and has no root base: its base count is 0 and the base array null.
    // Reading is built the same way.
    OdClassFactory gaugeClass{OdClassId(407, 1), OdFACTORY_NONPERS_CLASS, 1, OdString("Gauge"),
                              0, 0, nullptr, 1, gaugeMembers, 0, nullptr};
    // The element's kind and class name come first, the set's own name last.
    OdMetaSetFactory gaugeSet{OdClassId(408, 1), OdCSET, OdDIRECT, OdFACTORY_NONPERS_CLASS,
                              OdString("Gauge"), OdString("GaugeCSet")};
    OdMetaSetFactory refSet{OdClassId(409, 1), OdHSET, OdDIRECT, OdFACTORY_ONDEMAND,
                            OdString("Address"), OdString("AddressOnDemandHSet")};
    // An element of a basic type is given by its type id alone, so this form has no separate kind
    // argument such as OdFACTORY_ONDEMAND.
    OdMetaSetFactory shortSet{OdClassId(410, 1), OdLSET, static_cast<char>(OdT_SHORT),
                              OdString("short"), OdString("OdShortLSet")};
    OdClassFactory garageClass{OdClassId(411, 1), OdFACTORY_PERS_CLASS, 1, OdString("Garage"), 0,
                               1, objectBase, 7, garageMembers, 0, nullptr};
    OdClassFactory readingClass{OdClassId(412, 1), OdFACTORY_NONPERS_CLASS, 1,
                                OdString("Reading"), 0, 0, nullptr, 1, readingMembers, 0,
                                nullptr};
    // The name is plain text that lookups must match with its spaces.
    ContainerDescFactory bagOfRefs{OdClassId(413, 1), "d_Bag < d_Ref < d_Object > >", "Address",
                                   2};
    // No length is passed to OdBuildMemoryDictionary, so the null pointer ends the list: 14
    // factories and the terminator make 15. A new factory has to go before the null, with the
    // array size raised by one.
    OdMetaTypeFactory* list[15] = {&aClass,     &bClass,     &leftClass,  &rightClass,
                                   &itemClass,  &addressClass, &addressRef, &gaugeClass,
                                   &gaugeSet,   &refSet,     &shortSet,   &garageClass,
                                   &readingClass, &bagOfRefs, nullptr};
};

// The kernel fixture with the dictionary of these classes in memory.
class ExtraDictFixture : public KernelFixture {
protected:
    void TearDown() override {
        // Members are destroyed only after TearDown, so without this reset the dictionary would
        // outlive what the base fixture takes down.
        extra.reset();
        KernelFixture::TearDown();
    }
    // The fixture keeps ownership, and the returned pointer is good until the next call or
    // TearDown. A second call replaces the dictionary.
    OdClassDict* ExtraDict() {
        extra = std::make_unique<OdClassDict>();
        // EXPECT is used because the ASSERT macros need a function returning void. After a failed
        // build the test is marked as failed, but the pointer is still returned.
        EXPECT_EQ(OdBuildMemoryDictionary(*extra, extraFactories.list), 0);
        return extra.get();
    }

    ExtraFactories extraFactories;
    std::unique_ptr<OdClassDict> extra;
};

}  // namespace oqltest
