// The kernel's own classes in a database of a stored dictionary: check-out records and
// footprints are written, and after the kernel has ended and started again they are read back
// as the compiled kernel classes through the kernel's factory table.
#include <odcore/odadmin.h>
#include <odcore/odbase.h>
#include <odcore/odfootprint.h>
#include <odcore/odinit.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odlockspec.h>
#include <odcore/odmgr.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobject.h>
#include <odcore/odperslock.h>

#include "storeddicttest.h"

// Two kernel lifetimes work on one database, linked only by the files on disk and the references
// kept outside the inner block. The first stores a wall, a persistent lock on it and a footprint
// pointing at another object, then closes database and dictionary. The second opens the database
// by name, finds the lock's record through its class extent and asks the object manager for the
// footprint's reference.
TEST_F(StoredDictTest, CheckOutRecordsAndFootprintsReadBackAsKernelClassesAfterARestart) {
    OdClassDict* dict = CreateDict();
    unsigned short changes = 0;
    ASSERT_EQ(dict->AddDesc(factories.MakeWall(dict), changes, 0, nullptr), 0);
    {
        OdBase creator;
        ASSERT_EQ(creator.Connect(OdString("")), 0);
        ASSERT_EQ(creator.Create(OdString("runs"), 0, 0, nullptr), 0);
        ASSERT_EQ(creator.Close(), 0);
    }
    OdRef wallRef;
    OdRef footprintRef;
    // No object is stored under this reference. The lookup at the end has to report the move, not
    // load the target.
    const OdRef movedTo(OdObjId(0, 4321), 2, OdClassId(100, 0));
    {
        OdBase db;
        ASSERT_EQ(db.Connect(OdString("")), 0);
        ASSERT_EQ(db.Open(OdString("runs"), 0, nullptr, 0), 0);
        OdObject* wall = OdObject::Make(&db, OdString("Wall"));
        ASSERT_NE(wall, nullptr);
        ASSERT_EQ(wall->Store(), 0);
        wall->GetRef(wallRef);
        wall->Forget();

        OdObjectDesc descriptor(wallRef, nullptr, db.GetAdmin()->GetLockManager());
        OdLockEntry entry(OdLOCK_DELETE, 0);
        // Mode, persistent flag and user 5 travel in the lock entry, the client and user names in
        // the check-out spec; the record read back must show both.
        entry.persistent = 1;
        entry.user = 5;
        const OdCheckOutSpec checkOut(OdDateTime(), OdString("bench 2"), OdString("bob"));
        ASSERT_EQ(StorePersistentLock(&checkOut, wallRef, &db, &entry, &descriptor), 0);

        auto* footprint = new OdPersistentFootPrint();
        ASSERT_EQ(footprint->Assign(&db), 0);
        footprint->newRef = movedTo;
        ASSERT_EQ(footprint->Store(), 0);
        footprint->GetRef(footprintRef);
        footprint->Forget();
        ASSERT_EQ(db.Close(), 0);
    }
    ASSERT_EQ(dict->Close(), 0);
    delete dict;
    dicts.clear();

    // The calls repeat while the result is positive, so that StartKernel begins with a kernel that
    // has fully ended.
    while (DeinitODAX() > 0) {
    }
    StartKernel(OdHANDLE_TRANSACTIONS);
    UseDatabaseDirectory();
    OdBase db;
    ASSERT_EQ(db.Connect(OdString("")), 0);
    ASSERT_EQ(db.Open(OdString("runs"), 0, nullptr, 0), 0);

    OdAllSet* properties = OdAllSet::Make(&db, OdString("OdCheckOutProperty"));
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->GetNum(), 1u);
    OdObject* got = nullptr;
    ASSERT_EQ(properties->Get(got, 0, OdSTART), 0);
    // An object built generically would fail this cast, so a non-null result proves that the
    // compiled class was used.
    auto* property = dynamic_cast<OdCheckOutProperty*>(got);
    ASSERT_NE(property, nullptr) << "built as the compiled class";
    EXPECT_EQ(property->GetObjRef().GetObjId(), wallRef.GetObjId());
    EXPECT_TRUE(property->userName == OdString("bob"));
    ASSERT_NE(property->pPersLock, nullptr);
    EXPECT_EQ(property->pPersLock->mode, OdLOCK_DELETE);
    EXPECT_EQ(property->pPersLock->userId, 5);
    EXPECT_TRUE(property->pPersLock->clientName == OdString("bench 2"));
    got->Forget();
    delete properties;

    OdObject* moved = nullptr;
    // The lookup overwrites the reference it is given with the new address, so it works on a copy.
    OdRef where(footprintRef);
    EXPECT_EQ(db.GetMgr()->Get(moved, where, &db, nullptr, nullptr), OdERR_OBJECT_MOVED);
    EXPECT_EQ(moved, nullptr);
    EXPECT_TRUE(where == movedTo);
    ASSERT_EQ(db.Close(), 0);
}
