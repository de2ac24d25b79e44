// Object-tree locks on stored objects: a deep request reaches what an object references (read
// from its record), each object once even on a cycle; the depth decides which references it
// follows; a refusal anywhere takes the whole request back; a reference into another database
// fails it; and rewriting a locked object extends or withdraws the lock along its new and its
// dropped references.
#include <odcore/odbucket.h>
#include <odcore/odlockspec.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>

#include <thread>
#include <utility>
#include <vector>

#include "locktest.h"

namespace {

using Entries = std::vector<std::pair<uint32_t, uint16_t>>;

class TreeLockTest : public LockTest {
protected:
    void TearDown() override {
        for (Wall* wall : walls) {
            wall->owned = nullptr;
            wall->link = nullptr;
        }
        for (Wall* wall : walls) wall->Forget();
        walls.clear();
        LockTest::TearDown();
    }
    // Stored walls of heights 1..n, kept in memory by this transaction.
    std::vector<OdRef> StoreWalls(size_t n) {
        for (size_t i = walls.size(); i < n; ++i) walls.push_back(New<Wall>(static_cast<int32_t>(i) + 1));
        std::vector<OdRef> refs;
        for (Wall* wall : walls) {
            EXPECT_EQ(Mgr()->Store(wall, OdFLAT), 0);
            refs.push_back(RefOf(wall));
        }
        return refs;
    }
    std::vector<Wall*> walls;
};

TEST_F(TreeLockTest, ADeepLockOnACycleRegistersEachObjectOnce) {
    StoreWalls(2);
    walls[0]->link = walls[1];
    walls[1]->link = walls[0];
    const std::vector<OdRef> refs = StoreWalls(2);
    ASSERT_EQ(Lock(refs[0], OdLOCK_WRITE, OdDEEP), 0);
    for (const OdRef& ref : refs) {
        SCOPED_TRACE(ref.GetObjId().GetLow());
        EXPECT_EQ(LocksOn(ref), (Entries{{Own(), OdLOCK_WRITE}}));
        OdObjDesc* descriptor = nullptr;
        ASSERT_EQ(Locks()->SearchInfo(ref, descriptor), 0);
        EXPECT_EQ(descriptor->GetObjectDesc()->LockAt(0)->count, 1u);
        EXPECT_EQ(AsOther([&] { return Lock(ref, OdLOCK_READ); }), OdERR_LOCK_REFUSED);
    }
    ASSERT_EQ(Unlock(refs[0], OdLOCK_WRITE, OdDEEP), 0);
    for (const OdRef& ref : refs) EXPECT_TRUE(LocksOn(ref).empty());
}

TEST_F(TreeLockTest, AConflictAtTheThirdObjectLeavesNothingOfTheRequest) {
    StoreWalls(3);
    walls[0]->link = walls[1];
    walls[1]->link = walls[2];
    const std::vector<OdRef> refs = StoreWalls(3);
    ASSERT_EQ(AsOther([&] { return Lock(refs[2], OdLOCK_READ); }), 0);
    EXPECT_EQ(Lock(refs[0], OdLOCK_WRITE, OdDEEP), OdERR_LOCK_REFUSED);
    EXPECT_TRUE(LocksOn(refs[0]).empty());
    EXPECT_TRUE(LocksOn(refs[1]).empty());
    EXPECT_EQ(LocksOn(refs[2]), (Entries{{other.GetIdentity(), OdLOCK_READ}}));
    // The other transaction may take the first two objects as they were.
    EXPECT_EQ(AsOther([&] { return Lock(refs[1], OdLOCK_WRITE); }), 0);
}

TEST_F(TreeLockTest, TheDepthDecidesWhichReferencesAreFollowed) {
    // The first wall owns the second (flag 0x0008) and links to the third.
    StoreWalls(3);
    walls[0]->owned = walls[1];
    walls[0]->link = walls[2];
    const std::vector<OdRef> refs = StoreWalls(3);
    struct Case {
        const char* what;
        OdDepthMode depth;
        bool owned;
        bool linked;
    };
    const Case cases[] = {
        {"flat", OdFLAT, false, false},
        {"shallow", OdSHALLOW, true, false},
        {"no on-demand", OdNO_ONDEMAND, true, true},
        {"deep", OdDEEP, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Lock(refs[0], OdLOCK_READ, c.depth), 0);
        EXPECT_EQ(LocksOn(refs[0]).size(), 1u);
        EXPECT_EQ(LocksOn(refs[1]).size(), c.owned ? 1u : 0u);
        EXPECT_EQ(LocksOn(refs[2]).size(), c.linked ? 1u : 0u);
        ASSERT_EQ(Unlock(refs[0], OdLOCK_READ, c.depth), 0);
        for (const OdRef& ref : refs) EXPECT_TRUE(LocksOn(ref).empty());
    }
}

TEST_F(TreeLockTest, AReferenceIntoAnotherDatabaseFailsTheDeepLock) {
    StoreWalls(2);
    walls[0]->link = walls[1];
    const std::vector<OdRef> refs = StoreWalls(2);
    // The references are read once; then the object names one in another database.
    ASSERT_EQ(Lock(refs[0], OdLOCK_READ, OdDEEP), 0);
    ASSERT_EQ(Unlock(refs[0], OdLOCK_READ, OdDEEP), 0);
    OdObjDesc* descriptor = nullptr;
    ASSERT_EQ(Locks()->SearchInfo(refs[0], descriptor), 0);
    ASSERT_TRUE(descriptor->flags & OdDESC_REFS_READ);
    descriptor->AddRef(OdRef(OdObjId(0, 77), 2, OdClassId(170, 1)), 0);
    EXPECT_EQ(Lock(refs[0], OdLOCK_READ, OdDEEP), OdERR_FOREIGN_REFERENCE);
    for (const OdRef& ref : refs) EXPECT_TRUE(LocksOn(ref).empty());
}

TEST_F(TreeLockTest, RewritingALockedObjectMovesTheLockAlongItsReferences) {
    StoreWalls(3);
    walls[0]->link = walls[1];
    const std::vector<OdRef> refs = StoreWalls(3);
    ASSERT_EQ(Lock(refs[0], OdLOCK_WRITE, OdDEEP), 0);
    EXPECT_TRUE(LocksOn(refs[2]).empty());
    // One reference more: the third wall is locked with the same request.
    walls[0]->owned = walls[2];
    ASSERT_EQ(Mgr()->Store(walls[0], OdFLAT), 0);
    EXPECT_EQ(LocksOn(refs[2]), (Entries{{Own(), OdLOCK_WRITE}}));
    EXPECT_EQ(AsOther([&] { return Lock(refs[2], OdLOCK_READ); }), OdERR_LOCK_REFUSED);
    // One reference fewer: the second wall is free again.
    walls[0]->link = nullptr;
    ASSERT_EQ(Mgr()->Store(walls[0], OdFLAT), 0);
    EXPECT_TRUE(LocksOn(refs[1]).empty());
    EXPECT_EQ(AsOther([&] { return Lock(refs[1], OdLOCK_READ); }), 0);
    // The release of the request follows the references as they are now.
    ASSERT_EQ(Unlock(refs[0], OdLOCK_WRITE, OdDEEP), 0);
    EXPECT_TRUE(LocksOn(refs[0]).empty());
    EXPECT_TRUE(LocksOn(refs[2]).empty());
}

// Two transactions hold shared deep locks on the first wall; the writer's new reference names a
// wall it holds a delete lock on, which the other transaction's request cannot reach: the write
// reports the refusal and the writer's own request does not stay on that wall either.
TEST_F(TreeLockTest, AFailedExtensionOfTheSecondRequestTakesBackTheFirst) {
    const std::vector<OdRef> refs = StoreWalls(2);
    ASSERT_EQ(Lock(refs[0], OdLOCK_READ_SHARED, OdDEEP), 0);
    ASSERT_EQ(AsOther([&] { return Lock(refs[0], OdLOCK_READ_SHARED, OdDEEP); }), 0);
    ASSERT_EQ(Lock(refs[1], OdLOCK_DELETE), 0);
    walls[0]->link = walls[1];
    EXPECT_EQ(Mgr()->Store(walls[0], OdFLAT), OdERR_LOCK_REFUSED);
    EXPECT_EQ(LocksOn(refs[1]), (Entries{{Own(), OdLOCK_DELETE}}));
}

TEST_F(TreeLockTest, ADeepWatchGoesAlongWhileTheFlatLockStaysOnTheTop) {
    StoreWalls(2);
    walls[0]->link = walls[1];
    const std::vector<OdRef> refs = StoreWalls(2);
    OdRef top(refs[0]);
    OdWatchSpec watch(OdWATCH_DELETE, OdDEEP);
    ASSERT_EQ(Mgr()->Watch(top, &watch), 0);
    ASSERT_EQ(Lock(refs[0], OdLOCK_READ), 0);
    EXPECT_EQ(LocksOn(refs[1]).size(), 0u);
    OdObjDesc* second = nullptr;
    ASSERT_EQ(Locks()->SearchInfo(refs[1], second), 0);
    EXPECT_TRUE(second->HasWatches());
}

TEST(CurrentClientSlot, EachThreadHasItsOwn) {
    *OdLocalBucket::CurrentClientSlot() = 5;
    uint32_t seen = 1;
    std::thread([&] { seen = *OdLocalBucket::CurrentClientSlot(); }).join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(*OdLocalBucket::CurrentClientSlot(), 5u);
    *OdLocalBucket::CurrentClientSlot() = 0;
}

}  // namespace

namespace {

TEST_F(TreeLockTest, TheSameRequestAgainCountsOnceMoreAndTwoRootsHoldTwoEntries) {
    StoreWalls(3);
    walls[0]->link = walls[2];
    walls[1]->link = walls[2];
    const std::vector<OdRef> refs = StoreWalls(3);
    ASSERT_EQ(Lock(refs[0], OdLOCK_READ, OdDEEP), 0);
    ASSERT_EQ(Lock(refs[0], OdLOCK_READ, OdDEEP), 0);
    OdObjDesc* first = nullptr;
    ASSERT_EQ(Locks()->SearchInfo(refs[0], first), 0);
    EXPECT_EQ(first->GetObjectDesc()->LockAt(0)->count, 2u);
    EXPECT_EQ(LocksOn(refs[2]).size(), 1u);
    // The second wall's own tree reaches the shared wall with an entry of its own.
    ASSERT_EQ(Lock(refs[1], OdLOCK_READ, OdDEEP), 0);
    EXPECT_EQ(LocksOn(refs[2]).size(), 2u);
    ASSERT_EQ(Unlock(refs[1], OdLOCK_READ, OdDEEP), 0);
    EXPECT_EQ(LocksOn(refs[2]).size(), 1u);
    ASSERT_EQ(Unlock(refs[0], OdLOCK_READ, OdDEEP), 0);
    EXPECT_EQ(LocksOn(refs[2]).size(), 1u) << "counted twice, released once";
    ASSERT_EQ(Unlock(refs[0], OdLOCK_READ, OdDEEP), 0);
    for (const OdRef& ref : refs) EXPECT_TRUE(LocksOn(ref).empty());
}

TEST_F(TreeLockTest, ADeletedObjectInTheTreeIsPassedOver) {
    StoreWalls(3);
    walls[0]->link = walls[1];
    walls[0]->owned = walls[2];
    const std::vector<OdRef> refs = StoreWalls(3);
    ASSERT_EQ(walls[1]->Delete(), 0);
    ASSERT_EQ(Lock(refs[0], OdLOCK_WRITE, OdDEEP), 0);
    EXPECT_TRUE(LocksOn(refs[1]).empty());
    EXPECT_EQ(LocksOn(refs[2]).size(), 1u);
}

}  // namespace
