// Check-out of objects into a workspace, writing them back to the parent (update of the source)
// and checking the workspace in; the workspace steps of a lazy reference's Get.
#include <odcore/odbuffer.h>
#include <odcore/odkernelclasses.h>
#include <odcore/odproperties.h>
#include <odcore/odptr2surr.h>
#include <odcore/odtransaction.h>

#include "checkouttest.h"
#include "odloadnote_p.h"

namespace {

// The wall is loaded before any check-out bracket is open, so the first refusal concerns the
// missing BeginCheckOut alone. The cases after it run inside an open bracket, where each call has
// just one thing wrong with it.
TEST_F(CheckOutTest, CheckOutRefusesWhatDoesNotFit) {
    OdWorkspace* workspace = MakeWorkspace();
    ASSERT_NE(workspace, nullptr);
    const OdRef ref = StoreWall(parent, 3);
    OdObject* wall = nullptr;
    // Get is handed a copy of the reference. The const ref stays as it was stored and can be used
    // again for the property question below.
    OdRef where(ref);
    ASSERT_EQ(parent.GetMgr()->Get(wall, where, &parent, nullptr, nullptr), 0);

    // Workspace, depth and lock are the ones CheckOutAll succeeds with, so the refusal can only
    // come from the bracket that is not open yet.
    EXPECT_EQ(wall->CheckOut(workspace, OdDEEP, OdLOCK_WRITE), OdERR_CHECKOUT_NOT_RUNNING);
    ASSERT_EQ(workspace->BeginCheckOut(), 0);
    // One argument is wrong per row: no workspace with a good depth, then a good workspace with a
    // depth other than OdDEEP. A row with two faults would leave open which of them was answered.
    const struct {
        const char* what;
        OdWorkspace* into;
        OdDepthMode depth;
        int result;
    } cases[] = {
        {"no workspace", nullptr, OdDEEP, OdERR_NOT_ASSIGNED},
        {"a flat check-out", workspace, OdFLAT, OdERR_ILLEGAL_PARAM},
        {"a shallow one", workspace, OdSHALLOW, OdERR_ILLEGAL_PARAM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wall->CheckOut(c.into, c.depth, OdLOCK_WRITE), c.result);
    }
    // Asked while the bracket is still open, so the 0 does not depend on the abort further down
    // having cleaned up after a refused call.
    EXPECT_EQ(parent.HasCheckOutProperty(ref), 0) << "nothing was checked out";

    // An object of the workspace cannot be checked out into its own database.
    const OdRef own = StoreWall(*workspace, 1);
    OdObject* ownWall = nullptr;
    OdRef ownWhere(own);
    ASSERT_EQ(workspace->GetMgr()->Get(ownWall, ownWhere, workspace, nullptr, nullptr), 0);
    EXPECT_EQ(ownWall->CheckOut(workspace, OdDEEP, OdLOCK_WRITE), OdERR_ILLEGAL_PARAM);
    ownWall->Forget();
    EXPECT_EQ(workspace->AbortCheckOut(), 0);
    wall->Forget();
}

TEST_F(CheckOutTest, ACheckedOutObjectKeepsItsIdentityAndIsMarkedInTheParent) {
    OdWorkspace* workspace = MakeWorkspace();
    ASSERT_NE(workspace, nullptr);
    const OdRef ref = StoreWall(parent, 7);
    // CheckOutAll opens and commits a bracket of its own, so the repeated check-out below has to
    // begin a second one.
    ASSERT_EQ(CheckOutAll(workspace, {ref}), 0);
    EXPECT_EQ(HeightIn(*workspace, ref), 7) << "the copy under the parent's id";
    EXPECT_EQ(parent.HasCheckOutProperty(ref), 1);
    EXPECT_EQ(workspace->HasCheckOutProperty(ref), 0);
    // A second check-out of the same object finds it in the workspace and changes nothing.
    ASSERT_EQ(workspace->BeginCheckOut(), 0);
    // CheckOutAll goes on only while each result is 0 and aborts otherwise. The repeat is
    // therefore written out here, so that the warning can be checked and the bracket still
    // committed.
    OdOnDemand again(ref, &parent);
    EXPECT_EQ(again.CheckOut(workspace, OdDEEP, OdLOCK_WRITE), OdWARN_ALREADY_EXISTS);
    EXPECT_EQ(workspace->CommitCheckOut(), 0);
    // The count covers the whole parent, so a second property left by the repeated check-out would
    // make it 2 even though HasCheckOutProperty still answered 1.
    EXPECT_EQ(CountOf(parent, 64), 1u) << "one check-out property";
}

TEST_F(CheckOutTest, WriteBackRefusesOutsideAWorkspaceInsideATransactionAndWhenClosed) {
    OdWorkspace* workspace = MakeWorkspace();
    ASSERT_NE(workspace, nullptr);
    const OdRef ref = StoreWall(parent, 7);
    ASSERT_EQ(CheckOutAll(workspace, {ref}), 0);

    // An object of a plain database has no workspace to be written back from.
    OdObject* original = nullptr;
    OdRef where(ref);
    ASSERT_EQ(parent.GetMgr()->Get(original, where, &parent, nullptr, nullptr), 0);
    EXPECT_EQ(original->UpdateSource(OdDEEP, OdLOCK_WRITE), OdERR_NOT_IN_WORKSPACE);
    EXPECT_EQ(original->CheckIn(OdDEEP), OdERR_NOT_IN_WORKSPACE);
    original->Forget();

    // The workspace now holds 8 and the parent 7. If one of the refused calls below wrote
    // anything, the parent's height would turn to 8.
    ASSERT_EQ(SetHeight(*workspace, ref, 8), 0);
    OdObject* copy = nullptr;
    OdRef inWorkspace(ref);
    ASSERT_EQ(workspace->GetMgr()->Get(copy, inWorkspace, workspace, nullptr, nullptr), 0);
    const struct {
        const char* what;
        OdBase* inTransaction;
    } transactions[] = {{"the parent", &parent}, {"the workspace", workspace}};
    // A transaction in either database must stop all three calls. BeginTransaction reports success
    // with a value above 0, unlike the other calls here, which report it with 0.
    for (const auto& t : transactions) {
        SCOPED_TRACE(t.what);
        ASSERT_GT(t.inTransaction->BeginTransaction(), 0);
        EXPECT_EQ(copy->UpdateSource(OdDEEP, OdLOCK_WRITE), OdERR_IN_TRANSACTION);
        EXPECT_EQ(workspace->UpdateSource(OdLOCK_WRITE), OdERR_IN_TRANSACTION);
        EXPECT_EQ(workspace->CheckIn(), OdERR_IN_TRANSACTION);
        // Each case ends its own transaction, so in the second one only the workspace has a
        // transaction open, and its refusal cannot come from the parent's.
        EXPECT_EQ(t.inTransaction->AbortTransaction(), 0);
    }
    // With no transaction and no bracket open, the depth is the only thing left to refuse. The
    // bracket is begun after this, because it has a refusal of its own.
    EXPECT_EQ(copy->UpdateSource(OdFLAT, OdLOCK_WRITE), OdERR_ILLEGAL_PARAM);
    ASSERT_EQ(workspace->BeginCheckOut(), 0);
    EXPECT_EQ(copy->UpdateSource(OdDEEP, OdLOCK_WRITE), OdERR_CHECKOUT_RUNNING);
    EXPECT_EQ(workspace->UpdateSource(OdLOCK_WRITE), OdERR_CHECKOUT_RUNNING);
    ASSERT_EQ(workspace->AbortCheckOut(), 0);
    EXPECT_EQ(HeightIn(parent, ref), 7) << "nothing was written back";
    // The copy belongs to the workspace, so the test gives up its hold before closing that
    // database.
    copy->Forget();

    // The handle is still used after Close: the calls have to answer from the state of the
    // workspace, and the change to 8 stays unwritten.
    ASSERT_EQ(workspace->Close(), 0);
    EXPECT_EQ(workspace->UpdateSource(OdLOCK_WRITE), OdERR_WS_NOT_OPEN);
    EXPECT_EQ(workspace->CheckIn(), OdERR_WS_NOT_OPEN);
    EXPECT_EQ(HeightIn(parent, ref), 7);
}

// Each of the four walls has its own part: refs[0] is changed, refs[1] is deleted in the
// workspace, refs[2] is deleted in both databases, and refs[3] is left alone apart from a lock
// that names it.
TEST_F(CheckOutTest, AnUpdateWritesChangesAndDeletionsBackAndKeepsTheObjectsCheckedOut) {
    OdWorkspace* workspace = MakeWorkspace();
    ASSERT_NE(workspace, nullptr);
    const std::vector<OdRef> refs = {StoreWall(parent, 1), StoreWall(parent, 2),
                                     StoreWall(parent, 3), StoreWall(parent, 4)};
    ASSERT_EQ(CheckOutAll(workspace, refs), 0);
    ASSERT_EQ(SetHeight(*workspace, refs[0], 10), 0);
    ASSERT_EQ(DeleteIn(*workspace, refs[1]), 0);
    // Deleted in the parent already (by its own means): the workspace's deletion still goes.
    ASSERT_EQ(DeleteIn(*workspace, refs[2]), 0);
    ASSERT_EQ(DeleteIn(parent, refs[2]), 0);
    // One mark each for refs[1] and refs[2]. The parent's own deletion of refs[2] adds none to the
    // workspace.
    EXPECT_EQ(CountOf(*workspace, 62), 2u) << "two deletion marks";
    // A kernel object of the workspace stays there.
    const uint32_t parentLocks = CountOf(parent, 66);
    // The lock names a wall that the parent has too, but it is assigned to the workspace. That
    // makes it an object the update could wrongly carry over.
    auto* lock = new OdPersistentLock(refs[3], OdLOCK_READ, OdString("x"), 1, OdString("y"));
    ASSERT_EQ(lock->Assign(workspace), 0);
    ASSERT_EQ(lock->Store(), 0);
    lock->Forget();

    ASSERT_EQ(workspace->UpdateSource(OdLOCK_WRITE), 0);
    EXPECT_EQ(CountOf(*workspace, 62), 0u) << "the marks are used up";
    // What the parent stored, read afresh.
    Release(workspace);
    // The workspace is released before its parent closes. Without the close and reopen, HeightIn
    // could be answered from an object still in memory and would prove nothing about the store.
    ASSERT_EQ(parent.Close(), 0);
    ASSERT_EQ(parent.Open(OdString("parent"), 0, nullptr, 0), 0);
    EXPECT_EQ(HeightIn(parent, refs[0]), 10);
    // HeightIn returns the load's error in place of a height. Errors lie below -1000, so they
    // cannot be confused with the small heights used here.
    EXPECT_EQ(HeightIn(parent, refs[2]), OdERR_OBJECT_DELETED);
    EXPECT_EQ(HeightIn(parent, refs[3]), 4);
    EXPECT_LE(CountOf(parent, 66), parentLocks) << "kernel objects are not written back";
    EXPECT_EQ(parent.HasCheckOutProperty(refs[0]), 1) << "still checked out";
    // refs[3] was never changed, and the update does not release it for that: an update keeps the
    // check-out, a check-in ends it.
    EXPECT_EQ(parent.HasCheckOutProperty(refs[3]), 1);
}

// The parent's persistent lock of a deleted object goes with it: left behind, its release would
// write the record again.
TEST_F(CheckOutTest, ADeletionInTheWorkspaceStaysDeletedInTheParent) {
    OdWorkspace* workspace = MakeWorkspace();
    ASSERT_NE(workspace, nullptr);
    const OdRef ref = StoreWall(parent, 2);
    ASSERT_EQ(CheckOutAll(workspace, {ref}), 0);
    // The parent is not asked to delete anything itself, so the deleted state found after the
    // reopen can only have come through the update.
    ASSERT_EQ(DeleteIn(*workspace, ref), 0);
    ASSERT_EQ(workspace->UpdateSource(OdLOCK_WRITE), 0);
    Release(workspace);
    ASSERT_EQ(parent.Close(), 0);
    ASSERT_EQ(parent.Open(OdString("parent"), 0, nullptr, 0), 0);
    EXPECT_EQ(HeightIn(parent, ref), OdERR_OBJECT_DELETED);
    EXPECT_EQ(parent.HasCheckOutProperty(ref), 0) << "a deleted object is no longer out";
}

TEST_F(CheckOutTest, ANewObjectOfTheWorkspaceIsCreatedInTheParentAndFollowedThere) {
    OdWorkspace* workspace = MakeWorkspace();
    ASSERT_NE(workspace, nullptr);
    // This wall is made in the workspace and has no counterpart in the parent. Its id is one of
    // the workspace's own, which the update cannot simply write over in the parent.
    const OdRef made = StoreWall(*workspace, 42);
    ASSERT_EQ(workspace->UpdateSource(OdLOCK_WRITE), 0);
    // The workspace's own id now leads to the object's place in the parent, which is checked out
    // into the workspace under that id.
    OdOnDemand old(made, workspace);
    OdObject* found = nullptr;
    ASSERT_EQ(old.Get(found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*HeightOf(found), 42);
    OdRef now;
    // The new id is known only from the object that was found, so it is read before Unget gives
    // that object up.
    found->GetRef(now);
    old.Unget(found);
    EXPECT_FALSE(now.GetObjId() == made.GetObjId());
    EXPECT_EQ(HeightIn(parent, now), 42);
    EXPECT_EQ(parent.HasCheckOutProperty(now), 1);

    // Nothing changed since the update, so the height must stay at 42 while the check-out property
    // goes.
    ASSERT_EQ(workspace->CheckIn(), 0);
    EXPECT_EQ(HeightIn(parent, now), 42);
    EXPECT_EQ(parent.HasCheckOutProperty(now), 0);
}

TEST_F(CheckOutTest, CheckInWritesBackReleasesEverythingAndDiscardsTheWorkspace) {
    OdWorkspace* workspace = MakeWorkspace();
    ASSERT_NE(workspace, nullptr);
    // Only the first wall gets changed. The second shows that an untouched object is released as
    // well and keeps its height of 2.
    const std::vector<OdRef> refs = {StoreWall(parent, 1), StoreWall(parent, 2)};
    ASSERT_EQ(CheckOutAll(workspace, refs), 0);
    ASSERT_EQ(SetHeight(*workspace, refs[0], 11), 0);
    ASSERT_EQ(workspace->CheckIn(), 0);
    // The pointer is still used after the check-in: the workspace's database is gone, but its
    // handle remains and has fallen back to the state before a connection.
    EXPECT_EQ(workspace->GetState(), OdINITIALIZED) << "disconnected";
    EXPECT_EQ(HeightIn(parent, refs[0]), 11);
    EXPECT_EQ(HeightIn(parent, refs[1]), 2);
    EXPECT_EQ(CountOf(parent, 64), 0u) << "no check-out property remains";
    // Class 66 is that of the persistent locks. The check-in has to remove those along with the
    // properties, or the walls would stay locked for a workspace that no longer exists.
    EXPECT_EQ(CountOf(parent, 66), 0u);
    EXPECT_EQ(RecordCount(parent), 0u) << "the parent lists no workspace";
    EXPECT_FALSE(DatabaseExists("ws1"));
}

TEST_F(CheckOutTest, CheckInRefusesBeforeWritingAnything) {
    OdWorkspace* workspace = MakeWorkspace();
    ASSERT_NE(workspace, nullptr);
    const OdRef ref = StoreWall(parent, 5);
    ASSERT_EQ(CheckOutAll(workspace, {ref}), 0);
    // The pending 6 is the probe of this test: the parent must read 5 after each refusal and 6
    // after the check-in that finally succeeds.
    ASSERT_EQ(SetHeight(*workspace, ref, 6), 0);

    // An object of the workspace checked out further.
    const OdRef further = StoreWall(*workspace, 1);
    OdDateTime created;
    ASSERT_EQ(workspace->GetCreationTime(created), 0);
    // The same owner is passed to CheckOut and later to UnCheck, so that the release names the
    // check-out made here.
    OdCheckOutSpec owner(created, OdString(), OdString());
    OdRef where(further);
    // The check-out goes through the workspace's own manager, which puts the property into the
    // workspace. The error equals that of an open bracket, although no bracket is open at this
    // point.
    ASSERT_EQ(workspace->GetMgr()->CheckOut(where, OdFLAT, OdLOCK_WRITE, &owner), 0);
    EXPECT_EQ(workspace->CheckIn(), OdERR_CHECKOUT_RUNNING);
    EXPECT_EQ(HeightIn(parent, ref), 5);
    OdFootPrintList released;
    released.Append(OdFootPrint(further, further));
    // The first obstacle must be gone before the second is set up, otherwise the next CheckIn
    // could be refused for the old reason. A result of 0 or more counts as success.
    ASSERT_GE(workspace->GetMgr()->UnCheck(&released, OdFLAT, 0x1014, &owner), 0);

    // The workspace's name recorded twice in the parent.
    OdDateTime other;
    // The twin shares only the name with the workspace made by the fixture and carries a time of
    // its own. An equal name is enough for the refusal.
    auto* twin = new OdPersistentWorkspace(other, OdString("ws1"), OdString("LOCAL"), OdString());
    ASSERT_EQ(twin->Assign(&parent), 0);
    ASSERT_EQ(twin->Store(OdDEEP), 0);
    OdRef twinRef;
    // The reference is taken after Store and before Forget, because the twin has to be deleted by
    // it further down.
    twin->GetRef(twinRef);
    twin->Forget();
    EXPECT_EQ(workspace->CheckIn(), OdERR_WS_NAME_NOT_UNIQUE);
    EXPECT_EQ(HeightIn(parent, ref), 5) << "nothing written";
    EXPECT_EQ(parent.HasCheckOutProperty(ref), 1);
    ASSERT_EQ(DeleteIn(parent, twinRef), 0);
    // Both obstacles are removed, and the same handle checks in. The refused attempts have left
    // the workspace open and its change in place.
    EXPECT_EQ(workspace->CheckIn(), 0);
    EXPECT_EQ(HeightIn(parent, ref), 6);
}

TEST_F(CheckOutTest, OnlyObjectsCheckedOutToThisWorkspaceAreWrittenOver) {
    OdWorkspace* workspace = MakeWorkspace();
    ASSERT_NE(workspace, nullptr);
    const OdRef ref = StoreWall(parent, 5);
    ASSERT_EQ(CheckOutAll(workspace, {ref}), 0);
    ASSERT_EQ(SetHeight(*workspace, ref, 9), 0);
    // The parent gave the check-out up meanwhile (as a discard by an administrator would).
    OdDateTime created;
    ASSERT_EQ(workspace->GetCreationTime(created), 0);
    OdCheckOutSpec owner(created, OdString(), OdString());
    OdFootPrintList released;
    released.Append(OdFootPrint(ref, ref));
    // Released through the parent's manager, without the workspace taking part. The workspace
    // keeps its copy with height 9 and still has a change to write back.
    ASSERT_GE(parent.GetMgr()->UnCheck(&released, OdFLAT, 0x1014, &owner), 0);
    // A precondition of the test: with the property still present, the update below would be
    // allowed.
    ASSERT_EQ(parent.HasCheckOutProperty(ref), 0);

    EXPECT_EQ(workspace->UpdateSource(OdLOCK_WRITE), OdERR_NO_RIGHT);
    EXPECT_EQ(HeightIn(parent, ref), 5) << "not written over";
    // A deletion of such an object is not carried over either, and stops the update.
    ASSERT_EQ(DeleteIn(*workspace, ref), 0);
    EXPECT_EQ(workspace->UpdateSource(OdLOCK_WRITE), OdERR_NO_RIGHT);
    EXPECT_EQ(HeightIn(parent, ref), 5) << "not deleted";
}

TEST_F(CheckOutTest, SingleObjectsAreWrittenBackAndCheckedIn) {
    OdWorkspace* workspace = MakeWorkspace();
    ASSERT_NE(workspace, nullptr);
    const std::vector<OdRef> refs = {StoreWall(parent, 1), StoreWall(parent, 2)};
    ASSERT_EQ(CheckOutAll(workspace, refs), 0);
    ASSERT_EQ(SetHeight(*workspace, refs[0], 21), 0);
    ASSERT_EQ(SetHeight(*workspace, refs[1], 22), 0);

    // The reference is bound to the workspace, since the write-back starts from the copy there.
    OdOnDemand first(refs[0], workspace);
    EXPECT_EQ(first.UpdateSource(OdDEEP, OdLOCK_WRITE), 0);
    EXPECT_EQ(HeightIn(parent, refs[0]), 21);
    // The second wall has a change of 22 waiting, so reading 2 proves that it was left out, not
    // that there was nothing to write.
    EXPECT_EQ(HeightIn(parent, refs[1]), 2) << "only the one object";
    EXPECT_EQ(parent.HasCheckOutProperty(refs[0]), 1);

    OdOnDemand second(refs[1], workspace);
    // No UpdateSource came before for this wall: CheckIn has to write the 22 back itself before it
    // releases the object.
    EXPECT_EQ(second.CheckIn(OdDEEP), 0);
    EXPECT_EQ(HeightIn(parent, refs[1]), 22);
    EXPECT_EQ(parent.HasCheckOutProperty(refs[1]), 0) << "released in the parent";
    OdObject* gone = nullptr;
    OdRef where(refs[1]);
    // Asked of the workspace's manager directly, without the step to the parent that a reference's
    // Get may take.
    EXPECT_EQ(workspace->GetMgr()->Get(gone, where, workspace, nullptr, nullptr),
              OdERR_OBJECT_DELETED)
        << "and taken out of the workspace";
    // Marks are what an update carries to the parent as deletions. One left by the check-in would
    // turn the removal of the copy into a deletion of the wall itself.
    EXPECT_EQ(CountOf(*workspace, 62), 0u) << "taking it out marks no deletion";
    EXPECT_EQ(HeightIn(*workspace, refs[0]), 21) << "the other object stays";
}

TEST_F(CheckOutTest, AReferenceInTheWorkspaceReadsWhatTheWorkspaceDoesNotHoldFromTheParent) {
    OdWorkspace* workspace = MakeWorkspace();
    ASSERT_NE(workspace, nullptr);
    const OdRef kept = StoreWall(parent, 4);
    const OdRef taken = StoreWall(parent, 5);
    ASSERT_EQ(CheckOutAll(workspace, {taken}), 0);
    ASSERT_EQ(SetHeight(*workspace, taken, 50), 0);
    // The parent still holds this wall with height 5, so a reference that stepped past the
    // deletion would find an object there instead of the error.
    ASSERT_EQ(DeleteIn(*workspace, taken), 0);

    const struct {
        const char* what;
        OdRef target;
        int result;
        // Compared only when Get delivers an object, so the 0 in the row of the deleted wall is
        // never looked at.
        int32_t height;
        OdBase* boundTo;
    } cases[] = {
        {"never checked out: read from the parent", kept, 0, 4, &parent},
        {"deleted in the workspace: not read from the parent", taken,
         OdERR_OBJECT_DELETED, 0, workspace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each reference starts out bound to the workspace. Where it is bound after Get tells the
        // path taken: the parent after a step there, still the workspace when the deletion ended
        // the search.
        OdOnDemand reference(c.target, workspace);
        OdObject* found = nullptr;
        EXPECT_EQ(reference.Get(found), c.result);
        EXPECT_EQ(found != nullptr, c.result == 0) << "a successful Get delivers an object";
        if (found) {
            EXPECT_EQ(*HeightOf(found), c.height);
            reference.Unget(found);
        }
        EXPECT_EQ(reference.GetBase(), c.boundTo);
    }
}

TEST_F(CheckOutTest, AReferenceInTheParentFollowsACheckOutIntoTheOpenWorkspace) {
    OdWorkspace* workspace = MakeWorkspace();
    ASSERT_NE(workspace, nullptr);
    const OdRef ref = StoreWall(parent, 5);
    ASSERT_EQ(CheckOutAll(workspace, {ref}), 0);
    // The heights now differ, 5 in the parent and 55 in the workspace, so the value read tells
    // which of the two objects was delivered.
    ASSERT_EQ(SetHeight(*workspace, ref, 55), 0);
    OdOnDemand reference(ref, &parent);
    OdObject* found = nullptr;
    ASSERT_EQ(reference.Get(found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*HeightOf(found), 55) << "the workspace's copy";
    // The reference was made for the parent and is now bound to the workspace, so the Unget after
    // this gives up the object there.
    EXPECT_EQ(reference.GetBase(), workspace);
    reference.Unget(found);
}

TEST_F(CheckOutTest, WholeSetsAreCheckedOutUpdatedAndCheckedIn) {
    OdWorkspace* workspace = MakeWorkspace();
    ASSERT_NE(workspace, nullptr);
    OdObjectSet walls(OdINDIRECT, OdCSET, &parent);
    std::vector<OdRef> refs;
    for (int i = 0; i < 3; ++i) {
        refs.push_back(StoreWall(parent, i));
        OdObject* wall = nullptr;
        OdRef where(refs.back());
        ASSERT_EQ(parent.GetMgr()->Get(wall, where, &parent, nullptr, nullptr), 0);
        ASSERT_EQ(walls.Append(wall), 0);
        // The test gives up its own hold once the wall is in the set. From here on the set is used
        // without it.
        wall->Forget();
    }
    // A set is refused outside a bracket just like a single object, and the same set can be used
    // again once the bracket is open.
    EXPECT_EQ(walls.CheckOut(workspace, OdDEEP, OdLOCK_WRITE), OdERR_CHECKOUT_NOT_RUNNING);
    ASSERT_EQ(workspace->BeginCheckOut(), 0);
    EXPECT_EQ(walls.CheckOut(workspace, OdDEEP, OdLOCK_WRITE), 0);
    walls.Clear();
    // The same objects of the parent once more: already in the workspace, which does not stop
    // the walk.
    OdObjectSet again(OdINDIRECT, OdCSET, &parent);
    for (const OdRef& ref : refs) {
        OdObject* wall = nullptr;
        OdRef where(ref);
        ASSERT_EQ(parent.GetMgr()->Get(wall, where, &parent, nullptr, nullptr), 0);
        ASSERT_EQ(again.Append(wall), 0);
        wall->Forget();
    }
    // A single object in this position gives OdWARN_ALREADY_EXISTS. The walk over a set does not
    // pass that warning on and ends with 0.
    EXPECT_EQ(again.CheckOut(workspace, OdDEEP, OdLOCK_WRITE), 0);
    again.Clear();
    ASSERT_EQ(workspace->CommitCheckOut(), 0);
    for (const OdRef& ref : refs) EXPECT_EQ(parent.HasCheckOutProperty(ref), 1);

    // Write-back starts from objects of the workspace, so this set is filled with the copies. The
    // parent's own objects would be refused as not in a workspace.
    OdObjectSet copies(OdINDIRECT, OdCSET, workspace);
    for (const OdRef& ref : refs) {
        // The new height is stored before the copy is loaded into the set. All three walls get
        // 100, which none of the starting heights 0, 1 and 2 could be mistaken for.
        ASSERT_EQ(SetHeight(*workspace, ref, 100), 0);
        OdObject* copy = nullptr;
        OdRef where(ref);
        ASSERT_EQ(workspace->GetMgr()->Get(copy, where, workspace, nullptr, nullptr), 0);
        ASSERT_EQ(copies.Append(copy), 0);
        copy->Forget();
    }
    EXPECT_EQ(copies.UpdateSource(OdDEEP, OdLOCK_WRITE), 0);
    for (const OdRef& ref : refs) EXPECT_EQ(HeightIn(parent, ref), 100);
    // The set still holds the same copies after the update, which released nothing. Only this
    // second walk takes the check-out properties away.
    EXPECT_EQ(copies.CheckIn(OdDEEP), 0);
    copies.Clear();
    for (const OdRef& ref : refs) EXPECT_EQ(parent.HasCheckOutProperty(ref), 0);
}

}  // namespace

// A reference's check-out question, read from the one identity-map entry it looks up, answers as
// the manager does for the object in memory: 1 for a wall checked out of the parent, 0 for one
// that is not (also when its entry carries another property bit), 0 for a target not in memory,
// in the parent and in the workspace alike.
TEST_F(CheckOutTest, AReferenceAnswersTheCheckOutQuestionAsTheManagerDoes) {
    OdWorkspace* workspace = MakeWorkspace();
    ASSERT_NE(workspace, nullptr);
    const OdRef out = StoreWall(parent, 3);
    const OdRef kept = StoreWall(parent, 4);
    ASSERT_EQ(CheckOutAll(workspace, {out}), 0);
    struct Case {
        const char* what;
        OdBase* database;
        OdRef ref;
        uint16_t otherBits;  // set in the entry besides its own while the wall is held
        int expected;
    } cases[] = {{"checked out, in the parent", &parent, out, 0, 1},
                 {"not checked out, in the parent", &parent, kept, 0, 0},
                 {"persistently locked, not checked out", &parent, kept, OdPROP_PERSISTENT_LOCK, 0},
                 {"the copy in the workspace", workspace, out, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdOnDemand reference(c.ref, c.database);
        // The answer comes from an entry in memory, so even the checked-out wall gives 0 before it
        // is loaded. The reference itself loads nothing to find out.
        EXPECT_EQ(reference.IsCheckedOut(), 0) << "nothing in memory";
        OdObject* held = nullptr;
        OdRef where(c.ref);
        OdMgr* mgr = c.database->GetMgr();
        // The wall is held through the manager so that its entry exists while the reference is
        // asked. The reference's own Get is avoided, as it would follow the check-out into the
        // workspace.
        ASSERT_EQ(mgr->Get(held, where, c.database, nullptr, nullptr), 0);
        ASSERT_NE(held, nullptr);
        OdObject* inMemory = nullptr;
        OdPtr2SurrTuple* entry = nullptr;
        // IsInMemory hands out the map's own entry and not a copy, which lets the test change the
        // bits the reference is about to read.
        ASSERT_TRUE(mgr->IsInMemory(c.ref.GetObjId(), inMemory, &entry));
        ASSERT_NE(entry, nullptr);
        const uint16_t own = entry->properties;
        entry->properties = static_cast<uint16_t>(own | c.otherBits);
        // The first comparison ties the reference to the manager, the second to a fixed value.
        // Without the second, both could be wrong in the same way unnoticed.
        EXPECT_EQ(reference.IsCheckedOut(), mgr->IsCheckedOut(held) ? 1 : 0);
        EXPECT_EQ(reference.IsCheckedOut(), c.expected);
        // The extra bit is taken out again before Forget, so that letting the wall go does not act
        // on a lock that was never stored.
        entry->properties = own;
        held->Forget();
        EXPECT_EQ(reference.IsCheckedOut(), 0) << "let go";
    }
}

// A load through a reference asks whether what it loaded is checked out; the manager's Get notes
// the answer from the entry it found or made. Whether the object was read or already held, checked
// out or not, the reference ends where the looked-up answer leads, with the notes on or off.
TEST_F(CheckOutTest, ALoadFollowsACheckOutAsTheLookedUpAnswerLeadsWhateverTheNote) {
    OdWorkspace* workspace = MakeWorkspace();
    ASSERT_NE(workspace, nullptr);
    const OdRef out = StoreWall(parent, 6);
    const OdRef kept = StoreWall(parent, 7);
    ASSERT_EQ(CheckOutAll(workspace, {out}), 0);
    ASSERT_EQ(SetHeight(*workspace, out, 66), 0);
    struct Case {
        const char* what;
        OdRef ref;
        bool heldBefore;  // the parent's object is in memory before the reference's load
        bool checkedOut;
    } cases[] = {{"read, checked out", out, false, true},
                 {"read, not checked out", kept, false, false},
                 {"held, checked out", out, true, true},
                 {"held, not checked out", kept, true, false}};
    // The notes are on again after the test, whatever assertion ends it.
    struct NotesOnAfter {
        ~NotesOnAfter() { OdSetLoadNotes(true); }
    } notesOnAfter;
    for (const bool notes : {true, false}) {
        OdSetLoadNotes(notes);
        // Each case relies on the one before having let everything go. Otherwise a case meant to
        // read the wall would find it held.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (notes ? ", notes on" : ", notes off"));
            OdMgr* mgr = parent.GetMgr();
            OdObject* held = nullptr;
            OdRef where(c.ref);
            if (c.heldBefore) {
                ASSERT_EQ(mgr->Get(held, where, &parent, nullptr, nullptr), 0);
                ASSERT_NE(held, nullptr);
                EXPECT_EQ(mgr->IsCheckedOut(held) ? 1 : 0, c.checkedOut ? 1 : 0);
            }
            // Read after the holding load above, because that load goes through the manager too
            // and may note an answer of its own. Only the reference's Get lies between the two
            // readings.
            const uint64_t answered = OdLoadNoteAnswers();
            OdOnDemand reference(c.ref, &parent);
            OdObject* found = nullptr;
            ASSERT_EQ(reference.Get(found), 0);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(reference.GetBase(), c.checkedOut ? static_cast<OdBase*>(workspace) : &parent);
            // The wall checked out is 6 in the parent and 66 in the workspace, the other one is 7.
            // A 6 here would mean that the check-out was not followed.
            EXPECT_EQ(*HeightOf(found), c.checkedOut ? 66 : 7);
            EXPECT_EQ(found->GetBase(), reference.GetBase());
            // The parent's load notes its answer; the workspace's load after a step notes its own.
            const uint64_t noted = OdLoadNoteAnswers() - answered;
            // With the notes off, the position and height checked above must come out the same.
            // The count of 0 shows that they were then reached by looking the answer up.
            if (!notes)
                EXPECT_EQ(noted, 0u);
            else if (c.checkedOut)
                EXPECT_GE(noted, 2u);
            else
                EXPECT_EQ(noted, 1u);
            reference.Unget(found);
            // Only the cases that held the wall beforehand have a second hold to give up. A
            // forgotten one would show in the check after this.
            if (held != nullptr) held->Forget();
            OdObject* inMemory = nullptr;
            EXPECT_FALSE(mgr->IsInMemory(c.ref.GetObjId(), inMemory, nullptr)) << "all let go";
        }
    }
}
