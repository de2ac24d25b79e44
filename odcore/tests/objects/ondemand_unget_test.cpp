// Giving back a target loaded through an on-demand reference: the lock the load placed (asked for,
// or the transaction's default) is taken off with the link count, and a load without one gives
// back the link count alone. The watch the load placed goes with a release that gives the same
// request, also one without watcher key (the load makes it on behalf of the object).
#include <odcore/odlockspec.h>
#include <odcore/odobjstate.h>
#include <odcore/odondemand.h>

#include <vector>

#include "../storage/objectstoretest.h"

namespace {

class OnDemandUngetTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        panel = New<Panel>();
        ASSERT_EQ(panel->Store(), 0);
        held = panel->GetLinkCount();
    }
    void TearDown() override {
        ASSERT_EQ(base.SetDefaultLock(nullptr), 0);
        ASSERT_EQ(base.SetDefaultWatch(nullptr), 0);
        if (panel) panel->Forget();
        ObjectStoreTest::TearDown();
    }
    Panel* panel = nullptr;
    int held = 0;
};

TEST_F(OnDemandUngetTest, TheLockOfALoadGoesWithItsRelease) {
    OdLockSpec read(OdLOCK_READ, OdFLAT);
    OdOnDemand probe(panel, 0);
    // What taking off a lock that is not there answers (locks belong to the transaction, so a
    // second reference to the panel sees the one its load placed).
    const int absent = probe.Unlock(&read);
    ASSERT_NE(absent, 0) << "no lock to take off";
    enum Ask { kGiven, kDefault, kNone };
    struct Case {
        const char* what;
        Ask lock;
    } cases[] = {{"lock given", kGiven}, {"lock by default", kDefault}, {"neither", kNone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(base.SetDefaultLock(c.lock == kDefault ? &read : nullptr), 0);
        OdLockSpec* lock = c.lock == kGiven ? &read : nullptr;
        OdOnDemand reference(panel, 0);
        OdObject* obj = nullptr;
        ASSERT_EQ(reference.Get(obj, lock), 0);
        ASSERT_EQ(obj, panel);
        EXPECT_EQ(panel->GetLinkCount(), held + 1);
        EXPECT_GE(reference.Unget(obj, lock), 0);
        EXPECT_EQ(panel->GetLinkCount(), held);
        ASSERT_EQ(base.SetDefaultLock(nullptr), 0);
        EXPECT_EQ(probe.Unlock(&read), absent) << "the lock was taken off";
    }
}

}  // namespace

namespace {

// The watcher keys of the object manager's watch entries on the reference's target.
std::vector<uint32_t> WatchKeys(const OdOnDemand& reference) {
    OdObjStateWatchList list;
    std::vector<uint32_t> keys;
    if (reference.GetObjectInfo(list) != 0) return keys;
    for (short i = 0; i < list.GetCount(); ++i)
        keys.push_back(list.GetWatchEntry(i)->callbackTarget);
    return keys;
}

// What a load asks for and its release gives back with the same requests.
enum class Watched { kNone, kNoWatchMode, kDefaultKey, kOwnKey, kByDatabaseDefault };
struct Ask {
    const char* what;
    Watched watch;
    bool lock;
};
constexpr Ask kAsks[] = {
    {"no watch", Watched::kNone, false},
    {"no watch, a lock", Watched::kNone, true},
    {"watch mode 0", Watched::kNoWatchMode, false},
    {"watch with its own key", Watched::kOwnKey, false},
    {"watch with its own key, a lock", Watched::kOwnKey, true},
    {"watch with the default key", Watched::kDefaultKey, false},
    {"watch with the default key, a lock", Watched::kDefaultKey, true},
    {"the database's default watch", Watched::kByDatabaseDefault, false},
    {"the database's default watch, a lock", Watched::kByDatabaseDefault, true},
};
constexpr uint32_t kOwnKey = 0x7FFF0001;  // no callback id the test draws comes near it

class OnDemandUngetWatchTest : public OnDemandUngetTest {
protected:
    // The requests of ask (null: none given), the database's default watch set for it.
    void Requests(const Ask& ask, OdLockSpec*& lock, OdWatchSpec*& watch) {
        lock = ask.lock ? &read : nullptr;
        watch = nullptr;
        store = OdWatchSpec(OdWATCH_STORE, OdFLAT);
        if (ask.watch == Watched::kOwnKey) store.watcherKey = kOwnKey;
        if (ask.watch == Watched::kNoWatchMode) store = OdWatchSpec();
        if (ask.watch == Watched::kDefaultKey || ask.watch == Watched::kOwnKey ||
            ask.watch == Watched::kNoWatchMode)
            watch = &store;
        ASSERT_EQ(base.SetDefaultWatch(ask.watch == Watched::kByDatabaseDefault ? &store : nullptr),
                  0);
    }
    static bool IsWatched(const Ask& ask) {
        return ask.watch != Watched::kNone && ask.watch != Watched::kNoWatchMode;
    }
    OdLockSpec read{OdLOCK_READ, OdFLAT};
    OdWatchSpec store;
};

TEST_F(OnDemandUngetWatchTest, AReleaseWithTheLoadsRequestsGivesBackItsWatchLockAndCount) {
    OdOnDemand probe(panel, 0);
    const int absent = probe.Unlock(&read);
    ASSERT_NE(absent, 0) << "no lock to take off";
    for (const Ask& ask : kAsks) {
        SCOPED_TRACE(ask.what);
        OdLockSpec* lock = nullptr;
        OdWatchSpec* watch = nullptr;
        Requests(ask, lock, watch);
        OdOnDemand reference(panel, 0);
        OdObject* obj = nullptr;
        ASSERT_EQ(reference.Get(obj, lock, watch), 0);
        ASSERT_EQ(obj, panel);
        EXPECT_EQ(panel->GetLinkCount(), held + 1);
        // A request without key is made on behalf of the loaded object.
        const std::vector<uint32_t> expected =
            !IsWatched(ask) ? std::vector<uint32_t>{}
            : ask.watch == Watched::kOwnKey ? std::vector<uint32_t>{kOwnKey}
                                            : std::vector<uint32_t>{panel->GetCallbackId()};
        EXPECT_EQ(WatchKeys(reference), expected);
        panel->notes.clear();
        ASSERT_EQ(panel->Store(), 0);
        EXPECT_EQ(panel->notes.size(), IsWatched(ask) ? 1u : 0u) << "a change while watched";

        EXPECT_EQ(reference.Unget(obj, lock, watch), held);
        EXPECT_EQ(panel->GetLinkCount(), held);
        EXPECT_TRUE(WatchKeys(reference).empty());
        panel->notes.clear();
        ASSERT_EQ(panel->Store(), 0);
        EXPECT_TRUE(panel->notes.empty()) << "no note after the release";
        ASSERT_EQ(base.SetDefaultWatch(nullptr), 0);
        EXPECT_EQ(probe.Unlock(&read), absent) << "the lock was taken off";
    }
}

// A target read from the file: the object manager's watch entry of a request without key is placed
// before the object exists, under the id the object then takes; notes reach it while watched.
TEST_F(OnDemandUngetWatchTest, AReleaseOfATargetReadFromTheFileGivesBackItsWatchAndCount) {
    const OdRef ref = RefOf(panel);
    ASSERT_EQ(panel->Forget(), 0);
    panel = nullptr;
    for (const Ask& ask : kAsks) {
        SCOPED_TRACE(ask.what);
        OdLockSpec* lock = nullptr;
        OdWatchSpec* watch = nullptr;
        Requests(ask, lock, watch);
        OdOnDemand reference(ref, &base);
        ASSERT_FALSE(reference.IsInMemory());
        OdObject* obj = nullptr;
        ASSERT_EQ(reference.Get(obj, lock, watch), 0);
        ASSERT_NE(obj, nullptr);
        obj->Remember();  // the test's own count keeps the object for the checks after the release
        const std::vector<uint32_t> expected =
            !IsWatched(ask) ? std::vector<uint32_t>{}
            : ask.watch == Watched::kOwnKey ? std::vector<uint32_t>{kOwnKey}
                                            : std::vector<uint32_t>{obj->GetCallbackId()};
        EXPECT_EQ(WatchKeys(reference), expected);
        auto* loaded = static_cast<Panel*>(obj);
        ASSERT_EQ(loaded->Store(), 0);
        EXPECT_EQ(loaded->notes.size(), IsWatched(ask) ? 1u : 0u) << "a change while watched";
        EXPECT_EQ(WatchKeys(reference), expected) << "the note kept its watch";

        EXPECT_EQ(reference.Unget(obj, lock, watch), 1);
        EXPECT_EQ(obj->GetLinkCount(), 1);
        ASSERT_EQ(base.SetDefaultWatch(nullptr), 0);
        EXPECT_TRUE(WatchKeys(reference).empty());
        loaded->notes.clear();
        ASSERT_EQ(loaded->Store(), 0);
        EXPECT_TRUE(loaded->notes.empty()) << "no note after the release";
        if (lock) {
            EXPECT_NE(reference.Unlock(&read), 0) << "the lock was taken off";
        }
        EXPECT_EQ(obj->Forget(), 0);
        EXPECT_FALSE(reference.IsInMemory()) << "the object was let go";
    }
}

// A store while the only watch of a target read from the file is one whose note finds no
// callback (its registration taken away behind it): the note takes the watch off, which frees the
// entry the notes' walk stands on; the walk must not read it again.
TEST_F(OnDemandUngetWatchTest, ANoteThatTakesItsWatchOffEndsTheWalkSafely) {
    const OdRef ref = RefOf(panel);
    ASSERT_EQ(panel->Forget(), 0);
    panel = nullptr;
    OdWatchSpec watch(OdWATCH_STORE, OdFLAT);
    watch.watcherKey = kOwnKey;
    OdOnDemand reference(ref, &base);
    OdObject* obj = nullptr;
    ASSERT_EQ(reference.Get(obj, nullptr, &watch), 0);
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(WatchKeys(reference), std::vector<uint32_t>{kOwnKey});
    ASSERT_EQ(Mgr()->UnregisterCallback(&watch), 0);
    ASSERT_EQ(static_cast<Panel*>(obj)->Store(), 0);
    EXPECT_TRUE(WatchKeys(reference).empty()) << "the watch nobody hears was taken off";
    ASSERT_EQ(static_cast<Panel*>(obj)->Store(), 0) << "and a second store walks no watch";
    // The watch is gone, so the release gives back the count alone.
    EXPECT_EQ(reference.Unget(obj, nullptr, nullptr), 0);
    EXPECT_FALSE(reference.IsInMemory()) << "the object was let go";
}

// Releases whose requests name nothing the load placed are refused and keep the count.
TEST_F(OnDemandUngetWatchTest, AReleaseNamingNoWatchOfTheLoadIsRefused) {
    OdWatchSpec defaultKey(OdWATCH_STORE, OdFLAT);
    OdWatchSpec otherKey(OdWATCH_STORE, OdFLAT);
    otherKey.watcherKey = kOwnKey;
    struct Case {
        const char* what;
        OdWatchSpec* loaded;
        OdWatchSpec* released;
    } cases[] = {
        {"a watch with its own key, the default key released", &otherKey, &defaultKey},
        {"no watch given, one released", nullptr, &defaultKey},
        {"a watch with the default key, another key released", &defaultKey, &otherKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdOnDemand reference(panel, 0);
        OdObject* obj = nullptr;
        ASSERT_EQ(reference.Get(obj, nullptr, c.loaded), 0);
        const std::vector<uint32_t> placed = WatchKeys(reference);
        EXPECT_EQ(reference.Unget(obj, nullptr, c.released), OdERR_UNWATCH_FAILED);
        EXPECT_EQ(panel->GetLinkCount(), held + 1);
        EXPECT_EQ(WatchKeys(reference), placed) << "the load's watch is still there";
        EXPECT_EQ(reference.Unget(obj, nullptr, c.loaded), held);
        EXPECT_TRUE(WatchKeys(reference).empty());
    }
}

}  // namespace
