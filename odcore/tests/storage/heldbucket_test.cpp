// The extent walks that a bucket of the walked class makes for its own records: the bucket
// stands for the bucket map's look-up only where the map holds it under that class number, and
// every other bucket handed in leaves the walk to the map, with the map's answers.
#include <odcore/odmgr.h>

#include <memory>

#include "../../src/storage/odextentwalk_p.h"
#include "../../src/storage/odlocalbucketof_p.h"
#include "objectstoretest.h"

namespace {

// A bucket that answers the extent steps with its own codes and counts them; the codes are
// warnings, so a walk ends at the first bucket it reaches.
class ExtentSpy : public OdLocalBucket {
public:
    ExtentSpy(OdMetaPersClass* cls, OdBase* base, int code)
        : OdLocalBucket(cls, base, base->GetAdmin(), nullptr, 0), code(code) {}
    int StoreObjRef(OdRef&, int) override {
        ++stores;
        return code;
    }
    int RefreshObjRef(OdRef&, int) override {
        ++refreshes;
        return code + 1;
    }
    int code;
    int stores = 0;
    int refreshes = 0;
};

// A bucket that is no local bucket, as a remote bucket is.
class FarBucket : public OdBucket {
public:
    FarBucket(OdBase* base, OdMetaPersClass* cls) : OdBucket(base, cls) {}
    void GetName1(OdString&) override {}
    void GetName2(OdString&) override {}
    OdPositionSpec* CreateCru(short) override { return nullptr; }
    int DeleteCru(OdPositionSpec*) override { return 0; }
    int CopyCru(OdPositionSpec*, OdPositionSpec*) override { return 0; }
    int32_t GetNum(short) override { return 0; }
    int SyncCru() override { return 0; }
    int SeekRead(OdPositionSpec*, int32_t, short, OdRef&, uint32_t*, void*, short) override {
        return 0;
    }
    int SeekGet(OdPositionSpec*, int32_t, short, short&, OdRef*, OdLockSpec*, OdWatchSpec*,
                OdPCBufCollection*) override {
        return 0;
    }
    int OpenIndexTree(const OdString&, const OdString&, OdIndexMP*, short&, short) override {
        return 0;
    }
    int Store(OdPersClassBuffer*, OdRef&) override { return 0; }
    int Get(OdPersClassBuffer*, OdRef&, OdLockSpec*, OdWatchSpec*, unsigned short,
            unsigned short, OdPCBufCollection*, unsigned short, OdRef*, int*, OdLockSpec*,
            OdWatchSpec*, int32_t) override {
        return 0;
    }
    int Delete(OdRef&, unsigned short, unsigned short) override { return 0; }
    int Reserved() override { return 0; }
    int OpenIndexes() override { return 0; }
    int OpenIndexesCreate() override { return 0; }
    int CloseIndexes() override { return 0; }
    int LockWatchClass(OdLockSpec*, OdWatchSpec*) override { return 0; }
    int UnLockWatchClass(OdLockSpec*, OdWatchSpec*) override { return 0; }
    int Convert(OdBucket*) override { return 0; }
    int FootPrint(OdFootPrintList&) override { return 0; }
    int CheckOut(OdRef&, OdLockSpec*, OdCheckOutSpec*) override { return 0; }
    int UnCheck(OdFootPrintList&, OdLockSpec*, OdCheckOutSpec*) override { return 0; }
};

class HeldBucketTest : public PanelDatabaseTest {
protected:
    void SetUp() override {
        PanelDatabaseTest::SetUp();
        if (HasFatalFailure()) return;
        mapped = new ExtentSpy(panel, &base, 7100);
        ASSERT_EQ(Mgr()->RegisterBucket(OdClassId(160, 1), mapped), 0);
        stray = std::make_unique<ExtentSpy>(panel, &base, 7200);
    }
    void TearDown() override {
        stray.reset();
        PanelDatabaseTest::TearDown();
    }
    ExtentSpy* mapped = nullptr;         // the map's bucket of Panel, owned by the manager
    std::unique_ptr<ExtentSpy> stray;    // a bucket of Panel the map does not hold
    int otherManagerMark = 0;
};

TEST_F(HeldBucketTest, AHeldBucketStandsForTheMapOnlyWhereTheMapHoldsIt) {
    // Compared, never followed: a manager other than the database's.
    const auto* otherManager = reinterpret_cast<const OdMgr*>(&otherManagerMark);
    enum class Hand { Nothing, Mapped, Stray };
    struct Case {
        const char* name;
        Hand hand;                // the bucket handed in
        const OdMgr* noteOwner;   // the note it is given; null: none
        uint16_t noteClass;
    };
    const Case cases[] = {
        {"nothing handed in", Hand::Nothing, nullptr, 0},
        {"the map's bucket, noted", Hand::Mapped, Mgr(), 160},
        {"the map's bucket, not noted", Hand::Mapped, nullptr, 0},
        {"a stray bucket, not noted", Hand::Stray, nullptr, 0},
        {"a stray bucket noted for another class", Hand::Stray, Mgr(), 161},
        {"a stray bucket noted by another manager", Hand::Stray, otherManager, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtentSpy* given = c.hand == Hand::Nothing ? nullptr
                           : c.hand == Hand::Mapped ? mapped
                                                    : stray.get();
        if (given) given->NoteMapEntry(c.noteOwner, c.noteClass);
        const int mappedStores = mapped->stores;
        const int mappedRefreshes = mapped->refreshes;

        OdRef ref(OdObjId(1, 5, 0), 0, OdClassId(160, 1));
        OdRef reference = ref;
        const int oldStore = Mgr()->StoreObjRef(panel, reference, 0, nullptr);
        const int heldStore = OdStoreObjRefHeld(Mgr(), given, panel, ref, 0);
        EXPECT_EQ(heldStore, oldStore);
        EXPECT_EQ(heldStore, 7100);
        const int oldRefresh = Mgr()->RefreshObjRef(panel, reference, nullptr);
        const int heldRefresh = OdRefreshObjRefHeld(Mgr(), given, panel, ref);
        EXPECT_EQ(heldRefresh, oldRefresh);
        EXPECT_EQ(heldRefresh, 7101);
        // Both roads reached the map's bucket, and only it.
        EXPECT_EQ(mapped->stores - mappedStores, 2);
        EXPECT_EQ(mapped->refreshes - mappedRefreshes, 2);
        EXPECT_EQ(stray->stores, 0);
        EXPECT_EQ(stray->refreshes, 0);
        if (given) given->NoteMapEntry(nullptr, 0);
    }
}

TEST_F(HeldBucketTest, OnlyABucketTheMapHoldsKeepsTheRootsBucketItsWalkFound) {
    // The class's step answers 0, so the walks go on to the root class's bucket.
    auto* open = new ExtentSpy(panel, &base, 0);
    mapped->code = 0;
    ASSERT_EQ(Mgr()->RegisterBucket(OdClassId(161, 1), open), 0);
    OdBucket* root = nullptr;
    struct Case {
        const char* name;
        ExtentSpy* held;
        const OdMgr* noteOwner;
        uint16_t noteClass;
        bool keeps;
    };
    // The map's bucket of class 161 stands for nothing in class 160's walk, but the root's
    // bucket that walk finds is the map's.
    const auto* otherManager = reinterpret_cast<const OdMgr*>(&otherManagerMark);
    const Case cases[] = {
        {"a stray bucket, not noted", stray.get(), nullptr, 0, false},
        {"a stray bucket noted by another manager", stray.get(), otherManager, 161, false},
        {"the map's bucket of another class", open, Mgr(), 161, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.held->NoteMapEntry(c.noteOwner, c.noteClass);
        c.held->mapRootBucket.store(nullptr);
        OdRef ref(OdObjId(1, 9, 0), 0, OdClassId(160, 1));
        mapped->stores = 0;
        OdStoreObjRefHeld(Mgr(), c.held, panel, ref, 0);
        EXPECT_EQ(mapped->stores, 1);
        ASSERT_EQ(Mgr()->GetBucket(OdClassId(0, 0), root, 0), 0);
        EXPECT_EQ(c.held->mapRootBucket.load(), c.keeps ? root : nullptr);
        c.held->NoteMapEntry(nullptr, 0);
    }
}

TEST_F(HeldBucketTest, ABucketTheAdministrationOpensIsNotedAsItsClassesMapEntry) {
    OdBucket* bucket = nullptr;
    ASSERT_EQ(Mgr()->GetBucket(OdClassId(161, 1), bucket, 1), 0);
    auto* post = dynamic_cast<OdLocalBucket*>(bucket);
    ASSERT_NE(post, nullptr);
    EXPECT_TRUE(post->IsMapEntryOf(Mgr(), 161));
    EXPECT_FALSE(post->IsMapEntryOf(Mgr(), 160));
    EXPECT_FALSE(post->IsMapEntryOf(nullptr, 161));
    // Registered by hand, or made and never registered: not noted.
    EXPECT_FALSE(mapped->IsMapEntryOf(Mgr(), 160));
    EXPECT_FALSE(stray->IsMapEntryOf(Mgr(), 160));
}

TEST_F(HeldBucketTest, TheLocalBucketOfABucketIsWhatTheCastGives) {
    OdLocalBucket plain(panel, &base, base.GetAdmin(), nullptr, 0);
    FarBucket far(&base, panel);
    OdBucket* opened = nullptr;
    ASSERT_EQ(Mgr()->GetBucket(OdClassId(161, 1), opened, 1), 0);
    struct Case {
        const char* name;
        OdBucket* bucket;
    };
    const Case cases[] = {
        {"none", nullptr},
        {"a local bucket", &plain},
        {"one the administration opened", opened},
        {"a class derived from the local bucket", stray.get()},
        {"the map's bucket of such a class", mapped},
        {"a bucket that is no local bucket", &far},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OdLocalBucketOf(c.bucket), dynamic_cast<OdLocalBucket*>(c.bucket));
    }
    // The cases answer both ways: a bucket, a derived one, none.
    EXPECT_EQ(OdLocalBucketOf(&plain), &plain);
    EXPECT_EQ(OdLocalBucketOf(stray.get()), stray.get());
    EXPECT_EQ(OdLocalBucketOf(&far), nullptr);
}

}  // namespace
