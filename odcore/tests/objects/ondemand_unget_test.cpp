// Giving back a target loaded through an on-demand reference: the lock the load placed (asked for,
// or the transaction's default) is taken off with the link count, and a load without one gives
// back the link count alone.
#include <odcore/odlockspec.h>
#include <odcore/odondemand.h>

#include "../storage/objectstoretest.h"

namespace {

class OnDemandUngetTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        panel = New<Panel>();
        ASSERT_EQ(panel->Store(), 0);
        held = panel->GetLinkCount();
    }
    void TearDown() override {
        ASSERT_EQ(base.SetDefaultLock(nullptr), 0);
        ASSERT_EQ(base.SetDefaultWatch(nullptr), 0);
        if (panel) panel->Forget();
        ObjectStoreTest::TearDown();
    }
    Panel* panel = nullptr;
    int held = 0;
};

TEST_F(OnDemandUngetTest, TheLockOfALoadGoesWithItsRelease) {
    OdLockSpec read(OdLOCK_READ, OdFLAT);
    OdOnDemand probe(panel, 0);
    // What taking off a lock that is not there answers (locks belong to the transaction, so a
    // second reference to the panel sees the one its load placed).
    const int absent = probe.Unlock(&read);
    ASSERT_NE(absent, 0) << "no lock to take off";
    enum Ask { kGiven, kDefault, kNone };
    struct Case {
        const char* what;
        Ask lock;
    } cases[] = {{"lock given", kGiven}, {"lock by default", kDefault}, {"neither", kNone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(base.SetDefaultLock(c.lock == kDefault ? &read : nullptr), 0);
        OdLockSpec* lock = c.lock == kGiven ? &read : nullptr;
        OdOnDemand reference(panel, 0);
        OdObject* obj = nullptr;
        ASSERT_EQ(reference.Get(obj, lock), 0);
        ASSERT_EQ(obj, panel);
        EXPECT_EQ(panel->GetLinkCount(), held + 1);
        EXPECT_GE(reference.Unget(obj, lock), 0);
        EXPECT_EQ(panel->GetLinkCount(), held);
        ASSERT_EQ(base.SetDefaultLock(nullptr), 0);
        EXPECT_EQ(probe.Unlock(&read), absent) << "the lock was taken off";
    }
}

}  // namespace
