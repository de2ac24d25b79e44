// Index binding of member elements on a real database with the B+-tree index service: which
// comparisons adopt an index path, their weights from the index's entries, key bounds, plan
// nodes, sort members, sub-queries without index and full-text conditions.
#include <odcore/odqtbounds.h>

#include <memory>

#include "indexbindtest.h"

namespace {

using indexbind::kA;
using indexbind::kC;
using indexbind::kGauge;
using indexbind::kLabel;

// Binds single query elements, and in one test a whole tree through the optimizer, against a
// database whose indexes each test sets up first. Tree builds an element from a small query, Bind
// looks for an index path and sets the element's weight, and a plan, when one is given, collects
// the nodes. AddIndexBounds then hands the key ranges of bound elements to an OdIdxTrees. Where a
// local element and a local plan are used together, the element is reset by hand at the end: the
// plan is declared later, so it would otherwise be destroyed first.
TEST_F(IndexBindTest, OnlyComparisonsThatAnIndexCanAnswerAreBound) {
    StoreSpans(3);
    AddSingle(1, kA);
    Fill(1, 10, [&](int i) { return LongKey(i); });
    struct Case {
        const char* name;
        bool negate;
        uint16_t op;
        uint32_t count;
        uint16_t countOp;
        bool bound;
        bool lower;
        bool upper;
    };
    // "count >= 1", "count > 0" and "count <> 0" all hold as soon as one item matches, so a single
    // index hit decides them. "count == 0" holds just where there is no hit, and an index lookup
    // cannot list such objects; the negated rows stay unbound as well.
    const Case cases[] = {
        {"a == 5", false, 1, 1, 0, true, true, true},
        {"a < 5", false, 2, 1, 0, true, false, true},
        {"a >= 5", false, 5, 1, 0, true, true, false},
        {"a != 5 (operation 6)", false, 6, 1, 0, false, false, false},
        {"NOT (a == 5)", true, 1, 1, 0, false, false, false},
        {"NOT (count >= 1 of a == 5)", true, 1, 1, 0x5, false, false, false},
        {"count >= 1", false, 1, 1, 0x5, true, true, true},
        {"count > 0", false, 1, 0, 0x4, true, true, true},
        {"count <> 0", false, 1, 0, 0x6, true, true, true},
        {"count == 0 (over all items)", false, 1, 0, 0x1, false, false, false},
        {"count == 2 (over all items)", false, 1, 2, 0x1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<OdQTElem> root(Tree([&](OdQuery& q) {
            if (c.negate) {
                ASSERT_EQ(q.SetBoolOp(OdBOOL_NOT), 0);
            }
            Long(q, kA, 5, c.op, c.count, c.countOp);
        }));
        ASSERT_NE(root, nullptr);
        OdTypeElem* t = root->AsTypeElem();
        ASSERT_NE(t, nullptr);
        OdQPlan plan;
        // Finding no usable index is not an error: Bind returns 0 for the unbound rows too, and
        // the difference shows only in the element and the plan.
        ASSERT_EQ(t->Bind(&base, &plan, 0, nullptr, nullptr), 0);
        EXPECT_EQ(t->IsIndexUsable(), c.bound);
        EXPECT_EQ(t->memberPath != nullptr, c.bound);
        EXPECT_EQ(t->planNode != nullptr, c.bound);
        EXPECT_EQ(plan.nodeCount, c.bound ? 1 : 0);
        // An equality fills both sides, "a < 5" only the upper and "a >= 5" only the lower; a null
        // key means that the range is open on that side.
        EXPECT_EQ(t->bounds.lower != nullptr, c.lower);
        EXPECT_EQ(t->bounds.upper != nullptr, c.upper);
        if (!c.bound) {
            // The 3 comes from the three stored spans, not from the ten index entries, so the two
            // sources of a weight cannot be mixed up here.
            EXPECT_FLOAT_EQ(t->weight, 3.0f) << "the class's object count";
        }
        OdIdxTrees trees(types);
        EXPECT_EQ(t->AddIndexBounds(OdQT_AND, &trees, 0), 0);
        EXPECT_EQ(trees.GetCount(), c.bound ? 1u : 0u);
        // "a < 5" is bound but has no lower key, so the key comparison is left out for it.
        if (c.bound && c.lower) {
            EXPECT_EQ(Bytes(t->bounds.lower, t->bounds.lowerLen), LongKey(5));
            ASSERT_NE(trees.Get(0), nullptr);
            EXPECT_EQ(trees.Get(0)->indexNo, 1);
            OdTreeBounds added;
            ASSERT_EQ(trees.Get(0)->Get(0, added), 0);
            EXPECT_EQ(added.lower, t->bounds.lower) << "the trees borrow the element's keys";
            EXPECT_EQ(added.tree, t);
        }
        // The plan destroys its nodes; the element goes first.
        root.reset();
    }
}

// No span is stored, so the weights can only come from the 100 index entries with keys 0 to 99:
// one key equals 5, the ten keys 90 to 99 are at least 90, and the twenty keys 0 to 19 are below
// 20.
TEST_F(IndexBindTest, TheWeightOfABoundComparisonIsTheIndexEstimate) {
    AddSingle(1, kA);
    Fill(1, 100, [&](int i) { return LongKey(i); });
    struct Case {
        const char* name;
        uint16_t op;
        int32_t value;
        float weight;
    };
    const Case cases[] = {
        {"a == 5 of 0..99", 1, 5, 1.0f},
        {"a >= 90 of 0..99", 5, 90, 10.0f},
        {"a < 20 of 0..99", 2, 20, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<OdQTElem> root(Tree([&](OdQuery& q) { Long(q, kA, c.value, c.op); }));
        OdQPlan plan;
        ASSERT_EQ(root->Bind(&base, &plan, 0, nullptr, nullptr), 0);
        EXPECT_NEAR(root->weight, c.weight, 0.01f);
        ASSERT_NE(root->planNode, nullptr);
        // The estimate stays with the element: for "a < 20" the element weighs 20 while its node
        // weighs 1.
        EXPECT_EQ(root->planNode->weight, 1) << "a plan node of a comparison weighs 1";
        root.reset();
    }
}

// An index that is bound supplies the number to be doubled even when it is empty: 7 entries give
// 14, no index gives 2 * 3 objects = 6, and the empty index on label gives 0 rather than falling
// back to 6.
TEST_F(IndexBindTest, ASortElementWeighsTwiceItsIndexEntriesOrTwiceTheObjects) {
    StoreSpans(3);
    AddSingle(1, kA);
    Fill(1, 7, [&](int i) { return LongKey(i); });
    AddSingle(2, kLabel);
    // Must directly follow the AddSingle for label, because it changes whichever entry was added
    // last.
    entries.back()->SetUseCodeset();
    struct Case {
        const char* name;
        uint16_t position;
        char type;
        float weight;
        bool bound;
        uint16_t collated;
    };
    const Case cases[] = {
        {"sort on a: index of 7 entries", kA, OdT_LONG, 14.0f, true, 0},
        {"sort on c: no index, 3 objects", kC, OdT_LONG, 6.0f, false, 0},
        {"sort on label: empty index with code-set collation", kLabel, OdT_STRING, 0.0f, true,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<OdQTElem> root(Tree([&](OdQuery& q) {
            ASSERT_EQ(q.PutSortMember(span, c.position, c.type, 1, 0, -1, -1, 0), 0);
        }));
        OdSortElem* s = root->AsSortElem();
        ASSERT_NE(s, nullptr);
        OdQPlan plan;
        ASSERT_EQ(s->Bind(&base, &plan, 0, nullptr, nullptr), 0);
        EXPECT_FLOAT_EQ(s->weight, c.weight);
        EXPECT_EQ(s->IsIndexUsable(), c.bound);
        // Only the lowest bit is compared, so other sort flags do not disturb the check.
        EXPECT_EQ(s->sortFlags & 1, c.collated);
        root.reset();
    }
    // Without plan only the object count counts, doubled as well.
    std::unique_ptr<OdQTElem> root(Tree([&](OdQuery& q) { Sort(q, kA); }));
    ASSERT_EQ(root->Bind(&base, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_FLOAT_EQ(root->weight, 6.0f);
    // The index on a is still there and was used above with a plan; without one the same sort
    // stays unbound.
    EXPECT_FALSE(root->IsIndexUsable());
}

// There are 50 spans but only 4 gauges, so the expected 500 shows which class is counted: 10 * 50
// for the outer class, where the class of the sub-query would give 40.
TEST_F(IndexBindTest, AnUnboundSubQueryWeighsTenTimesTheObjectsOfItsClass) {
    StoreSpans(50);
    for (int i = 0; i < 4; ++i) {
        auto* gauge = new Gauge();
        ASSERT_EQ(gauge->Assign(&base), 0);
        ASSERT_EQ(gauge->Store(), 0);
        gauge->Forget();
    }
    OdQuery sub(&base, OdQUERY_PREFIX);
    int32_t reading = 1;
    ASSERT_EQ(sub.PutMember(OdClassId(181, 1), 0, OdT_LONG, 1, &reading, 1, 1, 0), 0);
    const OdClassId gaugeClass(181, 1);
    std::unique_ptr<OdQTElem> root(Tree([&](OdQuery& q) {
        ASSERT_EQ(q.PutSubQuery(span, kGauge, &sub, 1, 0, &gaugeClass), 0);
    }));
    ASSERT_NE(root, nullptr);
    OdSubClassElem* s = root->AsSubClassElem();
    ASSERT_NE(s, nullptr);
    OdQPlan plan;
    ASSERT_EQ(s->Bind(&base, &plan, 0, nullptr, nullptr), 0);
    EXPECT_FLOAT_EQ(s->weight, 500.0f);
    EXPECT_FALSE(s->IsIndexUsable());
    EXPECT_EQ(s->planNode, nullptr);
    EXPECT_EQ(plan.nodeCount, 0);
    OdIdxTrees trees(types);
    // An unbound element adds nothing and still reports success, so a caller has to look at the
    // count, not at the result.
    EXPECT_EQ(s->AddIndexBounds(OdQT_AND, &trees, 0), 0);
    EXPECT_EQ(trees.GetCount(), 0u);
    root.reset();
}

// The outcome depends on how the condition is bound: without a full-text path a plan makes Bind
// fail, with a different code for memory evaluation, while a bind without plan succeeds but leaves
// the condition without an index.
TEST_F(IndexBindTest, AFullTextConditionNeedsAFullTextPathOfTheServiceVerity) {
    AddSingle(1, kLabel);  // a path on the built-in service does not answer full text
    struct Case {
        const char* name;
        bool withPlan;
        uint16_t memoryOnly;
        int result;
    };
    const Case cases[] = {
        {"bound for an index search", true, 0, -2020},
        {"bound for memory evaluation", true, 1, -2998},
        {"bound without plan", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<OdQTElem> root(Tree([&](OdQuery& q) {
            ASSERT_EQ(q.PutArgument(span, kLabel, OdString("bridge"), nullptr), 0);
        }));
        OdFullTextElem* f = root->AsFullTextElem();
        ASSERT_NE(f, nullptr);
        OdQPlan plan;
        EXPECT_EQ(f->Bind(&base, c.withPlan ? &plan : nullptr, c.memoryOnly, nullptr, nullptr),
                  c.result);
        // These checks hold for the failed binds too: an error leaves neither a usable index nor a
        // node in the plan.
        EXPECT_FALSE(f->IsIndexUsable());
        EXPECT_EQ(plan.nodeCount, 0);
        root.reset();
    }
    // With a full-text path on "verity" the condition is index-usable and weighs 1.
    AddSingle(2, kLabel, "verity", true);
    std::unique_ptr<OdQTElem> root(Tree([&](OdQuery& q) {
        ASSERT_EQ(q.PutArgument(span, kLabel, OdString("bridge"), nullptr), 0);
    }));
    OdQPlan plan;
    // The same call gave -2020 above. The plain index 1 on label still exists, so the path found
    // here must be the second one.
    ASSERT_EQ(root->Bind(&base, &plan, 0, nullptr, nullptr), 0);
    EXPECT_TRUE(root->IsIndexUsable());
    EXPECT_FLOAT_EQ(root->weight, 1.0f);
    ASSERT_NE(root->AsMemberElem()->memberPath, nullptr);
    EXPECT_NE(root->AsMemberElem()->memberPath->AsFulltextMP(), nullptr);
    root.reset();
}

// Runs the optimizer over a whole tree, since whether a node can stay depends on its siblings.
// Under AND the index narrows the objects and c == 3 can be checked on those. Under OR an object
// with a = 1 and c = 3 matches but lies outside the index range a >= 5, so the index alone would
// lose it.
TEST_F(IndexBindTest, ANodeUnderAnOrWithoutIndexedSiblingIsDroppedWhateverTheEstimate) {
    StoreSpans(3);
    AddSingle(1, kA);
    Fill(1, 100, [&](int i) { return LongKey(i); });
    struct Case {
        const char* name;
        uint8_t op;
        bool kept;
    };
    // a >= 5 is estimated at 95 entries; its node still weighs 1 and an OR with an unindexed
    // operand cannot be answered through it.
    const Case cases[] = {
        {"a >= 5 AND c == 3", OdBOOL_AND, true},
        {"a >= 5 OR c == 3", OdBOOL_OR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = std::make_unique<OdQPlan>();
        // The tree is given to the plan instead of a unique_ptr, and nothing else in this test
        // deletes it.
        plan->root = Tree([&](OdQuery& q) {
            ASSERT_EQ(q.SetBoolOp(c.op), 0);
            Long(q, kA, 5, 5);
            Long(q, kC, 3, 1);
        });
        OdQTreeOptimizer optimizer(&base, types);
        ASSERT_EQ(optimizer.Optimize(plan.get()), 0);
        EXPECT_EQ(plan->HasValidNode() != 0, c.kept);
        // Rules out the weight as the reason for dropping: the estimate of 95 must not have
        // reached any node that is still listed.
        for (OdQPNode* n = plan->GetFirst(); n; n = n->GetNext()) EXPECT_LT(n->weight, 10);
        plan.reset();
    }
}

// Binding goes from the outside in: the sub-query element takes the class path on anchor, and that
// path's subPath is then the one offered to the comparison on x.
TEST_F(IndexBindTest, ASubQueryOverAnEmbeddedClassBindsThroughItsClassPath) {
    OdMetaPersClass* pierClass = PierClass();
    ASSERT_NE(pierClass, nullptr);
    OdIndexClassMP* path = AnchorPath(nullptr, 0, 1);
    path->SetIdxEntry(Entry("P1", ""));
    // Outer and inner path share one index entry, so both levels lead to the same index, number 1.
    path->subPath->SetIdxEntry(path->GetIdxEntry());
    ASSERT_EQ(pierClass->AppendIndexMP(path), 0);
    struct Case {
        const char* name;
        uint32_t count;
        uint16_t countOp;
        bool bound;
    };
    const Case cases[] = {
        {"anchor{x == 5}", 1, 0, true},
        {"count == 0 of anchor{x == 5} (over all items)", 0, 0x1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdQuery sub(&base, OdQUERY_PREFIX);
        std::unique_ptr<OdQTElem> root(
            PierTree([&](OdQuery& q) { AnchorX(q, sub, 5, c.count, c.countOp); }));
        ASSERT_NE(root, nullptr);
        OdSubClassElem* s = root->AsSubClassElem();
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->subTree, nullptr);
        OdQPlan plan;
        ASSERT_EQ(s->Bind(&base, &plan, 0, nullptr, nullptr), 0);
        EXPECT_EQ(s->IsIndexUsable(), c.bound);
        EXPECT_EQ(s->memberPath, c.bound ? path : nullptr);
        OdMemberElem* inner = s->subTree->AsMemberElem();
        // In the "count == 0" row the inner comparison is an ordinary x == 5, yet it stays unbound
        // because the outer element has no path to pass on.
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->memberPath, c.bound ? path->subPath : nullptr)
            << "the inner path of the class path is the candidate of the sub-tree";
        EXPECT_EQ(s->planNode != nullptr, c.bound);
        OdIdxTrees trees(types);
        EXPECT_EQ(s->AddIndexBounds(OdQT_AND, &trees, 0), 0);
        ASSERT_EQ(trees.GetCount(), c.bound ? 1u : 0u);
        if (c.bound) {
            EXPECT_EQ(trees.Get(0)->indexNo, 1);
        }
        root.reset();
    }
}

}  // namespace
