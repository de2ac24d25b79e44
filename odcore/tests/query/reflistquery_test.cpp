// Reference-list queries on stored panels: the bucket's test of a list in mark mode and without,
// null references, progress and its break, and the driver of a sub-query's list over two
// databases, with a panel that moved from one to the other.

#include <odcore/odexceptmgr.h>
#include <odcore/odfootprint.h>
#include <odcore/odlockspec.h>
#include <odcore/odqlist.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>

#include "../storage/kernelclassestest.h"
#include "setquerytest.h"

#include <memory>
#include <vector>

namespace {

const OdClassId kPanel(160, 1);
const OdClassId kRoute(162, 1);
// Positions of the members in their classes, as PutMember and PutSubQuery take them: height is
// member 0 of a panel, anchor member 1 of a route.
constexpr uint16_t kHeight = 0;
constexpr uint16_t kAnchor = 1;
constexpr uint8_t kMatched = OdQRef::MATCHED;
constexpr uint8_t kNotMatched = OdQRef::NOT_MATCHED;
constexpr uint8_t kMoved = OdQRef::MOVED;

// Records the progress values the database reports and breaks off at one of them.
class ProgressRecorder : public OdCallback {
public:
    // The value is recorded before it is compared, so the report that breaks off is in the list
    // too: with breakAt 15 the values end as {10, 15}. A non-zero answer makes the query stop with
    // OdERR_USER_BREAK.
    int Pending(int value) {
        values.push_back(value);
        return value == breakAt ? 1 : 0;
    }
    std::vector<int> values;
    // The default of -1 equals none of the values reported in these tests, so the query runs to
    // its end.
    int breakAt = -1;
};

class RefListQueryTest : public KernelClassStoreTest {
protected:
    void SetUp() override {
        KernelClassStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
    }
    // Only some tests open the second database, hence the check of its state. It works on the
    // dictionary of the fixture, so it is closed before the base class tears down.
    void TearDown() override {
        if (other.GetState() == OdOPENED) other.Close();
        KernelClassStoreTest::TearDown();
    }
    OdRef StoredPanel(int32_t height) { return setquerytest::StoredPanelRef(base, height); }
    // The cast gives null for a bucket that is not local. The tests call QRefQuery on the result
    // directly, so they depend on panels having a local bucket in the database.
    OdLocalBucket* PanelBucket(OdBase& database) {
        OdBucket* bucket = nullptr;
        EXPECT_EQ(database.GetMgr()->GetBucket(kPanel, bucket, 1), 0);
        return dynamic_cast<OdLocalBucket*>(bucket);
    }
    // Positions start at 100 so that they cannot be mistaken for indexes: if entries 0 and 2 of
    // four are dropped, the rest still read 101 and 103. A failing ASSERT leaves only this
    // function, and the calling test goes on with a shorter list.
    static void Fill(OdQRefList& list, const std::vector<OdRef>& refs) {
        for (uint32_t i = 0; i < refs.size(); ++i) {
            OdQRef q;
            q.ref = refs[i];
            q.position = 100 + i;
            ASSERT_EQ(list.Append(q), 0);
        }
    }
    static std::vector<uint8_t> Marks(OdQRefList& list) {
        std::vector<uint8_t> marks;
        for (uint32_t i = 0; i < list.GetCount(); ++i) {
            OdQRef q;
            EXPECT_EQ(list.Get(q, static_cast<long>(i), OdSTART), 0);
            marks.push_back(q.mark);
        }
        return marks;
    }
    // Height above the value, as a query of panels.
    std::unique_ptr<OdQuery> Higher(int32_t value) {
        auto q = std::make_unique<OdQuery>(&base, OdQUERY_PREFIX);
        EXPECT_EQ(q->PutMember(kPanel, kHeight, OdT_LONG, 1, &value, OdCMPOP_GREATER, 1, 0), 0);
        return q;
    }
    // Opens a second database "other" on the same dictionary.
    void OpenOther() {
        // Both databases share one dictionary, so kPanel names the same class in each. MovedPanel
        // transfers into this database and needs it open, so a test calls OpenOther first.
        ASSERT_EQ(CreateDatabaseWithOwnHandle("other"), 0);
        ASSERT_EQ(other.Connect(OdString("")), 0);
        ASSERT_EQ(other.Open(OdString("other"), 0, dict, 0), 0);
    }
    // Moves a stored panel to the other database and leaves its footprint here: its old ref.
    OdRef MovedPanel(int32_t height, OdRef* newRef = nullptr) {
        Panel* p = New<Panel>();
        p->height = height;
        EXPECT_EQ(p->Store(), 0);
        // The old reference is read before the transfer, because the panel gets a new one in the
        // other database. The old one is what the callers put into their lists.
        const OdRef old = RefOf(p);
        OdFootPrintList footprints;
        // Transfer records the panel's move in the footprint list. Writing that list to this
        // database below is what lets a query find the new place from the old reference.
        EXPECT_EQ(other.GetMgr()->Transfer(p, OdFLAT, &footprints, 0, nullptr, nullptr), 0);
        p->Forget();
        EXPECT_EQ(Mgr()->FootPrint(&footprints), 0);
        if (newRef) {
            OdFootPrint footprint;
            // One panel was transferred, so entry 0 of the list is its footprint.
            EXPECT_EQ(footprints.Get(0u, footprint), 0);
            *newRef = footprint.newRef;
        }
        return old;
    }

    OdBase other;
};

TEST_F(RefListQueryTest, MarkModeKeepsEveryReferenceAndMarksIt) {
    // The object id is zero but the class is that of the panels, so the entry is null by its
    // identity alone.
    const OdRef nullRef(OdObjId(0, 0), 0, kPanel);
    const std::vector<OdRef> refs = {StoredPanel(3), StoredPanel(9), nullRef, StoredPanel(12)};
    struct Case {
        const char* what;
        unsigned short markMode;
        int expected;
        std::vector<uint8_t> marks;      // of the list afterwards
        std::vector<uint32_t> positions; // of the list afterwards
    };
    // The query is "height above 5" over 3, 9, null and 12. Mark mode keeps all four entries and
    // writes the outcome into them; without it the entries at 100 and 102 are removed and the two
    // matches stay with mark 0. The null reference causes the warning 2017 either way.
    const Case cases[] = {
        {"mark mode", 1, 2017, {kNotMatched, kMatched, kNotMatched, kMatched}, {100, 101, 102, 103}},
        {"no mark mode", 0, 2017, {0, 0}, {101, 103}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdQRefList list;
        Fill(list, refs);
        auto q = Higher(5);
        EXPECT_EQ(PanelBucket(base)->QRefQuery(&list, kPanel, q.get(), nullptr, nullptr, nullptr,
                                               c.markMode, 0, 50),
                  c.expected);
        EXPECT_EQ(Marks(list), c.marks);
        std::vector<uint32_t> positions;
        for (uint32_t i = 0; i < list.GetCount(); ++i) {
            OdQRef r;
            ASSERT_EQ(list.Get(r, static_cast<long>(i), OdSTART), 0);
            positions.push_back(r.position);
        }
        EXPECT_EQ(positions, c.positions) << "the order is kept";
        // The references all name this database, so the query has no reason to flag the list as
        // foreign.
        EXPECT_EQ(list.flags & OdQRefList::FOREIGN, 0);
    }
}

TEST_F(RefListQueryTest, DamagedReferencesAreMarkedNotMatchedWithAWarning) {
    const OdRef good = StoredPanel(9);
    struct Case {
        const char* what;
        OdRef ref;
        int warning;
    };
    // Each case spoils one part of an otherwise good reference: the object id, the class id
    // (twice) or the database number. An unknown database has its own warning, 2201; the others
    // give 2017.
    const Case cases[] = {
        {"never stored", OdRef(OdObjId(0, 987654), 0, kPanel), 2017},
        {"a class nobody knows", OdRef(good.GetObjId(), 0, OdClassId(999, 1)), 2017},
        {"the identity of another class", OdRef(good.GetObjId(), 0, kRoute), 2017},
        {"a database this one does not know", OdRef(good.GetObjId(), 7, kPanel), 2201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdQRefList list;
        // The damaged reference comes first, so the mark of the second entry shows that the query
        // went on after the warning.
        Fill(list, {c.ref, good});
        auto q = Higher(5);
        EXPECT_EQ(PanelBucket(base)->QRefQuery(&list, kPanel, q.get(), nullptr, nullptr, nullptr,
                                               1, 0, 50),
                  c.warning);
        EXPECT_EQ(Marks(list), (std::vector<uint8_t>{kNotMatched, kMatched}))
            << "the good reference after it is still tested";
    }
}

TEST_F(RefListQueryTest, ProgressRisesFromTheStartAndStopsBeforeTheEnd) {
    OdExcMgr* manager = base.GetExcMgr();
    ASSERT_NE(manager, nullptr);
    const std::vector<OdRef> refs = {StoredPanel(3), StoredPanel(9), StoredPanel(12),
                                     StoredPanel(1)};
    struct Case {
        const char* what;
        int breakAt;
        int expected;
        std::vector<int> values;
        std::vector<uint8_t> marks;
    };
    // The last two arguments of QRefQuery, 10 and 30, bound the progress. Four entries give steps
    // of (30 - 10) / 4 = 5, and each report precedes the test of its entry: 10, 15, 20, 25, while
    // 30 is not reported. A break at 15 therefore comes after the first entry is marked and before
    // the second is tested.
    const Case cases[] = {
        {"to the end", -1, 0, {10, 15, 20, 25}, {kNotMatched, kMatched, kMatched, kNotMatched}},
        {"a break at the second report", 15, OdERR_USER_BREAK, {10, 15}, {kNotMatched, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgressRecorder recorder;
        recorder.breakAt = c.breakAt;
        // A pointer to a member of the derived class does not convert to one of the base class by
        // itself, so the cast is required. It is valid because the object passed along is a
        // ProgressRecorder.
        manager->SetActionPending(&recorder,
                                  static_cast<OdCallbackValueMember>(&ProgressRecorder::Pending));
        OdQRefList list;
        Fill(list, refs);
        auto q = Higher(5);
        EXPECT_EQ(PanelBucket(base)->QRefQuery(&list, kPanel, q.get(), nullptr, nullptr, nullptr,
                                               1, 10, 30),
                  c.expected);
        // The recorder dies at the end of this pass, so the manager must let go of its address
        // first.
        manager->SetActionPending(nullptr, static_cast<OdCallbackValueMember>(nullptr));
        EXPECT_EQ(recorder.values, c.values);
        EXPECT_EQ(Marks(list), c.marks) << "references marked before the break keep their marks";
    }
}

TEST_F(RefListQueryTest, AMovedObjectIsMarkedAndCarriesItsNewReference) {
    OpenOther();
    const OdRef stays = StoredPanel(9);
    OdRef newRef;
    const OdRef moved = MovedPanel(8, &newRef);
    OdQRefList list;
    Fill(list, {stays, moved});
    auto q = Higher(5);
    // The bucket does not decide on the moved panel: its height of 8 is above 5, yet the mark is
    // kMoved without kMatched. Testing it in the other database is the work of the driver,
    // _QueryRefList.
    EXPECT_EQ(PanelBucket(base)->QRefQuery(&list, kPanel, q.get(), nullptr, nullptr, nullptr, 1,
                                           0, 50),
              0);
    ASSERT_EQ(list.GetCount(), 2u) << "mark mode keeps the count";
    EXPECT_EQ(Marks(list), (std::vector<uint8_t>{kMatched, kMoved}));
    OdQRef second;
    ASSERT_EQ(list.Get(second, 1, OdSTART), 0);
    // Only the object ids are compared here; the database number is checked separately because it
    // depends on which database does the numbering, 0 being the own one.
    EXPECT_EQ(second.ref.GetObjId(), newRef.GetObjId());
    EXPECT_NE(second.ref.GetDatabase(), 0) << "numbered as this database numbers the other";
    // The list held only references of this database at first. The flag is set because the query
    // replaced one of them by a reference into the other database.
    EXPECT_NE(list.flags & OdQRefList::FOREIGN, 0);
}

// The driver of a sub-query's list: the owner is the sub-query element of "anchor higher than".
class RefListDriverTest : public RefListQueryTest {
protected:
    void SetUp() override {
        RefListQueryTest::SetUp();
        OdMetaType* desc = nullptr;
        ASSERT_EQ(dict->GetDescByVersion(desc, kRoute), 0);
        OdMetaClass* route = desc ? desc->AsMetaClass() : nullptr;
        ASSERT_NE(route, nullptr);
        int32_t height = 5;
        // The sub-query gets its condition, height above 5, before it is put into the outer query.
        // The heights in the tests below are chosen around this 5.
        ASSERT_EQ(sub.PutMember(kPanel, kHeight, OdT_LONG, 1, &height, OdCMPOP_GREATER, 1, 0), 0);
        ASSERT_EQ(q.PutSubQuery(kRoute, kAnchor, &sub, 1, 0, &kPanel), 0);
        OdQTElem* root = nullptr;
        uint16_t sorts = 0;
        OdQTContext context{&base, route};
        ASSERT_EQ(BuildSubTree(context, &q, 0, &sorts, root, nullptr), 0);
        // The tree takes over the root at once, so it is freed even if an assertion after this
        // line ends the set-up.
        tree.reset(root);
        // The query consists of the sub-query alone, so its element is the root itself.
        owner = root ? root->AsSubClassElem() : nullptr;
        ASSERT_NE(owner, nullptr);
        // The set stays empty; the tests use it for its database and to call _QueryRefList.
        set = std::make_unique<OdGenObjectSet>(&kRoute, &kRoute, OdINDIRECT, OdLSET, &base, 0);
    }
    // The set and the tree refer to the database, so they go while it is still open and not with
    // the fixture's destructor.
    void TearDown() override {
        set.reset();
        tree.reset();
        RefListQueryTest::TearDown();
    }

    OdQuery q{&base, OdQUERY_PREFIX};
    OdQuery sub{&base, OdQUERY_PREFIX};
    std::unique_ptr<OdQTElem> tree;
    // Points into the tree and is valid as long as the tree is; it is not deleted on its own.
    OdSubClassElem* owner = nullptr;
    std::unique_ptr<OdGenObjectSet> set;
};

TEST_F(RefListDriverTest, OneDatabaseIsQueriedInPlace) {
    OdQRefList list;
    Fill(list, {StoredPanel(3), StoredPanel(9), OdRef(OdObjId(0, 0), 0, kPanel)});
    // The driver takes the sub-query to test from the list's owner, so it must be set before the
    // call.
    list.owner = owner;
    EXPECT_EQ(set->_QueryRefList(&list, 0, 1), 2017);
    EXPECT_EQ(Marks(list), (std::vector<uint8_t>{kNotMatched, kMatched, kNotMatched}));
    OdQRef first;
    ASSERT_EQ(list.Get(first, 0, OdSTART), 0);
    EXPECT_EQ(first.position, 100u) << "positions stay";
}

TEST_F(RefListDriverTest, MarksOfOtherDatabasesComeBackToTheCallersEntries) {
    OpenOther();
    // In the other database: a high panel named through the directory, and a panel that moved
    // there from here (high or low).
    Panel* there = new Panel();
    // The panel is assigned to the other database before Store, so it is stored there and not in
    // the fixture's own database.
    ASSERT_EQ(there->Assign(&other), 0);
    there->height = 20;
    ASSERT_EQ(there->Store(), 0);
    OdRef foreign = RefOf(there);
    there->Forget();
    int16_t otherId = 0;
    ASSERT_EQ(base.GetDatabaseId(&other, otherId, 1), 0);
    ASSERT_GT(otherId, 0);
    // The reference came from the other database's own view. Assigning the number sets its
    // database part to the one by which this database knows the other, since this database
    // evaluates the list.
    foreign = static_cast<uint16_t>(otherId);

    struct Case {
        const char* what;
        int32_t movedHeight;
        unsigned short keep;
        std::vector<uint8_t> marks;
    };
    // With the limit of 5, panel 1 fails, the moved panel passes at 8 and fails at 2, and the
    // foreign one passes at 20. kMoved is added to the outcome and does not replace it. When
    // entries are not kept, the failing one is dropped and the matches still carry their marks.
    const Case cases[] = {
        {"moved high, kept", 8, 1, {kNotMatched, kMatched | kMoved, kMatched}},
        {"moved low, kept", 2, 1, {kNotMatched, kNotMatched | kMoved, kMatched}},
        {"moved high, not kept", 8, 0, {kMatched | kMoved, kMatched}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdQRefList list;
        Fill(list, {StoredPanel(1), MovedPanel(c.movedHeight), foreign});
        // The foreign panel alone causes the flag; the old reference of the moved one still names
        // this database.
        ASSERT_NE(list.flags & OdQRefList::FOREIGN, 0);
        list.owner = owner;
        EXPECT_EQ(set->_QueryRefList(&list, 0, c.keep), 0);
        EXPECT_EQ(Marks(list), c.marks);
    }
}

TEST_F(RefListDriverTest, AMovedObjectOfTheCallersOwnDatabaseIsTestedWhereItLivesNow) {
    OpenOther();
    OdQRefList list;
    Fill(list, {StoredPanel(9), MovedPanel(7), MovedPanel(1)});
    // The flag is clear before the query because the old references look local. The driver learns
    // of the moves only from the bucket and then has the heights 7 and 1 tested in the other
    // database.
    ASSERT_EQ(list.flags & OdQRefList::FOREIGN, 0);
    list.owner = owner;
    EXPECT_EQ(set->_QueryRefList(&list, 0, 1), 0);
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(Marks(list), (std::vector<uint8_t>{kMatched, kMatched | kMoved, kNotMatched | kMoved}));
}

TEST_F(RefListDriverTest, ADatabaseThatIsNotOpenLeavesItsReferencesUnmatched) {
    OdQRefList list;
    // This test opens no second database, so the number 12 leads nowhere. The local entry is
    // decided all the same, and the call returns the warning 2201.
    Fill(list, {StoredPanel(9), OdRef(OdObjId(3, 77), 12, kPanel)});
    list.owner = owner;
    EXPECT_EQ(set->_QueryRefList(&list, 0, 1), 2201);
    EXPECT_EQ(Marks(list), (std::vector<uint8_t>{kMatched, kNotMatched}));
}

TEST_F(RefListDriverTest, AListWithoutSubQueryOwnerIsRefused) {
    OdQRefList list;
    Fill(list, {StoredPanel(9)});
    EXPECT_EQ(set->_QueryRefList(&list, 0, 1), OdERR_ILLEGAL_PARAM);
    // The mark is still 0, neither matched nor unmatched, so the refusal came before any entry was
    // tested.
    EXPECT_EQ(Marks(list), (std::vector<uint8_t>{0}));
}

}  // namespace
