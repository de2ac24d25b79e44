// Object-state requests on an open database: through the database handle by position and
// through an object, and the answers of a handle that is not open and an object not assigned;
// the user a load's requests carry.
#include <odcore/odadmin.h>
#include <odcore/odlockspec.h>
#include <odcore/odobjmgr.h>
#include <odcore/odobjstate.h>

#include "objectstoretest.h"

namespace {

TEST_F(ObjectStoreTest, TheNthObjectOfTheHandleReportsItsLock) {
    OdObjStateMaxLock strongest;
    EXPECT_EQ(base.GetObjectInfo(strongest, 0, nullptr), OdERR_NOT_OPENED);
    Panel unassigned;
    EXPECT_EQ(unassigned.GetObjectInfo(strongest), OdERR_NOT_ASSIGNED);

    ASSERT_EQ(CreateDatabase(), 0);
    Panel* panel = New<Panel>();
    ASSERT_EQ(Mgr()->Store(panel, OdFLAT), 0);
    OdRef ref = RefOf(panel);
    OdLockSpec write(OdLOCK_WRITE, OdFLAT);
    ASSERT_EQ(base.GetAdmin()->Lock(ref, &write), 0);

    struct Case {
        const char* what;
        OdObjectState* state;
        long n;
        int result;
    };
    OdObjStateLockList locks;
    OdObjStateLockEntry entry;
    const Case cases[] = {
        {"the strongest lock of the first object", &strongest, 0, 0},
        {"its lock list", &locks, 0, 0},
        {"an entry record is no request", &entry, 0, OdERR_ILLEGAL_PARAM},
        {"past the last object", &strongest, 1, OdERR_END_OF_SET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(base.GetObjectInfo(*c.state, c.n, nullptr), c.result);
    }
    EXPECT_EQ(strongest.mode, OdLOCK_WRITE);
    ASSERT_EQ(locks.GetCount(), 1);
    EXPECT_EQ(locks.GetLockEntry(0)->mode, OdLOCK_WRITE);
    // The object asks for its own state.
    OdObjStateMaxLock own;
    EXPECT_EQ(panel->GetObjectInfo(own), 0);
    EXPECT_EQ(own.mode, OdLOCK_WRITE);
    panel->Forget();
}

// A load's lock request carries the user of the log-in; a load without one places none.
TEST_F(ObjectStoreTest, ALoadsLockIsHeldForTheLoggedInUser) {
    ASSERT_EQ(CreateDatabase(), 0);
    Panel* panel = New<Panel>();
    ASSERT_EQ(Mgr()->Store(panel, OdFLAT), 0);
    const OdRef ref = RefOf(panel);
    panel->Forget();
    OdObjMgr* locks = base.GetAdmin()->GetLockManager();
    ASSERT_NE(locks, nullptr);
    struct Case {
        const char* what;
        int16_t user;
        bool lock;
    };
    const Case cases[] = {
        {"nobody logged in, a read lock", OdUSER_ANY, true},
        {"user 5, a read lock", 5, true},
        {"user 12, no request", 12, false},
        {"user 12, a read lock", 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        locks->SetLoggedInUser(c.user);
        OdLockSpec read(OdLOCK_READ, OdFLAT);
        OdObject* loaded = nullptr;
        OdRef where = ref;
        ASSERT_EQ(Mgr()->Get(loaded, where, &base, c.lock ? &read : nullptr, nullptr), 0);
        OdObjStateMaxLock strongest;
        ASSERT_EQ(loaded->GetObjectInfo(strongest), 0);
        EXPECT_EQ(strongest.mode, c.lock ? OdLOCK_READ : OdNO_LOCK_MODE);
        if (c.lock) {
            EXPECT_EQ(strongest.user, c.user);
            EXPECT_EQ(base.GetAdmin()->Unlock(ref, &read), 0);
        }
        loaded->Forget();
    }
    locks->SetLoggedInUser(OdUSER_ANY);
}

}  // namespace
