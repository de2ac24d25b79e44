// Transaction resources: the queues of a batch resource and its outermost commit through the
// storage, checkpoints, refresh on abort, the shadow resource's answers and its index services,
// the update-operation list, and holders bound through the root's registry.
#include <odcore/odconfigstore.h>
#include <odcore/odconnect.h>
#include <odcore/odlockspec.h>
#include <odcore/odmetahandle.h>
#include <odcore/odptr2surr.h>
#include <odcore/odondemand.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "transtest.h"

namespace {

// Fixture over one local database, a, in a kernel started for explicit transactions. Join makes
// the transaction and its resource, and Object makes the things to store. Link counts are part of
// most checks: an object stands at 1 while only the fixture holds it, and at 2 while it is also on
// a store queue.
class ResourceTest : public TransactionTest {
protected:
    void SetUp() override {
        TransactionTest::SetUp();
        StartKernel(OdEXPLICIT_TRANSACTIONS);
        a = Open("a");
    }
    void TearDown() override {
        // The transaction ends before the fixture gives up its own links, so its resource still
        // finds live objects on its queues and database a still open.
        transaction.reset();
        for (CountedObject* object : objects) object->Forget();
        objects.clear();
        TransactionTest::TearDown();
    }
    // A transaction of the kind over database a, writing through the recording storage.
    OdTransactionResource* Join(unsigned short shadow, unsigned short refresh = 0,
                                unsigned short checkPoint = 0) {
        // The assignment destroys the transaction of an earlier Join, so a test can call Join in a
        // loop and have one resource over a at a time. A resource pointer from the earlier call is
        // dead afterwards.
        transaction = std::make_unique<OdTransaction>("t");
        // The three choices are made before RegisterResource, because the resource is made there
        // and a later change can be refused: SetRefreshOnAbort answers OdERR_TRANS_LEVEL_OPEN once
        // a level is open.
        transaction->SetUseShadowIndexes(shadow);
        transaction->SetRefreshOnAbort(refresh);
        transaction->SetCheckPoint(checkPoint);
        EXPECT_EQ(transaction->RegisterResource(a, nullptr), 0);
        OdTransactionResource* resource = transaction->GetResource(a);
        // From here on what the resource writes ends up in storage.log, which the tests compare
        // call by call.
        resource->SetStorage(&storage);
        return resource;
    }
    // The identity is (1, low), which is why a test can name the same object by OdObjId(1, low).
    // Two calls with the same low give two distinct objects of one identity.
    RefreshedObject* Object(uint32_t low) {
        auto* object = new RefreshedObject(&destroyed, low);
        objects.push_back(object);
        return object;
    }

    OpenedBase* a = nullptr;
    RecordingStorage storage;
    // Counted up by each object as it is destroyed, through the pointer handed to its constructor.
    int destroyed = 0;
    // Holds one link per object, given up in TearDown. An object a test destroys itself must not
    // be entered here, or it would be forgotten twice.
    std::vector<CountedObject*> objects;
    std::unique_ptr<OdTransaction> transaction;
};

TEST_F(ResourceTest, BatchQueuesEachObjectOnceAndDeletionsReplaceStores) {
    OdTransactionResource* r = Join(0);
    ASSERT_EQ(r->Begin(), 1);
    RefreshedObject* x = Object(5);
    RefreshedObject* y = Object(6);
    EXPECT_EQ(r->StoreObject(x), 0);
    EXPECT_EQ(r->StoreObject(x), 0);
    EXPECT_EQ(r->GetObjects().GetCount(), 1u);
    // One link from the fixture and one from the queue. The repeated store must not take another,
    // since the queue has a single element and would give back just one.
    EXPECT_EQ(x->GetLinkCount(), 2);
    // Deleting a queued object takes it off the store queue and queues its reference.
    EXPECT_EQ(r->DeleteObject(x), 0);
    EXPECT_EQ(r->GetObjects().GetCount(), 0u);
    EXPECT_EQ(x->GetLinkCount(), 1);
    EXPECT_EQ(r->GetRefs().GetCount(), 1u);
    // Storing it again removes the deletion.
    EXPECT_EQ(r->StoreObject(x), 0);
    EXPECT_EQ(r->GetRefs().GetCount(), 0u);
    // A deletion through a reference takes the queued object with that identity off.
    EXPECT_EQ(r->StoreObject(y), 0);
    // The reference carries y's identity, (1, 6), and no object pointer, so the queued object can
    // be found by its identity alone.
    OdOnDemand reference(OdRef(OdObjId(1, 6), 0, OdClassId(150, 1)), nullptr);
    EXPECT_EQ(r->DeleteOnDemand(reference), 0);
    EXPECT_EQ(r->GetObjects().GetCount(), 1u);
    EXPECT_EQ(y->GetLinkCount(), 1);
    EXPECT_EQ(r->GetRefs().GetCount(), 1u);
    EXPECT_TRUE(r->HasQueuedObjects());
    EXPECT_EQ(r->Abort(), 0);
    EXPECT_FALSE(r->HasQueuedObjects());
    // x was queued again after its deletion, so it stood at 2; the abort empties the queue and
    // gives that link back.
    EXPECT_EQ(x->GetLinkCount(), 1);
}

TEST_F(ResourceTest, OutermostBatchCommitDeletesFirstThenStoresLastIdentityFirst) {
    OdTransactionResource* r = Join(0);
    ASSERT_EQ(r->Begin(), 1);
    r->DeleteObject(Object(9));
    // The order 2, 1, 3 is neither rising nor falling, so the expected 3, 2, 1 can come only from
    // the sorting of the queue and not from the order of the calls.
    for (uint32_t low : {2, 1, 3}) r->StoreObject(Object(low));
    EXPECT_EQ(r->Commit(), 0);
    EXPECT_EQ(storage.log,
              (CallLog{"begin", "delete 9", "store 3", "store 2", "store 1", "commit"}));
    EXPECT_FALSE(r->HasQueuedObjects());
    for (CountedObject* object : objects) EXPECT_EQ(object->GetLinkCount(), 1);
}

// Stores and deletions in any order, repeated, leave one queued store per object and one
// queued deletion per identity, each at its place: the commit writes them in identity order.
TEST_F(ResourceTest, QueuesStayOrderedAndUniqueWhateverTheOrderOfStoresAndDeletions) {
    OdTransactionResource* r = Join(0);
    ASSERT_EQ(r->Begin(), 1);
    // Thirteen slots let the low words 1 to 12 serve as indexes; slot 0 stays null and is not
    // used.
    std::vector<RefreshedObject*> byLow(13, nullptr);
    for (uint32_t low = 1; low <= 12; ++low) byLow[low] = Object(low);
    // Twelve stores, of which 7, 3 and 12 come twice: nine distinct objects remain. The identities
    // deleted below (4, 6, 10, 31, 40) are disjoint from these, so no deletion takes a store off.
    for (uint32_t low : {7, 3, 11, 1, 7, 12, 5, 3, 9, 2, 12, 8}) {
        EXPECT_EQ(r->StoreObject(byLow[low]), 0) << low;
    }
    for (uint32_t low : {40, 4, 31, 4, 6, 40, 10, 6}) {
        OdOnDemand reference(OdRef(OdObjId(1, low), 0, OdClassId(150, 1)), nullptr);
        EXPECT_EQ(r->DeleteOnDemand(reference), 0) << low;
    }
    EXPECT_EQ(r->GetObjects().GetCount(), 9u);
    EXPECT_EQ(r->GetRefs().GetCount(), 5u);
    // Cleared after Begin and all the queuing, yet the log below starts with "begin": a batch
    // resource opens the file transaction inside its outermost commit, not when the level is
    // begun.
    storage.log.clear();
    EXPECT_EQ(r->Commit(), 0);
    EXPECT_EQ(storage.log,
              (CallLog{"begin", "delete 4", "delete 6", "delete 10", "delete 31", "delete 40",
                       "store 12", "store 11", "store 9", "store 8", "store 7", "store 5",
                       "store 3", "store 2", "store 1", "commit"}));
    // The commit gave back one link per queued object, also for those stored twice; objects 4, 6
    // and 10 were made but not stored and stand at 1 throughout.
    for (CountedObject* object : objects) EXPECT_EQ(object->GetLinkCount(), 1);
}

TEST_F(ResourceTest, ReverseStoreOrderStoresFirstIdentityFirst) {
    const struct {
        const char* name;
        std::initializer_list<const char*> path;
    } settings[] = {{"top level", {}}, {"database section before the top level", {"databases", "a"}}};
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.name);
        // Set before Join, so that the resource is made with the setting already in place.
        Set("reverseStoreOrder", "1", setting.path);
        OdTransactionResource* r = Join(0);
        // On the second pass Join has just ended the first transaction, and the end of a batch
        // resource is logged too ("end session", "clean"). Those entries must not mix with the
        // commit's.
        storage.log.clear();
        ASSERT_EQ(r->Begin(), 1);
        for (uint32_t low : {2, 1, 3}) r->StoreObject(Object(low));
        EXPECT_EQ(r->Commit(), 0);
        EXPECT_EQ(storage.log, (CallLog{"begin", "store 1", "store 2", "store 3", "commit"}));
        // Written back as "0" instead of being removed. The second pass therefore runs with "0" at
        // the top level and "1" in the section of database a, which shows that the section wins.
        Set("reverseStoreOrder", "0", setting.path);
    }
}

TEST_F(ResourceTest, FailedBatchCommitKeepsTheWholeQueue) {
    OdTransactionResource* r = Join(0);
    // Begun through the transaction, not the resource, so that the levels of both can be compared
    // after the failure.
    ASSERT_EQ(transaction->Begin(), 1);
    r->DeleteObject(Object(8));
    for (uint32_t low : {1, 2, 3}) r->StoreObject(Object(low));
    // The second store call fails. Stores run from the last identity down, so 3 is written, 2
    // fails and 1 is not tried.
    storage.failStoreAt = 2;
    EXPECT_EQ(transaction->Commit(), -2001);
    EXPECT_EQ(storage.log, (CallLog{"begin", "delete 8", "store 3", "store 2", "abort"}));
    // Object 3 stays queued although its store succeeded: the file transaction was aborted, so
    // that write has to be made again with the rest.
    EXPECT_EQ(r->GetObjects().GetCount(), 3u);
    EXPECT_EQ(r->GetRefs().GetCount(), 1u);

    // The level stays open: committing again writes all of it again.
    EXPECT_EQ(transaction->GetLevel(), 1);
    EXPECT_EQ(r->GetLevel(), 1);
    storage.log.clear();
    storage.failStoreAt = 0;
    EXPECT_EQ(transaction->Commit(), 0);
    EXPECT_EQ(storage.log,
              (CallLog{"begin", "delete 8", "store 3", "store 2", "store 1", "commit"}));
    EXPECT_FALSE(r->HasQueuedObjects());

    // A failed session commit keeps the queue too; an abort then drops it.
    r->StoreObject(objects[1]);
    // Here the stores succeed and the closing commit of the file transaction is what fails, the
    // other point at which the queue could be lost.
    storage.commitAnswer = -2002;
    ASSERT_EQ(transaction->Begin(), 1);
    EXPECT_EQ(transaction->Commit(), -2002);
    EXPECT_EQ(r->GetObjects().GetCount(), 1u);
    EXPECT_EQ(transaction->GetLevel(), 1);
    EXPECT_EQ(transaction->Abort(), 0);
    EXPECT_EQ(transaction->GetLevel(), 0);
    EXPECT_FALSE(r->HasQueuedObjects());
    EXPECT_EQ(objects[1]->GetLinkCount(), 1);
}

TEST_F(ResourceTest, BatchCheckPointCommitsAndReopensTheLevel) {
    // The last argument asks for a checkpoint at every third counted store. The count is driven by
    // CountStore, which the caller calls after each store; StoreObject alone does not trigger the
    // commit.
    OdTransactionResource* r = Join(0, 0, 3);
    ASSERT_EQ(r->Begin(), 1);
    for (uint32_t low : {1, 2}) {
        r->StoreObject(Object(low));
        EXPECT_EQ(r->CountStore(), 0);
    }
    r->StoreObject(Object(3));
    // The third count writes the whole queue and answers a warning, not 0, so the caller can tell
    // that work up to here is committed and a later abort will not undo it.
    EXPECT_EQ(r->CountStore(), OdWARN_CHECKPOINT);
    EXPECT_EQ(storage.log, (CallLog{"begin", "store 3", "store 2", "store 1", "commit"}));
    EXPECT_EQ(r->GetLevel(), 1);
    // Counting starts again in the reopened level; the fourth store therefore gives 1 and not 4.
    EXPECT_EQ(r->GetStoreCount(1), 0);
    r->StoreObject(Object(4));
    EXPECT_EQ(r->CountStore(), 0);
    EXPECT_EQ(r->GetStoreCount(1), 1);
    // Object 4 was queued after the checkpoint and is written only by this commit.
    EXPECT_EQ(r->Commit(), 0);
}

TEST_F(ResourceTest, ShadowResourceDeclinesEveryStoreAndDeletion) {
    OdTransactionResource* r = Join(1);
    ASSERT_EQ(r->Begin(), 1);
    RefreshedObject* x = Object(4);
    OdOnDemand reference(OdRef(OdObjId(1, 4), 0, OdClassId(150, 1)), nullptr);
    // The answer is a warning and not an error: the call is declined and nothing is queued, here
    // because refresh on abort is off. With refresh on, the same answer comes back but the object
    // is recorded.
    EXPECT_EQ(r->StoreObject(x), OdWARN_SHADOW_TRANS);
    EXPECT_EQ(r->DeleteObject(x), OdWARN_SHADOW_TRANS);
    EXPECT_EQ(r->DeleteOnDemand(reference), OdWARN_SHADOW_TRANS);
    EXPECT_FALSE(r->HasQueuedObjects());
    EXPECT_EQ(r->CountStore(), 0);
    EXPECT_EQ(r->Commit(), 0);
    // The file transaction is still opened and committed around the level, even though the
    // resource itself writes no object.
    EXPECT_EQ(storage.log, (CallLog{"begin", "commit"}));
}

TEST_F(ResourceTest, RefreshOnAbortRefreshesOnlyTheAbortedLevel) {
    // Shadow resource with refresh on abort: its object queue serves as the record of what to
    // refresh, not of what to write.
    OdTransactionResource* r = Join(1, 1);
    RefreshedObject* outer = Object(1);
    RefreshedObject* inner = Object(2);
    RefreshedObject* handed = Object(3);
    ASSERT_EQ(r->Begin(), 1);
    EXPECT_EQ(r->StoreObject(outer), OdWARN_SHADOW_TRANS);  // recorded all the same
    ASSERT_EQ(r->Begin(), 2);
    r->StoreObject(inner);
    // Answers the level that is now current, 1. Only the queue of level 2 is gone through, so
    // inner is refreshed and released while outer stays recorded.
    EXPECT_EQ(r->Abort(), 1);
    EXPECT_EQ(inner->refreshes, 1);
    EXPECT_EQ(outer->refreshes, 0);
    EXPECT_EQ(inner->GetLinkCount(), 1);
    // A committed inner level hands its objects to the parent level.
    ASSERT_EQ(r->Begin(), 2);
    r->StoreObject(handed);
    EXPECT_EQ(r->Commit(), 1);
    EXPECT_EQ(r->GetNested(), nullptr);
    // outer, recorded at level 1 from the start, and handed, moved up by the inner commit. inner
    // left with its own abort, which is why its count of refreshes is still 1 at the end.
    EXPECT_EQ(r->GetObjects().GetCount(), 2u);
    EXPECT_EQ(r->Abort(), 0);
    EXPECT_EQ(outer->refreshes, 1);
    EXPECT_EQ(handed->refreshes, 1);
    EXPECT_EQ(inner->refreshes, 1);
    for (CountedObject* object : objects) EXPECT_EQ(object->GetLinkCount(), 1);
}

TEST_F(ResourceTest, DeletionByClassNeedsAnEntryInTheObjectSpace) {
    OdTransactionResource* r = Join(0);
    ASSERT_EQ(r->Begin(), 1);
    RefreshedObject* x = Object(7);
    r->StoreObject(x);
    // With 1 as second argument the class must be known, and it is looked up in the object space.
    // The check comes before any change, so the object is still on the store queue after the
    // error.
    EXPECT_EQ(r->DeleteODMGObject(x, 1), OdERR_NO_OBJECT_ENTRY);
    EXPECT_EQ(r->GetObjects().GetCount(), 1u);  // nothing changed
    EXPECT_EQ(r->DeleteODMGObject(x, 0), 0);     // only off the store queue
    EXPECT_EQ(r->GetObjects().GetCount(), 0u);
    EXPECT_EQ(r->GetRefs().GetCount(), 0u);

    // With an entry that names its class, the deletion is queued under that class.
    OdPtr2SurrTuple* tuple = nullptr;
    // Insert hands back the new entry through tuple, so that the test can complete it.
    ASSERT_EQ(r->GetSurrs()->Insert(x->GetObjId(), x, tuple), 0);
    OdMetaTypeHandle classHandle(OdClassId(150, 2), nullptr);
    // The entry keeps the address of a local handle. It has to be removed before this test
    // returns, or it would point to a handle that is gone.
    tuple->classHandle = &classHandle;
    r->StoreObject(x);
    EXPECT_EQ(r->DeleteODMGObject(x, 1), 0);
    EXPECT_EQ(r->GetObjects().GetCount(), 0u);
    OdRef queued;
    ASSERT_EQ(r->GetRefs().At(0, queued), 0);
    // Class (150, 2) is the one named by the entry, which shows where the queued reference gets
    // its class from.
    EXPECT_EQ(queued.GetClassId(), OdClassId(150, 2));
    EXPECT_EQ(r->GetSurrs()->Remove(x->GetObjId(), x), 0);
    EXPECT_EQ(r->Abort(), 0);
}

TEST_F(ResourceTest, DestroyedObjectLeavesEveryQueue) {
    OdTransactionResource* r = Join(1, 1);
    ASSERT_EQ(r->Begin(), 1);
    ASSERT_EQ(r->Begin(), 2);
    // Made directly and not through Object, because the test destroys it; the fixture's list would
    // hold a dead pointer in TearDown.
    auto* x = new RefreshedObject(&destroyed, 12);
    r->StoreObject(x);
    EXPECT_TRUE(r->HasQueuedObjects());
    // Called on the resource at level 1 while the object was stored at level 2, so the removal has
    // to reach the nested levels. It also gives back the queue's link, without which the Forget
    // below would not destroy x.
    EXPECT_EQ(r->RemoveObject(x), 0);
    EXPECT_FALSE(r->HasQueuedObjects());
    EXPECT_EQ(x->Forget(), 0);
    EXPECT_EQ(destroyed, 1);
    // Refresh on abort is on, so an element left behind would have the abort touch an object that
    // no longer exists.
    EXPECT_EQ(r->Abort(), 1);
    EXPECT_EQ(r->Abort(), 0);
}

// The object leaves its queues by a search of its identity: in either order, with other objects
// of that identity on both sides of it and the object queued twice, only its own elements go.
TEST_F(ResourceTest, RemovedObjectTakesOnlyItsOwnElementsOffTheQueue) {
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        OdTransactionResource* r = Join(0);
        ASSERT_EQ(r->Begin(), 1);
        OdObjectSortList& queue = r->GetObjects();
        // The direction is set while the queue is still empty, so every insertion below searches
        // by the same order.
        queue.SetDescending(descending);
        RefreshedObject* before = Object(7);
        RefreshedObject* target = Object(7);
        RefreshedObject* after = Object(7);
        RefreshedObject* lower = Object(3);
        RefreshedObject* higher = Object(9);
        RefreshedObject* absent = Object(5);
        // Inserted straight into the list, because StoreObject would not queue target twice.
        // Ascending, the six elements stand as 3, then the 7s as before, target, target, after,
        // and then 9.
        for (RefreshedObject* object : {higher, before, lower, target, target, after})
            ASSERT_EQ(queue.InsertObject(object), 0);
        EXPECT_EQ(r->RemoveObject(absent), 0);  // not queued: nothing changes
        EXPECT_EQ(queue.GetCount(), 6u);
        // Both elements go, each with its link: target falls from 3 links to 1 and the queue from
        // 6 elements to 4.
        EXPECT_EQ(r->RemoveObject(target), 0);
        EXPECT_EQ(target->GetLinkCount(), 1);
        std::vector<const OdObject*> left;
        for (uint32_t i = 0; i < queue.GetCount(); ++i) left.push_back(queue.At(i));
        std::vector<const OdObject*> expected = {lower, before, after, higher};
        // Only the order of the identities turns round. Among equal identities the order of
        // insertion holds in both directions, so before still precedes after.
        if (descending) expected = {higher, before, after, lower};
        EXPECT_EQ(left, expected);
        EXPECT_EQ(r->RemoveObject(target), 0);  // a second removal finds nothing
        EXPECT_EQ(queue.GetCount(), 4u);
        EXPECT_EQ(r->Abort(), 0);
        for (RefreshedObject* object : {before, target, after, lower, higher, absent})
            EXPECT_EQ(object->GetLinkCount(), 1);
        transaction.reset();
    }
}

TEST_F(ResourceTest, ResourceSettingsAndLevelZeroErrors) {
    OdTransactionResource* r = Join(0);
    EXPECT_EQ(r->Commit(), OdERR_NO_TRANS_LEVEL);
    EXPECT_EQ(r->Abort(), OdERR_NO_TRANS_LEVEL);
    // Unlike Commit and Abort, Prepare is accepted with no level open.
    EXPECT_EQ(r->Prepare(), 0);
    ASSERT_EQ(r->Begin(), 1);
    EXPECT_EQ(r->SetRefreshOnAbort(1), OdERR_TRANS_LEVEL_OPEN);
    EXPECT_EQ(r->Abort(), 0);
    // Closing the database takes its resource out of the transaction and destroys it.
    ASSERT_EQ(a->Close(), 0);
    EXPECT_EQ(transaction->GetResource(a), nullptr);
    EXPECT_EQ(transaction->GetResources().Count(), 0u);
}

// ---- index services of a shadow resource ----

TEST_F(ResourceTest, OnlyTransactionalServicesJoinAndAllAreToldOfTheCommit) {
    OdTransactionResource* r = Join(1);
    CallLog log;
    // The third argument makes stub a service that is not transactional. Adding it answers 0 like
    // the others, but it is left out of the list, so the list must be checked and not the answer.
    RecordingService one(&log, "one"), two(&log, "two"), stub(&log, "stub", 0);
    EXPECT_EQ(r->AddIndexService(&one), 0);
    EXPECT_EQ(r->AddIndexService(&two), 0);
    // A service already listed is accepted without a second element, or it would be told of each
    // commit twice.
    EXPECT_EQ(r->AddIndexService(&one), 0);
    EXPECT_EQ(r->AddIndexService(&stub), 0);
    OdTransIndexServiceList* services = r->GetTransIndexServiceList();
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(services->GetCount(), 2u);
    EXPECT_FALSE(services->Contains(&stub));

    ASSERT_EQ(r->Begin(), 1);
    EXPECT_EQ(r->Commit(), 0);
    EXPECT_EQ(log.size(), 2u);  // both committed, in address order
    log.clear();

    // A failing service: every service is still asked, then all abort, the buffers are dropped
    // and the file transaction is aborted; the first failure is the answer.
    OdTransactionalService* first = services->At(0);
    // The list is sorted by address, so which of one and two comes first is not fixed. The failure
    // is scripted on whichever is first, so a service that is asked after the failure always
    // exists.
    static_cast<RecordingService*>(first)->commitAnswer = -5101;
    storage.log.clear();
    ASSERT_EQ(r->Begin(), 1);
    EXPECT_EQ(r->Commit(), -5101);
    // Two commits followed by two aborts. Only the start of the third entry is compared, because
    // the names depend on the address order.
    EXPECT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].substr(0, 5), "abort");
    EXPECT_EQ(storage.log, (CallLog{"begin", "abort buffers 0", "abort"}));
    // The level closes although the commit failed. A batch resource behaves differently: it keeps
    // its level open for another try.
    EXPECT_EQ(r->GetLevel(), 0);

    // -2999 from a service counts as success.
    static_cast<RecordingService*>(first)->commitAnswer = -2999;
    ASSERT_EQ(r->Begin(), 1);
    EXPECT_EQ(r->Commit(), 0);

    // Removing a service that is no longer listed also answers 0.
    EXPECT_EQ(r->RemoveIndexService(&one), 0);
    EXPECT_EQ(r->RemoveIndexService(&one), 0);
    EXPECT_EQ(services->GetCount(), 1u);
    log.clear();
    // Done here and not left to TearDown, because the resource calls the services still listed and
    // both they and the log are locals of this test. one was removed before, so only two is told.
    transaction.reset();  // the resource's end tells the remaining service
    EXPECT_EQ(log, (CallLog{"delete two"}));
}

TEST_F(ResourceTest, BatchResourceKeepsNoIndexServices) {
    OdTransactionResource* r = Join(0);
    CallLog log;
    RecordingService one(&log, "one");
    // The batch resource answers 0 without making a list, so a caller need not ask which kind it
    // has before adding a service.
    EXPECT_EQ(r->AddIndexService(&one), 0);
    EXPECT_EQ(r->GetTransIndexServiceList(), nullptr);
    EXPECT_EQ(r->GetUpdateOpList(), nullptr);
    // Even with no level begun, the end of a batch resource closes the session and cleans the
    // storage.
    transaction.reset();
    EXPECT_EQ(storage.log, (CallLog{"end session", "clean"}));
}

// ---- update operations ----

// An operation that logs "<perform|abort> <low>@<level>" and answers a scripted code.
class LoggedOp : public OdUpdateOp {
public:
    // The log is only pointed to and the destructor writes to it, so it must outlive the
    // operation. That is why the tests declare their log before the list that owns the operations.
    LoggedOp(CallLog* log, Kind kind, uint32_t low, int32_t level, int answer = 0,
             uint32_t high = 1)
        : OdUpdateOp(kind, OdRef(OdObjId(high, low), 0, OdClassId(150, 1)), level), log(log),
          answer(answer) {}
    ~LoggedOp() override { log->push_back("destroy " + Name()); }
    void Abort(int32_t toLevel) override {
        log->push_back("abort " + Name());
        // The level changes after the entry is written. An operation of object 2 performed from
        // level 1 to 0 therefore logs "perform 2@1" and later "destroy 2@0", and a destroy entry
        // with the old level means that it was dropped without being carried out.
        level = toLevel;
    }
    int Perform(int32_t toLevel) override {
        log->push_back("perform " + Name());
        level = toLevel;
        return answer;
    }
    std::string Name() const {
        const uint32_t high = reference.GetObjId().GetHigh();
        // The high word appears only when it is not 1: object (1, 5) at level 1 is "5@1", object
        // (2, 5) is "2:5@1".
        return (high != 1 ? std::to_string(high) + ":" : std::string()) +
               std::to_string(reference.GetObjId().GetLow()) + "@" + std::to_string(level);
    }

private:
    CallLog* log;
    int answer;
};

TEST(UpdateOpList, OutermostCommitCarriesOutTheNewestOperationPerObject) {
    CallLog log;
    OdUpdateOpList ops(100);
    ops.Append(new LoggedOp(&log, OdUpdateOp::Store, 1, 1));
    ops.Append(new LoggedOp(&log, OdUpdateOp::Store, 2, 1));
    ops.Append(new LoggedOp(&log, OdUpdateOp::Store, 1, 1));
    ops.Append(new LoggedOp(&log, OdUpdateOp::Delete, 1, 1));
    // The deletion is the newest operation on object 1, so both stores of it are destroyed first,
    // without being performed. What remains runs oldest first: the store of 2, then the deletion
    // of 1. The list owns its operations and ends empty.
    EXPECT_EQ(ops.Commit(0), 0);
    EXPECT_EQ(ops.GetCount(), 0u);
    EXPECT_EQ(log, (CallLog{"destroy 1@1", "destroy 1@1", "perform 2@1", "destroy 2@0",
                            "perform 1@1", "destroy 1@0"}));
}

TEST(UpdateOpList, NestedCommitFoldsIntoTheParentLevel) {
    CallLog log;
    OdUpdateOpList ops(100);
    ops.Append(new LoggedOp(&log, OdUpdateOp::Store, 1, 1));
    ops.Append(new LoggedOp(&log, OdUpdateOp::Store, 1, 2, OdWARN_VERSION_AT_LEVEL));
    // The store at level 2 is performed and answers the version warning, which lets the walk go on
    // into level 1, where it finds the older store of the same object. The warning is consumed by
    // the list, so the answer is 0.
    EXPECT_EQ(ops.Commit(1), 0);
    // The level-2 store now stands for the object at level 1; the older one is gone.
    EXPECT_EQ(log, (CallLog{"perform 1@2", "destroy 1@1"}));
    ASSERT_EQ(ops.GetCount(), 1u);
    // The surviving operation now counts as work of level 1, so an abort to level 0 has to roll it
    // back too.
    EXPECT_EQ(ops.At(0)->level, 1);
    log.clear();
    ops.Abort(0);
    EXPECT_EQ(log, (CallLog{"abort 1@1", "destroy 1@0"}));
    EXPECT_EQ(ops.GetCount(), 0u);
}

TEST(UpdateOpList, AbortRollsBackOnlyTheAbortedLevels) {
    CallLog log;
    OdUpdateOpList ops(100);
    ops.Append(new LoggedOp(&log, OdUpdateOp::Store, 1, 1));
    ops.Append(new LoggedOp(&log, OdUpdateOp::Store, 2, 2));
    ops.Append(new LoggedOp(&log, OdUpdateOp::Store, 2, 3));
    ops.Abort(1);
    // Newest first, and one Abort per object: the operation from level 3 rolls object 2 back to
    // level 1, so the one from level 2 is destroyed without a call and still shows its old level.
    EXPECT_EQ(log, (CallLog{"abort 2@3", "destroy 2@1", "destroy 2@2"}));
    ASSERT_EQ(ops.GetCount(), 1u);
    EXPECT_EQ(ops.At(0)->level, 1);
    ops.Abort(0);
}

TEST(UpdateOpList, OutermostCommitStopsPerformingAtTheFirstFailure) {
    CallLog log;
    OdUpdateOpList ops(100);
    ops.Append(new LoggedOp(&log, OdUpdateOp::Store, 1, 1, -2001));
    ops.Append(new LoggedOp(&log, OdUpdateOp::Store, 2, 1));
    EXPECT_EQ(ops.Commit(0), -2001);
    // Operation 2 shows level 1 when destroyed, so it was not performed. The list is emptied all
    // the same; a failed outermost commit leaves nothing here to try again.
    EXPECT_EQ(log, (CallLog{"perform 1@1", "destroy 1@0", "destroy 2@1"}));
    EXPECT_EQ(ops.GetCount(), 0u);
}

// The names of the queued operations, oldest first.
std::vector<std::string> Queued(const OdUpdateOpList& ops) {
    std::vector<std::string> names;
    // The cast holds because these tests append nothing but LoggedOp.
    for (uint32_t i = 0; i < ops.GetCount(); ++i)
        names.push_back(static_cast<const LoggedOp*>(ops.At(i))->Name());
    return names;
}

// Commits into a long outer level whose version warning widens the walk: the outer level's
// operations on the committed objects go, and so does an older one of two queued at the outer
// level itself; a commit without the warning leaves the outer level alone.
TEST(UpdateOpList, WidenedCommitDropsTheOuterLevelsSupersededOperations) {
    constexpr int kAt = OdWARN_VERSION_AT_LEVEL;
    struct Op {
        uint32_t object;
        int32_t level;
        int answer;
    };
    struct Frame {
        const char* what;
        std::vector<Op> queued;  // at the outer level (1) before the frame, then the frame's
        CallLog log;             // of the frame's commit
        std::vector<std::string> left;
    };
    // The frames run on one list, so each starts with what the one before left. First frame: the
    // walk performs 4@2, then 2@2, whose warning widens it into level 1; there 3@1 and 1@1 are met
    // for the first time and stay, while 2@1 is older than the store of 2 just met and goes. That
    // leaves 1, 3, 2, 4.
    const std::vector<Frame> frames = {
        {"first widened commit", {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {2, 2, kAt}, {4, 2, 0}},
         {"perform 4@2", "perform 2@2", "destroy 2@1"}, {"1@1", "3@1", "2@1", "4@1"}},
        {"the oldest operation superseded", {{1, 2, kAt}},
         {"perform 1@2", "destroy 1@1"}, {"3@1", "2@1", "4@1", "1@1"}},
        {"no warning: nothing older goes", {{3, 2, 0}, {5, 2, 0}},
         {"perform 5@2", "perform 3@2"}, {"3@1", "2@1", "4@1", "1@1", "3@1", "5@1"}},
        {"the warning goes back past a commit without it", {{6, 2, kAt}},
         {"perform 6@2", "destroy 3@1"}, {"2@1", "4@1", "1@1", "3@1", "5@1", "6@1"}},
        {"two at the outer level itself", {{2, 1, 0}, {7, 2, kAt}, {4, 2, kAt}},
         {"perform 4@2", "perform 7@2", "destroy 2@1", "destroy 4@1"},
         {"1@1", "3@1", "5@1", "6@1", "2@1", "7@1", "4@1"}},
        {"the newest of the outer level superseded", {{4, 2, kAt}},
         {"perform 4@2", "destroy 4@1"}, {"1@1", "3@1", "5@1", "6@1", "2@1", "7@1", "4@1"}},
    };
    CallLog log;
    OdUpdateOpList ops(100);
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.what);
        for (const Op& op : frame.queued)
            ASSERT_EQ(ops.Append(new LoggedOp(&log, OdUpdateOp::Store, op.object, op.level,
                                              op.answer)),
                      0);
        // Appending logs nothing itself; the clear takes away what the previous frame's commit
        // wrote, so that only this commit is compared.
        log.clear();
        EXPECT_EQ(ops.Commit(1), 0);
        EXPECT_EQ(log, frame.log);
        EXPECT_EQ(Queued(ops), frame.left);
    }
    // The operations left over are destroyed here, while the log they write to is still there.
    ops.Abort(0);
}

// The list against a plain walk of a vector, over a long script of queued operations, nested
// levels, commits (with and without the version warning) and aborts: each step leaves both with
// the same operations and the same calls made, in the same order.
class PlainOpList {
public:
    ~PlainOpList() {
        for (OdUpdateOp* op : ops) delete op;
    }
    void Append(OdUpdateOp* op) { ops.push_back(op); }
    // Two passes. The first goes from newest to oldest, marks every operation whose object was
    // already met as superseded and, for a nested commit, performs the others. The second destroys
    // the marked ones oldest first, which fixes the order of the destroy entries. An outermost
    // commit then performs what is left, oldest first.
    int Commit(int32_t toLevel) {
        int status = 0;
        int32_t stopLevel = toLevel;
        bool widened = false;
        std::vector<uint64_t> met;
        std::vector<bool> gone(ops.size(), false);
        for (std::size_t i = ops.size(); i-- > 0;) {
            OdUpdateOp* op = ops[i];
            // The walk ends at the first operation at or below the stop level, even if higher ones
            // lie further back.
            if (op->level <= stopLevel) break;
            if (std::find(met.begin(), met.end(), Key(*op)) != met.end()) {
                gone[i] = true;
                continue;
            }
            met.push_back(Key(*op));
            // Operations the widened walk reaches at the target level itself are checked for being
            // superseded but not performed, since they already belong to that level.
            if (toLevel > 0 && op->level > toLevel) {
                int rc = op->Perform(toLevel);
                if (rc == OdWARN_VERSION_AT_LEVEL) {
                    // Lowered once per commit, however many operations warn: a commit to level 1
                    // then walks on through level 1 and stops before level 0.
                    if (!widened) --stopLevel;
                    widened = true;
                    rc = 0;
                }
                // A later failure replaces an earlier one and the walk goes on, so the answer of a
                // nested commit is that of the oldest operation that failed.
                if (rc != 0) status = rc;
            }
        }
        std::vector<OdUpdateOp*> kept;
        for (std::size_t i = 0; i < ops.size(); ++i) {
            if (gone[i]) {
                delete ops[i];
            } else {
                kept.push_back(ops[i]);
            }
        }
        ops = kept;
        if (toLevel == 0) {
            bool performing = true;
            for (OdUpdateOp* op : ops) {
                if (performing) {
                    const int rc = op->Perform(0);
                    // Any answer but 0 stops the performing here, the version warning included; it
                    // is turned into 0 only in a nested commit. The operations after it are still
                    // deleted.
                    if (rc != 0) {
                        status = rc;
                        performing = false;
                    }
                }
                delete op;
            }
            ops.clear();
        }
        return status;
    }
    void Abort(int32_t toLevel) {
        std::vector<uint64_t> met;
        while (!ops.empty() && ops.back()->level > toLevel) {
            OdUpdateOp* op = ops.back();
            // Only the newest operation on each object is told to roll back; the older ones of the
            // aborted levels are just deleted.
            if (std::find(met.begin(), met.end(), Key(*op)) == met.end()) {
                met.push_back(Key(*op));
                op->Abort(toLevel);
            }
            delete op;
            ops.pop_back();
        }
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (OdUpdateOp* op : ops) names.push_back(static_cast<LoggedOp*>(op)->Name());
        return names;
    }

private:
    static uint64_t Key(const OdUpdateOp& op) {
        const OdObjId& id = op.reference.GetObjId();
        // Widened to 64 bits before the shift, so that the high word is kept: (2, 5) gives
        // 8589934597 and cannot be taken for (1, 5).
        return (uint64_t{id.GetHigh()} << 32) | id.GetLow();
    }
    // Oldest first and owned by this list, so each operation goes to one list only.
    std::vector<OdUpdateOp*> ops;
};

TEST(UpdateOpList, NestedCommitsAndAbortsMatchAPlainWalk) {
    CallLog log, plainLog;
    OdUpdateOpList ops(100);
    PlainOpList plain;
    // A fixed seed makes every run the same script, so a failing step number can be found again.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after short
        // periods.
        return (seed >> 16) % bound;
    };
    int32_t level = 1;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const uint32_t roll = next(100);
        // A roll that its branch cannot use falls through to the next. At level 4 a roll of 60
        // commits instead of going deeper; at level 1 rolls from 75 to 98 do nothing and 99 makes
        // the outermost commit.
        if (roll < 55) {
            // Objects from a small pool, so that many operations meet older ones.
            const uint32_t object = 1 + next(level == 1 ? 40 : 12);
            const int answer = next(3) == 0 ? OdWARN_VERSION_AT_LEVEL : 0;
            ASSERT_EQ(ops.Append(new LoggedOp(&log, OdUpdateOp::Store, object, level, answer)), 0);
            // A second operation with the same script, since each list deletes its operations and
            // performing changes their level.
            plain.Append(new LoggedOp(&plainLog, OdUpdateOp::Store, object, level, answer));
        } else if (roll < 75 && level < 4) {
            ++level;
        } else if (roll < 96 && level > 1) {
            --level;
            // The two commits write to separate logs, so it does not matter which of them is
            // evaluated first.
            EXPECT_EQ(ops.Commit(level), plain.Commit(level));
        } else if (level > 1) {
            --level;
            ops.Abort(level);
            plain.Abort(level);
        } else if (roll >= 99) {
            EXPECT_EQ(ops.Commit(0), plain.Commit(0));
        }
        // Stops at the first difference, because every later step would start from lists that
        // already differ.
        ASSERT_EQ(log, plainLog);
        ASSERT_EQ(Queued(ops), plain.Names());
        log.clear();
        plainLog.clear();
    }
    ops.Abort(0);
    plain.Abort(0);
}

// The outermost commit against the plain walk where the queued objects come in the order of
// their ids and where they do not: the same operations performed and destroyed in the same
// order, the same status, both lists emptied.
TEST(UpdateOpList, OutermostCommitsMatchAPlainWalkWhateverTheOrderOfTheObjects) {
    struct Op {
        uint32_t low;
        int32_t level;
        int answer = 0;
        uint32_t high = 1;
    };
    struct Case {
        const char* what;
        std::vector<Op> queued;
        std::vector<Op> aborted = {};  // queued at level 2 after the others, then aborted
    };
    // No expected calls are written out; the plain walk supplies them. For "the first object again
    // last" it destroys the older operation on 1 without performing it and then performs 2, 3 and
    // the newer 1.
    const std::vector<Case> cases = {
        {"nothing queued", {}},
        {"one object", {{4, 1}}},
        {"ids rising", {{1, 1}, {2, 1}, {3, 1}, {7, 1}, {8, 1}}},
        {"ids rising across the high word", {{9, 1, 0, 1}, {2, 1, 0, 2}, {1, 1, 0, 3}}},
        {"the same object twice in a row", {{1, 1}, {2, 1}, {2, 1}, {3, 1}}},
        {"the same object twice at the end", {{1, 1}, {2, 1}, {3, 1}, {3, 1}}},
        {"the first object again last", {{1, 1}, {2, 1}, {3, 1}, {1, 1}}},
        {"ids falling", {{5, 1}, {4, 1}, {3, 1}}},
        {"one id out of order", {{1, 1}, {5, 1}, {3, 1}, {6, 1}}},
        {"the same low word under two high words", {{5, 1, 0, 1}, {5, 1, 0, 2}, {5, 1, 0, 1}}},
        {"rising, a failure in the middle", {{1, 1}, {2, 1, -2001}, {3, 1}}},
        {"rising, a warning performed on", {{1, 1, OdWARN_VERSION_AT_LEVEL}, {2, 1}}},
        {"a superseded failure", {{1, 1, -2001}, {2, 1}, {1, 1}}},
        {"rising over nested levels", {{1, 1}, {2, 2}, {3, 3}, {4, 2}}},
        {"again over nested levels", {{1, 1}, {2, 2}, {1, 3}, {4, 2}}},
        {"an aborted level after a rising run", {{1, 1}, {2, 1}}, {{3, 2}, {1, 2}}},
        {"an aborted level of the same objects", {{1, 1}, {2, 1}, {3, 1}}, {{2, 2}, {3, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallLog log, plainLog;
        OdUpdateOpList ops(100);
        PlainOpList plain;
        for (const Op& op : c.queued) {
            ASSERT_EQ(ops.Append(new LoggedOp(&log, OdUpdateOp::Store, op.low, op.level,
                                              op.answer, op.high)),
                      0);
            plain.Append(
                new LoggedOp(&plainLog, OdUpdateOp::Store, op.low, op.level, op.answer, op.high));
        }
        for (const Op& op : c.aborted) {
            ASSERT_EQ(ops.Append(new LoggedOp(&log, OdUpdateOp::Store, op.low, 2, 0, op.high)), 0);
            plain.Append(new LoggedOp(&plainLog, OdUpdateOp::Store, op.low, 2, 0, op.high));
        }
        if (!c.aborted.empty()) {
            // Takes off the operations of level 2 just added and leaves the first ones, so the
            // commit below must not be misled by identities it saw only in the aborted level.
            ops.Abort(1);
            plain.Abort(1);
            ASSERT_EQ(log, plainLog);
            ASSERT_EQ(Queued(ops), plain.Names());
        }
        // Called with operations of levels 1 to 3 still queued in some cases: a commit to 0 takes
        // in all of them, not just those of level 1.
        EXPECT_EQ(ops.Commit(0), plain.Commit(0));
        EXPECT_EQ(log, plainLog);
        EXPECT_EQ(ops.GetCount(), 0u);
        EXPECT_TRUE(plain.Names().empty());
        // The list serves the next transaction as a fresh one would.
        log.clear();
        plainLog.clear();
        for (const Op& op : c.queued) {
            // Queued as deletions that all answer 0, so cases that failed or warned the first time
            // now run through to the end.
            ASSERT_EQ(ops.Append(new LoggedOp(&log, OdUpdateOp::Delete, op.low, op.level, 0,
                                              op.high)),
                      0);
            plain.Append(new LoggedOp(&plainLog, OdUpdateOp::Delete, op.low, op.level, 0, op.high));
        }
        EXPECT_EQ(ops.Commit(0), plain.Commit(0));
        EXPECT_EQ(log, plainLog);
    }
}

// ---- holders ----

TEST_F(ResourceTest, HolderOfAnUnregisteredResourceReadsNothing) {
    // Built directly over the database and not by a transaction, so the root's registry does not
    // know it until it is added below.
    OdShadowTransaction loose(a, nullptr);
    OdTransactionResourceHandle holder;
    holder = &loose;
    EXPECT_TRUE(holder.IsEmpty());
    EXPECT_EQ(holder.GetTransactionResource(), nullptr);
    EXPECT_EQ(holder.GetTransaction(), nullptr);
    EXPECT_EQ(holder.GetBase(), nullptr);
    // Registered with the root, the same resource is found without an item of its own.
    ASSERT_EQ(root->AddTransRes(&loose), 0);
    EXPECT_EQ(root->AddTransRes(&loose), OdERR_ENTRY_EXISTS);
    holder = &loose;
    EXPECT_EQ(holder.GetTransactionResource(), &loose);
    EXPECT_EQ(holder.GetBase(), a);
    // The registry does not own the resource. loose is a local, so it must be taken out before the
    // test returns.
    EXPECT_EQ(root->RemoveTransRes(&loose), 0);
    // -502 is the answer for a resource that is not registered, and for null as well.
    EXPECT_EQ(root->RemoveTransRes(&loose), -502);
    EXPECT_EQ(root->RemoveTransRes(nullptr), -502);
    EXPECT_EQ(holder.GetTransactionResource(), nullptr);  // detached, not freed
    holder = nullptr;
    EXPECT_TRUE(holder.IsEmpty());
}

}  // namespace

namespace {

// The server's side of the resources of one remote database: levels per resource, scripted
// refusals, and a log of "announce", "end", "begin <level>", "commit <level>", "abort <level>".
class ServerStandIn : public OdBaseConnection {
public:
    explicit ServerStandIn(CallLog* log) : log(log) {}
    int Connect(const OdString&, const OdString&, const OdString&, const OdString&,
                int32_t) override {
        return 0;
    }
    int AnnounceResource(OdTransaction*, OdTransactionResource*) override {
        log->push_back("announce");
        return announceAnswer;
    }
    int EndResource(OdTransactionResource*) override {
        log->push_back("end");
        return endAnswer;
    }
    int BeginLevel(OdTransactionResource* r) override {
        // A resource not seen before starts at 0 in the map, so its first begin answers 1.
        log->push_back("begin " + std::to_string(++levels[r]));
        return levels[r];
    }
    int CommitLevel(OdTransactionResource* r) override {
        if (commitAnswer != 0) return commitAnswer;
        log->push_back("commit " + std::to_string(--levels[r]));
        return levels[r];
    }
    int AbortLevel(OdTransactionResource* r) override {
        log->push_back("abort " + std::to_string(--levels[r]));
        return levels[r];
    }
    // The three answers are scripted by the tests; 0 accepts the call, anything else is passed
    // back as the refusal.
    int announceAnswer = 0;
    int endAnswer = 0;
    int commitAnswer = 0;

private:
    CallLog* log;
    std::map<OdTransactionResource*, int> levels;
};

// A database reached through a server: its connection is the stand-in (owned by the handle).
class RemoteBase : public OpenedBase {
public:
    RemoteBase(const std::string& name, CallLog* log) : OpenedBase(name) {
        server = new ServerStandIn(log);
        connection = server;
        commMode = OdCM_CLIENT;
    }
    // The same object as connection, kept under its own type so that tests can change its answers;
    // it is not deleted through this pointer.
    ServerStandIn* server;
};

class RemoteResourceTest : public TransactionTest {
protected:
    void SetUp() override {
        TransactionTest::SetUp();
        StartKernel(OdEXPLICIT_TRANSACTIONS);
        bases.push_back(std::make_unique<RemoteBase>("remote", &log));
        remote = static_cast<RemoteBase*>(bases.back().get());
    }
    CallLog log;
    RemoteBase* remote = nullptr;
};

TEST_F(RemoteResourceTest, LevelsAreTheServersAndRegistrationIsAnnounced) {
    // Declared before the transaction and so destroyed after it, because the resource may still
    // use its storage while the transaction ends.
    RecordingStorage storage;
    OdTransaction t("t");
    ASSERT_EQ(t.RegisterResource(remote, nullptr), 0);
    OdTransactionResource* r = t.GetResource(remote);
    r->SetStorage(&storage);
    EXPECT_EQ(r->GetUpdateOpList(), nullptr);  // the server keeps those
    EXPECT_EQ(r->GetTransIndexServiceList(), nullptr);
    EXPECT_EQ(t.Begin(), 1);
    EXPECT_EQ(t.Begin(), 2);
    EXPECT_EQ(t.Commit(), 1);
    EXPECT_EQ(t.Abort(), 0);
    EXPECT_EQ(log, (CallLog{"announce", "begin 1", "begin 2", "commit 1", "abort 0"}));
    // Only the buffers are handled on this side, with the level returned to as the number; no
    // "begin" or "commit" of a file transaction appears.
    EXPECT_EQ(storage.log, (CallLog{"commit buffers 1", "abort buffers 0"}));

    // A refused commit still lowers the level.
    ASSERT_EQ(t.Begin(), 1);
    remote->server->commitAnswer = -2001;
    EXPECT_EQ(t.Commit(), -2001);
    // Unlike a failed local batch commit, which leaves level 1 open for another try, there is
    // nothing left to commit again here.
    EXPECT_EQ(r->GetLevel(), 0);
    EXPECT_EQ(t.GetLevel(), 0);
}

TEST_F(RemoteResourceTest, ServerRefusalsKeepOrDropTheResource) {
    OdTransaction t("t");
    remote->server->announceAnswer = -2010;
    EXPECT_EQ(t.RegisterResource(remote, nullptr), -2010);
    EXPECT_EQ(t.GetResource(remote), nullptr);
    OdTransactionResource* listed = nullptr;
    // The database must not list the refused resource either; asking for the first entry answers
    // -502.
    EXPECT_EQ(remote->GetTransactionResource(listed, 0), -502);

    remote->server->announceAnswer = 0;
    ASSERT_EQ(t.RegisterResource(remote, nullptr), 0);
    remote->server->endAnswer = -2010;
    // The server is asked before anything is taken apart here, so a refusal leaves the
    // registration whole and the call can be repeated.
    EXPECT_EQ(t.DeregisterResource(remote), -2010);
    EXPECT_NE(t.GetResource(remote), nullptr);  // the server still has it
    remote->server->endAnswer = 0;
    EXPECT_EQ(t.DeregisterResource(remote), 0);
    EXPECT_EQ(t.GetResource(remote), nullptr);
}

}  // namespace
