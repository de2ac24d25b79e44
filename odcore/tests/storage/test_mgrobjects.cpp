// The object manager's object operations on a database of compiled classes: the identity map of
// the current resource, getting objects by reference, store passes, deletion and dropping.
#include <odcore/odlockspec.h>
#include <odcore/odobjstate.h>
#include <odcore/odtransres.h>
#include <odcore/odptr2surr.h>
#include <odcore/odobjmgr.h>
#include <odcore/odobjdesc.h>
#include <odcore/odondemand.h>
#include <odcore/odtargetthere.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "objectstoretest.h"

namespace {

// A cursor that names nothing: the recording bucket keeps its own place.
class PlainCursor : public OdPositionSpec {
public:
    void GetName1(OdString&) override {}
    void GetName2(OdString&) override {}
};

// A bucket that records what the object manager asks of it instead of touching the data file:
// stores give each object a record address, deletions take the object out of a small extent
// that its cursor walks, and refusals are set per object number.
class RecordingBucket : public OdLocalBucket {
public:
    RecordingBucket(OdMetaPersClass* cls, OdBase* base)
        : OdLocalBucket(cls, base, base->GetAdmin(), nullptr, 0) {}
    int Store(OdPersClassBuffer*, OdRef& ref) override {
        const uint32_t low = ref.GetObjId().GetLow();
        stored.push_back(low);
        if (auto f = refuse.find(low); f != refuse.end()) return f->second;
        OdObjId id = ref.GetObjId();
        id.SetBlock(1000 + low);
        ref = id;
        return 0;
    }
    int Delete(OdRef& ref, unsigned short, unsigned short) override {
        const uint32_t low = ref.GetObjId().GetLow();
        deleted.push_back(low);
        if (auto f = refuse.find(low); f != refuse.end()) return f->second;
        extent.erase(std::remove(extent.begin(), extent.end(), low), extent.end());
        return 0;
    }
    OdPositionSpec* CreateCru(short) override { return new PlainCursor(); }
    int DeleteCru(OdPositionSpec* cursor) override {
        delete cursor;
        ++cursorsDeleted;
        return 0;
    }
    // Always the first remaining entry: deletion takes it away.
    int SeekRead(OdPositionSpec*, int32_t, short, OdRef& result, uint32_t*, void*,
                 short) override {
        // Past the objects refused: a refused deletion stays in the extent.
        for (uint32_t low : extent) {
            if (std::find(deleted.begin(), deleted.end(), low) != deleted.end()) continue;
            result = OdRef(OdObjId(1, low, 1000 + low), 0, OdClassId(160, 1));
            return 0;
        }
        return OdERR_END_OF_SET;
    }
    int LockWatchClass(OdLockSpec*, OdWatchSpec*) override { return classLockResult; }

    std::vector<uint32_t> stored;
    std::vector<uint32_t> deleted;
    std::vector<uint32_t> extent;
    std::map<uint32_t, int> refuse;
    int cursorsDeleted = 0;
    int classLockResult = 0;
};

class RecordedStoreTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        OdMetaPersClass* panel = PersClassOf(OdClassId(160, 1));
        ASSERT_NE(panel, nullptr);
        bucket = new RecordingBucket(panel, &base);
        ASSERT_EQ(Mgr()->RegisterBucket(OdClassId(160, 1), bucket), 0);
    }
    RecordingBucket* bucket = nullptr;  // owned by the object manager
};

TEST_F(RecordedStoreTest, ADeepStoreOfACycleWritesEachObjectOnce) {
    Panel* a = New<Panel>();
    Panel* b = New<Panel>();
    a->next = b;
    b->next = a;
    ASSERT_EQ(Mgr()->Store(a, OdDEEP), 0);
    std::vector<uint32_t> expected{b->GetObjId().GetLow(), a->GetObjId().GetLow()};
    std::sort(expected.begin(), expected.end());
    std::vector<uint32_t> written = bucket->stored;
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
    EXPECT_FALSE(a->isVisited());
    EXPECT_FALSE(b->isVisited());
    EXPECT_EQ(a->GetObjId().GetBlock(), 1000 + a->GetObjId().GetLow());
    // The pass is over: storing again writes again.
    ASSERT_EQ(Mgr()->Store(a, OdFLAT), 0);
    EXPECT_EQ(bucket->stored.size(), 3u);
    a->next = nullptr;
    b->next = nullptr;
    a->Forget();
    b->Forget();
}

TEST_F(RecordedStoreTest, AFailedStoreEndsThePassAndClearsTheMarks) {
    Panel* a = New<Panel>();
    bucket->refuse[a->GetObjId().GetLow()] = OdERR_NO_ACCESS;
    EXPECT_EQ(Mgr()->Store(a, OdFLAT), OdERR_NO_ACCESS);
    EXPECT_FALSE(a->isVisited());
    bucket->refuse.clear();
    EXPECT_EQ(Mgr()->Store(a, OdFLAT), 0);
    EXPECT_EQ(bucket->stored.size(), 2u);
    a->Forget();
}

TEST_F(RecordedStoreTest, DeleteAllObjectsCountsOrFailsAsAWhole) {
    bucket->extent = {7, 8, 9};
    OdClassId id(160, 1);
    EXPECT_EQ(Mgr()->DeleteAllObjects(id), 3);
    EXPECT_TRUE(bucket->extent.empty());
    EXPECT_EQ(bucket->cursorsDeleted, 1);

    bucket->extent = {7, 8, 9};
    bucket->deleted.clear();
    bucket->refuse[8] = OdERR_NO_ACCESS;
    EXPECT_EQ(Mgr()->DeleteAllObjects(id), OdERR_NO_ACCESS);
    EXPECT_EQ(bucket->cursorsDeleted, 2);
    // A class without bucket: nothing to delete.
    OdClassId none(170, 1);
    EXPECT_EQ(Mgr()->DeleteAllObjects(none), 0);
}

TEST_F(RecordedStoreTest, DeleteByReferenceTakesTheClassOfTheObjectInMemory) {
    Panel* a = New<Panel>();
    ASSERT_EQ(Mgr()->Store(a, OdFLAT), 0);
    OdRef ref;
    ref = a->GetObjId();  // no class
    EXPECT_EQ(Mgr()->Delete(ref, OdFLAT, &base), 0);
    EXPECT_EQ(ref.GetClassId().GetClass(), 160);
    EXPECT_EQ(bucket->deleted, std::vector<uint32_t>{a->GetObjId().GetLow()});
    EXPECT_EQ(a->GetObjId().GetBlock(), 0u) << "the entry and object lose the record address";
    a->Forget();
}

TEST_F(ObjectStoreTest, ReadErrorsComeBeforeAnythingIsRegistered) {
    ASSERT_EQ(CreateDatabase(), 0);
    OdObject* object = reinterpret_cast<OdObject*>(0x1);
    OdRef foreign(OdObjId(1, 5, 0), 1, OdClassId(160, 1));
    EXPECT_EQ(Mgr()->Get(object, foreign, &base, nullptr, nullptr), OdERR_FOREIGN_REFERENCE);
    EXPECT_EQ(object, nullptr);
    // Refresh of an object that is not in memory reads nothing.
    OdRef absent(OdObjId(1, 99999, 0), 0, OdClassId(160, 1));
    EXPECT_EQ(Mgr()->Refresh(absent), 0);
    // Without a transaction resource.
    OdTransaction* own = base.GetOwnTransaction();
    base.SetOwnTransaction(nullptr);
    OdRef ref(OdObjId(1, 5, 0), 0, OdClassId(160, 1));
    EXPECT_EQ(Mgr()->Get(object, ref, &base, nullptr, nullptr), OdERR_NO_TRANS_RESOURCE);
    base.SetOwnTransaction(own);
}

TEST_F(ObjectStoreTest, AnAssignedObjectIsInTheMapUnderItsNewIdAndDropLeavesIt) {
    ASSERT_EQ(CreateDatabase(), 0);
    Panel* panel = New<Panel>();
    ASSERT_TRUE(panel->IsIdentified());
    OdObject* found = nullptr;
    OdPtr2SurrTuple* entry = nullptr;
    ASSERT_NE(Mgr()->IsInMemory(panel->GetObjId(), found, &entry), 0);
    EXPECT_EQ(found, panel);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->storedVersion, OdNOT_STORED_VERSION);
    EXPECT_EQ(Mgr()->Drop(panel), 0);
    found = nullptr;
    EXPECT_EQ(Mgr()->IsInMemory(panel->GetObjId(), found, &entry), 0);
    EXPECT_EQ(found, nullptr) << "the object argument stays as it was";
    EXPECT_EQ(entry, nullptr);
    panel->Forget();
}

TEST_F(ObjectStoreTest, StoreAndGetBackByReference) {
    ASSERT_EQ(CreateDatabase(), 0);
    Panel* panel = New<Panel>();
    panel->height = 42;
    panel->width = 2.5;
    ASSERT_EQ(panel->Store(), 0);
    const OdRef ref = RefOf(panel);
    EXPECT_GT(panel->GetObjId().GetBlock(), 1u) << "the record address is known";
    EXPECT_EQ(panel->activations, 0) << "a new object is not activated";
    // A second Get of an object in memory: the same pointer, one more link, no read.
    OdRef again(ref);
    OdObject* got = nullptr;
    ASSERT_EQ(Mgr()->Get(got, again, &base, nullptr, nullptr), 0);
    EXPECT_EQ(got, panel);
    EXPECT_EQ(panel->GetLinkCount(), 2);
    got->Forget();
    panel->Forget();
    // Gone from memory: read from the record.
    OdRef stored(ref);
    ASSERT_EQ(Mgr()->Get(got, stored, &base, nullptr, nullptr), 0);
    auto* loaded = dynamic_cast<Panel*>(got);
    ASSERT_NE(loaded, nullptr);
    // Built from the record (activated once, values and link count as stored), never the freed
    // object: its address may well be the freed one's, which the allocator is free to reuse.
    EXPECT_EQ(loaded->height, 42);
    EXPECT_EQ(loaded->width, 2.5);
    EXPECT_EQ(loaded->activations, 1);
    EXPECT_EQ(loaded->GetLinkCount(), 1);
    loaded->Forget();
}


TEST_F(ObjectStoreTest, ADeepStoreOfACycleWritesBothRecordsOnce) {
    ASSERT_EQ(CreateDatabase(), 0);
    Panel* a = New<Panel>();
    Panel* b = New<Panel>();
    a->next = b;
    b->next = a;
    a->height = 1;
    b->height = 2;
    ASSERT_EQ(Mgr()->Store(a, OdDEEP), 0);
    EXPECT_GT(a->GetObjId().GetBlock(), 1u);
    EXPECT_GT(b->GetObjId().GetBlock(), 1u);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 2);
    const uint32_t block = a->GetObjId().GetBlock();
    // A second store rewrites the record in place.
    a->height = 3;
    ASSERT_EQ(a->Store(), 0);
    EXPECT_EQ(a->GetObjId().GetBlock(), block);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 2);
    const OdRef refA = RefOf(a), refB = RefOf(b);
    a->next = nullptr;
    b->next = nullptr;
    a->Forget();
    b->Forget();
    // Read back: the pointer is followed to the other object of the pair.
    OdObject* got = nullptr;
    OdRef ref(refA);
    ASSERT_EQ(Mgr()->Get(got, ref, &base, nullptr, nullptr), 0);
    auto* loadedA = static_cast<Panel*>(got);
    EXPECT_EQ(loadedA->height, 3);
    ASSERT_NE(loadedA->next, nullptr);
    EXPECT_EQ(loadedA->next->height, 2);
    EXPECT_EQ(loadedA->next->GetObjId().GetLow(), refB.GetObjId().GetLow());
    EXPECT_EQ(loadedA->next->next, loadedA) << "the cycle closes on the object in memory";
    // Each pointer read from a record holds one link of its object.
    Panel* loadedB = loadedA->next;
    loadedA->next = nullptr;
    loadedB->next = nullptr;
    loadedB->Forget();
    loadedA->Forget();
    loadedA->Forget();
}

TEST_F(ObjectStoreTest, DeleteAllObjectsEmptiesTheExtent) {
    ASSERT_EQ(CreateDatabase(), 0);
    for (int i = 0; i < 3; ++i) {
        Panel* panel = New<Panel>();
        ASSERT_EQ(panel->Store(), 0);
        panel->Forget();
    }
    OdClassId id(160, 1);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(id), 3);
    EXPECT_EQ(Mgr()->DeleteAllObjects(id), 3);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(id), 0);
    EXPECT_EQ(Mgr()->DeleteAllObjects(id), 0);
}

TEST_F(ObjectStoreTest, ADeletedObjectCannotBeReadAgain) {
    ASSERT_EQ(CreateDatabase(), 0);
    Panel* panel = New<Panel>();
    ASSERT_EQ(panel->Store(), 0);
    const OdRef ref = RefOf(panel);
    ASSERT_EQ(panel->Delete(), 0);
    EXPECT_EQ(panel->GetObjId().GetBlock(), 0u);
    panel->Forget();
    OdObject* got = nullptr;
    OdRef again(ref);
    EXPECT_LT(Mgr()->Get(got, again, &base, nullptr, nullptr), 0);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 0);
}

// Whether a reference's target is still there, asked without loading it: from memory while the
// object is held, from the extent once it is let go, gone once deleted (and still not loaded), and
// no answer for a reference that names nothing.
TEST_F(ObjectStoreTest, ATargetIsThereWhileStoredAndGoneOnceDeletedWithoutBeingLoaded) {
    ASSERT_EQ(CreateDatabase(), 0);
    Panel* panel = New<Panel>();
    ASSERT_EQ(panel->Store(), 0);
    OdOnDemand ref;
    ASSERT_EQ(ref.SetReference(panel, 0), 0);
    EXPECT_EQ(OdTargetIsThere(ref), 1) << "held in memory";
    panel->Forget();
    ASSERT_EQ(ref.IsInMemory(), 0);
    EXPECT_EQ(OdTargetIsThere(ref), 1) << "stored, not in memory";
    EXPECT_EQ(ref.IsInMemory(), 0) << "the answer loads nothing";

    Panel* other = New<Panel>();
    ASSERT_EQ(other->Store(), 0);
    OdOnDemand otherRef;
    ASSERT_EQ(otherRef.SetReference(other, 0), 0);
    ASSERT_EQ(other->Delete(), 0);
    other->Forget();
    EXPECT_EQ(OdTargetIsThere(otherRef), 0) << "deleted";
    EXPECT_EQ(otherRef.IsInMemory(), 0);
    EXPECT_EQ(OdTargetIsThere(ref), 1) << "the other delete leaves this one";

    OdOnDemand nothing;
    EXPECT_EQ(OdTargetIsThere(nothing), 0);
}

// ---- batch transactions: the queue written at the outermost commit ----

class BatchStoreTest : public ObjectStoreTest {
protected:
    OdTransProps Batch(unsigned short checkPoint = 0) {
        OdTransProps props;
        props.useShadowIndexes = 0;
        props.checkPoint = checkPoint;
        return props;
    }
    // Three new panels with ascending identities, stored (queued) in order.
    std::vector<Panel*> QueueThree() {
        std::vector<Panel*> panels;
        for (int i = 0; i < 3; ++i) {
            Panel* panel = New<Panel>();
            panel->height = i;
            panels.push_back(panel);
        }
        return panels;
    }
    static void ForgetAll(std::vector<Panel*>& panels) {
        for (Panel* panel : panels) panel->Forget();
        panels.clear();
    }
};

TEST_F(BatchStoreTest, TheQueueIsWrittenLastIdentityFirstUnlessReversed) {
    for (const char* reverse : {"0", "1"}) {
        SCOPED_TRACE(reverse);
        Set("reverseStoreOrder", reverse);
        ASSERT_EQ(RecreateDatabase(), 0);
        const OdTransProps props = Batch();
        ASSERT_EQ(base.BeginTransaction(&props), 1);
        std::vector<Panel*> panels = QueueThree();
        for (Panel* panel : panels) ASSERT_EQ(panel->Store(), 0);
        EXPECT_EQ(panels[0]->Store(OdDEEP), OdWARN_STORED_FLAT);
        EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 0)
            << "nothing is written before the commit";
        ASSERT_EQ(base.CommitTransaction(), 0);
        ASSERT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 3);
        // Records are placed in the order written: the block addresses tell it.
        const bool descending = panels[0]->GetObjId().GetBlock() > panels[2]->GetObjId().GetBlock();
        EXPECT_EQ(descending, std::string(reverse) == "0");
        ForgetAll(panels);
    }
}

TEST_F(BatchStoreTest, TheThirdStoreAtCheckpointThreeCommits) {
    ASSERT_EQ(CreateDatabase(), 0);
    const OdTransProps props = Batch(3);
    ASSERT_EQ(base.BeginTransaction(&props), 1);
    std::vector<Panel*> panels = QueueThree();
    EXPECT_EQ(panels[0]->Store(), 0);
    EXPECT_EQ(panels[1]->Store(), 0);
    EXPECT_EQ(panels[2]->Store(), OdWARN_CHECKPOINT);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 3);
    EXPECT_EQ(base.TransactionLevel(), 1) << "the transaction goes on";
    ASSERT_EQ(base.AbortTransaction(), 0);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 3) << "committed at the checkpoint";
    ForgetAll(panels);
}

TEST_F(BatchStoreTest, ACommitWhoseSecondStoreIsRefusedKeepsTheWholeQueue) {
    ASSERT_EQ(CreateDatabase(), 0);
    const OdTransProps props = Batch();
    ASSERT_EQ(base.BeginTransaction(&props), 1);
    std::vector<Panel*> panels = QueueThree();
    for (Panel* panel : panels) ASSERT_EQ(panel->Store(), 0);
    // The middle object leaves the object manager's map: its store is refused.
    ASSERT_EQ(Mgr()->Drop(panels[1]), 0);
    EXPECT_LT(base.CommitTransaction(), 0);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 0) << "nothing was written";
    OdTransactionResource* resource = base.CurrentTransactionResource();
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->GetObjects().GetCount(), 3u) << "the whole queue is kept";
    OdPtr2SurrTuple* tuple = nullptr;
    ASSERT_EQ(Mgr()->AssignObjId(panels[1], tuple), 0);
    ForgetAll(panels);
}

TEST_F(BatchStoreTest, AFailedCommitLeavesTheTransactionToCommitAgainOrAbort) {
    // Written last identity first: dropping panel 2 fails the first write, panel 0 the last,
    // after two records were written and then taken back with the session.
    struct Case {
        const char* name;
        int dropped;
        bool commitAgain;
        int stored;
    };
    const Case cases[] = {{"first write fails, commit again", 2, true, 3},
                          {"first write fails, abort", 2, false, 0},
                          {"last write fails, commit again", 0, true, 3},
                          {"last write fails, abort", 0, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RecreateDatabase(), 0);
        const OdTransProps props = Batch();
        ASSERT_EQ(base.BeginTransaction(&props), 1);
        std::vector<Panel*> panels = QueueThree();
        for (Panel* panel : panels) ASSERT_EQ(panel->Store(), 0);
        // The object leaves the object manager's map: its store is refused.
        ASSERT_EQ(Mgr()->Drop(panels[c.dropped]), 0);
        EXPECT_LT(base.CommitTransaction(), 0);
        EXPECT_EQ(base.TransactionLevel(), 1) << "the failed commit leaves the level open";
        EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 0);
        for (Panel* panel : panels)
            EXPECT_EQ(panel->GetObjId().GetBlock(), 0u) << "no record is left to name";
        // The cause goes: the object is back in the map.
        OdPtr2SurrTuple* tuple = nullptr;
        ASSERT_EQ(Mgr()->AssignObjId(panels[c.dropped], tuple), 0);
        if (c.commitAgain)
            EXPECT_EQ(base.CommitTransaction(), 0);
        else
            EXPECT_EQ(base.AbortTransaction(), 0);
        EXPECT_EQ(base.TransactionLevel(), 0);
        EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), c.stored);
        std::vector<OdRef> refs;
        for (Panel* panel : panels) refs.push_back(RefOf(panel));
        ForgetAll(panels);
        for (int i = 0; i < c.stored; ++i) {
            SCOPED_TRACE(i);
            OdObject* got = nullptr;
            ASSERT_EQ(Mgr()->Get(got, refs[i], &base, nullptr, nullptr), 0);
            EXPECT_EQ(static_cast<Panel*>(got)->height, i);
            got->Forget();
        }
    }
}

// A commit that fails on its last write takes back everything its session wrote before: the
// deletion of a stored object, the new record of a changed one and the records of new ones.
TEST_F(BatchStoreTest, AFailedCommitTakesBackItsDeletionsAndUpdatesToo) {
    ASSERT_EQ(CreateDatabase(), 0);
    Panel* doomed = New<Panel>();
    doomed->height = 70;
    Panel* changed = New<Panel>();
    changed->height = 80;
    ASSERT_EQ(doomed->Store(), 0);
    ASSERT_EQ(changed->Store(), 0);
    const OdRef doomedRef = RefOf(doomed), changedRef = RefOf(changed);
    const uint32_t changedBlock = changed->GetObjId().GetBlock();

    const OdTransProps props = Batch();
    ASSERT_EQ(base.BeginTransaction(&props), 1);
    ASSERT_EQ(doomed->Delete(), 0);
    changed->height = 81;
    ASSERT_EQ(changed->Store(), 0);
    std::vector<Panel*> panels = QueueThree();
    for (Panel* panel : panels) ASSERT_EQ(panel->Store(), 0);
    // Written last identity first: the first new panel is written last, and refused.
    ASSERT_EQ(Mgr()->Drop(panels[0]), 0);
    EXPECT_LT(base.CommitTransaction(), 0);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 2) << "both stored ones stay";
    EXPECT_EQ(changed->GetObjId().GetBlock(), changedBlock) << "the update is taken back";
    for (Panel* panel : panels) EXPECT_EQ(panel->GetObjId().GetBlock(), 0u);
    ASSERT_EQ(base.AbortTransaction(), 0);
    ForgetAll(panels);
    changed->Forget();
    doomed->Forget();

    for (const auto& [ref, height] : {std::pair{doomedRef, 70}, std::pair{changedRef, 80}}) {
        OdRef read = ref;
        OdObject* got = nullptr;
        ASSERT_EQ(Mgr()->Get(got, read, &base, nullptr, nullptr), 0);
        EXPECT_EQ(static_cast<Panel*>(got)->height, height);
        got->Forget();
    }
}

TEST_F(BatchStoreTest, ADeepDeleteIsQueuedFlat) {
    ASSERT_EQ(CreateDatabase(), 0);
    Panel* panel = New<Panel>();
    ASSERT_EQ(panel->Store(), 0);
    const OdTransProps props = Batch();
    ASSERT_EQ(base.BeginTransaction(&props), 1);
    EXPECT_EQ(panel->Delete(OdDEEP), OdWARN_DELETED_FLAT);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 1);
    ASSERT_EQ(base.CommitTransaction(), 0);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 0);
    panel->Forget();
}

// ---- locks through the object interface ----

TEST_F(ObjectStoreTest, NoLockRequestsAskForNothing) {
    ASSERT_EQ(CreateDatabase(), 0);
    Panel* panel = New<Panel>();
    ASSERT_EQ(panel->Store(), 0);
    const OdLockSpec none(OdLOCK_NONE, OdFLAT);
    EXPECT_EQ(panel->Lock(&none), 0);
    EXPECT_EQ(panel->Lock(nullptr), OdERR_NO_DEFAULT_REQUEST);
    OdRef ref = RefOf(panel);
    panel->Forget();
    OdLockSpec request(OdLOCK_NONE, OdFLAT);
    OdObject* got = nullptr;
    ASSERT_EQ(Mgr()->Get(got, ref, &base, &request, nullptr), 0);
    OdObjStateMaxLock state;
    got->GetObjectInfo(state);
    EXPECT_EQ(state.mode, OdLOCK_NONE) << "no lock was placed";
    // Refresh of an object in memory re-reads it into the same object.
    static_cast<Panel*>(got)->height = 77;
    EXPECT_EQ(got->Refresh(), 0);
    EXPECT_EQ(static_cast<Panel*>(got)->height, 0);
    got->Forget();
}

TEST_F(ObjectStoreTest, AShadowTransactionWritesAtItsCommit) {
    ASSERT_EQ(CreateDatabase(), 0);
    ASSERT_EQ(base.BeginTransaction(), 1);
    Panel* a = New<Panel>();
    a->height = 5;
    EXPECT_EQ(a->Store(), 0);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 1) << "in the extent at once";
    ASSERT_EQ(base.CommitTransaction(), 0);
    EXPECT_EQ(Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)), 1);
    const OdRef ref = RefOf(a);
    a->Forget();
    OdObject* got = nullptr;
    OdRef again(ref);
    ASSERT_EQ(Mgr()->Get(got, again, &base, nullptr, nullptr), 0);
    EXPECT_EQ(static_cast<Panel*>(got)->height, 5);
    got->Forget();
}

TEST_F(ObjectStoreTest, GetListServesTheMapAndReadsTheRestAhead) {
    ASSERT_EQ(CreateDatabase(), 0);
    OdRef refs[4];
    Panel* kept = nullptr;
    for (int i = 0; i < 3; ++i) {
        Panel* panel = New<Panel>();
        panel->height = 100 + i;
        ASSERT_EQ(panel->Store(), 0);
        refs[i] = RefOf(panel);
        if (i == 1)
            kept = panel;  // stays in memory
        else
            panel->Forget();
    }
    refs[3] = OdRef(OdObjId(1, 99999, 0), 0, OdClassId(160, 1));  // never stored
    OdObject* objects[4] = {};
    int results[4] = {};
    EXPECT_EQ(Mgr()->GetList(&base, 4, refs, objects, results, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], 0);
    EXPECT_LT(results[3], 0);
    EXPECT_EQ(objects[3], nullptr);
    EXPECT_EQ(objects[1], kept) << "served from the map";
    EXPECT_EQ(kept->GetLinkCount(), 2);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(objects[i], nullptr);
        EXPECT_EQ(static_cast<Panel*>(objects[i])->height, 100 + i);
        objects[i]->Forget();
    }
    kept->Forget();
}

// An object read from the file with a watch without watcher key is watched on its own behalf:
// the watch placed before it was made carries the id it takes, so its changes reach it as notes
// (through Get and through the first element of GetList).
TEST_F(ObjectStoreTest, AWatchWithoutKeyOfALoadFromTheFileDeliversNotes) {
    ASSERT_EQ(CreateDatabase(), 0);
    enum class Road { kGet, kGetList };
    for (const Road road : {Road::kGet, Road::kGetList}) {
        SCOPED_TRACE(road == Road::kGet ? "Get" : "GetList");
        Panel* stored = New<Panel>();
        ASSERT_EQ(stored->Store(), 0);
        OdRef ref = RefOf(stored);
        ASSERT_EQ(stored->Forget(), 0);
        OdWatchSpec watch(OdWATCH_STORE, OdFLAT);
        OdObject* got = nullptr;
        if (road == Road::kGet) {
            ASSERT_EQ(Mgr()->Get(got, ref, &base, nullptr, &watch), 0);
        } else {
            int result = -1;
            ASSERT_EQ(Mgr()->GetList(&base, 1, &ref, &got, &result, nullptr, &watch, nullptr,
                                     nullptr),
                      0);
        }
        ASSERT_NE(got, nullptr);
        auto* panel = static_cast<Panel*>(got);
        panel->notes.clear();
        ASSERT_EQ(panel->Store(), 0);
        EXPECT_EQ(panel->notes.size(), 1u) << "a change while watched";
        panel->notes.clear();
        ASSERT_EQ(panel->Store(), 0);
        EXPECT_EQ(panel->notes.size(), 1u) << "and the next one: the watch is still there";
        OdWatchSpec keyed(watch);
        keyed.watcherKey = got->GetCallbackId();
        EXPECT_EQ(Mgr()->UnregisterCallback(&keyed), 0) << "registered under the object's id";
        EXPECT_EQ(Mgr()->UnsetWatch(ref, &keyed), 0) << "and placed under it";
        panel->notes.clear();
        ASSERT_EQ(panel->Store(), 0);
        EXPECT_TRUE(panel->notes.empty()) << "no note once the watch is off";
        got->Forget();
    }
}

// A batch read from the file with a lock and a watch without watcher key for every element: each
// object is locked and watched once (the read-ahead places the following elements' lock and
// watch, their own loads ask for neither again), under consecutive fresh ids the objects take,
// and each object's changes reach it as notes.
TEST_F(ObjectStoreTest, GetListLocksAndWatchesEachElementOnce) {
    ASSERT_EQ(CreateDatabase(), 0);
    constexpr int kCount = 3;
    OdRef refs[kCount];
    for (OdRef& ref : refs) {
        Panel* panel = New<Panel>();
        ASSERT_EQ(panel->Store(), 0);
        ref = RefOf(panel);
        ASSERT_EQ(panel->Forget(), 0);
    }
    OdLockSpec read(OdLOCK_READ, OdFLAT);
    OdWatchSpec watch(OdWATCH_STORE, OdFLAT);
    OdObject* objects[kCount] = {};
    int results[kCount] = {};
    ASSERT_EQ(Mgr()->GetList(&base, kCount, refs, objects, results, &read, &watch, &read, &watch),
              0);
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(results[i], 0);
        ASSERT_NE(objects[i], nullptr);
        if (i > 0) {
            EXPECT_EQ(objects[i]->GetCallbackId(), objects[i - 1]->GetCallbackId() + 1);
        }
    }
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        auto* panel = static_cast<Panel*>(objects[i]);
        panel->notes.clear();
        ASSERT_EQ(panel->Store(), 0);
        EXPECT_EQ(panel->notes.size(), 1u) << "a change while watched";
        OdWatchSpec keyed(watch);
        keyed.watcherKey = objects[i]->GetCallbackId();
        EXPECT_EQ(Mgr()->UnregisterCallback(&keyed), 0);
        EXPECT_EQ(Mgr()->UnsetWatch(refs[i], &keyed), 0);
        EXPECT_NE(Mgr()->UnsetWatch(refs[i], &keyed), 0) << "watched once";
        panel->notes.clear();
        ASSERT_EQ(panel->Store(), 0);
        EXPECT_TRUE(panel->notes.empty()) << "no note once the watch is off";
        EXPECT_EQ(Mgr()->Unlock(refs[i], &read), 0);
        EXPECT_NE(Mgr()->Unlock(refs[i], &read), 0) << "locked once";
        objects[i]->Forget();
    }
}

TEST_F(ObjectStoreTest, DeletesInAShadowTransactionStayDoneAfterItsCommit) {
    for (const int count : {3, 1000}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(RecreateDatabase(), 0);
        std::vector<OdRef> refs;
        for (int i = 0; i < count; ++i) {
            Panel* panel = New<Panel>();
            ASSERT_EQ(panel->Store(), 0);
            refs.push_back(RefOf(panel));
            panel->Forget();
        }
        const OdClassId id(160, 1);
        ASSERT_EQ(Mgr()->NumberOfPersistentObjects(id), count);
        ASSERT_EQ(base.BeginTransaction(), 1);
        for (OdRef& ref : refs) ASSERT_EQ(Mgr()->Delete(ref, OdFLAT, &base), 0);
        EXPECT_EQ(Mgr()->NumberOfPersistentObjects(id), 0) << "gone from the extent at once";
        EXPECT_EQ(base.CommitTransaction(), 0);
        EXPECT_EQ(Mgr()->NumberOfPersistentObjects(id), 0) << "and still gone after the commit";
        OdObject* got = nullptr;
        OdRef first(refs.front());
        EXPECT_LT(Mgr()->Get(got, first, &base, nullptr, nullptr), 0);
        EXPECT_EQ(got, nullptr);
    }
}
}  // namespace

namespace {

// ---- writes refused under another transaction's read lock, and what a refusal takes back ----

// A second transaction of this process on the same database: it reads objects with a lock of its
// own while the database's own transaction goes on writing.
class LockedByAnotherTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        ASSERT_EQ(other.RegisterResource(&base, nullptr), 0);
    }
    void TearDown() override {
        AsOther([&] {
            for (OdObject* object : held) object->Forget();
        });
        held.clear();
        other.DeregisterResource(&base);
        ObjectStoreTest::TearDown();
    }
    template <class F>
    void AsOther(F&& work) {
        OdTransaction* own = base.SetOwnTransaction(&other);
        work();
        base.SetOwnTransaction(own);
    }
    // The other transaction reads the object with a read lock (0x0834).
    void ReadLock(const OdRef& ref) {
        AsOther([&] {
            OdLockSpec lock(OdLOCK_READ, OdFLAT);
            OdRef copy(ref);
            OdObject* got = nullptr;
            ASSERT_EQ(Mgr()->Get(got, copy, &base, &lock, nullptr), 0);
            held.push_back(got);
        });
    }
    void ReleaseLocks() {
        AsOther([&] {
            for (OdObject* object : held) {
                OdRef ref = RefOf(object);
                OdLockSpec lock(OdLOCK_READ, OdFLAT);
                ASSERT_EQ(Mgr()->Unlock(ref, &lock), 0);
                object->Forget();
            }
        });
        held.clear();
    }
    int Stored() { return Mgr()->NumberOfPersistentObjects(OdClassId(160, 1)); }

    OdTransaction other;
    std::vector<OdObject*> held;
};

TEST_F(LockedByAnotherTest, ADeepStoreOfAReadLockedObjectIsRefusedAndTakesBackWhatItWrote) {
    Panel* a = New<Panel>();
    a->height = 1;
    ASSERT_EQ(a->Store(), 0);
    const uint32_t blockOfA = a->GetObjId().GetBlock();
    ReadLock(RefOf(a));
    Panel* b = New<Panel>();
    b->height = 2;
    a->next = b;
    a->height = 10;
    EXPECT_EQ(Mgr()->Store(a, OdDEEP), OdERR_NO_ACCESS);
    EXPECT_EQ(Stored(), 1) << "B's extent entry went with its record";
    EXPECT_EQ(b->GetObjId().GetBlock(), 0u) << "B is not stored";
    EXPECT_EQ(a->GetObjId().GetBlock(), blockOfA);
    OdObject* got = nullptr;
    OdRef refB = RefOf(b);
    EXPECT_FALSE(Mgr()->IsStored(refB));

    // Meanwhile another object takes the block B's record had: B's next store must not
    // overwrite it.
    Panel* c = New<Panel>();
    c->height = 3;
    ASSERT_EQ(c->Store(), 0);
    ReleaseLocks();
    ASSERT_EQ(Mgr()->Store(a, OdDEEP), 0);
    EXPECT_EQ(Stored(), 3);
    EXPECT_GT(b->GetObjId().GetBlock(), 1u);
    EXPECT_NE(b->GetObjId().GetBlock(), c->GetObjId().GetBlock());
    const OdRef refs[3] = {RefOf(a), RefOf(b), RefOf(c)};
    a->next = nullptr;
    for (Panel* p : {a, b, c}) p->Forget();
    const int32_t heights[3] = {10, 2, 3};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        OdRef ref(refs[i]);
        ASSERT_EQ(Mgr()->Get(got, ref, &base, nullptr, nullptr), 0);
        EXPECT_EQ(static_cast<Panel*>(got)->height, heights[i]);
        Panel* next = static_cast<Panel*>(got)->next;
        if (next) {
            static_cast<Panel*>(got)->next = nullptr;
            next->Forget();
        }
        got->Forget();
    }
}

TEST_F(LockedByAnotherTest, DeletingAnObjectWhoseStoreWasTakenBackLeavesTheBlocksNewOwnerAlone) {
    Panel* a = New<Panel>();
    ASSERT_EQ(a->Store(), 0);
    ReadLock(RefOf(a));
    Panel* b = New<Panel>();
    a->next = b;
    EXPECT_EQ(Mgr()->Store(a, OdDEEP), OdERR_NO_ACCESS);
    a->next = nullptr;
    Panel* c = New<Panel>();
    c->height = 3;
    ASSERT_EQ(c->Store(), 0);
    EXPECT_EQ(b->Delete(), 0) << "a record that went with its transaction counts as deleted";
    EXPECT_EQ(Stored(), 2);
    const OdRef refC = RefOf(c);
    c->Forget();
    OdObject* got = nullptr;
    OdRef ref(refC);
    ASSERT_EQ(Mgr()->Get(got, ref, &base, nullptr, nullptr), 0);
    EXPECT_EQ(static_cast<Panel*>(got)->height, 3);
    got->Forget();
    a->Forget();
    b->Forget();
}

TEST_F(LockedByAnotherTest, DeletesOfAReadLockedObjectAreRefusedAndKeepEverything) {
    OdRef refs[3];
    for (OdRef& ref : refs) {
        Panel* panel = New<Panel>();
        ASSERT_EQ(panel->Store(), 0);
        ref = RefOf(panel);
        panel->Forget();
    }
    ReadLock(refs[1]);
    OdClassId id(160, 1);
    EXPECT_EQ(Mgr()->DeleteAllObjects(id), OdERR_NO_ACCESS);
    EXPECT_EQ(Stored(), 3);
    OdRef second(refs[1]);
    EXPECT_EQ(Mgr()->Delete(second, OdFLAT, &base), OdERR_NO_ACCESS);
    for (const OdRef& ref : refs) {
        OdObject* got = nullptr;
        OdRef copy(ref);
        ASSERT_EQ(Mgr()->Get(got, copy, &base, nullptr, nullptr), 0);
        got->Forget();
    }
    ReleaseLocks();
    EXPECT_EQ(Mgr()->DeleteAllObjects(id), 3);
    EXPECT_EQ(Stored(), 0);
}

// A read that extracts the references of an object holding a deep lock, after a write of the
// object was rolled back: the descriptor names the stored record's references again and the
// deep lock follows them back (the reference the rolled-back write had added is released, the
// one it had dropped is locked again).
TEST_F(LockedByAnotherTest, AReadAfterARolledBackWriteTakesTheDeepLockBackToTheStoredReferences) {
    auto stored = [&](int32_t height, Panel* next) {
        Panel* panel = New<Panel>();
        panel->height = height;
        panel->next = next;
        EXPECT_EQ(panel->Store(), 0);
        return panel;
    };
    // The other transaction's answer to a flat write lock on the object.
    auto otherLocks = [&](const OdRef& ref) {
        int r = 0;
        AsOther([&] {
            OdLockSpec lock(OdLOCK_WRITE, OdFLAT);
            OdRef copy(ref);
            OdObject* got = nullptr;
            r = Mgr()->Get(got, copy, &base, &lock, nullptr);
            if (got) held.push_back(got);
        });
        return r;
    };
    Panel* a = stored(1, nullptr);
    Panel* b = stored(2, nullptr);
    Panel* p = stored(3, a);
    Panel* z = stored(4, p);
    const OdRef refA = RefOf(a), refB = RefOf(b), refP = RefOf(p);
    const OdLockSpec deep(OdLOCK_WRITE, OdDEEP);
    ASSERT_EQ(p->Lock(&deep), 0);
    // A write of Z is refused, and the pass that wrote P first is rolled back.
    ReadLock(RefOf(z));
    p->next = b;
    z->height = 40;
    ASSERT_EQ(Mgr()->Store(z, OdDEEP), OdERR_NO_ACCESS);
    OdObjDesc* desc = nullptr;
    ASSERT_EQ(base.GetAdmin()->GetLockManager()->SearchInfo(refP, desc), 0);
    EXPECT_TRUE(desc->flags & OdDESC_ABORTED) << "P's write went with the rolled-back pass";
    // The other transaction's read of Z loaded P and A through the pointers: let them go.
    AsOther([&] {
        for (OdObject* object : held) {
            Panel* next = static_cast<Panel*>(object)->next;
            static_cast<Panel*>(object)->next = nullptr;
            while (next) {
                Panel* after = next->next;
                next->next = nullptr;
                next->Forget();
                next = after;
            }
        }
    });

    // The stored P still names A. A delete lock asks for the references; P is read from the
    // data file.
    z->next = nullptr;
    p->next = nullptr;
    p->Forget();
    OdLockSpec deleteLock(OdLOCK_DELETE, OdFLAT);
    OdObject* got = nullptr;
    OdRef again(refP);
    ASSERT_EQ(Mgr()->Get(got, again, &base, &deleteLock, nullptr), 0);
    p = static_cast<Panel*>(got);
    EXPECT_EQ(p->next, a);
    EXPECT_FALSE(desc->flags & OdDESC_ABORTED);
    ASSERT_EQ(desc->references.size(), 1u);
    EXPECT_EQ(desc->references[0].ref.GetObjId(), refA.GetObjId());
    EXPECT_LT(otherLocks(refA), 0) << "A is under P's deep lock again";
    EXPECT_EQ(otherLocks(refB), 0) << "B is no longer reached from P";

    p->next = nullptr;
    a->Forget();  // the link P's read took
    for (Panel* panel : {a, b, p, z}) panel->Forget();
}

}  // namespace

namespace {

// One transaction over two databases of the same dictionary, each with a batch resource.
class TwoDatabaseTest : public ObjectStoreTest {
protected:
    OdTransactionBehavior Behaviour() const override { return OdEXPLICIT_TRANSACTIONS; }
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        ASSERT_EQ(CreateAndOpen(other, "more"), 0);
        ASSERT_EQ(both.SetUseShadowIndexes(0), 0);
        ASSERT_EQ(both.RegisterResource(&base, nullptr), 0);
        ASSERT_EQ(both.RegisterResource(&other, nullptr), 0);
    }
    void TearDown() override {
        both.DeregisterResource(&other);
        both.DeregisterResource(&base);
        if (other.GetState() == OdOPENED) other.Close();
        ObjectStoreTest::TearDown();
    }
    Panel* QueueIn(OdBase& database, int32_t height) {
        auto* panel = new Panel();
        EXPECT_EQ(panel->Assign(&database, &both), 0);
        panel->height = height;
        EXPECT_EQ(panel->Store(), 0);
        return panel;
    }
    static int Stored(OdBase& database) {
        return database.GetMgr()->NumberOfPersistentObjects(OdClassId(160, 1));
    }
    // Runs work with the transaction current (the object manager works in its resources).
    template <class F>
    void InTransaction(F&& work) {
        OdTransaction* previous = nullptr;
        ASSERT_EQ(OdTransaction::MakeCurrent(&both, &previous), 0);
        work();
        OdTransaction::MakeCurrent(previous, &previous);
    }

    OdBase other;
    OdTransaction both;
};

TEST_F(TwoDatabaseTest, ACommitThatFailedInOneDatabaseCanBeCommittedAgainOrAborted) {
    struct Case {
        const char* name;
        bool commitAgain;
        int storedThere;
    };
    const Case cases[] = {{"commit again", true, 1}, {"abort", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(both.Begin(), 1);
        Panel* here = QueueIn(base, 1);
        Panel* there = QueueIn(other, 2);
        const int storedHere = Stored(base);
        // The second database's object leaves its map: that database's write is refused.
        InTransaction([&] { ASSERT_EQ(other.GetMgr()->Drop(there), 0); });
        EXPECT_LT(both.Commit(), 0);
        EXPECT_EQ(both.GetLevel(), 1) << "the failed database keeps the transaction open";
        EXPECT_EQ(Stored(base), storedHere + 1) << "the first database committed";
        InTransaction([&] {
            OdPtr2SurrTuple* tuple = nullptr;
            ASSERT_EQ(other.GetMgr()->AssignObjId(there, tuple), 0);
        });
        const int storedThere = Stored(other);
        if (c.commitAgain)
            EXPECT_EQ(both.Commit(), 0) << "the database that committed has nothing left to do";
        else
            EXPECT_EQ(both.Abort(), 0);
        EXPECT_EQ(both.GetLevel(), 0);
        EXPECT_EQ(Stored(base), storedHere + 1);
        EXPECT_EQ(Stored(other), storedThere + c.storedThere);
        InTransaction([&] {
            here->Forget();
            there->Forget();
        });
    }
}

}  // namespace
