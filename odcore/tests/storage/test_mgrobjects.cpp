// The object manager's object operations on a database of compiled classes: the identity map of
// the current resource, getting objects by reference, store passes, deletion and dropping.
#include <odcore/odlockspec.h>
#include <odcore/odptr2surr.h>

#include <algorithm>
#include <map>
#include <vector>

#include "objectstoretest.h"

namespace {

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
    OdPositionSpec* CreateCru(short) override { return new OdPositionSpec(); }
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
        OdMetaType* desc = nullptr;
        ASSERT_EQ(dict->GetDescByClassId(desc, OdClassId(160, 1)), 0);
        bucket = new RecordingBucket(desc->AsMetaPersClass(), &base);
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

}  // namespace
