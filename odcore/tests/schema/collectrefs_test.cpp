// The references held in stored records: the list, the walk over every kind that holds
// references (pointers, lazy references, sets, embedded objects), its flags, and the update a
// database's reorganisation makes in the record.
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odreflist.h>

#include <odtypes/odtypeentry.h>

#include <functional>
#include <string>

#include "storeformtest.h"

namespace {

TEST(RefList, CopyInAppendsAndCopyOutPastTheEndChangesNothing) {
    OdRefList list;
    const OdRef a(OdObjId(1, 2, 3), 0, OdClassId(150, 1));
    // Differs from the first reference in object id, database and class, so a mix-up of the two
    // entries would show.
    const OdRef b(OdObjId(1, 4, 5), 7, OdClassId(151, 2));
    ASSERT_EQ(list.CopyIn(a, OdREF_FOLLOW_SHALLOW), 0);
    ASSERT_EQ(list.CopyIn(b, OdREF_ON_DEMAND), 0);
    ASSERT_EQ(list.GetCount(), 2u);
    OdRef out;
    uint32_t flags = 0;
    ASSERT_EQ(list.CopyOut(1, out, flags), 0);
    EXPECT_EQ(out.GetObjId().GetLow(), 4u);
    EXPECT_EQ(out.GetDatabase(), 7);
    EXPECT_EQ(out.GetClassId().GetVersion(), 2);
    EXPECT_EQ(flags, OdREF_ON_DEMAND);

    // The outputs are filled with values that are not in the list, so any write by a failed
    // CopyOut would be noticed.
    const OdRef sentinel(OdObjId(9, 9, 9), 9, OdClassId(999, 9));
    out = sentinel;
    flags = 0xABCD;
    // With two entries, index 2 is the first one past the end; -1 checks the other side.
    EXPECT_NE(list.CopyOut(2, out, flags), 0);
    EXPECT_NE(list.CopyOut(-1, out, flags), 0);
    EXPECT_EQ(out.GetObjId().GetLow(), 9u);
    EXPECT_EQ(flags, 0xABCDu);

    OdRefList copy;
    copy = list;
    ASSERT_EQ(copy.GetCount(), 2u);
    ASSERT_EQ(copy.CopyOut(0, out, flags), 0);
    EXPECT_EQ(out.GetObjId().GetLow(), 2u);
    EXPECT_EQ(flags, OdREF_FOLLOW_SHALLOW);
}

// Takes the installed reference refresher out for the length of each test and puts it back
// afterwards. The refresher is shared by the whole process, so a test may install its own without
// affecting the tests that follow.
class CollectRefsTest : public TargetClassTest {
protected:
    void SetUp() override {
        TargetClassTest::SetUp();
        previous = OdSetRefRefresher(nullptr);
    }
    void TearDown() override {
        OdSetRefRefresher(previous);
        TargetClassTest::TearDown();
    }
    // An object of the target class in the test's database (storage word 40 + low).
    StoredObject* Object(uint32_t low) { return MakeObject(low, 40 + low, true); }
    // Adds a member of one or more pointers to the target class. It has to be called before
    // Prepare, which lays the class out from these fields. With modifier 8 the collected
    // references carry OdREF_FOLLOW_SHALLOW, with 0 they carry no flag.
    OdPersClassMember* Pointers(OdMetaClass* cls, const char* name, uint32_t items,
                                uint32_t modifier) {
        auto* m = Add<OdPersClassMember>(cls, name, target);
        m->accmeth = 2;
        m->NumArrItems = items;
        m->modifier = modifier;
        return m;
    }
    // Stores memory of cls in a new record and walks it back from behind the header.
    int Collect(OdMetaClass* cls, ObjectMemory& memory, OdRefList& list, uint16_t mode = 0,
                OdPersClassBuffer** recordOut = nullptr) {
        OdPersClassBuffer& record = NewRecord(OdFLAT, database.get());
        EXPECT_EQ(cls->StoreToBuffer(memory.Base(), &record, 8), 0);
        // The walk starts at the record's current position, so the header has to be skipped before
        // it.
        record.SkipHeader();
        // Hands the record out so that a test can look into it, damage it or walk it again after
        // this call.
        if (recordOut) *recordOut = &record;
        return cls->CollectRefs(&record, &list, 0, mode);
    }
    static std::vector<uint32_t> Lows(const OdRefList& list,
                                      std::vector<uint32_t>* flags = nullptr) {
        std::vector<uint32_t> out;
        // Goes on until CopyOut refuses the index, which it does just past the last entry.
        for (int i = 0;; ++i) {
            OdRef ref;
            uint32_t f = 0;
            if (list.CopyOut(i, ref, f) != 0) break;
            out.push_back(ref.GetObjId().GetLow());
            if (flags) flags->push_back(f);
        }
        return out;
    }

    OdRefRefresher previous = nullptr;
};

TEST_F(CollectRefsTest, PointerArrayOfThreeWithOneNullGivesTwoInItemOrder) {
    OdMetaClass* cls = NewClass(300, "Road");
    OdPersClassMember* ends = Pointers(cls, "ends", 3, 0);
    OdPersClassMember* owned = Pointers(cls, "owned", 1, 8);
    ASSERT_EQ(cls->Prepare(), 0);
    ObjectMemory memory(cls->memSize);
    // The array member is three pointers in a row, so the address of the first one reaches the
    // others by index.
    auto* slots = &memory.As<void*>(Offset(cls, ends));
    slots[0] = Object(7);
    slots[1] = nullptr;
    slots[2] = Object(3);
    memory.As<void*>(Offset(cls, owned)) = Object(5);
    OdRefList list;
    ASSERT_EQ(Collect(cls, memory, list), 0);
    std::vector<uint32_t> flags;
    // The null in the middle leaves no gap and no empty entry: items 0 and 2 give 7 and 3, then
    // the second member gives 5.
    EXPECT_EQ(Lows(list, &flags), (std::vector<uint32_t>{7, 3, 5}));
    EXPECT_EQ(flags, (std::vector<uint32_t>{0, 0, OdREF_FOLLOW_SHALLOW}));
}

TEST_F(CollectRefsTest, LazyReferencesSetsAndEmbeddedObjectsContributeInMemberOrder) {
    // An embedded persistent object whose own pointer is collected.
    OdMetaClass* part = NewClass(301, "Segment");
    OdPersClassMember* start = Pointers(part, "start", 1, 0);
    // The embedded class is prepared before the class that holds it, whose layout needs the
    // finished size of the part.
    ASSERT_EQ(part->Prepare(), 0);
    auto* lazy = Listed(new OdMetaOnDemand(), 302, "ReceiverRef");
    lazy->refHandle = target->handle;
    auto* objectSet = Listed(new OdMetaPersClassSet(), 303, "ReceiverCSet");
    objectSet->settype = 1;
    objectSet->elementHandle = target->handle;
    auto* lazySet = Listed(new OdMetaOnDemandSet(), 304, "ReceiverRefCSet");
    lazySet->settype = 1;
    // The elements of this set are themselves lazy references, so it names the lazy type and not
    // the target class.
    lazySet->elementHandle = lazy->handle;

    OdMetaClass* cls = NewClass(305, "Study");
    auto* segment = Add<OdPersClassMember>(cls, "segment", part);
    auto* focus = Add<OdOnDemandMember>(cls, "focus", lazy);
    focus->modifier = 8;
    auto* stops = Add<OdContainerMember>(cls, "stops", objectSet);
    auto* others = Add<OdContainerMember>(cls, "others", lazySet);
    ASSERT_EQ(cls->Prepare(), 0);

    ObjectMemory memory(cls->memSize + 8);
    // The pointer lies inside the embedded object, so its place is the segment's offset in the
    // outer class plus its own offset in the part.
    memory.As<void*>(Offset(cls, segment) + Offset(part, start)) = Object(1);
    // The lazy reference and the sets are built straight into the raw memory of the object.
    // Nothing destroys them by itself, which is why the test calls their destructors at the end.
    auto* ref = new (memory.At(Offset(cls, focus))) OdOnDemand();
    OdRef two(OdObjId(1, 2, 42), 0, OdClassId(150, 1));
    ref->SetRef(two);
    auto* set = new (memory.At(Offset(cls, stops))) OdObjectSet(OdINDIRECT, OdCSET);
    ASSERT_EQ(set->Append(Object(3)), 0);
    ASSERT_EQ(set->Append(Object(4)), 0);
    auto* refs = new (memory.At(Offset(cls, others))) OdObjectSet(OdDIRECT, OdCSET);
    OdOnDemand five;
    OdRef r5(OdObjId(1, 5, 45), 0, OdClassId(150, 1));
    // A direct set holds the lazy references themselves, so the element goes in through the set's
    // representation and not as an object pointer.
    five.SetRef(r5);
    ASSERT_EQ(refs->GetRep()->baseAppend(&five), 0);

    OdRefList list;
    ASSERT_EQ(Collect(cls, memory, list), 0);
    std::vector<uint32_t> flags;
    // 1 comes from the embedded object, 2 from the lazy reference, 3 and 4 from the object set and
    // 5 from the set of lazy references.
    EXPECT_EQ(Lows(list, &flags), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    // The two flags are independent: the lazy member with modifier 8 has both, while the lazy
    // set's element has only OdREF_ON_DEMAND.
    EXPECT_EQ(flags, (std::vector<uint32_t>{0, OdREF_ON_DEMAND | OdREF_FOLLOW_SHALLOW, 0, 0,
                                            OdREF_ON_DEMAND}));
    refs->~OdObjectSet();
    set->~OdObjectSet();
    ref->~OdOnDemand();
}

// The refresher of the reorganisation tests: object 5 moved to block 77, object 6 is gone.
int MovedAndLost(OdBase*, OdRef& ref) {
    // The error is returned before the reference is touched, so whether a lost one is kept or
    // cleared is up to the walk.
    if (ref.GetObjId().GetLow() == 6) return -2017;
    ref = OdObjId(ref.GetObjId().GetHigh(), ref.GetObjId().GetLow(), 77);
    return 0;
}

TEST_F(CollectRefsTest, AReorganisationUpdatesTheRecordAndClearsLostReferencesOnRequest) {
    OdMetaClass* cls = NewClass(310, "Road");
    OdPersClassMember* ends = Pointers(cls, "ends", 2, 0);
    ASSERT_EQ(cls->Prepare(), 0);
    ObjectMemory memory(cls->memSize);
    auto* slots = &memory.As<void*>(Offset(cls, ends));
    slots[0] = Object(5);
    slots[1] = Object(6);
    Database();
    // Position of the first reference in the record: the header plus the member's offset. The
    // second one follows RefSize() bytes later.
    const uint32_t first = OdRECORD_HEADER_SIZE + static_cast<uint32_t>(Entry(cls, ends)->bufpos);
    // Reads a reference from the record and not from the list, to show what the walk has written
    // back.
    auto readBack = [&](OdPersClassBuffer& record, uint32_t index) {
        OdRef ref;
        EXPECT_EQ(record.Seek(first + index * RefSize()), 0);
        EXPECT_NE(record.Load(&ref, OdT_REF, 1), 0u);
        return ref;
    };
    // Blocks 45 and 46 are the stored values, 40 plus the object number. They change only while a
    // reorganisation runs and a refresher is installed. Object 5 then gets block 77; object 6
    // keeps 46, or becomes 0 when clearing is asked for. A cleared reference is still listed, as
    // object 0, so the list has two entries in each case.
    struct Case {
        const char* name;
        bool reorganising;
        bool refresher;
        uint16_t mode;
        std::vector<uint32_t> listed;  // object numbers appended
        std::vector<uint32_t> blocks;  // block ids of the two references in the record
        bool modified;
    } cases[] = {
        {"outside a reorganisation", false, true, OdCOLLECT_CLEAR_LOST, {5, 6}, {45, 46}, false},
        {"reorganisation without a refresher",
         true,
         false,
         OdCOLLECT_CLEAR_LOST,
         {5, 6},
         {45, 46},
         false},
        {"reorganisation, lost ones kept", true, true, 0, {5, 6}, {77, 46}, true},
        {"reorganisation, lost ones cleared",
         true,
         true,
         OdCOLLECT_CLEAR_LOST,
         {5, 0},
         {77, 0},
         true},
    };
    // Collect stores the unchanged memory into a new record each time, so what one case updates is
    // not seen by the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        admin->SetReorganisationRunning(c.reorganising);
        OdSetRefRefresher(c.refresher ? &MovedAndLost : nullptr);
        OdRefList list;
        OdPersClassBuffer* record = nullptr;
        ASSERT_EQ(Collect(cls, memory, list, c.mode, &record), 0);
        EXPECT_EQ(Lows(list), c.listed);
        EXPECT_EQ(readBack(*record, 0).GetObjId().GetBlock(), c.blocks[0]);
        EXPECT_EQ(readBack(*record, 1).GetObjId().GetBlock(), c.blocks[1]);
        // The record must be marked as modified exactly when the walk has changed a reference in
        // it, and left unmarked otherwise.
        EXPECT_EQ((record->GetStatus()[0] & OdBUF_STATUS_MODIFIED) != 0, c.modified);
    }
    admin->SetReorganisationRunning(false);
}

// The library installs the handle's refresher when it loads: without it a reorganisation would
// leave every stored reference as it was.
TEST_F(CollectRefsTest, TheStorageManagersRefresherIsInstalledWhenTheLibraryLoads) {
    // SetUp has already taken the refresher out, so the installed one is found in this field.
    // Calling it without a database shows that it is a working function with an error of its own
    // for that case.
    ASSERT_NE(previous, nullptr);
    OdRef reference;
    EXPECT_EQ(previous(nullptr, reference), OdERR_NO_DATABASE);
}

// A class of basic members only holds no reference; its walk still answers for the record as
// each layout entry's own walk does (the part table's offsets sought, a cut record refused).
TEST_F(CollectRefsTest, BasicMembersOnlyGiveNoReferenceAndTheEntriesAnswersForTheRecord) {
    OdMetaClass* cls = NewClass(330, "Reading");
    OdTypeMember* name = Basic(cls, "name", OdT_STRING);
    OdTypeMember* level = Basic(cls, "level", OdT_DOUBLE);
    Basic(cls, "code", OdT_LONG);
    OdTypeMember* notStored = Basic(cls, "scratch", OdT_LONG);
    notStored->modifier = 4;
    OdTypeMember* note = Basic(cls, "note", OdT_STRING);
    ASSERT_EQ(cls->Prepare(), 0);
    ObjectMemory memory(cls->memSize);
    // The strings are constructed in the object's raw memory and destroyed by hand at the end of
    // the test.
    new (memory.At(Offset(cls, name))) OdString("r0000042");
    new (memory.At(Offset(cls, note))) OdString("east side");
    memory.As<double>(Offset(cls, level)) = 61.25;

    // What each layout entry's own walk answers, entry after entry on one class buffer.
    auto entryByEntry = [&](OdPersClassBuffer* record, OdRefList& list) {
        record->SkipHeader();
        // The least a record must hold: the header, a part table of one four-byte offset for each
        // variable part plus the end offset, and the fixed area. Two variable parts give a table
        // of 4 * 3 = 12 bytes.
        if (record->GetDataLength() < OdRECORD_HEADER_SIZE + 4 * (cls->numVarMembers + 1) +
                                          cls->fixedDiskSize)
            return OdERR_BUFFER_CORRUPT;
        OdClassBuffer parts(*record, cls->numVarMembers, cls->fixedDiskSize);
        OdMemberParam* entry = nullptr;
        // Starts at the first layout entry and moves on by one until GetMemberParam finds no more.
        // The first entry that reports an error ends the walk with that error.
        for (int rc = cls->GetMemberParam(entry, 0, OdSTART); rc == 0;
             rc = cls->GetMemberParam(entry, 1, OdCURRENT)) {
            const int r = entry->CollectRefs(&parts, &list, 0);
            if (r != 0) return r;
        }
        return 0;
    };
    struct Case {
        const char* name;
        std::function<void(OdPersClassBuffer*)> damage;
    };
    const uint32_t farAway = 0x7FFFFFF0;
    const Case cases[] = {
        {"an intact record", [](OdPersClassBuffer*) {}},
        {"the first variable part's offset past the record's end",
         [&](OdPersClassBuffer* record) {
             record->SkipHeader();
             // The position right behind the header is the first slot of the part table, so this
             // overwrites the offset of the first variable part.
             ASSERT_NE(record->Store(&farAway, 6, 1), 0u);
         }},
        {"the end offset past the record's end",
         [&](OdPersClassBuffer* record) {
             record->SkipHeader();
             // Skips one four-byte slot for each variable part and so lands on the last slot, the
             // end offset.
             record->Seek(record->GetPosition() + 4 * cls->numVarMembers);
             ASSERT_NE(record->Store(&farAway, 6, 1), 0u);
         }},
        {"a record cut inside the fixed area",
         [](OdPersClassBuffer* record) { record->SetDataLen(OdRECORD_HEADER_SIZE + 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdRefList list;
        OdPersClassBuffer* record = nullptr;
        // The walk over the undamaged record comes first, so a difference after the damage comes
        // from the damage alone.
        ASSERT_EQ(Collect(cls, memory, list, 0, &record), 0);
        ASSERT_EQ(list.GetCount(), 0u);
        c.damage(record);
        OdRefList expectedList;
        const int expected = entryByEntry(record, expectedList);
        // The comparison walk has moved the record's position, so it goes back behind the header
        // before the class's own walk.
        record->SkipHeader();
        // The expected value is whatever the entries answered, not a fixed code, so both walks
        // must agree on intact and damaged records alike.
        EXPECT_EQ(cls->CollectRefs(record, &list, 0, 0), expected);
        EXPECT_EQ(list.GetCount(), 0u);
        EXPECT_EQ(expectedList.GetCount(), 0u);
    }
    memory.As<OdString>(Offset(cls, name)).~OdString();
    memory.As<OdString>(Offset(cls, note)).~OdString();
}

TEST_F(CollectRefsTest, AMissingDescriptionOrACutRecordEndsTheWalkWithAClearError) {
    auto* setType = Listed(new OdMetaPersClassSet(), 321, "ReceiverCSet");
    setType->settype = 1;
    setType->elementHandle = target->handle;
    OdMetaClass* cls = NewClass(320, "Route");
    OdPersClassMember* first = Pointers(cls, "first", 1, 0);
    auto* stops = Add<OdContainerMember>(cls, "stops", setType);
    ASSERT_EQ(cls->Prepare(), 0);
    ObjectMemory memory(cls->memSize + 8);
    memory.As<void*>(Offset(cls, first)) = Object(9);
    auto* set = new (memory.At(Offset(cls, stops))) OdObjectSet(OdINDIRECT, OdCSET);
    // Three elements, so that a cut in the last one leaves two whole references before it.
    for (uint32_t i = 1; i <= 3; ++i) ASSERT_EQ(set->Append(Object(i)), 0);

    // The record ends inside the set's third reference: what was read stays in the list.
    OdRefList list;
    OdPersClassBuffer* record = nullptr;
    ASSERT_EQ(Collect(cls, memory, list, 0, &record), 0);
    ASSERT_EQ(Lows(list), (std::vector<uint32_t>{9, 1, 2, 3}));
    const uint32_t whole = record->GetDataLength();
    // The walk appends to the list, so it is emptied before each new walk to show only what that
    // walk has read.
    list.Clear();
    // One byte less leaves the third reference of the set incomplete. The pointer 9 and the
    // elements 1 and 2 lie whole before it and are still collected.
    record->SetDataLen(whole - 1);
    record->SkipHeader();
    EXPECT_EQ(cls->CollectRefs(record, &list, 0, 0), OdERR_BUFFER_CORRUPT);
    EXPECT_EQ(Lows(list), (std::vector<uint32_t>{9, 1, 2}));

    // A record too short for the class's part table and fixed area is refused before anything
    // is read.
    list.Clear();
    // Three bytes behind the header are less than a single offset of the part table.
    record->SetDataLen(OdRECORD_HEADER_SIZE + 3);
    record->SkipHeader();
    EXPECT_EQ(cls->CollectRefs(record, &list, 0, 0), OdERR_BUFFER_CORRUPT);
    EXPECT_EQ(list.GetCount(), 0u);

    // The pointer member's class cannot be had: -2003 for the walk and for a store.
    OdPersClassBuffer& intact = NewRecord(OdFLAT, database.get());
    // Stored while the member's type is still linked, because the same store fails with -2003 once
    // the link is gone.
    ASSERT_EQ(cls->StoreToBuffer(memory.Base(), &intact, 8), 0);
    first->linkedType = nullptr;
    list.Clear();
    intact.SkipHeader();
    EXPECT_EQ(cls->CollectRefs(&intact, &list, 0, 0), -2003);
    // The member without its class is the first one, so the walk ends before the set adds
    // anything.
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(cls->StoreToBuffer(memory.Base(), &NewRecord(), 8), -2003);
    // The link is put back, so the class is whole again when the fixture takes it down.
    first->linkedType = target->handle;
    set->~OdObjectSet();
}

}  // namespace
