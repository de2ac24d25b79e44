// The look-ups a record's write makes for its own class's bucket (the class's index path, the
// class lock registry as the level's implicit lock is placed and released, the release's note
// to the class's watchers): the writing bucket
// answers for the bucket map only where the map holds it under that class number, and every
// other writing bucket leaves the look-up to the map, with the map's answer. And the references
// a write collects into the object's descriptor, through the list each thread keeps for it.
#include <odcore/odindexmp.h>
#include <odcore/odmgr.h>
#include <odcore/odobjmgr.h>

#include <memory>
#include <vector>

#include "../../src/storage/odwritingbucket_p.h"
#include "objectstoretest.h"
#include "watchnoterecorder.h"

namespace {


class WritingBucketTest : public PanelDatabaseTest {
protected:
    void SetUp() override {
        PanelDatabaseTest::SetUp();
        if (HasFatalFailure()) return;
        OdBucket* bucket = nullptr;
        ASSERT_EQ(Mgr()->GetBucket(OdClassId(160, 1), bucket, 1), 0);
        mapped = dynamic_cast<OdLocalBucket*>(bucket);
        ASSERT_NE(mapped, nullptr);
        ASSERT_TRUE(mapped->IsMapEntryOf(Mgr(), 160));
        ASSERT_EQ(Mgr()->GetBucket(OdClassId(161, 1), bucket, 1), 0);
        postBucket = dynamic_cast<OdLocalBucket*>(bucket);
        ASSERT_NE(postBucket, nullptr);
        stray = std::make_unique<OdLocalBucket>(panel, &base, base.GetAdmin(), nullptr, 0);
    }
    void TearDown() override {
        stray.reset();
        PanelDatabaseTest::TearDown();
    }
    OdLocalBucket* mapped = nullptr;      // the map's bucket of Panel
    OdLocalBucket* postBucket = nullptr;  // the map's bucket of Post
    std::unique_ptr<OdLocalBucket> stray;  // a bucket of Panel the map does not hold
    int otherManagerMark = 0;
};

TEST_F(WritingBucketTest, AWritingBucketStandsForTheMapOnlyWhereTheMapHoldsIt) {
    // Compared, never followed: a manager other than the database's.
    const auto* otherManager = reinterpret_cast<const OdMgr*>(&otherManagerMark);
    enum class Writer { Nothing, Mapped, OtherClass, Stray };
    struct Case {
        const char* name;
        Writer writer;
        const OdMgr* noteOwner;  // the stray bucket's note; null: none
        uint16_t noteClass;
        bool standsIn;           // the writing bucket is the answer without the map
    };
    const Case cases[] = {
        {"no write running", Writer::Nothing, nullptr, 0, false},
        {"the map's bucket of the class", Writer::Mapped, nullptr, 0, true},
        {"the map's bucket of another class", Writer::OtherClass, nullptr, 0, false},
        {"a stray bucket, not noted", Writer::Stray, nullptr, 0, false},
        {"a stray bucket noted for another class", Writer::Stray, Mgr(), 161, false},
        {"a stray bucket noted by another manager", Writer::Stray, otherManager, 160, false},
    };
    const OdIndexBucketAccess* access = OdGetIndexBucketAccess();
    ASSERT_NE(access, nullptr);
    ASSERT_NE(access->getBucket, nullptr);
    OdClassLockRegistry* registry = OdBucketClassLockRegistry();
    ASSERT_NE(registry, nullptr);
    OdObjMgr* objects = base.GetAdmin()->GetLockManager();
    const uint32_t transaction = objects->CurrentTransaction();
    const OdRef ref(OdObjId(1, 5, 0), 0, OdClassId(160, 1));
    OdObjDesc* desc = nullptr;
    ASSERT_GE(objects->RegisterClient(ref, transaction, desc, nullptr, nullptr, 0, 0, nullptr,
                                      nullptr),
              0);
    ASSERT_NE(desc, nullptr);
    OdObjectDesc* object = desc->GetObjectDesc();
    ASSERT_NE(object, nullptr);
    const OdLockDesc lock(OdLOCK_WRITE, OdFLAT, transaction);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdLocalBucket* writer = c.writer == Writer::Nothing      ? nullptr
                                : c.writer == Writer::Mapped     ? mapped
                                : c.writer == Writer::OtherClass ? postBucket
                                                                 : stray.get();
        stray->NoteMapEntry(c.noteOwner, c.noteClass);
        const OdWritingBucketScope writing(writer);
        EXPECT_EQ(OdWritingBucketFor(Mgr(), 160), c.standsIn ? mapped : nullptr);
        // The class's index path finds the map's bucket.
        int rc = -1;
        EXPECT_EQ(access->getBucket(&base, OdClassId(160, 1), rc), mapped);
        EXPECT_EQ(rc, 0);
        // The object lock is registered with the map's bucket, and with it only.
        ASSERT_EQ(registry->RegisterObjectLock(*object, lock), 0);
        EXPECT_EQ(mapped->GetObjectLockSummary().mode, OdLOCK_WRITE);
        EXPECT_EQ(mapped->GetObjectLockSummary().owner, transaction);
        EXPECT_EQ(stray->GetObjectLockSummary().mode, OdLOCK_NONE);
        EXPECT_EQ(postBucket->GetObjectLockSummary().mode, OdLOCK_NONE);
        ASSERT_EQ(registry->UnRegisterObjectLock(*object, lock), 0);
        EXPECT_EQ(mapped->GetObjectLockSummary().mode, OdLOCK_NONE);
        stray->NoteMapEntry(nullptr, 0);
    }
    EXPECT_EQ(objects->UnregisterClient(ref, transaction, 0), 0);
}

TEST_F(WritingBucketTest, AReleaseIsToldToTheWatchersOfTheMapsBucketWhateverBucketWrites) {
    OdObjMgr* objects = base.GetAdmin()->GetLockManager();
    WatchNoteRecorder sink;
    objects->SetNoteSink(&sink);
    const uint32_t transaction = objects->CurrentTransaction();
    OdWatchSpec watch(OdWATCH_UNLOCK, OdFLAT);
    ASSERT_EQ(Mgr()->LockWatchClass(panel, nullptr, &watch), 0);
    const OdRef ref(OdObjId(1, 6, 0), 0, OdClassId(160, 1));
    struct Case {
        const char* name;
        OdLocalBucket* writer;
    };
    const Case cases[] = {
        {"no write running", nullptr},
        {"the map's bucket of the class", mapped},
        {"the map's bucket of another class", postBucket},
        {"a stray bucket, not noted", stray.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OdWritingBucketScope writing(c.writer);
        // A lock placed and released: the registry's entry and the class watchers' note go
        // to the map's bucket.
        OdLockDesc lock(OdLOCK_WRITE, OdFLAT, transaction);
        OdObjDesc* desc = nullptr;
        ASSERT_GE(objects->RegisterClient(ref, transaction, desc, &lock, nullptr, 0, 0,
                                          panel->handle, nullptr),
                  0);
        EXPECT_EQ(mapped->GetObjectLockSummary().mode, OdLOCK_WRITE);
        sink.notes.clear();
        const OdLockSpec release(OdLOCK_WRITE, OdFLAT);
        ASSERT_EQ(objects->UnLockWatch(ref, &release, nullptr), 0);
        EXPECT_EQ(mapped->GetObjectLockSummary().mode, OdLOCK_NONE);
        ASSERT_EQ(sink.notes.size(), 1u);
        EXPECT_EQ(sink.notes[0].second, OdWATCH_UNLOCK);
        objects->UnregisterClient(ref, transaction, 0);
    }
    EXPECT_EQ(Mgr()->UnLockWatchClass(panel, nullptr, &watch), 0);
    objects->SetNoteSink(nullptr);
}

TEST_F(WritingBucketTest, AScopeGivesBackTheWritingBucketNamedBeforeIt) {
    EXPECT_EQ(OdWritingBucketFor(Mgr(), 160), nullptr);
    {
        const OdWritingBucketScope outer(mapped);
        EXPECT_EQ(OdWritingBucketFor(Mgr(), 160), mapped);
        {
            const OdWritingBucketScope inner(postBucket);
            EXPECT_EQ(OdWritingBucketFor(Mgr(), 160), nullptr);
            EXPECT_EQ(OdWritingBucketFor(Mgr(), 161), postBucket);
            {
                const OdWritingBucketScope none(nullptr);
                EXPECT_EQ(OdWritingBucketFor(Mgr(), 161), nullptr);
            }
            EXPECT_EQ(OdWritingBucketFor(Mgr(), 161), postBucket);
        }
        EXPECT_EQ(OdWritingBucketFor(Mgr(), 160), mapped);
    }
    EXPECT_EQ(OdWritingBucketFor(Mgr(), 160), nullptr);
}

// The references the descriptor of each written object names, in record order, as the object's
// members held them when it was written: every write under a request collects its record's
// references into the list the thread keeps, and none may see what an earlier write collected.
TEST_F(WritingBucketTest, EachWriteCollectsTheReferencesOfItsOwnRecord) {
    OdObjMgr* objects = base.GetAdmin()->GetLockManager();
    std::vector<OdObject*> made;
    auto newPanel = [&](Panel* next) {
        Panel* p = New<Panel>();
        p->next = next;
        made.push_back(p);
        return p;
    };
    auto newPost = [&](Panel* target) {
        Post* p = New<Post>();
        p->panel = target;
        made.push_back(p);
        return p;
    };
    // Targets stored first, outside the transaction.
    Panel* x = newPanel(nullptr);
    Panel* y = newPanel(nullptr);
    ASSERT_EQ(x->Store(), 0);
    ASSERT_EQ(y->Store(), 0);
    // The descriptor's references of object, as object ids.
    auto referencesOf = [&](OdObject* object) {
        std::vector<OdObjId> ids;
        OdObjDesc* desc = nullptr;
        if (objects->SearchInfo(RefOf(object), desc) != 0 || !desc) return ids;
        for (const OdDescRef& r : desc->references) ids.push_back(r.ref.GetObjId());
        return ids;
    };
    struct Case {
        const char* name;
        OdObject* object;
        std::vector<OdObject*> expected;
    };
    Panel* a = newPanel(x);
    Panel* b = newPanel(nullptr);
    Post* c = newPost(y);
    Panel* d = newPanel(nullptr);
    Post* e = newPost(nullptr);
    Panel* f = newPanel(y);
    const std::vector<Case> cases = {
        {"a panel naming x", a, {x}},
        {"a panel naming nothing after it", b, {}},
        {"a post naming y", c, {y}},
        {"a panel naming nothing", d, {}},
        {"a post naming nothing", e, {}},
        {"a panel naming y", f, {y}},
    };
    auto check = [&](const char* when) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(when) + ": " + k.name);
            std::vector<OdObjId> expected;
            for (OdObject* o : k.expected) expected.push_back(RefOf(o).GetObjId());
            EXPECT_EQ(referencesOf(k.object), expected);
        }
    };
    // Every written object holds a lock, so that each write follows its references.
    const OdLockSpec write(OdLOCK_WRITE, OdFLAT);
    ASSERT_GE(base.BeginTransaction(), 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(k.object->Store(), 0);
        ASSERT_EQ(k.object->Lock(&write), 0);
        ASSERT_EQ(k.object->Store(), 0);  // again, now under the lock
    }
    check("queued in the transaction");
    ASSERT_EQ(base.CommitTransaction(), 0);
    check("after the commit");
    for (const Case& k : cases) k.object->Unlock(&write);
    for (OdObject* o : made) {
        if (auto* p = dynamic_cast<Panel*>(o)) p->next = nullptr;
        if (auto* p = dynamic_cast<Post*>(o)) p->panel = nullptr;
    }
    for (OdObject* o : made) o->Forget();
}

}  // namespace
