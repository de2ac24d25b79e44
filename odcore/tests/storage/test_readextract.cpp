// What a record read extracts into the object's descriptor (index keys, references), by the lock
// it is asked for and the process-wide "extractBehavior" setting, on a real data file with an
// index on Panel's height; and that an update after such a read keeps the index exact, checked
// by walking the index after a reopen.
#include "indexmainttest.h"

#include <odcore/odlockspec.h>

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "odindexmaint.h"

namespace {

class ReadExtractTest : public IndexMaintTest {
protected:
    void SetUp() override {
        IndexMaintTest::SetUp();
        OdResetExtractBehavior();
        path = IndexOn(160, "height", false);
        ASSERT_NE(path, nullptr);
    }
    void TearDown() override {
        IndexMaintTest::TearDown();
        OdResetExtractBehavior();
    }
    void ExtractAlways(bool on) {
        Set("extractBehavior", on ? "1" : "0");
        OdResetExtractBehavior();
    }
    // Panels of these heights stored, the database reopened: nothing of them is in memory.
    std::vector<OdRef> StoreAndReopen(std::initializer_list<int32_t> heights) {
        std::vector<OdRef> refs;
        for (int32_t height : heights) {
            Panel* panel = New<Panel>();
            panel->height = height;
            EXPECT_EQ(panel->Store(), 0);
            refs.push_back(RefOf(panel));
            panel->Forget();
        }
        Reopen();
        return refs;
    }
    void Reopen() {
        ASSERT_EQ(base.Close(), 0);
        ASSERT_EQ(OpenDatabase(), 0);
        calls.clear();
    }
    Panel* Read(const OdRef& ref, std::optional<OdLockSpec> lock = std::nullopt) {
        OdRef copy(ref);
        OdObject* got = nullptr;
        EXPECT_EQ(Mgr()->Get(got, copy, &base, lock ? &*lock : nullptr, nullptr), 0);
        return dynamic_cast<Panel*>(got);
    }
    // Releases a panel read back with the panels its pointer loaded.
    static void ForgetChain(Panel* panel) {
        while (panel) {
            Panel* next = panel->next;
            panel->next = nullptr;
            panel->Forget();
            panel = next;
        }
    }
    // The heights of the objects the index names, in its order, each read back by reference.
    std::vector<int32_t> IndexedHeights() {
        std::vector<OdRef> refs;
        OdBucket* bucket = nullptr;
        EXPECT_EQ(Mgr()->GetBucket(OdClassId(160, 1), bucket, 1), 0);
        // The path was put on the class by hand: the bucket's table of indexes learns it here.
        auto* local = dynamic_cast<OdLocalBucket*>(bucket);
        if (local) local->ResizeIdxSpecs(2, 1);
        OdPositionSpec* cursor = bucket ? bucket->CreateCru(1) : nullptr;
        EXPECT_NE(cursor, nullptr);
        if (!cursor) return {};
        OdRef ref;
        for (int rc = bucket->SeekRead(cursor, 0, 0, ref, nullptr, nullptr, 0); rc == 0;
             rc = bucket->SeekRead(cursor, 1, 1, ref, nullptr, nullptr, 0))
            refs.push_back(ref);
        bucket->DeleteCru(cursor);
        std::vector<int32_t> heights;
        for (const OdRef& indexed : refs) {
            Panel* panel = Read(indexed);
            heights.push_back(panel ? panel->height : -1);
            ForgetChain(panel);
        }
        return heights;
    }

    OdIndexTypeMP* path = nullptr;
};

TEST_F(ReadExtractTest, TheSettingIsReadOnceAndIsFalseUnlessSet) {
    struct Case {
        const char* value;  // null: absent
        bool expected;
    };
    const Case cases[] = {{nullptr, false}, {"1", true}, {"true", true}, {"0", false},
                          {"false", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        if (c.value) Set("extractBehavior", c.value);
        OdResetExtractBehavior();
        EXPECT_EQ(OdExtractBehavior(), c.expected);
        // Read once: a later change takes effect only when it is read again.
        Set("extractBehavior", c.expected ? "0" : "1");
        EXPECT_EQ(OdExtractBehavior(), c.expected);
    }
}

TEST_F(ReadExtractTest, AReadExtractsWhatItsLockAndTheSettingAskFor) {
    struct Case {
        const char* name;
        uint16_t lockMode;  // OdLOCK_NONE: no lock asked for
        bool always;
        bool keys;
        bool references;
    };
    const Case cases[] = {
        {"plain read", OdLOCK_NONE, false, false, false},
        {"read lock", OdLOCK_READ, false, false, false},
        {"update lock", OdLOCK_WRITE, false, true, false},
        {"delete lock", OdLOCK_DELETE, false, true, true},
        {"exclusive lock", OdLOCK_EXCLUSIVE, false, true, true},
        {"plain read, extracting always", OdLOCK_NONE, true, true, true},
    };
    const std::vector<OdRef> refs = StoreAndReopen({4});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtractAlways(c.always);
        std::optional<OdLockSpec> lock;
        if (c.lockMode != OdLOCK_NONE) lock.emplace(c.lockMode, OdFLAT);
        Panel* panel = Read(refs[0], lock);
        ASSERT_NE(panel, nullptr);
        OdObjDesc* desc = DescOf(panel);
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ((desc->flags & OdDESC_KEYS_REGISTERED) != 0, c.keys);
        EXPECT_EQ((desc->flags & OdDESC_REFS_READ) != 0, c.references);
        EXPECT_EQ(desc->keys.GetFile() != nullptr, c.keys);
        if (lock) {
            OdRef ref = RefOf(panel);
            EXPECT_EQ(Mgr()->Unlock(ref, &*lock), 0);
        }
        panel->Forget();
        Reopen();
    }
}

TEST_F(ReadExtractTest, AReadOfADescriptorThatHoldsItsKeysExtractsNothingMore) {
    const std::vector<OdRef> refs = StoreAndReopen({4});
    Panel* first = Read(refs[0], OdLockSpec(OdLOCK_WRITE, OdFLAT));
    ASSERT_NE(first, nullptr);
    OdObjDesc* desc = DescOf(first);
    ASSERT_NE(desc, nullptr);
    OdKeyReg* registered = desc->keys.GetFile();
    ASSERT_NE(registered, nullptr);
    // Another read of the object, through another object buffer, with the same lock.
    OdRef ref(refs[0]);
    OdBucket* bucket = nullptr;
    ASSERT_EQ(Mgr()->GetBucket(OdClassId(160, 1), bucket, 1), 0);
    OdLockSpec lock(OdLOCK_WRITE, OdFLAT);
    ASSERT_EQ(bucket->Get(nullptr, ref, &lock, nullptr, 0, 0, nullptr, 0, nullptr, nullptr,
                          nullptr, nullptr, 0),
              0);
    EXPECT_EQ(desc->keys.GetFile(), registered) << "the registration is the first read's";
    EXPECT_FALSE(desc->flags & OdDESC_REFS_READ);
    ASSERT_EQ(Mgr()->Unlock(ref, &lock), 0);
    ASSERT_EQ(Mgr()->Unlock(ref, &lock), 0);
    first->Forget();
}

TEST_F(ReadExtractTest, AnUpdateAfterAReadKeepsTheIndexExactWithOrWithoutExtractedKeys) {
    struct Case {
        const char* name;
        uint16_t lockMode;
        bool always;
    };
    const Case cases[] = {
        {"plain read", OdLOCK_NONE, false},
        {"update lock", OdLOCK_WRITE, false},
        {"delete lock", OdLOCK_DELETE, false},
        {"plain read, extracting always", OdLOCK_NONE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RecreateDatabase(), 0);
        ExtractAlways(c.always);
        const std::vector<OdRef> refs = StoreAndReopen({10, 20, 30});
        std::optional<OdLockSpec> lock;
        if (c.lockMode != OdLOCK_NONE) lock.emplace(c.lockMode, OdFLAT);
        Panel* panel = Read(refs[0], lock);
        ASSERT_NE(panel, nullptr);
        panel->height = 25;
        ASSERT_EQ(panel->Store(), 0);
        EXPECT_EQ(Trace(path), (Lines{"delete 10", "insert 25"}));
        if (lock) {
            OdRef ref = RefOf(panel);
            EXPECT_EQ(Mgr()->Unlock(ref, &*lock), 0);
        }
        panel->Forget();
        Reopen();
        EXPECT_EQ(IndexedHeights(), (std::vector<int32_t>{20, 25, 30}));
    }
}

TEST_F(ReadExtractTest, KeysAreNeverTakenFromAnImageThatALevelHasNotWrittenYet) {
    ExtractAlways(true);
    const std::vector<OdRef> refs = StoreAndReopen({10, 20});
    ASSERT_EQ(base.BeginTransaction(), 1);
    Panel* panel = Read(refs[0]);
    ASSERT_NE(panel, nullptr);
    panel->height = 30;
    ASSERT_EQ(panel->Store(), 0);
    // The read sees the level's image of the object, which is not what the index holds.
    ASSERT_EQ(panel->Refresh(), 0);
    EXPECT_EQ(panel->height, 30);
    ASSERT_EQ(base.CommitTransaction(), 0);
    EXPECT_EQ(Trace(path), (Lines{"delete 10", "insert 30"}));
    panel->Forget();
    Reopen();
    EXPECT_EQ(IndexedHeights(), (std::vector<int32_t>{20, 30}));
}

// A write rolled back with its store pass leaves the descriptor holding keys the index never
// kept: the next write reads the stored record's keys again first.
TEST_F(ReadExtractTest, AfterARolledBackUpdateTheNextWriteTakesTheStoredKeys) {
    OdTransaction other;
    ASSERT_EQ(other.RegisterResource(&base, nullptr), 0);
    Panel* p = New<Panel>();
    p->height = 3;
    ASSERT_EQ(p->Store(), 0);
    Panel* z = New<Panel>();
    z->height = 50;
    z->next = p;
    ASSERT_EQ(z->Store(), 0);
    OdObject* held = nullptr;
    {
        OdTransaction* own = base.SetOwnTransaction(&other);
        OdLockSpec readLock(OdLOCK_READ, OdFLAT);
        OdRef refZ = RefOf(z);
        EXPECT_EQ(Mgr()->Get(held, refZ, &base, &readLock, nullptr), 0);
        base.SetOwnTransaction(own);
    }
    p->height = 30;
    ASSERT_EQ(Mgr()->Store(z, OdDEEP), OdERR_NO_ACCESS);
    calls.clear();
    ASSERT_EQ(p->Store(), 0);
    EXPECT_EQ(Trace(path), (Lines{"delete 3", "insert 30"}));
    {
        OdTransaction* own = base.SetOwnTransaction(&other);
        ForgetChain(dynamic_cast<Panel*>(held));
        base.SetOwnTransaction(own);
    }
    other.DeregisterResource(&base);
    z->next = nullptr;
    p->Forget();
    z->Forget();
    Reopen();
    EXPECT_EQ(IndexedHeights(), (std::vector<int32_t>{30, 50}));
}

}  // namespace
