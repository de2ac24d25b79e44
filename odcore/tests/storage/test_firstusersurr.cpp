// The first user object id a database's administration object keeps: set with the next id, and
// derived again when a workspace database (ids marked with bit 15 and a level) is opened.
#include <odcore/odadmin.h>

#include "objectstoretest.h"

namespace {

TEST_F(ObjectStoreTest, TheFirstUserObjectIdIsKeptAndAWorkspaceDerivesItWhenOpened) {
    ASSERT_EQ(CreateDatabase(), 0);
    EXPECT_FALSE(base.GetAdmin()->IsBelowFirstUserSurr(OdObjId(0, 1)))
        << "a plain database took nothing over";
    struct Case {
        const char* what;
        OdObjId first;
        OdObjId probe;
        bool below;
    };
    const Case cases[] = {
        {"lower id", OdObjId(0, 500), OdObjId(0, 499), true},
        {"the id itself", OdObjId(0, 500), OdObjId(0, 500), false},
        {"higher low word", OdObjId(0, 500), OdObjId(0, 501), false},
        {"lower high word, higher low word", OdObjId(2, 0), OdObjId(1, 0xFFFFFFFF), true},
        {"higher high word", OdObjId(2, 10), OdObjId(3, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdObjId first = c.first;
        ASSERT_EQ(base.SetNextSurr(&first), 0);
        EXPECT_EQ(base.GetAdmin()->GetFirstUserSurr(), c.first);
        EXPECT_EQ(base.GetAdmin()->IsBelowFirstUserSurr(c.probe), c.below);
    }

    // A workspace's ids: bit 15 and level 1 in the high word, from low word 0 on.
    OdObjId workspace(0x8100, 0);
    ASSERT_EQ(base.SetNextSurr(&workspace), 0);
    Panel* panel = New<Panel>();
    ASSERT_EQ(panel->Store(), 0);
    EXPECT_EQ(panel->GetObjId().GetHigh(), 0x8100);
    panel->Forget();
    ASSERT_EQ(base.Close(), 0);
    ASSERT_EQ(OpenDatabase(), 0);
    EXPECT_EQ(base.GetAdmin()->GetFirstUserSurr(), OdObjId(0x8100, 0));
    EXPECT_TRUE(base.GetAdmin()->IsBelowFirstUserSurr(OdObjId(0x7FFF, 9)))
        << "the parent's objects lie below";
    EXPECT_FALSE(base.GetAdmin()->IsBelowFirstUserSurr(OdObjId(0x8100, 0)));

    // A plain database reopened has no ids taken over.
    ASSERT_EQ(RecreateDatabase(), 0);
    EXPECT_EQ(base.GetAdmin()->GetFirstUserSurr(), OdObjId());
}

}  // namespace
