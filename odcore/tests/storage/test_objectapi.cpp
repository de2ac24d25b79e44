// The object interface on objects that live in a data file: watch notes when a watched object is
// written or deleted (to the object itself, or to the reference that asked), the class check of
// a type-safe set, and the link counts references take of stored objects.
#include <odcore/odlockspec.h>
#include <odcore/odobjset.h>

#include <vector>

#include "objectstoretest.h"

namespace {

// A reference that keeps the kinds of the watch notes it receives.
class WatchingReference : public OdOnDemand {
public:
    WatchingReference(const OdRef& ref, OdBase* base) : OdOnDemand(ref, base) {}
    int Notify(OdObjectNote* note) override {
        kinds.push_back(note ? note->eventKind : -1);
        return 0;
    }
    std::vector<int> kinds;
};

// A set whose elements must be panels (or classes derived from Panel).
class PanelSet : public OdObjectSet {
public:
    explicit PanelSet(OdBase* base) : OdObjectSet(OdINDIRECT, OdCSET, base) {}
    const OdClassIdentifier& GetDescIdentifier() const override { return Panel::ClassIdentifier; }
};

enum class Change { Store, Delete };

TEST_F(ObjectStoreTest, AWatchOfTheObjectItselfBringsNotesToItsNotify) {
    struct Case {
        const char* name;
        uint16_t mode;
        Change change;
        std::vector<int> kinds;
    };
    const Case cases[] = {
        {"store watched, stored again", OdWATCH_STORE, Change::Store, {OdWATCH_STORE}},
        {"delete watched, deleted", OdWATCH_DELETE, Change::Delete, {OdWATCH_DELETE}},
        {"delete watched, stored again", OdWATCH_DELETE, Change::Store, {}},
        {"store watched, deleted", OdWATCH_STORE, Change::Delete, {}},
    };
    ASSERT_EQ(CreateDatabase(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel* panel = New<Panel>();
        ASSERT_EQ(panel->Store(), 0);
        OdWatchSpec watch(c.mode, OdFLAT);  // watcher key 0: the object itself
        ASSERT_EQ(panel->Watch(&watch), 0);
        panel->height = 7;
        ASSERT_EQ(c.change == Change::Store ? panel->Store() : panel->Delete(), 0);
        EXPECT_EQ(panel->notes, c.kinds);
        panel->Forget();
    }
}

TEST_F(ObjectStoreTest, AWatchThroughAReferenceNotifiesTheReference) {
    ASSERT_EQ(CreateDatabase(), 0);
    Panel* panel = New<Panel>();
    ASSERT_EQ(panel->Store(), 0);
    WatchingReference reference(RefOf(panel), &base);
    OdWatchSpec watch(OdWATCH_STORE | OdWATCH_DELETE, OdFLAT);
    ASSERT_EQ(reference.Watch(&watch), 0);
    panel->height = 8;
    ASSERT_EQ(panel->Store(), 0);
    ASSERT_EQ(panel->Delete(), 0);
    EXPECT_EQ(reference.kinds, (std::vector<int>{OdWATCH_STORE, OdWATCH_DELETE}));
    EXPECT_TRUE(panel->notes.empty()) << "the object asked for nothing";
    panel->Forget();
}

TEST_F(ObjectStoreTest, ATypeSafeSetTakesOnlyItsElementClass) {
    ASSERT_EQ(CreateDatabase(), 0);
    base.SetBeTypeSafe(1);
    Panel* panel = New<Panel>();
    Post* post = New<Post>();
    ASSERT_EQ(panel->Store(), 0);
    ASSERT_EQ(post->Store(), 0);
    const OdRef postRef = RefOf(post), panelRef = RefOf(panel);
    PanelSet set(&base);
    EXPECT_EQ(set.Append(post), OdERR_NOT_DERIVED);
    EXPECT_EQ(post->GetLinkCount(), 1) << "a refused element takes no link";
    EXPECT_EQ(set.Append(panel), 0);
    post->Forget();
    // By reference: the stored object is read and refused the same way.
    OdOnDemand byReference(postRef, &base);
    EXPECT_EQ(set.Append(byReference), OdERR_NOT_DERIVED);
    OdOnDemand panelByReference(panelRef, &base);
    EXPECT_EQ(set.Append(panelByReference), 0);
    EXPECT_EQ(set.GetNum(), 2u);
    // A database that is not type safe takes any class.
    base.SetBeTypeSafe(0);
    EXPECT_EQ(set.Append(byReference), 0);
    EXPECT_EQ(set.Clear(), 0);
    panel->Forget();
}

TEST_F(ObjectStoreTest, AReferenceMadeFromAStoredObjectHoldsOneLink) {
    ASSERT_EQ(CreateDatabase(), 0);
    Panel* panel = New<Panel>();
    ASSERT_EQ(panel->Store(), 0);
    const OdRef ref = RefOf(panel);
    panel->Forget();
    OdObject* got = nullptr;
    OdRef copy(ref);
    ASSERT_EQ(Mgr()->Get(got, copy, &base, nullptr, nullptr), 0);
    ASSERT_EQ(got->GetLinkCount(), 1);
    const int expected = OdOnDemand::OldOndemandMode() == 1 ? 1 : 2;
    {
        OdOnDemand reference(got, 1);
        EXPECT_EQ(got->GetLinkCount(), expected);
        // Fetching through the reference gives the same object with one more link.
        OdObject* again = nullptr;
        ASSERT_EQ(reference.Get(again), 0);
        EXPECT_EQ(again, got);
        EXPECT_EQ(got->GetLinkCount(), expected + 1);
        again->Forget();
    }
    EXPECT_EQ(got->GetLinkCount(), 1) << "the reference gave its link back";
    got->Forget();
}

}  // namespace
