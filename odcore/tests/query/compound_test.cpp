// The compound-index pass of the optimiser on a real database with the B+-tree index service:
// which comparisons are gathered into a compound element, placeholders for open components,
// the compound keys built in the components' widths, and the failures of the pass.
#include <odcore/odqtbounds.h>

#include <memory>

#include "indexbindtest.h"

namespace {

using indexbind::kA;
using indexbind::kB;
using indexbind::kC;
using indexbind::kLabel;

// Runs the optimiser on small queries and checks which comparisons end up as components of one
// compound element and which search keys come out. A test registers index paths on a class, fills
// the index with keys of the same layout, and calls Optimize, which builds the tree, gives it to a
// new plan and keeps plan and optimiser in the fixture for inspection. The keys of a compound
// element are read from its first component. Tests that optimise more than once reset the plan and
// then the optimiser between runs.
class CompoundTest : public IndexBindTest {
protected:
    // Optimises the query's tree (on Span, or on Pier) with a plan; the plan owns the tree
    // afterwards.
    int Optimize(const std::function<void(OdQuery&)>& write, bool onPier = false) {
        // Replaces the plan of an earlier call, and with it the tree that plan owned.
        plan = std::make_unique<OdQPlan>();
        plan->root = onPier ? PierTree(write) : Tree(write);
        optimizer = std::make_unique<OdQTreeOptimizer>(&base, types);
        return optimizer->Optimize(plan.get());
    }
    void TearDown() override {
        // The plan with its tree goes first, then the optimiser, and both before the base class
        // takes down the database they refer to.
        plan.reset();
        optimizer.reset();
        IndexBindTest::TearDown();
    }
    // The comparison a compound element's keys are held by.
    static OdTypeElem* KeyHolder(OdCompoundElem* k) {
        // Null for a missing element, an empty one, or a first component that is no comparison, so
        // callers can pass the result of a search unchecked and assert once.
        return k && !k->components.empty() ? k->components.front()->AsTypeElem() : nullptr;
    }
    std::vector<int> ComponentNumbers(OdCompoundElem* k) {
        // Keeps the order and the repeats of the component list: two comparisons of the first
        // component read {0, 0}.
        std::vector<int> numbers;
        for (OdQTElem* c : k->components) numbers.push_back(c->component);
        return numbers;
    }
    const void* MemberIdOf(uint16_t position) { return SpanClass()->GetMemberId(position); }

    std::unique_ptr<OdQPlan> plan;
    std::unique_ptr<OdQTreeOptimizer> optimizer;
    int32_t one = 1;
};

TEST_F(CompoundTest, TwoComponentsOfTheIndexAreGatheredAndTheThirdStaysBeside) {
    // Index number 1 over a and then b; c is not part of it.
    AddCompound(1, {kA, kB});
    Fill(1, 10, [&](int i) { return Join(LongKey(i), LongKey(2 * i)); });
    ASSERT_EQ(Optimize([&](OdQuery& q) {
                  // The operators come first and take the operands that follow, so this reads (a
                  // AND b) AND c.
                  q.SetBoolOp(OdBOOL_AND);
                  q.SetBoolOp(OdBOOL_AND);
                  // The last argument is the comparison: 1 for ==, 3 for <=, 5 for >= and 6 for !=
                  // in these tests.
                  Long(q, kA, 1, 1);
                  Long(q, kB, 2, 1);
                  Long(q, kC, 3, 1);
              }),
              0);
    OdQTElem* root = plan->root;
    EXPECT_EQ(CountCompounds(root), 1);
    OdCompoundElem* k = FindCompound(root);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(ComponentNumbers(k), (std::vector<int>{0, 1}));
    EXPECT_EQ(k->components[0]->memberId, MemberIdOf(kA));
    EXPECT_EQ(k->components[1]->memberId, MemberIdOf(kB));
    // Components hang below the compound element directly, no longer below the AND that joined
    // them.
    for (OdQTElem* c : k->components) EXPECT_EQ(c->parent, k);
    // c == 3 stays beside the compound element under the AND.
    OdBoolOpElem* parent = k->parent ? k->parent->AsBoolOpElem() : nullptr;
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->code, OdQE_AND);
    // The side on which the compound element ends up is not fixed, so the other operand is taken
    // from whichever side is left.
    OdQTElem* other = parent->left == k ? parent->right : parent->left;
    ASSERT_NE(other->AsTypeElem(), nullptr);
    EXPECT_EQ(other->memberId, MemberIdOf(kC));
    EXPECT_EQ(root, parent) << "the released ANDs are out of the tree";
    // Both keys are a's value in a's width followed by b's value in b's width.
    OdTypeElem* f = KeyHolder(k);
    ASSERT_NE(f, nullptr);
    const std::vector<uint8_t> expected = Join(LongKey(1), LongKey(2));
    EXPECT_EQ(Bytes(f->bounds.lower, f->bounds.lowerLen), expected);
    EXPECT_EQ(Bytes(f->bounds.upper, f->bounds.upperLen), expected);
    // Among the comparisons used here, bit 1 is set in == (1), <= (3) and >= (5) but not in !=
    // (6), so the upper end belongs to the range.
    EXPECT_TRUE(f->bounds.upperOp & 1);
    // Only the compound element's node scans the index; the search gets its key once.
    ASSERT_NE(k->planNode, nullptr);
    EXPECT_NE(k->planNode->weight, 0);
    for (OdQTElem* c : k->components) {
        // A component may have no plan node at all; if it has one, weight 0 keeps it from scanning
        // the index a second time.
        if (c->planNode) {
            EXPECT_EQ(c->planNode->weight, 0);
        }
    }
    OdIdxTrees trees(types);
    // Asks the compound element for its bounds once; a count of 1 below shows that component 1 did
    // not add the key again.
    ASSERT_EQ(k->AddIndexBounds(0, &trees, 0), 0);
    ASSERT_EQ(trees.GetCount(), 1u);
    EXPECT_EQ(trees.Get(0)->indexNo, 1);
    EXPECT_EQ(trees.Get(0)->GetCount(), 1u) << "only component 0 bounds the search";
}

TEST_F(CompoundTest, AMissingMiddleComponentGetsAPlaceholderAndTheKeysStopBeforeIt) {
    AddCompound(1, {kA, kB, kC});
    Fill(1, 10, [&](int i) { return Join(Join(LongKey(i), LongKey(i)), LongKey(i)); });
    // b is left out on purpose, which opens a gap between the first and the third component.
    ASSERT_EQ(Optimize([&](OdQuery& q) {
                  q.SetBoolOp(OdBOOL_AND);
                  Long(q, kA, 1, 1);
                  Long(q, kC, 3, 1);
              }),
              0);
    OdCompoundElem* k = plan->root ? plan->root->AsCompoundElem() : nullptr;
    ASSERT_NE(k, nullptr) << "both comparisons are in the compound element, which is the root";
    ASSERT_EQ(ComponentNumbers(k), (std::vector<int>{0, 1, 2}));
    // The placeholder fills the place of b, so a component's place in the list still agrees with
    // its number in the index.
    EXPECT_NE(k->components[1]->AsLeakElem(), nullptr);
    EXPECT_EQ(k->components[1]->parent, k);
    EXPECT_NE(k->components[2]->AsTypeElem(), nullptr);
    EXPECT_TRUE(k->components[0]->flags & OdQE_KEY_STEP) << "a component follows the first";
    OdTypeElem* f = KeyHolder(k);
    ASSERT_NE(f, nullptr);
    // The key ends after a. With b open, entries with c == 3 are scattered over the range for a ==
    // 1, so c cannot narrow the search and its value is not in the key.
    EXPECT_EQ(Bytes(f->bounds.lower, f->bounds.lowerLen), LongKey(1));
    EXPECT_EQ(Bytes(f->bounds.upper, f->bounds.upperLen), LongKey(1));
}

TEST_F(CompoundTest, TwoComparisonsOfTheFirstComponentBecomeOneRange) {
    AddCompound(1, {kA, kB});
    Fill(1, 10, [&](int i) { return Join(LongKey(i), LongKey(i)); });
    ASSERT_EQ(Optimize([&](OdQuery& q) {
                  q.SetBoolOp(OdBOOL_AND);
                  Long(q, kA, 1, 5);  // a >= 1
                  Long(q, kA, 5, 3);  // a <= 5
              }),
              0);
    OdCompoundElem* k = FindCompound(plan->root);
    ASSERT_NE(k, nullptr);
    // Both comparisons concern component 0, so its number occurs twice and there is no second key
    // part.
    ASSERT_EQ(ComponentNumbers(k), (std::vector<int>{0, 0}));
    OdTypeElem* f = KeyHolder(k);
    ASSERT_NE(f, nullptr);
    // The lower end comes from a >= 1 and the upper end from a <= 5, both held by the first of the
    // two comparisons.
    EXPECT_EQ(Bytes(f->bounds.lower, f->bounds.lowerLen), LongKey(1));
    EXPECT_EQ(Bytes(f->bounds.upper, f->bounds.upperLen), LongKey(5));
    EXPECT_TRUE(f->bounds.upperOp & 1);
}

TEST_F(CompoundTest, NotEqualAndNegatedComparisonsNeverStartOrJoinACompound) {
    AddCompound(1, {kA, kB});
    Fill(1, 10, [&](int i) { return Join(LongKey(i), LongKey(i)); });
    struct Case {
        const char* name;
        std::function<void(OdQuery&)> write;
        int compounds;
        // Expected component numbers, compared only when a compound element was found.
        std::vector<int> components;
    };
    const Case cases[] = {
        {"a != 1", [&](OdQuery& q) { Long(q, kA, 1, 6); }, 0, {}},
        {"a != 1 AND b == 2",
         [&](OdQuery& q) {
             // b == 2 alone cannot start the compound either, since b is not the first component
             // of the index.
             q.SetBoolOp(OdBOOL_AND);
             Long(q, kA, 1, 6);
             Long(q, kB, 2, 1);
         },
         0, {}},
        {"NOT (a == 1) AND b == 2",
         [&](OdQuery& q) {
             q.SetBoolOp(OdBOOL_AND);
             // NOT takes just the next operand, so a == 1 is negated and b == 2 is not.
             q.SetBoolOp(OdBOOL_NOT);
             Long(q, kA, 1, 1);
             Long(q, kB, 2, 1);
         },
         0, {}},
        {"a == 1 AND b != 2: b stays outside",
         [&](OdQuery& q) {
             q.SetBoolOp(OdBOOL_AND);
             Long(q, kA, 1, 1);
             // Unlike the cases before, a == 1 does start a compound; the != on b merely fails to
             // join it, which leaves component 0 alone.
             Long(q, kB, 2, 6);
         },
         1, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Optimize(c.write), 0);
        EXPECT_EQ(CountCompounds(plan->root), c.compounds);
        if (OdCompoundElem* k = FindCompound(plan->root)) {
            EXPECT_EQ(ComponentNumbers(k), c.components);
        }
        // Takes down this case's tree and optimiser before the next one, in the same order as
        // TearDown.
        plan.reset();
        optimizer.reset();
    }
}

TEST_F(CompoundTest, AComponentKeyLongerThanItsFieldIsCutToTheField) {
    // label's field is 6 bytes wide; the query's label keys to far more.
    AddCompound(1, {kA, kLabel}, {0, 6});
    Fill(1, 5, [&](int i) {
        std::vector<uint8_t> label = StringKey("abcdef", 6);
        // Brings the key to exactly the width of the field, so the stored entries have the layout
        // the optimiser's keys must have.
        label.resize(6);
        return Join(LongKey(i), label);
    });
    const char* text = "a label far longer than the six bytes of its field";
    ASSERT_EQ(Optimize([&](OdQuery& q) {
                  q.SetBoolOp(OdBOOL_AND);
                  Long(q, kA, 3, 1);
                  Label(q, text);
              }),
              0);
    OdCompoundElem* k = FindCompound(plan->root);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(ComponentNumbers(k), (std::vector<int>{0, 1}));
    OdTypeElem* f = KeyHolder(k);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> label = StringKey(text, 6);
    // Guards the test itself: if the full key fitted into six bytes, nothing would be cut and the
    // comparison below would prove nothing.
    ASSERT_GT(label.size(), 6u);
    label.resize(6);
    // The expected key is a's value followed by the first six bytes of the label's key.
    const std::vector<uint8_t> expected = Join(LongKey(3), label);
    EXPECT_EQ(Bytes(f->bounds.lower, f->bounds.lowerLen), expected);
    EXPECT_EQ(Bytes(f->bounds.upper, f->bounds.upperLen), expected);
}

TEST_F(CompoundTest, ASubQueryOverAnEmbeddedClassJoinsThroughAClassPathComponent) {
    // Index (number, anchor.x) of Pier.
    OdMetaPersClass* pierClass = PierClass();
    // The paths are put together by hand here, because one component leads through an embedded
    // class.
    auto* compound = new OdIndexCompoundMP(pierClass, nullptr);
    compound->ownerHandle = pierClass->handle;
    compound->logicalIndexId = 1;
    compound->SetIdxEntry(Entry("Q1", ""));
    OdIndexMP* number = MemberPath(pierClass, compound, 0);
    // This component has two levels: the path to the anchor and, as its subPath, the path to x
    // inside it.
    OdIndexClassMP* anchorX = AnchorPath(compound, 0, 1);
    // The inner path is included, because the comparison in the sub-query is bound to it and not
    // to the outer one. All of them share the number and the entry of the compound index.
    for (OdIndexMP* component : {number, static_cast<OdIndexMP*>(anchorX), anchorX->subPath}) {
        component->logicalIndexId = 1;
        component->SetIdxEntry(compound->GetIdxEntry());
    }
    // The order of appending is the order of the components: number becomes 0 and anchor.x becomes
    // 1.
    ASSERT_EQ(compound->AppendComponent(number), 0);
    ASSERT_EQ(compound->AppendComponent(anchorX), 0);
    ASSERT_EQ(pierClass->AppendIndexMP(compound), 0);
    Fill(1, 10, [&](int i) { return Join(LongKey(i), LongKey(i)); }, pierClass);

    // Declared outside the lambda, so the sub-query still exists while the tree is being
    // optimised.
    OdQuery sub(&base, OdQUERY_PREFIX);
    ASSERT_EQ(Optimize(
                  [&](OdQuery& q) {
                      q.SetBoolOp(OdBOOL_AND);
                      // A fatal assertion returns without a value, which is allowed here because
                      // the lambda returns nothing.
                      ASSERT_EQ(q.PutMember(pier, 0, OdT_LONG, 1, &one, 1, 1, 0), 0);
                      AnchorX(q, sub, 2);
                  },
                  true),
              0);
    OdCompoundElem* k = plan->root ? plan->root->AsCompoundElem() : nullptr;
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(ComponentNumbers(k), (std::vector<int>{0, 1}));
    // The component is the element that leads into the embedded class; the comparison itself is
    // one level below, in its subTree.
    OdSubClassElem* s = k->components[1]->AsSubClassElem();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->memberPath, anchorX);
    ASSERT_NE(s->subTree, nullptr);
    EXPECT_EQ(s->subTree->AsMemberElem()->memberPath, anchorX->subPath);
    // The inner comparison carries the number of the outer component, so its value takes the
    // second place in the key.
    EXPECT_EQ(s->subTree->component, 1);
    OdTypeElem* f = KeyHolder(k);
    ASSERT_NE(f, nullptr);
    // number == 1 comes first and then the 2 from inside the sub-query, as if both were members of
    // the same class.
    const std::vector<uint8_t> expected = Join(LongKey(1), LongKey(2));
    EXPECT_EQ(Bytes(f->bounds.lower, f->bounds.lowerLen), expected);
    EXPECT_EQ(Bytes(f->bounds.upper, f->bounds.upperLen), expected);
}

TEST_F(CompoundTest, PathsPreparedFromIndexDefinitionsAreBoundAndGathered) {
    OdMetaPersClass* deck = ClassOf(OdClassId(185, 1));
    ASSERT_NE(deck, nullptr);
    ASSERT_EQ(deck->GetNumIndexMPs(), 2u) << "byPQ and byP prepared with the class";
    OdIndexMP* compound = nullptr;
    OdIndexMP* single = nullptr;
    // The order of the two paths is not assumed; each is sorted by whether it is a compound path.
    for (long i = 0; i < 2; ++i) {
        OdIndexMP* path = nullptr;
        ASSERT_EQ(deck->GetIndexMP(path, i), 0);
        (path->AsCompoundMP() ? compound : single) = path;
    }
    ASSERT_NE(compound, nullptr);
    ASSERT_NE(single, nullptr);
    // Both indexes are filled under the numbers they got when the class was prepared, so either
    // could serve the query.
    Fill(compound->logicalIndexId, 10, [&](int i) { return Join(LongKey(i), LongKey(i)); }, deck);
    Fill(single->logicalIndexId, 10, [&](int i) { return LongKey(i); }, deck);
    struct Case {
        const char* name;
        bool withQ;
        int compounds;
        std::vector<uint8_t> key;
    };
    const Case cases[] = {
        {"p == 4 AND q == 6: the compound index covers both", true, 1,
         Join(LongKey(4), LongKey(6))},
        {"p == 4: the compound index, registered first, is kept", false, 1, LongKey(4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up here instead of through Optimize, because the tree has to be built on the class
        // of this test.
        plan = std::make_unique<OdQPlan>();
        OdQuery q(&base, OdQUERY_PREFIX);
        int32_t four = 4, six = 6;
        if (c.withQ) {
            ASSERT_EQ(q.SetBoolOp(OdBOOL_AND), 0);
        }
        ASSERT_EQ(q.PutMember(OdClassId(185, 1), 0, OdT_LONG, 1, &four, 1, 1, 0), 0);
        if (c.withQ) {
            ASSERT_EQ(q.PutMember(OdClassId(185, 1), 1, OdT_LONG, 1, &six, 1, 1, 0), 0);
        }
        ASSERT_EQ(BuildSubTree(OdQTContext{&base, deck}, &q, 0, &sorts, plan->root, nullptr), 0);
        optimizer = std::make_unique<OdQTreeOptimizer>(&base, types);
        ASSERT_EQ(optimizer->Optimize(plan.get()), 0);
        EXPECT_EQ(CountCompounds(plan->root), c.compounds);
        // Also covers the query on p alone: the compound element then has a key of one part,
        // LongKey(4), which is the leading part of the index's full key.
        OdTypeElem* f = KeyHolder(FindCompound(plan->root));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(Bytes(f->bounds.lower, f->bounds.lowerLen), c.key);
        EXPECT_EQ(Bytes(f->bounds.upper, f->bounds.upperLen), c.key);
        plan.reset();
        optimizer.reset();
    }
}

TEST_F(CompoundTest, ACompoundIndexWithoutServiceFailsWithMinus5115) {
    // A compound path that was never given an index of the bucket.
    AddCompound(-1, {kA, kB});
    EXPECT_EQ(Optimize([&](OdQuery& q) {
                  q.SetBoolOp(OdBOOL_AND);
                  Long(q, kA, 1, 1);
                  Long(q, kB, 2, 1);
              }),
              OdERR_INDEX_SERVICE_INVALID);
    EXPECT_NE(plan->root, nullptr) << "the root is written back into the plan";
    // Even after the failure the plan holds a complete root without a parent, so the tree is still
    // released with the plan.
    EXPECT_EQ(plan->root->parent, nullptr);
}

TEST_F(CompoundTest, ASortMemberOnlyJoinsACompoundMadeForAComparison) {
    AddCompound(1, {kA, kB});
    Fill(1, 10, [&](int i) { return Join(LongKey(i), LongKey(i)); });
    // A sort member by itself does not start a compound, although a is the first component of the
    // index.
    ASSERT_EQ(Optimize([&](OdQuery& q) { Sort(q, kA); }), 0);
    EXPECT_EQ(CountCompounds(plan->root), 0);
    plan.reset();
    optimizer.reset();
    ASSERT_EQ(Optimize([&](OdQuery& q) {
                  q.SetBoolOp(OdBOOL_AND);
                  Long(q, kA, 4, 1);
                  // Here a == 4 starts the compound, and the sort on b, the next component, is
                  // taken in behind it.
                  Sort(q, kB);
              }),
              0);
    OdCompoundElem* k = FindCompound(plan->root);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->components.size(), 2u);
    EXPECT_NE(k->components[1]->AsSortElem(), nullptr);
}

}  // namespace

namespace {

// The index chosen for a == 1 when a single-member index on a and a compound index on (a, b)
// of the same class score alike (1): the one registered first is kept.
struct ChoiceCase {
    const char* name;
    // Decides the order of registration, which is the only difference between the two runs.
    bool compoundFirst;
    int compounds;
};

// Inherits the helpers of the compound fixture and adds the parameter, so both orders run through
// the same body.
class CompoundChoiceTest : public CompoundTest,
                           public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(CompoundChoiceTest, OfTwoIndexesThatScoreAlikeTheFirstIsKept) {
    const ChoiceCase& c = GetParam();
    if (c.compoundFirst) {
        // The index numbers follow the order of registration, so the expected winner has number 1
        // in both branches.
        AddCompound(1, {kA, kB});
        AddSingle(2, kA);
    } else {
        AddSingle(1, kA);
        AddCompound(2, {kA, kB});
    }
    ASSERT_EQ(Optimize([&](OdQuery& q) { Long(q, kA, 1, 1); }), 0);
    EXPECT_EQ(CountCompounds(plan->root), c.compounds);
    // With a compound the comparison is its first component; otherwise no element was put above it
    // and it is the root.
    OdMemberElem* a = c.compounds ? FindCompound(plan->root)->components.front()->AsMemberElem()
                                  : plan->root->AsMemberElem();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->memberPath, nullptr);
    // A component's path has the compound path as its parent, while a single-member path has none;
    // this shows which index the comparison was bound to.
    EXPECT_EQ(a->memberPath->parent != nullptr, c.compounds == 1)
        << "a compound's component or the single-member path";
}

INSTANTIATE_TEST_SUITE_P(Order, CompoundChoiceTest,
                         ::testing::Values(ChoiceCase{"compound first", true, 1},
                                           ChoiceCase{"single first", false, 0}),
                         [](const auto& info) {
                             // The generated names may hold only letters, digits and underscores,
                             // so the case's own name, which has a space, cannot be used.
                             return std::string(info.param.compoundFirst ? "CompoundFirst"
                                                                         : "SingleFirst");
                         });

}  // namespace
