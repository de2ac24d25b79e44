// The stored form of what refers to persistent objects: pointers (followed by depth mode and
// modifier, fetched on load, replaced on refresh), sets of persistent objects with room for
// their expected number and deleted referents left out, lazy references and their sets.
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odset.h>

#include <odtypes/odtypeentry.h>

#include <string>

#include "../objects/objecttest.h"
#include "storeformtest.h"

namespace {

// Builds classes whose single member is a pointer or a set of target objects, and reads the
// written references straight from the record. The tests store with StoreToBuffer, enter objects
// by number in the table that Database() returns, give the record that database with SetBase, go
// back with SkipHeader and load. Database() has to run before database is used. The last argument
// of LoadFromBuffer is 0 for fresh memory and 1 for a refresh of memory that already holds values.
class ObjectFormTest : public TargetClassTest {
protected:
    // An object of the target class with object number low (storage word 33).
    StoredObject* Object(uint32_t low) { return MakeObject(low, 33, false); }
    // A class holding one pointer member to the target class, items pointers long.
    OdMetaClass* PointerClass(OdPersClassMember*& member, uint32_t items = 1,
                              uint32_t modifier = 0) {
        // The number is part of the name, so a test may ask for several pointer classes: seven
        // calls in one test give Road300 to Road306. The increment happens only at NewClass, which
        // keeps name and number in step.
        const std::string name = "Road" + std::to_string(nextNumber);
        OdMetaClass* cls = NewClass(nextNumber++, name.c_str());
        member = Add<OdPersClassMember>(cls, "ends", target);
        // Access by pointer, item count and modifier are set before Prepare, because Prepare lays
        // out the class and the tests then rely on its memSize and on the member's entry.
        member->accmeth = 2;
        member->NumArrItems = items;
        member->modifier = modifier;
        EXPECT_EQ(cls->Prepare(), 0);
        return cls;
    }
    // A class holding one set of objects of the target class.
    OdMetaClass* SetClass(OdContainerMember*& member) {
        auto* type = Listed(new OdMetaPersClassSet(), nextNumber++, "ReceiverCSet");
        // The tests put an OdObjectSet made with OdCSET at this member's offset, which goes
        // together with the settype given here. The elements are tied to the target class by its
        // handle.
        type->settype = 1;
        type->elementHandle = target->handle;
        OdMetaClass* cls = NewClass(nextNumber++, "Route");
        member = Add<OdContainerMember>(cls, "stops", type);
        EXPECT_EQ(cls->Prepare(), 0);
        return cls;
    }
    // The position at counts from the start of the record, header included, while entry positions
    // count from behind it; callers therefore add OdRECORD_HEADER_SIZE. Reading moves the record's
    // position, so a load afterwards needs SkipHeader first.
    static OdRef ReadRef(OdPersClassBuffer& record, uint32_t at) {
        OdRef ref;
        EXPECT_EQ(record.Seek(at), 0);
        EXPECT_NE(record.Load(&ref, OdT_REF, 1), 0u);
        return ref;
    }

    // Shared by classes and set descriptions, so that no two of them get the same number within a
    // test. It starts above 150, the class number that references to the target carry.
    uint16_t nextNumber = 300;
};

TEST_F(ObjectFormTest, NullPointerIsAZeroReferenceAndLoadsBackAsNull) {
    OdPersClassMember* ends = nullptr;
    OdMetaClass* cls = PointerClass(ends, 2);
    ObjectMemory written(cls->memSize), read(cls->memSize);
    // The member is two pointers long, so the address of the first one serves as an array over
    // both.
    auto* slots = &written.As<void*>(Offset(cls, ends));
    slots[0] = nullptr;
    slots[1] = Object(5);
    OdPersClassBuffer& record = NewRecord();
    ASSERT_EQ(cls->StoreToBuffer(written.Base(), &record, 8), 0);

    // A null pointer still takes a full reference of zeros. That keeps element i at first + i *
    // RefSize(), so the reference to object 5 is found exactly one RefSize() further on.
    const uint32_t first = OdRECORD_HEADER_SIZE + static_cast<uint32_t>(Entry(cls, ends)->bufpos);
    const OdRef none = ReadRef(record, first);
    EXPECT_EQ(none.GetObjId().GetLow(), 0u);
    EXPECT_EQ(none.GetObjId().GetHigh(), 0u);
    EXPECT_EQ(none.GetObjId().GetBlock(), 0u);
    EXPECT_EQ(none.GetDatabase(), 0);
    EXPECT_EQ(none.GetClassId().GetClass(), 0);
    const OdRef five = ReadRef(record, first + RefSize());
    EXPECT_EQ(five.GetObjId().GetLow(), 5u);
    EXPECT_EQ(five.GetClassId().GetClass(), 150);

    TableMgr& mgr = Database();
    // Loading resolves a reference through this table by object number. Only 5 is entered, and the
    // null reference in front of it must not cause a lookup, which is why gets is 1 after the load
    // and not 2.
    mgr.objects[5] = objects[0];
    record.SetBase(database.get());
    record.SkipHeader();
    auto* loaded = &read.As<void*>(Offset(cls, ends));
    loaded[0] = reinterpret_cast<void*>(0x1);  // fresh memory is not looked at
    ASSERT_EQ(cls->LoadFromBuffer(read.Base(), &record, 0, 0), 0);
    EXPECT_EQ(loaded[0], nullptr);
    EXPECT_EQ(loaded[1], objects[0]);
    EXPECT_EQ(objects[0]->GetLinkCount(), 2);  // the fetch's count belongs to the pointer
    EXPECT_EQ(mgr.gets, 1);
    // Gives back the link that the first load took for loaded[1], from 2 down to 1. The next load
    // treats the memory as fresh and overwrites the pointer without releasing it.
    objects[0]->Forget();

    // A referent deleted since: the pointer stays null and the load succeeds.
    mgr.objects.clear();
    record.SkipHeader();
    ASSERT_EQ(cls->LoadFromBuffer(read.Base(), &record, 0, 0), 0);
    EXPECT_EQ(loaded[1], nullptr);
    EXPECT_EQ(mgr.gets, 2);
}

TEST_F(ObjectFormTest, RefreshKeepsTheSameObjectAndReplacesAnother) {
    OdPersClassMember* ends = nullptr;
    OdMetaClass* cls = PointerClass(ends);
    ObjectMemory memory(cls->memSize);
    // A reference to the pointer inside the object's memory, so slot shows at once what a load has
    // written there.
    void*& slot = memory.As<void*>(Offset(cls, ends));
    StoredObject* stored = Object(5);
    StoredObject* other = Object(7);
    slot = stored;
    OdPersClassBuffer& record = NewRecord(OdFLAT, nullptr);
    ASSERT_EQ(cls->StoreToBuffer(memory.Base(), &record, 8), 0);
    TableMgr& mgr = Database();
    mgr.objects[5] = stored;
    record.SetBase(database.get());

    // The same object: kept, not fetched again.
    stored->Remember();
    record.SkipHeader();
    ASSERT_EQ(cls->LoadFromBuffer(memory.Base(), &record, 0, 1), 0);
    EXPECT_EQ(slot, stored);
    EXPECT_EQ(mgr.gets, 0);
    EXPECT_EQ(stored->GetLinkCount(), 2);

    // Another object: forgotten, and the stored one fetched.
    other->Remember();
    slot = other;
    record.SkipHeader();
    ASSERT_EQ(cls->LoadFromBuffer(memory.Base(), &record, 0, 1), 0);
    EXPECT_EQ(slot, stored);
    EXPECT_EQ(other->GetLinkCount(), 1);
    EXPECT_EQ(stored->GetLinkCount(), 3);
    EXPECT_EQ(mgr.gets, 1);
    stored->Forget();
    stored->Forget();
}

TEST_F(ObjectFormTest, DepthModeAndModifierDecideWhetherThePointedObjectIsStored) {
    // stores lists the depth modes with which the pointed object was asked to store itself. Flat
    // does not follow the pointer even with modifier 8, shallow follows it only with modifier 8,
    // and the two deeper modes follow it with modifier 0. An object already flagged as visited is
    // not stored a second time.
    struct Case {
        const char* name;
        uint32_t depth;
        uint32_t modifier;
        bool visited;
        std::vector<int> stores;
    } cases[] = {
        {"flat", OdFLAT, 0, false, {}},
        {"flat, with its owner", OdFLAT, 8, false, {}},
        {"shallow", OdSHALLOW, 0, false, {}},
        {"shallow, with its owner", OdSHALLOW, 8, false, {OdSHALLOW}},
        {"deep except lazy references", OdNO_ONDEMAND, 0, false, {OdNO_ONDEMAND}},
        {"deep", OdDEEP, 0, false, {OdDEEP}},
        {"deep, met before in this store", OdDEEP, 0, true, {}},
    };
    Database();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdPersClassMember* ends = nullptr;
        OdMetaClass* cls = PointerClass(ends, 1, c.modifier);
        ObjectMemory memory(cls->memSize);
        StoredObject* pointed = Object(9);
        // The object must belong to the record's database beforehand. An unassigned one would
        // first go through assignment, which is a different path with errors of its own.
        pointed->BindToBase(database.get());
        if (c.visited) pointed->setVisitedFlag();
        memory.As<void*>(Offset(cls, ends)) = pointed;
        OdPersClassBuffer& record = NewRecord(c.depth, database.get());
        ASSERT_EQ(cls->StoreToBuffer(memory.Base(), &record, 8), 0);
        EXPECT_EQ(pointed->stores, c.stores);
        // The reference is expected in every case, also where the object itself was not stored:
        // depth decides about the pointed object, not about the pointer's stored form.
        const OdRef written =
            ReadRef(record, OdRECORD_HEADER_SIZE + static_cast<uint32_t>(Entry(cls, ends)->bufpos));
        EXPECT_EQ(written.GetObjId().GetLow(), 9u);
    }
}

TEST_F(ObjectFormTest, AFollowedObjectThatCannotBeStoredFailsButEveryReferenceIsWritten) {
    OdPersClassMember* ends = nullptr;
    OdMetaClass* cls = PointerClass(ends, 3);
    Database();
    OdBase elsewhere;
    StoredObject* refused = Object(1);
    refused->BindToBase(database.get());
    // The object records the attempt in stores and then returns this code, so a failed store can
    // be told from one that was not tried.
    refused->storeResult = -2040;
    StoredObject* foreign = Object(2);
    foreign->BindToBase(&elsewhere);
    StoredObject* fine = Object(3);
    fine->BindToBase(database.get());
    ObjectMemory memory(cls->memSize);
    auto* slots = &memory.As<void*>(Offset(cls, ends));
    slots[0] = refused;
    slots[1] = foreign;
    slots[2] = fine;
    OdPersClassBuffer& record = NewRecord(OdDEEP, database.get());
    // Two of the three elements fail: the first with -2040 from its own store, the second because
    // it belongs to another database. The call reports the second error, and foreign is turned
    // away before its store is called, so its list stays empty.
    EXPECT_EQ(cls->StoreToBuffer(memory.Base(), &record, 8), OdERR_FOREIGN_UNRESOLVED);
    EXPECT_EQ(refused->stores.size(), 1u);
    EXPECT_TRUE(foreign->stores.empty());
    EXPECT_EQ(fine->stores.size(), 1u);  // the elements after a failure are still handled
    const uint32_t first = OdRECORD_HEADER_SIZE + static_cast<uint32_t>(Entry(cls, ends)->bufpos);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(ReadRef(record, first + i * RefSize()).GetObjId().GetLow(), i + 1);
    foreign->BindToBase(nullptr);  // its database ends with this test
}

TEST_F(ObjectFormTest, SetOfThreeWithExpectedTenStoresThreeReferencesAndRoomForSeven) {
    OdContainerMember* stops = nullptr;
    OdMetaClass* cls = SetClass(stops);
    ObjectMemory written(cls->memSize), read(cls->memSize);
    // The set is built by placement new in raw memory, so its destructor has to be called by hand
    // at the end of the test, while that memory still exists.
    auto* set = new (written.At(Offset(cls, stops))) OdObjectSet(OdINDIRECT, OdCSET);
    for (uint32_t low : {11u, 12u, 13u}) ASSERT_EQ(set->Append(Object(low)), 0);
    // The expected number, not the count, decides how many reference places are written: 3 are
    // filled and 10 - 3 = 7 are left as room.
    set->SetExpectedNum(10);
    OdPersClassBuffer& record = NewRecord();
    ASSERT_EQ(cls->StoreToBuffer(written.Base(), &record, 8), 0);

    // Part table of two entries, then the set's part: the count, three references, room for 7.
    const std::vector<uint8_t> bytes = Bytes(record);
    // The member's entry leads to a word of the part table, and that word holds the offset of the
    // set's part. One variable member gives two table words of 4 bytes, so the part starts at 8
    // and the data ends at 8 + 4 + 10 * RefSize().
    const uint32_t part = U32(bytes, static_cast<size_t>(Entry(cls, stops)->bufpos));
    EXPECT_EQ(part, 8u);
    EXPECT_EQ(U32(bytes, part), 3u);
    EXPECT_EQ(bytes.size(), part + 4u + 10u * RefSize());
    EXPECT_EQ(U32(bytes, 4), bytes.size());  // the end entry of the table
    // The offsets in the table count from behind the header, but ReadRef counts from the start of
    // the record. The additional 4 steps over the element count in front of the references.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(
            ReadRef(record, OdRECORD_HEADER_SIZE + part + 4 + i * RefSize()).GetObjId().GetLow(),
            11u + i);

    TableMgr& mgr = Database();
    for (StoredObject* o : objects) mgr.objects[o->GetObjId().GetLow()] = o;
    record.SetBase(database.get());
    record.SkipHeader();
    auto* loaded = new (read.At(Offset(cls, stops))) OdObjectSet(OdINDIRECT, OdCSET);
    ASSERT_EQ(cls->LoadFromBuffer(read.Base(), &record, 0, 0), 0);
    ASSERT_EQ(loaded->GetNum(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        OdObject* element = nullptr;
        ASSERT_EQ(loaded->Get(element, static_cast<long>(i), OdSTART), 0);
        EXPECT_EQ(element, objects[i]);
        // Gives back what Get took for the caller. Without it the link count tested after the loop
        // would include the loop's own use of the object and not just its three holders.
        loaded->Unget(element);
    }
    EXPECT_EQ(objects[1]->GetLinkCount(), 3);  // its creator, the stored set, the loaded set
    loaded->~OdObjectSet();
    set->~OdObjectSet();
}

TEST_F(ObjectFormTest, LoadingASetLeavesOutDeletedReferentsAndUndoesAFailedLoad) {
    OdContainerMember* stops = nullptr;
    OdMetaClass* cls = SetClass(stops);
    ObjectMemory written(cls->memSize);
    auto* set = new (written.At(Offset(cls, stops))) OdObjectSet(OdINDIRECT, OdCSET);
    for (uint32_t low : {21u, 22u, 23u}) ASSERT_EQ(set->Append(Object(low)), 0);
    OdPersClassBuffer& record = NewRecord();
    ASSERT_EQ(cls->StoreToBuffer(written.Base(), &record, 8), 0);
    TableMgr& mgr = Database();
    mgr.objects[21] = objects[0];
    mgr.objects[23] = objects[2];  // 22 is gone: -2017
    record.SetBase(database.get());

    ObjectMemory read(cls->memSize);
    auto* loaded = new (read.At(Offset(cls, stops))) OdObjectSet(OdINDIRECT, OdCSET);
    // Object 99 is the fourth one made, hence objects[3] below. Its count is 2 while the set holds
    // it and must drop to 1 once the refresh has replaced the content.
    ASSERT_EQ(loaded->Append(Object(99)), 0);  // old content, replaced by a good load
    record.SkipHeader();
    ASSERT_EQ(cls->LoadFromBuffer(read.Base(), &record, 0, 1), 0);
    ASSERT_EQ(loaded->GetNum(), 2u);
    OdObject* first = nullptr;
    ASSERT_EQ(loaded->Get(first, 0, OdSTART), 0);
    EXPECT_EQ(first, objects[0]);
    loaded->Unget(first);
    EXPECT_EQ(objects[3]->GetLinkCount(), 1);  // the old element was given back

    // A fetch that fails otherwise: the set keeps what it held before the load.
    mgr.failures[23] = -2999;
    record.SkipHeader();
    EXPECT_EQ(cls->LoadFromBuffer(read.Base(), &record, 0, 1), -2999);
    ASSERT_EQ(loaded->GetNum(), 2u);
    EXPECT_EQ(objects[0]->GetLinkCount(), 3);  // creator, stored set, loaded set: no more
    loaded->~OdObjectSet();
    set->~OdObjectSet();
}

TEST_F(ObjectFormTest, LazyReferencesAndTheirSetsComeBackWithoutLoadingTheirTargets) {
    auto* lazy = Listed(new OdMetaOnDemand(), nextNumber++, "ReceiverRef");
    // The descriptions form a chain: the set's elements are lazy references, and those refer to
    // the target class. Each link is a handle, so the lazy description has to be listed before the
    // set can name it.
    lazy->refHandle = target->handle;
    auto* lazySet = Listed(new OdMetaOnDemandSet(), nextNumber++, "ReceiverRefCSet");
    lazySet->settype = 1;
    lazySet->elementHandle = lazy->handle;
    OdMetaClass* cls = NewClass(nextNumber++, "Study");
    OdOnDemandMember* one = Add<OdOnDemandMember>(cls, "focus", lazy);
    OdContainerMember* many = Add<OdContainerMember>(cls, "others", lazySet);
    ASSERT_EQ(cls->Prepare(), 0);

    auto refTo = [](uint32_t low) {
        return OdRef(OdObjId(1, low, 40 + low), 0, OdClassId(150, 1));
    };
    ObjectMemory written(cls->memSize + 8), read(cls->memSize + 8);
    auto* focus = new (written.At(Offset(cls, one))) OdOnDemand();
    OdRef r = refTo(31);
    focus->SetRef(r);
    // With OdDIRECT the set holds the OdOnDemand values themselves, whereas the sets of objects
    // above hold pointers with OdINDIRECT. The element appended is a local that ends with each
    // turn of the loop, so the set has to keep its own copy.
    auto* others = new (written.At(Offset(cls, many))) OdObjectSet(OdDIRECT, OdCSET);
    for (uint32_t low : {32u, 33u}) {
        OdOnDemand element;
        OdRef e = refTo(low);
        element.SetRef(e);
        ASSERT_EQ(others->GetRep()->baseAppend(&element), 0);
    }
    // No target object exists in this test and the table stays empty. Even a deep store must
    // therefore work from the references alone, and gets remains 0 after the load.
    OdPersClassBuffer& record = NewRecord(OdDEEP);
    ASSERT_EQ(cls->StoreToBuffer(written.Base(), &record, 8), 0);

    TableMgr& mgr = Database();
    record.SetBase(database.get());
    record.SkipHeader();
    auto* focusRead = new (read.At(Offset(cls, one))) OdOnDemand();
    auto* othersRead = new (read.At(Offset(cls, many))) OdObjectSet(OdDIRECT, OdCSET);
    ASSERT_EQ(cls->LoadFromBuffer(read.Base(), &record, 0, 0), 0);
    EXPECT_EQ(focusRead->GetRef().GetObjId().GetLow(), 31u);
    EXPECT_EQ(focusRead->GetRef().GetClassId().GetClass(), 150);
    ASSERT_EQ(othersRead->GetRep()->GetNum(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(static_cast<OdOnDemand*>(othersRead->GetRep()->Element(i))
                      ->GetRef()
                      .GetObjId()
                      .GetLow(),
                  32u + i);
    EXPECT_EQ(mgr.gets, 0);  // no target was loaded

    othersRead->~OdObjectSet();
    focusRead->~OdOnDemand();
    others->~OdObjectSet();
    focus->~OdOnDemand();
}

// An unassigned object is given to the buffer's database (in every depth mode); when the
// database cannot take it, the assignment's error is the member's and nothing is stored.
TEST_F(ObjectFormTest, AnUnassignedObjectIsAssignedToTheBuffersDatabaseFirst) {
    OdPersClassMember* ends = nullptr;
    OdMetaClass* cls = PointerClass(ends);
    Database();
    ASSERT_NE(database->OwnTransaction(), nullptr);  // a transaction without a resource there
    for (uint32_t depth : {OdFLAT, OdDEEP}) {
        SCOPED_TRACE(depth);
        // Object number 0 leaves the object unassigned. It is put into objects by hand because it
        // is not made through MakeObject.
        auto* fresh = new StoredObject(0, target->handle);
        objects.push_back(fresh);
        ObjectMemory memory(cls->memSize);
        memory.As<void*>(Offset(cls, ends)) = fresh;
        OdPersClassBuffer& record = NewRecord(depth, database.get());
        // The error comes from the assignment and is the same for flat and deep, since a reference
        // can only be written for an object that has its place in a database. The object stays
        // unassigned and its own store is not called.
        EXPECT_EQ(cls->StoreToBuffer(memory.Base(), &record, 8), -4006);
        EXPECT_FALSE(fresh->IsAssigned());
        EXPECT_TRUE(fresh->stores.empty());
    }
}

// With transactions chosen per call (behaviour 2), an object reached by a store must be one of
// the transaction the store runs in; the check is off when transactions belong to the handle.
class ExplicitTransactionFormTest : public ObjectFormTest {
protected:
    void SetUp() override {
        // Goes directly to TempDirTest so that the kernel is started here with its behaviour as
        // argument. The remaining steps must then be done here too, the dictionary before the
        // target class that is entered in it.
        TempDirTest::SetUp();
        StartKernel(OdEXPLICIT_TRANSACTIONS);
        MakeDictionary();
        MakeTarget();
    }
};

TEST_F(ExplicitTransactionFormTest, AnObjectOfAnotherTransactionIsRefused) {
    OdPersClassMember* ends = nullptr;
    OdMetaClass* cls = PointerClass(ends);
    Database();
    StandInTransaction mine, theirs;
    // The transaction the store runs in. Both objects are bound to the same database, so the
    // transaction they joined is the only difference between the two cases.
    root->SetCurrentTransaction(&mine);
    StoredObject* same = Object(1);
    same->BindToBase(database.get());
    same->JoinResource(&mine);
    StoredObject* other = Object(2);
    other->BindToBase(database.get());
    other->JoinResource(&theirs);
    struct Case {
        const char* name;
        StoredObject* object;
        int expected;
        size_t stores;
    } cases[] = {
        {"same transaction", same, 0, 1},
        {"another transaction", other, OdERR_TRANS_MISMATCH, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectMemory memory(cls->memSize);
        memory.As<void*>(Offset(cls, ends)) = c.object;
        OdPersClassBuffer& record = NewRecord(OdDEEP, database.get());
        EXPECT_EQ(cls->StoreToBuffer(memory.Base(), &record, 8), c.expected);
        EXPECT_EQ(c.object->stores.size(), c.stores);
    }
    // mine and theirs are locals that end with this body, while the objects and root belong to the
    // fixture. Each pointer to them is taken back before they go.
    other->JoinResource(nullptr);
    same->JoinResource(nullptr);
    root->SetCurrentTransaction(nullptr);
}

}  // namespace
