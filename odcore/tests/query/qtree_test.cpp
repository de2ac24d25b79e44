// Query trees built from prefix queries: negation at the leaves, weights and operand order,
// write-back, clones, the printed form, member resolution across class versions, plans and the
// combination of result lists.
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odqlist.h>
#include <odcore/odqplan.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>

#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qtreetest.h"

namespace {

// Builds element trees from short prefix queries and compares them, in many tests, with a shape
// string that spells out the expected tree. A query goes through the fixture's Build into a tree,
// which is then reweighed, written back, cloned, printed or given plan nodes. The sign of a return
// code matters: a negative one comes with a null tree, a positive one can still deliver a tree.
// Comparison operators are bit sets, 1 for equal, 2 for less and 4 for greater, and the number
// after T in a shape is such a set.
class QTreeTest : public QTreeFixture {};

// ---------------------------------------------------------------- building

TEST_F(QTreeTest, BuildingPushesNegationToTheLeaves) {
    struct Case {
        const char* name;
        // Puts operators ahead of their operands, which is the order the prefix form is read in.
        std::function<void(OdQuery&)> write;
        const char* shape;
    };
    // Negating a comparison flips its three operator bits: 1 becomes 6, 2 becomes 5 and 4 becomes
    // 3. AND and OR trade places as the negation passes through, so NOT (a AND b) with operators 1
    // and 2 ends as OR(T6,T5). XOR and NXOR also trade places but leave their operands alone,
    // since that swap already carries the whole negation.
    const Case cases[] = {
        {"NOT NOT a", [&](OdQuery& q) { Not(q); Not(q); Lanes(q, 5, 1); }, "T1"},
        {"NOT TRUE", [&](OdQuery& q) { Not(q); q.SetConstant(1); }, "FALSE"},
        {"NOT FALSE", [&](OdQuery& q) { Not(q); q.SetConstant(0); }, "TRUE"},
        {"NOT (a AND b)",
         [&](OdQuery& q) { Not(q); q.SetBoolOp(OdBOOL_AND); Lanes(q, 5, 1); Lanes(q, 6, 2); },
         "OR(T6,T5)"},
        {"NAND", [&](OdQuery& q) { q.SetBoolOp(OdBOOL_NAND); Lanes(q, 5, 1); Lanes(q, 6, 4); },
         "OR(T6,T3)"},
        {"NOT (a OR b)",
         [&](OdQuery& q) { Not(q); q.SetBoolOp(OdBOOL_OR); Lanes(q, 5, 1); Lanes(q, 6, 1); },
         "AND(T6,T6)"},
        {"NOT (a XOR b)",
         [&](OdQuery& q) { Not(q); q.SetBoolOp(OdBOOL_XOR); Lanes(q, 5, 1); Lanes(q, 6, 2); },
         "NXOR(T1,T2)"},
        {"a NXOR b", [&](OdQuery& q) { q.SetBoolOp(OdBOOL_NXOR); Lanes(q, 5, 1); Lanes(q, 6, 2); },
         "NXOR(T1,T2)"},
        {"NOT (a NXOR b)",
         [&](OdQuery& q) { Not(q); q.SetBoolOp(OdBOOL_NXOR); Lanes(q, 5, 1); Lanes(q, 6, 2); },
         "XOR(T1,T2)"},
        {"NOT x < 5", [&](OdQuery& q) { Not(q); Lanes(q, 5, 2); }, "T5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdQuery q(dict.get(), OdQUERY_PREFIX);
        c.write(q);
        int rc = 0;
        std::unique_ptr<OdQTElem> root(Build(q, rc));
        ASSERT_EQ(rc, 0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(Shape(root.get()), c.shape);
    }
}

// A plain comparison absorbs its negation into the operator: equal, 1, turns into less or greater,
// 6, and the negated flag stays 0. Both are checked, because a flag left set beside operator 6
// would negate twice.
TEST_F(QTreeTest, ANegatedEqualityBecomesNotEqualWithoutNegation) {
    OdQuery q(dict.get(), OdQUERY_PREFIX);
    Not(q);
    Lanes(q, 5, 1);
    int rc = 0;
    std::unique_ptr<OdQTElem> root(Build(q, rc));
    ASSERT_EQ(rc, 0);
    OdTypeElem* t = root->AsTypeElem();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->op, 0x6);
    EXPECT_EQ(t->negated, 0);

    // With a count condition the negation stays on the element.
    OdQuery counted(dict.get(), OdQUERY_PREFIX);
    Not(counted);
    int32_t v = 5;
    // Operator 1, two elements, count relation 4. Flipping the operator would change which
    // elements are counted, and that differs from denying the count, so operator 1 and a set flag
    // must both survive.
    ASSERT_EQ(counted.PutMember(sectionV1, 0, 7, 1, &v, 1, 2, 0x4), 0);
    std::unique_ptr<OdQTElem> kept(Build(counted, rc));
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(kept->AsTypeElem()->op, 0x1);
    EXPECT_NE(kept->AsTypeElem()->negated, 0);
}

// A sort member beside a comparison under OR or XOR gives -2104 and no tree. Equal sort members in
// both branches of an OR give +2104 together with a complete tree, so a caller that takes each
// non-zero code for a failure would drop a usable result.
TEST_F(QTreeTest, SortMembersStandOnlyUnderAndOrEquallyUnderOr) {
    {
        OdQuery q(dict.get(), OdQUERY_PREFIX);
        q.SetBoolOp(OdBOOL_OR);
        Lanes(q, 5, 1);
        Sort(q, 0);
        int rc = 0;
        std::unique_ptr<OdQTElem> root(Build(q, rc));
        EXPECT_EQ(rc, -2104);
        EXPECT_EQ(root, nullptr);
    }
    {
        OdQuery q(dict.get(), OdQUERY_PREFIX);
        q.SetBoolOp(OdBOOL_XOR);
        Lanes(q, 5, 1);
        Sort(q, 0);
        int rc = 0;
        std::unique_ptr<OdQTElem> root(Build(q, rc));
        EXPECT_EQ(rc, -2104);
    }
    {
        // Build passes this counter on by address, and its exact value is checked below.
        counter = 0;
        OdQuery q(dict.get(), OdQUERY_PREFIX);
        SortedOr(q);
        int rc = 0;
        std::unique_ptr<OdQTElem> root(Build(q, rc));
        EXPECT_EQ(rc, 2104);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(Shape(root.get()), "OR(AND(T1,S),AND(T1,S))");
        // Both sort elements count, although they name the same member.
        EXPECT_EQ(counter, 2);
    }
}

TEST_F(QTreeTest, OperandsAreOrderedByWeight) {
    OdQuery q(dict.get(), OdQUERY_PREFIX);
    q.SetBoolOp(OdBOOL_AND);
    // The sort is written first, so the expected shape shows that the builder swapped the
    // operands.
    Sort(q, 0);
    Lanes(q, 5, 1);
    int rc = 0;
    std::unique_ptr<OdQTElem> root(Build(q, rc));
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(Shape(root.get()), "AND(T1,S)");  // a sort element goes right

    struct Case {
        uint16_t code;
        float left, right;
        bool swapped;
        float weight;
    };
    // AND puts the lighter operand left and takes its weight: 8 and 4 become 4 and 8 with weight
    // 4. OR puts the heavier one left, and 4 and 8 weigh 11 in either order of writing.
    const Case cases[] = {
        {OdQE_AND, 8.0f, 4.0f, true, 4.0f},
        {OdQE_AND, 4.0f, 8.0f, false, 4.0f},
        {OdQE_OR, 4.0f, 8.0f, true, 11.0f},
        {OdQE_OR, 8.0f, 4.0f, false, 11.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SCOPED_TRACE(c.left);
        auto* a = NewLanes(5, 1);
        auto* b = NewLanes(6, 1);
        a->weight = c.left;
        b->weight = c.right;
        // The two branches have different pointer types, so one is cast to the common base class.
        std::unique_ptr<OdBoolOpElem> e(c.code == OdQE_AND
                                            ? static_cast<OdBoolOpElem*>(new OdAndElem(a, b))
                                            : new OdOrElem(a, b));
        EXPECT_EQ(e->left == b, c.swapped);
        EXPECT_FLOAT_EQ(e->weight, c.weight);
        // A component keeps its order and weight.
        e->component = 2;
        // Exchanging the weights leaves the operands in the wrong order for their kind. If the
        // left operand is still the same after Reweigh, the component number has kept the element
        // from being sorted again.
        std::swap(e->left->weight, e->right->weight);
        OdQTElem* before = e->left;
        e->Reweigh(1);
        EXPECT_EQ(e->left, before);
        EXPECT_FLOAT_EQ(e->weight, c.weight);
    }
}

// ---------------------------------------------------------------- round trip, clone, dump

TEST_F(QTreeTest, WrittenBackTreesRebuildToTheSameShape) {
    // Reads as AND(OR(a, NOT XOR(b, TRUE)), sort), which puts a negated operator, a constant and a
    // sort member into one tree. The negation is already folded into NXOR when the tree is written
    // back.
    OdQuery q(dict.get(), OdQUERY_PREFIX);
    q.SetBoolOp(OdBOOL_AND);
    q.SetBoolOp(OdBOOL_OR);
    Lanes(q, 5, 1);
    Not(q);
    q.SetBoolOp(OdBOOL_XOR);
    Lanes(q, 1, 2);
    q.SetConstant(1);
    Sort(q, 0);
    int rc = 0;
    std::unique_ptr<OdQTElem> root(Build(q, rc));
    ASSERT_EQ(rc, 0);
    const std::string shape = Shape(root.get());

    OdQuery back(dict.get(), OdQUERY_PREFIX);
    ASSERT_EQ(root->PutQuery(&back), 0);
    // Both builds use the same counter, so the second one starts from zero again.
    counter = 0;
    std::unique_ptr<OdQTElem> again(Build(back, rc));
    ASSERT_EQ(rc, 0);
    // A shape holds kinds, operators and operand order but neither values nor weights, so this
    // comparison says nothing about the value 5 surviving.
    EXPECT_EQ(Shape(again.get()), shape);
}

// Walks down the boolean elements and checks each parent link against the element it came from. A
// link that still points into the original tree fails here even when the shapes agree. The
// assertion on null returns from this call only, so the other branches are still checked. Trees
// below a subquery element are not entered.
void ExpectParentsInside(OdQTElem* e, OdQTElem* parent) {
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->parent, parent);
    if (OdBoolOpElem* b = e->AsBoolOpElem()) {
        ExpectParentsInside(b->left, b);
        ExpectParentsInside(b->right, b);
    }
}

TEST_F(QTreeTest, ClonesLinkIntoThemselvesAndKeepTheirValue) {
    OdQuery q(dict.get(), OdQUERY_PREFIX);
    q.SetBoolOp(OdBOOL_AND);
    q.SetBoolOp(OdBOOL_OR);
    Lanes(q, 5, 1);
    Lanes(q, 7, 2);
    Sort(q, 0);
    int rc = 0;
    std::unique_ptr<OdQTElem> root(Build(q, rc));
    ASSERT_EQ(rc, 0);
    // Starts at -1, so the 0 expected below must have been written by Clone.
    int error = -1;
    std::unique_ptr<OdQTElem> copy(root->Clone(error, 0));
    EXPECT_EQ(error, 0);
    ExpectParentsInside(copy.get(), nullptr);
    EXPECT_EQ(Shape(copy.get()), Shape(root.get()));

    // A cloned comparison writes back the value of its original.
    OdTypeElem* leaf = FirstType(copy.get());
    ASSERT_NE(leaf, nullptr);
    OdQuery back(dict.get(), OdQUERY_PREFIX);
    ASSERT_EQ(leaf->PutQuery(&back), 0);
    // The query has just been written; reading has to begin at its first operation.
    back.Rewind();
    OdOpId code = 0;
    ASSERT_EQ(back.NextOperation(code), 0);
    ASSERT_EQ(code, OdOP_MEMBER);
    OdClassId cid;
    uint16_t pos = 0, count = 0, op = 0, countRel = 0;
    char type = 0;
    void* value = nullptr;
    uint32_t elements = 0;
    ASSERT_EQ(back.GetMember(cid, pos, type, count, value, op, elements, countRel), 0);
    ASSERT_NE(value, nullptr);
    int32_t written = 0;
    dict->GetTypeMgr()->Load(7, &written, value, 1, 1);
    // The weights decide whether the comparison with 5 or the one with 7 stands left, so the
    // expected value is taken from the first leaf of the original.
    EXPECT_EQ(written, LeafValue(root.get()));
    // The buffer from GetMember is left to the caller, who releases it as an array of unsigned
    // char.
    delete[] static_cast<unsigned char*>(value);
}

TEST_F(QTreeTest, DumpShowsWeightsIndexFlagsOperatorsAndBrokenLinks) {
    // FALSE is the lighter constant, so the AND moves it to the left although it is passed second.
    // The dump prints the left operand above the line of its operator.
    std::unique_ptr<OdAndElem> e(new OdAndElem(new OdTrueElem(), new OdFalseElem()));
    e->flags |= OdQE_INDEX_USABLE;
    OdString out;
    e->Dump(out, 0);
    std::string text = out.StrGet();
    EXPECT_NE(text.find("AND (I:0);\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    TRUE"), std::string::npos) << text;
    EXPECT_NE(text.find("    FALSE"), std::string::npos) << text;
    EXPECT_LT(text.find("FALSE"), text.find("AND")) << "lighter operand first";

    e->component = 3;
    // TRUE is the right operand after the swap. Without its parent link its line must begin with
    // the mark !^?.
    e->right->parent = nullptr;
    OdString second;
    e->Dump(second, 0);
    text = second.StrGet();
    EXPECT_NE(text.find("AND [3] (I:0);"), std::string::npos) << text;
    EXPECT_NE(text.find("!^?     TRUE"), std::string::npos) << text;
    // The link is restored before the tree is destroyed at the end of the test.
    e->right->parent = e.get();

    std::unique_ptr<OdTypeElem> leaf(NewLanes(5, 3));
    OdString typeDump;
    leaf->Dump(typeDump, 1);
    // Operator 3 joins the bits for less and equal, hence <=. Level 1 indents the line by four
    // spaces.
    EXPECT_EQ(std::string(typeDump.StrGet()), "    TYPE (0){'lanes' <= '5'};\n");
}

// ---------------------------------------------------------------- members across versions

TEST_F(QTreeTest, MembersAreResolvedAcrossClassVersions) {
    // Built against version 1, where lanes stands at position 0; the calls below look the same
    // member up in other classes.
    std::unique_ptr<OdTypeElem> lanes(NewLanes(5, 1));
    OdMemberParam* entry = nullptr;
    ASSERT_EQ(lanes->ResolveMember(dict.get(), ClassV(1), entry), 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(entry->member->membername.StrGet()), "lanes");

    ASSERT_EQ(lanes->ResolveMember(dict.get(), ClassV(2), entry), 0);  // lanes moved to 1
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(entry->member->membername.StrGet()), "lanes");
    // The name alone would also match the description in version 1, so the pointers must differ to
    // show that version 2's own member was found.
    EXPECT_NE(entry->member, MemberOf(ClassV(1), 0));

    EXPECT_EQ(lanes->ResolveMember(dict.get(), ClassV(3), entry), -2107);  // lanes is a double
    EXPECT_EQ(lanes->ResolveMember(dict.get(), Other(), entry), -2105);    // another class

    OdQuery q(dict.get(), OdQUERY_PREFIX);
    int32_t v = 1;
    // Writing position 9 succeeds. The missing member is noticed when the tree is built, with the
    // same code as for the foreign class.
    ASSERT_EQ(q.PutMember(sectionV1, 9, 7, 1, &v, 1, 1, 0), 0);
    int rc = 0;
    std::unique_ptr<OdQTElem> none(Build(q, rc));
    EXPECT_EQ(rc, -2105);
    EXPECT_EQ(none, nullptr);
}

TEST_F(QTreeTest, SortLengthsFollowTheMaximumCompareLength) {
    struct Case {
        uint16_t position;
        char type;
        int16_t sortLength;
        int16_t maxLength;
        int16_t expected;
    };
    // The key length of a type 7 value is asked from the type manager, so the expectation in the
    // table follows its storage form.
    const int32_t intKey = [&] {
        int32_t one = 0;
        return dict->GetTypeMgr()->DiskLenGet(7, &one, 0x81, 1, 8);
    }();
    // A sort length of 0 is replaced by a length derived from the compare length, 12 is cut to 10,
    // and 4 is kept because it is below 10. With -1 for both, -1 remains. The cast is needed
    // because braces refuse to narrow an int.
    const Case cases[] = {
        {1, 11, 0, 10, 10},               // a string: the compare length
        {0, 7, 0, 10, int16_t(10 + intKey)},  // a fixed type: one key length more
        {1, 11, 4, 10, 4},
        {1, 11, 12, 10, 10},
        {1, 11, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sortLength);
        SCOPED_TRACE(c.type);
        OdQuery q(dict.get(), OdQUERY_PREFIX);
        ASSERT_EQ(q.PutSortMember(sectionV1, c.position, c.type, 1, 0, c.sortLength, c.maxLength, 0), 0);
        int rc = 0;
        counter = 0;
        std::unique_ptr<OdQTElem> root(Build(q, rc));
        ASSERT_EQ(rc, 0);
        ASSERT_NE(root->AsSortElem(), nullptr);
        EXPECT_EQ(root->AsSortElem()->sortLength, c.expected);
        // The weight does not follow the length: it is 10 for each row.
        EXPECT_FLOAT_EQ(root->weight, 10.0f);
    }
}

// ---------------------------------------------------------------- fuzzing the builder

TEST_F(QTreeTest, DamagedPrefixFormsFailCleanly) {
    // Reads as AND(OR(lanes, name), NOT sort), so the damage can hit operators, an integer, a
    // string and a sort member.
    OdQuery good(dict.get(), OdQUERY_PREFIX);
    good.SetBoolOp(OdBOOL_AND);
    good.SetBoolOp(OdBOOL_OR);
    Lanes(good, 5, 1);
    Name(good, "north");
    Not(good);
    Sort(good, 0);
    uint32_t length = 0;
    const unsigned char* bytes = good.QueueBytes(length);
    // A copy of the bytes, from which each round starts undamaged.
    std::string original(reinterpret_cast<const char*>(bytes), length);
    uint32_t seed = 12345;
    auto next = [&] {
        // Unsigned overflow wraps and serves as the modulus of this generator. With the fixed seed
        // each run damages the same bytes, so a failing round can be repeated.
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps, so the lowest eight are
        // dropped.
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = original;
        // One round in three cuts the form to a length between 0 and its full size; the others
        // overwrite one to four bytes. A cut may remove nothing and an overwrite may store the
        // byte already there, so a round can also leave the form intact.
        if (round % 3 == 0) {
            damaged.resize(next() % (damaged.size() + 1));
        } else {
            for (int flips = 1 + next() % 4; flips > 0; --flips)
                damaged[next() % damaged.size()] = static_cast<char>(next());
        }
        OdQuery q(dict.get(), OdQUERY_PREFIX);
        // Forms that the query itself refuses do not reach the builder.
        if (q.SetQueueBytes(damaged.data(), static_cast<uint32_t>(damaged.size())) != 0) continue;
        int rc = 0;
        counter = 0;
        std::unique_ptr<OdQTElem> root(Build(q, rc));
        if (rc < 0) {
            EXPECT_EQ(root, nullptr);
        }
        // Printing walks through whatever was built, including trees delivered with a positive
        // code.
        if (root) {
            OdString out;
            root->Dump(out, 0);
        }
    }
}

// ---------------------------------------------------------------- plans

TEST_F(QTreeTest, AnEmptyPlanHasNoValidNode) {
    OdQPlan plan;
    EXPECT_FALSE(plan.HasValidNode());
    EXPECT_EQ(plan.CountValidNodes(), 0);
    OdString out;
    plan.Dump(out, 0);
    EXPECT_EQ(std::string(out.StrGet()), "QPlan: with 0 nodes, 0 valid nodes, 0 sorts\n\n");
}

TEST_F(QTreeTest, NodesOfWeightZeroPrintOnlyAboveTraceLevelFive) {
    OdQPlan plan;
    plan.root = new OdAndElem(NewLanes(1, 1), NewLanes(2, 1));
    // Read back from the element, because its constructor may have swapped the operands.
    auto* a = static_cast<OdBoolOpElem*>(plan.root)->left;
    auto* b = static_cast<OdBoolOpElem*>(plan.root)->right;
    // Nodes are appended in the order of these calls, so the node of a becomes the first.
    MakePlanNode(a, dict.get(), &plan, nullptr, 1);
    MakePlanNode(b, dict.get(), &plan, nullptr, 1);
    ASSERT_NE(a->planNode, nullptr);
    EXPECT_EQ(plan.nodeCount, 2);
    EXPECT_EQ(plan.GetFirst()->element, a);
    // A node of weight 0 still counts in nodeCount but is no longer valid.
    a->planNode->weight = 0;
    b->planNode->weight = 0;
    EXPECT_FALSE(plan.HasValidNode());

    OdString quiet;
    // The trace level sits in the bits from 8 upwards. At level 5 just the summary line appears.
    plan.Dump(quiet, 5 << 8);
    EXPECT_EQ(std::string(quiet.StrGet()), "QPlan: with 2 nodes, 0 valid nodes, 0 sorts\n\n");
    OdString loud;
    plan.Dump(loud, 6 << 8);
    std::string text = loud.StrGet();
    EXPECT_NE(text.find("    [0-] "), std::string::npos) << text;
    EXPECT_NE(text.find("    [1-] "), std::string::npos) << text;

    // Insertion at both ends; a node destroyed first leaves its element without a node.
    auto* front = new OdQPNode(nullptr, nullptr, nullptr);
    plan.InsertBefore(front, plan.GetFirst());
    EXPECT_EQ(plan.GetFirst(), front);
    auto* back = new OdQPNode(nullptr, nullptr, nullptr);
    plan.InsertAfter(back, nullptr);
    EXPECT_EQ(plan.nodeCount, 4);
    // The two new nodes are the valid ones; those of a and b still have weight 0.
    EXPECT_EQ(plan.CountValidNodes(), 2);
    // Deleting the node also takes it out of the plan, which therefore does not meet it again when
    // it is destroyed.
    delete a->planNode;
    EXPECT_EQ(a->planNode, nullptr);
    EXPECT_EQ(plan.nodeCount, 3);
}

TEST_F(QTreeTest, ResultNodesCombineAlongTheBooleanElements) {
    struct Case {
        const char* name;
        uint16_t code;
        // States 3 and 2 both count as finished, 1 as still running.
        int16_t leftState, rightState;  // -9: no node
        uint16_t mode;
        int result;
        int handed;  // 0 none, 1 left's node, 2 right's node, 3 a new node
        uint32_t entries;
    };
    // While a side is unfinished, mode 0 returns 2102 and hands out nothing. In mode 1 the AND
    // offers its left node, and an OR without a right node creates one and returns 2103. With both
    // sides finished the lists are combined: {1,2} and {2,3} leave one entry for AND and three for
    // OR.
    const Case cases[] = {
        {"AND done/running, mode 0", OdQE_AND, 3, 1, 0, 2102, 0, 0},
        {"AND done/running, mode 1", OdQE_AND, 3, 1, 1, 2102, 1, 0},
        {"OR results/no node, mode 1", OdQE_OR, 3, -9, 1, 2103, 3, 0},
        {"OR results/no node, mode 0", OdQE_OR, 3, -9, 0, 2102, 0, 0},
        {"AND both done", OdQE_AND, 3, 2, 0, 0, 4, 1},
        {"OR both done", OdQE_OR, 3, 2, 0, 0, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = std::make_unique<OdQPlan>();
        OdTypeElem* l = NewLanes(1, 1);
        OdTypeElem* r = NewLanes(2, 1);
        // With weights 1 and 2 the AND keeps l on the left, while the OR puts the heavier r there.
        // The lines below therefore go through root->left and root->right.
        l->weight = 1.0f;
        r->weight = 2.0f;
        auto* root = c.code == OdQE_AND ? static_cast<OdBoolOpElem*>(new OdAndElem(l, r))
                                        : new OdOrElem(l, r);
        plan->root = root;
        OdQList leftList(nullptr, 4), rightList(nullptr, 4);
        // Set before the first entry is added, so that both lists fill in reference order.
        leftList.SetCompareFunction(OdQList::CompareRefs);
        rightList.SetCompareFunction(OdQList::CompareRefs);
        AddRef(leftList, 1);
        AddRef(leftList, 2);
        AddRef(rightList, 2);
        AddRef(rightList, 3);
        auto attach = [&](OdQTElem* e, int16_t state, OdQList& list) {
            if (state == -9) return;
            MakePlanNode(e, dict.get(), plan.get(), nullptr, 1);
            e->planNode->spec = new OdQSpec(dict->GetTypeMgr(), 0, nullptr, sectionV1);
            e->planNode->spec->state = state;
            // Points at a list on the stack of this round; the spec does not own it.
            e->planNode->spec->results = &list;
        };
        attach(root->left, c.leftState, leftList);
        attach(root->right, c.rightState, rightList);
        OdQPNode* node = nullptr;
        EXPECT_EQ(root->GetResultNode(c.mode, node), c.result);
        switch (c.handed) {
        case 0: EXPECT_EQ(node, nullptr); break;
        case 1: EXPECT_EQ(node, root->left->planNode); break;
        case 3:
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->element, root->right);
            EXPECT_EQ(node->GetPlan(), plan.get());  // freed with the plan
            break;
        // 4 means the boolean element's own plan node, which carries the combined list.
        case 4:
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node, root->planNode);
            ASSERT_NE(node->result, nullptr);
            EXPECT_EQ(node->result->GetCount(), c.entries);
            break;
        }
        // The plan was declared before the lists and would outlive them at the end of the round.
        // Destroying it here removes the specs while the lists they point to still exist.
        plan.reset();
    }
}

}  // namespace

namespace {

// The infix query names two conditions and no operator, and the conversion joins them by AND. The
// single comparison of the subquery, speed above 80, shows up as T4 inside SUB.
TEST_F(QTreeTest, InfixQueriesAreConvertedWithGenericSubQueryTargets) {
    OdQuery sub(dict.get(), OdQUERY_INFIX);
    int32_t speed = 80;
    ASSERT_EQ(sub.PutMember(OdClassId(202, 1), 0, 7, 1, &speed, 4, 1, 0), 0);
    OdQuery q(dict.get(), OdQUERY_INFIX);
    Lanes(q, 5, 1);
    const OdClassId lane(202, 1);
    ASSERT_EQ(q.PutSubQuery(sectionV1, 4, &sub, 1, 0, &lane), 0);
    // Starts at 9, so the 0 expected below must come from the call.
    uint16_t sorts = 9;
    OdQTree* tree = nullptr;
    ASSERT_EQ(BuildQueryTree(&q, dict.get(), ClassV(1), sorts, tree), 0);
    ASSERT_NE(tree, nullptr);
    std::unique_ptr<OdQTElem> root(tree->GetElem());
    EXPECT_EQ(sorts, 0);
    EXPECT_EQ(Shape(root.get()), "AND(T1,SUB(T4))");

    // A query of prefix form is used as it is, and counts its sort members.
    OdQuery prefix(dict.get(), OdQUERY_PREFIX);
    prefix.SetBoolOp(OdBOOL_AND);
    Lanes(prefix, 5, 1);
    Sort(prefix, 0);
    // The first call left 0 in sorts, so the 1 is this query's own sort member.
    ASSERT_EQ(BuildQueryTree(&prefix, dict.get(), ClassV(1), sorts, tree), 0);
    std::unique_ptr<OdQTree> second(tree);
    EXPECT_EQ(sorts, 1);
}

}  // namespace
