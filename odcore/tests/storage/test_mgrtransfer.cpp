// Transfers between two databases of one dictionary: moves, copies with identity, deep graphs,
// foreign lazy references, and reading the footprint a moved object leaves.
#include <odcore/odfootprint.h>
#include <odcore/odlockspec.h>
#include <odcore/odperslock.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odobjdesc.h>
#include <odcore/odobjmgr.h>

#include <vector>

#include "kernelclassestest.h"

namespace {

// 0x0180 is common to this value and kCopyNewIdentity. The lowest bit, 0x0001, is what carries the
// identity over, and the tests below combine this value with further bits by OR.
constexpr unsigned short kCopyKeepingIdentity = 0x0181;  // keep, copy, forced
// 0x018A is 0x0180 plus 0x0008 and 0x0002, so the kSkipWhenPresent bit is already part of it.
constexpr unsigned short kCopyNewIdentity = 0x018A;     // copy, forced, without 0x0001
constexpr unsigned short kSkipWhenPresent = 0x0008;
// The lazy reference test shows its effect: the same unfollowed reference makes Transfer return
// kSkipped instead of kForeign. kCheckIn further down has the same value.
constexpr unsigned short kReportSkipped = 0x0020;
constexpr int kSkipped = 2401;
constexpr int kForeign = 2201;

// A bucket of class 160 that answers check-out, uncheck and store as told and counts them,
// without touching the data file.
class ScriptedBucket : public OdLocalBucket {
public:
    // The base pointer is dereferenced for its admin while the bucket is being built, so it must
    // not be null.
    ScriptedBucket(OdMetaPersClass* cls, OdBase* base)
        : OdLocalBucket(cls, base, base->GetAdmin(), nullptr, 0) {}
    // The counters go up before the scripted answer is returned, so a refused check-out is counted
    // too. A null lock spec counts as a call but not as a persistent request.
    int CheckOut(OdRef&, OdLockSpec* spec, OdCheckOutSpec*) override {
        ++checkOuts;
        persistentRequests += spec && spec->persistent == 1 ? 1 : 0;
        return checkOutResult;
    }
    // Adds the number of footprints in the list, not the number of calls, so a value of 1 means
    // that one object's check-out was given up. It reports success whatever the list holds.
    int UnCheck(OdFootPrintList& list, OdLockSpec*, OdCheckOutSpec*) override {
        unchecked += static_cast<int>(list.GetCount());
        return 0;
    }
    // A scripted failure returns before the reference is touched. Otherwise the reference gets an
    // identity derived from its low part, for example low part 5 gives block 1005, as if a record
    // had been written.
    int Store(OdPersClassBuffer*, OdRef& ref) override {
        if (storeResult != 0) return storeResult;
        OdObjId id = ref.GetObjId();
        id.SetBlock(1000 + id.GetLow());
        ref = id;
        return 0;
    }

    // Both results start at 0, which means success, so a test sets just the step that it wants to
    // fail.
    int checkOutResult = 0;
    int storeResult = 0;
    int checkOuts = 0;
    int persistentRequests = 0;
    int unchecked = 0;
};

class TransferTest : public KernelClassStoreTest {
protected:
    // The source database comes first, then the target under its own handle, which must be
    // connected before it is opened. Both use the same dictionary object. A failed ASSERT here
    // makes the test framework skip the test body.
    void SetUp() override {
        KernelClassStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        ASSERT_EQ(CreateDatabaseWithOwnHandle("other"), 0);
        ASSERT_EQ(other.Connect(OdString("")), 0);
        ASSERT_EQ(other.Open(OdString("other"), 0, dict, 0), 0);
    }
    void TearDown() override {
        // The framework runs TearDown even after a failed SetUp, when the target may never have
        // been opened, hence the state check. The target closes before the fixture beneath takes
        // down what it shares with it.
        if (other.GetState() == OdOPENED) other.Close();
        KernelClassStoreTest::TearDown();
    }
    // Transfer is called on the manager of the receiving database, while the object passed in
    // still belongs to the source.
    OdMgr* Target() { return other.GetMgr(); }
    // The tests pass 160 for Panel and 162 for Route, both in class version 1.
    int CountIn(OdBase& database, uint16_t classNumber) {
        return database.GetMgr()->NumberOfPersistentObjects(OdClassId(classNumber, 1));
    }
    // Uses EXPECT because an ASSERT cannot stand in a function that returns a value; a failed
    // store is reported and the panel is returned all the same. The caller has to Forget the
    // panel.
    Panel* StoredPanel(int32_t height) {
        Panel* panel = New<Panel>();
        panel->height = height;
        EXPECT_EQ(panel->Store(), 0);
        return panel;
    }
    // Reads a panel of a database by reference (its database number taken as the database's own).
    int32_t HeightIn(OdBase& database, OdRef ref) {
        // The parameter is a copy, so the caller's reference keeps its database number. The cast
        // selects the assignment that sets the database number and leaves the object id as it is.
        ref = static_cast<uint16_t>(0);
        OdObject* object = nullptr;
        // A failed read and a null object both give -1, a height that none of the tests stores, so
        // it cannot pass for a value read.
        if (database.GetMgr()->Get(object, ref, &database, nullptr, nullptr) != 0 || !object)
            return -1;
        // The height is copied out first because the object must not be used after Forget.
        const int32_t height = static_cast<Panel*>(object)->height;
        object->Forget();
        return height;
    }

    // A route whose two panels a (height 1) and b (2) both point at a third one (3), stored
    // deep in the source.
    struct SharedGraph {
        Route* route;
        Panel* a;
        Panel* b;
        Panel* shared;
    };
    // The closing count expects the source to hold no panels beforehand: one left over from an
    // earlier step would make it 4 instead of 3. The count also shows that the deep store wrote
    // the shared panel once. The caller releases the four objects.
    SharedGraph StoredSharedGraph() {
        SharedGraph g{New<Route>(), New<Panel>(), New<Panel>(), New<Panel>()};
        g.a->height = 1;
        g.b->height = 2;
        g.shared->height = 3;
        g.a->next = g.shared;
        g.b->next = g.shared;
        EXPECT_EQ(g.route->panels.Append(g.a), 0);
        EXPECT_EQ(g.route->panels.Append(g.b), 0);
        EXPECT_EQ(Mgr()->Store(g.route, OdDEEP), 0);
        EXPECT_EQ(CountIn(base, 160), 3);
        return g;
    }

    OdBase other;
};

}  // namespace

// The manager called here is that of the panel's own database, so the transfer succeeds without a
// new identity and without a footprint, even in deep mode.
TEST_F(TransferTest, IntoItsOwnDatabaseNothingChanges) {
    Panel* panel = StoredPanel(3);
    const OdObjId id = panel->GetObjId();
    OdFootPrintList footprints;
    EXPECT_EQ(Mgr()->Transfer(panel, OdDEEP, &footprints, 0, nullptr, nullptr), 0);
    EXPECT_EQ(panel->GetBase(), &base);
    EXPECT_EQ(panel->GetObjId(), id);
    EXPECT_EQ(footprints.GetCount(), 0u);
    panel->Forget();
}

TEST_F(TransferTest, AMoveWritesTheObjectUnderANewIdentityAndRecordsItsFootprint) {
    Panel* panel = StoredPanel(7);
    // The reference has to be taken before the transfer, because the move gives the panel another
    // identity and the old one could no longer be asked of it.
    const OdRef oldRef = RefOf(panel);
    OdFootPrintList footprints;
    ASSERT_EQ(Target()->Transfer(panel, OdFLAT, &footprints, 0, nullptr, nullptr), 0);
    EXPECT_EQ(panel->GetBase(), &other);
    ASSERT_EQ(footprints.GetCount(), 1u);
    OdFootPrint footprint;
    ASSERT_EQ(footprints.Get(0u, footprint), 0);
    EXPECT_TRUE(footprint.oldRef == oldRef);
    EXPECT_EQ(footprint.newRef.GetObjId(), panel->GetObjId());
    EXPECT_EQ(footprint.newRef.GetClassId().GetClass(), 160);
    EXPECT_EQ(CountIn(other, 160), 1);
    const OdRef newRef = footprint.newRef;
    // The panel is let go before its height is read back, so that the value checked comes from the
    // target's record and not from the object the test was holding.
    panel->Forget();
    EXPECT_EQ(HeightIn(other, newRef), 7) << "the record in the target holds the values";
    EXPECT_EQ(HeightIn(base, oldRef), 7) << "the source keeps its record until footprints";
}

TEST_F(TransferTest, ADeepMoveSharingAThirdObjectTransfersItOnce) {
    SharedGraph graph = StoredSharedGraph();
    Route* route = graph.route;
    Panel *a = graph.a, *b = graph.b, *shared = graph.shared;

    OdFootPrintList footprints;
    ASSERT_EQ(Target()->Transfer(route, OdDEEP, &footprints, 0, nullptr, nullptr), 0);
    // The shared panel is reached twice, through a and through b. Transferring it at each visit
    // would give 5 footprints (1 route, 2 panels, 2 times the shared one) instead of 4.
    EXPECT_EQ(footprints.GetCount(), 4u) << "the route, two panels and the shared one once";
    EXPECT_EQ(CountIn(other, 160), 3);
    EXPECT_EQ(CountIn(other, 162), 1);
    EXPECT_EQ(shared->GetBase(), &other);
    // Both panels' records point at the shared panel's new identity.
    const OdRef sharedRef = RefOf(shared);
    const OdRef aRef = RefOf(a);
    // The links between the objects in memory are cut and the objects released, so the Get below
    // has to rebuild the panel and its next from the target's records. The references needed for
    // that were taken above, while the objects could still be used.
    a->next = nullptr;
    b->next = nullptr;
    ASSERT_EQ(route->panels.Clear(), 0);
    route->Forget();
    a->Forget();
    b->Forget();
    shared->Forget();
    OdObject* got = nullptr;
    OdRef where(aRef);
    ASSERT_EQ(Target()->Get(got, where, &other, nullptr, nullptr), 0);
    auto* loaded = static_cast<Panel*>(got);
    ASSERT_NE(loaded->next, nullptr);
    EXPECT_EQ(loaded->next->GetObjId(), sharedRef.GetObjId());
    EXPECT_EQ(loaded->next->height, 3);
    Panel* next = loaded->next;
    // Reading the panel brought its next along as a second object, so the two are separated and
    // each one is released.
    loaded->next = nullptr;
    next->Forget();
    loaded->Forget();
}

// The first copy puts the id into the target. The second adds 0x0008 to 0x0181 and finds that id
// already there, which ends in kSkipped.
TEST_F(TransferTest, ACopyWithIdentityOfAnIdTheTargetHoldsIsSkipped) {
    Panel* panel = StoredPanel(9);
    const OdRef ref = RefOf(panel);
    OdFootPrintList first;
    ASSERT_EQ(Target()->Transfer(panel, OdFLAT, &first, kCopyKeepingIdentity, nullptr, nullptr),
              0);
    EXPECT_EQ(panel->GetBase(), &base) << "a copy goes back to its source";
    EXPECT_EQ(panel->GetObjId(), ref.GetObjId());
    EXPECT_EQ(CountIn(other, 160), 1);
    EXPECT_EQ(HeightIn(other, ref), 9) << "the copy has the object's own identity";

    // The change stays in memory. It makes the two copies tell apart: had the second transfer
    // overwritten the record, the target would read 10 instead of 9.
    panel->height = 10;
    OdFootPrintList second;
    EXPECT_EQ(Target()->Transfer(panel, OdFLAT, &second,
                                 kCopyKeepingIdentity | kSkipWhenPresent, nullptr, nullptr),
              kSkipped);
    EXPECT_EQ(second.GetCount(), 0u) << "nothing written";
    EXPECT_EQ(CountIn(other, 160), 1);
    EXPECT_EQ(HeightIn(other, ref), 9);
    EXPECT_EQ(panel->GetBase(), &base);
    panel->Forget();
}

TEST_F(TransferTest, ACopyUnderANewIdentityStaysWithItsSource) {
    Panel* panel = StoredPanel(12);
    const OdRef ref = RefOf(panel);
    OdFootPrintList footprints;
    ASSERT_EQ(Target()->Transfer(panel, OdFLAT, &footprints, kCopyNewIdentity, nullptr, nullptr),
              0);
    EXPECT_EQ(panel->GetBase(), &base);
    EXPECT_EQ(panel->GetObjId(), ref.GetObjId());
    OdObject* inSource = nullptr;
    // The lookup goes by the old id, so it succeeds only if the source's map still has the panel
    // under the identity it had before the copy.
    EXPECT_TRUE(Mgr()->IsInMemory(ref.GetObjId(), inSource, nullptr));
    EXPECT_EQ(inSource, panel) << "still in the source's map";
    ASSERT_EQ(footprints.GetCount(), 1u);
    OdFootPrint copy;
    ASSERT_EQ(footprints.Get(0u, copy), 0);
    EXPECT_EQ(CountIn(other, 160), 1);
    EXPECT_EQ(HeightIn(other, copy.newRef), 12);
    // The object still works in its source.
    panel->height = 13;
    // This store must go to the source, under the old identity. The two reads that follow show the
    // records are independent: 13 in the source, still 12 in the target.
    EXPECT_EQ(panel->Store(), 0);
    panel->Forget();
    EXPECT_EQ(HeightIn(base, ref), 13);
    EXPECT_EQ(HeightIn(other, copy.newRef), 12);
}

TEST_F(TransferTest, ADeepCopySharingAThirdObjectCopiesItOnceAndLeavesEveryObjectAtHome) {
    SharedGraph graph = StoredSharedGraph();
    Route* route = graph.route;
    Panel *a = graph.a, *b = graph.b, *shared = graph.shared;

    OdFootPrintList footprints;
    ASSERT_EQ(Target()->Transfer(route, OdDEEP, &footprints, kCopyNewIdentity, nullptr, nullptr),
              0);
    EXPECT_EQ(footprints.GetCount(), 4u);
    EXPECT_EQ(CountIn(other, 160), 3);
    EXPECT_EQ(CountIn(other, 162), 1);
    // The casts give the list one element type, since Route and Panel pointers cannot be mixed in
    // a braced list.
    for (OdObject* object : {static_cast<OdObject*>(route), static_cast<OdObject*>(a),
                             static_cast<OdObject*>(b), static_cast<OdObject*>(shared)})
        EXPECT_EQ(object->GetBase(), &base);
    // The copy of a points at the copy of the shared panel, in the target.
    OdFootPrint aCopy, sharedCopy;
    // This Get searches by old reference rather than by index. It works with the objects' present
    // references because a copy leaves them with their source identity; after a move they would
    // already have the new one.
    ASSERT_EQ(footprints.Get(RefOf(a), aCopy), 0);
    ASSERT_EQ(footprints.Get(RefOf(shared), sharedCopy), 0);
    OdObject* got = nullptr;
    // A local copy is used because the database number is cleared on the next line: the target
    // reads the object as one of its own.
    OdRef where(aCopy.newRef);
    where = static_cast<uint16_t>(0);
    ASSERT_EQ(Target()->Get(got, where, &other, nullptr, nullptr), 0);
    auto* loaded = static_cast<Panel*>(got);
    EXPECT_EQ(loaded->height, 1);
    ASSERT_NE(loaded->next, nullptr);
    EXPECT_EQ(loaded->next->GetBase(), &other);
    EXPECT_EQ(loaded->next->GetObjId(), sharedCopy.newRef.GetObjId());
    EXPECT_EQ(loaded->next->height, 3);
    Panel* next = loaded->next;
    loaded->next = nullptr;
    next->Forget();
    loaded->Forget();
    // The originals are still linked in the source, so they are unlinked before their release just
    // as the loaded copies were.
    a->next = nullptr;
    b->next = nullptr;
    ASSERT_EQ(route->panels.Clear(), 0);
    for (OdObject* object : {static_cast<OdObject*>(route), static_cast<OdObject*>(a),
                             static_cast<OdObject*>(b), static_cast<OdObject*>(shared)})
        object->Forget();
}

TEST_F(TransferTest, ALazyReferenceIntoAForeignDatabaseIsNotFollowed) {
    struct Case {
        const char* what;
        unsigned short flags;
        int expected;
    };
    const Case cases[] = {
        {"reported as unresolved", 0, kForeign},
        {"reported as skipped under 0x20", kReportSkipped, kSkipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Route* route = New<Route>();
        route->number = 4;
        // Names object 500 in database number 3. No such object is created here; the test needs
        // just a reference that leads out of the source.
        const OdRef foreign(OdObjId(0, 500), 3, OdClassId(160, 1));
        route->anchor = OdOnDemand(foreign, &base);
        ASSERT_EQ(route->Store(), 0);
        OdFootPrintList footprints;
        EXPECT_EQ(Target()->Transfer(route, OdDEEP, &footprints, c.flags, nullptr, nullptr),
                  c.expected);
        // A result other than 0 does not mean that nothing happened. The reference was left alone,
        // yet the route moved and its footprint, the single one, was recorded.
        EXPECT_EQ(route->GetBase(), &other) << "the route itself moved";
        EXPECT_EQ(footprints.GetCount(), 1u);
        route->Forget();
    }
    // Each of the two cases leaves its route in the target, so the total after the loop is 2.
    EXPECT_EQ(CountIn(other, 162), 2);
}

TEST_F(TransferTest, ACheckOutNeedsItsLockModeAndData) {
    Panel* panel = StoredPanel(1);
    OdFootPrintList footprints;
    // 0x001B contains 0x0010, the bit that the check-out test further down passes, but lock mode
    // and check-out data are both null. The call is refused before the panel changes database or a
    // record is written.
    EXPECT_EQ(Target()->Transfer(panel, OdFLAT, &footprints, 0x001B, nullptr, nullptr), -2998);
    EXPECT_EQ(panel->GetBase(), &base);
    EXPECT_EQ(CountIn(other, 160), 0);
    panel->Forget();
}

// The two calls treat a missing list differently: UnCheck takes null like an empty list and
// succeeds, while FootPrint accepts an empty list but rejects null.
TEST_F(TransferTest, UnCheckOfNoFootprintsAndFootPrintOfAnEmptyList) {
    OdFootPrintList none;
    EXPECT_EQ(Mgr()->UnCheck(&none, OdFLAT, OdLOCK_WRITE, nullptr), 0);
    EXPECT_EQ(Mgr()->UnCheck(nullptr, OdFLAT, OdLOCK_WRITE, nullptr), 0);
    EXPECT_EQ(Mgr()->FootPrint(&none), 0) << "nothing to leave behind";
    EXPECT_EQ(Mgr()->FootPrint(nullptr), OdERR_ILLEGAL_PARAMETER);
}

TEST_F(TransferTest, AfterTheFootprintsTheOldReferencesLeadToTheMovedObjects) {
    struct Case {
        const char* what;
        bool graph;       // a route with three panels, moved deep; else one panel, flat
        uint32_t moved;   // footprints of the move
    };
    const Case cases[] = {{"one panel", false, 1}, {"a deep graph of two classes", true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdFootPrintList footprints;
        // Collects the objects of either case, so that releasing them and checking the footprints
        // is written once for both.
        std::vector<OdObject*> held;
        if (c.graph) {
            SharedGraph g = StoredSharedGraph();
            ASSERT_EQ(Target()->Transfer(g.route, OdDEEP, &footprints, 0, nullptr, nullptr), 0);
            g.a->next = nullptr;
            g.b->next = nullptr;
            ASSERT_EQ(g.route->panels.Clear(), 0);
            held = {g.route, g.a, g.b, g.shared};
        } else {
            Panel* panel = StoredPanel(7);
            ASSERT_EQ(Target()->Transfer(panel, OdFLAT, &footprints, 0, nullptr, nullptr), 0);
            held = {panel};
        }
        for (OdObject* object : held) object->Forget();
        ASSERT_EQ(footprints.GetCount(), c.moved);

        // Outside a transaction: the source's records become footprints.
        ASSERT_EQ(Mgr()->FootPrint(&footprints), 0);
        // An exact 0 also matters for the next round: StoredSharedGraph expects exactly 3 panels
        // in the source, so the single panel of the first case must be gone by then.
        EXPECT_EQ(CountIn(base, 160), 0) << "the panels left the source";
        EXPECT_EQ(CountIn(base, 162), 0);
        for (uint32_t i = 0; i < footprints.GetCount(); ++i) {
            OdFootPrint footprint;
            ASSERT_EQ(footprints.Get(i, footprint), 0);
            SCOPED_TRACE(i);
            // Anything but null: the call must clear it.
            OdObject* got = reinterpret_cast<OdObject*>(&footprint);
            // Get overwrites the reference it is given, so it works on a copy and the footprint
            // stays intact for the comparison.
            OdRef where(footprint.oldRef);
            // The error code comes with a usable answer: no object is handed out, but the
            // reference now names the object's new place, and the caller can repeat the read
            // there.
            EXPECT_EQ(Mgr()->Get(got, where, &base, nullptr, nullptr), OdERR_OBJECT_MOVED);
            EXPECT_EQ(got, nullptr);
            EXPECT_TRUE(where == footprint.newRef) << "the reference is replaced by the new one";
            // The new reference reads the moved panel in the target (a route's read would
            // bring its whole graph along).
            if (where.GetClassId().GetClass() != 160) continue;
            // The new reference was written from the source's point of view. Its database number
            // is cleared before the target is asked, since there the object is the database's own.
            OdRef there(where);
            there = static_cast<uint16_t>(0);
            OdObject* moved = nullptr;
            EXPECT_EQ(Target()->Get(moved, there, &other, nullptr, nullptr), 0);
            ASSERT_NE(moved, nullptr);
            EXPECT_EQ(moved->GetBase(), &other);
            auto* panel = static_cast<Panel*>(moved);
            // The graph's panels have heights 1, 2 and 3, so the value 7 applies to the single
            // panel alone.
            if (!c.graph) {
                EXPECT_EQ(panel->height, 7);
            }
            // In the graph, a and b bring the shared panel along when read; the shared panel
            // itself has no next. A panel that came along is detached and released on its own.
            if (Panel* next = panel->next) {
                panel->next = nullptr;
                next->Forget();
            }
            moved->Forget();
        }
    }
}

TEST_F(KernelClassStoreTest, GetOfAFootprintHandsOutTheNewReference) {
    ASSERT_EQ(CreateDatabase(), 0);
    auto* footprint = new OdPersistentFootPrint();
    // A footprint is an object of its own, built by hand here instead of by FootPrint. It must be
    // assigned to the database before it can be stored there.
    ASSERT_EQ(footprint->Assign(&base), 0);
    // No object with id 1234 is created. Get only passes the reference on and does not look up
    // what it points to.
    const OdRef moved(OdObjId(0, 1234), 1, OdClassId(160, 1));
    footprint->newRef = moved;
    ASSERT_EQ(footprint->Store(), 0);
    const OdRef ref = RefOf(footprint);

    // In memory: the footprint keeps its own link count and is not handed out.
    OdObject* got = nullptr;
    OdRef where(ref);
    EXPECT_EQ(Mgr()->Get(got, where, &base, nullptr, nullptr), OdERR_OBJECT_MOVED);
    EXPECT_EQ(got, nullptr);
    EXPECT_TRUE(where == moved);
    // Finding the footprint in memory must not leave an extra link behind: the caller received
    // null and would have nothing to release it with.
    EXPECT_EQ(footprint->GetLinkCount(), 1);
    // Releasing the object makes the next Get take the other path and read the footprint from its
    // record.
    footprint->Forget();

    // From the record.
    OdRef fromRecord(ref);
    EXPECT_EQ(Mgr()->Get(got, fromRecord, &base, nullptr, nullptr), OdERR_OBJECT_MOVED);
    EXPECT_EQ(got, nullptr);
    EXPECT_TRUE(fromRecord == moved);
    OdObject* inMemory = nullptr;
    // Reading the record needs a footprint object for a moment. It must not stay in the manager's
    // map, since nobody was given a pointer to it.
    EXPECT_FALSE(Mgr()->IsInMemory(ref.GetObjId(), inMemory, nullptr))
        << "the footprint object was destroyed";
}

TEST_F(TransferTest, LazyReferencesFollowTheDepthAndTakeTheNewIdentity) {
    struct Case {
        const char* what;
        OdDepthMode depth;
        bool anchored;
        bool moveAnchorFirst;  // the anchor moved earlier in the same operation
        // Counts the whole list, which the anchor's own move shares with the route's: moved
        // beforehand, the anchor gives 1 and the route 1 more, 2 in all.
        uint32_t footprints;   // after the route's transfer
        bool anchorInTarget;
    };
    const Case cases[] = {
        {"deep: the anchor goes along", OdDEEP, true, false, 2, true},
        {"flat: the anchor stays behind", OdFLAT, true, false, 1, false},
        {"an empty reference is written empty", OdDEEP, false, false, 1, false},
        {"moved before: rewritten from the footprint", OdDEEP, true, true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Panel* anchor = StoredPanel(21);
        Route* route = New<Route>();
        route->number = 8;
        ASSERT_EQ(route->lengths.baseAppend(&route->number), 0);
        // Without this line the route keeps an empty reference, so the anchor stays in the source
        // even in a deep transfer because nothing leads to it.
        if (c.anchored) route->anchor = OdOnDemand(anchor, 0);
        ASSERT_EQ(route->Store(), 0);
        OdFootPrintList footprints;
        if (c.moveAnchorFirst) {
            // The route's reference still holds the anchor's old identity at this point. Passing
            // the same list to the route's transfer is what lets the old identity be found there
            // and replaced by the new one.
            ASSERT_EQ(Target()->Transfer(anchor, OdFLAT, &footprints, 0, nullptr, nullptr), 0);
        }
        ASSERT_EQ(Target()->Transfer(route, c.depth, &footprints, 0, nullptr, nullptr), 0);
        EXPECT_EQ(footprints.GetCount(), c.footprints);
        EXPECT_EQ(anchor->GetBase(), c.anchorInTarget ? &other : &base);
        const OdRef routeRef = RefOf(route);
        // Taken after the transfers, so it is the anchor's current identity: the new one if it
        // went to the target, the old one if it stayed. Both branches below can therefore compare
        // against it.
        const OdRef anchorRef = RefOf(anchor);
        route->Forget();

        // The route's record in the target.
        OdObject* got = nullptr;
        OdRef where(routeRef);
        where = static_cast<uint16_t>(0);
        ASSERT_EQ(Target()->Get(got, where, &other, nullptr, nullptr), 0);
        auto* loaded = static_cast<Route*>(got);
        EXPECT_EQ(loaded->number, 8);
        EXPECT_EQ(loaded->lengths.GetNum(), 1u);
        const OdRef written = loaded->anchor.GetRef();
        if (!c.anchored) {
            // An id with low part 0 is how an empty reference shows up after loading.
            EXPECT_EQ(written.GetObjId().GetLow(), 0u);
        } else if (c.anchorInTarget) {
            EXPECT_EQ(written.GetObjId(), anchorRef.GetObjId());
            EXPECT_EQ(written.GetDatabase(), 0) << "the target's own object";
        } else {
            EXPECT_EQ(written.GetObjId(), anchorRef.GetObjId());
            EXPECT_NE(written.GetDatabase(), 0) << "an object of the source, named as such";
        }
        loaded->Forget();
        anchor->Forget();
    }
}

TEST_F(TransferTest, ACheckOutIsGivenUpWhenTheTransferFailsAfterIt) {
    OdMetaPersClass* panelClass = PersClassOf(OdClassId(160, 1));
    ASSERT_NE(panelClass, nullptr);
    auto* source = new ScriptedBucket(panelClass, &base);
    // A bucket is registered on both sides because the steps are split: the source's bucket is
    // asked for the check-out, the target's bucket is asked to store the record.
    ASSERT_EQ(Mgr()->RegisterBucket(OdClassId(160, 1), source), 0);
    auto* target = new ScriptedBucket(panelClass, &other);
    ASSERT_EQ(Target()->RegisterBucket(OdClassId(160, 1), target), 0);
    struct Case {
        const char* what;
        int checkOutResult;
        int storeResult;
        int expected;
        int unchecked;
        bool inTarget;
    };
    const Case cases[] = {
        {"checked out and written", 0, 0, 0, 0, true},
        // The object stays where the failed step left it.
        {"the target refuses the record", 0, OdERR_LOCK_REFUSED, OdERR_LOCK_REFUSED, 1, true},
        {"the check-out is refused", -2412, 0, -2412, 0, false},
    };
    unsigned short lockMode = OdLOCK_WRITE;
    OdCheckOutSpec checkOut(OdDateTime(), OdString("station"), OdString("ann"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        source->checkOutResult = c.checkOutResult;
        // The same two buckets serve all cases, so the counts of the previous case have to be
        // cleared.
        source->checkOuts = source->persistentRequests = source->unchecked = 0;
        target->storeResult = c.storeResult;
        Panel* panel = New<Panel>();
        OdFootPrintList footprints;
        EXPECT_EQ(Target()->Transfer(panel, OdFLAT, &footprints, 0x0010, &lockMode, &checkOut),
                  c.expected);
        EXPECT_EQ(source->checkOuts, 1);
        EXPECT_EQ(source->persistentRequests, 1) << "a persistent lock request";
        // Giving up is expected in the middle case alone. After a success the check-out is kept,
        // and after a refused check-out there is none to give up.
        EXPECT_EQ(source->unchecked, c.unchecked);
        // Compares two truth values, so one line covers both outcomes. When the target refuses the
        // record, the panel already belongs to the target although the transfer failed.
        EXPECT_EQ(panel->GetBase() == &other, c.inTarget);
        panel->Forget();
    }
    source->checkOuts = 0;
    Panel* panel = New<Panel>();
    // The lock mode is given and the check-out data is null. The missing data alone stops the
    // call, and the source's bucket is not asked.
    EXPECT_EQ(Target()->Transfer(panel, OdFLAT, nullptr, 0x0010, &lockMode, nullptr),
              OdERR_ILLEGAL_CALL);
    EXPECT_EQ(source->checkOuts, 0) << "nothing is checked out without the check-out data";
    panel->Forget();
}

namespace {

// The lowest bit of kCopyKeepingIdentity, here without the copy bits, so the object itself moves.
constexpr unsigned short kKeepIdentity = 0x0001;
// Has the same value as kReportSkipped; a transfer given 0x0020 gets both effects.
constexpr unsigned short kCheckIn = 0x0020;

// Ids below the target's first user object id were taken over from elsewhere: 0x0001 alone keeps
// such an identity, and a check-in skips such an object unless the target holds its check-out.
TEST_F(TransferTest, TheTargetsFirstUserObjectIdDecidesIdentityAndCheckIn) {
    struct Case {
        const char* what;
        unsigned short flags;
        bool belowFirstUserId;
        int result;
        bool sameIdentity;
        int storedInTarget;
    };
    const Case cases[] = {
        {"move keeping identity, id below", kKeepIdentity, true, 0, true, 1},
        {"move keeping identity, id not below", kKeepIdentity, false, 0, false, 1},
        {"check-in, id below, no check-out", kKeepIdentity | kCheckIn, true, kSkipped, true, 0},
        {"check-in, id not below", kKeepIdentity | kCheckIn, false, 0, false, 1},
    };
    uint32_t round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        // The source's panel gets an id far above the target's ids so far; the target's user
        // objects begin above it, or well below it.
        OdObjId sourceIds(0, 5000 * round);
        // The start value grows with the round (5000, 10000, 15000, 20000), so the ids of one
        // round stay clear of those used before.
        ASSERT_EQ(base.SetNextSurr(&sourceIds), 0);
        Panel* panel = StoredPanel(5);
        const OdObjId id = panel->GetObjId();
        // In round 1 the target's user ids begin 1000 above the panel's id, so the id lies below
        // them. In round 2 they begin at 200 while the panel's id comes from the range starting at
        // 10000, so it does not.
        OdObjId first(0, c.belowFirstUserId ? id.GetLow() + 1000 : 100 * round);
        ASSERT_EQ(other.SetNextSurr(&first), 0);
        // Panels moved in earlier rounds stay in the target, so each case compares the difference
        // and not the total.
        const int before = CountIn(other, 160);
        OdFootPrintList footprints;
        EXPECT_EQ(Target()->Transfer(panel, OdFLAT, &footprints, c.flags, nullptr, nullptr),
                  c.result);
        EXPECT_EQ(panel->GetBase(), c.result == 0 ? &other : &base);
        EXPECT_EQ(panel->GetObjId() == id, c.sameIdentity);
        EXPECT_EQ(CountIn(other, 160) - before, c.storedInTarget);
        panel->Forget();
    }
}

// A check-in that keeps the identity of an object the target holds: when the target's cache
// holds the object's record, the record is read again before the object is written over it.
TEST_F(TransferTest, ACheckInOverACachedRecordReadsItAgainAndWritesOverIt) {
    Panel* panel = StoredPanel(9);
    const OdRef ref = RefOf(panel);
    OdFootPrintList first;
    ASSERT_EQ(Target()->Transfer(panel, OdFLAT, &first, kCopyKeepingIdentity, nullptr, nullptr),
              0);
    // The target's cache holds the record's image, and nothing else of the object is known
    // there.
    OdBucket* bucket = nullptr;
    ASSERT_EQ(Target()->GetBucket(OdClassId(160, 1), bucket, 1), 0);
    OdPersClassBuffer held(Target()->GetBuffers(), 0, other.GetTypeMgr());
    OdRef local(ref);
    local = static_cast<uint16_t>(0);
    // Reading into a plain buffer brings the record into the target's cache without creating a
    // Panel object there.
    ASSERT_EQ(bucket->Get(&held, local, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, nullptr,
                          nullptr, nullptr, 0),
              0);
    OdObjMgr* objects = other.GetAdmin()->GetLockManager();
    // The read above registered this transaction as a client of the object. That is undone so the
    // object manager has no descriptor left for it, which the search below confirms by a result
    // other than 0.
    ASSERT_EQ(objects->UnregisterClient(local, objects->CurrentTransaction(), 0), 0);
    OdObjDesc* desc = nullptr;
    ASSERT_NE(objects->SearchInfo(local, desc), 0) << "no descriptor of the object in the target";

    panel->height = 10;
    OdFootPrintList second;
    // The flags come to 0x01A1, which lacks 0x0008, so finding the id in the target does not lead
    // to a skip.
    EXPECT_EQ(Target()->Transfer(panel, OdFLAT, &second, kCopyKeepingIdentity | kCheckIn,
                                 nullptr, nullptr),
              0);
    // Still 1 record, as the check-in replaced the existing one; the height 10 instead of 9 shows
    // that the new values were written.
    EXPECT_EQ(CountIn(other, 160), 1);
    EXPECT_EQ(HeightIn(other, ref), 10) << "written over the record under its identity";
    panel->Forget();
}

}  // namespace
