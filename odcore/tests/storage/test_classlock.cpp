// Class locks and watches: the class tables of a bucket with their counts and summaries, class
// locks against object locks in either order (without waiting), a class and its derived classes
// locked as a whole or not at all, the access test against class locks, the class watchers'
// notes, and per-object query results folded into warnings.
#include <odcore/odbuffer.h>
#include <odcore/odbucket.h>
#include <odcore/odlockspec.h>
#include <odcore/odobjmgr.h>

#include <atomic>
#include <memory>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "locktest.h"

namespace {

// ---- the per-owner record of object locks ----

TEST(ClientObjectLock, RecordsTheStrongestModeItCounts) {
    // The rows run in order on one record, so each starts from the modes the rows above have left.
    struct Step {
        bool add;
        uint16_t mode;
        // The answer counts the mode just added or removed, not the whole record: the added read
        // answers 1 although three locks are recorded by then.
        uint32_t counter;   // the answer
        // The strongest mode still counted. Adding the weaker read leaves 0x2004 in place. Once
        // the second delete lock is taken away the record falls back to 0x101C, then to the read,
        // and at last to OdLOCK_NONE.
        uint16_t recorded;  // the record's mode afterwards
    };
    // Numerically larger is stronger: 0x2004 beats the implicit write 0x101C.
    const Step steps[] = {
        {true, OdLOCK_WRITE_IMPLICIT, 1, OdLOCK_WRITE_IMPLICIT},
        {true, OdLOCK_DELETE, 1, OdLOCK_DELETE},
        {true, OdLOCK_READ, 1, OdLOCK_DELETE},
        {true, OdLOCK_DELETE, 2, OdLOCK_DELETE},
        {false, OdLOCK_DELETE, 1, OdLOCK_DELETE},
        {false, OdLOCK_DELETE, 0, OdLOCK_WRITE_IMPLICIT},
        {false, OdLOCK_DELETE, 0, OdLOCK_WRITE_IMPLICIT},  // nothing left to count
        {false, OdLOCK_WRITE_IMPLICIT, 0, OdLOCK_READ},
        {false, OdLOCK_READ, 0, OdLOCK_NONE},
    };
    OdClientObjectLock record(7);
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << (step.add ? "add " : "remove ") << std::hex
                                        << step.mode);
        // The conditional runs one of the two calls per row, so the record changes once per step.
        EXPECT_EQ(step.add ? record.AddMode(step.mode) : record.RemoveMode(step.mode),
                  step.counter);
        EXPECT_EQ(record.entry.mode, step.recorded);
    }
    // Four locks were added and five removals tried. The delete removal that found nothing must
    // not lower the total, or it would not come out at 0.
    EXPECT_EQ(record.GetTotal(), 0u);
    EXPECT_EQ(record.entry.owner, 7u);
}

// FoldQueryResult changes status and warning in place. A failure that concerns a single object
// (-2041, -2040, -2017, -2105) clears the status and becomes a positive warning, so that the query
// can go on. A warning already there is kept, and other errors stay in the status.
TEST(FoldQueryResult, PerObjectFailuresBecomeTheQuerysFirstWarning) {
    const OdRef stored(OdObjId(0, 5), 0, OdClassId(170, 1));
    const OdRef null;
    struct Case {
        const char* what;
        int status;
        int warning;
        // A null pointer, where no reference comes with the result, differs from a pointer to a
        // null reference: the latter turns even status 0 into warning 2017, but leaves the errors
        // -2099 and -2030 as they are.
        const OdRef* object;
        // 0 where the failure was folded into the warning. An error that is not folded, such as
        // -2201, comes back unchanged and leaves the warning at 0.
        int statusAfter;
        int warningAfter;
    };
    const Case cases[] = {
        {"locked", -2041, 0, &stored, 0, 2041},
        {"locked, after an unstored one", -2041, 2017, &stored, 0, 2017},
        {"no access", -2040, 0, nullptr, 0, 2041},
        {"deleted", -2017, 0, &stored, 0, 2017},
        {"not stored", 2017, 0, nullptr, 0, 2017},
        {"removed meanwhile", -2105, 2041, &stored, 0, 2041},
        {"a null reference", 0, 0, &null, 0, 2017},
        {"a null reference that failed otherwise", -2099, 0, &null, -2099, 0},
        {"a null reference that could not be read", -2030, 0, &null, -2030, 0},
        {"inaccessible", 2310, 0, &stored, 0, 2310},
        {"a stored object", 0, 0, &stored, 0, 0},
        {"another error", -2201, 0, &stored, -2201, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copies, because the call rewrites both values and the table is const.
        int status = c.status;
        int warning = c.warning;
        OdLocalBucket::FoldQueryResult(status, warning, c.object);
        EXPECT_EQ(status, c.statusAfter);
        EXPECT_EQ(warning, c.warningAfter);
    }
}

// ---- class locks on a database ----

class ClassLockTest : public LockTest {
protected:
    // Mode OdLOCK_NONE sends a null lock, so that the call sets just the watch; depth travels
    // inside the lock and has no effect then. A lock on 170 is entered for its derived class 171
    // too, but not for the unrelated 172.
    int LockClass(uint16_t number, uint16_t mode, OdWatchSpec* watch = nullptr,
                  OdDepthMode depth = OdFLAT) {
        OdLockSpec lock(mode, depth);
        return Mgr()->LockWatchClass(ClassOf(number), mode == OdLOCK_NONE ? nullptr : &lock,
                                     watch);
    }
    // The lock given back is built flat, which fits what LockClass can have placed: other depths
    // are refused with -2002. OdLOCK_NONE gives back the watch alone.
    int UnlockClass(uint16_t number, uint16_t mode, OdWatchSpec* watch = nullptr) {
        OdLockSpec lock(mode, OdFLAT);
        return Mgr()->UnLockWatchClass(ClassOf(number), mode == OdLOCK_NONE ? nullptr : &lock,
                                       watch);
    }
    // (owner, mode, count) of a bucket's class locks.
    std::vector<std::tuple<uint32_t, uint16_t, uint32_t>> ClassLocks(uint16_t number) {
        // The values are copied out of the table, so a result taken before a later lock or unlock
        // does not change with it.
        std::vector<std::tuple<uint32_t, uint16_t, uint32_t>> out;
        OdLocalBucket* bucket = BucketOf(number);
        // The walk ends at the first null entry. A class without a bucket gives an empty list, the
        // same as a bucket without class locks.
        for (size_t n = 0; bucket && bucket->ClassLockAt(n); ++n) {
            const OdLockListEntry* e = bucket->ClassLockAt(n);
            out.emplace_back(e->owner, e->mode, e->count);
        }
        return out;
    }
    size_t ClassWatches(uint16_t number) {
        OdLocalBucket* bucket = BucketOf(number);
        size_t n = 0;
        while (bucket && bucket->ClassWatchAt(n)) ++n;
        return n;
    }
    // Builds a reference from numbers without storing an object. The tests use different low
    // words, so a failure message points to one test's object.
    OdRef Ref(uint16_t number, uint32_t low) { return OdRef(OdObjId(0, low), 0, OdClassId(number, 1)); }
    uint32_t Other() { return other.GetIdentity(); }
};

// Checks that the entry goes with its last count and not with the first removal, in the base class
// and in the derived one alike.
TEST_F(ClassLockTest, TheSameLockTwiceIsOneEntryCountedTwice) {
    ASSERT_EQ(LockClass(170, OdLOCK_READ), 0);
    ASSERT_EQ(LockClass(170, OdLOCK_READ), 0);
    using Entry = std::tuple<uint32_t, uint16_t, uint32_t>;
    EXPECT_EQ(ClassLocks(170), (std::vector<Entry>{{Own(), OdLOCK_READ, 2}}));
    EXPECT_EQ(ClassLocks(171), (std::vector<Entry>{{Own(), OdLOCK_READ, 2}}));
    // One removal leaves the classes locked.
    ASSERT_EQ(UnlockClass(170, OdLOCK_READ), 0);
    EXPECT_EQ(ClassLocks(170), (std::vector<Entry>{{Own(), OdLOCK_READ, 1}}));
    // The count went from 2 to 1, so the read lock still stands and refuses a write by another
    // owner, here on an object of the derived class.
    EXPECT_EQ(AsOther([&] { return Lock(Ref(171, 5), OdLOCK_WRITE); }), OdERR_CLASS_LOCK_REFUSED);
    ASSERT_EQ(UnlockClass(170, OdLOCK_READ), 0);
    EXPECT_TRUE(ClassLocks(170).empty());
    EXPECT_EQ(BucketOf(170)->GetClassLockSummary().mode, OdLOCK_NONE);
    EXPECT_EQ(AsOther([&] { return Lock(Ref(171, 5), OdLOCK_WRITE); }), 0);
    // Two locks were given and two taken back. A third removal finds no entry and fails instead of
    // counting below zero.
    EXPECT_EQ(UnlockClass(170, OdLOCK_READ), OdERR_UNLOCK_FAILED);
}

// A sole lock is refused while an object of the class or of a class derived from it is registered,
// even if the requester registered it. The refusal comes at once, without waiting for the object
// to go.
TEST_F(ClassLockTest, AnExclusiveClassLockWaitsForNoDescriptorOfTheFamily) {
    struct Case {
        const char* what;
        uint16_t objectClass;
        int result;
    };
    const Case cases[] = {
        {"an object of the class", 170, OdERR_NO_ACCESS},
        {"an object of a derived class", 171, OdERR_NO_ACCESS},
        {"an object of an unrelated class", 172, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whoever registered it, the requester included.
        const OdRef ref = Ref(c.objectClass, 9);
        OdObjDesc* descriptor = nullptr;
        // An answer of 0 or more counts as success here, hence the comparison with GE and not with
        // 0.
        ASSERT_GE(Locks()->RegisterClient(ref, Own(), descriptor, nullptr, nullptr, 0, 1, nullptr,
                                          nullptr),
                  0);
        EXPECT_EQ(LockClass(170, OdLOCK_EXCLUSIVE_SOLE), c.result);
        // The base's own test looks at the whole family, not only at its class.
        OdLockDesc sole(OdLOCK_EXCLUSIVE_SOLE, OdFLAT, Own());
        // In the row for class 172 the sole lock has just been granted to this owner, so a result
        // of 0 also shows that the test passes over the requester's own lock.
        EXPECT_EQ(BucketOf(170)->TestExclusive(&sole), c.result);
        ASSERT_EQ(Locks()->UnregisterClient(ref, Own(), 1), 0);
        // The lock granted in the row for class 172 has to go first. The next lock would otherwise
        // be counted on the same entry, and the single unlock after it would leave that entry
        // standing.
        if (c.result == 0) {
            ASSERT_EQ(UnlockClass(170, OdLOCK_EXCLUSIVE_SOLE), 0);
        }
        // Once the object manager forgets the object the lock is granted.
        EXPECT_EQ(LockClass(170, OdLOCK_EXCLUSIVE_SOLE), 0);
        ASSERT_EQ(UnlockClass(170, OdLOCK_EXCLUSIVE_SOLE), 0);
    }
}

TEST_F(ClassLockTest, AnObjectLockUnderAnotherOwnersIncompatibleClassLockIsRefused) {
    struct Case {
        const char* what;
        // Class locks reach downwards only: a lock on 170 covers objects of 171, while a lock on
        // 171 leaves objects of 170 free, so the third row expects 0.
        uint16_t lockedClass;
        uint16_t classMode;
        uint16_t objectClass;
        // What the other transaction gets. The owner of the class lock is granted the same object
        // lock in each row.
        int othersResult;
    };
    // The object lock is a write (0x1014), a read (0x0834) under the shared class lock. A class
    // lock that keeps no read access refuses the object lock's access already (-2040).
    const Case cases[] = {
        {"the object's class", 170, OdLOCK_READ, 170, OdERR_CLASS_LOCK_REFUSED},
        {"a base of the object's class", 170, OdLOCK_READ, 171, OdERR_CLASS_LOCK_REFUSED},
        {"a derived class only", 171, OdLOCK_READ, 170, 0},
        {"a compatible class lock", 170, OdLOCK_READ_SHARED, 171, 0},
        {"an exclusive class lock", 170, OdLOCK_EXCLUSIVE, 171, OdERR_NO_ACCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OdRef ref = Ref(c.objectClass, 11);
        ASSERT_EQ(LockClass(c.lockedClass, c.classMode), 0);
        const uint16_t objectMode = c.classMode == OdLOCK_READ_SHARED ? OdLOCK_READ : OdLOCK_WRITE;
        EXPECT_EQ(AsOther([&] { return Lock(ref, objectMode); }), c.othersResult);
        EXPECT_EQ(LocksOn(ref).size(), c.othersResult == 0 ? 1u : 0u) << "a refusal places nothing";
        if (c.othersResult == 0) {
            // Given back before the class lock's owner asks for the same mode, so that its request
            // meets the class lock alone and not the other owner's object lock.
            ASSERT_EQ(AsOther([&] { return Unlock(ref, objectMode); }), 0);
        }
        // The class lock's holder is not refused by its own class lock.
        EXPECT_EQ(Lock(ref, objectMode), 0);
        ASSERT_EQ(Unlock(ref, objectMode), 0);
        ASSERT_EQ(UnlockClass(c.lockedClass, c.classMode), 0);
    }
}

// The reverse order of the test before: the object lock stands first and the class lock comes
// second.
TEST_F(ClassLockTest, AClassLockAgainstAnotherOwnersObjectLockIsRefused) {
    const OdRef ref = Ref(171, 12);
    ASSERT_EQ(AsOther([&] { return Lock(ref, OdLOCK_WRITE); }), 0);
    // The lock is asked for on 170, but what stops it is the write on an object of 171. The answer
    // is OdERR_NO_ACCESS here, while a write under another owner's read class lock gets
    // OdERR_CLASS_LOCK_REFUSED.
    EXPECT_EQ(LockClass(170, OdLOCK_READ), OdERR_NO_ACCESS);
    EXPECT_TRUE(ClassLocks(170).empty()) << "the base class is not left locked";
    EXPECT_TRUE(ClassLocks(171).empty());
    // A compatible class lock, and the object lock holder's own, are granted.
    EXPECT_EQ(LockClass(170, OdLOCK_READ_SHARED), 0);
    // Class 171 already carries the shared lock placed through 170, so this grant also shows that
    // OdLOCK_READ by one owner goes together with OdLOCK_READ_SHARED by another.
    EXPECT_EQ(AsOther([&] { return LockClass(171, OdLOCK_READ); }), 0);
}

// One part that is not flat refuses the whole call. In the mixed rows the flat part would be valid
// by itself, and it must not be left behind either.
TEST_F(ClassLockTest, ANonFlatDepthIsRefusedAndSetsNothing) {
    OdWatchSpec deepWatch(OdWATCH_DELETE, OdDEEP);
    OdWatchSpec flatWatch(OdWATCH_DELETE, OdFLAT);
    struct Case {
        const char* what;
        uint16_t mode;
        OdDepthMode depth;
        OdWatchSpec* watch;
    };
    const Case cases[] = {
        {"a deep lock", OdLOCK_READ, OdDEEP, nullptr},
        {"a shallow lock with a flat watch", OdLOCK_READ, OdSHALLOW, &flatWatch},
        {"a deep watch", OdLOCK_NONE, OdFLAT, &deepWatch},
        {"a flat lock with a deep watch", OdLOCK_READ, OdFLAT, &deepWatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the row with the deep watch alone the lock pointer is null, so the refusal comes from
        // the watch's own depth.
        EXPECT_EQ(LockClass(170, c.mode, c.watch, c.depth), -2002);
        EXPECT_TRUE(ClassLocks(170).empty());
        EXPECT_EQ(ClassWatches(170), 0u);
    }
}

// A class and its derived classes take a lock and watch together or not at all. The conflict sits
// on the derived class, so a check of 170 alone would not find it.
TEST_F(ClassLockTest, ALockAndWatchRefusedOnADerivedClassLeaveEveryClassAsBefore) {
    OdWatchSpec watch(OdWATCH_DELETE, OdFLAT);
    ASSERT_EQ(AsOther([&] { return LockClass(171, OdLOCK_EXCLUSIVE); }), 0);
    EXPECT_EQ(LockClass(170, OdLOCK_READ, &watch), OdERR_CLASS_LOCK_REFUSED);
    EXPECT_EQ(ClassLocks(172).size(), 0u);
    using Entry = std::tuple<uint32_t, uint16_t, uint32_t>;
    EXPECT_TRUE(ClassLocks(170).empty());
    EXPECT_EQ(ClassWatches(170), 0u);
    // The other owner's entry keeps its count of 1: the refused call neither adds to it nor takes
    // from it.
    EXPECT_EQ(ClassLocks(171), (std::vector<Entry>{{Other(), OdLOCK_EXCLUSIVE, 1}}));
    EXPECT_EQ(ClassWatches(171), 0u);
    // Once the derived class is free, every class of the family takes lock and watch.
    ASSERT_EQ(AsOther([&] { return UnlockClass(171, OdLOCK_EXCLUSIVE); }), 0);
    ASSERT_EQ(LockClass(170, OdLOCK_READ, &watch), 0);
    for (uint16_t number : {170, 171}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(ClassLocks(number), (std::vector<Entry>{{Own(), OdLOCK_READ, 1}}));
        EXPECT_EQ(ClassWatches(number), 1u);
    }
    EXPECT_TRUE(ClassLocks(172).empty());
    // One call on the base gives back both the lock and the watch, in the derived class as well.
    ASSERT_EQ(UnlockClass(170, OdLOCK_READ, &watch), 0);
    EXPECT_TRUE(ClassLocks(171).empty());
    EXPECT_EQ(ClassWatches(171), 0u);
}

// The bucket keeps one record per owner over that owner's object locks, and its summary shows the
// strongest mode among the records.
TEST_F(ClassLockTest, ObjectLocksOfOneOwnerAreSummarisedByTheStrongest) {
    const OdRef first = Ref(170, 21);
    const OdRef second = Ref(170, 22);
    ASSERT_EQ(Lock(first, OdLOCK_WRITE_IMPLICIT), 0);
    ASSERT_EQ(Lock(second, OdLOCK_DELETE), 0);
    OdLocalBucket* bucket = BucketOf(170);
    ASSERT_NE(bucket->ObjectLockRecordAt(0), nullptr);
    EXPECT_EQ(bucket->ObjectLockRecordAt(1), nullptr) << "one record per owner";
    EXPECT_EQ(bucket->ObjectLockRecordAt(0)->entry.mode, OdLOCK_DELETE);
    EXPECT_EQ(bucket->ObjectLockRecordAt(0)->GetTotal(), 2u);
    // The larger number wins: 0x2004 replaces 0x101C. When the delete lock goes, the summary has
    // to fall back to 0x101C, since the write on the first object still stands.
    EXPECT_EQ(bucket->GetObjectLockSummary().mode, OdLOCK_DELETE);
    EXPECT_EQ(bucket->GetObjectLockSummary().owner, Own());
    ASSERT_EQ(Unlock(second, OdLOCK_DELETE), 0);
    EXPECT_EQ(bucket->GetObjectLockSummary().mode, OdLOCK_WRITE_IMPLICIT);
    ASSERT_EQ(Unlock(first, OdLOCK_WRITE_IMPLICIT), 0);
    // The record is dropped with its last lock rather than kept with a total of 0.
    EXPECT_EQ(bucket->ObjectLockRecordAt(0), nullptr);
    EXPECT_EQ(bucket->GetObjectLockSummary().mode, OdLOCK_NONE);
}

// A transaction leaves the database by ending, or by taking its resource out while it goes on:
// either way the locks and watches it held there go with it.
TEST_F(ClassLockTest, WhenATransactionEndsItsLocksLeaveTheClassTables) {
    for (const bool deregister : {false, true}) {
        SCOPED_TRACE(deregister ? "resource taken out" : "transaction ended");
        // Held by pointer so that reset() can end the transaction in the middle of the round. In
        // the other round it is still alive during the checks, which shows that taking out the
        // resource is enough.
        auto ending = std::make_unique<OdTransaction>();
        ASSERT_EQ(ending->RegisterResource(&base, nullptr), 0);
        ASSERT_EQ(As(*ending, [&] { return Lock(Ref(171, 31), OdLOCK_WRITE); }), 0);
        OdWatchSpec watch(OdWATCH_STORE, OdFLAT);
        ASSERT_EQ(As(*ending, [&] { return LockClass(172, OdLOCK_READ, &watch); }), 0);
        // These two refusals prove that the ending transaction's locks really stand. Without them
        // the grants after its end would show nothing. The first comes from its object lock in
        // 171, the second from its class lock on 172.
        EXPECT_EQ(LockClass(170, OdLOCK_READ), OdERR_NO_ACCESS);
        EXPECT_EQ(LockClass(172, OdLOCK_WRITE), OdERR_CLASS_LOCK_REFUSED);
        if (deregister)
            ASSERT_EQ(ending->DeregisterResource(&base), 0);
        else
            ending.reset();
        EXPECT_EQ(LockClass(170, OdLOCK_READ), 0);
        EXPECT_EQ(LockClass(172, OdLOCK_WRITE), 0);
        EXPECT_EQ(ClassWatches(172), 0u);
        EXPECT_EQ(BucketOf(171)->ObjectLockRecordAt(0), nullptr);
        ASSERT_EQ(UnlockClass(170, OdLOCK_READ), 0);
        ASSERT_EQ(UnlockClass(172, OdLOCK_WRITE), 0);
    }
}

// Removing the strongest class lock hands the summary to the strongest remaining one with its
// owner, not only its mode: the new holder's own object locks pass.
TEST_F(ClassLockTest, RemovingTheStrongestClassLockHandsTheSummaryToTheNextOwner) {
    ASSERT_EQ(LockClass(170, OdLOCK_READ), 0);
    ASSERT_EQ(AsOther([&] { return LockClass(170, OdLOCK_READ_SHARED); }), 0);
    // OdLOCK_READ is the stronger of the two modes, so the summary keeps naming its owner although
    // the shared lock was placed later.
    EXPECT_EQ(BucketOf(170)->GetClassLockSummary().owner, Own());
    ASSERT_EQ(UnlockClass(170, OdLOCK_READ), 0);
    const OdLockEntry& summary = BucketOf(170)->GetClassLockSummary();
    EXPECT_EQ(summary.mode, OdLOCK_READ_SHARED);
    EXPECT_EQ(summary.owner, Other());
    EXPECT_EQ(summary.user, OdUSER_ANY);
    EXPECT_EQ(summary.persistent, 0);
    // With the new mode but the old owner in the summary, the two results would swap: the shared
    // lock's holder would be refused by its own lock, and the other transaction would pass.
    EXPECT_EQ(AsOther([&] { return Lock(Ref(170, 41), OdLOCK_DELETE); }), 0);
    EXPECT_EQ(Lock(Ref(170, 42), OdLOCK_DELETE), OdERR_CLASS_LOCK_REFUSED);
}

// The access test passes over the class table when it holds no entry: every release, one of
// several entries, the last, or all of an owner's at once, leaves the others refusing as before.
TEST_F(ClassLockTest, AccessesAsTheClassLocksLeftStand) {
    OdLocalBucket* bucket = BucketOf(170);
    ASSERT_NE(bucket, nullptr);
    // Taken outside AsOther, so this is the transaction that the plain LockClass calls run under.
    OdTransaction* own = base.CurrentTransaction();
    // Both out arguments are null here; the next test passes them and checks what comes back.
    auto write = [&](OdTransaction* who) {
        return bucket->TestAccess(who, OdACCESS_WRITE, nullptr, nullptr);
    };
    EXPECT_EQ(write(&other), 0) << "no class lock";
    ASSERT_EQ(LockClass(170, OdLOCK_READ), 0);
    EXPECT_EQ(write(&other), OdERR_NO_ACCESS) << "the owner's read lock";
    EXPECT_EQ(write(own), 0);
    ASSERT_EQ(AsOther([&] { return LockClass(170, OdLOCK_READ); }), 0);
    ASSERT_EQ(UnlockClass(170, OdLOCK_READ), 0);
    // Each owner's write is refused by the other's entry only. With the owner's lock gone, the
    // remaining one belongs to the other transaction, so now the owner is the one refused.
    EXPECT_EQ(write(own), OdERR_NO_ACCESS) << "the other's lock stays after the owner's went";
    ASSERT_EQ(AsOther([&] { return UnlockClass(170, OdLOCK_READ); }), 0);
    EXPECT_EQ(write(own), 0) << "the last lock went";
    EXPECT_EQ(write(&other), 0);
    ASSERT_EQ(LockClass(170, OdLOCK_READ), 0);
    ASSERT_EQ(AsOther([&] { return LockClass(170, OdLOCK_READ); }), 0);
    // Takes out what one owner holds in this bucket in a single step, where UnlockClass gives back
    // one count of one lock.
    ASSERT_EQ(bucket->CleanLockWatch(Own()), 0);
    EXPECT_EQ(write(own), OdERR_NO_ACCESS) << "the other's lock stays after the owner's clean-up";
    ASSERT_EQ(bucket->CleanLockWatch(other.GetIdentity()), 0);
    EXPECT_EQ(write(own), 0) << "everything cleaned";
    EXPECT_TRUE(ClassLocks(170).empty());
}

TEST_F(ClassLockTest, AccessesAgainstAnotherOwnersClassLock) {
    ASSERT_EQ(LockClass(170, OdLOCK_READ), 0);
    // The lock was placed on 170 and the access is tested on 171, so the rows also show that the
    // derived class's own table carries the lock.
    OdLocalBucket* bucket = BucketOf(171);
    struct Case {
        const char* what;
        bool own;
        // 0 stands for a plain read, which passes even under another owner's lock.
        unsigned short access;
        int result;
    };
    const Case cases[] = {
        {"a plain read", false, 0, 0},
        {"a read for update", false, OdACCESS_READ, 0},
        {"a write", false, OdACCESS_WRITE, OdERR_NO_ACCESS},
        {"a delete", false, OdACCESS_DELETE, OdERR_NO_ACCESS},
        {"the holder's write", true, OdACCESS_WRITE, 0},
        {"the holder's delete", true, OdACCESS_DELETE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both out values start with something that must change, so that a call that leaves them
        // alone is noticed. The query pointer has to come back null, and 0xFF has to lose its
        // three lowest bits, which gives 0xF8. This holds for refused accesses too.
        void* query = reinterpret_cast<void*>(1);
        unsigned short rights = 0xFF;
        EXPECT_EQ(bucket->TestAccess(c.own ? base.CurrentTransaction() : &other, c.access, &query,
                                     &rights),
                  c.result);
        EXPECT_EQ(query, nullptr);
        EXPECT_EQ(rights, 0xF8) << "the rights bits are cleared";
    }
    // A store of another transaction meets the test.
    EXPECT_EQ(AsOther([&] {
                  Wall* wall = New<NoiseWall>();
                  // The result is kept aside so that the object is given up whether or not the
                  // store was refused.
                  const int r = wall->Store();
                  wall->Forget();
                  return r;
              }),
              OdERR_NO_ACCESS);
    Wall* wall = New<NoiseWall>();
    // The same store by the class lock's holder passes, so the refusal before it came from the
    // owner and not from the object.
    EXPECT_EQ(wall->Store(), 0);
    wall->Forget();
}

// ---- class watchers ----

class RecordingSink : public OdWatchNoteSink {
public:
    // Stores the parts of a note that the tests compare. Of the data it keeps only whether there
    // was some, so no pointer outlives the call.
    int Watch(uint32_t owner, const OdRef& object, const OdRef&, uint16_t kind, OdDepthMode,
              uint16_t, const OdWatchSpec&, const void* data) override {
        notes.push_back({owner, kind, object.GetObjId().GetLow(), data != nullptr});
        return 0;
    }
    struct Note {
        uint32_t owner;
        uint16_t kind;
        uint32_t object;
        bool withData;
        // Compares the four members in turn; EXPECT_EQ on whole vectors of notes needs it, and so
        // checks number and order of the notes as well.
        bool operator==(const Note&) const = default;
    };
    std::vector<Note> notes;
};

class ClassWatchTest : public ClassLockTest {
protected:
    void SetUp() override {
        ClassLockTest::SetUp();
        Locks()->SetNoteSink(&sink);
    }
    void TearDown() override {
        // The sink is a member of this fixture, so the lock manager must let go of its address
        // before the fixture is destroyed.
        Locks()->SetNoteSink(nullptr);
        ClassLockTest::TearDown();
    }
    RecordingSink sink;
};

// The watch is placed on 170 and the object is of a type derived from Wall, so the note has to
// come by way of the derived class.
TEST_F(ClassWatchTest, ADeleteWatchHearsOfDeletesAndNotOfWrites) {
    OdWatchSpec watch(OdWATCH_DELETE, OdFLAT);
    ASSERT_EQ(LockClass(170, OdLOCK_NONE, &watch), 0);
    Wall* wall = New<NoiseWall>(3);
    ASSERT_EQ(wall->Store(), 0);
    wall->height = 4;
    // The first store creates the object and this one changes it; neither may reach a watch for
    // deletes.
    ASSERT_EQ(wall->Store(), 0);
    EXPECT_TRUE(sink.notes.empty());
    // Read before the delete, so the expected note does not depend on the id the object shows
    // afterwards.
    const uint32_t low = wall->GetObjId().GetLow();
    ASSERT_EQ(wall->Delete(), 0);
    EXPECT_EQ(sink.notes, (std::vector<RecordingSink::Note>{{Own(), OdWATCH_DELETE, low, false}}));
    wall->Forget();
}

TEST_F(ClassWatchTest, AWriteReachesAStoreWatchWithTheDataOnlyFromAnotherOwner) {
    OdWatchSpec watch(OdWATCH_STORE | OdWATCH_STORE_DATA, OdFLAT);
    ASSERT_EQ(AsOther([&] { return LockClass(170, OdLOCK_NONE, &watch); }), 0);
    Wall* wall = New<Wall>(1);
    ASSERT_EQ(wall->Store(), 0);  // a new object: the event 0x0008, not watched
    EXPECT_TRUE(sink.notes.empty());
    wall->height = 2;
    ASSERT_EQ(wall->Store(), 0);
    const uint32_t low = wall->GetObjId().GetLow();
    // Two stores but one note: the first store was the new object's, and a watch for writes does
    // not hear of it.
    ASSERT_EQ(sink.notes.size(), 1u);
    // The watcher and the writer are different transactions here, so the note carries the data.
    EXPECT_EQ(sink.notes[0], (RecordingSink::Note{Other(), 0x0003, low, true}));
    wall->Forget();
}

TEST_F(ClassWatchTest, ALockIsToldToTheWatchersOfTheObjectAndOfItsClass) {
    const OdRef ref = Ref(171, 51);
    OdWatchSpec classWatch(OdWATCH_LOCK, OdFLAT);
    ASSERT_EQ(LockClass(170, OdLOCK_NONE, &classWatch), 0);
    OdWatchSpec objectWatch(OdWATCH_LOCK, OdFLAT);
    ASSERT_EQ(AsOther([&] {
                  // The call gets a changeable copy, and ref stays as it is for the lock and the
                  // checks after it.
                  OdRef copy(ref);
                  return Mgr()->Watch(copy, &objectWatch);
              }),
              0);
    ASSERT_EQ(Lock(ref, OdLOCK_READ), 0);
    using Note = RecordingSink::Note;
    // The object's own watcher is told first and the class watcher second, and the comparison
    // fixes that order. The class watcher is also the one that took the lock, so an owner hears of
    // its own locks.
    EXPECT_EQ(sink.notes, (std::vector<Note>{{Other(), OdWATCH_LOCK, 51, false},
                                             {Own(), OdWATCH_LOCK, 51, false}}));
}

}  // namespace

namespace {

// Calls NotifyWatchers directly to check its filters one by one against two standing watches, the
// own one placed first and the other's second.
TEST_F(ClassWatchTest, WhoAmongTheClassWatchersIsTold) {
    OdWatchSpec ownWatch(OdWATCH_STORE | OdWATCH_DELETE, OdFLAT);
    ASSERT_EQ(LockClass(170, OdLOCK_NONE, &ownWatch), 0);
    OdWatchSpec otherWatch(OdWATCH_DELETE, OdFLAT);
    ASSERT_EQ(AsOther([&] { return LockClass(170, OdLOCK_NONE, &otherWatch); }), 0);
    using Note = RecordingSink::Note;
    // Passed with each event, yet the expected notes say false for data: neither of the two
    // watches asks for it.
    const int data = 0;
    struct Case {
        const char* what;
        uint16_t event;
        bool own;       // filter: the own transaction only
        bool excluded;  // the own transaction excluded
        int newObject;
        std::vector<Note> notes;
    };
    const Case cases[] = {
        {"a delete, last watch first", OdWATCH_DELETE, false, false, 0,
         {{Other(), OdWATCH_DELETE, 61, false}, {Own(), OdWATCH_DELETE, 61, false}}},
        {"a delete for the own transaction only", OdWATCH_DELETE, true, false, 0,
         {{Own(), OdWATCH_DELETE, 61, false}}},
        {"a delete with the own transaction excluded", OdWATCH_DELETE, false, true, 0,
         {{Other(), OdWATCH_DELETE, 61, false}}},
        {"the own write, without the data", OdWATCH_STORE, false, false, 0,
         {{Own(), OdWATCH_STORE, 61, false}}},
        {"a new object is no write", OdWATCH_STORE, false, false, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sink lasts over the rows, so the notes of the row before have to go.
        sink.notes.clear();
        const OdRef ref = Ref(170, 61);
        // In both owner arguments 0 means no restriction: the first limits the notes to one owner,
        // the second leaves one owner out.
        EXPECT_EQ(BucketOf(170)->NotifyWatchers(ref, c.event, &data, c.own ? Own() : 0, nullptr,
                                                c.excluded ? Own() : 0, c.newObject, OdFLAT, 0),
                  0);
        EXPECT_EQ(sink.notes, c.notes);
    }
}


// The class watchers are told as the watches left standing say, however they came and went:
// none, the owner's, the other's after the owner's went, a watch counted twice, clean-ups.
TEST_F(ClassWatchTest, NotesAsTheClassWatchesLeftStand) {
    OdWatchSpec watch(OdWATCH_DELETE, OdFLAT);
    using Note = RecordingSink::Note;
    const std::vector<Note> none;
    const Note own{Own(), OdWATCH_DELETE, 62, false};
    const Note others{Other(), OdWATCH_DELETE, 62, false};
    // Sends one delete event and returns a copy of the notes it caused. Clearing first keeps the
    // notes of earlier calls out of the result.
    auto told = [&] {
        sink.notes.clear();
        EXPECT_EQ(BucketOf(170)->NotifyWatchers(Ref(170, 62), OdWATCH_DELETE, nullptr, 0, nullptr,
                                                0, 0, OdFLAT, 0),
                  0);
        return sink.notes;
    };
    auto watchAsOther = [&] { return AsOther([&] { return LockClass(170, OdLOCK_NONE, &watch); }); };
    auto unwatchAsOther = [&] {
        return AsOther([&] { return UnlockClass(170, OdLOCK_NONE, &watch); });
    };
    EXPECT_EQ(told(), none) << "no class watch";
    ASSERT_EQ(LockClass(170, OdLOCK_NONE, &watch), 0);
    EXPECT_EQ(told(), std::vector<Note>{own}) << "the owner's watch";
    ASSERT_EQ(watchAsOther(), 0);
    ASSERT_EQ(UnlockClass(170, OdLOCK_NONE, &watch), 0);
    EXPECT_EQ(told(), std::vector<Note>{others}) << "the other's watch after the owner's went";
    ASSERT_EQ(unwatchAsOther(), 0);
    EXPECT_EQ(told(), none) << "the last watch went";
    ASSERT_EQ(LockClass(170, OdLOCK_NONE, &watch), 0);
    ASSERT_EQ(LockClass(170, OdLOCK_NONE, &watch), 0);
    ASSERT_EQ(UnlockClass(170, OdLOCK_NONE, &watch), 0);
    // A watch counted twice is still one entry, so it gives one note per event and not two. The
    // first removal takes the count from 2 to 1 and the notes go on; the second ends them.
    EXPECT_EQ(told(), std::vector<Note>{own}) << "a watch counted twice, given back once";
    ASSERT_EQ(UnlockClass(170, OdLOCK_NONE, &watch), 0);
    EXPECT_EQ(told(), none) << "and given back twice";
    ASSERT_EQ(LockClass(170, OdLOCK_NONE, &watch), 0);
    ASSERT_EQ(watchAsOther(), 0);
    ASSERT_EQ(BucketOf(170)->CleanLockWatch(Own()), 0);
    EXPECT_EQ(told(), std::vector<Note>{others}) << "the other's watch after the owner's clean-up";
    ASSERT_EQ(BucketOf(170)->CleanLockWatch(Other()), 0);
    EXPECT_EQ(told(), none) << "everything cleaned";
    EXPECT_EQ(ClassWatches(170), 0u);
}
}  // namespace

namespace {

// Two threads: one takes and gives back an exclusive class lock, the other an object lock of the
// class through the bucket's registration (as the descriptors do, inside their section). They
// are never granted at the same time.
TEST_F(ClassLockTest, AClassLockAndAnObjectLockOfTwoThreadsAreNeverHeldTogether) {
    OdLocalBucket* bucket = BucketOf(170);
    constexpr int kRounds = 2000;
    std::atomic<bool> classHeld{false};
    std::atomic<bool> objectHeld{false};
    std::atomic<int> together{0};
    std::atomic<int> classGrants{0};
    std::atomic<int> objectGrants{0};
    std::thread classes([&] {
        // The two threads use different owners, 1001 and 1002. With the same owner the locks would
        // not refuse each other, and the test would say nothing.
        OdLockDesc lock(OdLOCK_EXCLUSIVE, OdFLAT, 1001);
        for (int i = 0; i < kRounds; ++i) {
            // A refusal is a normal outcome here: the round is skipped and nothing has to be given
            // back.
            if (bucket->LockClass(&lock) != 0) continue;
            // The flag is raised after the grant and lowered before the unlock, so it is up only
            // while the lock is held. Lowered later, it could still be up when the other thread is
            // rightly granted its lock.
            classHeld = true;
            ++classGrants;
            // Each thread raises its own flag before it looks at the other's. If both flags are up
            // at the same time, at least one thread sees it, as these atomics are sequentially
            // consistent.
            if (objectHeld) ++together;
            classHeld = false;
            ASSERT_EQ(bucket->UnLockClass(&lock), 0);
        }
    });
    std::thread objects([&] {
        OdLockEntry entry(OdLOCK_WRITE, 1002);
        for (int i = 0; i < kRounds; ++i) {
            Locks()->BeginSection(OdCSObjMgr, "test");
            const int r = bucket->RegisterObjectLock(&entry);
            // The section is left while the object lock still stands, so that in between it is the
            // lock, and not the section, that keeps the class lock out.
            Locks()->EndSection(OdCSObjMgr, "test");
            if (r != 0) continue;
            objectHeld = true;
            ++objectGrants;
            if (classHeld) ++together;
            objectHeld = false;
            Locks()->BeginSection(OdCSObjMgr, "test");
            ASSERT_EQ(bucket->UnRegisterObjectLock(&entry), 0);
            Locks()->EndSection(OdCSObjMgr, "test");
        }
    });
    classes.join();
    objects.join();
    EXPECT_EQ(together, 0);
    // Without a single grant the count of 0 for locks held together would prove nothing.
    EXPECT_GT(classGrants + objectGrants, 0);
    // Each grant was given back by its thread, so both summaries must end without a mode.
    EXPECT_EQ(bucket->GetClassLockSummary().mode, OdLOCK_NONE);
    EXPECT_EQ(bucket->GetObjectLockSummary().mode, OdLOCK_NONE);
}

}  // namespace

// A read of several records under another owner's exclusive lock on one class: the record of
// the free class is read, the locked class's record is refused a read for update whether it is
// read first or behind another as read-ahead; a plain read passes everywhere.
TEST_F(ClassLockTest, EveryRecordOfAReadIsTestedForAccess) {
    Barrier* free = New<Barrier>();
    ASSERT_EQ(free->Store(), 0);
    Wall* walled = New<Wall>(3);
    ASSERT_EQ(walled->Store(), 0);
    // The references are taken before the objects are given up, since the reads that follow work
    // with the references alone.
    const OdRef freeRef = RefOf(free);
    const OdRef wallRef = RefOf(walled);
    free->Forget();
    walled->Forget();
    ASSERT_EQ(AsOther([&] { return LockClass(170, OdLOCK_EXCLUSIVE); }), 0);
    struct Case {
        const char* what;
        uint16_t firstClass;
        unsigned short forUpdate;
        int first;
        // The result for the record read ahead. It stays at -1 in the first row, because the read
        // ends with the refusal of the first record and does not get to the second.
        int ahead;
    };
    const Case cases[] = {
        {"the locked record first, for update", 170, 1, OdERR_NO_ACCESS, -1},
        {"the locked record read ahead, for update", 172, 1, 0, OdERR_NO_ACCESS},
        {"the locked record first, plain", 170, 0, 0, 0},
        {"the locked record read ahead, plain", 172, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdRef first = c.firstClass == 170 ? wallRef : freeRef;
        // The record that is not read first becomes the one read ahead, so the locked class is met
        // in both places.
        OdRef ahead = c.firstClass == 170 ? freeRef : wallRef;
        int results[1] = {-1};
        OdPersClassBuffer buffer(Mgr()->GetBuffers(), Own(), base.GetTypeMgr());
        // The return value speaks for the first record only. With the free record first and the
        // locked one behind it, the call answers 0 and the refusal shows up in results[0].
        EXPECT_EQ(BucketOf(c.firstClass)->Get(&buffer, first, nullptr, nullptr, c.forUpdate, 0,
                                              nullptr, 1, &ahead, results, nullptr, nullptr, 0),
                  c.first);
        EXPECT_EQ(results[0], c.ahead);
    }
    ASSERT_EQ(AsOther([&] { return UnlockClass(170, OdLOCK_EXCLUSIVE); }), 0);
}
