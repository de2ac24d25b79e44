// Object sets in memory: positional fetching, the sets without element storage, membership
// changes and their positions, lookup by identity, the link counts the set holds, default
// requests, the transaction check, and the identity orders of objects.
#include <odcore/odlockspec.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../kerneltest.h"
#include "objecttest.h"

namespace {

// Heap objects with distinct ids (1/1, 1/2, ...), each with its creator's link count.
class SetTest : public ::testing::Test {
protected:
    // The sets are locals of the test bodies, so they are destroyed before this runs. Every object
    // must then be down to its creator's count, even when a test leaves elements in a set.
    void TearDown() override {
        for (CountedObject* obj : objects) {
            EXPECT_EQ(obj->GetLinkCount(), 1) << "the set kept or lost a link count";
            // This gives back the last count, so the object destroys itself and raises the counter
            // compared below.
            obj->Forget();
        }
        EXPECT_EQ(destroyed, static_cast<int>(objects.size()));
    }

    // The size is read before the push, so the first object is 1/1 and the second 1/2. The fixture
    // gives back the creator's count, so a test must not forget these objects on its own account.
    CountedObject* Make() {
        auto* obj = new CountedObject(&destroyed, 1, static_cast<uint32_t>(objects.size() + 1));
        objects.push_back(obj);
        return obj;
    }

    // The object at the current position, given back at once.
    OdObject* Current(OdObjectSet& set) {
        // The returned pointer carries no link count. It stays usable because the fixture still
        // holds the object, and it serves only for comparison. A failed fetch, such as one past
        // the end, gives null.
        OdObject* obj = nullptr;
        if (set.Get(obj, 0, OdCURRENT) != 0) return nullptr;
        set.Unget(obj);
        return obj;
    }

    std::vector<CountedObject*> objects;
    int destroyed = 0;
};

TEST_F(SetTest, AppendKeepsThePositionAndGetTakesALinkCount) {
    for (OdSetType type : {OdCSET, OdLSET, OdHSET}) {
        SCOPED_TRACE(type);
        OdObjectSet set(OdINDIRECT, type);
        EXPECT_EQ(set.GetSetType(), type);
        CountedObject* a = Make();
        CountedObject* b = Make();
        CountedObject* c = Make();
        // Appending leaves the position at 0, so the fetch at OdCURRENT below finds a, the first
        // element, and not the last one added.
        for (CountedObject* obj : {a, b, c}) ASSERT_EQ(set.Append(obj), 0);
        EXPECT_EQ(set.GetNum(), 3u);
        EXPECT_EQ(set.GetCurrentPos(), 0);
        EXPECT_EQ(a->GetLinkCount(), 2);  // the creator's and the set's

        OdObject* obj = nullptr;
        ASSERT_EQ(set.Get(obj, 0, OdCURRENT), 0);
        EXPECT_EQ(obj, a);
        // The creator, the set and the caller hold one count each, which makes 3. Unget gives back
        // the caller's and reports the 2 that remain.
        EXPECT_EQ(a->GetLinkCount(), 3);
        EXPECT_EQ(set.Unget(obj), 2);  // the remaining link count

        // Offsets from OdSTART begin at 0, so 2 names the third element.
        ASSERT_EQ(set.Get(obj, 2, OdSTART), 0);
        EXPECT_EQ(obj, c);
        EXPECT_EQ(set.Unget(obj), 2);
        // Giving back null is accepted and does nothing.
        EXPECT_EQ(set.Unget(nullptr), 0);
    }
}

TEST_F(SetTest, SeekStaysInsideTheElements) {
    OdObjectSet set(OdINDIRECT, OdCSET);
    // Any address that is not null will do here, as it is never followed. It shows that a failed
    // Get clears the caller's pointer and does not just leave it alone.
    OdObject* obj = reinterpret_cast<OdObject*>(&set);
    EXPECT_EQ(set.Get(obj, 0, OdSTART), OdERR_END_OF_SET);
    EXPECT_EQ(obj, nullptr);
    CountedObject* a = Make();
    CountedObject* b = Make();
    CountedObject* c = Make();
    for (CountedObject* o : {a, b, c}) set.Append(o);
    // The cases share one set and run in order, each starting where the one before left off: 0, 0,
    // 2, 2, 0, 0, 2, 2. A refused seek keeps the position. From OdEND the offset is added to the
    // last index, so with three elements -2 gives 2 - 2 = 0. Reordering the rows changes the
    // expected positions.
    struct Case {
        const char* name;
        long pos;
        OdSeekMode mode;
        int result;
        long position;
    } cases[] = {
        {"one before the first", -1, OdCURRENT, OdERR_END_OF_SET, 0},
        {"the last from the end", 0, OdEND, 0, 2},
        {"one past the last from the end", 1, OdEND, OdERR_END_OF_SET, 2},
        {"the first from the end", -2, OdEND, 0, 0},
        {"one back from the start", -1, OdSTART, OdERR_END_OF_SET, 0},
        {"two on", 2, OdCURRENT, 0, 2},
        {"past the end", 1, OdCURRENT, OdERR_END_OF_SET, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(set.Seek(k.pos, k.mode), k.result);
        EXPECT_EQ(set.GetCurrentPos(), k.position);
    }
    EXPECT_EQ(Current(set), c);
    EXPECT_EQ(set.SetReadAhead(5), OdERR_NOT_IMPLEMENTED);
}

TEST_F(SetTest, SetsWithoutStorageRefuseWithoutTouchingAnything) {
    // For these three type values the set makes no element storage, so GetRep is null and the
    // operations have nothing to work on.
    for (int type : {0, 4, 5}) {
        SCOPED_TRACE(type);
        OdObjectSet set(OdDIRECT, static_cast<OdSetType>(type));
        CountedObject* a = Make();
        EXPECT_EQ(set.GetRep(), nullptr);
        // Without storage the position is itself an error code, while the number of elements is a
        // plain 0. A caller has to check the position before using it as an index.
        EXPECT_EQ(set.GetCurrentPos(), OdERR_NOT_IMPLEMENTED);
        EXPECT_EQ(set.GetNum(), 0u);
        EXPECT_EQ(set.Seek(0, OdSTART), OdERR_INTERNAL);
        // The set was made with OdDIRECT and three different type values, yet without storage it
        // reports the same access method and set type each time.
        EXPECT_EQ(set.GetAccMethod(), OdINDIRECT);
        EXPECT_EQ(set.GetSetType(), OdALLSET);
        EXPECT_EQ(set.Delete(), OdERR_INTERNAL);
        EXPECT_EQ(set.Clear(), OdERR_INTERNAL);
        EXPECT_EQ(set.Find(a), OdERR_INTERNAL);
        EXPECT_EQ(set.Find(a->GetObjId()), OdERR_INTERNAL);
        // Append, Insert and Put must fail without taking a link count. The check for a count of 1
        // at the end of the round covers all three.
        EXPECT_EQ(set.Append(a), OdERR_INTERNAL);
        EXPECT_EQ(set.Insert(a), OdERR_INTERNAL);
        EXPECT_EQ(set.Put(a), OdERR_INTERNAL);
        OdLockSpec lock(0x1014, OdFLAT);
        OdWatchSpec watch;
        EXPECT_EQ(set.SetDefaultLock(&lock), OdERR_INTERNAL);
        EXPECT_EQ(set.SetDefaultWatch(&watch), OdERR_INTERNAL);
        EXPECT_EQ(set.GetDefaultWatch(), nullptr);
        EXPECT_EQ(set.GetDefaultLock(), nullptr);
        EXPECT_EQ(set.CheckElementClass(OdClassId(150, 1)), 0);  // no database: passes
        set.BeginCriticalSection();
        set.EndCriticalSection();
        // The pointer starts at a real object so that the null afterwards proves the refused Get
        // cleared it.
        OdObject* obj = a;
        EXPECT_EQ(set.Get(obj), OdERR_INTERNAL);
        EXPECT_EQ(obj, nullptr);
        // The call has no result to check; the number is dropped, as the 0 read back shows.
        set.SetExpectedNum(10);
        EXPECT_EQ(set.GetExpectedNum(), 0u);
        EXPECT_EQ(a->GetLinkCount(), 1);
    }
}

TEST_F(SetTest, InsertAndDeleteMoveTheFollowingElements) {
    OdObjectSet set(OdINDIRECT, OdCSET);
    CountedObject* a = Make();
    CountedObject* b = Make();
    CountedObject* c = Make();
    CountedObject* inserted = Make();
    for (CountedObject* o : {a, b, c}) set.Append(o);
    // The position is moved off the start so that an insert in the middle can be told from one at
    // the front.
    ASSERT_EQ(set.Seek(1, OdSTART), 0);
    // Insert puts the new element at the position and moves the rest back: a, b, c becomes a,
    // inserted, b, c. The position stays at 1, which is now the new element, and b is found at 2.
    ASSERT_EQ(set.Insert(inserted), 0);
    EXPECT_EQ(set.GetNum(), 4u);
    EXPECT_EQ(set.GetCurrentPos(), 1);
    EXPECT_EQ(Current(set), inserted);
    ASSERT_EQ(set.Seek(2, OdSTART), 0);
    EXPECT_EQ(Current(set), b);

    ASSERT_EQ(set.Seek(1, OdSTART), 0);
    // Delete does not move the position either. The elements behind close up, so b slides from 2
    // to 1 and becomes current without a seek. A loop that deletes must not step on after each
    // removal.
    ASSERT_EQ(set.Delete(), 0);
    EXPECT_EQ(inserted->GetLinkCount(), 1);  // the set's count is given back
    EXPECT_EQ(set.GetCurrentPos(), 1);
    EXPECT_EQ(Current(set), b);

    // The set is a, b, c again. Removing c at position 2 leaves two elements at 0 and 1, so the
    // unchanged position names no element and fetch, delete and replace fail until the next seek.
    ASSERT_EQ(set.Seek(0, OdEND), 0);
    ASSERT_EQ(set.Delete(), 0);
    EXPECT_EQ(set.GetCurrentPos(), 2);  // past the end now
    OdObject* obj = nullptr;
    EXPECT_EQ(set.Get(obj, 0, OdCURRENT), OdERR_END_OF_SET);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(set.Delete(), OdERR_END_OF_SET);
    EXPECT_EQ(set.Put(a), OdERR_END_OF_SET);
    EXPECT_EQ(set.GetNum(), 2u);
    // The refused Put took no second count for a: one is the creator's and one belongs to its
    // place in the set.
    EXPECT_EQ(a->GetLinkCount(), 2);
}

TEST_F(SetTest, PutReplacesTheCurrentElement) {
    OdObjectSet set(OdINDIRECT, OdLSET);
    CountedObject* a = Make();
    CountedObject* b = Make();
    EXPECT_EQ(set.Put(a), OdERR_END_OF_SET);  // empty set: nothing added
    EXPECT_EQ(set.GetNum(), 0u);
    EXPECT_EQ(a->GetLinkCount(), 1);
    set.Append(a);
    // The position is still 0 after the append, so b takes a's place. The set gives back a's count
    // and takes one for b, and the number of elements stays 1.
    ASSERT_EQ(set.Put(b), 0);
    EXPECT_EQ(set.GetNum(), 1u);
    EXPECT_EQ(Current(set), b);
    EXPECT_EQ(a->GetLinkCount(), 1);
    EXPECT_EQ(b->GetLinkCount(), 2);
}

TEST_F(SetTest, FindLandsOnTheLastOccurrence) {
    OdObjectSet set(OdINDIRECT, OdCSET);
    CountedObject* a = Make();
    CountedObject* b = Make();
    CountedObject* absent = Make();
    set.Append(a);
    set.Append(b);
    set.Append(a);
    EXPECT_EQ(set.GetNum(), 3u);
    // The set holds one count for each occurrence: the creator's and two for the places 0 and 2
    // make 3.
    EXPECT_EQ(a->GetLinkCount(), 3);
    // The elements are a, b, a. Position 2 and not 0 shows that the later occurrence wins.
    ASSERT_EQ(set.Find(a), 0);
    EXPECT_EQ(set.GetCurrentPos(), 2);
    ASSERT_EQ(set.Find(b->GetObjId()), 0);  // by identity alone
    EXPECT_EQ(set.GetCurrentPos(), 1);
    // Another object with b's identity is found as b.
    CountedObject twin(nullptr, 1, b->GetObjId().GetLow(), 99);
    // The position goes back to 0 first, because the lookup before already left it at 1 and a Find
    // that moved nothing would go unseen.
    ASSERT_EQ(set.Seek(0, OdSTART), 0);
    EXPECT_EQ(set.Find(&twin), 0);
    EXPECT_EQ(set.GetCurrentPos(), 1);
    // A failed lookup leaves the position alone: it is still 1 after both misses.
    EXPECT_EQ(set.Find(absent), OdERR_KEY_NOT_FOUND);
    EXPECT_EQ(set.Find(OdObjId(9, 9)), OdERR_KEY_NOT_FOUND);
    EXPECT_EQ(set.GetCurrentPos(), 1);
    // The cast selects the overload for objects. Null gets an error of its own, different from
    // that of an object that is not in the set.
    EXPECT_EQ(set.Find(static_cast<OdObject*>(nullptr)), OdERR_NO_VALID_REFERENCE);
    OdOnDemand toB;
    OdRef bRef(b->GetObjId(), 0, OdClassId(150, 1));
    toB.SetRef(bRef);
    ASSERT_EQ(set.Seek(0, OdSTART), 0);
    EXPECT_EQ(set.Find(toB), 0);
    EXPECT_EQ(set.GetCurrentPos(), 1);
    OdOnDemand foreign;
    // This reference differs from the one above only in its database number, 4 in place of 0, and
    // that alone keeps it from matching b.
    OdRef foreignRef(b->GetObjId(), 4, OdClassId(150, 1));
    foreign.SetRef(foreignRef);
    EXPECT_EQ(set.Find(foreign), OdERR_KEY_NOT_FOUND);  // another database's object

    OdObjectSet empty(OdINDIRECT, OdCSET);
    EXPECT_EQ(empty.Find(a), OdERR_KEY_NOT_FOUND);
    EXPECT_EQ(empty.Clear(), 0);
}

TEST_F(SetTest, ClearAndDestructionGiveBackEveryLinkCount) {
    CountedObject* a = Make();
    CountedObject* b = Make();
    {
        OdObjectSet set(OdINDIRECT, OdCSET);
        set.Append(a);
        set.Append(b);
        set.Append(a);
        // The position is moved to 2 so that the return to 0 after Clear can be seen.
        set.Seek(2, OdSTART);
        ASSERT_EQ(set.Clear(), 0);
        EXPECT_EQ(set.GetNum(), 0u);
        EXPECT_EQ(set.GetCurrentPos(), 0);
        // Clear gave back both counts held for a's two places, not just one.
        EXPECT_EQ(a->GetLinkCount(), 1);
        // The set is filled again so that its destructor, and not Clear, has counts to give back
        // at the end of the block.
        set.Append(a);
        set.Append(b);
        EXPECT_EQ(b->GetLinkCount(), 2);
    }
    EXPECT_EQ(a->GetLinkCount(), 1);
    EXPECT_EQ(b->GetLinkCount(), 1);
    // A set may hold the last link count: the object goes with the set's Clear.
    int gone = 0;
    // This object is kept out of the fixture's list, because it is gone before TearDown, which
    // would otherwise touch it. It reports to a counter of its own.
    auto* owned = new CountedObject(&gone, 2, 1);
    {
        OdObjectSet set(OdINDIRECT, OdLSET);
        set.Append(owned);
        // The creator's count goes while the set still holds one, so the object lives on until the
        // block ends and the set is destroyed.
        owned->Forget();
        EXPECT_EQ(gone, 0);
    }
    EXPECT_EQ(gone, 1);
}

TEST_F(SetTest, RequestsOfAFetchThatFailLeaveNothingBehind) {
    OdObjectSet set(OdINDIRECT, OdCSET);
    CountedObject* a = Make();
    set.Append(a);
    OdObject* obj = nullptr;
    OdLockSpec none;  // mode 0x3F7: no lock
    OdWatchSpec noWatch;
    // Requests that ask for nothing pass although the object has no database. The real lock below
    // needs one.
    ASSERT_EQ(set.Get(obj, 0, OdCURRENT, &none, &noWatch), 0);
    EXPECT_EQ(set.Unget(obj, &none, &noWatch), 2);  // the creator's and the set's remain
    // A real lock on an object without database fails; the caller gets nothing.
    OdLockSpec write(0x1014, OdFLAT);
    obj = a;
    EXPECT_EQ(set.Get(obj, 0, OdCURRENT, &write, nullptr), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(obj, nullptr);
    // The count that the fetch took for the caller was given back when the lock failed, so only
    // the creator's and the set's remain.
    EXPECT_EQ(a->GetLinkCount(), 2);
    // The set's default lock serves when the caller gives none.
    ASSERT_EQ(set.SetDefaultLock(&write), 0);
    // No lock is passed here, so the same error can only come from the set's default.
    EXPECT_EQ(set.Get(obj), OdERR_NOT_ASSIGNED);
    // Null removes the default. Without this step the plain fetch below would fail as well.
    ASSERT_EQ(set.SetDefaultLock(nullptr), 0);
    ASSERT_EQ(set.Get(obj), 0);
    EXPECT_EQ(set.Unget(obj), 2);
    // Giving back with a failing unlock still forgets the object: the unlock's error wins.
    a->Remember();
    // The extra count taken just before stands for a fetched object. Unget reports the unlock's
    // error, yet the count falls from 3 to 2, so the caller must not give the object back a second
    // time.
    EXPECT_EQ(set.Unget(a, &write, nullptr), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(a->GetLinkCount(), 2);
}

TEST_F(SetTest, DefaultRequestsAreTheSetsOwnCopies) {
    OdObjectSet set(OdINDIRECT, OdCSET);
    EXPECT_EQ(set.GetDefaultLock(), nullptr);
    EXPECT_EQ(set.GetDefaultWatch(), nullptr);
    OdLockSpec lock(0x1014, OdDEEP);
    ASSERT_EQ(set.SetDefaultLock(&lock), 0);
    // The caller's lock is changed after it was handed over. The set still answers 0x1014, so it
    // kept a copy and not the pointer.
    lock.mode = 0x2004;
    ASSERT_NE(set.GetDefaultLock(), nullptr);
    EXPECT_NE(set.GetDefaultLock(), &lock);
    EXPECT_EQ(set.GetDefaultLock()->mode, 0x1014);
    EXPECT_EQ(set.GetDefaultLock()->depth, OdDEEP);
    OdWatchSpec watch;
    watch.watchMode = 0x04;
    watch.watcherKey = 77;
    ASSERT_EQ(set.SetDefaultWatch(&watch), 0);
    OdWatchSpec* own = set.GetDefaultWatch();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->watchMode, 0x04);
    EXPECT_EQ(own->watcherKey, 0u);  // handed out without a watcher
    // The key is written through the pointer that was handed out, and the next GetDefaultWatch
    // answers 0 again. A caller has to set the key after each call.
    own->watcherKey = 5;
    EXPECT_EQ(set.GetDefaultWatch()->watcherKey, 0u);
}

TEST_F(SetTest, DirectStorageTakesNoObjectPointers) {
    OdObjectSet set(OdDIRECT, OdCSET);
    EXPECT_EQ(set.GetAccMethod(), OdDIRECT);
    CountedObject* a = Make();
    EXPECT_EQ(set.Append(a), OdERR_INTERNAL);
    EXPECT_EQ(set.Insert(a), OdERR_INTERNAL);
    EXPECT_EQ(set.GetNum(), 0u);
    EXPECT_EQ(a->GetLinkCount(), 1);
}

TEST_F(SetTest, UnassignedReferencesDoNotJoin) {
    OdObjectSet set(OdINDIRECT, OdCSET);
    OdOnDemand invalid;
    EXPECT_EQ(set.Append(invalid), OdERR_NO_VALID_REFERENCE);
    OdOnDemand unbound;
    OdRef target(OdObjId(1, 3), 0, OdClassId(150, 1));
    unbound.SetRef(target);
    EXPECT_EQ(set.Append(unbound), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(set.Insert(unbound), OdERR_NOT_ASSIGNED);
    // The set is empty, but the error is about the reference and not the end of the set, so the
    // reference is checked before the position.
    EXPECT_EQ(set.Put(unbound), OdERR_NOT_ASSIGNED);
    EXPECT_EQ(set.GetNum(), 0u);
}

TEST_F(SetTest, IdentityAndCopy) {
    OdObjectSet set(OdINDIRECT, OdCSET);
    EXPECT_EQ(&set.GetClassIdentifier(), &_OdNoClassIdentifier);
    EXPECT_EQ(&set.GetDescIdentifier(), &_OdNoClassIdentifier);
    EXPECT_EQ(set.GetAddressPoint(OdClassIdentifier(1, 150, nullptr)), &set);
    EXPECT_EQ(set.GetMetaTypeHandle(), &_OdNoMetaTypeHandle);
    EXPECT_EQ(set.GetMetaType(), nullptr);
    EXPECT_EQ(set.GetDescClass(), nullptr);
    EXPECT_EQ(set._Assign(nullptr, nullptr), OdERR_ILLEGAL_PARAM);
    OdMetaTypeHandle own(OdClassId(160, 0), nullptr), element(OdClassId(150, 1), nullptr);
    // From here the set takes its own class id, 160/0, from the first handle and that of its
    // elements, 150/1, from the second.
    set.SetMetaTypeHandles(&own, &element);
    EXPECT_TRUE(set.GetClassId() == OdClassId(160, 0));
    EXPECT_TRUE(set.GetDescId() == OdClassId(150, 1));
    CountedObject* a = Make();
    set.Append(a);
    OdObjectSet copy(set);  // not supported: reported, the copy has no storage
    EXPECT_EQ(copy.GetSetType(), OdALLSET);
    EXPECT_EQ(copy.GetNum(), 0u);
    // The count of 2 is the creator's and the original set's. The failed copy took none for the
    // element.
    EXPECT_EQ(a->GetLinkCount(), 2);
    set.Clear();
}

TEST(ObjectIdentityOrder, ComparesHighThenLowIgnoringStorage) {
    // The third number of an id is the storage word. The rows with 0x8000 and 0x80000000 would
    // come out reversed if the words were compared as signed numbers, since both would then be
    // negative and sort before 1.
    struct Case {
        const char* name;
        OdObjId left, right;
        int ascending;
    } cases[] = {
        {"equal", OdObjId(1, 5, 3), OdObjId(1, 5, 3), 0},
        {"storage word ignored", OdObjId(1, 5, 3), OdObjId(1, 5, 9), 0},
        {"high word decides", OdObjId(1, 9), OdObjId(2, 1), -1},
        {"high word decides, unsigned", OdObjId(0x8000, 0), OdObjId(1, 0), 1},
        {"low word decides", OdObjId(1, 4), OdObjId(1, 5), -1},
        {"low word decides, unsigned", OdObjId(1, 0x80000000u), OdObjId(1, 1), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountedObject left(nullptr, c.left.GetHigh(), c.left.GetLow(), c.left.GetBlock());
        CountedObject right(nullptr, c.right.GetHigh(), c.right.GetLow(), c.right.GetBlock());
        EXPECT_EQ(CompareObjIdAscending(&left, &right), c.ascending);
        // The descending order is the exact negation of the ascending one, and swapping the
        // operands negates as well. The results are compared as -1, 0 and 1, not just by sign.
        EXPECT_EQ(CompareObjIdDescending(&left, &right), -c.ascending);
        EXPECT_EQ(CompareObjIdAscending(&right, &left), -c.ascending);
    }
}

// ---- sets and transactions ----

class SetTransactionTest : public KernelTest {
protected:
    // This goes past KernelTest's own SetUp, because each test starts the kernel itself with the
    // transaction mode it needs.
    void SetUp() override { TempDirTest::SetUp(); }

    // An object of transaction t, loaded while t was current.
    CountedObject* LoadIn(StandInTransaction& t, uint32_t low) {
        // The transaction has to be current while the constructor runs, since the object picks up
        // its resource there. Afterwards none is current, so the tests set one where they need it.
        root->SetCurrentTransaction(&t);
        auto* obj = new BoundObject(&base, low, &destroyed);
        root->SetCurrentTransaction(nullptr);
        return obj;
    }

    class BoundObject : public CountedObject {
    public:
        BoundObject(OdBase* base, uint32_t low, int* destroyed) : CountedObject(destroyed, 1, low) {
            // The resource is what ties the object to its transaction. A plain CountedObject
            // leaves this step out and serves as the transient one.
            resource = base->CurrentTransactionResource();
        }
    };

    OdBase base;
    int destroyed = 0;
};

TEST_F(SetTransactionTest, ObjectsOfAnotherTransactionAreRefused) {
    StartKernel(OdTHREAD_TRANSACTIONS);
    StandInTransaction a, b;
    OdObjectSet set(OdINDIRECT, OdCSET, &base, 0, &a);
    EXPECT_EQ(set.GetTransaction(), &a);
    CountedObject* mine = LoadIn(a, 1);
    CountedObject* theirs = LoadIn(b, 2);
    // The set belongs to transaction a and the object to b, so it is refused before a count is
    // taken.
    EXPECT_EQ(set.Append(theirs), OdERR_TRANS_MISMATCH);
    EXPECT_EQ(set.Find(theirs), OdERR_TRANS_MISMATCH);
    EXPECT_EQ(theirs->GetLinkCount(), 1);
    EXPECT_EQ(set.Append(mine), 0);
    EXPECT_EQ(set.Find(mine), 0);
    // A transient object has no transaction: it may join, but lookup refuses it.
    CountedObject transient(nullptr, 1, 3);
    EXPECT_EQ(set.Append(&transient), 0);
    EXPECT_EQ(set.Find(&transient), OdERR_TRANS_MISMATCH);
    // The set's database is not open: it keeps its elements.
    EXPECT_EQ(set.Clear(), OdERR_INTERNAL);
    EXPECT_EQ(set.GetNum(), 2u);
    // The set holds mine at 0 and the transient object at 1. The last one goes first, and its
    // count falls back to 1 at once because it is bound to no transaction.
    set.Seek(0, OdEND);
    EXPECT_EQ(set.Delete(), 0);
    EXPECT_EQ(transient.GetLinkCount(), 1);
    // Outside its transaction the removed object cannot be forgotten (-4007 under thread
    // transactions): it keeps the set's count.
    set.Seek(0, OdSTART);
    EXPECT_EQ(set.Delete(), 0);
    EXPECT_EQ(mine->GetLinkCount(), 2);
    // The object can be forgotten only with its transaction current. The first Forget gives back
    // the count left over from the Delete, the second the creator's.
    root->SetCurrentTransaction(&a);
    EXPECT_EQ(mine->Forget(), 1);
    EXPECT_EQ(mine->Forget(), 0);
    root->SetCurrentTransaction(&b);
    EXPECT_EQ(theirs->Forget(), 0);
    root->SetCurrentTransaction(nullptr);
    // The two loaded objects make 2. The transient one was made without a counter.
    EXPECT_EQ(destroyed, 2);
}

TEST_F(SetTransactionTest, AssignChecksBehaviourAndResource) {
    StartKernel(OdEXPLICIT_TRANSACTIONS);
    StandInTransaction a;
    OdObjectSet set(OdINDIRECT, OdCSET);
    // The base set's class is "no class", one of the kernel's: the behaviour does not stop it;
    // the database's current transaction has no resource.
    EXPECT_EQ(set.Assign(&base, nullptr), OdERR_NO_TRANS_RESOURCE);
    OdMetaTypeHandle cached(OdClassId(160, 0), nullptr);
    set.SetMetaTypeHandles(&cached, &cached);
    // With classes outside the kernel's and a transaction given, the same call goes through.
    ASSERT_EQ(set.Assign(&base, &a), 0);
    EXPECT_EQ(set.GetTransaction(), &a);
    // Assigning forgets the cached descriptions.
    EXPECT_EQ(set.GetDescMetaTypeHandle(), &_OdNoMetaTypeHandle);
}

}  // namespace
