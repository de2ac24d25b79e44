// Persistent (check-out) locks of stored objects: the lock and check-out property stored for a
// granted persistent lock, and their removal with the record's property word.
#include <odcore/odallset.h>
#include <odcore/odbucket.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odlockspec.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>
#include <odcore/odperslock.h>
#include <odcore/odptr2surr.h>

#include "kernelclassestest.h"

namespace {

// Runs the storing and releasing of persistent locks against one stored Panel. Storing makes two
// records, a lock and a check-out property that points to it, and sets two bits in the property
// word of a descriptor; releasing undoes both. The tests compare that word with the number of
// stored records. Most use the fixture's own descriptor, whose word can be set freely; those that
// care about the word in the object's record use the lock manager's descriptor through
// LoadedDescriptor.
class PersistentLockTest : public KernelClassStoreTest {
protected:
    void SetUp() override {
        KernelClassStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        Panel* panel = New<Panel>();
        // A known value, so that later tests can show that rewriting the record's word leaves the
        // object's data alone.
        panel->height = 5;
        ASSERT_EQ(panel->Store(), 0);
        // The reference is taken before Forget gives the object up; from here on the tests name
        // the object by it alone.
        ref = RefOf(panel);
        panel->Forget();
        // Separate from the descriptor the lock manager keeps for a loaded object. Setting its
        // word simulates a state without writing it to the record.
        descriptor = std::make_unique<OdObjectDesc>(ref, nullptr,
                                                    base.GetAdmin()->GetLockManager());
        entry.mode = OdLOCK_WRITE;
        entry.user = OdUSER_ANY;
        // Needed for storing: an entry with 0 here is refused with OdERR_NOT_PERSISTENT_LOCK.
        entry.persistent = 1;
    }
    void TearDown() override {
        // The descriptor was built on the database's lock manager, so it goes before the base
        // class tears down.
        descriptor.reset();
        KernelClassStoreTest::TearDown();
    }
    // Class 66 is the persistent lock and 64 the check-out property, so a complete pair adds one
    // to each.
    int Count(uint16_t classNumber) {
        return Mgr()->NumberOfPersistentObjects(OdClassId(classNumber, 0));
    }
    // Loads the object (held by the caller) and answers the lock manager's descriptor of it,
    // whose property word the bucket writes into the record header.
    OdObjDesc* LoadedDescriptor(OdObject*& object) {
        // Get receives a copy, which keeps the fixture's reference as it was.
        OdRef where(ref);
        EXPECT_EQ(Mgr()->Get(object, where, &base, nullptr, nullptr), 0);
        OdObjDesc* found = nullptr;
        // Only works after the load above. Callers fetch the descriptor again after each new load
        // instead of keeping the old pointer.
        EXPECT_EQ(base.GetAdmin()->GetLockManager()->SearchInfo(ref, found), 0);
        return found;
    }
    OdRef ref;
    std::unique_ptr<OdObjectDesc> descriptor;
    OdLockEntry entry;
    // The first name ends up as the lock's client name, the second as the user name in both
    // records.
    OdCheckOutSpec checkOut{OdDateTime(), OdString("station 4"), OdString("ann")};
};

}  // namespace

TEST_F(PersistentLockTest, StoringMakesTheLockAndThePropertyOnceAndSetsBothBits) {
    ASSERT_EQ(StorePersistentLock(&checkOut, ref, &base, &entry, descriptor.get()), 0);
    // Exactly these two bits, which together make the 3 used throughout the tests.
    EXPECT_EQ(descriptor->properties, OdProperties::PersistentLock | OdProperties::CheckOutProperty);
    EXPECT_EQ(Count(66), 1);
    EXPECT_EQ(Count(64), 1);

    // The stored pair reads back with what the lock entry and the check-out data said.
    OdAllSet* properties = OdAllSet::Make(&base, OdString("OdCheckOutProperty"));
    // The set is found by class name and belongs to the test, which deletes it after giving up the
    // object it read.
    ASSERT_NE(properties, nullptr);
    OdObject* got = nullptr;
    ASSERT_EQ(properties->Get(got, 0, OdSTART), 0);
    auto* property = dynamic_cast<OdCheckOutProperty*>(got);
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->GetObjRef().GetObjId(), ref.GetObjId());
    EXPECT_TRUE(property->userName == OdString("ann"));
    // The property leads to its lock, which is how the two records form a pair.
    ASSERT_NE(property->pPersLock, nullptr);
    EXPECT_EQ(property->pPersLock->mode, OdLOCK_WRITE);
    // The user number comes from the lock entry, while the names come from the check-out data.
    EXPECT_EQ(property->pPersLock->userId, OdUSER_ANY);
    EXPECT_TRUE(property->pPersLock->clientName == OdString("station 4"));
    EXPECT_TRUE(property->pPersLock->userName == OdString("ann"));
    EXPECT_TRUE(property->pPersLock->origin == property->pPersLock->obj);
    got->Forget();
    delete properties;

    // Both bits set: nothing more is made.
    EXPECT_EQ(StorePersistentLock(&checkOut, ref, &base, &entry, descriptor.get()),
              OdWARN_PROPERTIES_STORED);
    EXPECT_EQ(Count(66), 1);
    EXPECT_EQ(Count(64), 1);
}

TEST_F(PersistentLockTest, RefusalsMakeNothing) {
    struct Case {
        const char* what;
        uint8_t persistent;
        uint16_t word;
        int expected;
    };
    const Case cases[] = {
        {"an entry that is not persistent", 0, 0, OdERR_NOT_PERSISTENT_LOCK},
        {"only one bit set still needs a persistent entry", 0, OdProperties::PersistentLock,
         OdERR_NOT_PERSISTENT_LOCK},
        {"both bits set", 1, 3, OdWARN_PROPERTIES_STORED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry.persistent = c.persistent;
        descriptor->properties = c.word;
        EXPECT_EQ(StorePersistentLock(&checkOut, ref, &base, &entry, descriptor.get()),
                  c.expected);
        // A refusal must leave the word alone, or it would claim records that do not exist.
        EXPECT_EQ(descriptor->properties, c.word);
        EXPECT_EQ(Count(66), 0);
        EXPECT_EQ(Count(64), 0);
    }
    // The loop leaves a persistent entry and a word of 3, yet the missing check-out data is what
    // gets reported, so it is checked before the word.
    EXPECT_EQ(StorePersistentLock(nullptr, ref, &base, &entry, descriptor.get()), -2002);
}

TEST_F(PersistentLockTest, ReleaseRemovesThePairAndWritesTheClearedWord) {
    OdObject* panel = nullptr;
    OdObjDesc* loaded = LoadedDescriptor(panel);
    ASSERT_NE(loaded, nullptr);
    // Uses the lock manager's descriptor, because its word is the one that goes into the record
    // when the panel is stored next.
    ASSERT_EQ(StorePersistentLock(&checkOut, ref, &base, &entry, loaded), 0);
    ASSERT_EQ(Mgr()->Store(panel, OdFLAT), 0);  // the record takes the word
    panel->Forget();
    // Read again: the word comes from the record.
    loaded = LoadedDescriptor(panel);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->properties, 3);

    // The first argument may be null.
    EXPECT_EQ(ReleasePersistentLock(nullptr, ref, &base, loaded), 0);
    EXPECT_EQ(loaded->properties, 0);
    EXPECT_EQ(Count(66), 0);
    EXPECT_EQ(Count(64), 0);
    // The word is 0 by now, so a second release warns and looks for nothing.
    EXPECT_EQ(ReleasePersistentLock(nullptr, ref, &base, loaded), OdWARN_PROPERTIES_DELETED);
    panel->Forget();

    // The record holds the cleared word; the object itself is untouched.
    loaded = LoadedDescriptor(panel);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->properties, 0);
    EXPECT_EQ(static_cast<Panel*>(panel)->height, 5);
    panel->Forget();
}

TEST_F(PersistentLockTest, ReleaseWithoutExactlyOnePropertyFailsAndKeepsTheBits) {
    // The bits say checked out, but the database holds no property for the object.
    descriptor->properties = 3;
    // No pair was stored, so the search finds no property. The bits stay, since nothing was
    // removed that would justify clearing them.
    EXPECT_EQ(ReleasePersistentLock(nullptr, ref, &base, descriptor.get()),
              OdERR_PROPERTY_NOT_DELETED);
    EXPECT_EQ(descriptor->properties, 3);

    // Two properties for one object: neither is deleted.
    descriptor->properties = 0;
    ASSERT_EQ(StorePersistentLock(&checkOut, ref, &base, &entry, descriptor.get()), 0);
    // Clearing the word makes the next call believe that nothing is stored, which yields a second
    // pair for the same object.
    descriptor->properties = 0;
    ASSERT_EQ(StorePersistentLock(&checkOut, ref, &base, &entry, descriptor.get()), 0);
    ASSERT_EQ(Count(64), 2);
    OdOnDemand object(ref, &base);
    OdProperties word(3);
    // Works on a word of its own, apart from the descriptor. With two matches there is no telling
    // which one the word stands for, so both pairs and the word survive.
    EXPECT_EQ(word.DeleteProperties(object), OdERR_PROPERTY_NOT_DELETED);
    EXPECT_EQ(static_cast<unsigned short>(word), 3);
    EXPECT_EQ(Count(64), 2);
    EXPECT_EQ(Count(66), 2);

    OdProperties empty;
    EXPECT_EQ(empty.DeleteProperties(object), OdWARN_PROPERTIES_DELETED);
    // For an empty word this form answers plain success where DeleteProperties warns, so callers
    // can use it without first asking whether the object is checked out.
    EXPECT_EQ(empty.DeleteIfCheckedOut(object), 0);
}

TEST_F(PersistentLockTest, WithoutAuthorizationChecksOutRecordAnyUser) {
    EXPECT_EQ(OdCheckOutUserId(&base), OdUSER_ANY);
    EXPECT_EQ(OdCheckOutUserId(nullptr), OdUSER_ANY);
    // With authorization off any holder may be released, here user 7.
    EXPECT_TRUE(OdMayReleasePersistentLock(&base, 7));
    // With authorization on, a holder other than the current user may not be released.
    base.GetAdmin()->GetLockManager()->SetAuthorizationEnabled(true);
    EXPECT_EQ(OdCheckOutUserId(&base), base.GetAdmin()->GetLockManager()->CurrentUser());
    EXPECT_FALSE(OdMayReleasePersistentLock(&base, 7));
    EXPECT_TRUE(OdMayReleasePersistentLock(&base, OdCheckOutUserId(&base)));
    // The setting lives in the lock manager, so it is put back before the teardown runs.
    base.GetAdmin()->GetLockManager()->SetAuthorizationEnabled(false);
}

TEST_F(PersistentLockTest, AnotherUsersCheckOutIsNotReleasedUnderAuthorization) {
    entry.user = 7;
    ASSERT_EQ(StorePersistentLock(&checkOut, ref, &base, &entry, descriptor.get()), 0);
    base.GetAdmin()->GetLockManager()->SetAuthorizationEnabled(true);
    // The right is checked before anything is deleted: the word stays 3 and the property remains.
    EXPECT_EQ(ReleasePersistentLock(nullptr, ref, &base, descriptor.get()), OdERR_NO_RIGHT);
    EXPECT_EQ(descriptor->properties, 3);
    EXPECT_EQ(Count(64), 1);
    base.GetAdmin()->GetLockManager()->SetAuthorizationEnabled(false);
    // The same call now succeeds, so the authorization setting alone stood in the way.
    EXPECT_EQ(ReleasePersistentLock(nullptr, ref, &base, descriptor.get()), 0);
    EXPECT_EQ(Count(64), 0);
}

TEST_F(PersistentLockTest, TheRecordsGoWithTheTransactionTheyWereMadeIn) {
    struct Case {
        const char* what;
        bool commit;
        int expected;
    };
    const Case cases[] = {{"aborted", false, 0}, {"committed", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Storing sets the word to 3. Without this reset the second case would get
        // OdWARN_PROPERTIES_STORED and make no records.
        descriptor->properties = 0;
        ASSERT_GE(base.BeginTransaction(), 0);
        ASSERT_EQ(StorePersistentLock(&checkOut, ref, &base, &entry, descriptor.get()), 0);
        // The aborted case runs first and leaves no records, so the committed case must count
        // exactly 1.
        ASSERT_GE(c.commit ? base.CommitTransaction() : base.AbortTransaction(), 0);
        EXPECT_EQ(Count(66), c.expected);
        EXPECT_EQ(Count(64), c.expected);
    }
}

TEST_F(PersistentLockTest, ACheckOutWhoseLockIsGoneIsStillReleased) {
    ASSERT_EQ(StorePersistentLock(&checkOut, ref, &base, &entry, descriptor.get()), 0);
    // Somebody deleted the lock record behind the property's back.
    OdAllSet* locks = OdAllSet::Make(&base, OdString("OdPersistentLock"));
    ASSERT_NE(locks, nullptr);
    OdObject* lock = nullptr;
    ASSERT_EQ(locks->Get(lock, 0, OdSTART), 0);
    OdRef lockRef;
    // The reference has to be taken while the object is still held.
    lock->GetRef(lockRef);
    lock->Forget();
    delete locks;
    ASSERT_EQ(Mgr()->Delete(lockRef, OdFLAT, &base), 0);
    // Only the lock is gone; the property still exists and now points to a deleted record.
    ASSERT_EQ(Count(66), 0);

    // The missing lock must not stop the release, or the object would stay checked out for good.
    EXPECT_EQ(ReleasePersistentLock(nullptr, ref, &base, descriptor.get()), 0);
    EXPECT_EQ(descriptor->properties, 0);
    EXPECT_EQ(Count(64), 0);
}

TEST_F(PersistentLockTest, TheTreeLockRecordsACheckOutOnceAndRefusesASecondOne) {
    OdBucket* bucket = nullptr;
    ASSERT_EQ(Mgr()->GetBucket(ref.GetClassId(), bucket, 1), 0);
    // LockWatchObject is called on the local bucket, hence the cast from the general one.
    auto* local = dynamic_cast<OdLocalBucket*>(bucket);
    ASSERT_NE(local, nullptr);
    OdObjMgr* objects = base.GetAdmin()->GetLockManager();
    const uint32_t owner = objects->CurrentTransaction();

    OdLockDesc first(OdLOCK_WRITE, OdFLAT, owner, OdUSER_ANY);
    first.persistent = 1;
    OdRef target(ref);
    // Here the bucket records the check-out itself as part of granting the lock, given a
    // persistent lock and check-out data. The word then shows up in the lock manager's descriptor.
    ASSERT_EQ(local->LockWatchObject(target, &first, nullptr, nullptr, 1, nullptr, &checkOut), 0);
    EXPECT_EQ(Count(66), 1);
    EXPECT_EQ(Count(64), 1);
    OdObjDesc* found = nullptr;
    ASSERT_EQ(objects->SearchInfo(ref, found), 0);
    EXPECT_EQ(found->properties, 3);

    OdLockDesc second(OdLOCK_WRITE, OdFLAT, owner, OdUSER_ANY);
    second.persistent = 1;
    // Same owner, mode and user as the first lock, and still refused, because the object is
    // already checked out.
    EXPECT_EQ(local->LockWatchObject(target, &second, nullptr, nullptr, 1, nullptr, &checkOut),
              -2412);
    EXPECT_EQ(Count(66), 1) << "nothing more recorded";
    EXPECT_EQ(Count(64), 1);
}

TEST_F(PersistentLockTest, ReleaseClearsBothBitsInTheRecordOfAnObjectNotInMemory) {
    // The record carries the check-out word; nothing of the object is in memory.
    OdObject* panel = nullptr;
    OdObjDesc* loaded = LoadedDescriptor(panel);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(StorePersistentLock(&checkOut, ref, &base, &entry, loaded), 0);
    ASSERT_EQ(Mgr()->Store(panel, OdFLAT), 0);
    panel->Forget();
    OdObject* inMemory = nullptr;
    // The precondition of this test: with the object loaded, the release could work on the copy in
    // memory instead of the record.
    ASSERT_FALSE(Mgr()->IsInMemory(ref.GetObjId(), inMemory, nullptr));
    // Gives the fixture's descriptor the word the record holds, as the lock manager's descriptor
    // is not used for the release.
    descriptor->properties = 3;

    // Reading the object on the way must not bring the stored word back into the record.
    EXPECT_EQ(ReleasePersistentLock(nullptr, ref, &base, descriptor.get()), 0);
    EXPECT_EQ(descriptor->properties, 0);
    EXPECT_EQ(Count(64), 0);
    EXPECT_EQ(Count(66), 0);

    OdRef where(ref);
    // A fresh load, so that the tuple's word is the one read from the record.
    ASSERT_EQ(Mgr()->Get(panel, where, &base, nullptr, nullptr), 0);
    OdPtr2SurrTuple* tuple = nullptr;
    ASSERT_TRUE(Mgr()->IsInMemory(ref.GetObjId(), inMemory, &tuple));
    ASSERT_NE(tuple, nullptr);
    // Only the two check-out bits are tested; other bits of the header word are left open.
    EXPECT_EQ(tuple->properties & (OdProperties::PersistentLock | OdProperties::CheckOutProperty), 0)
        << "the record's header word";
    EXPECT_EQ(static_cast<Panel*>(panel)->height, 5);
    panel->Forget();
}
