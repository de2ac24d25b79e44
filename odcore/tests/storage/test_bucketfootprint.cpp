// Footprints and check-out through a class's bucket on a real data file: moved objects replaced
// by stored footprints (all or none outside a transaction), persistent locks recorded once per
// object and released again with the check-in.
#include <odcore/odbucket.h>
#include <odcore/odbuffer.h>
#include <odcore/odfootprint.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odlockspec.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>
#include <odcore/odobjstate.h>
#include <odcore/odperslock.h>
#include <odcore/odptr2surr.h>

#include <odstore/transact.h>

#include "kernelclassestest.h"

namespace {

// Exercises footprints, check-out and check-in on a database created afresh for each test. Helpers
// store a panel, fetch its class's bucket and load a reference; the tests then call FootPrint,
// CheckOut or UnCheck on that bucket. Results are read back from several sides: the answer of a
// load, the lock manager's descriptors, the transaction level and the number of stored objects per
// class. The two spec members are shared by the check-out tests, and UnCheck is given the same
// pair as the CheckOut before it.
class BucketFootPrintTest : public KernelClassStoreTest {
protected:
    void SetUp() override {
        KernelClassStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
    }
    // The reference is taken before Forget gives the object up, so callers hold only an identity
    // and later loads go through the object manager.
    OdRef StorePanel(int32_t height) {
        Panel* panel = New<Panel>();
        panel->height = height;
        EXPECT_EQ(panel->Store(), 0);
        const OdRef ref = RefOf(panel);
        panel->Forget();
        return ref;
    }
    // Stays null when GetBucket fails or yields another bucket type, because a helper that returns
    // a value can use EXPECT but not ASSERT.
    OdLocalBucket* BucketOf(const OdRef& ref) {
        OdBucket* bucket = nullptr;
        EXPECT_EQ(Mgr()->GetBucket(ref.GetClassId(), bucket, 1), 0);
        return dynamic_cast<OdLocalBucket*>(bucket);
    }
    // What loading the reference answers, and where it is sent.
    int Load(OdRef& ref) {
        // Get may rewrite ref to the object's new place, so callers pass a copy when they still
        // need the old reference.
        OdObject* object = nullptr;
        const int r = Mgr()->Get(object, ref, &base, nullptr, nullptr);
        if (object) object->Forget();
        return r;
    }
    OdObjMgr* Locks() { return base.GetAdmin()->GetLockManager(); }
    int Count(uint16_t classNumber) {
        return Mgr()->NumberOfPersistentObjects(OdClassId(classNumber, 0));
    }
    // A new panel checked out through its bucket (ref names it).
    OdLocalBucket* CheckedOutPanel(OdRef& ref) {
        ref = StorePanel(1);
        OdLocalBucket* bucket = BucketOf(ref);
        EXPECT_EQ(bucket->CheckOut(ref, &persistent, &checkOut), 0);
        return bucket;
    }
    // An object somewhere else.
    const OdRef elsewhere{OdObjId(0, 777), 2, OdClassId(160, 1)};
    OdCheckOutSpec checkOut{OdDateTime(), OdString("station 4"), OdString("ann")};
    // The third argument is what sets this spec apart from the ordinary request in
    // AnObjectIsCheckedOutOncePerUser, which leaves no record.
    OdLockSpec persistent{OdLOCK_WRITE, OdFLAT, 1};
};

TEST_F(BucketFootPrintTest, AnEmptyListOutsideATransactionCommitsAnEmptyLevelOfItsOwn) {
    const OdRef panel = StorePanel(1);
    OdLocalBucket* bucket = BucketOf(panel);
    ASSERT_NE(bucket, nullptr);
    ASSERT_EQ(Locks()->CurrentLevel(), 0);
    TransactionManager* files = base.InternalTransaction();
    // With an empty list no object changes and the level is back at 0 afterwards, so a changed
    // generation is the only trace of the level that was begun.
    const uint16_t generation = Locks()->GetGeneration();
    OdFootPrintList none;
    EXPECT_EQ(bucket->FootPrint(none), 0);
    EXPECT_NE(Locks()->GetGeneration(), generation) << "a level was begun";
    EXPECT_EQ(files->GetLevel(), 0) << "and ended";

    // Inside a transaction the caller's transaction decides: no level of its own.
    ASSERT_GE(base.BeginTransaction(), 0);
    ASSERT_GT(Locks()->CurrentLevel(), 0);
    const uint16_t inside = Locks()->GetGeneration();
    const int32_t level = files->GetLevel();
    EXPECT_EQ(bucket->FootPrint(none), 0);
    EXPECT_EQ(Locks()->GetGeneration(), inside);
    EXPECT_EQ(files->GetLevel(), level);
    EXPECT_GE(base.CommitTransaction(), 0);
}

TEST_F(BucketFootPrintTest, MovedObjectsLeaveFootprintsThatSendReadersOn) {
    const OdRef panel = StorePanel(1);
    Post* post = New<Post>();
    ASSERT_EQ(post->Store(), 0);
    const OdRef postRef = RefOf(post);
    post->Forget();
    // Nothing is stored under ids 901 and 902. The load has to answer from the footprint alone,
    // without the target being there.
    const OdRef panelMoved(OdObjId(0, 901), 2, panel.GetClassId());
    const OdRef postMoved(OdObjId(0, 902), 2, postRef.GetClassId());
    OdFootPrintList list;
    ASSERT_EQ(list.Append(OdFootPrint(panel, panelMoved)), 0);
    // Another class: its own bucket applies it.
    ASSERT_EQ(list.Append(OdFootPrint(postRef, postMoved)), 0);

    EXPECT_EQ(BucketOf(panel)->FootPrint(list), 0);
    struct Case {
        const char* what;
        OdRef old;
        OdRef now;
    };
    const Case cases[] = {{"the panel", panel, panelMoved}, {"the post", postRef, postMoved}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, since Load overwrites it: for the panel it goes in with the stored id and comes
        // out with id 901.
        OdRef where = c.old;
        EXPECT_EQ(Load(where), OdERR_OBJECT_MOVED);
        EXPECT_TRUE(where == c.now);
    }
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(panel.GetClassId()), 0) << "the panel left";
}

TEST_F(BucketFootPrintTest, AFailingFootprintOutsideATransactionLeavesNoneApplied) {
    const OdRef panel = StorePanel(1);
    const OdRef never(OdObjId(0, 4444), 0, panel.GetClassId());  // not stored
    OdFootPrintList list;
    ASSERT_EQ(list.Append(OdFootPrint(never, elsewhere)), 0);
    // The list is worked from its end, so this valid footprint is applied before the one for the
    // unknown object fails. With the two appends swapped, the failure would come first and nothing
    // would need undoing.
    ASSERT_EQ(list.Append(OdFootPrint(panel, elsewhere)), 0);  // handled first
    EXPECT_LT(BucketOf(panel)->FootPrint(list), 0);
    OdRef where = panel;
    EXPECT_EQ(Load(where), 0) << "the panel is still there";
    EXPECT_TRUE(where == panel);
    EXPECT_EQ(Count(99), 0);
    EXPECT_EQ(base.InternalTransaction()->GetLevel(), 0);
}

TEST_F(BucketFootPrintTest, AnObjectIsCheckedOutOncePerUser) {
    OdRef ref;
    OdLocalBucket* bucket = CheckedOutPanel(ref);
    EXPECT_EQ(Count(64), 1);
    EXPECT_EQ(Count(66), 1);
    OdObjStateMaxLock strongest;
    ASSERT_EQ(Mgr()->GetObjectInfo(ref, strongest), 0);
    EXPECT_EQ(strongest.persistent, 1);
    EXPECT_EQ(strongest.user, OdUSER_ANY);

    // Again by the same user (without authorization every check-out is user -3).
    EXPECT_EQ(bucket->CheckOut(ref, &persistent, &checkOut), OdERR_OBJECT_CHECKED_OUT);
    EXPECT_EQ(Count(64), 1) << "nothing more is recorded";
    OdObjStateLockList locks;
    ASSERT_EQ(Mgr()->GetObjectInfo(ref, locks), 0);
    ASSERT_EQ(locks.GetCount(), 1);
    EXPECT_EQ(locks.GetLockEntry(0)->count, 1u) << "the refused request left no count behind";

    // An ordinary lock request records nothing.
    const OdRef other = StorePanel(2);
    OdRef otherRef = other;
    // The count of class 64 stays at the 1 left by the first panel, although this second check-out
    // succeeds.
    OdLockSpec plain(OdLOCK_READ, OdFLAT);
    EXPECT_EQ(bucket->CheckOut(otherRef, &plain, &checkOut), 0);
    EXPECT_EQ(Count(64), 1);
}

TEST_F(BucketFootPrintTest, ACheckInReleasesTheCheckOutAndRefusesAnObjectNotStored) {
    OdRef ref;
    OdLocalBucket* bucket = CheckedOutPanel(ref);
    const OdRef panel = ref;

    OdFootPrintList list;
    ASSERT_EQ(list.Append(OdFootPrint(panel, elsewhere)), 0);
    const OdRef never(OdObjId(0, 4444), 0, panel.GetClassId());
    OdFootPrintList missing;
    ASSERT_EQ(missing.Append(OdFootPrint(never, elsewhere)), 0);
    // Runs while the panel is still checked out, so the successful check-in below also shows that
    // the refusal did not disturb it.
    EXPECT_EQ(bucket->UnCheck(missing, &persistent, &checkOut), OdERR_OBJECT_DELETED);

    // The footprint names another place, yet the panel still loads from its old reference further
    // down: a check-in releases the lock and does not move the object.
    EXPECT_EQ(bucket->UnCheck(list, &persistent, &checkOut), 0);
    OdObjDesc* descriptor = nullptr;
    ASSERT_EQ(Locks()->SearchInfo(panel, descriptor), 0);
    EXPECT_EQ(descriptor->properties & (OdPROP_PERSISTENT_LOCK | OdPROP_CHECKED_OUT), 0);
    EXPECT_EQ(Count(64), 0);
    EXPECT_EQ(Count(66), 0);
    // The record's header word is cleared as well.
    OdObject* object = nullptr;
    OdRef where = panel;
    // Loading brings the object into memory, where IsInMemory can find its tuple. It is held until
    // the properties have been read and forgotten only then.
    ASSERT_EQ(Mgr()->Get(object, where, &base, nullptr, nullptr), 0);
    OdObject* inMemory = nullptr;
    OdPtr2SurrTuple* tuple = nullptr;
    ASSERT_TRUE(Mgr()->IsInMemory(panel.GetObjId(), inMemory, &tuple));
    ASSERT_NE(tuple, nullptr);
    EXPECT_EQ(tuple->properties & (OdPROP_PERSISTENT_LOCK | OdPROP_CHECKED_OUT), 0);
    object->Forget();
    // Checked in: it can be checked out again.
    EXPECT_EQ(bucket->CheckOut(ref, &persistent, &checkOut), 0);
    EXPECT_EQ(Count(64), 1);
}

}  // namespace

TEST_F(BucketFootPrintTest, ACheckOutWhoseRecordCannotBeRewrittenIsNotKept) {
    const OdRef ref = StorePanel(1);
    // A bucket of the class without its data file: the check-out is recorded, but the
    // object's record cannot take the new word.
    OdMetaType* desc = nullptr;
    ASSERT_EQ(dict->GetDescByClassId(desc, ref.GetClassId()), 0);
    // Shares the base and administration with the real bucket, so what it records shows up in the
    // same counts and the same lock manager.
    OdLocalBucket noFile(desc->AsMetaPersClass(), &base, base.GetAdmin(), nullptr, 0);
    OdRef target = ref;
    EXPECT_LT(noFile.CheckOut(target, &persistent, &checkOut), 0);
    EXPECT_EQ(Count(64), 0) << "the recorded check-out is undone";
    EXPECT_EQ(Count(66), 0);
    OdObjDesc* descriptor = nullptr;
    // Both outcomes are accepted: no descriptor at all, or one with neither property set.
    if (Locks()->SearchInfo(ref, descriptor) == 0) {
        EXPECT_EQ(descriptor->properties & (OdPROP_PERSISTENT_LOCK | OdPROP_CHECKED_OUT), 0);
    }

    // The real bucket checks it out afterwards.
    target = ref;
    // Any check-out left behind would make this call answer OdERR_OBJECT_CHECKED_OUT, as a
    // repeated request by the same user does.
    EXPECT_EQ(BucketOf(ref)->CheckOut(target, &persistent, &checkOut), 0);
    EXPECT_EQ(Count(64), 1);
}
