// Locks and watches placed on whole sets of stored panels, for sets of objects and of lazy
// references: the set codes, the roll-back when an element refuses, carrying the requests to
// elements that join or leave, and the callback registration of watches.

#include <odcore/odlockspec.h>
#include <odcore/odondset.h>

#include "../storage/objectstoretest.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

// Drives locks and watches through sets and then checks the effect from outside the set. The
// fixture stores three panels in one database and registers a second transaction, other, on the
// same base. AsOther runs a call as that second client, and OtherCanLock uses it to probe whether
// a panel is held. MakeSet builds either kind of set behind one base pointer, so most tests run
// the same steps for both kinds.
class SetLockTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        ASSERT_EQ(other.RegisterResource(&base, nullptr), 0);
        // Set only after registration succeeded: a failed ASSERT leaves SetUp early, and TearDown
        // must not deregister a transaction that never joined.
        otherRegistered = true;
        for (int32_t i = 0; i < 3; ++i) {
            auto* panel = New<Panel>();
            panel->height = i;
            ASSERT_EQ(panel->Store(), 0);
            panels.push_back(panel);
            // Both vectors grow together, so panels[i] and refs[i] name the same stored panel.
            refs.push_back(RefOf(panel));
        }
    }
    // The panels' counts and the second client go first, because the inherited tear-down ends the
    // fixture that they rely on.
    void TearDown() override {
        for (Panel* panel : panels) panel->Forget();
        if (otherRegistered) other.DeregisterResource(&base);
        ObjectStoreTest::TearDown();
    }
    // Runs work as the second client.
    int AsOther(const std::function<int()>& work) {
        // SetOwnTransaction hands back the previous transaction; putting it back makes every call
        // after AsOther run as the first client again.
        OdTransaction* own = base.SetOwnTransaction(&other);
        const int rc = work();
        base.SetOwnTransaction(own);
        return rc;
    }
    // 0 when the other client could take (and gave back) a write lock on the panel.
    int OtherCanLock(size_t i) {
        return AsOther([&] {
            OdLockSpec write(OdLOCK_WRITE, OdFLAT);
            // A copy, so that whatever the lock calls do to their argument, refs[i] stays as SetUp
            // took it.
            OdRef ref = refs[i];
            int rc = Mgr()->Lock(ref, &write);
            // The probe gives its lock back at once; otherwise it would itself cause the next
            // set->Lock to be refused. Non-negative codes become 0, so tests can compare with 0 or
            // one exact error.
            if (rc >= 0) Mgr()->Unlock(ref, &write);
            return rc < 0 ? rc : 0;
        });
    }
    // A set of the three panels: object pointers or lazy references.
    std::unique_ptr<OdObjectSet> MakeSet(bool lazy, size_t count) {
        std::unique_ptr<OdObjectSet> set;
        if (lazy) set = std::make_unique<OdOnDemandSet>(OdLSET, &base, 0);
        else set = std::make_unique<OdObjectSet>(OdINDIRECT, OdLSET, &base);
        // EXPECT, not ASSERT, because ASSERT needs a function returning void. A count of 0 gives
        // an empty set; more than 3 would run past panels.
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(set->Append(panels[i], 0), 0);
        return set;
    }

    OdTransaction other;
    bool otherRegistered = false;
    std::vector<Panel*> panels;
    std::vector<OdRef> refs;
};

const bool kKinds[] = {false, true};

TEST_F(SetLockTest, AnElementLockedByAnotherClientRollsTheLockBack) {
    for (bool lazy : kKinds) {
        SCOPED_TRACE(lazy ? "lazy references" : "objects");
        auto set = MakeSet(lazy, 3);
        OdLockSpec write(OdLOCK_WRITE, OdFLAT);
        OdRef third = refs[2];
        // The last panel is the one held, so a set that locks in element order already has panels
        // 0 and 1 when it is refused and must give them back.
        ASSERT_EQ(AsOther([&] { return Mgr()->Lock(third, &write); }), 0);
        EXPECT_EQ(set->Lock(&write), OdERR_LOCK_REFUSED);
        EXPECT_EQ(set->GetLockCode(), 0u);
        EXPECT_EQ(OtherCanLock(0), 0);
        EXPECT_EQ(OtherCanLock(1), 0);
        ASSERT_EQ(AsOther([&] { return Mgr()->Unlock(third, &write); }), 0);
        // Now every element takes it, and gives it up again.
        ASSERT_EQ(set->Lock(&write), 0);
        EXPECT_NE(set->GetLockCode(), 0u);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(OtherCanLock(i), OdERR_LOCK_REFUSED) << i;
        ASSERT_EQ(set->Unlock(&write), 0);
        EXPECT_EQ(set->GetLockCode(), 0u);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(OtherCanLock(i), 0) << i;
    }
}

TEST_F(SetLockTest, ElementsJoiningALockedSetAreLockedAndLeavingOnesUnlocked) {
    for (bool lazy : kKinds) {
        SCOPED_TRACE(lazy ? "lazy references" : "objects");
        auto set = MakeSet(lazy, 0);
        OdLockSpec write(OdLOCK_WRITE, OdFLAT);
        // Locking an empty set succeeds and still records the request, which a later Append
        // applies to the new element.
        ASSERT_EQ(set->Lock(&write), 0);
        EXPECT_NE(set->GetLockCode(), 0u);
        ASSERT_EQ(set->Append(panels[0], 0), 0);
        EXPECT_EQ(OtherCanLock(0), OdERR_LOCK_REFUSED);
        // Delete works on the current element, so the set is positioned on the first one
        // beforehand. Only the membership ends: the panel is still there to be locked.
        ASSERT_EQ(set->Seek(0, OdSTART), 0);
        ASSERT_EQ(set->Delete(), 0);
        EXPECT_EQ(OtherCanLock(0), 0);
        // The set is empty again, yet its own request is still recorded, so Unlock finds it and
        // returns 0.
        ASSERT_EQ(set->Unlock(&write), 0);
    }
}

TEST_F(SetLockTest, RequestsAreRecordedOnce) {
    for (bool lazy : kKinds) {
        SCOPED_TRACE(lazy ? "lazy references" : "objects");
        auto set = MakeSet(lazy, 2);
        OdLockSpec write(OdLOCK_WRITE, OdFLAT);
        OdLockSpec read(OdLOCK_READ, OdFLAT);
        OdLockSpec none;
        struct Case {
            const char* name;
            std::function<int()> call;
            int rc;
        };
        // The cases share one set and run in order: "lock again" is refused only because "lock"
        // came before, and the read unlock must leave the write request in place for the final
        // unlock.
        const Case cases[] = {
            {"no request, no default", [&] { return set->Lock(nullptr); }, OdERR_NO_DEFAULT_REQUEST},
            {"no lock", [&] { return set->Lock(&none); }, 0},
            {"unlock never placed", [&] { return set->Unlock(&write); }, OdERR_UNLOCK_FAILED},
            {"lock", [&] { return set->Lock(&write); }, 0},
            {"lock again", [&] { return set->Lock(&write); }, OdERR_SET_LOCKED_TWICE},
            {"unlock another kind", [&] { return set->Unlock(&read); }, OdERR_UNLOCK_FAILED},
            {"unlock", [&] { return set->Unlock(&write); }, 0},
            {"no watch request", [&] { return set->Watch(nullptr); }, OdERR_NO_DEFAULT_REQUEST},
            {"unset watch never set",
             [&] {
                 OdWatchSpec store(OdWATCH_STORE, OdFLAT);
                 return set->UnsetWatch(&store);
             },
             OdERR_UNWATCH_FAILED},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.call(), c.rc);
        }
        EXPECT_EQ(set->GetLockCode(), 0u);
        OdObjectSet unassigned(OdINDIRECT, OdLSET);
        EXPECT_EQ(unassigned.Lock(&write), OdERR_NOT_ASSIGNED);
        // A null request would otherwise give OdERR_NO_DEFAULT_REQUEST, so this shows that the
        // missing assignment is reported first.
        EXPECT_EQ(unassigned.Watch(nullptr), OdERR_NOT_ASSIGNED);
    }
}

TEST_F(SetLockTest, WatchesAreRecordedAndWithdrawn) {
    for (bool lazy : kKinds) {
        SCOPED_TRACE(lazy ? "lazy references" : "objects");
        auto set = MakeSet(lazy, 3);
        OdWatchSpec store(OdWATCH_STORE, OdFLAT);
        ASSERT_EQ(set->Watch(&store), 0);
        EXPECT_NE(set->GetWatchCode(), 0u);
        EXPECT_EQ(set->Watch(&store), OdERR_SET_WATCHED_TWICE);
        ASSERT_EQ(set->UnsetWatch(&store), 0);
        EXPECT_EQ(set->GetWatchCode(), 0u);
        // One withdrawal was enough: the refused second Watch left no extra request behind.
        EXPECT_EQ(set->UnsetWatch(&store), OdERR_UNWATCH_FAILED);
    }
}

TEST_F(SetLockTest, AFailedWatchWithdrawsItsRegistration) {
    OdOnDemandSet set(OdLSET, &base, 0);
    ASSERT_EQ(set.Append(panels[0], 0), 0);
    OdOnDemand broken;  // an element that cannot be watched
    // Placed second, so the valid first element comes before the failure and there is a watch to
    // roll back.
    ASSERT_EQ(set.Append(broken), 0);
    OdWatchSpec store(OdWATCH_STORE, OdFLAT);
    EXPECT_EQ(set.Watch(&store), OdERR_NO_VALID_REFERENCE);
    EXPECT_EQ(set.GetWatchCode(), 0u);
    // The set's request is no longer registered: withdrawing it again finds nothing.
    OdWatchSpec registered(OdWATCH_STORE, OdFLAT);
    registered.watcherKey = set.GetCallbackId();
    // The key and the method together rebuild the request as the set registers it; the cast gives
    // Notify the member pointer type for callbacks.
    registered.method.Set(&set, static_cast<OdCallbackNoteMember>(&OdCallback::Notify));
    EXPECT_EQ(Mgr()->UnregisterCallback(&registered), OdERR_UNSET_WATCH);
    // And the first element's watch was rolled back: unsetting it fails.
    OdOnDemand first(refs[0], &base);
    // Carries the set's key and method, so the call asks for the watch the set would have placed,
    // not for some other watch on the panel.
    OdWatchSpec keyed(registered);
    EXPECT_LT(first.UnsetWatch(&keyed), 0);
}

}  // namespace
