// The object interface on objects that live in a data file: watch notes when a watched object is
// written or deleted (to the object itself, or to the reference that asked), the class check of
// a type-safe set, and the link counts references take of stored objects.
#include <odcore/odlockspec.h>
#include <odcore/odobjset.h>
#include <odcore/odparams.h>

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

namespace {

// The same database where objects work in transactions of their own (behaviour 1: the thread's
// current transaction; behaviour 2: the one each object is given).
class TransactionBehaviourStoreTest : public ObjectStoreTest,
                                      public ::testing::WithParamInterface<OdTransactionBehavior> {
protected:
    OdTransactionBehavior Behaviour() const override { return GetParam(); }
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        ASSERT_EQ(first.RegisterResource(&base, nullptr), 0);
        ASSERT_EQ(second.RegisterResource(&base, nullptr), 0);
    }
    void TearDown() override {
        root->SetCurrentTransaction(nullptr);
        first.DeregisterResource(&base);
        second.DeregisterResource(&base);
        ObjectStoreTest::TearDown();
    }
    // A panel stored in transaction t and read back there from its record (through a reference
    // of t: behaviour 2 runs each call in the transaction of its object or reference).
    Panel* StoredIn(OdTransaction& t, int32_t height) {
        const bool explicitly = GetParam() == OdEXPLICIT_TRANSACTIONS;
        root->SetCurrentTransaction(explicitly ? nullptr : &t);
        auto* panel = new Panel();
        EXPECT_EQ(panel->Assign(&base, explicitly ? &t : nullptr), 0);
        panel->height = height;
        EXPECT_EQ(panel->Store(), 0);
        OdRef ref = RefOf(panel);
        panel->Forget();
        OdOnDemand reference(ref, &base, &t);
        OdObject* got = nullptr;
        EXPECT_EQ(reference.Get(got), 0);
        return static_cast<Panel*>(got);
    }

    OdTransaction first, second;
};

TEST_P(TransactionBehaviourStoreTest, ASetRefusesAStoredObjectOfAnotherTransaction) {
    Panel* mine = StoredIn(first, 1);
    Panel* theirs = StoredIn(second, 2);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(mine->GetTransaction(), &first);
    EXPECT_EQ(theirs->GetTransaction(), &second);
    EXPECT_EQ(mine->height, 1);
    root->SetCurrentTransaction(GetParam() == OdEXPLICIT_TRANSACTIONS ? nullptr : &first);
    OdObjectSet set(OdINDIRECT, OdCSET, &base, 0, &first);
    EXPECT_EQ(set.Append(theirs), OdERR_TRANS_MISMATCH);
    EXPECT_EQ(set.Find(theirs), OdERR_TRANS_MISMATCH);
    EXPECT_EQ(theirs->GetLinkCount(), 1);
    EXPECT_EQ(set.Append(mine), 0);
    EXPECT_EQ(mine->GetLinkCount(), 2);
    EXPECT_EQ(set.Clear(), 0);
    mine->Forget();
    root->SetCurrentTransaction(GetParam() == OdEXPLICIT_TRANSACTIONS ? nullptr : &second);
    theirs->Forget();
}

INSTANTIATE_TEST_SUITE_P(Behaviours, TransactionBehaviourStoreTest,
                         ::testing::Values(OdTHREAD_TRANSACTIONS, OdEXPLICIT_TRANSACTIONS));

class ExplicitTransactionStoreTest : public ObjectStoreTest {
protected:
    OdTransactionBehavior Behaviour() const override { return OdEXPLICIT_TRANSACTIONS; }
};

TEST_F(ExplicitTransactionStoreTest, AssignWantsATransactionForApplicationClassesOnly) {
    ASSERT_EQ(CreateDatabase(), 0);
    OdTransaction own;
    ASSERT_EQ(own.RegisterResource(&base, nullptr), 0);
    Panel* panel = new Panel();
    EXPECT_EQ(panel->Assign(&base, nullptr), OdERR_WRONG_TRANS_API);
    EXPECT_FALSE(panel->IsAssigned());
    ASSERT_EQ(panel->Assign(&base, &own), 0);
    EXPECT_EQ(panel->Assign(&base, &own), OdERR_ALREADY_ASSIGNED);
    EXPECT_EQ(panel->Store(), 0) << "stored in the transaction it was given";
    EXPECT_GT(panel->GetObjId().GetBlock(), 1u);
    panel->Forget();
    // A kernel class (54 and below) goes on without one and takes the database's transaction.
    OdParameterList parameters;
    EXPECT_EQ(parameters.Assign(&base, nullptr), 0);
    EXPECT_TRUE(parameters.IsAssigned());
    EXPECT_EQ(parameters.Assign(&base, nullptr), OdERR_ALREADY_ASSIGNED);
    own.DeregisterResource(&base);
}

}  // namespace
