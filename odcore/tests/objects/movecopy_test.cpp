// Moving and copying objects between open databases, and references that follow them: through
// the footprints a move leaves and through the directory of databases into foreign ones.
#include <odcore/odfootprint.h>
#include <odcore/odinit.h>
#include <odcore/odtransaction.h>

#include "../storage/kernelclassestest.h"

#include <memory>

namespace {

// Moves and copies stored panels from base, the parent fixture's database, into two more
// databases, quarry and gravel, and checks what references find afterwards. A typical test stores
// a panel in base, takes its reference, moves or copies the object, and then loads through an
// OdOnDemand to see which database answers. HeightThrough turns that load into one number, and
// Count tells how many panels a database holds. The extra databases open after the parent's setup
// and close before its teardown.
class MoveCopyTest : public KernelClassStoreTest {
protected:
    void SetUp() override {
        KernelClassStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        for (OdBase* other : {&quarry, &gravel}) {
            const OdString name(other == &quarry ? "quarry" : "gravel");
            // A separate handle creates the database and closes it again; the member then connects
            // afresh and opens it by name with the shared dictionary.
            OdBase creator;
            ASSERT_EQ(creator.Connect(OdString("")), 0);
            ASSERT_EQ(creator.Create(name, 0, 0, nullptr), 0);
            ASSERT_EQ(creator.Close(), 0);
            ASSERT_EQ(other->Connect(OdString("")), 0);
            ASSERT_EQ(other->Open(name, 0, dict, 0), 0);
        }
    }
    void TearDown() override {
        // Drops the callback that the foreign reference test installs, so that it does not stay
        // set after the test.
        root->SetRepairLink(nullptr);
        // SetUp can stop at a failed ASSERT before both databases are open, so the state decides
        // which ones to close.
        for (OdBase* other : {&quarry, &gravel})
            if (other->GetState() == OdOPENED) other->Close();
        KernelClassStoreTest::TearDown();
    }
    // The caller holds one link and gives it back with Forget. A failed Store is reported, but the
    // panel is still returned.
    Panel* StoredPanel(int32_t height) {
        Panel* panel = New<Panel>();
        panel->height = height;
        EXPECT_EQ(panel->Store(), 0);
        return panel;
    }
    // Loads a reference: the panel's height, or the load's error as a negative number.
    static int32_t HeightThrough(OdOnDemand& reference, OdBase** where = nullptr) {
        OdObject* object = nullptr;
        const int r = reference.Get(object);
        if (r != 0) return r;
        // The database and the height are read before Forget, which may destroy the object. On a
        // failed load "where" keeps its earlier value.
        if (where) *where = object->GetBase();
        const int32_t height = static_cast<Panel*>(object)->height;
        object->Forget();
        return height;
    }
    int Count(OdBase& database) {
        return database.GetMgr()->NumberOfPersistentObjects(OdClassId(160, 1));
    }

    OdBase quarry;
    OdBase gravel;
};

TEST_F(MoveCopyTest, ArgumentsAreCheckedBeforeAnythingHappens) {
    Panel* panel = StoredPanel(4);
    const OdObjId id = panel->GetObjId();
    auto transient = std::make_unique<Panel>();
    // All eight calls run while this table is being built, in row order; the loop below only
    // compares their results. The row for the unassigned panel expects -2002 and not -2012, so the
    // mode is checked before the assignment.
    const struct {
        const char* what;
        int result;
        int expected;
    } cases[] = {
        {"move into its own database", panel->Move(&base, OdDEEP), 0},
        {"copy into its own database", panel->Copy(&base, OdNO_ONDEMAND, 0), 0},
        {"move flat", panel->Move(&quarry, OdFLAT), -2002},
        {"move shallow", panel->Move(&quarry, OdSHALLOW), -2002},
        {"copy flat, even unassigned", transient->Copy(&quarry, OdFLAT, 0), -2002},
        {"move to no database", panel->Move(nullptr, OdDEEP), -2012},
        {"copy of a transient object", transient->Copy(&quarry, OdDEEP, 0), -2012},
        {"move of a transient object", transient->Move(&quarry, OdDEEP), -2012},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, c.expected);
    }
    // Neither the refused calls nor the two own-database calls that returned 0 moved the panel,
    // changed its id or left anything in quarry.
    EXPECT_EQ(panel->GetBase(), &base);
    EXPECT_EQ(panel->GetObjId(), id);
    EXPECT_EQ(Count(quarry), 0);
    panel->Forget();
}

TEST_F(MoveCopyTest, ACopyNeedsATargetWithoutObjectsInMemoryAndAResourceThere) {
    Panel* panel = StoredPanel(4);
    EXPECT_EQ(panel->Copy(&quarry, OdDEEP, 0), -4004)
        << "the object's transaction has no resource for the target";
    // Registering quarry gets the next Copy past the -4004 check, so that it can fail on the
    // object in memory instead.
    ASSERT_EQ(base.OwnTransaction()->RegisterResource(&quarry, nullptr), 0);
    auto* there = new Panel();
    // Assigned but never stored: that is enough to block the copy, while Count still finds 0
    // panels in quarry.
    ASSERT_EQ(there->Assign(&quarry), 0);
    EXPECT_EQ(panel->Copy(&quarry, OdDEEP, 0), -2099) << "the target holds an object in memory";
    there->Forget();
    EXPECT_EQ(Count(quarry), 0);
    panel->Forget();
}

TEST_F(MoveCopyTest, ACopyLeavesTheSourceAndKeepsOrGivesIds) {
    const struct {
        const char* what;
        int idMode;
        bool sameId;
    } cases[] = {{"new ids", 0, false}, {"kept ids", -1, true}, {"kept ids, flat", -2, true}};
    ASSERT_EQ(base.OwnTransaction()->RegisterResource(&quarry, nullptr), 0);
    int copies = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Panel* panel = StoredPanel(10 + copies);
        const OdRef source = RefOf(panel);
        EXPECT_EQ(panel->Copy(&quarry, OdDEEP, c.idMode), 0);
        ++copies;
        EXPECT_EQ(Count(quarry), copies);
        if (c.sameId) {
            EXPECT_EQ(panel->GetObjId().GetLow(), source.GetObjId().GetLow());
        }
        panel->Forget();
        // The counter has already gone up, hence the -1: the first round stores height 10, copies
        // becomes 1, and 10 + 1 - 1 gives 10 again.
        OdOnDemand home(source, &base);
        EXPECT_EQ(HeightThrough(home), 10 + copies - 1) << "the source keeps its object";
    }
}

TEST_F(MoveCopyTest, AnOldReferenceFollowsAMovedObjectThroughOneOrTwoFootprints) {
    Panel* panel = StoredPanel(9);
    // Taken before the move, so it keeps the id the panel had in base.
    const OdRef old = RefOf(panel);
    ASSERT_EQ(panel->Move(&quarry, OdDEEP), 0);
    EXPECT_EQ(panel->GetBase(), &quarry);
    EXPECT_EQ(Count(base), 0);
    EXPECT_EQ(Count(quarry), 1);

    OdOnDemand once(old, &base);
    OdBase* where = nullptr;
    EXPECT_EQ(HeightThrough(once, &where), 9);
    EXPECT_EQ(where, &quarry);
    // Loading has bound the reference to quarry, which is why it later needs only the footprint
    // from quarry to gravel.
    EXPECT_EQ(once.GetDatabaseName(), OdString("quarry"));

    ASSERT_EQ(panel->Move(&gravel, OdNO_ONDEMAND), 0);
    panel->Forget();
    EXPECT_EQ(Count(quarry), 0);
    // A fresh reference from the old id starts in base again and passes through quarry to gravel.
    OdOnDemand twice(old, &base);
    EXPECT_EQ(HeightThrough(twice, &where), 9);
    EXPECT_EQ(where, &gravel) << "both footprints were followed";
    EXPECT_EQ(HeightThrough(once, &where), 9) << "a reference bound to the first target too";
    EXPECT_EQ(where, &gravel);
}

TEST_F(MoveCopyTest, FootprintsThatLeadBackToEachOtherEndInsteadOfLooping) {
    Panel* panel = StoredPanel(9);
    const OdRef old = RefOf(panel);
    panel->Forget();
    // A damaged footprint that names the object it replaces.
    OdFootPrintList footprints;
    ASSERT_EQ(footprints.Append(OdFootPrint(old, old)), 0);
    ASSERT_EQ(base.GetMgr()->FootPrint(&footprints), 0);

    OdOnDemand reference(old, &base);
    // Following the footprint leads back to the same reference, so the load must give up with
    // -2039.
    EXPECT_EQ(HeightThrough(reference), -2039);
}

TEST_F(MoveCopyTest, AForeignReferenceOpensItsDatabaseOrIsInvalidatedWhenItIsGone) {
    Panel* panel = StoredPanel(5);
    ASSERT_EQ(panel->Move(&quarry, OdDEEP), 0);
    OdRef moved = RefOf(panel);
    panel->Forget();
    int16_t id = 0;
    ASSERT_EQ(base.GetDatabaseId(&quarry, id, 1), 0);
    ASSERT_GT(id, 0);
    // Assigning a number replaces only the database part of the reference; the object id stays the
    // one from quarry.
    moved = static_cast<uint16_t>(id);

    OdOnDemand foreign(moved, &base);
    EXPECT_EQ(foreign.GetDatabaseName(), OdString("")) << "not opened yet";
    EXPECT_EQ(HeightThrough(foreign), 5);
    EXPECT_EQ(foreign.GetDatabaseName(), OdString("quarry"));

    // A database the directory names that cannot be opened.
    int16_t goneId = 0;
    ASSERT_EQ(base.GetBaseDirectory().GetId(OdString(""), OdString("gone"), goneId, &base, 1), 0);
    const struct {
        int answer;
        int result;
        bool valid;
    } cases[] = {{4, -2201, false}, {2, -2031, true}, {6, -2201, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Static, because a lambda without captures can still read it, and a capturing one would
        // not convert to a plain function pointer.
        static int answer;
        answer = c.answer;
        root->SetRepairLink([](OdString&, OdString&, int) { return answer; });
        OdRef toGone = moved;
        toGone = static_cast<uint16_t>(goneId);
        // Each round needs a new reference, since answer 4 leaves the one it was used on invalid.
        OdOnDemand lost(toGone, &base);
        EXPECT_EQ(HeightThrough(lost), c.result);
        EXPECT_EQ(lost.IsValid(), c.valid);
    }
    OdOnDemand unbound;
    EXPECT_EQ(unbound.GetServerName(), OdString(""));
    EXPECT_EQ(unbound.GetDatabaseName(), OdString(""));
}

TEST_F(MoveCopyTest, RebindMovesTheTargetToAnotherDatabase) {
    Panel* panel = StoredPanel(3);
    const OdRef ref = RefOf(panel);
    panel->Forget();
    OdOnDemand reference(ref, &base);
    EXPECT_EQ(reference.Rebind(&quarry), 0);
    EXPECT_EQ(reference.GetBase(), &quarry);
    EXPECT_NE(HeightThrough(reference), 3) << "quarry holds no such object";
    // The failed load in quarry did not spoil the reference: bound to base again, the same object
    // id finds the panel.
    EXPECT_EQ(reference.Rebind(&base), 0);
    EXPECT_EQ(HeightThrough(reference), 3);
}

}  // namespace
