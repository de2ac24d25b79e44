// The kernel's own persistent classes: their rows in the kernel's factory table, member offsets
// and create functions, and the footprint list of a transfer.
#include <odcore/odfootprint.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odmeta.h>
#include <odcore/odstatictab.h>

#include <odbasics/odvarray.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// The byte offset of a field of an object made by the row's create function.
template <class T, class F>
int32_t Measured(const T* object, const F& field) {
    // T has to be the complete class. An inherited field such as ole.size is then measured from
    // the start of the whole OdOLEStorage object, which is the offset the class's function must
    // answer for a base's member as well.
    return static_cast<int32_t>(reinterpret_cast<const char*>(&field) -
                                reinterpret_cast<const char*>(object));
}

// The row's create function gets null for each argument. A non-null result belongs to the caller,
// who holds its one link and gives it back with Forget.
OdObject* Create(const OdFactoryTab* row) {
    OdPtr2SurrTuple* tuple = nullptr;
    return row->create(nullptr, nullptr, tuple, nullptr);
}

}  // namespace

// The expected list and the factory table are walked in step, so a row that is missing, added or
// out of place shows as a wrong class id at the first position that differs.
TEST(KernelFactory, EveryRowIsFilledInTableOrderWithItsClassSize) {
    struct Case {
        uint16_t classNumber;
        const OdClassIdentifier* identity;
        size_t size;
    };
    // The order counts as much as the contents: the class numbers fall from 99 to 60, with gaps. A
    // new kernel class needs its entry here at the same place as its row in the table.
    const Case cases[] = {
        {99, &OdPersistentFootPrint::ClassIdentifier, sizeof(OdPersistentFootPrint)},
        {98, &OdCluster::ClassIdentifier, sizeof(OdCluster)},
        {95, &OdStorage::ClassIdentifier, sizeof(OdStorage)},
        {93, &OdOLEStorage::ClassIdentifier, sizeof(OdOLEStorage)},
        {89, &OdRight::ClassIdentifier, sizeof(OdRight)},
        {86, &OdClassRight::ClassIdentifier, sizeof(OdClassRight)},
        {85, &OdAttributeRight::ClassIdentifier, sizeof(OdAttributeRight)},
        {79, &OdUser::ClassIdentifier, sizeof(OdUser)},
        {75, &OdIndividual::ClassIdentifier, sizeof(OdIndividual)},
        {73, &OdGroup::ClassIdentifier, sizeof(OdGroup)},
        {69, &OdPersistentProperty::ClassIdentifier, sizeof(OdPersistentProperty)},
        {66, &OdPersistentLock::ClassIdentifier, sizeof(OdPersistentLock)},
        {64, &OdCheckOutProperty::ClassIdentifier, sizeof(OdCheckOutProperty)},
        {62, &OdDeletedProperty::ClassIdentifier, sizeof(OdDeletedProperty)},
        {60, &OdPersistentWorkspace::ClassIdentifier, sizeof(OdPersistentWorkspace)},
    };
    const OdFactoryTab* row = OdKernelFactoryTab;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classNumber);
        // A table shorter than the list would reach its end row here. The assertion stops the test
        // before the next line calls through the null identifier.
        ASSERT_NE(row->classIdentifier, nullptr);
        // The second part of a kernel class id is 0, unlike the 1 the application classes of these
        // tests carry.
        EXPECT_EQ(row->classIdentifier->GetLocalClassId(), OdClassId(c.classNumber, 0));
        EXPECT_TRUE(*row->classIdentifier == *c.identity);
        EXPECT_NE(row->create, nullptr);
        EXPECT_NE(row->memberOffset, nullptr);
        EXPECT_EQ(row->objectSize, c.size);
        // All fifteen rows leave both functions null, so whoever reads the table has to allow for
        // that.
        EXPECT_EQ(row->cast, nullptr);
        EXPECT_EQ(row->destroy, nullptr);
        ++row;
    }
    // After fifteen steps the row pointer stands on the end row. Its null identifier is what a
    // loop without a count stops at, as the loop of the next test does.
    EXPECT_EQ(row->classIdentifier, nullptr) << "the end row follows the fifteen classes";
    EXPECT_EQ(OdRegisterKernelClasses(), 0) << "a second registration changes nothing";
}

// Goes through the table up to its end row and calls each create function twice, because two
// objects are needed to see that the identity is shared and not made per object.
TEST(KernelFactory, CreateFunctionsMakeTheirClassOnceAndThePropertyBaseNever) {
    for (const OdFactoryTab* row = OdKernelFactoryTab; row->classIdentifier; ++row) {
        const uint16_t number = row->classIdentifier->GetLocalClassId().GetClass();
        SCOPED_TRACE(number);
        OdObject* first = Create(row);
        // Class 69 is the property base. Its row has a create function like the others, but that
        // function answers null each time, so the checks below, which use the object, must be
        // skipped.
        if (number == 69) {
            EXPECT_EQ(first, nullptr);
            EXPECT_EQ(Create(row), nullptr);
            continue;
        }
        ASSERT_NE(first, nullptr);
        OdObject* second = Create(row);
        ASSERT_NE(second, nullptr);
        // First the identity is compared by value with the row's, then by address between the two
        // objects: equal values alone would not show that both answer the same identity object.
        EXPECT_TRUE(first->GetClassIdentifier() == *row->classIdentifier);
        EXPECT_EQ(&first->GetClassIdentifier(), &second->GetClassIdentifier())
            << "every object of a class answers the same identity";
        // A new object starts with one link, so a single Forget for each of the two objects
        // balances the two calls of Create.
        EXPECT_EQ(first->GetLinkCount(), 1);
        first->Forget();
        second->Forget();
    }
}

// The expected offsets are measured on real objects and not written as numbers, so the test holds
// for whatever layout the build gives these classes.
TEST(KernelFactory, OffsetsAnswerOwnMembersAndAskTheBaseForInheritedOnes) {
    OdPtr2SurrTuple* tuple = nullptr;
    OdOLEStorage ole(nullptr, nullptr, tuple);
    OdIndividual individual(nullptr, nullptr, tuple);
    OdCheckOutProperty checkOut(nullptr, nullptr, tuple);
    OdPersistentLock lock(nullptr, nullptr, tuple);
    OdAttributeRight attribute(nullptr, nullptr, tuple);
    OdPersistentFootPrint footPrint(nullptr, nullptr, tuple);
    struct Case {
        const char* what;
        OdMemberOffsetFn function;
        // The identity says whose numbering the member number belongs to. Member 0 is the clusters
        // when OdStorage is asked for, but the object when OdPersistentProperty is.
        const OdClassIdentifier* asked;
        int member;
        int32_t expected;
    };
    // An identity that is neither the class nor one of its bases gets 0, as the footprint asked
    // about OdCluster does, so 0 alone does not tell a caller that it found a member. The deleted
    // property is measured on the lock object, which relies on both classes placing the property's
    // object at the same offset.
    const Case cases[] = {
        {"OLE storage, storage's size", &OdOLEStorage::OdOffsets, &OdStorage::ClassIdentifier, 1,
         Measured(&ole, ole.size)},
        {"OLE storage, own identity", &OdOLEStorage::OdOffsets, &OdOLEStorage::ClassIdentifier, 1,
         0},
        {"OLE storage, storage's clusters", &OdOLEStorage::OdOffsets, &OdStorage::ClassIdentifier,
         0, Measured(&ole, ole.cluster)},
        {"individual, password", &OdIndividual::OdOffsets, &OdIndividual::ClassIdentifier, 0,
         Measured(&individual, individual.password)},
        {"individual, user's real name", &OdIndividual::OdOffsets, &OdUser::ClassIdentifier, 2,
         Measured(&individual, individual.realName)},
        {"check-out, lock pointer", &OdCheckOutProperty::OdOffsets,
         &OdCheckOutProperty::ClassIdentifier, 2, Measured(&checkOut, checkOut.pPersLock)},
        {"check-out, property's object", &OdCheckOutProperty::OdOffsets,
         &OdPersistentProperty::ClassIdentifier, 0, Measured(&checkOut, checkOut.obj)},
        {"lock, depth", &OdPersistentLock::OdOffsets, &OdPersistentLock::ClassIdentifier, 5,
         Measured(&lock, lock.depth)},
        {"lock, origin", &OdPersistentLock::OdOffsets, &OdPersistentLock::ClassIdentifier, 4,
         Measured(&lock, lock.origin)},
        {"deleted property, property's object", &OdDeletedProperty::OdOffsets,
         &OdPersistentProperty::ClassIdentifier, 0, Measured(&lock, lock.obj)},
        {"attribute right, to", &OdAttributeRight::OdOffsets,
         &OdAttributeRight::ClassIdentifier, 4, Measured(&attribute, attribute.to)},
        {"attribute right, right's user", &OdAttributeRight::OdOffsets, &OdRight::ClassIdentifier,
         2, Measured(&attribute, attribute.pUser)},
        {"footprint, new reference", &OdPersistentFootPrint::OdOffsets,
         &OdPersistentFootPrint::ClassIdentifier, 0, Measured(&footPrint, footPrint.newRef)},
        {"footprint, another identity", &OdPersistentFootPrint::OdOffsets,
         &OdCluster::ClassIdentifier, 0, 0},
        {"lock, an unrelated identity", &OdPersistentLock::OdOffsets, &OdUser::ClassIdentifier, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.function(c.asked, 0, c.member, nullptr), c.expected);
    }
    // Distinct members never share an offset.
    EXPECT_NE(OdPersistentLock::OdOffsets(&OdPersistentLock::ClassIdentifier, 0, 2, nullptr),
              OdPersistentLock::OdOffsets(&OdPersistentLock::ClassIdentifier, 0, 3, nullptr));
}

TEST(KernelClasses, PropertyWordBitsAndConstructors) {
    // The word 3 has both bits set: 1 for the persistent lock and 2 for the check-out. Clearing
    // the lock leaves 2, and the check-out getter answers the bit itself, 2, not 1.
    OdProperties word(3);
    EXPECT_EQ(static_cast<unsigned short>(word), 3);
    word.UnsetPersistentLock();
    EXPECT_EQ(static_cast<unsigned short>(word), 2);
    EXPECT_EQ(word.GetCheckOutProperty(), 2);
    EXPECT_EQ(word.GetPersistentLock(), 0);
    word.SetPersistentLock();
    EXPECT_EQ(word.GetPersistentLock(), 1);

    const OdRef object(OdObjId(0, 77), 0, OdClassId(160, 1));
    // This constructor takes no origin and no depth: the origin becomes the locked object itself
    // and the depth 0.
    OdPersistentLock five(object, 0x1014, OdString("ann"), 12,
                          OdString("client"));
    EXPECT_TRUE(five.origin == five.obj);
    EXPECT_EQ(five.depth, 0);
    EXPECT_EQ(five.userId, 12);

    OdCheckOutProperty none(object, OdDateTime(), OdString("ann"), nullptr);
    // Preset to a real lock, so that the null found afterwards must have been written by
    // GetPersLock. A property without a lock reports success and clears the caller's pointer.
    OdPersistentLock* handedOut = &five;
    EXPECT_EQ(none.GetPersLock(handedOut), 0);
    EXPECT_EQ(handedOut, nullptr);
    EXPECT_EQ(none.UngetPersLock(), 0);

    // The link count goes 1 here, 2 once the property holds the lock, 3 after GetPersLock, 2 after
    // Forget, and 1 when the inner block ends and the property is destroyed.
    auto* held = new OdPersistentLock(object, 0x1014, OdString("ann"), 12, OdString("c"));
    {
        OdCheckOutProperty property(object, OdDateTime(), OdString("ann"), held);
        EXPECT_EQ(held->GetLinkCount(), 2) << "the property holds one use of its lock";
        OdPersistentLock* got = nullptr;
        EXPECT_EQ(property.GetPersLock(got), 0);
        EXPECT_EQ(got, held);
        EXPECT_EQ(held->GetLinkCount(), 3);
        // GetPersLock added a use for its caller. Without giving it back the count after the block
        // would be 2.
        got->Forget();
    }
    EXPECT_EQ(held->GetLinkCount(), 1) << "the property gave its use back";
    held->Forget();
}

// ---- footprint lists ----

TEST(FootPrintList, FindReturnsTheFirstMatchAndLeavesThePositionAloneWhenMissing) {
    OdFootPrintList list;
    // 99 is no position the list could answer in this test, so finding it unchanged shows that a
    // failed Find wrote nothing.
    uint32_t position = 99;
    const OdRef a(OdObjId(0, 1), 0, OdClassId(160, 1));
    const OdRef b(OdObjId(0, 2), 0, OdClassId(160, 1));
    EXPECT_EQ(list.Find(a, &position), ODVA_ERR_INDEX) << "an empty list";
    EXPECT_EQ(position, 99u);

    const OdRef newA1(OdObjId(0, 10), 1, OdClassId(160, 1));
    const OdRef newA2(OdObjId(0, 11), 1, OdClassId(160, 1));
    ASSERT_EQ(list.Append(OdFootPrint(b, OdRef())), 0);
    ASSERT_EQ(list.Append(OdFootPrint(a, newA1)), 0);
    // A second footprint of the same old reference is accepted. The list is now b, a, a, so the
    // first match for a is at position 1.
    ASSERT_EQ(list.Append(OdFootPrint(a, newA2)), 0);
    EXPECT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.Find(a, &position), 0);
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(list.Find(a, nullptr), 0);
    OdFootPrint found;
    ASSERT_EQ(list.Get(a, found), 0);
    EXPECT_TRUE(found.newRef == newA1) << "the first of two footprints of one reference";
    // Get takes a reference or a position. With three footprints the last position is 2, so 3 is
    // the first one refused.
    EXPECT_EQ(list.Get(3u, found), ODVA_ERR_INDEX);
    const OdRef otherDatabase(OdObjId(0, 1), 2, OdClassId(160, 1));
    EXPECT_EQ(list.Find(otherDatabase, &position), ODVA_ERR_INDEX)
        << "the database number is part of the reference";
    // Still the 1 of the successful Find above: the failed one left it alone.
    EXPECT_EQ(position, 1u);
}

// Footprint i stands at position i - 1 and leads from object i to object 1000 + i. Looking up
// object 137 must therefore give 1137, and position 199 must hold object 200.
TEST(FootPrintList, ManyFootprintsKeepTheirOrder) {
    OdFootPrintList list;
    for (uint32_t i = 1; i <= 200; ++i)
        ASSERT_EQ(list.Append(OdFootPrint(OdRef(OdObjId(0, i), 0, OdClassId(160, 1)),
                                          OdRef(OdObjId(0, 1000 + i), 0, OdClassId(160, 1)))),
                  0);
    OdFootPrint footPrint;
    ASSERT_EQ(list.Get(OdRef(OdObjId(0, 137), 0, OdClassId(160, 1)), footPrint), 0);
    EXPECT_EQ(footPrint.newRef.GetObjId().GetLow(), 1137u);
    ASSERT_EQ(list.Get(199u, footPrint), 0);
    EXPECT_EQ(footPrint.oldRef.GetObjId().GetLow(), 200u);
}
