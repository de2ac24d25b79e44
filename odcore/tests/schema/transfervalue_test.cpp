// The transfer writer of the descriptions (TransferValue) against the stored form: values that
// hold no references are written exactly as a store writes them, and the kinds that cannot be
// transferred answer their codes.
#include <odcore/odfootprint.h>
#include <odcore/odobjset.h>
#include <odcore/odset.h>

#include <odtypes/odtypeentry.h>

#include <new>

#include "storeformtest.h"

namespace {

// A value set that claims one element more than it yields.
class MiscountedSet : public OdCSet {
public:
    MiscountedSet() : OdCSet(sizeof(int32_t), OdDIRECT, nullptr, 0) {}
    // After three appends this answers 4 while only three elements can be fetched, which is the
    // mismatch the transfer has to notice.
    uint32_t GetNum() const override { return OdCSet::GetNum() + 1; }
};

class TransferValueTest : public StoreFormTest {
protected:
    // Passes the same 8 that the tests give StoreToBuffer, so the two records can be compared byte
    // by byte. The footprint list is the fixture's, which lets a test check afterwards that
    // nothing was added to it.
    int Transfer(OdMetaType* desc, void* value, OdPersClassBuffer& record) {
        return desc->TransferValue(value, &record, 8, &footprints, 0, nullptr, nullptr);
    }
    // Each call uses up one class number, so several sets in one test do not collide. The element
    // type is OdT_LONG, and the sets that tests place behind it therefore hold int32_t values
    // directly.
    OdMetaTypeSet* LongSet(const char* name) {
        auto* set = Listed(new OdMetaTypeSet(), number++, name);
        set->settype = 1;
        set->typeId = static_cast<uint8_t>(OdT_LONG);
        return set;
    }
    OdFootPrintList footprints;
    // Shared by LongSet and the tests' own classes; taking it with number++ keeps the numbers
    // distinct within a test.
    uint16_t number = 300;
};

}  // namespace

TEST_F(TransferValueTest, WithoutReferencesTheTransferWritesWhatAStoreWrites) {
    OdMetaClass* point = NewClass(number++, "Point", false);
    Basic(point, "x", OdT_LONG);
    Basic(point, "name", OdT_STRING);
    ASSERT_EQ(point->Prepare(), 0);
    OdMetaClass* cls = NewClass(number++, "Barrier");
    OdTypeMember* text = Basic(cls, "text", OdT_STRING);
    OdTypeMember* height = Basic(cls, "height", OdT_DOUBLE);
    OdTypeMember* shorts = Basic(cls, "shorts", OdT_SHORT, 3);
    auto* counts = Add<OdContainerMember>(cls, "counts", LongSet("CountSet"));
    auto* points = Add<OdNonPersClassMember>(cls, "points", point);
    // Two embedded items, so the member's memsize covers both of them and half of it is the
    // distance from one to the next.
    points->NumArrItems = 2;
    ASSERT_EQ(cls->Prepare(), 0);

    ObjectMemory memory(cls->memSize + 64);
    // The memory is raw: members with constructors, here the string and the set, are built in
    // place at their laid-out offsets, while plain numbers are simply assigned.
    new (memory.At(Offset(cls, text))) OdString("wall 12");
    memory.As<double>(Offset(cls, height)) = 4.75;
    auto* s = &memory.As<int16_t>(Offset(cls, shorts));
    s[0] = 3, s[1] = -4, s[2] = 5;
    auto* set = new (memory.At(Offset(cls, counts))) OdCSet(sizeof(int32_t), OdDIRECT, nullptr, 0);
    for (int32_t v : {10, 20, 30}) set->baseAppend(&v);
    const uint32_t stride = points->memsize / 2;
    for (int i = 0; i < 2; ++i) {
        char* item = memory.At(Offset(cls, points)) + i * stride;
        // The entry is both result and position: OdSTART with 0 fetches the first layout entry,
        // OdCURRENT with 1 steps to the next, and a non-zero result ends the loop. Offsets come
        // from the entries, so the test does not depend on the order in which Prepare lays out x
        // and name.
        OdMemberParam* entry = nullptr;
        for (int rc = point->GetMemberParam(entry, 0, OdSTART); rc == 0;
             rc = point->GetMemberParam(entry, 1, OdCURRENT)) {
            if (entry->member->membername == OdString("name"))
                new (item + entry->memoffset) OdString(i == 0 ? "left" : "right");
            else
                *reinterpret_cast<int32_t*>(item + entry->memoffset) = 100 + i;
        }
    }

    // The stored record is the reference: the same object is written once by the store and once by
    // the transfer, and both the end position and the bytes have to agree.
    OdPersClassBuffer& stored = NewRecord();
    ASSERT_EQ(cls->StoreToBuffer(memory.Base(), &stored, 8), 0);
    OdPersClassBuffer& moved = NewRecord();
    ASSERT_EQ(Transfer(cls, memory.Base(), moved), 0);
    EXPECT_EQ(moved.GetPosition(), stored.GetPosition());
    EXPECT_EQ(Bytes(moved), Bytes(stored));
    EXPECT_EQ(footprints.GetCount(), 0u) << "the writer records no footprints itself";

    // And it loads back.
    ObjectMemory read(cls->memSize + 64);
    // Loading fills existing strings and sets, so these are constructed empty first; the numbers
    // need no preparation.
    new (read.At(Offset(cls, text))) OdString();
    new (read.At(Offset(cls, counts))) OdCSet(sizeof(int32_t), OdDIRECT, nullptr, 0);
    for (int i = 0; i < 2; ++i) {
        char* item = read.At(Offset(cls, points)) + i * stride;
        OdMemberParam* entry = nullptr;
        for (int rc = point->GetMemberParam(entry, 0, OdSTART); rc == 0;
             rc = point->GetMemberParam(entry, 1, OdCURRENT))
            if (entry->member->membername == OdString("name"))
                new (item + entry->memoffset) OdString();
    }
    // The record was just written, so it is moved to the data behind its header before the load
    // reads from it.
    moved.SkipHeader();
    ASSERT_EQ(cls->LoadFromBuffer(read.Base(), &moved, 0, 0), 0);
    EXPECT_STREQ(read.As<OdString>(Offset(cls, text)).StrGet(), "wall 12");
    EXPECT_EQ(read.As<double>(Offset(cls, height)), 4.75);
    EXPECT_EQ((&read.As<int16_t>(Offset(cls, shorts)))[1], -4);
    EXPECT_EQ(read.As<OdCSet>(Offset(cls, counts)).GetNum(), 3u);

    // Objects built by placement new need explicit destructor calls, in the written memory and in
    // the loaded one alike. Only strings and sets have them; x, height and shorts need none.
    for (ObjectMemory* m : {&memory, &read}) {
        m->As<OdString>(Offset(cls, text)).~OdString();
        m->As<OdCSet>(Offset(cls, counts)).~OdCSet();
        for (int i = 0; i < 2; ++i) {
            char* item = m->At(Offset(cls, points)) + i * stride;
            OdMemberParam* entry = nullptr;
            for (int rc = point->GetMemberParam(entry, 0, OdSTART); rc == 0;
                 rc = point->GetMemberParam(entry, 1, OdCURRENT))
                if (entry->member->membername == OdString("name"))
                    reinterpret_cast<OdString*>(item + entry->memoffset)->~OdString();
        }
    }
}

TEST_F(TransferValueTest, KindsThatCannotBeTransferredAnswerTheirCodes) {
    // A value set that yields fewer elements than it counts.
    OdMetaTypeSet* longs = LongSet("LongSet");
    MiscountedSet miscounted;
    // Three elements are appended but four are claimed, so fetching the fourth fails and the
    // transfer answers -2099.
    for (int32_t v : {1, 2, 3}) miscounted.baseAppend(&v);
    EXPECT_EQ(Transfer(longs, &miscounted, NewRecord()), -2099);

    // A set of containers.
    auto* containers = Listed(new OdMetaContainerSet(), number++, "ContainerSet");
    // Just an address to pass: it is no set, so the call must refuse by the kind of the
    // description without reading the value as one.
    int32_t anything = 0;
    EXPECT_EQ(Transfer(containers, &anything, NewRecord()), -1);

    // A basic member held by pointer.
    OdMetaClass* cls = NewClass(number++, "Pointed");
    OdTypeMember* pointed = Basic(cls, "value", OdT_LONG);
    // Access method 2 marks the member as held by pointer. The member's own TransferValue is
    // called directly, so the class needs no Prepare.
    pointed->accmeth = 2;
    ObjectMemory memory(64);
    EXPECT_EQ(pointed->TransferValue(memory.Base(), &NewRecord(), &footprints, 0, nullptr,
                                     nullptr),
              -2999);

    // A member whose class description is missing.
    OdMetaClass* holder = NewClass(number++, "Holder");
    // Added without a type, unlike the points member above, so there is no description to transfer
    // the value with and the answer is -2003.
    auto* orphan = Add<OdNonPersClassMember>(holder, "orphan");
    EXPECT_EQ(orphan->TransferValue(memory.Base(), &NewRecord(), &footprints, 0, nullptr,
                                    nullptr),
              -2003);
}

namespace {

class TransferSetTest : public TargetClassTest {
protected:
    uint16_t number = 320;
};

}  // namespace

TEST_F(TransferSetTest, AFlatSetOfThreeWithExpectedFiveIsWrittenAsAStoreWritesIt) {
    auto* type = Listed(new OdMetaPersClassSet(), number++, "ReceiverCSet");
    type->settype = 1;
    // The set's elements are described by the target class of the fixture, to which the appended
    // objects belong.
    type->elementHandle = target->handle;
    OdMetaClass* cls = NewClass(number++, "Line");
    auto* stops = Add<OdContainerMember>(cls, "stops", type);
    ASSERT_EQ(cls->Prepare(), 0);
    ObjectMemory memory(cls->memSize);
    auto* set = new (memory.At(Offset(cls, stops))) OdObjectSet(OdINDIRECT, OdCSET);
    for (uint32_t low : {21u, 22u, 23u}) ASSERT_EQ(set->Append(MakeObject(low, 33, false)), 0);
    // The expected number exceeds the three elements present, so the record has to reserve room
    // for two more references.
    set->SetExpectedNum(5);

    OdPersClassBuffer& stored = NewRecord();
    ASSERT_EQ(cls->StoreToBuffer(memory.Base(), &stored, 8), 0);
    OdFootPrintList footprints;
    OdPersClassBuffer& moved = NewRecord();
    ASSERT_EQ(cls->TransferValue(memory.Base(), &moved, 8, &footprints, 0, nullptr, nullptr), 0);
    const std::vector<uint8_t> bytes = Bytes(moved);
    EXPECT_EQ(bytes, Bytes(stored));
    // The class part of the record holds, at the member's bufpos, the offset of the set's own
    // part. That part starts with a four-byte count, 3, followed by room for five references. With
    // references of 12 bytes, for example, it would take 4 + 60 = 64 bytes and end the record.
    const uint32_t part = U32(bytes, static_cast<size_t>(Entry(cls, stops)->bufpos));
    EXPECT_EQ(U32(bytes, part), 3u);
    EXPECT_EQ(bytes.size(), part + 4u + 5u * RefSize()) << "three references and room for two";
    EXPECT_EQ(footprints.GetCount(), 0u) << "a flat transfer takes no element along";
    // Built by placement new in the object memory, so it is destroyed by hand.
    set->~OdObjectSet();
}
