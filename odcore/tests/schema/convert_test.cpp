// Records of an older class version converted into the newest one, and the records of empty
// values: members matched by name, array sizes and basic types that change, references checked
// against the class they must point to, and old records that are cut short or damaged.
#include <odcore/odtransres.h>

#include <odtypes/oddate.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <cstring>
#include <string>
#include <vector>

#include "storeformtest.h"

namespace {

// Each test describes two versions of one class, writes a record in the older layout, runs Convert
// and reads the result through the newer description. The helpers work on records of the base
// fixture and leave the position handling to Convert, so a test can hand over a record straight
// after writing it.
class ConvertTest : public StoreFormTest {
protected:
    // A version of a class of the list (a persistent class unless another kind is asked for),
    // linked, to be prepared by the test.
    template <class T = OdMetaPersClass>
    T* NewVersion(uint16_t number, uint16_t version, const char* name) {
        // A class must be in the list with its id, name and dictionary binding before a test adds
        // members and calls Prepare, so these fields are filled before AddDesc.
        auto* cls = new T();
        cls->descid = OdClassId(number, version);
        cls->typeName = OdString(name);
        cls->dictBinding = dict.get();
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
        // function has to return cls.
        EXPECT_EQ(list->AddDesc(cls), 0);
        cls->linkState = 1;
        return cls;
    }
    // The old record (positioned behind its header) converted into a fresh record of newer's
    // layout, positioned behind its header again for reading.
    int Convert(OdMetaClass* newer, OdMetaClass* older, OdPersClassBuffer& old,
                OdPersClassBuffer*& converted) {
        // Writing leaves the position at the end of the data. Going back here lets a caller pass a
        // record that was just stored, and also lets the same old record be converted a second
        // time.
        old.SkipHeader();
        // The out pointer is set before the conversion, so it points at a record even when the
        // returned code is an error.
        converted = &NewRecord();
        // The newer class does the work and fills its own layout; the older description is passed
        // along because only it tells how the old bytes are laid out.
        const int rc = newer->ConvertRecord(&old, converted, older);
        converted->SkipHeader();
        return rc;
    }
    // Writes the memory of cls into a fresh record.
    OdPersClassBuffer& Store(OdMetaClass* cls, ObjectMemory& memory) {
        OdPersClassBuffer& record = NewRecord();
        // A failed store marks the test as failed but still returns the record, so the caller goes
        // on.
        EXPECT_EQ(cls->StoreToBuffer(memory.Base(), &record, 8), 0);
        return record;
    }
    // A record of cls whose member parts hold the given references, written part by part.
    OdPersClassBuffer& RecordOfRefs(OdMetaClass* cls, OdMember* member,
                                    const std::vector<OdRef>& refs) {
        OdPersClassBuffer& record = NewRecord();
        {
            OdClassBuffer parts(record, cls->numVarMembers, cls->fixedDiskSize);
            // For a member of variable length, bufpos is the byte position of its entry in the
            // part table at the front of the record, not the position of the data. SeekPartWrite
            // therefore takes the entry and opens the part that belongs to it.
            EXPECT_EQ(parts.SeekPartWrite(static_cast<uint32_t>(Entry(cls, member)->bufpos)), 0);
            // The references are written one behind the other with no count in front. The number
            // of them is known from the array size in the class, so refs must hold as many as the
            // member has items.
            for (const OdRef& ref : refs) EXPECT_NE(parts.Store(&ref, OdT_REF, 1), 0u);
            parts.SeekEnd();
        }
        return record;
    }
    // Reads back what RecordOfRefs writes. The part carries no count, so the caller passes the
    // array size of the class version whose layout the record has.
    std::vector<OdRef> RefsOf(OdMetaClass* cls, OdMember* member, OdPersClassBuffer& record,
                              uint32_t count) {
        std::vector<OdRef> refs;
        OdClassBuffer parts(record, cls->numVarMembers, cls->fixedDiskSize);
        EXPECT_EQ(parts.SeekPartRead(static_cast<uint32_t>(Entry(cls, member)->bufpos)), 0);
        for (uint32_t i = 0; i < count; ++i) {
            OdRef ref;
            EXPECT_NE(parts.Load(&ref, OdT_REF, 1), 0u);
            refs.push_back(ref);
        }
        return refs;
    }
};

// A value of a basic type in object memory, read and written as a double.
void Put(char* at, char type, double value) {
    // Only OdT_SHORT, OdT_LONG and OdT_DOUBLE may be passed: the default branch writes eight bytes
    // whatever the type is. Take and Width share this assumption, and the three must be extended
    // together.
    switch (type) {
        case OdT_SHORT: *reinterpret_cast<int16_t*>(at) = static_cast<int16_t>(value); break;
        case OdT_LONG: *reinterpret_cast<int32_t*>(at) = static_cast<int32_t>(value); break;
        default: *reinterpret_cast<double*>(at) = value; break;
    }
}
// A double holds every 16-bit and 32-bit integer exactly, so values that pass through Put and Take
// can be compared with == without a tolerance.
double Take(const char* at, char type) {
    switch (type) {
        case OdT_SHORT: return *reinterpret_cast<const int16_t*>(at);
        case OdT_LONG: return *reinterpret_cast<const int32_t*>(at);
        default: return *reinterpret_cast<const double*>(at);
    }
}
// The distance between two array items in object memory. The second item of a 16-bit array lies at
// +2, that of a double array at +8.
size_t Width(char type) { return type == OdT_SHORT ? 2 : type == OdT_LONG ? 4 : 8; }

// Both layouts hold a different order of members, so a conversion that went by position would put
// values into the wrong members. Only names present in both versions, which are height, width and
// note, carry their value over.
TEST_F(ConvertTest, MembersAreFoundByNameAndNewOrRenamedOnesStartEmpty) {
    OdMetaClass* v1 = NewClass(160, "Panel");
    OdTypeMember* height1 = Basic(v1, "height", OdT_LONG);
    OdTypeMember* width1 = Basic(v1, "width", OdT_DOUBLE);
    OdTypeMember* tag1 = Basic(v1, "tag", OdT_LONG);
    OdTypeMember* note1 = Basic(v1, "note", OdT_STRING);
    ASSERT_EQ(v1->Prepare(), 0);
    // Version 2 inserts "depth" between two members, renames "tag" to "label" and moves "note"
    // to the front.
    OdMetaClass* v2 = NewVersion(160, 2, "Panel");
    OdTypeMember* note2 = Basic(v2, "note", OdT_STRING);
    OdTypeMember* height2 = Basic(v2, "height", OdT_LONG);
    OdTypeMember* depth2 = Basic(v2, "depth", OdT_LONG);
    OdTypeMember* width2 = Basic(v2, "width", OdT_DOUBLE);
    OdTypeMember* label2 = Basic(v2, "label", OdT_LONG);
    ASSERT_EQ(v2->Prepare(), 0);

    ObjectMemory before(v1->memSize + 16);
    // The object memory is plain bytes, so the string has to be constructed in place before
    // StoreToBuffer reads it as an OdString.
    new (before.At(Offset(v1, note1))) OdString("north side");
    before.As<int32_t>(Offset(v1, height1)) = 7;
    before.As<double>(Offset(v1, width1)) = 2.5;
    before.As<int32_t>(Offset(v1, tag1)) = 99;
    OdPersClassBuffer& old = Store(v1, before);
    // The characters are in the record by now. Since the string was built with placement new, its
    // destructor has to be called by hand.
    before.As<OdString>(Offset(v1, note1)).~OdString();

    OdPersClassBuffer* converted = nullptr;
    ASSERT_EQ(Convert(v2, v1, old, converted), 0);
    ObjectMemory after(v2->memSize + 16);
    // The two members without an old value start at -1, so the zeros expected below must come from
    // the converted record and not from memory that was zero anyway.
    after.As<int32_t>(Offset(v2, depth2)) = -1;
    after.As<int32_t>(Offset(v2, label2)) = -1;
    // Loading assigns to a string that already exists, so an empty one is constructed first.
    new (after.At(Offset(v2, note2))) OdString();
    ASSERT_EQ(v2->LoadFromBuffer(after.Base(), converted, 0, 0), 0);
    EXPECT_EQ(after.As<int32_t>(Offset(v2, height2)), 7);
    EXPECT_EQ(after.As<double>(Offset(v2, width2)), 2.5);
    EXPECT_STREQ(after.As<OdString>(Offset(v2, note2)).StrGet(), "north side");
    EXPECT_EQ(after.As<int32_t>(Offset(v2, depth2)), 0);  // inserted
    EXPECT_EQ(after.As<int32_t>(Offset(v2, label2)), 0);  // renamed: the old value is not taken
    after.As<OdString>(Offset(v2, note2)).~OdString();
}

// One class pair per case, with the array at different types and sizes. Items beyond the old size
// become 0, items beyond the new size are dropped: {5, 6} in three items gives {5, 6, 0}, and {5,
// 6, 7} in two items gives {5, 6}.
TEST_F(ConvertTest, ArraySizesAndBasicTypesChangeThroughTheirValues) {
    struct Case {
        const char* name;
        char oldType;
        uint32_t oldItems;
        char newType;
        uint32_t newItems;
        // Must hold oldItems numbers, as expected must hold newItems: the whole vectors are
        // compared, so a different length alone makes the case fail.
        std::vector<double> values;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {"same type and size", OdT_LONG, 2, OdT_LONG, 2, {5, -6}, {5, -6}},
        {"two items grow to three", OdT_LONG, 2, OdT_LONG, 3, {5, 6}, {5, 6, 0}},
        {"three items shrink to two", OdT_LONG, 3, OdT_LONG, 2, {5, 6, 7}, {5, 6}},
        {"16-bit to 32-bit", OdT_SHORT, 1, OdT_LONG, 1, {-1234}, {-1234}},
        {"16-bit pair to three doubles", OdT_SHORT, 2, OdT_DOUBLE, 3, {3, -4}, {3, -4, 0}},
        {"32-bit to 16-bit in range", OdT_LONG, 1, OdT_SHORT, 1, {-300}, {-300}},
    };
    // All cases add their classes to the same list, so each takes a number and a name of its own,
    // from Gauge170 up to Gauge175.
    uint16_t number = 170;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "Gauge" + std::to_string(number);
        OdMetaClass* v1 = NewClass(number, name.c_str());
        // A member in front of the array in both versions, so that the array has a neighbour whose
        // bytes have to be stepped over on both sides.
        Basic(v1, "before", OdT_LONG);
        OdTypeMember* old = Basic(v1, "values", c.oldType, c.oldItems);
        ASSERT_EQ(v1->Prepare(), 0);
        OdMetaClass* v2 = NewVersion(number, 2, name.c_str());
        Basic(v2, "before", OdT_LONG);
        OdTypeMember* now = Basic(v2, "values", c.newType, c.newItems);
        ASSERT_EQ(v2->Prepare(), 0);
        ++number;

        ObjectMemory before(v1->memSize + 16);
        // Items are placed by the old width and read back by the new one. In the case of the
        // 16-bit pair, 3 and -4 are written at +0 and +2, and the three doubles are read at +0, +8
        // and +16.
        for (size_t i = 0; i < c.values.size(); ++i)
            Put(before.At(Offset(v1, old)) + i * Width(c.oldType), c.oldType, c.values[i]);
        OdPersClassBuffer& record = Store(v1, before);
        OdPersClassBuffer* converted = nullptr;
        ASSERT_EQ(Convert(v2, v1, record, converted), 0);
        ObjectMemory after(v2->memSize + 16);
        ASSERT_EQ(v2->LoadFromBuffer(after.Base(), converted, 0, 0), 0);
        std::vector<double> got;
        for (uint32_t i = 0; i < c.newItems; ++i)
            got.push_back(Take(after.At(Offset(v2, now)) + i * Width(c.newType), c.newType));
        EXPECT_EQ(got, c.expected);
    }
}

// An old value without a counterpart by name is dropped quietly, but a value whose member still
// exists and cannot be expressed in the new type makes ConvertRecord return
// OdERR_CONVERSION_FAILED.
TEST_F(ConvertTest, AValueThatHasNoFormInTheNewTypeFailsInsteadOfVanishing) {
    // A 32-bit number far beyond every date as a day number: the text gives no date.
    OdMetaClass* v1 = NewClass(180, "Survey");
    OdTypeMember* day1 = Basic(v1, "day", OdT_LONG);
    ASSERT_EQ(v1->Prepare(), 0);
    OdMetaClass* v2 = NewVersion(180, 2, "Survey");
    Basic(v2, "day", OdT_DATE);
    ASSERT_EQ(v2->Prepare(), 0);

    ObjectMemory memory(v1->memSize + 16);
    // The number fits a 32-bit integer, whose largest value is 2147483647, so the old record
    // itself is valid and the failure comes from the date type alone.
    memory.As<int32_t>(Offset(v1, day1)) = 2000000000;
    OdPersClassBuffer* converted = nullptr;
    EXPECT_EQ(Convert(v2, v1, Store(v1, memory), converted), OdERR_CONVERSION_FAILED);

    // A day number that names a date converts.
    memory.As<int32_t>(Offset(v1, day1)) = OdDate(2026, 12, 14).dayabs();
    // Same classes and same member as above; only the number differs. This shows that the change
    // from OdT_LONG to OdT_DATE is allowed as such and that the error depends on the value.
    ASSERT_EQ(Convert(v2, v1, Store(v1, memory), converted), 0);
}

// Adds the classes needed to tell fitting references from others: a receiver, a class derived from
// it, an unrelated wall, and a lazy reference type bound to the receiver. The tests write
// references straight into records, so no objects of these classes have to exist.
class ConvertReferencesTest : public ConvertTest {
protected:
    void SetUp() override {
        ConvertTest::SetUp();
        receiver = NewClass(150, "Receiver");
        Basic(receiver, "level", OdT_DOUBLE);
        ASSERT_EQ(receiver->Prepare(), 0);
        special = NewClass(152, "SpecialReceiver");
        // The base is attached before Prepare, as for the members, because Prepare works out the
        // layout from what the class has at that moment.
        Derive(special, receiver);
        ASSERT_EQ(special->Prepare(), 0);
        // Enters the derived class in the receiver's own list as well, so that the relation can be
        // followed from either side.
        receiver->AddDerived(special->handle);
        other = NewClass(151, "Wall");
        Basic(other, "length", OdT_DOUBLE);
        ASSERT_EQ(other->Prepare(), 0);
        lazy = Listed(new OdMetaOnDemand(), 153, "ReceiverOnDemand");
        // The class a lazy reference points to is given by this handle; it is what decides below
        // which references fit.
        lazy->refHandle = receiver->handle;
        ASSERT_EQ(lazy->Prepare(), 0);
    }
    // The class number in the reference is what the conversion tests against the target class. The
    // object id is derived from low, so Ref(5, 150) has the id (1, 5, 45) and each reference of a
    // test can be told from the others.
    static OdRef Ref(uint32_t low, uint16_t classNumber) {
        return OdRef(OdObjId(1, low, 40 + low), 0, OdClassId(classNumber, 1));
    }
    // A member of a class of the list: pointers (accmeth 2) to the receiver, or lazy
    // references to it.
    OdMember* Holding(OdMetaClass* cls, bool pointer, uint32_t items) {
        // Both kinds of member get the same name, since the conversion pairs members by name. The
        // casts bring the two branches of the conditional to one common pointer type.
        OdMember* m = pointer ? static_cast<OdMember*>(Add<OdPersClassMember>(cls, "at", receiver))
                              : static_cast<OdMember*>(Add<OdOnDemandMember>(cls, "at", lazy));
        // Access method and array size belong to the layout, so Holding has to be called before
        // Prepare.
        m->accmeth = pointer ? 2 : 1;
        m->NumArrItems = items;
        return m;
    }

    OdMetaClass* receiver = nullptr;
    OdMetaClass* special = nullptr;
    OdMetaClass* other = nullptr;
    OdMetaOnDemand* lazy = nullptr;
};

// A reference is kept if its class is the target class or derives from it, and is otherwise
// replaced by the null reference in the same place. The later items do not move up: classes 150,
// 151 and 152 give first reference, null, third reference.
TEST_F(ConvertReferencesTest, ReferencesStayWhenTheyFitAndBecomeNullWhenTheyDoNot) {
    const OdRef none;
    struct Case {
        const char* name;
        bool oldPointer;
        bool newPointer;
        // Has to be 3 in every case, because the record below is written with three references.
        uint32_t oldItems;
        uint32_t newItems;
    };
    const std::vector<Case> cases = {
        {"pointer to lazy reference", true, false, 3, 3},
        {"lazy reference to pointer", false, true, 3, 3},
        {"pointer to pointer", true, true, 3, 3},
        {"lazy reference to lazy reference", false, false, 3, 3},
        {"pointer to a longer lazy reference array", true, false, 3, 4},
    };
    uint16_t number = 190;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "Route" + std::to_string(number);
        OdMetaClass* v1 = NewClass(number, name.c_str());
        OdMember* at1 = Holding(v1, c.oldPointer, c.oldItems);
        ASSERT_EQ(v1->Prepare(), 0);
        OdMetaClass* v2 = NewVersion(number, 2, name.c_str());
        OdMember* at2 = Holding(v2, c.newPointer, c.newItems);
        ASSERT_EQ(v2->Prepare(), 0);
        ++number;

        // A receiver, a wall (unrelated class) and a derived receiver.
        OdPersClassBuffer& old =
            RecordOfRefs(v1, at1, {Ref(5, 150), Ref(6, 151), Ref(7, 152)});
        OdPersClassBuffer* converted = nullptr;
        ASSERT_EQ(Convert(v2, v1, old, converted), 0);
        std::vector<OdRef> expected = {Ref(5, 150), none, Ref(7, 152)};
        // Pads the expectation with null references up to the new array size. With newItems 4 one
        // is added; with 3 the vector stays as it is.
        expected.resize(c.newItems, none);
        EXPECT_EQ(RefsOf(v2, at2, *converted, c.newItems), expected);
    }
}

// The member keeps its name but changes from a single reference to a set. The reference in the old
// record would fit the element class, yet it is not made into an element.
TEST_F(ConvertReferencesTest, ALazyReferenceTurnedIntoASetStartsAsAnEmptySet) {
    auto* lazySet = Listed(new OdMetaOnDemandSet(), 154, "ReceiverOnDemandCSet");
    lazySet->settype = 1;
    // The elements of the set are lazy references, so the handle is that of the reference type and
    // not that of the receiver class.
    lazySet->elementHandle = lazy->handle;
    ASSERT_EQ(lazySet->Prepare(), 0);
    OdMetaClass* v1 = NewClass(195, "Stop");
    OdMember* at1 = Holding(v1, false, 1);
    ASSERT_EQ(v1->Prepare(), 0);
    OdMetaClass* v2 = NewVersion(195, 2, "Stop");
    Add<OdContainerMember>(v2, "at", lazySet);
    ASSERT_EQ(v2->Prepare(), 0);

    OdPersClassBuffer* converted = nullptr;
    ASSERT_EQ(Convert(v2, v1, RecordOfRefs(v1, at1, {Ref(5, 150)}), converted), 0);
    // The expected twelve bytes are three numbers of four bytes each: the offset of the part at 0,
    // the end at 4 and the element count at 8.
    const std::vector<uint8_t> bytes = Bytes(*converted);
    // Part table (one variable part and the end), then the set: a count of 0.
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(U32(bytes, 8), 0u);
}

// InitRecord writes a record for a class without any object to store. First the raw bytes of a
// container are checked, then the initial record of a plain class is loaded over memory that holds
// other values.
TEST_F(ConvertTest, InitialRecordsOfContainersSetsAndClasses) {
    OdMetaClass* sample = NewClass(210, "Sample", false);
    Basic(sample, "band", OdT_LONG);
    ASSERT_EQ(sample->Prepare(), 0);
    auto* spectrum = Listed(new OdMetaPersContainer(), 211, "Spectrum");
    spectrum->elementHandle = sample->handle;
    Basic(spectrum, "site", OdT_LONG);
    ASSERT_EQ(spectrum->Prepare(), 0);

    // The class part (the end entry 8 of its table, site 0), then the element count 0.
    OdPersClassBuffer& record = NewRecord();
    ASSERT_EQ(spectrum->InitRecord(&record), 0);
    std::vector<uint8_t> bytes = Bytes(record);
    ASSERT_EQ(bytes.size(), 12u);
    // The table of a class without variable members is this one entry of 4 bytes, and site takes 4
    // more, so the class part ends at 8 and the count follows there.
    EXPECT_EQ(U32(bytes, 0), 8u);
    EXPECT_EQ(U32(bytes, 4), 0u);
    EXPECT_EQ(U32(bytes, 8), 0u);

    // A class with a string, an array and an embedded object of a class with a pointer:
    // loading its initial record gives empty values.
    OdMetaClass* target = NewClass(214, "Receiver");
    Basic(target, "level", OdT_DOUBLE);
    ASSERT_EQ(target->Prepare(), 0);
    OdMetaClass* inner = NewClass(212, "Inner");
    auto* pointer = Add<OdPersClassMember>(inner, "to", target);
    pointer->accmeth = 2;
    // Prepared before the holder, because the inner object lies within the holder's memory and its
    // size enters the holder's layout.
    ASSERT_EQ(inner->Prepare(), 0);
    OdMetaClass* holder = NewClass(213, "Holder");
    OdTypeMember* name = Basic(holder, "name", OdT_STRING);
    OdTypeMember* counts = Basic(holder, "counts", OdT_LONG, 2);
    // No access method is set here, so the object is embedded, in contrast to the pointer member
    // inside the inner class.
    auto* embedded = Add<OdPersClassMember>(holder, "inner", inner);
    ASSERT_EQ(holder->Prepare(), 0);
    OdPersClassBuffer& empty = NewRecord();
    ASSERT_EQ(holder->InitRecord(&empty), 0);
    // InitRecord is called directly and not through Convert, so the test has to move behind the
    // header itself.
    empty.SkipHeader();
    ObjectMemory memory(holder->memSize + 16);
    // The string and both numbers start with values other than the empty ones, so the checks below
    // show that loading really overwrites them.
    new (memory.At(Offset(holder, name))) OdString("x");
    memory.As<int32_t>(Offset(holder, counts)) = 3;
    memory.As<int32_t>(Offset(holder, counts) + 4) = 4;
    Database();  // loading the null pointer asks no object manager for anything
    // Loading a pointer member needs a record that belongs to a database. Database() is called
    // first so that there is one to take the address of.
    empty.SetBase(database.get());
    ASSERT_EQ(holder->LoadFromBuffer(memory.Base(), &empty, 0, 0), 0);
    EXPECT_STREQ(memory.As<OdString>(Offset(holder, name)).StrGet(), "");
    EXPECT_EQ(memory.As<int32_t>(Offset(holder, counts)), 0);
    EXPECT_EQ(memory.As<int32_t>(Offset(holder, counts) + 4), 0);
    // The pointer lies in the embedded object, so its place is the sum of two offsets: that of the
    // object in the holder and that of the pointer in the inner class.
    EXPECT_EQ(memory.As<void*>(Offset(holder, embedded) + Offset(inner, pointer)), nullptr);
    EXPECT_EQ(Database().gets, 0);
    memory.As<OdString>(Offset(holder, name)).~OdString();
}

// Such a record holds the class part, an element count and then one complete class record per
// element. The class part and the element class change versions here at the same time, and each
// has to be converted with its own pair of descriptions.
TEST_F(ConvertTest, APersistentContainerConvertsItsClassPartAndEveryElement) {
    OdMetaClass* sample1 = NewClass(240, "Sample");
    OdTypeMember* band1 = Basic(sample1, "band", OdT_LONG);
    ASSERT_EQ(sample1->Prepare(), 0);
    OdMetaClass* sample2 = NewVersion(240, 2, "Sample");
    OdTypeMember* level2 = Basic(sample2, "level", OdT_DOUBLE);
    OdTypeMember* band2 = Basic(sample2, "band", OdT_LONG);
    ASSERT_EQ(sample2->Prepare(), 0);
    // NewVersion is used for version 1 as well, because its template argument makes a container
    // description.
    auto* spectrum1 = NewVersion<OdMetaPersContainer>(241, 1, "Spectrum");
    spectrum1->elementHandle = sample1->handle;
    OdTypeMember* site1 = Basic(spectrum1, "site", OdT_LONG);
    ASSERT_EQ(spectrum1->Prepare(), 0);
    auto* spectrum2 = NewVersion<OdMetaPersContainer>(241, 2, "Spectrum");
    // Each container version names the element class of its own version. The conversion gets the
    // old and the new element layout from these two handles.
    spectrum2->elementHandle = sample2->handle;
    OdTypeMember* area2 = Basic(spectrum2, "area", OdT_LONG);
    OdTypeMember* site2 = Basic(spectrum2, "site", OdT_LONG);
    ASSERT_EQ(spectrum2->Prepare(), 0);

    // The old record: the class part, a count of 2, two samples.
    OdPersClassBuffer& old = NewRecord();
    ObjectMemory part(spectrum1->memSize + 16);
    part.As<int32_t>(Offset(spectrum1, site1)) = 17;
    // The qualified call bypasses the container's own way of storing and writes only the class
    // part. The count and the elements are added by hand behind it, each at the position where the
    // last write stopped.
    ASSERT_EQ(spectrum1->OdMetaClass::StoreToBuffer(part.Base(), &old, 8), 0);
    const uint32_t count = 2;
    old.Store(&count, OdT_DWORD, 1);
    for (int32_t band : {63, 125}) {
        ObjectMemory element(sample1->memSize + 16);
        element.As<int32_t>(Offset(sample1, band1)) = band;
        ASSERT_EQ(sample1->StoreToBuffer(element.Base(), &old, 8), 0);
    }
    OdPersClassBuffer* converted = nullptr;
    ASSERT_EQ(Convert(spectrum2, spectrum1, old, converted), 0);

    ObjectMemory read(spectrum2->memSize + 16);
    // Qualified for the same reason as when writing: it reads the class part alone and leaves the
    // position at the element count.
    ASSERT_EQ(spectrum2->OdMetaClass::LoadFromBuffer(read.Base(), converted, 0, 0), 0);
    EXPECT_EQ(read.As<int32_t>(Offset(spectrum2, site2)), 17);
    EXPECT_EQ(read.As<int32_t>(Offset(spectrum2, area2)), 0);
    uint32_t elements = 0;
    ASSERT_NE(converted->Load(&elements, OdT_DWORD, 1), 0u);
    ASSERT_EQ(elements, 2u);
    for (int32_t band : {63, 125}) {
        ObjectMemory element(sample2->memSize + 16);
        // Starts at -1 so that the 0.0 expected for the member new in version 2 has to come from
        // the record.
        element.As<double>(Offset(sample2, level2)) = -1;
        ASSERT_EQ(sample2->LoadFromBuffer(element.Base(), converted, 0, 0), 0);
        EXPECT_EQ(element.As<int32_t>(Offset(sample2, band2)), band);
        EXPECT_EQ(element.As<double>(Offset(sample2, level2)), 0.0);
    }
    // An element class that does not load: -2003.
    spectrum2->elementHandle = nullptr;
    // The same old record as before is used again; Convert moves it back behind its header. Only
    // the element handle of the newer container has changed, so the code comes from there.
    EXPECT_EQ(Convert(spectrum2, spectrum1, old, converted), -2003);
}

// One good record is written and converted first to show that it is valid. Its bytes then serve as
// the pattern for the shortened and damaged copies, each of which must end with
// OdERR_BUFFER_CORRUPT.
TEST_F(ConvertTest, OldRecordsCutShortOrDamagedEndWithAClearError) {
    OdMetaClass* v1 = NewClass(220, "Gate");
    OdTypeMember* label = Basic(v1, "label", OdT_STRING);
    OdTypeMember* width = Basic(v1, "width", OdT_LONG);
    auto* numbers = Listed(new OdMetaTypeSet(), 221, "ShortCSet");
    numbers->settype = 1;
    numbers->typeId = OdT_SHORT;
    ASSERT_EQ(numbers->Prepare(), 0);
    auto* marks1 = Add<OdContainerMember>(v1, "marks", numbers);
    ASSERT_EQ(v1->Prepare(), 0);
    // The members change their order and the set changes its element type, so the record cannot be
    // taken over as one block and the conversion has to look at each member.
    OdMetaClass* v2 = NewVersion(220, 2, "Gate");
    Basic(v2, "width", OdT_LONG);
    Basic(v2, "label", OdT_STRING);
    auto* wider = Listed(new OdMetaTypeSet(), 222, "LongCSet");
    wider->settype = 1;
    wider->typeId = OdT_LONG;
    ASSERT_EQ(wider->Prepare(), 0);
    auto* marks2 = Add<OdContainerMember>(v2, "marks", wider);
    ASSERT_EQ(v2->Prepare(), 0);

    ObjectMemory memory(v1->memSize + 16);
    new (memory.At(Offset(v1, label))) OdString("east gate");
    memory.As<int32_t>(Offset(v1, width)) = 12;
    // The set's memory is left zero: an empty value set has no elements to write; the set is
    // written by hand below.
    OdPersClassBuffer& whole = NewRecord();
    // The same number is used in two ways: to open the part for writing here, and further down as
    // the byte position in the stored record where the offset of the part is found.
    const uint32_t entryOfMarks = static_cast<uint32_t>(Entry(v1, marks1)->bufpos);
    {
        OdClassBuffer parts(whole, v1->numVarMembers, v1->fixedDiskSize);
        for (OdMemberParam* entry : {Entry(v1, label), Entry(v1, width)})
            ASSERT_EQ(entry->Store(memory.Base(), &parts), 0);
        ASSERT_EQ(parts.SeekPartWrite(entryOfMarks), 0);
        // A value set is stored as a 32-bit count followed by its items, here 4 + 3 * 2 = 10
        // bytes.
        const uint32_t count = 3;
        const int16_t marks[3] = {1, -2, 3};
        parts.Store(&count, OdT_DWORD, 1);
        parts.Store(marks, OdT_SHORT, 3);
        parts.SeekEnd();
    }
    memory.As<OdString>(Offset(v1, label)).~OdString();
    // Copied before the conversion, as the untouched bytes that every later variant starts from.
    const std::vector<uint8_t> good = Bytes(whole);
    OdPersClassBuffer* converted = nullptr;
    ASSERT_EQ(Convert(v2, v1, whole, converted), 0);
    {
        // The value set's 16-bit marks became 32-bit ones.
        OdClassBuffer parts(*converted, v2->numVarMembers, v2->fixedDiskSize);
        ASSERT_EQ(parts.SeekPartRead(static_cast<uint32_t>(Entry(v2, marks2)->bufpos)), 0);
        uint32_t count = 0;
        int32_t marks[3] = {};
        ASSERT_NE(parts.Load(&count, OdT_DWORD, 1), 0u);
        ASSERT_EQ(count, 3u);
        // Read as 32-bit items. -2 checks the sign: it comes out right only if each 16-bit value
        // was widened as a signed number.
        ASSERT_NE(parts.Load(marks, OdT_LONG, 3), 0u);
        // The second vector stands in parentheses because the preprocessor would otherwise split
        // the macro arguments at the commas inside the braces.
        EXPECT_EQ(std::vector<int32_t>(marks, marks + 3), (std::vector<int32_t>{1, -2, 3}));
    }

    // Every cut of the old record leaves out a value the conversion needs.
    for (uint32_t keep = 0; keep < good.size(); ++keep) {
        SCOPED_TRACE("bytes kept: " + std::to_string(keep));
        OdPersClassBuffer& cut = NewRecord();
        // The length counts everything in front of the data too, so prefix and header are added to
        // the bytes kept. With keep 0 the record consists of its header alone.
        cut.SetDataLen(cut.GetEntry()->prefixLength + OdRECORD_HEADER_SIZE + keep);
        cut.SkipHeader();
        // The data ends exactly at the length set above. For keep 0 there is nothing to write and
        // the store is left out.
        if (keep) cut.Store(good.data(), OdT_BYTE, keep);
        EXPECT_EQ(Convert(v2, v1, cut, converted), OdERR_BUFFER_CORRUPT);
    }

    // Damaged part offsets and counts: a part beyond the record, a count of billions.
    struct Damage {
        const char* name;
        // Byte position in the good record at which four bytes are replaced by value.
        size_t at;
        uint32_t value;
    };
    // The table entry of the set holds the offset of its part, and the part begins with the count.
    // So this is the byte position of the count, which the last two cases overwrite.
    const uint32_t marksAt = U32(good, entryOfMarks);
    // The first two cases change entries of the part table: one offset points far behind the
    // record, the other, 2, back into the table. The last two change the count: with 4 instead of
    // 3 the items would need 8 bytes, but only 6 are there.
    for (const Damage& d : {Damage{"part offset beyond the end", 0, 0xFFFFFFF0u},
                            Damage{"part offset inside the table", 4, 2},
                            Damage{"set count of billions", marksAt, 0xFFFFFFFFu},
                            Damage{"set count one too many", marksAt, 4}}) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> bytes = good;
        // memcpy writes at any byte position, also where a 32-bit number would not be aligned.
        std::memcpy(bytes.data() + d.at, &d.value, 4);
        OdPersClassBuffer& damaged = NewRecord();
        damaged.SkipHeader();
        damaged.Store(bytes.data(), OdT_BYTE, static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(Convert(v2, v1, damaged, converted), OdERR_BUFFER_CORRUPT);
    }
}

// Two members called x reach the class through different bases, so the name alone does not
// identify them. The base that declares a member has to count as well, or both would get the same
// old value.
TEST_F(ConvertTest, NamesakesDeclaredByTwoBasesEachTakeTheirOwnOldValue) {
    OdMetaClass* left = NewClass(230, "Left");
    Basic(left, "x", OdT_LONG);
    ASSERT_EQ(left->Prepare(), 0);
    OdMetaClass* right = NewClass(231, "Right");
    Basic(right, "x", OdT_LONG);
    ASSERT_EQ(right->Prepare(), 0);
    OdMetaClass* v1 = NewClass(232, "Both");
    Derive(v1, left);
    Derive(v1, right);
    Basic(v1, "own", OdT_LONG);
    ASSERT_EQ(v1->Prepare(), 0);
    // Version 2 adds a member of its own before the old one.
    OdMetaClass* v2 = NewVersion(232, 2, "Both");
    Derive(v2, left);
    Derive(v2, right);
    Basic(v2, "added", OdT_LONG);
    Basic(v2, "own", OdT_LONG);
    ASSERT_EQ(v2->Prepare(), 0);

    std::vector<OdMemberParam*> oldEntries, newEntries;
    OdMemberParam* p = nullptr;
    // Walks the entries of a class from the first one on, one step at a time, until the call
    // returns something other than 0. Inherited members are part of this walk, and they come
    // before the own ones.
    for (int rc = v1->GetMemberParam(p, 0, OdSTART); rc == 0; rc = v1->GetMemberParam(p, 1, OdCURRENT))
        oldEntries.push_back(p);
    for (int rc = v2->GetMemberParam(p, 0, OdSTART); rc == 0; rc = v2->GetMemberParam(p, 1, OdCURRENT))
        newEntries.push_back(p);
    // Version 1 has the two x and own; version 2 has added as a fourth entry.
    ASSERT_EQ(oldEntries.size(), 3u);
    ASSERT_EQ(newEntries.size(), 4u);
    ObjectMemory before(v1->memSize + 16);
    // Gives the entries 10, 20 and 30 in the order of the walk, so each value found later tells
    // which old member it came from.
    for (size_t i = 0; i < oldEntries.size(); ++i)
        before.As<int32_t>(oldEntries[i]->memoffset) = static_cast<int32_t>(10 * (i + 1));
    OdPersClassBuffer* converted = nullptr;
    ASSERT_EQ(Convert(v2, v1, Store(v1, before), converted), 0);
    ObjectMemory after(v2->memSize + 16);
    ASSERT_EQ(v2->LoadFromBuffer(after.Base(), converted, 0, 0), 0);
    std::vector<int32_t> values;
    for (OdMemberParam* entry : newEntries) values.push_back(after.As<int32_t>(entry->memoffset));
    // Left's x, Right's x, the added member, the own member.
    EXPECT_EQ(values, (std::vector<int32_t>{10, 20, 0, 30}));
}

}  // namespace
