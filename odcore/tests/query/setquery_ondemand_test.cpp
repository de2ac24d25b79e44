// Queries over sets of lazy references to stored panels: the references are tested in the
// panels' bucket and the matches are appended to a result set or replace the set's members.

#include <odcore/odlockspec.h>
#include <odcore/odondset.h>
#include <odcore/odquery.h>

#include <odtypes/odidxbounds.h>

#include "setquerytest.h"

#include <memory>
#include <new>
#include <vector>

namespace {

const OdClassId kPanel(160, 1);
constexpr uint16_t kHeight = 0;

const OdClassId kLazyPanelSet(166, 1);

class OnDemandQueryTest : public ObjectStoreTest {
protected:
    void SetUp() override {
        ObjectStoreTest::SetUp();
        ASSERT_EQ(CreateDatabase(), 0);
        // The handle can be looked up because ClassList adds the set's type to the fixture's
        // classes.
        ASSERT_EQ(dict->GetHandleByVersion(setHandle, kLazyPanelSet), 0);
        ASSERT_NE(setHandle, nullptr);
    }
    // The fixture's classes and a list set of lazy references to panels.
    OdMetaTypeFactory* const* ClassList() override {
        int n = 0;
        for (OdMetaTypeFactory* const* f = classes.List(); *f; ++f) factories[n++] = *f;
        factories[n++] = &lazyPanelSet;
        factories[n] = nullptr;
        return factories;
    }
    OdRef StoredPanel(int32_t height) { return setquerytest::StoredPanelRef(base, height); }
    // A set of lazy references to the panels of the refs, in that order.
    std::unique_ptr<OdOnDemandSet> LazySet(const std::vector<OdRef>& refs) {
        auto set = std::make_unique<OdOnDemandSet>(OdLSET, &base, 0);
        set->SetMetaTypeHandles(setHandle, nullptr);
        for (const OdRef& ref : refs) {
            // AppendElement yields raw memory inside the set, so the lazy reference is constructed
            // in place with placement new. The panel itself is not touched, which lets a test list
            // a null reference or a deleted object.
            void* slot = set->GetRep()->AppendElement();
            EXPECT_NE(slot, nullptr);
            if (slot) new (slot) OdOnDemand(ref, &base);
        }
        return set;
    }
    // Reads the references from the slots in set order, as LazySet built them. Comparing
    // identities shows which members are left without going through the panels' heights.
    static std::vector<OdRef> RefsOf(OdOnDemandSet& set) {
        std::vector<OdRef> out;
        for (uint32_t i = 0; i < set.GetRep()->GetNum(); ++i)
            out.push_back(static_cast<OdOnDemand*>(set.GetRep()->Element(i))->GetRef());
        return out;
    }
    // For result sets, which hold the panels themselves and not lazy references.
    static std::vector<int32_t> Heights(OdObjectSet& set) {
        return setquerytest::MemberValues(set, &Panel::height);
    }
    // Describes a list set whose elements are lazy references to panels, held directly in the set.
    // Its class id is the one SetUp looks up.
    OdMetaSetFactory lazyPanelSet{kLazyPanelSet, OdLSET, OdDIRECT, OdFACTORY_ONDEMAND,
                                  OdString("Panel"), OdString("PanelOnDemandLSet")};
    OdMetaTypeFactory* factories[16] = {};
    OdMetaTypeHandle* setHandle = nullptr;

    std::unique_ptr<OdQuery> Higher(int32_t value) {
        auto q = std::make_unique<OdQuery>(&base, OdQUERY_PREFIX);
        EXPECT_EQ(q->PutMember(kPanel, kHeight, OdT_LONG, 1, &value, OdCMPOP_GREATER, 1, 0), 0);
        return q;
    }
};

TEST_F(OnDemandQueryTest, MatchesJoinAResultSetOrReplaceTheSet) {
    const OdRef low = StoredPanel(3);
    const OdRef high = StoredPanel(9);
    const OdRef higher = StoredPanel(12);
    const OdRef nullRef(OdObjId(0, 0), 0, kPanel);

    auto q = Higher(5);
    // The null reference stands between two matches: it is skipped without a warning, as the query
    // returns 0, and 12 behind it is still found.
    auto set = LazySet({low, high, nullRef, higher});
    ASSERT_NE(set, nullptr);
    OdGenObjectSet result(&kPanel, &kPanel, OdINDIRECT, OdLSET, &base, 0);
    EXPECT_EQ(set->Query(q.get(), &result, nullptr, nullptr), 0);
    EXPECT_EQ(Heights(result), (std::vector<int32_t>{9, 12}));
    EXPECT_EQ(RefsOf(*set).size(), 4u) << "the queried set stays";

    // The query into a result set had to come first, since this one replaces the members of the
    // set: four references become the two for 9 and 12, in their old order.
    EXPECT_EQ(set->Query(q.get(), nullptr, nullptr, nullptr), 0);
    const std::vector<OdRef> left = RefsOf(*set);
    ASSERT_EQ(left.size(), 2u) << "reduced to the matches";
    EXPECT_TRUE(left[0] == high);
    EXPECT_TRUE(left[1] == higher);
}

TEST_F(OnDemandQueryTest, SortMembersOrderTheMatches) {
    const OdRef twelve = StoredPanel(12);
    const OdRef three = StoredPanel(3);
    const OdRef forty = StoredPanel(40);
    const OdRef seven = StoredPanel(7);
    struct Case {
        const char* what;
        OdSortOp order;
        std::vector<int32_t> expected;
    };
    // The set holds 12, 3, 40 and 7. The limit of 5 drops 3, and since 7 was stored last, neither
    // expected order is the order of the set.
    const Case cases[] = {
        {"ascending", 0, {7, 12, 40}},
        {"descending", 1, {40, 12, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OdQuery q(&base, OdQUERY_PREFIX);
        // In prefix form the operator precedes its operands, here the sort member and the
        // comparison put next.
        ASSERT_EQ(q.SetBoolOp(OdBOOL_AND), 0);
        ASSERT_EQ(q.PutSortMember(kPanel, kHeight, OdT_LONG, 1, c.order, -1, -1, 0), 0);
        const int32_t above = 5;
        ASSERT_EQ(q.PutMember(kPanel, kHeight, OdT_LONG, 1, &above, OdCMPOP_GREATER, 1, 0), 0);
        auto set = LazySet({twelve, three, forty, seven});
        ASSERT_NE(set, nullptr);
        OdGenObjectSet result(&kPanel, &kPanel, OdINDIRECT, OdLSET, &base, 0);
        EXPECT_EQ(set->Query(&q, &result, nullptr, nullptr), 0);
        EXPECT_EQ(Heights(result), c.expected);
    }
}

TEST_F(OnDemandQueryTest, ADeletedObjectIsLeftOutWithAWarning) {
    const OdRef high = StoredPanel(9);
    OdRef gone = StoredPanel(10);
    // Delete gets a reference it may change, so the identity for the list is copied beforehand.
    const OdRef kept = gone;
    ASSERT_EQ(Mgr()->Delete(gone, OdFLAT, &base), 0);
    auto q = Higher(5);
    // The deleted panel comes first, and its height of 10 would have matched. It is missing from
    // the result because it is gone, while the 9 after it is still tested.
    auto set = LazySet({kept, high});
    ASSERT_NE(set, nullptr);
    OdGenObjectSet result(&kPanel, &kPanel, OdINDIRECT, OdLSET, &base, 0);
    EXPECT_EQ(set->Query(q.get(), &result, nullptr, nullptr), 2017);
    EXPECT_EQ(Heights(result), (std::vector<int32_t>{9}));
}

TEST_F(OnDemandQueryTest, AnEmptySetAndASetWithoutDatabase) {
    auto q = Higher(5);
    auto empty = LazySet({});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Query(q.get(), nullptr, nullptr, nullptr), 0);
    // This set is empty too, yet it gives an error where the empty set above gives 0: the database
    // is checked before the number of members.
    OdOnDemandSet loose(OdLSET, nullptr, 0);
    EXPECT_EQ(loose.Query(q.get(), nullptr, nullptr, nullptr), OdERR_NOT_ASSIGNED);
}

}  // namespace
